// Solution submission: the check of a candidate point and its way into the store.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "features/multiobj/scensearch.h"
#include "mip/propagate/bndaux.h"
#include "features/multiobj/scenswitch.h"
#include "lp/dual/spxsolve.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/cutlist.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/miplog.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
#include "mip/solutions/solpolish.h"
#include "mip/solutions/solquad.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "presolve/presolve.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Largest bound or row violation, each row measured against its own size.
double scaledviol(const mipprob &p, const double *x, double *intvio) {
  double v = 0.0;
  double iv = 0.0;
  for (int32_t j = 0; j < p.n; ++j) {
    v = std::max(v, p.lb[j] - x[j]);
    v = std::max(v, x[j] - p.ub[j]);
    if (p.vtype[j] != 'C') iv = std::max(iv, std::fabs(x[j] - std::floor(x[j] + 0.5)));
  }
  for (int32_t i = 0; i < p.m; ++i) {
    const double a = mipprobrowact(p, i, x);
    double e = a - p.rhs[i];
    if (p.sense[i] == '=') e = std::fabs(e);
    v = std::max(v, e);
  }
  // An SOS constraint counts as a row: the members outside its allowed pattern must vanish.
  if (p.nsos > 0) v = std::max(v, mipprobsosmax(p, x));
  // Quadratic constraints and bilinear rows are held to the tolerance itself: the LP relaxation
  // sees them only through cuts and envelopes, which a point may satisfy without satisfying them.
  if (mipprobhasq(p)) v = std::max(v, 10.0 * mipprobqviol(p, x));
  *intvio = iv;
  return v;
}

// A point whose integer columns were near, but not at, integers may satisfy the rows only
// through those small fractions, which rounding (here or when the solution is uncrushed) loses.
// The integer columns are fixed at their rounded values in y and the continuous columns solved
// again, from scratch, on the problem's rows; the LP point replaces y when it satisfies the
// tolerances. 0 or an error code.
int polish(mipsearch *s, double *y, int *done, workctr *work) {
  *done = 0;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const size_t n = static_cast<size_t>(std::max(p.n, 1));
  auto *lb = static_cast<double *>(envmalloc(env, sizeof(double) * n));
  auto *ub = static_cast<double *>(envmalloc(env, sizeof(double) * n));
  int rc = lb == nullptr || ub == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  for (int32_t j = 0; j < p.n && rc == 0; ++j) {
    lb[j] = p.lb[j];
    ub[j] = p.ub[j];
    if (p.vtype[j] != 'C') {
      const double r = std::floor(y[j] + 0.5);
      lb[j] = ub[j] = std::min(std::max(r, p.lb[j]), p.ub[j]);
    }
  }
  // SOS members at zero stay there, so the solve keeps the sets' patterns.
  for (int32_t k = 0; k < p.nsos && rc == 0; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      const int32_t j = p.sosind[q];
      if (std::fabs(y[j]) <= s->inttol && p.lb[j] <= 0.0 && p.ub[j] >= 0.0) lb[j] = ub[j] = 0.0;
    }
  }
  ZLVmodel *lp = nullptr;
  if (rc == 0) rc = mipbuildlprelax(s, lb, ub, &lp);
  if (rc == 0 && lp != nullptr) {
    rc = miprelaxsolve(lp, 1, nullptr, nullptr, work);
    if (rc == 0 && lp->status == ZLV_OPTIMAL) {
      rc = p.n > 0 ? spxgetxsel(lp, 0, p.n, nullptr, lb) : 0;
      if (rc == 0) {
        // Fixed columns keep their exact values.
        for (int32_t j = 0; j < p.n; ++j) {
          if (p.vtype[j] != 'C') lb[j] = ub[j];
        }
        double iv = 0.0;
        if (scaledviol(p, lb, &iv) <= s->feastol && iv == 0.0) {
          std::memcpy(y, lb, sizeof(double) * static_cast<size_t>(p.n));
          *done = 1;
        }
      }
    }
    // An LP that fails leaves the point as it was.
    if (rc != ZLV_ERROR_OUT_OF_MEMORY) rc = 0;
  }
  mdlfree(&lp);
  envfree(env, lb);
  envfree(env, ub);
  return rc;
}

