// The root node loop.
#include "mip/search/miproot.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "features/multiobj/scenjobs.h"
#include "features/multiobj/scensearch.h"
#include "lp/dual/spxwork.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutrowstore.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurpartsub.h"
#include "mip/heuristics/heurpdhgmip.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/heurcardtwoopt.h"
#include "mip/heuristics/heurpartition.h"
#include "mip/jobs/mipjobs.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/node/rootrc.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/propagate/obbt.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipdeferred.h"
#include "mip/search/mipinteq.h"
#include "mip/search/miplog.h"
#include "mip/search/mipquery.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepoa.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "nonlinear/expr/nlstore.h"
#include "mip/symmetry/symmetry.h"
#include "model/callbacks/callback.h"
#include "presolve/quad/prequad.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Share of the bound's size, and of the bound's movement since the first root LP, that a cut
// pass must move the bound by to count as progress (both scaled by the LP's growth).
constexpr double RELPROGRESS = 2e-5;
constexpr double BOUNDPROGRESS = 0.01;
// Times strong branching may send the root back to its LP before it goes into the queue.
constexpr int32_t MAXROOTROUNDS = 20;

// The root LP steps of a restarted user search count as explored nodes (miprootcallback).
bool rootstepcounts(const mipsearch *s) {
  const mipsearch *main = s->main;
  return s == main && s->job == nullptr && main->treerestarts + main->restartsbehind > 0 &&
         main->nodemarkrestarts == 0;
}

int stopcheck(mipsearch *s, workctr *work) {
  int st = mipcheckstop(s, work);
  if (st == MIP_RUNNING) st = mipimprovestart(s, work);
  s->main->status.store(st, std::memory_order_relaxed);
  return st;
}

// The root LP's growth over the model by the cuts it holds.
double lpgrowth(const mipsearch *s) {
  const cutpool *pool = s->pool;
  double cutnz = 0.0;
  for (int32_t k = 0; k < pool->active.count; ++k) cutnz += pool->active.cuts[k]->nnz;
  return miprootgrowth(static_cast<double>(s->prob.nnz), static_cast<double>(s->prob.m), cutnz,
                       static_cast<double>(pool->active.count));
}

