// Scaling of the model data: exact round trips, the factor rules, column negation, saved
// factors, allocation failures, vector mapping and the sparse transposes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/factor/scaling.h"
#include "lp/factor/transpose.h"
#include "model/store/mdldata.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// The tests compare bounds and right-hand sides with it strictly, so a value of exactly 1e30 and
// the 1e100 that some rows use both count as infinite and must come through scaling unchanged.
constexpr double INF = 1e30;  // the stored infinity, ZELV_PAR_INFBOUND's default

// Memory callbacks that refuse every allocation once a countdown runs out.
struct failingalloc {
  // With 2, two calls succeed and every later one is refused, because the count then stays at 0
  // until a test resets it. The three allocating callbacks share this one count.
  long countdown = -1;  // allocations still allowed; -1 = unlimited
  bool allow() {
    if (countdown < 0) return true;
    if (countdown == 0) return false;
    --countdown;
    return true;
  }
};
// A refused request returns null, so the library sees the same result as when malloc itself runs
// out of memory.
void *fmalloc(size_t size, void *u) {
  return static_cast<failingalloc *>(u)->allow() ? std::malloc(size) : nullptr;
}
void *fcalloc(size_t count, size_t size, void *u) {
  return static_cast<failingalloc *>(u)->allow() ? std::calloc(count, size) : nullptr;
}
// A refusal leaves the old block valid and still owned by the caller, as a failed realloc does.
void *frealloc(void *ptr, size_t size, void *u) {
  return static_cast<failingalloc *>(u)->allow() ? std::realloc(ptr, size) : nullptr;
}
// Freeing neither consults nor uses up the countdown, so clean-up after a refused allocation still
// works.
void ffree(void *ptr, void *) { std::free(ptr); }

// An LP in the caller's form, column-wise.
struct lpdef {
  // Column j owns the entries beg[j] to beg[j] + len[j] - 1 of ind and val. beg has one start per
  // column and no closing end position.
  int n = 0;
  int m = 0;
  std::vector<double> obj, lb, ub, rhs, val;
  std::vector<char> sense;
  std::vector<int> beg, len, ind;
};

// From a dense row-major matrix (zeros are not stored).
lpdef fromrows(const std::vector<std::vector<double>> &a, std::vector<double> obj,
               std::vector<double> lb, std::vector<double> ub, std::vector<double> rhs,
               std::vector<char> sense) {
  lpdef p;
  p.m = static_cast<int>(a.size());
  // The number of columns comes from the objective, not from the matrix, so a model without rows
  // can still have columns.
  p.n = static_cast<int>(obj.size());
  p.obj = std::move(obj);
  p.lb = std::move(lb);
  p.ub = std::move(ub);
  p.rhs = std::move(rhs);
  p.sense = std::move(sense);
  for (int j = 0; j < p.n; ++j) {
    // The start is recorded before the column's entries are appended. {{1, 2}, {3, 0}} gives ind
    // 0, 1, 0 and val 1, 3, 2, with beg 0, 2 and len 2, 1.
    p.beg.push_back(static_cast<int>(p.ind.size()));
    for (int i = 0; i < p.m; ++i) {
      if (a[i][j] == 0.0) continue;
      p.ind.push_back(i);
      p.val.push_back(a[i][j]);
    }
    p.len.push_back(static_cast<int>(p.ind.size()) - p.beg.back());
  }
  return p;
}

// Random LP with magnitudes over eight decades, infinite bounds of every kind, '>' and '='
// rows and infinite right-hand sides. Without marks no column has only a finite upper bound.
lpdef randomlp(uint32_t seed, int maxn = 25, int maxm = 15, bool marks = true) {
  // The generator's sequence is fixed by its seed, so a failing seed can be run again with the
  // same standard library. The values made by the distribution may differ between library
  // implementations.
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  // The exponent is drawn evenly, not the value, so magnitude(-4, 4) spreads entries over 1e-4 to
  // 1e4 instead of crowding them near 1e4.
  auto magnitude = [&](double lo, double hi) {
    return (rng() % 2 == 0 ? 1.0 : -1.0) * std::pow(10.0, uniform(lo, hi));
  };
  lpdef p;
  p.n = 1 + static_cast<int>(rng() % maxn);
  // There is at least one column, but the number of rows can be 0, so tests that need a row check
  // for it themselves.
  p.m = static_cast<int>(rng() % (maxm + 1));
  for (int i = 0; i < p.m; ++i) {
    // One right-hand side in eight is infinite. It is written as 1e100 rather than INF to show
    // that the stored value is kept as it is and not replaced by 1e30.
    p.rhs.push_back(rng() % 8 == 0 ? (rng() % 2 == 0 ? 1e100 : -1e100) : magnitude(-2, 3));
    p.sense.push_back("<=>"[rng() % 3]);
  }
  for (int j = 0; j < p.n; ++j) {
    p.obj.push_back(rng() % 5 == 0 ? 0.0 : magnitude(-3, 3));
    const double lo = -std::pow(10.0, uniform(0, 3));
    const double up = std::pow(10.0, uniform(0, 3));
    // Without marks the draw stops at 3 and the default branch, a column with only a finite upper
    // bound, is never reached. With marks such columns appear and scaling stores them negated.
    switch (rng() % (marks ? 5 : 4)) {
      case 0:
        p.lb.push_back(0.0), p.ub.push_back(up);
        break;
      case 1:
        p.lb.push_back(lo), p.ub.push_back(INF);
        break;
      case 2:
        p.lb.push_back(-INF), p.ub.push_back(INF);
        break;
      case 3:
        p.lb.push_back(lo), p.ub.push_back(up);
        break;
      default:
        p.lb.push_back(-INF), p.ub.push_back(up);
        break;
    }
    p.beg.push_back(static_cast<int>(p.ind.size()));
    for (int i = 0; i < p.m; ++i) {
      // About 35 percent of the positions get an entry, so empty columns and empty rows occur.
      if (rng() % 100 >= 35) continue;
      p.ind.push_back(i);
      p.val.push_back(magnitude(-4, 4));
    }
    p.len.push_back(static_cast<int>(p.ind.size()) - p.beg.back());
  }
  return p;
}

// Copy of the values the scaling changes.
struct snapshot {
  std::vector<double> obj, lb, ub, rhs, val, q;

  // Taken right after loading, this is the reference called the user form in the tests. Any sign
  // change made by the loader, as for '>' rows, is therefore already in it.
  explicit snapshot(const mdldata *d) {
    obj.assign(d->obj, d->obj + d->numvars);
    lb.assign(d->lb, d->lb + d->numvars);
    ub.assign(d->ub, d->ub + d->numvars);
    rhs.assign(d->rhs, d->rhs + d->numconstrs);
    for (int j = 0; j < d->numvars; ++j) {
      // Entries are packed column by column using the lengths, so readers walk val with a running
      // counter instead of using vbeg as its index.
      val.insert(val.end(), d->vval + d->vbeg[j], d->vval + d->vbeg[j] + d->vlen[j]);
    }
    q.assign(d->qval, d->qval + d->numqnzs);
  }
};

// Comparing bytes is stricter than ==, since 0.0 and -0.0 count as different. A column that is
// negated and restored must get back even the signs of its zeros. Empty vectors are handled first
// because their data pointer may be null.
bool samebits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Bit-for-bit equality of every array of two snapshots.
::testing::AssertionResult identical(const snapshot &a, const snapshot &b) {
  // All six comparisons are made up front, but the failure message names just the first array that
  // differs.
  const std::pair<const char *, bool> parts[] = {
      {"obj", samebits(a.obj, b.obj)}, {"lb", samebits(a.lb, b.lb)},
      {"ub", samebits(a.ub, b.ub)},    {"rhs", samebits(a.rhs, b.rhs)},
      {"val", samebits(a.val, b.val)}, {"q", samebits(a.q, b.q)}};
  for (const auto &[name, same] : parts) {
    if (!same) return ::testing::AssertionFailure() << name << " differs";
  }
  return ::testing::AssertionSuccess();
}

// frexp splits x into a fraction in [0.5, 1) and an exponent, and the fraction is 0.5 exactly for
// powers of two: 8 is 0.5 * 2^4, while 6 is 0.75 * 2^3. Multiplying by such a factor changes only
// the exponent, which is why the tests can ask for bit-exact results.
bool ispow2(double x) {
  int e = 0;
  return x > 0.0 && std::frexp(x, &e) == 0.5;
}

// Both conditions are needed: the bound flag marks the column as a candidate, and negcols equal to
// 1 says that the negation has been carried out on the data.
bool negated(const mdldata *d, int j) { return d->negcols == 1 && d->bndflags[j] == BND_LOINF; }