// Largest amount by which a row's activity passes its right-hand side (either way for an
// equality) at x with the integer columns rounded to the nearest integer.
double roundviol(const mipprob &p, const double *x) {
  double v = 0.0;
  for (int32_t i = 0; i < p.m; ++i) {
    double a = 0.0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const int32_t j = p.rind[k];
      a += p.rval[k] * (p.vtype[j] != 'C' ? std::floor(x[j] + 0.5) : x[j]);
    }
    double e = a - p.rhs[i];
    if (p.sense[i] == '=') e = std::fabs(e);
    v = std::max(v, e);
  }
  return v;
}

}  // namespace

int miptricklecands(const mipsearch *s, const double *x, const double *lb, const double *ub,
                    int32_t *count, int32_t *list, workctr *work) {
  const mipprob &p = s->prob;
  const double tol = mipenv(s)->par[P_ZELV_PAR_TRICKLETOL].d;
  std::vector<char> listed;
  try {
    listed.assign(static_cast<size_t>(p.n), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t k = 0; k < *count; ++k) listed[static_cast<size_t>(list[k])] = 1;
  auto rounded = [&](int32_t j) { return p.vtype[j] != 'C' ? std::floor(x[j] + 0.5) : x[j]; };
  for (int32_t i = 0; i < p.m; ++i) {
    double at = 0.0;
    double atround = 0.0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      at += p.rval[k] * x[p.rind[k]];
      atround += p.rval[k] * rounded(p.rind[k]);
    }
    double e = at - p.rhs[i];
    double eround = atround - p.rhs[i];
    if (p.sense[i] == '=') {
      e = std::fabs(e);
      eround = std::fabs(eround);
    }
    if (!(eround > tol) || e > tol) continue;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const int32_t j = p.rind[k];
      if (p.vtype[j] == 'C' || listed[static_cast<size_t>(j)] != 0) continue;
      if (!(std::fabs(rounded(j) - x[j]) > 1e-13) || !(x[j] > lb[j] && x[j] < ub[j])) continue;
      listed[static_cast<size_t>(j)] = 1;
      list[(*count)++] = j;
    }
  }
  if (work != nullptr) workadd(work, (2.0 * static_cast<double>(p.nnz) + p.n) * work->rate);
  return 0;
}

int solcheck(mipsearch *s, const double *x, double *obj) {
  const mipprob &p = s->prob;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!std::isfinite(x[j])) return 0;
  }
  double intvio = 0.0;
  const double vio = scaledviol(p, x, &intvio);
  if (vio > 10.0 * s->feastol || intvio > 10.0 * s->inttol) return 0;
  const cutpool *pool = s->main->pool;
  if (pool != nullptr && pool->lazy.count > 0 &&
      cutlistviolated(&pool->lazy, 0, x, s->feastol) != 0) {
    return 0;
  }
  *obj = mipprobobj(p, x);
  return 1;
}

int32_t miplazyviolated(const mipsearch *s, const double *x) {
  const cutpool *pool = s->main->pool;
  int32_t count = 0;
  for (int32_t k = 0; k < pool->lazy.count; ++k) {
    const mipcut *cut = pool->lazy.cuts[k];
    if (cut->lazy > 0 && cutviolation(cut, x) > s->feastol) ++count;
  }
  return count;
}

