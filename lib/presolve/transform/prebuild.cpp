// The presolved model and the transform of a working model, the transform's release, and the
// records pushed on a transform after the build.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "lp/pwl/pwlobj.h"
#include "model/store/mdlrec.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/dominance/predominance.h"
#include "presolve/mipred/premipred.h"
#include "presolve/transform/pretrans.h"
#include "runtime/arena.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

// Turns the reduced working model into a standalone presolved model plus a transform, which holds
// the index maps and reduction records that lead back to the original columns and rows.
// prebuildpresolved numbers the kept columns and rows first, then places range, slack and
// indicator columns after them, fills one column-wise matrix and loads it. SOS sets, quadratic
// constraints, nonlinear rows, cones and piecewise-linear terms are added to the loaded model
// afterwards through the same column map. Ownership of the records passes from the working model
// to the transform midway, so a later failure releases them with the transform. The prerec
// functions append records to a transform and reset its record count to -1.
int32_t pretransmark(int32_t colcnt) {
  // A column count at or below PRE_COLROWBASE carries an offset, which is kept in the mark:
  // PRE_COLROWBASE itself gives -3, one less gives -4, and so on. Marks -1 and -2 stay free for
  // the other removed columns, and every mark is negative, so a test for a value below zero tells
  // removed from kept.
  if (colcnt <= PRE_COLROWBASE) return -((PRE_COLROWBASE - colcnt) + 3);
  return colcnt == PRE_COLFIXED ? -2 : -1;
}

// Works on a partly built transform as well: the struct is allocated zeroed, so whatever was not
// reached yet is still null. The caller's pointer is cleared first and a second call returns at
// once.
void pretransfree(ZLVenv *env, pretrans **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  pretrans *t = *slot;
  *slot = nullptr;
  // The records and their coefficient arrays are pushed into this arena, so they go with it in one
  // step and are not freed one by one.
  arenafree(env, &t->recarena);
  for (void *p : {static_cast<void *>(t->rowmap), static_cast<void *>(t->colmap),
                  static_cast<void *>(t->invcolmap), static_cast<void *>(t->crushstat),
                  static_cast<void *>(t->crushstatlp), static_cast<void *>(t->reckind),
                  static_cast<void *>(t->recs), static_cast<void *>(t->colfirstrec),
                  static_cast<void *>(t->recnextcol), t->nlcrushdata}) {
    envfree(env, p);
  }
  envfree(env, t);
}

// Pushes a kind-15 record for column z: the constant and the live entries of one row, read from
// the compressed row copy. The entries are counted first because the record's arrays are allocated
// at their exact size together with it.
int prerec15a(ZLVenv *env, pretrans *trans, const prewmodel *w, int32_t z, int32_t row, int32_t,
              double constant) {
  int32_t n = 0;
  const int64_t beg = w->crowbeg[row];
  const int64_t end = beg + w->crowlen[row];
  for (int64_t p = beg; p < end; ++p) {
    // This test must match the one in the filling loop below. If the fill accepted more entries
    // than were counted here, it would write past the end of cols and coefs.
    if (w->crowind[p] >= 0 && w->colcnt[w->crowind[p]] >= 0) ++n;
  }
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  const prerecarray arrays[] = {{&cols, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}};
  prerec *r = prerecpush(env, trans->recarena, &trans->records, 15, sizeof(prek15), arrays, 2);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *static_cast<prek15 *>(r->payload) = prek15{z, constant, n, cols, coefs};
  int32_t k = 0;
  for (int64_t p = beg; p < end; ++p) {
    const int32_t j = w->crowind[p];
    if (j < 0 || w->colcnt[j] < 0) continue;
    cols[k] = j;
    coefs[k++] = w->crowval[p];
  }
  prework(w, 5.0 * static_cast<double>(end - beg));
  // Records were added, so a stored count would be out of date; -1 is also the value the build
  // starts with.
  trans->nrecs = -1;
  return 0;
}

// The counterpart of prerec15a for a working model kept as linked lists: same record kind and same
// two passes, but the entries come from the row's node chain, where a negative col marks a node to
// skip. An empty chain gives a record with n = 0.
int prerec15b(ZLVenv *env, pretrans *trans, int32_t label, const prenode *rowhead, int32_t,
              double value) {
  int32_t n = 0;
  for (const prenode *p = rowhead; p != nullptr; p = p->nextinrow) n += p->col >= 0 ? 1 : 0;
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  const prerecarray arrays[] = {{&cols, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}};
  prerec *r = prerecpush(env, trans->recarena, &trans->records, 15, sizeof(prek15), arrays, 2);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *static_cast<prek15 *>(r->payload) = prek15{label, value, n, cols, coefs};
  int32_t k = 0;
  for (const prenode *p = rowhead; p != nullptr; p = p->nextinrow) {
    if (p->col < 0) continue;
    cols[k] = p->col;
    coefs[k++] = p->coef;
  }
  trans->nrecs = -1;
  return 0;
}

