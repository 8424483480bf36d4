// The adaptive-constraint map on switch rows: which two-entry rows become entries in each mode
// (hand cases), how an entry is rewritten for tighter bounds of its continuous column and which
// flags it then carries, the snapshot rules of the queue, the changes reaching an LP model, and
// the soundness of every rewritten row: on random switch rows and random local boxes no point of
// the box that meets the row as written is cut off by the row rewritten for that box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

// A set of two-entry rows over columns (0 binary, 1 continuous, ...).
struct rowset {
  std::vector<int64_t> beg{0};
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::string sense;
  std::vector<double> rhs;
  void add(std::vector<std::pair<int32_t, double>> terms, char s, double r) {
    for (const auto &t : terms) {
      ind.push_back(t.first);
      val.push_back(t.second);
    }
    beg.push_back(static_cast<int64_t>(ind.size()));
    sense.push_back(s);
    rhs.push_back(r);
  }
  bndadaptrows view() const {
    return {static_cast<int32_t>(rhs.size()), beg.data(), ind.data(), val.data(), sense.data(),
            rhs.data()};
  }
};

struct built {
  bndadaptmap *map = nullptr;
  bndadaptlp *lpc = nullptr;
  ~built() {
    bndadaptlpfree(nullptr, &lpc);
    bndadaptmapfree(nullptr, &map);
  }
};

int buildmap(built *b, const rowset &rs, const std::string &vtype, const std::vector<double> &lb,
             const std::vector<double> &ub, int mode) {
  const bndadaptrows v = rs.view();
  return bndadaptbuildrows(nullptr, &b->map, &b->lpc, &v, static_cast<int32_t>(vtype.size()),
                           vtype.c_str(), lb.data(), ub.data(), mode, nullptr);
}

