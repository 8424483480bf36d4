// Consistency checks of the simplex work area, written once for both widths.
#include "lp/primal/spxcheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lp/factor/lusolve.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

// A work counter of the check's own.
struct localctr {
  workctr wc;
  localctr() {
    workctrinit(&wc, 0);
    if (wc.rate == 0) wc.rate = 1.0;
  }
};

// Clears the values of a solve vector (m + 1 entries) and its count.
template <typename T>
void clearvec(luvec<T> *v, int32_t m) {
  // Covers m + 1 entries, the extra last one included. The idx array keeps its old contents, which
  // is harmless because a count of 0 means no entry is read.
  for (int32_t i = 0; i <= m; i++) v->val[i] = 0;
  v->count = 0;
}

// Loads column var (a slack: its unit column) into v, sparse.
template <typename T>
void loadcolumn(const spxwork *w, int32_t var, luvec<T> *v) {
  // Entries are packed: val[t] belongs to row idx[t], so v must be cleared beforehand. With n =
  // 10, variable 13 is the slack of row 3 and loads idx[0] = 3, val[0] = 1.
  if (var >= w->n) {
    v->idx[0] = var - w->n;
    v->val[0] = 1;
    v->count = 1;
    return;
  }
  const int64_t b = w->colbeg[var];
  v->count = w->colcnt[var];
  for (int32_t t = 0; t < v->count; t++) {
    v->idx[t] = w->colind[b + t];
    v->val[t] = static_cast<T>(w->colval[b + t]);
  }
}

// Value of a nonbasic variable: its bound for the at-bound codes (0 when infinite), else 0.
double nonbasicvalue(const spxwork *w, int32_t j) {
  const int32_t st = w->vstat[j];
  double v = 0;
  if (st == VSTAT_LOWER || st == VSTAT_FIXED) v = w->lb[j];
  if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) v = w->ub[j];
  return std::fabs(v) < w->infbound ? v : 0.0;
}

// Tests the factor against the basis it stands for: solving with the column of basishead[i] must
// give the unit vector of position i, within 1e-4 per entry. It takes one solve per position,
// stops at the first bad one and returns 1, or 0 when all pass. It overwrites col2in and col2out,
// so neither may hold a live result.
template <typename T>
int beqlut(spxwork *w) {
  lufactor<T> *f = spxfactorof<T>(w);
  spxwidth<T> &vw = spxwidthof<T>(w);
  const int32_t m = w->m;
  localctr ctr;
  for (int32_t i = 0; i < m; i++) {
    const int32_t h = f->basishead[i];
    luvec<T> *in = &vw.col2in, *out = &vw.col2out;
    clearvec(in, m);
    clearvec(out, m);
    loadcolumn(w, h, in);
    luftran(f, in, out, 0, &ctr.wc);
    int32_t bad = -1;
    // A negative count marks a dense result, with val indexed by basis position; otherwise val and
    // idx hold count packed pairs. Subtracting the expected 1 at position i turns the test into a
    // comparison with zero.
    if (out->count < 0) {
      out->val[i] -= 1;
      for (int32_t k = 0; k < m && bad < 0; k++) {
        if (tabs(out->val[k]) > T(1e-4)) bad = k;
      }
    } else {
      bool seen = false;
      for (int32_t t = 0; t < out->count && bad < 0; t++) {
        T v = out->val[t];
        if (out->idx[t] == i) {
          v -= 1;
          seen = true;
        }
        if (tabs(v) > T(1e-4)) bad = t;
      }
      // A sparse result that lacks position i has a zero where 1 belongs. The printed j is then
      // the count itself; in the other sparse cases it is the place in the packed list, not a
      // basis position.
      if (!seen && bad < 0) bad = out->count;
    }
    // Cleared before the test of bad, so the early return also leaves both vectors zero.
    clearvec(in, m);
    clearvec(out, m);
    if (bad >= 0) {
      std::printf("Warning in beqlu: i=%d, o=%d, j=%d\n", i, h, bad);
      return 1;
    }
  }
  return 0;
}

