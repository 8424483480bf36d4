// The LP relaxation model of a search and its node-LP context.
#include <algorithm>
#include <cstring>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/dual/spxsnap.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/qp/qpx.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/search/mipqrowkinds.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon {

void mipquietlpenv(const mipsearch *search, ZLVmodel *lp) {
  ZLVenv *le = lp->env;
  const ZLVenv *se = mipenv(search);
  le->par[P_OutputFlag].i = 0;
  le->par[P_LogToConsole].i = 0;
  le->par[P_Threads].i = 1;
  le->par[P_Method].i = 1;
  le->par[P_Presolve].i = 0;
  le->par[P_FeasibilityTol].d = se->par[P_FeasibilityTol].d;
  le->par[P_OptimalityTol].d = se->par[P_OptimalityTol].d;
  le->par[P_ZELV_PAR_LPDISCONNECTED].i = 0;
  le->par[P_ZELV_PAR_FINGERPRINT].i = 0;
  le->par[P_Cutoff].d = MIP_INF;
  le->par[P_IterationLimit].d = MIP_INF;
  // A long LP (the root's first) stops at once on the run's termination request.
  envfollowstop(le, se);
}

namespace {

// Parameters of the relaxation's environment: the quiet LP settings, the search's Markowitz
// tolerance and no node or solution limit.
void configure(mipsearch *search, ZLVmodel *lp) {
  mipquietlpenv(search, lp);
  ZLVenv *le = lp->env;
  const ZLVenv *se = mipenv(search);
  le->par[P_MarkowitzTol].d = search->nodemarkowitz > 0.0 ? search->nodemarkowitz : se->par[P_MarkowitzTol].d;
  le->par[P_NodeLimit].d = MIP_INF;
  le->par[P_SolutionLimit].i = MIP_NOLIMIT;
  // The simplex keeps the objective bound of moving each integer column one unit off its
  // bound (and fixes it against the cutoff) when it knows the column types.
  const int32_t intbasis = se->par[P_ZELV_PAR_INTBASIS].i;
  le->par[P_ZELV_PAR_INTBASIS].i = intbasis == -1 ? 1 : intbasis;
  const int32_t n = search->prob.n;
  if (le->par[P_ZELV_PAR_INTBASIS].i != 0 && n > 0 && lp->data->vtype != nullptr) {
    std::memcpy(lp->data->vtype, search->prob.vtype, static_cast<size_t>(n));
  }
  // The relaxation keeps the callback snapshot of the search's environment (an environment
  // copy starts without one), so that models relayed from it reach the same callback.
  le->cbsnap = se->cbsnap;
}

}  // namespace

int mipbuildlprelax(mipsearch *search, const double *lb, const double *ub, ZLVmodel **lpP) {
  return mipbuildlprelax(search, lb, ub, false, true, lpP);
}

bool miplpholdsqc(const mipsearch *search, bool linearqc) {
  return search->prob.nqc > 0 && mipqroutepossible(search->prob) &&
         !(linearqc && search->qmethod >= 1);
}

