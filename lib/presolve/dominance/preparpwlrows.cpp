// Parallel rows that differ only in their singleton columns, on the main presolve's lists: for a
// fixed value v of the negated common expression, the cheapest choice of each row's singleton
// columns is a parametric LP whose cost is a convex piecewise-linear function of v. A group's
// functions are added and the group is replaced by one row in the common columns and one new
// column per piece of the sum; the rows and their singleton columns leave, each row with a
// record from which the singleton values are filled again at the cheapest choice.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/preparlist.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double BIG = 1e30;    // bounds at or beyond it are infinite
constexpr double NONE = 1e100;  // the open end of a breakpoint list

bool infinite(double v) { return std::fabs(v) >= BIG; }

// One singleton entry of a row in the row's normalised form (the row divided by its scale):
// a = coefficient / scale, ratio = cost / a; its cheap bound gives the least contribution a y.
struct entry {
  int32_t col;  // -1: the slack of an inequality
  double coef;  // in the row's own units
  double a;
  double cost;
  double ratio;
  double lo;
  double hi;
  double cheap() const { return a > 0 ? lo : hi; }
  double far() const { return a > 0 ? hi : lo; }
};

struct member {
  int32_t row;
  double s;
  double q;  // rhs / s
  std::vector<entry> entries;
  double vlo;  // the range of v the row allows
  double vhi;
};

int32_t hiddencol(const prenode *e) { return -2 - e->col; }

// The row's singleton entries (hidden ones and the slack), with fixed singleton columns first
// fixed. False when the row cannot take part.
int collect(ZLVenv *env, prewmodel *w, int32_t r, double s, member *m, bool *usable) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  *usable = true;
  m->row = r;
  m->s = s;
  m->entries.clear();
  for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col > -2) continue;
    const int32_t j = hiddencol(e);
    if (w->ub[j] - w->lb[j] <= 1e-13) {
      // A fixed singleton column is given back to its row and fixed.
      e->col = j;
      ++w->rowcnt[r];
      const int rc = prefixcol(env, w, j, 1, w->lb[j], inf);
      if (rc != 0) return rc;
      continue;
    }
    const double a = e->coef / s;
    const double ratio = w->obj[j] / a;
    if ((w->coltype != nullptr && w->coltype[j] != 'C') || std::fabs(ratio) > 1e6) {
      *usable = false;
    }
    m->entries.push_back({j, e->coef, a, w->obj[j], ratio, w->lb[j], w->ub[j]});
  }
  if (!*usable) return 0;
  if (w->sense[r] == PRE_SENSEHIDLE || w->sense[r] == '<') {
    m->entries.push_back({-1, 1.0, 1.0 / s, 0.0, 0.0, 0.0, NONE});
  }
  m->q = w->rhs[r] / s;
  std::stable_sort(m->entries.begin(), m->entries.end(),
                   [](const entry &x, const entry &y) { return x.ratio < y.ratio; });
  return 0;
}

// Gives hidden entry of column j in row r back to the row and fixes the column at value.
int fixhidden(ZLVenv *env, prewmodel *w, int32_t r, int32_t j, double value) {
  for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col <= -2 && hiddencol(e) == j) {
      e->col = j;
      ++w->rowcnt[r];
      break;
    }
  }
  return prefixcol(env, w, j, 1, value, env->par[P_ZELV_PAR_INFBOUND].d);
}

