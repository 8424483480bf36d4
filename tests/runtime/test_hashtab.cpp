/*
 * Checks a chained hash table that stores integer keys and leaves hashing and comparison to
 * callbacks. The tests keep the texts in a vector and use positions in it as keys, so a text has
 * to be in the vector before its key is inserted. Lookups pass a negative key with a probe text
 * and get back the newest matching key, or INT_MIN. Replaceable hash functions force collisions
 * and negative hashes, limited allocations check that failures leave the table usable, and a
 * random run compares it with a standard map.
 */
#include <climits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "containertest.h"
#include "runtime/hashtab.h"

namespace zelvon::test {
namespace {

// A set of strings indexed by a hashtab: keys are positions in `items`, a negative key means
// the probe text. The hash function can be replaced to force collisions.
struct stringitems {
  std::vector<std::string> items;
  int32_t (*hashfn)(const std::string &) = nullptr;
  // Counts calls of cmp, so a test can tell whether unequal hashes were skipped without comparing.
  int64_t compares = 0;

  // A probe is copied into one static string, so the returned reference is valid only until the
  // next probe. With a key of 0 or more the probe is not read and may be null.
  const std::string &text(int32_t key, const void *probe) const {
    static std::string probetext;
    if (key >= 0) return items[key];
    probetext = static_cast<const char *>(probe);
    return probetext;
  }
  static int32_t hash(void *data, int32_t key, const void *probe) {
    auto *s = static_cast<stringitems *>(data);
    return s->hashfn(s->text(key, probe));
  }
  // stored is the key of an entry in the table and therefore a position in items; key may be
  // negative and then refers to the probe. Returns 0 for equal.
  static int32_t cmp(void *data, int32_t stored, int32_t key, const void *probe) {
    auto *s = static_cast<stringitems *>(data);
    s->compares++;
    return s->items[stored] == s->text(key, probe) ? 0 : 1;
  }
};

// Works on unsigned values so that overflow wraps; the final cast can give a negative hash.
int32_t fullhash(const std::string &s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return static_cast<int32_t>(h);
}
int32_t constanthash(const std::string &) { return 42; }
// Gives -5, -6 or -7 by length modulo 3, so texts of equal length collide.
int32_t negativehash(const std::string &s) { return -5 - static_cast<int32_t>(s.size() % 3); }

class HashtabTest : public ContainerTest {
 protected:
  // The table gets the address of items as callback data, so items must stay in place while the
  // table is in use.
  hashtab *make(int32_t capacity, uint32_t nbuckets, int32_t (*fn)(const std::string &)) {
    items.hashfn = fn;
    hashtab *table = nullptr;
    EXPECT_EQ(
        hashtabcreate(env, &table, capacity, nbuckets, &items, stringitems::hash, stringitems::cmp),
        0);
    return table;
  }
  // The text is appended first because the hash callback looks it up by its key. If the insert
  // fails, the text stays in items.
  int insert(hashtab *table, const std::string &s) {
    items.items.push_back(s);
    return hashtabinsert(env, table, static_cast<int32_t>(items.items.size() - 1));
  }
  int32_t find(const hashtab *table, const std::string &s) {
    return hashtabfind(table, -1, s.c_str());
  }
  stringitems items;
};

TEST_F(HashtabTest, CapacityIsAtLeastSixteenAndDoublesWhenFull) {
  const struct { int32_t asked, slots; } cases[] = {{0, 16}, {1, 16}, {16, 16}, {100, 100}};
  for (const auto &c : cases) {
    // Restarts the keys at 0 for the new table.
    items.items.clear();
    hashtab *table = make(c.asked, 7, fullhash);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->capacity, c.slots);
    for (int32_t k = 0; k < c.slots; ++k) ASSERT_EQ(insert(table, std::to_string(k)), 0);
    EXPECT_EQ(table->capacity, c.slots);
    // The first entry beyond the slots doubles them: 16 becomes 32 at the 17th entry, and 100
    // becomes 200 at the 101st.
    ASSERT_EQ(insert(table, "one more"), 0);
    EXPECT_EQ(table->capacity, 2 * c.slots);
    EXPECT_EQ(hashtabcount(table), c.slots + 1);
    hashtabfree(env, &table);
    EXPECT_EQ(table, nullptr);
  }
}

TEST_F(HashtabTest, EmptyTableFindsNothing) {
  hashtab *table = make(0, 11, fullhash);
  // INT_MIN stands for not found, so it cannot be confused with a position in items.
  EXPECT_EQ(find(table, "x"), INT_MIN);
  EXPECT_EQ(hashtabhas(table, -1, "x"), 0);
  EXPECT_EQ(hashtabcount(table), 0);
  EXPECT_EQ(hashtabnbuckets(table), 11u);
  hashtabfree(env, &table);
  hashtabfree(env, &table);  // a cleared pointer is ignored
  hashtabfree(env, nullptr);
}

TEST_F(HashtabTest, SameKeyTwiceStoresTwoEntries) {
  hashtab *table = make(16, 13, fullhash);
  items.items.push_back("a");
  ASSERT_EQ(hashtabinsert(env, table, 0), 0);
  ASSERT_EQ(hashtabinsert(env, table, 0), 0);
  EXPECT_EQ(hashtabcount(table), 2);
  EXPECT_EQ(find(table, "a"), 0);
  // A stored key can itself be looked up, without a probe.
  EXPECT_EQ(hashtabhas(table, 0, nullptr), 1);
  hashtabfree(env, &table);
}

TEST_F(HashtabTest, EqualHashesAreSeparatedByTheCompareCallback) {
  hashtab *table = make(16, 5, constanthash);
  for (const char *s : {"alpha", "beta", "gamma"}) ASSERT_EQ(insert(table, s), 0);
  EXPECT_EQ(find(table, "alpha"), 0);
  EXPECT_EQ(find(table, "beta"), 1);
  EXPECT_EQ(find(table, "gamma"), 2);
  // The hash matches three entries here, so only the comparisons can reject the text.
  EXPECT_EQ(find(table, "delta"), INT_MIN);
  hashtabfree(env, &table);
}

TEST_F(HashtabTest, CompareRunsOnlyForEntriesWithTheSameHash) {
  // One bucket: every entry shares the chain, but the hashes differ.
  hashtab *table = make(16, 1, fullhash);
  for (int k = 0; k < 50; ++k) ASSERT_EQ(insert(table, "item" + std::to_string(k)), 0);
  // Reset after the inserts so that only the lookup is counted.
  items.compares = 0;
  EXPECT_EQ(find(table, "item17"), 17);
  EXPECT_EQ(items.compares, 1);
  items.compares = 0;
  EXPECT_EQ(find(table, "absent"), INT_MIN);
  EXPECT_EQ(items.compares, 0);
  hashtabfree(env, &table);
}

TEST_F(HashtabTest, NegativeHashIsBucketedByItsUnsignedValue) {
  const uint32_t nbuckets = 7;
  hashtab *table = make(16, nbuckets, negativehash);
  ASSERT_EQ(insert(table, "abc"), 0);  // hash -5
  // As unsigned, -5 is 4294967291, and modulo 7 that is bucket 6. A signed remainder would be -5
  // and point before the array.
  uint32_t bucket = static_cast<uint32_t>(-5) % nbuckets;
  EXPECT_EQ(table->heads[bucket], 0);
  EXPECT_EQ(table->entries[0].hash, -5);
  EXPECT_EQ(find(table, "abc"), 0);
  EXPECT_EQ(find(table, "xyz"), INT_MIN);  // same hash, different text
  hashtabfree(env, &table);
}

TEST_F(HashtabTest, NewestEqualEntryIsFoundFirstAlsoAfterRehash) {
  hashtab *table = make(16, 3, fullhash);
  for (const char *s : {"x", "y", "x", "z", "x"}) ASSERT_EQ(insert(table, s), 0);
  // "x" has keys 0, 2 and 4, and the last one inserted wins. Rebuilding the chains must keep that
  // order, or the lookup after the rehash would return an older key.
  EXPECT_EQ(find(table, "x"), 4);
  ASSERT_EQ(hashtabrehash(env, &table, 17, &items, stringitems::hash, stringitems::cmp), 0);
  EXPECT_EQ(hashtabnbuckets(table), 17u);
  EXPECT_EQ(hashtabcount(table), 5);
  EXPECT_EQ(find(table, "x"), 4);
  EXPECT_EQ(find(table, "y"), 1);
  hashtabfree(env, &table);
}

TEST_F(HashtabTest, RehashOfEmptyTableTakesTheNewBucketCount) {
  hashtab *table = make(16, 3, fullhash);
  ASSERT_EQ(hashtabrehash(env, &table, 101, &items, stringitems::hash, stringitems::cmp), 0);
  EXPECT_EQ(hashtabnbuckets(table), 101u);
  EXPECT_EQ(hashtabcount(table), 0);
  // The rebuilt table does not keep the 16 slots it was created with.
  EXPECT_EQ(table->capacity, 1024);
  hashtabfree(env, &table);
}

TEST_F(HashtabTest, FailedGrowthLeavesTheTableAsItWas) {
  hashtab *table = make(16, 5, fullhash);
  for (int k = 0; k < 16; ++k) ASSERT_EQ(insert(table, std::to_string(k)), 0);
  // Copied before the failure to show that no chain was altered by the attempted insert.
  std::vector<int32_t> heads(table->heads, table->heads + 5);
  allowallocs(0);
  EXPECT_EQ(insert(table, "16"), ZLV_ERROR_OUT_OF_MEMORY);
  unlimitedallocs();
  EXPECT_EQ(hashtabcount(table), 16);
  EXPECT_EQ(table->capacity, 16);
  EXPECT_EQ(std::vector<int32_t>(table->heads, table->heads + 5), heads);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(find(table, std::to_string(k)), k);
  // The failed insert left "16" at position 16, so its key is inserted directly; the helper would
  // append the text a second time.
  EXPECT_EQ(hashtabinsert(env, table, 16), 0);  // usable again once memory is there
  EXPECT_EQ(find(table, "16"), 16);
  hashtabfree(env, &table);
}

TEST_F(HashtabTest, FailedCreateOrRehashReleasesWhatItMade) {
  for (int64_t budget = 0; budget < 3; ++budget) {
    allowallocs(budget);
    hashtab *table = reinterpret_cast<hashtab *>(&items);  // overwritten on failure
    EXPECT_EQ(hashtabcreate(env, &table, 16, 5, &items, stringitems::hash, stringitems::cmp),
              ZLV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(table, nullptr);
  }
  unlimitedallocs();
  hashtab *table = make(16, 5, fullhash);
  // Forty entries make the rehash move real data through a table that has already grown.
  for (int k = 0; k < 40; ++k) ASSERT_EQ(insert(table, std::to_string(k)), 0);
  hashtab *before = table;
  // Allows one more allocation per pass until the rehash succeeds. After a failure the caller must
  // still hold the old table with its 5 buckets.
  for (int64_t budget = 0; budget < 8; ++budget) {
    allowallocs(budget);
    int rc = hashtabrehash(env, &table, 97, &items, stringitems::hash, stringitems::cmp);
    unlimitedallocs();
    if (rc == 0) break;
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(table, before);
    EXPECT_EQ(hashtabnbuckets(table), 5u);
  }
  // Also shows that the loop ended by success and not by running out of budgets.
  EXPECT_EQ(hashtabnbuckets(table), 97u);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(find(table, std::to_string(k)), k);
  hashtabfree(env, &table);
}

TEST_F(HashtabTest, RandomOperationsMatchAReferenceMap) {
  std::mt19937 rng(20240611);
  // Starts with a single bucket, so the entries share one chain until the first rehash.
  hashtab *table = make(0, 1, fullhash);
  std::unordered_map<std::string, int32_t> newest;
  for (int op = 0; op < 20000; ++op) {
    int kind = static_cast<int>(rng() % 100);
    // Only 3000 names for about 11000 inserts, so repeated texts are common.
    std::string s = "n" + std::to_string(rng() % 3000);
    if (kind < 55) {
      ASSERT_EQ(insert(table, s), 0);
      // Overwrites the older key, as a lookup must return the newest.
      newest[s] = static_cast<int32_t>(items.items.size() - 1);
    } else if (kind < 98) {
      auto it = newest.find(s);
      ASSERT_EQ(find(table, s), it == newest.end() ? INT_MIN : it->second) << s;
      ASSERT_EQ(hashtabhas(table, -1, s.c_str()), it == newest.end() ? 0 : 1);
    } else {
      // Adding 1 keeps the bucket count from being 0.
      uint32_t nbuckets = 1 + rng() % 5000;
      ASSERT_EQ(hashtabrehash(env, &table, nbuckets, &items, stringitems::hash, stringitems::cmp),
                0);
      ASSERT_EQ(hashtabnbuckets(table), nbuckets);
    }
    // Repeated texts count as separate entries, so the count follows items and not the number of
    // names.
    ASSERT_EQ(hashtabcount(table), static_cast<int32_t>(items.items.size()));
  }
  for (const auto &[s, key] : newest) ASSERT_EQ(find(table, s), key);
  hashtabfree(env, &table);
}

}  // namespace
}  // namespace zelvon::test
