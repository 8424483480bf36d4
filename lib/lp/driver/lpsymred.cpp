// LP symmetry reduction: the reduced model of given orbits, start vectors into it and its
// solution back to the model.
#include "lp/driver/lpsymred.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "lp/factor/scaling.h"
#include "lp/services/lpsolution.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "presolve/symmetry/presymorbits.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Replaces an LP that has interchangeable columns and rows by a smaller one with a column and a
// row per orbit. lpsymredbuild finds the orbits, and lpsymredinstall stores the reduced model and
// both maps on the model. lpsymredcrushstart carries start vectors down; lpsymredmapback spreads
// the reduced solution and then frees the reduction. Costs are summed over a column orbit while
// one row stands for its whole orbit, so primal values are averaged down and copied back, and
// duals are summed down and divided back.
constexpr double SAMETOL = 1e-9;

// Reductions are made for plain linear models with at least one row and one column; PRESYMMPASSES
// 0 turns them off. Both the search and the installation ask here, as orbits can also be installed
// directly.
bool qualifies(ZLVmodel *model) {
  const mdldata *d = model->data;
  return d->numsos == 0 && d->numgenconstrs == 0 && d->numqnzs == 0 && modelhasqcornl(model) == 0 &&
         d->numpwlobjvars == 0 && d->numvars > 0 && d->numconstrs > 0 &&
         model->env->par[P_ZELV_PAR_PRESYMMPASSES].i != 0;
}

// True when some orbit mixes objective coefficients or right-hand sides that differ by more than
// SAMETOL: 5 and 5.0000000005 count as equal, 5 and 5.1 do not. Bounds and matrix coefficients are
// not compared.
bool nonuniform(const mdldata *d, const int32_t *colmap, int32_t ncol, const int32_t *rowmap,
                int32_t nrow) {
  // One pair of arrays serves columns first and rows after a refill, hence the larger of the two
  // counts. An orbit without members keeps 1e300 and -1e300, whose negative difference does not
  // count as uneven.
  std::vector<double> lo(static_cast<size_t>(std::max(ncol, nrow)), 1e300);
  std::vector<double> hi(lo.size(), -1e300);
  for (int32_t j = 0; j < d->numvars; j++) {
    lo[colmap[j]] = std::min(lo[colmap[j]], d->obj[j]);
    hi[colmap[j]] = std::max(hi[colmap[j]], d->obj[j]);
  }
  for (int32_t c = 0; c < ncol; c++) {
    if (hi[c] - lo[c] > SAMETOL) return true;
  }
  std::fill(lo.begin(), lo.end(), 1e300);
  std::fill(hi.begin(), hi.end(), -1e300);
  for (int32_t i = 0; i < d->numconstrs; i++) {
    lo[rowmap[i]] = std::min(lo[rowmap[i]], d->rhs[i]);
    hi[rowmap[i]] = std::max(hi[rowmap[i]], d->rhs[i]);
  }
  for (int32_t r = 0; r < nrow; r++) {
    if (hi[r] - lo[r] > SAMETOL) return true;
  }
  return false;
}

// The count is the largest orbit number plus one, which relies on numbering from 0 without gaps.
// The map {0, 2, 1, 2} gives 3, and an empty map gives 0.
int32_t countorbits(const int32_t *map, int32_t count) {
  int32_t k = 0;
  for (int32_t t = 0; t < count; t++) k = std::max(k, map[t] + 1);
  return k;
}

}  // namespace

