// The propagation domain: bounds, activities, change lists and the row propagation loop.
#include "mip/propagate/propdomain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/propagate/bndrowtight.h"
#include "mip/propagate/obbtproof.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Bounds at or beyond this magnitude count as infinite in activity sums.
constexpr double ACTINF = 1e30;
// Nesting of clique steps inside one bound change.
constexpr int32_t MAXCLIQUEDEPTH = 1000;
// Contributions this small are left out of the sums.
constexpr double TINY = 1e-13;
// Derived bounds beyond this magnitude are not worth keeping.
constexpr double HUGEBOUND = 1e9;
// An implication counts as violated once the implied column's bound passes its threshold by this.
constexpr double IMPLTOL = 9.999999999999999e-06;
constexpr double UP = 1.0000000000000002;
constexpr double DOWN = 0.9999999999999998;

// A bound change must move the bound by more than this to be made.
constexpr double CHGTOL = 1e-10;
// Work (ticks) of a propagation loop between two looks at the solve's limits.
constexpr double LIMITCHECKTICKS = 1e9;

// A requested bound within 1e-10 of an integer on its relaxing side moves to that integer (an
// upper bound up, a lower bound down), and a value within 1e-13 of zero becomes zero, so that
// bounds computed in floating point do not leave slivers that the rows then carry along. The
// bounds of a function row's columns keep their values (snap false): a function row can hold
// at e and not at 3.
inline double cleanbound(double v, bool lower, bool snap = true) {
  if (std::fabs(v) <= TINY) return 0.0;
  if (!snap) return v;
  if (lower) {
    const double f = std::floor(v);
    return v - f < CHGTOL ? f : v;
  }
  const double c = std::ceil(v);
  return v - c > -CHGTOL ? c : v;
}

// The pool's LP cuts, read through these three so that the rest of the file does not depend on
// how the pool lists them.
inline int32_t poolcutcount(const cutpool *pool) {
  return pool != nullptr ? pool->active.count : 0;
}
inline const mipcut *poolcut(const cutpool *pool, int32_t k) { return pool->active.cuts[k]; }
inline int32_t poolcutnnz(const mipcut *c) { return c->nnz; }

inline double roundmin(double s) { return s < 0 ? s * UP : s * DOWN; }
inline double roundmax(double s) { return s > 0 ? s * UP : s * DOWN; }

template <typename T>
T *alloc(ZLVenv *env, int64_t n) {
  return static_cast<T *>(envmalloc(env, sizeof(T) * static_cast<size_t>(std::max<int64_t>(n, 1))));
}

// Contribution of coefficient a on the minimum (lo) side of a row for bounds [l, u]; infinite
// contributions report inf = true.
inline double mincontrib(double a, double l, double u, bool *inf) {
  const double b = a > 0 ? l : u;
  if (std::fabs(b) >= ACTINF) {
    *inf = true;
    return 0.0;
  }
  *inf = false;
  return a * b;
}
inline double maxcontrib(double a, double l, double u, bool *inf) {
  const double b = a > 0 ? u : l;
  if (std::fabs(b) >= ACTINF) {
    *inf = true;
    return 0.0;
  }
  *inf = false;
  return a * b;
}

inline char rowsense(const propdomain *d, int32_t i) {
  return i < d->m ? d->prob->sense[i] : d->cutsense[i - d->m];
}
inline double rowrhs(const propdomain *d, int32_t i) {
  return i < d->m ? d->prob->rhs[i] : d->cutrhs[i - d->m];
}

void slackbounds(propdomain *d, int32_t from) {
  const int32_t rows = propdomrows(d);
  d->bulk = 1;
  for (int32_t i = from; i < rows; ++i) {
    d->lb[d->n + i] = 0.0;
    d->ub[d->n + i] = rowsense(d, i) == '=' ? 0.0 : MIP_INF;
  }
}

// Minimum and maximum activity of one row over the current bounds, minus its rhs.
void rowactivity(propdomain *d, int32_t i, int64_t len, const int32_t *ind, const double *val) {
  double mn = 0.0;
  double mx = 0.0;
  int32_t ni = 0;
  int32_t xi = 0;
  for (int64_t k = 0; k < len; ++k) {
    const int32_t j = ind[k];
    const double a = val[k];
    bool inf;
    double c = mincontrib(a, d->lb[j], d->ub[j], &inf);
    if (inf) {
      ++ni;
    } else if (std::fabs(c) > TINY) {
      mn = roundmin(mn + c);
    }
    c = maxcontrib(a, d->lb[j], d->ub[j], &inf);
    if (inf) {
      ++xi;
    } else if (std::fabs(c) > TINY) {
      mx = roundmax(mx + c);
    }
  }
  const double rhs = rowrhs(d, i);
  if (std::fabs(rhs) > TINY) {
    mn = roundmin(mn - rhs);
    mx = roundmax(mx - rhs);
  }
  d->minact[i] = mn;
  d->maxact[i] = mx;
  d->mininf[i] = ni;
  d->maxinf[i] = xi;
  double spread = 0.0;
  for (int64_t k = 0; k < len && spread < MIP_INF; ++k) {
    const int32_t j = ind[k];
    const double w = d->ub[j] - d->lb[j];
    spread = w >= ACTINF ? MIP_INF : std::max(spread, std::fabs(val[k]) * w);
  }
  d->spread[i] = spread;
}

void computecutactivities(propdomain *d, workctr *work) {
  for (int32_t c = 0; c < d->ncut; ++c) {
    const int64_t b = d->cutbeg[c];
    rowactivity(d, d->m + c, d->cutbeg[c + 1] - b, d->cutind + b, d->cutval + b);
  }
  if (work != nullptr && d->ncut > 0) {
    workadd(work, 2.0 * static_cast<double>(d->cutbeg[d->ncut] + d->ncut) * work->rate);
  }
}

void computeactivities(propdomain *d, workctr *work) {
  const mipprob &p = *d->prob;
  for (int32_t i = 0; i < d->m; ++i) {
    rowactivity(d, i, p.rbeg[i + 1] - p.rbeg[i], p.rind + p.rbeg[i], p.rval + p.rbeg[i]);
  }
  if (work != nullptr) workadd(work, 2.0 * static_cast<double>(p.nnz + d->m) * work->rate);
  computecutactivities(d, work);
}

// Objective minimum and maximum over the current column bounds, constant included.
void computeobjective(propdomain *d) {
  if (d->obj == nullptr) return;
  double mn = 0.0;
  double mx = 0.0;
  int32_t ni = 0;
  int32_t xi = 0;
  for (int32_t j = 0; j < d->n; ++j) {
    const double c = d->obj[j];
    if (c == 0.0) continue;
    bool inf;
    double v = mincontrib(c, d->lb[j], d->ub[j], &inf);
    if (inf) {
      ++ni;
    } else if (std::fabs(v) > TINY) {
      mn = roundmin(mn + v);
    }
    v = maxcontrib(c, d->lb[j], d->ub[j], &inf);
    if (inf) {
      ++xi;
    } else if (std::fabs(v) > TINY) {
      mx = roundmax(mx + v);
    }
  }
  const double k = d->prob->objcon;
  if (std::fabs(k) > TINY) {
    mn = roundmin(mn + k);
    mx = roundmax(mx + k);
  }
  d->objmin = mn;
  d->objmax = mx;
  d->objmininf = ni;
  d->objmaxinf = xi;
}

// The objective minimum exceeds the upper limit (no point of interest is left), or the
// objective maximum lies below the lower limit (no point of the problem is left).
bool objectiveinfeasible(const propdomain *d) {
  if (d->obj == nullptr) return false;
  if (d->objmaxinf == 0 && d->objlower > -MIP_INF && d->objmax < d->objlower) return true;
  if (d->objmininf != 0 || !(d->objupper < MIP_INF)) return false;
  return d->objmin > d->objupper + 1e-9 * std::max(1.0, std::fabs(d->objupper));
}

// The search's best bound, less a margin: the larger of the root bound (once the root is done)
// and the bound the tree last published (read without a lock); -1e100 when neither is known.
double objlowerlimit(const mipsearch *s) {
  if (s == nullptr) return -MIP_INF;
  double b = miplivebound(s);
  if (s->rootdone != 0 && std::fabs(s->rootbound) < MIP_INF) b = std::max(b, s->rootbound);
  if (!(std::fabs(b) < MIP_INF)) return -MIP_INF;
  return b - (1e-6 + 1e-6 * std::fabs(b));
}

// Queues one side of a row: side 1 (activity <= rhs - slack lower bound) or side -1.
void enqueueside(propdomain *d, int32_t row, bool positive) {
  const char bit = positive ? 1 : 2;
  if ((d->inqueue[row] & bit) != 0) return;
  d->inqueue[row] = static_cast<char>(d->inqueue[row] | bit);
  d->queue[d->nqueue++] = positive ? row : ~row;
}

// Queues the sides of a row that can tighten, side 1 on top (it is propagated first).
void enqueuerow(propdomain *d, int32_t row) {
  if (d->maxinf[row] <= 1 && d->ub[d->n + row] < 1e-10) enqueueside(d, row, false);
  if (d->mininf[row] <= 1) enqueueside(d, row, true);
}

void penqueue(propdomain *d, int32_t row) {
  if (row >= d->pcap || d->pinqueue[row] != 0) return;
  d->pinqueue[row] = 1;
  d->pqueue[d->npqueue++] = row;
}

// Queues the proof rows of column j.
void penqueuecol(propdomain *d, int32_t j) {
  const obbtproofset *ps = d->proofs;
  if (ps == nullptr || d->pcap == 0 || ps->colbeg.size() <= static_cast<size_t>(j) + 1) return;
  for (int64_t q = ps->colbeg[j]; q < ps->colbeg[j + 1]; ++q) penqueue(d, ps->collist[q]);
}

void sosenqueue(propdomain *d, int32_t k) {
  if (d->insos[k] != 0) return;
  d->insos[k] = 1;
  d->queue[d->nqueue++] = propdomrows(d) + k;
}

void qenqueue(propdomain *d, int32_t t) {
  if (d->qinqueue[t] != 0) return;
  d->qinqueue[t] = 1;
  d->qqueue[d->nqqueue++] = t;
}

// Queues the nonlinear rows of column j.
void qenqueuecol(propdomain *d, int32_t j) {
  for (int32_t q = d->qcolbeg[j]; q < d->qcolbeg[j + 1]; ++q) qenqueue(d, d->qrowof[q]);
}

void fenqueue(propdomain *d, int32_t t) {
  if (d->finqueue[t] != 0) return;
  d->finqueue[t] = 1;
  d->fqueue[d->nfqueue++] = t;
}

// Queues the function rows of column j.
void fenqueuecol(propdomain *d, int32_t j) {
  for (int32_t q = d->fcolbeg[j]; q < d->fcolbeg[j + 1]; ++q) fenqueue(d, d->frowof[q]);
}

// 1 when column j is a result or an argument of a function row.
inline bool nlcolumn(const propdomain *d, int32_t j) {
  return d->nlcol != nullptr && j < d->n && d->nlcol[j] != 0;
}

// The function rows of the problem: their column incidence, the column marks and the queue;
// false on allocation failure.
bool fincidence(propdomain *d) {
  const mipprob &p = *d->prob;
  if (p.nfr <= 0 || p.frrows == nullptr || d->n <= 0) return true;
  ZLVenv *env = d->env;
  const int32_t nf = p.nfr;
  d->fcolbeg = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(d->n) + 1, sizeof(int32_t)));
  d->nlcol = static_cast<char *>(envcalloc(env, static_cast<size_t>(d->n), 1));
  d->frowof = alloc<int32_t>(env, 2 * static_cast<int64_t>(nf));
  d->fqueue = alloc<int32_t>(env, nf);
  d->finqueue = static_cast<char *>(envcalloc(env, static_cast<size_t>(nf), 1));
  if (d->fcolbeg == nullptr || d->nlcol == nullptr || d->frowof == nullptr ||
      d->fqueue == nullptr || d->finqueue == nullptr) {
    return false;
  }
  // The columns of row t, once each (a row may use one column as result and argument).
  auto cols = [&](int32_t t, int32_t *y, int32_t *x) {
    *y = nlrowresvar(p.frrows[t]);
    *x = nlrowargvar(p.frrows[t]);
    if (*y < 0 || *y >= d->n) *y = -1;
    if (*x < 0 || *x >= d->n || *x == *y) *x = -1;
  };
  for (int32_t t = 0; t < nf; ++t) {
    int32_t y, x;
    cols(t, &y, &x);
    if (y >= 0) {
      ++d->fcolbeg[y + 1];
      d->nlcol[y] = static_cast<char>(d->nlcol[y] | 1);
    }
    if (x >= 0) ++d->fcolbeg[x + 1];
    const int32_t a = nlrowargvar(p.frrows[t]);
    if (a >= 0 && a < d->n) d->nlcol[a] = static_cast<char>(d->nlcol[a] | 2);
  }
  for (int32_t j = 0; j < d->n; ++j) d->fcolbeg[j + 1] += d->fcolbeg[j];
  std::vector<int32_t> fill(d->fcolbeg, d->fcolbeg + d->n);
  for (int32_t t = 0; t < nf; ++t) {
    int32_t y, x;
    cols(t, &y, &x);
    if (y >= 0) d->frowof[fill[y]++] = t;
    if (x >= 0) d->frowof[fill[x]++] = t;
  }
  d->nfrows = nf;
  return true;
}

// The nonlinear rows of the problem and their column incidence, with the queue and the scratch
// of their tightening; false on allocation failure.
bool qincidence(propdomain *d) {
  const mipprob &p = *d->prob;
  const int32_t nq = p.nqc + p.nbil;
  if (nq <= 0 || d->n <= 0) return true;
  ZLVenv *env = d->env;
  const size_t n = static_cast<size_t>(d->n);
  // Each row's columns, once per row: its linear part and its terms.
  auto eachcol = [&](int32_t t, auto &&f) {
    if (t < p.nqc) {
      for (int32_t k = p.qclbeg[t]; k < p.qclbeg[t + 1]; ++k) f(p.qclind[k]);
      for (int32_t k = p.qcqbeg[t]; k < p.qcqbeg[t + 1]; ++k) {
        f(p.qcqrow[k]);
        f(p.qcqcol[k]);
      }
    } else {
      const int32_t u = t - p.nqc;
      for (int32_t k = p.bilbeg[u]; k < p.bilbeg[u + 1]; ++k) f(p.bilind[k]);
      f(p.billeft[u]);
      f(p.bilright[u]);
    }
  };
  d->qcolbeg = static_cast<int32_t *>(envcalloc(env, n + 1, sizeof(int32_t)));
  auto *last = alloc<int32_t>(env, d->n);
  if (d->qcolbeg == nullptr || last == nullptr) {
    envfree(env, last);
    return false;
  }
  std::fill(last, last + n, -1);
  int32_t total = 0;
  for (int32_t t = 0; t < nq; ++t) {
    eachcol(t, [&](int32_t j) {
      if (last[j] == t) return;
      last[j] = t;
      ++d->qcolbeg[j + 1];
      ++total;
    });
  }
  for (size_t j = 0; j < n; ++j) d->qcolbeg[j + 1] += d->qcolbeg[j];
  d->qrowof = alloc<int32_t>(env, total);
  d->qqueue = alloc<int32_t>(env, nq);
  d->qinqueue = static_cast<char *>(envcalloc(env, static_cast<size_t>(nq), 1));
  d->qcols = alloc<int32_t>(env, d->n);
  d->qsq = alloc<double>(env, d->n);
  d->qalo = alloc<double>(env, d->n);
  d->qahi = alloc<double>(env, d->n);
  d->qminc = alloc<double>(env, d->n);
  d->qoutcol = alloc<int32_t>(env, d->n);
  d->qoutlb = alloc<double>(env, d->n);
  d->qoutub = alloc<double>(env, d->n);
  if (d->qrowof == nullptr || d->qqueue == nullptr || d->qinqueue == nullptr ||
      d->qcols == nullptr || d->qsq == nullptr || d->qalo == nullptr || d->qahi == nullptr ||
      d->qminc == nullptr || d->qoutcol == nullptr || d->qoutlb == nullptr ||
      d->qoutub == nullptr) {
    envfree(env, last);
    return false;
  }
  std::fill(last, last + n, -1);
  std::vector<int32_t> fill(d->qcolbeg, d->qcolbeg + n);
  for (int32_t t = 0; t < nq; ++t) {
    eachcol(t, [&](int32_t j) {
      if (last[j] == t) return;
      last[j] = t;
      d->qrowof[fill[j]++] = t;
    });
  }
  envfree(env, last);
  d->nqrows = nq;
  return true;
}

