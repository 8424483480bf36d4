// Probing conflict cuts. The rows are read with every column at a bound with a significant
// reduced cost held at that bound; a probe fixes a fractional binary, and the rows' activity
// bounds fix further binaries until no row forces one or a row can no longer be met. Such a
// contradiction rests on the probed value and on the columns held at their bounds: the
// analysis walks the chain of forced binaries back, keeps the rows that explain it and the
// bound columns of those rows that could lift the contradiction by moving, and the cut says
// that not all of them stay where they are (or the probed binary takes its other value). When
// both values of the binary fail, the cut leaves the binary out.
#include "mip/separators/sepprobeconf.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "lp/services/lptabbound.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Column classes.
enum : int32_t { CFIXED = 1, CATLB = 2, CATUB = 3, CBIN = 4, CINT = 5, CCONT = 6 };
// Bounds closer than this fix a column.
constexpr double FIXEDGAP = 1e-10;
// Reduced costs beyond this make a column at a bound a conflict candidate.
constexpr double SIGRC = 0.01;
// Rows with a term or right-hand side beyond this are not used.
constexpr double MAXTERM = 1e8;
// Candidates lie in [CANDLO, CANDHI].
constexpr double CANDLO = 0.01;
constexpr double CANDHI = 0.99;
// Degradations at or below this count as small.
constexpr double SMALLDEG = 0.01;
// Least violation of a cut at the point.
constexpr double MINVIOL = 0.001;
constexpr double NOLO = -1e100;
constexpr double NOHI = 1e100;

struct implied {
  int32_t col;
  int32_t row;   // usable row that forced it
  int32_t side;  // +1 the row's lower side, -1 its upper side
};

struct prober {
  mipsearch *s;
  const double *x;
  const double *lb;
  const double *ub;
  double ift = 0.0;
  double tau = 0.0;
  double units = 0.0;
  int32_t n = 0;
  std::vector<int32_t> cls;
  std::vector<double> xc;
  // Usable rows: compact entries (binaries first by decreasing magnitude, then the other
  // columns that are not fixed), binend the end of the binary part.
  int32_t nrows = 0;
  std::vector<int32_t> beg, binend, end;
  std::vector<int32_t> col;
  std::vector<double> val;
  std::vector<double> lo0, hi0, lo, hi;
  // Per free binary its usable rows with the coefficients.
  std::vector<int32_t> cbeg, crow;
  std::vector<double> cval;
  // Trial state.
  std::vector<double> tlb, tub;
  std::vector<char> qmark;
  std::vector<int32_t> resume;
  std::vector<int32_t> queue;
  int32_t qhead = 0, qsize = 0;
  std::vector<int32_t> touched;
  std::vector<char> istouched;
  std::vector<implied> imp;
  // Conflict analysis: per column 0 unmarked, 1 implied, 2 needed; conflict coefficients and
  // the recorded columns.
  std::vector<char> mark;
  std::vector<double> coef;
  std::vector<int32_t> recorded;

  bool fixed(int32_t j) const { return tlb[j] == tub[j]; }

  // Applies binary j at value v to its rows; the first row that can no longer be met, or -1.
  int32_t apply(int32_t j, int32_t v) {
    if (v != 0) {
      tlb[j] = 1.0;
    } else {
      tub[j] = 0.0;
    }
    for (int32_t q = cbeg[j]; q < cbeg[j + 1]; ++q) {
      const int32_t r = crow[q];
      const double a = cval[q];
      units += 5.0;
      if (v != 0) {
        if (a > 0)
          lo[r] += a;
        else
          hi[r] += a;
      } else {
        if (a > 0)
          hi[r] -= a;
        else
          lo[r] -= a;
      }
      if (istouched[r] == 0) {
        istouched[r] = 1;
        touched.push_back(r);
      }
      if (qmark[r] != 3) {
        qmark[r] = 3;
        queue[(qhead + qsize) % nrows] = r;
        ++qsize;
      }
      if (lo[r] > tau || hi[r] < -tau) return r;
    }
    return -1;
  }