int lpsymredbuild(ZLVmodel *model, workctr *work, int *statusP, int *orbitsP) {
  *statusP = 0;
  *orbitsP = 0;
  // Declining returns 0 with *orbitsP still 0, so the caller simply goes on without a reduction.
  if (!qualifies(model)) return 0;
  const mdldata *d = model->data;
  // The cells are read from the data in the user's scale and orientation.
  if (d->colscale != nullptr || d->negcols == 1) return 0;
  const parslot *par = model->env->par;
  const int p = par[P_ZELV_PAR_PRESYMMPASSES].i;
  presyminput in;
  in.n = d->numvars;
  in.m = d->numconstrs;
  in.colbeg = d->vbeg;
  in.collen = d->vlen;
  in.rowind = d->vind;
  in.val = d->vval;
  in.obj = d->obj;
  in.lb = d->lb;
  in.ub = d->ub;
  in.rhs = d->rhs;
  in.sense = d->sense;
  int mode = 0;
  // A positive setting is the caller's own number of rounds and lifts the work limit. Otherwise
  // the limit grows with the model: 2 million nonzeros give 2e9 + 1e9 = 3e9.
  if (p > 0) {
    in.maxrounds = p;
    in.worklimit = 1e100;
    in.ratio = 1.1;
  } else {
    in.maxrounds = 5000;
    in.worklimit = static_cast<double>(d->numnzs) * 1000.0 + 1e9;
    if (p == -1) {
      in.ratio = 1.1;
      mode = 6;
    } else if (p == -3) {
      in.ratio = par[P_Method].i == 2 ? 1.3 : 1.2;
      mode = 6;
    } else {
      in.ratio = p == -2 ? 1.2 : 1.1;
    }
  }
  in.checkround = mode;
  // Rounded data may merge rows or columns that differ a little: only when a basis step on the
  // model follows the reduced solve.
  in.roundflag = par[P_Symmetry].i != 1 && par[P_ZELV_PAR_INTBASIS].i <= 0 &&
                         par[P_Crossover].i != 0 && par[P_SolutionTarget].i != 1
                     ? 1
                     : 0;
  presymoutput out;
  int state = 0;
  int rc = presymorbits(model->env, in, p, &out, &state, work);
  // Reaching a limit is a status, not an error: it goes out through *statusP and the return value
  // stays 0.
  if (rc == ZLV_TIME_LIMIT || rc == ZLV_INTERRUPTED || rc == ZLV_WORK_LIMIT ||
      rc == ZLV_MEM_LIMIT) {
    *statusP = rc;
    return 0;
  }
  if (rc != 0) return rc;
  if (state == PRESYM_EXACT || state == PRESYM_COARSE || state == PRESYM_APPROX) {
    rc = lpsymredinstall(model, out.ncolcells, out.colcell, out.nrowcells, out.rowcell, work);
    if (rc == 0 && model->symmodel != nullptr) {
      // Must follow the installation, because lpsymredinstall first calls lpsymredfree, which
      // resets symapprox to 0.
      model->symapprox = state == PRESYM_APPROX ? 1 : 0;
      *orbitsP = 1;
    }
  }
  // Can be released at once, since the installation made its own copies of the maps.
  presymfreeoutput(model->env, &out);
  return rc;
}