// Recomputes the basic values from scratch: the nonbasic columns times their values are taken off
// the right-hand side, the rest is solved with the factor, and the result is compared with xb
// position by position. Returns the number of positions that differ and leaves xb as it is.
template <typename T>
int32_t dckrhst(spxwork *w) {
  lufactor<T> *f = spxfactorof<T>(w);
  spxwidth<T> &vw = spxwidthof<T>(w);
  const int32_t m = w->m, n = w->n;
  localctr ctr;
  luvec<T> *in = &vw.col2in, *out = &vw.col2out;
  clearvec(in, m);
  clearvec(out, m);
  for (int32_t i = 0; i < m; i++) in->val[i] = static_cast<T>(w->rhs[i]);
  for (int32_t j = 0; j < n + m; j++) {
    if (w->vstat[j] >= 0) continue;
    const double x = nonbasicvalue(w, j);
    if (x == 0) continue;
    if (j >= n) {
      // A slack has a single coefficient 1 in its own row, so no column lookup is needed.
      in->val[j - n] -= static_cast<T>(x);
      continue;
    }
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; t++) in->val[w->colind[t]] -= static_cast<T>(x * w->colval[t]);
  }
  // Marks the input as dense, since val was filled by row without idx.
  in->count = -1;
  luftran(f, in, out, 0, &ctr.wc);
  // The result by basis position, dense in the input's array (consumed by the solve).
  T *rec = in->val;
  if (out->count < 0) {
    for (int32_t k = 0; k < m; k++) rec[k] = out->val[k];
  } else {
    for (int32_t k = 0; k <= m; k++) rec[k] = 0;
    for (int32_t t = 0; t < out->count; t++) rec[out->idx[t]] = out->val[t];
  }
  int32_t reported = 0;
  for (int32_t k = 0; k < m; k++) {
    const double diff = static_cast<double>(tabs(rec[k] - vw.xb[k]));
    // The difference must be large both absolutely and relatively. A difference of 0.05 passes at
    // a value of 100 (ratio about 0.0005) but is reported at 10 (ratio about 0.005).
    if (diff > 0.001 && diff / (static_cast<double>(tabs(rec[k])) + 0.01) > 0.001) {
      logmsg(w->env, "Warning in dckrhs: i=%d, val=%13.7e, Bbar=%13.7e\n", k,
             static_cast<double>(rec[k]), static_cast<double>(vw.xb[k]));
      reported++;
    }
  }
  clearvec(in, m);
  clearvec(out, m);
  return reported;
}

// Solves for the row duals y from the costs of the basic variables, recomputes each reduced cost
// as cost minus y times the column, and compares it with dj. Returns the number of warnings; one
// structural can add two.
template <typename T>
int32_t dckrdct(spxwork *w) {
  lufactor<T> *f = spxfactorof<T>(w);
  spxwidth<T> &vw = spxwidthof<T>(w);
  const int32_t m = w->m, n = w->n;
  const bool dual = w->dualrec != nullptr;
  localctr ctr;
  luvec<T> *in = &vw.col2in, *out = &vw.col2out;
  clearvec(in, m);
  clearvec(out, m);
  for (int32_t k = 0; k < m; k++) in->val[k] = static_cast<T>(w->cost[f->basishead[k]]);
  if (w->dualstartmap != nullptr) {
    for (int32_t t = 0; t < w->forcedleft; t++) {
      const int32_t v = w->dualstartmap[t];
      // A nonnegative status is the basis position. Taking the stored dj off the basic cost makes
      // y reproduce that dj, so a basic variable with a nonzero reduced cost still compares equal.
      if (w->vstat[v] >= 0) in->val[w->vstat[v]] -= vw.dj[v];
    }
  }
  in->count = -1;
  lubtran(f, in, out, &ctr.wc);
  T *y = in->val;  // the input is consumed; its array holds y by row below
  if (out->count < 0) {
    for (int32_t i = 0; i < m; i++) y[i] = out->val[i];
  } else {
    for (int32_t i = 0; i < m; i++) y[i] = 0;
    for (int32_t t = 0; t < out->count; t++) y[out->idx[t]] = out->val[t];
  }
  int32_t warnings = 0;
  for (int32_t j = 0; j < n + m; j++) {
    T d = static_cast<T>(w->cost[j]);
    bool compare;
    if (j < n) {
      const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
      for (int64_t t = b; t < e; t++) {
        const T yi = y[w->colind[t]];
        if (tabs(yi) > T(w->zerotol)) d -= yi * static_cast<T>(w->colval[t]);
      }
      compare = w->vstat[j] >= VSTAT_FREE;
      // With a dual record, dj of a column at its upper bound is compared with the sign flipped: a
      // computed -2 is expected as 2. This fits the sign test below, which wants no structural dj
      // under -1e-4.
      if (dual && w->vstat[j] == VSTAT_UPPER) d = -d;
    } else {
      const T yi = y[j - n];
      if (tabs(yi) > T(w->zerotol)) d -= yi;
      compare = dual || w->rowsense[j - n] != '=';
    }
    const T stored = vw.dj[j];
    // The tolerance grows with the stored value: at 5 a difference up to 0.06 passes, at 0 up to
    // 0.01.
    if (compare && tabs(d - stored) > T(0.01) * tabs(stored) + T(0.01)) {
      logmsg(w->env, "Warning in dckrdc: j=%d, TCbar=%13.7e, Cbar=%13.7e\n", j,
             static_cast<double>(d), static_cast<double>(stored));
      warnings++;
    }
    if (dual && j < n && stored < T(-1e-4)) {
      logmsg(w->env, "Warning in dckrdc: j=%d, Cbar=%13.7e\n", j, static_cast<double>(stored));
      warnings++;
    }
  }
  clearvec(in, m);
  clearvec(out, m);
  return warnings;
}

