// Sparsification of the working model. A pivot row r (an equality with at least 10 entries)
// finds, through its columns, the rows i whose entries a single multiple m of r cancels; when
// enough cancel, row i becomes row i + m row r. In full-record models each combination pushes a
// kind-22 record, from which postsolve carries the duals back.
#include "presolve/sparsify/presparsify.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/lp/prelistcsr.h"
#include "presolve/lp/prelpcore.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Thins the matrix by adding multiples of equality rows to rows that share many of their columns.
// presparsify reads the setting and, in automatic mode, lets worthwhile screen the model and
// presparsifytrial rehearse the combinations on a copy. sparsifyrun then works on the linked lists
// in a fixed order: addslacks turns long '<' rows into equalities, pass votes a multiplier per row
// through book and hands good rows to combine, and dropslacks folds unused slacks back. A
// limitgate can end either loop early.
template <class T>
using evec = std::vector<T, envallocator<T>>;

constexpr int32_t MINPIVOT = 10;  // entries of a pivot row (and of a row that gets a slack)
constexpr double MAXMULT = 10000.0;
// An absolute distance between ratios, not a relative one: 1000 and 1000.0000001 already count as
// different multipliers.
constexpr double SAMEMULT = 1e-10;
constexpr double DROPCOEF = 1e-10;
constexpr double MINPIVOTCOEF = 1e-13;
constexpr double CHECKUNITS = 1e7;
constexpr double BUDGETSHARE = 0.2;
// Room for the trial's records, dropped ones included: 1000 starting entries allow 1301 records.
constexpr double TRIALROOM = 1.3;

// Entries a combination must remove from its target row.
int32_t threshold(int32_t n) { return n / 2 >= 11 ? n / 2 : 10; }

// The multiplier of a row seen through another entry m of the pivot: the rules shared by the
// pass (with the tolerance) and the trial (tol 0, no zeroing).
void book(double m, double tol, bool zeroing, double *mult, int32_t *count) {
  // A count of 0 means that no multiplier is held yet. Between differing ratios the smaller
  // magnitude wins and counting restarts: 2, 2, 0.5, 0.5, 2 ends with 0.5 and count 2, since the
  // last 2 changes nothing.
  if (*count == 0) {
    // A ratio out of range is held as multiplier 0 with count 1, too low a count to pass the
    // cancellation test of a pivot with 10 or more entries.
    const double a = std::fabs(m);
    *mult = (a > tol && a < MAXMULT) ? m : 0.0;
    *count = 1;
  } else if (zeroing && std::fabs(m) <= tol) {
    *mult = 0.0;
    *count = 0;
  } else if (std::fabs(m - *mult) < SAMEMULT) {
    ++*count;
  } else if (std::fabs(*mult) > std::fabs(m)) {
    *mult = m;
    *count = 1;
  }
}

// Live entries of the matrix in either form.
int64_t livecount(const prewmodel *w) {
  int64_t n = 0;
  for (int32_t i = 0; i < w->nrows; ++i) n += prelen(w->rowcnt[i]);
  return n;
}

// Calls f(column, value) for each live entry of row i, in either form.
template <class F>
void eachrow(const prewmodel *w, int32_t i, F f) {
  if (precsrmatrix(w)) {
    for (int64_t p = w->crowbeg[i]; p < w->crowbeg[i] + w->crowlen[i]; ++p) {
      // Deleted entries keep their place with a negative column index, so both branches have to
      // skip them.
      if (w->crowind[p] >= 0) f(w->crowind[p], w->crowval[p]);
    }
    return;
  }
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) f(e->col, e->coef);
  }
}

