// Colour refinement of the columns and rows of a linear model towards an equitable partition.
// Every item carries a signature: its cell at the time the signatures were computed plus the sum
// over its matrix entries of the partner cell's random weight times the entry's integer key. A
// cell whose members' signatures differ is split; the run with the largest degree keeps the
// cell's id, and only the partners of the members that moved have their signatures corrected,
// so a split costs in proportion to the smaller parts. Hash collisions can leave a cell too
// coarse, so the result is checked exactly against the unrounded coefficients and retried with
// new weights when the check fails.
//
// Removed and excluded columns and deleted rows sit in blocked cells of their own. When integer
// columns are present, a stable partition is examined further (intblocks): a cell of integer
// columns must have members that share no row and lie in different components of the rows and
// the columns of the cells accepted so far; a cell that fails is split and the refinement runs
// on. Continuous cells that rows of one cell cover only in part are examined the same way.
#include "presolve/symmetry/presymorbits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double SAME = 1e-9;
constexpr double CHECKSPACING = 1e7;
constexpr uint64_t SEED = 20090626;
// Returned by the limit check when the presolve step limit is spent: the detection stops
// quietly.
constexpr int QUIET = -1;

// A set of ids used as a stack: an id is absent, listed (waiting) or blocked (never listed
// again).
struct idxset {
  std::vector<uint8_t> st;  // 0 absent, 1 listed, 2 blocked
  std::vector<int32_t> stack;
  void init(int32_t n) {
    st.assign(static_cast<size_t>(n) + 1, 0);
    stack.clear();
  }
  void add(int32_t c) {
    if (st[c] != 0) return;
    st[c] = 1;
    stack.push_back(c);
  }
  void block(int32_t c) { st[c] = 2; }
  bool listed(int32_t c) const { return st[c] == 1; }
  bool blocked(int32_t c) const { return st[c] == 2; }
  // The next listed id, or -1 when none is left.
  int32_t pop() {
    while (!stack.empty()) {
      const int32_t c = stack.back();
      stack.pop_back();
      if (st[c] == 1) {
        st[c] = 0;
        return c;
      }
    }
    return -1;
  }
  bool empty() {
    while (!stack.empty() && st[stack.back()] != 1) stack.pop_back();
    return stack.empty();
  }
};

// One side of the partition (columns or rows) with its matrix (entries towards the other side).
struct side {
  int32_t count = 0;
  std::vector<int32_t> cell, list, cstart, csize;
  int32_t ncells = 0;
  int32_t nsingle = 0;
  std::vector<uint8_t> wstate;  // 0 not listed, 1 listed, 2 blocked
  std::vector<int32_t> wstack;
  std::vector<uint64_t> sig;
  std::vector<int64_t> beg;  // count + 1
  std::vector<int32_t> idx;
  std::vector<double> val;
  std::vector<int64_t> key;

  void init(int32_t n) {
    count = n;
    cell.assign(n, 0);
    list.assign(n, 0);
    cstart.assign(static_cast<size_t>(n) + 1, 0);
    csize.assign(static_cast<size_t>(n) + 1, 0);
    wstate.assign(static_cast<size_t>(n) + 1, 0);
    sig.assign(n, 0);
  }
  int32_t degree(int32_t i) const { return static_cast<int32_t>(beg[i + 1] - beg[i]); }
  void list1(int32_t c) {
    if (wstate[c] != 0) return;
    wstate[c] = 1;
    wstack.push_back(c);
  }
  // A new cell over list positions [s, s + len).
  int32_t newcell(int32_t s, int32_t len) {
    const int32_t c = ncells++;
    cstart[c] = s;
    csize[c] = len;
    for (int32_t t = s; t < s + len; t++) cell[list[t]] = c;
    if (len == 1) {
      nsingle++;
      wstate[c] = 2;
    }
    return c;
  }
};

class refiner {
 public:
  refiner(ZLVenv *env, const presyminput &in, int passes, workctr *wc)
      : env_(env), in_(in), passes_(passes), wc_(wc) {}
  int run(presymoutput *out, int *status);

 private:
  ZLVenv *env_;
  const presyminput &in_;
  int passes_;
  workctr *wc_;
  side cols_, rows_;
  std::vector<double> rhs_, obj_;
  std::vector<uint64_t> weight_;
  uint64_t rng_ = SEED;
  double start_ = 0, lastcheck_ = 0;
  // The work at which the solve's own work limits (WorkLimit and the virtual time limit) are
  // passed: the limit check is made there even when the spacing has not elapsed, so that a
  // refinement that runs long stops at those limits rather than up to a spacing beyond.
  double hardlimit_ = 1e300;
  // Counts of the sides: removed and excluded columns, removed ones alone, deleted rows, live
  // columns (neither removed nor excluded), live rows, live integer columns.
  int32_t asidecols_ = 0, removed_ = 0, deadrows_ = 0, livecols_ = 0, liverows_ = 0, nint_ = 0;
  // Integer mode: the sets of the integer block refinement (cells to examine, accepted cells
  // whose components are still to be checked, row cells whose coverage is to be checked), the
  // visited columns and rows of the component searches with their stacks, the component label
  // of every column, row marks, column keys and row masks.
  bool intmode_ = false;
  idxset intset_, compset_, rowset_;
  std::vector<uint8_t> colseen_, rowseen_;
  std::vector<int32_t> colstack_, rowstack_;
  std::vector<int32_t> label_, rowmark_, cellcount_;
  std::vector<int64_t> colkey_;
  std::vector<uint64_t> rowmask_;

