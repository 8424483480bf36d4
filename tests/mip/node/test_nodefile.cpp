// Node files: node records packed and read back (flattened against the global bounds, each
// record led by its own size), damaged records rejected with 10019 and nothing left behind;
// batches compressed, raw or held in memory that give back exactly the nodes that went out;
// the spill's memory rule; write failures that end the solve with 10019 and keep the batch in
// memory; and whole solves with a tiny NodefileStart that reach the optimum of enumeration,
// while a batch that cannot be read back ends the solve with 10019 instead of an unproven answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "miptest.h"
#include "mip/mip.h"
#include "mip/jobs/mipjobs.h"
#include "mip/node/nodefile.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
namespace fs = std::filesystem;


class NodeFile : public miptest::MipEnv {
 protected:
  void SetUp() override {
    miptest::MipEnv::SetUp();
    dir = fs::temp_directory_path() /
          ("zlvnodefiletest" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    nodefilesetfaults(nullptr);
    miptest::MipEnv::TearDown();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A search set up on a small knapsack without presolve; for spills (spill set) with a tiny
  // NodefileStart and, when withdir is set, the private directory under dir. *model (when
  // given) receives the knapsack's model.
  void knapsacksearch(unsigned seed, bool spill, bool withdir, workctr *wc, mipsearch **s,
                      ZLVmodel **model = nullptr) {
    double best = 0;
    ZLVmodel *m = build(miptest::dpknapsacks(seed, 10, &best));
    if (model != nullptr) *model = m;
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    if (spill) {
      ASSERT_EQ(ZLVsetdblparam(me, "NodefileStart", 1e-9), 0);
    }
    if (withdir) {
      ASSERT_EQ(ZLVsetstrparam(me, "NodefileDir", dir.c_str()), 0);
    }
    workctrinit(wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, s, wc), 0);
  }
  static int64_t inuse(ZLVenv *e) {
    memusageflush(e, threadmemrec(e));
    return e->master->mem.inuse;
  }
  // Sets a model up for node files: a tiny NodefileStart, batches of a few nodes, no cuts or
  // heuristics (so that the tree is large), the private directory under dir.
  void nodefiles(ZLVmodel *m, int threads) {
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "NodefileStart", 1e-9), 0);
    ASSERT_EQ(ZLVsetstrparam(e, "NodefileDir", dir.c_str()), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    // Dives give way to the queue once an incumbent exists: most open nodes then sit in the
    // queue, where node files come from.
    ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_ASPIRE", 0), 0);
  }
  fs::path dir;
};

// Offsets of a node record's fields (native order, no alignment).
constexpr size_t AT_SIZE = 0, AT_INDEX = 8, AT_ZEROS = 12, AT_ONES = 16, AT_CHANGES = 20,
                 AT_SEQUENCE = 24, AT_FLAGS = 32, AT_BRDIR = 48, AT_STATUS = 61, AT_ESTIMATE = 81, AT_ROWS = 89,
                 AT_BASIS = 93;

