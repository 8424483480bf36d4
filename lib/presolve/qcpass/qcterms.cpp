// Upkeep of the quadratic constraints after other reductions: fixed columns folded out of the
// terms, constraints proved infeasible or redundant by the range of their terms, and column
// bounds tightened from each constraint. Also the small list routines of the pass.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/propagate/bndrowtight.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/qcpass/qcpass.h"
#include "presolve/quad/prequad.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Edits the quadratic constraints of a presolve model in place. Constraint k keeps its linear and
// quadratic terms in separate ranges of shared arrays, and removing it means setting both range
// ends back to their starts, so emptied constraints stay in the numbering until preqccompact
// closes the gaps. Folding turns products with fixed columns into linear terms, which relies on
// free linear slots behind each constraint; bound propagation may use those slots up and then
// calls relayout to restore them. Results come back as 0, PRE_INFEASIBLE or an error code.
constexpr int32_t QCBITS = PRE_FQCQUAD | PRE_FQCLIN;

// A null counter switches the accounting off; otherwise the units are scaled by the counter's own
// rate.
void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// The width test also holds for slightly crossed bounds, whose width is negative. Callers take lb
// as the value of a fixed column.
bool fixedcol(const prewmodel *w, int32_t j) { return w->ub[j] - w->lb[j] < PRE_TINY; }

void markcol(prewmodel *w, int32_t j) {
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
}

// Empties constraint k (both parts, right-hand side 0) and counts it as removed.
void emptyqc(prewmodel *w, int32_t k) {
  // Only the ends move. The starts must stay, because the distance to the next start is the
  // constraint's storage capacity.
  w->qclend[k] = w->qclbeg[k];
  w->qcqend[k] = w->qcqbeg[k];
  w->qcrhs[k] = 0.0;
  ++w->ndelqc;
}

}  // namespace

void preqcdrop(prewmodel *w, int32_t k) {
  // Columns are marked before the constraint is emptied, since afterwards its ranges no longer
  // reach them. A column in several terms is passed to markcol once per occurrence.
  for (int32_t t = w->qcqbeg[k]; t < w->qcqend[k]; ++t) {
    markcol(w, w->qcqrow[t]);
    markcol(w, w->qcqcol[t]);
  }
  for (int32_t t = w->qclbeg[k]; t < w->qclend[k]; ++t) markcol(w, w->qclind[t]);
  emptyqc(w, k);
}

int32_t preqceqcount(const prewmodel *w, workctr *work) {
  int32_t n = 0;
  for (int32_t k = 0; k < w->nqc; ++k) n += w->qcsense[k] == '=' ? 1 : 0;
  charge(work, w->nqc);
  return n;
}

void preqccompact(prewmodel *w, workctr *work) {
  bool anyempty = false;
  // This scan stops at the first empty constraint, and without one the function returns before
  // touching or charging anything.
  for (int32_t k = 0; k < w->nqc && !anyempty; ++k) {
    anyempty = w->qclend[k] == w->qclbeg[k] && w->qcqend[k] == w->qcqbeg[k];
  }
  if (!anyempty) return;
  int32_t p = 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    if (w->qclend[k] == w->qclbeg[k] && w->qcqend[k] == w->qcqbeg[k]) continue;
    // The term storage itself does not move, only the per-constraint entries. Since p never
    // exceeds k, no entry is overwritten before it has been read.
    if (p != k) {
      w->qclbeg[p] = w->qclbeg[k];
      w->qclend[p] = w->qclend[k];
      w->qcqbeg[p] = w->qcqbeg[k];
      w->qcqend[p] = w->qcqend[k];
      w->qcsense[p] = w->qcsense[k];
      w->qcrhs[p] = w->qcrhs[k];
      w->qcorig[p] = w->qcorig[k];
    }
    ++p;
  }
  // The end entries of the start arrays close the last constraint's storage.
  w->qclbeg[p] = w->qclbeg[w->nqc];
  // The storage of a removed constraint thus becomes slack of the kept one before it. With three
  // constraints and the middle one empty, p ends at 2, entry 2 takes the old entry 3, and kept
  // constraint 0 now reaches up to the start of old constraint 2.
  w->qcqbeg[p] = w->qcqbeg[w->nqc];
  charge(work, 7.0 * w->nqc);
  w->nqc = p;
}

