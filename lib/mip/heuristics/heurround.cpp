// Rounding trials: ordered fixing lists from the node's LP point or the tree's value ranges for
// the fix-and-propagate trial.
//
// Each list is built in parts, each part sorted by its own key with the sort family (whose
// order of equal keys is fixed, so a run is reproducible). The search's problem holds no
// quadratic, product or function rows, so the gates on such rows always pass here.
#include "mip/heuristics/heurround.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heurarrays.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

double roundnear(double v) { return std::floor(v + 0.5); }

double clampto(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

bool isintegral(double x, double tol) { return x - std::floor(x + tol) <= tol; }

// The list of one trial: columns with a key each (the key array later holds the targets), and a
// listed mark per column.
struct fixlist {
  heurarray<int32_t> cols;
  heurarray<double> keys;
  heurarray<char> listed;
  int32_t len = 0;
  fixlist(ZLVenv *env, int32_t n)
      : cols(env, static_cast<size_t>(std::max(n, 1)), false),
        keys(env, static_cast<size_t>(std::max(n, 1)), false),
        listed(env, static_cast<size_t>(std::max(n, 1)), true) {}
  bool ok() const { return cols.ok() && keys.ok() && listed.ok(); }
  void add(int32_t j, double key) {
    cols[len] = j;
    keys[len] = key;
    listed[j] = 1;
    ++len;
  }
  // Sorts the entries from position from on by their keys.
  void sortpart(int32_t from, bool ascending) {
    if (ascending) {
      sortdblasci(len - from, keys.get() + from, cols.get() + from);
    } else {
      sortdbldesci(len - from, keys.get() + from, cols.get() + from);
    }
  }
  // Replaces the keys by the LP values rounded and clamped into the bounds.
  void roundedtargets(const double *x, const double *lb, const double *ub) {
    for (int32_t q = 0; q < len; ++q) {
      const int32_t j = cols[q];
      keys[q] = clampto(roundnear(x[j]), lb[j], ub[j]);
    }
  }
};

// Number of SOS constraints each column belongs to (count has room for every column).
void soscounts(const mipprob &p, int32_t *count) {
  std::fill(count, count + p.n, 0);
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) count[p.sosind[q]]++;
  }
}

// The total work of the search and its copies.
double totalwork(const mipsearch *s, const workctr *work) { return mipsumtimer(s, -1, work); }

}  // namespace

int heurfracround(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction,
                  double budget) {
  *objout = MIP_INF;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr || info->rc == nullptr) return 0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  const double *x = info->x;
  const double *r = info->rc;
  const double tol = s->inttol;
  fixlist l(env, p.n);
  if (!l.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // Fractional integer columns, closest to an integer first.
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j) || ub[j] == lb[j] || isintegral(x[j], tol)) continue;
    const double f = x[j] - std::floor(x[j]);
    l.add(j, std::min(f, 1.0 - f));
  }
  l.sortpart(0, true);
  workcharge(work, 5.0 * p.n);
  // Integral integer columns, largest reduced cost first.
  int32_t from = l.len;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j) || ub[j] == lb[j] || !isintegral(x[j], tol)) continue;
    l.add(j, std::max(std::fabs(r[j]), 1e-6));
  }
  l.sortpart(from, false);
  // Continuous SOS members at zero, those in most sets first.
  from = l.len;
  if (p.nsos > 0) {
    heurarray<int32_t> in(env, static_cast<size_t>(p.n), false);
    if (!in.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    soscounts(p, in.get());
    for (int32_t k = 0; k < p.nsos; ++k) {
      for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
        const int32_t j = p.sosind[q];
        if (mipisint(p, j) || l.listed[j] != 0 || std::fabs(x[j]) >= 1e-5) continue;
        l.add(j, in[j]);
      }
    }
    l.sortpart(from, false);
  }
  l.roundedtargets(x, lb, ub);
  workcharge(work, 5.0 * l.len);
  budget = std::min(budget, 1e4 * (p.m + p.n) + totalwork(s, work));
  return heurfixprop(HEUR_FRACROUND, node, worker, l.len, l.cols.get(), nullptr, fraction, budget,
                     l.keys.get(), 0, 0, 1, objout, nullptr, nullptr, work);
}

