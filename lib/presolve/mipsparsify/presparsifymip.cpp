// Equality cancellation: for a row r, an equality row e that holds every column of one of r's
// sign groups with coefficients proportional to r's cancels the whole group through
// r := r - rho e, adding e's fewer remaining entries instead. The feasible set and every column's
// value stay as they are, so in primal-only mode no record is needed; a full-record model gets a
// kind-22 record per combination, which carries the duals back.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconflicts.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mipsparsify/mspgate.h"
#include "presolve/mipsparsify/premipsparsify.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <class T>
using evec = std::vector<T, envallocator<T>>;

constexpr int32_t MINROW = 4;        // rows with fewer entries are never reduced
constexpr int32_t MAXROW = 1000;     // nor longer ones
constexpr int32_t MAXCOL = 1000;     // groups holding a longer column are not tried
constexpr int32_t MAXEQ = 2000;      // equalities used must be shorter
constexpr double SAMERATIO = 1e-10;  // ratios that agree
constexpr double MAXRATIO = 1e6;     // an equality with a larger ratio is never used
constexpr double DROPCOEF = 1e-10;   // merged entries of at most this magnitude are deleted
constexpr double MANYDELETED = 1e6;  // deleted entries that call for a purge at the end

class eqcancel {
 public:
  eqcancel(ZLVenv *env, prewmodel *w, stopwatch *watch)
      : env_(env),
        w_(w),
        gate_(env, w, watch),
        a_(env),
        counter_(a_),
        ratio_(a_),
        colval_(a_),
        mark_(a_),
        nodebuf_(a_),
        touched_(a_),
        cands_(a_),
        pos_(a_),
        neg_(a_),
        outside_(a_),
        cols_(a_) {}

  int run();

 private:
  bool binary(int32_t j) const { return w_->coltype != nullptr && w_->coltype[j] == 'B'; }
  void reset();
  // Tries group g of row r (its entries sorted in place); *applied when r was combined.
  int trygroup(int32_t r, evec<prenode *> &g, int sigma, bool *applied);
  int apply(int32_t r, int32_t e, int sigma);
  int changedcol(int32_t j);

  ZLVenv *env_;
  prewmodel *w_;
  mspgate gate_;
  envallocator<char> a_;
  int32_t maxeq_ = 0;  // L: the longest equality among the candidates
  int64_t deleted_ = 0;
  evec<int32_t> counter_;    // per row: entries of the group matched so far
  evec<double> ratio_;       // per row: its ratio to r, 0 when none is stored
  evec<double> colval_;      // per column: e's coefficients during a direct test
  evec<int8_t> mark_;        // per column: +1 / -1 r's sign groups, -2 e's entries merging into r
  evec<prenode *> nodebuf_;  // per column: r's entries on re-marked columns
  evec<int32_t> touched_;
  evec<int32_t> cands_;
  evec<prenode *> pos_;
  evec<prenode *> neg_;
  evec<prenode *> outside_;
  evec<int32_t> cols_;
};

void eqcancel::reset() {
  for (const int32_t e : touched_) {
    counter_[static_cast<size_t>(e)] = 0;
    ratio_[static_cast<size_t>(e)] = 0.0;
  }
  prework(w_, 3.0 * static_cast<double>(touched_.size()));
  touched_.clear();
}

int eqcancel::changedcol(int32_t j) {
  if (w_->chgq != nullptr) premarkcol(w_->chgq, j);
  // Conflict pairs derived from this column's rows are filed again once the rows have settled.
  if (binary(j) && w_->conflicts != nullptr) return preconflmark(env_, w_, w_->conflicts, j);
  return 0;
}

