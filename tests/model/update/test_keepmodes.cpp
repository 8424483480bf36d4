// What an update keeps of the last optimization: the simplex basis (keep modes over a work
// area filled by the test), the warm-start record, the start vectors, the results, and the
// deactivated-rows view and direct bound writes that the LP code relies on.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "env/attrs/attrtable.h"
#include "lp/factor/scaling.h"
#include "lp/dual/spxwork.h"
#include "model/store/deactview.h"
#include "model/update/mdlupdate.h"
#include "model/update/pending.h"
#include "modeltest.h"
#include "updtest.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e30;

class KeepTest : public modelfixture {
 protected:
  // x0 in rows 0 and 1, x1 in row 0, x2 in row 1; x2 has only an upper bound.
  ZLVmodel *newlp() {
    ZLVmodel *&model = keep(nullptr);
    const int vbeg[] = {0, 2, 3};
    const int vlen[] = {2, 1, 1};
    const int vind[] = {0, 1, 0, 1};
    const double vval[] = {1, 2, 1, 1};
    const double obj[] = {1, 2, 3};
    const double lb[] = {0, 0, -INF};
    const double ub[] = {10, 5, 4};
    const char sense[] = {'<', '<'};
    const double rhs[] = {8, 9};
    const char *vn[] = {"x0", "x1", "x2"};
    const char *cn[] = {"r0", "r1"};
    EXPECT_EQ(
        ZLVloadmodel(env, &model, "lp", 3, 2, 1, 0.0, const_cast<double *>(obj),
                     const_cast<char *>(sense), const_cast<double *>(rhs), const_cast<int *>(vbeg),
                     const_cast<int *>(vlen), const_cast<int *>(vind), const_cast<double *>(vval),
                     const_cast<double *>(lb), const_cast<double *>(ub), nullptr,
                     const_cast<char **>(vn), const_cast<char **>(cn)),
        0);
    return model;
  }

  // A work area holding the basis x0 basic, x1 at its lower and x2 at its upper bound, the
  // slack of row 0 basic and that of row 1 at its bound; a solved LP with an objective value.
  void attachsolved(ZLVmodel *model) {
    ZLVenv *menv = model->env;
    auto *work = static_cast<spxwork *>(envcalloc(menv, 1, sizeof(spxwork)));
    ASSERT_NE(work, nullptr);
    work->env = menv;
    work->model = model;
    work->n = 3;
    work->m = 2;
    work->boundrange = 1e10;
    vstat = static_cast<int32_t *>(envmalloc(menv, 5 * sizeof(int32_t)));
    const int32_t basis[] = {0, -1, -2, 1, -1};
    std::copy(basis, basis + 5, vstat);
    work->vstat = vstat;
    model->lpwork = work;
    model->lpinfo->objval = 42.0;
    model->status = ZLV_OPTIMAL;
    attrbind(model, "ObjVal", &model->lpinfo->objval);
  }

  // Releases the test's status array unless the library's release of the work area did.
  void detachwork(ZLVmodel *model) {
    if (model->lpwork != nullptr) {
      model->lpwork->vstat = nullptr;
      envfree(model->env, vstat);
      mdlfreelpwork(&model->lpwork);
    } else if (vstat != nullptr) {
      const void *block = reinterpret_cast<char *>(vstat) - MEM_HEADERSIZE;
      if (std::find(alloc.held.begin(), alloc.held.end(), block) == alloc.held.end()) {
        envfree(model->env, vstat);
      }
    }
    vstat = nullptr;
  }

  int32_t *vstat = nullptr;
};

struct keepcase {
  const char *what;
  std::function<void(ZLVmodel *)> change;
  int keep;                       // 2 work area kept, 1 statuses kept, 0 nothing kept
  std::vector<int32_t> statuses;  // the warm-start basis under keep mode 1
  int warmbasis = -1;             // ZELV_PAR_WARMBASIS
};

void addvar(ZLVmodel *model, double lb, double ub) {
  ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0.0, lb, ub, 'C', "new"), 0);
}

void chgcoef(ZLVmodel *model, int row, int col, double v) {
  ASSERT_EQ(ZLVchgcoeffs(model, 1, &row, &col, &v), 0);
}

