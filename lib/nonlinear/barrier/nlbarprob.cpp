// The barrier problem of the NL barrier: the model-space summary, the classification and order
// of variables and rows, the merged Jacobian and Hessian patterns in barrier numbering with
// their triplet maps, the optional scaling, and the default start values.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "barrier/baralloc.h"
#include "nonlinear/barrier/nlbar.h"
#include "nonlinear/barrier/nlbarterms.h"
#include "nonlinear/expr/nlevalstate.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Bounds of this magnitude or more count as infinite in the tests below.
constexpr double INF30 = 1e30;

// A null pointer is a failure only if entries were requested; an empty array may be null.
bool allocok(const void *p, int64_t n) { return n <= 0 || p != nullptr; }

}  // namespace

// The result is a centre c plus a random offset of at most h, for u between 0 and 1. A free column
// keeps c = 0 and h = 1 and so lands in [-1, 1].
double nlrandstart(uint64_t *state, double lb, double ub) {
  const bool lofin = lb > -INF30;
  const bool upfin = ub < INF30;
  double c = 0.0;
  double h = 1.0;
  if (!lofin && upfin) {
    // The centre is at least 1 below the bound and not above 1. An upper bound of 5 gives c = 1
    // and h = 0.4, so a start in [0.6, 1.4]; an upper bound of -3 gives c = -4 and h = 0.1.
    c = std::min(ub - 1.0, 1.0);
    h = std::min(1.0, 0.1 * (ub - c));
  } else if (lofin && !upfin) {
    // This mirrors the case above: a lower bound of 4 gives c = 5 and h = 0.1, and a lower bound
    // of -20 gives c = -1 and h = 1.
    c = std::max(lb + 1.0, -1.0);
    h = std::min(1.0, 0.1 * (c - lb));
  } else if (lofin && upfin) {
    const double mid = 0.5 * (lb + ub);
    // The midpoint is used unless it is far out; then the centre stays within 10 of the bound
    // nearer to zero, or of zero itself. Bounds 2 and 100 give c = 12 and h = 1.
    if (ub <= 0.0) {
      c = std::max(mid, ub - 10.0);
    } else if (lb >= 0.0) {
      c = std::min(mid, lb + 10.0);
    } else {
      c = std::clamp(mid, -10.0, 10.0);
    }
    // A tenth of the distance to the nearer bound keeps the point strictly inside when the bounds
    // differ.
    h = std::min(1.0, 0.1 * std::min(c - lb, ub - c));
  }
  // Equal bounds return here without drawing a number, so the random state does not advance for
  // such a column.
  if (h == 0.0) return c;
  const double u = rngdbl(state);
  return c + h * (1.0 - 2.0 * u);
}

// ---- Source summary ----

