// The parallel probing step of the MIP presolve: binary columns and GUB rows are probed on a
// compact copy of the working model (optionally with clique parts of rows rewritten as link
// rows), in up to 12 tasks; what every feasible probe agrees on is applied to the working model
// (fixings and bounds, affine links substituted out, rows turned into equalities, coefficient
// strengthening) and the implications found go into the conflict store.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct prewmodel;
struct pregubctx;
struct pregubtask;
struct pregubcliques;

// level: the probing level; late: the late call (larger budget, all rows at level 2, the
// context's mode); redund and redundlp: allow the tasks to record row redundancies; strengthen:
// 0 keeps the coefficient strengthening from adding entries. 0, 3 (infcol set), 10001 or the
// code of a progress, limit or service check.
int pregubprobe(ZLVmodel *model, presearch *search, prewmodel *w, ZLVenv *env, stopwatch *watch,
                int level, int late, int redund, int strengthen, int redundlp);

// The number of tasks for ncand candidates over a context of the given entries and task budget
// at the given thread count: one unless there are at least 50 candidates, candidates times
// entries reach 1e9 and the budget 2e9; then the weight split below with at most min(threads,
// 12) chunks. starts receives T + 1 chunk starts.
int pregubtaskcount(int32_t ncand, double entries, double budget, int threads,
                    const double *weights, int32_t *starts);
// Splits ncand candidates of the given weights into at most tmax consecutive chunks of at least
// 10 candidates each, by the running weight against the total weight of all candidates; the
// chunk starts go to starts (T + 1 entries). Returns T (1 when no split of two or more works).
int pregubsplit(int32_t ncand, const double *weights, int tmax, int32_t *starts);

// Runs the probing tasks over the candidates (T chunks from starts; A the binaries' weight),
// task 0 in the calling thread and the others on the worker pool, and merges their results into
// ctx in task order. tasks: T zeroed records; the contexts of tasks 1 to T-1 are left in them
// for the caller to free. 0 or the first failing task's code.
int pregubruntasks(ZLVenv *env, prewmodel *w, pregubctx *ctx, int32_t *cand, int32_t ncand, int T,
                   const int32_t *starts, double A, pregubtask *tasks);
// Applies the merged results of the tasks in ctx to the working model: links substituted out
// (each checked first against the merged bounds of its column), bounds, '<' rows found to hold
// with equality, and the coefficient strengthening from the recorded redundancies. rowmap: the
// context row of each working-model row or -1; selrows: the working-model row of each context
// row. 0, 3 (infcol set) or the code of a service.
int pregubapply(ZLVenv *env, presearch *search, prewmodel *w, pregubctx *ctx, const int32_t *rowmap,
                const int32_t *selrows, int ntasks, pregubtask *tasks, pregubcliques *cl, double S,
                int level, int strengthen, int redundlp);

}  // namespace zelvon
