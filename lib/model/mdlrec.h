// The model handle and the model data. Only the fields that the runtime layer reads are here so
// far; the model store fills in the rest.
#pragma once

#include <cstdint>

#include "zelvon_c.h"

namespace zelvon {

struct mipsearch;

inline constexpr int32_t MODEL_MAGIC = 0x231d8a78;

// The problem arrays of a model (internal form).
struct mdldata {
  int32_t numvars;
  int32_t numconstrs;
  int32_t objsense;  // +1 minimize, -1 maximize
  int32_t numintvars;
  int32_t numbinvars;
  int32_t numsos;
  int64_t numqnzs;
  int32_t numqconstrs;
  int32_t numgenconstrs;
  double *obj;
  double *lb;
  double *ub;
  char *vtype;
};

// The presolved model kept by a model, with its MIP search context.
struct mdlpresolved {
  mipsearch *search;
};

}  // namespace zelvon

struct ZLVmodel {
  int32_t magic;
  int32_t busy;        // an optimization is running
  int32_t incallback;  // a user callback of this model is running
  ZLVenv *env;
  zelvon::mdldata *data;
  zelvon::mdlpresolved *presolved;
  // run bookkeeping
  int32_t runinprogress;
  double runtime;
  double work;
  double ticks;
  double savedcutoff;
  // SIGINT handling during optimize calls
  int32_t siginstalled;
  void (*sigprevhandler)(int);
};
