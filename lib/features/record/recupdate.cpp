// The recording of a model update: the pending changes and the pending warm start of a model
// written as change records between 7 (begin) and 8 (end), in the order the replay rebuilds
// them. The pending record itself is left for the model update that applies it afterwards.
#include <algorithm>
#include <cstring>

#include "features/multiobj/multiobj.h"
#include "features/record/recstream.h"
#include "lp/pwl/pwlpend.h"
#include "model/store/mipstarts.h"
#include "model/update/pending.h"
#include "model/update/warmstart.h"
#include "nonlinear/expr/nlmsg.h"
#include "nonlinear/genconstr/gcpend.h"
#include "runtime/dfltab.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

// The indices in [0, n) whose flag word holds one of the bits.
struct flaggedlist {
  int32_t count = 0;
  int32_t *ind = nullptr;
};

int collectflagged(ZLVenv *env, const int32_t *flags, int32_t n, int32_t bits, flaggedlist *out) {
  out->count = 0;
  if (flags == nullptr) return 0;
  for (int32_t k = 0; k < n; ++k) out->count += (flags[k] & bits) != 0;
  if (out->count == 0) return 0;
  out->ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * out->count));
  if (out->ind == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t c = 0;
  for (int32_t k = 0; k < n; ++k) {
    if ((flags[k] & bits) != 0) out->ind[c++] = k;
  }
  return 0;
}

// The writer of one update: the model, the target of its records (the recording with its lock
// held, or a remote connection) and the element counts the flag arrays cover.
struct updwriter {
  ZLVmodel *model;
  ZLVenv *env;
  updsink sink;
  mdlpending *p;
  int32_t nv;
  int32_t nc;

  int put(int32_t command, const rmtargs &a) { return sink.put(sink.ctx, command, &a); }

