// The cuts of a search carried into the search of the model rebuilt from it: each row is crushed
// through the rebuilt model's presolve onto the new search's columns and filed in its pool. Also
// the flat rows a pool hands out and a model takes for its next search, within one solve and,
// checked, between the workers of distributed MIP.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "mip/cuts/cutlist.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutrec.h"
#include "mip/cuts/mipdomain.h"
#include "model/store/mdlrec.h"
#include "mip/node/nodexchange.h"
#include "mip/search/mipsearch.h"
#include "model/stats/stats.h"
#include "presolve/transform/precrush.h"
#include "runtime/memory.h"
#include "presolve/transform/pretrans.h"
#include "remote/rmtexchange.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Code of the crush for a row it cannot map.
constexpr int NOMAP = 20000;
// The cut-type code imported cuts are filed and counted under.
constexpr int32_t IMPORTTYPE = 19;

// The layout of a model's imported cuts: senses, right-hand sides, types and ranks.
enum { IMP_SENSE = 0, IMP_RHS = 1, IMP_TYPE = 2, IMP_RANK = 3 };

// The cuts of the list in export order (list 2: LP rows first).
std::vector<const mipcut *> exportorder(const cutpool *pool, int32_t list) {
  // Lists 1 and 3 read the active cuts, any other number the stored ones. The vector holds
  // borrowed pointers, so it must be used before the pool changes.
  const bool active = list == 1 || list == 3;
  mipcut *const *cuts = active ? pool->active.cuts : pool->stored.cuts;
  const int32_t n = active ? pool->active.count : pool->stored.count;
  std::vector<const mipcut *> order;
  order.reserve(static_cast<size_t>(n));
  if (list == 2) {
    // Two passes split the cuts without reordering either group: listpos values -1, 4, -1, 0 give
    // cuts 1, 3, 0, 2.
    for (int32_t k = 0; k < n; ++k) {
      if (cuts[k]->listpos >= 0) order.push_back(cuts[k]);
    }
    for (int32_t k = 0; k < n; ++k) {
      if (cuts[k]->listpos < 0) order.push_back(cuts[k]);
    }
  } else {
    order.assign(cuts, cuts + n);
  }
  return order;
}

}  // namespace

