// Integer-equation reasoning at the root.
#include "mip/search/mipinteq.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "presolve/driver/predrvsteps.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double FIXEDRANGE = 1e-10;
// A coefficient or right-hand side counts as integral within this after the division by the
// gcd.
constexpr double RHSTOL = 1e-4;
constexpr double COEFTOL = 1e-9;
// Bounds beyond this magnitude are not moved to a residue.
constexpr double RESIDUEBOUND = 2e9;

bool nearint(double v, double tol) { return std::fabs(v - std::round(v)) <= tol; }

// The least value not below lo (rising) or the largest not above it (falling) congruent to r
// modulo h.
int64_t residuebound(int64_t lo, int64_t r, int64_t h, bool rising) {
  if (rising) return lo + (((r - lo) % h) + h) % h;
  return lo - (((lo - r) % h) + h) % h;
}

}  // namespace

int mipinteqtighten(mipsearch *s, mipnode *node, int32_t count, const int32_t *cols,
                    const double *coef, double rhs, workctr *work) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  ZLVenv *env = mipenv(main);
  // Without a node the bounds go to the search domain, which the parallel phase leaves alone.
  if (env->par[P_ZELV_PAR_MIPBDSTRENGTH].i == 0 || count <= 1 || main->domain == nullptr ||
      (node == nullptr && mipinparallel(main) != 0) || mipdominfeas(main) != 0) {
    return 0;
  }
  // A node's bound changes are recorded with the node in the parallel phase and applied to the
  // search domain at once outside it.
  auto tighten = [&](int32_t j, char sense, double value) {
    return node != nullptr ? mipaddbdchg(main, &node->data->pend, j, sense, work, value)
                           : mipchgbound(main, j, sense, work, value);
  };
  const mipprob &p = main->prob;
  const double *lb = mipcurlb(main);
  const double *ub = mipcurub(main);
  std::vector<int32_t> col;
  std::vector<double> val;
  double b = rhs;
  bool equal = true;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = cols[k];
    if (ub[j] - lb[j] <= FIXEDRANGE) {
      b -= coef[k] * lb[j];
      continue;
    }
    if (p.vtype[j] == 'C') return 0;
    if (!col.empty() && std::fabs(coef[k]) != std::fabs(val[0])) equal = false;
    col.push_back(j);
    val.push_back(coef[k]);
  }
  if (work != nullptr) workadd(work, 2.0 * count * work->rate);
  if (col.size() < 2) return 0;
  if (equal && nearint(b / std::fabs(val[0]), RHSTOL)) return 0;
  const int32_t k = static_cast<int32_t>(col.size());
  const double g = realgcdarray(k, val.data());
  if (g < 0.001 || g > 10000.0) return 0;
  std::vector<double> a(val.size());
  for (int32_t q = 0; q < k; ++q) {
    const double v = val[q] / g;
    // Only an equation whose coefficients the gcd divides exactly is reasoned on.
    if (!nearint(v, COEFTOL) || std::fabs(v) > 1e9) return 0;
    a[q] = std::round(v);
  }
  const double bg = b / g;
  if (std::fabs(bg) > 1e6) return 0;
  if (!nearint(bg, RHSTOL)) {
    // No integer point meets the equation: through a node, as an upper bound below the first
    // column's lower bound.
    if (node != nullptr) return tighten(col[0], '<', lb[col[0]] - 1.0);
    main->domain->dom->infeasible = 1;
    return 0;
  }
  const int64_t r = static_cast<int64_t>(std::round(bg));
  std::vector<double> others(a.size());
  int rc = gcdtree(env, k, a.data(), others.data(), work);
  if (rc != 0) return rc;
  for (int32_t q = 0; q < k; ++q) {
    const double h = others[q];
    if (h == 0.0 || h == 1.0 || h > 1e8) continue;
    const int32_t j = col[q];
    const int64_t hm = static_cast<int64_t>(h);
    const int64_t ai = static_cast<int64_t>(a[q]);
    if (std::gcd(std::llabs(ai), hm) != 1) break;
    // a x = r modulo h, with a prime to h: x = r a^-1 modulo h.
    const int64_t inv = ai >= 0 ? premodinverse(ai, hm) : hm - premodinverse(-ai, hm);
    const int64_t res =
        static_cast<int64_t>((static_cast<__int128>(((r % hm) + hm) % hm) * inv) % hm);
    if (std::fabs(lb[j]) < RESIDUEBOUND) {
      const double nl = static_cast<double>(
          residuebound(static_cast<int64_t>(std::llround(lb[j])), res, hm, true));
      if (nl > lb[j]) rc = tighten(j, '>', nl);
    }
    if (rc == 0 && std::fabs(ub[j]) < RESIDUEBOUND && mipdominfeas(main) == 0) {
      const double nu = static_cast<double>(
          residuebound(static_cast<int64_t>(std::llround(ub[j])), res, hm, false));
      if (nu < ub[j]) rc = tighten(j, '<', nu);
    }
    break;
  }
  return rc;
}

int mipeqaggrgcd(mipsearch *s, workctr *work) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  if (main->domain == nullptr || mipdominfeas(main) != 0) return 0;
  const mipprob &p = main->prob;
  const double *lb = mipcurlb(main);
  const double *ub = mipcurub(main);
  std::vector<double> sum(static_cast<size_t>(p.n), 0.0);
  std::vector<double> unfixed;
  double rhs = 0.0;
  int32_t rows = 0;
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.sense[i] != '=') continue;
    unfixed.clear();
    bool integer = true;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && integer; ++q) {
      const int32_t j = p.rind[q];
      if (ub[j] - lb[j] <= FIXEDRANGE) continue;
      integer = p.vtype[j] != 'C';
      unfixed.push_back(p.rval[q]);
    }
    if (!integer || unfixed.size() < 2) continue;
    double r = realgcdarray(static_cast<int32_t>(unfixed.size()), unfixed.data());
    if (r < 0.001) r = 1.0;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) sum[p.rind[q]] += p.rval[q] / r;
    rhs += p.rhs[i] / r;
    ++rows;
  }
  if (work != nullptr) workadd(work, 2.0 * static_cast<double>(p.nnz + p.m) * work->rate);
  if (rows == 0) return 0;
  std::vector<int32_t> cols;
  std::vector<double> coef;
  for (int32_t j = 0; j < p.n; ++j) {
    if (sum[j] == 0.0) continue;
    if (ub[j] - lb[j] <= FIXEDRANGE) {
      rhs -= sum[j] * lb[j];
      continue;
    }
    if (std::fabs(sum[j]) < 1e-10) continue;
    if (p.vtype[j] == 'C') return 0;
    cols.push_back(j);
    coef.push_back(sum[j]);
  }
  if (cols.size() <= 2) return 0;
  return mipinteqtighten(main, nullptr, static_cast<int32_t>(cols.size()), cols.data(),
                         coef.data(), rhs, work);
}

}  // namespace zelvon
