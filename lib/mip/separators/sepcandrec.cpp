// Symmetric images of pool cuts. A permutation of the model's symmetry group maps every
// feasible point onto a feasible point, so a cut that holds at every feasible point holds again
// with its columns permuted. Cuts that only some optimum meets (dual arguments such as the
// switch covers of the network family, cuts of copies reduced by dual arguments) are left
// alone: the cut and its image together may exclude every optimum.
#include "mip/separators/sepcandrec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Images one cut may give in one call.
constexpr int32_t MAXIMAGES = 10;
// Least violation of an image at the point.
constexpr double MINVIOL = 0.001;
// The least violation per active entry that cutviolcheck asks of an image.
constexpr double ENTRYVIOL = 1e-5;
// The largest order of a cycle-form generator whose powers are all applied.
constexpr int64_t MAXORDER = 1000;

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// Whether the cut may be mapped: it holds at every feasible point and is no lazy constraint
// (those are not rows of the model the group was found on).
bool imageable(const mipcut *c) {
  return c->primal != 0 && c->lazy == 0 && c->type != CUT_LAZY && c->type != CUT_LAZYROW &&
         c->nnz > 0;
}

int64_t gcd64(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

int run(mipnode *node, mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const cutpool *pool = s->pool;
  if (pool == nullptr || pool->active.count <= 0) return 0;
  const symrec *rec = s->sym;
  if (rec == nullptr || rec->ngens <= 0) return 0;
  if (node != nullptr && node->data != nullptr && node->data->symphase == 0) return 0;
  const int32_t n = s->prob.n;
  if (rec->n != n) return 0;
  const cutlist &active = pool->active;
  const int32_t ncuts = active.count;
  double units = 0.0;
  // The identity permutation, the column incidence of the active cuts that may be mapped, and
  // the scratch of the images.
  std::vector<int32_t> perm(static_cast<size_t>(n));
  std::iota(perm.begin(), perm.end(), 0);
  units += n;
  std::vector<int64_t> colstart(static_cast<size_t>(n) + 1, 0);
  int32_t longest = 0;
  for (int32_t k = 0; k < ncuts; ++k) {
    const mipcut *c = active.cuts[k];
    if (!imageable(c)) continue;
    longest = std::max(longest, c->nnz);
    for (int32_t q = 0; q < c->nnz; ++q) ++colstart[static_cast<size_t>(c->ind[q]) + 1];
  }
  for (int32_t j = 0; j < n; ++j) colstart[j + 1] += colstart[j];
  const int64_t total = colstart[n];
  if (total == 0) return 0;
  std::vector<int32_t> colcut(static_cast<size_t>(total));
  {
    std::vector<int64_t> fill(colstart.begin(), colstart.end() - 1);
    for (int32_t k = 0; k < ncuts; ++k) {
      const mipcut *c = active.cuts[k];
      if (!imageable(c)) continue;
      for (int32_t q = 0; q < c->nnz; ++q) colcut[static_cast<size_t>(fill[c->ind[q]]++)] = k;
    }
  }
  units += 2.0 * static_cast<double>(total) + n;
  std::vector<int32_t> list(static_cast<size_t>(ncuts));
  std::vector<int32_t> cols(static_cast<size_t>(std::max(longest, 1)));
  std::vector<double> vals(static_cast<size_t>(std::max(longest, 1)));
  std::vector<int32_t> images(static_cast<size_t>(ncuts), 0);
  std::vector<int32_t> moved;
  moved.reserve(static_cast<size_t>(n));
  // The work limit of the call.
  const double limit = 1e9 + 1000.0 * static_cast<double>(s->prob.nnz);
  const double start0 = units;
  auto reached = [&]() { return units - start0 >= limit; };
  // A start in the generator lists that the model's seed and the search fix.
  const parslot *par = mipenv(s)->par;
  const uint64_t sum =
      static_cast<uint64_t>(static_cast<int64_t>(par[P_Seed].i) + static_cast<int64_t>(s->prob.n));
  uint64_t state = static_cast<uint64_t>(static_cast<double>(sum) + static_cast<double>(s->prob.m));
  const uint32_t start =
      static_cast<uint32_t>(rngint(&state)) % static_cast<uint32_t>(std::max(rec->ngens, 1));
  int rc = 0;
  // A permutation is applied only when it keeps the global bounds: the cuts were derived over
  // them, and bounds that reductions by dual or symmetry arguments made uneven within an orbit
  // (orbital fixing among them) would let an image cut off the points those reductions kept.
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  auto apply = [&]() {
    bool keeps = true;
    for (const int32_t j : moved) {
      keeps = keeps && glb[j] == glb[perm[j]] && gub[j] == gub[perm[j]];
    }
    units += 2.0 * static_cast<double>(moved.size());
    int64_t incidence = 0;
    for (const int32_t j : moved) incidence += colstart[j + 1] - colstart[j];
    if (!keeps) incidence = 0;
    rc = sepcandrecimg(s, active, x, static_cast<int32_t>(moved.size()), incidence, moved.data(),
                       perm.data(), colstart.data(), colcut.data(), list.data(), cols.data(),
                       vals.data(), images.data(), count, &units, work);
    for (const int32_t j : moved) perm[j] = j;
    units += 3.0 * static_cast<double>(moved.size());
    moved.clear();
  };
  // Generators held as swapped pairs (involutions, so never of the continuous non-involution
  // kind that is passed over), after the cycle-form ones.
  const int32_t npair = rec->ngens - rec->ncyclegens;
  for (int32_t i = 0; i < npair && rc == 0; ++i) {
    units += 2.0;
    if (reached()) break;
    const int32_t g = rec->ncyclegens + static_cast<int32_t>((start + static_cast<uint32_t>(i)) %
                                                             static_cast<uint32_t>(npair));
    for (int32_t k = rec->genstart[g]; k + 1 < rec->genstart[g + 1]; k += 2) {
      const int32_t a = rec->members[k];
      const int32_t b = rec->members[k + 1];
      perm[a] = b;
      perm[b] = a;
      moved.push_back(a);
      moved.push_back(b);
      units += 10.0;
    }
    apply();
  }
  // Generators held as cycles, with their powers up to the order (at most 999 of them).
  const int32_t ncyc = rec->ncyclegens;
  for (int32_t i = 0; i < ncyc && rc == 0 && !reached(); ++i) {
    const int32_t g =
        static_cast<int32_t>((start + static_cast<uint32_t>(i)) % static_cast<uint32_t>(ncyc));
    int64_t order = 1;
    for (int32_t c = rec->gencycle[g]; c < rec->gencycle[g + 1]; ++c) {
      units += 2.0;
      const int64_t len = rec->cyclestart[c + 1] - rec->cyclestart[c];
      if (len <= 0 || order >= MAXORDER) continue;
      const int64_t next = order / gcd64(order, len) * len;
      order = next > 2147483647 || next > MAXORDER ? MAXORDER : next;
    }
    for (int64_t e = 1; e < order && rc == 0; ++e) {
      units += 2.0;
      if (reached()) break;
      for (int32_t c = rec->gencycle[g]; c < rec->gencycle[g + 1]; ++c) {
        const int32_t *cyc = rec->members + rec->cyclestart[c];
        const int64_t len = rec->cyclestart[c + 1] - rec->cyclestart[c];
        units += 6.0 * static_cast<double>(len);
        if (len <= 0 || e % len == 0) continue;
        for (int64_t p = 0; p < len; ++p) {
          perm[cyc[p]] = cyc[(p + e) % len];
          moved.push_back(cyc[p]);
        }
      }
      apply();
    }
  }
  charge(work, units);
  return rc;
}

}  // namespace