// The scaled data is exactly the documented image of the user form: entries r_i a_ij c_j,
// bounds / c_j, objective s c_j obj_j, right-hand sides r_i rhs_i (negated columns negated).
void expectscaledimage(const mdldata *d, const snapshot &user) {
  // A failed ASSERT in this void helper ends the helper, not the calling test. The comparisons
  // below are exact and hold for power-of-two factors, so callers leave out SCL_EQUILIBRATE.
  ASSERT_NE(d->colscale, nullptr);
  const double s = d->objscale;
  // k walks the packed user values in step with p, which walks the model's own storage. This
  // relies on scaling leaving the order and the number of entries alone.
  size_t k = 0;
  for (int j = 0; j < d->numvars; ++j) {
    const double c = d->colscale[j];
    const double sign = negated(d, j) ? -1.0 : 1.0;
    // Negating a column swaps its bounds: the user's [-INF, 8] becomes [-8, INF] before the
    // division by c.
    const double lo = sign > 0 ? user.lb[j] : -user.ub[j];
    const double up = sign > 0 ? user.ub[j] : -user.lb[j];
    EXPECT_EQ(d->lb[j], lo > -INF ? lo / c : lo) << "column " << j;
    EXPECT_EQ(d->ub[j], up < INF ? up / c : up) << "column " << j;
    EXPECT_EQ(d->obj[j], sign * user.obj[j] * c * s) << "column " << j;
    for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p, ++k) {
      EXPECT_EQ(d->vval[p], sign * user.val[k] * (d->rowscale[d->vind[p]] * c));
    }
  }
  for (int i = 0; i < d->numconstrs; ++i) {
    // No sign is applied here, because rows given as '>' are already stored negated in the
    // snapshot.
    const double v = user.rhs[i];
    EXPECT_EQ(d->rhs[i], v > -INF && v < INF ? v * d->rowscale[i] : v) << "row " << i;
  }
}

class scalingtest : public ::testing::Test {
 protected:
  // The environment is created with the counting callbacks and the address of alloc as their user
  // pointer. The countdown is still -1 at this point, so starting the environment is not
  // disturbed.
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenvadvinternal(&env, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                                     ZLV_VERSION_TECHNICAL, fmalloc, fcalloc, frealloc, ffree,
                                     nullptr, nullptr, &alloc),
              0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }

  void TearDown() override {
    // A failed assertion may end a test while the countdown is active, so it is lifted before
    // anything is released. The models go before the environment they were loaded into.
    alloc.countdown = -1;
    for (ZLVmodel *model : models) EXPECT_EQ(ZLVfreemodel(model), 0);
    ZLVfreeenv(env);
  }

  // Arrays of empty models are passed as one-element dummies: the loader wants them present.
  ZLVmodel *load(lpdef &p) {
    // Works on a copy, so the caller's definition keeps its true sizes. The counts passed to the
    // loader come from p, which puts the padding beyond the n columns and m rows.
    lpdef q = p;
    for (auto *v : {&q.obj, &q.lb, &q.ub, &q.rhs, &q.val})
      v->resize(std::max<size_t>(v->size(), 1));
    for (auto *v : {&q.beg, &q.len, &q.ind}) v->resize(std::max<size_t>(v->size(), 1));
    q.sense.resize(std::max<size_t>(q.sense.size(), 1), '<');
    ZLVmodel *model = nullptr;
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. After a
    // failed load the returned pointer may be null.
    EXPECT_EQ(ZLVloadmodel(env, &model, "scl", p.n, p.m, 1, 0.0, q.obj.data(), q.sense.data(),
                           q.rhs.data(), q.beg.data(), q.len.data(), q.ind.data(), q.val.data(),
                           q.lb.data(), q.ub.data(), nullptr, nullptr, nullptr),
              0);
    // Registered models are freed by TearDown, so tests must not free them.
    if (model != nullptr) models.push_back(model);
    return model;
  }

  int64_t inuse() {
    // The thread's memory record is flushed before the environment's count is read. The allocation
    // failure test compares two such readings, so both have to be taken in the same way.
    memusageflush(env, threadmemrec(env));
    return env->mem.inuse;
  }

  // A block of the model's allocator holding the values (freed with the model data).
  template <typename T>
  static T *block(ZLVmodel *model, std::vector<T> values) {
    // Memory comes from the model's environment, so the library can release it together with the
    // rest of its data. The bytes are copied raw, which suits plain numeric types, and callers use
    // this while the allocation countdown is off.
    auto *p = static_cast<T *>(envmalloc(model->env, values.size() * sizeof(T)));
    std::memcpy(p, values.data(), values.size() * sizeof(T));
    return p;
  }

  // The environment keeps this address for its callbacks, so the object has to outlive ZLVfreeenv
  // in TearDown.
  failingalloc alloc;
  ZLVenv *env = nullptr;
  std::vector<ZLVmodel *> models;
};

// ---------------------------------------------------------------------------------------------
// Exact round trips and the documented image of the scaled data.

struct roundtripcase {
  int method;
  // When false, the exact comparisons are replaced by a relative tolerance or left out.
  bool pow2;  // factors are powers of two (every method but 4)
};

class scalingroundtrip : public scalingtest, public ::testing::WithParamInterface<roundtripcase> {};

