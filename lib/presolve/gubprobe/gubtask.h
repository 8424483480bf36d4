// One GUB probing task: it orders its items (binary columns and GUB rows of the context) and
// probes them one after the other on its own copy of the probing context, writing what holds in
// every feasible probe into its base bounds, links, implication lists and redundancy store.
#pragma once

#include <cstdint>

#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;
struct pregubctx;
struct pregubtask;

// The entry handed to the task pool: runs pregubprobetask on the record, stores its result and
// then sets done (release order, so the waiting thread may read the context after it).
void pregubtaskrun(void *task);
// 0, 10001, or the error of the progress or limit check (task 0 only).
int pregubprobetask(prewmodel *w, pregubctx *ctx, int32_t *items, int32_t nitems, workctr *work);
// minobj raised by the bound changes of one probe domain (its count changed columns in list).
double preobjincrease(double minobj, int32_t ncols, const double *baselb, const double *baseub,
                      const double *obj, int32_t count, const int32_t *list, const double *plb,
                      const double *pub);

}  // namespace zelvon