// Entries that the cheapest choice never moves off one bound are fixed there: before an entry
// with an infinite cheap bound every cheaper one sits at its far bound, after an entry with an
// infinite far bound every dearer one at its cheap bound. False when that is impossible.
int settle(ZLVenv *env, prewmodel *w, member *m, bool *usable) {
  std::vector<entry> &es = m->entries;
  int32_t lastcheapinf = -1;
  for (int32_t k = 0; k < static_cast<int32_t>(es.size()); ++k) {
    if (infinite(es[k].cheap())) lastcheapinf = k;
  }
  std::vector<entry> kept;
  int32_t firstfarinf = -1;
  for (int32_t k = 0; k < static_cast<int32_t>(es.size()); ++k) {
    const entry &e = es[k];
    if (k < lastcheapinf) {
      if (infinite(e.far()) || e.col < 0) {
        *usable = false;
        return 0;
      }
      const int rc = fixhidden(env, w, m->row, e.col, e.far());
      if (rc != 0) return rc;
      continue;
    }
    if (firstfarinf >= 0) {
      if (infinite(e.cheap()) || e.col < 0) {
        *usable = false;
        return 0;
      }
      const int rc = fixhidden(env, w, m->row, e.col, e.cheap());
      if (rc != 0) return rc;
      continue;
    }
    kept.push_back(e);
    if (infinite(e.far())) firstfarinf = static_cast<int32_t>(kept.size()) - 1;
  }
  es = kept;
  m->q = w->rhs[m->row] / m->s;
  return 0;
}

// The row's limits on v and its pieces: (breakpoint, slope increment) pairs, the first
// breakpoint open. Entry k's piece starts where the entries before it sit at their far bounds
// and the others at their cheap bounds (only the first entry may be open on its cheap side and
// only the last on its far side).
void pieces(const member &m, std::vector<std::pair<double, double>> *bp, double *vlo, double *vhi) {
  const int32_t n = static_cast<int32_t>(m.entries.size());
  auto startof = [&](int32_t k) {
    double sum = 0.0;
    for (int32_t t = 0; t < n; ++t) {
      const double y = t < k ? m.entries[t].far() : m.entries[t].cheap();
      if (infinite(y)) return y * m.entries[t].a > 0 ? NONE : -NONE;
      sum += m.entries[t].a * y;
    }
    return sum - m.q;
  };
  if (n == 0) {
    *vlo = *vhi = -m.q;
    return;
  }
  *vlo = startof(0);
  *vhi = startof(n);
  double slope = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    bp->push_back({k == 0 ? -NONE : startof(k), m.entries[k].ratio - slope});
    slope = m.entries[k].ratio;
  }
}

// The cheapest cost of the row's singleton columns at v; false when a bound on the way is
// infinite.
bool costat(const member &m, double v, double *cost) {
  const double target = m.q + v;  // sum a y over the entries
  const int32_t n = static_cast<int32_t>(m.entries.size());
  if (n == 0) {
    *cost = 0.0;
    return true;
  }
  // The piece of v: the entries before it at their far bound, the later ones at their cheap
  // bound, its own entry taking up the rest.
  for (int32_t k = 0; k < n; ++k) {
    double rest = target;
    double c = 0.0;
    bool open = false;
    for (int32_t t = 0; t < n; ++t) {
      if (t == k) continue;
      const entry &e = m.entries[t];
      const double y = t < k ? e.far() : e.cheap();
      if (infinite(y)) {
        open = true;
        break;
      }
      rest -= e.a * y;
      c += e.cost * y;
    }
    if (open) continue;
    const entry &e = m.entries[k];
    const double y = rest / e.a;
    const double lo = e.col < 0 ? 0.0 : e.lo;
    const double hi = e.col < 0 ? NONE : e.hi;
    const double tol = 1e-9 * (1.0 + std::fabs(y));
    if (y < lo - tol || y > hi + tol) continue;
    *cost = c + e.cost * y;
    return true;
  }
  return false;
}

struct piece {
  double from;
  double to;
  double slope;
};

// How one piece enters the replacing row: its coefficient, bounds and cost; a cost-free piece
// open towards an infinite end gets no entry (its column is fixed at 0) and frees v that way.
struct placed {
  double coef;
  double lo;
  double hi;
  double cost;
  bool entry;
};

