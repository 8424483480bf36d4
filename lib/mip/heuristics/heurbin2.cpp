// Set-partitioning search kept per worker.
#include "mip/heuristics/heurbin2.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A row of the state lost candidate column: its need drops and the cache of the next row
// follows.
void loseone(bin2state *st, int32_t r) {
  // A covered row (-1) or one already at 0 stays as it is, so a need never slips from 0 into the
  // covered mark.
  if (st->need[r] <= 0) return;
  const int32_t q = --st->need[r];
  if (q < st->smallest) st->smallest = q;
  if (q < st->bestneed) {
    st->bestneed = q;
    st->bestrow = r;
  }
}

// Builds the state for the worker's search over the search's current bounds; NULL when memory
// runs out.
bin2state *buildstate(mipsearch *s, mipworker *worker, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  // traillen is not set below; the trail starts empty because this allocation is zeroed.
  auto *st = static_cast<bin2state *>(envcalloc(env, 1, sizeof(bin2state)));
  if (st == nullptr) return nullptr;
  st->search = s;
  st->m = p.m;
  st->n = p.n;
  // The extra element keeps the request above zero bytes when the problem has no rows or no
  // columns.
  st->need = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(p.m) + 1, sizeof(int32_t)));
  st->values = static_cast<int8_t *>(envcalloc(env, static_cast<size_t>(p.n) + 1, sizeof(int8_t)));
  st->trail = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(p.n) + 1, sizeof(int32_t)));
  if (st->need == nullptr || st->values == nullptr || st->trail == nullptr) {
    heurbin2free(env, &st);
    return nullptr;
  }
  for (int32_t i = 0; i < p.m; ++i) st->need[i] = static_cast<int32_t>(p.rbeg[i + 1] - p.rbeg[i]);
  for (int32_t j = 0; j < p.n; ++j) st->values[j] = -1;
  st->smallest = 0;
  // p.n + 1 stands for an empty cache: it exceeds the need of a row, so the first row to lose a
  // candidate enters the cache.
  st->bestneed = p.n + 1;
  st->bestrow = -1;
  st->rotation = heurbin2rotation(worker->index);
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  for (int32_t j = 0; j < p.n; ++j) {
    // Assigning a column at 1 also assigns 0 to its rivals, so a later column may already be on
    // the trail; assigning it again would lower its rows' needs twice.
    if (st->values[j] >= 0) continue;
    if (lb[j] > 0.5) {
      heurbin2assign(st, j, 1, work);
    } else if (ub[j] < 0.5) {
      heurbin2assign(st, j, 0, work);
    }
  }
  // Backtracking stops at this length, so the fixings taken from the bounds are never undone.
  st->initlen = st->traillen;
  return st;
}

// The row to take next (-1 when every row is covered).
int32_t chooserow(bin2state *st, workctr *work) {
  // The cached row is taken without a scan when its need is no larger than the smallest seen. The
  // cache is emptied first, and an empty cache (-1) falls through to the scan.
  if (st->smallest >= st->bestneed) {
    const int32_t r = st->bestrow;
    st->bestrow = -1;
    st->bestneed = st->n + 1;
    if (r >= 0 && st->need[r] >= 0) return r;
  }
  int32_t best = -1, second = -1;
  int32_t scanned = 0;
  bool full = true;
  for (int32_t i = 0; i < st->m; ++i) {
    ++scanned;
    const int32_t q = st->need[i];
    if (q < 0) continue;
    if (best < 0 || q < st->need[best]) {
      second = best;
      best = i;
    } else if (second < 0 || q < st->need[second]) {
      second = i;
    }
    // No smaller need has been recorded, so the scan can stop here; the runner-up is then only the
    // best among the rows scanned so far.
    if (st->need[best] == st->smallest) {
      full = false;
      break;
    }
  }
  workcharge(work, scanned);
  st->bestrow = second;
  st->bestneed = second >= 0 ? st->need[second] : st->n + 1;
  // The returned row is about to be covered, so after a full scan the runner-up's need becomes the
  // new smallest.
  if (full) st->smallest = st->bestneed;
  return best;
}

// Pops the trail back to its last column at 1, which takes 0 instead. true when the trail went
// back to its initial length (the search is exhausted).
bool backtrack(bin2state *st, workctr *work) {
  const mipprob &p = st->search->prob;
  while (st->traillen > st->initlen) {
    const int32_t j = st->trail[--st->traillen];
    const int8_t v = st->values[j];
    st->values[j] = -1;
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
      int32_t &need = st->need[p.cind[q]];
      // Reverses the counting exactly because columns pop in reverse order. If j covered a row
      // with three candidates, its two excluded columns pop first and take the need from -1 to 1
      // and then 2; j itself restores 3.
      need = need < 1 ? 1 : need + 1;
    }
    workcharge(work, 4.0);
    if (v == 1) {
      // Column j goes back on the trail at 0, so a later backtrack passes over it: both of its
      // values have then been tried.
      heurbin2assign(st, j, 0, work);
      // The pops may have raised the cached row's need, so the copy is refreshed.
      if (st->bestrow >= 0) st->bestneed = st->need[st->bestrow];
      return false;
    }
  }
  if (st->bestrow >= 0) st->bestneed = st->need[st->bestrow];
  return true;
}

}  // namespace

