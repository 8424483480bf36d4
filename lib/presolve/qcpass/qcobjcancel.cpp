// Cancellation of quadratic objective terms through equality constraints: adding a multiple of
// q(x) - rhs, which is zero on the feasible set, leaves the objective unchanged there and can
// remove its product terms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/qcpass/qcmembers.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// One objective term: the column pair (the smaller one owns the term) and the coefficient of
// its monomial (half the diagonal for a square).
struct objterm {
  int32_t col;
  double val;
};

// Position of the term (i, j), i <= j, in the table; -1 when the objective has none.
int64_t findterm(const std::vector<int64_t> &start, const std::vector<objterm> &terms, int32_t i,
                 int32_t j, workctr *work) {
  int64_t lo = start[static_cast<size_t>(i)], hi = start[static_cast<size_t>(i) + 1];
  charge(work, 2.0);
  while (lo < hi) {
    charge(work, 1.0);
    const int64_t mid = lo + (hi - lo) / 2;
    const int32_t c = terms[static_cast<size_t>(mid)].col;
    if (c == j) return mid;
    if (c < j) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

}  // namespace

int preqcobjcancel(ZLVenv *env, prewmodel *w, workctr *work) {
  static_cast<void>(env);
  if (w->qdiag == nullptr) return 0;
  bool anyeq = false;
  for (int32_t k = 0; k < w->nqc && !anyeq; ++k) {
    anyeq = w->qcsense[k] == '=' && w->qcqend[k] > w->qcqbeg[k];
  }
  if (!anyeq) return 0;
  const int32_t n = w->ncols;
  std::vector<int64_t> start;
  std::vector<objterm> terms;
  std::vector<double> lin;
  std::vector<int64_t> pos;
  std::vector<double> cand;
  try {
    start.assign(static_cast<size_t>(n) + 1, 0);
    lin.assign(static_cast<size_t>(n), 0.0);
    for (int32_t j = 0; j < n; ++j) {
      start[static_cast<size_t>(j)] = static_cast<int64_t>(terms.size());
      charge(work, 4.0);
      if (w->colcnt[j] < 0 && w->qdiag[j] == 0.0) continue;
      if (w->qdiag[j] != 0.0) terms.push_back({j, 0.5 * w->qdiag[j]});
      const size_t first = terms.size();
      if (w->qcnt != nullptr) {
        for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) {
          charge(work, 4.0);
          if (w->qind[p] > j && w->qval[p] != 0.0) terms.push_back({w->qind[p], w->qval[p]});
        }
      }
      std::sort(terms.begin() + static_cast<std::ptrdiff_t>(first), terms.end(),
                [](const objterm &a, const objterm &b) { return a.col < b.col; });
    }
    start[static_cast<size_t>(n)] = static_cast<int64_t>(terms.size());
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const auto diagof = [&](int32_t j) { return 0.5 * w->qdiag[j]; };
  // A plainly convex objective: no negative square, and no product between two columns without
  // a square of their own.
  bool convex = true;
  for (int32_t j = 0; j < n && convex; ++j) {
    if (diagof(j) < -1e-13) convex = false;
    for (int64_t p = start[static_cast<size_t>(j)]; p < start[static_cast<size_t>(j) + 1]; ++p) {
      const objterm &t = terms[static_cast<size_t>(p)];
      if (t.col != j && diagof(j) <= 1e-13 && diagof(t.col) <= 1e-13) convex = false;
    }
  }
  int32_t cancelled = 0;
  double conschg = 0.0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    charge(work, 3.0);
    const int32_t qb = w->qcqbeg[k], qe = w->qcqend[k];
    if (w->qcsense[k] != '=' || qe == qb) continue;
    pos.assign(static_cast<size_t>(qe - qb), -1);
    cand.clear();
    bool matched = true;
    for (int32_t t = qb; t < qe && matched; ++t) {
      const int32_t i = std::min(w->qcqrow[t], w->qcqcol[t]);
      const int32_t j = std::max(w->qcqrow[t], w->qcqcol[t]);
      const int64_t p = findterm(start, terms, i, j, work);
      if (p < 0) {
        matched = false;
        break;
      }
      pos[static_cast<size_t>(t - qb)] = p;
      const double a = w->qcqval[t];
      charge(work, 3.0);
      if (std::fabs(a) > 1e-6) {
        const double l = -terms[static_cast<size_t>(p)].val / a;
        if (std::fabs(l) <= 1e6) cand.push_back(l);
      }
    }
    if (!matched || cand.empty()) continue;
    // The value of the longest run of equal candidates; on equal length the smaller magnitude.
    std::sort(cand.begin(), cand.end(), std::greater<double>());
    double lambda = 0.0;
    int32_t bestlen = 0;
    for (size_t r = 0; r < cand.size();) {
      size_t e = r;
      while (e < cand.size() && std::fabs(cand[e] - cand[r]) <= 1e-10) ++e;
      const auto len = static_cast<int32_t>(e - r);
      if (len > bestlen || (len == bestlen && std::fabs(cand[r]) < std::fabs(lambda))) {
        bestlen = len;
        lambda = cand[r];
      }
      r = e;
    }
    if (std::fabs(lambda) <= 1e-6) continue;
    for (int32_t t = qb; t < qe; ++t) {
      charge(work, 4.0);
      objterm &o = terms[static_cast<size_t>(pos[static_cast<size_t>(t - qb)])];
      const double add = lambda * w->qcqval[t];
      o.val += add;
      if (std::fabs(o.val) <= 1e-15 * std::fabs(add)) o.val = 0.0;
    }
    for (int32_t t = w->qclbeg[k]; t < w->qclend[k]; ++t) {
      charge(work, 3.0);
      lin[static_cast<size_t>(w->qclind[t])] += lambda * w->qclval[t];
    }
    cancelled += bestlen;
    conschg -= lambda * w->qcrhs[k];
  }
  if (cancelled == 0) return 0;
  const auto kept = [](double v) { return std::fabs(2.0 * v) > 1e-13; };
  if (convex) {
    // A convex objective must stay convex and become separable, or nothing changes.
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t p = start[static_cast<size_t>(j)]; p < start[static_cast<size_t>(j) + 1]; ++p) {
        const objterm &t = terms[static_cast<size_t>(p)];
        if (kept(t.val) && (t.col != j || t.val < 0)) return 0;
      }
    }
  }
  // Write-back: squares into the diagonal, products into both columns' lists in place (terms
  // only vanish here, never appear).
  for (int32_t j = 0; j < n; ++j) {
    double d = 0.0;
    const int64_t p0 = start[static_cast<size_t>(j)];
    if (p0 < start[static_cast<size_t>(j) + 1] && terms[static_cast<size_t>(p0)].col == j) {
      d = terms[static_cast<size_t>(p0)].val;
    }
    w->qdiag[j] = kept(d) ? 2.0 * d : 0.0;
  }
  if (w->qcnt != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      int32_t q = w->qbeg[j];
      for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) {
        const int32_t i = w->qind[p];
        const int64_t at = findterm(start, terms, std::min(i, j), std::max(i, j), nullptr);
        const double v = at < 0 ? 0.0 : terms[static_cast<size_t>(at)].val;
        if (i == j || !kept(v)) continue;
        w->qind[q] = i;
        w->qval[q] = v;
        ++q;
      }
      w->qcnt[j] = q - w->qbeg[j];
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    if (lin[static_cast<size_t>(j)] != 0.0) w->obj[j] += lin[static_cast<size_t>(j)];
    const bool hasq = w->qdiag[j] != 0.0 || (w->qcnt != nullptr && w->qcnt[j] > 0);
    if (!hasq && (w->colflags[j] & PRE_FQOBJ) != 0) {
      w->colflags[j] &= ~PRE_FQOBJ;
      if (w->chgq != nullptr) premarkcol(w->chgq, j);
    }
  }
  w->objcon += conschg;
  return 0;
}

}  // namespace zelvon
