// Local improvement of 0/1 points of unconstrained binary quadratic models: the compact form of
// the objective (linear vector plus symmetric neighbour lists), flip gains, a tabu search over
// single flips and a randomised descent over single and paired flips, and the scheduler's
// heuristic that improves the incumbent with them. Nothing here tests the model class: callers
// check modelisqubo first and hand in 0/1 points over all columns.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipworker;
struct workctr;

// The compact form of the objective f(x) = sum c_i x_i + 1/2 sum q_k x_r x_c (stored terms):
// lin_i = c_i plus half of every diagonal term of i; every off-diagonal term (r, c, q) adds
// (c, q/4) to the list of r and (r, q/4) to the list of c, in term order, so that
// f(x) = sum lin_i x_i + sum_i sum_(j,a in list i) a x_i x_j on 0/1 points. rowbeg has n + 1
// entries; nbind and nbwt exist only with an off-diagonal term, lin only when n > 0. The caller
// frees all four arrays (envfree) whatever the result. work may be NULL. 0 or 10001.
int heurquboform(ZLVmodel *model, int32_t **rowbeg, int32_t **nbind, double **nbwt, double **lin,
                 workctr *work);

// The flip gain of every variable at the 0/1 point x: the change of f when x_i alone flips.
void heurqubogains(int32_t n, const int32_t *rowbeg, const int32_t *nbind, const double *nbwt,
                   const double *lin, const double *x, double *gains, workctr *work);

// Randomised one- and two-flip descent from x (in/out) with objective *obj (in/out) and gains
// (in/out, those of x): sweeps in a random order over the neighbour lists flip a variable or a
// pair while that lowers f by more than 1e-6, until a sweep makes no move. 0 or 10001.
int heurqubodescent(ZLVenv *env, uint64_t *rng, int32_t n, const int32_t *rowbeg,
                    const int32_t *nbind, const double *nbwt, double *x, double *obj, double *gains,
                    workctr *work);

// Improves the 0/1 point x (in/out) of model, *obj (in/out) its objective on entry, by a tabu
// search of up to 3n single flips (perturb set: from a random perturbation of x) followed, when
// it improved by more than 1e-6, by the descent. On return x and *obj hold the best point found,
// unchanged when nothing beat the entry value. rng NULL: a local state seeded from Seed + 12343.
// 0, 10001, or the error of the objective evaluation.
int heurlocalimprove(ZLVmodel *model, double *x, double *obj, int perturb, uint64_t *rng,
                     workctr *work);

// The scheduler's local search of such a model: improves a perturbed copy of the incumbent and
// submits it under identifier 46 when it beats the incumbent by more than 1e-6 (*objout its
// objective, else 1e100). 0 or an error code.
int heurqubols(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work);

// Identifier 46. At a node: heurqubols. With heurargs::node NULL and heurargs::model set, a
// direct improvement: heurlocalimprove on that model with the point heurargs::point (changed in
// place: the caller hands a writable vector), the objective in/out *heurargs::objout, the
// perturb flag heurargs::flag and the random state heurargs::rng.
int heurqubolsentry(heurargs &args);

}  // namespace zelvon
