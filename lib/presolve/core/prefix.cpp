// Fixing and row deletion on the working model, and the binary-last ordering of model rows.
#include "presolve/core/prefix.h"

#include <algorithm>
#include <cmath>

#include "env/attrs/attrstats.h"
#include "model/store/mdlrec.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// True when column j carries no flag outside the allowed mask; one extra flag is enough to keep it
// in the model.
bool removable(const prewmodel *w, int32_t j, int32_t allowed) {
  return (w->colflags[j] & ~allowed) == 0;
}

// A slope of PRE_INF or more marks a vertical piece. Its pwlicpt then holds the function value
// itself, so the slope must not be multiplied by v.
bool vertical(double slope) { return slope >= PRE_INF; }

// Value of the column's piecewise-linear objective at v in MIP mode (the smaller of two adjacent
// pieces at a breakpoint); 1e30 or more outside the function's domain.
double pwlvalue(const prewmodel *w, int32_t j, double v, double l, int32_t *segment) {
  const int32_t beg = w->pwlbeg[j];
  const int32_t cnt = w->pwlcnt[j];
  int32_t k = cnt - 1;
  // Takes the first piece whose end lies strictly above v. With ends 2, 5, 9 a v of 5 selects the
  // third piece, not the second; a v beyond the last end stays on the last piece.
  for (int32_t s = 0; s < cnt; ++s) {
    if (w->pwlend[beg + s] > v) {
      k = s;
      break;
    }
  }
  prework(w, k + 3.0);
  *segment = k;
  auto at = [&](int32_t s) {
    return vertical(w->pwlslope[beg + s]) ? w->pwlicpt[beg + s]
                                          : w->pwlslope[beg + s] * v + w->pwlicpt[beg + s];
  };
  // The first piece has no predecessor whose end could serve as its left edge, so the column's
  // lower bound stands in.
  const double left = k == 0 ? l : w->pwlend[beg + k - 1];
  double f;
  // A vertical piece has a finite value only at its left edge; further right the result is
  // PRE_INF, which prefixcol turns into infeasible.
  if (vertical(w->pwlslope[beg + k])) {
    f = std::fabs(v - left) <= 1e-6 ? w->pwlicpt[beg + k] : PRE_INF;
  } else {
    f = w->pwlslope[beg + k] * v + w->pwlicpt[beg + k];
  }
  // The search above puts a v on a breakpoint into the right-hand piece, so the left neighbour is
  // compared here. A vertical left neighbour is left out.
  if (k > 0 && std::fabs(v - w->pwlend[beg + k - 1]) <= 1e-6 &&
      !vertical(w->pwlslope[beg + k - 1])) {
    f = std::min(f, at(k - 1));
  }
  // Covers a v just short of the piece's right end, where the next piece may be cheaper; if that
  // one is vertical, its stored value is used directly.
  if (k < cnt - 1 && std::fabs(v - w->pwlend[beg + k]) < 1e-6) f = std::min(f, at(k + 1));
  return f;
}

}  // namespace

// Folds the quadratic objective of column j fixed at v: diagonal into objcon, off-diagonal
// terms into the partners' linear objective; j leaves every partner list.
void prefoldqobj(prewmodel *w, int32_t j, double v) {
  if (w->qdiag == nullptr) return;
  if (w->qdiag[j] != 0.0) {
    // The diagonal enters the objective with factor one half: qdiag 4 at v = 3 adds 18 to the
    // constant.
    w->objcon += 0.5 * w->qdiag[j] * v * v;
    w->qdiag[j] = 0.0;
  }
  const int32_t beg = w->qbeg[j];
  for (int32_t p = beg; p < beg + w->qcnt[j]; ++p) {
    const int32_t i = w->qind[p];
    premarkcol(w->chgq, i);
    // With x_j fixed, the product term becomes linear in the partner: qval 2 at v = 3 raises the
    // partner's cost by 6.
    w->obj[i] += w->qval[p] * v;
    const int32_t ib = w->qbeg[i];
    const int32_t ie = ib + w->qcnt[i];
    int32_t at = ib;
    while (at < ie && w->qind[at] != j) ++at;
    // Closes the gap by shifting, which keeps the order of the partner's remaining terms; qind and
    // qval must move together.
    if (at < ie) {
      for (int32_t q = at; q + 1 < ie; ++q) {
        w->qind[q] = w->qind[q + 1];
        w->qval[q] = w->qval[q + 1];
      }
      --w->qcnt[i];
    }
    prework(w, 2.0 * std::max(ie - ib - 1, 0) + 5.0);
  }
  // Cleared only after the loop, which still reads this count as its bound.
  w->qcnt[j] = 0;
  w->colflags[j] &= ~PRE_FQOBJ;
}

