// Shared set-up of the reduction tests: small model definitions written in one call, and the
// working model of one (the LP presolve's compressed arrays or the main presolve's linked
// lists) with its activities computed and, unless asked otherwise, every row and column offered
// as changed, the way a reduction pass finds them after the model's first level.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "preharness.h"
#include "presolve/core/prechgq.h"
#include "presolve/dominance/predominance.h"

namespace zelvon::test {

// A minimisation over the columns and dense rows; types empty means all continuous.
inline premodeldef defmodel(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                            std::vector<std::vector<double>> rows, std::vector<char> senses,
                            std::vector<double> rhs, std::vector<char> types = {}, int sense = 1) {
  premodeldef d;
  d.sense = sense;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.types = std::move(types);
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

// The definition with the given column types.
inline premodeldef withtypes(premodeldef d, std::vector<char> types) {
  d.types = std::move(types);
  return d;
}

enum class workform { compressed, lists };

class changedwork {
 public:
  // params are integer parameters set before the working model is built.
  explicit changedwork(const premodeldef &d, workform form = workform::lists, bool offer = true,
                       const std::vector<std::pair<const char *, int>> &params = {})
      : m_(d) {
    for (const auto &[name, value] : params) ZLVsetintparam(m_.env(), name, value);
    workctrinit(&work_, 0);
    EXPECT_EQ(premodelcreate(m_.model(), nullptr, form == workform::lists ? 1 : 0, &work_, &w_), 0);
    if (w_ == nullptr) return;
    if (form == workform::lists) {
      prerowact(w_, m_.env(), 0, nullptr);
    } else {
      prerowactc(w_, m_.env(), 0, nullptr);
    }
    if (!offer) return;
    std::vector<int32_t> rows(static_cast<size_t>(w_->nrows));
    for (int32_t i = 0; i < w_->nrows; ++i) rows[static_cast<size_t>(i)] = i;
    premarkrows(w_->chgq, w_->nrows, rows.data());
    std::vector<int32_t> cols(static_cast<size_t>(w_->ncols));
    for (int32_t j = 0; j < w_->ncols; ++j) cols[static_cast<size_t>(j)] = j;
    premarkcols(w_->chgq, w_->ncols, cols.data());
  }
  ~changedwork() { premodelfree(m_.env(), &w_); }
  changedwork(const changedwork &) = delete;
  changedwork &operator=(const changedwork &) = delete;

  prewmodel *w() const { return w_; }
  ZLVenv *env() const { return m_.env(); }
  workctr *work() { return &work_; }
  // The parallel pass in the given mode.
  int pass(int mode) { return preparallel(w_, m_.env(), nullptr, mode, 0, nullptr); }
  int32_t liverows() const {
    int32_t k = 0;
    for (int32_t i = 0; i < w_->nrows; ++i) k += w_->rowcnt[i] >= 0 ? 1 : 0;
    return k;
  }
  // The kind of the newest record (0: none).
  int32_t kind() const { return w_->records != nullptr ? w_->records->kind : 0; }

 private:
  premodel m_;
  workctr work_{};
  prewmodel *w_ = nullptr;
};

// A solve of a definition: its status, and its objective and point when optimal.
struct solvedmodel {
  int status = 0;
  double value = 0.0;
  std::vector<double> x;
};

// Solves d with the parameters given by name and value.
inline solvedmodel solvedef(const premodeldef &d,
                            const std::vector<std::pair<const char *, std::string>> &params) {
  premodel pm(d);
  for (const auto &[name, value] : params) {
    EXPECT_EQ(ZLVsetparam(pm.env(), name, value.c_str()), 0) << name;
  }
  EXPECT_EQ(ZLVoptimize(pm.model()), 0);
  solvedmodel r;
  ZLVgetintattr(pm.model(), "Status", &r.status);
  if (r.status == ZLV_OPTIMAL) {
    const int n = static_cast<int>(d.obj.size());
    ZLVgetdblattr(pm.model(), "ObjVal", &r.value);
    r.x.resize(static_cast<size_t>(n));
    ZLVgetdblattrarray(pm.model(), "X", 0, n, r.x.data());
  }
  return r;
}

// d solved with the integer parameter param set to 1 against the solve without presolve (both
// with MIPGap 0): an optimum of the same value at a point feasible in d, or no optimum either;
// with alone, the presolved model solved by itself reaches the same optimum too (a lost
// objective constant shows there, not in the answer of the full solve). True when d has an
// optimum.
inline bool sameanswerwith(const premodeldef &d, const char *param, bool alone = false) {
  const solvedmodel r0 = solvedef(d, {{"Presolve", "0"}, {"MIPGap", "0"}});
  const solvedmodel r1 = solvedef(d, {{param, "1"}, {"MIPGap", "0"}});
  if (r0.status != ZLV_OPTIMAL) {
    EXPECT_NE(r1.status, ZLV_OPTIMAL) << "status without presolve " << r0.status;
    return false;
  }
  EXPECT_EQ(r1.status, ZLV_OPTIMAL);
  if (r1.status != ZLV_OPTIMAL) return true;
  EXPECT_NEAR(r1.value, r0.value, 1e-6 * (1 + std::fabs(r0.value)));
  EXPECT_LE(violation(d, r1.x, true), 1e-6);
  if (!alone) return true;
  premodel pm(d);
  ZLVsetintparam(pm.env(), param, 1);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  EXPECT_EQ(prepresolve(pm.model(), 1, nullptr, &work, &status), 0);
  EXPECT_EQ(status, 0);
  ZLVmodel *p = pm.model()->presolved;
  if (status != 0 || p == nullptr) return true;
  ZLVsetintparam(ZLVgetenv(p), "Presolve", 0);
  ZLVsetdblparam(ZLVgetenv(p), "MIPGap", 0);
  EXPECT_EQ(ZLVoptimize(p), 0);
  int ps = 0;
  double pv = 0.0;
  ZLVgetintattr(p, "Status", &ps);
  EXPECT_EQ(ps, ZLV_OPTIMAL);
  ZLVgetdblattr(p, "ObjVal", &pv);
  if (ps == ZLV_OPTIMAL) {
    EXPECT_NEAR(pv, r0.value, 1e-6 * (1 + std::fabs(r0.value)));
  }
  return true;
}

}  // namespace zelvon::test
