// The general constraints as a whole: their columns, the renumbering when columns are deleted,
// counts by kind, coefficient ranges and the fingerprint.
#include <cstring>
#include <string>
#include <vector>

#include "gcfixture.h"
#include "model/stats/coefstats.h"
#include "nonlinear/genconstr/gccols.h"

namespace zelvon::test {
namespace {

class GcCols : public gcfixture {};

TEST_F(GcCols, ColumnsAreListedOnceInFirstVisitOrder) {
  // Built by hand to call gccolumns without a model. The entry only points to the local array, so
  // nothing here has to be freed.
  gcentry e{};
  e.type = GC_MAX;
  e.resvar = 2;
  int32_t vars[] = {2, 5, 5};
  e.vars = vars;
  e.nvars = 3;
  std::vector<int32_t> flags(6, 0x1);
  std::vector<int32_t> list(6, -1);
  int32_t count = 0;
  gccolumns(e, flags.data(), &count, list.data());
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 5);
  // 0x301 is the initial 0x1 with the bits 0x100 and 0x200 added: the marks are or-ed in and other
  // bits of the word survive. Column 5 occurs twice among the operands but is listed once.
  EXPECT_EQ(flags[2], 0x301);
  EXPECT_EQ(flags[5], 0x301);
  EXPECT_EQ(flags[0], 0x1);

