// The steps of the model update and the bookkeeping the driver hands between them. Each step
// reads one part of the pending-change record, writes the model data and adds to the model's
// update work counter. Steps allocate what they need before they move anything, so a failing
// step leaves the model data as it was or in a finished state.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "model/update/pending.h"

namespace zelvon {

// Position of a change bit in the per-bit counters.
constexpr int updbitpos(int32_t bit) { return __builtin_ctz(static_cast<unsigned>(bit)); }

// What the driver counted and decided for one update.
struct updctx {
  ZLVmodel *model;
  ZLVenv *env;
  mdldata *data;
  mdlpending *pend;
  double inf;  // ZELV_PAR_INFBOUND

  int32_t numvars;      // NumVars read at the counting step
  int32_t numconstrs;   // NumConstrs read at the counting step
  int32_t rowbits[14];  // rows per constrflags bit
  int32_t colbits[13];  // columns per varflags bit
  int32_t qcstruct;     // structural changes of quadratic constraints plus added ones
  int32_t qcrenames;
  int32_t qctags;
  int32_t addrows;
  int32_t addranges;
  int32_t addcols;
  int64_t coefs;
  int64_t qterms;
  int64_t bounds;
  int32_t soswork;
  int32_t gcstruct;
  int32_t gcnames;
  int32_t nlrows;
  int32_t nlstruct;
  int32_t nlnames;
  int32_t nltags;
  int32_t bilins;
  int32_t conework;
  bool multiobj;
  bool scenarios;
  bool starts;
  bool pwlstaged;  // some variable carries VCHG_PWLOBJ
  bool sensedue;
  bool objcondue;
  bool delqdue;

  int32_t pwlbounds;  // bound changes of columns with piecewise-linear points
  int keep;           // basis keep mode: 2 work area kept, 1 statuses kept, 0 nothing
  int scaled;         // the data is held scaled (or with negated columns)
  bool keepscaled;    // the data stays scaled through the change steps
  bool coefkept;      // a coefficient change in a basic column kept the basis
  double *newscale;   // scale factors of the kept rows and columns, installed at the end
  double newobjscale;
  bool addedfirst;  // the additions ran before every other change
  bool appended;    // rows or columns were appended in the main sequence
  bool coldel;      // the per-variable user arrays were dropped with deleted columns
  bool rowdel;      // the per-constraint user arrays were dropped with deleted rows

  // The basis the keep decision looked at: statuses of the columns, then of the rows from
  // basisrowoff on; from the simplex work area or from the warm-start record.
  const int32_t *basis;
  int32_t basisrowoff;
  bool basisfromwork;
  bool basisqp;