template <typename T>
T peek(const std::vector<unsigned char> &b, size_t at) {
  T v{};
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
template <typename T>
void poke(std::vector<unsigned char> &b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// Records of single nodes: the record size of the counts (the fixed part is 93 bytes, the size
// counts 96 and rounds down to a multiple of 4), the same from the restored node, and the
// fixings back in their own lists.
TEST_F(NodeFile, RecordSizeFollowsTheCounts) {
  workctr wc;
  mipsearch *s = nullptr;
  ASSERT_NO_FATAL_FAILURE(knapsacksearch(3, false, false, &wc, &s));
  ZLVenv *e = mipenv(s);
  ASSERT_EQ(s->prob.n, 10);
  ASSERT_EQ(s->prob.m, 2);
  struct shape {
    int32_t changes, zeros, ones;
    bool basis;
    uint64_t size;
  };
  // With a basis of 10 columns and 2 rows: (2 * 10 + 2 + 31) / 32 = 1 word.
  const shape shapes[] = {
      {3, 0, 0, false, 132},  // 96 + 39 = 135: 93 + 39 bytes written, no padding
      {0, 0, 0, false, 96},   // 93 bytes and 3 of padding
      {1, 2, 1, false, 120},  // 96 + 13 + 12 = 121
      {2, 0, 0, true, 124},   // 96 + 4 + 26 = 126
      {0, 3, 3, true, 124},   // 96 + 4 + 24
  };
  for (const shape &sh : shapes) {
    SCOPED_TRACE(std::to_string(sh.changes) + " " + std::to_string(sh.zeros) + " " +
                 std::to_string(sh.ones) + (sh.basis ? " basis" : ""));
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    int32_t j = 0;
    for (int32_t k = 0; k < sh.changes; ++k) ASSERT_EQ(nodeaddbdchg(e, node, '<', j++, 0.5), 0);
    for (int32_t k = 0; k < sh.zeros; ++k) ASSERT_EQ(nodeaddbdchg(e, node, '<', j++, 0.0), 0);
    for (int32_t k = 0; k < sh.ones; ++k) ASSERT_EQ(nodeaddbdchg(e, node, '>', j++, 1.0), 0);
    if (sh.basis) {
      const int32_t vb[10] = {0, -1, -2, -3, 0, -1, 0, 0, -2, -1};
      const int32_t cb[2] = {-1, 0};
      ASSERT_EQ(nodepackbasis(e, node, 10, 2, vb, cb), 0);
    }
    EXPECT_EQ(nodefilerecsize(node), sh.size);
    unsigned char *buf = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(nodefilepackbatch(s, &node, 1, &buf, &size), 0);
    std::vector<unsigned char> rec(buf, buf + size);
    envfree(e, buf);
    EXPECT_EQ(size, sh.size);
    EXPECT_EQ(peek<uint64_t>(rec, AT_SIZE), sh.size);
    EXPECT_EQ(peek<int32_t>(rec, AT_INDEX), -1);
    EXPECT_EQ(peek<int32_t>(rec, AT_CHANGES), sh.changes);
    EXPECT_EQ(peek<int32_t>(rec, AT_ZEROS), sh.zeros);
    EXPECT_EQ(peek<int32_t>(rec, AT_ONES), sh.ones);
    EXPECT_EQ(peek<int32_t>(rec, AT_ROWS), sh.basis ? 2 : 0);
    mipnode *back = nullptr;
    ASSERT_EQ(nodefileunpackbatch(s, rec.data(), rec.size(), 1, 0, &back), 0);
    EXPECT_EQ(nodefilerecsize(back), sh.size);
    EXPECT_EQ(back->nzerofix, sh.zeros);
    EXPECT_EQ(back->nonefix, sh.ones);
    EXPECT_EQ(back->nbdchg, sh.changes + sh.zeros + sh.ones);
    EXPECT_EQ(back->data->basisrows, sh.basis ? 2 : 0);
    EXPECT_EQ(back->data->packedbasis != nullptr, sh.basis);
    if (sh.basis) {
      int32_t va[10], ca[2], vb[10], cb[2];
      nodeunpackbasis(node, 10, 2, va, ca);
      nodeunpackbasis(back, 10, 2, vb, cb);
      EXPECT_EQ(std::vector<int32_t>(va, va + 10), std::vector<int32_t>(vb, vb + 10));
      EXPECT_EQ(std::vector<int32_t>(ca, ca + 2), std::vector<int32_t>(cb, cb + 2));
    }
    ASSERT_EQ(noderelease(e, back, nullptr, NODE_GONE), 0);
    ASSERT_EQ(noderelease(e, node, nullptr, NODE_GONE), 0);
  }
  mipfree(e, &s);
}

// Nodes with a path of bound changes are packed against the global bounds and come back as
// parentless nodes with the same bounds, data, status and stored basis.
TEST_F(NodeFile, RecordsRoundTrip) {
  workctr wc;
  mipsearch *s = nullptr;
  ASSERT_NO_FATAL_FAILURE(knapsacksearch(3, false, false, &wc, &s));
  ZLVenv *e = mipenv(s);
  const int32_t n = s->prob.n;
  const int64_t base = inuse(e);
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  // The root repeats a global bound (not written) and fixes column 0.
  ASSERT_EQ(nodeaddbdchg(e, root, '<', 1, 1.0), 0);
  ASSERT_EQ(nodeaddbdchg(e, root, '<', 0, 0.0), 0);
  const int32_t statuses[3] = {NODE_OPEN, NODE_REQUEUE, NODE_CHANGED};
  std::vector<mipnode *> nodes;
  for (int c = 0; c < 3; ++c) {
    mipnode *child = nullptr;
    ASSERT_EQ(nodecreate(root, s, &child), 0);
    ASSERT_EQ(nodeaddbdchg(e, child, '>', 2 + c, 1.0), 0);
    ASSERT_EQ(nodeaddbdchg(e, child, '=', 7, c == 1 ? 1.0 : 0.0), 0);
    ASSERT_EQ(nodeaddbdchg(e, child, '<', 8, 0.5), 0);
    if (c == 2) {
      ASSERT_EQ(nodeaddbdchg(e, child, '>', 9, 0.25), 0);
    }
    child->data->bound = 10.0 * c;
    child->data->estimate = 3.5 + c;
    child->data->key = 10.0 * c + std::ldexp(1.0, -47);
    child->data->lpval = 2.25 * c;
    child->data->brcol = 2 + c;
    child->data->brval = 0.5;
    child->data->brdir = '>';
    child->data->depth = 4;
    child->data->status = statuses[c];
    // The processing record: a node processed by worker 3 as its eighth, a trimmed node put back.
    if (c == 0) nodesetprocessing(child, 3, 7.0);
    if (c == 1) child->flags |= NODE_TRIMMEDFLAG;
    if (c != 2) {
      std::vector<int32_t> vb(n), cb(s->prob.m);
      for (int32_t j = 0; j < n; ++j) vb[j] = -(j % 4);
      for (int32_t i = 0; i < s->prob.m; ++i) cb[i] = i % 2 == 0 ? 0 : -1;
      ASSERT_EQ(nodepackbasis(e, child, n, s->prob.m, vb.data(), cb.data()), 0);
    }
    nodes.push_back(child);
  }
  unsigned char *buf = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(nodefilepackbatch(s, nodes.data(), 3, &buf, &size), 0);
  std::vector<unsigned char> good(buf, buf + size);
  envfree(e, buf);
  std::vector<mipnode *> back(3, nullptr);
  ASSERT_EQ(nodefileunpackbatch(s, good.data(), good.size(), 3, 0, back.data()), 0);
  uint64_t at = 0;
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const mipnode *a = nodes[c];
    const mipnode *b = back[c];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->data->search, s);
    EXPECT_EQ(b->data->bound, a->data->bound);
    EXPECT_EQ(b->data->estimate, a->data->estimate);
    EXPECT_EQ(b->data->key, a->data->key);
    EXPECT_EQ(b->data->lpval, a->data->lpval);
    EXPECT_EQ(b->data->brcol, a->data->brcol);
    EXPECT_EQ(b->data->brval, a->data->brval);
    EXPECT_EQ(b->data->brdir, a->data->brdir);
    EXPECT_EQ(b->data->depth, a->data->depth);
    EXPECT_EQ(b->data->status, statuses[c]);
    // The record does not carry the symmetry phase: no fixing over orbits below a restored node.
    EXPECT_EQ(b->data->symphase, 0);
    EXPECT_GT(b->number, a->number);
    EXPECT_EQ(b->sequence, a->sequence);
    EXPECT_EQ(nodelastworker(b), c == 0 ? 3u : NODE_NOWORKER);
    EXPECT_EQ(b->flags & NODE_TRIMMEDFLAG, c == 1 ? NODE_TRIMMEDFLAG : 0u);
    EXPECT_EQ(b->flags & ~(NODE_NOWORKER | NODE_TRIMMEDFLAG), 0u);  // no child headers
    // Column 0 and 7 fixed to 0 (7 to 1 in the second child), the branched column to 1, the
    // upper bound of 8 (and the lower bound of 9 in the third child).
    EXPECT_EQ(b->nzerofix, c == 1 ? 1 : 2);
    EXPECT_EQ(b->nonefix, c == 1 ? 2 : 1);
    EXPECT_EQ(b->nbdchg - b->nzerofix - b->nonefix, c == 2 ? 2 : 1);
    std::vector<double> la(s->prob.lb, s->prob.lb + n), ua(s->prob.ub, s->prob.ub + n);
    std::vector<double> lb = la, ub = ua;
    for (const mipnode *p = a; p != nullptr; p = p->parent) nodeapplyhdr(p, la.data(), ua.data(), nullptr);
    nodeapplyhdr(b, lb.data(), ub.data(), nullptr);
    EXPECT_EQ(lb, la);
    EXPECT_EQ(ub, ua);
    ASSERT_EQ(b->data->packedbasis != nullptr, a->data->packedbasis != nullptr);
    if (a->data->packedbasis != nullptr) {
      EXPECT_EQ(b->data->basisrows, a->data->basisrows);
      std::vector<int32_t> va(n), ca(s->prob.m), vb2(n), cb2(s->prob.m);
      nodeunpackbasis(a, n, s->prob.m, va.data(), ca.data());
      nodeunpackbasis(b, n, s->prob.m, vb2.data(), cb2.data());
      EXPECT_EQ(va, vb2);
      EXPECT_EQ(ca, cb2);
    }
    // Each record starts with its own size, the one of the restored node.
    EXPECT_EQ(peek<uint64_t>(good, at), nodefilerecsize(b));
    at += nodefilerecsize(b);
  }
  EXPECT_EQ(at, good.size());
  for (mipnode *b : back) ASSERT_EQ(noderelease(e, b, nullptr, NODE_GONE), 0);
  // A record naming a search copy joins the active search when the main flag is set.
  {
    std::vector<unsigned char> copy = good;
    poke<int32_t>(copy, AT_INDEX, 5);
    mipnode *node = nullptr;
    ASSERT_EQ(nodefileunpackbatch(s, copy.data(), peek<uint64_t>(copy, AT_SIZE), 1, 1, &node), 0);
    EXPECT_EQ(node->data->search, s);
    ASSERT_EQ(noderelease(e, node, nullptr, NODE_GONE), 0);
  }
  // Damaged batches: every shorter length, a record size that is not the one of its counts, a
  // search index naming no search, fields outside their ranges, a column outside the model, a
  // sense that does not exist, padding that is not zero, a count larger than the batch,
  // trailing bytes. Each gives 10019 and leaves no node behind.
  const int64_t before = inuse(e);
  // The first record: its bound changes after the basis, then its fixings, then the padding.
  const size_t first = peek<uint64_t>(good, AT_SIZE);
  const size_t changesat = AT_BASIS + 4 * ((2 * static_cast<size_t>(n) + peek<int32_t>(good, AT_ROWS) + 31) / 32);
  const size_t fixesat = changesat + 13 * static_cast<size_t>(peek<int32_t>(good, AT_CHANGES));
  ASSERT_LT(fixesat + 4 * static_cast<size_t>(peek<int32_t>(good, AT_ZEROS) + peek<int32_t>(good, AT_ONES)), first);
  struct damage {
    const char *what;
    std::vector<unsigned char> bytes;
    int32_t count;
  };
  std::vector<damage> cases;
  for (uint64_t len = 0; len < good.size(); len += 1 + len / 16) {
    cases.push_back({"short", std::vector<unsigned char>(good.begin(), good.begin() + len), 3});
  }
  auto edited = [&](const char *what, auto edit) {
    damage d{what, good, 3};
    edit(d.bytes);
    cases.push_back(d);
  };
  edited("size +4", [&](auto &b) { poke<uint64_t>(b, AT_SIZE, first + 4); });
  edited("size -4", [&](auto &b) { poke<uint64_t>(b, AT_SIZE, first - 4); });
  edited("size huge", [&](auto &b) { poke<uint64_t>(b, AT_SIZE, ~uint64_t{0} - 3); });
  edited("index names no search", [&](auto &b) { poke<int32_t>(b, AT_INDEX, 5); });
  edited("index -2", [&](auto &b) { poke<int32_t>(b, AT_INDEX, -2); });
  edited("negative count", [&](auto &b) { poke<int32_t>(b, AT_ZEROS, -1); });
  edited("rows", [&](auto &b) { poke<int32_t>(b, AT_ROWS, 1 << 30); });
  edited("status", [&](auto &b) { poke<int32_t>(b, AT_STATUS, NODE_UNBOUNDED + 1); });
  edited("direction", [&](auto &b) { b[AT_BRDIR] = 'x'; });
  edited("sequence", [&](auto &b) { poke<double>(b, AT_SEQUENCE, -1.0); });
  edited("flags", [&](auto &b) {
    EXPECT_EQ(peek<uint32_t>(b, AT_FLAGS), 3u);
    poke<uint32_t>(b, AT_FLAGS, 3u | 1u << 16);  // claims child headers
  });
  edited("sense", [&](auto &b) { b[changesat] = 'x'; });
  edited("column", [&](auto &b) { poke<int32_t>(b, changesat + 1, n + 5); });
  edited("negative column", [&](auto &b) { poke<int32_t>(b, changesat + 1, -3); });
  edited("fixed column", [&](auto &b) { poke<int32_t>(b, fixesat, n); });
  edited("negative fixed column", [&](auto &b) { poke<int32_t>(b, fixesat, -1); });
  edited("padding", [&](auto &b) { b[first - 1] = 1; });
  cases.push_back({"count", good, 4});
  edited("trailing", [](auto &b) { b.push_back(0); });
  cases.push_back({"fewer", good, 2});
  for (const damage &d : cases) {
    SCOPED_TRACE(std::string(d.what) + " " + std::to_string(d.bytes.size()));
    std::vector<mipnode *> out(4, reinterpret_cast<mipnode *>(1));
    EXPECT_EQ(nodefileunpackbatch(s, d.bytes.data(), d.bytes.size(), d.count, 0, out.data()),
              ZLV_ERROR_NODEFILE);
    for (mipnode *o : out) {
      if (o != reinterpret_cast<mipnode *>(1)) {
        EXPECT_EQ(o, nullptr);
      }
    }
    EXPECT_EQ(inuse(e), before);
  }
  for (mipnode *c : nodes) ASSERT_EQ(noderelease(e, c, nullptr, NODE_GONE), 0);
  ASSERT_EQ(noderelease(e, root, nullptr, NODE_GONE), 0);
  EXPECT_EQ(inuse(e), base);
  mipfree(e, &s);
}

