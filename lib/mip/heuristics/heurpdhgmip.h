// The PDHGMIP heuristic: a full copy of the search's model solved as a MIP whose LP relaxations
// go to the first-order PDHG method (Method and NodeMethod 6) instead of simplex or barrier, for
// models whose LPs are too large for the ordinary root solve. A callback on the copy passes every
// new solution of the copy that beats the search's cutoff and meets the model's tolerances to
// the search under identifier 57. It runs once per main search, at the root.
#pragma once

#include <cstdint>

#include "mip/heuristics/heurfwd.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct stopwatch;

inline constexpr int32_t HEUR_PDHGMIP = 57;

// The record the copy's callback works with.
struct pdhgmipcbdata {
  mipnode *node;      // the root node
  mipworker *worker;  // the worker of the calling thread
  ZLVmodel *model;    // the search's model: solutions are checked in it, its environment logs
  workctr *work;      // the caller's work counter
  stopwatch *watch;   // started when the copy's solve starts
  double lastlog;     // seconds since the work counter's start at the last progress line
  int32_t solutions;  // solutions passed to the search
};

// Solves the copy of the search's model under the PDHGMIP limits (PDHGMIPHeurTime,
// PDHGMIPHeurWork, PDHGMIPHeurSolutions) with ZELV_PAR_PDHGMIPHEUR -1 or 1 exploring the root
// only, 0 or 2 without a node limit; the incumbent, when there is one, is the copy's start.
// Nothing for models with SOS constraints or any quadratic or nonlinear part. 0 or the first
// error (of the copy, its settings, its start, its callback or its solve).
int heurpdhgmip(mipnode *node, mipworker *worker, workctr *work);

// The copy's callback (where mask: polling and new MIP solutions): submits each new solution of
// the copy that passes, logs progress every DisplayInterval seconds, polls the user callback of
// the search's environment and, once the search is to stop, sets the copy's WorkLimit to 0.
int heurpdhgmipcb(ZLVmodel *copy, void *cbdata, int where, void *usrdata);

// The settings heurpdhgmip gives the copy's environment ce (sub-MIP preparation, limits, fixed
// settings, threads) from the search's environment env; incumbent: the search has one.
void heurpdhgmipsettings(ZLVenv *ce, ZLVenv *env, bool incumbent, const workctr *work);

// The root loop's entry: the root node, its worker and the work counter of args.
int heurpdhgmipentry(heurargs &args);

}  // namespace zelvon
