// Mixed-integer rounding of model rows and of short aggregations of them.
//
// Each start row is written as an equality with its slack (s = rhs - row x >= 0 for an
// inequality). When its rounding gives no violated cut, a continuous column that sits between
// its bounds at the LP point is eliminated by adding a multiple of another row that holds it
// (a row tight at the point first), and the rounding is tried again, up to MAXAGGR rows. Any
// combination of the equalities with slacks holds for every point, so the cuts are valid
// whatever the multipliers are. A continuous column with a variable upper bound x <= u y over a
// binary y (a two-term row) may be written as u y - x' with x' >= 0 when that bound is the
// nearer one at the LP point, which lets the rounding see the binary behind it.
//
// The rounding divides the aggregated row by the coefficients of integer columns between their
// bounds (both signs), keeps the most efficacious cut and then tries halving the divisor. Every
// aggregated row is also read as a single-node flow set for a lifted flow cover cut.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepaggr.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int32_t MAXAGGR = 5;       // rows in one aggregation
constexpr int64_t MAXROWLEN = 500;   // longest row used
constexpr int32_t MAXAGGLEN = 1000;  // longest aggregated row rounded
constexpr int32_t MAXDELTAS = 8;
constexpr int32_t MAXTRIED = 64;   // columns looked at for elimination per start row
constexpr double MAXLAMBDA = 1e4;  // largest multiplier of an added row
constexpr double MINEFFICACY = 1e-5;
constexpr double MINFRAC = 0.01;
constexpr double BIGBOUND = 1e9;
constexpr double STOPSTEP = 1e6;  // operations between two stop tests of the search

// The scratch of one call: the aggregated row over columns and slacks (index n + i for the
// slack of row i), the terms handed to the rounding, and the cut in column space.
struct aggscratch {
  ZLVenv *env;
  double *agg;
  char *inagg;
  int32_t *aggind;
  int32_t nagg;
  double aggrhs;
  // Terms: variable index (column, slack n + i, or -1 - j for the substituted x' of column j).
  int32_t *tvar;
  double *ta, *tsa, *tl, *tu, *tx, *tg;
  char *ti;
  signed char *side;
  // The cut in column space.
  double *cut;
  char *incut;
  int32_t *cutind;
  int32_t ncut;
  double *best;
  int32_t *bestind;
  int32_t nbest;
  double bestrhs;
  double besteff;
  // Per column: the binary and factor of its variable upper bound x <= u y (-1 without one).
  int32_t *vubcol;
  double *vubval;
  // Column coefficients of the terms after substitution.
  double *col;
  char *incol;
  int32_t *colind;
  int32_t ncol;
  double *slack;  // per row: the slack at the LP point
  char *used;     // rows in the current aggregation
  bool ok;
  aggscratch(ZLVenv *e, int32_t n, int32_t m)
      : env(e), nagg(0), aggrhs(0.0), ncut(0), nbest(0), bestrhs(0.0), besteff(0.0), ncol(0) {
    const size_t nv = static_cast<size_t>(n) + static_cast<size_t>(m);
    const size_t tcap = 2 * static_cast<size_t>(MAXAGGLEN) + 2;
    agg = static_cast<double *>(envcalloc(env, nv, sizeof(double)));
    inagg = static_cast<char *>(envcalloc(env, nv, 1));
    aggind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * nv));
    tvar = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * tcap));
    ta = static_cast<double *>(envmalloc(env, sizeof(double) * tcap));
    tsa = static_cast<double *>(envmalloc(env, sizeof(double) * tcap));
    tl = static_cast<double *>(envmalloc(env, sizeof(double) * tcap));
    tu = static_cast<double *>(envmalloc(env, sizeof(double) * tcap));
    tx = static_cast<double *>(envmalloc(env, sizeof(double) * tcap));
    tg = static_cast<double *>(envmalloc(env, sizeof(double) * tcap));
    ti = static_cast<char *>(envmalloc(env, tcap));
    side = static_cast<signed char *>(envmalloc(env, tcap));
    cut =
        static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(n, 1)), sizeof(double)));
    incut = static_cast<char *>(envcalloc(env, static_cast<size_t>(std::max(n, 1)), 1));
    cutind = static_cast<int32_t *>(
        envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(n, 1))));
    best =
        static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
    bestind = static_cast<int32_t *>(
        envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(n, 1))));
    vubcol = static_cast<int32_t *>(
        envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(n, 1))));
    vubval =
        static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
    col =
        static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(n, 1)), sizeof(double)));
    incol = static_cast<char *>(envcalloc(env, static_cast<size_t>(std::max(n, 1)), 1));
    colind = static_cast<int32_t *>(
        envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(n, 1))));
    slack =
        static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(m, 1))));
    used = static_cast<char *>(envcalloc(env, static_cast<size_t>(std::max(m, 1)), 1));
    ok = agg != nullptr && inagg != nullptr && aggind != nullptr && tvar != nullptr &&
         ta != nullptr && tsa != nullptr && tl != nullptr && tu != nullptr && tx != nullptr &&
         tg != nullptr && ti != nullptr && side != nullptr && cut != nullptr && incut != nullptr &&
         cutind != nullptr && best != nullptr && bestind != nullptr && vubcol != nullptr &&
         vubval != nullptr && col != nullptr && incol != nullptr && colind != nullptr &&
         slack != nullptr && used != nullptr;
  }
  ~aggscratch() {
    for (void *p :
         {static_cast<void *>(agg),    static_cast<void *>(inagg),   static_cast<void *>(aggind),
          static_cast<void *>(tvar),   static_cast<void *>(ta),      static_cast<void *>(tsa),
          static_cast<void *>(tl),     static_cast<void *>(tu),      static_cast<void *>(tx),
          static_cast<void *>(tg),     static_cast<void *>(ti),      static_cast<void *>(side),
          static_cast<void *>(cut),    static_cast<void *>(incut),   static_cast<void *>(cutind),
          static_cast<void *>(best),   static_cast<void *>(bestind), static_cast<void *>(vubcol),
          static_cast<void *>(vubval), static_cast<void *>(col),     static_cast<void *>(incol),
          static_cast<void *>(colind), static_cast<void *>(slack),   static_cast<void *>(used)}) {
      envfree(env, p);
    }
  }
  aggscratch(const aggscratch &) = delete;
  aggscratch &operator=(const aggscratch &) = delete;
};

