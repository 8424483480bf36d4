// Degenerate moves over the optimal face of a node LP. An optimal LP relaxation is often
// degenerate: other optimal vertices may leave fewer integer columns fractional. The face model
// keeps the node LP's optimal face (columns with a non-zero reduced cost fixed at their bound,
// rows with a non-zero dual turned into equalities); LPs over it with random objectives that
// push every integer column towards the bound it is near reach other optimal vertices, and one
// with fewer fractional columns becomes the node LP's basis. The node LP is solved again from
// it, so its value never changes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/cleanup/spxintwatch.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/search/miplog.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/store/deactview.h"
#include "model/update/mdlupdate.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Reduced costs and duals beyond this magnitude define the optimal face.
constexpr double FACETOL = 1e-10;
// A pass that lowers the fractional count by this much is a full move.
constexpr int32_t GOODMOVE = 3;
// The simplex's integral-basis watch on the face LPs: it keeps the fewest-fractional basis of
// the path and lets the simplex run on to the face's optimum (its stop mode is not asked for:
// the face LP ends optimal or on its limits).
constexpr int32_t FACEWATCH = 3;

// Integer columns of x that are fractional (x - floor(x + tol) > tol).
int32_t fractionalcount(const mipprob &p, const double *x, double tol) {
  int32_t c = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C' && x[j] - std::floor(x[j] + tol) > tol) ++c;
  }
  return c;
}

double distance(const std::vector<double> &a, const std::vector<double> &b) {
  double s = 0.0;
  for (size_t j = 0; j < a.size(); ++j) s += (a[j] - b[j]) * (a[j] - b[j]);
  return std::sqrt(s);
}

// One solve of the face by the simplex from the statuses (NULL: its work area or from scratch).
int solveface(ZLVmodel *face, int method, const int32_t *vb, const int32_t *cb, workctr *work) {
  return miprelaxsolvewarm(face, method, vb, cb, work);
}

// The face model over the node's bounds: columns with a reduced cost fixed where they sit, rows
// with a dual made equalities; flb, fub receive its column bounds. removed marks the non-basic columns the face fixes (their node
// statuses are put back into every basis taken from the face). 0 or an error code.
int buildface(mipsearch *s, const nodelpinfo *info, const double *lb, const double *ub,
              const std::vector<int> &vb, const std::vector<int> &cb, std::vector<double> *flbP,
              std::vector<double> *fubP, std::vector<char> *removed, ZLVmodel **faceP,
              double *units) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = info->rows;
  const double infbound = mipenv(s)->par[P_ZELV_PAR_INFBOUND].d;
  std::vector<double> &flb = *flbP;
  std::vector<double> &fub = *fubP;
  flb.assign(lb, lb + n);
  fub.assign(ub, ub + n);
  removed->assign(static_cast<size_t>(n), 0);
  for (int32_t j = 0; j < n; ++j) {
    const bool finite = std::fabs(lb[j]) < infbound || std::fabs(ub[j]) < infbound;
    if (std::fabs(info->rc[j]) > FACETOL && finite) {
      if (vb[j] == -1) fub[j] = flb[j];
      if (vb[j] == -2) flb[j] = fub[j];
    }
    if ((vb[j] == -1 || vb[j] == -2) && flb[j] == fub[j]) (*removed)[j] = 1;
    *units += 7.0 + 3.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]);
  }
  int rc = mipquietrelax(s, flb.data(), fub.data(), faceP);
  if (rc != 0) return rc;
  ZLVmodel *face = *faceP;
  if (face->data->numconstrs != m) return 0;
  // The primal simplex keeps the basis with the fewest fractional integer columns it meets on
  // its way over the face; it needs the column types for that.
  if (face->data->vtype != nullptr && n > 0) {
    std::copy(p.vtype, p.vtype + n, face->data->vtype);
    face->env->par[P_ZELV_PAR_INTBASIS].i = FACEWATCH;
  }
  std::vector<char> sense(static_cast<size_t>(std::max(m, 1)));
  if (m > 0) rc = ZLVgetcharattrarray(face, "Sense", 0, m, sense.data());
  if (rc != 0) return rc;
  bool changed = false;
  for (int32_t i = 0; i < m; ++i) {
    if (cb[i] < 0 && std::fabs(info->pi[i]) > FACETOL && sense[i] != '=') {
      sense[i] = '=';
      changed = true;
    }
  }
  *units += 3.0 * m;
  if (changed) {
    rc = ZLVsetcharattrarray(face, "Sense", 0, m, sense.data());
    if (rc == 0) rc = mdlupdate(face);
  }
  return rc;
}

}  // namespace

