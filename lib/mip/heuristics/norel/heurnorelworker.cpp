// The worker jobs of the no-relaxation heuristic.
#include "mip/heuristics/norel/heurnorelworker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurcardtwoopt.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/norel/heurboxsubmip.h"
#include "mip/heuristics/norel/norelstate.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Columns whose bounds lie this close count as fixed.
constexpr double FIXEDTOL = 1e-10;
// Values within this agree; results must beat their base by more.
constexpr double AGREE = 1e-6;

// The scratch of one worker thread.
struct norelscratch {
  // lb and ub hold the box of the current job, blend a base point with hint values mixed in, avg
  // the pool average and keys the sort keys that run parallel to cand. A job overwrites what the
  // previous one left, so nothing here carries over as a result.
  std::vector<double> lb, ub, x, blend, avg, keys;
  // map takes a column to its index in the sub-model, negative when the column was fixed away.
  // cand lists the columns in the order in which they get fixed, so a strategy decides what stays
  // free by what it puts last or leaves out.
  std::vector<int32_t> map, cand, order, cons;
  // mark has one flag per column and seen one per constraint, rows first and then SOS sets.
  std::vector<char> mark, seen;
  // Column-wise SOS membership: the sets of column j are sosof[sosstart[j] .. sosstart[j+1]).
  std::vector<int32_t> sosstart, sosof;
};

// Largest member magnitude that SOS set k of p does not allow at x.
double sosviolation(const mipprob &p, int32_t k, const double *x) {
  const int32_t beg = p.sosbeg[k], end = p.sosbeg[k + 1];
  double best = 0.0;
  // With one nonzero allowed, the second largest magnitude is the violation: members 3, 0 and 1
  // give 1.
  if (p.sostype[k] == 1) {
    // All members but the largest one must be zero.
    double top = 0.0, second = 0.0;
    for (int32_t q = beg; q < end; ++q) {
      const double a = std::fabs(x[p.sosind[q]]);
      if (a > top) {
        second = top;
        top = a;
      } else if (a > second) {
        second = a;
      }
    }
    return second;
  }
  // Type 2: all members outside the best adjacent pair must be zero.
  double least = 1e100;
  // The extra test lets a set with a single member enter the loop once, where nothing lies outside
  // and the result is 0. For members 0, 2, 3, 1 the pairs leave 3, 1 and 2 outside, so the
  // violation is 1.
  for (int32_t q = beg; q + 1 < end || q == beg; ++q) {
    double out = 0.0;
    for (int32_t r = beg; r < end; ++r) {
      if (r == q || r == q + 1) continue;
      out = std::max(out, std::fabs(x[p.sosind[r]]));
    }
    least = std::min(least, out);
    if (q + 1 >= end) break;
  }
  best = least < 1e100 ? least : 0.0;
  return best;
}

// Whether constraint c (rows first, then SOS sets) is violated at x.
bool consviolated(const mipprob &p, int32_t c, const double *x, double feastol, double inttol) {
  if (c < p.m) {
    const double a = mipprobrowact(p, c, x);
    // A row of any sense but '=' is tested as a less-or-equal row; an equality is also tested from
    // below.
    if (a - p.rhs[c] > feastol) return true;
    return p.sense[c] == '=' && p.rhs[c] - a > feastol;
  }
  // SOS members are measured against the integrality tolerance, not the feasibility tolerance of
  // the rows.
  return sosviolation(p, c - p.m, x) > inttol;
}

// Swaps each position of list[from .. end) with a random one of the block.
void shuffleblock(std::vector<int32_t> &list, size_t from, uint64_t *rng, workctr *work) {
  const size_t size = list.size() - from;
  if (size < 2) return;
  for (size_t k = 0; k < size; ++k) {
    const size_t r = static_cast<size_t>(rngint(rng)) % size;
    std::swap(list[from + k], list[from + r]);
  }
  workcharge(work, 2.0 * size);
}

