// Working-model storage and construction: random operation sequences against the invariant
// checker, the construction table, and allocation failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include "preharness.h"
#include "env/envlife/envlife.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon::test {
namespace {

// A small mixed model with one row of each sense: x0 + x1 + x3 <= 5, 2 x1 + 3 x2 >= 1 and x0 - x3
// = 0. Column x0 sits in rows 0 and 2, so emptying it touches two rows at once.
premodeldef smallmip() {
  premodeldef d;
  d.obj = {1, 2, -1, 0};
  d.lb = {0, 0, 0, -2};
  d.ub = {4, 1, 10, 2};
  d.types = {'I', 'B', 'C', 'C'};
  d.rows = {{1, 1, 0, 1}, {0, 2, 3, 0}, {1, 0, 0, -1}};
  d.senses = {'<', '>', '='};
  d.rhs = {5, 1, 0};
  return d;
}

// One model serves all twenty seeds, and each seed builds its own working model from it, so damage
// cannot carry over from one sequence to the next. Adding an entry takes two of the seven
// operation codes and deleting takes one, which lets the lists grow while dead nodes gather
// between purges.
TEST(PreWorkingModel, RandomOperationsKeepTheBookkeeping) {
  premodel pm(smallmip());
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ZLVenv *env = w->env;
    std::mt19937 rng(seed);
    ASSERT_EQ(wcheck(w), "");
    for (int step = 0; step < 300; ++step) {
      const int op = static_cast<int>(rng() % 7);
      if (op == 0) {
        ASSERT_EQ(preaddcols(env, w, 1 + static_cast<int32_t>(rng() % 3)), 0);
      } else if (op == 1) {
        ASSERT_EQ(preaddrows(env, w, 1 + static_cast<int32_t>(rng() % 3)), 0);
      } else if (op == 2 || op == 3) {
        // The indices are drawn from the current sizes, so rows and columns added by earlier steps
        // are picked too.
        const int32_t i = static_cast<int32_t>(rng() % w->nrows);
        const int32_t j = static_cast<int32_t>(rng() % w->ncols);
        // A negative count means the row or column has left the model and must not receive
        // entries. The skip also passes over the check below, which loses nothing because this
        // step changed nothing.
        if (w->rowcnt[i] < 0 || w->colcnt[j] < 0) continue;
        prenode *n = nullptr;
        // The value 1.0 + step is nonzero and differs between the steps of a seed. Nothing looks
        // for an existing entry at (i, j), so the same position can be filled more than once.
        ASSERT_EQ(preaddnz(env, w, i, j, &n, 1.0 + step), 0);
        // The new node must become the head of both its row list and its column list.
        EXPECT_EQ(w->rowhead[i], n);
        EXPECT_EQ(w->colhead[j], n);
      } else if (op == 4) {
        // Delete a random live entry by marking.
        const int32_t j = static_cast<int32_t>(rng() % w->ncols);
        // A deleted entry stays linked in both lists with col = -1, and its row field stays
        // readable. Every walk therefore has to skip such nodes, and whoever marks one must lower
        // both counts and queue both the row and the column. A column with no live entry leaves
        // the step without effect.
        for (prenode *n = w->colhead[j]; n != nullptr; n = n->nextincol) {
          if (n->col < 0) continue;
          n->col = -1;
          --w->colcnt[j];
          --w->rowcnt[n->row];
          premarkcol(w->chgq, j);
          premarkrow(w->chgq, n->row);
          break;
        }
      } else if (op == 5) {
        prepurgenodes(w, static_cast<int>(rng() % 2));
      } else {
        // Node pointers are local to a step, so nothing in this loop relies on nodes keeping their
        // addresses across a repack.
        ASSERT_EQ(prenodepoolrepack(env, w), 0);
      }
      // The generator is seeded with the printed seed, so seed and step are enough to replay the
      // sequence up to the failing operation.
      ASSERT_EQ(wcheck(w), "") << "seed " << seed << " step " << step << " op " << op;
    }
  }
}

