// Modular equality presolve. Every equality row whose non-fixed columns are all integer with
// integral coefficients becomes a residue row: the nonzero residues of its coefficients modulo
// k and the residue of its right-hand side less the fixed columns. Rows are then eliminated
// against each other, fewest entries first, with the multiplier that clears the pivot column
// (k is prime, so every nonzero residue has an inverse). Each resulting row holds for every
// integer solution, and the short ones are turned into fixings and substitutions.
#include "mip/separators/sepmkpresolve.h"

#include <cmath>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prefix.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/intarith/premodsubst.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Indexed by pivot residue. Adding the pivot row times (row residue * entry) cancels the pivot
// column: for k = 5, pivot residue 2 and row residue 3, the factor is 3 * MOD5[2] = 6, or 1 mod 5,
// and 3 + 1 * 2 = 5 is 0.
constexpr int32_t MOD3[3] = {0, 2, 1};
constexpr int32_t MOD5[5] = {0, 4, 2, 3, 1};
constexpr int32_t MOD7[7] = {0, 6, 3, 2, 5, 4, 1};
constexpr int32_t MOD11[11] = {0, 10, 5, 7, 8, 2, 9, 3, 4, 6, 1};
constexpr int32_t MOD13[13] = {0, 12, 6, 4, 3, 5, 2, 11, 8, 10, 9, 7, 1};

template <class T>
using dvec = std::vector<T, envallocator<T>>;

// One congruence sum val[p] * x[col[p]] = rhs (mod k). Columns are distinct and in no particular
// order, so lookups scan or go through the marks.
struct mkrow {
  dvec<int32_t> col;
  dvec<int32_t> val;  // residues 1 .. k-1
  int32_t rhs = 0;
  explicit mkrow(ZLVenv *env) : col(envallocator<int32_t>(env)), val(envallocator<int32_t>(env)) {}
};

class mksystem {
 public:
  mksystem(ZLVenv *env, prewmodel *w, int32_t k, workctr *work)
      : env_(env),
        w_(w),
        k_(k),
        work_(work),
        rows_(envallocator<mkrow>(env)),
        colcnt_(envallocator<int32_t>(env)),
        colrows_(envallocator<dvec<int32_t>>(env)),
        mark_(envallocator<int32_t>(env)),
        heap_(std::less<std::pair<int32_t, int32_t>>(),
              envallocator<std::pair<int32_t, int32_t>>(env)),
        key_(envallocator<int32_t>(env)),
        done_(envallocator<uint8_t>(env)),
        scratch_(envallocator<prenode *>(env)) {}

  int run(int small);

 private:
  ZLVenv *env_;
  prewmodel *w_;
  int32_t k_;
  workctr *work_;
  // Raw units of this call, compared with limit_; the caller's counter gets the same units scaled
  // by its rate, so the rate does not move the stopping point.
  double spent_ = 0;
  double limit_ = 0;
  bool lastdropped_ = false;  // the row appended last was dropped as a repeat
  dvec<mkrow> rows_;
  // Exact number of residue rows holding the column, unlike colrows_; it is separate from the
  // model's own w_->colcnt.
  dvec<int32_t> colcnt_;
  dvec<dvec<int32_t>> colrows_;  // rows holding the column (stale entries possible)
  // Residue per column, all zero between uses: same and rowadd both clear what they set, and 0 is
  // read as "not in the row".
  dvec<int32_t> mark_;
  std::set<std::pair<int32_t, int32_t>, std::less<std::pair<int32_t, int32_t>>,
           envallocator<std::pair<int32_t, int32_t>>>
      heap_;            // (count, row)
  dvec<int32_t> key_;   // the row's count in the heap, -1 when out
  dvec<uint8_t> done_;  // columns rewritten by their residue class in this call
  dvec<prenode *> scratch_;

