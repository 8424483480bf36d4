// Building the probing context of one probing round: the row-wise copy of the selected rows
// with one head entry per GUB part they hold, the link rows, bounds, link states, encoded
// activities, the quadratic-constraint and SOS adjacency of the columns, and the column-wise
// copy; the per-task copies of a context and their release.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "env/params/partable.h"
#include "mip/propagate/bndrowtight.h"
#include "model/store/rowmatrix.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gublink.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// Sizes beyond this are not built.
constexpr double kSizeLimit = 2e9;
// An unbounded spread.
constexpr double kNoSpread = 1e100;

// After the first failure every later call with the same flag returns null without allocating, so
// a batch needs one test of failed at its end. At least one element is requested, which keeps a
// null result from meaning an empty array.
template <class T>
T *alloc(ZLVenv *env, int64_t n, bool &failed) {
  if (failed) return nullptr;
  T *p = static_cast<T *>(envcalloc(env, static_cast<size_t>(std::max<int64_t>(n, 1)), sizeof(T)));
  if (p == nullptr) failed = true;
  return p;
}

// Visits the live entries of a working-model row in entry-list order.
template <class F>
void forrow(const prewmodel *w, int32_t i, F &&f) {
  // The row lives either in a compressed block or on a linked list. Both may hold dead entries
  // with a negative column, which are passed over, so f can be called fewer times than the stored
  // length suggests.
  if (precsrmatrix(w)) {
    const int64_t beg = w->crowbeg[i];
    const int64_t end = beg + w->crowlen[i];
    for (int64_t p = beg; p < end; ++p) {
      if (w->crowind[p] >= 0) f(w->crowind[p], w->crowval[p]);
    }
    return;
  }
  for (const prenode *n = w->rowhead[i]; n != nullptr; n = n->nextinrow) {
    if (n->col >= 0) f(n->col, n->coef);
  }
}

// The encoded minimum and maximum minus rhs of terms given by their least and largest values.
struct actsum {
  // Both sums start at minus the right-hand side, as the brace initialisers in the build do, so
  // the results come out with it subtracted. Infinite terms are only counted and never enter the
  // finite sums.
  double lo;
  double hi;
  int32_t loinf = 0;
  int32_t hiinf = 0;
  void addlo(double v) {
    if (v <= -GUB_INF) {
      ++loinf;
    } else {
      lo = preaddmin(lo, v);
    }
  }
  void addhi(double v) {
    if (v >= GUB_INF) {
      ++hiinf;
    } else {
      hi = preaddmax(hi, v);
    }
  }
  // An infinite term drops the finite sum from the result and leaves just the count: one gives -2
  // * 2^400, two give -3 * 2^400.
  double minimum() const { return loinf > 0 ? -(loinf + 1.0) * GUB_INFUNIT : lo; }
  double maximum() const { return hiinf > 0 ? (hiinf + 1.0) * GUB_INFUNIT : hi; }
};

}  // namespace

int prelitrowsort(int32_t n, int32_t *cols, double *vals, char *pols, const char *types,
                  workctr *work) {
  // Non-binary entries keep their order in front.
  int32_t b = 0;
  for (int32_t p = 0; p < n; ++p) {
    if (types[cols[p]] == 'B') continue;
    // The rotation puts the entry at position b and shifts the binary ones in between by one, so
    // both groups keep their order; types B C B C end as C C B B. All three arrays must be turned
    // alike.
    std::rotate(cols + b, cols + p, cols + p + 1);
    std::rotate(vals + b, vals + p, vals + p + 1);
    std::rotate(pols + b, pols + p, pols + p + 1);
    ++b;
  }
  const int32_t nlit = n - b;
  // Literals by increasing value (the coefficient, negated for polarity 1); a stable
  // insertion sort in place.
  auto value = [&](int32_t p) { return pols[p] != 0 ? -vals[p] : vals[p]; };
  for (int32_t p = b + 1; p < n; ++p) {
    const int32_t col = cols[p];
    const double val = vals[p];
    const char pol = pols[p];
    const double v = pol != 0 ? -val : val;
    int32_t q = p;
    // Strictly greater, so equal values keep their order. A literal with polarity 1 and
    // coefficient 3 ranks as -3 and goes before one with polarity 0 and coefficient 2.
    while (q > b && value(q - 1) > v) {
      cols[q] = cols[q - 1];
      vals[q] = vals[q - 1];
      pols[q] = pols[q - 1];
      --q;
    }
    cols[q] = col;
    vals[q] = val;
    pols[q] = pol;
  }
  workcharge(work, 3.0 * n + 5.0 * nlit);
  return nlit;
}

