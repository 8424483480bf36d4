// Infeasibility improvement on one infeasible point per worker.
#include "mip/heuristics/heurinfimprove.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurimprove.h"
#include "mip/heuristics/heurrepair.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/norel/heurboxsubmip.h"
#include "mip/heuristics/norel/heurpointviol.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double MAXFRAC = 0.9;    // the fix fraction never rises above
constexpr double MINFRAC = 1e-6;   // nor falls below
constexpr int32_t MINFIXED = 10;   // columns fixed at least (when the list has them)
constexpr double GAINTOL = 1e-6;   // a sub-model solution must lower the violation by more
constexpr double BIGSTART = 1e10;  // start values beyond this magnitude are left undefined
constexpr int32_t REPAIRITERS = 300;

// The units are raw entry counts; the rate is applied here, so callers pass counts such as 2.0 * n
// and never a scaled amount.
void charge(workctr *work, double units) { workadd(work, units * work->rate); }

// A solve that ran to its end shrinks the fraction, which frees more columns next time; one that
// hit a limit raises it, which makes the next sub-model smaller. Infeasibility shrinks it more
// than an optimal or cut-off end.
double statusfactor(int status) {
  switch (status) {
    case ZLV_OPTIMAL:
    case ZLV_CUTOFF:
      return 0.95;
    case ZLV_INFEASIBLE:
      return 0.9;
    case ZLV_NODE_LIMIT:
    case ZLV_TIME_LIMIT:
    case ZLV_WORK_LIMIT:
      return 1.02;
    default:
      return 1.0;
  }
}

}  // namespace

double heurinfnextfrac(double fraction, int status) {
  const double f = fraction * statusfactor(status);
  return f < MAXFRAC ? std::max(f, MINFRAC) : MAXFRAC;
}

// The cap by length is applied last because the caller indexes the list with this count. At
// fraction 0.5 a list of 100 gives 50, a list of 12 gives 6 raised to 10, a list of 4 gives 4 and
// an empty list gives 0.
int32_t heurinffixcount(double fraction, int32_t length) {
  const double k = std::min(std::max(fraction * length, static_cast<double>(MINFIXED)),
                            static_cast<double>(length));
  return static_cast<int32_t>(std::floor(k));
}

// The violation goes back to MIP_INF together with the point, so the two stay a pair. The worker's
// inffrac is left alone and carries over to the next point.
void heurinffree(ZLVenv *env, mipworker *worker) {
  envfree(env, worker->infpoint);
  worker->infpoint = nullptr;
  worker->infviol = MIP_INF;
}

// The random state depends only on the seed parameter and the worker index, so a worker starts
// from the same state at each preparation while different workers get different ones.
int heurinfprep(mipworker *worker, workctr *work) {
  mipsearch *s = worker->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  uint64_t rng = static_cast<uint64_t>(env->par[P_Seed].i) +
                 20061127ull * static_cast<uint64_t>(worker->index);
  // Freeing first means that the early return below and a failed allocation both leave the worker
  // without a point, not with an outdated one.
  heurinffree(env, worker);
  // This returns 0 with no point set, so success alone does not promise a point; heurinfimprove
  // checks the pointer again.
  if (modelisqcp(s->model) != 0 && s->model->data->numbilinear == 0) return 0;
  double *x =
      static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  const nodelpinfo *rootlp =
      s->root != nullptr && s->root->data != nullptr ? s->root->data->lp : nullptr;
  // The guide's length must match because the copy reads n entries from it.
  if (mipguideholds(s->guide) && s->guide.n == n) {
    std::copy(s->guide.x, s->guide.x + n, x);
    charge(work, n);
  } else if (rootlp != nullptr && rootlp->x != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      const double v = rootlp->x[j];
      // Halves round upwards: 2.5 becomes 3 and -2.5 becomes -2. Continuous columns keep the LP
      // value.
      x[j] = mipisint(p, j) ? std::floor(v + 0.5) : v;
    }
    charge(work, 2.0 * n);
  } else {
    for (int32_t j = 0; j < n; ++j) {
      if (lb[j] <= 1e-10 && ub[j] >= -1e-10) {
        x[j] = 0.0;
      } else {
        // Zero lies outside the bounds here, so the bound of smaller magnitude is taken: [3, 8]
        // gives 3 and [-8, -3] gives -3. An infinite bound on the far side is therefore not
        // picked.
        x[j] = std::fabs(ub[j]) >= std::fabs(lb[j]) ? lb[j] : ub[j];
      }
    }
    charge(work, 3.0 * n);
  }
  // The worker owns the array from here on, so the error returns below do not leak it. If the
  // repair fails, infviol still holds the MIP_INF set by heurinffree.
  worker->infpoint = x;
  int rc = heurrepair(env, p, &rng, x, p.vtype, lb, ub, MIP_INF, nullptr, nullptr, REPAIRITERS,
                      nullptr, work);
  if (rc != 0) return rc;
  double v = MIP_INF;
  rc = heurpointviol(s->model, nullptr, x, &v);
  worker->infviol = v;
  return rc;
}