TEST(BndAdaptTest, BigSwitchRowIsRewrittenForTighterBounds) {
  rowset rs;
  rs.add({{1, 1.0}, {0, -1e7}}, '<', 0.0);  // x_c - 1e7 x_b <= 0
  const std::vector<double> lb{0.0, 0.0}, ub{1.0, 1e7};
  built b;
  ASSERT_EQ(buildmap(&b, rs, "BC", lb, ub, 1), 0);
  ASSERT_EQ(bndadaptcount(b.map), 1);
  int32_t row = -1, bin = -1, col = -1;
  double t = -1.0;
  bndadaptentry(b.map, 0, &row, &bin, &col, &t);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(bin, 0);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(b.map->ents[0].sense, '<');
  EXPECT_EQ(bndadaptkind(b.map, 0), 0);
  ASSERT_NE(bndadaptentries(b.map), nullptr);
  EXPECT_EQ(bndadaptisrow(b.map, 0), 1);
  EXPECT_EQ(bndadaptisrow(b.map, 1), 0);
  ASSERT_NE(b.lpc, nullptr);

  const std::vector<double> nlb{0.0, 0.0}, nub{1.0, 500.0};
  const int32_t cols[] = {1};
  const char senses[] = {'<'};
  const double vals[] = {500.0};
  bndadaptqueue(b.lpc, b.map, 1, cols, senses, vals, nullptr);
  ASSERT_EQ(bndadaptupdate(nullptr, b.map, b.lpc, nullptr, rs.sense.c_str(), lb.data(), ub.data(),
                           nlb.data(), nub.data(), nullptr),
            0);
  ASSERT_EQ(b.lpc->coefrow.size(), 1u);
  EXPECT_EQ(b.lpc->coefrow[0], 0);
  EXPECT_EQ(b.lpc->coefcol[0], 0);
  EXPECT_DOUBLE_EQ(b.lpc->coefval[0], -500.0);
  ASSERT_EQ(b.lpc->rhsrow.size(), 1u);
  EXPECT_DOUBLE_EQ(b.lpc->rhsval[0], 0.0);
  EXPECT_EQ(bndadaptlpflaglocal(b.map, b.lpc, 0), 1);
  EXPECT_EQ(bndadaptlpflagchg(b.map, b.lpc, 0), 1);
  // The same flags through the node-LP context that owns the companion.
  nodelpctx ctx{};
  ctx.adaptlp = b.lpc;
  EXPECT_EQ(bndadaptflaglocal(b.map, &ctx, 0), 1);
  EXPECT_EQ(bndadaptflagchg(b.map, &ctx, 0), 1);
  EXPECT_EQ(bndadaptflaglocal(b.map, &ctx, 1), 0);
  // Once the search's own bound is 500 as well, the rewritten row is no longer only local.
  b.lpc->coefrow.clear(), b.lpc->coefcol.clear(), b.lpc->coefval.clear();
  b.lpc->rhsrow.clear(), b.lpc->rhsval.clear();
  b.lpc->queue.push_back(0);
  b.lpc->inqueue[0] = 1;
  ASSERT_EQ(bndadaptupdate(nullptr, b.map, b.lpc, nullptr, nullptr, nlb.data(), nub.data(),
                           nlb.data(), nub.data(), nullptr),
            0);
  EXPECT_EQ(bndadaptlpflaglocal(b.map, b.lpc, 0), 0);
  EXPECT_EQ(bndadaptlpflagchg(b.map, b.lpc, 0), 1);

  // A fixed binary restores the row as written (build-time bounds).
  std::vector<double> flb = nlb, fub = nub;
  flb[0] = 1.0;
  b.lpc->coefrow.clear(), b.lpc->coefcol.clear(), b.lpc->coefval.clear();
  b.lpc->rhsrow.clear(), b.lpc->rhsval.clear();
  b.lpc->queue.push_back(0);
  b.lpc->inqueue[0] = 1;
  ASSERT_EQ(bndadaptupdate(nullptr, b.map, b.lpc, nullptr, nullptr, lb.data(), ub.data(),
                           flb.data(), fub.data(), nullptr),
            0);
  ASSERT_EQ(b.lpc->coefval.size(), 1u);
  EXPECT_DOUBLE_EQ(b.lpc->coefval[0], -1e7);
  EXPECT_DOUBLE_EQ(b.lpc->rhsval[0], 0.0);
  EXPECT_EQ(bndadaptlpflaglocal(b.map, b.lpc, 0), 0);
  EXPECT_EQ(bndadaptlpflagchg(b.map, b.lpc, 0), 0);

  // Bounds wider than the build's, up to infinity, cannot enter the row: it stays as written.
  std::vector<double> wub = ub;
  wub[1] = 1e30;
  b.lpc->coefrow.clear(), b.lpc->coefcol.clear(), b.lpc->coefval.clear();
  b.lpc->rhsrow.clear(), b.lpc->rhsval.clear();
  b.lpc->queue.push_back(0);
  b.lpc->inqueue[0] = 1;
  ASSERT_EQ(bndadaptupdate(nullptr, b.map, b.lpc, nullptr, nullptr, lb.data(), wub.data(),
                           lb.data(), wub.data(), nullptr),
            0);
  ASSERT_EQ(b.lpc->coefval.size(), 1u);
  EXPECT_DOUBLE_EQ(b.lpc->coefval[0], -1e7);
  EXPECT_DOUBLE_EQ(b.lpc->rhsval[0], 0.0);
  EXPECT_EQ(bndadaptlpflagchg(b.map, b.lpc, 0), 0);
}

