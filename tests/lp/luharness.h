// Test harness for the LU solves and updates: a simplex work area around one basis, factored by
// the refactorization, with the solve vectors, an explicit dense copy of B for reference
// residuals, the simplex's pivot sequence (FTRAN with spike, BTRAN with saved row, update) and a
// check that every work array is all zero.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "lp/factor/lufactor.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxwork.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {

// A constraint matrix (column-wise, n structural columns over m rows) and a basis header.
struct lubasisdef {
  std::string name;
  int32_t m = 0;
  int32_t n = 0;
  std::vector<int64_t> colbeg;
  std::vector<int32_t> collen;
  std::vector<int32_t> rowind;
  std::vector<double> colval;
  std::vector<int32_t> head;  // variable per basis position (j >= n: slack of row j - n)
};

// Random sparse basis, nonsingular by column diagonal dominance: nbasic structural columns with a
// home row each (value 2..4 in magnitude) and perCol further entries whose magnitudes sum below
// 1.5; slacks fill the other rows. extra nonbasic columns of the same kind serve as entering
// columns. Positions are shuffled.
inline lubasisdef lurandombasis(const std::string &name, int32_t m, int32_t nbasic, int32_t extra,
                                int32_t percol, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  lubasisdef b;
  b.name = name;
  b.m = m;
  b.n = nbasic + extra;
  std::vector<int32_t> rows(m);
  std::iota(rows.begin(), rows.end(), 0);
  std::shuffle(rows.begin(), rows.end(), rng);
  const double offscale = 1.5 / (percol + 1);
  for (int32_t j = 0; j < b.n; j++) {
    const int32_t home = j < nbasic ? rows[j] : static_cast<int32_t>(rng() % m);
    b.colbeg.push_back(static_cast<int64_t>(b.rowind.size()));
    std::vector<int32_t> used{home};
    b.rowind.push_back(home);
    b.colval.push_back((uni(rng) < 0 ? -1.0 : 1.0) * (3.0 + uni(rng)));
    const int32_t k = std::min(percol, m - 1);
    while (static_cast<int32_t>(used.size()) < k + 1) {
      const int32_t r = static_cast<int32_t>(rng() % m);
      if (std::find(used.begin(), used.end(), r) != used.end()) continue;
      used.push_back(r);
      b.rowind.push_back(r);
      b.colval.push_back(offscale * uni(rng));
    }
    b.collen.push_back(static_cast<int32_t>(used.size()));
  }
  for (int32_t j = 0; j < nbasic; j++) b.head.push_back(j);
  for (int32_t i = nbasic; i < m; i++) b.head.push_back(b.n + rows[i]);
  std::shuffle(b.head.begin(), b.head.end(), rng);
  return b;
}

// A basis of slacks only over m rows, with the given structural columns available to enter.
inline lubasisdef luslackbasis(int32_t m,
                               std::vector<std::vector<std::pair<int32_t, double>>> cols) {
  lubasisdef b;
  b.name = "slacks";
  b.m = m;
  b.n = static_cast<int32_t>(cols.size());
  for (const auto &c : cols) {
    b.colbeg.push_back(static_cast<int64_t>(b.rowind.size()));
    for (const auto &[r, v] : c) {
      b.rowind.push_back(r);
      b.colval.push_back(v);
    }
    b.collen.push_back(static_cast<int32_t>(c.size()));
  }
  for (int32_t i = 0; i < m; i++) b.head.push_back(b.n + i);
  return b;
}

template <typename T>
class luharness {
 public:
  ZLVenv *env = nullptr;
  spxwork *work = nullptr;
  workctr wc{};
  lubasisdef def;
  double markowitztol = 0.0078125;

  luharness() {
    EXPECT_EQ(ZLVemptyenv(&env), 0);
    EXPECT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    EXPECT_EQ(ZLVstartenv(env), 0);
    wc.rate = 1.0;
  }
  ~luharness() {
    mdlfreelpwork(&work);
    ZLVfreeenv(env);
  }
  luharness(const luharness &) = delete;
  luharness &operator=(const luharness &) = delete;

  lufactor<T> *f() const { return spxfactorof<T>(work); }
  spxwidth<T> &vec() const { return spxwidthof<T>(work); }

