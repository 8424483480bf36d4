// Starting-basis crashes of the dual simplex, run on the slack basis of the dual set-up.
#include "lp/dual/spxdualcrash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "lp/crossover/xowork.h"
#include "lp/factor/lufactor.h"
#include "lp/services/lpsolution.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Columns with more entries are never crash candidates.
constexpr int32_t LPCRASH_MAXCOLLEN = 9;
// Only the second pass of spxdualcrasheq uses this limit, both to skip longer columns and as the
// score that the first candidate of a row has to meet.
constexpr int32_t EQCRASH_MAXCOLLEN = 5;
// Tie window of the dual crash's ratio comparison.
constexpr double CRASH_TIE = 1e-10;
// Smallest entry the first pass of the dual crash accepts on its pivot row.
constexpr double EQCRASH_MINPIV = 0.1;
// Smallest entry of a column the second pass accepts.
constexpr double EQCRASH_MINABS = 1e-6;
// Values at or beyond this magnitude keep a row out of the inequality-row crash.
constexpr double INEQCRASH_HUGE = 1e30;

// Owns a few scratch arrays of the environment's allocator.
struct crashscratch {
  ZLVenv *env;
  // One slot per array. The destructor hands all four to envfree, so each early return of a crash
  // releases what it got. A slot may be filled only once, because get overwrites the pointer
  // without freeing the array it held.
  void *p[4] = {nullptr, nullptr, nullptr, nullptr};
  explicit crashscratch(ZLVenv *e) : env(e) {}
  ~crashscratch() {
    for (void *q : p) envfree(env, q);
  }
  // A copy would hold the same pointers and free them a second time.
  crashscratch(const crashscratch &) = delete;
  crashscratch &operator=(const crashscratch &) = delete;
  template <typename U>
  U *get(int k, int64_t count, bool zeroed) {
    // A count of 0 still asks for one element, so a caller can read a null result as out of memory
    // even for a model without rows or columns.
    const size_t c = static_cast<size_t>(count > 0 ? count : 1);
    p[k] = zeroed ? envcalloc(env, c, sizeof(U)) : envmalloc(env, c * sizeof(U));
    return static_cast<U *>(p[k]);
  }
};

// Integrality matters only while intbasis is positive and types are present. Otherwise each column
// counts as continuous and the crashes may make it basic.
bool continuous(const spxwork *w, int32_t j) {
  return w->intbasis <= 0 || w->vtype == nullptr || w->vtype[j] == 'C';
}

// Status of variable v leaving the basis in the LP crash.
int32_t lpcrashleave(const spxwork *w, int32_t v) {
  // A leaving slack of an equality row becomes fixed, which keeps it from being treated as a
  // movable slack later. The other slacks go to their lower bound.
  if (v < w->n) return w->lb[v] >= -w->infbound ? VSTAT_LOWER : VSTAT_UPPER;
  return w->rowsense[v - w->n] == '=' ? VSTAT_FIXED : VSTAT_LOWER;
}

// Replacement rule of the LP crash: candidate priority p with entry a against the best (pbest,
// abest).
bool lpcrashbetter(double p, double a, double pbest, double abest) {
  // The sparser candidate wins unless its entry is much smaller. With pbest 5 and abest 1, a
  // candidate of priority 4 and entry 0.6 gives 4 + 1.67 = 5.67 and wins, while entry 0.5 gives
  // exactly 6 and loses. An equal candidate also gives 6, so the first one found stays. A zero
  // entry yields infinity or NaN and loses as well.
  return 5.0 * p / pbest + abest / std::fabs(a) < 6.0;
}

