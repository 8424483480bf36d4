// Primal uncrush: a point of the presolved model mapped back to the working-model columns by the
// column map and the records replayed newest first.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "nonlinear/expr/nleval.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prerec.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Maps a point of the presolved model back to the working model's columns. preuncrushx checks its
// input, provides scratch memory and a full-length target, and hands over to prereplayx, which
// seeds the columns through the column map and then walks the record list, letting each record
// kind it handles overwrite entries of x in place. A handler reads whatever x holds at that
// moment, so the list order is part of the result: columns a record depends on must already have
// their values. preunk04 can also carry reduced costs and basis statuses, but the replay here
// passes null for both.
constexpr double KEEPTOL = 9.999999999999999e-06;

// Value of a kind-3 or kind-18 function over x (functions 0 to 5 and 7).
double funcvalue(const prek03 *p, const double *x, double intfeastol) {
  const int32_t f = prefunc(p->type);
  // The start value only matters for functions 0 and 1, where it takes part in the minimum or
  // maximum; the other cases reset v. With start 10 and rows worth 4 and 7, function 0 gives 4 and
  // function 1 gives 10.
  double v = p->start;
  switch (f) {
    case 0:
    case 1:
      for (int32_t r = 0; r < p->n; ++r) {
        double s = p->rconst[r];
        for (int32_t q = p->rowbeg[r]; q < p->rowbeg[r + 1]; ++q) s += p->coefs[q] * x[p->cols[q]];
        v = f == 0 ? std::min(v, s) : std::max(v, s);
      }
      return v;
    case 2:
      v = 0.0;
      for (int32_t q = 0; q < p->rowbeg[p->n]; ++q) {
        // Adds the coefficient itself for a column counted as nonzero, so values within the
        // integrality tolerance contribute nothing.
        if (std::fabs(x[p->cols[q]]) > intfeastol) v += p->coefs[q];
      }
      return v;
    case 3:
      v = 0.0;
      for (int32_t q = 0; q < p->rowbeg[p->n]; ++q) v += p->coefs[q] * std::fabs(x[p->cols[q]]);
      return v;
    case 4:
      v = 0.0;
      for (int32_t q = 0; q < p->rowbeg[p->n]; ++q) {
        v += p->coefs[q] * x[p->cols[q]] * x[p->cols[q]];
      }
      return std::sqrt(v);
    case 5:
      v = 0.0;
      for (int32_t q = 0; q < p->rowbeg[p->n]; ++q) v = std::max(v, std::fabs(x[p->cols[q]]));
      return v;
    default:
      return 0.0;
  }
}

// Sets or corrects a column from its function value v. Values already on the permitted side are
// kept where the type allows it; otherwise the column becomes v.
void kind18(const prek03 *p, double *x, double v) {
  const int32_t f = prefunc(p->type);
  const int32_t side = preside(p->type);
  double &xj = x[p->col];
  if (f == 1 && side == 0) {
    // Only a narrow band below v is accepted. With v = 3, a value of 2.999995 stays, while 2.9 and
    // 3.1 both become 3. The negated test also replaces a NaN, which fails both comparisons.
    if (!(v - KEEPTOL <= xj && xj <= v)) xj = v;
  } else if (f == 0 && side == 1) {
    if (!(v <= xj && xj <= v + KEEPTOL)) xj = v;
  } else if (f >= 3 && f <= 6 && side == 1) {
    xj = std::max(xj, v);
  } else if (f >= 3 && f <= 6 && side == 0) {
    xj = std::min(xj, v);
  } else {
    xj = v;
  }
}

