// Substitution of columns x_j = s_j x_t + c_j in the quadratic objective and in the quadratic
// constraints: products of substituted columns become products of their targets, and the
// constants move into linear terms, the objective constant or the constraints' right-hand
// sides.
#include <algorithm>
#include <cmath>

#include "model/store/cleanpairs.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "presolve/quad/prequad.h"
#include "presolve/subst/presubstcore.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Quadratic terms and merged sums of at most this magnitude are dropped.
constexpr double QZERO = 1e-13;

// View of the column map used by both functions. An entry of map minus offset is the target
// column, and a negative result means the column stays. With offset 1, a zero entry therefore
// leaves its column alone. A null mult reads as all ones, a null cnst as all zeros.
struct submap {
  int32_t offset;
  const int32_t *map;
  const double *mult;
  const double *cnst;
  int32_t target(int32_t j) const { return map[j] - offset; }
  double s(int32_t j) const { return mult != nullptr ? mult[j] : 1.0; }
  double c(int32_t j) const { return cnst != nullptr ? cnst[j] : 0.0; }
};

}  // namespace

// The objective is held as half of x'Qx, with the diagonal in qdiag and each off-diagonal value in
// both of its rows. Targets must not be mapped themselves: the diagonal loop works in place, so
// whether a mapped target's new value moved on would depend on its index.
int preqobjsubst(prewmodel *w, ZLVenv *env, int32_t offset, const int32_t *map, const double *mult,
                 const double *cnst) {
  if (w->qdiag == nullptr) return 0;
  const submap m{offset, map, mult, cnst};
  const int32_t n = w->ncols;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t t = m.target(j);
    if (w->qdiag[j] == 0.0 || t < 0) continue;
    const double s = m.s(j);
    const double c = m.c(j);
    const double q = w->qdiag[j];
    // Expands half of q (s x_t + c)^2. With q = 2, s = 3 and c = 1, this adds 18 to qdiag[t], 6 to
    // obj[t] and 1 to objcon.
    w->qdiag[t] += s * s * q;
    w->obj[t] += q * s * c;
    w->objcon += 0.5 * c * c * q;
    w->qdiag[j] = 0.0;
    w->qsubstflag[0] = 1;
  }
  prework(w, 2.0 * n);
  int64_t stored = 0;
  for (int32_t j = 0; j < n; ++j) stored += w->qcnt[j];
  if (stored > 0) {
    prebuf<int32_t> ra(env, 2 * stored);
    prebuf<int32_t> ca(env, 2 * stored);
    prebuf<double> va(env, 2 * stored);
    if (!ra.ok() || !ca.ok() || !va.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t p = w->qbeg[i]; p < w->qbeg[i] + w->qcnt[i]; ++p) {
        const int32_t j = w->qind[p];
        // Each stored value contributes half of itself, and its mirror entry brings the other
        // half. Both land on the same ordered pair, so merging restores the value: 4 comes back as
        // 2 + 2.
        const double u = w->qval[p] / 2;
        const int32_t ti = m.target(i);
        const int32_t tj = m.target(j);
        int32_t a = j;
        int32_t b = i;
        double v = u;
        if (ti >= 0 && tj < 0) {
          b = ti;
          v = m.s(i) * u;
          w->obj[j] += u * m.c(i);
        } else if (ti < 0 && tj >= 0) {
          a = tj;
          v = m.s(j) * u;
          w->obj[i] += u * m.c(j);
        } else if (ti >= 0 && tj >= 0) {
          a = tj;
          b = ti;
          v = m.s(j) * m.s(i) * u;
          w->obj[tj] += m.s(j) * u * m.c(i);
          w->obj[ti] += m.s(i) * u * m.c(j);
          w->objcon += u * m.c(i) * m.c(j);
        }
        if (ti >= 0 || tj >= 0) w->qsubstflag[0] = 1;
        if (a == b) {
          // Both ends met on one column. The diagonal carries a factor of one half, so v x_a^2
          // needs 2v in qdiag.
          w->qdiag[a] += 2 * v;
          continue;
        }
        ra[k] = std::min(a, b);
        ca[k] = std::max(a, b);
        va[k] = v;
        ++k;
      }
    }
    statcleantriples(&k, ra.get(), ca.get(), va.get(), nullptr, QZERO);
    // Merging left each pair once, so the mirrored copies go into the second half of the buffers,
    // which were sized for them.
    for (int32_t q = 0; q < k; ++q) {
      ra[k + q] = ca[q];
      ca[k + q] = ra[q];
      va[k + q] = va[q];
    }
    const int64_t total = 2 * int64_t{k};
    sortpairascd(total, ra.get(), ca.get(), va.get());
    // Sorting put the entries of a row next to each other, so counts and prefix sums give the row
    // starts and the arrays can be copied straight over.
    for (int32_t j = 0; j < n; ++j) w->qcnt[j] = 0;
    for (int64_t q = 0; q < total; ++q) ++w->qcnt[ra[q]];
    w->qbeg[0] = 0;
    for (int32_t j = 0; j < n; ++j) w->qbeg[j + 1] = w->qbeg[j] + w->qcnt[j];
    for (int64_t q = 0; q < total; ++q) {
      w->qind[q] = ca[q];
      w->qval[q] = va[q];
    }
    w->qnnz = total;
    prework(w, 10.0 * static_cast<double>(stored));
  }
  // Runs even without off-diagonal entries, since the diagonal alone may have moved. Only columns
  // that enter or leave the quadratic objective are queued.
  for (int32_t j = 0; j < n; ++j) {
    if (std::fabs(w->qdiag[j]) <= QZERO) w->qdiag[j] = 0.0;
    const int32_t before = w->colflags[j] & PRE_FQOBJ;
    if (w->qdiag[j] != 0.0 || w->qcnt[j] > 0) {
      w->colflags[j] |= PRE_FQOBJ;
    } else {
      w->colflags[j] &= ~PRE_FQOBJ;
    }
    if ((w->colflags[j] & PRE_FQOBJ) != before) premarkcol(w->chgq, j);
  }
  prework(w, 2.0 * n);
  return 0;
}