// Each eligible row goes through the local carry function, first from the stored list, then from
// the keep list. The source pool is only read. A missing source or target pool counts as nothing
// to do, not as an error.
int mipcarrycuts(mipsearch *s, const cutpool *from, workctr *work) {
  if (from == nullptr || s->pool == nullptr) return 0;
  pretrans *t = s->trans;
  const int32_t n = s->prob.n;
  // Without a transform the rows stand on the same columns.
  const int32_t incols = t != nullptr ? std::min(t->modelcols, t->workcols) : n;
  ZLVenv *env = mipenv(s);
  try {
    // There is one slot per column of the new search, and the extra one keeps the buffers
    // non-empty when it has no columns. They are shared by all rows, so each row must be filed
    // before the next is crushed.
    std::vector<int32_t> cols(static_cast<size_t>(n) + 1), inind;
    std::vector<double> coefs(static_cast<size_t>(n) + 1), inval;
    // Returns 0 both for a row that was filed and for one that was passed over; a nonzero code is
    // a real failure and ends the whole carry.
    auto carry = [&](const mipcut *cut) -> int {
      if (cut->lazy != 0 || cut->nnz <= 0) return 0;
      for (int32_t e = 0; e < cut->nnz; ++e) {
        // One column outside the range the transform can take drops the whole row, since leaving
        // out just that entry would change the inequality.
        if (cut->ind[e] < 0 || cut->ind[e] >= incols) return 0;
      }
      int32_t count = 0;
      // The row as first given.
      double rhs = cut->rhs * cut->scale;
      if (t != nullptr) {
        // The crush may rewrite its input: it works on copies.
        inind.assign(cut->ind, cut->ind + cut->nnz);
        inval.assign(cut->val, cut->val + cut->nnz);
        // Coefficients and right-hand side must be multiplied by the same scale to remain one
        // inequality: a stored row 0.5x <= 0.75 with scale 4 goes into the crush as 2x <= 3.
        for (double &v : inval) v *= cut->scale;
        const int rc = precrushrow(env, t, cut->nnz, inind.data(), inval.data(), &count, &rhs, cols.data(),
                                   coefs.data(), nullptr, s->prob.lb, s->prob.ub);
        // A row the crush cannot map is lost without harm to the others, so it must be told apart
        // from true errors before the next test.
        if (rc == NOMAP) return 0;
        if (rc != 0) return rc;
      } else {
        count = cut->nnz;
        std::copy(cut->ind, cut->ind + cut->nnz, cols.begin());
        for (int32_t e = 0; e < cut->nnz; ++e) coefs[static_cast<size_t>(e)] = cut->val[e] * cut->scale;
      }
      // A row that lost every column holds nothing of the search's columns.
      if (count <= 0) return 0;
      // The call needs a place to report whether the row was added; the carry does not look at it,
      // so a row the pool turns down is no error here.
      int added = 0;
      return cutaddpool(s, count, cols.data(), coefs.data(), cut->sense, cut->type, rhs, 0, &added,
                        work, 0, cut->keep, cut->exact, cut->force, cut->rank, cut->primal);
    };
    for (int32_t k = 0; k < from->stored.count; ++k) {
      // Only rows outside the LP that cutpoolrestartrow does not claim are carried. Its last
      // argument names the list that k indexes, 0 for stored and 1 for keep, and has to agree with
      // the loop it is called from.
      if (from->stored.cuts[k]->listpos >= 0 || cutpoolrestartrow(from, k, 0)) continue;
      const int rc = carry(from->stored.cuts[k]);
      // An error stops at once, but rows filed before it stay in the new pool.
      if (rc != 0) return rc;
    }
    for (int32_t k = 0; k < from->keep.count; ++k) {
      if (from->keep.cuts[k]->listpos >= 0 || cutpoolrestartrow(from, k, 1)) continue;
      const int rc = carry(from->keep.cuts[k]);
      if (rc != 0) return rc;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Builds the flat form by appending row after row. The output is reset on entry and again when
// memory runs out, so a caller does not see a half-filled set.
int cutpoolexport(const mipsearch *s, int32_t list, cutflat *out) {
  *out = cutflat{};
  const cutpool *pool = s->pool;
  if (pool == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  try {
    const std::vector<const mipcut *> order = exportorder(pool, list);
    out->count = static_cast<int32_t>(order.size());
    // The starts hold one more element than there are rows: rows of 3 and 2 entries give 0, 3, 5,
    // and the last element is the total that the import reads back.
    out->beg.assign(1, 0);
    for (const mipcut *c : order) {
      out->ind.insert(out->ind.end(), c->ind, c->ind + c->nnz);
      out->val.insert(out->val.end(), c->val, c->val + c->nnz);
      out->beg.push_back(static_cast<int64_t>(out->ind.size()));
      out->sense.push_back(c->sense);
      out->rhs.push_back(c->rhs);
      out->type.push_back(c->type);
      out->rank.push_back(c->rank);
    }
  } catch (const std::bad_alloc &) {
    *out = cutflat{};
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int cutpoolimport(ZLVmodel *model, const cutflat &cuts, int32_t activate) {
  const int32_t n = cuts.count;
  // An empty set leaves an earlier import on the model as it was; only a non-empty one replaces
  // it.
  if (n <= 0) return 0;
  // The old import goes before the new blocks are requested, so it is gone even if the allocation
  // then fails.
  cutimportfree(model);
  ZLVenv *env = model->env;
  const int64_t nz = cuts.beg[static_cast<size_t>(n)];
  model->importbeg = static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * (static_cast<size_t>(n) + 1)));
  // Asking for at least one element keeps the request above zero bytes when all rows are empty, so
  // a null result can be read as lack of memory.
  model->importind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(nz, 1))));
  model->importval = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max<int64_t>(nz, 1))));
  model->importblock[IMP_SENSE] = envmalloc(env, static_cast<size_t>(n));
  model->importblock[IMP_RHS] = envmalloc(env, sizeof(double) * static_cast<size_t>(n));
  model->importblock[IMP_TYPE] = envmalloc(env, sizeof(int32_t) * static_cast<size_t>(n));
  model->importblock[IMP_RANK] = envmalloc(env, sizeof(int32_t) * static_cast<size_t>(n));
  // The blocks are stored in the model as they are obtained and tested together here, which lets
  // one cutimportfree call clean up after a failure of any of them.
  bool ok = model->importbeg != nullptr && model->importind != nullptr && model->importval != nullptr;
  for (void *block : model->importblock) ok = ok && block != nullptr;
  if (!ok) {
    cutimportfree(model);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::copy(cuts.beg.begin(), cuts.beg.begin() + n + 1, model->importbeg);
  std::copy(cuts.ind.begin(), cuts.ind.begin() + nz, model->importind);
  std::copy(cuts.val.begin(), cuts.val.begin() + nz, model->importval);
  std::copy(cuts.sense.begin(), cuts.sense.begin() + n, static_cast<char *>(model->importblock[IMP_SENSE]));
  std::copy(cuts.rhs.begin(), cuts.rhs.begin() + n, static_cast<double *>(model->importblock[IMP_RHS]));
  std::copy(cuts.type.begin(), cuts.type.begin() + n, static_cast<int32_t *>(model->importblock[IMP_TYPE]));
  std::copy(cuts.rank.begin(), cuts.rank.begin() + n, static_cast<int32_t *>(model->importblock[IMP_RANK]));
  // The count is set once every array is filled, because mipaddmodelcuts takes a positive count as
  // the sign that there are cuts to read.
  model->numimportcuts = n;
  model->numimportblock = 4;
  model->importword = activate;
  return 0;
}

