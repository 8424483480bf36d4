// Start crashes of the primal simplex: the crash choice, the penalty crash and the triangular
// crash.
#include "lp/primal/spxprimalcrash.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "env/params/params.h"
#include "lp/services/lpsolution.h"
#include "lp/primal/spxprimal.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Penalty crash: residuals this close to 0 count as at the row's bound, breakpoints this close
// to a step limit as beyond it, and steps this close to a bound snap to it.
constexpr double kAtBound = 1e-6;
constexpr double kSnap = 1e-10;
// Penalty crash: flat directions, the largest step taken, the violation sum that counts as
// satisfied, the objective weight decay and its floor.
constexpr double kFlatSlope = 1e-10;
constexpr double kMaxStep = 1e6;
constexpr double kSatisfied = 1e-6;
constexpr double kWeightDecay = 0.8;
constexpr double kMinWeight = 1e-10;
// Automatic choice of the penalty crash: smallest model and objective column.
constexpr int32_t kPenaltyCols = 5000;
constexpr int32_t kPenaltyRows = 1000;
constexpr int32_t kPenaltyObjColLen = 51;
// The triangular crash considers columns with at most this many entries.
constexpr int32_t kTriMaxLen = 9;

// Step limits of column j in the penalty crash, from its status and value.
template <typename T>
void steplimits(const spxwork *work, int32_t j, T x, T *lo, T *hi) {
  const double inf = work->infbound;
  const T big = std::numeric_limits<T>::infinity();
  const double lb = work->lb[j], ub = work->ub[j];
  const int32_t s = work->vstat[j];
  if (s == VSTAT_LOWER) {
    *lo = 0;
    *hi = ub >= inf ? big : static_cast<T>(ub - lb);
  } else if (s == VSTAT_UPPER) {
    *lo = lb <= -inf ? -big : static_cast<T>(lb - ub);
    *hi = 0;
  } else {
    *lo = lb <= -inf ? -big : static_cast<T>(lb) - x;
    *hi = ub >= inf ? big : static_cast<T>(ub) - x;
  }
}

// Shell sort of the breakpoints ascending, gaps shrinking by 5/11 and ending with 2 and 1.
template <typename T>
void sortbreaks(int32_t count, T *key, int32_t *row, T *coef) {
  auto next = [](int32_t g) { return g <= 1 ? 0 : (g == 2 ? 1 : std::max(1, g * 5 / 11)); };
  for (int32_t gap = next(count); gap >= 1; gap = next(gap)) {
    for (int32_t i = gap; i < count; i++) {
      const T k = key[i], c = coef[i];
      const int32_t r = row[i];
      int32_t p = i;
      while (p >= gap && key[p - gap] > k) {
        key[p] = key[p - gap];
        row[p] = row[p - gap];
        coef[p] = coef[p - gap];
        p -= gap;
      }
      key[p] = k;
      row[p] = r;
      coef[p] = c;
    }
  }
}

// Scratch of the penalty crash: one entry per row of a column.
template <typename T>
struct breakbuf {
  ZLVenv *env;
  T *key = nullptr;
  T *coef = nullptr;
  int32_t *row = nullptr;
  ~breakbuf() {
    envfree(env, key);
    envfree(env, coef);
    envfree(env, row);
  }
};

