// Parameter values given as text (ZLVsetparam, command lines, parameter files) must be read as
// a whole: trailing letters, hexadecimal and other partial numbers are refused; whole numbers
// beyond an integer parameter's range give that range. Each row is one text and what it gives.
#include <cmath>
#include <fstream>
#include <string>

#include "partestutil.h"

namespace zelvon::test {
namespace {

class parbadinput : public parenvtest {};

struct textcase {
  const char *title;
  const char *param;
  const char *text;
  int code;
  const char *message;  // the error message, or the value read when code is 0
};

TEST_F(parbadinput, texttable) {
  const textcase cases[] = {
      {"13: trailing letters", "TimeLimit", "5abc", 10008,
       "Invalid value '5abc' for parameter 'TimeLimit'"},
      {"13: hexadecimal double", "TimeLimit", "0x10", 10008,
       "Invalid value '0x10' for parameter 'TimeLimit'"},
      {"13: hexadecimal integer", "Threads", "0x4", 10008,
       "Invalid value '0x4' for parameter 'Threads'"},
      {"13: a signed hexadecimal", "TimeLimit", "-0x1", 10008,
       "Invalid value '-0x1' for parameter 'TimeLimit'"},
      {"13: an exponent without digits", "TimeLimit", "1e", 10008,
       "Invalid value '1e' for parameter 'TimeLimit'"},
      {"13: nan", "TimeLimit", "nan", 10008, "Invalid value 'nan' for parameter 'TimeLimit'"},
      {"13: infinity written out with more", "TimeLimit", "infinite", 10008,
       "Invalid value 'infinite' for parameter 'TimeLimit'"},
      {"13: an empty text", "Threads", "", 10008, "Invalid value '' for parameter 'Threads'"},
      {"13: Seed beyond the integer range gives the range", "Seed", "2147483647", 10008,
       "Unable to set parameter Seed to value 2147483647 (maximum is 2000000000)"},
      {"13: a negative whole number beyond the range gives the range", "Seed", "-3000000000", 10008,
       "Unable to set parameter Seed to value -3000000000 (minimum is 0)"},
      {"13: a fraction for an integer", "Threads", "2.5", 10008,
       "Invalid value '2.5' for parameter 'Threads'"},
      {"blanks around a number are no text", "TimeLimit", " 5 ", 0, "5"},
      {"a decimal number", "TimeLimit", "12.5", 0, "12.5"},
      {"an exponent", "TimeLimit", "1e3", 0, "1000"},
      {"infinity", "TimeLimit", "inf", 0, "1e+100"},
      {"Infinity in any case", "TimeLimit", "Infinity", 0, "1e+100"},
      {"the other infinity spelling", "TimeLimit", "1.#INF", 0, "1e+100"},
      {"an overflowing number reads as infinity", "TimeLimit", "1e400", 0, "1e+100"},
      {"a whole number for an integer", "Threads", "4", 0, "4"},
  };
  for (const textcase &c : cases) {
    SCOPED_TRACE(c.title);
    ZLVresetparams(env_);
    const int rc = ZLVsetparam(env_, c.param, c.text);
    EXPECT_EQ(rc, c.code);
    if (c.code != 0) {
      EXPECT_EQ(errormsg(), c.message);
      continue;
    }
    char value[64];
    if (ZLVgetparamtype(env_, c.param) == 1) {
      std::snprintf(value, sizeof value, "%d", intvalue(c.param));
    } else {
      std::snprintf(value, sizeof value, "%g", dblvalue(c.param));
    }
    EXPECT_STREQ(value, c.message);
  }
}

// The same texts in a parameter file: a refused line is reported and leaves the value alone,
// the other lines are read.
TEST_F(parbadinput, filelines) {
  {
    std::ofstream out("bad.prm");
    out << "TimeLimit 5abc\nThreads 0x4\nSeed 2147483647\nMIPGap 0.25\n";
  }
  ASSERT_EQ(ZLVreadparams(env_, "bad.prm"), 0);
  EXPECT_EQ(dblvalue("TimeLimit"), 1e100);
  EXPECT_EQ(intvalue("Threads"), 0);
  EXPECT_EQ(intvalue("Seed"), 0);
  EXPECT_EQ(dblvalue("MIPGap"), 0.25);
  EXPECT_NE(log_.text.find("Failed to set parameter TimeLimit to value 5abc (ignored)"),
            std::string::npos)
      << log_.text;
  EXPECT_NE(log_.text.find("Failed to set parameter Threads to value 0x4 (ignored)"),
            std::string::npos);
  EXPECT_NE(log_.text.find("Failed to set parameter Seed to value 2147483647 (ignored)"),
            std::string::npos);
}

}  // namespace
}  // namespace zelvon::test