void aggclear(aggscratch &w) {
  for (int32_t k = 0; k < w.nagg; ++k) {
    w.agg[w.aggind[k]] = 0.0;
    w.inagg[w.aggind[k]] = 0;
  }
  w.nagg = 0;
  w.aggrhs = 0.0;
}

void aggadd(aggscratch &w, int32_t v, double a) {
  if (w.inagg[v] == 0) {
    w.inagg[v] = 1;
    w.aggind[w.nagg++] = v;
  }
  w.agg[v] += a;
}

// Adds lambda times row i, as an equality with its slack, to the aggregation.
void aggaddrow(aggscratch &w, const mipprob &p, int32_t i, double lambda) {
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) aggadd(w, p.rind[k], lambda * p.rval[k]);
  if (p.sense[i] == '<') aggadd(w, p.n + i, lambda);
  w.aggrhs += lambda * p.rhs[i];
  w.used[i] = 1;
}

void cutclear(aggscratch &w) {
  for (int32_t k = 0; k < w.ncut; ++k) {
    w.cut[w.cutind[k]] = 0.0;
    w.incut[w.cutind[k]] = 0;
  }
  w.ncut = 0;
}

void cutadd(aggscratch &w, int32_t j, double a) {
  if (w.incut[j] == 0) {
    w.incut[j] = 1;
    w.cutind[w.ncut++] = j;
  }
  w.cut[j] += a;
}

// The rounded terms tg (rhs r) written back in column space into w.cut; returns the rhs, or NaN
// when nothing is left.
double writeback(aggscratch &w, const mipprob &p, int32_t nt, double r) {
  cutclear(w);
  for (int32_t t = 0; t < nt; ++t) {
    const double h = w.tg[t];
    if (h == 0.0) continue;
    const int32_t v = w.tvar[t];
    if (v >= 0 && v < p.n) {
      cutadd(w, v, h);
    } else if (v >= p.n) {
      // s_i = rhs_i - row_i x
      const int32_t i = v - p.n;
      r -= h * p.rhs[i];
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) cutadd(w, p.rind[k], -h * p.rval[k]);
    } else {
      // x' = u y - x
      const int32_t j = -1 - v;
      cutadd(w, w.vubcol[j], h * w.vubval[j]);
      cutadd(w, j, -h);
    }
  }
  return r;
}

double cutefficacy(const aggscratch &w, const double *x, double r) {
  double act = 0.0;
  double norm = 0.0;
  for (int32_t k = 0; k < w.ncut; ++k) {
    const double v = w.cut[w.cutind[k]];
    act += v * x[w.cutind[k]];
    norm += v * v;
  }
  if (norm <= 0.0 || !std::isfinite(act)) return 0.0;
  return (act - r) / std::sqrt(norm);
}

// Builds the terms of the aggregated row (variable upper bounds substituted where they are the
// nearer bound) and returns their number, or -1 when the row is too long to be rounded.
int32_t buildterms(aggscratch &w, const mipsearch *s, const double *lb, const double *ub,
                   const double *x) {
  const mipprob &p = s->prob;
  if (w.nagg > MAXAGGLEN) return -1;
  int32_t nt = 0;
  // Column coefficients after the substitutions, gathered in the column scratch.
  for (int32_t k = 0; k < w.ncol; ++k) {
    w.col[w.colind[k]] = 0.0;
    w.incol[w.colind[k]] = 0;
  }
  w.ncol = 0;
  auto coladd = [&w](int32_t j, double a) {
    if (w.incol[j] == 0) {
      w.incol[j] = 1;
      w.colind[w.ncol++] = j;
    }
    w.col[j] += a;
  };
  for (int32_t k = 0; k < w.nagg; ++k) {
    const int32_t v = w.aggind[k];
    const double a = w.agg[v];
    if (a == 0.0) continue;
    if (v >= p.n) {
      w.tvar[nt] = v;
      w.ta[nt] = a;
      w.tl[nt] = 0.0;
      w.tu[nt] = MIP_INF;
      w.tx[nt] = w.slack[v - p.n];
      w.ti[nt] = 0;
      ++nt;
      continue;
    }
    const int32_t y = p.vtype[v] == 'C' && lb[v] == 0.0 ? w.vubcol[v] : -1;
    if (y >= 0) {
      // x = u y - x' with x' >= 0 when u y is nearer to x than its simple bounds.
      const double u = w.vubval[v];
      const double dv = u * x[y] - x[v];
      const double du = ub[v] < MIP_BNDINFTEST ? ub[v] - x[v] : MIP_INF;
      if (dv < du && dv < x[v]) {
        w.tvar[nt] = -1 - v;
        w.ta[nt] = -a;
        w.tl[nt] = 0.0;
        w.tu[nt] = MIP_INF;
        w.tx[nt] = std::max(0.0, dv);
        w.ti[nt] = 0;
        ++nt;
        coladd(y, a * u);
        continue;
      }
    }
    coladd(v, a);
  }
  for (int32_t k = 0; k < w.ncol; ++k) {
    const int32_t j = w.colind[k];
    if (w.col[j] == 0.0) continue;
    w.tvar[nt] = j;
    w.ta[nt] = w.col[j];
    w.tl[nt] = lb[j];
    w.tu[nt] = ub[j];
    w.tx[nt] = x[j];
    w.ti[nt] = p.vtype[j] != 'C' ? 1 : 0;
    ++nt;
  }
  return nt;
}

