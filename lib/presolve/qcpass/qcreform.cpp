// Reformulations of quadratic constraints. The difference of the squares of two columns that one
// pair of columns defines, x_c = v r + w q and x_d = -v r + w q, is the product term -4 v' w' r q
// (v', w' the multipliers of x_d). The constraint -h g + h f + g f <= 0 of a binary h, with f
// bounded through h by a row f - c h <= 0, into a signed sum of three squares of new free columns
// defined by linear rows: with y0 = 2h - g + f, y1 = g + f and y2 = h + g - f, y0^2 + 3 y1^2 - 4
// y2^2 = 12 (-h g + h f + g f).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/qcpass/qcmembers.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool binary(const prewmodel *w, int32_t j) { return w->coltype != nullptr && w->coltype[j] == 'B'; }

}  // namespace

int preqcsqsplit(ZLVenv *env, prewmodel *w) {
  // The rows are read from and added to the linked matrix only.
  if (w->coltype == nullptr || w->nqc == 0 || precsrmatrix(w)) return 0;
  std::vector<int32_t> vub;
  try {
    vub.assign(static_cast<size_t>(w->ncols), -1);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Variable upper bounds x - c z <= 0 of a non-binary x on a binary z.
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] != 2 || w->sense[i] != '<' || w->rhs[i] != 0.0) continue;
    const prenode *ez = nullptr;
    const prenode *ex = nullptr;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      if (binary(w, e->col) && e->coef < 0) {
        ez = e;
      } else if (!binary(w, e->col) && std::fabs(e->coef - 1.0) <= 1e-10) {
        ex = e;
      }
    }
    if (ez == nullptr || ex == nullptr) continue;
    const double c = -ez->coef;
    const double l = w->lb[ex->col];
    if (l >= -1e-10 && l <= c + 1e-10) vub[static_cast<size_t>(ex->col)] = ez->col;
  }
  for (int32_t k = 0; k < w->nqc; ++k) {
    const int32_t qb = w->qcqbeg[k];
    if (w->qcsense[k] != '<' || w->qcrhs[k] != 0.0 || w->qclend[k] != w->qclbeg[k] ||
        w->qcqend[k] - qb != 3) {
      continue;
    }
    // The binary and non-binary column of a term, or false.
    const auto split = [&](int32_t t, int32_t *b, int32_t *o) {
      const int32_t i = w->qcqrow[t], j = w->qcqcol[t];
      if (binary(w, i) && !binary(w, j)) {
        *b = i, *o = j;
        return true;
      }
      if (binary(w, j) && !binary(w, i)) {
        *b = j, *o = i;
        return true;
      }
      return false;
    };
    int32_t h = -1, g = -1, f = -1, tg = -1, tf = -1;
    for (int32_t t = qb; t < qb + 3; ++t) {
      int32_t b = -1, o = -1;
      if (w->qcqval[t] == -1.0 && tg < 0 && split(t, &b, &o)) {
        h = b, g = o, tg = t;
      }
    }
    for (int32_t t = qb; t < qb + 3 && tg >= 0; ++t) {
      int32_t b = -1, o = -1;
      if (t != tg && w->qcqval[t] == 1.0 && split(t, &b, &o) && b == h &&
          vub[static_cast<size_t>(o)] == b) {
        f = o, tf = t;
        break;
      }
    }
    if (tg < 0 || tf < 0 || f == g) continue;
    const int32_t t3 = 3 * qb + 3 - tg - tf;
    const int32_t i3 = w->qcqrow[t3], j3 = w->qcqcol[t3];
    if (w->qcqval[t3] != 1.0 || !((i3 == g && j3 == f) || (i3 == f && j3 == g))) continue;
    if (w->lb[g] < -1e-10 || w->ub[f] > 1.0000000001) continue;
    if (w->colcnt[h] < 0 || w->colcnt[g] < 0 || w->colcnt[f] < 0) continue;
    const int32_t n = w->ncols, m = w->nrows;
    int rc = preaddcols(env, w, 3);
    if (rc == 0) rc = preaddrows(env, w, 3);
    if (rc != 0) return rc;
    w->lb[n] = -1e30;
    w->lb[n + 1] = -1e30;
    const int32_t cols[3][4] = {{h, g, f, n}, {g, f, n + 1, -1}, {h, g, f, n + 2}};
    const double coefs[3][4] = {{2, -1, 1, -1}, {1, 1, -1, 0}, {1, 1, -1, -1}};
    for (int32_t r = 0; r < 3; ++r) {
      const int32_t row = m + r;
      w->sense[row] = '=';
      w->rhs[row] = 0.0;
      for (int32_t e = 0; e < 4 && cols[r][e] >= 0; ++e) {
        rc = preaddnz(env, w, row, cols[r][e], nullptr, coefs[r][e]);
        if (rc != 0) return rc;
      }
      prerowact(w, env, 1, &row);
      if (w->chgq != nullptr) {
        premarkrow(w->chgq, row);
        premarkrowcols(w->chgq, w, row);
      }
    }
    const double sq[3] = {1.0, 3.0, -4.0};
    for (int32_t t = 0; t < 3; ++t) {
      w->qcqrow[qb + t] = n + t;
      w->qcqcol[qb + t] = n + t;
      w->qcqval[qb + t] = sq[t];
    }
  }
  return 0;
}

