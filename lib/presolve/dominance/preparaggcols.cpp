// Aggregation of large groups of parallel columns on the main presolve's lists: the columns of a
// group that the pair reductions left (each keeps its bounds, type and cost) give their entries
// to one new column carrying one copy of the common vector, linked to them by one new equality
// row. The cheapest split of the aggregate's value among the members is left to the solve.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/preparlist.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double BIG = 1e30;

bool integral(const prewmodel *w, int32_t j) {
  return w->coltype != nullptr && w->coltype[j] != 'C';
}

// c * b with its rounding error pushed outward (down for a lower sum, up for an upper one).
double product(double c, double b, bool upper) {
  const double p = c * b;
  const double err = std::fma(c, b, -p);
  if (err == 0.0) return p;
  return std::nextafter(p, upper ? HUGE_VAL : -HUGE_VAL);
}

// One group: the members (live, each with more than one entry) and their scales.
int aggregate(ZLVenv *env, prewmodel *w, const std::vector<int32_t> &members, const double *scale) {
  const size_t k = members.size();
  // The representative: the largest magnitude of scale (a positive one wins a tie).
  int32_t rep = members[0];
  double smallest = std::fabs(scale[rep]);
  for (size_t t = 1; t < k; ++t) {
    const int32_t j = members[t];
    const double a = std::fabs(scale[j]);
    const double top = std::fabs(scale[rep]);
    smallest = std::min(smallest, a);
    if (a > top + 1e-13 || (a >= top - 1e-13 && scale[j] > 0 && scale[rep] < 0)) rep = j;
  }
  const double big = std::fabs(scale[rep]);
  if (big < 1e-10 || big > 1e6 * smallest) return 0;
  // The unit of the aggregate: the representative's scale, or the common divisor of integer
  // members' scales.
  double unit = scale[rep];
  bool allint = true;
  std::vector<double> mags(k);
  for (size_t t = 0; t < k; ++t) {
    allint = allint && integral(w, members[t]);
    mags[t] = std::fabs(scale[members[t]]);
  }
  if (allint) {
    const double g = realgcdarray(static_cast<int32_t>(k), mags.data());
    if (g >= 0.001 && g <= 1000.0) unit = scale[rep] > 0 ? g : -g;
  }
  const int32_t z = w->ncols;
  int rc = preaddcols(env, w, 1);
  if (rc != 0) return rc;
  // z takes the representative's entries, scaled to the unit; every member leaves its rows.
  std::vector<int32_t> rows;
  std::vector<double> coefs;
  for (const prenode *e = w->colhead[rep]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    rows.push_back(e->row);
    coefs.push_back(e->coef * unit / scale[rep]);
  }
  for (const int32_t j : members) {
    for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      e->col = -1;
      --w->rowcnt[e->row];
      premarkrow(w->chgq, e->row);
    }
    w->colcnt[j] = 0;
  }
  for (size_t t = 0; t < rows.size(); ++t) {
    rc = preaddnz(env, w, rows[t], z, nullptr, coefs[t]);
    if (rc != 0) return rc;
  }
  // The link: mu (sum of (s_i / unit) x_i - z) = 0.
  double mu = 0.0;
  for (const int32_t j : members) mu = std::max(mu, std::fabs(unit / scale[j]));
  mu = std::min(mu, 10.0 * std::fabs(unit));
  const int32_t r = w->nrows;
  rc = preaddrows(env, w, 1);
  if (rc != 0) return rc;
  w->sense[r] = '=';
  w->rhs[r] = 0.0;
  rc = preaddnz(env, w, r, z, nullptr, -mu);
  if (rc != 0) return rc;
  double lo = 0.0;
  double hi = 0.0;
  bool lofinite = true;
  bool hifinite = true;
  bool wholefactors = allint;
  for (const int32_t j : members) {
    const double c = scale[j] / unit;
    rc = preaddnz(env, w, r, j, nullptr, c * mu);
    if (rc != 0) return rc;
    premarkcol(w->chgq, j);
    wholefactors = wholefactors && std::fabs(c - std::round(c)) <= 1e-10;
    const double forlo = c > 0 ? w->lb[j] : w->ub[j];
    const double forhi = c > 0 ? w->ub[j] : w->lb[j];
    if (std::fabs(forlo) >= BIG) {
      lofinite = false;
    } else if (lofinite) {
      lo = preaddmin(lo, product(c, forlo, false));
    }
    if (std::fabs(forhi) >= BIG) {
      hifinite = false;
    } else if (hifinite) {
      hi = preaddmax(hi, product(c, forhi, true));
    }
  }
  w->lb[z] = lofinite ? lo : -BIG;
  w->ub[z] = hifinite ? hi : BIG;
  if (wholefactors) {
    const double tol = w->intfeastol > 0 ? w->intfeastol : 1e-6;
    w->coltype[z] = 'I';
    if (lofinite) w->lb[z] = std::ceil(w->lb[z] - tol);
    if (hifinite) w->ub[z] = std::floor(w->ub[z] + tol);
  }
  premarkcol(w->chgq, z);
  premarkrow(w->chgq, r);
  rows.push_back(r);
  prerowact(w, env, static_cast<int32_t>(rows.size()), rows.data());
  return 0;
}

}  // namespace

int preparaggcols(ZLVenv *env, prewmodel *w, int32_t ngroups, const int32_t *ends,
                  const int32_t *cand, const double *scale) {
  const int fill = std::max(env->par[P_AggFill].i, 0);
  std::vector<int32_t> members;
  for (int32_t g = 0, beg = 0; g < ngroups; beg = ends[g++]) {
    const int32_t end = ends[g];
    prework(w, 2.0 + 3.0 * (end - beg));
    if (end - beg < 2) continue;
    members.clear();
    bool single = false;
    for (int32_t t = beg; t < end; ++t) {
      const int32_t j = cand[t];
      if (w->colcnt[j] < 1) continue;
      if (w->colcnt[j] == 1) single = true;
      members.push_back(j);
    }
    if (single || members.size() < 3) continue;
    // The entries saved must exceed the fill limit by more than ten.
    const int64_t length = w->colcnt[members[0]];
    const int64_t count = static_cast<int64_t>(members.size());
    if ((count - 1) * length - (count + 1) <= fill + 10) continue;
    const int rc = aggregate(env, w, members, scale);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