// Builds the reduced model without attaching it to the given one; on success the caller owns
// *reducedP. The maps must give an orbit in range for each column and row, since they are used as
// indices unchecked.
int lpsymredmodel(ZLVmodel *model, ZLVmodel **reducedP, int32_t nroworbits, const int32_t *rowmap,
                  int32_t ncolorbits, const int32_t *colmap, workctr *work) {
  *reducedP = nullptr;
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  const bool uneven = nonuniform(d, colmap, ncolorbits, rowmap, nroworbits);
  std::vector<int32_t> firstcol(static_cast<size_t>(ncolorbits), -1), size(ncolorbits, 0);
  for (int32_t j = 0; j < n; j++) {
    if (firstcol[colmap[j]] < 0) firstcol[colmap[j]] = j;
    size[colmap[j]]++;
  }
  std::vector<int32_t> firstrow(static_cast<size_t>(nroworbits), -1);
  std::vector<double> rhs(static_cast<size_t>(std::max(nroworbits, 1)), -1e300);
  for (int32_t i = 0; i < m; i++) {
    const int32_t r = rowmap[i];
    if (firstrow[r] < 0) firstrow[r] = i;
    // With uneven data an orbit takes its largest right-hand side, the loosest one for '<' rows:
    // 4, 7 and 5 give 7. Otherwise the first row's value is used.
    rhs[r] = uneven ? std::max(rhs[r], d->rhs[i]) : (firstrow[r] == i ? d->rhs[i] : rhs[r]);
  }
  // The first row of each orbit, summed by column orbit.
  std::vector<std::tuple<int32_t, int32_t, double>> entries;
  for (int32_t j = 0; j < n; j++) {
    for (int64_t t = d->vbeg[j]; t < d->vbeg[j] + d->vlen[j]; t++) {
      const int32_t i = d->vind[t];
      // One row speaks for its orbit; the others would repeat it. Its coefficients are added up
      // over the columns of an orbit, so 1, 1 and 2 in one column orbit become 4.
      if (firstrow[rowmap[i]] != i) continue;
      entries.emplace_back(colmap[j], rowmap[i], d->vval[t]);
    }
  }
  workadd(work, (2.0 * nroworbits + 7.0 * static_cast<double>(entries.size())) * work->rate);
  // Sorting by column orbit and then row orbit brings equal pairs together for the summing and
  // leaves the result in column order, as the start positions below require.
  std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
    return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b)
                                            : std::get<1>(a) < std::get<1>(b);
  });
  std::vector<int64_t> beg(static_cast<size_t>(ncolorbits) + 1, 0);
  std::vector<int32_t> len(static_cast<size_t>(std::max(ncolorbits, 1)), 0), ind;
  std::vector<double> val;
  for (size_t t = 0; t < entries.size();) {
    const auto [c, r, a] = entries[t];
    double sum = a;
    size_t u = t + 1;
    while (u < entries.size() && std::get<0>(entries[u]) == c && std::get<1>(entries[u]) == r) {
      sum += std::get<2>(entries[u++]);
    }
    t = u;
    // Coefficients that cancel, such as 1 and -1, leave no entry; len is counted after this test
    // so that it matches what is stored.
    if (sum == 0) continue;
    ind.push_back(r);
    val.push_back(sum);
    len[c]++;
  }
  // Running sums of the lengths: 2, 0 and 3 give the starts 0, 2, 2 and 5.
  for (int32_t c = 0; c < ncolorbits; c++) beg[c + 1] = beg[c] + len[c];
  workadd(work, (2.0 * static_cast<double>(val.size()) + 2.0 * ncolorbits) * work->rate);
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  std::vector<double> obj(static_cast<size_t>(std::max(ncolorbits, 1))), lb(obj.size()),
      ub(obj.size());
  std::vector<double> lo(obj.size(), 1e300), hi(obj.size(), -1e300), avg(obj.size(), 0.0);
  for (int32_t j = 0; j < n; j++) {
    const int32_t c = colmap[j];
    lo[c] = std::min(lo[c], d->obj[j]);
    hi[c] = std::max(hi[c], d->obj[j]);
    // Dividing term by term gives the mean directly: costs 1, 2 and 6 in an orbit of three add up
    // to 3.
    avg[c] += d->obj[j] / size[c];
  }
  for (int32_t c = 0; c < ncolorbits; c++) {
    const int32_t f = firstcol[c];
    // Bounds come from the first column alone, so the columns of an orbit are expected to share
    // them.
    lb[c] = d->lb[f];
    ub[c] = d->ub[f];
    double cost = d->obj[f];
    if (uneven && size[c] >= 2) {
      const bool lofin = lb[c] > -1e30, upfin = ub[c] < 1e30;
      // Uneven costs need one representative. Costs 1, 2 and 6 give the mean 3 with two finite
      // bounds, 6 with a finite lower bound alone, 1 with a finite upper bound alone, and the
      // first column's cost when free.
      cost = lofin && upfin ? avg[c] : lofin ? hi[c] : upfin ? lo[c] : cost;
    }
    // The orbit column stands for size[c] columns at the same value, so three columns of cost 2
    // give 6. The sign is applied here and to the constant alike, because the model is loaded with
    // its own objsense.
    obj[c] = sense * size[c] * cost;
  }
  std::vector<char> rsense(static_cast<size_t>(std::max(nroworbits, 1)));
  // Equality is kept; other senses are loaded as '<'.
  for (int32_t r = 0; r < nroworbits; r++) rsense[r] = d->sense[firstrow[r]] == '=' ? '=' : '<';
  ZLVmodel *reduced = nullptr;
  int rc = mdlloadcore(env, &reduced, 1, 1, nullptr, ncolorbits, sense * d->objcon, nroworbits,
                       d->objsense, obj.data(), rsense.data(), rhs.data(), beg.data(), len.data(),
                       ind.data(), val.data(), lb.data(), ub.data(), nullptr, 0, nullptr, nullptr,
                       nullptr, nullptr, nullptr, 0, 0);
  if (rc != 0) return rc;
  // The reduced model is its own owner, so a concurrent solve of it in lpdispatch does not work on
  // behalf of another model.
  reduced->ownermodel = reduced;
  logmsg(env, "Symmetry reduction: created model with %d rows, %d columns, and %ld nonzeros\n",
         nroworbits, ncolorbits, static_cast<long>(val.size()));
  *reducedP = reduced;
  return 0;
}

