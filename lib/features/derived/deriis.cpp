// The IIS model: a named copy of the model reduced to the members of its IIS record.
#include <new>
#include <vector>

#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "features/iis/iis.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Deletes the entries of one kind whose member flag is 0.
int dropnonmembers(ZLVmodel *copy, const int32_t *flags, int32_t count,
                   int (*del)(ZLVmodel *, int, const int *)) {
  std::vector<int> gone;
  for (int32_t i = 0; i < count; ++i) {
    // A flag of 0 marks a non-member. Indices are gathered first and deleted in one call, so none
    // of them is shifted by an earlier deletion.
    if (flags[i] == 0) gone.push_back(i);
  }
  if (gone.empty()) return 0;
  return del(copy, static_cast<int>(gone.size()), gone.data());
}

// The flags array is read as consecutive blocks: one entry per variable, then one per linear row,
// SOS, quadratic constraint and general constraint. With 3 variables and 2 rows, the row flags sit
// at 3 and 4 and the SOS flags start at 5. Block sizes come from src, whose counts stay put while
// the copy shrinks.
int reduce(ZLVmodel *copy, const mdldata &src, const int32_t *flags) {
  const int32_t n = src.numvars;
  int rc = 0;
  if (copy->data->numqnzs > 0) rc = ZLVdelq(copy);
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc == 0) rc = ZLVsetdblattr(copy, "ObjCon", 0.0);
  if (rc != 0) return rc;
  std::vector<double> zero(static_cast<size_t>(n), 0.0), lb(static_cast<size_t>(n)),
      ub(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    // Bounds start out open here; the flags below put back those that are members.
    const bool binary = src.vtype != nullptr && src.vtype[j] == 'B';
    lb[j] = binary ? 0.0 : -ZLV_INFINITY;
    ub[j] = binary ? 1.0 : ZLV_INFINITY;
  }
  if (n > 0) {
    std::vector<double> curlb(static_cast<size_t>(n)), curub(static_cast<size_t>(n));
    rc = ZLVgetdblattrarray(copy, "LB", 0, n, curlb.data());
    if (rc == 0) rc = ZLVgetdblattrarray(copy, "UB", 0, n, curub.data());
    if (rc != 0) return rc;
    for (int32_t j = 0; j < n; ++j) {
      // Bit 1 keeps the lower bound and bit 2 the upper. A continuous variable in [1, 5] with flag
      // 2 ends up with no lower bound and an upper bound of 5.
      if ((flags[j] & 1) != 0) lb[j] = curlb[j];
      if ((flags[j] & 2) != 0) ub[j] = curub[j];
    }
    rc = ZLVsetdblattrarray(copy, "Obj", 0, n, zero.data());
    if (rc == 0) rc = ZLVsetdblattrarray(copy, "LB", 0, n, lb.data());
    if (rc == 0) rc = ZLVsetdblattrarray(copy, "UB", 0, n, ub.data());
    if (rc == 0) rc = ZLVupdatemodel(copy);
    if (rc != 0) return rc;
  }
  // Variables are still all present, so the variable flags keep matching the copy's column numbers
  // until the last deletion.
  const int32_t *at = flags + n;
  rc = dropnonmembers(copy, at, src.numconstrs, ZLVdelconstrs);
  at += src.numconstrs;
  if (rc == 0) rc = dropnonmembers(copy, at, src.numsos, ZLVdelsos);
  at += src.numsos;
  if (rc == 0) rc = dropnonmembers(copy, at, src.numqconstrs, ZLVdelqconstrs);
  at += src.numqconstrs;
  if (rc == 0) rc = dropnonmembers(copy, at, src.numgenconstrs, ZLVdelgenconstrs);
  // The update comes before the counts and column lengths of the copy are read below.
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) return rc;

  // A variable stays when one of its bounds is a member or a remaining row uses it. SOS,
  // quadratic and general constraints name their variables in ways not counted here, so while
  // any of them remains every variable is kept.
  const mdldata &d = *copy->data;
  if (d.numsos > 0 || d.numqconstrs > 0 || d.numgenconstrs > 0) return 0;
  std::vector<int> unused;
  for (int32_t j = 0; j < n; ++j) {
    const bool used = d.vlen != nullptr && d.vlen[j] > 0;
    // A column with no entries left and neither bound bit set goes, binaries included.
    if (!used && (flags[j] & 3) == 0) unused.push_back(j);
  }
  if (!unused.empty()) {
    rc = ZLVdelvars(copy, static_cast<int>(unused.size()), unused.data());
    if (rc == 0) rc = ZLVupdatemodel(copy);
  }
  return rc;
}

}  // namespace

int deriismodel(ZLVmodel *model, ZLVmodel **out) {
  *out = nullptr;
  const iisresult *rec = model->iis;
  if (model->status != ZLV_INFEASIBLE || rec == nullptr || rec->flags == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No IIS available for current model");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  const mdldata &src = *model->data;
  if (src.numbilinear > 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "IIS for model with bilinear constraints not supported");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  if (src.numscenarios > 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "IIS for multi-scenario model not supported");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  ZLVmodel *copy = nullptr;
  int rc = dercopy(model, nullptr, &copy);
  if (rc == 0) {
    // The vectors in reduce can throw; catching here lets the half-reduced copy be freed below.
    try {
      rc = reduce(copy, src, rec->flags);
    } catch (const std::bad_alloc &) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  // A failed copy and a failed reduction both end here, with *out still null.
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

}  // namespace zelvon
