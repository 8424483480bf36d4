// Shared fixture of the model-store tests: a started environment whose memory goes through
// counting callbacks, a capture of its log lines, and helpers that read the master's counters.
// Freed blocks are held back until the fixture ends, so that a test may pass a freed model
// handle to the library without the memory being reused in between.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "model/model.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon::test {

// What a failing building call adds to its message when it discarded queued changes.
inline constexpr const char *kDiscardNote =
    " (all model changes queued since the last update were discarded)";

struct heldallocator {
  std::mutex mutex;
  long live = 0;
  std::vector<void *> held;  // freed blocks, released when the fixture ends

  ~heldallocator() {
    for (void *p : held) std::free(p);
  }
};

inline void *heldmalloc(size_t size, void *userdata) {
  auto *a = static_cast<heldallocator *>(userdata);
  void *p = std::malloc(size);
  std::lock_guard<std::mutex> lock(a->mutex);
  if (p != nullptr) ++a->live;
  return p;
}

inline void *heldcalloc(size_t count, size_t size, void *userdata) {
  auto *a = static_cast<heldallocator *>(userdata);
  void *p = std::calloc(count, size);
  std::lock_guard<std::mutex> lock(a->mutex);
  if (p != nullptr) ++a->live;
  return p;
}

inline void *heldrealloc(void *ptr, size_t size, void *userdata) {
  auto *a = static_cast<heldallocator *>(userdata);
  void *p = std::realloc(ptr, size);
  std::lock_guard<std::mutex> lock(a->mutex);
  if (ptr == nullptr && p != nullptr) ++a->live;
  return p;
}

inline void heldfree(void *ptr, void *userdata) {
  if (ptr == nullptr) return;
  auto *a = static_cast<heldallocator *>(userdata);
  std::lock_guard<std::mutex> lock(a->mutex);
  --a->live;
  a->held.push_back(ptr);
}

inline void capturelog(const char *line, void *data) {
  static_cast<std::string *>(data)->append(line);
}

class modelfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenvadvinternal(&env, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                                     ZLV_VERSION_TECHNICAL, heldmalloc, heldcalloc, heldrealloc,
                                     heldfree, nullptr, nullptr, &alloc),
              0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    env->log.logcb = capturelog;
    env->log.logcbdata = &log;
    ASSERT_EQ(ZLVstartenv(env), 0);
    log.clear();
    baseline = inuse();
  }

  void TearDown() override {
    for (ZLVmodel *&m : models) {
      if (m != nullptr) {
        EXPECT_EQ(ZLVfreemodel(m), 0);
      }
      m = nullptr;
    }
    EXPECT_EQ(inuse(), baseline) << "model memory not returned";
    ZLVfreeenv(env);
    EXPECT_EQ(alloc.live, 0) << "blocks left after the environment was freed";
  }

  // Bytes in use at the master after publishing this thread's pending delta.
  int64_t inuse() {
    memusageflush(env, threadmemrec(env));
    return env->mem.inuse;
  }

  // A slot whose model the fixture frees at the end (a test that frees it clears the slot).
  ZLVmodel *&keep(ZLVmodel *model) {
    models.push_back(model);
    return models.back();
  }

  std::string message() const { return ZLVgeterrormsg(env); }

  heldallocator alloc;
  ZLVenv *env = nullptr;
  std::string log;
  int64_t baseline = 0;
  std::deque<ZLVmodel *> models;  // stable slots
};

}  // namespace zelvon::test