// Chooses values for the last ns columns so that the weighted sum reaches target. They first go to
// the bounds that minimise the sum, then are moved one at a time until the gap is closed. With
// target 10, s1 = 2 and two unit coefficients on [0,5] and [0,9], the gap is 8: the first column
// is clipped at 5 and the second takes 3.
void kind20(const prek20 *p, double *x) {
  long double s1 = 0;
  for (int32_t k = 0; k < p->nf; ++k) s1 += static_cast<long double>(p->coefs[k]) * x[p->cols[k]];
  long double s2 = 0;
  int32_t infinite = 0;
  for (int32_t k = 0; k < p->ns; ++k) {
    const double a = p->coefs[p->nf + k];
    const int32_t j = p->cols[p->nf + k];
    const double bound = a > 0 ? p->lo[k] : p->hi[k];
    // An infinite minimising bound cannot be summed, so the column is counted instead and adds
    // nothing to s2. The second loop relies on this by starting such a column from base 0.
    if ((a > 0 && bound <= -PRE_INF) || (a <= 0 && bound >= PRE_INF)) {
      ++infinite;
      continue;
    }
    s2 += static_cast<long double>(a) * bound;
    // A negative index has no entry in x; such a term takes part in the sums only.
    if (j >= 0) x[j] = bound;
  }
  const long double target = p->target;
  if (infinite == 0 && target <= s1 + s2) return;
  const long double deficit = target - (s1 + s2);
  long double covered = 0;
  for (int32_t k = 0; k < p->ns; ++k) {
    const double a = p->coefs[p->nf + k];
    const int32_t j = p->cols[p->nf + k];
    const double lo = j < 0 ? 0.0 : p->lo[k];
    const double hi = j < 0 ? PRE_INF : p->hi[k];
    const double start = a > 0 ? lo : hi;
    const bool inf = (a > 0 && start <= -PRE_INF) || (a <= 0 && start >= PRE_INF);
    const long double base = inf || j < 0 ? 0.0L : static_cast<long double>(start);
    // The count drops before it is tested, so the last column with an infinite start computes an
    // exact step, while those before it get a huge step in the direction that raises the sum and
    // depend on the clipping below.
    if (inf) --infinite;
    long double step;
    if (infinite > 0) {
      step = a > 0 ? 1e31L : -1e31L;
    } else {
      step = (deficit - covered) / a;
    }
    long double value = base + step;
    bool clipped = false;
    if (value < lo) {
      value = lo;
      clipped = true;
    } else if (value > hi) {
      value = hi;
      clipped = true;
    }
    // Clipping may have shortened the move, so the step is recomputed before it is credited to
    // covered.
    step = value - base;
    if (j >= 0) x[j] = static_cast<double>(value);
    covered += step * a;
    // An unclipped column has absorbed the whole step, so the loop ends; later columns keep the
    // values from the first loop.
    if (!clipped || covered - deficit >= -1e-13L) break;
  }
}

// Intersects the bounds that the recorded rows put on one column, given the values of the others,
// and picks a point of the interval. A row 2y + x <= 10 with x = 4 gives w = 3, an upper bound on
// y; a negative coefficient gives a lower bound, and an equality gives both.
void kind24(const prek24 *p, double *x, double intfeastol) {
  double lo = p->lb;
  double hi = p->ub;
  for (int32_t r = 0; r < p->n; ++r) {
    double s = 0.0;
    double a = 0.0;
    for (int32_t q = p->rowbeg[r]; q < p->rowbeg[r + 1]; ++q) {
      if (p->cols[q] == p->col) {
        a = p->coefs[q];
      } else {
        s -= p->coefs[q] * x[p->cols[q]];
      }
    }
    // A row without the column bounds nothing, and dividing by its zero coefficient must be
    // avoided.
    if (a == 0.0) continue;
    const double w = (s + p->rhs[r]) / a;
    const bool eq = p->senses[r] == '=';
    if (a > 0 || eq) hi = std::min(hi, w);
    if (a < 0 || eq) lo = std::max(lo, w);
  }
  if (p->type != 'C') {
    // Bounds of a non-continuous column are rounded inward. The tolerance keeps 2.9999999 from
    // dropping to 2, and the clamp against the other bound stops rounding from crossing the
    // interval.
    if (hi < PRE_INF) hi = std::max(std::floor(hi + intfeastol), lo);
    if (lo > -PRE_INF) lo = std::min(std::ceil(lo - intfeastol), hi);
  }
  double &xj = x[p->col];
  // Zero is preferred when the interval admits it, then the lower end unless it is hugely
  // negative: [2,5] gives 2, and an interval unbounded below that ends at -3 gives -3.
  if (lo <= PRE_ZERO && hi >= -PRE_ZERO) {
    xj = 0.0;
  } else {
    xj = lo > -1e6 ? lo : hi;
  }
}

