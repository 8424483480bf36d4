// Disconnected LPs: blocks of the constraint matrix that share no row and no column are solved
// as separate models, and their joined optimal bases start one simplex call on the whole model.
#include "lp/driver/lpcomponents.h"

#include <algorithm>

#include "env/params/partable.h"
#include "lp/services/lpsolget.h"
#include "lp/driver/lpsolve.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "model/callbacks/callback.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/unionfind.h"

namespace zelvon {

namespace {

// Splits a model along a union-find over its rows, in which each column ties together the rows it
// touches. lpsplitsolve numbers the pieces, gives up when the split is not worthwhile, and
// otherwise has lpsplitbuild create one model per piece. The pieces are solved in turn, their
// bases are gathered in piece order and then put back into model order for the final solve.
// Columns and rows share one index space throughout: column j is entry j and row i is entry n + i
// in both pieceof and positionof.
constexpr int32_t MINSPLITSIZE = 1000;  // fewer rows or columns than this: never split
constexpr double MAXPIECESHARE = 0.8;   // a piece larger than this share is not worth a split

// Arrays of one call, all from the environment's allocator, freed together.
class splitbufs {
 public:
  // Holds at most 16 blocks, the length of ptrs_; lpsplitsolve, the larger user, takes 11.
  explicit splitbufs(ZLVenv *env) : env_(env) {}
  ~splitbufs() {
    for (int k = 0; k < count_; ++k) envfree(env_, ptrs_[k]);
  }
  splitbufs(const splitbufs &) = delete;
  splitbufs &operator=(const splitbufs &) = delete;
  template <typename T>
  T *alloc(int64_t n, bool zero = false) {
    // A request for 0 elements still allocates one, so a null result can be read as out of memory.
    const size_t bytes = static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(T);
    void *p = zero ? envcalloc(env_, 1, bytes) : envmalloc(env_, bytes);
    if (p != nullptr) ptrs_[count_++] = p;
    return static_cast<T *>(p);
  }

 private:
  ZLVenv *env_;
  void *ptrs_[16] = {};
  int count_ = 0;
};

// The piece models of one call, freed on every exit.
class piecemodels {
 public:
  piecemodels(ZLVenv *env, int32_t count)
      : env_(env),
        count_(count),
        models_(static_cast<ZLVmodel **>(envcalloc(env, std::max(count, 1), sizeof(ZLVmodel *)))) {
  }
  ~piecemodels() {
    if (models_ == nullptr) return;
    for (int32_t p = 0; p < count_; ++p) {
      if (models_[p] != nullptr) mdlfree(&models_[p]);
    }
    envfree(env_, models_);
  }
  piecemodels(const piecemodels &) = delete;
  piecemodels &operator=(const piecemodels &) = delete;
  ZLVmodel **get() const { return models_; }

