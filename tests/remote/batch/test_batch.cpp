// Batches through the loopback cluster manager (started by each test, ended by its pid): a small
// tagged model is optimized as a batch, its status polled to completion and its JSON solution
// read back and checked against the hand-worked optimum; retry, abort and discard; the attribute
// table; malformed or failing manager answers; and the refusals that send no request.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rest/loopserver.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// One constant serves both the server's --password option and the client's ServerPassword
// parameter in connect, so the two sides cannot drift apart.
constexpr const char *PASSWORD = "batch-pw";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The tests use it to count requests in the server's log.
int countof(const std::string &text, const std::string &piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The number after "key": in text from position from on; NaN when absent.
double numberafter(const std::string &text, const std::string &key, size_t from = 0) {
  // The key is searched with its quotes and colon, so a longer key that merely ends in the same
  // letters does not match. The offset of key.size() + 3 skips exactly those three extra
  // characters, and strtod then skips blanks before the number.
  const size_t at = text.find("\"" + key + "\":", from);
  // NaN compares false with everything, so a missing key makes the caller's EXPECT_NEAR fail
  // instead of passing by chance.
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + key.size() + 3, nullptr);
}

// Each test builds its state in order: connect gives env_, makemodel fills model_ from it, submit
// returns an ID, and ZLVgetbatch turns that ID into batch_ for status and poll. The fixture owns
// all three handles and the server, so tests store what they create in these members and leave the
// freeing to reset.
class Batches : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test body early, so handles, files and the server are
  // cleaned up on failure too.
  void TearDown() override { reset(); }

  // Frees the handles and ends the server; a later connect starts afresh.
  void reset() {
    // The batch and the model go before the environment they were obtained from, and the server
    // stays up until all handles are gone. Tests that stop early, and the first pass of the loops
    // below, arrive here with null handles.
    ZLVfreebatch(batch_);
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
    // The handles were passed by value, so they must be cleared here: the looping tests call reset
    // themselves and TearDown calls it again, which would otherwise free them twice.
    batch_ = nullptr;
    model_ = nullptr;
    env_ = nullptr;
    for (const std::string &f : files_) std::remove(f.c_str());
    files_.clear();
    server_.reset();
  }

  // Starts the server (with scripted answers when given) and a batch-mode environment on it.
  void connect(const std::string &script = "", const char *appname = nullptr) {
    // The old server and env_ are replaced without freeing the handles, so a test that connects
    // more than once must call reset first, as the two looping tests do.
    server_ = std::make_unique<loopserver>();
    if (!script.empty()) server_->script(script);
    server_->start({"--password", PASSWORD});
    // ASSERT macros need a void function, which is why connect and makemodel return nothing while
    // submit, status and poll use EXPECT. A failure here leaves only this helper; the test body
    // goes on.
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "CSManager", server_->url().c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", PASSWORD), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "CSBatchMode", 1), 0);
    if (appname != nullptr) {
      ASSERT_EQ(ZLVsetstrparam(env_, "CSAppName", appname), 0);
    }
    ASSERT_EQ(ZLVstartenv(env_), 0) << ZLVgeterrormsg(env_);
  }

  // max x + 2y s.t. x + y <= 4, x + 3y <= 6, 0 <= x, y <= 10: optimum 5 at (3, 1).
  void makemodel(ZLVenv *env, bool tagged, const char *name = "small lp.v2") {
    // Both rows bind at the optimum: subtracting x + y = 4 from x + 3y = 6 gives y = 1 and x = 3,
    // so the value is 3 + 2 = 5. The other corners (4, 0) and (0, 2) reach only 4, so the optimum
    // is unique and the tests can check each column.
    double obj[2] = {1, 2};
    double lb[2] = {0, 0};
    double ub[2] = {10, 10};
    ASSERT_EQ(ZLVnewmodel(env, &model_, name, 2, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZLVsetintattr(model_, "ModelSense", -1), 0);
    int ind[2] = {0, 1};
    double row1[2] = {1, 1};
    double row2[2] = {1, 3};
    ASSERT_EQ(ZLVaddconstr(model_, 2, ind, row1, '<', 4, "c1"), 0);
    ASSERT_EQ(ZLVaddconstr(model_, 2, ind, row2, '<', 6, "c2"), 0);
    // The tags are what the solution checks use to tell the two columns apart; an untagged model
    // is used to provoke the refusal of the submission.
    if (tagged) {
      ASSERT_EQ(ZLVsetstrattrelement(model_, "VTag", 0, "tx"), 0);
      ASSERT_EQ(ZLVsetstrattrelement(model_, "VTag", 1, "ty"), 0);
    }
  }

  // The buffer has room for an ID of 512 characters and its terminator; the ID of 513 characters
  // used further down is refused by ZLVgetbatch.
  std::string submit() {
    char id[600] = "unset";
    EXPECT_EQ(ZLVoptimizebatch(model_, id), 0) << ZLVgeterrormsg(env_);
    return id;
  }

  // Reads the attribute from the handle. After an abort or a retry the tests call ZLVupdatebatch
  // before they expect the new state here.
  int status() {
    int s = -1;
    EXPECT_EQ(ZLVgetbatchintattr(batch_, "BatchStatus", &s), 0);
    return s;
  }

  // Polls until the batch leaves the submitted state (a bounded number of polls).
  int poll() {
    // The state is tested before each update, so a finished batch is not updated again. After 20
    // updates without a change the submitted state is returned, and the caller's comparison fails
    // instead of the test hanging.
    for (int i = 0; i < 20 && status() == ZLV_BATCH_SUBMITTED; ++i) {
      EXPECT_EQ(ZLVupdatebatch(batch_), 0) << ZLVgeterrormsg(env_);
    }
    return status();
  }

  // The path is registered before any file exists, so names whose writing is refused are covered
  // too; reset ignores the result of std::remove for files that were never made. The server must
  // be running, since it supplies the directory.
  std::string tmpfile(const std::string &name) {
    std::string path = server_->dir() + "/" + name;
    files_.push_back(path);
    return path;
  }

  std::unique_ptr<loopserver> server_;
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  ZLVbatch *batch_ = nullptr;
  std::vector<std::string> files_;
};