// Appends the free, unmarked columns of constraint c to the list, marking them.
void appendcons(const mipprob &p, int32_t c, const double *lb, const double *ub,
                std::vector<char> &mark, std::vector<int32_t> &list, bool strictfree,
                workctr *work) {
  auto take = [&](int32_t j) {
    // A column that sits in several constraints is listed once, at the first constraint that
    // reaches it.
    if (mark[j] != 0) return;
    // The strict test rejects boxes up to 1e-10 wide, the other one only exactly equal bounds: a
    // width of 1e-12 is free for the constraint strategies and fixed for the ball.
    if (strictfree ? !(ub[j] - lb[j] > FIXEDTOL) : lb[j] == ub[j]) return;
    mark[j] = 1;
    list.push_back(j);
  };
  if (c < p.m) {
    for (int64_t k = p.rbeg[c]; k < p.rbeg[c + 1]; ++k) take(p.rind[k]);
    workcharge(work, 4.0 * static_cast<double>(p.rbeg[c + 1] - p.rbeg[c]));
  } else {
    const int32_t s = c - p.m;
    for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) take(p.sosind[q]);
    workcharge(work, 4.0 * (p.sosbeg[s + 1] - p.sosbeg[s]));
  }
}

// Strategies 0 and 1: the columns of all constraints in random constraint order.
void candconstraints(const norelstate *st, int32_t strategy, const double *base, uint64_t *rng,
                     norelscratch &sc, workctr *work) {
  const mipsearch *s = st->search;
  const mipprob &p = s->prob;
  const int32_t total = p.m + p.nsos;
  sc.cons.resize(static_cast<size_t>(total));
  for (int32_t c = 0; c < total; ++c) sc.cons[c] = c;
  // Shuffles the constraint order from the back. The order matters because the columns of the
  // first constraints are fixed first.
  for (int32_t k = total; k >= 2; --k) std::swap(sc.cons[k - 1], sc.cons[rngint(rng) % k]);
  workcharge(work, 2.0 * total);
  // In about half of the phase 1 jobs the constraints violated at the base point go to the end of
  // the order. Their columns are then fixed last, which leaves the sub-model room to repair them,
  // unless a satisfied constraint listed the column earlier.
  if (st->phase == 1 && rngint(rng) % 2 == 0) {
    const ZLVenv *env = mipenv(s);
    const double feastol = env->par[P_FeasibilityTol].d, inttol = env->par[P_IntFeasTol].d;
    int32_t last = total;
    for (int32_t pos = 0; pos < last;) {
      if (consviolated(p, sc.cons[pos], base, feastol, inttol)) {
        --last;
        // The constraint swapped in from the back is untested, so pos stays where it is; the loop
        // ends because last shrinks.
        std::swap(sc.cons[pos], sc.cons[last]);
      } else {
        ++pos;
      }
    }
  }
  std::fill(sc.mark.begin(), sc.mark.end(), 0);
  if (strategy == 1) {
    // Premarking the continuous columns makes appendcons pass over them, so strategy 1 fixes
    // integer columns alone.
    for (int32_t j = 0; j < p.n; ++j) sc.mark[j] = mipisint(p, j) ? 0 : 1;
  }
  sc.cand.clear();
  for (int32_t c : sc.cons) {
    const size_t from = sc.cand.size();
    appendcons(p, c, st->lb, st->ub, sc.mark, sc.cand, false, work);
    shuffleblock(sc.cand, from, rng, work);
  }
  // With quadratic terms, free columns that occur in no row or set become candidates too, at the
  // end of the list. Without such terms they are never listed and stay free.
  if (p.nq > 0) {
    const size_t from = sc.cand.size();
    for (int32_t j = 0; j < p.n; ++j) {
      if (sc.mark[j] == 0 && st->lb[j] != st->ub[j]) sc.cand.push_back(j);
    }
    shuffleblock(sc.cand, from, rng, work);
  }
}

