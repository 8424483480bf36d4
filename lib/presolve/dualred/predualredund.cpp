// Dual redundancy. A row that a column's objective relieves (the column moves, as its cost
// wants, in the direction that lowers the row's activity) is never binding at an optimum when
// whatever stops the column first, its bound or another row with the opposite sign, already
// implies the row: the row goes with a kind-18 record that moves the column back at uncrush.
// The second reduction fixes an integer column at its preferred bound when one unit of it
// costs more than relieving every row it helps by moving other columns instead.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dualred/predualred.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

constexpr double MINCOEF = 9.999999999999999e-5;  // smaller coefficients block the column
constexpr double OBJTOL = 1e-6;                   // an objective that counts
constexpr double REDTOL = 1e-6;                   // redundancy margin of a row
constexpr double INTTOL = 1e-10;                  // integrality of scaled stopper rows
constexpr double NORELIEF = 1e100;

bool integral(double v) {
  const double f = v - std::floor(v);
  return f <= INTTOL || f >= 1.0 - INTTOL;
}

// Whether row rs, scaled by 1/|m|, has an integral rhs and integral coefficients over
// non-continuous columns only (then an integer column stopped by it stops at an integer).
bool integralrow(const prewmodel *w, int32_t rs, double m, double *units) {
  const double s = 1.0 / std::fabs(m);
  if (!integral(w->rhs[rs] * s)) return false;
  for (const prenode *q = w->rowhead[rs]; q != nullptr; q = q->nextinrow) {
    *units += 2;
    if (q->col < 0) continue;
    if (w->coltype[q->col] == 'C' || !integral(q->coef * s)) return false;
  }
  return true;
}

struct combiner {
  std::vector<double> dense;
  std::vector<int32_t> cols;
  std::vector<double> vals;
};

// Whether stopper row rs (entry m of column j) implies row r (entry a) once j is stopped by rs.
bool stopperimplies(const prewmodel *w, int32_t j, int32_t r, double a, int32_t rs, double m,
                    combiner *c, std::vector<char> *listed, double *units) {
  if (w->coltype[j] != 'C' && !integralrow(w, rs, m, units)) return false;
  const double sa = 1.0 / std::fabs(a);
  const double sm = 1.0 / std::fabs(m);
  c->cols.clear();
  c->vals.clear();
  for (int32_t row : {r, rs}) {
    const double s = row == r ? sa : sm;
    for (const prenode *q = w->rowhead[row]; q != nullptr; q = q->nextinrow) {
      if (q->col < 0) continue;
      *units += 6;
      if ((*listed)[q->col] == 0) {
        (*listed)[q->col] = 1;
        c->cols.push_back(q->col);
      }
      c->dense[q->col] += q->coef * s;
    }
  }
  for (int32_t k : c->cols) {
    c->vals.push_back(c->dense[k]);
    c->dense[k] = 0.0;
    (*listed)[k] = 0;
  }
  *units += 2.0 * static_cast<double>(c->cols.size()) + 2.0 * w->rowcnt[rs];
  workctr *wc = nullptr;
  const double max = -minactivity(static_cast<int32_t>(c->cols.size()), c->cols.data(),
                                  c->vals.data(), w->lb, w->ub, wc, -1.0);
  return max <= w->rhs[r] * sa + REDTOL + w->rhs[rs] * sm;
}

// Whether row r is redundant with column j at its falling bound (a its coefficient in r).
bool redundantatbound(const prewmodel *w, int32_t j, int32_t r, double a) {
  const double inf = PRE_INF;
  const double fall = a > 0 ? w->lb[j] : w->ub[j];
  const double rise = a > 0 ? w->ub[j] : w->lb[j];
  double value;
  if (w->rowmaxinf[r] == 0) {
    value = w->rowmaxact[r] - std::fabs(a) * (w->ub[j] - w->lb[j]);
  } else if (w->rowmaxinf[r] == 1 && std::fabs(rise) >= inf) {
    value = w->rowmaxact[r] + a * fall;
  } else {
    return false;
  }
  return value < REDTOL;
}

}  // namespace

int predualredund(ZLVenv *, prewmodel *w, stopwatch *) {
  if (w->coltype == nullptr || precsrmatrix(w)) return 0;
  const double limit = 1e6 + 1e3 * static_cast<double>(w->nnz);
  double units = 0.0;
  combiner comb;
  comb.dense.assign(static_cast<size_t>(w->ncols), 0.0);
  std::vector<char> listed(static_cast<size_t>(w->ncols), 0);
  std::vector<prenode *> entries;
  int rc = 0;
  for (int32_t j = 0; j < w->ncols && rc == 0; ++j) {
    if (units > limit) break;
    units += 3;
    const int32_t len = w->colcnt[j];
    if (len < 2 || len > 1000 || (w->colflags[j] & ~PRE_FPRIO) != 0) continue;
    const double c = w->obj[j];
    if (std::fabs(c) <= OBJTOL) continue;
    bool ok = true;
    int64_t rowsum = 0;
    entries.clear();
    for (prenode *e = w->colhead[j]; e != nullptr && ok; e = e->nextincol) {
      units += 3;
      if (e->col < 0) continue;
      if (w->sense[e->row] == '=' || std::fabs(e->coef) < MINCOEF) ok = false;
      rowsum += prelen(w->rowcnt[e->row]);
      entries.push_back(e);
    }
    if (!ok || rowsum > 1000) continue;
    units += 8.0 * static_cast<double>(entries.size());
    for (prenode *e : entries) {
      if (e->col < 0) continue;
      const int32_t r = e->row;
      const double a = e->coef;
      if (!((c > OBJTOL && a > 0) || (c < -OBJTOL && a < 0))) continue;
      const double fall = a > 0 ? w->lb[j] : w->ub[j];
      if (std::fabs(fall) < PRE_INF && !redundantatbound(w, j, r, a)) continue;
      bool stays = false;
      for (const prenode *f = w->colhead[j]; f != nullptr && !stays; f = f->nextincol) {
        if (f->col < 0) continue;
        units += 3;
        const double m = f->coef;
        if (std::fabs(m) < MINCOEF) {
          stays = true;
        } else if ((m > 0) != (a > 0)) {
          stays = !stopperimplies(w, j, r, a, f->row, m, &comb, &listed, &units);
        }
      }
      if (stays) continue;
      rc = prerec18c(w->env, w, j, a > 0 ? 0 : 1);
      if (rc != 0) break;
      premarkrowcols(w->chgq, w, r);
      predelrow(w, r);
    }
  }
  prework(w, units + 3.0 * w->ncols);
  return rc;
}