TEST_P(scalingroundtrip, RandomModelsScaleAndUnscaleExactly) {
  const roundtripcase tc = GetParam();
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // Seeds 1 to 30 give models of up to 25 columns and 15 rows, and seeds 31 to 40 up to 70
    // columns and 50 rows.
    lpdef p = randomlp(seed, seed <= 30 ? 25 : 70, seed <= 30 ? 15 : 50);
    ZLVmodel *model = load(p);
    mdldata *d = model->data;
    const snapshot user(d);

    ASSERT_EQ(sclscalemodel(model, tc.method), 0);
    ASSERT_NE(d->colscale, nullptr);
    // Row factors are the tail of the column factor array, not a separate block. The loop below
    // can therefore check all n + m factors through colscale.
    EXPECT_EQ(d->rowscale, d->colscale + d->numvars);
    for (int k = 0; k < d->numvars + d->numconstrs; ++k) {
      const double f = d->colscale[k];
      EXPECT_GT(f, 0.0);
      // The range is not checked for SCL_AUTO, because its rule for small objectives can multiply
      // or divide chosen factors by the objective factor afterwards.
      if (tc.method != SCL_AUTO) {
        EXPECT_GE(f, SCL_FACTORMIN);
        EXPECT_LE(f, SCL_FACTORMAX);
      }
      if (tc.pow2) {
        EXPECT_TRUE(ispow2(f)) << f;
      }
    }
    EXPECT_TRUE(ispow2(d->objscale));
    // These models are small enough for the automatic choice to settle on the iterative method,
    // and the data records the method that ran, not the one requested.
    EXPECT_EQ(d->sclmethod, tc.method == SCL_AUTO ? SCL_ITERATIVE : tc.method);
    if (tc.pow2) expectscaledimage(d, user);
    const snapshot scaled(d);

    // This mode undoes the scaling but moves the factors to scalework, so that the next scaling
    // can reuse them. It also takes back the column negation.
    sclunscalemodel(model, SCL_UNSCALESAVE);
    EXPECT_EQ(d->colscale, nullptr);
    EXPECT_EQ(d->objscale, 1.0);
    ASSERT_NE(d->scalework, nullptr);
    EXPECT_EQ(d->negcols, 0);
    if (tc.pow2) {
      EXPECT_TRUE(identical(snapshot(d), user));
    } else {
      const snapshot back(d);
      for (size_t k = 0; k < user.val.size(); ++k) {
        // General factors round in both directions, so a value returns only to within a relative
        // error of 1e-12.
        EXPECT_NEAR(back.val[k], user.val[k], 1e-12 * std::fabs(user.val[k]));
      }
    }

    // Rescaling adopts the saved factors: the same scaled data again.
    ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
    // Adopting the factors empties scalework. The call asks for SCL_ONEPASS whatever the case's
    // method was, so matching the earlier scaled data shows that the saved factors take precedence
    // over the method argument.
    EXPECT_EQ(d->scalework, nullptr);
    if (tc.pow2) {
      EXPECT_TRUE(identical(snapshot(d), scaled));
    }

    // Full unscaling drops the factors and resets the recorded method, so a later scaling would
    // start from nothing.
    sclunscalemodel(model, SCL_UNSCALEFULL);
    EXPECT_EQ(d->colscale, nullptr);
    EXPECT_EQ(d->scalework, nullptr);
    EXPECT_EQ(d->sclmethod, SCL_NONE);
    if (tc.pow2) {
      EXPECT_TRUE(identical(snapshot(d), user));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    methods, scalingroundtrip,
    ::testing::Values(roundtripcase{SCL_AUTO, true}, roundtripcase{SCL_ONEPASS, true},
                      roundtripcase{SCL_GEOMEAN, true}, roundtripcase{SCL_ITERATIVE, true},
                      roundtripcase{SCL_EQUILIBRATE, false}, roundtripcase{SCL_EQUILPOW2, true}));

TEST_F(scalingtest, AutomaticChoiceOnALargeModelRunsGeometricMeanOrFallsBack) {
  // 10000 columns and 500 rows under Method 2: the geometric mean is tried first.
  lpdef p;
  p.n = 10000;
  p.m = 500;
  std::mt19937 rng(7);
  for (int i = 0; i < p.m; ++i) {
    p.rhs.push_back(1.0 + i);
    p.sense.push_back(i % 3 == 0 ? '>' : '<');
  }
  for (int j = 0; j < p.n; ++j) {
    p.obj.push_back(1.0 + j % 17);
    p.lb.push_back(0.0);
    p.ub.push_back(100.0);
    p.beg.push_back(static_cast<int>(p.ind.size()));
    for (int r = 0; r < 3; ++r) {
      // The offsets 0, 131 and 262 are distinct modulo 500, so a column never names a row twice.
      // Column 100 gets rows 200, 331 and 462, while column 60 gets 420, 51 and 182, so the row
      // indices need not be in order.
      p.ind.push_back((j * 7 + r * 131) % p.m);
      // The cast to int comes before the subtraction because the generator's result is unsigned
      // and 0 - 3 would wrap around. The exponents run from -3 to 3.
      p.val.push_back(std::pow(10.0, static_cast<int>(rng() % 7) - 3));
    }
    p.len.push_back(3);
  }
  ZLVmodel *model = load(p);
  model->env->par[P_Method].i = 2;
  const snapshot user(model->data);
  ASSERT_EQ(sclscalemodel(model, SCL_AUTO), 0);
  // Both outcomes are accepted, since the geometric mean may give up and hand over to the
  // iterative method.
  EXPECT_TRUE(model->data->sclmethod == SCL_GEOMEAN || model->data->sclmethod == SCL_ITERATIVE);
  expectscaledimage(model->data, user);
  // A stored method guides the next automatic choice.
  const int stored = model->data->sclmethod;
  sclunscalemodel(model, SCL_UNSCALESAVE);
  // A count of 0 does not match the model's size, so the saved factors cannot be adopted and must
  // be computed anew. What remains to steer the choice is the recorded sclmethod.
  model->data->scalevalid = 0;
  ASSERT_EQ(sclscalemodel(model, SCL_AUTO), 0);
  EXPECT_EQ(model->data->sclmethod, stored);
  sclunscalemodel(model, SCL_UNSCALEFULL);
  EXPECT_TRUE(identical(snapshot(model->data), user));
}

TEST_F(scalingtest, SavedFactorsOfTheWrongSizeAreDiscarded) {
  lpdef p = randomlp(11);
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
  const std::vector<double> factors(d->colscale, d->colscale + d->numvars + d->numconstrs);
  sclunscalemodel(model, SCL_UNSCALESAVE);
  // The value 4.0 is a marker: if the saved array were adopted in spite of its wrong size, every
  // factor would be 4.
  std::fill(d->scalework, d->scalework + d->numvars + d->numconstrs, 4.0);
  // Saved factors are valid for exactly n + m entries, so one more makes them unusable.
  d->scalevalid = d->numvars + d->numconstrs + 1;
  ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
  EXPECT_EQ(d->scalework, nullptr);
  // The recomputed factors equal those of the first run, which also shows that unscaling left
  // nothing behind that influences the result.
  EXPECT_TRUE(samebits(std::vector<double>(d->colscale, d->colscale + factors.size()), factors));
}

TEST_F(scalingtest, FullUnscalingKeepsFactorsWhenTheDataAsksForIt) {
  lpdef p = randomlp(12);
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  const snapshot user(d);
  ASSERT_EQ(sclscalemodel(model, SCL_ITERATIVE), 0);
  // With this field set, full unscaling treats the factors as in the saving mode: the data returns
  // to the user form while the factors and the recorded method stay.
  d->scalestate = 1;
  sclunscalemodel(model, SCL_UNSCALEFULL);
  EXPECT_NE(d->scalework, nullptr);
  EXPECT_EQ(d->sclmethod, SCL_ITERATIVE);
  EXPECT_TRUE(identical(snapshot(d), user));
  d->scalestate = 0;
  sclunscalemodel(model, SCL_UNSCALEFULL);  // unscaled data: the saved factors go
  EXPECT_EQ(d->scalework, nullptr);
  EXPECT_EQ(d->sclmethod, SCL_NONE);
}

TEST_F(scalingtest, EmptyModelsStoreNoFactors) {
  lpdef none;
  ZLVmodel *model = load(none);
  // Having nothing to scale counts as success, so callers must be ready for a null colscale after
  // a return code of 0.
  EXPECT_EQ(sclscalemodel(model, SCL_AUTO), 0);
  EXPECT_EQ(model->data->colscale, nullptr);

  // No rows: factors for the columns, objective factor 1.
  lpdef norows = fromrows({}, {1e-6, 2e-6}, {0, 0}, {1, 1}, {}, {});
  model = load(norows);
  ASSERT_EQ(sclscalemodel(model, SCL_AUTO), 0);
  ASSERT_NE(model->data->colscale, nullptr);
  // The costs are tiny, and with rows present costs of 1e-6 lead to an objective factor of 512 in
  // the objective factor cases. Without rows the factor stays 1.
  EXPECT_EQ(model->data->objscale, 1.0);
  sclunscalemodel(model, SCL_UNSCALEFULL);
}

TEST_F(scalingtest, InfiniteBoundsAndRightHandSidesAreNeverScaled) {
  lpdef p = fromrows({{1000.0, 3.0}, {0.001, 7.0}}, {1, 1}, {-INF, -INF}, {INF, 4}, {1e100, -1e100},
                     {'<', '>'});
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  // The coefficients range from 0.001 to 1000, so real factors are at work. Column 1 has the upper
  // bound 4 alone and is stored negated with a finite lower bound, -4 divided by its factor.
  ASSERT_EQ(sclscalemodel(model, SCL_ITERATIVE), 0);
  EXPECT_EQ(d->lb[0], -INF);
  EXPECT_EQ(d->ub[0], INF);
  EXPECT_EQ(d->ub[1], INF);  // negated: -(-INF)
  EXPECT_EQ(d->rhs[0], 1e100);
  EXPECT_EQ(d->rhs[1], 1e100);  // '>' row stored negated
}

TEST_F(scalingtest, StatisticsRequestIsServedOnceAndKeepsTheFactors) {
  lpdef p = randomlp(13);
  ZLVmodel *model = load(p);
  model->env->par[P_ZELV_PAR_SCALINGSTATS].i = 1;
  ASSERT_EQ(sclscalemodel(model, SCL_ITERATIVE), 0);
  // Scaling clears the parameter after serving the request, so a second scaling does not repeat
  // the statistics.
  EXPECT_EQ(model->env->par[P_ZELV_PAR_SCALINGSTATS].i, 0);
  EXPECT_NE(model->data->colscale, nullptr);
  EXPECT_EQ(model->data->rowscale, model->data->colscale + model->data->numvars);
}

// ---------------------------------------------------------------------------------------------
// Column negation.

TEST_F(scalingtest, MarkedColumnsAreNegatedOnceAndRestoredByUnscaling) {
  // Column 1 has only a finite upper bound: it is stored negated.
  lpdef p = fromrows({{1, 2}, {3, 4}}, {5, 6}, {0, -INF}, {10, 8}, {1, 2}, {'<', '>'});
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  const snapshot user(d);

  // SCL_NONE computes no factors but still negates marked columns, so colscale is null while the
  // data differs from the user form.
  ASSERT_EQ(sclscalemodel(model, SCL_NONE), 0);
  EXPECT_EQ(d->colscale, nullptr);
  EXPECT_EQ(d->negcols, 1);
  EXPECT_EQ(d->obj[1], -6.0);
  // The bounds [-INF, 8] turn into [-8, INF], so the column now has a finite lower bound. Its cost
  // 6 and its entries change sign along with them.
  EXPECT_EQ(d->lb[1], -8.0);
  EXPECT_EQ(d->ub[1], INF);
  EXPECT_EQ(d->vval[d->vbeg[1]], -2.0);
  EXPECT_EQ(d->obj[0], 5.0);

  sclunscalemodel(model, SCL_UNSCALESAVE);
  EXPECT_EQ(d->negcols, 0);
  EXPECT_TRUE(identical(snapshot(d), user));

  // Mode 2 keeps the columns negated; the next scaling does not negate them again.
  ASSERT_EQ(sclscalemodel(model, SCL_ITERATIVE), 0);
  const snapshot scaled(d);
  // The factors are saved as in the saving mode, but the data stays in negated form and negcols
  // keeps saying so.
  sclunscalemodel(model, SCL_UNSCALEKEEPNEG);
  EXPECT_EQ(d->negcols, 1);
  EXPECT_EQ(d->colscale, nullptr);
  EXPECT_EQ(d->lb[1], -8.0);
  ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
  // A second negation would give column 1 back its user signs, and the comparison with the earlier
  // scaled data would fail.
  EXPECT_TRUE(identical(snapshot(d), scaled));
  sclunscalemodel(model, SCL_UNSCALEFULL);
  EXPECT_TRUE(identical(snapshot(d), user));
}

TEST_F(scalingtest, NoMarkedColumnRecordsThatNothingIsNegated) {
  lpdef p = fromrows({{1, 2}}, {1, 1}, {0, 0}, {1, 1}, {3}, {'<'});
  ZLVmodel *model = load(p);
  ASSERT_EQ(sclscalemodel(model, SCL_NONE), 0);
  // The value -1 means that the columns were examined and none had to be negated, while 0 means
  // that no such decision is on record. Unscaling returns it to 0.
  EXPECT_EQ(model->data->negcols, -1);
  sclunscalemodel(model, SCL_UNSCALESAVE);
  EXPECT_EQ(model->data->negcols, 0);
}

TEST_F(scalingtest, DerivedCopyOrQuadraticObjectiveBlocksNegation) {
  lpdef p = fromrows({{1, 2}}, {1, 1}, {0, -INF}, {1, 1}, {3}, {'<'});
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  // The quadratic term sits on column 0, whereas column 1 is the one that would be negated. Any
  // quadratic entry, even one in another column, is thus enough to block the negation.
  d->qrow = block<int32_t>(model, {0});
  d->qcol = block<int32_t>(model, {0});
  d->qval = block<double>(model, {2.0});
  d->numqnzs = 1;
  ASSERT_EQ(sclscalemodel(model, SCL_NONE), 0);
  EXPECT_EQ(d->negcols, 0);
  EXPECT_EQ(d->lb[1], -INF);
}

// ---------------------------------------------------------------------------------------------
// Factor rules with worked values.

TEST_F(scalingtest, RowFactorsFromRowMaxima) {
  // Row maxima 0.5, 2 and 1.9 give row factors 2, 0.5 and 1.
  lpdef p = fromrows({{0.5, 0, 0}, {0, 2, 0}, {0, 0, 1.9}}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1},
                     {1, 1, 1}, {'<', '<', '<'});
  ZLVmodel *model = load(p);
  ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
  const double *r = model->data->rowscale;
  EXPECT_EQ(r[0], 2.0);
  EXPECT_EQ(r[1], 0.5);
  // The maximum 1.9 lies just below 2 and leaves the factor at 1, while 0.5 and 2 are both moved.
  // Each row has its entry in a column of its own, so the maxima do not influence each other.
  EXPECT_EQ(r[2], 1.0);
}