// The limit test of a loop: 1 to stop the loop, 2 when the step limit ran out, or an error.
class limitgate {
 public:
  limitgate(ZLVenv *env, prewmodel *w, stopwatch *watch)
      : env_(env), w_(w), watch_(watch), last_(reading()), start_(reading()) {}
  // Without a work counter nothing stops the loop. The stopwatch is asked on every call, the
  // progress and limit calls only once enough work has passed since the last check.
  int test(bool budget) {
    if (w_->work == nullptr) return 0;
    if (watch_ != nullptr && swlimitreached(watch_, &w_->work->work)) return 1;
    const double now = reading();
    if (now - last_ <= CHECKUNITS * w_->work->rate) return 0;
    last_ = now;
    int rc = preprogress(env_, w_);
    if (rc == 0) rc = prechecklimits(env_, w_, nullptr);
    if (rc != 0) return rc;
    // A zero from prechecklimits does not mean that work may go on; a negative prelimit carries
    // that news.
    if (w_->prelimit < 0) return 2;
    if (budget && now - start_ > BUDGETSHARE * w_->workbudget) return 1;
    return 0;
  }
  // Stop codes and errors share one int, so an error has to lie above 2 to be told apart.
  static bool iserror(int code) { return code > 2; }

 private:
  // The constructor calls this to set last_ and start_, so w_ must stay declared ahead of both.
  double reading() const { return w_->work != nullptr ? w_->work->work : 0.0; }
  ZLVenv *env_;
  prewmodel *w_;
  stopwatch *watch_;
  double last_;
  // Fixed at construction, so the budget share of the pass also covers the work of adding slacks;
  // last_ moves with each full check.
  double start_;
};

// The automatic decision: true when the pass is worth running; *rc receives an error.
bool worthwhile(prewmodel *w, ZLVenv *env, stopwatch *watch, int32_t a, int32_t b, int *rc) {
  *rc = 0;
  // The cheap tests come first and the trial, which copies the matrix, comes last. A model in full
  // mode is refused here, so only a setting other than -1 can run the pass on it.
  if (w->nrows < 10 || w->ncols < 10 || w->fullmode != 0) return false;
  int64_t nnz = 0;
  int64_t rows = 0;
  int64_t cols = 0;
  bool allbinary = true;
  try {
    evec<int32_t> counts{envallocator<int32_t>(env)};
    for (int32_t j = 0; j < w->ncols; ++j) {
      const int32_t c = w->colcnt[j];
      if (c <= 0) continue;
      ++cols;
      nnz += c;
      counts.push_back(c);
      if (w->coltype == nullptr || w->coltype[j] != 'B') allbinary = false;
    }
    std::sort(counts.begin(), counts.end());
    // Counts the different column lengths: 3, 3, 5, 9 gives 3. The sort is needed because unique
    // merges only neighbours.
    const auto distinct = std::unique(counts.begin(), counts.end()) - counts.begin();
    prework(w, 3.0 * static_cast<double>(w->ncols) + static_cast<double>(counts.size()));
    if (distinct < 10) return false;
  } catch (const std::bad_alloc &) {
    *rc = ZLV_ERROR_OUT_OF_MEMORY;
    return false;
  }
  if (int64_t{a} + b == 0 && !allbinary) return false;
  for (int32_t i = 0; i < w->nrows; ++i) rows += w->rowcnt[i] > 0 ? 1 : 0;
  prework(w, static_cast<double>(w->nrows));
  const double n = static_cast<double>(nnz);
  // Asks for an average of 40 entries per row and per column: 1000 rows and 800 columns need 40000
  // entries.
  if (n < 40.0 * rows || n < 40.0 * cols || rows > 10 * cols) return false;
  // The row cap grows tenfold with b: 1e6 at 0, 1e7 at 1, 1e8 at 2, and no cap from 3 on.
  if (b <= 2 && static_cast<double>(rows) > std::pow(10.0, b) * 1e6) return false;
  if (1.5 * n > 2e9) return false;
  int64_t estimate = 0;
  const int trial = presparsifytrial(w, env, watch, nnz, &estimate);
  if (trial == 1) return false;
  if (trial != 0) {
    *rc = trial;
    return false;
  }
  const double e = static_cast<double>(estimate);
  // The trial must have removed half of the entries, or 80 percent when b is 0. A trial ended by
  // the step limit leaves the estimate at 0 and so fails here as well.
  if (e < 0.5 * n || (b == 0 && e < 0.8 * n)) return false;
  return true;
}

