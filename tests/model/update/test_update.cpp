// The model update: a randomised differential test against a dense reference model under both
// update modes, the order and edge cases of the steps, and updates that fail at every
// allocation in turn.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "model/store/deactview.h"
#include "model/store/mdladd.h"
#include "model/update/mdlupdate.h"
#include "model/update/pending.h"
#include "model/update/updsteps.h"
#include "modeltest.h"
#include "updtest.h"

namespace zelvon::test {
namespace {

// ---- The reference: the caller's view of a linear model, with queued items already in it ----

struct refmodel {
  int committedvars = 0;  // items the model data holds
  int committedcons = 0;
  std::vector<double> lb, ub, obj;
  std::vector<char> vtype;
  std::vector<std::string> vname;
  std::vector<bool> vdel;
  std::vector<double> rhs;
  std::vector<char> sense;
  std::vector<std::string> cname;
  std::vector<bool> cdel;
  std::map<std::pair<int, int>, double> a;  // (row, column) -> coefficient
  int modelsense = 1;
  double objcon = 0.0;
  // Range columns created at the next update, in the order of their rows: row, width, name.
  struct rangecol {
    int row;
    double width;
    std::string name;
  };
  std::vector<rangecol> ranges;

  int nvars() const { return static_cast<int>(lb.size()); }
  int ncons() const { return static_cast<int>(rhs.size()); }

  void addvar(double l, double u, double o, char t, const std::string &name) {
    lb.push_back(l);
    ub.push_back(u);
    obj.push_back(o);
    vtype.push_back(t);
    vname.push_back(name);
    vdel.push_back(false);
  }
  void addcons(double r, char s, const std::string &name) {
    rhs.push_back(r);
    sense.push_back(s);
    cname.push_back(name);
    cdel.push_back(false);
  }
  void setcoef(int r, int j, double v) {
    if (v == 0.0) {
      a.erase({r, j});
    } else {
      a[{r, j}] = v;
    }
  }

  // What the update does: range columns behind every variable, then the removals.
  void update() {
    for (const rangecol &rc : ranges) {
      addvar(0.0, rc.width, 0.0, 'C', rc.name);
      setcoef(rc.row, nvars() - 1, 1.0);
    }
    ranges.clear();
    std::vector<int> colmap(lb.size(), -1);
    std::vector<int> rowmap(rhs.size(), -1);
    int nj = 0;
    for (size_t j = 0; j < lb.size(); ++j) {
      if (vdel[j]) continue;
      colmap[j] = nj;
      lb[nj] = lb[j];
      ub[nj] = ub[j];
      obj[nj] = obj[j];
      vtype[nj] = vtype[j];
      vname[nj] = vname[j];
      ++nj;
    }
    int ni = 0;
    for (size_t i = 0; i < rhs.size(); ++i) {
      if (cdel[i]) continue;
      rowmap[i] = ni;
      rhs[ni] = rhs[i];
      sense[ni] = sense[i];
      cname[ni] = cname[i];
      ++ni;
    }
    std::map<std::pair<int, int>, double> kept;
    for (const auto &[key, v] : a) {
      const int r = rowmap[key.first];
      const int c = colmap[key.second];
      if (r >= 0 && c >= 0) kept[{r, c}] = v;
    }
    a.swap(kept);
    for (auto *v : {&lb, &ub, &obj}) v->resize(nj);
    vtype.resize(nj);
    vname.resize(nj);
    vdel.assign(nj, false);
    rhs.resize(ni);
    sense.resize(ni);
    cname.resize(ni);
    cdel.assign(ni, false);
    committedvars = nj;
    committedcons = ni;
  }
};

// Compares everything a caller can read of the model with the reference.
void expectsame(ZLVmodel *model, const refmodel &ref, const std::string &when) {
  SCOPED_TRACE(when);
  expectconsistent(model);
  const int n = ref.nvars();
  const int m = ref.ncons();
  ASSERT_EQ(intattr(model, "NumVars"), n);
  ASSERT_EQ(intattr(model, "NumConstrs"), m);
  EXPECT_EQ(intattr(model, "NumNZs"), static_cast<int>(ref.a.size()));
  EXPECT_EQ(intattr(model, "ModelSense"), ref.modelsense);
  double objcon = 0;
  EXPECT_EQ(ZLVgetdblattr(model, "ObjCon", &objcon), 0);
  EXPECT_EQ(objcon, ref.objcon);
  EXPECT_EQ(dblattrs(model, "LB", n), ref.lb);
  EXPECT_EQ(dblattrs(model, "UB", n), ref.ub);
  EXPECT_EQ(dblattrs(model, "Obj", n), ref.obj);
  EXPECT_EQ(charattrs(model, "VType", n), std::string(ref.vtype.begin(), ref.vtype.end()));
  EXPECT_EQ(strattrs(model, "VarName", n), ref.vname);
  EXPECT_EQ(dblattrs(model, "RHS", m), ref.rhs);
  EXPECT_EQ(charattrs(model, "Sense", m), std::string(ref.sense.begin(), ref.sense.end()));
  EXPECT_EQ(strattrs(model, "ConstrName", m), ref.cname);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double v = -1;
      ASSERT_EQ(ZLVgetcoeff(model, i, j, &v), 0);
      auto it = ref.a.find({i, j});
      ASSERT_EQ(v, it == ref.a.end() ? 0.0 : it->second) << "coefficient " << i << "," << j;
    }
  }
}

