// Node probing. Each probe fixes one side of a candidate on a domain over the search's global
// bounds and propagates; a domain that becomes infeasible proves that no point the search looks
// for takes that side, so everything here holds globally. In the parallel tree the global
// changes wait in the probed node's pending record until its flush; the probes of a round read
// the global bounds as the flushes left them.
#include "mip/node/nodeprobe.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// A domain over the search's global bounds with its cliques, implications and objective.
propdomain *globalcopy(mipsearch *s, workctr *work) {
  return propdomfromsearch(mipenv(s), s, MIP_INF, work);
}

// Fixes column j to v on the domain and propagates; 1 when the domain became infeasible.
int fixprop(propdomain *dom, int32_t j, double v, workctr *work) {
  if (propchgboundk(dom, j, '<', v, work) != 0) return 1;
  if (propchgboundk(dom, j, '>', v, work) != 0) return 1;
  return proppropagatek(dom, work);
}

// Sets a global bound when it tightens the current one; pendP (may be NULL) is the pending record
// of the probed node, where the change waits while the search runs nodes in parallel.
int tighten(mipsearch *s, nodepending **pendP, int32_t j, char sense, double v, int32_t *count,
            workctr *work) {
  const double cur = sense == '<' ? mipcurub(s)[j] : mipcurlb(s)[j];
  if (sense == '<' ? !(v < cur) : !(v > cur)) return 0;
  ++*count;
  return pendP != nullptr ? mipaddbdchg(s, pendP, j, sense, work, v) : mipchgbound(s, j, sense, work, v);
}

// Whether row i's slack can take only the values 0 and 1: a '<' row with integer coefficients on
// integer columns and an integer right-hand side whose activity over the global bounds stays
// within 1 of its right-hand side.
bool binaryslack(const mipsearch *s, int32_t i, workctr *work) {
  const mipprob &p = s->prob;
  const propdomain *g = s->domain->dom;
  if (p.sense[i] != '<' || g->mininf[i] != 0 || !(-g->minact[i] <= 1.0 + 1e-6) ||
      p.rhs[i] != std::floor(p.rhs[i])) {
    return false;
  }
  charge(work, static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]));
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    if (p.vtype[p.rind[k]] == 'C' || p.rval[k] != std::floor(p.rval[k])) return false;
  }
  return true;
}

// Whether the inference statistics of variable v (a column or a row slack) are unreliable.
bool slackunreliable(const mipnode *node, const brpctable *t, int32_t v) {
  if (node->data->isroot != 0 && brpchasboth(t, v) != 0) return false;
  return t->cnt[0][v] < t->reliab || t->cnt[1][v] < t->reliab;
}

}  // namespace

int nodeproberowslack(mipnode *node, propdomain *const dom[2], int32_t i, brpctable *table,
                      workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const int32_t v = p.n + i;
  propdomain *D1 = dom[1];
  // A row that the probe domain already holds at its right-hand side has nothing to probe.
  if (D1->mininf[i] == 0 && D1->minact[i] > -1e-6) return 0;
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  const int32_t before = propdomnfixed(D1);
  // The slack at 1: every column at the global bound that least raises the activity. The
  // bound is the search's, not the probe domain's: a fixing earlier in the row may already have
  // moved a later column away from that bound through its cliques or implications, and the
  // probe must then fail rather than set the column where the row's activity is higher (the
  // slack would no longer be 1 there).
  int dead = 0;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1] && dead == 0; ++k) {
    const int32_t j = p.rind[k];
    if (!(gub[j] > glb[j])) continue;
    dead = p.rval[k] > 0 ? propchgboundk(D1, j, '<', glb[j], work)
                         : propchgboundk(D1, j, '>', gub[j], work);
  }
  if (dead == 0) dead = proppropagatek(D1, work);
  charge(work, 2.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]));
  brpcupdate(table, v, -1.0, 0.0);
  int rc = 0;
  if (dead != 0) {
    brpcupdate(table, v, 1.0, 2e9);
    // The row is tight in every point.
    if (gub[v] > 0.0) rc = mipaddbdchg(s, &d->pend, v, '<', work, 0.0);
  } else {
    brpcupdate(table, v, 1.0, std::max(0, propdomnfixed(D1) - before));
    // What the slack at 1 forces on the other non-binary columns and problem row slacks: the
    // implications "slack = 1 gives v >= (or <=) the probe's bound", kept with the slack as
    // their binary.
    const int32_t nv = p.n + p.m;
    auto binaryvar = [&](int32_t y) {
      if (y < p.n) return p.vtype[y] == 'B';
      return s->slacktypes != nullptr && s->slacktypes[y - p.n] == 'B';
    };
    double units = 0.0;
    for (int side = 0; side < 2 && rc == 0; ++side) {
      const bool lower = side == 0;
      const int32_t count = lower ? D1->nchglb : D1->nchgub;
      const int32_t *changed = lower ? D1->chglb : D1->chgub;
      for (int32_t q = 0; q < count && rc == 0; ++q) {
        const int32_t y = changed[q];
        units += 2.0;
        if (y >= nv || y == v || binaryvar(y)) continue;
        units += 6.0;
        const double now = lower ? D1->lb[y] : D1->ub[y];
        if (lower ? now > glb[y] + 1e-6 : now < gub[y] - 1e-6) {
          rc = mipaddimplicbuf(s, &d->pend, v, 1, y, lower ? '>' : '<', now);
        }
      }
    }
    charge(work, units);
  }
  propdomundo(D1, work);
  return rc;
}

