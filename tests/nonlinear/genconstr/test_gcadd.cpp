// Adding general constraints: the breakpoint test, the checks of each kind in their order with
// their codes and messages, the values stored, and what a refused add leaves queued.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gcfixture.h"
#include "nonlinear/genconstr/gcadd.h"

namespace zelvon::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// One call of gcpwlcheck with its expected return. The bounds belong to the x column and matter
// because the end pieces may have to be extended to reach them.
struct pwlcase {
  std::vector<double> x;
  std::vector<double> y;  // empty: zeros
  double lb;
  double ub;
  int code;
};

// Rows come in pairs around each limit. Four equal x values are crowded whether they stand first
// (0, 0, 0, 0, 1) or last (0, 1, 1, 1, 1), while three pass. A first piece of 0.5e-6 is refused
// when lb is -5, since it would have to be extended down to it, but accepted when lb is 0, where
// the points already start.
TEST(GcPwlCheck, CodesInTheirOrder) {
  const pwlcase cases[] = {
      {{0, 0, 0, 0, 1}, {}, 0, 1, GCPWL_CROWDED},
      {{0, 0, 0, 1}, {}, 0, 1, 0},
      {{0, 1, 1, 1, 1}, {}, 0, 1, GCPWL_CROWDED},
      {{0, 1, 1, 1, 2}, {}, 0, 2, 0},
      {{1, 0}, {}, 0, 1, GCPWL_UNSORTED},
      {{0, 2, 1}, {}, 0, 2, GCPWL_UNSORTED},
      {{5}, {}, 5, 5, GCPWL_NARROW},
      {{1, 1 + 1e-7}, {}, 1, 1, GCPWL_NARROW},
      {{0, 0.5e-6, 1}, {}, -5, 1, GCPWL_SHORTFIRST},
      {{0, 0.5e-6, 1}, {}, 0, 1, 0},
      {{0, 1, 1 + 0.5e-6}, {}, 0, 5, GCPWL_SHORTLAST},
      {{-1e30, 0}, {}, -1e30, 0, GCPWL_TOOBIG},
      {{0, Inf}, {}, 0, Inf, GCPWL_TOOBIG},
      {{0, 1}, {0, 1e30}, 0, 1, GCPWL_TOOBIG},
      {{0, 1}, {-Inf, 0}, 0, 1, GCPWL_TOOBIG},
  };
  for (const pwlcase &c : cases) {
    // An empty y becomes zeros of the same length as x, so only the rows that test a large
    // ordinate have to spell y out.
    std::vector<double> y = c.y.empty() ? std::vector<double>(c.x.size(), 0.0) : c.y;
    EXPECT_EQ(gcpwlcheck(static_cast<int>(c.x.size()), c.x.data(), y.data(), c.lb, c.ub), c.code)
        << "x[0] " << c.x[0] << " npts " << c.x.size();
  }
  EXPECT_STREQ(gcpwlchecktext(GCPWL_SHORTFIRST),
               "the first piece of PWL constraint has length < 1e-6, cannot be extended to x's lb");
}

class GcAdd : public gcfixture {};

// One add of the table: the call, its code, a text the model's message holds, a log text.
struct addcase {
  // Streamed into each assertion, because all rows share one loop body and a failure would
  // otherwise not tell which row it came from.
  const char *what;
  // Takes the model as a parameter because the loop builds a new one for each row. The lambdas
  // capture the argument arrays by reference, so those must stay alive until the loop has ended.
  std::function<int(ZLVmodel *)> call;
  int code;
  const char *message;  // nullptr: not checked
  const char *logged;   // nullptr: not checked
};

