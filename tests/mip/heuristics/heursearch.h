// A fixture for heuristic tests on a set-up search of a small model without presolve, with a
// root-like node to run heuristics at.
#pragma once

#include <gtest/gtest.h>

#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace miptest {

class HeurSearch : public MipEnv {
 protected:
  // The search of the model built from d (after extra, when given, has been applied to it),
  // with its columns and rows as given.
  template <typename F>
  zelvon::mipsearch *setup(const mipdef &d, F extra) {
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    extra(m);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    zelvon::workctrinit(&wc, 0);
    zelvon::mipsearch *search = nullptr;
    EXPECT_EQ(zelvon::mipsetup(m, nullptr, &search, &wc), 0);
    if (search == nullptr) return nullptr;
    searches.push_back(search);
    zelvon::mipnode *node = nullptr;
    EXPECT_EQ(zelvon::nodecreate(nullptr, search, &node), 0);
    if (node != nullptr) {
      node->data->isroot = 1;
      nodes.push_back(node);
    }
    return search;
  }
  zelvon::mipsearch *setup(const mipdef &d) {
    return setup(d, [](ZLVmodel *) {});
  }
  zelvon::mipnode *lastnode() { return nodes.back(); }
  void TearDown() override {
    for (zelvon::mipnode *n : nodes) zelvon::noderelease(env, n, nullptr, zelvon::NODE_GONE);
    for (zelvon::mipsearch *s : searches) zelvon::mipfree(env, &s);
    MipEnv::TearDown();
  }

  zelvon::workctr wc;
  std::vector<zelvon::mipsearch *> searches;
  std::vector<zelvon::mipnode *> nodes;
};

}  // namespace miptest
