// Optimization-based bound tightening at the root (see obbt.h).
#include "mip/propagate/obbt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <limits>
#include <numeric>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/dual/spxsolve.h"
#include "lp/services/lpsolget.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/propagate/obbtproof.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <class T>
using evec = std::vector<T, envallocator<T>>;

// Marks an entry of the dense proof accumulator that no row touched yet.
constexpr double UNTOUCHED = 1e-200;
// Bounds beyond this magnitude are neither used in a proof nor recorded.
constexpr double BOUNDCAP = 1e8;
// Clustering: at most this many clusters and passes.
constexpr int32_t MAXCLUSTERS = 100;
constexpr int32_t MAXPASSES = 50;

bool isbinary(const mipsearch *s, int32_t j) {
  const double lo = mipcurlb(s)[j];
  const double up = mipcurub(s)[j];
  return s->prob.vtype[j] == 'B' ||
         (s->prob.vtype[j] == 'I' && (lo == 0.0 || lo == 1.0) && (up == 0.0 || up == 1.0));
}

double ringmean(const std::vector<double> &ring, size_t count) {
  count = std::min(count, ring.size());
  if (count == 0) return 0.0;
  double sum = 0.0;
  for (size_t k = 0; k < count; ++k) sum += ring[k];
  return sum / static_cast<double>(count);
}


// A binary fixed against its trigger value for one bound LP.
struct obbtfixing {
  int32_t bin;
  int32_t trigger;  // the binary's value at which the implication fires
};

// The state of one call.
struct obbtstate {
  mipsearch *s;
  ZLVmodel *lp;  // the copy
  nodelpctx *ctx = nullptr;  // the copy's node-LP context
  mipnode *node = nullptr;   // the OBBT node: the copy's first and last solves are its node LP
  int32_t level;
  double fraction;  // filter fraction
  double start;     // work at the start of the running phase
  double limit;     // work allowance of the running phase
  double minwork;   // the stop tests on small improvements apply only beyond this
  int32_t submipnodes;
  std::vector<lprow> rows;      // rows of the copy without the cutoff row (into the arrays below)
  // The copy's rows without the cutoff row, row-wise: switch rows of the adaptive-constraint
  // map are rewritten here as in the copy.
  std::vector<int64_t> rbeg;
  std::vector<int32_t> rind;
  std::vector<double> rval;
  std::vector<char> rsense;
  std::vector<double> rrhs;
  bndadaptlp *adapt = nullptr;  // the copy's companion of the search's map during the call
  std::vector<int32_t> cutind;  // the cutoff row (empty: none)
  std::vector<double> cutval;
  double cutrhs = 0.0;
  std::vector<double> acc;  // dense proof row, UNTOUCHED where no row reached
  std::vector<int32_t> touched;
  double beta = 0.0;
  double gamma = 0.0;  // multiplier of the cutoff row in the proof (0: the proof needs no cutoff)
  double cutoff = MIP_INF;        // the cutoff of the cutoff row
  std::vector<int32_t> proofind;  // the packed proof kept as a row of the search
  std::vector<double> proofval;
  std::vector<double> pi;
  std::vector<double> x;  // last LP point: the reference of the next pick
  bool havex = false;
  // The relaxation point of the copy under the call's bounds with the search's objective: the
  // point the switch-row syncs and the rewritten big-M rows are measured against (empty: none).
  std::vector<double> nodex;
  // Binaries fixed against their trigger for the current bound LP (implication entries).
  std::vector<obbtfixing> fixings;
  std::vector<int32_t> implbuf;  // implication entries of the current column
  std::vector<double> colring;
  std::vector<double> rowring;
  double used() const;
  bndadaptrows adaptrows() const;
  workctr *work;
};

double obbtstate::used() const { return work->work - start; }

// The row-wise copy as the adaptive-constraint map reads it.
bndadaptrows obbtstate::adaptrows() const {
  return bndadaptrows{static_cast<int32_t>(rsense.size()), rbeg.data(), rind.data(), rval.data(), rsense.data(),
                      rrhs.data()};
}

void proofadd(obbtstate &st, double mult, int32_t len, const int32_t *ind, const double *val,
              double rhs) {
  for (int32_t k = 0; k < len; ++k) {
    double &a = st.acc[ind[k]];
    if (a == UNTOUCHED) {
      a = 0.0;
      st.touched.push_back(ind[k]);
    }
    a += mult * val[k];
  }
  st.beta += mult * rhs;
  workadd(st.work, (2.0 * len + 2.0) * st.work->rate);
}

void proofclear(obbtstate &st) {
  for (int32_t j : st.touched) st.acc[j] = UNTOUCHED;
  st.touched.clear();
  st.beta = 0.0;
  st.gamma = 0.0;
}

// Keeps the current proof (the accumulated row) for column col as a proof row of the search.
int proofkeep(obbtstate &st, int32_t col) {
  st.proofind.clear();
  st.proofval.clear();
  for (int32_t i : st.touched) {
    if (st.acc[i] == 0.0) continue;
    st.proofind.push_back(i);
    st.proofval.push_back(st.acc[i]);
  }
  if (st.proofind.size() < 2) return 0;
  return obbtproofkeep(st.s, static_cast<int32_t>(st.proofind.size()), st.proofind.data(),
                       st.proofval.data(), st.beta, col, st.cutoff, st.gamma, st.level, st.work);
}

// The bound that the copy's duals prove for column j in direction dir (+1 a lower bound, -1 an
// upper bound): the dual-weighted rows summed into sum a_i x_i <= beta, solved for x_j over the
// other columns' global bounds. False when the duals prove nothing usable.
bool proofbound(obbtstate &st, int32_t j, int32_t dir, double *bound) {
  const mipsearch *s = st.s;
  const int32_t nrows = static_cast<int32_t>(st.rows.size());
  const int32_t total = nrows + (st.cutind.empty() ? 0 : 1);
  proofclear(st);
  if (total == 0) return false;
  if (spxgetpisel(st.lp, 0, total, nullptr, st.pi.data()) != 0) return false;
  for (int32_t i = 0; i < nrows; ++i) {
    const double y = st.pi[i];
    const lprow &r = st.rows[i];
    // A '<' row may be added with a non-negative weight, an equation with any weight.
    if (y < -1e-13 || (r.sense == '=' && y > 1e-13)) proofadd(st, -y, r.len, r.ind, r.val, r.rhs);
  }
  if (!st.cutind.empty() && st.pi[nrows] < -1e-13) {
    proofadd(st, -st.pi[nrows], static_cast<int32_t>(st.cutind.size()), st.cutind.data(),
             st.cutval.data(), st.cutrhs);
    st.gamma = -st.pi[nrows];
  }
  const double aj = st.acc[j] == UNTOUCHED ? 0.0 : st.acc[j];
  if (dir * aj > -0.1) return false;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  double sigma = 0.0;
  for (int32_t i : st.touched) {
    const double a = st.acc[i];
    if (i == j || a == 0.0) continue;
    const double b = a < 0.0 ? ub[i] : lb[i];
    if (std::fabs(b) >= BOUNDCAP) return false;
    sigma -= a * b;
  }
  // The binaries fixed for this LP count at their fixed values, not at their global bounds.
  for (const obbtfixing &f : st.fixings) {
    const double a = st.acc[f.bin];
    if (a == UNTOUCHED) continue;
    if (f.trigger == 0 && a > 0.0) sigma += (lb[f.bin] - ub[f.bin]) * a;
    if (f.trigger == 1 && a < 0.0) sigma += (ub[f.bin] - lb[f.bin]) * a;
  }
  workadd(st.work, 2.0 * static_cast<double>(st.touched.size()) * st.work->rate);
  const double v = (sigma + st.beta) / aj;
  if (!std::isfinite(v)) return false;
  *bound = v;
  return true;
}

obbtcopyhook bigmsolvehook = nullptr;

}  // namespace

void obbtsetbigmhook(obbtcopyhook fn) { bigmsolvehook = fn; }

int obbtcutoffrow(ZLVmodel *copy, const double *obj, int32_t count, const int32_t *ind,
                  const double *val, double rhs) {
  const int32_t n = copy->data->numvars;
  int rc = n > 0 ? ZLVsetdblattrarray(copy, "Obj", 0, n, obj) : 0;
  if (rc == 0) rc = ZLVsetdblattr(copy, "ObjCon", 0.0);
  if (rc == 0 && copy->data->numqnzs > 0) rc = ZLVdelq(copy);
  if (rc == 0 && count >= 1) {
    rc = mdlupdate(copy);
    if (rc == 0) rc = ZLVaddconstr(copy, count, ind, val, '<', rhs, "cutoff");
    if (rc == 0) rc = mdlupdate(copy);
  }
  return rc;
}

