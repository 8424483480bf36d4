// The tree store: node creation and release up the parent chain in every order, the counted
// memory back at its baseline, the node-memory formula, stored bases packed and unpacked into
// relaxations with more or fewer rows, and the open-node queue against a plain list under
// random pushes, takes and prunes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "miptest.h"
#include "mip/mip.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodeTree : public miptest::MipEnv {
 protected:
  // A search over a small model: 6 binaries and 3 integer columns in [0, 9], 4 rows.
  mipsearch *setup() {
    miptest::mipdef s;
    s.obj = {1, 2, 3, 1, 2, 3, 1, 1, 1};
    s.lb.assign(9, 0.0);
    s.ub = {1, 1, 1, 1, 1, 1, 9, 9, 9};
    s.vtype = "BBBBBBIII";
    for (int i = 0; i < 4; ++i) {
      miptest::row r{{}, '>', 2.0};
      for (int j = i; j < 9; j += 2) r.terms.push_back({j, 1.0 + j % 3});
      s.rows.push_back(r);
    }
    ZLVmodel *m = build(s);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }
  static int64_t inuse(ZLVenv *e) {
    memusageflush(e, threadmemrec(e));
    return e->master->mem.inuse;
  }
  static uint32_t childheaders(const mipnode *n) { return (n->flags >> 16) & 0x7fffu; }
  workctr wc;
};

// A root, two children and four grandchildren. The root and the children are processed and kept
// as parents (header only); the grandchildren are released in every order. Each release frees
// exactly the ancestors no open node needs any more; at the end the counted memory and the
// queue's kept-node counters are back where they started.
TEST_F(NodeTree, ReleaseInEveryOrderFreesTheChain) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  nodequeue *q = s->queue;
  std::vector<int> order = {0, 1, 2, 3};
  int perms = 0;
  do {
    for (int lastlevel : {0, -1}) {
      SCOPED_TRACE("order " + std::to_string(perms) + " level " + std::to_string(lastlevel));
      const int64_t base = inuse(e);
      mipnode *root = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
      root->data->isroot = 1;
      EXPECT_EQ(root->data->depth, 0);
      EXPECT_EQ(root->data->bound, -MIP_INF);
      EXPECT_EQ(root->data->estimate, MIP_INF);
      EXPECT_EQ(root->flags & 0xffffu, 0xffffu);
      mipnode *child[2] = {nullptr, nullptr};
      mipnode *grand[4] = {nullptr, nullptr, nullptr, nullptr};
      for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(nodecreate(root, s, &child[c]), 0);
        ASSERT_EQ(nodeaddbdchg(e, child[c], c == 0 ? '<' : '>', 0, c == 0 ? 0.0 : 1.0), 0);
      }
      EXPECT_EQ(childheaders(root), 2u);
      EXPECT_EQ(root->data->livechildren, 2u);
      // The root is finished and kept for its children; a root keeps its data.
      ASSERT_EQ(noderelease(e, root, q, NODE_HEADERONLY), 0);
      ASSERT_NE(root->data, nullptr);
      for (int c = 0; c < 2; ++c) {
        for (int g = 0; g < 2; ++g) {
          ASSERT_EQ(nodecreate(child[c], s, &grand[2 * c + g]), 0);
          ASSERT_EQ(nodeaddbdchg(e, grand[2 * c + g], g == 0 ? '<' : '>', 6, g == 0 ? 4.0 : 5.0), 0);
          EXPECT_EQ(grand[2 * c + g]->data->depth, 2);
        }
        EXPECT_EQ(childheaders(child[c]), 2u);
        ASSERT_EQ(noderelease(e, child[c], q, NODE_HEADERONLY), 0);
        EXPECT_EQ(child[c]->data, nullptr);
      }
      EXPECT_EQ(q->keptcount, 3.0);
      EXPECT_GT(q->keptmem, 0.0);
      EXPECT_EQ(nodeancestor(grand[3], 0), root);
      EXPECT_EQ(nodeancestor(grand[3], 1), child[1]);
      EXPECT_EQ(nodeancestor(grand[3], 2), grand[3]);
      EXPECT_EQ(nodeancestor(grand[3], 3), nullptr);
      EXPECT_EQ(nodeancestor(grand[3], -1), nullptr);
      bool gone[4] = {false, false, false, false};
      for (int k = 0; k < 4; ++k) {
        const int g = order[k];
        ASSERT_EQ(noderelease(e, grand[g], q, k == 3 ? lastlevel : NODE_GONE), 0);
        gone[g] = true;
        // A child header lives while one of its children does; the root while any node does.
        for (int c = 0; c < 2; ++c) {
          const int live = (gone[2 * c] ? 0 : 1) + (gone[2 * c + 1] ? 0 : 1);
          if (live > 0) {
            EXPECT_EQ(childheaders(child[c]), static_cast<uint32_t>(live));
          }
        }
        if (k < 3) {
          const int livechildren = (gone[0] && gone[1] ? 0 : 1) + (gone[2] && gone[3] ? 0 : 1);
          EXPECT_EQ(childheaders(root), static_cast<uint32_t>(livechildren));
          EXPECT_EQ(q->keptcount, 1.0 + livechildren);
        }
      }
      EXPECT_EQ(q->keptcount, 0.0);
      EXPECT_NEAR(q->keptmem, 0.0, 1e-9);
      EXPECT_EQ(inuse(e), base);
    }
    ++perms;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(perms, 24);
  mipfree(e, &s);
}

// A root keeps its data at every level above 0; level 0 (and -1) frees it.
TEST_F(NodeTree, RootKeepsItsDataAboveLevelZero) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  const int64_t base = inuse(e);
  for (int level = 1; level <= 5; ++level) {
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    root->data->isroot = 1;
    ASSERT_EQ(nodelpinfonew(e, root), 0);
    ASSERT_EQ(noderelease(e, root, nullptr, level), 0);
    ASSERT_NE(root->data, nullptr) << level;
    EXPECT_EQ(root->data->lp != nullptr, level > 4) << level;
    ASSERT_EQ(noderelease(e, root, nullptr, level == 5 ? -1 : 0), 0);
    EXPECT_EQ(inuse(e), base) << level;
  }
  // Numbers are drawn in creation order.
  mipnode *a = nullptr;
  mipnode *b = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &a), 0);
  ASSERT_EQ(nodecreate(a, s, &b), 0);
  EXPECT_EQ(b->number, a->number + 1);
  EXPECT_EQ(b->data->parentlpval, a->data->lpval);
  ASSERT_EQ(noderelease(e, b, nullptr, NODE_GONE), 0);
  EXPECT_EQ(childheaders(a), 0u);
  ASSERT_EQ(noderelease(e, a, nullptr, NODE_GONE), 0);
  EXPECT_EQ(inuse(e), base);
  mipfree(e, &s);
}

