// Gomory mixed-integer cuts from the rows of the LP basis inverse.
//
// For a basic integer column at a fractional value, row i of the basis inverse gives multipliers
// u over the LP rows (the model rows, then the active cuts). The aggregation
//   sum_k u_k (row_k x + s_k) = sum_k u_k rhs_k,
// with s_k >= 0 the slack of an inequality row, holds for every point whatever u is; its
// mixed-integer rounding in both directions gives the cut, and the slacks are written back as
// rhs_k - row_k x. The rows are read from the search's own data, so a cut stays valid even when
// the multipliers are only approximate.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepgeneral.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t MAXROWS = 100;  // basis rows tried per round
constexpr double MAXMULT = 1e7;   // largest multiplier of a usable basis row
constexpr double MINFRAC = 0.005;

struct scratch {
  ZLVenv *env;
  double *dense;  // aggregated row over columns and slacks (n + mlp)
  char *mark;     // entries of dense in use
  int32_t *touched;
  int32_t *bhead;
  int32_t *uind;
  double *uval;
  int32_t *cand;
  double *ta, *tl, *tu, *tx, *g;
  char *ti;
  signed char *side;
  int32_t *cind;
  double *cval;
  bool ok;
  explicit scratch(ZLVenv *e, int32_t n, int32_t mlp) : env(e) {
    const size_t nv = static_cast<size_t>(n) + static_cast<size_t>(mlp);
    dense = static_cast<double *>(envcalloc(env, nv, sizeof(double)));
    mark = static_cast<char *>(envcalloc(env, nv, 1));
    touched = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * nv));
    bhead = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * mlp));
    uind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * mlp));
    uval = static_cast<double *>(envmalloc(env, sizeof(double) * mlp));
    cand = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * mlp));
    ta = static_cast<double *>(envmalloc(env, sizeof(double) * nv));
    tl = static_cast<double *>(envmalloc(env, sizeof(double) * nv));
    tu = static_cast<double *>(envmalloc(env, sizeof(double) * nv));
    tx = static_cast<double *>(envmalloc(env, sizeof(double) * nv));
    g = static_cast<double *>(envmalloc(env, sizeof(double) * nv));
    ti = static_cast<char *>(envmalloc(env, nv));
    side = static_cast<signed char *>(envmalloc(env, nv));
    cind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * n));
    cval = static_cast<double *>(envcalloc(env, static_cast<size_t>(n), sizeof(double)));
    ok = dense != nullptr && mark != nullptr && touched != nullptr && bhead != nullptr &&
         uind != nullptr && uval != nullptr && cand != nullptr && ta != nullptr && tl != nullptr &&
         tu != nullptr && tx != nullptr && g != nullptr && ti != nullptr && side != nullptr &&
         cind != nullptr && cval != nullptr;
  }
  ~scratch() {
    envfree(env, dense);
    envfree(env, mark);
    envfree(env, touched);
    envfree(env, bhead);
    envfree(env, uind);
    envfree(env, uval);
    envfree(env, cand);
    envfree(env, ta);
    envfree(env, tl);
    envfree(env, tu);
    envfree(env, tx);
    envfree(env, g);
    envfree(env, ti);
    envfree(env, side);
    envfree(env, cind);
    envfree(env, cval);
  }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
};

}  // namespace