int solcbmipsol(mipsearch *s, const double *x, int32_t source, int *keep, workctr *work) {
  *keep = 1;
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(main);
  if (mipcbwanted(env) == 0) return 0;
  // After restarts the point reaches the model through the run's presolved model (the first
  // search's columns).
  const mipsearch *top = miprunsearch(main);
  const pretrans *trans = top->trans;
  const int32_t n = trans != nullptr ? trans->modelcols : top->prob.n;
  const size_t len = static_cast<size_t>(std::max(std::max(n, top->prob.n), 1));
  auto *mx = static_cast<double *>(envmalloc(env, sizeof(double) * 2 * len));
  if (mx == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const double *tx = x;
  int rc = 0;
  if (top != main) {
    rc = miprununcrush(main, x, mx + len);
    tx = mx + len;
  }
  if (rc == 0 && trans != nullptr) {
    rc = preuncrushx(env, trans, tx, mx, n);
  } else if (rc == 0 && n > 0) {
    std::memcpy(mx, tx, sizeof(double) * static_cast<size_t>(n));
  }
  cutpool *pool = main->pool;
  const int32_t lazybefore = pool->lazy.count;
  const int32_t rejectsbefore = main->cbrejects;
  if (rc == 0) rc = cbinvokemipsol(env, main, x, mx, source, work);
  envfree(env, mx);
  if (rc != 0) return rc;
  if (main->cbrejects != rejectsbefore ||
      (pool->lazy.count > lazybefore &&
       cutsviolated(pool->lazy.cuts + lazybefore, pool->lazy.count - lazybefore, 0, x,
                    s->feastol) != 0)) {
    *keep = 0;
  }
  return 0;
}

namespace {

bool nearincumbent(const mipprob &p, const double *x, const double *inc) {
  for (int32_t j = 0; j < p.n; ++j) {
    if (!(std::fabs(x[j] - inc[j]) <= 0.001)) return false;
  }
  return true;
}

// Whether x violates bounds, rows or integrality more than the incumbent inc does (points
// feasible to within 1e-9 and 1e-8 always pass).
bool moreviolated(const mipprob &p, const double *x, const double *inc) {
  double iv = 0.0;
  const double v = scaledviol(p, x, &iv);
  if (v < 1e-9 && iv < 1e-8) return false;
  double ivinc = 0.0;
  const double vinc = scaledviol(p, inc, &ivinc);
  return !(v < vinc * 1.0000000001 + 1e-10 && iv < ivinc * 1.0000000001 + 1e-10);
}

// The pushed copy of a candidate (owned).
struct pushedpoint {
  ZLVenv *env;
  double *x = nullptr;
  int moved = 0;
  explicit pushedpoint(ZLVenv *e) : env(e) {}
  ~pushedpoint() { envfree(env, x); }
  pushedpoint(const pushedpoint &) = delete;
  pushedpoint &operator=(const pushedpoint &) = delete;
  int push(mipsearch *s, const double *point, workctr *work) {
    x = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(s->prob.n, 1))));
    if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    double change = 0.0;
    return solintpush(s, point, x, &moved, &change, work);
  }
};

// The check of a point that passed the search's own check (objective obj, from the given
// source) in the pre-translation model. *take = 0 when it is not taken (*rejected = 1 for a
// node's LP point whose node it then does not decide); pushed holds the point with its defined
// variables pushed when that replaces it (moved set), checked again by the search's check.
int pretranscheck(mipsearch *s, const double *x, int32_t source, double obj, pushedpoint *pushed,
                  int *take, int *rejected, workctr *work) {
  *take = 1;
  if (solpretrans(s) == nullptr) return 0;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const bool nodelp = source == SOL_NODELP;
  pushed->x = static_cast<double *>(
      envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(p.n, 1))));
  if (pushed->x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int done = 0;
  double nv = 0.0, qv = 0.0, amount = 0.0;
  int rc = solpretranscheck(s, x, nodelp ? 0 : 1, pushed->x, &done, &nv, &qv, &amount, work);
  if (rc != 0) return rc;
  if (done != 0) {
    // The pushed point passes the checks the given point passed, or neither is taken.
    double o = 0.0, iv = 0.0;
    const bool heuristic = (source & SOL_KINDMASK) == SOL_HEURISTIC;
    if (solcheck(s, pushed->x, &o) != 0 &&
        (!heuristic || (scaledviol(p, pushed->x, &iv) <= s->feastol && iv <= s->inttol))) {
      pushed->moved = 1;
    } else {
      *take = 0;
    }
    return 0;
  }
  const double ft = s->feastol;
  if (!(nv > ft) && !(qv > ft)) return 0;
  *take = 0;
  if (!nodelp) return 0;
  const double nt = std::max(ft, env->par[P_ZELV_PAR_NLCFEASTOL].d);
  const mipsearch *main = s->main;
  const double g = main->objstep;
  const double bound = mipcutoffval(main) + (g > 0.0 ? 0.25 * g : 0.0);
  if (obj < bound - ft * std::fabs(obj) && nv <= nt && qv <= nt && amount <= nt) {
    *take = 1;
  } else {
    *rejected = 1;
  }
  return 0;
}