  // Fixes b to g and propagates; the contradicting row (its side in *side), or -1.
  int32_t trial(int32_t b, int32_t g, int32_t *side) {
    int32_t bad = apply(b, g);
    while (bad < 0 && qsize > 0) {
      const int32_t r = queue[qhead];
      qhead = (qhead + 1) % nrows;
      --qsize;
      units += 4.0;
      int32_t q = resume[r];
      for (; q < binend[r] && bad < 0; ++q) {
        const int32_t j = col[q];
        units += 7.0;
        if (fixed(j)) continue;
        const double a = val[q];
        const double m = std::fabs(a);
        int32_t v;
        int32_t sd;
        if (lo[r] + m > tau) {
          v = a > 0 ? 0 : 1;
          sd = 1;
        } else if (hi[r] - m < -tau) {
          v = a > 0 ? 1 : 0;
          sd = -1;
        } else {
          break;
        }
        imp.push_back({j, r, sd});
        bad = apply(j, v);
      }
      resume[r] = q;
      if (qmark[r] == 3) qmark[r] = 1;
    }
    if (bad >= 0) *side = lo[bad] > tau ? 1 : -1;
    return bad;
  }

  // Returns the trial's rows and bounds to their state before it.
  void undo(int32_t b) {
    for (const int32_t r : touched) {
      lo[r] = lo0[r];
      hi[r] = hi0[r];
      qmark[r] = 0;
      resume[r] = beg[r];
      istouched[r] = 0;
    }
    units += 8.0 * static_cast<double>(touched.size());
    touched.clear();
    for (const implied &e : imp) {
      tlb[e.col] = lb[e.col];
      tub[e.col] = ub[e.col];
    }
    units += 5.0 * static_cast<double>(imp.size());
    imp.clear();
    tlb[b] = lb[b];
    tub[b] = ub[b];
    qhead = 0;
    qsize = 0;
  }

  // Trial value of a fixed binary.
  int32_t value(int32_t j) const { return tlb[j] > 0.5 ? 1 : 0; }

  // Explains row r's side (t = +1 lower, -1 upper) with v (-1 none) at its other value.
  void explain(int32_t r, int32_t t, int32_t v) {
    const double half = 0.5 * tau;
    double A = t > 0 ? lo0[r] : -hi0[r];
    for (int32_t q = beg[r]; q < binend[r]; ++q) {
      const int32_t j = col[q];
      units += 3.0;
      int32_t w;
      if (j == v) {
        w = 1 - value(j);
      } else if (mark[j] != 0) {
        w = value(j);
      } else {
        continue;
      }
      const double a = t * val[q];
      A += w != 0 ? std::max(a, 0.0) : std::max(-a, 0.0);
    }
    for (int32_t q = beg[r]; q < binend[r]; ++q) {
      const int32_t j = col[q];
      units += 2.0;
      if (j == v || mark[j] != 1) continue;
      const double a = t * val[q];
      if (value(j) != 0) {
        if (a < A - half) {
          A -= std::max(a, 0.0);
        } else {
          mark[j] = 2;
        }
      } else {
        if (a + A > half) {
          A += std::min(a, 0.0);
        } else {
          mark[j] = 2;
        }
      }
    }
    if (!(A > 0)) return;
    // The bound columns whose move away from their bound lowers the side's activity.
    double S = 0.0;
    bool nonbinary = false;
    auto lifts = [&](int32_t q) {
      const int32_t j = col[q];
      const double a = t * val[q];
      return (cls[j] == CATUB && a > 0) || (cls[j] == CATLB && a < 0);
    };
    auto binary = [&](int32_t j) { return s->prob.vtype[j] == 'B'; };
    for (int32_t q = binend[r]; q < end[r] && !nonbinary; ++q) {
      units += 4.0;
      if (!lifts(q)) continue;
      const double h = std::fabs(val[q]) / A;
      if (!binary(col[q])) {
        if (h > 1e-10) nonbinary = true;
        continue;
      }
      if (h < 1.0) S += h;
    }
    for (int32_t q = binend[r]; q < end[r]; ++q) {
      if (!lifts(q)) continue;
      units += 6.0;
      const int32_t j = col[q];
      const double h = std::fabs(val[q]) / A;
      if (!(h > 1e-10)) continue;
      if (!(S > 1.0 - half || nonbinary || h >= 1.0)) continue;
      if (coef[j] == 0.0) recorded.push_back(j);
      coef[j] = std::max(coef[j], binary(j) ? 1.0 : h);
    }
  }