// Success does not promise a reduction: a model that does not qualify returns 0 with symmodel
// null, and any earlier reduction is gone by then. The maps are copied, so the caller keeps its
// own.
int lpsymredinstall(ZLVmodel *model, int32_t ncolorbits, const int32_t *colmap, int32_t nroworbits,
                    const int32_t *rowmap, workctr *work) {
  ZLVenv *env = model->env;
  lpsymredfree(model);
  if (!qualifies(model)) return 0;
  const int32_t n = model->data->numvars, m = model->data->numconstrs;
  ZLVmodel *reduced = nullptr;
  int rc = lpsymredmodel(model, &reduced, nroworbits, rowmap, ncolorbits, colmap, work);
  if (rc != 0) return rc;
  model->symcolmap = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max(n, 1)));
  model->symrowmap = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max(m, 1)));
  if (model->symcolmap == nullptr || model->symrowmap == nullptr) {
    // The reduced model is not attached yet, so lpsymredfree would miss it and it has to be freed
    // separately.
    mdlfree(&reduced);
    lpsymredfree(model);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::copy(colmap, colmap + n, model->symcolmap);
  std::copy(rowmap, rowmap + m, model->symrowmap);
  model->symmodel = reduced;
  // Marks that a reduction was made in this solve, which stops lppresolve from searching again. A
  // state already set is left alone.
  if (model->lpstate == 0) model->lpstate = 1;
  return 0;
}

bool lpsymrednonuniform(const ZLVmodel *model) {
  if (model->symcolmap == nullptr || model->symrowmap == nullptr) return false;
  // Orbits whose columns did not pass the exact check: the reduced LP restricts the model.
  if (model->symapprox != 0) return true;
  const mdldata *d = model->data;
  return nonuniform(d, model->symcolmap, countorbits(model->symcolmap, d->numvars),
                    model->symrowmap, countorbits(model->symrowmap, d->numconstrs));
}

// The model and both maps go together, because the other functions take them as one unit and test
// the pointers for null.
void lpsymredfree(ZLVmodel *model) {
  mdlfree(&model->symmodel);
  envfree(model->env, model->symcolmap);
  envfree(model->env, model->symrowmap);
  model->symcolmap = nullptr;
  model->symrowmap = nullptr;
  model->symapprox = 0;
}

