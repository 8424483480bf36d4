// Second-order cone structure of the barrier work area: the cone arrays, each cone's row pattern
// with its transpose and the reduced patterns around the largest cone, the cone couplings of a
// normal-equations column pattern, the cone terms of a normal-equations column, and the step
// lengths that keep every cone point inside its cone.
#include "barrier/cones/barcone.h"

#include <algorithm>
#include <cmath>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "model/store/mdldata.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Frees and nulls what barconepatterns builds, so the patterns can be rebuilt on the same work
// area.
void freepatterns(ZLVenv *env, barwork *w) {
  for (int32_t **p : {&w->groupadjstart, &w->groupadj, &w->conetstart, &w->conetcone, &w->conetpos,
                      &w->largestmap, &w->redstart, &w->redrows}) {
    barfree(env, *p);
  }
  barfree(env, w->conevec);
  barfree(env, w->conerank);
}

}  // namespace

// Sizes the cone arrays from the model, fills the column-to-cone map and then builds the row
// patterns. conestart is later used directly as a range of columns, so the cone members must
// already be the leading columns, cone by cone.
int barconesetup(ZLVmodel *model, barwork *w) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = w->ncols;
  const int32_t K = d->numcones;
  w->ncones = K;
  const int32_t M = K > 0 ? d->conebeg[K] : 0;
  w->conemember = baralloc<int32_t>(env, n);
  w->conestart = baralloc<int32_t>(env, K + 1);
  w->groupmark = baralloc<int32_t>(env, K);
  w->conemark = baralloc<int32_t>(env, K);
  w->coneeta = baralloc<long double>(env, K);
  // baralloc returns null for a count of zero too, so a null pointer means failure only where the
  // count is positive.
  bool ok =
      (n == 0 || w->conemember != nullptr) && w->conestart != nullptr &&
      (K == 0 || (w->groupmark != nullptr && w->conemark != nullptr && w->coneeta != nullptr));
  if (ok && M > 0) {
    for (long double **p : {&w->conew, &w->conediag, &w->conetheta, &w->conelam, &w->conesv,
                            &w->conesp, &w->conesp2, &w->conesr, &w->coness}) {
      *p = barcalloc<long double>(env, M);
      ok = ok && *p != nullptr;
    }
    for (double **p : {&w->conexs, &w->conezs, &w->conedx, &w->conedz, &w->conedx2, &w->conedz2}) {
      *p = barcalloc<double>(env, M);
      ok = ok && *p != nullptr;
    }
  }
  if (ok && w->nsys > 0) {
    w->conerow = barcalloc<double>(env, w->nsys);
    ok = w->conerow != nullptr;
  }
  if (!ok) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < n; ++j) w->conemember[j] = -1;
  for (int32_t k = 0; k <= K; ++k) w->conestart[k] = d->conebeg[k];
  for (int32_t k = 0; k < K; ++k) {
    for (int32_t p = d->conebeg[k]; p < d->conebeg[k + 1]; ++p) w->conemember[d->coneind[p]] = k;
    // -1 means the cone enters the normal equations as a rank-one product; a value g >= 0 means it
    // is carried as the dense item in augmented row nsys + g.
    w->groupmark[k] = -1;
    // Stamps start at 1, so -1 never matches one.
    w->conemark[k] = -1;
    w->coneeta[k] = 1.0L;
  }
  w->nconevars = M;
  w->conestamp = 0;
  return barconepatterns(model, w);
}

