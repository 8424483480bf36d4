// The feasibility-jump heuristic: gates, budget, the row structure of the run, the start point
// and the submission of the best point. The iterations are in feasjumploop.cpp.
#include "mip/heuristics/heurfeasjump.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/feasjumploop.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurmipstart.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Objective coefficients at or below this magnitude leave the column out of the objective row.
constexpr double COEFTOL = 1e-10;
// A start point all of whose values are at most this far from 0 starts with a burst.
constexpr double ZEROTOL = 1e-10;

// The blocks of one run, freed together on every path.
class fjblocks {
 public:
  explicit fjblocks(ZLVenv *env) : env_(env) {}
  // Copying is ruled out because the destructor frees each block; a second copy would free them
  // again.
  fjblocks(const fjblocks &) = delete;
  fjblocks &operator=(const fjblocks &) = delete;
  ~fjblocks() {
    for (void *b : blocks_) envfree(env_, b);
  }
  // count zeroed elements of T; NULL for count 0, and sets failed when memory runs out.
  template <typename T>
  T *get(int64_t count) {
    // A zero count is no failure, so callers test failed and not the pointer.
    if (count <= 0) return nullptr;
    void *b = envcalloc(env_, static_cast<size_t>(count), sizeof(T));
    if (b == nullptr) {
      failed = true;
      return nullptr;
    }
    blocks_.push_back(b);
    return static_cast<T *>(b);
  }
  // Once set it stays set, so a whole group of get calls needs just one check after the last of
  // them.
  bool failed = false;

 private:
  ZLVenv *env_;
  std::vector<void *> blocks_;
};

// The rows of the run: the objective row (unless noobj), then each problem row, an equality row
// followed by its negation. Without an objective row and equality rows the state reads the
// problem's own arrays. false when memory ran out.
bool buildrows(const mipprob &p, bool noobj, fjblocks &mem, feasjumpstate *st, workctr *work) {
  const int32_t m = p.m, n = p.n;
  int32_t neq = 0;
  for (int32_t i = 0; i < m; ++i) neq += p.sense[i] == '=' ? 1 : 0;
  workcharge(work, 3.0 * m);
  st->ncols = n;
  // Nothing has to be added or negated here, so the state borrows the problem's arrays. They must
  // not be written through the state; ownsmatrix 0 marks this case.
  if (noobj && neq == 0) {
    st->rowbeg = p.rbeg;
    // A row's end is the next row's start, so the same array shifted by one serves as the end
    // array.
    st->rowend = p.rbeg + 1;
    st->rowind = p.rind;
    st->rowval = p.rval;
    st->rhs = p.rhs;
    st->colbeg = p.cbeg;
    st->colend = p.cbeg + 1;
    st->colind = p.cind;
    st->colval = p.cval;
    st->nrows = m;
    st->ownsmatrix = 0;
    return true;
  }
  int64_t objnz = 0;
  if (!noobj) {
    for (int32_t j = 0; j < n; ++j) objnz += std::fabs(p.obj[j]) > COEFTOL ? 1 : 0;
    workcharge(work, n);
  }
  int64_t eqnz = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (p.sense[i] == '=') eqnz += p.rbeg[i + 1] - p.rbeg[i];
  }
  // An equality counts twice and the objective once: 3 rows with one equality and an objective
  // give 3 + 1 + 1 = 5 rows. The entry total grows by the same rule.
  const int32_t nrows = m + neq + (noobj ? 0 : 1);
  const int64_t total = p.nnz + eqnz + objnz;
  int64_t *rbeg = mem.get<int64_t>(nrows + 1);
  int32_t *rind = mem.get<int32_t>(total);
  double *rval = mem.get<double>(total);
  double *rhs = mem.get<double>(nrows);
  int64_t *cbeg = mem.get<int64_t>(n + 1);
  int32_t *cind = mem.get<int32_t>(total);
  double *cval = mem.get<double>(total);
  if (mem.failed) return false;
  int32_t r = 0;
  int64_t at = 0;
  rbeg[0] = 0;
  if (!noobj) {
    for (int32_t j = 0; j < n; ++j) {
      if (std::fabs(p.obj[j]) > COEFTOL) {
        rind[at] = j;
        rval[at++] = p.obj[j];
      }
    }
    // The objective is row 0, ahead of the problem rows. Its right-hand side starts as FJ_NOVALUE,
    // the mark that bestobj also starts from.
    rhs[r] = FJ_NOVALUE;
    rbeg[++r] = at;
    workcharge(work, 3.0 * objnz + n);
  }
  for (int32_t i = 0; i < m; ++i) {
    const int64_t len = p.rbeg[i + 1] - p.rbeg[i];
    const int32_t copies = p.sense[i] == '=' ? 2 : 1;
    for (int32_t c = 0; c < copies; ++c) {
      // The negated copy turns an equality into two one-sided rows: 2x - y = 3 becomes 2x - y <= 3
      // and -2x + y <= -3.
      const double f = c == 0 ? 1.0 : -1.0;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
        rind[at] = p.rind[k];
        rval[at++] = f * p.rval[k];
      }
      rhs[r] = f * p.rhs[i];
      rbeg[++r] = at;
      workcharge(work, 4.0 * static_cast<double>(len));
    }
  }
  workcharge(work, 7.0 * m + 4.0 * neq);
  // The column-wise copy: counts, starts, then the entries in row order.
  int64_t entries = 0;
  for (int32_t q = 0; q < nrows; ++q) {
    // Counts go one slot up, into zeroed memory, so that the running sum below turns them into
    // starts. Columns with 2, 0 and 3 entries give 0, 2, 0, 3 and then 0, 2, 2, 5.
    for (int64_t k = rbeg[q]; k < rbeg[q + 1]; ++k) cbeg[rind[k] + 1] += 1;
    entries += rbeg[q + 1] - rbeg[q];
  }
  workcharge(work, 3.0 * static_cast<double>(entries) + 2.0 * nrows);
  for (int32_t j = 0; j < n; ++j) cbeg[j + 1] += cbeg[j];
  workcharge(work, 2.0 * n);
  // The write positions advance in a copy, since cbeg itself must keep the column starts.
  std::vector<int64_t> fill(cbeg, cbeg + n);
  for (int32_t q = 0; q < nrows; ++q) {
    for (int64_t k = rbeg[q]; k < rbeg[q + 1]; ++k) {
      const int64_t to = fill[static_cast<size_t>(rind[k])]++;
      cind[to] = q;
      cval[to] = rval[k];
    }
  }
  workcharge(work, 8.0 * static_cast<double>(entries) + 2.0 * nrows);
  st->rowbeg = rbeg;
  st->rowend = rbeg + 1;
  st->rowind = rind;
  st->rowval = rval;
  st->rhs = rhs;
  st->colbeg = cbeg;
  st->colend = cbeg + 1;
  st->colind = cind;
  st->colval = cval;
  st->nrows = nrows;
  st->ownsmatrix = 1;
  return true;
}

}  // namespace

