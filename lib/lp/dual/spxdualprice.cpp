// Dual pricing of the dual simplex: pricing pass, leaving-row choice, weight maintenance (steepest
// edge, devex), exact initial steepest-edge weights and the objective/infeasibility wrapper.
#include "lp/dual/spxdualprice.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxbasiscol.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxratioshared.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxsolve.h"
#include "lp/pwl/pwlseg.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t MERGES_PER_PASS = 40;   // merges of the partial list before a new pass
constexpr double MIN_WEIGHT = 1e-8;       // floor of steepest-edge weights and pivots
constexpr double MISSING_WEIGHT = 1e100;  // weights still to be computed after a warm start
constexpr int32_t LIMIT_STRIDE = 100;     // rows between limit tests of the exact weights

template <typename T>
double dbl(T v) {
  return static_cast<double>(v);
}

// The row test of one basic value: the violation (> 0) when x lies beyond tol from a bound, else
// 0. In the guarded form bounds at or beyond the infinity bound never count.
inline double violation(double x, double lo, double hi, double tol, double infbound, bool guarded) {
  // The tolerance decides only whether a row counts, and the returned value is the full distance
  // to the bound. With a lower bound of 0 and a tolerance of 1e-6, x = -2e-6 gives 2e-6 and x =
  // -5e-7 gives 0.
  if (x < lo - tol && !(guarded && lo <= -infbound)) return lo - x;
  if (x > hi + tol && !(guarded && hi >= infbound)) return x - hi;
  return 0.0;
}

// Score of a row with violation e, weight w and basic variable v.
inline double rowscore(double e, double w, int32_t i, int32_t v, const double *rowest,
                       const double *varfactor, int32_t scaletype, const spxkindinfo *kind) {
  // The squared violation over the weight is the base: a violation of 2 with weight 4 scores 1, or
  // 1.5 when the basic variable is an integer column. The scale types then divide by the row's
  // estimate, and type 1 also multiplies by the variable's factor.
  double s = e * e / w;
  if (scaletype == 2) {
    s /= rowest[i];
  } else if (scaletype == 1) {
    s = s * varfactor[v] / rowest[i];
  }
  return s * spxdualkindfactor(kind, v);
}

// Rejected rows (flag 5, or 5 with the feasibility bit) keep their flag until the ratio test
// releases them. Other codes (the primal simplex's position letters) are no rejections.
inline bool rejected(char flag) {
  return flag == SPX_ROWREJECTED || flag == (SPX_ROWREJECTED | SPX_ROWFEAS);
}

// The per-work-area inputs of a row score.
template <typename T>
struct scorer {
  // Holds plain pointers and a copy of the tolerance. It must be built after recomputepass has
  // exchanged the xb array and possibly raised the tolerance, or it would score old values.
  spxwork *work;
  spxdualrec *d;
  spxkindinfo kind;
  const int32_t *head;
  const T *xb;
  double tol;
  bool guarded;
  double viol(int32_t i, int32_t v) const {
    return violation(dbl(xb[i]), work->lb[v], work->ub[v], tol, work->infbound, guarded);
  }
  double score(double e, int32_t i, int32_t v) const {
    return rowscore(e, d->weights[i], i, v, d->rowest, d->varfactor, d->scaletype, &kind);
  }
};

// Allocates the merge scratch of the partial list once: false when out of memory.
bool mergescratch(spxwork *work, spxdualrec *d) {
  // The arrays stay with the pricing record between calls. After a partial failure the next call
  // allocates only those still missing.
  const size_t m = static_cast<size_t>(std::max(work->m, 1));
  if (d->densescore == nullptr) {
    d->densescore = static_cast<double *>(envmalloc(work->env, m * sizeof(double)));
  }
  if (d->keptrow == nullptr) {
    d->keptrow = static_cast<int32_t *>(envmalloc(work->env, m * sizeof(int32_t)));
  }
  if (d->keptscore == nullptr) {
    d->keptscore = static_cast<double *>(envmalloc(work->env, m * sizeof(double)));
  }
  return d->densescore != nullptr && d->keptrow != nullptr && d->keptscore != nullptr;
}

// Merges the partial list of the work area; a failed scratch allocation leaves the list as it
// is and asks for a new pricing pass instead.
template <typename T>
void mergelist(spxwork *work, spxdualrec *d, workctr *wc) {
  lufactor<T> *f = spxfactorof<T>(work);
  if (!mergescratch(work, d)) {
    work->request = 3;
    return;
  }
  // The list length goes in as ninf and comes back as the merged length, since spxdualmergecand
  // both reads and writes the count.
  const spxkindinfo kind = spxkindof(work);
  int32_t count = d->ninf;
  spxdualmergecand<T>(work->m, work->n, d->cand, work->rowflag, spxwidthof<T>(work).xb, d->weights,
                      spxrowtol(work), work->infbound, d->rowest, d->varfactor, d->scaletype,
                      f->basishead, work->lb, work->ub, &kind, d->score, d->densescore, d->keptrow,
                      d->keptscore, &count, work->guarded, wc);
  d->ninf = count;
}

// The list of the partial pricing ran out: merge it, or ask for a new pricing pass after the
// allowed merges (pushing the next recompute towards full pricing when few updates were made).
template <typename T>
void partialexhausted(spxwork *work, spxdualrec *d, workctr *wc) {
  lufactor<T> *f = spxfactorof<T>(work);
  // The count before the decrement decides. Starting from 40, forty calls merge, and the next one
  // sees 0 and asks for a new pass.
  const int32_t before = d->mergesleft;
  d->mergesleft--;
  work->pricecursor = 0;
  if (before < 1) {
    work->request = 3;
    // Adding m to the average makes the test 15 * avgcolnnz > m in recomputepass succeed, which is
    // how the next recompute is led to full pricing.
    if (f->updcount < work->sqrtish) d->avgcolnnz += work->m;
    return;
  }
  // In partial mode ncand is no list length but a countdown of row changes. It restarts here, and
  // incrementalpass merges again when it falls below 0.
  d->ncand = f->updlimit;
  mergelist<T>(work, d, wc);
}

// Primal right-hand side r = rhs - N x_N into r (m values); returns the entries touched.
template <typename T>
double primalrhs(spxwork *work, T *r) {
  const int32_t m = work->m, n = work->n;
  double touched = 0;
  for (int32_t i = 0; i < m; i++) r[i] = work->rhs[i];
  for (int32_t j = 0; j < n; j++) {
    const int32_t s = work->vstat[j];
    double x;
    if (s == VSTAT_LOWER || s == VSTAT_FIXED) {
      x = work->lb[j];
    } else if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) {
      x = work->ub[j];
    } else {
      // Basic and free variables contribute nothing: the basic values are what the solve is for,
      // and a nonbasic free variable stands at 0.
      continue;
    }
    if (x == 0) continue;
    const int64_t b = work->colbeg[j];
    const int32_t len = work->colcnt[j];
    for (int32_t k = 0; k < len; k++)
      r[work->colind[b + k]] -= static_cast<T>(x * work->colval[b + k]);
    touched += len;
  }
  for (int32_t i = 0; i < m; i++) {
    // A slack at its upper bound has the value infbound, which has to leave the right-hand side
    // like any other nonbasic value. Slacks at the lower bound are 0 and need no step.
    if (work->rowsense[i] != '=' && work->vstat[n + i] == VSTAT_UPPER) {
      r[i] -= static_cast<T>(work->infbound);
    }
  }
  return touched;
}

