// The exchange of distributed MIP through job models: open nodes moved between two stopped
// searches (open counts, bounds, the optimum reached by the two together), discards that leave
// no false proof, the open count below a bound, statistics, pseudocosts, submitted solutions and
// cuts handed from a pool to a model; damaged node buffers and cut arrays refused whole; remote
// job models answered by the remote layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/mip.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodefile.h"
#include "mip/node/nodequeue.h"
#include "mip/node/nodexchange.h"
#include "enumerate.h"
#include "env/envlife/envlife.h"
#include "miptest.h"
#include "model/model.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "threadbind.h"

namespace {

using namespace zelvon;


int64_t inuse(ZLVenv *e) {
  memusageflush(e, threadmemrec(e));
  return e->master->mem.inuse;
}

class NodeXchange : public miptest::MipEnv {
 protected:
  // A worker: the knapsack solved up to the node limit, so that its search stays on the model
  // with open nodes (no cuts unless asked, no heuristics, no presolve, one thread).
  ZLVmodel *worker(const miptest::mipdef &d, double nodelimit, int cuts = 0, int presolve = 0) {
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Cuts", cuts), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "NodeLimit", nodelimit), 0);
    EXPECT_EQ(ZLVoptimize(m), 0);
    return m;
  }
  // A job model of the worker: the same data, its parent link on the worker, a MIP result
  // record whose open counts are those of the worker's.
  ZLVmodel *job(const miptest::mipdef &d, ZLVmodel *parent) {
    ZLVmodel *j = build(d);
    j->parentmodel = parent;
    EXPECT_EQ(mdlnewmipinfo(j), 0);
    if (const mipsearch *s = nodejobsearch(j); s != nullptr) {
      j->mipinfo->opennodecount = j->mipinfo->topen = mipqueuednodes(s);
    }
    return j;
  }
  static nodequeue *queue(ZLVmodel *J) { return nodejobsearch(J)->main->queue; }
  // Exports up to *count nodes of J into bytes (the buffer freed); *bound the best exported bound.
  static void exportbytes(ZLVmodel *J, int32_t *count, double *bound,
                          std::vector<unsigned char> *bytes) {
    uint64_t size = 0;
    unsigned char *buf = nullptr;
    ASSERT_EQ(nodeexport(J, count, &size, &buf, bound), 0);
    bytes->assign(buf, buf + size);
    envfree(J->env, buf);
  }
};

// Nodes move from one stopped search to another: the exporter hands over its best nodes in
// order, the importer (its own tree discarded) queues them, both result records follow, and the
// importer's floor falls to the best imported bound. Resumed, the two searches cover the
// exporter's tree between them and one of them finds the optimum.
TEST_F(NodeXchange, NodesMoveBetweenSearches) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(11, 24, &best);
  ZLVmodel *a = worker(d, 6);
  ZLVmodel *b = worker(d, 2);
  ASSERT_EQ(miptest::intattr(a, "Status"), ZLV_NODE_LIMIT);
  ZLVmodel *ja = job(d, a);
  ZLVmodel *jb = job(d, b);
  ASSERT_NE(nodejobsearch(ja), nullptr);
  ASSERT_NE(nodejobsearch(jb), nullptr);
  const int32_t opena = queue(ja)->count;
  ASSERT_GE(opena, 3);
  ASSERT_EQ(ja->mipinfo->opennodecount, opena);
  const double abest = nodequeueminbd(queue(ja));

  int32_t count = 2;
  uint64_t size = 0;
  unsigned char *buf = nullptr;
  double bound = 0;
  ASSERT_EQ(nodeexport(ja, &count, &size, &buf, &bound), 0);
  ASSERT_EQ(count, 2);
  ASSERT_NE(buf, nullptr);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(bound, abest);
  EXPECT_EQ(queue(ja)->count, opena - 2);
  EXPECT_EQ(ja->mipinfo->opennodecount, opena - 2);
  EXPECT_EQ(ja->mipinfo->topen, opena - 2);

  ASSERT_EQ(nodediscard(jb), 0);
  nodejobsearch(jb)->main->queue->bestbound = bound + 5.0;
  ASSERT_EQ(nodeimport(jb, size, buf), 0);
  envfree(ja->env, buf);
  EXPECT_EQ(queue(jb)->count, 2);
  EXPECT_EQ(jb->mipinfo->opennodecount, 2);
  EXPECT_EQ(queue(jb)->bestbound, bound);
  EXPECT_EQ(nodequeueminbd(queue(jb)), bound);

  double found = -1e100;
  for (ZLVmodel *m : {a, b}) {
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", 1e100), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    if (miptest::intattr(m, "SolCount") == 0) continue;
    const double obj = miptest::dblattr(m, "ObjVal");
    EXPECT_LE(obj, best + 1e-6);
    double intvio = 0;
    EXPECT_LE(miptest::violation(m, miptest::solution(m), &intvio), 1e-6);
    EXPECT_LE(intvio, 1e-6);
    found = std::max(found, obj);
  }
  EXPECT_NEAR(found, best, 1e-6);
}

// Asking for more nodes than are open gives what there is; an empty queue gives nothing.
TEST_F(NodeXchange, ExportTakesWhatThereIs) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(11, 24, &best);
  ZLVmodel *a = worker(d, 6);
  ZLVmodel *ja = job(d, a);
  const int32_t open = queue(ja)->count;
  ASSERT_GT(open, 0);
  int32_t count = open + 5;
  uint64_t size = 0;
  unsigned char *buf = nullptr;
  double bound = 0;
  ASSERT_EQ(nodeexport(ja, &count, &size, &buf, &bound), 0);
  EXPECT_EQ(count, open);
  envfree(ja->env, buf);
  count = 5;
  ASSERT_EQ(nodeexport(ja, &count, &size, &buf, &bound), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(bound, -1e100);
}

