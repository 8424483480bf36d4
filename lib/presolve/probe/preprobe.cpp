// Probing of binary columns, one level deep: the candidate's rows are propagated twice in a
// private domain for each of its two values, under a row budget that leaves the costliest rows
// out. A value whose domain empties (or whose objective bound passes the cutoff) is ruled out;
// when both survive, what both imply becomes global.
#include "presolve/probe/preprobe.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/preobjmin.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Tolerance of the probe's own value and of the domain's bound tests.
constexpr double PROBETOL = 1e-6;
// A row side whose slack falls below minus this is violated; one unit in the last place below
// 1e-4, so that a slack of exactly -1e-4 counts.
constexpr double ROWTOL = 9.999999999999999e-05;
// Bounds at or beyond this magnitude are infinite in the domain's activities.
constexpr double DOMINF = 1e30;
constexpr double DOMHUGE = 1e100;
// Integer rounding of a derived bound.
constexpr double ROUNDTOL = 1e-5;
// Derived bounds beyond this magnitude are not kept.
constexpr double BOUNDCAP = 1e10;
// Columns within this of their bound count as sitting at it.
constexpr double ATBOUND = 1e-10;
// A strengthened coefficient below this leaves the row.
constexpr double COEFDROP = 1e-9;
// Work between two progress and limit checks.
constexpr double CHECKWORK = 1e7;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

void raise(preprobedom *d, int32_t k, double v) {
  if (d->raisedpos[k] < 0) {
    d->raisedpos[k] = d->nraised;
    d->raised[d->nraised++] = k;
  }
  d->lb[k] = v;
}

void lower(preprobedom *d, int32_t k, double v) {
  if (d->loweredpos[k] < 0) {
    d->loweredpos[k] = d->nlowered;
    d->lowered[d->nlowered++] = k;
  }
  d->ub[k] = v;
}

// Maximum and minimum activity of row r over the domain's bounds (infinite bounds make them
// +-1e100, later terms added to that value).
void domact(const prewmodel *w, const preprobedom *d, int32_t r, double *maxact, double *minact) {
  double hi = 0.0;
  double lo = 0.0;
  int64_t units = 0;
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    units += 5;
    const double a = e->coef;
    const int32_t k = e->col;
    const double forhi = a > 0 ? d->ub[k] : d->lb[k];
    const double forlo = a > 0 ? d->lb[k] : d->ub[k];
    if (std::fabs(forhi) >= DOMINF) {
      hi = DOMHUGE;
    } else {
      hi += a * forhi;
    }
    if (std::fabs(forlo) >= DOMINF) {
      lo = -DOMHUGE;
    } else {
      lo += a * forlo;
    }
  }
  prework(w, static_cast<double>(units));
  *maxact = hi;
  *minact = lo;
}

// The finding of one domain on row r: d > 0 when the row's '<' side has that much room left at
// the domain's maximum, or an equality cannot be met.
double rowfinding(const prewmodel *w, const preprobedom *d, int32_t r) {
  double hi = 0.0;
  double lo = 0.0;
  domact(w, d, r, &hi, &lo);
  const double rhs = w->rhs[r];
  if (hi - rhs < -ROWTOL) return rhs - hi;
  if (w->sense[r] == '=' && lo - rhs > ROWTOL) return lo - rhs;
  return 0.0;
}

// Applies a global bound [nl, nu] found by both probes.
void applybound(prewmodel *w, ZLVenv *env, int32_t k, double nl, double nu) {
  preactbndupd(w, k, w->lb[k], w->ub[k], nl, nu, env->par[P_ZELV_PAR_INFBOUND].d);
  w->lb[k] = nl;
  w->ub[k] = nu;
  ++w->nbndtight;
  premarkcol(w->chgq, k);
}

// Rewrites the coefficient of t in the '<' row of node e: a to anew, the right-hand side by
// drhs, with the row's activity sums updated in place.
void strengthen(prewmodel *w, prenode *e, double anew, double drhs) {
  const int32_t r = e->row;
  const int32_t t = e->col;
  const double a = e->coef;
  const double l = w->lb[t];
  const double u = w->ub[t];
  // The old term leaves both sums (t has finite bounds).
  w->rowmaxact[r] = preaddmax(w->rowmaxact[r], -a * (a > 0 ? u : l));
  w->rowminact[r] = preaddmin(w->rowminact[r], -a * (a > 0 ? l : u));
  const bool drop = std::fabs(anew) < COEFDROP;
  if (!drop) {
    w->rowmaxact[r] = preaddmax(w->rowmaxact[r], anew * (anew > 0 ? u : l));
    w->rowminact[r] = preaddmin(w->rowminact[r], anew * (anew > 0 ? l : u));
  }
  // Both sums are kept relative to the right-hand side.
  w->rhs[r] += drhs;
  w->rowmaxact[r] = preaddmax(w->rowmaxact[r], -drhs);
  w->rowminact[r] = preaddmin(w->rowminact[r], -drhs);
  if (drop) {
    e->col = -1;
    --w->rowcnt[r];
    --w->colcnt[t];
  } else {
    e->coef = anew;
  }
  ++w->ncoefmod;
}

