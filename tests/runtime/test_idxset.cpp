/*
 * Checks a set of indexes that pops the newest first and a queue that pops the oldest first, both
 * over a half-open range from lo to hi - 1. Within a container an index is absent, listed or
 * blocked, and the tests follow how adding, popping, blocking, unblocking and draining move it
 * between these states. Creation and draining charge the fixture's work counter, so the tests
 * compare exact totals or differences of it. The fixed cases pin down single rules, and the final
 * test runs a long random sequence on both containers beside standard containers that serve as the
 * reference.
 */
#include <deque>
#include <random>
#include <vector>

#include "containertest.h"
#include "runtime/idxset.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

// Reference copy of an index's state. The states exclude each other: adding moves only absent to
// listed, blocking only absent to blocked, and unblocking only blocked to absent; in the other
// cases the call changes nothing.
enum class mark { absent, listed, blocked };

class IdxsetTest : public ContainerTest {
 protected:
  void SetUp() override {
    // The base class goes first because it supplies env, which the helpers below pass to the
    // create calls.
    ContainerTest::SetUp();
    workctrinit(&wc, 0);
  }
  idxset *makeset(int32_t lo, int32_t hi) {
    idxset *set = nullptr;
    // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value;
    // after a failure the caller still receives whatever pointer the call left.
    EXPECT_EQ(idxsetcreate(env, lo, hi, &set, &wc), 0);
    return set;
  }
  idxqueue *makequeue(int32_t lo, int32_t hi) {
    idxqueue *queue = nullptr;
    EXPECT_EQ(idxqueuecreate(env, lo, hi, &queue, &wc), 0);
    return queue;
  }
  workctr wc{};
};

TEST_F(IdxsetTest, CreationChargesTheRangeAndStartsAbsent) {
  idxset *set = makeset(-3, 7);
  // The range -3..6 holds ten indexes and creation charges one unit for each. The queue over 5..8
  // later adds four, giving 14.
  EXPECT_EQ(wc.work, 10.0);
  EXPECT_EQ(idxsetsize(set), 0);
  for (int32_t i = -3; i < 7; ++i) {
    EXPECT_EQ(idxsethas(set, i), 0);
    EXPECT_EQ(idxsetisblocked(set, i), 0);
  }
  idxsetfree(env, &set);
  EXPECT_EQ(set, nullptr);
  // Freeing twice must do nothing, as must freeing through a null pointer to the pointer.
  idxsetfree(env, &set);
  idxsetfree(env, nullptr);

  idxqueue *queue = makequeue(5, 9);
  EXPECT_EQ(wc.work, 14.0);
  idxqueuefree(env, &queue);
  EXPECT_EQ(queue, nullptr);
  idxqueuefree(env, &queue);
}

TEST_F(IdxsetTest, AddBlockAndUnblockFollowTheThreeStates) {
  idxset *set = makeset(0, 10);
  idxsetadd(set, 3);
  // Adding a listed index again must not create a second entry, as the size of 1 shows.
  idxsetadd(set, 3);
  EXPECT_EQ(idxsetsize(set), 1);
  idxsetblock(set, 3);  // listed: not affected
  EXPECT_EQ(idxsethas(set, 3), 1);
  EXPECT_EQ(idxsetisblocked(set, 3), 0);
  idxsetblock(set, 4);
  idxsetadd(set, 4);  // blocked: stays out
  EXPECT_EQ(idxsethas(set, 4), 0);
  EXPECT_EQ(idxsetisblocked(set, 4), 1);
  EXPECT_EQ(idxsetsize(set), 1);
  idxsetunblock(set, 5);  // absent: nothing happens
  EXPECT_EQ(idxsetisblocked(set, 5), 0);
  idxsetunblock(set, 4);
  // Unblocking returns the index to absent and not to listed: the add refused earlier is not made
  // up for, so 4 has to be added again.
  idxsetadd(set, 4);
  EXPECT_EQ(idxsethas(set, 4), 1);
  EXPECT_EQ(idxsetsize(set), 2);
  idxsetfree(env, &set);
}

TEST_F(IdxsetTest, SetPopsNewestFirstAndEmptyPopChangesNothing) {
  idxset *set = makeset(10, 20);
  // An empty pop answers with a fixed marker. It lies outside the range 10..19, so it cannot be
  // confused with an index.
  EXPECT_EQ(idxsetpop(set), -2000000000);
  for (int32_t i : {12, 17, 10, 19}) idxsetadd(set, i);
  // The list shows the indexes in the order they were added, so its last entry is the next one to
  // be popped.
  const int32_t *list = idxsetlist(set);
  EXPECT_EQ(std::vector<int32_t>(list, list + idxsetsize(set)),
            (std::vector<int32_t>{12, 17, 10, 19}));
  for (int32_t i : {19, 10, 17, 12}) EXPECT_EQ(idxsetpop(set), i);
  EXPECT_EQ(idxsetpop(set), -2000000000);
  EXPECT_EQ(idxsetsize(set), 0);
  idxsetfree(env, &set);
}

