// Queuing of quadratic objective terms; the update merges terms of the same pair.
#include "model/store/qpterms.h"

#include <cstdint>

#include "model/store/mdlchange.h"
#include "model/store/mdlchecks.h"
#include "model/update/pending.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Queues quadratic objective terms in the model's pending record and brings constraint sense
// characters into canonical form. The exported function checks the model and hands the batch to
// addqpterms, which validates values and indices, lets qtermblock make room and only then appends.
// When a batch fails on a usable model that is not busy, the whole queue is discarded, including
// what earlier calls had staged.
inline constexpr int64_t QTERM_SLACK = 1000;  // room added to every block growth

int qtermblock(ZLVmodel *model, int64_t n) {
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  if (pend->qterms == nullptr) {
    pend->qterms = mdlpendcoefnew(env, (n > 0 ? n : 0) + QTERM_SLACK);
    return pend->qterms != nullptr ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendcoefs *blk = pend->qterms;
  if (blk->count + n <= blk->cap) return 0;
  // Growth follows the queued count, so many small batches do not each reallocate: with 10000
  // terms queued and 500 new ones the block gets 500 + 1000 + 11000 = 12500 entries.
  const double want = static_cast<double>(n) + 1000.0 + 1.1 * static_cast<double>(blk->count);
  return mdlpendcoefresize(env, blk, static_cast<int64_t>(want));
}

int addqpterms(ZLVmodel *model, int n, const int32_t *qrow, const int32_t *qcol,
               const double *qval) {
  if (qrow == nullptr || qcol == nullptr || qval == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if (n < 0) {
    int rc = mdlpendget(model);
    return rc != 0 ? rc : qtermblock(model, 0);
  }
  int rc = mdlchknaninf(model->env, n, qval);
  if (rc != 0) return rc;
  rc = mdlpendget(model);
  if (rc != 0) return rc;
  const int32_t numvars = model->pending->numvars;
  // The batch is checked completely before the block is touched, so a bad index leaves no partial
  // batch. The bound is the record's own variable count, which can exceed that of the model data.
  for (int k = 0; k < n; ++k) {
    if (qrow[k] < 0 || qrow[k] >= numvars || qcol[k] < 0 || qcol[k] >= numvars) {
      return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    }
  }
  rc = qtermblock(model, n);
  if (rc != 0) return rc;
  mdlpendcoefs *blk = model->pending->qterms;
  int64_t at = blk->count;
  for (int k = 0; k < n; ++k, ++at) {
    // The larger index goes to var, so (2,5) and (5,2) are both stored as var 5, constr 2 and can
    // be recognized as one pair.
    const bool rowlarger = qrow[k] >= qcol[k];
    blk->var[at] = rowlarger ? qrow[k] : qcol[k];
    blk->constr[at] = rowlarger ? qcol[k] : qrow[k];
    blk->val[at] = qval[k];
  }
  blk->count = at;
  return 0;
}

}  // namespace

int mdlchksense(ZLVmodel *model, char *sense) {
  const char c = *sense;
  if (c == '<' || c == '=' || c == '>') return 0;
  if (c >= 'A') {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == 'e' || lower == 'l' || lower == 'g') {
      *sense = lower == 'e' ? '=' : (lower == 'l' ? '<' : '>');
      return 0;
    }
  }
  if (model != nullptr) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'", c);
  }
  return ZLV_ERROR_INVALID_ARGUMENT;
}

}  // namespace zelvon

extern "C" ZLV_EXPORT int ZLVaddqpterms(ZLVmodel *model, int numqnz, const int *qrow,
                                        const int *qcol, const double *qval) {
  using namespace zelvon;
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = mdlcheckbusy(model);
  // An empty batch succeeds here before the arrays are looked at, so they may be NULL.
  if (rc == 0 && numqnz == 0) {
    errorclear(model->env);
    return 0;
  }
  if (rc == 0) rc = addqpterms(model, numqnz, qrow, qcol, qval);
  if (rc == 0) {
    errorclear(model->env);
    return 0;
  }
  if (modelcheck(model, 0) != 0) return rc;
  setmodelerror(model, rc, 0, "Problem adding quadratic coefficients");
  modelerrdefault(model, rc);
  // A busy model's queue belongs to the running optimization and is left alone.
  if (rc != ZLV_ERROR_OPTIMIZATION_IN_PROGRESS) mdlpenddiscard(model->env, model->pending);
  return rc;
}