void clearqueue(propdomain *d) {
  while (d->nqqueue > 0) d->qinqueue[d->qqueue[--d->nqqueue]] = 0;
  while (d->nfqueue > 0) d->finqueue[d->fqueue[--d->nfqueue]] = 0;
  const int32_t rows = propdomrows(d);
  while (d->nqueue > 0) {
    const int32_t e = d->queue[--d->nqueue];
    if (e >= rows) {
      d->insos[e - rows] = 0;
    } else {
      d->inqueue[e >= 0 ? e : ~e] = 0;
    }
  }
  while (d->npqueue > 0) d->pinqueue[d->pqueue[--d->npqueue]] = 0;
}

// The SOS constraints of each column; false on allocation failure.
bool sosincidence(propdomain *d) {
  const mipprob &p = *d->prob;
  if (p.nsos <= 0) return true;
  const int32_t nnz = p.sosbeg[p.nsos];
  d->sosbeg =
      static_cast<int32_t *>(envcalloc(d->env, static_cast<size_t>(d->n) + 1, sizeof(int32_t)));
  d->sosof = alloc<int32_t>(d->env, nnz);
  d->insos = static_cast<char *>(envcalloc(d->env, static_cast<size_t>(p.nsos), 1));
  if (d->sosbeg == nullptr || d->sosof == nullptr || d->insos == nullptr) {
    return false;
  }
  for (int32_t q = 0; q < nnz; ++q) ++d->sosbeg[p.sosind[q] + 1];
  for (int32_t j = 0; j < d->n; ++j) d->sosbeg[j + 1] += d->sosbeg[j];
  // Each column's sets in increasing order; the fill moves each start to the next column's.
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) d->sosof[d->sosbeg[p.sosind[q]]++] = k;
  }
  for (int32_t j = d->n; j > 0; --j) d->sosbeg[j] = d->sosbeg[j - 1];
  d->sosbeg[0] = 0;
  return true;
}

// Room in the proof queue for every row of the borrowed set; rows the queue did not know yet
// are queued. Without room (allocation failure) the proof rows are not propagated, which loses
// strength only.
void growproofs(propdomain *d) {
  const int32_t rows = obbtproofcount(d->proofs);
  if (rows <= d->pcap) return;
  auto *q = static_cast<int32_t *>(envmalloc(d->env, sizeof(int32_t) * static_cast<size_t>(rows)));
  auto *in = static_cast<char *>(envcalloc(d->env, static_cast<size_t>(rows), 1));
  if (q == nullptr || in == nullptr) {
    envfree(d->env, q);
    envfree(d->env, in);
    return;
  }
  for (int32_t k = 0; k < d->npqueue; ++k) q[k] = d->pqueue[k];
  for (int32_t k = 0; k < d->pcap; ++k) in[k] = d->pinqueue[k];
  envfree(d->env, d->pqueue);
  envfree(d->env, d->pinqueue);
  d->pqueue = q;
  d->pinqueue = in;
  const int32_t old = d->pcap;
  d->pcap = rows;
  for (int32_t k = old; k < rows; ++k) {
    if (d->proofs->removed[k] == 0) penqueue(d, k);
  }
}

// Feasibility of row i's sides from its activities alone.
bool rowinfeasible(const propdomain *d, int32_t i) {
  const double tol = d->feastol * std::max(1.0, std::fabs(rowrhs(d, i)));
  const double sl = d->lb[d->n + i];
  const double su = d->ub[d->n + i];
  if (d->mininf[i] == 0 && d->minact[i] > -sl + tol) return true;
  if (su < MIP_BNDINFTEST && d->maxinf[i] == 0 && d->maxact[i] < -su - tol) return true;
  return false;
}

// Puts problem row i in propagation order: its general entries by decreasing reach |a| (ub - lb)
// over the problem's own bounds (infinite reach first), then its binary entries by decreasing
// |a|; ties keep the row's order.
void orderrow(propdomain *d, int32_t i) {
  const mipprob &p = *d->prob;
  const int64_t beg = p.rbeg[i];
  const int64_t end = p.rbeg[i + 1];
  propordentry *tmp = d->ordscratch;
  auto byfirst = [](const propordentry &x, const propordentry &y) {
    return x.key > y.key || (x.key == y.key && x.at < y.at);
  };
  int64_t q = beg;
  for (int part = 0; part < 2; ++part) {
    int64_t t = 0;
    for (int64_t k = beg; k < end; ++k) {
      const int32_t j = p.rind[k];
      const bool binary = p.vtype[j] == 'B';
      if (binary != (part == 1)) continue;
      const double a = std::fabs(p.rval[k]);
      double key = a;
      if (!binary) {
        key = p.ub[j] >= ACTINF || p.lb[j] <= -ACTINF ? MIP_INF : a * (p.ub[j] - p.lb[j]);
      }
      tmp[t++] = propordentry{key, k};
    }
    std::sort(tmp, tmp + t, byfirst);
    if (part == 1) d->ordbin[i] = q;
    for (int64_t u = 0; u < t; ++u) {
      d->ordind[q] = p.rind[tmp[u].at];
      d->ordval[q] = p.rval[tmp[u].at];
      ++q;
    }
  }
  d->ordready[i] = 1;
}

// An empty changed-row set with room for rows rows (replacing the one the domain has); false on
// allocation failure (the domain then keeps none).
bool changedrowset(propdomain *d, int32_t rows) {
  envfree(d->env, d->chgrows);
  envfree(d->env, d->inchgrows);
  d->nchgrows = 0;
  d->chgrows = alloc<int32_t>(d->env, rows);
  d->inchgrows = static_cast<char *>(envcalloc(d->env, static_cast<size_t>(std::max(rows, 1)), 1));
  if (d->chgrows != nullptr && d->inchgrows != nullptr) return true;
  envfree(d->env, d->chgrows);
  envfree(d->env, d->inchgrows);
  d->chgrows = nullptr;
  d->inchgrows = nullptr;
  return false;
}

void recountfixed(propdomain *d) {
  int32_t f = 0;
  for (int32_t j = 0; j < d->n; ++j) f += d->lb[j] == d->ub[j] ? 1 : 0;
  d->nfixed = f;
}

// Whether row i's slack takes integral values at integral points (problem rows the search typed
// integral; never a cut row).
inline bool integralslack(const propdomain *d, int32_t i) {
  return i < d->m && d->slacktype != nullptr && d->slacktype[i] != 'C';
}

// Tolerance of row i's activity tests: 1e-6 of the width of its finite parts above a width of
// 100, else 1e-4.
inline double rowtol(const propdomain *d, int32_t i) {
  const double width = d->maxact[i] - d->minact[i];
  return width > 100.0 ? width * 1e-6 : 9.999999999999999e-05;
}

// The bounds row i's activities give its slack s = rhs - activity: s >= -maxact and s <= -minact
// (finite parts; an infinite contribution leaves that side), rounded inwards for an integral
// slack. The rounding allows FeasibilityTol as well as IntFeasTol: a coefficient counts as
// integral within 1e-10, so at large column values the activity strays from an integer by more
// than a small IntFeasTol (1399.999999999992 x 1000), and rounding that away would exclude
// points that meet the row. Never wider than [lo, hi].
[[gnu::always_inline]] inline void slackrange(const propdomain *d, int32_t i, double *lo,
                                              double *hi) {
  if (d->maxinf[i] == 0) *lo = std::max(*lo, -d->maxact[i]);
  if (d->mininf[i] == 0) *hi = std::min(*hi, -d->minact[i]);
  if (integralslack(d, i)) {
    const double tol = std::max(d->inttol, d->feastol);
    if (*lo > -ACTINF) *lo = std::ceil(*lo - tol);
    if (*hi < ACTINF) *hi = std::floor(*hi + tol);
  }
}

int chgbound(propdomain *d, int32_t entry, char sense, double value, int32_t mode, int32_t depth,
             workctr *work);
int slackimplvub(propdomain *d, int32_t i, int32_t mode, int32_t depth, workctr *work);
int slackfollow(propdomain *d, int32_t i, bool lbmoved, bool ubmoved, int32_t mode, int32_t depth,
                workctr *work);
int slackimplbin(propdomain *d, int32_t j, char sense, double v, int32_t mode, int32_t depth,
                 workctr *work);

// A problem row of two entries over a binary and a continuous column (a variable bound): the
// implications of its binary carry what it gives, and it is not queued.
constexpr uint32_t IMPLIEDBITS = RF_SOMEBIN | RF_MIXED | RF_TWOENTRIES;
// The search's row flags when they describe the domain's problem rows, else null; read once
// per column move rather than once per row.
inline const uint32_t *impliedflags(const propdomain *d) {
  if (d->search == nullptr) return nullptr;
  const miprowclasses *rc = d->search->rowclasses;
  if (rc == nullptr || rc->flags == nullptr || rc->m != d->m) return nullptr;
  return rc->flags;
}
inline bool impliedrow(const uint32_t *flags, int32_t m, int32_t i) {
  return flags != nullptr && i < m && (flags[i] & IMPLIEDBITS) == IMPLIEDBITS;
}
inline bool impliedrow(const propdomain *d, int32_t i) {
  return i < d->m && impliedrow(impliedflags(d), d->m, i);
}

// Whether the side of row i whose activity a change just moved can tighten a bound: side 1
// (activity <= rhs, the minimum moved) with at most one infinite contribution and, with none, a
// room -minact below the spread; side -1 (activity >= rhs - su, the maximum moved) alike for a
// row whose slack is closed. The other side did not move.
inline bool sidecantighten(const propdomain *d, int32_t i, bool minside) {
  if (minside) {
    return d->mininf[i] <= 1 && (d->mininf[i] == 1 || d->spread[i] + d->minact[i] > 1e-6);
  }
  return d->maxinf[i] <= 1 && (d->maxinf[i] == 1 || d->maxact[i] - d->spread[i] < -1e-6) &&
         d->ub[d->n + i] < 1e-10;
}

// The side's value before its first change since the latest saved point goes on the trail.
[[gnu::noinline]] void savenote(propdomain *d, int32_t entry, bool lower) {
  if (d->savelost != 0) return;
  if (entry >= d->savelvcap) {
    d->savelost = 1;
    return;
  }
  int32_t &level = (lower ? d->savelvlb : d->savelvub)[entry];
  if (level == d->nsave) return;
  if (d->ntrail == d->trailcap) {
    const int64_t cap = std::max<int64_t>(256, 2 * d->trailcap);
    auto *grown = static_cast<propdomtrail *>(
        envrealloc(d->env, d->trail, sizeof(propdomtrail) * static_cast<size_t>(cap)));
    if (grown == nullptr) {
      d->savelost = 1;
      return;
    }
    d->trail = grown;
    d->trailcap = cap;
  }
  d->trail[d->ntrail++] = {entry, level, lower ? 1 : 0, lower ? d->lb[entry] : d->ub[entry]};
  level = d->nsave;
}

// Every write of a bound outside the bulk paths comes here first, before the value changes.
inline void noterecord(propdomain *d, int32_t entry, bool lower) {
  if (d->nsave > 0) savenote(d, entry, lower);
  int32_t *pos = lower ? d->poslb : d->posub;
  if (pos[entry] >= 0) return;
  int32_t &count = lower ? d->nchglb : d->nchgub;
  int32_t *list = lower ? d->chglb : d->chgub;
  pos[entry] = count;
  list[count++] = entry;
}

// A slack bound that row i's activities give (lower or upper side of slack entry e): the bound
// change of chgbound for a derived slack bound, made in line because every move of a row's
// activities comes here. Slack values snap as column values do; the move is recorded for commit
// and undo; a lowered upper bound from mode 2 on queues the row sides that can tighten now
// (flags: the search's row flags from impliedflags, read when the mode is above 1). Returns 1 when
// infeasible.
[[gnu::always_inline]] inline int derivedslack(propdomain *d, int32_t e, bool lower, double value,
                                               int32_t mode, const uint32_t *flags) {
  if (d->infeasible != 0) return 1;
  double &slot = lower ? d->lb[e] : d->ub[e];
  const double v = cleanbound(value, lower);
  if (lower ? !(v > slot + CHGTOL) : !(v < slot - CHGTOL)) return 0;
  const double other = lower ? d->ub[e] : d->lb[e];
  if (lower ? v > other + d->feastol * std::max(1.0, std::fabs(v))
            : v < other - d->feastol * std::max(1.0, std::fabs(v))) {
    d->infeasible = 1;
    return 1;
  }
  const double now = lower ? std::min(v, other) : std::max(v, other);
  if (slot == now) return 0;
  noterecord(d, e, lower);
  slot = now;
  if (mode > 1 && !lower) {
    const int32_t i = e - d->n;
    if (!impliedrow(flags, d->m, i)) {
      if (sidecantighten(d, i, false)) enqueueside(d, i, false);
      if (sidecantighten(d, i, true)) enqueueside(d, i, true);
    }
  }
  return 0;
}

// Row i's slack bounds follow its activities (after every change of them from mode 1 on). A
// crossing within the row's tolerance closes the slack at the bound it crosses, as the row
// propagation reads such a row as exactly met; beyond it the domain is infeasible. Returns 1
// when infeasible. Flags as for derivedslack.
[[gnu::always_inline]] inline int propchgslack(propdomain *d, int32_t i, int32_t mode,
                                               const uint32_t *flags) {
  const int32_t e = d->n + i;
  double lo = d->lb[e];
  double hi = d->ub[e];
  slackrange(d, i, &lo, &hi);
  const bool up = lo > d->lb[e] + 1e-6;
  const bool down = hi < d->ub[e] - 1e-6;
  if (!up && !down) return 0;
  const double tol = rowtol(d, i);
  if (lo > d->ub[e] + tol || hi < d->lb[e] - tol) {
    d->infeasible = 1;
    return 1;
  }
  int rc = 0;
  if (up) rc = derivedslack(d, e, true, std::min(lo, d->ub[e]), mode, flags);
  if (rc == 0 && down) rc = derivedslack(d, e, false, std::max(hi, d->lb[e]), mode, flags);
  return rc;
}

// Moves row i's activity for entry a of a column whose bound on one side (lower) moved from old
// to now (oldinf, newinf: infinite in the activities). A lower bound moves the minimum activity
// of positive entries and the maximum of negative ones; an upper bound the other way round. From
// mode 1 on the row's slack bounds follow; with requeue the side that moved is queued when it
// can tighten (flags: the search's row flags, see impliedrow). In line in the column loops of
// actupdate, which every bound change and undo runs.
[[gnu::always_inline]] inline void shiftrow(propdomain *d, int32_t i, double a, bool lower,
                                            double old, double now, bool oldinf, bool newinf,
                                            int32_t mode, bool requeue, const uint32_t *flags) {
  const bool minside = (a > 0) == lower;
  double &act = minside ? d->minact[i] : d->maxact[i];
  int32_t &inf = minside ? d->mininf[i] : d->maxinf[i];
  if (oldinf) {
    --inf;
  } else if (std::fabs(a * old) > TINY) {
    act = minside ? roundmin(act - a * old) : roundmax(act - a * old);
  }
  if (newinf) {
    ++inf;
  } else if (std::fabs(a * now) > TINY) {
    act = minside ? roundmin(act + a * now) : roundmax(act + a * now);
  }
  if (d->chgrows != nullptr && d->inchgrows[i] == 0) {
    d->inchgrows[i] = 1;
    d->chgrows[d->nchgrows++] = i;
  }
  if (mode >= 1) propchgslack(d, i, mode, flags);
  if (requeue && sidecantighten(d, i, minside) && !impliedrow(flags, d->m, i)) {
    enqueueside(d, i, minside);
  }
}