// Columns 0..3 continuous in [-10, 10], 4..7 binary, 8 integer in [0, 1], 9 integer in [0, 5].
TEST_F(GcAdd, RefusalsKeepTheQueueAndNameTheirCause) {
  // Operand lists for the ten columns built in the loop: v01 is continuous, b45 binary, b49 mixes
  // a binary with the integer column of range [0, 5], and i33 names column 3 twice.
  const int v01[] = {0, 1};
  const int b45[] = {4, 5};
  const int b49[] = {4, 9};
  const int i33[] = {3, 3};
  const double val2[] = {1, 2};
  // x5 serves two rows: passed with a count of 0 it is the constraint without points, with a count
  // of 5 its four leading zeros make it crowded.
  const double x5[] = {0, 0, 0, 0, 1}, y5[] = {0, 0, 0, 0, 0};
  const double x2r[] = {1, 0}, x01[] = {0, 1}, y2[] = {0, 0};
  const double xnan[] = {0, NaN}, xinf[] = {0, Inf}, ybig[] = {0, 1e30};
  const double pnan[] = {1, NaN};
  // One character over the limit of 255; StoredValues adds a name of exactly 255 and expects it to
  // be kept whole.
  const std::string longname(256, 'n');
  // Valid column indices run from 0 to 10 here, as the ten columns of the model are followed by
  // the queued one. The MAX row therefore uses 11, the first index that is out of range even when
  // the queued column counts.
  const addcase cases[] = {
      {"name of 256 characters",
       [&](ZLVmodel *m) { return ZLVaddgenconstrAbs(m, longname.c_str(), 0, 1); }, 10003,
       "Name too long (maximum name length is 255 characters)", nullptr},
      {"MAX result out of range",
       [&](ZLVmodel *m) { return ZLVaddgenconstrMax(m, nullptr, 11, 2, v01, 0); }, 10006, nullptr,
       nullptr},
      {"MAX negative count",
       [&](ZLVmodel *m) { return ZLVaddgenconstrMax(m, nullptr, 2, -1, v01, 0); }, 10008, nullptr,
       nullptr},
      {"MAX NaN constant",
       [&](ZLVmodel *m) { return ZLVaddgenconstrMax(m, nullptr, 2, 2, v01, NaN); }, 10003,
       "Double value is Nan.", nullptr},
      {"AND over a continuous result",
       [&](ZLVmodel *m) { return ZLVaddgenconstrAnd(m, nullptr, 0, 2, b45); }, 10003,
       "Variable x0 of AND constraint is not binary", nullptr},
      {"OR over an integer beyond [0, 1]",
       [&](ZLVmodel *m) { return ZLVaddgenconstrOr(m, nullptr, 6, 2, b49); }, 10003,
       "Variable x9 of OR constraint is not binary", nullptr},
      {"INDICATOR on a continuous column",
       [&](ZLVmodel *m) {
         return ZLVaddgenconstrIndicator(m, nullptr, 1, 1, 2, v01, val2, '<', 1);
       },
       10003, "Variable x1 of INDICATOR constraint is not binary", nullptr},
      {"INDICATOR binvar before binval",
       [&](ZLVmodel *m) {
         // Both the column -1 and the value 2 are invalid. Code 10006 rather than 10008 shows that
         // the column is looked at first.
         return ZLVaddgenconstrIndicator(m, nullptr, -1, 2, 2, v01, val2, '<', 1);
       },
       10006, nullptr, nullptr},
      {"INDICATOR binval 2",
       [&](ZLVmodel *m) {
         // The same binval 2 with the valid binary column 4, so that the check of the value is
         // reached and gives 10008.
         return ZLVaddgenconstrIndicator(m, nullptr, 4, 2, 2, v01, val2, '<', 1);
       },
       10008, nullptr, nullptr},
      {"INDICATOR repeated column",
       [&](ZLVmodel *m) {
         // Column 3 appears twice among the operands, which is refused with 10018 instead of
         // having its coefficients added up.
         return ZLVaddgenconstrIndicator(m, nullptr, 4, 1, 2, i33, val2, '<', 1);
       },
       10018, nullptr, nullptr},
      {"INDICATOR sense",
       [&](ZLVmodel *m) {
         return ZLVaddgenconstrIndicator(m, nullptr, 4, 1, 2, v01, val2, 'x', 1);
       },
       10003, "Invalid constraint sense: 'x'", nullptr},
      {"PWL without points",
       [&](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, nullptr, 0, 1, 0, x5, y5); }, 10003,
       "no points for PWL constraint", "Error: no points for PWL constraint\n"},
      {"PWL crowded", [&](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, nullptr, 0, 1, 5, x5, y5); },
       10003, "more than three points for PWL constraint have (almost) the same x values",
       "Error: more than three points for PWL constraint have (almost) the same x values\n"},
      {"PWL unsorted",
       [&](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, nullptr, 0, 1, 2, x2r, y2); }, 10003,
       "x values for PWL constraint aren't sorted", nullptr},
      {"PWL NaN point",
       [&](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, nullptr, 0, 1, 2, xnan, y2); }, 10003,
       "Element 1 of a double array is Nan.", nullptr},
      {"PWL infinite point",
       [&](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, nullptr, 0, 1, 2, xinf, y2); }, 10003,
       "some x or y values are too big (>= 1e+30)", nullptr},
      {"PWL value 1e30",
       [&](ZLVmodel *m) { return ZLVaddgenconstrPWL(m, nullptr, 0, 1, 2, x01, ybig); }, 10003,
       "some x or y values are too big (>= 1e+30)", nullptr},
      {"NL without nodes",
       [&](ZLVmodel *m) { return ZLVaddgenconstrNL(m, "e", 2, 0, nullptr, nullptr, nullptr); },
       10003, "no nodes in general constraint NL e", nullptr},
      {"FuncPieces below -2",
       [&](ZLVmodel *m) { return ZLVaddgenconstrExp(m, nullptr, 0, 1, "FuncPieces=-3"); }, 10003,
       "FuncPieces < -2 for function constraint", nullptr},
      {"FuncPieceLength zero",
       [&](ZLVmodel *m) {
         // A length of 0 is an error, unlike the small positive 1e-7 in
         // FunctionOptionsAreBroughtIntoRange, which is raised to 1e-5 with a warning.
         return ZLVaddgenconstrExp(m, nullptr, 0, 1, "FuncPieces=1 FuncPieceLength=0");
       },
       10003, "non-positive FuncPieceLen for function constraint", nullptr},
      {"FuncPieceError zero",
       [&](ZLVmodel *m) {
         // The same split holds for the error: 0 is refused here, whereas 1e-8 is accepted further
         // down and raised to 1e-6.
         return ZLVaddgenconstrExp(m, nullptr, 0, 1, "FuncPieces=-1 FuncPieceError=0");
       },
       10003, "non-postive FuncPieceError for function constraint", nullptr},
      {"FuncPieceRatio -0.5",
       [&](ZLVmodel *m) { return ZLVaddgenconstrSin(m, nullptr, 0, 1, "FuncPieceRatio=-0.5"); },
       10003, "FuncPieceRatio either = -2, -1 or in [0, 1]", nullptr},
      {"FuncNonlinear 2",
       [&](ZLVmodel *m) { return ZLVaddgenconstrSin(m, nullptr, 0, 1, "FuncNonlinear=2"); }, 10003,
       "FuncNonlinear either = -1, 0 or 1", nullptr},
      {"EXPA base 0", [&](ZLVmodel *m) { return ZLVaddgenconstrExpA(m, nullptr, 0, 1, 0, ""); },
       10003, "non-positive base for exponential function not supported", nullptr},
      {"LOGA base -2", [&](ZLVmodel *m) { return ZLVaddgenconstrLogA(m, nullptr, 0, 1, -2, ""); },
       10003, "non-positive base for log function not supported", nullptr},
      {"POW exponent infinite",
       [&](ZLVmodel *m) { return ZLVaddgenconstrPow(m, nullptr, 0, 1, Inf, ""); }, 10003,
       "Double value is Nan or Inf.", nullptr},
      {"POLY empty",
       [&](ZLVmodel *m) { return ZLVaddgenconstrPoly(m, nullptr, 0, 1, 0, pnan, ""); }, 10003,
       "empty polynomial function", nullptr},
      {"POLY NaN coefficient",
       [&](ZLVmodel *m) { return ZLVaddgenconstrPoly(m, nullptr, 0, 1, 2, pnan, ""); }, 10003,
       "Element 1 of a double array is Nan or Inf.", nullptr},
  };
  // A fatal ASSERT in this loop ends the whole test and drops the remaining rows, so it is kept
  // for the setup and for the pointer that is read next; the other checks use EXPECT and let the
  // table go on.
  for (const addcase &c : cases) {
    ZLVmodel *m = newmodel({{'C', -10, 10},
                            {'C', -10, 10},
                            {'C', -10, 10},
                            {'C', -10, 10},
                            {'B', 0, 1},
                            {'B', 0, 1},
                            {'B', 0, 1},
                            {'B', 0, 1},
                            {'I', 0, 1},
                            {'I', 0, 5}});
    // Neither this column nor the constraint after it is applied by an update yet, so the refused
    // call meets a model with pending work of both sorts.
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'C', "queued"), 0);
    ASSERT_EQ(ZLVaddgenconstrAbs(m, "first", 0, 1), 0);
    // Cleared after the setup, so that a text found in the log can only come from the call under
    // test.
    log.clear();
    EXPECT_EQ(c.call(m), c.code) << c.what;
    if (c.message != nullptr) {
      EXPECT_NE(msg(m).find(c.message), std::string::npos) << c.what << ": " << msg(m);
    }
    if (c.logged != nullptr) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << log;
    }
    // The refused add leaves everything queued before it in place.
    EXPECT_EQ(queuedvars(m), 1) << c.what;
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(queue(m), nullptr) << c.what;
    EXPECT_EQ(queue(m)->nadded, 1) << c.what;
    // The update has to succeed after the refusal, which shows that no half-built constraint
    // stayed in the queue.
    EXPECT_EQ(ZLVupdatemodel(m), 0) << c.what;
    int nv = 0, ngc = 0;
    EXPECT_EQ(ZLVgetintattr(m, "NumVars", &nv), 0);
    EXPECT_EQ(ZLVgetintattr(m, "NumGenConstrs", &ngc), 0);
    // Ten columns from newmodel plus the queued one. The single constraint is "first"; the refused
    // one must not appear.
    EXPECT_EQ(nv, 11) << c.what;
    EXPECT_EQ(ngc, 1) << c.what;
  }
}

