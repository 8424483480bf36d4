// A search over a model with its symmetry detected, for the symmetry tests.
#pragma once

#include "mip/mip.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace miptest {

// The search over m with its symmetry detected (s->sym NULL when none was found); rc is the
// first error of the set-up. The search is freed with the object.
struct symsearch {
  ZLVenv *env;
  zelvon::workctr wc;
  zelvon::mipsearch *s = nullptr;
  int rc;
  symsearch(ZLVenv *e, ZLVmodel *m) : env(e) {
    zelvon::workctrinit(&wc, 0);
    rc = zelvon::mipsetup(m, nullptr, &s, &wc);
    if (rc == 0) rc = zelvon::symdetect(s, &s->sym, &wc);
  }
  symsearch(const symsearch &) = delete;
  symsearch &operator=(const symsearch &) = delete;
  ~symsearch() { zelvon::mipfree(env, &s); }
};

}  // namespace miptest