// shiftrow over the problem rows and cut rows of column j, with the mode's branches decided once
// per column: Kind 0 moves the activities only, 1 also the slack bounds, 2 also queues the
// sides that can tighten. Unfix resets the scan positions of the column's problem rows.
template <int Kind>
void shiftcolumn(propdomain *d, int32_t j, bool lower, double old, double now, bool oldinf,
                 bool newinf, bool unfix, const uint32_t *flags) {
  const mipprob &p = *d->prob;
  for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
    if (unfix) {
      d->scanpos[2 * p.cind[k]] = 0;
      d->scanpos[2 * p.cind[k] + 1] = 0;
    }
    shiftrow(d, p.cind[k], p.cval[k], lower, old, now, oldinf, newinf, Kind, Kind > 1, flags);
  }
  if (d->ncut > 0) {
    for (int64_t k = d->cutcolbeg[j]; k < d->cutcolbeg[j + 1]; ++k) {
      shiftrow(d, d->m + d->cutcolrow[k], d->cutcolval[k], lower, old, now, oldinf, newinf, Kind,
               Kind > 1, flags);
    }
  }
}

// Activities of the rows of column j after its bound on one side moved from old to now. Below
// mode 2 the change queues no rows; from mode 1 on the slack bounds of the rows follow the
// activities.
void actupdate(propdomain *d, int32_t j, bool lower, double old, double now, int32_t mode,
               workctr *work) {
  const mipprob &p = *d->prob;
  const bool oldinf = std::fabs(old) >= ACTINF;
  const bool newinf = std::fabs(now) >= ACTINF;
  // A move of a continuous column that is small against its range and against the bound itself
  // updates the activities but queues no rows, so that long chains of tiny changes do not flood
  // the queue. Integer columns always requeue: a unit move of a wide general integer still
  // carries over to its rows (skipping it cost blend2 three times the nodes).
  // The argument of a function row requeues after moves a hundred times smaller: a small move
  // of the argument can move the function's value by much more.
  const double near = std::min(std::fabs(old), std::fabs(now));
  if (mode > 1 && near <= ACTINF && !mipisint(p, j)) {
    const double moved = std::fabs(now - old);
    const double thresh =
        d->nlcol != nullptr && (d->nlcol[j] & 2) != 0 ? 0.01 * d->thresh : d->thresh;
    if (moved < (d->ub[j] - d->lb[j]) * thresh && moved < std::max(near, d->inttol)) mode = 1;
  }
  const bool requeue = mode > 1;
  const uint32_t *flags = requeue ? impliedflags(d) : nullptr;
  // A binary that leaves a fixed value may be free again where the scans of its rows passed it.
  const bool unfix = p.vtype[j] == 'B' && (lower ? old > 0.5 && now < 0.5 : old < 0.5 && now > 0.5);
  if (requeue) {
    shiftcolumn<2>(d, j, lower, old, now, oldinf, newinf, unfix, flags);
  } else if (mode >= 1) {
    shiftcolumn<1>(d, j, lower, old, now, oldinf, newinf, unfix, flags);
  } else {
    shiftcolumn<0>(d, j, lower, old, now, oldinf, newinf, unfix, flags);
  }
  if (d->ncut > 0 && work != nullptr) {
    workadd(work, 3.0 * static_cast<double>(d->cutcolbeg[j + 1] - d->cutcolbeg[j]) * work->rate);
  }
  if (requeue && d->proofs != nullptr) penqueuecol(d, j);
  if (requeue && d->qcolbeg != nullptr) qenqueuecol(d, j);
  if (requeue && d->fcolbeg != nullptr) fenqueuecol(d, j);
  // A column whose bounds come to exclude 0 may force the other members of its SOS sets to 0.
  if (d->sosbeg != nullptr && requeue) {
    const double t = d->inttol;
    if (lower ? now > t && !(old > t) : now < -t && !(old < -t)) {
      for (int32_t q = d->sosbeg[j]; q < d->sosbeg[j + 1]; ++q) sosenqueue(d, d->sosof[q]);
    }
  }
  // A move that raises the minimum of the root's reduced-cost row lets the loop fix more.
  if (d->rcrow != nullptr && d->rcrow[j] != 0.0 && (d->rcrow[j] > 0) == lower &&
      (lower ? now > old : now < old)) {
    d->rcrise = 1;
  }
  if (d->obj != nullptr && d->obj[j] != 0.0) {
    const double c = d->obj[j];
    const bool minside = (c > 0) == lower;
    double &act = minside ? d->objmin : d->objmax;
    int32_t &inf = minside ? d->objmininf : d->objmaxinf;
    if (oldinf) {
      --inf;
    } else if (std::fabs(c * old) > TINY) {
      act = minside ? roundmin(act - c * old) : roundmax(act - c * old);
    }
    if (newinf) {
      ++inf;
    } else if (std::fabs(c * now) > TINY) {
      act = minside ? roundmin(act + c * now) : roundmax(act + c * now);
    }
  }
  if (work != nullptr) {
    workadd(work, 3.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]) * work->rate);
  }
}

// Sets one side of an entry to value (no tightening test), keeping activities and lists.
void setside(propdomain *d, int32_t entry, bool lower, double value, int32_t mode, workctr *work) {
  double &slot = lower ? d->lb[entry] : d->ub[entry];
  const double old = slot;
  if (old == value) return;
  noterecord(d, entry, lower);
  const bool wasfixed = entry < d->n && d->lb[entry] == d->ub[entry];
  slot = value;
  if (entry < d->n && d->ub[entry] - d->lb[entry] < CHGTOL) {
    // A column whose range no longer moves any row by more than the feasibility tolerance is
    // fixed at its other bound.
    const double w = d->ub[entry] - d->lb[entry];
    bool close = w < TINY;
    // A function row's column is closed only when its range is nothing: the rows' coefficients
    // say nothing of how far its function moves.
    if (!close && !nlcolumn(d, entry)) {
      const mipprob &p = *d->prob;
      double amax = 0.0;
      for (int64_t k = p.cbeg[entry]; k < p.cbeg[entry + 1]; ++k) {
        amax = std::max(amax, std::fabs(p.cval[k]));
      }
      close = w * amax < d->feastol;
    }
    if (close) slot = lower ? d->ub[entry] : d->lb[entry];
  }
  if (entry < d->n) {
    actupdate(d, entry, lower, old, slot, mode, work);
    const bool fixed = d->lb[entry] == d->ub[entry];
    if (fixed != wasfixed) d->nfixed += fixed ? 1 : -1;
  } else if (mode > 1 && !lower) {
    // A raised lower slack bound comes from the row's own activities and tightens nothing; a
    // lowered upper one can close the slack and open the row's second side.
    const int32_t i = entry - d->n;
    if (!impliedrow(d, i)) {
      if (sidecantighten(d, i, false)) enqueueside(d, i, false);
      if (sidecantighten(d, i, true)) enqueueside(d, i, true);
    }
  }
}

}  // namespace

namespace {

// A bound that row propagation derived, made with the domain's mode: below 2 it updates
// activities but queues no rows.
int rowchgbound(propdomain *d, int32_t entry, char sense, double value, workctr *work) {
  return propchgbound(d, entry, sense, value, d->mode, 0, work);
}

// The slack bounds of rows from .. end of a domain whose activities were just summed, from those
// activities (no change lists: the caller commits).
void deriveslacks(propdomain *d, int32_t from) {
  d->bulk = 1;
  for (int32_t i = from; i < propdomrows(d); ++i) {
    if (rowsense(d, i) == '=') continue;
    const int32_t e = d->n + i;
    double lo = d->lb[e];
    double hi = d->ub[e];
    slackrange(d, i, &lo, &hi);
    // A crossing is the row's infeasibility, which the activity test reports; the bounds keep
    // their order.
    if (hi < d->lb[e]) hi = d->lb[e];
    if (lo > hi) lo = hi;
    d->lb[e] = lo;
    d->ub[e] = hi;
  }
}

}  // namespace

propdomain *propdomalloc(ZLVenv *env, const mipprob *prob, const propdomain *source,
                         const double *lb, const double *ub, double worklimit, workctr *work) {
  propdomain *d = propdomcreate(env, prob, source != nullptr ? source->lb : lb,
                                source != nullptr ? source->ub : ub, work);
  if (d == nullptr) return nullptr;
  if (source != nullptr) propdomcopy(d, source, work);
  d->worklimit = worklimit;
  return d;
}

propdomain *propdomalloc(ZLVenv *env, const mipprob *prob, const propdomain *source,
                         const double *lb, const double *ub, double worklimit, int32_t keeppending,
                         int32_t mode, const mipsearch *cutsearch, int32_t changedrows,
                         workctr *work) {
  propdomain *d = propdomalloc(env, prob, source, lb, ub, worklimit, work);
  if (d == nullptr) return nullptr;
  d->keeppending = keeppending != 0 ? 1 : 0;
  d->mode = mode;
  if (changedrows != 0 && !changedrowset(d, d->slackcap)) {
    propdomfree(env, &d);
    return nullptr;
  }
  if (cutsearch != nullptr) {
    propdomsetcutrows(d, cutsearch);
    if (propdomsync(env, d, work) != 0) {
      propdomfree(env, &d);
      return nullptr;
    }
  }
  return d;
}

propdomain *propdomfromsearch(ZLVenv *env, const mipsearch *search, double worklimit,
                              workctr *work) {
  const propdomain *global = search->domain->dom;
  propdomain *d = propdomcreate(env, &search->prob, global->lb, global->ub, work);
  if (d == nullptr) return nullptr;
  // The pool's cuts are rows of the domain: the global domain's copies when they are current,
  // else the pool's.
  propdomsetcutrows(d, search);
  propdomcopy(d, global, work);
  d->worklimit = worklimit;
  if (propdomsync(env, d, work) != 0) propdomfree(env, &d);
  return d;
}

propdomain *propdomcreate(ZLVenv *env, const mipprob *prob, const double *lb, const double *ub,
                          workctr *work) {
  auto *d = static_cast<propdomain *>(envcalloc(env, 1, sizeof(propdomain)));
  if (d == nullptr) return nullptr;
  d->env = env;
  d->prob = prob;
  d->n = prob->n;
  d->m = prob->m;
  d->worklimit = MIP_INF;
  d->feastol = env->par[P_FeasibilityTol].d;
  d->inttol = env->par[P_IntFeasTol].d;
  d->thresh = 0.01;
  d->submiplevel = env->submiplevel;
  d->keeppending = 1;
  d->mode = 3;
  d->objupper = MIP_INF;
  d->objlower = -MIP_INF;
  d->slackcap = d->m;
  const int64_t e = static_cast<int64_t>(d->n) + d->m;
  d->lb = alloc<double>(env, e);
  d->ub = alloc<double>(env, e);
  d->clb = alloc<double>(env, e);
  d->cub = alloc<double>(env, e);
  d->chglb = alloc<int32_t>(env, e);
  d->chgub = alloc<int32_t>(env, e);
  d->poslb = alloc<int32_t>(env, e);
  d->posub = alloc<int32_t>(env, e);
  d->minact = alloc<double>(env, d->m);
  d->maxact = alloc<double>(env, d->m);
  d->mininf = alloc<int32_t>(env, d->m);
  d->maxinf = alloc<int32_t>(env, d->m);
  d->spread = alloc<double>(env, d->m);
  d->queue = alloc<int32_t>(env, 2 * static_cast<int64_t>(d->m) + prob->nsos);
  d->inqueue = static_cast<char *>(envcalloc(env, static_cast<size_t>(std::max(d->m, 1)), 1));
  int64_t longest = 0;
  for (int32_t i = 0; i < d->m; ++i) longest = std::max(longest, prob->rbeg[i + 1] - prob->rbeg[i]);
  d->ordind = alloc<int32_t>(env, prob->nnz);
  d->ordval = alloc<double>(env, prob->nnz);
  d->ordbin = alloc<int64_t>(env, d->m);
  d->ordready = static_cast<char *>(envcalloc(env, static_cast<size_t>(std::max(d->m, 1)), 1));
  d->ordscratch = alloc<propordentry>(env, longest);
  d->scanpos = static_cast<int32_t *>(
      envcalloc(env, 2 * static_cast<size_t>(std::max(d->m, 1)), sizeof(int32_t)));
  if (d->lb == nullptr || d->ub == nullptr || d->clb == nullptr || d->cub == nullptr ||
      d->chglb == nullptr || d->chgub == nullptr || d->poslb == nullptr || d->posub == nullptr ||
      d->minact == nullptr || d->maxact == nullptr || d->mininf == nullptr ||
      d->maxinf == nullptr || d->spread == nullptr || d->queue == nullptr ||
      d->inqueue == nullptr || d->ordind == nullptr || d->ordval == nullptr ||
      d->ordbin == nullptr || d->ordready == nullptr || d->ordscratch == nullptr ||
      d->scanpos == nullptr || !sosincidence(d) || !qincidence(d) || !fincidence(d)) {
    propdomfree(env, &d);
    return nullptr;
  }
  std::fill(d->poslb, d->poslb + e, -1);
  std::fill(d->posub, d->posub + e, -1);
  propdomload(d, lb, ub, work);
  return d;
}

void propdomfree(ZLVenv *env, propdomain **domP) {
  if (domP == nullptr || *domP == nullptr) return;
  propdomain *d = *domP;
  for (void *a : {static_cast<void *>(d->lb),        static_cast<void *>(d->ub),
                  static_cast<void *>(d->clb),       static_cast<void *>(d->cub),
                  static_cast<void *>(d->chglb),     static_cast<void *>(d->chgub),
                  static_cast<void *>(d->poslb),     static_cast<void *>(d->posub),
                  static_cast<void *>(d->minact),    static_cast<void *>(d->maxact),
                  static_cast<void *>(d->mininf),    static_cast<void *>(d->maxinf),
                  static_cast<void *>(d->spread),    static_cast<void *>(d->queue),
                  static_cast<void *>(d->inqueue),   static_cast<void *>(d->pqueue),
                  static_cast<void *>(d->pinqueue),  static_cast<void *>(d->sosbeg),
                  static_cast<void *>(d->sosof),
                  static_cast<void *>(d->insos),     static_cast<void *>(d->cutbeg),
                  static_cast<void *>(d->cutind),    static_cast<void *>(d->cutval),
                  static_cast<void *>(d->cutrhs),    static_cast<void *>(d->cutsense),
                  static_cast<void *>(d->cutcolbeg), static_cast<void *>(d->cutcolrow),
                  static_cast<void *>(d->cutcolval), static_cast<void *>(d->ordind),
                  static_cast<void *>(d->ordval),    static_cast<void *>(d->ordbin),
                  static_cast<void *>(d->ordready),  static_cast<void *>(d->ordscratch),
                  static_cast<void *>(d->scanpos),   static_cast<void *>(d->rcord),
                  static_cast<void *>(d->chgrows),   static_cast<void *>(d->inchgrows),
                  static_cast<void *>(d->qcolbeg),   static_cast<void *>(d->qrowof),
                  static_cast<void *>(d->qqueue),    static_cast<void *>(d->qinqueue),
                  static_cast<void *>(d->qcols),     static_cast<void *>(d->qsq),
                  static_cast<void *>(d->qalo),      static_cast<void *>(d->qahi),
                  static_cast<void *>(d->qminc),     static_cast<void *>(d->qoutcol),
                  static_cast<void *>(d->qoutlb),    static_cast<void *>(d->qoutub),
                  static_cast<void *>(d->fcolbeg),   static_cast<void *>(d->frowof),
                  static_cast<void *>(d->nlcol),     static_cast<void *>(d->fqueue),
                  static_cast<void *>(d->finqueue),  static_cast<void *>(d->saves),
                  static_cast<void *>(d->trail),     static_cast<void *>(d->savelvlb),
                  static_cast<void *>(d->savelvub)}) {
    envfree(env, a);
  }
  envfree(env, d);
  *domP = nullptr;
}

