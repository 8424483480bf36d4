// The node LP solve: warm start, solve, status read-out, solution read-out and basis save.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "barrier/pdhg.h"
#include "features/copy/copy.h"
#include "lp/dual/spxsnap.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/driver/lpsolve.h"
#include "lp/factor/scaling.h"
#include "lp/services/lpsolget.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/cutlist.h"
#include "mip/cuts/cutpool.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/propagate/bndaux.h"
#include "mip/propagate/lpdualbnd.h"
#include "mip/branch/branch.h"
#include "mip/heuristics/heur.h"
#include "mip/search/mipdeferred.h"
#include "mip/search/miplog.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/modelclass.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "model/store/deactview.h"
#include "model/store/mdlchange.h"
#include "model/update/mdlupdate.h"
#include "env/envlife/subenv.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The observer of every node LP's first solve, and the one of its solves from a vertex of the
// optimal face (tests only).
nodelpobserver lpobserver = nullptr;
void *lpobserverdata = nullptr;
nodelpobserver faceobserver = nullptr;
void *faceobserverdata = nullptr;

// The answer the simplex gives when it rejected a start basis before any iteration.
constexpr int SPX_BASISREJECTED = 100001;

const char *roottext(int status, double objective, char *buffer, size_t size) {
  switch (status) {
    case ZLV_OPTIMAL:
      std::snprintf(buffer, size, "objective %.6e", objective);
      return buffer;
    case ZLV_INFEASIBLE:
      return "infeasible";
    case ZLV_INF_OR_UNBD:
      return "infeasible or unbounded";
    case ZLV_UNBOUNDED:
      return "unbounded";
    case ZLV_CUTOFF:
      return "cutoff";
    case ZLV_ITERATION_LIMIT:
      return "iteration limit";
    case ZLV_TIME_LIMIT:
      return "time limit";
    case ZLV_INTERRUPTED:
      return "interrupted";
    case ZLV_NUMERIC:
      return "numerical trouble";
    case ZLV_SUBOPTIMAL:
      return "sub-optimal";
    case ZLV_WORK_LIMIT:
      return "work limit";
    case ZLV_MEM_LIMIT:
      return "memory limit";
    default:
      return "unknown termination status";
  }
}

int solveonce(nodelpctx *ctx, int algo, const int32_t *vb, const int32_t *cb, workctr *work) {
  ZLVmodel *lp = ctx->lp;
  int rc = miprelaxsolve(lp, algo, vb, cb, work);
  if (rc == SPX_BASISREJECTED) {
    if (lp->data->numqnzs > 0) mdlfreelpwork(&lp->lpwork);
    rc = miprelaxsolve(lp, algo, nullptr, nullptr, work);
  }
  return rc;
}

// Sizes the record's solution block for n columns and m rows and points x, row values, reduced
// costs and duals into it.
int solblock(ZLVenv *env, nodelpinfo *info, int32_t n, int32_t m) {
  const int32_t need = 2 * (n + m);
  if (info->solcap < need) {
    envfree(env, info->sol);
    info->sol = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(need, 1))));
    info->solcap = info->sol != nullptr ? need : 0;
    if (info->sol == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  info->x = info->sol;
  info->rowval = info->sol + n;
  info->rc = info->sol + n + m;
  info->pi = info->sol + 2 * n + m;
  info->rows = m;
  return 0;
}

// An interior solve without crossover leaves no basis: its point is in the solution record.
// False when the record does not hold it either.
bool readsolutionrecord(nodelpinfo *info, ZLVmodel *lp, int32_t n, int32_t m) {
  const mdlsolution *sol = lp->solution;
  if (sol == nullptr || sol->x == nullptr || (m > 0 && sol->slack == nullptr)) return false;
  std::copy(sol->x, sol->x + n, info->x);
  if (m > 0) std::copy(sol->slack, sol->slack + m, info->rowval);
  if (sol->rc != nullptr && (m == 0 || sol->pi != nullptr)) {
    std::copy(sol->rc, sol->rc + n, info->rc);
    if (m > 0) std::copy(sol->pi, sol->pi + m, info->pi);
  } else {
    info->rc = nullptr;
    info->pi = nullptr;
  }
  return true;
}

// readsolution for a record whose n columns are all the LP's columns.
int readfullsolution(nodelpinfo *info, ZLVmodel *lp, int32_t n, int32_t m) {
  int rc = 0;
  if (n > 0 || m > 0) {
    rc = spxholdssol(lp, LPSOL_PRIMAL) != 0
             ? spxsolvecs(lp, n > 0 ? info->x : nullptr, m > 0 ? info->rowval : nullptr, nullptr,
                          nullptr)
             : ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE && readsolutionrecord(info, lp, n, m)) return 0;
  if (rc != 0) return rc;
  int r2 = 0;
  if (n > 0 || m > 0) {
    r2 = spxholdssol(lp, LPSOL_DUAL) != 0
             ? spxsolvecs(lp, nullptr, nullptr, m > 0 ? info->pi : nullptr, n > 0 ? info->rc : nullptr)
             : ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  if (r2 == ZLV_ERROR_DATA_NOT_AVAILABLE) {
    info->rc = nullptr;
    info->pi = nullptr;
  } else if (r2 != 0) {
    return r2;
  }
  return 0;
}

// Reads x, row values, reduced costs and duals of an optimal LP into the record.
int readsolution(mipsearch *s, nodelpinfo *info, ZLVmodel *lp) {
  const int32_t n = s->prob.n;
  const int32_t m = lp->data->numconstrs;
  if (solblock(mipenv(s), info, n, m) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  // When the record's columns are all the LP's, the work area's values go straight into it: x
  // and row values in one pass, reduced costs and duals from one solve for the duals.
  if (n == lp->data->numvars) return readfullsolution(info, lp, n, m);
  int rc = n > 0 ? spxgetxsel(lp, 0, n, nullptr, info->x) : 0;
  if (rc == 0 && m > 0) rc = spxgetslacksel(lp, 0, m, nullptr, info->rowval);
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE && readsolutionrecord(info, lp, n, m)) return 0;
  if (rc != 0) return rc;
  int r2 = n > 0 ? spxgetrcsel(lp, 0, n, nullptr, info->rc) : 0;
  if (r2 == 0 && m > 0) r2 = spxgetpisel(lp, 0, m, nullptr, info->pi);
  if (r2 == ZLV_ERROR_DATA_NOT_AVAILABLE) {
    info->rc = nullptr;
    info->pi = nullptr;
  } else if (r2 != 0) {
    return r2;
  }
  return 0;
}

// The point of a fixed re-solve's copy as the node LP's: x from the copy and the row values of
// the m LP rows (the problem's rows, then the active cuts) at x. No duals: the copy's rows are
// not the LP's.
int readfixedpoint(mipsearch *s, nodelpinfo *info, ZLVmodel *copy, int32_t m) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  if (solblock(mipenv(s), info, n, m) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  info->rc = nullptr;
  info->pi = nullptr;
  int rc = n > 0 ? spxgetxsel(copy, 0, n, nullptr, info->x) : 0;
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE && copy->solution != nullptr &&
      copy->solution->x != nullptr) {
    std::copy(copy->solution->x, copy->solution->x + n, info->x);
    rc = 0;
  }
  if (rc != 0) return rc;
  const int32_t m0 = std::min(p.m, m);
  for (int32_t i = 0; i < m0; ++i) info->rowval[i] = p.rhs[i] - mipprobrowact(p, i, info->x);
  const cutpool *pool = s->pool;
  for (int32_t i = m0; i < m; ++i) {
    const int32_t k = i - p.m;
    info->rowval[i] = 0.0;
    if (pool == nullptr || k >= pool->active.count) continue;
    const mipcut *cut = pool->active.cuts[k];
    double act = 0.0;
    for (int32_t t = 0; t < cut->nnz; ++t) act += cut->val[t] * info->x[cut->ind[t]];
    info->rowval[i] = cut->rhs - act;
  }
  return 0;
}

}  // namespace

namespace {

// An index list of at least need entries (its entries not kept when it grows). 0 or 10001.
int violcap(ZLVenv *env, int32_t **list, int32_t *cap, int32_t need) {
  if (*cap >= need) return 0;
  envfree(env, *list);
  *list = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(need)));
  *cap = *list != nullptr ? need : 0;
  return *list == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

// The marks of the columns listed in the first groups of candidates, so that a later group
// lists none of them again.
std::vector<char, envallocator<char>> listedcands(ZLVenv *env, const nodelpinfo *info, int32_t n,
                                                 int32_t groups, int32_t *first) {
  *first = 0;
  for (int32_t q = 0; q < groups; ++q) *first += std::max(info->ncand[q], 0);
  std::vector<char, envallocator<char>> listed(static_cast<size_t>(std::max(n, 1)), 0,
                                              envallocator<char>(env));
  for (int32_t k = 0; k < *first; ++k) listed[static_cast<size_t>(info->cand[k])] = 1;
  return listed;
}

}  // namespace

int mipbilcands(mipsearch *s, nodelpinfo *info, const double *lb, const double *ub,
                workctr *work) {
  const mipprob &p = s->prob;
  info->nbilviol = 0;
  info->bilsplit = 0;
  info->ncand[2] = 0;
  if (p.nbil <= 0) return 0;
  ZLVenv *env = mipenv(s);
  const int rc = violcap(env, &info->bilviol, &info->bilviolcap, p.nbil);
  if (rc != 0) return rc;
  // A row counts as violated beyond a tenth of FeasibilityTol, the tolerance a solution is
  // checked with: a point between the two would end its node as a leaf whose point the check
  // rejects, which gives the node up instead of deciding it.
  const double viotol = 0.1 * s->feastol;
  // The columns listed in the earlier groups are not listed again.
  int32_t first = 0;
  auto listed = listedcands(env, info, p.n, 2, &first);
  int32_t c = first;
  for (int32_t t = 0; t < p.nbil; ++t) {
    if (!(bndbilinviol(p, t, info->x) > viotol)) continue;
    info->bilviol[info->nbilviol++] = t;
    const int32_t cols[2] = {p.billeft[t], p.bilright[t]};
    for (int32_t q = 0; q < 2; ++q) {
      const int32_t j = cols[q];
      if (q == 1 && j == cols[0]) break;
      if (mipbilcansplit(s, t, j, lb, ub)) info->bilsplit = 1;
      if (listed[static_cast<size_t>(j)] != 0 || !(ub[j] - lb[j] > 1e-10) || c >= info->candcap) {
        continue;
      }
      listed[static_cast<size_t>(j)] = 1;
      info->cand[c++] = j;
    }
  }
  info->ncand[2] = c - first;
  if (work != nullptr) workadd(work, (5.0 * p.nbil + 2.0 * first) * work->rate);
  return 0;
}

