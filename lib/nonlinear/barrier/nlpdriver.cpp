// The NLP driver: checks that a model is a continuous nonlinear program, runs the algorithm that
// ZELV_PAR_NLPALG chooses and maps its final status; and the start-value services of the local
// solve (the caller's start crushed into the presolved model, completed where the model
// determines missing values).
#include "nonlinear/barrier/nlpdriver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/baralloc.h"
#include "model/model.h"
#include "nonlinear/barrier/nlbar.h"
#include "nonlinear/dag/nlexprcurv.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlevalstate.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/nllocal.h"
#include "presolve/transform/precrush.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Solves a continuous nonlinear model and prepares start values for that solve. nlpdriver builds
// an nlpdata, lets nlpsubstplan choose result columns that can be replaced by their defining rows,
// passes that plan to the barrier, adjusts the final status for convexity and cutoff, and frees
// the data. nlwarmstart works before such a solve: it completes a caller's start, crushes it into
// presolved space and fills the remaining gaps at random. The codes from 11000 up are internal,
// and the driver folds the other two into NLBAR_NOTSOLVED.
constexpr int NLBAR_NOTSOLVED = 11000;
constexpr int NLBAR_FAILED = 11001;
constexpr int NLP_ALTMISSING = 11002;

// The alternative NLP algorithm is not part of this library.
int nlpaltsolve(ZLVmodel *) { return NLP_ALTMISSING; }

// Leaves the work phase entered by the driver on every exit.
struct phaseguard {
  workctr *work;
  int32_t kind = 0;
  double factor = 0.0;
  phaseguard(ZLVenv *env, workctr *w, const mdldata *d) : work(w) {
    if (work != nullptr) workphasepushalg(env, work, 0, d, &kind, &factor);
  }
  ~phaseguard() {
    if (work != nullptr) workphasepop(work, &kind, &factor);
  }
};

// The columns of a nonlinear row other than its result column: the argument of a function row,
// the distinct variables of an expression row.
void rowcols(const nlrow *row, std::vector<int32_t> &out) {
  out.clear();
  if (nlrowtype(row) != NLROW_NL) {
    out.push_back(nlrowargvar(row));
    return;
  }
  const nlexpr *e = nlrowexpr(row);
  for (int32_t i = 0; i < e->nnodes; ++i) {
    if (e->opcode[i] != NLOP_VARIABLE) continue;
    const int32_t c = nlexprcol(e->data[i]);
    // Each column is listed once, however often the expression reads it; the counting in
    // nlpsubstplan depends on that.
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
}

// Whether the range of the row's function over the current column bounds lies inside the
// result column's bounds (within 1e-13 relative); an empty range rejects the row.
int rangeinside(ZLVmodel *model, const nlrow *row, bool *inside) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t r = nlrowresvar(row);
  const double lb = d->lb[r], ub = d->ub[r];
  *inside = true;
  // A free result column has no bound that the function could break, so the range need not be
  // computed.
  if (lb <= -1e30 && ub >= 1e30) return 0;
  double lo = -1e30, hi = 1e30;
  int infeasible = 0;
  if (nlrowtype(row) == NLROW_NL) {
    const nlexpr *e = nlrowexpr(row);
    const int32_t n = std::max(e->nnodes, 1);
    std::vector<int32_t> stack(n), count(n);
    std::vector<double> nodelb(n), nodeub(n), oplb(n + 1), opub(n + 1);
    const int rc =
        nlexprbounds(env, e, d->lb, d->ub, stack.data(), count.data(), nodelb.data(), nodeub.data(),
                     oplb.data(), opub.data(), &lo, &hi, &infeasible, nullptr);
    // An expression whose range cannot be bounded only loses its candidacy; the solve goes on.
    if (rc == ZLV_ERROR_NOT_SUPPORTED) {
      *inside = false;
      return 0;
    }
    if (rc != 0) return rc;
  } else {
    int32_t type = 0, count = 0;
    double a = 0.0;
    const double *coefs = nullptr;
    nlrowget(row, &type, nullptr, nullptr, nullptr, &a, &count, &coefs);
    const int32_t x = nlrowargvar(row);
    double xlo = d->lb[x], xhi = d->ub[x];
    nlfuncpropbnds(env, type, count, coefs, &xlo, &xhi, a, &lo, &hi, &infeasible, 1, 0);
  }
  if (infeasible != 0 || lo > hi) {
    *inside = false;
    return 0;
  }
  // The tolerance grows with the bound: 1e-13 at a bound of 0, and 1e-10 at 999. Infinite sides
  // are not tested.
  if (lb > -1e30 && lo < lb - 1e-13 * (1.0 + std::fabs(lb))) *inside = false;
  if (ub < 1e30 && hi > ub + 1e-13 * (1.0 + std::fabs(ub))) *inside = false;
  return 0;
}

}  // namespace

