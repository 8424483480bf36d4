// Big-M rows and two-member SOS1 sets with a binary member stand for the same condition. A row
// whose binary y carries a coefficient far above the others switches the rest of the row: the
// big coefficient leaves the row for a bounded column that y (or its complement) excludes by an
// SOS1. Conversely an SOS1 {x, y} with y binary implies the rows x <= ub (1 - y) and
// x >= lb (1 - y), added when no existing row implies them.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mipred/premipred.h"
#include "presolve/sos/presos.h"

namespace zelvon {

namespace {

// Magnitudes: a bound or right-hand side counted as zero, a negligible coefficient, and the
// slack of the implication test between rows.
constexpr double BIGM_ZERO = 1e-13;
constexpr double BIGM_TINY = 1e-10;
constexpr double BIGM_IMPLTOL = 1e-6;
// The largest variable-bound coefficient the SOS1 rows take.
constexpr double BIGM_VUBLIMIT = 1e6;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// One new continuous column with bounds [0, ub]; its index.
int newcol(ZLVenv *env, prewmodel *w, double ub, int32_t *col) {
  const int rc = preaddcols(env, w, 1);
  if (rc != 0) return rc;
  *col = w->ncols - 1;
  w->lb[*col] = 0.0;
  w->ub[*col] = ub;
  return 0;
}

int newpair(ZLVenv *env, prewmodel *w, int32_t a, int32_t b) {
  const int32_t type = 1, starts[2] = {0, 2}, members[2] = {a, b};
  return preaddsos(env, w, 1, &type, starts, members);
}

int rewriterow(ZLVenv *env, prewmodel *w, int32_t r, prenode *ex, prenode *ey, workctr *work) {
  const double e = ex->coef, f = ey->coef;
  const int32_t x = ex->col, y = ey->col;
  // Only a negative coefficient of y makes e x + f y <= 0 a variable bound of x by y; with a
  // positive one the row forces y = 0 and x = 0, which the general form keeps.
  const bool vb = w->rowcnt[r] == 2 && f < 0.0 && std::fabs(w->rhs[r]) <= BIGM_ZERO &&
                  ((e > 0.0 && std::fabs(w->lb[x]) <= BIGM_ZERO) ||
                   (e < 0.0 && std::fabs(w->ub[x]) <= BIGM_ZERO));
  if (vb) {
    // x <= (-f/e) y (or x >= (-f/e) y for x <= 0): the bound moves onto x and the row becomes
    // the complement c = 1 - y, which the SOS1 {x, c} keeps apart from x.
    const double bound = -f / e;
    if (e > 0.0) {
      w->ub[x] = std::min(w->ub[x], bound);
    } else {
      w->lb[x] = std::max(w->lb[x], bound);
    }
    int32_t c = -1;
    int rc = newcol(env, w, 1.0, &c);
    if (rc != 0) return rc;
    ex->col = -1;
    --w->rowcnt[r];
    --w->colcnt[x];
    ey->coef = 1.0;
    rc = preaddnz(env, w, r, c, nullptr, 1.0);
    if (rc != 0) return rc;
    w->sense[r] = '=';
    w->rhs[r] = 1.0;
    rc = newpair(env, w, x, c);
    if (rc != 0) return rc;
    premarkcol(w->chgq, x);
    premarkcol(w->chgq, y);
    premarkrow(w->chgq, r);
    prerowact(w, env, 1, &r);
    charge(work, 20.0);
    return 0;
  }
  // General form: f y leaves the row for -z, z in [0, |f|], and the SOS1 makes z zero whenever
  // f y is in the row at its full value.
  ey->col = -1;
  --w->rowcnt[r];
  --w->colcnt[y];
  premarkrow(w->chgq, r);
  premarkcol(w->chgq, y);
  int32_t z = -1;
  int rc = newcol(env, w, std::fabs(f), &z);
  if (rc == 0) rc = preaddnz(env, w, r, z, nullptr, -1.0);
  if (rc != 0) return rc;
  if (f > 0.0) {
    w->rhs[r] -= f;
    rc = newpair(env, w, z, y);
  } else {
    // w = 1 - y by a new equality row.
    int32_t c = -1;
    rc = newcol(env, w, 1.0, &c);
    if (rc == 0) rc = preaddrows(env, w, 1);
    if (rc != 0) return rc;
    const int32_t q = w->nrows - 1;
    w->sense[q] = '=';
    w->rhs[q] = 1.0;
    rc = preaddnz(env, w, q, c, nullptr, 1.0);
    if (rc == 0) rc = preaddnz(env, w, q, y, nullptr, 1.0);
    if (rc != 0) return rc;
    prerowact(w, env, 1, &q);
    premarkrow(w->chgq, q);
    rc = newpair(env, w, z, c);
  }
  if (rc != 0) return rc;
  prerowact(w, env, 1, &r);
  charge(work, 20.0);
  return 0;
}

}  // namespace

int prebigmsos1(ZLVenv *env, prewmodel *w, workctr *work) {
  const parslot *par = env->par;
  double big = par[P_ZELV_PAR_PREBIGMSOS1].d;
  if (big <= 0.0) return 0;
  if (par[P_PreSOS1BigM].d > 0.0) big = std::min(big, par[P_PreSOS1BigM].d);
  const int32_t m = w->nrows;
  for (int32_t r = 0; r < m; ++r) {
    if (w->rowcnt[r] < 2 || w->sense[r] == '=') continue;
    prenode *ey = nullptr, *ex = nullptr;
    double visited = 0;
    for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      ++visited;
      if (e->col < 0) continue;
      const double a = std::fabs(e->coef);
      if (ey == nullptr || a > std::fabs(ey->coef)) {
        ex = ey;
        ey = e;
      } else if (ex == nullptr || a > std::fabs(ex->coef)) {
        ex = e;
      }
    }
    charge(work, 3.0 * visited);
    if (ey == nullptr || ex == nullptr || ex->coef == 0.0) continue;
    if (big * std::fabs(ex->coef) > std::fabs(ey->coef)) continue;
    if (!presosbinary(w, ey->col)) continue;
    const int rc = rewriterow(env, w, r, ex, ey, work);
    if (rc != 0) return rc;
  }
  return 0;
}