  void charge(double units) { wc_->work += units * wc_->rate; }
  int limits();
  bool spent() const { return in_.worklimit < 1e100 && wc_->work - start_ > in_.worklimit; }
  bool integer(int32_t j) const { return in_.vtype != nullptr && in_.vtype[j] != 'C'; }
  bool colaside(int32_t j) const {
    return (in_.live != nullptr && in_.live[j] < 0) ||
           (in_.exclude != nullptr && in_.exclude[j] != 0);
  }
  bool rowdead(int32_t i) const { return in_.rowlive != nullptr && in_.rowlive[i] < 0; }
  void rounddata();
  void refinedbl(side &s, const double *v);
  bool stopcols() const { return (cols_.ncells - asidecols_) * in_.ratio >= livecols_; }
  bool stoprows() const { return (rows_.ncells - deadrows_) * in_.ratio >= liverows_; }
  void buildmatrices();
  void buildkeys();
  void newweights();
  void signatures(side &s, const side &other);
  // Splits cell c of side s into runs of equal keys (key NULL: the signatures; singles: every
  // member alone).
  bool splitcell(side &s, side &other, int32_t c, const int64_t *key, bool singles);
  void split(side &s, side &other, int32_t c) { splitcell(s, other, c, nullptr, false); }
  void refineside(side &s, side &other);
  void startint();
  void singleints();
  void accept(int32_t c);
  bool examine(int32_t c, bool canreport, bool *reported, bool *done);
  bool intblocks(bool canreport, bool *reported);
  bool checkside(const side &s, const side &other, bool rowside) const;
  int verify() const;
  int emit(presymoutput *out) const;
};

int refiner::limits() {
  if (wc_->work - lastcheck_ <= CHECKSPACING && wc_->work <= hardlimit_) return 0;
  lastcheck_ = wc_->work;
  if (in_.w == nullptr) return limitcheck(env_, wc_);
  int rc = preprogress(env_, in_.w);
  if (rc == 0) rc = prechecklimits(env_, in_.w, nullptr);
  if (rc == 0 && in_.w->prelimit < 0) rc = QUIET;
  return rc;
}

// Mantissa rounding to 1/1024: inequality right-hand sides up, objectives towards the side
// their bounds allow.
void refiner::rounddata() {
  auto mant = [](double v, int *e) {
    double m = v;
    *e = 0;
    while (std::fabs(m) > 2) {
      m *= 0.5;
      (*e)++;
    }
    while (std::fabs(m) < 1) {
      m *= 2;
      (*e)--;
    }
    return m;
  };
  for (int32_t i = 0; i < in_.m; i++) {
    if (in_.sense[i] == '=' || !(std::fabs(rhs_[i]) > 2.5e-10)) continue;
    int e = 0;
    const double m = mant(rhs_[i], &e);
    rhs_[i] = std::ldexp(std::ceil(m * 1024) / 1024, e);
  }
  for (int32_t j = 0; j < in_.n; j++) {
    const bool lo = in_.lb[j] > -1e30, up = in_.ub[j] < 1e30;
    if (!(std::fabs(obj_[j]) > 2.5e-10) || (!lo && !up)) continue;
    int e = 0;
    const double m = mant(obj_[j], &e) * 1024;
    double r;
    if (lo && up) {
      r = m < 0 ? -std::floor(-m + 0.5) : std::floor(m + 0.5);
    } else if (lo) {
      r = std::ceil(m);
    } else {
      r = std::floor(m);
    }
    obj_[j] = std::ldexp(r / 1024, e);
  }
  charge(2.0 * (in_.n + in_.m));
}

// Splits every current cell by a value: runs of values within SAME of the run's first, the
// first run keeping the id.
void refiner::refinedbl(side &s, const double *v) {
  const int32_t cells = s.ncells;
  std::vector<int32_t> &L = s.list;
  for (int32_t c = 0; c < cells; c++) {
    const int32_t b = s.cstart[c], len = s.csize[c];
    if (len < 2) continue;
    const double first = v[L[b]];
    bool same = true;
    for (int32_t t = b + 1; t < b + len && same; t++) same = std::fabs(v[L[t]] - first) <= SAME;
    charge(len);
    if (same) continue;
    std::stable_sort(L.begin() + b, L.begin() + b + len,
                     [&](int32_t x, int32_t y) { return v[x] < v[y]; });
    charge(3.0 * len * std::log2(len + 1.0));
    int32_t t = b;
    bool firstrun = true;
    while (t < b + len) {
      const double head = v[L[t]];
      int32_t u = t + 1;
      while (u < b + len && !(v[L[u]] > head + SAME)) u++;
      if (firstrun) {
        s.csize[c] = u - t;
        if (u - t == 1) {
          s.nsingle++;
          s.wstate[c] = 2;
        }
        firstrun = false;
      } else {
        s.newcell(t, u - t);
      }
      t = u;
    }
  }
}

