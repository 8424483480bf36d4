// Column substitution, binarisation, exact entry removal and storage additions.
#include "presolve/core/presubst.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A NULL work counter is accepted and charges nothing.
void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// Takes a node from the free list (the caller made sure one is there).
prenode *takenode(prewmodel *w) {
  prenode *n = w->freelist;
  w->freelist = n->nextincol;
  --w->nfree;
  return n;
}

// Resizes *p to count elements, requesting at least one so the size is never zero. *p is replaced
// only on success, so a caller that fails halfway through several arrays still holds its old
// pointer for the failed one.
template <typename T>
int growarray(ZLVenv *env, T **p, int64_t count) {
  auto *q = static_cast<T *>(envrealloc(env, *p, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1))));
  if (q == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *p = q;
  return 0;
}

}  // namespace

// Replaces x_j by a x_k + b in the rows and the linear objective, merging column j into column k
// through rowscratch, which maps a row to k's node there. Entries it touches are NULL again on
// both exits, and a failure leaves rows, columns and objective unchanged. The bounds of j are not
// carried over to k here.
int precolsubst(prewmodel *w, ZLVenv *env, int32_t k, int32_t j, prenode **rowscratch,
                uint8_t *marks, double a, double b, int32_t *count, int64_t *fill) {
  int64_t units = 0;
  // Clearing j's rows before entering k's means that a NULL found later at a row of j reliably
  // says k has no entry there, whatever rowscratch held before.
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    units += 2;
    if (e->col >= 0) rowscratch[e->row] = nullptr;
  }
  for (prenode *e = w->colhead[k]; e != nullptr; e = e->nextincol) {
    units += 2;
    if (e->col >= 0) rowscratch[e->row] = e;
  }
  // Everything that can fail comes first: the nodes the fill needs and the record.
  int64_t needed = 0;
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col >= 0 && rowscratch[e->row] == nullptr) ++needed;
  }
  int rc = 0;
  if (needed > w->nfree) {
    // A growth happens only on an empty free list; the surplus nodes join the list in front.
    rc = prenodepoolgrow(env, w, std::max<int64_t>({3000, w->nrows, needed}));
    // Free nodes that are too few would block the growth, so they are set aside to make the list
    // look empty, then appended behind the new nodes, or put back if the growth fails.
    if (rc == 0 && w->nfree < needed && w->freelist != nullptr) {
      prenode *keep = w->freelist;
      const int64_t kept = w->nfree;
      w->freelist = nullptr;
      w->nfree = 0;
      rc = prenodepoolgrow(env, w, std::max<int64_t>({3000, w->nrows, needed}));
      if (rc == 0) {
        prenode *last = w->freelist;
        while (last->nextincol != nullptr) last = last->nextincol;
        last->nextincol = keep;
        w->nfree += kept;
      } else {
        w->freelist = keep;
        w->nfree = kept;
      }
    }
  }
  if (rc == 0) {
    prerec *r = nullptr;
    int32_t *cols = nullptr;
    double *coefs = nullptr;
    const prerecarray arrays[] = {{&cols, 4}, {&coefs, 8}};
    r = prerecpush(env, w->recarena, &w->records, 2, sizeof(prek02), arrays, 2);
    if (r == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      auto *p = static_cast<prek02 *>(r->payload);
      p->col = j;
      // Primal form: full and m stay 0 from the zeroed payload, and the single term reads x_j = b
      // + a x_k.
      p->row = -1;
      p->c = b;
      p->pivot = 1.0;
      p->n = 1;
      p->cols = cols;
      p->coefs = coefs;
      cols[0] = k;
      coefs[0] = a;
    }
  }
  if (rc != 0) {
    for (prenode *e = w->colhead[k]; e != nullptr; e = e->nextincol) {
      if (e->col >= 0) rowscratch[e->row] = nullptr;
    }
    return rc;
  }
  int64_t created = 0;
  // Rows holding j but not k first get a k entry with coefficient 0, so the merge below can treat
  // every live row of j alike.
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    units += 2;
    if (e->col < 0 || rowscratch[e->row] != nullptr) continue;
    prenode *n = takenode(w);
    n->coef = 0.0;
    n->row = e->row;
    n->col = k;
    n->nextincol = w->colhead[k];
    w->colhead[k] = n;
    n->nextinrow = w->rowhead[e->row];
    w->rowhead[e->row] = n;
    ++w->colcnt[k];
    ++w->rowcnt[e->row];
    ++w->nnz;
    rowscratch[e->row] = n;
    ++created;
  }
  units += 6 * created;
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    units += 6;
    if (e->col < 0) continue;
    const int32_t row = e->row;
    prenode *kn = rowscratch[row];
    // With x_j = 2 x_k + 1, the row 2 x_k + 3 x_j <= 10 becomes 8 x_k <= 7: the coefficient is 2 +
    // 2 * 3 and the right-hand side 10 - 1 * 3.
    kn->coef += a * e->coef;
    w->rhs[row] -= b * e->coef;
    // A cancelled entry is only marked dead by col = -1 and stays linked in its lists, which is
    // why walks over a column test col. Its row index survives and is needed for the reset below.
    if (std::fabs(kn->coef) < PRE_ZERO) {
      kn->col = -1;
      --w->rowcnt[row];
      --w->colcnt[k];
    }
    e->col = -1;
    --w->rowcnt[row];
    --w->colcnt[j];
    // With marks the row is merely flagged and its activity is left to the caller; without marks
    // it is handled at once, row by row.
    if (marks != nullptr) {
      marks[row] = 1;
    } else {
      prerowact(w, env, 1, &row);
    }
    premarkrow(w->chgq, row);
  }
  // Tests row, not col: entries cancelled in the merge have col = -1 but still occupy their
  // rowscratch slot.
  for (prenode *e = w->colhead[k]; e != nullptr; e = e->nextincol) {
    if (e->row >= 0) rowscratch[e->row] = nullptr;
  }
  w->obj[k] += a * w->obj[j];
  w->objcon += b * w->obj[j];
  w->obj[j] = 0.0;
  // The count gives way to a status code, so this must follow the merge loop, which still
  // decrements it.
  w->colcnt[j] = PRE_COLSUBST;
  ++w->ndelcols;
  if (a != 1.0) {
    // k takes over j's factor range scaled by |a|: a range of 0.5 to 4 with |a| = 10 widens k's to
    // include 5 to 40. precolsubsttry tests these ranges.
    w->colminmult[k] = std::min(w->colminmult[k], w->colminmult[j] * std::fabs(a));
    w->colmaxmult[k] = std::max(w->colmaxmult[k], std::fabs(a) * w->colmaxmult[j]);
  }
  premarkcol(w->chgq, k);
  if (count != nullptr) ++*count;
  if (fill != nullptr) *fill += created;
  prework(w, static_cast<double>(units));
  return 0;
}