// Flattening puts the bounds of the node's whole path that are tighter than the global bounds
// into its own header (the parent link stays), so that the record of the flattened header is
// byte for byte the record packed from the path; a change the global bounds caught up with is
// left out.
TEST_F(NodeFile, FlattenedHeaderWritesTheRecordOfThePath) {
  workctr wc;
  mipsearch *s = nullptr;
  ASSERT_NO_FATAL_FAILURE(knapsacksearch(3, false, false, &wc, &s));
  ZLVenv *e = mipenv(s);
  const int32_t n = s->prob.n;
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  ASSERT_EQ(nodeaddbdchg(e, root, '<', 0, 0.0), 0);
  ASSERT_EQ(nodeaddbdchg(e, root, '<', 5, 0.5), 0);
  mipnode *mid = nullptr;
  ASSERT_EQ(nodecreate(root, s, &mid), 0);
  ASSERT_EQ(nodeaddbdchg(e, mid, '>', 1, 1.0), 0);
  ASSERT_EQ(nodeaddbdchg(e, mid, '<', 5, 0.25), 0);  // tighter than the root's
  ASSERT_EQ(nodeaddbdchg(e, mid, '=', 6, 0.0), 0);
  mipnode *leaf = nullptr;
  ASSERT_EQ(nodecreate(mid, s, &leaf), 0);
  ASSERT_EQ(nodeaddbdchg(e, leaf, '>', 7, 0.5), 0);
  ASSERT_EQ(nodeaddbdchg(e, leaf, '<', 2, 1.0), 0);  // the global bound again
  std::vector<int32_t> vb(n, -1), cb(s->prob.m, 0);
  ASSERT_EQ(nodepackbasis(e, leaf, n, s->prob.m, vb.data(), cb.data()), 0);
  auto pathbounds = [&](const mipnode *node) {
    std::vector<double> lb(s->prob.lb, s->prob.lb + n), ub(s->prob.ub, s->prob.ub + n);
    for (const mipnode *p = node; p != nullptr; p = p->parent) nodeapplyhdr(p, lb.data(), ub.data(), nullptr);
    return std::make_pair(lb, ub);
  };
  const auto before = pathbounds(leaf);
  unsigned char *buf = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(nodefilepackbatch(s, &leaf, 1, &buf, &size), 0);
  const std::vector<unsigned char> frompath(buf, buf + size);
  envfree(e, buf);
  mipnode *flat = leaf;
  ASSERT_EQ(nodeflatten(&flat, &wc), 0);
  EXPECT_EQ(flat->parent, mid);
  // The changes of column 7 ('>' 0.5) and column 5 ('<' 0.25, the tighter one), the fixings of
  // 0 and 6 to zero and of 1 to one; column 2 repeats its global bound.
  EXPECT_EQ(flat->nzerofix, 2);
  EXPECT_EQ(flat->nonefix, 1);
  EXPECT_EQ(flat->nbdchg, 5);
  std::vector<double> lb(s->prob.lb, s->prob.lb + n), ub(s->prob.ub, s->prob.ub + n);
  nodeapplyhdr(flat, lb.data(), ub.data(), nullptr);
  EXPECT_EQ(std::make_pair(lb, ub), before);
  EXPECT_EQ(nodefilerecsize(flat), frompath.size());
  std::vector<unsigned char> own(frompath.size(), 0xee);
  nodefilepack(flat, own.data());
  EXPECT_EQ(own, frompath);
  ASSERT_EQ(noderelease(e, flat, nullptr, NODE_GONE), 0);
  ASSERT_EQ(noderelease(e, mid, nullptr, NODE_GONE), 0);
  ASSERT_EQ(noderelease(e, root, nullptr, NODE_GONE), 0);
  mipfree(e, &s);
}

