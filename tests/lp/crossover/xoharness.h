// Interior points of an LP for crossover tests, built from simplex solves of the same model:
// x* and y* optimal; x-hat the mean of K vertices under random objectives (primal feasible);
// y-hat the optimal duals after moving the right-hand side to A x~ for a random x~ within the
// bounds (dual feasibility does not depend on b). point(theta, K) mixes them: feasible both
// ways, with a gap of order theta and many variables strictly inside their bounds. Used by the
// crossover tests and by bench/crossover_run.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {

class interiorpoints {
 public:
  // model: read and unsolved; its parameters are left as found.
  explicit interiorpoints(ZLVmodel *model) : model_(model) {
    ZLVgetintattr(model, "NumVars", &n_);
    ZLVgetintattr(model, "NumConstrs", &m_);
    obj_ = get("Obj", n_);
    lb_ = get("LB", n_);
    ub_ = get("UB", n_);
    rhs_ = get("RHS", m_);
  }
  int n() const { return n_; }
  int m() const { return m_; }

  // The optimal vertex of the given method (0 primal, 1 dual simplex) and its duals.
  bool optimum(int method, std::vector<double> *x, std::vector<double> *y, double *obj) {
    ZLVenv *env = ZLVgetenv(model_);
    ZLVsetintparam(env, "Method", method);
    ZLVsetintparam(env, "OutputFlag", 0);
    ZLVreset(model_, 0);
    if (ZLVoptimize(model_) != 0 || status() != ZLV_OPTIMAL) return false;
    *x = get("X", n_);
    *y = get("Pi", m_);
    ZLVgetdblattr(model_, "ObjVal", obj);
    return true;
  }

  // The mixed point for theta and K random vertices; false when a solve failed.
  bool point(double theta, int k, std::vector<double> *x, std::vector<double> *y,
             double *optobj) {
    std::vector<double> xs, ys;
    if (!optimum(1, &xs, &ys, optobj)) return false;
    std::mt19937_64 rng(20240913);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<double> xhat(n_, 0.0);
    for (int r = 0; r < k; r++) {
      std::vector<double> c(n_);
      for (double &v : c) v = uni(rng) - 0.5;
      set("Obj", c);
      ZLVreset(model_, 0);
      std::vector<double> v = xs;
      if (ZLVoptimize(model_) == 0 && status() == ZLV_OPTIMAL) v = get("X", n_);
      for (int j = 0; j < n_; j++) xhat[j] += v[j] / k;
    }
    set("Obj", obj_);
    std::vector<double> xt(n_);
    for (int j = 0; j < n_; j++) {
      const double l = lb_[j] > -1e20 ? lb_[j] : -10, u = ub_[j] < 1e20 ? ub_[j] : l + 10;
      xt[j] = l + (u - l) * uni(rng);
    }
    std::vector<double> act(m_, 0.0);
    int nz = 0, count = 0;
    ZLVgetintattr(model_, "NumNZs", &nz);
    std::vector<int> beg(n_ + 1), ind(nz + 1);
    std::vector<double> val(nz + 1);
    ZLVgetvars(model_, &count, beg.data(), ind.data(), val.data(), 0, n_);
    beg[n_] = count;
    for (int j = 0; j < n_; j++) {
      for (int t = beg[j]; t < beg[j + 1]; t++) act[ind[t]] += val[t] * xt[j];
    }
    set("RHS", act);
    ZLVreset(model_, 0);
    std::vector<double> yhat = ys;
    if (ZLVoptimize(model_) == 0 && status() == ZLV_OPTIMAL) yhat = get("Pi", m_);
    set("RHS", rhs_);
    ZLVreset(model_, 0);
    if (failed_) return false;
    x->resize(n_);
    y->resize(m_);
    for (int j = 0; j < n_; j++) (*x)[j] = (1 - theta) * xs[j] + theta * xhat[j];
    for (int i = 0; i < m_; i++) (*y)[i] = (1 - theta) * ys[i] + theta * yhat[i];
    return true;
  }

  // Crossover from the start vectors through ZLVoptimize (Method 2, LPWarmStart 2).
  int crossover(const std::vector<double> &x, const std::vector<double> &y) {
    ZLVreset(model_, 0);
    int rc = ZLVsetdblattrarray(model_, "PStart", 0, n_, const_cast<double *>(x.data()));
    if (rc == 0) rc = ZLVsetdblattrarray(model_, "DStart", 0, m_, const_cast<double *>(y.data()));
    if (rc != 0) return rc;
    ZLVenv *env = ZLVgetenv(model_);
    ZLVsetintparam(env, "Method", 2);
    ZLVsetintparam(env, "LPWarmStart", 2);
    rc = ZLVoptimize(model_);
    ZLVsetintparam(env, "Method", -1);
    ZLVsetintparam(env, "LPWarmStart", -1);
    return rc;
  }

  int status() {
    int s = 0;
    ZLVgetintattr(model_, "Status", &s);
    return s;
  }
  double objval() {
    double v = 0;
    ZLVgetdblattr(model_, "ObjVal", &v);
    return v;
  }

 private:
  ZLVmodel *model_;
  int n_ = 0, m_ = 0;
  bool failed_ = false;  // an attribute call failed
  std::vector<double> obj_, lb_, ub_, rhs_;

  std::vector<double> get(const char *name, int count) {
    std::vector<double> v(count, 0.0);
    if (count > 0 && ZLVgetdblattrarray(model_, name, 0, count, v.data()) != 0) failed_ = true;
    return v;
  }
  void set(const char *name, std::vector<double> v) {
    if (!v.empty() &&
        ZLVsetdblattrarray(model_, name, 0, static_cast<int>(v.size()), v.data()) != 0) {
      failed_ = true;
    }
    ZLVupdatemodel(model_);
  }
};

}  // namespace zelvon::test