// Each quadratic term is stored once here, without a factor of one half. The linear parts are
// rebuilt in new arrays because constants add entries to them, while the quadratic parts are
// rewritten in place, as one term gives at most one term.
int preqcsubst(prewmodel *w, ZLVenv *env, int32_t offset, const int32_t *map, const double *mult,
               const double *cnst) {
  if (w->nqc <= 0) return 0;
  const submap m{offset, map, mult, cnst};
  preclrqcmarks(w, w->work);
  int64_t room = 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    // A linear entry yields one linear entry and a quadratic term at most two, so room covers all
    // writes below.
    room += (w->qclend[k] - w->qclbeg[k]) + 3 * int64_t{w->qcqend[k] - w->qcqbeg[k]};
  }
  auto *lind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<int64_t>(room, 1)));
  auto *lval = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<int64_t>(room, 1)));
  if (lind == nullptr || lval == nullptr) {
    envfree(env, lind);
    envfree(env, lval);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t pos = 0;
  // Becomes 1 when a term was only rescaled and 2 once a constant was moved; a 2 is not lowered
  // again.
  int32_t &flag = w->qsubstflag[1];
  for (int32_t k = 0; k < w->nqc; ++k) {
    double r = w->qcrhs[k];
    const int32_t beg = pos;
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      const int32_t j = w->qclind[p];
      const double v = w->qclval[p];
      const int32_t t = m.target(j);
      if (t >= 0) {
        lind[pos] = t;
        lval[pos++] = m.s(j) * v;
        r -= m.c(j) * v;
        flag = m.c(j) != 0.0 ? 2 : std::max(flag, 1);
      } else {
        lind[pos] = j;
        lval[pos++] = v;
      }
    }
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      int32_t i = w->qcqrow[p];
      int32_t j = w->qcqcol[p];
      double v = w->qcqval[p];
      const int32_t ti = m.target(i);
      const int32_t tj = m.target(j);
      if (ti < 0 && tj < 0) continue;
      if (ti >= 0 && tj < 0) {
        if (m.c(i) != 0.0) {
          lind[pos] = j;
          lval[pos++] = m.c(i) * v;
          flag = 2;
        }
        v *= m.s(i);
        i = ti;
        flag = std::max(flag, 1);
      } else if (ti < 0 && tj >= 0) {
        if (m.c(j) != 0.0) {
          lind[pos] = i;
          lval[pos++] = m.c(j) * v;
          flag = 2;
        }
        v *= m.s(j);
        j = tj;
        flag = std::max(flag, 1);
      } else {
        const int32_t oi = i;
        const int32_t oj = j;
        const double si = m.s(oi), sj = m.s(oj), ci = m.c(oi), cj = m.c(oj);
        // A square passes here with both ends on one target. For 3 x_i^2 with x_i = 2 x_t + 1, two
        // linear entries of 6 are written and later merged to 12, r drops by 3 and the quadratic
        // value becomes 12.
        if (cj != 0.0) {
          lind[pos] = ti;
          lval[pos++] = cj * si * v;
          flag = 2;
        }
        if (ci != 0.0) {
          lind[pos] = tj;
          lval[pos++] = ci * sj * v;
          flag = 2;
        }
        r -= ci * cj * v;
        v *= si * sj;
        i = ti;
        j = tj;
        flag = std::max(flag, 1);
      }
      // Keeping the smaller index in the row lets equal products meet as duplicates in the merge
      // below.
      w->qcqrow[p] = std::min(i, j);
      w->qcqcol[p] = std::max(i, j);
      w->qcqval[p] = v;
    }
    int32_t nl = pos - beg;
    statcleanpairs(&nl, lind + beg, lval + beg, nullptr, 0, QZERO);
    int32_t nq = w->qcqend[k] - w->qcqbeg[k];
    statcleantriples(&nq, w->qcqrow + w->qcqbeg[k], w->qcqcol + w->qcqbeg[k],
                     w->qcqval + w->qcqbeg[k], nullptr, QZERO);
    w->qcqend[k] = w->qcqbeg[k] + nq;
    // The space freed by merging stays as a gap behind the constraint's linear entries, so the
    // segments are bounded by qclbeg and qclend, not by the next start.
    const int32_t roomk = pos - beg;
    w->qclbeg[k] = beg;
    w->qclend[k] = beg + nl;
    pos = beg + roomk;
    w->qcrhs[k] = r;
    for (int32_t p = beg; p < beg + nl; ++p) w->colflags[lind[p]] |= PRE_FQCLIN;
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      w->colflags[w->qcqrow[p]] |= PRE_FQCQUAD;
      w->colflags[w->qcqcol[p]] |= PRE_FQCQUAD;
    }
    prework(w, 4.0 * roomk + 6.0 * nq);
  }
  w->qclbeg[w->nqc] = pos;
  // The old arrays were read up to the last constraint, so they can go only now. The model takes
  // over the new ones.
  envfree(env, w->qclind);
  envfree(env, w->qclval);
  w->qclind = lind;
  w->qclval = lval;
  return 0;
}

}  // namespace zelvon
