// Convexity checks of the objective's and the constraints' quadratic matrices, and the diagonal
// adjustment of an objective that is nearly positive semi-definite.
#include "barrier/psd/barpsd.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "lp/factor/scaling.h"
#include "model/store/rowmatrix.h"
#include "model/update/mdlupdate.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Adjustments up to this size count as none when barobjqpsd decides whether a column needs a
// raise.
constexpr double NEGLIGIBLE = 1e-10;

const char *objnegmsg =
    "Objective Q not PSD (negative diagonal entry). Set NonConvex parameter to -1 or 2 to solve "
    "model.";
// Used as a format with one double, the largest adjustment; objnegmsg has no argument and goes
// through "%s".
const char *objadjmsg =
    "Objective Q not PSD (diagonal adjustment of %.1e would be required). Set NonConvex parameter "
    "to -1 or 2 to solve model.";
const char *conadjmsg =
    "Constraint Q not PSD (diagonal adjustment of %.1e would be required). Set NonConvex parameter "
    "to -1 or 2 to solve model.";

bool isbinary(const mdldata *d, int32_t j) { return d->vtype != nullptr && d->vtype[j] == 'B'; }

// diagadj is ordered by factor position, so a compact index has to go through perm first. Loops
// that only need the maximum over all entries can skip this.
double adjof(const barwork *, const barfactor *f, int32_t compact) {
  return f->diagadj[f->perm[compact]];
}

// Clears the adjustments of a factor whose matrix barpsdconfirm finds positive semi-definite
// after all; *cleared tells whether it did.
int confirmpsd(ZLVenv *env, barfactor *f, bool *cleared, workctr *counter) {
  *cleared = false;
  // With nothing to confirm, *cleared stays false and the caller keeps the maximum it measured.
  if (f == nullptr || f->diagadj == nullptr) return 0;
  int psd = 0;
  const int rc = barpsdconfirm(env, f, &psd, counter);
  if (rc != 0 || psd == 0) return rc;
  std::fill(f->diagadj, f->diagadj + f->dim, 0.0);
  *cleared = true;
  return 0;
}

}  // namespace

// Returns 0 without quadratic terms, 1 if every entry is diagonal, 2 as soon as one entry couples
// two columns: entries (3,3) and (3,5) give 2.
int lpqobjkind(const ZLVmodel *model) {
  const mdldata *d = model->data;
  if (d == nullptr || d->numqnzs == 0) return 0;
  for (int32_t t = 0; t < d->numqnzs; ++t) {
    if (d->qrow[t] != d->qcol[t]) return 2;
  }
  return 1;
}

// Drops the index maps and the thread data but keeps the factor. barpsdcolumn can still be used,
// since it reads symmap; anything that goes through symidx or sympos, such as barobjqpsd with a
// reused handle, must come before this call.
void barpsdrelease(ZLVenv *env, barwork *w, barfactor *f) {
  if (w != nullptr) {
    barfree(env, w->symidx);
    barfree(env, w->sympos);
  }
  if (f != nullptr) barthreadrelease(env, f);
}

void barpsdfree(ZLVenv *env, barwork *w, barfactor *f) {
  barfactorfree(env, f);
  barworkfree(env, w);
}

// Hands out one factor column with its row indices translated through symmap. A zero pivot yields
// an empty column and a return of 0, so callers can skip it. The caller provides cols and vals
// with room for the whole column.
double barpsdcolumn(int32_t position, const barwork *w, const barfactor *f, int32_t *count,
                    double *pivot, int32_t *cols, double *vals) {
  *count = 0;
  *pivot = 0;
  const double d = f->pivots[position];
  if (d == 0.0) return 0.0;
  barfactorcolumn(f, position, count, cols, vals);
  for (int32_t k = 0; k < *count; ++k) cols[k] = w->symmap[cols[k]];
  *pivot = d;
  return d;
}