// Largest violation of the basic values x against the finite bounds of their variables.
template <typename T>
double largestviolation(spxwork *work, const int32_t *head, const T *x) {
  // Starts at 0, so a basic solution within all its finite bounds returns 0 and not a negative
  // distance.
  double R = 0;
  for (int32_t i = 0; i < work->m; i++) {
    const int32_t v = head[i];
    const double xi = dbl(x[i]);
    if (work->lb[v] > -work->infbound) R = std::max(R, work->lb[v] - xi);
    if (work->ub[v] < work->infbound) R = std::max(R, xi - work->ub[v]);
  }
  return R;
}

// Target Markowitz tolerance from the relative size g and residual q of the basic solution.
double markowitztarget(double g, double q) {
  // The tests run from the strictest level down and the first hit decides. With g = 5e7 and q =
  // 2e-10 the first three fail and g > 1e7 gives 0.0625.
  if (g > 1e10 || q > 1e-8) return 0.5;
  if (g > 1e9 || q > 4e-9) return 0.25;
  if (g > 1e8 || q > 1e-9) return 0.125;
  if (g > 1e7 || q > 4e-10) return 0.0625;
  if (q > 1e-10 || g > 1e6) return 0.03125;
  return 0.0001;
}

// Full-pricing candidate list of a recompute.
template <typename T>
void fullcandidates(spxwork *work, spxdualrec *d, const scorer<T> &sc, workctr *wc) {
  const int32_t m = work->m;
  char *flag = work->rowflag;
  int32_t ninf = 0;
  double e = 0;
  for (int32_t i = 0; i < m; i++) {
    if (rejected(flag[i])) continue;
    const int32_t v = sc.head[i];
    const double viol = sc.viol(i, v);
    if (viol > 0) {
      // In full mode this flag marks a violated row outside the list, and SPX_ROWLISTED one inside
      // it. Partial mode uses the two flags the other way round. The score is stored by row number
      // here.
      flag[i] = SPX_ROWINFEAS;
      d->score[i] = sc.score(viol, i, v);
      e = std::max(e, d->score[i]);
      d->cand[ninf++] = i;
    } else {
      flag[i] = SPX_ROWFEAS;
    }
  }
  d->ninf = ninf;
  const double lastnnz = spxwidthof<T>(work).colout.count;
  const double frac = ((work->entervar >= 0 && ninf < lastnnz) || sc.guarded) ? 1e-5 : 1e-3;
  // An old threshold still inside the range from frac * e up to e is kept. With a top score of 200
  // and frac 1e-3, a threshold of 5 stays, while 0.1 is raised to 0.2.
  if (!(d->threshold != 0 && d->threshold >= frac * e && d->threshold < e)) {
    d->threshold = frac * e;
  }
  int32_t kept = 0;
  // The list is compacted in place, which works because kept does not overtake k. Rows below the
  // threshold keep their flag and score, so selectfull can take them in later without pricing
  // again.
  for (int32_t k = 0; k < ninf; k++) {
    const int32_t i = d->cand[k];
    if (d->score[i] >= d->threshold) {
      flag[i] = SPX_ROWLISTED;
      d->cand[kept++] = i;
    }
  }
  d->ncand = kept;
  workadd(wc, (5.0 * m + 4.0 * ninf) * wc->rate);
}

// Weight reset to 1.0 for every row.
void unitweights(spxwork *work, spxdualrec *d, workctr *wc) {
  std::fill(d->weights, d->weights + work->m, 1.0);
  workadd(wc, static_cast<double>(work->m) * wc->rate);
}