// Strategy 2: a breadth-first ball around a random column, farthest columns first.
void candball(const norelstate *st, uint64_t *rng, norelscratch &sc, workctr *work) {
  const mipprob &p = st->search->prob;
  std::fill(sc.mark.begin(), sc.mark.end(), 0);
  std::fill(sc.seen.begin(), sc.seen.end(), 0);
  sc.cand.clear();
  // Needs at least one column; the worker loop runs no job when n is 0. The start column is listed
  // without a test of its bounds.
  const int32_t start = rngint(rng) % p.n;
  sc.mark[start] = 1;
  sc.cand.push_back(start);
  // The list serves as the queue of the search and grows while it is walked, so the loop uses an
  // index and copies the column instead of holding an iterator or reference that a reallocation
  // would break.
  for (size_t e = 0; e < sc.cand.size(); ++e) {
    const int32_t j = sc.cand[e];
    const size_t from = sc.cand.size();
    auto visit = [&](int32_t c) {
      if (sc.seen[c] != 0) return;
      sc.seen[c] = 1;
      appendcons(p, c, st->lb, st->ub, sc.mark, sc.cand, true, work);
    };
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) visit(p.cind[k]);
    for (int32_t q = sc.sosstart[j]; q < sc.sosstart[j + 1]; ++q) visit(p.m + sc.sosof[q]);
    workcharge(work, 3.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]));
    shuffleblock(sc.cand, from, rng, work);
  }
  // Reversing puts the start column last. With 20 columns reached and a share of 0.9, the first 18
  // are candidates for fixing and the two found first stay free. Columns the search never reached
  // are no candidates and stay free as well.
  std::reverse(sc.cand.begin(), sc.cand.end());
}

// Strategies 4 to 7: the columns by agreement of the base point with the pool average.
void candconsensus(const norelstate *st, int32_t strategy, int32_t pool, const double *base,
                   uint64_t *rng, norelscratch &sc, workctr *work) {
  const mipprob &p = st->search->prob;
  const int32_t n = p.n;
  std::fill(sc.avg.begin(), sc.avg.end(), 0.0);
  int32_t entries = 0;
  for (int32_t q = 0; q < NOREL_POOLS; ++q) {
    // Strategies 4 and 5 average the job's own pool, 6 and 7 the points of all pools together.
    if (strategy <= 5 && q != pool) continue;
    for (int32_t k = 0; k < st->poolcount[q]; ++k) {
      const double *y = st->poolx[q][k];
      for (int32_t j = 0; j < n; ++j) sc.avg[j] += y[j];
      ++entries;
      workcharge(work, 2.0 * n);
    }
  }
  if (entries > 0) {
    for (int32_t j = 0; j < n; ++j) sc.avg[j] /= entries;
  }
  // The even strategies also offer continuous columns, but just those that agree with the average
  // within 1e-6; the odd ones offer integer columns alone.
  const bool withcont = strategy == 4 || strategy == 6;
  sc.cand.clear();
  sc.keys.clear();
  for (int32_t j = 0; j < n; ++j) {
    if (st->lb[j] == st->ub[j]) continue;
    const double d = std::fabs(base[j] - sc.avg[j]);
    if (mipisint(p, j)) {
      // The key is the distance from the average, with agreement counted as 0 and a small random
      // term to vary the order of ties. A base value of 3 against an average of 2.5 gives about
      // 0.5 and is fixed late; against an average of 3 it gives nearly 0 and is fixed early.
      sc.keys.push_back((d > AGREE ? d : 0.0) + rngdbl(rng) * 1e-6);
      sc.cand.push_back(j);
    } else if (withcont && d <= AGREE) {
      sc.keys.push_back(rngdbl(rng) * 1e-6);
      sc.cand.push_back(j);
    }
  }
  if (!sc.cand.empty())
    sortdblasci(static_cast<int64_t>(sc.cand.size()), sc.keys.data(), sc.cand.data());
}

