// The feasibility pump.
#include "mip/heuristics/heurfeaspump.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurrepair.h"
#include "mip/heuristics/heurslam.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdlrec.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A value within this distance of an integer counts as integral, and a column that moved less
// than it counts as kept.
constexpr double INTTOL = 1e-5;
// Passes without a new best integer violation after which the rounding is perturbed.
constexpr int32_t STALLPASSES = 71;
// The flip step moves no column of fractionality below this after the first.
constexpr double FLIPSCORE = 0.02;

// With crossed bounds the outer max decides, so lo is returned.
double clamp(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }
// Halves go up: 2.5 becomes 3 and -2.5 becomes -2.
double nearest(double v) { return std::floor(v + 0.5); }
// A negative starttime counts as a clock that has not started and gives 0.
double elapsed(const workctr *work) {
  return work->starttime >= 0.0 ? walltime() - work->starttime : 0.0;
}

// What a pump owns, freed on every path out.
struct pumprecs {
  ZLVmodel *lp = nullptr;
  ~pumprecs() { mdlfree(&lp); }
};

// The ten-pass step: the integer columns that stayed put (kept entries below 1e100) are fixed at
// their rounded values and, when they are enough of the integer columns for pass p, the rest is
// completed by a sub-MIP.
int pumpsubmip(mipnode *node, const double *kept, int32_t p, double *best, workctr *work) {
  // A column takes part only if it stayed within INTTOL of its value at the last snapshot in every
  // pass since then; the caller marks the others with 1e100. Fixing is done on copies of the
  // current bounds, so the search's own bounds stay as they are.
  const mipsearch *s = node->data->search;
  const mipprob &P = s->prob;
  const int32_t n = P.n;
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  std::vector<double> flb(lb, lb + n), fub(ub, ub + n);
  int32_t ints = 0, fixed = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!mipisint(P, j)) continue;
    ++ints;
    if (kept[j] < MIP_INF) {
      ++fixed;
      flb[j] = fub[j] = clamp(nearest(kept[j]), lb[j], ub[j]);
    }
  }
  workadd(work, 2.0 * n * work->rate);
  // The share asked for drops on rarer passes. With 100 integer columns, 96 fixed ones are enough
  // on any tenth pass, 81 on pass 100 and 51 on pass 500. Without enough of them *best is left
  // alone and 0 is returned.
  const bool enough = fixed > 0.95 * ints || (p % 100 == 0 && fixed > 0.8 * ints) ||
                      (p % 500 == 0 && fixed > 0.5 * ints);
  if (!enough) return 0;
  double found = MIP_INF;
  const int rc = submipsolve(HEUR_FEASPUMP, node, nullptr, flb.data(), fub.data(), 1, MIP_INF, 1,
                             nullptr, &found, nullptr, nullptr, nullptr, work);
  *best = std::min(*best, found);
  return rc;
}