// Works in three stages: evaluate the piecewise-linear cost, write the records, then change the
// model. Keep every failing step ahead of the first write to objcon, since there is no rollback
// here.
int prefixcol(ZLVenv *env, prewmodel *w, int32_t j, int remove, double v, double inf) {
  const double l = w->lb[j];
  const double u = w->ub[j];
  const bool drop = remove != 0 && removable(w, j, PRE_FREMOVABLE);
  const bool pwl = (w->colflags[j] & PRE_FPWL) != 0 && w->pwlcnt != nullptr && w->pwlcnt[j] > 0;
  // The piecewise-linear value is decided before anything changes.
  double f = 0.0;
  if (pwl) {
    int32_t k = 0;
    f = pwlvalue(w, j, v, l, &k);
    // With mipmode 0 the value comes from the selected piece alone, without the minimum over
    // neighbours, unless that piece is vertical.
    if (w->mipmode == 0 && !vertical(w->pwlslope[w->pwlbeg[j] + k])) {
      f = w->pwlslope[w->pwlbeg[j] + k] * v + w->pwlicpt[w->pwlbeg[j] + k];
    }
    if (f >= PRE_INF) return PRE_INFEASIBLE;
  }
  if (drop) {
    if (w->mipmode == 0 && w->hasqc == 0 && w->qdiag != nullptr) {
      int rc = prerec12a(env, w, j, v);
      if (rc != 0) return rc;
    }
    int rc = prerec01a(env, w, j, v);
    if (rc != 0) return rc;
  }
  // The cost moves into the constant and is then zeroed, so that it cannot be counted a second
  // time.
  w->objcon += w->obj[j] * v;
  w->obj[j] = 0.0;
  prefoldqobj(w, j, v);
  if (pwl) {
    w->pwlcnt[j] = 0;
    w->objcon += f;
    --w->npwl;
    w->colflags[j] &= ~PRE_FPWL;
  }
  const bool entries = w->colcnt[j] > 0;
  if (entries) {
    // Done before the loop below retires the entries.
    premarkcolrows(w->chgq, w, j);
    int64_t visited = 0;
    for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      ++visited;
      // A negative col marks a retired entry. Nodes stay linked in their row and column lists, so
      // each walk has to skip them.
      if (e->col < 0) continue;
      const int32_t r = e->row;
      const double a = e->coef;
      e->col = -1;
      --w->rowcnt[r];
      w->rhs[r] -= a * v;
      // The largest contribution of an entry comes from the upper bound when a > 0 and from the
      // lower bound otherwise; the smallest is the reverse.
      const double maxb = a > 0 ? u : l;
      const double minb = a > 0 ? l : u;
      // Infinite contributions are counted in rowmaxinf and rowmininf, not summed. Fixing the
      // column therefore lowers the count instead of subtracting an infinite term.
      if ((a > 0 && u >= inf) || (a <= 0 && l <= -inf)) {
        --w->rowmaxinf[r];
      } else {
        w->rowmaxact[r] = preaddmax(w->rowmaxact[r], -a * maxb);
      }
      if ((a > 0 && l <= -inf) || (a <= 0 && u >= inf)) {
        --w->rowmininf[r];
      } else {
        w->rowminact[r] = preaddmin(w->rowminact[r], -a * minb);
      }
      // The fixed value replaces the old bound terms. With a = 2, bounds 1 and 4 and v = 3, the
      // maximum changes by -8 + 6 = -2 and the minimum by -2 + 6 = 4.
      w->rowmaxact[r] = preaddmax(w->rowmaxact[r], a * v);
      w->rowminact[r] = preaddmin(w->rowminact[r], a * v);
    }
    prework(w, 7.0 * static_cast<double>(visited));
  }
  // A removed column gets the PRE_COLFIXED marker in place of a count. One that must stay keeps a
  // count of 0 and is marked changed if it had entries.
  if (drop) {
    w->colcnt[j] = PRE_COLFIXED;
  } else if (entries) {
    w->colcnt[j] = 0;
    premarkcol(w->chgq, j);
  }
  w->lb[j] = w->ub[j] = v;
  return 0;
}

