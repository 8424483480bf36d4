// Copies between the two matrix forms of the working model: the linked row and column lists
// and the compressed row and column arrays of the LP presolve.
#pragma once

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;

// Rebuilds the compressed arrays from the linked lists. 0 or 10001.
int prelisttocsr(ZLVenv *env, prewmodel *w);
// Rebuilds contiguous linked lists on a fresh pool from the compressed column copy and releases
// the old chunks. 0 or 10001.
int precsrtolist(prewmodel *w, ZLVenv *env);

}  // namespace zelvon
