// Sifting: the start from the dual simplex, the start classification and artificial rows, the
// passes (working set, sub-model build and solve, pricing of the outside columns, blend of the
// reduced costs) and the hand-over to the simplex driver.
#include "lp/primal/sifting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "lp/concurrent/conclp.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxsolve.h"
#include "lp/factor/lusolve.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "model/update/warmstart.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t OUTSIDE = 10;        // offset of the outside columns' statuses
constexpr int32_t MAXPASSES = 50;      // sub-problems solved at most
constexpr double ARTCOST = 1e6;        // cost of an artificial column
constexpr double SMALLDJ = 1e-4;       // reduced cost that keeps a column in the working set
constexpr double NOOBJ = 1e100;        // previous objective before the first sub-problem
constexpr double TINY = 1e-13;         // reduced costs below it count as zero

// Sub-methods.
constexpr int32_t SUB_CONCURRENT = -1;
constexpr int32_t SUB_PRIMAL = 0;
constexpr int32_t SUB_DUAL = 1;
constexpr int32_t SUB_BARRIER = 2;

// The settings of the environment that the sub-problem solves change.
constexpr parid SAVEDPARS[] = {P_OutputFlag, P_Method,           P_ScaleFlag,
                               P_Quad,       P_Presolve,         P_Sifting,
                               P_ZELV_PAR_DUMP, P_ZELV_PAR_EXACTNORM, P_SimplexPricing,
                               P_Cutoff};

bool finite(double v, double inf) { return std::fabs(v) < inf; }

// An owned array of the environment, freed with the holder.
template <typename V>
struct envarray {
  ZLVenv *env;
  V *p = nullptr;
  explicit envarray(ZLVenv *e) : env(e) {}
  envarray(const envarray &) = delete;
  envarray &operator=(const envarray &) = delete;
  ~envarray() { envfree(env, p); }
  bool get(int64_t count) {
    envfree(env, p);
    p = static_cast<V *>(envmalloc(env, sizeof(V) * static_cast<size_t>(std::max<int64_t>(1,
                                                                                     count))));
    return p != nullptr;
  }
  V &operator[](int64_t k) { return p[k]; }
  const V &operator[](int64_t k) const { return p[k]; }
};

// The state of one sifting call.
struct siftstate {
  ZLVenv *env;
  envarray<double> saved;     // n + m: reduced costs at the start of the pass
  envarray<int32_t> rowmark;  // m
  envarray<char> sense;       // m: '>' replaced by '<' (only when some row has '>')
  envarray<double> resid;     // m: start residual, then the sub-model's right-hand sides
  envarray<double> y;         // m: duals of the sub-model's basis
  envarray<int32_t> colmap;   // sub-model column -> LP variable (n + i: artificial of row i)
  envarray<int32_t> subpos;   // n: LP column -> sub-model column, -1 outside
  envarray<int32_t> artpos;   // m: row -> sub-model artificial column, -1 none
  envarray<double> keys;      // n: scan keys
  envarray<int32_t> cand;     // n: scan candidates
  // Sub-model arrays.
  envarray<int64_t> vbeg;
  envarray<int32_t> vlen;
  envarray<int32_t> vind;
  envarray<double> vval;
  envarray<double> obj;
  envarray<double> lb;
  envarray<double> ub;
  envarray<int32_t> vbasis;
  envarray<int32_t> cbasis;
  envarray<double> rcstart;
  envarray<double> pistart;
  envarray<double> artx;
  // Weight list in LP numbering (n + m + i: the artificial of row i).
  envarray<int32_t> wvar;
  envarray<double> wval;
  int32_t nweights = 0;
  bool weights = false;  // a weight list is handed on
  envarray<int32_t> normidx;
  envarray<double> normval;
  // The start of a concurrent sub-problem solve (columns, then rows).
  envarray<int32_t> startbasis;
  envarray<double> starty;
  envarray<double> colnorms;
  envarray<double> rownorms;
  ZLVmodel *sub = nullptr;
  int32_t subcols = 0;  // structural sub-model columns
  int32_t subarts = 0;  // artificial sub-model columns

  explicit siftstate(ZLVenv *e)
      : env(e),
        saved(e),
        rowmark(e),
        sense(e),
        resid(e),
        y(e),
        colmap(e),
        subpos(e),
        artpos(e),
        keys(e),
        cand(e),
        vbeg(e),
        vlen(e),
        vind(e),
        vval(e),
        obj(e),
        lb(e),
        ub(e),
        vbasis(e),
        cbasis(e),
        rcstart(e),
        pistart(e),
        artx(e),
        wvar(e),
        wval(e),
        normidx(e),
        normval(e),
        startbasis(e),
        starty(e),
        colnorms(e),
        rownorms(e) {}
  siftstate(const siftstate &) = delete;
  siftstate &operator=(const siftstate &) = delete;
  ~siftstate() { ZLVfreemodel(sub); }
};

// How sifting ends: a normal end rebuilds the row copy, a stop (cutoff or limit) resets it.
enum class siftend { normal, stop, error };

// Keeps the k best of count candidates (largest key) when there are more than k; returns the
// number kept and adds the sort's work units to *units.
int32_t keepbest(int32_t count, int32_t k, double *keys, int32_t *cand, double *units) {
  if (count <= k) return count;
  sortdbldesci(count, keys, cand);
  *units += 5.0 * count * std::log2(static_cast<double>(count)) + 1.5 * k;
  return k;
}

