// Relaxation-induced neighbourhoods: ordered fixing lists around a reference point for the
// fix-and-propagate trial, and the ordering they share.
//
// Random draws advance the caller's state through rngint/rngdbl, so one seed gives one list.
// Ties are broken by those draws and by the sort family's fixed order, never by std::sort.
// The search's problem holds no product or function rows, so the ordering lists no continuous
// columns of such rows.
#include "mip/heuristics/heurrins.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/heuristics/heurarrays.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Marks a column as not yet listed in the key array.
constexpr double KEY_UNLISTED = 1e101;

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3.
double roundnear(double v) { return std::floor(v + 0.5); }

// The upper bound is applied last, so it wins if the bounds cross.
double clampto(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

}  // namespace

// A counter starting at 0 stays within -1 to 1. Each branch first drops a vote of the opposite
// sign, then steps: from 1, another node limit gives min(1, 0) + 1 = 1 again, while a sub-MIP
// settled at its root gives max(1, 0) - 1 = 0.
void heurrinsadjust(int *adjust, int status, double obj, double nodes) {
  if (adjust == nullptr || status == ZLV_LOADED || obj < MIP_INF) return;
  if (status == ZLV_NODE_LIMIT) {
    *adjust = std::min(*adjust, 0) + 1;
  } else if (nodes <= 1.0 && (status == ZLV_OPTIMAL || status == ZLV_INFEASIBLE ||
                              status == ZLV_INF_OR_UNBD || status == ZLV_CUTOFF)) {
    *adjust = std::max(*adjust, 0) - 1;
  }
}

// Lists the columns in three steps (presets, non-continuous columns, SOS members), then sorts only
// the appended part twice: once by disagreement to find where the agreeing columns end, then each
// group by its own rekeyed order. key is indexed by column, out by list position.
void heurfixorder(const mipprob &p, const char *vtype, uint64_t *rng, const double *xlp,
                  const double *ref, const double *target, const double *rc, int32_t npreset,
                  const int32_t *preset, double *key, int32_t *out, double *scratch, int32_t *count,
                  int32_t *agreeing) {
  const int32_t n = p.n;
  for (int32_t j = 0; j < n; ++j) key[j] = KEY_UNLISTED;
  int32_t len = 0;
  for (int32_t q = 0; q < npreset; ++q) {
    const int32_t j = preset[q];
    out[len++] = j;
    // Keys run from -npreset to -1, so they differ from the marker and the later loops pass over
    // these columns. The sorts start behind the presets and leave their order alone.
    key[j] = static_cast<double>(q - npreset);
  }
  const int32_t first = len;
  for (int32_t j = 0; j < n; ++j) {
    if (vtype[j] == 'C' || key[j] != KEY_UNLISTED) continue;
    const double d = xlp != nullptr ? std::fabs(xlp[j] - ref[j]) : 0.0;
    // Without an LP point the distance is 0 for all of these columns, so they count as agreeing
    // and reduced cost alone, then chance, orders them.
    key[j] = d + rngdbl(rng) * 1e-6;
    out[len++] = j;
  }
  // Continuous SOS members that the target leaves at zero.
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      const int32_t j = p.sosind[q];
      // The marker test also keeps a column that belongs to several SOS from being listed twice.
      if (vtype[j] != 'C' || key[j] != KEY_UNLISTED || std::fabs(target[j]) > 1e-5) continue;
      const double v = xlp != nullptr ? std::fabs(xlp[j]) : 0.0;
      // A member that is zero in the LP point too gets key 0 and so joins the agreeing group; one
      // with LP value 0.4 sorts among the disagreeing columns.
      key[j] = v > 1e-5 ? v : 0.0;
      out[len++] = j;
    }
  }
  const int32_t appended = len - first;
  // Reorders the column numbers in out by their keys; key itself stays indexed by column, which
  // the rekeying below relies on.
  argsortdblascbuf(appended, key, out + first, scratch);
  int32_t a = 0;
  while (a < appended && key[out[first + a]] <= 1e-6) ++a;
  // Among the agreeing columns the largest reduced costs first; the others keep their
  // disagreement with a faint pull towards large reduced costs.
  for (int32_t q = 0; q < appended; ++q) {
    const int32_t j = out[first + q];
    const double r = rc != nullptr ? std::fabs(rc[j]) : 0.0;
    if (q < a) {
      // The old key can be overwritten because the group boundary a is already settled.
      key[j] = r + rngdbl(rng) * 1e-6;
    } else {
      key[j] += r * 1e-10 + rngdbl(rng) * 1e-10;
    }
  }
  // The two groups now hold keys of different meaning, reduced cost against distance, so they are
  // sorted separately and in opposite directions.
  argsortdbldescbuf(a, key, out + first, scratch);
  argsortdblascbuf(appended - a, key, out + first + a, scratch);
  *count = len;
  // Presets are included, so the result is a length from the start of the list and can serve
  // directly as the leading count of the trial.
  if (agreeing != nullptr) *agreeing = npreset + a;
}