void propdomload(propdomain *d, const double *lb, const double *ub, workctr *work) {
  const size_t n = static_cast<size_t>(d->n);
  if (n > 0) {
    std::memcpy(d->lb, lb, n * sizeof(double));
    std::memcpy(d->ub, ub, n * sizeof(double));
  }
  d->bulk = 1;
  slackbounds(d, 0);
  computeactivities(d, work);
  computeobjective(d);
  d->infeasible = 0;
  for (int32_t j = 0; j < d->n; ++j) {
    if (d->lb[j] > d->ub[j] + d->feastol) d->infeasible = 1;
  }
  for (int32_t i = 0; i < propdomrows(d) && d->infeasible == 0; ++i) {
    if (rowinfeasible(d, i)) d->infeasible = 1;
  }
  deriveslacks(d, 0);
  if (d->m > 0) std::memset(d->scanpos, 0, 2 * static_cast<size_t>(d->m) * sizeof(int32_t));
  recountfixed(d);
  clearqueue(d);
  d->stopped = 0;
  propdomcommit(d);
}

namespace {
bool copycuts(propdomain *d, const propdomain *src, workctr *work);
void dropcuts(propdomain *d);
}  // namespace

void propdomcopy(propdomain *dst, const propdomain *src, workctr *work) {
  // A destination that keeps cut rows takes over the source's when they differ from its own.
  if (dst->cutrows != 0 && src->ncut > 0 && dst->cutstamp != src->cutstamp &&
      dst->prob == src->prob && (src->partial == 0 || dst->pinned != 0)) {
    propdomcommit(dst);
    clearqueue(dst);
    if (!copycuts(dst, src, work)) dropcuts(dst);
  }
  // The cut rows come along when both hold the same ones; otherwise the destination keeps its
  // own and recomputes them over the copied bounds.
  const bool samecuts = dst->ncut == src->ncut && dst->cutstamp == src->cutstamp;
  const size_t rows = static_cast<size_t>(src->m) + (samecuts ? static_cast<size_t>(src->ncut) : 0);
  const size_t e = static_cast<size_t>(src->n) + rows;
  const size_t m = rows;
  clearqueue(dst);
  std::memcpy(dst->lb, src->lb, e * sizeof(double));
  std::memcpy(dst->ub, src->ub, e * sizeof(double));
  dst->bulk = 1;
  if (m > 0) {
    std::memcpy(dst->minact, src->minact, m * sizeof(double));
    std::memcpy(dst->maxact, src->maxact, m * sizeof(double));
    std::memcpy(dst->mininf, src->mininf, m * sizeof(int32_t));
    std::memcpy(dst->maxinf, src->maxinf, m * sizeof(int32_t));
    std::memcpy(dst->spread, src->spread, m * sizeof(double));
  }
  if (src->m > 0) {
    std::memcpy(dst->scanpos, src->scanpos, 2 * static_cast<size_t>(src->m) * sizeof(int32_t));
  }
  if (!samecuts) {
    slackbounds(dst, dst->m);
    computecutactivities(dst, work);
    deriveslacks(dst, dst->m);
  }
  dst->infeasible = src->infeasible;
  dst->nfixed = src->nfixed;
  dst->stopped = 0;
  dst->slacktype = src->slacktype;
  dst->cliques = src->cliques;
  dst->impl = src->impl;
  dst->slackimpl = src->slackimpl;
  dst->obj = src->obj;
  dst->search = src->search;
  dst->objmin = src->objmin;
  dst->objmax = src->objmax;
  dst->objmininf = src->objmininf;
  dst->objmaxinf = src->objmaxinf;
  dst->objupper = src->objupper;
  dst->objlower = src->objlower;
  if (dst->proofs != src->proofs) propdomsetproofs(dst, src->proofs);
  propdomcommit(dst);
  if (work != nullptr) workadd(work, 2.0 * static_cast<double>(e + m) * work->rate);
}

int propchgbound(propdomain *d, int32_t entry, char sense, double value, workctr *work) {
  return propchgbound(d, entry, sense, value, 2, 0, work);
}

int propchgbound(propdomain *d, int32_t entry, char sense, double value, int32_t mode,
                 int32_t depth, workctr *work) {
  return chgbound(d, entry, sense, value, mode, depth, work);
}

namespace {

// A bound change (the slack bounds that a row's activities give go through derivedslack).
int chgbound(propdomain *d, int32_t entry, char sense, double value, int32_t mode, int32_t depth,
             workctr *work) {
  if (d->infeasible != 0) return 1;
  const bool integral = entry < d->n && mipisint(*d->prob, entry);
  const bool snap = !nlcolumn(d, entry);
  bool lbmoved = false;
  bool ubmoved = false;
  if (sense != '<') {
    double v = cleanbound(value, true, snap);
    if (integral) v = std::ceil(v - d->inttol);
    if (v > d->lb[entry] + CHGTOL) {
      if (v > d->ub[entry] + d->feastol * std::max(1.0, std::fabs(v))) {
        d->infeasible = 1;
        return 1;
      }
      setside(d, entry, true, std::min(v, d->ub[entry]), mode, work);
      lbmoved = true;
    }
  }
  if (sense != '>') {
    double v = cleanbound(value, false, snap);
    if (integral) v = std::floor(v + d->inttol);
    if (v < d->ub[entry] - CHGTOL) {
      if (v < d->lb[entry] - d->feastol * std::max(1.0, std::fabs(v))) {
        d->infeasible = 1;
        return 1;
      }
      setside(d, entry, false, std::max(v, d->lb[entry]), mode, work);
      ubmoved = true;
    }
  }
  if (d->infeasible != 0) return 1;
  if (entry >= d->n) {
    // A raised lower slack bound that the row's activities did not give (a global bound that
    // probing found, an implied one) leaves the row less room: its activity side can tighten
    // the row's columns now.
    const int32_t i = entry - d->n;
    if (lbmoved && mode > 1 && d->mininf[i] <= 1 && !impliedrow(d, i)) {
      enqueueside(d, i, true);
    }
    // The implications on the slack and those of a binary slack follow the new bound. The
    // bounds the activities give change inside the move of a column's activities, whose change
    // applies them once the move is complete.
    if (i < d->m) slackfollow(d, i, lbmoved, ubmoved, mode, depth, work);
    return d->infeasible;
  }
  const bool fixedbinary = d->lb[entry] == d->ub[entry] && d->prob->vtype[entry] != 'C' &&
                           (d->lb[entry] == 0.0 || d->lb[entry] == 1.0);
  if (d->cliques != nullptr && fixedbinary) {
    propclique(d, entry, d->lb[entry] == 1.0 ? 1 : 0, mode, depth, work);
  }
  if (d->impl != nullptr && d->infeasible == 0 && (lbmoved || ubmoved)) {
    if (fixedbinary) propimplvub(d, entry, d->lb[entry] == 1.0 ? 1 : 0, mode, depth, work);
    if (lbmoved && d->infeasible == 0) propimplbin(d, entry, '>', d->lb[entry], mode, depth, work);
    if (ubmoved && d->infeasible == 0) propimplbin(d, entry, '<', d->ub[entry], mode, depth, work);
  }
  if (d->slackimpl != nullptr && d->infeasible == 0 && (lbmoved || ubmoved)) {
    if (lbmoved && d->infeasible == 0) slackimplbin(d, entry, '>', d->lb[entry], mode, depth, work);
    if (ubmoved && d->infeasible == 0) slackimplbin(d, entry, '<', d->ub[entry], mode, depth, work);
  }
  // The slacks of the column's rows whose bounds its move may have changed, when the search
  // holds implications on slacks or of binary slacks: what those give is applied now.
  const mipimpliclist *l = d->impl;
  const mipimpliclist *sl = d->slackimpl;
  const bool onslacks =
      l != nullptr && l->colbeg != nullptr && l->colbeg[d->n + d->m] > l->colbeg[d->n];
  const bool ofslacks = sl != nullptr && sl->indexed > 0;
  if (mode >= 1 && (onslacks || ofslacks) && d->infeasible == 0 && (lbmoved || ubmoved)) {
    const mipprob &p = *d->prob;
    for (int64_t k = p.cbeg[entry]; k < p.cbeg[entry + 1] && d->infeasible == 0; ++k) {
      slackfollow(d, p.cind[k], true, true, mode, depth, work);
    }
  }
  return d->infeasible;
}

// The bounds of problem row i's slack moved (lbmoved, ubmoved; both when not known): a bound
// that violates an implication on the slack rules out the binary value that implies it; a binary
// slack at 1 moves the bounds it implies, and a slack bound that violates an implication of
// another row's binary slack closes that slack. Only slacks that the lists name are looked at
// (they are not charged otherwise: the look comes with every move of a row's activities).
int slackfollow(propdomain *d, int32_t i, bool lbmoved, bool ubmoved, int32_t mode, int32_t depth,
                workctr *work) {
  const int32_t e = d->n + i;
  const mipimpliclist *l = d->impl;
  if (l != nullptr && l->colbeg != nullptr && l->colbeg[e] < l->colbeg[e + 1]) {
    if (lbmoved && d->infeasible == 0) propimplbin(d, e, '>', d->lb[e], mode, depth, work);
    if (ubmoved && d->infeasible == 0) propimplbin(d, e, '<', d->ub[e], mode, depth, work);
  }
  if (d->slackimpl != nullptr) {
    if (lbmoved && d->infeasible == 0 && d->lb[e] > 1.0 - IMPLTOL) {
      slackimplvub(d, i, mode, depth, work);
    }
    if (lbmoved && d->infeasible == 0) slackimplbin(d, e, '>', d->lb[e], mode, depth, work);
    if (ubmoved && d->infeasible == 0) slackimplbin(d, e, '<', d->ub[e], mode, depth, work);
  }
  return d->infeasible;
}

// The implications at literal slot of list l apply the bounds they give.
void applyimplics(propdomain *d, const mipimpliclist *l, int32_t slot, int32_t mode, int32_t depth,
                  workctr *work) {
  const int32_t beg = l->binbeg[slot];
  const int32_t end = l->binbeg[slot + 1];
  for (int32_t q = beg; q < end && d->infeasible == 0; ++q) {
    const mipimplic &im = l->list[l->binidx[q]];
    // A slack entry names a row of the problem the list was made for; a domain without that
    // row skips it.
    if (im.col < 0 || im.col >= d->n + d->m) continue;
    if (im.sense == '<') {
      if (im.bound < d->ub[im.col] - 1e-10) {
        chgbound(d, im.col, '<', im.bound, mode, depth + 1, work);
      }
    } else if (im.bound > d->lb[im.col] + 1e-10) {
      // On a slack the change queues the row's activity side (the row has less room now).
      chgbound(d, im.col, '>', im.bound, mode, depth + 1, work);
    }
  }
  if (work != nullptr) workadd(work, 10.0 * static_cast<double>(end - beg) * work->rate);
}

// The positions [*beg, *end) in list l of the implications on variable j that a bound on side
// sense can violate: a raised lower bound violates upper-bound implications with a threshold
// below it (kept in increasing order), a lowered upper bound lower-bound ones above it
// (decreasing).
void implicrange(const mipimpliclist *l, int32_t j, char sense, int32_t *beg, int32_t *end) {
  *beg = sense == '>' ? l->colbeg[j] : l->colmid[j];
  *end = sense == '>' ? l->colmid[j] : l->colbeg[j + 1];
}

// Hands every implication of [beg, end) that the bound v on side sense violates to rule, in
// list order, up to the first one it leaves satisfied or an infeasibility; returns how many.
template <typename F>
int32_t violatedimplics(propdomain *d, const mipimpliclist *l, int32_t beg, int32_t end,
                        char sense, double v, F &&rule) {
  int32_t passed = 0;
  for (int32_t k = beg; k < end && d->infeasible == 0; ++k) {
    const mipimplic &im = l->list[k];
    if (sense == '>' ? v <= im.bound + IMPLTOL : v >= im.bound - IMPLTOL) break;
    ++passed;
    rule(im);
  }
  return passed;
}

// The binary slack of problem row i reached 1: the bounds its implications give are applied.
int slackimplvub(propdomain *d, int32_t i, int32_t mode, int32_t depth, workctr *work) {
  const mipimpliclist *l = d->slackimpl;
  if (l == nullptr || l->binbeg == nullptr || d->infeasible != 0 || i >= d->m) return d->infeasible;
  if (depth > MAXCLIQUEDEPTH) return 0;
  // The list's literal slots run over the problem rows, value 1 first.
  applyimplics(d, l, i, mode, depth, work);
  return d->infeasible;
}

// The bound of variable j (column or problem row slack) on the side sense just moved to v: every
// implication of a binary slack that it violates rules the slack's value 1 out, which leaves 0:
// the slack's row at its right-hand side.
int slackimplbin(propdomain *d, int32_t j, char sense, double v, int32_t mode, int32_t depth,
                 workctr *work) {
  const mipimpliclist *l = d->slackimpl;
  if (l == nullptr || l->colmid == nullptr || d->infeasible != 0 || j >= d->n + d->m) {
    return d->infeasible;
  }
  if (depth > MAXCLIQUEDEPTH) return 0;
  int32_t beg = 0, end = 0;
  implicrange(l, j, sense, &beg, &end);
  // Most variables have none: the look is not charged then (it comes with every bound change).
  if (beg >= end) return 0;
  const int32_t passed = violatedimplics(d, l, beg, end, sense, v, [&](const mipimplic &im) {
    const int32_t b = im.binary;
    if (b < d->n || b >= d->n + d->m) return;
    if (d->ub[b] > 0.0) chgbound(d, b, '<', 0.0, mode, depth + 1, work);
  });
  if (work != nullptr) workadd(work, 10.0 * static_cast<double>(passed + 1) * work->rate);
  return d->infeasible;
}

}  // namespace

int propimplvub(propdomain *d, int32_t j, int v, int32_t mode, int32_t depth, workctr *work) {
  const mipimpliclist *l = d->impl;
  if (l == nullptr || l->binbeg == nullptr || d->infeasible != 0 || j >= d->n) return d->infeasible;
  if (depth > MAXCLIQUEDEPTH) return 0;
  applyimplics(d, l, v == 1 ? j : d->n + j, mode, depth, work);
  return d->infeasible;
}

int propimplbin(propdomain *d, int32_t j, char sense, double v, int32_t mode, int32_t depth,
                workctr *work) {
  const mipimpliclist *l = d->impl;
  // j is a column or the slack n + i of a problem row (the list indexes both).
  if (l == nullptr || l->colmid == nullptr || d->infeasible != 0 || j >= d->n + d->m) {
    return d->infeasible;
  }
  if (depth > MAXCLIQUEDEPTH) return 0;
  int32_t beg = 0, end = 0;
  implicrange(l, j, sense, &beg, &end);
  const int32_t passed = violatedimplics(d, l, beg, end, sense, v, [&](const mipimplic &im) {
    // The binary cannot take the value that implies the violated bound.
    const int32_t b = im.binary;
    if (im.value == 1) {
      if (d->ub[b] == 1.0) propchgbound(d, b, '<', 0.0, mode, depth + 1, work);
    } else {
      if (d->lb[b] == 0.0) propchgbound(d, b, '>', 1.0, mode, depth + 1, work);
    }
  });
  if (work != nullptr) workadd(work, 10.0 * static_cast<double>(passed + 1) * work->rate);
  return d->infeasible;
}