// The LP projection: the pump LP's objective becomes the distance to r (binaries in mode 1,
// all integer columns in mode 2) and x its optimum; *stop 1 when the LP ended without a point.
int pumpproject(const mipsearch *s, ZLVmodel *lp, const int32_t *auxmap, int32_t naux, int mode,
                double *x, const double *r, uint64_t *rng, int *stop, workctr *work) {
  // Bounds and objective are rebuilt from scratch for every projection, while the rows and the
  // columns of the pump LP stay the same. x is written only when a point was obtained; with *stop
  // at 1 it still holds the previous one.
  const mipprob &P = s->prob;
  const int32_t n = P.n, cols = n + naux;
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  *stop = 0;
  std::vector<double> w(static_cast<size_t>(std::max(cols, 1)), 0.0);
  std::vector<double> up(static_cast<size_t>(std::max(cols, 1)));
  for (int32_t j = 0; j < n; ++j) up[j] = mipinfub(ub[j]) ? ZLV_INFINITY : ub[j];
  // An auxiliary column opened for an earlier rounding is closed again here unless the loop below
  // reopens it.
  for (int32_t a = n; a < cols; ++a) up[a] = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    if (!mipisint(P, j)) continue;
    // In mode 1 the test is on the range, so a general integer column with bounds such as [3, 4]
    // takes part as well. Columns that are not eligible keep weight 0 and move freely.
    const bool eligible = mode == 2 || ub[j] == lb[j] + 1.0;
    if (eligible && r[j] == lb[j]) {
      // At the lower bound the distance is x - lb, so the column is pushed down; at the upper
      // bound it is ub - x and the weight is negative. The small random part keeps the weights
      // from being all equal.
      w[j] = 1.0 + 1e-5 * rngdbl(rng);
    } else if (eligible && r[j] == ub[j]) {
      w[j] = -1.0 - 1e-5 * rngdbl(rng);
    } else if (mode == 2 && auxmap[j] >= 0) {
      // Column j below r_j plus its auxiliary column above it stand for the column: the
      // objective is its distance from r_j.
      up[j] = r[j];
      // With r = 4 and ub = 10 the column may reach 4 and its auxiliary 6. The value 6 is 4 + 2
      // and costs about 2 more than 4; the value 3 costs about 1 more. Both columns have the same
      // coefficients, so moving a unit from the auxiliary to the column changes no row and lowers
      // the objective by about 2: the column fills up first.
      up[auxmap[j]] = mipinfub(ub[j]) ? ZLV_INFINITY : ub[j] - r[j];
      w[j] = -1.0 - 0.1 * rngdbl(rng);
      w[auxmap[j]] = 1.0 + 0.1 * rngdbl(rng);
    }
  }
  workadd(work, 3.0 * cols * work->rate);
  int rc = 0;
  if (cols > 0) {
    rc = ZLVsetdblattrarray(lp, "UB", 0, cols, up.data());
    if (rc == 0) rc = ZLVsetdblattrarray(lp, "Obj", 0, cols, w.data());
  }
  if (rc == 0) rc = ZLVupdatemodel(lp);
  if (rc == 0) rc = optsolve(lp, work);
  if (rc != 0) return rc;
  int status = 0;
  rc = ZLVgetintattr(lp, "Status", &status);
  if (rc != 0) return rc;
  // An iteration limit is accepted because a point short of the optimum can still be rounded in
  // the next pass. Any other status ends the pump without being an error.
  if (status != ZLV_OPTIMAL && status != ZLV_ITERATION_LIMIT) {
    *stop = 1;
    return 0;
  }
  std::vector<double> v(static_cast<size_t>(std::max(cols, 1)));
  if (cols > 0 && ZLVgetdblattrarray(lp, "X", 0, cols, v.data()) != 0) {
    // An iteration limit without a point leaves x as it was.
    *stop = 1;
    return 0;
  }
  // The two halves of a split column are added up again, 4 + 2 giving 6 in the example above.
  for (int32_t j = 0; j < n; ++j) x[j] = v[j] + (auxmap[j] >= 0 ? v[auxmap[j]] : 0.0);
  return 0;
}

}  // namespace

void heurfpround(const mipsearch *s, const double *x, double *r, double *key, uint64_t *rng) {
  const mipprob &P = s->prob;
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  (void)rngdbl(rng);
  double sum = 0.0;
  for (int32_t j = 0; j < P.n; ++j) {
    const bool integer = mipisint(P, j);
    const double v = integer ? nearest(x[j]) : x[j];
    r[j] = clamp(v, lb[j], ub[j]);
    // For x = (0.6, 2.2), both integer, the key is 1 * 1.5 + 2 * 2.5 = 6.5. Only the key of the
    // previous call is compared, and equal keys do not prove equal roundings: (2, 0) and (0, 1)
    // both give 3.5. After a repeat the key is 1e100, so the next call stores a fresh sum and the
    // same rounding is not reported twice in a row.
    if (integer) sum += (j + 1.0) * (nearest(x[j]) + 0.5);
  }
  *key = sum == *key ? MIP_INF : sum;
}

void heurfpflip(const mipsearch *s, const double *x, double *r, uint64_t *rng) {
  const mipprob &P = s->prob;
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  std::vector<double> score;
  std::vector<int32_t> cols;
  for (int32_t j = 0; j < P.n; ++j) {
    if (!mipisint(P, j)) continue;
    // The distance to the nearest integer is the score, at most 0.5, and the column index travels
    // with it through the sort.
    score.push_back(std::fabs(x[j] - nearest(x[j])));
    cols.push_back(j);
  }
  const int64_t len = static_cast<int64_t>(cols.size());
  if (len > 0) sortdbldesci(len, score.data(), cols.data());
  // A draw of 0.5 gives 20 candidates; the number of integer columns caps it.
  const int64_t T =
      std::min<int64_t>(static_cast<int64_t>(std::trunc(20.0 * rngdbl(rng) + 10.0)), len);
  for (int64_t k = 0; k < T; ++k) {
    // The first column is tried whatever its score, so that a repeated rounding can change even
    // when x is almost integral.
    if (k > 0 && score[k] < FLIPSCORE) break;
    const int32_t j = cols[k];
    // x = 2.4 rounded to 2 moves to 3, x = 1.6 rounded to 2 moves to 1. Equality counts as
    // downwards, and the clamp may undo a step that leaves the bounds.
    const double step = x[j] > r[j] ? 1.0 : -1.0;
    r[j] = clamp(r[j] + step, lb[j], ub[j]);
  }
}

