// Cut harvesting from inner MIPs: the reduced-cost form of the node's problem and the node's LP
// restricted to its binding rows.
#include "mip/separators/sepsubmip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "presolve/transform/pretrans.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Inner cuts the node's LP point violates by less than this are not taken over.
constexpr double MINVIOL = 0.01;
// Rows whose dual is this small count as non-binding; slack columns need a larger price.
constexpr double ZERODUAL = 1e-10;
constexpr double SLACKPRICE = 1e-6;
// Mapped coefficients below this magnitude are dropped.
constexpr double MAPZERO = 1e-10;
// The work allowance of the inner MIPs: a share of the search's total work plus a constant.
constexpr double CANDSHARE = 0.01;
constexpr double RELAXSHARE = 0.1;
constexpr double ALLOWANCE = 1e8;

// The inner model's own search when it searched the inner model's columns one for one (the
// presolved model keeps every column in place and no reduction record stands between them), so
// that its cuts read as cuts over the inner model's columns; NULL otherwise.
const mipsearch *innersearch(const ZLVmodel *inner) {
  const ZLVmodel *pre = inner->presolved;
  if (pre == nullptr || pre == inner || pre->search == nullptr || pre->data == nullptr) {
    return nullptr;
  }
  const int32_t n = inner->data->numvars;
  const mipsearch *is = pre->search;
  if (pre->data->numvars != n || is->prob.n != n || is->pool == nullptr) return nullptr;
  const pretrans *t = inner->pretrans;
  if (t != nullptr) {
    if (t->records != nullptr || t->precols != n || t->colmap == nullptr) return nullptr;
    for (int32_t j = 0; j < n; ++j) {
      if (t->colmap[j] != j) return nullptr;
    }
  }
  return is;
}

// Solves the inner model under its environment, with the callbacks of the user left out.
int innersolve(mipsearch *s, mipnode *node, ZLVmodel *inner, workctr *work) {
  ZLVenv *se = inner->env;
  envdropcallbacks(se);
  envfollowstop(se, mipenv(s));
  // Polling of the user's callback reaches the inner solve at the root, where no other thread
  // runs nodes.
  if (node->data->isroot != 0 && mipinparallel(s) == 0) {
    const int rc = envrelaycallback(s->model, inner);
    if (rc != 0) return rc;
  }
  return optsolve(inner, work);
}

// A bound of the search as a model bound (infinite from ZELV_PAR_INFBOUND on).
double modelbound(double v, double inf) {
  if (v >= inf) return ZLV_INFINITY;
  if (v <= -inf) return -ZLV_INFINITY;
  return v;
}

// The largest rank among the search's LP cuts, 0 when there are none.
int32_t lpcutrank(const mipsearch *s) {
  int32_t rank = 0;
  const cutpool *pool = s->pool;
  if (pool == nullptr) return 0;
  for (int32_t k = 0; k < pool->active.count; ++k)
    rank = std::max(rank, pool->active.cuts[k]->rank);
  return rank;
}

// The partial sums of the objective constant never round upward: an inexact step moves its
// result one unit of the last place down.
double subtractdown(double sum, double term) {
  const double t = sum - term;
  // Error-free difference: t + e == sum - term exactly.
  const double v = t - sum;
  const double e = (sum - (t - v)) + (-term - v);
  if (e == 0.0) return t;
  return t >= 0.0 ? t * 0.9999999999999998 : t * 1.0000000000000002;
}

}  // namespace

uint32_t sepsubmipseedshift(int32_t rootpasses, int32_t brcol, int32_t depth) {
  const uint32_t a = 19750807u * (static_cast<uint32_t>(rootpasses) + 1u);
  const uint32_t b = 1928u * static_cast<uint32_t>(brcol);
  const uint32_t c = 92371821u * static_cast<uint32_t>(depth);
  return a + b + c;
}

