// Scaling of the model data. Least version: no scaling is computed yet, so model data never
// holds scale factors; unscaling only drops the derived records that depend on the scaling.
#pragma once

#include "model/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

// Computes scale factors by the option and scales the model data in place: 10024, since no
// scaling exists in this build.
int sclscalemodel(ZLVmodel *model, int option);

// Brings the model data back to unscaled form. Unless the data's scaling state word is set, the
// second derived data record and the simplex work area are freed first.
void sclunscalemodel(ZLVmodel *model, int flag);

}  // namespace zelvon
