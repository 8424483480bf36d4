// Derived models handed to callers: the calling protocol the exported builders share, and the
// IIS model that ZLViismodel and the ".ilp" writer give out.
#pragma once

#include "model/mdlrec.h"

namespace zelvon {

// The submodel of the members of the model's IIS record, without objective: member rows and
// constraints only, bounds outside the IIS opened (a binary keeps [0, 1]), variables that
// nothing uses any more removed. 0 or an error code; *out is NULL on failure (a model is never
// handed out half built). 10005 without an IIS record, 10024 for bilinear or scenario models.
int deriismodel(ZLVmodel *model, ZLVmodel **out);

}  // namespace zelvon
