// The KKT factor interface for symmetric indefinite systems whose matrix the caller keeps in input
// order, the augmented-system route of the barrier (the KKT matrix of the Newton system instead of
// the normal equations) and the neighbour gather of explicit matrices.
#include <algorithm>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "barrier/ordering/ordering.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The arrays are borrowed, not copied, so they must stay valid until uninstall. Nothing here frees
// them.
void install(barfactor *f, int64_t *colstart, int32_t *rowidx, double *diag, double *vals) {
  f->mcolstart = colstart;
  f->mrowidx = rowidx;
  f->mdiag = diag;
  f->mvals = vals;
}

// Run before each analysis or factorization returns, so the factor holds no pointers to arrays
// that the caller, such as barkktbuild, frees right afterwards.
void uninstall(barfactor *f) { install(f, nullptr, nullptr, nullptr, nullptr); }

// A stop shows up as a changed model status rather than a return code, so callers test both.
// Without a model there is nothing to stop, and the work counts as loaded.
bool loaded(const ZLVmodel *model) { return model == nullptr || model->status == ZLV_LOADED; }

}  // namespace

// Appends to out the neighbours of factor column j that come later in factor order, each once.
// orig gives the input column of j, and perm maps input indices back to factor positions. Entries
// of mark equal to j mean already taken, so one mark array can serve successive columns without
// clearing, provided no entry holds j beforehand. count is advanced, not reset.
void barsymbadj(const barfactor *f, int32_t j, const int32_t *perm, const int32_t *orig,
                int32_t *mark, int32_t *out, int32_t *count) {
  mark[j] = j;
  const int32_t col = orig[j];
  for (int64_t e = f->mcolstart[col]; e < f->mcolstart[col + 1]; ++e) {
    const int32_t q = perm[f->mrowidx[e]];
    if (q > j && mark[q] != j) {
      mark[q] = j;
      out[(*count)++] = q;
    }
  }
}

int barkktnew(ZLVenv *env, int32_t n, barfactor **out) {
  int rc = barfactornew(env, 1, n, out);
  if (rc != 0) return rc;
  (*out)->posblock = n;
  (*out)->source = FACTOR_KKT;
  return 0;
}

void barkktfree(barfactor *f, ZLVenv *env) {
  if (f == nullptr) return;
  uninstall(f);
  barfactorfree(env, f);
}

// The steps build on each other: ordering, symbolic factor, inverse permutation, thread setup,
// storage. Each runs only if the earlier ones succeeded and the model is still loaded, so a return
// of 0 can also mean that the analysis was stopped early.
int barkktanalyze(barfactor *f, ZLVmodel *model, int64_t *colstart, int32_t *rowidx, double *diag,
                  double *vals, workctr *counter) {
  ZLVenv *env = model->env;
  install(f, colstart, rowidx, diag, vals);
  stopwatch sw;
  swinit(&sw, 1);
  int rc = 0;
  // The augmented matrix can fill in badly in its input order: it is always ordered, and the
  // ordering checks the memory its factor would need.
  int64_t nnz = 0;
  double ops = 0;
  rc = ordcompute(model, nullptr, f, 1, &nnz, &ops, &sw, counter);
  if (rc == 0 && loaded(model)) rc = barsymbolic(model, nullptr, f, counter);
  if (rc == 0 && loaded(model)) {
    // perm maps input index to factor position, and panel assembly needs the reverse to find a
    // factor column's input column. For example, perm {2, 0, 1} gives invperm {1, 2, 0}.
    barfree(env, f->invperm);
    f->invperm = baralloc<int32_t>(env, f->dim);
    if (f->dim > 0 && f->invperm == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t i = 0; rc == 0 && i < f->dim; ++i) f->invperm[f->perm[i]] = i;
  }
  if (rc == 0 && loaded(model)) rc = barthreadsetup(model, nullptr, f, counter);
  if (rc == 0 && loaded(model)) rc = barfactoralloc(env, f);
  uninstall(f);
  return rc;
}

// Only the numeric phase runs here, so the matrix must have the pattern that was analyzed; the
// values may differ.
int barkktfactor(barfactor *f, ZLVmodel *model, int64_t *colstart, int32_t *rowidx, double *diag,
                 double *vals, workctr *counter) {
  install(f, colstart, rowidx, diag, vals);
  const int rc = barfactornum(model, nullptr, f, counter);
  uninstall(f);
  return rc;
}