// A record joins the search its index names: the active search (here a search copy running
// below the main one) for the main search's index or with the main flag set, the running copy
// of that index otherwise; an index naming no running search is a damaged record.
TEST_F(NodeFile, RecordsJoinTheSearchTheirIndexNames) {
  workctr wc;
  mipsearch *s = nullptr;
  ZLVmodel *m = nullptr;
  ASSERT_NO_FATAL_FAILURE(knapsacksearch(3, false, false, &wc, &s, &m));
  mipsearch *copy = nullptr;
  ASSERT_EQ(mipsetup(m, s, &copy, &wc), 0);
  ZLVenv *e = mipenv(s);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  ASSERT_EQ(nodeaddbdchg(e, node, '<', 3, 0.0), 0);
  unsigned char *buf = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(nodefilepackbatch(s, &node, 1, &buf, &size), 0);
  std::vector<unsigned char> good(buf, buf + size);
  envfree(e, buf);
  ASSERT_EQ(noderelease(e, node, nullptr, NODE_GONE), 0);
  copy->copyindex = 2;
  s->active = copy;
  struct join {
    int32_t index;
    int mainflag;
    mipsearch *want;  // NULL: refused with 10019
  };
  const join joins[] = {
      {-1, 0, copy}, {2, 0, copy}, {3, 0, nullptr}, {0, 0, nullptr},
      {-1, 1, copy}, {3, 1, copy}, {-2, 1, nullptr},
  };
  for (const join &j : joins) {
    SCOPED_TRACE(std::to_string(j.index) + " main " + std::to_string(j.mainflag));
    std::vector<unsigned char> rec = good;
    poke<int32_t>(rec, AT_INDEX, j.index);
    mipnode *back = nullptr;
    const int rc = nodefileunpackbatch(s, rec.data(), rec.size(), 1, j.mainflag, &back);
    if (j.want == nullptr) {
      EXPECT_EQ(rc, ZLV_ERROR_NODEFILE);
      EXPECT_EQ(back, nullptr);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(back->data->search, j.want);
    EXPECT_EQ(back->nzerofix, 1);
    ASSERT_EQ(noderelease(e, back, nullptr, NODE_GONE), 0);
  }
  s->active = s;
  mipfree(e, &copy);
  mipfree(e, &s);
}

// Whole solves with node files reach the optimum of enumeration with one thread and with four,
// with compressed batches and with batches stored raw. A directory that cannot be made or a
// batch that cannot be written ends the solve with 10019 and its message (the batch stays in
// memory until the model goes); a batch that cannot be read back, or that was damaged on disk,
// ends it with 10019 too: never a claimed optimum.
TEST_F(NodeFile, SolvesWithInjectedFailures) {
  struct fault {
    const char *name;
    nodefilefaults f;
    bool fails;       // the fault, once it fires, ends the solve with 10019
    const char *msg;  // the error message then
  };
  const fault table[] = {
      {"none", {2000, 0, 0, 0, 0, 0}, false, ""},
      {"raw batches", {2000, 0, 0, 0, 0, 0, 1}, false, ""},
      {"mkdir", {2000, 1, 0, 0, 0, 0}, true, "Unable to create node files in directory"},
      {"first write", {2000, 0, 1, 0, 0, 0}, true, "Unable to write node file"},
      {"third write", {2000, 0, 3, 0, 0, 0}, true, "Unable to write node file"},
      {"read", {2000, 0, 0, 1, 0, 0}, true, "Unable to open node file"},
      {"changed byte", {2000, 0, 0, 0, 1, 0}, true, "Unable to extract node data from node file"},
      {"changed byte, raw", {2000, 0, 0, 0, 1, 0, 1}, true, "Unable to extract node data from node file"},
      {"cut short", {2000, 0, 0, 0, 0, 2}, true, "Unable to read node file"},
  };
  for (unsigned seed : {11u, 12u}) {
    double best = 0;
    const miptest::mipdef def = miptest::dpknapsacks(seed, 40, &best);
    for (const fault &f : table) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(std::string(f.name) + " seed " + std::to_string(seed) + " threads " +
                     std::to_string(threads));
        nodefilesetfaults(&f.f);
        ZLVmodel *m = build(def);
        nodefiles(m, threads);
        miptest::logrec log;
        miptest::capturelog(m, &log);
        const int rc = ZLVoptimize(m);
        // A fault fires only when the solve comes that far (a third write, a read back).
        nodefilefaults left{};
        nodefilegetfaults(&left);
        const bool fired = left.mkdirfail + left.writefail + left.readfail + left.corrupt + left.truncate == 0;
        // A write fault ends the solve where it fires; damage on disk only when it is read back.
        const bool writing = f.f.mkdirfail + f.f.writefail > 0;
        if (!f.fails || !fired || (!writing && rc == 0)) {
          ASSERT_EQ(rc, 0);
          miptest::expectoptimal(m, best);
          if (!f.fails) {
            EXPECT_TRUE(log.contains("Created node file directory"));
          }
        } else {
          EXPECT_EQ(rc, ZLV_ERROR_NODEFILE);
          // (Reading an attribute clears the message: the message first.)
          EXPECT_NE(std::string(ZLVgeterrormsg(ZLVgetenv(m))).find(f.msg), std::string::npos)
              << ZLVgeterrormsg(ZLVgetenv(m));
          EXPECT_NE(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
          EXPECT_EQ(log.contains("ZLVaddnodefile failed, error = 10019"), writing);
        }
        nodefilesetfaults(nullptr);
        ZLVfreemodel(m);
        models.pop_back();
        // Every file and the private directory are gone with the model.
        EXPECT_TRUE(fs::is_empty(dir));
      }
    }
  }
}

