// Handlers of the model-level attributes: model class, fingerprint, the coefficient statistics,
// and the attributes of multi-objective and multi-scenario models, which select one objective,
// optimization pass or scenario through ObjNumber, ObjPassNumber and ScenarioNumber. Getters
// read the applied model data; setters stage their values for the next model update.
#include "env/attrs/attrstats.h"

#include <cmath>
#include <cstring>

#include "env/attrs/attrhandlers.h"
#include "env/attrs/attrutil.h"
#include "env/params/params.h"
#include "features/multiobj/multiobj.h"
#include "lp/driver/lpmodeldata.h"
#include "model/store/mdlrec.h"
#include "model/update/pending.h"
#include "model/stats/stats.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

constexpr const char *NOTMULTIOBJ = "It isn't a multi-objective model";
constexpr const char *OBJNUMBERTOOLARGE =
    "Value of parameter ObjNumber is larger than the number of objectives";
constexpr const char *NOTMULTISCEN = "It isn't a multi-scenario model";
constexpr const char *SCENNUMBERTOOLARGE =
    "Value of parameter ScenarioNumber is larger than the number of scenarios";

// Records the message on the model and returns the same code, so a caller can report and return in
// one statement. The text goes through a %s format, so a percent sign in a message is harmless.
int fail(ZLVmodel *model, int code, const char *message) {
  setmodelerror(model, code, 1, "%s", message);
  return code;
}

// Reads the integer member of the parameter value, so it suits only integer parameters. The value
// comes from the model's own environment at the time of the call: changing ObjNumber between two
// calls changes which objective they address.
int32_t param(ZLVmodel *model, parid id) { return model->env->par[id].i; }

bool ignorenames(ZLVmodel *model) { return param(model, P_IgnoreNames) != 0; }

// Counts the applied objectives only; changes waiting in the pending record are not seen. A model
// without data counts 0, which makes the range checks below fail instead of dereferencing null.
int32_t numobj(const ZLVmodel *model) { return model->data != nullptr ? model->data->numobj : 0; }

bool ismultiobj(ZLVmodel *model) { return model->data != nullptr && mobjismulti(model) != 0; }

// Getters of the ObjN family: objective ObjNumber must exist in the model data.
int checkobjget(ZLVmodel *model) {
  // ObjNumber counts from 0: with 3 objectives, 2 passes and 3 fails with the too large message. A
  // count of 0 gets the other message, since no ObjNumber could be valid then. Passing with an
  // ObjNumber of 0 or more also proves that the model data exists, which the getters rely on.
  const int32_t count = numobj(model);
  if (param(model, P_ObjNumber) < count) return 0;
  return fail(model, ZLV_ERROR_VALUE_OUT_OF_RANGE, count > 0 ? OBJNUMBERTOOLARGE : NOTMULTIOBJ);
}

// Setters of the ObjN family: objective ObjNumber must exist in the staged data when some is
// staged, else in the model data.
int checkobjset(ZLVmodel *model) {
  // Staged changes count here but not in checkobjget. If NumObj is raised from 2 to 4, objective 3
  // can be filled in before the update, while reading it still fails until the update has applied
  // it.
  const mdlpending *pend = model->pending;
  const int32_t count =
      pend != nullptr && pend->multiobj != nullptr ? pend->multiobj->numobj : numobj(model);
  if (param(model, P_ObjNumber) < count) return 0;
  return fail(model, ZLV_ERROR_VALUE_OUT_OF_RANGE, OBJNUMBERTOOLARGE);
}

int32_t numscenarios(const ZLVmodel *model) {
  return model->data != nullptr ? model->data->numscenarios : 0;
}

// Chooses the message by the count that failed the check: 0 means there are no scenarios at all,
// anything else that ScenarioNumber is beyond the last one.
int scenfail(ZLVmodel *model, int32_t count) {
  return fail(model, ZLV_ERROR_VALUE_OUT_OF_RANGE, count > 0 ? SCENNUMBERTOOLARGE : NOTMULTISCEN);
}

int checkscenget(ZLVmodel *model) {
  const int32_t count = numscenarios(model);
  return param(model, P_ScenarioNumber) < count ? 0 : scenfail(model, count);
}