int propdomsetimpl(propdomain *d, const mipimpliclist *impl, workctr *work) {
  d->impl = impl;
  if (impl == nullptr) return d->infeasible;
  const mipprob &p = *d->prob;
  for (int32_t j = 0; j < p.n && d->infeasible == 0; ++j) {
    if (p.vtype[j] == 'C' || d->lb[j] != d->ub[j]) continue;
    if (d->lb[j] == 0.0 || d->lb[j] == 1.0) propimplvub(d, j, d->lb[j] == 1.0 ? 1 : 0, 2, 0, work);
  }
  return d->infeasible;
}

void propdomsetobj(propdomain *d, const mipsearch *search) {
  d->obj = nullptr;
  d->search = search;
  d->objupper = MIP_INF;
  // The objective activities cover the linear part only.
  if (d->prob->nq > 0) return;
  if (search != nullptr) {
    const ZLVenv *env = mipenv(search);
    if (!(search->objstep > -MIP_INF) || env->par[P_ZELV_PAR_RCFIX].i == 0 ||
        env->par[P_ZELV_PAR_NOSOLCUTOFF].i != 0) {
      return;
    }
  }
  d->obj = d->prob->obj;
  computeobjective(d);
}

double propobjmin(const propdomain *d) {
  if (d->obj == nullptr || d->objmininf != 0) return -MIP_INF;
  return d->objmin;
}

namespace {

// Cuts back the bounds of the columns whose move over their range would take the objective
// beyond the room: dir 1 for the upper limit (room above the minimum), -1 for a lower bound
// (room below the maximum).
void objectivebounds(propdomain *d, int dir, double room, workctr *work) {
  const mipprob &p = *d->prob;
  for (int32_t j = 0; j < d->n && d->infeasible == 0; ++j) {
    const double c = d->obj[j];
    if (std::fabs(c) <= 1e-6) continue;
    if (!(room < std::fabs(c) * ((d->ub[j] - 1e-6) - d->lb[j]))) continue;
    const bool integral = mipisint(p, j);
    // Upper-limit side: c > 0 caps the column above its lower bound, c < 0 below its upper
    // bound; the lower-bound side the other way round.
    const bool capup = (c > 0) == (dir > 0);
    double v;
    if (capup) {
      if (mipinflb(d->lb[j])) continue;
      v = d->lb[j] + room / std::fabs(c);
      v = integral ? std::floor(v + d->inttol) : v + 1e-9 * std::max(1.0, std::fabs(v));
      propchgbound(d, j, '<', v, work);
    } else {
      if (mipinfub(d->ub[j])) continue;
      v = d->ub[j] - room / std::fabs(c);
      v = integral ? std::ceil(v - d->inttol) : v - 1e-9 * std::max(1.0, std::fabs(v));
      propchgbound(d, j, '>', v, work);
    }
  }
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(d->n) * work->rate);
}

// The objective at the bounds that minimise (dir 1) or maximise (dir -1) it, summed plainly;
// false when a needed bound is infinite.
bool objectiveextreme(const propdomain *d, int dir, double *out) {
  double s = d->prob->objcon;
  for (int32_t j = 0; j < d->n; ++j) {
    const double c = d->obj[j];
    if (std::fabs(c) <= 1e-10) continue;
    const double b = (c > 0) == (dir > 0) ? d->lb[j] : d->ub[j];
    if (std::fabs(b) >= ACTINF) return false;
    s += c * b;
  }
  *out = s;
  return true;
}

}  // namespace

int propobjrow(propdomain *d, workctr *work) {
  if (d->infeasible != 0 || d->obj == nullptr) {
    clearqueue(d);
    return d->infeasible;
  }
  if (d->search != nullptr) d->objupper = mipcutoffval(d->search);
  const double u = d->objupper;
  double mn;
  if (u < MIP_INF && objectiveextreme(d, 1, &mn)) {
    if (mn > u + 1e-9 * std::max(1.0, std::fabs(u))) {
      d->infeasible = 1;
    } else {
      objectivebounds(d, 1, std::max(0.0, u - mn), work);
      if (d->infeasible == 0) proppropagatek(d, work);
    }
  }
  clearqueue(d);
  return d->infeasible;
}

namespace {

// What to move the bound v that a row gives an integral column (coefficient a) outward before
// the usual rounding with IntFeasTol, so that it rounds past intboundroom.
inline double introom(const propdomain *d, double a) {
  return intboundroom(d->feastol, d->inttol, a) - d->inttol;
}

// Whether the bound v a row gives column j (an upper bound when upper) is worth applying: within
// HUGEBOUND, and for an integer column past the current bound after rounding, for a continuous
// one (v is first moved outward by a relative 1e-9) by more than a step of 1e-3 of its size or
// range. False leaves the column alone.
inline bool boundworthwhile(const propdomain *d, int32_t j, bool upper, bool integral, double *v) {
  if (std::fabs(*v) > HUGEBOUND) return false;
  if (integral) {
    return upper ? std::floor(*v + d->inttol) < d->ub[j] : std::ceil(*v - d->inttol) > d->lb[j];
  }
  *v += upper ? 1e-9 * std::max(1.0, std::fabs(*v)) : -1e-9 * std::max(1.0, std::fabs(*v));
  const double range = d->ub[j] - d->lb[j];
  const double minstep = 1e-3 * std::max(1.0, std::min(std::fabs(*v), range));
  return upper ? *v < d->ub[j] - minstep : *v > d->lb[j] + minstep;
}

// The columns of the search's root reduced-cost row by decreasing |d| (ties by index), made once
// for the row it belongs to (its block and LP value); false when there is no room for it.
bool rcorder(propdomain *d, const mipsearch *main) {
  if (d->rcord != nullptr && d->rcordsrc == main->rootrc && d->rcordz == main->rootrcz) return true;
  if (d->rcord == nullptr) {
    d->rcord = alloc<int32_t>(d->env, d->n);
    if (d->rcord == nullptr) return false;
  }
  const double *rc = main->rootrc;
  for (int32_t j = 0; j < d->n; ++j) d->rcord[j] = j;
  std::sort(d->rcord, d->rcord + d->n, [rc](int32_t a, int32_t b) {
    const double x = std::fabs(rc[a]);
    const double y = std::fabs(rc[b]);
    return x > y || (x == y && a < b);
  });
  d->rcordsrc = main->rootrc;
  d->rcordz = main->rootrcz;
  return true;
}

// The root's reduced-cost row of the search when the domain can use it: objective propagation
// on, reduced costs saved, no pool search, a linear objective and a finite cutoff. Else null.
const double *reducedcostrow(const propdomain *d, const mipsearch *search) {
  if (d->obj == nullptr || search == nullptr) return nullptr;
  const mipsearch *main = search->main != nullptr ? search->main : search;
  // The row is over the main search's columns: a domain over another problem (a copy of the
  // search, a sub-model) cannot use it.
  if (main->rootrc == nullptr || main->poolsearchmode >= 2 || d->prob->nq > 0 ||
      d->prob != &main->prob || !(mipcutoffval(search) < MIP_INF)) {
    return nullptr;
  }
  return main->rootrc;
}

// Reduced-cost fixing without the propagation that follows; *changed when a column was fixed.
// Returns the infeasible flag.
int rcfixing(propdomain *d, const mipsearch *search, bool *changed, workctr *work) {
  *changed = false;
  if (d->infeasible != 0) return 1;
  const double *rc = reducedcostrow(d, search);
  if (rc == nullptr) return 0;
  const mipsearch *main = search->main != nullptr ? search->main : search;
  const mipprob &p = *d->prob;
  const double u = mipcutoffval(search);
  const int32_t n = d->n;
  const size_t len = static_cast<size_t>(std::max(n, 1));
  const double *xs = rc + len;
  // z* from the saved point itself, so that the row and the point agree.
  double z = p.objcon;
  for (int32_t j = 0; j < n; ++j) z += p.obj[j] * xs[j];
  double rmin = z;
  for (int32_t j = 0; j < n; ++j) {
    const double r = rc[j];
    if (r == 0.0) continue;
    const double b = r > 0 ? d->lb[j] : d->ub[j];
    if (std::fabs(b) >= ACTINF) {
      if (work != nullptr) workadd(work, 2.0 * n * work->rate);
      return 0;
    }
    rmin += r * (b - xs[j]);
  }
  if (work != nullptr) workadd(work, 2.0 * n * work->rate);
  // Reduced costs and duals carry the LP's tolerances: a margin keeps the step on the safe side.
  const double margin = 1e-6 * std::max(1.0, std::fabs(u));
  if (rmin > u + margin) {
    d->infeasible = 1;
    clearqueue(d);
    return 1;
  }
  const double gap = u - rmin;
  // Largest |d| first: the walk ends at the first entry whose full move stays within the gap.
  const bool ordered = rcorder(d, main);
  int32_t visited = 0;
  for (int32_t k = 0; k < n && d->infeasible == 0; ++k) {
    const int32_t j = ordered ? d->rcord[k] : k;
    const double r = rc[j];
    ++visited;
    if (!(std::fabs(r) > gap + margin)) {
      if (ordered) break;
      continue;
    }
    // Only integer columns: a continuous one may stop anywhere between its bounds.
    if (!mipisint(p, j) || d->ub[j] - d->lb[j] != 1.0) continue;
    if (r > 0) {
      propchgbound(d, j, '<', d->lb[j], work);
    } else {
      propchgbound(d, j, '>', d->ub[j], work);
    }
    *changed = true;
  }
  if (work != nullptr) workadd(work, 4.0 * visited * work->rate);
  return d->infeasible;
}

}  // namespace

int propobjcutoff(propdomain *d, const mipsearch *search, workctr *work) {
  bool changed = false;
  if (rcfixing(d, search, &changed, work) != 0) return 1;
  if (changed && d->infeasible == 0) proppropagatek(d, work);
  return d->infeasible;
}

int propobjrowb(propdomain *d, double bound, workctr *work) {
  if (d->infeasible != 0 || d->obj == nullptr || !(std::fabs(bound) < MIP_INF)) {
    clearqueue(d);
    return d->infeasible;
  }
  double mx;
  if (objectiveextreme(d, -1, &mx)) {
    const double room = mx - bound + 1e-6;
    if (room < -9.999999999999999e-05) {
      d->infeasible = 1;
    } else {
      int32_t terms = 0;
      for (int32_t j = 0; j < d->n; ++j) terms += std::fabs(d->obj[j]) > 1e-10 ? 1 : 0;
      if (terms > 1) {
        objectivebounds(d, -1, std::max(0.0, room), work);
        if (d->infeasible == 0) proppropagatek(d, work);
      }
    }
  }
  clearqueue(d);
  return d->infeasible;
}

int propclique(propdomain *d, int32_t j, int v, int32_t mode, int32_t depth, workctr *work) {
  const mipcliquetab *t = d->cliques;
  if (t == nullptr || d->infeasible != 0 || j >= t->n) return d->infeasible;
  if (depth > MAXCLIQUEDEPTH) return 0;
  double visited = 0.0;
  mipcliqueeach(t, v == 1 ? j : ~j, [&](int32_t k) {
    for (int64_t e = t->beg[k]; e < t->beg[k + 1] && d->infeasible == 0; ++e) {
      const int32_t u = t->members[e];
      const int32_t c = u >= 0 ? u : ~u;
      visited += 1.0;
      if (c == j) continue;
      // The literal must be false: a plain literal puts its column at 0, a complemented one at 1.
      if (u >= 0) {
        if (d->ub[c] > 0.0) propchgbound(d, c, '<', 0.0, mode, depth + 1, work);
      } else {
        if (d->lb[c] < 1.0) propchgbound(d, c, '>', 1.0, mode, depth + 1, work);
      }
    }
    return d->infeasible == 0;
  });
  if (work != nullptr) workadd(work, 3.0 * visited * work->rate);
  return d->infeasible;
}

int propdomsetcliques(propdomain *d, const mipcliquetab *cliques, workctr *work) {
  d->cliques = cliques;
  if (cliques == nullptr) return d->infeasible;
  const mipprob &p = *d->prob;
  for (int32_t j = 0; j < p.n && j < cliques->n && d->infeasible == 0; ++j) {
    if (p.vtype[j] == 'C' || d->lb[j] != d->ub[j]) continue;
    if (d->lb[j] == 0.0 || d->lb[j] == 1.0) propclique(d, j, d->lb[j] == 1.0 ? 1 : 0, 2, 0, work);
  }
  return d->infeasible;
}

int propchgboundk(propdomain *d, int32_t entry, char sense, double value, workctr *work) {
  return propchgbound(d, entry, sense, value, work);
}

void propdomcommit(propdomain *d) {
  propdomdropsaves(d);
  // Only the listed entries moved since the last commit, unless bounds were written in bulk:
  // a dive that commits after every fixing then costs its changes, not the domain's size.
  for (int32_t q = 0; q < d->nchglb; ++q) {
    const int32_t e = d->chglb[q];
    d->poslb[e] = -1;
    d->clb[e] = d->lb[e];
  }
  for (int32_t q = 0; q < d->nchgub; ++q) {
    const int32_t e = d->chgub[q];
    d->posub[e] = -1;
    d->cub[e] = d->ub[e];
  }
  d->nchglb = 0;
  d->nchgub = 0;
  if (d->bulk != 0) {
    const size_t e = static_cast<size_t>(d->n) + static_cast<size_t>(propdomrows(d));
    std::memcpy(d->clb, d->lb, e * sizeof(double));
    std::memcpy(d->cub, d->ub, e * sizeof(double));
    d->bulk = 0;
  }
}

void propdomundo(propdomain *d, workctr *work) {
  // Upper bounds first, then lower bounds, each to its committed value; the activities follow
  // the bounds back.
  for (int32_t q = d->nchgub - 1; q >= 0; --q) {
    const int32_t e = d->chgub[q];
    const double old = d->ub[e];
    d->ub[e] = d->cub[e];
    if (e < d->n) actupdate(d, e, false, old, d->ub[e], 0, work);
    d->posub[e] = -1;
  }
  for (int32_t q = d->nchglb - 1; q >= 0; --q) {
    const int32_t e = d->chglb[q];
    const double old = d->lb[e];
    d->lb[e] = d->clb[e];
    if (e < d->n) actupdate(d, e, true, old, d->lb[e], 0, work);
    d->poslb[e] = -1;
  }
  d->nchglb = 0;
  d->nchgub = 0;
  clearqueue(d);
  d->infeasible = 0;
  recountfixed(d);
  propdomdropsaves(d);
}

void propdomdropsaves(propdomain *d) {
  if (d->nsave == 0 && d->ntrail == 0 && d->savelost == 0) return;
  for (int64_t t = 0; t < d->ntrail; ++t) {
    const propdomtrail &r = d->trail[t];
    (r.lower != 0 ? d->savelvlb : d->savelvub)[r.entry] = 0;
  }
  d->ntrail = 0;
  d->nsave = 0;
  d->savelost = 0;
  ++d->savegen;
}

int32_t propdomsavept(propdomain *d) {
  if (d->bulk != 0 || d->savelost != 0) return 0;
  const int64_t e = static_cast<int64_t>(d->n) + d->slackcap;
  if (d->savelvcap < e) {
    // Room for every entry; all levels are 0 while no point is set.
    if (d->nsave > 0) return 0;
    envfree(d->env, d->savelvlb);
    envfree(d->env, d->savelvub);
    d->savelvlb = static_cast<int32_t *>(envcalloc(d->env, static_cast<size_t>(e), sizeof(int32_t)));
    d->savelvub = static_cast<int32_t *>(envcalloc(d->env, static_cast<size_t>(e), sizeof(int32_t)));
    if (d->savelvlb == nullptr || d->savelvub == nullptr) {
      envfree(d->env, d->savelvlb);
      envfree(d->env, d->savelvub);
      d->savelvlb = d->savelvub = nullptr;
      d->savelvcap = 0;
      return 0;
    }
    d->savelvcap = e;
  }
  if (d->nsave == d->savecap) {
    const int32_t cap = std::max(16, 2 * d->savecap);
    auto *grown = static_cast<propdomsave *>(
        envrealloc(d->env, d->saves, sizeof(propdomsave) * static_cast<size_t>(cap)));
    if (grown == nullptr) return 0;
    d->saves = grown;
    d->savecap = cap;
  }
  d->saves[d->nsave++] = {d->ntrail, d->nchglb, d->nchgub, d->nfixed, d->infeasible};
  return d->nsave;
}