// Substitutes only if j's factor range, scaled by |a|, stays within [1/limit, limit]. With limit
// 1000 and a range of 0.01 to 5, |a| = 50 passes (0.5 and 250) while 300 is refused (1500).
// Refusal is not an error: the result is 0 with *done 0. A nonzero testonly reports the verdict
// without changing the model. Note that j and k come in the opposite order to precolsubst.
int precolsubsttry(ZLVenv *env, prewmodel *w, int32_t j, int32_t k, prenode **rowscratch,
                   uint8_t *marks, double a, double b, int32_t *count, int64_t *fill,
                   int testonly, int *done) {
  *done = 0;
  const double limit = env->par[P_ZELV_PAR_AGGMULTLIMIT].d;
  const double m = std::fabs(a);
  if (!(w->colminmult[j] * m >= 1.0 / limit && w->colmaxmult[j] * m <= limit)) return 0;
  if (testonly == 0) {
    int rc = precolsubst(w, env, k, j, rowscratch, marks, a, b, count, fill);
    if (rc != 0) return rc;
  }
  *done = 1;
  return 0;
}

// Rewrites x_j = c + e y with y in [0, 1]. Bounds [3, 5] give x = 3 + 2y, or x = 5 - 2y when
// reversed. Both bounds must be finite, and as y is typed binary, only the two end values of x
// remain reachable.
int precoltobin(ZLVenv *env, prewmodel *w, int32_t j, int reversed, workctr *work) {
  const double l = w->lb[j];
  const double u = w->ub[j];
  const double c = reversed != 0 ? u : l;
  const double e = reversed != 0 ? l - u : u - l;
  const double inf = w->infbound;
  // A column already on [0, 1] needs no rewriting unless reversed, where e = -1 forces it.
  if (std::fabs(c) > PRE_TINY || std::fabs(e - 1.0) > PRE_TINY) {
    int rc = prerec09a(env, w, j, c, e);
    if (rc != 0) return rc;
    // Must run before the coefficients are scaled, since the activities were built with the old
    // ones.
    preactbndupd(w, j, l, u, c, c, inf);
    int64_t nodes = 0;
    for (prenode *n = w->colhead[j]; n != nullptr; n = n->nextincol) {
      ++nodes;
      if (n->col < 0) continue;
      w->rhs[n->row] -= n->coef * c;
      n->coef *= e;
    }
    charge(work, 4.0 * static_cast<double>(nodes));
    // The rows' activities were taken to [c, c] with the old coefficients; with the right-hand
    // sides moved by a c they read 0 for the column, which the new coefficients keep.
    w->objcon += w->obj[j] * c;
    w->obj[j] *= e;
    if (w->qdiag != nullptr) {
      // Expands 0.5 q (c + e y)^2. With objective 1, q = 2, c = 3 and e = 2, the constant gains 3
      // + 9, the linear term becomes 2 + 12 and q becomes 8; at y = 1 that gives 12 + 14 + 4 = 30,
      // the old value at x = 5.
      if (w->qdiag[j] != 0.0) {
        w->objcon += 0.5 * c * c * w->qdiag[j];
        w->obj[j] += e * c * w->qdiag[j];
        w->qdiag[j] *= e * e;
      }
      // A product q x_i x_j leaves q c x_i in the linear objective and scales to q e; the matching
      // entry in column i is scaled too, so both copies stay equal.
      for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) {
        const int32_t i = w->qind[p];
        w->obj[i] += w->qval[p] * c;
        w->qval[p] *= e;
        for (int32_t q = w->qbeg[i]; q < w->qbeg[i] + w->qcnt[i]; ++q) {
          if (w->qind[q] == j) w->qval[q] *= e;
        }
      }
    }
    // Now y sits at 0 with the new coefficients; widen it to [0, 1].
    preactbndupd(w, j, 0.0, 0.0, 0.0, 1.0, inf);
    w->ncoefmod += prelen(w->colcnt[j]);
  }
  w->lb[j] = 0.0;
  w->ub[j] = 1.0;
  if (w->coltype != nullptr) w->coltype[j] = 'B';
  ++w->nint2bin;
  if (u != 1.0) ++w->nbndtight;
  if (l != 0.0) ++w->nbndtight;
  premarkcolrows(w->chgq, w, j);
  premarkcol(w->chgq, j);
  return 0;
}

