// Buckets of lines (rows or columns) by their count of entries, for eliminations that take the
// line of least count next: bucket b holds the lines of count b + 1 as a circular doubly linked
// list; a line added with append goes in at the tail (before the head), with prepend at the head.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelvon {

template <typename Alloc = std::allocator<int32_t>>
struct countbuckets {
  std::vector<int32_t, Alloc> head, next, prev;

  countbuckets() = default;
  explicit countbuckets(const Alloc &alloc) : head(alloc), next(alloc), prev(alloc) {}

  // nbuckets empty buckets for lines 0 .. nlines - 1, none of them listed.
  void init(int32_t nbuckets, int32_t nlines) {
    head.assign(static_cast<size_t>(std::max(nbuckets, 1)), -1);
    next.assign(static_cast<size_t>(std::max(nlines, 1)), -1);
    prev.assign(static_cast<size_t>(std::max(nlines, 1)), -1);
  }
  void append(int32_t b, int32_t x) {
    int32_t &h = head[b];
    if (h < 0) {
      h = x;
      next[x] = prev[x] = x;
      return;
    }
    const int32_t t = prev[h];
    next[t] = x;
    prev[x] = t;
    next[x] = h;
    prev[h] = x;
  }
  void prepend(int32_t b, int32_t x) {
    append(b, x);
    head[b] = x;
  }
  void remove(int32_t b, int32_t x) {
    int32_t &h = head[b];
    if (next[x] == x) {
      h = -1;
    } else {
      next[prev[x]] = next[x];
      prev[next[x]] = prev[x];
      if (h == x) h = next[x];
    }
    next[x] = prev[x] = -1;
  }
};

}  // namespace zelvon