int propdomundoto(propdomain *d, int32_t level, workctr *work) {
  if (level < 1 || level > d->nsave || d->savelost != 0 || d->bulk != 0) return 1;
  const propdomsave at = d->saves[level - 1];
  // Latest records first: the earliest record of a side after the point holds its value there.
  for (int64_t t = d->ntrail - 1; t >= at.trail; --t) {
    const propdomtrail &r = d->trail[t];
    const int32_t e = r.entry;
    const bool lower = r.lower != 0;
    double &slot = lower ? d->lb[e] : d->ub[e];
    const double now = slot;
    slot = r.old;
    if (e < d->n && now != r.old) actupdate(d, e, lower, now, r.old, 0, work);
    (lower ? d->savelvlb : d->savelvub)[e] = r.prev;
  }
  d->ntrail = at.trail;
  // The change lists are in order of first change since the commit: what came after the point
  // is their tail.
  for (int32_t q = d->nchglb - 1; q >= at.nchglb; --q) d->poslb[d->chglb[q]] = -1;
  for (int32_t q = d->nchgub - 1; q >= at.nchgub; --q) d->posub[d->chgub[q]] = -1;
  d->nchglb = at.nchglb;
  d->nchgub = at.nchgub;
  d->nsave = level;
  clearqueue(d);
  d->infeasible = at.infeasible;
  d->nfixed = at.nfixed;
  return 0;
}

int propmodelrow(int side, propdomain *d, int32_t i, workctr *work) {
  if (i >= d->m) return propcutrow(side, d, i, work);
  const mipprob &p = *d->prob;
  const int32_t n = d->n;
  const double sl = d->lb[n + i];
  const double su = d->ub[n + i];
  // Side 1: activity <= bound; side -1: activity >= bound.
  double bound;
  double act;
  int32_t inf;
  if (side > 0) {
    bound = -sl;  // activity - rhs <= -sl
    act = d->minact[i];
    inf = d->mininf[i];
  } else {
    // The side activity >= rhs - su of a row whose slack is not closed: its slack's upper bound
    // comes from the row's own activities, which the bounds imply.
    if (su >= 1e-10) return 0;
    bound = -su;  // activity - rhs >= -su
    act = d->maxact[i];
    inf = d->maxinf[i];
  }
  if (inf > 1) return 0;
  if (d->ordready[i] == 0) orderrow(d, i);
  const int64_t beg = p.rbeg[i];
  const int64_t bin = d->ordbin[i];
  const int64_t end = p.rbeg[i + 1];
  const int32_t *ind = d->ordind;
  const double *val = d->ordval;
  // Binaries have finite bounds: only a general entry can contribute an infinite activity.
  if (inf == 1) {
    return proprowsparse(side, d, i, static_cast<int32_t>(bin - beg), ind + beg, val + beg, work);
  }
  // Room of the side over the entries' activity, against a tolerance that grows with the
  // activity's width.
  const double g = side > 0 ? bound - act : act - bound;
  const double eps = rowtol(d, i);
  if (work != nullptr) workadd(work, 5.0 * work->rate);
  if (g < -eps) {
    d->infeasible = 1;
    return 1;
  }
  // A side that the other activity cannot pass holds for every point, and no entry can move by
  // more than the spread.
  const bool active = side > 0 ? d->maxinf[i] > 0 || d->maxact[i] > bound + 1e-6
                               : d->mininf[i] > 0 || d->minact[i] < bound - 1e-6;
  if (!active || !(g <= d->spread[i] - 1e-6)) return 0;
  // Within the tolerance the row counts as exactly met, except in sub-MIPs nested twice or more.
  const bool clamp = d->submiplevel < 2;
  if (g < 0 && clamp) act = bound;
  int64_t scanned = 0;
  // General entries, largest reach first; rows of more than 1000 of them only in mode 3 or with
  // no room.
  if (d->mode > 2 || bin - beg <= 1000 || g <= 1e-10) {
    for (int64_t k = beg; k < bin; ++k) {
      const int32_t j = ind[k];
      const double a = val[k];
      ++scanned;
      if (std::fabs(a) < 1e-9) continue;
      // An entry whose range cannot take more than the room tightens nothing; once its range
      // over the problem's own bounds cannot either, no later entry can.
      const double room = side > 0 ? bound - act : act - bound;
      if ((d->ub[j] - (d->lb[j] + eps)) * std::fabs(a) <= room) {
        if ((p.ub[j] - (p.lb[j] + eps)) * std::fabs(a) <= room) break;
        continue;
      }
      bool cinf;
      const double c = side > 0 ? mincontrib(a, d->lb[j], d->ub[j], &cinf)
                                : maxcontrib(a, d->lb[j], d->ub[j], &cinf);
      if (cinf) continue;
      // Activity of the other entries.
      const double rest = act - c;
      // a * x_j <= bound - rest (side 1) or >= (side -1), rounded outward.
      double r = bound - rest;
      r = side > 0 ? r + 1e-12 * std::max(1.0, std::fabs(r))
                   : r - 1e-12 * std::max(1.0, std::fabs(r));
      double v = r / a;
      const bool upper = (a > 0) == (side > 0);
      const bool integral = mipisint(p, j);
      if (integral) v += upper ? introom(d, a) : -introom(d, a);
      if (!boundworthwhile(d, j, upper, integral, &v)) continue;
      if (rowchgbound(d, j, upper ? '<' : '>', v, work) != 0) return 1;
      // The row's own activity moved with the change; reread it.
      act = side > 0 ? d->minact[i] : d->maxact[i];
      inf = side > 0 ? d->mininf[i] : d->maxinf[i];
      if (inf > 0) {
        if (work != nullptr) workadd(work, 4.0 * static_cast<double>(scanned) * work->rate);
        return 0;
      }
      if (d->lb[j] - eps > d->ub[j]) {
        d->infeasible = 1;
        return 1;
      }
    }
  }
  // Binary entries, largest |a| first, from where the side's last scan stopped (every entry
  // before is fixed): an entry whose move away from the side's best value takes more than the
  // room is fixed at that value; the first one that fits ends the scan, and all later fit.
  double room = side > 0 ? bound - act : act - bound;
  if (room < 0 && clamp) room = 0;
  int32_t &pos = d->scanpos[2 * i + (side > 0 ? 0 : 1)];
  const int32_t nbin = static_cast<int32_t>(end - bin);
  int32_t q = pos;
  int rc = 0;
  for (; q < nbin; ++q) {
    const double alpha = side * val[bin + q];
    ++scanned;
    if (!(std::fabs(alpha) - eps > room)) break;
    const int32_t j = ind[bin + q];
    if (d->lb[j] == d->ub[j]) continue;
    if (rowchgbound(d, j, alpha > 0 ? '<' : '>', alpha > 0 ? 0.0 : 1.0, work) != 0 ||
        d->infeasible != 0) {
      rc = 1;
      break;
    }
  }
  pos = q;
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(scanned) * work->rate);
  return rc;
}

int proprowsparse(int side, propdomain *d, int32_t i, int32_t count, const int32_t *ind,
                  const double *val, workctr *work) {
  const mipprob &p = *d->prob;
  const int32_t n = d->n;
  // Side 1: activity - rhs <= -(slack lower bound); side -1: activity - rhs >= -(slack upper
  // bound). Read as alpha x_j <= room with alpha = side * a over the finite part of the others.
  double room;
  if (side > 0) {
    room = -d->lb[n + i] - d->minact[i];
  } else {
    if (d->ub[n + i] >= MIP_BNDINFTEST) return 0;
    room = d->maxact[i] + d->ub[n + i];
  }
  int32_t k = 0;
  double alpha = 0.0;
  for (; k < count; ++k) {
    alpha = side * val[k];
    const int32_t j = ind[k];
    if ((alpha > 0 && d->lb[j] <= -ACTINF) || (alpha < 0 && d->ub[j] >= ACTINF)) break;
  }
  if (work != nullptr)
    workadd(work, 4.0 * static_cast<double>(std::min(k + 1, count)) * work->rate);
  if (k == count) return 0;
  const double width = d->maxact[i] - d->minact[i];
  if (std::fabs(alpha) <= (width > 100.0 ? width * 1e-10 : 1e-8)) return 0;
  const int32_t j = ind[k];
  const bool integral = mipisint(p, j);
  double b = room / alpha;
  const double old = alpha > 0 ? d->ub[j] : d->lb[j];
  if (alpha > 0) {
    if (b >= old - 1e-6) return 0;
    if (integral) b = std::floor(b + introom(d, alpha) + d->inttol);
    if (b >= old - 1e-6) return 0;
    if ((b >= 1e8 && old >= ACTINF) || b <= -1e8) return 0;
  } else {
    if (b <= old + 1e-6) return 0;
    if (integral) b = std::ceil(b - introom(d, alpha) - d->inttol);
    if (b <= old + 1e-6) return 0;
    if ((b <= -1e8 && old <= -ACTINF) || b >= 1e8) return 0;
  }
  // A bound that moves a finite bound by less than its own magnitude updates the activities but
  // queues no rows: two rows over unbounded integers (x + y >= 3.2, x + y <= 3.5) would
  // otherwise push each other's bounds outward one unit per round without end.
  const bool significant =
      std::fabs(old - b) > std::max(std::min(std::fabs(old), std::fabs(b)), 1e-4);
  const int rc = propchgbound(d, j, alpha > 0 ? '<' : '>', b, significant ? d->mode : 0, 0, work);
  return rc != 0 ? 1 : 0;
}

namespace {

// Room for rows slack rows (columns and problem rows kept, cut rows left to be recomputed);
// false on allocation failure, the domain unchanged.
bool growslacks(propdomain *d, int32_t rows) {
  if (rows <= d->slackcap) return true;
  // A pinned domain's arrays stay where its readers hold them.
  if (d->pinned != 0) return false;
  ZLVenv *env = d->env;
  const int32_t cap = rows + 16;
  const int64_t e = static_cast<int64_t>(d->n) + cap;
  const size_t keepe = static_cast<size_t>(d->n) + static_cast<size_t>(d->m);
  const size_t keepr = static_cast<size_t>(d->m);
  double *b[4] = {alloc<double>(env, e), alloc<double>(env, e), alloc<double>(env, e),
                  alloc<double>(env, e)};
  int32_t *l[4] = {alloc<int32_t>(env, e), alloc<int32_t>(env, e), alloc<int32_t>(env, e),
                   alloc<int32_t>(env, e)};
  double *act[3] = {alloc<double>(env, cap), alloc<double>(env, cap), alloc<double>(env, cap)};
  int32_t *inf[3] = {alloc<int32_t>(env, cap), alloc<int32_t>(env, cap),
                     alloc<int32_t>(env, 2 * static_cast<int64_t>(cap) + d->prob->nsos)};
  char *inq = static_cast<char *>(envcalloc(env, static_cast<size_t>(cap), 1));
  bool ok = inq != nullptr;
  for (auto *q : b) ok = ok && q != nullptr;
  for (auto *q : l) ok = ok && q != nullptr;
  for (auto *q : act) ok = ok && q != nullptr;
  for (auto *q : inf) ok = ok && q != nullptr;
  if (!ok) {
    for (auto *q : b) envfree(env, q);
    for (auto *q : l) envfree(env, q);
    for (auto *q : act) envfree(env, q);
    for (auto *q : inf) envfree(env, q);
    envfree(env, inq);
    return false;
  }
  double **ob[4] = {&d->lb, &d->ub, &d->clb, &d->cub};
  for (int k = 0; k < 4; ++k) {
    if (keepe > 0) std::memcpy(b[k], *ob[k], keepe * sizeof(double));
    envfree(env, *ob[k]);
    *ob[k] = b[k];
  }
  d->bulk = 1;
  // Called on a clean domain: the change lists are empty and every marker is -1.
  int32_t **ol[4] = {&d->chglb, &d->chgub, &d->poslb, &d->posub};
  for (int k = 0; k < 4; ++k) {
    envfree(env, *ol[k]);
    *ol[k] = l[k];
  }
  std::fill(d->poslb, d->poslb + e, -1);
  std::fill(d->posub, d->posub + e, -1);
  double **oa[3] = {&d->minact, &d->maxact, &d->spread};
  for (int k = 0; k < 3; ++k) {
    if (keepr > 0) std::memcpy(act[k], *oa[k], keepr * sizeof(double));
    envfree(env, *oa[k]);
    *oa[k] = act[k];
  }
  int32_t **oi[3] = {&d->mininf, &d->maxinf, &d->queue};
  for (int k = 0; k < 3; ++k) {
    if (keepr > 0 && k < 2) std::memcpy(inf[k], *oi[k], keepr * sizeof(int32_t));
    envfree(env, *oi[k]);
    *oi[k] = inf[k];
  }
  envfree(env, d->inqueue);
  d->inqueue = inq;
  d->slackcap = cap;
  // The changed-row set starts over with the new rows.
  if (d->chgrows != nullptr) return changedrowset(d, cap);
  return true;
}

void dropcuts(propdomain *d) {
  d->ncut = 0;
  d->cutstamp = 0;
  d->partial = 0;
}

// Room for the cut rows' data: nz entries over rows cuts (the arrays are replaced). False on
// allocation failure.
bool cutarrays(propdomain *d, int32_t rows, int64_t nz) {
  ZLVenv *env = d->env;
  const int64_t zcap = std::max<int64_t>(nz, 1);
  for (void *a : {static_cast<void *>(d->cutbeg), static_cast<void *>(d->cutind),
                  static_cast<void *>(d->cutval), static_cast<void *>(d->cutrhs),
                  static_cast<void *>(d->cutsense), static_cast<void *>(d->cutcolbeg),
                  static_cast<void *>(d->cutcolrow), static_cast<void *>(d->cutcolval)}) {
    envfree(env, a);
  }
  d->cutbeg = alloc<int64_t>(env, rows + 1);
  d->cutind = alloc<int32_t>(env, zcap);
  d->cutval = alloc<double>(env, zcap);
  d->cutrhs = alloc<double>(env, rows);
  d->cutsense = alloc<char>(env, rows);
  d->cutcolbeg = alloc<int64_t>(env, static_cast<int64_t>(d->n) + 1);
  d->cutcolrow = alloc<int32_t>(env, zcap);
  d->cutcolval = alloc<double>(env, zcap);
  d->cutnzcap = zcap;
  return d->cutbeg != nullptr && d->cutind != nullptr && d->cutval != nullptr &&
         d->cutrhs != nullptr && d->cutsense != nullptr && d->cutcolbeg != nullptr &&
         d->cutcolrow != nullptr && d->cutcolval != nullptr;
}

// Copies the cut rows of a domain over the same problem (rows, column incidence and stamp); the
// destination is clean. False on allocation failure (no cut rows then).
bool copycuts(propdomain *d, const propdomain *src, workctr *work) {
  dropcuts(d);
  const int32_t rows = src->ncut;
  const int64_t nz = src->cutbeg[rows];
  if (!growslacks(d, d->m + rows) || !cutarrays(d, rows, nz)) return false;
  std::memcpy(d->cutbeg, src->cutbeg, (static_cast<size_t>(rows) + 1) * sizeof(int64_t));
  std::memcpy(d->cutrhs, src->cutrhs, static_cast<size_t>(rows) * sizeof(double));
  std::memcpy(d->cutsense, src->cutsense, static_cast<size_t>(rows));
  std::memcpy(d->cutcolbeg, src->cutcolbeg, (static_cast<size_t>(d->n) + 1) * sizeof(int64_t));
  if (nz > 0) {
    std::memcpy(d->cutind, src->cutind, static_cast<size_t>(nz) * sizeof(int32_t));
    std::memcpy(d->cutval, src->cutval, static_cast<size_t>(nz) * sizeof(double));
    std::memcpy(d->cutcolrow, src->cutcolrow, static_cast<size_t>(nz) * sizeof(int32_t));
    std::memcpy(d->cutcolval, src->cutcolval, static_cast<size_t>(nz) * sizeof(double));
  }
  d->ncut = rows;
  d->cutstamp = src->cutstamp;
  d->partial = src->partial;
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(nz + rows) * work->rate);
  return true;
}

