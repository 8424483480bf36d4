// The local-search point state and repair on problems with quadratic constraints, bilinear rows
// and function rows: the incremental constraint slacks and residuals against a hand evaluation
// after random shift sequences, the acceptance test on function rows (an argument outside the
// function's domain never passes), and the repairs of a function row and of a quadratic
// constraint with a double root, worked by hand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "mip/heuristics/localsearch/lspoint.h"
#include "mip/heuristics/localsearch/lsshift.h"
#include "mip/search/mipprob.h"
#include "miptest.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class LsNonlinear : public miptest::MipEnv {
 protected:
  void TearDown() override {
    for (mipprob &p : probs) mipprobfree(env, &p);
    MipEnv::TearDown();
  }
  // The search's problem of model m (updated first).
  const mipprob &prob(ZLVmodel *m) {
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    probs.emplace_back();
    mipprob &p = probs.back();
    p = mipprob{};
    EXPECT_EQ(mipprobbuild(m, &p), 0);
    return p;
  }
  static void qc(ZLVmodel *m, std::vector<int> lc, std::vector<double> lv, std::vector<int> qr,
                 std::vector<int> qcol, std::vector<double> qv, char sense, double rhs) {
    ASSERT_EQ(ZLVaddqconstr(m, static_cast<int>(lc.size()), lc.data(), lv.data(),
                            static_cast<int>(qr.size()), qr.data(), qcol.data(), qv.data(), sense,
                            rhs, nullptr),
              0);
  }
  std::deque<mipprob> probs;
  workctr wc;
};

// Columns x0, x1 in [-2, 2], y2 in [0, 10], y3 in [-5, 5]: x0^2 + x1^2 + x0 <= 3 (convex),
// x0 x1 + y3 >= -1 (bilinear), y2 = exp(x0), y3 <= exp(y3) (result and argument one column).
// After every shift of a random sequence the slacks and residuals equal a hand evaluation.
TEST_F(LsNonlinear, IncrementalStateMatchesHandEvaluation) {
  miptest::mipdef d;
  d.addcol(1, -2, 2, 'C');
  d.addcol(1, -2, 2, 'C');
  d.addcol(0, 0, 10, 'C');
  d.addcol(0, -5, 5, 'C');
  ZLVmodel *m = build(d);
  ASSERT_NO_FATAL_FAILURE(qc(m, {0}, {1.0}, {0, 1}, {0, 1}, {1.0, 1.0}, '<', 3.0));
  ASSERT_NO_FATAL_FAILURE(qc(m, {3}, {1.0}, {0}, {1}, {1.0}, '>', -1.0));
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 2, 0, 0.0), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '<', 3, 3, 0.0), 0);
  workctrinit(&wc, 0);
  const mipprob &p = prob(m);
  ASSERT_EQ(p.nqc, 1);
  ASSERT_EQ(p.nbil, 1);
  ASSERT_EQ(p.nfr, 2);
  lsmodel model(env);
  ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
  // The bilinear row in the problem's form: its sense and right-hand side decide the sign.
  const int32_t t = 0;
  auto hand = [&](const std::vector<double> &x, double *qs, double *bs, double *r0, double *r1) {
    *qs = 3.0 - (x[0] * x[0] + x[1] * x[1] + x[0]);
    double act = p.bilcoef[t] * x[0] * x[1];
    for (int32_t k = p.bilbeg[t]; k < p.bilbeg[t + 1]; ++k) act += p.bilval[k] * x[p.bilind[k]];
    *bs = p.bilrhs[t] - act;
    *r0 = std::exp(x[0]) - x[2];
    *r1 = std::exp(x[3]) - x[3];
  };
  std::vector<double> x = {0.5, -1.0, 2.0, 1.0};
  std::vector<double> rows(static_cast<size_t>(p.m) + 1), cons(2), res(2);
  heurlspoint pt;
  pt.x = x.data();
  pt.rowslack = rows.data();
  pt.conslack = cons.data();
  pt.resid = res.data();
  heurlsrowslacks(model, pt.x, pt.rowslack, &wc);
  heurlsconsslacks(model, pt.x, pt.conslack, &wc);
  heurlsresiduals(model, pt.x, pt.resid, &wc);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> col(0, 3);
  std::uniform_real_distribution<double> step(-0.7, 0.7);
  for (int k = 0; k < 60; ++k) {
    SCOPED_TRACE(k);
    if (k > 0) heurlsapply(model, nullptr, pt, nullptr, col(rng), step(rng), &wc);
    double qs, bs, r0, r1;
    hand(x, &qs, &bs, &r0, &r1);
    EXPECT_NEAR(cons[0], qs, 1e-9);
    EXPECT_NEAR(cons[1], bs, 1e-9);
    EXPECT_NEAR(res[0], r0, 1e-9);
    EXPECT_NEAR(res[1], r1, 1e-9);
  }
}

