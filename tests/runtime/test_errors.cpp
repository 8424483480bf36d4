// Error texts and the rules that decide which message stands in an environment's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "testenv.h"

namespace zelvon {
namespace {

// Pairs a test environment with a model set up by hand. Only the model's magic and env are filled
// in, which is what the error functions under test look at.
class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = test::maketestenv();
    model.magic = MODEL_MAGIC;
    model.env = env;
  }
  void TearDown() override { test::freetestenv(env); }

  std::string text() const { return env->err.msg; }

  ZLVenv *env = nullptr;
  ZLVmodel model = {};
};

using errstep = std::function<void(ZLVenv *, ZLVmodel *)>;

// One sequence of calls, run from an empty and unlocked state. Text and code are checked
// separately because they follow different rules.
struct precedencecase {
  const char *name;
  std::vector<errstep> steps;
  const char *text;
  int lastcode;
};

// A nonzero seterror records its code even when its text is refused. The text goes in if the
// buffer is empty, or if it is forced and no lock is held.
TEST_F(ErrorsTest, MessagePrecedence) {
  auto set = [](int code, int force, const char *msg) -> errstep {
    return [=](ZLVenv *e, ZLVmodel *) { seterror(e, code, force, "%s", msg); };
  };
  // Fills in the standard text for a code and leaves lastcode alone, which is why the cases using
  // only this step expect 0.
  auto dflt = [](int code) -> errstep {
    return [=](ZLVenv *e, ZLVmodel *) { errdefaulttext(e, code); };
  };
  errstep lock = [](ZLVenv *, ZLVmodel *m) { errorlock(m); };
  errstep unlock = [](ZLVenv *, ZLVmodel *m) { errorunlock(m); };
  errstep clear = [](ZLVenv *e, ZLVmodel *) { errorclear(e); };

  // In the lock case, 10003 writes "cause", then the forced 10006 finds the lock: the text stays
  // "cause" but the last code becomes 10006. Out of memory is the exception that replaces standing
  // text under a lock, and there the code stays 10003.
  const std::vector<precedencecase> cases = {
      {"unforced into empty", {set(10003, 0, "first")}, "first", 10003},
      {"first unforced wins", {set(10003, 0, "first"), set(10006, 0, "second")}, "first", 10006},
      {"forced replaces", {set(10003, 0, "first"), set(10006, 1, "second")}, "second", 10006},
      {"lock keeps standing text",
       {set(10003, 0, "cause"), lock, set(10006, 1, "cleanup")},
       "cause",
       10006},
      {"lock still fills empty", {lock, set(10006, 1, "forced")}, "forced", 10006},
      {"unlock lets force win again",
       {set(10003, 0, "cause"), lock, unlock, set(10006, 1, "later")},
       "later",
       10006},
      {"out of memory replaces under lock",
       {set(10003, 0, "cause"), lock, dflt(10001)},
       "Out of memory",
       10003},
      {"code 0 changes nothing", {set(10003, 0, "kept"), set(0, 1, "ignored")}, "kept", 10003},
      {"default text only fills empty",
       {set(10005, 0, "specific"), dflt(10005)},
       "specific",
       10005},
      {"default 0 empties text, keeps code", {set(10005, 0, "x"), dflt(0)}, "", 10005},
      {"clear resets code and text", {set(10005, 0, "x"), clear}, "", 0},
      {"clear does nothing under lock", {set(10005, 0, "x"), lock, clear}, "x", 10005},
      {"default text leaves code",
       {dflt(10017)},
       "Attempted to access a model while optimization is in progress",
       0},
      {"code without row", {dflt(12345)}, "Error number 12345", 0},
      {"10009 has no row", {dflt(10009)}, "Error number 10009", 0},
      {"last table row", {dflt(10031)}, "Unable to tune models of different type", 0},
      {"unsupported", {dflt(10024)}, "Unsupported operation", 0},
  };
  for (const precedencecase &c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before errorclear, which does nothing under a lock; a case that ends locked would
    // otherwise pass its text and code on to the next.
    errorunlock(&model);
    errorclear(env);
    for (const errstep &step : c.steps) step(env, &model);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(env->err.lastcode, c.lastcode);
  }
}

