// The rank-2 heuristic for binary quadratic models.
#include "mip/heuristics/heurqubork2.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "env/envlife/subenv.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurlocalimprove.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "model/stats/stats.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Minimising an unconstrained binary quadratic objective is turned here into maximising a cut over
// +1/-1 spins. buildgraph makes the weighted graph once; relaxvalue, cutvalue and flipgain read it
// and rely on each edge being stored in the lists of both its ends. rank2 repeats cycles of
// descent on the angles, rounding to spins and a restart near the best spins, then polishes that
// best assignment and maps it to 0/1 values. heurqubork2 runs this on the search's model and
// submits the point only when it beats the worker's cutoff.
constexpr double PI = std::numbers::pi;
constexpr double TWOPI = 2.0 * std::numbers::pi;
// Weights at or below this magnitude leave the spin graph.
constexpr double ZEROWEIGHT = 1e-10;
// Smallest gain of a cut value that counts as an improvement.
constexpr double GAINTOL = 1e-6;

template <typename T>
using evec = std::vector<T, envallocator<T>>;

// The spin graph: vertices 0..n-1 the columns, n the reference vertex; symmetric lists.
struct spingraph {
  int32_t N = 0;  // vertices in use (n + 1, or n when the reference vertex lost every entry)
  evec<int32_t> beg, ind;
  evec<double> wt;
  double S = 0.0;  // twice the sum of the absolute weights over all entries
  int64_t E = 0;   // entries
  explicit spingraph(ZLVenv *env)
      : beg(envallocator<int32_t>(env)),
        ind(envallocator<int32_t>(env)),
        wt(envallocator<double>(env)) {}
};

// Builds the spin graph from the compact form of the objective.
int buildgraph(ZLVmodel *model, spingraph &g, workctr *work) {
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  int32_t *rowbeg = nullptr, *nbind = nullptr;
  double *nbwt = nullptr, *lin = nullptr;
  int rc = heurquboform(model, &rowbeg, &nbind, &nbwt, &lin, nullptr);
  if (rc == 0) {
    evec<double> h(static_cast<size_t>(n), 0.0, envallocator<double>(env));
    for (int32_t i = 0; i < n; ++i) {
      // With x_i = (1 - s_i s_n) / 2 and symmetric lists, the cut value equals -(sum of lin x plus
      // the sum over entries of w x_i x_j), so raising the cut lowers that form. This h makes the
      // linear parts match: lin[i] = -1 and one neighbour of weight 2 give h = -1, and cutting i
      // alone from the rest yields 2 - 1 = 1, which is -lin[i].
      double s = lin[i];
      for (int32_t k = rowbeg[i]; k < rowbeg[i + 1]; ++k) s += nbwt[k];
      h[i] = -s;
    }
    g.beg.assign(static_cast<size_t>(n) + 2, 0);
    // Beyond its neighbours, a column brings at most one entry to its own list and one to the list
    // of vertex n, hence the extra 2 n.
    g.ind.reserve(static_cast<size_t>(rowbeg[n]) + 2 * static_cast<size_t>(n));
    g.wt.reserve(g.ind.capacity());
    auto add = [&](int32_t j, double w) {
      // The test depends on the weight alone, so both copies of an edge stay or go together and
      // the lists remain symmetric.
      if (std::fabs(w) <= ZEROWEIGHT) return;
      g.ind.push_back(j);
      g.wt.push_back(w);
      g.S += 2.0 * std::fabs(w);
    };
    for (int32_t i = 0; i < n; ++i) {
      g.beg[i] = static_cast<int32_t>(g.ind.size());
      for (int32_t k = rowbeg[i]; k < rowbeg[i + 1]; ++k) add(nbind[k], nbwt[k]);
      add(n, h[i]);
    }
    g.beg[n] = static_cast<int32_t>(g.ind.size());
    for (int32_t i = 0; i < n; ++i) add(i, h[i]);
    g.beg[n + 1] = static_cast<int32_t>(g.ind.size());
    g.E = static_cast<int64_t>(g.ind.size());
    g.N = g.beg[n + 1] > g.beg[n] ? n + 1 : n;
  }
  envfree(env, rowbeg);
  envfree(env, nbind);
  envfree(env, nbwt);
  envfree(env, lin);
  workcharge(work, static_cast<double>(g.E));
  return rc;
}

// F(theta) = sum over all entries w cos(theta_i - theta_j).
double relaxvalue(const spingraph &g, const double *th) {
  double F = 0.0;
  for (int32_t i = 0; i < g.N; ++i) {
    for (int32_t k = g.beg[i]; k < g.beg[i + 1]; ++k) F += g.wt[k] * std::cos(th[i] - th[g.ind[k]]);
  }
  return F;
}

