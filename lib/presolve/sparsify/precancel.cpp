// Nonzero cancellation between rows and between columns. A line (a row in row mode, a column in
// column mode) is combined into partner lines reached through its shortest crossing lines; each
// partner gets the multiplier that cancels most of its shared entries. Rows touched are
// recomputed on every way out, so no later reduction reads stale activities.
#include "presolve/sparsify/precancel.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconflicts.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// run() catches std::bad_alloc around the code that grows these vectors and returns
// ZLV_ERROR_OUT_OF_MEMORY.
template <class T>
using evec = std::vector<T, envallocator<T>>;

// Crossing lines longer than this never lead to partners.
constexpr int32_t MAXPIVOTLEN = 200;
// Columns with this many entries or more are never combined into others.
constexpr int32_t MAXCOLLEN = 501;
// Partner columns skipped by the marking count.
constexpr int32_t MAXPARTNERCOL = 500;
// Stands for "no ratio seen yet" in signstat. It is tested with exact comparison, so only
// untouched statistics may hold it.
constexpr double NONE = 1e100;
// Ratios this close count as one multiplier. Those further apart but still within ratiotol_ spoil
// the sign in visit().
constexpr double SAMERATIO = 1e-13;
// An updated coefficient smaller than this in magnitude is removed from the matrix instead of
// being stored.
constexpr double DROPCOEF = 1e-10;
constexpr double INTEGRAL = 1e-10;
constexpr double MINMULT = 0.001;
constexpr double MAXMULT = 1000.0;
constexpr double BOUNDINF = 1e30;
// Work units, scaled by the counter's rate, that must pass between two full limit checks.
constexpr double CHECKUNITS = 1e7;
// Share of the model's work budget that one run may use before it stops.
constexpr double BUDGETSHARE = 0.2;

// Row sign classes.
constexpr uint8_t SIGNKNOWN = 1;
constexpr uint8_t SIGNPOS = 2;
constexpr uint8_t SIGNNEG = 4;

// Candidate marks: 1 a candidate, 2 out of reach, ACCEPTED once accepted.
constexpr uint8_t ACCEPTED = 3;

// Multiplier statistics of one sign: best ratio and the negated count of agreeing entries.
struct signstat {
  double best = NONE;
  // Goes from 0 to -1 with the first ratio and falls by one for each agreeing entry, so three
  // cancelling entries read -3. The value -(n + 1), which n entries cannot reach by counting,
  // marks the sign as spoiled.
  int32_t count = 0;
};

// Adds (sign 1) or removes (sign -1) the contribution of coefficient a of a column with bounds
// [l, u] to the row's activities.
void contribute(prewmodel *w, int32_t row, double a, double l, double u, double inf, int sign) {
  if (a == 0.0) return;
  // The maximum activity takes the upper bound for a positive coefficient and the lower one for a
  // negative; the minimum takes the opposite. With a = -2 and bounds [1, 3], the maximum gets -2
  // and the minimum -6.
  const double forhi = a > 0 ? u : l;
  const double forlo = a > 0 ? l : u;
  // An infinite bound is counted, not added, so the finite part of the activity stays usable and
  // the same contribution can be taken out again with sign -1.
  if (forhi >= inf || forhi <= -inf) {
    w->rowmaxinf[row] += sign;
  } else {
    w->rowmaxact[row] = preaddmax(w->rowmaxact[row], sign * a * forhi);
  }
  if (forlo >= inf || forlo <= -inf) {
    w->rowmininf[row] += sign;
  } else {
    w->rowminact[row] = preaddmin(w->rowminact[row], sign * a * forlo);
  }
}

// One pass over the lines of one kind. The per-line and per-crossing arrays are sized once and
// must be back at their defaults between two calls of visit(), which resets only the entries it
// used. A visit therefore costs time in proportion to its neighbourhood, not to the model.
class cancelrun {
 public:
  cancelrun(prewmodel *w, ZLVenv *env, int mode, int level, stopwatch *watch, workctr *work)
      : w_(w),
        env_(env),
        col_(mode != 0),
        level_(level),
        watch_(watch),
        work_(work),
        a_(env),
        counter_(a_),
        fill_(a_),
        candmark_(a_),
        mark_(a_),
        dense_(a_),
        pos_(a_),
        neg_(a_),
        lambda_(a_),
        cands_(a_),
        accepted_(a_),
        touched_(a_),
        touchmark_(a_),
        signclass_(a_),
        entries_(a_) {}

  int run();

