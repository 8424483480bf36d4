// Cover cuts on aggregated rows found by a separation MIP.
#include "mip/separators/sepmip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/cutknapcover.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdladd.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Column classes of the separation model.
enum : int8_t {
  AT_LOWER = 1,    // binary at 0 in the LP point: fixed at its lower bound
  AT_UPPER = 2,    // binary at 1: fixed at its upper bound
  SWITCHED = 3,    // non-binary that a binary at 0 switches off: left out
  FRACTIONAL = 4,  // fractional binary: a cover candidate
  FREE = 5,        // non-binary without bounds
  BOXED = 6,       // non-binary with both bounds: shifted to its lower bound, with an upper row
  LOWERONLY = 7,   // non-binary with a lower bound only: shifted to it
  UPPERONLY = 8    // non-binary with an upper bound only: shifted to it
};

constexpr int64_t MAXNNZ = 2000000000;
constexpr double TINY = 1e-10;
// Switched columns: the implication bounds them above by less than TINY when the binary is 0,
// and their upper bound is at most SWITCHUB.
constexpr double SWITCHUB = 1e7;
// The separation model's violation row asks for at least this much.
constexpr double MINGAP = 0.001;
// A solution's objective (the cover's violation measure) must stay below this.
constexpr double OBJLIMIT = 0.999;
constexpr double MARK = 0.99;
constexpr double COVERGAP = 1e-4;
constexpr double CAPACITYSLACK = 9.999999999999999e-05;
constexpr double INNERTOL = 1e-8;
// Resumptions of the separation search at most (each harvests one more solution).
constexpr int32_t MAXROUNDS = 1000;

struct sepmipwork {
  const mipsearch *s;
  const mipprob &p;
  const double *lb;
  const double *ub;
  const double *x;
  std::vector<int8_t> cls;
  std::vector<int32_t> switchof;  // per column its switching binary, -1 none
  std::vector<int32_t> keptrow;   // kept rows in order
  std::vector<int32_t> boxed;     // class-6 columns in order
  std::vector<int32_t> frac;      // class-4 columns in order
  int32_t mk = 0, nb = 0, f = 0;
};

// The columns a binary at 0 switches off, from the search's implications.
void switches(sepmipwork &w) {
  const mipprob &p = w.p;
  w.switchof.assign(static_cast<size_t>(p.n), -1);
  const mipimpliclist *impl = w.s->impl;
  if (impl == nullptr) return;
  for (int32_t e = 0; e < impl->count; ++e) {
    const mipimplic &im = impl->list[e];
    const int32_t b = im.binary, j = im.col;
    if (im.value != 0 || im.sense != '<' || !(im.bound < TINY) || b < 0 || b >= p.n || j < 0 ||
        j >= p.n || p.vtype[j] == 'B' || p.vtype[b] != 'B' || w.switchof[j] >= 0) {
      continue;
    }
    if (w.x[b] < TINY && w.x[j] < TINY && std::fabs(w.lb[j]) <= TINY && w.ub[j] <= SWITCHUB) {
      w.switchof[j] = b;
    }
  }
}

void classify(sepmipwork &w, double inttol, double inf) {
  const mipprob &p = w.p;
  w.cls.assign(static_cast<size_t>(p.n), 0);
  for (int32_t j = 0; j < p.n; ++j) {
    int8_t c = 0;
    if (p.vtype[j] == 'B') {
      c = w.x[j] < inttol ? AT_LOWER : w.x[j] > 1.0 - inttol ? AT_UPPER : FRACTIONAL;
    } else if (w.switchof[j] >= 0) {
      c = SWITCHED;
    } else {
      const bool l = w.lb[j] > -inf, u = w.ub[j] < inf;
      c = l && u ? BOXED : l ? LOWERONLY : u ? UPPERONLY : FREE;
    }
    w.cls[j] = c;
    if (c == BOXED) w.boxed.push_back(j);
    if (c == FRACTIONAL) w.frac.push_back(j);
  }
  w.nb = static_cast<int32_t>(w.boxed.size());
  w.f = static_cast<int32_t>(w.frac.size());
}

bool kept(int8_t c) { return c >= FRACTIONAL; }