// Solves the root (again) and submits its LP point when it is integral.
// The root's LP point joins the least slack of every problem row.
int recordrowslack(mipsearch *s, const mipnodedata *d, workctr *work) {
  const nodelpinfo *info = d->lp;
  const int32_t m = s->prob.m;
  if (info == nullptr || info->rowval == nullptr || info->rows < m || m == 0) return 0;
  if (d->status != NODE_BRANCH && d->status != NODE_LEAF) return 0;
  if (s->rowminslack == nullptr) {
    s->rowminslack =
        static_cast<double *>(envmalloc(mipenv(s), sizeof(double) * static_cast<size_t>(m)));
    if (s->rowminslack == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::fill(s->rowminslack, s->rowminslack + m, MIP_BNDINF);
  }
  for (int32_t i = 0; i < m; ++i) s->rowminslack[i] = std::min(s->rowminslack[i], info->rowval[i]);
  if (work != nullptr) workadd(work, 2.0 * m * work->rate);
  return 0;
}

// Outer approximation left at a root it could not decide (mipoaleave): the root goes into the
// queue as an open node, to be solved again on the relaxation that holds the quadratic
// constraints. -1 when it went, 0 when the search stays on outer approximation, else an error
// code.
int leaveoa(mipsearch *s, mipnode *root, workctr *) {
  int rc = 0;
  if (mipoaleave(s, &rc) == 0) return rc;
  mipnodedata *d = root->data;
  if (d->livechildren != 0) return 0;
  s->root = nullptr;
  s->rootrejected = 0;
  if (s->main->status.load(std::memory_order_relaxed) != MIP_RUNNING) {
    int32_t st = s->main->status.load(std::memory_order_relaxed);
    if (st == ZLV_NUMERIC || st == ZLV_SUBOPTIMAL) {
      s->main->status.compare_exchange_strong(st, MIP_RUNNING, std::memory_order_relaxed);
    }
  }
  d->status = NODE_OPEN;
  rc = nodequeuepush(s, root);
  return rc != 0 ? rc : -1;
}

// Whether the root's solve number solves (0 the first) left an unbounded LP that outer
// approximation of the quadratic constraints may cause: no restart asked for, and a quadratic
// objective, or MIQCPMethod -1 from the fifth solve on with outer approximation not left before.
int rootoaunbounded(const mipsearch *s, const mipnode *root, int32_t solves) {
  const mipnodedata *d = root->data;
  if (d->status != NODE_UNBOUNDED || d->lp == nullptr || d->lp->status != ZLV_UNBOUNDED) return 0;
  if (s->prob.nqc == 0 || s->restartlevel != 0) return 0;
  if (s->prob.nq > 0) return 1;
  return mipenv(s)->par[P_MIQCPMethod].i == -1 && solves >= 4 && s->oaleft == 0 ? 1 : 0;
}

// An unbounded root LP proves nothing while lazy constraints outside it may bound it: the
// MIPNODE callback sees the root with its ray, and the lazy constraints it gives and the model's
// lazy rows that the ray breaks become rows (cuts it gives join the LP as well). *again 1 when
// the LP changed: the search runs on (the unbounded status the LP's answer set is taken back)
// and the root is solved again.
int rootunbounded(mipsearch *s, mipnode *root, int *again, workctr *work) {
  *again = 0;
  mipnodedata *d = root->data;
  nodelpinfo *info = d->lp;
  if (d->status != NODE_UNBOUNDED || info == nullptr || info->status != ZLV_UNBOUNDED) return 0;
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  mipcbwhere where{MIPCB_WHERETAG, 0, s, root, work};
  // The user's callback runs in the thread of the user's search only, not in a job's.
  int rc = s->job == nullptr && mipcbwanted(env) != 0
               ? cbinvoke(env, main, CB_WHERE_MIPNODE, &where, 0, work)
               : 0;
  int32_t moved = 0;
  if (rc == 0 && info->hasray != 0 && main->pool->lazy.count > 0) {
    rc = miplazyrayscan(s, info->ray, &moved);
  }
  // The quadratic constraints the ray breaks get their outer-approximation cuts.
  if (rc == 0) {
    int32_t oarows = 0;
    rc = cutoarootray(root, &oarows, work);
    moved += oarows;
  }
  int32_t activated = 0;
  if (rc == 0) rc = cutpoolactivatenew(main, &activated, work);
  if (rc != 0) return rc;
  if (where.changed == 0 && moved == 0 && activated == 0) return 0;
  int32_t unbounded = ZLV_UNBOUNDED;
  main->status.compare_exchange_strong(unbounded, MIP_RUNNING, std::memory_order_relaxed);
  *again = mipstatusnow(s) == MIP_RUNNING ? 1 : 0;
  return 0;
}

int solveroot(mipsearch *s, mipnode *root, mipworker *w, int nodecb, workctr *work) {
  // A step that counts as an explored node is not taken once the search stopped (a node limit
  // reached by the steps before it holds): the root stays with the search, to be resumed.
  if (nodecb >= 0 && rootstepcounts(s)) {
    const int st = mipcheckstop(s, work);
    if (st != MIP_RUNNING && st != MIP_IMPROVE) return 0;
  }
  s->rootrejected = 0;
  int rc = nodecb >= 0 ? miprootcallback(s, root, nodecb, work) : 0;
  if (rc != 0) return rc;
  rc = nodeprocess(root, w, work);
  // The lazy constraints an unbounded root LP lacks (finitely many: each round moves some).
  for (int32_t round = 0; rc == 0 && round < MAXROOTROUNDS; ++round) {
    int again = 0;
    // Outer approximation of quadratic constraints that leaves the root LP unbounded: with a
    // quadratic objective at once, else from the fifth solve on, the relaxations take the
    // quadratic constraints instead and the root is solved again.
    if (rootoaunbounded(s, root, round) != 0) {
      if (mipoaleave(s, &rc) != 0) {
        rc = nodeprocess(root, w, work);
        continue;
      }
      if (rc != 0) break;
    }
    rc = rootunbounded(s, root, &again, work);
    if (rc != 0 || again == 0) break;
    rc = nodeprocess(root, w, work);
  }
  // Every root LP step reports its root to the MIP callback (in the user's search only, not in
  // a job's thread).
  ZLVenv *env = mipenv(s);
  if (rc == 0 && s->job == nullptr && s->main == s && mipcbwanted(env) != 0) {
    mipcbwhere where{MIPCB_WHERETAG, 0, s, root, work};
    rc = cbinvoke(env, s->main, CB_WHERE_MIP, &where, 0, work);
  }
  if (s->job != nullptr) mipjobpoll(s, work);
  if (rc == 0) mipcompletenote(s);
  if (rc == 0) rc = recordrowslack(s, root->data, work);
  // The equations over integer columns, added up, may prove the search infeasible or move a
  // column to the residue it must take (the search's own domain only: a root job's search
  // leaves the main search's alone).
  if (rc == 0 && s->main == s &&
      (root->data->status == NODE_BRANCH || root->data->status == NODE_LEAF)) {
    rc = mipeqaggrgcd(s, work);
    if (rc == 0 && mipdominfeas(s) != 0) root->data->status = NODE_INFEASIBLE;
  }
  if (rc != 0 || root->data->status != NODE_LEAF) return rc;
  int improved = 0;
  int rejected = 0;
  rc = solsubmitleaf(s, root, root->data->lp->x, &improved, &rejected, work);
  s->rootrejected = rejected;
  return rc;
}

// solveroot with the given degenerate moves for the root LP solve (nodecb -1: the step makes no
// callback call of a restarted root).
// A root the moves postponed is solved again at once, without them.
int solverootdegen(mipsearch *s, mipnode *root, mipworker *w, int32_t count, int nodecb,
                   workctr *work) {
  s->rootdegen = count;
  int rc = solveroot(s, root, w, nodecb, work);
  s->rootdegen = 0;
  if (rc == 0 && root->data->status == NODE_POSTPONED && mipstatusnow(s) == MIP_RUNNING) {
    rc = solveroot(s, root, w, nodecb, work);
  }
  return rc;
}

// Strong-branching rounds at the root between its cut passes, for the side effects alone: the
// pseudocosts learn from the root's LPs, columns with an empty child are fixed for the search,
// conditional bounds and the search bound are recorded; no child is made. A round that fixed
// columns solves the root again over them, and the next round (up to rounds) follows. The
// trials stop once their work reaches budget (1e100 none); nodecb as for solveroot.
int miprootsbrounds(mipsearch *s, mipnode *root, mipworker *w, int32_t rounds, double budget,
                    int nodecb, workctr *work) {
  mipnodedata *d = root->data;
  for (int32_t round = 0; round < rounds && d->status == NODE_BRANCH; ++round) {
    const double w0 = work->work;
    int32_t col = -1;
    int rc = brselect(root, w, &col, budget, 1, work);
    if (rc != 0) return rc;
    if (stopcheck(s, work) != MIP_RUNNING || d->status != NODE_OPEN) return 0;
    rc = solveroot(s, root, w, nodecb, work);
    if (rc != 0 || stopcheck(s, work) != MIP_RUNNING) return rc;
    if (budget < MIP_INF) {
      budget -= work->work - w0;
      if (budget <= 0.0) return 0;
    }
  }
  return 0;
}

// Whether a root solve with degenerate moves may find anything: the root LP is to be branched
// on at least 10 fractional columns and the face LPs have not failed twice.
bool rootdegenworth(const mipsearch *s, const mipnode *root) {
  const mipnodedata *d = root->data;
  return d->status == NODE_BRANCH && d->lp != nullptr && d->lp->ncand[0] >= 10 &&
         mipctrs(s->main).degenfails < 2.0;
}

// Concurrent root jobs use the threads the root leaves idle: only for a main search of the
// user's own solve (not a job, not a sub-MIP) with at least 4 threads, whose root runs cut
// passes (the local-optimum job and the copy with hinted columns fixed run without them too);
// not in pool search, whose
// enumeration a job's cutoff reductions would cut short.
int startjobs(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  const int32_t kind = env->par[P_ZELV_PAR_ROOTHELPER].i;
  if (s->main != s || s->job != nullptr || env->submiplevel != 0) return 0;
  if (env->par[P_ZELV_PAR_DISTRIBUTED].i == 2 || s->poolsearchmode >= 1) return 0;
  const bool cuts = s->cutlevel != 0 && s->cutpasses > 0;
  // A root without a solution first gets the feasibility helper, then the copy with its hinted
  // columns fixed (whether or not the root runs cut passes); the root jobs take the threads left.
  int32_t started = s->nrootjobs;
  int rc = cuts ? mipfeasjobstart(s, stopcheck, work) : 0;
  const int32_t before = s->nrootjobs;
  // A continuous model with quadratic or nonlinear parts gets the local-optimum job, any other
  // the copy with its hinted columns fixed.
  int local = 0;
  if (rc == 0) rc = miplocaljobstart(s, &local, work);
  if (rc == 0 && local == 0) rc = miphintjobstart(s, work);
  started += s->nrootjobs - before;
  if (rc != 0 || !cuts || kind == 0 || s->threads < 4) return rc;
  // After a tree restart a fifth job runs.
  const int32_t most = s->restartsbehind > 0 ? 5 : 4;
  // A scenario model gives every free thread a share of its open scenarios.
  const int32_t n =
      scenjobcount(s, std::min(miprootjobsfree(s), most - started), miprootjobsfree(s));
  return miprootjobsstart(s, kind, n, work);
}

// Whether a restart requested at the root is carried out after it: the search can restart, the
// restarts are on (ZELV_PAR_MIPLIM below 1e100) and the search has not used its root restart
// since the last tree restart.
bool rootrestartopen(const mipsearch *s) {
  return miprestartable(s) != 0 && mipenv(s)->par[P_ZELV_PAR_MIPLIM].d < MIP_INF &&
         s->main->rootrestarts < 1;
}

// A root LP point whose switched columns sit on fractional switches shows what the perspective
// form of their objective squares would add to the bound. When that is significant, a restart
// of the main search presolves again with those squares moved into a constraint (where they
// take the perspective form).
int rootpersgap(mipsearch *s, const mipnode *root, workctr *work) {
  const mipnodedata *d = root->data;
  if (s->main != s || s->job != nullptr || s->qobjmode == 1 || s->model == nullptr ||
      s->model->data == nullptr || s->model->data->numqnzs == 0 || d->lp == nullptr ||
      d->lp->x == nullptr) {
    return 0;
  }
  int significant = 0;
  const int rc = preqpersgap(s->model, d->lp->x, &significant, work, d->lpval);
  if (rc != 0 || significant == 0) return rc;
  s->qobjmode = 1;
  if (s->restartlevel == 0 && rootrestartopen(s)) mipflagrestart(s, 1);
  return 0;
}

// The node LPs' pivot tolerance after a solved root of a search that goes on with its tree:
// with column bounds as large as M, a root basis of condition k loses k x M in its solves, and
// the node LPs then take their pivots more carefully (MarkowitzTol at least 0.1 above 1e15,
// 0.5 above 1e18). Only a MarkowitzTol at its default is raised.
void rootpivottol(mipsearch *s, mipworker *w, workctr *work) {
  const ZLVenv *env = mipenv(s);
  if (env->submiplevel > 1 || s->restartlevel != 0 || env->par[P_MarkowitzTol].d != 0.0078125)
    return;
  const mipprob &p = s->prob;
  double M = 0.0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.lb[j] > -1e30) M = std::max(M, -p.lb[j]);
    if (p.ub[j] < 1e30) M = std::max(M, p.ub[j]);
  }
  if (!(M > 1e5) || w->ctx == nullptr || w->ctx->lp == nullptr) return;
  double kappa = 1.0;
  if (spxkappasel(w->ctx->lp, &kappa, work) != 0 || !(kappa > 0.0)) kappa = 1.0;
  double tol = s->nodemarkowitz;
  if (kappa * M > 1e18) {
    tol = std::max(tol, 0.5);
  } else if (kappa * M > 1e15) {
    tol = std::max(tol, 0.1);
  }
  if (tol == s->nodemarkowitz) return;
  s->nodemarkowitz = tol;
  // The LPs built so far take it as well; later ones are built with it.
  for (int32_t k = 0; k < s->workerrecs; ++k) {
    mipworker *o = s->workers[k];
    if (o != nullptr && o->ctx != nullptr && o->ctx->lp != nullptr)
      o->ctx->lp->env->par[P_MarkowitzTol].d = tol;
  }
}

}  // namespace

