// The clique cover of conflict pairs: the worked cases and a seeded check that the cover's
// cliques are cliques of the input pairs, cover every pair and carry no larger weight than their
// pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "presolve/cliquecover/precliquecover.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// An environment for the cover's allocations.
class coverenv {
 public:
  // EXPECT rather than ASSERT, since gtest's fatal assertions return from the function and cannot
  // be used in a constructor.
  coverenv() {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    // Set between creating and starting the environment, so the start already runs with output
    // off.
    ZLVsetintparam(env_, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
  }
  ~coverenv() { ZLVfreeenv(env_); }
  // A copy would free the same environment a second time.
  coverenv(const coverenv &) = delete;
  coverenv &operator=(const coverenv &) = delete;
  ZLVenv *env() const { return env_; }

 private:
  ZLVenv *env_ = nullptr;
};

// The record of the pairs after every seed has run, freed at the end of the scope.
struct seeded {
  // Borrowed: the coverenv has to outlive this object, because the destructor still passes env to
  // precliquefree. The tests declare it first for that reason.
  ZLVenv *env;
  cliquegraph *g = nullptr;
  int rc = -1;
  seeded(ZLVenv *e, int32_t a, const std::vector<std::pair<int32_t, int32_t>> &pairs,
         const std::vector<int32_t> &tags, const std::vector<double> &weights, int64_t ntags,
         bool seeds = true)
      : env(e) {
    std::vector<int32_t> flat;
    // Pair k ends up at flat[2k] and flat[2k + 1].
    for (const auto &p : pairs) flat.push_back(p.first), flat.push_back(p.second);
    // Empty vectors are passed as null, meaning no tags or no weights. Without tags the tests read
    // tagstatus by the position of the pair.
    rc = precliquegraph(env, &g, ntags, a, static_cast<int64_t>(pairs.size()), flat.data(),
                        tags.empty() ? nullptr : tags.data(),
                        weights.empty() ? nullptr : weights.data(), nullptr);
    if (rc != 0 || !seeds) return;
    std::vector<int32_t> buf(static_cast<size_t>(a));
    // With literals 0 to 2a - 1, the lowest member of a triangle has two larger ones above it, so
    // it is at most 2a - 3. For a = 3 the seeds are 0 to 3; for a = 1 the loop does not run. The
    // first nonzero code ends it and stays in rc.
    for (int32_t s = 0; s <= 2 * a - 3 && rc == 0; ++s) {
      rc = precliqueseed(env, g, buf.data(), s, nullptr);
    }
  }
  ~seeded() { precliquefree(env, &g); }
  seeded(const seeded &) = delete;
  seeded &operator=(const seeded &) = delete;
  // Cliques are numbered from 1 while cliquebeg starts at 0: clique 1 is the range from
  // cliquebeg[0] up to cliquebeg[1].
  std::vector<int32_t> clique(int64_t c) const {
    return {g->cliquelit + g->cliquebeg[c - 1], g->cliquelit + g->cliquebeg[c]};
  }
};

// The output of precliquecover.
struct covered {
  int rc = -1;
  int64_t k = 0;
  // Not the same as k: a pair that is output as its own clique counts in k but not here.
  int64_t merged = 0;
  std::vector<std::vector<int32_t>> cliques;
  std::vector<double> weights;
};
covered cover(ZLVenv *env, int32_t a, const std::vector<std::pair<int32_t, int32_t>> &pairs,
              const std::vector<double> &weights) {
  std::vector<int32_t> flat;
  for (const auto &p : pairs) flat.push_back(p.first), flat.push_back(p.second);
  covered c;
  int64_t *beg = nullptr;
  int32_t *mem = nullptr;
  double *wt = nullptr;
  // The weight output is requested only when weights go in; otherwise wt stays null and c.weights
  // stays empty.
  c.rc = precliquecover(env, a, static_cast<int64_t>(pairs.size()), flat.data(),
                        weights.empty() ? nullptr : weights.data(), &c.k, &c.merged, &beg, &mem,
                        weights.empty() ? nullptr : &wt, nullptr);
  // beg holds k + 1 offsets, so the end of the last clique is beg[k]. The members are copied out
  // before the arrays are freed below.
  for (int64_t q = 0; q < c.k; ++q) c.cliques.emplace_back(mem + beg[q], mem + beg[q + 1]);
  if (wt != nullptr) c.weights.assign(wt, wt + c.k);
  envfree(env, beg);
  envfree(env, mem);
  envfree(env, wt);
  return c;
}

TEST(PreCliqueCover, TriangleBecomesOneClique) {
  coverenv e;
  seeded r(e.env(), 3, {{0, 1}, {0, 2}, {1, 2}}, {}, {}, 3);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.g->ncliques, 1);
  EXPECT_EQ(r.clique(1), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(r.g->tagstatus[0], 1) << "the first pair seeds the clique";
  EXPECT_EQ(r.g->tagstatus[1], -1);
  EXPECT_EQ(r.g->tagstatus[2], -1);
}

TEST(PreCliqueCover, TrianglesWithoutTwoOpenPairsStay) {
  coverenv e;
  const std::vector<std::pair<int32_t, int32_t>> tri = {{0, 1}, {0, 2}, {1, 2}};
  const int32_t L = CLQ_TAGLARGEROW;
  // All three from larger clique rows; exactly one open pair, in each place.
  for (const std::vector<int32_t> &tags :
       {std::vector<int32_t>{L, L, L}, {0, L, L}, {L, 1, L}, {L, L, 2}}) {
    seeded r(e.env(), 3, tri, tags, {}, 3);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.g->ncliques, 0);
    // Status 0 means the pair neither seeded a clique nor was absorbed by one.
    for (int t = 0; t < 3; ++t) EXPECT_EQ(r.g->tagstatus[t], 0);
  }
}

