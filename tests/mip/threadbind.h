// Test helpers: the worker records of a search's tree and the thread binding that makes a test
// thread run one of them.
#pragma once

#include <cstdint>

#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipturns.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace miptest {

// Gives the search W worker records, as its parallel tree does before the first round: the
// records it holds are kept, the others made with wc as their work counter. 0, or the error of
// the growth or of the record that could not be made.
inline int addworkers(zelvon::mipsearch *s, int32_t W, zelvon::workctr *wc) {
  using namespace zelvon;
  auto *grown = static_cast<mipworker **>(
      envrealloc(mipenv(s), s->workers, sizeof(mipworker *) * static_cast<size_t>(W)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  s->workers = grown;
  for (int32_t k = s->workerrecs; k < W; ++k) {
    s->workers[k] = nullptr;
    const int rc = nodeworkernew(s, k, &s->workers[k], wc);
    if (rc != 0) return rc;
    s->workerrecs = k + 1;
  }
  return 0;
}

// The binding for worker index of main's tree; the caller keeps it at a fixed place and passes
// it to mipturnbind.
inline zelvon::mipturnbinding workerbinding(const zelvon::mipsearch *main, int32_t index) {
  zelvon::mipturnbinding b{};
  b.main = main;
  b.turns = main->turns;
  b.index = index;
  return b;
}

}  // namespace miptest
