// Cardinality two-exchange search. Candidate rows have one coefficient magnitude and no
// continuous column; in such a row a binary that contributes to the activity leaves and one that
// does not enters, which keeps the row's activity. The other rows of the two columns are checked
// on the slacks kept up to date; a row that would be violated or left off its equation is
// repaired through its absorbing column (the only nonzero of its column) when it has one. An
// exchange is applied when every touched row holds and the objective falls by more than 1e-6.
#include "mip/heuristics/heurcardtwoopt.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipprob.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/stats/stats.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double STEPTOL = 1e-6;   // slack beyond this: the row fails or needs its absorber
constexpr double MOVETOL = 1e-10;  // absorber steps at most this are not taken
constexpr double GAINTOL = 1e-6;   // an exchange must lower the objective by more
constexpr int32_t WINDOW = 200;    // partner entries scanned once a row had ten tries
constexpr int32_t FULLTRIES = 10;  // tries of a row that scan the whole row

void charge(workctr *work, double units) { workadd(work, units * work->rate); }

// Whether the search's row classification holds rows of a class the exchange works on: the
// partitioning, covering, packing and cardinality rows over binaries or integers and the integer
// rows of one coefficient magnitude.
bool hascardrows(const mipsearch *s) {
  const miprowclasses *rc = s->rowclasses;
  if (rc == nullptr) return false;
  static const rowclassid classes[] = {RC_BINPART,   RC_BINCOVER,   RC_BINPACK,  RC_BINCARD,
                                       RC_BINCARDEQ, RC_INTPART,    RC_INTCOVER, RC_INTPACK,
                                       RC_INTEQCOEF, RC_INTEQCOEFEQ};
  for (rowclassid c : classes) {
    if (rc->count[c] > 0) return true;
  }
  return false;
}

// A row whose entries the exchange may swap: one coefficient magnitude, no continuous column,
// and not a covering inequality alone.
bool candidaterow(uint32_t f) {
  if ((f & RF_EQUALMAG) == 0 || (f & RF_SOMEOTHER) != 0) return false;
  return !((f & RF_COVER) != 0 && (f & RF_PART) == 0);
}

struct exchange {
  const mipprob &p;
  const double *lb;
  const double *ub;
  double *x;
  double inttol;
  std::vector<double> slack, change;
  std::vector<int32_t> mvcol;
  std::vector<double> mvstep;
  bool haveslack = false;

  // Tries the exchange of j (leaving) and k (entering); applies it when every touched row holds
  // and the objective falls. Adds the change to *obj. true when applied.
  bool evaluate(int32_t j, int32_t k, const std::vector<int32_t> &absorb, double *obj,
                workctr *work) {
    if (!haveslack) {
      slack.assign(static_cast<size_t>(p.m), 0.0);
      change.assign(static_cast<size_t>(p.m), 0.0);
      for (int32_t i = 0; i < p.m; ++i) slack[i] = p.rhs[i] - mipprobrowact(p, i, x);
      charge(work, static_cast<double>(p.nnz) + p.m);
      haveslack = true;
    }
    const double sj = 1.0 - 2.0 * x[j], sk = 1.0 - 2.0 * x[k];
    mvcol.assign({j, k});
    mvstep.assign({sj, sk});
    double delta = p.obj[j] * sj + p.obj[k] * sk;
    const int64_t jb = p.cbeg[j], je = p.cbeg[j + 1], kb = p.cbeg[k], ke = p.cbeg[k + 1];
    for (int64_t q = jb; q < je; ++q) change[p.cind[q]] = 0.0;
    for (int64_t q = kb; q < ke; ++q) change[p.cind[q]] = p.cval[q] * sk;
    for (int64_t q = jb; q < je; ++q) change[p.cind[q]] += p.cval[q] * sj;
    charge(work, 3.0 * static_cast<double>(2 * (je - jb) + (ke - kb)));
    bool failed = false;
    auto check = [&](int64_t b, int64_t e, double endcharge) {
      for (int64_t q = b; q < e && !failed; ++q) {
        charge(work, 12.0);
        const int32_t i = p.cind[q];
        if (change[i] == 0.0) continue;
        double sigma = slack[i] - change[i];
        const int32_t a = absorb[i];
        if (a >= 0 && std::fabs(sigma) > STEPTOL) {
          const double coef = p.cval[p.cbeg[a]];
          double d = sigma / coef;
          if (mipisint(p, a) && std::fabs(d - std::round(d)) > inttol) {
            d = d > 0.0 ? std::ceil(d - inttol) : std::floor(d + inttol);
          }
          d = std::clamp(d, lb[a] - x[a], ub[a] - x[a]);
          if (std::fabs(d) > MOVETOL) {
            mvcol.push_back(a);
            mvstep.push_back(d);
            sigma -= coef * d;
            delta += p.obj[a] * d;
          }
        }
        if (sigma < -STEPTOL || (sigma > STEPTOL && p.sense[i] == '=')) {
          failed = true;
          charge(work, endcharge);
        } else {
          change[i] = 0.0;
        }
      }
    };
    check(jb, je, 2.0);
    if (!failed) check(kb, ke, 4.0);
    if (failed || delta >= -GAINTOL) return false;
    for (size_t t = 0; t < mvcol.size(); ++t) {
      const int32_t c = mvcol[t];
      const double st = mvstep[t];
      x[c] += st;
      for (int64_t q = p.cbeg[c]; q < p.cbeg[c + 1]; ++q) slack[p.cind[q]] -= p.cval[q] * st;
      charge(work, 4.0 * static_cast<double>(p.cbeg[c + 1] - p.cbeg[c]) + 6.0);
    }
    *obj += delta;
    return true;
  }
};

}  // namespace

