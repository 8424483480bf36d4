// Relaxation-induced neighbourhoods: the columns on which the node's LP point agrees with the
// incumbent are fixed first, then the closest others, and the rest is solved as a sub-MIP.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "mip/heuristics/heur.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// xorshift64*: the heuristics' own random stream.
uint64_t rngnext(uint64_t *state) {
  uint64_t x = *state != 0 ? *state : 0x9e3779b97f4a7c15ULL;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  *state = x;
  return x * 0x2545f4914f6cdd1dULL;
}

double rngdbl(uint64_t *state) { return static_cast<double>(rngnext(state) >> 11) * (1.0 / 9007199254740992.0); }

}  // namespace

void heurfixorder(const mipprob &p, uint64_t *rng, const double *xlp, const double *ref, const double *target,
                  const double *rc, std::vector<int32_t> &out, int32_t *agreeing) {
  std::vector<double> key;
  std::vector<char> listed(static_cast<size_t>(p.n), 0);
  out.clear();
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j)) continue;
    out.push_back(j);
    key.push_back((xlp != nullptr ? std::fabs(xlp[j] - ref[j]) : 0.0) + rngdbl(rng) * 1e-6);
    listed[j] = 1;
  }
  // Continuous SOS members whose target is zero.
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      const int32_t j = p.sosind[q];
      if (mipisint(p, j) || listed[j] != 0 || std::fabs(target[j]) > 1e-5) continue;
      const double v = xlp != nullptr ? std::fabs(xlp[j]) : 0.0;
      out.push_back(j);
      key.push_back(v > 1e-5 ? v : 0.0);
      listed[j] = 1;
    }
  }
  std::vector<size_t> order(out.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
  std::vector<int32_t> cols(order.size());
  std::vector<double> keys(order.size());
  for (size_t q = 0; q < order.size(); ++q) {
    cols[q] = out[order[q]];
    keys[q] = key[order[q]];
  }
  size_t a = 0;
  while (a < keys.size() && keys[a] <= 1e-6) ++a;
  // Agreeing columns: the largest reduced costs first; the others: the smallest disagreement.
  for (size_t q = 0; q < keys.size(); ++q) {
    const double r = rc != nullptr ? std::fabs(rc[cols[q]]) : 0.0;
    keys[q] = q < a ? r + rngdbl(rng) * 1e-6 : keys[q] + r * 1e-10 + rngdbl(rng) * 1e-10;
  }
  std::vector<size_t> idx(keys.size());
  std::iota(idx.begin(), idx.end(), size_t{0});
  std::stable_sort(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(a),
                   [&](size_t x, size_t y) { return keys[x] > keys[y]; });
  std::stable_sort(idx.begin() + static_cast<std::ptrdiff_t>(a), idx.end(),
                   [&](size_t x, size_t y) { return keys[x] < keys[y]; });
  out.resize(idx.size());
  for (size_t q = 0; q < idx.size(); ++q) out[q] = cols[idx[q]];
  if (agreeing != nullptr) *agreeing = static_cast<int32_t>(a);
}

int heurrins(mipnode *node, mipworker *worker, uint64_t *rng, int mode, int *adjust, double *objout,
             double fraction, double budget, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  if (p.n < 30) return 0;
  // The reference point: the incumbent, else the search's guide point.
  const double *ref = miphassol(s) != 0 ? mipincumbentx(s) : nullptr;
  if (ref == nullptr) mipguideget(s, worker, &ref, nullptr, nullptr);
  if (ref == nullptr) return 0;
  const nodelpinfo *info = node->data->lp;
  const double *xlp = info != nullptr ? info->x : nullptr;
  const double *rc = info != nullptr ? info->rc : nullptr;
  // Now and then the incumbent itself is the target, the more rarely the wider the gap.
  const double *target = xlp != nullptr ? xlp : ref;
  if (xlp != nullptr) {
    const double best = mipbestsolobj(s);
    const double lpv = node->data->lpval;
    const double g = (best - lpv) / (std::max(std::fabs(best), std::fabs(lpv)) + 1e-6);
    const uint64_t K = g >= 1.0 ? 50 : g >= 0.5 ? 20 : g >= 0.1 ? 15 : 10;
    if (rngnext(rng) % K == 0) target = ref;
  }
  std::vector<int32_t> cols;
  int32_t agreeing = 0;
  heurfixorder(p, rng, xlp, ref, target, rc, cols, &agreeing);
  workadd(work, 10.0 * p.n * work->rate);
  const int32_t leading = mode == 0 ? agreeing : 0;
  if (mode != 0) fraction = mipheurstats(s).rinsfrac;
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  std::vector<double> targets(cols.size());
  for (size_t q = 0; q < cols.size(); ++q) {
    const int32_t j = cols[q];
    const double v = mipisint(p, j) ? std::floor(target[j] + 0.5) : target[j];
    targets[q] = std::min(ub[j], std::max(lb[j], v));
  }
  double obj = MIP_INF, nodes = -1.0;
  int status = 0;
  const int rc2 = heurfixprop(HEUR_RINS, node, worker, static_cast<int32_t>(cols.size()), cols.data(), nullptr,
                              fraction, budget, targets.data(), leading, 0, 0, &obj, &status, &nodes, work);
  if (objout != nullptr) *objout = obj;
  if (adjust != nullptr && rc2 == 0 && status != ZLV_LOADED && obj >= MIP_INF) {
    if (status == ZLV_NODE_LIMIT) {
      *adjust = std::min(*adjust, 0) + 1;
    } else if (nodes <= 1.0 && (status == ZLV_OPTIMAL || status == ZLV_INFEASIBLE ||
                                status == ZLV_INF_OR_UNBD || status == ZLV_CUTOFF)) {
      *adjust = std::max(*adjust, 0) - 1;
    }
  }
  return rc2;
}

void heurfreq(mipsearch *s, int adjust) {
  heurstats &hs = mipheurstats(s);
  if (adjust == 0) return;
  hs.rinsfrac += 0.01 * adjust;
  if (adjust < 0) hs.rinsfrac = std::max(hs.rinsfrac, 0.1);
  if (adjust > 0) hs.rinsfrac = std::min(hs.rinsfrac, 0.99);
}

}  // namespace zelvon
