// The node log's header and the lines that depend on the completion mode: a search that
// collects a solution pool or scenarios shows pool or scenario bounds with the worst kept
// objective, and reports no heuristic incumbents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/search/miplog.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class MipLogMode : public miptest::MipEnv {
 public:
  // A search over x + y <= 1 (two binaries), not solved, with its log captured.
  mipsearch *tinysearch(workctr *wc, miptest::logrec *log) {
    miptest::mipdef d;
    d.obj = {-1, -2};
    d.vtype = "BB";
    d.rows = {miptest::row{{{0, 1}, {1, 1}}, '<', 1}};
    ZLVmodel *m = build(d);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, wc), 0);
    miptest::capturelog(m, log);
    return s;
  }
};

// Any non-null record marks the search as one over scenarios; the printers only test it.
scensearch *fakescen() {
  static int marker = 0;
  return reinterpret_cast<scensearch *>(&marker);
}

const char *const OBJECTIVE = "    Nodes    |    Current Node    |     Objective Bounds      |     Work\n";
const char *const POOL = "    Nodes    |    Current Node    |      Pool Obj. Bounds     |     Work\n";
const char *const SCENARIO = "    Nodes    |    Current Node    |    Scenario Obj. Bounds   |     Work\n";
const char *const WORST = "             |                    |   Worst                   |\n";
const char *const COLUMNS = " Expl Unexpl |  Obj  Depth IntInf | Incumbent    BestBd   Gap | It/Node Time\n";

struct modecase {
  const char *name;
  int32_t poolsearchmode;
  bool scenarios;
  int mode;  // mippoolscenmode
  std::vector<std::string> header;
};

const std::vector<modecase> &modecases() {
  static const std::vector<modecase> cases = {
      {"plain search", 0, false, 0, {"\n", OBJECTIVE, COLUMNS, "\n"}},
      {"solution pool", 2, false, 1, {"\n", POOL, WORST, COLUMNS, "\n"}},
      {"scenarios", 0, true, 2, {"\n", SCENARIO, WORST, COLUMNS, "\n"}},
      {"pool and scenarios", 1, true, 3, {"\n", SCENARIO, WORST, COLUMNS, "\n"}},
  };
  return cases;
}

TEST_F(MipLogMode, HeaderFollowsTheCompletionMode) {
  for (const modecase &c : modecases()) {
    SCOPED_TRACE(c.name);
    workctr wc;
    miptest::logrec log;
    mipsearch *s = tinysearch(&wc, &log);
    ASSERT_NE(s, nullptr);
    s->poolsearchmode = c.poolsearchmode;
    s->scen = c.scenarios ? fakescen() : nullptr;
    EXPECT_EQ(mippoolscenmode(s), c.mode);
    s->headerprinted = 0;
    log.lines.clear();
    miplogheader(s);
    EXPECT_EQ(log.lines, c.header);
    EXPECT_EQ(s->headerprinted, 1);
    // Printed once.
    log.lines.clear();
    miplogheader(s);
    EXPECT_TRUE(log.lines.empty());
    s->scen = nullptr;
    s->poolsearchmode = 0;
    mipfree(env, &s);
  }
}

TEST_F(MipLogMode, HeuristicIncumbentLinesOnlyOutsideCompletionMode) {
  for (const modecase &c : modecases()) {
    for (int header : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (header != 0 ? ", after the header" : ", before it"));
      workctr wc;
      miptest::logrec log;
      mipsearch *s = tinysearch(&wc, &log);
      ASSERT_NE(s, nullptr);
      s->poolsearchmode = c.poolsearchmode;
      s->scen = c.scenarios ? fakescen() : nullptr;
      s->headerprinted = header;
      s->rootiters = -1.0;
      log.lines.clear();
      mipheurlogline(s, &wc);
      if (c.mode != 0) {
        EXPECT_TRUE(log.lines.empty());
      } else if (header == 0) {
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind("Found heuristic solution: objective ", 0), 0u)
            << log.lines[0];
      } else {
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0][0], 'H') << log.lines[0];
      }
      s->scen = nullptr;
      s->poolsearchmode = 0;
      mipfree(env, &s);
    }
  }
}

// A node whose LP solution became the incumbent is shown by a "*" line, except in completion
// mode, where it is an ordinary node line.
TEST_F(MipLogMode, NewIncumbentLineOnlyOutsideCompletionMode) {
  for (const modecase &c : modecases()) {
    SCOPED_TRACE(c.name);
    workctr wc;
    miptest::logrec log;
    mipsearch *s = tinysearch(&wc, &log);
    ASSERT_NE(s, nullptr);
    s->poolsearchmode = c.poolsearchmode;
    s->scen = c.scenarios ? fakescen() : nullptr;
    s->headerprinted = 1;
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    ASSERT_EQ(nodelpinfonew(mipenv(s), node), 0);
    node->data->isroot = 0;
    node->data->lp->newinc = 1;
    log.lines.clear();
    mipnodelogline(node, &wc);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0][0], c.mode == 0 ? '*' : ' ') << log.lines[0];
    if (c.mode == 0) {
      EXPECT_EQ(node->data->lp->newinc, 0);
    }
    nodefreelevel(mipenv(s), node, NODE_GONE);
    s->scen = nullptr;
    s->poolsearchmode = 0;
    mipfree(env, &s);
  }
}

}  // namespace