int mipbuildlprelax(mipsearch *search, const double *lb, const double *ub, bool withqc,
                    bool linearqc, ZLVmodel **lpP) {
  *lpP = nullptr;
  const mipprob &p = search->prob;
  ZLVenv *env = mipenv(search);
  const int32_t n = p.n;
  auto *vlen = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(n, 1))));
  if (vlen == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < n; ++j) vlen[j] = static_cast<int32_t>(p.cbeg[j + 1] - p.cbeg[j]);
  // A row whose slack the search has fixed at zero is an equation (switch rows of the
  // adaptive-constraint map keep their sense: their right-hand sides follow the node bounds).
  std::vector<char> sense(p.sense, p.sense + p.m);
  const double *slackub = search->domain != nullptr ? mipcurub(search) : nullptr;
  if (slackub != nullptr) {
    for (int32_t i = 0; i < p.m; ++i) {
      if (sense[i] != '=' && slackub[n + i] <= 1e-10 && bndadaptisrow(search->adaptmap, i) == 0) {
        sense[i] = '=';
      }
    }
  }
  ZLVmodel *lp = nullptr;
  int rc = mdlloadcsc(env, &lp, 1, 0, "relaxation", n, p.objcon, p.m, 1, p.obj,
                      p.m > 0 ? sense.data() : p.sense, p.rhs, p.cbeg, vlen, p.cind, p.cval, lb,
                      ub, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  envfree(env, vlen);
  if (rc != 0) return rc;
  configure(search, lp);
  *lpP = lp;
  if (p.nq > 0) {
    // The quadratic objective: the problem holds twice the coefficients.
    auto *half = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(p.nq)));
    if (half == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t k = 0; k < p.nq; ++k) half[k] = 0.5 * p.qval[k];
    rc = ZLVaddqpterms(lp, p.nq, p.qrow, p.qcol, half);
    envfree(env, half);
    if (rc == 0) rc = mdlupdate(lp);
    if (rc != 0) return rc;
  }
  if (withqc && miplpholdsqc(search, linearqc)) {
    // The quadratic constraints in the search's form: a.x + sum q_k x_r x_c <= rhs, convex.
    for (int32_t i = 0; i < p.nqc && rc == 0; ++i) {
      const int32_t l0 = p.qclbeg[i], q0 = p.qcqbeg[i];
      rc = ZLVaddqconstr(lp, p.qclbeg[i + 1] - l0, p.qclind + l0, p.qclval + l0,
                         p.qcqbeg[i + 1] - q0, p.qcqrow + q0, p.qcqcol + q0, p.qcqval + q0, '<',
                         p.qcrhs[i], nullptr);
    }
    if (rc == 0) rc = mdlupdate(lp);
    if (rc != 0) return rc;
    // Its convex and cone rows are solved as they are.
    lp->env->par[P_NonConvex].i = 1;
  }
  return miplpaddcuts(search, lp);
}

int miprelaxsolve(ZLVmodel *lp, int algo, const int32_t *vbasis, const int32_t *cbasis,
                  workctr *work) {
  if (lp->data->numqnzs > 0) return qpxsolve(lp, algo, vbasis, cbasis, work);
  return spxsolve(lp, algo, vbasis, cbasis, nullptr, nullptr, nullptr, nullptr, work);
}

int miplpaddcuts(mipsearch *search, ZLVmodel *lp) {
  const cutpool *pool = search->pool;
  if (pool == nullptr) return 0;
  const int32_t m0 = search->prob.m;
  const int32_t rows = lp->data->numconstrs;
  if (rows - m0 >= pool->active.count) return 0;
  for (int32_t k = rows - m0; k < pool->active.count; ++k) {
    const mipcut *cut = pool->active.cuts[k];
    int rc = ZLVaddconstr(lp, cut->nnz, cut->ind, cut->val, cut->sense, cut->rhs, nullptr);
    if (rc != 0) return rc;
  }
  return mdlupdate(lp);
}

int miplpdelcuts(mipsearch *, ZLVmodel *lp, int32_t count, const int32_t *rows) {
  if (count == 0) return 0;
  int rc = ZLVdelconstrs(lp, count, rows);
  if (rc == 0) rc = mdlupdate(lp);
  // A work area kept across the removal of rows is not trusted for a warm start: the next
  // solve builds a new one from a given basis.
  mdlfreelpwork(&lp->lpwork);
  return rc;
}

void miplowercutoff(nodelpctx *ctx, double value) {
  if (ctx == nullptr || ctx->lp == nullptr || ctx->lp->env == nullptr) return;
  double &c = ctx->lp->env->par[P_Cutoff].d;
  c = std::min(c, value);
}

