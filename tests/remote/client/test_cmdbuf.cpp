// The deferred command buffer: queueing into the five pools, the routine list of a batch, the
// ten arguments of the batch message, and received batches handed out command by command with
// their lengths checked first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "remote/client/client.h"

namespace zelvon::test {
namespace {

// Ties each buffer to a unique_ptr, so an ASSERT that returns early from a test still releases it
// through rmtcmdbuffree.
struct bufdeleter {
  void operator()(rmtcmdbuf *b) const { rmtcmdbuffree(b); }
};
using bufptr = std::unique_ptr<rmtcmdbuf, bufdeleter>;

// The pairs 99/100 and 158/159 sit on both edges of a flagged range, and 9 and 66 directly follow
// the flagged routines 8 and 65, so a bound that is off by one changes an expected value.
TEST(CmdBuf, RoutineFlags) {
  const struct { int32_t routine, flags; } cases[] = {
      {7, 5}, {8, 9}, {16, 3}, {65, 11}, {100, 1}, {158, 1}, {159, 0}, {99, 0}, {9, 0}, {66, 0}};
  for (const auto &c : cases) EXPECT_EQ(rmtroutineflags(c.routine), c.flags) << c.routine;
}

// Only neighbouring equal routines are folded into a "count x routine" piece: five 101 in a row
// become "5x101", while 101,102,101 stays as three pieces because order matters. A batch without
// commands gives an empty string.
TEST(CmdBuf, RoutineListText) {
  const struct { std::vector<int32_t> routines; const char *text; } cases[] = {
      {{7, 101, 101, 101, 101, 101, 8}, "7,5x101,8"},
      {{16}, "16"},
      {{16, 16, 65}, "2x16,65"},
      {{101, 102, 101}, "101,102,101"},
      {{}, ""},
  };
  for (const auto &c : cases) {
    bufptr b(rmtcmdbufnew());
    for (int32_t r : c.routines) ASSERT_EQ(rmtcmdbufadd(b.get(), 0, r, nullptr), 0);
    char text[RMT_ROUTINETEXTLEN + 1];
    rmtcmdbuftext(b.get(), text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(CmdBuf, RoutineListStopsBeforeTheLimit) {
  bufptr b(rmtcmdbufnew());
  // Alternating routines: every piece is ",1xx"; the text stops at a whole piece.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(rmtcmdbufadd(b.get(), 0, 100 + (i % 2), nullptr), 0);
  char text[RMT_ROUTINETEXTLEN + 1];
  rmtcmdbuftext(b.get(), text, sizeof text);
  const size_t len = std::strlen(text);
  // The first piece takes 3 characters and each later one 4, so 300 commands would need 3 + 299 *
  // 4 = 1199. Whole pieces end at lengths 3 + 4k, of which only 507 and 511 lie within these two
  // bounds.
  EXPECT_LE(len, 511u);
  EXPECT_GT(len, 505u);
  EXPECT_EQ(text[len - 1] == '0' || text[len - 1] == '1', true);
  EXPECT_EQ(b->ncmds, 300);  // the batch keeps every command
}

// The same five arguments are queued twice, so the expected totals are double one command's share:
// 5 arguments, 3 ints, and 9 bytes for the two strings with their terminating NULs.
TEST(CmdBuf, ArgumentsGoToTheirPoolsAndReplyWantedFollowsTheFlag) {
  bufptr b(rmtcmdbufnew());
  const int32_t id = 4;
  const int32_t one = 1;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddstr(&a, "Method");
  rmtaddstr(&a, "2");
  rmtaddint(&a, &one);
  rmtaddint(&a, &one);
  ASSERT_EQ(rmtcmdbufadd(b.get(), 1, 16, &a), 0);
  EXPECT_EQ(b->replywanted, 0);  // socket mode never waits
  ASSERT_EQ(rmtcmdbufadd(b.get(), 0, 16, &a), 0);
  EXPECT_EQ(b->replywanted, 1);
  EXPECT_EQ(b->ncmds, 2);
  EXPECT_EQ(b->nargs, 10);
  EXPECT_EQ(b->intlen, 6);
  EXPECT_EQ(b->bytelen, 2 * (7 + 2));
  // The explicit length makes the comparison cover both NULs. The literal is split after the first
  // one because "\02" would be read as a single octal escape.
  EXPECT_EQ(std::string(b->bytes, 9), std::string("Method\0" "2\0", 9));

  const double d[3] = {1.5, -2, 3};
  const uint64_t sz[2] = {0, 7};
  rmtargs m{};
  rmtadd(&m, RMT_DBLARRAY, 3, d);
  rmtadd(&m, RMT_SIZEARRAY, 2, sz);
  rmtadd(&m, RMT_INTARRAY, 5, nullptr);  // a NULL array counts 0
  ASSERT_EQ(rmtcmdbufadd(b.get(), 0, 101, &m), 0);
  EXPECT_EQ(b->dbllen, 3);
  EXPECT_EQ(b->sizelen, 2);
  EXPECT_EQ(b->counts[b->nargs - 1], 0);

  // A fresh buffer is needed here: b already has replywanted set by routine 16, which would hide
  // whether routine 101 sets it.
  bufptr c(rmtcmdbufnew());
  ASSERT_EQ(rmtcmdbufadd(c.get(), 0, 101, &m), 0);
  EXPECT_EQ(c->replywanted, 0);  // model changes alone are sent without a wait
}

// A valid int precedes the refused code in each command, so intlen staying 0 shows that a refusal
// also leaves nothing behind from the arguments before it. The buffer is shared by the three
// codes, so leftovers would add up.
TEST(CmdBuf, CodesThatCannotBeQueuedLeaveNoTrace) {
  bufptr b(rmtcmdbufnew());
  const uint64_t h = 5;
  const int32_t v = 1;
  for (int32_t code : {RMT_RAW8ARRAY, RMT_HANDLE, RMT_HANDLEARRAY}) {
    rmtargs a{};
    rmtaddint(&a, &v);
    rmtadd(&a, code, 1, &h);
    EXPECT_EQ(rmtcmdbufadd(b.get(), 0, 101, &a), ZLV_ERROR_INVALID_ARGUMENT) << code;
  }
  EXPECT_EQ(b->ncmds, 0);
  EXPECT_EQ(b->nargs, 0);
  EXPECT_EQ(b->intlen, 0);
}

// A connection with only what the batch reader needs.
class CmdBufLoad : public ::testing::Test {
 protected:
  void SetUp() override { rmtreplyinit(&conn_.results); }
  void TearDown() override { rmtreplyfree(&conn_.results); }

  // Puts a batch into the result slots as a received routine-67 reply would hold it.
  void setbatch(int32_t want, std::vector<int32_t> routines, std::vector<int32_t> argcounts,
                std::vector<int32_t> types, std::vector<int64_t> counts, std::string bytes,
                std::vector<int32_t> ints, std::vector<double> dbls) {
    // put overwrites the data pointer of each slot, so whatever an earlier batch left there has to
    // be cleared first; one test calls setbatch repeatedly on the same connection.
    rmtreplyclear(&conn_.results);
    auto put = [&](int i, int32_t type, int64_t count, const void *data, size_t size) {
      rmtslot &s = conn_.results.slot[i];
      s.type = type;
      s.count = count;
      s.data = nullptr;
      if (size > 0) {
        // The slots need heap copies because the vectors passed in are gone once setbatch returns.
        // An empty array keeps a null pointer and a count of 0.
        s.data = std::malloc(size);
        std::memcpy(s.data, data, size);
      }
    };
    put(0, RMT_INT, 1, &want, 4);
    put(1, RMT_INTARRAY, routines.size(), routines.data(), 4 * routines.size());
    put(2, RMT_INTARRAY, argcounts.size(), argcounts.data(), 4 * argcounts.size());
    put(3, RMT_INTARRAY, types.size(), types.data(), 4 * types.size());
    put(4, RMT_INT64ARRAY, counts.size(), counts.data(), 8 * counts.size());
    put(5, RMT_BYTES, bytes.size(), bytes.data(), bytes.size());
    put(6, RMT_INTARRAY, ints.size(), ints.data(), 4 * ints.size());
    put(7, RMT_DBLARRAY, dbls.size(), dbls.data(), 8 * dbls.size());
    put(8, RMT_INT64ARRAY, 0, nullptr, 0);
    put(9, RMT_INT64ARRAY, 0, nullptr, 0);
    conn_.results.lastroutine = 67;
    conn_.results.count = 10;
  }

  rmtconn conn_{};
};

// The flat lists are split by the argument counts {2, 1}: 1001 takes the first two types with
// counts 3 and 1, where 3 includes the string's NUL, and 1003 takes the last type with count 2.
// Each call to rmtcmdbufnext replaces the contents of conn_.results, so a command's values are
// checked before the next call.
TEST_F(CmdBufLoad, HandsOutCommandsOneAtATime) {
  // 1001 with a string and an int, then 1003 with a double array of 2.
  setbatch(0, {1001, 1003}, {2, 1}, {RMT_STRING, RMT_INT, RMT_DBLARRAY}, {3, 1, 2},
           std::string("hi\0", 3), {42}, {0.5, 7});
  bufptr b(rmtcmdbufnew());
  ASSERT_EQ(rmtcmdbufload(&conn_, b.get()), 0);
  ASSERT_EQ(rmtcmdbufnext(b.get(), &conn_), 0);
  EXPECT_EQ(conn_.results.lastroutine, 1001);
  ASSERT_EQ(conn_.results.count, 2);
  EXPECT_STREQ(static_cast<const char *>(conn_.results.slot[0].data), "hi");
  EXPECT_EQ(*static_cast<const int32_t *>(conn_.results.slot[1].data), 42);
  ASSERT_EQ(rmtcmdbufnext(b.get(), &conn_), 0);
  EXPECT_EQ(conn_.results.lastroutine, 1003);
  ASSERT_EQ(conn_.results.count, 1);
  EXPECT_EQ(static_cast<const double *>(conn_.results.slot[0].data)[1], 7.0);
  EXPECT_FALSE(rmtcmdbufempty(b.get()) == 0);
  // Asking an exhausted batch for another command is not an error: the call returns 0 and
  // lastroutine becomes -1, which marks the end.
  ASSERT_EQ(rmtcmdbufnext(b.get(), &conn_), 0);
  EXPECT_EQ(conn_.results.lastroutine, -1);
}

// Each case breaks one rule while the rest fits. The counts {-1, 2} add up to 1, exactly the
// number of types, so comparing the sum alone would miss the negative entry; the 26 arguments have
// matching types and counts, so only the limit can refuse them.
TEST_F(CmdBufLoad, MismatchedArraysAreRefusedBeforeUse) {
  const struct {
    const char *what;
    std::vector<int32_t> routines, argcounts, types;
    std::vector<int64_t> counts;
  } cases[] = {
      {"fewer counts than routines", {1001, 1002}, {1}, {RMT_INT}, {1}},
      {"argument counts above the types", {1001}, {3}, {RMT_INT}, {1}},
      {"types without element counts", {1001}, {2}, {RMT_INT, RMT_INT}, {1}},
      {"negative argument count", {1001, 1002}, {-1, 2}, {RMT_INT}, {1}},
      {"more than 25 arguments", {1001}, {26}, std::vector<int32_t>(26, RMT_INT),
       std::vector<int64_t>(26, 0)},
      {"a handle code", {1001}, {1}, {RMT_HANDLE}, {1}},
      {"a scalar with two elements", {1001}, {1}, {RMT_INT}, {2}},
  };
  for (const auto &c : cases) {
    setbatch(0, c.routines, c.argcounts, c.types, c.counts, "", {1, 2, 3}, {});
    bufptr b(rmtcmdbufnew());
    EXPECT_EQ(rmtcmdbufload(&conn_, b.get()), ZLV_ERROR_NETWORK) << c.what;
    EXPECT_EQ(b->ncmds, 0) << c.what;
  }
}

// The lists agree with each other, so loading succeeds; the count of 5 against a pool of 2 doubles
// is noticed only when the command is taken out.
TEST_F(CmdBufLoad, PoolsShorterThanTheirCountsAreRefusedAtTheCommand) {
  setbatch(0, {1001}, {1}, {RMT_DBLARRAY}, {5}, "", {}, {1, 2});
  bufptr b(rmtcmdbufnew());
  ASSERT_EQ(rmtcmdbufload(&conn_, b.get()), 0);
  EXPECT_EQ(rmtcmdbufnext(b.get(), &conn_), ZLV_ERROR_INDEX_OUT_OF_RANGE);
}

TEST(CmdBuf, QueuedBatchReadsBackThroughTheTenArguments) {
  // What the sender builds is what the receiver takes apart: feed the ten arguments of a flush
  // into the result slots and hand the commands out again.
  bufptr b(rmtcmdbufnew());
  const int32_t id = 3, f = 0;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddstr(&a, "TimeLimit");
  rmtaddstr(&a, "5");
  rmtaddint(&a, &f);
  rmtaddint(&a, &f);
  ASSERT_EQ(rmtcmdbufadd(b.get(), 0, 16, &a), 0);
  rmtargs r{};
  rmtaddint(&r, &id);
  ASSERT_EQ(rmtcmdbufadd(b.get(), 0, 65, &r), 0);
  // The flag is passed by address and the pools belong to b, so both stay unchanged until the loop
  // below has copied the arguments.
  const int32_t want = b->replywanted;
  rmtargs batch;
  rmtcmdbufargs(b.get(), &want, &batch);
  ASSERT_EQ(batch.count, 10);
  rmtconn conn{};
  rmtreplyinit(&conn.results);
  for (int i = 0; i < 10; ++i) {
    rmtslot &s = conn.results.slot[i];
    // The receiving side expects the size pool as 64-bit integers, as setbatch also lays it out,
    // so the type is changed while the eight-byte elements are copied as they are.
    s.type = batch.arg[i].type == RMT_SIZEARRAY ? RMT_INT64ARRAY : batch.arg[i].type;
    s.count = batch.arg[i].data != nullptr ? batch.arg[i].count : 0;
    const int64_t bytes = rmtsizeof(s.type, s.count);
    s.data = bytes > 0 ? std::malloc(bytes) : nullptr;
    if (bytes > 0) std::memcpy(s.data, batch.arg[i].data, bytes);
  }
  conn.results.count = 10;
  bufptr in(rmtcmdbufnew());
  ASSERT_EQ(rmtcmdbufload(&conn, in.get()), 0);
  EXPECT_EQ(in->replywanted, 1);
  ASSERT_EQ(rmtcmdbufnext(in.get(), &conn), 0);
  EXPECT_EQ(conn.results.lastroutine, 16);
  ASSERT_EQ(conn.results.count, 5);
  EXPECT_STREQ(static_cast<const char *>(conn.results.slot[1].data), "TimeLimit");
  EXPECT_STREQ(static_cast<const char *>(conn.results.slot[2].data), "5");
  ASSERT_EQ(rmtcmdbufnext(in.get(), &conn), 0);
  EXPECT_EQ(conn.results.lastroutine, 65);
  // The int pool holds 3, 0, 0, 3; routine 16 used the first three, so this value is the fourth.
  EXPECT_EQ(*static_cast<const int32_t *>(conn.results.slot[0].data), 3);
  rmtreplyfree(&conn.results);
}

}  // namespace
}  // namespace zelvon::test