TEST(PreCliqueCover, EqualPairsKeepOneTag) {
  coverenv e;
  // No seeds are run, so the statuses come from building the graph alone.
  seeded r(e.env(), 2, {{0, 1}, {0, 1}}, {}, {}, 2, false);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.g->tagstatus[0] + r.g->tagstatus[1], -1) << "one of them gets status -1";
  // Together with the sum of -1 above, a minimum of -1 leaves exactly 0 for the other pair,
  // whichever of the two is dropped.
  EXPECT_EQ(std::min(r.g->tagstatus[0], r.g->tagstatus[1]), -1);
  EXPECT_EQ(r.g->adjbeg[1] - r.g->adjbeg[0], 1) << "the equal entries are merged";
  // A pair also found in a larger clique row loses its own tag.
  seeded s(e.env(), 2, {{0, 1}, {0, 1}}, {0, CLQ_TAGLARGEROW}, {}, 1, false);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.g->tagstatus[0], -1);
}

TEST(PreCliqueCover, CliqueWeightIsItsSmallestPair) {
  coverenv e;
  {
    const covered c = cover(e.env(), 3, {{0, 1}, {0, 2}, {1, 2}}, {3, 2, 5});
    ASSERT_EQ(c.rc, 0);
    ASSERT_EQ(c.k, 1);
    EXPECT_DOUBLE_EQ(c.weights[0], 2.0);
  }
  {
    // The duplicate (0, 1) counts with the larger of its weights.
    const covered c = cover(e.env(), 3, {{0, 1}, {0, 2}, {1, 2}, {0, 1}}, {1, 5, 6, 4});
    ASSERT_EQ(c.rc, 0);
    ASSERT_EQ(c.k, 1);
    // The duplicate gives max(1, 4) = 4 and the clique min(4, 5, 6) = 4. Using the first weight of
    // (0, 1) would give 1.
    EXPECT_DOUBLE_EQ(c.weights[0], 4.0);
  }
}