  ZLVmodel *m = mixedmodel(3);
  const int ops[] = {4, 5};
  ASSERT_EQ(ZLVaddgenconstrAnd(m, nullptr, 3, 2, ops), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  std::vector<int32_t> words(6, 0x7);
  // count still holds 2 from the first part, and the expected 3 shows that the call starts it
  // afresh. Unlike gccolumns, this one sets the words of the visited columns to zero, while
  // words[0] keeps its 0x7.
  gccolumnsclr(m, words.data(), 0, &count, list.data());
  ASSERT_EQ(count, 3);
  EXPECT_EQ(words[3], 0);
  EXPECT_EQ(words[4], 0);
  EXPECT_EQ(words[5], 0);
  EXPECT_EQ(words[0], 0x7);
}

TEST_F(GcCols, DeletedColumnsAreRemapped) {
  // x0..x3 continuous, x4..x7 binary.
  ZLVmodel *m = mixedmodel(4);
  const int orops[] = {5, 6, 7};
  ASSERT_EQ(ZLVaddgenconstrOr(m, "or", 4, 3, orops), 0);
  const int ind[] = {0, 2, 3};
  const double val[] = {1, 2, 3};
  ASSERT_EQ(ZLVaddgenconstrIndicator(m, "ind", 7, 1, 3, ind, val, '<', 4), 0);
  // x3 = sin(x2) + x1 written as PLUS(SIN(x2), x1), the NL constraint on x3.
  const int opcode[] = {2, 9, 1, 1};
  const double data[] = {-1, -1, 2, 1};
  const int parent[] = {-1, 0, 1, 0};
  ASSERT_EQ(ZLVaddgenconstrNL(m, "nl", 3, 4, opcode, data, parent), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // Without columns 0 and 6 the others move down: 1, 2, 3, 4, 5 become 0, 1, 2, 3, 4, and 7
  // becomes 5. The OR merely loses operand 6, and the indicator loses operand 0.
  const int del[] = {0, 6};
  ASSERT_EQ(ZLVdelvars(m, 2, del), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0) << msg(m);
  const gcentry *orc = applied(m, 0);
  EXPECT_EQ(orc->resvar, 3);
  ASSERT_EQ(orc->nvars, 2);
  EXPECT_EQ(orc->vars[0], 4);
  EXPECT_EQ(orc->vars[1], 5);
  const gcentry *indc = applied(m, 1);
  EXPECT_EQ(indc->binvar, 5);
  ASSERT_EQ(indc->nvars, 2);
  EXPECT_EQ(indc->ind[0], 1);
  EXPECT_EQ(indc->ind[1], 2);
  EXPECT_EQ(indc->val[0], 2) << "the coefficient leaves with its column";
  EXPECT_EQ(indc->val[1], 3);
  const gcentry *nl = applied(m, 2);
  EXPECT_EQ(nl->resvar, 2);
  EXPECT_EQ(nl->data[2], 1);
  EXPECT_EQ(nl->data[3], 0);

  // Deleting the OR resultant invalidates that constraint; the update refuses the removal and
  // leaves every constraint as it was.
  const int res[] = {3};
  // Index 3 is the new number of the old column 4. The call itself succeeds, as the deletion is
  // only queued; the conflict shows up in the update.
  ASSERT_EQ(ZLVdelvars(m, 1, res), 0);
  EXPECT_EQ(ZLVupdatemodel(m), 10029);
  EXPECT_NE(msg(m).find("General constraint 0 became invalid after removal of variable"),
            std::string::npos)
      << msg(m);
  EXPECT_EQ(applied(m, 1)->binvar, 5);
  EXPECT_EQ(applied(m, 0)->resvar, 3);
}

TEST_F(GcCols, CountsRangesAndSize) {
  ZLVmodel *m = mixedmodel(2);
  const double x[] = {0, 3}, y[] = {1, 2};
  ASSERT_EQ(ZLVaddgenconstrPWL(m, nullptr, 0, 1, 2, x, y), 0);
  const int v[] = {0};
  ASSERT_EQ(ZLVaddgenconstrMax(m, nullptr, 1, 1, v, -1e100), 0);
  ASSERT_EQ(ZLVaddgenconstrMin(m, nullptr, 1, 1, v, -4), 0);
  ASSERT_EQ(ZLVaddgenconstrExp(m, nullptr, 0, 1, "FuncNonlinear=1"), 0);
  ASSERT_EQ(ZLVaddgenconstrSin(m, nullptr, 0, 1, "FuncNonlinear=0"), 0);
  const double p[] = {1, 0, 2};
  ASSERT_EQ(ZLVaddgenconstrPoly(m, nullptr, 0, 1, 3, p, "FuncNonlinear=0"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  double r[GCR_COUNT];
  gccoefranges(m, r);
  EXPECT_EQ(r[GCR_MAXPWLX], 0) << "two breakpoints have no interior ones";
  // A range without any value reads as maximum 0 and minimum 1e100, the starting points of a
  // search for both.
  EXPECT_EQ(r[GCR_MINPWLX], 1e100);
  EXPECT_EQ(r[GCR_MAXMAXC], 0) << "-1e30 is no constant";
  EXPECT_EQ(r[GCR_MINMAXC], 1e100);
  // Ranges are over magnitudes, so the constant -4 counts as 4.
  EXPECT_EQ(r[GCR_MAXMINC], 4);
  EXPECT_EQ(r[GCR_MINMINC], 4);
  int32_t lin[GC_NUMKINDS], nl[GC_NUMKINDS];
  gccountbytype(m, lin, nl);
  // FuncNonlinear decides the array for function constraints: the EXP with 1 is counted in nl, the
  // SIN with 0 in lin.
  EXPECT_EQ(lin[GC_PWL], 1);
  EXPECT_EQ(lin[GC_SIN], 1);
  EXPECT_EQ(nl[GC_EXP], 1);
  EXPECT_EQ(lin[GC_EXP], 0);
  gccountbytype(m, lin, nullptr);
  EXPECT_EQ(lin[GC_EXP], 0) << "nonlinear ones are not counted without their array";
  EXPECT_EQ(gcsizesum(m->data), 2 + 2 + 2 + 2 + 2 + 3);
  // The coefficient statistics see the MIN constant only: a MAX without constant is no large
  // constant.
  log.clear();
  ASSERT_EQ(statcoefstats(m, 1), 0);
  EXPECT_NE(log.find("GenCon const rng [4e+00, 4e+00]"), std::string::npos) << log;
  EXPECT_EQ(log.find("large constants"), std::string::npos) << log;
}

// The fingerprint fold written out for one EXP constraint, as the model statistics define it.
uint64_t mix(uint64_t h, double v) {
  if (v == 0.0) v = 0.0;
  const double y = v * 1.9554777523817772;
  uint64_t bits;
  std::memcpy(&bits, &y, sizeof bits);
  return h * 31 + (h >> 52) + bits;
}

TEST_F(GcCols, FingerprintFoldsTheOptionsInTheirOrder) {
  ZLVmodel *m = mixedmodel(2);
  ASSERT_EQ(ZLVaddgenconstrExp(m, nullptr, 0, 1,
                               "FuncPieces=3 FuncPieceLength=0.5 FuncPieceError=0.25 "
                               "FuncPieceRatio=0.75 FuncNonlinear=0"),
            0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  uint64_t h = 17;
  gcfingerprint(m, &h);
  // Integers are folded as t * 31 + value, without the shifted term that mix adds for doubles. The
  // kind comes first, then the columns 0 and 1.
  uint64_t t = 17 * 31 + GC_EXP;
  t = mix((t * 31 + 0) * 31 + 1, 0.0) * 31 + 0;
  // The option values all differ, so swapping two of them in the fold would change the result.
  t = mix(t * 31 + 3, 0.5);
  t = mix(t, 0.25);
  t = mix(t, 0.75);
  t = t * 31 + 0;
  EXPECT_EQ(h, t);

  // A zero MAX constant hashes alike whatever its sign.
  ZLVmodel *a = mixedmodel(2);
  ZLVmodel *b = mixedmodel(2);
  const int v[] = {0};
  ASSERT_EQ(ZLVaddgenconstrMax(a, nullptr, 1, 1, v, -0.0), 0);
  ASSERT_EQ(ZLVaddgenconstrMax(b, nullptr, 1, 1, v, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(a), 0);
  ASSERT_EQ(ZLVupdatemodel(b), 0);
  // Both folds must start from the same value, because the incoming hash is carried into the
  // result.
  uint64_t ha = 5, hb = 5;
  gcfingerprint(a, &ha);
  gcfingerprint(b, &hb);
  EXPECT_EQ(ha, hb);
}

}  // namespace
}  // namespace zelvon::test
