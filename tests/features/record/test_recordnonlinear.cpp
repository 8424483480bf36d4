// Recording and replay of nonlinear changes: a session queues nonlinear constraints, a nonlinear
// objective and nonlinear rows, deletes one constraint and the objective again, and its
// recording must replay through every update with the same counts (the replay's own count
// checks print no mismatch).
#include <gtest/gtest.h>

#include <string>

#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "rectest.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class recordnonlinear : public recordingdir {};

TEST_F(recordnonlinear, nonlinearchangesreplaythroughtheirupdates) {
  ZLVenv *env = recordingenv();
  const double lb[] = {0, 0, -5}, ub[] = {4, 4, 5};
  ZLVmodel *m = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &m, "nl", 3, nullptr, const_cast<double *>(lb),
                        const_cast<double *>(ub), nullptr, nullptr),
            0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // sin(x0) + x1 and x2 * x2.
  const int op1[] = {2, 9, 1, 1}, par1[] = {-1, 0, 1, 0};
  const double dat1[] = {0, 0, 0, 1};
  const int op2[] = {4, 1, 1}, par2[] = {-1, 0, 0};
  const double dat2[] = {0, 2, 2};
  ASSERT_EQ(ZLVaddnlconstr(m, 4, op1, dat1, par1, '<', 1.5, "first"), 0);
  ASSERT_EQ(ZLVaddnlconstr(m, 3, op2, dat2, par2, '=', 2.0, nullptr), 0);
  ASSERT_EQ(ZLVsetnlobj(m, 3, op2, dat2, par2), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const double coefs[] = {1.0, 0.0, -1.0};
  ASSERT_EQ(nlrowaddv(m, "nlrow", 6, '=', 2, -1, 4, op1, dat1, par1), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_POLY, '<', 2, 0, 3, coefs), 0);
  ASSERT_EQ(nlrowaddv(m, "p", NLF_POW, '>', 2, 1, 2.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const int first[] = {0};
  ASSERT_EQ(ZLVdelnlconstrs(m, 1, first), 0);
  ASSERT_EQ(ZLVdelnlobj(m), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  int n = -1;
  ASSERT_EQ(ZLVgetintattr(m, "NumNLConstrs", &n), 0);
  EXPECT_EQ(n, 1);
  ZLVfreemodel(m);
  ZLVfreeenv(env);

  std::string out;
  ASSERT_EQ(replay("recording000.zlvr", &out), 0) << out;
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
  EXPECT_EQ(out.find("Unknown routine"), std::string::npos) << out;
  const size_t obj = out.find("*Replay* Add nonlinear objective");
  const size_t del = out.find("*Replay* Delete 1 nonlinear constraints");
  ASSERT_NE(obj, std::string::npos) << out;
  ASSERT_NE(del, std::string::npos) << out;
  EXPECT_LT(obj, del);
  // Two constraints and three rows were added.
  int adds = 0;
  for (size_t at = out.find("*Replay* Add nonlinear constraint"); at != std::string::npos;
       at = out.find("*Replay* Add nonlinear constraint", at + 1)) {
    ++adds;
  }
  EXPECT_EQ(adds, 5) << out;
}

}  // namespace
}  // namespace zelvon::test