// Builds the full solution, checks it against the rows, then recomputes objective and
// infeasibility. Returns 0 after storing both in the work area, 1 when a row fails, or the
// out-of-memory code; in the last two cases objval and priminf stay unchanged.
template <typename T>
int cksolt(spxwork *w) {
  const int32_t m = w->m, n = w->n;
  spxwidth<T> &vw = spxwidthof<T>(w);
  const bool dual = w->dualrec != nullptr;
  auto *x = static_cast<T *>(envmalloc(w->env, static_cast<size_t>(n + m + 1) * sizeof(T)));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const double inf = w->infbound;
  // The dual keeps absolute basic values; otherwise they are measured from a finite lower bound.
  const bool fromlower = !dual && w->pwl == nullptr;
  for (int32_t j = 0; j < n + m; j++) {
    const int32_t st = w->vstat[j];
    if (st >= 0) {
      x[j] = vw.xb[st];
      // A basic value of 2 over a lower bound of 3 stands for x = 5.
      if (fromlower && w->lb[j] > -inf) x[j] += static_cast<T>(w->lb[j]);
    } else {
      x[j] = static_cast<T>(nonbasicvalue(w, j));
    }
  }
  int bad = 0;
  T *resid = vw.sbval;  // n + m scratch values, zero between uses
  // Each row reads A x + slack = rhs, so the residual starts at slack minus rhs and the
  // structurals are added next.
  for (int32_t i = 0; i < m; i++) resid[i] = -static_cast<T>(w->rhs[i]) + x[n + i];
  for (int32_t j = 0; j < n; j++) {
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; t++) resid[w->colind[t]] += static_cast<T>(w->colval[t]) * x[j];
  }
  for (int32_t i = 0; i < m; i++) {
    // The first failing row decides the result, but the loop runs on because sbval must be zero
    // again for its next user.
    if (bad == 0 && tabs(resid[i]) > T(1000 * w->feastol)) {
      if (!dual && std::fabs(w->rhs[i]) < 1e15) logmsg(w->env, "Warning in cksol\n");
      bad = 1;
    }
    resid[i] = 0;
  }
  if (bad != 0) {
    envfree(w->env, x);
    return 1;
  }
  T obj = 0;
  for (int32_t j = 0; j < n; j++) obj += static_cast<T>(w->cost[j]) * x[j];
  double objval = static_cast<double>(obj) + w->shiftobj;
  // The shift is added before the scale is divided out, the constant after: 10 with shift 4, scale
  // 2 and constant 1 gives 8.
  objval = objval / w->objscale + w->objcon;
  double suminf = 0;
  for (int32_t k = 0; k < m; k++) {
    const int32_t j =
        w->factor != nullptr || w->factorext != nullptr ? spxfactorof<T>(w)->basishead[k] : -1;
    if (j < 0) continue;
    const double v = static_cast<double>(vw.xb[k]);
    const double lb = w->lb[j], ub = w->ub[j];
    if (std::fabs(lb) < inf && lb - v > w->feastol) suminf += lb - v;
    if (std::fabs(ub) < inf && v - ub > w->feastol) suminf += v - ub;
  }
  const double iters = w->iterbase + w->iters;
  if (iters != 0) {
    if (!dual) {
      if (suminf > 1.001 * w->priminf + 0.001) {
        logmsg(w->env, "Warning in cksol: infeasibility increases\n");
      }
      // The objective is compared when both the stored and the new point are feasible, as it may
      // rightly rise while infeasibility is being removed.
      if (suminf == 0 && w->priminf == 0 &&
          objval > w->objval + 0.001 * std::fabs(w->objval) + 0.001) {
        logmsg(w->env, "Warning in cksol: Obj increases\n");
      }
    } else if (w->objvalid != 0 && objval > w->objval + 1e-4 * std::fabs(objval) + 1e-4) {
      logmsg(w->env, "Obj: comp. %f, upd. %f\n", objval, w->objval);
    }
  }
  // These become the reference values for the next call's comparisons.
  w->objval = objval;
  w->priminf = suminf;
  logmsg(w->env, "Obj=%f, SumInf=%f, NPvt=%.0f\n", objval, suminf, iters);
  envfree(w->env, x);
  return 0;
}

