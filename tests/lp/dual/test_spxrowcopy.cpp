// The row copy of the nonbasic columns and the parallel pivot row: pivot rows against a dense
// product (serial, one-block and with 2..8 tasks), column updates against a fresh fill, the
// block partition, the task count rule, the first ratio pass and the task set's life cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/dual/spxpricetasks.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxwork.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e30;

// A hand-assembled work area (ownsarrays 0) over a random sparse matrix and a random basis.
template <typename T>
class rowcopyharness {
 public:
  ZLVenv *env = nullptr;
  spxwork *work = nullptr;
  int32_t m = 0, n = 0;
  std::vector<int64_t> colbeg, rowbeg;
  std::vector<int32_t> colcnt, colind, rowcnt, rowind, vstat, sblist, ratiocand;
  std::vector<double> colval, rowval, lb, ub, ratios;
  std::vector<T> dj, sentinel, sbval, pividx_val;
  std::vector<int32_t> pivrowidx;
  std::vector<T> pivrowval;
  spxdualrec dual{};
  std::mt19937 rng{12345};

  // Column j gets each row with probability density; with dominant set most values are +-1.
  void build(ZLVenv *e, int32_t rows, int32_t cols, double density, bool dominant, uint32_t seed) {
    env = e;
    m = rows;
    n = cols;
    rng.seed(seed);
    std::uniform_real_distribution<double> u(0, 1);
    colbeg.assign(n, 0);
    colcnt.assign(n, 0);
    for (int32_t j = 0; j < n; j++) {
      colbeg[j] = static_cast<int64_t>(colind.size());
      for (int32_t i = 0; i < m; i++) {
        if (u(rng) >= density) continue;
        double v;
        if (dominant) {
          v = u(rng) < 0.96 ? (u(rng) < 0.5 ? 1.0 : -1.0) : 2.5;
        } else {
          v = std::round((u(rng) * 8 - 4) * 4) / 4;
          if (v == 0) v = 0.75;
        }
        colind.push_back(i);
        colval.push_back(v);
        colcnt[j]++;
      }
    }
    const int64_t nnz = static_cast<int64_t>(colind.size());
    rowbeg.assign(m + 1, 0);
    rowcnt.assign(m, 0);
    for (int32_t i : colind) rowcnt[i]++;
    for (int32_t i = 0; i < m; i++) rowbeg[i + 1] = rowbeg[i] + rowcnt[i];
    rowind.assign(nnz, 0);
    rowval.assign(nnz, 0);
    std::vector<int64_t> fillpos(rowbeg.begin(), rowbeg.end() - 1);
    for (int32_t j = 0; j < n; j++) {
      for (int64_t k = colbeg[j]; k < colbeg[j] + colcnt[j]; k++) {
        rowind[fillpos[colind[k]]] = j;
        rowval[fillpos[colind[k]]++] = colval[k];
      }
    }
    const int32_t nm = n + m;
    lb.assign(nm, 0.0);
    ub.assign(nm, 0.0);
    for (int32_t v = 0; v < nm; v++) {
      const double r = u(rng);
      lb[v] = r < 0.1 ? -INF : 0.0;
      ub[v] = r < 0.2 ? INF : 1.0 + std::floor(u(rng) * 4);
    }
    // Basis: m random basic variables, the others at a bound, free or fixed.
    std::vector<int32_t> order(nm);
    for (int32_t v = 0; v < nm; v++) order[v] = v;
    std::shuffle(order.begin(), order.end(), rng);
    vstat.assign(nm, VSTAT_LOWER);
    for (int32_t p = 0; p < nm; p++) {
      const int32_t v = order[p];
      if (p < m) {
        vstat[v] = p;
        continue;
      }
      const double r = u(rng);
      vstat[v] = r < 0.4 ? VSTAT_LOWER : r < 0.8 ? VSTAT_UPPER : r < 0.9 ? VSTAT_FREE : VSTAT_FIXED;
    }
    dj.assign(nm, T(0));
    for (int32_t v = 0; v < nm; v++) dj[v] = static_cast<T>(std::floor(u(rng) * 20) / 8);
    sentinel.assign(nm, static_cast<T>(1e-200));
    sbval.assign(nm, T(0));
    sblist.assign(nm, 0);
    pivrowidx.assign(nm + 1, 0);
    pivrowval.assign(nm + 1, T(0));
    ratiocand.assign(2 * n + m, 0);
    ratios.assign(nm, 0.0);

    work = static_cast<spxwork *>(envcalloc(env, 1, sizeof(spxwork)));
    work->env = env;
    work->m = m;
    work->n = n;
    work->nnz = nnz;
    work->colbeg = colbeg.data();
    work->colcnt = colcnt.data();
    work->colind = colind.data();
    work->colval = colval.data();
    work->rowbeg = rowbeg.data();
    work->rowcnt = rowcnt.data();
    work->rowind = rowind.data();
    work->rowval = rowval.data();
    work->lb = lb.data();
    work->ub = ub.data();
    work->vstat = vstat.data();
    work->sblist = sblist.data();
    work->fixtol = 1e-9;
    work->opttol = 1e-6;
    work->infbound = INF;
    work->quad = sizeof(T) == sizeof(double) ? 0 : 1;
    work->pricerule = 1;
    spxwidth<T> &w = spxwidthof<T>(work);
    w.dj = dj.data();
    w.sentinelbuf = sentinel.data();
    w.sbval = sbval.data();
    w.pivrow.idx = pivrowidx.data();
    w.pivrow.val = pivrowval.data();
    dual.ratiocand = ratiocand.data();
    dual.ratios = ratios.data();
    work->dualrec = &dual;
  }

  ~rowcopyharness() {
    if (work == nullptr) return;
    spxtasksetfree(env, &work->taskset);
    spxblocklistfree(env, &work->blocklist);
    work->dualrec = nullptr;
    mdlfreelpwork(&work);  // frees the row copy with the record
  }

  // Dense sigma * rho^T [A_N I] over the copy's columns, by variable.
  std::vector<double> denserow(const std::vector<std::pair<int32_t, double>> &rho, double sign,
                               bool negate) const {
    std::vector<double> alpha(n + m, 0.0);
    const double sigma = negate ? -1.0 : 1.0;
    for (int32_t j = 0; j < n; j++) {
      if (vstat[j] != VSTAT_LOWER && vstat[j] != VSTAT_UPPER && vstat[j] != VSTAT_FREE) continue;
      const double f = vstat[j] == VSTAT_UPPER ? sign : 1.0;
      for (int64_t k = colbeg[j]; k < colbeg[j] + colcnt[j]; k++) {
        for (const auto &[i, r] : rho) {
          if (i == colind[k]) alpha[j] += sigma * r * colval[k] * f;
        }
      }
    }
    for (const auto &[i, r] : rho) alpha[n + i] = sigma * r;
    return alpha;
  }

