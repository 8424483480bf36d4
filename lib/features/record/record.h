// Recording of interface calls to a file and its replay. With Record=1 a master environment
// writes every call that creates, changes, solves or frees it or its models to
// "recordingNNN.zlvr" in the working directory (big-endian call records of the wire codes);
// ZLVreplay re-executes such a file. The hooks below are called by the environment, model,
// optimize and file-write code at fixed points; each returns 0 or an error code.
#pragma once

#include <cstdint>
#include <string>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "remote/wire/wire.h"
#include "zelvon_c.h"

namespace zelvon {

// Command numbers of a recording.
enum : int32_t {
  REC_NEWENV = 1,
  REC_FREEENV = 2,
  REC_LOADMODEL = 3,
  REC_RESETMODEL = 4,
  REC_FREEMODEL = 5,
  REC_DERIVED = 6,
  REC_UPDATEBEGIN = 7,
  REC_UPDATEEND = 8,
  REC_OPTIMIZE = 9,
  REC_WRITE = 10,
  REC_IIS = 11,
  REC_FEASRELAX = 12,
  REC_SETPARAM = 16,
  REC_RESETPARAMS = 17,
  REC_TUNE = 39,
  REC_MODELENV = 40,
  REC_END = 41,
  REC_CORES = 58,
  REC_MODELCOUNTS = 2000,
  REC_SOLVERESULT = 2001,
};

// Kinds of a derived-model record.
enum : int32_t {
  REC_DERIVED_COPY = 0,
  REC_DERIVED_FIXED = 1,
  REC_DERIVED_RELAXED = 2,
  REC_DERIVED_PRESOLVED = 3,
  REC_DERIVED_FEASIBILITY = 4,
  REC_DERIVED_LINEARIZED = 5,
  REC_DERIVED_IIS = 6,
  REC_DERIVED_SCENARIO = 7,
  REC_DERIVED_DUAL = 8,
};

// Largest element count a record can carry (the count field is 32 bits).
inline constexpr int64_t REC_MAXCOUNT = 0x7fffffff;

// Opens the next free recording file, creates the lock and writes the header. 10013 when no
// name among 000..999 is free.
int recstart(ZLVenv *env);
// Writes one whole call record under the recording lock. 1 for an invalid argument (nothing
// written), 10013 when the file cannot be written (the recording then stops).
int recwrite(ZLVenv *env, int32_t command, const rmtargs *args);
// Writes the end record, closes the file and frees the lock.
int recfinish(ZLVenv *env);

// Environment recorders.
int recloadenv(ZLVenv *env);
int recfreeenv(ZLVenv *env);
int recparam(ZLVenv *env, const char *name, const char *value);
int recresetparams(ZLVenv *env);

// Model recorders; they run only for a model whose creation was recorded.
int recloadmodel(double objcon, ZLVmodel *model, ZLVenv *env, const char *name, int numvars,
                 int numconstrs, int objsense, const double *obj, const char *sense,
                 const double *rhs, const int64_t *vbeg, const int32_t *vlen, const int32_t *vind,
                 const double *vval, const double *lb, const double *ub, const char *vtype,
                 int numqnz, const int32_t *qrow, const int32_t *qcol, const double *qval,
                 const char *const *varnames, const char *const *constrnames);
int recfreemodel(ZLVmodel *model);
int recresetmodel(ZLVmodel *model, int clearall);
int recmodelupdate(ZLVmodel *model);
// A target of the change records of a model update: the recording, or a remote connection.
struct updsink {
  void *ctx;
  int (*put)(void *ctx, int32_t command, const rmtargs *args);
};
// Writes the content of a model update through the sink, without its begin and end records:
// the pending changes when the record is active, then the warm start being set. 0, 1 for a
// count too big for a record, 10001, 10024 for changes no record carries (cones), or the
// sink's code.
int recupdatecontent(ZLVmodel *model, const updsink &sink);
// True while the model's warm start holds a basis or start values being set.
bool recwarmpending(const ZLVmodel *model);
int recoptimize(ZLVmodel *model);
int recmodelcounts(ZLVmodel *model);
int recsolveresult(ZLVmodel *model);
// A derived model (kind as REC_DERIVED_*) made from a recorded model; target is the environment
// a copy went to (nullptr for the source's own). The new model records when that environment
// does.
int recderivedmodel(ZLVmodel *source, ZLVenv *target, ZLVmodel *derived, int kind);
// A model file written from a recorded model, stored under the working directory's "result"
// name.
int recwritefile(ZLVmodel *model, const char *name);
int reccomputeiis(ZLVmodel *model);
// Penalty arrays cover the model's variables and constraints (after the update); nullptr is
// recorded as absent.
int recfeasrelax(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                 const double *ubpen, const double *rhspen);
int rectune(ZLVenv *env, int count, ZLVmodel *const *models);

// A server address with the user part of "scheme://user:password@host" replaced by "***", so
// that a credential given inside an address reaches neither a recording nor an output.
std::string recmaskurl(const char *text);

// The store name of a file-valued name: "result" followed by the name's suffix (a compression
// suffix keeps the suffix before it), so out/model.lp.gz becomes result.lp.gz. out holds
// outsize bytes.
void recresultname(const char *name, char *out, size_t outsize);

}  // namespace zelvon