// Picks the activity update that fits the matrix storage. It takes old and new bounds as arguments
// and does not store the new ones; callers in this pass write them to the model right after the
// call.
void prebndchg(prewmodel *w, int32_t j, double ol, double ou, double nl, double nu, double inf) {
  if (precsrmatrix(w)) {
    preactbndupdc(w, j, ol, ou, nl, nu, inf);
  } else {
    preactbndupd(w, j, ol, ou, nl, nu, inf);
  }
}

int preqcfixedterms(ZLVenv *env, prewmodel *w, int nomarks) {
  const double ftol = env->par[P_FeasibilityTol].d;
  double *acc = w->scratchd;  // zero between uses
  int32_t *listed = w->colscratch1;
  double units = 0.0;
  // The quadratic flags of a fixed column can be cleared at its first occurrence, because the loop
  // goes on to take the column out of the remaining constraints too. A nonzero nomarks only
  // suppresses the change marks.
  const auto fold = [&](int32_t j) {
    w->colflags[j] &= ~QCBITS;
    if (nomarks == 0) markcol(w, j);
  };
  for (int32_t k = 0; k < w->nqc; ++k) {
    const double rhs0 = w->qcrhs[k];
    int32_t nlist = 0;
    // Quadratic terms, compacted in place.
    int32_t qp = w->qcqbeg[k];
    for (int32_t t = w->qcqbeg[k]; t < w->qcqend[k]; ++t) {
      const int32_t i = w->qcqrow[t];
      const int32_t j = w->qcqcol[t];
      const double a = w->qcqval[t];
      const bool fi = fixedcol(w, i);
      const bool fj = fixedcol(w, j);
      if (!fi && !fj) {
        w->qcqrow[qp] = i;
        w->qcqcol[qp] = j;
        w->qcqval[qp++] = a;
        continue;
      }
      // f is a fixed column of the product and o the other one, which may be fixed too. For a
      // square of a fixed column both are the same, so the second test succeeds as well.
      const int32_t f = fi ? i : j;
      const int32_t o = fi ? j : i;
      fold(f);
      if (fixedcol(w, o)) {
        fold(o);
        // With coefficient 3, fixed values 2 and 5 and right-hand side 40, the product is the
        // constant 30 and 10 remains on the right.
        w->qcrhs[k] -= w->lb[f] * a * w->lb[o];
      } else {
        // A zero in acc means "not yet listed", so each column enters the list once. The term 3
        // x_f x_o with x_f fixed at 2 adds 6 to acc[o]. A sum cancelling to exactly zero is
        // replaced by a tiny value, otherwise the next term would list o a second time.
        if (acc[o] == 0.0) listed[nlist++] = o;
        acc[o] += a * w->lb[f];
        if (acc[o] == 0.0) acc[o] = 1e-100;  // the column stays listed
      }
    }
    units += 10.0 * (w->qcqend[k] - w->qcqbeg[k]);
    w->qcqend[k] = qp;
    // Linear terms: fixed ones go to the right-hand side, listed ones merge.
    int32_t lp = w->qclbeg[k];
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      const int32_t c = w->qclind[p];
      const double b = w->qclval[p];
      if (fixedcol(w, c)) {
        fold(c);
        w->qcrhs[k] -= b * w->lb[c];
      } else if (acc[c] != 0.0) {
        acc[c] += b;
        if (acc[c] == 0.0) acc[c] = 1e-100;
      } else {
        w->qclind[lp] = c;
        w->qclval[lp++] = b;
      }
    }
    units += 6.0 * (w->qclend[k] - w->qclbeg[k]);
    // The new linear terms fit in the slack that the folded products left.
    for (int32_t s = 0; s < nlist; ++s) {
      const int32_t o = listed[s];
      if (std::fabs(acc[o]) > PRE_ZERO) {
        w->qclind[lp] = o;
        w->qclval[lp++] = acc[o];
      }
      // Reset even when the coefficient was too small to keep, because the next constraint and
      // later users expect zeros.
      acc[o] = 0.0;
    }
    units += 4.0 * nlist + 4.0;
    w->qclend[k] = lp;
    if (w->qclend[k] == w->qclbeg[k] && w->qcqend[k] == w->qcqbeg[k]) {
      // With no terms left the constraint reads 0 <= rhs or 0 = rhs. The tolerance grows with the
      // original right-hand side, since subtracting large constants from it leaves rounding error
      // of that scale.
      const double v = std::max(ftol, PRE_TINY * std::fabs(rhs0));
      if (w->qcrhs[k] < -v || (w->qcsense[k] == '=' && w->qcrhs[k] > v)) {
        prework(w, units);
        return PRE_INFEASIBLE;
      }
      w->qcrhs[k] = 0.0;
    }
  }
  prework(w, units);
  return 0;
}