// The largest excess of the lazy constraints of cuts at x, each times its scale factor.
double lazyexcess(const mipcut *const *cuts, int32_t count, const double *x) {
  // Starting at 0 means that satisfied constraints, and an empty list, give 0. An activity of 7
  // against a right-hand side of 5 with scale 0.5 gives 1.
  double e = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const mipcut *c = cuts[k];
    double a = cutactivity(c, x) - c->rhs;
    if (c->sense == '=') a = std::fabs(a);
    e = std::max(e, a * c->scale);
  }
  return e;
}

// Adds the lazy constraints in force to the sub-model: fixed columns move into the right-hand
// side; in phase 1 a constraint the base point violates gets an elastic column.
int addlazyrows(const norelstate *st, ZLVmodel *sub, const std::vector<const mipcut *> &force,
                const double *base, const int32_t *map, int32_t *elastic, int32_t nmapped,
                workctr *work) {
  std::vector<int32_t> ind;
  std::vector<double> val;
  int rc = 0;
  for (const mipcut *c : force) {
    ind.clear();
    val.clear();
    double rhs = c->rhs, act = 0.0;
    for (int32_t k = 0; k < c->nnz; ++k) {
      const int32_t j = c->ind[k];
      if (map[j] < 0) {
        rhs -= c->val[k] * submipfixval(st->lb[j], st->ub[j]);
      } else {
        ind.push_back(map[j]);
        val.push_back(c->val[k]);
        act += c->val[k] * base[j];
      }
    }
    workcharge(work, 3.0 * c->nnz);
    if (st->phase == 1) {
      double coef = 0.0;
      // The sign lets a nonnegative column absorb the violation: -1 pulls down an activity that is
      // too high, 1 lifts an equality that is too low. A constraint the base point meets stays
      // hard.
      if (act > rhs + AGREE) {
        coef = -1.0;
      } else if (c->sense == '=' && act < rhs - AGREE) {
        coef = 1.0;
      }
      if (coef != 0.0) {
        rc = ZLVaddvar(sub, 0, nullptr, nullptr, 1.0, 0.0, 1e100, 'C', nullptr);
        if (rc != 0) return rc;
        // The new column's index follows the mapped columns and the elastic ones counted so far,
        // so *elastic must come in with the number of extra columns the sub-model already has.
        ind.push_back(nmapped + *elastic);
        // Dividing by the scale makes the column measure the scaled excess, as lazyexcess does.
        // Activity 7, right-hand side 5 and scale 0.5 give the coefficient -2, and the column must
        // reach 1.
        val.push_back(coef / c->scale);
        ++*elastic;
      }
    }
    // A constraint left without columns adds no row; in phase 2 the acceptance test of runjob
    // still measures it at the finished point.
    if (!ind.empty()) {
      rc = ZLVaddconstr(sub, static_cast<int>(ind.size()), ind.data(), val.data(), c->sense, rhs,
                        nullptr);
      if (rc != 0) return rc;
    }
  }
  // The update makes the added columns and rows part of the sub-model before runjob reads its
  // column count.
  return force.empty() ? 0 : ZLVupdatemodel(sub);
}

// The result factor of a sub-model's outcome.
double resultfactor(int status, bool improving, bool attached) {
  switch (status) {
    case 2:
    case 6:
      // For example, an improving result with status 2 gives 0.8 when no presolved model is
      // attached to the sub-model after the solve, and 1.0 when one is.
      return improving ? (attached ? 1.0 : 0.8) : 0.9;
    case 8:
      return improving ? 0.98 : 0.95;
    case 9:
    case 16:
      return improving ? 1.02 : 1.2;
    case 3:
    case 4:
      return improving ? 1.0 : 0.9;
    default:
      return improving ? 1.0 : 1.02;
  }
}

