// Lifting of binary literals into a cut through cliques and implications.
#include "mip/cuts/cutstrengthen.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A cut whose largest activity stays this far below its right-hand side is not lifted.
constexpr double REDUNDANT = 1e-4;
// Ranges, gains and lifted coefficients at or below this are not worth an entry.
constexpr double MINLIFT = 1e-3;
// Walks are capped: cliques longer than this are skipped, at most this many implications are
// read per column and this many literals considered for lifting.
constexpr int64_t MAXCLIQUE = 1000;
constexpr int32_t MAXIMPLIC = 1000;
constexpr int32_t MAXLIFT = 1000;
// Ranges of columns that count as fixed.
constexpr double FIXED = 1e-13;

int32_t litslot(int32_t n, int32_t lit) { return lit >= 0 ? lit : n + ~lit; }
int32_t slotlit(int32_t n, int32_t s) { return s < n ? s : ~(s - n); }

// a + b rounded away from the side given: up when up is set, else down (the sum is moved by one
// unit in the last place only when the addition was inexact).
double sumround(double a, double b, bool up) {
  const double s = a + b;
  const double t = s - a;
  const double err = (a - (s - t)) + (b - t);
  if (err == 0.0) return s;
  return std::nextafter(s, up ? INFINITY : -INFINITY);
}

bool isbinary(const mipsearch *s, int32_t j, const double *lb, const double *ub) {
  return s->prob.vtype[j] != 'C' && lb[j] == 0.0 && ub[j] == 1.0;
}

}  // namespace

cutstrwork *cutstrworknew(ZLVenv *env) {
  void *mem = envmalloc(env, sizeof(cutstrwork));
  return mem != nullptr ? new (mem) cutstrwork() : nullptr;
}

void cutstrworkfree(ZLVenv *env, cutstrwork **workP) {
  if (workP == nullptr || *workP == nullptr) return;
  (*workP)->~cutstrwork();
  envfree(env, *workP);
  *workP = nullptr;
}