struct objcase {
  double objscale;
  // Written to the data's state field. With ObjScale 0, the values 0 and 1 lead to different rules
  // for the objective factor.
  int32_t kind;
  std::vector<double> obj;
  double expected;
};

class objectivefactor : public scalingtest, public ::testing::WithParamInterface<objcase> {};

TEST_P(objectivefactor, FollowsObjScaleAndTheObjective) {
  const objcase &tc = GetParam();
  // An all-ones matrix keeps every row and column factor at 1 under one-pass scaling.
  lpdef p = fromrows({{1, 1, 1}, {1, 1, 1}}, tc.obj, {0, 0, 0}, {10, 10, 10}, {1, 1}, {'<', '<'});
  ZLVmodel *model = load(p);
  model->env->par[P_ObjScale].d = tc.objscale;
  model->data->state = tc.kind;
  ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
  const mdldata *d = model->data;
  // Three columns and two rows make five factors. With all of them at 1, whatever changes in the
  // costs comes from the objective factor alone.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(d->colscale[k], 1.0);
  EXPECT_EQ(d->objscale, tc.expected);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(d->obj[j], tc.obj[j] * tc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, objectivefactor,
    ::testing::Values(objcase{1.0, 0, {1e6, 1, 1}, 1.0},           // ObjScale 1: no factor
                      objcase{4.0, 0, {1, 2, 3}, 0.25},            // p2(1/4)
                      objcase{3.0, 0, {1, 2, 3}, 0.25},            // p2(1/3)
                      objcase{-0.5, 0, {1e6, 1, 2}, 0x1p-10},      // p2(1e6^-0.5)
                      objcase{0.0, 0, {1e-3, 1, 1e3}, 1.0},        // t = 1, h = 0.1
                      objcase{0.0, 0, {1e-6, 1e-6, 1e-6}, 512.0},  // h = 1e5: p2(1000)
                      objcase{0.0, 1, {100, 100, 100}, 0x1p-7},    // plain rule: p2(1/100)
                      objcase{0.0, 1, {1e-3, 1, 1e3}, 1.0},        // plain rule: g = 1
                      // plain rule with a gap of empty decades: the bulk's top decade (10)
                      // replaces 1e8, g = sqrt(10)
                      objcase{0.0, 1, {1e8, 1, 2}, 0.25}));

struct quadcase {
  double diag;  // stored diagonal value of column 0
  // Input for the ObjScale parameter. The two fields after it are expected results: the factor of
  // column 0 and the objective factor.
  double objscale;
  double colfactor;
  double objfactor;
  double cost = 1.0;  // linear cost of both columns
};

class quadfactor : public scalingtest, public ::testing::WithParamInterface<quadcase> {};

TEST_P(quadfactor, DiagonalFixesItsColumnFactorForMethodsOneToThree) {
  const quadcase tc = GetParam();
  // The quadratic diagonal settles the factor of column 0, not the matrix entries, so one set of
  // expected values serves all three methods.
  for (int method : {SCL_ONEPASS, SCL_GEOMEAN, SCL_ITERATIVE}) {
    SCOPED_TRACE(::testing::Message() << "method " << method);
    lpdef p = fromrows({{1, 3}, {5, 1}}, {tc.cost, tc.cost}, {0, 0}, {10, 10}, {1, 1}, {'<', '<'});
    ZLVmodel *model = load(p);
    mdldata *d = model->data;
    d->qrow = block<int32_t>(model, {0});
    d->qcol = block<int32_t>(model, {0});
    d->qval = block<double>(model, {tc.diag});
    d->numqnzs = 1;
    model->env->par[P_ObjScale].d = tc.objscale;
    const snapshot user(d);
    ASSERT_EQ(sclscalemodel(model, method), 0);
    EXPECT_EQ(d->colscale[0], tc.colfactor);
    EXPECT_EQ(d->objscale, tc.objfactor);
    // A diagonal entry takes its column factor twice and the objective factor once. In every case
    // listed the product is 1, for example 16 * 0.5 * 0.5 * 0.25.
    EXPECT_EQ(d->qval[0], tc.diag * tc.colfactor * tc.colfactor * tc.objfactor);
    sclunscalemodel(model, SCL_UNSCALEFULL);
    EXPECT_TRUE(identical(snapshot(d), user));
  }
}

INSTANTIATE_TEST_SUITE_P(cases, quadfactor,
                         ::testing::Values(quadcase{4.0, 0.0, 0.5, 1.0},
                                           quadcase{16.0, 1.0, 0.25, 1.0},
                                           quadcase{16.0, 0.0, 0.5, 0.25},
                                           // -3, the integer search's setting for node
                                           // relaxations: the objective stays unscaled
                                           // however large the costs are
                                           quadcase{16.0, -3.0, 0.25, 1.0, 1e4}));

TEST_F(scalingtest, RightHandSideFactorMovesRowsAgainstColumns) {
  lpdef p = randomlp(21, 25, 15, false);
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  ASSERT_EQ(sclscalemodel(model, SCL_ITERATIVE), 0);
  const int total = d->numvars + d->numconstrs;
  const std::vector<double> factors(d->colscale, d->colscale + total);
  const double objscale = d->objscale;
  const snapshot plain(d);
  // The factors must be dropped here. Saved ones would be adopted by the next call, and the new
  // parameter value would not show in them.
  sclunscalemodel(model, SCL_UNSCALEFULL);

  model->env->par[P_ZELV_PAR_RHSSCALE].d = 1000.0;  // P = 512
  ASSERT_EQ(sclscalemodel(model, SCL_ITERATIVE), 0);
  for (int j = 0; j < d->numvars; ++j) {
    // Columns are multiplied by 512 and rows divided by it, so each matrix entry r * a * c keeps
    // its value. Bounds and finite right-hand sides shrink by 512.
    EXPECT_EQ(d->colscale[j], factors[j] * 512.0);
    EXPECT_EQ(d->lb[j], plain.lb[j] > -INF ? plain.lb[j] / 512.0 : plain.lb[j]);
    EXPECT_EQ(d->ub[j], plain.ub[j] < INF ? plain.ub[j] / 512.0 : plain.ub[j]);
  }
  for (int i = 0; i < d->numconstrs; ++i) {
    EXPECT_EQ(d->rowscale[i], factors[d->numvars + i] / 512.0);
    const double v = plain.rhs[i];
    EXPECT_EQ(d->rhs[i], v > -INF && v < INF ? v / 512.0 : v);
  }
  // Dividing the objective factor by 512 cancels the larger column factors, which is why the
  // scaled costs below match bit for bit.
  EXPECT_EQ(d->objscale, objscale / 512.0);
  EXPECT_TRUE(samebits(snapshot(d).obj, plain.obj));
  EXPECT_TRUE(samebits(snapshot(d).val, plain.val));
}

TEST_F(scalingtest, SmallObjectiveRuleScalesTinyRowsWithTheirSingleEntryColumns) {
  // Rows 0 and 1 have tiny right-hand sides carried by the single-entry columns 0 and 1; the
  // other columns have tiny objective coefficients and tiny entries in those rows.
  lpdef p = fromrows({{1, 0, 0.004, 0.002}, {0, 1, 0.003, 0.001}, {0, 0, 1, 1}},
                     {0.5, 0.25, 0.001, 0.002}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0.001, 0.0005, 1},
                     {'<', '<', '<'});
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  const snapshot user(d);
  // The automatic method runs the iterative passes; only the rule makes the difference.
  ASSERT_EQ(sclscalemodel(model, SCL_ITERATIVE), 0);
  // Four column factors followed by three row factors, hence the row indices 4 to 6 further down.
  const std::vector<double> plain(d->colscale, d->colscale + 7);
  sclunscalemodel(model, SCL_UNSCALEFULL);
  ASSERT_EQ(sclscalemodel(model, SCL_AUTO), 0);
  ASSERT_EQ(d->sclmethod, SCL_ITERATIVE);
  const double f = d->objscale;
  EXPECT_GT(f, 1.0);
  // Dividing the column by f and multiplying its row by f leaves the single entry r * a * c as it
  // was. The column's scaled cost is unchanged too, since the objective factor f cancels the
  // division, whereas the costs of columns 2 and 3 grow by f.
  EXPECT_EQ(d->colscale[0], plain[0] / f);
  EXPECT_EQ(d->colscale[1], plain[1] / f);
  EXPECT_EQ(d->colscale[2], plain[2]);
  EXPECT_EQ(d->colscale[3], plain[3]);
  EXPECT_EQ(d->rowscale[0], plain[4] * f);
  EXPECT_EQ(d->rowscale[1], plain[5] * f);
  EXPECT_EQ(d->rowscale[2], plain[6]);
  expectscaledimage(d, user);
  sclunscalemodel(model, SCL_UNSCALEFULL);
  EXPECT_TRUE(identical(snapshot(d), user));
}