nodelpmethodout nodelpmethodpair(const nodelpmethodin &in) {
  nodelpmethodout out{1, -1, 1, -1};
  if (in.qcp) {
    out.first = out.later = 2;
    return out;
  }
  const int32_t method = in.method;
  const int32_t nodemethod = in.nodemethod;
  if (in.qp) {
    out.later = nodemethod == 2 ? 2 : (nodemethod != 0 ? 1 : 0);
    if (method == 0) {
      out.first = 0;
    } else if (method == 1 || method == 5 || ((method == 3 || method == 4) && in.concmethod == 3)) {
      out.first = 1;
    } else if (nodemethod == 2) {
      out.first = 2;
    } else {
      out.first = in.global ? 1 : 2;
    }
    return out;
  }
  out.first = method;
  out.firstconc = in.concmethod;
  if (method >= 3 && method <= 5 && in.threads == 1) out.first = 1;
  if (method == -1) {
    // A tree restart raises the sizes the concurrent root asks for.
    const int64_t big = in.restarted ? 500000 : 100000;
    const int64_t small = in.restarted ? 50000 : 10000;
    if (in.nnz >= big && in.rows >= 1000 && in.cols >= 20000) {
      out.first = 4;
    } else if (in.nnz < small || in.rows < 1000 || in.cols < 10000) {
      out.first = 1;
    } else {
      out.first = 4;
      out.firstconc = 3;
    }
  }
  out.later = nodemethod == -1 ? 1 : nodemethod;
  if ((out.later == 4 || out.later == 5) && in.threads == 1) {
    out.later = 1;
  } else if (out.later == 5) {
    out.later = 4;
    out.laterconc = 3;
  }
  if (out.later == 3 && out.first != 3) out.later = 1;
  return out;
}

void miplpstatus(const mipnode *node, const nodelpctx *ctx, bool warm, int32_t *method,
                 int32_t *conc, int32_t *warmflag, int *choice) {
  int32_t m = ctx->firstmethod;
  int32_t c = ctx->firstconc;
  if (warm) {
    m = ctx->latermethod;
    c = ctx->laterconc;
    // Below the root the concurrent variants do not pay for a warm LP.
    if (m >= 3 && (node == nullptr || node->data == nullptr || node->data->isroot == 0)) m = 1;
  } else if (choice != nullptr) {
    *choice = 0;
  }
  if (method != nullptr) *method = m;
  if (conc != nullptr) *conc = c;
  if (warmflag != nullptr) *warmflag = warm ? 1 : 0;
}

int32_t miplpthreads(const mipsearch *search, const ZLVmodel *lp) {
  const int32_t own = lp->env->par[P_Threads].i;
  if (own == 1) return 1;
  ZLVenv *se = mipenv(search);
  const int32_t theirs = se->par[P_Threads].i;
  const int32_t used = mipthreadsused(search);
  int32_t threads = own;
  if (own == theirs) {
    threads = (theirs > 0 ? theirs : threadcount(se)) - used;
  } else if (theirs != 0) {
    threads = threadcount(se) - used;
  }
  return std::max(threads, 1);
}

void miplpquicksetup(nodelpctx *ctx) {
  ZLVmodel *lp = ctx->lp;
  parslot *par = lp->env->par;
  par[P_Presolve].i = ctx->firstmethod == 2 ? -1 : 0;
  par[P_Sifting].i = par[P_Sifting].i >= 2 ? 1 : 0;
  if (par[P_ZELV_PAR_SIMPLEXENDFAC].i <= 1) par[P_ZELV_PAR_SIMPLEXENDFAC].i = 0;
  par[P_PerturbValue].d = std::min(par[P_PerturbValue].d, 1e-6);
  const double size = static_cast<double>(lp->data->numconstrs) + lp->data->numvars;
  par[P_IterationLimit].d = 10.0 * size * (lp->data->numqnzs > 0 ? 4.0 : 1.0);
  par[P_Threads].i = 1;
  if (par[P_BarHomogeneous].i == -1) par[P_BarHomogeneous].i = 1;
}

