// The LP dual as model data, and the presolve of an LP and its dual side by side.
#include "lp/driver/lpdual.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "barrier/barsolve.h"
#include "env/attrs/attrresults.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "lp/driver/lpmethod.h"
#include "lp/driver/lpsolve.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/scaling.h"
#include "lp/services/lpsolget.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Selects what differs in the one shared builder. DUAL_QP puts n copy columns first, DUAL_CONE
// puts one column per cone member first, and DUAL_LP has no leading columns. DUAL_LP alone gives a
// fixed primal column a free upper-bound column.
enum dualform { DUAL_LP, DUAL_QP, DUAL_CONE };

// The dual of the primal in one of the three forms. Columns of D: the QP form's free copies of
// the primal columns carrying -Q, the cone form's cone-dual columns, one row-dual column per
// primal row, one upper-bound column per primal column with a finite upper bound.
mdldata *dualdata(ZLVenv *env, const mdldata *p, double inf, double threshold, dualform form) {
  // The result reads as: each primal column k becomes row k, each primal row i becomes column lead
  // + i. For a minimization with one row 4x <= 20, cost 3 and bounds 2 <= x <= 5, the shift gives
  // c0 = 6 and b = 12. The dual then maximizes -12y - 3z + 6 subject to -4y - z <= 3 with y, z >=
  // 0.
  const int32_t n = p->numvars, m = p->numconstrs;
  const double T = threshold;
  // Both tests are strict, so a bound exactly at the threshold counts as infinite. Counting,
  // filling and the row senses must all use these same tests, or the upper-bound columns no longer
  // line up with their primal columns.
  auto lowerfinite = [&](int32_t k) { return p->lb[k] > -T; };
  auto upperfinite = [&](int32_t k) { return p->ub[k] < T; };
  auto shifted = [&](int32_t k) { return lowerfinite(k) && p->lb[k] != 0; };
  const int32_t nq = form == DUAL_QP ? p->numqnzs : 0;
  const int32_t N = form == DUAL_CONE && p->numcones > 0 ? p->conebeg[p->numcones] : 0;
  const int32_t lead = form == DUAL_QP ? n : N;  // columns before the row-dual columns
  // Shift of the columns with a finite lower bound other than 0.
  std::vector<double> b(p->rhs, p->rhs + m);
  double c0 = p->objcon;
  int32_t K = 0;
  for (int32_t k = 0; k < n; k++) {
    // K counts the finite upper bounds and so fixes the number of trailing columns. It must be
    // counted before the skip of unshifted columns below, since a column with lower bound 0 can
    // still have an upper bound.
    if (upperfinite(k)) K++;
    if (!shifted(k)) continue;
    const double l = p->lb[k];
    c0 += p->obj[k] * l;
    for (int64_t t = p->vbeg[k]; t < p->vbeg[k] + p->vlen[k]; t++) b[p->vind[t]] -= p->vval[t] * l;
  }
  for (int32_t t = 0; t < nq; t++) {
    const int32_t i = p->qrow[t], j = p->qcol[t];
    // Only a pair with both columns shifted leaves a constant. With one column shifted the term
    // stays linear in the other and goes into the right-hand sides of the QP rows further down.
    if (shifted(i) && shifted(j)) c0 += 0.5 * p->qval[t] * p->lb[i] * p->lb[j];
  }
  const int32_t cols = lead + m + K;
  // Sized at least 1 so that the arrays handed to the loader have storage even when the dual has
  // no columns.
  const size_t ncols = static_cast<size_t>(std::max(cols, 1));
  std::vector<int64_t> beg(static_cast<size_t>(cols) + 1, 0);
  std::vector<int32_t> len(ncols, 0);
  // Copy columns: -q on the diagonal, -q/2 in both off-diagonal places.
  for (int32_t t = 0; t < nq; t++) {
    // The lengths must match exactly the entries put later: one for a diagonal term, one in each
    // of two columns for an off-diagonal term. The column starts are the running sum of these
    // lengths, so a wrong count would make columns overwrite each other.
    len[p->qcol[t]]++;
    if (p->qrow[t] != p->qcol[t]) len[p->qrow[t]]++;
  }
  for (int32_t c = 0; c < N; c++) len[c] = 1;
  int64_t nnz = 0;
  for (int32_t k = 0; k < n; k++) {
    for (int64_t t = p->vbeg[k]; t < p->vbeg[k] + p->vlen[k]; t++) len[lead + p->vind[t]]++;
    nnz += p->vlen[k];
  }
  for (int32_t c = lead + m; c < cols; c++) len[c] = 1;
  for (int32_t c = 0; c < cols; c++) beg[c + 1] = beg[c] + len[c];
  const size_t total = static_cast<size_t>(std::max<int64_t>(beg[cols], 1));
  std::vector<int32_t> ind(total);
  std::vector<double> val(total);
  // Write cursor of each column. Walking the primal by column appends to many dual columns in
  // turn, which transposes the matrix without a sort; beg itself stays untouched for the loader.
  std::vector<int64_t> fill(beg.begin(), beg.end() - 1);
  auto put = [&](int32_t c, int32_t row, double v) {
    ind[fill[c]] = row;
    val[fill[c]++] = v;
  };
  for (int32_t t = 0; t < nq; t++) {
    const int32_t i = p->qrow[t], j = p->qcol[t];
    if (i == j) {
      // The entries are the negated gradient of the quadratic part. A term (0, 1) with value 4
      // stands for 0.5 * 4 * x0 * x1, whose derivative by x0 is 2 * x1, so -2 goes into each of
      // the two columns; a diagonal term keeps its full value.
      put(j, j, -p->qval[t]);
    } else {
      put(j, i, -0.5 * p->qval[t]);
      put(i, j, -0.5 * p->qval[t]);
    }
  }
  for (int32_t c = 0; c < N; c++) put(c, p->coneind[c], 1.0);
  for (int32_t k = 0; k < n; k++) {
    for (int64_t t = p->vbeg[k]; t < p->vbeg[k] + p->vlen[k]; t++) {
      put(lead + p->vind[t], k, -p->vval[t]);
    }
  }
  // The dual optimizes in the opposite direction: -1 for a minimized primal, 1 for a maximized
  // one. Objective, constant and quadratic terms are multiplied by it to agree with the sense
  // passed to the loader.
  const double sense = -(p->objsense < 0 ? -1.0 : 1.0);
  std::vector<double> obj(ncols, 0.0), lb(ncols, -inf), ub(ncols, inf);
  // Cone-dual columns stand in cone member order, so conebeg[k] is also the column index of the
  // first member of cone k. Only that head gets the lower bound 0; the other members stay free.
  for (int32_t k = 0; k < p->numcones && form == DUAL_CONE; k++) lb[p->conebeg[k]] = 0.0;
  for (int32_t i = 0; i < m; i++) {
    obj[lead + i] = sense * b[i];
    // An equality row has a free multiplier; every other row is taken as <= and has a nonnegative
    // one.
    lb[lead + i] = p->sense[i] == '=' ? -inf : 0.0;
  }
  int32_t c = lead + m;
  for (int32_t k = 0; k < n; k++) {
    if (!upperfinite(k)) continue;
    // After the shift the column runs from 0, so its upper bound is the width of its range.
    // Without a finite lower bound there was no shift and the bound is used as it is.
    const double u = lowerfinite(k) ? p->ub[k] - p->lb[k] : p->ub[k];
    ind[beg[c]] = k;
    val[beg[c]] = -1.0;
    // A primal column whose range has closed to within 1e-10 is fixed. Its bound multiplier may
    // take either sign, so the column keeps the infinite bounds from the initialization and costs
    // nothing.
    if (form == DUAL_LP && lowerfinite(k) && std::fabs(u) <= 1e-10) {
      obj[c] = 0;
    } else {
      obj[c] = sense * u;
      lb[c] = 0;
    }
    c++;
  }
  std::vector<char> rsense(static_cast<size_t>(std::max(n, 1)));
  std::vector<double> rrhs(static_cast<size_t>(std::max(n, 1)));
  for (int32_t k = 0; k < n; k++) {
    // A column with a finite lower bound leaves slack in its dual row, the reduced cost, which
    // gives an inequality. A column without one needs a reduced cost of zero, hence the equality.
    rsense[k] = lowerfinite(k) ? '<' : '=';
    rrhs[k] = p->obj[k];
  }
  // The QP rows lose what the copy columns of shifted columns contribute at their lower bound.
  for (int32_t j = 0; j < lead && form == DUAL_QP; j++) {
    if (!shifted(j)) continue;
    for (int64_t t = beg[j]; t < beg[j + 1]; t++) rrhs[ind[t]] -= val[t] * p->lb[j];
  }
  // The quadratic terms unchanged in the data's own form: the loader negates them for the dual's
  // sense as it does the objective.
  std::vector<double> qv(static_cast<size_t>(std::max(nq, 1)));
  for (int32_t t = 0; t < nq; t++) qv[t] = sense * p->qval[t];
  ZLVmodel *tmp = nullptr;
  const int rc =
      mdlloadcore(env, &tmp, 0, 0, nullptr, cols, sense * -c0, n, static_cast<int>(sense),
                  obj.data(), rsense.data(), rrhs.data(), beg.data(), len.data(), ind.data(),
                  val.data(), lb.data(), ub.data(), nullptr, nq, nq > 0 ? p->qrow : nullptr,
                  nq > 0 ? p->qcol : nullptr, nq > 0 ? qv.data() : nullptr, nullptr, nullptr, 0, 0);
  if (rc != 0) return nullptr;
  // The data is taken out of the temporary handle, and the pointer is cleared first so that
  // freeing the handle leaves it alone. The caller owns the result.
  mdldata *d = tmp->data;
  tmp->data = nullptr;
  mdlfree(&tmp);
  if (form == DUAL_CONE) d->state = MDL_STATE_CONEDUAL;
  if (N > 0) {
    // One cone per primal cone, over the cone-dual columns in the same order and sizes.
    const int32_t nc = p->numcones;
    d->conebeg = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (nc + 1)));
    d->coneind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * N));
    if (d->conebeg == nullptr || d->coneind == nullptr) {
      mdlfreedata(env, &d);
      return nullptr;
    }
    for (int32_t k = 0; k <= nc; k++) d->conebeg[k] = p->conebeg[k];
    // The members are numbered 0 to N - 1 because the cone-dual columns were laid out in member
    // order, while the primal's coneind holds primal column indices.
    for (int32_t t = 0; t < N; t++) d->coneind[t] = t;
    d->numcones = nc;
    d->conecap = nc;
    d->conennzcap = N;
  }
  return d;
}

}  // namespace