void refiner::buildmatrices() {
  const int32_t n = in_.n, m = in_.m;
  side &C = cols_;
  C.beg.assign(static_cast<size_t>(n) + 1, 0);
  // Entries of removed columns and of deleted rows play no part.
  auto len = [&](int32_t j) -> int64_t {
    return in_.collen != nullptr ? in_.collen[j] : in_.colbeg[j + 1] - in_.colbeg[j];
  };
  for (int32_t j = 0; j < n; j++) {
    int64_t k = 0;
    if (in_.live == nullptr || in_.live[j] >= 0) {
      for (int64_t t = in_.colbeg[j]; t < in_.colbeg[j] + len(j); t++) {
        k += rowdead(in_.rowind[t]) ? 0 : 1;
      }
    }
    C.beg[j + 1] = C.beg[j] + k;
  }
  const int64_t nnz = C.beg[n];
  C.idx.resize(static_cast<size_t>(nnz));
  C.val.resize(static_cast<size_t>(nnz));
  for (int32_t j = 0; j < n; j++) {
    if (C.beg[j + 1] == C.beg[j]) continue;
    int64_t at = C.beg[j];
    for (int64_t t = in_.colbeg[j]; t < in_.colbeg[j] + len(j); t++) {
      if (rowdead(in_.rowind[t])) continue;
      C.idx[at] = in_.rowind[t];
      C.val[at++] = in_.val[t];
    }
  }
  side &R = rows_;
  R.beg.assign(static_cast<size_t>(m) + 1, 0);
  for (int64_t t = 0; t < nnz; t++) R.beg[C.idx[t] + 1]++;
  for (int32_t i = 0; i < m; i++) R.beg[i + 1] += R.beg[i];
  R.idx.resize(static_cast<size_t>(nnz));
  R.val.resize(static_cast<size_t>(nnz));
  std::vector<int64_t> at(R.beg.begin(), R.beg.end() - 1);
  for (int32_t j = 0; j < n; j++) {
    for (int64_t t = C.beg[j]; t < C.beg[j + 1]; t++) {
      const int64_t p = at[C.idx[t]]++;
      R.idx[p] = j;
      R.val[p] = C.val[t];
    }
  }
  charge(4.0 * static_cast<double>(nnz) + 2.0 * (n + m));
}

// Exact integer keys of the coefficients under one common scale.
void refiner::buildkeys() {
  const std::vector<double> &a = cols_.val;
  const size_t nnz = a.size();
  bool integral = true;
  double amax = 0;
  for (double v : a) {
    const double x = std::fabs(v);
    amax = std::max(amax, x);
    if (x - std::floor(x + SAME) > SAME) integral = false;
  }
  double scale = 1;
  if (!integral) {
    std::vector<double> mags(nnz);
    for (size_t t = 0; t < nnz; t++) mags[t] = std::fabs(a[t]);
    std::sort(mags.begin(), mags.end(), std::greater<double>());
    std::vector<double> kept;
    for (double x : mags) {
      if (kept.empty() || x < kept.back() - SAME) kept.push_back(x);
    }
    charge(3.0 * static_cast<double>(nnz) * std::log2(nnz + 1.0));
    double g = 0;
    if (kept.size() <= 99999) g = realgcdarray(static_cast<int32_t>(kept.size()), kept.data());
    scale = g != 0 ? 1.0 / g : std::ldexp(1.0, 48) / std::max(amax, 1e-9);
  }
  auto keyof = [&](double v) -> int64_t {
    const double x = v * scale;
    const double r = x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
    if (r >= 9.223372036854775e18) return INT64_MAX;
    if (r <= -9.223372036854775e18) return INT64_MIN;
    return static_cast<int64_t>(r);
  };
  cols_.key.resize(nnz);
  rows_.key.resize(nnz);
  uint64_t any = 0;
  for (size_t t = 0; t < nnz; t++) {
    cols_.key[t] = keyof(cols_.val[t]);
    any |= static_cast<uint64_t>(cols_.key[t]);
  }
  for (size_t t = 0; t < nnz; t++) rows_.key[t] = keyof(rows_.val[t]);
  if (any != 0 && (any & 1) == 0) {
    const int shift = __builtin_ctzll(any);
    for (int64_t &k : cols_.key) k >>= shift;
    for (int64_t &k : rows_.key) k >>= shift;
  }
  charge(4.0 * static_cast<double>(nnz));
}

void refiner::newweights() {
  for (uint64_t &w : weight_) {
    const auto hi = static_cast<uint64_t>(static_cast<uint32_t>(rngint(&rng_)));
    const auto lo = static_cast<uint64_t>(static_cast<uint32_t>(rngint(&rng_)));
    w = (hi << 32) + lo;
  }
  charge(2.0 * static_cast<double>(weight_.size()));
}

void refiner::signatures(side &s, const side &other) {
  for (int32_t i = 0; i < s.count; i++) {
    uint64_t h = static_cast<uint64_t>(s.cell[i]);
    for (int64_t t = s.beg[i]; t < s.beg[i + 1]; t++) {
      h += weight_[other.cell[s.idx[t]]] * static_cast<uint64_t>(s.key[t]);
    }
    s.sig[i] = h;
  }
  charge(2.0 * static_cast<double>(s.idx.size()) + s.count);
}