// The recompute of the pricing pass.
template <typename T>
int recomputepass(spxwork *work, spxdualrec *d, int *recomputed, workctr *wc) {
  // Rebuilds the basic solution from the factor and derives everything that depends on it:
  // residual, tolerance, guarded mode, Markowitz tolerance, initial weights and candidate list.
  // The order matters, because each later stage reads what the earlier ones have set.
  ZLVenv *env = work->env;
  lufactor<T> *f = spxfactorof<T>(work);
  spxwidth<T> &vw = spxwidthof<T>(work);
  const int32_t m = work->m;
  const double rate = wc->rate;

  // Switch to full pricing.
  if ((d->fullmode == 0 && (15.0 * d->avgcolnnz > m || work->iters > m)) || d->fullmode == -1) {
    logdebug(env, "Full pricing\n");
    d->fullmode = 1;
    // Fewer updates are allowed between factorizations in full mode: 10000 rows give 10000^0.65,
    // cut to 398, while 50 rows fall back to the floor of 20. A smaller limit already in force
    // stays.
    const int32_t lim =
        std::max(20, static_cast<int32_t>(std::trunc(std::pow(static_cast<double>(m), 0.65))));
    f->updlimit = std::min(f->updlimit, lim);
    if (d->scaletype == -1) {
      d->scaletype = 1;
      if (d->rowest == nullptr && m > 0) {
        d->rowest = static_cast<double *>(envcalloc(env, m, sizeof(double)));
        if (d->rowest == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      }
      if (d->varfactor == nullptr && m > 0) {
        const int32_t n = work->n;
        d->varfactor =
            static_cast<double *>(envmalloc(env, (static_cast<size_t>(n) + m) * sizeof(double)));
        if (d->varfactor == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
        // The factor of a column is its length plus the mean length. With a mean of 3, a column of
        // 5 entries gets 8 and a slack, counted as one entry, gets 4.
        const double mean = n > 0 ? static_cast<double>(work->nnz) / n : 1.0;
        for (int32_t j = 0; j < n; j++) d->varfactor[j] = work->colcnt[j] + mean;
        for (int32_t i = 0; i < m; i++) d->varfactor[n + i] = mean + 1.0;
      }
      // The scale type is passed by address, so the estimate may change it along with filling
      // rowest.
      if (m > 0) luestdensity<T>(f, &d->scaletype, m, d->rowest, wc);
    }
  }

  // Primal right-hand side into col2in (dense), a copy in sbval for the residual.
  luvec<T> &rin = vw.col2in;
  luvec<T> &rout = vw.col2out;
  const double touched = primalrhs<T>(work, rin.val);
  // A negative count marks the vector as dense, so the index array need not be filled.
  rin.count = -1;
  // The floor of 1e-9 keeps the divisions L / N and O / N below defined when the right-hand side
  // is all zero.
  double N = 1e-9;
  for (int32_t i = 0; i < m; i++) N = std::max(N, std::fabs(dbl(rin.val[i])));
  const double rhswork = (2.0 * touched + 4.0 * m) * rate;
  workadd(wc, rhswork);

  const int32_t lpstats = env != nullptr ? env->par[P_ZELV_PAR_LPSTATS].i : 0;
  // The residual costs a product with the basis, so it is computed on every fifth refactorization
  // (counts 4, 9, 14) and for a few requests. The statistics settings also compute it, but then it
  // does not influence the solve.
  const bool counted =
      work->refactors % 5 == 4 || work->request == 4 || work->request == 6 || work->request == 8;
  const bool check = counted || lpstats == -3 || lpstats == 2;
  // The solve works on col2in, so the right-hand side is copied first for the comparison
  // afterwards.
  if (check) std::copy(rin.val, rin.val + m, vw.sbval);

  rout.count = 0;
  if (m > 0) luftran(f, &rin, &rout, 0, wc);
  // xb' dense in the array that replaces xb.
  if (rout.count >= 0) {
    std::fill(vw.xb, vw.xb + m, T(0));
    for (int32_t k = 0; k < rout.count; k++) vw.xb[rout.idx[k]] = rout.val[k];
  } else {
    // A dense result is taken over by exchanging the arrays instead of copying. Pointers to the
    // former xb are stale from here on, which is why xb is read again below.
    std::swap(vw.xb, rout.val);
  }
  rout.count = 0;
  T *xb = vw.xb;

  double O = 0;
  if (check) {
    T *y = vw.workvec;
    spxbasismul<T>(work, xb, y);
    double resid = 0;
    for (int32_t i = 0; i < m; i++) {
      resid = std::max(resid, std::fabs(dbl(vw.sbval[i] - y[i])));
      // workvec is borrowed and handed back filled with zeros.
      y[i] = 0;
    }
    lpstatadd(spxnumstatrec(work, 8), resid);
    if (counted) O = resid;
  }
  double L = 0;
  for (int32_t i = 0; i < m; i++) L = std::max(L, std::fabs(dbl(xb[i])));

  // Tolerance escalation after repeated residual failures.
  double tol = spxrowtol(work);
  // Violations below 100 times the residual cannot be told from noise. Every third such event
  // multiplies feastol by 10, for example from 1e-6 to 1e-5. Once feastol has reached 0.001, a
  // double solve with the Quad parameter at -1 is given up through the status instead.
  if (work->artbound == 0 && O > work->feastol) {
    const double R = largestviolation<T>(work, f->basishead, xb);
    workadd(wc, rhswork);
    if (R < 100.0 * O) {
      work->residfails++;
      if (work->residfails >= 3) {
        const int32_t quadpar = env != nullptr ? env->par[P_Quad].i : 0;
        if (work->feastol >= 0.001 && work->quad == 0 && quadpar == -1) {
          work->status = SPX_STARTDISCARDED;
        } else if (work->feastol < 0.001) {
          work->feastol *= 10.0;
          work->residfails = 0;
        }
        tol = work->feastol;
      }
    }
  }

  // Guarded row tests once the solution holds huge values.
  bool guarded;
  if (work->artbound != 0) {
    guarded = true;
    work->guarded = 1;
  } else {
    // The old flag is read before it is replaced. After the values have shrunk again, this pass is
    // therefore still guarded while the work area already records the end of it.
    guarded = L + N > 1e20 || work->guarded != 0;
    work->guarded = L + N > 1e20 ? 1 : 0;
  }

  // Markowitz tightening.
  const double g = L / N, q = O / N;
  if (g > 1e20 || q > 1) work->numtrouble += 50;
  const double S = markowitztarget(g, q);
  // The tolerance is only raised here, so a tighter value set elsewhere stays.
  if (work->markowitztol < S) {
    work->markowitztol = S;
    logmsg(env, "Warning: Markowitz tolerance tightened to %g\n", S);
  }

  // Overflow of the basic solution.
  double K = (work->artbound + 1.0) * 1e99;
  // At the very first iteration from a warm basis the limit is far lower. With artbound 0 it is
  // 1e16, so a right-hand side of size 10 rejects values above 1e17 where the normal limit would
  // be 1e100.
  if (work->iters + work->iterbase == 0 && (work->warmbasis == 1 || work->warmbasis == 2)) {
    K = work->artbound * work->infbound + 1e16;
  }
  if (L > K * K || L > N * K) {
    *recomputed = 1;
    return LU_NOSTABLEFACTOR;
  }

  d->ncand = f->updlimit;
  d->mergesleft = MERGES_PER_PASS;
  // Initial weights are needed only for this request without a pending recompute. Exact ones are
  // computed for pricing rule 1 on a usable factor; all other cases start from 1.0. The col2in and
  // col2out vectors can serve as scratch because the solution has already moved to xb.
  if (work->request == 1 && work->recompute == 0) {
    if (f->refactorneeded != 0 || work->pricerule != 1) {
      unitweights(work, d, wc);
    } else {
      const int stopped =
          work->normstate == 3
              ? spxdseexactmissing<T>(work, m, f, d->weights, &vw.col2in, &vw.col2out, wc)
              : spxdseexact<T>(work, m, f, d->weights, &vw.col2in, &vw.col2out, wc);
      // A limit has set the status, so the pass ends without a candidate list and still returns 0.
      // The caller has to look at the status.
      if (stopped != 0) {
        *recomputed = 1;
        return 0;
      }
    }
  }

  const scorer<T> sc{work, d, spxkindof(work), f->basishead, xb, tol, guarded};
  if (d->fullmode == 1) {
    fullcandidates<T>(work, d, sc, wc);
  } else {
    int32_t count = 0;
    spxdualbuildcand<T>(m, work->n, d->cand, work->rowflag, xb, d->weights, tol, work->infbound,
                        d->rowest, d->varfactor, d->scaletype, f->basishead, work->lb, work->ub,
                        &sc.kind, d->score, &count, guarded ? 1 : 0, wc);
    d->ninf = count;
  }

  // Optimality confirmation: infeasibilities small against the residual count as none.
  if ((work->request == 4 || work->switchcount >= 11) && d->ninf != 0 && work->artbound == 0) {
    if (work->markowitztol < 0.5) {
      work->markowitztol = std::min(0.5, 4.0 * work->markowitztol);
    } else {
      double V = 0, U = 0;
      for (int32_t i = 0; i < m; i++) {
        const double e = sc.viol(i, f->basishead[i]);
        if (e <= 0) continue;
        V = std::max(V, e / (std::fabs(dbl(xb[i])) + 1.0));
        U = std::max(U, e);
      }
      workadd(wc, 4.0 * m * rate);
      // Both a relative and an absolute test can dismiss the violations. With tol 1e-6 and O / N
      // of 1e-9, R is 1e-9, and for a largest basic value of 100 a violation below 1e-8 is
      // dismissed.
      const double R = std::max(1e-4 * tol, O / N);
      if (V < R || U < 0.1 * L * R) {
        // This also clears the marks of rejected rows, since a finished solve has no further use
        // for them.
        std::fill(work->rowflag, work->rowflag + m, SPX_ROWFEAS);
        d->ninf = 0;
        d->ncand = d->fullmode == 1 ? 0 : d->ncand;
        work->status = 2;
      }
      work->request = 0;
    }
  } else {
    work->request = 0;
  }
  work->pricecursor = 0;
  work->recompute = 0;
  *recomputed = 1;
  return 0;
}

// Weights of the pivot that the factor update has just applied, by the pricing rule.
template <typename T>
void pivotweights(spxwork *work, spxdualrec *d, workctr *wc) {
  // Reads the pivot column in colout and the solved vector in col2out, so it must run before
  // anything reuses them. Rules other than 1, 2 and 3 leave the weights as they are.
  spxwidth<T> &vw = spxwidthof<T>(work);
  if (work->pricerule == 2) {
    spxdevexupdate<T>(work, wc);
  } else if (work->pricerule == 1 || work->pricerule == 3) {
    spxdseupdate<T>(work->leaverow, &vw.colout, &vw.col2out, d->weights, wc,
                    static_cast<T>(work->colpivot), work->leaveweight);
  }
}

// The incremental update of the pricing pass after a pivot.
template <typename T>
void incrementalpass(spxwork *work, spxdualrec *d, int *recomputed, workctr *wc) {
  lufactor<T> *f = spxfactorof<T>(work);
  spxwidth<T> &vw = spxwidthof<T>(work);
  const int32_t m = work->m;
  const int32_t r = work->leaverow;
  const luvec<T> &col = vw.colout;
  *recomputed = 0;
  if (r < 0 || work->entervar < 0) return;

  // The weights come first because the scores computed further down divide by them.
  pivotweights<T>(work, d, wc);

  const int32_t lv = work->leavevar;
  double bound = 0;
  if (lv >= 0) {
    // The status of the leaving variable already names the bound it went to, and that bound is the
    // value it takes.
    const int32_t s = work->vstat[lv];
    bound = (s == VSTAT_LOWER || s == VSTAT_FIXED) ? work->lb[lv] : work->ub[lv];
  }
  T *xb = vw.xb;
  // The step makes the leaving variable land on its bound. From 7 to a bound of 5 with a pivot of
  // 2 the step is 1, and an entering variable that stood at 3 becomes basic at 4. The other rows
  // then lose their column entry times the step.
  const T theta = (xb[r] - static_cast<T>(bound)) / static_cast<T>(work->colpivot);
  xb[r] = theta + static_cast<T>(work->enterval);

  const bool guarded = work->guarded != 0;
  const scorer<T> sc{work, d, spxkindof(work), f->basishead, xb, spxrowtol(work), guarded};
  char *flag = work->rowflag;
  const bool full = d->fullmode == 1;
  const double er = sc.viol(r, work->entervar);
  // In partial mode this flag means violated but not in sorted position. The row is passed over by
  // selectpartial until the next merge sorts it in, and each such row uses up one count of ncand.
  if (er > 0) {
    flag[r] = SPX_ROWLISTED;
    if (!full) d->ncand--;
  } else {
    flag[r] = SPX_ROWFEAS;
  }
  const int32_t nnz = std::max(col.count, 0);
  if (work->iters > 0) {
    const double k = work->iters;
    // A running mean in which the newest column counts double. In iteration 10, an average of 20
    // and a column of 40 entries give (80 + 160) / 10 = 24.
    d->avgcolnnz = (2.0 * nnz + (k - 2.0) * d->avgcolnnz) / k;
  }

  if (!full) {
    for (int32_t t = 0; t < nnz; t++) {
      const int32_t i = col.idx[t];
      xb[i] -= col.val[t] * theta;
      // The value of a rejected row is updated before this test, so it is current when the row is
      // released; only its flag stays.
      if (rejected(flag[i])) continue;
      if (sc.viol(i, f->basishead[i]) > 0) {
        flag[i] = SPX_ROWLISTED;
        d->ncand--;
      } else {
        flag[i] = SPX_ROWFEAS;
      }
    }
    workadd(wc, 7.0 * nnz * wc->rate);
    if (d->ncand >= 0) return;
    partialexhausted<T>(work, d, wc);
    return;
  }

  // A list longer than a typical column update costs too much to scan, so the threshold creeps up
  // by 10 percent per pivot until selectfull drops enough rows.
  if (d->ncand > std::max(d->avgcolnnz, static_cast<double>(work->sqrtish))) {
    d->threshold *= 1.1;
  }
  if (flag[r] == SPX_ROWLISTED) {
    d->score[r] = sc.score(er, r, work->entervar);
  } else {
    flag[r] = SPX_ROWLEAVING;
  }
  for (int32_t t = 0; t < nnz; t++) {
    const int32_t i = col.idx[t];
    xb[i] -= col.val[t] * theta;
    const double e = sc.viol(i, f->basishead[i]);
    if (e <= 0) {
      // The feasibility bit is added and the rest of the flag kept, so the mark of a row that
      // still stands in cand is not lost.
      flag[i] = static_cast<char>(flag[i] | SPX_ROWFEAS);
      continue;
    }
    d->score[i] = sc.score(e, i, f->basishead[i]);
    if (rejected(flag[i])) continue;
    // The pivot row may still be in the list. Turning its flag back into the listed one avoids
    // appending it a second time below.
    if (flag[i] == SPX_ROWLEAVING) flag[i] = SPX_ROWLISTED;
    if ((flag[i] & SPX_ROWLISTED) == 0) {
      // Rows below the threshold stay outside the list with a fresh score, ready for the moment
      // the threshold is lowered.
      if (d->score[i] >= d->threshold && d->ncand < m) {
        flag[i] = SPX_ROWLISTED;
        d->cand[d->ncand++] = i;
      } else {
        flag[i] = SPX_ROWINFEAS;
      }
    }
  }
  workadd(wc, (guarded ? 8.0 : 7.0) * nnz * wc->rate);
}

// Full-pricing selection; returns the chosen row or -1.
template <typename T>
int32_t selectfull(spxwork *work, spxdualrec *d, workctr *wc) {
  // Scans the list for the best score and compacts it on the way. Only if that yields nothing does
  // it scan all rows, with the threshold divided by 10. A result of -1 means that no row is marked
  // as violated.
  char *flag = work->rowflag;
  double units = 0;
  int32_t kept = 0, best = -1;
  double bestscore = 0.5 * d->threshold;
  for (int32_t k = 0; k < d->ncand; k++) {
    const int32_t i = d->cand[k];
    const char fl = flag[i];
    if (fl == SPX_ROWINFEAS || fl == SPX_ROWLISTED) {
      // The row leaves the list but remains marked as violated, so the scan over all rows below
      // can find it again.
      if (d->score[i] < d->threshold) {
        flag[i] = SPX_ROWINFEAS;
        units += 2;
        continue;
      }
      flag[i] = SPX_ROWLISTED;  // a listed row carries flag 1, so it is never appended twice
      d->cand[kept++] = i;
      units += 0.5;
      if (d->score[i] > bestscore) {
        bestscore = d->score[i];
        best = i;
      }
      continue;
    }
    if (!rejected(fl)) flag[i] = SPX_ROWFEAS;
    units += 1;
  }
  d->ncand = kept;
  workadd(wc, units * wc->rate);
  if (best >= 0) return best;

  // Nothing above the threshold: lower it and take in the rows below it.
  const int32_t m = work->m;
  d->threshold /= 10.0;
  int32_t appended = 0;
  double top = 0;
  for (int32_t i = 0; i < m; i++) {
    if (flag[i] != SPX_ROWINFEAS) continue;
    const double s = d->score[i];
    // If the threshold was 8 and the best remaining row scores 3, the new threshold of 0.8 lets
    // that row in, along with all others from 0.8 upwards.
    if (s >= d->threshold && d->ncand < m) {
      flag[i] = SPX_ROWLISTED;
      d->cand[d->ncand++] = i;
      appended++;
    }
    if (s > top) {
      top = s;
      best = i;
    }
  }
  workadd(wc, (2.0 * m + appended) * wc->rate);
  // Even the lowered threshold was too high. The list then consists of the best row alone, and its
  // score becomes the threshold, which saves repeated divisions by 10 in later calls.
  if (appended == 0) {
    if (best >= 0) {
      flag[best] = SPX_ROWLISTED;
      d->cand[0] = best;
      d->ncand = 1;
      d->threshold = top;
    } else {
      d->threshold = 1e-13;
      d->ncand = 0;
    }
  }
  return best;
}

// Partial-pricing selection; returns the chosen row or -1.
template <typename T>
int32_t selectpartial(spxwork *work, spxdualrec *d, workctr *wc) {
  // The list is sorted by falling score, so the first row from the cursor on that still has this
  // flag is the best one left. Rows changed since the last sort carry another flag and are passed
  // over.
  for (int32_t k = std::max(work->pricecursor, 0); k < d->ninf; k++) {
    const int32_t i = d->cand[k];
    if (work->rowflag[i] == SPX_ROWINFEAS) {
      work->pricecursor = k + 1;
      return i;
    }
  }
  const int32_t before = d->mergesleft;
  partialexhausted<T>(work, d, wc);
  // No merge took place, either because the allowance was used up or because scratch memory
  // failed. The request then leads to a new pricing pass.
  if (before < 1 || work->request == 3) return -1;
  if (d->ninf == 0) {
    spxdualoptcheck(work);
    return -1;
  }
  // The first row of the merged list is returned right away, so the next search starts behind it.
  work->pricecursor = 1;
  return d->cand[0];
}

// Devex update; returns the ratio of the leaving row's new and stored weight (1.0 when none).
template <typename T>
double devexupdate(spxwork *work, workctr *wc) {
  spxdualrec *d = spxdualrecof(work);
  const int32_t m = work->m, n = work->n;
  if (d == nullptr || d->weights == nullptr) return 1.0;
  // The counters are aged by a factor of 4, so that recent pivots dominate the average. Ten such
  // agings in a row lead to a reset below.
  if (work->dvxwork > 30.0 * m) {
    work->dvxwork *= 0.25;
    work->dvxratios *= 0.25;
    work->dvxcount = static_cast<int32_t>(work->dvxcount * 0.25);
    work->dvxshrinks++;
  }
  const double w = work->leaveweight;
  const int32_t r = work->leaverow;
  if (w == 0 || r < 0) return 1.0;
  double *weight = d->weights;
  const double stored = weight[r];
  // The ratio is at least 1 whichever weight is larger: 8 against 2 gives 4, as does 2 against 8.
  // It measures how far the stored weight has drifted.
  const double ratio = std::max(w, stored) / std::min(w, stored);
  work->dvxratios += ratio;
  work->dvxcount++;
  // An average ratio above 5 shows that the weights no longer describe the basis. A new reference
  // set is then formed from the variables nonbasic now, and every weight starts again at 1.0.
  if (work->dvxratios / work->dvxcount > 5.0 || work->dvxshrinks >= 10) {
    work->dvxwork = 0;
    work->dvxratios = 0;
    work->dvxcount = 0;
    work->dvxshrinks = 0;
    for (int32_t j = 0; j < n + m; j++) work->varflag[j] = work->vstat[j] < 0 ? 1 : 0;
    std::fill(weight, weight + m, 1.0);
    workadd(wc, (n + 2.0 * m) * wc->rate);
    return ratio;
  }
  work->dvxwork += std::trunc(m / 50.0);
  const double p = work->colpivot;
  // The pivot row's weight carries over to the rows of the column. With w = 8 and a pivot of 2, wp
  // is 2, and a row with entry 3 gets at least 9 * 2 = 18. The maximum means this loop does not
  // lower a weight.
  const double wp = w / (p * p);
  if (w > p * p) weight[r] = wp;
  const luvec<T> &col = spxwidthof<T>(work).colout;
  const int32_t nnz = std::max(col.count, 0);
  work->dvxwork += nnz;
  for (int32_t t = 0; t < nnz; t++) {
    const double a = dbl(col.val[t]);
    const int32_t i = col.idx[t];
    weight[i] = std::max(weight[i], a * a * wp);
  }
  workadd(wc, 3.0 * nnz * wc->rate);
  return ratio;
}

// Exact weights of the rows selected by want; 1 when a limit stopped the computation.
template <typename T, typename Want>
int exactweights(spxwork *work, int32_t m, lufactor<T> *f, double *weights, luvec<T> *unit,
                 luvec<T> *result, workctr *wc, Want want) {
  ZLVenv *env = work->env;
  double rows = 0;
  for (int32_t i = 0; i < m; i++) {
    rows += 1;
    if (!want(i)) continue;
    // The unit vector is written anew for each row, so nothing depends on what the solve leaves in
    // it.
    unit->count = 1;
    unit->idx[0] = i;
    unit->val[0] = 1;
    lubtran(f, unit, result, wc);
    // Solving with the transposed basis gives one row of the basis inverse, and its squared length
    // is the exact steepest-edge weight of that row.
    T sum = 0;
    if (result->count < 0) {
      for (int32_t k = 0; k < m; k++) sum += result->val[k] * result->val[k];
    } else {
      for (int32_t k = 0; k < result->count; k++) sum += result->val[k] * result->val[k];
    }
    weights[i] = dbl(sum);
    result->count = 0;
    // The limits are tested only after a solve and only at row numbers divisible by 100. When few
    // rows are wanted the tests can therefore lie further apart.
    if (i % LIMIT_STRIDE != 0) continue;
    int rc = env != nullptr ? limitcheck(env, wc) : 0;
    if (rc == 0) rc = spxchecklimits(work, wc);
    if (rc != 0) {
      work->status = rc;
      // The rows not reached get 1.0, so no placeholder weight survives an interrupted run. Rows
      // that already had a weight are overwritten too.
      std::fill(weights + i + 1, weights + m, 1.0);
      workadd(wc, rows * wc->rate);
      return 1;
    }
  }
  workadd(wc, rows * wc->rate);
  return 0;
}

// Objective, infeasibility sums and bound after a recomputed basic solution.
template <typename T>
void pricefollowup(spxwork *work, spxdualrec *d, workctr *wc) {
  // Runs over all variables after a recompute and gathers the objective and both infeasibility
  // sums in one sweep. It then refreshes the objective bound and hands the new value to the cutoff
  // test.
  const int32_t m = work->m, n = work->n;
  const spxwidth<T> &vw = spxwidthof<T>(work);
  const bool pwl = work->pwl != nullptr;
  const bool shifted = work->shiftstate != 0 && d->costshift != nullptr;
  double sum = 0, priminf = 0, dualinf = 0;
  for (int32_t j = 0; j < n + m; j++) {
    const int32_t s = work->vstat[j];
    double x;
    if (s >= 0) {
      x = dbl(vw.xb[s]);
      const double lo = work->lb[j], hi = work->ub[j];
      if (x < lo - work->feastol) priminf += lo - x;
      if (hi < work->infbound && x > hi + work->feastol) priminf += x - hi;
    } else if (s == VSTAT_LOWER || s == VSTAT_FIXED) {
      x = work->lb[j];
    } else if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) {
      x = work->ub[j];
    } else {
      x = 0;
    }
    const double c = work->cost[j] + (shifted ? d->costshift[j] : 0.0);
    if (x != 0) sum += c * x;
    // A variable at an infinite upper bound with a positive reduced cost does not rest on a real
    // bound, so it counts as dual infeasible.
    if (s == VSTAT_UPPER && work->ub[j] >= work->infbound && dbl(vw.dj[j]) > work->opttol) {
      dualinf += dbl(vw.dj[j]);
    }
    if (pwl && j < n && s == VSTAT_LOWER && work->lb[j] <= -work->infbound &&
        dbl(vw.dj[j]) > work->opttol) {
      dualinf += dbl(vw.dj[j]);
    }
  }
  workadd(wc, ((n + m) * (shifted ? 3.0 : 2.0) + (pwl ? n : 0)) * wc->rate);
  work->priminf = priminf;
  work->dualinf = dualinf;

  // While forced rows are pending, or just after they ran out, the objective is built from the
  // reduced costs and replaces the sum over the primal values. The infeasibility sums gathered
  // above stay.
  if (work->forcedleft != 0) {
    sum = 0;
    for (int32_t j = 0; j < n; j++) {
      const int32_t s = work->vstat[j];
      if (s == VSTAT_LOWER || s == VSTAT_FIXED) {
        sum -= dbl(vw.dj[j]) * work->lb[j];
      } else if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) {
        sum -= dbl(vw.dj[j]) * work->ub[j];
      }
    }
    for (int32_t i = 0; i < m; i++) sum -= work->rhs[i] * dbl(vw.dj[n + i]);
    workadd(wc, 2.0 * (n + m) * wc->rate);
  }

  if (work->artbound == 0) lpstatadd(spxnumstatrec(work, 10), dualinf);
  // With a segment state the intercepts of the current segments belong to the objective.
  if (work->pwl != nullptr) sum += pwlsegobjconst(work);
  // Takes the value back to the user's scale: a sum of 30 with scale 2 and constant 5 gives 20.
  const double z = (sum + work->shiftobj) / work->objscale + work->objcon;
  // The jump is measured only against a value that was marked valid. The floor of 1.0 in the
  // divisor keeps objectives near 0 from producing huge relative jumps.
  if (work->objvalid != 0) {
    const double rel = std::fabs(z - work->objval) / std::max(std::fabs(z), 1.0);
    work->objjump = std::max(work->objjump, rel);
    lpstatadd(spxnumstatrec(work, 5), rel);
  }
  const bool clean = work->forcedleft == 0 && work->artbound == 0;
  work->objvalid = clean ? 1 : 0;
  work->objval = z;
  work->objprogress = 0;
  work->tiny = std::max(work->tiny, 1e-13);

  // The bound follows z downwards in every case but upwards only without cost shifts of a higher
  // state, temporary fixings, forced rows or artificial bounds. With a bound of 100, z = 90 lowers
  // it to 90, while z = 110 raises it only under those conditions.
  work->objbound = std::min(work->objbound, z);
  if (clean && work->shiftstate <= 1 && work->ntmpfix == 0) {
    work->objbound = std::max(work->objbound, z);
    if (work->rcfixstate != 0 && work->quad == 0) spxrcfix(work, -1, nullptr, wc);
  }
  spxcutofftest(work, z);
}

}  // namespace