// Infeasible or cut off at the root of the running search ends the whole search there:
// Infeasible without an incumbent, Optimal with one, whose objective (12, all binaries at 1)
// the queue's bound rises to; another status, or another node, leaves the search running.
TEST_F(NodeTree, RootStatusDecidesTheSearch) {
  const struct {
    const char *what;
    int32_t status;
    bool onroot;
    bool incumbent;
    int32_t search;
  } cases[] = {
      {"infeasible root", NODE_INFEASIBLE, true, false, ZLV_INFEASIBLE},
      {"cut-off root", NODE_CUTOFF, true, false, ZLV_INFEASIBLE},
      {"infeasible root with an incumbent", NODE_INFEASIBLE, true, true, ZLV_OPTIMAL},
      {"cut-off root with an incumbent", NODE_CUTOFF, true, true, ZLV_OPTIMAL},
      {"branched root", NODE_BRANCH, true, true, MIP_RUNNING},
      {"infeasible child", NODE_INFEASIBLE, false, true, MIP_RUNNING},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *e = mipenv(s);
    if (c.incumbent) {
      const std::vector<double> x{1, 1, 1, 1, 1, 1, 0, 0, 0};
      int improved = 0;
      ASSERT_EQ(solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
      ASSERT_EQ(mipbestsolobj(s), 12.0);
    }
    const double bound0 = s->queue->bestbound;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    root->data->isroot = 1;
    s->root = root;
    mipnode *child = nullptr;
    ASSERT_EQ(nodecreate(root, s, &child), 0);
    nodesetstatus(c.onroot ? root : child, c.status);
    EXPECT_EQ((c.onroot ? root : child)->data->status, c.status);
    EXPECT_EQ(s->status.load(), c.search);
    EXPECT_EQ(s->queue->bestbound, c.search == ZLV_OPTIMAL ? 12.0 : bound0);
    ASSERT_EQ(noderelease(e, child, nullptr, NODE_GONE), 0);
    mipfree(e, &s);
  }
}

// Processing begins with level NODE_ACTIVE: a node without a node-LP record gets one and its
// pending record; a node that has one already is left as it is.
TEST_F(NodeTree, ActiveLevelAttachesTheRecords) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  const int64_t base = inuse(e);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  ASSERT_EQ(noderelease(e, node, nullptr, NODE_ACTIVE), 0);
  ASSERT_NE(node->data->lp, nullptr);
  EXPECT_EQ(node->data->lp->status, 1);
  EXPECT_EQ(node->data->lp->proofbasic, -1);
  EXPECT_EQ(node->data->lp->ncand[0], -1);
  ASSERT_NE(node->data->pend, nullptr);
  EXPECT_EQ(node->data->retention, NODE_KEEPALL);
  // Finished, the empty pending record goes with the node-LP record.
  ASSERT_EQ(noderelease(e, node, nullptr, NODE_FINISHED), 0);
  EXPECT_EQ(node->data->lp, nullptr);
  EXPECT_EQ(node->data->pend, nullptr);
  ASSERT_EQ(noderelease(e, node, nullptr, NODE_GONE), 0);

  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  ASSERT_EQ(nodelpinfonew(e, node), 0);
  nodelpinfo *held = node->data->lp;
  ASSERT_EQ(noderelease(e, node, nullptr, NODE_ACTIVE), 0);
  EXPECT_EQ(node->data->lp, held);
  EXPECT_EQ(node->data->pend, nullptr);
  // Clearing the record frees its arrays and keeps the record.
  const int64_t bare = inuse(e);
  held->sol = static_cast<double *>(envmalloc(e, 8 * sizeof(double)));
  held->x = held->sol;
  held->rowval = held->sol + 2;
  held->rc = held->sol + 4;
  held->pi = held->sol + 6;
  held->solcap = 8;
  held->cand = static_cast<int32_t *>(envmalloc(e, 4 * sizeof(int32_t)));
  held->candcap = 4;
  held->proof = static_cast<double *>(envmalloc(e, 4 * sizeof(double)));
  held->proofcap = 4;
  held->proofbasic = 2;
  held->ray = static_cast<double *>(envmalloc(e, 4 * sizeof(double)));
  held->raycap = 4;
  held->hasray = 1;
  held->sosviol = static_cast<int32_t *>(envmalloc(e, sizeof(int32_t)));
  held->sosviolcap = 1;
  held->nsosviol = 1;
  nodelpinfoclear(e, held);
  EXPECT_EQ(node->data->lp, held);
  EXPECT_EQ(inuse(e), bare);
  for (const void *p : {static_cast<const void *>(held->sol), static_cast<const void *>(held->x),
                        static_cast<const void *>(held->rowval), static_cast<const void *>(held->rc),
                        static_cast<const void *>(held->pi), static_cast<const void *>(held->cand),
                        static_cast<const void *>(held->proof), static_cast<const void *>(held->ray),
                        static_cast<const void *>(held->sosviol)}) {
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(held->solcap + held->candcap + held->proofcap + held->raycap + held->sosviolcap, 0);
  EXPECT_EQ(held->proofbasic, -1);
  EXPECT_EQ(held->hasray + held->nsosviol, 0);
  ASSERT_EQ(noderelease(e, node, nullptr, NODE_GONE), 0);
  EXPECT_EQ(inuse(e), base);
  mipfree(e, &s);
}

// The memory a node is counted with, from its counts alone.
TEST_F(NodeTree, MemoryFormula) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  const double C = s->prob.n;
  const double R = s->prob.m;
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  ASSERT_EQ(nodeaddbdchg(e, node, '<', 1, 0.5), 0);
  EXPECT_EQ(nodememsize(node), 64.0 + 16.0 + 192.0);
  std::vector<int32_t> vb(s->prob.n, -1);
  std::vector<int32_t> cb(s->prob.m, 0);
  ASSERT_EQ(nodepackbasis(e, node, s->prob.n, s->prob.m, vb.data(), cb.data()), 0);
  const double packed = 4.0 * std::floor((2.0 * C + R + 31.0) / 32.0);
  EXPECT_EQ(nodememsize(node), 64.0 + 16.0 + 192.0 + packed);
  ASSERT_EQ(nodelpinfonew(e, node), 0);
  EXPECT_EQ(nodememsize(node), 64.0 + 16.0 + 192.0 + packed + 208.0 + 16.0 * (R + C));
  // Two zero-fixes and one one-fix (values within 1e-10 count) on a header without data:
  // 64 + 16 + 12 bytes.
  ASSERT_EQ(nodeaddbdchg(e, node, '<', 2, 1e-12), 0);
  ASSERT_EQ(nodeaddbdchg(e, node, '>', 4, 1.0 - 1e-12), 0);
  ASSERT_EQ(nodeaddbdchg(e, node, '<', 3, 0.0), 0);
  EXPECT_EQ(node->nzerofix, 2);
  EXPECT_EQ(node->nonefix, 1);
  mipnode *child = nullptr;
  ASSERT_EQ(nodecreate(node, s, &child), 0);
  ASSERT_EQ(noderelease(e, node, nullptr, NODE_HEADERONLY), 0);
  ASSERT_EQ(node->data, nullptr);
  EXPECT_EQ(nodememsize(node), 92.0);
  // Applying the header: the bound change and the fixings.
  std::vector<double> lb(s->prob.n, 0.0);
  std::vector<double> ub(s->prob.n, 1.0);
  nodeapplyhdr(node, lb.data(), ub.data(), nullptr);
  EXPECT_EQ(ub[1], 0.5);
  EXPECT_EQ(ub[2], 0.0);
  EXPECT_EQ(ub[3], 0.0);
  EXPECT_EQ(lb[4], 1.0);
  EXPECT_EQ(lb[0], 0.0);
  EXPECT_EQ(ub[0], 1.0);
  ASSERT_EQ(noderelease(e, child, nullptr, NODE_GONE), 0);
  mipfree(e, &s);
}