int checkscenset(ZLVmodel *model) {
  // As for objectives, a staged scenario count replaces the applied one, so scenarios just added
  // can be given values before the update.
  const mdlpending *pend = model->pending;
  const int32_t count = pend != nullptr && pend->scenarios != nullptr
                            ? pend->scenarios->numscenarios
                            : numscenarios(model);
  return param(model, P_ScenarioNumber) < count ? 0 : scenfail(model, count);
}

// A per-objective value of objective ObjNumber from one of the model data's arrays.
template <typename T>
int getobjvalue(ZLVmodel *model, T *mdldata::*array, T dflt, void *values) {
  // The check must come first, because it ensures that the model data exists and that the index
  // lies within the objective count. A null array means the property was not stored for any
  // objective, and the default given by the caller is reported.
  int rc = checkobjget(model);
  if (rc != 0) return rc;
  const T *a = model->data->*array;
  attrputscalar<T>(values, a != nullptr ? a[param(model, P_ObjNumber)] : dflt);
  return 0;
}

// The pass of objective obj from the MIP result record, -1 when the record holds none.
int32_t passofobjective(const mdlmipinfo *mip, int32_t obj) {
  const auto *objpass = static_cast<const int32_t *>(mip->runarrays[MIPRUN_OBJPASS]);
  // The record has its own objective count, numpassobjs, which need not equal the model's present
  // count, so the index is tested against the record before the array is read.
  if (objpass == nullptr || obj >= mip->numpassobjs || mip->numpasses < 1) return -1;
  return objpass[obj];
}

// The value of the selected optimization pass from one per-pass array of the MIP result record.
template <typename T>
int getpassvalue(ZLVmodel *model, int32_t which, void *values) {
  const mdlmipinfo *mip = model->mipinfo;
  const int32_t passnumber = param(model, P_ObjPassNumber);
  const int32_t obj = param(model, P_ObjNumber);
  int32_t pass = passnumber;
  // ObjPassNumber -1 means the pass is found through ObjNumber; any other value is used as the
  // pass number itself. Without a MIP record the result stays -1, which fails the range test
  // further down.
  if (pass == -1) pass = mip != nullptr ? passofobjective(mip, obj) : -1;
  if (!ismultiobj(model)) return fail(model, ZLV_ERROR_DATA_NOT_AVAILABLE, NOTMULTIOBJ);
  // The arrays are stored untyped, so T has to be the element type of the array that which
  // selects. A missing array is treated like a pass that was not processed.
  if (mip != nullptr && pass >= 0 && pass < mip->numpasses && mip->runarrays[which] != nullptr) {
    attrputscalar<T>(values, static_cast<const T *>(mip->runarrays[which])[pass]);
    return 0;
  }
  // The message names the parameter that was at fault. With 2 passes stored, ObjPassNumber 2
  // reports the pass; with ObjPassNumber -1 and ObjNumber 5 against 3 recorded objectives it
  // reports ObjNumber as too large.
  const char *message = "Requested objective function was not processed";
  if (passnumber >= 0) {
    message = "Requested optimization pass was not processed";
  } else if (mip != nullptr && obj >= mip->numpassobjs) {
    message = OBJNUMBERTOOLARGE;
  }
  return fail(model, ZLV_ERROR_DATA_NOT_AVAILABLE, message);
}

// Largest and smallest absolute value of one coefficient class; a class with no counted value
// reads 0 and 0.
struct coefrange {
  double max = 0.0;
  // Starting at infinity lets the first value counted become the minimum without a separate flag.
  double min = ZLV_INFINITY;
  void add(double v) {
    v = std::fabs(v);
    if (v > max) max = v;
    if (v < min) min = v;
  }
  // Used where zeros merely mean absent, as in the objective; with add, a single zero would pull
  // the minimum down to 0.
  void addnonzero(double v) {
    if (v != 0.0) add(v);
  }
  void put(double *out) const {
    out[0] = max;
    // The values -4 and 0.5 give 4 and 0.5. With nothing counted, max is 0 and min still infinity,
    // so the comparison yields 0 and infinity never leaves this type.
    out[1] = min < max ? min : max;
  }
};

