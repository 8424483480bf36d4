// Model data carried into a search at its set-up: stored cuts, conditional bounds, partition
// numbers and the bound-tightening LP counters, from the model solved or from the search a
// restart continues, through the search's transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/search/mipcarry.h"
#include "miptest.h"
#include "model/store/mdlrec.h"
#include "presolve/core/prerec.h"
#include "presolve/transform/pretrans.h"
#include "runtime/arena.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

// A transform made by hand from the origin's columns to the search's: colmap[j] the search column
// of origin column j (-1 removed); the columns listed in shifted get a record that shifts them
// (x_j = x'_j + 1), so they reach the search changed.
class handtrans {
 public:
  handtrans(ZLVenv *env, const std::vector<int32_t> &colmap, int32_t kept,
            std::initializer_list<int32_t> shifted = {})
      : env_(env) {
    const auto n = static_cast<int32_t>(colmap.size());
    t = static_cast<pretrans *>(envcalloc(env, 1, sizeof(pretrans)));
    t->modelcols = t->workcols = n;
    t->precols = t->crushcols = t->keptcols = kept;
    t->nrecs = -1;
    t->infbound = 1e30;
    t->complete = 1;
    t->colmap = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (n + 1)));
    t->rowmap = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t)));
    std::copy(colmap.begin(), colmap.end(), t->colmap);
    t->recarena = arenacreate(env, 4096);
    for (int32_t j : shifted) {
      prerec *r = prerecpush(env, t->recarena, &t->records, 9, sizeof(prek09), nullptr, 0);
      EXPECT_NE(r, nullptr);
      auto *p = static_cast<prek09 *>(r->payload);
      p->col = j;
      p->shift = 1.0;
      p->scale = 1.0;
    }
  }
  ~handtrans() { pretransfree(env_, &t); }
  handtrans(const handtrans &) = delete;
  handtrans &operator=(const handtrans &) = delete;

  pretrans *t = nullptr;

 private:
  ZLVenv *env_;
};

// The origin: five columns x0..x4 of types I, B, C, I, B.
miptest::mipdef origin() {
  miptest::mipdef d;
  d.addcol(1, 0, 4, 'I');
  d.addcol(2, 0, 1, 'B');
  d.addcol(3.5, 0, 10, 'C');
  d.addcol(4, 0, 4, 'I');
  d.addcol(5, 0, 1, 'B');
  d.rows.push_back({{{0, 1}, {1, 1}, {2, 1.5}, {3, 1}, {4, 1}}, '<', 8});
  return d;
}

// The search's columns after presolve: origin columns 3, 0 and 1 in this order; 2 and 4 removed.
const std::vector<int32_t> COLMAP = {1, 2, -1, 0, -1};

miptest::mipdef presolved() {
  miptest::mipdef d;
  d.addcol(4, 0, 4, 'I');
  d.addcol(1, 0, 4, 'I');
  d.addcol(2, 0, 1, 'B');
  d.rows.push_back({{{0, 1}, {1, 1}, {2, 1}}, '<', 8});
  return d;
}

class MipCarry : public miptest::SearchEnv {
 protected:
  // The search of the presolved model continuing parent through trans (the link and the
  // transform are dropped again at tear-down).
  mipsearch *continuing(mipsearch *parent, pretrans *trans) {
    mipsearch *s = setupsearch(presolved());
    if (s != nullptr) {
      s->restartfrom = parent;
      s->trans = trans;
      linked.push_back(s);
    }
    return s;
  }
  void TearDown() override {
    for (mipsearch *s : linked) {
      s->restartfrom = nullptr;
      s->trans = nullptr;
    }
    SearchEnv::TearDown();
  }
  std::vector<mipsearch *> linked;
};

struct lurk {
  int32_t v;
  char sense;
  double bound;
  double threshold;
};