namespace {

// Takes the copy's rows over into the state in the caller's numbers (the copy's data may be
// scaled, its columns negated): the row-wise matrix, senses and right-hand sides, rows of
// sense '>' in their stored '<' form. A cutoff row (last, while the state has one) stays out.
int obbtcopyrows(ZLVmodel *copy, obbtstate &st) {
  mdldata *d = copy->data;
  int rc = 0;
  if (d->rowbeg == nullptr) rc = statrowmatrix(copy);
  if (rc != 0) return rc;
  const int32_t nrows = d->numconstrs - (st.cutind.empty() ? 0 : 1);
  const bool scaled = d->colscale != nullptr && d->rowscale != nullptr;
  st.rbeg.assign(1, 0);
  st.rind.clear();
  st.rval.clear();
  st.rsense.assign(static_cast<size_t>(std::max(nrows, 0)), '<');
  st.rrhs.assign(static_cast<size_t>(std::max(nrows, 0)), 0.0);
  for (int32_t i = 0; i < nrows; ++i) {
    const double rs = scaled ? d->rowscale[i] : 1.0;
    for (int64_t k = d->rowbeg[i]; k < d->rowend[i]; ++k) {
      const int32_t j = d->rowind[k];
      double v = d->rowval[k] / rs;
      if (scaled) v /= d->colscale[j];
      if (mdlcolnegated(d, j)) v = -v;
      st.rind.push_back(j);
      st.rval.push_back(v);
    }
    st.rbeg.push_back(static_cast<int64_t>(st.rind.size()));
    st.rsense[i] = d->sense[i] == '=' ? '=' : '<';
    const double r = d->rhs[i];
    st.rrhs[i] = scaled && std::fabs(r) < 1e100 ? r / rs : r;
  }
  statfreerowmatrix(copy);
  st.rows.clear();
  st.rows.reserve(static_cast<size_t>(std::max(nrows, 0)));
  for (int32_t i = 0; i < nrows; ++i) {
    const int64_t b = st.rbeg[i];
    st.rows.push_back({static_cast<int32_t>(st.rbeg[i + 1] - b), st.rind.data() + b,
                       st.rval.data() + b, st.rsense[i], st.rrhs[i]});
  }
  workadd(st.work, (2.0 * static_cast<double>(st.rind.size()) + 2.0 * nrows) * st.work->rate);
  return 0;
}

// Sizes the arrays of the call's state for the copy (columns, rows and the two windows, the
// rings zeroed, the proof accumulator empty) and takes the copy's rows over. 0 or 10001.
int obbtstatenew(obbtstate &st, ZLVmodel *copy, int32_t colwindow, int32_t rowwindow,
                 workctr *work) {
  st.work = work;
  st.lp = copy;
  const size_t n = static_cast<size_t>(std::max(copy->data->numvars, 1));
  try {
    st.acc.assign(n, UNTOUCHED);
    st.touched.clear();
    st.x.assign(n, 0.0);
    st.implbuf.assign(n, 0);
    st.fixings.clear();
    st.colring.assign(static_cast<size_t>(std::max(colwindow, 1)), 0.0);
    st.rowring.assign(static_cast<size_t>(std::max(rowwindow, 1)), 0.0);
    st.pi.assign(std::max(static_cast<size_t>(std::max(copy->data->numconstrs, 0)) + 1, n), 0.0);
    return obbtcopyrows(copy, st);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

// Restarts the running phase's stopwatch with the given limit and hands the copy the search's
// internal work limit, lowered to the work so far plus the phase's earlier work (used), 1e8
// and the limit.
void obbttimer(obbtstate &st, const ZLVenv *searchenv, double used, double limit) {
  st.start = st.work->work;
  st.limit = limit;
  ZLVenv *ce = st.lp->env;
  ce->par[P_ZELV_PAR_VTIMELIMIT].d = searchenv->par[P_ZELV_PAR_VTIMELIMIT].d;
  vtimelimitclamp(ce, st.work, used + 1e8 + limit);
}

// Gives the copy the search's objective back (and the quadratic terms, halved into the
// caller's coefficients). 0 or an error code.
int obbtobjrestore(ZLVmodel *copy, const mipprob &p) {
  int rc = p.n > 0 ? ZLVsetdblattrarray(copy, "Obj", 0, p.n, p.obj) : 0;
  if (rc == 0) rc = ZLVsetdblattr(copy, "ObjCon", p.objcon);
  if (rc == 0) rc = mdlupdate(copy);
  if (rc == 0 && p.nq > 0) {
    std::vector<double> half(p.qval, p.qval + p.nq);
    for (double &v : half) v *= 0.5;
    rc = ZLVaddqpterms(copy, p.nq, p.qrow, p.qcol, half.data());
    if (rc == 0) rc = mdlupdate(copy);
  }
  return rc;
}

int solvecopy(obbtstate &st) {
  return spxsolve(st.lp, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, st.work);
}

// Gives the OBBT node and the copy the search's current column bounds.
int loadbounds(obbtstate &st) {
  const int32_t n = st.s->prob.n;
  mipnodedata *nd = st.node != nullptr ? st.node->data : nullptr;
  if (nd != nullptr && nd->localbds != nullptr && nd->nlocal >= n) {
    std::copy(mipcurlb(st.s), mipcurlb(st.s) + n, nd->localbds);
    std::copy(mipcurub(st.s), mipcurub(st.s) + n, nd->localub);
  }
  int rc = ZLVsetdblattrarray(st.lp, "LB", 0, n, mipcurlb(st.s));
  if (rc == 0) rc = ZLVsetdblattrarray(st.lp, "UB", 0, n, mipcurub(st.s));
  return rc != 0 ? rc : mdlupdate(st.lp);
}

// The OBBT node's bounds: over the columns the root node's (the search's current bounds under
// the root's own changes), over the row slacks the search's current bounds, all within the
// search's current bounds; and the root's stored basis as the node's. 0 or an error code.
int nodestart(obbtstate &st, const mipnode *root, mipnode *node) {
  const mipsearch *s = st.s;
  const propdomain *global = s->domain->dom;
  const int32_t len = global->n + global->m;
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  std::vector<double> lb(glb, glb + len), ub(gub, gub + len);
  if (root != nullptr) nodeapplyhdr(root, lb.data(), ub.data(), st.work);
  ZLVenv *env = mipenv(s);
  int rc = nodesetlocalbds(env, node, len, lb.data(), ub.data());
  if (rc != 0) return rc;
  nodetightenbds(node, nullptr, st.work);
  return root != nullptr ? nodecopybasis(env, root, node, s->prob.n) : 0;
}

// Recomputes the copy's switch rows from the search's current bounds (each switches its column
// between the implied bound and the current bound), takes the copy's rows over again and counts
// into *violated the switch rows the relaxation point violates by more than 0.01.
int adaptsync(obbtstate &st, int32_t *violated) {
  mipsearch *s = st.s;
  *violated = 0;
  const bndadaptmap *map = s->adaptmap;
  if (st.adapt == nullptr || bndadaptcount(map) == 0) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  bndadaptqueue2(st.adapt, map, lb, ub, st.work);
  int rc = bndadaptupdate(mipenv(s), map, st.adapt, nullptr, st.rsense.data(), lb, ub, lb, ub, st.work);
  if (rc != 0) return rc;
  const bndadaptlp &c = *st.adapt;
  workadd(st.work, 4.0 * static_cast<double>(c.coefrow.size() + c.rhsrow.size()) * st.work->rate);
  rc = bndadaptlpapply(st.adapt, st.lp);
  if (rc == 0) rc = mdlupdate(st.lp);
  if (rc == 0) rc = obbtcopyrows(st.lp, st);
  if (rc != 0) return rc;
  if (!st.nodex.empty()) {
    const bndadaptrows rows = st.adaptrows();
    *violated = bndadaptviolcount(0.01, &rows, map, st.nodex.data());
    workadd(st.work, 2.0 * static_cast<double>(st.rind.size()) * st.work->rate);
  }
  return 0;
}

// Status of a run of bound LPs or big-M rows.
enum : int32_t { RUN_DONE = 0, RUN_INFEASIBLE = 1, RUN_LIMIT = 2, RUN_SMALL = 3, RUN_STOP = 4 };

// Fixes, in the copy, the binary of every implication that would force column col to the
// bound opposite the one its LP moves (dir +1: its upper bound, -1: its lower bound) against
// its trigger: the LP then covers only the points where no such implication fires, and the
// others lie at the opposite bound anyway. The copy is updated.
int fixagainst(obbtstate &st, int32_t col, int32_t dir) {
  mipsearch *s = st.s;
  st.fixings.clear();
  const int32_t count = mipimpliclistfor(s, st.implbuf.data(), col, dir, s->prob.n);
  int rc = 0;
  for (int32_t k = 0; k < count && rc == 0; ++k) {
    const mipimplic &im = s->impl->list[st.implbuf[k]];
    bool seen = false;
    for (const obbtfixing &f : st.fixings) seen = seen || f.bin == im.binary;
    if (seen) continue;
    st.fixings.push_back({im.binary, im.value});
    rc = im.value == 1 ? ZLVsetdblattrelement(st.lp, "UB", im.binary, 0.0)
                       : ZLVsetdblattrelement(st.lp, "LB", im.binary, 1.0);
  }
  workadd(st.work, (2.0 * count + 1.0) * st.work->rate);
  return rc;
}

// Gives the binaries fixed by fixagainst their bounds 0 and 1 back (the copy is not updated).
int unfix(obbtstate &st) {
  int rc = 0;
  for (const obbtfixing &f : st.fixings) {
    if (rc == 0) {
      rc = f.trigger == 1 ? ZLVsetdblattrelement(st.lp, "UB", f.bin, 1.0)
                          : ZLVsetdblattrelement(st.lp, "LB", f.bin, 0.0);
    }
  }
  st.fixings.clear();
  return rc;
}

// The bound LPs of one selection (lower and upper lists): *status as the enum above; *raised
// and *lowered count the lower and upper bounds recorded. Each LP splits on the implications
// that force its column to the opposite bound (fixagainst), and the user callback is polled
// after each one.
int lpbounds(obbtstate &st, int32_t *nlo, int32_t *lo, int32_t *nup, int32_t *up, int32_t *raised,
             int32_t *lowered, int32_t *lps, int32_t *status) {
  mipsearch *s = st.s;
  workctr *work = st.work;
  ZLVenv *env = mipenv(s);
  const double *ref = mipincumbentx(s);
  int32_t col = -1;
  int32_t dir = 0;
  obbtpick(lo, up, mipcurlb(s), mipcurub(s), ref, nlo, st.fraction, nup, &col, &dir);
  *status = RUN_DONE;
  if (col < 0) return 0;
  const size_t window = st.colring.size();
  size_t pos = 0;
  size_t zeros = 0;
  for (size_t k = 0;;) {
    int rc = ZLVsetdblattrelement(st.lp, "Obj", col, dir);
    if (rc == 0) rc = fixagainst(st, col, dir);
    if (rc == 0) rc = mdlupdate(st.lp);
    if (rc == 0) rc = solvecopy(st);
    if (rc != 0) return rc;
    ++*lps;
    const int lpstatus = st.lp->status;
    if (lpstatus != ZLV_TIME_LIMIT && s->obbtattempts[0] != nullptr) {
      s->obbtattempts[dir > 0 ? 0 : 1][col]++;
    }
    const bool split = !st.fixings.empty();
    double improvement = 0.0;
    bool counted = true;
    if (lpstatus == ZLV_OPTIMAL) {
      int32_t vb = -1;
      rc = spxgetbasissel(st.lp, col, 1, nullptr, &vb);
      if (rc != 0) return rc;
      const double value = st.lp->lpinfo != nullptr ? dir * st.lp->lpinfo->objval : 0.0;
      const double lj = mipcurlb(s)[col];
      const double uj = mipcurub(s)[col];
      double v = 0.0;
      if (vb >= 0 && ((dir > 0 && value - lj > 1e-6) || (dir < 0 && value - uj < -1e-6)) &&
          proofbound(st, col, dir, &v)) {
        if (!split && ((dir > 0 && v > uj + 1e-4) || (dir < 0 && v < lj - 1e-4))) {
          // The rows prove the column cannot stay within its bounds below the cutoff.
          rc = mipchgboundone(s, col, dir > 0 ? '>' : '<', work, v);
          if (rc == 0) rc = ZLVsetdblattrelement(st.lp, "Obj", col, 0.0);
          if (rc == 0) rc = unfix(st);
          if (rc == 0) rc = mdlupdate(st.lp);
          *status = RUN_INFEASIBLE;
          return rc;
        }
        // With binaries fixed the points left out lie at the opposite bound, so the bound
        // holds up to it.
        v = dir > 0 ? std::min(v, uj) : std::max(v, lj);
        rc = obbtsetbound(s, col, dir > 0 ? '>' : '<', dir > 0 ? raised : lowered, &improvement, v,
                          work);
        // The proof goes on serving at the nodes, where local bounds tighten the column again.
        if (rc == 0 && st.level != 1 && improvement > 1e-10) rc = proofkeep(st, col);
        if (rc != 0) return rc;
      }
      proofclear(st);
      rc = spxgetxsel(st.lp, 0, s->prob.n, nullptr, st.x.data());
      if (rc != 0) return rc;
      st.havex = true;
      ref = st.x.data();
    } else if (lpstatus == ZLV_INFEASIBLE && !split) {
      // No point of the relaxation lies below the cutoff: nothing better exists.
      const double uj = mipcurub(s)[col];
      rc = mipchgboundone(s, col, '>', work, uj + 1.0);
      if (rc == 0) rc = ZLVsetdblattrelement(st.lp, "Obj", col, 0.0);
      if (rc == 0) rc = unfix(st);
      if (rc == 0) rc = mdlupdate(st.lp);
      *status = RUN_INFEASIBLE;
      return rc;
    } else if (lpstatus == ZLV_INFEASIBLE) {
      // Below the cutoff some fixed binary takes its trigger value, and the column then sits at
      // its opposite bound; a single binary must take it.
      if (st.fixings.size() == 1) {
        const obbtfixing f = st.fixings[0];
        double imp = 0.0;
        rc = obbtsetbound(s, f.bin, f.trigger == 1 ? '>' : '<', f.trigger == 1 ? raised : lowered,
                          &imp, f.trigger == 1 ? 1.0 : 0.0, work);
      }
      if (rc == 0 && !mipdominfeas(s)) {
        const double opposite = dir > 0 ? mipcurub(s)[col] : mipcurlb(s)[col];
        rc = obbtsetbound(s, col, dir > 0 ? '>' : '<', dir > 0 ? raised : lowered, &improvement,
                          opposite, work);
      }
      if (rc != 0) return rc;
    } else {
      // Limits, numerical trouble and unbounded directions end the run; a point the simplex
      // left short of optimality still serves as the reference of later picks.
      counted = false;
      if (lpstatus == ZLV_SUBOPTIMAL) {
        rc = spxgetxsel(st.lp, 0, s->prob.n, nullptr, st.x.data());
        if (rc != 0) return rc;
        st.havex = true;
      } else if (lpstatus == ZLV_INF_OR_UNBD) {
        st.havex = false;
      }
    }
    rc = ZLVsetdblattrelement(st.lp, "Obj", col, 0.0);
    if (rc == 0) rc = unfix(st);
    if (rc == 0) rc = mdlupdate(st.lp);
    if (rc == 0) rc = envpollcallback(env, work);
    if (rc != 0) return rc;
    if (mipdominfeas(s)) {
      *status = RUN_INFEASIBLE;
      return 0;
    }
    if (limitcheck(env, work) != 0) {
      *status = RUN_STOP;
      return 0;
    }
    if (!counted) {
      *status = RUN_LIMIT;
      return 0;
    }
    st.colring[pos] = improvement;
    pos = (pos + 1) % window;
    zeros += improvement == 0.0 ? 1 : 0;
    obbtpick(lo, up, mipcurlb(s), mipcurub(s), ref, nlo, st.fraction, nup, &col, &dir);
    ++k;
    const double w = st.used();
    if (st.level <= 2 && w > st.minwork &&
        (zeros >= static_cast<size_t>(std::ceil(0.6 * window)) ||
         k >= static_cast<size_t>(st.submipnodes)) &&
        ringmean(st.colring, k) < 1.5 * st.fraction) {
      *status = RUN_SMALL;
      return 0;
    }
    if (w >= st.limit) {
      *status = RUN_LIMIT;
      return 0;
    }
    if (k >= window && w > st.minwork &&
        (ringmean(st.colring, window) < st.fraction || (*nlo == 0 && *nup == 0))) {
      *status = RUN_SMALL;
      return 0;
    }
    if (col < 0) return 0;
  }
}

// A big-M row of the search: row index, its binary and the binary's coefficient.
struct bigmrow {
  int32_t row;
  int32_t bin;
  double coef;
  double score;
};

// Rows sum a_k x_k + a z <= r switched by their one unfixed binary z (switching rows of the
// search's row classes): redundant over the bounds at one value of z, binding at the other, with
// a big gap between the two right-hand sides. A row tight at the root relaxation's point (root
// may be NULL) is kept only while z there is short of the value that makes the row redundant.
std::vector<bigmrow> bigmrows(const mipsearch *s, const mipnode *root) {
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double ftol = s->feastol;
  std::vector<bigmrow> out;
  const miprowclasses *classes = s->rowclasses;
  if (classes == nullptr || classes->flags == nullptr || classes->m != p.m) return out;
  // The root relaxation's point and slacks, when it was solved.
  const nodelpinfo *rootlp = root != nullptr && root->data != nullptr &&
                                     root->data->status == NODE_BRANCH
                                 ? root->data->lp
                                 : nullptr;
  if (rootlp != nullptr && (rootlp->x == nullptr || rootlp->rowval == nullptr ||
                            rootlp->rows < p.m)) {
    rootlp = nullptr;
  }
  for (int32_t i = 0; i < p.m; ++i) {
    const uint32_t flags = classes->flags[i];
    if (p.sense[i] != '<' || (flags & (RF_SWITCHNEG | RF_SWITCHPOS)) == 0) continue;
    const int64_t b = p.rbeg[i];
    const int64_t e = p.rbeg[i + 1];
    if (e - b <= 2) continue;
    int32_t bin = -1;
    double a = 0.0;
    double big = 0.0;
    bool ok = true;
    for (int64_t k = b; k < e && ok; ++k) {
      const int32_t j = p.rind[k];
      const double v = p.rval[k];
      if (isbinary(s, j)) {
        ok = bin < 0 && lb[j] <= 0.5 && ub[j] >= 0.5;
        bin = j;
        a = v;
      } else {
        const double bd = v > 0.0 ? ub[j] : lb[j];
        ok = std::fabs(bd) < MIP_BNDINFTEST;
        big += v * bd;
      }
    }
    if (!ok || bin < 0) continue;
    const double r = p.rhs[i];
    const double hi = a > 0.0 ? r : r - a;
    const double lo = a > 0.0 ? r - a : r;
    if (!(big - lo >= -ftol && hi - big >= -ftol && hi - lo > 0.01 && std::fabs(hi) >= 100.0 &&
          hi >= (lo < 0.0 ? 0.5 * lo - 5e-7 : 2.0 * lo + 2e-6))) {
      continue;
    }
    if (rootlp != nullptr && rootlp->rowval[i] <= 1e-6) {
      const double z = rootlp->x[bin];
      if ((flags & RF_SWITCHNEG) != 0 ? z >= 0.999999 : z <= 1e-6) continue;
    }
    out.push_back({i, bin, a, hi - lo});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const bigmrow &x, const bigmrow &y) { return x.score > y.score; });
  const int32_t equalities = classes->count[RC_EQUALITY];
  if (out.size() <= 10 || static_cast<double>(out.size()) < 0.01 * (p.m - equalities)) {
    out.clear();
  }
  return out;
}

// Tightens the binary's coefficient of the big-M rows in order: with z at the value where the
// row is meant to be redundant, the copy's maximum m of the rest of the row becomes the row's
// bound there (plus a margin of 0.01), the row at the other value of z unchanged. Every
// rewritten row holds for each point of the relaxation below the cutoff with z at 0 or 1; it
// replaces the row in the copy and goes to the cut pool. An infeasible LP fixes z at its other
// value. The call starts at row *next of the list and leaves *next at the first row it did not
// look at; *tightened counts rewritten rows, *fixed the fixings and the rewritten rows that
// cut the relaxation point off, *processed the rows looked at,
// all of this call; *status as for the bound LPs.
int bigmtighten(obbtstate &st, const std::vector<bigmrow> &list, size_t *next, int32_t *tightened,
                int32_t *fixed, int32_t *processed, int32_t *status) {
  mipsearch *s = st.s;
  workctr *work = st.work;
  const mipprob &p = s->prob;
  const size_t window = st.rowring.size();
  size_t pos = 0;
  size_t zeros = 0;
  std::vector<int32_t> ind;
  std::vector<double> val;
  *status = RUN_DONE;
  *tightened = 0;
  *fixed = 0;
  *processed = 0;
  const size_t first = *next;
  const bool havenodex = !st.nodex.empty();
  for (size_t q = first; q < list.size();) {
    *next = q;
    const bigmrow &br = list[q];
    const int32_t z = br.bin;
    const double a = br.coef;
    const double r = p.rhs[br.row];
    const double zlo = mipcurlb(s)[z];
    const double zup = mipcurub(s)[z];
    double improvement = 0.0;
    if (zup - zlo > 1e-5) {
      const int64_t b = p.rbeg[br.row];
      const int64_t e = p.rbeg[br.row + 1];
      double big = 0.0;
      double refact = 0.0;  // activity of the rest of the row at the relaxation point
      int rc = 0;
      for (int64_t k = b; k < e && rc == 0; ++k) {
        const int32_t j = p.rind[k];
        if (j == z) continue;
        rc = ZLVsetdblattrelement(st.lp, "Obj", j, -p.rval[k]);
        big += p.rval[k] * (p.rval[k] > 0.0 ? mipcurub(s)[j] : mipcurlb(s)[j]);
        if (havenodex) refact += p.rval[k] * st.nodex[j];
      }
      if (rc == 0) rc = ZLVsetdblattrelement(st.lp, a > 0.0 ? "UB" : "LB", z, a > 0.0 ? 0.0 : 1.0);
      if (rc == 0) rc = mdlupdate(st.lp);
      if (rc == 0) rc = solvecopy(st);
      if (rc != 0) return rc;
      workadd(work, 3.0 * static_cast<double>(e - b) * work->rate);
      if (bigmsolvehook != nullptr) bigmsolvehook(st.lp);
      bool zfixed = false;
      // An answer outside the tolerances proves nothing: the row is left alone.
      const int lpstatus = lpsolviolated(st.lp) != 0 ? -1 : st.lp->status;
      if (lpstatus == ZLV_INFEASIBLE) {
        // Below the cutoff z cannot take the value at which the row is redundant.
        int32_t dummy = 0;
        double imp = 0.0;
        rc = obbtsetbound(s, z, a > 0.0 ? '>' : '<', &dummy, &imp, a > 0.0 ? 1.0 : 0.0, work);
        if (rc == 0) rc = ZLVsetdblattrelement(st.lp, "LB", z, a > 0.0 ? 1.0 : 0.0);
        if (rc == 0) rc = ZLVsetdblattrelement(st.lp, "UB", z, a > 0.0 ? 1.0 : 0.0);
        if (rc != 0) return rc;
        zfixed = true;
        ++*fixed;
      } else if (lpstatus == ZLV_OPTIMAL && st.lp->lpinfo != nullptr) {
        const double m = std::min(big, -st.lp->lpinfo->objval);
        double w = big - m;
        if (big > 1e-10) {
          w /= big;
        } else if (w > 1.0) {
          w = 1.0;
        }
        if (w > 0.05) {
          const double mp = m + 0.01;
          const double r1 = r - a;
          const double t = a > 0.0 ? mp - r1 : r - mp;
          const double anew = std::fabs(t) > 1e-10 ? t : 0.0;
          const double rhs = a > 0.0 ? mp : r;
          ind.clear();
          val.clear();
          for (int64_t k = b; k < e; ++k) {
            ind.push_back(p.rind[k]);
            val.push_back(p.rind[k] == z ? anew : p.rval[k]);
          }
          const int32_t rowidx = br.row;
          const double coef = anew;
          rc = ZLVchgcoeffs(st.lp, 1, &rowidx, &z, &coef);
          if (rc == 0) rc = ZLVsetdblattrelement(st.lp, "RHS", br.row, rhs);
          int added = 0;
          if (rc == 0) {
            rc = cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<',
                            CUT_IMPLIED, rhs, 0, &added, work);
          }
          // The whole row waits for the model a restart rebuilds.
          bndadaptlp *pend = s->obbtpending;
          for (size_t t = 0; t < ind.size() && rc == 0 && pend != nullptr; ++t) {
            rc = bndadaptpushcoef(val[t], pend, br.row, ind[t]);
          }
          if (rc == 0 && pend != nullptr) rc = bndadaptpushrhs(rhs, pend, br.row);
          if (rc != 0) return rc;
          ++*tightened;
          // A rewritten row that cuts the relaxation point off counts with the fixings.
          if (havenodex) {
            const double bound = a > 0.0 ? rhs : r;
            if (refact + anew * st.nodex[z] > bound + 0.01) ++*fixed;
          }
        }
        improvement = std::max(0.0, w);
      }
      for (int64_t k = b; k < e && rc == 0; ++k) {
        if (p.rind[k] != z) rc = ZLVsetdblattrelement(st.lp, "Obj", p.rind[k], 0.0);
      }
      if (rc == 0 && !zfixed) rc = ZLVsetdblattrelement(st.lp, "LB", z, zlo);
      if (rc == 0 && !zfixed) rc = ZLVsetdblattrelement(st.lp, "UB", z, zup);
      if (rc == 0) rc = mdlupdate(st.lp);
      if (rc != 0) return rc;
      if (mipdominfeas(s)) {
        *status = RUN_INFEASIBLE;
        return 0;
      }
    }
    ++q;
    *next = q;
    const size_t done = q - first;
    *processed = static_cast<int32_t>(done);
    st.rowring[pos] = improvement;
    pos = (pos + 1) % window;
    zeros += improvement == 0.0 ? 1 : 0;
    const double w = st.used();
    if (st.level <= 2 && w > st.minwork &&
        (zeros >= static_cast<size_t>(std::ceil(0.6 * window)) ||
         done >= static_cast<size_t>(st.submipnodes)) &&
        ringmean(st.rowring, std::min(window, done)) < 1.5 * st.fraction) {
      *status = RUN_SMALL;
      return 0;
    }
    if (w >= st.limit) {
      *status = RUN_LIMIT;
      return 0;
    }
    if (done >= window && w > st.minwork &&
        (ringmean(st.rowring, window) < st.fraction || *tightened == 0)) {
      *status = RUN_SMALL;
      return 0;
    }
    if (limitcheck(mipenv(s), work) != 0) {
      *status = RUN_STOP;
      return 0;
    }
  }
  return 0;
}

// Solves the copy as the OBBT node's LP over the node's bounds (columns, then the row slacks
// when the node holds them), with no moves to other optimal vertices. 0 or an error code.
int solvenode(obbtstate &st, workctr *work) {
  const mipsearch *s = st.s;
  const mipnodedata *nd = st.node->data;
  st.ctx->degencount = NODELP_NODEGEN;
  const bool slacks = nd->nlocal >= s->prob.n + s->prob.m;
  return mipsolvenodelp(st.node, st.ctx, nd->localbds, nd->localub, 0, work,
                        slacks ? nd->localub + s->prob.n : nullptr);
}

// The relaxation under the bounds the call left: the copy gets the search's internal work
// limit again, loses its cutoff row, gets the problem's objective back and is solved as the
// OBBT node's LP over the search's bounds. *moved when it is infeasible, reaches the cutoff or
// lies more than a tenth of max(1, |rootobj|) above the root's objective, or when its point is
// integral (it is then offered to the search as a solution). 0 or an error code.
int relaxmoved(obbtstate &st, const ZLVenv *searchenv, double rootobj, bool *moved) {
  *moved = false;
  mipsearch *s = st.s;
  const mipprob &p = s->prob;
  ZLVmodel *lp = st.lp;
  lp->env->par[P_ZELV_PAR_VTIMELIMIT].d = searchenv->par[P_ZELV_PAR_VTIMELIMIT].d;
  int rc = 0;
  if (!st.cutind.empty()) {
    const int last = lp->data->numconstrs - 1;
    rc = ZLVdelconstrs(lp, 1, &last);
    st.cutind.clear();
    st.cutval.clear();
  }
  if (rc == 0) rc = obbtobjrestore(lp, p);
  if (rc == 0) rc = loadbounds(st);
  if (rc == 0) rc = solvenode(st, st.work);
  if (rc != 0) return rc;
  const mipnodedata *nd = st.node->data;
  switch (nd->status) {
    case NODE_INFEASIBLE:
    case NODE_CUTOFF:
      *moved = true;
      break;
    case NODE_BRANCH:
      *moved = rootobj > -MIP_INF &&
               nd->lpval - rootobj > 0.1 * std::max(1.0, std::fabs(rootobj));
      break;
    case NODE_LEAF: {
      // An integral point of this relaxation below the cutoff is a solution: it goes to the
      // store (which checks it), and the call counts as a success.
      if (nd->lp == nullptr || nd->lp->x == nullptr) break;
      int improved = 0;
      rc = solsubmit(s, nullptr, nd->lp->x, SOL_HEURISTIC, &improved, st.work);
      if (rc != 0) return rc;
      *moved = true;
      break;
    }
    default:
      break;
  }
  return 0;
}

// Drops from the lower list the columns whose node relaxations so far (the ranges of the root's
// worker) came within fraction of the range of the lower bound, and from the upper list those
// that came that near the upper bound (obbtpick against the smallest values, then against the
// largest): their bound LPs would move little. A column no relaxation has reached yet counts
// at the middle of its range.
void relaxfilter(const mipsearch *s, int32_t *lower, int32_t *nlower, int32_t *upper,
                 int32_t *nupper, double fraction, workctr *work) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  const mipworker *w = main->workers != nullptr ? main->workers[0] : nullptr;
  if (w == nullptr || w->seenlo == nullptr || w->seenhi == nullptr || main->prob.n != s->prob.n) {
    return;
  }
  const int32_t n = s->prob.n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  std::vector<double> lo(w->seenlo, w->seenlo + n), hi(w->seenhi, w->seenhi + n);
  for (int32_t j = 0; j < n; ++j) {
    if (lo[j] > hi[j]) lo[j] = hi[j] = 0.5 * (lb[j] + ub[j]);
  }
  obbtpick(lower, upper, lb, ub, lo.data(), nlower, fraction, nupper, nullptr, nullptr);
  obbtpick(lower, upper, lb, ub, hi.data(), nlower, fraction, nupper, nullptr, nullptr);
  if (work != nullptr) workadd(work, 6.0 * n * work->rate);
}

