// The iterations of the feasibility-jump heuristic (heurfeasjump.h): the state record the run
// prepares, the weighted local search over its rows (feasjumploop), one move of it
// (feasjumpapply) and the choice between its two row-scan strategies (feasjumpstrategy).
//
// Every row reads "activity <= rhs"; its slack is rhs - activity and it is violated when the
// slack is below -1e-6. Row 0 is the objective row when the run uses one.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipprob;
struct stopwatch;
struct workctr;

// Sentinels and fixed values of the search.
inline constexpr double FJ_NOTEVAL = -1e100;       // evaluated delta: not evaluated yet
inline constexpr double FJ_NOVALUE = 1e100;        // no objective / no right-hand side yet
inline constexpr int32_t FJ_NOCOUNT = 2000000000;  // best violated count not known yet
inline constexpr int32_t FJ_ITERLIMIT = 10000000;
inline constexpr int32_t FJ_POINTLIMIT = 10;
inline constexpr int32_t FJ_EVALCAP = 25;     // evaluations of a column per iteration
inline constexpr int32_t FJ_SAMPLEROWS = 25;  // rows sampled per pass, entries per row in mode 1
inline constexpr int32_t FJ_CANDCAP = 1000;

// The run's state. The matrix arrays are the state's own when ownsmatrix is 1, else the search
// problem's (which has neither an objective row nor equality rows to add then).
struct feasjumpstate {
  // Rows: entries rowind/rowval[rowbeg[r] .. rowend[r]), right-hand side rhs[r].
  const int64_t *rowbeg;
  const int64_t *rowend;
  const int32_t *rowind;
  const double *rowval;
  double *rhs;
  // Columns: entries colind/colval[colbeg[j] .. colend[j]) (row and coefficient).
  const int64_t *colbeg;
  const int64_t *colend;
  const int32_t *colind;
  const double *colval;
  int32_t nrows;
  int32_t ncols;
  int32_t ownsmatrix;
  double *slack;       // per row
  double *evaldelta;   // per column; FJ_NOTEVAL when not evaluated in this iteration
  int32_t *vlist;      // violated rows
  int32_t *vpos;       // per row its position in vlist, -1 when not listed
  int32_t *tlist;      // columns touched in this iteration
  int32_t *tpos;       // per column its position in tlist, -1 when not listed
  int32_t *weight;     // per row
  int32_t *decforbid;  // per column: no decrease before this iteration
  int32_t *incforbid;  // per column: no increase before this iteration
  int32_t *evalcount;  // per column: evaluations in this iteration
  int32_t ntouched;
  int32_t evalcap;
  int32_t nviol;
  double violsum;  // sum of -slack over the violated rows
  int32_t objweight;
  double ratemean;  // running mean of 0.02 x the stopwatch reading at the checkpoints
  double budget;
  double curobj;
  double bestobj;
  int32_t bestnviol;
  double bestviolsum;
  int32_t iterlimit;
  int32_t nomove;    // consecutive iterations without a move
  int32_t lastbest;  // iteration of the last best record, -1 none
  int32_t found;
  int32_t npoints;
  int32_t pointlimit;
  int32_t noobjrow;
  int32_t allbinary;
  int32_t burst;
  int32_t nburst;
  int32_t chosen;  // candidate index, -1 none
  int32_t candcap;
  int32_t ncand;
  double *canddelta;
  int32_t *candscore;
  int32_t *candcol;
  int32_t *candsat;  // no row is violated after the move
  double rate[2];
  int32_t nevals[2];
  int32_t strategy;
  int32_t sinceeval;  // iterations since the last strategy evaluation
  double savedwork;
  int32_t savedcount;
  double savedsum;
};

// Slacks, the violated list, the violation sum and the current objective of x from scratch;
// every row weight becomes 1. keepbest 0 also makes the current violated count and sum the
// best ones. *feasible 1 when no row is violated. Returns the violated count.
int32_t feasjumprecompute(const mipprob &p, feasjumpstate *st, const double *x, int *feasible,
                          int keepbest, workctr *work);

// The iterations, until a stop: violated rows are sampled, proposals for their columns scored
// and one applied per iteration; every verified feasible point becomes the best point (best),
// and the objective row is then tightened below it. lb, ub, vtype: the columns' bounds and
// types; violsum is the state's violation sum at entry. The found flag, the points found, the
// best objective and the best point are left in the state and in best.
void feasjumploop(ZLVenv *env, const mipprob &p, uint64_t *rng, stopwatch *sw, feasjumpstate *st,
                  const double *lb, double violsum, const double *ub, const char *vtype,
                  double *best, double *x, workctr *work);

// Applies the chosen candidate at iteration iter: x and the current objective (obj the
// objective coefficients), the slacks, the violated list and sum, and the column's tabu
// iteration. *feasible 1 when no row is violated afterwards, else the candidate's flag.
void feasjumpapply(const double *obj, uint64_t *rng, feasjumpstate *st, double *x, int *feasible,
                   int32_t iter, workctr *work);

// Evaluates the current row-scan strategy after the last stretch of iterations and may switch
// to the other one; *scanmode and *passcount are the loop's. force opens a random pass at once.
void feasjumpstrategy(feasjumpstate *st, int32_t *scanmode, int32_t *passcount, int force,
                      workctr *work);

}  // namespace zelvon