// Calls fn on the explicit entries of every row of a default-valued table.
template <typename Fn>
int foreachentry(ZLVenv *env, dfltab *table, int32_t rows, Fn fn) {
  if (table == nullptr) return 0;
  // Stops at the smaller of the requested and the stored row count. Entries that merely have the
  // default value are not visited, so defaults do not enter the statistics.
  for (int32_t r = 0; r < rows && r < table->nrows; ++r) {
    int32_t count = 0;
    int32_t *ind = nullptr;
    double *val = nullptr;
    int rc = dfltabgetrow(env, table, r, &count, &ind, &val);
    if (rc != 0) return rc;
    for (int32_t k = 0; k < count; ++k) fn(val[k]);
  }
  return 0;
}

// Fills the sixteen statistics in the record's order. Values are taken unscaled: the scale
// factors are powers of two, so dividing them out gives the unscaled values exactly without
// touching the model data.
int fillstats(ZLVmodel *model, double *stats) {
  mdldata *d = model->data;
  ZLVenv *env = model->env;
  // Without column factors the model counts as unscaled and both helpers return 1, even if row
  // factors were present. An objective scale of 0 is likewise read as 1, which avoids dividing by
  // zero.
  const bool scaled = d->colscale != nullptr;
  auto cs = [&](int32_t j) { return scaled ? d->colscale[j] : 1.0; };
  auto rs = [&](int32_t i) { return scaled && d->rowscale != nullptr ? d->rowscale[i] : 1.0; };
  const double objscale = d->objscale != 0.0 ? d->objscale : 1.0;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;

  coefrange obj, qobj, bound, rhs, matrix, qc, qcl, qcrhs;
  // With fewer than two objectives the coefficients come from the model's own objective; otherwise
  // they come from the table of objectives, so all of them share one maximum and minimum. Scenario
  // objectives are added to the same class in either case.
  if (d->numobj < 2) {
    for (int32_t j = 0; j < n; ++j) obj.addnonzero(d->obj[j] / (cs(j) * objscale));
  } else {
    int rc = foreachentry(env, d->objn, d->numobj, [&](double v) { obj.addnonzero(v); });
    if (rc != 0) return rc;
  }
  int rc = foreachentry(env, d->scenobj, d->numscenarios, [&](double v) { obj.addnonzero(v); });
  if (rc != 0) return rc;
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    // The stored quadratic value is halved as well as unscaled. A stored 8 with column factors 2
    // and 1 and an objective scale of 1 counts as 8 / (2 * 2 * 1 * 1) = 2.
    qobj.addnonzero(d->qval[k] / (2 * cs(d->qrow[k]) * cs(d->qcol[k]) * objscale));
  }

  // One buffer serves the right-hand sides and both bound vectors in turn, so it takes the larger
  // of the two dimensions. The extra 8 bytes keep the request above zero for a model with neither
  // variables nor constraints.
  auto *work = static_cast<double *>(envmalloc(env, sizeof(double) * (n > m ? n : m) + 8));
  if (work == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  lpgetrhs(model, 0, -1, nullptr, work);
  for (int32_t i = 0; i < m; ++i) rhs.addnonzero(work[i]);
  auto addbound = [&](double b) {
    // Bounds of magnitude 1e30 or more are left out, as are zeros. For the bounds 0, 10 and 1e30
    // only the 10 is counted, so both the maximum and the minimum are 10.
    if (b != 0.0 && std::fabs(b) < 1e30) bound.add(b);
  };
  lpgetub(model, 0, -1, nullptr, work);
  for (int32_t j = 0; j < n; ++j) addbound(work[j]);
  lpgetlb(model, 0, -1, nullptr, work);
  for (int32_t j = 0; j < n; ++j) addbound(work[j]);
  // Freed before the scenario tables are read, so the error return that follows them has nothing
  // to release.
  envfree(env, work);
  rc = foreachentry(env, d->scenrhs, d->numscenarios, [&](double v) { rhs.addnonzero(v); });
  if (rc == 0) {
    rc = foreachentry(env, d->scenlb, d->numscenarios, [&](double v) { bound.addnonzero(v); });
  }
  if (rc == 0) {
    rc = foreachentry(env, d->scenub, d->numscenarios, [&](double v) { bound.addnonzero(v); });
  }
  if (rc != 0) return rc;

  for (int32_t j = 0; j < n; ++j) {
    // Columns are walked by start and length, because a column need not end where the next one
    // begins.
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      // The column and row factors are both divided out: a stored 12 with factors 2 and 0.5 counts
      // as 12. Stored zeros are counted here, so an explicit zero coefficient makes the minimum 0.
      matrix.add(d->vval[k] / (cs(j) * rs(d->vind[k])));
    }
  }
  if (d->numqconstrs > 0) {
    // The start array has one entry more than there are constraints, and the last one is the total
    // number of entries, so a single loop covers all constraints. The arrays are touched only when
    // quadratic constraints exist.
    for (int32_t k = 0; k < d->qcqbeg[d->numqconstrs]; ++k) qc.add(d->qcqval[k]);
    for (int32_t k = 0; k < d->qclbeg[d->numqconstrs]; ++k) qcl.add(d->qclval[k]);
    for (int32_t q = 0; q < d->numqconstrs; ++q) qcrhs.addnonzero(d->qcrhs[q]);
  }

  // Each put writes two cells, the maximum at the named position and the minimum right after it,
  // so the record must keep these pairs adjacent. Nothing is written before this point, which
  // means an earlier error leaves the output untouched.
  obj.put(stats + STAT_MAXOBJCOEFF);
  qobj.put(stats + STAT_MAXQOBJCOEFF);
  bound.put(stats + STAT_MAXBOUND);
  rhs.put(stats + STAT_MAXRHS);
  matrix.put(stats + STAT_MAXCOEFF);
  qc.put(stats + STAT_MAXQCCOEFF);
  qcl.put(stats + STAT_MAXQCLCOEFF);
  qcrhs.put(stats + STAT_MAXQCRHS);
  return 0;
}

}  // namespace