// Replaces the crash basis by a linearly independent subset of it: every basic variable is
// listed and made nonbasic, and the independence engine of crossover installs the columns it
// can keep, completing the basis with slacks. The engine runs silently with a pivot threshold
// of 0.1; the log settings and the pivot tolerance are restored afterwards.
int indepcrashbasis(spxwork *work, const int32_t *head, workctr *wc) {
  ZLVenv *env = work->env;
  const int32_t n = work->n, m = work->m;
  int32_t *list = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (m > 0 ? m : 1)));
  if (list == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The basis is copied into a list of its own, and each member loses its basic status. The engine
  // therefore sees plain candidates and decides itself which of them become basic again.
  for (int32_t r = 0; r < m; r++) {
    const int32_t v = head[r];
    list[r] = v;
    if (v < n) {
      work->vstat[v] = work->lb[v] >= -work->infbound ? VSTAT_LOWER : VSTAT_UPPER;
    } else {
      work->vstat[v] = work->rowsense[v - n] == '=' ? VSTAT_FIXED : VSTAT_LOWER;
    }
  }
  xobasisreq req{};
  req.mdata = work->model != nullptr ? work->model->data : nullptr;
  req.swork = work;
  req.ncands = m;
  req.cands = list;
  req.numericflag = 0;
  // These settings live in the environment and the work area, which outlast this call, so their
  // values are saved before they are overwritten.
  req.lumethod = env->par[P_ZELV_PAR_CROSSOVERLU].i;
  const int32_t outputflag = env->par[P_OutputFlag].i;
  const int32_t logflag = work->logflag, loghead = work->loghead;
  const double pivottol = work->pivottol;
  const int32_t request = work->request;
  env->par[P_OutputFlag].i = -1;
  work->logflag = -1;
  work->pivottol = 0.1;
  const int rc = lpindepbasis(&req, env, wc);
  // The settings are put back before rc is looked at, so a failing engine leaves neither a
  // silenced log nor the pivot tolerance of 0.1 behind.
  env->par[P_OutputFlag].i = outputflag;
  work->logflag = logflag;
  work->loghead = loghead;
  work->pivottol = pivottol;
  // The set-up factorizes the basis itself; the engine's refactorization request is not needed.
  work->request = request;
  envfree(env, list);
  return rc;
}

}  // namespace

// The callers read the value differently: the LP crash runs only for 2 and -1, the equality and
// inequality crashes for anything but 0. A setting of 1 therefore enables those two alone.
int32_t spxcrashsetting(const spxwork *work) {
  if (work->recoveries != 0 || work->env == nullptr) return 0;
  return work->env->par[P_ZELV_PAR_SIMPLEXCRASH].i;
}

