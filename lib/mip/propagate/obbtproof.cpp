// Proof rows of optimization-based bound tightening (see obbtproof.h).
#include "mip/propagate/obbtproof.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/cuts/cutcoef.h"
#include "mip/cuts/mipdomain.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "presolve/core/prefix.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A bound of this magnitude or more is infinite: no coefficient can be moved to the right-hand
// side at it.
constexpr double INFBOUND = 1e30;
// Marks a row that holds at any objective value; obbtproofrefresh replaces only the rows whose
// cutoff lies below it.
constexpr double NOCUTOFF = 1e100;

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// The search's set, created on demand and lent to its global domain (node domains copy the
// pointer from there).
obbtproofset *ensureset(mipsearch *s) {
  if (s->obbtproofs == nullptr) {
    s->obbtproofs = new (std::nothrow) obbtproofset();
    if (s->obbtproofs == nullptr) return nullptr;
    s->obbtproofs->ncols = s->prob.n;
    // Lending the set resets the domain's proof queue to no capacity, so its next propagation loop
    // makes room and queues the live rows itself.
    if (s->domain != nullptr && s->domain->dom != nullptr) {
      propdomsetproofs(s->domain->dom, s->obbtproofs);
    }
  }
  return s->obbtproofs;
}

}  // namespace

// Domains that borrowed the set keep their pointer, so none of them may propagate after this call
// unless it was given another set or null.
void obbtproofsetfree(ZLVenv *, obbtproofset **setP) {
  if (setP == nullptr) return;
  delete *setP;
  *setP = nullptr;
}

