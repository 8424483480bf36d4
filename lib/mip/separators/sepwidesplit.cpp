// Wide split cuts.
//
// For a row sum a_j x_j (<= or =) beta tight at x, let I be its columns strictly inside their
// bounds and p = sum_{j in I} a_j x_j, a* = p(x). Over the bounds, the integer columns of I give
// p an integer part I_min + S with S in a set R of reachable values (each column adds |a_j| k_j,
// k_j = 0 .. its range), and the continuous ones a part in [t_min, t_max]. When no value of R lies
// in the window [a* - I_min - t_max, a* - I_min - t_min] of values compatible with a*, every
// integer-feasible point has p <= pi0 = L + I_min + t_max or p >= pi1 = U + I_min + t_min, with L
// and U the values of R next to the window. The row gives p = a* - q, where q is the sum of
// a_j (x_j - b_j) over the columns at a bound b_j and the slack of an inequality row, so q is
// nonnegative-linear in the distances from those bounds; the intersection cut of the split
// {q >= a* - pi0} or {q <= a* - pi1} takes for each distance y_j the larger of its rates into
// either side: sum_j c_j y_j >= 1 holds for every point within the bounds with p outside
// (pi0, pi1). An integer column's rate may be cut down to 1, since one unit of it reaches 1
// alone and every rate is nonnegative.
//
// Binaries that share cliques of the search's table are enumerated together (up to 16 of them;
// beyond that, and outside cliques, they count as integer columns of range 1), and columns at a
// bound are lifted into R only by the common divisor of the inside coefficients: both make R
// larger or the cut weaker than they could be, never invalid.
#include "mip/separators/sepwidesplit.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipprob.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double INSIDE = 1e-10;   // distance from both bounds of an inside column
constexpr double POINTTOL = 1e-6;  // point within its bounds, row tight, window ends
constexpr double SAMEVALUE = 1e-10;
constexpr double SAMESTEP = 1e-13;
constexpr double INTBOUND = 1e6;  // inside integer columns bounded beyond it give no cut
constexpr double MAXIMIN = 1e10;
constexpr double INFBOUND = 1e30;
constexpr double NOVALUE = 1e100;
constexpr size_t MAXVALUES = 1024;
constexpr double MAXMULT = 1023.0;
constexpr double MAXPRODUCT = 1048576.0;
constexpr int32_t MAXROWLEN = 1000;
constexpr double MODELDYN = 1e7;
constexpr double CUTDYN = 1e4;
constexpr double ENTRYFACTOR = 1e-4;
constexpr double TINYCOEF = 1e-13;
constexpr size_t MAXENUM = 16;  // grouped binaries enumerated together

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

inline bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

// Adds t (taken in increasing order) to out under the window rules; false once the merge
// must stop.
bool pushvalue(wsvalues *set, std::vector<double> *out, double t, double lo, double hi) {
  if (t > hi + POINTTOL) {
    set->above = std::min(set->above, t);
    return false;
  }
  if (t >= lo - POINTTOL) {
    set->hit = true;
    return false;
  }
  if (!out->empty() && t - out->back() <= SAMEVALUE) return true;
  if (out->size() >= MAXVALUES) {
    set->overflow = true;
    return false;
  }
  out->push_back(t);
  return true;
}

}  // namespace

void sepwsmultiples(wsvalues *set, std::vector<double> *scratch, int32_t k, double a, double lo,
                    double hi, workctr *work) {
  double units = 0.0;
  for (int32_t round = 0; round < k && !set->hit && !set->overflow; ++round) {
    const std::vector<double> &A = set->v;
    scratch->clear();
    size_t i = 0, j = 0;
    bool going = true;
    while (going && (i < A.size() || j < A.size())) {
      const double next = j >= A.size() || (i < A.size() && A[i] <= A[j] + a) ? A[i++] : A[j++] + a;
      going = pushvalue(set, scratch, next, lo, hi);
      units += 1.0;
    }
    const bool grew = scratch->size() > A.size();
    set->v.swap(*scratch);
    if (!grew) break;
  }
  charge(work, units);
}