int miprootcallback(mipsearch *s, mipnode *root, int nodecb, workctr *work) {
  mipsearch *main = s->main;
  if (!rootstepcounts(s)) return 0;
  main->nodes += 1.0;
  ZLVenv *env = mipenv(s);
  if (mipcbwanted(env) != 0) {
    mipcbwhere where{MIPCB_WHERETAG, 0, s, root, work};
    int rc = cbinvoke(env, main, CB_WHERE_MIP, &where, 0, work);
    // Cuts it adds are in the pool's active list; the step's solve takes them into the LP.
    if (rc == 0 && nodecb != 0 && env->submiplevel == 0) {
      rc = cbinvoke(env, main, CB_WHERE_MIPNODE, &where, 0, work);
    }
    if (rc != 0) return rc;
  }
  miprootlogline(s, work);
  return 0;
}

void mipsympcshare(const symrec *rec, brpctable *table) {
  if (rec == nullptr || table == nullptr || rec->ngens <= 0 || rec->orbitorder == nullptr ||
      rec->orbitstart == nullptr) {
    return;
  }
  const int32_t n = std::min(rec->n, table->ncols);
  if (n != rec->n) return;
  for (int32_t p = 0; p < n;) {
    const int32_t first = rec->orbitorder[p];
    int32_t end = p + 1;
    while (end < n && rec->orbitstart[rec->orbitorder[end]] == rec->orbitstart[first]) ++end;
    if (end - p > 1) {
      for (int dir = 0; dir < 2; ++dir) {
        int32_t *cnt = table->cnt[dir];
        double *sum = table->sum[dir];
        // The member with the largest average over those observed at all; the first of equal
        // ones.
        int32_t best = -1;
        double bestavg = 0.0;
        for (int32_t q = p; q < end; ++q) {
          const int32_t c = rec->orbitorder[q];
          if (cnt[c] <= 0) continue;
          const double avg = sum[c] / cnt[c];
          if (best < 0 || avg > bestavg) {
            best = c;
            bestavg = avg;
          }
        }
        if (best < 0) continue;
        for (int32_t q = p; q < end; ++q) {
          const int32_t c = rec->orbitorder[q];
          if (cnt[c] == cnt[best] && sum[c] == sum[best]) continue;
          cnt[c] = cnt[best];
          sum[c] = sum[best];
          // A table that tracks its changes lists the entry.
          if (table->changedpos != nullptr && table->changedpos[c] < 0) {
            table->changedpos[c] = table->nchanged;
            table->changed[table->nchanged++] = c;
          }
        }
      }
    }
    p = end;
  }
}

double miprootgrowth(double modelnz, double modelrows, double cutnz, double cutrows) {
  return (modelnz + cutnz + 1000.0) / (modelnz + 1000.0) +
         (modelrows + cutrows + 100.0) / (modelrows + 100.0) - 2.0;
}

bool miprootstalls(cutstall *st, const cutpassinfo &in) {
  if (st->refrows < 0.0) st->refrows = in.rows;
  if (in.pass <= 0) return false;
  const double g = in.growth;
  const double d = in.obj - in.prev;
  const double scale = std::fabs(in.prev) + 1.0;
  const double moved = std::max(0.0, in.obj - in.firstbound);
  const bool progress =
      d > scale * RELPROGRESS * (g + 0.1) && d > moved * BOUNDPROGRESS * (g + 0.1);
  // After a quick solve whose cuts moved the bound, any gain still counts.
  if (progress || (in.cutgain != 0 && d > 1e-13)) {
    st->refrows = in.rows;
    st->count = 0;
    return false;
  }
  // An LP that lost many rows (cuts taken out) is measured afresh.
  if (in.rows < 0.9 * st->refrows) {
    st->refrows = in.rows;
    return false;
  }
  if (in.pass < in.minpasses) return false;
  const int32_t old = st->count++;
  const double limit = in.restarts > 0 ? 10.0 : 5.0;
  return old >= in.restarts && st->count * (in.pass / 10 + 1 + 10.0 * g) >= limit;
}