// Sets up the state, runs from one start point and submits the best point found. A return of 0
// covers a run that was skipped or found nothing as well as a successful one; *objout is left
// untouched when there is no point.
int feasjumpsolve(mipnode *node, mipworker *worker, uint64_t *rng, stopwatch *sw, double *objout,
                  workctr *work, double budget) {
  mipsearch *s = node->data->search;
  mipsearch *main = s->main != nullptr ? s->main : s;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  if (budget == FJ_NOVALUE) return 0;
  // The work left for the run, against the stopwatch's reading (earlier runs included).
  const double T = mipsumtimer(s, -1, work);
  // The cap covers all runs on this stopwatch together. With T = 2e9 and a budget of 1e10, L is
  // 0.1 * 2e9 + 1e8 = 3e8; if the stopwatch already reads 1e8, this run gets R = 2e8.
  const double L = std::min(5e9, std::min(0.1 * T + 1e8, budget));
  const double R = L - swwork(sw, &work->work);
  if (R < 0) return 0;
  swsetlimit(sw, R);

  // Owns every array below, the state included, so each return frees them all and nothing may keep
  // a pointer into them.
  fjblocks mem(env);
  double *x = mem.get<double>(n);
  double *best = mem.get<double>(n);
  feasjumpstate *st = mem.get<feasjumpstate>(1);
  if (mem.failed) return ZLV_ERROR_OUT_OF_MEMORY;
  const bool noobj = s->objstep <= -MIP_INF || modelisqp(s->model) != 0;
  if (!buildrows(p, noobj, mem, st, work)) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t nr = st->nrows;
  // These sizes depend on the row count after equalities are split, so buildrows has to come
  // first.
  st->slack = mem.get<double>(nr);
  st->vlist = mem.get<int32_t>(nr);
  st->vpos = mem.get<int32_t>(nr);
  st->weight = mem.get<int32_t>(nr);
  st->evaldelta = mem.get<double>(n);
  st->tlist = mem.get<int32_t>(n);
  st->tpos = mem.get<int32_t>(n);
  st->decforbid = mem.get<int32_t>(n);
  st->incforbid = mem.get<int32_t>(n);
  st->evalcount = mem.get<int32_t>(n);
  st->candcap = std::min(std::min(m, n), FJ_CANDCAP);
  st->canddelta = mem.get<double>(st->candcap);
  st->candscore = mem.get<int32_t>(st->candcap);
  st->candcol = mem.get<int32_t>(st->candcap);
  st->candsat = mem.get<int32_t>(st->candcap);
  if (mem.failed) return ZLV_ERROR_OUT_OF_MEMORY;
  // The blocks come zeroed, but 0 is a valid list position, so "not in the list" must be written
  // as -1.
  for (int32_t r = 0; r < nr; ++r) st->vpos[r] = -1;
  for (int32_t j = 0; j < n; ++j) {
    st->evaldelta[j] = FJ_NOTEVAL;
    st->tpos[j] = -1;
  }
  workcharge(work, n);
  st->evalcap = std::min(m, FJ_EVALCAP);
  st->objweight = 1;
  st->budget = R;
  st->bestobj = FJ_NOVALUE;
  st->bestnviol = FJ_NOCOUNT;
  st->bestviolsum = FJ_NOVALUE;
  st->iterlimit = FJ_ITERLIMIT;
  st->lastbest = -1;
  st->pointlimit = FJ_POINTLIMIT;
  st->noobjrow = noobj ? 1 : 0;
  int32_t nbin = 0;
  for (int32_t j = 0; j < n; ++j) nbin += p.vtype[j] == 'B' ? 1 : 0;
  st->allbinary = nbin == n ? 1 : 0;
  st->chosen = -1;
  st->strategy = 1;

  // The run looks for a first point only, so an incumbent in the main search ends it before any
  // iteration.
  if (miphassol(main) != 0) return 0;

  // The start point: the guide point, else the lock point over the current bounds.
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double *guide = nullptr;
  if (mipguideget(s, worker, &guide, nullptr, nullptr) != 0 && guide != nullptr) {
    std::copy(guide, guide + n, x);
  } else {
    heurlockpoint(s->model, x, lb, ub, work);
  }
  // Either start may lie outside the current bounds, so it is clamped first and tested for zero
  // afterwards: a value of 0 under a lower bound of 1 becomes 1 and rules out the burst.
  bool allzero = true;
  for (int32_t j = 0; j < n; ++j) {
    if (x[j] > ub[j]) {
      x[j] = ub[j];
    } else if (x[j] < lb[j]) {
      x[j] = lb[j];
    }
    if (std::fabs(x[j]) > ZEROTOL) allzero = false;
  }
  workcharge(work, 4.0 * n);
  st->burst = allzero ? 1 : 0;
  std::copy(x, x + n, best);
  workcharge(work, 0.5 * n);

  int feasible = 0;
  // Fills the state from x; curobj and violsum, read below, are valid only after this call.
  feasjumprecompute(p, st, x, &feasible, 1, work);
  // A start point that is already feasible is taken as the result and the loop is skipped.
  if (feasible != 0) {
    st->bestobj = st->curobj;
    std::copy(x, x + n, best);
    st->found = 1;
    st->npoints = 1;
  } else {
    feasjumploop(env, p, rng, sw, st, lb, st->violsum, ub, p.vtype, best, x, work);
    if (st->found == 0) return 0;
  }

  // The best point, checked before it goes to the search.
  if (objout != nullptr) *objout = st->bestobj;
  // Violations are measured on the problem itself, not on the run's rows. The comparison is
  // strict, so a violation equal to its tolerance is rejected.
  double vio = 0.0, intvio = 0.0;
  mipprobviol(p, best, &vio, &intvio);
  if (!(intvio < env->par[P_IntFeasTol].d && vio < env->par[P_FeasibilityTol].d)) return 0;
  int improved = 0;
  // The heuristic's identifier is packed above the low eight bits, next to the origin flag.
  return solsubmitnode(s, node, best, SOL_HEURISTIC | (HEUR_FEASJUMP << 8), &improved, work);
}

