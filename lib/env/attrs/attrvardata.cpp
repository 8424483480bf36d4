// Handlers of the per-object data and settings not covered by the plain model-data handlers:
// MIP starts, primal and dual start vectors, tags, the quadratic-constraint data and settings,
// the general-constraint and nonlinear-constraint attributes, and the piecewise-linear
// convexity flags. Setters queue their values (or store the starts in the warm-start and
// MIP-start records); getters read what the last model update applied.
#include "env/attrs/attrhandlers.h"
#include "env/attrs/attrutil.h"
#include "env/params/params.h"
#include "lp/services/lpsolution.h"
#include "model/store/mdlchange.h"
#include "model/store/mipstarts.h"
#include "model/update/pending.h"
#include "model/update/warmstart.h"
#include "nonlinear/genconstr/gcattr.h"
#include "nonlinear/genconstr/gcpend.h"
#include "nonlinear/expr/nlattr.h"
#include "nonlinear/nlbarsolve.h"

namespace zelvon {

namespace {

// Consulted by the name setters for quadratic, general and nonlinear constraints. When it holds
// they return 0 without looking at the values, so the caller sees success although no name is
// queued. Tag setters do not consult it.
bool ignorenames(ZLVmodel *model) { return model->env->par[P_IgnoreNames].i != 0; }

// These casts check nothing: a handler relies on its caller passing elements of the type the
// attribute has.
const double *vals(const void *values) { return static_cast<const double *>(values); }
const int32_t *ints(const void *values) { return static_cast<const int32_t *>(values); }
const char *chars(const void *values) { return static_cast<const char *>(values); }
const char *const *strs(const void *values) { return static_cast<const char *const *>(values); }

// Copies the addressed entries of a start vector of objects of the kind.
void copystart(ZLVmodel *model, int32_t kind, const double *vector, int start, int length,
               const int *list, void *values) {
  // The output is packed in call order, not indexed by object: with list {7, 2}, out[0] gets
  // vector[7] and out[1] gets vector[2]. A negative length copies every object of the kind and
  // ignores start and list. Indices are not range-checked here.
  auto *out = static_cast<double *>(values);
  const attritems items = attritemsof(model, kind, start, length, list);
  for (int k = 0; k < items.count; ++k) out[k] = vector[items.item(k)];
}

}  // namespace

// ---- MIP starts and start vectors --------------------------------------------------------------

int attrgetstart(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  const int32_t number = model->env->par[P_StartNumber].i;
  const int32_t numstart = model->numstart > 0 ? model->numstart : 0;
  // With no starts the limit is 1, so StartNumber 0 is still accepted and reads as undefined. With
  // three starts 2 is the last valid number and 3 is an error. A negative number passes this test
  // and ends in the undefined fill below.
  if (number >= (numstart > 0 ? numstart : 1)) return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  // An empty slot among the starts is not an error: it falls through and each requested entry
  // becomes ZLV_UNDEFINED.
  if (number >= 0 && number < numstart && model->starts != nullptr &&
      model->starts[number] != nullptr) {
    copystart(model, OBJ_VAR, model->starts[number], start, length, list, values);
    return 0;
  }
  auto *out = static_cast<double *>(values);
  const attritems items = attritemsof(model, OBJ_VAR, start, length, list);
  for (int k = 0; k < items.count; ++k) out[k] = ZLV_UNDEFINED;
  return 0;
}

int attrsetstart(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlsetstart(model, start, length, list, vals(values));
}

int attrsetnumstart(ZLVmodel *model, int, int, const int *, const void *values) {
  // A scalar attribute, so values points to a single int, and the range and list arguments carry
  // nothing.
  return mdlsetnumstart(model, *ints(values));
}

int attrgetpstart(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // The data check comes first, so nlstartfull is asked only about a model with data. The primal
  // values sit at the front of the warm-start vector, hence no offset in the copy.
  if (model->data == nullptr || nlstartfull(model) == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  copystart(model, OBJ_VAR, model->warmstart->starts, start, length, list, values);
  return 0;
}

int attrsetpstart(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  // The second argument selects the vector: 1 for the primal start here, 2 for the dual start in
  // attrsetdstart.
  return mdlsetpdstart(model, 1, start, length, list, vals(values));
}

int attrgetdstart(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // The record pointer is fetched before it is known to be usable. It is dereferenced only in the
  // last part of the condition, after lphasstartvecs has returned nonzero, so the order of the
  // tests matters.
  const mdlwarmstart *ws = model->warmstart;
  if (model->data == nullptr || lphasstartvecs(model) == 0 ||
      (ws->startstate != 2 && ws->startstate != 4)) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  // The dual start values follow the primal ones.
  copystart(model, OBJ_CONSTR, ws->starts + model->data->numvars, start, length, list, values);
  // One vector holds both parts: with 5 variables, the dual value of constraint 2 was read from
  // starts[7].
  return 0;
}

int attrsetdstart(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlsetpdstart(model, 2, start, length, list, vals(values));
}

// ---- Piecewise-linear objectives ---------------------------------------------------------------

// 0 for a variable whose piecewise-linear term is non-convex, 1 for every other variable.
int attrgetpwlobjcvx(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  auto *out = static_cast<int32_t *>(values);
  const attritems items = attritemsof(model, OBJ_VAR, start, length, list);
  const mdldata *d = model->data;
  // Without piecewise-linear columns the kind array is never read and each requested variable
  // reports 1.
  const int32_t *kind = d != nullptr && d->npwlcols > 0 ? d->segkind : nullptr;
  // The conditional applies to the whole test: kind 1 gives 0, while any other kind, or no kind
  // array, gives 1.
  for (int k = 0; k < items.count; ++k) out[k] = kind != nullptr && kind[items.item(k)] == 1 ? 0 : 1;
  return 0;
}

// ---- Tags
// ----------------------------------------------------------------------------------------

int attrsetvtag(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  // The tag setters queue even when names are being ignored, unlike the name setters.
  return mdlpendvtags(model, start, length, list, strs(values));
}

int attrsetctag(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendctags(model, start, length, list, strs(values));
}

int attrsetqctag(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendqctags(model, start, length, list, strs(values));
}

// ---- Quadratic constraints and SOS
// ---------------------------------------------------------------

int attrsetqcrhs(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  // The value goes into the pending changes. The QCRHS binding points at the model data, so it
  // keeps showing the old right-hand side until an update applies the change.
  return mdlpendqcrhs(model, start, length, list, vals(values));
}

int attrsetqcsense(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlpendqcsense(model, start, length, list, chars(values));
}

int attrsetqcname(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  // Tested before the queueing call, so an ignored name leaves no pending change behind.
  if (ignorenames(model)) return 0;
  return mdlpendqcnames(model, start, length, list, strs(values));
}

int attrsetiissosforce(ZLVmodel *model, int start, int length, const int *list,
                       const void *values) {
  // The same QCHG_IISFORCE selector is passed for SOS, quadratic and general constraints. The
  // function called decides which kind of object start and list refer to.
  return mdlpendsosiisforce(model, QCHG_IISFORCE, start, length, list, ints(values));
}

int attrsetiisqconstrforce(ZLVmodel *model, int start, int length, const int *list,
                           const void *values) {
  return mdlpendqciisforce(model, QCHG_IISFORCE, start, length, list, ints(values));
}

// ---- General constraints -----------------------------------------------------------------------

int attrgetgenconstrtype(ZLVmodel *model, int, int start, int length, const int *list,
                         void *values) {
  return gcgettype(model, start, length, list, static_cast<int32_t *>(values));
}

int attrgetgenconstrname(ZLVmodel *model, int, int start, int length, const int *list,
                         void *values) {
  // The output is an array of string pointers, one per requested constraint, so the caller's
  // buffer must hold char * elements and not characters.
  return gcgetname(model, start, length, list, static_cast<char **>(values));
}

int attrsetgenconstrname(ZLVmodel *model, int start, int length, const int *list,
                         const void *values) {
  // Returns before gcsetname, so bad indices are not reported either while names are ignored.
  if (ignorenames(model)) return 0;
  return gcsetname(model, start, length, list, strs(values));
}

// Each use defines a getter and a setter that differ from the other pairs only in the selector.
// The values stay void * on purpose of the interface: no element type is fixed here, so the
// selector is all that tells the called function which attribute it handles.
#define ZELVON_FUNC_HANDLERS(attr, selector)                                                       \
  int attrget##attr(ZLVmodel *model, int, int start, int length, const int *list, void *values) {  \
    return gcgetfuncattr(model, start, length, list, values, selector);                            \
  }                                                                                                \
  int attrset##attr(ZLVmodel *model, int start, int length, const int *list, const void *values) { \
    return gcsetfuncattr(model, start, length, list, values, selector);                            \
  }