int sepsubmipsettings(ZLVenv *sub, const ZLVenv *parent, int32_t which, uint32_t shift,
                      const workctr *work, double allowance) {
  sub->par[P_OutputFlag].i = -1;
  const int rc = submipresetlims(sub);
  if (rc != 0) return rc;
  const bool cand = which == SUBMIPCUT_CAND;
  sub->submiplevel = cand ? std::max(parent->submiplevel, 1) : 1;
  sub->par[P_Presolve].i = 0;
  sub->par[P_DualReductions].i = 0;
  sub->par[P_Heuristics].d = 0.0;
  sub->par[P_CutPasses].i = 3;
  sub->par[P_NodeLimit].d = 1.0;
  sub->par[P_VarBranch].i = 1;
  sub->par[P_DegenMoves].i = 0;
  sub->par[P_ZELV_PAR_MIPLIM].d = 1e100;
  sub->par[P_ZELV_PAR_WIDESPLITCUTS].i = 0;
  sub->par[P_Cutoff].d = 1e100;
  sub->internaldbl = 1e100;
  sub->par[P_Threads].i = 1;
  sub->par[P_LazyConstraints].i = 0;
  sub->par[P_LiftProjectCuts].i = 0;
  sub->par[P_ZELV_PAR_NOSOLCUTOFF].i = 1;
  if (cand) {
    sub->par[P_Cuts].i = 3;
    sub->par[P_SubMIPCuts].i = 0;
    sub->par[P_ZELV_PAR_CUTBASIS].i = 1;
    sub->par[P_ZELV_PAR_NODEPRE].i = 0;
    sub->par[P_MIPSepCuts].i = 0;
    sub->par[P_ZELV_PAR_DUMP].i = 0;
    sub->par[P_BestObjStop].d = -1e100;
    sub->par[P_BestBdStop].d = 1e100;
  } else {
    sub->par[P_GomoryPasses].i = 0;
  }
  const uint32_t base = static_cast<uint32_t>(cand ? parent->par[P_Seed].i : sub->par[P_Seed].i);
  // The seed stays within its parameter range.
  sub->par[P_Seed].i = static_cast<int32_t>((base + shift) % 2000000001u);
  vtimelimitclamp(sub, work, allowance);
  return 0;
}

