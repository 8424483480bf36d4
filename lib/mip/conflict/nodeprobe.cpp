// Node probing on the trail engine's private bound copies.
#include <algorithm>
#include <cmath>
#include <new>

#include "mip/conflict/bndwork.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "env/envlife/subenv.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/symmetry/symmetry.h"
#include "mip/cuts/mipdomain.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// A private pair of bounds for one branch. changed lists the columns that moved away from the base
// bounds, so that undoing a probe costs its changes and not all n columns; a column moved without
// being listed would stay wrong in later probes.
struct probecopy {
  std::vector<double> lb;
  std::vector<double> ub;
  std::vector<int32_t> changed;
  std::vector<char> mark;
};

// Returns the copy's changed columns to the base bounds.
void restore(probecopy &c, const std::vector<double> &lb, const std::vector<double> &ub, workctr *work) {
  for (int32_t j : c.changed) {
    c.lb[j] = lb[j];
    c.ub[j] = ub[j];
    c.mark[j] = 0;
  }
  charge(work, 6.0 * static_cast<double>(c.changed.size()));
  c.changed.clear();
}

}  // namespace

// Probes each candidate by propagating a down and an up branch, and collects the bounds valid in
// both. The caller's lb and ub are not touched. The return value carries errors only; *status is 0
// for no effect on x, 1 when a found bound cuts off x, and 2 when no feasible point remains.
int bndprobebounds(ZLVenv *env, const mipsearch *s, bndwork **trail, confstore *store, const double *lb,
                   const double *ub, const double *x, const int32_t *cand, int32_t ncand, int *status,
                   std::vector<probebd> &found, workctr *work, const mipnode *node) {
  *status = 0;
  found.clear();
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const double itol = s->inttol;
  try {
    // The base bounds. They tighten as probes succeed, so later candidates profit from earlier
    // ones.
    std::vector<double> blb(lb, lb + n);
    std::vector<double> bub(ub, ub + n);
    probecopy copy[2];
    for (probecopy &c : copy) {
      c.lb = blb;
      c.ub = bub;
      c.mark.assign(static_cast<size_t>(n), 0);
    }
    charge(work, 8.0 * n);
    std::vector<char> done(static_cast<size_t>(n), 0);
    for (int32_t q = 0; q < ncand; ++q) {
      const int32_t j = cand[q];
      charge(work, 10.0);
      if (j < 0 || j >= n || p.vtype[j] == 'C' || done[j] != 0 || blb[j] == bub[j]) continue;
      if (std::fabs(x[j]) > 1e10) continue;
      double v = std::floor(x[j]);
      // The split point is kept within the base bounds so that neither branch is empty. With x =
      // 2.4 the branches are at most 2 and at least 3; with x = 5 at an upper bound of 5, v
      // becomes 4 and they are at most 4 and at least 5.
      v = std::max(v, blb[j]);
      v = std::min(v, bub[j] - 1.0);
      int feasible = 0;
      int downadded = 0;
      for (int br = 0; br < 2; ++br) {
        // Indexed by the number of feasible branches so far: when the down branch fails, its
        // restored copy serves the up branch. Afterwards copy[0] up to copy[feasible - 1] hold
        // exactly the feasible branches.
        probecopy &c = copy[feasible];
        int rc = bndworkget(env, trail, s, work);
        if (rc != 0) return rc;
        // With a store, an infeasible branch leaves a conflict row, and a row the down branch
        // left is propagated first in the up branch.
        bndctx ctx{s, *trail, store != nullptr, store, c.lb.data(), c.ub.data(), work, 0, &c.changed,
                   c.mark.data()};
        // The row the down branch added is the last one in the store. It is propagated before the
        // up bound is set, and can itself prove the up branch infeasible, hence the test that
        // follows.
        if (br == 1 && downadded != 0 && store->count() > 0) {
          (*trail)->confrows.add(store->count() - 1);
          rc = bndimplpass(ctx, nullptr);
          if (rc != 0) return rc;
        }
        if (ctx.infeasible == 0) {
          rc = br == 0 ? bndimplwalk(ctx, j, '<', v, 1.0, -1, 1, 0) : bndimplwalk(ctx, j, '>', v + 1.0, 1.0, -1, 1, 0);
          if (rc != 0) return rc;
        }
        if (ctx.infeasible == 0) {
          int added = 0;
          rc = bndimplpass(ctx, &added);
          if (rc != 0) return rc;
          if (br == 0) downadded = added;
        }
        if (ctx.infeasible != 0) {
          restore(c, blb, bub, work);
        } else {
          ++feasible;
        }
      }
      // Neither branch has a feasible point, so there is none within the base bounds either.
      if (feasible == 0) {
        *status = 2;
        break;
      }
      // Bounds that hold in every feasible branch.
      const probecopy &a = copy[0];
      const probecopy &b = copy[1];
      // With two feasible branches a bound improves only if both moved the column, so the shorter
      // list is enough. With one feasible branch, everything it changed is valid.
      const std::vector<int32_t> &list =
          feasible == 1 || a.changed.size() <= b.changed.size() ? a.changed : b.changed;
      for (int32_t c : list) {
        charge(work, 6.0 + 4.0 * feasible);
        // The weaker of the two branch bounds holds whichever branch is taken: lower bounds 2 and
        // 3 over a base of 0 give at least 2.
        const double g = feasible == 1 ? a.lb[c] : std::min(a.lb[c], b.lb[c]);
        const double h = feasible == 1 ? a.ub[c] : std::max(a.ub[c], b.ub[c]);
        if (g > blb[c] + 1e-6) {
          found.push_back({c, '>', g});
          blb[c] = g;
          // The new bound excludes the LP value by more than the integrality tolerance, so the
          // current LP point is cut off.
          if (x[c] < g - itol) *status = std::max(*status, 1);
        }
        if (h < bub[c] - 1e-6) {
          found.push_back({c, '<', h});
          bub[c] = h;
          if (x[c] > h + itol) *status = std::max(*status, 1);
        }
      }
      if (feasible == 2) {
        // Columns at opposite ends in the two branches follow the probed column: no need to
        // probe them.
        const std::vector<int32_t> &shorter = a.changed.size() <= b.changed.size() ? a.changed : b.changed;
        for (int32_t c : shorter) {
          if (p.vtype[c] == 'C') continue;
          // For a binary column this means 0 in one branch and 1 in the other. Probing it would
          // split the same way as the column just probed.
          const bool ab = a.ub[c] <= blb[c] + 0.5 && b.lb[c] >= bub[c] - 0.5;
          const bool ba = b.ub[c] <= blb[c] + 0.5 && a.lb[c] >= bub[c] - 0.5;
          if (ab || ba) done[c] = 1;
        }
        charge(work, 8.0 * static_cast<double>(shorter.size()));
      }
      // Comes after the base was tightened, so the columns put back here take the improved bounds
      // and not the old ones.
      for (int k = 0; k < feasible; ++k) restore(copy[k], blb, bub, work);
      charge(work, 5.0 * feasible);
      if (blb[j] > bub[j]) {
        *status = 2;
        break;
      }
      // Stopping here loses nothing already found: the bounds collected so far hold on their own,
      // and the return is a normal one.
      if (node != nullptr && bndlimitpoll(s, node, work) != 0) break;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Returns 1 when a limit is reached. The callback is polled only for a given node and outside
// parallel search; its result is dropped, and limitcheck alone decides the answer. Without a work
// counter the answer is 0.
int bndlimitpoll(const mipsearch *s, const mipnode *node, workctr *work) {
  ZLVenv *env = mipenv(s);
  if (node != nullptr && mipinparallel(s) == 0) (void)envpollcallback(env, work);
  return work != nullptr && limitcheck(env, work) != 0 ? 1 : 0;
}

// Probes at a node and makes the bounds found changes of that node. Does nothing without an LP
// point or when the LP left no candidates, even if all is set. *changes counts the bounds applied,
// and *status has the meaning it has in bndprobebounds, with 2 also set when applying a bound
// empties the domain.
int bndnodeprobe(mipnode *node, mipworker *w, bool all, int *status, int32_t *changes, workctr *work) {
  *status = 0;
  *changes = 0;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->x == nullptr || info->ncand[0] <= 0) return 0;
  propdomain *dom = w->dom;
  try {
    if (w->conf == nullptr) w->conf = new bndnodeconf();
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  bndnodeconf *conf = w->conf;
  try {
    if (conf->store == nullptr || conf->store->search != s || conf->store->n != p.n) {
      delete conf->store;
      conf->store = nullptr;
      conf->store = new confstore();
      conf->store->search = s;
      conf->store->n = p.n;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  confstore *store = conf->store;
  bndnodeconfbegin(conf, s, 1, work);
  // The store's counters and work go to the probing statistics at every exit.
  struct handover {
    bndnodeconf *conf;
    const mipsearch *s;
    ~handover() { bndnodeconfdone(conf, s, 1); }
  } done{conf, s};
  std::vector<int32_t> cand;
  // Either every column that is not continuous is probed, or only the candidates the LP left.
  if (all) {
    for (int32_t j = 0; j < p.n; ++j) {
      if (p.vtype[j] != 'C') cand.push_back(j);
    }
  } else {
    cand.assign(info->cand, info->cand + info->ncand[0]);
  }
  std::vector<probebd> found;
  int rc = bndprobebounds(env, s, &conf->trail, store, dom->lb, dom->ub, info->x, cand.data(),
                          static_cast<int32_t>(cand.size()), status, found, work, node);
  // At status 2 the bounds found are not applied, because the node is infeasible anyway. The
  // return value is then 0, so a caller must look at *status.
  if (rc != 0 || *status == 2) return rc;
  // Applied in the order found. A column may occur several times, each later entry for the same
  // side being tighter.
  for (const probebd &c : found) {
    rc = nodeapplybdchgs(node, nullptr, dom, 1, &c.col, &c.value, &c.sense, 0, work);
    if (rc != 0) return rc;
    ++*changes;
    if (dom->infeasible != 0) {
      *status = 2;
      break;
    }
  }
  return 0;
}

// Probes whole sub-orbits of binaries instead of single columns: all members are set to one value
// together, and if that is infeasible one member is fixed at the other value. The node's symmetry
// handling runs first, and its bound changes count in *changes too.
int bndorbitprobe(mipnode *node, mipworker *w, int32_t *slot, int *status, int32_t *changes,
                  workctr *work) {
  *status = 0;
  *changes = 0;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const nodelpinfo *info = d->lp;
  propdomain *dom = w->dom;
  int32_t *label = d->orbits;
  if (label == nullptr || s->sym == nullptr || s->sym->n != n || info == nullptr ||
      info->x == nullptr || info->cand == nullptr || info->ncand[0] <= 0 || dom->infeasible != 0) {
    return 0;
  }
  const int32_t ncand = info->ncand[0];
  const int32_t *cand = info->cand;
  try {
    std::vector<int32_t> size(static_cast<size_t>(n), 0);
    std::vector<char> done(static_cast<size_t>(n), 0);
    // A label is the index of the sub-orbit; values outside 0 to n - 1 belong to none. The sizes
    // must be counted before probable is asked, since it requires at least two members.
    auto countsizes = [&]() {
      std::fill(size.begin(), size.end(), 0);
      for (int32_t j = 0; j < n; ++j) {
        if (label[j] >= 0 && label[j] < n) ++size[label[j]];
      }
      charge(work, 2.0 * n);
    };
    // A column is probed as a binary of the node in a sub-orbit of two or more.
    auto probable = [&](int32_t j) {
      return p.vtype[j] != 'C' && dom->lb[j] == 0.0 && dom->ub[j] == 1.0 && label[j] >= 0 &&
             label[j] < n && size[label[j]] >= 2;
    };
    countsizes();
    int32_t listed = 0;
    for (int32_t k = 0; k < ncand; ++k) {
      const int32_t c = cand[k];
      if (c < 0 || c >= n) continue;
      if (probable(c)) {
        ++listed;
      } else {
        done[c] = 1;
      }
    }
    charge(work, 5.0 * ncand);
    if (listed == 0) return 0;
    // The node's symmetry handling on the bounds probing left; its changes are the node's.
    std::vector<symbdchg> chg(static_cast<size_t>(std::max(n, 1)));
    int32_t count = 0;
    // A negative count is no error: it skips the loop below and is handled after it.
    int rc = symnode(s, d, dom->lb, dom->ub, label, chg.data(), &count, work);
    if (rc != 0) return rc;
    *slot = count;
    for (int32_t k = 0; k < count && dom->infeasible == 0; ++k) {
      rc = nodeapplybdchgs(node, nullptr, dom, 1, &chg[k].col, &chg[k].value, &chg[k].sense, 0,
                           work);
      if (rc != 0) return rc;
      ++*changes;
    }
    if (dom->infeasible != 0) {
      *status = 2;
      return 0;
    }
    if (count < 0) {
      // The labels are no orbits at the node any more.
      envfree(env, d->orbits);
      // With the labels gone, the next call for this node returns at its first test.
      d->orbits = nullptr;
      w->symlabelok = 0;
      return 0;
    }
    if (count > 0) {
      // New bounds: the sub-orbits and the binaries left to probe follow them.
      countsizes();
      for (int32_t k = 0; k < ncand; ++k) {
        const int32_t c = cand[k];
        // Set in both directions, because the new sizes and bounds can rule a candidate in as well
        // as out.
        if (c >= 0 && c < n) done[c] = probable(c) ? 0 : 1;
      }
      charge(work, 6.0 * n);
    }
    if (bndlimitpoll(s, node, work) != 0) return 0;
    confstore *store = nullptr;
    rc = bndnodeconfstore(&w->conf, s, &store);
    if (rc != 0) return rc;
    bndnodeconf *conf = w->conf;
    const double *glb = mipcurlb(s);
    const double *gub = mipcurub(s);
    std::vector<double> blb(static_cast<size_t>(n)), bub(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      // The tighter of the node's and the search's bounds, taken after the symmetry changes so
      // that the probes include them.
      blb[j] = std::max(dom->lb[j], glb[j]);
      bub[j] = std::min(dom->ub[j], gub[j]);
    }
    probecopy copy;
    copy.lb = blb;
    copy.ub = bub;
    copy.mark.assign(static_cast<size_t>(n), 0);
    charge(work, 8.0 * n);
    const symrec *rec = s->sym;
    const bool raise = rec->fixdir != 0 || symstructure(s) != 0;
    const double value = raise ? 1.0 : 0.0;
    const char sense = raise ? '>' : '<';
    for (int32_t k = 0; k < ncand; ++k) {
      const int32_t c = cand[k];
      if (c < 0 || c >= n || done[c] != 0) continue;
      rc = bndworkget(env, &conf->trail, s, work);
      if (rc != 0) return rc;
      bndctx ctx{s, conf->trail, store != nullptr, store, copy.lb.data(), copy.ub.data(), work, 0,
                 &copy.changed, copy.mark.data()};
      // Every member of c's sub-orbit at the probe value.
      const int32_t o = label[c];
      // Sets all members and marks them done, so a sub-orbit with several candidates is probed
      // once. After an infeasibility the rest are marked without being propagated.
      for (int32_t j = 0; j < n; ++j) {
        if (label[j] != o) continue;
        done[j] = 1;
        if (ctx.infeasible != 0) continue;
        rc = bndimplwalk(ctx, j, sense, value, 1.0, -1, 1, 0);
        if (rc != 0) return rc;
      }
      charge(work, 5.0 * n);
      if (ctx.infeasible == 0 && count > 1) {
        rc = bndimplpass(ctx, nullptr);
        if (rc != 0) return rc;
      }
      if (ctx.infeasible != 0) {
        // Some member takes the other value at every point wanted at the node, and a
        // permutation of the sub-orbit maps it onto c.
        const char other = raise ? '<' : '>';
        // With members c, d and e probed at 1, infeasibility means at least one of them is 0, and
        // by symmetry it can be taken to be c. So c is fixed at 0, while d and e stay free.
        const double to = raise ? 0.0 : 1.0;
        rc = nodeapplybdchgs(node, nullptr, dom, 1, &c, &to, &other, 0, work);
        if (rc != 0) return rc;
        ++*changes;
        const double x = info->x[c];
        if (dom->infeasible != 0) {
          *status = 2;
        } else if ((raise && x > s->inttol) || (!raise && x < 1.0 - s->inttol)) {
          *status = 1;
        }
        // One fix ends the scan: the sizes, marks and base bounds above were all taken before it.
        break;
      }
      // A feasible probe proves nothing about the sub-orbit, so its changes are simply undone.
      restore(copy, blb, bub, work);
      if (bndlimitpoll(s, node, work) != 0) break;
    }
    charge(work, 8.0 * listed);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Weighs the share of probing calls that hit against probing's share of the total work, and
// answers 1, 0 or -1. For a work share of 0.02 after 100 calls, 40 hits give 1 (0.4 is above 0.2)
// and 10 hits give 0 (0.1 is above 0.04). With 3 hits the answer is -1, unless tightrate exceeds
// 0.02 or symactive is set.
int bndprobeselect(const mipworker *w, double totalwork, double tightrate, bool symactive) {
  const bndnodeconf *conf = w->conf;
  const double c = conf != nullptr ? conf->probecalls : 0.0;
  const double r = conf != nullptr ? conf->probehits : 0.0;
  // Also covers a worker without a record, whose count is 0: below this line conf is not null and
  // c can be divided by.
  if (c < 2) return 0;
  if (c > 1000 && r == 0) return -1;
  const double rate = r / c;
  const double share = totalwork > 0 ? conf->probework / totalwork : 0.0;
  // Probing that takes under half a percent of the work passes whatever its hit rate, but the
  // answer is 1 only from 100 calls on.
  if (share < 0.005 || rate > 10.0 * share) return c >= 100 ? 1 : 0;
  if (rate > 2.0 * share || tightrate > share || symactive) return 0;
  return -1;
}

// Feeds the counts bndprobeselect reads. A hit is a call that cut off the LP point or proved
// infeasibility; bounds that did neither add only their work. A worker without a record counts
// nothing.
void bndprobecount(mipworker *w, int status, double work) {
  if (w->conf == nullptr) return;
  w->conf->probecalls += 1;
  if (status == 1 || status == 2) w->conf->probehits += 1;
  w->conf->probework += work;
}

}  // namespace zelvon
