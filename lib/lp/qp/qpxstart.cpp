// Start of the QP simplex on the KKT work area: the crash point from the separable part of the
// objective, the normalised statuses with their basis header, the objective of the current
// point and the consistency check of an open complementary pair.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "lp/services/lpsolget.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/lufactor.h"
#include "lp/qp/qpx.h"
#include "lp/qp/qpxint.h"
#include "model/store/mdldata.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Distance below which two values or a value and a bound count as equal in the crash and the
// pair check.
constexpr double kTiny = 1e-10;

// Nonbasic status of a variable without a crash value, from its bounds; 3 for crossed bounds.
int32_t boundstatus(const spxwork *w, int32_t v, double *value) {
  const double inf = w->infbound, lo = w->lb[v], up = w->ub[v];
  const bool loinf = lo <= -inf, upinf = up >= inf;
  *value = 0;
  if (loinf && upinf) return VSTAT_FREE;
  if (loinf) {
    *value = up;
    return VSTAT_UPPER;
  }
  if (upinf) {
    *value = lo;
    return VSTAT_LOWER;
  }
  if (up < lo - kTiny) return ZLV_INFEASIBLE;
  if (up - lo <= w->fixtol) {
    *value = lo;
    return VSTAT_FIXED;
  }
  if (std::fabs(up) > std::fabs(lo)) {
    *value = lo;
    return VSTAT_LOWER;
  }
  *value = up;
  return VSTAT_UPPER;
}

// The basic value at position s in the width the work area runs in (after a switch to
// extended arithmetic the double vectors are gone).
double basicat(const spxwork *w, int32_t s) {
  return w->quad != 0 ? static_cast<double>(w->vx.xb[s]) : w->vd.xb[s];
}

// The value of variable v: its basic value, the bound it sits at, 0 when free.
double valueof(const spxwork *w, int32_t v) {
  const int32_t s = w->vstat[v];
  if (s >= 0) return basicat(w, s);
  if (s == VSTAT_LOWER || s == VSTAT_FIXED) return w->lb[v];
  if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) return w->ub[v];
  return 0.0;
}

// The time and work the QP solve has left pass to a helper LP solved on its own environment,
// whose clock starts anew: without this a helper solve late in a run could take the whole limit
// once more.
int passlimits(ZLVenv *from, ZLVenv *to, const workctr *wc) {
  if (wc == nullptr) return 0;
  int rc = 0;
  const double timelimit = from->par[P_TimeLimit].d;
  if (timelimit < 1e100 && wc->starttime >= 0) {
    rc = ZLVsetdblparam(to, "TimeLimit", std::max(0.0, timelimit - (walltime() - wc->starttime)));
  }
  const double worklimit = from->par[P_WorkLimit].d;
  if (rc == 0 && worklimit < 1e100) {
    rc = ZLVsetdblparam(to, "WorkLimit", std::max(0.0, worklimit - wc->work / WORK_TICKSPERUNIT));
  }
  return rc;
}

// The LP of the model's rows and bounds without an objective, solved on a copy by the primal
// simplex: 0 with the copy (to be freed by the caller), its status and iterations, or an error.
// A run that starts again after iterations (its basis went singular, or its infeasible verdict
// was contradicted) solves it without the LP presolve: the model is the one whose reductions
// the first start already paid for, and the presolve can take longer than the simplex on such
// an LP.
int feasibilitylp(ZLVmodel *model, const workctr *wc, bool again, ZLVmodel **out, int *status,
                  double *iters) {
  *out = nullptr;
  *status = 0;
  *iters = 0;
  ZLVmodel *copy = nullptr;
  int rc = dercopynoobj(model, &copy);
  if (rc != 0) return rc;
  ZLVenv *cenv = ZLVgetenv(copy);
  rc = ZLVsetintparam(cenv, "OutputFlag", 0);
  if (rc == 0) rc = ZLVsetdblparam(cenv, "Cutoff", 1e100);
  if (rc == 0) rc = ZLVsetintparam(cenv, "Method", 0);
  if (rc == 0) rc = ZLVsetintparam(cenv, "Threads", 1);
  if (rc == 0 && again) rc = ZLVsetintparam(cenv, "Presolve", 0);
  if (rc == 0) rc = passlimits(model->env, cenv, wc);
  if (rc == 0) rc = ZLVoptimize(copy);
  if (rc == 0) rc = ZLVgetintattr(copy, "Status", status);
  if (rc == 0) ZLVgetdblattr(copy, "IterCount", iters);
  if (rc != 0) {
    ZLVfreemodel(copy);
    return rc;
  }
  *out = copy;
  return 0;
}