// ---- Model class and fingerprint -----------------------------------------------------------

int attrgetismultiobj(ZLVmodel *model, int, int, int, const int *, void *values) {
  attrputscalar<int32_t>(values, ismultiobj(model) ? 1 : 0);
  return 0;
}

// The unsigned fingerprint is reported through an integer attribute, so its bits are copied
// instead of converting the value. A fingerprint of 4294967295 reads as -1, and a caller can
// recover it by casting back to unsigned.
int attrgetfingerprint(ZLVmodel *model, int, int, int, const int *, void *values) {
  uint32_t fingerprint = 0;
  int rc = statfingerprintcached(model, &fingerprint);
  if (rc != 0) return rc;
  int32_t out;
  std::memcpy(&out, &fingerprint, sizeof(out));
  attrputscalar<int32_t>(values, out);
  return 0;
}

// ---- Coefficient statistics ------------------------------------------------------------------

int attrcoefstats(ZLVmodel *model, int, int, const int *, void *) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // Computed once and kept on the model: as long as the stats record exists it is not
  // recalculated, so code that changes coefficients has to drop it to get new values.
  if (model->stats == nullptr) {
    auto *stats = static_cast<double *>(envcalloc(model->env, STAT_COUNT, sizeof(double)));
    if (stats == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    int rc = fillstats(model, stats);
    if (rc != 0) {
      // The record is attached only when complete. After a failure stats stays null, so the next
      // request computes again instead of reading half-filled values.
      envfree(model->env, stats);
      return rc;
    }
    model->stats = stats;
  }
  // The position in this list is the position in the record, because names[k] is bound to
  // stats[k]. A statistic added or moved in the record must be changed here at the same place.
  static constexpr const char *names[STAT_COUNT] = {
      "MaxObjCoeff", "MinObjCoeff", "MaxQObjCoeff", "MinQObjCoeff", "MaxBound",   "MinBound",
      "MaxRHS",      "MinRHS",      "MaxCoeff",     "MinCoeff",     "MaxQCCoeff", "MinQCCoeff",
      "MaxQCLCoeff", "MinQCLCoeff", "MaxQCRHS",     "MinQCRHS"};
  // Binding is repeated on each successful call, also when the values were already there. The
  // attributes point into the record itself, so they must be unbound or rebound when it is freed.
  for (int k = 0; k < STAT_COUNT; ++k) attrbind(model, names[k], &model->stats[k]);
  return 0;
}