// Removes an entry whose new coefficient is negligible; otherwise, or if it is already dead,
// nothing changes. Its old share leaves the row activities: coefficient 2 on [1, 4] takes 8 from
// the maximum and 2 from the minimum. Infinite bounds are held as counts, so those are decremented
// instead. A negative coefficient swaps the roles of the bounds.
void preactcoefupd(prewmodel *w, int32_t row, int32_t *colfield, int32_t j, const double *lb,
                   const double *ub, double newcoef, double oldcoef, double inf) {
  if (std::fabs(newcoef) > PRE_TINY || *colfield < 0) return;
  const double a = oldcoef;
  if (a > 0) {
    if (ub[j] >= inf) {
      --w->rowmaxinf[row];
    } else {
      w->rowmaxact[row] = preaddmax(w->rowmaxact[row], -a * ub[j]);
    }
    if (lb[j] <= -inf) {
      --w->rowmininf[row];
    } else {
      w->rowminact[row] = preaddmin(w->rowminact[row], -a * lb[j]);
    }
  } else {
    if (lb[j] <= -inf) {
      --w->rowmaxinf[row];
    } else {
      w->rowmaxact[row] = preaddmax(w->rowmaxact[row], -a * lb[j]);
    }
    if (ub[j] >= inf) {
      --w->rowmininf[row];
    } else {
      w->rowminact[row] = preaddmin(w->rowminact[row], -a * ub[j]);
    }
  }
  --w->rowcnt[row];
  --w->colcnt[j];
  *colfield = -1;
}