 private:
  // Line access: a line is a row (row mode) or a column (column mode); its crossing lines are
  // the other kind.
  prenode *head(int32_t l) const { return col_ ? w_->colhead[l] : w_->rowhead[l]; }
  // Deleted entries stay linked with col set to -1, so every walk through next() or crossnext()
  // has to skip nodes with a negative col before using them.
  prenode *next(const prenode *e) const { return col_ ? e->nextincol : e->nextinrow; }
  prenode *crosshead(int32_t k) const { return col_ ? w_->rowhead[k] : w_->colhead[k]; }
  prenode *crossnext(const prenode *e) const { return col_ ? e->nextinrow : e->nextincol; }
  int32_t crossof(const prenode *e) const { return col_ ? e->row : e->col; }
  int32_t lineof(const prenode *e) const { return col_ ? e->col : e->row; }
  int32_t len(int32_t l) const { return prelen(col_ ? w_->colcnt[l] : w_->rowcnt[l]); }
  int32_t crosslen(int32_t k) const { return prelen(col_ ? w_->rowcnt[k] : w_->colcnt[k]); }
  // The value that is combined along with a line: the right-hand side of a row or the cost of a
  // column.
  double &rhv(int32_t l) const { return col_ ? w_->obj[l] : w_->rhs[l]; }
  bool continuous(int32_t j) const { return w_->coltype == nullptr || w_->coltype[j] == 'C'; }
  bool binary(int32_t j) const { return w_->coltype != nullptr && w_->coltype[j] == 'B'; }

  void allocate();
  bool eligible(int32_t i);
  int visit(int32_t i, bool *stop);
  int limits(bool *stop);
  uint8_t rowsign(int32_t row);
  bool signkept(int32_t row, double coef);
  bool choose(int32_t r, int32_t n, double *lam, int32_t *count) const;
  bool acceptable(int32_t i, int32_t r, int32_t n, int32_t count, double *lam);
  int apply(int32_t i, int32_t n, int64_t d);
  void touch(int32_t row);
  void finish();

  prewmodel *w_;
  ZLVenv *env_;
  bool col_;
  int level_;
  stopwatch *watch_;
  workctr *work_;
  // Must be declared before the vectors, because members are initialised in declaration order and
  // each vector is built from it.
  envallocator<int32_t> a_;
  // FeasibilityTol scaled by NumericFocus, set in run().
  double ratiotol_ = 0.0;
  int select_ = -1;
  double inf_ = 0.0;
  // Counter reading at the last full check in limits(); startwork_ holds the reading at the start
  // of the run.
  double lastcheck_ = 0.0;
  double startwork_ = 0.0;
  int64_t naccepted_ = 0;
  // Per line.
  evec<int32_t> counter_;   // shared entries with the current line i
  evec<int32_t> fill_;      // 0 none, -1 contains all of i, k + 1 lacks i's entry at index k
  evec<uint8_t> candmark_;  // a candidate of the current line
  // Per crossing index.
  evec<int32_t> mark_;  // position + 1 of line i's entry in sorted order
  evec<double> dense_;
  evec<signstat> pos_;
  evec<signstat> neg_;
  evec<double> lambda_;
  evec<int32_t> cands_;
  evec<int32_t> accepted_;
  evec<int32_t> touched_;
  evec<uint8_t> touchmark_;
  evec<uint8_t> signclass_;
  evec<int32_t> entries_;  // crossing indices of line i, shortest crossing line first
};

void cancelrun::allocate() {
  const size_t lines = static_cast<size_t>(col_ ? w_->ncols : w_->nrows);
  const size_t cross = static_cast<size_t>(col_ ? w_->nrows : w_->ncols);
  counter_.assign(lines, 0);
  fill_.assign(lines, 0);
  candmark_.assign(lines, 0);
  pos_.assign(lines, signstat{});
  neg_.assign(lines, signstat{});
  lambda_.assign(lines, 0.0);
  mark_.assign(cross, 0);
  dense_.assign(cross, 0.0);
  touchmark_.assign(static_cast<size_t>(w_->nrows), 0);
  signclass_.assign(static_cast<size_t>(w_->nrows), 0);
}

// The mark keeps each row in touched_ once, however many combinations change it, so finish()
// recomputes it once.
void cancelrun::touch(int32_t row) {
  if (touchmark_[static_cast<size_t>(row)] != 0) return;
  touchmark_[static_cast<size_t>(row)] = 1;
  touched_.push_back(row);
}

