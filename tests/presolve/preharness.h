// Shared pieces of the presolve tests: small models built through the C interface, a working
// model built from one, the working-model invariant checker, seeded random models with a
// planted feasible point, and the KKT check of an LP solution in the solution record's
// orientation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "model/model.h"
#include "model/store/mdlrec.h"
#include "presolve/core/core.h"
#include "presolve/lp/prelistcsr.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/presolve.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {

// A model in the caller's form: dense rows, bounds, types ('C', 'I', 'B', 'S', 'N').
struct premodeldef {
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<char> types;  // empty: all continuous
  std::vector<std::vector<double>> rows;
  std::vector<char> senses;
  std::vector<double> rhs;
  // Quadratic objective terms (i, j, q): q x_i x_j.
  std::vector<std::tuple<int, int, double>> qobj;
  // SOS sets: type and members.
  std::vector<std::pair<int, std::vector<int>>> sos;
  // Second-order cones: head first, then the other members.
  std::vector<std::vector<int>> cones;
};

// An environment (output off) with one model of the definition.
class premodel {
 public:
  explicit premodel(const premodeldef &def, bool quiet = true) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    if (quiet) ZLVsetintparam(env_, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    build(def);
  }
  ~premodel() {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  premodel(const premodel &) = delete;
  premodel &operator=(const premodel &) = delete;

  ZLVmodel *model() const { return model_; }
  ZLVenv *env() const { return ZLVgetenv(model_); }

 private:
  void build(const premodeldef &def) {
    const int n = static_cast<int>(def.obj.size());
    std::vector<double> obj = def.obj, lb = def.lb, ub = def.ub;
    std::vector<char> types = def.types;
    EXPECT_EQ(ZLVnewmodel(env_, &model_, "pre", n, obj.data(), lb.data(), ub.data(),
                          types.empty() ? nullptr : types.data(), nullptr),
              0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto &r : def.rows) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int j = 0; j < n; ++j) {
        if (r[j] != 0) ind.push_back(j), val.push_back(r[j]);
      }
    }
    std::vector<char> senses = def.senses;
    std::vector<double> rhs = def.rhs;
    const int m = static_cast<int>(def.rows.size());
    if (m > 0) {
      EXPECT_EQ(ZLVaddconstrs(model_, m, static_cast<int>(ind.size()), beg.data(), ind.data(),
                              val.data(), senses.data(), rhs.data(), nullptr),
                0);
    }
    if (!def.qobj.empty()) {
      std::vector<int> qi, qj;
      std::vector<double> qv;
      for (const auto &[i, j, q] : def.qobj) qi.push_back(i), qj.push_back(j), qv.push_back(q);
      EXPECT_EQ(ZLVaddqpterms(model_, static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data()),
                0);
    }
    for (const auto &[type, members] : def.sos) {
      std::vector<int> mem = members;
      std::vector<double> w;
      for (size_t k = 0; k < mem.size(); ++k) w.push_back(static_cast<double>(k + 1));
      int t = type;
      int b = 0;
      EXPECT_EQ(ZLVaddsos(model_, 1, static_cast<int>(mem.size()), &t, &b, mem.data(), w.data()),
                0);
    }
    for (const auto &members : def.cones) {
      std::vector<int> mem = members;
      EXPECT_EQ(ZLVaddcone(model_, static_cast<int>(mem.size()), mem.data()), 0);
    }
    ZLVsetintattr(model_, "ModelSense", def.sense);
    EXPECT_EQ(ZLVupdatemodel(model_), 0);
  }

  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

// A working model of a model, freed at the end of the scope.
class prework {
 public:
  prework(ZLVmodel *model, int mipmode) {
    workctrinit(&work_, 0);
    rc_ = premodelcreate(model, nullptr, mipmode, &work_, &w_);
  }
  ~prework() { premodelfree(w_ != nullptr ? w_->env : nullptr, &w_); }
  prework(const prework &) = delete;
  prework &operator=(const prework &) = delete;
  prewmodel *w() const { return w_; }
  int rc() const { return rc_; }
  workctr *work() { return &work_; }

 private:
  workctr work_{};
  prewmodel *w_ = nullptr;
  int rc_ = 0;
};