int miprootsymmetry(mipsearch *s, mipnode *root, int orbital, int tighten, int *done, int *freed,
                    workctr *work) {
  *done = 0;
  *freed = 0;
  ZLVenv *env = mipenv(s);
  bool steps = tighten != 0 && env->par[P_ZELV_PAR_SYMMFIXPASSES].i != 0;
  // The step's work counts as symmetry work of the search (symnodephase reads it).
  std::atomic<double> &symwork = (s->main != nullptr ? s->main : s)->symwork;
  double from = work != nullptr ? work->work : 0.0;
  auto settle = [&]() {
    if (work == nullptr) return;
    symwork.fetch_add(work->work - from, std::memory_order_relaxed);
    from = work->work;
  };
  struct settler {
    decltype(settle) &f;
    ~settler() { f(); }
  } atend{settle};
  for (;;) {
    symfree(env, &s->sym);
    int rc = mipdominfeas(s) == 0 ? symdetect(s, &s->sym, work) : 0;
    if (rc == 0 && orbital != 0 && s->sym != nullptr) rc = symorbitfix(s, s->sym, nullptr, work);
    if (rc != 0) return rc;
    if (s->sym == nullptr) *done = 1;
    // The root's phase, which its children inherit: fresh detections at the nodes while many
    // columns lie in orbits and symmetry work stays a small share.
    settle();
    if (root != nullptr) {
      symnodephase(s, root->data, s->sym != nullptr ? s->sym->symcols : 0,
                   work != nullptr ? work->work : 0.0);
    }
    if (stopcheck(s, work) != MIP_RUNNING) {
      if (root != nullptr) mipnodelogline(root, work);
      return 0;
    }
    if (!steps || s->sym == nullptr) return 0;
    int gone = 0;
    rc = bndrootsymmetry(s, &gone, work);
    if (rc != 0 || gone == 0) return rc;
    // The bounds that broke the symmetry are in: the symmetry left over them is detected once
    // more, and neither step runs on it.
    *freed = 1;
    steps = false;
    if (s->restartlevel != 0) return 0;
  }
}