// The class is cached until apply() clears it. SIGNKNOWN tells a computed class without a common
// sign from one not computed yet. A row without live entries gets both sign bits, and signkept()
// then refuses every fill in it.
uint8_t cancelrun::rowsign(int32_t row) {
  uint8_t &c = signclass_[static_cast<size_t>(row)];
  if ((c & SIGNKNOWN) != 0) return c;
  bool allpos = true;
  bool allneg = true;
  int64_t walked = 0;
  for (const prenode *e = w_->rowhead[row]; e != nullptr; e = e->nextinrow) {
    ++walked;
    if (e->col < 0) continue;
    allpos = allpos && e->coef > 0;
    allneg = allneg && e->coef < 0;
  }
  prework(w_, static_cast<double>(walked));
  c = static_cast<uint8_t>(SIGNKNOWN | (allpos ? SIGNPOS : 0) | (allneg ? SIGNNEG : 0));
  return c;
}

// Whether a new entry of the given coefficient keeps the row's sign class.
bool cancelrun::signkept(int32_t row, double coef) {
  const uint8_t c = rowsign(row);
  if ((c & SIGNPOS) != 0 && !(coef > 0)) return false;
  if ((c & SIGNNEG) != 0 && !(coef < 0)) return false;
  return true;
}

bool cancelrun::eligible(int32_t i) {
  const int32_t n = col_ ? w_->colcnt[i] : w_->rowcnt[i];
  if (n < 2) return false;
  // Only an equation can be added to another row with a multiplier of either sign without changing
  // the feasible set.
  if (!col_) return w_->sense[i] == '=';
  if (w_->colflags[i] != 0 || n >= MAXCOLLEN) return false;
  // Replacing x_i by x_i' = x_i - lam x_r drops the bounds of x_i itself, since x_i' gets only the
  // wider range derived from both columns. So both bounds must already be implied by the rest of
  // the model.
  return preubredundant(w_, env_, i, work_) && prelbredundant(w_, env_, i, work_);
}

// Reaching a limit sets *stop and returns 0, so run() ends normally and keeps the combinations
// made so far; a nonzero return is an error. The time check runs at each visit, the costlier ones
// only after enough work. Without a work counter neither runs.
int cancelrun::limits(bool *stop) {
  if (watch_ != nullptr && work_ != nullptr && swlimitreached(watch_, &work_->work)) {
    *stop = true;
    return 0;
  }
  if (work_ == nullptr) return 0;
  if (work_->work - lastcheck_ <= CHECKUNITS * work_->rate) return 0;
  lastcheck_ = work_->work;
  int32_t restart = 0;
  int rc = preprogress(env_, w_);
  if (rc == 0) rc = prechecklimits(env_, w_, &restart);
  if (rc != 0) return rc;
  if (w_->prelimit < 0 || restart != 0 || work_->work - startwork_ > BUDGETSHARE * w_->workbudget) {
    *stop = true;
  }
  return 0;
}

// The sign of the partner's multiplier by ZELV_PAR_PRECANCELSELECT; false when neither sign is
// usable.
bool cancelrun::choose(int32_t r, int32_t n, double *lam, int32_t *count) const {
  const signstat &p = pos_[static_cast<size_t>(r)];
  const signstat &q = neg_[static_cast<size_t>(r)];
  // Spoiled counts are at or below this value: further agreeing entries after the spoiling only
  // lower them, so the test has to be "greater than", not "different from".
  const int32_t poison = -(n + 1);
  const bool pok = p.best != NONE && p.count > poison;
  const bool qok = q.best != NONE && q.count > poison;
  if (!pok && !qok) return false;
  bool positive;
  if (pok != qok) {
    positive = pok;
  } else {
    const double mp = std::fabs(p.best);
    const double mq = std::fabs(q.best);
    const bool smallerpos = mp <= mq;
    // Setting 0 takes the smaller magnitude. Setting -1 does so only if the magnitudes differ by a
    // factor of ten or more: 0.5 against -8 gives 0.5, as 0.5 <= 0.8. Otherwise the sign with more
    // cancellations wins, which is the lower count, and ties go to the smaller magnitude.
    if (select_ == 0) {
      positive = smallerpos;
    } else if (select_ == -1 && (mp <= 0.1 * mq || mq <= 0.1 * mp)) {
      positive = mp <= 0.1 * mq;
    } else if (p.count != q.count) {
      positive = p.count < q.count;
    } else {
      positive = smallerpos;
    }
  }
  *lam = positive ? p.best : q.best;
  *count = positive ? p.count : q.count;
  return true;
}