TEST(BndAdaptTest, WhichRowsBecomeEntries) {
  struct tcase {
    const char *what;
    std::vector<std::pair<int32_t, double>> terms;
    char sense;
    double rhs;
    int mode;
    int expect;        // entries
    char esense;       // sense of the entry
    double eimplied;   // its implied bound
  };
  // Column 0 binary, 1 continuous in [0, 1e7], 2 continuous in [0, 100], 3 integer in [0, 5].
  const std::vector<tcase> cases = {
      {"mode 0 takes nothing", {{1, 1.0}, {0, -1e7}}, '<', 0.0, 0, 0, 0, 0.0},
      {"|a_c| 2e4 is too large", {{1, 2e4}, {0, -2e11}}, '<', 0.0, 1, 0, 0, 0.0},
      {"|a_c| 1e-5 is too small", {{1, 1e-5}, {0, -1e2}}, '<', 0.0, 1, 0, 0, 0.0},
      {"equality rows are not switch rows", {{1, 1.0}, {0, -1e7}}, '=', 0.0, 1, 0, 0, 0.0},
      {"two continuous columns", {{1, 1.0}, {2, -1e7}}, '<', 0.0, 3, 0, 0, 0.0},
      {"the binary switches an upper bound of 3e6", {{1, 1.0}, {0, 7e6}}, '<', 1e7, 3, 1, '<', 3e6},
      {"'>' row, lower bound switched to 50", {{2, 1.0}, {0, -50.0}}, '>', 0.0, 3, 1, '>', 50.0},
      {"mode 2: room 50 of 100 above the fraction 0.1 ('>')", {{2, 1.0}, {0, -50.0}}, '>', 0.0, 2, 0,
       0, 0.0},
      {"mode 2: room 5 of 100 taken ('>')", {{2, 1.0}, {0, -95.0}}, '>', 0.0, 2, 1, '>', 95.0},
      {"'>' row in mode 1: range of 100 below 1e6", {{2, 1.0}, {0, -50.0}}, '>', 0.0, 1, 0, 0, 0.0},
      {"mode 2: room 50 of 100 above the fraction 0.1", {{2, 1.0}, {0, -50.0}}, '<', 0.0, 2, 0, 0,
       0.0},
      {"mode 2: room 5 of 100 taken", {{2, 1.0}, {0, -95.0}}, '<', 5.0, 2, 1, '<', 5.0},
      {"an off value inside the range is no switch", {{2, 1.0}, {0, -50.0}}, '<', 10.0, 3, 0, 0, 0.0},
      {"an implied bound beyond the range is no switch", {{2, 1.0}, {0, 50.0}}, '<', 150.0, 3, 0, 0,
       0.0},
      {"negative binary coefficient, c >= 100 - 60 (1 - b)", {{2, -1.0}, {0, 60.0}}, '<', 20.0, 3,
       1, '>', 40.0},
      {"integer non-binary partner is a continuous-like column", {{3, 1.0}, {0, -5.0}}, '<', 0.0, 3,
       1, '<', 0.0},
  };
  const std::vector<double> lb{0.0, 0.0, 0.0, 0.0}, ub{1.0, 1e7, 100.0, 5.0};
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    rowset rs;
    rs.add(c.terms, c.sense, c.rhs);
    built b;
    ASSERT_EQ(buildmap(&b, rs, "BCCI", lb, ub, c.mode), 0);
    ASSERT_EQ(bndadaptcount(b.map), c.expect);
    if (c.expect == 0) {
      EXPECT_EQ(b.map, nullptr);
      EXPECT_EQ(b.lpc, nullptr);
      EXPECT_EQ(bndadaptisrow(b.map, 0), 0);
      EXPECT_EQ(bndadaptflaglocal(b.map, nullptr, 0), 0);
      EXPECT_EQ(bndadaptflagchg(b.map, nullptr, 0), 0);
      continue;
    }
    EXPECT_EQ(b.map->ents[0].sense, c.esense);
    EXPECT_NEAR(b.map->ents[0].implied, c.eimplied, 1e-9);
  }
}