// The best step of column j in the direction that decreases phi, or 0 when none is taken. r
// holds the row residuals, v the objective weight.
template <typename T>
T beststep(const spxwork *work, int32_t j, const T *x, const T *r, T v, breakbuf<T> &buf) {
  const int64_t b = work->colbeg[j], e = b + work->colcnt[j];
  const T c = static_cast<T>(work->cost[j]);
  // Slope at 0: phi is continuously differentiable, the rows at their bound add nothing.
  T slope0 = v * c;
  for (int64_t t = b; t < e; t++) {
    const int32_t i = work->colind[t];
    if (work->rowsense[i] == '=' || r[i] < 0) slope0 -= 2 * static_cast<T>(work->colval[t]) * r[i];
  }
  T lo, hi;
  steplimits(work, j, x[j], &lo, &hi);
  if (std::fabs(slope0) < kFlatSlope) return 0;
  if (slope0 > 0 && lo > -kAtBound) return 0;
  if (slope0 < 0 && hi < kAtBound) return 0;

  // Walk t >= 0 along the descent direction dir: phi(t) = e t^2 + h t on each piece.
  const T dir = slope0 < 0 ? 1 : -1;
  const T limit = dir > 0 ? hi : -lo;
  T quad = 0, lin = dir * v * c;
  int32_t nbreak = 0;
  for (int64_t t = b; t < e; t++) {
    const int32_t i = work->colind[t];
    const T a = dir * static_cast<T>(work->colval[t]);
    const T ri = r[i];
    bool active;
    if (work->rowsense[i] == '=') {
      active = true;
    } else {
      // Violated while ri - a t < 0; the breakpoint ri / a decides where that starts or ends.
      const T rb = std::fabs(ri) < kAtBound ? 0 : ri;
      if (a == 0) {
        active = rb < 0;
      } else {
        const T bp = rb / a;
        if (bp <= kAtBound) {
          active = a > 0;
        } else if (bp >= limit - kAtBound) {
          active = a < 0;
        } else {
          active = a < 0;  // a > 0 joins at bp, a < 0 leaves there
          buf.key[nbreak] = bp;
          buf.row[nbreak] = i;
          buf.coef[nbreak++] = a;
        }
      }
    }
    if (active) {
      quad += a * a;
      lin -= 2 * a * ri;
    }
  }
  sortbreaks(nbreak, buf.key, buf.row, buf.coef);
  T t0 = 0, step = 0;
  bool found = false;
  for (int32_t k = 0; k <= nbreak && !found; k++) {
    const T t1 = k < nbreak ? buf.key[k] : limit;
    if (2 * quad * t0 + lin >= 0) {
      step = t0;
      found = true;
    } else if (quad > 0 && -lin / (2 * quad) < t1) {
      step = -lin / (2 * quad);
      found = true;
    } else if (k < nbreak) {
      const T a = buf.coef[k], ri = r[buf.row[k]];
      const T sign = a > 0 ? 1 : -1;
      quad += sign * a * a;
      lin -= sign * 2 * a * ri;
      t0 = t1;
    } else {
      step = limit;
      found = true;
    }
  }
  return dir * step;
}

}  // namespace

template <typename T>
T spxpenaltycrash(ZLVenv *env, spxwork *work, T *x, T *sum, workctr *wc) {
  const int32_t n = work->n, m = work->m;
  T *r = x + n;  // row residuals b - A x in the slack part of the scratch vector
  double amax = 0;
  int32_t maxlen = 0;
  for (int32_t j = 0; j < n; j++) {
    amax = std::max(amax, std::fabs(work->cost[j]));
    maxlen = std::max(maxlen, work->colcnt[j]);
  }
  T v = amax <= 100 ? 5 : (amax <= 1e6 ? 1 : 0.2);

  for (int32_t j = 0; j < n; j++) {
    const int32_t s = work->vstat[j];
    x[j] = s == VSTAT_LOWER || s == VSTAT_FIXED
               ? static_cast<T>(work->lb[j])
               : (s == VSTAT_UPPER ? static_cast<T>(work->ub[j]) : 0);
  }
  for (int32_t i = 0; i < m; i++) r[i] = static_cast<T>(work->rhs[i]);
  for (int32_t j = 0; j < n; j++) {
    if (x[j] == 0) continue;
    for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; t++)
      r[work->colind[t]] -= static_cast<T>(work->colval[t]) * x[j];
  }
  auto violation = [&]() {
    T s = 0;
    for (int32_t i = 0; i < m; i++) {
      const T vi = work->rowsense[i] == '=' ? r[i] : std::min<T>(0, r[i]);
      s += vi * vi;
    }
    return s;
  };

  breakbuf<T> buf{env};
  if (maxlen > 0) {
    buf.key = static_cast<T *>(envmalloc(env, maxlen * sizeof(T)));
    buf.coef = static_cast<T *>(envmalloc(env, maxlen * sizeof(T)));
    buf.row = static_cast<int32_t *>(envmalloc(env, maxlen * sizeof(int32_t)));
    if (buf.key == nullptr || buf.coef == nullptr || buf.row == nullptr) {
      // Without scratch the crash leaves the start point untouched.
      *sum = violation();
      return *sum;
    }
  }

  T total = violation();
  for (;;) {
    for (int32_t j = 0; j < n; j++) {
      const int32_t s = work->vstat[j];
      if (s != VSTAT_LOWER && s != VSTAT_UPPER && s != VSTAT_FREE) continue;
      T step = beststep(work, j, x, r, v, buf);
      if (step == 0 || std::fabs(step) > kMaxStep) continue;
      const T nx = x[j] + step;
      T snapped = nx;
      if (nx < static_cast<T>(work->lb[j]) + static_cast<T>(kSnap)) {
        snapped = static_cast<T>(work->lb[j]);
        work->vstat[j] = VSTAT_LOWER;
      } else if (nx > static_cast<T>(work->ub[j]) - static_cast<T>(kSnap)) {
        snapped = static_cast<T>(work->ub[j]);
        work->vstat[j] = VSTAT_UPPER;
      } else {
        work->vstat[j] = VSTAT_FREE;
      }
      step = snapped - x[j];
      x[j] = snapped;
      for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; t++)
        r[work->colind[t]] -= static_cast<T>(work->colval[t]) * step;
    }
    workadd(wc, (8.0 * n + 5.0 * static_cast<double>(work->nnz)) * wc->rate);
    T obj = 0;
    for (int32_t j = 0; j < n; j++) obj += static_cast<T>(work->cost[j]) * x[j];
    work->objval = static_cast<double>(obj);
    total = violation();
    if (total < kSatisfied) break;
    const int lim = limitcheck(env, wc);
    if (lim != 0) {
      work->status = lim;
      break;
    }
    v *= static_cast<T>(kWeightDecay);
    if (v <= kMinWeight) break;
  }
  for (int32_t i = 0; i < m; i++) r[i] = 0;
  *sum = total;
  return total;
}