// A start from the LP of the QP's rows and bounds without an objective, solved on a copy of
// the model: its basis is loaded with the phase set to 2 (the primal-feasible mode of selector
// 0). A copy that ends infeasible or at a limit ends the QP solve with that status (the crash
// leaves consistent statuses behind); a numerical failure, or a copy whose size does not match
// the data being solved, falls back to the crash. 0 or an error code.
int auxlpstart(ZLVmodel *model, spxwork *w, const workctr *wc, int32_t n, int32_t m, bool *crash) {
  *crash = false;
  const mdldata *d = qpxbasedata(model);
  if (model->data->numvars != n || model->data->numconstrs != m) {
    *crash = true;
    return 0;
  }
  ZLVmodel *copy = nullptr;
  int status = 0;
  double iters = 0;
  const bool again = w->iters > 0;
  int rc = feasibilitylp(model, wc, again, &copy, &status, &iters);
  if (rc != 0) return rc;
  if (!again && (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD)) {
    // An LP without an objective has no ray to follow, so either verdict says the rows and
    // bounds have no point; it ends the whole solve, so it must not rest on the presolve's
    // reductions alone: the LP is solved once more on the rows as they are.
    ZLVfreemodel(copy);
    copy = nullptr;
    w->iterbase += iters;
    iters = 0;
    rc = feasibilitylp(model, wc, true, &copy, &status, &iters);
    if (rc != 0) return rc;
  }
  if (status == ZLV_INF_OR_UNBD) status = ZLV_INFEASIBLE;
  w->iterbase += iters;
  w->loghead = 1;
  if (status == ZLV_INFEASIBLE || status == ZLV_ITERATION_LIMIT || status == ZLV_TIME_LIMIT ||
      status == ZLV_INTERRUPTED || status == ZLV_WORK_LIMIT || status == ZLV_MEM_LIMIT) {
    ZLVfreemodel(copy);
    if (qpxcrash(w, n) == 0) w->status = status;
    model->status = w->status;
    return 0;
  }
  const int64_t cells = static_cast<int64_t>(n) + m;
  auto *basis = static_cast<int *>(envmalloc(model->env, sizeof(int) * static_cast<size_t>(std::max<int64_t>(cells, 1))));
  if (basis == nullptr) {
    ZLVfreemodel(copy);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (status != ZLV_OPTIMAL || lpgetbasis(copy, basis, basis + n) != 0) {
    *crash = true;
  } else {
    // A negated column's lower bound is the caller's upper one.
    for (int32_t j = 0; j < n; ++j) {
      if (!mdlcolnegated(d, j)) continue;
      if (basis[j] == VSTAT_LOWER) {
        basis[j] = VSTAT_UPPER;
      } else if (basis[j] == VSTAT_UPPER) {
        basis[j] = VSTAT_LOWER;
      }
    }
    qpxsetbasis(model, basis, basis + n);
    w->qprec->phase = 2;
  }
  envfree(model->env, basis);
  ZLVfreemodel(copy);
  return 0;
}

}  // namespace