int predualredund2(ZLVenv *env, prewmodel *w, stopwatch *) {
  if (w->coltype == nullptr || precsrmatrix(w)) return 0;
  const double ft = env->par[P_FeasibilityTol].d;
  // The two cheapest reliefs of each row with their columns: the column tested never relieves
  // its own rows (it cannot move both ways at once), so the second one stands in for it.
  struct relief {
    double cost[2] = {NORELIEF, NORELIEF};
    int32_t col[2] = {-1, -1};
  };
  std::vector<relief> best(static_cast<size_t>(w->nrows));
  double units = 0.0;
  for (int32_t i = 0; i < w->ncols; ++i) {
    units += 2;
    const double ci = w->obj[i];
    if (w->colcnt[i] <= 0 || std::fabs(ci) < OBJTOL || w->colflags[i] != 0) continue;
    int sign = 0;
    bool ok = true;
    for (const prenode *e = w->colhead[i]; e != nullptr && ok; e = e->nextincol) {
      units += 2;
      if (e->col < 0) continue;
      const int s = e->coef > 0 ? 1 : -1;
      if (w->sense[e->row] == '=' || (sign != 0 && s != sign)) ok = false;
      sign = s;
    }
    if (!ok || !((sign > 0 && ci < -PRE_ZERO) || (sign < 0 && ci > PRE_ZERO))) continue;
    for (const prenode *e = w->colhead[i]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      const int32_t r = e->row;
      units += 4;
      if (w->rowmaxinf[r] != 0 || !(w->rowmaxact[r] >= ft)) continue;
      double o = w->rowmaxact[r] / std::fabs(e->coef);
      if (w->coltype[i] != 'C') o = std::ceil(o - PRE_ZERO);
      if (!(o <= w->ub[i] + ft - w->lb[i])) continue;
      const double cost = std::fabs(ci) * o;
      relief &b = best[static_cast<size_t>(r)];
      if (cost < b.cost[0]) {
        b.cost[1] = b.cost[0];
        b.col[1] = b.col[0];
        b.cost[0] = cost;
        b.col[0] = i;
      } else if (cost < b.cost[1]) {
        b.cost[1] = cost;
        b.col[1] = i;
      }
    }
  }
  // Columns fixed here relieve nothing any more.
  std::vector<char> fixed(static_cast<size_t>(w->ncols), 0);
  int rc = 0;
  for (int32_t j = 0; j < w->ncols; ++j) {
    units += 2;
    const double cj = w->obj[j];
    if (w->coltype[j] == 'C' || w->colcnt[j] < 2 || std::fabs(cj) < OBJTOL || w->colflags[j] != 0) {
      continue;
    }
    bool eq = false;
    double sum = 0.0;
    for (const prenode *e = w->colhead[j]; e != nullptr && !eq; e = e->nextincol) {
      units += 2;
      if (e->col >= 0 && w->sense[e->row] == '=') eq = true;
    }
    if (eq) continue;
    for (const prenode *e = w->colhead[j]; e != nullptr && sum < NORELIEF; e = e->nextincol) {
      if (e->col < 0 || (e->coef > 0) == (cj > 0)) continue;
      const relief &b = best[static_cast<size_t>(e->row)];
      double cost = NORELIEF;
      for (int t = 0; t < 2; ++t) {
        const int32_t i = b.col[t];
        if (i >= 0 && i != j && fixed[static_cast<size_t>(i)] == 0) {
          cost = b.cost[t];
          break;
        }
      }
      sum += cost;
    }
    if (!(sum < NORELIEF && sum <= std::fabs(cj) + PRE_ZERO)) continue;
    // An infinite preferred bound is no value to fix at (the objective is then unbounded along
    // the column, which the other steps report).
    const double v = cj > 0 ? w->lb[j] : w->ub[j];
    if (std::fabs(v) >= PRE_INF) continue;
    rc = prefixcol(env, w, j, 1, v, env->par[P_ZELV_PAR_INFBOUND].d);
    if (rc != 0) break;
    fixed[static_cast<size_t>(j)] = 1;
  }
  prework(w, units);
  return rc;
}

}  // namespace zelvon