int32_t windowsize(int32_t count, int32_t level, double fraction) {
  if (level >= 3 || count <= 9) return std::max(count, 1);
  return std::max<int32_t>(10, static_cast<int32_t>(std::ceil(count * fraction)));
}

// Group rank of each candidate (indexed by column; 0 for all when clustering finds no groups)
// and the number of ranks.
int groupranks(mipsearch *s, const std::vector<int32_t> &cands, std::vector<int32_t> &keys,
               int32_t *nkeys, workctr *work) {
  const int32_t n = s->prob.n;
  std::vector<int32_t> group(static_cast<size_t>(n), -1);
  int32_t ngroups = 0;
  const int32_t count = static_cast<int32_t>(cands.size());
  int rc = obbtcore(s, count, cands.data(), group.data(), &ngroups, work);
  if (rc != 0) return rc;
  keys.assign(static_cast<size_t>(n), 0);
  if (ngroups == 0) {
    *nkeys = 1;
    return 0;
  }
  bool loose = false;
  for (int32_t j : cands) loose = loose || group[j] < 0;
  if (loose) {
    for (int32_t j : cands) group[j] = group[j] < 0 ? ngroups : group[j];
    ++ngroups;
  }
  std::vector<double> score(static_cast<size_t>(ngroups), 0.0);
  rc = obbtpropagate(s, count, cands.data(), ngroups, group.data(), score.data(), work);
  if (rc != 0) return rc;
  std::vector<int32_t> order(static_cast<size_t>(ngroups));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t x, int32_t y) { return score[x] > score[y]; });
  std::vector<int32_t> rank(static_cast<size_t>(ngroups));
  for (int32_t r = 0; r < ngroups; ++r) rank[order[r]] = r;
  for (int32_t j : cands) keys[j] = rank[group[j]];
  *nkeys = ngroups;
  return 0;
}

}  // namespace