// Here c is the negated number of cancelling entries, so lr + c is the partner's length after
// cancellation, without a fill. In column mode with an integer column, *lam may be rounded on
// return, and the caller must use that value.
bool cancelrun::acceptable(int32_t i, int32_t r, int32_t n, int32_t c, double *lam) {
  if (c < -n) return false;
  const int32_t f = fill_[static_cast<size_t>(r)];
  const bool hasfill = f > 0;
  const int32_t lr = len(r);
  if (hasfill) {
    // One entry removed and one inserted gains nothing.
    if (c == -1) return false;
    if (level_ == 1 && lr + c > 1) return false;
    // Level 2 also admits a fill if line i has at least 21 entries and all but at most one of them
    // cancel. With n = 21 that needs c <= -20, so all 20 shared entries must cancel.
    if (level_ == 2 && lr + c > 1 && !(n >= 21 && n + c <= 1)) return false;
  }
  const double m = std::fabs(*lam);
  if (m < MINMULT || m > MAXMULT) return false;
  const int32_t fk = hasfill ? entries_[static_cast<size_t>(f - 1)] : -1;
  const double afill = hasfill ? dense_[static_cast<size_t>(fk)] : 0.0;
  if (!col_) {
    // With a fill, the partner ends up with 1 + c + lr entries. If that is more than two and some
    // shared entry does not cancel, the fill must lie on a binary column and must not break a
    // common sign of the partner row.
    if (hasfill && 1 + c + lr > 2 && c + n > 1) {
      if (!binary(fk)) return false;
      if (!signkept(r, *lam * afill)) return false;
    }
    return true;
  }
  // Column mode: the partner's value must stay representable for an integer column.
  if ((w_->colflags[r] & PRE_FSEMI) != 0) return false;
  const bool intcol = !continuous(i);
  if (intcol) {
    // x_i' = x_i - lam x_r is integral for all integral x_i and x_r only if the partner is an
    // integer column and lam is an integer.
    if (continuous(r)) return false;
    if (std::fabs(*lam - std::round(*lam)) > INTEGRAL) return false;
  }
  if (hasfill) {
    if (level_ <= 2 && prelen(w_->rowcnt[fk]) < 3) return false;
    if (binary(i) && !(std::fabs(afill) + w_->rowminact[fk] < -DROPCOEF)) return false;
    if (!signkept(fk, *lam * afill)) return false;
  }
  // Removes the remaining deviation, at most INTEGRAL, so that bounds, costs and coefficients are
  // all built from the same exact integer.
  if (intcol) *lam = std::round(*lam);
  return true;
}