// V(s) without the constant: sum over all entries 0.25 w (1 - s_i s_j).
double cutvalue(const spingraph &g, const int32_t *s) {
  double V = 0.0;
  for (int32_t i = 0; i < g.N; ++i) {
    for (int32_t k = g.beg[i]; k < g.beg[i + 1]; ++k) {
      // The factor 0.25 allows for double storage: a cut edge of weight 3 adds 1.5 from each end,
      // 3 in total, and an uncut edge adds 0.
      V += 0.25 * g.wt[k] * (1.0 - static_cast<double>(s[i] * s[g.ind[k]]));
    }
  }
  return V;
}

// The change of V when s_v alone changes sign.
double flipgain(const spingraph &g, const int32_t *s, int32_t v) {
  double d = 0.0;
  // An uncut edge would become cut and gains w, a cut one loses w. With weights 3 (same spin) and
  // 1 (opposite spin) the flip is worth 3 - 1 = 2.
  for (int32_t k = g.beg[v]; k < g.beg[v + 1]; ++k) d += s[v] * s[g.ind[k]] * g.wt[k];
  return d;
}

int rank2(ZLVmodel *model, double *x, double *obj, uint64_t *rng, int flag, workctr *work) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  *obj = 1e100;
  stopwatch own;
  swstart(&own, &work->work, 0);
  swsetlimit(&own, static_cast<double>(d.numqnzs) * (flag != 0 ? 10000.0 : 1000.0) + 1e7);
  spingraph g(env);
  int rc = buildgraph(model, g, work);
  if (rc != 0) return rc;
  const int32_t N = g.N;
  const double E = static_cast<double>(g.E);
  if (N <= 0) return 0;
  const size_t NN = static_cast<size_t>(N);
  evec<double> th(NN, 0.0, envallocator<double>(env)), trial(NN, 0.0, envallocator<double>(env));
  evec<double> grad(NN, 0.0, envallocator<double>(env)), dir(NN, 0.0, envallocator<double>(env));
  evec<double> P(NN, 0.0, envallocator<double>(env)), sortbuf(NN, 0.0, envallocator<double>(env));
  evec<int32_t> s(NN, 1, envallocator<int32_t>(env)), best(NN, 1, envallocator<int32_t>(env));
  evec<int32_t> perm(NN, 0, envallocator<int32_t>(env));
  for (int32_t i = 0; i < N; ++i) th[i] = TWOPI * rngdbl(rng);
  double bestval = -1e100;
  int32_t bestcycle = 0;
  // The gradient and the per-vertex curvature sums at th; F(th) returned.
  auto gradient = [&](const double *t) {
    std::fill(grad.begin(), grad.end(), 0.0);
    std::fill(P.begin(), P.end(), 0.0);
    double F = 0.0;
    for (int32_t i = 0; i < N; ++i) {
      for (int32_t k = g.beg[i]; k < g.beg[i + 1]; ++k) {
        const int32_t j = g.ind[k];
        const double w = g.wt[k];
        const double diff = t[i] - t[j];
        const double c = w * std::cos(diff), sn = w * std::sin(diff);
        F += c;
        grad[j] += sn;
        grad[i] -= sn;
        // The second derivative of w cos(t_i - t_j) by either angle is -w cos(t_i - t_j), so P
        // collects the diagonal of the Hessian.
        P[i] -= c;
        P[j] -= c;
      }
    }
    return F;
  };
  for (int32_t r = 0;; ++r) {
    double t = 1.0;
    const int32_t maxit = r == 0 ? 200 : 50;
    double F = relaxvalue(g, th.data());
    workcharge(work, 6.0 * E);
    bool stop = false;
    for (int32_t it = 0; it < maxit; ++it) {
      gradient(th.data());
      workcharge(work, 6.0 * E);
      double gg = 0.0;
      for (int32_t i = 0; i < N; ++i) gg += grad[i] * grad[i];
      // S serves as the scale of the gradient test. It is 0 for a graph without entries, and
      // testing it first avoids the division.
      if (!(g.S > 0.0) || gg / g.S < 1e-4) break;
      double M = 1.0;
      for (int32_t i = 0; i < N; ++i) M = std::max(M, P[i]);
      double delta = 0.0;
      for (int32_t i = 0; i < N; ++i) {
        // M is the largest diagonal curvature but at least 1, so flat or concave points cannot
        // blow up the step or reverse it. delta is then -gg / M, the slope along dir.
        dir[i] = -grad[i] / M;
        delta += dir[i] * grad[i];
      }
      workcharge(work, 4.0 * N);
      double Fnew = F;
      int32_t halvings = 0;
      bool accepted = false;
      for (int32_t q = 0; q < 10; ++q) {
        for (int32_t i = 0; i < N; ++i) trial[i] = th[i] + t * dir[i];
        Fnew = relaxvalue(g, trial.data());
        workcharge(work, 3.0 * N + 6.0 * E);
        // Sufficient decrease: the drop must reach one percent of what the slope predicts for step
        // t.
        if (Fnew < F + 0.01 * t * delta) {
          accepted = true;
          break;
        }
        t *= 0.5;
        ++halvings;
      }
      // The last trial is taken even if none of the ten passed; it then used 1/512 of the starting
      // step. F must follow in the same way, so that it stays the value at th.
      th.swap(trial);
      const double change = std::fabs(Fnew - F) / (std::fabs(F) + 1.0);
      F = Fnew;
      if (change < 1e-4) break;
      // t carries over to the next iteration. Acceptance at the first trial with t = 1 goes on
      // with 2, after one halving with 1 again; after more halvings the shorter step is kept.
      if (accepted && halvings <= 1) t = std::min(2.0 * t, 4.0);
      if (limitcheck(env, work) != 0) {
        // Only the descent ends here. The angles reached so far are still rounded below, so a
        // limit does not lose the cycle's result; a callback error, by contrast, returns at once.
        stop = true;
        break;
      }
      rc = envpollcallback(env, work);
      if (rc != 0) return rc;
    }
    // Angles into [0, 2 pi), vertices sorted by angle.
    for (int32_t i = 0; i < N; ++i) {
      // Subtracting whole turns works for negative angles too: -1 becomes about 5.28, and 7
      // becomes about 0.72.
      th[i] -= TWOPI * std::floor(th[i] / TWOPI);
      perm[i] = i;
    }
    argsortdblascbuf(N, th.data(), perm.data(), sortbuf.data());
    workcharge(work, 4.0 * N);
    // The half-circle sweep: the spins of the sorted positions [a, b) are +1.
    int32_t k = 0;
    while (k < N && th[perm[k]] < PI) ++k;
    for (int32_t m = 0; m < N; ++m) s[perm[m]] = m < k ? 1 : -1;
    double V = cutvalue(g, s.data());
    workcharge(work, 3.0 * E);
    double sweepbest = V;
    int32_t abest = 0, bbest = k;
    for (int32_t a = 0, b = k; b < N;) {
      int32_t v;
      // The window moves past whichever comes first, its oldest angle leaving or the next one
      // entering. For angles 0.5, 2, 3.5 and 4 it starts with the first two; 3.5 enters, 0.5
      // leaves since 0.5 <= 4 - pi, then 4 enters. An empty window has a equal to b, where the
      // test fails, so a never passes b. Opposite windows give the same cut, so half a turn is
      // enough.
      if (th[perm[a]] <= th[perm[b]] - PI) {
        v = perm[a++];
      } else {
        v = perm[b++];
      }
      V += flipgain(g, s.data(), v);
      s[v] = -s[v];
      if (V > sweepbest) {
        sweepbest = V;
        abest = a;
        bbest = b;
      }
    }
    workcharge(work, 3.0 * E);
    // The sweep has run on past its best window, so the spins are rebuilt from the recorded
    // positions, and V is summed afresh to shed the rounding of the running updates.
    for (int32_t m = 0; m < N; ++m) s[perm[m]] = m >= abest && m < bbest ? 1 : -1;
    V = cutvalue(g, s.data());
    workcharge(work, 3.0 * E);
    if (V > bestval + GAINTOL) {
      bestval = V;
      bestcycle = r;
      best = s;
    }
    // The private limit is tested only here, after the cycle's result has been recorded, so at
    // least one full cycle is rounded before it can end the search.
    if (stop || swlimitreached(&own, &work->work) != 0 || limitcheck(env, work) != 0) break;
    for (int32_t i = 0; i < N; ++i) {
      // Spin +1 restarts near angle 0 and spin -1 near pi; a draw u shifts the angle by (0.4 u -
      // 0.2) pi.
      th[i] = 0.4 * PI * rngdbl(rng) - 0.2 * PI + (1 - best[i]) * PI / 2.0;
    }
    // Nine cycles in a row without a better value end the loop: if cycle 3 was the last to
    // improve, cycle 12 is the final one. The draws above come first, so moving this test changes
    // the random state left to the caller.
    if (r >= bestcycle + 9) break;
  }
  if (bestval <= -1e100) return 0;
  // Single flips, then paired flips, on the best spins.
  for (bool flipped = true; flipped;) {
    flipped = false;
    for (int32_t i = 0; i < N; ++i) {
      const double gain = flipgain(g, best.data(), i);
      // Each flip raises the value by at least GAINTOL and there are finitely many assignments, so
      // the passes come to an end.
      if (gain >= GAINTOL) {
        best[i] = -best[i];
        bestval += gain;
        flipped = true;
      }
    }
    workcharge(work, 3.0 * E);
  }
  evec<double> G(NN, 0.0, envallocator<double>(env));
  for (int32_t i = 0; i < N; ++i) G[i] = flipgain(g, best.data(), i);
  workcharge(work, 4.0 * E);
  for (bool flipped = true; flipped;) {
    flipped = false;
    for (int32_t i = 0; i < N; ++i) {
      for (int32_t e = g.beg[i]; e < g.beg[i + 1]; ++e) {
        const int32_t j = g.ind[e];
        // The edge between i and j counts in both G values, yet its state does not change when
        // both flip. For w = 3 and equal spins, G[i] and G[j] hold 3 each, and the 6 is taken off
        // again. With one entry's weight this is a cheap filter before the exact sum.
        double gain = G[i] + G[j] - 2.0 * g.wt[e] * best[i] * best[j];
        if (gain < GAINTOL) continue;
        // A pair with several entries interacts through all of them: the pair is taken only
        // when its exact gain clears the tolerance too, so that every move raises the value.
        double wij = 0.0;
        for (int32_t q = g.beg[i]; q < g.beg[i + 1]; ++q) {
          if (g.ind[q] == j) wij += g.wt[q];
        }
        gain = G[i] + G[j] - 2.0 * wij * best[i] * best[j];
        if (gain < GAINTOL) continue;
        for (int32_t q = g.beg[i]; q < g.beg[i + 1]; ++q) {
          const int32_t u = g.ind[q];
          G[u] -= 2.0 * g.wt[q] * best[i] * best[u];
        }
        // Both update loops need the old spins, so the signs change only after them. A flip
        // negates each term it shares with a neighbour, hence the factor 2; negating G[i] and G[j]
        // afterwards accounts for their own flips.
        for (int32_t q = g.beg[j]; q < g.beg[j + 1]; ++q) {
          const int32_t u = g.ind[q];
          G[u] -= 2.0 * g.wt[q] * best[j] * best[u];
        }
        best[i] = -best[i];
        best[j] = -best[j];
        G[i] = -G[i];
        G[j] = -G[j];
        bestval += gain;
        flipped = true;
      }
    }
    workcharge(work, 5.0 * E);
  }
  for (int32_t i = 0; i < n; ++i) {
    // Only the spin relative to the reference vertex matters, since flipping all spins leaves the
    // cut unchanged. Without that vertex there is no linear part, and either orientation gives the
    // same cut.
    const int32_t side = N > n ? best[i] * best[n] : best[i];
    x[i] = side == -1 ? 1.0 : 0.0;
  }
  // The cut value lacks the objective's constant, so the reported objective is evaluated from the
  // model itself.
  return statobjvalacc(model, x, obj);
}

}  // namespace