TEST_F(KeepTest, KeepModeByChangeOverASimplexWorkArea) {
  const std::vector<keepcase> cases = {
      {"delete a nonbasic column",
       [](ZLVmodel *m) { ZLVdelvars(m, 1, std::vector<int>{1}.data()); },
       1,
       {0, -2, 1, -1}},
      {"delete a basic column",
       [](ZLVmodel *m) { ZLVdelvars(m, 1, std::vector<int>{0}.data()); },
       0,
       {}},
      {"delete a row whose slack is basic",
       [](ZLVmodel *m) { ZLVdelconstrs(m, 1, std::vector<int>{0}.data()); },
       1,
       {0, -1, -2, -1}},
      {"delete a row whose slack is nonbasic",
       [](ZLVmodel *m) { ZLVdelconstrs(m, 1, std::vector<int>{1}.data()); },
       0,
       {}},
      {"add a column with a finite lower bound",
       [](ZLVmodel *m) { addvar(m, 1, INF); },
       1,
       {0, -1, -2, -1, 1, -1}},
      {"add a column with only an upper bound",
       [](ZLVmodel *m) { addvar(m, -INF, 3); },
       1,
       {0, -1, -2, -2, 1, -1}},
      {"add a free column", [](ZLVmodel *m) { addvar(m, -INF, INF); }, 1, {0, -1, -2, -3, 1, -1}},
      {"add a row",
       [](ZLVmodel *m) {
         const int ind[] = {1};
         const double val[] = {1};
         ASSERT_EQ(ZLVaddconstr(m, 1, ind, val, '<', 1, "new"), 0);
       },
       1,
       {0, -1, -2, 1, -1, 0}},
      {"change a type to integer",
       [](ZLVmodel *m) { ZLVsetcharattrelement(m, "VType", 1, 'I'); },
       0,
       {}},
      {"change a type to continuous",
       [](ZLVmodel *m) { ZLVsetcharattrelement(m, "VType", 1, 'C'); },
       2,
       {}},
      {"change a coefficient of a basic column",
       [](ZLVmodel *m) { chgcoef(m, 0, 0, 5); },
       1,
       {0, -1, -2, 1, -1}},
      {"change a coefficient of a basic column without warm bases",
       [](ZLVmodel *m) { chgcoef(m, 0, 0, 5); },
       0,
       {},
       0},
      {"change a coefficient of a nonbasic column",
       [](ZLVmodel *m) { chgcoef(m, 0, 1, 5); },
       1,
       {0, -1, -2, 1, -1}},
      {"remove a coefficient of a nonbasic column",
       [](ZLVmodel *m) { chgcoef(m, 0, 1, 0); },
       1,
       {0, -1, -2, 1, -1}},
      {"add a coefficient to a nonbasic column",
       [](ZLVmodel *m) { chgcoef(m, 1, 1, 3); },
       1,
       {0, -1, -2, 1, -1}},
      {"move the bound a column sits on",
       [](ZLVmodel *m) { ZLVsetdblattrelement(m, "LB", 1, 1.0); },
       2,
       {}},
      {"give a column with only an upper bound a lower bound",
       [](ZLVmodel *m) { ZLVsetdblattrelement(m, "LB", 2, -3.0); },
       1,
       {0, -1, -2, 1, -1}},
      {"change an objective coefficient",
       [](ZLVmodel *m) { ZLVsetdblattrelement(m, "Obj", 2, 7.0); },
       1,
       {0, -1, -2, 1, -1}},
      {"change a right-hand side",
       [](ZLVmodel *m) { ZLVsetdblattrelement(m, "RHS", 1, 1.0); },
       1,
       {0, -1, -2, 1, -1}},
      {"rename a variable", [](ZLVmodel *m) { ZLVsetstrattrelement(m, "VarName", 1, "y"); }, 2, {}},
  };
  for (int mode : {0, 1})
    for (const keepcase &c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", UpdateMode " + std::to_string(mode));
      ZLVmodel *model = newlp();
      ASSERT_NE(model, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "UpdateMode", mode), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "ZELV_PAR_WARMBASIS", c.warmbasis), 0);
      attachsolved(model);
      spxwork *work = model->lpwork;
      c.change(model);
      ASSERT_EQ(ZLVupdatemodel(model), 0) << ZLVgetmerrormsg(model);
      const bool namesonly = std::string(c.what) == "rename a variable";
      double objval = 0;
      if (namesonly) {
        EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), 0);
        EXPECT_EQ(objval, 42.0);
        EXPECT_EQ(intattr(model, "Status"), ZLV_OPTIMAL);
      } else {
        EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &objval), ZLV_ERROR_DATA_NOT_AVAILABLE);
        EXPECT_EQ(intattr(model, "Status"), ZLV_LOADED);
      }
      if (c.keep == 2) {
        EXPECT_EQ(model->lpwork, work) << "the work area is kept";
      } else {
        EXPECT_EQ(model->lpwork, nullptr) << "the work area is dropped";
      }
      if (c.keep == 1) {
        ASSERT_EQ(mdlhaswarmbasis(model), 1);
        const mdlwarmstart *ws = model->warmstart;
        EXPECT_EQ(ws->basisstate, 3);
        EXPECT_EQ(std::vector<int32_t>(ws->basis, ws->basis + ws->size), c.statuses);
        // Only a coefficient change in a basic column marks the kept basis for the LP code.
        EXPECT_EQ(ws->lpword,
                  std::string(c.what).rfind("change a coefficient of a basic column", 0) == 0);
      } else if (c.keep == 0) {
        EXPECT_EQ(mdlhaswarmbasis(model), 0);
      }
      expectconsistent(model);
      detachwork(model);
    }
}