// One sweep of the columns that follow t: from sel's list those whose bound in sel sits at the
// far end (upper when up), then scan's list for those at the other end in scan. Each such
// column becomes an affine function of t, or is fixed when its range is negligible.
int followsweep(prewmodel *w, ZLVenv *env, prenode **rowbuf, const preprobedom *sel,
                const preprobedom *scan, int32_t t, int32_t *posmap, bool up) {
  const int32_t *sellist = up ? sel->raised : sel->lowered;
  const int32_t nsel = up ? sel->nraised : sel->nlowered;
  const int32_t *scanlist = up ? scan->lowered : scan->raised;
  const int32_t nscan = up ? scan->nlowered : scan->nraised;
  double units = 0.0;
  for (int32_t q = 0; q < nsel; ++q) {
    const int32_t k = sellist[q];
    units += 4;
    const bool atend = up ? sel->lb[k] > w->ub[k] - ATBOUND : sel->ub[k] < w->lb[k] + ATBOUND;
    if (atend) {
      posmap[k] = 1;
      units += 2;
    }
  }
  const double limit = env->par[P_ZELV_PAR_AGGMULTLIMIT].d;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  int rc = 0;
  for (int32_t q = 0; q < nscan && rc == 0; ++q) {
    const int32_t k = scanlist[q];
    units += 7;
    if (w->colcnt[k] <= 0 || w->colflags[k] != 0 || k == t || posmap[k] < 0) continue;
    const bool atother = up ? scan->ub[k] < w->lb[k] + ATBOUND : scan->lb[k] > w->ub[k] - ATBOUND;
    if (!atother) continue;
    const double l = w->lb[k];
    const double u = w->ub[k];
    if (std::fabs(u - l) < ATBOUND) {
      rc = prefixcol(env, w, k, 1, l < 0 && 0 < u ? 0.0 : (l + u) / 2, inf);
      continue;
    }
    const double width = std::fabs(u - l);
    if (!(w->colminmult[t] > 1.0 / limit && w->colmaxmult[t] < limit &&
          w->colminmult[k] * width > 1.0 / limit && w->colmaxmult[k] * width < limit)) {
      continue;
    }
    // up: x_k = l + (u - l) x_t; else x_k = u + (l - u) x_t.
    const double slope = up ? u - l : l - u;
    const double constant = up ? l : u;
    if (slope == 0.0) continue;
    rc = precolsubst(w, env, t, k, rowbuf, nullptr, slope, constant, nullptr, nullptr);
  }
  for (int32_t q = 0; q < nsel; ++q) {
    if (posmap[sellist[q]] >= 0) {
      posmap[sellist[q]] = -1;
      units += 2;
    }
  }
  prework(w, units);
  return rc;
}

}  // namespace