// Leaf points still to be taken as failing the check (test hook).
std::atomic<int32_t> leaffaults{0};

// The largest violation of the nonlinear rows of the model the run solves (the rows presolve
// reformulated into the search's function rows, linear rows and products) at the point x of the
// main search, uncrushed into that model's columns. 0 for a search below another one, a model
// without such rows or a point that does not uncrush (the solution check in the model's own
// columns stays with the solution pool then). 0 or 10001.
int orignlviol(mipsearch *s, const double *x, double *viol) {
  *viol = 0.0;
  mipsearch *main = s->main;
  if (s != main) return 0;
  const mipsearch *top = miprunsearch(main);
  const ZLVmodel *model = top->unpresolved;
  if (model == nullptr || model->data == nullptr) return 0;
  int32_t count = 0;
  nlrowmodelrows(model, &count);
  if (count == 0) return 0;
  const pretrans *trans = top->trans;
  const int32_t n = model->data->numvars;
  if (trans == nullptr && n != top->prob.n) return 0;
  ZLVenv *env = mipenv(main);
  const int32_t wide = std::max({n, top->prob.n, main->prob.n,
                                 trans != nullptr ? trans->workcols : 0, 1});
  auto *buf = static_cast<double *>(envmalloc(env, sizeof(double) * 2 * static_cast<size_t>(wide)));
  if (buf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double *tx = buf + wide;
  int rc = 0;
  if (top != main) {
    rc = miprununcrush(main, x, tx);
  } else {
    std::memcpy(tx, x, sizeof(double) * static_cast<size_t>(main->prob.n));
  }
  if (rc == 0 && trans != nullptr) {
    if (trans->workcols < n) rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
    if (rc == 0) rc = preuncrushx(env, trans, tx, buf, trans->workcols);
  } else if (rc == 0) {
    std::memcpy(buf, tx, sizeof(double) * static_cast<size_t>(n));
  }
  if (rc == 0) rc = nlrowmaxviol(const_cast<ZLVmodel *>(model), buf, viol, nullptr);
  envfree(env, buf);
  if (rc != 0) *viol = 0.0;
  return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
}

int submitpoint(mipsearch *s, mipnode *node, const double *x, int32_t source, int *improved,
                int *rejected, workctr *work) {
  *improved = 0;
  const bool offered = (source & SOL_OFFERED) != 0;
  source &= ~SOL_OFFERED;
  // A plain submission (no rejection report) is not a leaf point.
  const bool leaf = rejected != nullptr;
  int unused = 0;
  if (!leaf) rejected = &unused;
  *rejected = 0;
  mipsearch *main = s->main;
  // The search stops at its solution limit: once it found as many solutions as SolutionLimit
  // allows, it takes no more (its next termination test ends it), however many a step finds.
  if (mipstorecount(main) >= mipenv(main)->par[P_SolutionLimit].i) return 0;
  const mipprob &p = s->prob;
  // A heuristic point that is a near-copy of the incumbent (every column within 0.001) is only
  // taken when it is no more violated than the incumbent: otherwise a sub-MIP or a repair that
  // returns the incumbent shifted into the check's tolerance replaces a clean incumbent by a
  // point that violates the model, to gain an objective change within that tolerance.
  const double *inc = source != SOL_NODELP ? mipincumbentx(main) : nullptr;
  if (inc != nullptr && nearincumbent(p, x, inc) && moreviolated(p, x, inc)) return 0;
  // A point that may enter the store first has its fractional integer columns pushed to an
  // integer where the objective does not rise and the rows allow it. Not where constraints
  // outside the rows (SOS sets, lazy constraints) could refuse the pushed point although they
  // accept the given one.
  const double *given = x;
  pushedpoint pushed(mipenv(s));
  if (p.nq == 0 && p.nsos == 0 && main->pool->lazy.count == 0 && mipprobobj(p, x) < mipcutoffval(main)) {
    int rc = pushed.push(s, x, work);
    if (rc != 0) return rc;
    if (pushed.moved != 0) x = pushed.x;
  }
  double *y = s->work1;
  std::memcpy(y, x, sizeof(double) * static_cast<size_t>(p.n));
  // Integer columns take their rounded values when the point stays as feasible as before.
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C') y[j] = std::floor(y[j] + 0.5);
  }
  double iv0 = 0.0;
  double iv1 = 0.0;
  const double v0 = scaledviol(p, x, &iv0);
  const double v1 = scaledviol(p, y, &iv1);
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(p.nnz + p.n) * work->rate);
  const double *point = v1 <= std::max(v0, s->feastol) ? y : x;
  // The rounded point's small row errors can grow when the solution is uncrushed (presolve
  // scales and substitutes): a candidate that would be kept gets its continuous part solved
  // again for the rounded integer values.
  if (v1 > 1e-3 * s->feastol && mipprobobj(p, y) < mipcutoffval(main)) {
    int done = 0;
    int rc = polish(s, y, &done, work);
    if (rc != 0) return rc;
    if (done != 0) point = y;
  }
  // Quadratic constraints and bilinear rows: a point that violates the convex constraints files
  // outer-approximation cuts into the pool, and one that misses them by more than its check
  // allows is repaired on the fixed continuous copy where it can be. A repaired point is stored
  // in place of the candidate, which itself stays rejected.
  int qrepaired = 0;
  pushedpoint qfixed(mipenv(s));
  if (mipprobhasq(p)) {
    const double qobj = mipprobobj(p, point);
    if (qobj < mipcutoffval(main) || solstorewouldtake(main, qobj) != 0) {
      qfixed.x = static_cast<double *>(
          envmalloc(mipenv(s), sizeof(double) * static_cast<size_t>(std::max(p.n, 1))));
      if (qfixed.x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      const bool heuristic = (source & SOL_KINDMASK) == SOL_HEURISTIC;
      const double checktol = heuristic ? 0.1 * s->feastol : s->feastol;
      int refused = 0;
      int rc = solquadstep(s, node, point, qobj, checktol, source, qfixed.x, &qrepaired, &refused,
                           work);
      if (rc != 0) return rc;
      if (refused != 0) {
        *rejected = 1;
        return 0;
      }
      if (qrepaired != 0) point = qfixed.x;
    }
  }
  // A heuristic point has no LP tolerance behind it: it is taken only when it satisfies the
  // bounds and rows within FeasibilityTol and integrality within IntFeasTol, after the rounding
  // and the solve above had their chance. The check's wider screen (10 x) is for LP points,
  // whose small errors come from the LP's own tolerance; a heuristic point (a sub-MIP's answer,
  // say) that satisfies the model only within that screen would become an incumbent that
  // violates the user's model.
  if ((source & SOL_KINDMASK) == SOL_HEURISTIC) {
    double ivp = iv0;
    const double vp = point == x ? v0 : scaledviol(p, point, &ivp);
    if (vp > s->feastol || ivp > s->inttol) return 0;
  }
  // With IntegralityFocus a point found outside the node LPs is taken only when its rows still
  // hold (within ZELV_PAR_TRICKLETOL) once its integer columns are exact integers.
  const ZLVenv *env = mipenv(s);
  if (source != SOL_NODELP && env->par[P_IntegralityFocus].i != 0 &&
      roundviol(p, point) > env->par[P_ZELV_PAR_TRICKLETOL].d) {
    return 0;
  }
  double obj = 0.0;
  if (leaf && leaffaults.load(std::memory_order_relaxed) > 0 &&
      leaffaults.fetch_sub(1, std::memory_order_relaxed) > 0) {
    *rejected = 1;
    return 0;
  }
  if (solcheck(s, point, &obj) == 0) {
    *rejected = 1;
    return 0;
  }
  // The model before its nonlinear parts were reformulated: a point that misses its nonlinear
  // rows there gets its defined variables pushed (unless it is a node's LP point); one that
  // still misses them, or its quadratic constraints, by more than FeasibilityTol is not taken.
  // A node's LP point goes on only while it improves the cutoff by more than FeasibilityTol and
  // is within the nonlinear tolerance there; otherwise its node decides nothing.
  pushedpoint nlpushed(mipenv(s));
  {
    int take = 1;
    int rc = pretranscheck(s, point, source, obj, &nlpushed, &take, rejected, work);
    if (rc != 0 || take == 0) return rc;
    if (nlpushed.moved != 0) {
      point = nlpushed.x;
      obj = mipprobobj(p, point);
    }
  }
  // The nonlinear constraints that presolve reformulated must hold at the point in the model's
  // own columns too: the reformulation's rows may each hold within the tolerance while a
  // composed expression does not. A point that misses them by more than the nonlinear
  // tolerance is refused (its node decides nothing), so that no such point is reported as a
  // solution of the model.
  {
    double nv = 0.0;
    int rc = orignlviol(s, point, &nv);
    if (rc != 0) return rc;
    if (nv > std::max(s->feastol, env->par[P_ZELV_PAR_NLCFEASTOL].d)) {
      *rejected = 1;
      return 0;
    }
  }
  if (main->cbrejects > 0) return 0;
  // Every point that enters the store has been offered to the MIPSOL callback first, the ones
  // that do not improve the incumbent too (they are reported in the pool): a point the user's
  // lazy constraints rule out must not be pooled. A point the store already holds, or one it
  // would not take, is not offered again; nor is a start the callback saw when the starts were
  // processed (unless the push or the rounding here moved it).
  // A repaired point is not the candidate: the candidate's node must be solved again.
  if (qrepaired != 0) *rejected = 1;
  const bool seen = offered && (point == given || std::equal(point, point + p.n, given));
  if (!seen &&
      (obj < mipcutoffval(main) ||
       (solstorewouldtake(main, obj) != 0 && solstoreholds(main, point, obj) == 0))) {
    int keep = 1;
    int rc = solcbmipsol(s, point, source, &keep, work);
    if (rc != 0 || keep == 0) return rc;
  }
  const double before = mipbestsolobj(main);
  int stored = 0;
  int rc = solstoreinsert(main, point, source, work, obj, &stored);
  if (rc != 0) return rc;
  // Tangent cuts at a new point that satisfies the quadratic constraints and bilinear rows.
  if (stored != 0 && mipprobhasq(p)) {
    rc = solquadaccepted(s, point, obj, before, work);
    if (rc != 0) return rc;
  }
  // The point may be as good in another scenario of a scenario model.
  rc = scenswitch(s, node, point, source, obj, work);
  if (rc != 0) return rc;
  if (stored != 0 && obj < before) {
    *improved = 1;
    if (source == SOL_NODELP && node != nullptr && node->data != nullptr &&
        node->data->lp != nullptr) {
      node->data->lp->newinc = 1;
    } else if (source != SOL_START) {
      // Starts were reported when they were loaded.
      mipheurlogline(main, work);
    }
  }
  return 0;
}

}  // namespace