// Works in two modes. If maximum, sum or count is given, it only measures the adjustments and
// returns the verdict; otherwise it raises the diagonal of Q and sets *adjusted once the model is
// rebuilt. In both modes a purely diagonal non-negative Q is settled early without a factor, and
// its binary squares move to the linear objective. A non-null *workhandle supplies a factor from
// an earlier call, which is then reused instead of computed.
int barobjqpsd(ZLVmodel *model, int exempt, double *maximum, double *sum, int32_t *count,
               barwork **workhandle, barfactor **factorhandle, int *adjusted, workctr *counter) {
  ZLVenv *env = model->env;
  if (maximum != nullptr) *maximum = 0;
  if (sum != nullptr) *sum = 0;
  if (count != nullptr) *count = 0;
  if (adjusted != nullptr) *adjusted = 0;
  // The comparisons with PSDTol and the edits of Q and obj below are made on unscaled values.
  sclunscalemodel(model, SCL_UNSCALEFULL);
  mdldata *d = model->data;
  const double psdtol = env->par[P_PSDTol].d;
  const bool usetypes = exempt != 0 && d->vtype != nullptr;
  barwork *w = nullptr;
  barfactor *f = nullptr;
  // Common exit once a factor exists: with a workhandle the records pass to the caller, on errors
  // too; without one they are freed here.
  auto handout = [&](int code) {
    if (workhandle != nullptr) {
      *workhandle = w;
      if (factorhandle != nullptr) *factorhandle = f;
    } else {
      barpsdfree(env, w, f);
    }
    return code;
  };
  if (workhandle != nullptr && *workhandle != nullptr) {
    w = *workhandle;
    f = factorhandle != nullptr ? *factorhandle : nullptr;
    if (f == nullptr) return 0;
  } else {
    bool alldiag = true;
    bool nonneg = true;
    for (int32_t t = 0; t < d->numqnzs; ++t) {
      const int32_t j = d->qrow[t];
      if (j != d->qcol[t]) {
        alldiag = false;
        continue;
      }
      const bool ex = usetypes && isbinary(d, j);
      // A negative diagonal entry alone disproves PSD, since the unit vector of that column gives
      // a negative value, so no factorization is needed. Exempt binaries pass because their
      // diagonal can be shifted against the linear term.
      if (!ex && d->qval[t] < -psdtol) {
        setmodelerror(model, ZLV_ERROR_Q_NOT_PSD, 0, "%s", objnegmsg);
        return ZLV_ERROR_Q_NOT_PSD;
      }
      // A negative entry within the tolerance is no error but rules out the diagonal shortcut.
      // With a tolerance of 1e-6, -1e-8 goes on to the factorization.
      if (!ex && d->qval[t] < 0) nonneg = false;
    }
    if (alldiag && nonneg) {
      // A diagonal Q with non-negative entries is PSD; the squares of binaries are linear.
      int32_t keep = 0;
      bool moved = false;
      for (int32_t t = 0; t < d->numqnzs; ++t) {
        const int32_t j = d->qrow[t];
        if (isbinary(d, j)) {
          // The objective holds Q with a factor of one half, so an entry of 6 on a binary means
          // 3x^2 = 3x and adds 3 to obj.
          d->obj[j] += d->qval[t] / 2;
          moved = true;
          continue;
        }
        d->qrow[keep] = d->qrow[t];
        d->qcol[keep] = d->qcol[t];
        d->qval[keep] = d->qval[t];
        ++keep;
      }
      d->numqnzs = keep;
      if (moved) d->qobjstate = 0;
      return 0;
    }
    const int rc = barfactorsym(model, &w, &f, 1, d->numqnzs, d->qrow, d->qcol, d->qval, counter);
    if (rc != 0) return rc;
    if (f == nullptr) return 0;
  }
  const int32_t k = f->dim;
  if (maximum != nullptr || sum != nullptr || count != nullptr) {
    double mx = 0, sm = 0;
    int32_t cnt = 0;
    // Exempt binaries go into count and sum, all other columns into the maximum, and only the
    // maximum decides the verdict. A binary needing 0.5 beside a continuous column needing 0 gives
    // count 1, sum 0.5, maximum 0 and success.
    for (int32_t c = 0; c < k; ++c) {
      const int32_t j = w->symidx[c];
      const double a = adjof(w, f, c);
      if (usetypes && isbinary(d, j)) {
        if (a > NEGLIGIBLE) {
          ++cnt;
          sm += a;
        }
      } else {
        mx = std::max(mx, a);
      }
    }
    // Before a negative verdict the matrix is checked again. Confirmation zeroes the adjustments
    // of all columns, so all three figures have to be reset together.
    if (mx > psdtol) {
      bool cleared = false;
      const int rc = confirmpsd(env, f, &cleared, counter);
      if (rc != 0) return handout(rc);
      if (cleared) mx = sm = cnt = 0;
    }
    if (maximum != nullptr) *maximum = mx;
    if (sum != nullptr) *sum = sm;
    if (count != nullptr) *count = cnt;
    return handout(mx > psdtol ? ZLV_ERROR_Q_NOT_PSD : 0);
  }
  // Adjust mode.
  if (!(env->par[P_Presolve].i == 0 && env->par[P_ZELV_PAR_QPSDADJUST].i != 1)) {
    // Each step works on the adjustments left by the one before and runs only while the model
    // status is still ZLV_LOADED. If a step changes the status, the call returns 0 below without
    // touching Q.
    int rc = barpsdgersh(model, w->symidx, f, counter);
    if (rc == 0 && model->status == ZLV_LOADED)
      rc = barpsdshrink(model, w->symidx, f, nullptr, counter);
    if (rc == 0 && model->status == ZLV_LOADED) {
      double total = 0;
      for (int32_t c = 0; c < k; ++c) total += adjof(w, f, c);
      if (total > 1e-4) rc = barpsdshift(model, w, f, nullptr, counter);
    }
    if (rc != 0) return handout(rc);
    if (model->status != ZLV_LOADED) return handout(0);
  }
  // Measured after the steps above, which work on the same factor. Binaries are counted by
  // magnitude here, so a negative adjustment also leads to an edit.
  double mx = 0;
  int32_t binaries = 0;
  for (int32_t c = 0; c < k; ++c) {
    const int32_t j = w->symidx[c];
    const double a = adjof(w, f, c);
    if (usetypes && isbinary(d, j)) {
      if (std::fabs(a) > NEGLIGIBLE) ++binaries;
    } else {
      mx = std::max(mx, a);
    }
  }
  if (mx > psdtol) {
    bool cleared = false;
    const int rc = confirmpsd(env, f, &cleared, counter);
    if (rc != 0) return handout(rc);
    if (cleared) return handout(0);
  }
  if (binaries == 0 && mx <= NEGLIGIBLE) return handout(0);
  if (mx > psdtol) {
    setmodelerror(model, ZLV_ERROR_Q_NOT_PSD, 0, objadjmsg, mx);
    return handout(ZLV_ERROR_Q_NOT_PSD);
  }
  if (mx > 0) logmsg(env, "Warning: diagonal adjustment of %.1e performed to make Q PSD\n", mx);
  // Raise the diagonal. Only on a binary column does a linear term pay the raise back exactly
  // (x^2 = x); a continuous column keeps its linear term.
  int32_t keep = 0;
  for (int32_t t = 0; t < d->numqnzs; ++t) {
    const int32_t i = d->qrow[t], j = d->qcol[t];
    double v = d->qval[t];
    if (i == j) {
      const int32_t c = w->sympos[j];
      // Model column to compact index to factor position. For a binary with entry -2 and
      // adjustment 2, obj drops by 1 and the entry becomes 0: -x^2 has turned into -x.
      double &a = f->diagadj[f->perm[c]];
      if (a != 0.0) {
        if (isbinary(d, j)) d->obj[j] -= a / 2;
        v += a;
        // Zero marks the adjustment as applied. A second entry of the same column then adds
        // nothing, and the loop over compact columns below finds only columns that had no diagonal
        // entry.
        a = 0;
      }
    }
    // Entries cancelled by the raise are dropped; keep never passes t, so compacting in place is
    // safe for unread entries.
    if (std::fabs(v) <= 1e-13) continue;
    d->qrow[keep] = i;
    d->qcol[keep] = j;
    d->qval[keep] = v;
    ++keep;
  }
  d->numqnzs = keep;
  d->qobjstate = 0;
  std::vector<int32_t> addcols;
  std::vector<double> addvals;
  for (int32_t c = 0; c < k; ++c) {
    const double a = adjof(w, f, c);
    if (a == 0.0) continue;
    const int32_t j = w->symidx[c];
    // ZLVaddqpterms takes the coefficient of x^2 itself, without the one half of the stored Q: an
    // adjustment of 4 becomes the term 2x^2, and a binary's obj drops by 2. Only the added term is
    // negated for a negative objsense; the direct edit of obj is not.
    const double h = std::max(a / 2, 1e-13);
    if (isbinary(d, j)) d->obj[j] -= h;
    addcols.push_back(j);
    addvals.push_back(d->objsense < 0 ? -h : h);
  }
  int rc = 0;
  if (!addcols.empty()) {
    rc = ZLVaddqpterms(model, static_cast<int>(addcols.size()), addcols.data(), addcols.data(),
                       addvals.data());
  }
  if (rc == 0) rc = mdlupdate(model);
  if (rc == 0) rc = statrowmatrix(model);
  if (rc == ZLV_ERROR_Q_NOT_PSD) setmodelerror(model, rc, 0, objadjmsg, mx);
  // Set only after the update and the row matrix have succeeded, although Q and obj are already
  // changed by then.
  if (rc == 0 && adjusted != nullptr) *adjusted = 1;
  return handout(rc);
}

