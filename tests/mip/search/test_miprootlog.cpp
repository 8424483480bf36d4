// What a restarted search's root shows: the progress line with an entry of the node sample the
// restart took, the open nodes the restart gave up counted for a while, and the sample itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "env/envlife/envrec.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodequeue.h"
#include "mip/search/miplog.h"
#include "mip/search/miproot.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class MipRootLog : public miptest::MipEnv {
 public:
  // A search over x + y <= 1 (two binaries), not solved.
  mipsearch *tinysearch(ZLVmodel **model, workctr *wc) {
    miptest::mipdef d;
    d.obj = {-1, -2};
    d.vtype = "BB";
    d.rows = {miptest::row{{{0, 1}, {1, 1}}, '<', 1}};
    *model = build(d);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(*model), "Presolve", 0), 0);
    workctrinit(wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(*model, nullptr, &s, wc), 0);
    return s;
  }
};

TEST_F(MipRootLog, RestartedRootLineShowsTheSampleEntry) {
  ZLVmodel *m = nullptr;
  workctr wc;
  mipsearch *s = tinysearch(&m, &wc);
  ASSERT_NE(s, nullptr);
  miptest::logrec log;
  miptest::capturelog(m, &log);
  wc.starttime = walltime() - 12.5;
  s->headerprinted = 1;
  s->nodes = 7;
  s->carriednodes = 30;
  s->carriedat = 0;
  s->samplecount = 3;
  const int32_t depths[3] = {4, 5, 6};
  const double objs[3] = {-0.5, -1.5, -2.5};
  for (int k = 0; k < 3; ++k) {
    s->sampledepth[k] = depths[k];
    s->sampleobj[k] = objs[k];
  }
  struct step {
    const char *name;
    double nodes, mark, last;
    int force, sample;
    const char *expect;  // the line, NULL none
  };
  char line7[128], line9[128];
  // Entry 7 mod 3 = 1; IntInf from the model ((min(1 row, 2 integers) + 1) / 2); open nodes
  // 30 carried less 7 / 3.
  std::snprintf(line7, sizeof line7, " %5.0f %5.0f %10s %4d %4s %10s %10s %6s %5s %5s\n", 7.0, 28.0,
                "-1.50000", 5, "  1", "-", "-", "-", "0.0", "12s");
  std::snprintf(line9, sizeof line9, " %5.0f %5.0f %10s %4d %4s %10s %10s %6s %5s %5s\n", 9.0, 27.0,
                "-", 9, "  1", "-", "-", "-", "0.0", "12s");
  const step steps[] = {
      {"forced", 7, 0, 12.0, 1, 3, line7},
      {"a display interval passed", 7, 0, 4.0, 0, 3, line7},
      {"within the interval", 7, 0, 11.0, 0, 3, nullptr},
      {"at the node mark", 7, 7, 4.0, 1, 3, nullptr},
      {"no sample: depth 9 and the lower bound", 9, 0, 4.0, 1, 0, line9},
  };
  for (const step &st : steps) {
    SCOPED_TRACE(st.name);
    s->nodes = st.nodes;
    s->nodemark = st.mark;
    s->lastlinetime = st.last;
    s->forcenext = st.force;
    s->samplecount = st.sample;
    log.lines.clear();
    miprootlogline(s, &wc);
    if (st.expect == nullptr) {
      EXPECT_TRUE(log.lines.empty());
      continue;
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], st.expect);
    EXPECT_EQ(s->forcenext, 0);
    EXPECT_GE(s->lastlinetime, 12.5);
  }
  mipfree(env, &s);
}

// A root step of a search restarted after a tree restart counts as a node and calls the MIP
// callback; with the MIP-node flag and outside sub-MIPs the MIPNODE callback as well. Nothing
// before a tree restart, after a restart that set the node mark, or in a job's search.
struct wherecount {
  int mip = 0;
  int mipnode = 0;
};

int countwhere(ZLVmodel *, void *, int where, void *usrdata) {
  auto *c = static_cast<wherecount *>(usrdata);
  if (where == ZLV_CB_MIP) ++c->mip;
  if (where == ZLV_CB_MIPNODE) ++c->mipnode;
  return 0;
}

