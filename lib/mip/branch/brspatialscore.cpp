// Spatial candidate scoring: the columns of the bilinear rows the node's LP point violates,
// scored by the violation times how much splitting the column would shrink the row's envelope
// (the volume the McCormick relaxation loses), and the arguments of the violated function rows,
// scored by their violation; optionally weighted by column-score estimates of repairing the
// violation, and by LP trials of the children.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndaux.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The product score of two gains, as the integer selection reads its pairs.
double gainproduct(double a, double b) {
  return std::sqrt((std::max(a, 1e-10) + 1e-5) * (std::max(b, 1e-10) + 1e-5)) - 1e-5;
}

// The widest product column of the violated rows, the fallback when the best candidate is too
// narrow to split.
struct widest {
  int32_t col = -1;
  double width = 0.0;
  bool huge = true;
  void see(int32_t c, double w, double x, double feastol) {
    const bool wide = w > feastol;
    const bool fwide = width > feastol;
    if ((wide && !fwide) || (wide == fwide && ((huge && std::fabs(x) <= 1e6) || w > width))) {
      col = c;
      width = w;
      huge = std::fabs(x) > 1e6;
    }
  }
};

}  // namespace

int32_t brspatialmode(const mipsearch *s) {
  const int32_t m = mipenv(s)->par[P_ZELV_PAR_SPATIALBRANCH].i;
  if (m != -1) return m;
  const mipsearch *main = s->main != nullptr ? s->main : s;
  // Spatial branching competes with the integer columns in a search with bilinear or function
  // rows.
  return main->prob.nbil > 0 || main->prob.nfr > 0 ? 1 : 0;
}

int32_t brspatialvariant(const mipsearch *s) {
  int32_t v = s->varbranch;
  if (v == -1) v = s->quickdive != 0 ? 1 : 0;
  return v;
}

void brbilvolweights(double lbi, double ubi, double xi, char ti, double lbl, double ubl, double xl,
                     char tl, double *gi, double *gl) {
  double lo[2] = {lbi, lbl};
  double hi[2] = {ubi, ubl};
  const double x[2] = {xi, xl};
  const char t[2] = {ti, tl};
  double dn[2], up[2];
  for (int c = 0; c < 2; ++c) {
    // Infinite-looking bounds count at twice the point's reach, at least 1e6.
    if (lo[c] < -1e6) lo[c] = std::min(-1e6, 2 * std::min(x[c], 0.0));
    if (hi[c] > 1e6) hi[c] = std::max(1e6, 2 * std::max(x[c], 0.0));
    if (t[c] == 'C') {
      dn[c] = up[c] = x[c];
    } else {
      dn[c] = std::floor(x[c]);
      up[c] = dn[c] + 1;
      if (up[c] > hi[c] && std::floor(x[c]) - 1 >= lo[c]) {
        dn[c] = std::floor(x[c]) - 1;
        up[c] = std::floor(x[c]);
      }
    }
  }
  const double W[2] = {hi[0] - lo[0], hi[1] - lo[1]};
  const double Q = (W[0] * W[1]) * (W[0] * W[1]) / 6;
  double g[2];
  for (int c = 0; c < 2; ++c) {
    const double o = W[1 - c];
    const double a = o * (dn[c] - lo[c]);
    const double b = o * (hi[c] - up[c]);
    const double R = Q - (a * a + b * b) / 6;
    g[c] = std::log(1 + std::max(R, 0.0)) + 1;
  }
  *gi = g[0];
  *gl = g[1];
}