// Checks a quadratic matrix without changing it; objective only selects the message. After a
// factorization that succeeds or ends in the not-PSD verdict, the records pass to the caller, who
// must free them even on that error. The other exits leave both handles null.
int barconqpsd(ZLVmodel *model, int objective, int exempt, int64_t count, const int32_t *rows,
               const int32_t *cols, const double *vals, int32_t *dim, int32_t *zeropivots,
               barwork **workout, barfactor **factorout, workctr *counter) {
  ZLVenv *env = model->env;
  *dim = 0;
  *zeropivots = 0;
  *workout = nullptr;
  *factorout = nullptr;
  const mdldata *d = model->data;
  const bool usetypes = exempt != 0 && d->vtype != nullptr;
  const double psdtol = env->par[P_PSDTol].d;
  for (int64_t t = 0; t < count; ++t) {
    if (rows[t] != cols[t]) continue;
    if (usetypes && isbinary(d, rows[t])) continue;
    if (vals[t] < -psdtol) {
      setmodelerror(model, ZLV_ERROR_Q_NOT_PSD, 0, "%s",
                    objective != 0 ? objnegmsg
                                   : "Constraint Q not PSD (negative diagonal entry). Set "
                                     "NonConvex parameter to -1 or 2 to solve model.");
      return ZLV_ERROR_Q_NOT_PSD;
    }
  }
  barwork *w = nullptr;
  barfactor *f = nullptr;
  int rc = barfactorsym(model, &w, &f, 1, count, rows, cols, vals, counter);
  if (rc != 0 && rc != ZLV_ERROR_Q_NOT_PSD) return rc;
  double mx = 0;
  if (f != nullptr) {
    // The order of positions does not matter for a maximum, so perm is not needed. Binaries count
    // here as well; exempt affects only the diagonal test above.
    for (int32_t p = 0; p < f->dim; ++p) mx = std::max(mx, f->diagadj[p]);
  }
  // If barfactorsym itself reports not PSD, rc alone leads to the error branch, and the message
  // shows an adjustment of 0.
  if (rc == ZLV_ERROR_Q_NOT_PSD) mx = 0;
  if (rc == 0 && mx > psdtol) {
    bool cleared = false;
    rc = confirmpsd(env, f, &cleared, counter);
    if (rc != 0) {
      barpsdfree(env, w, f);
      return rc;
    }
    if (cleared) mx = 0;
  }
  if (rc == 0 && mx <= psdtol) {
    if (mx > 1e-6) {
      logmsg(env, "Warning: diagonal adjustment of %.1e performed to make\n", mx);
      logmsg(env, "         quadratic constraint PSD\n");
    }
  } else {
    setmodelerror(model, ZLV_ERROR_Q_NOT_PSD, 0, objective != 0 ? objadjmsg : conadjmsg, mx);
    rc = ZLV_ERROR_Q_NOT_PSD;
  }
  if (w != nullptr && f != nullptr) {
    *dim = f->dim;
    int32_t zeros = 0;
    // These are the positions for which barpsdcolumn returns an empty column, so dim minus zeros
    // columns carry the factor.
    for (int32_t p = 0; p < f->dim; ++p) zeros += f->pivots[p] == 0.0 ? 1 : 0;
    *zeropivots = zeros;
  }
  *workout = w;
  *factorout = f;
  return rc;
}