spxkindinfo spxkindof(const spxwork *work) {
  return spxkindinfo{work->n,          work->vtype,    work->adaptflags,
                     work->adaptfirst, work->adaptend, work->firstcutrow};
}

// Integer columns score 1.5 times higher and therefore tend to leave the basis first. Slacks of
// flagged rows in the adapt range, and of rows from firstcutrow on, are held back slightly by
// 0.9375.
double spxdualkindfactor(const spxkindinfo *kind, int32_t v) {
  if (v < kind->n) {
    if (kind->vtype == nullptr || kind->vtype[v] == 'C') return 1.0;
    return 1.5;
  }
  const int32_t row = v - kind->n;
  if (kind->adaptflags != nullptr && row >= kind->adaptfirst && row < kind->adaptend &&
      kind->adaptflags[row - kind->adaptfirst] != 0) {
    return 0.9375;
  }
  return row >= kind->firstcutrow ? 0.9375 : 1.0;
}

namespace {

// The pricing pass. pivotowed: a recompute still owes the pending pivot (leaverow, entervar) its
// weight update; false on the second pass of one pricing step, after the first made it.
template <typename T>
int pricepass(spxwork *work, int *recomputed, workctr *wc, bool pivotowed) {
  spxdualrec *d = spxdualrecof(work);
  lufactor<T> *f = spxfactorof<T>(work);
  *recomputed = 0;
  // A fresh factor, a requested recompute or a forced change to full pricing all need the basic
  // solution computed from scratch. Otherwise the last pivot is applied to the existing values.
  if (f->updcount == 0 || work->recompute != 0 || d->fullmode == -1) {
    // A recompute right after an applied update still owes that pivot its weight update.
    if (pivotowed && f->updcount > 0 && work->leaverow >= 0 && work->entervar >= 0) {
      // This has to precede the recompute, whose solve overwrites col2out, one of the inputs of
      // the weight update.
      pivotweights<T>(work, d, wc);
    }
    return recomputepass<T>(work, d, recomputed, wc);
  }
  incrementalpass<T>(work, d, recomputed, wc);
  return 0;
}

}  // namespace