int heurqubork2run(ZLVmodel *model, double *x, double *obj, uint64_t *rng, int flag,
                   workctr *work) {
  try {
    return rank2(model, x, obj, rng, flag, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int heurqubork2(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, int flag,
                workctr *work) {
  if (objout != nullptr) *objout = 1e100;
  mipsearch *s = node->data->search;
  ZLVmodel *model = s->model;
  const int32_t n = model->data->numvars;
  auto *x = static_cast<double *>(
      envcalloc(model->env, static_cast<size_t>(std::max(n, 1)), sizeof(double)));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double obj = 1e100;
  int rc = heurqubork2run(model, x, &obj, rng, flag, work);
  if (rc == 0 && obj < 1e100) {
    const double cutoff = nodeworkercutoff(worker, s);
    if (cutoff > obj) {
      int improved = 0;
      rc = solsubmitnode(s, node, x, HEUR_QUBORK2, &improved, work);
      // The objective is also reported when the submission did not count as an improvement but the
      // worker's cutoff has dropped since it was read above.
      if (rc == 0 && objout != nullptr && (improved != 0 || nodeworkercutoff(worker, s) < cutoff)) {
        *objout = obj;
      }
    }
  }
  envfree(model->env, x);
  return rc;
}

int heurqubork2entry(heurargs &a) {
  return heurqubork2(a.node, a.worker, a.rng, a.objout, a.flag, a.work);
}

}  // namespace zelvon
