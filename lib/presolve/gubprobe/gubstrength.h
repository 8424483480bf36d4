// Coefficient strengthening from the row redundancies the GUB probing tasks recorded: when the
// literal x_j = 1 leaves row a x <= b slack by s, the row becomes a x + s x_j <= b; when x_j = 0
// does, a x - s x_j <= b - s. Per row one literal is used, or every literal of one clique of the
// working model's clique table.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct prewmodel;
struct pregubctx;
struct pregubtask;
struct pregubcliques;

// ctx: the step's own context (task 0); rowmap: the working-model row of each linear context row;
// tasks: the task records (NULL for one task), whose contexts hold the stores of tasks 1 to
// ntasks - 1; cliques: the step's clique table, built here on first need when its count is -1;
// filllimit: the most new matrix entries; redundlp: allows the reduced-cost weight. 0, 10001 or
// the error of a service.
int pregubcoefstrengthen(ZLVenv *env, presearch *search, prewmodel *w, pregubctx *ctx,
                         const int32_t *rowmap, int ntasks, pregubtask *tasks,
                         pregubcliques *cliques, int64_t filllimit, int redundlp, workctr *work);

}  // namespace zelvon
