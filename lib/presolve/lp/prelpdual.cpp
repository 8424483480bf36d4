// Dual bound propagation of the LP presolve: every column whose bounds are (really or
// impliedly) infinite gives a dual constraint; bounds on the row duals are propagated through
// them; columns whose reduced cost has a fixed sign are fixed, and inequalities whose dual is
// bounded away from zero become equalities. Minimisation; a '<' row's dual lies in [-INF, 0],
// an equality's is free; the reduced cost of column j is c_j - a_j y.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/lp/prelpsteps.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

struct dualwork {
  prebuf<uint8_t> code;  // 0..3, then the dual-constraint sense
  prebuf<int32_t> rmaxinf;
  prebuf<int32_t> rmininf;
  prebuf<double> ylo;
  prebuf<double> yhi;
  prebuf<double> umin;
  prebuf<double> umax;
  prebuf<int32_t> kmin;
  prebuf<int32_t> kmax;
  prebuf<int32_t> queue;
  prebuf<uint8_t> queued;
  prebuf<int32_t> order;
  prebuf<int32_t> bucket;
  dualwork(ZLVenv *env, int32_t n, int32_t m)
      : code(env, n, true), rmaxinf(env, m, false), rmininf(env, m, false), ylo(env, m, false),
        yhi(env, m, false), umin(env, n, false), umax(env, n, false), kmin(env, n, false),
        kmax(env, n, false), queue(env, n, false), queued(env, n, true), order(env, n, false),
        bucket(env, m + 2, true) {}
  bool ok() const {
    return code.ok() && rmaxinf.ok() && rmininf.ok() && ylo.ok() && yhi.ok() && umin.ok() &&
           umax.ok() && kmin.ok() && kmax.ok() && queue.ok() && queued.ok() && order.ok() &&
           bucket.ok();
  }
};

// Columns with entries in ascending live count, equal counts in index order.
int32_t countingorder(const prewmodel *w, dualwork &d) {
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] > 0) ++d.bucket[std::min(w->colcnt[j], m + 1)];
  }
  int32_t start = 0;
  for (int32_t c = 0; c <= m + 1; ++c) {
    const int32_t k = d.bucket[c];
    d.bucket[c] = start;
    start += k;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] > 0) d.order[d.bucket[std::min(w->colcnt[j], m + 1)]++] = j;
  }
  return start;
}

// The implied-free tests: an upper (lower) bound counts as infinite when a row implies a bound
// clearly inside it; the rows' copied counts then no longer lean on it.
void impliedfree(prewmodel *w, dualwork &d, int32_t ncand) {
  const double inf = w->infbound;
  int64_t units = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const bool upper = pass == 0;
    for (int32_t t = 0; t < ncand; ++t) {
      const int32_t j = d.order[t];
      if ((d.code[j] & (upper ? 2 : 1)) != 0) continue;
      const double l = w->lb[j];
      const double u = w->ub[j];
      bool implied = false;
      units += lpcolvisit(w, j, [&](int64_t, int32_t r, double a) {
        if (implied) return;
        const bool eq = w->sense[r] == '=';
        double b = 0.0;
        bool have = false;
        // The side of the row whose activity bounds the column: minimum side for a row the
        // column loosens from below, maximum side of an equality otherwise.
        const bool minside = upper ? a > 0 : a < 0;
        if (!minside && !eq) return;
        const int32_t cnt = minside ? d.rmininf[r] : d.rmaxinf[r];
        const double s = minside ? w->rowminact[r] : w->rowmaxact[r];
        const double own = upper ? l : u;
        const bool owninf = upper ? own <= -inf : own >= inf;
        if (!owninf && cnt == 0) {
          b = own - s / a;
          have = true;
        } else if (owninf && cnt == 1) {
          b = -s / a;
          have = true;
        }
        if (!have) return;
        const double margin = 0.001 + 0.001 * std::fabs(b);
        implied = upper ? b < u - margin : b > l + margin;
      });
      if (!implied) continue;
      d.code[j] |= upper ? 2 : 1;
      units += lpcolvisit(w, j, [&](int64_t, int32_t r, double a) {
        const bool maxside = upper ? a > 0 : a < 0;
        if (maxside) {
          ++d.rmaxinf[r];
        } else {
          ++d.rmininf[r];
        }
      });
    }
  }
  prework(w, 8.0 * static_cast<double>(units));
}

