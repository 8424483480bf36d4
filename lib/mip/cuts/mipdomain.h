// The search domain: the global bound store of a search (a propagation domain over the search's
// problem) with the objective cutoff it was last tightened against. Global bound changes go
// through mipchgbound, which tightens, propagates and records infeasibility of the whole search.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/propagate/propdomain.h"

namespace zelvon {

struct mipsearch;
struct workctr;

struct mipdomain {
  propdomain *dom;
  double cutoff;
  uint64_t version;  // raised on every global bound change; node domains resynchronise on it
  // Conditional bounds: per variable (columns, then row slacks) one bound that holds for every
  // point whose objective is below the threshold (-1e100 none). Made on the first record.
  int32_t nvars;
  double *condthresh;
  double *condbound;
  char *condsense;  // '<' upper, '>' lower
  // Reduced-cost bounds: per column the LP that gives a bound for any cutoff: the column's LP
  // value (-1e100 / 1e100: its current bound), the LP's objective (-1e100 none) and the
  // column's reduced cost; '>' the bound pushes the column up, '<' down.
  int32_t ncols;
  double *rcvalue;
  double *rcobj;
  double *rcred;
  char *rcsense;
};

// Creates the search domain from the problem's bounds (and the search's slack bounds, when the
// implied-integer step made them) and propagates it once. 0 or 10001.
int mipdomainnew(mipsearch *search, workctr *work);
void mipdomainfree(ZLVenv *env, mipdomain **domainP);

// The search's current global bounds (columns, then row slacks).
const double *mipcurlb(const mipsearch *search);
const double *mipcurub(const mipsearch *search);
// 1 when the global domain is infeasible.
int mipdominfeas(const mipsearch *search);

// Tightens a global bound (sense '<' upper, '>' lower, '=' both) and propagates. 0 or an error
// code; infeasibility is recorded in the domain; an infeasible domain changes no more. The bound
// must hold for every point the search looks for: while the search keeps a symmetry record, a
// '<' or '>' bound of a column goes to every column of its orbit as well.
int mipchgbound(mipsearch *search, int32_t col, char sense, workctr *work, double value);
// The same for a bound that holds for the column alone (one that closes a part of the search
// already done, say): the orbit keeps its bounds.
int mipchgboundone(mipsearch *search, int32_t col, char sense, workctr *work, double value);
// Propagates the global domain after changes made through propchgbound on it.
int mippropagate(mipsearch *search, workctr *work);
// Tightens the global domain against the search's cutoff when it fell since the last call:
// the objective over the bounds must stay within it. 0 or an error code.
int mipobjprop(mipsearch *search, workctr *work);
// Tightens the global domain against a proven lower bound of the objective (the root's bound):
// no point the search still looks for has an objective below it, so the objective over the
// bounds must be able to reach it. A small relative margin is left for the LP's tolerances.
// 0 or an error code.
int mipobjpropbound(mipsearch *search, double bound, workctr *work);

// Records a conditional bound of variable v: every point with objective below threshold has
// v <= bound (sense '<') or v >= bound ('>'). A fractional bound is ignored; a stored bound is
// replaced (whatever its sense) only by one with a larger threshold. *improved (may be NULL)
// counts records that raised the threshold by more than 0.1 |threshold| + 0.1. 0 or 10001.
int mipaddlurkbd(mipsearch *search, int32_t v, char sense, int32_t *improved, double threshold,
                 double bound);
// The branch test: a branch v >= value (sense '>') or v <= value ('<') that contradicts v's
// conditional bound leaves only points whose objective is at least the bound's threshold; that
// threshold is returned, -1e100 when the branch contradicts none.
double miplurkbdget(const mipsearch *search, int32_t v, char sense, double value);
// Records a reduced-cost bound of column j from an LP with objective lpobj in which j sat at
// lpvalue with reduced cost rc; kept when lpobj + rc exceeds the stored one's. 0 or 10001.
int mipaddrcbd(mipsearch *search, int32_t j, char sense, int32_t *improved, double lpvalue,
               double lpobj, double rc);
// Conditional bounds from the objective, once at set-up: for each binary and each of its
// values, the least objective over the bounds of the points that take it (what the value costs
// itself and what its implications and short cliques force on other columns) is the threshold
// below which the binary takes the other value. Then applies them. 0 or an error code.
int mipobjlurkbds(mipsearch *search, workctr *work);
// Applies the conditional and reduced-cost bounds that the current cutoff makes valid, then
// propagates once. 0 or an error code.
int mipapplylurkbds(mipsearch *search, workctr *work);

}  // namespace zelvon