int preqcactivity(ZLVenv *env, prewmodel *w, int remark, workctr *work) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double tol = env->par[P_FeasibilityTol].d;
  // A constraint is dropped only when no point within the bounds can violate it by more than
  // the feasibility tolerance (and never by more than 1e-6).
  const double droptol = std::min(1e-6, tol);
  bool dropped = false;
  for (int32_t k = 0; k < w->nqc; ++k) {
    const double rhs = w->qcrhs[k];
    double minsum = 0.0, maxsum = 0.0;
    int32_t mininf = 0, maxinf = 0;
    bool both = false;
    for (int32_t t = w->qcqbeg[k]; t < w->qcqend[k] && !both; ++t) {
      const int32_t i = w->qcqrow[t];
      const int32_t j = w->qcqcol[t];
      const double a = w->qcqval[t];
      const double lo = qtermbound(i, j, w->lb, w->ub, a, inf);
      // The upper bound of a term is the negated lower bound of the term with its coefficient
      // negated, so one routine serves both ends.
      const double hi = -qtermbound(i, j, w->lb, w->ub, -a, inf);
      if (lo <= ACT_NOBOUND) {
        ++mininf;
      } else {
        minsum = preaddmin(minsum, lo);
      }
      if (hi >= -ACT_NOBOUND) {
        ++maxinf;
      } else {
        maxsum = preaddmax(maxsum, hi);
      }
      charge(work, 5.0);
      // Once both ends are unbounded nothing can be concluded about the constraint, and the
      // remaining terms are skipped.
      both = mininf > 0 && maxinf > 0;
    }
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k] && !both; ++p) {
      const int32_t c = w->qclind[p];
      const double b = w->qclval[p];
      // For 2x - y with x in [0, 3] and y in [1, 4], the minimum takes x = 0 and y = 4, giving -4,
      // and the maximum takes x = 3 and y = 1, giving 5.
      const double forming = b > 0 ? w->lb[c] : w->ub[c];
      const double formaxg = b > 0 ? w->ub[c] : w->lb[c];
      if (std::fabs(forming) >= inf) {
        ++mininf;
      } else {
        minsum = preaddmin(minsum, b * forming);
      }
      if (std::fabs(formaxg) >= inf) {
        ++maxinf;
      } else {
        maxsum = preaddmax(maxsum, b * formaxg);
      }
      charge(work, 4.0);
      both = mininf > 0 && maxinf > 0;
    }
    if (both) continue;
    // The sums leave unbounded terms out, so each is a valid bound only while its own infinity
    // count is zero. A minimum above the right-hand side refutes both senses, a maximum below it
    // only an equality.
    if (mininf == 0 && minsum > rhs + tol) return PRE_INFEASIBLE;
    if (w->qcsense[k] == '=' && maxinf == 0 && maxsum < rhs - tol) return PRE_INFEASIBLE;
    // An equality is redundant only if its whole range lies within droptol of the right-hand side;
    // for '<' a small enough maximum suffices.
    const bool fixedrange =
        mininf == 0 && maxinf == 0 && minsum > rhs - droptol && maxsum < rhs + droptol;
    const bool slack = w->qcsense[k] == '<' && maxinf == 0 && maxsum < rhs + droptol;
    if (fixedrange || slack) {
      emptyqc(w, k);
      dropped = true;
    }
  }
  if (!dropped) return 0;
  preqccompact(w, work);
  // With remark 0 the column flags stay as they were, even for columns whose last quadratic
  // constraint has just gone.
  if (remark == 0) return 0;
  std::vector<int32_t> had;
  try {
    // The flagged columns are recorded before the flags are rebuilt. Comparing afterwards finds
    // those that have left the quadratic constraints, and just these are marked as changed.
    for (int32_t j = 0; j < w->ncols; ++j) {
      if ((w->colflags[j] & QCBITS) != 0) had.push_back(j);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  charge(work, w->ncols);
  preclrqcmarks(w, work);
  premarkqccols(w, work);
  for (const int32_t j : had) {
    if ((w->colflags[j] & QCBITS) == 0) markcol(w, j);
  }
  charge(work, 1.0 + 2.0 * static_cast<double>(had.size()));
  return 0;
}

namespace {

// Working storage of the bound propagation, one entry per column each.
struct propscratch {
  std::vector<int32_t> cols, pos, outcol;
  std::vector<double> sq, alo, ahi, minc, maxc, outlb, outub;
};

// Rebuilds the linear term arrays so that each constraint's linear terms are followed by as
// many free slots as it has quadratic terms.
int relayout(ZLVenv *env, prewmodel *w, workctr *work) {
  int64_t total = 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    total += (w->qclend[k] - w->qclbeg[k]) + (w->qcqend[k] - w->qcqbeg[k]);
  }
  // Positions are 32-bit, so the size is summed in 64 bits and checked before allocating. Up to
  // the swap of the arrays a failure leaves the model untouched.
  if (total > PRE_STEPMAX) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  const auto bytes = static_cast<size_t>(std::max<int64_t>(total, 1));
  auto *ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * bytes));
  auto *val = static_cast<double *>(envmalloc(env, sizeof(double) * bytes));
  if (ind == nullptr || val == nullptr) {
    envfree(env, ind);
    envfree(env, val);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t at = 0;
  double old = 0.0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    const int32_t beg = at;
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      ind[at] = w->qclind[p];
      val[at++] = w->qclval[p];
    }
    // Must precede the next assignment, which overwrites the old start of k; the start of k + 1 is
    // still the old one here.
    old += w->qclbeg[k + 1] - w->qclbeg[k];
    w->qclbeg[k] = beg;
    w->qclend[k] = at;
    // Three linear and two quadratic terms starting at 0 put the next constraint's start at 5,
    // leaving slots 3 and 4 free.
    at += w->qcqend[k] - w->qcqbeg[k];
  }
  w->qclbeg[w->nqc] = at;
  envfree(env, w->qclind);
  envfree(env, w->qclval);
  w->qclind = ind;
  w->qclval = val;
  charge(work, 2.0 * old + 6.0 * w->nqc);
  return 0;
}

}  // namespace

