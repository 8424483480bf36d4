// Smart disaggregation. An indicator row is a '<' row with one binary whose switching literal
// takes the row's whole slack (so it forces every other column to the bound where it
// contributes least) while the row is redundant with the binary at its other value: the
// aggregated big-M form sum x_k <= M y. When a column x occurs with one sign in at least K
// indicator rows whose literals form a clique (found in some other row, so at most one of them
// holds), x leaves those rows (its least contribution stays in their right-hand sides) and one
// new row ties it to the literals: x + range sum l <= ub for a positive entry, -x + range sum l
// <= -lb for a negative one.
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/core.h"
#include "presolve/core/prebuf.h"
#include "presolve/vub/prevub.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double INDEPS = 1e-6;
// Lower than RANGEMOVE, so the screening in candidates() admits each column that side() could
// later move, plus a few it will not.
constexpr double RANGECOUNT = 1e-10;
constexpr double RANGEMOVE = 1e-6;
constexpr double CLIQUESHARE = 0.51;
constexpr double CLIQUEPAD = 9.999999999999999e-6;
constexpr double SCANBASE = 1e6;
constexpr double SCANPERNZ = 1e3;
// Both markers are negative, so a test for a value of at least 0 is enough to ask whether a row
// has a usable literal.
constexpr int32_t NOLIT = -1;
constexpr int32_t AMBIGUOUS = -2;

bool binary01(const prewmodel *w, int32_t j) {
  return w->coltype[j] == 'B' && w->lb[j] == 0.0 && w->ub[j] == 1.0;
}

// Works in stages: classify() finds the literal of each indicator row, candidates() drops rows
// that cannot reach K occurrences, buckets() groups the rest by literal, and run() scans the other
// rows for cliques. For each clique side() gathers the matching indicator rows and calls
// disaggregate() for each column literal found often enough. The scratch arrays are shared between
// calls, so side() must leave count_ and mark_ at zero.
class disaggregator {
 public:
  disaggregator(ZLVenv *env, prewmodel *w, int32_t k)
      : env_(env),
        w_(w),
        k_(k),
        n_(w->ncols),
        m0_(w->nrows),
        rowlit_(env, w->nrows),
        litcount_(env, 2 * int64_t{w->ncols}, true),
        bucketbeg_(env, 2 * int64_t{w->ncols} + 1, true),
        bucketrows_(env, w->nrows),
        mark_(env, w->nrows, true),
        count_(env, 2 * int64_t{w->ncols}, true),
        counted_(env, 2 * int64_t{w->ncols}),
        collected_(env, w->nrows),
        used_(env, 2 * int64_t{w->ncols}, true) {}
  bool ok() const {
    return rowlit_.ok() && litcount_.ok() && bucketbeg_.ok() && bucketrows_.ok() && mark_.ok() &&
           count_.ok() && counted_.ok() && collected_.ok() && used_.ok();
  }
  int run();

 private:
  // Literal j stands for column j at 1 and j + n_ for column j at 0. For non-binary columns the
  // same index only records the sign of the entry.
  int32_t literal(int32_t col, double coef) const { return coef > 0 ? col : col + n_; }
  int32_t classify();
  int32_t candidates();
  void buckets();
  int side(int32_t l, bool lessside);
  int disaggregate(int32_t lit);

  ZLVenv *env_;
  prewmodel *w_;
  int32_t k_;
  int32_t n_;
  int32_t m0_;  // rows before the new ones
  // Indexed by rows below m0_ only; rows appended later have no slot here or in mark_.
  prebuf<int32_t> rowlit_;
  prebuf<int32_t> litcount_;
  prebuf<int32_t> bucketbeg_;
  prebuf<int32_t> bucketrows_;
  prebuf<int8_t> mark_;  // 1 collected, 2 changed
  prebuf<int32_t> count_;
  prebuf<int32_t> counted_;
  int32_t ncounted_ = 0;
  prebuf<int32_t> collected_;
  int32_t ncollected_ = 0;
  // Says whether a literal already has its entry in the row being built, so that several rows
  // sharing a literal add it once.
  prebuf<int8_t> used_;
};

int32_t disaggregator::classify() {
  prewmodel *w = w_;
  int32_t found = 0;
  double units = 0;
  for (int32_t r = 0; r < m0_; ++r) {
    rowlit_[r] = NOLIT;
    units += 5;
    // Both activities are measured against the right-hand side, so -rowminact is the slack and
    // rowmaxact the largest violation. If the sum is at most 0, a binary that takes the slack also
    // covers the violation. For x1 + x2 - 2y <= 0 with x1, x2 in [0,1] they are -2 and 2: y = 0
    // uses up the slack and y = 1 makes the row redundant.
    if (w->sense[r] != '<' || w->rowcnt[r] < 2 || w->rowmininf[r] != 0 || w->rowmaxinf[r] != 0 ||
        w->rowmaxact[r] + w->rowminact[r] > INDEPS) {
      continue;
    }
    units += 6.0 * w->rowcnt[r];
    int32_t lit = NOLIT;
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0 || !binary01(w, e->col)) continue;
      if (std::fabs(e->coef) + w->rowminact[r] < -INDEPS) continue;
      // Two binaries can each take the whole slack, as in x - y <= 0 with both binary. Neither can
      // be singled out, so the row gets no literal.
      if (lit != NOLIT) {
        lit = AMBIGUOUS;
        break;
      }
      lit = literal(e->col, e->coef);
    }
    rowlit_[r] = lit;
    if (lit >= 0) ++found;
  }
  prework(w, units);
  return found;
}