  // command (count, indices[, values of width bytes as wire type]) over the flagged entries;
  // nothing when no entry is flagged or the values are absent.
  int flagged(int32_t command, const int32_t *flags, int32_t n, int32_t bits, const void *values,
              int width, int32_t type) {
    if (width != 0 && values == nullptr) return 0;
    flaggedlist fl;
    int rc = collectflagged(env, flags, n, bits, &fl);
    if (rc != 0 || fl.count == 0) return rc;
    void *vals = nullptr;
    if (width != 0) {
      vals = envmalloc(env, static_cast<size_t>(width) * fl.count);
      if (vals == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
      for (int32_t k = 0; rc == 0 && k < fl.count; ++k) {
        std::memcpy(static_cast<char *>(vals) + static_cast<size_t>(k) * width,
                    static_cast<const char *>(values) + static_cast<size_t>(fl.ind[k]) * width,
                    width);
      }
    }
    if (rc == 0) {
      rmtargs a{};
      rmtaddint(&a, &fl.count);
      rmtadd(&a, RMT_INTARRAY, fl.count, fl.ind);
      if (width != 0) rmtadd(&a, type, fl.count, vals);
      rc = put(command, a);
    }
    envfree(env, vals);
    envfree(env, fl.ind);
    return rc;
  }
  int flaggedint(int32_t command, const int32_t *flags, int32_t n, int32_t bit,
                 const int32_t *values) {
    return flagged(command, flags, n, bit, values, 4, RMT_INTARRAY);
  }
  int flaggeddbl(int32_t command, const int32_t *flags, int32_t n, int32_t bit,
                 const double *values) {
    return flagged(command, flags, n, bit, values, 8, RMT_DBLARRAY);
  }
  int flaggedchr(int32_t command, const int32_t *flags, int32_t n, int32_t bit,
                 const char *values) {
    return flagged(command, flags, n, bit, values, 1, RMT_BYTES);
  }
  int flaggedidx(int32_t command, const int32_t *flags, int32_t n, int32_t bits) {
    return flagged(command, flags, n, bits, nullptr, 0, 0);
  }

  // Names or tags of the flagged elements: (count, indices, the texts of all n elements joined,
  // those of unflagged elements empty).
  int names(int32_t command, const int32_t *flags, int32_t n, int32_t bit,
            const char *const *texts) {
    if (texts == nullptr) return 0;
    flaggedlist fl;
    int rc = collectflagged(env, flags, n, bit, &fl);
    if (rc != 0 || fl.count == 0) return rc;
    const char **shown = static_cast<const char **>(envcalloc(env, n > 0 ? n : 1, sizeof(char *)));
    int64_t bytes = 0;
    char *joined = nullptr;
    if (shown == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    if (rc == 0) {
      for (int32_t k = 0; k < fl.count; ++k) shown[fl.ind[k]] = texts[fl.ind[k]];
      rc = rmtjoinstrs(env, n, shown, &bytes, &joined);
    }
    if (rc == 0) {
      rmtargs a{};
      rmtaddint(&a, &fl.count);
      rmtadd(&a, RMT_INTARRAY, fl.count, fl.ind);
      rmtadd(&a, RMT_BYTES, bytes, joined);
      rc = put(command, a);
    }
    envfree(env, joined);
    envfree(env, shown);
    envfree(env, fl.ind);
    return rc;
  }

  // A joined name list of n entries (nullptr and 0 bytes when there are no names).
  int join(int32_t n, char *const *list, int64_t *bytes, char **joined) {
    *bytes = 0;
    *joined = nullptr;
    if (list == nullptr || n <= 0) return 0;
    return rmtjoinstrs(env, n, list, bytes, joined);
  }

  int cols();
  int rows();
  int qconstrs();
  int bilinears();
  int coefs();
  int sos();
  int genconstrs();
  int nonlinear();
  int bounds();
  int qterms();
  int pwlobjective();
  int multiobj();
  int scenarios();
  int starts();
  int warmstart();
  int all();
};

int updwriter::cols() {
  const mdlpendcols *c = p->cols;
  if (c == nullptr || c->count <= 0) return 0;
  int64_t bytes = 0;
  char *joined = nullptr;
  int rc = join(c->count, c->name, &bytes, &joined);
  if (rc != 0) return rc;
  rmtargs a{};
  rmtaddint(&a, &c->count);
  rmtadd(&a, RMT_SIZE, 1, &c->nnz);
  rmtadd(&a, RMT_SIZEARRAY, c->count + 1, c->beg);
  rmtadd(&a, RMT_INTARRAY, c->nnz, c->ind);
  rmtadd(&a, RMT_DBLARRAY, c->nnz, c->val);
  rmtadd(&a, RMT_BYTES, c->count, c->vtype);
  rmtadd(&a, RMT_DBLARRAY, c->count, c->obj);
  rmtadd(&a, RMT_DBLARRAY, c->count, c->lb);
  rmtadd(&a, RMT_DBLARRAY, c->count, c->ub);
  rmtadd(&a, RMT_BYTES, bytes, joined);
  rc = put(101, a);
  envfree(env, joined);
  return rc;
}

int updwriter::rows() {
  const mdlpendrows *r = p->rows;
  if (r == nullptr || r->count <= 0) return 0;
  int64_t bytes = 0;
  char *joined = nullptr;
  int rc = join(r->count, r->name, &bytes, &joined);
  if (rc != 0) return rc;
  rmtargs a{};
  rmtaddint(&a, &r->count);
  rmtaddint(&a, &r->nranges);
  rmtadd(&a, RMT_SIZE, 1, &r->nnz);
  rmtadd(&a, RMT_SIZEARRAY, r->count + 1, r->beg);
  rmtadd(&a, RMT_INTARRAY, r->nnz, r->ind);
  rmtadd(&a, RMT_DBLARRAY, r->nnz, r->val);
  rmtadd(&a, RMT_BYTES, r->count, r->sense);
  rmtadd(&a, RMT_DBLARRAY, r->count, r->rhs);
  rmtadd(&a, RMT_DBLARRAY, r->count, r->rangelo);
  rmtadd(&a, RMT_BYTES, bytes, joined);
  rc = put(102, a);
  envfree(env, joined);
  return rc;
}

// Added quadratic constraints (103), then the changes of the existing ones: tags (141),
// right-hand sides (114), senses (115) and names (116).
int updwriter::qconstrs() {
  const mdlpendqc *q = p->qcs;
  if (q == nullptr) return 0;
  int rc = 0;
  if (q->count > 0) {
    int64_t bytes = 0;
    char *joined = nullptr;
    rc = join(q->count, q->name, &bytes, &joined);
    if (rc != 0) return rc;
    rmtargs a{};
    rmtaddint(&a, &q->count);
    rmtaddint(&a, &q->lnnz);
    rmtaddint(&a, &q->qnnz);
    rmtadd(&a, RMT_INTARRAY, q->count + 1, q->lbeg);
    rmtadd(&a, RMT_INTARRAY, q->count + 1, q->qbeg);
    rmtadd(&a, RMT_BYTES, q->count, q->sense);
    rmtadd(&a, RMT_DBLARRAY, q->count, q->rhs);
    rmtadd(&a, RMT_INTARRAY, q->lnnz, q->lind);
    rmtadd(&a, RMT_DBLARRAY, q->lnnz, q->lval);
    rmtadd(&a, RMT_INTARRAY, q->qnnz, q->qrow);
    rmtadd(&a, RMT_INTARRAY, q->qnnz, q->qcol);
    rmtadd(&a, RMT_DBLARRAY, q->qnnz, q->qval);
    rmtadd(&a, RMT_BYTES, bytes, joined);
    rc = put(103, a);
    envfree(env, joined);
  }
  const int32_t n = q->chg != nullptr ? std::min(q->nexist, model->data->numqconstrs) : 0;
  if (rc == 0) rc = names(141, q->chg, n, QCHG_TAG, q->chgtag);
  if (rc == 0) rc = flaggeddbl(114, q->chg, n, QCHG_RHS, q->chgrhs);
  if (rc == 0) rc = flaggedchr(115, q->chg, n, QCHG_SENSE, q->chgsense);
  if (rc == 0) rc = names(116, q->chg, n, QCHG_NAME, q->chgname);
  return rc;
}

int updwriter::bilinears() {
  const mdlpendbilin *b = p->bilins;
  if (b == nullptr || b->count <= 0) return 0;
  int64_t bytes = 0;
  char *joined = nullptr;
  int rc = join(b->count, b->name, &bytes, &joined);
  if (rc != 0) return rc;
  const int32_t total = b->beg[b->count];
  rmtargs a{};
  rmtaddint(&a, &b->count);
  rmtaddint(&a, &total);
  rmtadd(&a, RMT_INTARRAY, b->count + 1, b->beg);
  rmtadd(&a, RMT_INTARRAY, total, b->ind);
  rmtadd(&a, RMT_DBLARRAY, total, b->val);
  rmtadd(&a, RMT_INTARRAY, b->count, b->left);
  rmtadd(&a, RMT_INTARRAY, b->count, b->right);
  rmtadd(&a, RMT_DBLARRAY, b->count, b->coef);
  rmtadd(&a, RMT_BYTES, b->count, b->sense);
  rmtadd(&a, RMT_DBLARRAY, b->count, b->rhs);
  rmtadd(&a, RMT_BYTES, bytes, joined);
  rc = put(138, a);
  envfree(env, joined);
  return rc;
}

int updwriter::coefs() {
  const mdlpendcoefs *c = p->coefs;
  if (c == nullptr || c->count <= 0) return 0;
  rmtargs a{};
  rmtadd(&a, RMT_SIZE, 1, &c->count);
  rmtadd(&a, RMT_INTARRAY, c->count, c->constr);
  rmtadd(&a, RMT_INTARRAY, c->count, c->var);
  rmtadd(&a, RMT_DBLARRAY, c->count, c->val);
  return put(104, a);
}

// Added SOS (105), then deletions of existing ones (122).
int updwriter::sos() {
  const mdlpendsos *s = p->sos;
  if (s == nullptr) return 0;
  int rc = 0;
  if (s->count > 0) {
    rmtargs a{};
    rmtaddint(&a, &s->count);
    rmtaddint(&a, &s->nnz);
    rmtadd(&a, RMT_INTARRAY, s->count, s->type);
    rmtadd(&a, RMT_INTARRAY, s->count + 1, s->beg);
    rmtadd(&a, RMT_INTARRAY, s->nnz, s->ind);
    rmtadd(&a, RMT_DBLARRAY, s->nnz, s->weight);
    rc = put(105, a);
  }
  if (rc == 0) rc = flaggedidx(122, s->del, model->data->numsos, ~0);
  return rc;
}

// One 132 per added general constraint, in the order they were added; then the deletions (133),
// the IIS forcing values (150), the names (134) and one 143 per staged function option. The
// argument list of 132 is the constraint's name and kind followed by the fields its kind has.
int updwriter::genconstrs() {
  gcpending *g = p->genconstrs;
  if (g == nullptr) return 0;
  int rc = 0;
  for (int32_t k = 0; rc == 0 && k < g->nadded; ++k) {
    const gcentry &r = *g->added[k];
    const char *name = r.name;
    rmtargs a{};
    rmtadd(&a, RMT_BYTES, name != nullptr ? static_cast<int64_t>(std::strlen(name)) + 1 : 0, name);
    rmtaddint(&a, &r.type);
    switch (r.type) {
      case GC_MAX:
      case GC_MIN:
      case GC_NORM:
      case GC_AND:
      case GC_OR:
        rmtaddint(&a, &r.resvar);
        rmtaddint(&a, &r.nvars);
        rmtadd(&a, RMT_INTARRAY, r.nvars, r.vars);
        if (r.type == GC_MAX || r.type == GC_MIN) rmtadddbl(&a, &r.constant);
        if (r.type == GC_NORM) rmtadddbl(&a, &r.which);
        break;
      case GC_ABS:
        rmtaddint(&a, &r.resvar);
        rmtaddint(&a, &r.argvar);
        break;
      case GC_NL:
        rmtaddint(&a, &r.resvar);
        rmtaddint(&a, &r.nnodes);
        rmtadd(&a, RMT_INTARRAY, r.nnodes, r.opcode);
        rmtadd(&a, RMT_DBLARRAY, r.nnodes, r.data);
        rmtadd(&a, RMT_INTARRAY, r.nnodes, r.parent);
        break;
      case GC_INDICATOR:
        rmtaddint(&a, &r.binvar);
        rmtaddint(&a, &r.binval);
        rmtaddint(&a, &r.nvars);
        rmtadd(&a, RMT_INTARRAY, r.nvars, r.ind);
        rmtadd(&a, RMT_DBLARRAY, r.nvars, r.val);
        rmtadd(&a, RMT_CHAR, 1, &r.sense);
        rmtadddbl(&a, &r.rhs);
        break;
      case GC_PWL:
        rmtaddint(&a, &r.xvar);
        rmtaddint(&a, &r.yvar);
        rmtaddint(&a, &r.npts);
        rmtadd(&a, RMT_DBLARRAY, r.npts, r.xpts);
        rmtadd(&a, RMT_DBLARRAY, r.npts, r.ypts);
        break;
      default: {
        const int32_t plen = r.p != nullptr ? r.plen : 0;
        rmtaddint(&a, &r.xvar);
        rmtaddint(&a, &r.yvar);
        rmtadddbl(&a, &r.a);
        rmtadd(&a, RMT_INT, 1, &plen);
        // The count travels in the argument above; an empty array keeps the list's shape.
        rmtadd(&a, RMT_DBLARRAY, plen, plen > 0 ? r.p : nullptr);
        rmtaddint(&a, &r.funcpieces);
        rmtadddbl(&a, &r.funcpiecelength);
        rmtadddbl(&a, &r.funcpieceerror);
        rmtadddbl(&a, &r.funcpieceratio);
        rmtaddint(&a, &r.funcnonlinear);
        break;
      }
    }
    rc = put(132, a);
  }
  if (rc != 0 || g->flags == nullptr) return rc;
  const int32_t n = std::min(g->nflags, model->data->numgenconstrs);
  rc = flaggedidx(133, g->flags, n, GCP_DELETE);
  if (rc == 0) rc = flaggedint(150, g->flags, n, GCP_IISFORCE, g->iisforce);
  if (rc == 0 && g->names != nullptr) {
    // A name staged before its constraint was marked for deletion is dropped.
    for (int32_t i = 0; i < n; ++i) {
      if ((g->flags[i] & GCP_NAME) == 0 && g->names[i] != nullptr) {
        envfree(env, g->names[i]);
        g->names[i] = nullptr;
      }
    }
    flaggedlist fl;
    rc = collectflagged(env, g->flags, n, GCP_NAME, &fl);
    const char **shown = nullptr;
    int64_t bytes = 0;
    char *joined = nullptr;
    if (rc == 0 && fl.count > 0) {
      shown = static_cast<const char **>(envmalloc(env, sizeof(char *) * fl.count));
      if (shown == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
      for (int32_t k = 0; rc == 0 && k < fl.count; ++k) shown[k] = g->names[fl.ind[k]];
      if (rc == 0) rc = rmtjoinstrs(env, fl.count, shown, &bytes, &joined);
      if (rc == 0) {
        rmtargs a{};
        rmtaddint(&a, &fl.count);
        rmtadd(&a, RMT_INTARRAY, fl.count, fl.ind);
        rmtadd(&a, RMT_BYTES, bytes, joined);
        rc = put(134, a);
      }
    }
    envfree(env, joined);
    envfree(env, shown);
    envfree(env, fl.ind);
  }
  // One 143 per option array that exists, also when no constraint carries its bit; the int
  // options travel as doubles.
  const void *arrays[] = {g->funcpieces, g->funcpieceerror, g->funcpiecelength, g->funcpieceratio,
                          g->funcnonlinear};
  static constexpr int32_t BITS[] = {GCP_FUNCPIECES, GCP_FUNCPIECEERROR, GCP_FUNCPIECELENGTH,
                                     GCP_FUNCPIECERATIO, GCP_FUNCNONLINEAR};
  for (int32_t sel = 0; rc == 0 && sel < 5; ++sel) {
    if (arrays[sel] == nullptr) continue;
    flaggedlist fl;
    rc = collectflagged(env, g->flags, n, BITS[sel], &fl);
    double *vals = nullptr;
    if (rc == 0 && fl.count > 0) {
      vals = static_cast<double *>(envmalloc(env, sizeof(double) * fl.count));
      if (vals == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
      for (int32_t k = 0; rc == 0 && k < fl.count; ++k) {
        const int32_t i = fl.ind[k];
        const bool isint = sel == 0 || sel == 4;
        vals[k] = isint ? static_cast<const int32_t *>(arrays[sel])[i]
                        : static_cast<const double *>(arrays[sel])[i];
      }
    }
    if (rc == 0) {
      rmtargs a{};
      rmtaddint(&a, &sel);
      rmtaddint(&a, &fl.count);
      rmtadd(&a, RMT_INTARRAY, fl.count, fl.ind);
      rmtadd(&a, RMT_DBLARRAY, fl.count, vals);
      rc = put(143, a);
    }
    envfree(env, vals);
    envfree(env, fl.ind);
  }
  return rc;
}

int updwriter::bounds() {
  const mdlpendbnds *b = p->bounds;
  if (b == nullptr || (b->nlo == 0 && b->nup == 0)) return 0;
  double *lo = static_cast<double *>(envmalloc(env, sizeof(double) * (b->nlo + b->nup + 1)));
  if (lo == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double *up = lo + b->nlo;
  for (int32_t k = 0; k < b->nlo; ++k) lo[k] = b->lo[b->lolist[k]];
  for (int32_t k = 0; k < b->nup; ++k) up[k] = b->up[b->uplist[k]];
  rmtargs a{};
  rmtaddint(&a, &b->nlo);
  rmtaddint(&a, &b->nup);
  rmtadd(&a, RMT_INTARRAY, b->nlo, b->lolist);
  rmtadd(&a, RMT_INTARRAY, b->nup, b->uplist);
  rmtadd(&a, RMT_DBLARRAY, b->nlo, lo);
  rmtadd(&a, RMT_DBLARRAY, b->nup, up);
  const int rc = put(106, a);
  envfree(env, lo);
  return rc;
}

// Discard of the quadratic objective (124), then the added terms (125), each term with the
// smaller index first.
int updwriter::qterms() {
  int rc = 0;
  if (p->delq != 0) {
    rmtargs none{};
    rc = put(124, none);
  }
  const mdlpendcoefs *q = p->qterms;
  if (rc != 0 || q == nullptr || q->count <= 0) return rc;
  if (q->count > REC_MAXCOUNT) return 1;
  const int32_t n = static_cast<int32_t>(q->count);
  rmtargs a{};
  rmtaddint(&a, &n);
  rmtadd(&a, RMT_INTARRAY, n, q->constr);
  rmtadd(&a, RMT_INTARRAY, n, q->var);
  rmtadd(&a, RMT_DBLARRAY, n, q->val);
  return put(125, a);
}

// Piecewise-linear objectives (126) of the variables whose last objective change was one:
// (total points, start and point count per variable, x, y), the points of each such variable
// one after another and the others with start and count 0.
int updwriter::pwlobjective() {
  const pwlpend *w = p->pwlobj;
  const int32_t *vf = (p->flags & PEND_VARFLAGS) != 0 ? p->varflags : nullptr;
  if (w == nullptr || vf == nullptr || nv <= 0) return 0;
  const int32_t cols = std::min(nv, w->colcap);
  int64_t total = 0;
  for (int32_t j = 0; j < cols; ++j) {
    if ((vf[j] & VCHG_PWLOBJ) != 0) total += w->count[j];
  }
  if (total == 0) return 0;
  if (total > REC_MAXCOUNT) return 1;
  const size_t n = static_cast<size_t>(nv);
  auto *start = static_cast<int32_t *>(envcalloc(env, n, sizeof(int32_t)));
  auto *count = static_cast<int32_t *>(envcalloc(env, n, sizeof(int32_t)));
  auto *x = static_cast<double *>(envmalloc(env, static_cast<size_t>(total) * sizeof(double)));
  auto *y = static_cast<double *>(envmalloc(env, static_cast<size_t>(total) * sizeof(double)));
  int rc = start == nullptr || count == nullptr || x == nullptr || y == nullptr
               ? ZLV_ERROR_OUT_OF_MEMORY
               : 0;
  if (rc == 0) {
    int32_t at = 0;
    for (int32_t j = 0; j < cols; ++j) {
      if ((vf[j] & VCHG_PWLOBJ) == 0) continue;
      start[j] = at;
      count[j] = w->count[j];
      std::memcpy(x + at, w->x + w->start[j], sizeof(double) * w->count[j]);
      std::memcpy(y + at, w->y + w->start[j], sizeof(double) * w->count[j]);
      at += w->count[j];
    }
    const int32_t points = at;
    rmtargs a{};
    rmtaddint(&a, &points);
    rmtadd(&a, RMT_INTARRAY, nv, start);
    rmtadd(&a, RMT_INTARRAY, nv, count);
    rmtadd(&a, RMT_DBLARRAY, points, x);
    rmtadd(&a, RMT_DBLARRAY, points, y);
    rc = put(126, a);
  }
  envfree(env, start);
  envfree(env, count);
  envfree(env, x);
  envfree(env, y);
  return rc;
}

// The staged rows of a table for the first n rows, concatenated: per row its entry count, then
// all indices and values. Rows that are absent or not present contribute none.
struct stagedrows {
  ZLVenv *env;
  int32_t *counts = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;
  int32_t total = 0;
  ~stagedrows() {
    envfree(env, counts);
    envfree(env, ind);
    envfree(env, val);
  }
  int build(dfltab *t, int32_t n, const int32_t *present, int32_t capacity, int32_t cols) {
    counts = static_cast<int32_t *>(envcalloc(env, n > 0 ? n : 1, sizeof(int32_t)));
    if (counts == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    int64_t sum = 0;
    for (int pass = 0; pass < 2; ++pass) {
      int64_t at = 0;
      for (int32_t k = 0; k < n; ++k) {
        if (t == nullptr || k >= t->nrows || k >= capacity || present[k] == 0) continue;
        int32_t count = 0;
        int32_t *idx = nullptr;
        double *v = nullptr;
        if (dfltabgetrow(env, t, k, &count, &idx, &v) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
        int32_t kept = 0;
        for (int32_t e = 0; e < count; ++e) {
          if (idx[e] >= cols) continue;
          if (pass == 1) {
            ind[at] = idx[e];
            val[at] = v[e];
          }
          ++at;
          ++kept;
        }
        if (pass == 0) counts[k] = kept;
      }
      if (pass == 0) {
        sum = at;
        if (sum > REC_MAXCOUNT) return 1;
        const size_t m = static_cast<size_t>(sum > 0 ? sum : 1);
        ind = static_cast<int32_t *>(envmalloc(env, m * sizeof(int32_t)));
        val = static_cast<double *>(envmalloc(env, m * sizeof(double)));
        if (ind == nullptr || val == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
    total = static_cast<int32_t>(sum);
    return 0;
  }
};

// The entries [0, n) of an array that holds capacity entries, the rest filled with fill.
template <typename T>
T *padded(ZLVenv *env, const T *a, int32_t capacity, int32_t n, T fill) {
  T *out = static_cast<T *>(envmalloc(env, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T)));
  if (out == nullptr) return nullptr;
  for (int32_t k = 0; k < n; ++k) out[k] = a != nullptr && k < capacity ? a[k] : fill;
  return out;
}

// Multiple objectives (131): (count, variables covered, present flags, constants, weights,
// priorities, relative and absolute tolerances, coefficient counts, indices, values, names),
// values not staged kept as their markers (1e101, 2000000001); without objectives
// (count, variables).
int updwriter::multiobj() {
  mobjstore *m = p->multiobj;
  if (m == nullptr) return 0;
  const int32_t n = m->numobj;
  const int32_t cols = std::min(m->columns, p->numvars);
  if (n <= 0) {
    rmtargs a{};
    rmtaddint(&a, &n);
    rmtaddint(&a, &p->numvars);
    return put(131, a);
  }
  int32_t *present = padded<int32_t>(env, m->touched, m->capacity, n, 0);
  double *con = padded<double>(env, m->constant, m->capacity, n, 1e101);
  double *weight = padded<double>(env, m->weight, m->capacity, n, 1e101);
  int32_t *prio = padded<int32_t>(env, m->priority, m->capacity, n, 2000000001);
  double *rel = padded<double>(env, m->reltol, m->capacity, n, 1e101);
  double *abs = padded<double>(env, m->abstol, m->capacity, n, 1e101);
  char **names = padded<char *>(env, m->name, m->capacity, n, nullptr);
  stagedrows rows{env};
  int rc = present == nullptr || con == nullptr || weight == nullptr || prio == nullptr ||
                   rel == nullptr || abs == nullptr || names == nullptr
               ? ZLV_ERROR_OUT_OF_MEMORY
               : 0;
  if (rc == 0) {
    // Values of objectives that were never touched are not staged.
    for (int32_t k = 0; k < n; ++k) {
      if (present[k] != 0) continue;
      con[k] = weight[k] = rel[k] = abs[k] = 1e101;
      prio[k] = 2000000001;
      names[k] = nullptr;
    }
    rc = rows.build(m->coefs, n, present, n, cols);
  }
  int64_t bytes = 0;
  char *joined = nullptr;
  if (rc == 0) rc = join(n, names, &bytes, &joined);
  if (rc == 0) {
    rmtargs a{};
    rmtaddint(&a, &n);
    rmtaddint(&a, &cols);
    rmtadd(&a, RMT_INTARRAY, n, present);
    rmtadd(&a, RMT_DBLARRAY, n, con);
    rmtadd(&a, RMT_DBLARRAY, n, weight);
    rmtadd(&a, RMT_INTARRAY, n, prio);
    rmtadd(&a, RMT_DBLARRAY, n, rel);
    rmtadd(&a, RMT_DBLARRAY, n, abs);
    rmtadd(&a, RMT_INTARRAY, n, rows.counts);
    rmtadd(&a, RMT_INTARRAY, rows.total, rows.ind);
    rmtadd(&a, RMT_DBLARRAY, rows.total, rows.val);
    rmtadd(&a, RMT_BYTES, bytes, joined);
    rc = put(131, a);
  }
  envfree(env, joined);
  for (void *q : {static_cast<void *>(present), static_cast<void *>(con),
                  static_cast<void *>(weight), static_cast<void *>(prio), static_cast<void *>(rel),
                  static_cast<void *>(abs), static_cast<void *>(names)}) {
    envfree(env, q);
  }
  return rc;
}

// Scenarios (109): (count, variables and constraints covered, present flags, then for the lower
// bound, upper bound, objective and right-hand-side tables the entry counts, indices and values
// of the present scenarios, then the names); without scenarios (count, variables, constraints).
int updwriter::scenarios() {
  scenstore *sc = p->scenarios;
  if (sc == nullptr) return 0;
  const int32_t n = sc->numscenarios;
  const int32_t cols = std::min(sc->columns, p->numvars);
  const int32_t rows = std::min(sc->rows, p->numconstrs);
  if (n <= 0) {
    rmtargs a{};
    rmtaddint(&a, &n);
    rmtaddint(&a, &p->numvars);
    rmtaddint(&a, &p->numconstrs);
    return put(109, a);
  }
  int32_t *present = padded<int32_t>(env, sc->touched, sc->capacity, n, 0);
  char **names = padded<char *>(env, sc->name, sc->capacity, n, nullptr);
  stagedrows t[4] = {{env}, {env}, {env}, {env}};
  dfltab *tables[4] = {sc->lb, sc->ub, sc->obj, sc->rhs};
  int rc = present == nullptr || names == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  for (int k = 0; rc == 0 && k < 4; ++k) rc = t[k].build(tables[k], n, present, n, k < 3 ? cols : rows);
  int64_t bytes = 0;
  char *joined = nullptr;
  if (rc == 0) rc = join(n, names, &bytes, &joined);
  if (rc == 0) {
    rmtargs a{};
    rmtaddint(&a, &n);
    rmtaddint(&a, &cols);
    rmtaddint(&a, &rows);
    rmtadd(&a, RMT_INTARRAY, n, present);
    for (int k = 0; k < 4; ++k) {
      rmtadd(&a, RMT_INTARRAY, n, t[k].counts);
      rmtadd(&a, RMT_INTARRAY, t[k].total, t[k].ind);
      rmtadd(&a, RMT_DBLARRAY, t[k].total, t[k].val);
    }
    rmtadd(&a, RMT_BYTES, bytes, joined);
    rc = put(109, a);
  }
  envfree(env, joined);
  envfree(env, present);
  envfree(env, names);
  return rc;
}

// MIP starts (136): every staged entry that was set, start by start and variable by variable;
// a block without starts records its count alone.
int updwriter::starts() {
  const mdlpendstarts *s = p->starts;
  if (s == nullptr) return 0;
  const int32_t k = s->count;
  if (k <= 0) {
    rmtargs a{};
    rmtaddint(&a, &k);
    return put(136, a);
  }
  const int32_t len = s->length < p->numvars ? s->length : p->numvars;
  int64_t total = 0;
  for (int32_t i = 0; i < k; ++i) {
    for (int32_t j = 0; s->vectors[i] != nullptr && j < len; ++j) {
      total += s->vectors[i][j] != START_UNCHANGED;
    }
  }
  if (total > REC_MAXCOUNT) return 1;
  const size_t n = static_cast<size_t>(total > 0 ? total : 1);
  auto *which = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
  auto *var = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
  auto *val = static_cast<double *>(envmalloc(env, n * sizeof(double)));
  int rc = which == nullptr || var == nullptr || val == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  if (rc == 0) {
    int64_t at = 0;
    for (int32_t i = 0; i < k; ++i) {
      for (int32_t j = 0; s->vectors[i] != nullptr && j < len; ++j) {
        if (s->vectors[i][j] == START_UNCHANGED) continue;
        which[at] = i;
        var[at] = j;
        val[at] = s->vectors[i][j];
        ++at;
      }
    }
    rmtargs a{};
    rmtaddint(&a, &k);
    rmtadd(&a, RMT_INTARRAY, total, which);
    rmtadd(&a, RMT_INTARRAY, total, var);
    rmtadd(&a, RMT_DBLARRAY, total, val);
    rc = put(136, a);
  }
  envfree(env, which);
  envfree(env, var);
  envfree(env, val);
  return rc;
}

// The pending warm start: a basis being set (129) and start values being set (130), each with
// one entry per variable and then per constraint.
int updwriter::warmstart() {
  const mdlwarmstart *ws = model->warmstart;
  if (ws == nullptr || ws->size <= 0) return 0;
  const int32_t one = 1;
  int rc = 0;
  if (ws->basisstate == WARM_SETTING && ws->basis != nullptr) {
    rmtargs a{};
    rmtaddint(&a, &one);
    rmtadd(&a, RMT_INTARRAY, ws->size, ws->basis);
    rc = put(129, a);
  }
  if (rc == 0 && ws->startstate == WARM_SETTING && ws->starts != nullptr) {
    rmtargs a{};
    rmtaddint(&a, &one);
    rmtadd(&a, RMT_DBLARRAY, ws->size, ws->starts);
    rc = put(130, a);
  }
  return rc;
}

// The queued nonlinear rows (152 each), then the pending nonlinear record (153, 154 each, and
// the changes of stored constraints).
int updwriter::nonlinear() {
  const nlmsgsink sink{this, [](void *ctx, int32_t kind, const rmtargs *a) {
                         return static_cast<updwriter *>(ctx)->put(kind, *a);
                       }};
  int rc = nlrowlistser(env, sink, p->nlrows);
  if (rc == 0 && p->nl != nullptr) rc = nlpendserialize(env, model, sink, p->nl);
  return rc;
}

int updwriter::all() {
  const int32_t *vf = (p->flags & PEND_VARFLAGS) != 0 ? p->varflags : nullptr;
  const int32_t *cf = (p->flags & PEND_CONSTRFLAGS) != 0 ? p->constrflags : nullptr;
  int rc = 0;
  if (p->modelsense != 0) {
    rmtargs a{};
    rmtaddint(&a, &p->modelsense);
    rc = put(100, a);
  }
  if (rc == 0) rc = cols();
  if (rc == 0) rc = rows();
  if (rc == 0) rc = qconstrs();
  if (rc == 0) rc = bilinears();
  if (rc == 0) rc = coefs();
  if (rc == 0) rc = flaggedidx(120, cf, nc, CCHG_DELETE);
  if (rc == 0) rc = flaggedidx(121, vf, nv, VCHG_DELETE);
  if (rc == 0) rc = sos();
  if (rc == 0 && p->qcs != nullptr && p->qcs->chg != nullptr) {
    rc = flaggedidx(123, p->qcs->chg, std::min(p->qcs->nexist, model->data->numqconstrs),
                    QCHG_DELETE);
  }
  if (rc == 0) rc = genconstrs();
  if (rc == 0) rc = nonlinear();
  if (rc == 0) rc = bounds();
  if (rc == 0) rc = flaggeddbl(107, cf, nc, CCHG_RHS, p->rhs);
  if (rc == 0) rc = flaggeddbl(108, vf, nv, VCHG_OBJ, p->obj);
  if (rc == 0) rc = flaggedint(110, vf, nv, VCHG_BRANCHPRIORITY, p->branchpriority);
  if (rc == 0) rc = flaggeddbl(128, vf, nv, VCHG_HINTVAL, p->varhintval);
  if (rc == 0) rc = flaggedint(127, vf, nv, VCHG_HINTPRI, p->varhintpri);
  if (rc == 0) rc = flaggedint(137, vf, nv, VCHG_PARTITION, p->partition);
  if (rc == 0) rc = flaggedint(144, vf, nv, VCHG_POOLIGNORE, p->poolignore);
  if (rc == 0) rc = flaggedint(145, vf, nv, VCHG_IISLBFORCE, p->iislbforce);
  if (rc == 0) rc = flaggedint(146, vf, nv, VCHG_IISUBFORCE, p->iisubforce);
  if (rc == 0) rc = flaggedint(147, cf, nc, CCHG_IISFORCE, p->iisconstrforce);
  if (rc == 0 && p->sos != nullptr && p->sos->chg != nullptr) {
    rc = flaggedint(148, p->sos->chg, model->data->numsos, QCHG_IISFORCE, p->sos->iisforce);
  }
  if (rc == 0 && p->qcs != nullptr && p->qcs->chg != nullptr) {
    rc = flaggedint(149, p->qcs->chg, std::min(p->qcs->nexist, model->data->numqconstrs),
                    QCHG_IISFORCE, p->qcs->chgiisforce);
  }
  if (rc == 0) rc = flaggedint(135, cf, nc, CCHG_LAZY, p->lazy);
  if (rc == 0 && p->objcon != PEND_NOOBJCON) {
    rmtargs a{};
    rmtadddbl(&a, &p->objcon);
    rc = put(111, a);
  }
  if (rc == 0 && p->modelname != nullptr) {
    rmtargs a{};
    rmtaddstr(&a, p->modelname);
    rc = put(117, a);
  }
  if (rc == 0) rc = flaggedchr(112, vf, nv, VCHG_VTYPE, p->vtype);
  if (rc == 0) rc = flaggedchr(113, cf, nc, CCHG_SENSE, p->sense);
  if (rc == 0) rc = names(118, vf, nv, VCHG_NAME, p->varname);
  if (rc == 0) rc = names(140, cf, nc, CCHG_TAG, p->ctag);
  if (rc == 0) rc = names(139, vf, nv, VCHG_TAG, p->vtag);
  if (rc == 0) rc = names(119, cf, nc, CCHG_NAME, p->constrname);
  if (rc == 0) rc = qterms();
  if (rc == 0) rc = pwlobjective();
  if (rc == 0) rc = multiobj();
  if (rc == 0) rc = scenarios();
  if (rc == 0) rc = starts();
  return rc;
}

// Parts of the pending record that the recording cannot carry yet (cones): a recording that
// left them out would replay to a different model, so such an update is refused.
bool hasunrecordable(const mdlpending *p) { return p->cones != nullptr && p->cones->count > 0; }

}  // namespace

bool recwarmpending(const ZLVmodel *model) {
  const mdlwarmstart *ws = model->warmstart;
  return ws != nullptr && ws->size > 0 &&
         ((ws->basisstate == WARM_SETTING && ws->basis != nullptr) ||
          (ws->startstate == WARM_SETTING && ws->starts != nullptr));
}

int recupdatecontent(ZLVmodel *model, const updsink &sink) {
  mdlpending *p = model->pending;
  const bool changes = p != nullptr && (p->flags & PEND_ACTIVE) != 0;
  if (changes && hasunrecordable(p)) return ZLV_ERROR_NOT_SUPPORTED;
  updwriter w{model, model->env, sink, p, 0, 0};
  if (p != nullptr) {
    w.nv = p->updatemode == 1 ? p->numvars : model->data->numvars;
    w.nc = p->updatemode == 1 ? p->numconstrs : model->data->numconstrs;
  }
  int rc = changes ? w.all() : 0;
  if (rc == 0) rc = w.warmstart();
  return rc;
}

int recmodelupdate(ZLVmodel *model) {
  recstream *rs = recmodelstream(model);
  if (rs == nullptr) return 0;
  mdlpending *p = model->pending;
  const bool changes = p != nullptr && (p->flags & PEND_ACTIVE) != 0;
  if (!changes && !recwarmpending(model)) return 0;
  ZLVenv *env = model->env;
  if (changes && hasunrecordable(p)) {
    // The queued changes are dropped, as after any failed update: the model stays the one the
    // recording holds, and later calls are not refused for the same changes again.
    logmsg(env, "Recording of this kind of model change is not supported\n");
    mdlpenddiscard(env, model->pending);
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  const uint64_t h = rechandle(model);
  rmtargs a{};
  rmtaddhandle(&a, &h);
  struct held {
    ZLVenv *env;
    recstream *rs;
  } target{env, rs};
  const updsink sink{&target, [](void *ctx, int32_t command, const rmtargs *args) {
                       auto *t = static_cast<held *>(ctx);
                       return recwriteheld(t->env, t->rs, command, args);
                     }};
  // The whole update is one piece under the lock: its change records carry no model handle, so
  // records of another thread between 7 and 8 would be replayed onto this model.
  mutexlock(rs->lock);
  int rc = recwriteheld(env, rs, REC_UPDATEBEGIN, &a);
  if (rc == 0) rc = recupdatecontent(model, sink);
  if (rc == 0) rc = recwriteheld(env, rs, REC_UPDATEEND, &a);
  mutexunlock(rs->lock);
  return rc;
}

}  // namespace zelvon