// Conditional bounds of the parent's integer columns reach the search where the column reaches it
// unchanged; those of continuous columns, row slacks, removed or changed columns do not.
TEST_F(MipCarry, ConditionalBoundsOfUnchangedIntegerColumns) {
  // Without the implied-integer step x2 stays continuous in the parent.
  mipsearch *parent = setupsearch(origin(), "ZELV_PAR_IMPLIEDINT", 0);
  ASSERT_NE(parent, nullptr);
  ASSERT_EQ(parent->prob.vtype[2], 'C');
  const lurk given[] = {{0, '<', 2, 60}, {1, '>', 1, 55}, {2, '<', 3, 70},
                        {3, '>', 2, 90}, {4, '<', 0, 80}, {5, '<', 0, 40}};
  for (const lurk &g : given) {
    ASSERT_EQ(mipaddlurkbd(parent, g.v, g.sense, nullptr, g.threshold, g.bound), 0);
  }
  struct tcase {
    const char *name;
    std::initializer_list<int32_t> shifted;
    // Per search column: the origin column whose bound it takes, -1 none.
    std::vector<int32_t> from;
  } cases[] = {
      {"kept as they are", {}, {3, 0, 1}},
      {"origin column 0 shifted by presolve", {0}, {3, -1, 1}},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.name);
    handtrans h(env, COLMAP, 3, c.shifted);
    mipsearch *s = continuing(parent, h.t);
    ASSERT_NE(s, nullptr);
    // What the set-up derived on its own stays unless a carried bound replaces it.
    const mipdomain *d = s->domain;
    std::vector<double> before(6, -1e100);
    if (d->condthresh != nullptr) std::copy(d->condthresh, d->condthresh + 6, before.begin());
    ASSERT_EQ(mipcarrylurkbds(s, parent->prob.vtype, parent->domain), 0);
    ASSERT_NE(d->condthresh, nullptr);
    for (int32_t k = 0; k < 3; ++k) {
      SCOPED_TRACE("search column " + std::to_string(k));
      const int32_t j = c.from[static_cast<size_t>(k)];
      if (j < 0) {
        EXPECT_EQ(d->condthresh[k], before[static_cast<size_t>(k)]);
        continue;
      }
      EXPECT_EQ(d->condthresh[k], given[j].threshold);
      EXPECT_EQ(d->condbound[k], given[j].bound);
      EXPECT_EQ(d->condsense[k], given[j].sense);
    }
    // The row slack keeps its own.
    EXPECT_EQ(d->condthresh[3], before[3]);
  }
  // Without a transform the columns are the search's own when the counts agree.
  mipsearch *same = setupsearch(origin());
  ASSERT_NE(same, nullptr);
  same->restartfrom = parent;
  linked.push_back(same);
  ASSERT_EQ(mipcarrylurkbds(same, parent->prob.vtype, parent->domain), 0);
  for (int32_t j : {0, 1, 3, 4}) EXPECT_EQ(same->domain->condthresh[j], given[j].threshold);
  EXPECT_LT(same->domain->condthresh[2], 70);
}

// Partition numbers: the model's (not with ZELV_PAR_IGNOREPRIORITIES) or those of the search a
// restart continues (whatever that parameter says), in the search's columns; a search that none
// reaches keeps none.
TEST_F(MipCarry, PartitionNumbersFollowTheColumns) {
  const std::vector<int32_t> labels = {3, 1, -1, 2, 7};
  ZLVmodel *model = build(origin());
  ASSERT_EQ(ZLVsetintattrarray(model, "Partition", 0, 5, labels.data()), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  handtrans h(env, COLMAP, 3);
  handtrans gone(env, {-1, -1, 0, -1, 1}, 2);

  // A search that continues none takes the model's numbers through its transform.
  mipsearch *s = continuing(nullptr, h.t);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(mipcarrypartition(model, s), 0);
  ASSERT_NE(s->partition, nullptr);
  EXPECT_EQ(std::vector<int32_t>(s->partition, s->partition + 3), (std::vector<int32_t>{2, 3, 1}));
  ASSERT_EQ(ZLVsetintparam(mipenv(s), "ZELV_PAR_IGNOREPRIORITIES", 1), 0);
  ASSERT_EQ(mipcarrypartition(model, s), 0);
  EXPECT_EQ(s->partition, nullptr);
  ASSERT_EQ(ZLVsetintparam(mipenv(s), "ZELV_PAR_IGNOREPRIORITIES", 0), 0);
  // Only removed columns carry numbers, or the model has none: no partition data.
  s->trans = gone.t;
  ZLVmodel *twocols = build(origin());
  const std::vector<int32_t> ontwo = {4, 4, -1, 4, -1};
  ASSERT_EQ(ZLVsetintattrarray(twocols, "Partition", 0, 5, ontwo.data()), 0);
  ASSERT_EQ(ZLVupdatemodel(twocols), 0);
  ASSERT_EQ(mipcarrypartition(twocols, s), 0);
  ASSERT_NE(s->partition, nullptr);
  EXPECT_EQ(std::vector<int32_t>(s->partition, s->partition + 3),
            (std::vector<int32_t>{-1, -1, -1}));
  ASSERT_EQ(mipcarrypartition(build(origin()), s), 0);
  EXPECT_EQ(s->partition, nullptr);
  s->trans = h.t;

  // The search of a restart takes its parent's numbers, even with ZELV_PAR_IGNOREPRIORITIES.
  mipsearch *parent = setupsearch(origin());
  ASSERT_NE(parent, nullptr);
  ASSERT_EQ(mipcarrypartition(model, parent), 0);
  ASSERT_NE(parent->partition, nullptr);
  EXPECT_EQ(std::vector<int32_t>(parent->partition, parent->partition + 5), labels);
  mipsearch *child = continuing(parent, h.t);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(ZLVsetintparam(mipenv(child), "ZELV_PAR_IGNOREPRIORITIES", 1), 0);
  ASSERT_EQ(mipcarrypartition(nullptr, child), 0);
  ASSERT_NE(child->partition, nullptr);
  EXPECT_EQ(std::vector<int32_t>(child->partition, child->partition + 3),
            (std::vector<int32_t>{2, 3, 1}));
}

// The bound-tightening LP counters of the search a restart continues, per column and direction.
TEST_F(MipCarry, BoundLpCountersFollowTheColumns) {
  mipsearch *parent = setupsearch(origin());
  ASSERT_NE(parent, nullptr);
  handtrans h(env, COLMAP, 3);
  mipsearch *s = continuing(parent, h.t);
  ASSERT_NE(s, nullptr);
  // A parent without counters gives none.
  ASSERT_EQ(mipcarryobbtcounts(s), 0);
  EXPECT_EQ(s->obbtattempts[0], nullptr);
  EXPECT_EQ(s->obbtattempts[1], nullptr);
  for (int side = 0; side < 2; ++side) {
    parent->obbtattempts[side] = static_cast<int32_t *>(envcalloc(env, 5, sizeof(int32_t)));
    ASSERT_NE(parent->obbtattempts[side], nullptr);
    for (int32_t j = 0; j < 5; ++j) parent->obbtattempts[side][j] = 10 * (side + 1) + j;
  }
  ASSERT_EQ(mipcarryobbtcounts(s), 0);
  ASSERT_NE(s->obbtattempts[0], nullptr);
  ASSERT_NE(s->obbtattempts[1], nullptr);
  EXPECT_EQ(std::vector<int32_t>(s->obbtattempts[0], s->obbtattempts[0] + 3),
            (std::vector<int32_t>{13, 10, 11}));
  EXPECT_EQ(std::vector<int32_t>(s->obbtattempts[1], s->obbtattempts[1] + 3),
            (std::vector<int32_t>{23, 20, 21}));
}

// Cuts stored on the model for activation are LP rows of the search from its start; the others
// wait in the pool. Either way the stored cuts are spent.
TEST_F(MipCarry, StoredCutsForActivationEnterTheActiveList) {
  for (int32_t activate : {0, 1}) {
    SCOPED_TRACE("activate " + std::to_string(activate));
    ZLVmodel *m = build(origin());
    cutflat f;
    f.count = 2;
    f.beg = {0, 2, 4};
    f.ind = {0, 3, 1, 4};
    f.val = {1, 1, 1, 1};
    f.sense = {'<', '<'};
    f.rhs = {6, 1};
    f.type = {CUT_MIR, CUT_COVER};
    f.rank = {1, 1};
    ASSERT_EQ(cutpoolimport(m, f, activate), 0);
    workctr w;
    workctrinit(&w, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &w), 0);
    searches.push_back(s);
    ASSERT_EQ(mipaddmodelcuts(m, s, &w), 0);
    EXPECT_EQ(m->numimportcuts, 0);
    ASSERT_EQ(s->pool->stored.count, 2);
    EXPECT_EQ(s->pool->active.count, activate != 0 ? 2 : 0);
    for (int32_t k = 0; k < s->pool->stored.count; ++k) {
      EXPECT_EQ(s->pool->stored.cuts[k]->listpos >= 0, activate != 0);
      EXPECT_EQ(s->pool->stored.cuts[k]->type, 19);
    }
  }
}

