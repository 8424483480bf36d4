// Primitives of the LP presolve on the compressed arrays: activity bounds, implied bounds,
// fixing, row deletion and negation, and the records pushed from the arrays.
#include "presolve/lp/prelpcore.h"

#include <cmath>

#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
T *payload(prerec *r) {
  return static_cast<T *>(r->payload);
}

// Callers pass the address of each array pointer with its size in bytes and write through the
// pointers afterwards, so they must count the entries beforehand. Null is reported as out of
// memory.
prerec *push(ZLVenv *env, prewmodel *w, int32_t kind, int64_t bytes,
             std::initializer_list<prerecarray> arrays) {
  return prerecpush(env, w->recarena, &w->records, kind, bytes, arrays.begin(),
                    static_cast<int>(arrays.size()));
}

// The count must match the entries the record is later filled with. Passing -1 as except counts
// the whole row, as no column has that index.
int32_t rowlivecount(const prewmodel *w, int32_t i, int32_t except) {
  int32_t n = 0;
  lprowvisit(w, i, [&](int64_t, int32_t j, double) { n += j != except ? 1 : 0; });
  return n;
}

// The piece of column j's piecewise-linear objective that holds v: the first piece whose end
// breakpoint exceeds v, the last one when none does.
int32_t pwlpiece(const prewmodel *w, int32_t j, double v) {
  const int32_t beg = w->pwlbeg[j];
  const int32_t cnt = w->pwlcnt[j];
  // The comparison is strict: with ends 2, 5 and 9, v = 2 falls in the second piece and v = 12 in
  // the third.
  for (int32_t s = 0; s < cnt; ++s) {
    if (w->pwlend[beg + s] > v) return beg + s;
  }
  return beg + cnt - 1;
}

// pwlpiece depends on the count test: with no pieces it would return an index before the column's
// first one.
bool haspwl(const prewmodel *w, int32_t j) {
  return (w->colflags[j] & PRE_FPWL) != 0 && w->pwlcnt != nullptr && w->pwlcnt[j] > 0;
}

// Steps shared by the two fixings: the records and the piecewise-linear fold of a column that
// leaves the model, then its objective (linear and quadratic) moved into the constant.
int fixrecords(ZLVenv *env, prewmodel *w, int32_t j, bool remove, double v) {
  if (remove) {
    const bool pwl = haspwl(w, j);
    const double cost = w->obj[j];
    double icpt = 0.0;
    if (pwl) {
      // The slope goes into obj before the record is pushed, so the record and the objective step
      // below both see it. With cost 1, slope 3, intercept -4 and v = 5, the constant gains -4 + 4
      // * 5 = 16.
      const int32_t s = pwlpiece(w, j, v);
      // A linear cost beside the function adds to the piece's slope.
      w->obj[j] = cost + w->pwlslope[s];
      icpt = w->pwlicpt[s];
    }
    int rc = 0;
    if (w->fullmode != 0 && w->qdiag != nullptr) rc = prerec12a(env, w, j, v);
    if (rc == 0) rc = prerec01b(env, w, j, v);
    if (rc != 0) {
      w->obj[j] = cost;
      return rc;
    }
    if (pwl) {
      w->objcon += icpt;
      w->pwlcnt[j] = 0;
      --w->npwl;
    }
    // Because the flags are cleared here, callers work out remove before calling.
    w->colflags[j] = 0;
  }
  w->objcon += w->obj[j] * v;
  w->obj[j] = 0.0;
  prefoldqobj(w, j, v);
  return 0;
}

// Takes column j out of row i's list (a fixed column that stays in the model).
void dropfromrow(prewmodel *w, int32_t j, int32_t i) {
  // A column that stays gets no removal mark, so its entries have to be cleared from the row lists
  // as well.
  const int64_t beg = w->crowbeg[i];
  const int64_t end = beg + std::max(w->crowlen[i], 0);
  for (int64_t p = beg; p < end; ++p) {
    if (w->crowind[p] == j) w->crowind[p] = -1;
  }
  prework(w, 2.0 * static_cast<double>(end - beg) + 4.0);
}

// Ends a fixing: the removed column's mark, or the fixed column that stays without entries
// (with its bounds at v when bounds is set).
void fixfinish(prewmodel *w, int32_t j, bool remove, bool bounds, double v) {
  if (remove) {
    w->ccollen[j] = -1;
    w->colcnt[j] = PRE_COLFIXED;
    return;
  }
  if (bounds) {
    w->lb[j] = v;
    w->ub[j] = v;
  }
  w->ccollen[j] = 0;
  // The column is now empty but still in the model; queueing it lets a later pass look at it
  // again.
  if (w->colcnt[j] > 0) {
    w->colcnt[j] = 0;
    premarkcol(w->chgq, j);
  }
}

}  // namespace

