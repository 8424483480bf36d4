// LU factorization and solve speed on random sparse bases of Netlib-like sizes: one line per
// case with the factor time, the fill (entries of L and U over the basis nonzeros) and the mean
// time of one FTRAN and one BTRAN.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "lp/factor/lusolve.h"
#include "lp/dual/spxwork.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using zelvon::luvec;
using zelvon::spxwork;

// A case must keep nbasic at or below both m and n: run indexes the row permutation and the
// structural columns with every value below nbasic and fills the other m - nbasic basis positions
// with logical columns.
struct lucase {
  const char *name;
  int32_t m;
  int32_t n;       // structural columns
  int32_t nbasic;  // structural columns in the basis
  int32_t percol;  // entries per column besides the home row
};

// Sizes after Netlib models (rows, columns), with a basis of mostly structural columns.
const lucase CASES[] = {
    {"afiro-like", 27, 32, 20, 3},          {"adlittle-like", 56, 97, 40, 4},
    {"sc205-like", 205, 203, 150, 2},       {"bandm-like", 305, 472, 240, 5},
    {"ship04l-like", 402, 2118, 300, 3},    {"scfxm2-like", 660, 914, 500, 4},
    {"25fv47-like", 821, 1571, 650, 6},     {"pilot-like", 1441, 3652, 1200, 8},
    {"d2q06c-like", 2171, 5167, 1800, 6},   {"80bau3b-like", 2262, 9799, 1500, 3},
    {"greenbea-like", 2392, 5405, 1900, 5}, {"dfl001-like", 6071, 12230, 5000, 4},
};