  std::vector<std::pair<int32_t, double>> randomrho(int32_t k, double scale) {
    std::vector<int32_t> rows(m);
    for (int32_t i = 0; i < m; i++) rows[i] = i;
    std::shuffle(rows.begin(), rows.end(), rng);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::pair<int32_t, double>> rho;
    for (int32_t t = 0; t < k; t++)
      rho.push_back({rows[t], scale * (u(rng) + (u(rng) < 0 ? -0.1 : 0.1))});
    return rho;
  }

  // Segment contents of a copy as sorted (column, signed value) lists per (block, row).
  static std::map<std::pair<int32_t, int32_t>, std::vector<std::pair<int32_t, double>>> contents(
      const spxrowcopy *rc) {
    std::map<std::pair<int32_t, int32_t>, std::vector<std::pair<int32_t, double>>> out;
    for (int32_t b = 0; b < rc->nblocks; b++) {
      for (int32_t i = 0; i < rc->nrows; i++) {
        const int64_t idx = static_cast<int64_t>(b) * rc->nrows + i;
        const int64_t base = rc->segbeg[idx];
        const int32_t len = rc->seglen[idx];
        const int32_t nvalued = rc->domval != nullptr ? rc->domcount[i] : len;
        auto &list = out[{b, i}];
        for (int64_t p = base; p < base + len; p++) {
          const int32_t col = rc->entcol[p] & 0x7fffffff;
          double v = rc->entval[p];
          if (p - base >= nvalued) {
            EXPECT_EQ(v, 0.0);
            v = rc->entcol[p] < 0 ? -rc->domval[i] : rc->domval[i];
          } else if (rc->domval != nullptr) {
            EXPECT_NE(v, 0.0);
          }
          list.push_back({col, v});
          EXPECT_EQ(rc->entpos[rc->entsrc[p]], p);
        }
        // The row-major image holds the same entries in the same order.
        if (rc->mirok != 0) {
          const int64_t s = static_cast<int64_t>(i) * rc->nblocks + b;
          EXPECT_EQ(rc->mirlen[s], len) << "block " << b << " row " << i;
          for (int32_t o = 0; o < len && o < rc->mirlen[s]; o++) {
            EXPECT_EQ(rc->mircol[rc->mirbeg[s] + o], rc->entcol[base + o]);
            EXPECT_EQ(rc->mirval[rc->mirbeg[s] + o], rc->entval[base + o]);
          }
          // Its unused room holds zeros on a column of the segment's block.
          const uint32_t stop = s + 1 < static_cast<int64_t>(rc->nrows) * rc->nblocks
                                    ? rc->mirbeg[s + 1]
                                    : rc->mirend;
          EXPECT_LE(rc->mirbeg[s] + len, stop);
          for (uint32_t p = rc->mirbeg[s] + len; p < stop; p++) {
            EXPECT_EQ(rc->mirval[p], 0.0);
            const int32_t col = rc->mircol[p] & 0x7fffffff;
            EXPECT_GE(col, rc->blockbeg[b]);
            EXPECT_LT(col, rc->blockbeg[b + 1]);
          }
        }
        std::sort(list.begin(), list.end());
        // With several blocks each row records which of its segments hold entries.
        if (rc->nblocks > 1) {
          EXPECT_EQ((rc->rowmask[i] >> b) & 1u, len > 0 ? 1u : 0u) << "block " << b << " row " << i;
        } else {
          EXPECT_EQ(rc->rowmask, nullptr);
        }
      }
    }
    return out;
  }
};

// Compares an output vector (entries pos0 .. pos1-1) with the dense row: every entry matches,
// no entry repeats, and every dense value above droptol is present.
template <typename T>
void expectrow(const std::vector<double> &alpha, const int32_t *idx, const T *val,
               const std::vector<std::pair<int32_t, int32_t>> &ranges, double droptol) {
  std::vector<int> seen(alpha.size(), 0);
  for (const auto &[from, to] : ranges) {
    for (int32_t p = from; p < to; p++) {
      const int32_t v = idx[p];
      ASSERT_GE(v, 0);
      ASSERT_LT(v, static_cast<int32_t>(alpha.size()));
      EXPECT_EQ(seen[v]++, 0) << "repeated " << v;
      EXPECT_NEAR(static_cast<double>(val[p]), alpha[v], 1e-12) << "variable " << v;
    }
  }
  for (size_t v = 0; v < alpha.size(); v++) {
    if (std::fabs(alpha[v]) > droptol) {
      EXPECT_EQ(seen[v], 1) << "missing " << v;
    }
  }
}

class rowcopytest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  workctr wc{};
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    workctrinit(&wc, 0);
    if (wc.rate == 0) wc.rate = 1.0;
  }
  void TearDown() override { ZLVfreeenv(env); }
};

TEST_F(rowcopytest, BlockCountAndPartition) {
  // Created block count, then the block count and starts after the fill's partition.
  struct partcase {
    int32_t n, requested, created, filled;
    std::vector<int32_t> blockbeg;
  };
  const std::vector<partcase> cases = {
      {6, 0, 1, 1, {0, 6}},          {6, 1, 1, 1, {0, 6}},       {1, 8, 1, 1, {0, 1}},
      {9, 4, 4, 4, {0, 3, 6, 9, 9}}, {5, 4, 4, 3, {0, 2, 4, 5}}, {40, 100, 32, 21, {}},
  };
  for (const partcase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " requested " << c.requested);
    rowcopyharness<double> h;
    h.build(env, 4, c.n, 0.5, false, 7);
    ASSERT_EQ(spxrowcopycreate(h.work, &h.work->rowcopy, c.requested), 0);
    spxrowcopy *rc = h.work->rowcopy;
    EXPECT_EQ(spxrowcopyblocks(rc), c.created);
    EXPECT_FALSE(spxrowcopyactive(rc));
    spxrowcopyfill(rc, h.work, 1, &wc);
    EXPECT_TRUE(spxrowcopyactive(rc));
    EXPECT_EQ(spxrowcopysign(rc), -1.0);
    EXPECT_EQ(spxrowcopyblocks(rc), c.filled);
    if (!c.blockbeg.empty()) {
      EXPECT_EQ(std::vector<int32_t>(rc->blockbeg, rc->blockbeg + rc->nblocks + 1), c.blockbeg);
    }
    // A second create leaves the existing copy alone.
    spxrowcopy *other = nullptr;
    EXPECT_EQ(spxrowcopycreate(h.work, &other, 2), 0);
    EXPECT_EQ(h.work->rowcopy, rc);
    spxrowcopyreset(rc);
    EXPECT_FALSE(spxrowcopyactive(rc));
    EXPECT_EQ(spxrowcopysign(rc), 0.0);
  }
}