// Largest excess of a row's activity over its right-hand side, or 0 when no row is exceeded.
double rowviolation(const prek25 *p, const double *x) {
  double worst = 0.0;
  for (int32_t r = 0; r < p->m; ++r) {
    double act = 0.0;
    for (int32_t q = p->rowbeg[r]; q < p->rowbeg[r + 1]; ++q) act += p->ecoefs[q] * x[p->ecols[q]];
    worst = std::max(worst, act - p->rhs[r]);
  }
  return worst;
}

// Settles the binary cols[0]. Mode 0 computes it as the seed XORed with the other columns: seed 1
// and values 1, 0, 1 give 1. The other modes keep the present value unless a row is violated, and
// flip it in one direction only, up for a negative mode and down for a positive one.
void kind25(const prek25 *p, double *x, double intfeastol) {
  const int32_t t = p->cols[0];
  if (p->mode == 0) {
    int32_t parity = p->seed;
    for (int32_t k = 1; k < p->n; ++k) parity ^= x[p->cols[k]] > 0.5 ? 1 : 0;
    x[t] = parity;
  } else if (p->mode < 0) {
    if (x[t] <= 0.5 && rowviolation(p, x) > intfeastol) x[t] = 1.0;
  } else {
    if (x[t] >= 0.5 && rowviolation(p, x) > intfeastol) x[t] = 0.0;
  }
}

}  // namespace

// Splits the merged value u into x[k] + s * x[j], trying x[j] at its lower and upper bound, then
// x[k] at its lower and upper bound. The first split within bounds wins, else the one with the
// smallest violation. With u = 7, s = 2, k in [0,4] and j in [1,3], x[j] = 1 leaves 5 for x[k],
// which is too much, so x[j] = 3 and x[k] = 1.
void preunk04(const prek04 *p, double *x, double *d, int32_t *status, double inf) {
  const int32_t k = p->keep;
  const int32_t j = p->rem;
  const double u = x[k];
  const double s = p->scale;
  const double lk = p->lbk;
  const double uk = p->ubk;
  const double lj = p->lbj;
  const double uj = p->ubj;
  const bool ljf = lj > -inf;
  const bool ujf = uj < inf;
  const bool lkf = lk > -inf;
  const bool ukf = uk < inf;
  double best = 1e100;
  int code = 0;
  char choice = 0;
  double w = 0.0;
  double e = 0.0;
  auto better = [&](double vio, int c) {
    if (vio < best) {
      best = vio;
      code = c;
    }
  };
  if (ljf) {
    w = u - s * lj;
    if (w >= lk && w <= uk) {
      choice = 'A';
    } else {
      best = w < lk ? lk - w : w - uk;
      code = w < lk ? 1 : 2;
    }
  }
  if (choice == 0 && ujf) {
    w = u - s * uj;
    if (w >= lk && w <= uk) {
      choice = 'B';
    } else {
      better(w < lk ? lk - w : w - uk, w < lk ? 3 : 4);
    }
  }
  if (choice == 0 && lkf) {
    e = (u - lk) / s;
    if (e >= lj && e <= uj) {
      choice = 'C';
    } else {
      better(e < lj ? lj - e : e - uj, e < lj ? 5 : 6);
    }
  }
  if (choice == 0 && ukf) {
    e = (u - uk) / s;
    const double vio = e < lj ? lj - e : e > uj ? e - uj : 0.0;
    if (vio == 0.0 || vio < best) choice = 'D';
  }
  if (choice == 0) {
    if (code == 1 || code == 2) choice = 'A';
    if (code == 3 || code == 4) choice = 'B';
    if (code == 5 || code == 6) {
      choice = 'C';
      // The test of the upper bound of k may have overwritten e, so it is computed again.
      e = (u - lk) / s;
    }
  }
  int32_t sk = status != nullptr ? status[k] : 0;
  switch (choice) {
    case 'A':
    case 'B': {
      const double xj = choice == 'A' ? lj : uj;
      x[j] = xj;
      x[k] = u - s * xj;
      if (status != nullptr) {
        status[j] = choice == 'A' ? PRE_ATLOWER : PRE_ATUPPER;
        if (sk == PRE_BETWEEN) {
          if (std::fabs(x[k] - lk) < PRE_TINY) status[k] = PRE_ATLOWER;
          if (std::fabs(x[k] - uk) < PRE_TINY) status[k] = PRE_ATUPPER;
        }
      }
      break;
    }
    case 'C':
    case 'D':
      x[j] = e;
      x[k] = choice == 'C' ? lk : uk;
      if (status != nullptr) {
        int32_t sj = sk;
        // With a negative scale, raising x[j] lowers the merged value, so an inherited bound
        // status changes sides.
        if (s <= 0 && (sj == PRE_ATLOWER || sj == PRE_ATUPPER)) {
          sj = sj == PRE_ATLOWER ? PRE_ATUPPER : PRE_ATLOWER;
        }
        status[j] = sj;
        status[k] = choice == 'C' ? PRE_ATLOWER : PRE_ATUPPER;
      }
      break;
    default:
      x[j] = 0.0;
      x[k] = u;
      if (status != nullptr) status[j] = PRE_BETWEEN;
      break;
  }
  if (d != nullptr) d[j] = d[k] * s;
  if (p->itype == 2) {
    const double xj = x[j];
    // Rounds a fractional x[j] and moves the difference into x[k], which keeps the sum at u. If
    // x[k] then leaves its bounds, one unit of x[j] is traded back for |s| of x[k].
    if (xj - std::floor(xj + 1e-5) > 1e-5) {
      const double r = std::floor(xj + 0.5);
      x[k] += (xj - r) * s;
      x[j] = r;
      if (x[k] > uk + 1e-4) {
        x[j] += s > 0 ? 1 : -1;
        x[k] -= s > 0 ? s : -s;
      } else if (x[k] < lk - 1e-4) {
        x[j] += s > 0 ? -1 : 1;
        x[k] += s > 0 ? s : -s;
      }
    }
  } else if (p->itype == 1) {
    if (u - std::floor(u + 1e-4) > 1e-4) return;
    if (x[j] - std::floor(x[j] + 1e-5) <= 1e-5) return;
    double g;
    const double lowpart = (s > 0 ? lj : uj) * s + lk;
    if (lowpart <= u) {
      g = std::floor(u);
      const double highpart = (s > 0 ? uj : lj) * s + uk;
      if (u <= highpart && !(u - std::floor(u) < std::ceil(u) - u)) g = std::ceil(u);
    } else {
      g = std::ceil(u);
    }
    const double f = std::max(std::floor(x[j]), lj);
    const double wk = u - f * s;
    if (wk >= lk - 1e-5 && wk <= uk + 1e-5) {
      x[j] = f;
      x[k] = wk;
    } else {
      x[j] = f + 1;
      x[k] = wk - s;
    }
    if (u - g != 0.0) {
      // Spreads the small distance of u from the integer g so that both columns are off by the
      // same q. With s = 3 and a residue of 4e-5, q is 1e-5, and 1e-5 + 3 * 1e-5 restores it.
      const double q = (u - g) / (std::fabs(s) + 1);
      x[k] = std::floor(x[k] + 0.5) + q;
      x[j] += s > 0 ? q : -q;
    }
  }
}