// Pushes a kind-9 record for column j with the value s; the middle field is fixed at 0.0 and no
// arrays are attached.
int prerec09b(ZLVenv *env, pretrans *trans, int32_t j, double s) {
  prerec *r = prerecpush(env, trans->recarena, &trans->records, 9, sizeof(prek09), nullptr, 0);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *static_cast<prek09 *>(r->payload) = prek09{j, 0.0, s};
  trans->nrecs = -1;
  return 0;
}

// Records a half-open range [c, e) of working columns and sets the transform's complement flag.
// With colmap 0, -1, 1, 2, 3, v = 1 and ncols = 4, the first match is c = 2, the last presolved
// column 3 is found at working column 4, and e becomes 5. If no column maps to ncols - 1, the
// range runs to workcols.
int prerec23a(ZLVenv *env, pretrans *trans, int32_t v, int32_t ncols) {
  // The first working column mapped to the flag column, and from there the first one mapped to
  // the last presolved column; e is clamped to the working columns. Without a column mapped to
  // the flag column there is nothing to complement and nothing is pushed.
  int32_t c = -1;
  for (int32_t j = 0; j < trans->workcols && c < 0; ++j) {
    if (trans->colmap[j] == v) c = j;
  }
  if (c < 0) return 0;
  int32_t e = trans->workcols;
  for (int32_t j = c; j < trans->workcols; ++j) {
    if (trans->colmap[j] == ncols - 1) {
      e = std::min(j + 1, trans->workcols);
      break;
    }
  }
  prerec *r = prerecpush(env, trans->recarena, &trans->records, 23, sizeof(prek23), nullptr, 0);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *static_cast<prek23 *>(r->payload) = prek23{c, e};
  trans->complement = 1;
  trans->nrecs = -1;
  return 0;
}

namespace {

// One semi-continuous column that keeps a binary indicator: mark 1 (one linking row and an
// SOS1 pair) or 2 (two linking rows).
struct semiind {
  int32_t col;
  int32_t mark;
  double s;
};

// Negates the live columns with lb < 0 and ub <= 1e-10 of a model with quadratic constraints
// before the build.
int negatequadcols(ZLVenv *env, prewmodel *w) {
  prework(w, 0.5 * w->ncols);
  const int32_t allowed = PRE_FSOS1 | PRE_FSOS2 | PRE_FQOBJ | PRE_FQCQUAD | PRE_FQCLIN |
                          PRE_FPRIO | PRE_FPWL;
  bool any = false;
  for (int32_t j = 0; j < w->ncols; ++j) {
    const bool mark = w->colcnt[j] >= 0 && w->lb[j] < 0 && w->ub[j] <= PRE_ZERO &&
                      (w->colflags[j] & ~allowed) == 0;
    w->colmark[j] = mark ? 1 : 0;
    any = any || mark;
  }
  int rc = any ? prenegcols(env, w, w->colmark, w->work) : 0;
  for (int32_t j = 0; j < w->ncols; ++j) w->colmark[j] = 0;
  return rc;
}

// The live entries of a kept column, in list order (or from the compressed column copy).
template <typename F>
void keptentries(const prewmodel *w, int32_t j, F f) {
  if (precsrmatrix(w)) {
    for (int64_t p = w->ccolbeg[j]; p < w->ccolbeg[j] + w->ccollen[j]; ++p) {
      const int32_t i = w->ccolind[p];
      if (i >= 0 && w->rowcnt[i] >= 0) f(i, w->ccolval[p]);
    }
    return;
  }
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col >= 0 && w->rowcnt[e->row] >= 0) f(e->row, e->coef);
  }
}

// Whether a row may get a slack column under ZELV_PAR_PREMAKEEQ, using the search's basis.
bool slackrow(const prewmodel *w, int32_t i, bool bybasis, const presearch *search) {
  if (prelen(w->rowcnt[i]) == 0 || w->sense[i] == '=' || w->rowcnt[i] < 0) return false;
  // Without the basis test search is not touched, so it may be null here.
  if (!bybasis) return true;
  // In lpbasis the rows follow the model's columns, so row i sits at numvars + i. This needs
  // working rows that carry the model's own row numbers.
  return search->lpbasis[search->model->data->numvars + i] == 'B' &&
         std::fabs(search->lprows[i]) > 0.001;
}