TEST_F(KeepTest, BoundMovesUnderAKeptWorkAreaAreRecordedAsRowShifts) {
  ZLVmodel *model = newlp();
  attachsolved(model);
  // x1 sits at its lower bound 0 and appears in row 0 with coefficient 1; x2 sits at its upper
  // bound 4 and appears in row 1 with coefficient 1.
  ASSERT_EQ(ZLVsetdblattrelement(model, "LB", 1, 1.5), 0);
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 2, 3.0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_NE(model->lpwork, nullptr);
  const mdldualnorms *rec = model->warmstart->keptnorms;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->shiftword, -1);
  EXPECT_EQ(rec->shift[0], 1.5);
  EXPECT_EQ(rec->shift[1], -1.0);
  EXPECT_EQ(model->warmstart->normrows, 2);
  EXPECT_EQ(dblattrs(model, "LB", 3), (std::vector<double>{0, 1.5, -1e100}));
  EXPECT_EQ(dblattrs(model, "UB", 3), (std::vector<double>{10, 5, 3}));
  // A free column that gets a finite lower bound becomes nonbasic at it.
  model->lpwork->vstat[1] = -3;
  ASSERT_EQ(ZLVsetdblattrelement(model, "LB", 1, 2.0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(model->lpwork->vstat[1], -1);
  EXPECT_EQ(rec->shift[0], 3.5);
  detachwork(model);
}

TEST_F(KeepTest, MipModelsKeepNoBasis) {
  ZLVmodel *model = newlp();
  ASSERT_EQ(ZLVsetcharattrelement(model, "VType", 0, 'I'), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  attachsolved(model);
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 1, 4.0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(model->lpwork, nullptr);
  EXPECT_EQ(mdlhaswarmbasis(model), 0);
  detachwork(model);
}

// ---- Scaling ----

// A model whose data is scaled in place, with x2 given a finite lower bound so that no column
// is held negated.
ZLVmodel *scaledlp(ZLVmodel *model) {
  EXPECT_EQ(ZLVsetdblattrelement(model, "LB", 2, -1.0), 0);
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(sclscalemodel(model, 1), 0);
  EXPECT_NE(model->data->colscale, nullptr);
  return model;
}

struct callerview {
  std::vector<double> lb, ub, obj, rhs, coefs;
};

callerview readview(ZLVmodel *model) {
  callerview v;
  const int n = intattr(model, "NumVars");
  const int m = intattr(model, "NumConstrs");
  v.lb = dblattrs(model, "LB", n);
  v.ub = dblattrs(model, "UB", n);
  v.obj = dblattrs(model, "Obj", n);
  v.rhs = dblattrs(model, "RHS", m);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double a = 0;
      EXPECT_EQ(ZLVgetcoeff(model, i, j, &a), 0);
      v.coefs.push_back(a);
    }
  }
  return v;
}

