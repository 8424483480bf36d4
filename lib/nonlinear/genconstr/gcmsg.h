// General constraints in the typed command messages of the recording and the remote client:
// rebuilding an entry from a decoded add message (command 132).
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"

namespace zelvon {

// A decoded message: per argument its wire type, element count and data.
struct gcmsgview {
  int32_t nargs;
  const int32_t *type;
  const int32_t *count;
  void *const *data;
};

// Rebuilds an entry from a decoded 132 message (name, kind, the fields of the kind) through the
// validation of the add: every check of a direct add applies against model, except the norm-type
// test of the exported NORM adder. 10003 for a kind outside 0..18, 10012 for a message of the
// wrong shape.
int gcmsgbuild(ZLVmodel *model, gcentry **entry, const gcmsgview &msg);
// gcmsgbuild, then the entry is queued as an addition.
int gcrecread(ZLVmodel *model, const gcmsgview &msg);
// gcmsgbuild, then the outputs of the getter for kind are filled from the temporary entry, which
// is freed.
int gcmsgget(ZLVmodel *model, const gcmsgview &msg, int kind, const gcoutputs &out);

}  // namespace zelvon
