// The static attribute table and the per-model attribute table with its bindings.
#include "env/attrs/attrtable.h"

#include "env/attrs/attrhandlers.h"
#include "model/store/mdlrec.h"
#include "runtime/checks.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"

namespace zelvon {

// The row file is expanded twice, here into initialisers and in the header into the ATTRID_ enum,
// so a row's position in this array equals its ATTRID_ value. Inserting or moving a row in that
// file shifts both together.
const attrentry attrinit[] = {
#define ATTR(name, type, kind, compute, getter, setter, settable, result) \
  {#name, type, kind, compute, getter, setter, settable, result},
#include "env/attrs/attrrows.inc"
#undef ATTR
};
// 231 rows plus the "End" marker give 232 entries. Adding a row without raising ATTR_NUMROWS stops
// the build here.
static_assert(sizeof(attrinit) / sizeof(attrinit[0]) == ATTR_NUMROWS + 1);

namespace {

// The model-data fields and array pointers that attributes read directly, and the run-time
// values of the model handle.
void bindmodeldata(ZLVmodel *model) {
  // The addresses bound below lie inside the mdldata record itself, so they hold only as long as
  // that record does. Values that change in place need no new binding.
  mdldata *data = model->data;
  if (data != nullptr) {
    attrbind(model, "NumConstrs", &data->numconstrs);
    attrbind(model, "NumVars", &data->numvars);
    attrbind(model, "NumSOS", &data->numsos);
    attrbind(model, "NumQConstrs", &data->numqconstrs);
    attrbind(model, "NumGenConstrs", &data->numgenconstrs);
    attrbind(model, "NumQNZs", &data->numqnzs);
    attrbind(model, "NumQCNZs", &data->numqcnzs);
    attrbind(model, "NumIntVars", &data->numintvars);
    attrbind(model, "NumBinVars", &data->numbinvars);
    attrbind(model, "NumPWLObjVars", &data->numpwlobjvars);
    attrbind(model, "ModelName", &data->modelname);
    attrbind(model, "ModelSense", &data->objsense);
    // For arrays both the data's pointer and the object count are bound by address, so a
    // reallocated array or a changed numvars is seen at the next read.
    attrbind(model, "VType", &data->vtype, &data->numvars);
    attrbind(model, "VarName", &data->varname, &data->numvars);
    attrbind(model, "VTag", &data->vtag, &data->numvars);
    attrbind(model, "Sense", &data->sense, &data->numconstrs);
    attrbind(model, "ConstrName", &data->constrname, &data->numconstrs);
    attrbind(model, "CTag", &data->ctag, &data->numconstrs);
    attrbind(model, "QCSense", &data->qcsense, &data->numqconstrs);
    attrbind(model, "QCRHS", &data->qcrhs, &data->numqconstrs);
    attrbind(model, "QCName", &data->qcname, &data->numqconstrs);
    attrbind(model, "QCTag", &data->qctag, &data->numqconstrs);
  }
  // These three live in the model handle, not in the model data, so they are bound even when data
  // is null.
  attrbind(model, "Runtime", &model->runtime);
  attrbind(model, "Work", &model->work);
  attrbind(model, "RunVTime", &model->runvtime);
}

}  // namespace

int attrbuildtable(ZLVmodel *model) {
  // A second call leaves the existing table as it is and does not rebind anything.
  if (model->attrs != nullptr) return 0;
  ZLVenv *env = model->env;
  auto *table = static_cast<attrtable *>(envcalloc(env, 1, sizeof(attrtable)));
  if (table == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The count comes from the environment's name index. With 0 no bindings are allocated and every
  // lookup by name or index fails. It must not exceed the entries of attrinit, which the copy loop
  // reads by the same index.
  table->count = env->numattrindex;
  table->index = env->attrindex;
  if (table->count > 0) {
    table->bindings = static_cast<attrbinding *>(
        envcalloc(env, static_cast<size_t>(table->count), sizeof(attrbinding)));
    if (table->bindings == nullptr) {
      // model->attrs has not been set yet, so after a failure the model has no table and a later
      // call can try again.
      envfree(env, table);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  for (int32_t i = 0; i < table->count; ++i) {
    const attrentry &row = attrinit[i];
    attrbinding &b = table->bindings[i];
    b.name = row.name;
    b.index = i;
    b.type = row.type;
    b.kind = row.kind;
    b.settable = row.settable;
    b.result = row.result;
    b.compute = row.compute;
    b.getter = row.getter;
    b.setter = row.setter;
  }
  // The table must be attached before bindmodeldata runs, because attrbind finds its bindings
  // through model->attrs.
  model->attrs = table;
  bindmodeldata(model);
  return 0;
}

void attrfreetable(ZLVmodel *model) {
  if (model == nullptr || model->attrs == nullptr) return;
  ZLVenv *env = model->env;
  // The bindings go first, since their pointer is read from the table. The name index belongs to
  // the environment and stays.
  envfree(env, model->attrs->bindings);
  envfree(env, model->attrs);
  model->attrs = nullptr;
}

int32_t attrlookup(ZLVmodel *model, const char *name) {
  if (model->attrs == nullptr || model->attrs->index == nullptr || name == nullptr) return -1;
  char canon[513];
  canonname(name, canon);
  int32_t index = nametabfind(model->attrs->index, canon);
  // The result is checked against this table's own count, so a nonnegative return can be used
  // directly as an index into bindings.
  if (index < 0 || index >= model->attrs->count) return -1;
  return index;
}

int32_t attrstaticrow(const ZLVenv *env, const char *name) {
  if (env == nullptr || env->attrindex == nullptr || name == nullptr) return -1;
  char canon[513];
  canonname(name, canon);
  int32_t row = nametabfind(env->attrindex, canon);
  // Unlike attrlookup, this refuses the marker row: 230 is the last row accepted, 231 gives -1. No
  // model table is touched.
  return row >= 0 && row < ATTR_NUMROWS ? row : -1;
}

attrbinding *attrentryat(ZLVmodel *model, int32_t index) {
  attrtable *table = model->attrs;
  // Also turns the -1 of a failed attrlookup into null, so the two calls can be chained without a
  // check in between.
  if (table == nullptr || index < 0 || index >= table->count) return nullptr;
  return &table->bindings[index];
}

void attrbind(ZLVmodel *model, const char *name, void *storage) {
  // Passing a null count also clears a count bound earlier under this name.
  attrbind(model, name, storage, nullptr);
}

void attrbind(ZLVmodel *model, const char *name, void *storage, int32_t *count) {
  attrbinding *b = attrentryat(model, attrlookup(model, name));
  // An unknown name is skipped without an error, so a misspelled name in bindmodeldata shows up
  // only as an attribute without storage.
  if (b == nullptr) return;
  b->storage = storage;
  b->count = count;
}

void attrunbindall(ZLVmodel *model) {
  attrtable *table = model->attrs;
  if (table == nullptr) return;
  for (int32_t i = 0; i < table->count; ++i) {
    attrbinding &b = table->bindings[i];
    // Only rows flagged as results are cleared. The model-data bindings made when the table was
    // built survive and need no rebinding.
    if (b.result == 1) {
      b.storage = nullptr;
      b.count = nullptr;
    }
  }
}

}  // namespace zelvon