template <typename T>
int spxdualpricepart(spxwork *work, int *recomputed, workctr *wc) {
  return pricepass<T>(work, recomputed, wc, true);
}

// Runs a pricing pass and, if the partial list comes out empty, asks spxdualoptcheck whether that
// can be trusted. The check may demand a recompute, which leads to one second pass. The objective
// and infeasibility sums are refreshed only after a recompute without an open request.
template <typename T>
int spxdualprice(spxwork *work, workctr *wc) {
  spxdualrec *d = spxdualrecof(work);
  int recomputed = 0;
  int rc = spxdualpricepart<T>(work, &recomputed, wc);
  if (rc != 0) return rc;
  if (d->fullmode <= 0 && d->ninf == 0) {
    spxdualoptcheck(work);
    if (work->recompute == 1) {
      // The first pass has updated the weights for the pending pivot already.
      rc = pricepass<T>(work, &recomputed, wc, false);
      if (rc != 0) return rc;
      // The second pass may have switched to full pricing, and in that case the partial list says
      // nothing about optimality any more.
      if (d->fullmode == 0 && d->ninf == 0) {
        spxdualoptcheck(work);
        // A recompute demanded twice without cost shifts would only repeat itself. It is exchanged
        // for request 4, under which recomputepass measures the residual and weighs the violations
        // against it.
        if (work->recompute == 1 && work->shiftstate == 0) {
          work->recompute = 0;
          work->request = 4;
        }
      }
    }
  }
  if (recomputed == 0 || work->request != 0) return 0;
  pricefollowup<T>(work, d, wc);
  return 0;
}