int heurcardtwooptcore(mipsearch *search, mipnode *node, double *obj, double *x, workctr *work,
                       double budget) {
  if (!hascardrows(search)) return 0;
  const mipprob &p = search->prob;
  ZLVenv *env = mipenv(search);
  const int32_t m = p.m, n = p.n;
  const double start = work->work;
  auto budgetused = [&]() { return work->work - start >= budget; };
  const uint32_t *flags = search->rowclasses->flags;
  std::vector<int32_t> cand;
  for (int32_t i = 0; i < m; ++i) {
    if (flags != nullptr && candidaterow(flags[i])) cand.push_back(i);
  }
  charge(work, m);
  if (cand.empty()) return 0;
  const double *lb = mipcurlb(search), *ub = mipcurub(search);
  for (int32_t j = 0; j < n; ++j) {
    if (x[j] < lb[j] - STEPTOL || x[j] > ub[j] + STEPTOL) {
      charge(work, 2.0 * (j + 1));
      return 0;
    }
  }
  charge(work, 2.0 * n);
  // Columns with a quadratic objective term or in an SOS constraint neither move nor absorb.
  std::vector<char> tied(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < p.nq; ++k) tied[p.qrow[k]] = tied[p.qcol[k]] = 1;
  for (int32_t q = 0; q < (p.nsos > 0 ? p.sosbeg[p.nsos] : 0); ++q) tied[p.sosind[q]] = 1;
  std::vector<int32_t> absorb(static_cast<size_t>(m), -1);
  bool anyabsorb = false;
  for (int32_t j = 0; j < n; ++j) {
    if (p.cbeg[j + 1] - p.cbeg[j] == 1 && tied[j] == 0) {
      absorb[p.cind[p.cbeg[j]]] = j;
      anyabsorb = true;
    }
  }
  charge(work, 2.0 * n);
  bool alleq = true;
  for (int32_t i = 0; i < m && alleq; ++i) alleq = p.sense[i] == '=';
  if (!anyabsorb && alleq) return 0;
  auto movable = [&](int32_t j) {
    return p.cbeg[j + 1] - p.cbeg[j] >= 2 && tied[j] == 0 && lb[j] == 0.0 && ub[j] == 1.0;
  };
  auto flipcost = [&](int32_t j) { return (1.0 - 2.0 * x[j]) * p.obj[j]; };
  uint64_t rng = static_cast<uint64_t>(73.0 * search->nodes +
                                       (search->rootpasses * 20200427.0 + env->par[P_Seed].i));
  exchange ex{p, lb, ub, x, env->par[P_IntFeasTol].d, {}, {}, {}, {}};
  const bool poll = node != nullptr && mipinparallel(search->main) == 0;
  const int32_t nc = static_cast<int32_t>(cand.size());
  bool improved = true;
  bool stop = false;
  int rc = 0;
  while (improved && !stop) {
    improved = false;
    for (int32_t i = nc; i >= 2; --i) std::swap(cand[i - 1], cand[rngint(&rng) % i]);
    int32_t processed = 0;
    for (int32_t c = 0; c < nc && !stop; ++c) {
      const int32_t row = cand[c];
      ++processed;
      const int64_t b = p.rbeg[row], e = p.rbeg[row + 1];
      const int32_t len = static_cast<int32_t>(e - b);
      double threshold = 1e100;
      int32_t tries = 0;
      for (int64_t q = b; q < e && !stop; ++q) {
        const int32_t j = p.rind[q];
        const double aj = p.rval[q];
        if (!movable(j) || !(aj > 0.0 ? x[j] > 0.5 : x[j] <= 0.5)) continue;
        const double rj = flipcost(j);
        if (!(rj < threshold)) continue;
        const bool whole = tries < FULLTRIES || len <= WINDOW;
        ++tries;
        const int64_t wb = whole ? b : b + rngint(&rng) % (len - WINDOW);
        const int64_t we = whole ? e : wb + WINDOW;
        bool evaluated = false;
        for (int64_t t = wb; t < we; ++t) {
          const int32_t k = p.rind[t];
          if (!movable(k) || !(p.rval[t] > 0.0 ? x[k] < 0.5 : x[k] >= 0.5)) continue;
          if (!anyabsorb && !(rj + flipcost(k) < -GAINTOL)) continue;
          evaluated = true;
          if (ex.evaluate(j, k, absorb, obj, work)) {
            improved = true;
            threshold = 1e100;
            break;
          }
        }
        charge(work, 5.0 * static_cast<double>(we - b));
        if (budgetused()) stop = true;
        if (!evaluated) threshold = rj;
        if (!stop && limitcheck(env, work) != 0) stop = true;
      }
      charge(work, 5.0 * len);
      if (!stop && poll) {
        rc = envpollcallback(env, work);
        if (rc != 0) stop = true;
      }
      if (!stop && (budgetused() || limitcheck(env, work) != 0)) stop = true;
    }
    charge(work, 3.0 * processed);
  }
  return rc;
}