// Pivot rows over the copy (both widths' arithmetic is checked with the double instance; the
// extended one in the last test): serial, per mode, and the one-block ranging variant.
TEST_F(rowcopytest, SerialPivotRowMatchesDenseProduct) {
  struct rowcase {
    int32_t blocks;
    bool dominant;
    int32_t k;
    double scale;
    int dense;
    int negate;
  };
  const std::vector<rowcase> cases = {
      {1, false, 1, 0.5, 0, 0}, {1, false, 1, 3.0, 0, 1},  {1, false, 5, 1.0, 0, 0},
      {1, false, 5, 1.0, 1, 1}, {3, false, 1, 0.5, 0, 1},  {3, false, 7, 1.0, 0, 0},
      {5, false, 7, 1.0, 1, 0}, {8, false, 20, 2.0, 0, 1}, {1, true, 1, 0.2, 0, 0},
      {1, true, 6, 1.0, 0, 1},  {1, true, 6, 1.0, 1, 0},
  };
  const double droptol = 1e-3;
  for (size_t c = 0; c < cases.size(); c++) {
    const rowcase &rc = cases[c];
    SCOPED_TRACE(c);
    rowcopyharness<double> h;
    if (rc.dominant) {
      h.build(env, 24, 200, 0.7, true, 11 + c);
    } else {
      h.build(env, 20, 37, 0.2, false, 11 + c);
    }
    ASSERT_EQ(spxrowcopycreate(h.work, &h.work->rowcopy, rc.blocks), 0);
    spxrowcopy *copy = h.work->rowcopy;
    EXPECT_EQ(copy->domval != nullptr, rc.dominant);
    spxrowcopyfill(copy, h.work, 1, &wc);
    const auto rho = h.randomrho(rc.k, rc.scale);
    std::vector<int32_t> ridx;
    std::vector<double> rval;
    for (const auto &[i, r] : rho) {
      ridx.push_back(i);
      rval.push_back(r);
    }
    luvec<double> rv{rc.k, ridx.data(), rval.data()};
    spxrowcopyclearnnz(copy);
    spxrowcopylistnnz(copy, rc.k, ridx.data());
    luvec<double> out{0, h.pivrowidx.data(), h.pivrowval.data()};
    int32_t structcount = -1;
    spxrowcopypivotrow(copy, h.work, rc.dense, rc.negate, &rv, droptol, &out, &structcount, &wc);
    const auto alpha = h.denserow(rho, -1.0, rc.negate != 0);
    EXPECT_EQ(out.count, structcount + rc.k);
    for (int32_t p = structcount; p < out.count; p++) EXPECT_GE(out.idx[p], h.n);
    // One entry of magnitude >= 1 keeps every product.
    const double keep = rc.k == 1 && std::fabs(rho[0].second) >= 1 ? 0.0 : droptol;
    expectrow<double>(alpha, out.idx, out.val, {{0, out.count}}, keep);
    for (double s : h.sentinel) EXPECT_EQ(s, 1e-200);

    if (copy->nblocks == 1) {
      // Ranging variant with uppersign +1, sparse and dense output.
      spxrowcopysetsign(copy, h.work, 0);
      const auto plus = h.denserow(rho, 1.0, false);
      luvec<double> o1{0, h.pivrowidx.data(), h.pivrowval.data()};
      double units = 0;
      spxrowcopypivotrow1(0, h.work, copy, &rv, &o1, &units, droptol);
      expectrow<double>(plus, o1.idx, o1.val, {{0, o1.count}}, droptol);
      EXPECT_GT(units, 0);
      for (int32_t s : h.sblist) EXPECT_EQ(s, 0);
      std::vector<double> dense(h.n + h.m + 1, 0.0);
      luvec<double> o2{0, nullptr, dense.data()};
      spxrowcopypivotrow1(1, h.work, copy, &rv, &o2, nullptr, droptol);
      EXPECT_EQ(o2.count, -1);
      for (int32_t v = 0; v < h.n + h.m; v++) EXPECT_NEAR(dense[v], plus[v], 1e-12);
    }
  }
}