// Activities current, every row and column queued as changed.
inline void queueall(prewmodel *w) {
  prerowact(w, w->env, 0, nullptr);
  std::vector<int32_t> all(static_cast<size_t>(std::max(w->nrows, w->ncols)));
  for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int32_t>(k);
  premarkrows(w->chgq, w->nrows, all.data());
  premarkcols(w->chgq, w->ncols, all.data());
}

// Checks the bookkeeping of a working model's linked matrix and returns the first violation
// found ("" when all hold).
inline std::string wcheck(const prewmodel *w) {
  std::set<const prenode *> inrows;
  std::set<const prenode *> incols;
  int64_t linkedcol = 0;
  for (int32_t i = 0; i < w->nrows; ++i) {
    int32_t live = 0;
    for (const prenode *n = w->rowhead[i]; n != nullptr; n = n->nextinrow) {
      if (n->col < 0) continue;
      if (n->row != i)
        return "node of row " + std::to_string(n->row) + " in row " + std::to_string(i);
      if (!inrows.insert(n).second) return "live node twice in row lists";
      ++live;
    }
    if (w->rowcnt[i] >= 0 && live != w->rowcnt[i]) {
      return "row " + std::to_string(i) + " count " + std::to_string(w->rowcnt[i]) + " lists " +
             std::to_string(live);
    }
    if (w->rowcnt[i] < 0 && live != 0) return "removed row " + std::to_string(i) + " has entries";
  }
  for (int32_t j = 0; j < w->ncols; ++j) {
    int32_t live = 0;
    for (const prenode *n = w->colhead[j]; n != nullptr; n = n->nextincol) {
      ++linkedcol;
      if (n->col < 0) continue;
      if (n->col != j)
        return "node of column " + std::to_string(n->col) + " in column " + std::to_string(j);
      if (!incols.insert(n).second) return "live node twice in column lists";
      ++live;
    }
    if (w->colcnt[j] >= 0 && live != w->colcnt[j]) {
      return "column " + std::to_string(j) + " count " + std::to_string(w->colcnt[j]) + " lists " +
             std::to_string(live);
    }
  }
  if (inrows != incols) return "live nodes differ between row and column lists";
  if (linkedcol != w->nnz) {
    return "nnz " + std::to_string(w->nnz) + " but " + std::to_string(linkedcol) + " linked";
  }
  int64_t nfree = 0;
  for (const prenode *n = w->freelist; n != nullptr; n = n->nextincol) {
    if (incols.count(n) != 0) return "live node on the free list";
    ++nfree;
  }
  if (nfree != w->nfree)
    return "free count " + std::to_string(w->nfree) + " list " + std::to_string(nfree);
  int64_t npending = 0;
  for (const prenode *n = w->pending; n != nullptr; n = n->nextincol) ++npending;
  if (npending != w->npending) return "pending count differs";
  if (w->compressed == 0 && w->crowbeg != nullptr) {
    for (int32_t i = 0; i < w->nrows; ++i) {
      int32_t live = 0;
      for (int64_t p = w->crowbeg[i]; p < w->crowbeg[i] + w->crowlen[i]; ++p) {
        live += w->crowind[p] >= 0 ? 1 : 0;
      }
      if (w->rowcnt[i] >= 0 && live != w->rowcnt[i]) return "compressed row copy differs";
    }
  }
  return "";
}

// A seeded random model with a planted feasible point x0: rows of every sense that x0 satisfies
// (some tight, some with slack), free, boxed, fixed and one-sided columns, integer columns when
// asked.
struct plantedmodel {
  premodeldef def;
  std::vector<double> x0;
};

inline plantedmodel randomplanted(uint32_t seed, int n, int m, bool integer) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> small(-3, 3);
  plantedmodel p;
  premodeldef &d = p.def;
  d.sense = unit(rng) < 0.5 ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    const bool isint = integer && unit(rng) < 0.5;
    double v = isint ? small(rng) : std::round(unit(rng) * 40 - 20) / 4;
    double l = v - std::floor(unit(rng) * 3);
    double u = v + std::floor(unit(rng) * 3);
    const double shape = unit(rng);
    if (shape < 0.1) {
      l = -ZLV_INFINITY;
      u = ZLV_INFINITY;
    } else if (shape < 0.2) {
      l = u = v;
    } else if (shape < 0.3) {
      u = ZLV_INFINITY;
    } else if (shape < 0.4) {
      l = -ZLV_INFINITY;
    }
    p.x0.push_back(v);
    d.lb.push_back(l);
    d.ub.push_back(u);
    d.obj.push_back(small(rng));
    d.types.push_back(isint ? (l >= 0 && u <= 1 ? 'B' : 'I') : 'C');
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    double act = 0.0;
    for (int j = 0; j < n; ++j) {
      if (unit(rng) < 0.4) {
        row[j] = small(rng);
        act += row[j] * p.x0[j];
      }
    }
    const double r = unit(rng);
    const double slack = unit(rng) < 0.5 ? 0.0 : std::floor(unit(rng) * 4);
    if (r < 0.3) {
      d.senses.push_back('=');
      d.rhs.push_back(act);
    } else if (r < 0.65) {
      d.senses.push_back('<');
      d.rhs.push_back(act + slack);
    } else {
      d.senses.push_back('>');
      d.rhs.push_back(act - slack);
    }
    d.rows.push_back(row);
  }
  if (!integer) d.types.clear();
  return p;
}