// One rounding of the terms divided by f; the cut is kept in w.best when it is the most
// efficacious so far. Returns the efficacy (0 without a cut).
double roundwith(aggscratch &w, const mipprob &p, int32_t nt, double f, const double *x) {
  for (int32_t t = 0; t < nt; ++t) w.tsa[t] = w.ta[t] * f;
  double r = 0.0;
  if (mirround(nt, w.tsa, w.aggrhs * f, w.ti, w.tl, w.tu, w.tx, MINFRAC, w.tg, &r, w.side) == 0) {
    return 0.0;
  }
  r = writeback(w, p, nt, r);
  const double eff = cutefficacy(w, x, r);
  if (eff > w.besteff) {
    w.besteff = eff;
    w.bestrhs = r;
    w.nbest = 0;
    for (int32_t k = 0; k < w.ncut; ++k) {
      const int32_t j = w.cutind[k];
      if (w.cut[j] == 0.0) continue;
      w.bestind[w.nbest] = j;
      w.best[w.nbest] = w.cut[j];
      ++w.nbest;
    }
  }
  return eff;
}

// The most efficacious rounding of the aggregated row over the divisors of its integer terms
// between their bounds, then the best divisor halved up to three times. Returns the efficacy.
double bestrounding(aggscratch &w, const mipsearch *s, int32_t nt, const double *x) {
  const mipprob &p = s->prob;
  w.besteff = 0.0;
  w.nbest = 0;
  double deltas[MAXDELTAS];
  int32_t nd = 0;
  for (int32_t t = 0; t < nt && nd < MAXDELTAS; ++t) {
    if (w.ti[t] == 0) continue;
    if (w.tx[t] <= w.tl[t] + s->inttol || w.tx[t] >= w.tu[t] - s->inttol) continue;
    const double d = std::fabs(w.ta[t]);
    if (d < 1e-6 || d > 1e6) continue;
    bool seen = false;
    for (int32_t q = 0; q < nd && !seen; ++q) seen = std::fabs(deltas[q] - d) <= 1e-9 * d;
    if (!seen) deltas[nd++] = d;
  }
  double bestf = 0.0;
  for (int32_t q = 0; q < nd; ++q) {
    for (int sign = -1; sign <= 1; sign += 2) {
      const double f = sign / deltas[q];
      const double before = w.besteff;
      roundwith(w, p, nt, f, x);
      if (w.besteff > before) bestf = f;
    }
  }
  if (bestf != 0.0) {
    for (int k = 1; k <= 3; ++k) {
      const double before = w.besteff;
      roundwith(w, p, nt, bestf * 2.0, x);
      if (w.besteff <= before) break;
      bestf *= 2.0;
    }
  }
  return w.besteff;
}

// The variable upper bounds x <= u y of the two-term rows a x + b y <= 0 (x continuous with
// lower bound 0, y binary, a > 0 > b); the tightest one per column.
void findvubs(aggscratch &w, const mipsearch *s, const double *lb, const double *ub) {
  const mipprob &p = s->prob;
  for (int32_t j = 0; j < p.n; ++j) w.vubcol[j] = -1;
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.rbeg[i + 1] - p.rbeg[i] != 2 || p.sense[i] != '<' || p.rhs[i] != 0.0) continue;
    for (int side = 0; side < 2; ++side) {
      const int64_t kx = p.rbeg[i] + side;
      const int64_t ky = p.rbeg[i] + 1 - side;
      const int32_t jx = p.rind[kx];
      const int32_t jy = p.rind[ky];
      if (p.vtype[jx] != 'C' || p.vtype[jy] == 'C' || lb[jy] != 0.0 || ub[jy] != 1.0) continue;
      if (p.rval[kx] <= 0.0 || p.rval[ky] >= 0.0 || lb[jx] != 0.0) continue;
      const double u = -p.rval[ky] / p.rval[kx];
      if (!(u > 0.0) || u > BIGBOUND) continue;
      if (w.vubcol[jx] < 0 || u < w.vubval[jx]) {
        w.vubcol[jx] = jy;
        w.vubval[jx] = u;
      }
    }
  }
}