TEST_F(IdxsetTest, QueuePopsOldestFirstAlsoAfterWrapping) {
  idxqueue *queue = makequeue(0, 6);
  EXPECT_EQ(idxqueuepop(queue), -2000000000);
  for (int32_t i = 0; i < 6; ++i) idxqueuepush(queue, i);
  EXPECT_EQ(idxqueuepop(queue), 0);
  EXPECT_EQ(idxqueuepop(queue), 1);
  // Six indexes fill the queue, since none can be held twice. After two pops, 0 and 1 go back in
  // behind 5 and make it full again. The pops then give 2, 3, 4, 5, 0, 1: age decides, not the
  // index value.
  idxqueuepush(queue, 0);
  idxqueuepush(queue, 1);
  idxqueuepush(queue, 2);  // still queued: no second copy
  EXPECT_EQ(idxqueuesize(queue), 6);
  for (int32_t i : {2, 3, 4, 5, 0, 1}) EXPECT_EQ(idxqueuepop(queue), i);
  EXPECT_EQ(idxqueuepop(queue), -2000000000);
  idxqueuefree(env, &queue);
}

TEST_F(IdxsetTest, EmptyRangeMakesAValidContainerWithoutArrays) {
  // With lo equal to hi the range is empty. Creation still returns a container, charges nothing,
  // and popping and draining must work although the arrays are null.
  idxset *set = makeset(4, 4);
  idxqueue *queue = makequeue(4, 4);
  EXPECT_EQ(wc.work, 0.0);
  EXPECT_EQ(set->list, nullptr);
  EXPECT_EQ(set->positions, nullptr);
  EXPECT_EQ(queue->ring, nullptr);
  EXPECT_EQ(idxsetsize(set), 0);
  EXPECT_EQ(idxqueuesize(queue), 0);
  EXPECT_EQ(idxsetpop(set), -2000000000);
  EXPECT_EQ(idxqueuepop(queue), -2000000000);
  idxsetdrain(set, &wc);
  idxqueuedrain(queue, &wc);
  EXPECT_EQ(wc.work, 0.0);
  idxsetfree(env, &set);
  idxqueuefree(env, &queue);
}

TEST_F(IdxsetTest, DrainChargesTwoPerRemovedIndexAndKeepsBlocks) {
  idxset *set = makeset(0, 10);
  idxqueue *queue = makequeue(0, 10);
  for (int32_t i : {1, 2, 3, 4, 5}) {
    idxsetadd(set, i);
    idxqueuepush(queue, i);
  }
  for (int32_t i : {7, 8}) {
    idxsetblock(set, i);
    idxqueueblock(queue, i);
  }
  // Creating the two containers has already charged the counter, so the drains are measured as
  // differences from here.
  double before = wc.work;
  idxsetdrain(set, &wc);
  // Five listed indexes at two units each make 10. The blocked indexes 7 and 8 are not removed and
  // so cost nothing.
  EXPECT_EQ(wc.work - before, 10.0);
  idxqueuedrain(queue, &wc);
  EXPECT_EQ(wc.work - before, 20.0);
  EXPECT_EQ(idxsetsize(set), 0);
  EXPECT_EQ(idxqueuesize(queue), 0);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(idxsethas(set, i), 0);
    EXPECT_EQ(idxqueuehas(queue, i), 0);
    bool blocked = i == 7 || i == 8;
    EXPECT_EQ(idxsetisblocked(set, i), blocked ? 1 : 0);
  }
  idxqueuepush(queue, 7);  // still blocked in the queue too
  EXPECT_EQ(idxqueuesize(queue), 0);
  // The set is already empty, so a second drain adds no work; the blocks it still holds do not
  // count.
  idxsetdrain(set, &wc);
  EXPECT_EQ(wc.work - before, 20.0);
  idxsetfree(env, &set);
  idxqueuefree(env, &queue);
}