// This line defines attrgetfuncpieces and attrsetfuncpieces. The first argument becomes part of
// the function names, so it must match the names the attribute rows refer to.
ZELVON_FUNC_HANDLERS(funcpieces, GCFUNC_PIECES)
ZELVON_FUNC_HANDLERS(funcpieceerror, GCFUNC_PIECEERROR)
ZELVON_FUNC_HANDLERS(funcpiecelength, GCFUNC_PIECELENGTH)
ZELVON_FUNC_HANDLERS(funcpieceratio, GCFUNC_PIECERATIO)
ZELVON_FUNC_HANDLERS(funcnonlinear, GCFUNC_NONLINEAR)
#undef ZELVON_FUNC_HANDLERS

int attrgetiisgenconstrforce(ZLVmodel *model, int, int start, int length, const int *list,
                             void *values) {
  // The getter passes the same selector as the setter below. The two must stay equal for a value
  // written to be the one read back.
  return gcgetiisforce(model, QCHG_IISFORCE, start, length, list, static_cast<int32_t *>(values));
}

int attrsetiisgenconstrforce(ZLVmodel *model, int start, int length, const int *list,
                             const void *values) {
  return gcsetiisforce(model, QCHG_IISFORCE, start, length, list, ints(values));
}

// ---- Nonlinear constraints ---------------------------------------------------------------------