  void charge(double units) {
    spent_ += units;
    if (work_ != nullptr) work_->work += units * work_->rate;
  }
  // The % operator keeps the sign of the dividend, so k is added before the second reduction: -7
  // with k = 5 gives -2, then 3.
  int32_t residue(int64_t v) const { return static_cast<int32_t>(((v % k_) + k_) % k_); }
  bool keep(int32_t j) const { return w_->colflags[j] != 0; }
  bool same(int32_t a, int32_t b);
  void append(int32_t rhs, const dvec<int32_t> &cols, const dvec<int32_t> &vals);
  void rowadd(int32_t t, int32_t s, int32_t lambda);
  void heapset(int32_t t);
  int32_t position(int32_t t, int32_t j) const {
    const mkrow &r = rows_[t];
    for (size_t p = 0; p < r.col.size(); ++p) {
      if (r.col[p] == j) return static_cast<int32_t>(p);
    }
    return -1;
  }
  int build();
  int eliminate(int small);
  int consequences();
  int pair(int32_t t);
};

// Compares the coefficients as sets, whatever their order. With equal sizes and distinct columns
// it is enough that each entry of a finds its residue marked; a column missing from b reads 0,
// which no stored residue equals.
bool mksystem::same(int32_t a, int32_t b) {
  const mkrow &A = rows_[a];
  const mkrow &B = rows_[b];
  charge(23.0 * static_cast<double>(A.col.size() + B.col.size()));
  if (A.col.size() != B.col.size()) return false;
  for (size_t p = 0; p < B.col.size(); ++p) mark_[B.col[p]] = B.val[p];
  bool eq = true;
  for (size_t p = 0; p < A.col.size() && eq; ++p) eq = mark_[A.col[p]] == A.val[p];
  charge(24.0 * static_cast<double>(A.col.size()));
  for (int32_t j : B.col) mark_[j] = 0;
  return eq;
}

void mksystem::append(int32_t rhs, const dvec<int32_t> &cols, const dvec<int32_t> &vals) {
  const int32_t t = static_cast<int32_t>(rows_.size());
  rows_.emplace_back(env_);
  mkrow &r = rows_.back();
  r.col = cols;
  r.val = vals;
  r.rhs = rhs;
  charge(12.0 * static_cast<double>(cols.size()));
  // A row equal to the one appended just before it (whatever the residues of their right-hand
  // sides) is dropped; a row dropped so is no predecessor the next row is compared with.
  if (t > 0 && !lastdropped_ && same(t, t - 1)) {
    charge(23.0 * static_cast<double>(cols.size()));
    rows_.pop_back();
    lastdropped_ = true;
    return;
  }
  lastdropped_ = false;
  // The column lists are filled only once the row is known to stay, so a dropped row leaves
  // nothing to undo in them.
  for (int32_t j : cols) {
    ++colcnt_[j];
    colrows_[j].push_back(t);
  }
}

// Replaces row t by t + lambda * s modulo k in time linear in both rows. t and s must differ, and
// lambda must be nonzero modulo k. The heap is not touched, so the caller must run heapset on t if
// it is still queued.
void mksystem::rowadd(int32_t t, int32_t s, int32_t lambda) {
  mkrow &T = rows_[t];
  const mkrow &S = rows_[s];
  for (size_t p = 0; p < S.col.size(); ++p) mark_[S.col[p]] = (S.val[p] * lambda) % k_;
  charge(23.0 * static_cast<double>(S.col.size()));
  size_t keepn = 0;
  for (size_t p = 0; p < T.col.size(); ++p) {
    const int32_t j = T.col[p];
    const int32_t v = (mark_[j] + T.val[p]) % k_;
    mark_[j] = 0;
    if (v == 0) {
      // Only the count drops here; t stays in colrows_[j] as a stale entry, which eliminate skips
      // when position returns -1.
      --colcnt_[j];
      continue;
    }
    T.col[keepn] = j;
    T.val[keepn] = v;
    ++keepn;
  }
  charge(23.0 * static_cast<double>(T.col.size()));
  T.col.resize(keepn);
  T.val.resize(keepn);
  // Marks still set belong to columns that t lacked: they become new entries of t. A column that
  // left t earlier and returns is listed twice in colrows_, which is harmless as the second visit
  // finds it cleared.
  for (int32_t j : S.col) {
    if (mark_[j] == 0) continue;
    T.col.push_back(j);
    T.val.push_back(mark_[j]);
    mark_[j] = 0;
    ++colcnt_[j];
    colrows_[j].push_back(t);
  }
  charge(26.0 * static_cast<double>(S.col.size()));
  T.rhs = (S.rhs * lambda + T.rhs) % k_;
}