// A node's own bound arrays, over the columns alone or over the columns and the row slacks, are
// tightened by the search's current bounds: every bound ends as the tighter of the two, the
// count says how many moved, and entries beyond the search's columns and slacks stay. Their
// memory goes with the node.
TEST_F(NodeTree, OwnBoundsTightenToTheSearchBounds) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  workctr w;
  workctrinit(&w, 0);
  ASSERT_EQ(mipchgbound(s, 6, '<', &w, 5.0), 0);
  ASSERT_EQ(mipchgbound(s, 7, '>', &w, 2.0), 0);
  const int32_t n = s->prob.n;
  const int32_t vars = n + s->prob.m;
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  // Per entry the node's bounds: wider than the search's on both sides, inside them, or wider
  // below and inside above.
  struct shape {
    double lo;  // offset from the search's lower bound
    double up;  // offset from the search's upper bound
  };
  const shape shapes[3] = {{-1.0, 1.0}, {0.5, -0.5}, {-2.0, -0.25}};
  for (const int32_t count : {n, vars, vars + 2}) {
    SCOPED_TRACE("entries " + std::to_string(count));
    const int64_t base = inuse(e);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    std::vector<double> lb(count), ub(count);
    for (int32_t j = 0; j < count; ++j) {
      const shape &sh = shapes[j % 3];
      const bool known = j < vars;
      lb[j] = (known ? glb[j] : 0.0) + sh.lo;
      ub[j] = (known ? gub[j] : 1.0) + sh.up;
    }
    ASSERT_EQ(nodesetlocalbds(e, node, count, lb.data(), ub.data()), 0);
    ASSERT_EQ(node->data->nlocal, count);
    ASSERT_EQ(node->data->localub, node->data->localbds + count);
    int32_t moved = -1;
    nodetightenbds(node, &moved, &w);
    int32_t expect = 0;
    for (int32_t j = 0; j < count; ++j) {
      double elo = lb[j], eup = ub[j];
      if (j < vars) {
        if (glb[j] > elo) ++expect;
        if (gub[j] < eup) ++expect;
        elo = std::max(elo, glb[j]);
        eup = std::min(eup, gub[j]);
      }
      EXPECT_EQ(node->data->localbds[j], elo) << "entry " << j;
      EXPECT_EQ(node->data->localub[j], eup) << "entry " << j;
    }
    EXPECT_EQ(moved, expect);
    EXPECT_GT(moved, 0);
    // A second call finds nothing more; without a count it does the same.
    nodetightenbds(node, &moved, &w);
    EXPECT_EQ(moved, 0);
    nodetightenbds(node, nullptr, &w);
    // The node-memory count keeps its formula: 16 bytes per column for the local bounds.
    EXPECT_EQ(nodememsize(node), 64.0 + 192.0 + 16.0 * n);
    ASSERT_EQ(noderelease(e, node, nullptr, NODE_GONE), 0);
    EXPECT_EQ(inuse(e), base);
  }
  // A node without arrays, and one given none, moves nothing.
  mipnode *bare = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &bare), 0);
  int32_t moved = -1;
  nodetightenbds(bare, &moved, &w);
  EXPECT_EQ(moved, 0);
  ASSERT_EQ(nodesetlocalbds(e, bare, 0, nullptr, nullptr), 0);
  EXPECT_EQ(bare->data->localbds, nullptr);
  moved = -1;
  nodetightenbds(bare, &moved, &w);
  EXPECT_EQ(moved, 0);
  ASSERT_EQ(noderelease(e, bare, nullptr, NODE_GONE), 0);
  mipfree(e, &s);
}

// The bounds a child's changes are measured against are its parent's own arrays when the parent
// has them, lower and upper half alike, whether they hold the columns alone or the columns and
// the row slacks; without them, the search's current bounds.
TEST_F(NodeTree, ReferenceBoundsAreTheParentsOwnArrays) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  nodequeue *q = s->queue;
  const int32_t n = s->prob.n;
  for (const int32_t count : {0, n, n + s->prob.m}) {
    SCOPED_TRACE("entries " + std::to_string(count));
    const int64_t base = inuse(e);
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    root->data->isroot = 1;
    std::vector<double> lb(count), ub(count);
    for (int32_t j = 0; j < count; ++j) {
      lb[j] = -1.0 - j;
      ub[j] = 100.0 + j;
    }
    if (count > 0) {
      ASSERT_EQ(nodesetlocalbds(e, root, count, lb.data(), ub.data()), 0);
    }
    mipnode *child = nullptr;
    ASSERT_EQ(nodecreate(root, s, &child), 0);
    const double *reflb = nullptr;
    const double *refub = nullptr;
    noderefbounds(child, &reflb, &refub);
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_EQ(reflb[j], count > 0 ? lb[j] : mipcurlb(s)[j]) << "column " << j;
      EXPECT_EQ(refub[j], count > 0 ? ub[j] : mipcurub(s)[j]) << "column " << j;
    }
    ASSERT_EQ(noderelease(e, root, q, NODE_HEADERONLY), 0);
    ASSERT_EQ(noderelease(e, child, q, NODE_GONE), 0);
    EXPECT_EQ(inuse(e), base);
  }
  mipfree(e, &s);
}

// The packed words themselves: two bits per column and one per row from the most significant
// bit down, the last word filled with zeros; no words at all without columns and rows; rows
// beyond the stored ones unpack basic; a child gets its parent's words unchanged.
TEST_F(NodeTree, PackedBasisWords) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  struct packcase {
    const char *name;
    std::vector<int32_t> vb, cb;
    std::vector<uint32_t> words;
  };
  const packcase cases[] = {
      {"3 columns, 2 rows", {0, -1, -3}, {-1, 0}, {503316480u}},  // 00 01 11 1 0, zeros below
      {"nothing", {}, {}, {}},
      {"16 columns at upper", std::vector<int32_t>(16, -2), {}, {0xaaaaaaaau}},
      {"16 columns at lower, a row", std::vector<int32_t>(16, -1), {-1}, {0x55555555u, 0x80000000u}},
      {"33 rows", {}, std::vector<int32_t>(33, -1), {0xffffffffu, 0x80000000u}},
      {"basic", {0, 0}, {0, 0, 0}, {0u}},
  };
  for (const packcase &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t ncols = static_cast<int32_t>(c.vb.size());
    const int32_t nrows = static_cast<int32_t>(c.cb.size());
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    ASSERT_EQ(nodepackbasis(e, node, ncols, nrows, c.vb.data(), c.cb.data()), 0);
    EXPECT_EQ(nodebasiswords(ncols, nrows), c.words.size());
    if (c.words.empty()) {
      EXPECT_EQ(node->data->packedbasis, nullptr);
      int32_t guard = 7;
      EXPECT_EQ(nodeunpackbasis(node, 0, 0, &guard, &guard), 1);
    } else {
      ASSERT_NE(node->data->packedbasis, nullptr);
      EXPECT_EQ(std::vector<uint32_t>(node->data->packedbasis, node->data->packedbasis + c.words.size()), c.words);
      std::vector<int32_t> vb(ncols + 1, 7), cb(nrows + 1, 7);
      ASSERT_EQ(nodeunpackbasis(node, ncols, nrows, vb.data(), cb.data()), 0);
      vb.pop_back();
      cb.pop_back();
      EXPECT_EQ(vb, c.vb);
      EXPECT_EQ(cb, c.cb);
    }
    ASSERT_EQ(noderelease(e, node, nullptr, NODE_GONE), 0);
  }
  // A basis stored with 5 rows unpacked for a relaxation of 7 rows: rows 5 and 6 are basic.
  const int32_t n = s->prob.n;
  std::vector<int32_t> vb(n), cb = {-1, -1, 0, -1, -1};
  for (int32_t j = 0; j < n; ++j) vb[j] = -(j % 4);
  mipnode *parent = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &parent), 0);
  ASSERT_EQ(nodepackbasis(e, parent, n, 5, vb.data(), cb.data()), 0);
  std::vector<int32_t> v7(n), c7(7, 7);
  ASSERT_EQ(nodeunpackbasis(parent, n, 7, v7.data(), c7.data()), 0);
  EXPECT_EQ(v7, vb);
  EXPECT_EQ(c7, (std::vector<int32_t>{-1, -1, 0, -1, -1, 0, 0}));
  // The child's copy: the same words and stored row count, in a block of its own.
  mipnode *child = nullptr;
  ASSERT_EQ(nodecreate(parent, s, &child), 0);
  const uint64_t words = nodebasiswords(n, 5);
  ASSERT_NE(child->data->packedbasis, nullptr);
  EXPECT_NE(child->data->packedbasis, parent->data->packedbasis);
  EXPECT_EQ(child->data->basisrows, 5);
  EXPECT_EQ(std::vector<uint32_t>(child->data->packedbasis, child->data->packedbasis + words),
            std::vector<uint32_t>(parent->data->packedbasis, parent->data->packedbasis + words));
  ASSERT_EQ(noderelease(e, child, nullptr, NODE_GONE), 0);
  ASSERT_EQ(noderelease(e, parent, nullptr, NODE_GONE), 0);
  mipfree(e, &s);
}