// Picks rows of the form r = f(x) whose column r can be computed rather than kept as a variable,
// and sorts them into levels so that each reads only columns outside the plan or from earlier
// levels. For y = exp(x), z = sin(y) and w = y + z, the levels are y, then z, then w, with starts
// 0, 1, 2, 3.
int nlpsubstplan(ZLVmodel *model, nlpdata *data) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int param = env->par[P_ZELV_PAR_NLBARVARSUBST].i;
  // Set first, so that the early returns leave a valid empty plan.
  data->nsubst = 0;
  data->nlevels = 0;
  if (param == 0 || d->numnlrows == 0) return 0;
  // -2 allows one level and the strictest choice of columns, -1 allows ten levels, and a positive
  // value is the level limit itself.
  const int32_t maxlevels = param == -2 ? 1 : param == -1 ? 10 : param;
  const int32_t n = d->numvars;
  // Occurrences of every column in all rows.
  std::vector<int64_t> occ(n, 0);
  for (int32_t j = 0; j < n; ++j) occ[j] += d->vlen[j];
  for (int32_t k = 0; k < d->numcones; ++k) {
    for (int32_t q = d->conebeg[k]; q < d->conebeg[k + 1]; ++q) ++occ[d->coneind[q]];
  }
  for (int32_t k = 0; k < d->numqconstrs; ++k) {
    for (int32_t t = d->qcqbeg[k]; t < d->qcqbeg[k + 1]; ++t) {
      ++occ[d->qcqrow[t]];
      // A square term counts its column once, not twice.
      if (d->qcqcol[t] != d->qcqrow[t]) ++occ[d->qcqcol[t]];
    }
    for (int32_t t = d->qclbeg[k]; t < d->qclbeg[k + 1]; ++t) ++occ[d->qclind[t]];
  }
  for (int32_t k = 0; k < d->numbilinear; ++k) {
    ++occ[d->bilinleft[k]];
    if (d->bilinright[k] != d->bilinleft[k]) ++occ[d->bilinright[k]];
    for (int32_t t = d->bilinbeg[k]; t < d->bilinbeg[k + 1]; ++t) ++occ[d->bilinind[t]];
  }
  std::vector<int32_t> defined(n, 0);  // nonlinear rows with this result column
  std::vector<std::vector<int32_t>> cols(d->numnlrows);
  for (int32_t k = 0; k < d->numnlrows; ++k) {
    const nlrow *row = d->nlrows[k];
    rowcols(row, cols[k]);
    for (int32_t c : cols[k]) ++occ[c];
    // The result column counts its own row too, so a count of 1 means that no other row uses it.
    // The objective is not counted.
    ++occ[nlrowresvar(row)];
    ++defined[nlrowresvar(row)];
  }
  // Candidates: equations whose result column no other row defines and the parameter admits.
  std::vector<int32_t> owner(n, -1);
  std::vector<int32_t> cand;
  for (int32_t k = 0; k < d->numnlrows; ++k) {
    const nlrow *row = d->nlrows[k];
    const int32_t r = nlrowresvar(row);
    // With two rows defining the same column, substituting by one would leave the other without
    // its result variable, so neither qualifies.
    if (nlrowsense(row) != '=' || defined[r] != 1) continue;
    // A row that reads its own result, such as x = sin(x), gives no explicit value for it.
    if (std::find(cols[k].begin(), cols[k].end(), r) != cols[k].end()) continue;
    // Under -2 only columns remain that appear in their defining row and in the objective and
    // nowhere else.
    if (param == -2 && (occ[r] != 1 || d->obj[r] == 0.0)) continue;
    bool inside = true;
    const int rc = rangeinside(model, row, &inside);
    if (rc != 0) return rc;
    if (!inside) continue;
    // Maps a column to its position in cand, not to its row number; -1 marks a column that no
    // candidate defines.
    owner[r] = static_cast<int32_t>(cand.size());
    cand.push_back(k);
  }
  // Levels: a candidate waits for every candidate whose result column it reads.
  const int32_t nc = static_cast<int32_t>(cand.size());
  std::vector<int32_t> pending(nc, 0);
  std::vector<std::vector<int32_t>> users(nc);
  for (int32_t c = 0; c < nc; ++c) {
    for (int32_t col : cols[cand[c]]) {
      const int32_t o = owner[col];
      if (o >= 0 && o != c) {
        // One pending count goes with one entry in users, so the count reaches 0 exactly when the
        // last candidate it reads has been placed.
        ++pending[c];
        users[o].push_back(c);
      }
    }
  }
  std::vector<int32_t> vars, rows, starts{0};
  std::vector<char> taken(nc, 0);
  while (static_cast<int32_t>(starts.size()) - 1 < maxlevels) {
    std::vector<int32_t> level;
    for (int32_t c = 0; c < nc; ++c) {
      if (!taken[c] && pending[c] == 0) level.push_back(c);
    }
    // Either every candidate is placed or the rest wait for each other, as x = exp(y) and y =
    // sin(x) do. Those, and any beyond the level limit, stay ordinary rows.
    if (level.empty()) break;
    for (int32_t c : level) {
      taken[c] = 1;
      vars.push_back(nlrowresvar(d->nlrows[cand[c]]));
      rows.push_back(cand[c]);
    }
    for (int32_t c : level) {
      for (int32_t u : users[c]) --pending[u];
    }
    starts.push_back(static_cast<int32_t>(vars.size()));
  }
  const int32_t total = static_cast<int32_t>(vars.size());
  if (total == 0) return 0;
  const int32_t nlev = static_cast<int32_t>(starts.size()) - 1;
  data->levelstart = barcalloc<int32_t>(env, nlev + 1);
  data->substvars = baralloc<int32_t>(env, total);
  data->substrows = baralloc<int32_t>(env, total);
  // Arrays already allocated stay in data, and the driver releases them through nlpdatafree.
  if (data->levelstart == nullptr || data->substvars == nullptr || data->substrows == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t l = 0; l <= nlev; ++l) data->levelstart[l] = starts[l];
  for (int32_t k = 0; k < total; ++k) {
    data->substvars[k] = vars[k];
    data->substrows[k] = rows[k];
  }
  // The counts are set last, once the arrays they describe are filled.
  data->nsubst = total;
  data->nlevels = nlev;
  return 0;
}

