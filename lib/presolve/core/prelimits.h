// Progress, limits and work budgets of a presolve run: the pass snapshot and the progress
// measure that end the driver's loops, the budgets of the 28 reduction families, the check made
// after every reduction, and the periodic progress line with the presolve callback.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct prewmodel;

inline constexpr int PRE_NBUDGETS = 28;

struct presnap {
  int32_t ncols;
  int32_t nrows;
  int32_t nsos;
  int32_t nqc;
  int32_t ndelcols;
  int32_t ndelrows;
  int32_t nineqtoeq;
  int32_t ncoefmod;
  int32_t nbndtight;
  int32_t nint2bin;
  int32_t ndelsos;
  int32_t nsosred;
  int32_t ndelqc;
  int32_t nqcred;
  int32_t nsemired;
  int32_t ndelgencons;
  int32_t ndelnlcons;
};

void prepasssnap(const prewmodel *w, presnap *snap);
// The share of the model reduced since the snapshot (never negative).
double prepassprogress(const prewmodel *w, const presnap *snap);
// Limits of the 28 budget stopwatches for the model's size and the settings.
void presetbudgets(ZLVenv *env, const mdldata *d, const presearch *search, prewmodel *w,
                   stopwatch *watches, int level);
// 0 or the limit status (9, 11, 16, 17); a spent work budget sets the step limit to -1. With a
// restart flag asked for, it tells whether a MIP restart is worth suggesting.
int prechecklimits(ZLVenv *env, prewmodel *w, int32_t *restart);
// The progress line when a display interval has passed, then the presolve callback; returns the
// callback's result.
int preprogress(ZLVenv *env, prewmodel *w);
// True while a stopwatch has used less than half its budget.
bool prebudgetleft(const stopwatch *watch, const workctr *work);

}  // namespace zelvon
