// Approximation rows of function rows and their linearisation cuts (see nlapproxrows.h).
#include "nonlinear/funcapprox/nlapproxrows.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlapproxeng.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "nonlinear/funcapprox/nllincut.h"
#include "nonlinear/funcapprox/nlpolyanal.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "nonlinear/nllocal.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

// Turns function rows into linear rows and cuts: it sizes each row set with one pair of bounds,
// fills it through the matching engine with another, and repairs what the engine left open. The
// build step runs this for all function rows of a model, with the same bounds for both purposes,
// and adds the results as constraints, recording where each row's block starts. Polynomials must
// be analysed before their rows are built, which the build step does first. Cut separation is
// independent of the row sets and hands single scaled inequalities to a callback.
void nlrowapproxrows(ZLVenv *env, const nlrow *row, const double *lb1, const double *ub1,
                     const double *lb2, const double *ub2, int32_t *argcol, int32_t *rescol,
                     int *flags, double *ax, double *ay, double *az, double *rhs, workctr *work) {
  const int32_t x = nlrowargvar(row), y = nlrowresvar(row);
  const bool cols = x >= 0 && y >= 0;
  nlrowapproxbox(env, row, lb1, ub1, cols ? lb2[x] : 0.0, cols ? ub2[x] : 0.0,
                 cols ? lb2[y] : 0.0, cols ? ub2[y] : 0.0, argcol, rescol, flags, ax, ay, az, rhs,
                 work);
}