TEST_F(KeepTest, ScaledDataStaysScaledOnlyWhenTheChangesAllowIt) {
  // Dual simplex settings and only a bound change: the data stays scaled and the new bound is
  // scaled on the way in.
  {
    ZLVmodel *model = scaledlp(newlp());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Method", 1), 0);
    ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 0, 7.0), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    EXPECT_NE(model->data->colscale, nullptr);
    EXPECT_EQ(dblattrs(model, "UB", 3), (std::vector<double>{7, 5, 4}));
  }
  // Another method: the update returns the data to the caller's numbers.
  {
    ZLVmodel *model = scaledlp(newlp());
    ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 0, 7.0), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    EXPECT_EQ(model->data->colscale, nullptr);
    EXPECT_EQ(dblattrs(model, "UB", 3), (std::vector<double>{7, 5, 4}));
  }
  // A removed row: the data is unscaled and the factors of what remains are saved for the
  // next scaling.
  {
    ZLVmodel *model = scaledlp(newlp());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Method", 1), 0);
    const mdldata *d = model->data;
    const std::vector<double> factors = {d->colscale[0], d->colscale[1], d->colscale[2],
                                         d->rowscale[1]};
    const double objscale = d->objscale;
    const int row = 0;
    ASSERT_EQ(ZLVdelconstrs(model, 1, &row), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    EXPECT_EQ(d->colscale, nullptr);
    ASSERT_NE(d->scalework, nullptr);
    EXPECT_EQ(std::vector<double>(d->scalework, d->scalework + 4), factors);
    EXPECT_EQ(d->scalevalid, 4);
    EXPECT_EQ(d->savedobjscale, objscale);
  }
}