// Also the cleanup for half-built contexts, so the array pointers must be null or valid whenever a
// failure can occur. The caller's pointer is set to null, which makes a second call do nothing.
void pregubctxfree(ZLVenv *env, pregubctx **ctxP) {
  if (ctxP == nullptr || *ctxP == nullptr) return;
  pregubctx *c = *ctxP;
  // The arrays every context owns.
  for (void *p : {static_cast<void *>(c->lb),         static_cast<void *>(c->ub),
                  static_cast<void *>(c->sense),      static_cast<void *>(c->minact),
                  static_cast<void *>(c->maxact),     static_cast<void *>(c->linkstate),
                  static_cast<void *>(c->linkcol),    static_cast<void *>(c->linkslope),
                  static_cast<void *>(c->linkoffset), static_cast<void *>(c->qworki),
                  static_cast<void *>(c->qworkd[0]),  static_cast<void *>(c->qworkd[1]),
                  static_cast<void *>(c->qworkd[2]),  static_cast<void *>(c->qworkd[3]),
                  static_cast<void *>(c->qchgcol),    static_cast<void *>(c->qchglb),
                  static_cast<void *>(c->qchgub),     static_cast<void *>(c->redhead),
                  static_cast<void *>(c->rednext),    static_cast<void *>(c->redlit),
                  static_cast<void *>(c->redslack),   static_cast<void *>(c->implbeg),
                  static_cast<void *>(c->impl),       static_cast<void *>(c->deferred)}) {
    envfree(env, p);
  }
  idxsetfree(env, &c->queuea);
  idxsetfree(env, &c->queueb);
  idxsetfree(env, &c->pending);
  // Copies hold the source's pointers for these arrays, so only the source may release them, and
  // it must outlive its copies.
  if (c->iscopy == 0) {
    for (void *p : {static_cast<void *>(c->colbeg),    static_cast<void *>(c->colrow),
                    static_cast<void *>(c->colval),    static_cast<void *>(c->rowbeg),
                    static_cast<void *>(c->rowbin),    static_cast<void *>(c->rowcol),
                    static_cast<void *>(c->rowval),    static_cast<void *>(c->linkpol),
                    static_cast<void *>(c->linkconst), static_cast<void *>(c->rhs),
                    static_cast<void *>(c->spread),    static_cast<void *>(c->qrowflag),
                    static_cast<void *>(c->vtype),     static_cast<void *>(c->colsosbeg),
                    static_cast<void *>(c->colsos),    static_cast<void *>(c->colqbeg),
                    static_cast<void *>(c->colqrow),   static_cast<void *>(c->colqpart),
                    static_cast<void *>(c->colqval),   static_cast<void *>(c->lb0),
                    static_cast<void *>(c->ub0),       static_cast<void *>(c->nchgdown),
                    static_cast<void *>(c->nchgup)}) {
      envfree(env, p);
    }
  }
  envfree(env, c);
  *ctxP = nullptr;
}