// Builds each cone's sorted row list, the transpose by row and, where it pays, the reduced lists.
// It reads groupmark, acolbeg and arowind as they stand, so it has to run again when these change.
// Without cones it returns 0 with the patterns null, which barconeaddpattern and barconeassemble
// test for.
int barconepatterns(ZLVmodel *model, barwork *w) {
  ZLVenv *env = model->env;
  freepatterns(env, w);
  const int32_t K = w->ncones;
  const int32_t m = w->nsys;
  if (K <= 0 || w->conestart == nullptr) return 0;
  w->groupadjstart = baralloc<int32_t>(env, K + 1);
  w->conerank = barcalloc<double>(env, K);
  w->conetstart = baralloc<int32_t>(env, m + 1);
  int32_t *mark = baralloc<int32_t>(env, std::max(m, 1));
  if (w->groupadjstart == nullptr || w->conerank == nullptr || w->conetstart == nullptr ||
      mark == nullptr) {
    barfree(env, mark);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < m; ++i) mark[i] = -1;
  // Count the distinct rows of each cone's members.
  int64_t total = 0;
  // Calls emit once for each distinct row of cone k. mark[i] holds the last cone that reached row
  // i, so a row shared by several members of one cone is passed on only the first time.
  auto visit = [&](int32_t k, auto &&emit) {
    for (int32_t j = w->conestart[k]; j < w->conestart[k + 1]; ++j) {
      for (int64_t q = w->acolbeg[j]; q < w->acolbeg[j + 1]; ++q) {
        const int32_t i = w->arowind[q];
        if (mark[i] != k) {
          mark[i] = k;
          emit(i);
        }
      }
    }
  };
  for (int32_t k = 0; k < K; ++k) {
    w->groupadjstart[k] = static_cast<int32_t>(total);
    visit(k, [&](int32_t) { ++total; });
  }
  w->groupadjstart[K] = static_cast<int32_t>(total);
  w->groupadj = baralloc<int32_t>(env, std::max<int64_t>(total, 1));
  w->conevec = barcalloc<double>(env, std::max<int64_t>(total, 1));
  w->conetcone = baralloc<int32_t>(env, std::max<int64_t>(total, 1));
  w->conetpos = baralloc<int32_t>(env, std::max<int64_t>(total, 1));
  if (w->groupadj == nullptr || w->conevec == nullptr || w->conetcone == nullptr ||
      w->conetpos == nullptr) {
    barfree(env, mark);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The marks must be reset before the second pass: a row touched only by cone 2 still holds 2
  // from counting and would be skipped when cone 2 is stored.
  for (int32_t i = 0; i < m; ++i) mark[i] = -1;
  // Store and sort; the sum of squared sizes and the largest rank-one cone.
  double sumsq = 0;
  int32_t largest = -1;
  int32_t largestsize = -1;
  for (int32_t k = 0; k < K; ++k) {
    int32_t at = w->groupadjstart[k];
    visit(k, [&](int32_t i) { w->groupadj[at++] = i; });
    const int32_t size = w->groupadjstart[k + 1] - w->groupadjstart[k];
    // barconeassemble relies on ascending rows: everything from a row's own position onward then
    // belongs to the lower triangle.
    sortintasc(size, w->groupadj + w->groupadjstart[k]);
    sumsq += static_cast<double>(size) * size;
    // Only a rank-one cone qualifies. The reduced lists leave out its rows because its own list
    // supplies them, and a cone carried as a dense item would add just one augmented row instead.
    if (w->groupmark[k] < 0 && size > largestsize) {
      largest = k;
      largestsize = size;
    }
  }
  // The transpose, (cone, position) pairs per row in cone order.
  for (int32_t i = 0; i <= m; ++i) w->conetstart[i] = 0;
  // Counts go one slot up so that the running sum yields starts. With 4 rows, cone 0 on rows {1,3}
  // and cone 1 on rows {1,2}, conetstart becomes 0,0,2,3,4, and row 1 holds the pairs (0,0) and
  // (1,0).
  for (int64_t t = 0; t < total; ++t) w->conetstart[w->groupadj[t] + 1]++;
  for (int32_t i = 0; i < m; ++i) w->conetstart[i + 1] += w->conetstart[i];
  // mark now serves as the next free slot of each row, leaving conetstart intact.
  for (int32_t i = 0; i < m; ++i) mark[i] = w->conetstart[i];
  for (int32_t k = 0; k < K; ++k) {
    for (int32_t t = w->groupadjstart[k]; t < w->groupadjstart[k + 1]; ++t) {
      const int32_t at = mark[w->groupadj[t]]++;
      w->conetcone[at] = k;
      w->conetpos[at] = t - w->groupadjstart[k];
    }
  }
  // The reduced patterns around the largest cone.
  if (K > 10 && sumsq > 100.0 * static_cast<double>(total) && largest >= 0) {
    w->largestmap = baralloc<int32_t>(env, std::max(m, 1));
    w->redstart = baralloc<int32_t>(env, K + 1);
    w->redrows = baralloc<int32_t>(env, std::max<int64_t>(total, 1));
    if (w->largestmap == nullptr || w->redstart == nullptr || w->redrows == nullptr) {
      barfree(env, mark);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t i = 0; i < m; ++i) w->largestmap[i] = -1;
    for (int32_t t = w->groupadjstart[largest]; t < w->groupadjstart[largest + 1]; ++t) {
      w->largestmap[w->groupadj[t]] = largest;
    }
    int32_t used = 0;
    for (int32_t k = 0; k < K; ++k) {
      w->redstart[k] = used;
      for (int32_t t = w->groupadjstart[k]; t < w->groupadjstart[k + 1]; ++t) {
        const int32_t i = w->groupadj[t];
        // The largest cone keeps all its rows; the others keep only rows outside it. A row inside
        // the largest cone thus meets that cone's rows once rather than again through every
        // overlapping cone.
        if (k == largest || w->largestmap[i] < 0) w->redrows[used++] = i;
      }
    }
    w->redstart[K] = used;
    auto *shrunk =
        static_cast<int32_t *>(envrealloc(env, w->redrows, sizeof(int32_t) * std::max(used, 1)));
    // If shrinking fails, the longer block is still valid and stays in use.
    if (shrunk != nullptr) w->redrows = shrunk;
  }
  barfree(env, mark);
  return 0;
}

// Finds the cones through the columns of row r and adds their rows to the list. With bothtri set,
// self is kept out only if marker[self] already equals self. The call changes conestamp and
// conemark, so calls on one work area must not overlap.
void barconeaddpattern(ZLVmodel *, barwork *w, int32_t row, const int32_t *targetmap,
                       int32_t *rowmap, int32_t bothtri, int32_t *marker, int32_t self,
                       int32_t *list, int32_t *count) {
  const int32_t m = w->nsys;
  const int32_t r = rowmap != nullptr ? rowmap[row] : row;
  if (r < 0 || r >= w->nrows || w->groupadjstart == nullptr) return;
  // Upper bound on the list length, counting entries already in it; the loops stop once it is
  // reached.
  const int32_t cap = bothtri != 0 ? m + w->ndense - 1 : m + w->ndense - self;
  // A fresh stamp per call marks the cones already seen for this column.
  if (++w->conestamp == INT32_MAX) {
    // Before the counter can overflow, all marks are cleared and stamp 0, which no mark holds, is
    // used for this call.
    for (int32_t k = 0; k < w->ncones; ++k) w->conemark[k] = -1;
    w->conestamp = 0;
  }
  const int32_t stamp = w->conestamp;
  const bool inlargest = w->largestmap != nullptr && w->largestmap[r] >= 0;
  auto add = [&](int32_t target) {
    const int32_t t = targetmap != nullptr ? targetmap[target] : target;
    if ((bothtri != 0 || self < t) && marker[t] != self && *count < cap) {
      marker[t] = self;
      list[(*count)++] = t;
    }
  };
  for (int64_t e = w->arowbeg[r]; e < w->arowbeg[r + 1] && *count < cap; ++e) {
    const int32_t j = w->acolind[e];
    const int32_t k = w->conemember[j];
    if (k < 0 || w->conemark[k] == stamp) continue;
    w->conemark[k] = stamp;
    // A dense item couples the row with its single augmented row, not with the other rows of the
    // cone.
    if (w->groupmark[k] >= 0) {
      add(m + w->groupmark[k]);
      continue;
    }
    const int32_t *rows = inlargest ? w->redrows : w->groupadj;
    const int32_t *start = inlargest ? w->redstart : w->groupadjstart;
    for (int32_t t = start[k]; t < start[k + 1] && *count < cap; ++t) add(rows[t]);
  }
}

// Adds the lower part of conerank * v * v' for each rank-one cone that touches col. With v = (2,
// 3) on rows 1 and 4 and conerank 0.5, column 1 gets 2 in row 1 and 3 in row 4, and column 4 gets
// 4.5 in row 4.
void barconeassemble(const barwork *w, const barfactor *f, int32_t col, double *values) {
  if (w->conetstart == nullptr || col >= w->nrows) return;
  const int32_t n = w->ncols;
  const int32_t m = w->nsys;
  for (int32_t e = w->conetstart[col]; e < w->conetstart[col + 1]; ++e) {
    const int32_t k = w->conetcone[e];
    const int32_t p = w->conetpos[e];
    if (f->groupfirstrow != nullptr && col >= f->groupfirstrow[n + k]) continue;
    const int32_t b = w->groupadjstart[k];
    const double *v = w->conevec + b;
    // For a dense item only the plain vector entry goes into its augmented row; conerank is not
    // applied here.
    if (w->groupmark[k] >= 0) {
      values[m + w->groupmark[k]] += v[p];
      continue;
    }
    const double s = v[p] * w->conerank[k];
    const int32_t size = w->groupadjstart[k + 1] - b;
    const int32_t *rows = w->groupadj + b;
    for (int32_t q = p; q < size; ++q) values[rows[q]] += v[q] * s;
  }
}

// Shortens the incoming steps until no cone is violated; it never lengthens them. Primal and dual
// directions are both measured against the same point conelam, and each is the first direction
// plus sigma times the second.
void barconestep(barwork *w, double *alphap, double *alphad, double sigma) {
  for (int32_t k = 0; k < w->ncones; ++k) {
    const int32_t h = w->conestart[k];
    const int32_t size = w->conestart[k + 1] - h;
    const long double lam0 = w->conelam[h];
    const double dp = w->conedx[h] + sigma * w->conedx2[h];
    // Keeps the head from turning negative, which the squared test in barconemaxstep cannot tell
    // from a valid point. With head 2, direction -4 and step 1, the step is cut to about 0.5.
    if (lam0 + *alphap * dp < 0) *alphap = static_cast<double>((1e-30L - lam0) / dp);
    const double dd = w->conedz[h] + sigma * w->conedz2[h];
    if (lam0 + *alphad * dd < 0) *alphad = static_cast<double>((1e-30L - lam0) / dd);
    *alphap = std::min(*alphap,
                       barconemaxstep(size, w->conelam + h, w->conedx + h, w->conedx2 + h, sigma));
    *alphad = std::min(*alphad,
                       barconemaxstep(size, w->conelam + h, w->conedz + h, w->conedz2 + h, sigma));
  }
}

// Returns the step to the cone boundary, capped at 1.001, as the first positive root of a*t^2 +
// b*t + c, the squared head minus the squared tail along the direction. For point (1, 0) and
// direction (0, 2), a = -4, b = 0 and c = 1, which gives 0.5. The point is expected to lie inside
// the cone, so that c > 0.
double barconemaxstep(int32_t size, const long double *lam, const double *d1, const double *d2,
                      double sigma) {
  if (size <= 0) return 1.001;
  auto dir = [&](int32_t i) { return d1[i] + sigma * d2[i]; };
  const double d0 = dir(0);
  double dd = 0;
  long double ld = 0, ll = 0;
  for (int32_t i = 1; i < size; ++i) {
    const double di = dir(i);
    dd += di * di;
    ld += lam[i] * di;
    ll += lam[i] * lam[i];
  }
  const double a = d0 * d0 - dd;
  const double b = static_cast<double>(2.0L * (lam[0] * d0 - ld));
  const double c = static_cast<double>(lam[0] * lam[0] - ll);
  const double t = 1e-13 * std::fabs(c);
  double alpha;
  // Nearly constant along the direction: the boundary is not reached.
  if (std::fabs(a) < t && std::fabs(b) < t) {
    alpha = 1e100;
  } else if (std::fabs(a) < 1e-13 * std::fabs(b)) {
    // The quadratic term is negligible, and dividing by it would magnify rounding, so the linear
    // root is used.
    alpha = b < 0 ? -c / b : 1e100;
  } else {
    // Rounding can push the discriminant slightly below zero, where the square root would give
    // NaN.
    const double delta = std::max(b * b - 4 * a * c, 0.0);
    // With a >= 0 and b > 0 the value only grows from c. Otherwise this form gives the smaller
    // root for a > 0 and the positive one for a < 0.
    alpha = a >= 0 && b > 0 ? 1e100 : (-b - std::sqrt(delta)) / (2 * a);
  }
  double w = std::min(std::max(alpha, 0.0), 1.001);
  if (w >= 1.001) return 1.001;
  for (int tries = 0; tries < 20; ++tries) {
    // The root itself lies on the boundary, so the test is made just short of it, in long double
    // because the two squares nearly cancel there.
    const long double F = 0.999999L * w;
    const long double head = lam[0] + F * d0;
    long double rest = 0;
    for (int32_t i = 1; i < size; ++i) {
      const long double v = lam[i] + F * dir(i);
      rest += v * v;
    }
    if (head * head - rest > 0) return w;
    // Shrinks by 0.99 once, by 0.9 nine times and then by halves; after 20 failed tests about
    // 0.00037 of the first step is left.
    w *= tries == 0 ? 0.99 : tries < 10 ? 0.9 : 0.5;
  }
  return w;
}

}  // namespace zelvon
