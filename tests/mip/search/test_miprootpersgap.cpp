// The root's perspective-gap step: a root LP point whose switched columns sit on fractional
// switches marks the search for a restart presolve that moves their objective squares into a
// constraint; the restart presolve's record carries that objective mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/params/params.h"
#include "mip/search/miprestart.h"
#include "mip/search/miproot.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class RootPerspectiveGap : public miptest::MipEnv {
 protected:
  // min sum_k x_k^2 - 6 x_k + 4 z_k over three switched columns x_k <= 10 z_k, plus extra
  // binaries b_i with objective -1 and b_0 + ... <= 2. The root LP sets x_k = 2.8, z_k = 0.28:
  // each square's perspective form would add 2 x^2 (1 - z) / z = 40.3 to the bound (stored
  // values are twice the coefficients), far above 1% of the root value.
  ZLVmodel *switched(int extra) {
    miptest::mipdef d;
    for (int k = 0; k < 3; ++k) d.addcol(-6, 0, 10, 'C');
    for (int k = 0; k < 3; ++k) d.addcol(4, 0, 1, 'B');
    std::vector<std::pair<int, double>> cover;
    for (int i = 0; i < extra; ++i) {
      d.addcol(-1, 0, 1, 'B');
      cover.push_back({6 + i, 1.0});
    }
    for (int k = 0; k < 3; ++k) d.rows.push_back(miptest::row{{{k, 1.0}, {3 + k, -10.0}}, '<', 0.0});
    if (!cover.empty()) d.rows.push_back(miptest::row{cover, '<', 2.0});
    ZLVmodel *m = build(d);
    for (int k = 0; k < 3; ++k) {
      const double one = 1.0;
      EXPECT_EQ(ZLVaddqpterms(m, 1, &k, &k, const_cast<double *>(&one)), 0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    ZLVenv *me = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(me, "Heuristics", 0.0), 0);
    return m;
  }
};

TEST_F(RootPerspectiveGap, FractionalSwitchesSetTheRestartObjectiveMode) {
  struct gapcase {
    const char *what;
    int extra;    // binaries beside the three switches
    int32_t mode;  // the search's objective mode after its root
  } cases[] = {
      {"14 binaries: too few for the estimate", 11, -1},
      {"15 binaries: the gap is significant", 12, 1},
  };
  for (const gapcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = switched(c.extra);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ASSERT_EQ(s->qobjmode, -1);
    ASSERT_EQ(miproot(s, &wc), 0);
    EXPECT_EQ(s->qobjmode, c.mode);
    // A restart presolve of the search moves the switched squares (mode 1) or follows the
    // parameter.
    miprestartpre pre;
    miprestartpresolvefill(s, &wc, &pre);
    EXPECT_EQ(pre.rec.qobjtoconstr,
              c.mode == 1 ? 1 : mipenv(s)->par[P_ZELV_PAR_QOBJTOCONSTR].i);
    mipfree(mipenv(s), &s);
  }
}

}  // namespace