// ---------------------------------------------------------------------------------------------
// The passes on their own.

TEST_F(scalingtest, ColumnSweepBoundRuleAndStepLimit) {
  // Column 0 is empty with |ub| = 64: sqrt(64) = 8, limited to 2 by the step limit.
  lpdef p = fromrows({{0, 1}}, {1, 1}, {0, 0}, {64, 1}, {1}, {'<'});
  ZLVmodel *model = load(p);
  std::vector<double> rowf = {1.0};
  // The sign carries the state: a negative value is a factor still open to change, with its
  // magnitude as the current value, and a positive value is fixed.
  std::vector<double> colf = {-1.0, -1.0};
  int changed = 0;
  sclcolsweep(model->data, rowf.data(), colf.data(), 1e100, 1, &changed);
  EXPECT_EQ(colf[0], -8.0);
  // The flag stays 0 although column 0 moved from 1 to 8. It becomes 1 in the second call, where
  // the limit of 2 cut the step short.
  EXPECT_EQ(changed, 0);
  colf = {-1.0, 0.5};  // column 1 fixed
  sclcolsweep(model->data, rowf.data(), colf.data(), 2.0, 1, &changed);
  EXPECT_EQ(colf[0], -2.0);
  // A fixed column passes through the sweep with its value and sign untouched.
  EXPECT_EQ(colf[1], 0.5);
  EXPECT_EQ(changed, 1);
}

// Row extremes under a threshold theta: an entry above theta in a column without an upper
// bound counts as max(sqrt(v), theta), so that it does not set the row's factor alone; entries of
// bounded columns and entries up to theta count as they are.
TEST_F(scalingtest, RowExtremesDampHugeEntriesOfUnboundedColumns) {
  // Column 0 has no upper bound, column 1 has one.
  lpdef p = fromrows({{1e10, 0}, {0, 1e10}, {1e6, 0}, {1e20, 1}}, {1, 1}, {0, 0}, {INF, 1},
                     {1, 1, 1, 1}, {'<', '<', '<', '<'});
  ZLVmodel *model = load(p);
  const std::vector<double> colf = {1.0, 1.0};
  std::vector<double> rowmax(4), rowmin(4);
  sclrowextremes(model->data, colf.data(), INF, 1e8, rowmin.data(), rowmax.data());
  // Row 0 counts as max(1e5, 1e8) = 1e8 and row 3 as max(1e10, 1e8) = 1e10. Row 1 has the same
  // entry as row 0 but in a bounded column, so it keeps 1e10, and the 1e6 of row 2 lies below the
  // threshold.
  EXPECT_EQ(rowmax, (std::vector<double>{1e8, 1e10, 1e6, 1e10}));
  // The damping applies to the maxima alone: row 0 reports its undamped 1e10 as the smallest
  // entry, which makes its minimum larger than its maximum.
  EXPECT_EQ(rowmin, (std::vector<double>{1e10, 1e10, 1e6, 1.0}));
  // A threshold no entry reaches leaves every row its largest entry.
  sclrowextremes(model->data, colf.data(), INF, 1e100, nullptr, rowmax.data());
  EXPECT_EQ(rowmax, (std::vector<double>{1e10, 1e10, 1e6, 1e20}));
}

TEST_F(scalingtest, GeometricMeanOnUnitEntriesKeepsEveryFactorAtOne) {
  // Mixed signs and missing entries must not matter: the factors depend on magnitudes, and zeros
  // are not stored, so every row and column has ratio 1.
  lpdef p = fromrows({{1, -1, 0}, {-1, 1, 1}}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, 1}, {'<', '<'});
  ZLVmodel *model = load(p);
  ASSERT_EQ(sclscalemodel(model, SCL_GEOMEAN), 0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(model->data->colscale[k], 1.0);
}

TEST_F(scalingtest, GeometricMeanFallbackLeavesEverythingAsOnEntry) {
  // Row scaling cannot improve the ratio 100 of either column.
  lpdef p =
      fromrows({{1, 100, 0}, {100, 1, 1}}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, 1}, {'<', '<'});
  ZLVmodel *model = load(p);
  const snapshot user(model->data);
  std::vector<double> rowf = {1.0, 1.0};
  std::vector<double> colf = {-1.0, -1.0, 0.5};
  std::vector<double> rowwork(2);
  int fallback = 0;
  // Falling back is reported through the flag, not as an error. The caller can go on with another
  // method because the factors passed in are unchanged.
  ASSERT_EQ(sclgeomean(env, model->data, rowf.data(), colf.data(), rowwork.data(), INF, &fallback),
            0);
  EXPECT_EQ(fallback, 1);
  EXPECT_EQ(rowf, (std::vector<double>{1.0, 1.0}));
  // The signs matter as well as the values: columns 0 and 1 must still be open and column 2 still
  // fixed.
  EXPECT_EQ(colf, (std::vector<double>{-1.0, -1.0, 0.5}));
  EXPECT_TRUE(identical(snapshot(model->data), user));
}

TEST_F(scalingtest, EquilibrationOverwritesFixedColumns) {
  lpdef p = fromrows({{4, 100}, {0.01, 1}}, {1, 1}, {0, 0}, {1, 1}, {1, 1}, {'<', '<'});
  ZLVmodel *model = load(p);
  std::vector<double> rowf = {1.0, 1.0};
  // Column 0 comes in as fixed at 0.5, but equilibration computes every column anew and returns
  // positive factors for both.
  std::vector<double> colf = {0.5, -1.0};
  ASSERT_EQ(sclequilibrate(env, model->data, rowf.data(), colf.data()), 0);
  EXPECT_NE(colf[0], 0.5);
  EXPECT_GT(colf[0], 0.0);
  EXPECT_GT(colf[1], 0.0);
  // Equilibrated: the largest scaled entry of every row is close to 1.
  EXPECT_NEAR(std::max(4 * rowf[0] * colf[0], 100 * rowf[0] * colf[1]), 1.0, 0.05);
  // Equilibration leaves general factors, and this step turns rows and columns into powers of two
  // afterwards.
  sclroundpow2(model->data, rowf.data(), colf.data());
  for (double f : {rowf[0], rowf[1], colf[0], colf[1]}) EXPECT_TRUE(ispow2(f));
}

TEST_F(scalingtest, NewRowsGetFactorsFromTheSavedColumnFactors) {
  lpdef p =
      fromrows({{1, 1}, {3, 0}, {0, 1e-12}}, {1, 1}, {0, 0}, {1, 1}, {1, 1, 1}, {'<', '<', '<'});
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  // Two column factors come first, then three row factors. The 99s are placeholders for the new
  // rows and must be overwritten.
  d->scalework = block<double>(model, {2.0, 0x1p-20, 8.0, 99.0, 99.0});
  d->savedobjscale = 1.0;
  double smallest = 0.0;
  // The second argument is the first row to treat as new, so row 0 keeps its factor. The saved
  // column factors are read but not changed.
  sclscalenewrows(d, 1, &smallest);
  EXPECT_EQ(d->scalework[2], 8.0);            // row 0 is kept
  EXPECT_EQ(d->scalework[3], 0.125);          // |3 * 2| = 6: p2(1/6)
  EXPECT_EQ(d->scalework[4], SCL_FACTORMAX);  // 1e-12 * 2^-20 raised to 2^-47 first
  EXPECT_EQ(smallest, 0.125);
  // The count now covers 2 columns and 3 rows, which lets the next scaling adopt the array.
  EXPECT_EQ(d->scalevalid, 5);
  sclscalenewrows(d, 3, &smallest);
  // Starting at the row count leaves no new rows. The minimum is then 1e100 and not the 0.125 left
  // over from the call before.
  EXPECT_EQ(smallest, 1e100);
}

