// Variable bounds derived from single rows and the rewrite of rows over binaries: on seeded
// small mixed models every record holds over the LP relaxation (the largest value of the
// column minus its record's terms stays within the record's constant), in the binary mode no
// record holds a general integer column, and a rewritten row holds at every point of the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "binfixed.h"
#include "enumerate.h"
#include "mip/cuts/cutsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// A model over continuous columns in [0, 6], general integers in [0, 3] and binaries, with rows
// of every sense; the continuous columns sit in rows with binaries and integers, as variable
// bounds over several switches do.
miptest::mipdef mixedrows(std::mt19937 &rng, int nc, int ni, int nb, int rows) {
  std::uniform_int_distribution<int> coef(-5, 5);
  std::uniform_int_distribution<int> pick(0, 3);
  miptest::mipdef s;
  const int n = nc + ni + nb;
  for (int j = 0; j < n; ++j) {
    s.obj.push_back(coef(rng));
    s.lb.push_back(0.0);
    s.ub.push_back(j < nc ? 6.0 : (j < nc + ni ? 3.0 : 1.0));
    s.vtype.push_back(j < nc ? 'C' : (j < nc + ni ? 'I' : 'B'));
  }
  for (int i = 0; i < rows; ++i) {
    miptest::row r;
    double lo = 0.0, hi = 0.0;
    for (int j = 0; j < n; ++j) {
      const int a = coef(rng);
      if (a == 0 || pick(rng) == 0) continue;
      r.terms.push_back({j, static_cast<double>(a)});
      lo += std::min(0.0, a * s.ub[j]);
      hi += std::max(0.0, a * s.ub[j]);
    }
    if (r.terms.empty()) continue;
    std::uniform_real_distribution<double> at(0.2, 0.8);
    r.rhs = std::round(lo + at(rng) * (hi - lo));
    const int which = pick(rng);
    r.sense = which == 0 ? '>' : (which == 1 ? '=' : '<');
    s.rows.push_back(r);
  }
  return s;
}

class CutSubst : public miptest::BinFixed {
 protected:
  mipsearch *setup(const miptest::mipdef &s, workctr *wc) {
    workctrinit(wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(build(s), nullptr, &search, wc), 0);
    return search;
  }
};

// Every record of both modes holds over the LP relaxation of the model.
TEST_F(CutSubst, RecordsHoldOverTheRelaxation) {
  std::mt19937 rng(5150);
  int records = 0;
  int withintegers = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = mixedrows(rng, 3, 2, 4, 4 + trial % 3);
    const std::vector<double> x = lppoint(s);
    if (x.empty()) continue;
    workctr wc;
    mipsearch *search = setup(s, &wc);
    ASSERT_NE(search, nullptr);
    const int32_t n = search->prob.n;
    ASSERT_EQ(n, static_cast<int32_t>(s.obj.size()));
    // The records are built over the search's global bounds, which set-up may have tightened
    // (also by rounding integer bounds): the relaxation takes them.
    miptest::mipdef relaxed = s;
    std::fill(relaxed.vtype.begin(), relaxed.vtype.end(), 'C');
    for (int32_t j = 0; j < n; ++j) {
      relaxed.lb[j] = mipcurlb(search)[j];
      relaxed.ub[j] = mipcurub(search)[j];
    }
    std::vector<int32_t> vblo(n, -1), vbup(n, -1);
    mipimplicbest(search, x.data(), vblo.data(), vbup.data(), &wc);
    for (const bool binarymode : {true, false}) {
      SCOPED_TRACE(binarymode);
      cutsubstrec rec;
      double units = 0.0;
      ASSERT_EQ(cutsubstbuild(search, x.data(), binarymode, vblo.data(), vbup.data(), &rec, &units),
                0);
      for (int32_t j = 0; j < n; ++j) {
        for (int side = 0; side < 2; ++side) {
          const int32_t p = rec.empty() ? -1 : rec.pos[side][j];
          if (p < 0) continue;
          ++records;
          EXPECT_NE(s.vtype[j], 'B');
          EXPECT_GE(rec.src[side][j], 0);
          // Upper side: x_j - terms <= constant; lower side: terms - x_j <= -constant.
          const int32_t k = rec.ints[p];
          std::vector<int32_t> ind{j};
          std::vector<double> val{side == 1 ? 1.0 : -1.0};
          bool integer = false;
          for (int32_t q = 1; q <= k; ++q) {
            ind.push_back(rec.ints[p + q]);
            val.push_back(side == 1 ? -rec.dbls[p + q] : rec.dbls[p + q]);
            integer = integer || s.vtype[rec.ints[p + q]] == 'I';
          }
          if (binarymode) {
            EXPECT_FALSE(integer);
          }
          withintegers += integer ? 1 : 0;
          const double bound = side == 1 ? rec.dbls[p] : -rec.dbls[p];
          const double v =
              lpmax(relaxed, static_cast<int32_t>(ind.size()), ind.data(), val.data(), 0);
          ASSERT_LE(v, bound + 1e-6) << "column " << j << " side " << side;
        }
      }
    }
    mipfree(env, &search);
  }
  EXPECT_GT(records, 40);
  EXPECT_GT(withintegers, 3);
}

