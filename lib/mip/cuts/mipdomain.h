// The search domain: the global bound store of a search (a propagation domain over the search's
// problem) with the objective cutoff it was last tightened against. Global bound changes go
// through mipchgbound, which tightens, propagates and records infeasibility of the whole search.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "mip/propagate/propdomain.h"

namespace zelvon {

struct mipsearch;
struct workctr;

struct mipdomain {
  propdomain *dom;
  double cutoff;
  uint64_t version;  // raised on every global bound change; node domains resynchronise on it
};

// Creates the search domain from the problem's bounds and propagates it once. 0 or 10001.
int mipdomainnew(mipsearch *search, workctr *work);
void mipdomainfree(ZLVenv *env, mipdomain **domainP);

// The search's current global bounds (columns, then row slacks).
const double *mipcurlb(const mipsearch *search);
const double *mipcurub(const mipsearch *search);
// 1 when the global domain is infeasible.
int mipdominfeas(const mipsearch *search);

// Tightens a global bound (sense '<' upper, '>' lower, '=' both) and propagates. 0 or an error
// code; infeasibility is recorded in the domain.
int mipchgbound(mipsearch *search, int32_t col, char sense, workctr *work, double value);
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

}  // namespace zelvon
