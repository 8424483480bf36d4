// The budgets of the parallel tree's rounds (see the header).
#include "mip/search/mipround.h"

#include <algorithm>
#include <cmath>

namespace zelvon {

namespace {

constexpr double BIG = 1e100;
// The least work budget of a round, before the boost: a round must be long against the cost of
// its synchronisation.
constexpr double MINWORK = 1e7;
constexpr double MAXSCALE = 1000.0;
constexpr double MAXBOOST = 16.0;
constexpr double MINHANDOUT = 50.0;
constexpr double MAXHANDOUT = 500.0;

miproundobserver observer = nullptr;
void *observerdata = nullptr;

}  // namespace

mipbudget miproundbudget(mipround *r, int32_t workers, double nodes, double n, double h,
                         double treework, double rootwork, double now, double softlimit) {
  mipbudget b{};
  const double w = std::max(1, workers);
  if (2.0 * w >= nodes) {
    // Few open nodes: every worker takes one node per round; the scale grows while the tree
    // does not, so that the work budget lets a slow node finish.
    if (nodes == r->lastnodes) r->scale = std::min(2.0 * r->scale, MAXSCALE);
    b.nodes = 1.0;
  } else {
    const double a = std::max(std::min(31250000.0 / std::max(n, 1.0), MAXSCALE), 1.0);
    const double c = std::min(nodes / (2500.0 * w), 1.0);
    r->scale = std::max(std::min(std::max(100.0 * c, h), 0.9 * a), 1.0);
    b.nodes = r->scale < 100.0 ? std::min(a, 5.0 * r->scale) : a;
  }
  r->lastnodes = nodes;
  if (nodes == 0.0) {
    r->estimate = rootwork;
  } else if (r->weight == 0.0) {
    r->estimate = treework / nodes;
    r->weight = 1.0;
  }
  b.work = std::max(r->estimate * r->scale, MINWORK) * r->boost;
  if (softlimit < BIG) b.work = std::min(b.work, softlimit - now);
  return b;
}

void miproundboost(mipround *r, double preempted, double processed) {
  if (preempted > 0.5 * processed + 1.0) {
    r->boost = std::min(2.0 * r->boost, MAXBOOST);
  } else if (preempted == 0.0) {
    r->boost = 0.5 * r->boost + 0.5;
  }
}

void miproundestimate(mipround *r, double meanwork, double processed, double nodes) {
  if (processed <= 0.0 || nodes <= 0.0) return;
  const double k = r->weight;
  r->estimate =
      std::exp((std::log(r->estimate + 1.0) * k + std::log(meanwork + 1.0) * processed) / (k + processed));
  r->weight = std::min(k + processed, 10000.0);
}

void miproundhandout(mipround *r, int anynonode) {
  r->handout = anynonode != 0 ? 1.1 * r->handout : r->handout - 0.1;
  r->handout = std::min(std::max(r->handout, MINHANDOUT), MAXHANDOUT);
}

double miphandoutlevel(const mipround *r, double queued, int32_t workers) {
  return std::min(r->handout, queued / std::max(1, workers));
}

void mipsetroundobserver(miproundobserver fn, void *data) {
  observer = fn;
  observerdata = data;
}

void miproundnotify(const miproundinfo &info) {
  if (observer != nullptr) observer(info, observerdata);
}

}  // namespace zelvon
