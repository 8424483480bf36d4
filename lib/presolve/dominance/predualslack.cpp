// Two dual reductions that keep one optimal solution. The dual slack fixing moves a
// non-continuous column of a single equality row to the bound its free direction points at
// when the continuous columns of that row that are free in the same sense can make up the
// difference. The switch-row aggregation finds '<' rows with a binary column y whose one value
// makes the row redundant and whose other value forces every other column to its bound of least
// contribution; a column that only this row holds back then follows y between its two bounds
// and is replaced by x = alpha y + beta.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prefix.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predomred.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Sign tests of costs and coefficients.
constexpr double SIGNTOL = 1e-10;
// Ranges and activity tests of the fixing.
constexpr double RANGETOL = 1e-6;
// Coefficients of a substituted column exceed this in magnitude (the largest double below
// 1e-4).
constexpr double MINCOEF = 9.999999999999999e-05;
// The sign counts of a column that may not be substituted.
constexpr int32_t INELIGIBLE = 2000000000;
// A fiftieth of the remaining columns must be substitutable before any substitution is made.
constexpr int32_t SHAREDIV = 50;

constexpr int32_t MAYDOWN = 1;
constexpr int32_t MAYUP = 2;

bool continuous(const prewmodel *w, int32_t j) {
  return w->coltype == nullptr || w->coltype[j] == 'C';
}

}  // namespace

int predualslack(prewmodel *w, ZLVenv *env) {
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  prebuf<int32_t> eqcnt(env, n, true);
  prebuf<int32_t> marks(env, n, true);
  if (!eqcnt.ok() || !marks.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int64_t visited = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] <= 0) continue;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      ++visited;
      if (e->col >= 0 && w->sense[e->row] == '=') ++eqcnt[j];
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    if (eqcnt[j] != 1 || w->colflags[j] != 0) continue;
    bool negle = false;
    bool posle = false;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      ++visited;
      if (e->col < 0 || w->sense[e->row] != '<') continue;
      if (e->coef < -SIGNTOL) negle = true;
      if (e->coef > SIGNTOL) posle = true;
    }
    const double c = w->obj[j];
    if (c > -SIGNTOL && !negle) marks[j] |= MAYDOWN;
    if (c < SIGNTOL && !posle) marks[j] |= MAYUP;
  }
  prework(w, 2.0 * static_cast<double>(visited));
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] <= 0 || w->sense[i] != '=') continue;
    // How far the free continuous columns can raise (up) and lower (down) the activity.
    double up = 0.0;
    double down = 0.0;
    int64_t seen = 0;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      ++seen;
      if (e->col < 0) continue;
      const int32_t j = e->col;
      if (!continuous(w, j) || !(w->lb[j] < w->ub[j] - RANGETOL)) continue;
      const double a = e->coef;
      const double r = a * (w->ub[j] - w->lb[j]);
      if ((marks[j] & MAYDOWN) != 0) {
        if (a < 0) up += std::fabs(r);
        if (a > 0) down += r;
      }
      if ((marks[j] & MAYUP) != 0) {
        if (a > 0) up += r;
        if (a < 0) down += std::fabs(r);
      }
    }
    prework(w, static_cast<double>(seen));
    if (!(up > 0 || down > 0)) continue;
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      const int32_t j = e->col;
      if (continuous(w, j) || !(w->lb[j] < w->ub[j] - RANGETOL)) continue;
      const double a = e->coef;
      const double l = w->lb[j];
      const double u = w->ub[j];
      const double h = std::fabs(a) * (u - l);
      const int32_t mk = marks[j];
      const bool lowers = ((mk & MAYDOWN) != 0 && a > 0) || ((mk & MAYUP) != 0 && a < 0);
      const bool raises = ((mk & MAYUP) != 0 && a > 0) || ((mk & MAYDOWN) != 0 && a < 0);
      if (lowers && w->rowmininf[i] == 0 && up > 0 && w->rowminact[i] + up > -RANGETOL) {
        const int rc = prefixcol(env, w, j, 1, a > 0 ? l : u, inf);
        if (rc != 0) return rc;
        up -= h;
        down = 0.0;
        continue;
      }
      if (raises && w->rowmaxinf[i] == 0 && down > 0 && w->rowmaxact[i] - down < RANGETOL) {
        const int rc = prefixcol(env, w, j, 1, a > 0 ? u : l, inf);
        if (rc != 0) return rc;
        up = 0.0;
        down -= h;
      }
    }
  }
  return 0;
}

