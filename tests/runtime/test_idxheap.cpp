// The indexed heap in both key flavours against a map of present items, with the heap order and
// the position array checked after every operation.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "runtime/idxheap.h"
#include "runtime/memory.h"
#include "testenv.h"

namespace zelvon {
namespace {

// The int and double operations behind one interface, so that every test runs on both.
struct intflavour {
  using key = int32_t;
  // Reported as the key of an item that is not in the heap. check() compares against it exactly,
  // which works because randomkey() stays within -20..19 and the fixed tests push small keys.
  static constexpr key absent = -2000000000;
  static int create(ZLVenv *e, int32_t c, idxheap **h) { return iheapcreate(e, c, h); }
  static void free(ZLVenv *e, idxheap **h) { iheapfree(e, h); }
  static int32_t size(const idxheap *h) { return iheapsize(h); }
  static void push(idxheap *h, int32_t i, key k) { iheappush(h, i, k); }
  static int32_t top(const idxheap *h) { return iheaptop(h); }
  static int32_t pop(idxheap *h, key *k) { return iheappop(h, k); }
  static void remove(idxheap *h, int32_t i) { iheapremove(h, i); }
  static key keyof(const idxheap *h, int32_t i) { return iheapkey(h, i); }
  static void update(idxheap *h, int32_t i, key k) { iheapupdate(h, i, k); }
  static int has(const idxheap *h, int32_t i) { return iheaphas(h, i); }
  static void clear(idxheap *h) { iheapclear(h); }
  static const key *keys(const idxheap *h) { return h->ikeys; }
  // Forty possible values (-20..19) spread over up to 64 items make equal keys frequent, so ties
  // are exercised along with ordinary comparisons. The cast comes before the subtraction because
  // the generator's result is unsigned.
  static key randomkey(std::mt19937 &rng) { return static_cast<key>(rng() % 40) - 20; }
};

struct dblflavour {
  using key = double;
  // This marker is larger than the real keys used here, so an absent item's key may only be tested
  // for equality and never ranked against others.
  static constexpr key absent = 1e101;
  static int create(ZLVenv *e, int32_t c, idxheap **h) { return dheapcreate(e, c, h); }
  static void free(ZLVenv *e, idxheap **h) { dheapfree(e, h); }
  static int32_t size(const idxheap *h) { return dheapsize(h); }
  static void push(idxheap *h, int32_t i, key k) { dheappush(h, i, k); }
  static int32_t top(const idxheap *h) { return dheaptop(h); }
  static int32_t pop(idxheap *h, key *k) { return dheappop(h, k); }
  static void remove(idxheap *h, int32_t i) { dheapremove(h, i); }
  static key keyof(const idxheap *h, int32_t i) { return dheapkey(h, i); }
  static void update(idxheap *h, int32_t i, key k) { dheapupdate(h, i, k); }
  static int has(const idxheap *h, int32_t i) { return dheaphas(h, i); }
  static void clear(idxheap *h) { dheapclear(h); }
  static const key *keys(const idxheap *h) { return h->dkeys; }
  // Gives multiples of 0.25 from -5 to 4.75. These are exact in binary, so check() can compare
  // keys with == semantics and needs no tolerance.
  static key randomkey(std::mt19937 &rng) { return static_cast<double>(rng() % 40) * 0.25 - 5; }
};

template <class F>
class IdxHeap : public ::testing::Test {
 protected:
  void SetUp() override { env_ = test::maketestenv(); }
  // The heap is released before the environment because its free call still takes env_.
  void TearDown() override {
    F::free(env_, &heap_);
    test::freetestenv(env_);
  }
  // A failed ASSERT returns from this helper only; the calling test carries on with its next
  // statement.
  void make(int32_t capacity) { ASSERT_EQ(F::create(env_, capacity, &heap_), 0); }

