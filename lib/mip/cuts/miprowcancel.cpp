// Row cancellation at search set-up. For each row i, the rows p that share its non-binary
// columns are scanned column by column (shortest columns first); per candidate p up to three
// ratios r = -a_ik / a_pk are tracked with the number of shared entries they cancel. A candidate
// whose best ratio leaves at most the allowed misses of row i's non-binary part uncancelled is
// combined with row i: row i + r * row p for r >= 0; for r < 0 one of the two rows must be an
// equation, which takes the negative multiplier. Combinations stay valid for every point of the
// problem: inequalities only ever get positive multipliers.
#include "mip/cuts/miprowcancel.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double RATIOTOL = 1e-10;

bool isbinary(const mipprob &p, int32_t j) {
  return p.vtype[j] == 'B' || (p.vtype[j] != 'C' && p.lb[j] == 0.0 && p.ub[j] == 1.0);
}

// Removes coefficients below 1e-5 in magnitude, moving their least contribution over the
// bounds into the right-hand side; an infinite such bound leaves no row (*len 0).
void dropsmall(int32_t *len, int32_t *ind, double *val, double *rhs, const double *lb,
               const double *ub) {
  int32_t q = 0;
  for (int32_t k = 0; k < *len; ++k) {
    const double a = val[k];
    if (std::fabs(a) >= 1e-5) {
      ind[q] = ind[k];
      val[q++] = a;
      continue;
    }
    const double b = a > 0 ? lb[ind[k]] : ub[ind[k]];
    if (std::fabs(b) >= 1e30) {
      *len = 0;
      return;
    }
    *rhs -= a * b;
  }
  *len = q;
}

// A candidate row of the scan: up to three ratios with their counts of cancelled entries.
struct candidate {
  int32_t row;
  int32_t nratio;
  double ratio[3];
  int32_t count[3];
  int32_t best() const {
    int32_t b = 0;
    for (int32_t q = 0; q < nratio; ++q) b = std::max(b, count[q]);
    return b;
  }
};

}  // namespace

int miprowcombine(mipsearch *search, rowcombscratch *sc, int32_t a, int32_t b, double ma,
                  double mb, int32_t shorterthan, int32_t *used, int32_t *cuts, workctr *work) {
  *used = 0;
  const mipprob &p = search->prob;
  ZLVenv *env = mipenv(search);
  const double rate = work != nullptr ? work->rate : 1.0;
  double units = 0.0;
  sc->dense.resize(static_cast<size_t>(p.n), 0.0);
  sc->used.clear();
  for (const auto &[row, mult] : {std::pair<int32_t, double>{a, ma}, {b, mb}}) {
    for (int64_t k = p.rbeg[row]; k < p.rbeg[row + 1]; ++k) {
      const int32_t j = p.rind[k];
      if (sc->dense[j] == 0.0) sc->used.push_back(j);
      sc->dense[j] += mult * p.rval[k];
      // A sum that cancels to 0 exactly keeps its place in the used list.
      if (sc->dense[j] == 0.0) sc->dense[j] = 1e-300;
    }
    units += 2.0 * static_cast<double>(p.rbeg[row + 1] - p.rbeg[row]);
  }
  sc->ind.clear();
  sc->val.clear();
  int32_t nonbin = 0;
  for (int32_t j : sc->used) {
    const double v = sc->dense[j];
    sc->dense[j] = 0.0;
    if (std::fabs(v) <= 1e-10) continue;
    sc->ind.push_back(j);
    sc->val.push_back(v);
    nonbin += isbinary(p, j) ? 0 : 1;
  }
  units += 3.0 * static_cast<double>(sc->used.size());
  if (work != nullptr) workadd(work, units * rate);
  const double rhs = ma * p.rhs[a] + mb * p.rhs[b];
  sc->rhs = rhs;
  if (shorterthan >= 0 && nonbin >= shorterthan) return 0;
  *used = 1;
  const bool equation = p.sense[a] == '=' && p.sense[b] == '=';
  const int32_t cutsetting = env->par[P_Cuts].i;
  const bool strengthen = env->par[P_ZELV_PAR_MIPCOESTRENGTH].i == 1;
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (double dir : {1.0, -1.0}) {
    if (dir < 0 && !equation) break;
    if (mipdominfeas(search) != 0) return 0;
    const double *lb = mipcurlb(search);
    const double *ub = mipcurub(search);
    ind = sc->ind;
    val = sc->val;
    for (double &v : val) v *= dir;
    double r = dir * rhs;
    auto len = static_cast<int32_t>(ind.size());
    int32_t changed = 0;
    if (strengthen) {
      const int rc = cutcoeftighten(env, &len, ind.data(), val.data(), &r, lb, ub, p.vtype,
                                    env->par[P_ZELV_PAR_PREPOWER].i, 1, &changed, work);
      if (rc != 0) return rc;
      // A redundant row says nothing.
      if (len == 0) continue;
    }
    dropsmall(&len, ind.data(), val.data(), &r, lb, ub);
    if (len == 0) continue;
    int rc = cutrowpropagate(search, nullptr, len, ind.data(), val.data(), nullptr, r, 1.0, work);
    if (rc != 0) return rc;
    if (len >= 2 && changed != 0 && cutsetting != 0 && mipdominfeas(search) == 0) {
      int added = 0;
      rc = cutaddpool(search, len, ind.data(), val.data(), '<', 1, r, 0, &added, work);
      if (rc != 0) return rc;
      if (cuts != nullptr) *cuts += added;
    }
  }
  return 0;
}

