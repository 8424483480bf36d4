// The heuristics' statistics around the scheduler: the stop test between its steps, the choice of
// the improvement method, the update of the fixing fractions and work limits after each call, and
// the feedback steps of sub-MIP outcomes on the accumulators that update consumes.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "mip/heuristics/heur.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

int heurcheckstop(mipsearch *s, mipworker *worker, workctr *work) {
  // A worker's share of a round of the parallel tree is bounded by its node budget, which the
  // driver sets before the round, so the workers keep no work mark of their own: the search's
  // termination test decides alone.
  (void)worker;
  return mipcheckstop(s, work) != MIP_RUNNING ? 1 : 0;
}

int32_t heurworkscale(int32_t k, const double *found, const double *calls) {
  for (int32_t i = 0; i < k; ++i) {
    if (calls[i] == 0.0) return i;
  }
  double total = 0.0;
  for (int32_t i = 0; i < k; ++i) total += calls[i];
  // At least one call in all (each method has one): the logarithm is never negative.
  const double logn = std::log(std::max(total, 1.0));
  int32_t best = 0;
  double score = 0.0;
  for (int32_t i = 0; i < k; ++i) {
    const double v = found[i] / calls[i] + std::sqrt(2.0 * logn / calls[i]);
    if (v > score) {
      score = v;
      best = i;
    }
  }
  return best;
}

void heurfreq(mipsearch *s, int32_t adjust, int32_t impcount, double implog) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  heurstats &hs = mipheurstats(s);
  if (adjust != 0) {
    hs.rinsfrac += 0.01 * adjust;
    if (adjust < 0) hs.rinsfrac = std::max(hs.rinsfrac, 0.1);
    if (adjust > 0) hs.rinsfrac = std::min(hs.rinsfrac, 0.99);
  }
  if (impcount > 0) {
    const double f = hs.improvefrac * std::exp(implog / impcount);
    hs.improvefrac = f >= 0.99 ? 0.99 : std::max(f, 0.01);
  }
  // A record without a model (the counters alone) takes only the fraction steps.
  if (s->model == nullptr) return;
  if (modelhasqcornl(s->model) != 0) {
    hs.rinsfrac = std::max(hs.rinsfrac, 0.8);
    hs.improvefrac = std::max(hs.improvefrac, 0.8);
  }
  const ZLVenv *env = mipenv(s);
  const double H = env->par[P_Heuristics].d;
  const double total = s->totalwork;
  const double incnode = mipbestsolnode(main);
  if (env->par[P_MIPFocus].i == 4) {
    hs.rins2limit = 0.8 * H * total;
    hs.rinsmode2limit = 0.1 * H * total;
  } else if ((incnode >= 0.0 && mipheurnodes(s) - 12357.0 > incnode) || env->par[P_RINS].i > 0) {
    hs.rins2limit = 0.1 * H * total;
  }
}

void heurfbrins(int32_t *counter, int status, double nodes, double *objective) {
  if (status == ZLV_LOADED || *objective < MIP_INF) return;
  if (status == ZLV_NODE_LIMIT) {
    *counter = std::min(*counter, 0) + 1;
    return;
  }
  *objective = 1.0;
  if (nodes <= 1.0 && (status == ZLV_OPTIMAL || status == ZLV_INFEASIBLE ||
                       status == ZLV_INF_OR_UNBD || status == ZLV_CUTOFF)) {
    *counter = *counter > 0 ? *counter - 1 : -1;
  }
}

double heurfbimprove(int32_t *count, double *logsum, int status, double nodes, double objective) {
  if (status == ZLV_LOADED) return nodes;
  double m;
  const bool timeorwork = status == ZLV_TIME_LIMIT || status == ZLV_WORK_LIMIT;
  if (objective < MIP_INF) {
    if (nodes <= 1.0) {
      m = 0.95;
    } else if (status == ZLV_OPTIMAL || status == ZLV_CUTOFF) {
      m = 1.0;
    } else if (status == ZLV_NODE_LIMIT) {
      m = 0.98;
    } else if (timeorwork) {
      m = 1.02;
    } else {
      m = 1.0;
    }
  } else if (status == ZLV_NODE_LIMIT) {
    m = 0.95;
  } else if (timeorwork) {
    m = 1.2;
  } else if (nodes > 1.0 || status >= 7 || status < 0) {
    m = 1.02;
  } else {
    // Settled at the sub-MIP's root without a point, by status 0 to 6.
    static const double byroot[7] = {0.95, 1.02, 0.95, 0.95, 0.95, 1.02, 0.95};
    m = byroot[status];
  }
  *count += 1;
  *logsum += std::log(m);
  return *logsum;
}