void heurfixorder(const mipprob &p, uint64_t *rng, const double *xlp, const double *ref,
                  const double *target, const double *rc, std::vector<int32_t> &out,
                  int32_t *agreeing) {
  // At least one entry, so the buffers are never empty even for a problem without columns.
  const size_t n = static_cast<size_t>(std::max(p.n, 1));
  std::vector<double> key(n), scratch(n);
  out.assign(n, 0);
  int32_t count = 0;
  heurfixorder(p, p.vtype, rng, xlp, ref, target, rc, 0, nullptr, key.data(), out.data(),
               scratch.data(), &count, agreeing);
  out.resize(static_cast<size_t>(count));
}

// The guide also steps in when a solution is reported but its vector is NULL. The pointer is
// handed on as obtained; callers here only read it and don't free it.
const double *heurrinsref(mipsearch *s, mipworker *worker) {
  const double *ref = miphassol(s) != 0 ? mipincumbentx(s) : nullptr;
  if (ref == nullptr) mipguideget(s, worker, &ref, nullptr, nullptr);
  return ref;
}

// Orders the columns with heurfixorder, computes a target per list position and passes both arrays
// to heurfixprop. The modes differ in the source of the targets, the fixing fraction and the
// number of leading entries. Feedback goes to adjust only after a trial without error.
int heurrins(mipnode *node, mipworker *worker, uint64_t *rng, int mode, int *adjust, double *objout,
             double fraction, double budget, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  if (p.n < 30) return 0;
  const double *ref = heurrinsref(s, worker);
  // The trial fixes inside the worker's node domain: without a worker there is none.
  if (ref == nullptr || worker == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const nodelpinfo *info = node->data->lp;
  const double *xlp = info != nullptr ? info->x : nullptr;
  const double *rc = info != nullptr ? info->rc : nullptr;
  // Now and then the reference point itself gives the targets, the more rarely the wider the
  // gap between the best stored solution and the node's LP value.
  const double *target = xlp != nullptr ? xlp : ref;
  if (xlp != nullptr) {
    const double best = mipbestsolobj(s);
    const double lpv = node->data->lpval;
    // Relative gap, with 1e-6 keeping the divisor above zero. Best 100 against LP value 40 gives
    // about 0.6, so K is 20 and the reference is taken in about one call of twenty; against 95 the
    // gap is 0.05 and K is 10.
    const double g = (best - lpv) / (std::max(std::fabs(best), std::fabs(lpv)) + 1e-6);
    const int32_t K = g >= 1.0 ? 50 : g >= 0.5 ? 20 : g >= 0.1 ? 15 : 10;
    if (rngint(rng) % K == 0) target = ref;
  }
  const size_t n = static_cast<size_t>(p.n);
  heurarray<double> key(env, n, false), scratch(env, n, false), targets(env, n, false);
  heurarray<int32_t> cols(env, n, false);
  if (!key.ok() || !scratch.ok() || !targets.ok() || !cols.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t count = 0, agreeing = 0;
  heurfixorder(p, p.vtype, rng, xlp, ref, target, rc, 0, nullptr, key.get(), cols.get(),
               scratch.get(), &count, &agreeing);
  workcharge(work, 10.0 * p.n);
  // In mode 0 the agreeing columns are all fixed first and the caller's fraction holds; other
  // modes replace it with the search's adaptive one.
  int32_t leading = agreeing;
  if (mode != 0) {
    fraction = mipheurstats(s).rinsfrac;
    leading = 0;
  }
  if (mode == 2) {
    // With six entries the pairs are (0,5), (1,4) and (2,3); the middle of an odd list stays put.
    // This must happen before the targets are filled, since targets[q] belongs to whatever column
    // stands at cols[q].
    for (int32_t i = 0; i < count / 2; ++i) {
      if (rngdbl(rng) > 0.5) std::swap(cols[i], cols[count - 1 - i]);
    }
  }
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  for (int32_t q = 0; q < count; ++q) {
    const int32_t j = cols[q];
    double v;
    if (mode == 2) {
      v = mipisint(p, j) ? roundnear(ref[j]) : target[j];
    } else {
      v = mipisint(p, j) ? roundnear(target[j]) : target[j];
    }
    // The node's bounds may be tighter than the point: a rounded 3 under an upper bound of 2
    // becomes 2.
    targets[q] = clampto(v, lb[j], ub[j]);
  }
  double obj = MIP_INF, nodes = -1.0;
  int status = 0;
  const int32_t id = mode == 2 ? HEUR_RINSMODE2 : HEUR_RINS;
  const int rc2 = heurfixprop(id, node, worker, count, cols.get(), nullptr, fraction, budget,
                              targets.get(), leading, 0, 0, &obj, &status, &nodes, work);
  if (objout != nullptr) *objout = obj;
  if (rc2 == 0) heurrinsadjust(adjust, status, obj, nodes);
  return rc2;
}

// Scores each integer column by weighted agreement and fixes the highest scores first at the
// reference values. The weights are drawn once per call, so columns compete on equal terms within
// a call while the emphasis changes between calls.
int heurrins2(mipnode *node, mipworker *worker, uint64_t *rng, int *adjust, double *objout,
              workctr *work, double budget) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr) return 0;
  const double *ref = heurrinsref(s, worker);
  if (ref == nullptr || info->x == nullptr || worker == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const double *xlp = info->x;
  const double *rc = info->rc;
  const size_t n = static_cast<size_t>(std::max(p.n, 1));
  heurarray<double> key(env, n, false), targets(env, n, false);
  heurarray<int32_t> cols(env, n, false);
  if (!key.ok() || !targets.ok() || !cols.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // The second-best stored solution, when there is one.
  const mipsearch *main = s->main;
  const solstore *store = main->store;
  // A single entry stands in when no second solution will be read.
  heurarray<double> second(env, store != nullptr && store->count >= 2 ? n : 1, false);
  bool hassecond = false;
  if (store != nullptr && store->count >= 2) {
    if (!second.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    int found = 0;
    solstoreget(store, 1, second.get(), &found);
    hassecond = found != 0;
  }
  const double r1 = rngdbl(rng), r2 = rngdbl(rng), r3 = rngdbl(rng), r4 = rngdbl(rng);
  const double w1 = 0.2 * r1;
  const double since = mipnodecount(main) - mipbestsolnode(main);
  // The weight of the second solution grows with the nodes since the best one was found: 250 nodes
  // give 0.25 * r4, and from 1000 on it stays at r4.
  const double w4 = std::min(since, 1000.0) * 0.001 * r4;
  int32_t count = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j)) continue;
    double k = rngdbl(rng) * w1;
    // Agreement of the LP point (more with a reduced cost) and, on its own, of the second
    // stored solution with the reference point.
    if (std::fabs(xlp[j] - ref[j]) < 1e-6) {
      // With r2 = 0.5, r3 = 0.4, w4 = 0.1 and noise 0.05, a column meeting all three tests scores
      // 1.05, one matching only the second solution 0.15.
      k += r2;
      if (rc != nullptr && std::fabs(rc[j]) > 1e-6) k += r3;
    }
    if (hassecond && std::fabs(second[j] - ref[j]) < 1e-6) k += w4;
    cols[count] = j;
    key[count] = k;
    ++count;
  }
  workcharge(work, 5.0 * p.n);
  // Here key is packed by list position, unlike in heurfixorder, and the sort carries cols along
  // with it.
  sortdbldesci(count, key.get(), cols.get());
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  for (int32_t q = 0; q < count; ++q) {
    const int32_t j = cols[q];
    targets[q] = clampto(roundnear(ref[j]), lb[j], ub[j]);
  }
  double obj = MIP_INF, nodes = -1.0;
  int status = 0;
  const int rc2 =
      heurfixprop(HEUR_RINS2, node, worker, count, cols.get(), nullptr, mipheurstats(s).rinsfrac,
                  budget, targets.get(), 0, 0, 0, &obj, &status, &nodes, work);
  if (objout != nullptr) *objout = obj;
  if (rc2 == 0) heurrinsadjust(adjust, status, obj, nodes);
  return rc2;
}

