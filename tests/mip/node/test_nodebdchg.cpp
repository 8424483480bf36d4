// Bound-change lists applied to a node: values within 1e-10 of 0 and 1 are snapped to them,
// values beyond 1e8 are kept only where the local bound is huge already
// (or when forced), the local bounds adopt what tightens them, a buffered list reaches the header
// at its flush, and the changes of a search's root tighten the search's bounds.
#include <gtest/gtest.h>

#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodebdchg.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodeBdChg : public miptest::MipEnv {
 protected:
  // Two binaries, a column in [2e8, 1e10] and one in [0, 1e10], no rows.
  mipsearch *setup() {
    miptest::mipdef def;
    def.addcol(1, 0, 1, 'B');
    def.addcol(1, 0, 1, 'B');
    def.addcol(1, 2e8, 1e10, 'C');
    def.addcol(1, 0, 1e10, 'C');
    ZLVmodel *m = build(def);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    return s;
  }
  void TearDown() override {
    if (s != nullptr) mipfree(mipenv(s), &s);
    MipEnv::TearDown();
  }
  workctr wc;
  mipsearch *s = nullptr;
};

TEST_F(NodeBdChg, ChangesReachTheHeaderAndTheLocalBounds) {
  const struct {
    const char *what;
    int32_t col;
    double value;
    char sense;
    int force;
    bool withdom;
    int32_t entries, zeros, ones;  // what the header holds afterwards (entries: all changes)
    double lb, ub;                 // the local bounds of col afterwards (with a domain)
  } cases[] = {
      {"a one-fix, snapped", 0, 0.9999999999999, '>', 0, true, 1, 0, 1, 1, 1},
      {"a zero-fix, snapped", 1, 1e-12, '<', 0, true, 1, 1, 0, 0, 0},
      {"a huge value over a huge local bound", 2, 1e9, '>', 0, true, 1, 0, 0, 1e9, 1e10},
      {"a huge value over a small local bound is dropped", 3, 1e9, '>', 0, true, 0, 0, 0, 0, 1e10},
      {"unless forced", 3, 1e9, '>', 1, true, 1, 0, 0, 1e9, 1e10},
      {"without local bounds every huge value is dropped", 2, 1e9, '>', 0, false, 0, 0, 0, 0, 0},
      {"forced, it is kept", 2, 1e9, '>', 1, false, 1, 0, 0, 0, 0},
      {"a change the local bound has already is recorded all the same", 3, 5e-7, '>', 0, true, 1,
       0, 0, 0, 1e10},
      {"both sides", 3, 7, '=', 0, true, 1, 0, 0, 7, 7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(setup(), nullptr);
    ZLVenv *e = mipenv(s);
    mipnode *root = nullptr;
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    ASSERT_EQ(nodecreate(root, s, &node), 0);
    propdomain *dom = s->workers[0]->dom;
    ASSERT_NE(dom, nullptr);
    ASSERT_EQ(nodeapplybdchgs(node, nullptr, c.withdom ? dom : nullptr, 1, &c.col, &c.value,
                              &c.sense, c.force, &wc),
              0);
    EXPECT_EQ(node->nbdchg, c.entries);
    EXPECT_EQ(node->nzerofix, c.zeros);
    EXPECT_EQ(node->nonefix, c.ones);
    EXPECT_EQ(nodechgcount(node), c.entries);
    if (c.entries > 0) {
      EXPECT_EQ(node->bdchg[0].col, c.col);
      EXPECT_EQ(node->bdchg[0].sense, c.sense);
      if (c.col < 2) {
        EXPECT_EQ(node->bdchg[0].value, c.sense == '>' ? 1.0 : 0.0);
      }
    }
    if (c.withdom) {
      EXPECT_EQ(dom->lb[c.col], c.lb);
      EXPECT_EQ(dom->ub[c.col], c.ub);
    }
    // Whatever the header holds, applied to the bounds, gives the local bounds.
    std::vector<double> lb(mipcurlb(s), mipcurlb(s) + 4), ub(mipcurub(s), mipcurub(s) + 4);
    nodeapplyhdr(node, lb.data(), ub.data(), &wc);
    if (c.withdom && c.entries > 0 && c.value > 1e-6 && c.col >= 2) {
      EXPECT_EQ(lb[c.col], c.lb);
      EXPECT_EQ(ub[c.col], c.ub);
    }
    // A child node's changes leave the search's bounds alone.
    EXPECT_EQ(mipcurlb(s)[c.col], c.col == 2 ? 2e8 : 0.0);
    ASSERT_EQ(noderelease(e, node, nullptr, NODE_GONE), 0);
    ASSERT_EQ(noderelease(e, root, nullptr, NODE_GONE), 0);
    mipfree(e, &s);
  }
}

// The buffered list: changes tighten the local bounds at once and reach the header only at the
// flush, which empties the list and keeps its arrays; a null list flushes nothing.
TEST_F(NodeBdChg, BufferedListsReachTheHeaderAtTheirFlush) {
  ASSERT_NE(setup(), nullptr);
  ZLVenv *e = mipenv(s);
  mipnode *root = nullptr;
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  ASSERT_EQ(nodecreate(root, s, &node), 0);
  propdomain *dom = s->workers[0]->dom;
  EXPECT_EQ(nodeflushbdchgs(node, nullptr, dom, nullptr, &wc), 0);
  nodebdchglist *list = nullptr;
  const int32_t cols[3] = {0, 3, 1};
  const double vals[3] = {0.0, 4.5, 1.0};
  const char senses[3] = {'<', '<', '>'};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(nodebufbdchgs(node, dom, &list, 1, cols + k, vals + k, senses + k, 0, &wc), 0);
  }
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(nodechgcount(node), 0);
  EXPECT_EQ(dom->ub[0], 0.0);
  EXPECT_EQ(dom->ub[3], 4.5);
  EXPECT_EQ(dom->lb[1], 1.0);
  const int32_t cap = list->cap;
  ASSERT_EQ(nodeflushbdchgs(node, nullptr, dom, list, &wc), 0);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->cap, cap);
  // The fixings are counted as such and keep their places in the order of recording, which is
  // the order the path replays.
  ASSERT_EQ(node->nbdchg, 3);
  EXPECT_EQ(node->nzerofix, 1);
  EXPECT_EQ(node->nonefix, 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(node->bdchg[k].col, cols[k]);
    EXPECT_EQ(node->bdchg[k].value, vals[k]);
    EXPECT_EQ(node->bdchg[k].sense, senses[k]);
  }
  EXPECT_EQ(nodememsize(node) - nodememsize(root), 16.0 + 4.0 + 4.0);
  nodefreebdchgs(e, &list);
  EXPECT_EQ(list, nullptr);
  nodefreebdchgs(e, &list);
  ASSERT_EQ(noderelease(e, node, nullptr, NODE_GONE), 0);
  ASSERT_EQ(noderelease(e, root, nullptr, NODE_GONE), 0);
}

// The root's changes hold for the whole search: they tighten the search's bounds, and the root
// stays the search's root.
TEST_F(NodeBdChg, RootChangesAreGlobal) {
  ASSERT_NE(setup(), nullptr);
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  root->data->isroot = 1;
  s->root = root;
  const int32_t cols[2] = {3, 0};
  const double vals[2] = {6.0, 1.0};
  const char senses[2] = {'<', '>'};
  ASSERT_EQ(nodeapplybdchgs(root, nullptr, s->workers[0]->dom, 2, cols, vals, senses, 0, &wc), 0);
  EXPECT_EQ(mipcurub(s)[3], 6.0);
  EXPECT_EQ(mipcurlb(s)[0], 1.0);
  EXPECT_EQ(s->root, root);
  EXPECT_EQ(nodechgcount(root), 2);
}

}  // namespace
