// The main presolve driver premain (rounds and passes over the change queue's three levels),
// its wrap-up and exit, and the two entries with the retry.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "env/params/parsaver.h"
#include "model/store/mdlrec.h"
#include "presolve/core/prelimits.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct pretrans;
struct prewmodel;

// The state of one driver run, local to it.
struct predriver {
  ZLVmodel *model;
  ZLVenv *env;
  prewmodel *w;
  presearch *search;
  workctr *work;
  int level;  // probing level L
  int entry;  // 1 from prepresolve, 0 from prepresolvec
  int32_t steps;
  int32_t passlimit;  // P
  int32_t restartsimproved;
  int32_t restartsnoimprove;
  int32_t restartssuggested;
  int32_t qobjtoconstr;
  int32_t restart;    // restart-suggestion flag
  int32_t numissues;  // raised by the equality aggregation
  int32_t retrymark;
  int32_t components;  // count reported by the components step
  int32_t symcount;    // count reported by the symmetry step
  int32_t mipaggr;     // K, columns aggregated with the search's data
  int32_t savedkind;
  double savedfactor;
  bool inphase;
  stopwatch budget[PRE_NBUDGETS];
  stopwatch total;
  // The presolved model and transform while they are being finished; published on the model
  // only after a complete wrap-up.
  ZLVmodel *presolved;
  pretrans *trans;
  parsaver *saver;        // restores NonConvex (and what the run changed) on every path
  int32_t savednonconvex;
};

// The driver: presolves the model into a presolved model and transform hung on it (or neither
// when presolve ended with a status or an error). Status as presolve decided (0, 3, 4, 5, 9,
// 11, 16, 17); non-PSD and numerical flags for the retry.
int premain(ZLVmodel *model, int level, presearch *search, int entry, workctr *work,
            int *status, int *nonpsd, int *numissues);
// The driver's loops from set-up to the final steps: 0 with *wrapup set when the working model
// goes to the wrap-up, else the code that ends the presolve.
int predriverloops(predriver &drv, bool *wrapup);
// The wrap-up of a driver run that left its loops normally or reached its step limit.
int prewrapup(predriver &drv);
// The exit of every path: restores the environment, prints the summary, frees the working
// model, publishes or drops the result and maps the code to a presolve status.
int preexit(predriver &drv, int code, int *status, int *nonpsd, int *numissues);

int preretry(ZLVmodel *model, int level, presearch *search, int entry, workctr *work,
             int *status);
int prepresolve(ZLVmodel *model, int level, presearch *search, workctr *work, int *status);
int prepresolvec(ZLVmodel *model, int level, presearch *search, workctr *work, int *status);

}  // namespace zelvon