// Moves each adjustment a into the matrix diagonal and takes it off the linear coefficient. There
// is no factor of one half here: a binary with entry -3 and adjustment 3 ends with entry 0 and
// linear coefficient lowered by 3. scratch must be zero on entry for the columns involved and is
// zero again on return; lincols and linvals need room for one new entry per diagonal column.
int barconqadjust(ZLVmodel *model, int32_t *nlin, int32_t *lincols, double *linvals, int64_t count,
                  const int32_t *rows, const int32_t *cols, double *vals, int32_t *scratch,
                  int exempt, int *adjusted, workctr *counter) {
  ZLVenv *env = model->env;
  *adjusted = 0;
  barwork *w = nullptr;
  barfactor *f = nullptr;
  int rc = barfactorsym(model, &w, &f, 1, count, rows, cols, vals, counter);
  if (rc != 0 || f == nullptr) {
    barpsdfree(env, w, f);
    return rc;
  }
  if (model->status == ZLV_LOADED) rc = barpsdgersh(model, w->symidx, f, counter);
  if (rc == 0 && model->status == ZLV_LOADED)
    rc = barpsdshrink(model, w->symidx, f, nullptr, counter);
  if (rc == 0 && model->status == ZLV_LOADED) {
    const mdldata *d = model->data;
    const bool usetypes = exempt != 0 && d->vtype != nullptr;
    double mx = 0;
    for (int32_t c = 0; c < f->dim; ++c) {
      if (usetypes && isbinary(d, w->symidx[c])) continue;
      mx = std::max(mx, adjof(w, f, c));
    }
    if (mx > env->par[P_PSDTol].d) {
      bool cleared = false;
      rc = confirmpsd(env, f, &cleared, counter);
      if (rc != 0) {
        barpsdfree(env, w, f);
        return rc;
      }
      if (cleared) mx = 0;
    }
    // scratch[j] holds the position of column j in the linear list plus one, so that 0 can mean
    // absent.
    for (int32_t t = 0; t < *nlin; ++t) scratch[lincols[t]] = t + 1;
    if (mx <= env->par[P_PSDTol].d) {
      if (mx > 0) logmsg(env, "Warning: diagonal adjustment of %.1e performed to make Q PSD\n", mx);
      for (int64_t t = 0; t < count; ++t) {
        if (rows[t] != cols[t]) continue;
        const int32_t j = rows[t];
        double &a = f->diagadj[f->perm[w->sympos[j]]];
        if (a == 0.0) continue;
        if (scratch[j] == 0) {
          lincols[*nlin] = j;
          linvals[*nlin] = 0;
          // With two linear terms present, a new column is written at index 2, *nlin becomes 3 and
          // scratch[j] is 3, which the next line turns back into index 2.
          scratch[j] = ++*nlin;
        }
        linvals[scratch[j] - 1] -= a;
        vals[t] += a;
        // Keeps a repeated diagonal entry of the same column from being shifted twice.
        a = 0;
      }
      *adjusted = 1;
    }
    // Runs to the grown *nlin, so the marks of columns added above are cleared too.
    for (int32_t t = 0; t < *nlin; ++t) scratch[lincols[t]] = 0;
  }
  barpsdfree(env, w, f);
  return rc;
}

