// The log relay of the root relaxation: while it is installed the LP's log lines go to the
// search's log and the LP's polling points reach the search's callback; the LP's environment is
// marked as solving a MIP's root relaxation in the MIP's objective sense. A MIP's first root LP
// solve shows the LP's own lines before the root relaxation line, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "model/callbacks/callback.h"
#include "model/store/mdlrec.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

struct wherecount {
  int polling = 0;
  std::vector<std::string> messages;
};

int countwhere(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *c = static_cast<wherecount *>(usrdata);
  if (where == ZLV_CB_POLLING) ++c->polling;
  if (where == ZLV_CB_MESSAGE) {
    char *text = nullptr;
    if (ZLVcbget(cbdata, where, ZLV_CB_MSG_STRING, &text) == 0 && text != nullptr) {
      c->messages.push_back(text);
    }
  }
  return 0;
}

class NodeLpRelay : public miptest::MipEnv {};

TEST_F(NodeLpRelay, RelayCarriesLinesAndPollsWhileInstalled) {
  const struct {
    const char *what;
    int32_t outputflag;  // of the LP's environment
    int sense;
    bool installed;
  } cases[] = {
      {"quiet LP, minimisation", 0, 1, true},
      {"quiet LP, maximisation", 0, -1, true},
      {"LP that logs itself", 1, 1, false},
      {"silenced LP", -1, -1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef d;
    d.obj = {-1, -2};
    d.vtype = "BB";
    d.rows = {miptest::row{{{0, 1}, {1, 1}}, '<', 1}};
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    wherecount count;
    ZLVenv *se = mipenv(s);
    ASSERT_EQ(ZLVsetcallbackfuncenv(se, countwhere, &count), 0);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    ZLVenv *le = ctx->lp->env;
    le->par[P_OutputFlag].i = c.outputflag;
    ASSERT_EQ(miplprelayon(ctx, c.sense), 0);
    EXPECT_EQ(miplprelayactive(ctx->lp), c.installed ? 1 : 0);
    EXPECT_EQ(le->rootlogmark, c.installed ? c.sense : 0);

    log.lines.clear();
    count = wherecount{};
    logmsg(le, "relayed line %d\n", 7);
    // Polling calls closer together than the callback's polling interval are skipped: both
    // records take them as if the last call was long ago.
    if (le->cb != nullptr) le->cb->lastcalltime = 0.0;
    if (se->cb != nullptr) se->cb->lastcalltime = 0.0;
    envpollcallback(le, nullptr);
    // An LP that logs itself shows its lines without the relay; a silenced one never.
    EXPECT_EQ(log.contains("relayed line 7"), c.installed || c.outputflag > 0);
    EXPECT_EQ(count.polling, c.installed ? 1 : 0);

    miplprelayoff(ctx->lp);
    EXPECT_EQ(miplprelayactive(ctx->lp), 0);
    EXPECT_EQ(le->rootlogmark, 0);
    EXPECT_EQ(envinrun(le), 0);
    log.lines.clear();
    count = wherecount{};
    logmsg(le, "after the relay\n");
    if (le->cb != nullptr) le->cb->lastcalltime = 0.0;
    if (se->cb != nullptr) se->cb->lastcalltime = 0.0;
    envpollcallback(le, nullptr);
    EXPECT_EQ(log.contains("after the relay"), c.outputflag > 0);
    EXPECT_EQ(count.polling, 0);

    nodelpctxfree(se, &ctx);
    mipfree(env, &s);
  }
}

// The relaxation's environment takes the callback snapshot of the search's environment, which
// an environment copy does not carry over by itself.
TEST_F(NodeLpRelay, RelaxationKeepsTheCallbackSnapshot) {
  for (bool snapshot : {false, true}) {
    SCOPED_TRACE(snapshot ? "with a snapshot" : "without one");
    miptest::mipdef d;
    d.obj = {-1, -2};
    d.vtype = "BB";
    d.rows = {miptest::row{{{0, 1}, {1, 1}}, '<', 1}};
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ZLVenv *se = mipenv(s);
    const cbsnapshot saved = se->cbsnap;
    if (snapshot) se->cbsnap = cbsnapshot{countwhere, &wc, 12.5};
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    const cbsnapshot &got = ctx->lp->env->cbsnap;
    EXPECT_EQ(got.callback, snapshot ? countwhere : nullptr);
    EXPECT_EQ(got.work, snapshot ? &wc : nullptr);
    EXPECT_EQ(got.timing, snapshot ? 12.5 : 0.0);
    nodelpctxfree(se, &ctx);
    se->cbsnap = saved;
    mipfree(env, &s);
  }
}

// The node LP solve of the root installs the relay for its first solve only, while the node log
// has not started, and silences an LP environment that neither logs nor relays. Solved by the
// barrier, the LP shows its root log only through the relay.
TEST_F(NodeLpRelay, FirstRootSolveRelaysOnceBeforeTheNodeLog) {
  const struct {
    const char *what;
    int32_t header;       // the node log's header was printed before the root
    bool relayed;         // the first solve's own lines reach the log
    int32_t outputafter;  // the LP's OutputFlag after the first solve
  } cases[] = {
      {"before the node log", 0, true, 0},
      {"after the node log started", 1, false, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef d;
    d.obj = {-8, -11, -6, -4};
    d.vtype = "BBBB";
    d.rows = {miptest::row{{{0, 5}, {1, 7}, {2, 4}, {3, 3}}, '<', 14}};
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    ctx->firstmethod = 2;
    ctx->latermethod = 2;
    ZLVenv *le = ctx->lp->env;
    ASSERT_EQ(le->par[P_OutputFlag].i, 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    node->data->isroot = 1;
    s->headerprinted = c.header;
    s->rootiters = -1.0;
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "first solve" : "second solve");
      log.lines.clear();
      ASSERT_EQ(mipsolvenodelp(node, ctx, mipcurlb(s), mipcurub(s), 0, &wc), 0);
      EXPECT_EQ(node->data->lp->status, ZLV_OPTIMAL);
      EXPECT_NEAR(node->data->lp->objval, -22.0, 1e-6);
      EXPECT_EQ(log.contains("Root barrier log..."), pass == 0 && c.relayed);
      // The root line comes once, with the first solve.
      EXPECT_EQ(log.contains("Root relaxation: objective -2.200000e+01"), pass == 0);
      EXPECT_EQ(miplprelayactive(ctx->lp), 0);
      EXPECT_EQ(le->rootlogmark, 0);
      EXPECT_EQ(le->par[P_OutputFlag].i, pass == 0 ? c.outputafter : -1);
    }
    nodefreelevel(mipenv(s), node, NODE_GONE);
    nodelpctxfree(mipenv(s), &ctx);
    mipfree(env, &s);
  }
}

// A MIP whose root LP is solved by the barrier shows the barrier's root log before the root
// relaxation line, once, whatever the node LPs use, and reaches the optimum. The knapsack
// max 8a + 11b + 6c + 4d, 5a + 7b + 4c + 3d <= 14 (binaries) has the relaxation optimum 22
// (c = 1/2) and the integer optimum 21 (b, c, d).
TEST_F(NodeLpRelay, BarrierRootLogShowsOnceBeforeTheRootLine) {
  const struct {
    const char *what;
    int sense;
    int nodemethod;
    double optimum;
  } cases[] = {
      {"maximisation, dual simplex nodes", -1, 1, 21.0},
      {"maximisation, barrier nodes", -1, 2, 21.0},
      {"minimisation of the negated objective", 1, 1, -21.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef d;
    d.sense = c.sense;
    const double sign = c.sense < 0 ? 1.0 : -1.0;
    d.obj = {8 * sign, 11 * sign, 6 * sign, 4 * sign};
    d.vtype = "BBBB";
    d.rows = {miptest::row{{{0, 5}, {1, 7}, {2, 4}, {3, 3}}, '<', 14}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    for (const char *name : {"Presolve", "Cuts", "Symmetry"}) {
      ASSERT_EQ(ZLVsetintparam(e, name, 0), 0);
    }
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Method", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", c.nodemethod), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    wherecount count;
    ASSERT_EQ(ZLVsetcallbackfunc(m, countwhere, &count), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), c.optimum, 1e-6);

    // The node LPs after the root log nothing of their own.
    int barrierlogs = 0;
    int barrierends = 0;
    int rootlines = 0;
    size_t barrierat = 0;
    size_t endat = 0;
    size_t rootat = 0;
    for (size_t k = 0; k < log.lines.size(); ++k) {
      const std::string &line = log.lines[k];
      if (line == "Root barrier log...\n") {
        ++barrierlogs;
        barrierat = k;
      }
      if (line.rfind("Barrier solved model", 0) == 0) {
        ++barrierends;
        endat = k;
      }
      if (line.rfind("Root relaxation: ", 0) == 0) {
        ++rootlines;
        rootat = k;
      }
    }
    EXPECT_EQ(barrierlogs, 1);
    EXPECT_EQ(barrierends, 1);
    EXPECT_EQ(rootlines, 1);
    EXPECT_LT(barrierat, endat);
    EXPECT_LT(endat, rootat);
    EXPECT_TRUE(log.contains("Root relaxation: objective " +
                             std::string(c.sense < 0 ? "2.200000e+01" : "-2.200000e+01")));
    // The barrier shows the relaxation's objective in the MIP's sense.
    EXPECT_TRUE(log.contains("Optimal objective " +
                             std::string(c.sense < 0 ? "2.2000" : "-2.2000")));
    // The user's callback saw the relayed lines among the messages.
    bool seen = false;
    for (const std::string &text : count.messages) seen = seen || text == "Root barrier log...\n";
    EXPECT_TRUE(seen);
  }
}

}  // namespace