// Packed bases unpack to what was packed; rows beyond the stored ones come back basic and
// stored rows beyond the relaxation's are dropped, so a child whose stored row count exceeds
// the relaxation's rows never writes past the row array.
TEST_F(NodeTree, BasisPackRoundTrip) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  const int32_t n = s->prob.n;
  std::mt19937 rng(77);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const int32_t rows = trial % 9;
    std::vector<int32_t> vb(n), cb(rows);
    for (int32_t &v : vb) v = -static_cast<int32_t>(rng() % 4);
    for (int32_t &c : cb) c = rng() % 2 == 0 ? 0 : -1;
    mipnode *parent = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &parent), 0);
    ASSERT_EQ(nodepackbasis(e, parent, n, rows, vb.data(), cb.data()), 0);
    mipnode *child = nullptr;
    ASSERT_EQ(nodecreate(parent, s, &child), 0);
    EXPECT_EQ(child->data->basisrows, rows);
    for (int32_t lprows : {0, rows / 2, rows, rows + 3}) {
      // Guard entries after the row array catch a write past its end.
      std::vector<int32_t> v2(n, 7), c2(lprows + 4, 7);
      ASSERT_EQ(nodeunpackbasis(child, n, lprows, v2.data(), c2.data()), 0);
      EXPECT_EQ(v2, vb);
      for (int32_t i = 0; i < lprows; ++i) EXPECT_EQ(c2[i], i < rows ? cb[i] : 0) << i;
      for (int32_t i = lprows; i < lprows + 4; ++i) EXPECT_EQ(c2[i], 7);
    }
    // Dropping cut rows: the first two rows stay, of the rest every other one.
    if (rows >= 2) {
      std::vector<char> keep(rows - 2);
      for (int32_t k = 0; k < rows - 2; ++k) keep[k] = k % 2 == 0 ? 1 : 0;
      ASSERT_EQ(nodekeeprows(e, child, n, 2, rows - 2, keep.data()), 0);
      std::vector<int32_t> expect(cb.begin(), cb.begin() + 2);
      for (int32_t k = 0; k < rows - 2; ++k) {
        if (keep[k] != 0) expect.push_back(cb[2 + k]);
      }
      ASSERT_EQ(child->data->basisrows, static_cast<int32_t>(expect.size()));
      std::vector<int32_t> v2(n), c2(expect.size() + 1);
      ASSERT_EQ(nodeunpackbasis(child, n, static_cast<int32_t>(expect.size()), v2.data(), c2.data()), 0);
      EXPECT_EQ(v2, vb);
      c2.pop_back();
      EXPECT_EQ(c2, expect);
    }
    ASSERT_EQ(noderelease(e, child, nullptr, NODE_GONE), 0);
    ASSERT_EQ(noderelease(e, parent, nullptr, NODE_GONE), 0);
  }
  // A node without a stored basis says so.
  mipnode *bare = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &bare), 0);
  std::vector<int32_t> v(n), c(1);
  EXPECT_EQ(nodeunpackbasis(bare, n, 1, v.data(), c.data()), 1);
  ASSERT_EQ(noderelease(e, bare, nullptr, NODE_GONE), 0);
  mipfree(e, &s);
}

// The queue against a plain list: random pushes, takes of the top and prunes. The top is always
// the node with the smallest queue key (ties: the smaller node number), and it holds the least
// bound: a key is held within a tie-break's reach above its node's bound, whatever the pusher
// left in it. A prune keeps exactly the nodes strictly below the cutoff, and the queue's memory is
// the sum over its nodes.
TEST_F(NodeTree, QueueMatchesAPlainList) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  nodequeue *q = s->queue;
  const int64_t base = inuse(e);
  std::mt19937 rng(4242);
  std::vector<mipnode *> plain;
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const unsigned op = rng() % 10;
    if (op < 6) {
      mipnode *node = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
      node->data->bound = static_cast<double>(rng() % 40) - 20.0;  // many ties
      // Keys as branching gives them (the bound and a tie-break), none, or one far off that
      // the queue takes back to the bound.
      const unsigned keyed = rng() % 4;
      const double b = node->data->bound;
      if (keyed == 1) node->data->key = b + std::max(std::fabs(b), 1.0) * std::ldexp(1.0, -50) * (rng() % 8);
      if (keyed == 2) node->data->key = b + 3.0;
      if (keyed == 3) node->data->key = b - 3.0;
      if (rng() % 3 == 0) {
        std::vector<int32_t> vb(s->prob.n, 0), cb(s->prob.m, 0);
        ASSERT_EQ(nodepackbasis(e, node, s->prob.n, s->prob.m, vb.data(), cb.data()), 0);
      }
      for (unsigned k = rng() % 4; k > 0; --k) ASSERT_EQ(nodeaddbdchg(e, node, '<', 6, 3.0), 0);
      ASSERT_EQ(nodequeuepush(s, node), 0);
      plain.push_back(node);
    } else if (op < 9) {
      if (plain.empty()) {
        EXPECT_EQ(q->count, 0);
        EXPECT_EQ(nodequeueminbd(q), MIP_INF);
        continue;
      }
      auto best = std::min_element(plain.begin(), plain.end(), [](const mipnode *a, const mipnode *b) {
        if (a->data->key != b->data->key) return a->data->key < b->data->key;
        return a->number < b->number;
      });
      // The key order is the bound order: the top holds the least bound.
      double least = MIP_INF;
      for (const mipnode *n : plain) least = std::min(least, n->data->bound);
      EXPECT_EQ(nodequeueminbd(q), least);
      EXPECT_EQ((*best)->data->bound, least);
      mipnode *top = nodequeuetake(q, 0);
      ASSERT_EQ(top, *best);
      plain.erase(best);
      ASSERT_EQ(noderelease(e, top, q, NODE_GONE), 0);
    } else {
      const double cutoff = static_cast<double>(rng() % 45) - 20.0;
      // The plain list first: the prune frees the nodes it removes.
      plain.erase(std::remove_if(plain.begin(), plain.end(),
                                 [cutoff](const mipnode *n) { return !(n->data->bound < cutoff); }),
                  plain.end());
      nodequeueprune(s, cutoff);
    }
    ASSERT_EQ(q->count, static_cast<int32_t>(plain.size()));
    double mem = 0.0;
    for (const mipnode *n : plain) mem += nodememsize(n);
    ASSERT_NEAR(q->mem, mem, 1e-6);
    // Heap order over the array; every key within its tie-break's reach of its bound.
    for (int32_t k = 0; k < q->count; ++k) {
      const mipnodedata *d = q->heap[k]->data;
      ASSERT_GE(d->key, d->bound);
      ASSERT_LE(d->key, d->bound + std::max(std::fabs(d->bound), 1.0) * std::ldexp(1.0, -44));
      if (k == 0) continue;
      const mipnode *a = q->heap[(k - 1) / 2];
      const mipnode *b = q->heap[k];
      ASSERT_TRUE(a->data->key < b->data->key ||
                  (a->data->key == b->data->key && a->number < b->number));
    }
  }
  nodequeueprune(s, -MIP_INF);
  EXPECT_EQ(q->count, 0);
  EXPECT_NEAR(q->mem, 0.0, 1e-9);
  // Only the heap array stays.
  EXPECT_GE(inuse(e) - base, static_cast<int64_t>(sizeof(mipnode *)) * q->cap);
  EXPECT_LE(inuse(e) - base, static_cast<int64_t>(sizeof(mipnode *)) * q->cap + 64);
  mipfree(e, &s);
}