// Serves one run() call. mult_ and count_ are indexed by row, and slacks_ carries the new column
// numbers from addslacks to dropslacks.
class sparsifyrun {
 public:
  sparsifyrun(prewmodel *w, ZLVenv *env, stopwatch *watch)
      : w_(w),
        env_(env),
        gate_(env, w, watch),
        mult_(envallocator<double>(env)),
        count_(envallocator<int32_t>(env)),
        rowptr_(envallocator<prenode *>(env)),
        seen_(envallocator<int32_t>(env)),
        slacks_(envallocator<int32_t>(env)) {}
  int run(int setting);

 private:
  int addslacks();
  // The pass over the pivot rows: 0 done, 2 the step limit ran out, or an error.
  int pass();
  // Leaves row r unchanged, which lets pass go on using r's entries and the counts of the other
  // rows after a call.
  int combine(int32_t r, int32_t i, int32_t nr);
  void dropslacks();

  prewmodel *w_;
  ZLVenv *env_;
  limitgate gate_;
  evec<double> mult_;
  evec<int32_t> count_;
  evec<prenode *> rowptr_;  // the pivot row's entries by column, null between uses
  evec<int32_t> seen_;
  evec<int32_t> slacks_;
};

// Rewrites x1 + ... + x10 <= 5 as x1 + ... + x10 + s = 5, so that the row can serve as a pivot.
// Both loops must apply the same test, or the number of columns added no longer fits the rows that
// receive them.
int sparsifyrun::addslacks() {
  int32_t k = 0;
  for (int32_t i = 0; i < w_->nrows; ++i) {
    if (w_->rowcnt[i] >= MINPIVOT && w_->sense[i] == '<') ++k;
  }
  prework(w_, static_cast<double>(w_->nrows));
  if (k == 0) return 0;
  const int32_t first = w_->ncols;
  int rc = preaddcols(env_, w_, k);
  if (rc != 0) return rc;
  int32_t s = first;
  for (int32_t i = 0; i < w_->nrows && rc == 0; ++i) {
    if (w_->rowcnt[i] < MINPIVOT || w_->sense[i] != '<') continue;
    rc = preaddnz(env_, w_, i, s, nullptr, 1.0);
    if (rc != 0) break;
    // Changed after the entry is in, so a failed insertion does not leave an equality without its
    // slack.
    w_->sense[i] = '=';
    // Paired with the decrement in dropslacks; the two must stay in step.
    ++w_->rowmaxinf[i];
    slacks_.push_back(s);
    ++s;
  }
  prework(w_, 4.0 * k);
  return rc;
}