int solsubmit(mipsearch *s, mipnode *node, const double *x, int32_t source, int *improved,
              workctr *work) {
  // In a round of the parallel tree the store is the driver's: a worker's point waits in the
  // pending record of the node it processes, or (between its nodes) in its own, for the flush
  // after the round. A flush the driver runs goes to the store.
  if (mipinparallel(s) != 0 && nodeflushactive() == 0) {
    if (mipworker *w = mipturnworker(s); w != nullptr) {
      if (node == nullptr) node = w->current;
      if (node != nullptr && node->data != nullptr) {
        return solsubmitnode(s, node, x, source, improved, work);
      }
      *improved = 0;
      return nodependingsol(mipenv(s), &w->pend, s->prob.n, x, source, 0, mipprobobj(s->prob, x));
    }
  }
  return submitpoint(s, node, x, source, improved, nullptr, work);
}

int solsubmitleaf(mipsearch *s, mipnode *node, const double *x, int *improved, int *rejected,
                  workctr *work) {
  const int rc = submitpoint(s, node, x, SOL_NODELP, improved, rejected, work);
  // A node's LP point submitted at once (not from a pending record) that became the incumbent.
  if (rc == 0 && *improved != 0 && node != nullptr && mipinparallel(s) == 0) {
    s->main->store->incnode = node->number;
  }
  return rc;
}

