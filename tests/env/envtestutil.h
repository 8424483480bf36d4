// Shared helpers of the environment tests: a scratch working directory, a scoped process
// environment variable and allocation callbacks that count the blocks they hand out.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "env/envlife/envrec.h"
#include "runtime/memory.h"

namespace zelvon::test {

// Runs the test in a fresh temporary directory and returns to the previous one afterwards.
class scratchdir {
 public:
  scratchdir() {
    previous_ = std::filesystem::current_path();
    char pattern[] = "/tmp/zelvon-envtest-XXXXXX";
    const char *made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made != nullptr ? made : "/tmp";
    std::filesystem::current_path(path_);
  }
  ~scratchdir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratchdir(const scratchdir &) = delete;
  scratchdir &operator=(const scratchdir &) = delete;

  void write(const std::string &name, const std::string &text) const {
    std::ofstream(path_ / name) << text;
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Sets (or, with a NULL value, unsets) a process environment variable for one scope.
class scopedenvvar {
 public:
  scopedenvvar(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    hadold_ = old != nullptr;
    if (hadold_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~scopedenvvar() {
    if (hadold_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  scopedenvvar(const scopedenvvar &) = delete;
  scopedenvvar &operator=(const scopedenvvar &) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadold_ = false;
};

// Live blocks of the allocation callbacks. The free callback can also watch one block: the
// record of a master, whose counters it reads just before that block goes, and the text of a
// secret, whose bytes it checks before they are released.
struct allocstats {
  std::atomic<long> live{0};
  const ZLVenv *watchedenv = nullptr;
  bool sawwatchedenv = false;
  int64_t inuseatlastfree = -1;
  const char *watchedtext = nullptr;
  size_t watchedlen = 0;
  bool sawwatchedtext = false;
  bool watchedtextwiped = false;
};

inline void onfree(allocstats *stats, void *block) {
  const char *user = static_cast<const char *>(block) + MEM_HEADERSIZE;
  if (stats->watchedenv != nullptr && user == reinterpret_cast<const char *>(stats->watchedenv)) {
    stats->sawwatchedenv = true;
    stats->inuseatlastfree = stats->watchedenv->mem.inuse;
  }
  if (stats->watchedtext != nullptr && user == stats->watchedtext) {
    stats->sawwatchedtext = true;
    bool zero = true;
    for (size_t i = 0; i < stats->watchedlen; ++i) zero = zero && user[i] == '\0';
    stats->watchedtextwiped = zero;
  }
}

inline void *countmalloc(size_t size, void *userdata) {
  void *p = std::malloc(size);
  if (p != nullptr) ++static_cast<allocstats *>(userdata)->live;
  return p;
}

inline void *countcalloc(size_t count, size_t size, void *userdata) {
  void *p = std::calloc(count, size);
  if (p != nullptr) ++static_cast<allocstats *>(userdata)->live;
  return p;
}

inline void *countrealloc(void *ptr, size_t size, void *userdata) {
  void *p = std::realloc(ptr, size);
  if (ptr == nullptr && p != nullptr) ++static_cast<allocstats *>(userdata)->live;
  return p;
}

inline void countfree(void *ptr, void *userdata) {
  if (ptr == nullptr) return;
  auto *stats = static_cast<allocstats *>(userdata);
  onfree(stats, ptr);
  --stats->live;
  std::free(ptr);
}

// An empty environment whose memory goes through the counting callbacks.
inline int countedenv(ZLVenv **envP, allocstats *stats) {
  return ZLVemptyenvadvinternal(envP, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                                ZLV_VERSION_TECHNICAL, countmalloc, countcalloc, countrealloc,
                                countfree, nullptr, nullptr, stats);
}

}  // namespace zelvon::test
