// Decisions about nonlinear models that the optimize path asks: whether a model takes the local
// nonlinear path, whether its general constraints suit the NL barrier.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// 1 when the model goes to local NLP solving (only with OptimalityTarget 1).
int nluselocalnlp(ZLVmodel *model);
// 1 when every general constraint is of a kind the NL barrier takes (NL and the function kinds).
int nlgcallsupported(ZLVmodel *model);

}  // namespace zelvon