int barpsdbqpcol(ZLVmodel *model, int32_t *column, workctr *counter) {
  ZLVenv *env = model->env;
  *column = -1;
  mdldata *d = model->data;
  barwork *w = nullptr;
  barfactor *f = nullptr;
  int rc = barfactorsym(model, &w, &f, 1, d->numqnzs, d->qrow, d->qcol, d->qval, counter);
  if (rc == 0 && f != nullptr) {
    // On binaries a linear term c x equals c x^2, which is 2c on the diagonal of the halved form:
    // obj 3 adds 6. This folds the whole objective into the matrix before barpsdshift looks for a
    // column; without a factor *column stays -1.
    for (int32_t c = 0; c < f->dim; ++c) f->mdiag[f->perm[c]] += 2 * d->obj[w->symidx[c]];
    rc = barpsdshift(model, w, f, column, counter);
  }
  barpsdfree(env, w, f);
  return rc;
}

int barquboflipcol(ZLVmodel *model, int32_t *column, workctr *counter) {
  ZLVenv *env = model->env;
  *column = -1;
  mdldata *d = model->data;
  if (d->numqnzs == 0) return 0;
  barwork *w = nullptr;
  barfactor *f = nullptr;
  const int rc = barfactorsym(model, &w, &f, 1, d->numqnzs, d->qrow, d->qcol, d->qval, counter);
  // The column the fill-reducing order eliminates last is the most coupled one of the objective
  // matrix; complement symmetry lets any column be fixed, so this one goes.
  if (rc == 0 && f != nullptr && f->dim > 0) *column = w->symidx[f->invperm[f->dim - 1]];
  barpsdfree(env, w, f);
  return rc;
}

// Fills result, one value per model column, with the negated adjustments that barpsdshrink leaves:
// 0.5 becomes -0.5. Columns outside Q keep 0, as do all columns if a step fails.
int barpsdobjsplit(ZLVmodel *model, double *result, workctr *counter) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  for (int32_t j = 0; j < d->numvars; ++j) result[j] = 0;
  barwork *w = nullptr;
  barfactor *f = nullptr;
  int32_t column = -1;
  int rc = barfactorsym(model, &w, &f, 1, d->numqnzs, d->qrow, d->qcol, d->qval, counter);
  if (rc == 0 && f != nullptr) rc = barpsdshrink(model, w->symidx, f, &column, counter);
  if (rc == 0 && f != nullptr) {
    for (int32_t c = 0; c < f->dim; ++c) result[w->symidx[c]] = -adjof(w, f, c);
  }
  barpsdfree(env, w, f);
  return rc;
}

}  // namespace zelvon