// Having nothing to carry over is a success. A startstate of 2 holds both vectors, 3 the primal
// one and 4 the dual one.
int lpsymredcrushstart(ZLVmodel *model) {
  ZLVmodel *reduced = model->symmodel;
  if (reduced == nullptr || model->symcolmap == nullptr || model->symrowmap == nullptr ||
      lphasstartvecs(model) == 0) {
    return 0;
  }
  logmsg(model->env, "LP warm-start: symmetry aggregate start vectors\n");
  int rc = attrbuildtable(reduced);
  if (rc != 0) return rc;
  const mdlwarmstart *ws = model->warmstart;
  const int32_t n = model->data->numvars, m = model->data->numconstrs;
  const int32_t rn = reduced->data->numvars, rm = reduced->data->numconstrs;
  if (ws->startstate == 2 || ws->startstate == 3) {
    std::vector<double> x(static_cast<size_t>(std::max(rn, 1)), 0.0), count(x.size(), 0.0);
    for (int32_t j = 0; j < n; j++) {
      x[model->symcolmap[j]] += ws->starts[j];
      count[model->symcolmap[j]] += 1;
    }
    // Orbit columns share one value, so the starts are averaged: 1, 2 and 6 become 3.
    for (int32_t c = 0; c < rn; c++) x[c] = count[c] > 0 ? x[c] / count[c] : 0.0;
    rc = ZLVsetdblattrarray(reduced, "PStart", 0, rn, x.data());
    if (rc != 0) return rc;
  }
  if (ws->startstate == 2 || ws->startstate == 4) {
    std::vector<double> y(static_cast<size_t>(std::max(rm, 1)), 0.0);
    // Dual starts lie behind the n column values. They are summed because the orbit's row carries
    // the weight of its members: two rows at 0.5 give 1, which lpsymredmapback would divide into
    // 0.5 each.
    for (int32_t i = 0; i < m; i++) y[model->symrowmap[i]] += ws->starts[n + i];
    rc = ZLVsetdblattrarray(reduced, "DStart", 0, rm, y.data());
    if (rc != 0) return rc;
  }
  // The attribute calls queue their values; the update makes them part of the reduced model before
  // it is solved.
  return mdlupdate(reduced);
}