int preprobedominit(ZLVenv *env, preprobedom *d, int32_t n, const char *coltype, workctr *work,
                    const double *lb, const double *ub) {
  *d = preprobedom{};
  const size_t cnt = static_cast<size_t>(std::max(n, 1));
  d->lb = static_cast<double *>(envmalloc(env, cnt * sizeof(double)));
  d->ub = static_cast<double *>(envmalloc(env, cnt * sizeof(double)));
  d->raised = static_cast<int32_t *>(envmalloc(env, cnt * sizeof(int32_t)));
  d->lowered = static_cast<int32_t *>(envmalloc(env, cnt * sizeof(int32_t)));
  d->raisedpos = static_cast<int32_t *>(envmalloc(env, cnt * sizeof(int32_t)));
  d->loweredpos = static_cast<int32_t *>(envmalloc(env, cnt * sizeof(int32_t)));
  if (d->lb == nullptr || d->ub == nullptr || d->raised == nullptr || d->lowered == nullptr ||
      d->raisedpos == nullptr || d->loweredpos == nullptr) {
    preprobedomfree(env, d);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  d->baselb = lb;
  d->baseub = ub;
  d->coltype = coltype;
  d->ncols = n;
  precopy(d->lb, lb, n);
  precopy(d->ub, ub, n);
  std::fill(d->raisedpos, d->raisedpos + n, -1);
  std::fill(d->loweredpos, d->loweredpos + n, -1);
  charge(work, 3.0 * n);
  return 0;
}

void preprobedomreset(workctr *work, preprobedom *d) {
  for (int32_t q = 0; q < d->nraised; ++q) {
    const int32_t k = d->raised[q];
    d->lb[k] = d->baselb[k];
    d->ub[k] = d->baseub[k];
    d->raisedpos[k] = -1;
  }
  for (int32_t q = 0; q < d->nlowered; ++q) {
    const int32_t k = d->lowered[q];
    d->lb[k] = d->baselb[k];
    d->ub[k] = d->baseub[k];
    d->loweredpos[k] = -1;
  }
  charge(work, 4.0 * (static_cast<double>(d->nraised) + d->nlowered));
  d->nraised = 0;
  d->nlowered = 0;
}

void preprobedomfree(ZLVenv *env, preprobedom *d) {
  envfree(env, d->lb);
  envfree(env, d->ub);
  envfree(env, d->raised);
  envfree(env, d->lowered);
  envfree(env, d->raisedpos);
  envfree(env, d->loweredpos);
  *d = preprobedom{};
}

int preprobedomrow(prewmodel *w, preprobedom *d, const prenode *node, int sign) {
  const int32_t r = node->row;
  double hi = 0.0;
  double lo = 0.0;
  domact(w, d, r, &hi, &lo);
  const double rhs = w->rhs[r];
  double slack = sign > 0 ? rhs - lo : hi - rhs;
  if (slack < -ROWTOL) return 1;
  slack = std::max(slack, 0.0);
  const double range = std::max(hi - lo, 100.0);
  const double e1 = 1e-10 * range;
  const double e2 = 1e-6 * range;
  int64_t units = 0;
  int infeasible = 0;
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0 || e == node) continue;
    units += 4;
    const int32_t k = e->col;
    const double a = sign * e->coef;
    const double l = d->lb[k];
    const double u = d->ub[k];
    if (!(std::fabs(a) * (u - l - e2) > slack)) continue;
    const bool integer = d->coltype != nullptr && d->coltype[k] != 'C';
    if (a > e1) {
      double f = l + slack / a;
      if (integer) f = std::floor(f + ROUNDTOL);
      if (f < l - PROBETOL) {
        infeasible = 1;
        break;
      }
      if (f > u - PROBETOL || std::fabs(f) > BOUNDCAP) continue;
      lower(d, k, f);
    } else if (a < -e1) {
      double f = u + slack / a;
      if (integer) f = std::ceil(f - ROUNDTOL);
      if (f > u + PROBETOL) {
        infeasible = 1;
        break;
      }
      if (f < l + PROBETOL || std::fabs(f) > BOUNDCAP) continue;
      raise(d, k, f);
    }
  }
  prework(w, static_cast<double>(units));
  return infeasible;
}

int preprobevalue(prewmodel *w, preprobedom *d, int32_t t, const int32_t *rowmarks, int side,
                  int cutoff, double zmin) {
  if (side == 1) {
    if (d->ub[t] + PROBETOL < 1.0) return 1;
    if (!(d->lb[t] + PROBETOL > 1.0)) raise(d, t, 1.0);
  } else {
    if (d->lb[t] - PROBETOL > 0.0) return 1;
    if (!(d->ub[t] - PROBETOL < 0.0)) lower(d, t, 0.0);
  }
  for (int pass = 0; pass < 2; ++pass) {
    int64_t units = 0;
    int infeasible = 0;
    for (const prenode *e = w->colhead[t]; e != nullptr && infeasible == 0; e = e->nextincol) {
      units += 5;
      if (e->col < 0) continue;
      const int32_t r = e->row;
      if (rowmarks[r] != 0) continue;
      if (w->rowmininf[r] == 0) infeasible |= preprobedomrow(w, d, e, 1);
      if (w->sense[r] == '=' && w->rowmaxinf[r] == 0) infeasible |= preprobedomrow(w, d, e, -1);
    }
    prework(w, static_cast<double>(units));
    if (infeasible != 0) return 1;
  }
  if (cutoff == 0) return 0;
  // The objective bound over the domain: the bound over the model's box raised by every move
  // of a bound that costs.
  double z = zmin;
  for (int32_t q = 0; q < d->nraised; ++q) {
    const int32_t k = d->raised[q];
    const double c = w->obj[k];
    if (c > 0 && d->lb[k] > w->lb[k]) z = preaddmin(z, c * (d->lb[k] - w->lb[k]));
  }
  for (int32_t q = 0; q < d->nlowered; ++q) {
    const int32_t k = d->lowered[q];
    const double c = w->obj[k];
    if (c < 0 && d->ub[k] < w->ub[k]) z = preaddmin(z, c * (d->ub[k] - w->ub[k]));
  }
  const double cut = w->cutoff;
  return z - cut > 1e-6 * std::fabs(cut) + 1e-6 ? 1 : 0;
}