mdldata *lpdualdata(ZLVenv *env, const mdldata *p, double inf, double threshold) {
  return dualdata(env, p, inf, threshold, DUAL_LP);
}

mdldata *lpqpdualdata(ZLVenv *env, const mdldata *p, double inf) {
  return dualdata(env, p, inf, inf, DUAL_QP);
}

mdldata *lpsocpdualdata(ZLVenv *env, const mdldata *p, double inf) {
  return dualdata(env, p, inf, inf, DUAL_CONE);
}

int lpdualbuilddata(ZLVmodel *model, double inf, double threshold) {
  ZLVenv *env = model->env;
  // Earlier dual data is released before the build, so a failed call does not keep the previous
  // dual.
  mdlfreedata(env, &model->altdata);
  mdldata *d = lpdualdata(env, model->data, inf, threshold);
  if (d == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  model->altdata = d;
  return 0;
}

bool lpdualbuilt() { return true; }

void lpdualtobasisstat(const int32_t *dualstat, int32_t dualcols, int32_t *basis,
                       const mdldata *data, double threshold) {
  const int32_t n = data->numvars;
  const int32_t m = data->numconstrs;
  // Dual columns: one per given row, then one per upper-bounded given column; dual rows: one
  // per given column.
  for (int32_t i = 0; i < m; ++i) basis[n + i] = dualstat[i] >= 0 ? -1 : 0;
  // Walks the upper-bound columns, which exist only for columns with a finite upper bound. With 3
  // rows and upper bounds on columns 0 and 2 only, their dual columns are 3 and 4. The threshold
  // must therefore select the same columns as when the dual was built.
  int32_t next = m;
  for (int32_t j = 0; j < n; ++j) {
    basis[j] = 0;
    if (data->ub[j] < threshold) {
      if (dualstat[next] >= 0) basis[j] = -2;
      ++next;
    }
  }
  // Runs second on purpose: a basic dual slack overrides the at-upper status -2 set above. A
  // column with both bounds infinite has no bound to rest on and gets -3 instead of -1.
  for (int32_t j = 0; j < n; ++j) {
    if (dualstat[dualcols + j] < 0) continue;
    basis[j] = data->lb[j] <= -threshold && data->ub[j] >= threshold ? -3 : -1;
  }
}

namespace {

// The dual side of the parallel presolve: build the dual data of the copy and presolve it.
struct dualside {
  ZLVmodel *copy;
  workctr work;
  int status = 0;
  int result = 0;
  std::atomic<int32_t> done{0};
};

void dualsidetask(void *arg) {
  auto *t = static_cast<dualside *>(arg);
  ZLVenv *env = t->copy->env;
  // The output setting is changed only for the time of this presolve and put back before done is
  // set.
  const int32_t outputflag = env->par[P_OutputFlag].i;
  parsetinternalint(env, P_OutputFlag, -1);
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  mdldata *d = lpdualdata(env, t->copy->data, inf, env->par[P_ZELV_PAR_PREINFBND].d);
  if (d == nullptr) {
    t->result = ZLV_ERROR_OUT_OF_MEMORY;
  } else {
    t->copy->altdata = d;
    t->result = prelp(t->copy, &t->work, &t->status, 0);
  }
  parsetinternalint(env, P_OutputFlag, outputflag);
  // Must stay the last step: the release store pairs with the acquire load of the waiting caller
  // and makes result, status and the presolved model visible to it.
  t->done.store(1, std::memory_order_release);
}

}  // namespace

int lppresolveboth(ZLVmodel *model, int *outcome, workctr *work) {
  ZLVenv *env = model->env;
  *outcome = 0;
  // Set before the copy and the task exist, because dualsidetask reads this threshold from the
  // copy's environment to decide which bounds are finite.
  parsetinternaldbl(env, P_ZELV_PAR_PREINFBND,
                    std::min(lpinfbndauto(model), env->par[P_ZELV_PAR_INFBOUND].d));
  // Changes the very data the copy borrows, so it has to be finished before the second thread
  // starts reading.
  sclunscalemodel(model, SCL_UNSCALEFULL);
  // The dual side works on a copy of the handle that borrows the model data.
  ZLVmodel *copy = mdlcreate(env, 1, 0);
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  copy->data = model->data;
  copy->ownermodel = model->ownermodel;
  dualside side;
  side.copy = copy;
  // The dual side counts on its own counter, so the two threads do not update the same one; the
  // result is brought together after the task has ended.
  workctrcopy(&side.work, work);
  taskrec *task = taskrun(env, dualsidetask, &side);
  int pstatus = 0;
  int rc = prelp(model, work, &pstatus, 0);
  if (task == nullptr) {
    // No worker to be had: the dual side runs here.
    dualsidetask(&side);
  } else {
    // The wait is needed even when the primal presolve failed, since the task still uses side and
    // the borrowed model data. The first 10000 turns call spinpause with 0, later ones with 1.
    for (int turn = 0; side.done.load(std::memory_order_acquire) == 0; ++turn) {
      spinpause(turn > 9999 ? 1 : 0);
    }
    taskwait(env, task);
  }
  workctrmax(work, side.work.work);
  if (rc == 0 && pstatus != 0) {
    // Presolve can report lack of memory through the status as well as the return code. It is
    // turned into an error here so that it is not taken for an outcome of the model.
    if (pstatus == ZLV_ERROR_OUT_OF_MEMORY) {
      model->status = ZLV_LOADED;
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      model->status = pstatus;
      *outcome = pstatus;
      const double s = model->data->objsense < 0 ? -1.0 : 1.0;
      if (model->lpinfo != nullptr) {
        model->lpinfo->itercount = 0;
        // No solution exists to take values from, so the objective and bound are set to extremes
        // by sense: 1e100 and -1e100 for a minimization, the reverse for a maximization.
        model->lpinfo->objval = s * 1e100;
        model->lpinfo->objbound = -s * 1e100;
      }
      attrbindlpres(model);
    }
  } else if (rc == 0 && model->presolved != nullptr && side.result == 0 && side.status == 0 &&
             copy->presolved != nullptr) {
    // A dual side that failed, or whose presolve decided a status, does not reach this comparison;
    // the primal's presolved model then simply stands. Ratio 0 lets lpdualizeauto work out its own
    // starting value.
    double ratio = 0.0;
    if (lpdualizeauto(env, model, model->presolved->data, copy->presolved->data, &ratio) != 0) {
      // The primal's results are freed before the copy's are moved in. The copy's pointers are
      // then cleared, since freeing the copy below would otherwise destroy what the model has just
      // taken over.
      mdlfree(&model->presolved);
      pretransfree(env, &model->pretrans);
      mdlfreedata(env, &model->altdata);
      model->presolved = copy->presolved;
      model->presolved->ownermodel = model->ownermodel;
      model->pretrans = copy->pretrans;
      model->altdata = copy->altdata;
      copy->presolved = nullptr;
      copy->pretrans = nullptr;
      copy->altdata = nullptr;
    }
  }
  // Everything the copy still holds goes, but not the borrowed model data.
  copy->data = nullptr;
  mdlfree(&copy);
  return rc;
}

namespace {

// Builds the model's dual data and presolves it.
int dualizeandpresolve(ZLVmodel *model, int method, int *status, workctr *work) {
  ZLVenv *env = model->env;
  sclunscalemodel(model, SCL_UNSCALEFULL);
  // Has to precede the build, which reads the threshold back from the parameter; lpdualtogiven
  // later reads the same parameter to match columns again.
  parsetinternaldbl(env, P_ZELV_PAR_PREINFBND, lpinfbndauto(model));
  int rc =
      lpdualbuilddata(model, env->par[P_ZELV_PAR_INFBOUND].d, env->par[P_ZELV_PAR_PREINFBND].d);
  if (rc != 0) return rc;
  return lppresolve(model, method, status, work);
}

}  // namespace

int lpdualpresolve(ZLVmodel *model, int method, bool nodualize, int *status, workctr *work) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  const mdldata *d = model->data;
  int predual = par[P_PreDual].i;
  // The side by side presolve needs a second thread; with fewer than two the request falls back to
  // the automatic choice.
  if (predual == 2 && threadcount(env) < 2) predual = -1;
  const bool consider = !nodualize && par[P_DualReductions].i != 0 && d->numvars > 0 &&
                        d->numpwlobjvars == 0 && modelisqp(model) == 0 && model->altdata == nullptr;
  if (!consider || predual == 0) return lppresolve(model, method, status, work);
  if (predual == 1) return dualizeandpresolve(model, method, status, work);
  if (predual == 2) return lppresolveboth(model, status, work);
  // The automatic choice presolves the primal first and judges the reduced model, since the size
  // that counts is the one left after presolve.
  int rc = lppresolve(model, method, status, work);
  if (rc != 0 || *status != 0 || model->presolved == nullptr || model->symmodel != nullptr) {
    return rc;
  }
  const mdldata *p = model->presolved->data;
  // Dualizing pays only with many more rows than columns, and the ratio asked for depends on
  // lpstate. With 1000 columns left, the primal is kept below 3500 rows for state -2 and below
  // 70000 rows for a positive state.
  if ((model->lpstate == -2 && p->numconstrs < 3.5 * p->numvars) ||
      (model->lpstate > 0 && p->numconstrs < 70.0 * p->numvars)) {
    return 0;
  }
  int answer = 0;
  double ratio = 0.0;
  if (method == 2 || method == 7) {
    rc = barpredualauto(model->presolved, &answer);
    if (rc != 0) return rc;
  } else {
    answer = lpdualizeauto(env, model, p, nullptr, &ratio);
  }
  if (answer == 0) return 0;
  ZLVmodel *primal = model->presolved;
  pretrans *primaltrans = model->pretrans;
  // The primal's presolve is detached so that the dual's can take its place in the model. Answer 1
  // drops it at once; answer 2 holds it until both presolved sizes can be compared.
  model->presolved = nullptr;
  model->pretrans = nullptr;
  if (answer == 1) {
    mdlfree(&primal);
    pretransfree(env, &primaltrans);
  }
  rc = dualizeandpresolve(model, method, status, work);
  if (answer == 2) {
    // The second comparison uses the dual's real presolved size in place of an estimate. It passes
    // on the ratio of the first call, so a weight found there is carried over.
    const bool keepdual =
        rc == 0 && *status == 0 && model->presolved != nullptr &&
        lpdualizeauto(env, model, primal->data, model->presolved->data, &ratio) != 0;
    if (keepdual) {
      mdlfree(&primal);
      pretransfree(env, &primaltrans);
    } else {
      // On a trial, an error or a status from the dual side is dropped with it, and the saved
      // primal is put back as if no dual had been tried. Clearing altdata matters because later
      // steps take its presence to mean that the dual is being solved.
      mdlfree(&model->presolved);
      pretransfree(env, &model->pretrans);
      mdlfreedata(env, &model->altdata);
      model->presolved = primal;
      model->pretrans = primaltrans;
      *status = 0;
      rc = 0;
    }
  }
  return rc;
}