// The separation model "sepmip" (variables u, v, w, p, q, z1, z2, z3; rows per kept column, the
// violation row, seven rows per candidate).
int buildmodel(sepmipwork &w, ZLVenv *env, ZLVmodel **out) {
  const mipprob &p = w.p;
  std::vector<int32_t> rowpos(static_cast<size_t>(p.m), -1);
  for (int32_t i = 0; i < p.m; ++i) {
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) {
      if (kept(w.cls[p.rind[e]])) {
        rowpos[i] = static_cast<int32_t>(w.keptrow.size());
        w.keptrow.push_back(i);
        break;
      }
    }
  }
  w.mk = static_cast<int32_t>(w.keptrow.size());
  const int32_t mk = w.mk, nb = w.nb, f = w.f;
  const int32_t vofs = mk, wofs = mk + nb, pofs = wofs + f, qofs = pofs + f, z1 = qofs + f,
                z2 = z1 + f, z3 = z2 + f;
  const int32_t cols = mk + nb + 6 * f;
  std::vector<double> obj(static_cast<size_t>(cols), 0.0), lo(static_cast<size_t>(cols), 0.0),
      up(static_cast<size_t>(cols), 1.0);
  std::vector<char> type(static_cast<size_t>(cols), 'C');
  for (int32_t r = 0; r < mk; ++r) lo[r] = p.sense[w.keptrow[r]] == '=' ? -1.0 : 0.0;
  for (int32_t k = 0; k < f; ++k) {
    lo[wofs + k] = -ZLV_INFINITY;
    up[wofs + k] = ZLV_INFINITY;
    up[pofs + k] = ZLV_INFINITY;
    up[qofs + k] = ZLV_INFINITY;
    type[z1 + k] = type[z2 + k] = type[z3 + k] = 'B';
    obj[z1 + k] = 1.0 - w.x[w.frac[k]];
    obj[z3 + k] = w.x[w.frac[k]];
  }
  // The right-hand sides with the fixed and shifted columns at their bounds.
  std::vector<double> b(p.rhs, p.rhs + p.m);
  for (int32_t j = 0; j < p.n; ++j) {
    const int8_t c = w.cls[j];
    double at = 0.0;
    if (c == AT_LOWER || c == BOXED || c == LOWERONLY)
      at = w.lb[j];
    else if (c == AT_UPPER || c == UPPERONLY)
      at = w.ub[j];
    if (at == 0.0) continue;
    for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) b[p.cind[e]] -= p.cval[e] * at;
  }
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val, rhs;
  std::vector<char> sense;
  auto endrow = [&](char sn, double r) {
    sense.push_back(sn);
    rhs.push_back(r);
    beg.push_back(static_cast<int64_t>(ind.size()));
  };
  auto put = [&](int32_t c, double v) {
    ind.push_back(c);
    val.push_back(v);
  };
  beg.push_back(0);
  int32_t bx = 0, k = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    const int8_t c = w.cls[j];
    if (!kept(c)) continue;
    const double sign = c == FREE || c == BOXED || c == LOWERONLY ? -1.0 : 1.0;
    for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) {
      const int32_t r = rowpos[p.cind[e]];
      if (r >= 0) put(r, sign * p.cval[e]);
    }
    if (c == BOXED) put(vofs + bx++, 1.0);
    if (c == FRACTIONAL) put(wofs + k++, -1.0);
    endrow(c == FRACTIONAL || c == FREE ? '=' : '<', 0.0);
  }
  for (int32_t r = 0; r < mk; ++r) {
    if (std::fabs(b[w.keptrow[r]]) > TINY) put(r, b[w.keptrow[r]]);
  }
  for (int32_t t = 0; t < nb; ++t) put(vofs + t, w.ub[w.boxed[t]] - w.lb[w.boxed[t]]);
  for (int32_t t = 0; t < f; ++t) put(pofs + t, -1.0);
  for (int32_t t = 0; t < f; ++t) put(qofs + t, 1.0);
  endrow('<', -MINGAP);
  for (int32_t t = 0; t < f; ++t) {
    int32_t j = w.frac[t];
    double bigm = 1.0;
    for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) {
      if (rowpos[p.cind[e]] >= 0) bigm += std::fabs(p.cval[e]);
    }
    const int32_t W = wofs + t, P = pofs + t, Q = qofs + t, A = z1 + t, B = z2 + t, C = z3 + t;
    put(W, -1.0), put(P, 1.0), put(A, bigm), endrow('<', bigm);
    put(W, 1.0), put(P, -1.0), put(A, bigm), endrow('<', bigm);
    put(P, 1.0), put(A, -bigm), endrow('<', 0.0);
    put(W, 1.0), put(Q, 1.0), put(B, bigm), endrow('<', bigm);
    put(W, -1.0), put(Q, -1.0), put(B, bigm), endrow('<', bigm);
    put(Q, 1.0), put(B, -bigm), endrow('<', 0.0);
    put(W, -1.0), put(B, -bigm), put(C, -bigm), endrow('<', 0.0);
  }
  int rc = mdlnewwithvars(env, out, 0, "sepmip", cols, obj.data(), lo.data(), up.data(),
                          type.data(), nullptr);
  const int32_t rows = static_cast<int32_t>(rhs.size());
  if (rc == 0) {
    rc = mdladdconstrscore(*out, rows, static_cast<int64_t>(ind.size()), beg.data(), ind.data(),
                           val.data(), sense.data(), nullptr, rhs.data(), nullptr);
  }
  if (rc == 0) rc = mdlupdate(*out);
  return rc;
}