// A copy split into blocks gives the pivot row of the one-block copy bit for bit: the same
// entries in the same order where the order is by column (dense accumulation), the same set of
// entries otherwise (one rho entry lists a segment in storage order, sparse accumulation each
// block's columns in the order of first touch), and the same slack part. Iteration paths rest
// on these bits.
TEST_F(rowcopytest, BlockedPivotRowEqualsOneBlockRow) {
  struct modecase {
    int32_t k;
    double scale;
    int dense;
    int negate;
  };
  const std::vector<modecase> modes = {
      {1, 0.01, 0, 0}, {1, 3.0, 0, 1}, {6, 1.0, 0, 0}, {6, 1.0, 0, 1}, {6, 1.0, 1, 0},
      {6, 1.0, 1, 1},  {25, 0.3, 0, 1}, {25, 0.3, 1, 0},
  };
  const double droptol = 1e-3;
  for (bool dominant : {false, true}) {
    for (int32_t blocks : {2, 3, 8, 32}) {
      for (size_t c = 0; c < modes.size(); c++) {
        const modecase &mc = modes[c];
        SCOPED_TRACE(::testing::Message() << "dominant " << dominant << ", " << blocks
                                          << " blocks, case " << c);
        rowcopyharness<double> h;
        if (dominant) {
          h.build(env, 30, 200, 0.7, true, 300 + blocks);
        } else {
          h.build(env, 30, 90, 0.12, false, 300 + blocks);
        }
        // The blocked copy, with some columns moved in and out so that segments are not in
        // fill order and some are empty.
        ASSERT_EQ(spxrowcopycreate(h.work, &h.work->rowcopy, blocks), 0);
        spxrowcopy *split = h.work->rowcopy;
        spxrowcopyfill(split, h.work, 1, &wc);
        for (int32_t j = 0; j < h.n; j += 3) {
          const int32_t st = h.vstat[j];
          if (st == VSTAT_LOWER || st == VSTAT_UPPER || st == VSTAT_FREE) {
            spxrowcopydelcol(split, h.work, j);
            h.vstat[j] = 0;
          } else if (st >= 0) {
            h.vstat[j] = VSTAT_UPPER;
            spxrowcopyaddcol(split, h.work, j, -1);
          }
        }
        rowcopyharness<double>::contents(split);
        h.work->rowcopy = nullptr;
        spxrowcopy *one = nullptr;
        ASSERT_EQ(spxrowcopycreate(h.work, &one, 1), 0);
        EXPECT_EQ(one->domval != nullptr, dominant);
        spxrowcopyfill(one, h.work, 1, &wc);
        h.work->rowcopy = split;

        const auto rho = h.randomrho(mc.k, mc.scale);
        std::vector<int32_t> ridx;
        std::vector<double> rval;
        for (const auto &[i, r] : rho) {
          ridx.push_back(i);
          rval.push_back(r);
        }
        luvec<double> rv{mc.k, ridx.data(), rval.data()};
        auto pivot = [&](spxrowcopy *copy, std::vector<int32_t> *idx, std::vector<double> *val) {
          spxrowcopyclearnnz(copy);
          spxrowcopylistnnz(copy, mc.k, ridx.data());
          std::fill(h.pivrowval.begin(), h.pivrowval.end(), 0.0);
          luvec<double> out{0, h.pivrowidx.data(), h.pivrowval.data()};
          int32_t structcount = -1;
          spxrowcopypivotrow(copy, h.work, mc.dense, mc.negate, &rv, droptol, &out, &structcount,
                             &wc);
          idx->assign(out.idx, out.idx + out.count);
          val->assign(out.val, out.val + out.count);
          for (double s : h.sentinel) EXPECT_EQ(s, 1e-200);
          return structcount;
        };
        std::vector<int32_t> idx1, idxb;
        std::vector<double> val1, valb;
        const int32_t s1 = pivot(one, &idx1, &val1);
        wc.work = 0;
        const int32_t sb = pivot(split, &idxb, &valb);
        // The charge is the sum of the per-block pieces', empty blocks included.
        double pieces = 0;
        const segpivotrow<double> seg = spxsegpivotrow<double>(h.work);
        for (int32_t b = 0; b < split->nblocks; b++) {
          spxrowcopypivotblock(split, b, b, mc.dense, mc.negate, &rv, droptol, seg,
                               h.sentinel.data(), &pieces);
        }
        spxrowcopypivotslack(split, h.work, split->nblocks, mc.negate, &rv, seg, &pieces);
        EXPECT_EQ(wc.work, pieces * wc.rate);
        ASSERT_EQ(s1, sb);
        ASSERT_EQ(idx1.size(), idxb.size());
        EXPECT_GT(s1, 0);
        const bool ordered = mc.k != 1 && mc.dense != 0;
        std::vector<std::pair<int32_t, double>> e1, eb;
        for (int32_t p = 0; p < s1; p++) {
          e1.push_back({idx1[p], val1[p]});
          eb.push_back({idxb[p], valb[p]});
        }
        if (!ordered) {
          std::sort(e1.begin(), e1.end());
          std::sort(eb.begin(), eb.end());
        }
        EXPECT_EQ(e1, eb);  // exact values
        for (size_t p = static_cast<size_t>(s1); p < idx1.size(); p++) {
          EXPECT_EQ(idx1[p], idxb[p]);
          EXPECT_EQ(val1[p], valb[p]);
        }
        // Both are the product itself.
        expectrow<double>(h.denserow(rho, -1.0, mc.negate != 0), idxb.data(), valb.data(),
                          {{0, static_cast<int32_t>(idxb.size())}},
                          mc.k == 1 && std::fabs(rho[0].second) >= 1 ? 0.0 : droptol);
        spxrowcopyfree(env, &one);
      }
    }
  }
}

// A block segment with room for more than 65535 entries: the copy works without its row-major
// image and its pivot rows still equal the one-block row.
TEST_F(rowcopytest, LongSegmentsWithoutTheRowImage) {
  for (int32_t cols : {1000, 140000}) {
    SCOPED_TRACE(::testing::Message() << cols << " columns");
    rowcopyharness<double> h;
    h.build(env, 2, cols, 1.0, false, 77);
    ASSERT_EQ(spxrowcopycreate(h.work, &h.work->rowcopy, 2), 0);
    spxrowcopy *split = h.work->rowcopy;
    spxrowcopyfill(split, h.work, 1, &wc);
    EXPECT_EQ(split->mirok, cols < 2 * 65535 ? 1 : 0);
    for (int32_t j = 0; j < h.n; j += 5) {
      const int32_t st = h.vstat[j];
      if (st == VSTAT_LOWER || st == VSTAT_UPPER || st == VSTAT_FREE) {
        spxrowcopydelcol(split, h.work, j);
        h.vstat[j] = 0;
      }
    }
    h.work->rowcopy = nullptr;
    spxrowcopy *one = nullptr;
    ASSERT_EQ(spxrowcopycreate(h.work, &one, 1), 0);
    spxrowcopyfill(one, h.work, 1, &wc);
    h.work->rowcopy = split;
    std::vector<int32_t> ridx = {1, 0};
    std::vector<double> rval = {0.5, -1.25};
    luvec<double> rv{2, ridx.data(), rval.data()};
    for (int dense : {0, 1}) {
      std::vector<std::vector<std::pair<int32_t, double>>> rows;
      for (spxrowcopy *copy : {one, split}) {
        spxrowcopyclearnnz(copy);
        const int64_t total = spxrowcopylistnnz(copy, 2, ridx.data());
        EXPECT_EQ(total, copy == one ? int64_t{one->seglen[0]} + one->seglen[1]
                                     : spxrowcopyblocknnz(split, 0) + spxrowcopyblocknnz(split, 1));
        luvec<double> out{0, h.pivrowidx.data(), h.pivrowval.data()};
        int32_t structcount = -1;
        spxrowcopypivotrow(copy, h.work, dense, 0, &rv, 1e-9, &out, &structcount, &wc);
        std::vector<std::pair<int32_t, double>> e;
        for (int32_t p = 0; p < out.count; p++) e.push_back({out.idx[p], out.val[p]});
        if (dense == 0) std::sort(e.begin(), e.end());
        rows.push_back(e);
      }
      EXPECT_EQ(rows[0], rows[1]) << "dense " << dense;
      EXPECT_GT(rows[0].size(), 2u);
    }
    spxrowcopyfree(env, &one);
  }
}

