// The NLP heuristic: the integer columns of a reference point (the node's LP point) rounded and
// fixed, every open SOS constraint settled on its largest member (or adjacent pair), the fixings
// propagated, and the continuous nonlinear remainder solved to a local optimum from the point;
// whatever it finds is submitted. A budget that grows with the unfinished solves, and a mark for
// models it cannot help, keep it from being retried forever.
#pragma once

#include <cstdint>

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipprob;
struct mipworker;
struct workctr;

// The NLP heuristic under identifier id (47 to 50) at node. stats is the scheduler's value array
// (HEURVAL_NLPSOLVED, HEURVAL_NLPTAKEN; 2e9 in the first marks the model as unfit). *objout
// (may be NULL) the best objective found, 1e100 none. 0, 10001 or the error of the trial.
int heurnlp(int32_t id, mipnode *node, mipworker *worker, double *stats, double *objout,
            workctr *work);

// Whether the NLP heuristic can help the problem: some continuous column besides the integer
// ones, and a bilinear row over two continuous columns or a function row with a continuous
// argument.
bool heurnlpfit(const mipprob &p);

// Identifiers 47 to 50: heurnlp with the scheduler's value array.
int heurnlpentry(heurargs &args);

}  // namespace zelvon