// Builds the replacing row and the piece columns, and removes the group's rows with their
// singleton columns.
int build(ZLVenv *env, prewmodel *w, const std::vector<member> &ms, const std::vector<piece> &ps,
          double vref, double costref, double mins, double maxs) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  // The row reads n'x + pieces = -vref, that is v = vref + the pieces above minus those below.
  // A cost-free piece that lets v grow without limit leaves the row bounding v from below only
  // (n'x + the other pieces <= -vref - its lower bound); one that lets v fall without limit
  // leaves it bounding v from above only. By convexity such pieces sit at the ends of the list.
  bool fromabove = true;
  bool frombelow = true;
  double rhs = -vref;
  std::vector<placed> pl;
  for (const piece &p : ps) {
    placed q{1.0, 0.0, 0.0, 0.0, false};
    if (!fromabove && !frombelow) {
      pl.push_back(q);
      continue;
    }
    if (p.to <= vref) {
      q.coef = -1.0;
      q.hi = infinite(p.from) ? inf : p.to - p.from;
    } else if (p.from >= vref) {
      q.hi = infinite(p.to) ? inf : p.to - p.from;
    } else {
      q.lo = infinite(p.from) ? -inf : p.from - vref;
      q.hi = infinite(p.to) ? inf : p.to - vref;
    }
    q.cost = q.coef * p.slope;
    const bool openlo = q.lo <= -inf;
    const bool openhi = q.hi >= inf;
    q.entry = std::fabs(p.slope) > 1e-13 || (!openlo && !openhi);
    if (!q.entry) {
      const bool grows = q.coef > 0 && openhi;
      const bool falls = (q.coef < 0 && openhi) || (q.coef > 0 && openlo);
      if (grows && falls) {
        fromabove = frombelow = false;
      } else if (grows) {
        rhs -= q.lo * q.coef;
        fromabove = false;
      } else {
        rhs -= (q.coef < 0 ? q.lo : q.hi) * q.coef;
        frombelow = false;
      }
      q.cost = 0.0;
    }
    pl.push_back(q);
  }
  const bool keeprow = fromabove || frombelow;
  const member &lead = ms[0];
  const int32_t r = w->nrows;
  int rc = 0;
  if (keeprow) {
    rc = preaddrows(env, w, 1);
    if (rc != 0) return rc;
    for (const prenode *e = w->rowhead[lead.row]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      rc = preaddnz(env, w, r, e->col, nullptr, e->coef / lead.s);
      if (rc != 0) return rc;
      premarkcol(w->chgq, e->col);
    }
  }
  const int32_t col0 = w->ncols;
  rc = preaddcols(env, w, static_cast<int32_t>(ps.size()));
  if (rc != 0) return rc;
  for (size_t i = 0; i < ps.size(); ++i) {
    const int32_t j = col0 + static_cast<int32_t>(i);
    const placed &q = pl[i];
    if (!keeprow || !q.entry) {
      w->obj[j] = 0.0;
      rc = prefixcol(env, w, j, 1, 0.0, inf);
      if (rc != 0) return rc;
      continue;
    }
    w->lb[j] = q.lo;
    w->ub[j] = q.hi;
    w->obj[j] = q.cost;
    rc = preaddnz(env, w, r, j, nullptr, q.coef);
    if (rc != 0) return rc;
    premarkcol(w->chgq, j);
  }
  if (keeprow) {
    // Bounding v from above only, the row is turned round into '<' form; then it is scaled
    // towards the group's rows.
    w->rhs[r] = rhs;
    w->sense[r] = fromabove && frombelow ? '=' : '<';
    double f = mins > 1.0000000001 ? mins : maxs < 0.9999999999 ? maxs : 1.0;
    if (!frombelow) f = -f;
    if (f != 1.0) {
      for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) e->coef *= f;
      w->rhs[r] *= f;
    }
    premarkrow(w->chgq, r);
    int32_t one = r;
    prerowact(w, env, 1, &one);
  }
  w->objcon += costref;
  // The group's rows leave with their singleton columns; the record fills the columns at
  // their cheapest values for the row's common part.
  for (const member &m : ms) {
    const int32_t i = m.row;
    std::vector<int32_t> cols;
    std::vector<double> coefs;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      cols.push_back(e->col);
      coefs.push_back(e->coef);
    }
    const int32_t nf = static_cast<int32_t>(cols.size());
    // Singletons (and the slack) in the order of cost per unit of the row itself.
    std::vector<entry> es = m.entries;
    std::stable_sort(es.begin(), es.end(), [](const entry &x, const entry &y) {
      const double rx = x.cost / x.coef;
      const double ry = y.cost / y.coef;
      if (rx != ry) return rx < ry;
      // An entry open on its dear side comes first among equals.
      const bool ox = infinite(x.coef > 0 ? x.hi : x.lo);
      const bool oy = infinite(y.coef > 0 ? y.hi : y.lo);
      return ox && !oy;
    });
    for (const entry &e : es) {
      cols.push_back(e.col);
      coefs.push_back(e.coef);
    }
    rc = prerec20a(env, w, nf, static_cast<int32_t>(es.size()), cols.data(), coefs.data(),
                   w->rhs[i]);
    if (rc != 0) return rc;
    w->sense[i] = w->sense[i] == PRE_SENSEHIDEQ   ? '='
                  : w->sense[i] == PRE_SENSEHIDLE ? '<'
                                                  : w->sense[i];
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col <= -2) {
        const int32_t j = hiddencol(e);
        w->obj[j] = 0.0;
        w->colcnt[j] = PRE_COLFIXED;
        ++w->ndelcols;
        e->col = -1;
        continue;
      }
      if (e->col < 0) continue;
      premarkcol(w->chgq, e->col);
      --w->colcnt[e->col];
      e->col = -1;
    }
    w->rowcnt[i] = PRE_ROWDROP;
    ++w->ndelrows;
  }
  return 0;
}