// An exported buffer is a node-file batch: the records one after the other, each leading with
// its own size, nothing before, between or after them. Read back as a batch, every node's
// record size is the size its record leads with, the first holds the best bound, and the nodes
// packed again give the same bytes.
TEST_F(NodeXchange, ExportedBufferIsANodeFileBatch) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(11, 24, &best);
  ZLVmodel *a = worker(d, 6);
  ZLVmodel *ja = job(d, a);
  int32_t count = 3;
  double bound = 0;
  std::vector<unsigned char> bytes;
  ASSERT_NO_FATAL_FAILURE(exportbytes(ja, &count, &bound, &bytes));
  ASSERT_EQ(count, 3);
  std::vector<uint64_t> sizes;
  for (size_t at = 0; at + sizeof(uint64_t) <= bytes.size();) {
    uint64_t size = 0;
    std::memcpy(&size, bytes.data() + at, sizeof size);
    ASSERT_GT(size, 0u);
    sizes.push_back(size);
    at += size;
    ASSERT_LE(at, bytes.size());
  }
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0] + sizes[1] + sizes[2], bytes.size());
  mipsearch *s = nodejobsearch(ja);
  mipnode *nodes[3] = {};
  ASSERT_EQ(nodefileunpackbatch(s, bytes.data(), bytes.size(), 3, 1, nodes), 0);
  EXPECT_EQ(nodes[0]->data->bound, bound);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(nodefilerecsize(nodes[k]), sizes[k]) << "record " << k;
    EXPECT_GE(nodes[k]->data->bound, bound);
  }
  // Packed again, the restored nodes give the exported bytes.
  unsigned char *again = nullptr;
  uint64_t againsize = 0;
  ASSERT_EQ(nodefilepackbatch(s, nodes, 3, &again, &againsize), 0);
  EXPECT_EQ(std::vector<unsigned char>(again, again + againsize), bytes);
  envfree(mipenv(s), again);
  for (mipnode *node : nodes) nodefreelevel(mipenv(s), node, NODE_GONE);
}

// Imported nodes at or above the importer's cutoff are released, and no open count is added for
// them: they are not open.
TEST_F(NodeXchange, ImportAboveCutoffReleasesEveryNode) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(5, 22, &best);
  ZLVmodel *a = worker(d, 4);
  ZLVmodel *b = worker(d, 1e100);
  ASSERT_EQ(miptest::intattr(b, "Status"), ZLV_OPTIMAL);
  ZLVmodel *ja = job(d, a);
  ZLVmodel *jb = job(d, b);
  int32_t count = 3;
  double bound = 0;
  std::vector<unsigned char> bytes;
  ASSERT_NO_FATAL_FAILURE(exportbytes(ja, &count, &bound, &bytes));
  ASSERT_GT(count, 0);
  // The importer's cutoff (its optimum) lies at or below every bound.
  mipsearch *sb = nodejobsearch(jb);
  sb->store->cutoff.store(std::min(bound, mipcutoffval(sb)) - 1.0);
  const int64_t mem = inuse(mipenv(sb));
  const double floor = queue(jb)->bestbound;
  ASSERT_EQ(nodeimport(jb, bytes.size(), bytes.data()), 0);
  EXPECT_EQ(queue(jb)->count, 0);
  EXPECT_EQ(jb->mipinfo->opennodecount, 0);
  EXPECT_EQ(queue(jb)->bestbound, floor);
  EXPECT_EQ(inuse(mipenv(sb)), mem);
}

// An environment whose allocations fail one by one, counted from the moment a test arms it.
struct failingalloc {
  static inline int64_t failat = -1;
  static inline int64_t count = 0;
  static inline bool hit = false;
  static bool fail() {
    if (failat >= 0 && ++count == failat) {
      hit = true;
      return true;
    }
    return false;
  }
  static void arm(int64_t k) {
    count = 0;
    hit = false;
    failat = k;
  }
  static void *alloc(size_t n, void *) { return fail() ? nullptr : std::malloc(n); }
  static void *calloc(size_t c, size_t n, void *) { return fail() ? nullptr : std::calloc(c, n); }
  static void *realloc(void *p, size_t n, void *) { return fail() ? nullptr : std::realloc(p, n); }
  static void release(void *p, void *) { std::free(p); }
};

class NodeXchangeMemory : public NodeXchange {
 protected:
  void SetUp() override {
    ASSERT_EQ(envcreate(&env, 0, ENV_VERSIONCODE, nullptr, failingalloc::alloc,
                        failingalloc::calloc, failingalloc::realloc, failingalloc::release,
                        nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    failingalloc::failat = -1;
    NodeXchange::TearDown();
  }
};

// An import whose allocations fail one by one is 10001 and leaves the importer as it was:
// nothing queued, the open count unmoved, the environment's counted memory back where it was.
// Once no allocation fails, every node comes in.
TEST_F(NodeXchangeMemory, FailedImportLeavesNothing) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(11, 24, &best);
  ZLVmodel *a = worker(d, 8);
  ZLVmodel *b = worker(d, 2);
  ZLVmodel *ja = job(d, a);
  ZLVmodel *jb = job(d, b);
  int32_t count = 3;
  double bound = 0;
  std::vector<unsigned char> bytes;
  ASSERT_NO_FATAL_FAILURE(exportbytes(ja, &count, &bound, &bytes));
  ASSERT_EQ(count, 3);
  ASSERT_EQ(nodediscard(jb), 0);
  mipsearch *sb = nodejobsearch(jb);
  const int64_t mem = inuse(mipenv(sb));
  const double floor = queue(jb)->bestbound;
  int64_t k = 1;
  for (; k < 10000; ++k) {
    failingalloc::arm(k);
    const int rc = nodeimport(jb, bytes.size(), bytes.data());
    failingalloc::failat = -1;
    if (!failingalloc::hit) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(queue(jb)->count, count);
      EXPECT_EQ(jb->mipinfo->opennodecount, count);
      break;
    }
    ASSERT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY) << "allocation " << k;
    EXPECT_EQ(queue(jb)->count, 0) << "allocation " << k;
    EXPECT_EQ(jb->mipinfo->opennodecount, 0) << "allocation " << k;
    EXPECT_EQ(queue(jb)->bestbound, floor) << "allocation " << k;
    EXPECT_EQ(inuse(mipenv(sb)), mem) << "allocation " << k;
  }
  EXPECT_GT(k, 1);
  EXPECT_LT(k, 10000);
}

