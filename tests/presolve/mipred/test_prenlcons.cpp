// The presolve step of nonlinear rows on small working models: powers rewritten as fixings,
// linear rows and quadratic constraints, trigonometric arguments moved onto one period, implied
// rows dropped, propagation, and the gates of the step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "../preharness.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/mipred/premipred.h"

namespace zelvon::test {
namespace {

constexpr double PI = std::numbers::pi;

struct rowdef {
  int type;
  char sense;
  int32_t y, x;
  double a;
};

// A working model over columns with the given bounds and types (one empty linear row, so the
// model is not empty), with the function rows appended.
class nlwork {
 public:
  nlwork(std::vector<double> lb, std::vector<double> ub, std::vector<char> types,
         const std::vector<rowdef> &defs) {
    premodeldef def;
    def.obj.assign(lb.size(), 0.0);
    def.lb = std::move(lb);
    def.ub = std::move(ub);
    def.types = std::move(types);
    std::vector<double> row(def.obj.size(), 0.0);
    row[0] = 1.0;
    def.rows.push_back(row);
    def.senses.push_back('<');
    def.rhs.push_back(1e6);
    model_ = std::make_unique<premodel>(def);
    work_ = std::make_unique<prework>(model_->model(), 1);
    EXPECT_EQ(work_->rc(), 0);
    prewmodel *w = work_->w();
    w->work = work_->work();
    ZLVenv *env = w->env;
    nlrowlist *list = nullptr;
    EXPECT_EQ(nlrowlistnew(env, &list, 0), 0);
    for (const rowdef &d : defs) {
      nlrow *r = nullptr;
      if (d.type == NLF_POW || d.type == NLF_EXPA || d.type == NLF_LOGA) {
        EXPECT_EQ(nlrownew(env, &r, nullptr, d.type, d.sense, d.y, d.x, d.a), 0);
      } else {
        EXPECT_EQ(nlrownew(env, &r, nullptr, d.type, d.sense, d.y, d.x), 0);
      }
      EXPECT_EQ(nlrowlistaddcopy(env, list, r, nullptr), 0);
      nlrowfree(env, &r);
    }
    EXPECT_EQ(nlrowlistappend(env, list, w), 0);
    nlrowlistfree(env, &list);
  }
  prewmodel *w() const { return work_->w(); }
  ZLVenv *env() const { return work_->w()->env; }