int heurcontfix(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction) {
  *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const nodelpinfo *info = node->data->lp;
  if (p.n == 0 || p.nint == p.n || info == nullptr || info->x == nullptr || info->rc == nullptr) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  const double *x = info->x;
  const double *r = info->rc;
  fixlist l(env, p.n);
  heurarray<char> excluded(env, static_cast<size_t>(p.n), true);
  if (!l.ok() || !excluded.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // Columns the LP point alone settles: one matrix entry, none at all, or a continuous column
  // that every row pushes one way (inequality rows with coefficients of one sign).
  for (int32_t j = 0; j < p.n; ++j) {
    const int64_t len = p.cbeg[j + 1] - p.cbeg[j];
    if (len == 1) {
      excluded[j] = 1;
      continue;
    }
    if (mipisint(p, j)) continue;
    if (len == 0) {
      excluded[j] = 1;
      continue;
    }
    int32_t up = 0, down = 0;
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
      const bool eq = p.sense[p.cind[q]] == '=';
      if (eq || p.cval[q] > 0.0) ++up;
      if (eq || p.cval[q] <= 0.0) ++down;
    }
    if (up == 0 || down == 0) excluded[j] = 1;
  }
  workcharge(work, 2.0 * static_cast<double>(p.nnz) + p.n);
  for (int32_t j = 0; j < p.n; ++j) {
    if (mipisint(p, j) || excluded[j] != 0 || ub[j] == lb[j]) continue;
    l.add(j, std::fabs(r[j]));
  }
  if (l.len == 0) return 0;
  l.sortpart(0, false);
  const int32_t from = l.len;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j) || excluded[j] != 0 || ub[j] == lb[j]) continue;
    l.add(j, std::fabs(r[j]));
  }
  l.sortpart(from, false);
  for (int32_t q = 0; q < l.len; ++q) {
    const int32_t j = l.cols[q];
    l.keys[q] = mipisint(p, j) ? roundnear(x[j]) : x[j];
  }
  const double budget = 1e4 * (p.m + p.n) + totalwork(s, work);
  return heurfixprop(HEUR_CONTFIX, node, worker, l.len, l.cols.get(), nullptr, fraction, budget,
                     l.keys.get(), 0, 0, 1, objout, nullptr, nullptr, work);
}

int heurintround(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction) {
  *objout = MIP_INF;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  const double *x = info->x;
  const double *r = info->rc;
  const double tol = s->inttol;
  fixlist l(env, p.n);
  heurarray<int32_t> in(env, static_cast<size_t>(p.n), false);
  if (!l.ok() || !in.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  soscounts(p, in.get());
  // Integral integer columns in more than one row, and SOS members at zero; largest reduced
  // cost first.
  for (int32_t j = 0; j < p.n; ++j) {
    if (ub[j] == lb[j]) continue;
    const bool intcol = mipisint(p, j) && isintegral(x[j], tol) && p.cbeg[j + 1] - p.cbeg[j] > 1;
    const bool sosat0 = in[j] > 0 && std::fabs(x[j]) <= tol;
    if (!intcol && !sosat0) continue;
    l.add(j, std::max(r != nullptr ? std::fabs(r[j]) : 0.0, 1e-6));
  }
  l.sortpart(0, false);
  // The node's branching candidates, closest to an integer first.
  const int32_t from = l.len;
  for (int32_t q = 0; q < std::max(0, info->ncand[0]); ++q) {
    const int32_t j = info->cand[q];
    if (j < 0 || j >= p.n || l.listed[j] != 0) continue;
    const double f = x[j] - std::floor(x[j]);
    l.add(j, std::min(f, 1.0 - f));
  }
  l.sortpart(from, true);
  l.roundedtargets(x, lb, ub);
  const double budget = 0.05 * totalwork(s, work);
  const int32_t minfixed = static_cast<int32_t>(std::trunc(0.8 * p.n));
  return heurfixprop(HEUR_INTROUND, node, worker, l.len, l.cols.get(), nullptr, fraction, budget,
                     l.keys.get(), 0, minfixed, 0, objout, nullptr, nullptr, work);
}

int heurboundround(mipnode *node, mipworker *worker, double *objout, workctr *work) {
  *objout = MIP_INF;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double *x = info->x;
  const double tol = s->inttol;
  fixlist l(env, p.n);
  if (!l.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t freeint = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j) || lb[j] == ub[j]) continue;
    ++freeint;
    if (x[j] <= lb[j] + tol || x[j] >= ub[j] - tol) l.add(j, roundnear(x[j]));
  }
  workcharge(work, 2.0 * p.n);
  if (freeint > 2 * l.len) return 0;
  double budget = 1e4 * (p.m + p.n) + 0.1 * totalwork(s, work);
  if (freeint <= 100) budget += 3.0 * s->main->rootwork;
  return heurfixprop(HEUR_INTROUND, node, worker, l.len, l.cols.get(), nullptr, 1.0, budget,
                     l.keys.get(), l.len, 0, 1, objout, nullptr, nullptr, work);
}