int preqcbndprop(ZLVenv *env, prewmodel *w, double *lo, double *up, workctr *work) {
  const parslot *par = env->par;
  const double inf = par[P_ZELV_PAR_INFBOUND].d;
  const double ftol = par[P_FeasibilityTol].d;
  const double inttol = par[P_IntFeasTol].d;
  const bool primalonly = w->fullmode == 0;
  const bool arrays = lo != nullptr && up != nullptr;
  const int32_t n = w->ncols;
  const auto sz = static_cast<size_t>(std::max(n, 1));
  propscratch s;
  try {
    s.cols.resize(sz);
    s.outcol.resize(sz);
    s.sq.resize(sz);
    s.alo.resize(sz);
    s.ahi.resize(sz);
    s.minc.resize(sz);
    s.outlb.resize(sz);
    s.outub.resize(sz);
    if (primalonly) {
      s.maxc.resize(sz);
      s.pos.resize(sz);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // With both arrays given, propagation works on them, first intersected with the model's bounds,
  // and the model's own bounds are updated in the last loop. Otherwise the model's bounds are
  // tightened directly.
  if (arrays) {
    for (int32_t j = 0; j < n; ++j) {
      lo[j] = std::max(lo[j], w->lb[j]);
      up[j] = std::min(up[j], w->ub[j]);
    }
    charge(work, 4.0 * n);
  }
  double *lb = arrays ? lo : w->lb;
  double *ub = arrays ? up : w->ub;
  bool grew = false;
  for (int32_t k = 0; k < w->nqc; ++k) {
    const bool eq = w->qcsense[k] == '=';
    const int32_t lincap = w->qclbeg[k + 1] - w->qclbeg[k];
    const int32_t oldlen = w->qclend[k] - w->qclbeg[k];
    int32_t nlin = oldlen;
    bool drop = false;
    // An equality is propagated once per direction, d = -1 and then d = 1; an inequality only with
    // d = 1.
    for (int side = eq ? 0 : 1; side < 2 && !drop; ++side) {
      const double d = side == 0 ? -1.0 : 1.0;
      const int strengthen = primalonly && !eq ? 1 : 0;
      int infeasible = 0, redundant = 0;
      int32_t count = 0, nstrength = 0;
      bndrowtighten(lb, ub, w->coltype, strengthen, lincap, &nlin, inf, inttol, d,
                    w->qclind + w->qclbeg[k], w->qclval + w->qclbeg[k], w->qcqend[k] - w->qcqbeg[k],
                    w->qcqrow + w->qcqbeg[k], w->qcqcol + w->qcqbeg[k], w->qcqval + w->qcqbeg[k],
                    &w->qcrhs[k], s.cols.data(), s.sq.data(), s.alo.data(), s.ahi.data(),
                    s.minc.data(), primalonly ? s.maxc.data() : nullptr,
                    primalonly ? s.pos.data() : nullptr, &infeasible, &redundant, &count,
                    s.outcol.data(), s.outlb.data(), s.outub.data(), &nstrength, work);
      w->ncoefmod += nstrength;
      if (infeasible != 0) return PRE_INFEASIBLE;
      // Redundancy in one direction does not make an equality redundant, so only inequalities are
      // dropped.
      if (redundant != 0 && !eq) {
        drop = true;
        break;
      }
      for (int32_t t = 0; t < count; ++t) {
        const int32_t c = s.outcol[static_cast<size_t>(t)];
        double nu = s.outub[static_cast<size_t>(t)];
        double nl = s.outlb[static_cast<size_t>(t)];
        if (nu < ub[c] - 1e-6) {
          // A new bound that crosses the opposite one by less than ftol is snapped onto it, fixing
          // the column. With ftol 1e-6 and lb 2, a new ub of 1.9999995 becomes 2, while 1.9 stays
          // crossed and is reported infeasible below.
          if (nu < lb[c] && lb[c] - nu < ftol) nu = lb[c];
          if (!arrays) prebndchg(w, c, lb[c], ub[c], lb[c], nu, inf);
          ub[c] = nu;
          markcol(w, c);
          if (ub[c] - lb[c] < -ftol) {
            w->infcol = c;
            return PRE_INFEASIBLE;
          }
          ++w->nbndtight;
        }
        // The upper bound may just have changed, so the lower one is checked against the updated
        // value.
        if (nl > lb[c] + 1e-6) {
          if (nl > ub[c] && nl - ub[c] < ftol) nl = ub[c];
          if (!arrays) prebndchg(w, c, lb[c], ub[c], nl, ub[c], inf);
          lb[c] = nl;
          markcol(w, c);
          if (ub[c] - lb[c] < -ftol) {
            w->infcol = c;
            return PRE_INFEASIBLE;
          }
          ++w->nbndtight;
        }
        charge(work, 5.0);
      }
    }
    if (drop) {
      emptyqc(w, k);
      continue;
    }
    w->qclend[k] = w->qclbeg[k] + nlin;
    // Added linear terms eat into the free slots that folding needs later, so the layout is
    // rebuilt once after the loop.
    if (nlin > oldlen) grew = true;
  }
  if (grew) {
    const int rc = relayout(env, w, work);
    if (rc != 0) return rc;
  }
  if (!arrays) return 0;
  const int32_t prebound = par[P_ZELV_PAR_PREBOUND].i;
  for (int32_t j = 0; j < n; ++j) {
    charge(work, 4.0);
    if (w->colcnt[j] < 0) continue;
    const double ol = w->lb[j], ou = w->ub[j];
    if (up[j] - lo[j] < -ftol) {
      w->lb[j] = lo[j];
      w->ub[j] = up[j];
      w->infcol = j;
      return PRE_INFEASIBLE;
    }
    double nl = ol, nu = ou;
    // A column whose range has closed is fixed in the model whatever the prebound setting. The min
    // and max keep slightly crossed values from passing the model's opposite bounds.
    if (up[j] - lo[j] <= PRE_TINY) {
      nl = std::min(lo[j], ou);
      nu = std::max(up[j], ol);
    } else if (prebound > 1) {
      if (lo[j] > ol + 1e-6) nl = lo[j];
      if (up[j] < ou - 1e-6) nu = up[j];
      if (nl - nu > ftol) {
        w->infcol = j;
        return PRE_INFEASIBLE;
      }
    }
    if (nl == ol && nu == ou) continue;
    // The activities are updated while the old bounds are still at hand, then the model takes the
    // new ones.
    prebndchg(w, j, ol, ou, nl, nu, inf);
    w->lb[j] = nl;
    w->ub[j] = nu;
    markcol(w, j);
  }
  return 0;
}

int preqcfoldfixed(ZLVenv *env, prewmodel *w, int nomark) {
  return preqcfixedterms(env, w, nomark);
}

}  // namespace zelvon
