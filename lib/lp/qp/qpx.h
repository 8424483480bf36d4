// QP simplex: a convex QP is solved on its Karush-Kuhn-Tucker system. This unit builds that
// system as a second model data record (the model's KKT slot, found first by mdlsolvedata),
// translates a VBasis/CBasis basis into the statuses of its 2(n+m) variables and drives the
// solve: restart codes of the iteration, the model status and the objective attributes.
//
// KKT layout for a QP of n columns and m rows (min c'x + x'Hx/2, A x ~ b, l <= x <= u):
//   columns x_0 .. x_{n-1}, then the row multipliers y_0 .. y_{m-1};
//   rows: n stationarity rows (sense '=', right-hand side c), then the m model rows;
//   matrix [[-H, A'], [A, 0]];
//   the slack of stationarity row j is the reduced cost d_j, that of model row i its slack s_i.
// Variable indices over 2(n+m): x_j = j, y_i = n+i, d_j = (n+m)+j, s_i = (n+m)+n+i; the
// complement of a variable sits at index distance n+m.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;
struct spxwork;

// State word of the KKT model data (mdldata::state).
inline constexpr int32_t QPX_KKTSTATE = 21;

// Solves the model's QP by the QP simplex. sel: -1 resolves to 0 for Method 0 and 1 otherwise;
// vbasis/cbasis: an optional start (both or neither). 0 with the model status set, 10001,
// 100001 (the warm basis was dropped before any iteration; the caller retries with
// ZELV_PAR_WARMBASIS 2), or the error of scaling, the work-area build or the solution check.
int qpxsolve(ZLVmodel *model, int sel, const int32_t *vbasis, const int32_t *cbasis,
             workctr *work);

// Builds the KKT model data of the model's current data into the KKT slot (model->derived2),
// replacing what it held: 0 or 10001.
int qpxkktbuild(ZLVmodel *model);

// Writes the parts of KKT system k that follow the QP's data q without changing the matrix:
// the objective sense and constant, the right-hand sides (c, then b), the row senses and the
// bounds of all 2(n+m) variables (inf: the infinite bound). A kept KKT system is brought up to
// date with it before every solve, so that bound, objective and right-hand-side changes reach
// the iteration.
void qpxkktdata(mdldata *k, const mdldata *q, double inf);

// True when KKT system k holds what qpxkktdata would write for q (and has its size): an
// earlier answer on it still answers the QP.
bool qpxkktcurrent(const mdldata *k, const mdldata *q, double inf);

// True when the data record is a KKT system built by qpxkktbuild.
inline bool qpxiskkt(const mdldata *d) { return d != nullptr && d->state == QPX_KKTSTATE; }

// Writes the KKT statuses of a VBasis/CBasis basis into the model's work area and clears its
// fresh-start flag: of each pair (x_j, d_j) and (y_i, s_i) exactly one is basic.
void qpxsetbasis(ZLVmodel *model, const int32_t *vbasis, const int32_t *cbasis);

// The crash start of a fresh solve (n: the QP's columns): every KKT row's slack basic at the
// row's position; x_j with a diagonal-only Hessian column basic at the minimiser of its
// separable part when that lies within its bounds, else at the bound; other variables at a bound
// by their bounds; the first n basic values hold the reduced costs of that point. 0, or 3 with
// the work area's status 3 when some bounds cross.
int qpxcrash(spxwork *w, int32_t n);
// Gives the basic variables consecutive positions (columns, then slacks) with their values and
// the basis header, and normalises the nonbasic statuses by the bounds; clears the fresh-start
// flag.
void qpxnormalise(spxwork *w);
// The QP objective c'x + x'Hx/2 of the current point (internal, minimisation sense), from the
// KKT rows' right-hand sides and the basic values, plus the shift correction.
double qpxobjective(const spxwork *w, int32_t n, double shiftcorrection);
// The QP objective c'x + x'Hx/2 of the current point evaluated from the columns' values and the
// Hessian itself (internal, minimisation sense). The form above equals it only as far as the
// point satisfies the stationarity rows; on large curvature and values their residual can move
// it far beyond the tolerances, so the objective of a final point is taken from this one.
double qpxpointobjective(const spxwork *w, int32_t n);
// 1 when the open pair (a KKT column index or its complement) is consistent, 0 when its primal
// member lies beyond a bound while its dual member pushes it further out.
int qpxpaircheck(const spxwork *w, int32_t n, int32_t pair);

// The start of a QP simplex run on the model's KKT work area: the QP record initialised (shifts
// of an earlier run undone, phase 1, the pricing mode, the square root of the Markowitz
// tolerance), then the statuses in the work area when given and no fresh start is flagged, else
// the crash start (selector non-zero) or the basis of the LP without objective solved on a copy
// (selector 0, phase 2); statuses normalised with their basis header. A re-solve of an optimum
// keeps its factor and starts in phase 2. 0 (the work area's status 3 when the crash found
// crossed bounds, or the copy's infeasible or limit status), 10001, or the copy's error. The
// copy gets the time and work that the run's counter wc (when given) has left.
int qpxstartup(ZLVmodel *model, bool given, const workctr *wc = nullptr);

// Whether the rows and bounds of the data being solved admit a point, by the LP without an
// objective built from that data: feasible 1 yes, 0 no, -1 undecided (a limit or a numerical
// end of the LP; limit, when given, receives the limit status that stopped it, else 0). The LP
// gets the time and work that wc (when given) has left. 0 or an error code.
int qpxfeasible(ZLVmodel *model, int *feasible, const workctr *wc = nullptr,
                int *limit = nullptr);

// One run of the QP simplex on the work area (flag 1 after a switch to extended arithmetic):
// 0 or an error code, the outcome in the work area's status.
int qpxsimplexsel(ZLVmodel *model, int flag, workctr *work);

// The result of a run in the caller's terms, for the model whose work area is the KKT system of
// its own data: whether it holds a solution (an optimum or a limit stop) or a basis, the values
// (any pointer may be NULL; 10005 without a solution) and the VBasis code of column j.
bool qpxholdssol(const ZLVmodel *model);
bool qpxholdsbasis(const ZLVmodel *model);
int qpxsolvecs(const ZLVmodel *model, double *x, double *slack, double *pi, double *rc);
int32_t qpxvbasis(const ZLVmodel *model, int32_t j);

}  // namespace zelvon
