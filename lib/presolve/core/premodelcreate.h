// Construction of a working model from a model, and the small operations that construction and
// the presolved-model build share.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct presearch;
struct prewmodel;
struct workctr;

// Builds the working model of the model (its dual form when present) in MIP mode (mipmode 1,
// linked lists) or LP mode (0, compressed copies unless SOS exist). On success *out holds it;
// on failure *out is NULL and nothing is left behind. Errors 10001, 10025, 10024 for structure
// the working model cannot carry; in LP mode also 3 and -1000 from the compressed build.
int premodelcreate(ZLVmodel *model, presearch *search, int mipmode, workctr *work,
                   prewmodel **out);
// Negates every column whose flag is non-zero (kind-9 records). 0 or 10001.
int prenegcols(ZLVenv *env, prewmodel *w, const uint8_t *flags, workctr *work);
void presosmarkcols(prewmodel *w, int32_t first, int32_t end, workctr *work);
void presosunmarkcols(prewmodel *w, int32_t first, int32_t end, workctr *work);
// The model's presolved model takes over its link in the model chain and the two settings.
void prelinkpresolved(ZLVmodel *model);
// Whether merged ranged rows become range columns in the presolved model.
bool presplitrowsactive(ZLVenv *env, const prewmodel *w);

}  // namespace zelvon
