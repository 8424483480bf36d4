// Splitting of large standard second-order cones sum a_m x_m^2 - a0 t y <= rhs <= 0 into one
// three-column rotated cone s a_m x_m^2 <= t w_m per square and the linear row
// sum w_m <= s |a0| y (s the square root of the term count), exact for t >= 0.
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "env/params/partable.h"
#include "model/update/mdlupdate.h"
#include "runtime/memory.h"
#include "presolve/quad/prequad.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
using svec = std::vector<T, envallocator<T>>;

// Works in two passes because the new columns must exist before a constraint can refer to them.
// The first pass only marks the constraints that qualify and counts columns; the second builds the
// replacements from mark and negpos.
int split(ZLVmodel *q) {
  ZLVenv *env = q->env;
  const mdldata *d = q->data;
  const int32_t nqc = d->numqconstrs;
  const int32_t minterms = env->par[P_PreMIQCPForm].i == 2 ? 4 : 6;
  svec<int8_t> mark(static_cast<size_t>(nqc), 0, envallocator<int8_t>(env));
  svec<int32_t> negpos(static_cast<size_t>(nqc), -1, envallocator<int32_t>(env));
  int32_t newcols = 0;
  for (int32_t i = 0; i < nqc; ++i) {
    const int32_t b = d->qcqbeg[i], e = d->qcqbeg[i + 1], n = e - b;
    if (n > d->numvars || n < minterms || d->qclbeg[i + 1] > d->qclbeg[i] || d->qcrhs[i] > 0 ||
        d->qcsense[i] != '<') {
      continue;
    }
    int32_t neg = -1;
    bool ok = true;
    // A candidate has exactly one negative term, a square or a product; its other terms must be
    // squares with nonnegative coefficients.
    for (int32_t k = b; k < e && ok; ++k) {
      if (d->qcqval[k] < 0) {
        if (neg >= 0) ok = false;
        neg = k;
      } else if (d->qcqrow[k] != d->qcqcol[k]) {
        ok = false;
      }
    }
    if (!ok || neg < 0) continue;
    // One factor of the negative term must be nonnegative, since it becomes the shared head t of
    // the cones.
    if (d->lb[d->qcqrow[neg]] < 0 && d->lb[d->qcqcol[neg]] < 0) continue;
    mark[i] = d->qcrhs[i] >= -1e-10 ? 1 : 2;
    negpos[i] = neg;
    // Each square takes a column, and a right side below -1e-10 takes one more: six terms need 5
    // columns at rhs 0 and 6 at rhs -1.
    newcols += n - 1 + (mark[i] == 2 ? 1 : 0);
  }
  if (newcols == 0) return 0;
  const int32_t first = d->numvars;
  int rc = ZLVaddvars(q, newcols, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
  if (rc == 0) rc = mdlupdate(q);
  if (rc != 0) return rc;
  d = q->data;
  svec<int> ind{envallocator<int>(env)};
  svec<double> val{envallocator<double>(env)};
  svec<int> del{envallocator<int>(env)};
  int32_t next = first;
  for (int32_t i = 0; i < nqc && rc == 0; ++i) {
    if (mark[i] == 0) continue;
    const int32_t b = d->qcqbeg[i], e = d->qcqbeg[i + 1];
    // With four terms s is 2: the cones read 2 a_m x_m^2 <= t w_m and the row w_1 + w_2 + w_3 <= 2
    // |a0| y. Multiplying the row by t and adding the cones cancels the 2.
    const double s = std::sqrt(static_cast<double>(e - b));
    const int32_t neg = negpos[i];
    const int32_t r = d->qcqrow[neg], c = d->qcqcol[neg];
    const int head = d->lb[r] >= 0 ? r : c;
    const int other = head == r ? c : r;
    ind.assign(1, other);
    val.assign(1, s * d->qcqval[neg]);
    for (int32_t k = b; k < e && rc == 0; ++k) {
      if (k == neg) continue;
      const int w = next++;
      ind.push_back(w);
      val.push_back(1.0);
      const int qr[2] = {w, d->qcqrow[k]};
      const int qc[2] = {head, d->qcqcol[k]};
      const double qv[2] = {-1.0, s * d->qcqval[k]};
      rc = ZLVaddqconstr(q, 0, nullptr, nullptr, 2, qr, qc, qv, '<', 0.0, nullptr);
    }
    // The constant acts like one more square: with s = 2 and rhs = -1 this cone demands t w >= 2.
    if (rc == 0 && mark[i] == 2) {
      const int w = next++;
      ind.push_back(w);
      val.push_back(1.0);
      const double minus = -1.0;
      rc = ZLVaddqconstr(q, 0, nullptr, nullptr, 1, &w, &head, &minus, '<', s * d->qcrhs[i],
                         nullptr);
    }
    if (rc == 0) {
      rc = ZLVaddconstr(q, static_cast<int>(ind.size()), ind.data(), val.data(), '<', 0.0,
                        nullptr);
    }
    // The loop goes on reading d by the original indices, so deletion waits until the last
    // replacement is added.
    del.push_back(i);
  }
  if (rc == 0) rc = ZLVdelqconstrs(q, static_cast<int>(del.size()), del.data());
  if (rc == 0) rc = ZLVupdatemodel(q);
  if (rc != 0) return rc;
  // A square followed by a product: the product comes first.
  mdldata *m = q->data;
  for (int32_t i = 0; i < m->numqconstrs; ++i) {
    const int32_t b = m->qcqbeg[i];
    if (m->qcqbeg[i + 1] - b != 2) continue;
    // preqcclassify expects the product in the first entry and the square in the second.
    if (m->qcqrow[b] != m->qcqcol[b] || m->qcqcol[b + 1] == m->qcqrow[b]) continue;
    std::swap(m->qcqrow[b], m->qcqrow[b + 1]);
    std::swap(m->qcqcol[b], m->qcqcol[b + 1]);
    std::swap(m->qcqval[b], m->qcqval[b + 1]);
  }
  return 0;
}

}  // namespace

int preqsocsplit(ZLVmodel *q) {
  if (q == nullptr || q->data->numqconstrs == 0) return 0;
  try {
    return split(q);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