// Returns 0 both when the column was fixed and when its range was too wide to act on, so the
// result alone does not tell the two apart.
int prefixcolnarrow(ZLVenv *env, prewmodel *w, int32_t j, double tol) {
  const double l = w->lb[j];
  const double u = w->ub[j];
  const double d = u - l;
  // Bounds may cross by up to twice the tolerance. With tol 1e-6 a range of -3e-6 is infeasible,
  // while -1e-6 goes on to be fixed.
  if (d < -2 * tol) {
    w->infcol = j;
    return PRE_INFEASIBLE;
  }
  if (d > PRE_TINY) {
    double g = 0.0;
    int64_t visited = 0;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      ++visited;
      if (e->col >= 0) g = std::max(g, std::fabs(e->coef));
    }
    prework(w, 3.0 * static_cast<double>(visited));
    // The largest coefficient times the range bounds what one entry can shift its row. A
    // coefficient of 1000 with range 1e-8 gives 1e-5, too much for a tolerance of 1e-6.
    if (g * d > tol) return 0;
  }
  const double c = w->obj[j];
  double e;
  // When the cost difference across the range is under a hundredth of the tolerance, 0 is
  // preferred if it lies between the bounds, else the midpoint. Otherwise the cheaper bound is
  // taken.
  if (std::fabs(d * c) < 0.01 * tol) {
    e = l <= 0 && 0 <= u ? 0.0 : (l + u) / 2;
  } else {
    e = c > 0 ? l : u;
  }
  const int32_t allowed =
      PRE_FREMOVABLE | (w->insearch != 0 && l < 0.5 ? PRE_FAUX : 0);
  const bool drop = removable(w, j, allowed);
  if (drop) {
    if (w->mipmode == 0 && w->hasqc == 0 && w->qdiag != nullptr) {
      int rc = prerec12a(env, w, j, e);
      if (rc != 0) return rc;
    }
    int rc = prerec01a(env, w, j, e);
    if (rc != 0) return rc;
    // The active piece is turned into ordinary linear cost, which the common step below multiplies
    // by e. Slope 2, intercept 3 and e = 4 add 3 here and 8 there.
    if ((w->colflags[j] & PRE_FPWL) != 0 && w->pwlcnt != nullptr && w->pwlcnt[j] > 0) {
      const int32_t beg = w->pwlbeg[j];
      const int32_t cnt = w->pwlcnt[j];
      int32_t k = cnt - 1;
      for (int32_t s = 0; s < cnt; ++s) {
        if (w->pwlend[beg + s] > e) {
          k = s;
          break;
        }
      }
      // A linear cost beside the function adds to the piece's slope.
      w->obj[j] += w->pwlslope[beg + k];
      w->objcon += w->pwlicpt[beg + k];
      w->pwlcnt[j] = 0;
      --w->npwl;
    }
    // Zero flags make the final step write PRE_COLFIXED; it tests the flags, not drop.
    w->colflags[j] = 0;
  }
  w->objcon += w->obj[j] * e;
  w->obj[j] = 0.0;
  prefoldqobj(w, j, e);
  premarkcolrows(w->chgq, w, j);
  int64_t visited = 0;
  for (prenode *n = w->colhead[j]; n != nullptr; n = n->nextincol) {
    ++visited;
    if (n->col < 0) continue;
    w->rhs[n->row] -= n->coef * e;
    --w->rowcnt[n->row];
    n->col = -1;
  }
  prework(w, 6.0 * static_cast<double>(visited));
  w->colcnt[j] = w->colflags[j] == 0 ? PRE_COLFIXED : 0;
  return 0;
}

// The guard makes a repeated call harmless to ndelrows, because a deleted row has a negative
// count.
void predelrowneg(prewmodel *w, int32_t row) {
  if (w->rowcnt[row] < 0) return;
  int64_t visited = 0;
  for (prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
    ++visited;
    if (e->col < 0) continue;
    premarkcol(w->chgq, e->col);
    --w->colcnt[e->col];
    e->col = -1;
  }
  prework(w, 7.0 * static_cast<double>(visited));
  w->rowcnt[row] = PRE_ROWDELNEG;
  ++w->ndelrows;
}

// Has no such guard, so the row must still be live or ndelrows counts it twice. Unlike
// predelrowneg, it marks no columns changed and charges no work.
void predelrow(prewmodel *w, int32_t row) {
  for (prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    --w->colcnt[e->col];
    e->col = -1;
  }
  w->rowcnt[row] = PRE_ROWDROP;
  ++w->ndelrows;
}

namespace {

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

}  // namespace