void sepwsmerge(wsvalues *set, std::vector<double> *scratch, const std::vector<double> &b,
                double lo, double hi, workctr *work) {
  if (set->hit || set->overflow) return;
  std::vector<double> sums;
  for (double bv : b) {
    for (double av : set->v) {
      const double t = av + bv;
      if (t > hi + POINTTOL) {
        set->above = std::min(set->above, t);
        break;
      }
      sums.push_back(t);
    }
  }
  std::sort(sums.begin(), sums.end());
  scratch->clear();
  for (double t : sums) {
    if (!pushvalue(set, scratch, t, lo, hi)) break;
  }
  set->v.swap(*scratch);
  charge(work, static_cast<double>(sums.size()) + 1.0);
}

double sepwsgcd(const double *bin, int32_t nbin, const double *gen, int32_t ngen) {
  const double gb = nbin > 0 ? realgcdarray(nbin, bin) : 0.0;
  const double gg = ngen > 0 ? realgcdarray(ngen, gen) : 0.0;
  if (nbin == 0) return gg;
  if (ngen == 0) return gb;
  if (gb == 0.0 || gg == 0.0) return 0.0;
  return realgcd(gb, gg);
}

namespace {

// The groups of the row's inside binaries (buf->bins: column and coefficient): the cliques of
// the search's table that hold literals of at least two of them. The binaries in some group go
// to buf->grouped (their positions in bins), the others to the items as integers of range 1.
// false when grouping is not used for the row (no group, or more grouped binaries than are
// enumerated).
bool binarygroups(const mipsearch *s, wsbuffers *buf, workctr *work) {
  const mipcliquetab *tab = s->cliques;
  const int32_t nb = static_cast<int32_t>(buf->bins.size());
  if (nb < 2) return false;
  if (buf->where.size() < static_cast<size_t>(s->prob.n)) buf->where.assign(s->prob.n, -1);
  for (int32_t b = 0; b < nb; ++b) buf->where[buf->bins[b].first] = b;
  buf->groups.clear();
  buf->groupbeg.assign(1, 0);
  buf->seen.clear();
  if (buf->looked.size() < static_cast<size_t>(tab->count)) buf->looked.resize(tab->count, 0);
  double units = 0.0;
  int64_t members = 0;
  // Once more binaries are grouped than are enumerated, the row takes them as integers: the
  // scan ends there.
  std::vector<char> in(static_cast<size_t>(nb), 0);
  size_t ningroups = 0;
  bool abandoned = false;
  for (int32_t b = 0; b < nb && !abandoned; ++b) {
    const int32_t c = buf->bins[b].first;
    for (int32_t lit : {c, ~c}) {
      if (abandoned) break;
      mipcliqueeach(tab, lit, [&](int32_t q) {
        if (buf->looked[q] != 0) return true;
        buf->looked[q] = 1;
        buf->seen.push_back(q);
        const size_t start = buf->groups.size();
        for (int64_t e = tab->beg[q]; e < tab->beg[q + 1]; ++e) {
          const int32_t m = tab->members[e];
          const int32_t at = buf->where[litcol(m)];
          units += 1.0;
          // (position, literal true at 1) of each member among the row's binaries.
          if (at >= 0) buf->groups.push_back({at, m >= 0 ? 1 : 0});
        }
        if (buf->groups.size() - start < 2 ||
            members + static_cast<int64_t>(buf->groups.size() - start) > 65536) {
          buf->groups.resize(start);
        } else {
          members += static_cast<int64_t>(buf->groups.size() - start);
          buf->groupbeg.push_back(static_cast<int32_t>(buf->groups.size()));
          for (size_t e = start; e < buf->groups.size(); ++e) {
            if (in[buf->groups[e].first] == 0) {
              in[buf->groups[e].first] = 1;
              ++ningroups;
            }
          }
          abandoned = ningroups > MAXENUM;
        }
        return !abandoned;
      });
    }
  }
  for (int32_t b = 0; b < nb; ++b) buf->where[buf->bins[b].first] = -1;
  for (int32_t q : buf->seen) buf->looked[q] = 0;
  charge(work, units);
  if (abandoned) return false;
  // The grouped binaries, and the rest as items.
  buf->grouped.clear();
  for (int32_t b = 0; b < nb; ++b) {
    if (in[b] != 0) buf->grouped.push_back(b);
  }
  if (buf->grouped.empty() || buf->grouped.size() > MAXENUM) return false;
  for (int32_t b = 0; b < nb; ++b) {
    if (in[b] == 0) buf->items.push_back({std::fabs(buf->bins[b].second), 1.0});
  }
  return true;
}

// The distinct sums over the grouped binaries of |a| for each binary whose value adds to the
// shifted activity (1 for a positive coefficient, 0 for a negative one), over the assignments
// in which every group has at most one true literal, into buf->sums (ascending; sums above the
// window end hi are kept too, the merge takes the least of them as a candidate).
void groupsums(wsbuffers *buf, double hi, workctr *work) {
  const int32_t ng = static_cast<int32_t>(buf->grouped.size());
  std::vector<int32_t> slot(buf->bins.size(), -1);
  for (int32_t g = 0; g < ng; ++g) slot[buf->grouped[g]] = g;
  buf->sums.clear();
  double units = 0.0;
  for (uint32_t mask = 0; mask < (1u << ng); ++mask) {
    bool ok = true;
    for (size_t k = 0; k + 1 < buf->groupbeg.size() && ok; ++k) {
      int32_t truelits = 0;
      for (int32_t e = buf->groupbeg[k]; e < buf->groupbeg[k + 1]; ++e) {
        const auto &m = buf->groups[e];
        const int32_t value = (mask >> slot[m.first]) & 1u;
        if (value == m.second) ++truelits;
      }
      ok = truelits <= 1;
      units += 1.0;
    }
    if (!ok) continue;
    double sum = 0.0;
    for (int32_t g = 0; g < ng; ++g) {
      const auto &b = buf->bins[buf->grouped[g]];
      const int32_t value = (mask >> g) & 1u;
      if (value == (b.second > 0 ? 1 : 0)) sum += std::fabs(b.second);
    }
    buf->sums.push_back(sum);
  }
  std::sort(buf->sums.begin(), buf->sums.end());
  size_t kept = 0;
  for (size_t i = 0; i < buf->sums.size(); ++i) {
    if (kept > 0 && buf->sums[i] - buf->sums[kept - 1] <= SAMEVALUE) continue;
    buf->sums[kept++] = buf->sums[i];
    if (buf->sums[kept - 1] > hi + POINTTOL) break;
  }
  buf->sums.resize(kept);
  charge(work, units);
}

}  // namespace