// Counting sort of the live entries by column: counts go one slot to the right, running sums turn
// them into starts, and a second pass places the row numbers. With three columns, row 0 over
// columns 0 and 2 and row 1 over column 2, the counts 0 1 0 2 become the starts 0 1 1 3 and
// collist is 0 0 1. Rows within a column come out in increasing order.
int obbtproofsync(obbtproofset *set, workctr *work) {
  if (set == nullptr) return 0;
  try {
    const int32_t n = set->ncols;
    const int32_t rows = obbtproofcount(set);
    set->colbeg.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t k = 0; k < rows; ++k) {
      // A removed row keeps its number and its entries, so row numbers waiting in a domain's queue
      // stay valid; it only leaves the incidence.
      if (set->removed[k] != 0) continue;
      for (int64_t q = set->beg[k]; q < set->beg[k + 1]; ++q) ++set->colbeg[set->ind[q] + 1];
    }
    for (int32_t j = 0; j < n; ++j) set->colbeg[j + 1] += set->colbeg[j];
    set->collist.assign(static_cast<size_t>(set->colbeg[n]), 0);
    // The copy serves as write positions, so that colbeg still holds the starts afterwards.
    std::vector<int64_t> fill(set->colbeg.begin(), set->colbeg.end() - 1);
    for (int32_t k = 0; k < rows; ++k) {
      if (set->removed[k] != 0) continue;
      for (int64_t q = set->beg[k]; q < set->beg[k + 1]; ++q) set->collist[fill[set->ind[q]]++] = k;
    }
    charge(work, 2.0 * n + 3.0 * static_cast<double>(set->ind.size()));
  } catch (const std::bad_alloc &) {
    // Without an incidence no row is propagated, which loses nothing but strength.
    set->colbeg.clear();
    set->collist.clear();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Compacts in place, the write position never passing the read position. For 3x + 4y + 0.0001z <=
// 10 with z >= 50 and tol 1e-4, the norm is about 5: the row becomes 0.6x + 0.8y <= 2 - 0.00002 *
// 50 = 1.999.
void bndrowscaledrop(int32_t *ind, double *val, int32_t *len, double *rhs, const double *lb,
                     const double *ub, double tol, workctr *work) {
  double norm = 0.0;
  for (int32_t k = 0; k < *len; ++k) norm += val[k] * val[k];
  // A row of norm below 1 is not scaled up, so tol applies to its coefficients as they are.
  const double scale = std::max(1.0, std::sqrt(norm));
  double r = *rhs / scale;
  int32_t kept = 0;
  for (int32_t k = 0; k < *len; ++k) {
    const int32_t j = ind[k];
    const double a = val[k] / scale;
    if (std::fabs(a) >= tol) {
      ind[kept] = j;
      val[kept++] = a;
      continue;
    }
    // a x_j >= a * (lower bound) for a > 0: the row stays valid with that term moved over.
    const double b = a > 0.0 ? lb[j] : ub[j];
    if (std::fabs(b) >= INFBOUND) {
      *len = 0;
      *rhs = 0.0;
      charge(work, 3.0 * (k + 1));
      return;
    }
    r -= a * b;
  }
  charge(work, 3.0 * *len);
  *len = kept;
  *rhs = r;
}

// The order matters: tightening changes the coefficients that scaling and dropping then judge, and
// both can remove entries, so the length and col are tested afterwards. A row that fails these
// tests is left out and 0 is returned. len is a local copy, so the caller does not learn the final
// length.
int obbtproofderive(ZLVenv *env, mipsearch *s, int32_t len, int32_t *ind, double *val,
                    double cutoff, double rhs, int sync, int32_t col, workctr *work) {
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  int32_t changed = 0;
  int rc = cutcoeftighten(env, &len, ind, val, &rhs, lb, ub, p.vtype, 0, 0, &changed, work);
  if (rc != 0 || len < 2) return rc;
  bndrowscaledrop(ind, val, &len, &rhs, lb, ub, 1e-4, work);
  if (len <= 1) return 0;
  bool hascol = false;
  for (int32_t k = 0; k < len && !hascol; ++k) hascol = ind[k] == col;
  if (!hascol) return 0;
  obbtproofset *set = ensureset(s);
  if (set == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  try {
    // The scratch arrays are allocated before the set is touched.
    std::vector<double> key(static_cast<size_t>(len));
    std::vector<int64_t> perm(static_cast<size_t>(len));
    std::vector<double> sval(static_cast<size_t>(len));
    prebinlastscratch scratch{key.data(), perm.data(), sval.data()};
    int64_t nonbinary = 0;
    prerowbinlast(len, ind, val, p.vtype, lb, ub, &scratch, &nonbinary, work);
    set->ind.insert(set->ind.end(), ind, ind + len);
    set->val.insert(set->val.end(), val, val + len);
    set->beg.push_back(static_cast<int64_t>(set->ind.size()));
    set->rhs.push_back(rhs);
    set->col.push_back(col);
    set->cutoff.push_back(cutoff);
    set->removed.push_back(0);
  } catch (const std::bad_alloc &) {
    // Keep the rows consistent: drop a half-added row.
    const size_t rows = set->rhs.size();
    set->beg.resize(rows + 1);
    set->ind.resize(static_cast<size_t>(set->beg[rows]));
    set->val.resize(static_cast<size_t>(set->beg[rows]));
    set->col.resize(rows);
    set->cutoff.resize(rows);
    set->removed.resize(rows);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // A caller that adds many rows passes sync 0 and rebuilds the incidence once at the end.
  return sync != 0 ? obbtproofsync(set, work) : 0;
}

int obbtproofkeep(mipsearch *s, int32_t len, int32_t *ind, double *val, double rhs, int32_t col,
                  double c0, double gamma, int32_t level, workctr *work) {
  // With 1000 columns, a proof of 250 entries passes at level 2 and one of 251 does not; at level
  // 3 the length is not limited.
  if (len < 1 || (len > 0.25 * s->prob.n && level <= 2)) return 0;
  double big = 0.0;
  for (int32_t k = 0; k < len; ++k) big = std::max(big, std::fabs(val[k]));
  if (!(big > 0.001) || big > 1e8) return 0;
  ZLVenv *env = mipenv(s);
  if (gamma != 0.0) {
    obbtproofset *set = ensureset(s);
    if (set == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    try {
      // The raw copy has to come first, because obbtproofderive overwrites ind and val.
      set->rawind.insert(set->rawind.end(), ind, ind + len);
      set->rawval.insert(set->rawval.end(), val, val + len);
      set->rawbeg.push_back(static_cast<int64_t>(set->rawind.size()));
      // Takes the cutoff's share out of the right-hand side: rhs 14 at cutoff 10 with gamma 2 is
      // stored as -6, and a later cutoff of 7 gives 2 * 7 - 6 = 8.
      set->rawrhs.push_back(rhs - gamma * c0);
      set->rawgamma.push_back(gamma);
      set->rawcol.push_back(col);
      set->derived = c0;
    } catch (const std::bad_alloc &) {
      const size_t rows = set->rawrhs.size();
      set->rawbeg.resize(rows + 1);
      set->rawind.resize(static_cast<size_t>(set->rawbeg[rows]));
      set->rawval.resize(static_cast<size_t>(set->rawbeg[rows]));
      set->rawgamma.resize(rows);
      set->rawcol.resize(rows);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  return obbtproofderive(env, s, len, ind, val, gamma != 0.0 ? c0 : NOCUTOFF, rhs, 1, col, work);
}

int obbtproofrefresh(ZLVenv *env, mipsearch *s, workctr *work) {
  obbtproofset *set = s->obbtproofs;
  if (set == nullptr || set->rawrhs.empty()) return 0;
  const double c = mipcutoffval(s);
  // Only a strictly lower cutoff makes the rows stronger; at an equal one there is nothing to do.
  if (!(c < set->derived)) return 0;
  const int32_t rows = obbtproofcount(set);
  // Flagging comes before deriving, so that the new rows, appended behind these, stay live. Rows
  // that need no cutoff are kept.
  for (int32_t k = 0; k < rows; ++k) {
    if (set->cutoff[k] < NOCUTOFF) set->removed[k] = 1;
  }
  int rc = 0;
  try {
    std::vector<int32_t> ind;
    std::vector<double> val;
    const int32_t raws = static_cast<int32_t>(set->rawrhs.size());
    // Each raw proof is strengthened over the global bounds of now, so one that gave no row before
    // may give one here, and the reverse.
    for (int32_t r = 0; r < raws && rc == 0; ++r) {
      const int64_t b = set->rawbeg[r];
      const int64_t e = set->rawbeg[r + 1];
      // Works on copies, since the raw form is needed again at the next better cutoff.
      ind.assign(set->rawind.begin() + b, set->rawind.begin() + e);
      val.assign(set->rawval.begin() + b, set->rawval.begin() + e);
      rc = obbtproofderive(env, s, static_cast<int32_t>(e - b), ind.data(), val.data(), c,
                           set->rawgamma[r] * c + set->rawrhs[r], 0, set->rawcol[r], work);
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Runs even when a derivation failed, because the incidence still lists the rows flagged above.
  const int rc2 = obbtproofsync(set, work);
  set->derived = c;
  return rc != 0 ? rc : rc2;
}

}  // namespace zelvon