int32_t mipimpliclistfor(const mipsearch *s, int32_t *out, int32_t col, int32_t dir,
                         int32_t ncols) {
  const mipimpliclist *l = s->impl;
  if (l == nullptr || col < 0 || col >= s->prob.n) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const char sense = dir > 0 ? '>' : '<';
  const double bound = dir > 0 ? ub[col] : lb[col];
  const int32_t cap = s->prob.n;
  int32_t count = 0;
  // Whether entry e forces the column to the bound: an unfixed binary implies a bound within
  // 1e-10 of it.
  auto take = [&](int32_t e) {
    const mipimplic &im = l->list[e];
    const int32_t b = im.binary;
    if (b < 0 || b >= ncols || lb[b] != 0.0 || ub[b] != 1.0) return;
    if (std::fabs(im.bound - bound) > 1e-10 || count >= cap) return;
    out[count++] = e;
  };
  int32_t tail = 0;
  if (l->colbeg != nullptr && l->colmid != nullptr) {
    // Indexed entries: lower-bound implications by decreasing bound, upper-bound ones by
    // increasing bound, so the walk ends at the first that no longer reaches the bound.
    const int32_t from = dir > 0 ? l->colmid[col] : l->colbeg[col];
    const int32_t to = dir > 0 ? l->colbeg[col + 1] : l->colmid[col];
    for (int32_t e = from; e < to; ++e) {
      if ((l->list[e].bound - bound) * dir < -1e-10) break;
      take(e);
    }
    tail = l->indexed;
  }
  for (int32_t e = tail; e < l->count; ++e) {
    const mipimplic &im = l->list[e];
    if (im.col == col && im.sense == sense && (im.bound - bound) * dir >= -1e-10) take(e);
  }
  return count;
}