// Follows dead nodes from marked, to pending, to free, and pins down the calls that must do
// nothing. The steps build on each other: the last check needs the free nodes that the full purge
// returns.
TEST(PreWorkingModel, StorageEdgeCases) {
  premodel pm(smallmip());
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  ZLVenv *env = w->env;
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  // Zero and negative counts are accepted as successful calls that leave the sizes alone, not
  // reported as errors.
  EXPECT_EQ(preaddcols(env, w, 0), 0);
  EXPECT_EQ(preaddrows(env, w, -1), 0);
  EXPECT_EQ(w->ncols, n);
  EXPECT_EQ(w->nrows, m);
  // A partial purge keeps the nodes pending; the next full purge returns them.
  const int64_t free0 = w->nfree;
  // Marking does not cut the links, so the walk can go on through nextincol after col is set to
  // -1.
  for (prenode *e = w->colhead[0]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    e->col = -1;
    --w->colcnt[0];
    --w->rowcnt[e->row];
  }
  premarkcol(w->chgq, 0);
  preqcompact(w->chgq, w);
  prepurgenodes(w, 0);
  EXPECT_EQ(w->nfree, free0);
  EXPECT_GT(w->npending, 0);
  prepurgenodes(w, 1);
  EXPECT_EQ(w->npending, 0);
  EXPECT_GT(w->nfree, free0);
  EXPECT_EQ(wcheck(w), "");
  // Growing the pool while free nodes remain does nothing.
  prechunk *chunks = w->chunks;
  // The full purge has just raised nfree above its earlier value, so free nodes are certain to
  // exist here. An unchanged chunk head shows that no new chunk was put in front.
  EXPECT_EQ(prenodepoolgrow(env, w, 10), 0);
  EXPECT_EQ(w->chunks, chunks);
}

TEST(PreConstruction, EmptyModelBuildsAndSolves) {
  // No columns and no rows: the model's arrays may be null and nothing is copied from them.
  for (int mipmode : {0, 1}) {
    premodel pm(premodeldef{});
    prework pw(pm.model(), mipmode);
    ASSERT_EQ(pw.rc(), 0);
    ASSERT_NE(pw.w(), nullptr);
    EXPECT_EQ(pw.w()->ncols, 0);
    EXPECT_EQ(pw.w()->nrows, 0);
    EXPECT_EQ(wcheck(pw.w()), "");
  }
  for (int presolve : {-1, 0, 1, 2}) {
    premodel pm(premodeldef{});
    ZLVsetintparam(pm.env(), "Presolve", presolve);
    ASSERT_EQ(ZLVoptimize(pm.model()), 0);
    int status = 0;
    // Starts at 1.0 so that an attribute call which writes nothing cannot pass for the expected
    // objective of 0.
    double obj = 1.0;
    EXPECT_EQ(ZLVgetintattr(pm.model(), "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL) << presolve;
    EXPECT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &obj), 0);
    EXPECT_EQ(obj, 0.0);
  }
  premodel pm(premodeldef{});
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  EXPECT_EQ(prepresolve(pm.model(), 1, nullptr, &work, &status), 0);
  EXPECT_EQ(status, 0);
}