int mipnlcands(mipsearch *s, nodelpinfo *info, const double *lb, const double *ub,
               workctr *work) {
  const mipprob &p = s->prob;
  info->nnlviol = 0;
  info->nlsplit = 0;
  info->ncand[3] = 0;
  if (p.nfr <= 0) return 0;
  ZLVenv *env = mipenv(s);
  const int rc = violcap(env, &info->nlviol, &info->nlviolcap, p.nfr);
  if (rc != 0) return rc;
  // The tolerance of the bilinear rows: a point between it and FeasibilityTol would end a leaf
  // whose point the solution check rejects.
  const double viotol = 0.1 * s->feastol;
  int32_t first = 0;
  auto listed = listedcands(env, info, p.n, 3, &first);
  int32_t c = first;
  for (int32_t t = 0; t < p.nfr; ++t) {
    const nlrow *row = p.frrows[t];
    if (!(nlrowviol(row, info->x) > viotol)) continue;
    info->nlviol[info->nnlviol++] = t;
    const int32_t x = nlrowargvar(row), y = nlrowresvar(row);
    // A split of the argument narrows the approximation; with the argument fixed, the result
    // can still be bounded by the function's values there, or split when its bounds lie within
    // them already.
    if (mipbilsplittable(lb[x], ub[x], s->feastol) ||
        (!(ub[x] - lb[x] > 1e-10) && (brnlfixedtightens(row, lb[x], ub[x], lb[y], ub[y]) != 0 ||
                                      mipbilsplittable(lb[y], ub[y], s->feastol)))) {
      info->nlsplit = 1;
    }
    if (listed[static_cast<size_t>(x)] != 0 || !(ub[x] - lb[x] > 1e-10) || c >= info->candcap) {
      continue;
    }
    listed[static_cast<size_t>(x)] = 1;
    info->cand[c++] = x;
  }
  info->ncand[3] = c - first;
  if (work != nullptr) workadd(work, (5.0 * p.nfr + 2.0 * first) * work->rate);
  return 0;
}

bool mipbilsplittable(double lb, double ub, double feastol) {
  // Far out (beyond 1e10) a split point no longer separates the column's values reliably, and a
  // range narrower than a tenth of the tolerance (or than the spacing of doubles there) leaves
  // the envelopes exact up to the tolerance: branching on such a column changes nothing.
  if (lb >= 1e10 || ub <= -1e10) return false;
  const double w = ub - lb;
  return w >= 0.1 * feastol && w > 1e-9 * std::max(std::fabs(lb), std::fabs(ub));
}

bool mipbilcansplit(const mipsearch *s, int32_t t, int32_t j, const double *lb, const double *ub) {
  const mipprob &p = s->prob;
  if (!mipbilsplittable(lb[j], ub[j], s->feastol)) return false;
  if (p.vtype[j] != 'C') return true;
  const bndadaptmap *map = s->adaptmap;
  if (bndadaptcount(map) <= 0 || p.bilaux == nullptr) return false;
  for (int32_t r = p.bilaux[t]; r < p.bilaux[t] + 4; ++r) {
    if (bndadaptisrow(map, r) != 0) return true;
  }
  return false;
}

namespace {

// Fractional integer columns strictly inside the node's bounds.
int findcandidates(mipsearch *s, nodelpinfo *info, const double *lb, const double *ub,
                   workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double tol = s->inttol;
  if (info->candcap < p.n) {
    envfree(env, info->cand);
    info->cand = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(p.n, 1))));
    info->candcap = info->cand != nullptr ? p.n : 0;
    if (info->cand == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t c = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] == 'C') continue;
    const double x = info->x[j];
    if (x - std::floor(x + tol) > tol && x > lb[j] && x < ub[j]) info->cand[c++] = j;
  }
  info->ncand[0] = c;
  info->ncand[1] = info->ncand[2] = info->ncand[3] = 0;
  if (work != nullptr) workadd(work, 5.0 * p.n * work->rate);
  // SOS constraints the point violates under the node's bounds.
  info->nsosviol = 0;
  if (p.nsos > 0) {
    const int rc = violcap(env, &info->sosviol, &info->sosviolcap, p.nsos);
    if (rc != 0) return rc;
    for (int32_t k = 0; k < p.nsos; ++k) {
      if (mipprobsosviol(p, k, info->x, lb, ub) > tol) info->sosviol[info->nsosviol++] = k;
    }
    if (work != nullptr) workadd(work, 5.0 * p.sosbeg[p.nsos] * work->rate);
  }
  const int rc = mipbilcands(s, info, lb, ub, work);
  return rc != 0 ? rc : mipnlcands(s, info, lb, ub, work);
}

// A point integral only within IntFeasTol can rest on that slack: a big coefficient turns a
// column value of 1e-5 into a real contribution to a row. When the point with its integer
// columns rounded breaks a row, the integer columns that are not exactly integral and lie
// inside the node's bounds become branching candidates, so the node is split (x <= floor(x),
// x >= ceil(x)) instead of ending as a leaf at a point the rounded solution does not keep.
int nearintegralcands(mipsearch *s, nodelpinfo *info, const double *lb, const double *ub, workctr *work) {
  if (info->ncand[0] != 0 || info->nsosviol != 0 || info->ncand[2] > 0 || info->ncand[3] > 0) {
    return 0;
  }
  // With IntegralityFocus the integer columns of the rows that only their tolerances keep are
  // branched on first.
  if (mipenv(s)->par[P_IntegralityFocus].i != 0) {
    const int rc = miptricklecands(s, info->x, lb, ub, &info->ncand[0], info->cand, work);
    if (rc != 0 || info->ncand[0] > 0) return rc;
  }
  const mipprob &p = s->prob;
  bool inexact = false;
  for (int32_t j = 0; j < p.n && !inexact; ++j) {
    inexact = p.vtype[j] != 'C' && std::fabs(info->x[j] - std::round(info->x[j])) > 1e-9;
  }
  if (work != nullptr) workadd(work, 2.0 * p.n * work->rate);
  if (!inexact) return 0;
  ZLVenv *env = mipenv(s);
  double *y = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(p.n, 1))));
  if (y == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < p.n; ++j) y[j] = p.vtype[j] != 'C' ? std::round(info->x[j]) : info->x[j];
  double vio = 0.0;
  double intvio = 0.0;
  mipprobviol(p, y, &vio, &intvio);
  envfree(env, y);
  if (work != nullptr) workadd(work, (2.0 * p.n + 2.0 * static_cast<double>(p.nnz)) * work->rate);
  if (!(vio > s->feastol)) return 0;
  int32_t c = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] == 'C') continue;
    const double x = info->x[j];
    if (std::fabs(x - std::round(x)) > 1e-9 && x > lb[j] && x < ub[j]) info->cand[c++] = j;
  }
  info->ncand[0] = c;
  return 0;
}

}  // namespace

int mipnodelpsol(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub,
                 workctr *work) {
  mipsearch *s = ctx->search;
  nodelpinfo *info = node->data->lp;
  int rc = readsolution(s, info, ctx->lp);
  if (rc == 0) rc = findcandidates(s, info, lb, ub, work);
  if (rc == 0) rc = nearintegralcands(s, info, lb, ub, work);
  return rc;
}

void mipresidualsample(mipsearch *s, ZLVmodel *lp) {
  const ZLVenv *env = mipenv(s);
  const double rate = env->par[P_ZELV_PAR_TREERESIDUALS].d;
  if (!(rate > 0.0) || env->submiplevel != 0 || lp->lpinfo == nullptr) return;
  if (lp->status == ZLV_INFEASIBLE || lp->status == ZLV_CUTOFF) return;
  miplpresiduals &r = mipctrs(s).lpresiduals;
  if (r.sampling == 0.0) {
    r.sampling = 1.0;
    r.primalmax = 0.0;
    r.dualmax = 0.0;
  }
  const double before = std::floor(r.sampling);
  r.sampling += rate;
  if (!(std::floor(r.sampling) > before) || spxsolquality(lp, nullptr, nullptr) != 0) return;
  const lpqualblock &q = lp->lpinfo->quality;
  auto bucket = [](double v, double tol) {
    return v < 0.01 * tol ? 0 : (v < tol ? 1 : (v < 100.0 * tol ? 2 : 3));
  };
  const double primal = std::max(0.0, q.vio[QUAL_CONSTRRESIDUAL]);
  const double dual = std::max(0.0, q.vio[QUAL_DUALRESIDUAL]);
  r.primalmax = std::max(r.primalmax, primal);
  r.primalsum += primal;
  r.primalcount[bucket(primal, lp->env->par[P_FeasibilityTol].d)] += 1.0;
  r.dualmax = std::max(r.dualmax, dual);
  r.dualsum += dual;
  r.dualcount[bucket(dual, lp->env->par[P_OptimalityTol].d)] += 1.0;
}

void mipresiduallog(const mipsearch *s) {
  const miplpresiduals &r = mipctrs(s).lpresiduals;
  const double count = r.primalcount[0] + r.primalcount[1] + r.primalcount[2] + r.primalcount[3];
  if (!(count >= 1.0)) return;
  ZLVenv *env = mipenv(s);
  logmsg(env, "\nNodeLP residual statistics based on %g evaluations:\n", count);
  // The same block for the primal and for the dual residuals.
  auto block = [&](const char *kind, double sum, double max, const double *counts) {
    logmsg(env, "  Average %s residual: %g\n", kind, sum / count);
    logmsg(env, "  Maximum %s residual: %g\n", kind, max);
    logmsg(env, "  Number of good  %s residuals: %g\n", kind, counts[0]);
    logmsg(env, "  Number of OK    %s residuals: %g\n", kind, counts[1]);
    logmsg(env, "  Number of bad   %s residuals: %g\n", kind, counts[2]);
    logmsg(env, "  Number of other %s residuals: %g\n", kind, counts[3]);
  };
  block("primal", r.primalsum, r.primalmax, r.primalcount);
  block("dual", r.dualsum, r.dualmax, r.dualcount);
}