int qpxfeasible(ZLVmodel *model, int *feasible, const workctr *wc, int *limit) {
  *feasible = -1;
  if (limit != nullptr) *limit = 0;
  // The LP is built from the data being solved (the bounds a caller may have set on it
  // directly included), with no objective, in the model's own units: the loader drops entries
  // below its zero tolerance, and scaled data can hold entries that small which the QP's rows
  // keep, so an LP on the scaled values could be infeasible where the QP's rows are not.
  const mdldata *d = qpxbasedata(model);
  const int32_t n = d->numvars, m = d->numconstrs;
  // A '>' row is held negated: as given to the loader it is the '<' row it is stored as.
  std::vector<char> sense(std::max(m, 1));
  for (int32_t i = 0; i < m; ++i) sense[i] = d->sense[i] == '>' ? '<' : d->sense[i];
  const double *rhs = d->rhs, *lb = d->lb, *ub = d->ub, *val = d->vval;
  std::vector<double> urhs, ulb, uub, uval;
  if (d->colscale != nullptr && d->rowscale != nullptr) {
    const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
    urhs.assign(d->rhs, d->rhs + m);
    ulb.assign(d->lb, d->lb + n);
    uub.assign(d->ub, d->ub + n);
    int64_t nnz = 0;
    for (int32_t j = 0; j < n; ++j) nnz = std::max(nnz, d->vbeg[j] + d->vlen[j]);
    uval.assign(d->vval, d->vval + nnz);
    for (int32_t i = 0; i < m; ++i) {
      if (urhs[i] > -inf && urhs[i] < inf) urhs[i] /= d->rowscale[i];
    }
    for (int32_t j = 0; j < n; ++j) {
      const double c = d->colscale[j];
      if (ulb[j] > -inf) ulb[j] *= c;
      if (uub[j] < inf) uub[j] *= c;
      for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
        uval[k] /= d->rowscale[d->vind[k]] * c;
      }
    }
    rhs = urhs.data();
    lb = ulb.data();
    ub = uub.data();
    val = uval.data();
  }
  ZLVmodel *lp = nullptr;
  int rc = mdlloadcsc(model->env, &lp, 1, 0, "feasibility", n, 0.0, m, 1, nullptr, sense.data(),
                      rhs, d->vbeg, d->vlen, d->vind, val, lb, ub, nullptr, 0, nullptr, nullptr,
                      nullptr, nullptr, nullptr, 0);
  if (rc != 0) return rc;
  ZLVenv *lenv = ZLVgetenv(lp);
  rc = ZLVsetintparam(lenv, "OutputFlag", 0);
  if (rc == 0) rc = ZLVsetdblparam(lenv, "Cutoff", 1e100);
  if (rc == 0) rc = ZLVsetintparam(lenv, "Method", 0);
  if (rc == 0) rc = ZLVsetintparam(lenv, "Threads", 1);
  if (rc == 0) rc = passlimits(model->env, lenv, wc);
  if (rc == 0) rc = ZLVoptimize(lp);
  int status = 0;
  double iters = 0;
  if (rc == 0) rc = ZLVgetintattr(lp, "Status", &status);
  if (rc == 0) ZLVgetdblattr(lp, "IterCount", &iters);
  ZLVfreemodel(lp);
  if (rc != 0) return rc;
  if (status == ZLV_OPTIMAL) {
    *feasible = 1;
  } else if (status == ZLV_INFEASIBLE) {
    *feasible = 0;
  } else if (limit != nullptr && (status == ZLV_TIME_LIMIT || status == ZLV_WORK_LIMIT ||
                                  status == ZLV_INTERRUPTED || status == ZLV_MEM_LIMIT)) {
    *limit = status;
  }
  if (model->lpwork != nullptr) model->lpwork->iterbase += iters;
  return 0;
}