int attrgetnlcrhs(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // The nonlinear-constraint handlers keep no logic of their own beyond the cast and the name
  // test. Range, list and the meaning of a negative length are passed on unchanged to the nl
  // functions.
  return nlgetrhs(model, start, length, list, static_cast<double *>(values));
}
int attrsetnlcrhs(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return nlsetrhs(model, start, length, list, vals(values));
}
int attrgetnlcsense(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // One char per constraint, not a string: the buffer needs as many characters as constraints
  // requested, and no terminator is added here.
  return nlgetsense(model, start, length, list, static_cast<char *>(values));
}
int attrsetnlcsense(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return nlsetsense(model, start, length, list, chars(values));
}
int attrgetnlcname(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return nlgetname(model, start, length, list, static_cast<char **>(values));
}
int attrsetnlcname(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  // The same early success as for the other constraint names. The tag setter below has no such
  // test.
  if (ignorenames(model)) return 0;
  return nlsetname(model, start, length, list, strs(values));
}
int attrgetnlctag(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return nlgettag(model, start, length, list, static_cast<char **>(values));
}
int attrsetnlctag(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return nlsettag(model, start, length, list, strs(values));
}
int attrgetiisnlconstrforce(ZLVmodel *model, int, int start, int length, const int *list,
                            void *values) {
  // Takes no change selector, unlike the calls for the other constraint kinds.
  return nlgetiisforce(model, start, length, list, static_cast<int32_t *>(values));
}
int attrsetiisnlconstrforce(ZLVmodel *model, int start, int length, const int *list,
                            const void *values) {
  return nlsetiisforce(model, start, length, list, ints(values));
}

}  // namespace zelvon
