// Dense panel kernels: the update of a target panel by a finished source panel and the pivot
// rules of the diagonal block, over float and double panel values.
#include "barrier/factor/barkernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/factor/barblas.h"

namespace zelvon {

namespace {

// Applies finished panels to a target panel and then factors the target's diagonal block together
// with the rows below it. barpanelupdate subtracts L*D*L' of one source panel; once the sources
// are applied, one of three pivot kernels computes the pivots and scales the panel: barpivotldl,
// barpivotpsd or, with interchanges, barpivotbk. They share one convention in pivots and
// invpivots: both zero for a dropped pivot, and a nonzero pivot with a zero inverse for the start
// of a 2x2 block, whose off-diagonal entry is in the next invpivots slot. Dense blocks are stored
// by rows with the lower triangle in use.
constexpr int32_t STRIP = 24;
constexpr int32_t CHUNKROWS = 192;
// Pivots of the explicit-matrix rule: column entries that count, raise floor and drop threshold.
constexpr double PSD_COLTOL = 1e-8;
constexpr double PSD_RAISEMIN = 1e-10;
constexpr double PSD_DROPTOL = 1e-10;
constexpr double NORMAL_DROPREL = 1e-16;
constexpr double BK_LAMBDAMIN = 1e-10;

template <typename T>
T *rowof(T *panelvals, int64_t i, int64_t w) {
  return panelvals + barpanelrowoffset(i, w);
}

// Tracks how much of the assembled diagonal a is left in the pivot d. With a = 1e4 and d = 1e-7
// the ratio is 1e-11. A NaN forces 0, the worst value, and a zero diagonal gives no ratio.
void ratioupdate(double *cell, double d, double a) {
  if (std::isnan(d)) {
    *cell = 0.0;
  } else if (a != 0.0) {
    *cell = std::min(*cell, std::fabs(d / a));
  }
}

// 2x2 pivot blocks of a panel with interchanges.
bool has2x2(const barfactor *f, int32_t first, int32_t width) {
  // Without interchanges there are no 2x2 blocks. The test on a nonzero pivot matters because a
  // dropped pivot also has a zero inverse.
  if (f->pivorder == nullptr) return false;
  for (int32_t k = 0; k < width; ++k) {
    if (f->pivots[first + k] != 0.0 && f->invpivots[first + k] == 0.0) return true;
  }
  return false;
}

}  // namespace

// The tolerance follows the assembled diagonal within fixed bounds: a = 5 gives 5e-10, a = 0 gives
// 1e-12 and a = 1e6 is cut from 1e-4 to 1e-6.
double barpivottol(double a) { return std::min(std::max(std::fabs(a) * 1e-10, 1e-12), 1e-6); }

// Subtracts the part of source panel src that falls into target panel p. s is the index of the
// first source row inside the target, and it lies past the source's own triangle, so the rows from
// s on are full rows of width K. map turns a factor position into a row of the target: below w it
// lies in block, from w on in the rectangle. tmp must be zero on entry and is zero again on
// return, which the next call relies on.
template <typename T>
void barpanelupdate(barfactor *f, int32_t src, int32_t s, int32_t p, const int32_t *map, T *block,
                    T *wbuf, T *tmp) {
  const int32_t K = f->panel[src];
  const int32_t g = f->collen[src];
  const int32_t *rows = f->colrows[src];
  T *sv = static_cast<T *>(f->colvals[src]);
  const int32_t w = f->panel[p];
  const int32_t pend = p + w;
  // Rows s .. e-1 lie in the target's columns. The search relies on ascending rows; if it finds
  // none, the source does not touch this panel.
  int32_t e = s;
  while (e < g && rows[e] < pend) ++e;
  const int32_t b = e - s;
  if (b == 0) return;
  T *prect = static_cast<T *>(f->colvals[p]) + static_cast<int64_t>(w) * (w + 1) / 2;
  const double *piv = f->pivots + src;
  const double *ipiv = f->invpivots + src;

  // A source of width one is applied directly, without the scaled copy. It cannot hold a 2x2
  // block, and a dropped pivot contributes nothing.
  if (K == 1) {
    const double t = piv[0];
    if (t == 0.0) return;
    for (int32_t i = s; i < e; ++i) {
      const double li = *rowof(sv, i, 1) * t;
      T *brow = block + static_cast<int64_t>(map[rows[i]]) * w;
      for (int32_t j = s; j <= i; ++j) {
        T &out = brow[map[rows[j]]];
        out = static_cast<T>(out - li * static_cast<double>(*rowof(sv, j, 1)));
      }
    }
    for (int32_t i = e; i < g; ++i) {
      const double li = *rowof(sv, i, 1) * t;
      T *rrow = prect + static_cast<int64_t>(map[rows[i]] - w) * w;
      for (int32_t j = s; j < e; ++j) {
        T &out = rrow[map[rows[j]]];
        out = static_cast<T>(out - li * static_cast<double>(*rowof(sv, j, 1)));
      }
    }
    return;
  }

  // Scaled copy W = -L * D of the rows that fall into the target's diagonal block.
  const bool blocks = has2x2(f, src, K);
  for (int32_t i = 0; i < b; ++i) {
    const T *li = rowof(sv, s + i, K);
    T *wi = wbuf + static_cast<int64_t>(i) * K;
    if (!blocks) {
      for (int32_t k = 0; k < K; ++k) wi[k] = static_cast<T>(-static_cast<double>(li[k]) * piv[k]);
      continue;
    }
    for (int32_t k = 0; k < K;) {
      if (piv[k] == 0.0 || ipiv[k] != 0.0 || k + 1 >= K) {
        wi[k] = static_cast<T>(-static_cast<double>(li[k]) * piv[k]);
        ++k;
        continue;
      }
      // For a 2x2 block the row is multiplied by the full symmetric block. With (x, y) = (1, 2),
      // d1 = 1, d2 = 3 and off = 2 the result is (-5, -8).
      const double d1 = piv[k], d2 = piv[k + 1], off = ipiv[k + 1];
      const double x = li[k], y = li[k + 1];
      wi[k] = static_cast<T>(-(x * d1 + y * off));
      wi[k + 1] = static_cast<T>(-(x * off + y * d2));
      k += 2;
    }
  }

  const int32_t q = map[rows[s]];
  // The mapped columns ascend, so comparing first and last is enough: four columns from 3 to 6
  // have no gap. Without gaps the products go straight into the target, otherwise through tmp.
  const bool consecutive = map[rows[e - 1]] == q + b - 1;
  // Diagonal part in strips of 24 rows: each strip against all columns up to its last row.
  T *u = consecutive ? block + static_cast<int64_t>(q) * w + q : tmp;
  const int32_t ulen = consecutive ? w : b;
  for (int32_t a = 0; a < b; a += STRIP) {
    const int32_t h = std::min(STRIP, b - a);
    // The minus sign is already in wbuf, so the product is added. Inside a strip it also fills
    // some entries above the diagonal, which the pivot kernels do not read.
    bargemm('T', 'N', a + h, h, K, T(1), wbuf, K, rowof(sv, s + a, K), K, T(1),
            u + static_cast<int64_t>(a) * ulen, ulen);
  }
  if (!consecutive) {
    for (int32_t x = 0; x < b; ++x) {
      T *brow = block + static_cast<int64_t>(map[rows[s + x]]) * w;
      T *trow = tmp + static_cast<int64_t>(x) * b;
      for (int32_t y = 0; y <= x; ++y) brow[map[rows[s + y]]] += trow[y];
      // A strip writes whole rectangles, so more than the x + 1 scattered entries must be cleared.
      // For b = 30, row 5 clears 24 entries and row 25 clears 30.
      const int32_t used = std::min(b, (x / STRIP + 1) * STRIP);
      std::memset(trow, 0, static_cast<size_t>(used) * sizeof(T));
    }
  }
  // Rows below the target's block, in chunks.
  for (int32_t pos = e; pos < g;) {
    if (consecutive) {
      // Adjacent target rows are joined into one product, since they are also adjacent in memory;
      // a gap in the rows starts a new run.
      const int32_t start = pos;
      while (pos + 1 < g && map[rows[pos + 1]] == map[rows[pos]] + 1) ++pos;
      ++pos;
      const int32_t r0 = map[rows[start]] - w;
      bargemm('T', 'N', b, pos - start, K, T(1), wbuf, K, rowof(sv, start, K), K, T(1),
              prect + static_cast<int64_t>(r0) * w + q, w);
      continue;
    }
    // The chunk is bounded by the scratch length as well as by CHUNKROWS. With a scratch length of
    // 2400 and b = 100 it has 24 rows; at least one row is taken so that the loop advances.
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(f->scratchlen / b, CHUNKROWS));
    const int32_t len = std::min(std::max(cap, 1), g - pos);
    bargemm('T', 'N', b, len, K, T(1), wbuf, K, rowof(sv, pos, K), K, T(0), tmp, b);
    for (int32_t j = 0; j < len; ++j) {
      T *rrow = prect + static_cast<int64_t>(map[rows[pos + j]] - w) * w;
      T *trow = tmp + static_cast<int64_t>(j) * b;
      for (int32_t i = 0; i < b; ++i) {
        rrow[map[rows[s + i]]] += trow[i];
        // Cleared for the next call, whose diagonal part adds into tmp and does not overwrite it.
        trow[i] = 0;
      }
    }
    pos += len;
  }
}

