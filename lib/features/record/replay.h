// The reading side of a replay, shared by its driver and by the replay of model updates: one
// decoded call record, the record reader with its shape check, the name lists of a record, and
// the replay of one model update.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "features/record/record.h"

namespace zelvon {

inline constexpr int REPLAY_MAXARGS = RMT_MAXARGS;

// One decoded call record; data[k] is a malloc block (nullptr for count 0).
struct replaycall {
  int32_t command = 0;
  int32_t nargs = 0;
  int32_t type[REPLAY_MAXARGS] = {};
  int32_t count[REPLAY_MAXARGS] = {};
  void *data[REPLAY_MAXARGS] = {};

  void clear() {
    for (int k = 0; k < nargs; ++k) {
      std::free(data[k]);
      data[k] = nullptr;
    }
    nargs = 0;
  }
  ~replaycall() { clear(); }
  int32_t i(int k) const { return data[k] != nullptr ? *static_cast<int32_t *>(data[k]) : 0; }
  double d(int k) const { return data[k] != nullptr ? *static_cast<double *>(data[k]) : 0.0; }
  uint64_t h(int k) const { return data[k] != nullptr ? *static_cast<uint64_t *>(data[k]) : 0; }
  template <class T>
  T *a(int k) const {
    return static_cast<T *>(data[k]);
  }
  const char *s(int k) const { return static_cast<const char *>(data[k]); }
};

// Reads n big-endian int32 values; 10012 on a short read.
int replayreadints(FILE *f, int n, int32_t *out);
// Reads one call record into call (its earlier buffers are freed); 10012 for a short or
// malformed record, 10001 when a buffer cannot be allocated.
int replayreadcall(FILE *f, replaycall *call);
// True when the record has the arguments its command needs (commands the replay does not read
// pass).
bool replayshapeok(const replaycall &c);
// The names of the joined list in argument k as n entries (empty names become no name); no
// names when the list does not hold n terminated names.
std::vector<char *> replaynames(const replaycall &c, int k, int n);

// Replays the change records of one model update (after its command 7) up to command 8, then
// updates the model; on a failure the changes queued so far are dropped and its code returned.
int replayupdate(FILE *file, ZLVmodel *m);

}  // namespace zelvon
