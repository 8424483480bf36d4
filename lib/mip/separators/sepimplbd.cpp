// Implied-bound cuts. An implication "binary literal true forces x_p >= g" (or x_p <= h) reads,
// over the global bounds, as the variable bound x_p >= V x_l + t; the separator takes for every
// non-binary column and side the implication strongest at the LP point and adds it as a cut when
// the point violates it by more than 0.001. Before that, the other implications on the same
// column and side whose literals form a clique with the first one join it: at most one of them
// can be true, so x_p >= lb + sum of gain * literal holds for all of them at once.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double VIOLTOL = 1e-3;
constexpr int32_t MAXCANDS = 30;
constexpr int32_t MAXDIM = 1000000000;

struct candidate {
  int32_t lit;
  double score;
  double gain;
};

// Inserts c behind every candidate of greater or equal score (entry 0 never moves); a full list
// drops its last entry for a better candidate.
void insertcandidate(std::vector<candidate> &list, const candidate &c) {
  if (static_cast<int32_t>(list.size()) == MAXCANDS) {
    if (!(c.score > list.back().score)) return;
    list.pop_back();
  }
  size_t at = list.size();
  while (at > 1 && list[at - 1].score < c.score) --at;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), c);
}

}  // namespace

int sepimplbound(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const mipimpliclist *l = s->impl;
  const mipprob &p = s->prob;
  if (l == nullptr || l->count == 0 || std::max(p.m, p.n) > MAXDIM) return 0;
  const int32_t n = p.n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  std::vector<int32_t> best[2] = {std::vector<int32_t>(static_cast<size_t>(n), -1),
                                  std::vector<int32_t>(static_cast<size_t>(n), -1)};
  mipimplicbest(s, x, best[0].data(), best[1].data(), work);
  std::unique_ptr<sepcliquework, void (*)(sepcliquework *)> conflicts(nullptr, sepcliqueworkfree);
  std::vector<double> dense(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> recorded;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<candidate> cands;
  std::vector<int32_t> lits;
  double units = 17.0 * n;
  int rc = 0;
  // Adds v to column c of the dense row; a sum that cancels to a negligible share of what was
  // there stays recorded as 1e-100.
  auto add = [&](int32_t c, double v) {
    const double before = dense[c];
    if (before == 0.0) {
      recorded.push_back(c);
      dense[c] = v;
    } else {
      const double sum = before + v;
      dense[c] = std::fabs(sum) <= 1e-13 * std::fabs(before) ? 1e-100 : sum;
    }
  };
  for (int32_t j = 0; j < n && rc == 0; ++j) {
    if (p.vtype[j] == 'B') continue;
    for (int side = 0; side < 2 && rc == 0; ++side) {
      int32_t bin;
      double V;
      double t;
      mipimplicget(s, best[side][j], &bin, &V, &t);
      if (bin < 0 || !(std::fabs(V) > 1e-6) || !(std::fabs(t) < MIP_BNDINFTEST) ||
          !(std::fabs(V) < MIP_BNDINFTEST)) {
        continue;
      }
      const double v = V * x[bin] + t;
      if (side == 0 ? !(v > x[j] + VIOLTOL) : !(v < x[j] - VIOLTOL)) continue;
      const double sigma = side == 0 ? 1.0 : -1.0;
      double F = -t;
      units += 3.0 * 2 + 8.0;
      // Other implications on this side whose literals conflict pairwise with the first one's.
      cands.clear();
      cands.push_back({V * sigma > 0 ? bin : ~bin, 0.0, 0.0});
      const double bound = side == 0 ? lb[j] : ub[j];
      const double theta = std::max(0.1 * std::fabs(V) - 1e-10, 1e-6);
      // Lower-bound implications of j sit from colmid[j] on, upper-bound ones before it, each
      // strongest first.
      const int32_t from = side == 0 ? l->colmid[j] : l->colbeg[j];
      const int32_t to = side == 0 ? l->colbeg[j + 1] : l->colmid[j];
      int32_t passed = 0;
      for (int32_t q = from; q < to; ++q) {
        const mipimplic &im = l->list[q];
        ++passed;
        if (im.binary == bin || im.binary >= n) continue;
        const double gain = (im.bound - bound) * sigma;
        if (!(gain >= theta)) break;
        const int32_t lit = im.value == 1 ? im.binary : ~im.binary;
        insertcandidate(cands, {lit, (std::max(litvalue(lit, x), 0.0) + 1e-10) * gain, gain});
      }
      units += 3.0 * static_cast<double>(cands.size()) + 4.0 * passed;
      int32_t kept = 1;
      if (cands.size() >= 2) {
        if (conflicts == nullptr) conflicts.reset(sepcliqueworknew(s, x, work));
        if (conflicts != nullptr) {
          lits.clear();
          for (const candidate &c : cands) lits.push_back(c.lit);
          kept = sepcliquekeep(conflicts.get(), lits.data(), static_cast<int32_t>(lits.size()));
        }
      }
      if (kept >= 2) {
        size_t at = 1;
        for (int32_t q = 1; q < kept; ++q) {
          const int32_t lit = lits[q];
          while (at < cands.size() && cands[at].lit != lit) ++at;
          if (at == cands.size()) break;
          const double gain = cands[at].gain;
          ++at;
          const int32_t c = litcol(lit);
          const double S = lit >= 0 ? sigma * gain : -sigma * gain;
          const double R = dense[c];
          if (R == 0.0) {
            recorded.push_back(c);
            dense[c] = S;
            if (lit < 0) F += S;
          } else if (R * S >= 0.0 && std::fabs(S) > std::fabs(R)) {
            dense[c] = S;
            if (lit < 0) F += S - R;
          }
          units += 2.0 + 4.0;
        }
      } else {
        units += 7.0;
      }
      add(bin, V);
      add(j, -1.0);
      units += 4.0 * 2 + 8.0;
      ind.clear();
      val.clear();
      for (int32_t c : recorded) {
        const double a = sigma * dense[c];
        dense[c] = 0.0;
        if (std::fabs(a) <= 1e-10) continue;
        ind.push_back(c);
        val.push_back(a);
      }
      units += 5.0 * static_cast<double>(recorded.size());
      recorded.clear();
      int added = 0;
      rc = cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', CUT_IMPLIED,
                      sigma * F, 0, &added, work);
      if (added != 0) ++*count;
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return rc;
}

}  // namespace zelvon