// Through a whole solve: presolve removes a fixed column, and the search of the presolved model
// holds the partition number of each column it kept.
TEST_F(MipCarry, PartitionReachesTheSearchOfASolve) {
  miptest::mipdef d;
  const int n = 10;
  for (int j = 0; j < n; ++j) d.addcol(3 + 2 * j, 0, 6, 'I');
  d.addcol(100, 2, 2, 'I');  // fixed: presolve removes it
  d.rows.push_back({{{0, 3}, {1, 5}, {2, 7}, {3, 4}, {4, 6}, {5, 9}, {10, 2}}, '>', 23.5});
  d.rows.push_back({{{4, 5}, {5, 3}, {6, 8}, {7, 7}, {8, 4}, {9, 6}, {10, 1}}, '>', 26.5});
  d.rows.push_back({{{0, 2}, {2, 3}, {4, 5}, {6, 7}, {8, 11}, {9, 13}}, '>', 19.5});
  d.rows.push_back({{{1, 4}, {3, 9}, {5, 2}, {7, 5}, {9, 3}}, '>', 17.5});
  ZLVmodel *m = build(d);
  std::vector<int32_t> labels(n + 1);
  for (int j = 0; j <= n; ++j) labels[static_cast<size_t>(j)] = 100 + j;
  ASSERT_EQ(ZLVsetintattrarray(m, "Partition", 0, n + 1, labels.data()), 0);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_NE(m->presolved, nullptr);
  const mipsearch *s = m->presolved->search;
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->partition, nullptr);
  const int32_t cols = s->prob.n;
  ASSERT_LE(cols, n);
  std::vector<int> seen(n + 1, 0);
  for (int32_t k = 0; k < cols; ++k) {
    const int32_t j = s->partition[k] - 100;
    ASSERT_GE(j, 0);
    ASSERT_LT(j, n) << "the fixed column reached the search";
    // The column is the origin's column j: its objective coefficient tells it.
    EXPECT_EQ(m->presolved->data->obj[k], d.obj[static_cast<size_t>(j)]);
    EXPECT_EQ(seen[static_cast<size_t>(j)]++, 0);
  }
}

}  // namespace
