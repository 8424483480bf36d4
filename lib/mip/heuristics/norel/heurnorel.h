// The driver of the no-relaxation heuristic: it creates or continues the search's NoRel state,
// solves the LP relaxation in slices beside the passes, runs passes of parallel neighbourhood
// jobs with a strategy chosen by an upper-confidence rule, collects their results into the point
// pools, adapts the fix fractions, moves to phase 2 and stops on its budgets.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

struct ZLVmodel;

namespace zelvon {

struct heurargs;
struct mipsearch;
struct norelstate;
struct workctr;

// Runs the heuristic on search s. rootlp (may be NULL) is the root LP model of mode 1; mode 0 to
// 2 are the root modes (before the root LP, in the root solve, in the root loop), 3 the tree
// mode. Stop tests begin once minpasses passes ran in this call; budget (1e100 none) bounds the
// call's work. bestout (may be NULL) receives the search's best objective when the call improved
// it, 1e100 otherwise. 0 or an error code.
int heurnorel(mipsearch *s, ZLVmodel *rootlp, int32_t mode, int32_t minpasses, double *bestout,
              workctr *work, double budget);

// The LP-guided fix-and-propagate of a pass: columns ordered by the fractionality of the LP
// point (hints first), fixed to its rounded values (on odd steps to the hints) by the shared
// fixing trial. lpwork is the LP work so far; *fixwork, *fraction and *solcount are updated.
// scratch holds n doubles; pass and loglevel are the driver's.
int heurnorellpfix(double lpwork, ZLVenv *env, mipsearch *s, ZLVmodel *lp, norelstate *st,
                   int32_t id, int32_t pass, int32_t lpstep, double *fixwork, double *fraction,
                   int32_t *solcount, double *scratch, uint64_t *rng, int32_t loglevel,
                   workctr *work);

// The upper-confidence score of a strategy with wins successes over work units of work, when
// the strategies of the rule spent total together; 0 for a strategy without work.
double norelscore(double wins, double work, double total);
// The generator seed of job job of pass pass.
uint64_t norelseed(int32_t pass, int32_t job);

// Table entry of the identifiers 27 and 56: the search of args.node, the model as root LP,
// args.mode the mode, args.flag the minimum passes, args.budget the budget; args.count receives
// the passes run.
int heurnorelentry(heurargs &args);

}  // namespace zelvon