void heurfpperturb(const mipsearch *s, const double *x, double *r, uint64_t *rng) {
  const mipprob &P = s->prob;
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  for (int32_t j = 0; j < P.n; ++j) {
    // Skipped columns use no draw, so the random sequence depends on the number of columns of
    // range 1.
    if (!mipisint(P, j) || ub[j] != lb[j] + 1.0) continue;
    const double f = x[j] - nearest(x[j]);
    if (rngdbl(rng) < std::min(f, 1.0 - f) + 0.02) {
      // With a range of exactly 1, one unit leads from either bound to the other and never
      // outside.
      if (r[j] < ub[j]) {
        r[j] += 1.0;
      } else if (r[j] > lb[j]) {
        r[j] -= 1.0;
      }
    }
  }
}

int heurfpcopy(mipnode *node, ZLVmodel *lp, int32_t *auxmap, ZLVmodel **out) {
  *out = nullptr;
  // The copy belongs to this function until the very end; *out is set only on success. The
  // relaxation's first n columns have to be the search's columns in the same order, since bounds,
  // auxmap and basis are all addressed by that index.
  const mipsearch *s = node->data->search;
  const mipprob &P = s->prob;
  const int32_t n = P.n;
  ZLVmodel *copy = nullptr;
  int rc = dercopynonames(lp, nullptr, &copy);
  if (rc != 0) return rc;
  ZLVenv *ce = copy->env;
  envdropcallbacks(ce);
  envfollowstop(ce, mipenv(s));
  const int32_t rows = copy->data->numconstrs;
  // The projection is a distance LP: a quadratic objective of the relaxation has no part in it.
  if (copy->data->numqnzs > 0) rc = ZLVdelq(copy);
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  // The search's current bounds, its infinite ones (+-1e30) taken as infinite.
  std::vector<double> clb(lb, lb + n), cub(ub, ub + n);
  for (int32_t j = 0; j < n; ++j) {
    if (mipinflb(clb[j])) clb[j] = -ZLV_INFINITY;
    if (mipinfub(cub[j])) cub[j] = ZLV_INFINITY;
  }
  if (rc == 0 && n > 0) rc = ZLVsetdblattrarray(copy, "LB", 0, n, clb.data());
  if (rc == 0 && n > 0) rc = ZLVsetdblattrarray(copy, "UB", 0, n, cub.data());
  int32_t naux = 0;
  if (rc == 0 && auxmap != nullptr) {
    // One column is read at a time and has at most one entry per row, so arrays of the row count
    // are large enough.
    std::vector<int> beg(2), ind(static_cast<size_t>(std::max(rows, 1)));
    std::vector<double> val(ind.size());
    for (int32_t j = 0; j < n && rc == 0; ++j) {
      auxmap[j] = -1;
      // A range of 1 needs no split because a rounding then sits on a bound. With bounds [0, 2]
      // the value 1 lies inside, and its distance cannot be expressed by one linear weight.
      if (P.vtype[j] != 'I' || !(ub[j] > lb[j] + 1.0)) continue;
      int nnz = 0;
      rc = ZLVgetvars(copy, &nnz, beg.data(), ind.data(), val.data(), j, 1);
      if (rc == 0) rc = ZLVaddvar(copy, nnz, ind.data(), val.data(), 0.0, 0.0, 0.0, 'C', nullptr);
      auxmap[j] = n + naux;
      ++naux;
    }
  }
  // The projection weights are written for minimization, whatever sense the relaxation had.
  if (rc == 0) rc = ZLVsetintattr(copy, "ModelSense", 1);
  // The added columns must be in the model before a basis over n + naux columns is set.
  if (rc == 0) rc = ZLVupdatemodel(copy);
  // The node's basis, the auxiliary columns at their lower bound.
  const mipnodedata *d = node->data;
  if (rc == 0 && (d->packedbasis != nullptr || d->cbasis != nullptr) && n + naux > 0) {
    // The defaults are -1 for a column at its lower bound and 0 for a basic row. If the stored
    // basis covers 40 rows and the LP now has 45, the last five rows keep their 0, which leaves
    // one basic variable per row.
    std::vector<int> vb(static_cast<size_t>(n + naux), -1),
        cb(static_cast<size_t>(std::max(rows, 1)), 0);
    if (d->packedbasis != nullptr) {
      nodeunpackbasis(node, n, rows, vb.data(), cb.data());
    } else {
      std::copy(d->cbasis, d->cbasis + n, vb.begin());
      const int32_t kept = std::min(rows, d->basisrows);
      std::copy(d->cbasis + n, d->cbasis + n + kept, cb.begin());
    }
    rc = ZLVsetintattrarray(copy, "VBasis", 0, n + naux, vb.data());
    if (rc == 0 && rows > 0) rc = ZLVsetintattrarray(copy, "CBasis", 0, rows, cb.data());
  }
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  ce->par[P_Method].i = 0;
  ce->par[P_OutputFlag].i = 0;
  // The objective is now a distance, so a cutoff in terms of the original objective would have no
  // meaning.
  ce->par[P_Cutoff].d = MIP_INF;
  ce->internaldbl = MIP_INF;
  // For 500 rows the limit is 600 iterations. Reaching it is no failure, see the status test in
  // pumpproject.
  ce->par[P_IterationLimit].d = static_cast<double>(lp->data->numconstrs) + 100.0;
  *out = copy;
  return 0;
}