  // Heap order, positions and membership agree with the reference map.
  void check(const std::map<int32_t, typename F::key> &ref) {
    // The size is compared first because the loops below use heap_->size as their bound on the
    // arrays.
    ASSERT_EQ(F::size(heap_), static_cast<int32_t>(ref.size()));
    const typename F::key *k = F::keys(heap_);
    // The heap is a max-heap with the parent of slot s at (s - 1) / 2: slots 5 and 6 both have
    // parent 2. The test is >= and not >, since equal keys may sit above one another.
    for (int32_t s = 1; s < heap_->size; ++s) ASSERT_GE(k[(s - 1) / 2], k[s]) << s;
    // positions must be the inverse of items. A swap that moved an item without updating its
    // position would pass the order check above and be caught here.
    for (int32_t s = 0; s < heap_->size; ++s) ASSERT_EQ(heap_->positions[heap_->items[s]], s);
    // Runs over the whole capacity and not just the stored slots, so that a stale position left
    // behind by an item already removed shows up as false membership.
    for (int32_t item = 0; item < heap_->capacity; ++item) {
      auto it = ref.find(item);
      ASSERT_EQ(F::has(heap_, item), it != ref.end() ? 1 : 0);
      ASSERT_EQ(F::keyof(heap_, item), it != ref.end() ? it->second : F::absent);
    }
    if (!ref.empty()) {
      typename F::key best = ref.begin()->second;
      for (const auto &e : ref) best = std::max(best, e.second);
      // Compares the key of the top item and not the item itself, because with tied maxima the map
      // cannot tell which of them the heap keeps on top.
      ASSERT_EQ(ref.at(F::top(heap_)), best);
    }
  }