namespace {

// Records the message on the model and hands the code back, so that a failed check is a single
// return statement.
int importerror(ZLVmodel *J, int code, const char *what) {
  setmodelerror(J, code, 1, "%s", what);
  return code;
}

// The checks of cuts offered to J: the origin, then every row.
int importcheck(ZLVmodel *J, int32_t n, const int32_t *beg, const int32_t *ind, const double *val,
                const char *sense, const double *rhs, const cutorigin *origin) {
  // The index and value arrays are not required yet: rows without entries need neither, and the
  // number of entries is known only after the starts have been checked.
  if (beg == nullptr || sense == nullptr || rhs == nullptr || origin == nullptr) {
    return importerror(J, ZLV_ERROR_NULL_ARGUMENT, "Imported cuts lack an array or their origin");
  }
  // A model without data counts as having 0 columns, so any entry offered to it is refused below.
  const int32_t cols = J->data != nullptr ? J->data->numvars : 0;
  uint32_t print = 0;
  // Column indices mean something only in the model they were taken from, so both the column count
  // and the fingerprint must match. A fingerprint that cannot be computed is treated as a
  // mismatch.
  if (statfingerprintcached(J, &print) != 0 || origin->ncols != cols || origin->fingerprint != print) {
    return importerror(J, ZLV_ERROR_INVALID_ARGUMENT, "Imported cuts belong to another model");
  }
  if (beg[0] != 0) return importerror(J, ZLV_ERROR_INVALID_ARGUMENT, "Imported cuts do not start at entry 0");
  for (int32_t i = 0; i < n; ++i) {
    // With the first start at 0, starts that do not fall make beg[n] a non-negative total and put
    // every row inside the entries scanned below. Starts 0, 3, 2 fail at row 1.
    if (beg[i + 1] < beg[i]) {
      return importerror(J, ZLV_ERROR_INVALID_ARGUMENT, "Imported cut row starts fall");
    }
    if (sense[i] != '<' && sense[i] != '=' && sense[i] != '>') {
      return importerror(J, ZLV_ERROR_INVALID_ARGUMENT, "Imported cut with an unknown sense");
    }
    // This refuses NaN as well as both infinities.
    if (!std::isfinite(rhs[i])) {
      return importerror(J, ZLV_ERROR_INVALID_ARGUMENT, "Imported cut with a right-hand side that is not finite");
    }
  }
  const int32_t nz = beg[n];
  if (nz > 0 && (ind == nullptr || val == nullptr)) {
    return importerror(J, ZLV_ERROR_NULL_ARGUMENT, "Imported cuts lack their entries");
  }
  for (int32_t e = 0; e < nz; ++e) {
    if (ind[e] < 0 || ind[e] >= cols) {
      return importerror(J, ZLV_ERROR_INVALID_ARGUMENT, "Imported cut on a column the model does not have");
    }
    if (!std::isfinite(val[e])) {
      return importerror(J, ZLV_ERROR_INVALID_ARGUMENT, "Imported cut with a coefficient that is not finite");
    }
  }
  return 0;
}

}  // namespace

