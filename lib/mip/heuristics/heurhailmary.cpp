// The hail-mary heuristic.
#include "mip/heuristics/heurhailmary.h"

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

// PRIVATE STAND-IN for the shared point repair heurrepair, which is being built elsewhere; the
// hail-mary calls this one until it lands. Moves one column at a time to repair a violated row
// of p (rows as activity <= rhs or = rhs) without raising the weighted violation elsewhere; rows
// still violated after an iteration weigh twice as much in the next. x is the point (in/out),
// best (may be x) receives the point of lowest violation count met, *count that count (the
// violated rows, plus 1 for an objective above cutoff). An integer column's move is rounded
// away from zero and kept within its bounds. Stops after itlimit iterations, at a feasible
// point or when the environment's limits are reached.
void repairpoint(ZLVenv *env, const mipprob &p, uint64_t *rng, double *x, double cutoff,
                 double *best, int32_t *count, int32_t itlimit, workctr *work) {
  const int32_t n = p.n, m = p.m;
  const double rate = work->rate;
  std::vector<double> slack(static_cast<size_t>(m)), weight(static_cast<size_t>(m), 1.0);
  std::vector<int32_t> listed(static_cast<size_t>(m), -1), tried(static_cast<size_t>(n), -1);
  double objw = 1.0;
  auto isviol = [&](int32_t i, double sl) {
    return sl < -1e-6 || (p.sense[i] == '=' && sl > 1e-6);
  };
  auto objective = [&]() {
    double v = 0.0;
    for (int32_t j = 0; j < n; ++j) v += p.obj[j] * x[j];
    return v;
  };
  for (int32_t i = 0; i < m; ++i) slack[i] = p.rhs[i] - mipprobrowact(p, i, x);
  double obj = objective();
  auto recount = [&]() {
    int32_t c = obj > cutoff ? 1 : 0;
    for (int32_t i = 0; i < m; ++i) c += isviol(i, slack[i]) ? 1 : 0;
    return c;
  };
  workadd(work, (4.0 * m + static_cast<double>(p.nnz) + 2.0 * n) * rate);
  int32_t cur = recount();
  int32_t bestcount = cur;
  const bool keepbest = best != nullptr && best != x;
  if (keepbest) std::copy(x, x + n, best);
  std::vector<double> startpt;
  std::vector<std::pair<int32_t, double>> moves;
  std::vector<int32_t> list, cands;
  double lastcheck = work->work;
  // The step that moves column j (coefficient a in row r) to make the row hold, clipped to the
  // column's bounds; an integer column's step is rounded away from zero and kept in bounds.
  auto stepfor = [&](int32_t r, int32_t j, double a, bool bigclip) {
    double step = slack[r] / a;
    step = std::min(step, p.ub[j] - x[j]);
    step = std::max(step, p.lb[j] - x[j]);
    if (mipisint(p, j)) {
      step = step > 0.0 ? std::ceil(step - 1e-6) : std::floor(step + 1e-6);
      step = std::min(step, std::floor(p.ub[j] + 1e-9) - x[j]);
      step = std::max(step, std::ceil(p.lb[j] - 1e-9) - x[j]);
      if (bigclip) step = std::max(-2e9 - x[j], std::min(2e9 - x[j], step));
    }
    return step;
  };
  // The change of the violation count and of the weighted violation by x_j += step.
  auto delta = [&](int32_t j, double step, int32_t *dc, double *dw) {
    *dc = 0;
    *dw = 0.0;
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
      const int32_t i = p.cind[k];
      if (isviol(i, slack[i])) {
        *dc -= 1;
        *dw -= std::fabs(slack[i]) * weight[i];
      }
      const double ns = slack[i] - p.cval[k] * step;
      if (isviol(i, ns)) {
        *dc += 1;
        *dw += std::fabs(ns) * weight[i];
      }
    }
    if (obj > cutoff) {
      *dc -= 1;
      *dw += (cutoff - obj) * objw;
    }
    const double no = obj + p.obj[j] * step;
    if (no > cutoff) {
      *dc += 1;
      *dw += (no - cutoff) * objw;
    }
    workadd(work, 4.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]) * rate);
  };
  int32_t running = cur;
  int32_t bestpos = -1;
  bool lowered = false;
  int32_t it = 0;
  auto apply = [&](int32_t j, double step, int32_t dc) {
    x[j] += step;
    obj += p.obj[j] * step;
    moves.push_back({j, step});
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
      const int32_t i = p.cind[k];
      slack[i] -= p.cval[k] * step;
      if (isviol(i, slack[i]) && listed[i] != it) {
        listed[i] = it;
        list.push_back(i);
      }
    }
    workadd(work, 5.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]) * rate);
    running += dc;
    if (running < bestcount) {
      bestcount = running;
      bestpos = static_cast<int32_t>(moves.size());
      lowered = true;
    }
  };
  for (it = 0; it < itlimit; ++it) {
    if (keepbest) startpt.assign(x, x + n);
    moves.clear();
    list.clear();
    bestpos = -1;
    lowered = false;
    running = cur;
    for (int32_t i = 0; i < m; ++i) {
      if (isviol(i, slack[i])) {
        listed[i] = it;
        list.push_back(i);
      }
    }
    workadd(work, 4.0 * m * rate);
    bool limithit = false;
    for (size_t q = 0; q < list.size() && !limithit; ++q) {
      const int32_t r = list[q];
      if (!isviol(r, slack[r])) continue;
      cands.clear();
      for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) {
        const int32_t j = p.rind[k];
        if (tried[j] == it || p.rval[k] == 0.0) continue;
        if (std::fabs(stepfor(r, j, p.rval[k], false)) < 1e-5) continue;
        cands.push_back(static_cast<int32_t>(k - p.rbeg[r]));
      }
      workadd(work, 8.0 * static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]) * rate);
      if (rng != nullptr && cands.size() >= 2) {
        for (size_t k = cands.size(); k >= 2; --k) {
          std::swap(cands[k - 1], cands[static_cast<size_t>(rngint(rng)) % k]);
        }
      }
      for (const int32_t pos : cands) {
        if (!isviol(r, slack[r])) break;
        const int64_t k = p.rbeg[r] + pos;
        const int32_t j = p.rind[k];
        const double step = stepfor(r, j, p.rval[k], true);
        if (std::fabs(step) < 1e-5) continue;
        int32_t dc = 0;
        double dw = 0.0;
        delta(j, step, &dc, &dw);
        tried[j] = it;
        if (dc < 0 || ((dc == 0 || it % 3 == 2) && dw < 0.0)) apply(j, step, dc);
      }
      if (work->work - lastcheck > 1e7) {
        lastcheck = work->work;
        if (limitcheck(env, work) != 0) limithit = true;
      }
    }
    // Nothing moved and the objective is above the cutoff: columns in turn towards it.
    if (moves.empty() && !limithit && obj > cutoff && n > 0) {
      const int32_t first = rng != nullptr ? rngint(rng) % n : 0;
      for (int32_t t = 0; t < n && obj > cutoff; ++t) {
        const int32_t j = (first + t) % n;
        double step = p.obj[j] != 0.0 ? (cutoff - obj) / p.obj[j] : (cutoff - obj) * 1e13;
        step = std::max(p.lb[j] - x[j], std::min(p.ub[j] - x[j], step));
        if (mipisint(p, j)) {
          step = step > 0.0 ? std::ceil(step - 1e-6) : std::floor(step + 1e-6);
          step = std::min(step, std::floor(p.ub[j] + 1e-9) - x[j]);
          step = std::max(step, std::ceil(p.lb[j] - 1e-9) - x[j]);
          step = std::max(-2e9 - x[j], std::min(2e9 - x[j], step));
        }
        if (std::fabs(step) < 1e-5) continue;
        int32_t dc = 0;
        double dw = 0.0;
        delta(j, step, &dc, &dw);
        if (dc < 0 || ((dc == 0 || it % 3 == 2) && dw < 0.0)) apply(j, step, dc);
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      if (isviol(i, slack[i])) weight[i] *= 2.0;
    }
    obj = objective();
    cur = recount();
    workadd(work, (3.0 * m + n) * rate);
    if (cur == 0) {
      bestcount = 0;
      if (keepbest) std::copy(x, x + n, best);
      break;
    }
    if (lowered && keepbest) {
      std::copy(startpt.begin(), startpt.end(), best);
      for (int32_t q = 0; q < bestpos; ++q) best[moves[q].first] += moves[q].second;
    }
    if (obj > cutoff) objw *= 2.0;
    if (limithit) break;
  }
  if (count != nullptr) *count = bestcount;
}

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
      repairpoint(env, red, rng, x.data(), 1e100, b.data(), &v, 110, work);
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