// Parked nodes (status NODE_CHANGED) go to their own heap: they count in the queue's bound and
// memory, the parked array grows 1 -> 101 -> 221, a prune keeps those strictly below the
// cutoff and a cutoff at or below -5e99 takes them all (a heap node at -1e100 stays), and
// unparking moves them into the heap as open nodes.
TEST_F(NodeTree, ParkedHeap) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  nodequeue *q = s->queue;
  auto push = [&](double bound, bool parked) {
    mipnode *node = nullptr;
    EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
    node->data->bound = bound;
    if (parked) node->data->status = NODE_CHANGED;
    EXPECT_EQ(nodequeuepush(s, node), 0);
    return node;
  };
  auto memsum = [&]() {
    double m = 0.0;
    for (int32_t k = 0; k < q->count; ++k) m += nodememsize(q->heap[k]);
    for (int32_t k = 0; k < q->nparked; ++k) m += nodememsize(q->parked[k]);
    return m;
  };
  for (const double b : {5.0, 7.0, 9.0}) push(b, false);
  push(8.0, true);
  EXPECT_EQ(q->capparked, 1);
  push(3.0, true);
  EXPECT_EQ(q->capparked, 101);
  EXPECT_EQ(q->count, 3);
  EXPECT_EQ(q->nparked, 2);
  EXPECT_EQ(nodequeueminbd(q), 3.0);
  EXPECT_EQ(q->parked[0]->data->bound, 3.0);
  EXPECT_NEAR(q->mem, memsum(), 1e-9);
  for (int k = 0; k < 100; ++k) push(20.0 + k, true);
  EXPECT_EQ(q->capparked, 221);
  nodequeueprune(s, 8.0);
  EXPECT_EQ(q->count, 2);
  EXPECT_EQ(q->nparked, 1);
  EXPECT_NEAR(q->mem, memsum(), 1e-9);
  push(-MIP_INF, false);
  push(-MIP_INF, true);
  nodequeueprune(s, -5e99);
  EXPECT_EQ(q->count, 1);
  EXPECT_EQ(q->nparked, 0);
  push(4.0, true);
  push(2.0, true);
  EXPECT_EQ(nodequeueunpark(s), 0);
  EXPECT_EQ(q->nparked, 0);
  ASSERT_EQ(q->count, 3);
  for (int32_t k = 0; k < q->count; ++k) EXPECT_EQ(q->heap[k]->data->status, NODE_OPEN);
  EXPECT_EQ(nodequeueminbd(q), -MIP_INF);
  EXPECT_NEAR(q->mem, memsum(), 1e-9);
  nodequeueprune(s, -MIP_INF);
  EXPECT_NEAR(q->mem, 0.0, 1e-9);
  mipfree(e, &s);
}

// Pseudocost observations: per-unit gains with the distance lengthened by 0.001, a gain at or
// below 0 counted as 1e-10, an inherited prior kept when the first observation is smaller; the
// mean per direction, 0 without observations, the mean over two tables together; the estimates
// of a column at an LP value.
TEST_F(NodeTree, PseudocostTable) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  brpctable *t = s->pc;
  EXPECT_EQ(t->n, s->prob.n + s->prob.m);
  EXPECT_EQ(t->reliab, 4);  // the search's choice
  brpctable *fresh = nullptr;
  ASSERT_EQ(brpcnew(s, nullptr, nullptr, &fresh), 0);
  EXPECT_EQ(fresh->reliab, 1);
  EXPECT_EQ(fresh->sbiterlimit, 0);
  EXPECT_EQ(fresh->copymark, 0);
  brpcfree(mipenv(s), &fresh);
  EXPECT_EQ(brpcunitgain(nullptr, t, nullptr, 0, 0, 0.5), 0.0);
  struct obs {
    int32_t col;
    double dist;
    double gain;
  };
  const obs table[] = {
      {0, -0.5, 1.0}, {0, -0.25, 1.0}, {0, 0.5, 3.0}, {1, 0.2, 1.0}, {2, 0.0, 5.0},
      {2, 0.5, -1.0}, {2, -0.5, 0.0},  {3, 0.5, NAN}, {-1, 0.5, 1.0}, {100, -0.5, 1.0},
  };
  for (const obs &o : table) brpcupdate(t, o.col, o.dist, o.gain);
  EXPECT_DOUBLE_EQ(brpcunitgain(nullptr, t, nullptr, 0, 0, 0.5), (1.0 / 0.501 + 1.0 / 0.251) / 2);
  EXPECT_DOUBLE_EQ(brpcunitgain(nullptr, t, nullptr, 0, 1, 0.5), 3.0 / 0.501);
  EXPECT_DOUBLE_EQ(brpcunitgain(nullptr, t, nullptr, 1, 1, 0.5), 1.0 / 0.201);
  EXPECT_EQ(brpcunitgain(nullptr, t, nullptr, 1, 0, 0.5), 0.0);
  // Distance 0 records nothing; gains at or below 0 are 1e-10 per distance.
  EXPECT_EQ(t->cnt[1][2], 1);
  EXPECT_EQ(t->cnt[0][2], 1);
  EXPECT_DOUBLE_EQ(t->sum[1][2], 1e-10 / 0.501);
  EXPECT_DOUBLE_EQ(t->sum[0][2], 1e-10 / 0.501);
  EXPECT_EQ(t->cnt[1][3], 0);
  EXPECT_EQ(brpchasboth(t, 0), 1);
  EXPECT_EQ(brpchasboth(t, 1), 0);
  // A prior (count 0) survives a smaller first observation and gives way to a larger one.
  t->sum[0][4] = 2.0;
  t->sum[1][4] = 2.0;
  brpcupdate(t, 4, -0.999, 0.5);
  brpcupdate(t, 4, 0.999, 5.0);
  EXPECT_EQ(t->cnt[0][4], 1);
  EXPECT_DOUBLE_EQ(t->sum[0][4], 2.0);
  EXPECT_DOUBLE_EQ(t->sum[1][4], 5.0);
  // Estimates: an integral value has no down part and the up part max(q, 1e-6).
  double dn = -1, up = -1;
  brpcscore(nullptr, t, nullptr, 0, &dn, &up, 3.0);
  EXPECT_EQ(dn, 0.0);
  EXPECT_DOUBLE_EQ(up, 3.0 / 0.501);
  brpcscore(nullptr, t, nullptr, 5, &dn, &up, 0.25);
  EXPECT_DOUBLE_EQ(dn, 1e-6 * 0.25);
  EXPECT_DOUBLE_EQ(up, 1e-6 * 0.75);
  // Two tables: (sum + sum) / (count + count).
  brpcupdate(s->pcrc, 1, -1.0, 2.0);
  EXPECT_DOUBLE_EQ(brpcunitgain(nullptr, t, s->pcrc, 1, 0, 0.5), 2.0 / 1.001);
  EXPECT_DOUBLE_EQ(brpcunitgain(nullptr, t, s->pcrc, 0, 1, 0.5), 3.0 / 0.501);
  mipfree(mipenv(s), &s);
}