template <typename T>
void spxdualselectrow(spxwork *work, workctr *wc) {
  work->leaverow = -1;
  const T *dj = spxwidthof<T>(work).dj;
  // Forced variables are worked off from the end of dualstartmap. An entry is dropped only once
  // its variable has left the basis or has a zero reduced cost, so the same variable can be
  // offered again in the next call.
  while (work->forcedleft >= 1) {
    const int32_t v = work->dualstartmap[work->forcedleft - 1];
    if (work->vstat[v] >= 0 && dj[v] != 0) {
      work->leaverow = work->vstat[v];
      return;
    }
    work->forcedleft--;
    // When the last entry is gone no row is chosen in this call. The value -1 records that the
    // forced phase has just ended and keeps the loop from running again.
    if (work->forcedleft == 0) {
      work->forcedleft = -1;
      work->request = 10;
      return;
    }
  }
  spxdualrec *d = spxdualrecof(work);
  work->leaverow = d->fullmode == 1 ? selectfull<T>(work, d, wc) : selectpartial<T>(work, d, wc);
}

// Builds the sorted list of partial pricing from all rows. The scores are stored next to the list,
// score[k] belonging to list[k], whereas full pricing stores them by row number.
template <typename T>
void spxdualbuildcand(int32_t m, int32_t n, int32_t *list, char *rowflag, const T *xb,
                      const double *weight, double tol, double infbound, const double *rowest,
                      const double *varfactor, int32_t scaletype, const int32_t *basishead,
                      const double *lb, const double *ub, const spxkindinfo *kind, double *score,
                      int32_t *count, int guarded, workctr *wc) {
  (void)n;
  int32_t k = 0;
  for (int32_t i = 0; i < m; i++) {
    // A rejected row is left out entirely, keeping its flag, until it is released.
    if (rejected(rowflag[i])) continue;
    const int32_t v = basishead[i];
    const double e = violation(dbl(xb[i]), lb[v], ub[v], tol, infbound, guarded != 0);
    if (e > 0) {
      rowflag[i] = SPX_ROWINFEAS;
      score[k] = rowscore(e, weight[i], i, v, rowest, varfactor, scaletype, kind);
      list[k++] = i;
    } else {
      rowflag[i] = SPX_ROWFEAS;
    }
  }
  workadd(wc, (4.0 * k + 5.0 * m) * wc->rate);
  if (k > 1) sortdbldesci(k, score, list);
  *count = k;
}