// The continuous column of the aggregation farthest from its bounds at x (no bound counts as
// far); -1 when every one sits at a bound.
int32_t pickcontinuous(const aggscratch &w, const mipsearch *s, const double *lb, const double *ub,
                       const double *x, const char *tried) {
  const mipprob &p = s->prob;
  int32_t bestj = -1;
  double bestd = 1e-6;
  for (int32_t k = 0; k < w.nagg; ++k) {
    const int32_t j = w.aggind[k];
    if (j >= p.n || p.vtype[j] != 'C' || w.agg[j] == 0.0 || tried[j] != 0) continue;
    double d = MIP_INF;
    if (lb[j] > -MIP_BNDINFTEST) d = std::min(d, x[j] - lb[j]);
    if (ub[j] < MIP_BNDINFTEST) d = std::min(d, ub[j] - x[j]);
    // A variable upper bound that is nearer at x takes the column out of play too.
    if (w.vubcol[j] >= 0 && lb[j] == 0.0) d = std::min(d, w.vubval[j] * x[w.vubcol[j]] - x[j]);
    if (d > bestd) {
      bestd = d;
      bestj = j;
    }
  }
  return bestj;
}

// The row to add that eliminates column j: not yet used, not too long, tight at x first, then
// the shortest; -1 when there is none.
int32_t pickrow(const aggscratch &w, const mipprob &p, int32_t j) {
  int32_t besti = -1;
  double bests = MIP_INF;
  int64_t bestlen = 0;
  for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
    const int32_t i = p.cind[k];
    const int64_t len = p.rbeg[i + 1] - p.rbeg[i];
    if (w.used[i] != 0 || len > MAXROWLEN || std::fabs(p.cval[k]) < 1e-9) continue;
    const double sl = p.sense[i] == '=' ? 0.0 : w.slack[i];
    if (besti < 0 || sl < bests - 1e-9 || (sl <= bests + 1e-9 && len < bestlen)) {
      besti = i;
      bests = sl;
      bestlen = len;
    }
  }
  return besti;
}

double coefin(const mipprob &p, int32_t i, int32_t j) {
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    if (p.rind[k] == j) return p.rval[k];
  }
  return 0.0;
}

// Scratch of the flow cover tries: terms of the aggregated row, with the binaries of their
// variable upper bounds as extra cut slots.
struct flowscratch {
  std::vector<double> a, lb, ub, x, yval, cutx, cut;
  std::vector<char> kind;
  std::vector<int32_t> vbin, vslot, var;
  std::vector<int32_t> slotof;  // per column: its cut slot, -1 when none
};

// The lifted flow cover cut of the current aggregation, filed when it is violated enough.
int flowcoverof(aggscratch &w, flowscratch &f, mipsearch *s, const double *lb, const double *ub,
                const double *x, int32_t *count, double *spent, workctr *work) {
  const mipprob &p = s->prob;
  f.a.clear();
  f.lb.clear();
  f.ub.clear();
  f.x.clear();
  f.yval.clear();
  f.kind.clear();
  f.vbin.clear();
  f.vslot.clear();
  f.var.clear();
  for (int32_t k = 0; k < w.nagg; ++k) {
    const int32_t v = w.aggind[k];
    const double a = w.agg[v];
    if (a == 0.0) continue;
    int32_t y = -1;
    char kind = 'C';
    if (v >= p.n) {
      f.lb.push_back(0.0);
      f.ub.push_back(MIP_BNDINF);
      f.x.push_back(w.slack[v - p.n]);
    } else {
      f.lb.push_back(lb[v]);
      f.ub.push_back(ub[v]);
      f.x.push_back(x[v]);
      if (p.vtype[v] != 'C') {
        kind = lb[v] == 0.0 && ub[v] == 1.0 ? 'B' : 'I';
      } else if (w.vubcol[v] >= 0 && lb[v] == 0.0 && ub[v] < MIP_BNDINFTEST) {
        y = w.vubcol[v];
      }
      f.slotof[v] = static_cast<int32_t>(f.var.size());
    }
    f.a.push_back(a);
    f.kind.push_back(kind);
    f.vbin.push_back(y);
    f.yval.push_back(y >= 0 ? x[y] : 0.0);
    f.var.push_back(v);
  }
  const int32_t len = static_cast<int32_t>(f.var.size());
  for (int32_t t = 0; t < len; ++t) {
    const int32_t y = f.vbin[t];
    if (y < 0) {
      f.vslot.push_back(-1);
      continue;
    }
    if (f.slotof[y] < 0) {
      f.slotof[y] = static_cast<int32_t>(f.var.size());
      f.var.push_back(y);
    }
    f.vslot.push_back(f.slotof[y]);
  }
  const int32_t ncut = static_cast<int32_t>(f.var.size());
  f.cutx.resize(static_cast<size_t>(ncut));
  for (int32_t q = 0; q < ncut; ++q)
    f.cutx[q] = f.var[q] >= p.n ? w.slack[f.var[q] - p.n] : x[f.var[q]];
  f.cut.assign(static_cast<size_t>(ncut), 0.0);
  flowrowin in{len,           f.a.data(),    f.kind.data(),  f.lb.data(),    f.ub.data(),
               f.x.data(),    f.vbin.data(), f.yval.data(),  f.vslot.data(), ncut,
               f.cutx.data(), w.aggrhs,      MIP_BNDINFTEST, s->inttol,      9.999999999999999e-06};
  double rhs = 0.0;
  const int formed = sepflowcover(in, f.cut.data(), &rhs, spent);
  for (int32_t q = 0; q < ncut; ++q) {
    if (f.var[q] < p.n) f.slotof[f.var[q]] = -1;
  }
  if (formed == 0) return 0;
  // Back in column space: a slack s_i is rhs_i - row_i x.
  cutclear(w);
  for (int32_t q = 0; q < ncut; ++q) {
    const double h = f.cut[q];
    if (h == 0.0) continue;
    const int32_t v = f.var[q];
    if (v < p.n) {
      cutadd(w, v, h);
    } else {
      const int32_t i = v - p.n;
      rhs -= h * p.rhs[i];
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) cutadd(w, p.rind[k], -h * p.rval[k]);
    }
  }
  int32_t nz = 0;
  for (int32_t k = 0; k < w.ncut; ++k) {
    const int32_t j = w.cutind[k];
    if (w.cut[j] == 0.0) continue;
    w.bestind[nz] = j;
    w.best[nz] = w.cut[j];
    ++nz;
  }
  cutclear(w);
  if (nz == 0) return 0;
  // A hair of slack against the rounding of the aggregation.
  rhs += 1e-9 * std::max(1.0, std::fabs(rhs));
  return sepgenfile(s, nz, w.bestind, w.best, rhs, x, CUT_FLOWCOVER, count, work);
}