// Works in stages: gather line i, find partners through its shortest crossing lines, count shared
// entries, pick a multiplier per partner, then apply all accepted ones together. Nothing in the
// model changes before apply(), so a line can be given up at any earlier stage by clearing the
// buffers.
int cancelrun::visit(int32_t i, bool *stop) {
  int rc = limits(stop);
  if (rc != 0 || *stop) return rc;
  if (!eligible(i)) return 0;
  const int32_t n = len(i);
  const bool second = level_ != 0 && n >= 3;
  // Gather line i.
  entries_.clear();
  int64_t d = 0;
  for (const prenode *e = head(i); e != nullptr; e = next(e)) {
    if (e->col < 0) continue;
    const int32_t k = crossof(e);
    dense_[static_cast<size_t>(k)] = e->coef;
    entries_.push_back(k);
    // d adds up the lengths of all crossing lines, the cost of walking them. It decides below, and
    // again in apply(), which way to walk.
    d += crosslen(k);
  }
  prework(w_, 3.0 * static_cast<double>(entries_.size()));
  std::stable_sort(entries_.begin(), entries_.end(),
                   [&](int32_t x, int32_t y) { return crosslen(x) < crosslen(y); });
  prework(w_, 2.0 * static_cast<double>(n) * std::log2(static_cast<double>(n) + 1.0));
  for (int32_t p = 0; p < n; ++p)
    mark_[static_cast<size_t>(entries_[static_cast<size_t>(p)])] = p + 1;
  // Every candidate that got a mark or a statistic is in cands_, so resetting these entries
  // restores the defaults the next visit relies on.
  auto clearline = [&] {
    for (int32_t k : entries_) {
      mark_[static_cast<size_t>(k)] = 0;
      dense_[static_cast<size_t>(k)] = 0.0;
    }
    for (int32_t r : cands_) {
      counter_[static_cast<size_t>(r)] = 0;
      fill_[static_cast<size_t>(r)] = 0;
      candmark_[static_cast<size_t>(r)] = 0;
      pos_[static_cast<size_t>(r)] = signstat{};
      neg_[static_cast<size_t>(r)] = signstat{};
      lambda_[static_cast<size_t>(r)] = 0.0;
    }
    cands_.clear();
    accepted_.clear();
  };
  if (crosslen(entries_[0]) > MAXPIVOTLEN) {
    clearline();
    return 0;
  }
  // A partner may lack at most npiv - 1 entries of line i. One that lacks a single entry still
  // holds one of the two pivots, so walking two crossing lines finds it. With one pivot, only
  // partners holding all n entries qualify.
  const int32_t npiv = second && crosslen(entries_[1]) <= MAXPIVOTLEN ? 2 : 1;
  const int32_t need = n - (npiv - 1);
  // Candidates through the pivot entries, in the order of the pivots' crossing lines.
  int64_t total = 0;
  int64_t walked = 0;
  for (int32_t p = 0; p < npiv; ++p) {
    for (const prenode *e = crosshead(entries_[static_cast<size_t>(p)]); e != nullptr;
         e = crossnext(e)) {
      ++walked;
      if (e->col < 0) continue;
      const int32_t r = lineof(e);
      if (r == i || candmark_[static_cast<size_t>(r)] != 0 || len(r) < need) continue;
      candmark_[static_cast<size_t>(r)] = 1;
      cands_.push_back(r);
      total += len(r);
    }
  }
  prework(w_, 2.0 * static_cast<double>(walked));
  if (cands_.empty()) {
    clearline();
    return 0;
  }
  // Shared entries and the fill position of each candidate.
  if (4 * total <= d) {
    // The candidates are short against the crossing lines, so their own lines are walked and
    // looked up in mark_.
    for (int32_t r : cands_) {
      if (col_ && len(r) > MAXPARTNERCOL) continue;
      int32_t shared = 0;
      int64_t possum = 0;
      for (const prenode *e = head(r); e != nullptr; e = next(e)) {
        if (e->col < 0) continue;
        const int32_t m = mark_[static_cast<size_t>(crossof(e))];
        if (m == 0) continue;
        ++shared;
        possum += m - 1;
      }
      prework(w_, 2.0 * len(r));
      counter_[static_cast<size_t>(r)] = shared;
      if (shared == n) {
        fill_[static_cast<size_t>(r)] = -1;
      } else if (shared == n - 1) {
        // The positions 0 to n - 1 add up to n(n - 1)/2, so the difference to the sum seen is the
        // missing position. With n = 4 and positions 0, 1 and 3 present, 6 - 4 = 2, stored as 3.
        const int64_t lacking = int64_t{n} * (n - 1) / 2 - possum;
        fill_[static_cast<size_t>(r)] = static_cast<int32_t>(lacking) + 1;
      }
    }
  } else {
    int32_t best = 0;
    for (int32_t p = 0; p < n; ++p) {
      // Even the best candidate could not reach the needed count with the lines left, so the walk
      // ends; the loop after it discards those that fall short.
      if (best + (n - p) < need) break;
      int64_t steps = 0;
      for (const prenode *e = crosshead(entries_[static_cast<size_t>(p)]); e != nullptr;
           e = crossnext(e)) {
        ++steps;
        if (e->col < 0) continue;
        const int32_t r = lineof(e);
        if (candmark_[static_cast<size_t>(r)] != 1) continue;
        int32_t &cnt = counter_[static_cast<size_t>(r)];
        // Before line p is counted, a candidate could have had p entries, so p - cnt is the number
        // it lacks so far.
        const int32_t missed = p - cnt;
        if (missed > npiv - 1) {
          candmark_[static_cast<size_t>(r)] = 2;  // out of reach
          continue;
        }
        // At the first gap the entries counted are those at positions 0 to cnt - 1, so cnt is the
        // position it lacks. Having 0 and 1 but not 2, it shows cnt = 2 at p = 3 and stores 3.
        if (missed > 0 && fill_[static_cast<size_t>(r)] == 0)
          fill_[static_cast<size_t>(r)] = cnt + 1;
        ++cnt;
        best = std::max(best, cnt);
      }
      prework(w_, 2.0 * static_cast<double>(steps));
    }
    for (int32_t r : cands_) {
      const int32_t cnt = counter_[static_cast<size_t>(r)];
      if (candmark_[static_cast<size_t>(r)] != 1 || cnt < need) {
        counter_[static_cast<size_t>(r)] = 0;
        fill_[static_cast<size_t>(r)] = 0;
        continue;
      }
      if (cnt == n) {
        // Holding all n entries, the candidate needs no fill; -1 keeps this apart from 0, which
        // means not usable.
        fill_[static_cast<size_t>(r)] = -1;
      } else if (fill_[static_cast<size_t>(r)] == 0) {
        fill_[static_cast<size_t>(r)] = cnt + 1;  // lacks the last entry
      }
    }
  }
  // Multiplier statistics, sign choice and acceptance, candidate by candidate.
  int64_t gain = 0;
  for (int32_t r : cands_) {
    const int32_t shared = counter_[static_cast<size_t>(r)];
    if (shared < need || fill_[static_cast<size_t>(r)] == 0) continue;
    if (fill_[static_cast<size_t>(r)] > 0 && level_ <= 1 && len(r) > n) continue;
    signstat &sp = pos_[static_cast<size_t>(r)];
    signstat &sn = neg_[static_cast<size_t>(r)];
    const int32_t poison = -(n + 1);
    int64_t steps = 0;
    for (const prenode *e = head(r); e != nullptr; e = next(e)) {
      ++steps;
      if (e->col < 0) continue;
      const int32_t k = crossof(e);
      if (mark_[static_cast<size_t>(k)] == 0) continue;
      // The multiplier that makes this entry vanish: 2 in line i and -4 in the partner give lam =
      // 2, as -4 + 2 * 2 = 0.
      const double lam = -e->coef / dense_[static_cast<size_t>(k)];
      signstat &s = lam > 0 ? sp : sn;
      if (s.best == NONE) {
        s.best = lam;
        s.count = -1;
        continue;
      }
      const double gap = std::fabs(lam - s.best);
      if (gap <= SAMERATIO) {
        --s.count;
      } else if (gap <= ratiotol_) {
        s.count = poison;
        if (std::fabs(lam) < std::fabs(s.best)) s.best = lam;
      } else if (std::fabs(lam) < std::fabs(s.best)) {
        s.best = lam;
        s.count = -1;
      }
    }
    prework(w_, 4.0 * static_cast<double>(steps));
    double lam = 0.0;
    int32_t c = 0;
    if (!choose(r, n, &lam, &c)) continue;
    if (!acceptable(i, r, n, c, &lam)) continue;
    // From here on the counter holds the number of cancelling entries instead of the shared ones.
    counter_[static_cast<size_t>(r)] = -c;
    lambda_[static_cast<size_t>(r)] = lam;
    candmark_[static_cast<size_t>(r)] = ACCEPTED;
    accepted_.push_back(r);
    gain += -c - (fill_[static_cast<size_t>(r)] > 0 ? 1 : 0);
  }
  // In column mode the net number of entries saved over all partners must be at least five.
  if (accepted_.empty() || (col_ && gain <= 4)) {
    clearline();
    return 0;
  }
  rc = apply(i, n, d);
  clearline();
  return rc;
}