int nodeprobecondbds(int32_t j, mipsearch *s, const propdomain *d0, const propdomain *d1) {
  // A small margin below each least objective keeps the bound valid under the activities'
  // rounding.
  const double o0 = propobjmin(d0);
  const double o1 = propobjmin(d1);
  int rc = 0;
  if (o0 > -MIP_INF && o0 < MIP_INF) rc = mipaddlurkbd(s, j, '>', nullptr, o0 - 1e-9 * (1.0 + std::fabs(o0)), 1.0);
  if (rc == 0 && o1 > -MIP_INF && o1 < MIP_INF) {
    rc = mipaddlurkbd(s, j, '<', nullptr, o1 - 1e-9 * (1.0 + std::fabs(o1)), 0.0);
  }
  return rc;
}

int nodeprobecommon(mipsearch *s, nodepending **pendP, const propdomain *d0, const propdomain *d1,
                    int32_t *binaries, int32_t *others, int *changed, workctr *work) {
  *binaries = 0;
  *others = 0;
  *changed = 0;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  // The columns and the slacks n + i of the problem rows; the domains' cut rows, beyond them,
  // belong to the probe domains only.
  const int32_t nv = n + p.m;
  const double tol = s->inttol;
  const double feastol = s->feastol;
  // A slack bound comes from the row's activities, which hold a point only within the
  // feasibility tolerance: a continuous slack keeps that room on its global bound. An integral
  // slack's bounds are integers the domain already rounded with that room.
  auto slackroom = [&](int32_t v, double b, double dir) {
    const int32_t i = v - n;
    if (s->slacktypes != nullptr && s->slacktypes[i] != 'C') return b;
    return b - dir * feastol * std::max(1.0, std::fabs(b));
  };
  try {
    struct change {
      int32_t col;
      char sense;
      double value;
    };
    std::vector<change> found;
    for (int32_t k = 0; k < d0->nchglb; ++k) {
      const int32_t j = d0->chglb[k];
      if (j >= nv || d1->poslb[j] < 0) continue;
      const double cur = mipcurlb(s)[j];
      if (d0->lb[j] > cur + tol && d1->lb[j] > cur + tol) {
        double v = std::min(d0->lb[j], d1->lb[j]);
        if (j >= n) v = slackroom(j, v, 1.0);
        if (v > -1e10 && v > cur) found.push_back({j, '>', v});
      }
    }
    for (int32_t k = 0; k < d0->nchgub; ++k) {
      const int32_t j = d0->chgub[k];
      if (j >= nv || d1->posub[j] < 0) continue;
      const double cur = mipcurub(s)[j];
      if (d0->ub[j] < cur - tol && d1->ub[j] < cur - tol) {
        double v = std::max(d0->ub[j], d1->ub[j]);
        if (j >= n) v = slackroom(j, v, -1.0);
        if (v < 1e10 && v < cur) found.push_back({j, '<', v});
      }
    }
    charge(work, 4.0 * (d0->nchglb + d0->nchgub));
    if (found.empty()) return 0;
    std::vector<char> counted(static_cast<size_t>(n), 0);
    int32_t moved = 0;
    for (const change &c : found) {
      int32_t before = moved;
      const int rc = tighten(s, pendP, c.col, c.sense, c.value, &moved, work);
      if (rc != 0) return rc;
      // The counts are over the columns.
      if (moved > before && c.col < n && counted[c.col] == 0) {
        counted[c.col] = 1;
        if (p.vtype[c.col] == 'B') {
          ++*binaries;
        } else {
          ++*others;
        }
      }
    }
    if (moved > 0) {
      *changed = 1;
      // While the search runs nodes in parallel the bounds wait in the node's record and the
      // flush propagates them; the global domain stays as the round found it.
      if (mipinparallel(s) == 0) return mippropagate(s, work);
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int nodeprobe(mipnode *node, mipworker *w, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->x == nullptr || s->domain == nullptr) return 0;
  brpctable *table = brpcof(s->main, BRPC_INF);
  if (table == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const double *x = info->x;
  const double tol = s->inttol;
  const int32_t ncand = std::max(0, info->ncand[0]);
  auto binarycand = [&](int32_t j) {
    return p.vtype[j] == 'B' && mipcurlb(s)[j] < mipcurub(s)[j] && brpcunreliable(w, node, table, j) != 0;
  };
  auto sosmember = [&](int32_t j) { return std::fabs(x[j]) > tol && brpcunreliable(w, node, table, j) != 0; };
  // Rows whose binary slack lies strictly inside (0, 1) at the LP point.
  auto slackcand = [&](int32_t i) {
    if (info->rowval == nullptr) return false;
    const double sv = info->rowval[i];
    return sv > tol && sv < 1.0 - tol && slackunreliable(node, table, p.n + i) &&
           binaryslack(s, i, work);
  };
  // Probing runs when some candidate still lacks its inference statistics.
  bool trigger = false;
  for (int32_t k = 0; k < ncand && !trigger; ++k) trigger = binarycand(info->cand[k]);
  for (int32_t q = 0; q < info->nsosviol && !trigger; ++q) {
    const int32_t t = info->sosviol[q];
    for (int32_t e = p.sosbeg[t]; e < p.sosbeg[t + 1] && !trigger; ++e) trigger = sosmember(p.sosind[e]);
  }
  const bool colstrigger = trigger;
  for (int32_t i = 0; i < p.m && !trigger; ++i) trigger = slackcand(i);
  charge(work, ncand + 1.0 + p.m);
  if (!trigger) return 0;
  const bool parallel = mipinparallel(s) != 0;
  const bool condbds =
      !parallel && env->par[P_DualReductions].i != 0 && p.nq == 0 && !mipprobhasq(p);
  propdomain *dom[2] = {globalcopy(s, work), globalcopy(s, work)};
  if (dom[0] == nullptr || dom[1] == nullptr) {
    for (propdomain *&q : dom) propdomfree(env, &q);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int rc = 0;
  // Scratch of the implication step: the bounds stored for the probed literal.
  std::vector<double, envallocator<double>> storedlo{envallocator<double>(env)};
  std::vector<double, envallocator<double>> storedup{envallocator<double>(env)};
  try {
    storedlo.assign(static_cast<size_t>(p.n) + static_cast<size_t>(p.m), -MIP_INF);
    storedup.assign(static_cast<size_t>(p.n) + static_cast<size_t>(p.m), MIP_INF);
  } catch (const std::bad_alloc &) {
    for (propdomain *&q : dom) propdomfree(env, &q);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (propdominfeas(dom[0]) != 0 || propdominfeas(dom[1]) != 0) {
    d->status = NODE_INFEASIBLE;
    for (propdomain *&q : dom) propdomfree(env, &q);
    return 0;
  }
  // Work budget: a tenth of the root's work and a little more, scaled by the success of the
  // probes so far (a binary fixing weighs 20, a substitution 10, another tightening 1).
  const double base = 0.1 * std::max(0.0, s->main->rootwork) + (s->main->restartsdone > 0 ? 1.01e9 : 1e7);
  const double w0 = work != nullptr ? work->work : 0.0;
  double F = 0, B = 0, S = 0, P = 0;
  auto budgetfactor = [&]() {
    return std::min(100.0, std::max(0.01, (F + 100.0 + 20.0 * B + 10.0 * S) / (P + 100.0)));
  };
  auto budgetleft = [&]() { return work == nullptr || work->work - w0 <= budgetfactor() * base; };
  // After a global change the domains start again from the global bounds; otherwise they
  // return to them.
  auto reset = [&](bool changed) {
    for (propdomain *q : dom) {
      if (!parallel && changed) {
        propdomcopy(q, s->domain->dom, work);
      } else {
        propdomundo(q, work);
      }
    }
  };
  bool stopped = false;
  auto afterprobe = [&]() {
    (void)envpollcallback(env, work);
    if (mipcheckstop(s, work) != MIP_RUNNING) stopped = true;
    P += 1.0;
  };
  // The LP's cut rows the probed binaries are lifted into (ZELV_PAR_CUTLIFT 1 or 2): only at a
  // node that separates cuts, outside the parallel tree, when a column or set member triggered.
  const int32_t liftmode = parallel || d->sepflag == 0 || !colstrigger
                               ? 0
                               : std::max(0, env->par[P_ZELV_PAR_CUTLIFT].i);
  nodeliftrows lifts(env);
  if (liftmode != 0) {
    std::vector<int32_t, envallocator<int32_t>> marked{envallocator<int32_t>(env)};
    try {
      for (int32_t k = 0; k < ncand; ++k) {
        if (binarycand(info->cand[k])) marked.push_back(info->cand[k]);
      }
    } catch (const std::bad_alloc &) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    if (rc == 0) {
      rc = nodeliftbuild(node, liftmode, marked.data(), static_cast<int32_t>(marked.size()),
                         &lifts);
    }
  }
  // Binaries of the node's fractional list.
  for (int32_t k = 0; k < ncand && rc == 0 && !stopped && mipdominfeas(s) == 0; ++k) {
    const int32_t j = info->cand[k];
    if (!binarycand(j)) continue;
    if (!budgetleft()) break;
    int dead[2];
    for (int side = 0; side < 2; ++side) {
      const int32_t before = propdomnfixed(dom[side]);
      dead[side] = fixprop(dom[side], j, side, work);
      const double gain = dead[side] != 0 ? 2e9 : std::max(0, propdomnfixed(dom[side]) - before);
      brpcupdate(table, j, side == 0 ? -1.0 : 1.0, gain);
    }
    bool changed = false;
    if (dead[0] != 0 || dead[1] != 0) {
      int32_t moved = 0;
      if (dead[0] != 0) rc = tighten(s, &d->pend, j, '>', 1.0, &moved, work);
      if (rc == 0 && dead[1] != 0) rc = tighten(s, &d->pend, j, '<', 0.0, &moved, work);
      B += 1.0;
      changed = true;
    } else {
      if (condbds) rc = nodeprobecondbds(j, s, dom[0], dom[1]);
      int32_t binaries = 0, others = 0, substs = 0;
      int common = 0;
      if (rc == 0) {
        rc = nodeprobecommon(s, &d->pend, dom[0], dom[1], &binaries, &others, &common, work);
      }
      if (rc == 0) rc = nodeprobeimplics(j, node, dom, storedlo.data(), storedup.data(), work);
      if (rc == 0) rc = nodeprobecliques(j, node, dom, work);
      if (rc == 0) rc = nodeprobesubst(node, j, dom, &substs);
      if (rc == 0) nodeprobelift(&lifts, j, x, dom, work);
      if (rc == 0) rc = nodeprobecuts(node, j, dom, work);
      B += binaries;
      F += others;
      S += substs;
      changed = common != 0;
    }
    if (rc != 0) break;
    reset(changed);
    afterprobe();
  }
  if (rc == 0 && lifts.lifts > 0) rc = nodeprobeliftadd(node, lifts, work);
  // Many binaries fixed by few probes at the root: presolving again pays. The request comes
  // from a search that has not restarted yet, or from one that took over the tree of a
  // completed restart; not from a search that counts a restart it never completed.
  const mipsearch *main = s->main;
  const bool mayrestart = main->restartsdone == 0 || main->restartfrom != nullptr;
  if (d->isroot != 0 && B > 10 && P < 10 * B && mayrestart) mipflagrestart(s, 2);
  // Members of the SOS constraints the LP point violates: probe A sets the member to 0, probe B
  // sets every member it cannot be nonzero together with (type 1: all others; type 2: all but
  // its neighbours) to 0.
  for (int32_t q = 0; q < info->nsosviol && rc == 0 && !stopped && mipdominfeas(s) == 0; ++q) {
    const int32_t t = info->sosviol[q];
    const int32_t first = p.sosbeg[t];
    const int32_t count = p.sosbeg[t + 1] - first;
    const int32_t stride = p.sostype[t] == 1 ? 1 : 2;
    for (int32_t pos = 0; pos < count && rc == 0 && !stopped && mipdominfeas(s) == 0; ++pos) {
      const int32_t j = p.sosind[first + pos];
      if (!sosmember(j)) continue;
      if (!budgetleft()) break;
      const int32_t before0 = propdomnfixed(dom[0]);
      const int deadA = fixprop(dom[0], j, 0.0, work);
      brpcupdate(table, j, -1.0, deadA != 0 ? 2e9 : std::max(0, propdomnfixed(dom[0]) - before0));
      const int32_t before1 = propdomnfixed(dom[1]);
      int deadB = 0;
      bool set = false;
      for (int32_t r = 0; r < count && deadB == 0; ++r) {
        if (std::abs(r - pos) < stride) continue;
        set = true;
        const int32_t k = p.sosind[first + r];
        deadB = propchgboundk(dom[1], k, '<', 0.0, work) != 0 || propchgboundk(dom[1], k, '>', 0.0, work) != 0;
      }
      if (set && deadB == 0) deadB = proppropagatek(dom[1], work);
      if (set) brpcupdate(table, j, 1.0, deadB != 0 ? 2e9 : std::max(0, propdomnfixed(dom[1]) - before1));
      bool changed = false;
      int32_t moved = 0;
      auto zero = [&](int32_t k) {
        int r = tighten(s, &d->pend, k, '<', 0.0, &moved, work);
        if (r == 0) r = tighten(s, &d->pend, k, '>', 0.0, &moved, work);
        return r;
      };
      if (deadA != 0) {
        // The member is nonzero in every point: the members it excludes are zero.
        for (int32_t r = 0; r < count && rc == 0; ++r) {
          if (std::abs(r - pos) >= stride) rc = zero(p.sosind[first + r]);
        }
        if (rc == 0 && deadB != 0) rc = zero(j);
      } else if (deadB != 0) {
        // Some excluded member is nonzero in every point: this member is zero.
        rc = zero(j);
      } else {
        int32_t binaries = 0, others = 0;
        int common = 0;
        rc = nodeprobecommon(s, &d->pend, dom[0], dom[1], &binaries, &others, &common, work);
        B += binaries;
        F += others;
        changed = common != 0;
      }
      if (moved > 0) {
        F += moved;
        changed = true;
      }
      if (rc != 0) break;
      reset(changed);
      afterprobe();
    }
  }
  // Rows with a binary slack strictly inside (0, 1), under the budget as it stands now and at
  // most 10 per probe done and 10 more.
  const double factor = budgetfactor();
  const double rowlimit = 10.0 * P + 10.0;
  int32_t rowsprobed = 0;
  for (int32_t i = 0; i < p.m && rc == 0 && !stopped && mipdominfeas(s) == 0 && rowsprobed < rowlimit; ++i) {
    if (!slackcand(i)) continue;
    if (work != nullptr && work->work - w0 > factor * base) break;
    ++rowsprobed;
    rc = nodeproberowslack(node, dom, i, table, work);
    (void)envpollcallback(env, work);
    if (mipcheckstop(s, work) != MIP_RUNNING) stopped = true;
  }
  if (rc == 0 && mipdominfeas(s) != 0) d->status = NODE_INFEASIBLE;
  for (propdomain *&q : dom) propdomfree(env, &q);
  return rc;
}

}  // namespace zelvon