// The sub-model's nesting depth: one more than the deepest model the search came from.
int32_t nestingdepth(const mipsearch *s) {
  int32_t depth = s->model->nestdepth;
  for (const ZLVmodel *m : {s->unpresolved, s->main->unpresolved}) {
    if (m != nullptr) depth = std::max(depth, m->nestdepth);
  }
  return depth;
}

// One job; *stop set when this thread must take no further jobs. 0 or an error code.
int runjob(norelstate *st, int32_t pos, int driver, const workctr &threadwork, norelscratch &sc,
           int *stop) {
  mipsearch *s = st->search;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const int32_t n = p.n;
  const double feastol = env->par[P_FeasibilityTol].d, inttol = env->par[P_IntFeasTol].d;
  noreljob &job = st->jobs[pos];
  job.factor = 1.0;
  const int32_t pool = job.pool;
  // The pool may hold fewer points than when the job was set up or none: entry 4 of a pool with
  // two points becomes entry 1. An empty pool yields entry 0, whose null pointer ends the job
  // below with factor 1.
  const int32_t entry = std::min(job.entry, std::max(st->poolcount[pool] - 1, 0));
  const double *base = st->poolx[pool][entry];
  const double basevalue = st->poolval[pool][entry];
  if (base == nullptr) return 0;
  uint64_t rng = job.seed;
  workctr wc;
  // The job counts on its own copy, so its work is measured from the thread's starting count and
  // earlier jobs do not add to it.
  workctrcopy(&wc, &threadwork);
  stopwatch jw, xw;
  swstart(&jw, &wc.work, 0);
  swinit(&xw, 0);
  // The hint blend.
  if (s->hintval != nullptr && rngint(&rng) % 5 == 0) {
    for (int32_t j = 0; j < n; ++j) {
      const double h = s->hintval[j];
      sc.blend[j] = h < 1e101 ? std::clamp(h, st->lb[j], st->ub[j]) : base[j];
    }
    workcharge(&wc, 2.0 * n);
    // basevalue remains the value of the pool point, so a sub-model result is still compared with
    // the pool and not with the blend.
    base = sc.blend.data();
  }
  // The candidates and how many of them are fixed.
  const int32_t strategy = job.strategy;
  if (strategy <= 1) {
    candconstraints(st, strategy, base, &rng, sc, &wc);
  } else if (strategy == 2) {
    candball(st, &rng, sc, &wc);
  } else if (strategy >= 4) {
    candconsensus(st, strategy, pool, base, &rng, sc, &wc);
  } else {
    // Strategy 3 has no candidates and therefore fixes nothing; heurnorelnew leaves it disabled.
    sc.cand.clear();
  }
  const int32_t c = static_cast<int32_t>(sc.cand.size());
  // At least 10 candidates are taken, but never more than there are. At a share of 0.9, 200
  // candidates give 180, 12 give 10 and 8 give 8.
  const int32_t nfix = std::min(std::max(static_cast<int32_t>(st->fixfrac[strategy] * c), 10), c);
  // The box: the first nfix candidates at their base values. A column in fewer than two rows
  // stays free when no SOS set or quadratic term could need it fixed.
  std::copy(st->lb, st->lb + n, sc.lb.begin());
  std::copy(st->ub, st->ub + n, sc.ub.begin());
  workcharge(&wc, n);
  const bool keepsingle = p.nsos == 0 && p.nq == 0;
  for (int32_t k = 0; k < nfix; ++k) {
    const int32_t j = sc.cand[k];
    // A skipped column still uses up one of the nfix places, so fewer columns than nfix may end up
    // fixed.
    if (keepsingle && p.cbeg[j + 1] - p.cbeg[j] < 2) continue;
    double v = base[j];
    // Rounding removes the integrality noise of the base point, such as 2.9999999, before the
    // value becomes both bounds. The clamp after it keeps the value inside the column's box.
    if (mipisint(p, j)) v = std::floor(v + 0.5);
    v = std::clamp(v, st->lb[j], st->ub[j]);
    sc.lb[j] = v;
    sc.ub[j] = v;
  }
  workcharge(&wc, 5.0 * nfix);
  // The sub-model.
  ZLVmodel *sub = nullptr;
  int32_t nmapped = 0;
  int rc = 0;
  if (st->phase == 1) {
    rc = heurboxsubmip(s->model, p.vtype, base, &sub, &nmapped, sc.map.data(), sc.lb.data(),
                       sc.ub.data(), &wc);
  } else {
    rc = submipbuild(env, p, p.vtype, nullptr, 0, nullptr, nullptr, &sub, sc.map.data(),
                     sc.lb.data(), sc.ub.data(), nestingdepth(s), &wc);
    // In phase 2 all columns of the fresh sub-model are mapped ones, so the elastic count below
    // starts at 0. In phase 1 heurboxsubmip reports the mapped count itself, since its model can
    // hold more columns.
    if (rc == 0 && sub != nullptr) nmapped = sub->data->numvars;
  }
  // A build can end without an error and without a model; the job then gives no point and reports
  // the factor 0.9.
  if (rc != 0 || sub == nullptr) {
    mdlfree(&sub);
    if (rc == 0) job.factor = 0.9;
    job.work = swwork(&jw, &wc.work);
    job.xwork = 0.0;
    return rc;
  }
  int32_t elastic = sub->data->numvars - nmapped;
  // The first call only counts, the second fills the list of that size.
  std::vector<const mipcut *> force(static_cast<size_t>(norellazyforce(s, nullptr, 0)));
  norellazyforce(s, force.data(), static_cast<int32_t>(force.size()));
  rc = addlazyrows(st, sub, force, base, sc.map.data(), &elastic, nmapped, &wc);
  ZLVenv *se = sub->env;
  if (rc == 0) {
    envdropcallbacks(se);
    envfollowstop(se, env);
    submipenvinit(se, env, 1, &wc, st->nodelimit, st->worklimit, 1e100);
    // These settings follow submipenvinit so that nothing it writes can replace them.
    se->par[P_CutPasses].i = 3;
    se->par[P_VarBranch].i = 1;
    se->par[P_Method].i = env->par[P_Method].i;
    if (st->phase == 1) se->par[P_NonConvex].i = 2;
  }
  // Read after addlazyrows, so the elastic columns of the lazy constraints are included. They keep
  // MIP_UNDEF in the start vector, as the base point has no value for them.
  const int32_t nsub = sub->data->numvars;
  std::vector<double> subx(static_cast<size_t>(std::max(nsub, 1)), MIP_UNDEF);
  // A diversifying job gets no start, so it is not led back to its base point.
  if (rc == 0 && job.diversify == 0 && nsub > 0) {
    for (int32_t j = 0; j < n; ++j) {
      if (sc.map[j] >= 0) subx[sc.map[j]] = base[j];
    }
    workcharge(&wc, 3.0 * n);
    rc = ZLVsetdblattrarray(sub, "Start", 0, nsub, subx.data());
  }
  if (rc == 0 && driver != 0) rc = envrelaycallback(s->model, sub);
  if (rc == 0) rc = optsolve(sub, &wc);
  int status = 0, sols = 0;
  double objval = MIP_INF;
  if (rc == 0) rc = ZLVgetintattr(sub, "Status", &status);
  if (rc == 0) rc = ZLVgetintattr(sub, "SolCount", &sols);
  if (rc == 0 && sols > 0) rc = ZLVgetdblattr(sub, "ObjVal", &objval);
  // An ordinary job must beat its base by more than 1e-6: against 100, a result of 99.9999995 does
  // not count. A diversifying job takes whatever solution the sub-model found.
  const bool improving = rc == 0 && sols > 0 && (objval < basevalue - AGREE || job.diversify != 0);
  double *point = nullptr;
  double value = basevalue;
  int32_t subwin = 0;
  if (improving) {
    if (nsub > 0) rc = ZLVgetdblattrarray(sub, "X", 0, nsub, subx.data());
    if (rc == 0) {
      point = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
      if (point == nullptr && n > 0) rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    if (rc == 0) {
      for (int32_t j = 0; j < n; ++j) {
        // Back in the full column space, mapped columns take the sub-model's values and the others
        // the value at which the box holds them. The elastic columns are dropped.
        point[j] = sc.map[j] >= 0 ? subx[sc.map[j]] : submipfixval(sc.lb[j], sc.ub[j]);
      }
      workcharge(&wc, 3.0 * n);
      value = objval;
      subwin = 1;
    }
  }
  // The factor looks at the sub-model's presolved pointer, so it has to be computed before the
  // sub-model is freed.
  if (rc == 0) job.factor = resultfactor(status, improving, sub->presolved != nullptr);
  mdlfree(&sub);
  // The polish: the two-exchange in phase 2, the local search of binary quadratic models.
  int32_t xtry = 0, xwin = 0;
  if (rc == 0 && st->phase == 2 && env->par[P_ZELV_PAR_CARDTWOOPT].i != 0 && p.nsos == 0) {
    // The exchange may use the share xchgshare of the job work. With 10 units in this job, 90
    // before, a share of 0.1 and 4 already spent, g is 6. A negative g means the share is used up
    // and the polish is left out.
    const double g = (swwork(&jw, &wc.work) + st->jobwork) * st->xchgshare - st->xchgwork;
    if (g >= 0.0) {
      if (point == nullptr) {
        point = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
        if (point == nullptr && n > 0) rc = ZLV_ERROR_OUT_OF_MEMORY;
        if (rc == 0) std::copy(base, base + n, point);
        value = basevalue;
      }
      if (rc == 0) {
        const double before = value;
        swresume(&xw, &wc.work);
        rc = heurcardtwooptcore(s, driver != 0 ? s->root : nullptr, &value, point, &wc, g + 1e8);
        swstopat(&xw, &wc.work);
        xtry = 1;
        xwin = value < before - AGREE ? 1 : 0;
      }
    }
  }
  if (rc == 0 && point != nullptr && modelisqubo(s->model) != 0) {
    const heurrow *row = heurlookup(HEUR_QUBOLS);
    // Up to five rounds, each continuing from the point and value the one before left; a missing
    // table row or an error ends them.
    for (int32_t r = 0; row != nullptr && r < 5 && rc == 0; ++r) {
      // Without a node the entry improves the given point in place (the scheduler's form takes
      // the node's incumbent instead).
      heurargs a;
      a.model = s->model;
      a.point = point;
      a.objout = &value;
      a.flag = 1;
      a.rng = &rng;
      a.work = &wc;
      a.id = HEUR_QUBOLS;
      rc = row->entry(a);
    }
  }
  // Acceptance and write-back.
  double modellazy = 0.0;
  // The value is tested again because the polish may have improved a point that had not beaten the
  // base before.
  if (rc == 0 && point != nullptr && (value < basevalue - AGREE || job.diversify != 0)) {
    bool accept = true;
    // Phase 1 points may violate constraints, their value being the measure of that. In phase 2 a
    // point must meet the problem, its SOS sets and the lazy constraints in force.
    if (st->phase == 2) {
      double vio = 0.0, intvio = 0.0;
      mipprobviol(p, point, &vio, &intvio);
      for (int32_t k = 0; k < p.nsos; ++k) vio = std::max(vio, sosviolation(p, k, point));
      const double forced = lazyexcess(force.data(), static_cast<int32_t>(force.size()), point);
      if (s->pool != nullptr) {
        // The excess over the pool's lazy list does not bar acceptance; it only decides below
        // whether this thread goes on.
        modellazy = lazyexcess(s->pool->lazy.cuts, s->pool->lazy.count, point);
      }
      accept = vio <= feastol && intvio <= inttol && forced <= feastol;
    }
    if (accept) {
      job.x = point;
      job.value = value;
      // The job table owns the point from here on, and the null pointer keeps the envfree below
      // from releasing it. A rejected point is freed there.
      point = nullptr;
    }
  }
  envfree(env, point);
  job.work = swwork(&jw, &wc.work);
  job.xwork = swwork(&xw, &wc.work);
  // The counters are shared by the threads and need the lock. The job's own slots do not, since
  // the cursor hands a position to one thread.
  mutexlock(st->mutex);
  st->subtries += 1;
  st->subwins += subwin;
  st->xchgtries += xtry;
  st->xchgwins += xwin;
  mutexunlock(st->mutex);
  // A phase 2 point that breaks a listed lazy constraint can bring new constraints into force when
  // it is submitted, and heurnorelp1 then empties the pools. This thread therefore takes no more
  // jobs from the present base points.
  if (st->phase == 2 && modellazy > feastol) *stop = 1;
  return rc;
}

}  // namespace