// The right-hand sides or costs, the records and the bounds come first, then the shared
// coefficients, then the fills. Line i keeps its own coefficients throughout, so dense_ stays
// valid for every partner.
int cancelrun::apply(int32_t i, int32_t n, int64_t d) {
  prechgq *q = w_->chgq;
  if (q != nullptr) {
    for (int32_t k : entries_) {
      if (col_) {
        premarkrow(q, k);
      } else {
        premarkcol(q, k);
      }
    }
  }
  const bool records = !col_ && w_->fullmode != 0;
  int rc = 0;
  for (int32_t r : accepted_) {
    const double lam = lambda_[static_cast<size_t>(r)];
    rhv(r) += lam * rhv(i);
    if (!col_) {
      if (records) {
        rc = prerec22a(env_, w_, i, r, lam);
        if (rc != 0) return rc;
      }
      touch(r);
      if (q != nullptr) premarkrow(q, r);
      continue;
    }
    // The conflict pairs recorded for x_i no longer hold for x_i'.
    if (binary(i) && w_->conflicts != nullptr) {
      rc = preconflmark(env_, w_, w_->conflicts, i);
      if (rc != 0) return rc;
    }
    // x_i' = x_i - lam x_r.
    const double li = w_->lb[i];
    // Bounds are read afresh for each partner, so the ranges of several partners add up.
    const double ui = w_->ub[i];
    const double lr = w_->lb[r];
    const double ur = w_->ub[r];
    const double lo = lam <= 0 ? lr : ur;  // the bound of x_r that gives the new lower bound
    const double hi = lam <= 0 ? ur : lr;
    // For x_i in [0, 1], lam = 1 and x_r in [0, 3], x_i' gets 0 - 3 = -3 and 1 - 0 = 1, and a
    // binary column becomes a general integer one. An infinite bound on either side makes the new
    // bound infinite.
    const double nl =
        std::fabs(li) >= BOUNDINF || std::fabs(lo) >= BOUNDINF ? -BOUNDINF : li - lam * lo;
    const double nu =
        std::fabs(ui) >= BOUNDINF || std::fabs(hi) >= BOUNDINF ? BOUNDINF : ui - lam * hi;
    // Has to come before the new bounds are stored, as it is given both the old and the new pair.
    preactbndupd(w_, i, li, ui, nl, nu, inf_);
    w_->lb[i] = nl;
    w_->ub[i] = nu;
    for (int32_t k : entries_) touch(k);
    if (!continuous(i)) w_->coltype[i] = nl == 0.0 && nu == 1.0 ? 'B' : 'I';
    rc = prerec10a(env_, w_, i, r, 1.0, lam, 0.0);
    if (rc != 0) return rc;
    if (q != nullptr) premarkcol(q, r);
  }
  // Coefficients: the shared entries of every partner, from the partners' lines or, when they
  // are long against line i's crossing lines, from those; then the fills.
  int64_t partnerlen = 0;
  for (int32_t r : accepted_) partnerlen += len(r);
  const int colmode = col_ ? 1 : 0;
  // Takes the cheaper walk; both update the same entries. precanceladd() leaves a deleted node
  // linked, so the step to the next node still works.
  if (6 * partnerlen > 6 * d + 3 * int64_t{n}) {
    for (int32_t k : entries_) {
      const double a = dense_[static_cast<size_t>(k)];
      int64_t steps = 0;
      for (prenode *e = crosshead(k); e != nullptr; e = crossnext(e)) {
        ++steps;
        if (e->col < 0) continue;
        const int32_t r = lineof(e);
        if (candmark_[static_cast<size_t>(r)] != ACCEPTED) continue;
        int deleted = 0;
        precanceladd(w_, env_, colmode, e, lambda_[static_cast<size_t>(r)] * a, &deleted);
      }
      prework(w_, 5.0 * static_cast<double>(steps));
    }
  } else {
    for (int32_t r : accepted_) {
      const double lam = lambda_[static_cast<size_t>(r)];
      int64_t steps = 0;
      for (prenode *e = head(r); e != nullptr; e = next(e)) {
        ++steps;
        if (e->col < 0) continue;
        const int32_t k = crossof(e);
        if (mark_[static_cast<size_t>(k)] == 0) continue;
        int deleted = 0;
        precanceladd(w_, env_, colmode, e, lam * dense_[static_cast<size_t>(k)], &deleted);
      }
      prework(w_, 5.0 * static_cast<double>(steps));
    }
  }
  // Fills come last: a node inserted earlier would be met by the walks above, being in an accepted
  // partner and on a crossing line of i, and would get its value twice.
  for (int32_t r : accepted_) {
    const int32_t f = fill_[static_cast<size_t>(r)];
    if (f > 0) {
      const int32_t k = entries_[static_cast<size_t>(f - 1)];
      int inserted = 0;
      rc = precancelfill(w_, env_, colmode, r, k, &inserted,
                         lambda_[static_cast<size_t>(r)] * dense_[static_cast<size_t>(k)]);
      if (rc != 0) return rc;
    }
    ++naccepted_;
  }
  // The changed rows' sign classes are computed afresh when next asked for.
  if (col_) {
    for (int32_t k : entries_) signclass_[static_cast<size_t>(k)] = 0;
  } else {
    for (int32_t r : accepted_) signclass_[static_cast<size_t>(r)] = 0;
  }
  return 0;
}