// Each table row pairs a model and a mode with a check on the finished working model. A failed
// ASSERT inside a check returns from that lambda only, so the remaining rows still run.
TEST(PreConstruction, Table) {
  struct row {
    const char *what;
    premodeldef def;
    int mipmode;
    std::function<void(const prewmodel *)> check;
  };
  std::vector<row> rows;
  {
    premodeldef d;
    d.obj = {1, 1};
    d.lb = {2, -5};
    d.ub = {5, -2};
    d.types = {'S', 'S'};
    d.rows = {{1, 1}};
    d.senses = {'<'};
    d.rhs = {10};
    // The first column may be 0 or lie in [2, 5]. It is held as [0, 5] with the 2 moved to
    // semival. Negating [-5, -2] gives [2, 5], which then takes the same form.
    rows.push_back({"semi-continuous [2,5] and [-5,-2]", d, 1, [](const prewmodel *w) {
                      EXPECT_EQ(w->nsemi, 2);
                      EXPECT_EQ(w->lb[0], 0.0);
                      EXPECT_EQ(w->ub[0], 5.0);
                      EXPECT_EQ(w->semival[0], 2.0);
                      EXPECT_NE(w->colflags[0] & PRE_FSEMI, 0);
                      // The negative one ends negated as [0, 5] with threshold 2 and a kind-9
                      // record x = 0 - x'.
                      EXPECT_EQ(w->lb[1], 0.0);
                      EXPECT_EQ(w->ub[1], 5.0);
                      EXPECT_EQ(w->semival[1], 2.0);
                      ASSERT_NE(w->records, nullptr);
                      EXPECT_EQ(w->records->kind, 9);
                      const auto *p = static_cast<const prek09 *>(w->records->payload);
                      EXPECT_EQ(p->col, 1);
                      EXPECT_EQ(p->scale, -1.0);
                    }});
  }
  {
    premodeldef d;
    d.obj = {0, 0};
    d.lb = {3, 0};
    // With lb 3 above ub 1 no nonzero value is possible, but 0 is still allowed for a
    // semi-continuous column. The result is a fixed column, not an infeasible model.
    d.ub = {1, 4};
    d.types = {'S', 'C'};
    rows.push_back({"semi-continuous with lb > ub fixed at 0", d, 1, [](const prewmodel *w) {
                      EXPECT_EQ(w->lb[0], 0.0);
                      EXPECT_EQ(w->ub[0], 0.0);
                    }});
  }
  {
    premodeldef d;
    d.obj = {0, 0};
    d.lb = {0, 0};
    d.ub = {1, 1};
    d.rows = {{1, 1}};
    d.senses = {'<'};
    d.rhs = {1};
    d.qobj = {{0, 1, 4}};
    rows.push_back({"off-diagonal Q entry halved", d, 1, [](const prewmodel *w) {
                      ASSERT_NE(w->qdiag, nullptr);
                      ASSERT_EQ(w->qcnt[0], 1);
                      ASSERT_EQ(w->qcnt[1], 1);
                      // User term 4 x0 x1: stored 8, so Q01 = Q10 = 4 in 1/2 x'Qx.
                      EXPECT_EQ(w->qval[w->qbeg[0]], 4.0);
                      EXPECT_EQ(w->qval[w->qbeg[1]], 4.0);
                      EXPECT_NE(w->colflags[0] & PRE_FQOBJ, 0);
                      EXPECT_NE(w->colflags[1] & PRE_FQOBJ, 0);
                    }});
  }
  {
    premodeldef d;
    d.obj = {1, 1, 1};
    d.lb = {0, 0, 0};
    d.ub = {1, 1, 1};
    // Three coefficients are written but the row count must be 2, as the 1e-14 entry is not kept.
    // Negation turns the row into -x0 - x2 <= -1.
    d.rows = {{1, 1e-14, 1}};
    d.senses = {'>'};
    d.rhs = {1};
    rows.push_back({"LP without SOS is compressed; '>' becomes '<'", d, 0,
                    [](const prewmodel *w) {
                      EXPECT_EQ(w->compressed, 1);
                      EXPECT_EQ(w->sense[0], '<');
                      EXPECT_EQ(w->rhs[0], -1.0);
                      EXPECT_EQ(w->rowcnt[0], 2);
                      EXPECT_EQ(w->fullmode, 1);
                    }});
    // Only the SOS differs from the model above, so it alone accounts for the change from
    // compressed to linked storage.
    premodeldef s = d;
    s.sos = {{1, {0, 1}}};
    rows.push_back({"LP with one SOS is linked", s, 0, [](const prewmodel *w) {
                      EXPECT_EQ(w->compressed, 0);
                      EXPECT_EQ(w->nsos, 1);
                      EXPECT_NE(w->colflags[0] & PRE_FSOS1, 0);
                      EXPECT_EQ(wcheck(w), "");
                    }});
  }
  {
    // Equal +1 and -1 counts, columns of at most two entries, only '=' rows: class 4.
    premodeldef d;
    d.obj = {1, 1, 1};
    d.lb = {0, 0, 0};
    d.ub = {5, 5, 5};
    d.rows = {{1, -1, 0}, {0, 1, -1}, {-1, 0, 1}};
    d.senses = {'=', '=', '='};
    d.rhs = {0, 0, 0};
    rows.push_back({"network class 4", d, 1,
                    [](const prewmodel *w) { EXPECT_EQ(w->structclass, 4); }});
  }
  {
    premodeldef d;
    d.obj = {-1, -1, -1};
    d.lb = {0, 0, 0};
    d.ub = {1, 1, 1};
    // With lower bounds of 0, x0 + x1 <= 1 and x1 + x2 <= 1 already hold every column at 1 or
    // less. The upper bounds are thus redundant and can be opened without changing the feasible
    // set.
    d.rows = {{1, 1, 0}, {0, 1, 1}};
    d.senses = {'<', '<'};
    d.rhs = {1, 1};
    rows.push_back({"packing class 6 opens the upper bounds", d, 0, [](const prewmodel *w) {
                      EXPECT_EQ(w->structclass, 6);
                      EXPECT_EQ(w->ub[0], w->infbound);
                    }});
  }
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    premodel pm(r.def);
    prework pw(pm.model(), r.mipmode);
    // Must end the test on failure, because the checks dereference the working model.
    ASSERT_EQ(pw.rc(), 0);
    r.check(pw.w());
  }
}

