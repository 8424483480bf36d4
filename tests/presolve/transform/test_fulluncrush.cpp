// Full uncrush, one fixture per record kind a full-mode LP reduction leaves: the reduction
// applied to the working model, the presolved LP solved, basis and duals uncrushed; the KKT
// conditions hold on the model and a warm start of the model from the uncrushed basis takes no
// iteration. Also the LP solution uncrush's status rules and its idempotence.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "lp/services/lpsolution.h"
#include "model/model.h"
#include "preharness.h"
#include "presolve/lp/prelistcsr.h"

namespace zelvon::test {
namespace {

void fixture(const premodeldef &d, const std::function<void(prewmodel *)> &reduction,
             int expectkind) {
  fulluncrushfixture(d, reduction, expectkind, true);
}

TEST(PreFullUncrush, IdentityTransform) {
  premodeldef d;
  d.sense = -1;
  d.obj = {3, 2, 1};
  d.lb = {0, 0, 0};
  d.ub = {6, ZLV_INFINITY, 4};
  d.rows = {{1, 1, 1}, {1, 3, 0}, {2, 1, 3}, {1, -1, 0}};
  d.senses = {'<', '<', '<', '>'};
  d.rhs = {10, 12, 15, -2};
  fixture(d, [](prewmodel *) {}, 0);
}

TEST(PreFullUncrush, FixedColumn) {
  premodeldef d;
  d.obj = {1, 1, 1};
  d.lb = {0, 0, 1};
  d.ub = {10, 10, 1};
  d.rows = {{1, 1, 0}, {0, 1, 1}};
  d.senses = {'>', '>'};
  d.rhs = {2, 3};
  fixture(d, [](prewmodel *w) { ASSERT_EQ(prefixcol(w->env, w, 2, 1, 1.0, w->infbound), 0); }, 1);
}

TEST(PreFullUncrush, EmptyColumnAtItsBound) {
  premodeldef d;
  d.obj = {1, 2, 5};
  d.lb = {0, 0, 0};
  d.ub = {10, 10, 4};
  d.rows = {{1, 1, 0}, {1, -1, 0}};
  d.senses = {'>', '<'};
  d.rhs = {2, 1};
  fixture(d, [](prewmodel *w) { ASSERT_EQ(prefixcol(w->env, w, 2, 1, 0.0, w->infbound), 0); }, 1);
}

// A free column alone in an equality row substituted out with the row.
TEST(PreFullUncrush, FreeColumnSingletonSubstituted) {
  premodeldef d;
  d.obj = {2, 3, -1};
  d.lb = {0, 0, -ZLV_INFINITY};
  d.ub = {10, 10, ZLV_INFINITY};
  d.rows = {{1, 1, 1}, {1, 2, 0}};
  d.senses = {'=', '>'};
  d.rhs = {4, 3};
  fixture(
      d,
      [](prewmodel *w) {
        const int32_t j = 2;
        const int32_t r = 0;
        prenode *pivot = nullptr;
        for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
          if (e->col >= 0 && e->row == r) pivot = e;
        }
        ASSERT_NE(pivot, nullptr);
        const double aj = pivot->coef;
        const double cj = w->obj[j];
        pivot->col = -1;
        --w->colcnt[j];
        --w->rowcnt[r];
        ASSERT_EQ(prerec02a(w->env, w, 0, j, r, w->rowhead[r], w->rhs[r] / aj, aj, 0), 0);
        // x_j = rhs/a_j - sum (a_k/a_j) x_k enters the objective.
        for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
          if (e->col >= 0) w->obj[e->col] -= cj * e->coef / aj;
        }
        w->objcon += cj * w->rhs[r] / aj;
        w->obj[j] = 0.0;
        predelrow(w, r);
        --w->ndelrows;  // the record counted the row
        w->rowcnt[r] = PRE_ROWSUBST;
        w->colcnt[j] = precolsubstrow(r);
      },
      2);
}

// A singleton row turned into an upper bound of its column.
TEST(PreFullUncrush, SingletonRowToBound) {
  premodeldef d;
  d.obj = {-2, -1};
  d.lb = {0, 0};
  d.ub = {10, 4};
  d.rows = {{1, 1}, {2, 0}};
  d.senses = {'<', '<'};
  d.rhs = {5, 6};
  fixture(
      d,
      [](prewmodel *w) {
        const int32_t r = 1;
        const int32_t j = 0;
        const double a = 2.0;
        const double bound = w->rhs[r] / a;
        ASSERT_EQ(prerec07a(w->env, w, j, r, 2, a, bound), 0);
        predelrow(w, r);
        preactbndupd(w, j, w->lb[j], w->ub[j], w->lb[j], bound, w->infbound);
        w->ub[j] = bound;
      },
      7);
}