// lb1 and ub1 decide only how many rows there are and which flags are set, while lx to uy decide
// their coefficients. A caller can thus recompute coefficients for tighter bounds without changing
// the number of rows. An unusable row, such as one without both columns, returns all flags 0.
void nlrowapproxbox(ZLVenv *env, const nlrow *row, const double *lb1, const double *ub1,
                    double lx, double ux, double ly, double uy, int32_t *argcol, int32_t *rescol,
                    int *flags, double *ax, double *ay, double *az, double *rhs, workctr *work) {
  int32_t kind = 0, y = -1, x = -1, n = 0;
  char sense = '=';
  double a = 0.0;
  const double *coef = nullptr;
  nlrowget(row, &kind, &sense, &y, &x, &a, &n, &coef);
  *argcol = x;
  *rescol = y;
  for (int k = 0; k < NLAPPROX_MAXROWS; ++k) {
    flags[k] = 0;
    ax[k] = ay[k] = az[k] = rhs[k] = 0.0;
  }
  workcharge(work, 40.0);
  if (kind < NLROW_FIRSTFUNC || kind > NLROW_LASTFUNC || x < 0 || y < 0) return;
  const nlpoly *poly = nlrowpoly(row);
  int count = 0;
  nlapproxcount(poly, kind, sense, flags, ax, ay, az, rhs, a, lb1[y], ub1[y], lb1[x], ub1[x],
                &count, work);
  // An interval of 1e-7 or less in either variable gives tangents and secants no usable length, so
  // the engines are skipped and only the bound rows below can fill the set.
  if (count > 0 && ux - lx > 1e-7 && uy - ly > 1e-7) {
    // The engine writes into its own set; only the rows the count allotted are taken over, so
    // that a class that changed between the two bound sets never overruns the row set.
    double ex[NLAPPROX_MAXROWS], ey[NLAPPROX_MAXROWS], ez[NLAPPROX_MAXROWS], er[NLAPPROX_MAXROWS];
    for (int k = 0; k < NLAPPROX_MAXROWS; ++k) nlapproxneutral(&ex[k], &ey[k], &ez[k], &er[k]);
    int written = 0;
    switch (kind) {
      case NLF_POLY:
        nlapproxpoly(poly, sense, ex, ey, ez, er, ly, uy, lx, ux, &written, work);
        break;
      case NLF_SIN:
        nlapproxsin(sense, ex, ey, ez, er, &written, work, ly, uy, lx, ux);
        break;
      case NLF_COS:
        nlapproxcos(sense, ex, ey, ez, er, &written, work, ly, uy, lx, ux);
        break;
      default:
        nlapproxgeneral(kind, sense, ex, ey, ez, er, a, ly, uy, lx, ux, &written, work);
        break;
    }
    for (int k = 0; k < std::min(written, count); ++k) {
      ax[k] = ex[k];
      ay[k] = ey[k];
      az[k] = ez[k];
      rhs[k] = er[k];
    }
    workcharge(work, 2.0 * count);
  }
  // Bound rows for a side without any row.
  int nup = 0, nlo = 0;
  for (int k = 0; k < count; ++k) {
    if (az[k] != 0.0) continue;
    if (std::fabs(ay[k] - 1.0) <= 1e-10) ++nup;
    if (std::fabs(ay[k] + 1.0) <= 1e-10) ++nlo;
  }
  // Propagation works on copies of the box, so the caller's bounds stay unchanged. Only rows still
  // neutral, recognised by az other than 0, may be overwritten; a side with a propagated bound of
  // 1e20 or more stays without a row.
  if (count > 0 && (nup == 0 || nlo == 0)) {
    double pyl = ly, pyu = uy, pxl = lx, pxu = ux;
    int infeasible = 0;
    nlrowprop(env, row, nullptr, &pyl, &pyu, &pxl, &pxu, &infeasible, work);
    int slots[NLAPPROX_MAXROWS], nslots = 0;
    for (int k = 0; k < count; ++k) {
      workcharge(work, 2.0);
      if (az[k] != 0.0) slots[nslots++] = k;
    }
    int next = 0;
    // An empty box gives no bounds to trust; the rows stay as they are.
    if (infeasible == 0) {
      if (nup == 0 && sense != '>' && std::fabs(pyu) < 1e20 && next < nslots) {
        const int k = slots[next++];
        ax[k] = 0.0;
        ay[k] = 1.0;
        az[k] = 0.0;
        rhs[k] = pyu;
        workcharge(work, 5.0);
      }
      if (nlo == 0 && sense != '<' && std::fabs(pyl) < 1e20 && next < nslots) {
        const int k = slots[next++];
        ax[k] = 0.0;
        ay[k] = -1.0;
        az[k] = 0.0;
        rhs[k] = -pyl;
        workcharge(work, 5.0);
      }
    }
  }
  // When argument and result are one column, its coefficients are added: -2 and 1 become -1. This
  // has to follow the bound rows, which tell upper from lower rows by ay.
  if (x == y) {
    for (int k = 0; k < count; ++k) {
      ax[k] += ay[k];
      ay[k] = 0.0;
    }
    workcharge(work, 2.0 * count);
  }
  // Tiny coefficients go to the right-hand side at the bound that keeps the row valid; with
  // that bound infinite the row becomes neutral.
  for (int k = 0; k < count; ++k) {
    workcharge(work, 4.0);
    auto fold = [&](double *cf, double lo, double hi) {
      const double v = *cf;
      // v * x is at least v * lo for positive v, so dropping the term and subtracting v * lo from
      // rhs only loosens the row. With v = 1e-11 and lo = -1e6, rhs grows by 1e-5. For negative v
      // the smallest value is at hi.
      if (v > 1e-13 && v <= 1e-10) {
        if (!(lo > -1e30)) return false;
        rhs[k] -= v * lo;
        *cf = 0.0;
      } else if (v < -1e-13 && v >= -1e-10) {
        if (!(hi < 1e30)) return false;
        rhs[k] -= v * hi;
        *cf = 0.0;
      }
      return true;
    };
    if (!fold(&ax[k], lx, ux) || !fold(&ay[k], ly, uy)) {
      nlapproxneutral(&ax[k], &ay[k], &az[k], &rhs[k]);
    }
  }
}

// Rows without a polynomial are passed over. The first failure ends the loop, and the polynomials
// before it stay analysed.
int nlpolyprepare(ZLVenv *env, int32_t count, nlrow *const *rows, workctr *work) {
  for (int32_t i = 0; i < count; ++i) {
    workcharge(work, 1.0);
    nlpoly *poly = nlrowpoly(rows[i]);
    if (poly == nullptr) continue;
    const int rc = nlpolyanalyse(env, poly, work);
    if (rc != 0) return rc;
  }
  return 0;
}

// Cuts have the form a * x + b * y <= c. Without force only those violated at the point v by more
// than tolerance are passed on; force drops that test but not the one on coefficient size. An
// error from sink ends the loop, yet *counter still gains the cuts accepted before it.
int nlrowsepcuts(ZLVenv *env, int32_t count, nlrow *const *rows, const double *lb,
                 const double *ub, const double *v, int force, double tolerance, nlcutsink sink,
                 void *ctx, int *counter, workctr *work) {
  int added = 0;
  int rc = 0;
  for (int32_t i = 0; i < count && rc == 0; ++i) {
    workcharge(work, 1.0);
    double a = 0.0, b = 0.0, c = 0.0;
    nlrowlincut(env, rows[i], lb, ub, v, &a, &b, &c, force, work);
    if (c == NLCUT_NONE) continue;
    // Scaling makes the larger coefficient 1 in magnitude, so that tolerance means the same for
    // every cut: -4, 2, 6 becomes -1, 0.5, 1.5. The floor of 1e-6 keeps the division defined when
    // both coefficients are 0.
    const double s = std::max({std::fabs(a), std::fabs(b), 1e-6});
    a /= s;
    b /= s;
    c /= s;
    const int32_t x = nlrowargvar(rows[i]), y = nlrowresvar(rows[i]);
    if (force == 0 && !(a * v[x] + b * v[y] - c > tolerance)) continue;
    if (!(std::fabs(a) > 1e-6 && std::fabs(b) > 1e-6)) continue;
    rc = sink(ctx, x, a, y, b, c);
    if (rc == 0) ++added;
  }
  *counter += added;
  return rc;
}