TEST_F(Batches, OptimizedPolledAndSolutionRead) {
  connect("", "my\"app");
  makemodel(env_, true);
  const std::string id = submit();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(ZLVgetbatch(env_, id.c_str(), &batch_), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(status(), ZLV_BATCH_SUBMITTED);
  ASSERT_EQ(poll(), ZLV_BATCH_COMPLETED);

  // The log is taken before the solution is fetched, so the checks below see the submission and
  // the polling only.
  const std::string log = server_->log();
  // The three files went up compressed under the cleaned model name, in order.
  const size_t mps = log.find("\"name\": \"smalllpv2.mps.gz\"");
  const size_t prm = log.find("\"name\": \"smalllpv2.prm.gz\"");
  const size_t attr = log.find("\"name\": \"smalllpv2.attr.gz\"");
  // A missing name gives npos, the largest size_t. A missing prm would fail prm < attr, but a
  // missing attr would pass it, hence the separate check on attr.
  ASSERT_NE(mps, std::string::npos) << log;
  EXPECT_LT(mps, prm);
  EXPECT_LT(prm, attr);
  EXPECT_NE(attr, std::string::npos);
  EXPECT_EQ(countof(log, "PUT /api/v1/storage/objects/"), 3);
  // The request body: a quote in the application name stays inside its string.
  EXPECT_NE(log.find("\"appName\": \"my\\\"app\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"resultFiles\": [\"solution.json.gz\"]"), std::string::npos);

  char *json = nullptr;
  ASSERT_EQ(ZLVgetbatchjsonsolution(batch_, &json), 0) << ZLVgeterrormsg(env_);
  ASSERT_NE(json, nullptr);
  const std::string text = json;
  ZLVfree(json);
  EXPECT_NEAR(numberafter(text, "ObjVal"), 5.0, 1e-9) << text;
  // Each column has its own "X", so the search for a value starts at the column's tag. This relies
  // on the tag standing before the value within an entry.
  const size_t tx = text.find("\"VTag\": [\"tx\"]");
  const size_t ty = text.find("\"VTag\": [\"ty\"]");
  ASSERT_NE(tx, std::string::npos) << text;
  ASSERT_NE(ty, std::string::npos) << text;
  EXPECT_NEAR(numberafter(text, "X", tx), 3.0, 1e-9);
  EXPECT_NEAR(numberafter(text, "X", ty), 1.0, 1e-9);

  // The same solution written still compressed.
  const std::string path = tmpfile("solution.json.gz");
  ASSERT_EQ(ZLVwritebatchjsonsolution(batch_, path.c_str()), 0) << ZLVgeterrormsg(env_);
  gzFile gz = gzopen(path.c_str(), "rb");
  ASSERT_NE(gz, nullptr);
  std::string unpacked;
  char buf[4096];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) unpacked.append(buf, static_cast<size_t>(n));
  gzclose(gz);
  // gzread ends the loop with 0 at the end or a negative value on an error; an error part-way
  // shows up here as a shorter text.
  EXPECT_EQ(unpacked, text);
  // Each name has only part of the required ending: no .gz, no .json, or another extension before
  // .gz.
  for (const char *bad : {"solution.json", "solution.gz", "solution.lp.gz"}) {
    EXPECT_EQ(ZLVwritebatchjsonsolution(batch_, tmpfile(bad).c_str()), ZLV_ERROR_INVALID_ARGUMENT)
        << bad;
    EXPECT_STREQ(ZLVgeterrormsg(env_),
                 "Can only write into a gzip-compressed JSON file, with an extension "
                 "\".json.gz\"");
  }
}