  // The analysis of a contradiction of row bad (side t) in the trial of b.
  void analyse(int32_t b, int32_t bad, int32_t t) {
    mark[b] = 2;
    for (const implied &e : imp) mark[e.col] = 1;
    mark[imp.back().col] = 2;
    units += 2.0 * static_cast<double>(imp.size());
    explain(bad, t, -1);
    for (size_t k = imp.size(); k-- > 0;) {
      const implied &e = imp[k];
      const bool needed = mark[e.col] == 2;
      mark[e.col] = 0;
      if (needed) explain(e.row, e.side, e.col);
    }
    mark[b] = 0;
    units += 2.0 * static_cast<double>(imp.size());
  }

  void clearrecords() {
    for (const int32_t j : recorded) coef[j] = 0.0;
    recorded.clear();
  }

  // The cut of the recorded columns (with b at coefficient -1 for g = 0, +1 for g = 1 when
  // withb); filed when x violates it by more than MINVIOL. *added 1 when filed.
  int cut(int32_t b, int32_t g, bool withb, int *added, workctr *work) {
    *added = 0;
    std::vector<int32_t> ind;
    std::vector<double> cv;
    double rhs = -1.0;
    for (const int32_t j : recorded) {
      const double c = coef[j];
      coef[j] = 0.0;
      units += 5.0;
      if (cls[j] == CATUB) {
        ind.push_back(j);
        cv.push_back(c);
        rhs += c * ub[j];
      } else {
        ind.push_back(j);
        cv.push_back(-c);
        rhs -= c * lb[j];
      }
    }
    recorded.clear();
    if (withb) {
      ind.push_back(b);
      cv.push_back(g != 0 ? 1.0 : -1.0);
      if (g != 0) rhs += 1.0;
    }
    double act = 0.0;
    for (size_t q = 0; q < ind.size(); ++q) act += cv[q] * x[ind[q]];
    units += 3.0 * static_cast<double>(ind.size());
    if (!(act - rhs > MINVIOL)) return 0;
    const int rc = cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), cv.data(), '<',
                              CUT_PROBECONF, rhs, 0, added, work, 0, 0, 0, 0, 1, 1);
    // A cut that no point meets (the empty one) leaves the search's domain infeasible instead
    // of being filed: it counts as added.
    if (rc == 0 && mipdominfeas(s) != 0) *added = 1;
    return rc;
  }
};

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