int preprobecombine(prewmodel *w, ZLVenv *env, prenode **rowbuf, preprobedom *d0, preprobedom *d1,
                    int32_t t, const int32_t *rowmarks, int32_t *posmap) {
  double units = 0.0;
  // Bounds that both values imply: the weaker of the two, when it beats the model's.
  for (int pass = 0; pass < 2; ++pass) {
    const bool lowerbounds = pass == 0;
    const int32_t *list0 = lowerbounds ? d0->raised : d0->lowered;
    const int32_t n0 = lowerbounds ? d0->nraised : d0->nlowered;
    const int32_t *list1 = lowerbounds ? d1->raised : d1->lowered;
    const int32_t n1 = lowerbounds ? d1->nraised : d1->nlowered;
    for (int32_t q = 0; q < n0; ++q) posmap[list0[q]] = 1;
    units += 2.0 * n0;
    for (int32_t q = 0; q < n1; ++q) {
      const int32_t k = list1[q];
      units += 5;
      if (posmap[k] < 0) continue;
      if (lowerbounds) {
        const double nl = std::min(d0->lb[k], d1->lb[k]);
        if (nl > w->lb[k] + PROBETOL) applybound(w, env, k, nl, w->ub[k]);
      } else {
        const double nu = std::max(d0->ub[k], d1->ub[k]);
        if (nu < w->ub[k] - PROBETOL) applybound(w, env, k, w->lb[k], nu);
      }
    }
    for (int32_t q = 0; q < n0; ++q) posmap[list0[q]] = -1;
    units += 2.0 * n0;
  }
  prework(w, units);
  units = 0.0;
  // Rows that one value leaves with room: the coefficient of t takes up the room.
  for (prenode *e = w->colhead[t]; e != nullptr; e = e->nextincol) {
    units += 4;
    if (e->col < 0) continue;
    const int32_t r = e->row;
    if (rowmarks[r] != 0) continue;
    bool down = true;
    double d = rowfinding(w, d0, r);
    if (d <= 0.0) {
      down = false;
      d = rowfinding(w, d1, r);
    }
    if (d <= 0.0) continue;
    if (w->sense[r] == '=') {
      // The equality cannot hold at one value: t takes the other.
      prework(w, units);
      return prefixcol(env, w, t, 1, down ? 1.0 : 0.0, env->par[P_ZELV_PAR_INFBOUND].d);
    }
    premarkrow(w->chgq, r);
    premarkcol(w->chgq, t);
    if (down) {
      strengthen(w, e, e->coef - d, -d);
    } else {
      strengthen(w, e, e->coef + d, 0.0);
    }
  }
  prework(w, units);
  // Columns at opposite ends of their range in the two probes follow t.
  int rc = followsweep(w, env, rowbuf, d1, d0, t, posmap, true);
  if (rc == 0) rc = followsweep(w, env, rowbuf, d1, d0, t, posmap, false);
  return rc;
}