// Factors the panel without interchanges. The block is done column by column, the rows below are
// then solved against it, and last they are divided by the pivots. block must already contain the
// source updates.
template <typename T>
void barpivotldl(barfactor *f, int32_t p, barpivotcells cells, T *block) {
  const int32_t w = f->panel[p];
  const int32_t nr = f->collen[p] - w;
  T *rect = static_cast<T *>(f->colvals[p]) + static_cast<int64_t>(w) * (w + 1) / 2;
  auto rule = [&](int32_t j, double d) {
    const int32_t c = p + j;
    const double a = f->asmdiag[c];
    ratioupdate(cells.minratio, d, a);
    double e;
    if (f->densemode != 0) {
      const double tol = barpivottol(a);
      if (std::fabs(d) <= tol) {
        // In dense mode a tiny pivot is replaced and not dropped. Positions before posblock always
        // get +tol; later ones keep the sign of d, because negative pivots are allowed there.
        d = (c < f->posblock || d >= 0) ? tol : -tol;
        ++*cells.nreg;
      }
      e = 1.0 / d;
    } else if (std::fabs(d) <= NORMAL_DROPREL * std::fabs(a) || std::isnan(d)) {
      d = 0.0;
      e = 0.0;
    } else {
      e = 1.0 / d;
    }
    f->pivots[c] = d;
    f->invpivots[c] = e;
    block[static_cast<int64_t>(j) * w + j] = static_cast<T>(d);
  };
  // If nothing is stored below the diagonal, the columns do not affect each other: the diagonal
  // entries are the pivots and the triangular solve can be left out.
  bool zero = true;
  for (int32_t i = 1; i < w && zero; ++i) {
    for (int32_t j = 0; j < i; ++j) {
      if (block[static_cast<int64_t>(i) * w + j] != T(0)) {
        zero = false;
        break;
      }
    }
  }
  // The fixed buffer requires panels of at most FACTOR_MAXPANEL columns.
  double v[FACTOR_MAXPANEL];
  if (zero) {
    for (int32_t j = 0; j < w; ++j) rule(j, block[static_cast<int64_t>(j) * w + j]);
  } else {
    for (int32_t j = 0; j < w; ++j) {
      const T *bj = block + static_cast<int64_t>(j) * w;
      // v holds -L*D of row j and serves the pivot and the column below it. For the rows (4) and
      // (2, 5), the first pivot is 4 and L is 0.5, so v = -2 and the second pivot is 5 - 1 = 4.
      for (int32_t k = 0; k < j; ++k) v[k] = -static_cast<double>(bj[k]) * f->pivots[p + k];
      double dsum = bj[j];
      for (int32_t k = 0; k < j; ++k) dsum += v[k] * bj[k];
      rule(j, dsum);
      const double e = f->invpivots[p + j];
      for (int32_t i = j + 1; i < w; ++i) {
        T *bi = block + static_cast<int64_t>(i) * w;
        double sum = bi[j];
        for (int32_t k = 0; k < j; ++k) sum += v[k] * bi[k];
        bi[j] = static_cast<T>(sum * e);
      }
    }
    // The solve must use a unit diagonal, because the block's diagonal holds the pivots. Its
    // result is still L*D, which the loop below divides by D.
    bartrsm('L', 'U', 'T', 'U', w, nr, T(1), block, w, rect, w);
  }
  for (int32_t t = 0; t < nr; ++t) {
    T *row = rect + static_cast<int64_t>(t) * w;
    for (int32_t j = 0; j < w; ++j) {
      const double e = f->invpivots[p + j];
      // Under a dropped pivot the entry stays unscaled. It has no effect in barpanelupdate, where
      // it is multiplied by the zero pivot.
      if (e != 0.0) row[j] = static_cast<T>(row[j] * e);
    }
  }
}

