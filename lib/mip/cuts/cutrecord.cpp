// Operations on single cut records: creation, copy, normalisation and the violation measure.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Norm at or below which a cut holds no usable direction and becomes empty.
constexpr double NULLNORM = 1e-6;
constexpr double INTEGRALTOL = 1e-13;

// Adding the tolerance before the floor lets values just under an integer pass: 3 - 5e-14 floors
// to 3 and differs by 5e-14, while 2.5 floors to 2 and fails.
bool integral(double v) { return std::fabs(v - std::floor(v + INTEGRALTOL)) <= INTEGRALTOL; }

// Sorts the entries by column, the coefficients moving with their columns.
void sortentries(mipcut *cut) {
  const int32_t len = cut->nnz;
  bool sorted = true;
  // Equal neighbours count as sorted, so duplicate columns are left in place and not merged.
  for (int32_t k = 1; k < len && sorted; ++k) sorted = cut->ind[k - 1] <= cut->ind[k];
  if (sorted) return;
  std::vector<int32_t> order(static_cast<size_t>(len));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [cut](int32_t a, int32_t b) { return cut->ind[a] < cut->ind[b]; });
  // order[k] names the old position of the entry that belongs at k; reading from copies keeps
  // entries from being overwritten before they have moved.
  std::vector<int32_t> ind(cut->ind, cut->ind + len);
  std::vector<double> val(cut->val, cut->val + len);
  for (int32_t k = 0; k < len; ++k) {
    cut->ind[k] = ind[static_cast<size_t>(order[static_cast<size_t>(k)])];
    cut->val[k] = val[static_cast<size_t>(order[static_cast<size_t>(k)])];
  }
}

}  // namespace

// The scale is multiplied into coefficients and rhs at once, which is why the stored scale starts
// at 1.0. The sense is kept as passed, so an inequality needs a positive scale to keep its
// meaning.
int cutnew(ZLVenv *env, mipcut **out, int32_t nnz, const int32_t *ind, const double *val,
           char sense, double rhs, double scale, int32_t type, int32_t rank, int32_t force,
           int32_t keep, workctr *work) {
  *out = nullptr;
  auto *cut = static_cast<mipcut *>(envcalloc(env, 1, sizeof(mipcut)));
  if (cut == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (nnz > 0) {
    cut->ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(nnz)));
    cut->val = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(nnz)));
    if (cut->ind == nullptr || cut->val == nullptr) {
      cutfree(env, &cut);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t k = 0; k < nnz; ++k) {
      cut->ind[k] = ind[k];
      cut->val[k] = val[k] * scale;
    }
    cut->nnz = nnz;
  }
  cut->sense = sense;
  cut->kind = 'C';
  cut->rhs = rhs * scale;
  cut->objthresh = -MIP_INF;
  cut->listpos = -1;
  cut->type = type;
  cut->scale = 1.0;
  cut->rank = rank;
  cut->force = force;
  cut->keep = keep;
  cut->primal = 1;
  sortentries(cut);
  if (work != nullptr) workadd(work, 2.0 * std::max(nnz, 0) * work->rate);
  *out = cut;
  return 0;
}

void cutfree(ZLVenv *env, mipcut **cutP) {
  if (cutP == nullptr || *cutP == nullptr) return;
  envfree(env, (*cutP)->ind);
  envfree(env, (*cutP)->val);
  envfree(env, *cutP);
  *cutP = nullptr;
}

int cutdup(ZLVenv *env, const mipcut *cut, mipcut **copy) {
  *copy = nullptr;
  auto *c = static_cast<mipcut *>(envmalloc(env, sizeof(mipcut)));
  if (c == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *c = *cut;
  // The struct copy also took the source's array pointers; without clearing them, the cutfree on a
  // failed allocation would release the source's arrays.
  c->ind = nullptr;
  c->val = nullptr;
  if (cut->nnz > 0) {
    const size_t len = static_cast<size_t>(cut->nnz);
    c->ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * len));
    c->val = static_cast<double *>(envmalloc(env, sizeof(double) * len));
    if (c->ind == nullptr || c->val == nullptr) {
      cutfree(env, &c);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(c->ind, cut->ind, sizeof(int32_t) * len);
    std::memcpy(c->val, cut->val, sizeof(double) * len);
  }
  *copy = c;
  return 0;
}