int miprowcancel(mipsearch *search, workctr *work, int32_t *combined, int32_t *cuts) {
  if (combined != nullptr) *combined = 0;
  if (cuts != nullptr) *cuts = 0;
  ZLVenv *env = mipenv(search);
  const int32_t mode = env->par[P_ZELV_PAR_CANCEL].i;
  if (mode == 0) return 0;
  const mipprob &p = search->prob;
  if (p.m < 2 || p.n <= 0 || p.nq > 0) return 0;
  const int32_t focus = env->par[P_NumericFocus].i;
  const double R = focus <= 0 ? 1e6 : focus == 1 ? 1e4 : focus == 2 ? 100.0 : 1.0;
  if (R <= 1.0) return 0;
  const double rate = work != nullptr ? work->rate : 1.0;
  const double limit = (static_cast<double>(p.m) + p.n) * 1000.0 + 1e7;
  double units = 0.0;
  // Non-binary entries per row, and the column lengths that order the scan.
  std::vector<int32_t> nonbin(static_cast<size_t>(p.m), 0);
  for (int32_t i = 0; i < p.m; ++i) {
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) nonbin[i] += isbinary(p, p.rind[k]) ? 0 : 1;
  }
  units += static_cast<double>(p.nnz) + p.m;
  rowcombscratch sc;
  std::vector<int32_t> slot(static_cast<size_t>(p.m), -1);
  std::vector<candidate> cand;
  std::vector<int32_t> entries;
  int rc = 0;
  int32_t ncomb = 0;
  int32_t ncuts = 0;
  for (int32_t i = 0; i < p.m && rc == 0; ++i) {
    if (units >= limit) break;
    if (i % 64 == 0 && work != nullptr) {
      workadd(work, units * rate);
      units = 0.0;
      if (limitcheck(env, work) != 0) break;
    }
    if (mipdominfeas(search) != 0) break;
    const int32_t d = nonbin[i];
    if (d == 0) continue;
    const int32_t misses = mode == 1 ? 0 : (d < p.rbeg[i + 1] - p.rbeg[i] ? 1 : 2);
    entries.clear();
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      if (!isbinary(p, p.rind[k])) entries.push_back(static_cast<int32_t>(k - p.rbeg[i]));
    }
    std::stable_sort(entries.begin(), entries.end(), [&](int32_t u, int32_t v) {
      const int32_t ju = p.rind[p.rbeg[i] + u];
      const int32_t jv = p.rind[p.rbeg[i] + v];
      return p.cbeg[ju + 1] - p.cbeg[ju] < p.cbeg[jv + 1] - p.cbeg[jv];
    });
    units += 2.0 * d;
    cand.clear();
    int32_t scanned = 0;
    for (int32_t e : entries) {
      const int64_t k = p.rbeg[i] + e;
      const int32_t col = p.rind[k];
      const double aik = p.rval[k];
      for (int64_t q = p.cbeg[col]; q < p.cbeg[col + 1]; ++q) {
        const int32_t r = p.cind[q];
        units += 2.0;
        if (r == i) continue;
        const int32_t dr = nonbin[r];
        if (mode == 1 ? dr != d : (dr > d || dr < d - 1)) continue;
        if (dr == d && r < i) continue;
        const double ratio = -aik / p.cval[q];
        const bool haseq = p.sense[i] == '=' || p.sense[r] == '=';
        if (ratio < 0 && !haseq) continue;
        if (!(std::fabs(ratio) > 1.0 / R && std::fabs(ratio) < R)) continue;
        int32_t s = slot[r];
        if (s < 0) {
          // A row first met after more entries than the misses allow can no longer qualify.
          if (scanned > misses) continue;
          s = static_cast<int32_t>(cand.size());
          slot[r] = s;
          cand.push_back(candidate{r, 0, {0, 0, 0}, {0, 0, 0}});
        }
        candidate &c = cand[s];
        if (scanned - c.best() > misses) continue;
        bool matched = false;
        for (int32_t t = 0; t < c.nratio; ++t) {
          if (std::fabs(c.ratio[t] - ratio) <= RATIOTOL * std::max(1.0, std::fabs(ratio))) {
            ++c.count[t];
            matched = true;
            break;
          }
        }
        if (!matched && c.nratio < 3) {
          c.ratio[c.nratio] = ratio;
          c.count[c.nratio++] = 1;
        }
      }
      ++scanned;
    }
    for (const candidate &c : cand) {
      slot[c.row] = -1;
      if (rc != 0 || units >= limit) continue;
      int32_t t = 0;
      for (int32_t q = 1; q < c.nratio; ++q) {
        if (c.count[q] > c.count[t]) t = q;
      }
      if (c.nratio == 0 || d - c.count[t] > misses) continue;
      const double r = c.ratio[t];
      double ma = 1.0;
      double mb = r;
      if (r < 0 && p.sense[c.row] != '=') {
        ma = -1.0;
        mb = -r;
      }
      units += 4.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i] + p.rbeg[c.row + 1] -
                                         p.rbeg[c.row]);
      int32_t used = 0;
      int32_t added = 0;
      rc = miprowcombine(search, &sc, i, c.row, ma, mb, d, &used, &added, work);
      ncomb += used;
      ncuts += added;
    }
  }
  if (work != nullptr) workadd(work, units * rate);
  if (combined != nullptr) *combined = ncomb;
  if (cuts != nullptr) *cuts = ncuts;
  return rc;
}

}  // namespace zelvon