  // Builds the work area and factors the basis; returns the refactorization's result.
  int build(const lubasisdef &b, int32_t updlimit = 100, double droptol = 1e-13) {
    def = b;
    const int32_t m = b.m, n = b.n;
    work = static_cast<spxwork *>(envcalloc(env, 1, sizeof(spxwork)));
    work->env = env;
    work->m = m;
    work->n = n;
    work->nnz = static_cast<int64_t>(def.rowind.size());
    work->colbeg = def.colbeg.data();
    work->colcnt = def.collen.data();
    work->colind = def.rowind.data();
    work->colval = def.colval.data();
    lower.assign(n + m, 0.0);
    upper.assign(n + m, 1e30);
    obj.assign(n + m, 0.0);
    vstat.assign(n + m, VSTAT_LOWER);
    savedvstat.assign(n + m, VSTAT_LOWER);
    posmark.assign(m + 1, 'B');
    markedvars.assign(n + m + 1, 0);
    tempfix.assign(100, 0);
    work->lb = lower.data();
    work->ub = upper.data();
    work->cost = obj.data();
    work->vstat = vstat.data();
    work->vstatsave = savedvstat.data();
    work->rowflag = posmark.data();
    work->varflag = markedvars.data();
    work->tmpfixlist = tempfix.data();
    work->basishead2 = static_cast<int32_t *>(envcalloc(env, m + 1, sizeof(int32_t)));
    work->zerotol = droptol;
    work->markowitztol = markowitztol;
    work->infbound = 1e30;
    work->fixtol = 1e-9;
    work->allocs = 5;
    work->tempfixlimit = 100;
    work->luinterval = updlimit;
    work->quad = sizeof(T) == sizeof(double) ? 0 : 1;
    work->status = SPX_RUNNING;
    work->leaverow = -1;
    work->entervar = -1;
    work->lu2x2mode = 0;
    work->vecdroptol = droptol;
    for (luvec<T> *v : {&vec().colin, &vec().colout, &vec().col2in, &vec().col2out}) {
      bufidx.emplace_back(n + m + 1, 0);
      bufval.emplace_back(n + m + 1, T(0));
      v->idx = bufidx.back().data();
      v->val = bufval.back().data();
      v->count = 0;
    }
    workvec.assign(m + 1, T(0));
    markvec.assign(m + 1, 0);
    vec().workvec = workvec.data();
    work->markvec = markvec.data();
    sin.assign(m + 1, 0);
    sval.assign(n + m + 1, T(0));
    oin.assign(m + 1, 0);
    oval.assign(n + m + 1, T(0));
    const int rc = lusizefactor<T>(work);
    if (rc != 0) return rc;
    for (int32_t k = 0; k < m; k++) {
      f()->basishead[k] = def.head[k];
      vstat[def.head[k]] = k;
    }
    return refactor(2);
  }

  int refactor(int32_t req) {
    work->request = req;
    work->leaverow = -1;
    int rc;
    do {
      rc = lurefactor<T>(work, &wc);
    } while (rc == LU_REFACTOR);
    work->request = 0;
    return rc;
  }

  // Dense B (row-major) of the current header.
  std::vector<long double> dense() const {
    const int32_t m = def.m;
    std::vector<long double> B(static_cast<size_t>(m) * m, 0.0L);
    for (int32_t k = 0; k < m; k++) {
      const int32_t j = f()->basishead[k];
      if (j >= def.n) {
        B[static_cast<size_t>(j - def.n) * m + k] = 1.0L;
        continue;
      }
      for (int32_t t = 0; t < def.collen[j]; t++) {
        B[static_cast<size_t>(def.rowind[def.colbeg[j] + t]) * m + k] =
            def.colval[def.colbeg[j] + t];
      }
    }
    return B;
  }

  // Loads a sparse vector (index, value) into record v.
  static void load(luvec<T> *v, const std::vector<std::pair<int32_t, double>> &e) {
    v->count = static_cast<int32_t>(e.size());
    for (size_t k = 0; k < e.size(); k++) {
      v->idx[k] = e[k].first;
      v->val[k] = e[k].second;
    }
  }
  static void loaddense(luvec<T> *v, const std::vector<long double> &x) {
    v->count = -1;
    for (size_t i = 0; i < x.size(); i++) v->val[i] = static_cast<T>(x[i]);
  }
  // Record v as a dense vector of m values.
  static std::vector<long double> todense(const luvec<T> &v, int32_t m) {
    std::vector<long double> x(m, 0.0L);
    if (v.count < 0) {
      for (int32_t i = 0; i < m; i++) x[i] = v.val[i];
    } else {
      for (int32_t k = 0; k < v.count; k++) x[v.idx[k]] = v.val[k];
    }
    return x;
  }
  // Column j of the constraint matrix (a slack: its unit column), in row space.
  std::vector<std::pair<int32_t, double>> column(int32_t j) const {
    if (j >= def.n) return {{j - def.n, 1.0}};
    std::vector<std::pair<int32_t, double>> c;
    for (int32_t t = 0; t < def.collen[j]; t++) {
      c.emplace_back(def.rowind[def.colbeg[j] + t], def.colval[def.colbeg[j] + t]);
    }
    return c;
  }

  // Scratch records of the tests (capacity n + m).
  luvec<T> in() { return luvec<T>{0, sin.data(), sval.data()}; }
  luvec<T> out() { return luvec<T>{0, oin.data(), oval.data()}; }