int heurinfimprove(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work,
                   double budget) {
  *objout = MIP_INF;
  mipsearch *s = worker->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  if (worker->infpoint == nullptr) {
    const int rc = heurinfprep(worker, work);
    if (rc != 0) return rc;
    if (worker->infpoint == nullptr) return 0;
  }
  // The elastic sub-model reads the model's row-wise copy; building it here would write the
  // shared model, which a worker of a parallel round must not do.
  if (s->model->data->numconstrs > 0 && s->model->data->rowbeg == nullptr &&
      mipinparallel(s->main) != 0) {
    return 0;
  }
  // This is the worker's own array, not a copy: writing x changes the kept point, and x dangles
  // once heurinffree has run.
  double *x = worker->infpoint;
  std::vector<int32_t> list(static_cast<size_t>(n)), map(static_cast<size_t>(n));
  // The fixings go into local copies, so the search's current bounds stay untouched.
  std::vector<double> lb(mipcurlb(s), mipcurlb(s) + n), ub(mipcurub(s), mipcurub(s) + n);
  const int type = rngint(rng) % 6;
  int32_t len = 0;
  int rc = heurlinesearch(env, node, x, rng, type, &len, list.data(), work);
  if (rc != 0) return rc;
  // The leading entries of the list are fixed, so the constraints walked first lose their free
  // columns first and the tail of the list stays open.
  const int32_t k = heurinffixcount(worker->inffrac, len);
  for (int32_t t = 0; t < k; ++t) {
    const int32_t j = list[t];
    lb[j] = ub[j] = x[j];
  }
  charge(work, 2.0 * n + k);
  ZLVmodel *sub = nullptr;
  int32_t nmapped = 0;
  rc = heurboxsubmip(s->model, p.vtype, x, &sub, &nmapped, map.data(), lb.data(), ub.data(), work);
  // Without a sub-model nothing was solved, so the call ends here and leaves the fraction
  // unchanged.
  if (rc != 0 || sub == nullptr) {
    if (sub != nullptr) mdlfree(&sub);
    return rc;
  }
  ZLVenv *se = sub->env;
  envdropcallbacks(se);
  envfollowstop(se, env);
  // The point's violation serves as the cutoff because the sub-model's objective measures
  // violation in the same terms.
  submipenvinit(se, env, 1, work, static_cast<double>(env->par[P_SubMIPNodes].i), budget,
                worker->infviol);
  int nsub = 0;
  rc = ZLVgetintattr(sub, "NumVars", &nsub);
  // Every entry begins as undefined, so a sub-model column with no counterpart in the search, or
  // with a huge value, gets no start value.
  std::vector<double> start(static_cast<size_t>(std::max(nsub, 1)), MIP_UNDEF);
  for (int32_t j = 0; j < n; ++j) {
    if (map[j] >= 0 && std::fabs(x[j]) <= BIGSTART) start[map[j]] = x[j];
  }
  if (rc == 0 && nsub > 0) rc = ZLVsetdblattrarray(sub, "Start", 0, nsub, start.data());
  // From here on errors are carried in rc instead of returned, so that every path reaches mdlfree
  // at the end.
  if (rc == 0) rc = optsolve(sub, work);
  int status = 0, count = 0;
  if (rc == 0) rc = ZLVgetintattr(sub, "Status", &status);
  if (rc == 0) rc = ZLVgetintattr(sub, "SolCount", &count);
  double objval = MIP_INF;
  if (rc == 0 && count > 0) rc = ZLVgetdblattr(sub, "ObjVal", &objval);
  // With a violation of 2.5, an objective of 2.4999995 is ignored and 2.4 replaces the point.
  // Without a solution objval is still MIP_INF.
  if (rc == 0 && count > 0 && objval < worker->infviol - GAINTOL) {
    std::vector<double> sx(static_cast<size_t>(std::max(nsub, 1)));
    rc = ZLVgetdblattrarray(sub, "X", 0, nsub, sx.data());
    if (rc == 0) {
      // A column without a place in the sub-model takes its lower bound, which for a column fixed
      // above is the value it already had.
      for (int32_t j = 0; j < n; ++j) x[j] = map[j] >= 0 ? sx[map[j]] : lb[j];
      worker->infviol = objval;
      charge(work, 2.0 * n);
      double vio = 0.0, intvio = 0.0;
      // The elastic objective is not taken as proof of feasibility: the point is measured again on
      // the search's model, with separate tolerances for constraints and integrality.
      rc = statsolvio(s->model, x, 1, &vio, &intvio, 0);
      if (rc == 0 && vio < env->par[P_FeasibilityTol].d && intvio < env->par[P_IntFeasTol].d) {
        double obj = MIP_INF;
        rc = statobjvalacc(s->model, x, &obj);
        int improved = 0;
        if (rc == 0) rc = solsubmit(s, node, x, HEUR_INFIMPROVE, &improved, work);
        if (rc == 0) {
          *objout = obj;
          // After a submission without error the point has served its purpose, whatever improved
          // says; the next call prepares a new one.
          heurinffree(env, worker);
        }
      }
    }
  }
  // The fraction adapts after every solve without error, also when no better point came out of it.
  if (rc == 0) worker->inffrac = heurinfnextfrac(worker->inffrac, status);
  mdlfree(&sub);
  return rc;
}

// Without a caller's random state each call starts from state 0. The local obj stands in for a
// missing objout because heurinfimprove writes through that pointer unconditionally.
int heurinfimproveentry(heurargs &args) {
  if (args.worker == nullptr) return 0;
  uint64_t own = 0;
  uint64_t *rng = args.rng != nullptr ? args.rng : &own;
  double obj = MIP_INF;
  double *out = args.objout != nullptr ? args.objout : &obj;
  return heurinfimprove(args.node, args.worker, rng, out, args.work, args.budget);
}

}  // namespace zelvon
