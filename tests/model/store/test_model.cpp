// The model handle: private environments, the recursive release, the reset to the loaded state,
// the result records and the warm-start decision.
#include <string>

#include "env/params/params.h"
#include "model/callbacks/callback.h"
#include "modeltest.h"
#include "runtime/memory.h"

namespace zelvon::test {
namespace {

// Tests the life of a model handle from creation through reset to release, and the records that
// hang off it. Many tests skip the solver and write the model's fields directly, with memory from
// block(), then call one function and look at what it freed, kept or reset. Models come from
// keep(), which gives a slot held by the fixture; a test that frees its model itself must clear
// that slot afterwards. inuse() and baseline show whether a release gave everything back.
class HandleTest : public modelfixture {
 protected:
  // Two variables by default, which is why the tests give per-variable arrays two entries.
  ZLVmodel *newmodel(int numvars = 2) {
    ZLVmodel *&model = keep(nullptr);
    EXPECT_EQ(
        ZLVnewmodel(env, &model, nullptr, numvars, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    return model;
  }

  // Allocates from the model's own environment, because the release code under test frees these
  // blocks through that environment.
  template <typename T>
  T *block(ZLVmodel *model, size_t count) {
    return static_cast<T *>(envcalloc(model->env, count, sizeof(T)));
  }
};

TEST_F(HandleTest, EachModelHasItsOwnEnvironment) {
  ZLVmodel *a = newmodel();
  ZLVmodel *b = newmodel();
  ASSERT_NE(a->env, env);
  ASSERT_NE(a->env, b->env);
  EXPECT_EQ(a->ownsenv, 1);
  // Seed is set on one model only; the other model and the parent environment must still read 0.
  ASSERT_EQ(ZLVsetintparam(a->env, "Seed", 17), 0);
  int seed = -1;
  ASSERT_EQ(ZLVgetintparam(b->env, "Seed", &seed), 0);
  EXPECT_EQ(seed, 0);
  ASSERT_EQ(ZLVgetintparam(env, "Seed", &seed), 0);
  EXPECT_EQ(seed, 0);
  EXPECT_EQ(ZLVgetenv(a), a->env);
}

TEST_F(HandleTest, FreshHandleRecords) {
  ZLVmodel *model = newmodel();
  EXPECT_EQ(model->magic, MODEL_MAGIC);
  EXPECT_EQ(model->infslot, 1e100);
  EXPECT_EQ(model->zeroslot, 0.0);
  ASSERT_NE(model->lpinfo, nullptr);
  // -1 marks a result that does not exist yet, since 0 would read as a real method, violation or
  // index.
  EXPECT_EQ(model->lpinfo->concurrentwinmethod, -1);
  EXPECT_EQ(model->lpinfo->quality.vio[0], -1.0);
  EXPECT_EQ(model->lpinfo->quality.index[QUAL_COMPLVIO], -1);
  EXPECT_EQ(model->mipinfo, nullptr);
  EXPECT_EQ(model->pending, nullptr);
  EXPECT_EQ(ZLVfreemodel(nullptr), 0);
}

TEST_F(HandleTest, SeedOffsetsTheRandomState) {
  ZLVmodel *model = newmodel();
  model->env->par[P_Seed].i = 5;
  mdlsetseed(model, 0, nullptr);
  // The state is the Seed parameter plus the offset passed in: 5 + 0 here, 5 + 10 = 15 below. The
  // third argument receives the previous offset, not the previous state, and may be null.
  EXPECT_EQ(model->randstate, 5u);
  int64_t old = -1;
  mdlsetseed(model, 10, &old);
  EXPECT_EQ(old, 0);
  EXPECT_EQ(model->randstate, 15u);
  mdlsetseed(model, 0, &old);
  EXPECT_EQ(old, 10);
}

TEST_F(HandleTest, FreeingATreeOfSubModelsReturnsAllMemory) {
  ZLVmodel *top = newmodel();
  // The tree is three levels deep: top holds presolved and scenmodel, and presolved holds barmodel
  // and symmodel. Each sub-model is created from its parent's environment, so a parent's
  // environment has to outlive its children during the release.
  ZLVmodel *presolved = mdlcreate(top->env, 1, 0);
  ASSERT_NE(presolved, nullptr);
  presolved->barmodel = mdlcreate(presolved->env, 0, 0);
  presolved->symmodel = mdlcreate(presolved->env, 1, 1);
  ASSERT_NE(presolved->barmodel, nullptr);
  ASSERT_NE(presolved->symmodel, nullptr);
  top->presolved = presolved;
  top->scenmodel = mdlcreate(top->env, 0, 0);
  top->starts = block<double *>(top, 2);
  top->numstart = 2;
  // Only the first of the two start vectors is allocated, so the release also meets a slot without
  // one.
  top->starts[0] = block<double>(top, 2);
  top->branchpriority = block<int32_t>(top, 2);
  top->varhintval = block<double>(top, 2);
  top->stats = block<double>(top, 16);
  // Three begin positions for two cuts: the extra one marks the end of the last cut.
  top->importbeg = block<int64_t>(top, 3);
  top->importblock[2] = block<double>(top, 3);
  top->numimportcuts = 2;
  top->mipinfo = block<mdlmipinfo>(top, 1);
  top->mipinfo->x = block<double>(top, 2);
  top->solution = block<mdlsolution>(top, 1);
  top->solution->slack = block<double>(top, 1);
  top->warmstart = block<mdlwarmstart>(top, 1);
  top->warmstart->basis = block<int32_t>(top, 2);
  top->warmstart->keptnorms = block<mdldualnorms>(top, 1);
  // The deepest chain here, from model to warm start to kept norms to array; freeing only the
  // outer records would leave this block behind.
  top->warmstart->keptnorms->rownorms = block<double>(top, 1);
  // Proves that the blocks above are counted; without it the final comparison with baseline could
  // pass for nothing.
  EXPECT_GT(inuse(), baseline);
  ASSERT_EQ(ZLVfreemodel(top), 0);
  // The model is already gone, so the fixture must not find it in its list again.
  models.back() = nullptr;
  EXPECT_EQ(inuse(), baseline);
}

TEST_F(HandleTest, ResetKeepsDataAndOptionallyTheUserArrays) {
  // Both passes fill the same fields, so the only difference at the end is what clearall removes:
  // the starts, priorities, IIS force flags and fingerprint.
  for (int clearall : {0, 1}) {
    ZLVmodel *model = newmodel();
    model->status = ZLV_OPTIMAL;
    model->starts = block<double *>(model, 1);
    model->starts[0] = block<double>(model, 2);
    model->numstart = 1;
    model->branchpriority = block<int32_t>(model, 2);
    model->iisnlconstrforce = block<int32_t>(model, 2);
    model->fingerprint = 0x1234;
    model->presolved = mdlcreate(model->env, 1, 1);
    model->prevsol = block<double>(model, 2);
    model->mipinfo = block<mdlmipinfo>(model, 1);
    model->derived1 = nullptr;
    ASSERT_EQ(mdldatanew(model->env, &model->derived1), 0);
    model->lpstate = 3;
    model->data->state = 4;
    ASSERT_EQ(ZLVreset(model, clearall), 0);
    EXPECT_EQ(model->status, ZLV_LOADED);
    EXPECT_EQ(model->presolved, nullptr);
    EXPECT_EQ(model->mipinfo, nullptr);
    // A new handle has an lpinfo record but a reset one does not, so code that runs after a reset
    // has to allow for null.
    EXPECT_EQ(model->lpinfo, nullptr);
    EXPECT_EQ(model->derived1, nullptr);
    EXPECT_EQ(model->prevsol, nullptr);
    EXPECT_EQ(model->lpstate, 0);
    EXPECT_EQ(model->data->state, 0);
    ASSERT_NE(model->data, nullptr);
    EXPECT_EQ(model->data->numvars, 2);
    if (clearall == 0) {
      EXPECT_EQ(model->numstart, 1);
      EXPECT_NE(model->starts, nullptr);
      EXPECT_NE(model->branchpriority, nullptr);
      EXPECT_NE(model->iisnlconstrforce, nullptr);
      EXPECT_EQ(model->fingerprint, 0x1234u);
    } else {
      EXPECT_EQ(model->numstart, 0);
      EXPECT_EQ(model->starts, nullptr);
      EXPECT_EQ(model->branchpriority, nullptr);
      EXPECT_EQ(model->iisnlconstrforce, nullptr);
      EXPECT_EQ(model->fingerprint, 0u);
    }
  }
  EXPECT_EQ(ZLVreset(nullptr, 0), ZLV_ERROR_NULL_ARGUMENT);
}

TEST_F(HandleTest, MipResultRecordUsesTheModelSense) {
  // The empty objective is the worst value for the sense and the bound the best. With sense 1 they
  // are 1e100 and -1e100; with sense -1 the signs swap, so a real solution improves on them either
  // way.
  for (int sense : {1, -1}) {
    ZLVmodel *model = newmodel();
    model->data->objsense = sense;
    model->mipinfo = block<mdlmipinfo>(model, 1);
    // Allocated so that the reset has an old solution vector to drop, not just a null pointer.
    model->mipinfo->x = block<double>(model, 2);
    model->mipinfo->nodecount = 12;
    mdlresetmipinfo(model);
    const mdlmipinfo *mip = model->mipinfo;
    EXPECT_EQ(mip->status, 1);
    EXPECT_EQ(mip->x, nullptr);
    EXPECT_EQ(mip->objval, sense * 1e100);
    EXPECT_EQ(mip->objbound, -sense * 1e100);
    EXPECT_EQ(mip->objboundc, -sense * 1e100);
    EXPECT_EQ(mip->nodecount, 0.0);
    EXPECT_EQ(mip->concurrentwinner, -1);
    EXPECT_EQ(mip->flagword, 1);
    EXPECT_EQ(mip->quality.intviosum, -1.0);

    mdlmipinfo src{};
    src.status = 2;
    src.objval = 7;
    src.objbound = 6;
    src.nodecount = 100;
    // This address lies on the stack; a model that kept it would later try to free memory it does
    // not own.
    src.x = reinterpret_cast<double *>(&src);  // must not be taken over
    ASSERT_EQ(mdlsetmipinfo(model, &src), 0);
    EXPECT_EQ(model->mipinfo->objval, 7.0);
    EXPECT_EQ(model->mipinfo->objbound, 6.0);
    EXPECT_EQ(model->mipinfo->x, nullptr);
    // The source held 100, so the setter copies chosen fields such as the objective and bound, not
    // the whole record.
    EXPECT_EQ(model->mipinfo->nodecount, 0.0);
  }
}

TEST_F(HandleTest, SolutionAndWarmStartRecords) {
  ZLVmodel *model = newmodel();
  mdlsolution sol{};
  sol.x = block<double>(model, 2);
  sol.nlslack = block<double>(model, 1);
  sol.index = 4;
  // The record itself is a local variable; only the arrays inside it come from the environment and
  // are released.
  mdlclearsolution(model->env, &sol);
  EXPECT_EQ(sol.type, 1);
  EXPECT_EQ(sol.x, nullptr);
  EXPECT_EQ(sol.nlslack, nullptr);
  EXPECT_EQ(sol.index, -1);
  EXPECT_EQ(sol.objval, 1e101);

  mdlwarmstart ws{};
  ws.size = 4;
  ws.normrows = 2;
  ws.basisstate = 2;
  ws.startstate = 2;
  ws.starts = block<double>(model, 4);
  mdlinvalwarmstart(model->env, &ws);
  // Negating a size marks the record invalid but keeps the number, so 4 becomes -4 and 2 becomes
  // -2.
  EXPECT_EQ(ws.size, -4);
  EXPECT_EQ(ws.normrows, -2);
  EXPECT_EQ(ws.basisstate, 0);
  EXPECT_EQ(ws.startstate, 0);
  EXPECT_EQ(ws.starts, nullptr);
  // A second call must not simply negate again, which would turn -4 back into a valid 4.
  mdlinvalwarmstart(model->env, &ws);
  EXPECT_EQ(ws.size, -4) << "an invalid record stays invalid";
}

// One row of the decision table: three parameters, what the model has stored, and the mode
// expected. A startstate of 0 means no start vectors; in the rows below 2 means both, 3 primal
// only and 4 dual only.
struct modecase {
  const char *what;
  int lpwarmstart;
  int method;
  int startuse;
  int basisstate;  // 0: no warm basis
  int startstate;
  int expect;
};

TEST_F(HandleTest, WarmStartModeFollowsTheParameters) {
  // Mode 0 uses nothing, 1 the basis, and 2 or 3 the start vectors. With both a basis and starts
  // stored, LPWarmStart 1 prefers the basis and 2 the starts, while a start use of 2 leads to mode
  // 3. A lone dual start helps method 1 but not method 0, so those two rows give 2 and 0.
  const modecase cases[] = {
      {"warm start off", 0, -1, 1, 2, 2, 0},
      {"basis only", 1, -1, 1, 2, 0, 1},
      {"nothing stored", 1, -1, 1, 0, 0, 0},
      {"both starts, no basis", 1, -1, 1, 0, 2, 2},
      {"both starts and a basis", 1, -1, 1, 2, 2, 1},
      {"both starts under LPWarmStart 2", 2, -1, 1, 2, 2, 2},
      {"both starts for barrier with a basis", 2, 2, 1, 2, 2, 2},
      {"both starts, start use 2", 1, 0, 2, 2, 2, 3},
      {"primal start for primal simplex", 1, 0, 1, 2, 3, 1},
      {"primal start without start use", 1, 0, 0, 2, 3, 1},
      {"dual start for primal simplex", 1, 0, 1, 0, 4, 0},
      {"dual start for dual simplex", 1, 1, 1, 0, 4, 2},
      {"barrier with a basis only", 1, 2, 1, 2, 0, 0},
  };
  for (const modecase &c : cases) {
    // A new model for each row keeps parameters and records from leaking into the next one.
    ZLVmodel *model = newmodel();
    ZLVenv *e = model->env;
    e->par[P_LPWarmStart].i = c.lpwarmstart;
    e->par[P_Method].i = c.method;
    e->par[P_ZELV_PAR_SPXSTARTUSE].i = c.startuse;
    // The "nothing stored" row attaches no record at all, so the function must cope without one.
    if (c.basisstate != 0 || c.startstate != 0) {
      model->warmstart = block<mdlwarmstart>(model, 1);
      // The size has to be positive, as a negative one marks the record invalid.
      model->warmstart->size = 2;
      model->warmstart->basisstate = c.basisstate;
      model->warmstart->startstate = c.startstate;
      if (c.basisstate != 0) model->warmstart->basis = block<int32_t>(model, 2);
    }
    EXPECT_EQ(mdlwarmstartmode(e, model), c.expect) << c.what;
  }
}

TEST_F(HandleTest, MatrixValuesCopyBetweenModelsOfOneStructure) {
  // Each column has one entry, both in row 0. The two models share these arrays and differ only in
  // their values, as copying values alone requires.
  int vbeg[] = {0, 1};
  int vlen[] = {1, 1};
  int vind[] = {0, 0};
  double first[] = {1, 2};
  double second[] = {5, 6};
  char sense = '<';
  double rhs = 1;
  ZLVmodel *&src = keep(nullptr);
  ZLVmodel *&dst = keep(nullptr);
  ASSERT_EQ(ZLVloadmodel(env, &src, nullptr, 2, 1, 1, 0.0, nullptr, &sense, &rhs, vbeg, vlen,
                         vind, first, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(ZLVloadmodel(env, &dst, nullptr, 2, 1, 1, 0.0, nullptr, &sense, &rhs, vbeg, vlen,
                         vind, second, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // The copy runs from the second argument to the first, so 5 and 6 in dst give way to 1 and 2.
  ASSERT_EQ(mdlcopylpdata(dst, src, 1), 0);
  EXPECT_EQ(dst->data->vval[0], 1.0);
  EXPECT_EQ(dst->data->vval[1], 2.0);
}

TEST_F(HandleTest, EmptyModelHasDataAndAttributes) {
  ZLVmodel *&model = keep(nullptr);
  ASSERT_EQ(mdlnewempty(env, &model), 0);
  // An empty model still has a data record, so code can read numvars as 0 without a null check.
  ASSERT_NE(model->data, nullptr);
  EXPECT_EQ(model->data->numvars, 0);
  EXPECT_EQ(model->data->objscale, 1.0);
  EXPECT_EQ(model->status, ZLV_LOADED);
  EXPECT_NE(model->attrs, nullptr);
  EXPECT_EQ(model->ownsenv, 1);
}

TEST_F(HandleTest, CallbackRecordNamingTheModelGoesWithIt) {
  ZLVmodel *model = newmodel();
  // The record lives in the model's environment and names the model, so freeing the model has to
  // remove it too.
  ASSERT_EQ(cbinstall(
                model->env, model, [](ZLVmodel *, void *, int, void *) { return 0; }, nullptr,
                nullptr, 0, CB_WHEREALL),
            0);
  ASSERT_NE(model->env->cb, nullptr);
  ASSERT_EQ(ZLVfreemodel(model), 0);
  models.back() = nullptr;
}

}  // namespace
}  // namespace zelvon::test
