// The elapsed-time line of long search steps: "Total elapsed time" before the node log's header
// (with its note), a blank-marked progress line after it, and only once a display interval
// beyond the next boundary has passed since the last line unless forced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/mip.h"
#include "mip/search/miplog.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class MipLogElapsed : public miptest::MipEnv {};

TEST_F(MipLogElapsed, LinesFollowTheHeaderAndTheDisplayInterval) {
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
  // 12.5 seconds into the solve, DisplayInterval 5.
  wc.starttime = walltime() - 12.5;
  struct step {
    const char *name;
    int header;  // the node log's header was printed
    double last;  // seconds of the last line
    int force;
    const char *note;
    const char *expect;  // start of the line printed, NULL none
  };
  const step steps[] = {
      {"before the header, two boundaries passed", 0, 0.0, 0, "DegenMoves",
       "Total elapsed time = 12."},
      {"before the header, one boundary passed", 0, 9.0, 0, "DegenMoves", nullptr},
      {"before the header, forced, no note", 0, 12.0, 1, nullptr, "Total elapsed time = 12."},
      {"after the header, one boundary passed", 1, 9.0, 0, "DegenMoves", nullptr},
      {"after the header, two boundaries passed", 1, 4.0, 0, "DegenMoves", " "},
      {"after the header, forced", 1, 12.0, 1, "DegenMoves", " "},
  };
  for (const step &st : steps) {
    SCOPED_TRACE(st.name);
    s->headerprinted = st.header;
    s->lastlinetime = st.last;
    s->forcenext = 0;
    log.lines.clear();
    miplogelapsed(s, st.force, &wc, st.note);
    if (st.expect == nullptr) {
      EXPECT_TRUE(log.lines.empty());
      EXPECT_EQ(s->lastlinetime, st.last);
      continue;
    }
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string &line = log.lines[0];
    EXPECT_EQ(line.rfind(st.expect, 0), 0u) << line;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_GE(s->lastlinetime, 12.5);
    EXPECT_EQ(s->forcenext, 1);
    if (st.header == 0) {
      const std::string tail = st.note != nullptr ? "s (DegenMoves)\n" : "s\n";
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
      EXPECT_EQ(line.find("Total elapsed time = 12."), 0u);
    } else {
      EXPECT_EQ(line.find("Total elapsed time"), std::string::npos);
    }
  }
  mipfree(env, &s);
}

}  // namespace