// y1 <= log(x0) (x0 in [-1, 3], y1 in [-5, 5]) at x0 = 1, y1 = -1: shifts of x0 pass while
// log(x0) stays at or above y1, and a shift to x0 = -0.5, outside the logarithm's domain, never
// passes (its residual is the out-of-domain mark, which no sense may take as met). A shift of
// y1 passes while y1 stays at or below log(x0).
TEST_F(LsNonlinear, FunctionRowAcceptance) {
  miptest::mipdef d;
  d.addcol(0, -1, 3, 'C');
  d.addcol(0, -5, 5, 'C');
  ZLVmodel *m = build(d);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_LOG, '<', 1, 0, 0.0), 0);
  workctrinit(&wc, 0);
  const mipprob &p = prob(m);
  lsmodel model(env);
  ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
  std::vector<double> x = {1.0, -1.0}, rows(static_cast<size_t>(p.m) + 1), res(1);
  heurlspoint pt;
  pt.x = x.data();
  pt.rowslack = nullptr;  // the approximation rows are not under test
  pt.resid = res.data();
  heurlsresiduals(model, pt.x, pt.resid, &wc);
  struct tcase {
    int col;
    double t;
    int want;
  };
  const std::vector<tcase> table = {
      {0, 1.0, 1},                  // log 2 >= -1
      {0, std::exp(-1.0) - 1.0 + 1e-3, 1},  // just above y1
      {0, std::exp(-1.0) - 1.0 - 1e-3, 0},  // just below y1
      {0, -1.5, 0},                 // outside the domain
      {1, 0.9, 1},                  // y1 = -0.1 <= log 1
      {1, 1.1, 0},                  // y1 = 0.1 > log 1
  };
  for (const tcase &c : table) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(heurlstest(model, nullptr, nullptr, pt, c.col, LS_NOOBJ, c.t, &wc), c.want);
  }
}

// Repairs worked by hand, each from its own model:
//  - y1 = exp(x0) with y1 in [0, 5] at x0 = 2, y1 = 3: the result would have to go to e^2 > 5,
//    so the argument moves to log 3;
//  - the same with y1 in [0, 10]: the result moves onto e^2;
//  - x0^2 - 2 x0 <= -1 at x0 = 3 (a double root at 1 on the feasible side): one shift of -2;
//  - x0 x1 <= 1 (bilinear) at x0 = 2, x1 = 3 with x1 fixed: x0 moves to 1/3.
TEST_F(LsNonlinear, RepairsWorkedByHand) {
  struct rcase {
    const char *what;
    std::function<void(ZLVmodel *)> rows;
    miptest::mipdef d;
    std::vector<double> x;
    int32_t item;  // number of the constraint past the linear rows
    std::vector<std::pair<int32_t, double>> moves;
  };
  auto cols = [](std::vector<std::array<double, 2>> bounds) {
    miptest::mipdef d;
    for (const auto &b : bounds) d.addcol(0, b[0], b[1], 'C');
    return d;
  };
  const std::vector<rcase> table = {
      {"result leaves its bounds: the argument moves",
       [](ZLVmodel *m) { ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0, 0.0), 0); },
       cols({{0, 3}, {0, 5}}), {2.0, 3.0}, 0, {{0, std::log(3.0) - 2.0}}},
      {"result moves onto the function value",
       [](ZLVmodel *m) { ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0, 0.0), 0); },
       cols({{0, 3}, {0, 10}}), {2.0, 3.0}, 0, {{1, std::exp(2.0) - 3.0}}},
      {"double root of a quadratic constraint",
       [](ZLVmodel *m) {
         int q = 0;
         double two = -2.0, one = 1.0;
         ASSERT_EQ(ZLVaddqconstr(m, 1, &q, &two, 1, &q, &q, &one, '<', -1.0, nullptr), 0);
       },
       cols({{-5, 5}}), {3.0}, 0, {{0, -2.0}}},
      {"bilinear row through the free column",
       [](ZLVmodel *m) {
         int a = 0, b = 1;
         double one = 1.0;
         ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, &a, &b, &one, '<', 1.0, nullptr), 0);
       },
       cols({{0, 4}, {3, 3}}), {2.0, 3.0}, 0, {{0, 1.0 / 3.0 - 2.0}}},
  };
  for (const rcase &c : table) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(c.d);
    c.rows(m);
    workctrinit(&wc, 0);
    const mipprob &p = prob(m);
    lsmodel model(env);
    ASSERT_EQ(lsmodelbuild(&p, nullptr, nullptr, 1e-5, 1e-6, &model, &wc), 0);
    const size_t n = static_cast<size_t>(p.n);
    std::vector<double> x = c.x, rows(static_cast<size_t>(p.m) + 1),
                        cons(static_cast<size_t>(model.nqb) + 1), res(static_cast<size_t>(p.nfr) + 1);
    heurlspoint pt;
    pt.x = x.data();
    pt.rowslack = rows.data();
    pt.conslack = cons.data();
    pt.resid = res.data();
    heurlsrowslacks(model, pt.x, pt.rowslack, &wc);
    heurlsconsslacks(model, pt.x, pt.conslack, &wc);
    heurlsresiduals(model, pt.x, pt.resid, &wc);
    // The approximation rows of the problem are built over its bounds and do not bind here.
    const int32_t id = p.nfr > 0 ? lsfrid(model, p, c.item) : p.m + c.item;
    std::vector<int32_t> scols(n), logcols(n);
    std::vector<double> lin(n, 0.0), sq(n, 0.0), logdeltas(n);
    heurlsmovelog log;
    log.cols = logcols.data();
    log.deltas = logdeltas.data();
    double change = LS_NOOBJ;
    heurlsrepair(1e100, model, 1, &id, pt, scols.data(), lin.data(), sq.data(), &log, &change,
                 &wc);
    ASSERT_EQ(log.count, static_cast<int32_t>(c.moves.size()));
    for (size_t k = 0; k < c.moves.size(); ++k) {
      EXPECT_EQ(log.cols[k], c.moves[k].first);
      EXPECT_NEAR(log.deltas[k], c.moves[k].second, 1e-9);
    }
    // The state is as on entry, the scratch zero again.
    EXPECT_EQ(x, c.x);
    for (size_t j = 0; j < n; ++j) {
      EXPECT_EQ(lin[j], 0.0);
      EXPECT_EQ(sq[j], 0.0);
    }
  }
}

}  // namespace