TEST(BndAdaptTest, QueueFollowsSnapshots) {
  rowset rs;
  rs.add({{1, 1.0}, {0, -1e7}}, '<', 0.0);
  rs.add({{2, 1.0}, {0, -1e7}}, '<', 0.0);
  const std::vector<double> lb{0.0, 0.0, 0.0}, ub{1.0, 1e7, 1e7};
  built b;
  ASSERT_EQ(buildmap(&b, rs, "BCC", lb, ub, 1), 0);
  ASSERT_EQ(bndadaptcount(b.map), 2);
  ASSERT_EQ(b.lpc->queue.size(), 2u);  // a new companion queues every entry
  ASSERT_EQ(bndadaptupdate(nullptr, b.map, b.lpc, nullptr, nullptr, lb.data(), ub.data(),
                           lb.data(), ub.data(), nullptr),
            0);
  EXPECT_TRUE(b.lpc->queue.empty());
  EXPECT_EQ(bndadaptlpflagchg(b.map, b.lpc, 0), 0);  // unchanged bounds: the row as written

  const int32_t cols[] = {1, 2};
  const char senses[] = {'<', '='};
  const double same[] = {1e7 + 1e-11, 1e7};
  bndadaptqueue(b.lpc, b.map, 1, cols, senses, same, nullptr);
  EXPECT_TRUE(b.lpc->queue.empty());
  const double moved[] = {1e7, 3.0};
  bndadaptqueue(b.lpc, b.map, 2, cols, senses, moved, nullptr);
  ASSERT_EQ(b.lpc->queue.size(), 1u);
  EXPECT_EQ(b.lpc->queue[0], 1);
  EXPECT_EQ(b.lpc->snaplb[2], 3.0);
  EXPECT_EQ(b.lpc->snapub[2], 3.0);

  std::vector<double> nub = ub;
  nub[1] = 10.0;
  bndadaptqueue2(b.lpc, b.map, lb.data(), nub.data(), nullptr);
  ASSERT_EQ(b.lpc->queue.size(), 2u);  // column 2's snapshot (3, 3) differs from (0, 1e7) too
  b.lpc->queue.clear();
  std::fill(b.lpc->inqueue.begin(), b.lpc->inqueue.end(), 0);
  bndadaptqueue2(b.lpc, b.map, lb.data(), nub.data(), nullptr);
  EXPECT_TRUE(b.lpc->queue.empty());
}

TEST(BndAdaptTest, ChangesReachTheModel) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *m = nullptr;
  double obj[] = {0.0, 0.0};
  double mlb[] = {0.0, 0.0};
  double mub[] = {1.0, 1e7};
  char vt[] = {'B', 'C'};
  ASSERT_EQ(ZLVnewmodel(env, &m, "t", 2, obj, mlb, mub, vt, nullptr), 0);
  // -x_c + 1e7 x_b >= 0 is the switch row of the first fixture written as '>'.
  int ind[] = {1, 0};
  double val[] = {-1.0, 1e7};
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, val, '>', 0.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);

  rowset rs;
  rs.add({{1, -1.0}, {0, 1e7}}, '>', 0.0);
  const std::vector<double> lb{0.0, 0.0}, ub{1.0, 1e7}, nub{1.0, 500.0};
  built b;
  ASSERT_EQ(buildmap(&b, rs, "BC", lb, ub, 1), 0);
  ASSERT_EQ(bndadaptcount(b.map), 1);
  ASSERT_EQ(bndadaptupdate(env, b.map, b.lpc, m, rs.sense.c_str(), lb.data(), ub.data(), lb.data(),
                           nub.data(), nullptr),
            0);
  EXPECT_TRUE(b.lpc->coefrow.empty());
  EXPECT_TRUE(b.lpc->rhsrow.empty());
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  double a = 0.0;
  ASSERT_EQ(ZLVgetcoeff(m, 0, 0, &a), 0);
  EXPECT_DOUBLE_EQ(a, 500.0);  // -x_c + 500 x_b >= 0
  double r = -1.0;
  ASSERT_EQ(ZLVgetdblattrelement(m, "RHS", 0, &r), 0);
  EXPECT_DOUBLE_EQ(r, 0.0);
  ZLVfreemodel(m);
  ZLVfreeenv(env);
}