// Hands the cuts out as separate arrays that the caller owns. The outputs are cleared first and
// filled only after every allocation has succeeded, so the local error returns leave a count of 0
// and null pointers.
int cutpoolexport(ZLVenv *env, ZLVmodel *J, const mipsearch *search, int32_t list, int32_t *count,
                  int32_t **beg, int32_t **ind, double **val, char **sense, double **rhs,
                  int32_t **type, int32_t **rank, cutorigin *origin) {
  *count = 0;
  *beg = *ind = *type = nullptr;
  *val = *rhs = nullptr;
  *sense = nullptr;
  if (rank != nullptr) *rank = nullptr;
  if (J != nullptr && J->remotenum > 0) {
    return rmtcutpoolexport(env, J, list, count, beg, ind, val, sense, rhs, type, rank, origin);
  }
  // Given a model, its active node job decides which search is read, and the search passed in is
  // ignored.
  if (J != nullptr) search = nodejobactive(J);
  if (search == nullptr || search->pool == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  cutorigin from;
  from.ncols = search->prob.n;
  // The origin is settled before any array is allocated, so a failure here has nothing to release.
  // These are the two values that importcheck compares.
  if (statfingerprintcached(search->model, &from.fingerprint) != 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  std::vector<const mipcut *> order;
  try {
    order = exportorder(search->pool, list);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const size_t n = order.size();
  int64_t total = 0;
  // The sum runs in 64 bits because the starts handed out are 32-bit: a total above 2147483647
  // could not be expressed in them and is refused before anything is allocated.
  for (const mipcut *c : order) total += c->nnz;
  if (total > INT_MAX) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  const size_t nz = static_cast<size_t>(total);
  auto *b = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (n + 1)));
  auto *ix = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(nz, 1)));
  auto *v = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<size_t>(nz, 1)));
  auto *sn = static_cast<char *>(envmalloc(env, std::max<size_t>(n, 1)));
  auto *r = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<size_t>(n, 1)));
  auto *t = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(n, 1)));
  auto *rk = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(n, 1)));
  if (b == nullptr || ix == nullptr || v == nullptr || sn == nullptr || r == nullptr || t == nullptr ||
      rk == nullptr) {
    for (void *p : {static_cast<void *>(b), static_cast<void *>(ix), static_cast<void *>(v),
                    static_cast<void *>(sn), static_cast<void *>(r), static_cast<void *>(t),
                    static_cast<void *>(rk)}) {
      envfree(env, p);
    }
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t at = 0;
  for (size_t k = 0; k < n; ++k) {
    const mipcut *c = order[k];
    b[k] = at;
    sn[k] = c->sense;
    // The right-hand side and, below, the coefficients are both multiplied by the cut's scale, so
    // the receiver gets the row in its unscaled form and needs no scale array.
    r[k] = c->rhs * c->scale;
    t[k] = c->type;
    rk[k] = c->rank;
    for (int32_t e = 0; e < c->nnz; ++e) {
      ix[at + e] = c->ind[e];
      v[at + e] = c->val[e] * c->scale;
    }
    at += c->nnz;
  }
  b[n] = at;
  *count = static_cast<int32_t>(n);
  *beg = b;
  *ind = ix;
  *val = v;
  *sense = sn;
  *rhs = r;
  *type = t;
  if (rank != nullptr) {
    *rank = rk;
  } else {
    // The ranks are gathered whether or not they were asked for; without a taker the block has to
    // be released here.
    envfree(env, rk);
  }
  if (origin != nullptr) *origin = from;
  return 0;
}