int32_t disaggregator::candidates() {
  prewmodel *w = w_;
  double units = 2.0 * n_;
  for (int32_t r = 0; r < m0_; ++r) {
    if (rowlit_[r] < 0) continue;
    units += 5.0 * w->rowcnt[r];
    // Taking the remainder by n_ turns either literal of a column back into the column, so the
    // indicator does not count as a column to be moved.
    const int32_t own = rowlit_[r] % n_;
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0 || e->col == own) continue;
      ++litcount_[literal(e->col, e->coef)];
    }
  }
  int32_t found = 0;
  for (int32_t r = 0; r < m0_; ++r) {
    units += 4;
    if (rowlit_[r] < 0) continue;
    units += 5.0 * w->rowcnt[r];
    bool keep = false;
    for (const prenode *e = w->rowhead[r]; e != nullptr && !keep; e = e->nextinrow) {
      if (e->col < 0 || w->ub[e->col] - w->lb[e->col] <= RANGECOUNT) continue;
      // The counts cover all indicator rows and thus bound what one clique can collect. A row in
      // which no entry reaches K can be dropped without losing a reduction.
      keep = litcount_[literal(e->col, e->coef)] >= k_;
    }
    if (keep) {
      ++found;
    } else {
      rowlit_[r] = NOLIT;
    }
  }
  prework(w, units);
  return found;
}

void disaggregator::buckets() {
  const int64_t nl = 2 * int64_t{n_};
  for (int32_t r = 0; r < m0_; ++r) {
    // Counting one place higher makes the prefix sum below turn the counts into start positions:
    // the rows of literal l lie from bucketbeg_[l] up to, but not including, bucketbeg_[l + 1].
    if (rowlit_[r] >= 0) ++bucketbeg_[rowlit_[r] + 1];
  }
  for (int64_t l = 0; l < nl; ++l) bucketbeg_[l + 1] += bucketbeg_[l];
  // count_ serves as the fill position and is zero again afterwards.
  for (int32_t r = 0; r < m0_; ++r) {
    const int32_t l = rowlit_[r];
    if (l >= 0) bucketrows_[bucketbeg_[l] + count_[l]++] = r;
  }
  for (int32_t r = 0; r < m0_; ++r) {
    if (rowlit_[r] >= 0) count_[rowlit_[r]] = 0;
  }
  prework(w_, 6.0 * n_ + 5.0 * m0_);
}

int disaggregator::disaggregate(int32_t lit) {
  prewmodel *w = w_;
  const bool positive = lit < n_;
  const int32_t x = positive ? lit : lit - n_;
  int rc = preaddrows(env_, w, 1);
  if (rc != 0) return rc;
  const int32_t nr = w->nrows - 1;
  const double l = w->lb[x];
  const double u = w->ub[x];
  const double range = u - l;
  rc = preaddnz(env_, w, nr, x, nullptr, positive ? 1.0 : -1.0);
  if (rc != 0) return rc;
  w->rhs[nr] = positive ? u : -l;
  prework(w, 5.0 * prelen(w->colcnt[x]));
  // Clears used_ just for the literals the next loop can meet, since an earlier call may have left
  // them set.
  for (const prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
    if (e->col != x || e->row >= m0_ || (e->coef > 0) != positive) continue;
    if (rowlit_[e->row] >= 0) used_[rowlit_[e->row]] = 0;
  }
  for (prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
    // The row test skips the entry just added to the new row, which is in this column too.
    if (e->col != x || e->row >= m0_ || (e->coef > 0) != positive) continue;
    const int32_t r = e->row;
    if (mark_[r] == 0 || rowlit_[r] == lit) continue;
    mark_[r] = 2;
    // The removed entry stays behind as a constant at its least contribution: 3x with lb 1 lowers
    // the right-hand side by 3, and -2x with ub 4 raises it by 8.
    w->rhs[r] -= e->coef * (e->coef > 0 ? l : u);
    e->col = -1;
    --w->rowcnt[r];
    --w->colcnt[x];
    ++w->ncoefmod;
    const int32_t ind = rowlit_[r];
    if (used_[ind] != 0) continue;
    used_[ind] = 1;
    if (ind < n_) {
      rc = preaddnz(env_, w, nr, ind, nullptr, range);
    } else {
      // The literal is 1 - y, so range (1 - y) splits into -range y and a constant that moves to
      // the right. With x in [0,5] and two such literals the row becomes x - 5 y1 - 5 y2 <= -5,
      // which gives x <= 0 when just one of y1, y2 is 1.
      rc = preaddnz(env_, w, nr, ind - n_, nullptr, -range);
      w->rhs[nr] -= range;
    }
    if (rc != 0) return rc;
  }
  prerowact(w, env_, 1, &nr);
  premarkrow(w->chgq, nr);
  premarkcol(w->chgq, x);
  return 0;
}

