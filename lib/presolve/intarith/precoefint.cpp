// Integer coefficient reduction of the changed equality rows. One walk over each row serves four
// reductions: the only continuous column of a row of integer columns is rescaled into an
// implied integer; a row of integer columns is divided by the gcd of its coefficients and its
// rhs rounded (or the row is found infeasible); bounded integer columns in at most five weight
// groups yield a modular substitution or integer bounds of the single-column groups; a column
// whose coefficient is the only smallest one yields a modular substitution.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/driver/predrvsteps.h"
#include "presolve/intarith/pregroupbnds.h"
#include "presolve/intarith/preintarith.h"
#include "presolve/intarith/premodsubst.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"

namespace zelvon {

namespace {

bool applies(const prewmodel *w) {
  return w->mipmode == 1 && w->coltype != nullptr && w->fullmode == 0 && !precsrmatrix(w);
}

// Columns whose values are not integer in every solution.
bool continuous(char t) { return t == 'C' || t == 'S'; }

// v is an integer within tol (from below or above).
bool nearint(double v, double tol) { return v - std::floor(v + tol) <= tol; }

// The integrality test of the substitution steps: t is integral against the modulus g.
bool modtest(double t, double g, double tol) {
  return nearint((t - std::floor(t + tol)) / g, 1e-10);
}

struct rowwalk {
  int32_t cont = -1;      // the continuous column
  double contcoef = 0.0;  // its coefficient
  int32_t ncont = 0;
  int32_t live = 0;
  std::vector<double> mags;  // |a| of the integer columns
};

// Substitutes column j by its residue class modulo b in a x = c (mod b).
int modsubst(prewmodel *w, ZLVenv *env, int32_t j, int64_t a, int64_t b, int64_t c) {
  int done = 0;
  return premodsubstcol(w, env, j, static_cast<int32_t>(a), static_cast<int32_t>(b),
                        static_cast<int32_t>(c), &done);
}

// Rescales the only continuous column c of an equality row of integer columns whose other
// coefficients and rhs are multiples of d: a_c x_c is then a multiple of d, so x_c = ratio x'
// with x' integer. 0 (also when the column is left), 3 or 10001.
int impliedint(prewmodel *w, ZLVenv *env, int32_t c, double ac, double d, bool *done) {
  *done = false;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double tol = w->intfeastol;
  const double ratio = d / std::fabs(ac);
  if (ratio > 1e8 || ratio < 1e-8 || w->colflags[c] != 0) return 0;
  const double l = w->lb[c];
  const double u = w->ub[c];
  if ((l > -inf && l < -1e8 * ratio) || (u < inf && u > 1e8 * ratio)) return 0;
  int rc = prerec09a(env, w, c, 0.0, ratio);
  if (rc != 0) return rc;
  *done = true;
  premarkcolrows(w->chgq, w, c);
  premarkcol(w->chgq, c);
  double nl = l;
  double nu = u;
  premodnewbounds(w, c, l, u, 0.0, ratio, tol, inf, &nl, &nu);
  const double l2 = l > -inf ? ratio * nl : l;
  // The bounds in the old column's units while entries that become negligible leave their
  // rows' activities.
  w->lb[c] = l2;
  w->ub[c] = u < inf ? ratio * nu : u;
  int64_t len = 0;
  for (prenode *e = w->colhead[c]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    ++len;
    const double old = e->coef;
    e->coef = old * ratio;
    preactcoefupd(w, e->row, &e->col, c, w->lb, w->ub, e->coef, old, inf);
  }
  prework(w, 2.0 * static_cast<double>(len));
  w->lb[c] = nl;
  w->ub[c] = nu;
  if (env->par[P_ZELV_PAR_IMPLIEDINT].i != 0) w->coltype[c] = 'I';
  w->obj[c] *= ratio;
  if (nl > nu + env->par[P_FeasibilityTol].d) {
    w->infcol = c;
    return 3;
  }
  return 0;
}

}  // namespace

int precoefint(ZLVenv *env, prewmodel *w, workctr *) {
  if (!applies(w)) return 0;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double feastol = env->par[P_FeasibilityTol].d;
  const double tol = w->intfeastol;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows(w->chgq, &count, &list);
  const std::vector<int32_t> rows(list, list + std::max(count, 0));
  std::vector<int32_t> recompute;
  rowwalk walk;
  std::vector<double> vals;
  for (const int32_t r : rows) {
    if (w->rowcnt[r] < 2 || w->sense[r] != '=') continue;
    pregroupset set{};
    set.active = 1;
    set.tol = tol;
    set.rhs = w->rhs[r];
    walk.cont = -1;
    walk.ncont = 0;
    walk.live = 0;
    walk.mags.clear();
    double fixedsum = 0.0;
    bool deleted = false;
    int32_t len = 0;
    for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      ++len;
      const int32_t j = e->col;
      const double a = e->coef;
      const double l = w->lb[j];
      const double u = w->ub[j];
      if (u - l <= 1e-13 && std::fabs(l) < inf) {
        // A fixed column leaves the row; its share moves to the rhs, which keeps the sums
        // relative to the rhs as they are.
        fixedsum += a * l;
        --w->rowcnt[r];
        --w->colcnt[j];
        e->col = -1;
        premarkcol(w->chgq, j);
        deleted = true;
        continue;
      }
      ++walk.live;
      const char t = w->coltype[j];
      if (set.active != 0) {
        const double m = std::fabs(a);
        if (l > -1e30 && u < 1e30 && l <= u + tol && (t == 'B' || t == 'I') && m >= 0.001 &&
            m <= 2e9) {
          const double glo = a >= 0 ? l : -u;
          const double ghi = a >= 0 ? u : -l;
          int32_t k = 0;
          for (; k < set.ngroups; ++k) {
            const double v = set.value[k];
            if (std::fabs(m - v) <= std::max(m, v) * 1.6e-9) break;
          }
          if (k < set.ngroups) {
            ++set.count[k];
            set.lo[k] += glo;
            set.hi[k] += ghi;
          } else if (set.ngroups < 5) {
            set.value[k] = m;
            set.neg[k] = a < 0 ? 1 : 0;
            set.count[k] = 1;
            set.col[k] = j;
            set.lo[k] = glo;
            set.hi[k] = ghi;
            ++set.ngroups;
          } else {
            set.active = 0;
          }
        } else {
          set.active = 0;
        }
      }
      if (continuous(t)) {
        if (++walk.ncont > 1) break;
        walk.cont = j;
        walk.contcoef = a;
      } else {
        walk.mags.push_back(std::fabs(a));
      }
    }
    prework(w, 5.0 * len);
    if (deleted) {
      w->rhs[r] -= fixedsum;
      set.rhs -= fixedsum;
      premarkrow(w->chgq, r);
    }
    if (walk.ncont > 1 || w->rowcnt[r] < 2) continue;
    if (walk.ncont == 1) {
      const double ac = std::fabs(walk.contcoef);
      if (!(ac >= 0.01 && ac <= 100)) continue;
      if (std::fabs(w->rhs[r]) > 1e-10) walk.mags.push_back(std::fabs(w->rhs[r]));
    }
    const double d = realgcdarray(static_cast<int32_t>(walk.mags.size()), walk.mags.data());
    if (std::fabs(d) <= 0.001) continue;
    if (walk.ncont == 1) {
      bool done = false;
      const int rc = impliedint(w, env, walk.cont, walk.contcoef, d, &done);
      if (rc != 0) return rc;
      continue;
    }
    // The row divided by d; its rhs must be a multiple of d within the feasibility tolerance in
    // the row's own units.
    const double tol2 = std::min(feastol / d, 0.1);
    const double q = w->rhs[r] / d;
    const double f = std::floor(q + tol2);
    if (q - f > tol2) {
      w->infrow = r;
      w->infcol = -1;
      return 3;
    }
    w->rhs[r] = f;
    // The groups read the rounded rhs, in the row's old units.
    set.rhs = f * d;
    prenode *smallest = nullptr;
    int32_t scaled = 0;
    for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      ++scaled;
      const double v = std::floor(e->coef / d + 0.5);
      if (v != e->coef) premarkcol(w->chgq, e->col);
      if (v == 0.0) {
        --w->rowcnt[r];
        --w->colcnt[e->col];
        e->col = -1;
        ++w->ndelnz;
        continue;
      }
      e->coef = v;
      if (smallest == nullptr || std::fabs(v) < std::fabs(smallest->coef)) smallest = e;
    }
    prework(w, 5.0 * scaled);
    premarkrow(w->chgq, r);
    if (std::fabs(d - 1.0) > 1e-10) w->rowsnorecord = 1;
    recompute.push_back(r);
    // Weight groups.
    if (set.active != 0 && set.ngroups >= 2) {
      for (int32_t k = 0; k < set.ngroups; ++k) set.nsingle += set.count[k] == 1 ? 1 : 0;
    }
    bool substituted = false;
    if (set.active != 0 && set.ngroups >= 2 && set.nsingle > 0) {
      const double g = realgcdarray(set.ngroups, set.value);
      if (g >= 0.001) {
        set.gcd = g;
        const double gq = set.rhs / g;
        if (!nearint(gq, 1e-10)) {
          set.active = 0;
          if (gq - std::floor(gq + 0.01) > 0.01) {
            w->infrow = r;
            w->infcol = -1;
            return 3;
          }
        } else {
          set.rhs = std::floor(gq + 0.5);
          for (int32_t k = 0; k < set.ngroups && set.active != 0; ++k) {
            const double v = set.value[k] / g;
            if (std::fabs(v - std::floor(v + 0.5)) > 1e-10) {
              set.active = 0;
            }
            set.value[k] = std::floor(v + 0.5);
            if (set.lo[k] <= -1e9 || set.hi[k] >= 1e9) set.active = 0;
          }
          if (set.active != 0) {
            for (int32_t k = 0; k < set.ngroups; ++k) set.order[k] = k;
            argsortdbldesc(set.ngroups, set.value, set.order);
            double slo = 0.0;
            double shi = 0.0;
            for (int32_t k = 0; k < set.ngroups; ++k) {
              slo += set.value[k] * set.lo[k];
              shi += set.value[k] * set.hi[k];
            }
            if (slo < -2e9 || slo - set.rhs < -2e9 || shi > 2e9 || shi - set.rhs > 2e9) {
              set.active = 0;
            }
          }
          if (set.active != 0 && std::fabs(set.rhs) < 1e8) {
            double others[5];
            for (int32_t k = 0; k < set.ngroups && !substituted; ++k) {
              const int32_t j = set.col[k];
              if (set.count[k] != 1 || w->colflags[j] != 0 || w->colcnt[j] < 0) continue;
              int32_t no = 0;
              for (int32_t o = 0; o < set.ngroups; ++o) {
                if (o != k) others[no++] = set.value[o];
              }
              const double gk = realgcdarray(no, others);
              if (!(gk >= 1 + tol && gk < 99999999)) continue;
              if ((w->lb[j] > -inf && w->lb[j] < -1e8 * gk) ||
                  (w->ub[j] < inf && w->ub[j] > 1e8 * gk)) {
                continue;
              }
              const double sigma = set.neg[k] != 0 ? -1.0 : 1.0;
              if (!modtest(set.rhs + (1 - gk) * sigma * set.value[k], gk, tol)) continue;
              const int64_t a = static_cast<int64_t>(std::floor(set.value[k] + 0.5) * sigma);
              const int64_t b = static_cast<int64_t>(std::floor(gk + 0.5));
              if (std::gcd(a, b) != 1) continue;
              const int rc =
                  modsubst(w, env, j, a, b, static_cast<int64_t>(std::floor(set.rhs + 0.5)));
              if (rc != 0) return rc;
              substituted = true;
            }
          }
          if (!substituted && set.active != 0) {
            pregroupbnds(&set);
            if (set.nchanged > 0 || set.infeasible != 0) {
              const int rc = pregroupapply(&set, r, w);
              if (rc != 0) return rc;
            }
          }
        }
      }
    }
    if (substituted || smallest == nullptr || w->rowcnt[r] < 2) continue;
    // The only smallest coefficient: the others share a divisor of at least 2.
    const double ax = smallest->coef;
    const int32_t j = smallest->col;
    const int32_t n = static_cast<int32_t>(walk.mags.size());
    vals.clear();
    for (const double m : walk.mags) {
      if (m >= (std::fabs(ax) + 0.5) * d) vals.push_back(std::floor(m / d + 0.5));
    }
    prework(w, n);
    if (static_cast<int32_t>(vals.size()) != n - 1 || j < 0) continue;
    const double g2 = realgcdarray(n - 1, vals.data());
    if (g2 < 1.5 || g2 > 1e8 || g2 < 1e-8) continue;
    const double rhs2 = w->rhs[r];
    if (!nearint(rhs2, 1e-10) || std::fabs(rhs2) > 1e8) continue;
    if (!modtest(rhs2 + (1 - g2) * ax, g2, tol)) continue;
    if (w->colflags[j] != 0 || (w->lb[j] > -inf && w->lb[j] < -1e8 * g2) ||
        (w->ub[j] < inf && w->ub[j] > 1e8 * g2)) {
      continue;
    }
    const int64_t gg = static_cast<int64_t>(std::floor(g2 + 0.5));
    const int64_t ai = static_cast<int64_t>(std::floor(ax + tol));
    const int64_t ci = static_cast<int64_t>(std::floor(rhs2 + tol));
    if (gg >= 100000000 || std::llabs(ai) >= 1000000000 || std::gcd(ai, gg) != 1) continue;
    // The residue must solve the congruence.
    int64_t e = 0;
    const int64_t h = ci % gg;
    if (h != 0) {
      e = ((h < 0 ? h + gg : h) * premodinverse(std::llabs(ai), gg)) % gg;
      if (ai < 0) e = -e;
    }
    const double check = (rhs2 - static_cast<double>(e) * ax) / static_cast<double>(gg);
    if (!nearint(check, 1e-10)) continue;
    const int rc = modsubst(w, env, j, ai, gg, ci);
    if (rc != 0) return rc;
  }
  prework(w, 10.0 * static_cast<double>(recompute.size()));
  if (!recompute.empty()) {
    std::sort(recompute.begin(), recompute.end());
    recompute.erase(std::unique(recompute.begin(), recompute.end()), recompute.end());
    prerowact(w, env, static_cast<int32_t>(recompute.size()), recompute.data());
  }
  return 0;
}

}  // namespace zelvon