TEST_F(MipRootLog, RestartedRootStepsCallTheCallbacks) {
  const struct {
    const char *what;
    int32_t behind, marks, submip, nodecb;
    bool job;
    int mip, mipnode;
  } cases[] = {
      {"no tree restart", 0, 0, 0, 1, false, 0, 0},
      {"after a tree restart", 1, 0, 0, 0, false, 1, 0},
      {"with the MIP-node flag", 1, 0, 0, 1, false, 1, 1},
      {"the flag in a sub-MIP", 1, 0, 1, 1, false, 1, 0},
      {"after a restart that set the node mark", 1, 1, 0, 1, false, 0, 0},
      {"in a job's search", 1, 0, 0, 1, true, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = nullptr;
    workctr wc;
    mipsearch *s = tinysearch(&m, &wc);
    ASSERT_NE(s, nullptr);
    wherecount count;
    ASSERT_EQ(ZLVsetcallbackfuncenv(mipenv(s), countwhere, &count), 0);
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    root->data->isroot = 1;
    s->restartsbehind = c.behind;
    s->nodemarkrestarts = c.marks;
    s->headerprinted = 1;
    mipenv(s)->submiplevel = c.submip;
    // Any non-null record marks the search as a job's.
    if (c.job) s->job = reinterpret_cast<miprootjob *>(&count);
    const double before = s->nodes;
    EXPECT_EQ(miprootcallback(s, root, c.nodecb, &wc), 0);
    s->job = nullptr;
    mipenv(s)->submiplevel = 0;
    EXPECT_EQ(count.mip, c.mip);
    EXPECT_EQ(count.mipnode, c.mipnode);
    EXPECT_EQ(s->nodes - before, c.mip);
    nodefreelevel(mipenv(s), root, NODE_GONE);
    mipfree(env, &s);
  }
}

// The finished root of a search restarted after a tree restart makes two steps more, whether or
// not a closing solve follows its branching: the MIPNODE callback sees the branched root once,
// the MIP callback both steps, and each counts as an explored node. The restarted search still
// reaches the optimum. Items of weight 2 and values 3, 2, 2 in a knapsack of 3: the root LP
// takes x and half of y (4), the optimum is x alone (3).
TEST_F(MipRootLog, FinishedRestartedRootCallsTheCallbacksTwice) {
  miptest::mipdef d;
  d.sense = -1;
  d.obj = {3, 2, 2};
  d.vtype = "BBB";
  d.rows = {miptest::row{{{0, 2}, {1, 2}, {2, 2}}, '<', 3}};
  struct seen {
    wherecount calls;
    double nodes = 0.0;
  } runs[2];
  for (int behind : {0, 1}) {
    SCOPED_TRACE(behind != 0 ? "after a tree restart" : "no tree restart");
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    for (const char *name : {"Presolve", "Cuts", "DegenMoves", "Symmetry"}) {
      ASSERT_EQ(ZLVsetintparam(e, name, 0), 0);
    }
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    s->restartsbehind = behind;
    s->headerprinted = 1;
    ASSERT_EQ(ZLVsetcallbackfuncenv(mipenv(s), countwhere, &runs[behind].calls), 0);
    ASSERT_EQ(miproot(s, &wc), 0);
    EXPECT_EQ(mipstatusnow(s), MIP_RUNNING);
    EXPECT_EQ(s->rootdone, 1);
    EXPECT_NEAR(s->rootbound, -4.0, 1e-9);
    runs[behind].nodes = s->nodes;
    mipfree(env, &s);
  }
  // The restarted root's steps: its start, its LP step, and the two after branching.
  EXPECT_EQ(runs[1].calls.mip - runs[0].calls.mip, 4);
  EXPECT_EQ(runs[1].nodes - runs[0].nodes, 4.0);
  EXPECT_EQ(runs[1].calls.mipnode - runs[0].calls.mipnode, 1);
  // The whole solve of a nested restart's search, as a restart runs it.
  for (int threads : {1, 4}) {
    SCOPED_TRACE("Threads " + std::to_string(threads));
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    e->miptreerestarts = 1;
    wherecount calls;
    ASSERT_EQ(ZLVsetcallbackfunc(m, countwhere, &calls), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, 3.0);
    EXPECT_GE(calls.mip, 4);
    EXPECT_GE(calls.mipnode, 2);
  }
}

// With 30 nodes carried at explored count 0 the open count falls by one for every three nodes
// explored and the correction ends after 90; nothing is added up to the node mark.
TEST_F(MipRootLog, CarriedNodesCountAsOpenForAWhile) {
  ZLVmodel *m = nullptr;
  workctr wc;
  mipsearch *s = tinysearch(&m, &wc);
  ASSERT_NE(s, nullptr);
  s->carriednodes = 30;
  s->carriedat = 0;
  const struct {
    double explored, mark, open;
  } cases[] = {{0, 0, 0},  {1, 0, 30},  {3, 0, 29}, {5, 0, 29}, {89, 0, 1},
               {90, 0, 0}, {200, 0, 0}, {5, 5, 0},  {6, 5, 28}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.explored) + " explored, mark " + std::to_string(c.mark));
    s->nodes = c.explored;
    s->nodemark = c.mark;
    EXPECT_EQ(mipopennodes(s), c.open);
  }
  mipfree(env, &s);
}

// The sample draws 100 entries of queued nodes (depth and bound) once the queue holds more nodes
// than the sample; a queue of no more leaves the sample and the generator alone.
TEST_F(MipRootLog, SampleDrawsQueuedNodes) {
  ZLVmodel *m = nullptr;
  workctr wc;
  mipsearch *s = tinysearch(&m, &wc);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->queue, nullptr);
  std::set<std::pair<int32_t, double>> queued;
  for (int k = 0; k < 12; ++k) {
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    node->data->depth = k % 5;
    node->data->bound = -0.25 * k;
    queued.insert({k % 5, -0.25 * k});
    ASSERT_EQ(nodequeuepush(s, node), 0);
  }
  mipsamplenodes(s);
  ASSERT_EQ(s->samplecount, 100);
  std::set<std::pair<int32_t, double>> seen;
  for (int k = 0; k < 100; ++k) {
    const std::pair<int32_t, double> e{s->sampledepth[k], s->sampleobj[k]};
    EXPECT_EQ(queued.count(e), 1u) << k;
    seen.insert(e);
  }
  EXPECT_GT(seen.size(), 6u);  // drawn, not one node repeated
  const uint64_t rng = s->rng;
  mipsamplenodes(s);
  EXPECT_EQ(s->rng, rng);
  nodequeueprune(s, -1e100);
  mipfree(env, &s);
}

}  // namespace