int sepgomorybinv(mipsearch *s, nodelpctx *ctx, const double *x, int32_t *count, workctr *work,
                  std::vector<int32_t> *list) {
  const mipprob &p = s->prob;
  ZLVmodel *lp = ctx->lp;
  if (lp == nullptr || lp->data == nullptr || p.nint == 0) return 0;
  const int32_t n = p.n;
  const int32_t mlp = lp->data->numconstrs;
  // The LP must hold exactly the model rows and the active cuts, in that order.
  if (lp->data->numvars != n || mlp != p.m + s->pool->active.count || mlp == 0) return 0;
  scratch w(mipenv(s), n, mlp);
  if (!w.ok) return ZLV_ERROR_OUT_OF_MEMORY;
  if (ZLVgetBasisHead(lp, w.bhead) != 0) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  // Basis positions of fractional integer columns, most fractional first.
  int32_t ncand = 0;
  for (int32_t i = 0; i < mlp; ++i) {
    const int32_t j = w.bhead[i];
    if (j < 0 || j >= n || !mipisint(p, j)) continue;
    const double f = x[j] - std::floor(x[j]);
    if (f < MINFRAC || f > 1.0 - MINFRAC) continue;
    w.cand[ncand++] = i;
  }
  auto fracdist = [&](int32_t i) {
    const double v = x[w.bhead[i]];
    return std::fabs(v - std::floor(v) - 0.5);
  };
  std::sort(w.cand, w.cand + ncand, [&](int32_t u, int32_t v) {
    const double du = fracdist(u);
    const double dv = fracdist(v);
    return du != dv ? du < dv : u < v;
  });
  ncand = std::min(ncand, MAXROWS);
  int rc = 0;
  // Each tableau row costs a solve with the basis: the search's limits are tested before each.
  sepstop stop(s, work, 0.0);
  for (int32_t c = 0; c < ncand && rc == 0; ++c) {
    if (stop.expired(0.0)) break;
    if (list != nullptr) list->push_back(w.bhead[w.cand[c]]);
    ZLVsparsevec u{0, w.uind, w.uval};
    if (ZLVBinvi(lp, w.cand[c], &u) != 0) return 0;
    if (list != nullptr) {
      // A row of model rows alone is not reported.
      bool cutrow = false;
      for (int32_t q = 0; q < u.len && !cutrow; ++q) cutrow = u.ind[q] >= p.m && u.val[q] != 0.0;
      if (!cutrow) list->pop_back();
    }
    double umax = 0.0;
    for (int32_t q = 0; q < u.len; ++q) umax = std::max(umax, std::fabs(u.val[q]));
    if (u.len == 0 || umax > MAXMULT || !std::isfinite(umax)) continue;
    // Aggregate.
    int32_t nt = 0;
    double beta = 0.0;
    auto addto = [&](int32_t v, double value) {
      if (w.mark[v] == 0) {
        w.mark[v] = 1;
        w.touched[nt++] = v;
      }
      w.dense[v] += value;
    };
    int64_t aggwork = 0;
    for (int32_t q = 0; q < u.len; ++q) {
      const double uk = u.val[q];
      if (uk == 0.0) continue;
      const int32_t k = u.ind[q];
      const lprow r = searchlprow(s, k);
      for (int32_t t = 0; t < r.len; ++t) addto(r.ind[t], uk * r.val[t]);
      if (r.sense == '<') addto(n + k, uk);
      beta += uk * r.rhs;
      aggwork += r.len;
    }
    if (work != nullptr) workadd(work, 6.0 * static_cast<double>(aggwork + nt) * work->rate);
    // Gather the terms; slacks get their value at x.
    for (int32_t t = 0; t < nt; ++t) {
      const int32_t v = w.touched[t];
      w.ta[t] = w.dense[v];
      if (v < n) {
        w.tl[t] = lb[v];
        w.tu[t] = ub[v];
        w.tx[t] = x[v];
        w.ti[t] = mipisint(p, v) ? 1 : 0;
      } else {
        const lprow r = searchlprow(s, v - n);
        double act = 0.0;
        for (int32_t q = 0; q < r.len; ++q) act += r.val[q] * x[r.ind[q]];
        w.tl[t] = 0.0;
        w.tu[t] = MIP_INF;
        w.tx[t] = std::max(0.0, r.rhs - act);
        w.ti[t] = 0;
      }
    }
    for (int sign = 1; sign >= -1 && rc == 0; sign -= 2) {
      if (sign == -1) {
        for (int32_t t = 0; t < nt; ++t) w.ta[t] = -w.ta[t];
      }
      double r = 0.0;
      if (mirround(nt, w.ta, sign * beta, w.ti, w.tl, w.tu, w.tx, MINFRAC, w.g, &r, w.side) == 0) {
        continue;
      }
      // Columns into cval (dense over columns), slacks written back through their rows.
      int32_t nz = 0;
      auto addcol = [&](int32_t j, double value) {
        if (w.cval[j] == 0.0) w.cind[nz++] = j;
        w.cval[j] += value;
        if (w.cval[j] == 0.0) w.cval[j] = 1e-300;  // keeps the entry listed once
      };
      for (int32_t t = 0; t < nt; ++t) {
        const double h = w.g[t];
        if (h == 0.0) continue;
        const int32_t v = w.touched[t];
        if (v < n) {
          addcol(v, h);
        } else {
          const lprow rr = searchlprow(s, v - n);
          r -= h * rr.rhs;
          for (int32_t q = 0; q < rr.len; ++q) addcol(rr.ind[q], -h * rr.val[q]);
        }
      }
      int32_t kept = 0;
      for (int32_t q = 0; q < nz; ++q) {
        const int32_t j = w.cind[q];
        const double value = w.cval[j];
        w.cval[j] = 0.0;
        if (std::fabs(value) <= 1e-200) continue;
        w.cind[kept] = j;
        w.g[kept] = value;  // g is free once the terms were written back
        ++kept;
      }
      rc = sepgenfile(s, kept, w.cind, w.g, r, x, CUT_GOMORY, count, work);
    }
    for (int32_t t = 0; t < nt; ++t) {
      w.dense[w.touched[t]] = 0.0;
      w.mark[w.touched[t]] = 0;
    }
  }
  return rc;
}

}  // namespace zelvon