// Damaged buffers, and buffers cut short at any length, are refused whole with 10003: nothing
// enters the queue, nothing is kept, the open count stays; a missing buffer is 10002 and an
// empty one imports nothing.
TEST_F(NodeXchange, DamagedNodeBuffersAreRefused) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(7, 22, &best);
  ZLVmodel *a = worker(d, 6);
  ZLVmodel *ja = job(d, a);
  int32_t count = 2;
  double bound = 0;
  std::vector<unsigned char> good;
  ASSERT_NO_FATAL_FAILURE(exportbytes(ja, &count, &bound, &good));
  ASSERT_EQ(count, 2);
  // Every record leads with its own size; the second starts where the first ends.
  uint64_t first = 0;
  std::memcpy(&first, good.data(), sizeof first);
  ASSERT_LT(first, good.size());
  const int32_t n = nodejobsearch(ja)->prob.n;
  // Offsets in a record: its size, then the search index, three counts, the processing
  // sequence and the flags before the branching column, the branching value and direction.
  const size_t brcol = 36, brdir = 48;
  struct damage {
    const char *what;
    std::vector<unsigned char> bytes;
  };
  auto with = [&](auto edit) {
    std::vector<unsigned char> b = good;
    edit(b);
    return b;
  };
  auto setsize = [](std::vector<unsigned char> &b, size_t at, uint64_t size) {
    std::memcpy(b.data() + at, &size, sizeof size);
  };
  const damage cases[] = {
      {"cut short by a byte", std::vector<unsigned char>(good.begin(), good.end() - 1)},
      {"cut inside the second record's size",
       std::vector<unsigned char>(good.begin(), good.begin() + first + 4)},
      {"cut inside the second record",
       std::vector<unsigned char>(good.begin(), good.begin() + first + 40)},
      {"size beyond the bytes",
       with([&](std::vector<unsigned char> &b) { setsize(b, 0, 1ull << 40); })},
      {"size of zero", with([&](std::vector<unsigned char> &b) { setsize(b, 0, 0); })},
      {"size one short of the record",
       with([&](std::vector<unsigned char> &b) { setsize(b, 0, first - 1); })},
      {"size four short of the record",
       with([&](std::vector<unsigned char> &b) { setsize(b, 0, first - 4); })},
      {"second record's size beyond the bytes",
       with([&](std::vector<unsigned char> &b) { setsize(b, first, good.size()); })},
      {"second record's size a word longer", with([&](std::vector<unsigned char> &b) {
         uint64_t second = 0;
         std::memcpy(&second, b.data() + first, sizeof second);
         setsize(b, first, second + 4);
         b.insert(b.end(), 4, 0);
       })},
      {"branching column past the columns", with([&](std::vector<unsigned char> &b) {
         const int32_t col = n + 5;
         std::memcpy(b.data() + brcol, &col, sizeof col);
       })},
      {"unknown branching direction", with([&](std::vector<unsigned char> &b) { b[brdir] = 'x'; })},
      {"trailing garbage", with([](std::vector<unsigned char> &b) { b.insert(b.end(), 5, 0x11); })},
      {"a byte count in front of the records", with([&](std::vector<unsigned char> &b) {
         b.insert(b.begin(), 8, 0);
         setsize(b, 0, first);
       })},
  };
  ZLVmodel *b = worker(d, 2);
  ZLVmodel *jb = job(d, b);
  mipsearch *sb = nodejobsearch(jb);
  const int32_t queued = queue(jb)->count;
  const double open = jb->mipinfo->opennodecount;
  const int64_t mem = inuse(mipenv(sb));
  for (const damage &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nodeimport(jb, c.bytes.size(), c.bytes.data()), ZLV_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(queue(jb)->count, queued);
    EXPECT_EQ(jb->mipinfo->opennodecount, open);
    EXPECT_EQ(inuse(mipenv(sb)), mem);
  }
  // A buffer cut short anywhere but after its first record is refused, read only within the
  // bytes given (each cut is copied into a block of its own length).
  for (size_t len = 1; len < good.size(); ++len) {
    if (len == first) continue;
    const std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(len));
    ASSERT_EQ(nodeimport(jb, cut.size(), cut.data()), ZLV_ERROR_INVALID_ARGUMENT)
        << "length " << len;
  }
  EXPECT_EQ(queue(jb)->count, queued);
  EXPECT_EQ(inuse(mipenv(sb)), mem);
  EXPECT_EQ(nodeimport(jb, good.size(), nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(nodeimport(jb, 0, nullptr), 0);
  EXPECT_EQ(queue(jb)->count, queued);
  // The undamaged buffer still goes in.
  ASSERT_EQ(nodeimport(jb, good.size(), good.data()), 0);
  EXPECT_EQ(queue(jb)->count, queued + 2);
}

// A discard empties the queue and the result record's open counts, but leaves the queue's floor
// where it was: a subtree given up earlier keeps its part of the bound.
TEST_F(NodeXchange, DiscardLeavesNoFalseProof) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(3, 22, &best);
  ZLVmodel *a = worker(d, 6);
  ZLVmodel *ja = job(d, a);
  mipsearch *s = nodejobsearch(ja);
  ASSERT_GT(queue(ja)->count, 0);
  const double floor = queue(ja)->bestbound;
  const double given = nodequeueminbd(queue(ja)) + 1.0;
  s->main->unresolved++;
  s->main->unresolvedbd = given;
  ASSERT_EQ(nodediscard(ja), 0);
  EXPECT_EQ(queue(ja)->count, 0);
  EXPECT_EQ(nodequeueminbd(queue(ja)), 1e100);
  EXPECT_EQ(queue(ja)->bestbound, floor);
  EXPECT_EQ(mipqueuebound(s), given);
  EXPECT_EQ(ja->mipinfo->opennodecount, 0);
  EXPECT_EQ(ja->mipinfo->topen, 0);
}

