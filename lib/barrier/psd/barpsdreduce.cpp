// Making the diagonal adjustments of a factored quadratic matrix smaller while keeping the matrix
// plus adjustment positive semi-definite: Gershgorin amounts for binary columns, eigenvalue
// estimates by inverse iteration per connected component, and a uniform shift for all-binary
// matrices; every change is verified by a new factorization.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "barrier/psd/barpsd.h"
#include "env/params/partable.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The code works on a barfactor: the matrix in mdiag and in the strictly lower columns of
// mcolstart, mrowidx and mvals, and its adjustments in diagadj, all in factor order. barpsdconfirm
// only judges the matrix and leaves the factor as it is. The three reductions rewrite diagadj in
// place and have barfactornum factor with it; barpsdshift begins with a uniform amount and hands
// it to barpsdshrink. perm[k] leads from the model column symidx[k] to its factor position. A
// return of 0 also covers the cases where no reduction was possible.
bool isbinary(const mdldata *d, int32_t j) { return d->vtype != nullptr && d->vtype[j] == 'B'; }

// The status is tested next to the return code of barfactornum, because a model that has left the
// loaded state ends the reduction even when the code is 0.
bool stopped(const ZLVmodel *model) { return model->status != ZLV_LOADED; }

// y = (M + diag(adj)) x in factor order, from the stored strictly lower triangle.
void matmul(const barfactor *f, const double *x, double *y, bool adjusted) {
  const int32_t n = f->dim;
  for (int32_t i = 0; i < n; ++i) {
    y[i] = (f->mdiag[i] + (adjusted && f->diagadj != nullptr ? f->diagadj[i] : 0.0)) * x[i];
  }
  for (int32_t c = 0; c < n; ++c) {
    for (int64_t e = f->mcolstart[c]; e < f->mcolstart[c + 1]; ++e) {
      const int32_t r = f->mrowidx[e];
      // One stored entry stands for two of the symmetric matrix, so it feeds both rows. x and y
      // must not overlap, because x is still read while y is written.
      y[r] += f->mvals[e] * x[c];
      y[c] += f->mvals[e] * x[r];
    }
  }
}

}  // namespace