namespace {

// At the root with an incumbent the LP need not go beyond the value the gap tolerances prune
// at: a bound there ends the search. Not in a scenario search, whose gaps are per scenario. The
// LP's Cutoff is lowered to that value, which is reported as the cutoff used.
void rootgapcutoff(mipsearch *s, ZLVmodel *lp, bool isroot, double *cutoffused) {
  if (!isroot || miphassol(s) == 0 || s->main->scen != nullptr) return;
  double &lpcutoff = lp->env->par[P_Cutoff].d;
  const double gapcutoff = mipgapcutoff(mipenv(s), mipincside(s));
  if (gapcutoff < lpcutoff) {
    lpcutoff = gapcutoff;
    if (cutoffused != nullptr) *cutoffused = gapcutoff;
  }
}

// A cold simplex solve of the LP through the LP driver: its presolve (Presolve from
// ZELV_PAR_RELAXPREP when positive, else the search's) and, where PreDual asks for it or finds
// it pays, the dual model; one thread, the method of the variant and the pricing the caller set.
// The driver ends on the LP itself from the basis it maps back, so the work area holds the LP's
// basis for the read-out and the warm starts that follow; an optimal answer that came back
// without one is solved once more by the simplex on the LP. At the root an unbounded answer
// without a work area is solved again by the simplex when lazy constraints may bound the model:
// their check reads the LP's ray.
int driversolve(nodelpctx *ctx, int variant, bool isroot, workctr *work) {
  mipsearch *s = ctx->search;
  const ZLVenv *se = mipenv(s);
  ZLVmodel *lp = ctx->lp;
  parslot *par = lp->env->par;
  const int32_t saved[4] = {par[P_Method].i, par[P_Presolve].i, par[P_Threads].i,
                            par[P_PreDual].i};
  const int32_t relaxprep = se->par[P_ZELV_PAR_RELAXPREP].i;
  const int algo = variant == LPVAR_PRIMAL ? 0 : 1;
  par[P_Presolve].i = relaxprep > 0 ? relaxprep : se->par[P_Presolve].i;
  par[P_PreDual].i = se->par[P_PreDual].i;
  par[P_Threads].i = 1;
  par[P_Method].i = algo;
  int rc = lpsolve(lp, work);
  par[P_Method].i = saved[0];
  par[P_Presolve].i = saved[1];
  par[P_Threads].i = saved[2];
  par[P_PreDual].i = saved[3];
  if (rc != 0) return rc;
  const mipsearch *main = s->main;
  const bool lazy = se->par[P_LazyConstraints].i != 0 ||
                    (main->pool != nullptr && main->pool->lazy.count > 0);
  if (isroot && lp->status == ZLV_UNBOUNDED && se->submiplevel <= 1 && lp->lpwork == nullptr &&
      lazy) {
    return solveonce(ctx, algo, nullptr, nullptr, work);
  }
  if (lp->status == ZLV_OPTIMAL && spxholdssol(lp, LPSOL_BASIS) == 0) {
    return solveonce(ctx, algo, nullptr, nullptr, work);
  }
  return 0;
}

}  // namespace

bool miplpdriverpath(const mipsearch *s, ZLVmodel *lp) {
  const parslot *par = mipenv(s)->par;
  const int32_t relaxprep = par[P_ZELV_PAR_RELAXPREP].i;
  if (relaxprep == 0 || modelisqcp(lp) != 0) return false;
  const int32_t predual = par[P_PreDual].i;
  if (par[P_Presolve].i == 2 || relaxprep > 0 || predual == 1) return true;
  // Many rows over few columns: the dual the driver may switch to is the smaller simplex.
  return predual != 0 && lp->data->numqnzs == 0 &&
         5.0 * lp->data->numvars < static_cast<double>(s->prob.m);
}

int miplpsolvewith(nodelpctx *ctx, int variant, const int32_t *vb, const int32_t *cb, bool collect,
                   double worklimit, bool *cut, workctr *work, int isroot, double *cutoffused) {
  *cut = false;
  if (cutoffused != nullptr) *cutoffused = MIP_UNDEF;
  mipsearch *s = ctx->search;
  const ZLVenv *se = mipenv(s);
  ZLVmodel *lp = ctx->lp;
  ZLVenv *le = lp->env;
  int32_t &pricing = le->par[P_SimplexPricing].i;
  double &vtimelimit = le->par[P_ZELV_PAR_VTIMELIMIT].d;
  double &lpcutoff = le->par[P_Cutoff].d;
  int32_t &rcfix = le->par[P_ZELV_PAR_RCFIX].i;
  const int32_t savedpricing = pricing;
  const double savedlimit = vtimelimit;
  const double savedcutoff = lpcutoff;
  const bool quadratic = lp->data->numqnzs > 0;
  rcfix = std::min(rcfix, 1);
  rootgapcutoff(s, lp, isroot != 0, cutoffused);
  if (variant == LPVAR_DEVEX) pricing = 2;
  // A cold start: no statuses and no work area to go on from.
  const bool cold = vb == nullptr && cb == nullptr && lp->lpwork == nullptr;
  const bool driver = cold && miplpdriverpath(s, lp);
  // In exact-norm mode a dual solve without a work area starts from scratch: statuses without
  // their norms would start it with wrong ones.
  if (!quadratic && variant != LPVAR_PRIMAL && lp->lpwork == nullptr &&
      se->par[P_ZELV_PAR_EXACTNORM].i == 1) {
    vb = nullptr;
    cb = nullptr;
  }
  // The simplex of an LP fixes by reduced costs as the search asks; other solves of the LP
  // (strong branching, re-solves over other bounds) do not.
  if (!quadratic && !driver) rcfix = se->par[P_ZELV_PAR_RCFIX].i;
  const double w0 = work->work;
  if (collect && worklimit < MIP_INF) vtimelimitclamp(le, work, worklimit);
  const double clamped = vtimelimit;
  const int rc = driver ? driversolve(ctx, variant, isroot != 0, work)
                        : solveonce(ctx, variant == LPVAR_PRIMAL ? 0 : 1, vb, cb, work);
  // The root log relay serves one solve.
  miplprelayoff(lp);
  rcfix = std::min(rcfix, 1);
  pricing = savedpricing;
  vtimelimit = savedlimit;
  lpcutoff = savedcutoff;
  if (rc != 0) return rc;
  mipresidualsample(s, lp);
  // A work limit hit at the clamp, below the soft limit (node preemption) and below the limit the
  // LP had before.
  *cut = lp->status == ZLV_TIME_LIMIT && clamped < savedlimit && work->work >= clamped &&
         work->work < le->par[P_ZELV_PAR_VTIMESOFTLIMIT].d;
  if (collect) {
    miplpmethodstats &st = mipctrs(s).lpmethods;
    st.solves[variant] += 1.0;
    st.iters[variant] += miplpiters(lp);
    // A trial cut short counts its work twice.
    st.work[variant] += (work->work - w0) * (*cut ? 2.0 : 1.0);
  }
  return 0;
}

int mipnodelpsolve(nodelpctx *ctx, int algo, const int32_t *vbasis, const int32_t *cbasis,
                   workctr *work) {
  return solveonce(ctx, nodelpsimplex(algo), vbasis, cbasis, work);
}

namespace {

// Whether the LP holds a simplex basis of its last solve (an interior solve without crossover
// leaves none).
bool lpholdsbasis(const ZLVmodel *lp) { return spxholdssol(lp, LPSOL_BASIS) != 0; }

// One full optimize of the context's LP by a method other than the simplex (barrier, the
// concurrent variants, PDHG) with the concurrent sub-method conc. The LP's method, pricing,
// presolve, threads, cutoff and work limit are restored after. At the root the LP takes the
// search's threads (tree workers keep the one thread of their LP); Presolve follows
// ZELV_PAR_RELAXPREP when that is set. rescue: the second try of a failed barrier solve, with
// the homogeneous algorithm and presolve. After a cold solve under the automatic Method that
// the primal simplex won, later cold solves of the context start with the primal simplex.
int miplpsolvefull(nodelpctx *ctx, int32_t method, int32_t conc, bool cold, bool isroot,
                   bool rescue, double *cutoffused, workctr *work) {
  mipsearch *s = ctx->search;
  const ZLVenv *se = mipenv(s);
  ZLVmodel *lp = ctx->lp;
  parslot *par = lp->env->par;
  const int32_t saved[6] = {par[P_Method].i,   par[P_SimplexPricing].i, par[P_ConcurrentMethod].i,
                            par[P_Presolve].i, par[P_Threads].i,        par[P_BarHomogeneous].i};
  const double savedcutoff = par[P_Cutoff].d;
  const double savedlimit = par[P_ZELV_PAR_VTIMELIMIT].d;
  const int32_t savedmode = par[P_ZELV_PAR_CONCURRENTMODE].i;
  par[P_ZELV_PAR_RCFIX].i = std::min(par[P_ZELV_PAR_RCFIX].i, 1);
  rootgapcutoff(s, lp, isroot, cutoffused);
  if (isroot) par[P_Threads].i = se->par[P_Threads].i;
  par[P_Threads].i = miplpthreads(s, lp);
  const int32_t relaxprep = se->par[P_ZELV_PAR_RELAXPREP].i;
  if (relaxprep >= 0) par[P_Presolve].i = relaxprep;
  if (rescue) {
    par[P_Presolve].i = 1;
    par[P_BarHomogeneous].i = 1;
  }
  par[P_Method].i = method;
  par[P_ConcurrentMethod].i = conc;
  // A concurrent node LP under the automatic Method prefers an optimal job over one that ended
  // first on another status (mode 1); a model without an objective takes mode 2, where the
  // first job to end wins.
  if ((method == 4 || method == 5) && se->par[P_Method].i == -1) {
    par[P_ZELV_PAR_CONCURRENTMODE].i = s->objstep == -MIP_INF ? 2 : 1;
  }
  int rc = optsolve(lp, work);
  // The root log relay serves one solve.
  miplprelayoff(lp);
  if (rc == ZLV_ERROR_Q_NOT_PSD) {
    lp->status = ZLV_NUMERIC;
    rc = 0;
  }
  // A PDHG solve without crossover leaves its answer in the solution record only: the LP
  // record the node reads its value from would still hold the value of an earlier solve (or
  // none), and the node bound and the root's relaxation value would come from there. The value
  // is that of the point (the record's own value follows the sign of the root's log relay).
  // (A barrier solve keeps its own value there: its dual objective.)
  if (rc == 0 && lp->status == ZLV_OPTIMAL && lp->lpinfo != nullptr && lp->solution != nullptr &&
      lp->solution->kind == 6 && lp->solution->x != nullptr && !lpholdsbasis(lp)) {
    const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
    lp->lpinfo->objval = sense * statobjval(lp, lp->solution->x);
  }
  // A barrier solve of a relaxation holding quadratic constraints leaves its values in the
  // solution record only: the node takes the lower of its point's and its dual objective (the
  // bound of the duals), and its iterations count as barrier iterations (no simplex ran).
  if (rc == 0 && lp->lpinfo != nullptr && lp->solution != nullptr && lp->data->numqconstrs > 0 &&
      lp->solution->kind != 6 && !lpholdsbasis(lp)) {
    const mdlsolution *sol = lp->solution;
    if (lp->status == ZLV_OPTIMAL) {
      double v = sol->objval;
      if (sol->hasdualobj != 0) v = std::min(v, sol->dualobj);
      lp->lpinfo->objval = v;
    }
    if (lp->lpinfo->baritercount <= 0) {
      lp->lpinfo->baritercount =
          sol->itercount > 0 ? sol->itercount
                             : static_cast<int32_t>(std::max(0.0, lp->lpinfo->itercount));
      lp->lpinfo->itercount = 0;
    }
  }
  if (rc == 0 && cold && se->par[P_Method].i == -1 && lp->lpinfo != nullptr &&
      lp->lpinfo->concurrentwinmethod == 0) {
    ctx->firstmethod = 0;
  }
  par[P_Method].i = saved[0];
  par[P_SimplexPricing].i = saved[1];
  par[P_ConcurrentMethod].i = saved[2];
  par[P_Presolve].i = saved[3];
  par[P_Threads].i = saved[4];
  par[P_BarHomogeneous].i = saved[5];
  par[P_ZELV_PAR_CONCURRENTMODE].i = savedmode;
  par[P_Cutoff].d = savedcutoff;
  par[P_ZELV_PAR_VTIMELIMIT].d = savedlimit;
  if (rc == 0) mipresidualsample(s, lp);
  return rc;
}

}  // namespace