// How the test switches UpdateMode: always 0, always 1, or at random between updates.
enum class modes { zero, one, mixed };

std::ostream &operator<<(std::ostream &out, modes m) {
  return out << (m == modes::zero ? "UpdateMode 0" : m == modes::one ? "UpdateMode 1" : "both");
}

class UpdateDifferential : public modelfixture, public ::testing::WithParamInterface<modes> {};

TEST_P(UpdateDifferential, RandomChangesMatchTheReference) {
  const modes mode = GetParam();
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(mode));
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto value = [&]() { return uniform(-40, 40) / 4.0; };
    auto coef = [&]() {
      double v = uniform(1, 40) / 4.0;
      return uniform(0, 1) != 0 ? v : -v;
    };
    int uid = 0;
    auto newname = [&](char p) { return std::string(1, p) + std::to_string(uid++); };

    refmodel ref;
    // A loaded model of 4 variables and 3 rows.
    const int n0 = 4, m0 = 3;
    std::vector<std::string> vn, cn;
    for (int j = 0; j < n0; ++j) ref.addvar(0.0, 10.0, value(), 'C', vn.emplace_back(newname('x')));
    for (int i = 0; i < m0; ++i) {
      ref.addcons(value(), "<=>"[i % 3], cn.emplace_back(newname('r')));
    }
    std::vector<int> vbeg, vlen, vind;
    std::vector<double> vval;
    for (int j = 0; j < n0; ++j) {
      vbeg.push_back(static_cast<int>(vind.size()));
      for (int i = 0; i < m0; ++i) {
        if (uniform(0, 2) == 0) continue;
        const double v = coef();
        vind.push_back(i);
        vval.push_back(v);
        ref.setcoef(i, j, v);
      }
      vlen.push_back(static_cast<int>(vind.size()) - vbeg.back());
    }
    vind.push_back(0);
    vval.push_back(0);
    std::vector<char *> vnp, cnp;
    for (auto &s : vn) vnp.push_back(s.data());
    for (auto &s : cn) cnp.push_back(s.data());
    ZLVmodel *&model = keep(nullptr);
    ASSERT_EQ(ZLVloadmodel(env, &model, "diff", n0, m0, 1, 0.0, ref.obj.data(), ref.sense.data(),
                           ref.rhs.data(), vbeg.data(), vlen.data(), vind.data(), vval.data(),
                           ref.lb.data(), ref.ub.data(), nullptr, vnp.data(), cnp.data()),
              0);
    ref.committedvars = n0;
    ref.committedcons = m0;
    ZLVenv *menv = ZLVgetenv(model);
    int updatemode = mode == modes::zero ? 0 : 1;
    ASSERT_EQ(ZLVsetintparam(menv, "UpdateMode", updatemode), 0);

    for (int step = 0; step < 220; ++step) {
      // Items the queued changes may address.
      const int nv = updatemode != 0 ? ref.nvars() : ref.committedvars;
      const int nc = updatemode != 0 ? ref.ncons() : ref.committedcons;
      const int op = uniform(0, 16) == 16 ? 1 : uniform(0, 15);
      if (op == 0) {  // variables
        const int k = uniform(1, 3);
        std::vector<int> beg;
        std::vector<int> ind;
        std::vector<double> val, l, u, o;
        std::vector<char> t;
        std::vector<std::string> names;
        for (int q = 0; q < k; ++q) {
          beg.push_back(static_cast<int>(ind.size()));
          const char type = "CCIB"[uniform(0, 3)];
          const double lo = type == 'B' ? 0.0 : uniform(-5, 0);
          const double up = type == 'B' ? 1.0 : uniform(1, 9);
          l.push_back(lo);
          u.push_back(up);
          o.push_back(value());
          t.push_back(type);
          names.push_back(newname('x'));
          std::vector<int> rows;
          for (int i = 0; i < nc; ++i) {
            if (uniform(0, 2) == 0) rows.push_back(i);
          }
          for (int i : rows) {
            ind.push_back(i);
            val.push_back(coef());
          }
        }
        std::vector<const char *> np;
        for (auto &s : names) np.push_back(s.c_str());
        ASSERT_EQ(ZLVaddvars(model, k, static_cast<int>(ind.size()), beg.data(), ind.data(),
                             val.data(), o.data(), l.data(), u.data(), t.data(), np.data()),
                  0)
            << ZLVgetmerrormsg(model);
        beg.push_back(static_cast<int>(ind.size()));
        for (int q = 0; q < k; ++q) {
          ref.addvar(l[q], u[q], o[q], t[q], names[q]);
          for (int p = beg[q]; p < beg[q + 1]; ++p) ref.setcoef(ind[p], ref.nvars() - 1, val[p]);
        }
      } else if (op == 1) {  // constraints, ordinary or ranges
        const bool range = uniform(0, 2) == 0;
        std::vector<int> cols;
        for (int j = 0; j < nv; ++j) {
          if (uniform(0, 2) == 0) cols.push_back(j);
        }
        std::vector<double> val;
        for (size_t q = 0; q < cols.size(); ++q) val.push_back(coef());
        const std::string name = newname('r');
        if (range) {
          const double lo = uniform(-8, 0);
          const double up = lo + uniform(0, 6);
          ASSERT_EQ(ZLVaddrangeconstr(model, static_cast<int>(cols.size()), cols.data(), val.data(),
                                      lo, up, name.c_str()),
                    0);
          ref.addcons(up, '=', name);
          ref.ranges.push_back({ref.ncons() - 1, up - lo, "Rg" + name});
        } else {
          const char s = "<=>"[uniform(0, 2)];
          const double r = value();
          ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(cols.size()), cols.data(), val.data(), s,
                                 r, name.c_str()),
                    0);
          ref.addcons(r, s, name);
        }
        for (size_t q = 0; q < cols.size(); ++q) ref.setcoef(ref.ncons() - 1, cols[q], val[q]);
      } else if (op == 2 && nv > 0) {  // deletions of variables
        const int j = uniform(0, nv - 1);
        ASSERT_EQ(ZLVdelvars(model, 1, &j), 0);
        ref.vdel[j] = true;
      } else if (op == 3 && nc > 0) {
        const int i = uniform(0, nc - 1);
        ASSERT_EQ(ZLVdelconstrs(model, 1, &i), 0);
        ref.cdel[i] = true;
      } else if (op <= 5 && nv > 0 && nc > 0) {  // coefficients, new, changed or removed
        const int i = uniform(0, nc - 1);
        const int j = uniform(0, nv - 1);
        const double v = uniform(0, 3) == 0 ? 0.0 : coef();
        ASSERT_EQ(ZLVchgcoeffs(model, 1, &i, &j, &v), 0) << ZLVgetmerrormsg(model);
        ref.setcoef(i, j, v);
      } else if (op == 6 && nv > 0) {
        const int j = uniform(0, nv - 1);
        const double v = uniform(-6, 2);
        ASSERT_EQ(ZLVsetdblattrelement(model, "LB", j, v), 0) << ZLVgetmerrormsg(model);
        ref.lb[j] = v;
      } else if (op == 7 && nv > 0) {
        const int j = uniform(0, nv - 1);
        const double v = uniform(0, 12);
        ASSERT_EQ(ZLVsetdblattrelement(model, "UB", j, v), 0);
        ref.ub[j] = v;
      } else if (op == 8 && nv > 0) {
        const int j = uniform(0, nv - 1);
        const double v = value();
        ASSERT_EQ(ZLVsetdblattrelement(model, "Obj", j, v), 0);
        ref.obj[j] = v;
      } else if (op == 9 && nc > 0) {
        const int i = uniform(0, nc - 1);
        const double v = value();
        ASSERT_EQ(ZLVsetdblattrelement(model, "RHS", i, v), 0);
        ref.rhs[i] = v;
      } else if (op == 10 && nc > 0) {
        const int i = uniform(0, nc - 1);
        const char s = "<=>"[uniform(0, 2)];
        ASSERT_EQ(ZLVsetcharattrelement(model, "Sense", i, s), 0);
        ref.sense[i] = s;
      } else if (op == 11 && nv > 0) {
        const int j = uniform(0, nv - 1);
        const char t = "CI"[uniform(0, 1)];
        ASSERT_EQ(ZLVsetcharattrelement(model, "VType", j, t), 0);
        ref.vtype[j] = t;
      } else if (op == 12 && nv > 0) {
        const int j = uniform(0, nv - 1);
        std::string name = uniform(0, 3) == 0 ? std::string() : newname('y');
        ASSERT_EQ(ZLVsetstrattrelement(model, "VarName", j, name.c_str()), 0);
        ref.vname[j] = name.empty() ? "C" + std::to_string(j) : name;
      } else if (op == 13 && nc > 0) {
        const int i = uniform(0, nc - 1);
        std::string name = uniform(0, 3) == 0 ? std::string() : newname('s');
        ASSERT_EQ(ZLVsetstrattrelement(model, "ConstrName", i, name.c_str()), 0);
        ref.cname[i] = name.empty() ? "R" + std::to_string(i) : name;
      } else if (op == 14) {
        if (uniform(0, 1) == 0) {
          const int s = uniform(0, 1) == 0 ? 1 : -1;
          ASSERT_EQ(ZLVsetintattr(model, "ModelSense", s), 0);
          ref.modelsense = s;
        } else {
          const double c = value();
          ASSERT_EQ(ZLVsetdblattr(model, "ObjCon", c), 0);
          ref.objcon = c;
        }
      } else if (op == 15) {
        ASSERT_EQ(ZLVupdatemodel(model), 0) << ZLVgetmerrormsg(model);
        ref.update();
        expectsame(model, ref, "step " + std::to_string(step));
        if (HasFatalFailure()) return;
        if (mode == modes::mixed && uniform(0, 1) == 0) {
          updatemode = 1 - updatemode;
          ASSERT_EQ(ZLVsetintparam(menv, "UpdateMode", updatemode), 0);
        }
      }
    }
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ref.update();
    expectsame(model, ref, "final");
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, UpdateDifferential,
                         ::testing::Values(modes::zero, modes::one, modes::mixed),
                         [](const auto &info) {
                           return std::string(info.param == modes::zero  ? "UpdateMode0"
                                              : info.param == modes::one ? "UpdateMode1"
                                                                         : "Switching");
                         });