// One aggregated row kept for the mixing cuts: sum val v <= rhs over columns (v < n) and row
// slacks (v = n + i for s_i = rhs_i - row_i x >= 0 of an inequality row i).
struct mixrow {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0.0;
};

constexpr int32_t CUT_MIXING = 30;

// Kinds of a listed variable.
constexpr int KIND_PLAIN = 1;
constexpr int KIND_VUB = 2;  // a continuous column written through its variable upper bound

struct mixvar {
  int kind = KIND_PLAIN;
  bool integer = false;
  bool upper = false;  // complemented against the upper bound (else measured from the lower)
  double lb = 0.0;
  double ub = 0.0;
  double dist = 0.0;  // the point's distance from the chosen bound
  double A = 0.0;
  double B = 0.0;
  double C = 0.0;
};

// Mixing cuts from the aggregated rows of one starting row (in the order they were built).
//
// Each collected row sum a v <= rhs (over columns and row slacks) is turned around into
// sum a' y >= b over variables y >= 0: every column is measured from the bound nearer to the
// point (from its lower bound, or complemented against its upper bound), and a continuous
// column x with a variable upper bound x <= u z over a binary z may stand for u z - x', its
// bound slack x' >= 0. Continuous entries with a negative coefficient are left out (they only
// lower the left-hand side). The rows whose right-hand sides increase, b_1 < b_2 < ..., form a
// mixing set; after scaling so that every coefficient and right-hand side lies below 1, each
// prefix gives the mixing inequality
//   sum over continuous y of A_j y_j + sum over integer y of (min(A_j, C_j) + B_j) y_j >= b_k
// with A_j the largest coefficient (its fractional part for an integer column), B_j the sum of
// floor(a_ij) (b_i - b_{i-1}) and C_j the sum of (b_i - b_{i-1}) over the rows that hold j. A
// violated one is written back in the model's columns and filed.
int mixcollected(mipsearch *s, const double *x, const double *slack,
                 const std::vector<mixrow> &rows, const int32_t *vubcol, const double *vubval,
                 int32_t *count, workctr *work) {
  if (rows.size() < 2) return 0;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  double units = 0.0;
  // Listed variables: columns and slacks (n + i) in order of first appearance.
  std::vector<int32_t> list;
  std::vector<int32_t> slot(static_cast<size_t>(n) + static_cast<size_t>(p.m), -1);
  std::vector<mixvar> vars;
  int32_t integers = 0;
  auto enlist = [&](int32_t v) {
    if (slot[v] >= 0) return slot[v];
    slot[v] = static_cast<int32_t>(list.size());
    list.push_back(v);
    mixvar mv;
    if (v < n) {
      mv.integer = p.vtype[v] != 'C';
      mv.lb = lb[v];
      mv.ub = ub[v];
    } else {
      mv.lb = 0.0;
      mv.ub = MIP_INF;
    }
    integers += mv.integer ? 1 : 0;
    vars.push_back(mv);
    return slot[v];
  };
  for (const mixrow &r : rows) {
    for (int32_t v : r.ind) {
      if (slot[v] >= 0) continue;
      const int32_t q = enlist(v);
      if (v < n && !vars[q].integer && vubcol[v] >= 0) {
        const int32_t z = vubcol[v];
        if (x[z] * vubval[v] <= 2.0 * x[v]) {
          vars[q].kind = KIND_VUB;
          enlist(z);
        }
      }
    }
    units += 4.0 * static_cast<double>(r.ind.size()) + 3.0;
  }
  auto release = [&](int rc) {
    for (int32_t v : list) slot[v] = -1;
    if (work != nullptr)
      workadd(work, (units + 2.0 * static_cast<double>(list.size())) * work->rate);
    return rc;
  };
  if (integers == 0) return release(0);
  // The bound each variable is measured from. The bound slack of a variable upper bound is
  // measured from 0.
  for (size_t q = 0; q < list.size(); ++q) {
    const int32_t v = list[q];
    mixvar &mv = vars[q];
    if (mv.lb <= -MIP_BNDINFTEST && mv.ub >= MIP_BNDINFTEST) return release(0);
    double val;
    if (v >= n) {
      val = slack[v - n];
    } else if (mv.kind == KIND_VUB) {
      val = std::max(0.0, vubval[v] * x[vubcol[v]] - x[v]);
      mv.upper = false;
      mv.dist = val;
      continue;
    } else {
      val = x[v];
    }
    mv.upper = mv.lb <= -MIP_BNDINFTEST || (mv.ub < MIP_BNDINFTEST && mv.lb + mv.ub <= 2.0 * val);
    mv.dist = mv.upper ? mv.ub - val : val - mv.lb;
    units += 7.0;
  }
  // The rows turned around over the measured variables; only rows whose right-hand sides grow.
  struct grow {
    std::vector<int32_t> q;  // listed positions
    std::vector<double> a;
    double b;
  };
  std::vector<grow> set;
  std::vector<double> dense(list.size(), 0.0);
  std::vector<char> mark(list.size(), 0);
  double M = 0.0;
  for (const mixrow &r : rows) {
    grow g;
    double b = -r.rhs;
    std::vector<int32_t> touched;
    auto add = [&](int32_t q, double a) {
      if (mark[q] == 0) {
        mark[q] = 1;
        touched.push_back(q);
      }
      dense[q] += a;
    };
    for (size_t t = 0; t < r.ind.size(); ++t) {
      const int32_t v = r.ind[t];
      const int32_t q = slot[v];
      const double a = -r.val[t];
      if (vars[q].kind == KIND_VUB) {
        // a x = a u z - a x'
        add(slot[vubcol[v]], a * vubval[v]);
        add(q, -a);
      } else {
        add(q, a);
      }
    }
    bool usable = std::isfinite(b);
    for (int32_t q : touched) {
      double a = dense[q];
      dense[q] = 0.0;
      mark[q] = 0;
      const mixvar &mv = vars[q];
      if (a == 0.0) continue;
      if (mv.kind == KIND_VUB) {
        // x' >= 0 measured from 0
      } else if (mv.upper) {
        b -= a * mv.ub;
        a = -a;
      } else {
        b -= a * mv.lb;
      }
      if (!mv.integer && a < 1e-10) continue;
      g.q.push_back(q);
      g.a.push_back(a);
    }
    units += 6.0 * static_cast<double>(r.ind.size());
    if (!usable || !std::isfinite(b) || g.q.empty()) continue;
    const double last = set.empty() ? 0.0 : set.back().b;
    if (!(b > last + 1e-5)) continue;
    g.b = b;
    M = std::max(M, std::fabs(b));
    for (double a : g.a) M = std::max(M, std::fabs(a));
    set.push_back(std::move(g));
  }
  if (set.size() < 2 || !(M >= 9.999999999999999e-06) || !std::isfinite(M)) return release(0);
  int e = std::ilogb(M);
  double scale = std::scalbn(1.0, e + 1);
  if (M / scale > 0.99999) scale *= 2.0;
  const double inv = 1.0 / scale;
  double T = 0.0;
  double V = 0.0;
  double prev = 0.0;
  int rc = 0;
  std::vector<double> cut(static_cast<size_t>(n), 0.0);
  std::vector<char> incut(static_cast<size_t>(n), 0);
  std::vector<int32_t> cutind;
  std::vector<double> cutval;
  for (size_t i = 0; i < set.size() && rc == 0; ++i) {
    const grow &g = set[i];
    const double bi = g.b * inv;
    const double d = bi - prev;
    prev = bi;
    for (size_t t = 0; t < g.q.size(); ++t) {
      mixvar &mv = vars[g.q[t]];
      const double a = g.a[t] * inv;
      if (!mv.integer) {
        const double rise = std::max(0.0, a - mv.A);
        mv.A += rise;
        V -= mv.dist * rise;
      } else {
        const double old = std::min(mv.A, mv.C) + mv.B;
        const double fl = std::floor(a);
        mv.A = std::max(mv.A, a - fl);
        mv.B += fl * d;
        mv.C += d;
        V -= mv.dist * (std::min(mv.A, mv.C) + mv.B - old);
      }
    }
    units += 7.0 * static_cast<double>(g.q.size());
    T += d;
    V += d;
    if (i == 0 || !(V > 0.001 * std::max(0.001, std::fabs(T)))) continue;
    // The cut sum g y >= T, as a <= row in the model's columns.
    double rhs = -T;
    cutind.clear();
    auto cadd = [&](int32_t j, double a) {
      if (incut[j] == 0) {
        incut[j] = 1;
        cutind.push_back(j);
      }
      cut[j] += a;
    };
    for (size_t q = 0; q < list.size(); ++q) {
      const mixvar &mv = vars[q];
      double c = mv.integer ? std::min(mv.A, mv.C) + mv.B : mv.A;
      if (std::fabs(c) <= 1e-13) continue;
      // -c y over the measured variable, written in the variable itself.
      if (mv.kind == KIND_VUB) {
        c = -c;  // -c x' = -c (u z - x)
      } else if (mv.upper) {
        rhs += c * mv.ub;  // -c (ub - v) = c v - c ub
      } else {
        rhs -= c * mv.lb;  // -c (v - lb) = -c v + c lb
        c = -c;
      }
      const int32_t v = list[q];
      if (mv.kind == KIND_VUB) {
        // c x' with x' = u z - x
        cadd(vubcol[v], c * vubval[v]);
        cadd(v, -c);
      } else if (v >= n) {
        // s_i = rhs_i - row_i x
        const int32_t row = v - n;
        rhs -= c * p.rhs[row];
        for (int64_t k = p.rbeg[row]; k < p.rbeg[row + 1]; ++k) cadd(p.rind[k], -c * p.rval[k]);
      } else {
        cadd(v, c);
      }
    }
    units += 4.0 * static_cast<double>(list.size());
    const double div = std::max(0.001, std::fabs(rhs));
    cutval.clear();
    std::vector<int32_t> keep;
    for (int32_t j : cutind) {
      if (cut[j] != 0.0) {
        keep.push_back(j);
        cutval.push_back(cut[j] / div);
      }
      cut[j] = 0.0;
      incut[j] = 0;
    }
    units += 5.0 * static_cast<double>(cutind.size());
    if (keep.empty() || !std::isfinite(rhs)) continue;
    rc = sepgenfile(s, static_cast<int32_t>(keep.size()), keep.data(), cutval.data(), rhs / div, x,
                    CUT_MIXING, count, work);
  }
  return release(rc);
}

}  // namespace