// The parallel pivot row equals the dense product for 2..8 tasks and every block count, and the
// merged candidates do not depend on the number of tasks.
TEST_F(rowcopytest, ParallelPivotRowMatchesSerial) {
  const double droptol = 1e-9;
  for (int32_t ntasks = 2; ntasks <= 8; ntasks++) {
    for (int32_t blocks : {2, 3, 5, 8, 32}) {
      SCOPED_TRACE(::testing::Message() << ntasks << " tasks, " << blocks << " blocks");
      rowcopyharness<double> h;
      h.build(env, 25, 60, 0.15, false, 100 + ntasks * 40 + blocks);
      ASSERT_EQ(spxrowcopycreate(h.work, &h.work->rowcopy, blocks), 0);
      spxrowcopy *copy = h.work->rowcopy;
      spxrowcopyfill(copy, h.work, 1, &wc);
      ASSERT_EQ(spxtasksetcreate(h.work, &h.work->taskset, ntasks), 0);
      ASSERT_EQ(spxblocklistcreate(env, &h.work->blocklist, copy->nblocks), 0);
      ASSERT_EQ(spxtasksetstart(h.work), 0);
      ASSERT_EQ(spxtasksetsize(h.work), ntasks);
      // These rows are far too small to be worth waking workers: run them there all the same.
      h.work->taskset->placement = SPX_PLACEWORKERS;

      std::vector<std::tuple<int32_t, int32_t, double, double, double>> reference;
      for (int round = 0; round < 4; round++) {
        const int32_t k = 3 + round * 2;
        const auto rho = h.randomrho(k, 1.0);
        std::vector<int32_t> ridx;
        std::vector<double> rval;
        for (const auto &[i, r] : rho) {
          ridx.push_back(i);
          rval.push_back(r);
        }
        luvec<double> rv{k, ridx.data(), rval.data()};
        spxrowcopyclearnnz(copy);
        spxrowcopylistnnz(copy, k, ridx.data());
        h.dual.forcedflag = round == 0 ? 1 : 0;
        h.dual.parready = 0;
        int32_t structcount = -1;
        spxparpivotrow(h.work, round % 2, 1, &rv, &structcount, &wc, droptol, 2.0, 0.5);
        EXPECT_EQ(h.work->taskset->state, 1);  // the workers run the rounds
        EXPECT_EQ(structcount, h.n);
        EXPECT_EQ(h.dual.parready, round == 0 ? 0 : 1);
        const int32_t nseg = h.work->pivnseg;
        EXPECT_EQ(nseg, spxrowcopyactiveblocks(copy) + 1);
        std::vector<std::pair<int32_t, int32_t>> ranges;
        for (int32_t s = 0; s < nseg; s++) {
          ranges.push_back(
              {h.work->pivsegstart[s], h.work->pivsegstart[s] + h.work->pivseglength[s]});
        }
        EXPECT_EQ(h.work->pivsegstart[nseg - 1], h.n);
        auto alpha = h.denserow(rho, -1.0, true);
        // The candidate pass zeroes values of at most 1e-10 in place.
        if (round > 0) {
          for (double &a : alpha) {
            if (std::fabs(a) <= 1e-10) a = 0;
          }
        }
        expectrow<double>(alpha, h.pivrowidx.data(), h.pivrowval.data(), ranges, 1e-9);
        if (round == 0) continue;

        // Merge: kept candidates are at or above the bound and the best has the largest ratio.
        const int32_t nc = h.dual.parncand;
        double maxratio = -1e100;
        for (int32_t c = 0; c < nc; c++) {
          EXPECT_GE(h.ratios[c], h.dual.parbound);
          const int32_t p = h.ratiocand[c];
          EXPECT_LT(h.pivrowval[p], -1e-10);
          EXPECT_NEAR(h.ratios[c], h.dj[h.pivrowidx[p]] / h.pivrowval[p], 1e-12);
          maxratio = std::max(maxratio, h.ratios[c]);
        }
        if (nc > 0) {
          ASSERT_GE(h.dual.parbest, 0);
          EXPECT_GE(h.ratios[h.dual.parbest], maxratio - 1e-10);
        }
        reference.push_back(
            {nc, h.dual.parbest, h.dual.parbound, h.dual.parminstep, h.dual.paralphamax});
      }
      // Without a block list the row is formed on the calling thread as a plain vector.
      if (ntasks == 2) {
        spxblocklistfree(env, &h.work->blocklist);
        const auto rho = h.randomrho(4, 1.0);
        std::vector<int32_t> ridx;
        std::vector<double> rval;
        for (const auto &[i, r] : rho) {
          ridx.push_back(i);
          rval.push_back(r);
        }
        luvec<double> rv{4, ridx.data(), rval.data()};
        spxrowcopyclearnnz(copy);
        spxrowcopylistnnz(copy, 4, ridx.data());
        h.dual.forcedflag = 0;
        int32_t structcount = -1;
        spxparpivotrow(h.work, 0, 1, &rv, &structcount, &wc, droptol, 2.0, 0.5);
        EXPECT_EQ(h.work->pivnseg, 0);
        EXPECT_EQ(h.dual.parready, 0);
        const int32_t count = spxwidthof<double>(h.work).pivrow.count;
        expectrow<double>(h.denserow(rho, -1.0, true), h.pivrowidx.data(), h.pivrowval.data(),
                          {{0, count}}, droptol);
      }
      // Odd task counts are freed without a stop: the set ends its workers itself.
      if (ntasks % 2 == 0) {
        spxtasksetstop(h.work);
        EXPECT_EQ(spxtasksetsize(h.work), 0);
        for (int32_t t = 1; t < ntasks; t++) EXPECT_EQ(h.work->taskset->tasks[t].handle, nullptr);
      }

      // The same rows with one task give the same merged results.
      if (blocks == 5) {
        rowcopyharness<double> g;
        g.build(env, 25, 60, 0.15, false, 100 + ntasks * 40 + blocks);
        ASSERT_EQ(spxrowcopycreate(g.work, &g.work->rowcopy, blocks), 0);
        spxrowcopyfill(g.work->rowcopy, g.work, 1, &wc);
        ASSERT_EQ(spxtasksetcreate(g.work, &g.work->taskset, 1), 0);
        ASSERT_EQ(spxblocklistcreate(env, &g.work->blocklist, g.work->rowcopy->nblocks), 0);
        ASSERT_EQ(spxtasksetstart(g.work), 0);
        size_t r = 0;
        for (int round = 0; round < 4; round++) {
          const int32_t k = 3 + round * 2;
          const auto rho = g.randomrho(k, 1.0);
          std::vector<int32_t> ridx;
          std::vector<double> rval;
          for (const auto &[i, v] : rho) {
            ridx.push_back(i);
            rval.push_back(v);
          }
          luvec<double> rv{k, ridx.data(), rval.data()};
          spxrowcopyclearnnz(g.work->rowcopy);
          spxrowcopylistnnz(g.work->rowcopy, k, ridx.data());
          g.dual.forcedflag = round == 0 ? 1 : 0;
          int32_t structcount = -1;
          spxparpivotrow(g.work, round % 2, 1, &rv, &structcount, &wc, droptol, 2.0, 0.5);
          if (round == 0) continue;
          EXPECT_EQ(std::make_tuple(g.dual.parncand, g.dual.parbest, g.dual.parbound,
                                    g.dual.parminstep, g.dual.paralphamax),
                    reference[r++]);
        }
      }
    }
  }
}

