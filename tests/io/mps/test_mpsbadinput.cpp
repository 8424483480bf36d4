// MPS files a new user may hand the reader: garbage that is no model file, repeated names, odd
// objective senses, numbers with trailing text or Fortran exponents, entries without values,
// misplaced sections, infinite coefficients and damaged compressed files. Each row says what the
// read gives: the model, or the error and its message.
#include <string>
#include <vector>

#include "badinput.h"

namespace zelvon::test {
namespace {

// min x1 + 2 x2 with LIM1: x1 + x2 <= 4, LIM2: x1 >= 1, x1 <= 4.
const char *const kTiny =
    "NAME          TINY\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM1\n"
    " G  LIM2\n"
    "COLUMNS\n"
    "    X1        COST         1.0   LIM1         1.0\n"
    "    X1        LIM2         1.0\n"
    "    X2        COST         2.0   LIM1         1.0\n"
    "RHS\n"
    "    RHS       LIM1         4.0   LIM2         1.0\n"
    "BOUNDS\n"
    " UP BND       X1           4.0\n"
    "ENDATA\n";

// The tiny file with one line replaced (the first occurrence of from).
std::string tiny(const std::string &from, const std::string &to) {
  std::string text = kTiny;
  const size_t at = text.find(from);
  // A pattern that is not in the text fails the test here, as the row would otherwise read the
  // unchanged file and blame the reader. EXPECT is used since ASSERT needs a function returning
  // void.
  EXPECT_NE(at, std::string::npos) << from;
  // With npos as position, replace would throw std::out_of_range and end the test body before the
  // remaining rows ran.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A row holds a title, the file name, a function that writes the file, the return code, a message
// text, a further text such as a warning, and a check of the model. Null stands for a text or
// check that the row does not use.
TEST_F(badinput, mpsreadertable) {
  // Text and damage are captured by value because the returned writer is called later, when the
  // row runs and these parameters are gone.
  auto gz = [](std::string text, gzdamage damage) {
    return [text, damage](const std::string &name) { gzipfile(name, text, damage); };
  };
  const std::string endcols = "    X2        COST         2.0   LIM1         1.0\n";
  // Line numbers in the expected messages count from 1 in the changed text. In kTiny the first X1
  // line is 7, the second 8, X2 is 9, the right-hand side 11 and ENDATA 14, so adding or removing
  // a line in kTiny changes these rows too.
  const std::vector<readcase> cases = {
      {"a sound file reads and solves", "ok.mps", textfile(kTiny), 0, nullptr, nullptr,
       [](ZLVmodel *m) {
         // LIM2 forces x1 >= 1 and x2 costs 2 per unit, so the optimum is x1 = 1, x2 = 0 with
         // objective 1.
         EXPECT_EQ(solvestatus(m), ZLV_OPTIMAL);
         EXPECT_NEAR(objval(m), 1.0, 1e-9);
       }},
      {"6: a file with a NUL byte is no text", "nul.mps",
       textfile(tiny("ROWS\n", std::string("ROWS\n \0 N  X\n", 12))), 10012, "NUL byte", nullptr,
       nullptr},
      {"6: a directory is no model file", "dir.mps", directory(), 10012, "it is a directory",
       nullptr, nullptr},
      {"9: a row name given twice is kept, with a warning", "duprow.mps",
       textfile(tiny(" G  LIM2\n", " G  LIM1\n")), 0, nullptr,
       "Warning: row name LIM1 given twice (rows 0 and 1), references go to the first",
       [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumConstrs"), 2); }},
      {"9: OBJSENSE SIDEWAYS is no sense", "side.mps",
       textfile(tiny("ROWS\n", "OBJSENSE SIDEWAYS\nROWS\n")), 10012,
       "objective sense 'SIDEWAYS' at line 2 is neither MAX nor MIN", nullptr, nullptr},
      {"9: a second OBJSENSE counts, with a warning", "twosense.mps",
       textfile(tiny("ROWS\n", "OBJSENSE MIN\nOBJSENSE\n    MAX\nROWS\n")), 0, nullptr,
       "Warning: OBJSENSE given again at line 4, the last one counts",
       [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "ModelSense"), -1); }},
      {"9: a number with trailing text is no number", "junk.mps",
       textfile(tiny("COST         1.0   LIM1", "COST         1.0x  LIM1")), 10012,
       "MPS read error at line 7", nullptr, nullptr},
      {"9: a row name without its value", "dangling.mps",
       textfile(
           tiny("    X1        LIM2         1.0\n", "    X1        LIM2         1.0   LIM1\n")),
       10012, "MPS read error at line 8", nullptr, nullptr},
      {"9: a COLUMNS line of a row name alone", "rowonly.mps",
       textfile(tiny(endcols, "    X2        COST\n")), 10012, "MPS read error at line 9", nullptr,
       nullptr},
      {"9: a column line without entries declares the column", "bare.mps",
       textfile(tiny(endcols, endcols + "    X3\n")), 0, nullptr, nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumVars"), 3); }},
      {"9: INTEND without INTORG is read, with a warning", "intend.mps",
       textfile(tiny(endcols,
                     "    MARKER                 'MARKER'                 'INTEND'\n" + endcols)),
       0, nullptr, "Warning: marker INTEND at line 9 without INTORG.",
       [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumIntVars"), 0); }},
      {"10: a gzip file with a bad CRC fails with gzip's words", "crc.mps.gz",
       gz(kTiny, gzdamage::crc), 10012, "crc error", nullptr, nullptr},
      {"10: a gzip file without its trailer fails with gzip's words", "cut.mps.gz",
       gz(kTiny, gzdamage::notrailer), 10012, "unexpected end of file", nullptr, nullptr},
      {"10: a sound gzip file reads", "good.mps.gz", gz(kTiny, gzdamage::none), 0, nullptr, nullptr,
       [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumConstrs"), 2); }},
      {"19: Fortran exponents read as exponents", "fortran.mps",
       textfile("NAME F\nROWS\n N  OBJ\n L  R1\nCOLUMNS\n    C1        OBJ        -1.0   R1"
                "           1.0\nRHS\n    RHS       R1           1.0D3\nBOUNDS\n UP BND       C1"
                "           1.0d4\nENDATA\n"),
       0, nullptr, nullptr,
       [](ZLVmodel *m) {
         // The bound is written 1.0d4 and the right-hand side 1.0D3, so both letter cases are
         // covered. The bound is read back directly, the right-hand side through the optimum.
         double ub = 0;
         ASSERT_EQ(ZLVgetdblattrelement(m, "UB", 0, &ub), 0);
         EXPECT_EQ(ub, 1e4);
         EXPECT_EQ(solvestatus(m), ZLV_OPTIMAL);
         // Minimising -C1 pushes C1 to the smaller of its row limit 1000 and its bound 10000,
         // which gives -1000. Had the reader stopped at the D, the limit would be 1 and the
         // objective -1.
         EXPECT_NEAR(objval(m), -1000.0, 1e-9);
       }},
      {"19: another exponent letter is no number", "qexp.mps",
       textfile(tiny("LIM1         4.0", "LIM1         4.0Q3")), 10012, "MPS read error at line 11",
       nullptr, nullptr},
      {"20: RANGES after BOUNDS names the section", "ranges.mps",
       textfile(tiny("ENDATA\n", "RANGES\n    RNG       LIM1         2.0\nENDATA\n")), 10012,
       "line 14 not right or no ENDATA: the RANGES section is out of order", nullptr, nullptr},
      {"7: an infinite coefficient", "infcoef.mps",
       textfile(tiny("LIM1         1.0\n    X1", "LIM1         1e400\n    X1")), 10012,
       "MPS read error at line 7", "coefficient is not a finite number", nullptr},
      {"7: an infinite right-hand side is the format's infinity", "infrhs.mps",
       textfile(tiny("LIM1         4.0", "LIM1         1e400")), 0, nullptr, nullptr,
       [](ZLVmodel *m) {
         // 1e400 is beyond the range of a double. As a right-hand side it must come back as 1e100,
         // while the row above rejects the same number as a coefficient. Index 0 is LIM1, the
         // first row after the objective.
         double b = 0;
         ASSERT_EQ(ZLVgetdblattrelement(m, "RHS", 0, &b), 0);
         EXPECT_EQ(b, 1e100);
       }},
      {"a model whose columns have no entries at all reads", "noentries.mps",
       textfile("NAME X\nROWS\n N  OBJ\nCOLUMNS\n    x         OBJ       0\nBOUNDS\n"
                " SC BND1      x         8\nENDATA\n"),
       0, nullptr, nullptr, [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumVars"), 1); }},
      {"14: old Macintosh line ends read line by line", "cr.mps",
       [](const std::string &name) {
         // Each newline becomes a carriage return, so the file holds no newline at all and a
         // reader that splits only at newlines would see one long line.
         std::string text = kTiny;
         for (char &c : text) {
           if (c == '\n') c = '\r';
         }
         // Binary mode keeps the bytes as they are on platforms that translate line ends. The
         // stream is a temporary, so the file is flushed and closed at the end of this statement,
         // before the read.
         std::ofstream(name, std::ios::binary) << text;
       },
       0, nullptr, nullptr, [](ZLVmodel *m) { EXPECT_EQ(intattr(m, "NumConstrs"), 2); }},
  };
  runreadcases(env_, log_, cases);
}

}  // namespace
}  // namespace zelvon::test
