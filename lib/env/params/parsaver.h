// A scoped saver of parameter values: every site that changes parameters for the length of a step
// saves them here first, and the destructor writes the saved values back on every exit path,
// including early returns on errors. Values may be set outside their public range (the quiet
// internal setters are used: no range check, no log line, flags unchanged).
//
// The first save of an (environment, parameter) pair wins: later saves of the same pair keep the
// value seen at the first one, so entry() always answers the value at entry. String parameters
// are not handled.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "zelvon_c.h"

namespace zelvon {

class parsaver {
 public:
  explicit parsaver(ZLVenv *env) : env_(env) {}
  ~parsaver();
  parsaver(const parsaver &) = delete;
  parsaver &operator=(const parsaver &) = delete;

  // Makes room for n further entries in one allocation; 10001 when it fails.
  int reserve(int32_t n);

  // Saves the current value (of the saver's environment or of another one); 0 or 10001.
  int save(parid id) { return save(env_, id); }
  int save(ZLVenv *env, parid id);

  // Saves, then writes the new value; on a failed save nothing is written (0 or 10001).
  int setint(parid id, int32_t value) { return setint(env_, id, value); }
  int setint(ZLVenv *env, parid id, int32_t value);
  int setdbl(parid id, double value) { return setdbl(env_, id, value); }
  int setdbl(ZLVenv *env, parid id, double value);

  // The saved value of a parameter of the saver's environment, or its current value when it was
  // never saved.
  int32_t entryint(parid id) const;
  double entrydbl(parid id) const;
  bool saved(parid id) const { return find(env_, id) >= 0; }

  // Writes every saved value back now; the entries stay, so the destructor writes them again.
  void restore();
  // Writes one saved value back now (nothing when it was never saved).
  void restore(parid id);

 private:
  struct entry {
    ZLVenv *env;
    parid id;
    parslot value;
  };
  static constexpr int32_t INLINE = 64;

  int32_t find(const ZLVenv *env, parid id) const;
  entry *slots() { return extra_ != nullptr ? extra_ : inline_; }
  const entry *slots() const { return extra_ != nullptr ? extra_ : inline_; }

  ZLVenv *env_;
  entry inline_[INLINE];
  entry *extra_ = nullptr;  // replaces inline_ once more room was needed
  int32_t count_ = 0;
  int32_t capacity_ = INLINE;
};

}  // namespace zelvon