// ---------------------------------------------------------------------------------------------
// Piecewise-linear objective, deactivated-rows view and alternate data.

TEST_F(scalingtest, PiecewiseLinearObjectiveScalesWithItsColumnAndKeepsInfiniteBreakpoints) {
  // One row [1, 64]: r = 1/64, so column 0 gets factor 64.
  lpdef p = fromrows({{1, 64}}, {0, 1}, {0, 0}, {10, 10}, {5}, {'<'});
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  d->npwlcols = 1;
  // Column 0 has two segments, x up to 1 and 3x - 2 beyond it, which meet at x = 1 with value 1.
  // Column 1 has none.
  d->segcount = block<int32_t>(model, {2, 0});
  d->segstart = block<int32_t>(model, {0, 0});
  d->segslope = block<double>(model, {1.0, 3.0});
  d->segicpt = block<double>(model, {0.0, -2.0});
  d->segend = block<double>(model, {1.0, INF});
  model->env->par[P_ObjScale].d = 4.0;
  ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
  ASSERT_EQ(d->colscale[0], 64.0);
  EXPECT_EQ(d->objscale, 0.25);
  // Slopes scale like costs, by column factor and objective factor, giving 48. Intercepts are
  // objective values and take the objective factor alone, giving -0.5, and breakpoints are divided
  // by the column factor like bounds. The segments still meet: at 1/64 both give 0.25, the old
  // value 1 times the factor 0.25.
  EXPECT_EQ(d->segslope[1], 3.0 * 64.0 * 0.25);
  EXPECT_EQ(d->segicpt[1], -2.0 * 0.25);
  EXPECT_EQ(d->segend[0], 1.0 / 64.0);
  EXPECT_EQ(d->segend[1], INF);
  sclunscalemodel(model, SCL_UNSCALEFULL);
  EXPECT_EQ(d->segslope[1], 3.0);
  EXPECT_EQ(d->segicpt[1], -2.0);
  EXPECT_EQ(d->segend[0], 1.0);
  EXPECT_EQ(d->segend[1], INF);

  // Without ObjScale the objective gets no factor.
  model->env->par[P_ObjScale].d = 0.0;
  // Full unscaling has dropped the earlier factors, so the objective factor is really decided
  // again under the new setting.
  ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
  EXPECT_EQ(d->objscale, 1.0);
}

TEST_F(scalingtest, HiddenDeactivatedRowsAreScaledWithTheWholeMatrix) {
  lpdef p = fromrows({{3}, {5}}, {1}, {0}, {10}, {6, 7}, {'<', '<'});
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  // Hide row 1: the data shows one entry and right-hand side 0 for it; the view holds the rest.
  auto *view = static_cast<mdldeactview *>(envcalloc(model->env, 1, sizeof(mdldeactview)));
  view->count = 1;
  // The list names the hidden rows, and its first count entries are in use. pos is the reverse
  // map, with -1 for a visible row and the place in the list for a hidden one.
  view->list = block<int32_t>(model, {1, 0});
  view->pos = block<int32_t>(model, {-1, 0});
  view->valid = 1;
  view->nesting = 1;
  // The view takes over the loader's full lengths and right-hand sides, while the data gets new
  // arrays below for the reduced form. The hidden entry 5 stays in vval just behind the visible
  // one.
  view->lens = d->vlen;
  view->nnz = 2;
  view->rhs = d->rhs;
  view->savedlens = d->vlen;
  view->savedrhs = d->rhs;
  d->vlen = block<int32_t>(model, {1});
  d->numnzs = 1;
  d->rhs = block<double>(model, {6.0, 0.0});
  d->deact = view;
  const std::vector<double> values(d->vval, d->vval + 2);

  ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
  // Scaling needs the full matrix and must then put the reduced form back, otherwise the hidden
  // row would reappear for later users of the data.
  EXPECT_EQ(d->vlen[0], 1);  // hidden form again
  EXPECT_EQ(d->numnzs, 1);
  const double *r = d->rowscale;
  const double c = d->colscale[0];
  EXPECT_EQ(r[1], 0.125);  // row 1 was seen: max 5
  EXPECT_EQ(d->vval[1], 5.0 * (r[1] * c));
  EXPECT_EQ(view->rhs[1], 7.0 * r[1]);
  // The 0 shown for a hidden row stays 0. Its real right-hand side lives in the view and is the
  // one that gets scaled.
  EXPECT_EQ(d->rhs[1], 0.0);
  sclunscalemodel(model, SCL_UNSCALEFULL);
  EXPECT_EQ(d->vval[0], values[0]);
  EXPECT_EQ(d->vval[1], values[1]);
  EXPECT_EQ(view->rhs[0], 6.0);
  EXPECT_EQ(view->rhs[1], 7.0);
}

TEST_F(scalingtest, AlternateDataIsScaledInsteadOfTheModelData) {
  lpdef p = fromrows({{1000, 1}}, {1, 1}, {0, 0}, {1, 1}, {1}, {'<'});
  ZLVmodel *model = load(p);
  ZLVmodel *other = load(p);
  model->altdata = other->data;
  // The first model now owns the other one's data, so the other model gets fresh data of its own.
  // Otherwise TearDown would free the same block through both models.
  ASSERT_EQ(mdldatanew(other->env, &other->data), 0);
  // Both models were loaded from the same definition, so this one snapshot serves as the reference
  // for the alternate data too.
  const snapshot user(model->data);
  ASSERT_EQ(sclscalemodel(model, SCL_ONEPASS), 0);
  EXPECT_NE(model->altdata->colscale, nullptr);
  EXPECT_EQ(model->data->colscale, nullptr);
  EXPECT_TRUE(identical(snapshot(model->data), user));
  sclunscalemodel(model, SCL_UNSCALEFULL);
  EXPECT_TRUE(identical(snapshot(model->altdata), user));
}

// ---------------------------------------------------------------------------------------------
// Allocation failures.