void prereplayx(ZLVenv *env, const pretrans *t, const double *xpre, double *x, double *dwork,
                int32_t *iwork) {
  const double intfeastol = env->par[P_IntFeasTol].d;
  for (int32_t j = 0; j < t->workcols; ++j) {
    const int32_t m = t->colmap[j];
    // Columns without a presolved value carry PRE_UNDEF, which the nonlinear cases below test for.
    x[j] = m >= 0 && xpre != nullptr ? xpre[m] : PRE_UNDEF;
  }
  for (const prerec *r = t->records; r != nullptr; r = r->next) {
    switch (r->kind) {
      case 1:
        x[static_cast<const prek01 *>(r->payload)->col] =
            static_cast<const prek01 *>(r->payload)->value;
        break;
      case 2: {
        const auto *p = static_cast<const prek02 *>(r->payload);
        double v = p->c;
        for (int32_t k = 0; k < p->n; ++k) v += p->coefs[k] * x[p->cols[k]];
        x[p->col] = v;
        break;
      }
      case 3: {
        const auto *p = static_cast<const prek03 *>(r->payload);
        const double v = funcvalue(p, x, intfeastol);
        // Function 1, a maximum, is rounded up and the others down, giving an integral value on
        // the matching side.
        x[p->col] = prefunc(p->type) == 1 ? std::ceil(v) : std::floor(v);
        break;
      }
      case 4:
        preunk04(static_cast<const prek04 *>(r->payload), x, nullptr, nullptr, t->infbound);
        break;
      case 9: {
        const auto *p = static_cast<const prek09 *>(r->payload);
        x[p->col] = x[p->col] * p->scale + p->shift;
        break;
      }
      case 10: {
        const auto *p = static_cast<const prek10 *>(r->payload);
        x[p->j] = x[p->k] * p->b + x[p->j] * p->a + p->c;
        break;
      }
      case 16: {
        const auto *p = static_cast<const prek16 *>(r->payload);
        double v = p->constant;
        for (int32_t k = 0; k < p->nl; ++k) v += p->lcoefs[k] * x[p->lcols[k]];
        for (int32_t k = 0; k < p->nq; ++k) v += p->qcoefs[k] * x[p->qa[k]] * x[p->qb[k]];
        x[p->col] = v;
        break;
      }
      case 17: {
        const auto *p = static_cast<const prek17 *>(r->payload);
        // Takes the common part off two positive columns, so their difference survives and at
        // least one becomes zero: 5 and 3 become 2 and 0.
        if (x[p->a] > 0 && x[p->b] > 0) {
          const double m = std::min(x[p->a], x[p->b]);
          x[p->a] -= m;
          x[p->b] -= m;
        }
        break;
      }
      case 18: {
        // Kind 18 has two payload layouts, so this test must come before the cast.
        if (prerec18nl(r)) {
          // The column is bounded by the expression's value on the recorded side; a column
          // without a presolved value takes the value itself.
          const auto *p = static_cast<const prek18nl *>(r->payload);
          double v;
          nlevalbuf(p->n, p->opcodes, p->data, p->parents, x, &v, dwork, iwork);
          double &xj = x[p->col];
          if (xj == PRE_UNDEF) {
            xj = v;
          } else {
            xj = preside(p->type) == 1 ? std::max(xj, v) : std::min(xj, v);
          }
          break;
        }
        const auto *p = static_cast<const prek03 *>(r->payload);
        kind18(p, x, funcvalue(p, x, intfeastol));
        break;
      }
      case 20:
        kind20(static_cast<const prek20 *>(r->payload), x);
        break;
      case 26: {
        // A column defined by a nonlinear expression: one without a presolved value takes the
        // expression's value (a value it has stays, it already satisfies its row).
        const auto *p = static_cast<const prek26 *>(r->payload);
        double v = PRE_UNDEF;
        if (x[p->col] == PRE_UNDEF &&
            nlevalarrays(env, p->n, p->opcodes, p->data, p->parents, x, &v, nullptr) == 0) {
          x[p->col] = v;
        }
        break;
      }
      case 21: {
        // Full-mode records of two columns replaced through one equality.
        const auto *p = static_cast<const prek21 *>(r->payload);
        x[p->j1] = p->b * x[p->k1];
        x[p->j2] = p->c * x[p->k2];
        break;
      }
      case 24:
        kind24(static_cast<const prek24 *>(r->payload), x, intfeastol);
        break;
      case 25:
        kind25(static_cast<const prek25 *>(r->payload), x, intfeastol);
        break;
      default:
        break;
    }
  }
}

int preuncrushx(ZLVenv *env, const pretrans *t, const double *xpre, double *xout, int32_t nout) {
  if (t == nullptr) {
    seterror(env, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No presolve transform");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  // A null point is acceptable when no columns were kept, since the records alone then determine
  // the values.
  if (xpre == nullptr && t->keptcols > 0) {
    seterror(env, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No presolved solution to map back");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  const int32_t len = std::max(t->maxrecpts, 0);
  prebuf<double> dwork(env, len);
  prebuf<int32_t> iwork(env, len);
  if (len > 0 && (!dwork.ok() || !iwork.ok())) return ZLV_ERROR_OUT_OF_MEMORY;
  if (nout >= t->workcols) {
    prereplayx(env, t, xpre, xout, dwork.get(), iwork.get());
    return 0;
  }
  // The replay writes workcols entries and records may refer to columns past nout, so a shorter
  // output array needs a full temporary, of which the first nout entries are copied.
  prebuf<double> x(env, t->workcols);
  if (!x.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  prereplayx(env, t, xpre, x.get(), dwork.get(), iwork.get());
  std::copy(x.get(), x.get() + std::max(nout, 0), xout);
  return 0;
}

}  // namespace zelvon
