// LP files a new user may hand the reader: garbage that is no model file, numbers that are not
// numbers, infinite data, objective constants, damaged compressed files, long tokens and old line
// ends. Each row says what the read gives: the model, or the error and its message.
#include <cmath>
#include <string>
#include <vector>

#include "badinput.h"

namespace zelvon::test {
namespace {

// The rows share one path: the maker in the third column creates the file named in the second, and
// the read of that file is held against the code and message that follow. Code 0 with a message
// stands for a read that succeeds with a warning, as in the 1e300 row. A nonzero code goes with
// the message of a failed read, and those rows carry no check since there is no model to inspect.
TEST_F(badinput, lpreadertable) {
  // A row stores only a recipe: the gzip file is made when the returned closure is called with a
  // file name. Text and damage are captured by value because both are parameters of gz and are
  // gone by then.
  auto gz = [](std::string text, gzdamage damage) {
    return [text, damage](const std::string &name) { gzipfile(name, text, damage); };
  };
  // This text is valid LP, so the rows that share it can fail only through the gzip damage or the
  // MemLimit setting, not through their syntax.
  const std::string small = "Minimize\n obj: x + y\nSubject To\n c1: x + y >= 2\nEnd\n";
  const std::vector<readcase> cases = {
      {"1: no rows solves from the bounds", "norows.lp", textfile("Minimize\n obj: x\nEnd\n"), 0,
       nullptr, nullptr,
       [](ZLVmodel *m) {
         EXPECT_EQ(intattr(m, "NumConstrs"), 0);
         EXPECT_EQ(solvestatus(m), ZLV_OPTIMAL);
         // The default lower bound of x is 0, so minimizing x with no rows ends exactly there.
         EXPECT_EQ(objval(m), 0.0);
       }},
      {"1: no rows, maximized without bound, is unbounded", "unbd.lp",
       textfile("Maximize\n obj: x\nEnd\n"), 0, nullptr, nullptr,
       [](ZLVmodel *m) {
         const int status = solvestatus(m);
         // Both statuses are accepted, because a solve may establish that no finite optimum exists
         // without telling the two cases apart.
         EXPECT_TRUE(status == ZLV_UNBOUNDED || status == ZLV_INF_OR_UNBD) << status;
       }},
      {"3: a '<' -inf row of a max model is infeasible, not a cutoff", "minf.lp",
       textfile("Maximize\n obj: 3 x + 5 y\nSubject To\n c1: x + y <= -inf\nEnd\n"), 0, nullptr,
       nullptr, [](ZLVmodel *m) { EXPECT_EQ(solvestatus(m), ZLV_INFEASIBLE); }},
      {"6: a directory is no model file", "dir.lp", directory(), 10012, "it is a directory",
       nullptr, nullptr},
      {"6: a file of NUL bytes is no text", "nul.lp", textfile(std::string(64, '\0')), 10012,
       "NUL byte", nullptr, nullptr},
      {"6: the null device is no model file", "null.lp", linkto("/dev/null"), 10012,
       "not a regular file", nullptr, nullptr},
      {"6: the zero device is refused at once", "z.lp", linkto("/dev/zero"), 10012,
       "not a regular file", nullptr, nullptr},
      {"7: an overflowing coefficient", "big.lp",
       textfile("Minimize\n obj: x + y\nSubject To\n c1: 1e400 x + y <= 4\nEnd\n"), 10012,
       "Coefficient 1e400 in expression is not a finite number", nullptr, nullptr},
      {"7: an infinite coefficient", "inf.lp",
       textfile("Minimize\n obj: x + y\nSubject To\n c1: inf x + y <= 4\nEnd\n"), 10012,
       "is not a finite number", nullptr, nullptr},
      {"7: a huge exponent", "huge.lp",
       textfile("Minimize\n obj: x + y\nSubject To\n c1: 1e999999999 x + y <= 4\nEnd\n"), 10012,
       "is not a finite number", nullptr, nullptr},
      {"7: an infinite objective coefficient", "objinf.lp",
       textfile("Maximize\n obj: inf x + 5 y\nSubject To\n c1: x + y <= 4\nEnd\n"), 10012,
       "Coefficient inf in expression is not a finite number", nullptr, nullptr},
      {"7: a finite 1e300 objective coefficient is stored clamped, with a warning", "obj300.lp",
       textfile("Maximize\n obj: 1e300 x + 5 y\nSubject To\n c1: x + y <= 4\nEnd\n"), 0, nullptr,
       "Warning: objective coefficient 1e+300 of element 0 is beyond 1e+100",
       [](ZLVmodel *m) {
         double c = 0;
         ASSERT_EQ(ZLVgetdblattrelement(m, "Obj", 0, &c), 0);
         // The coefficient keeps its sign and is cut to the limit named in the warning, so 1e300
         // is read back as exactly 1e100.
         EXPECT_EQ(c, 1e100);
       }},
      {"7: a finite rhs beyond 1e100 reads as infinite, with a warning", "rhs.lp",
       textfile("Minimize\n obj: x\nSubject To\n c1: x <= 1e200\nEnd\n"), 0, nullptr,
       "is beyond 1e+100 in magnitude and read as infinite",
       [](ZLVmodel *m) {
         double b = 0;
         ASSERT_EQ(ZLVgetdblattrelement(m, "RHS", 0, &b), 0);
         // The value 1e200 is not kept: an infinite right-hand side is stored as 1e100.
         EXPECT_EQ(b, 1e100);
       }},
      {"8: a number term in the objective is its constant", "const.lp",
       textfile("Maximize\n obj: 3 x + 5 y + 7\nSubject To\n c1: x + y <= 4\nEnd\n"), 0, nullptr,
       nullptr,
       [](ZLVmodel *m) {
         // Only x and y count; a 7 taken for a name would make this 3.
         EXPECT_EQ(intattr(m, "NumVars"), 2);
         EXPECT_EQ(dblattr(m, "ObjCon"), 7.0);
         EXPECT_EQ(solvestatus(m), ZLV_OPTIMAL);
         // The best point is y = 4 with x = 0, which gives 5 * 4 = 20, and the constant adds 7.
         EXPECT_NEAR(objval(m), 27.0, 1e-9);
       }},
      {"8: constant terms add up with the Constant variable", "const2.lp",
       textfile("Minimize\n obj: x - 2 + 3 Constant\nSubject To\n c1: x >= 1\nBounds\n"
                " Constant = 1\nEnd\n"),
       0, nullptr, nullptr,
       [](ZLVmodel *m) {
         // Constant is fixed at 1 by its bound and stands only in the objective, so it is folded
         // away and x alone remains.
         EXPECT_EQ(intattr(m, "NumVars"), 1);
         // The plain number gives -2 and the fixed variable 3 * 1, together 1.
         EXPECT_EQ(dblattr(m, "ObjCon"), 1.0);
       }},
      {"8: a number on the left of a constraint stays a variable, with the warning", "lhs.lp",
       textfile("Minimize\n obj: x\nSubject To\n c1: x + 3 >= 4\nEnd\n"), 0, nullptr,
       "Numeric variable name in LP file ('3')",
       [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumVars"), 2); }},
      {"9: a constraint name given twice is kept, with a warning", "duprow.lp",
       textfile("Minimize\n obj: x + y\nSubject To\n c1: x >= 1\n c1: y >= 2\nEnd\n"), 0, nullptr,
       "Warning: constraint name c1 given twice (rows 0 and 1)",
       [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumConstrs"), 2); }},
      {"9: 1e is no number", "onee.lp",
       textfile("Minimize\n obj: 1e x + y\nSubject To\n c1: x + y >= 4\nEnd\n"), 10012,
       "Malformed term in expression", nullptr, nullptr},
      {"9: hexadecimal is no LP number", "hex.lp",
       textfile("Minimize\n obj: x + 0x10 y\nSubject To\n c1: x + y >= 4\nEnd\n"), 10012,
       "Malformed term in expression", nullptr, nullptr},
      {"9: a right-hand side must be a whole number", "rhsjunk.lp",
       textfile("Minimize\n obj: x\nSubject To\n c1: x >= 4abc\nEnd\n"), 10012,
       "Unrecognized constraint RHS or sense", nullptr, nullptr},
      {"10: a gzip file with a bad CRC fails with gzip's words", "crc.lp.gz",
       gz(small, gzdamage::crc), 10012, "crc error", nullptr, nullptr},
      {"10: a gzip file without its trailer fails with gzip's words", "cut.lp.gz",
       gz(small, gzdamage::notrailer), 10012, "unexpected end of file", nullptr, nullptr},
      {"10: a sound gzip file reads", "good.lp.gz", gz(small, gzdamage::none), 0, nullptr, nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumConstrs"), 1); }},
      {"12: MemLimit 0 says the memory limit", "mem.lp", textfile(small), 10001,
       "memory limit MemLimit=0 GB reached", nullptr, nullptr, "MemLimit", "0"},
      {"14: a 300-character token on line 4 is reported at line 4", "long.lp",
       textfile("Minimize\n obj: x\nSubject To\n c1: " + std::string(300, 'a') + " >= 1\nEnd\n"),
       10012, "at line 4: Token contains more than 255 characters", nullptr, nullptr},
      {"14: an error after old Macintosh line ends names its line", "cr.lp",
       textfile("Minimize\r obj: x\rSubject To\r c1: x >= 1 2\rEnd\r"), 10012,
       "at line 4: Unrecognized constraint RHS or sense", nullptr, nullptr},
      {"14: old Macintosh line ends read line by line", "crok.lp",
       textfile("Minimize\r obj: x\rSubject To\r c1: x >= 1\rEnd\r"), 0, nullptr, nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumConstrs"), 1); }},
      {"14: the error of a statement names the line it stands on", "line.lp",
       textfile("Minimize\n obj: x\nSubject To\n\n\\ comment\n c1: x =< 1\nEnd\n"), 10012,
       "at line 6: Unrecognized constraint RHS or sense", nullptr, nullptr},
  };
  // The log goes along with the table because the warnings of successful reads are found there.
  runreadcases(env_, log_, cases);
}

}  // namespace
}  // namespace zelvon::test
