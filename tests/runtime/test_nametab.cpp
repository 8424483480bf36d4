/*
 * Checks the name table by driving it through creation, adds, lookups and freeing, and comparing
 * each result with literal values or with a standard map. The fixture supplies the environment and
 * a way to cap allocations, which two tests use to force out-of-memory paths. A test creates its
 * own table and frees it, so tables share nothing but the environment. Some checks also read the
 * table's count, capacity and bucket fields directly, so they depend on its layout as well as its
 * functions.
 */
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "containertest.h"
#include "runtime/hashtab.h"
#include "runtime/nametab.h"
#include "runtime/numeric.h"

namespace zelvon::test {
namespace {

class NametabTest : public ContainerTest {
 protected:
  // A failed create is recorded with EXPECT because ASSERT needs a void function; the caller then
  // receives a null table.
  nametab *make(int32_t nbuckets, int32_t rebuild, int32_t dupcheck) {
    nametab *table = nullptr;
    EXPECT_EQ(nametabcreate(env, nbuckets, rebuild, dupcheck, &table), 0);
    return table;
  }
};

TEST_F(NametabTest, FindsAddedNamesIncludingTheEmptyOne) {
  nametab *table = make(101, 0, 0);
  EXPECT_EQ(nametabfind(table, "x"), -1);
  ASSERT_EQ(nametabadd(env, table, "x", 7), 0);
  ASSERT_EQ(nametabadd(env, table, "", 3), 0);
  EXPECT_EQ(nametabfind(table, "x"), 7);
  EXPECT_EQ(nametabfind(table, ""), 3);
  EXPECT_EQ(nametabfind(table, "y"), -1);
  EXPECT_EQ(nametabfind(table, "X"), -1);
  nametabfree(env, &table);
  EXPECT_EQ(table, nullptr);
  // The second free sees a table pointer that is already null, and the next one a null address;
  // both have to be harmless.
  nametabfree(env, &table);
  nametabfree(env, nullptr);
}

TEST_F(NametabTest, NamesAreCopied) {
  nametab *table = make(11, 0, 0);
  char buffer[] = "column1";
  ASSERT_EQ(nametabadd(env, table, buffer, 1), 0);
  buffer[0] = 'C';
  EXPECT_EQ(nametabfind(table, "column1"), 1);
  EXPECT_EQ(nametabfind(table, buffer), -1);
  nametabfree(env, &table);
}

TEST_F(NametabTest, DuplicateCheckKeepsTheFirstOtherwiseTheLatestWins) {
  // With the check on, adding "name" with 10 and then 20 still returns 0 but stores one entry, and
  // lookup gives 10. With it off, both entries are counted and lookup gives 20.
  const struct {
    int32_t dupcheck;
    int64_t count;
    int32_t found, dupseen;
  } cases[] = {{1, 1, 10, 1}, {0, 2, 20, 0}};
  for (const auto &c : cases) {
    nametab *table = make(101, 0, c.dupcheck);
    EXPECT_EQ(nametabadd(env, table, "name", 10), 0);
    EXPECT_EQ(nametabdupseen(table), 0);
    EXPECT_EQ(nametabadd(env, table, "name", 20), 0);
    EXPECT_EQ(table->count, c.count);
    EXPECT_EQ(nametabfind(table, "name"), c.found);
    EXPECT_EQ(nametabdupseen(table), c.dupseen);
    EXPECT_EQ(nametabadd(env, table, "other", 30), 0);
    EXPECT_EQ(nametabdupseen(table), c.dupseen);  // never cleared by the table
    nametabfree(env, &table);
  }
}

TEST_F(NametabTest, RebuildGrowsBucketsWhenNamesPassAThird) {
  nametab *table = make(101, 1, 0);
  for (int k = 0; k < 33; ++k)
    ASSERT_EQ(nametabadd(env, table, ("n" + std::to_string(k)).c_str(), k), 0);
  // 33 names stay within a third of 101 (3 * 33 = 99); the 34th passes it (102) and triggers the
  // rebuild.
  EXPECT_EQ(table->nbuckets, 101);
  ASSERT_EQ(nametabadd(env, table, "n33", 33), 0);
  // 1.5 * 101 is 151.5, cut to 151. The expectation goes through nextprime because that function
  // can skip a prime argument.
  EXPECT_EQ(table->nbuckets, nextprime(151));
  EXPECT_EQ(hashtabnbuckets(table->hash), static_cast<uint32_t>(nextprime(151)));
  for (int k = 0; k < 34; ++k) EXPECT_EQ(nametabfind(table, ("n" + std::to_string(k)).c_str()), k);
  nametabfree(env, &table);
}

TEST_F(NametabTest, WithoutRebuildTheBucketCountStays) {
  nametab *table = make(7, 0, 0);
  // 3000 names over 7 buckets put at least 429 in one of them, so lookups must tell apart many
  // names sharing a bucket.
  for (int k = 0; k < 3000; ++k) ASSERT_EQ(nametabadd(env, table, std::to_string(k).c_str(), k), 0);
  EXPECT_EQ(table->nbuckets, 7);
  EXPECT_EQ(table->capacity, 4096);  // 1024 doubled twice
  for (int k = 0; k < 3000; ++k) EXPECT_EQ(nametabfind(table, std::to_string(k).c_str()), k);
  nametabfree(env, &table);
}

TEST_F(NametabTest, RehashStopsWhenTheBucketCountCannotGrow) {
  nametab *table = make(1, 1, 0);  // 1.5 rounds down to 1: no rebuild possible
  for (int k = 0; k < 10; ++k) ASSERT_EQ(nametabadd(env, table, std::to_string(k).c_str(), k), 0);
  EXPECT_EQ(table->nbuckets, 1);
  EXPECT_EQ(nametabfind(table, "9"), 9);
  nametabfree(env, &table);
}

TEST_F(NametabTest, CreateRejectsAnEmptyBucketCountAndReleasesOnFailure) {
  nametab *table = nullptr;
  EXPECT_EQ(nametabcreate(env, 0, 0, 0, &table), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(table, nullptr);
  // Each budget makes creation fail at a later allocation. The table pointer is null again at the
  // start of every round, since a successful round frees it.
  for (int64_t budget = 0; budget < 6; ++budget) {
    allowallocs(budget);
    int rc = nametabcreate(env, 101, 0, 0, &table);
    unlimitedallocs();
    if (rc == 0) {
      nametabfree(env, &table);
      continue;
    }
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(table, nullptr);
  }
}

TEST_F(NametabTest, FailedAddsReturnOutOfMemoryAndKeepEarlierNames) {
  nametab *table = make(101, 1, 1);
  // 1024 names fill the initial capacity exactly.
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(nametabadd(env, table, std::to_string(k).c_str(), k), 0);
  // The next name needs a larger name array (and a rebuild of the hash); fail each step in turn.
  int failures = 0;
  for (int64_t budget = 0; budget < 20; ++budget) {
    allowallocs(budget);
    int rc = nametabadd(env, table, "extra", -5);
    unlimitedallocs();
    if (rc == 0) break;
    ++failures;
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY);
  }
  EXPECT_GT(failures, 0);
  for (int k = 0; k < 1024; ++k) ASSERT_EQ(nametabfind(table, std::to_string(k).c_str()), k);
  // Holds only if some budget below 20 was enough for the add to succeed. The value -5 also shows
  // that negative values other than the "not found" -1 can be stored.
  EXPECT_EQ(nametabfind(table, "extra"), -5);
  nametabfree(env, &table);
}

TEST_F(NametabTest, RandomAdditionsMatchAReferenceMap) {
  const struct {
    int32_t nbuckets, rebuild, dupcheck;
  } cases[] = {{1, 0, 0}, {3, 1, 1}, {101, 1, 0}, {1009, 0, 1}};
  for (const auto &c : cases) {
    // The seed depends only on the case, so a failure repeats: {3, 1, 1} gives 93 + 7 + 1 = 101.
    std::mt19937 rng(c.nbuckets * 31 + c.rebuild * 7 + c.dupcheck);
    nametab *table = make(c.nbuckets, c.rebuild, c.dupcheck);
    std::unordered_map<std::string, int32_t> reference;
    int64_t stored = 0;
    bool dupseen = false;
    for (int op = 0; op < 8000; ++op) {
      std::string name;
      // Lengths 0 to 5 over four letters allow 1365 names, so 8000 operations repeat names often
      // and include the empty one.
      for (uint32_t len = rng() % 6; len > 0; --len) name += static_cast<char>('a' + rng() % 4);
      if (rng() % 3 != 0) {
        auto value = static_cast<int32_t>(rng() % 100000);
        ASSERT_EQ(nametabadd(env, table, name.c_str(), value), 0);
        bool present = reference.count(name) != 0;
        if (c.dupcheck && present) {
          dupseen = true;
        } else {
          reference[name] = value;
          // Counts stored entries, not distinct names: without the duplicate check a repeated name
          // overwrites the map value but still adds a table entry.
          ++stored;
        }
      } else {
        auto it = reference.find(name);
        ASSERT_EQ(nametabfind(table, name.c_str()), it == reference.end() ? -1 : it->second);
      }
      ASSERT_EQ(table->count, stored);
      ASSERT_EQ(nametabdupseen(table), dupseen ? 1 : 0);
    }
    for (const auto &[name, value] : reference) ASSERT_EQ(nametabfind(table, name.c_str()), value);
    nametabfree(env, &table);
  }
}

}  // namespace
}  // namespace zelvon::test