// The first call, with a null handle, creates and analyzes the factor; later calls reuse that
// analysis and refactor with new values. The handle is set before the analysis, so the caller owns
// the factor even when an error is returned.
int barkktfactorlog(barfactor **handle, ZLVmodel *model, int32_t n, int64_t *colstart,
                    int32_t *rowidx, double *diag, double *vals, workctr *counter) {
  bool created = false;
  if (*handle == nullptr) {
    barfactor *f = nullptr;
    int rc = barkktnew(model->env, n, &f);
    if (rc != 0) return rc;
    *handle = f;
    created = true;
    rc = barkktanalyze(f, model, colstart, rowidx, diag, vals, counter);
    if (rc != 0) return rc;
    // Stopped during the analysis: 0 is returned although no numeric factor exists, so the caller
    // has to look at the model status.
    if (!loaded(model)) return 0;
  }
  barfactor *f = *handle;
  const double start = walltime();
  const int rc = barkktfactor(f, model, colstart, rowidx, diag, vals, counter);
  if (rc == 0 && created && loaded(model)) {
    // The floor keeps the rate below from dividing by zero on tiny systems.
    const double t = std::max(walltime() - start, 1e-9);
    logmsg(model->env, "KKT: NZ %g, factor ops %g, time %.2fs, %.2f Gflops\n",
           static_cast<double>(f->nnz), f->ops, t, 1e-9 * f->ops / t);
  }
  return rc;
}

void barkktstats(const barfactor *f, double *nnz, double *ops, int32_t *npos, int32_t *nneg,
                 int32_t *nzero, int32_t *nreg, int32_t *nthreads) {
  if (nnz != nullptr) *nnz = static_cast<double>(f->nnz);
  if (ops != nullptr) *ops = f->ops;
  if (npos != nullptr) *npos = f->npospiv;
  if (nneg != nullptr) *nneg = f->nnegpiv;
  if (nzero != nullptr) *nzero = f->nzeropiv;
  if (nreg != nullptr) *nreg = f->nregpiv;
  if (nthreads != nullptr) *nthreads = f->nthreads;
}