int eqcancel::trygroup(int32_t r, evec<prenode *> &g, int sigma, bool *applied) {
  const int32_t s = static_cast<int32_t>(g.size());
  std::stable_sort(g.begin(), g.end(), [&](const prenode *x, const prenode *y) {
    return w_->colcnt[x->col] < w_->colcnt[y->col];
  });
  prework(w_, 3.0 * s);
  cands_.clear();
  for (int32_t k = 0; k < s; ++k) {
    const prenode *rn = g[static_cast<size_t>(k)];
    const double arc = rn->coef;
    int32_t nmatch = 0;
    int32_t last = -1;
    int64_t steps = 0;
    for (const prenode *f = w_->colhead[rn->col]; f != nullptr; f = f->nextincol) {
      ++steps;
      if (f->col < 0 || f->row == r) continue;
      const int32_t e = f->row;
      if (w_->rowcnt[e] >= MAXEQ || w_->sense[e] != '=') continue;
      if (counter_[static_cast<size_t>(e)] != k) continue;
      const double rho = arc / f->coef;
      double &stored = ratio_[static_cast<size_t>(e)];
      if (k == 0) {
        stored = rho;
        touched_.push_back(e);
        if (std::fabs(rho) >= MAXRATIO) continue;
      } else if (std::fabs(rho - stored) > SAMERATIO) {
        continue;
      }
      ++counter_[static_cast<size_t>(e)];
      ++nmatch;
      last = e;
      if (k == s - 1) cands_.push_back(e);
    }
    prework(w_, 5.0 * static_cast<double>(steps));
    if (nmatch == 0) return 0;
    if (nmatch == 1 && k < s - 1) {
      int64_t rest = 0;
      for (int32_t m = k + 1; m < s; ++m)
        rest += prelen(w_->colcnt[g[static_cast<size_t>(m)]->col]);
      if (rest > w_->rowcnt[last]) {
        // One survivor: reading it once is cheaper than walking the remaining columns.
        const double rho = ratio_[static_cast<size_t>(last)];
        int64_t len = 0;
        for (const prenode *f = w_->rowhead[last]; f != nullptr; f = f->nextinrow) {
          ++len;
          if (f->col >= 0) colval_[static_cast<size_t>(f->col)] = f->coef;
        }
        bool pass = true;
        for (int32_t m = k + 1; m < s && pass; ++m) {
          const prenode *x = g[static_cast<size_t>(m)];
          const double ae = colval_[static_cast<size_t>(x->col)];
          pass = ae != 0.0 && std::fabs(x->coef / ae - rho) <= SAMERATIO;
        }
        for (const prenode *f = w_->rowhead[last]; f != nullptr; f = f->nextinrow) {
          if (f->col >= 0) colval_[static_cast<size_t>(f->col)] = 0.0;
        }
        prework(w_, 2.0 * static_cast<double>(len) + 2.0 * (s - k));
        if (!pass) return 0;
        cands_.clear();
        cands_.push_back(last);
        break;
      }
    }
  }
  if (cands_.empty()) return 0;
  int32_t best = cands_[0];
  for (size_t k = 1; k < cands_.size(); ++k) {
    const int32_t e = cands_[k];
    const int32_t le = w_->rowcnt[e];
    const int32_t lb = w_->rowcnt[best];
    if (le < lb ||
        (le == lb && std::fabs(std::fabs(ratio_[static_cast<size_t>(e)]) - 1.0) <
                         std::fabs(std::fabs(ratio_[static_cast<size_t>(best)]) - 1.0))) {
      best = e;
    }
  }
  const int32_t t = w_->rowcnt[best] - s;
  if (t >= s) return 0;
  *applied = true;
  return apply(r, best, sigma);
}

int eqcancel::apply(int32_t r, int32_t e, int sigma) {
  const double rho = ratio_[static_cast<size_t>(e)];
  if (w_->fullmode != 0) {
    const int rc = prerec22a(env_, w_, e, r, -rho);
    if (rc != 0) return rc;
  }
  // The columns marked here, kept apart because deletions overwrite the entries' columns.
  cols_.clear();
  for (const prenode *x : pos_) {
    mark_[static_cast<size_t>(x->col)] = 1;
    cols_.push_back(x->col);
  }
  for (const prenode *x : neg_) {
    mark_[static_cast<size_t>(x->col)] = -1;
    cols_.push_back(x->col);
  }
  // e's entries outside the group; those on r's other group merge into r's entries.
  outside_.clear();
  bool merging = false;
  for (prenode *f = w_->rowhead[e]; f != nullptr; f = f->nextinrow) {
    if (f->col < 0) continue;
    int8_t &m = mark_[static_cast<size_t>(f->col)];
    if (m == sigma) continue;
    outside_.push_back(f);
    if (m == 0) cols_.push_back(f->col);
    if (m == -sigma) {
      m = -2;
      merging = true;
    }
  }
  const evec<prenode *> &other = sigma > 0 ? neg_ : pos_;
  if (merging) {
    for (prenode *x : other) {
      if (mark_[static_cast<size_t>(x->col)] == -2) nodebuf_[static_cast<size_t>(x->col)] = x;
    }
  }
  int rc = 0;
  const evec<prenode *> &group = sigma > 0 ? pos_ : neg_;
  for (prenode *x : group) {
    const int32_t j = x->col;
    x->coef = 0.0;
    x->col = -1;
    --w_->colcnt[j];
    --w_->rowcnt[r];
    ++deleted_;
    if (rc == 0) rc = changedcol(j);
  }
  for (const prenode *f : outside_) {
    if (rc != 0) break;
    const int32_t j = f->col;
    const double v = -rho * f->coef;
    prenode *x = nodebuf_[static_cast<size_t>(j)];
    if (x == nullptr) {
      if (std::fabs(v) <= PRE_TINY) continue;
      if (w_->freelist == nullptr) {
        rc = prenodepoolgrow(
            env_, w_, std::max<int64_t>(4096, 10 * int64_t{static_cast<int64_t>(outside_.size())}));
        if (rc != 0) break;
      }
      rc = preaddnz(env_, w_, r, j, nullptr, v);
    } else {
      x->coef += v;
      if (std::fabs(x->coef) <= DROPCOEF) {
        x->coef = 0.0;
        x->col = -1;
        --w_->colcnt[j];
        --w_->rowcnt[r];
        ++deleted_;
      }
    }
    if (rc == 0) rc = changedcol(j);
  }
  prework(w_, 10.0 * static_cast<double>(outside_.size()) + 6.0 * (pos_.size() + neg_.size()));
  for (const int32_t j : cols_) {
    nodebuf_[static_cast<size_t>(j)] = nullptr;
    mark_[static_cast<size_t>(j)] = 0;
  }
  w_->rhs[r] -= rho * w_->rhs[e];
  prerowact(w_, env_, 1, &r);
  if (w_->chgq != nullptr) premarkrow(w_->chgq, r);
  ++w_->ncoefmod;
  return rc;
}