// Checks the caller's arrays, copies them into a flat set and passes that to the other overload,
// which copies once more into the model. The caller's arrays stay its own and may be released
// after the return.
int cutpoolimport(ZLVmodel *J, int32_t count, const int32_t *beg, const int32_t *ind,
                  const double *val, const char *sense, const double *rhs, const int32_t *type,
                  const int32_t *rank, int32_t activate, const cutorigin *origin) {
  // Tested before anything else, so a call with no cuts succeeds even with null arrays and leaves
  // an earlier import in place.
  if (count == 0) return 0;
  // For a remote model the arguments are passed on as they are, ahead of the local checks.
  if (J->remotenum > 0) {
    return rmtcutpoolimport(J, count, beg, ind, val, sense, rhs, type, rank, activate, origin);
  }
  if (count < 0) return importerror(J, ZLV_ERROR_INVALID_ARGUMENT, "Negative count of imported cuts");
  // This must come before the copies below, which use beg[count] as a length and read that many
  // entries.
  int rc = importcheck(J, count, beg, ind, val, sense, rhs, origin);
  if (rc != 0) return rc;
  cutflat flat;
  try {
    const size_t n = static_cast<size_t>(count);
    const size_t nz = static_cast<size_t>(beg[count]);
    flat.count = count;
    flat.beg.assign(beg, beg + n + 1);
    flat.ind.assign(ind, ind + nz);
    flat.val.assign(val, val + nz);
    flat.sense.assign(sense, sense + n);
    flat.rhs.assign(rhs, rhs + n);
    if (type != nullptr) {
      flat.type.assign(type, type + n);
    } else {
      // Types and ranks are optional: missing types become the import code for each row, missing
      // ranks become 0.
      flat.type.assign(n, IMPORTTYPE);
    }
    if (rank != nullptr) {
      flat.rank.assign(rank, rank + n);
    } else {
      flat.rank.assign(n, 0);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return cutpoolimport(J, flat, activate);
}

// Consumes the model's import: each row is brought to the search's columns, filed in the pool and,
// on request, made active. The import is released at the end on success and failure alike, so it
// serves one search; an early return for a missing pool leaves it in place.
int mipaddmodelcuts(ZLVmodel *model, mipsearch *s, workctr *work) {
  if (model == nullptr || model->numimportcuts <= 0 || s->pool == nullptr) return 0;
  const int32_t n = model->numimportcuts;
  // Any nonzero activation word becomes 1, which both forces the rows on filing and triggers the
  // activation step at the end.
  const int32_t force = model->importword != 0 ? 1 : 0;
  pretrans *t = s->trans;
  const int32_t cols = s->prob.n;
  const int32_t incols = t != nullptr ? std::min(t->modelcols, t->workcols) : cols;
  ZLVenv *env = mipenv(s);
  const auto *sense = static_cast<const char *>(model->importblock[IMP_SENSE]);
  const auto *rhsv = static_cast<const double *>(model->importblock[IMP_RHS]);
  const auto *rankv = static_cast<const int32_t *>(model->importblock[IMP_RANK]);
  // Marks where the stored list ended before the import, so that the activation below starts at
  // the new cuts and not at older ones.
  const int32_t before = s->pool->stored.count;
  int rc = 0;
  try {
    std::vector<int32_t> ind, outind(static_cast<size_t>(cols) + 1);
    std::vector<double> val, outval(static_cast<size_t>(cols) + 1);
    for (int32_t i = 0; i < n && rc == 0; ++i) {
      const int64_t b = model->importbeg[i], e = model->importbeg[i + 1];
      if (e <= b) continue;
      ind.assign(model->importind + b, model->importind + e);
      val.assign(model->importval + b, model->importval + e);
      const int32_t len = static_cast<int32_t>(e - b);
      bool inside = true;
      // As in mipcarrycuts, a single column out of range drops the row as a whole.
      for (int32_t j : ind) inside = inside && j >= 0 && j < incols;
      if (!inside) continue;
      double rhs = rhsv[i];
      int32_t count = len;
      char sn = sense[i];
      // A >= row is negated into a <= row: 2x - y >= 3 becomes -2x + y <= -3. Equalities pass
      // unchanged.
      if (sn == '>') {
        for (double &v : val) v = -v;
        rhs = -rhs;
        sn = '<';
      }
      if (t != nullptr) {
        rc = precrushrow(env, t, len, ind.data(), val.data(), &count, &rhs, outind.data(), outval.data(), nullptr,
                         s->prob.lb, s->prob.ub);
        if (rc == NOMAP) {
          // The code must be cleared before moving on, because the loop runs only while rc is 0
          // and one unmappable row would otherwise end the import.
          rc = 0;
          continue;
        }
        // Leaves the loop without returning, so that the release of the import below is still
        // reached; the out-of-memory handler sets rc for the same reason.
        if (rc != 0) break;
      } else {
        std::copy(ind.begin(), ind.end(), outind.begin());
        std::copy(val.begin(), val.end(), outval.begin());
      }
      // The crush can remove every column of a row, and what remains then has no entry to file.
      if (count <= 0) continue;
      int added = 0;
      // An imported cut keeps the rank it had where it was derived; its own type code is not
      // taken over: the pool knows it as an imported cut that enters unchanged. How it was
      // derived is not known, so it is not taken as valid for every point.
      rc = cutaddpool(s, count, outind.data(), outval.data(), sn, IMPORTTYPE, rhs, 0, &added, work,
                      0, 0, 1, force, rankv != nullptr ? rankv[i] : 1, 0);
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  cutimportfree(model);
  // Without the activation request the cuts simply wait in the pool's stored list.
  if (rc != 0 || force == 0) return rc;
  // Cuts the model asks to be LP rows at once enter the active list now; the stored list's
  // column index and the search domain's cut rows follow.
  cutpool *pool = s->pool;
  // The order matters: activation changes the lists, the column index is then rebuilt if the
  // stored list is still longer than before the import, and the domain is synchronised last. Each
  // step runs only if the one before it succeeded.
  rc = cutpoolactivateall(env, pool, before);
  if (rc == 0 && pool->stored.count > before) rc = cutlistcsr(env, &pool->stored, pool->ncols);
  if (rc == 0 && s->domain != nullptr) rc = propdomsync(env, s->domain->dom, work);
  return rc;
}

}  // namespace zelvon