// Copies the pool's LP cuts in as the domain's cut rows and builds their column incidence. The
// domain is clean (committed, queue empty). False on allocation failure (no cut rows then).
bool takecuts(propdomain *d, const cutpool *pool, workctr *work) {
  const int32_t count = poolcutcount(pool);
  // A cut that holds only below the node that found it is no row of a domain whose bounds are
  // used elsewhere in the tree.
  auto eligible = [](const mipcut *c) {
    return c != nullptr && poolcutnnz(c) > 0 && c->local == 0;
  };
  // A pinned domain takes the first cuts its room holds.
  const int32_t room = d->pinned != 0 ? d->slackcap - d->m : INT32_MAX;
  int64_t nz = 0;
  int32_t rows = 0;
  int32_t last = 0;  // pool positions before last hold the rows taken
  for (; last < count && rows < room; ++last) {
    const mipcut *c = poolcut(pool, last);
    if (!eligible(c)) continue;
    nz += poolcutnnz(c);
    ++rows;
  }
  int32_t left = 0;
  for (int32_t k = last; k < count; ++k) left += eligible(poolcut(pool, k)) ? 1 : 0;
  dropcuts(d);
  if (!growslacks(d, d->m + rows) || !cutarrays(d, rows, nz)) return false;
  std::fill(d->cutcolbeg, d->cutcolbeg + d->n + 1, 0);
  int32_t r = 0;
  int64_t q = 0;
  d->cutbeg[0] = 0;
  for (int32_t k = 0; k < last; ++k) {
    const mipcut *c = poolcut(pool, k);
    if (!eligible(c)) continue;
    const int64_t start = q;
    bool inrange = true;
    for (int32_t t = 0; t < poolcutnnz(c); ++t) {
      if (c->ind[t] < 0 || c->ind[t] >= d->n) inrange = false;
      d->cutind[q] = c->ind[t];
      d->cutval[q] = c->val[t];
      ++q;
    }
    // A row over columns the domain does not have is no row of its problem.
    if (!inrange) {
      q = start;
      continue;
    }
    d->cutrhs[r] = c->rhs;
    d->cutsense[r] = c->sense == '=' ? '=' : '<';
    d->cutbeg[++r] = q;
  }
  for (int64_t t = 0; t < q; ++t) ++d->cutcolbeg[d->cutind[t] + 1];
  for (int32_t j = 0; j < d->n; ++j) d->cutcolbeg[j + 1] += d->cutcolbeg[j];
  for (int32_t c = 0; c < r; ++c) {
    for (int64_t t = d->cutbeg[c]; t < d->cutbeg[c + 1]; ++t) {
      const int64_t at = d->cutcolbeg[d->cutind[t]]++;
      d->cutcolrow[at] = c;
      d->cutcolval[at] = d->cutval[t];
    }
  }
  for (int32_t j = d->n; j > 0; --j) d->cutcolbeg[j] = d->cutcolbeg[j - 1];
  d->cutcolbeg[0] = 0;
  d->ncut = r;
  d->cutstamp = propcutstamp(pool);
  d->partial = left > 0 ? 1 : 0;
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(q + count) * work->rate);
  return true;
}

}  // namespace

int propdompin(propdomain *d, int32_t rows) {
  const int32_t want = d->m + std::max(rows, 0);
  if (d->pinned == 0 && want > d->slackcap) {
    // The growth keeps the problem rows only: cut rows already held are taken over again.
    if (d->ncut > 0) {
      propdomcommit(d);
      clearqueue(d);
      dropcuts(d);
    }
    if (!growslacks(d, want)) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  d->pinned = 1;
  return 0;
}

void propdomsetcutrows(propdomain *d, const mipsearch *search) {
  d->cutrows = search != nullptr ? 1 : 0;
  d->cutsearch = search;
  if (search == nullptr && d->ncut > 0) {
    // The problem rows stay as they are; the cut slacks leave the committed state.
    propdomcommit(d);
    clearqueue(d);
    dropcuts(d);
  }
}

uint64_t propcutstamp(const cutpool *pool) {
  const int32_t count = poolcutcount(pool);
  if (count <= 0) return 0;
  // FNV-1a over the count and, per cut, its record address, length and rhs bits.
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](uint64_t v) {
    for (int k = 0; k < 8; ++k) {
      h ^= (v >> (8 * k)) & 0xffU;
      h *= 1099511628211ULL;
    }
  };
  mix(static_cast<uint64_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const mipcut *c = poolcut(pool, k);
    mix(reinterpret_cast<uintptr_t>(c));
    if (c == nullptr) continue;
    mix(static_cast<uint64_t>(poolcutnnz(c)));
    uint64_t bits;
    std::memcpy(&bits, &c->rhs, sizeof(bits));
    mix(bits);
  }
  return h == 0 ? 1 : h;
}

int propdomrebuild(ZLVenv *env, propdomain *d, const propdomain *source, workctr *work) {
  propdomcommit(d);
  int rc = 0;
  bool took = false;
  if (d->cutrows != 0 && d->cutsearch != nullptr) {
    const cutpool *pool = d->cutsearch->pool;
    if (propcutstamp(pool) != d->cutstamp) {
      // Problem rows and SOS sets waiting in the queue go on waiting, in their order; the old
      // cut rows leave it. A set is kept as -m - 1 - k, below every row side.
      int32_t kept = 0;
      auto *wait = static_cast<int32_t *>(
          envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(d->nqueue, 1))));
      if (wait != nullptr) {
        const int32_t rows = propdomrows(d);
        for (int32_t q = 0; q < d->nqueue; ++q) {
          const int32_t e = d->queue[q];
          if (e >= rows) {
            wait[kept++] = -d->m - 1 - (e - rows);
          } else if ((e >= 0 ? e : ~e) < d->m) {
            wait[kept++] = e;
          }
        }
      }
      clearqueue(d);
      if (takecuts(d, pool, work)) {
        took = true;
      } else {
        dropcuts(d);
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      }
      for (int32_t q = 0; q < kept; ++q) {
        const int32_t e = wait[q];
        if (e < -d->m) {
          sosenqueue(d, -d->m - 1 - e);
        } else {
          enqueueside(d, e >= 0 ? e : ~e, e >= 0);
        }
      }
      envfree(env, wait);
    }
  }
  if (source != nullptr && source != d) {
    propdomcopy(d, source, work);
  } else if (source == nullptr) {
    slackbounds(d, 0);
    computeactivities(d, work);
    computeobjective(d);
    recountfixed(d);
    if (d->m > 0) std::memset(d->scanpos, 0, 2 * static_cast<size_t>(d->m) * sizeof(int32_t));
  } else if (took) {
    slackbounds(d, d->m);
    computecutactivities(d, work);
  }
  const int32_t from = source == nullptr ? 0 : d->m;
  for (int32_t i = from; i < propdomrows(d) && d->infeasible == 0; ++i) {
    if (rowinfeasible(d, i)) d->infeasible = 1;
  }
  if (source == nullptr || took) deriveslacks(d, from);
  // Cut rows just taken over are propagated (with whatever else waits), and the result
  // committed: cuts hold for every point the search looks for.
  if (took && d->mode > 0 && d->infeasible == 0) {
    for (int32_t i = d->m; i < propdomrows(d); ++i) {
      enqueuerow(d, i);
    }
    proppropagatek(d, work);
    recountfixed(d);
  }
  if (d->infeasible != 0) clearqueue(d);
  propdomcommit(d);
  return rc;
}

int propdomsync(ZLVenv *env, propdomain *d, workctr *work) {
  return propdomrebuild(env, d, d, work);
}

void propdomcopyq(propdomain *src, propdomain *const dst[2], workctr *work) {
  const mipprob &p = *src->prob;
  double units = 0.0;
  auto copyact = [&](propdomain *d, int32_t i) {
    d->minact[i] = src->minact[i];
    d->maxact[i] = src->maxact[i];
    d->mininf[i] = src->mininf[i];
    d->maxinf[i] = src->maxinf[i];
    if (i < d->m) {
      d->scanpos[2 * i] = src->scanpos[2 * i];
      d->scanpos[2 * i + 1] = src->scanpos[2 * i + 1];
    }
  };
  // The rows whose activities the source moved, with their slacks, into both destinations.
  if (src->chgrows != nullptr) {
    while (src->nchgrows > 0) {
      const int32_t i = src->chgrows[--src->nchgrows];
      src->inchgrows[i] = 0;
      const int32_t e = src->n + i;
      for (int t = 0; t < 2; ++t) {
        propdomain *d = dst[t];
        if (d == nullptr || d == src || i >= propdomrows(d)) continue;
        copyact(d, i);
        d->spread[i] = src->spread[i];
        d->lb[e] = d->clb[e] = src->lb[e];
        d->ub[e] = d->cub[e] = src->ub[e];
      }
      units += 28.0;
    }
  }
  for (int t = 0; t < 2; ++t) {
    propdomain *d = dst[t];
    if (d == nullptr || d == src) continue;
    clearqueue(d);
    propdomdropsaves(d);
    // The rows the destination moved itself take the source's activities.
    if (d->chgrows != nullptr) {
      while (d->nchgrows > 0) {
        const int32_t i = d->chgrows[--d->nchgrows];
        d->inchgrows[i] = 0;
        if (i < propdomrows(src)) copyact(d, i);
        units += 4.0;
      }
    }
    // The entries that either domain moved since its last commit; without a changed-row set the
    // rows of their columns as well.
    auto reset = [&](int32_t e) {
      d->lb[e] = d->clb[e] = src->lb[e];
      d->ub[e] = d->cub[e] = src->ub[e];
      d->poslb[e] = -1;
      d->posub[e] = -1;
      units += 5.0;
    };
    auto copyrows = [&](int32_t e) {
      if (e >= d->n) {
        copyact(d, e - d->n);
        return;
      }
      for (int64_t k = p.cbeg[e]; k < p.cbeg[e + 1]; ++k) copyact(d, p.cind[k]);
      if (src->ncut > 0) {
        for (int64_t k = src->cutcolbeg[e]; k < src->cutcolbeg[e + 1]; ++k) {
          copyact(d, src->m + src->cutcolrow[k]);
        }
      }
      units += 4.0 * static_cast<double>(p.cbeg[e + 1] - p.cbeg[e]);
    };
    const int32_t *lists[4] = {d->chglb, d->chgub, src->chglb, src->chgub};
    const int32_t counts[4] = {d->nchglb, d->nchgub, src->nchglb, src->nchgub};
    const bool byrows[4] = {d->chgrows != nullptr, d->chgrows != nullptr, src->chgrows != nullptr,
                            src->chgrows != nullptr};
    for (int k = 0; k < 4; ++k) {
      for (int32_t q = 0; q < counts[k]; ++q) {
        reset(lists[k][q]);
        if (!byrows[k]) copyrows(lists[k][q]);
      }
    }
    d->nchglb = 0;
    d->nchgub = 0;
    const int32_t rows = std::min(propdomrows(d), propdomrows(src));
    if (rows > 0) std::memcpy(d->spread, src->spread, static_cast<size_t>(rows) * sizeof(double));
    d->infeasible = src->infeasible;
    d->nfixed = src->nfixed;
    d->objmin = src->objmin;
    d->objmax = src->objmax;
    d->objmininf = src->objmininf;
    d->objmaxinf = src->objmaxinf;
  }
  if (work != nullptr) workadd(work, (units + 10.0) * work->rate);
}

int propcutrow(int side, propdomain *d, int32_t i, workctr *work) {
  const int32_t n = d->n;
  const int32_t c = i - d->m;
  const int64_t beg = d->cutbeg[c];
  const int64_t end = d->cutbeg[c + 1];
  const double sl = d->lb[n + i];
  const double su = d->ub[n + i];
  if (side < 0 && su >= 1e-10) return 0;
  const int32_t inf = side > 0 ? d->mininf[i] : d->maxinf[i];
  if (inf > 1) return 0;
  if (inf == 1) {
    return proprowsparse(side, d, i, static_cast<int32_t>(end - beg), d->cutind + beg,
                         d->cutval + beg, work);
  }
  // Room of the side: side 1 keeps activity - rhs <= -sl, side -1 keeps it >= -su.
  double g = side > 0 ? -sl - d->minact[i] : d->maxact[i] + su;
  const double width = d->maxact[i] - d->minact[i];
  const double eps = width > 100.0 ? width * 1e-6 : 9.999999999999999e-05;
  if (work != nullptr) workadd(work, 4.0 * work->rate);
  if (g < -eps) {
    d->infeasible = 1;
    return 1;
  }
  // Only a side that the other activity can pass has anything to tighten.
  const int32_t oinf = side > 0 ? d->maxinf[i] : d->mininf[i];
  const bool active =
      side > 0 ? oinf > 0 || d->maxact[i] + sl > 1e-6 : oinf > 0 || d->minact[i] + su < -1e-6;
  if (!active || !(g <= d->spread[i] - 1e-6)) return 0;
  if (d->submiplevel < 2) g = std::max(g, 0.0);
  const mipprob &p = *d->prob;
  for (int64_t k = beg; k < end; ++k) {
    const int32_t j = d->cutind[k];
    const double alpha = side * d->cutval[k];
    if (!(g < std::fabs(alpha) * (d->ub[j] - (d->lb[j] + eps)))) continue;
    const bool integral = mipisint(p, j);
    int rc = 0;
    // Continuous columns: the bound is widened by a relative 1e-9 against rounding, and a move
    // below 1e-3 of the range (at least 1e-3) is not worth the rows it would queue.
    const double minstep =
        1e-3 *
        std::max(1.0, std::min(d->ub[j] - d->lb[j], std::fabs(d->lb[j]) + std::fabs(d->ub[j])));
    if (alpha > eps * 1e-4) {
      double v = d->lb[j] + g / alpha;
      v = integral ? std::floor(v + introom(d, alpha) + d->inttol)
                   : v + 1e-9 * std::max(1.0, std::fabs(v));
      if (std::fabs(v) < HUGEBOUND && (integral || v < d->ub[j] - minstep)) {
        rc = rowchgbound(d, j, '<', v, work);
      }
    } else if (alpha < -eps * 1e-4) {
      double v = d->ub[j] + g / alpha;
      v = integral ? std::ceil(v - introom(d, alpha) - d->inttol)
                   : v - 1e-9 * std::max(1.0, std::fabs(v));
      if (std::fabs(v) < HUGEBOUND && (integral || v > d->lb[j] + minstep)) {
        rc = rowchgbound(d, j, '>', v, work);
      }
    }
    if (rc != 0) return 1;
    if (d->lb[j] - eps > d->ub[j]) {
      d->infeasible = 1;
      return 1;
    }
  }
  if (work != nullptr) workadd(work, 10.0 * static_cast<double>(end - beg) * work->rate);
  return 0;
}

int propchgbndprop(propdomain *d, int32_t entry, char sense, double value, workctr *work) {
  if (d->infeasible == 0) (void)propchgbound(d, entry, sense, value, work);
  return proppropagatek(d, work);
}

void propdomsetproofs(propdomain *d, const obbtproofset *proofs) {
  d->npqueue = 0;
  d->proofs = proofs;
  envfree(d->env, d->pqueue);
  envfree(d->env, d->pinqueue);
  d->pqueue = nullptr;
  d->pinqueue = nullptr;
  d->pcap = 0;
}

