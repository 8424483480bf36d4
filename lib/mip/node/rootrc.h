// Root reduced-cost bounds. At the end of the root loop the root LP's reduced costs are kept with
// its objective value and the bounds it was solved under. Whenever the objective cutoff falls
// (a better incumbent), every column that sat at a bound of that LP gets its global range cut to
// what its per-unit cost (the reduced cost, or a larger pushed one) leaves below the cutoff
// (rounded for integer columns), and every '<' row with a positive multiplier keeps an activity
// that leaves its slack within what the gap pays at that multiplier (propagated on the global
// bounds), so the whole tree (the open nodes too) loses the points the new incumbent rules out.
// The pushed costs and the rows' activity bounds are off with ZELV_PAR_PIPUSH 0 and once the
// search has raised the node LPs' pivot tolerance above 5 times MarkowitzTol. A column's move off its bound also costs what it forces elsewhere: the other
// literals of its cliques and the columns of its implications leave their bounds, and a row
// whose reach it cuts below the right-hand side keeps a slack that the row's multiplier prices;
// general integer columns keep those costs as conditional bounds of the search domain.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipcliquetab;
struct mipnode;
struct mipsearch;
struct mipworker;
struct workctr;

// Keeps the root's LP values, reduced costs and the bounds of its LP (the local bounds of the
// worker that solved it), with the per-unit costs of moving each column off its bound: the
// reduced cost, or the pushed reduced cost where that is larger (for a continuous column only
// where its cost grows linearly with the move, measured from the bound of the pushed duals); a
// general integer column whose pushed cost prices only its first unit keeps its bound below the
// root's value plus that cost (a conditional bound of the search domain). The columns basic at
// the root, continuous ones too, keep the slopes of their tableau rows. Nothing when the root LP
// gave no reduced costs. Applies them at once when a cutoff exists. 0 or an error code.
int miprootrcsave(mipsearch *search, const mipnode *root, const mipworker *worker, workctr *work);
// Reduced-cost clique of the root: the binaries at a bound of the root's LP whose reduced costs
// are so large that no two of them can leave their bounds together below the cutoff (the
// largest ones, while each next pair's costs exceed the gap) form a clique of their moved
// literals in the search's clique table. Runs within miprootrcsave, on the root's proven value it
// keeps; nothing before that, without a cutoff or in a pool search. 0 or an error code.
int miprcclique(mipsearch *search, const mipnode *root, workctr *work);
// Cuts the global bounds down by the kept reduced costs against the current cutoff (once per
// cutoff value). 0 or an error code; infeasibility is recorded in the search domain.
int miprootrcfix(mipsearch *search, workctr *work);
// The share of a binary's move that its cliques pass on: binary j sits at its lower bound
// (atlower) or upper bound of the root's LP point x with reduced cost of size e. Every other
// literal of a clique of the table that holds with j at that bound can only become true by
// moving j off it, so a column k whose move off its bound (lb, ub) makes such a literal true
// pays e on top of its own reduced cost: r[k] += e for a plain literal of k at its lower bound,
// r[k] -= e for a complemented one of k at its upper bound. k takes one share from j (mark[k]
// becomes j). Returns the work units it used.
double miprcclqtransfer(double e, const mipcliquetab *tab, const double *x, const double *lb,
                         const double *ub, double *r, int32_t *mark, int32_t j, bool atlower);
// Releases what miprootrcsave kept.
void miprootrcfree(ZLVenv *env, mipsearch *search);

}  // namespace zelvon