// Undoes cutnormalize: coefficients 0.6 and 0.8 with rhs 2 and scale 5 return to 3, 4 and 10.
void cutscale(mipcut *cut) {
  if (cut->scale == 1.0) return;
  for (int32_t k = 0; k < cut->nnz; ++k) cut->val[k] *= cut->scale;
  cut->rhs *= cut->scale;
  cut->scale = 1.0;
}

// Stored values times scale always give the unscaled row, and integrality is judged on that
// product. A row 3, 4 <= 10 over integer columns has norm 5: it becomes 0.6, 0.8 <= 2 with scale 5
// and kind 'I'. Without column types the kind is 'C'.
void cutnormalize(mipcut *cut, const char *coltypes) {
  bool whole = coltypes != nullptr && integral(cut->rhs * cut->scale);
  for (int32_t k = 0; k < cut->nnz && whole; ++k) {
    whole = coltypes[cut->ind[k]] != 'C' && integral(cut->val[k] * cut->scale);
  }
  cut->kind = whole ? 'I' : 'C';
  sortentries(cut);
  double sq = 0.0;
  for (int32_t k = 0; k < cut->nnz; ++k) sq += cut->val[k] * cut->val[k];
  const double norm = std::sqrt(sq);
  // Prevents a division by zero; the rhs stays, so cuttrivial can still tell whether the empty row
  // holds.
  if (norm == 0.0) return;
  if (norm <= NULLNORM) {
    cut->nnz = 0;
    cut->rhs = 0.0;
    cut->scale = 1.0;
    return;
  }
  for (int32_t k = 0; k < cut->nnz; ++k) cut->val[k] /= norm;
  cut->rhs /= norm;
  // Multiplied, not assigned, because the cut may already carry a scale from an earlier
  // normalisation.
  cut->scale *= norm;
}

// Judges a row without entries, 0 <= rhs or 0 == rhs: an rhs of -1e-6 still holds, -1e-4 does not.
int cuttrivial(char sense, double rhs) {
  constexpr double EMPTYTOL = 9.999999999999999e-6;
  return sense == '=' ? (std::fabs(rhs) < EMPTYTOL ? 1 : 0) : (rhs > -EMPTYTOL ? 1 : 0);
}

// For a <= row, each small term is replaced by its smallest value over the box, moved to the
// right-hand side, so the row gets weaker but stays valid. Dropping 0.001 x with lower bound 2
// turns rhs 5 into 4.998.
int32_t cutdropsmall(const double *lb, const double *ub, int32_t *n, double *rhs, int32_t *idx,
                     double *a, double threshold) {
  int32_t q = 0;
  double r = *rhs;
  for (int32_t k = 0; k < *n; ++k) {
    if (std::fabs(a[k]) >= threshold) {
      idx[q] = idx[k];
      a[q] = a[k];
      ++q;
      continue;
    }
    const double b = a[k] > 0 ? lb[idx[k]] : ub[idx[k]];
    // An infinite bound leaves no finite value to move over, so the whole row becomes the empty 0
    // <= 0.
    if (std::fabs(b) >= 1e30) {
      *n = 0;
      *rhs = 0.0;
      return 0;
    }
    r -= a[k] * b;
  }
  *n = q;
  *rhs = r;
  return q;
}

int cutviolcheck(int32_t n, const int32_t *idx, const double *a, char sense, const double *lb,
                 const double *ub, double rhs, double f1, double f2, const double *x) {
  double s = 0.0;
  int32_t active = 0;
  double largest = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = idx[k];
    s += a[k] * x[j];
    // Counts entries away from the bound where their term is smallest.
    if ((a[k] > 0 && x[j] > lb[j] + 1e-6) || (a[k] < 0 && x[j] < ub[j] - 1e-6)) {
      ++active;
      largest = std::max(largest, std::fabs(a[k]));
    }
  }
  double v = s - rhs;
  if (sense == '=') v = std::fabs(v);
  // With largest 2, active 3, f1 0.1 and f2 0.05 the violation must reach both 0.2 and 0.3. With
  // no active entry both thresholds are 0, so a violation of exactly 0 passes.
  return f1 * largest <= v && f2 * largest * active <= v ? 1 : 0;
}

}  // namespace zelvon