// The strong-branch cache holds while the worker's LP generation is the same, for at most 100
// further iterations and while the LP value moved at most 0.01; a valid cache gives the unit
// gains and makes the column reliable; a threshold of 2e9 makes every other column unreliable
// except at the root with observations both ways.
TEST_F(NodeTree, PseudocostCacheAndReliability) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  brpctable *t = s->pc;
  mipworker *w = s->workers[0];
  w->lpgen = 3;
  w->lpiters = 50;
  EXPECT_EQ(brpcsbcached(w, t, 2, 0.4), 0);
  ASSERT_EQ(brpcsbstore(e, w, t, 2, 0.4, -0.4, 1.0, 0.6, 0.0), 0);
  EXPECT_DOUBLE_EQ(t->cachegain[0][2], 1.0 / 0.401);
  EXPECT_DOUBLE_EQ(t->cachegain[1][2], 1e-10 / 0.601);
  EXPECT_EQ(t->cachegen[1], -1);
  struct probe {
    int32_t gen;
    double iters;
    double value;
    int valid;
  };
  const probe probes[] = {{3, 50, 0.4, 1},  {3, 150, 0.4, 1}, {3, 150.5, 0.4, 0},
                          {4, 50, 0.4, 0},  {3, 50, 0.41, 1}, {3, 50, 0.4101, 0},
                          {3, 50, 0.3899, 0}};
  for (const probe &pr : probes) {
    SCOPED_TRACE(pr.iters + pr.value + pr.gen);
    w->lpgen = pr.gen;
    w->lpiters = pr.iters;
    EXPECT_EQ(brpcsbcached(w, t, 2, pr.value), pr.valid);
    const double g = brpcunitgain(w, t, nullptr, 2, 0, pr.value);
    EXPECT_DOUBLE_EQ(g, pr.valid != 0 ? 1.0 / 0.401 : 0.0);
  }
  w->lpgen = 3;
  w->lpiters = 50;
  // Reliability at a node below the root and at the root.
  mipnode *root = nullptr;
  mipnode *child = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  root->data->isroot = 1;
  ASSERT_EQ(nodecreate(root, s, &child), 0);
  ASSERT_EQ(nodelpinfonew(e, child), 0);
  std::vector<double> x(s->prob.n, 0.4);
  child->data->lp->x = x.data();
  brpcupdate(t, 0, -0.5, 1.0);
  brpcupdate(t, 0, 0.5, 1.0);
  brpcsetreliab(t, 2000000000);
  EXPECT_EQ(brpcunreliable(w, child, t, 0), 1);
  EXPECT_EQ(brpcunreliable(w, root, t, 0), 0);
  EXPECT_EQ(brpcunreliable(w, root, t, 1), 1);
  EXPECT_EQ(brpcunreliable(w, child, t, 2), 0);  // the valid cache
  brpcsetreliab(t, 1);
  EXPECT_EQ(brpcunreliable(w, child, t, 0), 0);
  EXPECT_EQ(brpcunreliable(w, child, t, 1), 1);
  child->data->lp->x = nullptr;
  noderelease(e, child, nullptr, NODE_GONE);
  noderelease(e, root, nullptr, NODE_GONE);
  mipfree(e, &s);
}

// Worker copies: a clone takes the observations and settings; tracking lists each changed
// column once; merging adds only what the worker recorded since the snapshot, and a prior the
// snapshot held is counted once; brpccopyinto brings a copy up to date on the listed columns.
TEST_F(NodeTree, PseudocostCopiesMerge) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  brpctable *m = s->pc;
  m->sum[0][5] = 4.0;  // a prior
  brpcupdate(m, 1, 0.5, 1.0);
  m->sbiters = 10;
  brpcsetreliab(m, 3);
  brpctable *snap = nullptr;
  brpctable *wk = nullptr;
  ASSERT_EQ(brpcclone(s, m, &snap), 0);
  ASSERT_EQ(brpcclone(s, m, &wk), 0);
  EXPECT_EQ(wk->copymark, 1);
  EXPECT_EQ(wk->reliab, 3);
  EXPECT_EQ(wk->cnt[1][1], 1);
  ASSERT_EQ(brpctrackchg(s, m), 0);
  ASSERT_EQ(brpctrackchg(s, wk), 0);
  // Nothing recorded: only the strong-branching iterations move.
  wk->sbiters = 25;
  brpcmergedelta(m, snap, wk);
  EXPECT_EQ(m->sbiters, 25);
  EXPECT_EQ(m->nchanged, 0);
  EXPECT_EQ(m->cnt[1][1], 1);
  snap->sbiters = 25;
  brpcupdate(wk, 1, 0.5, 2.0);
  brpcupdate(wk, 1, 0.5, 2.0);
  brpcupdate(wk, 5, -0.999, 1.0);  // below the prior: the sum stays 4
  EXPECT_EQ(wk->nchanged, 2);
  brpcmergedelta(m, snap, wk);
  EXPECT_EQ(m->cnt[1][1], 3);
  EXPECT_DOUBLE_EQ(m->sum[1][1], 1.0 / 0.501 + 4.0 / 0.501);
  EXPECT_EQ(m->cnt[0][5], 1);
  EXPECT_DOUBLE_EQ(m->sum[0][5], 4.0);
  EXPECT_EQ(m->nchanged, 2);
  brpccopyinto(snap, m);
  EXPECT_EQ(snap->cnt[1][1], 3);
  EXPECT_DOUBLE_EQ(snap->sum[0][5], 4.0);
  ASSERT_EQ(brpctrackchg(s, wk), 0);
  EXPECT_EQ(wk->nchanged, 0);
  EXPECT_EQ(wk->changedpos[1], -1);
  brpcfreetrack(e, m);
  brpcfree(e, &snap);
  brpcfree(e, &wk);
  EXPECT_EQ(wk, nullptr);
  mipfree(e, &s);
}

// The strong-branching iteration limit by ZELV_PAR_SBMAXITERS and, when automatic, by the
// restart count and the root's measures.
TEST_F(NodeTree, StrongBranchingIterationLimit) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  brpctable *t = s->pc;
  struct limitcase {
    int32_t given;
    int32_t restarts;
    int32_t a, b, c;
    int32_t want;
  };
  const limitcase table[] = {
      {0, 0, 0, 0, 0, 1},       {7, 0, 0, 0, 0, 7},        {-2, 0, 0, 0, 0, -1},
      {-1, 0, 5000, 0, 200, 1}, {-1, 1, 0, 0, 1001, 1},    {-1, 1, 0, 0, 99, -1},
      {-1, 1, 400, 0, 120, 1},  {-1, 1, 600, 0, 120, 5}, {-1, 1, 2000, 100, 120, 16}, {-1, 1, 5000, 0, 120, -1},
      {-1, 1, 3000, 0, 600, 1},
  };
  for (const limitcase &k : table) {
    SCOPED_TRACE(k.given * 1000 + k.c);
    e->par[P_ZELV_PAR_SBMAXITERS].i = k.given;
    s->main->restartsdone = k.restarts;
    brpcsetsbiters(s, t, k.a, k.b, k.c);
    EXPECT_EQ(t->sbiterlimit, k.want);
  }
  s->main->restartsdone = 0;
  mipfree(e, &s);
}