void prerowbinlast(int64_t len, int32_t *ind, double *val, const char *coltype, const double *lb,
                   const double *ub, prebinlastscratch *scratch, int64_t *nonbinary,
                   workctr *work) {
  int64_t b = 0;
  // Swaps each non-binary entry down to position b, so b ends as the split; the order of the
  // binaries may change.
  for (int64_t p = 0; p < len; ++p) {
    if (coltype[ind[p]] == 'B') continue;
    std::swap(ind[p], ind[b]);
    std::swap(val[p], val[b]);
    ++b;
  }
  const int64_t nb = len - b;
  int32_t *bind = ind + b;
  double *bval = val + b;
  // Stores the sign in the index so the sort sees |a|: column 4 with -2.5 becomes -5 with 2.5, and
  // the loop after the sort restores it. Subtracting 1 lets column 0 carry a sign too.
  for (int64_t p = 0; p < nb; ++p) {
    if (bval[p] < 0) {
      bind[p] = -bind[p] - 1;
      bval[p] = -bval[p];
    }
  }
  sortdbldesci(nb, bval, bind);
  for (int64_t p = 0; p < nb; ++p) {
    if (bind[p] < 0) {
      bind[p] = -bind[p] - 1;
      bval[p] = -bval[p];
    }
  }
  // The non-binary part by decreasing (ub - lb) |a|, unbounded columns first; the coefficients
  // follow the sorted indices through the permutation.
  double *key = scratch->key;
  int64_t *perm = scratch->perm;
  for (int64_t p = 0; p < b; ++p) {
    const int32_t j = ind[p];
    // Bounds 0 and 10 with coefficient -3 give key 30.
    key[p] = lb[j] <= -1e30 || ub[j] >= 1e30 ? 1e100 : (ub[j] - lb[j]) * std::fabs(val[p]);
    perm[p] = p;
  }
  sortdbldescli(b, key, perm, ind);
  // Goes through scratch because permuting val in place would overwrite entries still to be read.
  for (int64_t p = 0; p < b; ++p) scratch->val[p] = val[perm[p]];
  for (int64_t p = 0; p < b; ++p) val[p] = scratch->val[p];
  charge(work, 3.0 * static_cast<double>(len) + 9.0 * static_cast<double>(nb) +
                   5.0 * static_cast<double>(b));
  *nonbinary = b;
}

// Returns the number of binary entries, whereas prerowbinlast reports the non-binary ones. The
// non-binary part is left unsorted.
int64_t prerowbinlast2(int64_t len, int32_t *ind, double *val, uint8_t *flags,
                       const char *coltype, workctr *work) {
  int64_t b = 0;
  for (int64_t p = 0; p < len; ++p) {
    if (coltype[ind[p]] == 'B') continue;
    std::swap(ind[p], ind[b]);
    std::swap(val[p], val[b]);
    std::swap(flags[p], flags[b]);
    ++b;
  }
  const int64_t nb = len - b;
  // Entries with flag 0 are sorted by their negated value: -4 with flag 0 ranks as 4, ahead of 3
  // with flag 1. The flags travel through the sort so the second loop negates the same entries
  // back.
  for (int64_t p = b; p < len; ++p) {
    if (flags[p] == 0) val[p] = -val[p];
  }
  sortdbldescic(nb, val + b, ind + b, reinterpret_cast<char *>(flags + b));
  for (int64_t p = b; p < len; ++p) {
    if (flags[p] == 0) val[p] = -val[p];
  }
  charge(work, 4.0 * static_cast<double>(len) + 4.0 * static_cast<double>(nb));
  return nb;
}

int prerowsbinlast(ZLVmodel *model, const char *coltype, workctr *work) {
  mdldata *d = model->data;
  if (d->rowbeg == nullptr || coltype == nullptr) return 0;
  ZLVenv *env = model->env;
  // One scratch serves every row, so no row may hold more than numvars + 1 entries.
  const size_t n = static_cast<size_t>(d->numvars) + 1;
  prebinlastscratch scratch{static_cast<double *>(envmalloc(env, sizeof(double) * n)),
                            static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * n)),
                            static_cast<double *>(envmalloc(env, sizeof(double) * n))};
  int rc = 0;
  if (scratch.key == nullptr || scratch.perm == nullptr || scratch.val == nullptr) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  } else {
    for (int32_t i = 0; i < d->numconstrs; ++i) {
      const int64_t beg = d->rowbeg[i];
      int64_t b = 0;
      prerowbinlast(d->rowend[i] - beg, d->rowind + beg, d->rowval + beg, coltype, d->lb, d->ub,
                    &scratch, &b, work);
      // The split is stored as a position in the whole array, not in the row: a row starting at
      // 100 with 3 non-binaries gets 103.
      if (d->rowendcopy != nullptr) d->rowendcopy[i] = beg + b;
      charge(work, 3.0);
    }
  }
  envfree(env, scratch.key);
  envfree(env, scratch.perm);
  envfree(env, scratch.val);
  return rc;
}

// The values land in a local array that is dropped; the caller gets only the return code.
int premodelstats(ZLVmodel *model) {
  double stats[STAT_COUNT];
  return attrgetmodelstats(model, stats);
}

}  // namespace zelvon