mipworker *mipturnworker(const mipsearch *s) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (main->turns == nullptr) return nullptr;
  const mipturnbinding *b = mipturnbound(main);
  if (b == nullptr || b->index < 0 || b->index >= main->workerrecs || main->workers == nullptr)
    return nullptr;
  return main->workers[b->index];
}

double nodeworkercutoff(const mipworker *w, const mipsearch *s) {
  const double c = mipcutoffval(s);
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (w == nullptr || w->cutoffset == 0 || main->poolsearchmode != 0 ||
      mipenv(main)->par[P_ZELV_PAR_NOSOLCUTOFF].i != 0) {
    return c;
  }
  // Only while the worker is at the node whose point set it.
  if (w->current == nullptr || w->current->number != w->cutoffnode) return c;
  if (main->scen == nullptr) return std::min(c, w->cutoffbase);
  // A scenario model looks for points below the largest cutoff of an open scenario, each
  // scenario's the smaller of the search's and the worker's; a scenario without either keeps the
  // search's cutoff, as the search's own does.
  const scensearch *r = scenrecof(main);
  if (r == nullptr || w->scencutoffs == nullptr || w->nscencutoffs < r->count) return c;
  double b = -MIP_INF;
  for (int32_t k = 0; k < r->count; ++k) {
    if (r->closed[k] != 0) continue;
    b = std::max(b, std::min(solstorescencutoff(r->store, k), w->scencutoffs[k]));
  }
  return b > -MIP_INF ? std::min(c, b) : c;
}

