// The job description a job start sends: members in order and only when they apply, every
// text escaped so that no caller-given text can add members, and the length limit.
#include <gtest/gtest.h>

#include <string>

#include "remote/client/client.h"

namespace zelvon::test {
namespace {

// Every test starts from this description and changes only what it checks. The values are picked
// so that optional members stay out: empty texts, 60 for servertimeout, -1 for idletimeout and 0
// for threadlimit. The braces also zero what is not set here, so parentid is null and workerqueue
// is 0.
rmtjobdesc basedesc() {
  rmtjobdesc s{};
  s.priority = 0;
  s.hostname = "h";
  s.username = "u";
  s.pid = 42;
  s.appname = "";
  s.group = "";
  s.build = "";
  s.servertimeout = 60;
  s.idletimeout = -1;
  s.apitype = "";
  s.threadlimit = 0;
  return s;
}

// Success returns the JSON text and failure the error message, both as a plain string, so a caller
// that expects failure must also look at rc.
std::string build(const rmtjobdesc &s, int *rc = nullptr) {
  char out[RMT_JOBDESCLEN];
  char msg[RMT_ERRLEN] = "";
  int r = rmtjobdescbuild(&s, out, sizeof out, msg);
  if (rc != nullptr) *rc = r;
  return r == 0 ? std::string(out) : std::string(msg);
}

TEST(JobDesc, MembersInOrderAndOnlyWhenTheyApply) {
  rmtjobdesc s = basedesc();
  EXPECT_EQ(build(s),
            "{\"capacity\": 0, \"priority\": 0, \"hostname\": \"h\", \"username\": "
            "\"u\", \"pid\": 42}");
  // The limits move just past the values that leave their members out: 61 against 60, and 0
  // against -1, so an idle timeout of zero is sent. The emptied hostname drops out while its
  // neighbours keep their order.
  s.priority = -5;
  s.hostname = "";
  s.appname = "app";
  s.group = "g";
  s.build = "b1";
  s.servertimeout = 61;
  s.idletimeout = 0;
  s.apitype = "Python";
  s.threadlimit = 4;
  EXPECT_EQ(build(s),
            "{\"capacity\": 0, \"priority\": -5, \"username\": \"u\", \"pid\": 42, "
            "\"appName\": \"app\", \"group\": \"g\", \"build\": \"b1\", \"keepAliveTimeout\": 61, "
            "\"idleTimeout\": 0, \"apitype\": \"Python\", \"threadlimit\": 4}");
}

TEST(JobDesc, DistributedWorkerCarriesParentAndQueueButNoApiType) {
  rmtjobdesc s = basedesc();
  s.apitype = "Python";
  s.parentid = "h-u-42";
  s.workerqueue = 1;
  EXPECT_EQ(build(s),
            "{\"capacity\": 0, \"priority\": 0, \"hostname\": \"h\", \"username\": "
            "\"u\", \"pid\": 42, \"parentID\": \"h-u-42\", \"workerQueue\": true}");
  // apitype is still "Python" here, so the expected text also pins that an empty but non-null
  // parentid keeps it out.
  s.parentid = "";  // ZLV_JOBID set but empty: no member
  s.workerqueue = 0;
  EXPECT_EQ(build(s),
            "{\"capacity\": 0, \"priority\": 0, \"hostname\": \"h\", \"username\": "
            "\"u\", \"pid\": 42}");
}

TEST(JobDesc, TextsAreEscapedSoNoMemberCanBeInjected) {
  const struct {
    const char *app, *expected;
  } cases[] = {
      {"a\", \"capacity\": 9, \"x\": \"", "a\\\", \\\"capacity\\\": 9, \\\"x\\\": \\\""},
      {"back\\slash", "back\\\\slash"},
      {"tab\tnl\n", "tab\\tnl\\n"},
      {"ctl\x01", "ctl\\u0001"},
  };
  for (const auto &c : cases) {
    rmtjobdesc s = basedesc();
    s.appname = c.app;
    s.group = c.app;
    const std::string out = build(s);
    const std::string member = std::string("\"appName\": \"") + c.expected + "\"";
    EXPECT_NE(out.find(member), std::string::npos) << out;
    // Once escaped, a backslash stands between the name and its closing quote, so this search
    // matches only a real member. The description's own capacity is 0 and cannot match either.
    // Because group holds the same text, the search covers both fields.
    EXPECT_EQ(out.find("\"capacity\": 9"), std::string::npos) << out;
  }
}

TEST(JobDesc, TooLongFailsWithTheAttemptedLength) {
  rmtjobdesc s = basedesc();
  // The value alone is as long as the whole output buffer, so it cannot fit whatever precedes it.
  // The string must outlive s, which keeps only its pointer.
  const std::string big(RMT_JOBDESCLEN, 'a');
  s.appname = big.c_str();
  int rc = 0;
  const std::string msg = build(s, &rc);
  EXPECT_EQ(rc, ZLV_ERROR_INVALID_ARGUMENT);
  // The member that did not fit: ", \"appName\": \"" (14) + 10240 + "\"" after the 61 before.
  EXPECT_EQ(msg, "Job description too long (" +
                     std::to_string(std::string("{\"capacity\": 0, \"priority\": 0, \"hostname\": "
                                                "\"h\", \"username\": \"u\", \"pid\": 42")
                                        .size() +
                                    15 + RMT_JOBDESCLEN) +
                     ")");
}

}  // namespace
}  // namespace zelvon::test
