// Small helpers the dual ratio tests (plain and piecewise-linear) and the dual pricing share.
#pragma once

#include "lp/dual/spxprecision.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpfarkas.h"

namespace zelvon {

// Whether the factor holds updates since its last factorization.
inline bool spxhasupdates(const spxwork *w) { return luupdatecount(w) > 0; }

// Feasibility tolerance of the row tests (loosened while artificial bounds are in force).
inline double spxrowtol(const spxwork *w) {
  return w->artbound != 0 ? 1e-5 * w->infbound * w->feastol : w->feastol;
}

// A step that ends without a pivot: the leaving row is noted for a proof, no variables chosen.
inline void spxendnopivot(spxwork *w) {
  spxnoteproofrow(w);
  w->leaverow = -1;
  w->entervar = -1;
}

}  // namespace zelvon
