// The barrier work area: building it from a model, the almost empty form of the factorization
// service, and its release.
#include "barrier/ipm/barwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/cones/barcone.h"
#include "barrier/factor/barfactor.h"
#include "lp/factor/scaling.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/sort.h"
#include "runtime/sysinfo.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Copies a scaled model into the barrier's own work area, with the matrix stored by columns and by
// rows, and allocates the iterate, direction, residual and history vectors. Inequality rows that
// cannot bind lose their entries and get a harmless right-hand side, and the same row test must
// drive both changes. The column copy is filled first, the row copy is derived from it, and cone
// setup and pair counting come last. The area starts zeroed, so one release routine serves both
// finished and partly built areas.
constexpr int32_t HISTSTEP = 100;
constexpr double INFBND = 1e30;
// A right-hand side at or beyond this value is infinite.
constexpr double FREERHS = 1e20;
// The starting point caps every value at 1e10, so the slack of a row whose right-hand side lies
// beyond that starts far from it; when no point of the column box reaches such a right-hand
// side, the row can never bind and is held as a free row.
constexpr double UNREACHED = 1e10;

void inittimers(barwork *w) {
  for (stopwatch &s : w->timers) swinit(&s, 0);
  swinit(&w->factimer, 1);
}

// Columns whose nonzeros agree carry one common coefficient, kept when they carry enough work.
int barunifcols(const mdldata *d, ZLVenv *env, barwork *w) {
  const int32_t n = d->numvars;
  if (n <= 0) return 0;
  w->unifcoef = barcalloc<double>(env, n);
  if (w->unifcoef == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double sum = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t b = d->vbeg[j];
    const int32_t len = d->vlen[j];
    if (len == 0) continue;
    const double v1 = d->vval[b];
    bool same = true;
    // Each entry is compared with the first one, not with its neighbour, so small differences
    // cannot add up along the column.
    for (int32_t t = 1; t < len && same; ++t) same = std::fabs(v1 - d->vval[b + t]) <= 1e-10;
    if (same) {
      w->unifcoef[j] = v1;
      sum += static_cast<double>(len) * len;
    }
  }
  // The work measure is the sum of squared lengths of the uniform columns. With 1000 columns, all
  // singletons give 1000, below 2000, and the array is dropped; all of length 3 give 9000 and it
  // stays. A kept array holds 0 for columns that are empty or not uniform.
  if (sum < 2.0 * n) barfree(env, w->unifcoef);
  return 0;
}

// Counts the complementarity pairs that the stop tests multiply by mu. The first k columns are
// cone members and count once each, whatever their bounds; later columns count once per finite
// bound, and each inequality once for its slack. Three cone members, a column in [0, 5], a free
// column and two inequalities give 3 + 1 + 1 + 2 = 7.
void barcountbounds(const mdldata *d, barwork *w, int32_t k) {
  w->nlb = w->nub = w->nfree = 0;
  int64_t conecount = 0;
  for (int32_t j = 0; j < k; ++j) ++conecount;
  for (int32_t j = k; j < d->numvars; ++j) {
    const bool lo = d->lb[j] > -INFBND;
    const bool up = d->ub[j] < INFBND;
    if (!lo && !up) ++w->nfree;
    if (lo) ++w->nlb;
    if (up) ++w->nub;
  }
  int64_t rows = 0;
  for (int32_t i = 0; i < d->numconstrs; ++i) rows += d->sense[i] != '=' ? 1 : 0;
  w->npairs = conecount + w->nlb + w->nub + rows;
}

