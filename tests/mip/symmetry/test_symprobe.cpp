// Orbit probing: a sub-orbit of binaries that cannot all take the value orbital fixing moves
// them to fixes one candidate at the other value, and nothing else changes.
#include <gtest/gtest.h>

#include <vector>

#include "mip/mip.h"
#include "miptest.h"
#include "runtime/workctr.h"
#include "symsearch.h"

namespace {

using namespace zelvon;

class SymProbe : public miptest::MipEnv {};

// n identical binaries in one row over all of them: "sum >= 1" (covering, the count minimised)
// or "sum <= 1" (packing, the count maximised), plus a continuous column outside the row.
miptest::mipdef onerow(int n, bool cover) {
  miptest::mipdef s;
  for (int j = 0; j < n; ++j) s.addcol(cover ? 1.0 : -1.0, 0.0, 1.0, 'B');
  s.addcol(1.0, 0.0, 4.0, 'C');
  miptest::row r{{}, cover ? '>' : '<', 1.0};
  for (int j = 0; j < n; ++j) r.terms.push_back({j, 1.0});
  s.rows.push_back(r);
  s.rows.push_back(miptest::row{{{n, 1.0}}, '>', 1.0});
  return s;
}

TEST_F(SymProbe, FixesOneCandidateWhenTheOrbitCannotStayAtZero) {
  struct probecase {
    const char *what;
    bool cover;
    bool joined;                 // labels from the orbit pass (else every column alone)
    std::vector<int32_t> cands;  // candidates in order
    int32_t zeroed;              // column fixed at 0 in the domain first (-1 none)
    int32_t found;
    int32_t col;
  };
  const std::vector<probecase> cases = {
      {"covering row: the first candidate becomes 1", true, true, {3, 1}, -1, 1, 3},
      {"packing row: all at zero is feasible", false, true, {3, 1}, -1, 0, -1},
      {"no sub-orbit of two", true, false, {3, 1}, -1, 0, -1},
      {"a candidate fixed in the node is skipped", true, true, {2}, 2, 0, -1},
      {"the continuous column is never probed", true, true, {5}, -1, 0, -1},
      {"columns out of range are skipped", true, true, {-1, 9, 0}, -1, 1, 0},
  };
  for (const probecase &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::symsearch ss(env, build(onerow(5, c.cover)));
    ASSERT_EQ(ss.rc, 0);
    mipsearch *s = ss.s;
    workctr &wc = ss.wc;
    ASSERT_NE(s->sym, nullptr);
    const int32_t n = s->prob.n;
    ASSERT_EQ(n, 6);
    propdomain *dom = propdomcreate(env, &s->prob, mipcurlb(s), mipcurub(s), &wc);
    ASSERT_NE(dom, nullptr);
    std::vector<int32_t> label(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) label[j] = j;
    if (c.joined) {
      int32_t merged = 0;
      ASSERT_EQ(symorbitpass(env, s->sym, n, label.data(), dom->lb, s->sym->orbitstart,
                             s->sym->orbitorder, &merged, &wc),
                0);
      ASSERT_GT(merged, 0);
      for (int32_t j = 1; j < 5; ++j) ASSERT_EQ(label[j], label[0]);
    }
    if (c.zeroed >= 0) {
      ASSERT_EQ(propchgboundk(dom, c.zeroed, '<', 0.0, &wc), 0);
      propdomcommit(dom);
    }
    const std::vector<double> lb(dom->lb, dom->lb + n), ub(dom->ub, dom->ub + n);
    symbdchg fix{-1, 0, 0.0};
    int32_t found = -1;
    ASSERT_EQ(symorbitprobe(s, dom, label.data(), static_cast<int32_t>(c.cands.size()),
                            c.cands.data(), &fix, &found, &wc),
              0);
    EXPECT_EQ(found, c.found);
    if (c.found != 0) {
      EXPECT_EQ(fix.col, c.col);
      EXPECT_EQ(fix.sense, '>');
      EXPECT_EQ(fix.value, 1.0);
    }
    // The domain is back at the node's bounds.
    EXPECT_EQ(propdominfeas(dom), 0);
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_EQ(dom->lb[j], lb[j]) << j;
      EXPECT_EQ(dom->ub[j], ub[j]) << j;
    }
    propdomfree(env, &dom);
  }
}

}  // namespace