// Pivot rule for matrices expected to be positive semidefinite. Raising or dropping a pivot
// depends on the size of its whole column, so the rows below the block are updated along with each
// column, and no triangular solve follows.
template <typename T>
void barpivotpsd(barfactor *f, int32_t p, barpivotcells cells, T *block) {
  const int32_t w = f->panel[p];
  const int32_t nr = f->collen[p] - w;
  T *rect = static_cast<T *>(f->colvals[p]) + static_cast<int64_t>(w) * (w + 1) / 2;
  double v[FACTOR_MAXPANEL];
  for (int32_t i = 0; i < w; ++i) {
    const T *bi = block + static_cast<int64_t>(i) * w;
    for (int32_t k = 0; k < i; ++k) v[k] = -static_cast<double>(bi[k]) * f->pivots[p + k];
    double o = bi[i];
    for (int32_t k = 0; k < i; ++k) o += v[k] * bi[k];
    // Both sizes are taken from the updated column before it is scaled, so they can be compared
    // with the pivot o.
    double colmax = 0.0, colsum = 0.0;
    for (int32_t t = i + 1; t < w; ++t) {
      T *bt = block + static_cast<int64_t>(t) * w;
      double sum = bt[i];
      for (int32_t k = 0; k < i; ++k) sum += v[k] * bt[k];
      bt[i] = static_cast<T>(sum);
      colmax = std::max(colmax, std::fabs(sum));
      colsum += std::fabs(sum);
    }
    for (int32_t t = 0; t < nr; ++t) {
      T *rt = rect + static_cast<int64_t>(t) * w;
      double sum = rt[i];
      for (int32_t k = 0; k < i; ++k) sum += v[k] * rt[k];
      rt[i] = static_cast<T>(sum);
      colmax = std::max(colmax, std::fabs(sum));
      colsum += std::fabs(sum);
    }
    const int32_t c = p + i;
    ratioupdate(cells.minratio, o, f->asmdiag[c]);
    const double h = std::fabs(f->asmdiag[c]);
    const double drop = PSD_DROPTOL * h + PSD_DROPTOL;
    const bool bigcol = colmax > PSD_COLTOL * h + PSD_COLTOL;
    double t;
    if (bigcol && o < 1e-16 * h + 1e-16) {
      // A pivot near zero or negative under a heavy column gets a target that bounds growth:
      // colmax^2 / t is at most the larger of 1 and colmax. For o = 0 and a single entry 0.5, t is
      // 0.25.
      t = std::max(std::min(colmax * colmax, colsum), PSD_RAISEMIN);
    } else {
      // With a light column a clearly negative pivot is lifted to 0 and dropped below; with
      // diagadj its size is recorded first. -1e100 means that no raise is wanted.
      t = o < -PSD_RAISEMIN ? 0.0 : -1e100;
    }
    double d = o;
    if (o < 0.1 * t) {
      if (f->diagadj != nullptr) {
        f->diagadj[c] += t - o;
        d = t;
      } else if (t <= PSD_RAISEMIN) {
        d = t;
      }
    }
    // A pivot that would be dropped while its column still carries weight is raised instead,
    // and the raise is recorded: dropping it would hide a negative eigenvalue. Weight counts
    // when the update the column would make through the pivot, colmax^2 / d, exceeds the
    // pivot's own diagonal; below that, rounding on a singular PSD matrix is dropped as before.
    if (d < drop && bigcol && colmax * colmax > d * h && f->diagadj != nullptr) {
      // Including drop guarantees that the raised pivot passes the next test. With h = 1, o =
      // 1e-11 and a single entry of 1e-3, drop is 2e-10 and the pivot becomes 1e-6.
      const double q = std::max({std::min(colmax * colmax, colsum), PSD_RAISEMIN, drop});
      f->diagadj[c] += q - d;
      d = q;
    }
    double e;
    if (d < drop || std::isnan(d)) {
      d = 0.0;
      e = 0.0;
    } else {
      e = 1.0 / d;
    }
    f->pivots[c] = d;
    f->invpivots[c] = e;
    block[static_cast<int64_t>(i) * w + i] = static_cast<T>(d);
    // With e = 0 the finite entries of a dropped column become 0, also in the rows below, where
    // barpivotldl leaves them unscaled.
    for (int32_t t2 = i + 1; t2 < w; ++t2) {
      T &x = block[static_cast<int64_t>(t2) * w + i];
      x = static_cast<T>(x * e);
    }
    for (int32_t t2 = 0; t2 < nr; ++t2) {
      T &x = rect[static_cast<int64_t>(t2) * w + i];
      x = static_cast<T>(x * e);
    }
  }
}

