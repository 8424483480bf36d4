// The slam heuristic.
#include "mip/heuristics/heurslam.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heursetvalue.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t ROUNDS = 20;
// A value further than this from an integer is fractional.
constexpr double FRACTOL = 1e-5;

}  // namespace

// The result is the lower of the two neighbouring values whose hits are counted over the rounds. A
// fractional 2.3 gives 2, so 2 and 3 are counted; an integral 3 above its lower bound also gives
// 2, while at its lower bound it gives 3.
double heurslambase(double x, double lb, double ub) {
  if (lb == ub) return lb;
  const double r = std::floor(x + 0.5);
  if (x - std::floor(x) > FRACTOL) return r;
  return r > lb ? r - 1.0 : r;
}

// A column is fixed only when all rounds agree: with 20 rounds, up 20 gives base + 1 and down 20
// gives base, but 19 to 1 leaves fixed false. The returned value means something only when fixed
// is set.
double heurslamfix(double base, int32_t up, int32_t down, int32_t rounds, bool *fixed) {
  *fixed = up == rounds || down == rounds;
  return up < down ? base : base + 1.0;
}

int heurslam(mipnode *node, workctr *work) { return heurslamrun(node, nullptr, work); }

int heurslamrun(mipnode *node, double *objout, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &P = s->prob;
  const int32_t n = P.n;
  const nodelpinfo *lp = node->data->lp;
  if (lp == nullptr || lp->x == nullptr || s->domain == nullptr) return 0;
  const size_t N = static_cast<size_t>(std::max(n, 1));
  std::vector<double> x(lp->x, lp->x + n), o(N, 0.0), base(N, 0.0);
  std::vector<int32_t> up(N, 0), down(N, 0);
  const double *lb0 = mipcurlb(s), *ub0 = mipcurub(s);
  const std::vector<double> lb(lb0, lb0 + n), ub(ub0, ub0 + n);
  for (int32_t j = 0; j < n; ++j) base[j] = heurslambase(x[j], lb[j], ub[j]);
  // Seeded once before the rounds, so the draws run on from round to round instead of repeating.
  uint64_t rng = static_cast<uint64_t>(static_cast<int64_t>(env->par[P_Seed].i) + 120);
  std::vector<double> score;
  std::vector<int32_t> list;
  for (int32_t round = 0; round < ROUNDS; ++round) {
    // Each round gets its own domain, so fixings and infeasibility do not carry over to the next.
    propdomain *dom = propdomfromsearch(env, s, 1e100, work);
    if (dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    if (propdominfeas(dom) == 0) {
      score.clear();
      list.clear();
      for (int32_t j = 0; j < n; ++j) {
        if (!mipisint(P, j)) continue;
        const double f = x[j] - std::floor(x[j]);
        score.push_back(std::min(f, 1.0 - f));
        list.push_back(j);
      }
      const int64_t len = static_cast<int64_t>(list.size());
      if (len > 0) sortdblasci(len, score.data(), list.data());
      for (int64_t k = 0; k < len; ++k) {
        // Only list is shuffled; score no longer matches it from here on and is not read again
        // before it is rebuilt.
        if (rngint(&rng) % 10 == 3) std::swap(list[k], list[rngint(&rng) % len]);
      }
      // o takes the value each column ends the round with: where the domain holds it, its lower
      // bound; where the value could not be reached, the value itself (a slammed column).
      std::vector<char> slammed(N, 0);
      for (int64_t k = 0; k < len; ++k) {
        const int32_t j = list[k];
        const double f = x[j] - std::floor(x[j]);
        // For x = 2.3 a draw above 0.3 rounds down to 2, any other up to 3.
        const double v0 = rngdbl(&rng) > f ? std::floor(x[j]) : std::ceil(x[j]);
        const double v = std::max(dom->lb[j], std::min(dom->ub[j], v0));
        // Once the domain is infeasible, the remaining columns skip propagation and are slammed
        // too.
        if (propdominfeas(dom) == 0 && heursetvalue(dom, j, work, v) == 0) continue;
        o[j] = std::max(dom->lb[j], v);
        slammed[j] = 1;
      }
      // Read after the whole pass, because the set-value step may settle on the neighbouring
      // value.
      for (int32_t j = 0; j < n; ++j) {
        if (slammed[j] == 0) o[j] = dom->lb[j];
      }
      workadd(work, 3.0 * n * work->rate);
    }
    propdomfree(env, &dom);
    for (int32_t j = 0; j < n; ++j) {
      if (!mipisint(P, j)) continue;
      // A value other than base or base + 1 counts for neither side, which rules out fixing that
      // column.
      if (o[j] == base[j]) {
        ++down[j];
      } else if (o[j] == base[j] + 1.0) {
        ++up[j];
      }
    }
  }
  std::vector<double> blb(lb), bub(ub);
  for (int32_t j = 0; j < n; ++j) {
    if (!mipisint(P, j)) continue;
    bool fixed = false;
    const double v = heurslamfix(base[j], up[j], down[j], ROUNDS, &fixed);
    if (fixed) blb[j] = bub[j] = v;
  }
  // Columns without a unanimous result keep their copied bounds and are left to the sub-MIP.
  return submipsolve(HEUR_FEASPUMP, node, nullptr, n > 0 ? blb.data() : nullptr,
                     n > 0 ? bub.data() : nullptr, 1, MIP_INF, 1, nullptr, objout, nullptr, nullptr,
                     nullptr, work);
}

}  // namespace zelvon