// One qualifying group: its usable rows, their summed function, the reference point, the build.
int group(ZLVenv *env, prewmodel *w, const int32_t *members, int32_t count, const double *scale) {
  std::vector<member> ms;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t r = members[t];
    if (w->rowcnt[r] < 1) continue;
    member m;
    bool usable = true;
    int rc = collect(env, w, r, scale[r], &m, &usable);
    if (rc == 0 && usable) rc = settle(env, w, &m, &usable);
    if (rc != 0) return rc;
    if (usable) ms.push_back(std::move(m));
  }
  if (ms.size() < 2) return 0;
  double maxs = 0.0;
  double mins = HUGE_VAL;
  double qmax = 0.0;
  for (const member &m : ms) {
    maxs = std::max(maxs, std::fabs(m.s));
    mins = std::min(mins, std::fabs(m.s));
    qmax = std::max(qmax, std::fabs(m.q));
  }
  if (maxs < 1e-4 || maxs / mins > 1e4) return 0;
  // The domain of v: every row's limits and the range of -n'x over the column bounds.
  double vlo = -NONE;
  double vhi = NONE;
  std::vector<std::pair<double, double>> bp;
  for (member &m : ms) {
    double lo = 0.0;
    double hi = 0.0;
    pieces(m, &bp, &lo, &hi);
    m.vlo = lo;
    m.vhi = hi;
    vlo = std::max(vlo, lo);
    vhi = std::min(vhi, hi);
  }
  {
    double amin = 0.0;
    double amax = 0.0;
    bool mininf = false;
    bool maxinf = false;
    for (const prenode *e = w->rowhead[ms[0].row]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      const double a = e->coef / ms[0].s;
      const double l = w->lb[e->col];
      const double u = w->ub[e->col];
      const double forlo = a > 0 ? l : u;
      const double forhi = a > 0 ? u : l;
      if (infinite(forlo))
        mininf = true;
      else
        amin = preaddmin(amin, a * forlo);
      if (infinite(forhi))
        maxinf = true;
      else
        amax = preaddmax(amax, a * forhi);
    }
    if (!maxinf) vlo = std::max(vlo, -amax);
    if (!mininf) vhi = std::min(vhi, -amin);
  }
  const double ftol = env->par[P_FeasibilityTol].d;
  if (vhi - vlo < -ftol * std::max(maxs, 1.0)) {
    w->infrow = ms[0].row;
    w->infrow2 = ms[1].row;
    return PRE_INFEASIBLE;
  }
  if (vhi < vlo) {
    if (vhi - vlo < -ftol * std::min(mins, 1.0)) return 0;
    vlo = vhi = (vlo + vhi) / 2.0;
  }
  // The summed function: merged breakpoints, slopes by prefix sums, clipped to the domain.
  std::stable_sort(bp.begin(), bp.end());
  std::vector<std::pair<double, double>> merged;
  for (const auto &[b, inc] : bp) {
    if (!merged.empty() && b <= merged.back().first + 1e-13) {
      merged.back().second += inc;
    } else {
      merged.push_back({b, inc});
    }
  }
  std::vector<piece> ps;
  double slope = 0.0;
  double from = vlo;
  for (size_t k = 0; k < merged.size(); ++k) {
    const double b = merged[k].first;
    if (std::fabs(merged[k].second) <= 1e-13) continue;
    if (b <= vlo) {
      slope += merged[k].second;
      continue;
    }
    if (b >= vhi) break;
    if (b > from) ps.push_back({from, b, std::fabs(slope) <= 1e-13 ? 0.0 : slope});
    from = b;
    slope += merged[k].second;
  }
  if (vhi > from || ps.empty()) ps.push_back({from, vhi, std::fabs(slope) <= 1e-13 ? 0.0 : slope});
  // The reference point: the minimum of the sum, moved towards 0 within the rows' scale.
  double vref = vhi;
  for (const piece &p : ps) {
    if (p.slope < -1e-13) continue;
    vref = p.from;
    if (std::fabs(p.slope) <= 1e-13) {
      if (p.from <= 0.0 && 0.0 <= p.to) {
        vref = 0.0;
      } else {
        vref = std::fabs(p.from) <= std::fabs(p.to) ? p.from : p.to;
      }
    }
    break;
  }
  if (vref < -qmax) {
    for (const piece &p : ps) {
      if (p.from >= -qmax) {
        vref = p.from;
        break;
      }
    }
  } else if (vref > qmax) {
    for (const piece &p : ps) {
      if (p.from <= qmax) vref = p.from;
    }
  }
  if (std::fabs(vref) > qmax) {
    if (vlo <= 0.0 && 0.0 <= vhi) {
      vref = 0.0;
    } else {
      vref = std::fabs(vlo) <= std::fabs(vhi) ? vlo : vhi;
    }
  }
  if (infinite(vref)) return 0;
  double costref = 0.0;
  for (const member &m : ms) {
    double c = 0.0;
    if (!costat(m, vref, &c)) return 0;
    costref += c;
  }
  return build(env, w, ms, ps, vref, costref, mins, maxs);
}

}  // namespace

int preparpwlrows(ZLVenv *env, prewmodel *w, int32_t ngroups, const int32_t *ends,
                  const int32_t *cand, const double *scale) {
  for (int32_t g = 0, beg = 0; g < ngroups; beg = ends[g++]) {
    const int32_t end = ends[g];
    prework(w, 4.0 * (end - beg));
    if (end - beg < 2) continue;
    int32_t live = 0;
    bool hidden = false;
    for (int32_t t = beg; t < end; ++t) {
      const int32_t r = cand[t];
      if (w->rowcnt[r] < 1) continue;
      ++live;
      hidden = hidden || w->sense[r] == PRE_SENSEHIDEQ || w->sense[r] == PRE_SENSEHIDLE;
    }
    if (live < 2 || !hidden) continue;
    int rc = group(env, w, cand + beg, end - beg, scale);
    if (rc == 0) rc = prechecklimits(env, w, nullptr);
    if (rc != 0) return rc;
    if (w->prelimit < 0) break;
  }
  return 0;
}

}  // namespace zelvon