// Column updates mirrored from random status changes keep the copy equal to a fresh fill.
TEST_F(rowcopytest, ColumnUpdatesMatchFreshFill) {
  struct updcase {
    int32_t blocks;
    bool dominant;
  };
  for (const updcase &c : std::vector<updcase>{{1, false}, {4, false}, {32, false}, {1, true}}) {
    SCOPED_TRACE(::testing::Message() << c.blocks << " blocks, dominant " << c.dominant);
    rowcopyharness<double> h;
    if (c.dominant) {
      h.build(env, 24, 200, 0.7, true, 5);
    } else {
      h.build(env, 15, 50, 0.25, false, 5);
    }
    ASSERT_EQ(spxrowcopycreate(h.work, &h.work->rowcopy, c.blocks), 0);
    spxrowcopy *copy = h.work->rowcopy;
    ASSERT_EQ(copy->domval != nullptr, c.dominant);
    spxrowcopyfill(copy, h.work, 1, &wc);
    std::uniform_real_distribution<double> u(0, 1);
    for (int step = 0; step < 400; step++) {
      const int32_t j = static_cast<int32_t>(u(h.rng) * h.n);
      const int32_t old = h.vstat[j];
      const bool inold = old == VSTAT_LOWER || old == VSTAT_UPPER || old == VSTAT_FREE;
      const double r = u(h.rng);
      const int32_t st = r < 0.3   ? VSTAT_LOWER
                         : r < 0.6 ? VSTAT_UPPER
                         : r < 0.7 ? VSTAT_FREE
                         : r < 0.9 ? 0
                                   : VSTAT_FIXED;
      const bool innew = st == VSTAT_LOWER || st == VSTAT_UPPER || st == VSTAT_FREE;
      h.vstat[j] = st;
      if (inold && !innew) {
        spxrowcopydelcol(copy, h.work, j);
      } else if (!inold && innew) {
        spxrowcopyaddcol(copy, h.work, j, st == VSTAT_UPPER ? -1 : 1);
      } else if (inold && innew && (old == VSTAT_UPPER) != (st == VSTAT_UPPER)) {
        spxrowcopynegcol(copy, h.work, j);
      }
    }
    const auto updated = rowcopyharness<double>::contents(copy);
    spxrowcopy *fresh = nullptr;
    spxrowcopy *kept = h.work->rowcopy;
    h.work->rowcopy = nullptr;
    ASSERT_EQ(spxrowcopycreate(h.work, &fresh, c.blocks), 0);
    spxrowcopyfill(fresh, h.work, 1, &wc);
    EXPECT_EQ(updated, rowcopyharness<double>::contents(fresh));

    // Switching the sign twice restores every entry; to +1 and back matches a fill.
    spxrowcopysetsign(fresh, h.work, 0);
    spxrowcopy *plus = nullptr;
    ASSERT_EQ(spxrowcopycreate(h.work, &plus, c.blocks), 0);
    spxrowcopyfill(plus, h.work, 0, &wc);
    EXPECT_EQ(rowcopyharness<double>::contents(fresh), rowcopyharness<double>::contents(plus));
    spxrowcopysetsign(fresh, h.work, 0);  // already +1: nothing changes
    spxrowcopynegcol(fresh, h.work, 0);   // uppersign +1: nothing changes
    EXPECT_EQ(rowcopyharness<double>::contents(fresh), rowcopyharness<double>::contents(plus));
    spxrowcopysetsign(fresh, h.work, 1);
    EXPECT_EQ(rowcopyharness<double>::contents(fresh), updated);
    spxrowcopyfree(env, &fresh);
    spxrowcopyfree(env, &plus);
    EXPECT_EQ(fresh, nullptr);
    h.work->rowcopy = kept;

    // Dropping fixed columns equals filling with them excluded.
    h.lb[1] = 0;
    h.ub[1] = 1e-9;  // a range equal to fixtol counts as fixed
    int32_t &s1 = h.vstat[1];
    if (s1 >= 0 || s1 == VSTAT_FIXED) {
      s1 = VSTAT_LOWER;
      spxrowcopyaddcol(kept, h.work, 1, 1);
    } else if (s1 == VSTAT_FREE) {
      s1 = VSTAT_LOWER;
    }
    const int32_t expected = s1 == VSTAT_LOWER ? VSTAT_FIXED : VSTAT_UPPERFIXED;
    spxrowcopydropfixed(kept, h.work);
    EXPECT_EQ(h.vstat[1], expected);
    const auto dropped = rowcopyharness<double>::contents(kept);
    h.work->rowcopy = nullptr;
    ASSERT_EQ(spxrowcopycreate(h.work, &fresh, c.blocks), 0);
    spxrowcopyfill(fresh, h.work, 1, &wc);
    EXPECT_EQ(dropped, rowcopyharness<double>::contents(fresh));
    spxrowcopyfree(env, &fresh);
    h.work->rowcopy = kept;
  }
}

