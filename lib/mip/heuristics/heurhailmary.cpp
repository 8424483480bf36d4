// The hail-mary heuristic.
#include "mip/heuristics/heurhailmary.h"
#include "mip/heuristics/heurrepair.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdlrec.h"
#include "presolve/driver/predriver.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t HAILMARYID = 22;

// What the call owns: the private copy of the search's model (with the reduced model and the
// transform its presolve leaves in it), the LP over the reduced model and the reduced model's
// problem arrays.
struct hailrecs {
  ZLVmodel *copy = nullptr;
  ZLVmodel *lp = nullptr;
  mipprob red{};
  ZLVenv *redenv = nullptr;  // the environment the problem arrays were allocated through
  ~hailrecs() {
    if (redenv != nullptr) mipprobfree(redenv, &red);
    mdlfree(&lp);
    if (copy != nullptr) pretransfree(copy->env, &copy->pretrans);
    mdlfree(&copy);
  }
};

}  // namespace

double heurhailmarystart(int32_t round, double lb, double ub) {
  if (round == 0) return lb <= 0.0 && 0.0 <= ub ? 0.0 : lb > 0.0 ? lb : ub;
  if (round == 1) return lb > -2e9 ? lb : ub < 2e9 ? ub : 0.0;
  return ub < 2e9 ? ub : lb > -2e9 ? lb : 0.0;
}

int32_t heurhailmaryiters(double heuristics) {
  return std::max(4, static_cast<int32_t>(std::trunc(40.0 * heuristics)));
}

int32_t heurhailmarygrow(double heuristics, int32_t q, int32_t q0, int32_t v) {
  if (!(heuristics > 0.05)) return q;
  if (v <= 3) return std::max(q, 8 * q0);
  if (v <= 5) return std::max(q, 5 * q0);
  if (v <= 10) return std::max(q, 3 * q0);
  return q;
}