// Bounds from the aggregated row on the global domain. The row is an equality over columns and
// slacks (each slack at least 0): a slack with a positive coefficient is dropped, which leaves
// sum a x <= rhs valid; with a negative one nothing is propagated.
int aggpropagate(aggscratch &w, mipsearch *s, const mipprob &p, workctr *work) {
  std::vector<int32_t> ind;
  std::vector<double> val;
  ind.reserve(static_cast<size_t>(w.nagg));
  val.reserve(static_cast<size_t>(w.nagg));
  for (int32_t k = 0; k < w.nagg; ++k) {
    const int32_t v = w.aggind[k];
    const double a = w.agg[v];
    if (std::fabs(a) <= 1e-10) continue;
    if (v >= p.n) {
      if (a < 0.0) return 0;
      continue;
    }
    ind.push_back(v);
    val.push_back(a);
  }
  if (ind.empty()) return 0;
  return cutrowpropagate(s, nullptr, static_cast<int32_t>(ind.size()), ind.data(), val.data(),
                         nullptr, w.aggrhs, 1.0, work);
}

int sepmirrows(mipsearch *s, const double *x, int32_t *count, workctr *work, int32_t mir,
               int32_t flowcover, int32_t mixinglevel) {
  const mipprob &p = s->prob;
  if (p.m == 0 || p.nint == 0) return 0;
  ZLVenv *env = mipenv(s);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  aggscratch w(env, p.n, p.m);
  auto *tried = static_cast<char *>(envcalloc(env, static_cast<size_t>(std::max(p.n, 1)), 1));
  auto *usedlist = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (MAXAGGR + 1)));
  auto *triedlist = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * MAXTRIED));
  if (!w.ok || tried == nullptr || usedlist == nullptr || triedlist == nullptr) {
    envfree(env, tried);
    envfree(env, usedlist);
    envfree(env, triedlist);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  findvubs(w, s, lb, ub);
  const int32_t flowsetting = env->par[P_FlowCoverCuts].i;
  const bool flowcovers =
      flowcover >= 0 ? flowcover > 0 : (flowsetting < 0 ? s->cutlevel > 0 : flowsetting > 0);
  flowscratch fs;
  if (flowcovers) fs.slotof.assign(static_cast<size_t>(p.n), -1);
  // Mixing cuts: MixingCuts when set; at the automatic setting only with CutAggPasses 3 or more.
  const int32_t mixsetting = env->par[P_MixingCuts].i;
  const bool mixing = mixinglevel >= 0
                          ? mixinglevel > 0
                          : mixsetting > 0 || (mixsetting == -1 &&
                                               env->par[P_CutAggPasses].i >= 3 && s->cutlevel > 0);
  std::vector<mixrow> collected;
  for (int32_t i = 0; i < p.m; ++i) {
    double act = 0.0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) act += p.rval[k] * x[p.rind[k]];
    w.slack[i] = std::max(0.0, p.rhs[i] - act);
  }
  // A budget of terms handled, so that large models pay a bounded share of the root's time.
  const double budget = 2e6 + 20.0 * static_cast<double>(p.nnz);
  double spent = 0.0;
  int rc = 0;
  sepstop stop(s, work, STOPSTEP);
  for (int32_t i = 0; i < p.m && rc == 0 && spent < budget && mipdominfeas(s) == 0; ++i) {
    if (stop.expired(spent)) break;
    const int64_t rl = p.rbeg[i + 1] - p.rbeg[i];
    if (rl < 1 || rl > MAXROWLEN) continue;
    // Rows that are two-term variable bounds are used as aggregation partners only.
    if (rl == 2 && p.vtype[p.rind[p.rbeg[i]]] != p.vtype[p.rind[p.rbeg[i] + 1]] &&
        p.rhs[i] == 0.0) {
      continue;
    }
    aggclear(w);
    int32_t nused = 0;
    int32_t ntried = 0;
    aggaddrow(w, p, i, 1.0);
    usedlist[nused++] = i;
    for (int32_t step = 0; step < MAXAGGR && rc == 0; ++step) {
      const int32_t nt = buildterms(w, s, lb, ub, x);
      if (nt < 0) break;
      spent += 4.0 * nt;
      if (mixing) {
        mixrow r;
        for (int32_t k = 0; k < w.nagg; ++k) {
          const int32_t v = w.aggind[k];
          if (std::fabs(w.agg[v]) <= 1e-10) continue;
          r.ind.push_back(v);
          r.val.push_back(w.agg[v]);
        }
        r.rhs = w.aggrhs;
        spent += 3.0 * static_cast<double>(w.nagg);
        if (!r.ind.empty()) collected.push_back(std::move(r));
      }
      const double eff = bestrounding(w, s, nt, x);
      if (flowcovers) {
        // The best rounding is kept aside while the flow cover uses the scratch.
        const int32_t nbest = w.nbest;
        const double bestrhs = w.bestrhs;
        std::vector<int32_t> keepind(w.bestind, w.bestind + nbest);
        std::vector<double> keepval(w.best, w.best + nbest);
        rc = flowcoverof(w, fs, s, lb, ub, x, count, &spent, work);
        std::copy(keepind.begin(), keepind.end(), w.bestind);
        std::copy(keepval.begin(), keepval.end(), w.best);
        w.nbest = nbest;
        w.bestrhs = bestrhs;
        if (rc != 0) break;
      }
      if (eff >= MINEFFICACY && w.nbest > 0) {
        if (mir != 0)
          rc = sepgenfile(s, w.nbest, w.bestind, w.best, w.bestrhs, x, CUT_MIR, count, work);
        break;
      }
      if (step + 1 == MAXAGGR) break;
      // Eliminate a continuous column between its bounds with another row that holds it.
      int32_t j = -1;
      int32_t r = -1;
      while (r < 0) {
        j = pickcontinuous(w, s, lb, ub, x, tried);
        if (j < 0) break;
        tried[j] = 1;
        triedlist[ntried++] = j;
        r = pickrow(w, p, j);
        if (ntried == MAXTRIED) break;
      }
      if (j < 0 || r < 0 || ntried == MAXTRIED) break;
      const double arj = coefin(p, r, j);
      const double lambda = -w.agg[j] / arj;
      if (arj == 0.0 || !std::isfinite(lambda) || std::fabs(lambda) > MAXLAMBDA) break;
      aggaddrow(w, p, r, lambda);
      w.agg[j] = 0.0;
      usedlist[nused++] = r;
      spent += static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]);
      // The combination may bound columns that neither row bounds alone.
      rc = aggpropagate(w, s, p, work);
      if (rc != 0 || mipdominfeas(s) != 0) break;
    }
    if (mixing && rc == 0 && collected.size() >= 2 && mipdominfeas(s) == 0) {
      rc = mixcollected(s, x, w.slack, collected, w.vubcol, w.vubval, count, work);
    }
    collected.clear();
    for (int32_t q = 0; q < nused; ++q) w.used[usedlist[q]] = 0;
    for (int32_t q = 0; q < ntried; ++q) tried[triedlist[q]] = 0;
    spent += static_cast<double>(rl);
  }
  stop.finish(spent);
  envfree(env, tried);
  envfree(env, usedlist);
  envfree(env, triedlist);
  return rc;
}

}  // namespace zelvon