// Refreshes the partial list without sorting all of it. The part still in falling order is kept,
// the new and displaced rows are sorted separately, and the two sequences are merged. Afterwards
// each listed row carries SPX_ROWINFEAS again.
template <typename T>
void spxdualmergecand(int32_t m, int32_t n, int32_t *list, char *rowflag, const T *xb,
                      const double *weight, double tol, double infbound, const double *rowest,
                      const double *varfactor, int32_t scaletype, const int32_t *basishead,
                      const double *lb, const double *ub, const spxkindinfo *kind, double *score,
                      double *densescore, int32_t *keptrow, double *keptscore, int32_t *count,
                      int guarded, workctr *wc) {
  (void)n;
  double units = 0;
  for (int32_t i = 0; i < m; i++) {
    if (rejected(rowflag[i])) continue;
    const int32_t v = basishead[i];
    const double e = violation(dbl(xb[i]), lb[v], ub[v], tol, infbound, guarded != 0);
    if (e > 0) {
      // Rows flagged as violated and in place keep their flag. All other violated rows are marked
      // as new, which sends them to the sort below.
      if (rowflag[i] != SPX_ROWINFEAS) rowflag[i] = SPX_ROWLISTED;
      densescore[i] = rowscore(e, weight[i], i, v, rowest, varfactor, scaletype, kind);
      units += scaletype == 1 ? 6 : 5;
    } else {
      rowflag[i] = SPX_ROWFEAS;
      units += 3;
    }
  }

  // The old list keeps its rows while their scores still descend.
  const int32_t len = *count;
  int32_t kept = 0;
  for (int32_t k = 0; k < len; k++) {
    const int32_t i = list[k];
    if (rowflag[i] != SPX_ROWINFEAS) continue;
    // If the old list now scores 9, 4, 6, 3, the rows with 9, 4 and 3 are kept and the row with 6
    // is marked as new. The kept rows are thus in falling order without a sort.
    if (kept == 0 || densescore[i] <= keptscore[kept - 1]) {
      keptrow[kept] = i;
      keptscore[kept] = densescore[i];
      kept++;
    } else {
      rowflag[i] = SPX_ROWLISTED;
    }
  }
  units += 2.0 * kept + len;

  // New rows, sorted, into list; then merged from the back so that kept rows win ties.
  int32_t fresh = 0;
  // The list can be overwritten from the front now, because the kept rows have been moved to
  // keptrow and keptscore.
  for (int32_t i = 0; i < m; i++) {
    if (rowflag[i] != SPX_ROWLISTED) continue;
    rowflag[i] = SPX_ROWINFEAS;
    list[fresh] = i;
    score[fresh] = densescore[i];
    fresh++;
  }
  units += 2.0 * fresh;
  if (fresh > 1) sortdbldesci(fresh, score, list);
  int32_t a = kept - 1, b = fresh - 1;
  for (int32_t out = kept + fresh - 1; out >= 0; out--) {
    // Filling from the back lets the merge run inside list and score: the write position is a + b
    // + 1 and so does not fall below the next unread new row at b.
    if (b >= 0 && (a < 0 || score[b] <= keptscore[a])) {
      list[out] = list[b];
      score[out] = score[b];
      b--;
    } else {
      list[out] = keptrow[a];
      score[out] = keptscore[a];
      a--;
    }
  }
  *count = kept + fresh;
  units += *count;
  workadd(wc, units * wc->rate);
}