// Adds m times row r to row i in two sweeps: shared columns are merged in place, then the columns
// left in rowptr_ become fill. With m = -3, a pivot entry 2 turns 6 into 0, or adds -6 where row i
// has nothing. Row r must be an equality for the feasible set to stay the same.
int sparsifyrun::combine(int32_t r, int32_t i, int32_t nr) {
  const double m = mult_[static_cast<size_t>(i)];
  if (w_->fullmode != 0) {
    // Pushed before row i is touched, so a failure here leaves the row as it was.
    if (prerec22a(env_, w_, r, i, m) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const int32_t ni = prelen(w_->rowcnt[i]);
  for (prenode *e = w_->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) rowptr_[static_cast<size_t>(e->col)] = e;
  }
  for (prenode *e = w_->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    const int32_t j = e->col;
    prenode *p = rowptr_[static_cast<size_t>(j)];
    if (p == nullptr) continue;
    rowptr_[static_cast<size_t>(j)] = nullptr;  // has its partner
    e->coef += m * p->coef;
    // The counts drop at once, but the node stays linked in both lists with column -1. pass may be
    // standing on this very node and still needs its nextincol.
    if (std::fabs(e->coef) < DROPCOEF) {
      e->coef = 0.0;
      e->col = -1;
      --w_->rowcnt[i];
      --w_->colcnt[j];
    }
  }
  int rc = 0;
  for (const prenode *e = w_->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    const int32_t j = e->col;
    if (rowptr_[static_cast<size_t>(j)] == nullptr) continue;
    rowptr_[static_cast<size_t>(j)] = nullptr;
    // After an error the sweep adds nothing more but runs on, so that rowptr_ is all null again.
    if (rc == 0) rc = preaddnz(env_, w_, i, j, nullptr, m * e->coef);
  }
  if (rc != 0) return rc;
  // The right side takes the same multiple as the coefficients: with m = -3, 4 in row r turns 10
  // into -2. The activities of row i are refreshed once both have changed.
  w_->rhs[i] += m * w_->rhs[r];
  prerowact(w_, env_, 1, &i);
  prework(w_, 5.0 * (nr + ni));
  return 0;
}

// Walks the columns of each pivot twice: first to vote a multiplier for every row met there, then
// to combine the rows where enough entries cancel.
int sparsifyrun::pass() {
  const size_t rows = static_cast<size_t>(w_->nrows);
  mult_.assign(rows, 0.0);
  count_.assign(rows, 0);
  // Sized after run() has added the slacks, because pivot rows hold entries in those new columns.
  rowptr_.assign(static_cast<size_t>(w_->ncols), nullptr);
  for (int32_t r = 0; r < w_->nrows; ++r) {
    const int32_t nr = w_->rowcnt[r];
    if (nr < MINPIVOT || w_->sense[r] != '=') continue;
    const int g = gate_.test(true);
    if (limitgate::iserror(g)) return g;
    // Leads to a return of 0, so run() still drops slacks and logs the gain; code 2 skips both.
    if (g == 1) break;
    if (g == 2) return 2;
    double amin = PRE_NOVALUE;
    for (const prenode *e = w_->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) amin = std::min(amin, std::fabs(e->coef));
    }
    prework(w_, static_cast<double>(nr));
    if (amin < MINPIVOTCOEF) continue;
    // Keeps fill from falling under the drop limit: a multiplier above 1e-10 / amin gives products
    // above 1e-10. For amin = 1e-5 the tolerance is 1e-5; for amin = 0.01 the quotient is 1e-8 and
    // the floor of 1e-6 applies.
    const double tol = std::max(1e-10 / amin, 1e-6);
    seen_.clear();
    int64_t scanned = 0;
    for (const prenode *e = w_->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      for (const prenode *f = w_->colhead[e->col]; f != nullptr; f = f->nextincol) {
        if (f->col < 0 || f->row == r) continue;
        ++scanned;
        const size_t i = static_cast<size_t>(f->row);
        // book may set a count back to 0, so a row can enter seen_ twice; the list serves only for
        // clearing, where that does not matter.
        if (count_[i] == 0) seen_.push_back(f->row);
        book(-f->coef / e->coef, tol, true, &mult_[i], &count_[i]);
      }
    }
    prework(w_, 10.0 * static_cast<double>(scanned));
    const int32_t t = threshold(nr);
    for (const prenode *e = w_->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      for (const prenode *f = w_->colhead[e->col]; f != nullptr; f = f->nextincol) {
        if (f->col < 0 || f->row == r) continue;
        const int32_t i = f->row;
        // A combination removes count entries and fills at most nr - count, so the row grows by at
        // most nr - 2 * count. For nr = 40 the threshold is 20 and 30 matches are needed; for nr =
        // 10 it is 10 and all ten must match.
        const bool cancels = nr - 2 * count_[static_cast<size_t>(i)] <= -t;
        // Cleared at first sight, so that row i is not combined again when another column of r
        // leads back to it.
        count_[static_cast<size_t>(i)] = 0;
        if (!cancels) continue;
        const int rc = combine(r, i, nr);
        if (rc != 0) return rc;
      }
    }
    // book reads 0 as a row not met yet, so no count may carry over to the next pivot.
    for (int32_t i : seen_) count_[static_cast<size_t>(i)] = 0;
  }
  return 0;
}

