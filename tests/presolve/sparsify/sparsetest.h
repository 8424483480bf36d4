// Shared pieces of the cancellation and sparsification tests: the main presolve's working model
// of a definition with every line offered as changed, entry and activity read-outs, and the
// round trip of one reduction alone (presolved model built, enumerated, best point uncrushed).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mainred/preenum.h"
#include "model/model.h"
#include "preharness.h"
#include "presolve/core/prechgq.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon::test {

// The coefficient of a live entry (0 when none).
inline double entry(const prewmodel *w, int32_t row, int32_t col) {
  for (const prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
    if (e->col == col) return e->coef;
  }
  return 0.0;
}

// The first row whose stored activities differ from a fresh computation ("" when none).
inline std::string staleactivity(const prewmodel *w) {
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] < 0) continue;
    int32_t mininf = 0;
    int32_t maxinf = 0;
    double minsum = 0.0;
    double maxsum = 0.0;
    prerowact1(w, i, &mininf, &minsum, &maxinf, &maxsum, w->infbound, nullptr);
    const double r = w->rhs[i];
    const double scale = 1e-9 * (1.0 + std::fabs(minsum) + std::fabs(maxsum) + std::fabs(r));
    if (mininf != w->rowmininf[i] || maxinf != w->rowmaxinf[i] ||
        (mininf == 0 && std::fabs(minsum - r - w->rowminact[i]) > scale) ||
        (maxinf == 0 && std::fabs(maxsum - r - w->rowmaxact[i]) > scale)) {
      return "row " + std::to_string(i);
    }
  }
  return "";
}

// The working model of the main presolve for a definition, activities computed and every row
// and column offered as changed.
class mainwork {
 public:
  explicit mainwork(const premodeldef &d, int mipmode = 1,
                    const std::vector<std::pair<const char *, int>> &params = {}, bool quiet = true)
      : m_(d, quiet) {
    if (!quiet) ZLVsetintparam(m_.env(), "LogToConsole", 0);
    for (const auto &[name, value] : params) EXPECT_EQ(ZLVsetintparam(m_.env(), name, value), 0);
    workctrinit(&work_, 0);
    EXPECT_EQ(premodelcreate(m_.model(), nullptr, mipmode, &work_, &w_), 0);
    if (w_ == nullptr) return;
    if (precsrmatrix(w_)) {
      EXPECT_EQ(precsrtolist(w_, m_.env()), 0);
    }
    prerowact(w_, m_.env(), 0, nullptr);
    std::vector<int32_t> rows(static_cast<size_t>(w_->nrows));
    for (int32_t i = 0; i < w_->nrows; ++i) rows[static_cast<size_t>(i)] = i;
    premarkrows(w_->chgq, w_->nrows, rows.data());
    std::vector<int32_t> cols(static_cast<size_t>(w_->ncols));
    for (int32_t j = 0; j < w_->ncols; ++j) cols[static_cast<size_t>(j)] = j;
    premarkcols(w_->chgq, w_->ncols, cols.data());
  }
  ~mainwork() { premodelfree(m_.env(), &w_); }
  mainwork(const mainwork &) = delete;
  mainwork &operator=(const mainwork &) = delete;

  prewmodel *w() const { return w_; }
  ZLVenv *env() const { return m_.env(); }
  ZLVmodel *model() const { return m_.model(); }
  workctr *work() { return &work_; }
  int32_t kind() const { return w_->records != nullptr ? w_->records->kind : 0; }
  // Builds the presolved model; the working model is consumed.
  void build(ZLVmodel **p, pretrans **t) {
    ASSERT_EQ(prebuildpresolved(m_.model(), w_, nullptr, 0, p, t), 0);
    premodelfree(m_.env(), &w_);
    ASSERT_EQ(pretransprepare(m_.env(), *t), 0);
    (*t)->complete = 1;
  }

 private:
  premodel m_;
  workctr work_{};
  prewmodel *w_ = nullptr;
};

// True when every column is integer with at most 13 values, so the model can be enumerated.
inline bool narrowintegers(const premodeldef &d) {
  for (size_t j = 0; j < d.obj.size(); ++j) {
    if (d.types.empty() || d.types[j] == 'C' || d.ub[j] - d.lb[j] > 12.0) return false;
  }
  return true;
}

// The optimum of a model that has continuous or wide columns, by the solver without presolve.
inline enumerated solved(ZLVmodel *p) {
  enumerated r;
  ZLVsetintparam(ZLVgetenv(p), "Presolve", 0);
  ZLVsetdblparam(ZLVgetenv(p), "MIPGap", 0.0);
  EXPECT_EQ(ZLVoptimize(p), 0);
  int status = 0;
  ZLVgetintattr(p, "Status", &status);
  if (status != ZLV_OPTIMAL) return r;
  int n = 0;
  ZLVgetintattr(p, "NumVars", &n);
  double v = 0.0;
  ZLVgetdblattr(p, "ObjVal", &v);
  double objcon = 0.0;
  ZLVgetdblattr(p, "ObjCon", &objcon);
  r.value = v - objcon;
  r.x.resize(static_cast<size_t>(n));
  if (n > 0) ZLVgetdblattrarray(p, "X", 0, n, r.x.data());
  return r;
}

// Runs the reduction alone on the main presolve's working model of the integer definition d,
// then checks the presolved model: its enumerated optimum equals d's, and its best point
// uncrushed is feasible in d with d's optimum. Returns whether the reduction changed a line.
inline bool roundtrip(const premodeldef &d, const std::function<int(prewmodel *, ZLVenv *)> &red) {
  const enumerated original = enumerate(d);
  mainwork t(d);
  if (t.w() == nullptr) return false;
  const int32_t before = t.w()->ncoefmod;
  EXPECT_EQ(red(t.w(), t.env()), 0);
  const bool changed = t.w()->ncoefmod != before;
  EXPECT_EQ(wcheck(t.w()), "");
  EXPECT_EQ(staleactivity(t.w()), "");
  ZLVmodel *p = nullptr;
  pretrans *tr = nullptr;
  t.build(&p, &tr);
  if (tr == nullptr) return changed;
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> y;
  if (p != nullptr) {
    double objcon = 0.0;
    const premodeldef pd = readback(p, &objcon);
    const enumerated reduced = narrowintegers(pd) ? enumerate(pd) : solved(p);
    if (original.value == NOPOINT) {
      EXPECT_EQ(reduced.value, NOPOINT) << "an infeasible model gained a point";
    } else {
      EXPECT_NE(reduced.value, NOPOINT) << "the presolved model lost every point";
      if (reduced.value != NOPOINT) {
        EXPECT_NEAR(reduced.value + objcon, original.value, 1e-9 * (1 + std::fabs(original.value)));
        y = reduced.x;
      }
    }
  }
  if (original.value != NOPOINT && (p == nullptr || !y.empty())) {
    std::vector<double> x(static_cast<size_t>(n));
    EXPECT_EQ(preuncrushx(t.env(), tr, y.data(), x.data(), n), 0);
    EXPECT_LE(violation(d, x, true), 1e-9);
    EXPECT_NEAR(objective(d, x), original.value, 1e-9 * (1 + std::fabs(original.value)));
  }
  mdlfree(&p);
  pretransfree(t.env(), &tr);
  return changed;
}

}  // namespace zelvon::test
