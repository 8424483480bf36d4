// Linearisation cuts of function rows: on seeded tiny searches over one function row y (sense)
// f(x), every cut filed at random points keeps every feasible point of the row within the
// search's bounds (all function types, all senses), and a candidate that meets its rows gets
// the tangents at it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepnlrow.h"
#include "mip/solutions/solquad.h"
#include "env/envlife/envrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "searchenv.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

// f of the row types, written out here for the check.
double fval(int type, double a, double x) {
  switch (type) {
    case NLF_EXP: return std::exp(x);
    case NLF_EXPA: return std::pow(a, x);
    case NLF_LOG: return std::log(x);
    case NLF_LOGA: return std::log(x) / std::log(a);
    case NLF_POW: return std::pow(x, a);
    case NLF_SIN: return std::sin(x);
    case NLF_COS: return std::cos(x);
    case NLF_TAN: return std::tan(x);
    case NLF_LOGISTIC: return 1.0 / (1.0 + std::exp(-x));
    case NLF_TANH: return std::tanh(x);
    case NLF_SIGNPOW: return (x < 0 ? -1.0 : 1.0) * std::pow(std::fabs(x), a);
    default: return NAN;
  }
}

struct fcase {
  const char *what;
  int type;
  double a;
  double xlo, xhi;
};

const fcase kCases[] = {
    {"exp", NLF_EXP, 0, -2, 2},
    {"2^x", NLF_EXPA, 2, -2, 3},
    {"log", NLF_LOG, 0, 0.1, 5},
    {"log3", NLF_LOGA, 3, 0.2, 6},
    {"x^2.5", NLF_POW, 2.5, 0, 3},
    {"x^3 across its inflection", NLF_POW, 3, -2, 1.5},
    {"x^-2 across its pole", NLF_POW, -2, -2, 2.5},
    {"sin over a period", NLF_SIN, 0, 0, 6},
    {"sin on a concave piece", NLF_SIN, 0, 0.3, 2.8},
    {"cos", NLF_COS, 0, -1, 5},
    {"tan", NLF_TAN, 0, -1.2, 1.3},
    {"logistic", NLF_LOGISTIC, 0, -4, 5},
    {"tanh", NLF_TANH, 0, -3, 2},
    {"signpow", NLF_SIGNPOW, 1.5, -2, 2.5},
};