  ZLVenv *env_ = nullptr;
  idxheap *heap_ = nullptr;
};

using flavours = ::testing::Types<intflavour, dblflavour>;
TYPED_TEST_SUITE(IdxHeap, flavours);

TYPED_TEST(IdxHeap, EmptyHeapAnswers) {
  using F = TypeParam;
  this->make(4);
  // A recognisable value, so that the check after the pop can show that popping an empty heap
  // leaves the output key untouched.
  typename F::key k = 7;
  EXPECT_EQ(F::top(this->heap_), -1);
  EXPECT_EQ(F::pop(this->heap_, &k), -1);
  EXPECT_EQ(k, 7);
  EXPECT_EQ(F::keyof(this->heap_, 2), F::absent);
  EXPECT_EQ(F::has(this->heap_, 2), 0);
  // Removing an item that was never pushed has to be a no-op; the size would otherwise drop below
  // zero.
  F::remove(this->heap_, 2);
  EXPECT_EQ(F::size(this->heap_), 0);
}

TYPED_TEST(IdxHeap, EqualKeysKeepFirstOnTopAndPopInHeapOrder) {
  using F = TypeParam;
  this->make(3);
  for (int32_t item : {0, 1, 2}) F::push(this->heap_, item, 5);
  EXPECT_EQ(F::top(this->heap_), 0);
  std::vector<int32_t> popped;
  for (int t = 0; t < 3; ++t) popped.push_back(F::pop(this->heap_, nullptr));
  // With equal keys the slots hold 0, 1, 2. Popping 0 moves the last item, 2, to the root, and it
  // stays there because item 1 is not strictly larger. The next pops therefore give 2 and then 1,
  // which is not insertion order.
  EXPECT_EQ(popped, (std::vector<int32_t>{0, 2, 1}));
}

TYPED_TEST(IdxHeap, UpdatesMoveItemsBothWays) {
  using F = TypeParam;
  this->make(8);
  // Keys fall from 10 to 4 as the item number grows, so no push has to rise and item i ends in
  // slot i.
  for (int32_t item = 0; item < 7; ++item) F::push(this->heap_, item, 10 - item);
  std::vector<int32_t> before(this->heap_->items, this->heap_->items + 7);
  F::update(this->heap_, 3, 7);  // same key: nothing moves
  EXPECT_EQ(std::vector<int32_t>(this->heap_->items, this->heap_->items + 7), before);
  // Item 0 drops from 10 to -5. Item 1 (key 9) takes the root and item 3 (key 7) beats item 4 (key
  // 6) for slot 1, which leaves item 0 in slot 3. With seven items the leaves are slots 3 to 6,
  // hence the bound of 3 below.
  F::update(this->heap_, 0, -5);  // the top goes down to a leaf
  EXPECT_EQ(F::top(this->heap_), 1);
  EXPECT_GE(this->heap_->positions[0], 3);
  // Item 6 has key 4 in slot 6; with 20 it passes slot 2 and then the root.
  F::update(this->heap_, 6, 20);  // a leaf rises to the top
  EXPECT_EQ(F::top(this->heap_), 6);
  EXPECT_EQ(F::keyof(this->heap_, 6), 20);
}

TYPED_TEST(IdxHeap, RemovalOfLastSlotOnlyShrinks) {
  using F = TypeParam;
  this->make(4);
  for (int32_t item : {0, 1, 2}) F::push(this->heap_, item, 9 - item);
  // Keys 9, 8 and 7 leave the items in push order, so this is item 2. Removing from the last slot
  // leaves no gap to fill, and the other two items must keep their slots.
  int32_t last = this->heap_->items[2];
  F::remove(this->heap_, last);
  EXPECT_EQ(F::size(this->heap_), 2);
  EXPECT_EQ(this->heap_->items[0], 0);
  EXPECT_EQ(this->heap_->items[1], 1);
  F::remove(this->heap_, 3);  // absent
  EXPECT_EQ(F::size(this->heap_), 2);
}

TYPED_TEST(IdxHeap, ClearMakesEveryItemAbsentAndReusable) {
  using F = TypeParam;
  this->make(5);
  for (int32_t item = 0; item < 5; ++item) F::push(this->heap_, item, item);
  F::clear(this->heap_);
  for (int32_t item = 0; item < 5; ++item) EXPECT_EQ(F::has(this->heap_, item), 0);
  EXPECT_EQ(F::top(this->heap_), -1);
  // Pushing after the clear shows that the old positions and keys no longer count: item 2 with key
  // 3 must beat item 4 with key 1, although item 4 held the largest key before.
  F::push(this->heap_, 4, 1);
  F::push(this->heap_, 2, 3);
  EXPECT_EQ(F::top(this->heap_), 2);
  EXPECT_EQ(F::size(this->heap_), 2);
}

TYPED_TEST(IdxHeap, ZeroCapacityHasNoArrays) {
  // Creation still succeeds and yields a heap struct, which TearDown then frees with its array
  // pointers null.
  this->make(0);
  EXPECT_EQ(this->heap_->items, nullptr);
  EXPECT_EQ(this->heap_->positions, nullptr);
  EXPECT_EQ(this->heap_->ikeys, nullptr);
  EXPECT_EQ(this->heap_->dkeys, nullptr);
}

TYPED_TEST(IdxHeap, RandomOperationsMatchReference) {
  using F = TypeParam;
  constexpr int32_t kItems = 64;
  this->make(kItems);
  std::map<int32_t, typename F::key> ref;
  // The fixed seed makes the sequence of operations repeatable, so a failure can be reproduced.
  std::mt19937 rng(12345);
  for (int op = 0; op < 20000; ++op) {
    auto item = static_cast<int32_t>(rng() % kItems);
    typename F::key k = F::randomkey(rng);
    // Out of seven draws, two try a push, one an update, one a pop and two a removal. The last one
    // clears the heap only once in 50, about 57 times in 20000 operations, so the heap has time to
    // fill between clears.
    switch (rng() % 7) {
      case 0:
      case 1:
        // Push is called only for absent items and update only for present ones, so neither call
        // is tested here outside that condition.
        if (!F::has(this->heap_, item)) {
          F::push(this->heap_, item, k);
          ref[item] = k;
        }
        break;
      case 2:
        if (F::has(this->heap_, item)) {
          F::update(this->heap_, item, k);
          ref[item] = k;
        }
        break;
      case 3: {
        typename F::key got = 0;
        // The map cannot predict which of several tied items comes out, so the expected item is
        // read from the heap just before the pop. On an empty heap both calls give -1 and the map
        // is left alone.
        int32_t top = F::top(this->heap_);
        int32_t popped = F::pop(this->heap_, &got);
        ASSERT_EQ(popped, top);
        if (popped >= 0) {
          ASSERT_EQ(got, ref.at(popped));
          ref.erase(popped);
        }
        break;
      }
      case 4:
      case 5:
        // Called without a membership test on purpose of coverage: about as often as not the item
        // is absent, and both the heap and the map must then ignore the call.
        F::remove(this->heap_, item);
        ref.erase(item);
        break;
      default:
        if (rng() % 50 == 0) {
          F::clear(this->heap_);
          ref.clear();
        }
    }
    this->check(ref);
    // A fatal failure inside check() returns only from check(), so without this test the loop
    // would go on and repeat the failure.
    if (this->HasFatalFailure()) return;
  }
}

TEST(IdxHeapDouble, PopsKeysInDescendingOrder) {
  idxheap *heap = nullptr;
  // These calls pass a null environment, which the double heap has to accept for creating and
  // freeing.
  ASSERT_EQ(dheapcreate(nullptr, 3, &heap), 0);
  dheappush(heap, 0, 1.0);
  dheappush(heap, 1, 3.0);
  dheappush(heap, 2, 2.0);
  std::vector<double> keys;
  std::vector<int32_t> items;
  double k = 0;
  while (dheapsize(heap) > 0) {
    items.push_back(dheappop(heap, &k));
    keys.push_back(k);
  }
  EXPECT_EQ(keys, (std::vector<double>{3.0, 2.0, 1.0}));
  EXPECT_EQ(items, (std::vector<int32_t>{1, 2, 0}));
  dheapfree(nullptr, &heap);
  EXPECT_EQ(heap, nullptr);
  // The first free set the pointer to null, so a second one has nothing to release; a null pointer
  // to the pointer must be accepted as well.
  dheapfree(nullptr, &heap);
  dheapfree(nullptr, nullptr);
}

// Allocation callbacks that fail the n-th request and count live blocks.
struct failingalloc {
  // Zero-based number of the request to refuse. The default -1 never matches, since calls counts
  // up from 0.
  int failat = -1;
  int calls = 0;
  int live = 0;
};

void *failmalloc(size_t size, void *data) {
  auto *f = static_cast<failingalloc *>(data);
  // The refused request is counted too, so exactly one request fails and later ones succeed again.
  if (f->calls++ == f->failat) return nullptr;
  ++f->live;
  return std::malloc(size);
}
void *failcalloc(size_t count, size_t size, void *data) {
  auto *f = static_cast<failingalloc *>(data);
  if (f->calls++ == f->failat) return nullptr;
  ++f->live;
  return std::calloc(count, size);
}
void failfree(void *ptr, void *data) {
  // Lowers the count on every call, even for a null pointer, so live returns to 0 only if frees
  // and successful allocations match one to one.
  --static_cast<failingalloc *>(data)->live;
  std::free(ptr);
}

TEST(IdxHeapCreate, OutOfMemoryReleasesEverything) {
  ZLVenv *env = test::maketestenv();
  failingalloc f;
  env->memcb.malloccb = failmalloc;
  env->memcb.calloccb = failcalloc;
  env->memcb.freecb = failfree;
  env->memcb.userdata = &f;
  for (int dbl = 0; dbl < 2; ++dbl) {
    // Creation makes four allocations, as the live count of 4 after a success shows, so failing
    // requests 0 to 3 covers each step of it.
    for (int failat = 0; failat < 4; ++failat) {
      f = failingalloc{failat, 0, 0};
      // Starts as a non-null pointer that is not a heap, so the null check below proves that a
      // failed creation overwrites the output.
      idxheap *heap = reinterpret_cast<idxheap *>(&f);
      EXPECT_EQ(heapcreatecore(env, dbl, 10, &heap), ZLV_ERROR_OUT_OF_MEMORY) << failat;
      EXPECT_EQ(heap, nullptr);
      EXPECT_EQ(f.live, 0);
    }
    f = failingalloc{};
    idxheap *heap = nullptr;
    ASSERT_EQ(heapcreatecore(env, dbl, 10, &heap), 0);
    EXPECT_EQ(f.live, 4);
    // Only the key array of the chosen flavour exists: with dbl set ikeys stays null, otherwise
    // dkeys does.
    EXPECT_EQ(dbl ? heap->ikeys == nullptr : heap->dkeys == nullptr, true);
    heapfreecore(env, &heap);
    EXPECT_EQ(f.live, 0);
  }
  // The environment was made before the counting callbacks were installed, so they are taken out
  // again before it is freed.
  env->memcb = memcallbacks{};
  test::freetestenv(env);
}

}  // namespace
}  // namespace zelvon