int sepcandrecimg(mipsearch *s, const cutlist &active, const double *x, int32_t nmoved,
                  int64_t incidence, const int32_t *moved, const int32_t *perm,
                  const int64_t *colstart, const int32_t *colcut, int32_t *list, int32_t *cols,
                  double *vals, int32_t *images, int32_t *count, double *units, workctr *work) {
  if (incidence == 0) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  // The cuts that hold a moved column: from the incidence when that is the smaller part of the
  // active entries, else a pass over the active list.
  int32_t ncand = 0;
  const bool collect = 2 * incidence < active.nnz;
  if (collect) {
    for (int32_t t = 0; t < nmoved; ++t) {
      const int32_t j = moved[t];
      *units += 2.0;
      for (int64_t q = colstart[j]; q < colstart[j + 1]; ++q) {
        *units += 3.0;
        const int32_t k = colcut[q];
        if (images[k] < 0) continue;
        images[k] = ~images[k];
        list[ncand++] = k;
      }
    }
  } else {
    for (int32_t k = 0; k < active.count; ++k) {
      const mipcut *c = active.cuts[k];
      if (!imageable(c)) continue;
      bool hit = false;
      for (int32_t q = 0; q < c->nnz && !hit; ++q) {
        *units += 2.0;
        hit = perm[c->ind[q]] != c->ind[q];
      }
      if (hit) list[ncand++] = k;
    }
  }
  int rc = 0;
  for (int32_t t = 0; t < ncand; ++t) {
    const int32_t k = list[t];
    if (collect) images[k] = ~images[k];
    *units += 2.0;
    if (rc != 0 || images[k] >= MAXIMAGES) continue;
    const mipcut *c = active.cuts[k];
    double act = 0.0;
    for (int32_t q = 0; q < c->nnz; ++q) {
      cols[q] = perm[c->ind[q]];
      vals[q] = c->val[q];
      act += vals[q] * x[cols[q]];
    }
    *units += 6.0 * c->nnz;
    const double viol = c->sense == '=' ? std::fabs(act - c->rhs) : act - c->rhs;
    if (!(viol > MINVIOL)) continue;
    if (cutviolcheck(c->nnz, cols, vals, c->sense, lb, ub, c->rhs, 0.0, ENTRYVIOL, x) == 0) {
      continue;
    }
    // The image as first given: the stored row times the cut's scale.
    for (int32_t q = 0; q < c->nnz; ++q) vals[q] *= c->scale;
    int added = 0;
    rc = cutaddpool(s, c->nnz, cols, vals, c->sense, c->type, c->rhs * c->scale, 0, &added, work, 0,
                    0, 0, 0, c->rank, 1);
    if (rc == 0 && added != 0) {
      ++*count;
      ++images[k];
    }
  }
  return rc;
}

int sepcandrec(mipnode *node, mipsearch *s, const double *x, int32_t *count, workctr *work) {
  try {
    return run(node, s, x, count, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
