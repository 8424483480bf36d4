// The worker's record of the conflict machinery: its store of conflict rows, the statistics of
// the node steps that use it, and the global bounds its rows give.
#include <algorithm>
#include <cmath>
#include <new>

#include "mip/conflict/bndwork.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A bound of this magnitude or more counts as infinite, and a row that needs one gives no
// activity.
constexpr double BNDINF = 1e30;

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

}  // namespace

// Creates the record and its store on first use and hands back the store in *out. A store is kept
// only while both the search and its column count match; otherwise its rows are dropped with it.
// On an allocation failure *out stays null.
int bndnodeconfstore(bndnodeconf **slot, const mipsearch *search, confstore **out) {
  *out = nullptr;
  try {
    if (*slot == nullptr) *slot = new bndnodeconf();
    bndnodeconf *conf = *slot;
    const int32_t n = search->prob.n;
    if (conf->store == nullptr || conf->store->search != search || conf->store->n != n) {
      delete conf->store;
      // Cleared before the allocation: if new throws, the record must not keep a pointer to the
      // deleted store.
      conf->store = nullptr;
      conf->store = new confstore();
      conf->store->search = search;
      conf->store->n = n;
    }
    *out = conf->store;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void bndnodeconfbegin(bndnodeconf *conf, const mipsearch *search, int step, workctr *work) {
  if (conf == nullptr || conf->store == nullptr || conf->store->search != search) return;
  confstoreuse(conf->store, step == 0, work);
}

// Adds the store's counters as they stand to the totals of one step: step 0 is tightening, any
// other value probing. confwork receives the work of both. A call whose counters did not start
// afresh would add the same amounts again.
void bndnodeconfdone(bndnodeconf *conf, const mipsearch *search, int step) {
  if (conf == nullptr || conf->store == nullptr || conf->store->search != search) return;
  const confstore *cs = conf->store;
  const auto props = static_cast<double>(cs->propagated);
  const auto useful = static_cast<double>(cs->useful);
  if (step == 0) {
    conf->tightprops += props;
    conf->tightuseful += useful;
    conf->tightwork += cs->propwork;
  } else {
    conf->probeprops += props;
    conf->probeuseful += useful;
    conf->probeconfwork += cs->propwork;
  }
  conf->confwork += cs->propwork;
}

// Turns single-column rows and newly stored conflict rows into global bounds in two passes:
// collect what each row implies, then apply it. Rows read as sum of val times column at most rhs.
// *changed counts the bound changes requested.
int bndnodeconfglobal(bndnodeconf *conf, mipsearch *search, int32_t *changed, workctr *work,
                      nodepending **pendP) {
  *changed = 0;
  if (conf == nullptr || conf->store == nullptr) return 0;
  confstore *cs = conf->store;
  const mipprob &p = search->prob;
  const double itol = search->inttol;
  // The rows to propagate: the single-column ones, then the rows stored since the last call
  // (always the last ones of the store).
  std::vector<int64_t> beg{0};
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<double> rhs;
  for (size_t k = 0; k < cs->unitcol.size(); ++k) {
    ind.push_back(cs->unitcol[k]);
    val.push_back(cs->unitval[k]);
    rhs.push_back(cs->unitrhs[k]);
    beg.push_back(static_cast<int64_t>(ind.size()));
  }
  // Rows may have left the store since the last call, so the new ones are capped by what it holds.
  // With added 120 and globalseen 100, a store of 50 rows gives rows 30 to 49, and one of 15 rows
  // gives all 15.
  const int32_t fresh = static_cast<int32_t>(std::min<int64_t>(cs->added - cs->globalseen, cs->count()));
  for (int32_t k = cs->count() - std::max(fresh, 0); k < cs->count(); ++k) {
    for (int64_t e = cs->beg[k]; e < cs->beg[k + 1]; ++e) {
      ind.push_back(cs->ind[e]);
      val.push_back(cs->val[e]);
    }
    rhs.push_back(cs->rhs[k]);
    beg.push_back(static_cast<int64_t>(ind.size()));
  }
  // Consumed before they are propagated: a row is looked at once here, even when it implies
  // nothing under the present bounds.
  cs->globalseen = cs->added;
  cs->unitcol.clear();
  cs->unitval.clear();
  cs->unitrhs.clear();
  if (rhs.empty()) return 0;
  // Bounds implied by each row over the global bounds as they stand (each is valid on its own,
  // so they are found first and applied after).
  const double *glb = mipcurlb(search);
  const double *gub = mipcurub(search);
  struct bd {
    int32_t col;
    char sense;
    double value;
  };
  std::vector<bd> found;
  for (size_t r = 0; r + 1 < beg.size(); ++r) {
    double act = 0.0;
    bool finite = true;
    for (int64_t e = beg[r]; e < beg[r + 1] && finite; ++e) {
      const int32_t j = ind[e];
      // The smallest activity takes the lower bound for a positive coefficient and the upper one
      // for a negative. One infinite bound ends the sum and the row is skipped.
      const double v = val[e] > 0 ? glb[j] : gub[j];
      finite = std::fabs(v) < BNDINF && j >= 0 && j < p.n;
      act += val[e] * v;
    }
    charge(work, 2.0 * static_cast<double>(beg[r + 1] - beg[r]));
    const double slack = rhs[r] - act;
    // A row violated over the global bounds is left to the tree.
    if (!finite || !std::isfinite(slack) || slack < -1e-6) continue;
    for (int64_t e = beg[r]; e < beg[r + 1]; ++e) {
      const int32_t j = ind[e];
      const double a = val[e];
      // Continuous columns count in the activity but get no bound, since the rounding below holds
      // for integer columns only.
      if (p.vtype[j] == 'C') continue;
      if (a > 1e-9) {
        // With lower bound 0, coefficient 3 and slack 7 this is floor(7/3) = 2. The tolerance
        // keeps a quotient such as 1.9999999999 from rounding down to 1.
        const double v = std::floor(glb[j] + std::max(slack, 0.0) / a + itol);
        if (v < gub[j] - 0.5) found.push_back({j, '<', v});
      } else if (a < -1e-9) {
        // The quotient is negative here: upper bound 10, coefficient -3 and slack 7 give
        // ceil(7.67) = 8 as the new lower bound.
        const double v = std::ceil(gub[j] + std::max(slack, 0.0) / a - itol);
        if (v > glb[j] + 0.5) found.push_back({j, '>', v});
      }
    }
  }
  int rc = 0;
  for (const bd &b : found) {
    if (rc != 0 || mipdominfeas(search) != 0) break;
    // Read again for each entry because earlier changes may have moved the bounds. If one row gave
    // at most 4 and a later one at most 6, the second is dropped here.
    const double l = mipcurlb(search)[b.col];
    const double u = mipcurub(search)[b.col];
    if (b.sense == '<' ? !(b.value < u - 0.5) : !(b.value > l + 0.5)) continue;
    rc = pendP != nullptr ? mipaddbdchg(search, pendP, b.col, b.sense, work, b.value)
                          : mipchgbound(search, b.col, b.sense, work, b.value);
    ++*changed;
  }
  return rc;
}

// Releases the trail and the store before the record that owns them. The slot ends up null, so a
// repeated call does nothing.
void bndnodeconffree(ZLVenv *env, bndnodeconf **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  bndworkfree(env, &(*slot)->trail);
  delete (*slot)->store;
  delete *slot;
  *slot = nullptr;
}

}  // namespace zelvon