TEST_F(KeepTest, RemovalsUnderAKeptWorkAreaKeepTheScaleFactorsAligned) {
  ZLVmodel *model = scaledlp(newlp());
  const callerview before = readview(model);
  attachsolved(model);
  const int col = 1;  // nonbasic
  ASSERT_EQ(ZLVdelvars(model, 1, &col), 0);
  const int row = 0;  // basic slack
  ASSERT_EQ(ZLVdelconstrs(model, 1, &row), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  // The work area's matrix copies would be stale: only the statuses of what remains are carried
  // (x0 basic, x2 at its upper bound, the slack of r1 at its bound), over unscaled data.
  EXPECT_EQ(model->lpwork, nullptr);
  ASSERT_EQ(mdlhaswarmbasis(model), 1);
  const mdlwarmstart *ws = model->warmstart;
  EXPECT_EQ(std::vector<int32_t>(ws->basis, ws->basis + ws->size),
            (std::vector<int32_t>{0, -2, -1}));
  EXPECT_EQ(model->data->colscale, nullptr);
  const callerview after = readview(model);
  EXPECT_EQ(after.lb, (std::vector<double>{before.lb[0], before.lb[2]}));
  EXPECT_EQ(after.ub, (std::vector<double>{before.ub[0], before.ub[2]}));
  EXPECT_EQ(after.obj, (std::vector<double>{before.obj[0], before.obj[2]}));
  EXPECT_EQ(after.rhs, (std::vector<double>{before.rhs[1]}));
  EXPECT_EQ(after.coefs, (std::vector<double>{before.coefs[3], before.coefs[5]}));
  detachwork(model);
}

// ---- Warm-start values the caller gave ----

TEST_F(KeepTest, CallerBasesAndStartsAreCheckedAtEveryUpdate) {
  struct basiscase {
    std::vector<int> vbasis, cbasis;
    bool withq;
    int state;  // basis state after the update
    bool warns;
  };
  const std::vector<basiscase> cases = {
      {{0, -1, -2}, {0, -1}, false, 2, false},
      {{0, -1, 0}, {0, -1}, false, 1, true},  // three basic entries for two rows
      {{0, -1, 0}, {0, -1}, true, 2, false},  // quadratic objective: the count is not checked
      {{0, -1, -2}, {}, false, 1, true},      // constraint part not given
  };
  for (const basiscase &c : cases) {
    ZLVmodel *model = newlp();
    if (c.withq) {
      const int q[] = {0};
      const double v[] = {1};
      ASSERT_EQ(ZLVaddqpterms(model, 1, q, q, v), 0);
      ASSERT_EQ(ZLVupdatemodel(model), 0);
    }
    ASSERT_EQ(ZLVsetintattrarray(model, "VBasis", 0, 3, c.vbasis.data()), 0)
        << ZLVgetmerrormsg(model);
    if (!c.cbasis.empty()) {
      ASSERT_EQ(ZLVsetintattrarray(model, "CBasis", 0, 2, c.cbasis.data()), 0);
    }
    log.clear();
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    EXPECT_EQ(model->warmstart->basisstate, c.state);
    EXPECT_EQ(log.find("Warning, invalid warm-start basis discarded\n") != std::string::npos,
              c.warns)
        << log;
  }
  // Start vectors: primal only, then a dual-only record whose primal part became complete.
  ZLVmodel *model = newlp();
  const double x[] = {1, 2, 3};
  ASSERT_EQ(ZLVsetdblattrarray(model, "PStart", 0, 3, x), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(model->warmstart->startstate, 3);
  model->warmstart->startstate = 4;
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(model->warmstart->startstate, 0);
}

TEST_F(KeepTest, StructuralChangesDropStartVectorsWithAWarning) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE("UpdateMode " + std::to_string(mode));
    ZLVmodel *model = newlp();
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "UpdateMode", mode), 0);
    const double x[] = {1, 2, 3};
    const double y[] = {0, 1};
    ASSERT_EQ(ZLVsetdblattrarray(model, "PStart", 0, 3, x), 0);
    ASSERT_EQ(ZLVsetdblattrarray(model, "DStart", 0, 2, y), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    ASSERT_EQ(model->warmstart->startstate, 2);
    const int ind[] = {0};
    const double val[] = {1};
    ASSERT_EQ(ZLVaddconstr(model, 1, ind, val, '<', 1, "extra"), 0);
    log.clear();
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    EXPECT_NE(log.find("Warning: LP warm-starts, PStart/DStart, discarded due to model "
                       "modification\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(model->warmstart->startstate, 0);
    EXPECT_EQ(model->warmstart->starts, nullptr);
  }
}

TEST_F(KeepTest, AdditionsQueuedUnderUpdateMode1CarryTheBasis) {
  ZLVmodel *model = newlp();
  attachsolved(model);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "UpdateMode", 1), 0);
  addvar(model, -INF, 2);
  const int ind[] = {3};
  const double val[] = {1};
  ASSERT_EQ(ZLVaddrangeconstr(model, 1, ind, val, 1, 4, "rg"), 0);
  // The queued variable may be changed before the update: its bound applies after the append.
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 3, 6.0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0) << ZLVgetmerrormsg(model);
  ASSERT_EQ(mdlhaswarmbasis(model), 1);
  const mdlwarmstart *ws = model->warmstart;
  EXPECT_EQ(ws->basisstate, 3);
  // Columns x0..x2, the new column, the range column (basic), then rows 0, 1 and the range row
  // whose status is at its bound.
  EXPECT_EQ(std::vector<int32_t>(ws->basis, ws->basis + ws->size),
            (std::vector<int32_t>{0, -1, -2, -2, 0, 1, -1, -1}));
  EXPECT_EQ(dblattrs(model, "UB", 5), (std::vector<double>{10, 5, 4, 6, 3}));
  EXPECT_EQ(strattrs(model, "VarName", 5)[4], "Rgrg");
  detachwork(model);
}

// ---- The deactivated-rows view ----