// Duals y = B^-T c_B / scale of the sub-model's basis with its factor of width U.
template <typename U>
bool subduals(spxwork *sw, double scale, double *y, workctr *wc) {
  lufactor<U> *f = spxfactorof<U>(sw);
  if (f == nullptr || f->basishead == nullptr) return false;
  const int32_t m = sw->m;
  spxwidth<U> &v = spxwidthof<U>(sw);
  luvec<U> *in = &v.colin, *out = &v.col2in;
  for (int32_t i = 0; i <= m; i++) {
    in->val[i] = 0;
    out->val[i] = 0;
  }
  for (int32_t k = 0; k < m; k++) in->val[k] = static_cast<U>(sw->cost[f->basishead[k]] / scale);
  in->count = -1;
  out->count = 0;
  lubtran(f, in, out, wc);
  for (int32_t i = 0; i < m; i++) y[i] = 0;
  if (out->count < 0) {
    for (int32_t i = 0; i < m; i++) y[i] = static_cast<double>(out->val[i]);
  } else {
    for (int32_t t = 0; t < out->count; t++) y[out->idx[t]] = static_cast<double>(out->val[t]);
  }
  // Leave both vectors zeroed for their next user.
  for (int32_t i = 0; i <= m; i++) {
    in->val[i] = 0;
    out->val[i] = 0;
  }
  in->count = 0;
  out->count = 0;
  return true;
}

// The status the LP column j of a sub-model column k holds after the solve: a column the model
// store keeps negated reports its upper bound as the lower one.
int32_t substatus(const ZLVmodel *sub, int32_t k, int32_t st) {
  const mdldata *d = sub->data;
  if (d != nullptr && k < d->numvars && mdlcolnegated(d, k)) {
    if (st == VSTAT_LOWER) return VSTAT_UPPER;
    if (st == VSTAT_UPPER) return VSTAT_LOWER;
  }
  return st;
}

// The sub-model's solve by the concurrent LP optimizer: its start (statuses, reduced costs and,
// with a weight list, dual norms, each columns then rows) is gathered from the state's arrays.
// *winner receives the Method of the winning job (-1 without a winner). 0 or an error code.
int concurrentsub(siftstate &s, ZLVmodel *sub, int32_t n, int32_t m, bool withweights, workctr *wc,
                  int32_t *winner) {
  const int32_t ncols = sub->data->numvars;
  const int64_t len = static_cast<int64_t>(ncols) + m;
  if (!s.startbasis.get(len) || !s.starty.get(len)) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t q = 0; q < ncols; q++) {
    s.startbasis[q] = s.vbasis[q];
    s.starty[q] = s.rcstart[q];
  }
  for (int32_t i = 0; i < m; i++) {
    s.startbasis[ncols + i] = s.cbasis[i];
    s.starty[ncols + i] = s.pistart[i];
  }
  concsiftstart start{s.startbasis.p, nullptr, nullptr, nullptr, s.starty.p};
  if (withweights) {
    // Norms of the basic variables from the weight list; the others are never read.
    if (!s.colnorms.get(ncols) || !s.rownorms.get(m)) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t q = 0; q < ncols; q++) s.colnorms[q] = 1.0;
    for (int32_t i = 0; i < m; i++) s.rownorms[i] = 1.0;
    for (int32_t t = 0; t < s.nweights; t++) {
      const int32_t v = s.wvar[t];
      if (v < n) {
        if (s.subpos[v] >= 0) s.colnorms[s.subpos[v]] = s.wval[t];
      } else if (v < n + m) {
        s.rownorms[v - n] = s.wval[t];
      } else if (s.artpos[v - n - m] >= 0) {
        s.colnorms[s.artpos[v - n - m]] = s.wval[t];
      }
    }
    start.colnorms = s.colnorms.p;
    start.rownorms = s.rownorms.p;
  }
  ZLVenv *env = sub->env;
  int won = -1;
  const int rc = conclpsolve(sub, sub, SUB_DUAL, env->par[P_ConcurrentMethod].i, &start, &won, wc);
  *winner = won;
  return rc;
}

void dualstartwarning(ZLVenv *env) {
  logmsg(env, "\n");
  logmsg(env, "Warning: unable to find a good dual feasible start for sifting\n");
  logmsg(env, "\n");
}

}  // namespace

void siftlogheader(ZLVenv *env, int32_t submethod, int32_t pass, const workctr *wc, double pivots,
                   double primalobj, double dualobj) {
  if (pass == 0) {
    const char *word = submethod == SUB_CONCURRENT ? "simplex"
                       : submethod == SUB_PRIMAL   ? "primal simplex"
                       : submethod == SUB_DUAL     ? "dual simplex"
                                                   : "barrier";
    logmsg(env, "\n");
    logmsg(env, "Starting sifting (using %s for sub-problems)...\n", word);
    logmsg(env, "\n");
    logmsg(env, "    Iter     Pivots    Primal Obj      Dual Obj        Time\n");
  }
  char primal[32];
  if (primalobj >= 1e98) {
    std::snprintf(primal, sizeof primal, "%s", "infinity   ");
  } else if (primalobj <= -1e98) {
    std::snprintf(primal, sizeof primal, "%s", "-infinity   ");
  } else {
    std::snprintf(primal, sizeof primal, "%14.7e", primalobj);
  }
  const double secs = wc != nullptr && wc->starttime >= 0 ? walltime() - wc->starttime : 0.0;
  logmsg(env, "    %4d    %7.0f  %14s  %14.7e  %5.0fs\n", pass, pivots, primal, dualobj, secs);
}

void siftrestorevstat(int32_t m, int32_t n, int32_t *vstat, int32_t artstate,
                      const int32_t *rowmark) {
  for (int32_t j = 0; j < n; j++) {
    if (vstat[j] < -OUTSIDE) vstat[j] += OUTSIDE;
  }
  if (artstate != 0 || rowmark == nullptr) return;
  for (int32_t i = 0; i < m; i++) {
    if (rowmark[i] != 0) vstat[n + i] = 0;
  }
}