template <typename T>
int spxtricrash(spxwork *work, workctr *) {
  ZLVenv *env = work->env;
  const int32_t n = work->n, m = work->m;
  const double inf = work->infbound;
  spxprimalrec *rec = work->primalrec;
  auto *brange = rec->brange;
  using R = std::remove_pointer_t<decltype(rec->brange)>;
  int32_t *head = spxfactorof<T>(work)->basishead;
  T *r = spxwidthof<T>(work).xb;

  // Residuals of the rows with every nonbasic column at the bound of its status.
  for (int32_t i = 0; i < m; i++) r[i] = static_cast<T>(work->rhs[i]);
  for (int32_t j = 0; j < n; j++) {
    const int32_t s = work->vstat[j];
    const double xj =
        s == VSTAT_LOWER || s == VSTAT_FIXED ? work->lb[j] : (s == VSTAT_UPPER ? work->ub[j] : 0);
    if (xj == 0) continue;
    for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; t++)
      r[work->colind[t]] -= static_cast<T>(work->colval[t] * xj);
  }

  // Crash buckets: candidates per column length 0 .. 10; key and order of the bound sort.
  int32_t *buckets = static_cast<int32_t *>(envcalloc(env, 11, sizeof(int32_t)));
  double *key = static_cast<double *>(envmalloc(env, std::max(n, 1) * sizeof(double)));
  int32_t *order = static_cast<int32_t *>(envmalloc(env, std::max(n, 1) * sizeof(int32_t)));
  int32_t *count = static_cast<int32_t *>(envmalloc(env, std::max(n, 1) * sizeof(int32_t)));
  int64_t *rowstart = static_cast<int64_t *>(envcalloc(env, m + 1, sizeof(int64_t)));
  auto release = [&]() {
    envfree(env, buckets);
    envfree(env, key);
    envfree(env, order);
    envfree(env, count);
    envfree(env, rowstart);
  };
  if (buckets == nullptr || key == nullptr || order == nullptr || count == nullptr ||
      rowstart == nullptr) {
    release();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }

  // Bounded columns to their better bound, cheapest range times cost first. Columns with only
  // an upper bound already sit at it.
  auto violation = [&](T ri, int32_t i) -> T {
    if (ri < 0) return -ri;
    const T range = static_cast<T>(brange[i]);
    return ri > range ? ri - range : 0;
  };
  int32_t nb = 0;
  for (int32_t j = 0; j < n; j++) {
    if (work->ub[j] < inf && work->vstat[j] == VSTAT_LOWER) {
      key[nb] = (work->ub[j] - work->lb[j]) * work->cost[j];
      order[nb++] = j;
    }
  }
  sortdblasci(nb, key, order);
  for (int32_t k = 0; k < nb; k++) {
    const int32_t j = order[k];
    const int64_t b = work->colbeg[j], e = b + work->colcnt[j];
    const T delta = static_cast<T>(work->ub[j] - work->lb[j]);
    bool move;
    if (b == e) {
      move = work->cost[j] < 0;
    } else {
      T g = 0;
      for (int64_t t = b; t < e; t++) {
        const int32_t i = work->colind[t];
        g += violation(r[i], i) - violation(r[i] - static_cast<T>(work->colval[t]) * delta, i);
      }
      move = g > 0 || (g == 0 && work->cost[j] < 0);
    }
    if (!move) continue;
    work->vstat[j] = VSTAT_UPPER;
    for (int64_t t = b; t < e; t++) r[work->colind[t]] -= static_cast<T>(work->colval[t]) * delta;
  }

  // Column singletons without an upper bound replace the slacks of equality rows: first
  // those whose basic value lands within the lower bound, then the rest.
  auto place = [&](int32_t j, int32_t i, R range) {
    work->slackstart = 0;
    work->vstat[n + i] = VSTAT_FIXED;
    work->vstat[j] = i;
    head[i] = j;
    work->rowflag[i] = work->lb[j] <= -inf ? 'F' : 'N';
    brange[i] = range;
  };
  for (int pass = 0; pass < 2; pass++) {
    for (int32_t j = 0; j < n; j++) {
      if (work->colcnt[j] != 1 || work->ub[j] < inf || work->vstat[j] >= 0) continue;
      const int64_t t = work->colbeg[j];
      const int32_t i = work->colind[t];
      if (brange[i] != 0) continue;
      const double a = work->colval[t];
      const bool fits = work->lb[j] <= -inf || (a > 0 && r[i] >= 0) || (a < 0 && r[i] <= 0);
      if (pass == 1 || fits) place(j, i, static_cast<R>(inf));
    }
  }

  // Triangular phase over the short columns, by length and by uncovered-row count.
  // sblist marks the covered rows (zero between uses).
  int32_t *covered = work->sblist;
  for (int32_t i = 0; i < m; i++) covered[i] = brange[i] != 0 ? 1 : 0;
  auto uncoveredrows = [&](int32_t j) {
    int32_t u = 0;
    for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; t++)
      u += covered[work->colind[t]] == 0 ? 1 : 0;
    return u;
  };
  int32_t ncand = 0;
  for (int32_t j = 0; j < n; j++) {
    const int32_t s = work->vstat[j], len = work->colcnt[j];
    count[j] = -1;
    if ((s != VSTAT_LOWER && s != VSTAT_UPPER && s != VSTAT_FREE) || len < 1 || len > kTriMaxLen)
      continue;
    count[j] = uncoveredrows(j) - 1;
    if (count[j] < 0) continue;
    buckets[len]++;
    ncand++;
    for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; t++)
      rowstart[work->colind[t] + 1]++;
  }
  // Candidates grouped by length (counting sort) and, per row, the candidates with an entry.
  int64_t entries = 0;
  for (int32_t i = 0; i < m; i++) {
    entries += rowstart[i + 1];
    rowstart[i + 1] = entries;
  }
  int32_t *rowcand =
      static_cast<int32_t *>(envmalloc(env, std::max<int64_t>(entries, 1) * sizeof(int32_t)));
  if (rowcand == nullptr) {
    for (int32_t i = 0; i < m; i++) covered[i] = 0;
    release();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t start[kTriMaxLen + 2] = {};
  // start[L - 1]: first place of the columns of length L in order.
  for (int32_t L = 1; L <= kTriMaxLen; L++) start[L] = start[L - 1] + buckets[L];
  for (int32_t j = 0; j < n; j++) {
    if (count[j] >= 0) order[start[work->colcnt[j] - 1]++] = j;
  }
  // Fill the per-row lists with a cursor per row (rowstart[i] .. rowstart[i + 1]).
  {
    int64_t *cursor = static_cast<int64_t *>(envmalloc(env, (m + 1) * sizeof(int64_t)));
    if (cursor == nullptr) {
      envfree(env, rowcand);
      for (int32_t i = 0; i < m; i++) covered[i] = 0;
      release();
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t i = 0; i < m; i++) cursor[i] = rowstart[i];
    for (int32_t j = 0; j < n; j++) {
      if (count[j] < 0) continue;
      for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; t++)
        rowcand[cursor[work->colind[t]]++] = j;
    }
    envfree(env, cursor);
  }
  int32_t first = 0;
  for (int32_t L = 1; L <= kTriMaxLen; L++) {
    const int32_t last = first + buckets[L];
    for (int32_t p = 0; p < L; p++) {
      for (int32_t k = first; k < last; k++) {
        const int32_t j = order[k];
        if (work->vstat[j] >= 0 || count[j] < 0 || count[j] > p) continue;
        int32_t best = -1;
        double bestabs = -1;
        for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; t++) {
          const int32_t i = work->colind[t];
          if (covered[i] == 0 && std::fabs(work->colval[t]) > bestabs) {
            best = i;
            bestabs = std::fabs(work->colval[t]);
          }
        }
        if (best < 0) continue;
        place(j, best, static_cast<R>(std::min(work->ub[j] - work->lb[j], inf)));
        for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; t++) {
          const int32_t i = work->colind[t];
          if (covered[i] != 0) continue;
          covered[i] = 1;
          for (int64_t q = rowstart[i]; q < rowstart[i + 1]; q++) {
            const int32_t c = rowcand[q];
            if (count[c] >= 0 && count[c] <= kTriMaxLen) count[c]--;
          }
        }
      }
    }
    first = last;
  }
  for (int32_t i = 0; i < m; i++) covered[i] = 0;
  for (int32_t i = 0; i < m; i++) r[i] = 0;
  envfree(env, rowcand);
  release();
  return 0;
}