namespace {

template <typename T>
int crashsel(spxwork *w, int32_t n) {
  const int32_t N = w->n;  // KKT columns (n + m), also its rows
  const double *c = w->rhs;
  T *d = spxwidthof<T>(w).xb;
  for (int32_t j = 0; j < n; ++j) d[j] = c[j];
  for (int32_t j = 0; j < N; ++j) {
    w->vstat[N + j] = j;  // the slack of KKT row j
    const int64_t beg = w->colbeg[j], end = beg + w->colcnt[j];
    // A single stationarity entry first in the column is the diagonal of H.
    bool diagonal = false;
    double h = 0;
    if (j < n && end > beg && w->colind[beg] < n && (end == beg + 1 || w->colind[beg + 1] >= n)) {
      if (w->colind[beg] == j) {
        diagonal = true;
        h = -w->colval[beg];
      } else {
        logmsg(w->env, "Warning: QP simplex PSD -- 0 diagonal and off-diagonal nonzeros\n");
      }
    }
    double v = 0;
    if (diagonal && h != 0) {
      const double z = c[j] / -h;
      if (z < w->lb[j] + kTiny) {
        w->vstat[j] = VSTAT_LOWER;
        v = w->lb[j];
      } else if (z > w->ub[j] + kTiny) {
        w->vstat[j] = VSTAT_UPPER;
        v = w->ub[j];
      } else {
        w->vstat[j] = j;
        w->vstat[N + j] = VSTAT_FREE;
        d[j] = z;
        continue;  // its only stationarity entry is its own row, whose d_j is now 0
      }
    } else {
      const int32_t s = boundstatus(w, j, &v);
      if (s == ZLV_INFEASIBLE) {
        w->status = ZLV_INFEASIBLE;
        return ZLV_INFEASIBLE;
      }
      w->vstat[j] = s;
    }
    if (v == 0) continue;
    for (int64_t p = beg; p < end; ++p) {
      if (w->colind[p] < n) d[w->colind[p]] -= w->colval[p] * v;
    }
  }
  return 0;
}

template <typename T>
void normalisesel(spxwork *w) {
  const int32_t N = w->n;
  const double inf = w->infbound;
  lufactor<T> *f = spxfactorof<T>(w);
  int32_t *head = f != nullptr ? f->basishead : nullptr;
  T *xb = spxwidthof<T>(w).xb;
  int32_t next = 0;
  // Basic values move with their variables from the old positions to the new ones: all are read
  // before any is written.
  const int32_t total = 2 * N;
  T *moved = spxwidthof<T>(w).sbval;
  for (int32_t v = 0; v < total; ++v) {
    if (w->vstat[v] >= 0) moved[v] = xb[w->vstat[v]];
  }
  w->slackstart = 0;
  for (int32_t v = 0; v < total; ++v) {
    int32_t &s = w->vstat[v];
    if (s >= 0) {
      xb[next] = moved[v];
      if (head != nullptr) head[next] = v;
      s = next++;
      continue;
    }
    const double lo = w->lb[v], up = w->ub[v];
    if (v < N) {
      if (up - lo <= w->fixtol) {
        s = VSTAT_FIXED;
      } else if (s == VSTAT_FREE && lo <= 0 && up >= 0) {
        // stays free at 0, which its bounds allow (a free status outside them goes to the
        // bound on the side of 0 below)
      } else if (s == VSTAT_FREE && lo > 0) {
        s = VSTAT_LOWER;
      } else if (s == VSTAT_FREE && up < 0) {
        s = VSTAT_UPPER;
      } else if (lo <= -inf && up >= inf) {
        s = VSTAT_FREE;
      } else if (lo <= -inf) {
        s = VSTAT_UPPER;
      } else if (up >= inf) {
        s = VSTAT_LOWER;
      } else {
        s = s == VSTAT_UPPER || s == VSTAT_UPPERFIXED ? VSTAT_UPPER : VSTAT_LOWER;
      }
    } else if (up >= inf && s <= VSTAT_FIXED) {
      s += 3;
    }
  }
}

}  // namespace

int qpxcrash(spxwork *w, int32_t n) {
  return w->quad != 0 ? crashsel<long double>(w, n) : crashsel<double>(w, n);
}

void qpxnormalise(spxwork *w) {
  if (w->quad != 0) {
    normalisesel<long double>(w);
  } else {
    normalisesel<double>(w);
  }
}

double qpxobjective(const spxwork *w, int32_t n, double shiftcorrection) {
  const int32_t N = w->n, m = N - n;
  const double *c = w->rhs, *b = w->rhs + n;
  double sum = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double v = valueof(w, j);
    if (v == 0) continue;
    sum += c[j] * v;
    if (w->vstat[N + j] >= 0) sum += v * basicat(w, w->vstat[N + j]);
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t y = n + i, s = N + n + i;
    if (w->vstat[y] < 0) continue;
    const double slack = w->vstat[s] >= 0 ? basicat(w, w->vstat[s]) : w->lb[s];
    sum += (b[i] - slack) * basicat(w, w->vstat[y]);
  }
  const double scale = w->objscale != 0 ? w->objscale : 1.0;
  return (0.5 * sum + shiftcorrection) / scale + w->objcon;
}

double qpxpointobjective(const spxwork *w, int32_t n) {
  const double *c = w->rhs;
  std::vector<double> x(n);
  for (int32_t j = 0; j < n; ++j) x[j] = valueof(w, j);
  double lin = 0, quad = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (x[j] == 0) continue;
    lin += c[j] * x[j];
    // Column j of the KKT matrix holds -H[.][j] in the stationarity rows.
    double hx = 0;
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; ++t) {
      if (w->colind[t] < n) hx -= w->colval[t] * x[w->colind[t]];
    }
    quad += x[j] * hx;
  }
  const double scale = w->objscale != 0 ? w->objscale : 1.0;
  return (lin + 0.5 * quad) / scale + w->objcon;
}