TEST(BndAdaptTest, ViolatedEntriesAreCounted) {
  rowset rs;
  rs.add({{1, 1.0}, {0, -1e7}}, '<', 0.0);
  rs.add({{2, 1.0}, {0, -1e7}}, '<', 0.0);
  const std::vector<double> lb{0.0, 0.0, 0.0}, ub{1.0, 1e7, 1e7};
  built b;
  ASSERT_EQ(buildmap(&b, rs, "BCC", lb, ub, 1), 0);
  const bndadaptrows v = rs.view();
  const double x[] = {0.0, 1e-3, 0.0};
  EXPECT_EQ(bndadaptviolcount(1e-6, &v, b.map, x), 1);
  EXPECT_EQ(bndadaptviolcount(1e-2, &v, b.map, x), 0);
  EXPECT_EQ(bndadaptviolcount(1e-6, &v, b.map, nullptr), 0);
}

// The rewritten row, as the LP holds it after the pending changes, over one point.
bool meets(const rowset &rs, int32_t i, const bndadaptlp *lpc, const double *x) {
  double act = 0.0;
  double rhs = rs.rhs[static_cast<size_t>(i)];
  for (int64_t k = rs.beg[static_cast<size_t>(i)]; k < rs.beg[static_cast<size_t>(i) + 1]; ++k) {
    const int32_t j = rs.ind[static_cast<size_t>(k)];
    double a = rs.val[static_cast<size_t>(k)];
    if (lpc != nullptr) {
      for (size_t q = 0; q < lpc->coefrow.size(); ++q) {
        if (lpc->coefrow[q] == i && lpc->coefcol[q] == j) a = lpc->coefval[q];
      }
    }
    act += a * x[j];
  }
  if (lpc != nullptr) {
    for (size_t q = 0; q < lpc->rhsrow.size(); ++q) {
      if (lpc->rhsrow[q] == i) rhs = lpc->rhsval[q];
    }
  }
  const double tol = 1e-7 * (1.0 + std::fabs(rhs));
  const char s = rs.sense[static_cast<size_t>(i)];
  return s == '<' ? act <= rhs + tol : act >= rhs - tol;
}

