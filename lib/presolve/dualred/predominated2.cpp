// Rows implied by two rows. Rows r and r' sharing a column k combine, with the multiplier that
// cancels k, into a row without k; a '<' row whose normalised coefficients equal those of the
// normalised combination and whose rhs is at least the combination's is implied by r and r'
// and goes. Candidate third rows are found by a numeric signature of the coefficients kept in
// a sorted list, so each pair costs a binary search. Only redundant rows leave, so nothing is
// recorded.
#include <algorithm>
#include <cmath>
#include <vector>

#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dualred/predualred.h"
#include "runtime/sort.h"

namespace zelvon {

namespace {

// The pass first sizes a work budget from the matrix, then computes a signature per row and sorts
// the '<' rows by it, and finally walks row pairs through each shared column. The signature is
// linear in the coefficients, so a pair's combined signature comes from two stored sums without
// forming the combined row. Only a hit in the sorted list leads to a comparison of coefficients in
// a dense work array. Signatures are computed once, so rows deleted on the way are filtered by
// their live counts.
constexpr double SIGSHIFT = 1.3712;  // column j weighs 1 / (j + SIGSHIFT) in the signature
constexpr double COEFTOL = 1e-10;
constexpr double NORMMIN = 1e-6;
// Bounds both multipliers of a pair, so that neither row is blown up or shrunk until the absolute
// tolerances lose their meaning.
constexpr double SCALEMIN = 1e-4;
constexpr double SCALEMAX = 1e4;

// Two leading columns are enough: a combination cancels one shared column, so the first remaining
// column of either row is among its two smallest.
struct rowsig {
  double sum = 0.0;    // sum of a_rj / (j + SIGSHIFT)
  double first = 0.0;  // |a| of the smallest column
  int32_t c0;          // smallest and second-smallest column with their coefficients
  int32_t c1;
  double a0 = 0.0;
  double a1 = 0.0;
};

}  // namespace

int predominated2(ZLVenv *, prewmodel *w, stopwatch *) {
  if (w->coltype == nullptr || precsrmatrix(w)) return 0;
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  if (m < 10) return 0;
  int32_t nless = 0;
  for (int32_t i = 0; i < m; ++i) nless += w->rowcnt[i] > 0 && w->sense[i] == '<' ? 1 : 0;
  if (nless < 10) return 0;
  double units = 2.0 * n + m;
  const double budget = (10.0 * static_cast<double>(w->nnz) + 1000.0) / std::log2(nless);
  std::vector<int64_t> hist(static_cast<size_t>(m) + 1, 0);
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] > 0 && w->colcnt[j] <= m) ++hist[static_cast<size_t>(w->colcnt[j])];
  }
  // Longest column whose row pairs are still tried. With 1000 nonzeros and 16 '<' rows the budget
  // is 11000 / 4 = 2750; thirty columns of length 10 use 30 * 90 = 2700, one of length 11 would
  // add 110, so maxlen becomes 10.
  int32_t maxlen = m;
  double pairs = 0.0;
  for (int32_t l = 2; l <= m; ++l) {
    pairs += static_cast<double>(l - 1) * l * static_cast<double>(hist[static_cast<size_t>(l)]);
    if (pairs > budget) {
      maxlen = l - 1;
      break;
    }
  }
  std::vector<rowsig> sig(static_cast<size_t>(m));
  std::vector<int32_t> order;
  std::vector<double> key;
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] <= 1) continue;
    rowsig &s = sig[static_cast<size_t>(i)];
    // n lies above every column index and so stands for "no column yet".
    s.c0 = n;
    s.c1 = n;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      units += 6;
      s.sum += e->coef / (e->col + SIGSHIFT);
      if (e->col < s.c0) {
        s.c1 = s.c0;
        s.a1 = s.a0;
        s.c0 = e->col;
        s.a0 = e->coef;
      } else if (e->col < s.c1) {
        s.c1 = e->col;
        s.a1 = e->coef;
      }
    }
    s.first = std::fabs(s.a0);
    if (w->sense[i] == '<') {
      order.push_back(i);
      // Dividing by |a0| makes the key independent of the row's scaling but keeps its direction,
      // since a '<' row may not be multiplied by a negative number.
      key.push_back(s.sum / s.first);
    }
  }
  // The '<' rows ascending by signature.
  const int32_t nsorted = static_cast<int32_t>(order.size());
  std::vector<int32_t> perm(static_cast<size_t>(nsorted));
  std::vector<double> buf(static_cast<size_t>(nsorted));
  for (int32_t q = 0; q < nsorted; ++q) perm[static_cast<size_t>(q)] = q;
  argsortdblascbuf(nsorted, key.data(), perm.data(), buf.data());
  std::vector<int32_t> sorted(static_cast<size_t>(nsorted));
  std::vector<double> sortedkey(static_cast<size_t>(nsorted));
  for (int32_t q = 0; q < nsorted; ++q) {
    sorted[static_cast<size_t>(q)] = order[static_cast<size_t>(perm[static_cast<size_t>(q)])];
    sortedkey[static_cast<size_t>(q)] = key[static_cast<size_t>(perm[static_cast<size_t>(q)])];
  }
  std::vector<double> dense(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> touched;
  auto scatter = [&](int32_t row, double scale) {
    for (const prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      if (dense[static_cast<size_t>(e->col)] == 0.0) touched.push_back(e->col);
      dense[static_cast<size_t>(e->col)] += scale * e->coef;
      // A sum that cancels to exactly zero would look untouched and be listed twice; the tiny
      // value keeps it marked and stays far below COEFTOL.
      if (dense[static_cast<size_t>(e->col)] == 0.0) dense[static_cast<size_t>(e->col)] = 1e-300;
    }
  };
  double evaluated = 0.0;
  int32_t removed = 0;
  for (int32_t r = 0; r < m; ++r) {
    // Gives up once a tenth of the budget went into pairs without a single removal.
    if (evaluated > 0.1 * budget && removed == 0) break;
    if (w->rowcnt[r] <= 1) continue;
    const rowsig &sr = sig[static_cast<size_t>(r)];
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0 || w->rowcnt[r] <= 1) continue;
      const int32_t k = e->col;
      const double a = e->coef;
      if (w->colcnt[k] > maxlen) continue;
      for (const prenode *g = w->colhead[k]; g != nullptr; g = g->nextincol) {
        units += 6;
        const int32_t r2 = g->row;
        if (g->col < 0 || r2 == r || w->rowcnt[r2] < 2) continue;
        // A mixed pair is handled when the '<' row is r, and a pair of equal sense when r is the
        // smaller index, so no pair is tried twice for one column.
        if (w->sense[r] == '=' && w->sense[r2] != '=') continue;
        if (w->sense[r] == w->sense[r2] && r2 < r) continue;
        units += 12;
        const double b = g->coef;
        const double lambda = -a / b;
        // An inequality keeps its direction only under a nonnegative multiplier; an equality may
        // take either sign.
        if (lambda < 0 && w->sense[r2] != '=') continue;
        const rowsig &s2 = sig[static_cast<size_t>(r2)];
        const int32_t fr = sr.c0 == k ? sr.c1 : sr.c0;
        const int32_t f2 = s2.c0 == k ? s2.c1 : s2.c0;
        const int32_t f = std::min(fr, f2);
        if (f >= n) continue;
        auto coefof = [&](const rowsig &s, int32_t col) {
          return s.c0 == col ? s.a0 : s.c1 == col ? s.a1 : 0.0;
        };
        // Example with k = 1: x0 + 2 x1 <= 4 and -x1 + x2 <= 1 give lambda = 2 and x0 + 2 x2 <= 6,
        // with f = 0 and cf = 1. A row 2 x0 + 4 x2 <= 13 has t = 0.5 and rhs 6.5 >= 6, so it is
        // implied.
        const double cf = coefof(sr, f) + lambda * coefof(s2, f);
        evaluated += 1;
        if (!(std::fabs(cf) > NORMMIN)) continue;
        const double s = 1.0 / std::fabs(cf);
        if (s < SCALEMIN || s > SCALEMAX || std::fabs(s * lambda) < SCALEMIN ||
            std::fabs(s * lambda) > SCALEMAX) {
          continue;
        }
        // Column k needs no correction here, as its two contributions cancel.
        const double sigc = s * sr.sum + s * lambda * s2.sum;
        const double width = 1e-10 * std::max(std::fabs(sigc), 1e-5);
        int32_t lo = static_cast<int32_t>(
            std::lower_bound(sortedkey.begin(), sortedkey.end(), sigc - width) - sortedkey.begin());
        units += 2.0 * std::log2(nsorted + 1.0);
        for (int32_t q = lo; q < nsorted && sortedkey[static_cast<size_t>(q)] <= sigc + width;
             ++q) {
          const int32_t r3 = sorted[static_cast<size_t>(q)];
          // r and r2 must remain, because they are what justifies deleting r3.
          if (r3 == r || r3 == r2 || w->rowcnt[r3] <= 0 || w->sense[r3] != '<') continue;
          const double t = 1.0 / sig[static_cast<size_t>(r3)].first;
          // The cheap rhs test comes before the three row scans.
          if (!(s * w->rhs[r] + s * lambda * w->rhs[r2] <= t * w->rhs[r3] + COEFTOL)) continue;
          touched.clear();
          scatter(r, s);
          scatter(r2, s * lambda);
          // Subtracting the normalised r3 leaves about zero everywhere exactly when the
          // coefficients agree; equal signatures alone do not prove that.
          scatter(r3, -t);
          bool same = true;
          // Runs to the end even after a mismatch, since it also resets the work array for the
          // next candidate.
          for (int32_t col : touched) {
            if (std::fabs(dense[static_cast<size_t>(col)]) >= COEFTOL) same = false;
            dense[static_cast<size_t>(col)] = 0.0;
          }
          units += 11.0 * (w->rowcnt[r] + w->rowcnt[r2]) + 3.0 * w->rowcnt[r3];
          if (!same) continue;
          premarkrowcols(w->chgq, w, r3);
          predelrow(w, r3);
          ++removed;
        }
      }
    }
  }
  prework(w, units);
  return 0;
}

}  // namespace zelvon
