// Lookups, readers, names for files and the copy of general constraints.
#include <string>

#include "gcfixture.h"

namespace zelvon::test {
namespace {

class GcQuery : public gcfixture {};

TEST_F(GcQuery, LookupsAndKindTests) {
  ZLVmodel *m = mixedmodel(2);
  ASSERT_EQ(ZLVaddgenconstrAbs(m, nullptr, 0, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // Starts as a non-null junk value, so the null checks below prove that a failed lookup clears
  // the output instead of leaving it untouched.
  gcentry *e = reinterpret_cast<gcentry *>(1);
  EXPECT_EQ(gcentryat(m, -1, &e), 10006);
  EXPECT_EQ(e, nullptr);
  // The model holds one entry, at index 0, so 1 is the first index past the end.
  EXPECT_EQ(gcentryat(m, 1, &e), 10006);
  EXPECT_EQ(e, nullptr);
  ASSERT_EQ(gcentryat(m, 0, &e), 0);
  EXPECT_EQ(e->type, GC_ABS);
  for (int kind : {0, 1, 2, 3, 4, 5, 7, 8, 21}) EXPECT_EQ(gcisnlkind(kind), 0) << kind;
  for (int kind : {6, 9, 18, 19, 20}) EXPECT_EQ(gcisnlkind(kind), 1) << kind;
}

TEST_F(GcQuery, ReadersAnswerForTheirKindOnly) {
  ZLVmodel *m = mixedmodel(2);
  const double x[] = {0, 1}, y[] = {2, 3};
  // The three adds fix the indices used below: 0 is the PWL entry, 1 the NL entry and 2 the Pow
  // entry. Reordering them breaks every later check.
  ASSERT_EQ(ZLVaddgenconstrPWL(m, nullptr, 0, 1, 2, x, y), 0);
  const int opcode[] = {1};
  const double data[] = {0};
  const int parent[] = {-1};
  ASSERT_EQ(ZLVaddgenconstrNL(m, nullptr, 1, 1, opcode, data, parent), 0);
  ASSERT_EQ(ZLVaddgenconstrPow(m, nullptr, 0, 1, 1.5, "FuncPieces=3"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  int xv = -1, yv = -1, npts = 0;
  const double *xp = nullptr, *yp = nullptr;
  ASSERT_EQ(gcgetpwl(m, 0, &xv, &yv, &npts, &xp, &yp), 0);
  EXPECT_EQ(npts, 2);
  EXPECT_EQ(yp[1], 3);
  EXPECT_EQ(gcgetpwl(m, 1, &xv, &yv, &npts, &xp, &yp), 10005) << "an NL entry";
  int res = -1, nn = 0;
  // The node arrays are passed as null to show that a caller may ask for the result column and the
  // node count alone.
  ASSERT_EQ(gcgetnl(m, 1, &res, &nn, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(res, 1);
  EXPECT_EQ(nn, 1);
  EXPECT_EQ(gcgetnl(m, 2, &res, &nn, nullptr, nullptr, nullptr), 10005);
  double a = 0;
  int fp = 0;
  // Only two outputs are requested: the exponent 1.5 given to the adder, and the piece count,
  // which must come out as the 3 parsed from the options string.
  ASSERT_EQ(gcgetfunc(m, 2, nullptr, nullptr, &a, nullptr, nullptr, &fp, nullptr, nullptr, nullptr,
                      nullptr),
            0);
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(fp, 3);
  EXPECT_EQ(gcgetfunc(m, 0, nullptr, nullptr, &a, nullptr, nullptr, &fp, nullptr, nullptr, nullptr,
                      nullptr),
            10005);
  // The exported getter with every output NULL writes nothing and succeeds; another kind's
  // getter names both kinds.
  EXPECT_EQ(ZLVgetgenconstrPWL(m, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // Entry 0 is the PWL one, so the message reports its type 8 against type 0 of the getter. The
  // exported getter signals the mismatch with 10003, whereas the internal readers above return
  // 10005.
  EXPECT_EQ(ZLVgetgenconstrMax(m, 0, nullptr, nullptr, nullptr, nullptr), 10003);
  EXPECT_NE(msg(m).find("General constraint has type 8, but called get method for type 0"),
            std::string::npos)
      << msg(m);
}

TEST_F(GcQuery, NamesForFiles) {
  ZLVmodel *m = mixedmodel(2);
  // Seven unnamed entries take indices 0 to 6, which puts the named one at 7 and makes its
  // generated name gen7.
  for (int k = 0; k < 7; ++k) ASSERT_EQ(ZLVaddgenconstrAbs(m, nullptr, 0, 1), 0);
  ASSERT_EQ(ZLVaddgenconstrAbs(m, "a b:c", 0, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  char buf[GC_NAMEBUFSIZE];
  ASSERT_EQ(gcname(m, 7, buf), 0);
  // The space and the colon each become an underscore.
  EXPECT_STREQ(buf, "a_b_c");
  EXPECT_NE(gcnamesoff(m), nullptr);
  ASSERT_EQ(gcname(m, 7, buf), 0);
  EXPECT_STREQ(buf, "gen7");
  char *name = reinterpret_cast<char *>(1);
  ASSERT_EQ(ZLVgetstrattrelement(m, "GenConstrName", 7, &name), 0);
  EXPECT_EQ(name, nullptr) << "names switched off read as NULL";
  // The stored name must survive being switched off, so the first result comes back.
  gcnamesrestore(m);
  ASSERT_EQ(gcname(m, 7, buf), 0);
  EXPECT_STREQ(buf, "a_b_c");
  EXPECT_EQ(gcname(m, 8, buf), 10006);
  EXPECT_NE(msg(m).find("Failed to retrieve name for general constraint 8"), std::string::npos);
  // Index 0 is valid, so the error can only come from the null buffer.
  EXPECT_EQ(gcname(m, 0, nullptr), 10002);
}

TEST_F(GcQuery, CopiesPassTheAddersOfTheTarget) {
  ZLVmodel *m = mixedmodel(2);
  const int v[] = {0, 1};
  ASSERT_EQ(ZLVaddgenconstrNorm(m, "inf", 1, 1, v, 1e100), 0);
  ASSERT_EQ(ZLVaddgenconstrCos(m, "cos", 0, 1, "FuncPieces=1 FuncPieceLength=0.5"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVmodel *copy = ZLVcopymodel(m);
  ASSERT_NE(copy, nullptr);
  // Handed to the fixture's list before the checks, because a failing ASSERT leaves the test at
  // once.
  models.push_back(copy);
  ASSERT_EQ(copy->data->numgenconstrs, 2);
  EXPECT_EQ(copy->data->genconstrs[0]->which, 1e100);
  EXPECT_STREQ(copy->data->genconstrs[0]->name, "inf");
  EXPECT_EQ(copy->data->genconstrs[1]->funcpieces, 1);
  EXPECT_EQ(copy->data->genconstrs[1]->funcpiecelength, 0.5);
}

}  // namespace
}  // namespace zelvon::test