TEST(PreConstruction, SingleQuadraticConstraintFoldsIntoTheObjective) {
  // min t s.t. t >= x^2 + y^2 - 2 (as x^2 + y^2 - t <= 2), t free and in no row.
  premodeldef d;
  // Only t has a cost, and it is minimised, so the constraint is tight at an optimum and t can be
  // replaced by its right side. Since x^2 = 1/2 * 2 * x^2, each diagonal entry becomes 2, while
  // the cost of t drops to 0.
  d.obj = {0, 0, 1};
  d.lb = {-1, -1, -ZLV_INFINITY};
  d.ub = {1, 1, ZLV_INFINITY};
  premodel pm(d);
  int qi[2] = {0, 1};
  int qj[2] = {0, 1};
  double qv[2] = {1, 1};
  int li[1] = {2};
  double lv[1] = {-1};
  ASSERT_EQ(ZLVaddqconstr(pm.model(), 1, li, lv, 2, qi, qj, qv, '<', 2, "q"), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  const prewmodel *w = pw.w();
  EXPECT_EQ(w->nqc, 0);
  EXPECT_EQ(w->hasqc, 0);
  ASSERT_NE(w->qdiag, nullptr);
  // t = x^2 + y^2 - 2 enters the objective: 1/2 Q_jj = 1, objcon -2.
  EXPECT_EQ(w->qdiag[0], 2.0);
  EXPECT_EQ(w->qdiag[1], 2.0);
  EXPECT_EQ(w->obj[2], 0.0);
  EXPECT_EQ(w->objcon, -2.0);
  ASSERT_NE(w->records, nullptr);
  EXPECT_EQ(w->records->kind, 16);
}

TEST(PreConstruction, GeneralConstraintsOnlyInMipMode) {
  // The main presolve carries general constraints as marked columns until their translation;
  // the LP presolve, which never meets them through optimize, refuses them.
  premodeldef d;
  d.obj = {1, 1};
  d.lb = {0, 0};
  d.ub = {1, 1};
  premodel pm(d);
  int vars[2] = {0, 1};
  // Column 0 is the result and vars + 1 passes column 1 as the single operand, so both columns
  // must carry the flag.
  ASSERT_EQ(ZLVaddgenconstrMax(pm.model(), "g", 0, 1, vars + 1, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  {
    prework pw(pm.model(), 0);
    EXPECT_EQ(pw.rc(), ZLV_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(pw.w(), nullptr);
  }
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  EXPECT_EQ(pw.w()->ngencons, 1);
  EXPECT_EQ(pw.w()->colflags[0], PRE_FGEN);
  EXPECT_EQ(pw.w()->colflags[1], PRE_FGEN);
}

// Allocation callbacks that fail the k-th allocation once armed.
struct failer {
  // Advances only while armed, and is shared by malloc, calloc and realloc, so k numbers the
  // allocations of all three in call order.
  int64_t count = 0;
  int64_t failat = -1;
  // Tells a run that reached the k-th allocation from one that finished before it.
  bool hit = false;
};
failer g_fail;
void *failmalloc(size_t n, void *) {
  // The count is raised before the comparison, so k = 1 fails the first allocation. Later ones
  // succeed again, which means the cleanup after the failure runs with a working allocator.
  if (g_fail.failat >= 0 && ++g_fail.count == g_fail.failat) {
    g_fail.hit = true;
    return nullptr;
  }
  return std::malloc(n);
}
void *failcalloc(size_t c, size_t n, void *) {
  if (g_fail.failat >= 0 && ++g_fail.count == g_fail.failat) {
    g_fail.hit = true;
    return nullptr;
  }
  return std::calloc(c, n);
}
// A forced failure leaves p untouched, as std::realloc does, so the caller still owns the old
// block.
void *failrealloc(void *p, size_t n, void *) {
  if (g_fail.failat >= 0 && ++g_fail.count == g_fail.failat) {
    g_fail.hit = true;
    return nullptr;
  }
  return std::realloc(p, n);
}
void failfree(void *p, void *) { std::free(p); }

}  // namespace

// Exposed for the driver tests: an environment whose allocations can be made to fail.
ZLVenv *failingenv();
int64_t counted(ZLVenv *env);
void armfailure(int64_t k);
void disarm();
bool failurehit();

// The callbacks are installed at creation, so the environment's own start goes through them too.
// Returns null if creation or start fails; otherwise the caller frees the result with ZLVfreeenv.
ZLVenv *failingenv() {
  ZLVenv *env = nullptr;
  if (envcreate(&env, 0, ENV_VERSIONCODE, nullptr, failmalloc, failcalloc, failrealloc, failfree,
                nullptr, nullptr, nullptr) != 0) {
    return nullptr;
  }
  ZLVsetintparam(env, "OutputFlag", 0);
  if (ZLVstartenv(env) != 0) return nullptr;
  return env;
}

// The calling thread's usage record is flushed first, so that the total read from the master
// includes it and two readings can be compared.
int64_t counted(ZLVenv *env) {
  memusageflush(env, threadmemrec(env));
  return env->master->mem.inuse;
}

void armfailure(int64_t k) {
  g_fail.count = 0;
  g_fail.failat = k;
  g_fail.hit = false;
}

// Leaves hit as it was, so failurehit() still answers for the last armed run until the next
// armfailure.
void disarm() { g_fail.failat = -1; }

bool failurehit() { return g_fail.hit; }

namespace {

// Fails the first allocation of a build, then the second, and so on until a build finishes without
// reaching the k-th. If a build makes N allocations, runs 1 to N must each report out of memory
// and restore the usage count, and run N + 1 succeeds and ends the loop.
TEST(PreConstruction, AllocationFailureLeavesNothing) {
  ZLVenv *env = failingenv();
  ASSERT_NE(env, nullptr);
  premodeldef d = smallmip();
  d.sos = {{1, {0, 2}}};
  d.qobj = {{2, 3, 1.0}};
  ZLVmodel *model = nullptr;
  std::vector<double> obj = d.obj, lb = d.lb, ub = d.ub;
  ASSERT_EQ(ZLVnewmodel(env, &model, "f", 4, obj.data(), lb.data(), ub.data(), d.types.data(),
                        nullptr),
            0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ZLVenv *menv = ZLVgetenv(model);
  for (int64_t k = 1; k < 100000; ++k) {
    const int64_t before = counted(menv);
    workctr work;
    workctrinit(&work, 0);
    prewmodel *w = nullptr;
    // Armed around this one call, so that neither the counting nor the cleanup can use up the
    // failure.
    armfailure(k);
    const int rc = premodelcreate(model, nullptr, 1, &work, &w);
    disarm();
    if (!failurehit()) {
      // Guards against an empty pass: a build that bypassed the callbacks would end the loop at k
      // = 1 with nothing tested.
      EXPECT_GT(k, 20) << "the working model allocates through the environment";
      EXPECT_EQ(rc, 0);
      premodelfree(menv, &w);
      EXPECT_EQ(counted(menv), before);
      break;
    }
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY) << "allocation " << k;
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(counted(menv), before) << "allocation " << k;
  }
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test