double heurbin2rotation(int32_t w) {
  double h = 0.5, N = 2.0;
  for (int32_t k = 0; k < w; ++k) {
    // Steps through the odd multiples of 1/N, then doubles N. With N = 4 it gives 0.25 and 0.75;
    // the next step would reach 1.25, so N becomes 8 and h restarts at 0.125.
    const double t = h + 2.0 / N;
    if (t >= 1.0) {
      h = 0.5 / N;
      N *= 2.0;
    } else {
      h = t;
    }
  }
  return h;
}

void heurbin2assign(bin2state *st, int32_t j, int32_t v, workctr *work) {
  const mipprob &p = st->search->prob;
  st->values[j] = static_cast<int8_t>(v);
  // Column j must be free on entry. It is pushed before the columns it excludes, so backtrack
  // frees those before it reaches j.
  st->trail[st->traillen++] = j;
  const int64_t len = p.cbeg[j + 1] - p.cbeg[j];
  if (v == 0) {
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) loseone(st, p.cind[q]);
    workcharge(work, 2.0 * static_cast<double>(len));
    return;
  }
  for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
    const int32_t r = p.cind[q];
    // With a need of 1, j is the row's last candidate and there is nothing to exclude.
    if (st->need[r] > 1) {
      for (int64_t t = p.rbeg[r]; t < p.rbeg[r + 1]; ++t) {
        const int32_t k = p.rind[t];
        if (k == j || st->values[k] >= 0) continue;
        st->values[k] = 0;
        st->trail[st->traillen++] = k;
        for (int64_t u = p.cbeg[k]; u < p.cbeg[k + 1]; ++u) loseone(st, p.cind[u]);
        workcharge(work, 2.0 * static_cast<double>(p.cbeg[k + 1] - p.cbeg[k]));
      }
    }
    // Set only after the exclusions, which still count this row down and may have put it in the
    // cache; the test below removes it from there.
    st->need[r] = -1;
    if (r == st->bestrow) {
      st->bestrow = -1;
      st->bestneed = st->n + 1;
    }
  }
  workcharge(work, 4.0 * static_cast<double>(len));
}

int heurbin2(mipnode *node, mipworker *worker, double *objout, workctr *work, double budget) {
  if (worker == nullptr) return 0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  if (worker->bin2 != nullptr &&
      (worker->bin2->search != s || worker->bin2->n != p.n || worker->bin2->m != p.m)) {
    heurbin2free(env, &worker->bin2);
  }
  if (worker->bin2 == nullptr) {
    worker->bin2 = buildstate(s, worker, work);
    if (worker->bin2 == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  bin2state *st = worker->bin2;
  stopwatch watch;
  swstart(&watch, &work->work, 0);
  swsetlimit(&watch, budget < MIP_INF ? budget : 0.0);
  while (swlimitreached(&watch, &work->work) == 0) {
    // Returning here keeps the state, so the next call resumes at the same trail.
    if (limitcheck(env, work) != 0) return 0;
    const int32_t r = chooserow(st, work);
    if (r < 0) {
      // Every row is covered. A column in no row that was never assigned takes its cheaper value.
      std::vector<double> x(static_cast<size_t>(p.n));
      for (int32_t j = 0; j < p.n; ++j) {
        x[j] = st->values[j] >= 0 ? st->values[j] : p.obj[j] < 0.0 ? 1.0 : 0.0;
      }
      const double obj = mipprobobj(p, x.data());
      // Read before the submission so that a cutoff lowered by it can be recognised afterwards.
      const double before = nodeworkercutoff(worker, s);
      int improved = 0;
      const int rc =
          solsubmitnode(s, node, x.data(), SOL_HEURISTIC | (HEUR_BIN2 << 8), &improved, work);
      if (rc != 0) return rc;
      if (objout != nullptr && (improved != 0 || nodeworkercutoff(worker, s) < before)) {
        *objout = std::min(*objout, obj);
      }
      heurbin2free(env, &worker->bin2);
      return 0;
    }
    if (st->need[r] > 0) {
      const int64_t beg = p.rbeg[r];
      const int64_t X = p.rbeg[r + 1] - beg;
      // With 5 entries and a rotation of 0.5 the scan starts at entry 2 and visits 2, 3, 4, 0, 1.
      // Different rotations make workers try a row's columns in different orders.
      const int64_t start = static_cast<int64_t>(std::floor(static_cast<double>(X) * st->rotation));
      for (int64_t t = 0; t < X; ++t) {
        const int32_t k = p.rind[beg + (start + t) % X];
        workcharge(work, 2.0);
        // A positive need means the row still has a free column, so one full turn finds it.
        if (st->values[k] < 0) {
          heurbin2assign(st, k, 1, work);
          break;
        }
      }
      continue;
    }
    // A row without candidates: undo the last choice.
    if (backtrack(st, work)) {
      int rc = mipaddbdchg(s, &node->data->pend, 0, '<', work, 0.0);
      // Both changes are requested even if the first fails; the first error is the one returned.
      const int rc2 = mipaddbdchg(s, &node->data->pend, 0, '>', work, 1.0);
      if (rc == 0) rc = rc2;
      return rc;
    }
  }
  return 0;
}

void heurbin2free(ZLVenv *env, bin2state **stateP) {
  if (stateP == nullptr || *stateP == nullptr) return;
  bin2state *st = *stateP;
  // The arrays go before the record that holds their pointers. buildstate also passes a partly
  // allocated state here.
  envfree(env, st->need);
  envfree(env, st->values);
  envfree(env, st->trail);
  envfree(env, st);
  *stateP = nullptr;
}

int heurbin2entry(heurargs &args) {
  return heurbin2(args.node, args.worker, args.objout, args.work, args.budget);
}

}  // namespace zelvon