void nlpdatafree(ZLVenv *env, nlpdata **holder) {
  if (holder == nullptr || *holder == nullptr) return;
  nlpdata *p = *holder;
  nlevalfree(env, &p->eval);
  envfree(env, p->qcmap);
  envfree(env, p->qcwork);
  envfree(env, p->levelstart);
  envfree(env, p->substvars);
  envfree(env, p->substrows);
  envfree(env, p);
  *holder = nullptr;
}

int nlpdriver(ZLVmodel *model, int *status, double *x, double *slack, double *rowdual,
              double *redcost, int *itercount, double *objval, double *pres, double *dres,
              workctr *work) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  phaseguard phase(env, work, d);
  // The outputs get their no-result values before the first return, so a declined model reads as
  // ZLV_NUMERIC with objective 1e100.
  if (itercount != nullptr) *itercount = 0;
  if (objval != nullptr) *objval = 1e100;
  if (status != nullptr) *status = ZLV_NUMERIC;
  // Integer variables and SOS constraints are outside a continuous solve; the model is declined
  // without an error.
  if (d->numintvars > 0 || d->numsos > 0) return NLBAR_NOTSOLVED;
  auto *data = barcalloc<nlpdata>(env, 1);
  if (data == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (d->numqconstrs > 0 && d->numvars > 0) {
    data->qcmap = baralloc<int64_t>(env, d->numvars);
    data->qcwork = barcalloc<int32_t>(env, d->numvars);
    if (data->qcmap == nullptr || data->qcwork == nullptr) {
      nlpdatafree(env, &data);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // -1 marks a column without a map entry.
    for (int32_t j = 0; j < d->numvars; ++j) data->qcmap[j] = -1;
  }
  int rc = nlpsubstplan(model, data);
  if (rc != 0) {
    nlpdatafree(env, &data);
    return rc;
  }
  // The plan only borrows the arrays of data, so data has to outlive the barrier call.
  const nlbarplan plan{data->nsubst, data->nlevels, data->levelstart, data->substvars,
                       data->substrows};
  double obj = 1e100;
  switch (env->par[P_ZELV_PAR_NLPALG].i) {
    case 1:
      rc = nlbarmainplan(model, &plan, status, x, slack, rowdual, redcost, itercount, &obj, pres,
                         dres, work);
      if (rc == NLBAR_FAILED) rc = NLBAR_NOTSOLVED;
      break;
    case 2:
      rc = nlpaltsolve(model);
      if (rc == NLP_ALTMISSING) rc = NLBAR_NOTSOLVED;
      break;
    default:
      rc = NLBAR_NOTSOLVED;
      break;
  }
  if (objval != nullptr) *objval = obj;
  if (rc == 0 && status != nullptr) {
    // If no local algorithm is in use, or the model is convex, a first-order result holds
    // globally. The locally optimal and locally infeasible statuses are then raised to the global
    // ones.
    if (nluselocalnlp(model) == 0 || d->nlconvex != 0) {
      if (model->solution != nullptr) model->solution->isconvex = 1;
      if (model->mipinfo != nullptr) model->mipinfo->isconvex = 1;
      if (*status == ZLV_LOCALLY_OPTIMAL) *status = ZLV_OPTIMAL;
      if (*status == ZLV_LOCALLY_INFEASIBLE) *status = ZLV_INFEASIBLE;
    }
    if (obj < 1e100) {
      // Comes after the status change above, so a result that is only locally optimal is never
      // reported as a cutoff. With Cutoff 10, an optimal objective of 12 becomes ZLV_CUTOFF. A
      // numeric failure that still has a point becomes suboptimal.
      if (*status == ZLV_OPTIMAL && obj > env->par[P_Cutoff].d) {
        *status = ZLV_CUTOFF;
      } else if (*status == ZLV_NUMERIC) {
        *status = ZLV_SUBOPTIMAL;
      }
    }
  }
  nlpdatafree(env, &data);
  return rc;
}

// The pointer belongs to model->warmstart and is valid only until the warm start is freed.
int nlstartget(ZLVmodel *model, const double **values) {
  if (nlstartfull(model) == 0) {
    *values = nullptr;
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  *values = model->warmstart->starts;
  return 0;
}

int nlstartcomplete(ZLVmodel *model, double *start, workctr *) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  for (int32_t j = 0; j < d->numvars; ++j) {
    // Entries at or above ZLV_UNDEFINED are missing. A column fixed within 1e-10 has just one
    // possible value, so its lower bound fills the gap.
    if (start[j] >= ZLV_UNDEFINED && std::fabs(d->ub[j] - d->lb[j]) <= 1e-10) start[j] = d->lb[j];
  }
  // One pass in storage order: a result filled in here can serve later constraints, but earlier
  // ones are not evaluated again.
  for (int32_t k = 0; k < d->numgenconstrs; ++k) {
    if (d->genconstrs[k]->type != GC_NL) continue;
    int resvar = -1, nnodes = 0;
    const int32_t *opcode = nullptr;
    const int32_t *parent = nullptr;
    const double *data = nullptr;
    if (gcgetnl(model, k, &resvar, &nnodes, &opcode, &data, &parent) != 0) continue;
    // A value that the caller gave is kept, even if it disagrees with the expression.
    if (resvar < 0 || start[resvar] < ZLV_UNDEFINED) continue;
    double value = ZLV_UNDEFINED;
    const int rc = nlevalarrays(env, nnodes, opcode, data, parent, start, &value, nullptr);
    if (rc != 0) return rc;
    if (value < ZLV_UNDEFINED && !std::isnan(value)) start[resvar] = value;
  }
  return 0;
}

int nlwarmstart(ZLVmodel *model, const double *start, double *values, workctr *work) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  ZLVmodel *presolved = model->presolved;
  if (presolved == nullptr || model->pretrans == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // Completion and random filling work on a copy, so the caller's start stays unchanged.
  std::vector<double> full(start, start + d->numvars);
  if (env->par[P_OptimalityTarget].i == 1 && env->par[P_ZELV_PAR_NLBARDISAGG].i != 1) {
    const int rc = nlstartcomplete(model, full.data(), work);
    if (rc != 0) return rc;
  }
  bool missing = false;
  // Tested after completion but before random filling, so the warning below concerns only values
  // that the model could not determine.
  for (int32_t j = 0; j < d->numvars; ++j) missing = missing || full[j] >= ZLV_UNDEFINED;
  int incomplete = 0;
  int rc = precrushsol(env, model->pretrans, nullptr, presolved, full.data(), values, &incomplete,
                       -4, work);
  if (rc != 0) return rc;
  // Kept because the second crush overwrites incomplete.
  const bool crushincomplete = incomplete != 0;
  if (incomplete != 0) {
    // The first crush shows whether the gaps matter after presolve. Only then are they drawn at
    // random within the bounds and the crush repeated; presolved columns that still have no value
    // are drawn directly.
    for (int32_t j = 0; j < d->numvars; ++j) {
      if (full[j] >= ZLV_UNDEFINED) full[j] = nlrandstart(&model->randstate, d->lb[j], d->ub[j]);
    }
    rc = precrushsol(env, model->pretrans, nullptr, presolved, full.data(), values, &incomplete, -4,
                     work);
    if (rc != 0) return rc;
    if (incomplete != 0) {
      const mdldata *p = presolved->data;
      for (int32_t j = 0; j < p->numvars; ++j) {
        if (values[j] >= ZLV_UNDEFINED) {
          values[j] = nlrandstart(&model->randstate, p->lb[j], p->ub[j]);
        }
      }
    }
  }
  if (missing) {
    logmsg(env, "Warning, incomplete warm-start solution.\n");
  } else if (crushincomplete) {
    logmsg(env, "Warning, warm-start solution not complete after presolve\n");
  } else {
    logmsg(env, "Loaded warm-start solution\n");
  }
  return 0;
}

}  // namespace zelvon