int attrgetmodelstats(ZLVmodel *model, double out[STAT_COUNT]) {
  // Makes sure the record exists, and binds the sixteen attributes as a side effect. On an error
  // out is left unwritten.
  int rc = attrcoefstats(model, 0, -1, nullptr, nullptr);
  if (rc != 0) return rc;
  // Objective, quadratic objective, right-hand side, bound, then the remaining classes.
  static constexpr int order[STAT_COUNT] = {
      STAT_MAXOBJCOEFF, STAT_MAXOBJCOEFF + 1, STAT_MAXQOBJCOEFF, STAT_MAXQOBJCOEFF + 1,
      STAT_MAXRHS,      STAT_MAXRHS + 1,      STAT_MAXBOUND,     STAT_MAXBOUND + 1,
      STAT_MAXCOEFF,    STAT_MAXCOEFF + 1,    STAT_MAXQCCOEFF,   STAT_MAXQCCOEFF + 1,
      STAT_MAXQCLCOEFF, STAT_MAXQCLCOEFF + 1, STAT_MAXQCRHS,     STAT_MAXQCRHS + 1};
  // The order differs from the record only in that the right-hand side pair comes before the bound
  // pair.
  for (int k = 0; k < STAT_COUNT; ++k) out[k] = model->stats[order[k]];
  return 0;
}

// ---- Multi-objective attributes --------------------------------------------------------------