int heurrins3(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work,
              double budget) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const double *ref = heurrinsref(s, worker);
  if (ref == nullptr || worker == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const size_t n = static_cast<size_t>(std::max(p.n, 1));
  // Requested with true, unlike the other buffers, because the solutions are added into it.
  heurarray<double> mean(env, n, true);
  if (!mean.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  const solstore *store = s->main->store;
  if (store == nullptr || store->count == 0) return 0;
  heurarray<double> x(env, n, false), key(env, n, false), targets(env, n, false);
  heurarray<int32_t> cols(env, n, false);
  if (!x.ok() || !key.ok() || !targets.ok() || !cols.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // The mean of the first five stored solutions that give a vector, best first.
  int32_t summed = 0;
  for (int32_t e = 0; e < store->count && summed < 5; ++e) {
    int found = 0;
    solstoreget(store, e, x.get(), &found);
    if (found == 0) continue;
    for (int32_t j = 0; j < p.n; ++j) mean[j] += x[j];
    ++summed;
  }
  workcharge(work, static_cast<double>(summed) * p.n);
  // One or two vectors are too few for this neighbourhood; the call ends without a trial and
  // without an error.
  if (summed < 3) return 0;
  for (int32_t j = 0; j < p.n; ++j) mean[j] /= summed;
  const bool odd = (rngint(rng) & 1) != 0;
  int32_t count = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    double d = std::fabs(mean[j] - ref[j]);
    if (d < 1e-6) d = 0.0;
    // On an odd draw, continuous columns on which reference and mean agree join the list. The
    // exact comparison with 0 works because smaller distances were just set to 0. The descending
    // sort puts them behind the columns that depart clearly from the mean.
    if (!mipisint(p, j) && !(odd && d == 0.0)) continue;
    cols[count] = j;
    key[count] = d + rngdbl(rng) * 1e-6;
    ++count;
  }
  sortdbldesci(count, key.get(), cols.get());
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  for (int32_t q = 0; q < count; ++q) {
    const int32_t j = cols[q];
    const double v = mipisint(p, j) ? roundnear(ref[j]) : ref[j];
    targets[q] = clampto(v, lb[j], ub[j]);
  }
  return heurfixprop(HEUR_RINSMEAN, node, worker, count, cols.get(), nullptr,
                     mipheurstats(s).rinsfrac, budget, targets.get(), 0, 0, 0, objout, nullptr,
                     nullptr, work);
}

void heurfreq(mipsearch *s, int adjust) {
  heurstats &hs = mipheurstats(s);
  if (adjust == 0) return;
  hs.rinsfrac += 0.01 * adjust;
  if (adjust < 0) hs.rinsfrac = std::max(hs.rinsfrac, 0.1);
  if (adjust > 0) hs.rinsfrac = std::min(hs.rinsfrac, 0.99);
}

int heurrinsentry(heurargs &a) {
  // The identifier takes precedence over the mode passed in the arguments.
  const int mode = a.id == HEUR_RINSMODE2 ? 2 : a.mode;
  // Mode 1 feeds its adjustment of the adaptive fraction to the scheduler's counter.
  return heurrins(a.node, a.worker, a.rng, mode, mode == 1 ? a.counter : nullptr, a.objout,
                  a.fraction, a.budget, a.work);
}

int heurrins2entry(heurargs &a) {
  return heurrins2(a.node, a.worker, a.rng, a.counter, a.objout, a.work, a.budget);
}

int heurrins3entry(heurargs &a) {
  return heurrins3(a.node, a.worker, a.rng, a.objout, a.work, a.budget);
}

}  // namespace zelvon