int barkktsolve(barfactor *f, ZLVmodel *model, const double *rhs, double *result) {
  ZLVenv *env = model != nullptr ? model->env : nullptr;
  const int32_t n = f->dim;
  if (n <= 0) return 0;
  double *temp = baralloc<double>(env, n);
  if (temp == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Working in a permuted copy leaves rhs unchanged and lets result be the same array.
  for (int32_t i = 0; i < n; ++i) temp[f->perm[i]] = rhs[i];
  barsolvefwd(model, f, temp);
  for (int32_t i = 0; i < n; ++i) {
    const double d = f->pivots[i];
    const double e = f->invpivots[i];
    // A nonzero pivot with a zero inverse marks the first column of a 2x2 pivot; anything else is
    // a 1x1 pivot, scaled by its stored inverse. The last column cannot start a pair.
    if (d == 0.0 || e != 0.0 || i + 1 >= n) {
      temp[i] *= e;
      continue;
    }
    const double d2 = f->pivots[i + 1];
    // In the second column of a pair, the inverse slot holds the off-diagonal entry instead of an
    // inverse.
    const double c = f->invpivots[i + 1];
    // Cramer's rule on the pair. With d = d2 = 1, c = 2 and right-hand side (5, 4), det is -3 and
    // the solution is (1, 2).
    const double det = d2 * d - c * c;
    const double x = temp[i], y = temp[i + 1];
    temp[i] = (d2 * x - y * c) / det;
    temp[i + 1] = (y * d - x * c) / det;
    // Skips the second column, which would otherwise be scaled by the off-diagonal entry.
    ++i;
  }
  barsolvebwd(model, f, temp);
  for (int32_t i = 0; i < n; ++i) result[i] = temp[f->perm[i]];
  envfree(env, temp);
  return 0;
}

// Builds the matrix of order n + 2m in blocks: columns, row slacks, then row multipliers. Negative
// inverse scalings sit on the diagonal of the first two, and A and the slack coefficients couple
// them to the third. Both triangles are stored, hence twice the entries of A plus 2m.
int barkktbuild(ZLVmodel *model, barwork *w, barfactor *f, workctr *counter) {
  ZLVenv *env = model->env;
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int64_t N = int64_t{n} + 2 * int64_t{m};
  const int64_t annz = w->acolbeg[n];
  const int64_t total = 2 * annz + 2 * int64_t{m};
  auto *starts = baralloc<int64_t>(env, N + 1);
  auto *rows = baralloc<int32_t>(env, std::max<int64_t>(total, 1));
  auto *vals = baralloc<double>(env, std::max<int64_t>(total, 1));
  auto *diag = baralloc<double>(env, std::max<int64_t>(N, 1));
  if (starts == nullptr || rows == nullptr || vals == nullptr || diag == nullptr) {
    envfree(env, starts);
    envfree(env, rows);
    envfree(env, vals);
    envfree(env, diag);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int64_t at = 0;
  const int32_t base = n + m;
  for (int32_t j = 0; j < n; ++j) {
    starts[j] = at;
    // A scaling of 4 gives -0.25; one that is not positive falls back to -1, which avoids a
    // division by zero.
    diag[j] = w->btheta[j] > 0 ? -1.0 / w->btheta[j] : -1.0;
    for (int64_t q = w->acolbeg[j]; q < w->acolbeg[j + 1]; ++q) {
      rows[at] = base + w->arowind[q];
      vals[at++] = w->aval[q];
    }
  }
  for (int32_t r = 0; r < m; ++r) {
    starts[n + r] = at;
    diag[n + r] = w->btheta[n + r] > 0 ? -1.0 / w->btheta[n + r] : -1.0;
    rows[at] = base + r;
    // Equality rows keep an explicit zero, so the entry count and pattern do not depend on the row
    // sense.
    vals[at++] = w->rowsense[r] == '=' ? 0.0 : 1.0;
  }
  // Mirrors the couplings above. Assembly and barsymbadj keep only the entries of a column that
  // fall later in factor order, so each coupling must be reachable from both of its ends.
  for (int32_t r = 0; r < m; ++r) {
    starts[base + r] = at;
    diag[base + r] = 0.0;
    for (int64_t p = w->arowbeg[r]; p < w->arowbeg[r + 1]; ++p) {
      rows[at] = w->acolind[p];
      vals[at++] = w->arowval[p];
    }
    rows[at] = n + r;
    vals[at++] = w->rowsense[r] == '=' ? 0.0 : 1.0;
  }
  starts[N] = at;
  const int rc = barkktfactorlog(&f->kktfactor, model, static_cast<int32_t>(N), starts, rows, diag,
                                 vals, counter);
  envfree(env, starts);
  envfree(env, rows);
  envfree(env, vals);
  envfree(env, diag);
  return rc;
}

// Needs the factor left by barkktbuild. r1 covers the n columns and m slacks, r2 the m rows; dx
// and dy are split the same way and written only if the solve succeeds.
int barkktsolvenorm(ZLVmodel *model, barfactor *f, double *dx, double *dy, const double *r1,
                    const double *r2, int32_t n, int32_t m) {
  ZLVenv *env = model->env;
  const int64_t N = int64_t{n} + 2 * int64_t{m};
  auto *rhs = baralloc<double>(env, std::max<int64_t>(N, 1));
  auto *sol = barcalloc<double>(env, std::max<int64_t>(N, 1));
  if (rhs == nullptr || sol == nullptr) {
    envfree(env, rhs);
    envfree(env, sol);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(rhs, r1, static_cast<size_t>(n + m) * sizeof(double));
  if (m > 0) std::memcpy(rhs + n + m, r2, static_cast<size_t>(m) * sizeof(double));
  const int rc = barkktsolve(f->kktfactor, model, rhs, sol);
  if (rc == 0) {
    std::memcpy(dx, sol, static_cast<size_t>(n + m) * sizeof(double));
    if (m > 0) std::memcpy(dy, sol + n + m, static_cast<size_t>(m) * sizeof(double));
  }
  envfree(env, rhs);
  envfree(env, sol);
  return rc;
}

}  // namespace zelvon