int attrgetobjn(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  int rc = checkobjget(model);
  if (rc != 0) return rc;
  mdldata *d = model->data;
  // The table of objectives can be missing although the objective count passed the check, so it is
  // tested separately.
  if (d->objn == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  double *row = nullptr;
  // The row is opened in full length, so it can be indexed directly by variable, including entries
  // that only have the default. It has to be closed again with dfltabcloserow; nothing between the
  // two calls may return early.
  rc = dfltabopenrow(model->env, d->objn, param(model, P_ObjNumber), 0, &row);
  if (rc != 0) return rc;
  auto *out = static_cast<double *>(values);
  const attritems items = attritemsof(model, OBJ_VAR, start, length, list);
  for (int k = 0; k < items.count; ++k) out[k] = row[items.item(k)];
  dfltabcloserow(d->objn, &row);
  return 0;
}

int attrsetobjn(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  int rc = checkobjset(model);
  // Checks against the staged objective count, then only stages the coefficients; attrgetobjn
  // keeps returning the old ones until the model is updated.
  if (rc != 0) return rc;
  return mobjsetobjn(model, start, length, list, static_cast<const double *>(values));
}

int attrgetobjncon(ZLVmodel *model, int, int, int, const int *, void *values) {
  return getobjvalue<double>(model, &mdldata::objncon, 0.0, values);
}
int attrgetobjnweight(ZLVmodel *model, int, int, int, const int *, void *values) {
  // An objective without a stored weight reads as 1, whereas the constant, priority and tolerances
  // default to 0.
  return getobjvalue<double>(model, &mdldata::objnweight, 1.0, values);
}
int attrgetobjnpriority(ZLVmodel *model, int, int, int, const int *, void *values) {
  return getobjvalue<int32_t>(model, &mdldata::objnpriority, 0, values);
}
int attrgetobjnreltol(ZLVmodel *model, int, int, int, const int *, void *values) {
  return getobjvalue<double>(model, &mdldata::objnreltol, 0.0, values);
}
int attrgetobjnabstol(ZLVmodel *model, int, int, int, const int *, void *values) {
  return getobjvalue<double>(model, &mdldata::objnabstol, 0.0, values);
}
int attrgetobjnname(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Hands out the pointer held in the model data without copying the text, so it is valid only as
  // long as that data is. Without stored names the result is null.
  return getobjvalue<char *>(model, &mdldata::objnname, nullptr, values);
}

// The scalar setters share one pattern: check ObjNumber against the staged count, then stage the
// single value. The objective is not passed on, so the mobjset functions have to find it through
// ObjNumber themselves.
int attrsetobjncon(ZLVmodel *model, int, int, const int *, const void *values) {
  int rc = checkobjset(model);
  return rc != 0 ? rc : mobjsetobjncon(model, *static_cast<const double *>(values));
}
int attrsetobjnweight(ZLVmodel *model, int, int, const int *, const void *values) {
  int rc = checkobjset(model);
  return rc != 0 ? rc : mobjsetweight(model, *static_cast<const double *>(values));
}
int attrsetobjnpriority(ZLVmodel *model, int, int, const int *, const void *values) {
  int rc = checkobjset(model);
  return rc != 0 ? rc : mobjsetpriority(model, *static_cast<const int32_t *>(values));
}
int attrsetobjnreltol(ZLVmodel *model, int, int, const int *, const void *values) {
  int rc = checkobjset(model);
  return rc != 0 ? rc : mobjsetreltol(model, *static_cast<const double *>(values));
}
int attrsetobjnabstol(ZLVmodel *model, int, int, const int *, const void *values) {
  int rc = checkobjset(model);
  return rc != 0 ? rc : mobjsetabstol(model, *static_cast<const double *>(values));
}
int attrsetobjnname(ZLVmodel *model, int, int, const int *, const void *values) {
  // Tested before the range check, so with IgnoreNames set the call succeeds and changes nothing,
  // even for an ObjNumber that does not exist.
  if (ignorenames(model)) return 0;
  int rc = checkobjset(model);
  return rc != 0 ? rc : mobjsetname(model, *static_cast<const char *const *>(values));
}

// Makes no ObjNumber check, since this call is what sets the count that the other setters are
// checked against.
int attrsetnumobj(ZLVmodel *model, int, int, const int *, const void *values) {
  return mobjsetnumobj(model, *static_cast<const int32_t *>(values));
}

int attrgetobjnval(ZLVmodel *model, int, int, int, const int *, void *values) {
  return mobjobjnval(model, static_cast<double *>(values));
}

int attrgetnumobjpasses(ZLVmodel *model, int, int, int, const int *, void *values) {
  if (!ismultiobj(model)) return fail(model, ZLV_ERROR_DATA_NOT_AVAILABLE, NOTMULTIOBJ);
  // Reads 0 when there is no MIP result record, which is a success; only a model that is not
  // multi-objective gives an error.
  attrputscalar<int32_t>(values, model->mipinfo != nullptr ? model->mipinfo->numpasses : 0);
  return 0;
}

int attrgetobjnpass(ZLVmodel *model, int, int, int, const int *, void *values) {
  if (!ismultiobj(model)) return fail(model, ZLV_ERROR_DATA_NOT_AVAILABLE, NOTMULTIOBJ);
  const int32_t obj = param(model, P_ObjNumber);
  if (obj >= numobj(model)) return fail(model, ZLV_ERROR_VALUE_OUT_OF_RANGE, OBJNUMBERTOOLARGE);
  const mdlmipinfo *mip = model->mipinfo;
  // An objective without a known pass is reported as -1 with success, unlike the per-pass getters
  // below, which fail in that case.
  attrputscalar<int32_t>(values, mip != nullptr ? passofobjective(mip, obj) : -1);
  return 0;
}

// The type given must match the element type of the stored array, because getpassvalue casts to it
// without a check. Status is the one integer array among them; the others hold doubles, including
// the iteration and node counts.
#define ZELVON_PASS_GETTER(attr, type, array)                                            \
  int attrgetobjpassn##attr(ZLVmodel *model, int, int, int, const int *, void *values) { \
    return getpassvalue<type>(model, array, values);                                     \
  }
