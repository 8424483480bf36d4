// Basis, scaling and dual norm files of the small LP "ex": exact records, round trips into a
// fresh copy (a basis read back solves in no iterations), and malformed files that fail and
// change nothing.
#include <cmath>
#include <string>
#include <vector>

#include "auxmodel.h"

namespace zelvon::test {
namespace {

using strings = std::vector<std::string>;

// The basis is checked three ways: as exact file lines, as status arrays, and as a warm start. Any
// change to the column widths of the writer breaks the first check.
TEST_F(auxfiles, basisfilerecords) {
  ZLVmodel *m = makeex(true);
  ASSERT_EQ(ZLVwrite(m, "ex.bas"), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(lines("ex.bas"), (strings{"NAME ex 3 Variables 1 Constraints",
                                      " XL x         c0      ", " UL y       ", "ENDATA"}));
  // The two records explain the codes: " XL x c0" makes x basic (0) and row c0 nonbasic (-1), " UL
  // y" puts y at its upper bound (-2), and z has no record because -1, at its lower bound, is what
  // a column gets by default.
  const std::vector<int> vbasis = intarray(m, "VBasis", 3);
  const std::vector<int> cbasis = intarray(m, "CBasis", 1);
  EXPECT_EQ(vbasis, (std::vector<int>{0, -2, -1}));
  EXPECT_EQ(cbasis, (std::vector<int>{-1}));

  // This copy starts without a basis, so its statuses can come only from the file.
  ZLVmodel *fresh = makeex(false);
  ASSERT_EQ(ZLVread(fresh, "ex.bas"), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(intarray(fresh, "VBasis", 3), vbasis);
  EXPECT_EQ(intarray(fresh, "CBasis", 1), cbasis);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(fresh), "Method", 1), 0);
  ASSERT_EQ(ZLVoptimize(fresh), 0);
  // The start value of -1 keeps an unwritten result from passing as the expected 0 iterations.
  double iters = -1, obj = 0;
  ASSERT_EQ(ZLVgetdblattr(fresh, "IterCount", &iters), 0);
  ASSERT_EQ(ZLVgetdblattr(fresh, "ObjVal", &obj), 0);
  EXPECT_EQ(iters, 0);
  EXPECT_NEAR(obj, 7, 1e-9);
  ZLVfreemodel(fresh);
  ZLVfreemodel(m);
}

// Shared by the tables of the basis, scaling and norm tests. The code is compared exactly, while
// logtext need only occur in the log or in the error message.
struct badfile {
  const char *title;
  const char *name;
  std::string text;
  int code;             // 0: read succeeds
  const char *logtext;  // part of the log, or nullptr
};

// The NUL row passes an explicit length because a string built from the bare literal would end at
// the NUL and never show the reader that byte.
TEST_F(auxfiles, basisfilesreadorfail) {
  const badfile cases[] = {
      {"no ENDATA is fine", "a.bas", "NAME ex\n XL x c0\n UL y\n", 0, nullptr},
      {"CR line ends", "cr.bas", "NAME ex\r\n XL x c0\r\n UL y\r\nENDATA\r\n", 0, nullptr},
      {"unknown variable", "q.bas", "NAME ex\n XL q c0\nENDATA\n", 10012,
       "variable name q doesn't exist"},
      {"unknown row", "r.bas", "NAME ex\n XL x nosuch\nENDATA\n", 10012, "row name"},
      {"an unknown record kind is skipped", "k.bas", "NAME ex\n ZZ z c0\n XL x c0\n UL y\n", 0,
       nullptr},
      {"NUL byte", "n.bas", std::string("NAME ex\n XL x\0 c0\nENDATA\n", 24), 10012, nullptr},
  };
  for (const badfile &c : cases) {
    SCOPED_TRACE(c.title);
    writefile(c.name, c.text);
    // A new model for each row, so that a basis set by one row can't satisfy the checks of the
    // next.
    ZLVmodel *m = makeex(false);
    log_.clear();
    EXPECT_EQ(ZLVread(m, c.name), c.code) << ZLVgeterrormsg(env_);
    if (c.logtext != nullptr) {
      EXPECT_NE((log_ + ZLVgeterrormsg(env_)).find(c.logtext), std::string::npos) << log_;
    }
    // Every row that succeeds describes the same basis as the record test, so one expectation
    // serves them all. A new good row must describe it too.
    if (c.code == 0) {
      EXPECT_EQ(intarray(m, "VBasis", 3), (std::vector<int>{0, -2, -1}));
      EXPECT_EQ(intarray(m, "CBasis", 1), (std::vector<int>{-1}));
    } else {
      // A failed read sets no basis: the model still has none to hand out.
      int vb = 5;
      EXPECT_NE(ZLVgetintattrelement(m, "VBasis", 0, &vb), 0);
    }
    ZLVfreemodel(m);
  }
}

// Byte equality of the two files shows that the factors survive writing, reading and writing
// again.
TEST_F(auxfiles, scalingfileroundtripandbadfactors) {
  ZLVmodel *m = makeex(true);
  ASSERT_EQ(ZLVwrite(m, "ex.scl"), 0) << ZLVgeterrormsg(env_);
  strings got = lines("ex.scl");
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(got[0], "OBJECTIVE SCALING");
  EXPECT_EQ(got[2], "ROW SCALING");
  EXPECT_EQ(got.back(), "ENDATA");
  ZLVmodel *fresh = makeex(false);
  ASSERT_EQ(ZLVread(fresh, "ex.scl"), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVwrite(fresh, "again.scl"), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(readfile("again.scl"), readfile("ex.scl"));
  ZLVfreemodel(fresh);
  ZLVfreemodel(m);

  // The head stops right after the row name, so a table row supplies just the factor of c0, and
  // cols opens with the newline that ends that line. The missing row case drops this newline with
  // substr(1), which puts COLUMN SCALING directly below ROW SCALING.
  const std::string head = "OBJECTIVE SCALING\n  1\nROW SCALING\n c0 ";
  const std::string cols = "\nCOLUMN SCALING\n x 1\n y 1\n z 1\nENDATA\n";
  const badfile cases[] = {
      {"hexadecimal bit pattern", "h.scl", head + "0x4000000000000000" + cols, 0, nullptr},
      {"zero factor", "z.scl", head + "0" + cols, 10012, nullptr},
      {"negative factor", "n.scl", head + "-1" + cols, 10012, nullptr},
      {"NaN factor", "nan.scl", head + "nan" + cols, 10012, nullptr},
      {"infinite factor", "inf.scl", head + "inf" + cols, 10012, nullptr},
      {"not a number reads as zero", "b.scl", head + "abc" + cols, 10012, nullptr},
      {"missing row", "m.scl", "OBJECTIVE SCALING\n  1\nROW SCALING\n" + cols.substr(1), 10012,
       "Scaling reader: not enough row scale values"},
      {"unknown column", "u.scl", head + "2\nCOLUMN SCALING\n q 1\nENDATA\n", 10012, nullptr},
  };
  for (const badfile &c : cases) {
    SCOPED_TRACE(c.title);
    writefile(c.name, c.text);
    ZLVmodel *one = makeex(false);
    log_.clear();
    EXPECT_EQ(ZLVread(one, c.name), c.code) << ZLVgeterrormsg(env_);
    if (c.logtext != nullptr) {
      EXPECT_NE((log_ + ZLVgeterrormsg(env_)).find(c.logtext), std::string::npos) << log_;
    }
    // The bit pattern 0x4000000000000000 is the double 2.0, hence the plain 2 when written back.
    // Another row with code 0 would need the factor 2 as well.
    if (c.code == 0) {
      ASSERT_EQ(ZLVwrite(one, "back.scl"), 0);
      EXPECT_NE(readfile("back.scl").find(" c0       2\n"), std::string::npos)
          << readfile("back.scl");
    }
    ZLVfreemodel(one);
  }
}

TEST_F(auxfiles, normfileroundtrip) {
  ZLVmodel *m = makeex(true);
  ASSERT_EQ(ZLVwrite(m, "ex.nrm"), 0) << ZLVgeterrormsg(env_);
  strings got = lines("ex.nrm");
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.back(), "ENDATA");
  ZLVmodel *fresh = makeex(false);
  // Cleared just before the read, so the warning found below was logged by a read that still
  // returned 0.
  log_.clear();
  ASSERT_EQ(ZLVread(fresh, "ex.nrm"), 0) << ZLVgeterrormsg(env_);
  EXPECT_NE(log_.find("Warning: basis header and norms read."), std::string::npos) << log_;
  ZLVfreemodel(fresh);

  // A table row adds the status and the norm of c0. With status -1 it completes the basis 0, -2,
  // -1 of the column section, while status 1 is refused.
  const std::string rows = "ROW BASIS NORMS\n c0 ";
  const std::string colsec = "\nCOLUMN BASIS NORMS\n x 0 1\n y -2 1\n z -1 1\nENDATA\n";
  const badfile cases[] = {
      {"status out of range", "s.nrm", rows + "1 1" + colsec, 10012,
       "Norm reader: bad row basis status"},
      {"unknown row", "u.nrm", "ROW BASIS NORMS\n q -1 1" + colsec, 10012,
       "Norm reader: bad row name"},
      {"NaN norm", "nan.nrm", rows + "-1 nan" + colsec, 10012, nullptr},
      {"infinite norm", "inf.nrm", rows + "-1 inf" + colsec, 10012, nullptr},
      // A norm of 0 or below makes the norms unusable; the basis header is still read.
      {"negative norm", "neg.nrm", rows + "-1 -2" + colsec, 0, nullptr},
      {"zero norm", "zero.nrm", rows + "-1 0" + colsec, 0, nullptr},
      {"no column section", "c.nrm", rows + "-1 1\nENDATA\n", 10012, nullptr},
  };
  for (const badfile &c : cases) {
    SCOPED_TRACE(c.title);
    writefile(c.name, c.text);
    ZLVmodel *one = makeex(false);
    log_.clear();
    EXPECT_EQ(ZLVread(one, c.name), c.code);
    if (c.logtext != nullptr) {
      EXPECT_NE((log_ + ZLVgeterrormsg(env_)).find(c.logtext), std::string::npos) << log_;
    }
    ZLVfreemodel(one);
  }
  ZLVfreemodel(m);
}

}  // namespace
}  // namespace zelvon::test
