// The model update driver: the early exits, the counting of what is queued, the changes the
// driver applies itself (names, tags, model name), the order of the steps, what of the last
// optimization is dropped, and the success and failure endings.
#include "model/update/mdlupdate.h"

#include <algorithm>
#include <cstring>

#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "features/multiobj/multiobj.h"
#include "features/tune/tune.h"
#include "lp/dual/spxmodel.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/scaling.h"
#include "lp/pwl/pwlobj.h"
#include "lp/pwl/pwlpend.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/store/deactview.h"
#include "model/store/mipstarts.h"
#include "model/store/rowmatrix.h"
#include "model/update/pending.h"
#include "model/update/updsteps.h"
#include "nonlinear/genconstr/gcpend.h"
#include "nonlinear/expr/nlpend.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "presolve/presolve.h"
#include "remote/rmtmodel.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"
#include "runtime/sort.h"

namespace zelvon {

namespace {

// Moves everything queued in the pending record into the model data. A remote model goes to its
// own update; otherwise runupdate appends variables and constraints the record already counts,
// tallies the queue into the shared updctx and applies names and tags. An update holding nothing
// else ends there. All others pass through structural, which decides what of the old solve
// survives, drops the rest, runs changesteps and refreshes the counts. Success discards the queued
// changes, while failure frees the pending record.
constexpr int32_t NAMECOMPACT_LIMIT = 100000;
constexpr int32_t TAGCOMPACT_LIMIT = 1024;

// End of the used part of the matrix storage, taken from the last column. The test for an empty
// model avoids reading before the start of the arrays.
int64_t matrixend(const mdldata *d) {
  return d->numvars > 0 ? d->vbeg[d->numvars - 1] + d->vlen[d->numvars - 1] : 0;
}

// Drops the results of the last optimization and the records derived from the model data.
// With solution set the solution record is cleared too; with lpwork the simplex work area goes,
// with derived2 the second derived data record.
void dropresults(ZLVmodel *model, bool solution, bool lpwork, bool derived2) {
  ZLVenv *env = model->env;
  // Attributes are unbound first because they may refer to the records that are freed next.
  attrunbindall(model);
  statfreerowmatrix(model);
  mdlfree(&model->presolved);
  mdlfree(&model->barmodel);
  mdlfree(&model->scenmodel);
  mdlfreedata(env, &model->derived1);
  mdlresetlpinfo(env, model->lpinfo);
  if (solution) mdlclearsolution(env, model->solution);
  mdlresetmipinfo(model);
  mdlfreeiisinfo(model);
  tunefreeresult(env, &model->tune);
  mipfree(env, &model->search);
  pretransfree(env, &model->pretrans);
  if (lpwork) mdlfreelpwork(&model->lpwork);
  if (derived2) mdlfreedata(env, &model->derived2);
  model->status = ZLV_LOADED;
}

template <typename T>
void freeclear(ZLVenv *env, T *&p) {
  envfree(env, p);
  p = nullptr;
}

// Copies the queued strings of the flagged items into the data's array, creating it (cap
// entries, all NULL) when absent. Returns the number of NULL strings copied, or -1 when the
// array cannot be created.
int32_t copystrings(ZLVenv *env, char **&array, int32_t cap, const int32_t *flags, int32_t bit,
                    int32_t count, char *const *queued) {
  if (array == nullptr && cap > 0) {
    array = static_cast<char **>(envcalloc(env, static_cast<size_t>(cap), sizeof(char *)));
    if (array == nullptr) return -1;
  }
  int32_t nulls = 0;
  for (int32_t i = 0; i < count; ++i) {
    if ((flags[i] & bit) == 0) continue;
    // Only the pointer is taken, so the characters must outlive the pending record, which is
    // discarded at the end of a successful update.
    array[i] = queued[i];
    if (queued[i] == nullptr) ++nulls;
  }
  return nulls;
}

// Queued variables and constraints that later changes may address (UpdateMode 1) are appended
// before anything else.
int appendfirst(updctx &ctx) {
  ZLVmodel *model = ctx.model;
  ZLVenv *env = ctx.env;
  mdldata *d = ctx.data;
  mdlpending *pend = ctx.pend;
  const int32_t c = d->numvars;
  const int32_t r = d->numconstrs;
  int32_t *saved = nullptr;
  // The basis is saved while the data still has its old size; c and r tell mdlupdcarrybasis later
  // which part of the grown model it covers.
  int rc = mdlupdsavebasis(model, &saved);
  if (rc != 0) return rc;
  sclunscalemodel(model, 0);
  const mdlpendcols *cols = pend->cols;
  const mdlpendrows *rows = pend->rows;
  const int32_t kc = cols != nullptr ? cols->count : 0;
  const int32_t kr = rows != nullptr ? rows->count : 0;
  const int32_t nr = rows != nullptr ? rows->nranges : 0;
  // Column room covers the variables, one entry per constraint and one column per queued range,
  // and each range also needs one matrix entry. With 10 variables, 5 constraints and a queue of 2
  // variables, 3 constraints and 1 range, that is 10 + 5 + 2 + 3 + 1 = 21 columns.
  const int64_t needcols = static_cast<int64_t>(c) + r + kc + kr + nr;
  const int64_t needrows = static_cast<int64_t>(r) + kr;
  const int64_t neednnz = matrixend(d) + (kc > 0 ? cols->nnz : 0) + (kr > 0 ? rows->nnz : 0) + nr;
  if (d->colcap < needcols) rc = mdlgrowcols(model, static_cast<int32_t>(needcols));
  if (rc == 0 && d->rowcap < needrows) rc = mdlgrowrows(model, static_cast<int32_t>(needrows));
  if (rc == 0 && d->nnzcap < neednnz) {
    const size_t n = static_cast<size_t>(neednnz);
    // Each array is stored back as soon as it has grown, since the old pointer is no longer valid
    // then. nnzcap is raised only after both have grown, so it never promises more than the
    // shorter array holds.
    auto *ind = static_cast<int32_t *>(envrealloc(env, d->vind, n * sizeof(int32_t)));
    if (ind == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      d->vind = ind;
      auto *val = static_cast<double *>(envrealloc(env, d->vval, n * sizeof(double)));
      if (val == nullptr) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      } else {
        d->vval = val;
        d->nnzcap = neednnz;
      }
    }
  }
  if (rc != 0) {
    envfree(env, saved);
    return rc;
  }
  // Without a basis to carry, start vectors of the old size would be read past their end.
  if (saved == nullptr) mdlupddropvectors(model);
  rc = mdlupdcarrybasis(model, saved, c, r);
  if (rc != 0) return rc;
  if (kc == 0) {
    rc = mdlupdaddrows(model);
  } else if (kr == 0) {
    mdlupdaddcols(model);
  } else {
    rc = mdlupdappendboth(model);
  }
  // countqueue reads these counts next. Left as they are, they would make changesteps append the
  // same variables and constraints a second time. They are cleared before rc is tested, so a
  // failed append resets them too.
  if (pend->cols != nullptr) {
    pend->cols->count = 0;
    pend->cols->nnz = 0;
  }
  if (pend->rows != nullptr) {
    pend->rows->count = 0;
    pend->rows->nranges = 0;
    pend->rows->nnz = 0;
  }
  if (rc != 0) return rc;
  // The change flags must reach the new sizes, because countqueue scans them up to the data's
  // current variable and constraint counts.
  rc = mdlupdgrowflags(env, pend, d);
  if (rc != 0) return rc;
  dropresults(model, false, false, true);
  ctx.addedfirst = true;
  // The attribute table is always rebuilt here because the model has grown; the type counts are
  // redone only when variables were added.
  return mdlrefreshcounts(model, 1, 0, c < d->numvars ? 1 : 0);
}

// What is queued, by kind.
void countqueue(updctx &ctx) {
  ZLVmodel *model = ctx.model;
  mdldata *d = ctx.data;
  mdlpending *pend = ctx.pend;
  ctx.numvars = d->numvars;
  ctx.numconstrs = d->numconstrs;
  // Data whose column negation was decided (either way) is brought back to the caller's form,
  // so that the next solve decides it again for the changed bounds.
  ctx.scaled = d->colscale != nullptr || d->negcols != 0 ? 1 : 0;
  if ((pend->flags & PEND_CONSTRFLAGS) != 0 && pend->constrflags != nullptr) {
    for (int32_t r = 0; r < d->numconstrs; ++r) {
      const int32_t bits = pend->constrflags[r];
      if (bits == 0) continue;
      // Tallies each kind of change separately: bits with value 5 raise rowbits[0] and rowbits[2]
      // by one. The steps later test these tallies instead of scanning the flags again.
      for (int b = 0; b < 14; ++b) ctx.rowbits[b] += (bits >> b) & 1;
    }
    model->updwork += d->numconstrs;
  }
  if ((pend->flags & PEND_VARFLAGS) != 0 && pend->varflags != nullptr) {
    for (int32_t j = 0; j < d->numvars; ++j) {
      const int32_t bits = pend->varflags[j];
      if (bits == 0) continue;
      for (int b = 0; b < 13; ++b) ctx.colbits[b] += (bits >> b) & 1;
    }
    model->updwork += d->numvars;
  }
  // Deleted and renamed items leave unused strings behind. This running total over all updates
  // decides when structural compacts the names.
  model->delnames +=
      ctx.rows(CCHG_DELETE) + ctx.rows(CCHG_NAME) + ctx.cols(VCHG_DELETE) + ctx.cols(VCHG_NAME);
  if (const mdlpendqc *qc = pend->qcs; qc != nullptr) {
    if (qc->chg != nullptr) {
      // The flags cover only the constraints that existed when they were set up, which need not
      // match the data's count, so the scan stops at the smaller of the two.
      const int32_t covered = std::min(d->numqconstrs, qc->nexist);
      for (int32_t i = 0; i < covered; ++i) {
        const int32_t bits = qc->chg[i];
        // A constraint with several structural bits counts once. Names and tags are tallied apart
        // because they alone do not make an update structural.
        if ((bits & (QCHG_DELETE | QCHG_SENSE | QCHG_RHS | QCHG_IISFORCE)) != 0) ++ctx.qcstruct;
        if ((bits & QCHG_NAME) != 0) ++ctx.qcrenames;
        if ((bits & QCHG_TAG) != 0) ++ctx.qctags;
      }
    }
    ctx.qcstruct += qc->count;
  }
  if (pend->rows != nullptr) {
    ctx.addrows = pend->rows->count;
    ctx.addranges = pend->rows->nranges;
  }
  if (pend->cols != nullptr) ctx.addcols = pend->cols->count;
  if (pend->coefs != nullptr) ctx.coefs = pend->coefs->count;
  if (pend->qterms != nullptr) ctx.qterms = pend->qterms->count;
  if (pend->bounds != nullptr) ctx.bounds = pend->bounds->nlo + pend->bounds->nup;
  if (const mdlpendsos *sos = pend->sos; sos != nullptr) {
    // Serves as a signal that there is SOS work rather than as a count of constraints: a deletion
    // or change array adds just one.
    ctx.soswork = sos->count + (sos->del != nullptr ? 1 : 0) + (sos->chg != nullptr ? 1 : 0);
  }
  int gcs = 0;
  int gcn = 0;
  gcpendkinds(pend->genconstrs, &gcs, &gcn);
  ctx.gcstruct = gcs;
  ctx.gcnames = gcn;
  int nlrows = 0;
  nlrowspending(pend->nlrows, &nlrows);
  ctx.nlrows = nlrows;
  int nls = 0;
  int nln = 0;
  int nlt = 0;
  nlpendsummary(pend->nl, &nls, &nln, &nlt);
  ctx.nlstruct = nls;
  ctx.nlnames = nln;
  ctx.nltags = nlt;
  if (pend->bilins != nullptr) ctx.bilins = pend->bilins->count;
  if (const mdlpendcones *cones = pend->cones; cones != nullptr) {
    ctx.conework = cones->count + (cones->extra != nullptr ? 1 : 0);
  }
  ctx.multiobj = pend->multiobj != nullptr;
  ctx.scenarios = pend->scenarios != nullptr;
  ctx.starts = pend->starts != nullptr;
  ctx.pwlstaged = ctx.cols(VCHG_PWLOBJ) > 0;
  // A queued sense of 0 means none was set, and setting the sense the model already has is no
  // change.
  ctx.sensedue = pend->modelsense != 0 && pend->modelsense != d->objsense;
  // The stored constant includes the sense factor and the piecewise-linear part. A queued 5 with
  // sense -1 and pwlobjcon 2 corresponds to a stored -3, so nothing is due if -3 is already there.
  // When the sense or the piecewise-linear terms change as well, the comparison would use outdated
  // parts, so the step is always due.
  if (pend->objcon < PEND_NOOBJCON) {
    ctx.objcondue =
        ctx.pwlstaged || ctx.sensedue || pend->objcon * d->objsense + d->pwlobjcon != d->objcon;
  }
  ctx.delqdue = pend->delq != 0 && d->numqnzs > 0;
}

// The changes the driver applies itself: names, tags and the model name.
int applynames(updctx &ctx) {
  ZLVmodel *model = ctx.model;
  ZLVenv *env = ctx.env;
  mdldata *d = ctx.data;
  mdlpending *pend = ctx.pend;
  if (pend->modelname != nullptr) {
    // Unlike the item names, the model name is copied, terminator included. If the reallocation
    // fails, the old name stays in place.
    const size_t len = std::strlen(pend->modelname) + 1;
    auto *name = static_cast<char *>(envrealloc(env, d->modelname, len));
    if (name == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memcpy(name, pend->modelname, len);
    d->modelname = name;
  }
  if (ctx.rows(CCHG_TAG) > 0) {
    const int32_t nulls = copystrings(env, d->ctag, d->rowcap, pend->constrflags, CCHG_TAG,
                                      d->numconstrs, pend->ctag);
    if (nulls < 0) return ZLV_ERROR_OUT_OF_MEMORY;
    model->deltags += nulls;
    model->updwork += d->numconstrs;
  }
  if (ctx.rows(CCHG_NAME) > 0) {
    // The index was built from the old names and would go on finding them, so it is dropped before
    // they are replaced.
    nametabfree(env, &d->constrindex);
    if (copystrings(env, d->constrname, d->rowcap, pend->constrflags, CCHG_NAME, d->numconstrs,
                    pend->constrname) < 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    model->updwork += d->numconstrs;
  }
  if (ctx.cols(VCHG_TAG) > 0) {
    const int32_t nulls =
        copystrings(env, d->vtag, d->colcap, pend->varflags, VCHG_TAG, d->numvars, pend->vtag);
    if (nulls < 0) return ZLV_ERROR_OUT_OF_MEMORY;
    model->deltags += nulls;
    model->updwork += d->numvars;
  }
  if (ctx.cols(VCHG_NAME) > 0) {
    nametabfree(env, &d->varindex);
    if (copystrings(env, d->varname, d->colcap, pend->varflags, VCHG_NAME, d->numvars,
                    pend->varname) < 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    model->updwork += d->numvars;
  }
  if (const mdlpendqc *qc = pend->qcs;
      qc != nullptr && qc->chg != nullptr && ctx.qcrenames + ctx.qctags > 0) {
    if (ctx.qcrenames > 0) nametabfree(env, &d->qcindex);
    const int32_t covered = std::min(d->numqconstrs, qc->nexist);
    for (int32_t i = 0; i < covered; ++i) {
      const int32_t bits = qc->chg[i];
      if ((bits & QCHG_TAG) != 0) {
        if (d->qctag == nullptr) {
          d->qctag = static_cast<char **>(
              envcalloc(env, static_cast<size_t>(std::max(d->qccap, 1)), sizeof(char *)));
          if (d->qctag == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
        }
        d->qctag[i] = qc->chgtag[i];
        if (qc->chgtag[i] == nullptr) ++model->deltags;
      }
      if ((bits & QCHG_NAME) != 0) {
        if (d->qcname == nullptr) {
          d->qcname = static_cast<char **>(
              envcalloc(env, static_cast<size_t>(std::max(d->qccap, 1)), sizeof(char *)));
          if (d->qcname == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
        }
        d->qcname[i] = qc->chgname[i];
        ++model->delnames;
      }
    }
    model->updwork += qc->nexist;
  }
  // With structural changes also queued, the names are left in the record for the structural step.
  // Otherwise they are applied here and the record is freed, so nothing remains to be applied
  // later.
  if (ctx.gcnames > 0 && ctx.gcstruct == 0) {
    gcpendapplynames(model, pend->genconstrs);
    gcpendfree(env, &pend->genconstrs);
  }
  // Same split for nonlinear constraints. The record is freed only after both names and tags went
  // in; on an error it stays for mdlupdate to free with the pending record.
  if (ctx.nlstruct == 0 && ctx.nlnames + ctx.nltags > 0) {
    int rc = ctx.nlnames > 0 ? nlpendapplynames(env, pend->nl, d) : 0;
    if (rc == 0 && ctx.nltags > 0) rc = nlpendapplytags(env, pend->nl, model);
    if (rc != 0) return rc;
    nlpendfree(env, &pend->nl);
  }
  return 0;
}

// True when the update changes nothing but names, tags and the model name.
bool namesonly(const updctx &ctx) {
  if (ctx.bounds > 0 || ctx.qterms > 0 || ctx.coefs > 0 || ctx.objcondue || ctx.sensedue ||
      ctx.delqdue) {
    return false;
  }
  // Constraint kinds are listed one by one. A new kind has to be added here, or an update holding
  // only that kind would end before structural runs.
  for (int32_t bit :
       {CCHG_DELETE, CCHG_SENSE, CCHG_RHS, CCHG_LAZY, CCHG_IISFORCE, CCHG_DEACT, CCHG_REACT}) {
    if (ctx.rows(bit) > 0) return false;
  }
  // Variable kinds work the other way round: every bit of the 13 except name and tag counts as
  // structural.
  for (int b = 0; b < 13; ++b) {
    const int32_t bit = 1 << b;
    if (bit != VCHG_NAME && bit != VCHG_TAG && ctx.colbits[b] > 0) return false;
  }
  return ctx.addrows == 0 && ctx.addranges == 0 && ctx.addcols == 0 && ctx.soswork == 0 &&
         ctx.gcstruct == 0 && ctx.nlstruct == 0 && ctx.nlrows == 0 && ctx.qcstruct == 0 &&
         ctx.bilins == 0 && ctx.conework == 0 && !ctx.multiobj && !ctx.scenarios && !ctx.starts;
}

bool tagschanged(const updctx &ctx) {
  return ctx.rows(CCHG_TAG) > 0 || ctx.cols(VCHG_TAG) > 0 || ctx.qctags > 0 || ctx.nltags > 0;
}

// The change, addition and removal steps in their order.
int changesteps(updctx &ctx) {
  ZLVmodel *model = ctx.model;
  ZLVenv *env = ctx.env;
  mdldata *d = ctx.data;
  mdlpending *pend = ctx.pend;
  int rc = 0;
  if (ctx.rows(CCHG_RHS) > 0) mdlupdrhs(model);
  if (ctx.rows(CCHG_SENSE) > 0 && (rc = mdlupdsense(model)) != 0) return rc;
  if (ctx.sensedue) mdlupdmodelsense(model);
  if (ctx.cols(VCHG_OBJ) > 0 && (rc = mdlupdobj(model)) != 0) return rc;
  if (ctx.objcondue) mdlupdobjcon(model);
  if (ctx.delqdue) mdlupddelq(model);
  if (ctx.cols(VCHG_VTYPE) > 0 && (rc = mdlupdvtype(model)) != 0) return rc;
  if (pend->bounds != nullptr && pend->bounds->nlo + pend->bounds->nup > 0) mdlupdbounds(model);

  // Piecewise-linear terms are also reapplied when only bounds, the sense or linear objective
  // coefficients changed, as long as the model has such terms. ctx.pwlbounds was counted in
  // structural.
  if (ctx.pwlstaged || ctx.pwlbounds > 0 || (ctx.cols(VCHG_OBJ) > 0 && d->numpwlobjvars != 0)) {
    if ((rc = pwlapply(model, ctx.pwlbounds)) != 0) return rc;
  }
  if (ctx.multiobj && (rc = mobjapply(model)) != 0) return rc;
  if (ctx.scenarios && (rc = scenstoreresize(model)) != 0) return rc;

  // Set before the steps run because structural reads it afterwards to choose between a full
  // refresh and the short one.
  ctx.appended = ctx.addrows > 0 || ctx.addcols > 0;
  // Duplicate coefficient changes are resolved before the preparation step sees the list. The
  // preparation is also needed without coefficient changes when variables or constraints are about
  // to be appended.
  if (ctx.coefs > 0) {
    if ((rc = mdlupdcoefdedup(env, pend->coefs)) != 0) return rc;
    if ((rc = mdlupdcoefprep(model)) != 0) return rc;
    if ((rc = mdlupdcoefs(model)) != 0) return rc;
  } else if (ctx.appended) {
    if ((rc = mdlupdcoefprep(model)) != 0) return rc;
  }
  if (ctx.qterms > 0 && (rc = mdlupdqterms(model)) != 0) return rc;
  if (ctx.addcols > 0) mdlupdaddcols(model);
  if (ctx.addrows > 0 && (rc = mdlupdaddrows(model)) != 0) return rc;
  if (ctx.appended && (rc = mdlupdgrowflags(env, pend, d)) != 0) return rc;
  if (pend->cols != nullptr) {
    pend->cols->count = 0;
    pend->cols->nnz = 0;
  }

  // These are the counts from before the additions above, the same range countqueue scanned for
  // change bits.
  const int nv = ctx.numvars;
  const int nc = ctx.numconstrs;
  struct userstep {
    int32_t count;
    bool skip;
    int (*step)(ZLVmodel *, int);
    int n;
  };
  // Each row pairs a tally with its update step. coldel and rowdel skip a step when structural has
  // already freed the matching user array because of removals; the queued values are then dropped
  // with it instead of rebuilding an array whose indices are about to shift. Starts have no such
  // condition.
  const userstep steps[] = {
      {ctx.cols(VCHG_BRANCHPRIORITY), ctx.coldel, mdlupdbranchprio, nv},
      {ctx.rows(CCHG_LAZY), ctx.rowdel, mdlupdlazy, nc},
      {ctx.starts ? 1 : 0, false, mdlupdstarts, nv},
      {ctx.cols(VCHG_HINTVAL), ctx.coldel, mdlupdhintval, nv},
      {ctx.cols(VCHG_HINTPRI), ctx.coldel, mdlupdhintpri, nv},
      {ctx.cols(VCHG_PARTITION), ctx.coldel, mdlupdpartition, nv},
      {ctx.cols(VCHG_POOLIGNORE), ctx.coldel, mdlupdpoolignore, nv},
      {ctx.cols(VCHG_IISLBFORCE), ctx.coldel, mdlupdiislbforce, nv},
      {ctx.cols(VCHG_IISUBFORCE), ctx.coldel, mdlupdiisubforce, nv},
      {ctx.rows(CCHG_IISFORCE), ctx.rowdel, mdlupdiisconstrforce, nc},
  };
  for (const userstep &s : steps) {
    if (s.count > 0 && !s.skip && (rc = s.step(model, s.n)) != 0) return rc;
  }

  if (ctx.soswork > 0 && pend->sos != nullptr && (rc = mdlupdsos(model)) != 0) return rc;
  if (ctx.gcstruct > 0 && (rc = mdlupdgenconstrs(model)) != 0) return rc;
  if (ctx.nlrows > 0 && (rc = mdlupdnlrows(model)) != 0) return rc;
  if (ctx.nlstruct > 0 && (rc = mdlupdnl(model)) != 0) return rc;
  if (ctx.qcstruct > 0 && pend->qcs != nullptr && (rc = mdlupdqconstrs(model)) != 0) return rc;
  if (ctx.bilins > 0 && (rc = mdlupdbilins(model)) != 0) return rc;
  if (ctx.conework > 0 && (rc = mdlupdcones(model)) != 0) return rc;

  // Removals come last because all queued changes address items by their old indices, which a
  // removal would shift.
  if (ctx.rows(CCHG_DELETE) > 0 && (rc = mdlupddelrows(model)) != 0) return rc;
  if (ctx.cols(VCHG_DELETE) > 0 && (rc = mdlupddelcols(model)) != 0) return rc;
  return 0;
}

// An update that changes the structure: keep decisions, result drops, the steps, counts.
int structural(updctx &ctx) {
  ZLVmodel *model = ctx.model;
  ZLVenv *env = ctx.env;
  mdldata *d = ctx.data;
  mdlpending *pend = ctx.pend;
  int rc = 0;
  d->objbndscache = -1;
  // Has to happen before mdlupdkeepmode, so that the decision what to keep already finds this work
  // area gone.
  if (spxwork *work = model->lpwork; work != nullptr &&
                                     (work->solvestate == 3 || work->solvestate == 5) &&
                                     spxfactorstatus(work) != 0) {
    mdlfreelpwork(&model->lpwork);
  }
  mdlupdkeepmode(ctx);
  mdlupdwarmvectors(ctx);
  if (d->numpwlobjvars != 0) {
    // Bound changes of columns with a piecewise-linear term, and a change of the sense, rebuild
    // the segments.
    const int32_t *counts = d->ptcount != nullptr ? d->ptcount : d->segcount;
    if (pend->bounds != nullptr && counts != nullptr) {
      const mdlpendbnds *b = pend->bounds;
      for (int32_t t = 0; t < b->nlo; ++t) ctx.pwlbounds += counts[b->lolist[t]] > 0 ? 1 : 0;
      for (int32_t t = 0; t < b->nup; ++t) ctx.pwlbounds += counts[b->uplist[t]] > 0 ? 1 : 0;
    }
    // Adds one for a changed sense, so that the segments are rebuilt even when no bound of such a
    // column was touched.
    if (ctx.sensedue) ctx.pwlbounds += 1;
    // The rebuild works on the point arrays. A model that so far holds only segments gets them
    // here, before any step changes the bounds.
    if (ctx.pwlbounds > 0 && d->ptcount == nullptr && (rc = pwlbuildarrays(model)) != 0) {
      return rc;
    }
  }
  if ((rc = mdlupdwarmrecord(ctx)) != 0) return rc;

  // User arrays indexed by variable are freed rather than compacted when variables go, and coldel
  // tells changesteps not to create them again in this update.
  if (ctx.cols(VCHG_DELETE) > 0) {
    freeclear(env, model->prevsol);
    freeclear(env, model->branchpriority);
    freeclear(env, model->varhintval);
    freeclear(env, model->varhintpri);
    freeclear(env, model->partition);
    freeclear(env, model->poolignore);
    freeclear(env, model->iislbforce);
    freeclear(env, model->iisubforce);
    ctx.coldel = true;
  }
  // Deactivating constraints has the same effect on the constraint arrays as deleting them.
  if (ctx.rows(CCHG_DELETE) + ctx.rows(CCHG_DEACT) > 0) {
    freeclear(env, model->lazy);
    freeclear(env, model->iisconstrforce);
    ctx.rowdel = true;
  }
  // The solution always goes. The simplex work area and the second derived data survive only in
  // keep mode 2, where the steps below update the model underneath them.
  dropresults(model, true, ctx.keep != 2, ctx.keep != 2);

  if ((rc = mdlupdscaling(ctx)) != 0) return rc;
  // The queued values are in the caller's units, so unless the scaling is kept, the data must be
  // back in those units before the steps write to it.
  if (ctx.scaled != 0 && !ctx.keepscaled) sclunscalemodel(model, 0);
  if ((rc = changesteps(ctx)) != 0) return rc;

  const bool typeschanged =
      ctx.addcols > 0 || ctx.addranges > 0 || ctx.cols(VCHG_DELETE) > 0 || ctx.cols(VCHG_VTYPE) > 0;
  // Short path for a kept work area without additions: the attribute table keeps its layout, so it
  // is only unbound, and each count is redone only when a change of this update can have altered
  // it. A bound change alone skips both scans.
  if (!ctx.appended && ctx.keep > 1) {
    attrunbindall(model);
    freeclear(env, model->stats);
    // Coefficient changes and removals under a kept work area change the matrix as well, and
    // type changes (to continuous) the type counts.
    if (ctx.coefs > 0 || ctx.rows(CCHG_DELETE) > 0 || ctx.cols(VCHG_DELETE) > 0) {
      int64_t nnz = 0;
      for (int32_t j = 0; j < d->numvars; ++j) nnz += d->vlen[j];
      d->numnzs = nnz;
      model->updwork += d->numvars;
    }
    if (typeschanged) {
      int32_t ints = 0;
      int32_t bins = 0;
      for (int32_t j = 0; d->vtype != nullptr && j < d->numvars; ++j) {
        ints += d->vtype[j] != 'C' ? 1 : 0;
        bins += d->vtype[j] == 'B' ? 1 : 0;
      }
      d->numintvars = ints;
      d->numbinvars = bins;
    }
  } else {
    rc = mdlrefreshcounts(model, ctx.appended ? 1 : 0, ctx.keep, typeschanged ? 1 : 0);
    if (rc != 0) return rc;
  }
  if (ctx.rows(CCHG_DEACT) + ctx.rows(CCHG_REACT) > 0) mdlupddeact(model);

  mdlupdinstallscale(ctx);
  // Compaction waits until more than 100000 unused names have piled up, so that a series of small
  // renames does not pay for it each time.
  if (model->delnames > NAMECOMPACT_LIMIT && model->presolved == nullptr &&
      (rc = mdlcompactnames(model)) != 0) {
    return rc;
  }
  if (model->deltags > TAGCOMPACT_LIMIT && (rc = mdlcompacttags(model)) != 0) return rc;
  // Tags are checked after all additions and removals, so that uniqueness is judged on the final
  // model.
  return mdlchktags(env, model);
}

int runupdate(updctx &ctx) {
  ZLVmodel *model = ctx.model;
  mdldata *d = ctx.data;
  int rc = 0;
  // Runs even when nothing is queued. updword 0 marks SOS data whose weights have not been ordered
  // yet.
  if (d->numsos != 0 && d->updword == 0 && (rc = mdlsosweightcheck(model)) != 0) return rc;
  mdlupdwarmcheck(model);
  mdlpending *pend = model->pending;
  if (pend == nullptr || (pend->flags & PEND_ACTIVE) == 0) return 0;
  ctx.pend = pend;
  // The changes about to be applied make the stored fingerprint outdated.
  model->fingerprint = 0;
  if (d->numvars < pend->numvars || d->numconstrs < pend->numconstrs) {
    if ((rc = appendfirst(ctx)) != 0) return rc;
  }
  countqueue(ctx);
  // Applied before the test for a names-only update, so that both ways out have them in the data.
  if ((rc = applynames(ctx)) != 0) return rc;
  if (namesonly(ctx)) return tagschanged(ctx) ? mdlchktags(ctx.env, model) : 0;
  return structural(ctx);
}

}  // namespace

int mdlupdate(ZLVmodel *model) {
  ZLVenv *env = model->env;
  int rc;
  // Zeroed at the start, so that newscale is a defined null pointer on the remote path, where
  // runupdate never fills it.
  updctx ctx{};
  if (model->remotenum > 0) {
    rc = rmtmdlupdate(model);
  } else {
    ctx.model = model;
    ctx.env = env;
    ctx.data = model->data;
    ctx.inf = env->par[P_ZELV_PAR_INFBOUND].d;
    rc = runupdate(ctx);
  }
  // Freed after success and failure alike, so a step that hands this buffer over to the model must
  // clear ctx.newscale.
  envfree(env, ctx.newscale);
  if (rc == 0) {
    modelerrdefault(model, 0);
    if (model->pending != nullptr) {
      // After success the record itself is kept and only its contents are discarded; the number of
      // objective levels is then taken afresh from the updated model.
      mdlpenddiscard(env, model->pending);
      model->data->numobjlevels = mobjnumlevels(model);
    }
    return 0;
  }
  setmodelerror(model, rc, 0, "Problem updating model");
  modelerrdefault(model, rc);
  // The results may point into records the failed steps already changed.
  attrunbindall(model);
  // Steps are not rolled back: what was applied before the error stays in the data, while the
  // remaining queue is freed below. Status 0 replaces the loaded status, so no result is claimed
  // for this state.
  model->status = 0;
  mdlpendfree(env, &model->pending);
  return rc;
}

int mdlhaswarmbasis(const ZLVmodel *model) {
  const mdlwarmstart *ws = model != nullptr ? model->warmstart : nullptr;
  return ws != nullptr && ws->basis != nullptr && ws->size > 0 &&
         (ws->basisstate == 2 || ws->basisstate == 3);
}

int mdlsosweightcheck(ZLVmodel *model) {
  mdldata *d = model->data;
  // The ordering is done once; updword 1 makes later calls return at once until the flag is reset.
  if (d->numsos == 0 || d->updword == 1) return 0;
  ZLVenv *env = model->env;
  const size_t n = static_cast<size_t>(std::max(d->numvars, 1));
  auto *pos = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
  auto *key = static_cast<double *>(envmalloc(env, n * sizeof(double)));
  auto *members = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
  auto *weights = static_cast<double *>(envmalloc(env, n * sizeof(double)));
  if (pos == nullptr || key == nullptr || members == nullptr || weights == nullptr) {
    envfree(env, pos);
    envfree(env, key);
    envfree(env, members);
    envfree(env, weights);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  bool duplicates = false;
  for (int32_t s = 0; s < d->numsos; ++s) {
    const int32_t first = d->sosbeg[s];
    const int32_t m = d->sosbeg[s + 1] - first;
    // One or two weights are always in monotone order, so such sets need no sorting.
    if (m < 3) continue;
    const double *w = d->sosweight + first;
    int direction = 0;
    bool monotone = true;
    for (int32_t k = 1; k < m && monotone; ++k) {
      // Equal neighbours do not fix a direction: 1, 1, 2, 5 counts as monotone and keeps its
      // order, while 1, 3, 2 turns at the last step and is sorted.
      if (w[k] == w[k - 1]) continue;
      const int now = w[k] > w[k - 1] ? 1 : -1;
      if (direction == 0) {
        direction = now;
      } else if (now != direction) {
        monotone = false;
      }
    }
    if (monotone) continue;
    for (int32_t k = 0; k < m; ++k) {
      key[k] = w[k];
      pos[k] = k;
    }
    // Sorting is descending, with pos carrying the original positions: 1, 3, 2 becomes 3, 2, 1.
    sortdbldesci(m, key, pos);
    bool equal = false;
    double gap = 1e10;
    for (int32_t k = 1; k < m; ++k) {
      const double diff = key[k - 1] - key[k];
      if (diff == 0.0) {
        equal = true;
      } else if (diff < gap) {
        gap = diff;
      }
    }
    if (equal) {
      for (int32_t k = 0; k < m; ++k) {
        // Breaks ties by position without disturbing different weights: the shift stays below half
        // the smallest positive gap. For 2, 1, 2 the gap is 1 and the keys become 2, 1.17, 2.33,
        // so the members are taken in the order third, first, second. The later of two equal
        // members thus always comes first.
        key[k] = w[k] + k * gap / (2.0 * m);
        pos[k] = k;
      }
      sortdbldesci(m, key, pos);
      duplicates = true;
    }
    // Collected in scratch arrays because w points into the very array being rewritten. The
    // original weights are stored, not the shifted keys, giving 2, 2, 1 in that example.
    for (int32_t k = 0; k < m; ++k) {
      members[k] = d->sosind[first + pos[k]];
      weights[k] = w[pos[k]];
    }
    std::memcpy(d->sosind + first, members, static_cast<size_t>(m) * sizeof(int32_t));
    std::memcpy(d->sosweight + first, weights, static_cast<size_t>(m) * sizeof(double));
  }
  if (duplicates) {
    logmsg(env, "Warning: model has duplicate SOS weights (could lead to inconsistent results)\n");
  }
  d->updword = 1;
  envfree(env, pos);
  envfree(env, key);
  envfree(env, members);
  envfree(env, weights);
  return 0;
}

int mdlrefreshcounts(ZLVmodel *model, int rebuild, int keep, int recounttypes) {
  mdldata *d = model->data;
  int64_t nnz = 0;
  for (int32_t j = 0; j < d->numvars; ++j) nnz += d->vlen[j];
  d->numnzs = nnz;
  model->updwork += d->numvars;
  if (recounttypes != 0) {
    int32_t ints = 0;
    int32_t bins = 0;
    for (int32_t j = 0; d->vtype != nullptr && j < d->numvars; ++j) {
      ints += d->vtype[j] != 'C' ? 1 : 0;
      bins += d->vtype[j] == 'B' ? 1 : 0;
    }
    d->numintvars = ints;
    d->numbinvars = bins;
  }
  if (rebuild != 0) {
    // The new table is built beside the old one, which stays in use when the build fails.
    attrtable *old = model->attrs;
    // attrbuildtable stores its result in model->attrs, so the old table is set aside to keep it
    // from being lost.
    model->attrs = nullptr;
    int rc = attrbuildtable(model);
    attrtable *fresh = model->attrs;
    model->attrs = old;
    if (rc != 0) {
      // A partly built table is made current for a moment because attrfreetable works on the
      // model's own pointer; afterwards the old table is put back.
      if (fresh != nullptr) {
        model->attrs = fresh;
        attrfreetable(model);
        model->attrs = old;
      }
      attrunbindall(model);
      return rc;
    }
    // At this point model->attrs is still the old table, so this frees that one before the new
    // table takes its place.
    attrfreetable(model);
    model->attrs = fresh;
  } else if (keep <= 1) {
    attrunbindall(model);
  }
  freeclear(model->env, model->stats);
  return 0;
}

int mdlchktags(ZLVenv *env, ZLVmodel *model) {
  mdldata *d = model->data;
  // Set to 0 up front and written again only after every kind has passed, so a failed check never
  // leaves the previous number behind.
  d->numtags = 0;
  int64_t count = 0;
  int rc = mdlchktagsunique(env, d->ctag, d->numconstrs, "Linear constraint", &count);
  if (rc == 0) rc = mdlchktagsunique(env, d->vtag, d->numvars, "Variable", &count);
  if (rc == 0) rc = mdlchktagsunique(env, d->qctag, d->numqconstrs, "Quadratic constraint", &count);
  if (rc == 0 && nlnumconstrs(model) > 0) {
    rc = mdlchktagsunique(env, nlstoretags(d->nl), nlnumconstrs(model), "Nonlinear constraint",
                          &count);
  }
  if (rc != 0) return rc;
  d->numtags = count;
  return 0;
}

}  // namespace zelvon