// The cut of one solution sol of the separation model: the aggregated row rebuilt over the
// search's rows and bounds, its binaries as a knapsack, and the knapsack's lifted cover cut.
int derive(const sepmipwork &w, ZLVenv *env, const std::vector<double> &sol, const double *key,
           int32_t *count, workctr *work) {
  mipsearch *s = const_cast<mipsearch *>(w.s);
  const mipprob &p = w.p;
  const int32_t mk = w.mk, nb = w.nb, f = w.f;
  const int32_t z1 = mk + nb + 3 * f, z3 = z1 + 2 * f;
  std::vector<double> agg(static_cast<size_t>(p.n), 0.0);
  double beta = 0.0;
  for (int32_t r = 0; r < mk; ++r) {
    const int32_t i = w.keptrow[r];
    const double u = sol[r];
    if (p.sense[i] == '=') {
      if (std::fabs(u) <= TINY) continue;
    } else {
      if (u < -TINY) return 0;
      // A '<' row enters with a positive multiplier only.
      if (!(u > 0.0)) continue;
    }
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) agg[p.rind[e]] += u * p.rval[e];
    beta += u * p.rhs[i];
  }
  for (int32_t t = 0; t < nb; ++t) {
    const double v = sol[mk + t];
    if (v < -TINY) return 0;
    if (v > 0.0) {
      agg[w.boxed[t]] += v;
      beta += v * w.ub[w.boxed[t]];
    }
  }
  for (int32_t j = 0; j < p.n; ++j) {
    if (w.cls[j] != SWITCHED) continue;
    if (agg[j] < -TINY) agg[w.switchof[j]] += agg[j] * w.ub[j];
    agg[j] = 0.0;
  }
  double cover = 0.0, side = 0.0;
  std::vector<int32_t> items;
  int32_t k = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    const int8_t c = w.cls[j];
    double &a = agg[j];
    if (std::fabs(a) < TINY) {
      a = 0.0;
      if (c == FRACTIONAL) ++k;
      continue;
    }
    switch (c) {
      case FREE:
        return 0;
      case UPPERONLY:
        if (a > TINY) return 0;
        beta -= a * w.ub[j];
        a = 0.0;
        break;
      case FRACTIONAL:
        if (sol[z1 + k] > MARK || sol[z3 + k] > MARK) cover += std::fabs(a);
        side += std::max(-a, 0.0);
        ++k;
        items.push_back(j);
        break;
      case AT_UPPER:
        side -= a;
        items.push_back(j);
        break;
      case AT_LOWER:
        items.push_back(j);
        break;
      default:  // SWITCHED, BOXED, LOWERONLY
        if (a < -TINY) return 0;
        beta -= a * w.lb[j];
        a = 0.0;
        break;
    }
  }
  workcharge(work, 4.0 * static_cast<double>(p.nnz) + 2.0 * p.n);
  if (!(cover >= beta + side + COVERGAP)) return 0;
  const int32_t nitems = static_cast<int32_t>(items.size());
  if (nitems == 0) return 0;
  double capacity = beta + CAPACITYSLACK;
  std::vector<double> weight(static_cast<size_t>(nitems)), xt(static_cast<size_t>(nitems)),
      tie(static_cast<size_t>(nitems), 0.0);
  std::vector<char> comp(static_cast<size_t>(nitems), 0);
  for (int32_t t = 0; t < nitems; ++t) {
    const int32_t j = items[t];
    if (agg[j] > 0.0) {
      weight[t] = agg[j];
      xt[t] = w.x[j];
    } else {
      comp[t] = 1;
      xt[t] = 1.0 - w.x[j];
      capacity -= agg[j];
      weight[t] = -agg[j];
    }
    if (key != nullptr) tie[t] = std::fabs(key[j]);
  }
  // A knapsack no binary point meets says nothing the search's own rows do not.
  if (capacity < 0.0) return 0;
  int32_t cnt = 0;
  double rhs = 0.0;
  std::vector<int32_t> ind(static_cast<size_t>(nitems));
  std::vector<double> val(static_cast<size_t>(nitems));
  cutknapcoverscratch sc;
  int rc =
      cutknapcover(env, p.n, nitems, items.data(), weight.data(), comp.data(), capacity, s->feastol,
                   s->inttol, xt.data(), tie.data(), &cnt, &rhs, ind.data(), val.data(), sc, work);
  if (rc != 0 || cnt == 0) return rc;
  int filed = 0;
  rc = cutaddpool(s, cnt, ind.data(), val.data(), '<', CUT_COVER, rhs, 0, &filed, work, 0, 0, 0, 0,
                  1);
  if (filed != 0) ++*count;
  return rc;
}

}  // namespace

