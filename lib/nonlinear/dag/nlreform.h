// Reformulation of the nonlinear rows of type NL of a presolved model into auxiliary columns
// with linear rows, bilinear equalities (through the product term table) and univariate function
// rows.
//
// The rows come from the expression DAG's write-back: the data entry of every operator node holds
// the node's order position, and poslb/posub hold the bounds of each position's value. Every
// operator node gets a column of its own where it needs one; a position shared by several rows
// (or occurring twice in one) is built once. The position map handed back gives, per position,
// the column that carries its value (-1 where none does); the crush of solutions uses it.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/dag/nlprodtab.h"
#include "runtime/workctr.h"

namespace zelvon {

// State shared by the steps of one reformulation call.
struct nlreformctx {
  ZLVmodel *model;
  ZLVenv *env;
  nlprodtab *table;
  int32_t *posmap;
  const double *poslb;
  const double *posub;
  const char *posdir;
  int32_t ncols;   // columns of the model data at entry
  int32_t nadded;  // columns added during the call (indices ncols, ncols + 1, ...)
  double *acc;     // dense accumulator over columns, 1e-200 marks an empty entry
  int64_t accsize;
  int32_t *idx;  // term buffers
  double *val;
  int32_t bufsize;
  int32_t *acclist;  // columns touched in the accumulator
  workctr *work;
};

// Removes every NL row of the model: adds the auxiliary columns and rows, builds the product
// chains, updates the model, frees the NL rows and tightens the bounds of the remaining function
// rows. On success *nposout receives npos and *posmapout the position map (the caller owns and
// frees it with envfree); on failure both are untouched. Returns 0 at once when the model has no
// nonlinear rows, no row of type NL, or goes to the local nonlinear path without
// ZELV_PAR_NLBARDISAGG 1. 3 when the bound tightening of the function rows proves the model
// infeasible; 10001, 10003 and 10024 (unsupported powers, with a message) otherwise.
int nlreformulate(ZLVmodel *model, int32_t npos, const double *poslb, const double *posub,
                  int32_t *nposout, int32_t **posmapout, workctr *work);

// Builds operator node l of one row (opcode, data, parent arrays of n nodes; y its result column)
// whose children are the nchild entries childnode/childslot (first child first; slot -1 for a
// constant or variable child) and writes its result pair into slot u of nodecol/nodecoef.
int nlreformaddrows(nlreformctx &ctx, const int32_t *opcode, const double *data,
                    const int32_t *parent, int32_t y, int32_t *nodecol, double *nodecoef, int32_t l,
                    int32_t u, int32_t nchild, const int32_t *childnode, const int32_t *childslot);

// The function row of a univariate node: result e (sense) f(argument) of the given type and
// parameter a. pos is the node's position or -1 (a new free result column); root marks the
// row's root (the result is posmap[pos]). The argument is argcol with coefficient argcoef (the
// child's result pair), argpos its position (-1 for a column child).
int nlreformfunc(nlreformctx &ctx, bool usetable, int32_t *nodecol, double *nodecoef, double a,
                 char sense, int32_t type, int32_t pos, int32_t u, bool root, int32_t argcol,
                 double argcoef, int32_t argpos);

// Per position: '=' when the node's value must be exact, '<' or '>' when one side suffices, 0
// when no NL row reaches it. 0 or 10001.
int nlreformdirs(ZLVmodel *model, int32_t npos, char *posdir, const double *poslb,
                 const double *posub, workctr *work);

}  // namespace zelvon