int preaggrstep(prewmodel *w, ZLVenv *env) {
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  const double tol = std::min(env->par[P_FeasibilityTol].d, RANGETOL);
  prebuf<int32_t> npos(env, n, true);
  prebuf<int32_t> nneg(env, n, true);
  prebuf<uint8_t> dirty(env, m, true);
  prebuf<prenode *> rowscratch(env, m, true);
  prebuf<int32_t> ecol(env, n);
  prebuf<double> ecoef(env, n);
  if (!npos.ok() || !nneg.ok() || !dirty.ok() || !rowscratch.ok() || !ecol.ok() || !ecoef.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int64_t visited = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] <= 0) continue;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      ++visited;
      if (e->col < 0) continue;
      if (w->sense[e->row] == '=') {
        npos[j] = nneg[j] = INELIGIBLE;
        break;
      }
      if (e->coef > 0) ++npos[j];
      if (e->coef < 0) ++nneg[j];
    }
  }
  prework(w, 2.0 * static_cast<double>(visited));
  int32_t found = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    const int dryrun = pass == 1 ? 1 : 0;
    int32_t count = 0;
    for (int32_t g = 0; g < m; ++g) {
      if (dirty[g] != 0) {
        prerowact(w, env, 1, &g);
        dirty[g] = 0;
      }
      if (w->sense[g] != '<' || w->rowcnt[g] <= 0) continue;
      if (w->rowmininf[g] != 0 || w->rowmaxinf[g] != 0) continue;
      // The row's entries, read once before any substitution changes it.
      int32_t len = 0;
      for (const prenode *e = w->rowhead[g]; e != nullptr; e = e->nextinrow) {
        if (e->col < 0) continue;
        ecol[len] = e->col;
        ecoef[len] = e->coef;
        ++len;
      }
      prework(w, static_cast<double>(len));
      int32_t sw = -1;
      for (int32_t p = 0; p < len && sw < 0; ++p) {
        const int32_t y = ecol[p];
        if (continuous(w, y) || w->lb[y] != 0.0 || w->ub[y] != 1.0) continue;
        const double mag = std::fabs(ecoef[p]);
        if (w->rowminact[g] + mag >= -SIGNTOL && w->rowmaxact[g] - mag <= tol) sw = p;
      }
      if (sw < 0) continue;
      const int32_t y = ecol[sw];
      const double ay = ecoef[sw];
      for (int32_t p = 0; p < len; ++p) {
        if (p == sw) continue;
        const int32_t o = ecol[p];
        if (w->colcnt[o] <= 0 || w->colflags[o] != 0) continue;
        const double a = ecoef[p];
        const double l = w->lb[o];
        const double u = w->ub[o];
        if (!(u - l > RANGETOL) || !(std::fabs(a) * (u - l) > RANGETOL)) continue;
        int dir = 0;
        if (a > MINCOEF && w->obj[o] <= SIGNTOL && npos[o] == 1) dir = 1;
        if (a < -MINCOEF && w->obj[o] >= -SIGNTOL && nneg[o] == 1) dir = -1;
        if (dir == 0) continue;
        const double alpha = dir * ay < 0 ? u - l : l - u;
        const double beta = dir * ay < 0 ? l : u;
        int32_t moved = 0;
        int64_t fill = 0;
        int done = 0;
        const int rc = precolsubsttry(env, w, o, y, rowscratch.get(), dirty.get(), alpha, beta,
                                      &moved, &fill, dryrun, &done);
        if (rc != 0) return rc;
        if (done == 0) continue;
        ++count;
        if (pass == 2) npos[y] = nneg[y] = INELIGIBLE;
      }
    }
    if (pass == 1) {
      found = count;
      if (found < (w->ncols - w->ndelcols) / SHAREDIV) return 0;
    } else if (count > 0) {
      for (int32_t g = 0; g < m; ++g) {
        if (dirty[g] == 0) continue;
        prerowact(w, env, 1, &g);
        dirty[g] = 0;
      }
    }
  }
  return 0;
}

}  // namespace zelvon