// The matrix copy: columns packed in order (rows ascending), and the row-wise form. Free rows
// keep no entries.
int buildmatrix(ZLVenv *env, const mdldata *d, barwork *w) {
  const int32_t m = d->numconstrs;
  const int32_t n = d->numvars;
  const std::vector<char> freerows = barfreerows(d);
  // Counting the kept entries first gives the arrays their exact size. The filter here must match
  // the one in the copy loop below, or the copy would overrun the arrays or leave a tail unset.
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) nnz += freerows[d->vind[k]] == 0;
  }
  w->nnz = nnz;
  w->acolbeg = baralloc<int64_t>(env, int64_t{n} + 1);
  w->arowind = baralloc<int32_t>(env, std::max<int64_t>(nnz, 1));
  w->aval = baralloc<double>(env, std::max<int64_t>(nnz, 1));
  // The row-wise arrays are only allocated here; barrowcolmap fills them. Lengths of at least 1
  // keep an empty matrix from asking for zero bytes, so a null pointer can be read as failure.
  w->arowbeg = barcalloc<int64_t>(env, int64_t{m} + 1);
  w->acolind = baralloc<int32_t>(env, std::max<int64_t>(nnz, 1));
  w->arowval = baralloc<double>(env, std::max<int64_t>(nnz, 1));
  w->rowcolmap = baralloc<int64_t>(env, std::max<int64_t>(nnz, 1));
  if (w->acolbeg == nullptr || w->arowind == nullptr || w->aval == nullptr ||
      w->arowbeg == nullptr || w->acolind == nullptr || w->arowval == nullptr ||
      w->rowcolmap == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    w->acolbeg[j] = at;
    const int64_t b = d->vbeg[j];
    for (int32_t t = 0; t < d->vlen[j]; ++t) {
      if (freerows[d->vind[b + t]] != 0) continue;
      w->arowind[at] = d->vind[b + t];
      w->aval[at++] = d->vval[b + t];
    }
  }
  // The copy has no gaps between columns, so each column ends where the next begins and this last
  // entry closes the final one.
  w->acolbeg[n] = at;
  return 0;
}

}  // namespace

// Flags the inequality rows that can never bind. It depends on the model data alone, so
// barbuildwork and buildmatrix, which call it separately, get the same answer as long as the data
// does not change between them.
std::vector<char> barfreerows(const mdldata *d) {
  const int32_t m = d->numconstrs;
  std::vector<char> flags(static_cast<size_t>(std::max(m, 1)), 0);
  // The largest |a'x| over the column bounds, per row; infinite when a bound is.
  std::vector<double> reach(static_cast<size_t>(std::max(m, 1)), 0.0);
  for (int32_t j = 0; j < d->numvars; ++j) {
    const double big = std::max(std::fabs(d->lb[j]), std::fabs(d->ub[j]));
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      double &r = reach[d->vind[k]];
      // A column in [-2, 5] with coefficient 3 adds 15. Once a row meets an infinite bound its
      // reach stays at or above INFBND, because later terms are not negative, and the finite-reach
      // test below then fails.
      r = big >= INFBND ? INFBND : r + std::fabs(d->vval[k]) * big;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    if (d->sense[i] == '=') continue;
    const double b = d->rhs[i];
    const double bu = d->rowscale != nullptr ? b / d->rowscale[i] : b;
    // The size thresholds are read in the caller's units, while reach and b are both scaled and
    // can be compared directly. With row scale 0.5, b = 1e10 stands for 2e10; a reach of 4e9 then
    // frees the row. The factor 1.000001 leaves room for rounding in the sum.
    flags[i] = bu >= FREERHS || (bu >= UNREACHED && reach[i] < INFBND && reach[i] * 1.000001 < b);
  }
  return flags;
}

// Sorts every column by row, rebuilds the row-wise copy and the position of every row-wise
// nonzero in the column-wise storage.
int barrowcolmap(ZLVmodel *model, barwork *w) {
  const int32_t m = w->nsys;
  const int32_t n = w->ncols;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t b = w->acolbeg[j];
    const int64_t len = w->acolbeg[j + 1] - b;
    // Sorting must come before the row-wise copy is built, because rowcolmap stores positions in
    // the column arrays and moving entries afterwards would make them wrong.
    bool sorted = true;
    for (int64_t t = 1; t < len && sorted; ++t) sorted = w->arowind[b + t - 1] < w->arowind[b + t];
    if (!sorted) sortintascd(len, w->arowind + b, w->aval + b);
  }
  for (int32_t i = 0; i <= m; ++i) w->arowbeg[i] = 0;
  // Counts go one slot to the right so that the running sum turns them into row starts: rows with
  // 2, 0 and 3 entries give 0, 2, 2, 5.
  for (int64_t q = 0; q < w->nnz; ++q) w->arowbeg[w->arowind[q] + 1]++;
  for (int32_t i = 0; i < m; ++i) w->arowbeg[i + 1] += w->arowbeg[i];
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t q = w->acolbeg[j]; q < w->acolbeg[j + 1]; ++q) {
      const int32_t i = w->arowind[q];
      // The row start doubles as the write cursor. Columns are visited in ascending order, so the
      // column indices within each row come out ascending too.
      const int64_t at = w->arowbeg[i]++;
      w->acolind[at] = j;
      w->arowval[at] = w->aval[q];
      w->rowcolmap[at] = q;
    }
  }
  // After the fill each start has moved to its row's end, 2, 2, 5, 5 in the same example. Shifting
  // right restores 0, 2, 2, 5, and it must run from the top down so that no value is overwritten
  // before it is read.
  for (int32_t i = m; i > 0; --i) w->arowbeg[i] = w->arowbeg[i - 1];
  w->arowbeg[0] = 0;
  // The cone patterns follow the rows.
  if (w->ncones > 0 && w->conestart != nullptr) return barconepatterns(model, w);
  return 0;
}