int heurcandround(mipnode *node, mipworker *worker, double *objout, workctr *work,
                  double fraction) {
  *objout = MIP_INF;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  // The trial orders the branching candidates by the gap between their two estimates; the node
  // LP record of this search holds no estimates (they are never set), so there is nothing to
  // order.
  (void)worker;
  (void)work;
  (void)fraction;
  return 0;
}

void heurrangeends(bool integer, double a, double b, double *lo, double *hi) {
  if (!integer) {
    *lo = a;
    *hi = b;
    return;
  }
  *lo = std::ceil(a - 1e-5);
  *hi = std::floor(b + 1e-5);
  if (*hi - *lo < -0.5) {
    *lo = std::floor(a + 1e-5);
    *hi = std::ceil(b - 1e-5);
  }
}

int heurrangefix(mipnode *node, mipworker *worker, double *objout, workctr *work) {
  *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  if (2.0 * p.n > 2e9) return 0;
  const double *seenlo = worker->seenlo;
  const double *seenhi = worker->seenhi;
  if (seenlo == nullptr || seenhi == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  const double *inc = miphassol(s) != 0 ? mipincumbentx(s) : nullptr;
  const size_t cap = 2 * static_cast<size_t>(std::max(p.n, 1));
  heurarray<int32_t> cols(env, cap, false);
  heurarray<double> keys(env, cap, false), targets(env, cap, false);
  heurarray<char> senses(env, cap, false);
  if (!cols.ok() || !keys.ok() || !targets.ok() || !senses.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t len = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    double a = seenlo[j], b = seenhi[j];
    if (inc != nullptr) {
      a = std::min(a, inc[j]);
      b = std::max(b, inc[j]);
    }
    // A column no LP reached (and no incumbent) has no range to fix it to.
    if (a > b) continue;
    double lo, hi;
    heurrangeends(mipisint(p, j), a, b, &lo, &hi);
    if (lb[j] + 1e-6 < lo) {
      cols[len] = j;
      senses[len] = '>';
      targets[len] = lo;
      keys[len] = b - a;
      ++len;
    }
    if (hi < ub[j] - 1e-6) {
      cols[len] = j;
      senses[len] = '<';
      targets[len] = hi;
      keys[len] = b - a;
      ++len;
    }
  }
  workcharge(work, 3.0 * p.n);
  if (len <= 0.1 * p.n + 5) return 0;
  sortdblascdic(len, keys.get(), targets.get(), cols.get(), senses.get());
  const double budget = 0.05 * totalwork(s, work);
  const int32_t minfixed = static_cast<int32_t>(std::trunc(0.5 * p.n));
  return heurfixprop(HEUR_RANGEFIX, node, worker, len, cols.get(), senses.get(), 0.9, budget,
                     targets.get(), 0, minfixed, 0, objout, nullptr, nullptr, work);
}

namespace {

// The objective output of an entry: the caller's, or the local one when it wants none.
double *entryobj(heurargs &a, double *local) { return a.objout != nullptr ? a.objout : local; }

}  // namespace

int heurfracroundentry(heurargs &a) {
  double local = MIP_INF;
  double *obj = entryobj(a, &local);
  return heurfracround(a.node, a.worker, obj, a.work, a.fraction, a.budget);
}

int heurcontfixentry(heurargs &a) {
  double local = MIP_INF;
  double *obj = entryobj(a, &local);
  return heurcontfix(a.node, a.worker, obj, a.work, a.fraction);
}

int heurintroundentry(heurargs &a) {
  double local = MIP_INF;
  double *obj = entryobj(a, &local);
  if (a.mode == 1) return heurboundround(a.node, a.worker, obj, a.work);
  return heurintround(a.node, a.worker, obj, a.work, a.fraction);
}

int heurcandroundentry(heurargs &a) {
  double local = MIP_INF;
  double *obj = entryobj(a, &local);
  return heurcandround(a.node, a.worker, obj, a.work, a.fraction);
}

int heurrangefixentry(heurargs &a) {
  double local = MIP_INF;
  double *obj = entryobj(a, &local);
  return heurrangefix(a.node, a.worker, obj, a.work);
}

}  // namespace zelvon
