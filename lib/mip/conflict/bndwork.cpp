// The trail record and the propagation engine on private bound arrays.
#include "mip/conflict/bndwork.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/idxheap.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Bounds of this magnitude or more count as infinite in every activity, width and implication test
// below, so callers may pass 1e30 itself.
constexpr double BNDINF = 1e30;
// Trail entries beyond this count are applied but not recorded.
constexpr int32_t TRAILMAX = 999999999;
// Nesting of the walk's clique and implication steps.
constexpr int MAXDEPTH = 100;
// An implication threshold must be passed by this much to fix its binary.
constexpr double THRESHTOL = 1e-5;

// A null counter turns accounting off. Otherwise the units are scaled by the counter's rate, so
// the constants at the call sites are rate-free.
inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// Zero without an implication list. Since clique and stored-row reason codes start after the
// implications, both counts must stay fixed while a trail holds such codes.
int32_t implcount(const mipsearch *s) { return s->impl != nullptr ? s->impl->count : 0; }
int32_t cliquecount(const mipsearch *s) { return s->cliques != nullptr ? s->cliques->count : 0; }

// Mode of a derived change: 1 when it moves the bound noticeably, else 0 (applied and recorded
// but not followed, so negligible changes do not cascade).
int changemode(double oldv, double v, double width) {
  // With bounds 10 and width 10 the first limit is about 0.1: a move to 9.95 gives 0, a move to
  // 9.5 gives 1. The second test catches moves that are large relative to the values: from 0.3 to
  // 0.1 at width 100 the first limit is 1, but 0.2 exceeds 0.1, so the result is 1.
  const double d = std::fabs(v - oldv);
  if (d > 0.01 * width + 1e-8) return 1;
  if (d > std::max(std::min(std::fabs(oldv), std::fabs(v)), 1e-4)) return 1;
  return 0;
}

// Column j's range in the search's model; HUGE_VAL when a bound is infinite.
double modelwidth(const mipprob &p, int32_t j) {
  // One infinite side is enough. HUGE_VAL lets callers detect the case with a plain comparison
  // instead of computing with 1e30.
  const bool inf = std::fabs(p.lb[j]) >= BNDINF || std::fabs(p.ub[j]) >= BNDINF;
  return inf ? HUGE_VAL : p.ub[j] - p.lb[j];
}

// The SOS constraints of each column, for the walk to queue those of a column that leaves 0.
void sosincidence(const mipprob &p, bndwork *t) {
  t->sosbeg.clear();
  t->sosof.clear();
  // Leaving sosbeg empty is the signal the walk tests before it indexes the array.
  if (p.nsos <= 0) return;
  t->sosbeg.assign(static_cast<size_t>(p.n) + 1, 0);
  for (int32_t k = 0; k < p.nsos; ++k) {
    // Counting pass of a two-pass bucket fill. The counts go one slot to the right, so the prefix
    // sum below turns them into starts: counts 2, 0, 1 become starts 0, 2, 2, 3.
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) ++t->sosbeg[p.sosind[q] + 1];
  }
  for (int32_t j = 0; j < p.n; ++j) t->sosbeg[j + 1] += t->sosbeg[j];
  t->sosof.resize(static_cast<size_t>(t->sosbeg[p.n]));
  // A moving copy of the starts. Advancing sosbeg itself would destroy the ranges the walk reads.
  std::vector<int32_t> fill(t->sosbeg.begin(), t->sosbeg.end() - 1);
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) t->sosof[fill[p.sosind[q]]++] = k;
  }
}

// The function rows of each column, as result or argument, for the walk to queue them. Rows
// held as expressions propagate nothing here and are left out.
void frincidence(const mipprob &p, bndwork *t) {
  t->frbeg.clear();
  t->frof.clear();
  if (p.nfr <= 0 || p.frrows == nullptr) return;
  // Both passes below go through this one helper, because the fill pass must see exactly the
  // memberships the counting pass reserved room for.
  auto cols = [&](int32_t k, int32_t *y, int32_t *x) {
    *y = *x = -1;
    const nlrow *row = p.frrows[k];
    if (row == nullptr || nlrowtype(row) == NLROW_NL) return;
    *y = nlrowresvar(row);
    *x = nlrowargvar(row);
    // A column outside [0, n) becomes -1 and gets no entry.
    if (*y < 0 || *y >= p.n) *y = -1;
    // A row whose result and argument are the same column is listed once, under the result.
    if (*x < 0 || *x >= p.n || *x == *y) *x = -1;
  };
  t->frbeg.assign(static_cast<size_t>(p.n) + 1, 0);
  for (int32_t k = 0; k < p.nfr; ++k) {
    int32_t y, x;
    cols(k, &y, &x);
    if (y >= 0) ++t->frbeg[y + 1];
    if (x >= 0) ++t->frbeg[x + 1];
  }
  for (int32_t j = 0; j < p.n; ++j) t->frbeg[j + 1] += t->frbeg[j];
  t->frof.resize(static_cast<size_t>(t->frbeg[p.n]));
  // Rows are placed in increasing k, so each column's list is sorted by row index.
  std::vector<int32_t> fill(t->frbeg.begin(), t->frbeg.end() - 1);
  for (int32_t k = 0; k < p.nfr; ++k) {
    int32_t y, x;
    cols(k, &y, &x);
    if (y >= 0) t->frof[fill[y]++] = k;
    if (x >= 0) t->frof[fill[x]++] = k;
  }
}

}  // namespace

