// Reduction records: every kind pushed through its push function in both recording modes and
// read back through the payload layouts the replays use; counter effects; an exhausted arena
// pushes nothing.
#include <gtest/gtest.h>

#include "preharness.h"
#include "presolve/lp/prelistcsr.h"
#include "runtime/arena.h"

namespace zelvon::test {
namespace {

// x0 + 2 x1 - x2 <= 4; 3 x1 + x3 = 6; x0 - x3 >= -1; x2 free, x3 in [0, 2].
premodeldef recmodel() {
  premodeldef d;
  d.obj = {1, -1, 2, 0.5};
  d.lb = {0, 0, -ZLV_INFINITY, 0};
  d.ub = {3, 5, ZLV_INFINITY, 2};
  d.rows = {{1, 2, -1, 0}, {0, 3, 0, 1}, {1, 0, 0, -1}};
  d.senses = {'<', '=', '>'};
  d.rhs = {4, 6, -1};
  d.qobj = {{0, 0, 1.0}, {0, 1, 2.0}};
  return d;
}

// The working model of recmodel in MIP mode (lists, primal-only) or in LP mode with lists built
// (full mode).
struct recfixture {
  premodel pm{recmodel()};
  workctr work{};
  prewmodel *w = nullptr;
  explicit recfixture(bool full) {
    workctrinit(&work, 0);
    EXPECT_EQ(premodelcreate(pm.model(), nullptr, full ? 0 : 1, &work, &w), 0);
    if (full) {
      EXPECT_EQ(precsrtolist(w, w->env), 0);
    }
  }
  ~recfixture() { premodelfree(w->env, &w); }
  ZLVenv *env() const { return w->env; }
  template <typename T>
  const T *top(int kind) const {
    EXPECT_NE(w->records, nullptr);
    EXPECT_EQ(w->records->kind, kind);
    return static_cast<const T *>(w->records->payload);
  }
};

class PreRecords : public ::testing::TestWithParam<bool> {};

TEST_P(PreRecords, EveryKindReadsBack) {
  const bool full = GetParam();
  recfixture f(full);
  prewmodel *w = f.w;
  ZLVenv *env = f.env();
  EXPECT_EQ(w->fullmode, full ? 1 : 0);
  const int32_t cols0 = w->ndelcols;
  const int32_t rows0 = w->ndelrows;

  ASSERT_EQ(prerec01a(env, w, 0, 3.0), 0);
  const auto *k1 = f.top<prek01>(1);
  EXPECT_EQ(k1->col, 0);
  EXPECT_EQ(k1->value, 3.0);
  EXPECT_EQ(k1->full, full ? 1 : 0);
  if (full) {
    EXPECT_EQ(k1->status, PRE_ATUPPER);
    EXPECT_EQ(k1->n, 2);
    EXPECT_EQ(k1->obj, 1.0);
  }
  EXPECT_EQ(w->ndelcols, cols0 + 1);

  // Column 3 substituted through row 1: x3 = 6 - 3 x1 (pivot entry marked deleted first).
  prenode *pivot = nullptr;
  for (prenode *e = w->colhead[3]; e != nullptr; e = e->nextincol) {
    if (e->row == 1) pivot = e;
  }
  ASSERT_NE(pivot, nullptr);
  pivot->col = -1;
  ASSERT_EQ(prerec02a(env, w, 0, 3, 1, w->rowhead[1], 6.0, 1.0, 1), 0);
  const auto *k2 = f.top<prek02>(2);
  EXPECT_EQ(k2->col, 3);
  ASSERT_EQ(k2->n, 1);
  EXPECT_EQ(k2->cols[0], 1);
  EXPECT_EQ(k2->coefs[0], -3.0);
  EXPECT_EQ(k2->c, 6.0);
  if (full) {
    EXPECT_EQ(k2->row, 1);
    ASSERT_EQ(k2->m, 1);
    EXPECT_EQ(k2->rows[0], 2);
    EXPECT_EQ(k2->rcoefs[0], 1.0);  // the '>' row is held negated
  }
  EXPECT_EQ(w->ndelrows, rows0 + 1);
  // The row's other column takes the substitution factor 3.
  EXPECT_EQ(w->colmaxmult[1], 3.0);
  pivot->col = 3;

  ASSERT_EQ(prerec03a(env, w, 2, 1, 0.0), 0);
  const auto *k3 = f.top<prek03>(3);
  ASSERT_EQ(k3->n, 1);
  EXPECT_EQ(k3->rows[0], 0);
  EXPECT_EQ(k3->rconst[0], -4.0);  // rhs / a = 4 / -1
  EXPECT_EQ(k3->rowbeg[1] - k3->rowbeg[0], 2);

  ASSERT_EQ(prerec04a(env, w, 0, 1, 2, 0, 0, 3, 5, 2.0), 0);
  EXPECT_EQ(f.top<prek04>(4)->scale, 2.0);
  ASSERT_EQ(prerec05a(env, w, 0, 2, -1.5), 0);
  EXPECT_EQ(f.top<prek05>(5)->ratio, -1.5);
  ASSERT_EQ(prerec06a(env, w, 3, 1, 0, 2, 0.0, 1.0, 2.0), 0);
  EXPECT_EQ(f.top<prek06>(6)->flags, 3);
  ASSERT_EQ(prerec07a(env, w, 1, 0, 2, 2.0, 1.5), 0);
  EXPECT_EQ(f.top<prek07>(7)->bound, 1.5);
  ASSERT_EQ(prerec08a(env, w, 1.0, 0), 0);
  EXPECT_EQ(f.top<prek08>(8)->n, 3);
  ASSERT_EQ(prerec09a(env, w, 2, 1.0, -2.0), 0);
  EXPECT_EQ(f.top<prek09>(9)->scale, -2.0);
  ASSERT_EQ(prerec10a(env, w, 0, 1, 1.0, 2.0, 3.0), 0);
  EXPECT_EQ(f.top<prek10>(10)->c, 3.0);
  ASSERT_EQ(prerec11a(env, w, 0, 2, 1.0), 0);
  EXPECT_EQ(f.top<prek11>(11)->col, 2);
  ASSERT_EQ(prerec12a(env, w, 0, 3.0), 0);
  const auto *k12 = f.top<prek12>(12);
  ASSERT_EQ(k12->n, 2);  // diagonal first, then the off-diagonal partner
  EXPECT_EQ(k12->cols[0], 0);
  EXPECT_EQ(k12->cols[1], 1);
  ASSERT_EQ(prerec14a(env, w, 0, 2, 0, 1.0, 2.0), 0);
  EXPECT_EQ(f.top<prek14>(14)->ratio, 0.5);
  ASSERT_EQ(prerec16a(env, w, 2, 0, 1, 0.5, 1.0), 0);
  EXPECT_EQ(f.top<prek16>(16)->nq, 1);
  ASSERT_EQ(prerec17a(env, w, 0, 1), 0);
  EXPECT_EQ(f.top<prek17>(17)->b, 1);
  const int32_t ops[2] = {0, 1};
  const double cf[2] = {1.0, 2.0};
  ASSERT_EQ(prerec18a(env, w, 2, 2, ops, cf, 0.0, 3, 1), 0);
  EXPECT_EQ(f.top<prek03>(18)->type, 3 | 8);
  EXPECT_EQ(w->objtermsflag, 1);
  ASSERT_EQ(prerec18c(env, w, 2, 0), 0);
  EXPECT_EQ(f.top<prek03>(18)->type, 1);
  const int32_t group[2] = {0, 1};
  ASSERT_EQ(prerec19a(env, w, 0, 2, group), 0);
  EXPECT_EQ(f.top<prek19>(19)->n, 2);
  const int32_t cover[3] = {0, 1, -1};
  const double ca[3] = {1.0, 1.0, 1.0};
  ASSERT_EQ(prerec20a(env, w, 1, 2, cover, ca, 2.0), 0);
  const auto *k20 = f.top<prek20>(20);
  EXPECT_EQ(k20->hi[1], PRE_INF);  // column -1 keeps [0, 1e30]
  EXPECT_EQ(k20->lo[1], 0.0);
  const int32_t rows1 = w->ndelrows;
  const int32_t cols1 = w->ndelcols;
  ASSERT_EQ(prerec21a(env, w, 0, 0, 1, 2, 2.0, 3.0, 1.0, -1.0, 3), 0);
  if (full) {
    EXPECT_EQ(w->records->kind, 21);
  } else {
    // Two kind-2 records, the one for j2 on top.
    EXPECT_EQ(w->records->kind, 2);
    EXPECT_EQ(static_cast<const prek02 *>(w->records->payload)->col, 2);
    EXPECT_EQ(w->records->next->kind, 2);
  }
  EXPECT_EQ(w->ndelrows, rows1 + 1);
  EXPECT_EQ(w->ndelcols, cols1 + 2);
  ASSERT_EQ(prerec22a(env, w, 0, 2, 2.0), 0);
  EXPECT_EQ(f.top<prek22>(22)->m, 2.0);
  ASSERT_EQ(prerec24a(env, w, 3), 0);
  const auto *k24 = f.top<prek24>(24);
  EXPECT_EQ(k24->n, 2);
  EXPECT_EQ(k24->senses[0], '=');
  const int32_t xcols[2] = {1, 3};
  const int32_t xrows[1] = {1};
  const int32_t rows2 = w->ndelrows;
  ASSERT_EQ(prerec25a(env, w, 1, xcols, 2, xrows, 1, 0), 0);
  EXPECT_EQ(f.top<prek25>(25)->rhs[0], 6.0);
  EXPECT_EQ(w->ndelrows, rows2 + 1);
  const int32_t op26[1] = {1};
  const double dat26[1] = {0.0};
  const int32_t par26[1] = {-1};
  ASSERT_EQ(prerec26a(env, w, 2, 1, op26, dat26, par26), 0);
  EXPECT_EQ(f.top<prek26>(26)->n, 1);
  // Without quadratic terms a kind-12 push records nothing.
  prerec *head = w->records;
  ASSERT_EQ(prerec12a(env, w, 3, 0.0), 0);
  EXPECT_EQ(w->records, head);
}

INSTANTIATE_TEST_SUITE_P(Modes, PreRecords, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Full" : "PrimalOnly"; });

TEST(PreRecordsArena, ExhaustedArenaPushesNothing) {
  recfixture f(false);
  prewmodel *w = f.w;
  // An arena that can never open a chunk: every push fails without side effects.
  arena *saved = w->recarena;
  w->recarena = nullptr;
  const int32_t cols = w->ndelcols;
  prerec *head = w->records;
  EXPECT_EQ(prerec01a(f.env(), w, 0, 1.0), ZLV_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(prerec21a(f.env(), w, 0, 0, 1, 2, 2.0, 3.0, 1.0, -1.0, 3), ZLV_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(w->records, head);
  EXPECT_EQ(w->ndelcols, cols);
  w->recarena = saved;
}

}  // namespace
}  // namespace zelvon::test