int presos1vubrow(ZLVenv *env, prewmodel *w, int32_t x, int32_t y, double b, double f, double a,
                  workctr *work) {
  // Candidate rows among those of x: scaled by s = b / v, their x entry equals the new one's and
  // their right-hand side is no larger.
  double *scale = w->scratchd;
  int32_t *allow = w->dimscratch5;
  double visited = 0;
  for (prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
    ++visited;
    if (e->col < 0 || w->rowcnt[e->row] < 0 || std::fabs(e->coef) <= BIGM_TINY) continue;
    const int32_t r = e->row;
    const double s = b / e->coef;
    if ((w->sense[r] == '=' || e->coef * b > 0.0) && w->rhs[r] * s - a <= BIGM_IMPLTOL) {
      scale[r] = s;
    }
  }
  charge(work, 5.0 * visited);
  visited = 0;
  for (prenode *e = w->colhead[y]; e != nullptr; e = e->nextincol) {
    ++visited;
    if (e->col < 0 || scale[e->row] == 0.0 || std::fabs(e->coef) <= BIGM_TINY) continue;
    const int32_t r = e->row;
    const double o = e->coef * scale[r];
    if ((w->lb[y] < -BIGM_TINY && o - f > BIGM_IMPLTOL) ||
        (w->ub[y] > BIGM_TINY && o - f < -BIGM_IMPLTOL)) {
      scale[r] = 0.0;
    } else if ((w->lb[y] < -BIGM_TINY && o > 0.0) || (w->ub[y] > BIGM_TINY && o < 0.0)) {
      ++allow[r];
    }
  }
  charge(work, 5.0 * visited + 5.0);
  // A candidate implies the new row when the entries besides x that can take its activity below
  // the new row's are no more than its allowance.
  bool implied = false;
  visited = 0;
  for (prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    const int32_t r = e->row;
    if (scale[r] == 0.0) continue;
    if (!implied) {
      int32_t lowering = 0;
      for (prenode *g = w->rowhead[r]; g != nullptr; g = g->nextinrow) {
        ++visited;
        if (g->col < 0 || g->col == x) continue;
        const double o = g->coef * scale[r];
        if ((o > 0.0 && w->lb[g->col] < -BIGM_TINY) || (o < 0.0 && w->ub[g->col] > BIGM_TINY)) {
          ++lowering;
        }
      }
      implied = lowering <= allow[r];
    }
    scale[r] = 0.0;
    allow[r] = 0;
  }
  charge(work, 4.0 * visited);
  if (implied) return 0;
  int rc = preaddrows(env, w, 1);
  if (rc != 0) return rc;
  const int32_t q = w->nrows - 1;
  w->rhs[q] = a;
  rc = preaddnz(env, w, q, x, nullptr, b);
  if (rc == 0) rc = preaddnz(env, w, q, y, nullptr, f);
  if (rc != 0) return rc;
  prerowact(w, env, 1, &q);
  premarkrow(w->chgq, q);
  charge(work, 18.0);
  return 0;
}

int presos1bigm(ZLVenv *env, prewmodel *w, workctr *work) {
  const parslot *par = env->par;
  int32_t mode = par[P_ZELV_PAR_PRESOS1VUB].i;
  if (mode == -1) mode = 2;
  if (mode != 1 || par[P_PreSOS1BigM].d >= 0.0 || par[P_NumericFocus].i != 0) return 0;
  const double c = BIGM_VUBLIMIT;
  const int32_t nsos = w->nsos;
  for (int32_t s = 0; s < nsos; ++s) {
    charge(work, 6.0);
    if (w->sostype[s] != 1 || w->sosend[s] - w->sosbeg[s] != 2) continue;
    const int32_t a = w->sosmem[w->sosbeg[s]], b = w->sosmem[w->sosbeg[s] + 1];
    int32_t y = -1, x = -1;
    if (w->coltype[b] == 'B') {
      y = b;
      x = a;
    } else if (w->coltype[a] == 'B') {
      y = a;
      x = b;
    }
    if (y < 0 || w->coltype[x] == 'B') continue;
    if (!(w->lb[y] < 0.5 && 0.5 < w->ub[y])) continue;
    const double l = w->lb[x], u = w->ub[x];
    if (!(u - l > 1e-5 && l <= BIGM_TINY && u >= -BIGM_TINY)) continue;
    int rc = 0;
    if (u > 1e-5 && u <= c) rc = presos1vubrow(env, w, x, y, 1.0, u, u, work);
    if (rc == 0 && l < -1e-5 && l >= -c) rc = presos1vubrow(env, w, x, y, -1.0, -l, -l, work);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