// Largest violation of a point in a definition's rows and bounds (integrality when asked).
inline double violation(const premodeldef &d, const std::vector<double> &x, bool integrality) {
  double worst = 0.0;
  for (size_t j = 0; j < d.obj.size(); ++j) {
    worst = std::max({worst, d.lb[j] - x[j], x[j] - d.ub[j]});
    if (integrality && !d.types.empty() && d.types[j] != 'C') {
      worst = std::max(worst, std::fabs(x[j] - std::round(x[j])));
    }
  }
  for (size_t i = 0; i < d.rows.size(); ++i) {
    double act = 0.0;
    for (size_t j = 0; j < d.obj.size(); ++j) act += d.rows[i][j] * x[j];
    const double diff = act - d.rhs[i];
    if (d.senses[i] == '<') worst = std::max(worst, diff);
    if (d.senses[i] == '>') worst = std::max(worst, -diff);
    if (d.senses[i] == '=') worst = std::max(worst, std::fabs(diff));
  }
  return worst;
}

inline double objective(const premodeldef &d, const std::vector<double> &x) {
  double v = 0.0;
  for (size_t j = 0; j < d.obj.size(); ++j) v += d.obj[j] * x[j];
  for (const auto &[i, j, q] : d.qobj) v += q * x[i] * x[j];
  return v;
}

// KKT conditions of an LP solution (x, slack = rhs - activity, pi and rc in the solution
// record's minimisation form: rc = sense c - A'pi over the caller's rows with pi >= 0 on '<'
// rows) against the definition; returns the largest violation of primal feasibility, dual
// feasibility, stationarity and complementary slackness.
inline double kktviolation(const premodeldef &d, const std::vector<double> &x,
                           const std::vector<double> &pi, const std::vector<double> &rc) {
  const size_t n = d.obj.size();
  const size_t m = d.rows.size();
  double worst = violation(d, x, false);
  for (size_t j = 0; j < n; ++j) {
    double g = d.sense * d.obj[j];
    for (size_t i = 0; i < m; ++i) g += d.rows[i][j] * pi[i];
    worst = std::max(worst, std::fabs(g - rc[j]));
    // Reduced cost sign by the column's position: positive only at the lower bound, negative
    // only at the upper bound, zero strictly between.
    const bool atlo = std::fabs(x[j] - d.lb[j]) <= 1e-7;
    const bool atup = std::fabs(x[j] - d.ub[j]) <= 1e-7;
    if (!atlo) worst = std::max(worst, rc[j]);
    if (!atup) worst = std::max(worst, -rc[j]);
  }
  for (size_t i = 0; i < m; ++i) {
    double act = 0.0;
    for (size_t j = 0; j < n; ++j) act += d.rows[i][j] * x[j];
    const double slack = d.rhs[i] - act;
    if (d.senses[i] == '<') {
      worst = std::max(worst, -pi[i]);
      worst = std::max(worst, std::fabs(pi[i] * slack));
    } else if (d.senses[i] == '>') {
      worst = std::max(worst, pi[i]);
      worst = std::max(worst, std::fabs(pi[i] * slack));
    }
  }
  return worst;
}

inline double knownoptimum(const premodeldef &d) {
  premodel pm(d);
  ZLVsetintparam(pm.env(), "Presolve", 0);
  EXPECT_EQ(ZLVoptimize(pm.model()), 0);
  double v = 0.0;
  EXPECT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &v), 0);
  return v;
}