// Appends n sets. starts has n + 1 offsets into members, which are shifted by the current end p:
// with p = 5, starts 0, 2, 5 become begins 5 and 7 and a final end of 10.
int preaddsos(ZLVenv *env, prewmodel *w, int32_t n, const int32_t *types, const int32_t *starts,
              const int32_t *members) {
  if (n == 0) return 0;
  const int32_t p = w->sosbeg != nullptr ? w->sosbeg[w->nsos] : 0;
  if (w->nsos + n > w->soscap) {
    const int32_t cap = std::max(w->nsos + n, 2 * w->soscap);
    int rc = growarray(env, &w->sostype, cap);
    if (rc == 0) rc = growarray(env, &w->sosend, cap);
    if (rc == 0) rc = growarray(env, &w->sosbeg, int64_t{cap} + 1);
    if (rc == 0) rc = predimscratchgrow(env, w, std::max({w->colcap, w->rowcap, cap, w->qccap}));
    if (rc != 0) return rc;
    if (w->soscap == 0) w->sosbeg[0] = 0;
    // Raised only once all arrays have grown, so after a partial failure the next call tries the
    // growth again.
    w->soscap = cap;
  }
  if (int64_t{p} + starts[n] > w->nsosmem) {
    const int32_t cap = std::max(p + starts[n], 2 * w->nsosmem);
    int rc = growarray(env, &w->sosmem, cap);
    if (rc != 0) return rc;
    w->nsosmem = cap;
  }
  for (int32_t s = 0; s < n; ++s) w->sostype[w->nsos + s] = types[s];
  precopy(w->sosmem + p, members, starts[n]);
  for (int32_t s = 0; s <= n; ++s) w->sosbeg[w->nsos + s] = p + starts[s];
  for (int32_t s = 0; s < n; ++s) w->sosend[w->nsos + s] = w->sosbeg[w->nsos + s + 1];
  int64_t members2 = 0;
  for (int32_t s = 0; s < n; ++s) {
    const int32_t t = types[s];
    // Sets with a type of 0 or less are stored but flag none of their columns.
    if (t <= 0) continue;
    for (int32_t q = w->sosbeg[w->nsos + s]; q < w->sosend[w->nsos + s]; ++q) {
      w->colflags[w->sosmem[q]] |= t == 1 ? PRE_FSOS1 : PRE_FSOS2;
      ++members2;
    }
  }
  prework(w, 2.0 * static_cast<double>(members2) + 3.0 * n);
  w->nsos += n;
  return 0;
}

// Appends n empty quadratic constraints, each beginning and ending at the current end of both
// entry stores, with sense '<', right-hand side 0 and origin -1. Entries are left to the caller.
int preaddqcons(ZLVenv *env, prewmodel *w, int32_t n) {
  if (n <= 0) return 0;
  if (w->nqc + n > w->qccap) {
    const int32_t cap = std::max(w->nqc + n, 2 * w->qccap);
    int rc = growarray(env, &w->qclbeg, int64_t{cap} + 1);
    if (rc == 0) rc = growarray(env, &w->qcqbeg, int64_t{cap} + 1);
    if (rc == 0) rc = growarray(env, &w->qclend, cap);
    if (rc == 0) rc = growarray(env, &w->qcqend, cap);
    if (rc == 0) rc = growarray(env, &w->qcsense, cap);
    if (rc == 0) rc = growarray(env, &w->qcrhs, cap);
    if (rc == 0) rc = growarray(env, &w->qcorig, cap);
    if (rc == 0) rc = predimscratchgrow(env, w, std::max({w->colcap, w->rowcap, w->soscap, cap}));
    if (rc != 0) return rc;
    // Only the first allocation needs this seed; later growths keep the begins, and each new row
    // derives its own from the one before.
    if (w->qccap == 0) w->qclbeg[0] = w->qcqbeg[0] = 0;
    w->qccap = cap;
  }
  for (int32_t k = w->nqc; k < w->nqc + n; ++k) {
    w->qclend[k] = w->qclbeg[k];
    w->qclbeg[k + 1] = w->qclbeg[k];
    w->qcqend[k] = w->qcqbeg[k];
    w->qcqbeg[k + 1] = w->qcqbeg[k];
    w->qcsense[k] = '<';
    w->qcrhs[k] = 0.0;
    w->qcorig[k] = -1;
  }
  w->nqc += n;
  w->hasqc = 1;
  return 0;
}

}  // namespace zelvon
