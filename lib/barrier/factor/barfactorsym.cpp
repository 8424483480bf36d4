// The factorization service for an explicit sparse symmetric matrix given as triplets over the
// model's columns: compact numbering of the columns that occur, ordering, symbolic analysis,
// the matrix in factor order, and the numeric factorization with the regularizing pivot rule.
#include <algorithm>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "barrier/ordering/ordering.h"
#include "env/params/partable.h"
#include "zelvon_c.h"

namespace zelvon {

// Factors a symmetric matrix given as triplets over model columns, after renumbering the columns
// that occur to 0 .. k-1. barfactorsym builds both halves of the matrix in that numbering for the
// ordering and the symbolic analysis; barfactorpermute then replaces it with one half in factor
// order, which the numeric factorization uses. The permutation step needs f->perm and the full
// matrix, so it must follow the analysis and run once per matrix. It keeps an entry only where its
// row position q exceeds its column position p, which takes one of the two copies of each pair, so
// total / 2 places suffice. The old arrays are released only after the copy, and symmap leads from
// factor positions back to model columns.
int barfactorpermute(ZLVenv *env, barwork *w, barfactor *f) {
  const int32_t n = f->dim;
  if (f->invperm == nullptr) {
    f->invperm = baralloc<int32_t>(env, n);
    if (n > 0 && f->invperm == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t i = 0; i < n; ++i) f->invperm[f->perm[i]] = i;
  }
  if (w->symmap == nullptr) {
    w->symmap = baralloc<int32_t>(env, n);
    if (n > 0 && w->symmap == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t p = 0; p < n; ++p) w->symmap[p] = w->symidx[f->invperm[p]];
  }
  const int64_t total = n > 0 ? f->mcolstart[n] : 0;
  auto *starts = baralloc<int64_t>(env, int64_t{n} + 1);
  auto *rows = baralloc<int32_t>(env, std::max<int64_t>(total / 2 + 1, 1));
  auto *vals = baralloc<double>(env, std::max<int64_t>(total / 2 + 1, 1));
  auto *diag = baralloc<double>(env, std::max(n, 1));
  if (starts == nullptr || rows == nullptr || vals == nullptr || diag == nullptr) {
    envfree(env, starts);
    envfree(env, rows);
    envfree(env, vals);
    envfree(env, diag);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int64_t at = 0;
  starts[0] = 0;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t c = f->invperm[p];
    diag[p] = f->mdiag[c];
    for (int64_t e = f->mcolstart[c]; e < f->mcolstart[c + 1]; ++e) {
      const int32_t q = f->perm[f->mrowidx[e]];
      if (q > p) {
        rows[at] = q;
        vals[at++] = f->mvals[e];
      }
    }
    starts[p + 1] = at;
  }
  envfree(env, f->mcolstart);
  envfree(env, f->mrowidx);
  envfree(env, f->mvals);
  envfree(env, f->mdiag);
  f->mcolstart = starts;
  f->mrowidx = rows;
  f->mvals = vals;
  f->mdiag = diag;
  return 0;
}

int barfactorsym(ZLVmodel *model, barwork **workout, barfactor **factorout, int adjustments,
                 int64_t count, const int32_t *rowidx, const int32_t *colidx, const double *values,
                 workctr *counter) {
  ZLVenv *env = model->env;
  *workout = nullptr;
  *factorout = nullptr;
  const int32_t nvars = model->data->numvars;
  int32_t *symidx = baralloc<int32_t>(env, nvars);
  int32_t *sympos = baralloc<int32_t>(env, nvars);
  if (nvars > 0 && (symidx == nullptr || sympos == nullptr)) {
    envfree(env, symidx);
    envfree(env, sympos);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // -2 marks a model column that occurs in no triplet; such columns get no place in the matrix.
  for (int32_t j = 0; j < nvars; ++j) sympos[j] = -2;
  int32_t k = 0;
  for (int64_t t = 0; t < count; ++t) {
    // Numbers follow first occurrence. Triplets (7,3) and (3,5) give column 7 the number 0, 3 the
    // number 1 and 5 the number 2. The indices must lie in 0 .. nvars-1, as they address sympos
    // directly.
    for (int32_t c : {rowidx[t], colidx[t]}) {
      if (sympos[c] == -2) {
        sympos[c] = k;
        symidx[k++] = c;
      }
    }
  }
  barwork *w = nullptr;
  int rc = barworknew(model, k, &w);
  if (rc != 0) {
    envfree(env, symidx);
    envfree(env, sympos);
    return rc;
  }
  // The work area takes over both maps here, so the later exits release only f and w.
  w->symidx = symidx;
  w->sympos = sympos;
  // The status is reset so that the tests below react to a stop in this call and not to an older
  // result.
  model->status = ZLV_LOADED;
  barfactor *f = nullptr;
  auto fail = [&](int code) {
    barfactorfree(env, f);
    barworkfree(env, w);
    return code;
  };
  // A stop by a limit returns 0 with both outputs null; the caller learns the reason from
  // model->status.
  auto stopped = [&]() {
    barfactorfree(env, f);
    barworkfree(env, w);
    return 0;
  };
  rc = barfactornew(env, 0, k, &f);
  if (rc != 0) return fail(rc);
  f->source = FACTOR_EXPLICIT;
  int64_t offdiag = 0;
  for (int64_t t = 0; t < count; ++t) offdiag += rowidx[t] != colidx[t] ? 1 : 0;
  f->mcolstart = barcalloc<int64_t>(env, int64_t{k} + 1);
  // Each off-diagonal triplet is stored in both of its columns, hence the factor 2. The minimum of
  // one element keeps the null test meaningful for a purely diagonal matrix.
  f->mrowidx = baralloc<int32_t>(env, std::max<int64_t>(2 * offdiag, 1));
  f->mvals = baralloc<double>(env, std::max<int64_t>(2 * offdiag, 1));
  f->mdiag = barcalloc<double>(env, std::max(k, 1));
  if (f->mcolstart == nullptr || f->mrowidx == nullptr || f->mvals == nullptr ||
      f->mdiag == nullptr) {
    return fail(ZLV_ERROR_OUT_OF_MEMORY);
  }
  for (int64_t t = 0; t < count; ++t) {
    if (rowidx[t] == colidx[t]) continue;
    // Counts go one slot too high so that the running sum turns them into column starts. Pairs
    // (0,1) and (0,2) give counts 2, 1, 1 and starts 0, 2, 3, 4.
    f->mcolstart[sympos[rowidx[t]] + 1]++;
    f->mcolstart[sympos[colidx[t]] + 1]++;
  }
  for (int32_t c = 0; c < k; ++c) f->mcolstart[c + 1] += f->mcolstart[c];
  {
    // A separate write cursor per column leaves mcolstart intact while the columns are filled.
    int64_t *fill = baralloc<int64_t>(env, std::max(k, 1));
    if (fill == nullptr) return fail(ZLV_ERROR_OUT_OF_MEMORY);
    std::memcpy(fill, f->mcolstart, static_cast<size_t>(k) * sizeof(int64_t));
    for (int64_t t = 0; t < count; ++t) {
      const int32_t a = sympos[rowidx[t]];
      const int32_t b = sympos[colidx[t]];
      if (a == b) {
        // Repeated diagonal triplets add up, like repeated off-diagonal pairs.
        f->mdiag[a] += values[t];
        continue;
      }
      // A triplet stands for the whole coefficient of a product of two columns, so each symmetric
      // copy gets half. The value 4 on (0,1) becomes 2 at (0,1) and 2 at (1,0). Repeated pairs
      // stay separate entries.
      const double half = values[t] / 2.0;
      f->mrowidx[fill[a]] = b;
      f->mvals[fill[a]++] = half;
      f->mrowidx[fill[b]] = a;
      f->mvals[fill[b]++] = half;
    }
    envfree(env, fill);
  }
  const int32_t outputflag = env->par[P_OutputFlag].i;
  // Output is off during ordering and analysis. The old value is put back before rc is examined,
  // so an error cannot leave it changed.
  parsetinternalint(env, P_OutputFlag, -1);
  int64_t nnz = 0;
  double ops = 0;
  rc = ordcompute(model, nullptr, f, 0, &nnz, &ops, &w->factimer, counter);
  if (rc == 0 && model->status == ZLV_LOADED) rc = barsymbolic(model, nullptr, f, counter);
  parsetinternalint(env, P_OutputFlag, outputflag);
  if (rc != 0) return fail(rc);
  if (model->status != ZLV_LOADED) return stopped();
  rc = barfactorpermute(env, w, f);
  if (rc == 0) rc = barthreadsetup(model, w, f, counter);
  if (rc == 0 && adjustments != 0) {
    // The presence of diagadj makes barpivotpsd raise and record weak pivots. It is indexed by
    // factor position and starts at zero, so a pivot left alone reads as no adjustment.
    f->diagadj = barcalloc<double>(env, std::max(k, 1));
    if (f->diagadj == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) rc = barfactoralloc(env, f);
  // Without a work area barfactorsuper skips the KKT route and the product form and starts with
  // refinement off.
  if (rc == 0) rc = barfactornum(model, nullptr, f, counter);
  if (rc != 0) return fail(rc);
  if (model->status != ZLV_LOADED) return stopped();
  *workout = w;
  *factorout = f;
  return 0;
}

}  // namespace zelvon
