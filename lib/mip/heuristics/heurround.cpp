// Rounding trials: the node's LP point becomes an ordered fixing list with targets for the
// fix-and-propagate trial.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/heuristics/heur.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

struct fixlist {
  std::vector<int32_t> cols;
  std::vector<double> keys;
  std::vector<char> listed;
  explicit fixlist(int32_t n) : listed(static_cast<size_t>(std::max(n, 0)), 0) {}
  void add(int32_t j, double key) {
    cols.push_back(j);
    keys.push_back(key);
    listed[j] = 1;
  }
  // Sorts the entries from position from on by their keys (ascending or descending).
  void sortpart(size_t from, bool ascending) {
    std::vector<size_t> order(cols.size() - from);
    for (size_t k = 0; k < order.size(); ++k) order[k] = from + k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return ascending ? keys[a] < keys[b] : keys[a] > keys[b];
    });
    std::vector<int32_t> c(order.size());
    std::vector<double> k(order.size());
    for (size_t q = 0; q < order.size(); ++q) {
      c[q] = cols[order[q]];
      k[q] = keys[order[q]];
    }
    std::copy(c.begin(), c.end(), cols.begin() + static_cast<std::ptrdiff_t>(from));
    std::copy(k.begin(), k.end(), keys.begin() + static_cast<std::ptrdiff_t>(from));
  }
};

double roundhalf(double v) { return std::floor(v + 0.5); }

bool isintegral(double x, double tol) { return x - std::floor(x + tol) <= tol; }

// Number of SOS constraints each column belongs to.
std::vector<int32_t> soscounts(const mipprob &p) {
  std::vector<int32_t> c(static_cast<size_t>(p.n), 0);
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) c[p.sosind[q]]++;
  }
  return c;
}

// Targets: the rounded LP values, clamped into the node's bounds.
std::vector<double> roundedtargets(const fixlist &l, const double *x, const propdomain *dom) {
  std::vector<double> t(l.cols.size());
  for (size_t q = 0; q < l.cols.size(); ++q) {
    const int32_t j = l.cols[q];
    t[q] = std::min(dom->ub[j], std::max(dom->lb[j], roundhalf(x[j])));
  }
  return t;
}

}  // namespace

int heurfracround(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction,
                  double budget) {
  *objout = MIP_INF;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr || info->rc == nullptr) return 0;
  const mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const propdomain *dom = worker->dom;
  const double *x = info->x;
  const double *r = info->rc;
  const double tol = s->inttol;
  fixlist l(p.n);
  // Fractional integer columns, closest to an integer first.
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j) || dom->ub[j] == dom->lb[j] || isintegral(x[j], tol)) continue;
    const double f = x[j] - std::floor(x[j]);
    l.add(j, std::min(f, 1.0 - f));
  }
  l.sortpart(0, true);
  workadd(work, 5.0 * p.n * work->rate);
  // Integral integer columns, largest reduced cost first.
  size_t from = l.cols.size();
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j) || dom->ub[j] == dom->lb[j] || !isintegral(x[j], tol)) continue;
    l.add(j, std::max(std::fabs(r[j]), 1e-6));
  }
  l.sortpart(from, false);
  // Continuous SOS members at zero, those in most sets first.
  from = l.cols.size();
  if (p.nsos > 0) {
    const std::vector<int32_t> in = soscounts(p);
    for (int32_t k = 0; k < p.nsos; ++k) {
      for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
        const int32_t j = p.sosind[q];
        if (mipisint(p, j) || l.listed[j] != 0 || std::fabs(x[j]) >= 1e-5) continue;
        l.add(j, in[j]);
      }
    }
    l.sortpart(from, false);
  }
  std::vector<double> targets = roundedtargets(l, x, dom);
  workadd(work, 5.0 * static_cast<double>(l.cols.size()) * work->rate);
  const double total = work->work;
  budget = std::min(budget, 1e4 * (p.m + p.n) + total);
  return heurfixprop(HEUR_FRACROUND, node, worker, static_cast<int32_t>(l.cols.size()), l.cols.data(), nullptr,
                     fraction, budget, targets.data(), 0, 0, 1, objout, nullptr, nullptr, work);
}

int heurintround(mipnode *node, mipworker *worker, double *objout, workctr *work, double fraction) {
  *objout = MIP_INF;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  const mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const propdomain *dom = worker->dom;
  const double *x = info->x;
  const double *r = info->rc;
  const double tol = s->inttol;
  fixlist l(p.n);
  std::vector<int32_t> in;
  if (p.nsos > 0) in = soscounts(p);
  // Integral integer columns in more than one row, and SOS members at zero; largest reduced
  // cost first.
  for (int32_t j = 0; j < p.n; ++j) {
    if (dom->ub[j] == dom->lb[j]) continue;
    const bool intcol = mipisint(p, j) && isintegral(x[j], tol) && p.cbeg[j + 1] - p.cbeg[j] > 1;
    const bool sosat0 = !in.empty() && in[j] > 0 && std::fabs(x[j]) <= tol;
    if (!intcol && !sosat0) continue;
    l.add(j, std::max(r != nullptr ? std::fabs(r[j]) : 0.0, 1e-6));
  }
  l.sortpart(0, false);
  // The node's branching candidates, closest to an integer first.
  const size_t from = l.cols.size();
  for (int32_t q = 0; q < std::max(0, info->ncand[0]); ++q) {
    const int32_t j = info->cand[q];
    if (j < 0 || j >= p.n || l.listed[j] != 0) continue;
    const double f = x[j] - std::floor(x[j]);
    l.add(j, std::min(f, 1.0 - f));
  }
  l.sortpart(from, true);
  std::vector<double> targets = roundedtargets(l, x, dom);
  const double budget = 0.05 * work->work;
  const int32_t minfixed = static_cast<int32_t>(std::trunc(0.8 * p.n));
  return heurfixprop(HEUR_INTROUND, node, worker, static_cast<int32_t>(l.cols.size()), l.cols.data(), nullptr,
                     fraction, budget, targets.data(), 0, minfixed, 0, objout, nullptr, nullptr, work);
}

}  // namespace zelvon