// Null rows means all rows, and count is then ignored. The sums include -rhs, so a '<' row without
// infinite contributions is redundant when its maximum is at most 0. For 2x - y <= 5 with x in [0,
// 2] and y in [1, 3], the maximum is -5 + 4 - 1 = -2.
void prerowactc(prewmodel *w, ZLVenv *, int32_t count, const int32_t *rows) {
  const int32_t n = rows != nullptr ? count : w->nrows;
  const double inf = w->infbound;
  int64_t units = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = rows != nullptr ? rows[k] : k;
    if (w->rowcnt[i] < 0) continue;
    double mx = -w->rhs[i];
    double mn = mx;
    int32_t kmax = 0;
    int32_t kmin = 0;
    units += lprowvisit(w, i, [&](int64_t, int32_t j, double a) {
      const double hi = a > 0 ? w->ub[j] : w->lb[j];
      const double lo = a > 0 ? w->lb[j] : w->ub[j];
      // Infinite contributions are counted, not added, so the finite part stays usable when such a
      // bound later becomes finite. Both signs are tested because a negative coefficient swaps the
      // bounds.
      if (hi >= inf || hi <= -inf) {
        ++kmax;
      } else {
        mx = preaddmax(mx, a * hi);
      }
      if (lo >= inf || lo <= -inf) {
        ++kmin;
      } else {
        mn = preaddmin(mn, a * lo);
      }
    });
    w->rowmaxact[i] = mx;
    w->rowminact[i] = mn;
    w->rowmaxinf[i] = kmax;
    w->rowmininf[i] = kmin;
  }
  prework(w, 6.0 * static_cast<double>(units));
}

// Forms the same kind of sums as prerowactc, but from the caller's bounds and right-hand side and
// without touching the stored activities, so trial bounds can be tested.
prelpact prelprowact(const prewmodel *w, int32_t row, const double *lb, const double *ub,
                     double rhs, double inf) {
  prelpact r{-rhs, -rhs, 0, 0};
  const int64_t units = lprowvisit(w, row, [&](int64_t, int32_t j, double a) {
    const double hi = a > 0 ? ub[j] : lb[j];
    const double lo = a > 0 ? lb[j] : ub[j];
    if (hi >= inf || hi <= -inf) {
      ++r.maxinf;
    } else {
      r.maxexcess += a * hi;
    }
    if (lo >= inf || lo <= -inf) {
      ++r.mininf;
    } else {
      r.minexcess += a * lo;
    }
  });
  prework(w, 5.0 * static_cast<double>(units));
  return r;
}

void prelpimplbnds(prewmodel *w, int32_t j, double inf, double *lower, double *upper) {
  // The search starts without limits and leaves the comparison with j's own bounds to the caller;
  // a column without live entries gives back -inf and inf.
  double lo = -inf;
  double hi = inf;
  const double l = w->lb[j];
  const double u = w->ub[j];
  const int64_t units = lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
    prerowimplbnd(w, j, a, i, l, u, inf, &lo, &hi);
  });
  prework(w, 8.0 * static_cast<double>(units));
  *lower = lo;
  *upper = hi;
}

void preactbndupdc(prewmodel *w, int32_t j, double ol, double ou, double nl, double nu,
                   double inf) {
  preactbndupd(w, j, ol, ou, nl, nu, inf);
}

int prefixcolcmp(ZLVenv *env, prewmodel *w, int32_t j, int record, double v, double inf) {
  // The loop needs the old bounds to take j's contribution out of the activities, and fixfinish
  // may overwrite them.
  const double l = w->lb[j];
  const double u = w->ub[j];
  const bool remove = record != 0 && (w->colflags[j] & ~PRE_FREMOVABLE) == 0;
  int rc = fixrecords(env, w, j, remove, v);
  if (rc != 0) return rc;
  premarkcolrows(w->chgq, w, j);
  const int64_t units = lpcolvisit(w, j, [&](int64_t p, int32_t i, double a) {
    w->ccolind[p] = -1;
    --w->rowcnt[i];
    w->rhs[i] -= a * v;
    // The activities include -rhs, so lowering rhs by a * v raises them by as much; then the old
    // contribution goes. With a = 2, bounds [0, 3], v = 1 and rhs 10, the maximum moves from -4 to
    // -4 + 2 - 6 = -8, which matches the new rhs of 8.
    w->rowmaxact[i] = preaddmax(w->rowmaxact[i], a * v);
    w->rowminact[i] = preaddmin(w->rowminact[i], a * v);
    const double hi = a > 0 ? u : l;
    const double lo = a > 0 ? l : u;
    if (hi >= inf || hi <= -inf) {
      --w->rowmaxinf[i];
    } else {
      w->rowmaxact[i] = preaddmax(w->rowmaxact[i], -a * hi);
    }
    if (lo >= inf || lo <= -inf) {
      --w->rowmininf[i];
    } else {
      w->rowminact[i] = preaddmin(w->rowminact[i], -a * lo);
    }
    if (!remove) dropfromrow(w, j, i);
  });
  prework(w, 10.0 * static_cast<double>(units));
  fixfinish(w, j, remove, true, v);
  return 0;
}