int preprobe(prewmodel *w, ZLVenv *env, stopwatch *watch, int level) {
  int rc = preprogress(env, w);
  if (rc != 0) return rc;
  if (w->coltype == nullptr) return 0;
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  workctr *work = w->work;
  preprobedom dom[2] = {};
  rc = preprobedominit(env, &dom[0], n, w->coltype, work, w->lb, w->ub);
  if (rc == 0) rc = preprobedominit(env, &dom[1], n, w->coltype, work, w->lb, w->ub);
  struct domguard {
    ZLVenv *env;
    preprobedom *d;
    ~domguard() {
      preprobedomfree(env, &d[0]);
      preprobedomfree(env, &d[1]);
    }
  } guard{env, dom};
  if (rc != 0) return rc;
  // Row budget: rows ordered by (length x binary entries); those past the budget are left out.
  prebuf<int32_t> rowmarks(env, m, true);
  prebuf<double> rowcost(env, m);
  prebuf<int32_t> rowlist(env, m);
  if (!rowmarks.ok() || !rowcost.ok() || !rowlist.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  double units = 0.0;
  int64_t live = 0;
  int32_t nlisted = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] <= 0) continue;
    int64_t binaries = 0;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      units += 3;
      if (w->coltype[e->col] == 'B') ++binaries;
    }
    live += w->rowcnt[i];
    const double cost = static_cast<double>(w->rowcnt[i]) * static_cast<double>(binaries);
    if (cost > 0) {
      rowcost[nlisted] = cost;
      rowlist[nlisted++] = i;
    }
  }
  units += 4.0 * nlisted;
  sortdblasci(nlisted, rowcost.get(), rowlist.get());
  const double budget = level >= 2 ? 30.0 * static_cast<double>(live) + 10000.0
                                   : 3.0 * static_cast<double>(live) + 1000.0;
  double spent = 0.0;
  for (int32_t q = 0; q < nlisted; ++q) {
    spent += rowcost[q];
    if (spent > budget) {
      for (int32_t p = q; p < nlisted; ++p) rowmarks[rowlist[p]] = 1;
      units += 2.0 * (nlisted - q);
      break;
    }
  }
  // Candidates: binary-valued integer columns with entries, cheapest (fewest unmarked row
  // entries) first; the seed breaks near-ties.
  prebuf<double> keys(env, n);
  prebuf<int32_t> cands(env, n);
  if (!keys.ok() || !cands.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  uint64_t rng = static_cast<uint64_t>(static_cast<int64_t>(env->par[P_Seed].i));
  int32_t ncand = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] <= 0 || w->coltype[j] == 'C' || w->lb[j] != 0.0 || w->ub[j] != 1.0) {
      continue;
    }
    double len = 0.0;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      units += 4;
      if (rowmarks[e->row] == 0) len += w->rowcnt[e->row];
    }
    keys[ncand] = -len * (1.0 + 1e-4 * rngdbl(&rng));
    cands[ncand++] = j;
  }
  units += 5.0 * n;
  prework(w, units);
  sortdbldesci(ncand, keys.get(), cands.get());
  int cutoff = 0;
  const double zmin = preobjminact(w, env->par[P_DualReductions].i, w->lb, w->ub, w->obj, &cutoff);
  prebuf<int32_t> posmap(env, n);
  prebuf<prenode *> rowbuf(env, m, true);
  if (!posmap.ok() || !rowbuf.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  std::fill(posmap.get(), posmap.get() + n, -1);
  rc = preprogress(env, w);
  if (rc != 0) return rc;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double *reading = work != nullptr ? &work->work : nullptr;
  double lastcheck = work != nullptr ? work->work : 0.0;
  int64_t visited = 0;
  for (int32_t q = 0; q < ncand; ++q) {
    const int32_t t = cands[q];
    if (w->colcnt[t] < 1) continue;
    ++visited;
    if (w->lb[t] > 0.5) {
      rc = prefixcol(env, w, t, 1, 1.0, inf);
    } else if (w->ub[t] < 0.5) {
      rc = prefixcol(env, w, t, 1, 0.0, inf);
    } else {
      const int down = preprobevalue(w, &dom[0], t, rowmarks.get(), 0, cutoff, zmin);
      const int up = preprobevalue(w, &dom[1], t, rowmarks.get(), 1, cutoff, zmin);
      if (down != 0 && up != 0) {
        // Neither value survives: no point of the model (or none below the cutoff) exists.
        w->infcol = t;
        rc = PRE_INFEASIBLE;
      } else if (down != 0) {
        rc = prefixcol(env, w, t, 1, 1.0, inf);
      } else if (up != 0) {
        rc = prefixcol(env, w, t, 1, 0.0, inf);
      } else {
        rc = preprobecombine(w, env, rowbuf.get(), &dom[0], &dom[1], t, rowmarks.get(),
                             posmap.get());
      }
      preprobedomreset(work, &dom[0]);
      preprobedomreset(work, &dom[1]);
    }
    if (rc != 0) return rc;
    if (watch != nullptr && reading != nullptr && swlimitreached(watch, reading)) break;
    if (work != nullptr && work->work - lastcheck > CHECKWORK * work->rate) {
      rc = preprogress(env, w);
      if (rc != 0) return rc;
      int32_t restart = 0;
      rc = prechecklimits(env, w, &restart);
      if (rc != 0) return rc;
      if (w->prelimit < 0) return 0;
      if (restart != 0) break;
      lastcheck = work->work;
    }
  }
  prework(w, 2.0 * static_cast<double>(visited));
  return 0;
}

}  // namespace zelvon