// No update runs until the end, so each acceptance depends on the add looking at the pending
// columns and attribute changes, not only at the applied model.
TEST_F(GcAdd, BinaryColumnsAreAcceptedAsTheyStandQueued) {
  ZLVmodel *m = newmodel({{'C', 0, 1}, {'I', 0, 1}, {'B', 0, 1}, {'I', 0, 3}});
  const int ops[] = {1, 2};
  // The integer column within [0, 1] and the binary one are binary already.
  EXPECT_EQ(ZLVaddgenconstrAnd(m, nullptr, 2, 2, ops), 0);
  // A queued binary column and a queued change of type or bounds count as they will be.
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'B', "b"), 0);
  // Column 0 becomes binary by its type and column 3, an integer in [0, 3], by its upper bound of
  // 1. As applied, neither would pass the binary check.
  ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "UB", 3, 1), 0);
  // Index 4 is the column queued above, following the four applied ones; index 3 is the one with
  // the queued bound.
  const int more[] = {4, 3};
  EXPECT_EQ(ZLVaddgenconstrOr(m, nullptr, 0, 2, more), 0) << msg(m);
  const int ind[] = {1};
  const double val[] = {1};
  // The queued column 4 now serves as the indicator variable, so the binary check of this kind has
  // to see pending columns as well.
  EXPECT_EQ(ZLVaddgenconstrIndicator(m, nullptr, 4, 0, 1, ind, val, '<', 0), 0) << msg(m);
  EXPECT_EQ(ZLVupdatemodel(m), 0);
}

