// Reductions of the MIP presolve argued from integrality: coefficient reduction of the integer
// equality rows (rescaled continuous columns, rows brought to integer coefficients, modular
// substitutions and weight-group bounds) and the dual steps on column singletons.
#pragma once

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// The changed equality rows of the current level: 0, 3 (the infeasible row or column is
// stored), 10001, or a code of a substitution or bound step passed up.
int precoefint(ZLVenv *env, prewmodel *w, workctr *work);

// Singletons of a row whose capacity is binding and that lose the competition for it by their
// objective gain per unit are fixed where they use the least. 0 or a code of the fixing.
int predualbnd(ZLVenv *env, prewmodel *w, workctr *work);

// A singleton with coefficient +-1 and an objective in a row whose other entries share an
// integer divisor d >= 2 only needs values congruent to its preferred bound modulo d: it is
// substituted by its residue class. 0, 3 (infeasible) or an error code.
int predualbnd2(ZLVenv *env, prewmodel *w, workctr *work);

}  // namespace zelvon