TEST(PreCliqueCover, FourCliqueGrowsByExtension) {
  coverenv e;
  const covered c = cover(e.env(), 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {4, 5}}, {});
  ASSERT_EQ(c.rc, 0);
  ASSERT_EQ(c.k, 2);
  // Only the clique built from the six pairs counts as merged; (4, 5) raises k to 2 but not this.
  EXPECT_EQ(c.merged, 1);
  EXPECT_EQ(c.cliques[0], (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(c.cliques[1], (std::vector<int32_t>{4, 5})) << "an untouched pair as its own clique";
}

TEST(PreCliqueCover, FewColumnsReturnEveryPair) {
  coverenv e;
  // One column has just the literals 0 and 1, too few for a triangle, yet duplicates must still be
  // removed.
  const covered c = cover(e.env(), 1, {{0, 1}, {0, 1}}, {});
  ASSERT_EQ(c.rc, 0);
  ASSERT_EQ(c.k, 1) << "the duplicate goes";
  EXPECT_EQ(c.merged, 0);
  EXPECT_EQ(c.cliques[0], (std::vector<int32_t>{0, 1}));
}

// Every output clique is pairwise in conflict, every input pair lies in some output clique, and
// a clique's weight is at most each of its pairs' largest input weight.
TEST(PreCliqueCover, SeededCoversAreCliquesOfThePairs) {
  coverenv e;
  int mergedruns = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // 2 to 8 columns, hence 4 to 16 literals, and fewer than 3 * nl draws. The results of rng()
    // are reduced directly because std::mt19937 has a fixed sequence, whereas the std
    // distributions may differ between libraries.
    const int32_t a = 2 + static_cast<int32_t>(rng() % 7);
    const int32_t nl = 2 * a;
    const int m = static_cast<int>(rng() % (3 * nl));
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<double> wts;
    for (int k = 0; k < m; ++k) {
      int32_t p = static_cast<int32_t>(rng() % nl);
      int32_t q = static_cast<int32_t>(rng() % nl);
      // Equal draws are dropped, so there may be fewer than m pairs, even none. Repeated pairs
      // stay in on purpose, each with its own weight.
      if (p == q) continue;
      pairs.emplace_back(std::min(p, q), std::max(p, q));
      wts.push_back(1.0 + static_cast<double>(rng() % 5));
    }
    std::set<std::pair<int32_t, int32_t>> in(pairs.begin(), pairs.end());
    // Largest weight among the copies of a pair in either order, or 0 if it is not an input pair.
    auto best = [&](int32_t p, int32_t q) {
      double b = 0;
      for (size_t k = 0; k < pairs.size(); ++k) {
        if (pairs[k] == std::make_pair(std::min(p, q), std::max(p, q))) b = std::max(b, wts[k]);
      }
      return b;
    };
    const covered c = cover(e.env(), a, pairs, wts);
    ASSERT_EQ(c.rc, 0);
    mergedruns += c.merged > 0 ? 1 : 0;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (size_t q = 0; q < c.cliques.size(); ++q) {
      const auto &cl = c.cliques[q];
      // A clique with a single member would pass the pair loops below without being checked.
      ASSERT_GE(cl.size(), 2u);
      for (size_t u = 0; u < cl.size(); ++u) {
        for (size_t v = u + 1; v < cl.size(); ++v) {
          const auto pr = std::make_pair(std::min(cl[u], cl[v]), std::max(cl[u], cl[v]));
          // Has to come before the weight check, since best gives 0 for a pair that is not in the
          // input.
          ASSERT_TRUE(in.count(pr) != 0) << "a clique member pair that is no input pair";
          // Only an upper bound; the exact minimum is checked in CliqueWeightIsItsSmallestPair.
          EXPECT_LE(c.weights[q], best(cl[u], cl[v]));
          seen.insert(pr);
        }
      }
    }
    for (const auto &pr : in) EXPECT_TRUE(seen.count(pr) != 0) << "a pair left uncovered";
  }
  // Returning the distinct input pairs unmerged would satisfy every check above, so more than 100
  // of the 300 seeds must really merge something.
  EXPECT_GT(mergedruns, 100);
}

}  // namespace
}  // namespace zelvon::test