// Multiplies the basis by the solved column in colout and adds the entering column q with its
// sign, which should cancel to zero in every row. Returns the largest absolute remainder and
// leaves the judgement to the caller.
template <typename T>
double chkresidt(spxwork *w, int32_t q) {
  const int32_t m = w->m, n = w->n;
  const lufactor<T> *f = spxfactorof<T>(w);
  const luvec<T> &c = spxwidthof<T>(w).colout;
  T *acc = spxwidthof<T>(w).sbval;  // zero between uses
  auto addcolumn = [&](int32_t var, T scale) {
    if (var >= n) {
      acc[var - n] += scale;
      return;
    }
    const int64_t b = w->colbeg[var], e = b + w->colcnt[var];
    for (int64_t t = b; t < e; t++) acc[w->colind[t]] += scale * static_cast<T>(w->colval[t]);
  };
  if (c.count < 0) {
    for (int32_t k = 0; k < m; k++) {
      if (tabs(c.val[k]) > T(w->zerotol)) addcolumn(f->basishead[k], c.val[k]);
    }
  } else {
    for (int32_t t = 0; t < c.count; t++) addcolumn(f->basishead[c.idx[t]], c.val[t]);
  }
  // The sign is opposite to the one colout carries: with enterdir 1, colout must hold the negated
  // solve of column q for the sum to vanish.
  addcolumn(q, w->enterdir == 1 ? T(1) : T(-1));
  double worst = 0;
  for (int32_t i = 0; i < m; i++) {
    worst = std::max(worst, static_cast<double>(tabs(acc[i])));
    acc[i] = 0;
  }
  logdebug(w->env, "Maximum residual = %16.7e\n", worst);
  return worst;
}

}  // namespace

// A nonzero quad selects the long double width, here and in the entry points below; it must match
// the width whose factor and vectors are in use.
int beqlu(spxwork *work) {
  return work->quad != 0 ? beqlut<long double>(work) : beqlut<double>(work);
}
int32_t dckrhs(spxwork *work) {
  return work->quad != 0 ? dckrhst<long double>(work) : dckrhst<double>(work);
}
int32_t dckrdc(spxwork *work) {
  return work->quad != 0 ? dckrdct<long double>(work) : dckrdct<double>(work);
}
int cksol(spxwork *work) {
  return work->quad != 0 ? cksolt<long double>(work) : cksolt<double>(work);
}
double spxchkresid(spxwork *work, int32_t q) {
  return work->quad != 0 ? chkresidt<long double>(work, q) : chkresidt<double>(work, q);
}

}  // namespace zelvon