TEST_F(scalingtest, AllocationFailureAnywhereLeavesTheDataUnscaled) {
  for (int method : {SCL_AUTO, SCL_ONEPASS, SCL_GEOMEAN, SCL_EQUILIBRATE, SCL_EQUILPOW2}) {
    for (bool marks : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "method " << method << " marks " << marks);
      lpdef p = randomlp(marks ? 32 : 31, 25, 15, marks);
      ZLVmodel *model = load(p);
      mdldata *d = model->data;
      ASSERT_GT(d->numconstrs, 0);
      const snapshot user(d);
      int failures = 0;
      // Each round lets one more allocation succeed than the round before, so every allocation
      // made by the call is the failing one once. The loop ends with the first complete run.
      for (long allowed = 0;; ++allowed) {
        const int64_t before = inuse();
        alloc.countdown = allowed;
        const int rc = sclscalemodel(model, method);
        // The limit is lifted right after the call, so that the checks and the unscaling below can
        // allocate freely.
        alloc.countdown = -1;
        if (rc == 0) break;
        ASSERT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY);
        ++failures;
        EXPECT_EQ(d->colscale, nullptr);
        EXPECT_EQ(d->rowscale, nullptr);
        EXPECT_EQ(d->objscale, 1.0);
        // An unchanged count means that the failed call gave back everything it had allocated
        // before the refusal.
        EXPECT_EQ(inuse(), before);
        // Negated columns are recorded (negcols); unscaling restores them.
        if (!marks) {
          EXPECT_TRUE(identical(snapshot(d), user));
        }
        // Besides restoring the data, this puts negcols back, so the next round starts from the
        // same state.
        sclunscalemodel(model, SCL_UNSCALESAVE);
        EXPECT_TRUE(identical(snapshot(d), user));
        // Stops the loop if the call never succeeds.
        ASSERT_LT(allowed, 20);
      }
      // Without at least one refusal, the test would have covered no failure path.
      EXPECT_GE(failures, 1);
      if (method != SCL_EQUILIBRATE) expectscaledimage(d, user);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Vectors and solutions.

TEST_F(scalingtest, VectorsCrossBetweenTheFormsExactly) {
  // Without marks no column is negated, so the formulas below need no signs.
  lpdef p = randomlp(41, 25, 15, false);
  ZLVmodel *model = load(p);
  mdldata *d = model->data;
  const snapshot user(d);
  ASSERT_EQ(sclscalemodel(model, SCL_ITERATIVE), 0);
  const int n = d->numvars;
  const int m = d->numconstrs;
  ASSERT_GT(m, 0);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  std::vector<double> x(n), t(m), rc(n), y(m);
  for (double &v : x) v = u(rng);
  for (double &v : t) v = u(rng);
  for (double &v : y) v = u(rng);
  // Reduced costs of y in the user form: obj - A^T y.
  size_t k = 0;
  for (int j = 0; j < n; ++j) {
    rc[j] = user.obj[j];
    // Scaling changes values but not positions, so starts, lengths and row indices of the scaled
    // data can be combined with the user's values.
    for (int64_t q = d->vbeg[j]; q < d->vbeg[j] + d->vlen[j]; ++q, ++k) {
      rc[j] -= user.val[k] * y[d->vind[q]];
    }
  }
  std::vector<double> xs = x, ts = t, rcs = rc, ys = y;
  // Points are divided by the column factors and row values multiplied by the row factors. Reduced
  // costs take c_j * s and duals s / r_i, which keeps rc = obj - A^T y true in the scaled data.
  sclvecstoscaled(model, xs.data(), ts.data(), rcs.data(), ys.data());
  // The scaled reduced costs are those of the scaled duals in the scaled data (tolerances
  // relative to the magnitude of the summed terms).
  for (int j = 0; j < n; ++j) {
    double v = d->obj[j];
    double size = std::fabs(v);
    for (int64_t q = d->vbeg[j]; q < d->vbeg[j] + d->vlen[j]; ++q) {
      v -= d->vval[q] * ys[d->vind[q]];
      size += std::fabs(d->vval[q] * ys[d->vind[q]]);
    }
    EXPECT_NEAR(v, rcs[j], 1e-13 * size);
  }
  // The rows of the scaled point are r_i times the user rows.
  std::vector<double> ax(m, 0.0), axs(m, 0.0), size(m, 0.0);
  k = 0;
  for (int j = 0; j < n; ++j) {
    for (int64_t q = d->vbeg[j]; q < d->vbeg[j] + d->vlen[j]; ++q, ++k) {
      ax[d->vind[q]] += user.val[k] * x[j];
      axs[d->vind[q]] += d->vval[q] * xs[j];
      size[d->vind[q]] += std::fabs(d->vval[q] * xs[j]);
    }
  }
  for (int i = 0; i < m; ++i) {
    EXPECT_NEAR(axs[i], ax[i] * d->rowscale[i], 1e-13 * size[i]);
    EXPECT_EQ(ts[i], t[i] * d->rowscale[i]);
  }
  sclvecstoorig(model, xs.data(), ts.data(), rcs.data(), ys.data());
  // With power-of-two factors each step is undone exactly, so the vectors must return bit for bit.
  EXPECT_TRUE(samebits(xs, x));
  EXPECT_TRUE(samebits(ts, t));
  EXPECT_TRUE(samebits(rcs, rc));
  EXPECT_TRUE(samebits(ys, y));
  // Absent vectors are skipped.
  sclvecstoscaled(model, nullptr, ts.data(), nullptr, nullptr);
  // ts was back in the user form, so this call scales it afresh.
  EXPECT_EQ(ts[0], t[0] * d->rowscale[0]);
}

struct solvectors {
  std::vector<double> x, t, y, rc;
};

class solutionmapping : public scalingtest {
 protected:
  // The model's solution record with the given vectors.
  void setsolution(ZLVmodel *model, const solvectors &v) {
    auto *sol = static_cast<mdlsolution *>(envcalloc(model->env, 1, sizeof(mdlsolution)));
    sol->x = block<double>(model, v.x);
    // Models without rows have neither slacks nor duals, and null pointers stand for them.
    sol->slack = v.t.empty() ? nullptr : block<double>(model, v.t);
    sol->pi = v.y.empty() ? nullptr : block<double>(model, v.y);
    sol->rc = block<double>(model, v.rc);
    // The model takes over the record and its vectors, so tests do not free them.
    model->solution = sol;
  }
  static std::vector<double> get(const double *p, size_t count) {
    return std::vector<double>(p, p + count);
  }
};

TEST_F(solutionmapping, UnscaledDataStillAppliesTheSignRules) {
  // Column 1 negated; row 1 is a '>' row.
  lpdef p = fromrows({{1, 2}, {3, 4}}, {5, 6}, {0, -INF}, {10, 8}, {1, 2}, {'<', '>'});
  ZLVmodel *model = load(p);
  // Without factors the mapping comes down to signs, which makes the rules visible on small
  // integers.
  ASSERT_EQ(sclscalemodel(model, SCL_NONE), 0);
  ASSERT_EQ(model->data->negcols, 1);
  setsolution(model, {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
  sclsoltoorig(model);
  const mdlsolution *sol = model->solution;
  EXPECT_EQ(get(sol->x, 2), (std::vector<double>{1, -2}));
  EXPECT_EQ(get(sol->rc, 2), (std::vector<double>{7, -8}));
  EXPECT_EQ(get(sol->slack, 2), (std::vector<double>{3, -4}));  // '>' slack changes sign
  EXPECT_EQ(get(sol->pi, 2), (std::vector<double>{-5, 6}));     // '>' dual keeps it
  // Applying the same sign changes again undoes them, so the stored values return.
  sclsoltoscaled(model);
  EXPECT_EQ(get(sol->x, 2), (std::vector<double>{1, 2}));
  EXPECT_EQ(get(sol->pi, 2), (std::vector<double>{5, 6}));
}

TEST_F(solutionmapping, ScaledSolutionMapsBackExactly) {
  lpdef p = randomlp(51);
  ZLVmodel *model = load(p);
  ASSERT_EQ(sclscalemodel(model, SCL_ITERATIVE), 0);
  const int n = model->data->numvars;
  const int m = model->data->numconstrs;
  solvectors v;
  // The first reduced cost is -1.5 * 0 = -0.0, so the bitwise comparison below also checks that
  // signed zeros survive the trip.
  for (int j = 0; j < n; ++j) v.x.push_back(0.5 + j), v.rc.push_back(-1.5 * j);
  for (int i = 0; i < m; ++i) v.t.push_back(2.0 - i), v.y.push_back(0.25 * i + 1);
  setsolution(model, v);
  sclsoltoorig(model);
  sclsoltoscaled(model);
  const mdlsolution *sol = model->solution;
  EXPECT_TRUE(samebits(get(sol->x, n), v.x));
  EXPECT_TRUE(samebits(get(sol->rc, n), v.rc));
  if (m > 0) {
    EXPECT_TRUE(samebits(get(sol->slack, m), v.t));
    EXPECT_TRUE(samebits(get(sol->pi, m), v.y));
  }
}

TEST_F(solutionmapping, NoPrimalVectorMeansNothingToMap) {
  lpdef p = fromrows({{1}}, {1}, {0}, {1}, {1}, {'<'});
  ZLVmodel *model = load(p);
  setsolution(model, {{1}, {2}, {3}, {4}});
  // Released through the allocator it came from, then set to null so that it is not freed again
  // with the model.
  envfree(model->env, model->solution->x);
  model->solution->x = nullptr;
  sclsoltoorig(model);
  // The row is '<', so a mapping would have turned this dual into -3. The missing x stops the
  // whole mapping, not just that of x.
  EXPECT_EQ(model->solution->pi[0], 3.0);
}

TEST_F(solutionmapping, WithoutRowsOnlyColumnVectorsChange) {
  lpdef p = fromrows({}, {1, 2}, {0, -INF}, {1, 4}, {}, {});
  ZLVmodel *model = load(p);
  ASSERT_EQ(sclscalemodel(model, SCL_NONE), 0);
  // The empty vectors leave slack and pi null, so the mapping has to skip the row part. Column 1
  // has only an upper bound and still changes sign.
  setsolution(model, {{1, 2}, {}, {}, {3, 4}});
  sclsoltoorig(model);
  EXPECT_EQ(get(model->solution->x, 2), (std::vector<double>{1, -2}));
  EXPECT_EQ(get(model->solution->rc, 2), (std::vector<double>{3, -4}));
}

// ---------------------------------------------------------------------------------------------
// Sparse transposes.

struct sparse {
  int32_t m = 0;
  int32_t n = 0;
  // Unlike the starts in lpdef, this has a closing entry, so lengths can also be taken from
  // neighbouring starts.
  std::vector<int64_t> beg;  // n + 1
  std::vector<int32_t> len, ind;
  std::vector<double> val;
};

sparse randomsparse(uint32_t seed, int32_t m, int32_t n, int32_t rowlimit) {
  std::mt19937 rng(seed);
  sparse a;
  a.m = m;
  a.n = n;
  for (int32_t j = 0; j < n; ++j) {
    a.beg.push_back(static_cast<int64_t>(a.ind.size()));
    for (int32_t i = 0; i < rowlimit; ++i) {
      if (rng() % 3 != 0) continue;
      a.ind.push_back(i);
      // Whole numbers from -500 to 499. A 0 is stored like any other value, so the transposes must
      // move explicit zeros as well.
      a.val.push_back(static_cast<double>(rng() % 1000) - 500.0);
    }
    a.len.push_back(static_cast<int32_t>(a.ind.size() - a.beg.back()));
  }
  a.beg.push_back(static_cast<int64_t>(a.ind.size()));
  return a;
}

TEST(sparsetranspose, RoundTripGivesTheOriginalAndChargesItsWork) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const sparse a = randomsparse(seed, 1 + seed % 9, 1 + seed % 13, 1 + seed % 9);
    const int64_t nnz = static_cast<int64_t>(a.ind.size());
    std::vector<int64_t> tbeg(a.m + 1);
    std::vector<int32_t> tcount(a.m), tind(nnz);
    std::vector<double> tval(nnz);
    workctr wc;
    workctrinit(&wc, 0);
    scltranspose(a.m, a.n, a.beg.data(), a.len.data(), a.ind.data(), a.val.data(), tbeg.data(),
                 tcount.data(), tind.data(), tval.data(), 0, &wc);
    // Charges are 7 per entry, 6 per column and 2 per row, so 10 entries in 4 columns and 3 rows
    // cost 70 + 24 + 6 = 100.
    EXPECT_EQ(wc.work, 7.0 * nnz + 6.0 * a.n + 2.0 * a.m);
    // Each row lists its columns in increasing order.
    for (int32_t i = 0; i < a.m; ++i) {
      EXPECT_EQ(tbeg[i + 1] - tbeg[i], tcount[i]);
      // The order comes from handling the columns one after the other, and the round trip depends
      // on it: the original lists its rows in increasing order too.
      for (int64_t k = tbeg[i] + 1; k < tbeg[i + 1]; ++k) EXPECT_LT(tind[k - 1], tind[k]);
    }
    // Back again (the row-wise form has n "rows"), starts only.
    std::vector<int64_t> bbeg(a.n + 1);
    std::vector<int32_t> bcount(a.n), bind(nnz);
    std::vector<double> bval(nnz);
    // The null length array means that each length is the distance to the next start. This works
    // because the first transpose left no spare room between its rows.
    scltranspose(a.n, a.m, tbeg.data(), nullptr, tind.data(), tval.data(), bbeg.data(),
                 bcount.data(), bind.data(), bval.data(), 0, nullptr);
    EXPECT_EQ(bbeg, a.beg);
    EXPECT_EQ(bind, a.ind);
    EXPECT_EQ(bval, a.val);
  }
}

TEST(sparsetranspose, RowFilterAndSpareRoom) {
  // Column 0: rows 0, 2, 5; column 1: rows 2, 4; column 2: row 2. Rows >= 3 are dropped.
  const std::vector<int64_t> beg = {0, 3, 5};
  const std::vector<int32_t> len = {3, 2, 1};
  const std::vector<int32_t> ind = {0, 2, 5, 2, 4, 2};
  std::vector<int64_t> start(4);
  // Four of the six entries lie in rows 0 to 2, and each of the three rows gets two spare slots,
  // which makes ten places.
  std::vector<int32_t> count(3), outind(4 + 3 * 2, -1);
  scltranspose(3, 3, beg.data(), len.data(), ind.data(), nullptr, start.data(), count.data(),
               outind.data(), nullptr, 2, nullptr);
  // Counts (1, 0, 3) with two spare slots per row: starts (0, 3, 5, 10).
  EXPECT_EQ(count, (std::vector<int32_t>{1, 0, 3}));
  // Each start adds the previous row's count and the two spare slots: 0 + 1 + 2 = 3, 3 + 0 + 2 = 5
  // and 5 + 3 + 2 = 10.
  EXPECT_EQ(start, (std::vector<int64_t>{0, 3, 5, 10}));
  EXPECT_EQ(outind[0], 0);
  EXPECT_EQ((std::vector<int32_t>(outind.begin() + 5, outind.begin() + 8)),
            (std::vector<int32_t>{0, 1, 2}));
}

TEST(sparsetranspose, NoRowsWritesOnlyTheFirstStartAndChargesCounting) {
  const std::vector<int64_t> beg = {0, 2, 2};
  const std::vector<int32_t> len = {2, 0};
  const std::vector<int32_t> ind = {0, 1};
  const std::vector<double> val = {1.0, 2.0};
  int64_t start[2] = {-7, -7};  // start[1] lies past the m + 1 = 1 entries
  int32_t count[1] = {-7};
  workctr wc;
  workctrinit(&wc, 0);
  scltranspose(0, 2, beg.data(), len.data(), ind.data(), val.data(), start, count, nullptr, nullptr,
               3, &wc);
  EXPECT_EQ(start[0], 0);
  EXPECT_EQ(start[1], -7);
  EXPECT_EQ(count[0], -7);
  // Counting costs 2 per entry and 3 per column, here 4 + 6 = 10. The charges for placing the
  // entries do not arise, because the call ends after counting.
  EXPECT_EQ(wc.work, 2.0 * 2 + 3.0 * 2);

  int32_t wstart[2] = {-7, -7};
  const std::vector<int32_t> beg32 = {0, 2, 2};
  scltransposew32(0, 2, beg32.data(), ind.data(), nullptr, wstart, nullptr, nullptr, nullptr);
  EXPECT_EQ(wstart[0], 0);
  EXPECT_EQ(wstart[1], -7);
}

TEST(sparsetranspose, EmptyColumnChargesOnlyItsColumnUnits) {
  const std::vector<int64_t> beg = {0, 0};
  const std::vector<int32_t> len = {0};
  std::vector<int64_t> start(3);
  std::vector<int32_t> count(2);
  workctr wc;
  workctrinit(&wc, 0);
  scltranspose(2, 1, beg.data(), len.data(), nullptr, nullptr, start.data(), count.data(), nullptr,
               nullptr, 0, &wc);
  // The column costs 3 for counting and 3 for placing, and the two rows 2 each. With no entries,
  // the null index and value arrays are never read.
  EXPECT_EQ(wc.work, 3.0 + 3.0 + 2.0 * 2);
  EXPECT_EQ(start, (std::vector<int64_t>{0, 0, 0}));
}

TEST(sparsetranspose, FixedLayoutVariantsAgreeWithTheGeneralForm) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    const sparse a = randomsparse(seed, 2 + seed % 7, 1 + seed % 11, 2 + seed % 7);
    const size_t nnz = a.ind.size();
    std::vector<int64_t> start(a.m + 1);
    std::vector<int32_t> count(a.m), ind(nnz);
    std::vector<double> val(nnz);
    scltranspose(a.m, a.n, a.beg.data(), a.len.data(), a.ind.data(), a.val.data(), start.data(),
                 count.data(), ind.data(), val.data(), 0, nullptr);

    // The entry counts here are small, so the starts fit in 32 bits without loss.
    const std::vector<int32_t> beg32(a.beg.begin(), a.beg.end());
    std::vector<int32_t> start32(a.m + 1), count32(a.m), ind32(nnz);
    std::vector<double> val32(nnz);
    workctr wc;
    workctrinit(&wc, 0);
    scltransposei32(a.m, a.n, beg32.data(), a.len.data(), a.ind.data(), a.val.data(),
                    start32.data(), count32.data(), ind32.data(), val32.data(), &wc);
    EXPECT_EQ(std::vector<int64_t>(start32.begin(), start32.end()), start);
    EXPECT_EQ(ind32, ind);
    EXPECT_EQ(val32, val);
    EXPECT_EQ(wc.work, 7.0 * static_cast<double>(nnz) + 6.0 * a.n + 2.0 * a.m);

    std::vector<int32_t> w32(a.m + 1), wind32(nnz);
    std::vector<double> wval32(nnz);
    workctrinit(&wc, 0);
    // This form takes neither lengths nor a count array, so the column starts must be contiguous
    // and closed by an end entry.
    scltransposew32(a.m, a.n, beg32.data(), a.ind.data(), a.val.data(), w32.data(), wind32.data(),
                    wval32.data(), &wc);
    EXPECT_EQ(std::vector<int64_t>(w32.begin(), w32.end()), start);
    EXPECT_EQ(wind32, ind);
    EXPECT_EQ(wval32, val);
    // The charge is 4 per column and nothing per row, so it differs from the other forms although
    // the result is the same.
    EXPECT_EQ(wc.work, 7.0 * static_cast<double>(nnz) + 4.0 * a.n);

    std::vector<int64_t> w64(a.m + 1);
    std::vector<int32_t> wind64(nnz);
    std::vector<double> wval64(nnz);
    scltransposew64(a.m, a.n, a.beg.data(), a.ind.data(), a.val.data(), w64.data(), wind64.data(),
                    wval64.data(), nullptr);
    EXPECT_EQ(w64, start);
    EXPECT_EQ(wind64, ind);
    EXPECT_EQ(wval64, val);
  }
}

