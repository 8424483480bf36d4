// GUB cover cuts: lifted cover inequalities of binary knapsack rows whose binaries are grouped
// by generalized upper bound rows (at most one literal of a group is 1).
//
// A model row is rewritten over its binaries (other columns at their bound of least activity),
// the binaries are grouped by the GUB rows they share, each group's most negative value is
// traded for the group's slack so that every value is non-negative, a minimal cover of group
// leaders is taken at the LP point, and the entries outside the cover are lifted sequentially,
// group by group, with a table of the least knapsack weight per lifted value. The cut is written
// back over the columns.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

enum : uint32_t { G_PLAIN = 1, G_COMPL = 2, G_SLACK = 4, G_COVER = 8, G_DONE = 16 };

bool isbinary(const mipprob &p, const double *lb, const double *ub, int32_t j) {
  return p.vtype[j] != 'C' && lb[j] == 0.0 && ub[j] == 1.0;
}

}  // namespace

void gubtablefree(gubtable *t) { *t = gubtable{}; }

int gubtablebuild(const mipsearch *s, const double *lb, const double *ub, gubtable *t) {
  const mipprob &p = s->prob;
  *t = gubtable{};
  t->rowclass.assign(static_cast<size_t>(p.m), 4);
  bool anygub = false;
  bool anycand = false;
  for (int32_t i = 0; i < p.m; ++i) {
    double f = p.rhs[i];
    int32_t plus = 0, minus = 0, other = 0, novb = 0;
    bool skip = false;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1] && !skip; ++k) {
      const int32_t c = p.rind[k];
      const double v = p.rval[k];
      if (lb[c] - 1e-10 > ub[c]) {
        skip = true;
      } else if (lb[c] + 1e-10 > ub[c]) {
        f -= v * lb[c];
      } else if (isbinary(p, lb, ub, c)) {
        if (std::fabs(v - 1.0) < 1e-10) {
          ++plus;
        } else if (std::fabs(v + 1.0) < 1e-10) {
          ++minus;
        } else {
          ++other;
        }
      } else {
        // Columns without a variable bound of their own.
        ++novb;
      }
    }
    if (skip) continue;
    int32_t cls = 4;
    if (novb + other == 0 && plus + minus >= 2) {
      cls = std::fabs(f - 1.0 + minus) < 1e-10 ? 1 : 4;
    } else if ((other > 0 || novb > 0) && plus + minus + other + novb > 1) {
      cls = novb > 0 ? 3 : 2;
    }
    t->rowclass[i] = cls;
    anygub = anygub || cls == 1;
    anycand = anycand || cls == 2 || cls == 3;
  }
  if (!anygub || !anycand) {
    *t = gubtable{};
    return 0;
  }
  t->gubstart.push_back(0);
  for (int32_t i = 0; i < p.m; ++i) {
    if (t->rowclass[i] != 1) continue;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const int32_t c = p.rind[k];
      if (lb[c] + 1e-10 > ub[c]) continue;
      t->gubentry.push_back(p.rval[k] > 0 ? c : ~c);
    }
    t->gubstart.push_back(static_cast<int32_t>(t->gubentry.size()));
  }
  t->count = static_cast<int32_t>(t->gubstart.size()) - 1;
  t->colstart.assign(static_cast<size_t>(p.n) + 1, 0);
  for (int32_t u : t->gubentry) t->colstart[litcol(u) + 1]++;
  for (int32_t j = 0; j < p.n; ++j) t->colstart[j + 1] += t->colstart[j];
  t->colgub.assign(t->gubentry.size(), 0);
  std::vector<int32_t> fill(t->colstart.begin(), t->colstart.end() - 1);
  for (int32_t g = 0; g < t->count; ++g) {
    for (int32_t q = t->gubstart[g]; q < t->gubstart[g + 1]; ++q) {
      t->colgub[fill[litcol(t->gubentry[q])]++] = g;
    }
  }
  t->built = true;
  return 0;
}