 private:
  std::unique_ptr<premodel> model_;
  std::unique_ptr<prework> work_;
};

TEST(PreNlPowRows, PowersBecomeFixingsRowsAndQuadraticConstraints) {
  struct powcase {
    const char *what;
    double a;
    double xlo, xhi;
    int32_t y;  // result column (1 = the argument itself)
    int rows;   // nonlinear rows left
    int linear; // linear rows added
    int qc;     // quadratic constraints added
    int rc;
  };
  const powcase cases[] = {
      {"square within 1e-10", 2.0000000001, -3, 3, 0, 0, 0, 1, 0},
      {"not a square", 2.001, -3, 3, 0, 1, 0, 0, 0},
      {"first power", 1.0, -3, 3, 0, 0, 1, 0, 0},
      {"first power of itself", 1.0, -3, 3, 1, 0, 0, 0, 0},
      {"reciprocal over a positive range", -1.0, 0.5, 4, 0, 0, 0, 1, 0},
      {"reciprocal across zero", -1.0, -1, 1, 0, 1, 0, 0, 0},
  };
  for (const powcase &c : cases) {
    SCOPED_TRACE(c.what);
    nlwork t({-100, c.xlo}, {100, c.xhi}, {'C', 'C'}, {{NLF_POW, '=', c.y, 1, c.a}});
    prewmodel *w = t.w();
    const int32_t rows0 = w->nrows, qc0 = w->nqc;
    EXPECT_EQ(prenlpowrows(t.env(), w, 0, 0, w->work), c.rc);
    EXPECT_EQ(w->nnlcons, c.rows);
    EXPECT_EQ(w->nrows - rows0, c.linear);
    ASSERT_EQ(w->nqc - qc0, c.qc);
    EXPECT_EQ(wcheck(w), "");
    if (c.qc == 1) {
      // The square reads y - x^2 = 0, the reciprocal x * y = 1.
      const int32_t k = w->nqc - 1;
      EXPECT_EQ(w->qcsense[k], '=');
      const int32_t q = w->qcqbeg[k];
      ASSERT_EQ(w->qcqend[k] - q, 1);
      if (c.a > 0) {
        EXPECT_EQ(w->qcrhs[k], 0.0);
        EXPECT_EQ(w->qcqval[q], -1.0);
        ASSERT_EQ(w->qclend[k] - w->qclbeg[k], 1);
        EXPECT_EQ(w->qclind[w->qclbeg[k]], 0);
      } else {
        EXPECT_EQ(w->qcrhs[k], 1.0);
        EXPECT_EQ(w->qcqval[q], 1.0);
        EXPECT_EQ(w->qcqrow[q], 0);
        EXPECT_EQ(w->qcqcol[q], 1);
      }
    }
  }
}

TEST(PreNlPowRows, ZeroPowerFixesTheResult) {
  {
    nlwork t({0, -3}, {5, 3}, {'C', 'C'}, {{NLF_POW, '=', 0, 1, 0.0}});
    EXPECT_EQ(prenlpowrows(t.env(), t.w(), 0, 0, t.w()->work), 0);
    EXPECT_EQ(t.w()->lb[0], 1.0);
    EXPECT_EQ(t.w()->ub[0], 1.0);
    EXPECT_EQ(t.w()->nnlcons, 0);
  }
  {
    nlwork t({2, -3}, {5, 3}, {'C', 'C'}, {{NLF_POW, '=', 0, 1, 0.0}});
    EXPECT_EQ(prenlpowrows(t.env(), t.w(), 0, 0, t.w()->work), 3);
    EXPECT_EQ(t.w()->infcol, 0);
  }
  // The reciprocal waits while the search's flags are set.
  nlwork t({-100, 0.5}, {100, 4}, {'C', 'C'}, {{NLF_POW, '=', 0, 1, -1.0}});
  EXPECT_EQ(prenlpowrows(t.env(), t.w(), 1, 0, t.w()->work), 0);
  EXPECT_EQ(t.w()->nnlcons, 1);
}

TEST(PreNlBigTrig, WideArgumentsMoveOntoOnePeriod) {
  {
    // sin(x) and cos(x) over [-100, 100] share one entry: k in [-16, 15], z in [0, 2 pi].
    nlwork t({-2, -100}, {2, 100}, {'C', 'C'},
             {{NLF_SIN, '=', 0, 1, 0.0}, {NLF_COS, '=', 0, 1, 0.0}});
    prewmodel *w = t.w();
    const int32_t n0 = w->ncols, m0 = w->nrows;
    ASSERT_EQ(prenlbigtrig(t.env(), w, w->work), 0);
    ASSERT_EQ(w->ncols, n0 + 2);
    ASSERT_EQ(w->nrows, m0 + 1);
    const int32_t z = n0, k = n0 + 1;
    EXPECT_EQ(w->lb[z], 0.0);
    EXPECT_NEAR(w->ub[z], 2 * PI, 1e-15);
    EXPECT_EQ(w->coltype[k], 'I');
    EXPECT_EQ(w->lb[k], -16.0);
    EXPECT_EQ(w->ub[k], 15.0);
    EXPECT_EQ(w->sense[m0], '=');
    EXPECT_EQ(nlrowargvar(w->nlcons[0]), z);
    EXPECT_EQ(nlrowargvar(w->nlcons[1]), z);
    EXPECT_EQ(wcheck(w), "");
    // Every x of the old range is z + 2 pi k for some z, k of the new ones.
    for (double x = -100; x <= 100; x += 0.37) {
      const double kk = std::floor(x / (2 * PI));
      EXPECT_GE(kk, w->lb[k]);
      EXPECT_LE(kk, w->ub[k]);
    }
  }
  {
    nlwork t({-2, -60}, {2, 60}, {'C', 'C'}, {{NLF_SIN, '=', 0, 1, 0.0}});
    const int32_t n0 = t.w()->ncols;
    ASSERT_EQ(prenlbigtrig(t.env(), t.w(), t.w()->work), 0);
    EXPECT_EQ(t.w()->ncols, n0);
  }
  {
    nlwork t({-100, 0}, {100, 20}, {'C', 'C'}, {{NLF_TAN, '=', 0, 1, 0.0}});
    const int32_t n0 = t.w()->ncols;
    ASSERT_EQ(prenlbigtrig(t.env(), t.w(), t.w()->work), 0);
    ASSERT_EQ(t.w()->ncols, n0 + 2);
    EXPECT_EQ(t.w()->lb[n0 + 1], 0.0);
    EXPECT_EQ(t.w()->ub[n0 + 1], 6.0);
  }
}

TEST(PreNlCons, PropagationImpliedRowsAndGates) {
  {
    // y = exp(x), x in [0, 1]: y's bounds become [1, e]; the row then stays (it is an equation
    // that the bounds do not imply).
    nlwork t({-100, 0}, {100, 1}, {'C', 'C'}, {{NLF_EXP, '=', 0, 1, 0.0}});
    ASSERT_EQ(prenlcons(t.env(), t.w(), 0, 0, 1), 0);
    EXPECT_NEAR(t.w()->lb[0], 1.0, 1e-9);
    EXPECT_NEAR(t.w()->ub[0], std::exp(1.0), 1e-9);
    EXPECT_EQ(t.w()->nnlcons, 1);
  }
  {
    // y <= exp(x) with y <= 0.5 and x in [0, 1] holds everywhere: the row goes.
    nlwork t({-100, 0}, {0.5, 1}, {'C', 'C'}, {{NLF_EXP, '<', 0, 1, 0.0}});
    ASSERT_EQ(prenlcons(t.env(), t.w(), 0, 0, 0), 0);
    EXPECT_EQ(t.w()->nnlcons, 0);
  }
  {
    // Crossed bounds: y = exp(x), x in [0, 1], y in [5, 6].
    nlwork t({5, 0}, {6, 1}, {'C', 'C'}, {{NLF_EXP, '=', 0, 1, 0.0}});
    EXPECT_EQ(prenlcons(t.env(), t.w(), 0, 0, 1), 3);
  }
  {
    // With ZELV_PAR_PREBOUND 0 only the DAG stage runs: the square stays a function row.
    nlwork t({-100, -3}, {100, 3}, {'C', 'C'}, {{NLF_POW, '=', 0, 1, 2.0}});
    ASSERT_EQ(ZLVsetintparam(t.env(), "ZELV_PAR_PREBOUND", 0), 0);
    ASSERT_EQ(prenlcons(t.env(), t.w(), 0, 0, 1), 0);
    EXPECT_EQ(t.w()->nnlcons, 1);
    EXPECT_EQ(t.w()->nqc, 0);
  }
}

}  // namespace
}  // namespace zelvon::test
