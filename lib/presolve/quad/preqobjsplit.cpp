// The quadratic objective split for switched columns: a square term of a column x that a
// binary z switches off moves (wholly, or the part a factorization of Q allows) onto a copy s
// with x = s + c z and s = 0 when z = 0, so the relaxation sees the square only where the
// switch is on. The identity s z = s, z^2 = z keeps the objective value at integral z.
#include <cmath>
#include <new>
#include <vector>

#include "barrier/psd/barpsd.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "presolve/core/prefix.h"
#include "presolve/quad/prequad.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Column type; a model without types has continuous columns only.
char coltype(const mdldata *d, int32_t j) { return d->vtype != nullptr ? d->vtype[j] : 'C'; }

template <typename T>
using ovec = std::vector<T, envallocator<T>>;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

int rows2(ZLVmodel *p, int a, double va, int b, double vb, int c, double vc, int nz, char s) {
  // nz says how many of the three entries count; calls with nz = 2 pass zeros for the last pair.
  // The right-hand side is 0 in each row built here.
  const int ind[3] = {a, b, c};
  const double val[3] = {va, vb, vc};
  return ZLVaddconstr(p, nz, ind, val, s, 0.0, nullptr);
}

int run(ZLVmodel *p, workctr *work) {
  ZLVenv *env = p->env;
  mdldata *d = p->data;
  // Only binary columns switch; without one nothing can move.
  bool binary = false;
  for (int32_t j = 0; j < d->numvars && !binary; ++j) binary = coltype(d, j) == 'B';
  if (!binary) return 0;
  int rc = 0;
  if (d->rowbeg == nullptr) {
    rc = statrowmatrix(p);
    if (rc == 0) rc = prerowsbinlast(p, p->data->vtype, work);
    if (rc != 0) return rc;
    d = p->data;
  }
  const int32_t n = d->numvars, nt = d->numqnzs;
  ovec<uint8_t> mark(static_cast<size_t>(n), 0, envallocator<uint8_t>(env));
  for (int32_t k = 0; k < nt; ++k) {
    // Marks columns with product terms. Their squares may be needed to keep Q convex, so the share
    // that can move comes from barpsdobjsplit.
    if (d->qrow[k] != d->qcol[k]) mark[d->qrow[k]] = mark[d->qcol[k]] = 1;
  }
  charge(work, 4.0 * nt);
  ovec<int32_t> map(static_cast<size_t>(n), -1, envallocator<int32_t>(env));
  ovec<double> lo(static_cast<size_t>(n), 0.0, envallocator<double>(env));
  ovec<double> hi(static_cast<size_t>(n), 0.0, envallocator<double>(env));
  // Gives, per column, its switch (or -1) and the range lo to hi that the cases below use for the
  // column while the switch is on.
  rc = preqswitchmap(d, env, map.data(), lo.data(), hi.data());
  if (rc != 0) return rc;
  int32_t switched = 0;
  for (int32_t k = 0; k < nt; ++k) {
    if (d->qrow[k] == d->qcol[k] && map[d->qrow[k]] >= 0) ++switched;
  }
  charge(work, 3.0 * nt);
  if (switched == 0) return 0;
  ovec<double> amount(static_cast<size_t>(n), 0.0, envallocator<double>(env));
  rc = barpsdobjsplit(p, amount.data(), work);
  if (rc != 0) return rc;
  d = p->data;
  ovec<int32_t> terms{envallocator<int32_t>(env)};
  for (int32_t k = 0; k < nt; ++k) {
    const int32_t j = d->qrow[k];
    if (j != d->qcol[k] || map[j] < 0) continue;
    // A separable square whose range reaches 0 stays where it is; a move needs a range away from 0
    // or product terms.
    if (!(lo[j] > 1e-6 || hi[j] < -1e-6 || mark[j] != 0)) continue;
    // Small shares are not worth a new column: with a diagonal of 10 the amount must be at least
    // 2, and never below 1e-4.
    if (amount[j] < 0.2 * d->qval[k] || amount[j] < 1e-4) continue;
    terms.push_back(k);
  }
  charge(work, 6.0 * nt);
  if (terms.empty()) return 0;
  const auto added = static_cast<int>(terms.size());
  rc = ZLVaddvars(p, added, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
  if (rc == 0) rc = mdlupdate(p);
  if (rc != 0) return rc;
  d = p->data;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  // Turns a stored coefficient into the user's form expected by ZLVaddqpterms, undoing the factor
  // 2 and the sense.
  const double h = 1.0 / (2.0 * sense);
  for (int t = 0; t < added; ++t) {
    const int32_t k = terms[t];
    const int32_t j = d->qrow[k], z = map[j];
    const int s = n + t;
    // An empty range gets no rows and no objective terms; its copy column stays without any role.
    if (hi[j] - lo[j] <= -1e-10) continue;
    const double split = mark[j] != 0 ? amount[j] : d->qval[k];
    double shift = 0;  // c of x = s + c z
    if (lo[j] > 1e-6) {
      shift = lo[j];
      rc = ZLVsetdblattrelement(p, "UB", s, d->ub[j] - lo[j]);
      if (rc == 0) rc = rows2(p, j, 1.0, z, -lo[j], s, -1.0, 3, '=');
      // Gives s <= (ub - lo) z, so z = 0 forces s = 0 and, through x = s + lo z, also x = 0.
      if (rc == 0) rc = rows2(p, s, 1.0, z, -(d->ub[j] - lo[j]), 0, 0, 2, '<');
    } else if (hi[j] >= -1e-6) {
      rc = ZLVsetdblattrelement(p, "LB", s, d->lb[j]);
      if (rc == 0) rc = ZLVsetdblattrelement(p, "UB", s, d->ub[j]);
      if (rc == 0) rc = rows2(p, j, 1.0, s, -1.0, 0, 0, 2, '=');
      // The range includes 0, so x = s without a shift. Each side gets a switching row when its
      // limit is nonzero and below 1e8 in size; a huge limit would give a nearly useless row.
      if (rc == 0 && hi[j] < 1e8 && std::fabs(hi[j]) > 1e-10) {
        rc = rows2(p, s, 1.0, z, -hi[j], 0, 0, 2, '<');
      }
      if (rc == 0 && lo[j] > -1e8 && std::fabs(lo[j]) > 1e-10) {
        rc = rows2(p, s, -1.0, z, lo[j], 0, 0, 2, '<');
      }
    } else {
      shift = hi[j];
      rc = ZLVsetdblattrelement(p, "LB", s, d->lb[j] - hi[j]);
      if (rc == 0) rc = ZLVsetdblattrelement(p, "UB", s, 0.0);
      if (rc == 0) rc = rows2(p, j, 1.0, z, -hi[j], s, -1.0, 3, '=');
      // Mirror of the positive case: s lies in [lb - hi, 0] and s >= (lb - hi) z.
      if (rc == 0) rc = rows2(p, s, -1.0, z, d->lb[j] - hi[j], 0, 0, 2, '<');
    }
    if (rc != 0) return rc;
    // What stays on x plus what goes to s must equal the old coefficient; a separable square drops
    // to exactly 0 and is removed after the loop.
    d->qval[k] -= split;
    const double coef = split * h;
    rc = ZLVaddqpterms(p, 1, &s, &s, &coef);
    if (rc != 0) return rc;
    if (shift != 0) {
      // Expands split/2 (s + c z)^2 with s z = s and z^2 = z. For split = 1, c = 2, z = 1 and x =
      // 4, s is 2 and the parts 2 + 4 + 2 give 8 = x^2 / 2. The cost of z is added to, since
      // several columns may share one switch.
      d->obj[s] = split * shift;
      d->obj[z] += 0.5 * split * shift * shift;
    }
  }
  d->qobjstate = 0;
  rc = mdlupdate(p);
  if (rc != 0) return rc;
  d = p->data;
  int32_t kept = 0;
  // Squeezes out the zeroed terms in place, keeping the order of the rest.
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    if (d->qval[k] == 0.0) continue;
    d->qrow[kept] = d->qrow[k];
    d->qcol[kept] = d->qcol[k];
    d->qval[kept] = d->qval[k];
    ++kept;
  }
  d->numqnzs = kept;
  d->qobjstate = 0;
  charge(work, 4.0 * nt);
  // Rebuilds the row form with the new columns and linking rows, then restores the row order.
  rc = statrowmatrix(p);
  if (rc == 0) rc = prerowsbinlast(p, p->data->vtype, work);
  return rc;
}

}  // namespace

int preqobjsplit(ZLVmodel *presolved, pretrans *, workctr *work) {
  // Without quadratic terms there is nothing to split, and the model is left as it is.
  if (presolved == nullptr || presolved->data->numqnzs == 0) return 0;
  try {
    return run(presolved, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
