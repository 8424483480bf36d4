// Shared pieces of the piecewise-linear tests: a working model of a small model of continuous
// columns, the pending blocks of one translation, and a check of what an encoding admits: for a
// given x, every y that the pending rows, SOS sets and new columns allow.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/update/pending.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/prewmodel.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {

// An environment and a model of n continuous columns with the given bounds, its working model
// and the pending blocks of one translation.
class pwlharness {
 public:
  pwlharness(const std::vector<double> &lb, const std::vector<double> &ub) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    std::vector<double> l = lb, u = ub;
    const int n = static_cast<int>(l.size());
    EXPECT_EQ(ZLVnewmodel(env_, &model_, "pwl", n, nullptr, l.data(), u.data(), nullptr, nullptr),
              0);
    EXPECT_EQ(ZLVupdatemodel(model_), 0);
    workctrinit(&work_, 0);
    EXPECT_EQ(premodelcreate(model_, nullptr, 1, &work_, &w_), 0);
    menv_ = ZLVgetenv(model_);
    cols_ = mdlpendcolsnew(menv_, 128, 1024);
    rows_ = mdlpendrowsnew(menv_, 128, 1024);
    sos_ = mdlpendsosnew(menv_, 128, 1024);
  }
  ~pwlharness() {
    mdlpendcolsfree(menv_, &cols_);
    mdlpendrowsfree(menv_, &rows_);
    mdlpendsosfree(menv_, &sos_);
    premodelfree(menv_, &w_);
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  pwlharness(const pwlharness &) = delete;
  pwlharness &operator=(const pwlharness &) = delete;

  ZLVenv *env() const { return menv_; }
  ZLVmodel *model() const { return model_; }
  prewmodel *w() const { return w_; }
  mdlpendcols *cols() const { return cols_; }
  mdlpendrows *rows() const { return rows_; }
  mdlpendsos *sos() const { return sos_; }

  // Every y that the pending structure admits at x for the relation of columns xcol, ycol
  // (ascending, duplicates within 1e-7 merged). Supports of at most two new columns are tried,
  // as the SOS sets allow; the y bounds of the working model apply. The first skipcols new
  // columns and skiprows pending rows (a structure around the relation) are left out.
  std::vector<double> admitted(int32_t xcol, int32_t ycol, double x, int32_t skipcols = 0,
                               int32_t skiprows = 0) const {
    skiprows_ = skiprows;
    const int32_t base = w_->ncols + skipcols;
    const int32_t k = cols_->count - skipcols;
    std::vector<double> ys;
    std::vector<std::vector<int32_t>> supports;
    if (k == 0) supports.push_back({});
    for (int32_t a = 0; a < k; ++a) {
      supports.push_back({base + a});
      for (int32_t b = a + 1; b < k; ++b) supports.push_back({base + a, base + b});
    }
    for (const auto &s : supports) {
      if (!sosallow(s)) continue;
      double y = 0;
      if (solve(xcol, ycol, x, s, &y)) add(&ys, y);
    }
    std::vector<double> out;
    for (double y : ys) {
      if (y >= w_->lb[ycol] - 1e-7 && y <= w_->ub[ycol] + 1e-7) out.push_back(y);
    }
    return out;
  }

 private:
  static void add(std::vector<double> *ys, double y) {
    for (double v : *ys) {
      if (std::fabs(v - y) <= 1e-7) return;
    }
    ys->push_back(y);
    std::sort(ys->begin(), ys->end());
  }

  // The support respects every SOS1 (one member) and SOS2 (two neighbouring members) set.
  bool sosallow(const std::vector<int32_t> &s) const {
    for (int32_t q = 0; q < sos_->count; ++q) {
      std::vector<int32_t> pos;
      for (int32_t p = sos_->beg[q]; p < sos_->beg[q + 1]; ++p) {
        if (std::find(s.begin(), s.end(), sos_->ind[p]) != s.end()) pos.push_back(p);
      }
      if (sos_->type[q] == 1 && pos.size() > 1) return false;
      if (sos_->type[q] == 2 && pos.size() > 1 && pos.back() - pos.front() > 1) return false;
    }
    return true;
  }

  // Least squares over the unknowns y and the support's columns (others 0), x fixed; true when
  // the rows hold exactly, the support weights are non-negative and y is determined.
  bool solve(int32_t xcol, int32_t ycol, double x, const std::vector<int32_t> &s, double *y) const {
    std::vector<int32_t> unk = {ycol};
    for (int32_t c : s) unk.push_back(c);
    const size_t nu = unk.size();
    std::vector<std::vector<double>> a;
    std::vector<double> b;
    for (int32_t r = skiprows_; r < rows_->count; ++r) {
      std::vector<double> row(nu, 0.0);
      double rhs = rows_->rhs[r];
      for (int64_t p = rows_->beg[r]; p < rows_->beg[r + 1]; ++p) {
        const int32_t j = rows_->ind[p];
        const double v = rows_->val[p];
        bool known = true;
        for (size_t u = 0; u < nu; ++u) {
          if (unk[u] == j) row[u] += v, known = false;
        }
        if (known && j == xcol) rhs -= v * x;
      }
      a.push_back(row);
      b.push_back(rhs);
    }
    // Normal equations (A'A) z = A'b, solved by elimination with pivoting.
    std::vector<std::vector<double>> m(nu, std::vector<double>(nu + 1, 0.0));
    for (size_t r = 0; r < a.size(); ++r) {
      for (size_t i = 0; i < nu; ++i) {
        for (size_t j = 0; j < nu; ++j) m[i][j] += a[r][i] * a[r][j];
        m[i][nu] += a[r][i] * b[r];
      }
    }
    for (size_t c = 0; c < nu; ++c) {
      size_t piv = c;
      for (size_t r = c + 1; r < nu; ++r) {
        if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
      }
      if (std::fabs(m[piv][c]) < 1e-12) return false;
      std::swap(m[c], m[piv]);
      for (size_t r = 0; r < nu; ++r) {
        if (r == c) continue;
        const double f = m[r][c] / m[c][c];
        for (size_t j = c; j <= nu; ++j) m[r][j] -= f * m[c][j];
      }
    }
    std::vector<double> z(nu);
    for (size_t i = 0; i < nu; ++i) z[i] = m[i][nu] / m[i][i];
    for (size_t r = 0; r < a.size(); ++r) {
      double lhs = 0;
      for (size_t i = 0; i < nu; ++i) lhs += a[r][i] * z[i];
      if (std::fabs(lhs - b[r]) > 1e-7) return false;
    }
    for (size_t i = 1; i < nu; ++i) {
      if (z[i] < -1e-9) return false;
    }
    *y = z[0];
    return true;
  }

  ZLVenv *env_ = nullptr;
  ZLVenv *menv_ = nullptr;
  ZLVmodel *model_ = nullptr;
  workctr work_{};
  prewmodel *w_ = nullptr;
  mdlpendcols *cols_ = nullptr;
  mdlpendrows *rows_ = nullptr;
  mdlpendsos *sos_ = nullptr;
  mutable int32_t skiprows_ = 0;
};

// The ordinates of y = pwl(x) through the points at x (both at a vertical jump), the first and
// last segments extended linearly.
inline std::vector<double> pwlvalues(const std::vector<double> &xs, const std::vector<double> &ys,
                                     double x) {
  const size_t n = xs.size();
  std::vector<double> out;
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(xs[i] - x) <= 1e-9) out.push_back(ys[i]);
  }
  if (out.empty()) {
    size_t i = 0;
    if (x > xs[0]) {
      i = n - 2;
      for (size_t k = 0; k + 1 < n; ++k) {
        if (x < xs[k + 1]) {
          i = k;
          break;
        }
      }
    }
    out.push_back(ys[i] + (x - xs[i]) * (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]));
  }
  std::sort(out.begin(), out.end());
  std::vector<double> uniq;
  for (double v : out) {
    if (uniq.empty() || std::fabs(uniq.back() - v) > 1e-7) uniq.push_back(v);
  }
  return uniq;
}

}  // namespace zelvon::test