// ---- The steps, case by case ----

class StepTest : public modelfixture {
 protected:
  // Variables x0..x2 (bounds [0, 10]) and rows r0: x0 + x1 <= 4, r1: 2 x1 + 3 x2 >= 6.
  ZLVmodel *newmodel(int objsense = 1) {
    ZLVmodel *&model = keep(nullptr);
    const int vbeg[] = {0, 1, 3};
    const int vlen[] = {1, 2, 1};
    const int vind[] = {0, 0, 1, 1};
    const double vval[] = {1, 1, 2, 3};
    const double obj[] = {1, 2, 3};
    const double lb[] = {0, 0, 0};
    const double ub[] = {10, 10, 10};
    const char sense[] = {'<', '>'};
    const double rhs[] = {4, 6};
    const char *vn[] = {"x0", "x1", "x2"};
    const char *cn[] = {"r0", "r1"};
    EXPECT_EQ(
        ZLVloadmodel(env, &model, "steps", 3, 2, objsense, 0.0, const_cast<double *>(obj),
                     const_cast<char *>(sense), const_cast<double *>(rhs), const_cast<int *>(vbeg),
                     const_cast<int *>(vlen), const_cast<int *>(vind), const_cast<double *>(vval),
                     const_cast<double *>(lb), const_cast<double *>(ub), nullptr,
                     const_cast<char **>(vn), const_cast<char **>(cn)),
        0);
    return model;
  }