ZELVON_PASS_GETTER(itercount, double, MIPRUN_ITERCOUNT)
ZELVON_PASS_GETTER(mipgap, double, MIPRUN_MIPGAP)
ZELVON_PASS_GETTER(nodecount, double, MIPRUN_NODECOUNT)
ZELVON_PASS_GETTER(objbound, double, MIPRUN_OBJBOUND)
ZELVON_PASS_GETTER(objval, double, MIPRUN_OBJVAL)
ZELVON_PASS_GETTER(opennodecount, double, MIPRUN_OPENNODECOUNT)
ZELVON_PASS_GETTER(runtime, double, MIPRUN_RUNTIME)
ZELVON_PASS_GETTER(status, int32_t, MIPRUN_STATUS)
ZELVON_PASS_GETTER(work, double, MIPRUN_WORK)
#undef ZELVON_PASS_GETTER

// ---- Multi-scenario attributes ---------------------------------------------------------------

#define ZELVON_SCEN_ARRAY(attr, back)                                                            \
  int attrgetscenn##attr(ZLVmodel *model, int, int start, int length, const int *list,           \
                         void *values) {                                                         \
    int rc = checkscenget(model);                                                                \
    return rc != 0 ? rc                                                                          \
                   : scenget##back(model, start, length, list, static_cast<double *>(values));   \
  }                                                                                              \
  int attrsetscenn##attr(ZLVmodel *model, int start, int length, const int *list,                \
                         const void *values) {                                                   \
    int rc = checkscenset(model);                                                                \
    return rc != 0                                                                               \
               ? rc                                                                              \
               : scenset##back(model, start, length, list, static_cast<const double *>(values)); \
  }
ZELVON_SCEN_ARRAY(lb, lb)
ZELVON_SCEN_ARRAY(ub, ub)
ZELVON_SCEN_ARRAY(obj, obj)
ZELVON_SCEN_ARRAY(rhs, rhs)
#undef ZELVON_SCEN_ARRAY

int attrgetscennname(ZLVmodel *model, int, int, int, const int *, void *values) {
  int rc = checkscenget(model);
  if (rc != 0) return rc;
  char *const *names = model->data->scenname;
  // As with objective names, the stored pointer itself is returned, or null when the model has no
  // scenario names.
  attrputscalar<char *>(values, names != nullptr ? names[param(model, P_ScenarioNumber)] : nullptr);
  return 0;
}

int attrsetscennname(ZLVmodel *model, int, int, const int *, const void *values) {
  // Names are dropped silently before the scenario number is looked at, as in attrsetobjnname.
  if (ignorenames(model)) return 0;
  int rc = checkscenset(model);
  return rc != 0 ? rc : scensetname(model, *static_cast<const char *const *>(values));
}

int attrgetscennx(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  int rc = checkscenget(model);
  if (rc != 0) return rc;
  // The scenario is passed on explicitly, having been checked against the applied count.
  return scengetx(model, param(model, P_ScenarioNumber), start, length, list,
                  static_cast<double *>(values));
}

int attrgetscennobjbound(ZLVmodel *model, int, int, int, const int *, void *values) {
  int rc = checkscenget(model);
  if (rc != 0) return rc;
  double v = 0.0;
  rc = scengetobjbound(model, param(model, P_ScenarioNumber), &v);
  if (rc != 0) return rc;
  // The value is multiplied by the objective sense to give it the sign of the user's objective:
  // with a sense of -1, a stored -7 is reported as 7. It goes through a local first, so a failing
  // call leaves values unwritten.
  attrputscalar<double>(values, v * model->data->objsense);
  return 0;
}

int attrgetscennobjval(ZLVmodel *model, int, int, int, const int *, void *values) {
  int rc = checkscenget(model);
  if (rc != 0) return rc;
  double v = 0.0;
  rc = scengetobjval(model, param(model, P_ScenarioNumber), &v);
  if (rc != 0) return rc;
  // Needs the same sign change as the bound above; the two must stay alike, or bound and objective
  // value could not be compared.
  attrputscalar<double>(values, v * model->data->objsense);
  return 0;
}

// Like attrsetnumobj it skips the range check, because it defines the count that checkscenset uses
// afterwards.
int attrsetnumscenarios(ZLVmodel *model, int, int, const int *, const void *values) {
  return scensetnum(model, *static_cast<const int32_t *>(values));
}

}  // namespace zelvon
