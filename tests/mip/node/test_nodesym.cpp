// The node's column orbit array: the sub-orbits that symmetry handling finds over the node's
// bounds are kept with the node for its branching, and go when the node is finished or when the
// node has no symmetry to use.
#include <gtest/gtest.h>

#include <string>

#include "branch/brroot.h"
#include "mip/mip.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodeSymmetry : public miptest::MipEnv {};

// The pairwise triangle is symmetric in its three binaries. A node with its own bounds all at
// [0, 1] joins the three; a child with column 0 raised to 1 joins only 1 and 2. Without
// symmetry handling nodes hold no orbit array.
TEST_F(NodeSymmetry, OrbitArrayFollowsTheNodesBounds) {
  for (const int symmetry : {-1, 0}) {
    SCOPED_TRACE("Symmetry " + std::to_string(symmetry));
    brtest::rootnode r;
    ZLVmodel *m = build(brtest::pairwisetriangle());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Symmetry", symmetry), 0);
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(symdetect(r.s, &r.s->sym, &r.wc), 0);
    ASSERT_NE(r.s->sym, nullptr);
    // A node of the search below its root: its symmetry handling runs.
    mipnode *top = nullptr;
    ASSERT_EQ(nodecreate(nullptr, r.s, &top), 0);
    r.root = top;
    ASSERT_EQ(nodeprocess(top, r.w, &r.wc), 0);
    ASSERT_EQ(top->data->status, NODE_BRANCH);
    mipnode *child = nullptr;
    ASSERT_EQ(nodecreate(top, r.s, &child), 0);
    ASSERT_EQ(nodeaddbdchg(r.env, child, '>', 0, 1.0), 0);
    ASSERT_EQ(nodeprocess(child, r.w, &r.wc), 0);
    if (symmetry == 0) {
      EXPECT_EQ(top->data->orbits, nullptr);
      EXPECT_EQ(child->data->orbits, nullptr);
    } else {
      const int32_t *g = top->data->orbits;
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g[0], g[1]);
      EXPECT_EQ(g[1], g[2]);
      const int32_t *h = child->data->orbits;
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h[1], h[2]);
      EXPECT_NE(h[0], h[1]);
    }
    // Finished nodes keep no orbit array.
    ASSERT_EQ(noderelease(r.env, child, nullptr, NODE_GONE), 0);
    ASSERT_EQ(noderelease(r.env, top, nullptr, NODE_FINISHED), 0);
    ASSERT_NE(top->data, nullptr);
    EXPECT_EQ(top->data->orbits, nullptr);
  }
}

}  // namespace