// A taken directory name is skipped; the next one is made and used, and removed at the end.
TEST_F(NodeFile, TakenDirectoryNameIsSkipped) {
  fs::create_directory(dir / "zlvnodes0");
  const nodefilefaults f{2000, 0, 0, 0, 0, 0};
  nodefilesetfaults(&f);
  double best = 0;
  ZLVmodel *m = build(miptest::dpknapsacks(21, 40, &best));
  nodefiles(m, 1);
  miptest::logrec log;
  miptest::capturelog(m, &log);
  ASSERT_EQ(ZLVoptimize(m), 0);
  miptest::expectoptimal(m, best);
  EXPECT_TRUE(log.contains("zlvnodes1"));
  ZLVfreemodel(m);
  models.pop_back();
  EXPECT_TRUE(fs::exists(dir / "zlvnodes0"));
  EXPECT_FALSE(fs::exists(dir / "zlvnodes1"));
}

// What a node carries through a node file, with its bounds over the whole path.
struct nodeimage {
  double bound, estimate, key, lpval, brval, sequence;
  int32_t status, depth, brcol, basisrows;
  char brdir;
  uint32_t flags;
  std::vector<uint32_t> basis;
  std::vector<double> lb, ub;
  bool operator<(const nodeimage &o) const { return estimate < o.estimate; }
  bool operator==(const nodeimage &o) const = default;
};

nodeimage imageof(const mipnode *node, const mipsearch *s) {
  const mipnodedata *d = node->data;
  const int32_t n = s->prob.n;
  nodeimage im{d->bound, d->estimate, d->key, d->lpval, d->brval, node->sequence, d->status,
               d->depth, d->brcol, d->packedbasis != nullptr ? d->basisrows : 0, d->brdir,
               node->flags & (NODE_NOWORKER | NODE_TRIMMEDFLAG), {},
               std::vector<double>(s->prob.lb, s->prob.lb + n), std::vector<double>(s->prob.ub, s->prob.ub + n)};
  if (d->packedbasis != nullptr) {
    im.basis.assign(d->packedbasis, d->packedbasis + nodebasiswords(n, d->basisrows));
  }
  for (const mipnode *p = node; p != nullptr; p = p->parent) nodeapplyhdr(p, im.lb.data(), im.ub.data(), nullptr);
  return im;
}

// Every form a batch can take (compressed on disk, raw on disk when compression is not to be
// had, held in memory compressed or raw when files are disabled) gives back exactly the nodes
// that went out: the worst ones of the queue, each with its data, status, processing record,
// stored basis and the bounds of its whole path, and the queue's memory count.
TEST_F(NodeFile, BatchFormsKeepEveryNode) {
  workctr wc;
  mipsearch *s = nullptr;
  ASSERT_NO_FATAL_FAILURE(knapsacksearch(5, true, true, &wc, &s));
  ZLVenv *e = mipenv(s);
  nodequeue *q = s->queue;
  const int32_t n = s->prob.n;
  struct form {
    const char *name;
    int32_t nocompress;
    int32_t nofiles;
  };
  const form forms[] = {{"compressed", 0, 0}, {"raw", 1, 0}, {"in memory", 0, 1}, {"in memory raw", 1, 1}};
  std::mt19937 rng(99);
  for (const form &fm : forms) {
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(std::string(fm.name) + " " + std::to_string(trial));
      nodefilefaults f{1000.0 + 500.0 * (trial % 3), 0, 0, 0, 0, 0, fm.nocompress};
      nodefilesetfaults(&f);
      q->nofiles = fm.nofiles;
      // Parents with changes of their own, kept while their children wait in the queue.
      std::vector<mipnode *> parents;
      for (int k = 0; k < 3; ++k) {
        mipnode *p = nullptr;
        ASSERT_EQ(nodecreate(nullptr, s, &p), 0);
        ASSERT_EQ(nodeaddbdchg(e, p, '<', k, 0.0), 0);
        ASSERT_EQ(nodeaddbdchg(e, p, '>', 3 + k, 1.0), 0);
        ASSERT_EQ(nodeaddbdchg(e, p, '<', 9, 0.75), 0);
        parents.push_back(p);
      }
      std::vector<nodeimage> before;
      const int count = 30 + trial * 9;
      for (int k = 0; k < count; ++k) {
        mipnode *node = nullptr;
        ASSERT_EQ(nodecreate(k % 4 == 3 ? nullptr : parents[k % 3], s, &node), 0);
        mipnodedata *d = node->data;
        d->bound = static_cast<double>(rng() % 50);
        d->estimate = k;
        d->key = d->bound + 0.125 * k;
        d->lpval = d->bound - 0.5;
        d->status = k % 3 == 0 ? NODE_REQUEUE : NODE_OPEN;
        d->brcol = static_cast<int32_t>(rng() % 10);
        d->brval = 0.25 * (k % 4);
        d->brdir = k % 2 == 0 ? '<' : '>';
        if (k % 5 == 0) nodesetprocessing(node, k % 7, 3.0 + k);
        ASSERT_EQ(nodeaddbdchg(e, node, '<', static_cast<int32_t>(rng() % 10), 0.0), 0);
        ASSERT_EQ(nodeaddbdchg(e, node, '>', 8, 0.5), 0);
        if (k % 3 != 1) {
          // Stored rows beyond the model's (cut rows) as well.
          const int32_t rows = s->prob.m + k % 4;
          std::vector<int32_t> vb(n), cb(rows);
          for (int32_t &v : vb) v = -static_cast<int32_t>(rng() % 4);
          for (int32_t &c : cb) c = -static_cast<int32_t>(rng() % 2);
          ASSERT_EQ(nodepackbasis(e, node, n, rows, vb.data(), cb.data()), 0);
        }
        ASSERT_EQ(nodequeuepush(s, node), 0);
        before.push_back(imageof(node, s));
      }
      ASSERT_EQ(nodefilespill(s, &wc), 0);
      ASSERT_GT(q->nfiles, 0);
      EXPECT_GE(q->count, 10);
      EXPECT_EQ(q->count + nodefilecount(q), count);
      // The nodes that went out are the worst ones; the heap's top holds the best batch.
      double worstinmemory = -MIP_INF;
      for (int32_t k = 0; k < q->count; ++k) worstinmemory = std::max(worstinmemory, q->heap[k]->data->bound);
      EXPECT_LE(worstinmemory, nodefilebestbound(q, nullptr));
      for (int32_t k = 0; k < q->nfiles; ++k) {
        const nodefilerec &r = q->files[k];
        EXPECT_GE(r.bestbound, q->files[0].bestbound);
        EXPECT_EQ(r.compsize > 0, fm.nocompress == 0);
        if (fm.nofiles != 0) {
          EXPECT_EQ(r.number, -1);
          EXPECT_NE(r.data, nullptr);
          if (r.compsize > 0) {
            EXPECT_EQ(r.data[0], 0x78);  // a zlib stream at level 1
            EXPECT_EQ(r.data[1], 0x01);
          }
          continue;
        }
        ASSERT_GE(r.number, 0);
        EXPECT_EQ(r.data, nullptr);
        const fs::path file = dir / "zlvnodes0" / ("ZLVnodefile" + std::to_string(r.number));
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::file_size(file), r.compsize > 0 ? r.compsize : r.rawsize);
        if (r.compsize > 0) {
          std::FILE *fp = std::fopen(file.c_str(), "rb");
          ASSERT_NE(fp, nullptr);
          EXPECT_EQ(std::fgetc(fp), 0x78);
          EXPECT_EQ(std::fgetc(fp), 0x01);
          std::fclose(fp);
        }
      }
      // No directory is made while files are disabled.
      EXPECT_EQ(fs::exists(dir / "zlvnodes0"), fm.nofiles == 0);
      while (q->nfiles > 0) ASSERT_EQ(nodefileload(s, 0, &wc), 0);
      std::vector<nodeimage> after;
      for (int32_t k = 0; k < q->count; ++k) after.push_back(imageof(q->heap[k], s));
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      ASSERT_EQ(after.size(), before.size());
      for (size_t k = 0; k < after.size(); ++k) EXPECT_TRUE(after[k] == before[k]) << "node " << before[k].estimate;
      double mem = 0.0;
      for (int32_t k = 0; k < q->count; ++k) mem += nodememsize(q->heap[k]);
      EXPECT_NEAR(q->mem, mem, 1e-6);
      nodequeueprune(s, -MIP_INF);
      for (mipnode *p : parents) ASSERT_EQ(noderelease(e, p, nullptr, NODE_GONE), 0);
      nodefilefreeall(e, q);
    }
  }
  q->nofiles = 0;
  nodefilesetfaults(nullptr);
  mipfree(e, &s);
}