namespace {

// Whether the flush is sure to accept x (a point other than a node LP point): it satisfies
// bounds, rows and SOS within FeasibilityTol, integrality within IntFeasTol, every lazy
// constraint, and the integral rounding IntegralityFocus asks for; and no MIPSOL callback can
// refuse it. Reads the pool's lazy list, which changes only at turns.
bool surelyaccepted(const mipsearch *s, const double *x) {
  const mipprob &p = s->prob;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!std::isfinite(x[j])) return false;
  }
  const mipsearch *main = s->main;
  const ZLVenv *env = mipenv(main);
  if (mipcbwanted(env) != 0 || main->cbrejects > 0) return false;
  double iv = 0.0;
  if (scaledviol(p, x, &iv) > s->feastol || iv > s->inttol) return false;
  // A point that violates the convex quadratic constraints enough to file cuts may be refused.
  if (p.nqc > 0 && solqcviol(p, x) > std::min(1e-6, s->feastol)) return false;
  const cutpool *pool = main->pool;
  if (pool != nullptr && pool->lazy.count > 0 &&
      cutlistviolated(&pool->lazy, 0, x, s->feastol) != 0) {
    return false;
  }
  return env->par[P_IntegralityFocus].i == 0 ||
         roundviol(p, x) <= env->par[P_ZELV_PAR_TRICKLETOL].d;
}

}  // namespace

