// The LP solution services: the solution record, the values and bases read back from a work area or
// the record, B-inverse solves in the caller's terms, Farkas proofs and rays, condition numbers,
// sensitivity ranges, singular vectors and tableau-row bound estimates.
#pragma once

#include "lp/services/lpbinv.h"
#include "lp/services/lpfarkas.h"
#include "lp/services/lpkappa.h"
#include "lp/services/lpsensitivity.h"
#include "lp/services/lpsingular.h"
#include "lp/services/lpsolget.h"
#include "lp/services/lpsolution.h"
#include "lp/services/lptabbound.h"
#include "lp/services/spxsolget.h"