// The wrap-up of every way out: the count of changed lines and the activities of touched rows.
void cancelrun::finish() {
  // This wrap-up also runs after errors and early stops. In row mode precanceladd() and
  // precancelfill() do not adjust activities, so they depend on the recomputation here; in column
  // mode it replaces the sums updated step by step.
  w_->ncoefmod += static_cast<int32_t>(naccepted_);
  naccepted_ = 0;
  for (int32_t row : touched_) touchmark_[static_cast<size_t>(row)] = 0;
  if (!touched_.empty()) {
    prerowact(w_, env_, static_cast<int32_t>(touched_.size()), touched_.data());
  }
  touched_.clear();
}

int cancelrun::run() {
  const parslot *par = env_->par;
  static constexpr double FOCUS[4] = {0.1, 10.0, 100.0, 1000.0};
  // A tolerance of 1e-6 becomes 1e-7 at NumericFocus 0 and 1e-5 at 1, so a higher focus spoils
  // more near-equal ratios. Values outside 0 to 3 are clamped to keep the index valid.
  ratiotol_ = par[P_FeasibilityTol].d * FOCUS[std::clamp(par[P_NumericFocus].i, 0, 3)];
  select_ = par[P_ZELV_PAR_PRECANCELSELECT].i;
  inf_ = w_->infbound;
  lastcheck_ = work_ != nullptr ? work_->work : 0.0;
  startwork_ = lastcheck_;
  try {
    allocate();
  } catch (const std::bad_alloc &) {
    // Nothing has been changed yet, so returning without finish() is enough here.
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t count = 0;
  const int32_t *list = nullptr;
  if (w_->chgq != nullptr) {
    if (col_) {
      preqcols2(w_->chgq, w_, &count, &list);
    } else {
      preqrows2(w_->chgq, w_, &count, &list);
    }
  }
  const int32_t nlines = col_ ? w_->ncols : w_->nrows;
  // Without a list from the queue, every line is visited in index order.
  if (list == nullptr) count = nlines;
  // The queue's list is copied: applying a line marks others changed, which may refill it.
  evec<int32_t> order(a_);
  int rc = 0;
  try {
    order.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
      order[static_cast<size_t>(k)] = list != nullptr ? list[k] : k;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  prework(w_, static_cast<double>(count));
  try {
    bool stop = false;
    for (int32_t k = 0; k < count && rc == 0 && !stop; ++k) {
      const int32_t i = order[static_cast<size_t>(k)];
      if (i < 0 || i >= nlines) continue;
      rc = visit(i, &stop);
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  finish();
  return rc;
}

}  // namespace

// Adds value to an existing entry. In column mode the row's activities follow at once: the old
// contribution is taken out and the new one put in, with the bounds of the entry's column. A sum
// below DROPCOEF deletes the entry, lowers both counts, sets *deleted and returns 0; otherwise the
// new magnitude is returned.
double precanceladd(prewmodel *w, ZLVenv *, int colmode, prenode *node, double value,
                    int *deleted) {
  *deleted = 0;
  const double old = node->coef;
  const double now = old + value;
  const int32_t row = node->row;
  const int32_t j = node->col;
  const bool drop = std::fabs(now) < DROPCOEF;
  if (colmode != 0) {
    const double inf = w->infbound;
    contribute(w, row, old, w->lb[j], w->ub[j], inf, -1);
    if (!drop) contribute(w, row, now, w->lb[j], w->ub[j], inf, 1);
  }
  if (drop) {
    // The node is only marked and not unlinked, because callers are walking its row or column at
    // this moment.
    node->coef = 0.0;
    node->col = -1;
    --w->rowcnt[row];
    --w->colcnt[j];
    *deleted = 1;
    return 0.0;
  }
  node->coef = now;
  return std::fabs(now);
}

// Creates the one entry the partner lacks. A value of at most PRE_TINY is left out and still
// returns 0, so *inserted tells the two cases apart. If the insertion fails, the activity
// contribution made just before is taken back.
int precancelfill(prewmodel *w, ZLVenv *env, int colmode, int32_t partner, int32_t cross,
                  int *inserted, double value) {
  *inserted = 0;
  if (std::fabs(value) <= PRE_TINY) return 0;
  const int32_t row = colmode != 0 ? cross : partner;
  const int32_t j = colmode != 0 ? partner : cross;
  if (colmode != 0) contribute(w, row, value, w->lb[j], w->ub[j], w->infbound, 1);
  const int rc = preaddnz(env, w, row, j, nullptr, value);
  if (rc != 0) {
    if (colmode != 0) contribute(w, row, value, w->lb[j], w->ub[j], w->infbound, -1);
    return rc;
  }
  *inserted = 1;
  return 0;
}

// Returns 0 without doing anything if precsrmatrix() holds or the model has no rows or columns.
// Level 0 accepts only partners that hold all of line i; levels 1 to 3 also allow one fill, under
// conditions that loosen as the level rises.
int precancelcore(prewmodel *w, ZLVenv *env, int mode, int level, stopwatch *watch, workctr *work) {
  if (precsrmatrix(w) || w->nrows == 0 || w->ncols == 0) return 0;
  // A column combination keeps no dual data: full-record models are left alone.
  if (mode != 0 && w->fullmode != 0) return 0;
  cancelrun run(w, env, mode, std::clamp(level, 0, 3), watch, work);
  return run.run();
}

int precancel(prewmodel *w, ZLVenv *env, int level, stopwatch *watch) {
  return precancelcore(w, env, 0, level, watch, w->work);
}

int precancelcol(prewmodel *w, ZLVenv *env, int level, stopwatch *watch) {
  return precancelcore(w, env, 1, level, watch, w->work);
}

}  // namespace zelvon