int brnlcands(mipnode *node, mipworker *w, int32_t *n, const double *intest, int32_t *col,
              workctr *work) {
  *col = -1;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const nodelpinfo *info = d->lp;
  const int32_t M = brspatialmode(s);
  if (M == 0 && *n > 0) return 0;
  if (info == nullptr || info->x == nullptr || (info->nbilviol <= 0 && info->nnlviol <= 0)) {
    return 0;
  }
  const int32_t V = brspatialvariant(s);
  const double feastol = s->feastol;
  const double *x = info->x;
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  std::vector<double, envallocator<double>> S(static_cast<size_t>(p.n), 0.0, envallocator<double>(env));
  std::vector<double, envallocator<double>> T(static_cast<size_t>(p.n), 0.0, envallocator<double>(env));
  std::vector<int32_t, envallocator<int32_t>> cand{envallocator<int32_t>(env)};
  std::vector<char, envallocator<char>> listed(static_cast<size_t>(p.n), 0, envallocator<char>(env));
  std::vector<double, envallocator<double>> cache{envallocator<double>(env)};
  auto colscore = [&](int32_t j, double wd, double wu, double *dn, double *up) {
    if (cache.empty()) cache.assign(static_cast<size_t>(2 * std::max(brcolscorerows(node, w), 1)), 0.0);
    return brcolscore(node, w, 0, j, cache.data(), dn, wd, wu, up, work);
  };
  // A column takes part once its score is non-zero; only columns whose split can tighten the
  // row (t; -1 a function row, whose approximation rows follow every split) do.
  int32_t t = -1;
  auto add = [&](int32_t c, double v) {
    S[static_cast<size_t>(c)] += v;
    if (listed[static_cast<size_t>(c)] == 0 && S[static_cast<size_t>(c)] != 0.0 &&
        (t >= 0 ? mipbilcansplit(s, t, c, lb, ub) : mipbilsplittable(lb[c], ub[c], feastol))) {
      listed[static_cast<size_t>(c)] = 1;
      cand.push_back(c);
    }
  };
  widest F;
  double G = 1.0;
  double units = 0.0;
  for (int32_t q = 0; q < std::max(info->nbilviol, 0); ++q) {
    const int32_t k = info->bilviol[q];
    t = k;
    const double v = bndbilinviol(p, k, x);
    if (!(v > 0.1 * feastol)) continue;
    units += 20.0;
    const int32_t i = p.billeft[k];
    const int32_t l = p.bilright[k];
    const double wi = ub[i] - lb[i];
    const double wl = ub[l] - lb[l];
    if (mipbilcansplit(s, k, i, lb, ub)) F.see(i, wi, x[i], feastol);
    if (l != i && mipbilcansplit(s, k, l, lb, ub)) F.see(l, wl, x[l], feastol);
    if (wi > 1e-10 || wl > 1e-10) {
      auto atbound = [&](int32_t c) {
        return std::fabs(x[c] - lb[c]) <= 1e-7 || std::fabs(x[c] - ub[c]) <= 1e-7;
      };
      if (!atbound(i) && !atbound(l)) {
        double gi = 1.0, gl = 1.0;
        brbilvolweights(lb[i], ub[i], x[i], p.vtype[i], lb[l], ub[l], x[l], p.vtype[l], &gi, &gl);
        add(i, gi * v);
        add(l, gl * v);
        G = std::max({G, gi, gl});
      } else {
        // At a bound the envelope is exact in that column already: what splitting gains is left
        // to the other scores.
        if (wi > 1e-10) add(i, std::min(wi, 1.0) * 1e-13);
        if (wl > 1e-10 && l != i) add(l, std::min(wl, 1.0) * 1e-13);
      }
    }
    // The cheapest repair of the violation through the row's linear part.
    const int32_t nlin = p.bilbeg[k + 1] - p.bilbeg[k];
    if (V <= 1 && nlin > 0) {
      double best = 1e100;
      for (int32_t e = p.bilbeg[k]; e < p.bilbeg[k + 1]; ++e) {
        const double a = p.bilval[e];
        if (!(std::fabs(a) > 1e-10)) continue;
        const int32_t j = p.bilind[e];
        double dn = 0.0, up = 0.0;
        const int rc = colscore(j, 1.0, 1.0, &dn, &up);
        if (rc != 0) return rc;
        double t = v / a;
        if (p.vtype[j] != 'C' && std::fabs(t - std::trunc(t)) > 1e-5) {
          t = t < 0 ? std::floor(t) : std::ceil(t);
        }
        best = std::min(best, std::fabs(t) * (t < 0 ? dn : up));
        units += 4.0;
      }
      if (best < 1e100) {
        const double share = best * std::max(0.5, 10.0 / nlin);
        T[static_cast<size_t>(i)] += share;
        if (l != i) T[static_cast<size_t>(l)] += share;
      }
    }
  }
  // Function rows: the argument of a violated row, by the violation (weighted like the largest
  // bilinear weight, a hundredfold), and by what moving the result towards f costs.
  t = -1;
  for (int32_t q = 0; q < std::max(info->nnlviol, 0); ++q) {
    const nlrow *row = p.frrows[info->nlviol[q]];
    const double v = std::min(nlrowviol(row, x), 1e100);
    if (!(v > 0.1 * feastol)) continue;
    const int32_t a = nlrowargvar(row), y = nlrowresvar(row);
    double xa = x[a];
    double fa = nlrowfuncval(row, 0, xa);
    if (!std::isfinite(fa) || std::fabs(fa) >= NLF_INF) {
      // Outside the function's domain: its value at the nearest point of the safe range.
      double lo = -1e30, hi = 1e30;
      int32_t n0 = 0, type = 0, rr = 0, ra = 0;
      char sense = '=';
      double par = 0.0;
      const double *coef = nullptr;
      nlrowget(row, &type, &sense, &rr, &ra, &par, &n0, &coef);
      nlfuncrange(type, &lo, &hi, par, xa);
      xa = std::max(lo, std::min(xa, hi));
      fa = nlrowfuncval(row, 0, xa);
    }
    units += 8.0;
    if (!(ub[a] - lb[a] > 1e-10)) continue;
    if (mipbilsplittable(lb[a], ub[a], feastol)) F.see(a, ub[a] - lb[a], x[a], feastol);
    add(a, G * 100.0 * v);
    if (V <= 1) {
      double wd = fa < x[y] ? v : 0.0;
      double wu = x[y] <= fa ? v : 0.0;
      if (p.vtype[y] != 'C') {
        if (wd - std::floor(wd) > 1e-5) wd = std::ceil(wd);
        if (wu - std::floor(wu) > 1e-5) wu = std::ceil(wu);
      }
      double dn = 0.0, up = 0.0;
      const int rc = colscore(y, wd, wu, &dn, &up);
      if (rc != 0) return rc;
      T[static_cast<size_t>(a)] += gainproduct(dn, up);
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  int32_t count = static_cast<int32_t>(cand.size());
  int32_t chosen = -1;
  double tstar = 0.0;
  if (count > 0) {
    // Branch priorities: the highest ones only.
    if (s->brprio != nullptr && count >= 2) {
      int32_t top = -2000000000;
      for (int32_t c : cand) top = std::max(top, s->brprio[c]);
      int32_t kept = 0;
      for (int32_t q = 0; q < count; ++q) {
        if (s->brprio[cand[static_cast<size_t>(q)]] == top) cand[static_cast<size_t>(kept++)] = cand[static_cast<size_t>(q)];
      }
      count = kept;
      cand.resize(static_cast<size_t>(count));
    }
    if (V <= 1) {
      double Tmax = 0.0;
      for (int32_t c : cand) {
        double dn = 0.0, up = 0.0;
        const int rc = colscore(c, 1.0, 1.0, &dn, &up);
        if (rc != 0) return rc;
        T[static_cast<size_t>(c)] += gainproduct(dn, up);
        Tmax = std::max(Tmax, T[static_cast<size_t>(c)]);
      }
      for (int32_t c : cand) S[static_cast<size_t>(c)] *= 4 * T[static_cast<size_t>(c)] / (Tmax + 1) + 1;
      if (work != nullptr) workadd(work, 2.0 * count * work->rate);
    }
    double sbest = -1.0;
    for (int32_t c : cand) {
      if (std::fabs(x[c]) > 1e6) S[static_cast<size_t>(c)] *= 1e-8;
      if (S[static_cast<size_t>(c)] > sbest) {
        sbest = S[static_cast<size_t>(c)];
        chosen = c;
      }
    }
    tstar = chosen >= 0 ? T[static_cast<size_t>(chosen)] : 0.0;
    if (work != nullptr) workadd(work, 3.0 * count * work->rate);
    if (V == 0 && chosen >= 0) {
      std::vector<int32_t, envallocator<int32_t>> flag(static_cast<size_t>(count), 0, envallocator<int32_t>(env));
      std::vector<double, envallocator<double>> dg(static_cast<size_t>(count), 0.0, envallocator<double>(env));
      std::vector<double, envallocator<double>> ug(static_cast<size_t>(count), 0.0, envallocator<double>(env));
      std::vector<double, envallocator<double>> sc(static_cast<size_t>(count), 0.0, envallocator<double>(env));
      for (int32_t q = 0; q < count; ++q) sc[static_cast<size_t>(q)] = S[static_cast<size_t>(cand[static_cast<size_t>(q)])];
      int32_t named = -1;
      const int rc = brnltrials(node, w, count, cand.data(), sc.data(), flag.data(), dg.data(),
                                ug.data(), &named, n, work);
      if (rc != 0) return rc;
      if (*n < 0) return 0;
      if (d->status != NODE_BRANCH) return 0;
      double mD = 0.0, mU = 0.0;
      bool anyd = false, anyu = false;
      for (int32_t q = 0; q < count; ++q) {
        if (flag[static_cast<size_t>(q)] == 0) continue;
        mD = anyd ? std::min(mD, dg[static_cast<size_t>(q)]) : dg[static_cast<size_t>(q)];
        mU = anyu ? std::min(mU, ug[static_cast<size_t>(q)]) : ug[static_cast<size_t>(q)];
        anyd = anyu = true;
      }
      std::vector<double, envallocator<double>> qv(static_cast<size_t>(count), 0.0, envallocator<double>(env));
      double P = 0.0;
      for (int32_t q = 0; q < count; ++q) {
        qv[static_cast<size_t>(q)] = gainproduct(std::max(dg[static_cast<size_t>(q)], mD), std::max(ug[static_cast<size_t>(q)], mU));
        P = std::max(P, qv[static_cast<size_t>(q)]);
      }
      double nbest = -1.0;
      for (int32_t q = 0; q < count; ++q) {
        const int32_t c = cand[static_cast<size_t>(q)];
        double v = (S[static_cast<size_t>(c)] / sbest + 1) * (qv[static_cast<size_t>(q)] / (P > 0 ? P : 1.0) + 1);
        if (std::fabs(x[c]) > 1e6) v *= 1e-8;
        if (v > nbest) {
          nbest = v;
          chosen = c;
          tstar = qv[static_cast<size_t>(q)];
        }
      }
      if (work != nullptr) workadd(work, 7.0 * count * work->rate);
      if (named >= 0 && named < count) {
        *col = cand[static_cast<size_t>(named)];
        return 0;
      }
    }
  }
  if (chosen < 0 && F.col < 0) return 0;
  int32_t c = chosen;
  const double fw = F.col >= 0 ? F.width : 0.0;
  if (c < 0 || ub[c] - lb[c] < 0.1 * feastol || ub[c] - lb[c] < 10 * std::min(feastol, fw)) {
    if (F.col >= 0) c = F.col;
  }
  if (c < 0 || (c != F.col && listed[static_cast<size_t>(c)] == 0)) return 0;
  if (*n > 0 && M == 1) {
    if (std::fabs(x[c]) > 1e6) return 0;
    // The integer candidate's estimate beats the spatial one.
    if (intest != nullptr && 0.8 * tstar - 9.999999999999999e-06 <= gainproduct(intest[1], intest[0])) {
      return 0;
    }
  }
  *col = c;
  return 0;
}

}  // namespace zelvon