TEST(BndAdaptTest, RewrittenRowsKeepEveryPointOfTheLocalBox) {
  std::mt19937 rng(20261228);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int taken = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // A switch row on c in [lc, uc]: b on gives c <= t (or c >= t), off leaves c free.
    const double lc = std::floor(-20.0 + 20.0 * u(rng));
    const double uc = lc + 1.0 + std::floor(40.0 * u(rng));
    const double t = lc + std::floor((uc - lc) * u(rng));
    const double ac = (u(rng) < 0.5 ? 1.0 : -1.0) * (0.5 + std::floor(4.0 * u(rng)));
    const bool upper = u(rng) < 0.5;
    const bool on1 = u(rng) < 0.5;  // the switch is on for b = 1 (else for b = 0)
    // upper: c <= t + (uc - t) * off, with off = 1 - b (on1) or b; lower: c >= t - (t - lc) * off.
    double cb = 0.0, rhs = 0.0;  // row ac' * c + cb * b <= rhs with ac' = sgn * |ac|
    const double aa = std::fabs(ac);
    if (upper) {
      const double big = uc - t;
      cb = on1 ? aa * big : -aa * big;
      rhs = on1 ? aa * (t + big) : aa * t;
    } else {
      const double big = t - lc;
      cb = on1 ? -aa * big : aa * big;
      rhs = on1 ? -aa * (t - big) : -aa * t;
    }
    const double cc = upper ? aa : -aa;
    const bool asge = u(rng) < 0.5;  // write the row as '>' by negation
    rowset rs;
    if (asge) rs.add({{1, -cc}, {0, -cb}}, '>', -rhs);
    else rs.add({{0, cb}, {1, cc}}, '<', rhs);
    const std::vector<double> lb{0.0, lc}, ub{1.0, uc};
    built b;
    ASSERT_EQ(buildmap(&b, rs, "BC", lb, ub, 3), 0);
    if (bndadaptcount(b.map) == 0) continue;
    ++taken;
    // A local box of c and, sometimes, a fixed binary.
    double llc = lc + std::floor((uc - lc) * u(rng));
    double luc = llc + std::floor((uc - llc) * u(rng));
    std::vector<double> nlb{0.0, llc}, nub{1.0, luc};
    const double fix = u(rng);
    if (fix < 0.2) nlb[0] = 1.0;
    else if (fix < 0.4) nub[0] = 0.0;
    ASSERT_EQ(bndadaptupdate(nullptr, b.map, b.lpc, nullptr, rs.sense.c_str(), lb.data(),
                             ub.data(), nlb.data(), nub.data(), nullptr),
              0);
    SCOPED_TRACE("trial " + std::to_string(trial));
    for (int bv = static_cast<int>(nlb[0]); bv <= static_cast<int>(nub[0]); ++bv) {
      for (int k = 0; k <= 40; ++k) {
        const double x[] = {static_cast<double>(bv), llc + (luc - llc) * k / 40.0};
        const bool orig = meets(rs, 0, nullptr, x);
        const bool now = meets(rs, 0, b.lpc, x);
        // Every point of the box meeting the row as written meets the rewritten row, and the
        // rewritten row is never weaker inside the box.
        EXPECT_EQ(orig, now) << "b=" << bv << " c=" << x[1];
      }
    }
  }
  EXPECT_GT(taken, 100);
}

class BndAdaptSearch : public miptest::MipEnv {};

// A search builds its map from the problem's rows only when ZELV_PAR_ADAPTCONS asks; the node-LP
// context then holds the companion, and rewriting its LP for a tighter bound of the switched
// column changes exactly the switch row.
TEST_F(BndAdaptSearch, SearchBuildsItsMapByTheSetting) {
  miptest::mipdef def;
  def.obj = {1.0, -1.0, 0.0};
  def.lb = {0.0, 0.0, 0.0};
  def.ub = {1.0, 1e7, 4.0};
  def.vtype = "BCC";
  def.rows = {{{{1, 1.0}, {0, -1e7}}, '<', 0.0},   // x1 <= 1e7 x0
              {{{1, 1.0}, {2, 1.0}}, '<', 2e7},   // no binary
              {{{2, 1.0}, {0, -4.0}}, '>', -3.0}};  // x2 >= 4 x0 - 3: mode 3 only
  for (int mode : {0, 1, 3}) {
    SCOPED_TRACE("ZELV_PAR_ADAPTCONS " + std::to_string(mode));
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ADAPTCONS", mode), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ZLVenv *env = mipenv(s);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    ASSERT_EQ(bndadaptbuild(env, ctx, s, &wc), 0);
    const int32_t want = mode == 0 ? 0 : (mode == 1 ? 1 : 2);
    EXPECT_EQ(bndadaptcount(s->adaptmap), want);
    EXPECT_EQ(ctx->adaptlp != nullptr, want > 0);
    ASSERT_EQ(s->prob.m, 3);
    ASSERT_EQ(s->prob.n, 3);
    if (want > 0) {
      EXPECT_EQ(bndadaptisrow(s->adaptmap, 0), 1);
      EXPECT_EQ(bndadaptisrow(s->adaptmap, 1), 0);
      std::vector<double> lb(s->prob.lb, s->prob.lb + 3), ub(s->prob.ub, s->prob.ub + 3);
      std::vector<double> nub = ub;
      nub[1] = 250.0;
      bndadaptqueue2(ctx->adaptlp, s->adaptmap, lb.data(), nub.data(), &wc);
      ASSERT_EQ(bndadaptupdate(env, s->adaptmap, ctx->adaptlp, ctx->lp, s->prob.sense, lb.data(),
                               ub.data(), lb.data(), nub.data(), &wc),
                0);
      ASSERT_EQ(ZLVupdatemodel(ctx->lp), 0);
      double a = 0.0;
      ASSERT_EQ(ZLVgetcoeff(ctx->lp, 0, 0, &a), 0);
      EXPECT_DOUBLE_EQ(a, -250.0);
      EXPECT_EQ(bndadaptflaglocal(s->adaptmap, ctx, 0), 1);
      ASSERT_EQ(ZLVgetcoeff(ctx->lp, 1, 2, &a), 0);
      EXPECT_DOUBLE_EQ(a, 1.0);
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &s);
  }
}