// An unfilled copy ignores every update; flips and the dense subtraction use signed values.
TEST_F(rowcopytest, UnfilledCopyAndFlipOperations) {
  rowcopyharness<long double> h;
  h.build(env, 10, 30, 0.3, false, 3);
  ASSERT_EQ(spxrowcopycreate(h.work, &h.work->rowcopy, 3), 0);
  spxrowcopy *copy = h.work->rowcopy;
  spxrowcopyaddcol(copy, h.work, 0, 1);
  spxrowcopydelcol(copy, h.work, 1);
  spxrowcopynegcol(copy, h.work, 2);
  spxrowcopydropfixed(copy, h.work);
  for (int32_t t = 0; t < copy->nblocks * h.m; t++) EXPECT_EQ(copy->seglen[t], 0);
  spxrowcopyfill(copy, h.work, 1, &wc);

  // Dense subtraction: d -= y^T [A_N I] with the copy's signs.
  std::vector<long double> y(h.m, 0.0L), d(h.n + h.m, 0.0L);
  std::vector<std::pair<int32_t, double>> rho;
  for (int32_t i = 0; i < h.m; i += 3) {
    y[i] = 0.5L + i;
    rho.push_back({i, 0.5 + i});
  }
  spxrowcopysubdense(copy, d.data(), y.data(), 1e-12);
  const auto alpha = h.denserow(rho, -1.0, false);
  for (int32_t v = 0; v < h.n + h.m; v++) EXPECT_NEAR(static_cast<double>(d[v]), -alpha[v], 1e-12);

  // Flips add x * a_j and negate the column in the copy.
  int32_t j = 0;
  while (h.vstat[j] != VSTAT_LOWER || h.colcnt[j] == 0) j++;
  std::vector<long double> vec(h.m, 0.0L);
  spxrowcopyflipdense(copy, vec.data(), h.work, j, 2.0L);
  for (int64_t k = h.colbeg[j]; k < h.colbeg[j] + h.colcnt[j]; k++) {
    EXPECT_EQ(vec[h.colind[k]], 2.0L * h.colval[k]);
  }
  h.vstat[j] = VSTAT_UPPER;
  std::vector<int32_t> rows(h.m), marks(h.m, 0);
  std::vector<long double> vals(h.m, 0.0L);
  int32_t len =
      spxrowcopyflipsparse(copy, 0, rows.data(), vals.data(), marks.data(), h.work, 1.0L, h.n + 4);
  len = spxrowcopyflipsparse(copy, len, rows.data(), vals.data(), marks.data(), h.work, -1.0L, j);
  std::vector<int32_t> expectrows(h.colind.begin() + h.colbeg[j],
                                  h.colind.begin() + h.colbeg[j] + h.colcnt[j]);
  expectrows.push_back(4);
  std::sort(expectrows.begin(), expectrows.end());
  expectrows.erase(std::unique(expectrows.begin(), expectrows.end()), expectrows.end());
  std::vector<int32_t> listed(rows.begin(), rows.begin() + len);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expectrows);
  h.vstat[j] = VSTAT_LOWER;  // flipped back by the second flip
  spxrowcopy *fresh = nullptr;
  spxrowcopy *kept = h.work->rowcopy;
  h.work->rowcopy = nullptr;
  ASSERT_EQ(spxrowcopycreate(h.work, &fresh, 3), 0);
  spxrowcopyfill(fresh, h.work, 1, &wc);
  EXPECT_EQ(rowcopyharness<long double>::contents(kept),
            rowcopyharness<long double>::contents(fresh));
  spxrowcopyfree(env, &fresh);
  h.work->rowcopy = kept;

  // The extended instance of the pivot row.
  std::vector<int32_t> ridx;
  std::vector<long double> rval;
  for (const auto &[i, r] : rho) {
    ridx.push_back(i);
    rval.push_back(r);
  }
  luvec<long double> rv{static_cast<int32_t>(rho.size()), ridx.data(), rval.data()};
  spxrowcopyclearnnz(kept);
  spxrowcopylistnnz(kept, rv.count, ridx.data());
  luvec<long double> out{0, h.pivrowidx.data(), h.pivrowval.data()};
  int32_t sc = 0;
  spxrowcopypivotrow(kept, h.work, 0, 0, &rv, 1e-9, &out, &sc, &wc);
  expectrow<long double>(alpha, out.idx, out.val, {{0, out.count}}, 1e-9);
}

TEST_F(rowcopytest, TaskCountRule) {
  struct countcase {
    int32_t n;
    int32_t parsimplex;
    int32_t copyblocks;  // 0: no copy
    int32_t expected;
  };
  env->par[P_Threads].i = 16;
  const std::vector<countcase> cases = {
      {499, 1, 0, 1}, {500, 1, 0, 8}, {500, 0, 0, 1}, {500, 1, 1, 1}, {500, 1, 4, 8}};
  for (const countcase &c : cases) {
    rowcopyharness<double> h;
    h.build(env, 2, c.n, 0.01, false, 1);
    env->par[P_ZELV_PAR_PARSIMPLEX].i = c.parsimplex;
    if (c.copyblocks > 0) {
      ASSERT_EQ(spxrowcopycreate(h.work, &h.work->rowcopy, c.copyblocks), 0);
    }
    EXPECT_EQ(spxpricetasks(env, h.work), c.expected) << c.n;
    EXPECT_EQ(spxpricetasksdual(env, h.work), c.expected) << c.n;
  }
}