// Exchanges two columns and the matching rows of the symmetric block inside one panel, touching
// only the lower triangle. Both indices are local to the panel.
template <typename T>
void barpivotswap(barfactor *f, T *block, int32_t p, int32_t i, int32_t j) {
  if (i == j) return;
  if (i > j) std::swap(i, j);
  const int32_t w = f->panel[p];
  const int32_t nr = f->collen[p] - w;
  auto at = [&](int32_t r, int32_t c) -> T & { return block[static_cast<int64_t>(r) * w + c]; };
  // Columns before i are already factored; their rows move too, so that L stays consistent with
  // the new order.
  for (int32_t c = 0; c < i; ++c) std::swap(at(i, c), at(j, c));
  std::swap(at(i, i), at(j, j));
  // Between i and j, an entry of column i trades places with its mirror in row j. The entry at (j,
  // i) is its own mirror and stays.
  for (int32_t k = i + 1; k < j; ++k) std::swap(at(k, i), at(j, k));
  for (int32_t k = j + 1; k < w; ++k) std::swap(at(k, i), at(k, j));
  T *rect = static_cast<T *>(f->colvals[p]) + static_cast<int64_t>(w) * (w + 1) / 2;
  for (int32_t t = 0; t < nr; ++t)
    std::swap(rect[static_cast<int64_t>(t) * w + i], rect[static_cast<int64_t>(t) * w + j]);
  // pivorder records the move. asmdiag is not exchanged, which is why barpivotbk looks it up
  // through pivorder.
  std::swap(f->pivorder[p + i], f->pivorder[p + j]);
}