int heurfeaspump(mipnode *node, nodelpctx *ctx, workctr *work) {
  return heurfeaspumprun(node, ctx, nullptr, work);
}

int heurfeaspumprun(mipnode *node, nodelpctx *ctx, double *objout, workctr *work) {
  // Set before the gates below, so that every early return reports that nothing was found.
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &P = s->prob;
  const int32_t n = P.n;
  const int32_t passes = env->par[P_PumpPasses].i;
  if (passes <= 0 || n > 1000000000) return 0;
  const mipnodedata *d = node->data;
  if (d->packedbasis == nullptr && d->cbasis == nullptr) {
    logmsg(env, "Feasibility pump skipped - no warm start basis\n");
    return 0;
  }
  if (s->model->data->numsos > 0) {
    logmsg(env, "Feasibility pump skipped - SOS constraints in model\n");
    return 0;
  }
  if (modelhasnlcons(s->model) != 0) {
    logmsg(env, "Feasibility pump skipped - nonlinear constraints in model\n");
    return 0;
  }
  if (modelisqcp(s->model) != 0) {
    logmsg(env, "Feasibility pump skipped - quadratic constraints in model\n");
    return 0;
  }
  // Without an LP point there is nothing to round.
  if (ctx == nullptr || d->lp == nullptr || d->lp->x == nullptr) return 0;
  double lastline = elapsed(work);
  const size_t N = static_cast<size_t>(std::max(n, 1));
  // kept starts at 0, so at pass 10 the columns that stayed at zero from the first pass on are the
  // ones counted as kept.
  std::vector<double> x(2 * N, 0.0), r(N, 0.0), kept(N, 0.0), best(N), trial(N);
  std::vector<int32_t> auxmap(N, -1);
  pumprecs own;
  int rc = heurfpcopy(node, ctx->lp, auxmap.data(), &own.lp);
  if (rc != 0) return rc;
  const int32_t naux = own.lp->data->numvars - n;
  std::copy(d->lp->x, d->lp->x + n, x.begin());
  // The seed parameter alone determines this generator, seed 0 giving 123. The point repair draws
  // from the LP's own random state instead.
  uint64_t rng = static_cast<uint64_t>(static_cast<int64_t>(env->par[P_Seed].i) + 123);
  double key = MIP_INF;
  int mode = 1;
  int32_t lastimp = 0;
  double bestviol = MIP_INF;
  double bestobj = MIP_INF;
  int stop = 0;
  int32_t count = passes;
  const double dint = env->par[P_DisplayInterval].i;
  auto integral = [&]() {
    for (int32_t j = 0; j < n; ++j) {
      if (mipisint(P, j) && std::fabs(x[j] - nearest(x[j])) > INTTOL) return false;
    }
    return true;
  };
  // With a limit of 1 no projection is made, but the LP point itself is still tested for
  // integrality below.
  if (passes >= 2) {
    for (int32_t p = 1;; ++p) {
      heurfpround(s, x.data(), r.data(), &key, &rng);
      // Exactly one of the three steps changes the rounding. A repeat goes first, so a
      // perturbation that falls due in the same pass waits for the next one.
      if (key >= MIP_INF) {
        heurfpflip(s, x.data(), r.data(), &rng);
      } else if (p - lastimp >= STALLPASSES) {
        heurfpperturb(s, x.data(), r.data(), &rng);
        lastimp = p;
      } else {
        std::copy(r.begin(), r.end(), trial.begin());
        int32_t viol = 0;
        rc = heurrepair(env, P, &ctx->lp->randstate, trial.data(), P.vtype, mipcurlb(s),
                        mipcurub(s), MIP_INF, best.data(), &viol, 50, nullptr, work);
        if (rc != 0) return rc;
        // The repaired point is used without looking at viol, since the projection that follows
        // only needs a target.
        std::copy(best.begin(), best.begin() + n, r.begin());
      }
      // When stop comes back as 1 the pass is still completed with the old x, and the loop ends at
      // the stop test below.
      rc = pumpproject(s, own.lp, auxmap.data(), naux, mode, x.data(), r.data(), &rng, &stop, work);
      if (rc != 0) return rc;
      workadd(work, 4.0 * n * work->rate);
      if (n == 0 || integral()) {
        count = p;
        break;
      }
      double binviol = 0.0, intviol = 0.0;
      for (int32_t j = 0; j < n; ++j) {
        if (!mipisint(P, j)) continue;
        const double f = std::fabs(x[j] - nearest(x[j]));
        intviol += f;
        if (P.vtype[j] == 'B') binviol += f;
        // Once marked, a column stays out until the next snapshot, even if it returns to its old
        // value.
        if (std::fabs(x[j] - kept[j]) > INTTOL) kept[j] = MIP_INF;
      }
      if (intviol < bestviol) lastimp = p;
      // The second mode is never left again. Without any 'B' column binviol is 0 and it starts
      // after the first pass.
      if (mode == 1 && binviol < INTTOL) mode = 2;
      if (p % 10 == 0) {
        rc = pumpsubmip(node, kept.data(), p, &bestobj, work);
        if (rc != 0) return rc;
        // An objective from the sub-MIP ends the pump. x is not integral here, so the submission
        // after the loop does not run as well.
        if (bestobj < MIP_INF) {
          count = p;
          break;
        }
        // A new window starts: passes 11 to 20 are compared with the point of pass 10.
        std::copy(x.begin(), x.begin() + n, kept.begin());
      }
      const double b = std::min(intviol, bestviol);
      const double now = elapsed(work);
      // A line appears when a multiple of the interval was crossed: with an interval of 5, going
      // from 4.9 to 5.1 seconds prints and going from 5.1 to 9.9 does not.
      if (p == 1 || std::trunc(now / dint) != std::trunc(lastline / dint)) {
        logmsg(env, "Feasibility pump: pass %d, min int violation %.3f, total elapsed time %.0fs\n",
               p, b, now);
        lastline = now;
      }
      if (stop != 0 || mipcheckstop(s, work) != MIP_RUNNING) {
        count = p;
        break;
      }
      bestviol = b;
      // The last pass is one below the limit: with PumpPasses 50 the projection of pass 49 is the
      // final one and 50 is reported.
      if (p + 1 >= passes) {
        count = passes;
        break;
      }
    }
  }
  if (integral()) {
    // The integral point goes through the sub-MIP framework, which checks and submits it.
    rc = submipsolve(HEUR_FEASPUMP, node, nullptr, x.data(), x.data(), 1, MIP_INF, 1, nullptr,
                     &bestobj, nullptr, nullptr, nullptr, work);
    if (rc != 0) return rc;
  }
  if (bestobj < MIP_INF) {
    logmsg(env, "Feasibility pump: pass %d, found feasible solution\n", count);
  } else {
    logmsg(env, "Feasibility pump: no solution found in %d passes\n", count);
  }
  if (objout != nullptr) *objout = bestobj;
  return 0;
}

int heurfeaspumpentry(heurargs &args) {
  if (args.mode == HEURMODE_SLAM) {
    return heurslamrun(args.node, args.objout, args.work);
  }
  return heurfeaspumprun(args.node, args.ctx, args.objout, args.work);
}

}  // namespace zelvon