int pregubctxcopy(ZLVenv *env, const pregubctx *src, int32_t taskno, pregubctx **out) {
  *out = nullptr;
  auto *c = static_cast<pregubctx *>(envmalloc(env, sizeof(pregubctx)));
  if (c == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *c = *src;
  // Set right after the struct copy: a failure below calls pregubctxfree, which would otherwise
  // release the source's shared arrays.
  c->iscopy = 1;
  c->taskno = taskno;
  c->budgetfactor = 1.0;
  c->stopped = 0;
  c->nchg = c->nbinchg = c->nroweq = c->nlinked = 0;
  // The capacities go to 0 together with the store pointers nulled below, so the copy's redundancy
  // and implication stores start empty.
  c->redcap = c->nredund = 0;
  c->nitemsdone = c->nimpl = c->implcap = 0;
  c->queuea = c->queueb = c->pending = nullptr;
  // The struct copy left the source's per-task pointers in place. They are cleared before the
  // first allocation, or a failing copy would free arrays the source still uses.
  for (double **p :
       {&c->lb, &c->ub, &c->minact, &c->maxact, &c->linkslope, &c->linkoffset, &c->qchglb,
        &c->qchgub, &c->qworkd[0], &c->qworkd[1], &c->qworkd[2], &c->qworkd[3], &c->redslack}) {
    *p = nullptr;
  }
  for (int32_t **p : {&c->linkstate, &c->linkcol, &c->qworki, &c->qchgcol, &c->redhead, &c->rednext,
                      &c->redlit, &c->implbeg, &c->impl, &c->deferred}) {
    *p = nullptr;
  }
  c->sense = nullptr;
  bool failed = false;
  const int64_t nc = c->ncolsctx;
  const int64_t nslots = int64_t{c->nlin} + c->nqrows;
  const int64_t nlinkslots = 2 * (int64_t{c->nrowsall} - c->nlin);
  c->lb = alloc<double>(env, nc, failed);
  c->ub = alloc<double>(env, nc, failed);
  c->sense = alloc<char>(env, c->nrowsall, failed);
  c->minact = alloc<double>(env, nslots, failed);
  c->maxact = alloc<double>(env, nslots, failed);
  c->linkstate = alloc<int32_t>(env, nlinkslots, failed);
  c->linkcol = alloc<int32_t>(env, nc, failed);
  c->linkslope = alloc<double>(env, nc, failed);
  c->linkoffset = alloc<double>(env, nc, failed);
  if (c->nqrows > 0) {
    const int64_t n = c->ncols;
    c->qworki = alloc<int32_t>(env, n, failed);
    for (double *&q : c->qworkd) q = alloc<double>(env, n, failed);
    c->qchgcol = alloc<int32_t>(env, n, failed);
    c->qchglb = alloc<double>(env, n, failed);
    c->qchgub = alloc<double>(env, n, failed);
  }
  if (failed) {
    pregubctxfree(env, &c);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  precopy(c->lb, src->lb, nc);
  precopy(c->ub, src->ub, nc);
  precopy(c->sense, src->sense, c->nrowsall);
  precopy(c->minact, src->minact, nslots);
  precopy(c->maxact, src->maxact, nslots);
  precopy(c->linkstate, src->linkstate, nlinkslots);
  precopy(c->linkcol, src->linkcol, nc);
  *out = c;
  return 0;
}

int pregubctxbuild(ZLVenv *env, ZLVmodel *model, prewmodel *w, int32_t nsel, const int32_t *selrows,
                   const pregubparts *parts, double, int level, int late, int recredund,
                   double budget, pregubctx **out, workctr *work) {
  *out = nullptr;
  const int32_t nparts = parts != nullptr ? parts->nparts : 0;
  const int64_t nlits = nparts > 0 ? parts->pbeg[nparts] : 0;
  const int32_t ncols = w->ncols;

  // Entries of the linear rows: each decomposed row loses the literals of its parts and gains
  // one head entry per part.
  int64_t nlinent = 0;
  for (int32_t k = 0; k < nsel; ++k) nlinent += prelen(w->rowcnt[selrows[k]]);
  // An upper bound: the literals a part takes out of its row are not subtracted. A row of 5
  // literals with one part of 3 is counted as 5 + 1 + 3 + 1 = 10 but fills 3 linear and 4 link
  // entries.
  int64_t entries = nlinent + nparts + nlits;
  if (parts != nullptr) entries += parts->nrefs;
  // Positions are 32-bit, so a larger context is not built. The return code is 0 all the same, and
  // only the null *out tells the caller.
  if (static_cast<double>(entries) > kSizeLimit) return 0;

  // Zeroed memory gives null pointers and iscopy 0, which pregubctxfree relies on from here on.
  auto *c = static_cast<pregubctx *>(envcalloc(env, 1, sizeof(pregubctx)));
  if (c == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  c->budgetfactor = 1.0;
  c->budget = budget;
  c->recimpl = env->submiplevel == 0 ? 1 : 0;
  c->recredund = recredund;
  c->model = model;
  c->wmodel = w;
  c->allocenv = env;
  c->nlin = nsel;
  c->nrowsall = nsel + nparts;
  c->ncols = ncols;
  c->ncolsctx = ncols + nparts;
  // Below level 3 the quadratic constraints are left out entirely; nqrows 0 then also shrinks the
  // activity slots and skips the quadratic scratch arrays.
  c->nqrows = level >= 3 ? w->nqc : 0;
  c->ndelcols0 = w->ndelcols;
  c->intfeastol = env->par[P_IntFeasTol].d;
  c->mode = late;
  c->impllimit = 2000000000;

  const int32_t nrowsall = c->nrowsall;
  const int32_t nc = c->ncolsctx;
  const int64_t nslots = int64_t{nsel} + c->nqrows;
  bool failed = false;
  c->rowbeg = alloc<int32_t>(env, nrowsall + 1, failed);
  c->rowbin = alloc<int32_t>(env, nrowsall, failed);
  c->rowcol = alloc<int32_t>(env, entries, failed);
  c->rowval = alloc<double>(env, entries, failed);
  c->colrow = alloc<int32_t>(env, entries, failed);
  c->colval = alloc<double>(env, entries, failed);
  c->colbeg = alloc<int32_t>(env, int64_t{nc} + 1, failed);
  c->linkpol = alloc<char>(env, nparts + nlits, failed);
  c->linkconst = alloc<double>(env, nparts, failed);
  c->rhs = alloc<double>(env, nrowsall, failed);
  c->sense = alloc<char>(env, nrowsall, failed);
  c->spread = alloc<double>(env, nslots, failed);
  c->minact = alloc<double>(env, nslots, failed);
  c->maxact = alloc<double>(env, nslots, failed);
  c->qrowflag = alloc<int32_t>(env, c->nqrows, failed);
  for (char **p : {&c->vtype}) *p = alloc<char>(env, nc, failed);
  for (double **p : {&c->lb, &c->ub, &c->lb0, &c->ub0, &c->linkslope, &c->linkoffset}) {
    *p = alloc<double>(env, nc, failed);
  }
  for (int32_t **p : {&c->linkcol, &c->nchgdown, &c->nchgup}) *p = alloc<int32_t>(env, nc, failed);
  c->linkstate = alloc<int32_t>(env, 2 * int64_t{nparts}, failed);
  if (c->nqrows > 0) {
    c->qworki = alloc<int32_t>(env, ncols, failed);
    for (double *&q : c->qworkd) q = alloc<double>(env, ncols, failed);
    c->qchgcol = alloc<int32_t>(env, ncols, failed);
    c->qchglb = alloc<double>(env, ncols, failed);
    c->qchgub = alloc<double>(env, ncols, failed);
  }
  if (failed) {
    pregubctxfree(env, &c);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int rc = preprogress(env, w);
  if (rc != 0) {
    pregubctxfree(env, &c);
    return rc;
  }

  // Rows and columns.
  for (int32_t k = 0; k < nsel; ++k) {
    c->sense[k] = w->sense[selrows[k]];
    c->rhs[k] = w->rhs[selrows[k]];
  }
  for (int32_t k = nsel; k < nrowsall; ++k) {
    // The head with coefficient -1 balances its literals, so the row is an equality with
    // right-hand side 0. Whether the part itself is '<' or '=' is kept in linkpol at the head
    // entry.
    c->sense[k] = '=';
    c->rhs[k] = 0.0;
  }
  for (int32_t j = 0; j < ncols; ++j) {
    c->lb[j] = w->lb[j];
    c->ub[j] = w->ub[j];
    c->vtype[j] = w->coltype != nullptr ? w->coltype[j] : 'C';
  }
  for (int32_t j = ncols; j < nc; ++j) {
    // Free for now; the real head bounds follow from the link states once the link rows are in
    // place.
    c->lb[j] = -GUB_INF;
    c->ub[j] = GUB_INF;
    c->vtype[j] = 'C';
  }
  std::fill(c->linkcol, c->linkcol + nc, -1);

  // Linear rows.
  double *dz = w->scratchd;
  int32_t pos = 0;
  for (int32_t k = 0; k < nsel; ++k) {
    const int32_t i = selrows[k];
    c->rowbeg[k] = pos;
    const int32_t dec = parts != nullptr && parts->rowstatus != nullptr ? parts->rowstatus[i] : -1;
    if (dec >= 0) {
      int32_t len = 0;
      forrow(w, i, [&](int32_t j, double a) {
        // The scratch array holds the row's coefficients by column. Each one is set back to zero,
        // either with its part or when it is written out, so nothing of this row is left for the
        // next user.
        dz[j] = a;
        ++len;
      });
      workcharge(work, 3.0 * len);
      for (int32_t r = parts->refbeg[dec]; r < parts->refbeg[dec + 1]; ++r) {
        const int32_t p = parts->refs[r];
        int32_t best = -1;
        double bestabs = -1.0;
        for (int32_t q = parts->pbeg[p]; q < parts->pbeg[p + 1]; ++q) {
          const int32_t code = parts->plit[q];
          const double a = dz[code >= 0 ? code : ~code];
          // bestabs starts at -1 so that even a zero coefficient is taken. The part must hold at
          // least one literal, because best = -1 would index before the start of plit.
          if (std::fabs(a) > bestabs) {
            bestabs = std::fabs(a);
            best = q;
          }
        }
        const int32_t bc = parts->plit[best] >= 0 ? parts->plit[best] : ~parts->plit[best];
        // The row's terms on the part are a multiple of the stored part; taking the ratio at the
        // largest coefficient keeps the division away from tiny values. Row terms 6x + 4y with
        // part 3x + 2y give 6 / 3 = 2, so 2 times the head replaces both.
        const double headcoef = dz[bc] / parts->pval[best];
        for (int32_t q = parts->pbeg[p]; q < parts->pbeg[p + 1]; ++q) {
          const int32_t code = parts->plit[q];
          // Zero marks the literal as covered, and the pass over the remaining entries skips it.
          // Parts of one row must not share a literal, or the later part would read 0 for it.
          dz[code >= 0 ? code : ~code] = 0.0;
        }
        workcharge(work, 2.0 * (parts->pbeg[p + 1] - parts->pbeg[p]) + 5);
        c->rowcol[pos] = ncols + p;
        c->rowval[pos++] = headcoef;
      }
      forrow(w, i, [&](int32_t j, double) {
        if (dz[j] != 0.0) {
          c->rowcol[pos] = j;
          c->rowval[pos++] = dz[j];
          dz[j] = 0.0;
        }
      });
      workcharge(work, 6.0 * len);
    } else {
      int32_t len = 0;
      forrow(w, i, [&](int32_t j, double a) {
        c->rowcol[pos] = j;
        c->rowval[pos++] = a;
        ++len;
      });
      workcharge(work, 5.0 * len);
    }
    int32_t nonbin = 0;
    for (int32_t p = c->rowbeg[k]; p < pos; ++p) nonbin += c->vtype[c->rowcol[p]] != 'B' ? 1 : 0;
    // Provisional: the entries are not grouped yet, and rowbin is set again once prerowbinlast has
    // ordered the row.
    c->rowbin[k] = c->rowbeg[k] + nonbin;
    workcharge(work, 6);
  }

  // Link rows: the head, then the literals by increasing value.
  const int32_t polbase = pos;
  for (int32_t p = 0; p < nparts; ++p) {
    const int32_t r = nsel + p;
    c->rowbeg[r] = pos;
    // linkpol has no room for the linear rows' entries, so row positions are shifted by polbase
    // wherever it is indexed.
    c->linkpol[pos - polbase] = parts->psense[p];
    c->rowcol[pos] = ncols + p;
    c->rowval[pos++] = -1.0;
    for (int32_t q = parts->pbeg[p]; q < parts->pbeg[p + 1]; ++q) {
      const int32_t code = parts->plit[q];
      c->rowcol[pos] = code >= 0 ? code : ~code;
      c->rowval[pos] = parts->pval[q];
      c->linkpol[pos - polbase] = code >= 0 ? 0 : 1;
      // Follows from a x_j = a - a (1 - x_j): a complemented literal with coefficient 3 has value
      // -3 and adds 3 to the constant, which starts at 0 from alloc.
      if (code < 0) c->linkconst[p] += parts->pval[q];
      ++pos;
    }
    c->rowbin[r] = c->rowbeg[r] + 1;
    const int32_t b = c->rowbeg[r] + 1;
    // Starts one past the head, which must stay first; the polarity pointer is shifted by polbase
    // so that the three arrays run in step.
    prelitrowsort(pos - b, c->rowcol + b, c->rowval + b, c->linkpol + (b - polbase), c->vtype,
                  work);
    workcharge(work, 5.0 * (pos - b) + 7);
  }
  c->rowbeg[nrowsall] = pos;

  // Link states and the head bounds they imply.
  for (int32_t r = nsel; r < nrowsall; ++r) {
    double hlb = 0, hub = 0;
    // Has to come before the activities of the linear rows, because decomposed rows contain heads
    // and read their bounds. With the free bounds set above, each head would count there as an
    // infinite term.
    pregublinkstate(c, r, c->lb, c->ub, c->linkstate, &hlb, &hub, nullptr, nullptr, work, nullptr);
    const int32_t head = ncols + r - nsel;
    c->lb[head] = hlb;
    c->ub[head] = hub;
  }
  // The build-time bounds are taken only now so that they include the computed bounds of the
  // heads; the ordering of the linear rows below reads them.
  precopy(c->lb0, c->lb, nc);
  precopy(c->ub0, c->ub, nc);
  rc = preprogress(env, w);
  if (rc != 0) {
    pregubctxfree(env, &c);
    return rc;
  }

  // Linear rows: non-binary entries first, then the binary ones (linkslope is the scratch).
  {
    int32_t longest = 0;
    for (int32_t k = 0; k < nsel; ++k) longest = std::max(longest, c->rowbeg[k + 1] - c->rowbeg[k]);
    auto *perm = static_cast<int64_t *>(envcalloc(env, std::max(longest, 1), sizeof(int64_t)));
    auto *val = static_cast<double *>(envcalloc(env, std::max(longest, 1), sizeof(double)));
    if (perm == nullptr || val == nullptr) {
      envfree(env, perm);
      envfree(env, val);
      pregubctxfree(env, &c);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    prebinlastscratch scratch{c->linkslope, perm, val};
    for (int32_t k = 0; k < nsel; ++k) {
      const int32_t b = c->rowbeg[k];
      int64_t nonbin = 0;
      prerowbinlast(c->rowbeg[k + 1] - b, c->rowcol + b, c->rowval + b, c->vtype, c->lb0, c->ub0,
                    &scratch, &nonbin, work);
      c->rowbin[k] = b + static_cast<int32_t>(nonbin);
    }
    envfree(env, perm);
    envfree(env, val);
    // linkslope goes back to zero after its use as scratch, as if freshly allocated.
    std::fill(c->linkslope, c->linkslope + nc, 0.0);
  }

  // Activities of the linear rows.
  for (int32_t k = 0; k < nsel; ++k) {
    // Example 2x - 3y <= 5 with x in [0,1] and y in [0,4]: the minimum is -5 + 0 - 12 = -17, the
    // maximum -5 + 2 + 0 = -3 and the spread max(2, 12) = 12. A maximum at or below 0 means that
    // no point within the bounds violates the row.
    actsum s{-c->rhs[k], -c->rhs[k]};
    double spread = 0.0;
    for (int32_t p = c->rowbeg[k]; p < c->rowbeg[k + 1]; ++p) {
      const int32_t j = c->rowcol[p];
      const double a = c->rowval[p];
      const double l = c->lb[j];
      const double u = c->ub[j];
      const bool linf = l <= -GUB_INF;
      const bool uinf = u >= GUB_INF;
      if (a > 0) {
        // An infinite bound is passed as GUB_INF itself, not as a product: 0.001 * -1e30 = -1e27
        // would miss the threshold in addlo and count as finite.
        s.addlo(linf ? -GUB_INF : a * l);
        s.addhi(uinf ? GUB_INF : a * u);
      } else {
        s.addlo(uinf ? -GUB_INF : a * u);
        s.addhi(linf ? GUB_INF : a * l);
      }
      // Once kNoSpread is in, the rest of the row cannot bring the spread down again, since max
      // never lowers it.
      spread = linf || uinf ? kNoSpread : std::max(spread, std::fabs(a) * (u - l));
    }
    c->minact[k] = s.minimum();
    c->maxact[k] = s.maximum();
    c->spread[k] = spread >= kNoSpread ? GUB_UNBOUNDEDSPREAD : spread;
    workcharge(work, 4.0 * (c->rowbeg[k + 1] - c->rowbeg[k]) + 9);
  }
  for (int32_t k = nsel; k < nrowsall; ++k) c->sense[k] = '=';

  // Quadratic constraints.
  if (c->nqrows > 0) {
    const int32_t nq = c->nqrows;
    // Column terms: (constraint, partner, coefficient); -1 a linear term, the column itself a
    // square term.
    prebuf<int32_t> cnt(env, int64_t{ncols} + 1, true);
    prebuf<int32_t> lastq(env, ncols);
    if (!cnt.ok() || !lastq.ok()) {
      pregubctxfree(env, &c);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t q = 0; q < nq; ++q) {
      // Counts go one place up, so the running sums turn cnt[j] into the start of column j. A
      // product counts under both of its columns, a square term once.
      for (int32_t t = w->qclbeg[q]; t < w->qclend[q]; ++t) ++cnt[w->qclind[t] + 1];
      for (int32_t t = w->qcqbeg[q]; t < w->qcqend[q]; ++t) {
        ++cnt[w->qcqrow[t] + 1];
        if (w->qcqcol[t] != w->qcqrow[t]) ++cnt[w->qcqcol[t] + 1];
      }
    }
    for (int32_t j = 0; j < ncols; ++j) cnt[j + 1] += cnt[j];
    const int64_t nterms = cnt[ncols];
    c->colqbeg = alloc<int32_t>(env, int64_t{ncols} + 1, failed);
    c->colqrow = alloc<int32_t>(env, nterms, failed);
    c->colqpart = alloc<int32_t>(env, nterms, failed);
    c->colqval = alloc<double>(env, nterms, failed);
    auto *sq = alloc<double>(env, ncols, failed);
    auto *alo = alloc<double>(env, ncols, failed);
    auto *ahi = alloc<double>(env, ncols, failed);
    auto *seen = alloc<char>(env, ncols, failed);
    if (failed) {
      for (void *p : {static_cast<void *>(sq), static_cast<void *>(alo), static_cast<void *>(ahi),
                      static_cast<void *>(seen)}) {
        envfree(env, p);
      }
      pregubctxfree(env, &c);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // Copied before the fill, because put uses cnt[j] as the write cursor of column j and moves it
    // on.
    precopy(c->colqbeg, cnt.get(), int64_t{ncols} + 1);
    auto put = [&](int32_t j, int32_t q, int32_t partner, double v) {
      const int32_t at = cnt[j]++;
      c->colqrow[at] = q;
      c->colqpart[at] = partner;
      c->colqval[at] = v;
    };
    // Constraints are taken in order, so the terms of a column are grouped by ascending
    // constraint, with the linear ones ahead of the quadratic ones.
    for (int32_t q = 0; q < nq; ++q) {
      for (int32_t t = w->qclbeg[q]; t < w->qclend[q]; ++t) put(w->qclind[t], q, -1, w->qclval[t]);
      for (int32_t t = w->qcqbeg[q]; t < w->qcqend[q]; ++t) {
        const int32_t a = w->qcqrow[t];
        const int32_t b = w->qcqcol[t];
        put(a, q, b, w->qcqval[t]);
        if (a != b) put(b, q, a, w->qcqval[t]);
      }
    }
    // The start value is -1 because 0 is a constraint index and would make columns look already
    // seen in the first round.
    std::fill(lastq.get(), lastq.get() + ncols, -1);
    for (int32_t q = 0; q < nq; ++q) {
      const int32_t slot = nsel + q;
      actsum s{-w->qcrhs[q], -w->qcrhs[q]};
      for (int32_t t = w->qclbeg[q]; t < w->qclend[q]; ++t) {
        const int32_t j = w->qclind[t];
        const double a = w->qclval[t];
        s.addlo(termbound(j, c->lb, c->ub, a, GUB_INF) <= ACT_NOBOUND
                    ? -GUB_INF
                    : termbound(j, c->lb, c->ub, a, GUB_INF));
        // The largest value is minus the least value of the negated term: for 3x with x in [1,2]
        // the least of -3x is -6, so the maximum is 6.
        const double m = termbound(j, c->lb, c->ub, -a, GUB_INF);
        s.addhi(m <= ACT_NOBOUND ? GUB_INF : -m);
      }
      workcharge(work, 4.0 * (w->qclend[q] - w->qclbeg[q]));
      // Independent terms: no quadratic column among the linear columns or earlier terms.
      int32_t flag = 1;
      for (int32_t t = w->qclbeg[q]; t < w->qclend[q]; ++t) lastq[w->qclind[t]] = q;
      for (int32_t t = w->qcqbeg[q]; t < w->qcqend[q]; ++t) {
        const int32_t a = w->qcqrow[t];
        const int32_t b = w->qcqcol[t];
        const double v = w->qcqval[t];
        const double m = a == b ? sqtermbound(a, c->lb, c->ub, v, GUB_INF)
                                : bilintermbound(a, b, c->lb, c->ub, v, GUB_INF);
        const double mm = a == b ? sqtermbound(a, c->lb, c->ub, -v, GUB_INF)
                                 : bilintermbound(a, b, c->lb, c->ub, -v, GUB_INF);
        s.addlo(m <= ACT_NOBOUND ? -GUB_INF : m);
        s.addhi(mm <= ACT_NOBOUND ? GUB_INF : -mm);
        // Tested before this term is recorded, so a square term does not clash with itself. x^2 +
        // yz keeps the flag at 1; xy + yz clears it at the second y, and x^2 + x clears it through
        // the mark of the linear column.
        if (lastq[a] == q || lastq[b] == q) flag = 0;
        lastq[a] = q;
        lastq[b] = q;
      }
      workcharge(work, 5.0 * (w->qcqend[q] - w->qcqbeg[q]));
      c->minact[slot] = s.minimum();
      c->maxact[slot] = s.maximum();
      c->qrowflag[q] = flag;
      double spread = kNoSpread;
      // With an infinite term on either side the spread stays unbounded and the routine is not
      // called.
      if (s.loinf == 0 && s.hiinf == 0) {
        const int32_t nl = w->qclend[q] - w->qclbeg[q];
        const int32_t nqt = std::max(0, w->qcqend[q] - w->qcqbeg[q]);
        spread = bndpresolvefn(c->lb, c->ub, nl, w->qclind + w->qclbeg[q], w->qclval + w->qclbeg[q],
                               nqt, GUB_INF, w->qcqrow + w->qcqbeg[q], w->qcqcol + w->qcqbeg[q],
                               w->qcqval + w->qcqbeg[q], sq, alo, ahi, seen, work);
      }
      c->spread[slot] = spread < kNoSpread ? spread : GUB_UNBOUNDEDSPREAD;
    }
    for (void *p : {static_cast<void *>(sq), static_cast<void *>(alo), static_cast<void *>(ahi),
                    static_cast<void *>(seen)}) {
      envfree(env, p);
    }
  }

  // SOS sets of each column.
  if (w->nsos > 0) {
    prebuf<int32_t> flags(env, w->nsos);
    if (!flags.ok()) {
      pregubctxfree(env, &c);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t s = 0; s < w->nsos; ++s) flags[s] = w->sostype[s] > 0 ? 1 : 0;
    // Turns the member list of each set into a list of sets per column. The resulting arrays
    // belong to the context, and pregubctxfree releases them.
    rc = stattranspose(env, ncols, w->nsos, flags.get(), w->sosbeg, w->sosend, w->sosmem,
                       &c->colsosbeg, &c->colsos);
    if (rc != 0) {
      pregubctxfree(env, &c);
      return rc;
    }
  }

  // Column-wise copy.
  std::fill(c->colbeg, c->colbeg + nc + 1, 0);
  // Counts are again stored one place up: column counts 2, 0, 1 give colbeg 0, 2, 2, 3. This needs
  // the finished rows, heads and link rows included.
  for (int32_t p = 0; p < pos; ++p) ++c->colbeg[c->rowcol[p] + 1];
  for (int32_t j = 0; j < nc; ++j) c->colbeg[j + 1] += c->colbeg[j];
  {
    prebuf<int32_t> fill(env, nc);
    if (!fill.ok()) {
      pregubctxfree(env, &c);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    precopy(fill.get(), c->colbeg, nc);
    // Going through the rows in ascending order makes each column list its linear rows before its
    // link rows; the last entry of a head column is thus its own link row.
    for (int32_t r = 0; r < nrowsall; ++r) {
      for (int32_t p = c->rowbeg[r]; p < c->rowbeg[r + 1]; ++p) {
        const int32_t at = fill[c->rowcol[p]]++;
        c->colrow[at] = r;
        c->colval[at] = c->rowval[p];
      }
    }
  }
  workcharge(work, 2.0 * pos + nc);
  // *out is set only after this last check, so an error code comes with a null *out.
  rc = preprogress(env, w);
  if (rc != 0) {
    pregubctxfree(env, &c);
    return rc;
  }
  *out = c;
  return 0;
}

}  // namespace zelvon
