// The factor unit: scaling of the model data before a continuous solve, the counting-sort
// transposes, and the LU factor of the simplex basis with its solves, updates and refactorization.
// The simplex methods, the B-inverse services and crossover reach the basis only through what this
// header declares.
#pragma once

#include "lp/factor/lufactor.h"
#include "lp/factor/lufactorstate.h"
#include "lp/factor/luftranenter.h"
#include "lp/factor/lusolve.h"
#include "lp/factor/lusolveutil.h"
#include "lp/factor/scaling.h"
#include "lp/factor/transpose.h"