// Moves one dual bound of row i from old to now: the dual activities of the row's columns
// follow and the columns are queued.
void dualmove(prewmodel *w, dualwork &d, int32_t i, double old, double now, bool lower,
              int32_t n, int32_t *tail, int32_t *inq) {
  const double inf = w->infbound;
  const bool oldinf = lower ? old <= -inf : old >= inf;
  const int64_t units = lprowvisit(w, i, [&](int64_t, int32_t k, double b) {
    // A lower dual bound enters umin for b > 0 and umax for b < 0; an upper one the opposite.
    const bool tomin = lower ? b > 0 : b < 0;
    double &u = tomin ? d.umin[k] : d.umax[k];
    int32_t &cnt = tomin ? d.kmin[k] : d.kmax[k];
    if (oldinf) {
      --cnt;
      u = tomin ? preaddmin(u, b * now) : preaddmax(u, b * now);
    } else {
      u = tomin ? preaddmin(u, b * (now - old)) : preaddmax(u, b * (now - old));
    }
    if (d.queued[k] == 0) {
      d.queued[k] = 1;
      d.queue[*tail] = k;
      *tail = (*tail + 1) % n;
      ++*inq;
    }
  });
  prework(w, 6.0 * static_cast<double>(units));
}

// The propagation; *settled is false when it stopped on the wrap limit with columns queued.
int propagate(prewmodel *w, ZLVenv *env, dualwork &d, bool *settled) {
  *settled = true;
  const double ftol = env->par[P_FeasibilityTol].d;
  const double inf = w->infbound;
  const int32_t n = w->ncols;
  int32_t head = 0;
  int32_t tail = 0;
  int32_t inq = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] < 0) continue;
    d.queue[tail++] = j;
    d.queued[j] = 1;
    ++inq;
  }
  tail %= std::max(n, 1);
  if (inq <= 1) return 0;
  int wraps = 0;
  while (inq > 0) {
    const int32_t j = d.queue[head];
    head = (head + 1) % n;
    if (head == 0 && ++wraps > 10) {
      *settled = false;
      break;
    }
    --inq;
    d.queued[j] = 0;
    const uint8_t s = d.code[j];
    const bool le = s == '<' || s == '=';
    const bool ge = s == '>' || s == '=';
    if ((le && d.kmin[j] == 0 && d.umin[j] > ftol) || (ge && d.kmax[j] == 0 && d.umax[j] < -ftol)) {
      w->infcol = j;
      return PRE_INFEASIBLE;
    }
    if (!le && !ge) continue;
    int rc = 0;
    const int64_t units = lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
      if (rc != 0 || std::fabs(a) <= 1e-8) return;
      const double lo = d.ylo[i];
      const double hi = d.yhi[i];
      double nlo = -inf;
      double nhi = inf;
      if (le) {
        const double um = d.umin[j];
        const int32_t km = d.kmin[j];
        if (a < 0) {
          if (km == 0) {
            nlo = std::max(nlo, hi - std::min(um, 0.0) / a);
          } else if (km == 1 && hi >= inf) {
            nlo = std::max(nlo, -um / a);
          }
        } else {
          if (km == 0) {
            nhi = std::min(nhi, lo - std::min(um, 0.0) / a);
          } else if (km == 1 && lo <= -inf) {
            nhi = std::min(nhi, -um / a);
          }
        }
      }
      if (ge) {
        const double um = d.umax[j];
        const int32_t km = d.kmax[j];
        if (a > 0) {
          if (km == 0) {
            nlo = std::max(nlo, hi + std::min(-um, 0.0) / a);
          } else if (km == 1 && hi >= inf) {
            nlo = std::max(nlo, -um / a);
          }
        } else {
          if (km == 0) {
            nhi = std::min(nhi, lo + std::min(-um, 0.0) / a);
          } else if (km == 1 && lo <= -inf) {
            nhi = std::min(nhi, -um / a);
          }
        }
      }
      if (nlo > -1e8 && nlo > lo + 100.0 * ftol) {
        if (nlo > hi + ftol) {
          w->infrow = i;
          rc = PRE_INFEASIBLE;
          return;
        }
        dualmove(w, d, i, lo, nlo, true, n, &tail, &inq);
        d.ylo[i] = nlo;
      }
      if (nhi < 1e8 && nhi < d.yhi[i] - 100.0 * ftol) {
        if (nhi < d.ylo[i] - ftol) {
          w->infrow = i;
          rc = PRE_INFEASIBLE;
          return;
        }
        dualmove(w, d, i, d.yhi[i], nhi, false, n, &tail, &inq);
        d.yhi[i] = nhi;
      }
    });
    prework(w, 10.0 * static_cast<double>(units));
    if (rc != 0) return rc;
  }
  return 0;
}