void obbtgroupsel(int32_t *count, int32_t *list, int32_t key, const int32_t *keys,
                  int32_t *selcount, int32_t *sel) {
  int32_t kept = 0;
  for (int32_t i = 0; i < *count; ++i) {
    const int32_t j = list[i];
    if (j >= 0 && keys[j] == key) {
      sel[(*selcount)++] = j;
    } else {
      list[kept++] = j;
    }
  }
  *count = kept;
}

void obbtpick(int32_t *lower, int32_t *upper, const double *lb, const double *ub, const double *x,
              int32_t *nlower, double fraction, int32_t *nupper, int32_t *col, int32_t *dir) {
  int32_t *chosenlist = nullptr;
  int32_t chosenpos = -1;
  int32_t chosendir = 0;
  if (x != nullptr) {
    double best = 1.1;
    for (int side = 0; side < 2; ++side) {
      int32_t *list = side == 0 ? lower : upper;
      int32_t *count = side == 0 ? nlower : nupper;
      int32_t kept = 0;
      for (int32_t i = 0; i < *count; ++i) {
        const int32_t j = list[i];
        if (j < 0) continue;
        double score = 0.0;
        const bool infinite = side == 0 ? mipinflb(lb[j]) : mipinfub(ub[j]);
        if (infinite) {
          best = 1.0;
        } else {
          const double range = ub[j] - lb[j];
          if (range < 1e-6) continue;
          const double v = std::min(std::max(x[j], lb[j]), ub[j]);
          const double room = side == 0 ? v - lb[j] : ub[j] - v;
          if (room < fraction * range) continue;
          score = std::fabs(v - 0.5 * (lb[j] + ub[j])) / range;
        }
        list[kept] = j;
        if (score < best) {
          best = score;
          chosenlist = list;
          chosenpos = kept;
          chosendir = side == 0 ? 1 : -1;
        }
        ++kept;
      }
      *count = kept;
    }
  } else {
    for (int side = 0; side < 2 && chosenlist == nullptr; ++side) {
      int32_t *list = side == 0 ? lower : upper;
      int32_t *count = side == 0 ? nlower : nupper;
      for (int32_t i = 0; i < *count && chosenlist == nullptr; ++i) {
        if (list[i] >= 0) {
          chosenlist = list;
          chosenpos = i;
          chosendir = side == 0 ? 1 : -1;
        }
      }
      if (chosenlist == nullptr) *count = 0;
    }
  }
  const int32_t chosen = chosenlist != nullptr ? chosenlist[chosenpos] : -1;
  if (col != nullptr) {
    *col = chosen;
    if (dir != nullptr) *dir = chosen >= 0 ? chosendir : 0;
    if (chosenlist != nullptr) chosenlist[chosenpos] = -1;
  }
}

int obbtsetbound(mipsearch *s, int32_t col, char sense, int32_t *counter, double *improvement,
                 double value, workctr *work) {
  *improvement = 0.0;
  const double tol = s->inttol;
  const bool integer = s->prob.vtype[col] != 'C';
  const double lo = mipcurlb(s)[col];
  const double up = mipcurub(s)[col];
  const double current = sense == '<' ? up : lo;
  const double other = sense == '<' ? lo : up;
  double f = value;
  bool apply;
  if (sense == '<') {
    if (integer) f = std::floor(value + tol);
    apply = integer ? f < current - tol : value - current < -1e-6;
  } else {
    if (integer) f = std::ceil(value - tol);
    apply = integer ? f > current + tol : value - current > 1e-6;
  }
  if (!apply) return 0;
  double share = 1.0 - std::fabs((other - value) / (other - current));
  if (!std::isfinite(share)) share = mipinfub(std::fabs(current)) ? 1.0 : 0.0;
  if (std::fabs(f) <= BOUNDCAP) {
    int rc = mipchgboundone(s, col, sense, work, f);
    if (rc != 0) return rc;
  }
  const double now = sense == '<' ? mipcurub(s)[col] : mipcurlb(s)[col];
  if (std::fabs(f) > BOUNDCAP || (sense == '<' ? now > f : now < f)) return 0;
  *improvement = std::max(0.0, share);
  ++*counter;
  return 0;
}