int heurfeasjump(mipnode *node, mipworker *worker, uint64_t *rng, stopwatch *sw, heurstats *stats,
                 double *objout, double budget, workctr *work) {
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  if (modelhasqcornl(s->model) != 0) return 0;
  if (p.nsos > 0) return 0;
  if (mipenv(s)->par[P_ZELV_PAR_FEASJUMP].i == 0) return 0;
  // The solve relies on this: with no rows or columns its arrays would have no elements.
  if (p.m == 0 || p.n == 0 || p.nnz == 0) return 0;
  // After two calls, a record with any miss needs a guide point to go on: 3 calls with 3 points
  // continue freely, 2 calls with 1 point do not. Passing no outputs just asks whether a guide
  // exists.
  const double calls = std::trunc(stats->calls[HEUR_FEASJUMP]);
  if (calls >= 2 && calls > stats->found[HEUR_FEASJUMP] &&
      mipguideget(s, worker, nullptr, nullptr, nullptr) == 0)
    return 0;
  return feasjumpsolve(node, worker, rng, sw, objout, work, budget);
}

int heurfeasjumpentry(heurargs &args) {
  mipsearch *s = args.node->data->search;
  mipsearch *main = s->main != nullptr ? s->main : s;
  heurstats *stats = args.stats != nullptr ? args.stats : &mipheurstats(main);
  // The fallback generator lives in the statistics, so stats must be resolved first.
  uint64_t *rng = args.rng != nullptr ? args.rng : &stats->rng;
  // This is the stopwatch that heurdivecall resumes before the entry call, so the reading in
  // feasjumpsolve includes the run in progress.
  stopwatch *sw = &mipctrs(main).watch[MIPSW_HEURSLOT + HEUR_FEASJUMP];
  return heurfeasjump(args.node, args.worker, rng, sw, stats, args.objout, args.budget, args.work);
}

}  // namespace zelvon