TEST_F(IdxsetTest, FailedCreationReleasesEverything) {
  // Runs once with a budget of 0 and once with 1, so that creation is stopped at different points.
  for (int64_t budget = 0; budget < 2; ++budget) {
    allowallocs(budget);
    // Both pointers start non-null and pointing at something else, which lets the null checks
    // below show that a failed creation resets them.
    idxset *set = reinterpret_cast<idxset *>(&wc);
    idxqueue *queue = reinterpret_cast<idxqueue *>(&wc);
    EXPECT_EQ(idxsetcreate(env, 0, 100, &set, &wc), ZLV_ERROR_OUT_OF_MEMORY);
    // Renews the budget, so that the queue's creation does not depend on what the set's attempt
    // used.
    allowallocs(budget);
    EXPECT_EQ(idxqueuecreate(env, 0, 100, &queue, &wc), ZLV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(queue, nullptr);
  }
  unlimitedallocs();
}

// Random operations on a set and a queue over the same range, against a vector (stack), a deque
// (queue) and explicit marks.
TEST_F(IdxsetTest, RandomOperationsMatchReferenceContainers) {
  // A negative lower end makes an index differ from its place in the mark vectors: k = i - lo maps
  // -40 to 0 and 159 to 199.
  const int32_t lo = -40, hi = 160, n = hi - lo;
  std::mt19937 rng(7);
  idxset *set = makeset(lo, hi);
  idxqueue *queue = makequeue(lo, hi);
  std::vector<int32_t> stack;
  std::deque<int32_t> fifo;
  std::vector<mark> setmark(n, mark::absent), queuemark(n, mark::absent);
  // Starts from the counter after both creations, 200 units each, so only the drains have to be
  // added later.
  double expectedwork = wc.work;

  for (int op = 0; op < 30000; ++op) {
    int32_t i = lo + static_cast<int32_t>(rng() % n);
    int32_t k = i - lo;
    switch (rng() % 8) {
      case 0:
      case 1:
        // Called without looking at the state first, so listed and blocked indexes are offered too
        // and must be refused.
        idxsetadd(set, i);
        if (setmark[k] == mark::absent) {
          setmark[k] = mark::listed;
          stack.push_back(i);
        }
        idxqueuepush(queue, i);
        if (queuemark[k] == mark::absent) {
          queuemark[k] = mark::listed;
          fifo.push_back(i);
        }
        break;
      case 2: {
        // The expected value is taken before popping. When the reference is empty it is the
        // marker, which must never be turned into a mark position; the guards below see to that.
        int32_t expect = stack.empty() ? -2000000000 : stack.back();
        ASSERT_EQ(idxsetpop(set), expect);
        if (!stack.empty()) {
          setmark[expect - lo] = mark::absent;
          stack.pop_back();
        }
        expect = fifo.empty() ? -2000000000 : fifo.front();
        ASSERT_EQ(idxqueuepop(queue), expect);
        if (!fifo.empty()) {
          queuemark[expect - lo] = mark::absent;
          fifo.pop_front();
        }
        break;
      }
      case 3:
        idxsetblock(set, i);
        if (setmark[k] == mark::absent) setmark[k] = mark::blocked;
        idxqueueblock(queue, i);
        if (queuemark[k] == mark::absent) queuemark[k] = mark::blocked;
        break;
      case 4:
        idxsetunblock(set, i);
        if (setmark[k] == mark::blocked) setmark[k] = mark::absent;
        idxqueueunblock(queue, i);
        if (queuemark[k] == mark::blocked) queuemark[k] = mark::absent;
        break;
      case 5:
        ASSERT_EQ(idxsethas(set, i), setmark[k] == mark::listed ? 1 : 0);
        ASSERT_EQ(idxsetisblocked(set, i), setmark[k] == mark::blocked ? 1 : 0);
        ASSERT_EQ(idxqueuehas(queue, i), queuemark[k] == mark::listed ? 1 : 0);
        break;
      case 6:
        // Drains happen in one of 50 of these draws, about 75 times in 30000 operations, which
        // leaves the containers time to fill.
        if (rng() % 50 != 0) break;
        idxsetdrain(set, &wc);
        idxqueuedrain(queue, &wc);
        // Has to be computed before the reference containers are cleared. With 30 indexes in the
        // stack and 12 in the queue it adds 84. The totals are whole numbers, so the exact
        // comparison below is sound.
        expectedwork += 2.0 * static_cast<double>(stack.size() + fifo.size());
        // Only the listed indexes go back to absent; walking the containers and not the mark
        // vectors leaves the blocked marks in place.
        for (int32_t j : stack) setmark[j - lo] = mark::absent;
        for (int32_t j : fifo) queuemark[j - lo] = mark::absent;
        stack.clear();
        fifo.clear();
        ASSERT_EQ(wc.work, expectedwork);
        break;
      default: {
        const int32_t *list = idxsetlist(set);
        // Compares the full contents in order, which the size check after each operation cannot
        // do.
        ASSERT_EQ(std::vector<int32_t>(list, list + idxsetsize(set)), stack);
        break;
      }
    }
    ASSERT_EQ(idxsetsize(set), static_cast<int32_t>(stack.size()));
    ASSERT_EQ(idxqueuesize(queue), static_cast<int32_t>(fifo.size()));
  }
  idxsetfree(env, &set);
  idxqueuefree(env, &queue);
}

}  // namespace
}  // namespace zelvon::test
