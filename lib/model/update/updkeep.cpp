// What a model update keeps of the basis, the warm start and the scaling: the check of the
// caller's start vectors and basis, the basis carried over an update that appends first, the
// keep mode of a structural update, the warm-start record it leaves, and the scale factors that
// survive row changes.
#include <algorithm>
#include <cstring>

#include "env/params/params.h"
#include "lp/factor/scaling.h"
#include "lp/services/spxsolget.h"
#include "lp/dual/spxwork.h"
#include "model/store/deactview.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/update/updsteps.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t NOTGIVEN_STATUS = -10;
constexpr double NOVALUE = 1e100;  // start entries at or above are not given

// Status of an added column by its queued bounds: at its finite lower bound, else at its finite
// upper bound, else free.
int32_t addedstatus(double lb, double ub, double inf) {
  // A finite lower bound wins over a finite upper one: bounds [0, 5] give -1, (-inf, 5] gives -2
  // and a free column -3. All three are negative, so an added column enters nonbasic and leaves
  // the number of basics unchanged.
  if (lb > -inf) return -1;
  if (ub < inf) return -2;
  return -3;
}

// The statuses of the current basis: the work area's, else a usable warm-start basis.
void findbasis(updctx &ctx) {
  ZLVmodel *model = ctx.model;
  // Cleared first because callers test ctx.basis for null; basisrowoff is set only when a basis is
  // found and means nothing otherwise.
  ctx.basis = nullptr;
  ctx.basisfromwork = false;
  ctx.basisqp = false;
  const int32_t n = ctx.data->numvars;
  const int32_t m = ctx.data->numconstrs;
  if (model->lpwork != nullptr && model->lpwork->vstat != nullptr) {
    ctx.basis = model->lpwork->vstat;
    ctx.basisfromwork = true;
    ctx.basisqp = modelisqp(model) != 0;
    // For a QP the row statuses start further into the work area's array: with n = 3 and m = 2
    // they begin at index 8, not 3. Column statuses start at 0 in both layouts.
    ctx.basisrowoff = ctx.basisqp ? 2 * n + m : n;
  } else if (mdlhaswarmbasis(model) != 0) {
    ctx.basis = model->warmstart->basis;
    ctx.basisrowoff = n;
  }
}

}  // namespace

// Sorts the caller's vectors by which parts are complete. In startstate, 2 means both primal and
// dual values are present, 3 primal only, 4 dual only and 0 nothing usable. A basis in state 3 was
// built by the update itself and is not checked again here.
void mdlupdwarmcheck(ZLVmodel *model) {
  mdlwarmstart *ws = model->warmstart;
  if (ws == nullptr) return;
  const int32_t c = model->data->numvars;
  const int32_t r = model->data->numconstrs;
  const int32_t n = ws->size;
  if (ws->starts != nullptr && n >= 1 && ws->startstate >= 1 && ws->startstate <= 4) {
    const int32_t s = ws->startstate;
    // f is the length of the leading run of given entries. With c = 3 columns and r = 2 rows, f =
    // 5 is a complete pair, while f = 3 with n = 5 means the columns are given but the first row
    // value is missing.
    int32_t f = 0;
    while (f < n && ws->starts[f] < NOVALUE) ++f;
    if (r >= 1 && f == c + r) {
      if (s == 1) ws->startstate = 2;
    } else if (f == n) {
      // Every entry is given but the length does not match columns plus rows, or the model has no
      // rows, so the vector cannot be split into its two parts.
      ws->startstate = 0;
    } else if (f >= c) {
      // The primal part is complete and the dual part is not. A vector in state 4 was meant as
      // dual only, so nothing of it remains.
      ws->startstate = s == 4 ? 0 : 3;
    } else {
      // A column value is missing, so only the dual part can still count. g ends at the first
      // missing entry from index c on, or at n if there is none; with c = 3, r = 2, n = 5 and both
      // row values given, g = 5 and the state becomes 4.
      int32_t g = c >= n ? c : n;
      for (int32_t i = c; i < n; ++i) {
        if (ws->starts[i] >= NOVALUE) {
          g = i;
          break;
        }
      }
      ws->startstate = (r >= 1 && g >= c + r && s != 3) ? 4 : 0;
    }
  }
  if (ws->basis != nullptr && n >= 1 && (ws->basisstate == 1 || ws->basisstate == 2)) {
    int32_t m = 0;
    int32_t basic = 0;
    while (m < n && ws->basis[m] != NOTGIVEN_STATUS) {
      if (ws->basis[m] >= 0) ++basic;
      ++m;
    }
    // The statuses must cover exactly c + r entries without a gap, and a basis needs one basic
    // variable per row. With numqnzs above 0 the number of basics is not held to the row count.
    if (m == c + r && (basic == r || model->data->numqnzs > 0)) {
      ws->basisstate = 2;
    } else {
      logmsg(model->env, "Warning, invalid warm-start basis discarded\n");
    }
  }
}