// The memory rule of the spill: batches of about 4 MB of node memory only once the open nodes
// exceed 4e6 bytes and the open and kept nodes together exceed NodefileStart gigabytes, with at
// least 10 nodes left in memory.
TEST_F(NodeFile, SpillFollowsTheMemoryRule) {
  workctr wc;
  mipsearch *s = nullptr;
  ASSERT_NO_FATAL_FAILURE(knapsacksearch(5, false, true, &wc, &s));
  ZLVenv *e = mipenv(s);
  nodequeue *q = s->queue;
  struct rule {
    const char *name;
    double start, H, K;
    int nodes;
    int32_t out;  // nodes written (0: none)
  };
  const rule rules[] = {
      {"open nodes below 4e6", 0.5, 3e6, 0.6e9 - 3e6, 60, 0},
      {"above both", 0.5, 5e6, 0.6e9 - 5e6, 60, 48},      // trunc(60 * 4e6 / 5e6)
      {"below the limit", 0.5, 5e6, 0.1e9, 60, 0},
      {"10 nodes stay", 0.5, 5e6, 0.6e9, 50, 40},           // 50 = 40 + 10
      {"fewer than 10 would stay", 0.5, 5e6, 0.6e9, 45, 0},  // 45 < 36 + 10
      {"default start", 1e100, 5e6, 0.6e9, 60, 0},
  };
  for (const rule &r : rules) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(ZLVsetdblparam(e, "NodefileStart", r.start), 0);
    double real = 0.0;
    for (int k = 0; k < r.nodes; ++k) {
      mipnode *node = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
      node->data->bound = k;
      ASSERT_EQ(nodequeuepush(s, node), 0);
      real += nodememsize(node);
    }
    // The queue counts the memory it is told: here as much as the rule needs.
    const double mem = q->mem, kept = q->keptmem;
    q->mem = r.H - real + mem;
    q->keptmem = r.K;
    ASSERT_EQ(nodefilespill(s, &wc), 0);
    EXPECT_EQ(nodefilecount(q), r.out);
    EXPECT_EQ(q->count + nodefilecount(q), r.nodes);
    if (r.out > 0) {
      // The worst nodes went out, in one batch.
      EXPECT_EQ(q->nfiles, 1);
      EXPECT_EQ(nodefilebestbound(q, nullptr), r.nodes - r.out);
    }
    q->mem -= r.H - real;
    q->keptmem = kept;
    nodequeueprune(s, -MIP_INF);
    EXPECT_NEAR(q->mem, 0.0, 1e-6);
  }
  mipfree(e, &s);
}

// A batch whose best bound reaches the cutoff is deleted without being read (its file may be
// gone); of a batch read back only the nodes below the cutoff join the queue.
TEST_F(NodeFile, CutoffBatchesAreDeletedUnread) {
  workctr wc;
  mipsearch *s = nullptr;
  ASSERT_NO_FATAL_FAILURE(knapsacksearch(6, true, true, &wc, &s));
  ZLVenv *e = mipenv(s);
  nodequeue *q = s->queue;
  const nodefilefaults f{1000, 0, 0, 0, 0, 0};
  nodefilesetfaults(&f);
  for (int k = 0; k < 60; ++k) {
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    node->data->bound = k;
    ASSERT_EQ(nodequeuepush(s, node), 0);
  }
  ASSERT_EQ(nodefilespill(s, &wc), 0);
  ASSERT_GE(q->nfiles, 2);
  const int32_t inmemory = q->count;
  // The best batch first: read back with the cutoff inside it.
  const double b0 = q->files[0].bestbound;
  const int32_t c0 = q->files[0].count;
  s->store->cutoff.store(b0 + 2.5);
  ASSERT_EQ(nodefileload(s, 0, &wc), 0);
  EXPECT_EQ(q->count, inmemory + std::min(c0, 3));
  for (int32_t k = 0; k < q->count; ++k) EXPECT_LT(q->heap[k]->data->bound, b0 + 2.5);
  // The next batch's best bound equals the cutoff: deleted unread although its file is gone.
  const double b1 = q->files[0].bestbound;
  s->store->cutoff.store(b1);
  const fs::path file = fs::path(q->filedir) / ("ZLVnodefile" + std::to_string(q->files[0].number));
  ASSERT_TRUE(fs::remove(file));
  const int32_t files = q->nfiles;
  const int32_t count = q->count;
  ASSERT_EQ(nodefileload(s, 0, &wc), 0);
  EXPECT_EQ(q->nfiles, files - 1);
  EXPECT_EQ(q->count, count);
  EXPECT_EQ(s->unresolved, 0);
  s->store->cutoff.store(MIP_INF);
  nodefilesetfaults(nullptr);
  nodequeueprune(s, -MIP_INF);
  mipfree(e, &s);
}