TEST_F(KeepTest, DeactivatedRowsAreHiddenFromTheMatrixWhileHidden) {
  ZLVmodel *model = newlp();
  const int32_t row1 = 1;
  ASSERT_EQ(mdldeactrows(model, 1, &row1), 0);
  ASSERT_EQ(mdldeactrows(model, 1, &row1), 0);
  EXPECT_EQ(mdlhaspending(model), 0) << "a deactivation alone changes nothing a caller sees";
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  int count = -1;
  const int32_t *list = mdldeactlist(model, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(mdlrowisdeact(model, 1), 1);
  EXPECT_EQ(mdlrowisdeact(model, 0), 0);

  mdldata *d = model->data;
  int32_t *full = d->vlen;
  mdlhidedeactrows(d);
  mdlhidedeactrows(d);
  EXPECT_NE(d->vlen, full);
  EXPECT_EQ(d->vlen[0], 1) << "x0 keeps only its entry in row 0";
  EXPECT_EQ(d->vlen[2], 0);
  EXPECT_EQ(d->numnzs, 2);
  EXPECT_EQ(d->rhs[1], 0.0);
  EXPECT_EQ(d->rhs[0], 8.0);
  mdlunhidedeactrows(d);
  EXPECT_EQ(d->numnzs, 2) << "the inner unhide keeps the hidden form";
  mdlunhidedeactrows(d);
  EXPECT_EQ(d->vlen, full);
  EXPECT_EQ(d->numnzs, 4);
  EXPECT_EQ(d->rhs[1], 9.0);

  // Deactivating and reactivating in one cycle leaves the row active.
  const int32_t row0 = 0;
  ASSERT_EQ(mdldeactrows(model, 1, &row0), 0);
  ASSERT_EQ(mdldeactmark(model, 1, &row0, CCHG_DEACT, CCHG_REACT), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(mdlrowisdeact(model, 0), 0);
  // A row out of range is refused.
  const int32_t bad = 2;
  EXPECT_EQ(mdldeactrows(model, 1, &bad), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  mdlpenddiscard(model->env, model->pending);
  // Reactivation applies pending changes first and takes effect at the next update.
  ASSERT_EQ(mdlreactrows(model), 0);
  EXPECT_EQ(mdlrowisdeact(model, 1), 1);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(mdlrowisdeact(model, 1), 0);
}

TEST_F(KeepTest, RemovingRowsRenumbersTheDeactivatedList) {
  ZLVmodel *model = newlp();
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '<', 3, "r2"), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  const int32_t rows[] = {0, 2};
  ASSERT_EQ(mdldeactrows(model, 2, rows), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  const int del = 0;
  ASSERT_EQ(ZLVdelconstrs(model, 1, &del), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  int count = 0;
  const int32_t *list = mdldeactlist(model, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0], 1) << "row 2 is row 1 now and stays deactivated";
  EXPECT_EQ(mdlrowisdeact(model, 0), 0);
  // Adding and removing columns makes the hidden form stale.
  mdldata *d = model->data;
  mdlhidedeactrows(d);
  mdlunhidedeactrows(d);
  ASSERT_EQ(d->deact->valid, 1);
  addvar(model, 0, 1);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(d->deact->valid, 0);
  mdlhidedeactrows(d);
  mdlunhidedeactrows(d);
  const int delvar = 3;
  ASSERT_EQ(ZLVdelvars(model, 1, &delvar), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(d->deact->valid, 0);
  expectconsistent(model);
}

TEST_F(KeepTest, DirectBoundWritesDropTheSolutionOnlyWhenSomethingChanged) {
  ZLVmodel *model = newlp();
  model->status = ZLV_OPTIMAL;
  const double lb[] = {0, 0, -INF};
  const double ub[] = {10, 5, 4};
  mdlsetbndsdirect(model, lb, ub);
  EXPECT_EQ(model->status, ZLV_OPTIMAL);
  const double lb2[] = {1, 0, 0};
  mdlsetbndsdirect(model, lb2, ub);
  EXPECT_EQ(model->status, ZLV_LOADED);
  EXPECT_EQ(dblattrs(model, "LB", 3), (std::vector<double>{1, 0, 0}));
  // With negated columns in use, a column that keeps only its upper bound is stored negated.
  mdldata *d = model->data;
  d->negcols = 1;
  const double lb3[] = {1, -INF, 0};
  const double ub3[] = {10, 6, 4};
  mdlsetbndsdirect(model, lb3, ub3);
  EXPECT_EQ(d->lb[1], -6.0);
  EXPECT_EQ(d->ub[1], model->env->par[P_ZELV_PAR_INFBOUND].d);
  EXPECT_EQ(d->obj[1], -2.0) << "the column changed sign";
  EXPECT_EQ(d->vval[d->vbeg[1]], -1.0);
  d->negcols = 0;
}

}  // namespace
}  // namespace zelvon::test