int miproot(mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  mipworker *w = main->workers[0];
  nodequeueprune(main, -MIP_INF);
  mipqdeferdrop(env, main);
  if (s->root != nullptr) nodefreelevel(env, s->root, NODE_GONE);
  s->root = nullptr;
  mipnode *root = nullptr;
  int rc = nodecreate(nullptr, s, &root);
  if (rc != 0) return rc;
  root->data->isroot = 1;
  s->root = root;
  // The root of a background job starts from the basis the main root handed over.
  if (s->job != nullptr) {
    rc = mipjobadopt(s, root);
    if (rc != 0) return rc;
  }
  rc = miprootcallback(s, root, 0, work);
  if (rc != 0) return rc;
  if (stopcheck(s, work) != MIP_RUNNING) return 0;
  // The re-presolve job starts with the root (it presolves the bounds the search has now).
  const int32_t parpre = env->par[P_ZELV_PAR_PARPRE].i;
  rc = mipprejobstart(s, work);
  if (rc != 0) return rc;
  // The propagation dives: before the root LP (they need no LP point), after it, and between
  // the cut passes while no point is known, each under the heuristics stopwatch.
  const double heur = env->par[P_Heuristics].d;
  auto rootdive = [&](int full, int jump) {
    int r = 0;
    {
      mipswphase phase(mipctrs(s).watch, MIPSW_HEUR, work);
      r = heurdivecall(root, w, full, jump, work);
    }
    return r;
  };
  if (heur >= 0.025) {
    rc = rootdive(1, 1);
    if (rc != 0) return rc;
    if (stopcheck(s, work) != MIP_RUNNING) return 0;
  }
  // The PDHGMIP heuristic, once per main search before its first node (marked as run).
  if ((env->par[P_PDHGMIPHeurTime].d != 0.0 || env->par[P_PDHGMIPHeurWork].d != 0.0 ||
       env->par[P_PDHGMIPHeurSolutions].i > 0) &&
      env->par[P_ZELV_PAR_PDHGMIPHEUR].i != 0 && mipnodecount(main) == 0.0 &&
      main->treerestarts == 0 && main->pdhgmipran == 0 && env->submiplevel == 0) {
    if (const heurrow *row = heurlookup(HEUR_PDHGMIP)) {
      heurargs a;
      a.node = root;
      a.worker = w;
      a.id = HEUR_PDHGMIP;
      a.work = work;
      {
        mipswphase phase(mipctrs(s).watch, MIPSW_HEUR, work);
        rc = row->entry(a);
      }
      main->pdhgmipran = 1;
      if (rc != 0) return rc;
      if (stopcheck(s, work) != MIP_RUNNING) return 0;
    }
  }
  // The nonlinear restriction heuristic before the main search's first node, on the nonlinear
  // model the presolve kept with the main search's model.
  if (env->par[P_ZELV_PAR_RESTRICTION].i != 0 && mipnodecount(main) == 0.0 &&
      env->submiplevel == 0 && s->job == nullptr && main->model->linkedcopy != nullptr &&
      (modelhasnlcons(main->model->linkedcopy) != 0 || nlhasobj(main->model->linkedcopy) != 0)) {
    {
      mipswphase phase(mipctrs(s).watch, MIPSW_HEUR, work);
      rc = heurnlrestrictrun(root, w, main->model->linkedcopy, mipctrs(s).watch + MIPSW_HEURSLOT,
                             &mipheurstats(s), nullptr, 1e100, work);
    }
    if (rc != 0) return rc;
    if (stopcheck(s, work) != MIP_RUNNING) return 0;
  }
  // The no-relaxation heuristic before the root LP, once per solve, when a budget asks for it.
  if (env->par[P_ZELV_PAR_NORELHEURSTAGE].i < 1 && main->heur.norelran == 0 &&
      env->submiplevel == 0 && s->main == s && s->job == nullptr &&
      (env->par[P_NoRelHeurTime].d != 0.0 || env->par[P_NoRelHeurWork].d != 0.0 ||
       env->par[P_NoRelHeurSolutions].i != 0)) {
    main->heur.norelran = 1;
    {
      mipswphase phase(mipctrs(s).watch, MIPSW_HEUR, work);
      rc = heurnorelrun(s, nullptr, mipctrs(s).watch + MIPSW_HEURSLOT, &mipheurstats(s), 0, 0,
                        1e100, nullptr, work);
    }
    if (rc != 0) return rc;
    if (stopcheck(s, work) != MIP_RUNNING) return 0;
  }
  // The re-presolve job's answer when it is in before the root LP (its work reading behind the
  // search's): a restart it asks for comes before the LP.
  if (s->prejob != nullptr) {
    rc = mipprejobcollect(s, 0, work);
    if (rc != 0) return rc;
  }
  // A restart of the main search asked for before its root LP, that can be carried out now: the
  // LP would be solved for a model the restart rebuilds. The root goes into the queue unsolved,
  // as the open node over the whole search (an empty queue would read as a finished tree), and
  // the caller takes the restart; the rebuilt model takes the search's bounds and cuts. When the
  // restart leaves the search to go on, the root loop runs again from a fresh root.
  if (s->main == s && s->restartlevel == 1 && s->rootdeclined == 0 && rootrestartopen(s)) {
    s->root = nullptr;
    root->data->status = NODE_OPEN;
    return nodequeuepush(s, root);
  }
  // Degenerate moves: one cheap move at the first root LP, then a solve with the full count;
  // a cut pass that no longer moves the bound and the root's final LP get them again.
  const int32_t degen = env->par[P_DegenMoves].i;
  const int32_t degenfirst = degen < 2 ? std::min(std::abs(degen), 1) : 1;
  const int32_t degenpass = mipdegencount(env, 3);
  const int32_t degenfinal = mipdegencount(env, 5);
  // Whether the root's LP steps call the MIPNODE callback of a restarted root: from the solve
  // of the first cut pass's cuts on.
  int nodecb = 0;
  rc = solverootdegen(s, root, w, degenfirst, nodecb, work);
  if (rc != 0) return rc;
  // The GPU feasibility jump's jobs serve only up to the first root LP.
  if (env->par[P_ZELV_PAR_FEASJUMPGPU].i == 1 && s->job == nullptr && env->submiplevel == 0) {
    miprootjobsfreekind(s, JOB_FEASJUMP);
  }
  mipnodedata *d = root->data;
  if (degenpass != 0 && rootdegenworth(s, root) && stopcheck(s, work) == MIP_RUNNING) {
    rc = solverootdegen(s, root, w, degenpass, nodecb, work);
    if (rc != 0) return rc;
  }
  // The parts of the problem the root LP point solves for good may be fixed for the search; the
  // root is solved again over what moved.
  auto roottighten = [&]() {
    if (d->status != NODE_BRANCH || s->restartlevel != 0 || env->submiplevel != 0 ||
        env->par[P_Disconnected].i == 0 || d->lp == nullptr || d->lp->x == nullptr) {
      return 0;
    }
    const uint64_t version = s->domain->version;
    int r = mipnodelptightenroot(root, d->lp->x, d->lp->pi, work);
    if (r == 0 && s->domain->version != version && s->restartlevel == 0)
      r = solveroot(s, root, w, nodecb, work);
    return r;
  };
  s->rootlpbound = d->bound;
  mipnodelogline(root, work);
  bool stopped = stopcheck(s, work) != MIP_RUNNING;
  if (!stopped && d->status == NODE_BRANCH) {
    rc = rootpersgap(s, root, work);
    if (rc != 0) return rc;
  }
  // An incumbent found before the root tightened its bounds is checked against them once the
  // root LP is solved: projected, repaired where it breaks rows, and submitted.
  if (!stopped && miphassol(s) != 0 && mipincumbentx(s) != nullptr) {
    rc = heurincrecheck(s, root, mipincumbentx(s), mipincumbenttag(s), work);
    if (rc != 0) return rc;
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  // After the first root LP the dives follow its integral values; the feasibility jump only
  // before any tree restart.
  if (!stopped && d->status == NODE_BRANCH && heur >= 0.025) {
    rc = rootdive(1, main->treerestarts + main->restartsbehind > 0 ? 0 : 1);
    if (rc != 0) return rc;
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  if (!stopped) {
    rc = roottighten();
    if (rc != 0) return rc;
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  // The root's symmetry step, after the first and third cut passes and once more after the
  // passes: the symmetry of the problem over the bounds the root has reached is detected afresh,
  // then bounds that break it are set (each valid for one optimal point of every orbit). Once
  // they fixed something, neither runs again at this root. A detection that finds no symmetry
  // ends the step for the root. The root is solved again over bounds the step moved.
  bool symfixed = false;
  // The search's set-up detected the symmetry before the root; where it found none, the root
  // does not look again.
  bool symdone = s->sym == nullptr;
  const int32_t symcutpar = env->par[P_ZELV_PAR_SYMMCUT].i;
  const int32_t symcut = symcutpar >= 0 ? symcutpar : std::min<int32_t>(s->cutlevel, 2);
  auto rootsymmetry = [&](bool orbital) {
    if (symdone || stopped || d->status != NODE_BRANCH || s->restartlevel != 0 || symmode(s) == 0 ||
        s->poolsearchmode >= 2 || s->pool->lazy.count > 0 || env->submiplevel != 0 ||
        s->prob.nnz >= 2000000000) {
      return 0;
    }
    const uint64_t version = s->domain->version;
    int done = 0;
    int freed = 0;
    int r = miprootsymmetry(s, root, orbital ? 1 : 0, symfixed ? 0 : 1, &done, &freed, work);
    symdone = done != 0;
    symfixed = symfixed || freed != 0;
    stopped = stopped || stopcheck(s, work) != MIP_RUNNING;
    if (r == 0 && !stopped && s->domain->version != version)
      r = solveroot(s, root, w, nodecb, work);
    stopped = stopped || stopcheck(s, work) != MIP_RUNNING;
    return r;
  };
  if (!stopped && s->prejob != nullptr) {
    rc = mipprejobcollect(s, parpre < 2 ? 1 : 0, work);
    if (rc != 0) return rc;
  }
  // The first user MIP start gets its second try, near the root LP point.
  if (!stopped && d->status == NODE_BRANCH && s->restartlevel == 0 && env->submiplevel == 0) {
    rc = solstartretry(s, root, w, work);
    if (rc != 0) return rc;
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  // The background jobs start unless the re-presolve asked for a restart.
  if (!stopped && d->status == NODE_BRANCH && s->restartlevel == 0) {
    rc = startjobs(s, work);
    if (rc != 0) return rc;
  }
  // The product rows that the RLT and BQP cuts read, built once per search.
  if (!stopped && d->status == NODE_BRANCH && s->cutlevel != 0 && s->cutpasses > 0 &&
      s->rowstore == nullptr && sepproductrowson(s)) {
    rc = cutrowstorebuild(&s->rowstore, s, work);
    if (rc != 0) return rc;
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  // The root's slack cut rows leave the LP after a root step that moved the bound from before;
  // the root is solved again without them.
  auto rootprune = [&](double before) {
    if (d->status != NODE_BRANCH || d->bound == before) return 0;
    const int32_t had = s->pool->active.count;
    int r = cutpooldropslack(root, w->ctx, work);
    if (r == 0 && s->pool->active.count != had) r = solveroot(s, root, w, nodecb, work);
    return r;
  };
  bool degenfinaldone = false;
  // Cut passes while the bound moves.
  if (!stopped && d->status == NODE_BRANCH && s->cutlevel != 0 && s->cutpasses > 0) {
    double previous = d->lpval;
    cutstall stall;
    stall.refrows = static_cast<double>(s->prob.m + s->pool->active.count);
    // A pass count the user set runs every pass (the loop still ends when no cut is found).
    const bool automatic = env->par[P_CutPasses].i < 0;
    const int32_t minroot = env->par[P_ZELV_PAR_MINROOTCUTPASSES].i;
    const int32_t minpasses = minroot < 0 ? 2 : minroot + 1;
    bool added = false;
    double progress = 1.0;  // relative bound gain of the last pass
    bool hasbin = false, hasother = false;
    for (int32_t j = 0; j < s->prob.n; ++j) {
      const bool binary = mipisint(s->prob, j) && s->prob.lb[j] >= 0.0 && s->prob.ub[j] <= 1.0;
      (binary ? hasbin : hasother) = true;
    }
    const bool sbmixed = hasbin && hasother;
    for (int32_t pass = 0; pass < s->cutpasses; ++pass) {
      int32_t count = 0;
      rc = cutsepsweep(root, w->ctx, pass, &count, work);
      if (rc != 0) return rc;
      if (count == 0) break;
      int32_t moved = 0;
      rc = cutpoolactivatenew(s, &moved, work);
      if (rc != 0) return rc;
      if (moved == 0) break;
      // A root that fixed many columns asks for the restart on the model rebuilt from them, and
      // a restart asked for ends the passes (the rebuilt model runs its own).
      if (s->restartlevel == 0 && rootrestartopen(s) && miprestartworth(s) != 0) {
        mipflagrestart(s, 1);
      }
      if (s->restartlevel != 0) break;
      added = true;
      const double stepbound = d->bound;
      nodecb = 1;
      rc = solverootdegen(s, root, w, progress <= 1e-10 ? degenpass : 0, nodecb, work);
      // From the second pass on, a step that moved the root bound takes the cut rows that are
      // basic and slack out of the LP; the pool's next separation brings back those a later LP
      // point violates.
      if (rc == 0 && pass > 0) rc = rootprune(stepbound);
      if (rc == 0) rc = roottighten();
      // Orbital fixing goes with the step unless Symmetry asks for more, or symmetry cuts after
      // a tree restart carry the symmetry instead.
      if (rc == 0 && (pass == 0 || pass == 2)) {
        const bool treerestart = main->treerestarts + main->restartsbehind > 0;
        rc = rootsymmetry(!(symcut > 0 && treerestart) && env->par[P_Symmetry].i < 2);
      }
      if (rc != 0) return rc;
      s->rootpasses = pass + 1;
      if (s->prejob != nullptr) {
        rc = mipprejobcollect(s, 0, work);
        if (rc != 0) return rc;
      }
      if (s->nrootjobs > 0 && d->status == NODE_BRANCH) {
        const uint64_t version = s->domain->version;
        rc = miprootjobsimport(s, work);
        if (rc == 0 && s->domain->version != version) rc = solveroot(s, root, w, nodecb, work);
        if (rc != 0) return rc;
      }
      if (d->status != NODE_BRANCH) break;
      if (stopcheck(s, work) != MIP_RUNNING) {
        stopped = true;
        break;
      }
      // With a large heuristics share the dives go on between the passes while no point is
      // known.
      if (heur >= 0.1 && nodeworkercutoff(w, s) > 5e99) {
        rc = rootdive(0, 0);
        if (rc != 0) return rc;
        if (d->status != NODE_BRANCH) break;
        if (stopcheck(s, work) != MIP_RUNNING) {
          stopped = true;
          break;
        }
      }
      // One strong-branching round without children after each pass on a model that mixes
      // binaries with other columns, while strong branching has spent at most a tenth of the
      // work (plus an allowance).
      const double sbroom =
          0.1 * work->work + 1e7 * work->rate - mipctrs(s).watch[MIPSW_STRONG].work;
      if (sbmixed && env->par[P_ZELV_PAR_SBMAXCANDS].i < 0 && s->restartlevel == 0 &&
          s->job == nullptr && env->submiplevel == 0 && sbroom >= 0.0) {
        rc = miprootsbrounds(s, root, w, 1, sbroom, nodecb, work);
        if (rc != 0) return rc;
        if (d->status != NODE_BRANCH) break;
        if (stopcheck(s, work) != MIP_RUNNING) {
          stopped = true;
          break;
        }
      }
      rc = heurschedat(root, w, 0, 0.0, work);
      if (rc != 0) return rc;
      if (stopcheck(s, work) != MIP_RUNNING) {
        stopped = true;
        break;
      }
      const double obj = d->lpval;
      const cutpassinfo info{pass + 1,
                             obj,
                             previous,
                             s->rootlpbound,
                             lpgrowth(s),
                             static_cast<double>(s->prob.m + s->pool->active.count),
                             main->cutgain,
                             main->treerestarts + main->restartsbehind,
                             minpasses};
      const bool ends = automatic && miprootstalls(&stall, info);
      progress = (obj - previous) / (std::fabs(previous) + 1.0);
      previous = obj;
      if (ends) break;
    }
    if (added && d->status == NODE_BRANCH) {
      const double stepbound = d->bound;
      rc = solverootdegen(s, root, w, rootdegenworth(s, root) ? degenfinal : 0, nodecb, work);
      if (rc == 0) rc = rootprune(stepbound);
      if (rc != 0) return rc;
      mipnodelogline(root, work);
      degenfinaldone = true;
    }
  }
  if (!degenfinaldone && !stopped && degenfinal != 0 && rootdegenworth(s, root)) {
    rc = solverootdegen(s, root, w, degenfinal, nodecb, work);
    if (rc != 0) return rc;
  }
  // Moves over the cone of directions at the final root LP point: other optimal bases fix
  // columns by their reduced costs, and columns that cannot move off their bound are fixed for
  // the search. The root is solved again over what changed.
  const int32_t dualdegen = env->par[P_ZELV_PAR_DUALDEGENMOVES].i;
  if (!stopped && dualdegen != 0 && d->status == NODE_BRANCH && s->restartlevel == 0 &&
      w->ctx != nullptr && stopcheck(s, work) == MIP_RUNNING) {
    const uint64_t version = s->domain->version;
    const int32_t changes = root->nbdchg;
    int32_t fixed = 0;
    rc = mipdualdegenmoves(root, w, dualdegen, &fixed, work);
    if (rc == 0 && (s->domain->version != version || root->nbdchg != changes)) {
      rc = solveroot(s, root, w, nodecb, work);
    }
    if (rc != 0) return rc;
  }
  if (s->prejob != nullptr) {
    rc = stopped ? 0 : mipprejobcollect(s, parpre >= 3 ? 2 : 1, work);
    mipprejobfree(s);
    if (rc != 0) return rc;
  }
  // The continuous-row relaxation looks for a first point once the root LP is solved; the loop
  // goes on whatever it returns.
  if (!stopped && env->par[P_ZELV_PAR_RELAXHEUR].i != 0 && env->par[P_LazyConstraints].i == 0 &&
      miphassol(s) == 0 && s->job == nullptr && env->par[P_ZELV_PAR_FEASHELPER].i != -2 &&
      modelhasnonlin(s->model) == 0 && d->lp != nullptr && d->lp->status == ZLV_OPTIMAL &&
      s->prob.nint < s->prob.n && env->submiplevel == 0) {
    (void)heurpartsub(root, work, env->par[P_Heuristics].d * 25.0 * mipsumtimer(main, -1, work));
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  // The root jobs end with the cut loop: what they found up to here is taken, then they stop.
  if (s->nrootjobs > 0) {
    rc = 0;
    if (!stopped && d->status == NODE_BRANCH) {
      const uint64_t version = s->domain->version;
      rc = miprootjobsimport(s, work);
      if (rc == 0 && s->domain->version != version) rc = solveroot(s, root, w, nodecb, work);
    }
    miprootjobsfreeall(s);
    if (rc != 0) return rc;
    stopped = stopped || stopcheck(s, work) != MIP_RUNNING;
  }
  // The MIPNODE callback at the root; the root is solved again while it adds cuts.
  for (int32_t round = 0; round < MAXROOTROUNDS && !stopped; ++round) {
    if (d->status != NODE_BRANCH && d->status != NODE_LEAF) break;
    int resolve = 0;
    rc = mipnodecallback(s, root, &resolve, work);
    if (rc != 0) return rc;
    if (resolve == 0) break;
    rc = solveroot(s, root, w, nodecb, work);
    if (rc != 0) return rc;
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  // Bounds proved by the root LP relaxation, then the root solved again under them.
  if (!stopped && d->status == NODE_BRANCH && obbtgate(s) != 0) {
    const uint64_t version = s->domain->version;
    int restart = 0;
    rc = obbtrun(s, root, d->lpval, &restart, work);
    if (rc != 0) return rc;
    // Bounds that moved that much make the search worth rebuilding on them.
    if (restart != 0) mipflagrestart(s, 1);
    if (s->domain->version != version) {
      rc = solveroot(s, root, w, nodecb, work);
      if (rc != 0) return rc;
    }
  }
  // The heuristics' call after the cut loop.
  if (!stopped && d->status == NODE_BRANCH) {
    rc = heurschedat(root, w, 1, 0.0, work);
    if (rc != 0) return rc;
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  // The two-exchange search on the incumbent, when switched on for the root.
  if (!stopped && d->status == NODE_BRANCH && env->par[P_ZELV_PAR_CARDTWOOPT].i >= 1 &&
      miphassol(s) != 0) {
    stopwatch *slot = &mipctrs(s->main).watch[MIPSW_HEURSLOT + HEUR_CARDTWOOPT];
    swresume(slot, &work->work);
    rc = heurcardtwoopt(root, w, mipctrs(s->main).watch + MIPSW_HEURSLOT, &w->cardlastobj, nullptr,
                        work, 1e100);
    swstopat(slot, &work->work);
    if (rc != 0) return rc;
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  // The partition heuristic at the root (PartitionPlace bit 16).
  if (!stopped && d->status == NODE_BRANCH && (env->par[P_PartitionPlace].i & 16) != 0) {
    rc = heurpartition(root, 0, nullptr, work);
    if (rc != 0) return rc;
    stopped = stopcheck(s, work) != MIP_RUNNING;
  }
  s->rootcutbound = d->lpval;
  // The restart test once more after the cut passes and the steps that follow them.
  if (!stopped && d->status == NODE_BRANCH && s->restartlevel == 0 && rootrestartopen(s) &&
      miprestartworth(s) != 0) {
    mipflagrestart(s, 1);
  }
  // ZELV_PAR_IMPLICITEQ 2 and above: the user's search restarts once from its finished root, so
  // that the restart looks for the relaxation's implicit equalities before the tree.
  if (!stopped && d->status == NODE_BRANCH && s->main == s && env->submiplevel == 0 &&
      env->par[P_ZELV_PAR_IMPLICITEQ].i >= 2) {
    mipflagrestart(s, 1);
  }
  // The switch rows whose coefficients the node LPs recompute from their bounds
  // (ZELV_PAR_ADAPTCONS; none by default), unless the search is about to be rebuilt. The map may
  // hold the envelope blocks of the bilinear rows already.
  if (!stopped && d->status == NODE_BRANCH && s->restartlevel == 0 &&
      bndadaptcountkind(s->adaptmap, 0) == 0) {
    rc = bndadaptbuild(env, w->ctx, s, work);
    if (rc != 0) return rc;
  }
  // The user's tree starts from this root (no restart asked for, none behind it): the worker
  // side of a remote run sends its first work-sync notification at the next callback.
  if (!stopped && s->main == s && s->job == nullptr && s->restartlevel == 0 &&
      main->treerestarts + main->restartsbehind <= 0) {
    cbresetsync(env);
  }
  // The node LPs' pivot tolerance is settled before the root's reduced costs are kept: the
  // pushed costs are taken only from a root basis whose duals the search trusts.
  if (!stopped && d->status == NODE_BRANCH) rootpivottol(s, w, work);
  if (d->lp != nullptr && d->lp->x != nullptr && d->status == NODE_BRANCH) {
    const size_t n = static_cast<size_t>(s->prob.n);
    envfree(env, s->rootx);
    s->rootx = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<size_t>(n, 1)));
    if (s->rootx == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::copy(d->lp->x, d->lp->x + n, s->rootx);
    // Reduced-cost bounds rest on a linear objective.
    if (s->prob.nq == 0) rc = miprootrcsave(s, root, w, work);
    if (rc != 0) return rc;
  }
  // The root's bounds settle implications: a literal they refute fixes its binary, and an
  // implication that no longer tightens its variable leaves the list.
  if (!stopped && mipdominfeas(s) == 0) {
    int infeasible = 0;
    rc = mipimplicfix(s, work, &infeasible);
    if (rc == 0) rc = mipimplicdrop(s, work);
    if (rc != 0) return rc;
  }
  // What the root added to the implications and cliques joins their indexes.
  rc = mipimplicclean(env, s, work);
  if (rc == 0) rc = mipcliqueclean(env, s->cliques, work);
  if (rc != 0) return rc;
  s->rootfrac = d->lp != nullptr ? std::max(0, d->lp->ncand[0]) : 0;
  s->rootbound = d->bound;
  // No point the search still looks for has an objective below the root's bound.
  if (!stopped && d->status == NODE_BRANCH) {
    rc = mipobjpropbound(s, d->bound, work);
    // The symmetry steps after the root's last solve (one step between the root's bound and an
    // incumbent whose objective columns are one orbit lets the odd column come first).
    if (rc == 0) rc = rootsymmetry(false);
    // The root's bound changes spread over the symmetry orbits.
    if (rc == 0 && s->sym != nullptr) rc = symorbitfix(s, s->sym, nullptr, work);
    if (rc != 0) return rc;
    // Symmetric columns branch alike: before the root is branched every member of an orbit
    // takes the pseudocosts of the member that has learned the most of them.
    if (s->restartlevel == 0 && s->pc != nullptr) mipsympcshare(s->sym, s->pc);
  }
  // The node log's iterations per node count from the end of the run's first root: a search
  // that carries on another after a restart keeps that one's mark.
  if (main->restartfrom == nullptr) s->itersatroot = main->ctr.iters;
  s->rootvalue = 0.0;
  // An unbounded root relaxation with an SOS constraint still open proves nothing: the root is
  // split on that set (by the bounds alone, the LP has no point).
  if (d->status == NODE_UNBOUNDED && d->lp != nullptr &&
      (d->lp->nsosviol > 0 || d->lp->unbdsplit != 0)) {
    d->status = NODE_BRANCH;
  }
  // A root LP that stays infeasible-or-unbounded decides the search that way. One that failed
  // numerically or ended Sub-optimal proved neither: the search ends with that status.
  if (d->status == NODE_INFORUNBD) {
    const int lpstatus = d->lp != nullptr ? d->lp->status : ZLV_INF_OR_UNBD;
    const bool undecided = lpstatus == ZLV_NUMERIC || lpstatus == ZLV_SUBOPTIMAL;
    // Outer approximation that failed numerically at the root: the relaxations hold the
    // quadratic constraints from now on, and the root is solved again in the tree.
    if (undecided && (rc = leaveoa(s, root, work)) != 0) return rc < 0 ? 0 : rc;
    main->status.store(undecided ? lpstatus : ZLV_INF_OR_UNBD, std::memory_order_relaxed);
    s->root = nullptr;
    main->nodes += 1.0;
    return noderelease(env, root, main->queue, NODE_GONE);
  }
  // A root stopped before it was branched stays with the search, to be resumed. An LP stopped
  // by a limit the search has not seen yet stops the search too: the empty queue must not
  // read as a finished tree.
  // (A root whose LP the search gave up on, postponed as it stopped, is one of them.)
  if (d->status == NODE_POSTPONED && stopcheck(s, work) != MIP_RUNNING)
    d->status = NODE_INTERRUPTED;
  if (d->status == NODE_INTERRUPTED) {
    if (stopcheck(s, work) == MIP_RUNNING)
      main->status.store(ZLV_INTERRUPTED, std::memory_order_relaxed);
    return 0;
  }
  if (d->status == NODE_BRANCH && (stopped || stopcheck(s, work) != MIP_RUNNING)) return 0;
  s->rootdone = 1;
  // In pool search an integral root is split further: the subtree holds other solutions. This
  // holds as well for a root that turns integral when it is solved again over the columns that
  // strong branching fixed.
  auto splitleaf = [&](int *done) {
    *done = 0;
    if (d->status != NODE_LEAF || !(main->poolsearchmode >= 2 || scennodeundecided(root, w) != 0))
      return 0;
    int r = main->poolsearchmode >= 2 ? brbranchpool(root, w, work) : scenbranchleaf(root, w, work);
    if (r != 0 || d->status != NODE_BRANCH) return r;
    *done = 1;
    s->root = nullptr;
    main->nodes += 1.0;
    return noderelease(env, root, main->queue, NODE_HEADERONLY);
  };
  int split = 0;
  rc = splitleaf(&split);
  if (rc != 0 || split != 0) return rc;
  // The branched root, then its closing solve, are two steps of a restarted root: the MIPNODE
  // callback sees the branched root, the MIP callback both (the closing solve itself makes no
  // further call). Once per root. (A leaf root makes neither: a lazy constraint given there
  // would meet a point the root has already submitted.)
  bool finished = false;
  auto finishsteps = [&]() {
    if (finished) return 0;
    finished = true;
    int r = miprootcallback(s, root, 1, work);
    if (r == 0) r = miprootcallback(s, root, 0, work);
    return r;
  };
  // The root is finished: branched into the tree, or a leaf. Strong branching may fix columns
  // (the root is then solved again before it branches).
  for (int32_t round = 0; round < MAXROOTROUNDS && d->status == NODE_BRANCH; ++round) {
    int scenario = 0;
    rc = scenbranchnode(root, w, &scenario, work);
    if (rc == 0 && scenario == 0) rc = brbranch(root, w, work);
    if (rc != 0) return rc;
    rc = finishsteps();
    if (rc != 0) return rc;
    if (d->status != NODE_OPEN) break;
    // The closing solve of the root over the columns strong branching fixed, with the pass
    // count of degenerate moves.
    rc = solverootdegen(s, root, w, degenpass, -1, work);
    if (rc != 0) return rc;
    rc = splitleaf(&split);
    if (rc != 0 || split != 0) return rc;
  }
  s->root = nullptr;
  // An integral root point that lazy constraints rule out: they become rows and the root goes
  // to the tree to be solved again.
  if (d->status == NODE_LEAF && d->lp != nullptr && d->lp->x != nullptr &&
      main->pool->lazy.count > 0) {
    int32_t count = 0;
    rc = cutlazyscan(s, d->lp->x, 0, &count);
    if (rc != 0) return rc;
    if (count > 0) d->status = NODE_OPEN;
  }
  if (d->livechildren == 0 && (d->status == NODE_OPEN || d->status == NODE_BRANCH)) {
    // Still to be branched: the root goes into the queue as an open node.
    d->status = NODE_OPEN;
    return nodequeuepush(s, root);
  }
  // An integral root point that the solution check rejected decides nothing: the root is given
  // up with its bound, so the answer is not reported as proven on its account.
  if (d->status == NODE_LEAF && s->rootrejected != 0) {
    // Under outer approximation the relaxations may hold the quadratic constraints instead:
    // the root is solved again in the tree with them.
    if ((rc = leaveoa(s, root, work)) != 0) return rc < 0 ? 0 : rc;
    main->unresolved++;
    main->unresolvedbd = std::min(main->unresolvedbd, d->bound);
  }
  // A root its branching left undecided (nothing it could split proves anything) is given up
  // with its bound the same way: its points are not decided by being released.
  if (d->status == NODE_INFORUNBD && d->livechildren == 0) {
    main->unresolved++;
    main->unresolvedbd = std::min(main->unresolvedbd, d->bound);
  }
  main->nodes += 1.0;
  const bool branched = d->livechildren > 0;
  rc = noderelease(env, root, main->queue, branched ? NODE_HEADERONLY : NODE_GONE);
  if (rc != 0) return rc;
  return 0;
}

}  // namespace zelvon