int run(mipsearch *s, ZLVmodel *lp, const double *x, const double *rc, bool early, int32_t *count,
        workctr *work) {
  if (lp == nullptr || lp->lpwork == nullptr) return 0;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = p.m;
  if (n <= 0 || m <= 0) return 0;
  const double inf = mipenv(s)->par[P_ZELV_PAR_INFBOUND].d;
  prober P;
  P.s = s;
  P.x = x;
  P.n = n;
  P.lb = mipcurlb(s);
  P.ub = mipcurub(s);
  P.ift = mipenv(s)->par[P_IntFeasTol].d;
  P.tau = P.ift > 0.001 ? P.ift : 0.001;
  const double *lb = P.lb;
  const double *ub = P.ub;
  // Column classes at the clamped point.
  P.cls.assign(static_cast<size_t>(n), 0);
  P.xc.assign(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) {
    const double v = std::min(std::max(x[j], lb[j]), ub[j]);
    P.xc[j] = v;
    const double d = rc != nullptr ? rc[j] : 0.0;
    int32_t c;
    if (ub[j] - lb[j] < FIXEDGAP) {
      c = CFIXED;
    } else if (std::fabs(d) > SIGRC && v < lb[j] + P.ift) {
      c = CATLB;
    } else if (std::fabs(d) > SIGRC && v > ub[j] - P.ift) {
      c = CATUB;
    } else {
      c = p.vtype[j] == 'I' ? CINT : p.vtype[j] == 'B' ? CBIN : CCONT;
    }
    P.cls[j] = c;
  }
  P.units += 5.0 * n;
  // Row sides over those classes; the usable rows.
  std::vector<int32_t> urow;
  std::vector<double> ulo, uhi;
  for (int32_t i = 0; i < m; ++i) {
    const double b = p.rhs[i];
    double lo = -b, hi = -b, big = std::fabs(b);
    bool loinf = false, hiinf = p.sense[i] != '=';
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) {
      const int32_t j = p.rind[e];
      const double a = p.rval[e];
      switch (P.cls[j]) {
        case CFIXED:
        case CATLB:
        case CATUB: {
          const double t = a * (P.cls[j] == CATUB ? ub[j] : lb[j]);
          lo += t;
          hi += t;
          big = std::max(big, std::fabs(t));
          break;
        }
        case CBIN:
          lo += std::min(a, 0.0);
          hi += std::max(a, 0.0);
          break;
        default: {
          const double lo_b = a > 0 ? lb[j] : ub[j];
          const double hi_b = a > 0 ? ub[j] : lb[j];
          if (std::fabs(lo_b) >= inf) {
            loinf = true;
          } else {
            lo += a * lo_b;
            big = std::max(big, std::fabs(a * lo_b));
          }
          if (std::fabs(hi_b) >= inf) {
            hiinf = true;
          } else {
            hi += a * hi_b;
            big = std::max(big, std::fabs(a * hi_b));
          }
          break;
        }
      }
    }
    P.units += 5.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]) + 6.0;
    if (loinf) lo = NOLO;
    if (hiinf) hi = NOHI;
    if (big <= MAXTERM && lo < P.ift && hi > -P.ift && (lo > NOLO || hi < NOHI)) {
      urow.push_back(i);
      ulo.push_back(lo);
      uhi.push_back(hi);
    }
  }
  const int32_t nr = static_cast<int32_t>(urow.size());
  if (nr == 0) {
    charge(work, P.units);
    return 0;
  }
  charge(work, P.units);
  P.units = 0.0;
  if (mipcheckstop(s, work) != MIP_RUNNING) return 0;
  // Compact rows and the rows of each free binary.
  P.nrows = nr;
  std::vector<int32_t> order;
  std::vector<int32_t> cnt(static_cast<size_t>(n) + 1, 0);
  for (int32_t r = 0; r < nr; ++r) {
    const int32_t i = urow[r];
    P.beg.push_back(static_cast<int32_t>(P.col.size()));
    order.clear();
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) {
      if (P.cls[p.rind[e]] == CBIN) order.push_back(static_cast<int32_t>(e - p.rbeg[i]));
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t c) {
      return std::fabs(p.rval[p.rbeg[i] + a]) > std::fabs(p.rval[p.rbeg[i] + c]);
    });
    for (const int32_t k : order) {
      const int32_t j = p.rind[p.rbeg[i] + k];
      P.col.push_back(j);
      P.val.push_back(p.rval[p.rbeg[i] + k]);
      ++cnt[static_cast<size_t>(j) + 1];
    }
    P.binend.push_back(static_cast<int32_t>(P.col.size()));
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) {
      const int32_t c = P.cls[p.rind[e]];
      if (c == CBIN || c == CFIXED) continue;
      P.col.push_back(p.rind[e]);
      P.val.push_back(p.rval[e]);
    }
    P.end.push_back(static_cast<int32_t>(P.col.size()));
    P.units += 5.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]) + 8.0;
  }
  for (int32_t j = 0; j < n; ++j) cnt[j + 1] += cnt[j];
  P.cbeg = cnt;
  P.crow.assign(static_cast<size_t>(cnt[n]), 0);
  P.cval.assign(static_cast<size_t>(cnt[n]), 0.0);
  {
    std::vector<int32_t> fill(cnt.begin(), cnt.end() - 1);
    for (int32_t r = 0; r < nr; ++r) {
      for (int32_t q = P.beg[r]; q < P.binend[r]; ++q) {
        const int32_t j = P.col[q];
        P.crow[fill[j]] = r;
        P.cval[fill[j]] = P.val[q];
        ++fill[j];
      }
    }
  }
  P.units += 2.0 * static_cast<double>(P.col.size()) + 3.0 * cnt[n] + 2.0 * n + 3.0 * nr;
  P.lo0 = ulo;
  P.hi0 = uhi;
  P.lo = ulo;
  P.hi = uhi;
  P.tlb.assign(lb, lb + n);
  P.tub.assign(ub, ub + n);
  P.qmark.assign(static_cast<size_t>(nr), 0);
  P.resume = P.beg;
  P.queue.assign(static_cast<size_t>(nr), 0);
  P.istouched.assign(static_cast<size_t>(nr), 0);
  P.mark.assign(static_cast<size_t>(n), 0);
  P.coef.assign(static_cast<size_t>(n), 0.0);
  // Candidates and their degradations.
  std::vector<int32_t> cand;
  std::vector<double> score, ddown, dup;
  for (int32_t j = 0; j < n; ++j) {
    if (P.cls[j] != CBIN || P.xc[j] < CANDLO || P.xc[j] > CANDHI) continue;
    double down = 0.0, up = 0.0;
    const int rc2 = spxtabrowsel(lp, j, &down, &up, work, P.xc[j], 0.0, 1.0);
    if (rc2 != 0) return rc2;
    cand.push_back(j);
    ddown.push_back(down);
    dup.push_back(up);
    score.push_back((up + 1e-6) * (down + 1e-6));
    P.units += 3.0;
    charge(work, P.units);
    P.units = 0.0;
    if (mipcheckstop(s, work) != MIP_RUNNING) return 0;
  }
  P.units += n;
  std::vector<int32_t> rank(cand.size());
  std::iota(rank.begin(), rank.end(), 0);
  std::stable_sort(rank.begin(), rank.end(),
                   [&](int32_t a, int32_t b) { return score[a] > score[b]; });
  const size_t keep = std::min(rank.size(), static_cast<size_t>(early ? 100 : 30));
  int32_t added = 0;
  int32_t trials = 0;
  for (size_t t = 0; t < keep; ++t) {
    const int32_t k = rank[t];
    const int32_t b = cand[k];
    const double dd = ddown[k];
    const double du = dup[k];
    // The records an earlier analysis of b's 0-trial carries into its 1-trial.
    bool carried = false;
    for (int32_t g = 0; g < 2; ++g) {
      if (!carried) P.clearrecords();
      int32_t side = 0;
      const int32_t bad = P.trial(b, g, &side);
      ++trials;
      const bool analysed = bad >= 0 && !P.imp.empty();
      if (analysed) P.analyse(b, bad, side);
      int rc2 = 0;
      bool next = true;
      if (g == 0) {
        if (bad < 0) {
          next = dd > SMALLDEG;
        } else if (du > SMALLDEG) {
          if (analysed) {
            int a = 0;
            rc2 = P.cut(b, 0, true, &a, work);
            added += a;
          }
        } else if (dd <= SMALLDEG && analysed) {
          carried = true;
        }
      } else if (analysed) {
        int a = 0;
        rc2 = P.cut(b, 1, !carried, &a, work);
        added += a;
      }
      P.undo(b);
      charge(work, P.units);
      P.units = 0.0;
      if (rc2 != 0) return rc2;
      if (mipdominfeas(s) != 0) break;
      if (mipcheckstop(s, work) != MIP_RUNNING) return 0;
      if (!next) break;
    }
    P.clearrecords();
    if (mipdominfeas(s) != 0) break;
  }
  charge(work, 6.0 * trials);
  *count += added;
  return 0;
}

}  // namespace

int sepprobeconf(mipsearch *s, ZLVmodel *lp, const double *x, const double *rc, bool early,
                 int32_t *count, workctr *work) {
  try {
    return run(s, lp, x, rc, early, count, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