// Decay after a node ended: walking up from the parent the weight halves, and the branch of
// each ancestor whose reduced-cost sign does not speak against it has its sum scaled by
// 1 - alpha / (count + 1); the node's own branch is left alone.
TEST_F(NodeTree, PseudocostDecay) {
  mipsearch *s = setup();
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  brpctable *t = s->pc;
  mipnode *chain[4] = {};
  ASSERT_EQ(nodecreate(nullptr, s, &chain[0]), 0);
  for (int k = 1; k < 4; ++k) {
    ASSERT_EQ(nodecreate(chain[k - 1], s, &chain[k]), 0);
    chain[k]->brcol = k;
    chain[k]->brdir = k == 2 ? '>' : '<';
  }
  for (int k = 1; k < 4; ++k) {
    brpcupdate(t, k, -0.5, 1.0);
    brpcupdate(t, k, 0.5, 1.0);
  }
  const double before = t->sum[0][1];
  std::vector<double> rc(s->prob.n, 0.0);
  rc[2] = 1.0;  // speaks against the up branch of column 2
  brpcdecay(chain[3], t, rc.data(), 1.0, 0.5);
  EXPECT_DOUBLE_EQ(t->sum[0][3], before);              // the node's own branch
  EXPECT_DOUBLE_EQ(t->sum[1][2], before);              // -w = -1 < -1e-10
  EXPECT_DOUBLE_EQ(t->sum[0][1], before * (1 - 0.125 / 2));  // alpha 0.125 at the grandparent
  for (int k = 3; k >= 0; --k) noderelease(e, chain[k], nullptr, NODE_GONE);
  mipfree(e, &s);
}

// Which finished nodes decay the pseudocosts of the branchings above them, and by what: solved
// nodes whose LP value rose, and infeasible or cut-off nodes whose record holds an LP point with
// reduced costs (whatever the last solve's status), by the reduced costs; nodes with an
// infeasibility proof by the proof (start weight 1); nothing for a cut-off LP without a proof or
// a node that never had an LP point.
TEST_F(NodeTree, FinishedNodesDecayTheBranchingsAbove) {
  struct decaycase {
    const char *what;
    int32_t status, lpstatus;
    double lpval;  // the parent's LP value is 0
    bool point;  // the record holds an LP point and reduced costs
    bool proof;
    double alpha;  // the weight at the parent, 0 none
  } cases[] = {
      {"solved, value rose", NODE_BRANCH, ZLV_OPTIMAL, 1.0, true, false, 0.25},
      {"solved, value stayed", NODE_LEAF, ZLV_OPTIMAL, 0.0, true, false, 0.0},
      {"cut off by an incumbent after its solve", NODE_CUTOFF, ZLV_OPTIMAL, 0.0, true, false, 0.25},
      {"found infeasible by strong branching after its solve", NODE_INFEASIBLE, ZLV_OPTIMAL, 0.0,
       true, false, 0.25},
      {"found infeasible by probing after a solve, LP reloaded", NODE_INFEASIBLE, 1, 0.0, true,
       false, 0.25},
      {"cut off after a re-solve that hit its iteration limit", NODE_CUTOFF, ZLV_ITERATION_LIMIT,
       0.0, true, false, 0.25},
      {"cut-off LP without a proof", NODE_CUTOFF, ZLV_CUTOFF, 0.0, false, false, 0.0},
      {"cut-off LP without a proof, earlier point kept", NODE_CUTOFF, ZLV_CUTOFF, 0.0, true, false,
       0.0},
      {"infeasible LP with a proof", NODE_INFEASIBLE, ZLV_INFEASIBLE, 0.0, false, true, 0.5},
      {"infeasible before any LP", NODE_INFEASIBLE, 1, 0.0, false, false, 0.0},
  };
  for (const decaycase &c : cases) {
    SCOPED_TRACE(c.what);
    mipsearch *s = setup();
    ASSERT_NE(s, nullptr);
    ZLVenv *e = mipenv(s);
    brpctable *t = s->pc;
    mipnode *root = nullptr, *a = nullptr, *b = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    ASSERT_EQ(nodecreate(root, s, &a), 0);
    ASSERT_EQ(nodecreate(a, s, &b), 0);
    a->brcol = 1;
    a->brdir = '<';
    b->brcol = 2;
    b->brdir = '<';
    b->data->brcol = 2;
    b->data->parentlpval = 0.0;
    b->data->lpval = c.lpval;
    b->data->status = c.status;
    brpcupdate(t, 1, -0.5, 1.0);
    const double before = t->sum[0][1];
    ASSERT_EQ(nodelpinfonew(e, b), 0);
    nodelpinfo *lp = b->data->lp;
    lp->status = c.lpstatus;
    std::vector<double> x(s->prob.n, 0.5), rc(s->prob.n, 0.0), proof(s->prob.n, 0.0);
    if (c.point) {
      lp->x = x.data();
      lp->rc = rc.data();
    }
    if (c.proof) {
      lp->proof = proof.data();
      lp->proofbasic = 0;
      lp->proofsense = 1;
    }
    brpcdecaynode(b);
    lp->x = lp->rc = lp->proof = nullptr;
    EXPECT_DOUBLE_EQ(t->sum[0][1], before * (1.0 - c.alpha / 2.0));
    for (mipnode *n : {b, a, root}) noderelease(e, n, nullptr, NODE_GONE);
    mipfree(e, &s);
  }
}

}  // namespace

namespace {

// The node status of every LP outcome in the search's view (the root's rules are the status
// read-out's, NodeLpReadStatus).
TEST(NodeLpOutcome, StatusTable) {
  using namespace zelvon;
  struct outcome {
    int lp;
    int branchleft;
    int node;
  };
  const outcome table[] = {
      {ZLV_OPTIMAL, 1, NODE_BRANCH},
      {ZLV_OPTIMAL, 0, NODE_LEAF},
      {ZLV_INFEASIBLE, 0, NODE_INFEASIBLE},
      {ZLV_CUTOFF, 0, NODE_CUTOFF},
      {ZLV_UNBOUNDED, 0, NODE_UNBOUNDED},
      {ZLV_INF_OR_UNBD, 0, NODE_INFORUNBD},
      {ZLV_NUMERIC, 0, NODE_INFORUNBD},
      {ZLV_SUBOPTIMAL, 1, NODE_INFORUNBD},
      {ZLV_ITERATION_LIMIT, 0, NODE_INTERRUPTED},
      {ZLV_TIME_LIMIT, 0, NODE_INTERRUPTED},
      {ZLV_WORK_LIMIT, 0, NODE_INTERRUPTED},
      {ZLV_INTERRUPTED, 0, NODE_INTERRUPTED},
      {ZLV_MEM_LIMIT, 0, NODE_INTERRUPTED},
  };
  for (const outcome &o : table) {
    EXPECT_EQ(nodelpoutcome(o.lp, o.branchleft), o.node) << o.lp;
  }
}

}  // namespace