// Splits cell c of side s into runs of equal keys; the run of largest degree keeps the id (the
// first member when every member goes alone). The partners of members that change cell get
// their signatures corrected and their cells listed. In integer mode a new column cell takes
// its parent's standing in the sets of the integer block refinement. False when the cell stays
// whole.
bool refiner::splitcell(side &s, side &other, int32_t c, const int64_t *key, bool singles) {
  const int32_t b = s.cstart[c], len = s.csize[c];
  std::vector<int32_t> &L = s.list;
  auto k = [&](int32_t i) -> uint64_t {
    return key != nullptr ? static_cast<uint64_t>(key[i]) : s.sig[i];
  };
  if (len < 2) return false;
  if (!singles) {
    const uint64_t first = k(L[b]);
    bool same = true;
    for (int32_t t = b + 1; t < b + len && same; t++) same = k(L[t]) == first;
    charge(len);
    if (same) return false;
    if (key != nullptr) {
      std::sort(L.begin() + b, L.begin() + b + len,
                [&](int32_t x, int32_t y) { return key[x] != key[y] ? key[x] < key[y] : x < y; });
    } else {
      std::sort(L.begin() + b, L.begin() + b + len,
                [&](int32_t x, int32_t y) { return k(x) != k(y) ? k(x) < k(y) : x < y; });
    }
    charge(3.0 * len * std::log2(len + 1.0));
  }
  // Runs of equal keys; the one of largest degree keeps the id.
  std::vector<std::pair<int32_t, int32_t>> runs;
  int32_t keep = 0;
  int64_t best = -1;
  for (int32_t t = b; t < b + len;) {
    int32_t u = t;
    int64_t deg = 0;
    if (singles) {
      deg = s.degree(L[u++]);
    } else {
      while (u < b + len && k(L[u]) == k(L[t])) deg += s.degree(L[u++]);
    }
    if (!singles && deg > best) {
      best = deg;
      keep = static_cast<int32_t>(runs.size());
    }
    runs.emplace_back(t, u - t);
    t = u;
  }
  const bool colside = &s == &cols_;
  auto inherit = [&](idxset &set, int32_t child, int32_t size, uint8_t parent) {
    if (size == 1 || parent == 2) {
      set.block(child);
    } else if (parent == 1) {
      set.add(child);
    }
  };
  const uint8_t intst = intmode_ && colside ? intset_.st[c] : 0;
  const uint8_t compst = intmode_ && colside ? compset_.st[c] : 0;
  std::vector<int32_t> order(L.begin() + b, L.begin() + b + len);
  int32_t pos = b;
  auto place = [&](const std::pair<int32_t, int32_t> &r) {
    for (int32_t q = 0; q < r.second; q++) L[pos + q] = order[r.first - b + q];
    pos += r.second;
  };
  place(runs[keep]);
  s.csize[c] = runs[keep].second;
  if (runs[keep].second == 1) {
    s.nsingle++;
    s.wstate[c] = 2;
    if (intmode_ && colside) {
      intset_.block(c);
      compset_.block(c);
    }
  }
  for (size_t r = 0; r < runs.size(); r++) {
    if (static_cast<int32_t>(r) == keep) continue;
    const int32_t from = pos;
    place(runs[r]);
    const int32_t d = s.newcell(from, runs[r].second);
    if (intmode_ && colside) {
      inherit(intset_, d, runs[r].second, intst);
      inherit(compset_, d, runs[r].second, compst);
    }
    const uint64_t delta = weight_[d] - weight_[c];
    for (int32_t t = from; t < from + runs[r].second; t++) {
      const int32_t i = L[t];
      for (int64_t e = s.beg[i]; e < s.beg[i + 1]; e++) {
        const int32_t p = s.idx[e];
        other.sig[p] += static_cast<uint64_t>(s.key[e]) * delta;
        other.list1(other.cell[p]);
      }
      charge(3.0 * s.degree(i) + 1);
    }
  }
  return true;
}

void refiner::refineside(side &s, side &other) {
  while (!s.wstack.empty()) {
    const int32_t c = s.wstack.back();
    s.wstack.pop_back();
    if (s.wstate[c] == 2) continue;
    s.wstate[c] = 0;
    if (s.csize[c] >= 2) split(s, other, c);
  }
}

// Integer mode starts: the sets, labels, marks and the row mask of every column (a bit per row
// index modulo 64).
void refiner::startint() {
  const int32_t n = in_.n, m = in_.m;
  intset_.init(n);
  compset_.init(n);
  rowset_.init(m);
  colseen_.assign(static_cast<size_t>(n), 0);
  rowseen_.assign(static_cast<size_t>(m), 0);
  label_.assign(static_cast<size_t>(n), -1);
  rowmark_.assign(static_cast<size_t>(m), 0);
  cellcount_.assign(static_cast<size_t>(n) + 1, 0);
  colkey_.assign(static_cast<size_t>(n) + 1, 0);
  rowmask_.assign(static_cast<size_t>(n), 0);
  for (int32_t j = 0; j < n; j++) {
    for (int64_t t = cols_.beg[j]; t < cols_.beg[j + 1]; t++) {
      rowmask_[j] |= uint64_t{1} << (cols_.idx[t] % 64);
    }
  }
  charge(static_cast<double>(cols_.idx.size()) + 2.0 * (n + m));
}