namespace {

// Lowers the cutoff of the worker w at node (which it processes) to the cutoff of the buffered
// point x of objective obj (the search's columns) when the flush is sure to accept it; in a
// scenario model the cutoff of the point's scenario. The values of another node are dropped
// first. 0 or 10001.
int lowerworkercutoff(mipsearch *s, mipworker *w, const mipnode *node, const double *x, double obj,
                      workctr *work) {
  mipsearch *main = s->main;
  if (main->poolsearchmode != 0) return 0;
  const scensearch *r = main->scen != nullptr ? scenrecof(main) : nullptr;
  if (main->scen != nullptr && r == nullptr) return 0;
  const int32_t k = r != nullptr ? scenofsol(s, x) : -1;
  if (r != nullptr && k < 0) return 0;
  if (!surelyaccepted(s, x)) return 0;
  const mipprob &p = s->prob;
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(p.nnz + p.n) * work->rate);
  if (r != nullptr && w->nscencutoffs < r->count) {
    ZLVenv *env = mipenv(s);
    auto *cuts = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(r->count)));
    if (cuts == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    envfree(env, w->scencutoffs);
    w->scencutoffs = cuts;
    w->nscencutoffs = r->count;
    w->cutoffset = 0;
  }
  if (w->cutoffset == 0 || w->cutoffnode != node->number) {
    w->cutoffbase = MIP_INF;
    for (int32_t q = 0; q < w->nscencutoffs; ++q) w->scencutoffs[q] = MIP_INF;
    w->cutoffnode = node->number;
    w->cutoffset = 1;
  }
  const double cut = solcutofffromobj(main, obj);
  w->cutoffbase = std::min(w->cutoffbase, cut);
  if (k >= 0) w->scencutoffs[k] = std::min(w->scencutoffs[k], cut);
  if (r == nullptr) w->roundcutoff = std::min(w->roundcutoff, cut);
  return 0;
}

// Buffers x (the search's columns) from the given source in the pending record of node, found
// by the worker the calling thread runs; mode 1 marks a node's LP point at a leaf. A point the flush is
// sure to accept lowers that worker's cutoff while it processes the node.
int bufferpoint(mipsearch *s, mipnode *node, const double *x, int32_t source, int32_t mode,
                double obj, workctr *work) {
  mipworker *w = mipturnworker(s);
  int rc = nodependingsol(mipenv(s), &node->data->pend, s->prob.n, x, source, mode, obj);
  if (rc != 0 || w == nullptr || w->current != node) return rc;
  return lowerworkercutoff(s, w, node, x, obj, work);
}

}  // namespace

int solsubmitnode(mipsearch *s, mipnode *node, const double *x, int32_t source, int *improved,
                  workctr *work) {
  *improved = 0;
  if (mipinparallel(s) == 0 || node == nullptr || node->data == nullptr) {
    return submitpoint(s, node, x, source, improved, nullptr, work);
  }
  const mipprob &p = s->prob;
  const double obj = mipprobobj(p, x);
  if (work != nullptr) workadd(work, 2.0 * p.n * work->rate);
  mipsearch *main = s->main;
  // The store is the owner's: a worker reads only the cutoff, which in pool search bounds what
  // the store keeps, and its own cutoff.
  if (source != SOL_NODELP) {
    if (main->scen == nullptr && main->poolsearchmode >= 2 && !(obj < mipcutoffval(main))) return 0;
    if (!(obj < nodeworkercutoff(mipturnworker(s), s))) return 0;
  }
  return bufferpoint(s, node, x, source, 0, obj, work);
}

int solsubmitlp(mipsearch *s, mipnode *node, const double *x, int *improved, int *rejected,
                workctr *work) {
  *improved = 0;
  *rejected = 0;
  if (mipinparallel(s) == 0 || node == nullptr || node->data == nullptr) {
    return solsubmitleaf(s, node, x, improved, rejected, work);
  }
  return bufferpoint(s, node, x, SOL_NODELP, 1, mipprobobj(s->prob, x), work);
}

int solsubmitorig(mipnode *node, mipworker *worker, const double *x, int32_t id, double *objout,
                  workctr *work, double obj) {
  mipsearch *s = node->data->search;
  std::vector<double> y(static_cast<size_t>(std::max((s->main != nullptr ? s->main : s)->prob.n, 1)));
  int fail = 0;
  int rc = mipcrushx(s, x, y.data(), nullptr, &fail, work);
  if (rc != 0 || fail != 0) return rc;
  const double before = nodeworkercutoff(worker, s);
  int improved = 0;
  rc = solsubmitnode(s, node, y.data(), SOL_HEURISTIC | (id << 8), &improved, work);
  if (rc != 0) return rc;
  if (objout != nullptr && (improved != 0 || nodeworkercutoff(worker, s) < before)) {
    *objout = std::min(*objout, obj);
  }
  return 0;
}

void solsetleaffaults(int32_t count) { leaffaults.store(count, std::memory_order_relaxed); }

}  // namespace zelvon
