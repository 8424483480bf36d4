// The static attribute table and the per-model attribute table: one binding per attribute that
// records where the attribute's value lives for this model (bound storage, a getter, a setter or
// a compute function), built when the model gets model data and freed with it.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct nametab;
struct rmtattrcache;

// Data types of attributes.
inline constexpr int32_t ATTR_CHAR = 0;
inline constexpr int32_t ATTR_INT = 1;
inline constexpr int32_t ATTR_DBL = 2;
inline constexpr int32_t ATTR_STR = 3;

// Object kinds: every kind other than OBJ_MODEL is an array attribute with one element per object.
inline constexpr int32_t OBJ_MODEL = 0;
inline constexpr int32_t OBJ_VAR = 1;
inline constexpr int32_t OBJ_CONSTR = 2;
inline constexpr int32_t OBJ_SOS = 3;
inline constexpr int32_t OBJ_QCONSTR = 4;
inline constexpr int32_t OBJ_GENCONSTR = 5;
inline constexpr int32_t OBJ_NLCONSTR = 6;

// Handler forms. A scalar is read as (model, 0, 0, -1, NULL, &out) and written as
// (model, 0, -1, NULL, &value); a string value travels as the address of its pointer. A compute
// function works out a group of attributes and binds their storage; called as
// (model, 0, -1, NULL, out).
using attrgetsig = int(ZLVmodel *model, int reserved, int start, int length, const int *list,
                       void *values);
using attrsetsig = int(ZLVmodel *model, int start, int length, const int *list, const void *values);
using attrcomputesig = int(ZLVmodel *model, int start, int length, const int *list, void *out);
using attrgetfn = attrgetsig *;
using attrsetfn = attrsetsig *;
using attrcomputefn = attrcomputesig *;

struct attrentry {
  const char *name;
  int32_t type;
  int32_t kind;
  attrcomputefn compute;
  attrgetfn getter;
  attrsetfn setter;
  int32_t settable;
  int32_t result;  // storage points into result records and is cleared with them
};

// 231 attribute rows followed by the marker row "End".
extern const attrentry attrinit[];
inline constexpr int32_t ATTR_NUMROWS = 231;

// Ids of the attributes, in table order (ATTRID_NumVars, ...).
enum attrid : int32_t {
#define ATTR(name, type, kind, compute, getter, setter, settable, result) ATTRID_##name,
#include "env/attrs/attrrows.inc"
#undef ATTR
};
static_assert(ATTRID_End == ATTR_NUMROWS);

// The per-model copy of one row.
struct attrbinding {
  const char *name;
  int32_t index;
  int32_t type;
  int32_t kind;
  int32_t settable;
  int32_t result;
  attrcomputefn compute;
  attrgetfn getter;
  attrsetfn setter;
  // Scalar: the address of the value (int, double or string pointer). Array: the address of the
  // model's pointer to the array, so that the binding follows the array when it is reallocated.
  void *storage;
  int32_t *count;  // element count of a bound array, or NULL
};

struct attrtable {
  nametab *index;  // the environment's name index (not owned)
  int32_t count;
  attrbinding *bindings;      // owned, count entries in table order
  rmtattrcache *remotecache;  // values fetched for a model held by a remote server
};

// Builds the model's table and binds the model-data storage; 0 at once when it has one.
int attrbuildtable(ZLVmodel *model);
// Frees the bindings and the table and clears the model's pointer.
void attrfreetable(ZLVmodel *model);
// Row index of the canonical form of name; -1 without a table, name index or name, or unknown.
int32_t attrlookup(ZLVmodel *model, const char *name);
// Row of the static table by name through the environment's name index, which is written only
// at environment start (so it may be read while a solve rebuilds a model's table); -1 unknown.
int32_t attrstaticrow(const ZLVenv *env, const char *name);
// The model's binding at an index (NULL without a table or outside the table).
attrbinding *attrentryat(ZLVmodel *model, int32_t index);
// Point the binding of a table name at storage (and at an element count).
void attrbind(ZLVmodel *model, const char *name, void *storage);
void attrbind(ZLVmodel *model, const char *name, void *storage, int32_t *count);
// Clears storage and count of every result binding.
void attrunbindall(ZLVmodel *model);

}  // namespace zelvon