int lpdualsimplexside(const ZLVmodel *model, int method) {
  if (model->altdata == nullptr || method > 1) return method;
  const mdldata *d = model->presolved != nullptr ? model->presolved->data : model->altdata;
  const int32_t n = d->numvars;
  int64_t boxed = 0, onesided = 0, freecols = 0, pushing = 0;
  for (int32_t j = 0; j < n; j++) {
    const bool lo = d->lb[j] > -1e30, up = d->ub[j] < 1e30;
    if (lo && up) {
      boxed++;
    } else if (lo || up) {
      onesided++;
      const double c = d->obj[j];
      // Counts one-sided columns whose cost pulls toward their open side, such as x <= 5 with a
      // positive cost in a minimization.
      if ((up && c > 1e-10) || (lo && c < -1e-10)) pushing++;
    } else {
      freecols++;
    }
  }
  // The 100 added to the column count damps the shares of small models. With 900 columns f is
  // 0.001, so the method is kept once more than 200 columns are boxed.
  const double f = 1.0 / (n + 100.0);
  const double rows = d->numconstrs;
  if (boxed * f > 0.2) return method;
  if ((pushing + freecols) < 0.01 * rows && rows > std::min(30000.0, 0.1 * n)) return method;
  // Without free columns the second test holds from 222123 columns on; with 3000 rows the third
  // holds above 40000 columns.
  const bool swap = onesided * f <= 0.9 || (freecols + 100) * f <= 0.00045 ||
                    (rows >= 2001 && n > 10 * rows + 10000);
  return swap ? 1 - method : method;
}