int32_t mipdegencount(const ZLVenv *env, int32_t dflt) {
  const int32_t v = env->par[P_DegenMoves].i;
  return v == -1 ? dflt : v;
}

int mipdegenmoves(mipnode *node, nodelpctx *ctx, const double *lb, const double *ub,
                  int32_t count, double *iters, workctr *work) {
  mipsearch *s = ctx->search;
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  ZLVmodel *lp = ctx->lp;
  nodelpinfo *info = node->data->lp;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = lp->data->numconstrs;
  if (count == 0 || info == nullptr || lp->status != ZLV_OPTIMAL || info->rc == nullptr ||
      info->pi == nullptr || info->x == nullptr) {
    return 0;
  }
  if (count > 0 && info->ncand[0] < 10) return 0;
  // The face is built from the problem's rows and the pool's active cuts: the LP must be
  // exactly those rows, with no coefficients of its own.
  if (lp->data->numqnzs > 0 || !mipmovesrowsmatch(s, lp, info)) return 0;
  std::vector<int> vb(static_cast<size_t>(std::max(n, 1)));
  std::vector<int> cb(static_cast<size_t>(std::max(m, 1)));
  if (lpgetbasis(lp, vb.data(), cb.data()) != 0) return 0;
  // The moves are a work phase of the search of their own.
  std::optional<mipswphase> phase;
  if (work != nullptr) phase.emplace(mipctrs(s).watch, MIPSW_DEGENMOVES, work);
  const std::vector<int> vb0 = vb;
  double units = 0.0;
  std::vector<char> removed;
  std::vector<double> flb;
  std::vector<double> fub;
  ZLVmodel *face = nullptr;
  int rc = buildface(s, info, lb, ub, vb, cb, &flb, &fub, &removed, &face, &units);
  if (rc != 0 || face == nullptr || face->data->numconstrs != m) {
    mdlfree(&face);
    if (work != nullptr) workadd(work, units * work->rate);
    return rc;
  }
  ZLVenv *fe = face->env;
  ZLVenv *le = lp->env;
  const double lpcutoff = le->par[P_Cutoff].d;
  const int32_t lpthreads = le->par[P_Threads].i;

  const int32_t cand0 = info->ncand[0];
  int method = cand0 >= 100 ? 1 : 0;
  double dualref = cand0 >= 100 ? 0.0 : 0.3 * n + m;
  double primalref = 0.0;
  // Each face LP runs under a work budget from the root's work; after a face LP stopped on a
  // limit, also under an iteration limit from the root's iterations.
  const double rootwork = main->rootiters >= 0 ? main->rootwork : 0.0;
  const double budget = 5.0 * rootwork + (env->submiplevel != 0 ? 1e8 : 1e10);
  double facelimit = le->par[P_IterationLimit].d;
  if (mipctrs(main).degenfails > 0.0) facelimit = std::min(facelimit, std::max(5e4, 2.0 * std::max(0.0, main->rootiters)));
  const double vtimelimit = env->par[P_ZELV_PAR_VTIMELIMIT].d;
  const double inttol = s->inttol;
  // Draws that depend on Seed and the node alone, so a parallel tree draws the same at every
  // run whatever the other workers drew meanwhile.
  uint64_t rng = (static_cast<uint64_t>(env->par[P_Seed].i) + 1) ^
                 (static_cast<uint64_t>(node->number) * 0x9E3779B97F4A7C15ULL);
  bool forced = count < 0;
  const int32_t most = std::abs(count);
  std::vector<double> obj(static_cast<size_t>(n));
  std::vector<double> prev;
  std::vector<double> kept;
  std::vector<double> cur(info->x, info->x + n);
  std::vector<double> fx(static_cast<size_t>(std::max(n, 1)));
  std::vector<double> rounded(static_cast<size_t>(std::max(n, 1)));
  std::vector<int> fvb(static_cast<size_t>(std::max(n, 1)));
  std::vector<int> fcb(static_cast<size_t>(std::max(m, 1)));
  std::vector<int> wvb(fvb.size());
  std::vector<int> wcb(fcb.size());
  int32_t moves = 0;
  int32_t weak = 0;
  int laststatus = -1;
  const double started = walltime();
  while (rc == 0 && moves < most) {
    // A long run of face LPs shows the elapsed time.
    mipmoveslog(s, started, work);
    // A rounded face point that is already feasible is a solution.
    if (weak == 0 && !forced) {
      for (int32_t j = 0; j < n; ++j) rounded[j] = p.vtype[j] != 'C' ? std::round(cur[j]) : cur[j];
      double vio = 0.0;
      double intvio = 0.0;
      mipprobviol(p, rounded.data(), &vio, &intvio);
      units += 4.0 * n + 2.0 * static_cast<double>(p.nnz);
      if (vio <= s->feastol && intvio <= inttol) {
        int improved = 0;
        rc = solsubmitnode(s, node, rounded.data(), SOL_HEURISTIC, &improved, work);
        if (rc != 0 || mipcheckstop(s, work) != MIP_RUNNING) break;
      }
    }
    // The random objective: every integer column free in the face is pushed towards the bound
    // it is near; one column half-way between gets a large random weight when the objective
    // would hardly differ from the last one.
    int32_t pickmid = -1;
    int32_t pickside = -1;
    double nmid = 0.0;
    double nside = 0.0;
    bool near = !prev.empty();
    for (int32_t j = 0; j < n; ++j) {
      double c = 0.0;
      const double l = flb[j];
      const double u = fub[j];
      if (p.vtype[j] != 'C' && u > l) {
        const double r = rngdbl(&rng);
        if (forced) {
          c = r;
        } else {
          const double x = cur[j];
          if (x < l + inttol) {
            c = 1.0 + 0.001 * r;
          } else if (x > u - inttol) {
            c = -1.0 - 0.001 * r;
          } else if (x < l + 0.5) {
            c = 1.0 - 2.0 * (x - l) + 0.001 * r;
            nside += 1.0;
            if (rngdbl(&rng) * nside < 1.0) pickside = j;
          } else if (x > u - 0.5) {
            c = 2.0 * (u - x) - 1.0 - 0.001 * r;
            nside += 1.0;
            if (rngdbl(&rng) * nside < 1.0) pickside = j;
          } else {
            nmid += 1.0;
            if (rngdbl(&rng) * nmid < 1.0) pickmid = j;
          }
        }
      }
      obj[j] = c;
      if (near && std::fabs(c - prev[j]) > 0.1) near = false;
    }
    units += 7.0 * n;
    if (!forced && near) {
      const int32_t j = pickmid >= 0 ? pickmid : pickside;
      if (j >= 0) obj[j] = 200.0 * rngdbl(&rng) - 100.0;
    }
    rc = ZLVsetdblattrarray(face, "Obj", 0, n, obj.data());
    if (rc == 0) rc = mdlupdate(face);
    if (rc != 0) break;
    // The face goes on from its last basis only when the new objective is nearer to the last
    // one than to the one of the last accepted move.
    if (face->lpwork != nullptr && !prev.empty() && !kept.empty()) {
      const double d1 = distance(obj, prev);
      const double d2 = distance(obj, kept);
      units += 3.0 * n;
      if (!(d2 - d1 > 0.1 * std::max(d1, d2))) mdlfreelpwork(&face->lpwork);
    }
    const bool fromnode = face->lpwork == nullptr;
    fe->par[P_ZELV_PAR_VTIMELIMIT].d = std::min(vtimelimit, work->work + budget);
    fe->par[P_IterationLimit].d = facelimit;
    rc = solveface(face, method, fromnode ? vb.data() : nullptr, fromnode ? cb.data() : nullptr,
                   work);
    if (rc != 0) break;
    const double it = miplpiters(face);
    *iters += it;
    laststatus = face->status;
    if (method == 1) {
      if (!(std::max(it, dualref) <= primalref)) method = 0;
      dualref = std::max(it, dualref);
    } else {
      if (std::max(it, primalref) > dualref) method = 1;
      primalref = std::max(it, primalref);
    }
    int32_t fcount = n;
    const bool optimal = face->status == ZLV_OPTIMAL;
    if (optimal) {
      rc = spxgetxsel(face, 0, n, nullptr, fx.data());
      if (rc != 0) break;
      fcount = fractionalcount(p, fx.data(), inttol);
      units += 2.0 * n;
    } else {
      forced = false;
    }
    // The fewest-fractional basis the simplex kept along its path (the column count when it
    // kept none).
    int32_t watched = n;
    if (spxcopywatchbasis(face, &watched, wvb.data(), wcb.data()) != 0) watched = n;
    const int32_t before = info->ncand[0];
    if ((optimal && (fcount < before || forced)) || watched < before) {
      if (watched < fcount) {
        std::copy(wvb.begin(), wvb.end(), fvb.begin());
        std::copy(wcb.begin(), wcb.end(), fcb.begin());
      } else {
        rc = lpgetbasis(face, fvb.data(), fcb.data());
        if (rc != 0) break;
      }
      bool reject = false;
      for (int32_t j = 0; j < n && !reject; ++j) {
        if (removed[j] == 0) continue;
        if (fvb[j] == 0) reject = true;
        fvb[j] = vb0[j];
      }
      if (reject) {
        mdlfreelpwork(&face->lpwork);
      } else {
        // The node LP from the face's vertex: primal feasible and optimal, so the primal
        // simplex only exchanges degenerate columns.
        le->par[P_Cutoff].d = MIP_INF;
        le->par[P_Threads].i = 1;
        mdlfreelpwork(&lp->lpwork);
        rc = mipnodelpsolve(ctx, 0, fvb.data(), fcb.data(), work);
        if (rc == 0) {
          *iters += miplpiters(lp);
          nodelpfaceobserve(lp);
        }
        le->par[P_Cutoff].d = lpcutoff;
        le->par[P_Threads].i = lpthreads;
        if (rc == 0 && lp->status != ZLV_OPTIMAL) {
          // The node LP did not come back optimal from the face's vertex: the node keeps the
          // point and value its record holds from before and is postponed; a failure of the
          // LP's own shows as numerical trouble.
          const int st = lp->status;
          const bool trouble = st == ZLV_INFEASIBLE || st == ZLV_UNBOUNDED || st == ZLV_CUTOFF ||
                               st == ZLV_NUMERIC || st == ZLV_SUBOPTIMAL;
          if (trouble) lp->status = ZLV_NUMERIC;
          info->status = lp->status;
          node->data->status = NODE_POSTPONED;
          break;
        }
        if (rc == 0) rc = mipnodelpsol(node, ctx, lb, ub, work);
        if (rc != 0) break;
        kept = obj;
        mdlfreelpwork(&face->lpwork);
        if (info->ncand[0] < before) {
          rc = mipshiftfrac(node, ctx, lb, ub, iters, work);
          if (rc != 0 || lp->status != ZLV_OPTIMAL) break;
        }
        if (lpgetbasis(lp, vb.data(), cb.data()) != 0) break;
      }
    }
    prev = obj;
    if (optimal) cur.assign(fx.begin(), fx.begin() + n);
    if (info->ncand[0] == 0 || !optimal) break;
    if (before - info->ncand[0] >= GOODMOVE) {
      ++moves;
    } else {
      ++weak;
      if (weak >= 2) break;
      ++moves;
    }
  }
  if (laststatus == ZLV_ITERATION_LIMIT || laststatus == ZLV_TIME_LIMIT ||
      laststatus == ZLV_WORK_LIMIT) {
    mipctrs(main).degenfails += 1.0;
  }
  mdlfree(&face);
  if (work != nullptr) workadd(work, units * work->rate);
  return rc;
}

}  // namespace zelvon
