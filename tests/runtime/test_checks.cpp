/*
 * Checks the runtime's small helpers: the validity checks of models and environments, text and
 * list functions, string hashing and table lookup, the locale switch and the sleep. The model
 * checks run on a handle put together by hand from a magic number, an environment and a data
 * block, which a case then damages in one or two places. The expected codes are 10002 for a null
 * handle, 10003 for a wrong magic number, 10009 for an environment that is not started and 10017
 * for a busy model. Environments come from maketestenv and go back through freetestenv in the same
 * test or fixture. The locale test changes a setting of the whole process and has to put it back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "testenv.h"

namespace zelvon::test {
namespace {

// A model handle on a test environment; each case adjusts what it needs.
struct modelfixture : ::testing::Test {
  ZLVenv *env = maketestenv();
  ZLVenv *master = maketestenv();
  mdldata data{};
  ZLVmodel model{};

  modelfixture() {
    // With these three fields set and all others zero, the model passes modelcheck; a test breaks
    // only what it is about.
    model.magic = MODEL_MAGIC;
    model.env = env;
    model.data = &data;
  }
  ~modelfixture() override {
    freetestenv(env);
    freetestenv(master);
  }
};

struct checkcase {
  const char *what;
  // A plain function pointer, so the lambdas of the table capture nothing and reach the objects
  // through their parameters.
  void (*setup)(ZLVmodel &model, ZLVenv &master);
  int started;
  int expect;
};

// Rows with two faults fix the order of the checks: busy is reported before a null environment,
// and an unstarted environment before its bad magic number. With started at 0 the busy and state
// checks are skipped, while a null environment is still refused.
const checkcase checkcases[] = {
    {"valid started", [](ZLVmodel &, ZLVenv &) {}, 1, 0},
    {"bad magic", [](ZLVmodel &m, ZLVenv &) { m.magic = 0; }, 1, 10003},
    {"busy started", [](ZLVmodel &m, ZLVenv &) { m.busy = 1; }, 1, 10017},
    {"busy not started", [](ZLVmodel &m, ZLVenv &) { m.busy = 1; }, 0, 0},
    {"busy inside callback",
     [](ZLVmodel &m, ZLVenv &) {
       m.busy = 1;
       // A model that is busy because it is inside its own callback may still be used there.
       m.incallback = 1;
     },
     1, 0},
    {"busy before null env",
     [](ZLVmodel &m, ZLVenv &) {
       m.busy = 1;
       m.env = nullptr;
     },
     1, 10017},
    {"null env", [](ZLVmodel &m, ZLVenv &) { m.env = nullptr; }, 1, 10002},
    {"null env not started", [](ZLVmodel &m, ZLVenv &) { m.env = nullptr; }, 0, 10002},
    {"unstarted env", [](ZLVmodel &m, ZLVenv &) { m.env->state = 1; }, 1, 10009},
    {"unstarted env not started", [](ZLVmodel &m, ZLVenv &) { m.env->state = 0; }, 0, 0},
    {"unstarted before bad env magic",
     [](ZLVmodel &m, ZLVenv &) {
       m.env->state = 1;
       m.env->magic = 0;
     },
     1, 10009},
    {"bad env magic", [](ZLVmodel &m, ZLVenv &) { m.env->magic = 0; }, 1, 10003},
    {"freed master",
     [](ZLVmodel &m, ZLVenv &master) {
       // The environment itself is intact here; the refusal comes from the master it points to.
       m.env->master = &master;
       master.magic = 0;
     },
     1, 10003},
    {"live master", [](ZLVmodel &m, ZLVenv &master) { m.env->master = &master; }, 1, 0},
};

TEST(Modelcheck, Order) {
  for (const checkcase &c : checkcases) {
    SCOPED_TRACE(c.what);
    // New environments for each case, since a setup may damage them. The local pointers are needed
    // for the release because a setup may also set model.env to null.
    ZLVenv *env = maketestenv();
    ZLVenv *master = maketestenv();
    // Keeps the warning about a freed master out of the test's output.
    env->par[P_OutputFlag].i = 0;
    mdldata data{};
    ZLVmodel model{};
    model.magic = MODEL_MAGIC;
    model.env = env;
    model.data = &data;
    c.setup(model, *master);
    EXPECT_EQ(modelcheck(&model, c.started), c.expect);
    freetestenv(env);
    freetestenv(master);
  }
  EXPECT_EQ(modelcheck(nullptr, 1), 10002);
  EXPECT_EQ(modelcheck(nullptr, 0), 10002);
}

TEST_F(modelfixture, FreedMasterWarnsOnlyWithOutput) {
  env->master = master;
  master->magic = 0;
  const std::string warning = "Warning: invalid Zelvon environment. Was it freed too early?\n";
  for (int output : {0, 1}) {
    env->par[P_OutputFlag].i = output;
    testing::internal::CaptureStdout();
    EXPECT_EQ(envcheck(env), 10003);
    EXPECT_EQ(modelcheck(&model, 0), 10003);
    std::string printed = testing::internal::GetCapturedStdout();
    // Both calls warn, hence the text twice. With output off the code is the same and nothing is
    // printed.
    EXPECT_EQ(printed, output > 0 ? warning + warning : std::string());
  }
}

TEST(Envcheck, NullAndMagic) {
  EXPECT_EQ(envcheck(nullptr), 10002);
  ZLVenv *env = maketestenv();
  EXPECT_EQ(envcheck(env), 0);
  env->magic = 0;
  EXPECT_EQ(envcheck(env), 10003);
  env->magic = ENV_MAGIC;
  freetestenv(env);
}

TEST_F(modelfixture, CheckmodelClearsErrorOnlyOnSuccess) {
  // A message left by an earlier call shows the difference: a refused check leaves it alone, a
  // passed one empties it.
  std::strcpy(env->err.msg, "old message");
  model.busy = 1;
  EXPECT_EQ(ZLVcheckmodel(&model), 10017);
  EXPECT_STREQ(env->err.msg, "old message");
  model.busy = 0;
  EXPECT_EQ(ZLVcheckmodel(&model), 0);
  EXPECT_STREQ(env->err.msg, "");
}

TEST(Envvarbool, Values) {
  const char *name = "ZLV_TEST_ENVVARBOOL";
  // Only "1" and "true" in any case count as set; the match is on the whole value, so "11" and
  // "true " with a blank do not.
  struct {
    const char *value;
    int expect;
  } cases[] = {{"1", 1},   {"true", 1}, {"TrUe", 1},  {"0", 0},
               {"yes", 0}, {"11", 0},   {"true ", 0}, {"", 0}};
  for (const auto &c : cases) {
    // The last argument lets each case overwrite the value of the one before.
    setenv(name, c.value, 1);
    EXPECT_EQ(envvarbool(name), c.expect) << "'" << c.value << "'";
  }
  unsetenv(name);
  EXPECT_EQ(envvarbool(name), 0);
}

TEST(Canonname, Cases) {
  // Letters become upper case and underscores are dropped, except for the run at the start:
  // "_a_b_" keeps its first one only, and "___" stays whole.
  struct {
    const char *name;
    const char *expect;
  } cases[] = {
      {"OutputFlag", "OUTPUTFLAG"},
      {"output_flag", "OUTPUTFLAG"},
      {"__zelv_par_x", "__ZELVPARX"},
      {"_a_b_", "_AB"},
      {"a1-b.c", "A1-B.C"},
      {"", ""},
      {"___", "___"},
  };
  // Room for the longest result, 512 characters, and its terminator.
  char out[513];
  for (const auto &c : cases) {
    int len = canonname(c.name, out);
    EXPECT_STREQ(out, c.expect) << c.name;
    EXPECT_EQ(len, static_cast<int>(std::strlen(c.expect)));
  }
  std::string longname(600, 'x');
  EXPECT_EQ(canonname(longname.c_str(), out), 512);
  EXPECT_EQ(std::string(out), std::string(512, 'X'));
  // Underscores within the first 512 characters count towards the limit although dropped.
  std::string spaced = "a_" + std::string(598, 'b');
  // The first 512 characters are "a", "_" and 510 times "b"; without the underscore 511 remain.
  EXPECT_EQ(canonname(spaced.c_str(), out), 511);
}

TEST(Issamestring, Table) {
  // At most n characters are compared, and a common end stops the comparison early, as in "ab" and
  // "AB" with 5. '[' and '{' differ by the same bit as upper and lower case letters, so the last
  // row shows that only letters are folded.
  struct {
    const char *a;
    const char *b;
    int n;
    int expect;
  } cases[] = {
      {"abc", "ABCD", 3, 1}, {"ab", "abc", 3, 0}, {"abc", "abd", 2, 1},
      {"abc", "abd", 3, 0},  {"abc", "ab", 3, 0}, {"ab", "AB", 5, 1},
      {"x", "y", 0, 1},      {"x", "y", -2, 1},   {"a[", "A{", 2, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ZLVissamestring(c.a, c.b, c.n), c.expect) << c.a << " " << c.b << " " << c.n;
  }
}

// A missing text is equal to another missing text and to nothing else; with n <= 0 nothing is
// compared at all.
TEST(Issamestring, MissingTexts) {
  struct {
    const char *a;
    const char *b;
    int n;
    int expect;
  } cases[] = {
      {nullptr, "abc", 3, 0}, {"abc", nullptr, 3, 0},    {nullptr, nullptr, 3, 1},
      {nullptr, "abc", 0, 1}, {nullptr, nullptr, -1, 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ZLVissamestring(c.a, c.b, c.n), c.expect)
        << (c.a != nullptr ? c.a : "NULL") << " " << (c.b != nullptr ? c.b : "NULL") << " " << c.n;
  }
}

TEST(Parsecsv, CountsAndSplits) {
  char text[] = ",,";
  int count = -1;
  // With no array the call only counts and leaves the text as it is, so a caller can size the
  // array first. Two commas make three pieces.
  ZLVparsecsv(text, nullptr, &count);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(text, ",,");
  char *pieces[3];
  ZLVparsecsv(text, pieces, &count);
  ASSERT_EQ(count, 3);
  for (char *p : pieces) EXPECT_STREQ(p, "");

  char list[] = "a,bc, d";
  ZLVparsecsv(list, pieces, &count);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(pieces[0], "a");
  EXPECT_STREQ(pieces[1], "bc");
  // Blanks are kept here, unlike in splitcommalist.
  EXPECT_STREQ(pieces[2], " d");

  char empty[] = "";
  // An empty text has no pieces at all, whereas splitcommalist reports one null piece for it.
  ZLVparsecsv(empty, pieces, &count);
  EXPECT_EQ(count, 0);
}

TEST(Splitcommalist, TrimsAndMarksEmptyPieces) {
  ZLVenv *env = maketestenv();
  // Both with and without an owner, the pieces and the array must be released with the same owner
  // that was passed in.
  for (ZLVenv *owner : {static_cast<ZLVenv *>(nullptr), env}) {
    int count = 0;
    char **array = nullptr;
    ASSERT_EQ(splitcommalist(owner, "  a b ,\t,x,  ", &count, &array), 0);
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(array[0], "a b");
    // A piece of blanks or tabs alone becomes null, not an empty string; blanks inside a piece
    // stay.
    EXPECT_EQ(array[1], nullptr);
    EXPECT_STREQ(array[2], "x");
    EXPECT_EQ(array[3], nullptr);
    for (int i = 0; i < count; ++i) envfree(owner, array[i]);
    envfree(owner, array);
  }
  int count = 0;
  char **array = nullptr;
  ASSERT_EQ(splitcommalist(nullptr, "", &count, &array), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(array[0], nullptr);
  std::free(array);
  freetestenv(env);
}

TEST(Strlistunpack, EmptyStringsGiveNull) {
  // Three strings one behind the other, the middle one empty; the literal adds the terminator of
  // the last.
  char buffer[] = "ab\0\0c";
  char *array[3];
  strlistunpack(3, buffer, array);
  EXPECT_STREQ(array[0], "ab");
  EXPECT_EQ(array[1], nullptr);
  EXPECT_STREQ(array[2], "c");
}

TEST(Envstrset, ReplacesAndClears) {
  ZLVenv *env = maketestenv();
  char *field = nullptr;
  ASSERT_EQ(envstrset(env, &field, "first"), 0);
  EXPECT_STREQ(field, "first");
  ASSERT_EQ(envstrset(env, &field, "second"), 0);
  EXPECT_STREQ(field, "second");
  // An empty text and null both leave the field null, so a reader needs to test only for null. The
  // field is set to "x" in between so that null, too, has something to clear.
  ASSERT_EQ(envstrset(env, &field, ""), 0);
  EXPECT_EQ(field, nullptr);
  ASSERT_EQ(envstrset(env, &field, "x"), 0);
  ASSERT_EQ(envstrset(env, &field, nullptr), 0);
  EXPECT_EQ(field, nullptr);
  freetestenv(env);
}

TEST(Strsum, SignedCharacters) {
  EXPECT_EQ(strsum("ab", 3), 3 * (97 + 98));
  EXPECT_EQ(strsum("", 5), 0);
  // The character counts as signed: 0xff is -1, times 2 gives -2.
  EXPECT_EQ(strsum("\xff", 2), -2);
}

// h = 37, then 11 h + (c + i) per character, taken mod m.
TEST(Strhash, Definition) {
  uint64_t h = 37;
  // In numbers: 11 * 37 + 97 = 504, then 11 * 504 + 99 = 5643, which is below the modulus and so
  // is the hash itself.
  h = 11 * h + ('a' + 0);
  h = 11 * h + ('b' + 1);
  EXPECT_EQ(strhash("ab", 1000003), static_cast<int>(h % 1000003));
  EXPECT_EQ(strhash("", 7), 37 % 7);
  // A negative character value wraps through uint32.
  uint64_t g = 11 * 37 + static_cast<uint64_t>(static_cast<uint32_t>(-1));
  // -1 becomes 4294967295, and adding 407 gives 4294967702, so the result is 702. A sum kept in 32
  // bits would wrap to 406 instead.
  EXPECT_EQ(strhash("\xff", 1000), static_cast<int>(g % 1000));
}

TEST(Strtablookup, BucketsAndOverflowRuns) {
  const int m = 1;  // one bucket: every name hashes to 0
  char a[] = "alpha", b[] = "beta", c[] = "gamma";
  char *names[] = {a, b, c};
  int empty[] = {-1};
  // An empty bucket answers without looking at any name.
  EXPECT_EQ(strtablookup("alpha", nullptr, empty, nullptr, m), -1);

  int single[] = {1};
  // An entry of zero or more is the index of the bucket's only name. It is still compared, since
  // another name can fall into the same bucket.
  EXPECT_EQ(strtablookup("beta", names, single, nullptr, m), 1);
  EXPECT_EQ(strtablookup("alpha", names, single, nullptr, m), -1);

  // Run at overflow[2]: length 3, then the candidates.
  int overflow[] = {0, 0, 3, 2, 0, 1};
  // The entry -2 leads to overflow[2]. The candidates 2, 0, 1 are indices into names, so the run
  // is searched in the order gamma, alpha, beta; the two leading zeros are not part of it.
  int run[] = {-2};
  EXPECT_EQ(strtablookup("alpha", names, run, overflow, m), 0);
  EXPECT_EQ(strtablookup("beta", names, run, overflow, m), 1);
  EXPECT_EQ(strtablookup("gamma", names, run, overflow, m), 2);
  EXPECT_EQ(strtablookup("delta", names, run, overflow, m), -1);
}

TEST(Clocale, PushAndPop) {
  ZLVenv *env = maketestenv();
  savedlocale saved;
  // The test program runs in the "C" locale: nothing to switch.
  ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  ASSERT_EQ(clocalepushenv(env, &saved), 0);
  EXPECT_EQ(saved.previous, nullptr);
  EXPECT_EQ(saved.created, nullptr);
  clocalepop(&saved);

  // setlocale returns null where this locale is not installed, and the switching part is then
  // skipped.
  if (std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {
    ASSERT_EQ(clocalepushenv(env, &saved), 0);
    EXPECT_NE(saved.previous, nullptr);
    EXPECT_NE(saved.created, nullptr);
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    locale_t created = saved.created;
    // uselocale with a zero argument only asks for the locale of the calling thread and changes
    // nothing.
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), created);
    clocalepop(&saved);
    EXPECT_EQ(saved.previous, nullptr);
    EXPECT_EQ(saved.created, nullptr);
    // After the pop the thread follows the global locale again instead of one of its own.
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), LC_GLOBAL_LOCALE);

    for (int which : {0, 1}) {
      // Either setting alone turns the switch off: the first round uses the parameter, the second
      // the environment's clocale flag.
      env->par[P_ZELV_PAR_KEEPLOCALE].i = which == 0;
      env->clocale = which == 1;
      ASSERT_EQ(clocalepushenv(env, &saved), 0);
      EXPECT_EQ(saved.created, nullptr);
      clocalepop(&saved);
    }
    // setlocale acts on the whole process, so tests that run later would otherwise see the changed
    // locale.
    std::setlocale(LC_ALL, "C");
  }
  freetestenv(env);
}

TEST(Sleepusec, SleepsAtLeastTheTime) {
  auto start = std::chrono::steady_clock::now();
  sleepusec(1000);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Only a lower bound is checked, because a sleep may last longer on a loaded machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1));
  sleepusec(0);
  // Zero and negative times must simply return; a negative one taken as unsigned would sleep for a
  // very long time.
  sleepusec(-5);
}

}  // namespace
}  // namespace zelvon::test