int miplpwarmpdhg(const double *x, const double *pi, int32_t rows, ZLVmodel *lp) {
  ZLVenv *env = lp->env;
  const int32_t m = lp->data->numconstrs;
  auto *dual = static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  if (dual == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (pi != nullptr) std::copy(pi, pi + std::min(rows, m), dual);
  const int rc = pdhgsetstarts(lp, x, dual);
  envfree(env, dual);
  return rc;
}

int miplpfixedresolve(nodelpctx *ctx, mipnode *node, const double *lb, const double *ub,
                      bool *solved, double *objval, workctr *work) {
  *solved = false;
  *objval = -MIP_INF;
  mipsearch *s = ctx->search;
  const mipprob &p = s->prob;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C' && lb[j] != ub[j]) return 0;
  }
  if (p.nsos > 0 && mipprobsosopen(p, lb, ub, s->inttol) >= 0) return 0;
  // Every bilinear row must be decided by the bounds: a product column fixed (the envelopes are
  // the row itself) or the row satisfied over the whole box.
  for (int32_t t = 0; t < p.nbil; ++t) {
    if (bndbilinfixed(p, t, lb, ub) == 0 && bndbilinsat(p, t, lb, ub, s->feastol, work) == 0) {
      return 0;
    }
  }
  ZLVmodel *lp = ctx->lp;
  ZLVmodel *copy = nullptr;
  int rc = dercopynonames(lp, nullptr, &copy);
  if (rc != 0) return rc;
  ZLVenv *ce = copy->env;
  // The copy reaches no user callback; a termination request still stops it.
  envunlinkrun(ce);
  envfollowstop(ce, lp->env);
  ce->par[P_BarHomogeneous].i = 1;
  ce->par[P_Threads].i = miplpthreads(s, lp);
  // The cut rows go (lazy rows stay: they belong to the model).
  std::vector<int> cuts;
  if (const cutpool *pool = s->pool; pool != nullptr) {
    const int32_t m0 = p.m;
    const int32_t m = copy->data->numconstrs;
    for (int32_t i = m0; i < m && i - m0 < pool->active.count; ++i) {
      if (pool->active.cuts[i - m0]->lazy == 0) cuts.push_back(i);
    }
  }
  if (!cuts.empty()) rc = ZLVdelconstrs(copy, static_cast<int>(cuts.size()), cuts.data());
  if (rc == 0) rc = mdlupdate(copy);
  if (rc == 0) mdlsetbndsdirect(copy, lb, ub);
  if (rc == 0) rc = optsolve(copy, work);
  if (rc == ZLV_ERROR_Q_NOT_PSD) {
    copy->status = ZLV_NUMERIC;
    rc = 0;
  }
  if (rc == 0) {
    mipnodedata *d = node->data;
    d->lp->status = copy->status;
    if (copy->status == ZLV_OPTIMAL && copy->lpinfo != nullptr) {
      rc = readfixedpoint(s, d->lp, copy, lp->data->numconstrs);
      if (rc == 0) rc = findcandidates(s, d->lp, lb, ub, work);
      if (rc == 0) {
        *solved = true;
        *objval = copy->lpinfo->objval;
      }
    }
  }
  mdlfree(&copy);
  return rc;
}

int mipshiftfrac(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub, double *iters,
                 workctr *work) {
  mipsearch *s = ctx->search;
  ZLVmodel *lp = ctx->lp;
  nodelpinfo *info = node->data->lp;
  const mdldata *d = lp->data;
  const int32_t n = s->prob.n;
  const int32_t m = d->numconstrs;
  if (lp->status != ZLV_OPTIMAL || info->ncand[0] == 0 || info->pi == nullptr || d->numqnzs > 0 ||
      d->negcols == 1 || info->rows != m || (d->deact != nullptr && d->deact->count > 0)) {
    return 0;
  }
  std::vector<int> vb(static_cast<size_t>(n));
  std::vector<int> cb(static_cast<size_t>(std::max(m, 1)));
  if (lpgetbasis(lp, vb.data(), cb.data()) != 0) return 0;
  const std::vector<int> vb0 = vb;
  const std::vector<int> cb0 = cb;
  std::vector<double> slack(info->rowval, info->rowval + m);
  double *x = info->x;
  const double *pi = info->pi;
  auto coef = [d](int64_t k, int32_t j) {
    const double a = d->vval[k];
    return d->colscale != nullptr ? a / (d->rowscale[d->vind[k]] * d->colscale[j]) : a;
  };
  double units = 0.0;
  int32_t clean = 0;
  std::vector<int32_t> repair;
  std::vector<int32_t> marked;
  for (int32_t q = 0; q < info->ncand[0]; ++q) {
    const int32_t j = info->cand[q];
    const double down = lb[j] - x[j];
    const double up = ub[j] - x[j];
    bool okdown = down < 0.0;
    bool okup = up > 0.0;
    const int64_t b = d->vbeg[j];
    const int64_t e = b + d->vlen[j];
    for (int64_t k = b; k < e && (okdown || okup); ++k) {
      const int32_t i = d->vind[k];
      const double a = coef(k, j);
      units += 7.0;
      // An equality or a row with a dual forbids both moves.
      if (d->sense[i] != '<' || std::fabs(pi[i]) > 1e-10) {
        okdown = okup = false;
        break;
      }
      if (slack[i] - a * down < -1e-10) okdown = false;
      if (slack[i] - a * up < -1e-10) okup = false;
    }
    if (!okdown && !okup) continue;
    const double step = okdown ? down : up;
    x[j] = okdown ? lb[j] : ub[j];
    int32_t nonbasic = 0;
    int32_t last = -1;
    for (int64_t k = b; k < e; ++k) {
      const int32_t i = d->vind[k];
      slack[i] -= coef(k, j) * step;
      units += 6.0;
      if (cb[i] < 0) {
        if (cb[i] != -3) {
          cb[i] = -3;
          marked.push_back(i);
        }
        ++nonbasic;
        last = i;
      }
    }
    if (nonbasic == 1 && vb[j] == 0) {
      cb[last] = 0;
      vb[j] = okdown ? -1 : -2;
      ++clean;
    } else {
      repair.push_back(j);
    }
  }
  units += 8.0 * info->ncand[0];
  int32_t still = 0;
  for (int32_t i : marked) still += cb[i] == -3 ? 1 : 0;
  int32_t moves = clean;
  int rc = 0;
  if (still > 0 && still == static_cast<int32_t>(repair.size())) {
    // As many rows freed as columns moved without an exchange of their own: the moved columns
    // leave the basis at their bounds and the rows take their places.
    for (int32_t j : repair) vb[j] = lb[j] + ub[j] > 2.0 * x[j] ? -1 : -2;
    for (int32_t i : marked) {
      if (cb[i] == -3) cb[i] = 0;
    }
    moves += static_cast<int32_t>(repair.size());
  } else if (!repair.empty()) {
    // Those moves are given up: the point is the LP's again and their rows stay non-basic.
    rc = readsolution(s, info, lp);
    for (int32_t i : marked) {
      if (cb[i] == -3) cb[i] = -1;
    }
    units += 2.0 * m;
  }
  if (work != nullptr) workadd(work, units * work->rate);
  if (rc != 0 || moves == 0) return rc;
  // The node LP from the new statuses, under a small iteration limit and without cutoff; when
  // that does not end optimal, from the basis it had, and at last without the limit.
  ZLVenv *le = lp->env;
  const double itlimit = le->par[P_IterationLimit].d;
  const double cutoff = le->par[P_Cutoff].d;
  const int32_t threads = le->par[P_Threads].i;
  le->par[P_Threads].i = 1;
  le->par[P_Cutoff].d = MIP_INF;
  const int *vbs[3] = {vb.data(), vb0.data(), vb0.data()};
  const int *cbs[3] = {cb.data(), cb0.data(), cb0.data()};
  const double limits[3] = {2.0 * moves + 100.0, 100.0, itlimit};
  for (int attempt = 0; attempt < 3 && rc == 0; ++attempt) {
    le->par[P_IterationLimit].d = std::min(limits[attempt], itlimit);
    mdlfreelpwork(&lp->lpwork);
    rc = solveonce(ctx, 0, vbs[attempt], cbs[attempt], work);
    if (rc == 0) *iters += miplpiters(lp);
    if (rc == 0 && lp->status == ZLV_OPTIMAL) break;
  }
  le->par[P_IterationLimit].d = itlimit;
  le->par[P_Cutoff].d = cutoff;
  le->par[P_Threads].i = threads;
  if (rc != 0 || lp->status != ZLV_OPTIMAL) return rc;
  return mipnodelpsol(node, ctx, lb, ub, work);
}

namespace {

int savebasis(mipsearch *s, mipnode *node, nodelpctx *ctx) {
  ZLVenv *env = mipenv(s);
  ZLVmodel *lp = ctx->lp;
  const int32_t n = s->prob.n;
  const int32_t m = lp->data->numconstrs;
  if (nodelpctxrows(env, ctx, m) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = lpgetbasis(lp, ctx->vbasis, ctx->cbasis);
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0) return rc;
  return nodepackbasis(env, node, n, m, ctx->vbasis, ctx->cbasis);
}

// Whether the LP's simplex work area runs in exact-norm mode: its basis keeps exact norms, which
// neither the moves to other bases nor a re-solve from scratch would keep.
bool exactnormwork(const ZLVmodel *lp) {
  return lp->lpwork != nullptr && lp->lpwork->exactnorm > 0;
}

// Whether an integral LP point is solved again without scaling: lazy rows that are LP rows are
// broken by more than the LP's FeasibilityTol lptol while every lazy row outside the LP holds
// (the scaled solve let its own rows go), or the point violates the problem by more than ten
// times the tolerances.
bool integralbad(mipsearch *s, const double *x, double lptol) {
  if (const cutpool *pool = s->pool; pool != nullptr && pool->lazy.count > 0 &&
                                     cutlistviolated(&pool->lazy, 1, x, lptol) == 0 &&
                                     cutlistviolated(&pool->lazy, 0, x, lptol) != 0) {
    return true;
  }
  double vio = 0.0;
  double intvio = 0.0;
  mipprobviol(s->prob, x, &vio, &intvio);
  return vio > 10.0 * s->feastol || intvio > 10.0 * s->inttol;
}

}  // namespace