// Builds the view without a lock: any caller that finds none builds its own copy, and the
// compare-exchange at the end decides which one is published. Null means out of memory or a view
// whose sizes differ from the problem's; bndimplpass then scans the rows in their stored order.
const bndrowview *bndrowviewget(const mipsearch *s, workctr *work) {
  const mipprob &p = s->prob;
  // Acquire pairs with the release in the exchange below, so a thread that sees the pointer also
  // sees the filled arrays.
  const bndrowview *have = s->bndrows.load(std::memory_order_acquire);
  if (have == nullptr) {
    bndrowview *v = nullptr;
    try {
      v = new bndrowview();
      v->m = p.m;
      v->nnz = p.nnz;
      v->ind.resize(static_cast<size_t>(p.nnz));
      v->val.resize(static_cast<size_t>(p.nnz));
      v->gen.resize(static_cast<size_t>(p.m));
      std::vector<int64_t> pos;
      std::vector<double> key;
      for (int32_t i = 0; i < p.m; ++i) {
        const int64_t b = p.rbeg[i];
        const int64_t e = p.rbeg[i + 1];
        pos.clear();
        key.clear();
        int32_t g = 0;
        for (int64_t k = b; k < e; ++k) {
          const int32_t j = p.rind[k];
          const double a = std::fabs(p.rval[k]);
          pos.push_back(k);
          if (p.vtype[j] == 'B') {
            key.push_back(a);
          } else {
            ++g;
            const double w = modelwidth(p, j);
            // An unbounded column gets the infinite key directly, since multiplying an infinite
            // width by a zero coefficient would give NaN and break the ordering the sort needs.
            key.push_back(w < HUGE_VAL ? w * a : HUGE_VAL);
          }
        }
        // Non-binaries first, each part by decreasing key, ties in row order.
        std::vector<int32_t> order(pos.size());
        for (size_t q = 0; q < order.size(); ++q) order[q] = static_cast<int32_t>(q);
        // For example, with binaries x and z, y of width 10 and w unbounded, the row 3x + 2y + 5z
        // + w has keys 3, 20, 5 and infinity. It is stored as w, y, z, x with gen 2.
        std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
          const bool bx = p.vtype[p.rind[pos[x]]] == 'B';
          const bool by = p.vtype[p.rind[pos[y]]] == 'B';
          // The keys of the two parts are on different scales, so they are compared only within a
          // part.
          if (bx != by) return by;
          return key[x] > key[y];
        });
        for (size_t q = 0; q < order.size(); ++q) {
          // Positions are relative to the row's start b, so the problem's own rbeg also addresses
          // the view.
          v->ind[static_cast<size_t>(b) + q] = p.rind[pos[order[q]]];
          v->val[static_cast<size_t>(b) + q] = p.rval[pos[order[q]]];
        }
        v->gen[i] = g;
      }
    } catch (const std::bad_alloc &) {
      delete v;
      return nullptr;
    }
    charge(work, 5.0 * static_cast<double>(p.nnz) + 2.0 * p.m);
    bndrowview *expected = nullptr;
    // On success this thread's view is the shared one. On failure another thread published first:
    // expected then holds its pointer, and the copy built here is dropped.
    if (s->bndrows.compare_exchange_strong(expected, v, std::memory_order_acq_rel)) {
      have = v;
    } else {
      delete v;
      have = expected;
    }
  }
  return have->m == p.m && have->nnz == p.nnz ? have : nullptr;
}

// Pointers handed out by bndrowviewget dangle after this call, so no propagation on the search may
// still be running. Calling it again is harmless, because the exchange leaves null.
void bndrowviewfree(mipsearch *s) {
  delete s->bndrows.exchange(nullptr, std::memory_order_acq_rel);
}