int obbtcore(mipsearch *s, int32_t count, const int32_t *cands, int32_t *group, int32_t *ngroups,
             workctr *work) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  std::fill(group, group + n, -1);
  *ngroups = 0;
  if (count < 11 || p.m < 5) return 0;
  // Partners: two candidates that one binary switches in opposite directions.
  std::vector<int32_t> partner(static_cast<size_t>(n), -1);
  for (int32_t i = 0; i < count; ++i) partner[cands[i]] = -2;
  double units = 2.0 * count + n;
  for (int32_t b = 0; b < n; ++b) {
    if (!isbinary(s, b) || p.cbeg[b + 1] - p.cbeg[b] != 2) continue;
    int32_t on1 = -1;
    int32_t on0 = -1;
    int32_t n1 = 0;
    int32_t n0 = 0;
    for (int64_t k = p.cbeg[b]; k < p.cbeg[b + 1]; ++k) {
      const int32_t i = p.cind[k];
      if (p.rbeg[i + 1] - p.rbeg[i] != 2) continue;
      const int64_t o = p.rind[p.rbeg[i]] == b ? p.rbeg[i] + 1 : p.rbeg[i];
      const int32_t y = p.rind[o];
      const double ay = p.rval[o];
      const double ab = p.cval[k];
      if (partner[y] != -2 || ay < 1e-10 || isbinary(s, y)) continue;
      const double r = p.rhs[i] / ay;
      const double ratio = ab / ay;
      if (std::fabs(r) <= 1e-10 && ratio < -1e-10) {
        partner[y] = -3;  // y <= |ratio| b: switched on by b = 1
        on1 = y;
        ++n1;
      } else if (std::fabs(r - ratio) <= 1e-10) {
        partner[y] = -4;  // y <= ratio (1 - b): switched on by b = 0
        on0 = y;
        ++n0;
      }
    }
    units += 8.0;
    if (n1 == 1 && n0 == 1) {
      partner[on1] = -on0 - 5;
      partner[on0] = on1;
    } else {
      for (int64_t k = p.cbeg[b]; k < p.cbeg[b + 1]; ++k) {
        const int32_t i = p.cind[k];
        for (int64_t t = p.rbeg[i]; t < p.rbeg[i + 1]; ++t) {
          const int32_t y = p.rind[t];
          if (partner[y] == -3 || partner[y] == -4) partner[y] = -2;
        }
      }
    }
  }
  auto nnz = [&](int32_t j) { return static_cast<int32_t>(p.cbeg[j + 1] - p.cbeg[j]); };
  std::vector<int32_t> kept;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = cands[i];
    if (partner[j] == -2 ? nnz(j) > 4 : partner[j] >= 0 && std::max(nnz(j), nnz(partner[j])) > 4) {
      kept.push_back(j);
    }
  }
  workadd(work, units * work->rate);
  if (kept.size() < 10) return 0;

  struct cluster {
    std::vector<int32_t> rows;  // ascending
    std::vector<double> w;
    int32_t lastpass;
    int32_t joins;
  };
  std::vector<cluster> clusters;
  std::vector<int32_t> cgroup(static_cast<size_t>(n), -1);
  std::vector<char> mark(static_cast<size_t>(p.m), 0);
  std::vector<int32_t> rset;
  uint64_t rng = 3ULL * static_cast<uint64_t>(mipenv(s)->par[P_Seed].i) + 20041221ULL;
  double thresh = 0.5;
  double rate = 0.5;
  int32_t fullpasses = 0;
  const int32_t nk = static_cast<int32_t>(kept.size());
  for (int32_t pass = 0; pass < MAXPASSES; ++pass) {
    for (int32_t u = 0; u + 1 < nk; ++u) {
      const uint32_t r = static_cast<uint32_t>(rngint(&rng));
      std::swap(kept[u], kept[u + static_cast<int32_t>(r % static_cast<uint32_t>(nk - u))]);
    }
    bool pruned = false;
    double minbest = 1e100;
    int32_t maxjoins = 0;
    units = 0.0;
    for (int32_t c : kept) {
      rset.clear();
      auto addrows = [&](int32_t j) {
        for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
          const int32_t i = p.cind[k];
          if (mark[i] == 0) {
            mark[i] = 1;
            rset.push_back(i);
          }
        }
      };
      addrows(c);
      if (partner[c] >= 0) addrows(partner[c]);
      const double rootr = std::sqrt(static_cast<double>(rset.size()));
      double best = -1.0;
      int32_t bestk = -1;
      for (int32_t k = 0; k < static_cast<int32_t>(clusters.size()); ++k) {
        const cluster &cl = clusters[k];
        double sim;
        if (rset.empty() || cl.rows.empty()) {
          sim = rset.empty() && cl.rows.empty() ? 1.0 : 0.0;
        } else {
          double sum = 0.0;
          for (size_t t = 0; t < cl.rows.size(); ++t) sum += mark[cl.rows[t]] != 0 ? cl.w[t] : 0.0;
          sim = std::min(1.0, sum / rootr);
        }
        units += static_cast<double>(cl.rows.size()) + 1.0;
        if (sim >= best) {
          best = sim;
          bestk = k;
        }
      }
      auto join = [&](int32_t k) {
        cluster &cl = clusters[k];
        if (cl.lastpass < pass) {
          cl.lastpass = pass;
          cl.joins = 0;
        }
        ++cl.joins;
        maxjoins = std::max(maxjoins, cl.joins);
        const double gain = rootr > 0.0 ? rate / rootr : 0.0;
        bool appended = false;
        for (size_t t = 0; t < cl.rows.size(); ++t) {
          if (mark[cl.rows[t]] == 1) {
            cl.w[t] += gain;
            mark[cl.rows[t]] = 2;
          }
        }
        for (int32_t i : rset) {
          if (mark[i] == 1) {
            cl.rows.push_back(i);
            cl.w.push_back(gain);
            appended = true;
          }
          mark[i] = 1;
        }
        if (appended) {
          std::vector<size_t> order(cl.rows.size());
          std::iota(order.begin(), order.end(), size_t{0});
          std::sort(order.begin(), order.end(),
                    [&](size_t x, size_t y) { return cl.rows[x] < cl.rows[y]; });
          std::vector<int32_t> rows2;
          std::vector<double> w2;
          for (size_t t : order) {
            rows2.push_back(cl.rows[t]);
            w2.push_back(cl.w[t]);
          }
          cl.rows.swap(rows2);
          cl.w.swap(w2);
        }
        size_t keep = 0;
        double norm = 0.0;
        for (size_t t = 0; t < cl.rows.size(); ++t) {
          if (cl.w[t] > 0.01) {
            cl.rows[keep] = cl.rows[t];
            cl.w[keep++] = cl.w[t];
            norm += cl.w[t] * cl.w[t];
          }
        }
        cl.rows.resize(keep);
        cl.w.resize(keep);
        norm = std::sqrt(norm);
        if (norm > 0.0) {
          for (double &v : cl.w) v /= norm;
        }
        units += 3.0 * static_cast<double>(cl.rows.size() + rset.size());
        cgroup[c] = k;
      };
      minbest = std::min(minbest, std::max(best, 0.0));
      if (bestk >= 0 && best > thresh) {
        join(bestk);
      } else {
        if (static_cast<int32_t>(clusters.size()) == MAXCLUSTERS && !pruned) {
          pruned = true;
          std::vector<int32_t> remap(clusters.size(), -1);
          std::vector<cluster> survivors;
          for (size_t k = 0; k < clusters.size(); ++k) {
            const cluster &cl = clusters[k];
            if (cl.lastpass < pass - 1 || (cl.lastpass == pass - 1 && cl.joins < 2)) continue;
            remap[k] = static_cast<int32_t>(survivors.size());
            survivors.push_back(std::move(clusters[k]));
          }
          clusters.swap(survivors);
          for (int32_t j : kept) cgroup[j] = cgroup[j] >= 0 ? remap[cgroup[j]] : -1;
          if (bestk >= 0) bestk = remap[bestk];
        }
        if (static_cast<int32_t>(clusters.size()) == MAXCLUSTERS) {
          if (bestk >= 0 && best >= 0.7) {
            join(bestk);
          } else {
            cgroup[c] = -1;
          }
        } else {
          cluster cl;
          cl.rows.assign(rset.begin(), rset.end());
          std::sort(cl.rows.begin(), cl.rows.end());
          cl.w.assign(cl.rows.size(), rootr > 0.0 ? 1.0 / rootr : 0.0);
          cl.lastpass = pass;
          cl.joins = 1;
          maxjoins = std::max(maxjoins, 1);
          clusters.push_back(std::move(cl));
          cgroup[c] = static_cast<int32_t>(clusters.size()) - 1;
        }
      }
      for (int32_t i : rset) mark[i] = 0;
    }
    workadd(work, units * work->rate);
    thresh = 0.98 * thresh + 0.02;
    rate *= 0.97;
    if (minbest >= 0.7 || maxjoins < 4) {
      if (static_cast<int32_t>(clusters.size()) < MAXCLUSTERS || ++fullpasses > 2) break;
    }
  }
  // Clusters with more than one member become the groups, numbered in cluster order.
  std::vector<int32_t> members(clusters.size(), 0);
  for (int32_t j : kept) {
    if (cgroup[j] >= 0) ++members[cgroup[j]];
  }
  std::vector<int32_t> number(clusters.size(), -1);
  int32_t groups = 0;
  for (size_t k = 0; k < clusters.size(); ++k) {
    if (members[k] > 1) number[k] = groups++;
  }
  for (int32_t j : kept) {
    const int32_t g = cgroup[j] >= 0 ? number[cgroup[j]] : -1;
    group[j] = g;
    if (partner[j] >= 0) group[partner[j]] = g;
  }
  *ngroups = groups;
  return 0;
}

int obbtpropagate(mipsearch *s, int32_t count, const int32_t *cands, int32_t ngroups,
                  const int32_t *group, double *scores, workctr *work) {
  if (ngroups <= 0) return 0;
  ZLVenv *env = mipenv(s);
  propdomain *dom = propdomfromsearch(env, s, MIP_INF, work);
  if (dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (propdominfeas(dom)) {
    propdomfree(env, &dom);
    return 0;
  }
  dom->thresh = 0.03;
  std::vector<int32_t> probes(static_cast<size_t>(ngroups), 0);
  const double budget = 0.1 * work->work + 1e8;
  const double start = work->work;
  int32_t probed = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = cands[i];
    const int32_t gj = group[j];
    if (gj < 0 || gj >= ngroups || probes[gj] >= 31) continue;
    const double lo = dom->lb[j];
    const double up = dom->ub[j];
    if (!(up - lo > 1e-4)) continue;
    const double share = std::min(std::max(100.0 / (probed + 100.0), 0.01), 100.0);
    if (work->work - start > share * budget) break;
    const bool integer = s->prob.vtype[j] != 'C';
    const double step = 0.1 * std::min(up - lo, 1e5);
    double nl = mipinflb(lo) ? -1e4 : lo + step;
    double nu = mipinfub(up) ? 1e4 : up - step;
    if (integer) {
      nl = std::ceil(nl);
      nu = std::floor(nu);
    }
    for (int side = 0; side < 2; ++side) {
      if (propchgboundk(dom, j, side == 0 ? '>' : '<', side == 0 ? nl : nu, work) == 0) {
        proppropagatek(dom, work);
      }
      scores[gj] += dom->nchglb + dom->nchgub;
      ++probes[gj];
      propdomundo(dom, work);
    }
    ++probed;
    if (i % 10 == 0 && limitcheck(env, work) != 0) break;
  }
  for (int32_t k = 0; k < ngroups; ++k) {
    if (probes[k] > 0) scores[k] /= probes[k];
  }
  propdomfree(env, &dom);
  return 0;
}