// Applies the dual steepest-edge update for one pivot. Entries of tau are read by position k and
// not by row, so tau must list its values in the same order as col. The old weight of the pivot
// row comes in as leaveweight because weight[r] is overwritten first.
template <typename T>
void spxdseupdate(int32_t r, const luvec<T> *col, const luvec<T> *tau, double *weight, workctr *wc,
                  T pivot, double leaveweight) {
  if (leaveweight == 0) {
    weight[r] = MIN_WEIGHT;
    return;
  }
  T p = pivot;
  // A pivot close to 0 is moved out to 1e-8 with its sign kept, so the divisions by p stay finite.
  if (p >= 0 && p < T(MIN_WEIGHT)) {
    p = T(MIN_WEIGHT);
  } else if (p < 0 && p > T(-MIN_WEIGHT)) {
    p = T(-MIN_WEIGHT);
  }
  const T wr = static_cast<T>(leaveweight);
  weight[r] = dbl(wr / (p * p));
  const int32_t nnz = std::max(col->count, 0);
  for (int32_t k = 0; k < nnz; k++) {
    const int32_t i = col->idx[k];
    const T beta = col->val[k] / p;
    // With wr = 4, p = 2 and a column entry of 1, beta is 0.5. A tau value of 0.5 and an old
    // weight of 3 then give 1 - 0.5 + 3 = 3.5. Rounding can push the result to 0 or below, which
    // the floor in the next line catches.
    const T w = beta * beta * wr - T(2) * beta * tau->val[k] + static_cast<T>(weight[i]);
    weight[i] = std::max(MIN_WEIGHT, dbl(w));
  }
  workadd(wc, 3.0 * nnz * wc->rate);
}

template <typename T>
void spxdevexupdate(spxwork *work, workctr *wc) {
  devexupdate<T>(work, wc);
}

template <typename T>
int spxdseexact(spxwork *work, int32_t m, lufactor<T> *f, double *weights, luvec<T> *unit,
                luvec<T> *result, workctr *wc) {
  return exactweights<T>(work, m, f, weights, unit, result, wc, [](int32_t) { return true; });
}

// Computes only the weights still at the placeholder of 1e100 or above, so rows that brought a
// weight from a warm start save a solve.
template <typename T>
int spxdseexactmissing(spxwork *work, int32_t m, lufactor<T> *f, double *weights, luvec<T> *unit,
                       luvec<T> *result, workctr *wc) {
  return exactweights<T>(work, m, f, weights, unit, result, wc,
                         [weights](int32_t i) { return weights[i] >= MISSING_WEIGHT; });
}

// Entries of the factor layer for the pending pivot.
void spxdseupdate(spxwork *work, workctr *wc) {
  spxdualrec *d = spxdualrecof(work);
  if (d == nullptr || d->weights == nullptr || work->leaverow < 0) return;
  // The caller does not know the width in use, so the vectors are chosen here by quad. Without a
  // pricing record, weights or pivot row the call does nothing.
  if (work->quad != 0) {
    spxwidth<long double> &v = work->vx;
    spxdseupdate<long double>(work->leaverow, &v.colout, &v.col2out, d->weights, wc,
                              static_cast<long double>(work->colpivot), work->leaveweight);
  } else {
    spxwidth<double> &v = work->vd;
    spxdseupdate<double>(work->leaverow, &v.colout, &v.col2out, d->weights, wc, work->colpivot,
                         work->leaveweight);
  }
}

// Returns the drift ratio of the pivot row's weight, or 1.0 when there was no weight or no pivot
// to update.
double spxdualweightupd(spxwork *work, workctr *wc) {
  return work->quad != 0 ? devexupdate<long double>(work, wc) : devexupdate<double>(work, wc);
}

void spxdualinfrefresh(spxwork *work, int flag) {
  (void)flag;
  spxdualrec *d = spxdualrecof(work);
  if (d == nullptr || d->infeaslist == nullptr) return;
  // The basis and its values must come from the same width, so both choices depend on quad.
  const int32_t *head = work->quad != 0 ? work->factorext->basishead : work->factor->basishead;
  int32_t k = 0;
  for (int32_t i = 0; i < work->m; i++) {
    const int32_t v = head[i];
    const double x = work->quad != 0 ? dbl(work->vx.xb[i]) : work->vd.xb[i];
    // Uses feastol and the unguarded test, so the list can differ from the candidates of the
    // pricing pass, which take their tolerance from spxrowtol and may ignore infinite bounds.
    if (violation(x, work->lb[v], work->ub[v], work->feastol, work->infbound, false) > 0) {
      d->infeaslist[k++] = i;
    }
  }
  d->ninfeas = k;
}

// Lists each exported template for one width. A changed signature has to be repeated here,
// otherwise the instantiation no longer matches its definition.
#define SPXDUALPRICE_INSTANTIATE(T)                                                                \
  template int spxdualprice<T>(spxwork *, workctr *);                                              \
  template int spxdualpricepart<T>(spxwork *, int *, workctr *);                                   \
  template void spxdualselectrow<T>(spxwork *, workctr *);                                         \
  template void spxdualbuildcand<T>(                                                               \
      int32_t, int32_t, int32_t *, char *, const T *, const double *, double, double,              \
      const double *, const double *, int32_t, const int32_t *, const double *, const double *,    \
      const spxkindinfo *, double *, int32_t *, int, workctr *);                                   \
  template void spxdualmergecand<T>(                                                               \
      int32_t, int32_t, int32_t *, char *, const T *, const double *, double, double,              \
      const double *, const double *, int32_t, const int32_t *, const double *, const double *,    \
      const spxkindinfo *, double *, double *, int32_t *, double *, int32_t *, int, workctr *);    \
  template void spxdseupdate<T>(int32_t, const luvec<T> *, const luvec<T> *, double *, workctr *,  \
                                T, double);                                                        \
  template void spxdevexupdate<T>(spxwork *, workctr *);                                           \
  template int spxdseexact<T>(spxwork *, int32_t, lufactor<T> *, double *, luvec<T> *, luvec<T> *, \
                              workctr *);                                                          \
  template int spxdseexactmissing<T>(spxwork *, int32_t, lufactor<T> *, double *, luvec<T> *,      \
                                     luvec<T> *, workctr *);

SPXDUALPRICE_INSTANTIATE(double)
SPXDUALPRICE_INSTANTIATE(long double)
#undef SPXDUALPRICE_INSTANTIATE

}  // namespace zelvon