int gubcovercore(const gubtable &t, const std::vector<int32_t> &rowcol,
                 const std::vector<double> &rowval, double rhs, double minviol, double tol,
                 const double *x, gubscratch &w, std::vector<int32_t> *outcol,
                 std::vector<double> *outval, double *outrhs, double *units) {
  outcol->clear();
  outval->clear();
  *outrhs = 0.0;
  const size_t len = rowcol.size();
  // 1. Load the row and count its columns per GUB row.
  std::vector<int32_t> touched;
  bool tiny = false;
  for (size_t q = 0; q < len; ++q) {
    const int32_t c = rowcol[q];
    if (std::fabs(rowval[q]) < 1e-10) tiny = true;
    w.dense[c] = rowval[q];
    for (int32_t k = t.colstart[c]; k < t.colstart[c + 1]; ++k) {
      const int32_t g = t.colgub[k];
      if (w.counter[g]++ == 0) touched.push_back(g);
    }
    *units += 5.0 + 3.0 * (t.colstart[c + 1] - t.colstart[c]);
  }
  std::vector<int32_t> gcol, gstart;
  std::vector<double> gval;
  std::vector<uint32_t> gflag;
  auto finish = [&](int result) {
    for (int32_t c : rowcol) w.dense[c] = 0.0;
    for (int32_t g : touched) w.counter[g] = 0;
    *units += 2.0 * static_cast<double>(touched.size());
    return result;
  };
  if (tiny) return finish(0);
  // 2. GUB groups, the GUB with the most row columns first.
  gstart.push_back(0);
  size_t front = 0;
  for (;;) {
    size_t bestq = touched.size();
    int32_t best = 1;
    for (size_t q = front; q < touched.size(); ++q) {
      if (w.counter[touched[q]] > best) {
        best = w.counter[touched[q]];
        bestq = q;
      }
    }
    *units += 2.0 * static_cast<double>(touched.size() - front);
    if (bestq == touched.size()) break;
    std::swap(touched[front], touched[bestq]);
    const int32_t g = touched[front++];
    for (int32_t q = t.gubstart[g]; q < t.gubstart[g + 1]; ++q) {
      const int32_t u = t.gubentry[q];
      const int32_t c = litcol(u);
      *units += 7.0;
      if (w.dense[c] == 0.0) continue;
      gcol.push_back(c);
      gval.push_back(w.dense[c]);
      gflag.push_back(u >= 0 ? G_PLAIN : G_COMPL);
      w.dense[c] = 0.0;
      for (int32_t k = t.colstart[c]; k < t.colstart[c + 1]; ++k) w.counter[t.colgub[k]]--;
    }
    gstart.push_back(static_cast<int32_t>(gcol.size()));
  }
  const int32_t ngub = static_cast<int32_t>(gstart.size()) - 1;
  if (ngub == 0) return finish(0);
  // 3. The other columns as singleton groups, negative values complemented.
  for (size_t q = 0; q < len; ++q) {
    const int32_t c = rowcol[q];
    const double v = w.dense[c];
    if (v == 0.0) continue;
    gcol.push_back(c);
    gval.push_back(std::fabs(v));
    if (v <= 0) {
      gflag.push_back(G_COMPL);
      rhs += std::fabs(v);
    } else {
      gflag.push_back(G_PLAIN);
    }
    gstart.push_back(static_cast<int32_t>(gcol.size()));
    *units += 5.0;
  }
  for (int32_t c : rowcol) w.dense[c] = 0.0;
  const int32_t ngroups = static_cast<int32_t>(gstart.size()) - 1;
  if (ngroups > 10000) return finish(0);
  // 4. Complemented members of GUB groups: the value refers to the literal 1 - x.
  for (int32_t e = 0; e < gstart[ngub]; ++e) {
    if ((gflag[e] & G_COMPL) != 0) {
      rhs -= gval[e];
      gval[e] = -gval[e];
    }
  }
  // 5. The most negative value of a GUB group is traded for the group's slack.
  for (int32_t g = 0; g < ngub; ++g) {
    int32_t at = -1;
    for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
      if (gval[e] < 0 && (at < 0 || gval[e] < gval[at])) at = e;
    }
    *units += 3.0 + (gstart[g + 1] - gstart[g]);
    if (at < 0) continue;
    const double mv = gval[at];
    rhs -= mv;
    for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
      if (e != at) gval[e] -= mv;
    }
    gval[at] = -mv;
    gflag[at] |= G_SLACK;
  }
  if (rhs < 0) return finish(0);
  // 6. Every group by value, largest first.
  for (int32_t g = 0; g < ngroups; ++g) {
    std::vector<int32_t> order(static_cast<size_t>(gstart[g + 1] - gstart[g]));
    std::iota(order.begin(), order.end(), gstart[g]);
    std::stable_sort(order.begin(), order.end(), [&](int32_t u, int32_t v) { return gval[u] > gval[v]; });
    std::vector<int32_t> c2;
    std::vector<double> v2;
    std::vector<uint32_t> f2;
    for (int32_t e : order) {
      c2.push_back(gcol[e]);
      v2.push_back(gval[e]);
      f2.push_back(gflag[e]);
    }
    std::copy(c2.begin(), c2.end(), gcol.begin() + gstart[g]);
    std::copy(v2.begin(), v2.end(), gval.begin() + gstart[g]);
    std::copy(f2.begin(), f2.end(), gflag.begin() + gstart[g]);
    *units += 3.0 * static_cast<double>(order.size());
  }
  // 7. The capacity with its tolerance; the row must be able to exceed it.
  const double cap = rhs + tol * (1.0 + 1e-6 * rhs);
  double reach = 0.0;
  double bigb = cap;
  for (int32_t g = 0; g < ngroups; ++g) {
    reach += gval[gstart[g]];
    bigb = std::max(bigb, gval[gstart[g]]);
  }
  if (reach < cap + 1e-10 + 1e-10 * std::fabs(cap)) return finish(0);
  // 8. Literal values at the point; a slack entry carries the group's slack.
  const int32_t ne = static_cast<int32_t>(gcol.size());
  std::vector<double> lit(static_cast<size_t>(ne));
  for (int32_t e = 0; e < ne; ++e) lit[e] = (gflag[e] & G_PLAIN) != 0 ? x[gcol[e]] : 1.0 - x[gcol[e]];
  for (int32_t g = 0; g < ngub; ++g) {
    int32_t at = -1;
    double others = 0.0;
    for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
      if ((gflag[e] & G_SLACK) != 0) {
        at = e;
      } else {
        others += lit[e];
      }
    }
    if (at < 0) continue;
    lit[at] = 1.0 - lit[at] - others;
    if (lit[at] < -1e-10 || lit[at] > 1.0000000001) return finish(0);
  }
  *units += 6.0 * ne;
  // 9. The leader of every group: its entry of largest literal value.
  std::vector<int32_t> leader(static_cast<size_t>(ngroups), -1);
  for (int32_t g = 0; g < ngroups; ++g) {
    double best = -1.0;
    for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
      if (std::fabs(gval[e]) > 1e-10 && lit[e] > best) {
        best = lit[e];
        leader[g] = e;
      }
    }
    if (leader[g] < 0) return finish(0);
  }
  // 10. Cover from the leaders of largest literal value.
  std::vector<int32_t> groups(static_cast<size_t>(ngroups));
  std::iota(groups.begin(), groups.end(), 0);
  std::stable_sort(groups.begin(), groups.end(),
                   [&](int32_t u, int32_t v) { return lit[leader[u]] > lit[leader[v]]; });
  std::vector<int32_t> cover;  // entries
  double sum = 0.0;
  for (int32_t g : groups) {
    cover.push_back(leader[g]);
    sum += gval[leader[g]];
    if (sum > cap) break;
  }
  *units += 2.0 * ngroups;
  if (!(sum > cap)) {
    // Repair: GUB leaders give way to their groups' largest entries, from the last one back.
    for (int32_t q = static_cast<int32_t>(cover.size()) - 1; q >= 0 && !(sum > cap); --q) {
      const int32_t e = cover[q];
      const int32_t g = static_cast<int32_t>(std::upper_bound(gstart.begin(), gstart.end(), e) - gstart.begin()) - 1;
      *units += 6.0;
      if (g >= ngub) continue;
      sum += gval[gstart[g]] - gval[e];
      cover[q] = gstart[g];
    }
    if (!(sum > cap)) return finish(0);
  }
  // 11. Minimal cover.
  for (int32_t q = static_cast<int32_t>(cover.size()) - 1; q >= 0; --q) {
    if (sum - gval[cover[q]] > cap) {
      sum -= gval[cover[q]];
      cover.erase(cover.begin() + q);
    }
  }
  std::stable_sort(cover.begin(), cover.end(), [&](int32_t u, int32_t v) { return gval[u] < gval[v]; });
  const int32_t nc = static_cast<int32_t>(cover.size());
  std::vector<int32_t> coef(static_cast<size_t>(ne), 0);
  for (int32_t e : cover) {
    coef[e] = 1;
    gflag[e] |= G_COVER;
  }
  *units += 5.0 * nc;
  // 12. Lifting order: groups by the literal value outside the cover, largest first.
  std::vector<double> outside(static_cast<size_t>(ngroups), 0.0);
  for (int32_t g = 0; g < ngroups; ++g) {
    for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
      if ((gflag[e] & G_COVER) == 0) outside[g] += lit[e];
    }
  }
  std::iota(groups.begin(), groups.end(), 0);
  std::stable_sort(groups.begin(), groups.end(), [&](int32_t u, int32_t v) { return outside[u] > outside[v]; });
  std::vector<double> dmin(static_cast<size_t>(nc) + 1);
  for (int32_t k = 0; k <= nc; ++k) dmin[k] = k * bigb;
  std::vector<double> pre(static_cast<size_t>(nc) + 1);
  std::vector<double> dold;
  // 13. Sequential lifting, group by group.
  for (int32_t g : groups) {
    for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
      if ((gflag[e] & G_COVER) != 0) gflag[e] |= G_DONE;
    }
    pre[0] = 0.0;
    int32_t i = 1;
    for (int32_t e : cover) {
      if ((gflag[e] & G_DONE) != 0) continue;
      pre[i] = pre[i - 1] + gval[e];
      ++i;
    }
    for (; i <= nc; ++i) pre[i] = i * bigb;
    *units += 4.0 * nc + nc;
    for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
      if ((gflag[e] & G_COVER) != 0) continue;
      const double r = cap - gval[e];
      if (r < 0) {
        coef[e] = nc;
      } else {
        int32_t i0 = 1;
        while (i0 <= nc && !(pre[i0] > r)) ++i0;
        int32_t k2 = i0 - 1;
        int32_t k1 = 0;
        *units += i0 - 1;
        for (;;) {
          if (dmin[k1 + 1] + pre[k2] > r) --k2;
          ++k1;
          *units += 2.0;
          if (k1 + k2 + 1 > nc || k2 < 0) break;
        }
        coef[e] = nc - 1 - (k1 + k2);
      }
      gflag[e] |= G_DONE;
    }
    dold = dmin;
    for (int32_t k = nc; k >= 0; --k) {
      for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
        const int32_t a = coef[e];
        if (a > 0 && a <= k) dmin[k] = std::min(dmin[k], dold[k - a] + gval[e]);
      }
      *units += 4.0 * (gstart[g + 1] - gstart[g]);
    }
  }
  // 14. Violation at the point.
  double viol = 1.0 - nc;
  for (int32_t e = 0; e < ne; ++e) viol += coef[e] * lit[e];
  *units += 2.0 * ne;
  if (viol < minviol) return finish(0);
  // 15. Back to the columns.
  std::vector<double> cv(static_cast<size_t>(ne));
  for (int32_t e = 0; e < ne; ++e) cv[e] = coef[e];
  double crhs = nc - 1.0;
  for (int32_t g = 0; g < ngub; ++g) {
    int32_t at = -1;
    for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
      if ((gflag[e] & G_SLACK) != 0) at = e;
    }
    if (at < 0) continue;
    const double ak = cv[at];
    for (int32_t e = gstart[g]; e < gstart[g + 1]; ++e) {
      if (e != at) cv[e] -= ak;
    }
    cv[at] = -ak;
    crhs -= ak;
  }
  for (int32_t e = 0; e < ne; ++e) {
    // a (1 - x) = a - a x.
    if ((gflag[e] & G_COMPL) != 0) {
      crhs -= cv[e];
      cv[e] = -cv[e];
    }
  }
  for (int32_t e = 0; e < ne; ++e) {
    if (cv[e] == 0.0) continue;
    outcol->push_back(gcol[e]);
    outval->push_back(cv[e]);
  }
  *units += 5.0 * ne;
  *outrhs = crhs;
  return finish(outcol->empty() ? 0 : 1);
}