// Without a parent model, or with a parent that holds no search, the operations that need a
// worker search answer 10005 (a submitted solution and statistics included: nothing is lost
// silently); the statistics read the result record alone.
TEST_F(NodeXchange, NoWorkerSearch) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(2, 10, &best);
  ZLVmodel *plain = build(d);
  for (ZLVmodel *parent : {static_cast<ZLVmodel *>(nullptr), plain}) {
    SCOPED_TRACE(parent == nullptr ? "no parent" : "parent without a search");
    ZLVmodel *j = job(d, parent);
    int32_t count = 4;
    uint64_t size = 7;
    unsigned char *buf = nullptr;
    double bound = 0;
    EXPECT_EQ(nodeexport(j, &count, &size, &buf, &bound), ZLV_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bound, -1e100);
    const unsigned char one = 0;
    EXPECT_EQ(nodeimport(j, 1, &one), ZLV_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_EQ(nodediscard(j), ZLV_ERROR_DATA_NOT_AVAILABLE);
    int64_t open = 9;
    EXPECT_EQ(nodeparentopencount(j, &open, 0.0), ZLV_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_EQ(open, 0);
    const std::vector<double> x(10, 0.0);
    EXPECT_EQ(solsubmitjob(j, x.data()), ZLV_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_EQ(nodejobsetstats(j, nullptr, 1, -1, 1), ZLV_ERROR_DATA_NOT_AVAILABLE);
    int32_t n = 0, reliab = 0, sblim = 0;
    double sbiters = 0;
    int32_t *counts = nullptr;
    double *sums = nullptr;
    EXPECT_EQ(brpcexport(j, &n, &reliab, &sblim, &sbiters, &counts, &sums),
              ZLV_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_EQ(counts, nullptr);
    int32_t ncuts = 3, *beg = nullptr, *ind = nullptr, *type = nullptr;
    double *val = nullptr, *rhs = nullptr;
    char *sense = nullptr;
    EXPECT_EQ(cutpoolexport(j->env, j, nullptr, 0, &ncuts, &beg, &ind, &val, &sense, &rhs, &type,
                            nullptr, nullptr),
              ZLV_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_EQ(ncuts, 0);
    EXPECT_EQ(beg, nullptr);
    int32_t ncols = 0, cuts = 5, varbranch = 0;
    double openbd = 0, timers[NODEJOB_TIMERS];
    std::fill(timers, timers + NODEJOB_TIMERS, 3.0);
    j->mipinfo->objboundc = -42.0;
    nodejobstatsout out;
    out.ncols = &ncols;
    out.openbound = &openbd;
    out.activecuts = &cuts;
    out.varbranch = &varbranch;
    out.timers = timers;
    ASSERT_EQ(nodejobstats(j, out), 0);
    EXPECT_EQ(ncols, -1);
    EXPECT_EQ(openbd, -42.0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(varbranch, -1);
    EXPECT_EQ(*std::max_element(timers, timers + NODEJOB_TIMERS), 0.0);
    mdlfreemipinfo(j);
    EXPECT_EQ(nodejobstats(j, out), ZLV_ERROR_DATA_NOT_AVAILABLE);
  }
}

// Statistics read from the result record and the worker search, and written back to the search.
TEST_F(NodeXchange, StatisticsReadAndWritten) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(4, 20, &best);
  ZLVmodel *a = worker(d, 5);
  ZLVmodel *ja = job(d, a);
  ja->mipinfo->objval = -321.0;
  ja->mipinfo->nodecount = 5.0;
  ja->mipinfo->itercount = 31.0;
  mipsearch *s = nodejobsearch(ja);
  int32_t ncols = 0, varbranch = 7;
  double objval = 0, nodes = 0, openbd = 0, restart = 0, iters = 0;
  double timers[NODEJOB_TIMERS];
  nodejobstatsout out;
  out.ncols = &ncols;
  out.objval = &objval;
  out.nodecount = &nodes;
  out.openbound = &openbd;
  out.restartnodes = &restart;
  out.itercount = &iters;
  out.varbranch = &varbranch;
  out.timers = timers;
  ASSERT_EQ(nodejobstats(ja, out), 0);
  EXPECT_EQ(ncols, s->prob.n);
  EXPECT_EQ(objval, -321.0);
  EXPECT_EQ(nodes, 5.0);
  EXPECT_EQ(iters, 31.0);
  // The search stopped with its open nodes in the queue: their lowest bound.
  {
    const nodequeue *q = s->queue;
    ASSERT_GT(q->count, 0);
    double least = 1e100;
    for (int32_t k = 0; k < q->count; ++k) least = std::min(least, q->heap[k]->data->bound);
    for (int32_t k = 0; k < q->nparked; ++k) least = std::min(least, q->parked[k]->data->bound);
    EXPECT_EQ(openbd, least);
  }
  EXPECT_EQ(restart, -1.0);
  EXPECT_EQ(varbranch, s->varbranch);
  EXPECT_GT(timers[MIPSW_TREE], 0.0);
  double total = 0;
  for (int k = 0; k < NODEJOB_TIMERS; ++k) total += timers[k];
  EXPECT_EQ(total, s->totalwork);
  std::vector<double> set(NODEJOB_TIMERS);
  for (int k = 0; k < NODEJOB_TIMERS; ++k) set[k] = 1000.0 * (k + 1);
  ASSERT_EQ(nodejobsetstats(ja, set.data(), 77, -1, 888), 0);
  EXPECT_EQ(s->nodes, 77);
  EXPECT_EQ(s->ctr.iters, 888);
  EXPECT_EQ(s->totalwork, 300000.0);
  ASSERT_EQ(nodejobstats(ja, out), 0);
  EXPECT_EQ(std::vector<double>(timers, timers + NODEJOB_TIMERS), set);
}

// The smallest open-node bound counts every open node wherever it is kept: a node of bound
// 10 below the queue's best in the queue, in a node-file batch, in a worker's buffer list, stack
// or local list, or being processed by the worker, is what the statistics report.
TEST_F(NodeXchange, OpenBoundCountsEveryHeldNode) {
  enum place { HEAP, FILEBATCH, BUFFER, STACK, LOCAL, CURRENT };
  const struct {
    const char *what;
    place where;
  } cases[] = {{"queue", HEAP},          {"node file", FILEBATCH}, {"buffer list", BUFFER},
               {"stack", STACK},         {"local list", LOCAL},    {"being processed", CURRENT}};
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(4, 20, &best);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *a = worker(d, 5);
    ZLVmodel *ja = job(d, a);
    mipsearch *ws = nodejobsearch(ja);
    ASSERT_NE(ws, nullptr);
    mipsearch *main = ws->main;
    ZLVenv *env = mipenv(main);
    nodequeue *q = main->queue;
    ASSERT_GT(q->count, 0);
    ASSERT_EQ(q->nfiles, 0);
    ASSERT_GT(main->workerrecs, 0);
    mipworker *w = main->workers[0];
    ASSERT_EQ(w->stackn + w->bufn + w->localn, 0);
    ASSERT_EQ(w->current, nullptr);
    double queued = 1e100;
    for (int32_t k = 0; k < q->count; ++k) queued = std::min(queued, q->heap[k]->data->bound);
    double openbd = 0;
    nodejobstatsout out;
    out.openbound = &openbd;
    ASSERT_EQ(nodejobstats(ja, out), 0);
    EXPECT_EQ(openbd, queued);
    const double low = queued - 10.0;
    mipnode *n = nullptr;
    ASSERT_EQ(nodecreate(nullptr, main, &n), 0);
    n->data->bound = low;
    switch (c.where) {
      case HEAP:
        ASSERT_EQ(nodequeuepush(main, n), 0);
        n = nullptr;  // the queue's now
        break;
      case FILEBATCH: {
        q->nofiles = 1;  // the batch stays in memory
        unsigned char *buf = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(nodefilepackbatch(main, &n, 1, &buf, &size), 0);
        ASSERT_EQ(nodefilewrite(main, 1, size, &buf, low), 0);
        ASSERT_EQ(q->nfiles, 1);
        break;
      }
      case BUFFER:
        ASSERT_EQ(nodeworkerheappush(env, w, n), 0);
        break;
      case STACK:
        ASSERT_EQ(nodequeueadd(env, w, n), 0);
        ASSERT_EQ(w->stackn, 1);
        break;
      case LOCAL:
        ASSERT_EQ(nodelocalpush(w, n), 0);
        break;
      case CURRENT:
        w->current = n;
        break;
    }
    ASSERT_EQ(nodejobstats(ja, out), 0);
    EXPECT_EQ(openbd, low);
    // Take the node out again.
    if (c.where == FILEBATCH) nodefileprune(q, -1e100);
    w->bufn = w->stackn = w->localn = 0;
    w->current = nullptr;
    if (n != nullptr) noderelease(env, n, nullptr, NODE_GONE);
    ASSERT_EQ(nodejobstats(ja, out), 0);
    EXPECT_EQ(openbd, c.where == HEAP ? low : queued);
  }
}

// A running stopwatch holds the start of its running interval: it reads its sum so far plus the
// work since it started, at the reading of the counter it runs under. Without that counter the
// stopwatches of a running search are not read or written (10005, nothing changes); with it
// they are read, and set so that they read the given values there and go on from them.
TEST_F(NodeXchange, RunningStopwatchesReadAtTheirCounter) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(4, 20, &best);
  ZLVmodel *a = worker(d, 5);
  ZLVmodel *ja = job(d, a);
  mipsearch *main = nodejobsearch(ja)->main;
  double idle[NODEJOB_TIMERS];
  nodejobstatsout out;
  out.timers = idle;
  ASSERT_EQ(nodejobstats(ja, out), 0);
  workctr wc;
  workctrinit(&wc, 0);
  wc.work = 1000.0;
  stopwatch *tree = &main->ctr.watch[MIPSW_TREE];
  swresume(tree, &wc.work);
  wc.work += 500.0;
  double timers[NODEJOB_TIMERS];
  std::fill(timers, timers + NODEJOB_TIMERS, 7.0);
  out.timers = timers;
  EXPECT_EQ(nodejobstats(ja, out), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(*std::min_element(timers, timers + NODEJOB_TIMERS), 7.0);
  EXPECT_EQ(*std::max_element(timers, timers + NODEJOB_TIMERS), 7.0);
  ASSERT_EQ(nodejobstats(ja, out, &wc), 0);
  for (int k = 0; k < NODEJOB_TIMERS; ++k) {
    // The running interval counts its length and one tick, as a completed one does.
    EXPECT_EQ(timers[k], idle[k] + (k == MIPSW_TREE ? 501.0 : 0.0)) << "stopwatch " << k;
  }
  std::vector<double> set(NODEJOB_TIMERS);
  for (int k = 0; k < NODEJOB_TIMERS; ++k) set[k] = 100.0 * (k + 1);
  const double nodes = main->nodes;
  EXPECT_EQ(nodejobsetstats(ja, set.data(), nodes + 9, -1, 5, nullptr),
            ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(main->nodes, nodes);
  ASSERT_EQ(nodejobstats(ja, out, &wc), 0);
  EXPECT_EQ(timers[MIPSW_TREE], idle[MIPSW_TREE] + 501.0);
  ASSERT_EQ(nodejobsetstats(ja, set.data(), nodes, -1, 5, &wc), 0);
  EXPECT_EQ(main->totalwork, 30000.0);
  ASSERT_EQ(nodejobstats(ja, out, &wc), 0);
  EXPECT_EQ(std::vector<double>(timers, timers + NODEJOB_TIMERS), set);
  // The stopwatch goes on from the value set.
  wc.work += 200.0;
  swstopat(tree, &wc.work);
  ASSERT_EQ(nodejobstats(ja, out), 0);
  EXPECT_EQ(timers[MIPSW_TREE], set[MIPSW_TREE] + 200.0);
}

// The open nodes below a bound: the workers' stacks, and the heap walked from its root in
// pre-order, a node at or above the bound closing its subtree.
TEST_F(NodeXchange, OpenCountBelowABound) {
  ZLVmodel *m = build(miptest::smallbinaries());
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ASSERT_EQ(miptest::addworkers(s, 2, &wc), 0);
  m->search = s;
  ZLVmodel *j = job(miptest::smallbinaries(), m);
  // The queue's order is by key: keys given apart from the bounds put a node with a small bound
  // under one with a large bound (the search has an objective step of none, so the keys stand).
  s->objstep = -1e100;
  const struct {
    double key, bound;
  } heap[] = {{1, 1}, {2, 9}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
  for (const auto &h : heap) {
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    node->data->key = h.key;
    node->data->bound = h.bound;
    ASSERT_EQ(nodequeuepush(s, node), 0);
  }
  // Heap positions: 0 {1}, 1 {9} with children 3 {3} and 4 {4}, 2 {2} with children 5 {5}, 6 {6}.
  mipworker *w = s->workers[1];
  w->stack = static_cast<mipnode **>(envmalloc(mipenv(s), 2 * sizeof(mipnode *)));
  ASSERT_NE(w->stack, nullptr);
  w->stackcap = 2;
  for (double bound : {0.5, 8.0}) {
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    node->data->bound = node->data->key = bound;
    w->stack[w->stackn++] = node;
  }
  const struct {
    double x;
    int64_t count;
  } cases[] = {{0.0, 0}, {1.0, 1}, {1.5, 2}, {3.5, 3}, {5.5, 4}, {8.5, 6}, {9.5, 9}};
  for (const auto &c : cases) {
    int64_t count = -1;
    ASSERT_EQ(nodeparentopencount(j, &count, c.x), 0);
    EXPECT_EQ(count, c.count) << "x " << c.x;
  }
  // Gathering moves the stack into the queue (the node at the cutoff is released).
  s->store->cutoff.store(8.0);
  ASSERT_EQ(nodequeuegather(s), 0);
  EXPECT_EQ(w->stackn, 0);
  EXPECT_EQ(s->queue->count, 8);
  m->search = nullptr;
  mipfree(env, &s);
}

// Pseudocosts leave the active search and come back in the same layout; a table of another width
// or with invalid entries is refused and nothing changes.
TEST_F(NodeXchange, PseudocostsRoundTrip) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(9, 20, &best);
  ZLVmodel *a = worker(d, 8);
  ZLVmodel *ja = job(d, a);
  int32_t n = 0, reliab = 0, sblim = 0;
  double sbiters = 0;
  int32_t *counts = nullptr;
  double *sums = nullptr;
  ASSERT_EQ(brpcexport(ja, &n, &reliab, &sblim, &sbiters, &counts, &sums), 0);
  const brpctable *pc = nodejobactive(ja)->pc;
  ASSERT_EQ(n, 20);
  for (int32_t k = 0; k < n; ++k) {
    EXPECT_EQ(counts[k], pc->cnt[0][k]);
    EXPECT_EQ(counts[n + k], pc->cnt[1][k]);
    EXPECT_EQ(sums[n + k], pc->sum[1][k]);
  }
  std::vector<int32_t> c(counts, counts + 2 * n);
  std::vector<double> sm(sums, sums + 2 * n);
  envfree(ja->env, counts);
  envfree(ja->env, sums);
  for (int32_t k = 0; k < 2 * n; ++k) {
    c[k] = k + 1;
    sm[k] = 0.5 * k;
  }
  EXPECT_EQ(brpcimport(ja, n + 1, 3, 40, c.data(), sm.data(), 9.0), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_NE(pc->cnt[0][0], 1);
  std::vector<int32_t> negative = c;
  negative[3] = -1;
  std::vector<double> nan = sm;
  nan[5] = std::nan("");
  EXPECT_EQ(brpcimport(ja, n, 3, 40, negative.data(), sm.data(), 9.0), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(brpcimport(ja, n, 3, 40, c.data(), nan.data(), 9.0), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(pc->reliab, 3);
  ASSERT_EQ(brpcimport(ja, n, 3, 40, c.data(), sm.data(), 9.0), 0);
  EXPECT_EQ(pc->reliab, 3);
  EXPECT_EQ(pc->sbiterlimit, 40);
  EXPECT_EQ(pc->sbiters, 9.0);
  EXPECT_EQ(pc->cnt[1][2], n + 3);
  EXPECT_EQ(pc->sum[0][4], 2.0);
}

// A submitted point enters the worker's store when it passes the check and lowers the cutoff; a
// point that violates a row does not enter.
TEST_F(NodeXchange, SubmittedSolutions) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(6, 16, &best);
  ZLVmodel *a = worker(d, 3);
  ZLVmodel *ja = job(d, a);
  mipsearch *s = nodejobsearch(ja);
  const int before = s->store->count;
  // One item in the sack, and every item in it.
  std::vector<double> one(16, 0.0), all(16, 1.0);
  one[0] = 1.0;
  EXPECT_EQ(solsubmitjob(ja, all.data()), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(s->store->count, before);
  all[3] = std::nan("");
  EXPECT_EQ(solsubmitjob(ja, all.data()), ZLV_ERROR_INVALID_ARGUMENT);
  // The store takes the point only when it is among its best; a store of the worker that has no
  // solution yet always does.
  s->store->count = 0;
  ASSERT_EQ(solsubmitjob(ja, one.data()), 0);
  EXPECT_GE(s->store->count, 1);
  EXPECT_EQ(s->store->entries[0].obj, -d.obj[0]);
  EXPECT_LT(mipcutoffval(s), 1e100);
}

// Cuts of a pool handed to a model with the same data: exported as first given, imported,
// filed when the model's search starts, and its optimum stays the known one. Damaged arrays and
// cuts of another model are refused, keeping the cuts taken earlier; a count of 0 keeps them too.
TEST_F(NodeXchange, CutsRoundTripAndDamagedCutsRefused) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(13, 20, &best);
  ZLVmodel *a = worker(d, 3, -1);
  ZLVmodel *ja = job(d, a);
  int32_t count = 0;
  int32_t *beg = nullptr, *ind = nullptr, *type = nullptr, *rank = nullptr;
  double *val = nullptr, *rhs = nullptr;
  char *sense = nullptr;
  cutorigin origin;
  ASSERT_EQ(cutpoolexport(ja->env, ja, nullptr, 0, &count, &beg, &ind, &val, &sense, &rhs, &type,
                          &rank, &origin),
            0);
  const cutpool *pool = nodejobactive(ja)->pool;
  ASSERT_EQ(count, pool->stored.count);
  ASSERT_GT(count, 0) << "the root separated no cut";
  for (int32_t k = 0; k < count; ++k) {
    const mipcut *c = pool->stored.cuts[k];
    ASSERT_EQ(beg[k + 1] - beg[k], c->nnz);
    EXPECT_EQ(rhs[k], c->rhs * c->scale);
    EXPECT_EQ(val[beg[k]], c->val[0] * c->scale);
  }
  EXPECT_EQ(origin.ncols, 20);
  const int32_t nz = beg[count];
  std::vector<int32_t> b(beg, beg + count + 1), ix(ind, ind + nz), ty(type, type + count), rk(rank, rank + count);
  std::vector<double> v(val, val + nz), r(rhs, rhs + count);
  std::vector<char> sn(sense, sense + count);
  for (void *p : {static_cast<void *>(beg), static_cast<void *>(ind), static_cast<void *>(val),
                  static_cast<void *>(sense), static_cast<void *>(rhs), static_cast<void *>(type),
                  static_cast<void *>(rank)}) {
    envfree(ja->env, p);
  }

  ZLVmodel *copy = build(d);
  ASSERT_EQ(cutpoolimport(copy, count, b.data(), ix.data(), v.data(), sn.data(), r.data(), ty.data(),
                          rk.data(), 0, &origin),
            0);
  ASSERT_EQ(copy->numimportcuts, count);

  struct damage {
    const char *what;
    int code;
    std::function<void(std::vector<int32_t> &, std::vector<int32_t> &, std::vector<double> &,
                       std::vector<char> &, std::vector<double> &, cutorigin &)>
        edit;
  };
  const damage cases[] = {
      {"first start not 0", ZLV_ERROR_INVALID_ARGUMENT,
       [](auto &bb, auto &, auto &, auto &, auto &, auto &) { bb[0] = 1; }},
      {"falling starts", ZLV_ERROR_INVALID_ARGUMENT,
       [](auto &bb, auto &, auto &, auto &, auto &, auto &) { std::swap(bb[0], bb[1]); }},
      {"column past the model", ZLV_ERROR_INVALID_ARGUMENT,
       [](auto &, auto &ii, auto &, auto &, auto &, auto &) { ii[0] = 20; }},
      {"negative column", ZLV_ERROR_INVALID_ARGUMENT,
       [](auto &, auto &ii, auto &, auto &, auto &, auto &) { ii.back() = -1; }},
      {"unknown sense", ZLV_ERROR_INVALID_ARGUMENT,
       [](auto &, auto &, auto &, auto &ss, auto &, auto &) { ss[0] = 'x'; }},
      {"coefficient not finite", ZLV_ERROR_INVALID_ARGUMENT,
       [](auto &, auto &, auto &vv, auto &, auto &, auto &) { vv[0] = std::nan(""); }},
      {"right-hand side not finite", ZLV_ERROR_INVALID_ARGUMENT,
       [](auto &, auto &, auto &, auto &, auto &rr, auto &) { rr[0] = INFINITY; }},
      {"another column count", ZLV_ERROR_INVALID_ARGUMENT,
       [](auto &, auto &, auto &, auto &, auto &, cutorigin &o) { o.ncols = 21; }},
      {"another model", ZLV_ERROR_INVALID_ARGUMENT,
       [](auto &, auto &, auto &, auto &, auto &, cutorigin &o) { o.fingerprint ^= 1u; }},
  };
  for (const damage &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> bb = b, ii = ix;
    std::vector<double> vv = v, rr = r;
    std::vector<char> ss = sn;
    cutorigin o = origin;
    c.edit(bb, ii, vv, ss, rr, o);
    EXPECT_EQ(cutpoolimport(copy, count, bb.data(), ii.data(), vv.data(), ss.data(), rr.data(),
                            ty.data(), rk.data(), 1, &o),
              c.code);
    EXPECT_EQ(copy->numimportcuts, count);
  }
  EXPECT_EQ(cutpoolimport(copy, 1, b.data(), ix.data(), v.data(), sn.data(), r.data(), ty.data(),
                          rk.data(), 1, nullptr),
            ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(cutpoolimport(copy, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                          nullptr),
            0);
  EXPECT_EQ(copy->numimportcuts, count);
  // The copy's search files the valid cuts and finds the optimum.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(copy), "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(copy), 0);
  miptest::expectoptimal(copy, best);
  EXPECT_EQ(copy->numimportcuts, 0);
}

// The transforms of the active search's chain are copied through their images: each copy maps
// a presolved point to the same model point as the original. Without a worker search: 10005.
TEST_F(NodeXchange, TransformsCopiedThroughImages) {
  double best = 0;
  miptest::mipdef d = miptest::dpknapsacks(8, 18, &best);
  // A column fixed by its bounds and a row that fixes another one give presolve work to record.
  d.lb.assign(18, 0.0);
  d.ub.assign(18, 1.0);
  d.vtype.assign(18, 'B');
  d.addcol(7.0, 1.0, 1.0, 'B');
  d.addcol(3.0, 0.0, 4.0, 'I');
  d.rows.push_back(miptest::row{{{19, 1.0}}, '=', 2.0});
  ZLVmodel *a = worker(d, 4, 0, -1);
  ZLVmodel *ja = job(d, a);
  const mipsearch *s = nodejobsearch(ja);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->trans, nullptr);
  int32_t count = -1;
  pretrans **copies = nullptr;
  ASSERT_EQ(nodetransformcopy(ja, &count, &copies), 0);
  ASSERT_EQ(count, 1);
  ASSERT_NE(copies, nullptr);
  ASSERT_NE(copies[0], nullptr);
  EXPECT_NE(copies[0], s->trans);
  EXPECT_EQ(copies[0]->modelcols, s->trans->modelcols);
  EXPECT_EQ(copies[0]->workcols, s->trans->workcols);
  const int32_t nout = a->data->numvars;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> bit(0, 1);
  std::vector<double> xpre(static_cast<size_t>(s->prob.n) + 1);
  for (double &v : xpre) v = bit(rng);
  std::vector<double> x1(nout), x2(nout);
  ASSERT_EQ(preuncrushx(env, s->trans, xpre.data(), x1.data(), nout), 0);
  ASSERT_EQ(preuncrushx(env, copies[0], xpre.data(), x2.data(), nout), 0);
  EXPECT_EQ(x1, x2);
  EXPECT_EQ(x1[18], 1.0);
  EXPECT_EQ(x1[19], 2.0);
  pretransfree(env, &copies[0]);
  envfree(env, copies);

  ZLVmodel *orphan = job(d, nullptr);
  count = 3;
  EXPECT_EQ(nodetransformcopy(orphan, &count, &copies), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(copies, nullptr);
}

// A remote job model sends every call to its server; this build has no remote client, so the
// remote layer answers 10024 for each.
TEST_F(NodeXchange, RemoteJobModelForwards) {
  double best = 0;
  const miptest::mipdef d = miptest::dpknapsacks(2, 10, &best);
  ZLVmodel *a = worker(d, 2);
  ZLVmodel *j = job(d, a);
  j->remotenum = 1;
  int32_t count = 3, n = 0, reliab = 0, sblim = 0;
  uint64_t size = 0;
  unsigned char *buf = nullptr;
  double bound = 0, sbiters = 0;
  int64_t open = 0;
  int32_t *counts = nullptr, *beg = nullptr, *ind = nullptr, *type = nullptr;
  double *sums = nullptr, *val = nullptr, *rhs = nullptr;
  char *sense = nullptr;
  pretrans **trans = nullptr;
  const std::vector<double> x(10, 0.0);
  const int32_t zero[2] = {0, 1};
  const double one = 1.0;
  const char le = '<';
  cutorigin origin;
  const int codes[] = {
      nodeexport(j, &count, &size, &buf, &bound),
      nodeimport(j, 4, reinterpret_cast<const unsigned char *>("abcd")),
      nodediscard(j),
      nodeparentopencount(j, &open, 1.0),
      nodetransformcopy(j, &count, &trans),
      nodejobstats(j, nodejobstatsout{}),
      nodejobsetstats(j, nullptr, 1, 1, 1),
      brpcexport(j, &n, &reliab, &sblim, &sbiters, &counts, &sums),
      brpcimport(j, 10, 1, 1, nullptr, nullptr, 0),
      solsubmitjob(j, x.data()),
      cutpoolexport(j->env, j, nullptr, 0, &count, &beg, &ind, &val, &sense, &rhs, &type, nullptr,
                    &origin),
      cutpoolimport(j, 1, zero, zero, &one, &le, &one, zero, zero, 0, &origin),
  };
  for (size_t k = 0; k < std::size(codes); ++k) EXPECT_EQ(codes[k], ZLV_ERROR_NOT_SUPPORTED) << "call " << k;
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(beg, nullptr);
  // An empty cut import has nothing to send.
  EXPECT_EQ(cutpoolimport(j, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
  j->remotenum = 0;
}

}  // namespace