// Builds the presolved model of the working model *w, frees *w, and publishes the presolved
// model with its prepared transform on model. The transform, or null when none was built (then
// nothing is published).
inline pretrans *publishpresolved(ZLVenv *env, ZLVmodel *model, prewmodel **w) {
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  EXPECT_EQ(prebuildpresolved(model, *w, nullptr, 0, &p, &t), 0);
  premodelfree(env, w);
  if (t == nullptr) return nullptr;
  EXPECT_EQ(pretransprepare(env, t), 0);
  t->complete = 1;
  model->presolved = p;
  model->pretrans = t;
  return t;
}

// Applies a reduction to the working model of the definition (LP mode; with lists set on the
// linked lists, else on the compressed arrays), builds and publishes the presolved model,
// solves it, and checks the full uncrush: the objective of the model's optimum, the KKT
// conditions, one basic variable per row, and a warm start of the model from the uncrushed
// basis in no iteration.
inline void fulluncrushfixture(const premodeldef &d,
                               const std::function<void(prewmodel *)> &reduction, int expectkind,
                               bool lists) {
  const double optimum = knownoptimum(d);
  premodel pm(d);
  ZLVmodel *model = pm.model();
  ZLVenv *env = pm.env();
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  ASSERT_EQ(premodelcreate(model, nullptr, 0, &work, &w), 0);
  ASSERT_EQ(w->fullmode, 1);
  if (lists) {
    ASSERT_EQ(precsrtolist(w, env), 0);
    prerowact(w, env, 0, nullptr);
  } else {
    prerowactc(w, env, 0, nullptr);
  }
  reduction(w);
  if (expectkind > 0) {
    ASSERT_NE(w->records, nullptr);
    EXPECT_EQ(w->records->kind, expectkind);
  }
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  ASSERT_EQ(prebuildpresolved(model, w, nullptr, 0, &p, &t), 0);
  premodelfree(env, &w);
  ASSERT_EQ(pretransprepare(env, t), 0);
  t->complete = 1;
  model->presolved = p;
  model->pretrans = t;
  ASSERT_NE(p, nullptr);
  ZLVsetintparam(ZLVgetenv(p), "Presolve", 0);
  ASSERT_EQ(ZLVoptimize(p), 0);
  int status = 0;
  ZLVgetintattr(p, "Status", &status);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  const int64_t len = int64_t{t->workcols} + t->workrows;
  std::vector<int32_t> st(len);
  std::vector<double> x(len), dv(len);
  ASSERT_EQ(preuncrushbasis(model, model->data, p, t, st.data(), x.data(), dv.data()), 0);
  std::vector<double> xc(x.begin(), x.begin() + n);
  std::vector<double> rc(dv.begin(), dv.begin() + n);
  std::vector<double> pi(dv.begin() + t->workcols, dv.begin() + t->workcols + m);
  EXPECT_NEAR(objective(d, xc), optimum, 1e-9 * (1 + std::fabs(optimum)));
  EXPECT_LE(kktviolation(d, xc, pi, rc), 1e-7);
  int basic = 0;
  for (int64_t k = 0; k < n; ++k) basic += st[k] >= 0 ? 1 : 0;
  for (int32_t i = 0; i < m; ++i) basic += st[t->workcols + i] >= 0 ? 1 : 0;
  EXPECT_EQ(basic, m) << "a basis has one basic variable per row";
  // The model warm started from the uncrushed basis is optimal at once.
  std::vector<int> vb(n), cb(m);
  for (int32_t j = 0; j < n; ++j) vb[j] = st[j] >= 0 ? 0 : st[j] == -4 ? -1 : st[j];
  for (int32_t i = 0; i < m; ++i) {
    const int32_t s = st[t->workcols + i];
    cb[i] = s >= 0 ? 0 : -1;
  }
  mdlfree(&model->presolved);
  pretransfree(env, &model->pretrans);
  ZLVsetintparam(env, "Presolve", 0);
  ASSERT_EQ(ZLVsetintattrarray(model, "VBasis", 0, n, vb.data()), 0);
  ASSERT_EQ(ZLVsetintattrarray(model, "CBasis", 0, m, cb.data()), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  ZLVgetintattr(model, "Status", &status);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  double iters = -1;
  ZLVgetdblattr(model, "IterCount", &iters);
  EXPECT_EQ(iters, 0.0);
}

}  // namespace zelvon::test
