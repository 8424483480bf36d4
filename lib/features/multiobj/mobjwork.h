// The work record of a multi-objective optimize, as far as the callback relay reads and writes
// it: the pass in progress, the results of finished passes, the stop request of the current
// pass, and the models and scratch buffers the relay uses to carry callback queries and actions
// between the user's model and the pass models.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct cbdata;

struct mobjwork {
  int32_t passindex;    // pass in progress, -1 before the first
  int32_t passcounter;  // solutions kept after the pass
  int32_t numobj;       // objectives of the model
  int32_t levels;       // priority levels, one pass each
  int32_t *objpass;     // per objective the pass that optimized it, -1 before
  // One entry per pass.
  double *passiters;
  double *passobjval;
  double *passobjbound;
  int32_t *passstatus;
  double *passgap;  // 1e101 when not available
  double *passnodes;
  double *passopen;
  double *passruntime;
  double *passwork;
  int32_t forcestart;  // ZELV_PAR_FORCESTART while a relayed solution is submitted
  int32_t stopflag;    // the user asked to stop the current pass
  double *lastsol;     // solution of the last finished pass, NULL before
  ZLVmodel *usermodel;
  ZLVmodel *passmodel;  // model of the current pass (may be NULL, or the working copy)
  ZLVmodel *concmodel;  // set while a concurrent job solves the pass
  cbdata *subrec;       // record of the pass solve for the invocation being relayed
  // Scratch buffers sized by the working copy's column count: a relayed row, its crushed form,
  // and crushed or mapped solutions.
  int32_t *rowind;
  double *rowval;
  int32_t *crushind;
  double *crushval;
  double *crushsol;
};

}  // namespace zelvon