// The reduced model is needed until the last record has been copied. On success it is freed, so
// callers must not keep a pointer to it; after an error the reduction is still attached.
int lpsymredmapback(ZLVmodel *model, workctr *work) {
  ZLVmodel *reduced = model->symmodel;
  if (reduced == nullptr || model->symcolmap == nullptr || model->symrowmap == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No symmetry-reduced solution");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  const int32_t rn = reduced->data->numvars, rm = reduced->data->numconstrs;
  std::vector<double> csize(static_cast<size_t>(std::max(rn, 1)), 0.0),
      rsize(static_cast<size_t>(std::max(rm, 1)), 0.0);
  for (int32_t j = 0; j < n; j++) csize[model->symcolmap[j]] += 1;
  for (int32_t i = 0; i < m; i++) rsize[model->symrowmap[i]] += 1;
  int rc = 0;
  // A solve may have left its result in the work area alone, so it is first saved as a solution.
  if (reduced->solution == nullptr && reduced->lpwork != nullptr) rc = lpsavesol(reduced);
  const mdlsolution *from = reduced->solution;
  if (rc != 0) return rc;
  if (from == nullptr || from->x == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No symmetry-reduced solution");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  rc = mdlensurelpinfo(model);
  if (rc == 0) rc = lpsolutionreset(model);
  if (rc != 0) return rc;
  mdlsolution *to = model->solution;
  auto array = [env](int32_t count) {
    return static_cast<double *>(
        envcalloc(env, static_cast<size_t>(std::max(count, 1)), sizeof(double)));
  };
  to->x = array(n);
  to->rc = array(n);
  to->slack = array(m);
  to->pi = array(m);
  if (to->x == nullptr || to->rc == nullptr || to->slack == nullptr || to->pi == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Working copies: the polish step may change these values while the reduced solution stays as it
  // was solved.
  std::vector<double> rx(from->x, from->x + rn), rslack(static_cast<size_t>(std::max(rm, 1)), 0.0);
  if (from->slack != nullptr) std::copy(from->slack, from->slack + rm, rslack.begin());
  const parslot *par = env->par;
  const int target = par[P_SolutionTarget].i;
  const mdldata *rd = reduced->data;
  // Polishing is for barrier or PDHG solutions where the reduction saved more than a factor of
  // three. With 30000 rows and 60000 columns the full size is 150000, so a reduced size of 45000
  // qualifies (135000) and 50000 does not.
  const double fullsize = 3.0 * m + n, redsize = 3.0 * rm + rn;
  if (reduced->lpinfo != nullptr && reduced->lpinfo->barstatus == 2 &&
      (from->kind == 2 || from->kind == 6) && target <= 0 && fullsize > 3.0 * redsize &&
      static_cast<double>(rd->numnzs) + redsize < 1e6 && from->pi != nullptr) {
    rc = lpsymredpolish(reduced, rx.data(), rslack.data(), from->pi, work);
    if (rc != 0) return rc;
  }
  for (int32_t j = 0; j < n; j++) {
    const int32_t c = model->symcolmap[j];
    // Members of an orbit get the same primal value, while the reduced cost belongs to the whole
    // orbit and is shared out: 6 over three columns gives 2 each.
    to->x[j] = rx[c];
    to->rc[j] = from->rc != nullptr ? from->rc[c] / csize[c] : 0.0;
  }
  for (int32_t i = 0; i < m; i++) {
    const int32_t r = model->symrowmap[i];
    to->slack[i] = rslack[r];
    // The multiplier of the orbit's row is divided among its rows, which keeps the column sums,
    // and with them the reduced costs, consistent.
    to->pi[i] = from->pi != nullptr ? from->pi[r] / rsize[r] : 0.0;
  }
  const int sparse = par[P_ZELV_PAR_SYMMSPARSE].i;
  // The automatic choice looks for very few column orbits in a large model. With 5000 columns it
  // needs 3 to 50 orbits, 10000 to 50000 rows and at least 50000 nonzeros.
  const bool autosparse = par[P_ZELV_PAR_INTBASIS].i <= 0 && rn >= 3 && 100.0 * rn <= n &&
                          0.1 * m <= n && m >= 10000 && 10.0 * n <= static_cast<double>(d->numnzs);
  if (sparse != 0 && par[P_Crossover].i != 0 && target <= 0 &&
      (sparse == 2 || (sparse == 1 ? rn >= 2 : autosparse))) {
    // On the values in the model data's form, before the turn into the user orientation.
    rc = lpsymredsparsify(model, csize.data(), to->x, work);
    if (rc != 0) return rc;
  }
  // The reduced columns and rows are in the internal orientation of the model's.
  sclflipnegcols(d, to->x, to->slack, to->rc, to->pi);
  to->status = from->status;
  to->objval = from->objval;
  to->primalobj = from->objval;
  to->objbound = from->objbound;
  to->primalinf = from->primalinf;
  to->dualinf = from->dualinf;
  to->itercount = from->itercount;
  to->pdhgitercount = from->pdhgitercount;
  to->kind = from->kind;
  to->isconvex = from->isconvex;
  // Valid from here on, because the sign flip above has put the four vectors into the user's
  // orientation.
  to->userform = 1;
  model->status = reduced->status;
  if (reduced->lpinfo != nullptr && model->lpinfo != nullptr) {
    model->lpinfo->itercount = reduced->lpinfo->itercount;
    model->lpinfo->baritercount = reduced->lpinfo->baritercount;
    model->lpinfo->pdhgitercount = reduced->lpinfo->pdhgitercount;
    model->lpinfo->objval = reduced->lpinfo->objval;
  }
  attrbindcontres(model);
  // Comes last, as from and reduced, read up to this point, belong to what is freed here.
  lpsymredfree(model);
  return 0;
}

}  // namespace zelvon