int prelpfixnear(ZLVenv *env, prewmodel *w, int32_t j, double tol) {
  const double l = w->lb[j];
  const double u = w->ub[j];
  const double d = u - l;
  // Bounds crossed by no more than 2 * tol are not an error and are fixed like a tiny range.
  if (d < -2.0 * tol) {
    w->infcol = j;
    return PRE_INFEASIBLE;
  }
  if (d > PRE_TINY) {
    double big = 0.0;
    const int64_t units = lpcolvisit(w, j, [&](int64_t, int32_t, double a) {
      big = std::max(big, std::fabs(a));
    });
    prework(w, static_cast<double>(units));
    // Leaves the column when crossing its range could change a row by more than tol: range 1e-8
    // and coefficient 1000 give 1e-5 against 1e-6. The result is still 0, so callers must look at
    // colcnt to see whether it was fixed.
    if (tol < big * d) return 0;
  }
  const double c = w->obj[j];
  double v;
  // When the cost hardly matters, zero is preferred if it lies in the range, else the midpoint.
  // With tol 1e-6, d = 1e-8 and c = 5 the test is 1e-8 against 5e-8, so the cheaper bound l is
  // taken.
  if (0.01 * tol > std::fabs(d * c)) {
    v = l <= 0 && 0 <= u ? 0.0 : 0.5 * (l + u);
  } else {
    v = c > 0 ? l : u;
  }
  const bool remove = (w->colflags[j] & ~PRE_FREMOVABLE) == 0;
  int rc = fixrecords(env, w, j, remove, v);
  if (rc != 0) return rc;
  premarkcolrows(w->chgq, w, j);
  const int64_t units = lpcolvisit(w, j, [&](int64_t p, int32_t i, double a) {
    // The activity bounds stay: the change lies within the tolerance.
    w->rhs[i] -= a * v;
    --w->rowcnt[i];
    w->ccolind[p] = -1;
    if (!remove) dropfromrow(w, j, i);
  });
  prework(w, 10.0 * static_cast<double>(units));
  // Bounds are not set to v here, so a column that stays in the model keeps its tiny range.
  fixfinish(w, j, remove, false, v);
  return 0;
}

// No record is pushed; a caller that needs one must do so first, while the entries are live. Only
// the row side is cleared, and the mark in rowcnt shows that the row is gone.
void prelpdelrow(prewmodel *w, int32_t i, int32_t mark, bool markcols) {
  const int64_t units = lprowvisit(w, i, [&](int64_t p, int32_t j, double) {
    w->crowind[p] = -1;
    --w->colcnt[j];
    if (markcols) premarkcol(w->chgq, j);
  });
  prework(w, 3.0 * static_cast<double>(units));
  w->rowcnt[i] = mark;
  ++w->ndelrows;
}

// Each coefficient is stored by row and by column. The row position p is given, the column
// position has to be searched. The right-hand side and the activity bounds are not adjusted here.
void prelpdelentry(prewmodel *w, int32_t i, int64_t p, int32_t j) {
  w->crowind[p] = -1;
  const int64_t beg = w->ccolbeg[j];
  const int64_t end = beg + std::max(w->ccollen[j], 0);
  for (int64_t q = beg; q < end; ++q) {
    if (w->ccolind[q] == i) {
      w->ccolind[q] = -1;
      break;
    }
  }
  prework(w, static_cast<double>(end - beg));
  --w->rowcnt[i];
  --w->colcnt[j];
}