// A directory that cannot be made (NodefileDir names a path under a plain file) or a batch that
// cannot be written gives 10019 with its message and "ZLVaddnodefile failed, error = 10019";
// the batch stays in memory with its record, and every node comes back from it.
TEST_F(NodeFile, WriteFailureKeepsTheBatch) {
  const std::string plain = (dir / "plain").string();
  {
    std::FILE *f = std::fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  struct failure {
    const char *name;
    std::string nodefiledir;
    nodefilefaults faults;
    std::string msg;
  };
  const failure table[] = {
      {"under a file", plain + "/sub", {1000, 0, 0, 0, 0, 0}, "Unable to create node files in directory '" + plain + "/sub'"},
      {"mkdir", dir.string(), {1000, 1, 0, 0, 0, 0}, "Unable to create node files in directory '" + dir.string() + "'"},
      {"write", dir.string(), {1000, 0, 1, 0, 0, 0}, "Unable to write node file " + (dir / "zlvnodes0" / "ZLVnodefile0").string()},
  };
  for (const failure &fl : table) {
    SCOPED_TRACE(fl.name);
    workctr wc;
    mipsearch *s = nullptr;
    ASSERT_NO_FATAL_FAILURE(knapsacksearch(6, true, false, &wc, &s));
    ZLVenv *e = mipenv(s);
    ASSERT_EQ(ZLVsetstrparam(e, "NodefileDir", fl.nodefiledir.c_str()), 0);
    miptest::logrec log;
    ASSERT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, miptest::logcollect, &log), 0);
    nodequeue *q = s->queue;
    nodefilesetfaults(&fl.faults);
    for (int k = 0; k < 60; ++k) {
      mipnode *node = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
      node->data->bound = k;
      node->data->estimate = k;
      ASSERT_EQ(nodequeuepush(s, node), 0);
    }
    EXPECT_EQ(nodefilespill(s, &wc), ZLV_ERROR_NODEFILE);
    EXPECT_EQ(std::string(ZLVgeterrormsg(e)), fl.msg);
    EXPECT_TRUE(log.contains("ZLVaddnodefile failed, error = 10019"));
    // The spill stopped at the first batch, which is held in memory.
    ASSERT_EQ(q->nfiles, 1);
    EXPECT_EQ(q->files[0].number, -1);
    EXPECT_NE(q->files[0].data, nullptr);
    EXPECT_EQ(q->count + nodefilecount(q), 60);
    ASSERT_EQ(nodefileload(s, 0, &wc), 0);
    ASSERT_EQ(q->count, 60);
    std::vector<double> ids;
    for (int32_t k = 0; k < q->count; ++k) ids.push_back(q->heap[k]->data->estimate);
    std::sort(ids.begin(), ids.end());
    for (int k = 0; k < 60; ++k) EXPECT_EQ(ids[k], k);
    nodefilesetfaults(nullptr);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, nullptr, nullptr), 0);
    mipfree(e, &s);
    EXPECT_FALSE(fs::exists(dir / "zlvnodes0"));
  }
}

// Node files are written only by the user's own search and only into a named directory: not
// with an empty NodefileDir, not inside a sub-MIP, not by the search of a background job.
TEST_F(NodeFile, OnlyTheUsersSearchWritesFiles) {
  double best = 0;
  ZLVmodel *m = build(miptest::dpknapsacks(8, 10, &best));
  ZLVenv *me = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(me, "NodefileStart", 1e-9), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ZLVenv *e = mipenv(s);
  nodequeue *q = s->queue;
  const nodefilefaults f{1000, 0, 0, 0, 0, 0};
  nodefilesetfaults(&f);
  for (const char *gate : {"empty directory", "sub-MIP", "job", "none"}) {
    SCOPED_TRACE(gate);
    const std::string name = gate;
    ASSERT_EQ(ZLVsetstrparam(me, "NodefileDir", name == "empty directory" ? "" : dir.c_str()), 0);
    // The search's environment takes the caller's settings.
    if (e != me) {
      ASSERT_EQ(ZLVsetstrparam(e, "NodefileDir", name == "empty directory" ? "" : dir.c_str()), 0);
    }
    workctr jw;
    workctrinit(&jw, 0);
    miprootjob *job = name == "job" ? mipjobnew(nullptr, JOB_REPRESOLVE, s->prob.n, s->prob.m, &jw) : nullptr;
    s->job = job;
    e->submiplevel = name == "sub-MIP" ? 1 : 0;
    for (int k = 0; k < 40; ++k) {
      mipnode *node = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
      node->data->bound = k;
      ASSERT_EQ(nodequeuepush(s, node), 0);
    }
    ASSERT_EQ(nodefilespill(s, &wc), 0);
    EXPECT_EQ(q->nfiles > 0, name == "none");
    EXPECT_EQ(q->count + nodefilecount(q), 40);
    nodequeueprune(s, -MIP_INF);
    s->job = nullptr;
    e->submiplevel = 0;
    if (job != nullptr) mipjobrelease(nullptr, job);
  }
  nodefilesetfaults(nullptr);
  mipfree(e, &s);
}

// A batch that cannot be read back, or whose file was changed or cut short, gives 10019; its
// nodes count as given up and keep their best bound in the search's bound.
TEST_F(NodeFile, DamagedBatchesEndWith10019) {
  workctr wc;
  mipsearch *s = nullptr;
  ASSERT_NO_FATAL_FAILURE(knapsacksearch(6, true, true, &wc, &s));
  ZLVenv *e = mipenv(s);
  nodequeue *q = s->queue;
  // Compressed and raw batches: unreadable, one byte changed, cut short, intact; and a raw batch
  // with one byte of a record's estimate changed (every field still in its range: only the
  // batch's checksum tells).
  struct damage {
    nodefilefaults f;
    bool estimatebyte;
  };
  const damage table[] = {
      {{1000, 0, 0, 1, 0, 0}, false},    {{1000, 0, 0, 0, 1, 0}, false},
      {{1000, 0, 0, 0, 0, 1}, false},    {{1000, 0, 0, 0, 0, 0}, false},
      {{1000, 0, 0, 1, 0, 0, 1}, false}, {{1000, 0, 0, 0, 1, 0, 1}, false},
      {{1000, 0, 0, 0, 0, 1, 1}, false}, {{1000, 0, 0, 0, 0, 0, 1}, false},
      {{1000, 0, 0, 0, 0, 0, 1}, true},
  };
  for (const damage &dm : table) {
    const nodefilefaults &f = dm.f;
    SCOPED_TRACE(std::to_string(f.readfail) + std::to_string(f.corrupt) + std::to_string(f.truncate) +
                 (f.nocompress != 0 ? " raw" : "") + (dm.estimatebyte ? " estimate" : ""));
    nodefilesetfaults(&f);
    q->nofiles = 0;
    s->unresolved = 0;
    s->unresolvedbd = MIP_INF;
    for (int k = 0; k < 60; ++k) {
      mipnode *node = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
      node->data->bound = k;
      ASSERT_EQ(nodequeuepush(s, node), 0);
    }
    ASSERT_EQ(nodefilespill(s, &wc), 0);
    ASSERT_GT(q->nfiles, 0);
    // The first batch written (the one the write faults changed).
    int32_t batch = 0;
    for (int32_t k = 1; k < q->nfiles; ++k) {
      if (q->files[k].number < q->files[batch].number) batch = k;
    }
    const double fb = q->files[batch].bestbound;
    const int32_t count = q->files[batch].count;
    EXPECT_EQ(q->files[batch].compsize == 0, f.nocompress != 0);
    if (dm.estimatebyte) {
      const fs::path file = fs::path(q->filedir) / ("ZLVnodefile" + std::to_string(q->files[batch].number));
      std::FILE *fp = std::fopen(file.c_str(), "r+b");
      ASSERT_NE(fp, nullptr);
      std::fseek(fp, static_cast<long>(AT_ESTIMATE) + 3, SEEK_SET);
      const int byte = std::fgetc(fp);
      std::fseek(fp, static_cast<long>(AT_ESTIMATE) + 3, SEEK_SET);
      std::fputc(byte ^ 0x10, fp);
      std::fclose(fp);
    }
    const bool damaged = f.readfail + f.corrupt + f.truncate > 0 || dm.estimatebyte;
    EXPECT_EQ(nodefileload(s, batch, &wc), damaged ? ZLV_ERROR_NODEFILE : 0);
    EXPECT_EQ(s->unresolved, damaged ? count : 0);
    EXPECT_EQ(s->unresolvedbd, damaged ? fb : MIP_INF);
    if (damaged) {
      EXPECT_LE(mipqueuebound(s), fb);
    }
    nodefilesetfaults(nullptr);
    nodequeueprune(s, -MIP_INF);
    EXPECT_EQ(q->nfiles, 0);
  }
  s->unresolved = 0;
  mipfree(e, &s);
}