// Bunch-Kaufman pivoting with 1x1 and 2x2 pivots. Candidates come from the diagonal block only, so
// interchanges stay inside the panel. Each pivot is applied at once to the rest of the block; the
// rows below follow at the end.
template <typename T>
void barpivotbk(barfactor *f, int32_t p, barpivotcells cells, T *block) {
  const int32_t w = f->panel[p];
  const int32_t nr = f->collen[p] - w;
  T *rect = static_cast<T *>(f->colvals[p]) + static_cast<int64_t>(w) * (w + 1) / 2;
  // About 0.6404, the usual Bunch-Kaufman constant, which balances growth between one 2x2 step and
  // two 1x1 steps.
  const double alpha = (1.0 + std::sqrt(17.0)) / 8.0;
  auto at = [&](int32_t r, int32_t c) -> T & { return block[static_cast<int64_t>(r) * w + c]; };
  double xs[FACTOR_MAXPANEL], ys[FACTOR_MAXPANEL];
  int32_t g = 0;
  while (g < w) {
    double lambda = 0.0;
    int32_t big = -1;
    for (int32_t i = g + 1; i < w; ++i) {
      const double v = std::fabs(static_cast<double>(at(i, g)));
      if (v > lambda) {
        lambda = v;
        big = i;
      }
    }
    bool two = false;
    const double agg = std::fabs(static_cast<double>(at(g, g)));
    // The diagonal entry is taken without an interchange in the last column, under a negligible
    // column, or when it is large enough against the largest entry below it.
    if (!(g == w - 1 || lambda < BK_LAMBDAMIN || alpha * lambda <= agg)) {
      double sigma = 0.0;
      for (int32_t c = 0; c < big; ++c)
        sigma = std::max(sigma, std::fabs(static_cast<double>(at(big, c))));
      for (int32_t i = big + 1; i < w; ++i) {
        sigma = std::max(sigma, std::fabs(static_cast<double>(at(i, big))));
      }
      if (alpha * lambda * lambda <= agg * sigma) {
        // 1x1 at g as it stands.
      } else if (std::fabs(static_cast<double>(at(big, big))) >= alpha * sigma) {
        barpivotswap(f, block, p, g, big);
      } else {
        // After the exchange the largest entry of column g stands at (g + 1, g) and becomes the
        // off-diagonal of the 2x2 block. For the rows (0, 1) and (1, 0) this route is taken, since
        // neither diagonal entry can serve as a pivot.
        barpivotswap(f, block, p, g + 1, big);
        two = true;
      }
    }
    if (!two) {
      const int32_t c = p + g;
      const double a = f->asmdiag[f->pivorder[c]];
      double d = at(g, g);
      ratioupdate(cells.minratio, d, a);
      const double tol = barpivottol(a);
      if (std::fabs(d) <= tol) {
        // A tiny pivot keeps its sign, because negative pivots are legitimate here.
        d = d >= 0 ? tol : -tol;
        ++*cells.nreg;
      }
      f->pivots[c] = d;
      f->invpivots[c] = 1.0 / d;
      at(g, g) = static_cast<T>(d);
      const double e = 1.0 / d;
      for (int32_t i = g + 1; i < w; ++i) at(i, g) = static_cast<T>(at(i, g) * e);
      for (int32_t i = g + 1; i < w; ++i) {
        const double li = static_cast<double>(at(i, g)) * d;
        for (int32_t k = g + 1; k <= i; ++k) {
          at(i, k) = static_cast<T>(at(i, k) - li * static_cast<double>(at(k, g)));
        }
      }
      ++g;
      continue;
    }
    const int32_t c = p + g;
    double d1 = at(g, g);
    // A zero first pivot would read as a dropped 1x1 pivot and hide the block from the other
    // routines, so a negligible nonzero value takes its place.
    if (d1 == 0.0) d1 = 1e-100;
    const double d2 = at(g + 1, g + 1);
    const double off = at(g + 1, g);
    // The off-diagonal moves to invpivots. Inside the block L is the identity, and the solve below
    // would otherwise take this entry as part of L.
    at(g + 1, g) = T(0);
    f->pivots[c] = d1;
    f->invpivots[c] = 0.0;
    f->pivots[c + 1] = d2;
    f->invpivots[c + 1] = off;
    const double a1 = f->asmdiag[f->pivorder[c]];
    const double a2 = f->asmdiag[f->pivorder[c + 1]];
    const double det = d1 * d2 - off * off;
    if (std::isnan(det)) {
      *cells.minratio = 0.0;
    } else if (a1 != 0.0 && a2 != 0.0) {
      *cells.minratio = std::min(*cells.minratio, det / (a1 * a2));
    }
    at(g, g) = static_cast<T>(d1);
    for (int32_t i = g + 2; i < w; ++i) {
      // The unscaled values are kept because they equal L*D, which the update of the remaining
      // entries needs after the columns are overwritten with L.
      xs[i] = at(i, g);
      ys[i] = at(i, g + 1);
      at(i, g) = static_cast<T>((d2 * xs[i] - off * ys[i]) / det);
      at(i, g + 1) = static_cast<T>((d1 * ys[i] - off * xs[i]) / det);
    }
    for (int32_t i = g + 2; i < w; ++i) {
      const double l1 = at(i, g), l2 = at(i, g + 1);
      for (int32_t k = g + 2; k <= i; ++k) {
        at(i, k) = static_cast<T>(at(i, k) - (l1 * xs[k] + l2 * ys[k]));
      }
    }
    ++*cells.n2x2;
    g += 2;
  }
  // barpivotswap has already exchanged the columns of the rows below, so they match the pivot
  // order when the solve starts.
  bartrsm('L', 'U', 'T', 'U', w, nr, T(1), block, w, rect, w);
  for (int32_t t = 0; t < nr; ++t) {
    T *row = rect + static_cast<int64_t>(t) * w;
    for (int32_t j = 0; j < w;) {
      const double d = f->pivots[p + j];
      const double e = f->invpivots[p + j];
      if (d != 0.0 && e == 0.0 && j + 1 < w) {
        const double d2 = f->pivots[p + j + 1];
        const double off = f->invpivots[p + j + 1];
        // Applies the inverse of the 2x2 block to a pair of entries. For (x, y) = (4, 5), d = d2 =
        // 1 and off = 2, det is -3 and the result is (2, 1).
        const double det = d * d2 - off * off;
        const double x = row[j], y = row[j + 1];
        row[j] = static_cast<T>((d2 * x - off * y) / det);
        row[j + 1] = static_cast<T>((d * y - off * x) / det);
        j += 2;
        continue;
      }
      if (e != 0.0) row[j] = static_cast<T>(row[j] * e);
      ++j;
    }
  }
}

// The template bodies are visible only here, so both value types must be instantiated for callers
// in other sources to link.
template void barpanelupdate<double>(barfactor *, int32_t, int32_t, int32_t, const int32_t *,
                                     double *, double *, double *);
template void barpanelupdate<float>(barfactor *, int32_t, int32_t, int32_t, const int32_t *,
                                    float *, float *, float *);
template void barpivotldl<double>(barfactor *, int32_t, barpivotcells, double *);
template void barpivotldl<float>(barfactor *, int32_t, barpivotcells, float *);
template void barpivotpsd<double>(barfactor *, int32_t, barpivotcells, double *);
template void barpivotpsd<float>(barfactor *, int32_t, barpivotcells, float *);
template void barpivotbk<double>(barfactor *, int32_t, barpivotcells, double *);
template void barpivotbk<float>(barfactor *, int32_t, barpivotcells, float *);
template void barpivotswap<double>(barfactor *, double *, int32_t, int32_t, int32_t);
template void barpivotswap<float>(barfactor *, float *, int32_t, int32_t, int32_t);

}  // namespace zelvon