int miptightcheck(mipsearch *s, const double *x, double feastol, int *tighten) {
  *tighten = 0;
  ZLVenv *env = mipenv(s);
  const ZLVmodel *model = s->unpresolved;
  const pretrans *t = s->trans;
  if (env->par[P_ZELV_PAR_TIGHTENSIMPLEXTOL].i == 0 || env->submiplevel > 1 || s->main != s ||
      model == nullptr || model->data == nullptr || t == nullptr) {
    return 0;
  }
  double vio = 0.0;
  double intvio = 0.0;
  mipprobviol(s->prob, x, &vio, &intvio);
  if (!(std::max(vio, intvio) > feastol)) return 0;
  // The replay writes every working-model column; the model's own come first.
  const int32_t n = model->data->numvars;
  if (t->workcols < n) return 0;
  const size_t len = static_cast<size_t>(std::max({t->workcols, t->maxrecpts, n, 1}));
  auto *xu = static_cast<double *>(envmalloc(env, sizeof(double) * len));
  if (xu == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = preuncrushx(env, t, x, xu, t->workcols);
  double uvio = 0.0;
  double uintvio = 0.0;
  if (rc == 0) rc = statsolvio(const_cast<ZLVmodel *>(model), xu, 0, &uvio, &uintvio, 0);
  envfree(env, xu);
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
  // A point that does not map back, or a model whose violation is not measured, asks nothing.
  if (rc != 0) return 0;
  *tighten = std::max(uvio, uintvio) > 1000.0 * feastol ? 1 : 0;
  return 0;
}

void miplpmethodchoice(const miplpmethodstats &st, int method, int32_t nodemethod,
                       bool atrootbound, int *variant, int *runner, double *worklimit) {
  const int dflt = method == 0 ? LPVAR_PRIMAL : LPVAR_DUAL;
  *variant = dflt;
  *runner = -1;
  *worklimit = MIP_INF;
  if (!(st.solves[LPVAR_DUAL] >= 10.0)) return;
  const double dualiters = st.iters[LPVAR_DUAL] / st.solves[LPVAR_DUAL];
  if (!(dualiters >= 20.0)) return;
  const bool dual = nodemethod == -1 || nodemethod == 1;
  const bool scored[3] = {dual, dual,
                          (nodemethod == -1 || nodemethod == 0) && dualiters >= 100.0 &&
                              (atrootbound || dualiters >= 3000.0)};
  const double prior[3] = {100.0, 50.0, 50.0};
  const double weight[3] = {1.0, 1.0, 1.2};
  double bestscore = 1e100;
  for (int v = 0; v < 3; ++v) {
    if (!scored[v]) continue;
    const double score = st.work[v] / (st.solves[v] + prior[v]) * weight[v];
    if (score < bestscore) {
      bestscore = score;
      *variant = v;
    }
  }
  // The cheaper dual variant per solve, among those with 10 solves.
  int second = dflt;
  double secondwork = 1e100;
  for (int v = LPVAR_DUAL; v <= LPVAR_DEVEX; ++v) {
    if (!(st.solves[v] >= 10.0)) continue;
    const double avg = st.work[v] / st.solves[v];
    if (avg < secondwork) {
      secondwork = avg;
      second = v;
    }
  }
  if (*variant != LPVAR_PRIMAL || second == LPVAR_PRIMAL) return;
  *runner = second;
  *worklimit = 2.0 * std::min(secondwork, st.work[LPVAR_DUAL] / st.solves[LPVAR_DUAL]) + 1e7;
}

int nodelpoutcome(int lpstatus, int branchleft) {
  switch (lpstatus) {
    case ZLV_OPTIMAL:
      return branchleft != 0 ? NODE_BRANCH : NODE_LEAF;
    case ZLV_INFEASIBLE:
      return NODE_INFEASIBLE;
    case ZLV_CUTOFF:
      return NODE_CUTOFF;
    case ZLV_UNBOUNDED:
      return NODE_UNBOUNDED;
    case ZLV_INF_OR_UNBD:
    case ZLV_NUMERIC:
    case ZLV_SUBOPTIMAL:
      return NODE_INFORUNBD;
    default:
      // A limit stopped the solve; the node is processed again later.
      return NODE_INTERRUPTED;
  }
}

miplpreadout miplpreadrules(const miplpreadin &in, int rootoutcome) {
  miplpreadout out{in.status, -MIP_INF, rootoutcome, false};
  int &st = out.status;
  if (st == ZLV_OPTIMAL && in.value >= in.cutoff) st = ZLV_CUTOFF;
  // Stopped at the gap cutoff, not at the LP's own: the node is not cut off, but its bound
  // reaches the value the gap tolerances prune at.
  if (st == ZLV_CUTOFF && in.cutoffused != MIP_UNDEF && in.value < in.lpcutoff) {
    st = ZLV_INTERRUPTED;
    out.bound = std::max(in.value, in.cutoffused);
  }
  const bool bounded = rootoutcome == ZLV_OPTIMAL;
  if (st == ZLV_INF_OR_UNBD) {
    // Rows and tighter bounds open no ray in a bounded relaxation; an incumbent proves the
    // relaxation feasible (the direction that makes it unbounded makes the model so).
    if (bounded) {
      st = ZLV_INFEASIBLE;
    } else if (in.isroot && in.incumbent) {
      st = ZLV_UNBOUNDED;
    } else if (in.special) {
      st = ZLV_NUMERIC;
    }
  }
  if (bounded) {
    // No later relaxation of a bounded one is unbounded: the answer comes from numerical
    // trouble.
    if (st == ZLV_UNBOUNDED) st = ZLV_NUMERIC;
  } else if (in.isroot) {
    if (rootoutcome == -1 || st == ZLV_OPTIMAL || st == ZLV_UNBOUNDED) out.rootoutcome = st;
    // The relaxation drops SOS constraints: while the root's bounds leave one open, an
    // unbounded relaxation proves nothing.
    out.unbounded = out.rootoutcome == ZLV_UNBOUNDED && st == ZLV_UNBOUNDED && !in.special;
  }
  return out;
}

int miplpreadstatus(ZLVmodel *lp, mipsearch *s, mipnode *node, int status, double value,
                    double cutoffused, double *bound) {
  miplpreadin in{};
  in.status = status;
  in.value = value;
  in.cutoff = mipcutoffval(s);
  in.lpcutoff = lp->env->par[P_Cutoff].d;
  in.cutoffused = cutoffused;
  in.isroot = node->data->isroot != 0;
  in.incumbent = miphassol(s) != 0;
  // SOS constraints, quadratic constraints and bilinear rows are not all held by the LP rows:
  // an unbounded relaxation proves nothing of the model then.
  in.special = s->prob.nsos > 0 || mipprobhasq(s->prob);
  const miplpreadout out = miplpreadrules(in, miprootoutcome(s));
  mipsetrootoutcome(s, out.rootoutcome);
  if (out.unbounded) mipsetunbounded(s);
  if (node->data->lp != nullptr) node->data->lp->status = out.status;
  *bound = out.bound;
  return out.status;
}

int mipnodelpreread(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub, int *code,
                    workctr *work) {
  *code = 3;
  mipsearch *s = ctx->search;
  ZLVmodel *lp = ctx->lp;
  mipnodedata *d = node->data;
  nodelpinfo *info = d->lp;
  if (info == nullptr || lp->status != ZLV_OPTIMAL || lp->lpinfo == nullptr) return 0;
  int rc = readsolution(s, info, lp);
  if (rc == 0) rc = findcandidates(s, info, lb, ub, work);
  if (rc != 0) return rc;
  double objval = lp->lpinfo->objval;
  // An integral point of a scaled solve that the unscaled model rejects is solved again on the
  // unscaled LP, unless ZELV_PAR_UNSCALEDVIO 0 or ScaleFlag 0 asks for the scaled answer.
  ZLVenv *le = lp->env;
  const bool scaled = lp->lpwork != nullptr && lp->lpwork->colscale != nullptr &&
                      le->par[P_ZELV_PAR_UNSCALEDVIO].i != 0 && le->par[P_ScaleFlag].i != 0;
  if (scaled && info->ncand[0] == 0 && info->nsosviol == 0 && info->nbilviol == 0 &&
      info->nnlviol == 0 &&
      integralbad(s, info->x, le->par[P_FeasibilityTol].d)) {
    const int32_t scaleflag = le->par[P_ScaleFlag].i;
    le->par[P_ScaleFlag].i = 0;
    sclunscalemodel(lp, 0);
    mdlfreelpwork(&lp->lpwork);
    rc = solveonce(ctx, 1, nullptr, nullptr, work);
    le->par[P_ScaleFlag].i = scaleflag;
    if (rc != 0) return rc;
    const double it = miplpiters(lp);
    mipctrs(s).iters += it;
    mipctrs(s).lpiters += it;
    if (lp->status == ZLV_INFEASIBLE || lp->status == ZLV_CUTOFF) {
      *code = -1;
      return 0;
    }
    if (lp->status != ZLV_OPTIMAL) return 0;
    rc = readsolution(s, info, lp);
    if (rc == 0) rc = findcandidates(s, info, lb, ub, work);
    if (rc != 0) return rc;
    objval = lp->lpinfo->objval;
  }
  rc = nearintegralcands(s, info, lb, ub, work);
  if (rc != 0) return rc;
  info->objval = std::min(info->objval, objval);
  d->lpval = std::min(d->lpval, objval);
  ctx->stamp = node->number;
  *code = 0;
  return 0;
}

void nodelpsetobserver(nodelpobserver fn, void *data) {
  lpobserver = fn;
  lpobserverdata = data;
}

void nodelpsetfaceobserver(nodelpobserver fn, void *data) {
  faceobserver = fn;
  faceobserverdata = data;
}

void nodelpfaceobserve(ZLVmodel *lp) {
  if (faceobserver != nullptr) faceobserver(lp, lp->status, faceobserverdata);
}

namespace {

// The node LP solve; *switchoa (when given) is set, with nothing read from the LP, when a root
// relaxation holding quadratic constraints is to go over to outer approximation.
int solvenodelp(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub, int raisebound,
                workctr *work, const double *slackub, int methodchoice, int cutoffpivots,
                bool *switchoa) {
  mipsearch *s = ctx->search;
  mipsearch *main = s->main;
  // The whole call runs under the node LP stopwatch; the phases it runs inside (the moves to
  // other optimal bases) run in its place.
  mipswphase phase(mipctrs(s).watch, MIPSW_NODELP, work);
  ZLVenv *env = mipenv(s);
  ZLVmodel *lp = ctx->lp;
  mipnodedata *d = node->data;
  // Degenerate moves: those asked for this solve (none for NODELP_NODEGEN), else at the root
  // those the root loop asked for (once), else DegenMoves (3 when automatic).
  int32_t count = ctx->degencount;
  ctx->degencount = 0;
  if (count == NODELP_NODEGEN) {
    count = 0;
  } else if (count == 0) {
    count = d->isroot != 0 ? s->rootdegen : mipdegencount(env, 3);
  }
  if (d->isroot != 0) s->rootdegen = 0;
  int rc = nodelpinfonew(env, node);
  if (rc != 0) return rc;
  // Work areas built by this solve take the row-wise matrix the LP's last one leaves.
  if (ctx->rowkeep == nullptr) {
    ctx->rowkeep = static_cast<spxrowkeep *>(envcalloc(env, 1, sizeof(spxrowkeep)));
    if (ctx->rowkeep != nullptr) ctx->rowkeep->env = ctx->lp->env;
  }
  const spxrowkeepscope keepscope(ctx->rowkeep);
  nodelpinfo *info = d->lp;
  d->lpval = -MIP_INF;
  rc = miplpaddcuts(s, lp);
  if (rc != 0) return rc;
  const int32_t n = s->prob.n;
  const int32_t m = lp->data->numconstrs;
  // Whether the LP still holds the rows of its last solve: a change of the column bounds alone
  // (which sets the status back to loaded as well) leaves the work area of that solve fit to go
  // on from; new cuts, senses or adaptive rows do not. A relaxation with quadratic terms goes on
  // only when nothing changed, its bounds included.
  bool rowsheld = lp->status != ZLV_LOADED;
  mdlsetbndsdirect(lp, lb, ub);
  if (lp->status == ZLV_LOADED && (lp->data->numqnzs > 0 || lp->data->numqconstrs > 0)) {
    rowsheld = false;
  }
  // Rows whose slack the node has fixed at zero are equations of its LP. The LP serves every
  // node of the worker, so a row made an equation that way goes back to its own sense at a node
  // that leaves its slack free.
  if (slackub != nullptr) {
    const mipprob &p = s->prob;
    std::vector<int> rows;
    std::vector<char> senses;
    for (int32_t i = 0; i < p.m && i < m; ++i) {
      if (p.sense[i] == '=' || bndadaptisrow(s->adaptmap, i) != 0) continue;
      const char want = slackub[i] <= 1e-10 ? '=' : p.sense[i];
      if (lp->data->sense[i] == want) continue;
      rows.push_back(i);
      senses.push_back(want);
    }
    if (!rows.empty()) {
      rowsheld = false;
      rc = mdlpendsense(lp, 0, static_cast<int>(rows.size()), rows.data(), senses.data());
      if (rc == 0) rc = mdlupdate(lp);
      if (rc != 0) return rc;
    }
  }
  // Cut rows that every point below the cutoff satisfies with equality are equations.
  if (const cutpool *pool = s->pool; pool != nullptr && m > s->prob.m) {
    const int32_t m0 = s->prob.m;
    std::vector<int> rows;
    for (int32_t i = m0; i < m && i - m0 < pool->active.count; ++i) {
      if (pool->active.cuts[i - m0]->sense == '=' && lp->data->sense[i] != '=') rows.push_back(i);
    }
    if (work != nullptr) workadd(work, static_cast<double>(m - m0) * work->rate);
    if (!rows.empty()) {
      rowsheld = false;
      const std::vector<char> senses(rows.size(), '=');
      rc = mdlpendsense(lp, 0, static_cast<int>(rows.size()), rows.data(), senses.data());
      if (rc == 0) rc = mdlupdate(lp);
      if (rc != 0) return rc;
    }
  }
  // Switch rows of the adaptive-constraint map follow the node's bounds: each one switches its
  // column between the implied value and the node's bound of it.
  const bndadaptmap *map = s->adaptmap;
  if (bndadaptcount(map) > 0 && m >= map->rowlen) {
    rowsheld = false;
    if (ctx->adaptlp == nullptr) {
      rc = bndadaptlpnew(env, &ctx->adaptlp, map, lb, ub);
    } else {
      bndadaptqueue2(ctx->adaptlp, map, lb, ub, work);
    }
    if (rc == 0 && ctx->adaptlp != nullptr) {
      rc = bndadaptupdate(env, map, ctx->adaptlp, lp, s->prob.sense, mipcurlb(s), mipcurub(s), lb,
                          ub, work);
    }
    if (rc == 0) rc = mdlupdate(lp);
    if (rc != 0) return rc;
  }
  ZLVenv *le = lp->env;
  // Pivots the simplex goes on past the cutoff: the LP's ZELV_PAR_CUTOFFPIVOTS (5 when automatic)
  // when the caller asks for them, else none; the LP's own value comes back on every return.
  struct pivotsrestore {
    double &slot;
    const double saved;
    ~pivotsrestore() { slot = saved; }
  } pivots{le->par[P_ZELV_PAR_CUTOFFPIVOTS].d, le->par[P_ZELV_PAR_CUTOFFPIVOTS].d};
  pivots.slot = cutoffpivots == 0 ? 0.0 : (pivots.saved < 0.0 ? 5.0 : pivots.saved);
  // The LP stops at the cutoff only a little beyond it: an LP value near the cutoff is checked
  // against the bound of its duals before the node is cut off (below).
  const double lpcutoff = mipcutoffval(s);
  le->par[P_Cutoff].d =
      lpcutoff < MIP_INF ? lpcutoff + 1e-4 * std::max(1.0, std::fabs(lpcutoff)) : lpcutoff;
  // The simplex fixes integer columns against its internal cutoff copy (node reduced-cost
  // fixing carries them into the node's bounds).
  le->internaldbl = le->par[P_Cutoff].d;
  // The relaxation was built by an earlier solve: it takes the limits of the current one, or a
  // resumed search would find its LPs stopped at the old limits for ever.
  le->par[P_WorkLimit].d = env->par[P_WorkLimit].d;
  le->par[P_TimeLimit].d = env->par[P_TimeLimit].d;
  const double itlimit = env->par[P_IterationLimit].d;
  le->par[P_IterationLimit].d =
      itlimit < MIP_INF ? std::max(0.0, itlimit - mipitercount(main)) : MIP_INF;
  const bool isroot = d->isroot != 0;
  const bool report = isroot && main->rootiters < 0 && s == main;
  const double t0 = walltime();
  const double w0 = work->work;
  // Iterations of the moves to other optimal bases, and the work and time when the LP was
  // solved (before them).
  double moveiters = 0.0;
  double solvedwork = w0;
  double solvedtime = t0;
  // Set when the degenerate moves postponed the node.
  bool postponed = false;

  // Warm when the LP holds the basis of this node or of its parent; otherwise the node's own.
  // An LP changed beyond its bounds since that solve is not warm: from such a work area a
  // child's solve ended "optimal" above the child's optimum (22 of about 4,000 node LPs of
  // blend2), and the subtree could be pruned on that value.
  const bool warm = rowsheld && ctx->stamp >= 0 &&
                    (ctx->stamp == node->number ||
                     (node->parent != nullptr && ctx->stamp == node->parent->number));
  // The work area holds the last solve of this node or its parent over the same rows: the
  // solve goes on from its factor, reduced costs and weights for the node's bounds, without
  // factoring the basis again.
  if (warm && lp->data->numqnzs == 0) (void)spxsnapcontinue(lp);
  const int32_t *vb = nullptr;
  const int32_t *cb = nullptr;
  if (!warm && d->packedbasis != nullptr) {
    if (nodelpctxrows(env, ctx, m) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    if (nodeunpackbasis(node, n, m, ctx->vbasis, ctx->cbasis) == 0) {
      vb = ctx->vbasis;
      cb = ctx->cbasis;
      // The work area still holds the solve of another node (another subtree, in the parallel
      // tree often one another worker left): a stored basis installed over it could end
      // "optimal" above the relaxation's optimum, and the subtree would be pruned on that
      // value. The stored basis goes into a fresh work area (which takes over the row-wise
      // matrix of the old one).
      spxrowkeepretire(ctx->rowkeep, lp);
    }
  }
  // The first solve of the root relaxation, before the node log starts, shows its log lines
  // in the search's log and polls the search's callback through the relay; it is removed after
  // that solve. An LP that does not log and has no relay stays silent.
  if (report && main->headerprinted == 0 && le->par[P_OutputFlag].i == 0) {
    rc = miplprelayon(ctx, main->model->data->objsense);
    if (rc != 0) return rc;
  }
  if (le->par[P_OutputFlag].i == 0 && miplprelayactive(lp) == 0) le->par[P_OutputFlag].i = -1;
  // The simplex variant: from the statistics of earlier solves for a warm LP under the
  // automatic pricing (not in a sub-MIP or a root job, not for a QP), else the context's method.
  const bool started = warm || vb != nullptr;
  // An LP that keeps the work area of its last solve (its rows or bounds changed since, as
  // between the cut rounds of the root) goes on from that basis: an interior first method is
  // for an LP without one.
  const bool lpwarm = started || (ctx->firstmethod >= 2 && lp->lpwork != nullptr);
  int32_t method = 1;
  int32_t conc = -1;
  miplpstatus(node, ctx, lpwarm, &method, &conc, nullptr, &methodchoice);
  // Crossover 0 holds only where every node LP is solved by the same interior method: the
  // simplex solves that follow need the basis of a crossover.
  if (le->par[P_Crossover].i == 0 && env->par[P_NodeLimit].d != 0.0) {
    // The search's relaxation and each heuristic's own LP context meet the setting; the warning
    // is the search's, logged once.
    if (ctx->firstmethod == 2 && ctx->latermethod != 2) {
      if (main->xoverwarned.exchange(1) == 0) {
        logmsg(env,
               "Warning: Ignoring user setting 'Crossover=0', set 'NodeMethod=%d' to disable "
               "Crossover\n",
               2);
      }
      le->par[P_Crossover].i = -1;
    } else if (ctx->firstmethod == 6 && ctx->latermethod != 6) {
      if (main->xoverwarned.exchange(1) == 0) {
        logmsg(env, "Warning: Ignoring user setting 'Crossover=0'\n");
      }
      le->par[P_Crossover].i = -1;
    }
  }
  // PDHG node LPs run on the unscaled LP, from the node's last point when warm PDHG starts are
  // asked for.
  if (ctx->latermethod == 6) {
    sclunscalemodel(lp, 0);
    if (method == 6 && info->x != nullptr && info->solcap > 0 &&
        mipenv(s)->par[P_ZELV_PAR_PDHGINSTALLSTART].i != 0) {
      rc = miplpwarmpdhg(info->x, info->pi, info->rows, lp);
      if (rc != 0) {
        miplprelayoff(lp);
        return rc;
      }
    }
  }
  double iters = 0.0;
  double bariters = 0.0;
  double pdhgiters = 0.0;
  // The gap cutoff the solve stopped at (1e101: none); a later solve of the LP replaces it.
  double cutoffused = MIP_UNDEF;
  const bool interior = method >= 2;
  if (interior) {
    rc = miplpsolvefull(ctx, method, conc, !lpwarm, isroot, false, &cutoffused, work);
    if (rc != 0) return rc;
    // A barrier solve that failed: once more with the homogeneous algorithm and presolve.
    if (method == 2 && (lp->status == ZLV_NUMERIC || lp->status == ZLV_SUBOPTIMAL)) {
      iters += miplpiters(lp);
      if (lp->lpinfo != nullptr) bariters += lp->lpinfo->baritercount;
      rc = miplpsolvefull(ctx, method, conc, !lpwarm, isroot, true, &cutoffused, work);
      if (rc != 0) return rc;
      // A root relaxation of quadratic constraints that the barrier cannot solve goes over to
      // outer approximation (once, and not back after the search left it).
      if (switchoa != nullptr && isroot && lp->data->numqconstrs > 0 && s->qmethod == 0 &&
          s->oaleft == 0 && env->par[P_MIQCPMethod].i == -1 &&
          (lp->status == ZLV_NUMERIC || lp->status == ZLV_SUBOPTIMAL)) {
        miplprelayoff(lp);
        *switchoa = true;
        return 0;
      }
    }
    if (lp->lpinfo != nullptr) {
      bariters += lp->lpinfo->baritercount;
      pdhgiters += lp->lpinfo->pdhgitercount;
    }
  } else if (methodchoice != 0 && started && env->submiplevel == 0 && s->job == nullptr &&
      lp->data->numqnzs == 0 && le->par[P_SimplexPricing].i == -1) {
    int variant = LPVAR_DUAL;
    int runner = -1;
    double worklimit = MIP_INF;
    miplpmethodchoice(mipctrs(s).lpmethods, method, env->par[P_NodeMethod].i,
                      mipqueuebound(s) - main->rootlpobj <= 1e-10, &variant, &runner, &worklimit);
    bool cut = false;
    rc = miplpsolvewith(ctx, variant, vb, cb, true, worklimit, &cut, work, isroot ? 1 : 0,
                        &cutoffused);
    if (rc != 0) return rc;
    // A primal trial that ran out of its work: the runner-up solves on from where it stopped.
    if (cut && runner >= 0) {
      iters += miplpiters(lp);
      rc = miplpsolvewith(ctx, runner, nullptr, nullptr, false, MIP_INF, &cut, work,
                          isroot ? 1 : 0, &cutoffused);
      if (rc != 0) return rc;
    }
  } else {
    bool cut = false;
    rc = miplpsolvewith(ctx, method == 0 ? LPVAR_PRIMAL : LPVAR_DUAL, vb, cb, false, MIP_INF, &cut,
                        work, isroot ? 1 : 0, &cutoffused);
    if (rc != 0) return rc;
  }
  miplprelayoff(lp);
  if (lpobserver != nullptr) lpobserver(lp, lp->status, lpobserverdata);
  iters += miplpiters(lp);
  int status = lp->status;
  const bool bounded = miprootoutcome(s) == ZLV_OPTIMAL;
  // Numerical trouble: a failure of the LP once the root relaxation was optimal or at the root,
  // and at the root (not in a sub-MIP below the first level) an infeasible or unbounded answer
  // read from a basis whose condition estimate exceeds 1e12.
  auto troubled = [&]() {
    if (status == ZLV_NUMERIC) return bounded || isroot;
    if (!isroot || env->submiplevel > 1 ||
        (status != ZLV_INFEASIBLE && status != ZLV_INF_OR_UNBD && status != ZLV_UNBOUNDED)) {
      return false;
    }
    double kappa = 1.0;
    return spxkappasel(lp, &kappa, work) == 0 && kappa > 1e12;
  };
  bool trouble = troubled();
  // A feasibility helper (ZELV_PAR_FEASHELPER -2) or a background job does not fight it: the
  // node is postponed and the search stops as sub-optimal.
  if (trouble && (env->par[P_ZELV_PAR_FEASHELPER].i == -2 || s->job != nullptr)) {
    info->iters += iters;
    mipctrs(s).iters += iters;
    mipctrs(s).lpiters += iters;
    mipctrs(s).lpsolves += 1.0;
    info->status = status;
    ctx->stamp = -1.0;
    d->status = NODE_POSTPONED;
    mipstopsearch(s, ZLV_SUBOPTIMAL);
    return 0;
  }
  // Numerical trouble, an undecided infeasible-or-unbounded answer, or an unbounded answer
  // after the root relaxation was bounded (rows and tighter bounds cannot open a ray): once
  // more from scratch, then with the other simplex method.
  // A relaxation holding quadratic constraints has no simplex to fall back on: its barrier
  // answer stands.
  const bool qcp = lp->data->numqconstrs > 0;
  for (int attempt = 0; attempt < 2 && !qcp && (trouble || status == ZLV_NUMERIC ||
                                        status == ZLV_INF_OR_UNBD || status == ZLV_SUBOPTIMAL ||
                                        (status == ZLV_UNBOUNDED && bounded));
       ++attempt) {
    mdlfreelpwork(&lp->lpwork);
    const int simplex = nodelpsimplex(ctx->latermethod);
    rc = solveonce(ctx, attempt == 0 ? simplex : 1 - simplex, nullptr, nullptr, work);
    if (rc != 0) return rc;
    cutoffused = MIP_UNDEF;
    iters += miplpiters(lp);
    status = lp->status;
    trouble = troubled();
  }
  // A solve whose point misses the tolerances only on the unscaled model (Sub-optimal), or that
  // kept failing numerically: once more on the unscaled LP.
  // One more solve by the dual simplex on the unscaled LP, scaling left off for it; tighter
  // divides FeasibilityTol and OptimalityTol by 100 for it (down to 1e-9 at most).
  auto unscaledresolve = [&](bool tighter = false) {
    const int32_t scaleflag = le->par[P_ScaleFlag].i;
    const double feastol = le->par[P_FeasibilityTol].d;
    const double opttol = le->par[P_OptimalityTol].d;
    le->par[P_ScaleFlag].i = 0;
    if (tighter) {
      le->par[P_FeasibilityTol].d = std::max(1e-9, 0.01 * feastol);
      le->par[P_OptimalityTol].d = std::max(1e-9, 0.01 * opttol);
    }
    sclunscalemodel(lp, 0);
    mdlfreelpwork(&lp->lpwork);
    const int code = solveonce(ctx, 1, nullptr, nullptr, work);
    le->par[P_ScaleFlag].i = scaleflag;
    le->par[P_FeasibilityTol].d = feastol;
    le->par[P_OptimalityTol].d = opttol;
    if (code != 0) return code;
    cutoffused = MIP_UNDEF;
    iters += miplpiters(lp);
    status = lp->status;
    return 0;
  };
  if (!qcp && (status == ZLV_SUBOPTIMAL || status == ZLV_NUMERIC)) {
    rc = unscaledresolve();
    if (rc != 0) return rc;
  }
  double objval = status == ZLV_OPTIMAL && lp->lpinfo != nullptr ? lp->lpinfo->objval : -MIP_INF;
  // A barrier node LP that still failed: with every integer column fixed at the node, a copy
  // without the cuts may still solve.
  bool fixedsol = false;
  if (method == 2 && (status == ZLV_NUMERIC || status == ZLV_SUBOPTIMAL)) {
    rc = miplpfixedresolve(ctx, node, lb, ub, &fixedsol, &objval, work);
    if (rc != 0) return rc;
    if (fixedsol) status = ZLV_OPTIMAL;
  }
  // The moves to other bases and the unscaled re-solve of an integral point need the basis of
  // a simplex solve of the LP itself.
  const bool basic = !fixedsol && lpholdsbasis(lp);
  solvedwork = work->work;
  solvedtime = walltime();
  if (status == ZLV_OPTIMAL && fixedsol) {
    rc = nearintegralcands(s, info, lb, ub, work);
    if (rc != 0) return rc;
  } else if (status == ZLV_OPTIMAL) {
    rc = readsolution(s, info, lp);
    if (rc != 0) return rc;
    rc = findcandidates(s, info, lb, ub, work);
    if (rc != 0) return rc;
    // An integral point that violates the problem: once more without scaling, unless
    // ZELV_PAR_UNSCALEDVIO 0 or ScaleFlag 0 asks for the scaled answer. One the problem takes
    // while the model presolve started from does not (ZELV_PAR_TIGHTENSIMPLEXTOL): once more
    // without scaling and with tighter tolerances.
    int tighten = 0;
    bool resolve = false;
    if (basic && info->ncand[0] == 0 && info->nsosviol == 0 && info->nbilviol == 0 &&
      info->nnlviol == 0 &&
        !exactnormwork(lp) &&
        le->par[P_ZELV_PAR_UNSCALEDVIO].i != 0 && le->par[P_ScaleFlag].i != 0) {
      resolve = integralbad(s, info->x, le->par[P_FeasibilityTol].d);
      if (!resolve) {
        rc = miptightcheck(s, info->x, le->par[P_FeasibilityTol].d, &tighten);
        if (rc != 0) return rc;
        resolve = tighten != 0;
      }
    }
    if (resolve) {
      rc = unscaledresolve(tighten != 0);
      if (rc != 0) return rc;
      objval = status == ZLV_OPTIMAL ? lp->lpinfo->objval : -MIP_INF;
      if (status == ZLV_OPTIMAL) {
        rc = readsolution(s, info, lp);
        if (rc == 0) rc = findcandidates(s, info, lb, ub, work);
        if (rc != 0) return rc;
      }
    }
    if (status == ZLV_OPTIMAL) {
      rc = nearintegralcands(s, info, lb, ub, work);
      if (rc != 0) return rc;
    }
    // Another optimal basis of the node LP may leave fewer fractional columns.
    solvedwork = work->work;
    solvedtime = walltime();
    if (basic && status == ZLV_OPTIMAL && info->ncand[0] > 0 && !exactnormwork(lp)) {
      mipswphase shift(mipctrs(s).watch, MIPSW_SHIFTFRAC, work);
      rc = mipshiftfrac(node, ctx, lb, ub, &moveiters, work);
      shift.end();
      if (rc != 0) return rc;
      status = lp->status;
      objval = status == ZLV_OPTIMAL ? lp->lpinfo->objval : -MIP_INF;
    }
    // Vertices of the optimal face with fewer fractional columns, at the root and at every
    // tenth level of a node whose LP is as fractional as the root's and not above its bound. A
    // node put back unprocessed before (one the moves postponed among them) gets none.
    if (basic && status == ZLV_OPTIMAL && count != 0 && mipctrs(main).degenfails < 2.0 &&
        d->requeues == 0 &&
        (isroot || (info->ncand[0] > 2 * main->rootfrac + 10 &&
                    objval <= main->rootcutbound + 1e-10 && d->depth % 10 == 0))) {
      const double solved = objval;
      d->status = NODE_OPEN;
      rc = mipdegenmoves(node, ctx, lb, ub, count, &moveiters, work);
      if (rc != 0) return rc;
      status = lp->status;
      objval = status == ZLV_OPTIMAL ? lp->lpinfo->objval : -MIP_INF;
      // A postponed node keeps the value and point of its LP as solved before the moves.
      postponed = d->status == NODE_POSTPONED;
      if (postponed) {
        status = ZLV_OPTIMAL;
        objval = solved;
      }
    }
  }
  info->iters += iters + moveiters;
  info->bariters += bariters;
  info->pdhgiters += pdhgiters;
  mipctrs(s).bariters += bariters;
  mipctrs(s).pdhgiters += pdhgiters;
  mipctrs(s).iters += iters + moveiters;
  mipctrs(s).lpiters += iters + moveiters;
  mipctrs(s).lpsolves += 1.0;
  // Status in the search's view: an optimal value at or beyond the cutoff is a cutoff.
  const double cutoff = mipcutoffval(s);
  if (status == ZLV_OPTIMAL) {
    // An optimal value within the LP's tolerances of the relaxation's may lie above it. Where
    // that decides the node (a value at or above the cutoff) or its bound (a value just above a
    // point of the objective's grid, which the bound is rounded up from), the value is checked
    // against the bound of the LP's duals and lowered to it.
    bool check = objval >= cutoff;
    const double step = s->objstep;
    if (!check && step > 0.0 && std::fabs(objval) < MIP_INF) {
      const double r = objval - s->objoffset;
      const double above = r - step * std::floor(r / step);
      check = above > 0.0 && above <= 1e-4 * std::max(1.0, step);
    }
    if (check && !fixedsol && info->pi != nullptr) {
      objval = std::min(objval, mipnodelpdualbound(s, m, lb, ub, info->x, info->pi, work));
    }
  }
  // The LP's status in the search's view, with the root outcome it gives.
  double readbound = -MIP_INF;
  {
    double value = -MIP_INF;
    if (status == ZLV_OPTIMAL) value = objval;
    if (status == ZLV_CUTOFF && lp->lpinfo != nullptr) value = lp->lpinfo->objbound;
    status = miplpreadstatus(lp, s, node, status, value, cutoffused, &readbound);
  }
  if (postponed) info->status = lp->status;
  if (report) {
    // The root relaxation as solved: the degenerate moves after it are not part of it.
    main->rootiters = info->iters - moveiters;
    main->rootwork = solvedwork - w0;
    if (status == ZLV_OPTIMAL) main->rootlpobj = objval;
    // A search that carries on another after a restart shows the root relaxation only when
    // the node log has not started and no root relaxation was shown before it.
    const mipsearch *before = main->restartfrom != nullptr ? main->restartfrom->main : nullptr;
    if (before == nullptr || (main->headerprinted == 0 && before->rootiters < 0)) {
      char text[64];
      const double sense = main->model->data->objsense < 0 ? -1.0 : 1.0;
      logmsg(env, "\n");
      logmsg(env, "Root relaxation: %s, %.0f iterations, %.2f seconds (%.2f work units)\n",
             roottext(status, sense * objval, text, sizeof text), main->rootiters, solvedtime - t0,
             (solvedwork - w0) * 1e-9);
      miplogsettime(main, work);
    }
  }
  // The LP of a postponed node holds no basis to go on from.
  ctx->stamp = postponed ? -1.0 : node->number;
  // A point that violates bilinear rows ends no node while a product column of one of them can
  // still be split: the envelopes of the children's narrower boxes cut it off.
  const int outcome = nodelpoutcome(
      status,
      info->ncand[0] > 0 || info->nsosviol > 0 || info->bilsplit != 0 || info->nlsplit != 0 ? 1
                                                                                            : 0);
  // The root's infeasibility count, which a restarted root's progress lines show.
  if (isroot && (outcome == NODE_BRANCH || outcome == NODE_LEAF)) {
    int32_t count = 0;
    for (int32_t c : info->ncand) count += c > 0 ? c : 0;
    s->lastintinf = count;
  }
  switch (outcome) {
    case NODE_BRANCH:
    case NODE_LEAF: {
      info->objval = objval;
      d->lpval = objval;
      d->bound = std::max(d->bound, objval);
      if (raisebound != 0) mipraisebestbd(s, d->bound);
      if (postponed) {
        d->status = NODE_POSTPONED;
        break;
      }
      // A point of the fixed re-solve comes from a copy: the LP holds no basis of it.
      if (!fixedsol) {
        rc = savebasis(s, node, ctx);
        if (rc != 0) return rc;
      }
      d->status = outcome;
      break;
    }
    case NODE_INFEASIBLE:
    case NODE_CUTOFF: {
      // Only the LP's own infeasible answer holds a proof.
      if (lp->status == ZLV_INFEASIBLE && !isroot) {
        rc = mipinfproof(ctx, node, work);
        if (rc != 0) return rc;
      } else if (status == ZLV_CUTOFF) {
        rc = mipcutoffproof(ctx, node);
        if (rc != 0) return rc;
      }
      const double v = cutoff >= MIP_INF ? cutoff : cutoff + 1e-10 + 1e-10 * std::fabs(cutoff);
      d->lpval = v;
      d->bound = v;
      d->status = outcome;
      break;
    }
    case NODE_UNBOUNDED: {
      d->lpval = -MIP_INF;
      d->status = NODE_UNBOUNDED;
      info->nsosviol = 0;
      info->unbdsplit = 0;
      // Lazy constraints outside the LP may bound it: the ray tells the root which of them do.
      if (env->submiplevel <= 1 &&
          (env->par[P_LazyConstraints].i != 0 || main->pool->lazy.count > 0)) {
        rc = miplpunbdray(lp, info);
        if (rc != 0) return rc;
      }
      // The envelopes of a bilinear row over an infinite bound are missing rows: an unbounded
      // relaxation proves nothing, the node is split (along its ray where one tells a column).
      if (s->prob.nbil > 0) {
        if (info->hasray == 0) {
          rc = miplpunbdray(lp, info);
          if (rc != 0) return rc;
        }
        info->unbdsplit = 1;
        break;
      }
      if (s->prob.nsos == 0 && s->prob.nfr == 0) break;
      // The relaxation drops the SOS constraints and holds function rows only through their
      // approximation rows: its ray proves the model unbounded only when the node's points all
      // keep them (or the ray from the incumbent does).
      int verdict = NODE_INFORUNBD;
      rc = nodeunbdresolve(node, lb, ub, &verdict, work);
      if (rc != 0) return rc;
      // A copy that does not confirm the ray leaves a node with function rows split, along the
      // node LP's own ray.
      if (verdict == NODE_INFORUNBD && s->prob.nfr > 0) {
        verdict = NODE_BRANCH;
        if (info->hasray == 0) {
          rc = miplpunbdray(lp, info);
          if (rc != 0) return rc;
        }
      }
      if (verdict == NODE_INFEASIBLE || verdict == NODE_CUTOFF) {
        const double v = cutoff >= MIP_INF ? cutoff : cutoff + 1e-10 + 1e-10 * std::fabs(cutoff);
        d->lpval = v;
        d->bound = v;
        d->status = verdict;
        break;
      }
      if (verdict == NODE_INFORUNBD) {
        envfree(env, d->packedbasis);
        d->packedbasis = nullptr;
        d->basisrows = 0;
        d->status = NODE_INFORUNBD;
        break;
      }
      if (verdict == NODE_UNBOUNDED) {
        if (isroot) mipsetunbounded(s);
        break;
      }
      // Not proven: an SOS constraint that the node's bounds leave open is recorded as violated
      // and the search's driver splits the node on it; with every set closed the node is split
      // on an integer column instead.
      const int32_t open = mipprobsosopen(s->prob, lb, ub, s->inttol);
      if (open < 0) info->unbdsplit = 1;
      if (open >= 0) {
        rc = violcap(env, &info->sosviol, &info->sosviolcap, s->prob.nsos);
        if (rc != 0) return rc;
        info->sosviol[info->nsosviol++] = open;
      }
      break;
    }
    case NODE_INFORUNBD:
      // An LP without a point that may be unbounded, in a model with bilinear rows: over an
      // infinite bound the envelopes are missing rows, and splitting the node's columns brings
      // them in. The node is split as an unbounded one (an infeasible one is split to no harm).
      if ((s->prob.nbil > 0 || s->prob.nfr > 0) && lp->status == ZLV_INF_OR_UNBD) {
        d->lpval = -MIP_INF;
        d->status = NODE_UNBOUNDED;
        info->nsosviol = 0;
        info->hasray = 0;
        info->unbdsplit = 1;
        break;
      }
      // Undecided: the node is neither branched nor dropped silently; the driver postpones it.
      envfree(env, d->packedbasis);
      d->packedbasis = nullptr;
      d->basisrows = 0;
      d->status = NODE_INFORUNBD;
      break;
    default:
      // A limit stopped the solve; the node is processed again later. One stopped at the gap
      // cutoff keeps the bound it proved.
      if (readbound > -MIP_INF) {
        d->bound = std::max(d->bound, readbound);
        if (raisebound != 0) mipraisebestbd(s, d->bound);
      }
      // A solve stopped by its time or work limit keeps the basis it reached: the node's next
      // solve goes on from there instead of from its parent's basis.
      if (status == ZLV_TIME_LIMIT || status == ZLV_WORK_LIMIT) {
        rc = savebasis(s, node, ctx);
        if (rc != 0) return rc;
      }
      d->status = NODE_INTERRUPTED;
      break;
  }
  // The no-relaxation heuristic after the root LP (ZELV_PAR_NORELHEURSTAGE 1), for a root solve
  // of the search's own loop (the raise-bound flag: heuristics and probing pass none).
  if (raisebound != 0 && isroot &&
      (status == ZLV_OPTIMAL || status == ZLV_UNBOUNDED || status == ZLV_TIME_LIMIT ||
       status == ZLV_WORK_LIMIT || status == ZLV_NUMERIC || status == ZLV_SUBOPTIMAL)) {
    rc = miprootnorel(s, node, lp, work);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int mipsolvenodelp(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub,
                   int raisebound, workctr *work, const double *slackub, int methodchoice,
                   int cutoffpivots) {
  bool switchoa = false;
  int rc = solvenodelp(node, ctx, lb, ub, raisebound, work, slackub, methodchoice, cutoffpivots,
                       &switchoa);
  if (rc != 0 || !switchoa) return rc;
  mipsearch *s = ctx->search;
  s->oaentered = 1;
  rc = mipqswitch(s, 1);
  // A context of its own (not a worker's) is rebuilt as well.
  if (rc == 0 && ctx->lp != nullptr && ctx->lp->data->numqconstrs > 0) {
    rc = nodelpctxrebuild(ctx);
    ctx->firstmethod = ctx->latermethod = 1;
    ctx->firstconc = ctx->laterconc = -1;
  }
  if (rc != 0) return rc;
  return solvenodelp(node, ctx, lb, ub, raisebound, work, slackub, methodchoice, cutoffpivots,
                     nullptr);
}

}  // namespace zelvon