template <typename T>
int siftsolve(ZLVmodel *model, int *algo, workctr *wc) {
  spxwork *w = model->lpwork;
  ZLVenv *env = model->env;
  const int32_t m = w->m, n = w->n;
  const int64_t nm = static_cast<int64_t>(n) + m;
  const double inf = w->infbound;
  const double feastol = w->feastol;
  const double rate = wc->rate;
  parsaver settings(env);

  // The sub-problem solves change these settings; they are written back after every solve and
  // on exit.
  for (parid id : SAVEDPARS) {
    if (settings.save(id) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const int32_t siftpar = env->par[P_Sifting].i;

  // Sifting starts from a dual feasible basis: the dual simplex runs until it has one (status
  // SPX_SIFTSTART); any other end leaves sifting out.
  *algo = 1;
  int rc = spxdualsel(model, wc);
  if (rc != 0 || w->status != SPX_SIFTSTART) {
    w->siftmode = 0;
    if (siftpar >= 1) dualstartwarning(env);
    return rc;
  }

  // Work arrays. The sub-models state rows of sense '>' as '<' (they are stored negated).
  w->status = SPX_RUNNING;
  siftstate s(env);
  spxdualrec *dr = spxdualrecof(w);
  T *dj = spxwidthof<T>(w).dj;
  int32_t *mark = w->sblist;  // working-set marks, zero between uses
  int32_t *vstat = w->vstat;
  bool anygreater = false;
  for (int32_t i = 0; i < m; i++) anygreater = anygreater || w->rowsense[i] == '>';
  bool ok = dr != nullptr && dr->costshift != nullptr && s.saved.get(nm) && s.rowmark.get(m) &&
            s.resid.get(m) && s.y.get(m) && s.subpos.get(n) && s.artpos.get(m) &&
            s.keys.get(n) && s.cand.get(n) && s.artx.get(m);
  if (ok && anygreater) ok = s.sense.get(m);
  if (!ok) {
    w->siftmode = 0;
    w->status = ZLV_ERROR_OUT_OF_MEMORY;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double *shift = dr->costshift;
  for (int32_t i = 0; i < m; i++) s.rowmark[i] = 1;
  if (anygreater) {
    for (int32_t i = 0; i < m; i++) s.sense[i] = w->rowsense[i] == '>' ? '<' : w->rowsense[i];
  }
  const char *subsense = anygreater ? s.sense.p : w->rowsense;
  int32_t *rowmark = s.rowmark.p;
  double *r = s.resid.p;

  // The residual r = b - Ax of a guessed point: nonbasic columns at their bound, basic ones at
  // the bound their coefficients favour. A basic column that may move without bound toward its
  // rows marks them covered (-1): it can satisfy them, so they need no artificial column.
  for (int32_t i = 0; i < m; i++) r[i] = w->rhs[i];
  for (int32_t j = 0; j < n; j++) {
    const int32_t st = vstat[j];
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    const double lo = w->lb[j], up = w->ub[j];
    bool take = false;
    double x = 0;
    auto cover = [&] {
      for (int64_t t = b; t < e; t++) rowmark[w->colind[t]] = -1;
    };
    if (st == VSTAT_LOWER || st == VSTAT_FIXED) {
      take = true;
      x = lo;
    } else if (st == VSTAT_UPPER) {
      take = true;
      x = up;
    } else if (st >= 0) {
      if (b == e) {
        take = finite(up, inf);
        x = up;
      } else {
        int32_t P = 0, N = 0;
        for (int64_t t = b; t < e; t++) {
          const bool eq = w->rowsense[w->colind[t]] == '=';
          if (eq || w->colval[t] > 0) P++;
          if (eq || w->colval[t] <= 0) N++;
        }
        if (P == 0) {
          if (finite(up, inf)) {
            take = true;
            x = up;
          } else {
            cover();
          }
        } else if (N == 0) {
          if (finite(lo, inf)) {
            take = true;
            x = lo;
          } else {
            cover();
          }
        } else if (P < N && finite(up, inf)) {
          take = true;
          x = up;
        } else if (finite(lo, inf)) {
          take = true;
          x = lo;
        }
      }
    }
    if (take && x != 0 && finite(x, inf)) {
      for (int64_t t = b; t < e; t++) r[w->colind[t]] -= w->colval[t] * x;
    }
  }

  // Rows the guessed point violates keep mark 1 and count in V; the others drop to 0. E counts
  // the equality rows.
  int32_t V = 0, E = 0;
  for (int32_t i = 0; i < m; i++) {
    if (rowmark[i] == -1) continue;
    const bool eq = w->rowsense[i] == '=';
    E += eq ? 1 : 0;
    const bool violated = eq ? std::fabs(r[i]) >= feastol : r[i] <= -feastol;
    if (violated) {
      V++;
    } else {
      rowmark[i] = 0;
    }
  }

  // Without violated rows no artificial column is needed (artstate 1). An LP of inequalities
  // first tries to repair its violated rows: a nonbasic column moves to its other bound where
  // that satisfies more rows than it breaks, and joins the working set.
  int32_t artstate = V == 0 ? 1 : -1;
  if (V > 0 && E == 0) {
    for (int32_t j = 0; j < n && V > 0; j++) {
      const int32_t st = vstat[j];
      if (st != VSTAT_LOWER && st != VSTAT_UPPER) continue;
      const double t = st == VSTAT_LOWER ? w->ub[j] - w->lb[j] : w->lb[j] - w->ub[j];
      // A move to an infinite lower bound cannot be applied to the residual.
      if (t == 0 || t <= -inf) continue;
      const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
      int32_t gain = 0;
      if (t >= inf) {
        int32_t count = 0, had = 0;
        bool allneg = true;
        for (int64_t k = b; k < e; k++) {
          const int32_t i = w->colind[k];
          if (rowmark[i] == -1) continue;
          count++;
          had += rowmark[i] == 1 ? 1 : 0;
          if (w->colval[k] >= 0 || w->rowsense[i] == '=') allneg = false;
        }
        if (allneg && count > 0) {
          for (int64_t k = b; k < e; k++) rowmark[w->colind[k]] = -1;
          gain = had;
        }
      } else {
        int32_t balance = 0;
        for (int64_t k = b; k < e; k++) {
          const int32_t i = w->colind[k];
          if (rowmark[i] == -1) continue;
          const double v = r[i] - w->colval[k] * t;
          if (rowmark[i] == 1 && v > -feastol) balance++;
          if (rowmark[i] == 0 && v <= -feastol) balance--;
        }
        if (balance > 0) {
          for (int64_t k = b; k < e; k++) {
            const int32_t i = w->colind[k];
            if (rowmark[i] == -1) continue;
            r[i] -= w->colval[k] * t;
            rowmark[i] = r[i] <= -feastol ? 1 : 0;
          }
          gain = balance;
        }
      }
      if (gain > 0) {
        mark[j] = 1;
        V -= gain;
      }
    }
  }

  // Final row marks, used as the coefficient of the row's artificial column (+1 or -1; 0 for a
  // row that needs none, covered rows included).
  for (int32_t i = 0; i < m; i++) {
    if (rowmark[i] == -1) {
      rowmark[i] = 0;
    } else if (rowmark[i] == 1 && r[i] < -feastol) {
      rowmark[i] = -1;
    }
  }
  workadd(wc, 2.0 * static_cast<double>(w->nnz) * rate);

  // While artificial columns are present the sub-models' costs are scaled to about 1000 at most,
  // so that the cost of an artificial column still dominates them.
  double scale = 1.0;
  if (artstate < 1) {
    double mb = 0, mn = 0;
    for (int32_t j = 0; j < n; j++) {
      const double c = std::fabs(w->cost[j]);
      if (vstat[j] >= 0) {
        mb = std::max(mb, c);
      } else {
        mn = std::max(mn, c);
      }
    }
    const double M = std::max(mb, 0.01 * mn);
    if (M > 1000) scale = 1000 / M;
  }

  // The method of the sub-problems (automatic: concurrent with several threads, primal for
  // derived data of kind 4, else dual). Dual sub-problems with steepest-edge pricing start from
  // the weights of the current basic variables.
  int32_t submethod;
  const int32_t siftmethod = env->par[P_SiftMethod].i;
  if (siftmethod == -1) {
    const mdldata *d = mdlsolvedata(model);
    submethod = threadcount(env) > 1 ? SUB_CONCURRENT
                : d != nullptr && d->state == 4 ? SUB_PRIMAL
                                                : SUB_DUAL;
  } else {
    submethod = siftmethod;
  }
  if ((submethod == SUB_CONCURRENT || submethod == SUB_DUAL) && w->pricerule == 1 &&
      dr->weights != nullptr) {
    if (!s.wvar.get(m) || !s.wval.get(m) || !s.normidx.get(m) || !s.normval.get(m)) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      for (int64_t j = 0; j < nm && s.nweights < m; j++) {
        if (vstat[j] < 0 || vstat[j] >= m) continue;
        s.wvar[s.nweights] = static_cast<int32_t>(j);
        s.wval[s.nweights++] = dr->weights[vstat[j]];
      }
      s.weights = true;
    }
  }

  // The passes.
  double prevobj = NOOBJ;
  int32_t passes = 0, stall = 0;
  bool converged = false;
  const T *secondscan = nullptr;
  siftend end = siftend::normal;
  bool building = false;  // an error arose while a sub-model was built
  bool offset = false;    // the outside offset is in force
  for (; rc == 0;) {
    // The previous sub-model goes; the target size W of the working set grows with the column to
    // row ratio, and after ten passes with the pass count.
    ZLVfreemodel(s.sub);
    s.sub = nullptr;
    const double dm = m, dn = n;
    const double a = dm * static_cast<double>(w->nnz) / dn;
    double B;
    if (std::trunc(a) < 1.5 * dm) {
      B = std::trunc(1.5 * dm);
    } else {
      B = std::min({std::trunc(a), std::trunc(7 * dm), std::trunc(dn / 4)});
    }
    double W = std::max(std::trunc(dm * std::pow(dn / dm, 0.35)), B);
    if (passes >= 11) W = std::trunc(0.1 * passes * W);

    // R rows need an artificial column; S columns must stay in the working set (basic ones and
    // those whose reduced cost is nearly attractive).
    int32_t R = 0;
    if (artstate < 1) {
      for (int32_t i = 0; i < m; i++) R += rowmark[i] != 0 ? 1 : 0;
    }
    double units = artstate < 1 ? 0.5 * dm : 0.0;
    int32_t S = 0;
    for (int32_t j = 0; j < n; j++) {
      const int32_t st = vstat[j];
      if (mark[j] == 0 && st > VSTAT_FREE && (st >= 0 || dj[j] < T(SMALLDJ))) mark[j] = 2;
      S += mark[j] != 0 ? 1 : 0;
    }
    units += S + 2 * dn;

    // When the must-include set is too large, a small random cost shift of the nonbasic columns
    // frees some of them.
    if (S + R > 2 * W) {
      w->shiftstate = 3;
      for (int32_t j = 0; j < n; j++) {
        const int32_t st = vstat[j];
        if (st != VSTAT_LOWER && st != VSTAT_UPPER) continue;
        const double p = 0.001 * rngdbl(&model->randstate) + 0.0003;
        shift[j] += st == VSTAT_LOWER ? p : -p;
        dj[j] += static_cast<T>(p);
        if (mark[j] == 2 && dj[j] >= T(SMALLDJ)) {
          mark[j] = 0;
          S--;
        }
      }
      units += 4 * dn;
    }

    // Too many columns must stay: sifting does not pay, the simplex finishes on the full LP.
    if (S + R > std::trunc(dn / 4)) {
      workadd(wc, units * rate);
      spxrowcopyreset(w->rowcopy);
      end = siftend::normal;
      break;
    }

    // Columns of the most negative reduced costs fill the room; after a stalled or converging
    // pass half of it goes to the most negative reduced costs of the previous pricing.
    const double Q = W - S + R;
    if (Q >= 1) {
      const int32_t Q1 = static_cast<int32_t>(secondscan != nullptr ? std::floor(Q / 2) : Q);
      int32_t count = 0;
      for (int32_t j = 0; j < n; j++) {
        if (vstat[j] > VSTAT_FREE && mark[j] == 0 && dj[j] < static_cast<T>(1e6 / scale)) {
          s.cand[count] = j;
          s.keys[count++] = -static_cast<double>(dj[j]);
        }
      }
      units += count + 2 * dn;
      const int32_t kept = keepbest(count, Q1, s.keys.p, s.cand.p, &units);
      for (int32_t k = 0; k < kept; k++) mark[s.cand[k]] = 1;
      units += kept;
      if (secondscan != nullptr && Q1 >= 2) {
        count = 0;
        for (int32_t j = 0; j < n; j++) {
          if (vstat[j] > VSTAT_FREE && mark[j] == 0 && secondscan[j] < T(0)) {
            s.cand[count] = j;
            s.keys[count++] = -static_cast<double>(secondscan[j]);
          }
        }
        units += 2 * dn + 1.5 * count;
        const int32_t kept2 = keepbest(count, Q1, s.keys.p, s.cand.p, &units);
        for (int32_t k = 0; k < kept2; k++) mark[s.cand[k]] = 1;
        units += 1.5 * kept2;
      }
    }

    // The working set; an empty one means nothing is left to price in.
    int32_t C = 0;
    int64_t cnnz = 0;
    for (int32_t j = 0; j < n; j++) {
      if (mark[j] == 0) continue;
      C++;
      cnnz += w->colcnt[j];
    }
    units += C + dn;
    workadd(wc, units * rate);
    if (C == 0) {
      end = siftend::normal;
      break;
    }

    // Build the sub-model: the working-set columns, the artificial columns, and a right-hand side
    // from which the outside columns at their bounds are taken out. D gathers the dual objective
    // of the current reduced costs, a bound for the log line and the cutoff test.
    const int32_t A = artstate < 1 ? R : 0;
    const int32_t ncols = C + A;
    const int64_t subnnz = cnnz + A;
    building = true;
    if (!s.vbeg.get(ncols + 1) || !s.vlen.get(ncols) || !s.vind.get(subnnz) ||
        !s.vval.get(subnnz) || !s.obj.get(ncols) || !s.lb.get(ncols) || !s.ub.get(ncols) ||
        !s.colmap.get(ncols) || !s.vbasis.get(ncols) || !s.cbasis.get(m) ||
        !s.rcstart.get(ncols) || !s.pistart.get(m)) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    for (int32_t i = 0; i < m; i++) r[i] = w->rhs[i];
    double D = 0;
    int32_t k = 0;
    int64_t pos = 0;
    double walk = 2 * dn;
    for (int32_t j = 0; j < n; j++) {
      const int32_t st = vstat[j];
      const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
      const double d = static_cast<double>(dj[j]);
      if (mark[j] == 0) {
        s.subpos[j] = -1;
        s.saved[j] = d;
        double x = 0;
        if ((st == VSTAT_LOWER || st == VSTAT_FIXED) && w->lb[j] != 0) x = w->lb[j];
        if (st == VSTAT_UPPER && w->ub[j] != 0) x = w->ub[j];
        if (x != 0 && finite(x, inf)) {
          for (int64_t t = b; t < e; t++) r[w->colind[t]] -= w->colval[t] * x;
          D += w->cost[j] * x;
          walk += 1.5 * (e - b);
        }
        if (st > VSTAT_FREE) vstat[j] = st - OUTSIDE;
        continue;
      }
      s.saved[j] = st == VSTAT_UPPER ? -d : d;
      if (st == VSTAT_LOWER) {
        if (d > 0) D += d * w->lb[j];
      } else if (st == VSTAT_UPPER) {
        if (d > 0) D -= d * w->ub[j];
      } else if (d > TINY) {
        D += d * w->lb[j];
      } else if (d < -TINY) {
        D += d * w->ub[j];
      }
      s.subpos[j] = k;
      s.colmap[k] = j;
      s.vbeg[k] = pos;
      s.vlen[k] = static_cast<int32_t>(e - b);
      for (int64_t t = b; t < e; t++, pos++) {
        s.vind[pos] = w->colind[t];
        s.vval[pos] = w->colval[t];
      }
      s.obj[k] = (w->cost[j] + shift[j]) * scale;
      s.lb[k] = w->lb[j];
      s.ub[k] = w->ub[j];
      walk += 6 + 2.5 * (e - b);
      k++;
    }
    offset = true;
    for (int32_t i = 0; i < m; i++) {
      s.saved[n + i] = static_cast<double>(dj[n + i]);
      D -= static_cast<double>(dj[n + i]) * r[i];
    }
    const double dualvalue = D / w->objscale + w->objcon;
    for (int32_t i = 0; i < m; i++) s.artpos[i] = -1;
    for (int32_t i = 0; i < m && A > 0; i++) {
      if (rowmark[i] == 0) continue;
      s.artpos[i] = k;
      s.colmap[k] = n + i;
      s.vbeg[k] = pos;
      s.vlen[k] = 1;
      s.vind[pos] = i;
      s.vval[pos++] = rowmark[i];
      s.obj[k] = ARTCOST;
      s.lb[k] = 0;
      s.ub[k] = inf;
      k++;
    }
    s.vbeg[ncols] = pos;
    s.subcols = C;
    s.subarts = A;
    workadd(wc, (walk + 10.0 * ncols + 4.0 * (static_cast<double>(subnnz) + m)) * rate);
    rc = mdlloadcsc(env, &s.sub, 0, 0, "siftsub", ncols, 0.0, m, 1, s.obj.p, subsense, r,
                    s.vbeg.p, s.vlen.p, s.vind.p, s.vval.p, s.lb.p, s.ub.p, nullptr, 0, nullptr,
                    nullptr, nullptr, nullptr, nullptr, 0);
    if (env->cb != nullptr) env->cb->solvemodel = model;
    if (rc != 0) break;
    for (int32_t j = 0; j < n; j++) mark[j] = 0;
    workadd(wc, (dn + 2.0 * static_cast<double>(subnnz) + 6.0 * ncols + 3.0 * dm) * rate);
    building = false;

    // Start statuses and reduced costs of the sub-model from the current ones (not for a barrier
    // sub-problem, which takes none).
    if (submethod != SUB_BARRIER) {
      for (int32_t q = 0; q < C; q++) {
        const int32_t j = s.colmap[q];
        s.vbasis[q] = vstat[j];
        s.rcstart[q] = static_cast<double>(dj[j]);
      }
      for (int32_t q = C; q < ncols; q++) {
        s.vbasis[q] = artstate == -1 ? VSTAT_LOWER : 0;
        s.rcstart[q] = artstate == -1 ? 0.0 : ARTCOST;
      }
      for (int32_t i = 0; i < m; i++) {
        s.cbasis[i] = vstat[n + i];
        s.pistart[i] = static_cast<double>(dj[n + i]);
      }
    }

    // Log line, and the values a callback sees.
    siftlogheader(env, submethod, passes, wc, w->iterbase + w->iters, w->objsense * prevobj,
                  w->objsense * dualvalue);
    w->objval = dualvalue;
    w->priminf = artstate < 1 ? R : 0;
    w->dualinf = 0;

    // Callback and limits.
    if (env->log.usercb != nullptr && env->internalcb.fn == nullptr) {
      rc = cbinvoke(env, nullptr, CB_WHERE_SIMPLEX, nullptr, 0, wc);
      if (rc != 0) break;
    }
    int lim = limitcheck(env, wc);
    if (lim == 0) lim = spxchecklimits(w, wc);
    if (lim != 0) w->status = lim;

    // Once no artificial column is left, the Lagrangian bound of the saved duals may prove the
    // cutoff: a dual sign that allows an unbounded direction leaves it at -1e100.
    if (artstate == 1 && w->shiftstate < 2 && w->cutoff < dualvalue && w->cutoff < prevobj) {
      const double tol = std::min(1e-6, w->opttol);
      const double *q = s.saved.p + n;
      double L = 0;
      bool bounded = true;
      for (int32_t i = 0; i < m && bounded; i++) {
        if (w->rowsense[i] != '=' && q[i] < -tol) bounded = false;
        L -= q[i] * w->rhs[i];
      }
      for (int32_t j = 0; j < n && bounded; j++) {
        double g = w->cost[j];
        const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
        for (int64_t t = b; t < e; t++) g += w->colval[t] * q[w->colind[t]];
        if ((g < -tol && !finite(w->ub[j], inf)) || (g > tol && !finite(w->lb[j], inf))) {
          bounded = false;
        } else if (g < 0) {
          L += g * w->ub[j];
        } else if (g > 0) {
          L += g * w->lb[j];
        }
      }
      if (!bounded) L = -1e100;
      const double bound = L / w->objscale + w->objcon;
      if (bound > w->cutoff) {
        w->status = ZLV_CUTOFF;
        w->objbound = bound;
      }
    }

    // A limit, the callback or the cutoff ended the solve.
    if (w->status != SPX_RUNNING) {
      end = siftend::stop;
      break;
    }

    // Solve the sub-model on the LP's environment with the sub-problem settings: without scaling,
    // presolve, nested sifting or cutoff, in the LP's number width.
    settings.setint(P_ScaleFlag, 0);
    settings.setint(P_Presolve, 0);
    settings.setint(P_Sifting, -2);
    settings.setdbl(P_Cutoff, 1e100);
    settings.setint(P_ZELV_PAR_DUMP, 0);
    settings.setint(P_Quad, w->quad != 0 ? 1 : 0);
    settings.setint(P_OutputFlag, w->logflag > 2 ? 1 : -1);
    ZLVmodel *sub = s.sub;
    int32_t winner = submethod;
    const bool withweights = s.weights && s.nweights > 0;
    if (submethod == SUB_CONCURRENT) {
      // The dual simplex (from the start statuses, the reduced-cost start and the weights)
      // races the primal simplex (from the start statuses); the first to finish wins.
      rc = concurrentsub(s, sub, n, m, withweights, wc, &winner);
    } else if (submethod == SUB_DUAL) {
      if (withweights) {
        settings.setint(P_ZELV_PAR_EXACTNORM, 1);
        settings.setint(P_SimplexPricing, 1);
        rc = mdlsetbasis(sub, s.vbasis.p, s.cbasis.p);
        int32_t ncolnorms = 0, nrownorms = 0;
        // Column norms first, then the row norms at the back of the same arrays.
        for (int32_t t = 0; t < s.nweights; t++) {
          const int32_t v = s.wvar[t];
          int32_t q = -1;
          if (v < n) {
            q = s.subpos[v];
          } else if (v >= n + m) {
            q = s.artpos[v - n - m];
          }
          if (q >= 0) {
            s.normidx[ncolnorms] = q;
            s.normval[ncolnorms++] = s.wval[t];
          }
        }
        for (int32_t t = 0; t < s.nweights; t++) {
          const int32_t v = s.wvar[t];
          if (v >= n && v < n + m) {
            s.normidx[m - 1 - nrownorms] = v - n;
            s.normval[m - 1 - nrownorms++] = s.wval[t];
          }
        }
        if (rc == 0 && ncolnorms > 0) {
          rc = mdlsetdualnorms(sub, 0, ncolnorms, s.normidx.p, s.normval.p, WARM_VNORMS);
        }
        if (rc == 0 && nrownorms > 0) {
          rc = mdlsetdualnorms(sub, 0, nrownorms, s.normidx.p + (m - nrownorms),
                               s.normval.p + (m - nrownorms), WARM_CNORMS);
        }
        if (rc == 0) rc = mdlupdate(sub);
        if (rc == 0) {
          rc = spxsolve(sub, 1, nullptr, nullptr, nullptr, nullptr, s.rcstart.p, s.pistart.p, wc);
        }
      } else {
        rc = spxsolve(sub, 1, s.vbasis.p, s.cbasis.p, nullptr, nullptr, s.rcstart.p, s.pistart.p,
                      wc);
      }
    } else if (submethod == SUB_PRIMAL) {
      rc = spxsolve(sub, 0, s.vbasis.p, s.cbasis.p, nullptr, nullptr, nullptr, nullptr, wc);
    } else {
      settings.setint(P_Method, 2);
      rc = optsolve(sub, wc);
    }
    settings.restore();
    if (env->cb != nullptr) env->cb->solvemodel = model;
    if (rc != 0) break;
    const int32_t pass = passes++;

    // A limit ends the whole solve; any end other than optimal leaves the rest to the simplex.
    spxwork *sw = sub->lpwork;
    const int32_t substat = sub->status;
    if (substat == ZLV_TIME_LIMIT || substat == ZLV_INTERRUPTED || substat == ZLV_WORK_LIMIT ||
        substat == ZLV_MEM_LIMIT) {
      w->status = substat;
      end = siftend::stop;
      break;
    }
    if (substat != ZLV_OPTIMAL || sw == nullptr) {
      end = siftend::normal;
      break;
    }

    // Statuses, iterations and steepest-edge weights come back from the sub-model.
    w->iterbase += sw->iterbase + sw->iters;
    for (int32_t q = 0; q < C; q++) vstat[s.colmap[q]] = substatus(sub, q, sw->vstat[q]);
    for (int32_t i = 0; i < m; i++) vstat[n + i] = sw->vstat[sw->n + i];
    bool refill = false;
    if (submethod == SUB_CONCURRENT) {
      if (pass > 0 && winner >= 0) submethod = winner;
      refill = winner != SUB_PRIMAL && withweights && sw->exactnorm >= 1;
    } else {
      refill = withweights && sw->exactnorm >= 1;
    }
    s.nweights = 0;
    if (refill) {
      const double *wts = sw->dualrec != nullptr ? sw->dualrec->weights : nullptr;
      const double *pw = sw->primalrec != nullptr ? sw->primalrec->posnorms : nullptr;
      const double *src = wts != nullptr ? wts : pw;
      const int32_t subn = sw->n;
      for (int32_t q = 0; src != nullptr && q < subn + m && s.nweights < m; q++) {
        const int32_t p = sw->vstat[q];
        if (p < 0 || p >= m) continue;
        int32_t v;
        if (q < C) {
          v = s.colmap[q];
        } else if (q < subn) {
          v = n + m + (s.colmap[q] - n);  // artificial of row colmap - n
        } else {
          v = n + (q - subn);
        }
        s.wvar[s.nweights] = v;
        s.wval[s.nweights++] = src[p];
      }
    }
    s.weights = s.nweights > 0;

    // Artificial columns that reached zero (or left the basis) leave for good.
    if (artstate != 1) {
      bool remain = false;
      if (A > 0) {
        rc = ZLVgetdblattrarray(sub, "X", C, A, s.artx.p);
        if (rc != 0) break;
        for (int32_t i = 0; i < m; i++) {
          const int32_t q = s.artpos[i];
          if (q < 0) continue;
          const bool basic = sw->vstat[q] >= 0;
          if (s.artx[q - C] < 0.1 * feastol || !basic) {
            rowmark[i] = 0;
            if (basic) vstat[n + i] = 0;
          } else {
            remain = true;
          }
        }
      }
      artstate = remain ? 0 : 1;
    }

    // Duals of the sub-model's basis price every column; P is the Lagrangian value of those
    // duals, the new objective estimate.
    const bool priced = sw->quad != 0 ? subduals<long double>(sw, scale, s.y.p, wc)
                                      : subduals<double>(sw, scale, s.y.p, wc);
    if (!priced) {
      end = siftend::normal;
      break;
    }
    const bool shifted = w->shiftstate != 0;
    double P = 0;
    for (int32_t j = 0; j < n; j++) {
      int32_t st = vstat[j];
      if (st < -OUTSIDE) st += OUTSIDE;
      double g = w->cost[j] + (shifted ? shift[j] : 0.0);
      const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
      for (int64_t t = b; t < e; t++) g -= w->colval[t] * s.y[w->colind[t]];
      if (st >= 0) {
        dj[j] = 0;
      } else if (st == VSTAT_UPPER) {
        dj[j] = static_cast<T>(-g);
        P += g * w->ub[j];
      } else {
        dj[j] = static_cast<T>(g);
        if (st != VSTAT_FREE && st != VSTAT_TEMPFIXED) P += g * w->lb[j];
      }
    }
    for (int32_t i = 0; i < m; i++) {
      const double d = -s.y[i] + (shifted ? shift[n + i] : 0.0);
      dj[n + i] = static_cast<T>(d);
      P -= w->rhs[i] * d;
    }
    const double newobj = P / w->objscale + w->objcon;

    // Termination: a stall over many passes hands over to the primal, the pass limit to the
    // simplex. Otherwise t becomes the longest dual step, from the saved reduced costs towards
    // the new ones, that keeps every outside column priced out; t = 2 means no outside column
    // prices in, and the working set holds the optimum.
    const double gap = std::fabs(newobj - prevobj), size = std::fabs(newobj) + 1;
    if (gap < 1e-4 * size) converged = true;
    stall++;
    if (gap >= 1e-6 * size) stall = 0;
    bool finaldecision = false;
    double t = 2;
    if (static_cast<double>(stall) * passes > MAXPASSES) {
      *algo = 0;
      end = siftend::normal;
      break;
    }
    if (pass == MAXPASSES - 1) {
      end = siftend::normal;
      break;
    }
    if (n < 1) {
      finaldecision = true;
    } else {
      for (int32_t j = 0; j < n; j++) {
        if (s.subpos[j] >= 0) continue;
        const double d = static_cast<double>(dj[j]), sv = s.saved[j];
        if (d < 0 && sv < (sv - d) * t) t = sv / (sv - d);
      }
      finaldecision = t == 2;
    }
    if (finaldecision) {
      if (!(artstate == 0 && w->shiftstate == 0)) *algo = 0;
      end = siftend::normal;
      break;
    }
    if (t < 1e-5 || converged) {
      T *sb = spxwidthof<T>(w).sbval;
      for (int32_t j = 0; j < n; j++) sb[j] = dj[j];
      secondscan = sb;
    } else {
      secondscan = nullptr;
    }

    // Blend the old and the new reduced costs by the dual step t. A working-set column whose
    // blended value turns attractive moves to its other bound, or is shifted when it has none.
    const double u = 1 - t;
    const bool dualsub = submethod == SUB_DUAL || submethod == SUB_CONCURRENT;
    for (int32_t j = 0; j < n; j++) {
      const double sv = s.saved[j];
      const double d = static_cast<double>(dj[j]);
      if (s.subpos[j] < 0) {
        if (vstat[j] < -OUTSIDE) vstat[j] += OUTSIDE;
        dj[j] = static_cast<T>(sv + t * (d - sv));
        continue;
      }
      const int32_t st = vstat[j];
      if (st == VSTAT_UPPER) {
        const double v = t * d - u * sv;
        if (v < -w->opttol) {
          mark[j] = 1;
          dj[j] = static_cast<T>(-v);
          if (dualsub) vstat[j] = VSTAT_LOWER;
        } else {
          dj[j] = static_cast<T>(v);
        }
      } else if (st == VSTAT_LOWER) {
        const double v = sv + t * (d - sv);
        if (v < -w->opttol) {
          if (finite(w->ub[j], inf)) {
            mark[j] = 2;
            dj[j] = static_cast<T>(-v);
            if (dualsub) vstat[j] = VSTAT_UPPER;
          } else {
            shift[j] -= v;
            dj[j] = 0;
            w->shiftstate = std::max(w->shiftstate, 2);
          }
        } else {
          dj[j] = static_cast<T>(v);
        }
      } else if (st >= 0) {
        const double v = u * sv;
        if (v < 0 && !finite(w->ub[j], inf)) {
          shift[j] -= v;
          dj[j] = 0;
          w->shiftstate = std::max(w->shiftstate, 2);
        } else {
          dj[j] = static_cast<T>(std::fabs(v) < TINY ? 0.0 : v);
        }
      }
    }
    for (int32_t i = 0; i < m; i++) {
      const int32_t q = n + i;
      const double sv = s.saved[q];
      const double d = static_cast<double>(dj[q]);
      const double v = vstat[q] >= 0 ? u * sv : sv + t * (d - sv);
      const bool shiftit = vstat[q] >= 0 ? v < 0 : vstat[q] == VSTAT_LOWER && v < -w->opttol;
      if (shiftit) {
        shift[q] -= v;
        dj[q] = 0;
        w->shiftstate = std::max(w->shiftstate, 2);
      } else {
        dj[q] = static_cast<T>(v);
      }
    }
    offset = false;

    // Once the artificial columns are gone the sub-models keep the costs unscaled.
    if (artstate != 0) scale = 1.0;
    prevobj = newobj;
  }

  // Statuses of the full LP back in their normal form, and its row copy for the method that
  // follows.
  if (rc != 0) end = siftend::error;
  for (int32_t j = 0; j < n; j++) mark[j] = 0;
  if (secondscan != nullptr) {
    T *sb = spxwidthof<T>(w).sbval;
    for (int32_t j = 0; j < n; j++) sb[j] = 0;
  }
  if (end != siftend::error || offset) siftrestorevstat(m, n, vstat, artstate, rowmark);
  if (passes > 0) w->factorfresh = 0;  // the factor holds the start basis, not this one
  if (end == siftend::normal) {
    if (w->rowcopy != nullptr) spxrowcopyfill(w->rowcopy, w, *algo == 1 ? 1 : 0, wc);
  } else {
    spxrowcopyreset(w->rowcopy);
  }
  w->siftmode = 0;

  // Message.
  settings.restore();
  const bool nopass = passes == 0 && (end == siftend::normal || (rc != 0 && building));
  if (nopass) {
    if (siftpar >= 1) dualstartwarning(env);
  } else if (w->status != SPX_CONCURRENTQUIT) {
    logmsg(env, "\n");
    logmsg(env, "Sifting complete\n");
    logmsg(env, "\n");
  }

  // Statuses sifting decides itself stay; any other leaves the LP running for the simplex.
  if (rc != 0) {
    w->status = rc;
    return rc;
  }
  const int32_t st = w->status;
  const bool keep = st == SPX_RUNNING || st == ZLV_INFEASIBLE || st == ZLV_CUTOFF ||
                     st == ZLV_ITERATION_LIMIT || st == ZLV_TIME_LIMIT || st == ZLV_INTERRUPTED ||
                     st == ZLV_WORK_LIMIT || st == ZLV_MEM_LIMIT;
  if (!keep) w->status = SPX_RUNNING;
  return 0;
}

template int siftsolve<double>(ZLVmodel *model, int *algo, workctr *wc);
template int siftsolve<long double>(ZLVmodel *model, int *algo, workctr *wc);

int siftsolvesel(ZLVmodel *model, int *algo, workctr *wc) {
  const spxwork *w = model->lpwork;
  if (w != nullptr && w->quad == 1) return siftsolve<long double>(model, algo, wc);
  return siftsolve<double>(model, algo, wc);
}

}  // namespace zelvon