int sepgubcover(mipsearch *s, const double *x, int32_t *count, workctr *work,
                const gubtable *table) {
  const mipprob &p = s->prob;
  if (p.m == 0) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  gubtable own;
  int rc = 0;
  if (table == nullptr) {
    rc = gubtablebuild(s, lb, ub, &own);
    table = &own;
  }
  if (rc != 0 || !table->built) return rc;
  const gubtable &t = *table;
  gubscratch w;
  w.dense.assign(static_cast<size_t>(p.n), 0.0);
  w.counter.assign(static_cast<size_t>(t.count), 0);
  const double tol = mipenv(s)->par[P_FeasibilityTol].d;
  double units = 0.0;
  std::vector<int32_t> rowcol, outcol;
  std::vector<double> rowval, outval;
  for (int32_t i = 0; i < p.m && rc == 0; ++i) {
    if (t.rowclass[i] != 2 && t.rowclass[i] != 3) continue;
    for (double mult : {-1.0, 1.0}) {
      if (mult < 0 && p.sense[i] != '=') continue;
      // The row over its binaries: fixed columns and other columns at their bound of least
      // activity move to the right-hand side.
      rowcol.clear();
      rowval.clear();
      double rhs = mult * p.rhs[i];
      bool usable = true;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1] && usable; ++k) {
        const int32_t c = p.rind[k];
        const double a = mult * p.rval[k];
        if (lb[c] + 1e-10 > ub[c]) {
          rhs -= a * lb[c];
        } else if (isbinary(p, lb, ub, c)) {
          rowcol.push_back(c);
          rowval.push_back(a);
        } else {
          const double bd = a > 0 ? lb[c] : ub[c];
          if (std::fabs(bd) >= MIP_BNDINFTEST) {
            usable = false;
          } else {
            rhs -= a * bd;
          }
        }
      }
      units += 3.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
      if (!usable || rowcol.size() < 2 || rowcol.size() > 100000) continue;
      rhs += 0.001;
      int32_t frac = 0;
      double act = 0.0;
      for (size_t q = 0; q < rowcol.size(); ++q) {
        const double v = x[rowcol[q]];
        if (v > s->inttol && v < 1.0 - s->inttol) ++frac;
        act += rowval[q] * v;
      }
      if (frac == 0 || act > rhs) continue;
      double crhs = 0.0;
      if (gubcovercore(t, rowcol, rowval, rhs, 0.1, tol, x, w, &outcol, &outval, &crhs, &units) == 0) {
        continue;
      }
      rc = sepgenfile(s, static_cast<int32_t>(outcol.size()), outcol.data(), outval.data(), crhs, x,
                      CUT_GUBCOVER, count, work);
    }
  }
  if (work != nullptr) workadd(work, (units + 3.0 * p.m) * work->rate);
  return rc;
}

}  // namespace zelvon