int qpxpaircheck(const spxwork *w, int32_t n, int32_t pair) {
  const int32_t N = w->n;
  const int32_t k = pair < N ? pair : pair - N;  // the column of the pair: x_j or y_i
  const int32_t p = k < n ? k : N + k;           // its primal member: x_j or s_i
  const int32_t q = k < n ? N + k : k;           // its dual member: d_j or y_i
  if (w->vstat[p] < 0 || w->vstat[q] < 0) return 1;
  const double v = basicat(w, w->vstat[p]), dual = basicat(w, w->vstat[q]);
  const double sign = k < n ? 1.0 : -1.0;  // y_i carries the opposite sign of a reduced cost
  if (v < w->lb[p] - kTiny && sign * dual < -kTiny) return 0;
  if (v > w->ub[p] + kTiny && sign * dual > kTiny) return 0;
  return 1;
}

template <typename T>
bool ensure(ZLVenv *env, T *&p, int64_t count) {
  if (p == nullptr && count > 0) {
    p = static_cast<T *>(envmalloc(env, static_cast<size_t>(count) * sizeof(T)));
  }
  return p != nullptr || count <= 0;
}

int qpxstartup(ZLVmodel *model, bool given, const workctr *wc) {
  spxwork *w = model->lpwork;
  ZLVenv *env = model->env;
  if (w->qprec == nullptr && spxallocqprec(w) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  spxqprec *q = w->qprec;
  const mdldata *d = qpxbasedata(model);
  const int32_t n = d->numvars, m = d->numconstrs, N = w->n;
  const double inf = w->infbound;

  // Shifts a previous run left behind (it may have ended at once, without undoing them): the
  // QP's bounds and costs come back, and so do the model-row slack bounds.
  if (q->boundshifts > 0 || q->costshifts > 0) {
    std::copy(d->lb, d->lb + n, w->lb);
    std::copy(d->ub, d->ub + n, w->ub);
    std::copy(d->obj, d->obj + n, w->rhs);
    for (int32_t i = 0; i < m; ++i) {
      w->lb[N + n + i] = 0.0;
      w->ub[N + n + i] = w->ub[N + n + i] >= inf ? inf : 0.0;
    }
    q->shiftcorr = 0;
  }

  q->pricemode = std::max(0, env->par[P_SimplexPricing].i);
  w->entervar = -1;
  w->leaverow = -1;
  w->request = 1;
  w->objbound = -1e100;
  w->markowitztol = std::sqrt(w->markowitztol);

  q->m = m;
  q->n = n;
  q->pendingcount = 0;
  q->phase = 1;
  q->ncand = 0;
  q->candthreshold = 0;
  q->boundshifts = q->costshifts = 0;
  q->pair = q->pairatloop = -1;
  q->driven = -1;
  q->direction = -1;
  q->checkevery = 50;
  q->infclaim = 0;

  // Warm re-solve of an optimum: the factor stays valid, the run starts in phase 2.
  if (w->qpdualstart != 0 && q->mark != nullptr && q->weights != nullptr) {
    w->request = 0;
    q->phase = 2;
    w->qpdualstart = 0;
    std::fill(q->weights, q->weights + N, 1.0);
    return 0;
  }

  if (!ensure(env, q->mark, 2 * static_cast<int64_t>(N)) || !ensure(env, q->weights, N) ||
      !ensure(env, q->cand, N) || !ensure(env, q->candratio, N) ||
      !ensure(env, q->pendind, N) || !ensure(env, q->pendval, N) || !ensure(env, q->state, N)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(q->mark, q->mark + 2 * static_cast<int64_t>(N), -1);
  std::fill(q->weights, q->weights + N, 1.0);
  q->npend = 0;

  if (!given || w->slackstart != 0) {
    bool crash = w->algo != 0;
    if (!crash) {
      const int rc = auxlpstart(model, w, wc, n, m, &crash);
      if (rc != 0) return rc;
      if (w->status != SPX_RUNNING) return 0;
    }
    if (crash && qpxcrash(w, n) != 0) return 0;  // crossed bounds: status 3
  }
  qpxnormalise(w);
  for (int32_t r = 0; r < N; ++r) q->state[r] = 4;
  return 0;
}

}  // namespace zelvon