// On a fixed-charge model of the shared set the modes take nested sets of switch rows, and an
// update for the bounds the map was built with marks no row as only locally valid (a row whose
// big coefficient exceeds the column's range is tightened to it, which holds everywhere).
TEST_F(BndAdaptSearch, SharedFixedChargeModelsNestTheirEntriesByMode) {
  for (const char *name : {"fixnet6"}) {
    if (!miptest::haveshared(name)) GTEST_SKIP() << "shared models absent";
    SCOPED_TRACE(name);
    std::vector<std::vector<int32_t>> rowsof(4);
    std::vector<int> changed(4, 0);
    for (int mode : {1, 2, 3}) {
      ZLVmodel *m = read(name);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ADAPTCONS", mode), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      ZLVenv *env = mipenv(s);
      nodelpctx *ctx = nullptr;
      ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
      ASSERT_EQ(bndadaptbuild(env, ctx, s, &wc), 0);
      const int32_t n = bndadaptcount(s->adaptmap);
      for (int32_t e = 0; e < n; ++e) {
        int32_t row = -1;
        bndadaptentry(s->adaptmap, e, &row, nullptr, nullptr, nullptr);
        rowsof[static_cast<size_t>(mode)].push_back(row);
      }
      if (n > 0) {
        const std::vector<double> lb(mipcurlb(s), mipcurlb(s) + s->prob.n);
        const std::vector<double> ub(mipcurub(s), mipcurub(s) + s->prob.n);
        ASSERT_EQ(bndadaptupdate(env, s->adaptmap, ctx->adaptlp, nullptr, s->prob.sense, lb.data(),
                                 ub.data(), lb.data(), ub.data(), &wc),
                  0);
        for (int32_t e = 0; e < n; ++e) {
          const int32_t row = rowsof[static_cast<size_t>(mode)][static_cast<size_t>(e)];
          changed[static_cast<size_t>(mode)] += bndadaptflagchg(s->adaptmap, ctx, row);
          EXPECT_EQ(bndadaptflaglocal(s->adaptmap, ctx, row), 0) << "row " << row;
        }
      }
      nodelpctxfree(env, &ctx);
      mipfree(env, &s);
    }
    EXPECT_GT(rowsof[3].size(), 0u);
    for (int mode : {1, 2}) {
      for (int32_t r : rowsof[static_cast<size_t>(mode)]) {
        const auto &next = rowsof[static_cast<size_t>(mode) + 1];
        EXPECT_NE(std::find(next.begin(), next.end(), r), next.end()) << "mode " << mode << " row " << r;
      }
    }
    std::printf("%s: entries by mode 1/2/3: %zu/%zu/%zu, tightened at the root %d/%d/%d\n", name,
                rowsof[1].size(), rowsof[2].size(), rowsof[3].size(), changed[1], changed[2],
                changed[3]);
  }
}

}  // namespace