int cutstrengthen(mipsearch *s, cutstrwork *w, const double *xval, std::vector<int32_t> *ind,
                  std::vector<double> *val, double *rhs, int32_t *lifted, workctr *work) {
  if (lifted != nullptr) *lifted = 0;
  mipcliquetab *cliques = s->cliques;
  const mipimpliclist *impl = s->impl;
  const bool haveclq = cliques != nullptr && cliques->count > 0;
  const bool haveimpl = impl != nullptr && impl->count > 0;
  if (!haveclq && !haveimpl) return 0;
  const int32_t n = s->prob.n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const int32_t len = static_cast<int32_t>(ind->size());
  const double e = *rhs;
  double units = 0.0;

  // Ranges and the smallest and largest activity, rounded outwards.
  struct cand {
    int32_t col;
    double coef;
    double range;
  };
  std::vector<cand> cands;
  cands.reserve(static_cast<size_t>(len));
  double minact = 0.0;
  double maxact = 0.0;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = (*ind)[k];
    const double c = (*val)[k];
    if (std::fabs(lb[j]) >= MIP_BNDINFTEST || std::fabs(ub[j]) >= MIP_BNDINFTEST) return 0;
    const double lo = c > 0 ? c * lb[j] : c * ub[j];
    const double hi = c > 0 ? c * ub[j] : c * lb[j];
    minact = sumround(minact, lo, false);
    maxact = sumround(maxact, hi, true);
    cands.push_back({j, c, (ub[j] - lb[j]) * std::fabs(c)});
  }
  units += 2.0 * len;
  if (maxact < e - REDUNDANT) {
    if (work != nullptr) workadd(work, units * work->rate);
    return 0;
  }
  std::stable_sort(cands.begin(), cands.end(),
                   [](const cand &a, const cand &b) { return a.range > b.range; });

  if (w->n != n) {
    w->n = n;
    w->gain.assign(2 * static_cast<size_t>(n), 0.0);
    w->touchcall.assign(2 * static_cast<size_t>(n), 0);
    w->creditor.assign(2 * static_cast<size_t>(n), -1);
    w->call = 0;
  }
  if (++w->call == 0) {
    std::fill(w->touchcall.begin(), w->touchcall.end(), 0u);
    w->call = 1;
  }
  w->touched.clear();
  double best = 0.0;
  // Credits gain g of candidate q to literal lit, once per candidate.
  auto credit = [&](int32_t lit, int32_t q, double g) {
    const int32_t sl = litslot(n, lit);
    if (w->touchcall[sl] != w->call) {
      w->touchcall[sl] = w->call;
      w->gain[sl] = 0.0;
      w->creditor[sl] = -1;
      w->touched.push_back(sl);
    }
    if (w->creditor[sl] == q) return;
    w->creditor[sl] = q;
    w->gain[sl] += g;
    best = std::max(best, w->gain[sl]);
  };

  double running = minact;
  for (int32_t q = 0; q < len; ++q) {
    const cand &cd = cands[static_cast<size_t>(q)];
    running = sumround(running, cd.range, true);
    if (cd.range > MINLIFT) {
      const int32_t j = cd.col;
      const double a = std::fabs(cd.coef);
      if (isbinary(s, j, lb, ub)) {
        // The literal that raises the activity; its complement and every literal it shares a
        // clique with put the column at its low end.
        const int32_t raise = cd.coef > 0 ? j : ~j;
        credit(~raise, q, cd.range);
        if (haveclq) {
          const int32_t sl = litslot(n, raise);
          for (int32_t p = cliques->litbeg[sl]; p < cliques->litbeg[sl + 1]; ++p) {
            const int32_t c = cliques->litcliques[p];
            const int64_t b0 = cliques->beg[c];
            const int64_t b1 = cliques->beg[c + 1];
            units += 1.0;
            if (b1 - b0 > MAXCLIQUE) continue;
            for (int64_t t = b0; t < b1; ++t) {
              const int32_t m = cliques->members[t];
              if (m != raise && litcol(m) != j) credit(m, q, cd.range);
            }
            units += static_cast<double>(b1 - b0);
          }
        }
      } else if (haveimpl) {
        // Implications that bound the column on its activity-raising side.
        const int32_t from = cd.coef > 0 ? impl->colbeg[j] : impl->colmid[j];
        const int32_t to = cd.coef > 0 ? impl->colmid[j] : impl->colbeg[j + 1];
        for (int32_t p = from; p < to && p - from < MAXIMPLIC; ++p) {
          const mipimplic &im = impl->list[p];
          const double g = cd.coef > 0 ? (ub[j] - im.bound) * a : (im.bound - lb[j]) * a;
          units += 1.0;
          if (g > 1e-10) credit(im.value == 1 ? im.binary : ~im.binary, q, std::min(g, cd.range));
        }
      }
    }
    if (e - running + best <= MINLIFT) {
      if (work != nullptr) workadd(work, units * work->rate);
      return 0;
    }
  }
  if (w->touched.empty()) {
    if (work != nullptr) workadd(work, units * work->rate);
    return 0;
  }

  // Literals worth lifting, by their value at xval times their coefficient.
  struct liftlit {
    int32_t lit;
    double beta;
    double prio;
  };
  std::vector<liftlit> keep;
  for (int32_t sl : w->touched) {
    const double beta = e - maxact + w->gain[sl];
    if (!(beta > MINLIFT)) continue;
    const int32_t lit = slotlit(n, sl);
    const int32_t j = litcol(lit);
    if (!isbinary(s, j, lb, ub)) continue;
    const double v = xval == nullptr ? 1.0 : std::clamp(litvalue(lit, xval), 0.0, 1.0);
    keep.push_back({lit, beta, (v + 1e-10) * beta});
  }
  units += static_cast<double>(w->touched.size());
  std::stable_sort(keep.begin(), keep.end(),
                   [](const liftlit &a, const liftlit &b) { return a.prio > b.prio; });
  if (keep.size() > static_cast<size_t>(MAXLIFT)) keep.resize(MAXLIFT);

  // Taken literals are pairwise exclusive: each further one shares a clique with all before it.
  std::vector<liftlit> taken;
  for (const liftlit &l : keep) {
    bool ok = true;
    for (size_t t = 0; t < taken.size() && ok; ++t) {
      ok = haveclq && mipcliqueconflict(cliques, taken[t].lit, l.lit) != 0;
      units += 2.0;
    }
    if (ok) taken.push_back(l);
  }
  if (work != nullptr) workadd(work, units * work->rate);
  if (taken.empty()) return 0;

  // Append beta L: x_c for a positive literal, 1 - x_c for a complemented one.
  double r = e;
  for (const liftlit &l : taken) {
    if (l.lit >= 0) {
      ind->push_back(l.lit);
      val->push_back(l.beta);
    } else {
      ind->push_back(~l.lit);
      val->push_back(-l.beta);
      r -= l.beta;
    }
  }
  // Merge the entries of one column and move fixed columns into the right-hand side.
  std::vector<int32_t> order(ind->size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int32_t>(k);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return (*ind)[a] < (*ind)[b]; });
  std::vector<int32_t> mind;
  std::vector<double> mval;
  for (size_t k = 0; k < order.size();) {
    const int32_t j = (*ind)[order[k]];
    double sum = 0.0;
    for (; k < order.size() && (*ind)[order[k]] == j; ++k) sum += (*val)[order[k]];
    // A vanishing sum or a fixed column leaves the cut with its smallest contribution.
    if (std::fabs(sum) <= FIXED || ub[j] - lb[j] <= FIXED) {
      r -= sum > 0 ? sum * lb[j] : sum * ub[j];
      continue;
    }
    mind.push_back(j);
    mval.push_back(sum);
  }
  *ind = std::move(mind);
  *val = std::move(mval);
  *rhs = r;
  if (lifted != nullptr) *lifted = static_cast<int32_t>(taken.size());
  return 0;
}

}  // namespace zelvon