// Keeps the allocated arrays from call to call as long as the search and its sizes match;
// otherwise the old record is freed and a new one is built. A new record reaches the slot only
// when it is complete, so an allocation failure while building leaves the slot null.
int bndworkget(ZLVenv *env, bndwork **slot, const mipsearch *search, workctr *work) {
  (void)env;
  bndwork *t = *slot;
  const int32_t n = search->prob.n;
  const int32_t m = search->prob.m;
  if (t != nullptr && (t->search != search || t->n != n || t->m != m)) bndworkfree(env, slot);
  t = *slot;
  try {
    if (t == nullptr) {
      t = new bndwork();
      t->search = search;
      t->n = n;
      t->m = m;
      t->head.assign(static_cast<size_t>(2 * n), -1);
      t->prev.resize(256);
      t->reason.resize(256);
      t->old.resize(256);
      t->bidx.resize(256);
      // The queue ignores indices outside its size, so this total must cover every code the walk
      // forms: both sides of each row, then the SOS sets, then the function rows.
      t->rows.resize(2 * m + search->prob.nsos + std::max(search->prob.nfr, 0));
      sosincidence(search->prob, t);
      frincidence(search->prob, t);
      t->confrows.resize(CONFSTORECAP + 1);
      t->coef.assign(static_cast<size_t>(n), 0.0);
      t->savecoef.assign(static_cast<size_t>(n), 0.0);
      t->slb.resize(static_cast<size_t>(n));
      t->sub.resize(static_cast<size_t>(n));
      t->mkind.resize(static_cast<size_t>(n));
      if (iheapcreate(env, std::max(2 * n, 1), &t->heap) != 0) {
        delete t;
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      *slot = t;
    } else {
      // A long trail makes one sweep over head cheaper than visiting scattered entries.
      if (t->len > n / 4) {
        std::fill(t->head.begin(), t->head.end(), -1);
        charge(work, n);
      } else {
        // Only bounds named in the trail can have a head other than -1, so undoing those restores
        // the whole array. This must happen before len is reset, which would forget which ones
        // they are.
        for (int32_t p = 0; p < t->len; ++p) t->head[t->bidx[p]] = -1;
        charge(work, 2.0 * t->len);
      }
    }
  } catch (const std::bad_alloc &) {
    // Only a record that never reached the slot is deleted here; one the slot already owns stays
    // with it.
    if (t != nullptr && *slot != t) delete t;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  t->len = 0;
  // The value -1 tells bndimplpass that there is nothing to analyse, so infeasibility found
  // without a reason never starts the conflict analysis.
  t->confreason = -1;
  t->confdir = 0.0;
  t->rows.clear();
  t->confrows.clear();
  return 0;
}

void bndworkfree(ZLVenv *env, bndwork **slot) {
  // The heap is a separate allocation that the record's destructor does not release, hence the
  // call before delete.
  if (slot == nullptr || *slot == nullptr) return;
  iheapfree(env, &(*slot)->heap);
  delete *slot;
  *slot = nullptr;
}

// Works in a fixed order: apply the bound, test for crossing, record, queue the affected
// constraints, then recurse into cliques and implications. Rows are only queued, never propagated
// here, so the recursion stays within the binary logic. A nonzero return means out of memory,
// while infeasibility returns 0 and must be read from ctx.
int bndimplwalk(bndctx &ctx, int32_t j, char sense, double value, double dir, int32_t reason,
                int mode, int depth) {
  const mipsearch *s = ctx.search;
  const mipprob &p = s->prob;
  bndwork *t = ctx.trail;
  const int32_t n = p.n;
  const int32_t m = p.m;
  double *lb = ctx.lb;
  double *ub = ctx.ub;
  const int32_t bi = sense == '<' ? j : n + j;
  // A forced change stays forced only while the trail has no entry for this bound. Once one
  // exists, the change must improve the bound like any other.
  if (mode >= 2) mode = ctx.record && t->head[bi] >= 0 ? 1 : 2;
  if (mode < 2 && (sense == '<' ? !(value < ub[j] - 1e-10) : !(value > lb[j] + 1e-10))) return 0;
  // The value before the change is kept for the trail entry, where it allows the bound to be
  // rolled back.
  const double u = sense == '<' ? ub[j] : lb[j];
  if (sense == '<') {
    // A forced value weaker than the present bound leaves that bound in place, yet the steps below
    // still run. That is how unchanged bounds can get their constraints queued.
    ub[j] = std::min(ub[j], value);
  } else {
    lb[j] = std::max(lb[j], value);
  }
  if (ctx.changed != nullptr) {
    charge(ctx.work, 5.0);
    // The mark keeps the list free of duplicates, and whoever clears the list has to clear the
    // marks too. The column is listed before the crossing test, so it appears even when the change
    // proves infeasibility.
    if (ctx.mark[j] == 0) {
      ctx.mark[j] = 1;
      ctx.changed->push_back(j);
    }
  }
  // The crossing change itself gets no trail entry. Its reason goes into confreason and confdir,
  // from which the analysis starts.
  if (lb[j] > ub[j] + 1e-4) {
    if (ctx.record && reason >= 0) {
      t->confreason = reason;
      t->confdir = dir;
    }
    ctx.infeasible = 1;
    return 0;
  }
  // A crossing of at most 1e-4 counts as rounding: the moved bound is set back onto the other one
  // and the column becomes fixed. Later code may therefore rely on lb <= ub.
  if (lb[j] > ub[j]) {
    if (sense == '<') {
      ub[j] = lb[j];
    } else {
      lb[j] = ub[j];
    }
  }
  // A change without a reason still takes effect but leaves no trace on the trail.
  if (ctx.record && reason >= 0 && t->len < TRAILMAX) {
    if (t->len == static_cast<int32_t>(t->prev.size())) {
      try {
        const size_t cap = static_cast<size_t>(std::max(2 * t->len, t->len + 1));
        t->prev.resize(cap);
        t->reason.resize(cap);
        t->old.resize(cap);
        t->bidx.resize(cap);
      } catch (const std::bad_alloc &) {
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
    const int32_t pos = t->len++;
    // Links the entry to the previous change of the same bound, so each bound's history can be
    // followed backwards from head.
    t->prev[pos] = t->head[bi];
    // The complement stores the direction in the sign: reason 7 is kept as 7 for direction 1 and
    // as -8 for direction -1. Plain negation could not mark reason 0.
    t->reason[pos] = dir > 0 ? reason : ~reason;
    t->old[pos] = u;
    t->bidx[pos] = bi;
    t->head[bi] = pos;
  }
  if (mode == 0) return 0;
  // Rows whose minimum activity the change raises.
  const double sg = sense == '<' ? 1.0 : -1.0;
  // In a '<' row the minimum activity takes the upper bound of a negative coefficient and the
  // lower bound of a positive one. Lowering an upper bound thus matters to the '<' side only where
  // the coefficient is negative, and raising a lower bound only where it is positive.
  for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
    const int32_t i = p.cind[k];
    const double tt = p.cval[k] * sg;
    if (tt < 0) {
      // The reversed side has the opposite signs and is queued only if it exists, through an
      // equality or a finite upper slack.
      t->rows.add(i);
    } else if (tt > 0 && (p.sense[i] == '=' || (ctx.slackhi != nullptr && ctx.slackhi[i] < BNDINF))) {
      t->rows.add(m + i);
    }
  }
  charge(ctx.work, 5.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]));
  // SOS constraints of a column that can no longer be 0.
  if (!t->sosbeg.empty() && (lb[j] > s->inttol || ub[j] < -s->inttol)) {
    const int32_t b = t->sosbeg[j];
    const int32_t e = t->sosbeg[j + 1];
    for (int32_t q = b; q < e; ++q) t->rows.add(2 * m + t->sosof[q]);
    charge(ctx.work, e - b);
  }
  // Function rows with the column as result or argument.
  if (!t->frbeg.empty()) {
    const int32_t b = t->frbeg[j];
    const int32_t e = t->frbeg[j + 1];
    for (int32_t q = b; q < e; ++q) t->rows.add(2 * m + p.nsos + t->frof[q]);
    charge(ctx.work, e - b);
  }
  if (ctx.store != nullptr && ctx.store->count() > 0) {
    confstore *cs = ctx.store;
    // Dropping rows renumbers them, so a stale view would queue the wrong rows.
    if (!cs->colsok) confstorecols(cs);
    const auto &list = cs->bycol[j];
    for (const confstore::colent &c : list) {
      // Stored rows have only a '<' form, so one sign test is enough.
      if (c.val * sg < 0) t->confrows.add(c.row);
    }
    charge(ctx.work, 4.0 * static_cast<double>(list.size()));
  }
  // Beyond this depth the bound is applied and its rows are queued, but cliques and implications
  // are no longer followed. That costs tightenings, not validity.
  if (depth > MAXDEPTH) return 0;
  const int32_t I = implcount(s);
  if (p.vtype[j] == 'B') {
    // A binary has consequences only once it is fixed. The exact comparisons rely on binary bounds
    // being set to exactly 0 or 1.
    if (lb[j] != ub[j]) return 0;
    const int v = lb[j] == 1.0 ? 1 : 0;
    const mipcliquetab *ct = s->cliques;
    if (ct != nullptr && j < ct->n) {
      // Each column has two clique lists, one for its literal at value 1 and one, offset by the
      // table's n, for the negated literal at value 0. The one chosen is the literal that has just
      // become true.
      const int32_t slot = v == 1 ? j : ct->n + j;
      double visited = 0;
      for (int32_t q = ct->litbeg[slot]; q < ct->litbeg[slot + 1]; ++q) {
        const int32_t k = ct->litcliques[q];
        for (int64_t e = ct->beg[k]; e < ct->beg[k + 1]; ++e) {
          const int32_t lit = ct->members[e];
          const int32_t c = litcol(lit);
          visited += 1;
          if (c == j || c >= n) continue;
          int rc = 0;
          // At most one literal of a clique may hold, so every other one is made false: a plain
          // literal goes to 0, a negated one to 1. A member already fixed at its true value passes
          // the test too, and the walk then finds crossed bounds and reports infeasibility.
          if (lit >= 0) {
            if (ub[c] == 1.0) rc = bndimplwalk(ctx, c, '<', 0.0, 1.0, m + I + k, 1, depth + 1);
          } else {
            if (lb[c] == 0.0) rc = bndimplwalk(ctx, c, '>', 1.0, 1.0, m + I + k, 1, depth + 1);
          }
          if (rc != 0) return rc;
          if (ctx.infeasible != 0) {
            charge(ctx.work, 3.0 * visited);
            return 0;
          }
        }
      }
      charge(ctx.work, 3.0 * visited + 4.0 * (ct->litbeg[slot + 1] - ct->litbeg[slot]));
    }
    const mipimpliclist *il = s->impl;
    if (il != nullptr && il->binbeg != nullptr) {
      const int32_t slot = v == 1 ? j : n + j;
      for (int32_t q = il->binbeg[slot]; q < il->binbeg[slot + 1]; ++q) {
        const int32_t k = il->binidx[q];
        const mipimplic &im = il->list[k];
        const int32_t c = im.col;
        if (c >= n) continue;
        int rc = 0;
        // The implication has a linear form (a reason) only over a finite global bound.
        if (im.sense == '<' && im.bound < ub[c] - 1e-6) {
          const int md = changemode(ub[c], im.bound, ub[c] - lb[c]);
          const int32_t why = mipcurub(s)[c] < BNDINF ? m + k : -1;
          rc = bndimplwalk(ctx, c, '<', im.bound, 1.0, why, md, depth + 1);
        } else if (im.sense == '>' && im.bound > lb[c] + 1e-6) {
          const int md = changemode(lb[c], im.bound, ub[c] - lb[c]);
          const int32_t why = mipcurlb(s)[c] > -BNDINF ? m + k : -1;
          rc = bndimplwalk(ctx, c, '>', im.bound, -1.0, why, md, depth + 1);
        }
        if (rc != 0) return rc;
        if (ctx.infeasible != 0) break;
      }
      charge(ctx.work, 10.0 * (il->binbeg[slot + 1] - il->binbeg[slot]));
    }
    return 0;
  }
  // A bound of a non-binary column past an implication's threshold: the binary cannot take the
  // value that implies the violated bound.
  const mipimpliclist *il = s->impl;
  if (il == nullptr || il->colmid == nullptr) return 0;
  // A raised lower bound can only contradict implications that give upper bounds, held from colbeg
  // to colmid; a lowered upper bound those from colmid on.
  const int32_t beg = sense == '>' ? il->colbeg[j] : il->colmid[j];
  const int32_t end = sense == '>' ? il->colmid[j] : il->colbeg[j + 1];
  const double v = sense == '>' ? lb[j] : ub[j];
  int32_t passed = 0;
  for (int32_t k = beg; k < end; ++k) {
    const mipimplic &im = il->list[k];
    // Stopping at the first threshold not passed relies on each part being sorted, upper bounds
    // increasing and lower bounds decreasing.
    if (sense == '>' ? !(v > im.bound + THRESHTOL) : !(v < im.bound - THRESHTOL)) break;
    ++passed;
    const int32_t b = im.binary;
    if (b >= n || lb[b] == ub[b]) continue;
    const double d = im.sense == '<' ? 1.0 : -1.0;
    const bool form = im.sense == '<' ? mipcurub(s)[j] < BNDINF : mipcurlb(s)[j] > -BNDINF;
    const int32_t why = form ? m + k : -1;
    int rc;
    // Contraposition: if x = 1 implies y <= 5 and the lower bound of y rises to 6, x cannot be 1
    // and its upper bound becomes 0.
    if (im.value == 1) {
      rc = bndimplwalk(ctx, b, '<', 0.0, d, why, 1, depth + 1);
    } else {
      rc = bndimplwalk(ctx, b, '>', 1.0, d, why, 1, depth + 1);
    }
    if (rc != 0) return rc;
    if (ctx.infeasible != 0) break;
  }
  charge(ctx.work, 5.0 * (passed + 1) + 10.0 * passed);
  return 0;
}

// Computes the smallest value the side can take under the current bounds and gives each column the
// slack that is left. The slack is computed once, although walks may tighten further columns
// during the scan. Tighter bounds only shrink the true slack, so the results stay valid and are at
// worst weaker than a fresh scan would give.
int bndrowprop(bndctx &ctx, int32_t len, const int32_t *ind, const double *val, double rhs,
               double d, int32_t reason, bool *changed, int32_t gen, int32_t *skip) {
  const mipsearch *s = ctx.search;
  const mipprob &p = s->prob;
  double *lb = ctx.lb;
  double *ub = ctx.ub;
  double ma = 0.0;
  for (int32_t k = 0; k < len; ++k) {
    const double c = d * val[k];
    const int32_t j = ind[k];
    const double b = c > 0 ? lb[j] : ub[j];
    // One infinite contribution makes the minimum activity unbounded, so the call derives nothing,
    // not even for that column.
    if (std::fabs(b) >= BNDINF) {
      charge(ctx.work, 2.0 * (k + 1));
      return 0;
    }
    ma += c * b;
  }
  charge(ctx.work, 2.0 * len);
  const double sl = d * rhs - ma;
  // A violation above 1e-4 proves infeasibility. Smaller ones are treated as zero slack below,
  // which can still fix columns.
  if (sl < -1e-4) {
    if (ctx.record && reason >= 0) {
      ctx.trail->confreason = reason;
      ctx.trail->confdir = d;
    }
    ctx.infeasible = 1;
    if (changed != nullptr) *changed = true;
    return 0;
  }
  if (sl >= 1e12) return 0;
  const double h = std::max(sl, 0.0);
  const double itol = s->inttol;
  // One entry: the bound the slack leaves its column, applied when it tightens.
  auto tighten = [&](int32_t k) {
    const double c = d * val[k];
    const int32_t j = ind[k];
    const double w = ub[j] - lb[j];
    // Moving the column across its whole range uses up |c| times its width. If the slack covers
    // that, no bound can improve, and the division is avoided.
    if (!(h < (w - 1e-6) * std::fabs(c))) return 0;
    int rc = 0;
    if (c > 1e-6) {
      // For 2x + 3y <= 12 with integers in [0, 10] the minimum activity is 0 and the slack 12, so
      // x gets 0 + 12/2 = 6 and y gets 0 + 12/3 = 4.
      double v = lb[j] + h / c;
      // Adding the tolerance before rounding down keeps 3.9999999 at 4 instead of cutting it to 3.
      if (p.vtype[j] != 'C') v = std::floor(v + itol);
      if (v < ub[j] - 1e-6) {
        rc = bndimplwalk(ctx, j, '<', v, d, reason, changemode(ub[j], v, w), 0);
        if (changed != nullptr) *changed = true;
      }
    } else if (c < -1e-6) {
      // With a negative coefficient the lower bound rises: for -2x + y <= -6, x in [0, 10] and y
      // in [0, 5], the minimum is -20, the slack 14, and x >= 10 - 14/2 = 3.
      double v = ub[j] + h / c;
      if (p.vtype[j] != 'C') v = std::ceil(v - itol);
      if (v > lb[j] + 1e-6) {
        rc = bndimplwalk(ctx, j, '>', v, d, reason, changemode(lb[j], v, w), 0);
        if (changed != nullptr) *changed = true;
      }
    }
    return rc;
  };
  if (gen < 0) {
    for (int32_t k = 0; k < len; ++k) {
      const int rc = tighten(k);
      if (rc != 0) return rc;
      if (ctx.infeasible != 0) break;
    }
    charge(ctx.work, 8.0 * len);
    return 0;
  }
  // Ordered row: the non-binaries until the slack covers an entry's range in the model (it
  // then covers every later one), then the binaries until one's coefficient is within the
  // slack.
  int32_t k = 0;
  for (; k < gen && ctx.infeasible == 0; ++k) {
    const int32_t j = ind[k];
    const double a = std::fabs(val[k]);
    // The stop test has to use the model width the order was built on. Current widths may have
    // shrunk unevenly, so a narrow column here would say nothing about the later ones.
    const double w = modelwidth(p, j);
    if (w < HUGE_VAL && h >= (w - 1e-6) * a) break;
    const int rc = tighten(k);
    if (rc != 0) {
      charge(ctx.work, 8.0 * (k + 1));
      return rc;
    }
  }
  charge(ctx.work, 8.0 * k);
  if (ctx.infeasible != 0) return 0;
  // The binaries come by decreasing magnitude: those before the skip count were fixed by an
  // earlier scan of this side at a slack no smaller than now.
  const int32_t first = skip != nullptr ? std::min(gen + std::max(*skip, 0), len) : gen;
  int32_t q = first;
  for (; q < len; ++q) {
    const double c = d * val[q];
    // An unfixed binary has width 1, so it is forced only when its coefficient exceeds the slack.
    // With slack 3 and magnitudes 5, 4, 2 the first two are fixed, the scan stops at 2, and the
    // skip count becomes 2.
    if (std::fabs(c) - h < 1e-6) break;
    const int32_t j = ind[q];
    if (lb[j] == ub[j]) continue;
    int rc = 0;
    if (c > 0) {
      // The binary is fixed at the bound that gives the smallest activity: its lower bound for a
      // positive coefficient, its upper bound for a negative one.
      rc = bndimplwalk(ctx, j, '<', lb[j], d, reason, 1, 0);
    } else {
      rc = bndimplwalk(ctx, j, '>', ub[j], d, reason, 1, 0);
    }
    if (changed != nullptr) *changed = true;
    if (rc != 0 || ctx.infeasible != 0) {
      charge(ctx.work, 4.0 * (q - first + 1));
      return rc;
    }
  }
  charge(ctx.work, 4.0 * (q - first));
  // Written only when the scan ends normally; an error or infeasibility leaves the old count,
  // which is still valid.
  if (skip != nullptr) *skip = q - gen;
  return 0;
}

int bndsosprop(bndctx &ctx, int32_t k) {
  const mipprob &p = ctx.search->prob;
  const double itol = ctx.search->inttol;
  const double *lb = ctx.lb;
  const double *ub = ctx.ub;
  const int32_t b = p.sosbeg[k];
  const int32_t e = p.sosbeg[k + 1];
  charge(ctx.work, 3.0 + 3.0 * (e - b));
  // The first and the last forced member, by position in the set.
  int32_t f1 = -1;
  int32_t f2 = -1;
  for (int32_t q = b; q < e; ++q) {
    const int32_t j = p.sosind[q];
    // A column is forced when its whole range lies beyond the tolerance on one side of 0.
    if (lb[j] > itol || ub[j] < -itol) {
      if (f1 < 0) f1 = q;
      f2 = q;
    }
  }
  if (f1 < 0) return 0;
  int32_t lo;
  int32_t hi;
  if (p.sostype[k] == 1) {
    if (f2 != f1) {
      ctx.infeasible = 1;
      return 0;
    }
    lo = hi = f1;
  } else {
    if (f2 - f1 > 1) {
      ctx.infeasible = 1;
      return 0;
    }
    // Two forced neighbours fill the window. A single one at position 4 leaves 3 to 5 open, since
    // either neighbour may still join it. The window may reach past the ends of the set, which the
    // loop below never visits.
    lo = f2 > f1 ? f1 : f1 - 1;
    hi = f2 > f1 ? f2 : f1 + 1;
  }
  for (int32_t q = b; q < e && ctx.infeasible == 0; ++q) {
    if (q >= lo && q <= hi) continue;
    const int32_t j = p.sosind[q];
    int rc = 0;
    // These fixings carry reason -1, as an SOS condition is not a linear row, so they never enter
    // the trail.
    if (ub[j] > 0.0) rc = bndimplwalk(ctx, j, '<', 0.0, 1.0, -1, 1, 0);
    if (rc == 0 && ctx.infeasible == 0 && lb[j] < 0.0) rc = bndimplwalk(ctx, j, '>', 0.0, 1.0, -1, 1, 0);
    if (rc != 0) return rc;
  }
  return 0;
}

int bndfuncprop(bndctx &ctx, int32_t k) {
  const mipsearch *s = ctx.search;
  const mipprob &p = s->prob;
  const nlrow *row = p.frrows[k];
  const int32_t y = nlrowresvar(row);
  const int32_t x = nlrowargvar(row);
  double ly = ctx.lb[y];
  double uy = ctx.ub[y];
  double lx = ctx.lb[x];
  double ux = ctx.ub[x];
  int empty = 0;
  // The function works on local copies of the four bounds. Changes reach the arrays only through
  // bndimplwalk, so that they are queued and followed like any others.
  nlrowprop(mipenv(s), row, p.vtype, &ly, &uy, &lx, &ux, &empty, ctx.work);
  if (empty != 0) {
    ctx.infeasible = 1;
    return 0;
  }
  // Each bound the function moves by more than 1e-10, the argument's first.
  const struct {
    int32_t col;
    char sense;
    double value;
  } moves[4] = {{x, '>', lx}, {x, '<', ux}, {y, '>', ly}, {y, '<', uy}};
  for (const auto &mv : moves) {
    if (ctx.infeasible != 0) break;
    // Compared with the live bounds rather than the copies, because an earlier move in this loop
    // may have tightened the same column through its implications.
    const bool better = mv.sense == '<' ? mv.value < ctx.ub[mv.col] - 1e-10
                                        : mv.value > ctx.lb[mv.col] + 1e-10;
    if (!better) continue;
    const int rc = bndimplwalk(ctx, mv.col, mv.sense, mv.value, 1.0, -1, 1, 0);
    if (rc != 0) return rc;
  }
  return 0;
}

int bndimplpass(bndctx &ctx, int *added) {
  if (added != nullptr) *added = 0;
  const mipsearch *s = ctx.search;
  const mipprob &p = s->prob;
  bndwork *t = ctx.trail;
  const int32_t m = p.m;
  workctr *work = ctx.work;
  const double sosnnz = p.nsos > 0 ? static_cast<double>(p.sosbeg[p.nsos]) : 0.0;
  // Memberships of the function rows: one per result and one per argument column.
  const double frnnz = static_cast<double>(t->frof.size());
  // The limit is relative to the work already on the counter. Without a counter the loop runs
  // until the queues are empty; with one it may stop early and leave entries queued, and the
  // bounds found so far remain valid.
  const double budget = (work != nullptr ? work->work : 0.0) +
                        (1e5 + 100.0 * (static_cast<double>(p.nnz) + sosnnz + frnnz)) *
                            (work != nullptr ? work->rate : 1.0);
  double items = 0;
  const int32_t base = m + implcount(s) + cliquecount(s);
  const bndrowview *rv = bndrowviewget(s, work);
  while (ctx.infeasible == 0 && (work == nullptr || work->work < budget)) {
    int rc = 0;
    // Stored conflict rows wait until this queue is empty, and anything they queue here is handled
    // before the next one.
    if (!t->rows.empty()) {
      const int32_t q = t->rows.take();
      // The code ranges are tested from the top down, undoing the offsets the walk added.
      if (q >= 2 * m + p.nsos) {
        rc = bndfuncprop(ctx, q - 2 * m - p.nsos);
        if (rc != 0) return rc;
        items += 1;
        continue;
      }
      if (q >= 2 * m) {
        rc = bndsosprop(ctx, q - 2 * m);
        if (rc != 0) return rc;
        items += 1;
        continue;
      }
      const int32_t i = q < m ? q : q - m;
      const double d = q < m ? 1.0 : -1.0;
      const int64_t b = p.rbeg[i];
      const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - b);
      // The side's bound, tightened by the row's slack bounds (then without a reason).
      double rhs = p.rhs[i];
      int32_t why = i;
      if (q < m && ctx.slacklo != nullptr && ctx.slacklo[i] > 0.0) {
        // With right-hand side 10, a lower slack of 2 makes the side's limit 8, and an upper slack
        // of 7 makes the reversed side demand at least 3.
        rhs -= ctx.slacklo[i];
        why = -1;
      } else if (q >= m && ctx.slackhi != nullptr && (p.sense[i] != '=' || ctx.slackhi[i] < 0.0)) {
        // Without a finite upper slack an inequality has no reversed side to propagate.
        if (!(ctx.slackhi[i] < BNDINF)) continue;
        rhs -= ctx.slackhi[i];
        why = -1;
      }
      if (rv != nullptr) {
        int32_t *skip = ctx.skip != nullptr ? ctx.skip + 2 * i + (q < m ? 0 : 1) : nullptr;
        rc = bndrowprop(ctx, len, rv->ind.data() + b, rv->val.data() + b, rhs, d, why, nullptr,
                        rv->gen[i], skip);
      } else {
        rc = bndrowprop(ctx, len, p.rind + b, p.rval + b, rhs, d, why, nullptr);
      }
    } else if (!t->confrows.empty() && ctx.store != nullptr) {
      const int32_t k = t->confrows.take();
      confstore *cs = ctx.store;
      // An index at or past the store's present count names no row and is dropped.
      if (k >= cs->count()) continue;
      const int64_t b = cs->beg[k];
      bool changed = false;
      const double w0 = work != nullptr ? work->work : 0.0;
      // Stored rows are not in the order of bndrowview, so gen keeps its default and every entry
      // is examined. The code base + k lets the analysis combine this row into a new one.
      rc = bndrowprop(ctx, static_cast<int32_t>(cs->beg[k + 1] - b), cs->ind.data() + b,
                      cs->val.data() + b, cs->rhs[k], 1.0, base + k, &changed);
      if (work != nullptr) cs->propwork += work->work - w0;
      ++cs->propagated;
      if (changed) confstorecredit(cs, k);
    } else {
      break;
    }
    if (rc != 0) return rc;
    items += 1;
  }
  charge(work, 2.0 * items);
  // Infeasibility from an SOS set, a function row or a slack bound leaves confreason at -1 and
  // ends here without a conflict row.
  if (ctx.infeasible != 0 && ctx.record && t->confreason >= 0) {
    ++t->analyses;
    if (bndconfanalyze(ctx, work) != 0 && ctx.store != nullptr) {
      int kept = 0;
      // The row is cleaned over the global bounds, not the ones propagated here, so that it holds
      // at every node.
      int rc = confstoreadd(ctx.store, t, mipcurlb(s), mipcurub(s), &kept);
      if (rc != 0) return rc;
      if (kept != 0) ++t->conflicts;
      if (added != nullptr) *added = kept;
    }
  }
  return 0;
}

}  // namespace zelvon
