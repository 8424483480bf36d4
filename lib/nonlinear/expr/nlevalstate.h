// The evaluator of the nonlinear barrier: one state per barrier run over a list of nonlinear
// rows, with the Jacobian pattern and gradients of the expression rows by reverse-mode
// differentiation, the Hessian pattern with its colouring (nlhesspattern.h) and the weighted
// Hessian values computed in parallel work items (nlhessvals.h).
//
// An expression row is read as resvar (sense) expression and differentiated as
// expression(x) - resvar. Only expression rows (type NL) enter the state; the barrier handles
// univariate function rows through the function library directly.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

struct nlrow;
struct nlevalstate;

// One parallel work item of the Hessian evaluation. The first item runs in the calling thread
// and borrows the state's childcount and buffer; every other item owns its scratch.
struct nlevalitem {
  ZLVmodel *caller;  // the model whose status the evaluation reports into
  nlevalstate *state;
  taskrec *task;  // null for the first item
  nlrow *const *rows;
  const double *x;
  const double *weights;  // one per expression row
  workctr *work;
  double *out;          // Hessian values, indexed like the pattern entries
  int32_t *childcount;  // c entries, zero outside use
  double *pairs;        // 4c doubles: 2c (value, tangent) pairs
  double *direction;    // one per column, zero outside use
  double *product;      // one per column
  int64_t done;         // entries computed in the last call
  int error;            // 10001 when the item's thread could not be started
};

struct nlevalstate {
  int32_t count;        // expression rows
  int32_t *rowidx;      // list index of each expression row
  int32_t *rowpos;      // position among the expression rows of each list row, -1 for others
  int32_t *colmark;     // per column, zero outside a call
  int32_t *collist;     // per column
  int32_t *childcount;  // c entries (c: largest node count), zero outside a call
  double *buffer;       // 4c doubles
  double *stack;        // buffer[0 .. 2c)
  double *saved;        // buffer[2c .. 4c)
  uint64_t jacnnz;      // sum over expression rows of distinct columns + 1
  int64_t hessnnz;      // -1 without second derivatives
  int64_t *hessstart;   // count + 1
  int32_t *hessdir;     // hessnnz: the column whose colour selects the direction
  int32_t *hessread;    // hessnnz: the column at which the product is read
  int32_t *hesscolour;  // hessnnz: colour, local to its row
  double workper;       // estimated work of one parallel evaluation per item
  int32_t nitems;
  nlevalitem *items;
  int32_t nblocks;
  int32_t nextblock;  // next block to hand out, under mutex
  zmutex *mutex;
  int32_t *blockrow;    // nblocks + 1: expression row at which each block starts
  int64_t *blockentry;  // nblocks + 1: pattern entry at which each block starts

  // Construction facts kept for the pattern stage.
  int32_t ncols;
  int32_t maxnodes;     // c
  int32_t maxdistinct;  // largest number of distinct columns of a row
  int32_t maxvarnodes;  // largest number of VARIABLE nodes of a row
};

// Builds the state over the list rows[0 .. nrows-1]; with withhessian the Hessian pattern, its
// colouring, blocks and work items too. 0, 10001 or 10025; on failure nothing stays allocated
// and *stateP is untouched.
int nlevalnew(ZLVenv *env, int32_t ncols, int32_t nrows, nlrow *const *rows, int withhessian,
              nlevalstate **stateP);
// Releases everything and nulls the slot; a null slot or state is ignored.
void nlevalfree(ZLVenv *env, nlevalstate **stateP);

int32_t nlevalcount(const nlevalstate *state);
uint64_t nlevaljacnnz(const nlevalstate *state);
int64_t nlevalhessnnz(const nlevalstate *state);

// Jacobian pattern of one expression row: (rowindex, column) for the distinct columns of the
// expression in order of first use, then the result column. Returns k + 1.
int32_t nlevaljacpattern(nlevalstate *state, const nlrow *row, int32_t rowindex, int32_t *rowsout,
                         int32_t *colsout);
// Value and Jacobian values of one expression row, in the order of nlevaljacpattern (the result
// column's entry is -1). Returns k + 1.
int32_t nlevalgradrow(nlevalstate *state, const nlrow *row, const double *x, double *grad,
                      double *value, workctr *work);
// Value and gradient of an expression in array form. saved and stack hold 2n doubles each (only
// n are used), childcount and colmark are zero on entry and on exit. cols and grads receive the
// k distinct columns in order of first use and their partial derivatives.
double nlevalgrad(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                  const double *x, double *saved, double *stack, int32_t *childcount,
                  int32_t *colmark, int32_t *k, int32_t *cols, double *grads, workctr *work);
// The same with its scratch allocated and freed around the call: 0 or 10001.
int nlevalgradalloc(ZLVenv *env, int32_t ncols, int32_t n, const int32_t *opcode,
                    const double *data, const int32_t *parent, const double *x, double *value,
                    int32_t *k, int32_t *cols, double *grads);
// The value of one expression row with the state's scratch.
void nlevalrow(const nlrow *row, nlevalstate *state, const double *x, double *value, workctr *work);

}  // namespace zelvon