class SepNlRow : public miptest::SearchEnv {
 protected:
  // A search over x (column 0) and y (column 1) with the single row y (sense) f(x); y's bounds
  // are the range of f over the box widened by 1 (capped at 60 for a pole).
  mipsearch *setup(const fcase &c, char sense, double *ylo, double *yhi, int convexcuts = 0) {
    double lo = 1e30, hi = -1e30;
    for (int k = 0; k <= 2000; ++k) {
      const double v = fval(c.type, c.a, c.xlo + (c.xhi - c.xlo) * k / 2000.0);
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    *ylo = std::max(lo - 1.0, -60.0);
    *yhi = std::min(hi + 1.0, 60.0);
    mipdef d;
    d.addcol(0.0, c.xlo, c.xhi, 'C');
    d.addcol(1.0, *ylo, *yhi, 'C');
    d.rows = {{{{0, 1.0}, {1, 1.0}}, '<', 1e4}};
    ZLVmodel *m = build(d);
    const bool param = c.type == NLF_EXPA || c.type == NLF_LOGA || c.type == NLF_POW ||
                       c.type == NLF_SIGNPOW;
    const int rc = param ? nlrowaddv(m, nullptr, c.type, sense, 1, 0, c.a)
                         : nlrowaddv(m, nullptr, c.type, sense, 1, 0);
    EXPECT_EQ(rc, 0);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_CONVEXCUTSATINC", convexcuts), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s != nullptr) searches.push_back(s);
    return s;
  }

  // Feasible points of the row within the box: on the graph, and for an inequality also on the
  // far side of it up to y's bound (the bound itself included).
  static std::vector<std::vector<double>> feasible(const fcase &c, char sense, double ylo,
                                                   double yhi, std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::vector<double>> out;
    for (int k = 0; k < 3000; ++k) {
      const double x = k == 0 ? c.xlo : k == 1 ? c.xhi : c.xlo + (c.xhi - c.xlo) * u(rng);
      const double v = fval(c.type, c.a, x);
      if (!std::isfinite(v)) continue;
      double lo = v, hi = v;
      if (sense == '<') lo = ylo;
      if (sense == '>') hi = yhi;
      lo = std::max(lo, ylo);
      hi = std::min(hi, yhi);
      if (lo > hi) continue;
      const int pick = k % 3;
      const double y = pick == 0 ? lo : pick == 1 ? hi : lo + (hi - lo) * u(rng);
      out.push_back({x, y});
    }
    return out;
  }
};

TEST_F(SepNlRow, CutsKeepEveryFeasiblePointOfTheBox) {
  int32_t total = 0;
  for (const fcase &c : kCases) {
    for (const char sense : {'<', '>', '='}) {
      SCOPED_TRACE(std::string(c.what) + " " + sense);
      double ylo = 0, yhi = 0;
      mipsearch *s = setup(c, sense, &ylo, &yhi);
      ASSERT_NE(s, nullptr);
      std::mt19937 rng(static_cast<uint32_t>(c.type * 7 + sense));
      std::uniform_real_distribution<double> u(0.0, 1.0);
      int32_t count = 0;
      for (int k = 0; k < 30; ++k) {
        const double pt[2] = {c.xlo + (c.xhi - c.xlo) * u(rng), ylo + (yhi - ylo) * u(rng)};
        ASSERT_EQ(sepnlrows(nullptr, s, pt, 0, &count, 1e-4, &wc), 0);
      }
      total += count;
      ASSERT_NO_FATAL_FAILURE(
          miptest::expectpoolkeeps(s->pool, feasible(c, sense, ylo, yhi, rng), 1e-7));
    }
  }
  // Most rows are violated at most of the random points: cuts were found.
  EXPECT_GT(total, 100);
}

// Points that the cuts must cut off: below a convex graph for y >= f(x), above a concave one for
// y <= f(x). The cut found there separates the point by more than the tolerance.
TEST_F(SepNlRow, CutsSeparateTheirPoints) {
  struct sepcase {
    fcase f;
    char sense;
    double x, y;
  };
  const sepcase cases[] = {
      {{"exp", NLF_EXP, 0, -2, 2}, '>', 0.5, 0.0},
      {{"log", NLF_LOG, 0, 0.1, 5}, '<', 2.0, 1.5},
      {{"x^2.5", NLF_POW, 2.5, 0, 3}, '=', 1.5, 0.5},
  };
  for (const sepcase &c : cases) {
    SCOPED_TRACE(c.f.what);
    double ylo = 0, yhi = 0;
    mipsearch *s = setup(c.f, c.sense, &ylo, &yhi);
    ASSERT_NE(s, nullptr);
    const int32_t before = s->pool->stored.count;
    const double pt[2] = {c.x, c.y};
    int32_t count = 0;
    ASSERT_EQ(sepnlrows(nullptr, s, pt, 0, &count, 1e-4, &wc), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(s->pool->stored.count, before + 1);
    const mipcut *cut = s->pool->stored.cuts[before];
    EXPECT_EQ(cut->type, CUT_NLLIN);
    EXPECT_GT(cutviolation(cut, pt), 1e-4);
  }
}

// A stored point that meets its row gets the tangent at it when cuts at incumbents are on: the
// tangent passes through the point (it is tight there) and keeps the row's feasible points.
TEST_F(SepNlRow, AcceptedCandidatesGetTheirTangents) {
  const fcase c{"exp", NLF_EXP, 0, -2, 2};
  for (const int on : {0, 1}) {
    SCOPED_TRACE(on);
    double ylo = 0, yhi = 0;
    mipsearch *s = setup(c, '>', &ylo, &yhi, on);
    ASSERT_NE(s, nullptr);
    const int32_t before = s->pool->stored.count;
    const double pt[2] = {0.7, std::exp(0.7)};
    ASSERT_EQ(solquadaccepted(s, pt, pt[1], MIP_INF, &wc), 0);
    if (on == 0) {
      EXPECT_EQ(s->pool->stored.count, before);
      continue;
    }
    ASSERT_EQ(s->pool->stored.count, before + 1);
    const mipcut *cut = s->pool->stored.cuts[before];
    EXPECT_EQ(cut->type, CUT_NLLIN);
    EXPECT_NEAR(cutviolation(cut, pt), 0.0, 1e-9);
    // The tangent of exp at 0.7, y >= e^0.7 (1 + x - 0.7): its slope against the normalised
    // coefficients.
    ASSERT_EQ(cut->nnz, 2);
    double ax = 0, ay = 0;
    for (int32_t k = 0; k < cut->nnz; ++k) (cut->ind[k] == 0 ? ax : ay) = cut->val[k];
    EXPECT_NEAR(-ax / ay, std::exp(0.7), 1e-9);
    std::mt19937 rng(5);
    ASSERT_NO_FATAL_FAILURE(
        miptest::expectpoolkeeps(s->pool, feasible(c, '>', ylo, yhi, rng), 1e-7));
    // A point off the row gets no tangent.
    const int32_t held = s->pool->stored.count;
    const double off[2] = {0.3, std::exp(0.3) - 0.01};
    ASSERT_EQ(solquadaccepted(s, off, off[1], MIP_INF, &wc), 0);
    EXPECT_EQ(s->pool->stored.count, held);
  }
}

void appendline(const char *line, void *data) { static_cast<std::string *>(data)->append(line); }

// min exp(x) - 2x on [0.1, 4] at default settings, cuts at incumbents off: the sweep's tangents
// become rows of the relaxation and the cut summary counts them on its "OA" line.
TEST_F(SepNlRow, SweepTangentsReachTheRelaxation) {
  std::string log;
  ZLVenv *e = nullptr;
  ASSERT_EQ(ZLVemptyenv(&e), 0);
  ASSERT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
  e->log.logcb = appendline;
  e->log.logcbdata = &log;
  ASSERT_EQ(ZLVstartenv(e), 0);
  double obj[] = {-2, 1}, lb[] = {0.1, -10}, ub[] = {4, 100};
  ZLVmodel *m = nullptr;
  ASSERT_EQ(ZLVnewmodel(e, &m, "fn", 2, obj, lb, ub, nullptr, nullptr), 0);
  // y - exp(x) = 0, root first.
  int op[] = {NLOP_MINUS, NLOP_VARIABLE, NLOP_EXP, NLOP_VARIABLE};
  double data[] = {0, 1, 0, 0};
  int parent[] = {-1, 0, 0, 2};
  ASSERT_EQ(ZLVaddnlconstr(m, 4, op, data, parent, '=', 0.0, nullptr), 0);
  ZLVenv *me = ZLVgetenv(m);
  me->log.logcb = appendline;
  me->log.logcbdata = &log;
  ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_CONVEXCUTSATINC", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  double val = 0;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &val), 0);
  EXPECT_NEAR(val, 2.0 - 2.0 * std::log(2.0), 1e-4);
  EXPECT_NE(log.find("  OA: "), std::string::npos) << log;
  ZLVfreemodel(m);
  ZLVfreeenv(e);
}

}  // namespace