int heurhailmary(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work) {
  if (objout != nullptr) *objout = 1e100;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &P = s->prob;
  if (P.nsos > 0 || modelhasqcornl(s->model) != 0) return 0;
  // The private copy maps back to the model's columns, which must be the search's.
  if (s->model->data->numvars != P.n) return 0;
  const int32_t n = P.n;
  const double W = 10000.0 * (static_cast<double>(P.m) + n) + mipsumtimer(s, -1, work);
  hailrecs own;
  // The second presolve runs on a private copy: the search's model and environment are shared
  // with the other workers and stay as they are.
  int rc = dercopy(s->model, nullptr, &own.copy);
  if (rc != 0) return rc;
  ZLVmodel *copy = own.copy;
  {
    ZLVenv *ce = copy->env;
    envdropcallbacks(ce);
    ce->submiplevel = 2;
    ce->par[P_OutputFlag].i = -1;
    const std::vector<double> zeros(static_cast<size_t>(std::max(n, 1)), 0.0);
    if (n > 0) rc = ZLVsetdblattrarray(copy, "Obj", 0, n, zeros.data());
    if (rc == 0) rc = ZLVupdatemodel(copy);
    if (rc != 0) return rc;
    int status = 0;
    rc = prepresolve(copy, 0, nullptr, work, &status);
    if (rc != 0) return rc;
    if (status != 0 || copy->pretrans == nullptr) return 0;
  }
  std::vector<double> xp(static_cast<size_t>(std::max(n, 1)), 0.0);
  if (copy->presolved == nullptr) {
    // Presolve determined every column: its point goes to the search as it is.
    rc = preuncrushx(env, copy->pretrans, nullptr, xp.data(), n);
    if (rc != 0) return rc;
    return heursubmitpoint(s, node, worker, xp.data(), mipprobobj(P, xp.data()), objout, work);
  }
  ZLVmodel *R = copy->presolved;
  rc = mipprobbuild(R, &own.red);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  if (rc != 0) return 0;  // structure the repair does not handle
  own.redenv = R->env;
  const mipprob &red = own.red;
  const int32_t nr = red.n;
  rc = dercopyrelaxnoobj(R, &own.lp);
  if (rc != 0) return rc;
  ZLVmodel *L = own.lp;
  {
    ZLVenv *le = ZLVgetenv(L);
    envdropcallbacks(le);
    rc = ZLVsetintparam(le, "OutputFlag", 0);
    if (rc == 0) rc = ZLVsetdblparam(le, "IterationLimit", 500);
    if (rc == 0) rc = ZLVsetintparam(le, "Method", 0);
    if (rc == 0) rc = ZLVsetintparam(le, "Threads", 1);
    if (rc == 0) rc = ZLVsetintparam(le, "Presolve", 0);
    if (rc == 0) rc = ZLVsetdblparam(le, "Cutoff", 1e100);
    if (rc == 0) rc = ZLVsetintattr(L, "ModelSense", 1);
    if (rc != 0) return rc;
    le->par[P_ZELV_PAR_DUMP].i = 0;
  }
  const double *lb = red.lb, *ub = red.ub;
  std::vector<double> x(static_cast<size_t>(std::max(nr, 1))), b(x.size()), c(x.size(), 0.0);
  const double H = env->par[P_Heuristics].d;
  const int32_t Q0 = heurhailmaryiters(H);
  bool found = false;
  for (int32_t round = 0; round < 3 && !found; ++round) {
    for (int32_t j = 0; j < nr; ++j) x[j] = heurhailmarystart(round, lb[j], ub[j]);
    int32_t Q = Q0;
    for (int32_t i = 0; i < Q; ++i) {
      if (nr > 0) {
        std::fill(c.begin(), c.end(), 0.0);
        rc = ZLVsetdblattrarray(L, "Obj", 0, nr, c.data());
        if (rc != 0) return rc;
      }
      int32_t v = 0;
      rc = heurrepair(env, red, rng, x.data(), red.vtype, red.lb, red.ub, 1e100, b.data(), &v, 110,
                      nullptr, work);
      if (rc != 0) return rc;
      Q = heurhailmarygrow(H, Q, Q0, v);
      if (limitcheck(env, work) != 0) return 0;
      if (v == 0) {
        found = true;
        break;
      }
      // The LP pushes every integer column towards the bound nearer to the repaired point.
      for (int32_t j = 0; j < nr; ++j) {
        if (!mipisint(red, j)) continue;
        const double U = rngdbl(rng);
        c[j] = b[j] - lb[j] < ub[j] - b[j] ? 1.0 + 0.001 * U : -1.0 - 0.001 * U;
      }
      rc = ZLVsetdblattrarray(L, "Obj", 0, nr, c.data());
      if (rc == 0) rc = optsolve(L, work);
      if (rc == 0) rc = ZLVgetdblattrarray(L, "X", 0, nr, x.data());
      if (rc != 0) return rc;
      for (int32_t j = 0; j < nr; ++j) {
        if (mipisint(red, j)) x[j] = std::floor(x[j] + 0.5);
        x[j] = std::max(lb[j], std::min(ub[j], x[j]));
      }
      if (limitcheck(env, work) != 0) return 0;
    }
  }
  if (!found) return 0;
  // The repaired point in the search's columns: its integer columns fixed, the rest to the
  // sub-MIP.
  rc = preuncrushx(env, copy->pretrans, b.data(), xp.data(), n);
  if (rc != 0) return rc;
  std::vector<double> sublb(P.lb, P.lb + n), subub(P.ub, P.ub + n);
  for (int32_t j = 0; j < n; ++j) {
    if (!mipisint(P, j) || !(std::fabs(xp[j]) < 1e100)) continue;
    const double v = std::max(sublb[j], std::min(subub[j], std::floor(xp[j] + 0.5)));
    sublb[j] = subub[j] = v;
  }
  return submipsolve(HAILMARYID, node, worker, sublb.data(), subub.data(), 1, W, 1, nullptr, objout,
                     nullptr, nullptr, nullptr, work);
}

int heurhailmaryentry(heurargs &args) {
  uint64_t own = 0;
  return heurhailmary(args.node, args.worker, args.rng != nullptr ? args.rng : &own, args.objout,
                      args.work);
}

}  // namespace zelvon
