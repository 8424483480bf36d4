// Fixture for the container tests: a test environment whose allocations go through callbacks
// that can be told to fail, and a check that every test gives back all the memory it took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/memory.h"
#include "testenv.h"

namespace zelvon::test {

// Allocation callbacks with a budget: once `remaining` successful allocations (malloc, calloc
// or realloc) are used up, every further one fails. A negative budget never runs out.
struct failingalloc {
  int64_t remaining = -1;

  bool take() {
    if (remaining == 0) return false;
    if (remaining > 0) --remaining;
    return true;
  }
  static void *mallocfn(size_t size, void *data) {
    return static_cast<failingalloc *>(data)->take() ? std::malloc(size) : nullptr;
  }
  static void *callocfn(size_t count, size_t size, void *data) {
    return static_cast<failingalloc *>(data)->take() ? std::calloc(count, size) : nullptr;
  }
  static void *reallocfn(void *ptr, size_t size, void *data) {
    return static_cast<failingalloc *>(data)->take() ? std::realloc(ptr, size) : nullptr;
  }
  static void freefn(void *ptr, void * /*data*/) { std::free(ptr); }
};

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = maketestenv(true);
    env->memcb.malloccb = failingalloc::mallocfn;
    env->memcb.calloccb = failingalloc::callocfn;
    env->memcb.realloccb = failingalloc::reallocfn;
    env->memcb.freecb = failingalloc::freefn;
    env->memcb.userdata = &alloc;
    baseline = inuse();
  }
  void TearDown() override {
    EXPECT_EQ(inuse(), baseline) << "memory not returned";
    freetestenv(env);
  }
  int64_t inuse() {
    memusageflush(env, &env->pool.outside);
    return env->mem.inuse;
  }
  // Lets the next n allocations succeed and fails the ones after them.
  void allowallocs(int64_t n) { alloc.remaining = n; }
  void unlimitedallocs() { alloc.remaining = -1; }

  failingalloc alloc;
  ZLVenv *env = nullptr;
  int64_t baseline = 0;
};

}  // namespace zelvon::test