int sepwsrow(mipsearch *s, const double *x, int32_t len, const int32_t *ind, const double *val,
             double beta, char sense, int32_t rank, int32_t mark, wsbuffers *buf, int32_t *count,
             workctr *work) {
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const char *vtype = s->prob.vtype;
  charge(work, 4.0 * len);
  buf->ncut = 0;
  // 1. The point within the bounds, 2. the row tight at it.
  double act = 0.0;
  bool allint = integral(beta);
  for (int32_t t = 0; t < len; ++t) {
    const int32_t j = ind[t];
    if (!(x[j] > lb[j] - POINTTOL && x[j] < ub[j] + POINTTOL)) return 0;
    const bool inside = x[j] - lb[j] > INSIDE && ub[j] - x[j] > INSIDE;
    const double v = inside ? x[j] : (x[j] <= 0.5 * (lb[j] + ub[j]) ? lb[j] : ub[j]);
    act += val[t] * v;
    if (vtype[j] == 'C' || !integral(val[t])) allint = false;
  }
  if (!(std::fabs(beta - act) <= POINTTOL)) return 0;
  // 3. Inside columns and their activity; 4. the parts of it.
  double astar = 0.0;
  int32_t nintinside = 0;
  double tmin = 0.0, tmax = 0.0, imin = 0.0;
  buf->binw.clear();
  buf->genw.clear();
  buf->items.clear();
  buf->bins.clear();
  buf->grouped.clear();
  const bool usecliques = s->cliques != nullptr && s->cliques->count > 0;
  for (int32_t t = 0; t < len; ++t) {
    const int32_t j = ind[t];
    const double a = val[t];
    if (!(ub[j] - lb[j] > INSIDE && x[j] - lb[j] > INSIDE && ub[j] - x[j] > INSIDE)) continue;
    astar += a * x[j];
    if (vtype[j] == 'C') {
      const double lo = a > 0 ? lb[j] : ub[j];
      const double hi = a > 0 ? ub[j] : lb[j];
      tmin = std::fabs(lo) >= INFBOUND || tmin <= -NOVALUE ? -NOVALUE : tmin + a * lo;
      tmax = std::fabs(hi) >= INFBOUND || tmax >= NOVALUE ? NOVALUE : tmax + a * hi;
      continue;
    }
    ++nintinside;
    if (lb[j] < -INTBOUND || ub[j] > INTBOUND) return 0;
    imin += a * (a > 0 ? lb[j] : ub[j]);
    const double range = std::floor(ub[j] - lb[j] + 0.5);
    (vtype[j] == 'B' ? buf->binw : buf->genw).push_back(std::fabs(a));
    if (vtype[j] == 'B' && usecliques) {
      buf->bins.push_back({j, a});
    } else {
      buf->items.push_back({std::fabs(a), range});
    }
  }
  // Binaries that share cliques of the table take their reachable sums together.
  if (usecliques && !binarygroups(s, buf, work)) {
    for (const auto &b : buf->bins) buf->items.push_back({std::fabs(b.second), 1.0});
    buf->grouped.clear();
  }
  if (nintinside < 2 || std::fabs(imin) > MAXIMIN) return 0;
  const double L0 = tmax >= NOVALUE ? -NOVALUE : astar - imin - tmax;
  const double U0 = tmin <= -NOVALUE ? NOVALUE : astar - imin - tmin;
  // 5. The reachable values of S, items by step decreasing, equal steps merged.
  std::sort(buf->items.begin(), buf->items.end(),
            [](const auto &p, const auto &q) { return p.first > q.first; });
  size_t nitems = 0;
  for (size_t i = 0; i < buf->items.size(); ++i) {
    if (nitems > 0 && std::fabs(buf->items[nitems - 1].first - buf->items[i].first) <= SAMESTEP) {
      buf->items[nitems - 1].second += buf->items[i].second;
    } else {
      buf->items[nitems++] = buf->items[i];
    }
  }
  buf->items.resize(nitems);
  if (nitems + buf->grouped.size() < 2) return 0;
  wsvalues R;
  {
    std::vector<double> zero;
    pushvalue(&R, &zero, 0.0, L0, U0);
    R.v = zero;
  }
  if (!buf->grouped.empty() && !R.hit) {
    groupsums(buf, U0, work);
    sepwsmerge(&R, &buf->scratch, buf->sums, L0, U0, work);
  }
  // Multiples of a step beyond the upper window end are never needed.
  auto multiples = [&](const std::pair<double, double> &item) {
    return std::max(0.0, std::min(item.second, std::ceil((U0 + POINTTOL) / item.first)));
  };
  double product = 1.0;
  for (const auto &item : buf->items) {
    const double k = multiples(item);
    if (k > MAXMULT) return 0;
    product *= k + 1.0;
    if (product > MAXPRODUCT) return 0;
  }
  for (const auto &item : buf->items) {
    if (R.hit || R.overflow) break;
    const double k = multiples(item);
    if (k >= 1.0) {
      sepwsmultiples(&R, &buf->scratch, static_cast<int32_t>(k), item.first, L0, U0, work);
    }
  }
  if (R.hit || R.overflow) return 0;
  const double L = R.v.empty() ? -NOVALUE : R.v.back();
  const double U = R.above;
  if (mark != 0) {
    const double g = sepwsgcd(buf->binw.data(), static_cast<int32_t>(buf->binw.size()),
                              buf->genw.data(), static_cast<int32_t>(buf->genw.size()));
    if (U - (g + L) <= SAMEVALUE) return 0;
  }
  // 6. The split.
  if (L == U) return 0;
  const double pi0 = L <= -NOVALUE ? L : L + imin + tmax;
  const double pi1 = U >= NOVALUE ? U : U + imin + tmin;
  const double tau = 0.01 * (std::fabs(pi0) + std::fabs(pi1) + 1.0);
  if (!(pi0 < astar - tau && pi1 > astar + tau)) return 0;
  const bool fin0 = pi0 > -NOVALUE;
  const bool fin1 = pi1 < NOVALUE;
  // 7. Lifting by the common divisor g of the inside integer coefficients: when the gap U - L
  // is at most one step of g, R lies in a lattice g Z that has no value between L and U, and so
  // does R with multiples of g added. Integer columns at a bound that raise the inside activity
  // by multiples of g then join it and take no rate. When some such column's coefficient is no
  // multiple of g, no column is lifted.
  buf->lifted.assign(static_cast<size_t>(len), 0);
  if (fin0 && fin1) {
    const double g = sepwsgcd(buf->binw.data(), static_cast<int32_t>(buf->binw.size()),
                              buf->genw.data(), static_cast<int32_t>(buf->genw.size()));
    bool all = g != 0.0 && g >= U - L - 1e-7;
    bool any = false;
    for (int32_t t = 0; t < len && all; ++t) {
      const int32_t j = ind[t];
      const double a = val[t];
      if (vtype[j] == 'C' || !(ub[j] - lb[j] > 0.5)) continue;
      if (x[j] - lb[j] > INSIDE && ub[j] - x[j] > INSIDE) continue;
      const bool atlower = x[j] <= 0.5 * (lb[j] + ub[j]);
      if (!((atlower && a > 0) || (!atlower && a <= 0))) continue;
      const double m = a / g;
      if (std::fabs(m - std::round(m)) > 1e-10) all = false;
      buf->lifted[t] = 1;
      any = true;
    }
    if (!all || !any) buf->lifted.assign(static_cast<size_t>(len), 0);
  }
  // 8. Rates of the columns at a bound: sum gamma_j (x_j - b_j) >= 1.
  std::vector<double> &gamma = buf->gamma;
  buf->ncut = 0;
  if (gamma.size() < static_cast<size_t>(s->prob.n)) gamma.assign(s->prob.n, 0.0);
  buf->touched.clear();
  double gamma0 = 1.0;
  auto addgamma = [&](int32_t j, double v) {
    if (gamma[j] == 0.0) buf->touched.push_back(j);
    gamma[j] += v;
    if (gamma[j] == 0.0) gamma[j] = 1e-300;  // stays in the touched list
  };
  for (int32_t t = 0; t < len; ++t) {
    const int32_t j = ind[t];
    const double a = val[t];
    if (!(ub[j] - lb[j] > INSIDE)) continue;
    if (x[j] - lb[j] > INSIDE && ub[j] - x[j] > INSIDE) continue;
    if (buf->lifted[t] != 0) continue;
    // A point a hair outside its bounds counts at the nearer one.
    const bool atlower = x[j] <= 0.5 * (lb[j] + ub[j]);
    const double b = atlower ? lb[j] : ub[j];
    double g;
    if ((a <= 0 && atlower) || (a > 0 && !atlower)) {
      if (!fin1) continue;
      g = -a / (pi1 - astar);
    } else {
      if (!fin0) continue;
      g = a / (astar - pi0);
    }
    if (vtype[j] != 'C') g = std::clamp(g, -1.0, 1.0);
    addgamma(j, g);
    gamma0 += g * b;
  }
  // 9. The slack of an inequality row.
  if (sense != '=' && fin0) {
    double rho = 1.0 / (astar - pi0);
    if (allint) rho = std::min(rho, 1.0);
    for (int32_t t = 0; t < len; ++t) addgamma(ind[t], -rho * val[t]);
    gamma0 -= rho * beta;
  }
  // 10. The cut as sum (-gamma) x <= -gamma0.
  buf->cutind.clear();
  buf->cutval.clear();
  for (int32_t j : buf->touched) {
    const double g = gamma[j] == 1e-300 ? 0.0 : gamma[j];
    gamma[j] = 0.0;
    if (std::fabs(g) > TINYCOEF) {
      buf->cutind.push_back(j);
      buf->cutval.push_back(-g);
    }
  }
  int32_t n = static_cast<int32_t>(buf->cutind.size());
  if (n == 0) return 0;
  double rhs = -gamma0;
  // 11. Dynamism, efficacy, filing.
  double big = 0.0, small = NOVALUE;
  for (double v : buf->cutval) {
    big = std::max(big, std::fabs(v));
    small = std::min(small, std::fabs(v));
  }
  const double F = rank == 0 ? MODELDYN : CUTDYN;
  if (big > F * small) {
    cutdropsmall(lb, ub, &n, &rhs, buf->cutind.data(), buf->cutval.data(), big / F);
    if (n == 0) return 0;
  }
  if (cutviolcheck(n, buf->cutind.data(), buf->cutval.data(), '<', lb, ub, rhs, 0.0, ENTRYFACTOR,
                   x) == 0) {
    return 0;
  }
  buf->ncut = n;
  buf->cutrhs = rhs;
  int added = 0;
  const int rc = cutaddpool(s, n, buf->cutind.data(), buf->cutval.data(), '<', CUT_WIDESPLIT, rhs,
                            0, &added, work, 0, 0, 0, 0, rank + 1);
  if (rc == 0 && added != 0) ++*count;
  return rc;
}

