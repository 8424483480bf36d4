// The worker's cache of parked sub-solves: one sub-MIP and one pure LP that stopped at their
// soft work limit inside a worker of the parallel tree, kept to be resumed at the start of a
// later scheduler call of the same worker while the incumbent has not improved meanwhile.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct mipnode;
struct nodelpctx;

struct submipcache {
  // The sub-MIP slot: the parked sub-model (owning its environment and the search kept on its
  // presolved model), the map of the search's columns to the sub-model's (-1 for a column left
  // out), the values of the left-out columns, the caller's identifier and restricted flag, the
  // flags (low byte: a caller of the nonlinear path), the best known objective and the work
  // reading when it was parked, the work limit the sub-solve runs to beyond its soft share, and
  // the resume flag (0 when parked; the worker's loop sets 1; resumed only while 1).
  ZLVmodel *model;
  int32_t *map;
  double *fixed;
  int32_t ncols;
  int32_t id;
  int32_t restricted;
  int32_t flags;
  double objstart;
  double workstart;
  double hardlimit;
  int32_t resume;
  // The LP slot: the node-LP context and the parentless node of the parked LP, with the same
  // bookkeeping.
  nodelpctx *lpctx;
  mipnode *lpnode;
  int32_t lpid;
  double lpobjstart;
  double lpworkstart;
  double lphardlimit;
  int32_t lpresume;
};

}  // namespace zelvon
