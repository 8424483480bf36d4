// Convexity of quadratic matrices: whether the objective's Q or a constraint's Q is positive
// semi-definite, read from a factorization with the regularizing pivot rule; the diagonal
// adjustments that make it so, made smaller by Gershgorin bounds, inverse iteration and shifts;
// and the separable form of a quadratic objective around a factored Q.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct barwork;
struct barfactor;

// The objective's Q: report mode (any of maximum, sum, count given) measures the adjustment
// without changing anything; adjust mode (none given) applies an adjustment of at most PSDTol.
int barobjqpsd(ZLVmodel *model, int exempt, double *maximum, double *sum, int32_t *count,
               barwork **workhandle, barfactor **factorhandle, int *adjusted, workctr *counter);
int barconqpsd(ZLVmodel *model, int objective, int exempt, int64_t count, const int32_t *rows,
               const int32_t *cols, const double *vals, int32_t *dim, int32_t *zeropivots,
               barwork **work, barfactor **factor, workctr *counter);
double barpsdcolumn(int32_t position, const barwork *work, const barfactor *factor, int32_t *count,
                    double *pivot, int32_t *cols, double *vals);
void barpsdrelease(ZLVenv *env, barwork *work, barfactor *factor);
void barpsdfree(ZLVenv *env, barwork *work, barfactor *factor);
int barconqadjust(ZLVmodel *model, int32_t *nlin, int32_t *lincols, double *linvals, int64_t count,
                  const int32_t *rows, const int32_t *cols, double *vals, int32_t *scratch,
                  int exempt, int *adjusted, workctr *counter);
int barpsdbqpcol(ZLVmodel *model, int32_t *column, workctr *counter);
int barpsdobjsplit(ZLVmodel *model, double *result, workctr *counter);
// The column to fix in a binary quadratic objective unchanged by x -> 1 - x, read from a
// factorization of its Q; -1 when Q factors to nothing. 0 or the factorization's code.
int barquboflipcol(ZLVmodel *model, int32_t *column, workctr *counter);

// ---- reduction of adjustments (barpsdreduce.cpp) ----
// Largest matrix the confirmation below factors densely.
inline constexpr int32_t PSD_CONFIRM_MAXDIM = 2000;
// Confirms a verdict of the factorization test: *psd = 1 when the factored matrix (without its
// adjustments) is positive semi-definite up to PSDTol, judged by a dense factorization with
// symmetric pivoting; a rounding artefact of the sparse elimination order on a singular matrix
// then no longer counts as non-convexity. Matrices above PSD_CONFIRM_MAXDIM are not judged.
int barpsdconfirm(ZLVenv *env, const barfactor *factor, int *psd, workctr *counter);
int barpsdgersh(ZLVmodel *model, const int32_t *symidx, barfactor *factor, workctr *counter);
int barpsdshrink(ZLVmodel *model, const int32_t *symidx, barfactor *factor, int32_t *column,
                 workctr *counter);
int barpsdshift(ZLVmodel *model, barwork *work, barfactor *factor, int32_t *column,
                workctr *counter);

// ---- separable form (barqsep.cpp) ----
int barqsepreform(ZLVmodel *model, workctr *counter);
// True when a quadratic objective term touches a cone member: the cone block of the Newton
// system has no room for it, so the separable form moves the term onto a free copy.
bool barqonconemembers(const mdldata *d);
int barqsepresult(ZLVmodel *model);

// 0 without quadratic objective terms, 1 when every term is diagonal, 2 otherwise.
int lpqobjkind(const ZLVmodel *model);

}  // namespace zelvon