 private:
  ZLVenv *env_;
  int32_t count_;
  ZLVmodel **models_;
};

}  // namespace

// Expects models to hold one null slot per piece and leaves ownership with the caller, also after
// a failure. Fills positionof with the index each row and column has inside its own piece.
int lpsplitbuild(const mdldata *data, ZLVenv *env, ZLVmodel **models, int32_t pieces,
                 const int32_t *pieceof, int32_t *positionof) {
  const int32_t m = data->numconstrs;
  const int32_t n = data->numvars;
  for (int32_t p = 0; p < pieces; ++p) {
    int rc = mdlnewwithvars(env, &models[p], 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
    if (rc != 0) return rc;
    // Set on the piece's environment, because lpsplitsolve hands each piece to lpsolve again.
    parsetinternalint(models[p]->env, P_ZELV_PAR_LPDISCONNECTED, 0);
    parsetinternalint(models[p]->env, P_Presolve, 0);
  }
  splitbufs bufs(env);
  int32_t *next = bufs.alloc<int32_t>(pieces, true);
  int32_t *rowind = bufs.alloc<int32_t>(m);
  if (next == nullptr || rowind == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t p = pieceof[n + i];
    // Rows keep their relative order within a piece: if rows 0 and 2 belong to piece 0, they get
    // positions 0 and 1.
    positionof[n + i] = next[p]++;
    // A '>' row is held negated as an at-most row while the data is in its solving form.
    const char sense = data->sense[i] == '>' && data->greaterrows == 1 ? '<' : data->sense[i];
    int rc = ZLVaddconstr(models[p], 0, nullptr, nullptr, sense, data->rhs[i], nullptr);
    if (rc != 0) return rc;
  }
  // The rows must be in place before columns are added, since each column refers to them by
  // position. The counters then restart at 0 to number columns.
  for (int32_t p = 0; p < pieces; ++p) {
    int rc = mdlupdate(models[p]);
    if (rc != 0) return rc;
    next[p] = 0;
  }
  double *vals = bufs.alloc<double>(m);
  if (vals == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t p = pieceof[j];
    positionof[j] = next[p]++;
    const int64_t beg = data->vbeg[j];
    const int32_t len = data->vlen[j];
    for (int32_t t = 0; t < len; ++t) {
      // Turns a row index of the whole model into one of the piece; every row of a column lies in
      // the column's own piece, so the result fits models[p].
      rowind[t] = positionof[n + data->vind[beg + t]];
      vals[t] = data->vval[beg + t];
    }
    int rc = ZLVaddvar(models[p], len, rowind, vals, data->obj[j], data->lb[j], data->ub[j], 'C',
                       nullptr);
    if (rc != 0) return rc;
  }
  for (int32_t p = 0; p < pieces; ++p) {
    int rc = mdlupdate(models[p]);
    if (rc != 0) return rc;
  }
  return 0;
}

// A return of 0 with *solved still 0 means the model was left unsolved and no piece was built.
// With *solved at 1 the model was handled here, which includes a piece that ended without an
// optimum.
int lpsplitsolve(ZLVmodel *model, int *solved, workctr *work) {
  *solved = 0;
  const mdldata *d = model->data;
  ZLVenv *env = model->env;
  const int32_t m = d->numconstrs;
  const int32_t n = d->numvars;
  if (d->npwlcols != 0 || m < MINSPLITSIZE || n < MINSPLITSIZE) return 0;

  splitbufs bufs(env);
  int32_t *pieceof = bufs.alloc<int32_t>(int64_t{n} + m);
  int32_t *rownumber = bufs.alloc<int32_t>(m);
  if (pieceof == nullptr || rownumber == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  unionfind *uf = nullptr;
  int rc = ufcreate(env, &uf, m, nullptr, nullptr);
  if (rc != 0) return rc;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t beg = d->vbeg[j];
    // Linking the first row to each later one is enough to join them all; a column with fewer than
    // two entries joins nothing.
    for (int32_t t = 1; t < d->vlen[j]; ++t) ufunion(uf, d->vind[beg], d->vind[beg + t]);
  }
  // Pieces are numbered by the first row of each set, then one per empty column.
  std::fill(rownumber, rownumber + m, -1);
  int32_t pieces = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t root = uffind(uf, i);
    if (rownumber[root] < 0) rownumber[root] = pieces++;
    pieceof[n + i] = rownumber[root];
  }
  uffree(env, &uf);
  for (int32_t j = 0; j < n; ++j) {
    // With four rows, column 0 in rows 0 and 2, column 1 in rows 1 and 3 and column 2 empty, the
    // rows get pieces 0, 1, 0, 1 and column 2 gets piece 2.
    pieceof[j] = d->vlen[j] > 0 ? pieceof[n + d->vind[d->vbeg[j]]] : pieces++;
  }
  if (pieces <= 1) return 0;
  int32_t *rowsof = bufs.alloc<int32_t>(pieces, true);
  int32_t *colsof = bufs.alloc<int32_t>(pieces, true);
  if (rowsof == nullptr || colsof == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < m; ++i) ++rowsof[pieceof[n + i]];
  for (int32_t j = 0; j < n; ++j) ++colsof[pieceof[j]];
  const int32_t maxrows = *std::max_element(rowsof, rowsof + pieces);
  const int32_t maxcols = *std::max_element(colsof, colsof + pieces);
  // One oversized piece in either dimension is enough to decline: with 1000 rows, 800 in one piece
  // passes and 801 does not.
  if (maxrows > MAXPIECESHARE * m || maxcols > MAXPIECESHARE * n) return 0;

  logmsg(env, "Disconnected model - solving %d pieces independently\n", pieces);
  int32_t *positionof = bufs.alloc<int32_t>(int64_t{n} + m);
  int32_t *rowoff = bufs.alloc<int32_t>(pieces);
  int32_t *coloff = bufs.alloc<int32_t>(pieces);
  int32_t *joinedv = bufs.alloc<int32_t>(n);
  int32_t *joinedc = bufs.alloc<int32_t>(m);
  int32_t *vbasis = bufs.alloc<int32_t>(n);
  int32_t *cbasis = bufs.alloc<int32_t>(m);
  piecemodels owned(env, pieces);
  ZLVmodel **models = owned.get();
  if (positionof == nullptr || rowoff == nullptr || coloff == nullptr || joinedv == nullptr ||
      joinedc == nullptr || vbasis == nullptr || cbasis == nullptr || models == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Running sums give each piece its own slice of the joined arrays: row counts 2, 2, 0 give row
  // offsets 0, 2, 4.
  for (int32_t p = 0, r = 0, c = 0; p < pieces; ++p) {
    rowoff[p] = r;
    coloff[p] = c;
    r += rowsof[p];
    c += colsof[p];
  }
  rc = lpsplitbuild(d, env, models, pieces, pieceof, positionof);
  if (rc != 0) return rc;

  const double iterlimit = env->par[P_IterationLimit].d;
  double iters = 0.0;
  double bariters = 0.0;
  double pdhgiters = 0.0;
  int failed = 0;
  for (int32_t p = 0; p < pieces; ++p) {
    ZLVmodel *piece = models[p];
    ZLVenv *penv = piece->env;
    rc = cbcopysettings(penv, env);
    if (rc != 0) return rc;
    if (penv->callback != nullptr && penv->cb != nullptr) penv->cb->model = piece;
    // The cutoff applies to the whole objective, not to a part. With a cutoff of 10 and piece
    // optima of 15 and -8, the total of 7 is acceptable although the first piece alone exceeds it.
    parsetinternaldbl(penv, P_Cutoff, 1e100);
    // Pieces share one iteration budget: with a limit of 1000 and 300 simplex iterations used, the
    // next piece gets 700.
    if (iterlimit < 1e100) parsetinternaldbl(penv, P_IterationLimit, iterlimit - iters);
    logmsg(env, "\nSolving piece %d of %d (%d rows, %d columns)\n\n", p + 1, pieces, rowsof[p],
           colsof[p]);
    rc = lpsolve(piece, work);
    if (rc != 0) return rc;
    if (piece->lpinfo != nullptr) {
      iters += piece->lpinfo->itercount;
      bariters += piece->lpinfo->baritercount;
      pdhgiters += piece->lpinfo->pdhgitercount;
    }
    // The first piece without an optimum gives the whole model its status; later pieces are not
    // solved and no bases are joined.
    if (piece->status != ZLV_OPTIMAL) {
      model->status = piece->status;
      failed = 1;
      break;
    }
    rc = lpgetbasis(piece, joinedv + coloff[p], joinedc + rowoff[p]);
    if (rc != 0) return rc;
  }
  if (failed == 0) {
    // Undoes the grouping by piece: with row offsets 0, 2, 4, row 3 at position 1 of piece 1 is
    // read from joinedc[3].
    for (int32_t j = 0; j < n; ++j) vbasis[j] = joinedv[coloff[pieceof[j]] + positionof[j]];
    for (int32_t i = 0; i < m; ++i) {
      cbasis[i] = joinedc[rowoff[pieceof[n + i]] + positionof[n + i]];
    }
    logmsg(env, "\n\nCombining solutions from pieces...\n\n");
    rc = spxsolve(model, 0, vbasis, cbasis, nullptr, nullptr, nullptr, nullptr, work);
    if (rc != 0) return rc;
  }
  if (model->lpwork != nullptr) model->lpwork->iterbase += iters;
  if (model->lpinfo != nullptr) {
    // Simplex iterations of the pieces are added to the model's count, while the barrier and PDHG
    // counts are replaced by the piece totals.
    model->lpinfo->itercount += iters;
    model->lpinfo->baritercount = static_cast<int32_t>(bariters);
    model->lpinfo->pdhgitercount = pdhgiters;
  }
  *solved = 1;
  return 0;
}

}  // namespace zelvon
