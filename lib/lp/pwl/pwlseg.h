// The piecewise-linear segment state of a simplex work area. A column with a piecewise-linear
// objective works as an ordinary bounded column whose bounds and cost are those of its current
// segment; the state owns the working bound and cost arrays the work area points at while it
// exists, and the current segment of every column. The segment data itself (starts, counts,
// slopes, intercepts, right ends) is borrowed from the model data the work area was built on.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct pwlseg {
  int32_t errcode;       // error code the dual hooks hand to the dual driver
  int32_t inplacemoves;  // consecutive dual iterations that only changed a segment
  int32_t inplacestall;  // how many of those made no progress
  int32_t npwl;          // columns in the segment form at build time
  double objoffset;      // sum of the intercepts of the current segments (state 1)
  int32_t state;         // 0 built, -1 segments to load, -2 nonbasic ones placed, 1 loaded
  int32_t stopseg;   // segment the entering column's step over its breakpoints ends on
  double stopdist;   // the entering column's distance to its own segment's end
  int32_t leavepos;  // basis position whose column leaves on segment leaveseg (-1 none)
  int32_t leaveseg;
  const int32_t *segstart;  // borrowed from the model data
  const int32_t *segcount;
  const double *segslope;
  const double *segicpt;
  const double *segend;
  const double *collb;
  double *lb;  // owned, n + m: working bounds and costs
  double *ub;
  double *cost;
  int32_t *curseg;    // owned, n: current segment relative to the column's first, -1 linear
  int32_t *savedseg;  // owned, n: segments of the stored best basis
  // The work area's own views of the model data's bounds and cost, put back when the state goes.
  double *viewlb;
  double *viewub;
  double *viewcost;
  double costmul;  // factor of the dual cost scaling on slopes and intercepts (1 without)
  int32_t n;
  int32_t m;
};

// Builds the record on the model's work area: 0 or 10001.
int pwlsegstate(ZLVmodel *model);
// Frees the record of a work area and points the work area at the model data's arrays again.
void pwlsegfree(spxwork *work);
// Loads the working arrays from the record by its state.
void pwlsegapply(spxwork *work, const mdldata *d);
// Moves column j from base segment b by step t; returns the new objoffset.
double pwlsetseg(pwlseg *rec, int32_t j, int32_t b, int32_t t);
// Puts column j on segment s (relative); returns the new slope.
double pwlsegcost(spxwork *work, int32_t j, int32_t s);
// Re-places every basic column whose value (absolute, by basis position) left its segment;
// returns the number of columns moved. State becomes 1.
int32_t pwlsegbasic(spxwork *work, const double *xbabs, const int32_t *head);
// Re-places the basic column of each of the count listed basis positions on the segment that
// holds its value (xb by position, head the basis header), without a tolerance: after an
// incremental update of the values a column just past a breakpoint is on the next segment.
template <typename T>
void pwlseglist(spxwork *work, int32_t count, const int32_t *pos, const T *xb, const int32_t *head);
// Loads a start basis (statuses in the interface's codes) and, with values, chooses every
// piecewise-linear column's segment from its value (user scale): 0 or 10001.
int pwlseginit(ZLVmodel *model, const int32_t *vbasis, const int32_t *cbasis, const double *x,
               const double *duals);
// The segment of column j (relative) whose interval holds v: the first whose right end is at or
// above v, the last one when none.
int32_t pwlsegof(const pwlseg *rec, int32_t j, double v);

// Hooks of the dual simplex driver.
void pwldualload(ZLVmodel *model);
void pwlsegsync(ZLVmodel *model);
int pwlsegerror(const spxwork *work);
double pwlsegobjconst(const spxwork *work);
void pwlsegscale(spxwork *work, double s, double oldscale);
// The segments go with the best basis: pwlsegsave copies the current segments when the statuses
// are stored, pwlsegrestore puts every column back on its stored segment when they are restored
// (the statuses are only valid on the segments they were stored with).
void pwlsegsave(spxwork *work);
void pwlsegrestore(spxwork *work);
// Pricing of nonbasic column j with reduced cost d on its current segment: a column at the lower
// end of a segment after the first moves to the upper end of the segment below when that one
// prices better by more than tol, and one at the upper end of a segment before the last moves to
// the lower end of the segment above likewise (its value stays, so the basic values do not
// change). Returns the reduced cost on the column's segment afterwards. The piecewise-linear
// primal prices this way.
template <typename T>
T pwlpricemove(spxwork *work, int32_t j, T d, double tol);
// True when column j of the work area sits nonbasic on an inner breakpoint.
bool pwlseginner(const spxwork *work, int32_t j);

}  // namespace zelvon