// The first ratio pass on one segment: zeroing, rejection by the bound, steps and the bound.
TEST_F(rowcopytest, BlockCandidatePass) {
  rowcopyharness<double> h;
  h.build(env, 2, 6, 0.5, false, 1);
  struct entry {
    int32_t var;
    double alpha, dj, lb, ub;
  };
  const std::vector<entry> seg = {
      {0, -1e-10, 1.0, 0, 1},  // zeroed, no candidate
      {1, 0.5, 1.0, 0, 1},     // positive: no candidate
      {2, -1.0, 0.5, 0, 10},   // ratio -0.5, long step raises the bound to -0.500001
      {3, -2.0, 2.0, 0, 0.1},  // ratio -1 below the bound: rejected
      {4, -4.0, 1.0, 0, 0.1},  // ratio -0.25, short step 0.4 (< slope threshold)
  };
  for (size_t p = 0; p < seg.size(); p++) {
    h.pivrowidx[p] = seg[p].var;
    h.pivrowval[p] = seg[p].alpha;
    h.dj[seg[p].var] = seg[p].dj;
    h.lb[seg[p].var] = seg[p].lb;
    h.ub[seg[p].var] = seg[p].ub;
  }
  h.work->pivsegstart[0] = 0;
  h.work->pivseglength[0] = static_cast<int32_t>(seg.size());
  int32_t nc = 0;
  double bound = 0, minalpha = 0, rejalpha = 0;
  const double units =
      spxratiocandblock<double>(h.work, 0, 3, 2.0, 1.0, &nc, &bound, &minalpha, &rejalpha);
  EXPECT_EQ(units, 15.0);
  EXPECT_EQ(h.pivrowval[0], 0.0);
  ASSERT_EQ(nc, 2);
  EXPECT_EQ(h.ratiocand[3], 2);
  EXPECT_EQ(h.ratiocand[4], 4);
  EXPECT_EQ(h.ratios[3], -0.5);
  EXPECT_EQ(h.ratios[4], -0.25);
  EXPECT_EQ(h.sbval[3], 2.0);  // 10 capped at the step cap
  EXPECT_EQ(h.sbval[4], 0.4);
  EXPECT_DOUBLE_EQ(bound, -(0.5 + 1e-6));
  EXPECT_EQ(minalpha, -4.0);
  EXPECT_EQ(rejalpha, -2.0);
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// What a parallel pivot row leaves for the ratio test: the segments with their entries, the
// merged candidates and results, and the work charged.
struct parrowresult {
  std::vector<std::pair<int32_t, int32_t>> segments;
  std::vector<std::pair<int32_t, double>> entries;
  std::vector<std::tuple<int32_t, double, double>> candidates;
  std::tuple<int32_t, int32_t, int32_t, double, double, double, double> results;
  double charged = 0;
  bool operator==(const parrowresult &) const = default;
};

class ThreadsPricingTasks : public rowcopytest {};

// Rounds on the workers (each task forming its blocks), on the calling thread (all blocks in one
// pass) and where the automatic placement puts them (the workers started in the background on
// the first round) give the same bits, round after round, with the workers parked in between.
TEST_F(ThreadsPricingTasks, WorkerRoundsGiveTheBitsOfTheCallingThread) {
  for (int repeat = 0; repeat < 12; repeat++) {
    for (int32_t ntasks : {2, 4, 8}) {
      SCOPED_TRACE(::testing::Message() << "repeat " << repeat << ", " << ntasks << " tasks");
      rowcopyharness<double> h;
      h.build(env, 40, 160, 0.12, false, 900 + 10 * repeat + ntasks);
      ASSERT_EQ(spxrowcopycreate(h.work, &h.work->rowcopy, 8), 0);
      spxrowcopy *copy = h.work->rowcopy;
      spxrowcopyfill(copy, h.work, 1, &wc);
      // Columns moved in and out, so that segments are not in fill order.
      for (int32_t j = repeat % 3; j < h.n; j += 3) {
        const int32_t st = h.vstat[j];
        if (st == VSTAT_LOWER || st == VSTAT_UPPER || st == VSTAT_FREE) {
          spxrowcopydelcol(copy, h.work, j);
          h.vstat[j] = 0;
        } else if (st >= 0) {
          h.vstat[j] = VSTAT_UPPER;
          spxrowcopyaddcol(copy, h.work, j, -1);
        }
      }
      ASSERT_EQ(spxtasksetcreate(h.work, &h.work->taskset, ntasks), 0);
      ASSERT_EQ(spxblocklistcreate(env, &h.work->blocklist, copy->nblocks), 0);
      ASSERT_EQ(spxtasksetstart(h.work), 0);
      auto run = [&](int32_t placement, const std::vector<std::pair<int32_t, double>> &rho,
                     int dense, int forced) {
        std::vector<int32_t> ridx;
        std::vector<double> rval;
        for (const auto &[i, r] : rho) {
          ridx.push_back(i);
          rval.push_back(r);
        }
        const int32_t k = static_cast<int32_t>(rho.size());
        luvec<double> rv{k, ridx.data(), rval.data()};
        spxrowcopyclearnnz(copy);
        spxrowcopylistnnz(copy, k, ridx.data());
        h.work->taskset->placement = placement;
        // Automatic placement: every row counts as big, so that the workers start (without
        // waiting for them) and the rounds move to them once all are at the gate.
        if (placement == SPX_PLACEAUTO) h.work->taskset->inlinesec = 1.0;
        h.dual.forcedflag = forced;
        h.dual.parready = 0;
        std::fill(h.pivrowval.begin(), h.pivrowval.end(), 0.0);
        int32_t structcount = -1;
        wc.work = 0;
        spxparpivotrow(h.work, dense, 1, &rv, &structcount, &wc, 1e-9, 2.0, 0.5);
        parrowresult res;
        res.charged = wc.work;
        for (int32_t s = 0; s < h.work->pivnseg; s++) {
          const int32_t from = h.work->pivsegstart[s], len = h.work->pivseglength[s];
          res.segments.push_back({from, len});
          for (int32_t p = from; p < from + len; p++) {
            res.entries.push_back({h.pivrowidx[p], h.pivrowval[p]});
          }
        }
        if (h.dual.parready != 0) {
          for (int32_t c = 0; c < h.dual.parncand; c++) {
            res.candidates.push_back({h.ratiocand[c], h.ratios[c], h.sbval[c]});
          }
        }
        res.results = {h.dual.parready,    h.dual.parncand,    h.dual.parbest,
                       h.dual.parbound,    h.dual.parminstep,  h.dual.paralphamax,
                       h.dual.parrejalpha};
        for (double s : h.sentinel) EXPECT_EQ(s, 1e-200);
        return res;
      };
      int32_t round = 0;
      for (int32_t k : {1, 2, 5, 13, 40}) {
        for (int dense : {0, 1}) {
          const auto rho = h.randomrho(k, k == 1 ? 2.0 : 0.7);
          const int forced = round++ % 3 == 2 ? 1 : 0;
          const parrowresult automatic = run(SPX_PLACEAUTO, rho, dense, forced);
          EXPECT_EQ(h.work->taskset->state, 1);
          const parrowresult caller = run(SPX_PLACECALLER, rho, dense, forced);
          const parrowresult workers = run(SPX_PLACEWORKERS, rho, dense, forced);
          EXPECT_TRUE(caller == automatic) << "k " << k << " dense " << dense;
          EXPECT_FALSE(caller.entries.empty());
          EXPECT_EQ(caller.segments.size(),
                    static_cast<size_t>(spxrowcopyactiveblocks(copy) + 1));
          EXPECT_TRUE(caller == workers) << "k " << k << " dense " << dense;
          EXPECT_EQ(caller.segments, workers.segments);
          EXPECT_EQ(caller.entries, workers.entries);
          EXPECT_EQ(caller.candidates, workers.candidates);
          EXPECT_EQ(caller.results, workers.results);
          EXPECT_EQ(caller.charged, workers.charged);
        }
      }
      // Once every worker is at the gate, an automatic round runs on them.
      EXPECT_EQ(std::atomic_ref<int32_t>(h.work->taskset->ready).load(), ntasks - 1);
      h.work->taskset->warmed = false;
      const parrowresult last = run(SPX_PLACEAUTO, h.randomrho(7, 1.0), 0, 0);
      EXPECT_TRUE(h.work->taskset->warmed);
      EXPECT_FALSE(last.entries.empty());
      spxtasksetstop(h.work);
    }
  }
}

}  // namespace
}  // namespace zelvon::test