// Each thread builds its own scratch once and then draws jobs until the table is used up, a job
// fails or a job asks it to stop. Allocation failures become an error code here, so no bad_alloc
// leaves a thread.
int heurnorelworker(norelstate *st, int driver) {
  mipsearch *s = st->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  workctr threadwork;
  workctrcopy(&threadwork, &st->passwork);
  int rc = 0;
  norelscratch sc;
  try {
    sc.lb.resize(n);
    sc.ub.resize(n);
    sc.x.resize(n);
    sc.blend.resize(n);
    sc.avg.resize(n);
    sc.map.resize(n);
    sc.mark.resize(n);
    sc.seen.resize(static_cast<size_t>(p.m + p.nsos));
    sc.sosstart.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t k = 0; k < p.nsos; ++k) {
      // Counting sort: sizes go one place to the right, and the sums turn them into starts. If
      // column 0 is in sets 0 and 2 and column 1 in set 2, the counts 0, 2, 1 become 0, 2, 3 and
      // sosof becomes 0, 2, 2.
      for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) ++sc.sosstart[p.sosind[q] + 1];
    }
    for (int32_t j = 0; j < n; ++j) sc.sosstart[j + 1] += sc.sosstart[j];
    sc.sosof.resize(static_cast<size_t>(sc.sosstart[n]));
    // A separate write position per column leaves sosstart itself unchanged while the sets are
    // filled in.
    std::vector<int32_t> fill(sc.sosstart.begin(), sc.sosstart.end() - 1);
    for (int32_t k = 0; k < p.nsos; ++k) {
      for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) sc.sosof[fill[p.sosind[q]]++] = k;
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  int stop = 0;
  while (rc == 0 && stop == 0 && n > 0) {
    mutexlock(st->mutex);
    // The cursor moves under the lock, so no two threads get the same job. It may run past
    // jobcount, which the test below catches, and an error stored by another thread also ends the
    // loop.
    const int32_t pos = st->cursor++;
    const int32_t failed = st->error;
    mutexunlock(st->mutex);
    if (pos >= st->jobcount || failed != 0) break;
    try {
      rc = runjob(st, pos, driver, threadwork, sc, &stop);
    } catch (const std::bad_alloc &) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  if (rc != 0) {
    mutexlock(st->mutex);
    // The first failure stays in the slot; later ones do not replace it.
    if (st->error == 0) st->error = rc;
    mutexunlock(st->mutex);
  }
  return rc;
}

// The return value can be dropped because a failure is also kept in the state's error slot.
void heurnorelthread(void *state) { heurnorelworker(static_cast<norelstate *>(state), 0); }

}  // namespace zelvon