int propproofrow(propdomain *d, int32_t row, workctr *work) {
  const obbtproofset *ps = d->proofs;
  if (d->infeasible != 0) return 1;
  if (ps == nullptr || row < 0 || row >= obbtproofcount(ps) || ps->removed[row] != 0) return 0;
  // A row derived with the cutoff row holds only for points at or below that cutoff.
  if (ps->cutoff[row] < MIP_INF &&
      (d->obj == nullptr || d->search == nullptr || !(d->objupper <= ps->cutoff[row]))) {
    return 0;
  }
  const mipprob &p = *d->prob;
  const int64_t beg = ps->beg[row];
  const int64_t end = ps->beg[row + 1];
  const double bound = ps->rhs[row];
  auto activity = [&](int32_t *inf) {
    double act = 0.0;
    *inf = 0;
    for (int64_t k = beg; k < end; ++k) {
      bool cinf;
      const double c = mincontrib(ps->val[k], d->lb[ps->ind[k]], d->ub[ps->ind[k]], &cinf);
      if (cinf) {
        ++*inf;
      } else if (std::fabs(c) > TINY) {
        act = roundmin(act + c);
      }
    }
    return act;
  };
  int32_t inf = 0;
  double act = activity(&inf);
  if (work != nullptr) workadd(work, 6.0 * static_cast<double>(end - beg) * work->rate);
  if (inf > 1) return 0;
  const double tol = d->feastol * std::max(1.0, std::fabs(bound));
  if (inf == 0 && act > bound + tol) {
    d->infeasible = 1;
    return 1;
  }
  for (int64_t k = beg; k < end; ++k) {
    const int32_t j = ps->ind[k];
    const double a = ps->val[k];
    if (std::fabs(a) < 1e-9) continue;
    bool cinf;
    const double c = mincontrib(a, d->lb[j], d->ub[j], &cinf);
    double rest;
    if (inf == 1) {
      if (!cinf) continue;
      rest = act;
    } else {
      rest = act - c;
    }
    // a * x_j <= bound - rest, rounded outward.
    double r = bound - rest;
    r += 1e-12 * std::max(1.0, std::fabs(r));
    double v = r / a;
    const bool upper = a > 0;
    const bool integral = mipisint(p, j);
    if (integral) v += upper ? introom(d, a) : -introom(d, a);
    if (!boundworthwhile(d, j, upper, integral, &v)) continue;
    // As for the model's rows: a slight move from the one infinite contribution queues nothing.
    const double old = upper ? d->ub[j] : d->lb[j];
    const bool slight =
        inf == 1 && std::fabs(old) < ACTINF &&
        !(std::fabs(old - v) > std::max(std::min(std::fabs(old), std::fabs(v)), 1e-4));
    const int rc = propchgbound(d, j, upper ? '<' : '>', v, slight ? 0 : 2, 0, work);
    if (rc != 0) return 1;
    // Other columns of the row may have moved through cliques and implications as well.
    act = activity(&inf);
    if (inf > 1) return 0;
  }
  return 0;
}

int proppropagatek(propdomain *d, workctr *work) {
  const double start = work != nullptr ? work->work : 0.0;
  const double limit = d->worklimit < MIP_INF ? d->worklimit * WORK_TICKSPERUNIT : MIP_INF;
  if (d->obj != nullptr && d->search != nullptr) {
    d->objupper = mipcutoffval(d->search);
    d->objlower = objlowerlimit(d->search);
  }
  if (d->infeasible == 0 && objectiveinfeasible(d)) d->infeasible = 1;
  if (d->proofs != nullptr) growproofs(d);
  // A stopped domain stays stopped until propdomclrstop: it propagates nothing.
  bool stop = d->stopped != 0;
  bool more = true;
  // The loop runs in rounds of 100 pops per row; after a round in which the minimum of the
  // root's reduced-cost row rose, reduced-cost fixing has its turn.
  d->rcrow = reducedcostrow(d, d->search);
  d->rcrise = 0;
  const int64_t nsos = d->sosbeg != nullptr ? d->prob->nsos : 0;
  const int64_t roundlen =
      std::min<int64_t>(100 * (static_cast<int64_t>(propdomrows(d)) + nsos + d->pcap), 2000000000);
  int64_t pops = 0;
  // A long loop looks at the solve's limits (time, work, interrupt) every LIMITCHECKTICKS.
  double lastcheck = start;
  while (more && d->infeasible == 0 && !stop) {
    while (d->infeasible == 0 && d->nqueue > 0 && pops < roundlen) {
      ++pops;
      // The entry queued last: a row side or an SOS set.
      const int32_t e = d->queue[--d->nqueue];
      const int32_t rows = propdomrows(d);
      int rc;
      if (e >= rows) {
        d->insos[e - rows] = 0;
        rc = propsos(d, e - rows, work);
      } else if (e >= 0) {
        d->inqueue[e] = static_cast<char>(d->inqueue[e] & ~1);
        rc = propmodelrow(1, d, e, work);
      } else {
        d->inqueue[~e] = static_cast<char>(d->inqueue[~e] & ~2);
        rc = propmodelrow(-1, d, ~e, work);
      }
      // The objective against its limits after every propagator: a domain that lifted its
      // objective minimum past the cutoff holds no point of interest.
      if (rc != 0 || objectiveinfeasible(d)) {
        d->infeasible = 1;
        break;
      }
      if (work != nullptr && work->work - start > limit) {
        stop = true;
        break;
      }
      if (work != nullptr && work->work - lastcheck >= LIMITCHECKTICKS) {
        lastcheck = work->work;
        if (limitcheck(d->env, work) != 0) {
          stop = true;
          break;
        }
      }
    }
    // The proof rows once the queue is empty; what they change queues rows again.
    while (d->infeasible == 0 && !stop && d->npqueue > 0) {
      const int32_t k = d->pqueue[--d->npqueue];
      d->pinqueue[k] = 0;
      if (propproofrow(d, k, work) != 0) break;
      stop = work != nullptr && work->work - start > limit;
    }
    // The nonlinear rows once the linear ones are done, one at a time: what a row changes
    // queues the linear rows of its columns, which go first again.
    while (d->infeasible == 0 && !stop && d->nqueue == 0 && d->npqueue == 0 && d->nqqueue > 0) {
      const int32_t t = d->qqueue[--d->nqqueue];
      d->qinqueue[t] = 0;
      if (propquadrow(d, t, work) != 0 || objectiveinfeasible(d)) {
        d->infeasible = 1;
        break;
      }
      stop = work != nullptr && work->work - start > limit;
    }
    // The function rows last, one at a time, in the same way.
    while (d->infeasible == 0 && !stop && d->nqueue == 0 && d->npqueue == 0 &&
           d->nqqueue == 0 && d->nfqueue > 0) {
      const int32_t t = d->fqueue[--d->nfqueue];
      d->finqueue[t] = 0;
      if (propfuncrow(d, t, work) != 0 || objectiveinfeasible(d)) {
        d->infeasible = 1;
        break;
      }
      stop = work != nullptr && work->work - start > limit;
    }
    more = d->nqueue > 0 || d->npqueue > 0 || d->nqqueue > 0 || d->nfqueue > 0;
    if (d->infeasible == 0 && !stop && (!more || pops >= roundlen)) {
      pops = 0;
      if (d->rcrise != 0) {
        d->rcrise = 0;
        bool changed = false;
        rcfixing(d, d->search, &changed, work);
        more = d->infeasible == 0 &&
               (d->nqueue > 0 || d->npqueue > 0 || d->nqqueue > 0 || d->nfqueue > 0);
      }
    }
  }
  d->rcrow = nullptr;
  if (stop) d->stopped = 1;
  if (d->infeasible == 0 && objectiveinfeasible(d)) d->infeasible = 1;
  clearqueue(d);
  if (d->infeasible == 0 && d->keeppending == 0) propdomcommit(d);
  return d->infeasible;
}

void propqueueall(propdomain *d) {
  for (int32_t i = 0; i < propdomrows(d); ++i) enqueuerow(d, i);
  for (int32_t t = 0; t < d->nqrows; ++t) qenqueue(d, t);
  for (int32_t t = 0; t < d->nfrows; ++t) fenqueue(d, t);
  if (d->sosbeg != nullptr) {
    for (int32_t k = 0; k < d->prob->nsos; ++k) sosenqueue(d, k);
  }
}

int propsos(propdomain *d, int32_t k, workctr *work) {
  if (d->infeasible != 0) return 1;
  const mipprob &p = *d->prob;
  const double t = d->inttol;
  const int32_t b = p.sosbeg[k];
  const int32_t e = p.sosbeg[k + 1];
  double units = 3.0 + 3.0 * (e - b);
  // The first and the last forced member, by position in the set.
  int32_t f1 = -1;
  int32_t f2 = -1;
  for (int32_t q = b; q < e; ++q) {
    const int32_t j = p.sosind[q];
    if (d->lb[j] > t || d->ub[j] < -t) {
      if (f1 < 0) f1 = q;
      f2 = q;
    }
  }
  int rc = 0;
  if (f1 >= 0 && (p.sostype[k] == 1 || p.sostype[k] == 2)) {
    int32_t lo = f1;
    int32_t hi = f1;
    if (p.sostype[k] == 1) {
      rc = f2 != f1 ? 1 : 0;
    } else if (f2 - f1 > 1) {
      rc = 1;
    } else {
      lo = f2 > f1 ? f1 : f1 - 1;
      hi = f2 > f1 ? f2 : f1 + 1;
    }
    for (int32_t q = b; q < e && rc == 0; ++q) {
      if (q >= lo && q <= hi) continue;
      const int32_t j = p.sosind[q];
      units += 1.0;
      if (d->ub[j] > 0.0) rc = propchgbound(d, j, '<', 0.0, d->mode, 0, work);
      if (rc == 0 && d->lb[j] < 0.0) rc = propchgbound(d, j, '>', 0.0, d->mode, 0, work);
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return rc;
}

int propquadrow(propdomain *d, int32_t t, workctr *work) {
  if (d->infeasible != 0) return 1;
  if (t < 0 || t >= d->nqrows) return 0;
  const mipprob &p = *d->prob;
  int32_t nlin = 0, nq = 0;
  const int32_t *lind = nullptr, *qrow = nullptr, *qcol = nullptr;
  const double *lval = nullptr, *qval = nullptr;
  double rhs = 0.0;
  char sense = '<';
  if (t < p.nqc) {
    nlin = p.qclbeg[t + 1] - p.qclbeg[t];
    lind = p.qclind + p.qclbeg[t];
    lval = p.qclval + p.qclbeg[t];
    nq = p.qcqbeg[t + 1] - p.qcqbeg[t];
    qrow = p.qcqrow + p.qcqbeg[t];
    qcol = p.qcqcol + p.qcqbeg[t];
    qval = p.qcqval + p.qcqbeg[t];
    rhs = p.qcrhs[t];
  } else {
    const int32_t u = t - p.nqc;
    nlin = p.bilbeg[u + 1] - p.bilbeg[u];
    lind = p.bilind + p.bilbeg[u];
    lval = p.bilval + p.bilbeg[u];
    nq = 1;
    qrow = p.billeft + u;
    qcol = p.bilright + u;
    qval = p.bilcoef + u;
    rhs = p.bilrhs[u];
    sense = p.bilsense[u];
  }
  if (work != nullptr) workadd(work, 3.0 * work->rate);
  // Side d reads d * (activity) <= d * rhs, with the feasibility tolerance of room.
  for (const double dir : {1.0, -1.0}) {
    if ((dir > 0 && sense == '>') || (dir < 0 && sense == '<')) continue;
    const double room = dir * rhs + d->feastol * std::max(1.0, std::fabs(rhs));
    // The side's least activity over the bounds: beyond the room the row cannot be met.
    const double low = qrowminact(nlin, lind, lval, nq, qrow, qcol, qval, d->lb, d->ub, work, dir);
    if (low > ACT_NOBOUND && low > room) return 1;
    int infeasible = 0;
    int32_t count = 0;
    bndrowtightenq(d->lb, d->ub, p.vtype, nlin, lind, lval, ACTINF, d->inttol, dir * room, dir, nq,
                   qrow, qcol, qval, d->qcols, d->qsq, d->qalo, d->qahi, d->qminc, &infeasible,
                   &count, d->qoutcol, d->qoutlb, d->qoutub, work);
    if (infeasible != 0) return 1;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t j = d->qoutcol[k];
      const bool integral = mipisint(p, j);
      // The bounds come from square roots and quotients: they move outward by a relative 1e-9
      // before they are applied (an integral column's rounding already has its tolerance).
      double u = d->qoutub[k];
      if (u < d->ub[j] - 9.999999999999999e-06 && u < ACTINF) {
        u = integral ? std::floor(u + d->inttol) : u + 1e-9 * std::max(1.0, std::fabs(u));
        if (u < d->ub[j] && propchgbound(d, j, '<', u, d->mode, 0, work) != 0) return 1;
      }
      double l = d->qoutlb[k];
      if (l > d->lb[j] + 9.999999999999999e-06 && l > -ACTINF) {
        l = integral ? std::ceil(l - d->inttol) : l - 1e-9 * std::max(1.0, std::fabs(l));
        if (l > d->lb[j] && propchgbound(d, j, '>', l, d->mode, 0, work) != 0) return 1;
      }
      if (work != nullptr) workadd(work, 7.0 * work->rate);
    }
    if (d->infeasible != 0) return 1;
  }
  return 0;
}

int propfuncrow(propdomain *d, int32_t t, workctr *work) {
  if (d->infeasible != 0) return 1;
  if (t < 0 || t >= d->nfrows) return 0;
  const mipprob &p = *d->prob;
  const nlrow *row = p.frrows[t];
  if (row == nullptr || nlrowtype(row) == NLROW_NL) return 0;
  const int32_t y = nlrowresvar(row);
  const int32_t x = nlrowargvar(row);
  if (y < 0 || y >= d->n || x < 0 || x >= d->n || x == y) return 0;
  if (work != nullptr) workadd(work, 6.0 * work->rate);
  // The result's range gets the tolerance of the row check as room: a point whose result lies
  // that far outside the function's values is still a point of the row.
  auto room = [&](double v) { return d->feastol * std::max(1.0, std::fabs(v)); };
  double ly = d->lb[y];
  double uy = d->ub[y];
  if (ly > -ACTINF) ly -= room(ly);
  if (uy < ACTINF) uy += room(uy);
  double lx = d->lb[x];
  double ux = d->ub[x];
  int empty = 0;
  nlrowprop(d->env, row, nullptr, &ly, &uy, &lx, &ux, &empty, work);
  if (empty != 0) return 1;
  // The result's bounds that the argument's range gives take the room again; an integral
  // column's bounds are rounded with the integrality tolerance.
  if (ly > -ACTINF) ly -= room(ly);
  if (uy < ACTINF) uy += room(uy);
  auto lower = [&](int32_t j, double v) {
    if (!(v > d->lb[j] + 1e-7) || !(std::fabs(v) < HUGEBOUND)) return 0;
    if (mipisint(p, j)) v = std::ceil(v - d->inttol);
    if (!(v > d->lb[j] + 1e-7)) return 0;
    return propchgbound(d, j, '>', v, d->mode, 0, work);
  };
  auto upper = [&](int32_t j, double v) {
    if (!(v < d->ub[j] - 1e-7) || !(std::fabs(v) < HUGEBOUND)) return 0;
    if (mipisint(p, j)) v = std::floor(v + d->inttol);
    if (!(v < d->ub[j] - 1e-7)) return 0;
    return propchgbound(d, j, '<', v, d->mode, 0, work);
  };
  if (lower(x, lx) != 0 || upper(x, ux) != 0 || lower(y, ly) != 0 || upper(y, uy) != 0) return 1;
  return d->infeasible;
}

double propdomminform(const propdomain *d, int32_t len, const int32_t *ind, const double *val) {
  double s = 0.0;
  for (int32_t k = 0; k < len; ++k) {
    bool inf;
    const double c = mincontrib(val[k], d->lb[ind[k]], d->ub[ind[k]], &inf);
    if (inf) return -MIP_INF;
    s = roundmin(s + c);
  }
  return s;
}

}  // namespace zelvon