// Erases with the stored key because the row's length has already changed, then reinserts under
// the new one. Empty rows stay out.
void mksystem::heapset(int32_t t) {
  const int32_t count = static_cast<int32_t>(rows_[t].col.size());
  if (key_[t] >= 0) heap_.erase({key_[t], t});
  key_[t] = -1;
  if (count >= 1) {
    heap_.insert({count, t});
    key_[t] = count;
  }
}

int mksystem::build() {
  prewmodel *w = w_;
  const int32_t n = w->ncols;
  colcnt_.assign(static_cast<size_t>(n), 0);
  colrows_.reserve(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) colrows_.emplace_back(envallocator<int32_t>(env_));
  mark_.assign(static_cast<size_t>(n), 0);
  done_.assign(static_cast<size_t>(n), 0);
  dvec<int32_t> cols{envallocator<int32_t>(env_)};
  dvec<int32_t> vals{envallocator<int32_t>(env_)};
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] <= 0 || w->sense[i] != '=') continue;
    cols.clear();
    vals.clear();
    double b = w->rhs[i];
    bool given = false;
    int64_t walked = 0;
    for (prenode *e = w->rowhead[i]; e != nullptr && !given; e = e->nextinrow) {
      const int32_t j = e->col;
      if (j < 0) continue;
      ++walked;
      const double a = e->coef;
      // A fixed column counts as a constant whatever its type or coefficient, so it does not
      // disqualify the row.
      if (w->ub[j] - w->lb[j] < 1e-13) {
        b -= w->lb[j] * a;
        continue;
      }
      const char type = w->coltype != nullptr ? w->coltype[j] : 'C';
      const double f = std::floor(a + 1e-10);
      // One continuous column or fractional coefficient gives up the whole row, since the
      // congruence needs every term to be an integer. The size test precedes the conversion to an
      // integer.
      if ((type != 'I' && type != 'B') || std::fabs(a) > 2e9 || std::fabs(a - f) > 1e-10) {
        given = true;
        break;
      }
      // A coefficient divisible by k adds a multiple of k for any integer value, so its column
      // vanishes from the congruence: 6x + 4y = 7 becomes y = 1 modulo 3.
      const int32_t q = residue(static_cast<int64_t>(f));
      if (q != 0) {
        cols.push_back(j);
        vals.push_back(q);
      }
    }
    charge(22.0 * static_cast<double>(walked));
    if (given || std::fabs(b) > 2e9 || cols.empty()) continue;
    charge(4.0 * static_cast<double>(cols.size()));
    append(residue(static_cast<int64_t>(std::floor(b + 0.5))), cols, vals);
  }
  key_.assign(rows_.size(), -1);
  return 0;
}