  int32_t rows(int32_t bit) const { return rowbits[updbitpos(bit)]; }
  int32_t cols(int32_t bit) const { return colbits[updbitpos(bit)]; }
};

// ---- Change, matrix and capacity steps ----

void mdlupdrhs(ZLVmodel *model);
int mdlupdsense(ZLVmodel *model);
void mdlupdmodelsense(ZLVmodel *model);
int mdlupdobj(ZLVmodel *model);
void mdlupdobjcon(ZLVmodel *model);
void mdlupddelq(ZLVmodel *model);
int mdlupdvtype(ZLVmodel *model);
void mdlupdbounds(ZLVmodel *model);
// The bound step while the simplex work area and its factor stay in use: keeps the statuses
// consistent and records per row how far its activity moved. 0 or 10001 (the lists are emptied
// in any case).
int mdlupdbndbasis(ZLVmodel *model);
// Keeps only the latest change of every (row, column) pair. 0 or 10001.
int mdlupdcoefdedup(ZLVenv *env, mdlpendcoefs *coefs);
// Drops changes that need nothing, and grows the matrix and the per-column and per-row arrays
// for what the coefficient changes and the queued rows and columns add. 0 or 10001.
int mdlupdcoefprep(ZLVmodel *model);
int mdlupdcoefs(ZLVmodel *model);
int mdlupdqterms(ZLVmodel *model);
// The names of the range columns of k queued rows ("Rg" and the row's name, or "RgR<number>"),
// taken from the name storage before the rows are appended; *outP gets k entries (NULL for
// ordinary rows), or NULL when the model keeps no names. 0 or 10001.
int mdlupdrangenames(ZLVmodel *model, char *const *rownames, int32_t k, const double *rangelo,
                     char ***outP);
// Turns the range rows among the k rows just appended into equalities with a new column each
// (rhs and rangelo of the queued rows; the names from mdlupdrangenames or NULL).
void mdlupdrangecols(ZLVmodel *model, int32_t k, const double *rhs, const double *rangelo,
                     char **colnames);
// Reallocate every per-column (per-row) array of the model data and the handle to n entries.
int mdlgrowcols(ZLVmodel *model, int32_t n);
int mdlgrowrows(ZLVmodel *model, int32_t n);
// Position of every queued change's entry in the matrix arrays, or -1 when absent; changes
// with constr < 0 are skipped. 0 or 10001.
int mdlcoefpositions(const mdldata *data, ZLVenv *env, const mdlpendcoefs *coefs, int64_t *pos);

// ---- Addition steps ----

void mdlupdaddcols(ZLVmodel *model);
int mdlupdaddrows(ZLVmodel *model);
// Appends the queued columns and rows in one pass (both blocks hold items).
int mdlupdappendboth(ZLVmodel *model);
int mdlupdgrowflags(ZLVenv *env, mdlpending *pend, const mdldata *data);
int mdlupdsos(ZLVmodel *model);
int mdlupdgenconstrs(ZLVmodel *model);
int mdlupdnlrows(ZLVmodel *model);
int mdlupdnl(ZLVmodel *model);
int mdlupdqconstrs(ZLVmodel *model);
int mdlupdbilins(ZLVmodel *model);
int mdlupdcones(ZLVmodel *model);

// ---- Removal steps, name and tag storage ----

int mdlupddelrows(ZLVmodel *model);
int mdlupddelcols(ZLVmodel *model);
int mdlcompactnames(ZLVmodel *model);
int mdlcompacttags(ZLVmodel *model);
// 10003 with "%s tags need to be unique." when two non-empty tags of the n are equal; adds the
// number of non-empty tags to *counter. 0, 10001 or 10003.
int mdlchktagsunique(ZLVenv *env, char *const *tags, int32_t n, const char *kind, int64_t *counter);

// ---- Basis, warm-start and scaling preservation ----

// Classifies the caller's start vectors and checks the caller's basis (at every update).
void mdlupdwarmcheck(ZLVmodel *model);
// Before the additions: saves the current basis statuses (NULL when there is none). 0 or 10001.
int mdlupdsavebasis(ZLVmodel *model, int32_t **savedP);
// After the capacities grew: a warm-start record over the grown counts from the saved basis,
// which it frees. 0 or 10001.
int mdlupdcarrybasis(ZLVmodel *model, int32_t *saved, int32_t oldcols, int32_t oldrows);
// The basis keep mode of a structural update (also the bound-flag test). Sets ctx.keep.
void mdlupdkeepmode(updctx &ctx);
// Drops the caller's start vectors when the structure changes.
void mdlupdwarmvectors(updctx &ctx);
// Drops them with the warning of their start state and invalidates the warm-start record.
void mdlupddropvectors(ZLVmodel *model);
// Creates or rebuilds the warm-start record by the keep mode. 0 or 10001.
int mdlupdwarmrecord(updctx &ctx);
// Decides whether the data stays scaled and builds the scale factors of the kept rows and
// columns when the scaling can be carried. 0 or 10001.
int mdlupdscaling(updctx &ctx);
// Installs the scale factors built by mdlupdscaling.
void mdlupdinstallscale(updctx &ctx);

}  // namespace zelvon