template <typename T>
int spxprimalcrash(ZLVmodel *model, workctr *wc) {
  spxwork *work = model->lpwork;
  ZLVenv *env = model->env;
  const int32_t n = work->n, m = work->m;
  const int32_t choice = env->par[P_ZELV_PAR_SIMPLEXCRASH].i;
  const bool startvecs = lphasstartvecs(model) != 0;
  bool penalty = choice == 2;
  if (choice == -1 && !startvecs && n > kPenaltyCols && m > kPenaltyRows && work->objnnz == 1 &&
      work->objnzcol >= 0 && work->colcnt[work->objnzcol] >= kPenaltyObjColLen)
    penalty = true;
  bool triangular = choice == 1 || (choice == -1 && !penalty);
  if (penalty && work->pwl != nullptr) {
    penalty = false;
    triangular = true;
  }

  if (penalty) {
    T *x = spxwidthof<T>(work).sbval;
    T sum = 0;
    spxpenaltycrash<T>(env, work, x, &sum, wc);
    const bool running = work->status == SPX_RUNNING;
    if (running && sum < 1) {
      // The moved columns become superbasic candidates at their crash values.
      int32_t count = 0;
      for (int32_t j = 0; j < n; j++) count += work->vstat[j] == VSTAT_FREE ? 1 : 0;
      envfree(env, work->sbcand);
      envfree(env, work->sbcandval);
      work->sbcand = nullptr;
      work->sbcandval = nullptr;
      work->nsuperbasic = 0;
      int rc = 0;
      if (count > 0) {
        work->sbcand = static_cast<int32_t *>(envmalloc(env, count * sizeof(int32_t)));
        work->sbcandval = static_cast<double *>(envmalloc(env, count * sizeof(double)));
        if (work->sbcand == nullptr || work->sbcandval == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
      }
      if (rc == 0) {
        for (int32_t j = 0; j < n; j++) {
          if (work->vstat[j] != VSTAT_FREE) continue;
          work->sbcand[work->nsuperbasic] = j;
          work->sbcandval[work->nsuperbasic++] = static_cast<double>(x[j]);
        }
        if (work->nsuperbasic > 0) work->pricerule = 0;
      } else {
        envfree(env, work->sbcand);
        envfree(env, work->sbcandval);
        work->sbcand = nullptr;
        work->sbcandval = nullptr;
      }
      for (int32_t j = 0; j < n; j++) x[j] = 0;
      if (rc != 0) spxprimalslackbasis<T>(work);
      return rc;
    }
    for (int32_t j = 0; j < n; j++) x[j] = 0;
    // The crash point is not used: a column it left between its bounds would be valued at 0,
    // possibly outside its bounds. Every column gets its slack-basis status back.
    spxprimalslackbasis<T>(work);
    if (!running || choice == 2) return 0;
    triangular = true;
  }
  if (!triangular) return 0;
  const int rc = spxtricrash<T>(work, wc);
  if (rc != 0) return rc;
  return startvecs ? 0 : spxprimalpresolvestart<T>(model, wc);
}

template int spxprimalcrash<double>(ZLVmodel *, workctr *);
template int spxprimalcrash<long double>(ZLVmodel *, workctr *);
template double spxpenaltycrash<double>(ZLVenv *, spxwork *, double *, double *, workctr *);
template long double spxpenaltycrash<long double>(ZLVenv *, spxwork *, long double *, long double *,
                                                  workctr *);
template int spxtricrash<double>(spxwork *, workctr *);
template int spxtricrash<long double>(spxwork *, workctr *);

}  // namespace zelvon