// The model's second-order cones over the presolved columns. Their members are never removed
// (construction marks them), so every member has a presolved index. The cone solvers take the
// members as free columns (a head only as non-negative), so a member's finite bounds, its own
// or those presolve derived, move into rows at the end of the presolved model.
int buildcones(ZLVmodel *model, const prewmodel *w, const pretrans *t, ZLVmodel *p) {
  const mdldata *d = model->altdata != nullptr ? model->altdata : model->data;
  // The cones are read from the model and not from the working copy, so a differing count means
  // the two do not describe the same cones.
  if (d->numcones != w->ncones) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  int rc = 0;
  for (int32_t k = 0; rc == 0 && k < d->numcones; ++k) {
    const int32_t beg = d->conebeg[k];
    const int32_t len = d->conebeg[k + 1] - beg;
    prebuf<int> members(model->env, len);
    if (!members.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t q = 0; q < len; ++q) {
      members[q] = t->colmap[d->coneind[beg + q]];
      if (members[q] < 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
    }
    rc = ZLVaddcone(p, len, members.get());
  }
  // The added cones are pending until this update; the loop below reads them back from the
  // presolved model's data.
  if (rc == 0) rc = ZLVupdatemodel(p);
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  const mdldata *pd = p->data;
  for (int32_t k = 0; rc == 0 && k < pd->numcones; ++k) {
    for (int32_t q = pd->conebeg[k]; rc == 0 && q < pd->conebeg[k + 1]; ++q) {
      int j = pd->coneind[q];
      const bool head = q == pd->conebeg[k];
      const double l = pd->lb[j];
      const double u = pd->ub[j];
      // A head gets a lower row only for a positive bound, because the cone itself keeps it
      // non-negative. A head with bounds [2, infinity] yields the row x >= 2 and a bound reset to
      // 0; another member with [-3, 5] yields two rows and becomes free.
      const bool lower = head ? l > 0.0 : l > -inf;
      const bool upper = u < inf;
      double one = 1.0;
      // A fixed member needs one equality row in place of two inequalities.
      if (lower && upper && l == u) {
        rc = ZLVaddconstr(p, 1, &j, &one, '=', l, nullptr);
      } else {
        if (lower) rc = ZLVaddconstr(p, 1, &j, &one, '>', l, nullptr);
        if (rc == 0 && upper) rc = ZLVaddconstr(p, 1, &j, &one, '<', u, nullptr);
      }
      // The bounds are relaxed only after their rows were added without error, so no limit is
      // dropped before a row stands for it.
      if (rc == 0 && (l != (head ? 0.0 : -ZLV_INFINITY) || u != ZLV_INFINITY)) {
        rc = ZLVsetdblattrelement(p, "LB", j, head ? 0.0 : -ZLV_INFINITY);
        if (rc == 0) rc = ZLVsetdblattrelement(p, "UB", j, ZLV_INFINITY);
      }
    }
  }
  return rc == 0 ? ZLVupdatemodel(p) : rc;
}

// The segment form of the kept columns in the presolved model: a column's last segment ends at
// its presolved upper bound.
int storepwl(ZLVenv *env, prewmodel *w, const pretrans *t, ZLVmodel *p, int32_t pcols) {
  int64_t total = 0;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (t->colmap[j] >= 0 && w->pwlcnt[j] > 0) total += w->pwlcnt[j];
  }
  prebuf<int32_t> start(env, std::max(pcols, 1), true);
  prebuf<int32_t> count(env, std::max(pcols, 1), true);
  prebuf<double> slope(env, std::max<int64_t>(total, 1));
  prebuf<double> icpt(env, std::max<int64_t>(total, 1));
  prebuf<double> end(env, std::max<int64_t>(total, 1));
  if (!start.ok() || !count.ok() || !slope.ok() || !icpt.ok() || !end.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Kept columns keep their order (colmap grows with j); added columns come after them.
  int32_t at = 0;
  for (int32_t j = 0; j < w->ncols; ++j) {
    const int32_t c = t->colmap[j];
    if (c < 0 || w->pwlcnt[j] <= 0) continue;
    const int32_t b = w->pwlbeg[j], k = w->pwlcnt[j];
    for (int32_t s = 0; s < k; ++s) {
      slope[at + s] = w->pwlslope[b + s];
      icpt[at + s] = w->pwlicpt[b + s];
      end[at + s] = w->pwlend[b + s];
    }
    // The bound is taken from the presolved model, where the bounds of integer columns have been
    // rounded inward.
    end[at + k - 1] = p->data->ub[c];
    count[c] = k;
    at += k;
  }
  // Columns without segments start where their predecessor's end.
  for (int32_t c = 0, run = 0; c < pcols; ++c) {
    start[c] = run;
    run += count[c];
  }
  return pwlstoredata(p, start.get(), count.get(), slope.get(), icpt.get(), end.get(),
                      w->mipmode);
}

}  // namespace

namespace {

// The nonlinear rows of the working model, their columns renumbered, join the presolved model.
// Their columns carry flags that keep them in place, so each has a presolved image.
int carrynlrows(ZLVenv *env, const prewmodel *w, const pretrans *t, ZLVmodel *p) {
  for (int32_t r = 0; r < w->nnlcons; ++r) {
    const nlrow *row = w->nlcons[r];
    bool mapped = t->colmap[nlrowresvar(row)] >= 0 &&
                  (nlrowargvar(row) < 0 || t->colmap[nlrowargvar(row)] >= 0);
    const nlexpr *e = nlrowexpr(row);
    for (int32_t k = 0; e != nullptr && k < e->nnodes && mapped; ++k) {
      if (e->opcode[k] == NLOP_VARIABLE && t->colmap[nlexprcol(e->data[k])] < 0) mapped = false;
    }
    if (!mapped) {
      seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1,
               "A nonlinear row uses a column that presolve removed");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
  }
  int rc = nlrowqueueadd(p, w->nnlcons, w->nlcons, t->colmap);
  if (rc == 0) rc = ZLVupdatemodel(p);
  return rc;
}

}  // namespace