int nlbarsrcnew(ZLVmodel *model, nlevalstate *state, const nlbarplan *plan, nlbarsrc **out) {
  // The summary stays in model numbering and carries the counts that size the problem and
  // evaluation records. On failure the partly filled summary is released and out stays null.
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  *out = nullptr;
  const int64_t ncols = d->numvars;
  const int64_t nrows = nlbarmodelrows(d);
  // The sum is formed in 64 bits and tested before the counts are narrowed to 32 bits.
  if (ncols + nrows >= 2000000001) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *s = barcalloc<nlbarsrc>(env, 1);
  if (s == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  s->ncols = static_cast<int32_t>(ncols);
  s->nrows = static_cast<int32_t>(nrows);
  s->collb = baralloc<double>(env, ncols);
  s->colub = baralloc<double>(env, ncols);
  s->start = baralloc<double>(env, ncols);
  s->rowlb = baralloc<double>(env, nrows);
  s->rowub = baralloc<double>(env, nrows);
  const int32_t nd = plan != nullptr ? plan->count : 0;
  const int32_t nlev = plan != nullptr && nd > 0 ? plan->nlevels : 0;
  s->levelstart = barcalloc<int32_t>(env, nlev + 1);
  s->defcols = baralloc<int32_t>(env, nd);
  s->defrows = baralloc<int32_t>(env, nd);
  // levelstart has at least one entry, so for it a null pointer is always a failure.
  if (!allocok(s->defcols, nd) || !allocok(s->defrows, nd) || !allocok(s->collb, ncols) ||
      !allocok(s->colub, ncols) || !allocok(s->start, ncols) || !allocok(s->rowlb, nrows) ||
      !allocok(s->rowub, nrows) || s->levelstart == nullptr) {
    nlbarsrcfree(env, &s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  s->objsense = d->objsense < 0 ? -1.0 : 1.0;
  s->ndefined = nd;
  s->nlevels = nlev;
  // The test on nd keeps the loop from reading a null plan; the single level entry then keeps its
  // initial value.
  for (int32_t l = 0; l <= nlev && nd > 0; ++l) s->levelstart[l] = plan->levelstart[l];
  for (int32_t k = 0; k < nd; ++k) {
    s->defcols[k] = plan->vars[k];
    s->defrows[k] = plan->rows[k];
  }
  {
    std::vector<int32_t> colpos(static_cast<size_t>(ncols), -1);
    // With null output arrays these calls only count triplets. nlbarprobsetup sizes its arrays by
    // these counts and calls the same functions again to fill them, so both calls must yield the
    // same number of entries.
    s->jaccount =
        nlbarjac(model, state, colpos.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    s->hesscount =
        nlbarhess(model, state, nullptr, nullptr, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  for (int64_t j = 0; j < ncols; ++j) {
    s->collb[j] = d->lb[j];
    s->colub[j] = d->ub[j];
  }
  // Defined columns follow their rows: their own bounds are dropped.
  for (int32_t k = 0; k < nd; ++k) {
    // This has to come before the start values are chosen, so that a start for a defined column is
    // not pushed towards a bound that no longer applies.
    s->collb[s->defcols[k]] = -INF30;
    s->colub[s->defcols[k]] = INF30;
  }
  nlbarrowbounds(d, s->rowlb, s->rowub);
  // Start values: the caller's, pushed inside the bounds, or the default for the column.
  const double push = env->par[P_NLBarStartPush].d;
  const mdlwarmstart *ws = model->warmstart;
  // The caller's starts are used only if they cover all columns. Single entries may still be
  // undefined and then get the default.
  const double *given =
      ws != nullptr && ws->starts != nullptr && ws->size >= ncols ? ws->starts : nullptr;
  for (int64_t j = 0; j < ncols; ++j) {
    const double l = s->collb[j], u = s->colub[j];
    double v = given != nullptr ? given[j] : ZLV_UNDEFINED;
    if (v >= ZLV_UNDEFINED) {
      // The draws are made in column order from the model's random state, so changing the order of
      // this loop changes the starts.
      v = nlrandstart(&model->randstate, l, u);
    } else {
      // The midpoint caps the push in a narrow interval. With bounds 0 and 10 and push 0.01, a
      // start of 0 becomes 0.01; with bounds 0 and 0.01 and push 0.1, it becomes 0.005.
      if (v < l + push) v = std::min(0.5 * (l + u), l + push);
      if (v > u - push) v = std::max(0.5 * (l + u), u - push);
    }
    s->start[j] = v;
  }
  *out = s;
  return 0;
}

void nlbarsrcfree(ZLVenv *env, nlbarsrc **holder) {
  if (holder == nullptr || *holder == nullptr) return;
  nlbarsrc *s = *holder;
  envfree(env, s->collb);
  envfree(env, s->colub);
  envfree(env, s->rowlb);
  envfree(env, s->rowub);
  envfree(env, s->start);
  envfree(env, s->levelstart);
  envfree(env, s->defcols);
  envfree(env, s->defrows);
  envfree(env, s);
  *holder = nullptr;
}

// ---- Records ----

int nlbarprobnew(ZLVenv *env, int32_t ncols, int32_t nrows, int32_t ndefined, int32_t nlevels,
                 int64_t jaccount, int64_t hesscount, nlbarprob **out) {
  *out = nullptr;
  auto *p = barcalloc<nlbarprob>(env, 1);
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  p->ncols = ncols;
  p->nrows = nrows;
  // A negative nx marks a record that has not been set up, which nlbarmainplan checks before it
  // reads a solution.
  p->nx = -1;
  p->nd = ndefined;
  p->nlevels = nlevels;
  p->jaccount = jaccount;
  p->hesscount = hesscount;
  p->objscale = 1.0;
  p->objsense = 1.0;
  *out = p;
  return 0;
}

// nleval is absent from the list because the record does not own it. An array added to the record
// has to be added here.
void nlbarprobfree(ZLVenv *env, nlbarprob **holder) {
  if (holder == nullptr || *holder == nullptr) return;
  nlbarprob *p = *holder;
  for (void *a : {static_cast<void *>(p->levelstart), static_cast<void *>(p->defrow),
                  static_cast<void *>(p->lb),         static_cast<void *>(p->ub),
                  static_cast<void *>(p->x0),         static_cast<void *>(p->fixval),
                  static_cast<void *>(p->fixcol),     static_cast<void *>(p->b),
                  static_cast<void *>(p->col2var),    static_cast<void *>(p->var2col),
                  static_cast<void *>(p->row2bar),    static_cast<void *>(p->bar2row),
                  static_cast<void *>(p->colsign),    static_cast<void *>(p->rowsign),
                  static_cast<void *>(p->jacmap),     static_cast<void *>(p->hessmap),
                  static_cast<void *>(p->rowscale),   static_cast<void *>(p->colpos),
                  static_cast<void *>(p->nlweights),  static_cast<void *>(p->defnlrow)}) {
    envfree(env, a);
  }
  envfree(env, p);
  *holder = nullptr;
}

int nlbarevalnew(ZLVenv *env, int32_t ncols, int32_t nrows, int64_t jaccount, int64_t hesscount,
                 nlbareval **out) {
  *out = nullptr;
  auto *e = barcalloc<nlbareval>(env, 1);
  if (e == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  e->ncols = ncols;
  e->nrows = nrows;
  // The three work vectors serve for both columns and rows, hence the larger count. The minimum of
  // 1 means that a null pointer can be treated as a failure without looking at the size.
  const int64_t wide = std::max<int64_t>(std::max(ncols, nrows), 1);
  e->point = barcalloc<double>(env, wide);
  e->vec = barcalloc<double>(env, wide);
  e->mult = barcalloc<double>(env, wide);
  e->grad = barcalloc<double>(env, ncols);
  e->rowval = barcalloc<double>(env, nrows);
  e->trialrowval = barcalloc<double>(env, nrows);
  // One buffer serves the Jacobian and the Hessian triplets, so it takes the larger count.
  const int64_t trip = std::max(jaccount, hesscount);
  e->tripwork = barcalloc<double>(env, trip);
  e->jrow = barcalloc<int32_t>(env, jaccount);
  e->jcol = barcalloc<int32_t>(env, jaccount);
  e->jval = barcalloc<double>(env, jaccount);
  e->hrow = barcalloc<int32_t>(env, hesscount);
  e->hcol = barcalloc<int32_t>(env, hesscount);
  e->hval = barcalloc<double>(env, hesscount);
  if (e->point == nullptr || e->vec == nullptr || e->mult == nullptr || !allocok(e->grad, ncols) ||
      !allocok(e->rowval, nrows) || !allocok(e->trialrowval, nrows) ||
      !allocok(e->tripwork, trip) || !allocok(e->jrow, jaccount) || !allocok(e->jcol, jaccount) ||
      !allocok(e->jval, jaccount) || !allocok(e->hrow, hesscount) || !allocok(e->hcol, hesscount) ||
      !allocok(e->hval, hesscount)) {
    nlbarevalfree(env, &e);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *out = e;
  return 0;
}

void nlbarevalfree(ZLVenv *env, nlbareval **holder) {
  if (holder == nullptr || *holder == nullptr) return;
  nlbareval *e = *holder;
  for (void *a :
       {static_cast<void *>(e->point), static_cast<void *>(e->vec), static_cast<void *>(e->mult),
        static_cast<void *>(e->grad), static_cast<void *>(e->rowval),
        static_cast<void *>(e->trialrowval), static_cast<void *>(e->tripwork),
        static_cast<void *>(e->jrow), static_cast<void *>(e->jcol), static_cast<void *>(e->jval),
        static_cast<void *>(e->hrow), static_cast<void *>(e->hcol), static_cast<void *>(e->hval)}) {
    envfree(env, a);
  }
  envfree(env, e);
  *holder = nullptr;
}

// ---- Set-up ----

namespace {

// Sorts the triplets (r, c) of the kept model entries, merges equal pairs and writes the merged
// pattern and the signed map. keep[k] is false for dropped entries.
int64_t mergepattern(const std::vector<int64_t> &kept, const std::vector<int32_t> &r,
                     const std::vector<int32_t> &c, const std::vector<double> &sign, int32_t *outr,
                     int32_t *outc, int64_t *map) {
  std::vector<int64_t> order(kept.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting by row, then column, puts equal pairs next to each other, which the merge relies on
  // since it compares only with the last pair written. The entries (1,0), (0,2), (1,0) give the
  // pattern (0,2), (1,0) and the map 2, 1, 2.
  std::stable_sort(order.begin(), order.end(),
                   [&](int64_t a, int64_t b) { return r[a] != r[b] ? r[a] < r[b] : c[a] < c[b]; });
  int64_t count = 0;
  for (size_t q = 0; q < order.size(); ++q) {
    const int64_t t = order[q];
    if (count == 0 || outr[count - 1] != r[t] || outc[count - 1] != c[t]) {
      outr[count] = r[t];
      outc[count] = c[t];
      ++count;
    }
    // Map entries count from 1, so that the sign can be stored with the first position too and 0
    // is left to mean a dropped entry.
    const int64_t e = count;
    map[kept[t]] = sign[t] < 0 ? -e : e;
  }
  return count;
}

}  // namespace

// Columns and rows are classified and counted first, then numbered class by class, and the
// patterns are built in that numbering. On an out-of-memory return the arrays stay in the record
// for the caller to release through nlbarprobfree.
int nlbarprobsetup(ZLVmodel *model, const nlbarsrc *src, nlbarprob *p, nlbareval *ev,
                   workctr *work) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t ncols = src->ncols;
  const int32_t nrows = src->nrows;
  const double fixtol = env->par[P_ZELV_PAR_NLBARFIXTOL].d;
  const double feastol = env->par[P_FeasibilityTol].d;
  p->objsense = src->objsense;
  p->col2var = baralloc<int32_t>(env, ncols);
  p->var2col = baralloc<int32_t>(env, ncols);
  p->colsign = baralloc<double>(env, ncols);
  p->colpos = baralloc<int32_t>(env, ncols);
  p->row2bar = baralloc<int32_t>(env, nrows);
  p->bar2row = baralloc<int32_t>(env, nrows);
  p->rowsign = baralloc<double>(env, nrows);
  p->b = baralloc<double>(env, nrows);
  // Both maps start at zero, and mergepattern writes only the kept entries.
  p->jacmap = barcalloc<int64_t>(env, p->jaccount);
  p->hessmap = barcalloc<int64_t>(env, p->hesscount);
  p->nlweights = barcalloc<double>(env, d->numnlrows);
  const int32_t nd = src->ndefined;
  p->nd = nd;
  p->nlevels = src->nlevels;
  p->levelstart = barcalloc<int32_t>(env, p->nlevels + 1);
  p->defrow = baralloc<int32_t>(env, nd);
  p->defnlrow = baralloc<int32_t>(env, nd);
  if (!allocok(p->defrow, nd) || !allocok(p->defnlrow, nd) || !allocok(p->col2var, ncols) ||
      !allocok(p->var2col, ncols) || !allocok(p->colsign, ncols) || !allocok(p->colpos, ncols) ||
      !allocok(p->row2bar, nrows) || !allocok(p->bar2row, nrows) || !allocok(p->rowsign, nrows) ||
      !allocok(p->b, nrows) || !allocok(p->jacmap, p->jaccount) ||
      !allocok(p->hessmap, p->hesscount) || !allocok(p->nlweights, d->numnlrows) ||
      p->levelstart == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t j = 0; j < ncols; ++j) p->colpos[j] = -1;

  for (int32_t l = 0; l <= p->nlevels; ++l) p->levelstart[l] = src->levelstart[l];
  // Defined columns and defining rows, in plan order.
  std::vector<int32_t> defpos(ncols, -1), rowdefpos(nrows, -1);
  // The nonlinear rows are the last rows of the model, and the plan counts from the first of them.
  // With 10 rows of which 4 are nonlinear, plan row 1 is model row 7.
  const int32_t nlfirst = nrows - model->data->numnlrows;
  for (int32_t k = 0; k < nd; ++k) {
    defpos[src->defcols[k]] = k;
    rowdefpos[nlfirst + src->defrows[k]] = k;
    // Defining row k becomes barrier row k, matching the place of its column among the last nd
    // columns.
    p->defrow[k] = k;
    p->defnlrow[k] = src->defrows[k];
  }
  // Columns: 0 lower only, 1 upper only, 2 two-sided, 3 free, 4 fixed.
  std::vector<int> cls(ncols);
  int32_t count[5] = {0, 0, 0, 0, 0};
  for (int32_t j = 0; j < ncols; ++j) {
    const double l = src->collb[j], u = src->colub[j];
    int k;
    if (l > -INF30 && u >= INF30) {
      k = 0;
    } else if (l <= -INF30 && u < INF30) {
      k = 1;
    } else if (l > -INF30 && u < INF30) {
      // The absolute value also fixes columns whose bounds cross by no more than the tolerance. A
      // larger crossing stays two-sided and is found later in nlbarmainplan.
      k = std::fabs(u - l) <= fixtol ? 4 : 2;
    } else {
      k = 3;
    }
    if (defpos[j] >= 0) k = 3;
    cls[j] = k;
    ++count[k];
  }
  // Upper-only columns count here because they are negated below and then have a lower bound like
  // the others.
  p->nlo = count[0] + count[1];
  p->ntwo = count[2];
  p->nfree = count[3];
  p->nfixed = count[4];
  p->nlower = p->nlo + p->ntwo;
  p->nx = ncols - p->nfixed;
  const int32_t nx = p->nx;
  p->lb = baralloc<double>(env, nx);
  p->ub = baralloc<double>(env, nx);
  p->x0 = baralloc<double>(env, nx);
  p->fixval = baralloc<double>(env, p->nfixed);
  p->fixcol = baralloc<int32_t>(env, p->nfixed);
  if (!allocok(p->lb, nx) || !allocok(p->ub, nx) || !allocok(p->x0, nx) ||
      !allocok(p->fixval, p->nfixed) || !allocok(p->fixcol, p->nfixed)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // These are the first positions of the classes: lower only, upper only, two-sided, free. Counts
  // of 3, 1, 2 and 4 give 0, 3, 4 and 6. The loops over nlo and nlower elsewhere depend on this
  // order.
  int32_t next[4] = {0, count[0], count[0] + count[1], count[0] + count[1] + count[2]};
  int32_t nfix = 0;
  for (int32_t j = 0; j < ncols; ++j) {
    const double l = src->collb[j], u = src->colub[j];
    if (cls[j] == 4) {
      p->fixcol[nfix] = j;
      // Zero is preferred if it lies between the bounds, otherwise the midpoint is taken.
      p->fixval[nfix] = l <= 0.0 && 0.0 <= u ? 0.0 : 0.5 * (l + u);
      // The complement makes the index negative, so the first fixed column is stored as -1 and the
      // second as -2. The pattern code drops a column by testing for a negative value.
      p->col2var[j] = ~nfix;
      p->colsign[j] = 1.0;
      ++nfix;
      continue;
    }
    // Defined columns skip the running counter and fill the last nd places in plan order, because
    // nlbarevalderivs and the level structure find them by position.
    const int32_t i = defpos[j] >= 0 ? ncols - p->nfixed - nd + defpos[j] : next[cls[j]]++;
    p->col2var[j] = i;
    p->var2col[i] = j;
    const double sg = cls[j] == 1 ? -1.0 : 1.0;
    p->colsign[j] = sg;
    // Negation turns x <= 5 into -x >= -5, so lb becomes -5 and ub the negated infinite lower
    // bound. The start value takes the same sign.
    p->lb[i] = cls[j] == 1 ? -u : l;
    p->ub[i] = cls[j] == 1 ? -l : u;
    p->x0[i] = sg * src->start[j];
  }

  // Rows: 0 equality, 1 less-than, 2 greater-than.
  std::vector<int> rcls(nrows);
  int32_t rcount[3] = {0, 0, 0};
  for (int32_t r = 0; r < nrows; ++r) {
    const double l = src->rowlb[r], u = src->rowub[r];
    int k;
    if (l > -INF30 && u >= INF30) {
      k = 2;
    } else if (l > -INF30 && u - l <= feastol) {
      k = 0;
    } else {
      k = 1;
    }
    // A defining row is an equality whatever its bounds say, since it determines its column.
    if (rowdefpos[r] >= 0) k = 0;
    rcls[r] = k;
    ++rcount[k];
  }
  p->m = nrows;
  p->neq = rcount[0];
  p->nineq = rcount[1] + rcount[2];
  // There is one pair for each bound and each inequality row: nlo = 4, ntwo = 2 and 3 inequalities
  // give 11.
  p->npairs = p->nlo + 2 * p->ntwo + p->nineq;
  // Defining rows take places 0 to nd - 1, so the other equalities start at nd, followed by the
  // less-than and then the greater-than rows. The row loops of the line search use nd and neq as
  // these borders.
  int32_t rnext[3] = {nd, rcount[0], rcount[0] + rcount[1]};
  for (int32_t r = 0; r < nrows; ++r) {
    const int32_t j = rowdefpos[r] >= 0 ? rowdefpos[r] : rnext[rcls[r]]++;
    p->row2bar[r] = j;
    p->bar2row[j] = r;
    p->rowsign[r] = rcls[r] == 2 ? -1.0 : 1.0;
    const double l = src->rowlb[r], u = src->rowub[r];
    // A greater-than row is negated into a less-than row: c >= 2 becomes -c <= -2 with b = -2.
    p->b[j] = rcls[r] == 0 ? 0.5 * (l + u) : rcls[r] == 1 ? u : -l;
  }

  // Jacobian pattern.
  {
    std::vector<int32_t> mr(p->jaccount), mc(p->jaccount);
    nlbarjac(model, p->nleval, p->colpos, nullptr, mr.data(), mc.data(), nullptr, work);
    std::vector<int64_t> kept;
    std::vector<int32_t> r, c;
    std::vector<double> sg;
    for (int64_t k = 0; k < p->jaccount; ++k) {
      const int32_t v = p->col2var[mc[k]];
      // Entries of fixed columns leave the pattern, and their map value stays 0.
      if (v < 0) continue;
      kept.push_back(k);
      r.push_back(p->row2bar[mr[k]]);
      c.push_back(v);
      // Both the row and the column may be negated. A greater-than row with an upper-only column
      // gives -1 times -1, so the entry keeps its sign.
      sg.push_back(p->rowsign[mr[k]] * p->colsign[mc[k]]);
    }
    ev->jnz = mergepattern(kept, r, c, sg, ev->jrow, ev->jcol, p->jacmap);
  }
  // Hessian pattern, one triangle.
  {
    std::vector<int32_t> mr(p->hesscount), mc(p->hesscount);
    nlbarhess(model, p->nleval, nullptr, nullptr, 0.0, nullptr, mr.data(), mc.data(), nullptr,
              work);
    std::vector<int64_t> kept;
    std::vector<int32_t> r, c;
    std::vector<double> sg;
    for (int64_t k = 0; k < p->hesscount; ++k) {
      const int32_t a = p->col2var[mr[k]], bvar = p->col2var[mc[k]];
      if (a < 0 || bvar < 0) continue;
      kept.push_back(k);
      // Renumbering can swap the order of two columns, so the pair is sorted again to stay in the
      // lower triangle. Without this, the same pair could show up in both triangles and would not
      // be merged.
      r.push_back(std::max(a, bvar));
      c.push_back(std::min(a, bvar));
      sg.push_back(p->colsign[mr[k]] * p->colsign[mc[k]]);
    }
    ev->hnz = mergepattern(kept, r, c, sg, ev->hrow, ev->hcol, p->hessmap);
  }
  // The status is left for the caller to read; the return code reports no error. The unscaled
  // problem is complete at this point.
  if (model->status != ZLV_LOADED) return 0;

  // Scaling of the objective and the rows at the start point.
  if (env->par[P_ZELV_PAR_NLBARSCALING].i == 1 && nx > 0) {
    const double t = env->par[P_ZELV_PAR_NLBARSCALETHRESH].d;
    nlbarmodelpoint(p, p->x0, ev->point);
    nlbarobjgrad(d, ev->point, ev->vec);
    double big = 0.0;
    // Only kept columns are looked at, so a large gradient entry of a fixed column does not affect
    // the scale.
    for (int32_t i = 0; i < nx; ++i) {
      const int32_t j = p->var2col[i];
      big = std::max(big, std::fabs(ev->vec[j]));
    }
    // With a threshold of 100, a largest entry of 1000 gives a scale of 0.1, while 1e8 stops at
    // the floor of 1e-4.
    if (big > t) p->objscale = std::max(t / big, 1e-4);
    nlbarjacvals(model, p, ev, work);
    double jbig = 0.0;
    for (int64_t k = 0; k < ev->jnz; ++k) jbig = std::max(jbig, std::fabs(ev->jval[k]));
    if (jbig > t) {
      // rowscale stays null if no entry exceeds the threshold, so a null pointer stands for
      // unscaled rows.
      p->rowscale = baralloc<double>(env, p->m);
      if (!allocok(p->rowscale, p->m)) return ZLV_ERROR_OUT_OF_MEMORY;
      std::vector<double> rowmax(p->m, 0.0);
      for (int64_t k = 0; k < ev->jnz; ++k) {
        rowmax[ev->jrow[k]] = std::max(rowmax[ev->jrow[k]], std::fabs(ev->jval[k]));
      }
      for (int32_t j = 0; j < p->m; ++j) {
        // Rows are only scaled down, and a row without nonzero entries keeps 1. With a threshold
        // of 100 and a row maximum of 400 the factor is 0.25, and a right-hand side of 8 becomes 2
        // so that it still matches the row.
        p->rowscale[j] = rowmax[j] == 0.0 ? 1.0 : std::min(1.0, std::max(1e-4, t / rowmax[j]));
        p->b[j] *= p->rowscale[j];
      }
    }
  }
  workcharge(work, 4.0 * static_cast<double>(p->jaccount + p->hesscount + ncols + nrows));
  return 0;
}

}  // namespace zelvon