// Runs in two sweeps over the slack basis: first short columns with an infinite lower bound choose
// a row, then the equality rows left over choose a column. The type array locks a row once it is
// taken. The result may be singular, so it is either passed through indepcrashbasis or left for
// the first factorization to repair.
template <typename T>
int spxlpcrash(spxwork *work, int32_t infinitelower, int32_t neq, int32_t *pivots, workctr *wc) {
  *pivots = 0;
  const int32_t n = work->n, m = work->m;
  const int32_t setting = spxcrashsetting(work);
  if (setting != 2 && setting != -1) return 0;
  // Small models and models with few rows for their columns are left alone: with 8000 columns the
  // crash needs more than 1000 rows.
  if (n <= 100 || m <= 0.125 * n) return 0;
  const int32_t count = setting == 2 ? infinitelower + neq : infinitelower;
  if (count <= 0.8 * m) return 0;
  lufactor<T> *f = spxfactorof<T>(work);
  int32_t *head = f->basishead;
  const double inf = work->infbound;

  crashscratch s(work->env);
  int32_t *lista = s.get<int32_t>(0, n, false);
  int32_t *listb = s.get<int32_t>(1, m, false);
  int32_t *type = s.get<int32_t>(2, m, false);
  int32_t *scratch = s.get<int32_t>(3, n > m ? n : m, false);
  if (lista == nullptr || listb == nullptr || type == nullptr || scratch == nullptr)
    return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t na = 0, nb = 0;
  // Only nonbasic columns qualify. Their infinite lower bound makes them welcome in the basis,
  // where they need not sit at a bound.
  for (int32_t j = 0; j < n; j++) {
    if (work->vstat[j] < 0 && work->lb[j] <= -inf && work->colcnt[j] <= LPCRASH_MAXCOLLEN)
      lista[na++] = j;
  }
  for (int32_t i = 0; i < m; i++) {
    if (work->rowsense[i] == '=' && work->vstat[n + i] >= 0) listb[nb++] = i;
  }
  // Setting 2 lowers the bar. With 1000 rows the automatic setting needs 601 columns in lista,
  // while setting 2 also goes ahead with 101 columns and equality rows together.
  if (!(na > 0.6 * m || (setting == 2 && na + nb > 0.1 * m))) return 0;
  if (!(na <= 1 && nb < 2)) {
    argsortintascbuf(na, work->colcnt, lista, scratch);
    argsortintascbuf(nb, work->rowcnt, listb, scratch);
  }
  // Codes of a basis position: 0 is closed to further pivots, 1 holds the slack of an equality
  // row, 2 the slack of an inequality row, 3 a structural column with a finite lower bound.
  for (int32_t r = 0; r < m; r++) {
    const int32_t v = head[r];
    if (v < n) {
      type[r] = work->lb[v] <= -inf ? 0 : 3;
    } else {
      type[r] = work->rowsense[v - n] == '=' ? 1 : 2;
    }
  }

  // A row and its basis position coincide in the slack basis this crash starts from.
  int32_t made = 0;
  for (int32_t k = 0; k < na; k++) {
    const int32_t j = lista[k];
    const int64_t b = work->colbeg[j], e = b + work->colcnt[j];
    if (e == b) continue;
    // The start values let the first nonzero entry on an open row win: with abest 0 only 5p/(n +
    // 1) counts, and that stays below 6 for the rows met here.
    double pbest = n + 1.0, abest = 0;
    int32_t row = -1;
    for (int64_t t = b; t < e; t++) {
      const int32_t i = work->colind[t];
      if (type[i] == 0) continue;
      // The extra 5 favors equality rows, whose fixed slacks are best driven out of the basis.
      // With entries of equal size, an equality row of 7 entries beats an inequality row of 3,
      // which counts as 8.
      const double p = type[i] == 1 ? work->rowcnt[i] : work->rowcnt[i] + 5.0;
      if (lpcrashbetter(p, work->colval[t], pbest, abest)) {
        pbest = p;
        abest = std::fabs(work->colval[t]);
        row = i;
      }
    }
    if (row < 0) continue;
    const int32_t v = head[row];
    // The old occupant must get its nonbasic status before head is overwritten. From here on head
    // and vstat are inverse to each other again, and type 0 keeps a second column from claiming
    // the row.
    work->vstat[v] = lpcrashleave(work, v);
    head[row] = j;
    work->vstat[j] = row;
    type[row] = 0;
    made++;
  }
  for (int32_t k = 0; k < nb; k++) {
    const int32_t i = listb[k];
    // The first sweep may have taken this row already. If it has not, position i still holds the
    // row's own slack, so the leaving status below can be VSTAT_FIXED without a test.
    if (type[i] == 0) continue;
    const int64_t b = work->rowbeg[i], e = b + work->rowcnt[i];
    double pbest = m + 1.0, abest = 0;
    int32_t col = -1;
    for (int64_t t = b; t < e; t++) {
      const int32_t j = work->rowind[t];
      if (work->vstat[j] >= 0 || work->colcnt[j] > LPCRASH_MAXCOLLEN) continue;
      if (lpcrashbetter(work->colcnt[j], work->rowval[t], pbest, abest)) {
        pbest = work->colcnt[j];
        abest = std::fabs(work->rowval[t]);
        col = j;
      }
    }
    if (col < 0) continue;
    work->vstat[head[i]] = VSTAT_FIXED;
    head[i] = col;
    work->vstat[col] = i;
    type[i] = 0;
    made++;
  }
  if (made == 0) return 0;
  ZLVenv *env = work->env;
  if (env != nullptr && env->par[P_SimplexPricing].i == -1) work->pricerule = 3;
  // The iteration count is saved because the crash is charged as a few iterations on top of it,
  // whatever the engine does to the counter.
  const double itersatstart = work->iters;
  const double savedmarkowitz = work->markowitztol;
  work->markowitztol = std::max(work->markowitztol, 0.1);
  const int32_t lumethod = env != nullptr ? env->par[P_ZELV_PAR_CROSSOVERLU].i : -1;
  if (lumethod > 1 || env == nullptr) {
    // The first factorization repairs a singular crash basis by slacks.
    work->startstate = 3;
    // A fifth of the crash pivots is charged as iterations, rounded up: 12 pivots count as 3.
    work->iters = itersatstart + std::ceil(0.2 * made);
  } else {
    int rc = indepcrashbasis(work, head, wc);
    if (rc != 0) {
      work->markowitztol = savedmarkowitz;
      return rc;
    }
    work->iters = itersatstart + std::ceil(0.2 * std::min(work->iters, static_cast<double>(made)));
  }
  work->markowitztol = savedmarkowitz;
  // The basis now holds structural columns, so later steps must not take it for the pure slack
  // basis.
  work->slackstart = 0;
  *pivots = made;
  return 0;
}