TEST_F(GcAdd, StoredValues) {
  ZLVmodel *m = mixedmodel(4);
  const int v01[] = {0, 1};
  // Constants that cannot affect the result are stored as one infinite value: -1e25 for MAX
  // becomes -1e30 and 1e20 for MIN becomes 1e30. The -1e19 stays as given.
  ASSERT_EQ(ZLVaddgenconstrMax(m, nullptr, 2, 2, v01, -1e25), 0);
  ASSERT_EQ(ZLVaddgenconstrMax(m, nullptr, 2, 2, v01, -1e19), 0);
  ASSERT_EQ(ZLVaddgenconstrMin(m, nullptr, 2, 2, v01, 1e20), 0);
  // A huge negative constant does decide a MIN, so -1e100 is kept unchanged, here even with no
  // operands at all.
  ASSERT_EQ(ZLVaddgenconstrMin(m, "", 2, 0, nullptr, -1e100), 0);
  const std::string name255(255, 'a');
  ASSERT_EQ(ZLVaddgenconstrAbs(m, name255.c_str(), 0, 1), 0);
  const int i3[] = {3};
  const double v1[] = {2};
  // The sense is given as the letter 'g' and must be stored as '>', so that later code meets a
  // single form.
  ASSERT_EQ(ZLVaddgenconstrIndicator(m, nullptr, 4, 1, 1, i3, v1, 'g', 5), 0);
  // The entries are read while still queued; after the update the test goes through applied()
  // instead.
  const gcpending *q = queue(m);
  ASSERT_EQ(q->nadded, 6);
  EXPECT_EQ(q->added[0]->constant, -1e30);
  EXPECT_EQ(q->added[1]->constant, -1e19);
  EXPECT_EQ(q->added[2]->constant, 1e30);
  EXPECT_EQ(q->added[3]->constant, -1e100);
  EXPECT_STREQ(q->added[0]->name, "GC0");
  EXPECT_STREQ(q->added[1]->name, "GC1");
  EXPECT_STREQ(q->added[3]->savedname, "") << "an empty name waits for the update";
  EXPECT_EQ(q->added[4]->savedname, name255);
  EXPECT_EQ(q->added[5]->binvar, 4);
  EXPECT_EQ(q->added[5]->sense, '>');
  EXPECT_EQ(ZLVupdatemodel(m), 0);
  // The constraint added with an empty name gets its default only now, numbered by its position 3
  // among the constraints.
  EXPECT_STREQ(applied(m, 3)->name, "GC3");
}