TEST_F(Batches, AbortRetryAndDiscard) {
  connect();
  makemodel(env_, true);
  const std::string id = submit();
  ASSERT_EQ(ZLVgetbatch(env_, id.c_str(), &batch_), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(status(), ZLV_BATCH_SUBMITTED);
  ASSERT_EQ(ZLVabortbatch(batch_), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVupdatebatch(batch_), 0);
  EXPECT_EQ(status(), ZLV_BATCH_ABORTED);
  char *json = nullptr;
  EXPECT_EQ(ZLVgetbatchjsonsolution(batch_, &json), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(json, nullptr);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Batch optimization results unavailable");

  // A retry puts the aborted batch back in the submitted state, from which it can be polled to
  // completion like a new one.
  ASSERT_EQ(ZLVretrybatch(batch_), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVupdatebatch(batch_), 0);
  EXPECT_EQ(status(), ZLV_BATCH_SUBMITTED);
  EXPECT_EQ(poll(), ZLV_BATCH_COMPLETED);

  // A completed but discarded batch has no results either.
  ASSERT_EQ(ZLVdiscardbatch(batch_), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(ZLVgetbatchjsonsolution(batch_, &json), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Batch optimization results unavailable");
  // The handle still reads completed after the discard, so the refusal above cannot be explained
  // by the status it shows.
  EXPECT_EQ(status(), ZLV_BATCH_COMPLETED);
  // A refused request keeps the manager's message.
  EXPECT_NE(ZLVabortbatch(batch_), 0);
  EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find("cannot be aborted"), std::string::npos)
      << ZLVgeterrormsg(env_);
}

TEST_F(Batches, AttributeTable) {
  connect();
  makemodel(env_, true);
  const std::string id = submit();
  ASSERT_EQ(ZLVgetbatch(env_, id.c_str(), &batch_), 0);
  EXPECT_EQ(ZLVgetbatchenv(batch_) != nullptr, true);
  EXPECT_NE(ZLVgetbatchenv(batch_), env_);  // the handle's own copy
  EXPECT_EQ(ZLVgetnumbatchattributes(env_), 4);
  EXPECT_EQ(ZLVgetnumbatchattributes(nullptr), -1);
  const char *expected[4] = {"BatchErrorCode", "BatchErrorMessage", "BatchID", "BatchStatus"};
  for (int i = 0; i < 4; ++i) {
    const char *name = nullptr;
    ASSERT_EQ(ZLVgetbatchattrname(env_, i, &name), 0);
    EXPECT_STREQ(name, expected[i]);
    int flags = 0;
    ASSERT_EQ(ZLVgetbatchattrflags(batch_, name, &flags), 0);
    // The low four bits hold the type, 1 for the integer attributes and 3 for the strings at
    // indexes 1 and 2, and 16 is set on all four. BatchID thus gives 3 | 16 = 19, and 19 & 15 = 3
    // is the type expected below.
    EXPECT_EQ(flags, (i == 1 || i == 2 ? 3 : 1) | 16);
    int type = 0;
    int settable = -1;
    ASSERT_EQ(ZLVgetbatchattrinfo(batch_, name, &type, &settable), 0);
    EXPECT_EQ(type, flags & 15);
    EXPECT_EQ(settable, 1);
  }
  // These are the indexes just outside the valid range 0 to 3.
  for (int bad : {4, -1}) {
    const char *name = nullptr;
    EXPECT_EQ(ZLVgetbatchattrname(env_, bad, &name), ZLV_ERROR_INVALID_ARGUMENT);
  }
  int value = -1;
  // Attribute names match regardless of case and underscores. The batch was never updated in this
  // test, so it still reads as submitted.
  EXPECT_EQ(ZLVgetbatchintattr(batch_, "batch_status", &value), 0);
  EXPECT_EQ(value, ZLV_BATCH_SUBMITTED);
  const char *text = nullptr;
  ASSERT_EQ(ZLVgetbatchstrattr(batch_, "BATCHID", &text), 0);
  EXPECT_EQ(std::string(text), id);
  // Asking with the wrong type returns the same code as an unknown name; only the message tells
  // the two apart.
  EXPECT_EQ(ZLVgetbatchintattr(batch_, "BatchID", &value), ZLV_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Requested INT attribute 'BatchID' is of type STRING");
  EXPECT_EQ(ZLVgetbatchintattr(batch_, "NoSuch", &value), ZLV_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "Unknown attribute 'NoSuch'");
  EXPECT_EQ(ZLVgetbatchintattr(batch_, nullptr, &value), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVgetbatchintattr(batch_, "BatchStatus", nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVgetbatchintattr(nullptr, "BatchStatus", &value), ZLV_ERROR_INVALID_ARGUMENT);
}

TEST_F(Batches, UnknownIdsAndRefusedArguments) {
  connect();
  // A non-null placeholder, so that the null check below proves the call cleared it. It is a local
  // because reset would try to free batch_ if the call left the placeholder in place; it must
  // never be dereferenced.
  ZLVbatch *batch = reinterpret_cast<ZLVbatch *>(&batch_);
  EXPECT_EQ(ZLVgetbatch(env_, "nosuch", &batch), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(batch, nullptr);
  EXPECT_STREQ(ZLVgeterrormsg(env_), "batchID nosuch, not found in server, status 0");
  const std::string toolong(513, 'b');
  for (const char *bad : {"", toolong.c_str()}) {
    EXPECT_EQ(ZLVgetbatch(env_, bad, &batch), ZLV_ERROR_INVALID_ARGUMENT);
  }
  EXPECT_EQ(ZLVgetbatch(env_, "x", nullptr), ZLV_ERROR_INVALID_ARGUMENT);
  // An ID that would step out of its path segment reaches the manager encoded.
  EXPECT_EQ(ZLVgetbatch(env_, "../../storage/objects/obj1", &batch), ZLV_ERROR_INVALID_ARGUMENT);
  // The dots have to be encoded along with the slashes: "../" becomes %2E%2E%2F, so the whole ID
  // stays a single path segment.
  EXPECT_NE(server_->log().find("GET /api/v1/batches/%2E%2E%2F%2E%2E%2Fstorage"), std::string::npos)
      << server_->log();
}

TEST_F(Batches, NoTaggedElementIsRefusedBeforeAnyRequest) {
  connect();
  makemodel(env_, false);
  char id[600] = "unset";
  EXPECT_EQ(ZLVoptimizebatch(model_, id), ZLV_ERROR_INVALID_ARGUMENT);
  // The buffer started as "unset", so an empty string shows that the failing call cleared it.
  EXPECT_STREQ(id, "");
  EXPECT_STREQ(ZLVgeterrormsg(env_),
               "Cannot submit a batch-job optimization without tagging at least one model "
               "element");
  EXPECT_EQ(server_->log().find("/api/v1/batches"), std::string::npos);
}

// No manager is set and connect is not used, so server_ stays null and helpers that need it, such
// as tmpfile, cannot be called here.
TEST_F(Batches, LocalEnvironmentSendsNoRequest) {
  ASSERT_EQ(ZLVemptyenv(&env_), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env_), 0);
  makemodel(env_, true);
  char id[600] = "unset";
  EXPECT_EQ(ZLVoptimizebatch(model_, id), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(id, "");
  EXPECT_EQ(ZLVgetbatch(env_, "batch1", &batch_), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(batch_, nullptr);
}

// Answers the client must not take at face value: each gives a clear error, and a submission
// that fails after its batch exists removes the batch again.
TEST_F(Batches, MalformedAndFailingAnswers) {
  struct answercase {
    const char *name;
    const char *script;
    // Zero means that any nonzero return code is accepted and the message decides.
    int code;
    const char *message;  // a piece of the message
    bool discards;        // the failed submission removes its batch
  };
  // The first two cases fail while the batch is being created, so the client has no ID to remove;
  // the others fail at a later step, when the batch already exists.
  const answercase cases[] = {
      {"create without id", "POST /api/v1/batches 201 -- {\"other\": 1}\n", ZLV_ERROR_NETWORK,
       "no id", false},
      {"create refused", "POST /api/v1/batches 403 -- {\"message\": \"quota exceeded\"}\n", 0,
       "quota exceeded", false},
      {"wrong success", "POST /api/v1/storage/objects 200 -- {\"id\": \"obj9\"}\n",
       ZLV_ERROR_NETWORK, "Unexpected HTTP status 200", true},
      {"upload refused",
       "PUT /api/v1/storage/objects/ 507 -- {\"message\": \"disk full\"}\n", 0, "disk full", true},
      {"link refused", "POST /api/v1/batches/ 500 -- {\"message\": \"broken link\"}\n", 0,
       "broken link", true},
      {"submit refused",
       "POST /api/v1/batches/batch1/processing 500 -- {\"message\": \"broken queue\"}\n", 0,
       "broken queue", true},
  };
  for (const answercase &c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    connect(c.script);
    makemodel(env_, true);
    char id[600] = "unset";
    const int rc = ZLVoptimizebatch(model_, id);
    EXPECT_NE(rc, 0);
    if (c.code != 0) {
      EXPECT_EQ(rc, c.code);
    }
    EXPECT_STREQ(id, "");
    EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find(c.message), std::string::npos)
        << ZLVgeterrormsg(env_);
    // The exact count catches a missing removal as well as a repeated one. The name batch1 holds
    // in every pass because each one starts a new server.
    EXPECT_EQ(countof(server_->log(), "DELETE /api/v1/batches/batch1/content"), c.discards ? 1 : 0)
        << server_->log();
  }
}

TEST_F(Batches, MalformedStatusAndSolution) {
  struct answercase {
    const char *name;
    const char *script;
    const char *message;
  };
  const answercase cases[] = {
      {"status not json", "GET /api/v1/batches/ 200 -- {\"status\": [\n", "JSON"},
      {"status error", "GET /api/v1/batches/ 500 -- {\"message\": \"database down\"}\n",
       "database down"},
      {"solution not gzip",
       "GET /api/v1/storage/objects/ 200 -- this is not gzip data\n", "Zlib error"},
      {"solution cut short", "GET /api/v1/storage/objects/ 200 hex=1f8b0800000000000003\n",
       "gzip stream did not properly end"},
  };
  for (const answercase &c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // The scripted answer replaces the first answer of its route: the status cases hit the
    // lookup, the solution cases the download after a completed poll.
    connect(c.script);
    makemodel(env_, true);
    const std::string id = submit();
    // The case's name selects the branch, so a new case that should fail at the lookup must have a
    // name starting with "status".
    const bool statuscase = std::strncmp(c.name, "status", 6) == 0;
    const int rc = ZLVgetbatch(env_, id.c_str(), &batch_);
    if (statuscase) {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(batch_, nullptr);
    } else {
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(poll(), ZLV_BATCH_COMPLETED);
      char *json = nullptr;
      EXPECT_NE(ZLVgetbatchjsonsolution(batch_, &json), 0);
      EXPECT_EQ(json, nullptr);
    }
    // In both branches the failing call is the last one made on the library, so the environment
    // still holds its message.
    EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find(c.message), std::string::npos)
        << ZLVgeterrormsg(env_);
  }
}

}  // namespace
}  // namespace zelvon::test