namespace zelvon {

int sepaggr(mipnode *node, mipworker *worker, const double *x, const double *weight,
            int32_t mirlevel, int32_t flowlevel, int32_t coverlevel, int32_t gubflag,
            int32_t scglevel, int32_t knaplevel, int32_t mixlevel, const gubtable *gub,
            const int32_t *const *vbpair, int32_t *rowmarks, int32_t *counter, double *stats,
            workctr *work) {
  (void)node, (void)worker, (void)x, (void)weight, (void)mirlevel, (void)flowlevel;
  (void)coverlevel, (void)gubflag, (void)scglevel, (void)knaplevel, (void)mixlevel, (void)gub;
  (void)vbpair, (void)rowmarks, (void)counter, (void)stats, (void)work;
  return 0;
}

int sepaggrnextrow(sepaggrctx *ctx, sepaggrrow *row, sepaggrnextbuf *buf, int32_t maxrows,
                   int32_t *eliminable, workctr *work) {
  (void)ctx, (void)row, (void)buf, (void)maxrows, (void)work;
  *eliminable = 0;
  return 0;
}

void sepaggrdropfixed(sepaggrctx *ctx, sepaggrrow *row, workctr *work) {
  (void)ctx, (void)row, (void)work;
}

int sepaggrpropagate(sepaggrctx *ctx, const sepaggrrow *row, workctr *work) {
  (void)ctx, (void)row, (void)work;
  return 0;
}

}  // namespace zelvon
