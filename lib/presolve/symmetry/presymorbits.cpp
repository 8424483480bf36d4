// Colour refinement of the columns and rows of a linear model towards an equitable partition.
// Every item carries a signature: its cell at the time the signatures were computed plus the sum
// over its matrix entries of the partner cell's random weight times the entry's integer key. A
// cell whose members' signatures differ is split; the run with the largest degree keeps the
// cell's id, and only the partners of the members that moved have their signatures corrected,
// so a split costs in proportion to the smaller parts. Hash collisions can leave a cell too
// coarse, so the result is checked exactly against the unrounded coefficients and retried with
// new weights when the check fails.
#include "presolve/symmetry/presymorbits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double SAME = 1e-9;
constexpr double CHECKSPACING = 1e7;
constexpr uint64_t SEED = 20090626;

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

  void charge(double units) { wc_->work += units * wc_->rate; }
  int limits();
  bool spent() const { return in_.worklimit < 1e100 && wc_->work - start_ > in_.worklimit; }
  void rounddata();
  void refinedbl(side &s, const double *v);
  bool stopcols() const { return cols_.ncells * in_.ratio >= cols_.count; }
  bool stoprows() const { return rows_.ncells * in_.ratio >= rows_.count; }
  void buildmatrices();
  void buildkeys();
  void newweights();
  void signatures(side &s, const side &other);
  void split(side &s, side &other, int32_t c);
  void refineside(side &s, side &other);
  bool checkside(const side &s, const side &other, bool rowside) const;
  int verify() const;
  int emit(presymoutput *out) const;
};

int refiner::limits() {
  if (wc_->work - lastcheck_ <= CHECKSPACING) return 0;
  lastcheck_ = wc_->work;
  return limitcheck(env_, wc_);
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
  for (int32_t j = 0; j < n; j++) {
    const int64_t len = in_.collen != nullptr ? in_.collen[j] : in_.colbeg[j + 1] - in_.colbeg[j];
    C.beg[j + 1] = C.beg[j] + len;
  }
  const int64_t nnz = C.beg[n];
  C.idx.resize(static_cast<size_t>(nnz));
  C.val.resize(static_cast<size_t>(nnz));
  for (int32_t j = 0; j < n; j++) {
    const int64_t from = in_.colbeg[j];
    for (int64_t t = 0; t < C.beg[j + 1] - C.beg[j]; t++) {
      C.idx[C.beg[j] + t] = in_.rowind[from + t];
      C.val[C.beg[j] + t] = in_.val[from + t];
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

// Splits cell c of side s by signature; the partners of members that change cell get their
// signatures corrected and their cells listed.
void refiner::split(side &s, side &other, int32_t c) {
  const int32_t b = s.cstart[c], len = s.csize[c];
  std::vector<int32_t> &L = s.list;
  const uint64_t first = s.sig[L[b]];
  bool same = true;
  for (int32_t t = b + 1; t < b + len && same; t++) same = s.sig[L[t]] == first;
  charge(len);
  if (same) return;
  std::sort(L.begin() + b, L.begin() + b + len, [&](int32_t x, int32_t y) {
    return s.sig[x] != s.sig[y] ? s.sig[x] < s.sig[y] : x < y;
  });
  charge(3.0 * len * std::log2(len + 1.0));
  // Runs of equal signatures; the one of largest degree keeps the id.
  std::vector<std::pair<int32_t, int32_t>> runs;
  int32_t keep = 0;
  int64_t best = -1;
  for (int32_t t = b; t < b + len;) {
    int32_t u = t;
    int64_t deg = 0;
    while (u < b + len && s.sig[L[u]] == s.sig[L[t]]) deg += s.degree(L[u++]);
    if (deg > best) {
      best = deg;
      keep = static_cast<int32_t>(runs.size());
    }
    runs.emplace_back(t, u - t);
    t = u;
  }
  std::vector<int32_t> order(L.begin() + b, L.begin() + b + len);
  int32_t pos = b;
  auto place = [&](const std::pair<int32_t, int32_t> &r) {
    for (int32_t k = 0; k < r.second; k++) L[pos + k] = order[r.first - b + k];
    pos += r.second;
  };
  place(runs[keep]);
  s.csize[c] = runs[keep].second;
  if (runs[keep].second == 1) {
    s.nsingle++;
    s.wstate[c] = 2;
  }
  for (size_t r = 0; r < runs.size(); r++) {
    if (static_cast<int32_t>(r) == keep) continue;
    const int32_t from = pos;
    place(runs[r]);
    const int32_t d = s.newcell(from, runs[r].second);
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
  const int32_t rc = rows_.ncells, cc = cols_.ncells;
  const bool coarse = in_.m >= 20 * rc && in_.n >= 20 * cc && rc <= 100 && cc <= 100;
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
  if (m < 1 || n < 2) return 0;
  rhs_.assign(in_.rhs, in_.rhs + m);
  obj_.assign(in_.obj, in_.obj + n);
  if (in_.roundflag == 1) rounddata();

  // Rows: equality rows, then the others; refined by right-hand side.
  rows_.init(m);
  int32_t k = 0;
  for (int32_t i = 0; i < m; i++) {
    if (in_.sense[i] == '=') rows_.list[k++] = i;
  }
  const int32_t neq = k;
  for (int32_t i = 0; i < m; i++) {
    if (in_.sense[i] != '=') rows_.list[k++] = i;
  }
  if (neq > 0) rows_.newcell(0, neq);
  if (m - neq > 0) rows_.newcell(neq, m - neq);
  refinedbl(rows_, rhs_.data());
  if (stoprows()) return 0;

  // Columns: one cell, refined by objective, quadratic diagonal and bounds.
  cols_.init(n);
  std::iota(cols_.list.begin(), cols_.list.end(), 0);
  cols_.newcell(0, n);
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
  buildkeys();
  weight_.assign(static_cast<size_t>(std::max(n, m)) + 1, 0);

  int retries = 2;
  int round = 0;
  int found = PRESYM_NONE;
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
    bool stable = false, early = false;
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
      if (cols_.ncells == c0 && rows_.ncells == r0) {
        stable = true;
        break;
      }
      if (spent()) {
        round = in_.maxrounds;
        break;
      }
      if (in_.checkround >= 1 && round == in_.checkround - 1 && rows_.ncells * 20 <= m &&
          cols_.ncells * 20 <= n && rows_.ncells < 101 && cols_.ncells < 101) {
        found = verify();
        if (found != PRESYM_NONE) {
          stable = early = true;
          break;
        }
      }
      round++;
    }
    if (cols_.ncells == n) return 0;
    rc = limits();
    if (rc != 0) return rc;
    if (!early) found = verify();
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
  if (found == PRESYM_EXACT && cols_.ncells < n / 5 && rows_.ncells < m / 5) found = PRESYM_COARSE;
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
    return r.run(out, status);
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