int lpdualtogiven(ZLVmodel *model, int method, double cutoff, workctr *work) {
  ZLVenv *env = model->env;
  ZLVmodel *dual = model->presolved;
  const mdldata *d = model->data;
  const mdldata *dd = model->altdata;
  const int32_t n = d->numvars, m = d->numconstrs;
  // The dual's statuses in the dual data's numbering, uncrushed through the transform.
  std::vector<int32_t> dualstat;
  const pretrans *trans = model->pretrans;
  // Statuses can be carried back only if the transform describes exactly the dual data at hand.
  // Otherwise dualstat stays empty and the given LP is solved without a starting basis.
  if (dual != nullptr && dual->lpwork != nullptr && trans != nullptr &&
      int64_t{trans->workcols} + trans->workrows == int64_t{dd->numvars} + dd->numconstrs) {
    const size_t len = static_cast<size_t>(dd->numvars) + dd->numconstrs + 1;
    std::vector<double> x(len), dj(len);
    dualstat.assign(len, 0);
    const int rc = preuncrushbasis(model, dd, dual, trans, dualstat.data(), x.data(), dj.data());
    if (rc != 0) return rc;
  }
  const double threshold =
      std::min(env->par[P_ZELV_PAR_INFBOUND].d, env->par[P_ZELV_PAR_PREINFBND].d);
  std::vector<int32_t> basis(static_cast<size_t>(std::max(n + m, 1)));
  const bool have = !dualstat.empty();
  // The basis must be translated before the releases below, which free the dual data and transform
  // it is read from; dual, dd and trans must not be used after them.
  if (have) lpdualtobasisstat(dualstat.data(), dd->numvars, basis.data(), d, threshold);
  parsetinternaldbl(env, P_Cutoff, cutoff);
  mdlfree(&model->presolved);
  pretransfree(env, &model->pretrans);
  mdlfreedata(env, &model->altdata);
  mdlfreelpwork(&model->lpwork);
  mdllpinfo *lp = model->lpinfo;
  const double before = lp != nullptr ? lp->itercount : 0.0;
  if (lp != nullptr) lp->carryover = 1;
  int rc = spxsolve(model, method, have ? basis.data() : nullptr, have ? basis.data() + n : nullptr,
                    nullptr, nullptr, nullptr, nullptr, work);
  if (lp != nullptr) lp->carryover = 0;
  // Comes after carryover has been reset, so the flag does not stay set when the solve fails.
  if (rc != 0) return rc;
  // A tolerance the solve ended with above the parameter is written back, so it is kept for later;
  // a smaller one never lowers the parameter.
  if (model->lpwork != nullptr && model->lpwork->markowitztol > env->par[P_MarkowitzTol].d) {
    parsetinternaldbl(env, P_MarkowitzTol, model->lpwork->markowitztol);
  }
  const int extra = lp != nullptr ? static_cast<int>(lp->itercount - before) : 0;
  if (extra > 0) logmsg(env, "\nExtra simplex iterations from dual to original model: %d\n", extra);
  return 0;
}

}  // namespace zelvon
