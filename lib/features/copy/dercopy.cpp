// The model copy core, its wrappers and the copy of a solution record.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "lp/pwl/pwlobj.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "nonlinear/genconstr/gcstore.h"
#include "remote/serve/serve.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Asks for at least one element, so an empty model still gets a real block and a null result can
// be read as out of memory. Callers therefore need no special case for n = 0.
template <typename T>
T *allocarray(ZLVenv *env, int64_t n) {
  return static_cast<T *>(envmalloc(env, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T)));
}

// Leaves *toP null and returns 0 when there is nothing to copy, so an absent array in the source
// stays absent in the copy. The bytes are copied as they are, which suits plain element types but
// not pointers that need copies of their own.
template <typename T>
int duparray(ZLVenv *env, const T *from, int64_t n, T **toP) {
  *toP = nullptr;
  if (from == nullptr || n <= 0) return 0;
  *toP = allocarray<T>(env, n);
  if (*toP == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(*toP, from, sizeof(T) * static_cast<size_t>(n));
  return 0;
}

int refuse(ZLVmodel *model, const char *what) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Copy of a model with %s not available", what);
  return ZLV_ERROR_NOT_SUPPORTED;
}

// Owns temporary blocks and frees them on every return path of the function that declares it. A
// pointer from get must not be kept beyond that scope or freed by hand, and env must outlive the
// object.
struct scratch {
  ZLVenv *env;
  std::vector<void *> blocks;
  explicit scratch(ZLVenv *e) : env(e) {}
  ~scratch() {
    for (void *p : blocks) envfree(env, p);
  }
  template <typename T>
  T *get(int64_t n) {
    T *p = allocarray<T>(env, n);
    if (p != nullptr) blocks.push_back(p);
    return p;
  }
};