// Each crash pivot brings a column into an equality row and unmarks every row that column touches.
// A row used later thus has no entry in the columns chosen before it, which keeps the new basis
// triangular. The first pass updates dj, the second leaves it unchanged.
template <typename T>
int spxdualcrasheq(spxwork *work, int32_t *pivots) {
  *pivots = 0;
  const int32_t n = work->n, m = work->m;
  const double inf = work->infbound;
  T *d = spxwidthof<T>(work).dj;
  lufactor<T> *f = spxfactorof<T>(work);
  int32_t *head = f->basishead;
  // With the slack basis all duals are 0, so the reduced costs equal the costs. This happens
  // before the return for a disabled crash, because spxineqcrash reads dj as well.
  for (int32_t j = 0; j < n; j++) d[j] = static_cast<T>(work->cost[j]);
  for (int32_t i = 0; i < m; i++) d[n + i] = 0;

  crashscratch s(work->env);
  int32_t *eqrows = s.get<int32_t>(0, m, false);
  char *marked = s.get<char>(1, m, true);
  if (eqrows == nullptr || marked == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t neq = 0;
  for (int32_t i = 0; i < m; i++) {
    if (work->rowsense[i] != '=') continue;
    eqrows[neq++] = i;
    marked[i] = 1;
  }
  if (spxcrashsetting(work) == 0 || neq == 0) return 0;
  char *blocked = s.get<char>(2, n, true);
  int32_t *scratch = s.get<int32_t>(3, m, false);
  if (blocked == nullptr || scratch == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  argsortintascbuf(neq, work->rowcnt, eqrows, scratch);
  // A column resting on an infinite bound is blocked, and one such column disqualifies the whole
  // row in the first pass.
  for (int32_t j = 0; j < n; j++) {
    const int32_t st = work->vstat[j];
    if ((st == VSTAT_LOWER && work->lb[j] <= -inf) || (st == VSTAT_UPPER && work->ub[j] >= inf))
      blocked[j] = 1;
  }
  auto unmarkcolumn = [&](int32_t j) {
    const int64_t b = work->colbeg[j], e = b + work->colcnt[j];
    for (int64_t t = b; t < e; t++) marked[work->colind[t]] = 0;
  };
  // The slack of a marked row is still basic at the row's own position.
  auto makebasic = [&](int32_t i, int32_t j) {
    // The position is read from the slack's status before that status is replaced.
    const int32_t pos = work->vstat[n + i];
    work->vstat[n + i] = VSTAT_FIXED;
    head[pos] = j;
    work->vstat[j] = pos;
    (*pivots)++;
  };

  // First pass: rows whose entries are all at least 0.1 on unblocked columns; the smallest ratio
  // d_j / a_ij keeps every reduced cost of the row on its side.
  for (int32_t k = 0; k < neq; k++) {
    const int32_t i = eqrows[k];
    if (!marked[i]) continue;
    const int64_t b = work->rowbeg[i], e = b + work->rowcnt[i];
    int32_t best = -1;
    int64_t bestpos = -1;
    T bestratio = 0;
    bool complete = true;
    for (int64_t t = b; t < e; t++) {
      const int32_t j = work->rowind[t];
      const double a = work->rowval[t];
      if (blocked[j] || a < EQCRASH_MINPIV) {
        complete = false;
        break;
      }
      const T ratio = d[j] / static_cast<T>(a);
      // Within the tie window of 1e-10 the shorter column wins, since it unmarks fewer rows and
      // leaves more of them for later pivots.
      if (best < 0 || ratio < bestratio - static_cast<T>(CRASH_TIE)) {
        best = j;
        bestpos = t;
        bestratio = ratio;
      } else if (ratio <= bestratio + static_cast<T>(CRASH_TIE) &&
                 work->colcnt[j] < work->colcnt[best]) {
        best = j;
        bestpos = t;
        bestratio = ratio;
      }
    }
    if (!complete || best < 0 || !continuous(work, best)) continue;
    // The row's dual takes the smallest ratio. With reduced costs 4 and 3 and entries 2 and 1 the
    // ratios are 2 and 3, so the first column enters with step 2 and the second keeps 3 - 2 = 1,
    // still not negative.
    const T step = d[best] / static_cast<T>(work->rowval[bestpos]);
    for (int64_t t = b; t < e; t++) {
      const int32_t j = work->rowind[t];
      if (j == best) continue;
      d[j] -= static_cast<T>(work->rowval[t]) * step;
      // A blocked column makes any later row that holds it incomplete, so no further step of this
      // pass can push its reduced cost past 0.
      blocked[j] = 1;
    }
    d[best] = 0;
    makebasic(i, best);
    unmarkcolumn(best);
  }

  // Second pass: short columns with a zero reduced cost or an infinite lower bound.
  for (int32_t k = 0; k < neq; k++) {
    const int32_t i = eqrows[k];
    if (!marked[i]) continue;
    const int64_t b = work->rowbeg[i], e = b + work->rowcnt[i];
    int32_t best = -1;
    int32_t bestcount = EQCRASH_MAXCOLLEN;
    double bestabs = 0;
    for (int64_t t = b; t < e; t++) {
      const int32_t j = work->rowind[t];
      const double a = std::fabs(work->rowval[t]);
      if (work->vstat[j] >= 0 || !continuous(work, j)) continue;
      const bool infl = work->lb[j] <= -inf;
      // A column with reduced cost 0 enters with step 0, so the other reduced costs stay valid
      // without an update.
      if (!(std::fabs(static_cast<double>(d[j])) <= CRASH_TIE || infl)) continue;
      if (a < EQCRASH_MINABS || work->colcnt[j] > EQCRASH_MAXCOLLEN) continue;
      const int64_t score = work->colcnt[j] - (infl ? 2 * static_cast<int64_t>(m) : 0);
      if (score < bestcount || (score == bestcount && a > bestabs)) {
        best = j;
        bestcount = work->colcnt[j];
        bestabs = a;
      }
    }
    if (best < 0) continue;
    makebasic(i, best);
    unmarkcolumn(best);
  }
  return 0;
}

// Works row by row on inequality rows whose slack is basic and whose columns are all nonbasic. If
// the row is violated, a dual ratio test over its entries picks a column to replace the slack, and
// the reduced costs and bound sides of the row's other columns are updated at once for the rows
// that follow.
template <typename T>
int spxineqcrash(spxwork *work, int32_t *pivots) {
  *pivots = 0;
  if (spxcrashsetting(work) == 0) return 0;
  const int32_t n = work->n, m = work->m;
  T *d = spxwidthof<T>(work).dj;
  int32_t *head = spxfactorof<T>(work)->basishead;
  auto value = [&](int32_t j) {
    const int32_t st = work->vstat[j];
    if (st == VSTAT_FREE) return 0.0;
    return st == VSTAT_UPPER ? work->ub[j] : work->lb[j];
  };
  for (int32_t i = 0; i < m; i++) {
    if (work->rowsense[i] == '=' || work->vstat[n + i] < 0) continue;
    const int32_t pos = work->vstat[n + i];
    if (head[pos] != n + i) continue;
    const int64_t b = work->rowbeg[i], e = b + work->rowcnt[i];
    bool skip = false;
    double activity = 0;
    int32_t minj = -1, maxj = -1;
    T minr = 0, maxr = 0;
    for (int64_t t = b; t < e && !skip; t++) {
      const int32_t j = work->rowind[t];
      const int32_t st = work->vstat[j];
      const double x = st >= VSTAT_FIXED && st <= VSTAT_LOWER ? value(j) : 0.0;
      // A basic column ends the test of the row. Its value is not at hand, and the update below
      // would spoil its reduced cost of 0. Huge values are refused because they would swamp the
      // activity.
      if (st < VSTAT_FIXED || st > VSTAT_LOWER || std::fabs(x) >= INEQCRASH_HUGE) {
        skip = true;
        break;
      }
      const double a = work->rowval[t];
      activity += x * a;
      if (st == VSTAT_FIXED) continue;
      const T r = -d[j] / static_cast<T>(a);
      const bool opposite = d[j] * static_cast<T>(a) < 0;
      if (std::fabs(x) <= CRASH_TIE) {
        const bool blockedmove =
            (st == VSTAT_LOWER && a < 0) || (st == VSTAT_UPPER && a > 0) || st == VSTAT_FREE;
        // Any positive step would give this column a reduced cost of the wrong sign for the bound
        // it sits at, so the row is given up.
        if (d[j] == 0 && blockedmove) {
          skip = true;
        } else if (opposite && (minj < 0 || r < minr)) {
          minj = j;
          minr = r;
        }
      } else if (opposite && (maxj < 0 || r > maxr)) {
        maxj = j;
        maxr = r;
      }
    }
    // Only an activity above the right-hand side by more than the tolerance counts as violated.
    if (skip || activity - work->rhs[i] <= work->feastol) continue;
    if (minj < 0 && maxj < 0) continue;
    int32_t enter;
    T step;
    // When both kinds of candidate exist, the smaller of the two steps is taken: minr 2 and maxr 3
    // give step 2, minr 2 and maxr 1 give step 1. No column at value 0 then passes its sign
    // change.
    if (minj >= 0 && (maxj < 0 || maxr >= minr)) {
      enter = minj;
      step = minr;
    } else {
      enter = maxj;
      step = maxr;
    }
    head[pos] = enter;
    work->vstat[enter] = pos;
    work->vstat[n + i] = VSTAT_LOWER;
    d[n + i] = step;
    d[enter] = 0;
    for (int64_t t = b; t < e; t++) {
      const int32_t k = work->rowind[t];
      if (k == enter) continue;
      d[k] += static_cast<T>(work->rowval[t]) * step;
      // A column whose reduced cost changed sign moves to the bound that fits it. At its upper
      // bound with -3, an entry of 2 and a step of 2 give 1, so it goes to the lower bound. Fixed
      // columns keep their status.
      if (d[k] >= 0 && work->vstat[k] == VSTAT_UPPER) {
        work->vstat[k] = VSTAT_LOWER;
      } else if (d[k] < 0 && work->vstat[k] == VSTAT_LOWER) {
        work->vstat[k] = VSTAT_UPPER;
      }
    }
    (*pivots)++;
  }
  return 0;
}

// Returns 0 early for a dual warm start, piecewise-linear terms, earlier iterations, disabled
// presolve or fewer than 100000 columns. Otherwise one scan over the columns gathers the counts
// that decide between the two forms.
template <typename T>
int spxauxphase1form(const spxwork *work, int32_t infinitelower) {
  const ZLVenv *env = work->env;
  const ZLVmodel *model = work->model;
  const int32_t n = work->n, m = work->m;
  const bool dualstart = model != nullptr && model->warmstart != nullptr && lphasstartvecs(model) &&
                         model->warmstart->startstate == 4;
  if (dualstart || work->exactnorm > 0 || work->pwl != nullptr || n < 100000 || env == nullptr ||
      env->par[P_Presolve].i == 0 || work->iterbase > 0 || env->par[P_PrePasses].i == 0)
    return 0;
  const double inf = work->infbound;
  const T *d = spxwidthof<T>(const_cast<spxwork *>(work)).dj;
  int64_t boxed = 0, bigcost = 0, dinf = 0;
  double largest = 0;
  for (int32_t j = 0; j < n; j++) {
    const double l = work->lb[j], u = work->ub[j];
    const bool finl = l > -inf, finu = u < inf;
    if (finl && finu) boxed++;
    if (finl) largest = std::fmax(largest, -l);
    if (finu) largest = std::fmax(largest, u);
    if (std::fabs(work->cost[j]) >= 1e6) bigcost++;
    // Counts nonbasic columns with exactly one finite bound whose reduced cost would need the
    // infinite one. Boxed columns are left out, as they can switch sides.
    if (work->vstat[j] < 0 && (finl || finu)) {
      const double dj = static_cast<double>(d[j]);
      if ((!finu && dj < -work->opttol) || (!finl && dj > work->opttol)) dinf++;
    }
  }
  if (largest >= 1e9 || (largest >= 1e6 && bigcost > 0)) return 0;
  // The count is compared by its square: with 100000 columns, 317 dual infeasible ones are enough,
  // while 316 give only 99856.
  if (n <= dinf * dinf && boxed > 0) return 1;
  // With 1000 rows this asks for more than 110 columns without a lower bound. Form 1 is chosen
  // once at least 30 percent of the columns are boxed.
  if (infinitelower > 0.1 * m + 10 && dinf > 0) return boxed >= 0.3 * n ? 1 : 2;
  return 0;
}

// The template bodies are visible only in this source file, so both widths have to be instantiated
// here for other files to link.
template int spxlpcrash<double>(spxwork *, int32_t, int32_t, int32_t *, workctr *);
template int spxlpcrash<long double>(spxwork *, int32_t, int32_t, int32_t *, workctr *);
template int spxdualcrasheq<double>(spxwork *, int32_t *);
template int spxdualcrasheq<long double>(spxwork *, int32_t *);
template int spxineqcrash<double>(spxwork *, int32_t *);
template int spxineqcrash<long double>(spxwork *, int32_t *);
template int spxauxphase1form<double>(const spxwork *, int32_t);
template int spxauxphase1form<long double>(const spxwork *, int32_t);

}  // namespace zelvon
