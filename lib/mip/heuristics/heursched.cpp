// The heuristic scheduler: which heuristics run at a processed node, in which order, and with how
// much work. One call runs a fixed sequence of heuristics, each behind its own gate, plus a
// rotation over eleven heuristics that are tried least-worked first. Every heuristic runs
// through the heuristic table under its identifier; an identifier without a row is not built and
// counts as not run. All budgets are work readings, never seconds, so a run is reproducible.
//
// Searches with lazy constraints run no heuristic, since a sub-MIP copy does not see the lazy
// constraints, and sub-MIPs run none of their own, which bounds the nesting of sub-MIP solves.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnlp.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/modelclass.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The rotation's identifiers in their base order.
constexpr int32_t ROTATION[11] = {HEUR_SLOT15,   HEUR_FRACROUND,  HEUR_GREEDY,  HEUR_NLROUND2,
                                  HEUR_RINSDIVE, HEUR_LPDIVE0,    HEUR_LPDIVE1, HEUR_LPDIVE2,
                                  HEUR_RANGEFIX, HEUR_CARDTWOOPT, HEUR_SLOT55};

bool islpdive(int32_t id) { return id >= HEUR_LPDIVE0 && id <= HEUR_LPDIVE2; }

}  // namespace

int heursched(mipnode *node, mipworker *worker, nodelpctx *ctx, int finalroot, int32_t *adjust,
              int32_t *nbflags, double nodecount, double iters, int32_t *impcount, double *implog,
              stopwatch *watches, stopwatch *slots, heurstats *stats, workctr *work) {
  mipsearch *s = node->data->search;
  mipsearch *main = s->main != nullptr ? s->main : s;
  ZLVenv *env = mipenv(s);
  const parslot *par = env->par;
  const double H = par[P_Heuristics].d;
  if (H == 0.0) return 0;
  if (mipcheckstop(s, work) != MIP_RUNNING) return 0;
  if (env->submiplevel != 0) return 0;
  if (main->pool->lazy.count > 0 || par[P_LazyConstraints].i != 0) return 0;
  heurstats &hs = *stats;
  const int32_t sub = env->submiplevel;
  const bool root = node->data->isroot != 0;
  const bool final = root && finalroot != 0;
  const int32_t rows = s->prob.m, cols = s->prob.n;
  // The search's total work (its work phases, a running one read up to the work counter), and
  // the total kept in the search state at its last refresh.
  double T = mipswphasesum(watches, work);
  const double Tot = s->totalwork;
  auto W = [&](int32_t k) { return swwork(&watches[k], &work->work); };
  auto S = [&](int32_t k) { return swwork(&slots[k], &work->work); };
  // In a round of the parallel tree: the cutoff the worker sees (its own points of the node
  // included).
  const double cutoff = mipinparallel(s) != 0 ? nodeworkercutoff(worker, s) : mipcutoffval(s);
  const bool finitecutoff = cutoff < 5e99;
  const double incnode = mipbestsolnode(main);
  const double mainnodes = mipheurnodes(s);
  if (root) hs.rootmark = T;
  const double R = hs.rootmark;
  heurbudgetin bin{};
  bin.heuristics = H;
  bin.rootmult = par[P_ZELV_PAR_ROOTHEURMULT].d;
  bin.root = root;
  bin.rows = rows;
  bin.cols = cols;
  bin.ints = s->prob.nint;
  bin.total = T;
  bin.heurwork = W(MIPSW_HEUR);
  bin.bestbound = mipheurbound(s);
  bin.rootbound = s->rootbound;
  bin.cutoff = cutoff;
  bin.nodecount = nodecount;
  bin.incnode = incnode;
  bin.submiplevel = sub;
  bin.quickdive = s->quickdive;
  // The nodes handed to the workers since the last restart.
  bin.picked = main->nodessincerestart;
  bin.workers = main->workercount;
  const heurbudget budget = heurbudgets(bin);
  const double B = budget.general, N = budget.neighbourhood;
  const uint64_t n = nodecount > 0.0 ? static_cast<uint64_t>(nodecount) : 0;
  const uint32_t gates = heurgates(nodecount, root, final);
  uint64_t *rng = &hs.rng;
  const bool hassol = miphassol(main) != 0;
  const bool haspoint = miphaspoint(s) != 0;
  const bool dualred = par[P_DualReductions].i != 0;
  const bool treerestart = main->treerestarts + main->restartsbehind > 0;
  const bool nonlinear = modelhasqcornl(s->model) != 0;
  const bool helperjob = s->job != nullptr;
  const nodelpinfo *lp = node->data->lp;

  int result = 0;
  bool end = false;
  // Runs heuristic id through the table under its slot stopwatch (and the search stopwatch
  // watch, -1 none, resumed first and stopped last) with the arguments fill sets. Its calls and
  // finds are booked; a nonzero result ends the call (passing up only 10001 and 10011). *obj
  // the run's objective; false when the identifier has no row.
  auto run = [&](int32_t id, int32_t watch, double *obj, auto &&fill) -> bool {
    const heurrow *row = heurlookup(id);
    *obj = MIP_INF;
    if (row == nullptr) return false;
    heurargs a;
    a.node = node;
    a.worker = worker;
    a.ctx = ctx;
    a.rng = rng;
    a.id = id;
    a.stats = stats;
    a.objout = obj;
    a.work = work;
    fill(a);
    int rc;
    {
      std::optional<mipswphase> own;
      if (watch >= 0) own.emplace(watches, watch, work);
      swresume(&slots[id], &work->work);
      rc = row->entry(a);
      swstopat(&slots[id], &work->work);
    }
    hs.calls[id] += 1.0;
    if (*obj < MIP_INF) hs.found[id] += 1.0;
    if (rc != 0) {
      if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) result = rc;
      end = true;
    }
    return true;
  };
  auto none = [](heurargs &) {};
  // The termination test of the early steps, and the stop test of the later ones.
  auto stopped = [&]() {
    if (!end && mipcheckstop(s, work) != MIP_RUNNING) end = true;
    return end;
  };
  auto checkstop = [&]() {
    if (!end && heurcheckstop(s, worker, work) != 0) end = true;
    return end;
  };
  // A proof of infeasibility ends the search: the status word of the main search, written only
  // outside a round of the parallel tree (in a round it is the worker's stop, which the driver
  // takes over after the round).
  auto infeasible = [&]() {
    mipstopsearch(s, ZLV_INFEASIBLE);
    end = true;
  };
  // The improvement heuristic (39) with method m by the upper-confidence-bound rule.
  auto improve = [&](int32_t watch, double b) {
    const int32_t k = nonlinear || s->prob.nsos > 0 ? 6 : 3;
    const int32_t m = heurworkscale(k, hs.methodfound, hs.methodcalls);
    double obj;
    const bool ran = run(HEUR_IMPROVE, watch, &obj, [&](heurargs &a) {
      a.mode = m;
      a.counter = impcount;
      a.logsum = implog;
      a.budget = b;
    });
    if (ran) {
      hs.methodcalls[m] += 1.0;
      if (obj < MIP_INF) hs.methodfound[m] += 1.0;
    }
    return ran;
  };
  // The incumbent improvement (42), in the main thread's worker only.
  auto improvesol = [&](double limit) {
    double obj;
    if (hassol && S(HEUR_IMPROVESOL) < limit && (worker == nullptr || worker->index == 0)) {
      run(HEUR_IMPROVESOL, -1, &obj, none);
    }
    return checkstop();
  };
  double obj = MIP_INF;

  // The sub-solves this worker parked at their soft work share go on first: the LP under the
  // heuristics stopwatch, the sub-MIP under the stopwatch of the neighbourhood that built it.
  if (worker != nullptr) {
    const submipcache &c = worker->cache;
    if (c.lpctx != nullptr) {
      int rc;
      {
        mipswphase own(watches, MIPSW_HEUR, work);
        rc = submipjob(env, node, worker, work);
      }
      if (rc != 0) return rc;
      if (stopped()) return result;
    }
    if (c.model != nullptr) {
      int32_t watch = MIPSW_HEUR;
      if (c.id >= HEUR_RINS && c.id <= HEUR_RINS3) watch = MIPSW_RINS + (c.id - HEUR_RINS);
      if (c.id == HEUR_IMPROVE) watch = MIPSW_RINS + 4;
      if (c.id == HEUR_NLP0 || c.id == HEUR_NLP1 || c.id == HEUR_NLP3) watch = MIPSW_RINS + 5;
      int rc;
      {
        mipswphase own(watches, watch, work);
        rc = submipcollect(env, node, worker, work);
      }
      if (rc != 0) return rc;
    }
    if (stopped()) return result;
  }

  // The heuristics stopwatch runs up to the NLP step and again from the closing steps on.
  std::optional<mipswphase> phase;
  phase.emplace(watches, MIPSW_HEUR, work);
  run(HEUR_NLROUND, -1, &obj, [&](heurargs &a) { a.flag = root || n % 137 == 13 ? 1 : 0; });
  if (stopped()) return result;
  run(HEUR_NLROUND2, -1, &obj, [&](heurargs &a) {
    a.mode = 0;
    a.budget = 1e100;
  });
  if (stopped()) return result;
  if (root) {
    run(HEUR_ROOTROUND, -1, &obj, [&](heurargs &a) { a.fraction = 0.95; });
    if (stopped()) return result;
  }
  const bool qubo = modelisqubo(s->model) != 0;
  if (qubo && par[P_ZELV_PAR_QUBORANK2HEUR].i >= 2 && final && !helperjob) {
    run(HEUR_QUBORK2, -1, &obj, [&](heurargs &a) { a.flag = treerestart ? 1 : 0; });
    if (stopped()) return result;
  }
  if (qubo && hassol) {
    const double s46 = S(HEUR_QUBOLS);
    if ((s46 < 0.1 * Tot && nodecount < 1000) || (s46 < 0.05 * Tot && nodecount < 10000) ||
        (s46 < 0.02 * Tot && nodecount < 100000)) {
      run(HEUR_QUBOLS, -1, &obj, none);
    }
  }
  if (checkstop()) return result;
  if (improvesol(0.2 * B)) return result;
  if (rows * 10.0 < cols && S(HEUR_PROPROUND) < 0.001 * T) {
    run(HEUR_PROPROUND, -1, &obj, none);
  }
  if (checkstop()) return result;

  // The rotation: least slot work first.
  {
    double keys[11];
    int32_t ids[11];
    for (int32_t q = 0; q < 11; ++q) {
      ids[q] = ROTATION[q];
      keys[q] = S(ids[q]);
    }
    sortdblasci(11, keys, ids);
    for (int32_t q = 0; q < 11; ++q) {
      const int32_t id = ids[q];
      if (W(MIPSW_HEUR) >= B) {
        // Past the general budget only the LP dives of the root's last call go on, while no
        // finite cutoff exists.
        if (!final || finitecutoff) break;
        if (!islpdive(id)) continue;
      }
      double b = 0.0;
      if (heurrotskip(hs.calls[id], keys[q], B, &b)) continue;
      switch (id) {
        case HEUR_NLROUND2:
          if (gates & HEURGATE_7) {
            run(id, -1, &obj, [&](heurargs &a) {
              a.mode = 1;
              a.budget = b;
            });
          }
          break;
        case HEUR_FRACROUND:
          if (gates & HEURGATE_8) {
            run(id, -1, &obj, [&](heurargs &a) {
              a.fraction = root ? 0.9 : 0.95;
              a.budget = b;
            });
          }
          break;
        case HEUR_SLOT15:
          if (gates & HEURGATE_15) {
            run(id, -1, &obj, [&](heurargs &a) {
              a.point = lp != nullptr ? lp->x : nullptr;
              a.count = 100;
              a.budget = b;
            });
          }
          break;
        case HEUR_GREEDY:
          if (gates & HEURGATE_16) {
            run(id, -1, &obj, [&](heurargs &a) {
              a.mode = 0;
              a.budget = b;
            });
          }
          break;
        case HEUR_RINSDIVE:
          if ((gates & HEURGATE_18) && par[P_ZELV_PAR_RINSDIVE].i != 0 && haspoint) {
            run(id, -1, &obj, [&](heurargs &a) { a.budget = 0.5 * T; });
          }
          break;
        case HEUR_LPDIVE0:
        case HEUR_LPDIVE1:
        case HEUR_LPDIVE2:
          if (gates & (HEURGATE_LP0 << (id - HEUR_LPDIVE0))) {
            run(id, -1, &obj, [&](heurargs &a) { a.budget = b; });
          }
          break;
        case HEUR_RANGEFIX:
          if (gates & HEURGATE_37) run(id, -1, &obj, none);
          break;
        case HEUR_CARDTWOOPT:
          if (par[P_ZELV_PAR_CARDTWOOPT].i != 0 && hassol && (gates & HEURGATE_41)) {
            run(id, -1, &obj, [&](heurargs &a) { a.budget = b; });
          }
          break;
        case HEUR_SLOT55: {
          const int32_t switched = s->rowclasses != nullptr ? s->rowclasses->count[RC_SWITCH] : 0;
          if (sub == 0 && switched > 0.1 * rows && !hassol && (gates & HEURGATE_55)) {
            run(id, -1, &obj, [&](heurargs &a) {
              a.flag = n % 2 == 0 ? 1 : 0;
              a.fraction = root ? 0.9 : 0.95;
              a.budget = b;
            });
          }
          break;
        }
        default:
          break;
      }
      if (checkstop()) return result;
    }
  }
  if (improvesol(0.2 * B)) return result;

  // Improvement mode: only the improvement neighbourhood runs at the tree's nodes.
  if (par[P_MIPFocus].i == 4 && par[P_ZELV_PAR_IMPROVEMETHOD].i != 0 && haspoint && !root &&
      sub == 0) {
    improve(-1, R);
    checkstop();
    return result;
  }

  if (modelisqp(s->model) != 0 && dualred && sub == 0 && par[P_ZeroObjNodes].i >= 1 && root &&
      hs.zeroobjruns == 0 && lp != nullptr && lp->rc != nullptr) {
    int32_t infeas = 0;
    if (run(HEUR_ZEROOBJ, -1, &obj, [&](heurargs &a) {
          a.mode = 1;
          a.infeasout = &infeas;
          a.budget = 4.0 * T * H;
        })) {
      if (infeas != 0) infeasible();
      hs.zeroobjruns += 1;
    }
  }
  if (checkstop()) return result;
  if (root && par[P_ZELV_PAR_FORCEHEUR].i != 0) {
    const int rc =
        heurforce(node, worker, ctx, par[P_ZELV_PAR_FORCEHEUR].i, slots, stats, &obj, work);
    if (rc != 0) {
      if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) result = rc;
      return result;
    }
  }
  if (checkstop()) return result;
  if (par[P_ZELV_PAR_BINHEUR].i >= 2) {
    run(HEUR_BIN, -1, &obj, [&](heurargs &a) { a.mode = par[P_ZELV_PAR_BINHEUR].i; });
  }
  if (checkstop()) return result;
  if (final) run(HEUR_CANDROUND, -1, &obj, [&](heurargs &a) { a.fraction = 0.9; });
  if (checkstop()) return result;
  const int32_t G = par[P_ZELV_PAR_GREEDYHEUR].i;
  if (G >= 1 && (root || n % static_cast<uint64_t>(G) == 0)) {
    run(HEUR_GREEDY, -1, &obj, [&](heurargs &a) {
      a.mode = 0;
      a.budget = 1e100;
    });
  }
  if (checkstop()) return result;
  if (par[P_ZELV_PAR_IGNOREHINTS].i == 0 && s->hintval != nullptr) {
    if (finalroot != 0) {
      run(HEUR_HINTS, -1, &obj, none);
      if (checkstop()) return result;
    }
    if ((root || n % 89 == 0) && par[P_ZELV_PAR_UNITCOMMITMENT].i == 0) {
      run(HEUR_HINTS, -1, &obj, [&](heurargs &a) {
        a.mode = HEURMODE_PERIODROUND;
        a.flag = finalroot;
      });
    }
  }
  if (checkstop()) return result;
  if (par[P_ZELV_PAR_FIXEDCHARGE].i != 0 && s->fixedcharge != 0 && !root &&
      ((nodecount <= 600 && n % 2 == 0) || (nodecount <= 5000 && n % 29 == 0) ||
       (nodecount > 5000 && n % 1231 == 0))) {
    run(HEUR_FIXEDCHARGE, -1, &obj, [&](heurargs &a) { a.count = nodecount; });
  }
  if (checkstop()) return result;
  if (final) {
    if (dualred && par[P_ZELV_PAR_HAILMARY].i != 0 && !finitecutoff) {
      run(HEUR_HAILMARY, -1, &obj, none);
      if (checkstop()) return result;
    }
    if (dualred && !finitecutoff) {
      run(HEUR_INTROUND, -1, &obj, [&](heurargs &a) { a.fraction = 0.8; });
      if (checkstop()) return result;
    }
    if (dualred && sub == 0 && par[P_ZELV_PAR_INT2BINNODES].i != 0) {
      run(HEUR_INT2BIN, -1, &obj, [&](heurargs &a) { a.budget = 3.0 * T * H; });
      if (checkstop()) return result;
    }
    if (par[P_ZELV_PAR_LURKBDHEUR].i != 0) {
      run(HEUR_LURKBD, -1, &obj, none);
      if (checkstop()) return result;
    }
    if (par[P_ZELV_PAR_FEASJUMP].i == 1 && sub == 0 && mainnodes == 0.0 && !hassol && !helperjob &&
        par[P_ZELV_PAR_FEASHELPER].i >= -1) {
      run(HEUR_FEASJUMP, -1, &obj, [&](heurargs &a) { a.budget = 10.0 * T * H; });
    }
  }
  if (checkstop()) return result;
  if (s->objstep >= 0.0 && final && dualred && mipgapfortarget(s) >= MIP_INF && !finitecutoff) {
    const double F = sub != 0 ? 1.0 : treerestart ? 30.0 : 4.0;
    int32_t infeas = 0;
    run(HEUR_ZEROOBJ, -1, &obj, [&](heurargs &a) {
      a.mode = 0;
      a.infeasout = &infeas;
      a.budget = F * T * H;
    });
    if (infeas != 0) infeasible();
  }
  if (checkstop()) return result;
  if (final) {
    if (!treerestart && sub == 0 && par[P_PumpPasses].i != 0 && hs.pumpruns == 0) {
      if (run(HEUR_FEASPUMP, -1, &obj, none)) hs.pumpruns += 1;
      if (checkstop()) return result;
    }
    if (mainnodes == 0.0 && sub == 0 && par[P_ZELV_PAR_SLAMHEUR].i == 1) {
      run(HEUR_FEASPUMP, -1, &obj, [&](heurargs &a) { a.mode = HEURMODE_SLAM; });
    }
  }
  if (checkstop()) return result;
  {
    const int32_t minrel = par[P_MinRelNodes].i;
    int32_t infeas = 0;
    if (minrel >= 1) {
      if (sub == 0 && final && mainnodes == 0.0 && !finitecutoff) {
        run(HEUR_MINREL, -1, &obj, [&](heurargs &a) {
          a.infeasout = &infeas;
          a.budget = 1e100;
        });
      }
    } else if (minrel == -1 && hs.minrelreq > 0.0 && mipinparallel(main) == 0) {
      // A pending request of the main search: granted as MinRelNodes for one run. The
      // environment is written only outside a round of the parallel tree, where no other
      // thread reads it.
      const int32_t focus = par[P_MIPFocus].i;
      const double q = hs.minrelreq;
      if (hs.minreltotal > 0.0) env->par[P_MIPFocus].i = 1;
      env->par[P_MinRelNodes].i = static_cast<int32_t>(std::min(q, 2e9));
      hs.minreltotal += q;
      hs.minrelreq = 0.0;
      run(HEUR_MINREL, -1, &obj, [&](heurargs &a) {
        a.infeasout = &infeas;
        a.budget = 1e100;
      });
      env->par[P_MinRelNodes].i = -1;
      env->par[P_MIPFocus].i = focus;
    }
    if (infeas != 0) infeasible();
  }
  if (checkstop()) return result;
  if (s->objstep >= 0.0 && final && std::fabs(node->data->lpval - s->rootlpbound) < 1e-10) {
    run(HEUR_BOUNDSUBMIP, -1, &obj, [&](heurargs &a) { a.budget = 2.0 * T; });
  }
  if (checkstop()) return result;
  {
    const int32_t inf = par[P_ZELV_PAR_INFIMPROVEHEUR].i;
    if (inf != 0 && !root && sub == 0 && !helperjob && !hassol &&
        (inf >= 2 || (treerestart && s->objstep > -MIP_INF)) && S(HEUR_INFIMPROVE) < 0.05 * Tot) {
      run(HEUR_INFIMPROVE, -1, &obj, [&](heurargs &a) { a.budget = R; });
    }
  }
  if (checkstop()) return result;
  if (worker != nullptr && mainnodes >= 100.0 && par[P_ZELV_PAR_BINHEUR].i >= 1 &&
      s->setpart != 0) {
    const double d = 0.5 * T - S(HEUR_BIN2);
    if (d >= 1e8) run(HEUR_BIN2, -1, &obj, [&](heurargs &a) { a.budget = std::min(d, 1e9); });
  }
  if (checkstop()) return result;
  if (final && par[P_ZELV_PAR_UNDERCOVERHEUR].i != 0 && nonlinear) {
    const double b = 4.0 * T * H - S(HEUR_UNDERCOVER) + 1e6;
    if (b >= 1e6) {
      run(HEUR_UNDERCOVER, -1, &obj, [&](heurargs &a) { a.budget = b; });
      T = b;
    }
  }
  if (checkstop()) return result;
  if (improvesol(0.2 * B)) return result;
  phase.reset();

  // The NLP heuristic, under its own search stopwatch.
  // The search holds the nonlinear parts as bilinear rows (single products of the quadratic
  // constraints among them) and function rows.
  const bool nlparts = s->prob.nbil > 0 || s->prob.nfr > 0;
  if (par[P_NLPHeur].i != 0 && sub == 0 && H > 0.0 && nlparts) {
    const int32_t L = par[P_NLPHeur].i < 0 ? 3 : par[P_NLPHeur].i;
    const double V = hs.heurvalues[HEURVAL_NLPSOLVED];
    const int32_t depth = node->data->depth;
    int32_t id = -1;
    if (V == 0.0 && depth == 0) {
      id = HEUR_NLP0;
    } else if (finalroot != 0) {
      id = HEUR_NLP1;
    } else if (L >= 2 && V < 2e9) {
      const bool integral =
          s->prob.nint > 0 && lp != nullptr && lp->ncand[0] == 0 && lp->nsosviol == 0;
      if (integral) {
        if (W(10) < 2.0 * B) id = HEUR_NLP2;
      } else if (L != 2 && W(10) < B && worker != nullptr) {
        if (heurnlpdeep(node, worker)) id = HEUR_NLP3;
      }
    }
    if (id >= 0) run(id, 10, &obj, none);
  }
  if (checkstop()) return result;
  // The nonlinear restriction heuristic, on the nonlinear model of the main search's model.
  if (sub == 0 && par[P_ZELV_PAR_RESTRICTION].i != 0 && H > 0.0 && s->model->data->numnlrows > 0 &&
      par[P_MIPFocus].i == 1 && !helperjob && par[P_ZELV_PAR_FEASHELPER].i >= -1) {
    mipswphase own(watches, 23, work);
    mipsearch *top = s->main != nullptr ? s->main : s;
    const int rc =
        heurnlrestrictrun(node, worker, top->model->linkedcopy, slots, stats, &obj, 1e100, work);
    if (rc != 0) {
      if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) result = rc;
      return result;
    }
  }
  if (checkstop()) return result;

  // The neighbourhood block around the incumbent (or the guide point).
  const int32_t rins = par[P_RINS].i;
  if (haspoint && rins != 0) {
    double w5 = W(MIPSW_RINS);
    const bool adaptive = root ? s->rootpasses % 2 == 0
                               : nodecount - hs.rinsnode[1] >= 54 ||
                                     (nodecount <= 5000 && iters - hs.rinsiter[1] >= 540);
    if (w5 < 2.0 * N / 3.0 && nbflags[HEUR_NBMODE1] != 0 && adaptive) {
      if (run(HEUR_RINS, MIPSW_RINS, &obj, [&](heurargs &a) {
            a.mode = 1;
            a.counter = adjust;
            a.fraction = 0.0;
            a.budget = std::max(R, w5);
          })) {
        nbflags[HEUR_NBMODE1] = 0;
        hs.rinsnode[1] = nodecount;
        hs.rinsiter[1] = iters;
      }
    }
    if (checkstop()) return result;
    w5 = W(MIPSW_RINS);
    if (w5 < 0.7333333333333335 * N && nbflags[HEUR_NBMODE0] != 0) {
      const double dn = nodecount - hs.rinsnode[0];
      const double di = iters - hs.rinsiter[0];
      double fraction = -1.0;
      if (root && !final) {
        if (cols <= 100) fraction = 0.75;
      } else if (final) {
        if (sub == 0 || cols <= 100) fraction = 0.75;
      } else if (H >= 0.5 && (dn >= 202 || (nodecount <= 5000 && di >= 2020))) {
        fraction = 0.01;
      } else if (nodecount <= 10000 && (dn >= 1968 || (nodecount <= 5000 && di >= 19680))) {
        fraction = 0.75;
      } else if (dn >= 10142 || (nodecount <= 5000 && di >= 101420)) {
        fraction = 0.01;
      }
      if (fraction >= 0.0 && run(HEUR_RINS, MIPSW_RINS, &obj, [&](heurargs &a) {
            a.mode = 0;
            a.fraction = fraction;
            a.budget = std::max(R, w5);
          })) {
        nbflags[HEUR_NBMODE0] = 0;
        hs.rinsnode[0] = nodecount;
        hs.rinsiter[0] = iters;
      }
    }
    if (checkstop()) return result;
    const double w6 = W(6);
    if (!root && w6 < hs.rins2limit) {
      run(HEUR_RINS2, 6, &obj, [&](heurargs &a) {
        a.counter = adjust;
        a.budget = std::max(R, w6);
      });
    }
    if (checkstop()) return result;
    const double w7 = W(7);
    if (!root && w7 < hs.rinsmode2limit) {
      run(HEUR_RINSMODE2, 7, &obj, [&](heurargs &a) {
        a.mode = 2;
        a.fraction = 0.01;
        a.budget = std::max(R, w7);
      });
    }
  }
  if (checkstop()) return result;
  if (!root && sub == 0 && W(8) < 0.05 * Tot && mipstorecount(main) >= 3 &&
      incnode + 1000.0 <= mainnodes && hs.meanmark < incnode) {
    if (run(HEUR_RINS3, 8, &obj, [&](heurargs &a) { a.budget = R; })) hs.meanmark = incnode;
  }
  if (checkstop()) return result;
  if (haspoint && rins >= 1 && sub == 0) {
    const double f = heurperiodicfactor(rins, nodecount, root, final);
    const double w5 = W(MIPSW_RINS);
    if (f > 0.0 && w5 <= 0.9 * Tot) {
      run(HEUR_RINS, MIPSW_RINS, &obj, [&](heurargs &a) {
        a.mode = 0;
        a.fraction = 0.01;
        a.budget = std::max(R, w5) * f;
      });
    }
  }
  if (checkstop()) return result;
  if (haspoint && rins != 0 && W(9) < N / 3.0 && nbflags[HEUR_NBIMPROVE] != 0 &&
      (root ? s->rootpasses % 2 == 1
            : nodecount - hs.rinsnode[2] >= 52 ||
                  (nodecount <= 5000 && iters - hs.rinsiter[2] >= 520))) {
    if (improve(9, std::max(R, W(9)))) {
      nbflags[HEUR_NBIMPROVE] = 0;
      hs.rinsnode[2] = nodecount;
      hs.rinsiter[2] = iters;
    }
  }
  if (checkstop()) return result;

  // The no-relaxation heuristic at the root.
  if (root && mainnodes == 0.0 && sub == 0) {
    const bool limitset = par[P_NoRelHeurTime].d != 0.0 || par[P_NoRelHeurWork].d != 0.0 ||
                          par[P_NoRelHeurSolutions].i >= 1;
    int rc = 0;
    if (par[P_ZELV_PAR_NORELHEURSTAGE].i == 2 && limitset && finalroot != 0 && hs.norelran == 0) {
      rc = heurnorelrun(s, nullptr, slots, stats, 2, 0, 1e100, &obj, work);
      hs.norelran = 1;
      // A point the root's NoRel run found gets the two-exchange search at once.
      if (rc == 0 && obj < MIP_INF && par[P_ZELV_PAR_CARDTWOOPT].i >= 1) {
        double found = MIP_INF;
        run(HEUR_CARDTWOOPT, -1, &found, [&](heurargs &a) { a.budget = 1e100; });
      }
    } else if (mipinparallel(main) == 0 && hassol) {
      rc = heurnorelstart(s, 1, work);
    }
    if (rc != 0) {
      if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) result = rc;
      return result;
    }
  }
  if (checkstop()) return result;

  phase.emplace(watches, MIPSW_HEUR, work);
  if (improvesol(0.2 * B)) return result;
  const int32_t place = par[P_PartitionPlace].i;
  if (haspoint && rins != 0 && s->partition != nullptr && !root && S(HEUR_PARTITION) < 0.1 * T &&
      main->nodessincerestart > s->threads && (place & 2) != 0) {
    run(HEUR_PARTITION, -1, &obj, [&](heurargs &a) { a.budget = std::max(R, S(HEUR_PARTITION)); });
  }
  if (checkstop()) return result;
  const int32_t relaxfix = par[P_ZELV_PAR_PARTRELAXANDFIXHEUR].i;
  if (s->partition != nullptr && relaxfix != 0 && final && sub == 0 && !treerestart) {
    if ((relaxfix & 1) != 0) {
      run(HEUR_RELAXFIX, -1, &obj, [&](heurargs &a) { a.flag = 1; });
      if (checkstop()) return result;
    }
    if ((relaxfix & 2) != 0) run(HEUR_RELAXFIX, -1, &obj, [&](heurargs &a) { a.flag = -1; });
  }
  if (checkstop()) return result;
  if (par[P_MIPFocus].i == 1 && finalroot != 0 && sub == 0) {
    run(HEUR_INTROUND, -1, &obj, [&](heurargs &a) { a.mode = HEURMODE_BOUNDROUND; });
  }
  if (checkstop()) return result;
  if (mipinparallel(main) == 0 && s->partition != nullptr && hassol && !treerestart && root &&
      ((s->rootpasses == 1 && (place & 8) != 0) || (final && (place & 4) != 0))) {
    run(HEUR_PARTITION, -1, &obj, [&](heurargs &a) { a.mode = HEURMODE_PARTSWEEP; });
  }
  if (checkstop()) return result;
  if (hassol && W(MIPSW_HEUR) < B && (worker == nullptr || worker->index == 0)) {
    run(HEUR_IMPROVESOL, -1, &obj, none);
  }
  checkstop();
  return result;
}

int heurschedat(mipnode *node, mipworker *worker, int finalroot, double nodecount, workctr *work) {
  mipsearch *s = node->data->search;
  mipsearch *main = s->main != nullptr ? s->main : s;
  int32_t own[HEUR_NBFLAGS] = {1, 1, 1, 1};
  int32_t *flags = mipheurflags(s);
  int32_t adjust = 0, impcount = 0;
  double implog = 0.0;
  const int rc =
      heursched(node, worker, worker != nullptr ? worker->ctx : nullptr, finalroot, &adjust,
                flags != nullptr ? flags : own, nodecount, mipitercount(s), &impcount, &implog,
                mipctrs(s).watch, mipctrs(main).watch + MIPSW_HEURSLOT, &mipheurstats(main), work);
  mipheurfeedback(s, adjust, impcount, implog);
  return rc;
}

}  // namespace zelvon