int sepsubmipcand(mipnode *node, int32_t *count, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const nodelpinfo *info = d->lp;
  if (p.nint == 0 || info == nullptr || info->x == nullptr || info->rc == nullptr ||
      info->pi == nullptr || info->rowval == nullptr || info->rows < p.m) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  const int32_t n = p.n, m = p.m;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  // The search's global bounds: the inner MIP's cuts then hold in the whole tree.
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  // A slack column for each inequality row of positive price (the reduced cost of the row's
  // slack in the node's LP).
  std::vector<int32_t> slackrow;
  for (int32_t i = 0; i < m; ++i) {
    if (p.sense[i] != '=' && -info->pi[i] > SLACKPRICE) slackrow.push_back(i);
  }
  const int32_t k = static_cast<int32_t>(slackrow.size());
  const int32_t cols = n + k;
  std::vector<int64_t> vbeg(static_cast<size_t>(cols) + 1);
  std::vector<int32_t> vlen(static_cast<size_t>(cols));
  std::vector<int32_t> vind(static_cast<size_t>(p.nnz) + k);
  std::vector<double> vval(static_cast<size_t>(p.nnz) + k);
  std::vector<double> obj(static_cast<size_t>(cols)), clb(static_cast<size_t>(cols)),
      cub(static_cast<size_t>(cols)), point(static_cast<size_t>(cols));
  std::vector<char> vtype(static_cast<size_t>(cols), 'C');
  std::vector<char> sense(p.sense, p.sense + m);
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    vbeg[j] = at;
    for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e, ++at) {
      vind[at] = p.cind[e];
      vval[at] = p.cval[e];
    }
    vlen[j] = static_cast<int32_t>(at - vbeg[j]);
    obj[j] = info->rc[j];
    clb[j] = modelbound(lb[j], inf);
    cub[j] = modelbound(ub[j], inf);
    vtype[j] = p.vtype[j];
    point[j] = info->x[j];
  }
  for (int32_t t = 0; t < k; ++t) {
    const int32_t r = slackrow[t];
    vbeg[n + t] = at;
    vlen[n + t] = 1;
    vind[at] = r;
    vval[at] = 1.0;
    ++at;
    obj[n + t] = -info->pi[r];
    clb[n + t] = 0.0;
    cub[n + t] = ZLV_INFINITY;
    point[n + t] = info->rowval[r];
    sense[r] = '=';
  }
  vbeg[cols] = at;
  double objcon = d->lpval;
  for (int32_t j = 0; j < cols; ++j) objcon = subtractdown(objcon, obj[j] * point[j]);
  workcharge(work, 2.0 * static_cast<double>(at + cols));

  ZLVmodel *inner = nullptr;
  int rc = mdlloadcsc(env, &inner, 1, 0, "submipcand", cols, objcon, m, 1, obj.data(), sense.data(),
                      p.rhs, vbeg.data(), vlen.data(), vind.data(), vval.data(), clb.data(),
                      cub.data(), vtype.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc == 0) rc = mdlupdate(inner);
  if (rc == 0) {
    const uint32_t shift = sepsubmipseedshift(s->rootpasses, d->brcol, d->depth);
    rc = sepsubmipsettings(inner->env, env, SUBMIPCUT_CAND, shift, work,
                           CANDSHARE * mipsumtimer(s, -1, work) + ALLOWANCE);
  }
  if (rc == 0) rc = innersolve(s, node, inner, work);
  int solcount = 0;
  if (rc == 0) rc = ZLVgetintattr(inner, "SolCount", &solcount);
  // A solution of the inner MIP is a point of the search's problem: the slack columns only
  // restate the rows.
  if (rc == 0 && solcount > 0 && p.nsos == 0 && p.nq == 0) {
    std::vector<double> x(static_cast<size_t>(cols));
    rc = ZLVgetdblattrarray(inner, "X", 0, cols, x.data());
    int improved = 0;
    if (rc == 0) rc = solsubmit(s, node, x.data(), SOL_HEURISTIC, &improved, work);
  }
  const mipsearch *is = rc == 0 ? innersearch(inner) : nullptr;
  int32_t added = 0;
  if (is != nullptr) {
    const cutlist &list = is->pool->stored;
    std::vector<double> dense(static_cast<size_t>(n), 0.0);
    std::vector<char> mark(static_cast<size_t>(n), 0);
    std::vector<int32_t> touched, ind;
    std::vector<double> val;
    for (int32_t c = 0; c < list.count && rc == 0; ++c) {
      const mipcut *cut = list.cuts[c];
      if (cut == nullptr || cut->sense == '>' || cut->lazy != 0 || cut->local != 0) continue;
      double act = 0.0;
      for (int32_t t = 0; t < cut->nnz; ++t) act += cut->val[t] * point[cut->ind[t]];
      double viol = act - cut->rhs;
      if (cut->sense == '=') viol = std::fabs(viol);
      if (!(viol >= MINVIOL)) continue;
      // Back to the search's columns: a slack of row r is r's right-hand side minus the row.
      double rhs = cut->rhs;
      touched.clear();
      auto addto = [&](int32_t j, double v) {
        if (mark[j] == 0) {
          mark[j] = 1;
          touched.push_back(j);
        }
        dense[j] += v;
      };
      for (int32_t t = 0; t < cut->nnz; ++t) {
        const int32_t j = cut->ind[t];
        const double a = cut->val[t];
        if (j < n) {
          addto(j, a);
          continue;
        }
        const int32_t r = slackrow[j - n];
        for (int64_t e = p.rbeg[r]; e < p.rbeg[r + 1]; ++e) addto(p.rind[e], -a * p.rval[e]);
        rhs -= a * p.rhs[r];
      }
      ind.clear();
      val.clear();
      for (int32_t j : touched) {
        if (std::fabs(dense[j]) > MAPZERO) {
          ind.push_back(j);
          val.push_back(dense[j]);
        }
        dense[j] = 0.0;
        mark[j] = 0;
      }
      workcharge(work, 4.0 * static_cast<double>(cut->nnz + touched.size()));
      const int32_t len = static_cast<int32_t>(ind.size());
      if (len == 0) continue;
      // A cut that is no row of the inner LP must also be efficacious at the point.
      if (cut->listpos < 0 && cutviolcheck(len, ind.data(), val.data(), cut->sense, lb, ub, rhs,
                                           0.0, 1e-4, info->x) == 0) {
        continue;
      }
      int filed = 0;
      rc = cutaddpool(s, len, ind.data(), val.data(), cut->sense, cut->type, rhs, 0, &filed, work,
                      0, 0, 0, 0, std::max(cut->rank, 1));
      if (filed != 0) ++added;
    }
  }
  mdlfree(&inner);
  *count += added;
  return rc;
}