// Flips the sign in both the row and the column copy. The sense is left to the caller, as keepside
// does.
void prelpnegrow(prewmodel *w, int32_t i) {
  int64_t units = 0;
  units += lprowvisit(w, i, [&](int64_t p, int32_t j, double) {
    w->crowval[p] = -w->crowval[p];
    const int64_t beg = w->ccolbeg[j];
    const int64_t end = beg + std::max(w->ccollen[j], 0);
    for (int64_t q = beg; q < end; ++q) {
      if (w->ccolind[q] == i) {
        w->ccolval[q] = -w->ccolval[q];
        break;
      }
    }
    units += end - beg;
  });
  prework(w, 2.0 * static_cast<double>(units));
  w->rhs[i] = -w->rhs[i];
  // The largest activity of the negated row is minus the old smallest, so values and infinity
  // counts change places: maximum 4 and minimum -6 become 6 and -4.
  std::swap(w->rowmaxinf[i], w->rowmininf[i]);
  const double mx = w->rowmaxact[i];
  w->rowmaxact[i] = -w->rowminact[i];
  w->rowminact[i] = -mx;
}

// In full mode the cost, bounds and entries are copied as they stand, so this has to run before
// the caller folds the cost or clears the entries.
int prerec01b(ZLVenv *env, prewmodel *w, int32_t j, double v) {
  const bool full = w->fullmode != 0;
  int32_t n = 0;
  if (full) lpcolvisit(w, j, [&](int64_t, int32_t, double) { ++n; });
  int32_t *rows = nullptr;
  double *coefs = nullptr;
  prerec *r = push(env, w, 1, sizeof(prek01), {{&rows, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek01 *p = payload<prek01>(r);
  p->col = j;
  p->value = v;
  p->full = full ? 1 : 0;
  if (full) {
    const double l = w->lb[j];
    const double u = w->ub[j];
    p->obj = w->obj[j];
    // The narrow range is tested first, since v would otherwise usually count as being at a bound.
    // For [0, 4], v = 4 gives PRE_ATUPPER and v = 2 gives PRE_BETWEEN.
    p->status = u - l < PRE_ZERO ? PRE_FIXEDBYDJ
                : v <= l         ? PRE_ATLOWER
                : v >= u         ? PRE_ATUPPER
                                 : PRE_BETWEEN;
    p->n = n;
    p->rows = rows;
    p->coefs = coefs;
    int32_t k = 0;
    const int64_t units = lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
      rows[k] = i;
      coefs[k] = a;
      ++k;
    });
    prework(w, 6.0 * static_cast<double>(units));
  }
  ++w->ndelcols;
  return 0;
}

int prerec03b(ZLVenv *env, prewmodel *w, int32_t j, int32_t direction, double other) {
  int32_t nrows = 0;
  int64_t nent = 0;
  lpcolvisit(w, j, [&](int64_t, int32_t i, double) {
    ++nrows;
    nent += rowlivecount(w, i, j);
  });
  int32_t *rowbeg = nullptr;
  int32_t *rows = nullptr;
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  double *rconst = nullptr;
  prerec *r = push(env, w, 3, sizeof(prek03),
                   {{&rowbeg, 4 * (int64_t{nrows} + 1)},
                    {&rows, 4 * int64_t{nrows}},
                    {&cols, 4 * nent},
                    {&coefs, 8 * nent},
                    {&rconst, 8 * int64_t{nrows}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek03 *p = payload<prek03>(r);
  p->col = j;
  p->type = direction;
  p->start = other;
  p->n = nrows;
  p->rowbeg = rowbeg;
  p->rows = rows;
  p->cols = cols;
  p->coefs = coefs;
  p->rconst = rconst;
  int32_t t = 0;
  int64_t pos = 0;
  int64_t units = 0;
  rowbeg[0] = 0;
  units += lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
    // Each row is stored solved for j: 2j + 4k <= 6 gives the constant 3 and the coefficient -2
    // for k. The entries of row t run from rowbeg[t] to rowbeg[t + 1].
    const double recip = 1.0 / a;
    rows[t] = i;
    rconst[t] = w->rhs[i] * recip;
    units += lprowvisit(w, i, [&](int64_t, int32_t k, double b) {
      if (k == j) return;
      cols[pos] = k;
      coefs[pos] = -b * recip;
      ++pos;
    });
    ++t;
    rowbeg[t] = static_cast<int32_t>(pos);
  });
  prework(w, 6.0 * static_cast<double>(units));
  ++w->ndelcols;
  // The rows are counted as deleted here, so the caller must not count them again.
  w->ndelrows += nrows;
  return 0;
}

int prerec02e(ZLVenv *env, prewmodel *w, int32_t j, int32_t r, double c, double b) {
  const int32_t n = rowlivecount(w, r, j);
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  prerec *rec = push(env, w, 2, sizeof(prek02), {{&cols, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}});
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek02 *p = payload<prek02>(rec);
  p->col = j;
  // The short form keeps just the formula for j, without naming the row or its pivot. For 2j + 4k
  // = 6 the caller passes c = 3, and k gets the coefficient -4 / 2 = -2.
  p->row = -1;
  p->c = c;
  p->pivot = 1.0;
  p->n = n;
  p->cols = cols;
  p->coefs = coefs;
  const double recip = -1.0 / b;
  int32_t k = 0;
  const int64_t units = lprowvisit(w, r, [&](int64_t, int32_t q, double a) {
    if (q == j) return;
    cols[k] = q;
    coefs[k] = a * recip;
    ++k;
  });
  prework(w, 5.0 * static_cast<double>(units));
  ++w->ndelcols;
  return 0;
}

int prerec02f(ZLVenv *env, prewmodel *w, int32_t mode, int32_t j, int32_t r, double c,
              double a) {
  // prerec02e counts only the column, so the row is added here; both forms then count one row and
  // one column.
  if (w->hasqc != 0 || w->fullmode == 0) {
    int rc = prerec02e(env, w, j, r, c, a);
    if (rc == 0) ++w->ndelrows;
    return rc;
  }
  const int32_t n = rowlivecount(w, r, j);
  int32_t m = 0;
  // The column's entries in other rows are stored for mode 0 only; for a kept bound side m stays
  // 0.
  if (mode == 0) {
    lpcolvisit(w, j, [&](int64_t, int32_t i, double) { m += i != r ? 1 : 0; });
  }
  prerec *rec = prerecpush02full(env, w, j, r, c, a, n, m, mode);
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek02 *p = payload<prek02>(rec);
  int32_t *cols = p->cols;
  double *coefs = p->coefs;
  int32_t *rows = p->rows;
  double *rcoefs = p->rcoefs;
  const double recip = -1.0 / a;
  int32_t k = 0;
  int64_t units = lprowvisit(w, r, [&](int64_t, int32_t q, double b) {
    if (q == j) return;
    cols[k] = q;
    coefs[k] = b * recip;
    ++k;
  });
  if (mode == 0) {
    int32_t t = 0;
    units += lpcolvisit(w, j, [&](int64_t, int32_t i, double b) {
      if (i == r) return;
      rows[t] = i;
      rcoefs[t] = b;
      ++t;
    });
  }
  prework(w, 5.0 * static_cast<double>(units));
  ++w->ndelrows;
  ++w->ndelcols;
  return 0;
}

int prerec04b(ZLVenv *env, prewmodel *w, int32_t j, int32_t k, double e) {
  // The bounds of both columns are copied as they are now, so the record must be pushed before
  // either changes.
  prerec *r = push(env, w, 4, sizeof(prek04), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek04>(r) = prek04{j, k, w->lb[j], w->lb[k], w->ub[j], w->ub[k], e, 0};
  ++w->ndelcols;
  return 0;
}

int prerec08b(ZLVenv *env, prewmodel *w, double direction, int32_t r) {
  // Copies the whole row, hence -1. No deletion counter moves; that is left to the caller.
  const int32_t n = rowlivecount(w, r, -1);
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  prerec *rec = push(env, w, 8, sizeof(prek08), {{&cols, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}});
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek08>(rec) = prek08{direction, r, n, cols, coefs};
  int32_t k = 0;
  const int64_t units = lprowvisit(w, r, [&](int64_t, int32_t q, double a) {
    cols[k] = q;
    coefs[k] = a;
    ++k;
  });
  prework(w, 3.0 * static_cast<double>(units));
  return 0;
}

int prerec14b(ZLVenv *env, prewmodel *w, int32_t r0, int32_t r1, int32_t pos, double a,
              double b) {
  // Copies the entries of r0, but from r1 only its scaled right-hand side. With a = 6, b = 2 and a
  // right-hand side of 5 in r1, the record holds 15 and the ratio 3; b must not be zero.
  const int32_t n = rowlivecount(w, r0, -1);
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  prerec *rec =
      push(env, w, 14, sizeof(prek14), {{&cols, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}});
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek14>(rec) = prek14{r0, r1, pos, n, w->rhs[r0], a * w->rhs[r1] / b, a / b, cols, coefs};
  int32_t k = 0;
  const int64_t units = lprowvisit(w, r0, [&](int64_t, int32_t q, double c) {
    cols[k] = q;
    coefs[k] = c;
    ++k;
  });
  prework(w, 3.0 * static_cast<double>(units));
  return 0;
}

}  // namespace zelvon