// An option string with the values expected in the queued entry. Options the string leaves out
// show their defaults: 0 pieces, length 0.01 and error 0.001.
struct funccase {
  const char *options;
  int funcpieces;
  double length;
  double error;
  const char *warning;  // nullptr: no warning
};

TEST_F(GcAdd, FunctionOptionsAreBroughtIntoRange) {
  const funccase cases[] = {
      {"FuncPieces=25000000", 20000000, 0.01, 0.001,
       "Warning: FuncPieces too large, set to 20000000\n"},
      {"FuncPieces=1 FuncPieceLength=1e-7", 1, 1e-5, 0.001,
       "Warning: FuncPieceLength too small, set to 1E-5\n"},
      {"FuncPieces=-2 FuncPieceError=1e-8", -2, 0.01, 1e-6,
       "Warning: FuncPieceError too small, set to 1E-6\n"},
      {"FuncPieces=5 FuncPieceRatio=-2", 5, 0.01, 0.001, nullptr},
      {"FuncPieceRatio=0.5", 0, 0.01, 0.001, nullptr},
  };
  for (const funccase &c : cases) {
    ZLVmodel *m = mixedmodel(2);
    log.clear();
    ASSERT_EQ(ZLVaddgenconstrCos(m, nullptr, 0, 1, c.options), 0) << c.options << msg(m);
    // Entry 0 is the constraint just added, since every row starts from a new model with nothing
    // queued.
    const gcentry *e = queue(m)->added[0];
    EXPECT_EQ(e->funcpieces, c.funcpieces) << c.options;
    EXPECT_EQ(e->funcpiecelength, c.length) << c.options;
    EXPECT_EQ(e->funcpieceerror, c.error) << c.options;
    if (c.warning != nullptr) {
      EXPECT_NE(log.find(c.warning), std::string::npos) << c.options << log;
    } else {
      // Searches for the bare word, so that any warning fails the row and not just one of the
      // three texts in the table.
      EXPECT_EQ(log.find("Warning"), std::string::npos) << c.options << log;
    }
  }
  ZLVmodel *m = mixedmodel(2);
  EXPECT_EQ(ZLVaddgenconstrPow(m, nullptr, 0, 1, -3, ""), 0) << "a negative exponent is fine";
  // The exponent is kept in the field a of the entry.
  EXPECT_EQ(queue(m)->added[0]->a, -3);
}