int barpsdconfirm(ZLVenv *env, const barfactor *f, int *psd, workctr *counter) {
  *psd = 0;
  const int32_t n = f->dim;
  if (n <= 0 || n > PSD_CONFIRM_MAXDIM) return 0;
  const double tol = env->par[P_PSDTol].d;
  // The lower triangle of the matrix in factor order, by rows.
  double *a = barcalloc<double>(env, int64_t{n} * n);
  if (a == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto at = [&](int32_t i, int32_t j) -> double & {
    return i >= j ? a[int64_t{i} * n + j] : a[int64_t{j} * n + i];
  };
  double big = 0;
  for (int32_t c = 0; c < n; ++c) {
    at(c, c) = f->mdiag[c];
    big = std::max(big, std::fabs(f->mdiag[c]));
    for (int64_t e = f->mcolstart[c]; e < f->mcolstart[c + 1]; ++e) {
      // Adding instead of assigning sums entries that are stored twice for one position.
      at(f->mrowidx[e], c) += f->mvals[e];
      big = std::max(big, std::fabs(f->mvals[e]));
    }
  }
  // Symmetric pivoting on the largest remaining diagonal entry: stable on a semi-definite matrix
  // (the elimination order of the fill-reducing factorization is not, when the matrix is
  // singular). Elimination stops when no remaining diagonal entry is clearly positive.
  const double tiny = 1e-12 * big;
  std::vector<double> l(n);
  int32_t k = 0;
  double ops = 0;
  for (; k < n; ++k) {
    int32_t best = k;
    for (int32_t j = k + 1; j < n; ++j) {
      if (at(j, j) > at(best, best)) best = j;
    }
    if (!(at(best, best) > tiny)) break;
    if (best != k) {
      // Rows and columns k and best trade places together, which keeps the matrix symmetric. The
      // entry that couples the two stays where it is, so t skips both.
      for (int32_t t = 0; t < n; ++t) {
        if (t != k && t != best) std::swap(at(k, t), at(best, t));
      }
      std::swap(at(k, k), at(best, best));
    }
    const double d = at(k, k);
    for (int32_t i = k + 1; i < n; ++i) l[i] = at(i, k);
    for (int32_t i = k + 1; i < n; ++i) {
      const double li = l[i] / d;
      if (li == 0.0) continue;
      double *row = a + int64_t{i} * n;
      // Only the lower triangle is updated; at() mirrors the indices for the upper one.
      for (int32_t j = k + 1; j <= i; ++j) row[j] -= li * l[j];
    }
    ops += 0.5 * double(n - k) * double(n - k) + n;
  }
  // What is left is the part the pivots did not reach; a diagonal raise by its Gershgorin
  // amounts makes it, and with it the whole matrix, positive semi-definite.
  double need = 0;
  for (int32_t j = k; j < n; ++j) {
    double off = 0;
    for (int32_t i = k; i < n; ++i) {
      if (i != j) off += std::fabs(at(i, j));
    }
    // A remaining row with diagonal -1e-7 and off-diagonal sum 2e-7 needs 3e-7 and passes a
    // tolerance of 1e-6. When all n pivots were taken the loop is empty and need stays 0.
    need = std::max(need, off - at(j, j));
  }
  ops += double(n - k) * double(n - k) + double(n) * n;
  envfree(env, a);
  if (counter != nullptr) workadd(counter, ops * workrate(counter));
  *psd = need <= tol ? 1 : 0;
  return 0;
}

int barpsdgersh(ZLVmodel *model, const int32_t *symidx, barfactor *f, workctr *counter) {
  const int32_t n = f->dim;
  const mdldata *d = model->data;
  std::vector<double> r(n, 0.0);
  for (int32_t c = 0; c < n; ++c) {
    for (int64_t e = f->mcolstart[c]; e < f->mcolstart[c + 1]; ++e) {
      r[c] += std::fabs(f->mvals[e]);
      r[f->mrowidx[e]] += std::fabs(f->mvals[e]);
    }
  }
  double total = 0, g = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = f->perm[k];
    total += f->diagadj[i];
    if (isbinary(d, symidx[k])) {
      // With diagonal 1 and off-diagonal sum 3 a binary column needs 2; with diagonal 5 it gets
      // -2. Lowering is possible because x*x = x for a binary, so the amount can move to the
      // linear term.
      g += r[i] - f->mdiag[i];
    } else if (r[i] > f->mdiag[i] + 1e-10) {
      // A column that is not binary cannot take a new amount, so its row must already be dominant;
      // one that is not ends the attempt before diagadj has been touched.
      return 0;
    }
  }
  if (!(g < total - 1e-6)) return 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = f->perm[k];
    if (isbinary(d, symidx[k])) f->diagadj[i] = r[i] - f->mdiag[i];
  }
  return barfactornum(model, nullptr, f, counter);
}