// Makes every integer column a cell of its own and ends integer mode.
void refiner::singleints() {
  std::vector<double> key(static_cast<size_t>(in_.n), 0.0);
  for (int32_t j = 0; j < in_.n; j++) key[j] = integer(j) ? j + 1.0 : 0.0;
  intmode_ = false;
  refinedbl(cols_, key.data());
  intset_ = compset_ = rowset_ = idxset{};
}

// An accepted cell: blocked, the row cells of its members' rows listed for the coverage test,
// the cell listed for the component check.
void refiner::accept(int32_t c) {
  intset_.block(c);
  for (int32_t t = cols_.cstart[c]; t < cols_.cstart[c] + cols_.csize[c]; t++) {
    const int32_t j = cols_.list[t];
    for (int64_t e = cols_.beg[j]; e < cols_.beg[j + 1]; e++) rowset_.add(rows_.cell[cols_.idx[e]]);
    charge(cols_.degree(j) + 1.0);
  }
  compset_.add(c);
}

// Examines column cell c (popped from the integer-cell set) for members that share rows.
// True when it split the cell; *reported when it reported it instead.
bool refiner::examine(int32_t c, bool canreport, bool *reported, bool *done) {
  *done = false;
  const int32_t b = cols_.cstart[c], len = cols_.csize[c];
  if (len == 1) {
    intset_.block(c);
    return false;
  }
  auto fail = [&](const int64_t *key, bool singles) {
    *done = true;
    if (canreport && !integer(cols_.list[b])) {
      *reported = true;
      return false;
    }
    return splitcell(cols_, rows_, c, key, singles);
  };
  // Quick test: no member's rows overlap the earlier members' rows modulo 64.
  uint64_t acc = 0;
  bool overlap = false;
  for (int32_t t = b; t < b + len && !overlap; t++) {
    const uint64_t mk = rowmask_[cols_.list[t]];
    overlap = (mk & acc) != 0;
    acc |= mk;
  }
  charge(len);
  if (!overlap) {
    accept(c);
    return false;
  }
  int32_t chain = 0;
  bool someshare = false;
  for (int32_t t = b; t < b + len; t++) {
    const int32_t j = cols_.list[t];
    bool shares = false;
    if (t > b) {
      for (int64_t e = cols_.beg[j]; e < cols_.beg[j + 1] && !shares; e++) {
        shares = rowmark_[cols_.idx[e]] != 0;
      }
    }
    charge(2.0 * cols_.degree(j) + 1);
    if (!shares) {
      colkey_[j] = 0;
      for (int64_t e = cols_.beg[j]; e < cols_.beg[j + 1]; e++) {
        if (rowmark_[cols_.idx[e]] == 0) rowmark_[cols_.idx[e]] = 1;
      }
      if (t == b) chain = 1;
      continue;
    }
    colkey_[j] = 1;
    someshare = true;
    if (chain == t - b) {
      bool grew = false;
      for (int64_t e = cols_.beg[j]; e < cols_.beg[j + 1]; e++) {
        if (rowmark_[cols_.idx[e]] == chain) {
          rowmark_[cols_.idx[e]] = chain + 1;
          grew = true;
        }
      }
      if (grew) chain++;
    }
  }
  for (int32_t t = b; t < b + len; t++) {
    const int32_t j = cols_.list[t];
    for (int64_t e = cols_.beg[j]; e < cols_.beg[j + 1]; e++) rowmark_[cols_.idx[e]] = 0;
  }
  if (!someshare) {
    accept(c);
    return false;
  }
  if (chain == len) {
    intset_.block(c);
    return fail(nullptr, true);
  }
  intset_.add(c);
  return fail(colkey_.data(), false);
}