// Makes a work area with only timers, the column count and one scratch vector per direction set,
// each of length n rather than the 2 * (m + n) of a full build. The model may be null, and *out
// stays null on failure.
int barworknew(ZLVmodel *model, int32_t n, barwork **out) {
  ZLVenv *env = model != nullptr ? model->env : nullptr;
  *out = nullptr;
  auto *w = static_cast<barwork *>(envcalloc(env, 1, sizeof(barwork)));
  if (w == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  w->ncols = n;
  inittimers(w);
  if (n > 0) {
    for (bardirset &s : w->dir) {
      s.scratch = barcalloc<double>(env, n);
      if (s.scratch == nullptr) {
        barworkfree(env, w);
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
  }
  *out = w;
  return 0;
}

// The caller owns the result and releases it with barworkfree. On failure *out stays null and
// everything allocated so far is freed, though scaling already applied to the model remains.
int barbuildwork(ZLVmodel *model, barwork **out) {
  ZLVenv *env = model->env;
  *out = nullptr;
  mdldata *d = model->data;
  if (d->colscale == nullptr) {
    const int rc = sclscalemodel(model, env->par[P_ScaleFlag].i);
    if (rc != 0) return rc;
  }
  // The data pointer is read again because scaling may have changed it.
  d = model->data;
  auto *w = static_cast<barwork *>(envcalloc(env, 1, sizeof(barwork)));
  if (w == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto fail = [&](int code) {
    barworkfree(env, w);
    return code;
  };
  const int32_t m = d->numconstrs;
  const int32_t n = d->numvars;
  const parslot *par = env->par;
  // The automatic setting -1 starts in the plain form; barstallswitch accepts a later switch only
  // under that setting.
  w->homogeneous = par[P_BarHomogeneous].i != -1 ? par[P_BarHomogeneous].i : 0;
  w->careful = par[P_NumericFocus].i >= 2 ? 1 : 0;
  w->extradamp = w->careful;
  w->freepert = par[P_ZELV_PAR_BARFREEPERT].i;
  w->densesep = par[P_ZELV_PAR_BARDENSESEP].i;
  w->nrows = w->nsys = m;
  w->ncols = n;
  w->ncones = d->numcones;
  w->pres0 = w->pres0u = w->dres = w->dresu = w->presmax = w->dresmax = w->muu = w->mu = 1e100;
  w->bestdobj = -1e100;
  w->sense = d->objsense < 0 ? -1.0 : 1.0;
  w->dispsign = env->rootlogmark == -1 ? -w->sense : w->sense;
  w->dataobjcon = d->objcon;
  // Norms over the finite right-hand sides: a huge one must not make every residual pass.
  const std::vector<char> freerows = barfreerows(d);
  double b2 = 0, binf = 0;
  for (int32_t i = 0; i < m; ++i) {
    const double v = d->rhs[i];
    if (std::fabs(v) >= INFBND || freerows[i] != 0) continue;
    b2 += v * v;
    binf = std::max(binf, std::fabs(v));
  }
  double c2 = 0, cinf = 0;
  for (int32_t j = 0; j < n; ++j) {
    c2 += d->obj[j] * d->obj[j];
    cinf = std::max(cinf, std::fabs(d->obj[j]));
  }
  w->bnorm2 = std::sqrt(b2);
  w->bnorminf = binf;
  w->cnorm2 = std::sqrt(c2);
  w->cnorminf = cinf;
  w->convtol = modelisqcp(model) ? par[P_BarQCPConvTol].d : par[P_BarConvTol].d;
  // The targets grow with the problem's size and data: 99 rows, a right-hand side norm of 40 and a
  // tolerance of 1e-8 give (10 + 40) * 1e-8 = 5e-7.
  w->ptarget = (std::sqrt(m + 1.0) + w->bnorm2) * w->convtol;
  w->dtarget = (std::sqrt(n + 1.0) + w->cnorm2) * w->convtol;
  w->prtarget = w->drtarget = 10.0 * w->convtol;
  // Both scale arrays are borrowed from the model and are not released by barworkfree, so the
  // model's arrays must outlive the work area.
  w->rowscale = d->rowscale;
  w->colscale = d->colscale;
  w->feastol = par[P_FeasibilityTol].d;
  w->bestuviol = w->bestuvrel = 1e100;
  w->iter = -1;
  w->histcap = HISTSTEP;
  w->itersolve = -1;
  w->itercount = -1;
  for (double **h : {&w->histpobj, &w->histpres, &w->histpresu, &w->histdobj, &w->histdres,
                     &w->histdresu, &w->histmu, &w->histmuu}) {
    *h = barcalloc<double>(env, HISTSTEP);
    if (*h == nullptr) return fail(ZLV_ERROR_OUT_OF_MEMORY);
  }
  if (par[P_ZELV_PAR_BARGPU].i != 0) {
    if (d->numnzs > 2000000000) {
      logmsg(env, "GPU currently doesn't support >2B NZ\n");
    } else {
      gpunotbuilt(env, "running on CPU instead");
    }
  }
  w->safety = w->safebase = par[P_ZELV_PAR_BARSAFE].d;
  const double cutoff = par[P_Cutoff].d;
  // The cutoff is loosened a little so that rounding in the dual objective does not trigger it:
  // 1000 becomes 1000.001001. Values from 1e100 up pass unchanged.
  w->cutoffval = cutoff < 1e100 ? cutoff + 1e-6 + 1e-6 * std::fabs(cutoff) : cutoff;
  w->regval = 1e-12;
  const int32_t k = d->numcones > 0 ? d->conebeg[d->numcones] : 0;
  w->lb = baralloc<double>(env, n);
  w->ub = baralloc<double>(env, n);
  w->obj = baralloc<double>(env, n);
  w->rhs = baralloc<double>(env, m);
  w->rowsense = baralloc<char>(env, m);
  if ((n > 0 && (w->lb == nullptr || w->ub == nullptr || w->obj == nullptr)) ||
      (m > 0 && (w->rhs == nullptr || w->rowsense == nullptr))) {
    return fail(ZLV_ERROR_OUT_OF_MEMORY);
  }
  int rc = barunifcols(d, env, w);
  if (rc != 0) return fail(rc);
  for (int32_t j = 0; j < n; ++j) {
    w->lb[j] = d->lb[j];
    w->ub[j] = d->ub[j];
    w->obj[j] = d->obj[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    w->rowsense[i] = d->sense[i] == '=' ? '=' : '<';
    w->rhs[i] = w->rowsense[i] == '=' ? d->rhs[i] : std::min(d->rhs[i], INFBND);
    // The row has no entries left, so its slack alone must equal the right-hand side, and 1 gives
    // it a positive value of ordinary size.
    if (freerows[i] != 0) w->rhs[i] = 1.0;
  }
  w->objscale = d->objscale != 0.0 ? d->objscale : 1.0;
  w->objconst = 0;
  w->clsup = 0;
  w->clsend = n;
  rc = buildmatrix(env, d, w);
  if (rc == 0) rc = barrowcolmap(model, w);
  if (rc != 0) return fail(rc);
  const int64_t mn = int64_t{m} + n;
  const int64_t ydim = int64_t{m} + n + d->numcones;
  bool ok = true;
  auto vec = [&](double **p, int64_t len) {
    *p = barcalloc<double>(env, len);
    // Failures are gathered in one flag and tested after the last request; until then no vector
    // may be written to.
    if (len > 0 && *p == nullptr) ok = false;
  };
  vec(&w->bestx, mn);
  vec(&w->besty, m);
  vec(&w->bestzl, mn);
  vec(&w->bestzu, n);
  vec(&w->x, mn);
  vec(&w->y, m);
  vec(&w->zl, mn);
  vec(&w->xu, n);
  vec(&w->zu, n);
  vec(&w->conex, k);
  vec(&w->conez, k);
  for (bardirset &s : w->dir) {
    vec(&s.dx, mn);
    vec(&s.dy, ydim);
    vec(&s.dzl, mn);
    vec(&s.dxu, mn);
    vec(&s.dzu, mn);
    vec(&s.dconex, k);
    vec(&s.dconez, k);
    vec(&s.scratch, 2 * mn);
  }
  vec(&w->rp, m);
  vec(&w->rd, mn);
  vec(&w->rub, n);
  vec(&w->rlb, k);
  vec(&w->rxz, mn);
  vec(&w->rtw, mn);
  vec(&w->rcl, k);
  vec(&w->rhsd, mn);
  vec(&w->wkvec, mn);
  vec(&w->svec, mn);
  vec(&w->sfac, ydim);
  vec(&w->bdiag, mn);
  vec(&w->btheta, mn);
  w->varflags = barcalloc<uint8_t>(env, mn);
  w->colmark = baralloc<int32_t>(env, n);
  if (!ok || (mn > 0 && w->varflags == nullptr) || (n > 0 && w->colmark == nullptr)) {
    return fail(ZLV_ERROR_OUT_OF_MEMORY);
  }
  for (int32_t j = 0; j < n; ++j) w->colmark[j] = -1;
  // An index of -1 means that no best iterate is recorded, which the final restore tests before it
  // reads the history.
  w->bestiter = w->bestiteru = -1;
  w->bestpres = w->bestdres = w->bestmu = 1e100;
  w->bestpresu = w->bestdresu = w->bestmuu = 1e100;
  w->lastgood = w->restartiter = 0;
  w->tau = 1.0;
  if (d->numqnzs > 0) {
    bool diagonal = true;
    // A single off-diagonal entry leaves qdiag null. For a diagonal matrix repeated entries add
    // up, so 1.5 and 0.5 at the same position give 2.
    for (int32_t t = 0; t < d->numqnzs && diagonal; ++t) diagonal = d->qrow[t] == d->qcol[t];
    if (diagonal) {
      w->qdiag = barcalloc<double>(env, n);
      if (n > 0 && w->qdiag == nullptr) return fail(ZLV_ERROR_OUT_OF_MEMORY);
      for (int32_t t = 0; t < d->numqnzs; ++t) w->qdiag[d->qrow[t]] += d->qval[t];
    }
  }
  // Crossover is expected only for models without quadratic objective terms or cones; this flag
  // also tightens some of the stall tests.
  w->xoverfollows = d->numqnzs == 0 && d->numcones <= 0 && par[P_Crossover].i != 0 ? 1 : 0;
  inittimers(w);
  if (d->numcones > 0) {
    rc = barconesetup(model, w);
    if (rc != 0) return fail(rc);
  }
  barcountbounds(d, w, k);
  *out = w;
  return 0;
}

// Accepts null and areas whose build stopped midway. A new owned array must be added to the list
// for its type here, or it leaks.
void barworkfree(ZLVenv *env, barwork *w) {
  if (w == nullptr) return;
  for (double **h : {&w->histpobj, &w->histpres, &w->histpresu, &w->histdobj, &w->histdres,
                     &w->histdresu, &w->histmu, &w->histmuu}) {
    barfree(env, *h);
  }
  for (double **p :
       {&w->lb,     &w->ub,     &w->obj,      &w->rhs,     &w->bestx,   &w->besty,    &w->bestzl,
        &w->bestzu, &w->qdiag,  &w->unifcoef, &w->wkvec,   &w->aval,    &w->arowval,  &w->x,
        &w->y,      &w->zl,     &w->xu,       &w->zu,      &w->conex,   &w->conez,    &w->dx2,
        &w->dy2,    &w->rp,     &w->rd,       &w->rub,     &w->rlb,     &w->rxz,      &w->rtw,
        &w->rcl,    &w->rhsd,   &w->svec,     &w->sfac,    &w->bdiag,   &w->btheta,   &w->conexs,
        &w->conezs, &w->conedx, &w->conedz,   &w->conedx2, &w->conedz2, &w->conerank, &w->conevec,
        &w->conerow}) {
    barfree(env, *p);
  }
  for (int32_t **p :
       {&w->symidx,     &w->sympos,    &w->symmap,        &w->patadj,    &w->arowind,
        &w->acolind,    &w->rowperm,   &w->colmark,       &w->denselist, &w->groupmark,
        &w->conemember, &w->conestart, &w->groupadjstart, &w->groupadj,  &w->conetstart,
        &w->conetcone,  &w->conetpos,  &w->largestmap,    &w->redstart,  &w->redrows,
        &w->conemark}) {
    barfree(env, *p);
  }
  for (int64_t **p : {&w->patstart, &w->acolbeg, &w->arowbeg, &w->rowcolmap}) barfree(env, *p);
  for (long double **p : {&w->coneeta, &w->conew, &w->conediag, &w->conetheta, &w->conelam,
                          &w->conesv, &w->conesp, &w->conesp2, &w->conesr, &w->coness}) {
    barfree(env, *p);
  }
  barfree(env, w->rowsense);
  barfree(env, w->varflags);
  for (bardirset &s : w->dir) {
    for (double **p : {&s.dx, &s.dy, &s.dzl, &s.dxu, &s.dzu, &s.dconex, &s.dconez, &s.scratch}) {
      barfree(env, *p);
    }
  }
  // The struct goes last because the pointers to all the arrays above are stored in it.
  envfree(env, w);
}

}  // namespace zelvon