double heurrootmult(int32_t rows, int32_t cols) {
  static const double centres[6][2] = {{796, 783},     {1810, 3910},     {10700, 22500},
                                       {35800, 68900}, {103000, 245000}, {192000, 230000}};
  static const double mult[6] = {1, 1, 2, 3, 3, 3};
  double best = 1e101;
  int32_t k = 0;
  for (int32_t q = 0; q < 6; ++q) {
    const double dr = rows - centres[q][0], dc = cols - centres[q][1];
    const double d = q == 0 ? std::min(dr * dr + dc * dc, 1e101) : dr * dr + dc * dc;
    if (d <= best) {  // a later centre wins a tie
      best = d;
      k = q;
    }
  }
  return mult[k];
}

heurbudget heurbudgets(const heurbudgetin &in) {
  const double H = in.heuristics;
  double fB, fN;
  if (in.root) {
    fB = fN = heurrootmult(in.rows, in.cols) * in.rootmult * H;
  } else if (H >= 0.25) {
    fB = H / 2.0;
    const double share = in.total > 0.0 ? in.heurwork / in.total : 0.0;
    fN = std::max(H - share, H / 2.0);
  } else {
    const double g = (in.bestbound - in.rootbound) / (in.cutoff - in.rootbound);
    if (g < 0.01) {
      fB = H;
      fN = 4.0 * H;
    } else if (g < 0.05) {
      fB = H;
      fN = 2.0 * H;
    } else if (g < 0.1) {
      fB = fN = H;
    } else {  // also when g is not a number
      fB = H / 2.0;
      const double since = in.incnode >= 0.0 ? in.nodecount - in.incnode : MIP_INF;
      fN = since <= 10000.0 ? H / 2.0 + 0.05 * std::min(1.0, 10000.0 / in.nodecount) : H / 2.0;
    }
  }
  heurbudget b{0.0, 0.0};
  if (H == 0.05 && in.quickdive != 0) return b;
  const double allowance = in.submiplevel != 0 ? 1e5 : 1e7;
  b.general = fB * in.total + (fB > 0.0 ? allowance : 0.0);
  b.neighbourhood = fN * in.total + (fN > 0.0 ? allowance : 0.0);
  // Few integer columns: little or nothing for the neighbourhoods.
  if (in.ints < 0.01 * in.cols) {
    b.neighbourhood = in.picked >= 2.0 * std::max(in.workers, 1) ? 0.1 * b.neighbourhood : 0.0;
  }
  return b;
}

uint32_t heurgates(double nodecount, bool root, bool finalroot) {
  const uint64_t n = nodecount > 0.0 ? static_cast<uint64_t>(nodecount) : 0;
  const bool small = nodecount <= 1000.0;
  const bool large = !small;
  const bool final = root && finalroot;
  uint32_t g = 0;
  auto set = [&](uint32_t bit, bool on) {
    if (on) g |= bit;
  };
  set(HEURGATE_7, n % 91 == 0 && small);
  set(HEURGATE_8, root || (n % 11 == 4 && small) || (n % 97 == 4 && large));
  set(HEURGATE_15, n % 97 == 0);
  set(HEURGATE_16, root || (n % 11 == 7 && small) || (n % 97 == 7 && large));
  set(HEURGATE_18, final || (!root && ((n % 9 == 0 && nodecount <= 100) ||
                                       (n % 101 == 0 && small) || (n % 1002 == 0 && large))));
  set(HEURGATE_37, final || (n % 97 == 9 && small) || (n % 983 == 9 && large));
  set(HEURGATE_41, root || (n % 93 == 3 && small) || (n % 979 == 3 && large));
  set(HEURGATE_55, root || (n % 11 == 5 && small) || (n % 97 == 5 && large));
  for (uint32_t i = 0; i < 3; ++i) {
    const uint64_t s = 3 * i;
    set(HEURGATE_LP0 << i, final || (!root && ((n % 8 == s && nodecount <= 100) ||
                                               (n % 94 == s && small) || n % 997 == s)));
  }
  return g;
}

bool heurrotskip(double calls, double slotwork, double general, double *slotbudget) {
  const double b = general - slotwork + 1e10;
  if (slotbudget != nullptr) *slotbudget = b;
  return calls > 0.0 && 2.0 * slotwork / calls > b;
}

double heurperiodicfactor(int32_t K, double nodecount, bool root, bool finalroot) {
  if (K < 1) return 0.0;
  if (root) return finalroot ? 2.0 : 0.0;
  const uint64_t n = nodecount > 0.0 ? static_cast<uint64_t>(nodecount) : 0;
  if (n % static_cast<uint64_t>(K) != 0) return 0.0;
  return nodecount < 2.0 * K ? 0.7 : 0.8;
}

}  // namespace zelvon