// A row made sparser by adding a multiple of an equality row (sparsify).
TEST(PreFullUncrush, RowAddedToAnother) {
  premodeldef d;
  d.obj = {1, 2, -1};
  d.lb = {0, 0, 0};
  d.ub = {10, 10, 3};
  d.rows = {{1, 1, 0}, {1, 2, 1}};
  d.senses = {'=', '<'};
  d.rhs = {3, 8};
  fixture(
      d,
      [](prewmodel *w) {
        const int32_t r0 = 0;
        const int32_t r1 = 1;
        const double mult = -1.0;
        for (prenode *e = w->rowhead[r0]; e != nullptr; e = e->nextinrow) {
          if (e->col < 0) continue;
          prenode *other = nullptr;
          for (prenode *f = w->rowhead[r1]; f != nullptr; f = f->nextinrow) {
            if (f->col == e->col) other = f;
          }
          if (other == nullptr) {
            ASSERT_EQ(preaddnz(w->env, w, r1, e->col, nullptr, mult * e->coef), 0);
          } else {
            other->coef += mult * e->coef;
            if (std::fabs(other->coef) < PRE_ZERO) {
              other->col = -1;
              --w->colcnt[e->col];
              --w->rowcnt[r1];
            }
          }
        }
        w->rhs[r1] += mult * w->rhs[r0];
        ASSERT_EQ(prerec22a(w->env, w, r0, r1, mult), 0);
      },
      22);
}

TEST(PreLpUncrush, RemovedEverythingAndStaleTransforms) {
  // A model presolve removes entirely: OPTIMAL at the objective constant from the records.
  premodeldef d;
  d.obj = {2, 1};
  d.lb = {1, 3};
  d.ub = {1, 3};
  premodel pm(d);
  ZLVmodel *model = pm.model();
  ZLVenv *env = pm.env();
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  ASSERT_EQ(premodelcreate(model, nullptr, 0, &work, &w), 0);
  ASSERT_EQ(precsrtolist(w, env), 0);
  ASSERT_EQ(prefixcol(env, w, 0, 1, 1.0, w->infbound), 0);
  ASSERT_EQ(prefixcol(env, w, 1, 1, 3.0, w->infbound), 0);
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  ASSERT_EQ(prebuildpresolved(model, w, nullptr, 0, &p, &t), 0);
  premodelfree(env, &w);
  EXPECT_EQ(p, nullptr);
  ASSERT_NE(t, nullptr);
  // An incomplete transform never reads as a solved model.
  model->pretrans = t;
  EXPECT_EQ(preuncrushlp(model, 1, nullptr), ZLV_ERROR_DATA_NOT_AVAILABLE);
  t->complete = 1;
  ASSERT_EQ(pretransprepare(env, t), 0);
  ASSERT_EQ(preuncrushlp(model, 1, nullptr), 0);
  EXPECT_EQ(model->status, ZLV_OPTIMAL);
  ASSERT_NE(model->solution, nullptr);
  EXPECT_EQ(model->solution->objval, 5.0);
  EXPECT_EQ(model->solution->x[0], 1.0);
  EXPECT_EQ(model->solution->x[1], 3.0);
  EXPECT_EQ(model->solution->rc[0], 2.0);
  // Twice gives the same.
  const double x0 = model->solution->x[0];
  ASSERT_EQ(preuncrushlp(model, 1, nullptr), 0);
  EXPECT_EQ(model->solution->x[0], x0);
}

TEST(PreLpUncrush, InputVectorsAreNeverWritten) {
  premodeldef d;
  d.obj = {1, -1, 2};
  d.lb = {0, -ZLV_INFINITY, 0};
  d.ub = {4, 0, 4};
  d.rows = {{1, 1, 1}, {1, -1, 0}};
  d.senses = {'>', '<'};
  d.rhs = {1, 3};
  premodel pm(d);
  ZLVmodel *model = pm.model();
  ZLVenv *env = pm.env();
  int status = 0;
  ASSERT_EQ(prelp(model, nullptr, &status, 0), 0);
  ASSERT_EQ(status, 0);
  ZLVmodel *p = model->presolved;
  ASSERT_NE(p, nullptr);
  ZLVsetintparam(ZLVgetenv(p), "Presolve", 0);
  ASSERT_EQ(ZLVoptimize(p), 0);
  if (p->solution == nullptr) {
    ASSERT_EQ(lpsavesol(p), 0);
  }
  ASSERT_NE(p->solution, nullptr);
  const int32_t pn = p->data->numvars;
  std::vector<double> xbefore(p->solution->x, p->solution->x + pn);
  std::vector<double> rcbefore(p->solution->rc, p->solution->rc + pn);
  ASSERT_EQ(preuncrushlp(model, 1, nullptr), 0);
  std::vector<double> first(model->solution->x, model->solution->x + 3);
  ASSERT_EQ(preuncrushlp(model, 1, nullptr), 0);
  for (int32_t j = 0; j < pn; ++j) {
    EXPECT_EQ(p->solution->x[j], xbefore[j]);
    EXPECT_EQ(p->solution->rc[j], rcbefore[j]);
  }
  for (int j = 0; j < 3; ++j) EXPECT_EQ(model->solution->x[j], first[j]);
  mdlfree(&model->presolved);
  pretransfree(env, &model->pretrans);
}

}  // namespace
}  // namespace zelvon::test