// One step of the integer block refinement on a stable partition: examines the listed cells,
// the coverage of the listed row cells and the components of the accepted cells until one cell
// is split (true) or nothing is left to examine (false). With canreport, a cell of continuous
// columns that would be split is reported instead (*reported) and nothing is split.
bool refiner::intblocks(bool canreport, bool *reported) {
  *reported = false;
  std::vector<int32_t> &count = cellcount_;  // zero between uses
  std::vector<int32_t> touched;
  for (;;) {
    for (int32_t c = intset_.pop(); c >= 0; c = intset_.pop()) {
      bool done = false;
      const bool split = examine(c, canreport, reported, &done);
      if (done) return split;
    }
    // Coverage of the column cells by the rows of each listed row cell.
    while (intset_.empty()) {
      const int32_t rc = rowset_.pop();
      if (rc < 0) break;
      rowset_.block(rc);
      const int32_t b = rows_.cstart[rc], len = rows_.csize[rc];
      bool keytest = false;
      for (int32_t t = b; t < b + len; t++) {
        const int32_t i = rows_.list[t];
        touched.clear();
        for (int64_t e = rows_.beg[i]; e < rows_.beg[i + 1]; e++) {
          const int32_t cc = cols_.cell[rows_.idx[e]];
          if (count[cc]++ == 0) touched.push_back(cc);
        }
        for (int32_t cc : touched) {
          if (intset_.st[cc] == 0) keytest = true;
          if (count[cc] != cols_.csize[cc]) intset_.add(cc);
          count[cc] = 0;
        }
        charge(2.0 * rows_.degree(i) + 1);
      }
      if (keytest) {
        const int32_t f = rows_.list[b];
        for (int64_t e = rows_.beg[f]; e < rows_.beg[f + 1]; e++) {
          colkey_[cols_.cell[rows_.idx[e]]] = rows_.key[e];
        }
        for (int32_t t = b; t < b + len; t++) {
          const int32_t i = rows_.list[t];
          for (int64_t e = rows_.beg[i]; e < rows_.beg[i + 1]; e++) {
            const int32_t cc = cols_.cell[rows_.idx[e]];
            if (rows_.key[e] != colkey_[cc]) intset_.add(cc);
          }
          charge(rows_.degree(i) + 1.0);
        }
      }
    }
    if (!intset_.empty()) continue;
    // Components: the members of an accepted cell must not reach each other through rows and
    // the columns of accepted cells.
    const int32_t c = compset_.pop();
    if (c < 0) return false;
    compset_.block(c);
    const int32_t b = cols_.cstart[c], len = cols_.csize[c];
    if (len == 1) continue;
    bool clash = false;
    for (int32_t t = b; t < b + len; t++) {
      const int32_t start = cols_.list[t];
      if (label_[start] >= 0) continue;
      colstack_.assign(1, start);
      colseen_[start] = 1;
      while (!colstack_.empty()) {
        const int32_t j = colstack_.back();
        colstack_.pop_back();
        label_[j] = start;
        for (int64_t e = cols_.beg[j]; e < cols_.beg[j + 1]; e++) {
          const int32_t i = cols_.idx[e];
          if (rowseen_[i] != 0) continue;
          rowseen_[i] = 1;
          for (int64_t q = rows_.beg[i]; q < rows_.beg[i + 1]; q++) {
            const int32_t k = rows_.idx[q];
            if (colseen_[k] != 0 || !intset_.blocked(cols_.cell[k])) continue;
            colseen_[k] = 1;
            colstack_.push_back(k);
          }
          charge(2.0 * rows_.degree(i) + 1);
        }
        charge(cols_.degree(j) + 1.0);
      }
    }
    for (int32_t t = b; t < b + len; t++) touched.push_back(label_[cols_.list[t]]);
    std::vector<int32_t> labels(touched.end() - len, touched.end());
    touched.resize(touched.size() - len);
    std::sort(labels.begin(), labels.end());
    clash = std::adjacent_find(labels.begin(), labels.end()) != labels.end();
    charge(3.0 * len);
    if (!clash) continue;
    if (canreport && !integer(cols_.list[b])) {
      *reported = true;
      return false;
    }
    return splitcell(cols_, rows_, c, nullptr, true);
  }
}

// Every further member of a cell of side s matches the first in its data and in its sums of
// coefficients into every cell of the other side.
bool refiner::checkside(const side &s, const side &other, bool rowside) const {
  std::vector<double> sf(static_cast<size_t>(other.ncells) + 1, 0.0), si(sf.size(), 0.0);
  std::vector<int32_t> touched;
  std::vector<uint8_t> seen(sf.size(), 0);
  for (int32_t c = 0; c < s.ncells; c++) {
    const int32_t b = s.cstart[c], len = s.csize[c];
    if (len < 2) continue;
    const int32_t f = s.list[b];
    touched.clear();
    auto gather = [&](int32_t i, std::vector<double> &acc) {
      for (int64_t t = s.beg[i]; t < s.beg[i + 1]; t++) {
        const int32_t oc = other.cell[s.idx[t]];
        acc[oc] += s.val[t];
        if (seen[oc] == 0) {
          seen[oc] = 1;
          touched.push_back(oc);
        }
      }
    };
    gather(f, sf);
    const size_t firsttouched = touched.size();
    bool ok = true;
    for (int32_t t = b + 1; t < b + len && ok; t++) {
      const int32_t i = s.list[t];
      if (rowside) {
        ok = std::fabs(rhs_[i] - rhs_[f]) <= SAME && in_.sense[i] == in_.sense[f];
      } else {
        ok = std::fabs(obj_[i] - obj_[f]) <= SAME && std::fabs(in_.lb[i] - in_.lb[f]) <= SAME &&
             std::fabs(in_.ub[i] - in_.ub[f]) <= SAME;
      }
      if (!ok) break;
      gather(i, si);
      for (int32_t oc : touched) {
        if (std::fabs(sf[oc] - si[oc]) > SAME) ok = false;
        si[oc] = 0;
      }
      // Cells only this member reached leave the list again.
      for (size_t k = firsttouched; k < touched.size(); k++) seen[touched[k]] = 0;
      touched.resize(firsttouched);
    }
    for (int32_t oc : touched) {
      sf[oc] = 0;
      seen[oc] = 0;
    }
    if (!ok) return false;
  }
  return true;
}

