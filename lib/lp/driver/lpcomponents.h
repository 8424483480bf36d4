// Disconnected LPs: a model whose matrix falls apart into blocks sharing no row and no column
// is solved block by block, and one simplex call on the whole model confirms the joined basis.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// *solved 1 when the pieces decided the model (its status is set), 0 when the model was not
// split and nothing changed. 0 or an error code.
int lpsplitsolve(ZLVmodel *model, int *solved, workctr *work);

// Builds one model per piece (models[0 .. pieces)) and fills positionof (each column's, then
// each row's index inside its piece). Models built before an error stay for the caller to free.
int lpsplitbuild(const mdldata *data, ZLVenv *env, ZLVmodel **models, int32_t pieces,
                 const int32_t *pieceof, int32_t *positionof);

}  // namespace zelvon