namespace {

using namespace zelvon;

// Facilities k with opening cost f_k, unit cost c_k and capacity cap_k, switched by a big row
// x_k <= 1e7 y_k; pairs of facilities share a capacity P; the demand D must be met. For every
// choice of open facilities the cheapest supply fills the demand greedily by unit cost (the
// capacities form disjoint pairs over singletons, where greedy is optimal), which gives the
// optimum without the solver.
struct facilities {
  miptest::mipdef def;
  double optimum;
};

facilities facilitymodel(unsigned seed) {
  std::mt19937 rng(seed);
  auto draw = [&](int lo, int hi) { return static_cast<double>(lo + static_cast<int>(rng() % (hi - lo + 1))); };
  const int k = 8;
  std::vector<double> f(k), c(k), cap(k), pair(k / 2);
  for (int j = 0; j < k; ++j) {
    f[j] = draw(5, 15) * 1e5;
    c[j] = draw(1, 4);
    cap[j] = draw(10, 20) * 1e5;
  }
  for (int i = 0; i < k / 2; ++i) pair[i] = draw(15, 30) * 1e5;
  const double demand = draw(30, 50) * 1e5;
  facilities out;
  miptest::mipdef &s = out.def;
  for (int j = 0; j < k; ++j) {  // y_j
    s.obj.push_back(f[j]);
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
  }
  for (int j = 0; j < k; ++j) {  // x_j
    s.obj.push_back(c[j]);
    s.lb.push_back(0);
    s.ub.push_back(cap[j]);
    s.vtype.push_back('C');
  }
  for (int j = 0; j < k; ++j) s.rows.push_back({{{k + j, 1.0}, {j, -1e7}}, '<', 0.0});
  for (int i = 0; i < k / 2; ++i) s.rows.push_back({{{k + 2 * i, 1.0}, {k + 2 * i + 1, 1.0}}, '<', pair[i]});
  miptest::row d{{}, '>', demand};
  for (int j = 0; j < k; ++j) d.terms.push_back({k + j, 1.0});
  s.rows.push_back(d);
  out.optimum = 1e300;
  std::vector<int> order(k);
  for (int j = 0; j < k; ++j) order[j] = j;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return c[a] < c[b] || (c[a] == c[b] && a < b); });
  for (int open = 0; open < (1 << k); ++open) {
    double cost = 0.0, left = demand;
    std::vector<double> room(pair);
    for (int j = 0; j < k; ++j) cost += (open >> j & 1) != 0 ? f[j] : 0.0;
    for (int j : order) {
      if ((open >> j & 1) == 0 || left <= 0.0) continue;
      const double take = std::min({cap[j], room[j / 2], left});
      room[j / 2] -= take;
      left -= take;
      cost += take * c[j];
    }
    if (left <= 0.0) out.optimum = std::min(out.optimum, cost);
  }
  return out;
}

// Whole solves with the switch rows following the node bounds (every mode) and without them,
// sequential and parallel: each ends at the optimum computed above; the modes take the switch
// rows (checked on the search before the solve).
TEST_F(BndAdaptSearch, SolvesWithSwitchRowsKeepTheOptimum) {
  for (unsigned seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE(seed);
    const facilities fm = facilitymodel(seed);
    ASSERT_LT(fm.optimum, 1e300);
    for (int mode : {0, 1, 2, 3}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(mode * 10 + threads);
        ZLVmodel *m = build(fm.def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ADAPTCONS", mode), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0.0), 0);
        // Presolve would tighten the big coefficients itself.
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, fm.optimum);
      }
    }
  }
  // The map the search builds from this model's rows.
  const facilities fm = facilitymodel(0);
  for (int mode : {0, 1, 3}) {
    SCOPED_TRACE(mode);
    ZLVmodel *m = build(fm.def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ADAPTCONS", mode), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ZLVenv *env = mipenv(s);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    ASSERT_EQ(bndadaptbuild(env, ctx, s, &wc), 0);
    EXPECT_EQ(bndadaptcount(s->adaptmap), mode == 0 ? 0 : 8);
    nodelpctxfree(env, &ctx);
    mipfree(env, &s);
  }
}

}  // namespace