// The piecewise-linear objective: every column's points as the caller gave them. When the source
// counts no non-convex term but the copy's own classification of the same points does (a term
// the source holds in a segment form built elsewhere, or classified at its own tolerance), the
// copy takes over the source's segment form and counts, so that both models hold one problem.
int copypwlobj(ZLVmodel *source, ZLVmodel *copy) {
  // A null ptcount means there are no points to hand over. dercopycore has pwlbuildarrays make
  // them beforehand when the source holds its terms as segments alone, so such a source does not
  // drop out here.
  const mdldata &d = *source->data;
  if (d.ptcount == nullptr) return 0;
  int rc = 0;
  for (int32_t j = 0; rc == 0 && j < d.numvars; ++j) {
    if (d.ptcount[j] <= 0) continue;
    rc = ZLVsetpwlobj(copy, j, d.ptcount[j], d.ptx + d.ptstart[j], d.pty + d.ptstart[j]);
  }
  // The points are only staged until this update. It has to come before the segment arrays and
  // npwlnonconvex of the copy are read, as these are compared with the source's below.
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) return rc;
  mdldata &c = *copy->data;
  if (d.npwlnonconvex != 0 || c.npwlnonconvex == 0 || d.segcount == nullptr ||
      c.segcount == nullptr) {
    return 0;
  }
  ZLVenv *env = copy->env;
  // The per-term arrays have one cell for each column followed by one for each row, so the copies
  // below run over numvars + numconstrs entries, not over the columns alone.
  const int64_t cells = static_cast<int64_t>(d.numvars) + d.numconstrs;
  const int32_t last = d.numvars - 1;
  // The runs of segments lie in column order, so the end of the last column's run is the length of
  // the segment arrays: a start of 5 and a count of 2 there give 7 segments. With no columns the
  // total is 0.
  const int64_t total = last >= 0 ? int64_t{d.segstart[last]} + d.segcount[last] : 0;
  // The copy's own classification may have produced another number of segments, so the three
  // arrays are replaced by ones of the source's length instead of being overwritten in place. On
  // failure the caller frees the whole copy.
  for (double **p : {&c.segslope, &c.segicpt, &c.segend}) {
    envfree(env, *p);
    *p = allocarray<double>(env, total);
    if (*p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (total > 0) {
    std::memcpy(c.segslope, d.segslope, sizeof(double) * static_cast<size_t>(total));
    std::memcpy(c.segicpt, d.segicpt, sizeof(double) * static_cast<size_t>(total));
    std::memcpy(c.segend, d.segend, sizeof(double) * static_cast<size_t>(total));
  }
  std::memcpy(c.segstart, d.segstart, sizeof(int32_t) * static_cast<size_t>(cells));
  std::memcpy(c.segcount, d.segcount, sizeof(int32_t) * static_cast<size_t>(cells));
  std::memcpy(c.segkind, d.segkind, sizeof(int32_t) * static_cast<size_t>(cells));
  c.npwlnonconvex = 0;
  c.npwlcols = d.npwlcols;
  c.numpwlpoints = d.numpwlpoints;
  c.numpwlobjvars = d.numpwlobjvars;
  // objcon includes pwlobjcon, as dercallerform::build relies on when it subtracts one from the
  // other. Both are therefore taken over together with the segments; changing one alone would
  // shift the constant of the objective.
  c.objcon = d.objcon;
  c.pwlobjcon = d.pwlobjcon;
  return 0;
}

int copysos(ZLVmodel *source, ZLVmodel *copy) {
  const mdldata &d = *source->data;
  // sosbeg has numsos + 1 entries, and its last one is the total number of members that the add
  // call needs.
  if (d.numsos <= 0) return 0;
  int rc =
      ZLVaddsos(copy, d.numsos, d.sosbeg[d.numsos], d.sostype, d.sosbeg, d.sosind, d.sosweight);
  return rc != 0 ? rc : ZLVupdatemodel(copy);
}

// The per-element user arrays of a withattrs copy.
int copyattrs(ZLVmodel *source, ZLVmodel *copy) {
  const mdldata &d = *source->data;
  const int n = d.numvars;
  int rc = 0;
  // Both helpers work on the shared rc: after a first failure the remaining calls do nothing, and
  // an array the source does not have is skipped, leaving the copy at its default.
  auto ints = [&](const char *name, const int32_t *a, int count) {
    if (rc == 0 && a != nullptr && count > 0) rc = ZLVsetintattrarray(copy, name, 0, count, a);
  };
  auto dbls = [&](const char *name, const double *a, int count) {
    if (rc == 0 && a != nullptr && count > 0) rc = ZLVsetdblattrarray(copy, name, 0, count, a);
  };
  if (source->numstart > 0 && source->starts != nullptr && n > 0) {
    // The number of starts must be set before the starts are filled. StartNumber then selects the
    // start that the "Start" attribute writes, so it has to change before each array is set.
    rc = ZLVsetintattr(copy, "NumStart", source->numstart);
    for (int32_t k = 0; rc == 0 && k < source->numstart; ++k) {
      copy->env->par[P_StartNumber].i = k;
      dbls("Start", source->starts[k], n);
    }
    // Put back to 0 also after a failure, so that later writes of "Start" on the copy do not land
    // on the last start copied here.
    copy->env->par[P_StartNumber].i = 0;
  }
  ints("BranchPriority", source->branchpriority, n);
  dbls("VarHintVal", source->varhintval, n);
  ints("VarHintPri", source->varhintpri, n);
  ints("Partition", source->partition, n);
  ints("PoolIgnore", source->poolignore, n);
  ints("IISLBForce", source->iislbforce, n);
  ints("IISUBForce", source->iisubforce, n);
  ints("IISConstrForce", source->iisconstrforce, d.numconstrs);
  ints("IISSOSForce", source->iissosforce, d.numsos);
  ints("IISQConstrForce", source->iisqconstrforce, d.numqconstrs);
  ints("IISGenConstrForce", source->iisgenconstrforce, d.numgenconstrs);
  if (rc == 0) rc = ZLVupdatemodel(copy);
  // The kept incumbent is written straight into the copy, after the update, because its length
  // follows the copy's column capacity and not n. With n = 3 and a capacity of 5, entries 3 and 4
  // are filled with 1e101.
  if (rc == 0 && source->prevsol != nullptr && n > 0) {
    const int32_t cap = std::max(copy->data->colcap, n);
    copy->prevsol = allocarray<double>(copy->env, cap);
    if (copy->prevsol == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t j = 0; j < cap; ++j) copy->prevsol[j] = j < n ? source->prevsol[j] : 1e101;
  }
  return rc;
}

int copyqconstrs(ZLVmodel *source, ZLVmodel *copy, bool names) {
  const mdldata &d = *source->data;
  int rc = 0;
  // The linear and the quadratic part have separate begin arrays, each with one entry more than
  // there are constraints; the difference of neighbours is the length of a part. For starts 4 and
  // 7 the constraint owns entries 4 to 6.
  for (int32_t k = 0; rc == 0 && k < d.numqconstrs; ++k) {
    const int32_t l0 = d.qclbeg[k], q0 = d.qcqbeg[k];
    const char *name = names && d.qcname != nullptr ? d.qcname[k] : nullptr;
    rc = ZLVaddqconstr(copy, d.qclbeg[k + 1] - l0, d.qclind + l0, d.qclval + l0,
                       d.qcqbeg[k + 1] - q0, d.qcqrow + q0, d.qcqcol + q0, d.qcqval + q0,
                       d.qcsense[k], d.qcrhs[k], name);
  }
  // A bilinear row is passed on as a quadratic constraint with exactly one product term, hence the
  // count 1 and the addresses of single elements. These rows come after the ordinary quadratic
  // constraints, which keep their positions, so the QCTag array set in copytags still matches them
  // by index.
  for (int32_t b = 0; rc == 0 && b < d.numbilinear; ++b) {
    const int32_t l0 = d.bilinbeg[b];
    const char *name = names && d.bilinname != nullptr ? d.bilinname[b] : nullptr;
    rc = ZLVaddqconstr(copy, d.bilinbeg[b + 1] - l0, d.bilinind + l0, d.bilinval + l0, 1,
                       &d.bilinleft[b], &d.bilinright[b], &d.bilincoef[b], d.bilinsense[b],
                       d.bilinrhs[b], name);
  }
  if (rc == 0 && (d.numqconstrs > 0 || d.numbilinear > 0)) rc = ZLVupdatemodel(copy);
  return rc;
}

int copytags(ZLVmodel *source, ZLVmodel *copy) {
  const mdldata &d = *source->data;
  int rc = 0;
  bool any = false;
  // Skips an absent array and notes whether something was staged, so that a model without tags
  // costs no update. The rows and columns are already in the copy at this point, which the range 0
  // to count relies on.
  auto tags = [&](const char *name, char **t, int count) {
    if (rc != 0 || t == nullptr || count <= 0) return;
    rc = ZLVsetstrattrarray(copy, name, 0, count, t);
    any = true;
  };
  tags("VTag", d.vtag, d.numvars);
  tags("CTag", d.ctag, d.numconstrs);
  tags("QCTag", d.qctag, d.numqconstrs);
  return rc == 0 && any ? ZLVupdatemodel(copy) : rc;
}

int copycones(ZLVmodel *source, ZLVmodel *copy) {
  const mdldata &d = *source->data;
  int rc = 0;
  for (int32_t k = 0; rc == 0 && k < d.numcones; ++k) {
    rc = ZLVaddcone(copy, d.conebeg[k + 1] - d.conebeg[k], d.coneind + d.conebeg[k]);
  }
  return rc == 0 && d.numcones > 0 ? ZLVupdatemodel(copy) : rc;
}

int copygenconstrs(ZLVmodel *source, ZLVmodel *copy, bool names) {
  const mdldata &d = *source->data;
  // Without names the copy's constraints get default names, as the current names are switched
  // off around the copy.
  if (!names) gcnamesoff(source);
  int rc = gccopyto(copy, d.numgenconstrs, d.genconstrs);
  // Restored before rc is looked at, so a failed copy leaves the source with its names as well.
  if (!names) gcnamesrestore(source);
  return rc == 0 && d.numgenconstrs > 0 ? ZLVupdatemodel(copy) : rc;
}

// The nonlinear rows, as general constraints where they are equations of a general-constraint
// kind and as rows otherwise; without names the copy's ones get none.
int copynlrows(ZLVmodel *source, ZLVmodel *copy, bool names) {
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(source, &count);
  if (count == 0) return 0;
  if (!names) nlrowhidenames(source);
  int rc = nlrowcopytogc(copy, count, rows);
  if (!names) nlrowrestorenames(source);
  return rc == 0 ? ZLVupdatemodel(copy) : rc;
}

// The nonlinear constraints through the same checks as the exported adder, and the nonlinear
// objective term when the copy keeps the objective.
int copynlstore(ZLVmodel *source, ZLVmodel *copy, bool names, bool obj) {
  // The nonlinear constraints are copied whatever the objective flags say. The caller clears obj
  // both for a copy without an objective and for one without piecewise-linear and nonlinear
  // objective parts.
  const nlstore *store = source->data->nl;
  if (store == nullptr) return 0;
  int rc = nlcopyconstrs(copy, store, names ? 1 : 0);
  if (rc == 0 && obj && nlhasobj(source) != 0) {
    int32_t nnodes = 0;
    int32_t *opcode = nullptr;
    int32_t *parent = nullptr;
    double *data = nullptr;
    nlstoreobjget(store, &nnodes, &opcode, &data, &parent);
    rc = ZLVsetnlobj(copy, nnodes, opcode, data, parent);
  }
  return rc == 0 ? ZLVupdatemodel(copy) : rc;
}

int copyobjectives(ZLVmodel *source, ZLVmodel *copy, bool names) {
  mdldata &d = *source->data;
  ZLVenv *cenv = copy->env;
  const int32_t n = d.numvars;
  // NumObj comes first, since the ObjN attributes below address an objective by the ObjNumber
  // parameter and that objective has to exist. A failure here skips the loop but still passes
  // through the release of the buffer.
  int rc = ZLVsetintattr(copy, "NumObj", d.numobj);
  double *dense = allocarray<double>(cenv, n);
  if (dense == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int64_t staged = 0;
  for (int32_t j = 0; rc == 0 && j < d.numobj; ++j) {
    // The table holds only the coefficients that differ from its default: the rest of the dense
    // row must hold the default, not what the buffer held before.
    dfltabfilldefault(d.objn, dense, 0, n);
    rc = dfltabrowtodense(cenv, d.objn, j, dense);
    cenv->par[P_ObjNumber].i = j;
    if (rc == 0 && n > 0) rc = ZLVsetdblattrarray(copy, "ObjN", 0, n, dense);
    if (rc == 0) rc = ZLVsetdblattr(copy, "ObjNCon", d.objncon[j]);
    if (rc == 0 && names && d.objnname != nullptr && d.objnname[j] != nullptr) {
      rc = ZLVsetstrattr(copy, "ObjNName", d.objnname[j]);
    }
    if (rc == 0) rc = ZLVsetintattr(copy, "ObjNPriority", d.objnpriority[j]);
    if (rc == 0) rc = ZLVsetdblattr(copy, "ObjNWeight", d.objnweight[j]);
    if (rc == 0) rc = ZLVsetdblattr(copy, "ObjNAbsTol", d.objnabstol[j]);
    if (rc == 0) rc = ZLVsetdblattr(copy, "ObjNRelTol", d.objnreltol[j]);
    staged += n;
    // Limits how much staged data piles up with many objectives on a wide model. With 300000
    // columns the count reaches 1200000 after the fourth objective, so an update is made there and
    // counting restarts at 0.
    if (rc == 0 && staged > 1000000) {
      rc = ZLVupdatemodel(copy);
      staged = 0;
    }
  }
  envfree(cenv, dense);
  cenv->par[P_ObjNumber].i = 0;
  return rc != 0 ? rc : ZLVupdatemodel(copy);
}

int copyscenarios(ZLVmodel *source, ZLVmodel *copy) {
  mdldata &d = *source->data;
  int rc = ZLVsetintattr(copy, "NumScenarios", d.numscenarios);
  for (int32_t k = 0; rc == 0 && k < d.numscenarios; ++k) {
    rc = dercopyscenario(copy->env, &d, copy, k);
  }
  // dercopyscenario leaves ScenarioNumber at the scenario it staged, so the parameter is reset
  // here, after a failure too.
  copy->env->par[P_ScenarioNumber].i = 0;
  return rc != 0 ? rc : ZLVupdatemodel(copy);
}

}  // namespace

// The arrays belong to this object. dercopycore passes them to the loader and reads them while the
// object lives; a pointer to one of them must not be stored in the copy.
dercallerform::~dercallerform() {
  for (double *p : {obj, lb, ub, rhs, val, qval}) envfree(env, p);
}

int dercallerform::build(const mdldata &d, double inf) {
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  int64_t nnzend = 0;
  // Columns need not lie back to back, so the length is the largest column end and not the sum of
  // the lengths. Starts 0 and 10 with lengths 3 and 2 need 12 entries, not 5. Entries of val in
  // the gaps stay unset, and nothing may read them.
  for (int32_t j = 0; j < n; ++j) nnzend = std::max(nnzend, d.vbeg[j] + d.vlen[j]);
  obj = allocarray<double>(env, n);
  lb = allocarray<double>(env, n);
  ub = allocarray<double>(env, n);
  rhs = allocarray<double>(env, m);
  val = allocarray<double>(env, nnzend);
  qval = allocarray<double>(env, d.numqnzs);
  if (obj == nullptr || lb == nullptr || ub == nullptr || rhs == nullptr || val == nullptr ||
      qval == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Scaling counts as present when both arrays exist; otherwise each factor, objscale included, is
  // taken as 1.
  const bool scaled = d.colscale != nullptr && d.rowscale != nullptr;
  const double objscale = scaled ? d.objscale : 1.0;
  const double sense = d.objsense < 0 ? -1.0 : 1.0;
  auto colf = [&](int32_t j) { return scaled ? d.colscale[j] : 1.0; };
  auto rowf = [&](int32_t i) { return scaled ? d.rowscale[i] : 1.0; };
  // Two sign changes are undone besides the scaling: a negated column flips its costs, bounds and
  // matrix values, and a '>' row stored negated (greaterrows equal to 1) flips its values and
  // right-hand side. An entry in both gets its sign back twice and so keeps it.
  auto colsign = [&](int32_t j) { return mdlcolnegated(&d, j) ? -1.0 : 1.0; };
  auto rowsign = [&](int32_t i) { return d.greaterrows == 1 && d.sense[i] == '>' ? -1.0 : 1.0; };
  // Infinite bounds pass through untouched. With inf = 1e100 and a factor of 0.5, a product would
  // give 5e99, which would then count as a finite bound.
  auto unscalebound = [inf](double v, double c) { return v > -inf && v < inf ? v * c : v; };
  for (int32_t j = 0; j < n; ++j) {
    const double c = colf(j);
    const double g = colsign(j);
    // Stored costs are divided by the column factor and objscale, then given the caller's sense. A
    // stored 24 with factors 4 and 2 becomes 3, or -3 for a maximisation.
    obj[j] = sense * g * (d.obj[j] / (c * objscale));
    const double l = unscalebound(d.lb[j], c);
    const double u = unscalebound(d.ub[j], c);
    // Negating a column also swaps the ends of its interval: stored bounds [2, 5] are the caller's
    // [-5, -2].
    lb[j] = g < 0 ? -u : l;
    ub[j] = g < 0 ? -l : u;
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      const int32_t i = d.vind[p];
      // Bounds are multiplied by the column factor while matrix values are divided by it, so each
      // product of value and variable fits the unscaled row. A stored 8 with row factor 2 and
      // column factor 4 becomes 1, and a stored bound of 3 on that column becomes 12.
      val[p] = rowsign(i) * g * (d.vval[p] / (rowf(i) * c));
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const double r = d.rhs[i] > -inf && d.rhs[i] < inf ? d.rhs[i] / rowf(i) : d.rhs[i];
    rhs[i] = rowsign(i) * r;
  }
  for (int32_t k = 0; k < d.numqnzs; ++k) {
    const int32_t a = d.qrow[k];
    const int32_t b = d.qcol[k];
    // A product of two columns takes the factor and the sign of each, so two negated columns
    // cancel out. The doubling of the coefficients is left as stored.
    qval[k] = sense * colsign(a) * colsign(b) * (d.qval[k] / (colf(a) * objscale * colf(b)));
  }
  // The piecewise-linear share is taken out because copypwlobj brings it back with the terms, and
  // a copy without those terms must not keep it. For a maximisation with objcon 10 and pwlobjcon 4
  // the result is -6.
  objcon = sense * (d.objcon - d.pwlobjcon);
  return 0;
}

// Works directly on the stored data and stages nothing. Since 0 stays 0 under any scaling factor,
// the hull can be formed on scaled bounds. The types must be read before they are overwritten, as
// the hull depends on them.
void derrelaxtypes(ZLVmodel *model, int semihull) {
  mdldata *d = model->data;
  if (d->vtype == nullptr) return;
  for (int32_t j = 0; j < d->numvars; ++j) {
    if (semihull != 0 && (d->vtype[j] == 'S' || d->vtype[j] == 'N')) {
      // The two tests are independent: [2, 10] becomes [0, 10], [-8, -3] becomes [-8, 0], and an
      // interval around 0 is left alone.
      if (d->lb[j] > -1e-10) d->lb[j] = 0.0;
      if (d->ub[j] < 1e-10) d->ub[j] = 0.0;
    }
    d->vtype[j] = 'C';
  }
  d->numintvars = 0;
  d->numbinvars = 0;
}

// Stages the data without updating the model and leaves ScenarioNumber at k; the caller has to do
// the update and the reset, as copyscenarios does. The values come from the source's tables as
// they are stored.
int dercopyscenario(ZLVenv *env, mdldata *source, ZLVmodel *copy, int k) {
  const int32_t n = source->numvars;
  const int32_t m = source->numconstrs;
  dfltab *tabs[] = {source->scenlb, source->scenub, source->scenobj, source->scenrhs};
  const char *names[] = {"ScenNLB", "ScenNUB", "ScenNObj", "ScenNRHS"};
  const int32_t sizes[] = {n, n, n, m};
  copy->env->par[P_ScenarioNumber].i = k;
  int rc = 0;
  // One buffer serves the three column tables and the row table, hence the larger of the two
  // sizes.
  double *dense = allocarray<double>(env, std::max(n, m));
  if (dense == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int t = 0; t < 4 && rc == 0; ++t) {
    // A table with no row for scenario k holds no changes for it, so the attribute is not set and
    // the copy keeps its default.
    if (tabs[t] == nullptr || sizes[t] <= 0 || k >= tabs[t]->nrows) continue;
    dfltabfilldefault(tabs[t], dense, 0, sizes[t]);
    rc = dfltabrowtodense(env, tabs[t], k, dense);
    if (rc == 0) rc = ZLVsetdblattrarray(copy, names[t], 0, sizes[t], dense);
  }
  envfree(env, dense);
  if (rc == 0 && source->scenname != nullptr && source->scenname[k] != nullptr) {
    rc = ZLVsetstrattr(copy, "ScenNName", source->scenname[k]);
  }
  return rc;
}

// A model that lives on a server is copied from its data downloaded into the target
// environment. A copy with other than the full flags is then made of the download, when the
// download is a local model (on a connected target it is a server's model again).
static int downloadcopy(ZLVmodel *source, ZLVenv *env, ZLVmodel **out, const dercopyflags &f) {
  ZLVmodel *local = nullptr;
  int rc = rmtdownloadmodel(source, env, &local, 0);
  if (rc != 0) return rc;
  // exposerows and withnames do not count here: the download is handed over directly whenever no
  // flag asks for content to be left out or added.
  const bool full = f.relax == 0 && f.noobj == 0 && f.withattrs == 0 && f.nopwlobj == 0 &&
                    f.nomultiobj == 0 && f.noscenarios == 0;
  if (full) {
    *out = local;
    return 0;
  }
  // Without this test dercopycore would see a remote model again and come back here to download it
  // once more. The message goes to the source, as the download has just been freed.
  if (local->remotenum > 0) {
    mdlfree(&local);
    return refuse(source, "a remote server");
  }
  // The second copy shares no ownership with the download, which is therefore freed whether or not
  // that copy succeeded.
  rc = dercopycore(local, env, out, f);
  mdlfree(&local);
  return rc;
}

// Loads the linear and quadratic core in one call, then adds the remaining parts in steps that
// each run only while rc is 0. The copy is handed out at the very end, so a failure in between
// frees it and *out stays null.
int dercopycore(ZLVmodel *source, ZLVenv *env, ZLVmodel **out, const dercopyflags &f) {
  *out = nullptr;
  if (source == nullptr || source->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (source->remotenum > 0) return downloadcopy(source, env, out, f);
  int rc = 0;
  ZLVenv *target = env != nullptr ? env : source->env;
  mdldata &d = *source->data;
  const int32_t n = d.numvars;
  // Decided once and used twice: to have the points built before loading and to copy them
  // afterwards.
  const bool pwlobj = f.noobj == 0 && f.nopwlobj == 0 && d.numpwlobjvars > 0;
  // A source that holds its piecewise-linear terms only as segments gets its points first.
  if (pwlobj && d.ptcount == nullptr && (rc = pwlbuildarrays(source)) != 0) {
    modelerrdefault(source, rc);
    return rc;
  }
  dercallerform form(source->env);
  rc = form.build(d, source->env->par[P_ZELV_PAR_INFBOUND].d);
  if (rc != 0) {
    modelerrdefault(source, rc);
    return rc;
  }

  scratch tmp(source->env);
  // The types are passed on only for a source that counts as a MIP; otherwise the loader gets a
  // null array and the copy is continuous.
  const bool withtypes = d.vtype != nullptr && modelismip(source) != 0;
  const char *vtype = withtypes ? d.vtype : nullptr;
  double *lb = form.lb;
  double *ub = form.ub;
  if (f.relax != 0 && d.vtype != nullptr) {
    // The continuous hull of each semi-continuous or semi-integer variable.
    lb = tmp.get<double>(n);
    ub = tmp.get<double>(n);
    if (lb == nullptr || ub == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t j = 0; j < n; ++j) {
      lb[j] = form.lb[j];
      ub[j] = form.ub[j];
      if (d.vtype[j] == 'S' || d.vtype[j] == 'N') {
        if (lb[j] > -1e-10) lb[j] = 0.0;
        if (ub[j] < 1e-10) ub[j] = 0.0;
      }
    }
    vtype = nullptr;
  }
  char *name = nullptr;
  if (f.withnames != 0 && d.modelname != nullptr) {
    const size_t len = std::strlen(d.modelname);
    // Six extra characters hold "_copy" and its terminator, and the copy below takes the
    // terminator along: a name of 3 characters needs 9 bytes.
    name = tmp.get<char>(static_cast<int64_t>(len) + 6);
    if (name == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memcpy(name, d.modelname, len);
    std::memcpy(name + len, "_copy", 6);
  }
  const bool obj = f.noobj == 0;
  const bool names = f.withnames != 0;
  ZLVmodel *copy = nullptr;
  // The column starts, lengths and row indices are the source's own, which works because form.val
  // keeps the same positions. Without an objective the sense becomes 1 and the constant, the costs
  // and the count of quadratic terms are emptied, so the copy minimises zero.
  rc =
      mdlloadcore(target, &copy, 1, 1, name, n, obj ? form.objcon : 0.0, d.numconstrs,
                  obj ? d.objsense : 1, obj ? form.obj : nullptr, d.sense, form.rhs, d.vbeg, d.vlen,
                  d.vind, form.val, lb, ub, vtype, obj ? d.numqnzs : 0, d.qrow, d.qcol, form.qval,
                  names ? d.varname : nullptr, names ? d.constrname : nullptr, names ? 1 : 0, 0);
  if (rc != 0) {
    modelerrdefault(source, rc);
    return rc;
  }
  // A copy is no part of the running solve: its callers give it the callbacks it needs.
  envunlinkrun(copy->env);
  copy->data->objbndscache = obj ? d.objbndscache : 1;
  if (rc == 0 && f.relax == 0) rc = copysos(source, copy);
  if (rc == 0 && f.relax == 0 && source->lazy != nullptr && d.numconstrs > 0) {
    rc = ZLVsetintattrarray(copy, "Lazy", 0, d.numconstrs, source->lazy);
    if (rc == 0) rc = ZLVupdatemodel(copy);
  }
  if (rc == 0 && f.withattrs != 0) rc = copyattrs(source, copy);
  // Quadratic constraints, tags and cones go into a relaxed copy too; of the later steps, those
  // guarded by relax leave out general constraints, nonlinear rows and terms, further objectives
  // and scenarios.
  if (rc == 0) rc = copyqconstrs(source, copy, names);
  if (rc == 0) rc = copytags(source, copy);
  if (rc == 0) rc = copycones(source, copy);
  if (rc == 0 && f.relax == 0) rc = copygenconstrs(source, copy, names);
  if (rc == 0 && f.relax == 0) rc = copynlrows(source, copy, names);
  if (rc == 0 && f.relax == 0) rc = copynlstore(source, copy, names, obj && f.nopwlobj == 0);
  if (rc == 0 && pwlobj) rc = copypwlobj(source, copy);
  if (rc == 0 && obj && f.relax == 0 && f.nomultiobj == 0 && d.numobj > 0)
    rc = copyobjectives(source, copy, names);
  if (rc == 0 && f.relax == 0 && f.noscenarios == 0 && d.numscenarios > 0)
    rc = copyscenarios(source, copy);
  if (rc == 0 && f.relax == 0) copy->data->numscenarios2 = d.numscenarios2;
  // Reported on the source because the copy is about to be freed and the caller holds no other
  // model to ask for the message.
  modelerrdefault(source, rc);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

int dercopy(ZLVmodel *source, ZLVenv *env, ZLVmodel **out) {
  dercopyflags f;
  f.withnames = 1;
  return dercopycore(source, env, out, f);
}

int dercopynonames(ZLVmodel *source, ZLVenv *env, ZLVmodel **out) {
  return dercopycore(source, env, out, dercopyflags{});
}

int dercopyexpose(ZLVmodel *source, ZLVmodel **out) {
  dercopyflags f;
  f.exposerows = 1;
  f.withnames = 1;
  return dercopycore(source, nullptr, out, f);
}

int dercopywithattrs(ZLVmodel *source, ZLVmodel **out) {
  dercopyflags f;
  f.withattrs = 1;
  f.withnames = 1;
  return dercopycore(source, nullptr, out, f);
}

int dercopyrelaxnoobj(ZLVmodel *source, ZLVmodel **out) {
  dercopyflags f;
  f.relax = 1;
  f.noobj = 1;
  f.withnames = 1;
  return dercopycore(source, nullptr, out, f);
}

namespace {

// The copy is already made when this runs, as the call to dercopycore is an argument. *out is null
// after a failure, so rc has to be tested before the parameter is written.
int withfuncnonlinear(ZLVmodel *source, ZLVmodel **out, int rc) {
  if (rc == 0) (*out)->env->par[P_FuncNonlinear].i = source->env->par[P_FuncNonlinear].i;
  return rc;
}

}  // namespace

int dercopyrelax(ZLVmodel *source, ZLVmodel **out) {
  dercopyflags f;
  f.relax = 1;
  f.withnames = 1;
  return withfuncnonlinear(source, out, dercopycore(source, nullptr, out, f));
}

int dercopynopwlobj(ZLVmodel *source, ZLVmodel **out) {
  dercopyflags f;
  f.nopwlobj = 1;
  f.withnames = 1;
  return withfuncnonlinear(source, out, dercopycore(source, nullptr, out, f));
}

int dercopynoobj(ZLVmodel *source, ZLVmodel **out) {
  dercopyflags f;
  f.noobj = 1;
  f.withnames = 1;
  return withfuncnonlinear(source, out, dercopycore(source, nullptr, out, f));
}

namespace {

int copywarmstart(ZLVenv *env, const mdlwarmstart *from, int32_t size, mdlwarmstart **toP) {
  *toP = nullptr;
  if (from == nullptr) return 0;
  auto *ws = static_cast<mdlwarmstart *>(envcalloc(env, 1, sizeof(mdlwarmstart)));
  if (ws == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *ws = *from;
  // The assignment above also took over the source's pointers. They are cleared before the first
  // allocation, so that the cleanup below frees the copy's arrays and not the source's. keptnorms
  // stays null: it is not carried over.
  ws->basis = nullptr;
  ws->starts = nullptr;
  ws->norms = nullptr;
  ws->keptnorms = nullptr;
  int rc = duparray(env, from->basis, size, &ws->basis);
  if (rc == 0) rc = duparray(env, from->starts, size, &ws->starts);
  if (rc == 0) rc = duparray(env, from->norms, size, &ws->norms);
  if (rc != 0) {
    envfree(env, ws->basis);
    envfree(env, ws->starts);
    envfree(env, ws->norms);
    envfree(env, ws);
    return rc;
  }
  *toP = ws;
  return 0;
}

}  // namespace

int dercopysolution(ZLVenv *env, const mdlsolution *from, int32_t n, int32_t m, mdlsolution **toP) {
  *toP = nullptr;
  if (from == nullptr) return 0;
  auto *sol = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
  if (sol == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *sol = *from;
  // Cleared for the same reason as in copywarmstart. The slacks of quadratic and nonlinear
  // constraints and extra are not copied, and numnl goes to 0 to agree with the null nlslack.
  sol->x = sol->slack = sol->pi = sol->rc = nullptr;
  sol->qcslack = sol->nlslack = sol->extra = nullptr;
  sol->numnl = 0;
  int rc = duparray(env, from->x, n, &sol->x);
  if (rc == 0) rc = duparray(env, from->slack, m, &sol->slack);
  if (rc == 0) rc = duparray(env, from->pi, m, &sol->pi);
  if (rc == 0) rc = duparray(env, from->rc, n, &sol->rc);
  if (rc != 0) {
    mdlclearsolution(env, sol);
    envfree(env, sol);
    return rc;
  }
  *toP = sol;
  return 0;
}

int dercopywithstart(ZLVmodel *model, ZLVenv *env, ZLVmodel **copyP) {
  *copyP = nullptr;
  ZLVmodel *copy = nullptr;
  int rc = dercopy(model, env, &copy);
  if (rc != 0) return rc;
  const mdldata &d = *model->data;
  copy->data->state = d.state;
  copy->status = model->status;
  ZLVenv *cenv = copy->env;
  // The stored size can be negative, and its absolute value is the length of the arrays: -12 means
  // 12 entries in each. The signed value itself reaches the copy with the record.
  const int32_t size = model->warmstart != nullptr ? std::abs(model->warmstart->size) : 0;
  // Allocated from the copy's environment, since the records become part of the copy, and stored
  // in it at once so that they belong to it when a later step fails and the copy is freed.
  rc = copywarmstart(cenv, model->warmstart, size, &copy->warmstart);
  if (rc == 0) {
    rc = dercopysolution(cenv, model->solution, d.numvars, d.numconstrs, &copy->solution);
  }
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  *copyP = copy;
  return 0;
}

}  // namespace zelvon