int mksystem::eliminate(int small) {
  const int32_t *inverse = sepmkinverses(k_);
  const int32_t nsys = static_cast<int32_t>(rows_.size());
  for (int32_t t = 0; t < nsys; ++t) heapset(t);
  // The budget is tested between pivots only. Stopping here is allowed because each row is a valid
  // congruence after every rowadd.
  while (spent_ < limit_ && !heap_.empty()) {
    const int32_t e = heap_.begin()->second;
    heap_.erase(heap_.begin());
    key_[e] = -1;
    const mkrow &E = rows_[e];
    // The heap yields the shortest row first, so the rows still queued have more than 50 entries
    // too.
    if (small != 0 && E.col.size() > 50) break;
    int32_t p = -1;
    for (size_t t = 0; t < E.col.size(); ++t) {
      const int32_t c = colcnt_[E.col[t]];
      if (c < 1 || c > nsys) continue;
      // The column in the fewest rows is the pivot, which keeps the number of row additions low.
      if (p < 0 || c < colcnt_[E.col[p]]) p = static_cast<int32_t>(t);
    }
    charge(23.0 * static_cast<double>(E.col.size()));
    if (p < 0) continue;
    const int32_t pc = E.col[p];
    const int32_t pres = E.val[p];
    dvec<int32_t> &list = colrows_[pc];
    // The list does not grow during this loop: t already holds pc, so rowadd never appends to
    // colrows_[pc]. Rows that were pivots before are reduced as well.
    for (size_t s = 0; s < list.size(); ++s) {
      const int32_t t = list[s];
      if (t == e) continue;
      const int32_t q = position(t, pc);
      if (q < 0) continue;
      charge(10.0 * static_cast<double>(rows_[t].col.size() + rows_[e].col.size()));
      const int32_t rq = rows_[t].val[q];
      const int32_t lambda = k_ == 2 ? rq : (rq * inverse[pres]) % k_;
      rowadd(t, e, lambda);
      // The combination reads 0 = rhs (mod k) with a nonzero residue, so no integer solution
      // exists.
      if (rows_[t].col.empty() && rows_[t].rhs != 0) return 3;
      // A row already taken as a pivot stays out of the heap.
      if (key_[t] >= 0) heapset(t);
    }
    charge(29.0 * static_cast<double>(list.size()));
    // Every other row has lost the pivot column, so the stale entries can go and e remains its
    // only holder.
    list.assign(1, e);
  }
  return 0;
}

// A row in two columns of range 1: the corners that satisfy it fix both columns or tie one to
// the other. Columns rewritten by their residue class in this call no longer read in the
// variables the row speaks of, so they do not qualify.
int mksystem::pair(int32_t t) {
  prewmodel *w = w_;
  const mkrow &r = rows_[t];
  int32_t A = -1, B = -1, aA = 0, aB = 0;
  int64_t walked = 0;
  for (size_t p = 0; p < r.col.size() && B < 0; ++p) {
    ++walked;
    const int32_t j = r.col[p];
    if (w->ub[j] - w->lb[j] != 1.0 || done_[j] != 0) continue;
    if (A < 0) {
      A = j;
      aA = r.val[p];
    } else {
      B = j;
      aB = r.val[p];
    }
  }
  charge(24.0 * static_cast<double>(walked));
  if (B < 0) return 0;
  const int64_t lA = std::llround(w->lb[A]), uA = std::llround(w->ub[A]);
  const int64_t lB = std::llround(w->lb[B]), uB = std::llround(w->ub[B]);
  // L and U give the bound of A first, then of B. Corners differing in one column differ by a
  // nonzero residue, so both cannot match; two matches are therefore LL with UU, or UL with LU.
  const bool LL = residue(aA * lA + aB * lB) == r.rhs;
  const bool UL = residue(aA * uA + aB * lB) == r.rhs;
  const bool LU = residue(aA * lA + aB * uB) == r.rhs;
  const bool UU = residue(aA * uA + aB * uB) == r.rhs;
  const int matches = LL + UL + LU + UU;
  if (matches == 0) {
    w->infcol = A;
    return 3;
  }
  const double inf = env_->par[P_ZELV_PAR_INFBOUND].d;
  // One corner is left, so both columns are fixed there: for 0/1 columns and k = 3, A + B = 2
  // holds only at UU.
  if (matches == 1) {
    const double vA = static_cast<double>(LU || LL ? lA : uA);
    const double vB = static_cast<double>(UL || LL ? lB : uB);
    if (w->colcnt[A] > 0 && done_[A] == 0) {
      const int rc = prefixcol(env_, w, A, 1, vA, inf);
      if (rc != 0) return rc;
    }
    if (w->colcnt[B] > 0 && done_[B] == 0) {
      const int rc = prefixcol(env_, w, B, 1, vB, inf);
      if (rc != 0) return rc;
    }
    return 0;
  }
  if (matches != 2) return 0;
  // A column with nonzero colflags is never eliminated. If both have them, elim stays A and the
  // test below returns without a change.
  int32_t elim = A, kept = B;
  if (!keep(B) && (keep(A) || lB != 0 || lA == 0)) {
    elim = B;
    kept = A;
  }
  if (w->colcnt[A] <= 0 || w->colcnt[B] <= 0 || keep(elim)) return 0;
  const double le = w->lb[elim], lk = w->lb[kept], uk = w->ub[kept];
  // Encodes elim = a * kept + b. With LL both move together; otherwise they move oppositely: elim
  // in [2, 3] and kept in [0, 1] give b = 2 + 1 = 3, so kept = 0 means elim = 3 and kept = 1 means
  // elim = 2.
  const double a = LL ? 1.0 : -1.0;
  const double b = LL ? le - lk : le + uk;
  if (scratch_.empty()) scratch_.assign(static_cast<size_t>(w->nrows), nullptr);
  return precolsubst(w, env_, kept, elim, scratch_.data(), nullptr, a, b, nullptr, nullptr);
}