namespace {

// The context's relaxation over the search's current bounds, set up for repeated solves: no
// automatic aggregation fill, and never dumped to a file.
int ctxlp(nodelpctx *ctx) {
  mipsearch *search = ctx->search;
  int rc = mipbuildlprelax(search, mipcurlb(search), mipcurub(search), true, true, &ctx->lp);
  if (rc != 0) return rc;
  parslot *par = ctx->lp->env->par;
  if (par[P_AggFill].i == -1) par[P_AggFill].i = 0;
  par[P_ZELV_PAR_DUMP].i = 0;
  return 0;
}

}  // namespace

int nodelpctxnew(mipsearch *search, nodelpctx **ctxP) {
  *ctxP = nullptr;
  ZLVenv *env = mipenv(search);
  auto *ctx = static_cast<nodelpctx *>(envcalloc(env, 1, sizeof(nodelpctx)));
  if (ctx == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  ctx->search = search;
  nodelpmethodin in{};
  in.method = env->par[P_Method].i;
  in.nodemethod = env->par[P_NodeMethod].i;
  in.concmethod = env->par[P_ConcurrentMethod].i;
  in.threads = env->par[P_Threads].i;
  in.nnz = search->prob.nnz;
  in.rows = search->prob.m;
  in.cols = search->prob.n;
  in.restarted = search->main != nullptr && search->main->treerestarts > 0;
  in.qp = search->prob.nq > 0;
  // The relaxation holds the quadratic constraints under method 0.
  in.qcp = miplpholdsqc(search, true);
  in.global = search->prob.nint > 0 || search->prob.nsos > 0;
  const nodelpmethodout pair = nodelpmethodpair(in);
  ctx->firstmethod = pair.first;
  ctx->firstconc = pair.firstconc;
  ctx->latermethod = pair.later;
  ctx->laterconc = pair.laterconc;
  ctx->stamp = -1.0;
  ctx->vbasis = static_cast<int32_t *>(
      envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(search->prob.n, 1))));
  int rc = ctx->vbasis == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  if (rc == 0) rc = ctxlp(ctx);
  if (rc != 0) {
    nodelpctxfree(env, &ctx);
    return rc;
  }
  *ctxP = ctx;
  return 0;
}

int nodelpctxrebuild(nodelpctx *ctx) {
  mipsearch *search = ctx->search;
  ZLVenv *env = mipenv(search);
  if (ctx->lp != nullptr) spxsnapfree(ctx->lp->env, &ctx->snap);
  if (ctx->rowkeep != nullptr) {
    spxrowkeepfree(ctx->rowkeep);
    envfree(env, ctx->rowkeep);
    ctx->rowkeep = nullptr;
  }
  bndadaptlpfree(env, &ctx->adaptlp);
  mdlfree(&ctx->lp);
  if (miplpholdsqc(search, true)) {
    ctx->firstmethod = ctx->latermethod = 2;
    ctx->firstconc = ctx->laterconc = -1;
  }
  ctx->stamp = -1.0;
  ctx->degencount = 0;
  return ctxlp(ctx);
}

int nodelpctxrows(ZLVenv *env, nodelpctx *ctx, int32_t m) {
  if (ctx->cbasiscap >= m) return 0;
  envfree(env, ctx->cbasis);
  ctx->cbasis = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(m, 1))));
  ctx->cbasiscap = ctx->cbasis != nullptr ? m : 0;
  return ctx->cbasis != nullptr ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
}

void nodelpctxfree(ZLVenv *env, nodelpctx **ctxP) {
  if (ctxP == nullptr || *ctxP == nullptr) return;
  nodelpctx *ctx = *ctxP;
  if (ctx->lp != nullptr) spxsnapfree(ctx->lp->env, &ctx->snap);
  if (ctx->rowkeep != nullptr) {
    spxrowkeepfree(ctx->rowkeep);
    envfree(env, ctx->rowkeep);
  }
  bndadaptlpfree(env, &ctx->adaptlp);
  mdlfree(&ctx->lp);
  envfree(env, ctx->vbasis);
  envfree(env, ctx->cbasis);
  envfree(env, ctx);
  *ctxP = nullptr;
}

}  // namespace zelvon