int sepsubmip2(mipnode *node, nodelpctx *ctx, int32_t *count, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const nodelpinfo *info = d->lp;
  ZLVmodel *lp = ctx->lp;
  if (info == nullptr || info->x == nullptr || info->pi == nullptr || lp == nullptr ||
      lp->data == nullptr) {
    return 0;
  }
  // Rows of the LP that follow the node's bounds hold only below the node.
  if (ctx->adaptlp != nullptr) return 0;
  const int32_t n = p.n;
  const int32_t rows = lp->data->numconstrs;
  if (info->rows != rows || lp->data->numvars < n) return 0;
  std::vector<int> zero;
  for (int32_t i = 0; i < rows; ++i) {
    if (std::fabs(info->pi[i]) < ZERODUAL) zero.push_back(i);
  }
  const int32_t nzero = static_cast<int32_t>(zero.size());
  if (nzero < rows / 2 || nzero >= rows - 1) return 0;
  ZLVenv *env = mipenv(s);
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  ZLVmodel *inner = nullptr;
  int rc = dercopy(lp, nullptr, &inner);
  // Integrality and the search's global bounds come back: the LP's bounds are the node's.
  if (rc == 0) rc = ZLVsetcharattrarray(inner, "VType", 0, n, p.vtype);
  std::vector<double> bl(static_cast<size_t>(n)), bu(static_cast<size_t>(n));
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  for (int32_t j = 0; j < n; ++j) {
    bl[j] = modelbound(lb[j], inf);
    bu[j] = modelbound(ub[j], inf);
  }
  if (rc == 0) rc = ZLVsetdblattrarray(inner, "LB", 0, n, bl.data());
  if (rc == 0) rc = ZLVsetdblattrarray(inner, "UB", 0, n, bu.data());
  if (rc == 0) rc = ZLVdelconstrs(inner, nzero, zero.data());
  if (rc == 0) {
    const uint32_t shift = sepsubmipseedshift(s->rootpasses, d->brcol, d->depth);
    rc = sepsubmipsettings(inner->env, env, SUBMIPCUT_RELAX, shift, work,
                           RELAXSHARE * mipsumtimer(s, -1, work) + ALLOWANCE);
  }
  if (rc == 0) rc = mdlupdate(inner);
  // The root of the inner MIP starts from the node's LP point.
  if (rc == 0 && lp->data->numvars == n) rc = ZLVsetdblattrarray(inner, "PStart", 0, n, info->x);
  if (rc != 0 || modelismip(inner) == 0) {
    mdlfree(&inner);
    return rc;
  }
  rc = innersolve(s, node, inner, work);
  const mipsearch *is = rc == 0 ? innersearch(inner) : nullptr;
  int32_t added = 0;
  if (is != nullptr) {
    const int32_t rank = lpcutrank(s) + 1;
    const cutlist &list = is->pool->active;
    for (int32_t c = 0; c < list.count && rc == 0; ++c) {
      const mipcut *cut = list.cuts[c];
      if (cut == nullptr || cut->lazy != 0 || cut->local != 0 || cut->nnz == 0) continue;
      bool inside = true;
      for (int32_t t = 0; t < cut->nnz && inside; ++t) inside = cut->ind[t] < n;
      if (!inside) continue;
      int filed = 0;
      rc = cutaddpool(s, cut->nnz, cut->ind, cut->val, cut->sense, cut->type, cut->rhs, 0, &filed,
                      work, 0, 0, 0, 0, rank);
      if (filed != 0) ++added;
    }
    workcharge(work, static_cast<double>(list.count));
  }
  mdlfree(&inner);
  *count += added;
  return rc;
}

}  // namespace zelvon