void obbtattemptsfree(ZLVenv *env, mipsearch *s) {
  for (int32_t *&a : s->obbtattempts) {
    envfree(env, a);
    a = nullptr;
  }
}

int obbtgrouphist(mipsearch *s, int32_t *ngroups, int32_t *keylo, int32_t *keyup,
                  const int32_t *group, int32_t nlower, const int32_t *lower, int32_t nupper,
                  const int32_t *upper) {
  if (s->obbtattempts[0] == nullptr || s->obbtattempts[1] == nullptr) {
    ZLVenv *env = mipenv(s);
    const size_t n = static_cast<size_t>(std::max(s->prob.n, 1));
    obbtattemptsfree(env, s);
    for (int32_t *&a : s->obbtattempts) {
      a = static_cast<int32_t *>(envcalloc(env, n, sizeof(int32_t)));
    }
    if (s->obbtattempts[0] == nullptr || s->obbtattempts[1] == nullptr) {
      obbtattemptsfree(env, s);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t i = 0; i < nlower; ++i) {
      if (lower[i] >= 0) keylo[lower[i]] = group[lower[i]];
    }
    for (int32_t i = 0; i < nupper; ++i) {
      if (upper[i] >= 0) keyup[upper[i]] = group[upper[i]];
    }
    return 0;
  }
  const int64_t groups = *ngroups;
  int64_t top = -1;
  for (int side = 0; side < 2; ++side) {
    const int32_t count = side == 0 ? nlower : nupper;
    const int32_t *list = side == 0 ? lower : upper;
    const int32_t *tries = s->obbtattempts[side];
    int32_t *keys = side == 0 ? keylo : keyup;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t j = list[i];
      if (j < 0) continue;
      // A column tried that often waits until a successful call frees the counts.
      const int64_t key =
          std::min<int64_t>(groups * tries[j] + group[j], std::numeric_limits<int32_t>::max());
      keys[j] = static_cast<int32_t>(key);
      if (tries[j] <= 3) top = std::max(top, key);
    }
  }
  *ngroups = static_cast<int32_t>(top + 1 > 0 ? top + 1 : 1);
  return 0;
}

int obbtgate(const mipsearch *s) {
  const ZLVenv *env = mipenv(s);
  const int32_t level = env->par[P_OBBT].i;
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (level == 0) return 0;
  if (level < 0 && main->treerestarts + main->restartsbehind == 0) return 0;
  if (s->prob.nq != 0 || env->submiplevel != 0 || s->job != nullptr) return 0;
  if (s->restartlevel != 0 && s->obbtoverride != 3) return 0;
  return env->par[P_ZELV_PAR_FEASHELPER].i != -2 ? 1 : 0;
}

int obbtpendingapply(mipsearch *s, ZLVmodel *copy) {
  bndadaptlp *pend = s->obbtpending;
  if (pend == nullptr) return 0;
  int rc = 0;
  const int32_t m = s->prob.m;
  const bool inside = std::all_of(pend->coefrow.begin(), pend->coefrow.end(),
                                  [&](int32_t r) { return r >= 0 && r < m; }) &&
                      std::all_of(pend->rhsrow.begin(), pend->rhsrow.end(),
                                  [&](int32_t r) { return r >= 0 && r < m; });
  if (inside && copy->data->numconstrs >= m) {
    rc = bndadaptlpapply(pend, copy);
    if (rc == 0) rc = ZLVupdatemodel(copy);
  }
  bndadaptlpfree(mipenv(s), &s->obbtpending);
  return rc;
}