int heurcardtwoopt(mipnode *node, mipworker *worker, stopwatch *slots, double *lastobj,
                   double *bestobj, workctr *work, double budget) {
  mipsearch *s = node->data->search;
  const double *inc = mipincumbentx(s);
  const double incobj = mipbestsolobj(s);
  if (bestobj != nullptr) *bestobj = MIP_INF;
  if (!hascardrows(s) || inc == nullptr || incobj >= MIP_INF) return 0;
  ZLVenv *env = mipenv(s);
  const int32_t mode = env->par[P_ZELV_PAR_CARDTWOOPT].i;
  if (mode == 0) return 0;
  const double total = mipsumtimer(s, -1, work);
  const double base = mode == 1 ? 1e9 + 0.05 * total : mode == -1 ? 1e8 + 0.02 * total : 1e100;
  const double spent = slots != nullptr ? swwork(&slots[HEUR_CARDTWOOPT], &work->work) : 0.0;
  const double b = std::min(base - spent, budget);
  if (b < 0.0) return 0;
  if (*lastobj == incobj) return 0;
  *lastobj = incobj;
  const int32_t n = s->prob.n;
  std::vector<double> x(inc, inc + n);
  double startobj = MIP_INF;
  int rc = statobjvalacc(s->model, x.data(), &startobj);
  if (rc != 0) return rc;
  double obj = startobj;
  charge(work, 2.0 * n);
  rc = heurcardtwooptcore(s, node, &obj, x.data(), work, b);
  if (rc != 0) return rc;
  (void)worker;
  if (obj < startobj - 1e-10) {
    int improved = 0;
    rc = solsubmit(s, node, x.data(), HEUR_CARDTWOOPT, &improved, work);
    if (rc != 0) return rc;
    if (bestobj != nullptr) *bestobj = obj;
  }
  return 0;
}

int heurcardtwooptentry(heurargs &args) {
  mipsearch *s = args.node->data->search;
  mipworker *w = args.worker;
  double own = MIP_UNDEF;
  double *last = w != nullptr ? &w->cardlastobj : &own;
  return heurcardtwoopt(args.node, w, mipctrs(s->main).watch + MIPSW_HEURSLOT, last, args.objout,
                        args.work, args.budget);
}

}  // namespace zelvon