// Folds a slack back when it still stands in one row alone. A slack that combinations spread to
// other rows stays as a column, and its row stays an equality.
void sparsifyrun::dropslacks() {
  for (int32_t s : slacks_) {
    if (w_->colcnt[s] != 1) continue;
    prenode *only = nullptr;
    for (prenode *e = w_->colhead[s]; e != nullptr; e = e->nextincol) {
      if (e->col >= 0) only = e;
    }
    // Combinations can change or cancel a slack's first entry, so the survivor need not be the one
    // addslacks made; it is folded only with a coefficient of exactly 1.
    if (only == nullptr || only->coef != 1.0 || w_->sense[only->row] != '=') continue;
    const int32_t i = only->row;
    only->col = -1;
    only->coef = 0.0;
    --w_->rowcnt[i];
    w_->sense[i] = '<';
    --w_->rowmaxinf[i];
    // Every node of the column leaves its list for the released list; rows unlink theirs at
    // their next purge.
    prenode *e = w_->colhead[s];
    while (e != nullptr) {
      prenode *nx = e->nextincol;
      e->col = -1;
      e->nextincol = w_->pending;
      w_->pending = e;
      ++w_->npending;
      // combine leaves nnz alone when it marks a node, so dead nodes are taken off here along with
      // the live one.
      --w_->nnz;
      e = nx;
    }
    w_->colhead[s] = nullptr;
    w_->colcnt[s] = PRE_COLEMPTY;
    ++w_->ndelcols;
  }
  prework(w_, 4.0 * static_cast<double>(slacks_.size()));
}

int sparsifyrun::run(int setting) {
  const bool onarrays = precsrmatrix(w_);
  if (onarrays) {
    const int rc = precsrtolist(w_, env_);
    if (rc != 0) return rc;
  }
  bool allbinary = w_->coltype != nullptr;
  for (int32_t j = 0; j < w_->ncols && allbinary; ++j) {
    if (w_->colcnt[j] >= 0 && w_->coltype[j] != 'B') allbinary = false;
  }
  bool slacks = !(setting < 1 && allbinary && livecount(w_) >= 10000000);
  // The basis of an LP needs every column it had: no slacks there.
  if (onarrays && w_->dualmode == 0) slacks = false;
  // Taken before slacks go in, so those that remain count against the logged gain.
  const int64_t before = livecount(w_);
  prework(w_, static_cast<double>(w_->nrows + w_->ncols));
  int rc = 0;
  try {
    if (slacks) rc = addslacks();
    if (rc == 0) rc = pass();
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Code 2 is not a failure: the combinations made so far are complete and stay in the model, as
  // do the slacks.
  if (rc != 0 && rc != 2) return rc;
  if (rc == 0) {
    dropslacks();
    const int64_t after = livecount(w_);
    if (after < before) {
      logmsg(env_, "Sparsify removed %d nonzeros (%.0f%%)\n", static_cast<int>(before - after),
             100.0 * static_cast<double>(before - after) / static_cast<double>(before));
    }
  }
  if (!onarrays) return 0;
  // Also reached after the step limit; the conversion's result replaces code 2, so the caller does
  // not see it.
  rc = prelisttocsr(env_, w_);
  w_->listmode = 0;
  prerowactc(w_, env_, 0, nullptr);
  return rc;
}

}  // namespace