int barpsdshrink(ZLVmodel *model, const int32_t *symidx, barfactor *f, int32_t *column,
                 workctr *counter) {
  const int32_t n = f->dim;
  const mdldata *d = model->data;
  // Asking for a column also switches to changing every diagonal entry, by uniform shifts only.
  // Otherwise just the binary columns change.
  const bool allmode = column != nullptr;
  std::vector<char> binary(n, 0);
  bool any = false;
  for (int32_t k = 0; k < n; ++k) {
    binary[f->perm[k]] = isbinary(d, symidx[k]) ? 1 : 0;
    any = any || binary[f->perm[k]];
  }
  if (!allmode && !any) return 0;
  // Connected components by breadth-first search, numbered by their lowest position.
  std::vector<std::vector<int32_t>> adj(n);
  for (int32_t c = 0; c < n; ++c) {
    for (int64_t e = f->mcolstart[c]; e < f->mcolstart[c + 1]; ++e) {
      adj[c].push_back(f->mrowidx[e]);
      adj[f->mrowidx[e]].push_back(c);
    }
  }
  std::vector<int32_t> comp(n, -1), rank(n, 0), queue;
  int32_t ncomp = 0;
  for (int32_t s = 0; s < n; ++s) {
    if (comp[s] >= 0) continue;
    queue.assign(1, s);
    comp[s] = ncomp;
    for (size_t h = 0; h < queue.size(); ++h) {
      for (int32_t u : adj[queue[h]]) {
        if (comp[u] < 0) {
          comp[u] = ncomp;
          queue.push_back(u);
        }
      }
    }
    ++ncomp;
  }
  std::vector<int32_t> seen(ncomp, 0);
  std::vector<double> X(n), Y(n), V(n), tmp(n), saved(n);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = seen[comp[i]]++;
    rank[i] = k;
    // The start values 2, 1.5, 1.33 and so on differ within a component. Equal ones would be
    // orthogonal to an eigenvector such as (1, -1), and the iteration could miss it.
    X[i] = Y[i] = 1.0 + 1.0 / (k + 1);
  }
  std::vector<double> wn(ncomp), zn(ncomp), wold(ncomp), zold(ncomp), rw(ncomp), rz(ncomp);
  std::vector<double> gshift(ncomp), pshift(ncomp);
  int rc = 0;
  bool restore = false;
  for (int cycle = 0; cycle < 5; ++cycle) {
    saved.assign(f->diagadj, f->diagadj + n);
    restore = true;
    bool zero = false;
    // With a zero inverse pivot the solves do not act as the inverse of the matrix, and the norms
    // below would estimate nothing.
    for (int32_t i = 0; i < n; ++i) zero = zero || f->invpivots[i] == 0.0;
    if (zero) break;
    for (int32_t i = 0; i < n; ++i) V[i] = f->mdiag[i] + f->diagadj[i];
    std::fill(wold.begin(), wold.end(), 1.0);
    std::fill(zold.begin(), zold.end(), 1.0);
    bool failed = false;
    for (int pass = 0; pass < 100; ++pass) {
      barldlsolve(model, f, Y.data(), Y.data());
      for (int32_t i = 0; i < n; ++i) tmp[i] = X[i];
      barldlsolve(model, f, tmp.data(), tmp.data());
      // Y iterates with the inverse, so its norm tends to 1 / smallest eigenvalue. X iterates with
      // V times the inverse, so its norm gives the largest multiple of diag(V) that can be taken
      // away.
      for (int32_t i = 0; i < n; ++i) X[i] = V[i] * tmp[i];
      if (counter != nullptr) workadd(counter, f->solvework * workrate(counter));
      std::fill(wn.begin(), wn.end(), 0.0);
      std::fill(zn.begin(), zn.end(), 0.0);
      for (int32_t i = 0; i < n; ++i) {
        // Components share no entries, so one solve advances them all, and separate norms give
        // each its own estimate.
        wn[comp[i]] += X[i] * X[i];
        zn[comp[i]] += Y[i] * Y[i];
      }
      double change = 0;
      for (int32_t c = 0; c < ncomp; ++c) {
        wn[c] = std::sqrt(wn[c]);
        zn[c] = std::sqrt(zn[c]);
        if (wn[c] == 0.0 || zn[c] == 0.0) failed = true;
        rw[c] = std::fabs(wn[c] / wold[c] - 1);
        rz[c] = std::fabs(zn[c] / zold[c] - 1);
        change = std::max({change, rw[c], rz[c]});
      }
      if (failed) break;
      for (int32_t i = 0; i < n; ++i) {
        X[i] /= wn[comp[i]];
        Y[i] /= zn[comp[i]];
      }
      wold = wn;
      zold = zn;
      if ((pass >= 6 && change < 1e-6) || pass == 99) break;
    }
    if (failed) break;
    if (allmode) {
      int32_t best = 0;
      for (int32_t i = 1; i < n; ++i) {
        if (std::fabs(Y[i]) > std::fabs(Y[best])) best = i;
      }
      for (int32_t k = 0; k < n; ++k) {
        if (f->perm[k] == best) *column = symidx[k];
      }
    }
    // The estimate is cut by more the less it has settled. A norm of 2 means a smallest eigenvalue
    // near 0.5; settled below 1e-6 it allows a shift of 0.5 / 1.001, about 0.4995.
    auto safety = [](double r) { return r < 1e-6 ? 1 / 1.001 : r < 1e-5 ? 1 / 1.05 : 1 / 1.1; };
    std::vector<double> size(ncomp, 0.0);
    std::vector<int32_t> members(ncomp, 0);
    for (int32_t i = 0; i < n; ++i) {
      size[comp[i]] += std::fabs(V[i]);
      members[comp[i]]++;
    }
    double largest = 0;
    for (int32_t c = 0; c < ncomp; ++c) {
      // The two sides estimate the total taken off the diagonal by the scaled and by the uniform
      // shift; the larger one is used for the component.
      if (!allmode && size[c] / wn[c] > members[c] / zn[c]) {
        gshift[c] = safety(rw[c]) / wn[c];
        pshift[c] = 0;
      } else {
        pshift[c] = safety(rz[c]) / zn[c];
        gshift[c] = 0;
      }
      largest = std::max({largest, gshift[c], pshift[c]});
    }
    if (largest < 1e-8) break;
    std::vector<double> set(n);
    for (int32_t i = 0; i < n; ++i) {
      if (allmode || binary[i]) f->diagadj[i] -= V[i] * gshift[comp[i]] + pshift[comp[i]];
      set[i] = f->diagadj[i];
    }
    rc = barfactornum(model, nullptr, f, counter);
    if (rc != 0 || stopped(model)) break;
    bool raised = false;
    // The pivot rule raises diagadj where the matrix is no longer positive semi-definite. A
    // difference from the requested amounts therefore shows that the step went too far, and the
    // saved ones return.
    for (int32_t i = 0; i < n; ++i) raised = raised || std::fabs(f->diagadj[i] - set[i]) > 1e-10;
    if (raised) break;
    restore = false;
  }
  if (restore) std::copy(saved.begin(), saved.end(), f->diagadj);
  return rc;
}