// Works on the finished rows in order while the model changes underneath; the rows are not
// rewritten, so bounds, counts and done_ are read afresh for each one.
int mksystem::consequences() {
  prewmodel *w = w_;
  for (int32_t t = 0; t < static_cast<int32_t>(rows_.size()); ++t) {
    const mkrow &r = rows_[t];
    if (r.col.size() == 2) {
      const int rc = pair(t);
      if (rc != 0) return rc;
    } else if (r.col.size() == 1) {
      const int32_t c = r.col[0];
      if (w->colcnt[c] <= 0 || keep(c) || !(w->lb[c] > -1e6) || !(w->ub[c] < 1e6) ||
          done_[c] != 0) {
        continue;
      }
      // Set before the call and whatever its outcome, so later rows leave this column alone. The
      // row 2x = 1 (mod 3), for instance, restricts x to 2, 5, 8 and so on.
      done_[c] = 1;
      int rewritten = 0;
      const int rc = premodsubstcol(w, env_, c, r.val[0], k_, r.rhs, &rewritten);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// The consequences are drawn even when the elimination stopped on its budget or on a long row;
// code 3 or an error ends the run before them.
int mksystem::run(int small) {
  limit_ = 1e7 + 100.0 * static_cast<double>(w_->nrows);
  int rc = build();
  if (rc != 0 || rows_.empty()) return rc;
  rc = eliminate(small);
  if (rc != 0) return rc;
  return consequences();
}

}  // namespace

const int32_t *sepmkinverses(int32_t k) {
  switch (k) {
    case 3:
      return MOD3;
    case 5:
      return MOD5;
    case 7:
      return MOD7;
    case 11:
      return MOD11;
    case 13:
      return MOD13;
    default:
      return nullptr;
  }
}

int sepmkpresolve(ZLVenv *env, prewmodel *w, int small, int32_t k, workctr *work) {
  // An unsupported modulus is no error: the model is left as it is. 2 is let through although it
  // has no table.
  if (k != 2 && sepmkinverses(k) == nullptr) return 0;
  if (w->rowhead == nullptr || w->nrows == 0 || w->ncols == 0) return 0;
  try {
    mksystem sys(env, w, k, work != nullptr ? work : w->work);
    return sys.run(small);
  } catch (const std::bad_alloc &) {
    // Fixings and substitutions made before the allocation failed are not undone.
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