  static double coef(ZLVmodel *model, int row, int col) {
    double v = -1;
    EXPECT_EQ(ZLVgetcoeff(model, row, col, &v), 0);
    return v;
  }

  static std::vector<double> sosweights(ZLVmodel *model, std::vector<int> *members) {
    int n = 0;
    EXPECT_EQ(ZLVgetsos(model, &n, nullptr, nullptr, nullptr, nullptr, 0, 1), 0);
    std::vector<int> type(1), beg(1), ind(static_cast<size_t>(n));
    std::vector<double> w(static_cast<size_t>(n));
    EXPECT_EQ(ZLVgetsos(model, &n, type.data(), beg.data(), ind.data(), w.data(), 0, 1), 0);
    if (members != nullptr) *members = ind;
    return w;
  }
};

TEST_F(StepTest, SosWeightsAreOrderedAtTheStartOfTheNextUpdate) {
  struct soscase {
    std::vector<double> weights;
    std::vector<double> after;
    std::vector<int> members;
    bool warns;
  };
  const std::vector<soscase> cases = {
      {{3, 1, 2}, {3, 2, 1}, {0, 2, 1}, false},
      {{1, 2, 2}, {1, 2, 2}, {0, 1, 2}, false},  // monotone: left alone
      {{2, 1, 2}, {2, 2, 1}, {2, 0, 1}, true},   // equal weights: the later member first
  };
  for (const soscase &c : cases) {
    ZLVmodel *model = newmodel();
    const int beg[] = {0};
    const int ind[] = {0, 1, 2};
    const int type[] = {1};
    ASSERT_EQ(ZLVaddsos(model, 1, 3, type, beg, ind, c.weights.data()), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    EXPECT_EQ(sosweights(model, nullptr), c.weights) << "not ordered by the update adding it";
    log.clear();
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    std::vector<int> members;
    EXPECT_EQ(sosweights(model, &members), c.after);
    EXPECT_EQ(members, c.members);
    EXPECT_EQ(log.find("Warning: model has duplicate SOS weights (could lead to inconsistent "
                       "results)\n") != std::string::npos,
              c.warns);
  }
}

TEST_F(StepTest, RangeRowsBecomeEqualitiesWithARangeColumn) {
  ZLVmodel *model = newmodel();
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(ZLVaddrangeconstr(model, 2, ind, val, 1, 4, "rng"), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(intattr(model, "NumVars"), 4);
  EXPECT_EQ(charattrs(model, "Sense", 3), "<>=");
  EXPECT_EQ(dblattrs(model, "RHS", 3)[2], 4.0);
  EXPECT_EQ(dblattrs(model, "LB", 4)[3], 0.0);
  EXPECT_EQ(dblattrs(model, "UB", 4)[3], 3.0);
  EXPECT_EQ(strattrs(model, "VarName", 4)[3], "Rgrng");
  EXPECT_EQ(coef(model, 2, 3), 1.0);
  EXPECT_EQ(coef(model, 2, 0), 1.0);
  expectconsistent(model);
}

TEST_F(StepTest, SenseAndRightHandSideChangesKeepTheCallersValues) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(ZLVsetcharattrelement(model, "Sense", 0, '>'), 0);
  ASSERT_EQ(ZLVsetcharattrelement(model, "Sense", 1, '='), 0);
  ASSERT_EQ(ZLVsetdblattrelement(model, "RHS", 0, 5), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  const mdldata *d = model->data;
  EXPECT_EQ(d->rhs[0], -5.0) << "a '>' row is stored negated";
  EXPECT_EQ(d->vval[d->vbeg[0]], -1.0);
  EXPECT_EQ(d->rhs[1], 6.0) << "'>' to '=' flips the stored row back";
  EXPECT_EQ(dblattrs(model, "RHS", 2), (std::vector<double>{5, 6}));
  EXPECT_EQ(coef(model, 0, 0), 1.0);
  EXPECT_EQ(coef(model, 1, 2), 3.0);
  EXPECT_EQ(d->greaterrows, 1);
}

TEST_F(StepTest, ModelSenseSwitchNegatesTheStoredObjective) {
  ZLVmodel *model = newmodel();
  const int q[] = {0};
  const double qv[] = {1.5};
  ASSERT_EQ(ZLVaddqpterms(model, 1, q, q, qv), 0);
  ASSERT_EQ(ZLVsetdblattr(model, "ObjCon", 2), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(ZLVsetdblattrelement(model, "Obj", 1, 7), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  const mdldata *d = model->data;
  EXPECT_EQ(d->obj[0], -1.0);
  EXPECT_EQ(d->obj[1], -7.0) << "queued with the switch: stored times the new sense";
  EXPECT_EQ(d->objcon, -2.0);
  EXPECT_EQ(d->qval[0], -3.0);
  EXPECT_EQ(dblattrs(model, "Obj", 3), (std::vector<double>{1, 7, 3}));
  double objcon = 0;
  EXPECT_EQ(ZLVgetdblattr(model, "ObjCon", &objcon), 0);
  EXPECT_EQ(objcon, 2.0);
}

TEST_F(StepTest, CoefficientChangesInsertRemoveAndReplace) {
  ZLVmodel *model = newmodel();
  // Pairs: remove (0,0) by 0, remove (1,1) by a value below ZELV_PAR_ZERO, leave absent (1,0)
  // absent, insert (0,2) behind the entries of column 2, set (1,2) twice.
  const int rows[] = {0, 1, 1, 0, 1, 1};
  const int cols[] = {0, 1, 0, 2, 2, 2};
  const double vals[] = {0, 1e-14, 0, 5, 8, 9};
  ASSERT_EQ(ZLVchgcoeffs(model, 6, rows, cols, vals), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(intattr(model, "NumNZs"), 3);
  EXPECT_EQ(coef(model, 0, 0), 0.0);
  EXPECT_EQ(coef(model, 1, 1), 0.0);
  EXPECT_EQ(coef(model, 1, 0), 0.0);
  EXPECT_EQ(coef(model, 0, 2), 5.0);
  EXPECT_EQ(coef(model, 1, 2), 9.0);
  const mdldata *d = model->data;
  ASSERT_EQ(d->vlen[2], 2);
  EXPECT_EQ(d->vind[d->vbeg[2]], 1) << "the inserted entry follows the column's own";
  EXPECT_EQ(d->vind[d->vbeg[2] + 1], 0);
  EXPECT_EQ(d->vval[d->vbeg[2]], -9.0) << "'>' rows are stored negated";
  expectconsistent(model);
}

TEST_F(StepTest, QuadraticTermsMergeIntoTheStoredObjective) {
  ZLVmodel *model = newmodel();
  const int r[] = {0, 1};
  const int c[] = {1, 0};
  const double v[] = {2, 3};
  ASSERT_EQ(ZLVaddqpterms(model, 2, r, c, v), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  const mdldata *d = model->data;
  ASSERT_EQ(d->numqnzs, 1);
  EXPECT_EQ(d->qrow[0], 0);
  EXPECT_EQ(d->qcol[0], 1);
  EXPECT_EQ(d->qval[0], 10.0);
  const int r2[] = {1};
  const int c2[] = {0};
  const double v2[] = {-5};
  ASSERT_EQ(ZLVaddqpterms(model, 1, r2, c2, v2), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(d->numqnzs, 0) << "a term cancelled to zero is removed";
}

TEST_F(StepTest, EqualTagsOfOneKindFailTheUpdate) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(ZLVsetstrattrelement(model, "VTag", 0, "same"), 0);
  ASSERT_EQ(ZLVsetstrattrelement(model, "CTag", 0, "same"), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0) << "a variable and a constraint may share a tag";
  EXPECT_EQ(intattr(model, "NumTagged"), 2);
  ASSERT_EQ(ZLVsetstrattrelement(model, "VTag", 2, "same"), 0);
  EXPECT_EQ(ZLVupdatemodel(model), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(message(), "Variable tags need to be unique.");
  EXPECT_EQ(model->pending, nullptr);
  EXPECT_EQ(model->status, 0);
}

TEST_F(StepTest, RemovalsRenumberSosQuadraticAndBilinearData) {
  ZLVmodel *model = newmodel();
  const int beg[] = {0, 3};
  const int ind[] = {0, 1, 2, 1};
  const double w[] = {1, 2, 3, 4};
  const int type[] = {1, 1};
  ASSERT_EQ(ZLVaddsos(model, 2, 4, type, beg, ind, w), 0);
  const int lind[] = {0, 2};
  const double lval[] = {1, 1};
  const int qr[] = {2};
  const int qc[] = {2};
  const double qv[] = {1};
  ASSERT_EQ(ZLVaddqconstr(model, 2, lind, lval, 1, qr, qc, qv, '<', 3, "q"), 0);
  const int bl[] = {1};
  const double bv[] = {2};
  ASSERT_EQ(mdlpendaddbilin(model->env, model, 1, bl, bv, 0, 1.5, 4, 2, '<', "b", 0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0) << ZLVgetmerrormsg(model);
  // Removing x1 drops it from both SOS (the second becomes empty) and from the bilinear
  // constraint's linear part; x2 becomes x1 everywhere.
  const int del = 1;
  ASSERT_EQ(ZLVdelvars(model, 1, &del), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0) << ZLVgetmerrormsg(model);
  const mdldata *d = model->data;
  ASSERT_EQ(d->numsos, 2);
  EXPECT_EQ(d->sosbeg[1], 2);
  EXPECT_EQ(d->sosbeg[2], 2);
  EXPECT_EQ(d->sosind[1], 1);
  EXPECT_EQ(d->sosweight[1], 3.0) << "a kept member keeps its weight";
  EXPECT_EQ(d->qclind[1], 1);
  EXPECT_EQ(d->qcqrow[0], 1);
  EXPECT_EQ(d->bilinbeg[1], 0);
  EXPECT_EQ(d->bilinright[0], 1);
  expectconsistent(model);
  // Removing a variable of the product term refuses.
  const int prod = 0;
  ASSERT_EQ(ZLVdelvars(model, 1, &prod), 0);
  EXPECT_EQ(ZLVupdatemodel(model), ZLV_ERROR_MODEL_MODIFICATION);
  EXPECT_EQ(message(), "Problem updating model");
  EXPECT_EQ(intattr(model, "NumVars"), 2) << "nothing was removed";
  expectconsistent(model);
}

TEST_F(StepTest, DeletionsDropTheForceValuesOfTheirKind) {
  ZLVmodel *model = newmodel();
  const int beg[] = {0, 2};
  const int ind[] = {0, 1, 1, 2};
  const double w[] = {1, 2, 1, 2};
  const int type[] = {1, 1};
  ASSERT_EQ(ZLVaddsos(model, 2, 4, type, beg, ind, w), 0);
  const int lind[] = {0};
  const double lval[] = {1};
  ASSERT_EQ(ZLVaddqconstr(model, 1, lind, lval, 0, nullptr, nullptr, nullptr, '<', 1, "a"), 0);
  ASSERT_EQ(ZLVaddqconstr(model, 1, lind, lval, 0, nullptr, nullptr, nullptr, '<', 2, "b"), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(ZLVsetintattrelement(model, "IISSOSForce", 1, 1), 0);
  ASSERT_EQ(ZLVsetintattrelement(model, "IISQConstrForce", 1, 0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_NE(model->iissosforce, nullptr);
  EXPECT_EQ(model->iissosforce[1], 1);
  EXPECT_EQ(model->iisqconstrforce[1], 0);
  ASSERT_EQ(ZLVsetintattrelement(model, "IISSOSForce", 1, 0), 0);
  const int first = 0;
  ASSERT_EQ(ZLVdelsos(model, 1, &first), 0);
  ASSERT_EQ(ZLVdelqconstrs(model, 1, &first), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(model->iissosforce, nullptr) << "queued values are not applied with deletions";
  EXPECT_EQ(model->iisqconstrforce, nullptr);
  EXPECT_EQ(intattr(model, "NumSOS"), 1);
  EXPECT_EQ(intattr(model, "NumQConstrs"), 1);
  expectconsistent(model);
}

TEST_F(StepTest, NothingPendingForAModelNameAlone) {
  ZLVmodel *model = newmodel();
  EXPECT_EQ(mdlhaspending(model), 0);
  ASSERT_EQ(ZLVsetstrattr(model, "ModelName", "other"), 0);
  EXPECT_EQ(mdlhaspending(model), 0);
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 0, 3), 0);
  EXPECT_EQ(mdlhaspending(model), 1);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(mdlhaspending(model), 0);
  char *name = nullptr;
  ASSERT_EQ(ZLVgetstrattr(model, "ModelName", &name), 0);
  EXPECT_STREQ(name, "other");
}

TEST_F(StepTest, GrowingTheColumnsPadsTheUserArraysWithTheirDefaults) {
  ZLVmodel *model = newmodel();
  const int one = 1;
  ASSERT_EQ(ZLVsetintattrelement(model, "BranchPriority", 0, 3), 0);
  ASSERT_EQ(ZLVsetintattrelement(model, "IISLBForce", 0, 1), 0);
  ASSERT_EQ(ZLVsetintattr(model, "NumStart", one), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  const int32_t old = model->data->colcap;
  ASSERT_EQ(mdlgrowcols(model, old + 10), 0);
  EXPECT_EQ(model->data->colcap, old + 10);
  EXPECT_EQ(model->branchpriority[old + 9], 0);
  EXPECT_EQ(model->iislbforce[old + 9], -1);
  EXPECT_EQ(model->starts[0][old + 9], 1e101);
  EXPECT_EQ(model->branchpriority[0], 3);
  expectconsistent(model);
}

TEST_F(StepTest, NameStorageIsCompactedOnlyByAStructuralUpdate) {
  ZLVmodel *model = newmodel();
  ASSERT_EQ(ZLVsetstrattrelement(model, "VarName", 1, "renamed"), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  model->delnames = 100001;
  const arena *loaded = model->data->loadnames;
  ASSERT_EQ(ZLVsetstrattrelement(model, "VarName", 2, "again"), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(model->data->loadnames, loaded) << "names only: no compaction";
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 0, 3), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_NE(model->data->loadnames, loaded);
  EXPECT_EQ(model->data->namestore, nullptr);
  EXPECT_EQ(model->delnames, 0);
  EXPECT_EQ(strattrs(model, "VarName", 3), (std::vector<std::string>{"x0", "renamed", "again"}));
  EXPECT_EQ(strattrs(model, "ConstrName", 2), (std::vector<std::string>{"r0", "r1"}));
  int index = -1;
  ASSERT_EQ(ZLVgetvarbyname(model, "renamed", &index), 0);
  EXPECT_EQ(index, 1);
}

// ---- Updates that fail at every allocation in turn ----

// Allocation callbacks that fail the allocation numbered failat (counted from arming) and count
// the blocks they hand out.
struct failingallocator {
  std::atomic<long> calls{0};
  std::atomic<long> failat{-1};
  std::atomic<long> live{0};

  bool fail() {
    const long at = failat.load();
    return at >= 0 && calls.fetch_add(1) == at;
  }
  void arm(long at) {
    calls = 0;
    failat = at;
  }
  void disarm() { failat = -1; }
};

void *failmalloc(size_t size, void *data) {
  auto *a = static_cast<failingallocator *>(data);
  if (a->fail()) return nullptr;
  void *p = std::malloc(size);
  if (p != nullptr) ++a->live;
  return p;
}

void *failcalloc(size_t count, size_t size, void *data) {
  auto *a = static_cast<failingallocator *>(data);
  if (a->fail()) return nullptr;
  void *p = std::calloc(count, size);
  if (p != nullptr) ++a->live;
  return p;
}

void *failrealloc(void *ptr, size_t size, void *data) {
  auto *a = static_cast<failingallocator *>(data);
  if (a->fail()) return nullptr;
  void *p = std::realloc(ptr, size);
  if (ptr == nullptr && p != nullptr) ++a->live;
  return p;
}

void failfree(void *ptr, void *data) {
  if (ptr == nullptr) return;
  --static_cast<failingallocator *>(data)->live;
  std::free(ptr);
}

class UpdateFailure : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenvadvinternal(&env, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                                     ZLV_VERSION_TECHNICAL, failmalloc, failcalloc, failrealloc,
                                     failfree, nullptr, nullptr, &alloc),
              0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    ZLVfreeenv(env);
    EXPECT_EQ(alloc.live, 0) << "blocks left behind";
  }

  // A model with SOS, a quadratic constraint, quadratic objective terms and tags, and a queue
  // that touches every kind of step.
  ZLVmodel *buildqueued() {
    ZLVmodel *model = nullptr;
    const int vbeg[] = {0, 2, 4, 6, 7};
    const int vlen[] = {2, 2, 2, 1, 1};
    const int vind[] = {0, 1, 1, 2, 2, 3, 0, 3};
    const double vval[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const double obj[] = {1, 2, 3, 4, 5};
    const double lb[] = {0, 0, -1e30, 1, 0};
    const double ub[] = {4, 5, 6, 1e30, 9};
    const char sense[] = {'<', '>', '=', '<'};
    const double rhs[] = {1, 2, 3, 4};
    const char *vn[] = {"a", "b", "c", "d", "e"};
    const char *cn[] = {"p", "q", "r", "s"};
    EXPECT_EQ(
        ZLVloadmodel(env, &model, "fail", 5, 4, 1, 0.0, const_cast<double *>(obj),
                     const_cast<char *>(sense), const_cast<double *>(rhs), const_cast<int *>(vbeg),
                     const_cast<int *>(vlen), const_cast<int *>(vind), const_cast<double *>(vval),
                     const_cast<double *>(lb), const_cast<double *>(ub), nullptr,
                     const_cast<char **>(vn), const_cast<char **>(cn)),
        0);
    if (model == nullptr) return nullptr;
    ZLVsetintparam(ZLVgetenv(model), "UpdateMode", GetParam());
    const int sosbeg[] = {0, 3};
    const int sosind[] = {0, 1, 2, 3, 4};
    const double soswt[] = {3, 1, 2, 1, 2};
    const int sostype[] = {1, 2};
    EXPECT_EQ(ZLVaddsos(model, 2, 5, sostype, sosbeg, sosind, soswt), 0);
    const int ql[] = {0, 1};
    const double qlv[] = {1, 1};
    const int qr[] = {0, 1};
    const int qc[] = {1, 1};
    const double qv[] = {1, 2};
    EXPECT_EQ(ZLVaddqconstr(model, 2, ql, qlv, 2, qr, qc, qv, '<', 5, "qc0"), 0);
    EXPECT_EQ(ZLVaddqpterms(model, 2, qr, qc, qv), 0);
    const char *tags[] = {"t0", "t1"};
    EXPECT_EQ(ZLVsetstrattrarray(model, "VTag", 0, 2, const_cast<char **>(tags)), 0);
    EXPECT_EQ(ZLVupdatemodel(model), 0) << ZLVgetmerrormsg(model);

    const int addind[] = {0, 2, 1};
    const double addval[] = {1.5, -2, 4};
    const int addbeg[] = {0, 2};
    const double addlb[] = {-1e30, 0}, addub[] = {3, 1e30}, addobj[] = {1, -1};
    const char *addnames[] = {"f", "g"};
    EXPECT_EQ(
        ZLVaddvars(model, 2, 3, addbeg, addind, addval, addobj, addlb, addub, nullptr, addnames),
        0);
    const int rind[] = {0, 3, 4};
    const double rval[] = {1, 1, -1};
    EXPECT_EQ(ZLVaddconstr(model, 3, rind, rval, '>', 2, "t"), 0);
    EXPECT_EQ(ZLVaddrangeconstr(model, 2, rind, rval, -1, 5, "u"), 0);
    const int del1 = 1, del2 = 2;
    EXPECT_EQ(ZLVdelvars(model, 1, &del1), 0);
    EXPECT_EQ(ZLVdelconstrs(model, 1, &del2), 0);
    const int ci[] = {0, 3, 1, 0}, cv[] = {4, 2, 0, 0};
    const double cval[] = {2.5, 0, -3, 7};
    EXPECT_EQ(ZLVchgcoeffs(model, 4, ci, cv, cval), 0);
    EXPECT_EQ(ZLVsetdblattrelement(model, "LB", 3, -2), 0);
    EXPECT_EQ(ZLVsetdblattrelement(model, "UB", 0, 8), 0);
    EXPECT_EQ(ZLVsetdblattrelement(model, "Obj", 4, 9), 0);
    EXPECT_EQ(ZLVsetdblattrelement(model, "RHS", 0, -4), 0);
    EXPECT_EQ(ZLVsetcharattrelement(model, "Sense", 0, '>'), 0);
    EXPECT_EQ(ZLVsetcharattrelement(model, "VType", 4, 'I'), 0);
    EXPECT_EQ(ZLVsetstrattrelement(model, "VarName", 0, "renamed"), 0);
    EXPECT_EQ(ZLVsetstrattrelement(model, "ConstrName", 3, "again"), 0);
    EXPECT_EQ(ZLVsetstrattrelement(model, "CTag", 1, "ct"), 0);
    EXPECT_EQ(ZLVsetstrattrelement(model, "VTag", 1, nullptr), 0);
    EXPECT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    EXPECT_EQ(ZLVsetdblattr(model, "ObjCon", 2.5), 0);
    EXPECT_EQ(ZLVsetstrattr(model, "ModelName", "renamed model"), 0);
    const int qr2[] = {2}, qc2[] = {3};
    const double qv2[] = {1};
    EXPECT_EQ(ZLVaddqpterms(model, 1, qr2, qc2, qv2), 0);
    const int sosdel = 0;
    EXPECT_EQ(ZLVdelsos(model, 1, &sosdel), 0);
    EXPECT_EQ(ZLVaddsos(model, 1, 3, sostype, sosbeg, sosind + 2, soswt), 0);
    EXPECT_EQ(ZLVaddqconstr(model, 1, ql, qlv, 1, qr, qc, qv, '<', 7, "qc1"), 0);
    const int qcdel = 0;
    EXPECT_EQ(ZLVdelqconstrs(model, 1, &qcdel), 0);
    const int cone[] = {3, 0, 4};
    EXPECT_EQ(ZLVaddcone(model, 3, cone), 0);
    const int32_t deact = 0;
    EXPECT_EQ(mdldeactrows(model, 1, &deact), 0);
    return model;
  }

  failingallocator alloc;
  ZLVenv *env = nullptr;
};

TEST_P(UpdateFailure, EveryAllocationFailureLeavesConsistentDataAndNoQueue) {
  long failures = 0;
  for (long at = 0;; ++at) {
    ZLVmodel *model = buildqueued();
    ASSERT_NE(model, nullptr);
    if (HasFailure()) {
      ZLVfreemodel(model);
      return;
    }
    alloc.arm(at);
    const int rc = ZLVupdatemodel(model);
    alloc.disarm();
    if (rc == 0) {
      expectconsistent(model);
      ZLVfreemodel(model);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(at));
    ++failures;
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(model->pending, nullptr);
    EXPECT_EQ(model->status, 0);
    EXPECT_STREQ(ZLVgetmerrormsg(model), "Out of memory");
    expectconsistent(model);
    if (HasFatalFailure()) {
      ZLVfreemodel(model);
      return;
    }
    // The model goes on working: readers, a further change and its update.
    int nnz = 0;
    EXPECT_EQ(ZLVgetvars(model, &nnz, nullptr, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(ZLVupdatemodel(model), 0);
    const int n = intattr(model, "NumVars");
    const int m = intattr(model, "NumConstrs");
    if (n > 0 && m > 0) {
      const int i = m - 1, j = n - 1;
      const double v = 11;
      EXPECT_EQ(ZLVchgcoeffs(model, 1, &i, &j, &v), 0);
      EXPECT_EQ(ZLVupdatemodel(model), 0) << ZLVgetmerrormsg(model);
      double back = 0;
      EXPECT_EQ(ZLVgetcoeff(model, i, j, &back), 0);
      EXPECT_EQ(back, 11);
      expectconsistent(model);
    }
    ZLVfreemodel(model);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(failures, 20) << "the update should allocate at many places";
}

INSTANTIATE_TEST_SUITE_P(Modes, UpdateFailure, ::testing::Values(0, 1), [](const auto &info) {
  return "UpdateMode" + std::to_string(info.param);
});

}  // namespace
}  // namespace zelvon::test