int obbtrun(mipsearch *s, const mipnode *root, double rootobj, int *restart, workctr *work) {
  *restart = 0;
  ZLVenv *env = mipenv(s);
  const int32_t level = s->obbtoverride != 0 ? s->obbtoverride : env->par[P_OBBT].i;
  s->obbtoverride = 0;
  if (level == 0 || env->submiplevel != 0 || mipdominfeas(s)) return 0;
  const mipprob &p = s->prob;
  // Work: an allowance from the search's work so far; the budget of a call below level 3 is
  // also bounded by the root LP's work.
  const double total = work->work;
  const double allowance = 0.3 * total + 1e9;
  const double budget =
      level > 2 ? allowance : std::min(1.1 * std::max(0.0, s->rootwork) + 1e9, 0.1 * total + 1e8);

  obbtstate st;
  st.s = s;
  st.work = work;
  st.level = level;
  st.fraction = 0.15;
  const double successratio = 0.6;
  st.submipnodes = std::max<int32_t>(1, env->par[P_SubMIPNodes].i);
  st.minwork = 0.1 * budget;
  st.start = work->work;
  st.limit = budget;

  // The copy of the relaxation is the LP of a node-LP context of its own, solved first as the LP
  // of a fresh node of the search (the OBBT node). The search's adaptive-constraint map steps
  // aside for the call: a fresh one holds the switch rows of the copy, which follow the bounds
  // OBBT finds.
  struct mapswap {
    ZLVenv *env;
    mipsearch *s;
    bndadaptmap *kept;
    nodelpctx *ctx = nullptr;
    mipnode *node = nullptr;
    ~mapswap() {
      nodefreelevel(env, node, NODE_GONE);
      nodelpctxfree(env, &ctx);
      bndadaptmapfree(env, &s->adaptmap);
      s->adaptmap = kept;
    }
  } guard{env, s, s->adaptmap};
  s->adaptmap = nullptr;
  int rc = nodelpctxnew(s, &guard.ctx);
  if (rc == 0) rc = nodecreate(nullptr, s, &guard.node);
  if (rc != 0) return rc;
  nodelpctx *ctx = guard.ctx;
  mipnode *node = guard.node;
  ZLVmodel *lp = ctx->lp;
  st.lp = lp;
  ZLVenv *le = lp->env;
  le->par[P_OutputFlag].i = -1;
  le->par[P_Threads].i = 1;
  // The copy's rows are the problem's rows, then the pool's active cuts; the big-M rows below
  // are read by the problem's row numbers.
  const int32_t lprows = lp->data->numconstrs;
  const int32_t have = p.m + (s->pool != nullptr ? s->pool->active.count : 0);
  if (lprows > have) return 0;
  rc = obbtcopyrows(lp, st);
  if (rc != 0) return rc;
  // Switch rows of the copy, in the search's mode (2 when it builds none itself).
  {
    int32_t mode = env->par[P_ZELV_PAR_ADAPTCONS].i;
    if (mode == 0) mode = 2;
    le->par[P_ZELV_PAR_ADAPTCONS].i = mode;
    rc = bndadaptmapnew(env, &s->adaptmap, p.n);
    if (rc == 0) rc = bndadaptgrow(env, s->adaptmap, lprows);
    // The envelope rows of the bilinear rows and the approximation rows of the function rows
    // follow the bounds OBBT finds as well (the copy starts from the search's rows, which may
    // have been written for a node's bounds).
    if (rc == 0) rc = bndadaptaddbilin(env, &s->adaptmap, p, work);
    if (rc == 0) rc = bndadaptaddfunc(env, &s->adaptmap, p, work);
    const bndadaptrows rows = st.adaptrows();
    if (rc == 0) {
      rc = bndadaptbuildrows(env, &s->adaptmap, &ctx->adaptlp, &rows, p.n, p.vtype, mipcurlb(s),
                             mipcurub(s), mode, work);
    }
    if (rc != 0) return rc;
    st.adapt = ctx->adaptlp;
  }

  // Candidates: the columns the switch rows switch, and the non-binary member of a pair set
  // (an SOS constraint of type 1 with two members, the other binary); only more than 10 of them.
  std::vector<int32_t> cands;
  {
    std::vector<char> mark(static_cast<size_t>(p.n), 0);
    const bndadaptmap *map = s->adaptmap;
    for (int32_t e = 0; e < bndadaptcount(map); ++e) {
      if (bndadaptkind(map, e) != 0) continue;
      int32_t c = -1;
      bndadaptentry(map, e, nullptr, nullptr, &c, nullptr);
      if (c >= 0 && c < p.n && !isbinary(s, c)) mark[c] = 1;
    }
    for (int32_t k = 0; k < p.nsos; ++k) {
      if (p.sostype[k] != 1 || p.sosbeg[k + 1] - p.sosbeg[k] != 2) continue;
      const int32_t a = p.sosind[p.sosbeg[k]];
      const int32_t b = p.sosind[p.sosbeg[k] + 1];
      if (isbinary(s, a) && !isbinary(s, b)) mark[b] = 1;
      if (isbinary(s, b) && !isbinary(s, a)) mark[a] = 1;
    }
    for (int32_t j = 0; j < p.n; ++j) {
      if (mark[j] != 0 && mipcurub(s)[j] > mipcurlb(s)[j]) cands.push_back(j);
    }
    workadd(work, (2.0 * p.n + 3.0 * bndadaptcount(map)) * work->rate);
    if (cands.size() <= 10) cands.clear();
  }
  const std::vector<bigmrow> rows = level != 1 ? bigmrows(s, root) : std::vector<bigmrow>{};
  if (cands.size() + rows.size() < 10) return 0;
  if (!rows.empty() && s->obbtpending == nullptr) {
    rc = bndadaptlpnew0(env, &s->obbtpending, static_cast<int32_t>(rows.size()));
    if (rc != 0) return rc;
  }
  if (!cands.empty() && !rows.empty()) {
    const double c = static_cast<double>(cands.size());
    const double r = static_cast<double>(rows.size());
    st.limit = std::min(std::max(c / (2.0 * r + c), 0.5), 0.7) * budget;
  }

  // Processing keys: the group ranks, shifted back by the columns' earlier attempts.
  const int32_t ncand = static_cast<int32_t>(cands.size());
  std::vector<int32_t> lower(cands), upper(cands);
  int32_t nlower = ncand;
  int32_t nupper = ncand;
  std::vector<int32_t> keylo(static_cast<size_t>(p.n), 0), keyup(static_cast<size_t>(p.n), 0);
  int32_t nkeys = 0;
  if (!cands.empty()) {
    std::vector<int32_t> rank;
    rc = groupranks(s, cands, rank, &nkeys, work);
    if (rc != 0 || mipdominfeas(s)) return rc;
    relaxfilter(s, lower.data(), &nlower, upper.data(), &nupper, st.fraction, work);
    if (nlower == 0 && nupper == 0 && rows.size() < 10) return 0;
    rc = obbtgrouphist(s, &nkeys, keylo.data(), keyup.data(), rank.data(), nlower, lower.data(),
                       nupper, upper.data());
  }
  if (rc != 0 || mipdominfeas(s)) return rc;

  // The relaxation under the call's bounds, switch rows following them: its point is what the
  // switch-row syncs and the rewritten big-M rows are measured against, and its basis is where
  // the bound LPs start. It is the node LP of the OBBT node, started from the root's basis; the
  // node's own switch-row companion is the call's, so the rows follow the node's bounds there.
  int32_t violated = 0;
  rc = nodestart(st, root, node);
  if (rc == 0) rc = adaptsync(st, &violated);
  if (rc != 0) return rc;
  le->par[P_OutputFlag].i = -1;
  le->par[P_Threads].i = 1;
  st.ctx = ctx;
  st.node = node;
  rc = solvenode(st, work);
  if (rc != 0) return rc;
  const mipnodedata *nd = node->data;
  // Without an optimal start (the root's own LP decides an infeasible one) nothing is done.
  if (nd->status != NODE_BRANCH && nd->status != NODE_LEAF) return 0;
  if (nd->lp == nullptr || nd->lp->x == nullptr) return 0;
  st.nodex.assign(nd->lp->x, nd->lp->x + p.n);
  if (st.nodex.empty()) st.nodex.assign(1, 0.0);
  // The bound LPs run without a cutoff: the cutoff row keeps them to the points still wanted.
  le->par[P_Cutoff].d = MIP_INF;
  le->internaldbl = MIP_INF;
  le->par[P_Method].i = 0;
  le->par[P_ZELV_PAR_VTIMELIMIT].d = env->par[P_ZELV_PAR_VTIMELIMIT].d;
  vtimelimitclamp(le, work, budget + 1e8);
  // The objective of the copy is zero; the cutoff row keeps the LPs to points the search
  // still looks for.
  const double cutoff = mipcutoffval(s);
  if (cutoff < 5e99) {
    for (int32_t j = 0; j < p.n; ++j) {
      if (std::fabs(p.obj[j]) > 1e-10) {
        st.cutind.push_back(j);
        st.cutval.push_back(p.obj[j]);
      }
    }
    st.cutrhs = cutoff - p.objcon;
    st.cutoff = cutoff;
  }
  {
    std::vector<double> zero(static_cast<size_t>(std::max(p.n, 1)), 0.0);
    rc = obbtcutoffrow(lp, zero.data(), static_cast<int32_t>(st.cutind.size()), st.cutind.data(),
                       st.cutval.data(), st.cutrhs);
    if (rc == 0) rc = mdlupdate(lp);
  }
  if (rc == 0) {
    const int32_t colwindow = cands.empty() ? 1 : windowsize(nlower + nupper, level, 0.15);
    const int32_t rowwindow =
        rows.empty() ? 1 : windowsize(static_cast<int32_t>(rows.size()), level, 0.15);
    rc = obbtstatenew(st, lp, colwindow, rowwindow, work);
  }
  if (rc != 0) return rc;

  double spent = 0.0;    // work of the column phase's earlier budgets
  bool success = false;  // the call is worth a restart
  bool changed = false;  // bounds of the copy moved
  int32_t colchanges = 0;
  int32_t lps = 0;
  // Column phase: the keys in order; a key holds one group's columns not yet tried often.
  if (!cands.empty()) {
    int32_t nlo = nlower;
    int32_t nup = nupper;
    std::vector<int32_t> sello(static_cast<size_t>(ncand));
    std::vector<int32_t> selup(static_cast<size_t>(ncand));
    for (int32_t key = 0; key < nkeys && (nlo > 0 || nup > 0) && rc == 0; ++key) {
      int32_t nsello = 0;
      int32_t nselup = 0;
      obbtgroupsel(&nlo, lower.data(), key, keylo.data(), &nsello, sello.data());
      obbtgroupsel(&nup, upper.data(), key, keyup.data(), &nselup, selup.data());
      if (nsello == 0 && nselup == 0) continue;
      const int32_t before = colchanges;
      int32_t status = RUN_DONE;
      int32_t raised = 0;
      int32_t lowered = 0;
      rc = lpbounds(st, &nsello, sello.data(), &nselup, selup.data(), &raised, &lowered, &lps,
                    &status);
      colchanges += raised + lowered;
      if (rc != 0) break;
      if (status == RUN_INFEASIBLE) {
        success = true;
        break;
      }
      if (status == RUN_STOP) {
        changed = false;
        break;
      }
      if (colchanges != before) {
        // The copy takes the new bounds and its switch rows follow them (and the state the
        // copy's rows); many switch rows that the relaxation point violates make the call worth
        // a restart.
        rc = loadbounds(st);
        int32_t now = 0;
        if (rc == 0) rc = adaptsync(st, &now);
        if (rc != 0) break;
        changed = true;
        if (now > 10) success = true;
        // A limit reached here ends the call; the restart it asks for stands.
        rc = envpollcallback(env, work);
        if (rc != 0) break;
        if (limitcheck(env, work) != 0) {
          *restart = success ? 1 : 0;
          return 0;
        }
        // At the automatic level the call goes on while the switch rows keep moving the
        // relaxation: the budget restarts, within the allowance.
        if (level == -1 &&
            now - violated > 0.1 * static_cast<double>(colchanges - before)) {
          spent += st.used();
          violated = now;
          if (spent < allowance) {
            obbttimer(st, env, spent, std::min(st.limit, allowance - spent));
            continue;
          }
        }
        violated = now;
      }
      if (st.used() >= st.limit || status == RUN_LIMIT || status == RUN_SMALL) break;
    }
  }

  // Row phase: the big-M rows in decreasing order of their gap.
  int32_t tightened = 0;
  int32_t fixed = 0;
  int32_t processed = 0;
  if (rc == 0 && !success && !rows.empty() && !mipdominfeas(s)) {
    spent += st.used();
    obbttimer(st, env, spent, budget);
    rc = loadbounds(st);
    size_t next = 0;
    int32_t extended = 0;  // fixings of the last call that extended the budget
    // Each call goes on with the rows the last one left; while the rewritten rows keep coming
    // (or keep cutting the relaxation's point off) below level 3, the budget restarts within
    // the allowance.
    while (rc == 0 && next < rows.size() && !success) {
      int32_t status = RUN_DONE;
      int32_t t = 0, r = 0, done = 0;
      rc = bigmtighten(st, rows, &next, &t, &r, &done, &status);
      if (rc != 0) break;
      tightened += t;
      fixed += r;
      processed += done;
      // A limit reached in the row phase ends the call without a restart.
      if (status == RUN_STOP) return 0;
      if (status == RUN_INFEASIBLE) break;
      const bool limited = status == RUN_LIMIT || status == RUN_SMALL || st.used() >= st.limit;
      if (t == 0 && r == 0) {
        if (limited) break;
        continue;
      }
      changed = true;
      // A limit reached here ends the call without a restart.
      rc = envpollcallback(env, work);
      if (rc != 0) break;
      if (limitcheck(env, work) != 0) return 0;
      rc = obbtcopyrows(st.lp, st);
      if (rc != 0) break;
      if (fixed > 10) success = true;
      const bool extend = level <= 2 && (t >= 0.5 * done || r - extended > 0.1 * t);
      if (extend) {
        spent += st.used();
        extended = r;
        if (spent < allowance) {
          obbttimer(st, env, spent, std::min(budget, allowance - spent));
          continue;
        }
      } else {
        extended = 0;
      }
      if (limited) break;
    }
  }

  // Success: many bounds moved by much, many rows tightened, or the relaxation under the new
  // bounds closes much of the gap to the cutoff or moves far from the root's objective. The
  // search is then rebuilt and every column tried afresh.
  if (rc == 0 && !mipdominfeas(s)) {
    const double fraction = st.fraction;
    const double mc = colchanges > 0 ? ringmean(st.colring, st.colring.size()) : 0.0;
    const double mr = tightened > 0 ? ringmean(st.rowring, st.rowring.size()) : 0.0;
    const double c = static_cast<double>(ncand);
    bool freecounts = false;
    if (colchanges > c * successratio && mc > 0.4 * fraction) {
      freecounts = success = true;
    }
    if (tightened > 0 && mc + mr > fraction &&
        (lps * successratio < colchanges || mc > 3.0 * fraction ||
         tightened > successratio * processed || mr > 3.0 * fraction)) {
      freecounts = success = true;
    }
    if (!success && fixed >= 11 && mc + mr > 0.01) freecounts = success = true;
    if (!success && changed) {
      bool moved = false;
      rc = relaxmoved(st, env, rootobj, &moved);
      success = rc == 0 && moved;
    }
    if (freecounts) obbtattemptsfree(env, s);
  }
  if (rc == 0 && success && !mipdominfeas(s)) {
    s->obbtsuccess++;
    s->obbtoverride = 3;
    *restart = 1;
  }
  return rc;
}

}  // namespace zelvon
