// The scoped parameter saver.
#include "env/params/parsaver.h"

#include <cstring>

#include "runtime/memory.h"

namespace zelvon {

// Keeps entries of environment, parameter and value in the inline array, or in one heap block once
// that is full, and copies them back on destruction. The setters save before they write, and a
// repeated save is skipped, which preserves the value at entry. Entries hold plain pointers, so
// the environments must outlive the saver.
parsaver::~parsaver() {
  restore();
  if (extra_ != nullptr) envfree(env_, extra_);
}

int parsaver::reserve(int32_t n) {
  if (n <= 0 || count_ + n <= capacity_) return 0;
  int32_t want = count_ + n;
  auto *grown = static_cast<entry *>(envmalloc(env_, sizeof(entry) * static_cast<size_t>(want)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Copy before freeing, since slots() may still point into the old heap block.
  std::memcpy(grown, slots(), sizeof(entry) * static_cast<size_t>(count_));
  if (extra_ != nullptr) envfree(env_, extra_);
  extra_ = grown;
  capacity_ = want;
  return 0;
}

int32_t parsaver::find(const ZLVenv *env, parid id) const {
  const entry *e = slots();
  for (int32_t k = 0; k < count_; ++k) {
    if (e[k].env == env && e[k].id == id) return k;
  }
  return -1;
}

int parsaver::save(ZLVenv *env, parid id) {
  if (find(env, id) >= 0) return 0;
  if (count_ == capacity_) {
    // Doubles the room: 64 entries become 128.
    int rc = reserve(capacity_);
    if (rc != 0) return rc;
  }
  slots()[count_++] = entry{env, id, env->par[id]};
  return 0;
}

int parsaver::setint(ZLVenv *env, parid id, int32_t value) {
  int rc = save(env, id);
  if (rc == 0) env->par[id].i = value;
  return rc;
}

int parsaver::setdbl(ZLVenv *env, parid id, double value) {
  int rc = save(env, id);
  if (rc == 0) env->par[id].d = value;
  return rc;
}

int32_t parsaver::entryint(parid id) const {
  int32_t k = find(env_, id);
  return k >= 0 ? slots()[k].value.i : env_->par[id].i;
}

double parsaver::entrydbl(parid id) const {
  int32_t k = find(env_, id);
  return k >= 0 ? slots()[k].value.d : env_->par[id].d;
}

void parsaver::restore() {
  entry *e = slots();
  // Writes the raw slot without going through the setters, so a value outside its public range is
  // restored too.
  for (int32_t k = count_ - 1; k >= 0; --k) e[k].env->par[e[k].id] = e[k].value;
}

void parsaver::restore(parid id) {
  int32_t k = find(env_, id);
  if (k >= 0) env_->par[id] = slots()[k].value;
}

}  // namespace zelvon