int sepmip(mipnode *node, const double *x, int32_t *count, double weight, workctr *work) {
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  if (p.nnz > MAXNNZ || x == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  // The search's global bounds: the aggregated rows and their cuts hold in the whole tree.
  sepmipwork w{s, p, mipcurlb(s), mipcurub(s), x, {}, {}, {}, {}, {}};
  switches(w);
  classify(w, s->inttol, inf);
  workcharge(work, 3.0 * p.n);
  if (w.f == 0) return 0;
  int32_t keptcols = 0;
  for (int32_t j = 0; j < p.n; ++j) keptcols += kept(w.cls[j]) ? 1 : 0;
  // The kept rows are counted as the model is built; bound them by the rows first.
  const double limit = 0.3 * weight * (2.0 * p.m + p.n);
  if (2.0 * (keptcols + 7.0 * w.f + 1.0) + (w.nb + 6.0 * w.f) > limit) return 0;
  ZLVmodel *m = nullptr;
  int rc = buildmodel(w, env, &m);
  if (rc == 0 && 2.0 * (keptcols + 7.0 * w.f + 1.0) + (w.mk + w.nb + 6.0 * w.f) > limit) {
    mdlfree(&m);
    return 0;
  }
  if (rc != 0) {
    mdlfree(&m);
    return rc;
  }
  ZLVenv *se = m->env;
  envdropcallbacks(se);
  envfollowstop(se, env);
  submipenvinit(se, env, 0, work, static_cast<double>(env->par[P_SubMIPNodes].i),
                0.2 * mipsumtimer(s, -1, work), 1e100);
  se->par[P_Cutoff].d = 1e100;
  se->internaldbl = 1e100;
  se->par[P_MIPSepCuts].i = 0;
  se->par[P_FeasibilityTol].d = INNERTOL;
  se->par[P_OptimalityTol].d = INNERTOL;
  se->par[P_IterationLimit].d = 0.2 * mipitercount(s);
  if (node->data->isroot != 0 && mipinparallel(s) == 0) rc = envrelaycallback(s->model, m);
  const double *key = node->data->lp != nullptr ? node->data->lp->rc : nullptr;
  double budget = static_cast<double>(se->par[P_SubMIPNodes].i);
  int32_t solutions = 1;
  const int32_t cols = w.mk + w.nb + 6 * w.f;
  std::vector<double> sol(static_cast<size_t>(cols));
  // Solutions are harvested one at a time: the solution limit rises by one per resumption.
  auto solve = [&]() {
    se->par[P_SolutionLimit].i = solutions++;
    return optsolve(m, work);
  };
  if (rc == 0) rc = solve();
  bool found = false;
  for (int32_t round = 0; rc == 0 && round < MAXROUNDS; ++round) {
    int status = 0;
    double obj = 0.0, nodes = 0.0;
    rc = ZLVgetintattr(m, "Status", &status);
    if (rc != 0) break;
    if (status != ZLV_OPTIMAL && status != ZLV_NODE_LIMIT && status != ZLV_SOLUTION_LIMIT) break;
    if (found && status != ZLV_SOLUTION_LIMIT) break;
    rc = ZLVgetdblattr(m, "ObjVal", &obj);
    if (rc == 0) rc = ZLVgetdblattr(m, "NodeCount", &nodes);
    if (rc != 0) break;
    if (!found) {
      if (obj > OBJLIMIT && status != ZLV_SOLUTION_LIMIT) break;
      if (obj >= OBJLIMIT) {
        if (nodes >= budget) break;
        budget -= nodes;
        rc = solve();
        continue;
      }
    }
    found = true;
    rc = ZLVgetdblattrarray(m, "X", 0, cols, sol.data());
    if (rc == 0) rc = derive(w, env, sol, key, count, work);
    if (rc != 0 || nodes >= budget) break;
    budget -= nodes;
    rc = solve();
  }
  mdlfree(&m);
  return rc;
}

}  // namespace zelvon