int fixbyreducedcost(prewmodel *w, ZLVenv *env, const dualwork &d) {
  const double otol = env->par[P_OptimalityTol].d;
  const double inf = w->infbound;
  const bool level2 = env->par[P_Presolve].i == 2;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] <= 0 || w->colflags[j] != 0) continue;
    const double l = w->lb[j];
    const double u = w->ub[j];
    if (!(u - l > PRE_ZERO)) continue;
    const bool maxfin = d.kmax[j] == 0;
    const bool minfin = d.kmin[j] == 0;
    int rc = 0;
    if (level2 && d.code[j] == 'F') {
      if (maxfin && d.umax[j] < PRE_ZERO && l > -inf) {
        rc = prefixcolcmp(env, w, j, 1, l, inf);
      } else if (minfin && d.umin[j] > -PRE_ZERO && u < inf) {
        rc = prefixcolcmp(env, w, j, 1, u, inf);
      }
    } else {
      const double rel = std::fabs(w->obj[j]) * 1e-13;
      if (maxfin && d.umax[j] < -rel - otol) {
        if (l <= -inf) {
          w->infcol = j;
          return PRE_UNBOUNDED;
        }
        rc = prefixcolcmp(env, w, j, 1, l, inf);
      } else if (minfin && d.umin[j] > rel + otol) {
        if (u >= inf) {
          w->infcol = j;
          return PRE_UNBOUNDED;
        }
        rc = prefixcolcmp(env, w, j, 1, u, inf);
      }
    }
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int prelpdualprop(prewmodel *w, ZLVenv *env) {
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  const double inf = w->infbound;
  const parslot *par = env->par;
  dualwork d(env, n, m);
  if (!d.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // Columns with flags take no part in the implied-free tests and senses.
  prebuf<uint8_t> shifted(env, n, true);
  if (!shifted.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t shift = m + 1;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colflags[j] != 0 && w->colcnt[j] >= 0) {
      w->colcnt[j] -= shift;
      shifted[j] = 1;
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] > 0) {
      d.code[j] = static_cast<uint8_t>((w->ub[j] >= inf ? 2 : 0) + (w->lb[j] <= -inf ? 1 : 0));
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    d.rmaxinf[i] = w->rowmaxinf[i];
    d.rmininf[i] = w->rowmininf[i];
  }
  const bool barrieronly = par[P_Method].i == 2 && par[P_Crossover].i != 0 &&
                           par[P_SolutionTarget].i <= 0;
  if (w->dualmode == 0 && !barrieronly) impliedfree(w, d, countingorder(w, d));
  static const uint8_t sense[4] = {'F', '>', '<', '='};
  for (int32_t j = 0; j < n; ++j) d.code[j] = w->colcnt[j] < 1 ? 'F' : sense[d.code[j] & 3];
  for (int32_t j = 0; j < n; ++j) {
    if (shifted[j] != 0) w->colcnt[j] += shift;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] < 1) {
      d.ylo[i] = 0.0;
      d.yhi[i] = 0.0;
    } else {
      d.ylo[i] = -inf;
      d.yhi[i] = w->sense[i] == '<' ? 0.0 : inf;
    }
  }
  int64_t units = 0;
  for (int32_t j = 0; j < n; ++j) {
    d.umin[j] = -w->obj[j];
    d.umax[j] = -w->obj[j];
    d.kmin[j] = 0;
    d.kmax[j] = 0;
    if (w->colcnt[j] < 0) continue;
    units += lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
      const double forlo = a > 0 ? d.ylo[i] : d.yhi[i];
      const double forhi = a > 0 ? d.yhi[i] : d.ylo[i];
      if (forlo <= -inf || forlo >= inf) {
        ++d.kmin[j];
      } else {
        d.umin[j] = preaddmin(d.umin[j], a * forlo);
      }
      if (forhi <= -inf || forhi >= inf) {
        ++d.kmax[j];
      } else {
        d.umax[j] = preaddmax(d.umax[j], a * forhi);
      }
    });
  }
  prework(w, 5.0 * static_cast<double>(units));
  bool settled = true;
  int rc = propagate(w, env, d, &settled);
  if (rc != 0) return rc;
  // Dual bounds that still move at the wrap limit may be running off without end: a dual with
  // no point (the model unbounded or infeasible) does this, and the fixings and equalities
  // below hold only for a model with an optimum (they can cut off an unbounded ray).
  if (!settled) return 0;
  rc = fixbyreducedcost(w, env, d);
  if (rc != 0) return rc;
  const double ftol = par[P_FeasibilityTol].d;
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] <= 0 || w->sense[i] != '<') continue;
    if (d.ylo[i] > ftol || d.yhi[i] < -ftol) {
      w->sense[i] = '=';
      premarkrow(w->chgq, i);
      ++w->nineqtoeq;
    }
  }
  return 0;
}

}  // namespace zelvon