int eqcancel::run() {
  int32_t count = 0;
  const int32_t *list = nullptr;
  if (w_->chgq != nullptr) preqrows2(w_->chgq, w_, &count, &list);
  if (list == nullptr) count = w_->nrows;
  if (count < 2) return 0;
  evec<int32_t> order(a_);
  try {
    order.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
      order[static_cast<size_t>(k)] = list != nullptr ? list[k] : k;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (const int32_t i : order) {
    if (i < 0 || i >= w_->nrows) continue;
    if (w_->sense[i] == '=' && w_->rowcnt[i] > 3) maxeq_ = std::max(maxeq_, w_->rowcnt[i]);
  }
  prework(w_, 3.0 * count);
  if (maxeq_ == 0) return 0;
  try {
    counter_.assign(static_cast<size_t>(w_->nrows), 0);
    ratio_.assign(static_cast<size_t>(w_->nrows), 0.0);
    colval_.assign(static_cast<size_t>(w_->ncols), 0.0);
    mark_.assign(static_cast<size_t>(w_->ncols), 0);
    nodebuf_.assign(static_cast<size_t>(w_->ncols), nullptr);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int rc = 0;
  for (const int32_t r : order) {
    if (r < 0 || r >= w_->nrows) continue;
    const int32_t len = w_->rowcnt[r];
    if (len < MINROW || len > MAXROW) continue;
    pos_.clear();
    neg_.clear();
    int32_t poslong = 0;
    int32_t neglong = 0;
    for (prenode *x = w_->rowhead[r]; x != nullptr; x = x->nextinrow) {
      if (x->col < 0) continue;
      if (x->coef >= 0) {
        pos_.push_back(x);
        poslong = std::max(poslong, w_->colcnt[x->col]);
      } else {
        neg_.push_back(x);
        neglong = std::max(neglong, w_->colcnt[x->col]);
      }
    }
    prework(w_, 5.0 * len);
    const int32_t p = static_cast<int32_t>(pos_.size());
    const int32_t n = static_cast<int32_t>(neg_.size());
    if (p >= 2 && n >= 2 && (p <= maxeq_ || n <= maxeq_)) {
      bool applied = false;
      for (int sigma : {1, -1}) {
        // A working copy of the group: trygroup sorts it, apply reads both groups in row order.
        evec<prenode *> g(sigma > 0 ? pos_ : neg_);
        const int32_t s = static_cast<int32_t>(g.size());
        const int32_t longest = sigma > 0 ? poslong : neglong;
        if (s <= maxeq_ && s >= 2 && longest <= MAXCOL) rc = trygroup(r, g, sigma, &applied);
        reset();
        if (rc != 0 || applied) break;
      }
    }
    if (rc != 0) break;
    bool stop = false;
    rc = gate_.check(&stop);
    if (rc != 0 || stop) break;
  }
  reset();
  prework(w_, 4.0 * count);
  if (deleted_ > MANYDELETED) prepurgenodes(w_, 1);
  return rc;
}

}  // namespace

int presparsifymip(ZLVenv *env, prewmodel *w, stopwatch *watch) {
  if (precsrmatrix(w) || w->nrows < 2 || w->ncols == 0) return 0;
  eqcancel run(env, w, watch);
  try {
    return run.run();
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