// Takes a compact copy of the statuses, old columns then old rows, before the model's dimensions
// change. With no basis it returns 0 and leaves *savedP null, which mdlupdcarrybasis accepts. The
// caller owns the copy until it passes it on. A warm-start basis counts only in state 2 or 3, so a
// caller's basis in state 1 must first go through mdlupdwarmcheck.
int mdlupdsavebasis(ZLVmodel *model, int32_t **savedP) {
  *savedP = nullptr;
  const int32_t c = model->data->numvars;
  const int32_t r = model->data->numconstrs;
  const spxwork *work = model->lpwork;
  const mdlwarmstart *ws = model->warmstart;
  const int32_t *cols = nullptr;
  const int32_t *rows = nullptr;
  if (work != nullptr && work->vstat != nullptr) {
    cols = work->vstat;
    rows = work->vstat + (modelisqp(model) != 0 ? 2 * c + r : c);
  } else if (ws != nullptr && (ws->basisstate == 2 || ws->basisstate == 3) &&
             ws->basis != nullptr && ws->size >= 1) {
    cols = ws->basis;
    rows = ws->basis + c;
  }
  if (cols == nullptr) return 0;
  const size_t total = static_cast<size_t>(c) + static_cast<size_t>(r);
  auto *saved = static_cast<int32_t *>(envmalloc(model->env, std::max<size_t>(total, 1) * 4));
  if (saved == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (c > 0) std::memcpy(saved, cols, static_cast<size_t>(c) * sizeof(int32_t));
  if (r > 0) std::memcpy(saved + c, rows, static_cast<size_t>(r) * sizeof(int32_t));
  // Freed only after the copies, since cols and rows may point into this record.
  mdlfreewarmstart(model);
  *savedP = saved;
  return 0;
}

// Builds the warm-start record for the enlarged model from the saved copy and takes ownership of
// saved, freeing it on success and on failure alike. oldcols and oldrows must be the dimensions at
// the time of the save, because they locate the row part inside the copy.
int mdlupdcarrybasis(ZLVmodel *model, int32_t *saved, int32_t oldcols, int32_t oldrows) {
  if (saved == nullptr) return 0;
  ZLVenv *env = model->env;
  const mdlpending *pend = model->pending;
  const mdlpendcols *cols = pend->cols;
  const mdlpendrows *rows = pend->rows;
  const int32_t kc = cols != nullptr ? cols->count : 0;
  const int32_t kr = rows != nullptr ? rows->count : 0;
  const int32_t nr = rows != nullptr ? rows->nranges : 0;
  const int32_t size = oldcols + oldrows + kc + kr + nr;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  auto *ws = static_cast<mdlwarmstart *>(envcalloc(env, 1, sizeof(mdlwarmstart)));
  int32_t *basis = nullptr;
  if (ws != nullptr) basis = static_cast<int32_t *>(envmalloc(env, std::max(size, 1) * 4ul));
  if (ws == nullptr || basis == nullptr) {
    envfree(env, ws);
    envfree(env, saved);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t at = 0;
  // New columns and range columns go between the old columns and the old rows, so old row i moves
  // from oldcols + i to oldcols + kc + nr + i. With oldcols = 3, kc = 2 and nr = 1, row 0 moves
  // from index 3 to 6.
  for (int32_t j = 0; j < oldcols; ++j) basis[at++] = saved[j];
  for (int32_t j = 0; j < kc; ++j) basis[at++] = addedstatus(cols->lb[j], cols->ub[j], inf);
  for (int32_t j = 0; j < nr; ++j) basis[at++] = 0;
  for (int32_t i = 0; i < oldrows; ++i) basis[at++] = saved[oldcols + i];
  for (int32_t i = 0; i < kr; ++i) basis[at++] = 0;
  ws->basis = basis;
  ws->size = size;
  ws->basisstate = 3;
  envfree(env, saved);
  mdlfreewarmstart(model);
  model->warmstart = ws;
  return 0;
}

// Sets ctx.keep: 2 keeps the simplex work area, 1 carries only basis statuses into a new record, 0
// keeps nothing. The mode starts at the best level possible and each test can only lower it, so
// the early tests look for reasons to give up the basis and the later ones for reasons to give up
// the work area.
void mdlupdkeepmode(updctx &ctx) {
  ZLVmodel *model = ctx.model;
  ZLVenv *env = ctx.env;
  mdldata *d = ctx.data;
  const mdlpending *pend = ctx.pend;
  findbasis(ctx);
  if (ctx.basis == nullptr) {
    ctx.keep = 0;
    return;
  }
  const int32_t *b = ctx.basis;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  int k = model->lpwork != nullptr ? 2 : 1;
  auto rowbits = [&](int32_t r) { return pend->constrflags[r]; };
  auto colbits = [&](int32_t j) { return pend->varflags[j]; };
  if (modelismip(model) != 0) k = 0;
  if (k > 0 && ctx.cols(VCHG_VTYPE) > 0) {
    for (int32_t j = 0; j < n && k > 0; ++j) {
      // A type change counts against the basis only if the new type is not continuous.
      if ((colbits(j) & VCHG_VTYPE) != 0 && pend->vtype[j] != 'C') k = 0;
    }
  }
  if (ctx.multiobj) k = std::min(k, 1);
  if (k > 0 && ctx.rows(CCHG_DELETE) + ctx.rows(CCHG_DEACT) > 0) {
    for (int32_t r = 0; r < m && k > 0; ++r) {
      // A removed row must take its own basic slack with it. With 3 rows and 3 basics, dropping a
      // row whose slack is nonbasic would leave 3 basics for 2 rows.
      if ((rowbits(r) & (CCHG_DELETE | CCHG_DEACT)) != 0 && b[ctx.basisrowoff + r] < 0) k = 0;
    }
    model->updwork += m;
  }
  if (k > 0 && ctx.cols(VCHG_DELETE) > 0) {
    for (int32_t j = 0; j < n && k > 0; ++j) {
      // The reverse case: removing a basic column leaves one basic too few for the rows that stay.
      if ((colbits(j) & VCHG_DELETE) != 0 && b[j] >= 0) k = 0;
    }
    model->updwork += n;
  }
  if (k > 0 && ctx.addcols > 0) {
    for (int32_t j = 0; j < ctx.addcols && k > 0; ++j) {
      if (pend->cols->vtype != nullptr && pend->cols->vtype[j] != 'C') k = 0;
    }
  }
  const mdlwarmstart *ws = model->warmstart;
  // Changing coefficients of nonbasic columns leaves the basis matrix as it was; one basic column
  // among them changes it, and the parameter then decides between mode 1 and 0. coefkept makes
  // mdlupdwarmrecord set lpword, and while that is set this scan is skipped.
  if (k > 0 && ctx.coefs > 0 && (ws == nullptr || ws->lpword == 0)) {
    const mdlpendcoefs *coefs = pend->coefs;
    bool basic = false;
    for (int64_t t = 0; t < coefs->count && !basic; ++t) basic = b[coefs->var[t]] >= 0;
    if (basic) {
      k = env->par[P_ZELV_PAR_WARMBASIS].i != 0 ? std::min(k, 1) : 0;
      ctx.coefkept = k > 0;
    }
    model->updwork += static_cast<double>(coefs->count);
  }
  // The QP simplex's KKT system holds A twice; a kept one would go on solving the old matrix.
  if (k == 2 && ctx.coefs > 0 && modelisqp(model) != 0 && model->derived2 != nullptr) k = 1;
  if (k > 0 && ctx.qterms > 0) {
    const mdlpendcoefs *q = pend->qterms;
    bool basic = false;
    for (int64_t t = 0; t < q->count && !basic; ++t) {
      // For quadratic terms both var and constr hold column indices, so both are looked up in the
      // column part of the statuses.
      basic = b[q->var[t]] >= 0 || b[q->constr[t]] >= 0;
    }
    k = basic ? 0 : std::min(k, 1);
    model->updwork += static_cast<double>(q->count);
  }
  if (ctx.delqdue) k = 0;
  // Changes on this list still allow the statuses to be carried, but not the work area itself.
  if (k == 2 && (ctx.nlstruct > 0 || ctx.nlrows > 0 || ctx.gcstruct > 0 || ctx.soswork > 0 ||
                 ctx.sensedue || ctx.addcols > 0 || ctx.addrows > 0 || ctx.addranges > 0 ||
                 ctx.cols(VCHG_OBJ) > 0 || ctx.rows(CCHG_SENSE) > 0 || ctx.rows(CCHG_RHS) > 0 ||
                 ctx.rows(CCHG_REACT) > 0 || ctx.pwlstaged || pend->pwlobj != nullptr)) {
    k = 1;
  }
  // The simplex work area reads the columns through views of the model's arrays and holds its
  // own row-wise copy of the matrix and its dimensions; coefficient changes (which may move the
  // column arrays) and removals leave those stale, so only the basis statuses are carried.
  if (k == 2 && (ctx.coefs > 0 || ctx.rows(CCHG_DELETE) > 0 || ctx.cols(VCHG_DELETE) > 0)) k = 1;
  // The data stays in the scaled form the kept work area was built on.
  if (k == 2) ctx.scaled = 0;
  if (d->numpwlobjvars != 0 && k == 2) k = d->npwlcols == 0 ? 2 : 1;
  if (k == 2 && ctx.bounds > 0 && modelisqp(model) == 0) {
    const mdlpendbnds *bnd = pend->bounds;
    const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
    int32_t freechanges = 0;
    // Compares a column's infinite sides before and after the update. Moving [0, 10] to (-inf, 10]
    // makes it upper-bounded only, which costs the work area; moving [0, inf) to free is just
    // counted. Pending entries equal to the unchanged markers keep the old side.
    auto test = [&](int32_t j) {
      const uint8_t before = d->bndflags[j];
      bool loinf = (before & BND_LOINF) != 0;
      bool upinf = (before & BND_UPINF) != 0;
      if (bnd->lo[j] != PEND_LOUNCHANGED) loinf = bnd->lo[j] <= -inf;
      if (bnd->up[j] != PEND_UPUNCHANGED) upinf = bnd->up[j] >= inf;
      const uint8_t after = static_cast<uint8_t>((loinf ? BND_LOINF : 0) | (upinf ? BND_UPINF : 0));
      if ((before == BND_LOINF) != (after == BND_LOINF)) k = 1;
      if ((before == (BND_LOINF | BND_UPINF)) != (after == (BND_LOINF | BND_UPINF))) {
        ++freechanges;
      }
    };
    // A column on both lists is tested twice with the same outcome; freechanges is only compared
    // with zero, so the double count has no effect.
    for (int32_t t = 0; t < bnd->nlo; ++t) test(bnd->lolist[t]);
    for (int32_t t = 0; t < bnd->nup; ++t) test(bnd->uplist[t]);
    if (freechanges > 0 && model->lpwork != nullptr) model->lpwork->boundsflip = -1;
    model->updwork += bnd->nlo + bnd->nup;
  }
  ctx.keep = k;
}

// The state picks the wording of the warning, so it has to be read before the record is
// invalidated. In state 0 the record is invalidated without a message.
void mdlupddropvectors(ZLVmodel *model) {
  mdlwarmstart *ws = model->warmstart;
  if (ws == nullptr) return;
  ZLVenv *env = model->env;
  switch (ws->startstate) {
    case 1:
    case 2:
      logmsg(env, "Warning: LP warm-starts, PStart/DStart, discarded due to model modification\n");
      break;
    case 3:
      logmsg(env, "Warning: LP warm-start, PStart, discarded due to model modification\n");
      break;
    case 4:
      logmsg(env, "Warning: LP warm-start, DStart, discarded due to model modification\n");
      break;
    default:
      break;
  }
  mdlinvalwarmstart(env, ws);
}

void mdlupdwarmvectors(updctx &ctx) {
  mdlwarmstart *ws = ctx.model->warmstart;
  if (ws == nullptr) return;
  // Changes to bounds, objective, right-hand sides or existing coefficients are not in this list,
  // so the start vectors stay in place for them.
  const bool structural =
      ctx.rows(CCHG_DEACT) > 0 || ctx.rows(CCHG_REACT) > 0 || ctx.rows(CCHG_DELETE) > 0 ||
      ctx.cols(VCHG_DELETE) > 0 || ctx.addrows > 0 || ctx.addranges > 0 || ctx.addcols > 0 ||
      ctx.rows(CCHG_LAZY) > 0 || ctx.gcstruct > 0 || ctx.nlrows > 0 || ctx.nlstruct > 0 ||
      ctx.qcstruct > 0 || ctx.bilins > 0 || ctx.conework > 0;
  if (structural) mdlupddropvectors(ctx.model);
}

// Puts the decision of mdlupdkeepmode into the model's warm-start record. It reads the old
// dimensions, the pending flags and ctx.basis, so it has to run while all of these still describe
// the model before the change.
int mdlupdwarmrecord(updctx &ctx) {
  if (ctx.keep == 0) return 0;
  ZLVmodel *model = ctx.model;
  ZLVenv *env = ctx.env;
  mdldata *d = ctx.data;
  const mdlpending *pend = ctx.pend;
  if (model->warmstart == nullptr) {
    model->warmstart = static_cast<mdlwarmstart *>(envcalloc(env, 1, sizeof(mdlwarmstart)));
    if (model->warmstart == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // The negative size marks a record without vectors: the size tests in mdlupdwarmcheck and
    // mdlupdsavebasis pass over it. Mode 1 replaces it below with the real size.
    model->warmstart->size = -(d->numvars + d->numconstrs);
  }
  mdlwarmstart *ws = model->warmstart;
  if (ctx.coefkept) ws->lpword = 1;
  if (ctx.keep == 2) {
    const mdlpendbnds *bnd = pend->bounds;
    if (bnd != nullptr && bnd->nlo + bnd->nup > 0 && modelisqp(model) == 0) {
      return mdlupdbndbasis(model);
    }
    return 0;
  }
  // Keep mode 1: the statuses of the basis, compacted over the deleted items and extended by
  // the added ones (range columns and added rows get their statuses as they are appended).
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const bool delcols = ctx.cols(VCHG_DELETE) > 0;
  const bool delrows = ctx.rows(CCHG_DELETE) > 0;
  int32_t keptcols = n;
  int32_t keptrows = m;
  if (delcols) keptcols -= ctx.cols(VCHG_DELETE);
  if (delrows) keptrows -= ctx.rows(CCHG_DELETE);
  // Range columns count as columns. From n = 4 and m = 3, deleting one column and adding two
  // columns, one range and one row gives newcols = 6, newrows = 4 and size = 10.
  const int32_t newcols = keptcols + ctx.addcols + ctx.addranges;
  const int32_t newrows = keptrows + ctx.addrows;
  const int32_t size = newcols + newrows;
  const double inf = ctx.inf;
  const bool qp = ctx.basisqp;
  const bool fromwork = ctx.basisfromwork;
  const bool carrystarts = ctx.pwlstaged || d->npwlcols != 0;
  const bool oldnorms = !fromwork && ws->norms != nullptr;
  const bool worknorms = fromwork && !qp && d->dualnormword > 0;
  const bool oldstarts = carrystarts && !fromwork && ws->startstate == 2 && ws->starts != nullptr;
  const bool workstarts = carrystarts && fromwork && !qp;
  const size_t cells = static_cast<size_t>(std::max(size, 1));
  auto *basis = static_cast<int32_t *>(envmalloc(env, cells * sizeof(int32_t)));
  double *norms = nullptr;
  double *starts = nullptr;
  double *olddense = nullptr;  // the work area's norms or solution over n + m entries
  // All memory is obtained before the record's arrays are touched, so running out of it leaves the
  // old basis, norms and starts in place.
  bool ok = basis != nullptr;
  if (ok && (oldnorms || worknorms)) {
    norms = static_cast<double *>(envcalloc(env, cells, sizeof(double)));
    ok = norms != nullptr;
  }
  if (ok && (oldstarts || workstarts)) {
    starts = static_cast<double *>(envmalloc(env, cells * sizeof(double)));
    ok = starts != nullptr;
  }
  if (ok && (worknorms || workstarts)) {
    olddense = static_cast<double *>(envmalloc(env, std::max<size_t>(n + m, 1) * 8));
    ok = olddense != nullptr;
  }
  if (!ok) {
    envfree(env, basis);
    envfree(env, norms);
    envfree(env, starts);
    envfree(env, olddense);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Copies the kept entries of an n + m source (rows from rowoff) into dst in the new layout;
  // added entries get addcol and addrow.
  auto carry = [&](auto *dst, const auto *src, int32_t rowoff, auto addcol, auto addrow) {
    int32_t at = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (!delcols || (pend->varflags[j] & VCHG_DELETE) == 0) dst[at++] = src[j];
    }
    for (int32_t j = 0; j < ctx.addcols; ++j) dst[at++] = addcol(j);
    for (int32_t j = 0; j < ctx.addranges; ++j) dst[at++] = 0;
    for (int32_t r = 0; r < m; ++r) {
      if (!delrows || (pend->constrflags[r] & CCHG_DELETE) == 0) dst[at++] = src[rowoff + r];
    }
    for (int32_t r = 0; r < ctx.addrows; ++r) dst[at++] = addrow(r);
  };
  const mdlpendcols *cols = pend->cols;
  carry(
      basis, ctx.basis, ctx.basisrowoff,
      [&](int32_t j) { return addedstatus(cols->lb[j], cols->ub[j], inf); },
      [](int32_t) { return 0; });
  if (oldnorms) {
    carry(
        norms, ws->norms, n, [](int32_t) { return 0.0; }, [](int32_t) { return 0.0; });
  } else if (worknorms) {
    // Norms only help the next solve, so if they cannot be read they are dropped and the update
    // goes on.
    if (ZLVgetdblattrarray(model, "VDualNorm", 0, n, olddense) == 0 &&
        ZLVgetdblattrarray(model, "CDualNorm", 0, m, olddense + n) == 0) {
      carry(
          norms, olddense, n, [](int32_t) { return 0.0; }, [](int32_t) { return 0.0; });
    } else {
      envfree(env, norms);
      norms = nullptr;
    }
  }
  bool startsset = false;
  if (oldstarts) {
    // 1e101 lies above NOVALUE, so mdlupdwarmcheck reads the entries of added columns and rows as
    // not given.
    carry(
        starts, ws->starts, n, [](int32_t) { return 1e101; }, [](int32_t) { return 1e101; });
    startsset = true;
  } else if (workstarts) {
    // olddense is reused here; the norms were already carried out of it above.
    if (spxgetxsel(model, 0, n, nullptr, olddense) == 0 &&
        spxgetpisel(model, 0, m, nullptr, olddense + n) == 0) {
      carry(
          starts, olddense, n, [](int32_t) { return 1e101; }, [](int32_t) { return 1e101; });
      startsset = true;
    }
  }
  if (!startsset) {
    envfree(env, starts);
    starts = nullptr;
  }
  envfree(env, olddense);
  // ctx.basis may point at this very array, so it is freed after the last carry, and ctx.basis
  // must not be read afterwards unless basisfromwork is set.
  envfree(env, ws->basis);
  envfree(env, ws->norms);
  envfree(env, ws->starts);
  ws->basis = basis;
  ws->norms = norms;
  ws->starts = starts;
  ws->startstate = startsset ? 2 : 0;
  ws->basisstate = 3;
  ws->size = size;
  return 0;
}

// Ends in one of three ways: keepscaled set when no rows change, newscale filled when rows are
// only removed or only added, or neither, in which case no factors are carried over. Each way
// returns 0; only a failed allocation is an error.
int mdlupdscaling(updctx &ctx) {
  if (ctx.scaled == 0) return 0;
  ZLVmodel *model = ctx.model;
  ZLVenv *env = ctx.env;
  mdldata *d = ctx.data;
  const int method = env->par[P_Method].i;
  const int pricing = env->par[P_SimplexPricing].i;
  if (method != 1 || (pricing != -1 && pricing != 1)) return 0;
  if (ctx.cols(VCHG_DELETE) > 0 || ctx.addcols > 0 || ctx.cols(VCHG_VTYPE) > 0 ||
      ctx.cols(VCHG_OBJ) > 0 || ctx.rows(CCHG_RHS) > 0 || ctx.coefs > 0 || ctx.qterms > 0 ||
      ctx.pwlstaged || ctx.soswork > 0 || ctx.gcstruct > 0 || ctx.nlrows > 0 || ctx.nlstruct > 0 ||
      ctx.delqdue || model->derived1 != nullptr) {
    return 0;
  }
  const int32_t del = ctx.rows(CCHG_DELETE);
  const int32_t deact = ctx.rows(CCHG_DEACT) + ctx.rows(CCHG_REACT);
  if (ctx.addrows == 0 && del == 0 && deact == 0) {
    ctx.keepscaled = true;
    return 0;
  }
  // Removals, including rows switched off or on, need no new factors, and pure additions need them
  // just for the new rows. A mix of the two, or added rows with ranges, gives up the factors.
  const bool onlyremovals = ctx.addrows == 0;
  const bool onlyadds = del == 0 && deact == 0 && ctx.addranges == 0;
  if ((!onlyremovals && !onlyadds) || d->colscale == nullptr) return 0;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const int32_t keptrows = m - del;
  const size_t total = static_cast<size_t>(n + keptrows + ctx.addrows);
  auto *scale = static_cast<double *>(envmalloc(env, std::max<size_t>(total, 1) * 8));
  if (scale == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(scale, d->colscale, static_cast<size_t>(n) * sizeof(double));
  // The new array holds n column factors, then the kept rows in their old order, then the added
  // rows at a neutral 1.0. With n = 3, m = 4, one deletion and no additions it has 6 entries.
  int32_t at = n;
  for (int32_t r = 0; r < m; ++r) {
    // With rows only added there are no row flags to read.
    if (del > 0 && (ctx.pend->constrflags[r] & CCHG_DELETE) != 0) continue;
    scale[at++] = d->rowscale != nullptr ? d->rowscale[r] : 1.0;
  }
  for (int32_t r = 0; r < ctx.addrows; ++r) scale[at++] = 1.0;
  ctx.newscale = scale;
  ctx.newobjscale = d->objscale;
  model->updwork += n + m;
  return 0;
}

// Moves the factors from ctx to the model data and clears ctx.newscale, so a second call does
// nothing. numconstrs must already be the new row count here, as the number of old rows is derived
// from it.
void mdlupdinstallscale(updctx &ctx) {
  if (ctx.newscale == nullptr) return;
  mdldata *d = ctx.data;
  envfree(ctx.env, d->scalework);
  d->scalework = ctx.newscale;
  ctx.newscale = nullptr;
  d->savedobjscale = ctx.newobjscale;
  if (ctx.addrows == 0) {
    d->scalevalid = d->numconstrs + d->numvars;
  } else {
    // Only the factors of the old rows and the columns are marked valid: with 3 columns and 5 rows
    // of which 2 are new, scalevalid is 6 and the call below gets 3, the index of the first added
    // row.
    d->scalevalid = d->numvars + d->numconstrs - ctx.addrows;
    sclscalenewcols(d, d->numconstrs - ctx.addrows, nullptr);
  }
}

}  // namespace zelvon