int barpsdshift(ZLVmodel *model, barwork *w, barfactor *f, int32_t *column, workctr *counter) {
  const int32_t n = f->dim;
  const mdldata *d = model->data;
  for (int32_t k = 0; k < n; ++k) {
    if (!isbinary(d, w->symidx[k])) return 0;
  }
  std::vector<double> x(n), y(n);
  for (int32_t k = 0; k < n; ++k) x[k] = 1.0 + 1.0 / (k + 1);
  double nu = 0, old = 0;
  for (int pass = 0; pass < 100; ++pass) {
    matmul(f, x.data(), y.data(), false);
    double s = 0;
    for (double v : y) s += v * v;
    nu = std::sqrt(s);
    if (nu == 0.0) break;
    for (int32_t k = 0; k < n; ++k) x[k] = y[k] / nu;
    if (pass >= 6 && std::fabs(nu / old - 1) < 1e-6) break;
    old = nu;
  }
  // nu estimates the largest eigenvalue in magnitude, so no eigenvalue lies much below -nu. With
  // eigenvalues 3 and -5, nu is 5 and h is 5.05, which moves them to 8.05 and 0.05.
  const double h = 1.01 * nu;
  if (h > 1e8) return 0;
  std::vector<double> saved(f->diagadj, f->diagadj + n);
  std::fill(f->diagadj, f->diagadj + n, h);
  int rc = barfactornum(model, nullptr, f, counter);
  if (rc != 0 || stopped(model)) return rc;
  rc = barpsdshrink(model, w->symidx, f, column, counter);
  if (rc != 0 || stopped(model)) return rc;
  if (column == nullptr) {
    double now = 0, before = 0;
    for (int32_t i = 0; i < n; ++i) {
      now += f->diagadj[i];
      before += saved[i];
    }
    // A caller that wants a column keeps the shifted amounts whatever their sum; otherwise they
    // stay only if their total is no larger than before.
    if (now > before) std::copy(saved.begin(), saved.end(), f->diagadj);
  }
  return 0;
}

}  // namespace zelvon