TEST(coefranges, LargestAndSmallestNonzeroMagnitudes) {
  const std::vector<double> vec = {0.0, -3.0, 0.5};
  const std::vector<int64_t> beg = {0, 2, 2};
  const std::vector<int32_t> len = {2, 0, 1};
  // Column 2 holds a single explicit 0.0. It must be skipped, as the leading 0 of the vector is,
  // or both minima would be 0.
  const std::vector<double> val = {-1e-3, 40.0, 0.0};
  double vmax = 0, vmin = 0, amax = 0, amin = 0;
  sclcoefranges(3, vec.data(), beg.data(), len.data(), val.data(), &vmax, &vmin, &amax, &amin);
  EXPECT_EQ(vmax, 3.0);
  EXPECT_EQ(vmin, 0.5);
  EXPECT_EQ(amax, 40.0);
  EXPECT_EQ(amin, 1e-3);
  // With no columns the null arrays are not read, and the results are the start values: 0 for a
  // maximum and 1e100 for a minimum.
  sclcoefranges(0, nullptr, nullptr, nullptr, nullptr, &vmax, &vmin, &amax, &amin);
  EXPECT_EQ(vmax, 0.0);
  EXPECT_EQ(vmin, 1e100);
}

}  // namespace
}  // namespace zelvon::test
