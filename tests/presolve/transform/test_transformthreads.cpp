// Eight threads crush and uncrush through one published transform at once, each with its own
// vectors; every thread gets the serial results. Run under the thread sanitizer as well.
#include <gtest/gtest.h>

#include <random>

#include "model/model.h"
#include "preharness.h"
#include "runtime/threads.h"

namespace zelvon::test {
namespace {

// The test applies fixings and substitutions to a planted model, builds the presolved model and
// its transform from the result, and prepares the transform before any thread exists. The main
// thread records reference vectors with one serial pass, then workers repeat the same calls and
// compare exactly. A job points at vectors owned by the test body, which workers only read. Each
// failure counter is written by one worker and read after the join, so it needs no lock.
struct job {
  ZLVenv *env;
  pretrans *t;
  int32_t n;
  int32_t pn;
  const std::vector<std::vector<double>> *points;  // presolved points
  const std::vector<std::vector<double>> *expectx;
  const std::vector<std::vector<double>> *expecty;
  // One element, the right-hand side after the row crush; the crushed coefficients are not
  // compared.
  const std::vector<double> *expectrow;
  int rounds;
  int failures = 0;
};

// Uncrush, crush back and row crush of every point; counts disagreements with the serial run.
void work(void *arg) {
  auto *j = static_cast<job *>(arg);
  const int32_t rows = 4;
  std::vector<int32_t> rcols;
  std::vector<double> rcoefs;
  // Must build the same row as the serial run, or expectrow does not apply: columns 0, 2, 4, 6 get
  // coefficients 1, 3, 2, 1.
  for (int32_t c = 0; c < j->n; c += 2) {
    rcols.push_back(c);
    rcoefs.push_back(1.0 + c % 3);
  }
  for (int round = 0; round < j->rounds; ++round) {
    for (size_t p = 0; p < j->points->size(); ++p) {
      std::vector<double> x(j->n);
      if (preuncrushx(j->env, j->t, (*j->points)[p].data(), x.data(), j->n) != 0) ++j->failures;
      if (x != (*j->expectx)[p]) ++j->failures;
      // Vector comparison includes the length, so this size must match the serial one, including
      // the single zero-initialised slot when pn is 0.
      std::vector<double> y(static_cast<size_t>(std::max(j->pn, 1)));
      if (precrushsol(j->env, j->t, nullptr, nullptr, x.data(), y.data(), nullptr, 0, nullptr) !=
          0) {
        ++j->failures;
      }
      if (y != (*j->expecty)[p]) ++j->failures;
      std::vector<double> lb(j->n), ub(j->n);
      // The point serves as both lower and upper bounds; only the return code is checked.
      if (preuncrushbnd(j->env, j->t, (*j->points)[p].data(), (*j->points)[p].data(), lb.data(),
                        ub.data(), j->n) != 0) {
        ++j->failures;
      }
    }
    for (int32_t r = 0; r < rows; ++r) {
      std::vector<int32_t> oc(static_cast<size_t>(j->pn) + 1);
      std::vector<double> ov(static_cast<size_t>(j->pn) + 1);
      int32_t count = 0;
      // The call receives rhs by address and may change it, so every call starts again from the
      // serial run's 5.0.
      double rhs = 5.0;
      if (precrushrow(j->env, j->t, static_cast<int32_t>(rcols.size()), rcols.data(),
                      rcoefs.data(), &count, &rhs, oc.data(), ov.data(), nullptr, nullptr,
                      nullptr) != 0) {
        ++j->failures;
      }
      if (rhs != (*j->expectrow)[0]) ++j->failures;
    }
  }
}

TEST(PreTransformThreads, EightThreadsGiveTheSerialResults) {
  plantedmodel pl = randomplanted(7, 14, 10, true);
  premodel pm(pl.def);
  ZLVmodel *model = pm.model();
  ZLVenv *env = pm.env();
  workctr wc;
  workctrinit(&wc, 0);
  prewmodel *w = nullptr;
  ASSERT_EQ(premodelcreate(model, nullptr, 1, &wc, &w), 0);
  prerowact(w, env, 0, nullptr);
  // Fixings and substitutions at the planted point.
  std::vector<prenode *> scratch(static_cast<size_t>(w->nrows) + 4, nullptr);
  for (int32_t j = 0; j < w->ncols; j += 3) {
    if (w->colflags[j] == 0) {
      ASSERT_EQ(prefixcol(env, w, j, 1, pl.x0[j], w->infbound), 0);
    }
  }
  for (int32_t j = 1; j + 1 < w->ncols; j += 4) {
    // A negative count marks a column that is already removed.
    if (w->colcnt[j] < 0 || w->colcnt[j + 1] < 0 || w->coltype[j] != w->coltype[j + 1]) continue;
    // This encodes x[j] = x[j+1] + b, which holds at the planted point. Column j's bounds move to
    // j+1 first: with b = 3, bounds [0, 10] on j restrict j+1 to [-3, 7].
    const double b = pl.x0[j] - pl.x0[j + 1];
    w->lb[j + 1] = std::max(w->lb[j + 1], w->lb[j] - b);
    w->ub[j + 1] = std::min(w->ub[j + 1], w->ub[j] - b);
    prerowact(w, env, 0, nullptr);
    ASSERT_EQ(precolsubst(w, env, j + 1, j, scratch.data(), nullptr, 1.0, b, nullptr, nullptr), 0);
  }
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  ASSERT_EQ(prebuildpresolved(model, w, nullptr, 0, &p, &t), 0);
  // The transform is used long after the working model is gone.
  premodelfree(env, &w);
  ASSERT_EQ(pretransprepare(env, t), 0);
  ASSERT_EQ(t->indexed, 1);
  const int32_t n = model->data->numvars;
  const int32_t pn = t->precols;
  std::mt19937 rng(3);
  std::vector<std::vector<double>> points, expectx, expecty;
  for (int k = 0; k < 6; ++k) {
    std::vector<double> y(static_cast<size_t>(std::max(pn, 1)));
    // Whole numbers from -4 to 4: a draw of 11 leaves remainder 2 and gives -2.
    for (double &v : y) v = static_cast<double>(static_cast<int>(rng() % 9) - 4);
    std::vector<double> x(n);
    ASSERT_EQ(preuncrushx(env, t, y.data(), x.data(), n), 0);
    std::vector<double> yy(static_cast<size_t>(std::max(pn, 1)));
    ASSERT_EQ(precrushsol(env, t, nullptr, nullptr, x.data(), yy.data(), nullptr, 0, nullptr), 0);
    points.push_back(y);
    expectx.push_back(x);
    expecty.push_back(yy);
  }
  std::vector<int32_t> rcols;
  std::vector<double> rcoefs;
  for (int32_t c = 0; c < n; c += 2) {
    rcols.push_back(c);
    rcoefs.push_back(1.0 + c % 3);
  }
  std::vector<int32_t> oc(static_cast<size_t>(pn) + 1);
  std::vector<double> ov(static_cast<size_t>(pn) + 1);
  int32_t count = 0;
  double rhs = 5.0;
  ASSERT_EQ(precrushrow(env, t, static_cast<int32_t>(rcols.size()), rcols.data(), rcoefs.data(),
                        &count, &rhs, oc.data(), ov.data(), nullptr, nullptr, nullptr),
            0);
  const std::vector<double> expectrow{rhs};
  for (int repeat = 0; repeat < 10; ++repeat) {
    // Fresh jobs start with zero failures, and the vector never grows, so the addresses given to
    // threads stay valid until the join.
    std::vector<job> jobs(8, job{env, t, n, pn, &points, &expectx, &expecty, &expectrow, 20});
    std::vector<threadrec *> threads(8, nullptr);
    for (int k = 0; k < 8; ++k) ASSERT_EQ(threadcreate(env, work, &jobs[k], &threads[k], 0), 0);
    for (int k = 0; k < 8; ++k) threadjoin(env, &threads[k], 0);
    for (const job &j : jobs) EXPECT_EQ(j.failures, 0);
  }
  mdlfree(&p);
  pretransfree(env, &t);
}

}  // namespace
}  // namespace zelvon::test