// Many parallel solves with node files: the nodes move between the queue and the files while
// other workers solve their LPs; every solve reaches the optimum, and the log lines of the
// worker threads (node-file lines, '*' lines of their nodes) reach the log callback.
class ThreadsNodeFile : public NodeFile {};

// Log lines as the log callback received them.
struct threadlog {
  std::vector<std::string> lines;
  static void collect(const char *msg, void *data) {
    static_cast<threadlog *>(data)->lines.push_back(msg);
  }
  int count(const std::string &text) const {
    int n = 0;
    for (const std::string &l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
};

TEST_F(ThreadsNodeFile, ParallelSolvesKeepEveryNode) {
  double best = 0;
  const miptest::mipdef def = miptest::dpknapsacks(12, 40, &best);
  const nodefilefaults f{2000, 0, 0, 0, 0, 0};
  int spilled = 0;
  for (int rep = 0; rep < 60; ++rep) {
    SCOPED_TRACE(rep);
    nodefilesetfaults(&f);
    ZLVmodel *m = build(def);
    nodefiles(m, 3);
    threadlog log;
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, threadlog::collect, &log), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
    // The directory line comes from whichever worker thread spilled first (a pool thread in
    // most of these solves), at most once; every line is whole. Nodes kept on the workers' dive
    // stacks never reach the shared queue, so now and then a solve ends without spilling.
    const int lines = log.count("Created node file directory");
    EXPECT_LE(lines, 1);
    spilled += lines;
    for (const std::string &l : log.lines) EXPECT_EQ(l.find('\n'), l.size() - 1) << l;
    nodefilesetfaults(nullptr);
    ZLVfreemodel(m);
    models.pop_back();
  }
  EXPECT_GE(spilled, 40);
}

// MIPLIB models with node files at their default settings otherwise (skipped without the
// shared set).
TEST_F(NodeFile, MiplibModelsReachTheirOptima) {
  struct known {
    const char *name;
    double optimum;
  };
  const known table[] = {{"stein27", 18}, {"p0201", 7615}};
  const nodefilefaults f{20000, 0, 0, 0, 0, 0};
  for (const known &k : table) {
    if (!miptest::haveshared(k.name)) continue;
    SCOPED_TRACE(k.name);
    nodefilesetfaults(&f);
    ZLVmodel *m = read(k.name);
    ASSERT_NE(m, nullptr);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "NodefileStart", 1e-9), 0);
    ASSERT_EQ(ZLVsetstrparam(e, "NodefileDir", dir.c_str()), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, k.optimum);
    nodefilesetfaults(nullptr);
  }
}

}  // namespace

namespace {

std::string filetext(const fs::path &p) {
  std::FILE *f = std::fopen(p.c_str(), "r");
  if (f == nullptr) return "";
  std::string text;
  char buf[4096];
  size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  std::fclose(f);
  return text;
}

// A solve resumed after a node limit sees the texts the caller changed in between: the node
// files go into the new NodefileDir and the search's lines into the new LogFile.
TEST_F(NodeFile, ResumedSolveTakesChangedTexts) {
  const nodefilefaults f{2000, 0, 0, 0, 0, 0};
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(presolve);
    const fs::path first = dir / ("first" + std::to_string(presolve + 1));
    const fs::path second = dir / ("second" + std::to_string(presolve + 1));
    fs::create_directories(first);
    fs::create_directories(second);
    double best = 0;
    ZLVmodel *m = build(miptest::dpknapsacks(21, 40, &best));
    nodefiles(m, 1);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
    ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(e, "NodefileDir", first.c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(e, "LogFile", (first / "log").c_str()), 0);
    // No spill in the first part of the solve.
    ASSERT_EQ(ZLVsetdblparam(e, "NodefileStart", 1e9), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 20), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_NODE_LIMIT);
    nodefilesetfaults(&f);
    ASSERT_EQ(ZLVsetdblparam(e, "NodefileStart", 1e-9), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1e100), 0);
    ASSERT_EQ(ZLVsetstrparam(e, "NodefileDir", second.c_str()), 0);
    ASSERT_EQ(ZLVsetstrparam(e, "LogFile", (second / "log").c_str()), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, best);
    nodefilesetfaults(nullptr);
    ASSERT_EQ(ZLVsetstrparam(e, "LogFile", ""), 0);
    const std::string made = "Created node file directory '" + (second / "zlvnodes0").string() + "'";
    EXPECT_NE(filetext(second / "log").find(made), std::string::npos);
    EXPECT_EQ(filetext(first / "log").find("Created node file directory"), std::string::npos);
    EXPECT_FALSE(fs::exists(first / "zlvnodes0"));
    ZLVfreemodel(m);
    models.pop_back();
  }
}

// A batch file that is gone when its batch is deleted (pruned at a cutoff, or freed with the
// queue) is only logged: "Could not delete nodefile", and the queue goes on without the batch.
TEST_F(NodeFile, FileThatCannotBeDeletedIsLogged) {
  workctr wc;
  mipsearch *s = nullptr;
  ASSERT_NO_FATAL_FAILURE(knapsacksearch(5, true, true, &wc, &s));
  ZLVenv *e = mipenv(s);
  miptest::logrec log;
  ASSERT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 1), 0);
  ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, miptest::logcollect, &log), 0);
  nodequeue *q = s->queue;
  const nodefilefaults f{1000, 0, 0, 0, 0, 0};
  nodefilesetfaults(&f);
  for (const char *how : {"pruned", "freed"}) {
    SCOPED_TRACE(how);
    log.lines.clear();
    q->nofiles = 0;
    for (int k = 0; k < 40; ++k) {
      mipnode *node = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
      node->data->bound = k;
      ASSERT_EQ(nodequeuepush(s, node), 0);
    }
    ASSERT_EQ(nodefilespill(s, &wc), 0);
    ASSERT_GT(q->nfiles, 0);
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) fs::remove(entry.path());
    }
    if (std::string(how) == "pruned") {
      nodequeueprune(s, -MIP_INF);
    } else {
      nodefilefreeall(e, q);
      nodequeueprune(s, -MIP_INF);
    }
    EXPECT_EQ(q->nfiles, 0);
    EXPECT_TRUE(log.contains("Could not delete nodefile"));
  }
  ASSERT_EQ(ZLVsetlogcallbackfuncenv(e, nullptr, nullptr), 0);
  mipfree(e, &s);
}

}  // namespace