int sepwidesplit(mipsearch *s, const double *x, const int32_t *rowmarks, int32_t *count,
                 workctr *work) {
  try {
    const mipprob &p = s->prob;
    const int32_t setting = mipenv(s)->par[P_ZELV_PAR_WIDESPLITCUTS].i;
    const uint32_t *flags = s->rowclasses != nullptr ? s->rowclasses->flags : nullptr;
    wsbuffers buf;
    buf.gamma.assign(static_cast<size_t>(p.n), 0.0);
    int32_t found = 0;
    int rc = 0;
    // Model rows with a binary or general integer column and coefficients of more than one
    // magnitude.
    for (int32_t i = 0; i < p.m && rc == 0; ++i) {
      const int64_t b = p.rbeg[i];
      const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - b);
      uint32_t f = 0;
      if (flags != nullptr) {
        f = flags[i];
      } else {
        double lo = NOVALUE, hi = 0.0;
        for (int64_t e = b; e < p.rbeg[i + 1]; ++e) {
          const char t = p.vtype[p.rind[e]];
          f |= t == 'B' ? RF_SOMEBIN : (t != 'C' ? RF_SOMEGENINT : 0u);
          lo = std::min(lo, std::fabs(p.rval[e]));
          hi = std::max(hi, std::fabs(p.rval[e]));
        }
        if (hi - lo <= 1e-10) f |= RF_EQUALMAG;
      }
      if ((f & (RF_SOMEBIN | RF_SOMEGENINT)) == 0 || (f & RF_EQUALMAG) != 0) continue;
      if (len > MAXROWLEN && setting <= 1) continue;
      rc = sepwsrow(s, x, len, p.rind + b, p.rval + b, p.rhs[i], p.sense[i], 0,
                    rowmarks != nullptr ? rowmarks[i] : 0, &buf, &found, work);
    }
    // Cut rows of the LP of low rank, as first given.
    const cutpool *pool = s->pool;
    std::vector<double> row;
    for (int32_t k = 0; pool != nullptr && k < pool->active.count && rc == 0; ++k) {
      const mipcut *c = pool->active.cuts[k];
      const bool ok = (c->nnz <= MAXROWLEN && c->rank < 3) || (setting > 1 && c->rank <= 5);
      if (!ok || c->nnz == 0) continue;
      row.assign(c->val, c->val + c->nnz);
      for (double &v : row) v *= c->scale;
      rc = sepwsrow(s, x, c->nnz, c->ind, row.data(), c->rhs * c->scale, c->sense, c->rank,
                    rowmarks != nullptr ? rowmarks[p.m + k] : 0, &buf, &found, work);
    }
    *count += found;
    return rc;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