// Returns 0 and leaves layout unchanged when there is nothing to approximate. After a later error,
// the auxiliary column or queued constraints from this call can remain in the model.
int nlapproxbuild(ZLVmodel *model, nlapproxlayout *layout, workctr *work) {
  int32_t count = 0;
  nlrowmodelrows(model, &count);
  if (count == 0 || nluselocalnlp(model) != 0) return 0;
  ZLVenv *env = model->env;
  // Pending changes are applied first, because the column and constraint numbers below are read
  // from the model data.
  int rc = ZLVupdatemodel(model);
  if (rc != 0) return rc;
  // The auxiliary column is the model's epigraph column: one the model names already serves.
  if (layout->auxcol < 0 && model->data->epicol >= 0 &&
      model->data->epicol < model->data->numvars) {
    layout->auxcol = model->data->epicol;
  }
  if (layout->auxcol < 0) {
    // The new column takes the next free index, which becomes valid only through the second
    // update. It is continuous, from 0 to infinity, with objective 0.
    const int32_t col = model->data->numvars;
    rc = ZLVaddvar(model, 0, nullptr, nullptr, 0.0, 0.0, ZLV_INFINITY, 'C', nullptr);
    if (rc == 0) rc = ZLVupdatemodel(model);
    if (rc != 0) return rc;
    layout->auxcol = col;
    model->data->epicol = col;
  }
  // Fetched again because the updates since the first call may have changed the rows.
  nlrow *const *rows = nlrowmodelrows(model, &count);
  workcharge(work, static_cast<double>(count));
  rc = nlpolyprepare(env, count, rows, nullptr);
  if (rc != 0) return rc;
  auto *offsets = static_cast<int32_t *>(
      envmalloc(env, (static_cast<size_t>(count) + 1) * sizeof(int32_t)));
  if (offsets == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The old array is released only after the new allocation has succeeded, so a failure leaves the
  // layout usable.
  envfree(env, layout->offsets);
  layout->offsets = offsets;
  int32_t next = model->data->numconstrs;
  const double *lb = model->data->lb;
  const double *ub = model->data->ub;
  for (int32_t i = 0; i < count; ++i) {
    workcharge(work, 24.0);
    // The constraints of row i are offsets[i] up to offsets[i + 1] - 1, with the extra last entry
    // closing the final block. Starting from 10 constraints, rows that yield 3 and 2 give 10, 13,
    // 15.
    offsets[i] = next;
    int flags[NLAPPROX_MAXROWS];
    double ax[NLAPPROX_MAXROWS], ay[NLAPPROX_MAXROWS], az[NLAPPROX_MAXROWS],
        rhs[NLAPPROX_MAXROWS];
    int32_t x = -1, y = -1;
    nlrowapproxrows(env, rows[i], lb, ub, lb, ub, &x, &y, flags, ax, ay, az, rhs, work);
    for (int k = 0; k < NLAPPROX_MAXROWS; ++k) {
      // Each flagged slot becomes a constraint, neutral or not, so the block size follows from the
      // flags alone. Zero coefficients are left out of the entries.
      if (flags[k] == 0) continue;
      int ind[3];
      double val[3];
      int nz = 0;
      if (ax[k] != 0.0) {
        ind[nz] = x;
        val[nz++] = ax[k];
      }
      if (ay[k] != 0.0) {
        ind[nz] = y;
        val[nz++] = ay[k];
      }
      if (az[k] != 0.0) {
        ind[nz] = layout->auxcol;
        val[nz++] = az[k];
      }
      rc = ZLVaddconstr(model, nz, ind, val, '<', rhs[k], nullptr);
      if (rc != 0) return rc;
      ++next;
    }
  }
  offsets[count] = next;
  workcharge(work, 2.0 * count);
  return ZLVupdatemodel(model);
}

}  // namespace zelvon