// The clock's epoch is arbitrary, so only the difference of two calls means anything.
double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns nonzero only when the setup fails. A failed factorization is printed and returns 0, so
// main goes on to the next case.
int run(ZLVenv *env, const lucase &c) {
  // Seeding with the row count makes a case draw the same matrix, basis and right-hand sides on
  // each run with the same standard library.
  std::mt19937 rng(c.m);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const int32_t m = c.m, n = c.n;
  std::vector<int32_t> rows(m);
  std::iota(rows.begin(), rows.end(), 0);
  std::shuffle(rows.begin(), rows.end(), rng);
  std::vector<int64_t> colbeg;
  std::vector<int32_t> collen, rowind;
  std::vector<double> colval;
  for (int32_t j = 0; j < n; j++) {
    colbeg.push_back(static_cast<int64_t>(rowind.size()));
    // Basic columns take distinct home rows from the permutation, so no two of them share one;
    // nonbasic columns may.
    const int32_t home = j < c.nbasic ? rows[j] : static_cast<int32_t>(rng() % m);
    std::vector<int32_t> used{home};
    rowind.push_back(home);
    colval.push_back(3.0 + uni(rng));
    // Stopping at m entries keeps the loop finite, since rows already in the column are drawn
    // again.
    while (static_cast<int32_t>(used.size()) < std::min(c.percol + 1, m)) {
      const int32_t r = static_cast<int32_t>(rng() % m);
      if (std::find(used.begin(), used.end(), r) != used.end()) continue;
      used.push_back(r);
      rowind.push_back(r);
      // Keeps each basic column dominated by its home entry, so the basis cannot be singular. With
      // percol = 3 the others are at most 1.5 / 4 = 0.375 each, 1.125 together, against a home
      // entry of at least 2.
      colval.push_back(1.5 / (c.percol + 1) * uni(rng));
    }
    collen.push_back(static_cast<int32_t>(used.size()));
  }
  std::vector<int32_t> head;
  for (int32_t j = 0; j < c.nbasic; j++) head.push_back(j);
  // Index n + i is the logical column of row i. These cover exactly the rows that no basic
  // structural column has as home: for m = 27 and nbasic = 20, the last 7 of the permutation.
  for (int32_t i = c.nbasic; i < m; i++) head.push_back(n + rows[i]);
  std::shuffle(head.begin(), head.end(), rng);

  auto *work = static_cast<spxwork *>(zelvon::envcalloc(env, 1, sizeof(spxwork)));
  if (work == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::vector<double> lower(n + m, 0.0), upper(n + m, 1e30), obj(n + m, 0.0);
  std::vector<int32_t> vstat(n + m, zelvon::VSTAT_LOWER), savedvstat(n + m), tempfix(100);
  std::vector<char> posmark(m + 1), markedvars(n + m + 1);
  work->env = env;
  work->m = m;
  work->n = n;
  work->nnz = static_cast<int64_t>(rowind.size());
  // The work struct borrows the storage of these vectors, so they must outlive it and must not
  // grow from here on.
  work->colbeg = colbeg.data();
  work->colcnt = collen.data();
  work->colind = rowind.data();
  work->colval = colval.data();
  work->lb = lower.data();
  work->ub = upper.data();
  work->cost = obj.data();
  work->vstat = vstat.data();
  work->vstatsave = savedvstat.data();
  work->rowflag = posmark.data();
  work->varflag = markedvars.data();
  work->tmpfixlist = tempfix.data();
  work->tempfixlimit = 100;
  work->basishead2 = static_cast<int32_t *>(zelvon::envcalloc(env, m, sizeof(int32_t)));
  work->zerotol = 1e-13;
  work->markowitztol = 0.0078125;
  work->infbound = 1e30;
  work->allocs = 5;
  work->luinterval = 100;
  work->status = zelvon::SPX_RUNNING;
  work->leaverow = -1;
  work->entervar = -1;
  int rc = zelvon::lusizefactor<double>(work);
  if (rc != 0) {
    zelvon::mdlfreelpwork(&work);
    return rc;
  }
  zelvon::lufactor<double> *f = work->factor;
  zelvon::workctr wc{};
  wc.rate = 1.0;
  int64_t nnzb = 0;
  for (int32_t k = 0; k < m; k++) {
    f->basishead[k] = head[k];
    // vstat and basishead have to describe the same basis: a basic variable holds its position k,
    // the others stay at VSTAT_LOWER.
    vstat[head[k]] = k;
    nnzb += head[k] < n ? collen[head[k]] : 1;
  }
  const int reps = 5;
  double t0 = seconds();
  for (int r = 0; r < reps && rc == 0; r++) {
    // Set again for every repetition, so that each one asks for a new factorization whatever the
    // last one left here.
    work->request = 2;
    work->factorfresh = 0;
    // LU_REFACTOR asks for another attempt; the time of such attempts counts towards the mean.
    do {
      rc = zelvon::lurefactor<double>(work, &wc);
    } while (rc == zelvon::LU_REFACTOR);
  }
  const double tfactor = (seconds() - t0) / reps;
  if (rc != 0) {
    std::printf("%-16s factorization failed: %d\n", c.name, rc);
    zelvon::mdlfreelpwork(&work);
    return 0;
  }
  // The divisor is at least m, as each basis column adds one entry or more. With m = 27, nnzb =
  // 100 and lnz + unz = 127 the fill is 1.00.
  const double fill = static_cast<double>(f->lnz + f->unz - m) / static_cast<double>(nnzb);

  std::vector<int32_t> ii(m), oi(m);
  std::vector<double> iv(m), ov(m);
  const int solves = 400;
  t0 = seconds();
  for (int s = 0; s < solves; s++) {
    const int32_t j = static_cast<int32_t>(rng() % n);
    luvec<double> in{collen[j], ii.data(), iv.data()}, out{0, oi.data(), ov.data()};
    // The column is copied because the solves get writable buffers, and the matrix must stay
    // intact for later draws.
    for (int32_t t = 0; t < collen[j]; t++) {
      ii[t] = rowind[colbeg[j] + t];
      iv[t] = colval[colbeg[j] + t];
    }
    zelvon::luftran(f, &in, &out, 0, &wc);
    luvec<double> bin{1, ii.data(), iv.data()}, bout{0, oi.data(), ov.data()};
    // The unit vector overwrites the FTRAN input in the shared buffers, so this has to wait until
    // luftran is done.
    ii[0] = static_cast<int32_t>(rng() % m);
    iv[0] = 1.0;
    zelvon::lubtran(f, &bin, &bout, &wc);
  }
  // One mean over both kinds of solve, 800 in all, with the drawing and copying of the inputs
  // included.
  const double tsolve = (seconds() - t0) / (2.0 * solves);
  std::printf("%-16s m=%6d nnzB=%8lld factor %9.3f ms  fill %6.2f  solve %9.2f us\n", c.name, m,
              static_cast<long long>(nnzb), 1e3 * tfactor, fill, 1e6 * tsolve);
  zelvon::mdlfreelpwork(&work);
  return 0;
}

}  // namespace

int main() {
  ZLVenv *env = nullptr;
  if (ZLVemptyenv(&env) != 0 || ZLVsetintparam(env, "OutputFlag", 0) != 0 ||
      ZLVstartenv(env) != 0) {
    std::fprintf(stderr, "environment failed\n");
    return 1;
  }
  int rc = 0;
  for (const lucase &c : CASES) {
    rc = run(env, c);
    if (rc != 0) break;
  }
  // Comes after the last case, since each work struct is allocated from this environment.
  ZLVfreeenv(env);
  return rc == 0 ? 0 : 1;
}