int prebuildpresolved(ZLVmodel *model, prewmodel *w, presearch *search, int32_t stepcount,
                      ZLVmodel **presolvedP, pretrans **transP) {
  *presolvedP = nullptr;
  *transP = nullptr;
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  const mdldata *own = model->data;
  const mdldata *names = model->altdata != nullptr ? model->altdata : model->data;
  // Runs before the numbering and before the transform exists, so an error can return directly
  // with nothing to release.
  if (w->hasqc != 0 && (w->mipmode == 0 || par[P_Presolve].i != 0)) {
    int rc = negatequadcols(env, w);
    if (rc != 0) return rc;
  }
  // Zeroed memory is what lets pretransfree clean up at any later point of the build.
  auto *t = static_cast<pretrans *>(envcalloc(env, 1, sizeof(pretrans)));
  if (t == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  ZLVmodel *p = nullptr;
  // Starts at zero and later holds 1 or 2 for a semi-continuous column with an indicator. The same
  // number is the count of extra matrix entries that column needs.
  prebuf<int32_t> semimark(env, w->ncols, true);
  if (!semimark.ok()) rc = ZLV_ERROR_OUT_OF_MEMORY;
  // Range columns for merged ranged rows.
  int32_t nrange = 0;
  if (rc == 0 && presplitrowsactive(env, w)) {
    // Has to come before the numbering below, which reads the row and column counts as this step
    // leaves them.
    rc = preparallel(w, env, nullptr, 2, 0, nullptr);
    nrange = w->nranged;
  }
  // Numbering of kept columns and rows; the column map holds the map marks of removed ones.
  if (rc == 0) {
    // The extra element keeps the size above zero, so a null result means that memory ran out even
    // for a model without columns.
    t->colmap = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(w->ncols) + 1)));
    t->rowmap = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(w->nrows) + 1)));
    if (t->colmap == nullptr || t->rowmap == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t kept = 0;
  int32_t keptrows = 0;
  int64_t entries = 0;
  if (rc == 0) {
    for (int32_t j = 0; j < w->ncols; ++j) {
      if (w->colcnt[j] >= 0) {
        // Kept columns are numbered in working order without gaps. A count of zero still means
        // kept: such a column stays in the model without entries.
        t->colmap[j] = kept++;
        entries += w->colcnt[j];
      } else {
        t->colmap[j] = pretransmark(w->colcnt[j]);
      }
    }
    for (int32_t i = 0; i < w->nrows; ++i) {
      // A removed row keeps its negative rowcnt as its mark.
      t->rowmap[i] = w->rowcnt[i] >= 0 ? keptrows++ : w->rowcnt[i];
    }
  }
  // Slack columns.
  int32_t nslack = 0;
  bool bybasis = false;
  const double makeeq = par[P_ZELV_PAR_PREMAKEEQ].d;
  if (rc == 0) {
    if (makeeq > 0 && w->mipmode == 1) {
      int32_t rows = 0;
      for (int32_t i = 0; i < w->nrows; ++i) rows += slackrow(w, i, false, search) ? 1 : 0;
      // A positive parameter is a fraction of the eligible rows, rounded down: 0.5 with 7 rows
      // gives 3 slack columns, which go to the first eligible rows in row order.
      nslack = static_cast<int32_t>(makeeq * rows);
    } else if (makeeq < 0 && w->ncols == own->numvars && search != nullptr &&
               search->lpbasis != nullptr && search->lprows != nullptr) {
      // A negative parameter gives a slack to all rows that pass the basis test. The flag is kept
      // so that the filling loop applies the same test as this count.
      bybasis = true;
      for (int32_t i = 0; i < w->nrows; ++i) nslack += slackrow(w, i, true, search) ? 1 : 0;
    }
  }
  // Column layout: kept, range, slack, then the indicators from ucols on. With 10 kept, 2 range
  // and 3 slack columns, the ranges are 10 and 11, the slacks 12 to 14 and the first indicator is
  // 15.
  const int32_t ucols = kept + nrange + nslack;
  // Semi-continuous columns: marks and kind-13 records.
  const double bigm = par[P_PreSOS1BigM].d > 0 ? par[P_PreSOS1BigM].d : 100000;
  int32_t nx = 0;
  int32_t ny = 0;
  prebuf<semiind> semis(env, w->nsemi);
  int32_t nsemis = 0;
  if (rc == 0 && !semis.ok()) rc = ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t k = 0; rc == 0 && k < w->nsemi; ++k) {
    const int32_t j = w->semilist[k];
    if (w->colcnt[j] < 0) continue;
    const double s = w->semival[j];
    if (w->lb[j] > w->intfeastol) {
      // A lower bound above zero rules the zero value out: the column lies in its non-zero
      // range, which starts at the threshold.
      w->lb[j] = std::max(w->lb[j], s);
      w->semival[j] = 0.0;
      continue;
    }
    // A threshold within the tolerance excludes nothing, so the column goes on as an ordinary one
    // without indicator.
    if (s <= w->intfeastol) continue;
    // A large upper bound would become a large coefficient in a linking row. From bigm upwards the
    // SOS1 form is used, which does not contain the bound.
    const int32_t mark = w->ub[j] >= bigm ? 1 : 2;
    semimark[j] = mark;
    const int32_t ind = ucols + nsemis;
    semis[nsemis++] = semiind{j, mark, s};
    (mark == 1 ? ny : nx) += 1;
    // These records still go to the working model's arena, because the transform takes it over
    // only further down. Slack records are pushed after that and so go to the transform.
    prerec *r = prerecpush(env, w->recarena, &w->records, 13, sizeof(prek13), nullptr, 0);
    if (r == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    *static_cast<prek13 *>(r->payload) = prek13{j, ind};
  }
  // At this point the transform's arena is still null, so the release leaves the working model's
  // records alone.
  if (rc != 0) {
    pretransfree(env, &t);
    return rc;
  }
  // The transform takes over the records and their arena; the working model keeps none.
  t->modelcols = own->numvars;
  t->modelrows = own->numconstrs;
  t->workcols = w->ncols;
  t->workrows = w->nrows;
  t->quadflag = modelhasquad(model);
  t->auxfirst = w->auxfirst;
  t->auxcount = w->auxcols;
  t->nbndtight = w->nbndtight;
  t->ncoefmod = w->ncoefmod;
  t->nineqtoeq = w->nineqtoeq;
  t->ndelrows = w->ndelrows;
  t->ndelcols = w->ndelcols;
  t->keptcols = kept;
  t->nsemi = w->nsemi;
  t->rangecols = nrange;
  t->slackcols = nslack;
  t->rowsnorecord = w->rowsnorecord;
  t->objterms = w->objtermsflag;
  t->fixrange = w->fixrange;
  t->objcon = w->objcon;
  t->infbound = w->infbound;
  t->stepcount = stepcount;
  t->nrecs = -1;
  t->maxrecpts = w->maxrecpts;
  t->fullmode = w->fullmode;
  t->recarena = w->recarena;
  t->records = w->records;
  // Clearing both pointers leaves a single owner, so the arena is not released twice.
  w->recarena = nullptr;
  w->records = nullptr;
  const int32_t nsemiy = ny;
  const int32_t nsemix = nx;
  // Everything was removed: success is returned with a transform and a null presolved model. No
  // indicator can exist here, since its semi-continuous column would be counted in kept.
  if (ucols == 0 && keptrows == 0 && w->hasqc == 0) {
    t->precols = t->crushcols = 0;
    *transP = t;
    return 0;
  }
  if (par[P_ZELV_PAR_DISTRIBUTED].i >= 2 && w->hasqc != 0) {
    rc = preqcfoldfixed(env, w, 1);
    if (rc != 0) {
      pretransfree(env, &t);
      return rc;
    }
  }
  // Mark 2 adds two rows and four entries, two in the column and two in its indicator; mark 1 adds
  // one row and two entries. Both add one column. These totals must match the entries put in
  // below.
  const int32_t prows = keptrows + 2 * nsemix + nsemiy;
  const int32_t pcols = ucols + nsemix + nsemiy;
  const int64_t pnnz = entries + nrange + nslack + 2 * int64_t{nsemiy} + 4 * int64_t{nsemix};
  prebuf<double> obj(env, pcols);
  prebuf<double> lb(env, pcols);
  prebuf<double> ub(env, pcols);
  prebuf<char> vtype(env, pcols);
  prebuf<int64_t> vbeg(env, int64_t{pcols} + 1);
  prebuf<int32_t> vlen(env, pcols);
  prebuf<int32_t> vind(env, pnnz);
  prebuf<double> vval(env, pnnz);
  prebuf<double> rhs(env, prows);
  prebuf<char> sense(env, prows);
  prebuf<const char *> cname(env, pcols, true);
  prebuf<const char *> rname(env, prows, true);
  if (!obj.ok() || !lb.ok() || !ub.ok() || !vtype.ok() || !vbeg.ok() || !vlen.ok() ||
      !vind.ok() || !vval.ok() || !rhs.ok() || !sense.ok() || !cname.ok() || !rname.ok()) {
    pretransfree(env, &t);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Piecewise-linear terms keep the segments their column's bounds reach; a single one becomes
  // the column's objective coefficient and constant.
  if (w->npwl > 0 && w->pwlcnt != nullptr) {
    // Done before the copy of the objective and before objcon is handed to the loader, because the
    // trimming may change the constant through the pointer it is given.
    for (int32_t j = 0; j < w->ncols; ++j) {
      if (t->colmap[j] < 0 || w->pwlcnt[j] <= 0) continue;
      double linear = 0;
      prepwltrim(w, env, j, &linear, &w->objcon);
    }
  }
  // Kept columns and rows.
  for (int32_t j = 0; j < w->ncols; ++j) {
    const int32_t m = t->colmap[j];
    if (m < 0) continue;
    obj[m] = w->obj[j];
    lb[m] = w->lb[j];
    ub[m] = w->ub[j];
    vtype[m] = w->coltype != nullptr ? w->coltype[j] : 'C';
    // Reserves the slots for the linking rows along with the column's own entries.
    vlen[m] = w->colcnt[j] + semimark[j];
    // Columns that presolve appended have an index beyond the model's own and stay without a name.
    if (j < names->numvars && names->varname != nullptr) cname[m] = names->varname[j];
  }
  for (int32_t i = 0; i < w->nrows; ++i) {
    const int32_t r = t->rowmap[i];
    if (r < 0) continue;
    rhs[r] = w->rhs[i];
    sense[r] = w->sense[i];
    if (i < names->numconstrs && names->constrname != nullptr) rname[r] = names->constrname[i];
  }
  for (int32_t k = 0; k < nrange; ++k) {
    const int32_t c = kept + k;
    obj[c] = 0.0;
    lb[c] = 0.0;
    // rangedwidth is used here as the other end of the row's range. With right-hand side 10 and
    // rangedwidth 4 the column may go up to 6, so in a row held at 10 the remaining terms can lie
    // between 4 and 10.
    ub[c] = w->rhs[w->rangedrow[k]] - w->rangedwidth[k];
    vtype[c] = 'C';
    vlen[c] = 1;
  }
  for (int32_t k = 0; k < nslack; ++k) {
    const int32_t c = kept + nrange + k;
    obj[c] = 0.0;
    lb[c] = 0.0;
    ub[c] = PRE_INF;
    vtype[c] = 'C';
    vlen[c] = 1;
  }
  for (int32_t k = 0; k < nsemis; ++k) {
    const int32_t c = ucols + k;
    obj[c] = 0.0;
    lb[c] = 0.0;
    ub[c] = 1.0;
    vtype[c] = 'B';
    vlen[c] = semis[k].mark == 1 ? 1 : 2;
  }
  vbeg[0] = 0;
  // Column starts are running sums of the lengths, so the lengths of all four column groups must
  // be final before this loop.
  for (int32_t c = 0; c < pcols; ++c) vbeg[c + 1] = vbeg[c] + vlen[c];
  // Entries: kept columns (reserving their semi-continuous slots at the end), range columns,
  // slack columns, then the linking rows of the semi-continuous columns.
  prebuf<int32_t> fill(env, pcols, true);
  if (!fill.ok()) {
    pretransfree(env, &t);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Appends an entry at the next free slot of column c. There is no check against vlen, so one
  // entry too many would land in the first slot of the next column.
  auto put = [&](int32_t c, int32_t row, double a) {
    const int64_t at = vbeg[c] + fill[c]++;
    vind[at] = row;
    vval[at] = a;
  };
  for (int32_t j = 0; j < w->ncols; ++j) {
    const int32_t m = t->colmap[j];
    if (m < 0) continue;
    keptentries(w, j, [&](int32_t i, double a) { put(m, t->rowmap[i], a); });
  }
  for (int32_t k = 0; k < nrange; ++k) put(kept + k, t->rowmap[w->rangedrow[k]], 1.0);
  int32_t made = 0;
  // The rows are chosen by the same test as in the count. It reads the working model's senses,
  // which stay unchanged; only the copy in sense is turned into an equality.
  for (int32_t i = 0; i < w->nrows && made < nslack; ++i) {
    if (t->rowmap[i] < 0 || !slackrow(w, i, bybasis, search)) continue;
    const int32_t z = kept + nrange + made;
    // The record keeps the row's entries in working column numbers and its right-hand side, from
    // which the slack's value can be computed as the right-hand side minus the row's sum.
    rc = precsrmatrix(w)
             ? prerec15a(env, t, w, z, i, 0, w->rhs[i])
             : prerec15b(env, t, z, w->rowhead[i], 0, w->rhs[i]);
    if (rc != 0) {
      pretransfree(env, &t);
      return rc;
    }
    // With coefficient 1 and bounds from 0 to infinity the new column takes up the gap of a '<'
    // row, which then holds as an equality.
    put(z, t->rowmap[i], 1.0);
    sense[t->rowmap[i]] = '=';
    ++made;
  }
  // Linking rows follow the kept rows, so within a column they come after its original entries, in
  // the slots reserved for them.
  int32_t nextrow = keptrows;
  for (int32_t k = 0; k < nsemis; ++k) {
    const int32_t jc = t->colmap[semis[k].col];
    const int32_t z = ucols + k;
    const double s = semis[k].s;
    const double u = w->ub[semis[k].col];
    // The row -x - s z <= -s means x >= s (1 - z). With s = 5, z = 0 demands x >= 5, while z = 1
    // drops the demand and the SOS1 pair of x and z then forces x to 0.
    if (semis[k].mark == 1) {
      put(jc, nextrow, -1.0);
      put(z, nextrow, -s);
      sense[nextrow] = '<';
      rhs[nextrow] = -s;
      ++nextrow;
    } else {
      // The rows x - u z <= 0 and -x + s z <= 0 work together. With s = 5 and u = 20, z = 0 gives
      // x <= 0 and z = 1 gives 5 <= x <= 20.
      put(jc, nextrow, 1.0);
      put(z, nextrow, -u);
      sense[nextrow] = '<';
      rhs[nextrow] = 0.0;
      put(jc, nextrow + 1, -1.0);
      put(z, nextrow + 1, s);
      sense[nextrow + 1] = '<';
      rhs[nextrow + 1] = 0.0;
      nextrow += 2;
    }
  }
  // Types: integer bounds rounded inward; an integer column that ends at [0, 1] is binary.
  const double tol = w->intfeastol;
  for (int32_t c = 0; c < pcols; ++c) {
    if (vtype[c] == 'C') continue;
    // The tolerance keeps a bound that is integral up to small errors from moving a whole unit:
    // with tolerance 1e-5, a lower bound of 2.000001 becomes 2 and not 3, while an upper bound of
    // 3.7 becomes 3.
    lb[c] = std::ceil(lb[c] - tol);
    ub[c] = std::floor(ub[c] + tol);
    if (vtype[c] == 'I' && lb[c] == 0.0 && ub[c] == 1.0) vtype[c] = 'B';
  }
  // Quadratic objective terms in stored form (diagonal as is, off-diagonal pairs doubled).
  int64_t nq = 0;
  if (w->qdiag != nullptr) {
    for (int32_t j = 0; j < w->ncols; ++j) {
      if (t->colmap[j] < 0) continue;
      // Tiny diagonal values are zeroed in the working model itself, so this count and the filling
      // loop below see the same non-zeros.
      if (w->qdiag[j] >= -1e-12 && w->qdiag[j] <= PRE_TINY) w->qdiag[j] = 0.0;
      nq += w->qdiag[j] != 0.0 ? 1 : 0;
      for (int32_t q = w->qbeg[j]; q < w->qbeg[j] + w->qcnt[j]; ++q) {
        // Off-diagonal terms are taken from the column with the smaller index only, so a pair
        // listed under both of its columns is counted once.
        if (w->qind[q] > j && t->colmap[w->qind[q]] >= 0) ++nq;
      }
    }
  }
  prebuf<int32_t> qrow(env, nq);
  prebuf<int32_t> qcol(env, nq);
  prebuf<double> qval(env, nq);
  if (!qrow.ok() || !qcol.ok() || !qval.ok()) {
    pretransfree(env, &t);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const double osense = names->objsense < 0 ? -1.0 : 1.0;
  int64_t qk = 0;
  if (w->qdiag != nullptr) {
    for (int32_t j = 0; j < w->ncols; ++j) {
      const int32_t m = t->colmap[j];
      if (m < 0) continue;
      if (w->qdiag[j] != 0.0) {
        qrow[qk] = qcol[qk] = m;
        qval[qk++] = osense * w->qdiag[j];
      }
      for (int32_t q = w->qbeg[j]; q < w->qbeg[j] + w->qcnt[j]; ++q) {
        const int32_t i = w->qind[q];
        if (i <= j || t->colmap[i] < 0) continue;
        qrow[qk] = m;
        qcol[qk] = t->colmap[i];
        // The factor 2 makes up for the half of the pair that is skipped: a value of 3 stored
        // under both columns becomes one term of 6.
        qval[qk++] = osense * 2 * w->qval[q];
      }
    }
  }
  // The loader takes the objective in the user's sense and stores it in minimisation form.
  for (int32_t c = 0; c < pcols; ++c) obj[c] *= osense;
  // A model without column types is loaded without them, unless indicators were added; these are
  // binary, so the full type array is then needed.
  const bool lpmode = w->coltype == nullptr;
  rc = mdlloadcsc(env, &p, 1, 1, names->modelname, pcols, osense * w->objcon, prows,
                  names->objsense, obj.get(), sense.get(), rhs.get(), vbeg.get(), vlen.get(),
                  vind.get(), vval.get(), lb.get(), ub.get(), lpmode && nsemis == 0 ? nullptr
                                                                                      : vtype.get(),
                  static_cast<int>(nq), qrow.get(), qcol.get(), qval.get(), cname.get(),
                  rname.get(), 1);
  if (rc == 0) {
    p->ownermodel = model->ownermodel;
    p->presolvedlazyattr = par[P_ZELV_PAR_LAZYATTR].i;
    p->presolvedtarget = par[P_OptimalityTarget].i;
  }
  // SOS sets (members mapped, weights 1, 2, 3, ...), then the pairs of semi-continuous columns.
  if (rc == 0 && (w->nsos > 0 || nsemiy > 0)) {
    int64_t members = 0;
    int32_t nsets = 0;
    for (int32_t s = 0; s < w->nsos; ++s) {
      if (w->sostype[s] <= 0) continue;
      ++nsets;
      members += w->sosend[s] - w->sosbeg[s];
    }
    nsets += nsemiy;
    members += 2 * int64_t{nsemiy};
    prebuf<int> types(env, nsets);
    prebuf<int> begs(env, int64_t{nsets} + 1);
    prebuf<int> inds(env, members);
    prebuf<double> weights(env, members);
    if (!types.ok() || !begs.ok() || !inds.ok() || !weights.ok()) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      int32_t k = 0;
      int64_t at = 0;
      for (int32_t s = 0; s < w->nsos; ++s) {
        if (w->sostype[s] <= 0) continue;
        types[k] = w->sostype[s];
        begs[k++] = static_cast<int>(at);
        int32_t weight = 1;
        for (int32_t q = w->sosbeg[s]; q < w->sosend[s]; ++q) {
          const int32_t m = t->colmap[w->sosmem[q]];
          if (m < 0) continue;
          inds[at] = m;
          // Weights count the members that remain, so they stay consecutive: images 4, removed, 7
          // get the weights 1 and 2.
          weights[at++] = weight++;
        }
      }
      // The pairs for mark 1 complete the linking rows written above; the row alone would still
      // allow x to be positive with z = 1.
      for (int32_t s = 0; s < nsemis; ++s) {
        if (semis[s].mark != 1) continue;
        types[k] = 1;
        begs[k++] = static_cast<int>(at);
        inds[at] = t->colmap[semis[s].col];
        weights[at++] = 1;
        inds[at] = ucols + s;
        weights[at++] = 2;
      }
      if (k > 0) {
        rc = ZLVaddsos(p, k, static_cast<int>(at), types.get(), begs.get(), inds.get(),
                       weights.get());
        if (rc == 0) rc = ZLVupdatemodel(p);
      }
    }
  }
  // Quadratic constraints in order, both parts mapped.
  for (int32_t k = 0; rc == 0 && k < w->nqc; ++k) {
    const int32_t nl = w->qclend[k] - w->qclbeg[k];
    const int32_t nqt = w->qcqend[k] - w->qcqbeg[k];
    prebuf<int> lind(env, nl);
    prebuf<double> lval(env, nl);
    prebuf<int> qr(env, nqt);
    prebuf<int> qc(env, nqt);
    prebuf<double> qv(env, nqt);
    if (!lind.ok() || !lval.ok() || !qr.ok() || !qc.ok() || !qv.ok()) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    int32_t a = 0;
    for (int32_t q = w->qclbeg[k]; q < w->qclend[k]; ++q) {
      const int32_t m = t->colmap[w->qclind[q]];
      if (m < 0) continue;
      lind[a] = m;
      lval[a++] = w->qclval[q];
    }
    int32_t b = 0;
    for (int32_t q = w->qcqbeg[k]; q < w->qcqend[k]; ++q) {
      const int32_t m1 = t->colmap[w->qcqrow[q]];
      const int32_t m2 = t->colmap[w->qcqcol[q]];
      if (m1 < 0 || m2 < 0) continue;
      qr[b] = m1;
      qc[b] = m2;
      qv[b++] = w->qcqval[q];
    }
    // A constraint whose origin is negative or beyond the model's own constraints is added without
    // a name.
    const int32_t orig = w->qcorig[k];
    const char *name = orig >= 0 && orig < names->numqconstrs && names->qcname != nullptr
                           ? names->qcname[orig]
                           : nullptr;
    rc = ZLVaddqconstr(p, a, lind.get(), lval.get(), b, qr.get(), qc.get(), qv.get(),
                       w->qcsense[k], w->qcrhs[k], name);
  }
  if (rc == 0 && w->nqc > 0) rc = ZLVupdatemodel(p);
  if (rc == 0 && w->nnlcons > 0) rc = carrynlrows(env, w, t, p);
  if (rc == 0 && w->ncones > 0) rc = buildcones(model, w, t, p);
  // Comes last among the additions because it reads the final upper bounds, which the cone step
  // may have relaxed.
  if (rc == 0 && w->npwl > 0) rc = storepwl(env, w, t, p, pcols);
  if (rc == 0) {
    mdldata *pd = p->data;
    if (w->mipmode == 0 && w->structclass > 0) {
      pd->state = w->structclass;
      model->data->state = w->structclass;
    }
    // The seed depends on the sizes alone, so equal dimensions give equal seeds: 10 columns, 5
    // rows and 30 entries give 130 + 35 + 690 = 855.
    mdlsetseed(p, 13 * int64_t{pcols} + 7 * int64_t{prows} + 23 * pnnz, nullptr);
    if (w->coltype != nullptr) {
      rc = statrowmatrix(p);
      if (rc == 0) rc = prerowsbinlast(p, pd->vtype, w->work);
    }
  }
  // Both outputs are still null here, so the caller receives nothing to free. The records go with
  // the transform and cannot be recovered from the working model.
  if (rc != 0) {
    mdlfree(&p);
    pretransfree(env, &t);
    return rc;
  }
  // The sizes are read from the finished model and not from pcols and prows, since the cone step
  // can add further rows.
  t->precols = p->data->numvars;
  t->prerows = p->data->numconstrs;
  t->crushcols = t->precols;
  *presolvedP = p;
  *transP = t;
  return 0;
}

}  // namespace zelvon