int disaggregator::side(int32_t src, bool lessside) {
  prewmodel *w = w_;
  const double slack = lessside ? -w->rowminact[src] : w->rowmaxact[src];
  // The share is above one half, so two coefficients over the threshold always exceed the slack
  // together: with slack 1, two entries of 0.6 add up to 1.2.
  const double thr = CLIQUESHARE * slack + CLIQUEPAD;
  prework(w, 6.0 * prelen(w->rowcnt[src]));
  // Clique literals: switching any two of these binaries away from the side's bound exceeds
  // the slack.
  int32_t nclique = 0;
  for (const prenode *e = w->rowhead[src]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0 && binary01(w, e->col) && std::fabs(e->coef) > thr) ++nclique;
  }
  if (nclique < 2) return 0;
  ncounted_ = 0;
  ncollected_ = 0;
  for (const prenode *e = w->rowhead[src]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0 || !binary01(w, e->col) || std::fabs(e->coef) <= thr) continue;
    // On the '<' side a positive entry uses slack when its binary is 1; on the other side it does
    // so at 0, hence the negated sign.
    const int32_t cl = literal(e->col, lessside ? e->coef : -e->coef);
    for (int32_t p = bucketbeg_[cl]; p < bucketbeg_[cl + 1]; ++p) {
      const int32_t r = bucketrows_[p];
      if (mark_[r] != 0 || w->rowcnt[r] < 0) continue;
      mark_[r] = 1;
      collected_[ncollected_++] = r;
      prework(w, 5.0 * prelen(w->rowcnt[r]) + 3.0);
      for (const prenode *f = w->rowhead[r]; f != nullptr; f = f->nextinrow) {
        // The range becomes the coefficient of the literals in the new row, so nearly fixed
        // columns are left where they are.
        if (f->col < 0 || w->ub[f->col] - w->lb[f->col] <= RANGEMOVE) continue;
        const int32_t lit = literal(f->col, f->coef);
        if (lit == cl) continue;
        if (count_[lit]++ == 0) counted_[ncounted_++] = lit;
      }
    }
  }
  int rc = 0;
  for (int32_t p = 0; p < ncounted_ && rc == 0; ++p) {
    prework(w, 3.0);
    const int32_t lit = counted_[p];
    if (count_[lit] >= k_) rc = disaggregate(lit);
  }
  // Runs even after an error and resets just the touched counters, which avoids clearing the whole
  // array for each clique.
  for (int32_t p = 0; p < ncounted_; ++p) count_[counted_[p]] = 0;
  for (int32_t p = 0; p < ncollected_; ++p) {
    const int32_t r = collected_[p];
    // Several columns may have left the same row, so its activity is updated and its columns are
    // marked once, after the last of them.
    if (mark_[r] == 2) {
      prerowact(w, env_, 1, &r);
      premarkrow(w->chgq, r);
      premarkrowcols(w->chgq, w, r);
    }
    mark_[r] = 0;
  }
  prework(w, 3.0 * ncollected_);
  return rc;
}

int disaggregator::run() {
  if (classify() == 0) return 0;
  if (candidates() == 0) return 0;
  buckets();
  prewmodel *w = w_;
  const double *reading = w->work != nullptr ? &w->work->work : nullptr;
  // The limit is relative to the work already done: with 2000 nonzeros the scan may add 3e6 units
  // before it stops, keeping the reductions made so far. Without a counter there is no limit.
  const double limit =
      (reading != nullptr ? *reading : 0.0) + SCANBASE + SCANPERNZ * static_cast<double>(w->nnz);
  for (int32_t l = 0; l < m0_; ++l) {
    if (reading != nullptr && *reading > limit) break;
    prework(w, 14.0);
    // Stopping at m0_ keeps new rows from serving as clique sources, and rows that still hold an
    // indicator literal are passed over as well.
    if (w->rowcnt[l] < 2 || w->rowmaxinf[l] + w->rowmininf[l] != 0 || rowlit_[l] >= 0) continue;
    int rc = 0;
    if (w->sense[l] == '=') {
      rc = side(l, false);
      if (rc == 0 && w->rowcnt[l] >= 2) rc = side(l, true);
    } else {
      rc = side(l, true);
    }
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int presmartdisagg(ZLVenv *env, prewmodel *w, stopwatch *) {
  const int32_t k = env->par[P_ZELV_PAR_PRESMARTDISAGG].i;
  // A K below 2 turns the reduction off. The null test matters because binary01() reads coltype
  // without checking it.
  if (k < 2 || w->coltype == nullptr || w->ncols == 0 || w->nrows == 0) return 0;
  disaggregator d(env, w, k);
  if (!d.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  return d.run();
}

}  // namespace zelvon
