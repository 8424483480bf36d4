// Component sub-models: the sub-MIP of one group of the decomposition, built from the search's
// model under the current bounds, with its settings, start, solves and results. The record
// compinfo lives in the driver's component array between sweeps and, when the decomposition
// stays on the search, between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

struct compfull;
struct comprelay;
struct mipsearch;
struct workctr;

template <typename T>
using compvec = std::vector<T, envallocator<T>>;

struct compinfo {
  explicit compinfo(ZLVenv *env)
      : init(envallocator<double>(env)),
        map(envallocator<int32_t>(env)),
        xbuf(envallocator<double>(env)),
        startx(envallocator<double>(env)) {}
  ZLVmodel *sub = nullptr;  // named "component<id>"
  compvec<double> init;     // initial value of every component column
  compvec<int32_t> map;     // search columns of the component (ascending), then its rows
  compvec<double> xbuf;     // the sub-model's best solution, in its columns
  compvec<double> startx;   // a start waiting for the sub-model (empty until first used)
  int32_t startpending = 1;  // 1 nothing to post; 0 startx waits for the next solve
  int32_t ncols = 0;
  int32_t nrows = 0;
  int32_t nextra = 0;  // SOS members outside the group, fixed columns after the group's own
  int32_t intvio = 0;  // integrality violations of the initial values (no solution yet)
  int32_t status = 1;  // 1 at build time, then the sub-model's Status after each solve
  int32_t newsol = 0;
  int32_t hassol = 0;
  int32_t zeroobj = 1;      // every component column has objective 0
  double objval = 1e100;    // best objective found (minimisation form)
  double objbound = 0.0;    // best bound read (objective of the initial values at build)
  double objboundc = 0.0;
  double curobj = 0.0;
  double iters = 0.0;
  double nodes = 0.0;
  double open = 0.0;
  double deadline = 1e100;  // work deadline of the current solve (the sub-model reads it)
};

// Initial value of a search column: its root LP value when the root stored one, else the
// bound its objective prefers (lb when fixed; 0 inside the bounds without objective; else the
// bound of smaller magnitude).
double compinitval(const mipsearch *search, int32_t col);
// The value a column with no binding row takes: its best bound by its objective.
double compbestbound(double lb, double ub, double c);

// Builds the record and sub-model of one group (columns, rows and SOS constraints ascending,
// search indices) and stores it in *slot. Rows take the combined vector of full for the columns
// outside the group; SOS members outside it become fixed extra columns at those values.
int compbuildmodel(mipsearch *search, compinfo **slot, int32_t id, compfull *full,
                   int32_t ncols, const int32_t *cols, int32_t nrows, const int32_t *rows,
                   int32_t nsos, const int32_t *sos, workctr *work);
// Builds every group 1 .. n into comps[0 .. n-1], stopping at the first error.
int compbuildall(mipsearch *search, int32_t n, const int32_t *label, compinfo **comps,
                 compfull *full, workctr *work);
// The sub-model's settings: quiet, no stop values of its own, exact gaps, no cutoff, its parts
// solved once each, the LP method 4 for a group without integer columns, and the node files in
// nodefiledir. 0 or the first setter's error.
int compsetparams(compinfo *comp, const mipsearch *search, const char *nodefiledir);
// Offers the incumbent's part to the sub-model as its Start and notes whether it solves the
// group; without an incumbent the guide point's part, only when it lies within the bounds and
// solves the group (else the sub-model gets no start).
int compsetstart(mipsearch *search, compinfo *comp, compfull *full, workctr *work);
// Solves the sub-model with the given node limit (total nodes of the sub-model) and work
// allowance (1e100: none) on the search's work counter.
int compoptnodes(mipsearch *search, compinfo *comp, workctr *work, double nodelimit,
                 double allowance);
// A sweep's solve of the group handed to relay: the node limit is the sweep's limit on top of
// the nodes the sub-model explored already, within what the parent's NodeLimit leaves after the
// other groups' nodes; the sub-model runs with compcallback. Node values a parent query wrote
// into the relay's column values are replaced by the group's solution (or initial values)
// afterwards. 0 or an error code.
int compoptimize(mipsearch *search, compinfo *comp, comprelay *relay, workctr *work,
                 double parentlimit, double sweeplimit);
// Reads Status, counts, bounds and objective after a solve.
int compresults(compinfo *comp, workctr *work);
// Copies a new solution of the sub-model into its buffer and the combined vector of full, and
// into values (the relay's column values, NULL none), whose group objective it then becomes.
int compgetx(compinfo *comp, compfull *full, double *values, workctr *work);
// Frees the sub-model and the record and clears the slot; nothing for an empty slot.
void compfreemodel(ZLVenv *env, compinfo **slot);

}  // namespace zelvon