  // FTRAN of a row-space vector; the result by pivot index.
  std::vector<long double> ftran(const std::vector<std::pair<int32_t, double>> &a, int keep = 0) {
    luvec<T> i = in(), o = out();
    load(&i, a);
    luftran(f(), &i, &o, keep, &wc);
    return todense(o, def.m);
  }
  // BTRAN of a pivot-space vector; the result by row.
  std::vector<long double> btran(const std::vector<std::pair<int32_t, double>> &e) {
    luvec<T> i = in(), o = out();
    load(&i, e);
    lubtran(f(), &i, &o, &wc);
    return todense(o, def.m);
  }

  // Normwise relative residual ||B x - a|| / (||B|| ||x|| + ||a||) (infinity norms), x by
  // position.
  double ftranresidual(const std::vector<std::pair<int32_t, double>> &a,
                       const std::vector<long double> &x) const {
    const int32_t m = def.m;
    const auto B = dense();
    std::vector<long double> ad(m, 0.0L);
    for (const auto &[r, v] : a) ad[r] += v;
    long double worst = 0, bnorm = 0, xnorm = 0, anorm = 0;
    for (int32_t i = 0; i < m; i++) {
      long double s = -ad[i], rowsum = 0;
      for (int32_t k = 0; k < m; k++) {
        s += B[static_cast<size_t>(i) * m + k] * x[k];
        rowsum += std::fabs(B[static_cast<size_t>(i) * m + k]);
      }
      worst = std::max(worst, std::fabs(s));
      bnorm = std::max(bnorm, rowsum);
      xnorm = std::max(xnorm, std::fabs(x[i]));
      anorm = std::max(anorm, std::fabs(ad[i]));
    }
    return static_cast<double>(worst / (bnorm * xnorm + anorm));
  }
  // The same for B^T y = e with y by row and e by position.
  double btranresidual(const std::vector<std::pair<int32_t, double>> &e,
                       const std::vector<long double> &y) const {
    const int32_t m = def.m;
    const auto B = dense();
    std::vector<long double> ed(m, 0.0L);
    for (const auto &[k, v] : e) ed[k] += v;
    long double worst = 0, bnorm = 0, ynorm = 0, enorm = 0;
    for (int32_t k = 0; k < m; k++) {
      long double s = -ed[k], colsum = 0;
      for (int32_t i = 0; i < m; i++) {
        s += B[static_cast<size_t>(i) * m + k] * y[i];
        colsum += std::fabs(B[static_cast<size_t>(i) * m + k]);
      }
      worst = std::max(worst, std::fabs(s));
      bnorm = std::max(bnorm, colsum);
      ynorm = std::max(ynorm, std::fabs(y[k]));
      enorm = std::max(enorm, std::fabs(ed[k]));
    }
    return static_cast<double>(worst / (bnorm * ynorm + enorm));
  }

  // True when every work array of the factor and the work area is all zero and the spike holder
  // is zero off its list.
  bool workzero() const {
    const lufactor<T> *F = f();
    const int32_t m = def.m;
    std::vector<char> listed(m, 0);
    for (int32_t k = 0; k < F->spike.count; k++) listed[F->spike.idx[k]] = 1;
    for (int32_t i = 0; i < m; i++) {
      if (F->wval[i] != 0 || F->wval2[i] != 0 || F->wmark[i] != 0) return false;
      if (!listed[i] && F->spike.val[i] != 0) return false;
      if (workvec[i] != 0 || markvec[i] != 0) return false;
    }
    for (int64_t i = 0; i < 2 * (static_cast<int64_t>(m) + def.n + 1); i++) {
      if (F->wlist[i] != 0) return false;
    }
    return true;
  }

  // One simplex pivot: FTRAN of the entering column with its spike, optionally BTRAN of e_r with
  // the saved row, then the update (a rejected update refactorizes the new basis). Returns the
  // update's first result.
  int pivot(int32_t r, int32_t q, bool save) {
    const int32_t m = def.m;
    luvec<T> &ci = vec().colin;
    load(&ci, column(q));
    luftran(f(), &ci, &vec().colout, 1, &wc);
    if (save) {
      luvec<T> i = in(), o = out();
      load(&i, {{r, 1.0}});
      lubtransave(f(), &i, &o, &wc);
    }
    const int32_t leaving = f()->basishead[r];
    work->leaverow = r;
    work->request = 0;
    const int rc = lurefactor<T>(work, &wc);
    f()->basishead[r] = q;
    vstat[leaving] = VSTAT_LOWER;
    vstat[q] = r;
    (void)m;
    work->leaverow = -1;
    if (rc == LU_REFACTOR) {
      const int rc2 = refactor(work->request);
      EXPECT_EQ(rc2, 0);
    }
    return rc;
  }

  std::vector<double> lower, upper, obj;
  std::vector<int32_t> vstat, savedvstat, tempfix;
  std::vector<char> posmark, markedvars;
  std::vector<std::vector<int32_t>> bufidx;
  std::vector<std::vector<T>> bufval;
  std::vector<T> workvec;
  std::vector<int32_t> markvec;
  std::vector<int32_t> sin, oin;
  std::vector<T> sval, oval;
};

}  // namespace zelvon::test
