// Changes of the nonlinear store staged in the pending-change record. Least version: nonlinear
// expressions are not built yet, so no change is ever staged; the pending record only frees the
// slot.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct nlpending {
  int32_t count;  // staged additions
};

// Frees the staged changes and clears the pointer; NULL is a no-op.
void nlpendfree(ZLVenv *env, nlpending **pendP);

// What a staged record holds: structural changes (additions, objective, deletions, senses,
// right-hand sides, IIS forces), names, tags; all 0 for NULL.
void nlpendcounts(const nlpending *pend, int *structural, int *names, int *tags);
// Move staged names and tags into the store; nothing is staged in this build.
void nlapplynames(ZLVenv *env, nlpending *pend, mdldata *data);
int nlapplytags(ZLVenv *env, nlpending *pend, mdldata *data);
// Applies the staged changes of the store: 0 for nothing staged, else 10024.
int nlpendapply(ZLVenv *env, nlpending *pend, ZLVmodel *model);

}  // namespace zelvon