int preqcsqdiff(ZLVenv *env, prewmodel *w, workctr *work) {
  static_cast<void>(env);
  if (w->coltype == nullptr || precsrmatrix(w) ||
      std::find(w->coltype, w->coltype + w->ncols, 'B') == w->coltype + w->ncols) {
    return 0;
  }
  const auto charge = [&](double units) {
    if (work != nullptr) work->work += units * work->rate;
  };
  struct defn {
    int32_t r = -1, q = -1;  // r < q
    double v = 0, wq = 0;    // x_d = v x_r + wq x_q
  };
  std::vector<defn> def;
  try {
    def.assign(static_cast<size_t>(w->ncols), defn{});
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const double inf = w->infbound;
  bool any = false;
  // The range of m x_j over the bounds of x_j (+-1e300 for an infinite end).
  const auto range = [&](double m, int32_t j, double *lo, double *hi) {
    const double big = 1e300;
    const double a = w->lb[j] <= -inf ? (m > 0 ? -big : big) : m * w->lb[j];
    const double b = w->ub[j] >= inf ? (m > 0 ? big : -big) : m * w->ub[j];
    *lo = std::min(a, b);
    *hi = std::max(a, b);
  };
  for (int32_t i = 0; i < w->nrows; ++i) {
    charge(38.0);
    if (w->rowcnt[i] != 3 || w->sense[i] != '=' || w->rhs[i] != 0.0) continue;
    const prenode *e[3] = {nullptr, nullptr, nullptr};
    int32_t cnt = 0;
    for (const prenode *p = w->rowhead[i]; p != nullptr && cnt <= 3; p = p->nextinrow) {
      if (p->col < 0) continue;
      if (cnt < 3) e[cnt] = p;
      ++cnt;
    }
    if (cnt != 3) continue;
    const auto bin = [&](int32_t t) { return w->coltype[e[t]->col] == 'B'; };
    const auto cont = [&](int32_t t) { return w->coltype[e[t]->col] == 'C'; };
    // (binary entry, defined entry) in the order they are tried.
    const int32_t tries[6][2] = {{0, 2}, {0, 1}, {1, 2}, {2, 1}, {1, 0}, {2, 0}};
    // The first case whose combination implies the bounds of the defined column.
    for (const auto &tr : tries) {
      if (!bin(tr[0]) || !cont(tr[1])) continue;
      const int32_t dt = tr[1];
      const int32_t d = e[dt]->col;
      const double ad = e[dt]->coef;
      const int32_t o1 = dt == 0 ? 1 : 0, o2 = dt == 2 ? 1 : 2;
      int32_t r = e[o1]->col, q = e[o2]->col;
      double v = -e[o1]->coef / ad, wq = -e[o2]->coef / ad;
      if (r > q) {
        std::swap(r, q);
        std::swap(v, wq);
      }
      double lr, hr, lq, hq;
      range(v, r, &lr, &hr);
      range(wq, q, &lq, &hq);
      const double lo = lr + lq, hi = hr + hq;
      const bool ubok = w->ub[d] >= inf || (hi < 1e299 && w->ub[d] >= hi);
      const bool lbok = w->lb[d] <= -inf || (lo > -1e299 && w->lb[d] <= lo);
      charge(3.0);
      if (!ubok || !lbok || def[static_cast<size_t>(d)].r >= 0) continue;
      def[static_cast<size_t>(d)] = defn{r, q, v, wq};
      any = true;
      break;
    }
  }
  if (!any) return 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    charge(9.0);
    const int32_t qb = w->qcqbeg[k], qe = w->qcqend[k];
    if (w->qcsense[k] != '<' || qe - qb < 1 || qe - qb > 6) continue;
    int32_t to = -1;
    double amax = 0, amin = 1e300;
    for (int32_t t = qb; t < qe; ++t) {
      amax = std::max(amax, std::fabs(w->qcqval[t]));
      amin = std::min(amin, std::fabs(w->qcqval[t]));
      if (to < 0 && !(w->qcqrow[t] == w->qcqcol[t] && w->qcqval[t] >= 0)) to = t;
    }
    if (to < 0 || w->qcqrow[to] != w->qcqcol[to] || amax > 1e9 * amin) continue;
    const defn &c = def[static_cast<size_t>(w->qcqcol[to])];
    if (c.r < 0) continue;
    charge(14.0 * (qe - qb));
    const double co = w->qcqval[to];
    for (int32_t t = qb; t < qe; ++t) {
      const int32_t j = w->qcqcol[t];
      if (t == to || w->qcqrow[t] != j || std::fabs(w->qcqval[t] + co) > 1e-10) continue;
      const defn &dd = def[static_cast<size_t>(j)];
      if (dd.r != c.r || dd.q != c.q) continue;
      if (!((dd.v == -c.v && dd.wq == c.wq) || (dd.v == c.v && dd.wq == -c.wq))) continue;
      const int32_t lo = std::min(t, to), hi = std::max(t, to);
      w->qcqrow[lo] = c.r;
      w->qcqcol[lo] = c.q;
      w->qcqval[lo] = -4.0 * co * dd.v * dd.wq;
      for (int32_t p = hi; p + 1 < qe; ++p) {
        w->qcqrow[p] = w->qcqrow[p + 1];
        w->qcqcol[p] = w->qcqcol[p + 1];
        w->qcqval[p] = w->qcqval[p + 1];
      }
      charge(6.0 * (qe - hi - 1));
      w->qcqend[k] = qe - 1;
      if (w->chgq != nullptr) {
        premarkcol(w->chgq, c.r);
        premarkcol(w->chgq, c.q);
      }
      break;
    }
  }
  return 0;
}

}  // namespace zelvon