// Coefficients run from the highest power down: {1, 2, 3} stands for x^2 + 2x + 3.
struct polycase {
  std::vector<double> p;
  std::vector<double> stored;
  bool smallwarning;
  bool lowwarning;
};

TEST_F(GcAdd, PolynomialsLoseTheirZeroLeadingCoefficients) {
  // Trimming stops at the last coefficient, so {0, 0} keeps {0} and the length never drops to 0.
  // In {1e-14, 3, 0, 1} the first value is under 1e-13 and goes, but the inner zero stays because
  // it holds the place of the linear term. The degree for the second warning is taken after
  // trimming: {0, 0, 1, 2} ends as x + 2 and warns.
  const polycase cases[] = {
      {{0, 0, 1, 2}, {1, 2}, true, true},
      {{0, 0}, {0}, true, true},
      {{1e-14, 3, 0, 1}, {3, 0, 1}, true, false},
      {{1, 2, 3}, {1, 2, 3}, false, false},
      {{1, 2}, {1, 2}, false, true},
  };
  for (const polycase &c : cases) {
    ZLVmodel *m = mixedmodel(2);
    log.clear();
    ASSERT_EQ(ZLVaddgenconstrPoly(m, nullptr, 0, 1, static_cast<int>(c.p.size()), c.p.data(), ""),
              0);
    const gcentry *e = queue(m)->added[0];
    ASSERT_EQ(e->plen, static_cast<int>(c.stored.size()));
    EXPECT_EQ(std::vector<double>(e->p, e->p + e->plen), c.stored);
    // Compared with the expected flag instead of just searched for, so a warning that appears
    // without cause fails too.
    EXPECT_EQ(log.find("Warning: zero or small (< 1e-13) coefficient for the highest term of "
                       "polynomial function.\n") != std::string::npos,
              c.smallwarning)
        << log;
    EXPECT_EQ(log.find("Warning: no quadratic or higher terms for polynomial function.\n") !=
                  std::string::npos,
              c.lowwarning)
        << log;
  }
}

TEST_F(GcAdd, IndicatorMarksAreClearedBetweenCalls) {
  ZLVmodel *m = mixedmodel(4);
  const int i33[] = {3, 3};
  const int i3[] = {3};
  const double v[] = {1, 1};
  // Refused for the repeated column 3. The next call uses column 3 once and would be refused as a
  // repeat if its mark had survived this failure.
  EXPECT_EQ(ZLVaddgenconstrIndicator(m, nullptr, 4, 1, 2, i33, v, '<', 1), 10018);
  EXPECT_EQ(ZLVaddgenconstrIndicator(m, nullptr, 4, 1, 1, i3, v, '<', 1), 0);
  EXPECT_EQ(msg(m), "") << "a successful add clears the error text";
  // Column 1 is valid and gets marked before 13, beyond the model's eight columns, ends the call.
  // This covers a failure midway through the operands.
  const int i13[] = {1, 13};
  EXPECT_EQ(ZLVaddgenconstrIndicator(m, nullptr, 4, 1, 2, i13, v, '<', 1), 10006);
  const int i1[] = {1};
  EXPECT_EQ(ZLVaddgenconstrIndicator(m, nullptr, 4, 1, 1, i1, v, '<', 1), 0)
      << "a column marked before a failure is unmarked again";
}

// The number in a default name is the applied count plus those already queued: one applied
// constraint gives GC1, and with one more queued the next is GC2.
TEST_F(GcAdd, DefaultNamesCountQueuedAdditions) {
  ZLVmodel *m = mixedmodel(2);
  ASSERT_EQ(ZLVaddgenconstrAbs(m, nullptr, 0, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVaddgenconstrAbs(m, nullptr, 0, 1), 0);
  ASSERT_EQ(ZLVaddgenconstrAbs(m, nullptr, 1, 0), 0);
  EXPECT_STREQ(queue(m)->added[0]->name, "GC1");
  EXPECT_STREQ(queue(m)->added[1]->name, "GC2");
}

}  // namespace
}  // namespace zelvon::test