namespace {

// Leaf statistics: a root that ends integral or infeasible counts as a leaf of its worker, and
// as a one-heavy leaf when its binaries fixed at 1 outnumber 1.5 times its fixed non-binaries
// and 1.5 times (plus one) its binaries fixed at 0. Fixed columns come from the bounds; one free
// binary of cost 1 leaves the root LP integral at 0 (or infeasible under a row it cannot meet).
TEST_F(NodeTree, LeafStatistics) {
  const struct {
    int ones, zeros, ints;
    bool infeasible;
    double heavy;
  } cases[] = {{3, 0, 0, false, 1}, {2, 1, 0, false, 0}, {3, 0, 2, false, 0},
               {4, 1, 2, false, 1}, {3, 0, 0, true, 1},  {0, 0, 0, false, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.ones) + " ones " + std::to_string(c.zeros) + " zeros " +
                 std::to_string(c.ints) + " integers" + (c.infeasible ? " infeasible" : ""));
    miptest::mipdef d;
    d.addcol(1, 0, 1, 'B');
    for (int k = 0; k < c.ones; ++k) d.addcol(1, 1, 1, 'B');
    for (int k = 0; k < c.zeros; ++k) d.addcol(1, 0, 0, 'B');
    for (int k = 0; k < c.ints; ++k) d.addcol(1, 2, 2, 'I');
    d.rows.push_back(miptest::row{{{0, 1}}, '>', c.infeasible ? 2.0 : 0.0});
    ZLVmodel *m = build(d);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    const int st = r.root->data->status;
    EXPECT_EQ(st, c.infeasible ? NODE_INFEASIBLE : NODE_LEAF);
    EXPECT_EQ(r.w->leaves, 1.0);
    EXPECT_EQ(r.w->oneheavyleaves, c.heavy);
  }
}

// Trimming the changes a node found: columns 6..8 are integers in [0, 9] globally (reference
// range 9, kept share 0.5 by default). A change stays when the LP point sits at it or when it
// cuts the range to at most the share; entries before the first one examined and binary
// fixings always stay, and the kept ones keep their order.
TEST_F(NodeTree, TrimDropsChangesThatNeitherBindNorNarrowTheRange) {
  struct entry {
    char sense;
    int32_t col;
    double value;
    double x;  // LP value of the column
    bool kept;
  };
  const entry entries[] = {
      {'<', 6, 7.0, 7.0, true},          // binds at the LP point
      {'<', 6, 4.5, 2.0, true},          // range 4.5 of 9
      {'<', 7, 5.0, 2.0, false},         // range 5 of 9, LP point inside
      {'>', 8, 4.5, 6.0, true},          // range 4.5 of 9
      {'>', 8, 4.0, 6.0, false},         // range 5 of 9
      {'>', 8, 4.0, 4.0 - 1e-11, true},  // at the bound within 1e-10
      {'<', 0, 0.0, 0.0, true},          // binary fixings cost nothing to keep
      {'>', 1, 1.0, 1.0, true},
      {'>', 8, 1.0, 6.0, true},          // a one-fix stays though the LP point is inside
  };
  // Each row: the entries of one node (distinct columns), by index into entries.
  const std::vector<std::vector<int>> nodes = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {0, 2, 3},
                                               {2, 4, 6}, {8}, {2, 8}};
  for (const double share : {0.5, 1.0, 0.0}) {
    for (const int asroot : {0, 1}) {
      for (const auto &list : nodes) {
        SCOPED_TRACE("share " + std::to_string(share) + (asroot ? " root" : "") + " first entry " +
                     std::to_string(list[0]) + " of " + std::to_string(list.size()));
        mipsearch *s = setup();
        ASSERT_NE(s, nullptr);
        ZLVenv *e = mipenv(s);
        ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_LOCALBDTHR", share), 0);
        mipnode *root = nullptr;
        mipnode *child = nullptr;
        ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
        ASSERT_EQ(nodecreate(root, s, &child), 0);
        mipnode *node = asroot ? root : child;
        node->data->isroot = static_cast<char>(asroot);
        // The branching change made before processing began is never examined.
        ASSERT_EQ(nodeaddbdchg(e, node, '<', 7, 8.0), 0);
        const int32_t first = node->nbdchg;
        std::vector<double> x(9, 0.5);
        std::vector<const entry *> expect;
        for (const int k : list) {
          const entry &c = entries[k];
          ASSERT_EQ(nodeaddbdchg(e, node, c.sense, c.col, c.value), 0);
          x[c.col] = c.x;
          const bool binds = std::fabs(c.x - c.value) <= 1e-10;
          const bool fix = (c.sense == '<' && c.value == 0.0) || (c.sense == '>' && c.value == 1.0);
          if (asroot || fix || share >= 1.0 || (share > 0.0 ? c.kept : binds)) expect.push_back(&c);
        }
        ASSERT_EQ(nodelpinfonew(e, node), 0);
        node->data->lp->x = x.data();
        ASSERT_EQ(nodetrimbdchgs(node, first, &wc), 0);
        node->data->lp->x = nullptr;
        ASSERT_EQ(node->nbdchg, first + static_cast<int32_t>(expect.size()));
        EXPECT_EQ(node->bdchg[0].col, 7);
        EXPECT_EQ(node->bdchg[0].value, 8.0);
        for (size_t k = 0; k < expect.size(); ++k) {
          EXPECT_EQ(node->bdchg[first + k].sense, expect[k]->sense);
          EXPECT_EQ(node->bdchg[first + k].col, expect[k]->col);
          EXPECT_EQ(node->bdchg[first + k].value, expect[k]->value);
        }
        const bool trimmed = expect.size() < list.size();
        EXPECT_EQ((node->flags & NODE_TRIMMEDFLAG) != 0, trimmed);
        // A child of a trimmed header inherits the flag.
        mipnode *grand = nullptr;
        ASSERT_EQ(nodecreate(node, s, &grand), 0);
        EXPECT_EQ((grand->flags & NODE_TRIMMEDFLAG) != 0, trimmed);
        ASSERT_EQ(noderelease(e, root, nullptr, NODE_HEADERONLY), 0);
        if (!asroot) {
          ASSERT_EQ(noderelease(e, child, nullptr, NODE_HEADERONLY), 0);
        }
        ASSERT_EQ(noderelease(e, grand, nullptr, NODE_GONE), 0);
        if (asroot) {
          ASSERT_EQ(noderelease(e, child, nullptr, NODE_GONE), 0);
        }
        mipfree(e, &s);
      }
    }
  }
}

// The work reading at which a node LP of the parallel tree is preempted.
TEST(NodePreemption, LimitFromTheReferenceWork) {
  struct limitcase {
    double f, ofs, ref, used, now, cap, hard;
    double limit;
  } cases[] = {
      {2.0, 0.0, 100.0, 30.0, 1000.0, 1e100, 1e100, 1170.0},  // 2 x 100 - 30 from now
      {0.0, 0.0, 100.0, 0.0, 1000.0, 1e100, 1e100, 1110.0},   // 0 reads as 1.1
      {1.0, 50.0, 100.0, 500.0, 1000.0, 1e100, 1e100, 1050.0},  // at least the offset
      {1.0, 10.0, 100.0, 0.0, 1000.0, 1050.0, 1e100, 1050.0},   // capped by the soft limit
      {1.0, 0.0, 100.0, 0.0, 1000.0, 1e100, 1100.0, 1e100},     // reaches the LP's work limit
      {1e100, 0.0, 100.0, 0.0, 1000.0, 1e100, 1e100, 1e100},    // off
  };
  for (const limitcase &c : cases) {
    EXPECT_DOUBLE_EQ(nodepreemptlimit(c.f, c.ofs, c.ref, c.used, c.now, c.cap, c.hard), c.limit)
        << "f " << c.f << " ofs " << c.ofs << " used " << c.used;
  }
}

}  // namespace
