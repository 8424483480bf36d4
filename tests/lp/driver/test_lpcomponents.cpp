// Disconnected LPs: independent blocks are found, solved apart and joined into the same optimum
// as the whole LP; models that do not fall apart into small enough pieces are left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lp/driver/lpcomponents.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

void collect(const char *msg, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(msg);
}

// Blocks of size rows x size columns: row i of a block holds x_i + x_{i+1} (cyclic in the block)
// with right-hand side 1 + i % 3; objective max sum (1 + j % 5 / 10) x_j, 0 <= x <= 10.
// `joined` rows of the first block also touch the first column of the second block.
class LpSplitTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  std::vector<std::string> lines;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }

  ZLVmodel *build(const std::vector<int> &blocks, int joined = 0) {
    int n = 0;
    for (int b : blocks) n += b;
    std::vector<double> obj(n), ub(n, 10.0);
    for (int j = 0; j < n; ++j) obj[j] = 1.0 + (j % 5) / 10.0;
    ZLVmodel *model = nullptr;
    EXPECT_EQ(ZLVnewmodel(env, &model, "blocks", n, obj.data(), nullptr, ub.data(), nullptr,
                          nullptr),
              0);
    int first = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
      const int size = blocks[b];
      for (int i = 0; i < size; ++i) {
        std::vector<int> ind{first + i, first + (i + 1) % size};
        std::vector<double> val{1.0, 1.0};
        if (b == 0 && i < joined) {
          ind.push_back(first + size);
          val.push_back(1.0);
        }
        EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), '<',
                               1.0 + i % 3, nullptr),
                  0);
      }
      first += size;
    }
    EXPECT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
    EXPECT_EQ(ZLVupdatemodel(model), 0);
    EXPECT_EQ(ZLVsetlogcallbackfuncenv(ZLVgetenv(model), collect, &lines), 0);
    return model;
  }
  static double objval(ZLVmodel *model) {
    double v = 0;
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &v), 0);
    return v;
  }
  int split(ZLVmodel *model) {
    workctr wc;
    workctrinit(&wc, 1);
    int solved = -1;
    EXPECT_EQ(lpsplitsolve(model, &solved, &wc), 0);
    return solved;
  }
  // The log as one text: the log sink may deliver a line's leading newlines separately.
  bool logged(const std::string &text) const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all.find(text) != std::string::npos;
  }
};

TEST_F(LpSplitTest, TwoBlocksSolvedApartMatchTheWholeLp) {
  ZLVmodel *whole = build({600, 600});
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(whole), "ZELV_PAR_LPDISCONNECTED", 0), 0);
  ASSERT_EQ(ZLVoptimize(whole), 0);
  const double expected = objval(whole);
  ZLVfreemodel(whole);

  ZLVmodel *model = build({600, 600});
  lines.clear();
  ASSERT_EQ(split(model), 1);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_NEAR(objval(model), expected, 1e-7 * (1.0 + std::abs(expected)));
  EXPECT_TRUE(logged("Disconnected model - solving 2 pieces independently\n"));
  EXPECT_TRUE(logged("\nSolving piece 1 of 2 (600 rows, 600 columns)\n\n"));
  EXPECT_TRUE(logged("\nSolving piece 2 of 2 (600 rows, 600 columns)\n\n"));
  EXPECT_TRUE(logged("\n\nCombining solutions from pieces...\n\n"));
  // The joined optimal bases need no further simplex iteration.
  ASSERT_NE(model->lpwork, nullptr);
  EXPECT_EQ(model->lpwork->iters, 0.0);
  ZLVfreemodel(model);
}

TEST_F(LpSplitTest, ModelsNotWorthSplittingAreLeftAlone) {
  struct row {
    std::vector<int> blocks;
    int joined;
  };
  const row rows[] = {
      {{500, 499}, 0},   // 999 rows
      {{850, 150}, 0},   // one block holds 85% of the rows
      {{600, 600}, 1},   // a shared column joins the blocks
  };
  for (const row &r : rows) {
    ZLVmodel *model = build(r.blocks, r.joined);
    lines.clear();
    EXPECT_EQ(split(model), 0) << r.blocks[0] << "+" << r.blocks[1];
    EXPECT_TRUE(lines.empty());
    ZLVfreemodel(model);
  }
}

}  // namespace
}  // namespace zelvon::test