// A row rewritten over the binaries, with the records of its other rows, the implications and
// the simple bounds standing in for its other columns, holds at every integer point of the
// model (integer models: every column takes whole values within its bounds).
TEST_F(CutSubst, RewrittenRowsKeepEveryFeasiblePoint) {
  std::mt19937 rng(8086);
  int rewrites = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = mixedrows(rng, 3, 2, 4, 5);
    // Whole-valued continuous columns in [0, 3] keep the enumeration small; the rewrite treats
    // them as continuous all the same.
    for (size_t j = 0; j < 3; ++j) s.ub[j] = 3.0;
    const auto points = miptest::feasiblepoints(s);
    const std::vector<double> x = lppoint(s);
    if (x.empty() || points.empty()) continue;
    workctr wc;
    mipsearch *search = setup(s, &wc);
    ASSERT_NE(search, nullptr);
    const mipprob &p = search->prob;
    std::vector<int32_t> vblo(p.n, -1), vbup(p.n, -1);
    mipimplicbest(search, x.data(), vblo.data(), vbup.data(), &wc);
    cutsubstrec rec;
    double units = 0.0;
    ASSERT_EQ(cutsubstbuild(search, x.data(), false, vblo.data(), vbup.data(), &rec, &units), 0);
    cutsubstscratch scratch;
    scratch.dense.assign(static_cast<size_t>(p.n), 0.0);
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int32_t i = 0; i < p.m; ++i) {
      for (const double dir : {1.0, -1.0}) {
        if (dir < 0.0 && p.sense[i] != '=') continue;
        const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - p.rbeg[i]);
        double rhs = 0.0;
        if (!cutvbsubst(search, p.vtype, mipcurlb(search), mipcurub(search), p.rhs[i], dir,
                        vblo.data(), vbup.data(), &rec, i, len, p.rind + p.rbeg[i],
                        p.rval + p.rbeg[i], scratch, &ind, &val, &rhs, &units)) {
          continue;
        }
        ++rewrites;
        for (int32_t t = 0; t < static_cast<int32_t>(ind.size()); ++t) {
          EXPECT_NE(p.vtype[ind[t]], 'C') << "row " << i;
        }
        for (const auto &pt : points) {
          double act = 0.0;
          for (size_t t = 0; t < ind.size(); ++t) act += val[t] * pt[ind[t]];
          ASSERT_LE(act, rhs + 1e-7) << "row " << i << " direction " << dir;
        }
      }
    }
    mipfree(env, &search);
  }
  EXPECT_GT(rewrites, 50);
}

}  // namespace