// Rehearses the two walks of pass on a copy and leaves the matrix of w alone. Rows of any sense
// with 10 or more entries act as pivots. Returns 0 with the net number of entries removed in
// *estimate, 1 when the fill outgrows its room, or an error.
int presparsifytrial(prewmodel *w, ZLVenv *env, stopwatch *watch, int64_t nnz, int64_t *estimate) {
  *estimate = 0;
  struct trec {
    double v;
    int32_t row;
    int32_t col;  // -1 once dropped
    int64_t nextrow;
    int64_t nextcol;
  };
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  const int64_t room = static_cast<int64_t>(TRIALROOM * static_cast<double>(nnz)) + 1;
  try {
    evec<trec> rec{envallocator<trec>(env)};
    evec<int64_t> rowhead(static_cast<size_t>(m), -1, envallocator<int64_t>(env));
    evec<int64_t> colhead(static_cast<size_t>(n), -1, envallocator<int64_t>(env));
    evec<int32_t> rowlen(static_cast<size_t>(m), 0, envallocator<int32_t>(env));
    evec<char> issense(static_cast<size_t>(m), 0, envallocator<char>(env));
    rec.reserve(static_cast<size_t>(room));
    // Grouped by row; each row's and column's chain in entry order.
    evec<int64_t> coltail(static_cast<size_t>(n), -1, envallocator<int64_t>(env));
    for (int32_t i = 0; i < m; ++i) {
      if (w->rowcnt[i] <= 0) continue;
      issense[static_cast<size_t>(i)] = w->sense[i];
      int64_t prev = -1;
      eachrow(w, i, [&](int32_t j, double v) {
        const int64_t at = static_cast<int64_t>(rec.size());
        rec.push_back(trec{v, i, j, -1, -1});
        if (prev < 0) {
          rowhead[static_cast<size_t>(i)] = at;
        } else {
          rec[static_cast<size_t>(prev)].nextrow = at;
        }
        prev = at;
        int64_t &tail = coltail[static_cast<size_t>(j)];
        if (tail < 0) {
          colhead[static_cast<size_t>(j)] = at;
        } else {
          rec[static_cast<size_t>(tail)].nextcol = at;
        }
        tail = at;
        ++rowlen[static_cast<size_t>(i)];
      });
    }
    prework(w, 4.0 * static_cast<double>(rec.size()) + 2.0 * (m + n));
    evec<double> mult(static_cast<size_t>(m), 0.0, envallocator<double>(env));
    evec<int32_t> count(static_cast<size_t>(m), 0, envallocator<int32_t>(env));
    evec<int64_t> partner(static_cast<size_t>(n), -1, envallocator<int64_t>(env));
    evec<int32_t> seen{envallocator<int32_t>(env)};
    limitgate gate(env, w, watch);
    int64_t live = static_cast<int64_t>(rec.size());
    for (int32_t r = 0; r < m; ++r) {
      const int32_t nr = rowlen[static_cast<size_t>(r)];
      if (nr <= 9) continue;
      const int g = gate.test(false);
      if (limitgate::iserror(g)) return g;
      if (g == 1) break;
      if (g == 2) return 0;
      seen.clear();
      int64_t scanned = 0;
      for (int64_t p = rowhead[static_cast<size_t>(r)]; p >= 0;
           p = rec[static_cast<size_t>(p)].nextrow) {
        const trec &e = rec[static_cast<size_t>(p)];
        if (e.col < 0) continue;
        for (int64_t q = colhead[static_cast<size_t>(e.col)]; q >= 0;
             q = rec[static_cast<size_t>(q)].nextcol) {
          const trec &f = rec[static_cast<size_t>(q)];
          if (f.col < 0 || f.row == r) continue;
          ++scanned;
          const size_t i = static_cast<size_t>(f.row);
          if (count[i] == 0) seen.push_back(f.row);
          book(-f.v / e.v, 0.0, false, &mult[i], &count[i]);
        }
      }
      prework(w, 10.0 * static_cast<double>(scanned));
      const int32_t t = threshold(nr);
      // An inequality pivot would carry a slack, which becomes one more fill entry. With nr = 20
      // an equality needs 15 matches, an inequality 16.
      const int32_t slack = issense[static_cast<size_t>(r)] == '=' ? 0 : 1;
      for (int64_t p = rowhead[static_cast<size_t>(r)]; p >= 0;
           p = rec[static_cast<size_t>(p)].nextrow) {
        if (rec[static_cast<size_t>(p)].col < 0) continue;
        const int32_t pc = rec[static_cast<size_t>(p)].col;
        for (int64_t q = colhead[static_cast<size_t>(pc)]; q >= 0;
             q = rec[static_cast<size_t>(q)].nextcol) {
          if (rec[static_cast<size_t>(q)].col < 0 || rec[static_cast<size_t>(q)].row == r) continue;
          const int32_t i = rec[static_cast<size_t>(q)].row;
          const bool cancels = slack + nr - 2 * count[static_cast<size_t>(i)] <= -t;
          count[static_cast<size_t>(i)] = 0;
          if (!cancels) continue;
          const double mi = mult[static_cast<size_t>(i)];
          for (int64_t x = rowhead[static_cast<size_t>(r)]; x >= 0;
               x = rec[static_cast<size_t>(x)].nextrow) {
            if (rec[static_cast<size_t>(x)].col >= 0)
              partner[static_cast<size_t>(rec[static_cast<size_t>(x)].col)] = x;
          }
          int32_t ni = 0;
          for (int64_t x = rowhead[static_cast<size_t>(i)]; x >= 0;
               x = rec[static_cast<size_t>(x)].nextrow) {
            trec &y = rec[static_cast<size_t>(x)];
            if (y.col < 0) continue;
            ++ni;
            const int64_t pr = partner[static_cast<size_t>(y.col)];
            if (pr < 0) continue;
            // Columns still set after this sweep are the fill, and the next sweep resets them; the
            // array must be all -1 before another combination.
            partner[static_cast<size_t>(y.col)] = -1;
            y.v += mi * rec[static_cast<size_t>(pr)].v;
            if (std::fabs(y.v) <= DROPCOEF) {
              y.col = -1;
              --rowlen[static_cast<size_t>(i)];
              --live;
            }
          }
          for (int64_t x = rowhead[static_cast<size_t>(r)]; x >= 0;
               x = rec[static_cast<size_t>(x)].nextrow) {
            const int32_t j = rec[static_cast<size_t>(x)].col;
            if (j < 0 || partner[static_cast<size_t>(j)] < 0) continue;
            partner[static_cast<size_t>(j)] = -1;
            // Dropped records keep their slots, so the size counts all fill so far, not just live
            // entries.
            if (static_cast<int64_t>(rec.size()) >= room) return 1;
            const double v = mi * rec[static_cast<size_t>(x)].v;
            const int64_t at = static_cast<int64_t>(rec.size());
            rec.push_back(
                trec{v, i, j, rowhead[static_cast<size_t>(i)], colhead[static_cast<size_t>(j)]});
            // New records go to the front of both chains, behind the walks in progress, which
            // therefore do not meet them.
            rowhead[static_cast<size_t>(i)] = at;
            colhead[static_cast<size_t>(j)] = at;
            ++rowlen[static_cast<size_t>(i)];
            ++live;
          }
          prework(w, 5.0 * (nr + ni));
        }
      }
      for (int32_t i : seen) count[static_cast<size_t>(i)] = 0;
    }
    *estimate = nnz - live;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Setting 0 turns the step off, -1 leaves the choice to worthwhile, and any other value skips that
// screening.
int presparsify(prewmodel *w, ZLVenv *env, stopwatch *watch, int32_t a, int32_t b) {
  const int setting = env->par[P_PreSparsify].i;
  if (setting == 0) return 0;
  if (setting == -1) {
    int rc = 0;
    if (!worthwhile(w, env, watch, a, b, &rc)) return rc;
  }
  // The trial may have used up the time, so limits are checked again before the model is changed.
  // A limit already reached is no error and returns 0.
  if (watch != nullptr && w->work != nullptr && swlimitreached(watch, &w->work->work)) return 0;
  const int rc = prechecklimits(env, w, nullptr);
  if (rc != 0) return rc;
  if (w->prelimit < 0) return 0;
  sparsifyrun run(w, env, watch);
  return run.run(setting);
}

}  // namespace zelvon