TEST_F(ErrorsTest, LongMessageCutTo511Characters) {
  const std::string longtext(600, 'x');
  for (int force : {0, 1}) {
    // Without this the second pass could succeed on the text left by the first.
    errorclear(env);
    seterror(env, 10003, force, "%s", longtext.c_str());
    EXPECT_EQ(std::strlen(env->err.msg), 511u);
    EXPECT_EQ(text(), longtext.substr(0, 511));
  }
}

TEST_F(ErrorsTest, ModelSettersAndBadHandles) {
  setmodelerror(&model, 10006, 0, "Index %d out of range", 7);
  EXPECT_STREQ(ZLVgetmerrormsg(&model), "Index 7 out of range");
  EXPECT_EQ(ZLVgetmerrormsg(&model), ZLVgeterrormsg(env));  // the environment's own buffer

  // Nothing happens for a model without environment, and a bad handle reports its code.
  ZLVmodel orphan = {};
  // A valid magic with a null env gets past the handle check, so the null argument code below
  // comes from the absent environment.
  orphan.magic = MODEL_MAGIC;
  setmodelerror(&orphan, 10003, 1, "lost");
  setmodelerror(nullptr, 10003, 1, "lost");
  EXPECT_EQ(modelerrdefault(&orphan, 10005), ZLV_ERROR_NULL_ARGUMENT);
  // Shares env with the good model, so a lock taken through it would show in env->err.lock.
  ZLVmodel bad = model;
  bad.magic = 0;
  EXPECT_EQ(modelerrdefault(&bad, 10005), ZLV_ERROR_INVALID_ARGUMENT);
  errorlock(&bad);
  EXPECT_EQ(env->err.lock, 0);
  EXPECT_STREQ(ZLVgeterrormsg(env), "Index 7 out of range");

  // Code 0 means success: it is returned as it is and the standing text is emptied.
  EXPECT_EQ(modelerrdefault(&model, 0), 0);
  EXPECT_STREQ(ZLVgeterrormsg(env), "");
}

TEST_F(ErrorsTest, ReadersGiveEmptyTextForInvalidHandles) {
  seterror(env, 10003, 0, "standing");
  ASSERT_NE(ZLVgetmerrormsg(nullptr), nullptr);
  EXPECT_STREQ(ZLVgetmerrormsg(nullptr), "");
  EXPECT_STREQ(ZLVgeterrormsg(nullptr), "");
  ZLVmodel bad = model;
  bad.magic = 0;
  EXPECT_STREQ(ZLVgetmerrormsg(&bad), "");
  // The model's own magic is still valid, so reading through it must check the environment too.
  env->magic = 0;
  testing::internal::CaptureStdout();  // the handle check warns about a freed environment
  EXPECT_STREQ(ZLVgeterrormsg(env), "");
  EXPECT_STREQ(ZLVgetmerrormsg(&model), "");
  testing::internal::GetCapturedStdout();
  // Restored so that the text can be read again, showing it was hidden and not erased, and so that
  // TearDown gets a valid environment.
  env->magic = ENV_MAGIC;
  EXPECT_STREQ(ZLVgeterrormsg(env), "standing");
}

// A copy shares its master's text but keeps its own last code and lock.
TEST_F(ErrorsTest, CopySharesTextNotCodeOrLock) {
  ZLVenv *copy = test::maketestenv();
  // The copy's own buffer is released before the pointer to it is overwritten.
  std::free(copy->err.msg);
  copy->err.msg = env->err.msg;
  copy->master = env;
  seterror(copy, 10005, 0, "from the copy");
  EXPECT_STREQ(ZLVgeterrormsg(env), "from the copy");
  EXPECT_EQ(copy->err.lastcode, 10005);
  EXPECT_EQ(env->err.lastcode, 0);
  // Locks the copy only, so a forced error on the master still replaces the shared text.
  copy->err.lock = 1;
  seterror(env, 10006, 1, "from the master");
  EXPECT_STREQ(ZLVgeterrormsg(copy), "from the master");
  // Detaches the shared buffer, which env still owns, before the copy is freed.
  copy->err.msg = nullptr;
  test::freetestenv(copy);
}

}  // namespace
}  // namespace zelvon