int refiner::verify() const {
  if (!checkside(rows_, cols_, true)) return PRESYM_NONE;
  if (checkside(cols_, rows_, false)) return PRESYM_EXACT;
  const int32_t rc = rows_.ncells - deadrows_, cc = cols_.ncells - removed_;
  const bool coarse = liverows_ >= 20 * rc && in_.n - removed_ >= 20 * cc && rc <= 100 && cc <= 100;
  return passes_ > 0 || coarse ? PRESYM_APPROX : PRESYM_NONE;
}

// Cells numbered by their smallest member, members ascending.
int refiner::emit(presymoutput *out) const {
  auto one = [&](const side &s, int32_t *ncells, int32_t **cellP, int32_t **listP) {
    auto *cell = static_cast<int32_t *>(envmalloc(env_, sizeof(int32_t) * std::max(s.count, 1)));
    auto *list = static_cast<int32_t *>(envmalloc(env_, sizeof(int32_t) * std::max(s.count, 1)));
    if (cell == nullptr || list == nullptr) {
      envfree(env_, cell);
      envfree(env_, list);
      return false;
    }
    std::vector<int32_t> number(static_cast<size_t>(s.ncells), -1);
    std::vector<int32_t> at(static_cast<size_t>(s.ncells) + 1, 0);
    int32_t k = 0;
    for (int32_t i = 0; i < s.count; i++) {
      const int32_t c = s.cell[i];
      if (number[c] < 0) number[c] = k++;
      cell[i] = number[c];
    }
    for (int32_t i = 0; i < s.count; i++) at[cell[i] + 1]++;
    for (int32_t c = 0; c < k; c++) at[c + 1] += at[c];
    for (int32_t i = 0; i < s.count; i++) list[at[cell[i]]++] = i;
    *ncells = k;
    *cellP = cell;
    *listP = list;
    return true;
  };
  if (!one(cols_, &out->ncolcells, &out->colcell, &out->collist) ||
      !one(rows_, &out->nrowcells, &out->rowcell, &out->rowlist)) {
    presymfreeoutput(env_, out);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int refiner::run(presymoutput *out, int *status) {
  const int32_t n = in_.n, m = in_.m;
  *status = PRESYM_NONE;
  start_ = lastcheck_ = wc_->work;
  const double worklimit = env_->par[P_WorkLimit].d, vtime = env_->par[P_ZELV_PAR_VTIMELIMIT].d;
  if (worklimit < 1e100) hardlimit_ = worklimit * WORK_TICKSPERUNIT;
  if (vtime < 1e100) hardlimit_ = std::min(hardlimit_, vtime);
  if (m < 1 || n < 2) return 0;
  rhs_.assign(in_.rhs, in_.rhs + m);
  obj_.assign(in_.obj, in_.obj + n);
  if (in_.roundflag == 1) rounddata();

  // Rows: live equality rows, then the other live rows; each deleted row alone; refined by
  // right-hand side.
  rows_.init(m);
  int32_t k = 0;
  for (int32_t i = 0; i < m; i++) {
    if (!rowdead(i) && in_.sense[i] == '=') rows_.list[k++] = i;
  }
  const int32_t neq = k;
  for (int32_t i = 0; i < m; i++) {
    if (!rowdead(i) && in_.sense[i] != '=') rows_.list[k++] = i;
  }
  liverows_ = k;
  deadrows_ = m - k;
  if (liverows_ == 0) return 0;
  if (neq > 0) rows_.newcell(0, neq);
  if (k - neq > 0) rows_.newcell(neq, k - neq);
  for (int32_t i = 0; i < m; i++) {
    if (rowdead(i)) rows_.list[k++] = i;
  }
  for (int32_t t = liverows_; t < m; t++) rows_.newcell(t, 1);
  charge(3.0 * m);
  refinedbl(rows_, rhs_.data());
  if (stoprows()) return 0;

  // Columns: continuous, then integer ones; each removed or excluded column alone; refined by
  // objective, quadratic diagonal and bounds.
  cols_.init(n);
  k = 0;
  for (int32_t j = 0; j < n; j++) {
    if (!colaside(j) && !integer(j)) cols_.list[k++] = j;
  }
  const int32_t ncont = k;
  for (int32_t j = 0; j < n; j++) {
    if (!colaside(j) && integer(j)) cols_.list[k++] = j;
  }
  livecols_ = k;
  nint_ = k - ncont;
  for (int32_t j = 0; j < n; j++) {
    if (colaside(j)) {
      cols_.list[k++] = j;
      asidecols_++;
      removed_ += in_.live != nullptr && in_.live[j] < 0 ? 1 : 0;
    }
  }
  charge(3.0 * n);
  const int32_t classes = (ncont > 0 ? 1 : 0) + (nint_ > 0 ? 1 : 0);
  if (livecols_ <= classes) return 0;
  if (ncont > 0) cols_.newcell(0, ncont);
  if (nint_ > 0) cols_.newcell(ncont, nint_);
  for (int32_t t = livecols_; t < n; t++) cols_.newcell(t, 1);
  refinedbl(cols_, obj_.data());
  if (stopcols()) return 0;
  if (in_.qdiag != nullptr) {
    refinedbl(cols_, in_.qdiag);
    if (stopcols()) return 0;
  }
  refinedbl(cols_, in_.lb);
  if (stopcols()) return 0;
  refinedbl(cols_, in_.ub);
  if (stopcols()) return 0;

  int rc = limits();
  if (rc != 0) return rc;
  buildmatrices();
  if (cols_.idx.empty()) return 0;
  rc = limits();
  if (rc != 0) return rc;

  // Integer columns apart by their entry counts, rows by their entries in integer columns.
  if (nint_ > 0) {
    std::vector<double> key(static_cast<size_t>(std::max(n, m)), 0.0);
    for (int32_t j = 0; j < n; j++) key[j] = integer(j) ? cols_.degree(j) : 0.0;
    refinedbl(cols_, key.data());
    if (stopcols()) return 0;
    std::fill(key.begin(), key.end(), 0.0);
    for (int32_t j = 0; j < n; j++) {
      if (!integer(j)) continue;
      for (int64_t t = cols_.beg[j]; t < cols_.beg[j + 1]; t++) key[cols_.idx[t]] += 1;
    }
    charge(static_cast<double>(cols_.idx.size()) + n + m);
    refinedbl(rows_, key.data());
    if (stoprows()) return 0;
  }
  buildkeys();
  weight_.assign(static_cast<size_t>(std::max(n, m)) + 1, 0);

  intmode_ = nint_ > 0;
  if (intmode_) startint();
  // A continuous cell that would have to be split is reported when integer columns are few;
  // every integer column then goes alone instead.
  const bool canreport = nint_ * 20 < livecols_;
  int retries = 2;
  int round = 0;
  int found = PRESYM_NONE;
  bool stable = false;
  for (;;) {
    newweights();
    signatures(rows_, cols_);
    signatures(cols_, rows_);
    rc = limits();
    if (rc != 0) return rc;
    for (side *s : {&cols_, &rows_}) {
      for (int32_t c = 0; c < s->ncells; c++) {
        if (s->wstate[c] != 2) s->list1(c);
      }
    }
    if (intmode_) {
      for (int32_t c = 0; c < cols_.ncells; c++) {
        if (integer(cols_.list[cols_.cstart[c]])) intset_.add(c);
      }
    }
    stable = false;
    bool early = false, restart = false;
    while (round < in_.maxrounds) {
      rc = limits();
      if (rc != 0) return rc;
      const int32_t c0 = cols_.ncells, r0 = rows_.ncells;
      refineside(cols_, rows_);
      if (stopcols()) return 0;
      rc = limits();
      if (rc != 0) return rc;
      refineside(rows_, cols_);
      if (stoprows()) return 0;
      bool changed = cols_.ncells != c0 || rows_.ncells != r0;
      if (intmode_ && !changed) {
        bool reported = false;
        changed = intblocks(canreport, &reported);
        if (reported) {
          singleints();
          if (stopcols()) return 0;
          round++;
          restart = true;
          break;
        }
      }
      if (!changed) {
        stable = true;
        break;
      }
      if (spent()) {
        round = in_.maxrounds;
        break;
      }
      if (!intmode_ && in_.checkround >= 1 && round == in_.checkround - 1) {
        const int32_t rc1 = rows_.ncells - deadrows_, cc1 = cols_.ncells - removed_;
        if (rc1 * 20 <= liverows_ && cc1 * 20 <= n - removed_ && rc1 < 101 && cc1 < 101) {
          found = verify();
          if (found != PRESYM_NONE) {
            stable = early = true;
            break;
          }
        }
      }
      round++;
    }
    if (restart) continue;
    if (cols_.ncells == n) return 0;
    rc = limits();
    if (rc != 0) return rc;
    if (!early && (stable || !intmode_)) found = verify();
    if (stable && round < in_.maxrounds - 1 && found == PRESYM_NONE) {
      const int before = retries--;
      if (before != 0) {
        round++;
        continue;
      }
    }
    break;
  }
  if (found == PRESYM_NONE) {
    *status = PRESYM_FAILED;
    return 0;
  }
  if (found == PRESYM_EXACT && cols_.ncells < (n - removed_) / 5 && rows_.ncells < liverows_ / 5) {
    found = PRESYM_COARSE;
  }
  rc = emit(out);
  if (rc != 0) return rc;
  *status = found;
  return 0;
}

}  // namespace

int presymorbits(ZLVenv *env, const presyminput &in, int passes, presymoutput *out, int *status,
                 workctr *work) {
  *status = PRESYM_NONE;
  *out = presymoutput{};
  try {
    refiner r(env, in, passes, work);
    const int rc = r.run(out, status);
    return rc == QUIET ? 0 : rc;
  } catch (const std::bad_alloc &) {
    presymfreeoutput(env, out);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

void presymfreeoutput(ZLVenv *env, presymoutput *out) {
  envfree(env, out->colcell);
  envfree(env, out->collist);
  envfree(env, out->rowcell);
  envfree(env, out->rowlist);
  *out = presymoutput{};
}

}  // namespace zelvon
