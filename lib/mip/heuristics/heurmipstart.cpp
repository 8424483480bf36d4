// The start heuristic before presolve: bound points and MIP starts taken as fixings, the lock
// point, the row-driven repair, the last-resort bound flips, and for binary quadratic models the
// rank-2 heuristic and the local improvement of the pool's points.
#include "mip/heuristics/heurmipstart.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/factor/scaling.h"
#include "mip/heuristics/heurlocalimprove.h"
#include "mip/heuristics/heurqubork2.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/miplog.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "model/store/rowmatrix.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double UNDEF = 1e101;
// Rows count as violated beyond this slack.
constexpr double VIOLTOL = 1e-6;
// The smallest step the repair takes: the largest double below 1e-5.
const double MINSTEP = std::nextafter(1e-5, 0.0);
// The count the repair reports when its storage cannot be allocated.
constexpr int32_t NOCOUNT = 2000000000;

template <typename T>
using evec = std::vector<T, envallocator<T>>;

inline bool isintegral(char t) { return t == 'B' || t == 'I' || t == 'N'; }
inline bool issemi(char t) { return t == 'S' || t == 'N'; }
inline char coltype(const char *types, int32_t j) { return types != nullptr ? types[j] : 'C'; }

inline bool violated(char sense, double r) { return r < -VIOLTOL || (sense == '=' && r > VIOLTOL); }

// Whether the model has parts beyond linear rows, bounds and integrality: SOS, general,
// quadratic or nonlinear constraints, or a nonlinear objective.
bool hasnonlinearrows(ZLVmodel *model) {
  const mdldata &d = *model->data;
  return d.numsos > 0 || d.numgenconstrs > 0 || modelhasqcornl(model) != 0 ||
         modelhasnlobj(model) != 0;
}

// The MIPSOL callback for a point x before any search exists; *keep 0 when the callback gave
// lazy constraints that rule x out (the pool keeps them for the search), or x breaks one an
// earlier call gave. 0 or the callback's error.
int offercallback(ZLVmodel *model, const double *x, int *keep, workctr *work) {
  *keep = 1;
  ZLVenv *env = model->env;
  if (poollazyviolated(model, x, env->par[P_FeasibilityTol].d) != 0) {
    *keep = 0;
    return 0;
  }
  if (mipcbwanted(env) == 0) return 0;
  const int32_t lazies = poollazycount(model);
  const int32_t rejects = poollazyrejects(model);
  const int rc = cbinvokemipsol(env, nullptr, nullptr, x, SOL_HEURISTIC, work);
  if (rc != 0) return rc;
  if (poollazycount(model) != lazies || poollazyrejects(model) != rejects) *keep = 0;
  return 0;
}

// The best known objective in the internal minimisation form (1e100 none).
double bestknown(ZLVmodel *model) {
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  if (poolcount(model) <= 0) return 1e100;
  return sense * poolobj(model, 0);
}

// x within the tolerances: 1 feasible, 0 not. A check the model cannot make (10024: a
// constraint class whose test is not built) counts as infeasible; other errors are returned.
int feasible(ZLVmodel *model, const double *x, int *ok) {
  *ok = 0;
  const parslot *par = model->env->par;
  double vio = 0.0, intvio = 0.0;
  const int rc = statsolvio(model, x, 1, &vio, &intvio, 0);
  if (rc == ZLV_ERROR_NOT_SUPPORTED) return 0;
  if (rc != 0) return rc;
  *ok = vio <= par[P_FeasibilityTol].d && intvio <= par[P_IntFeasTol].d ? 1 : 0;
  return 0;
}

// Rounds the defined entries of a start against the bounds lo, hi as MIP start processing does:
// integer columns to the nearest integer, semi-continuous ones to 0 or into their range;
// continuous entries kept.
void startround(double *x, const double *lo, const double *hi, const char *types, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    if (x[j] == UNDEF) continue;
    const char t = coltype(types, j);
    if (t == 'B' || t == 'I' || t == 'N') x[j] = std::floor(x[j] + 0.5);
    if (!issemi(t)) continue;
    if (hi[j] - lo[j] < -1e-10) {
      x[j] = 0.0;
    } else if (lo[j] > 1e-10) {
      x[j] = x[j] < lo[j] / 2 ? 0.0 : std::max(x[j], lo[j]);
    } else if (hi[j] < -1e-10) {
      x[j] = x[j] > hi[j] / 2 ? 0.0 : std::min(x[j], hi[j]);
    }
  }
}

// Reduces the magnitudes of a feasible x by powers of ten (then by 5, 4 and 2) while it stays
// feasible; x ends at the last feasible reduction.
int reducemagnitudes(ZLVmodel *model, double *x, workctr *work) {
  const int32_t n = model->data->numvars;
  ZLVenv *env = model->env;
  evec<double> b(x, x + n, envallocator<double>(env));
  workcharge(work, 0.5 * n);
  for (double T = 1.0; T <= 1e8;) {
    const double X = 1e8 / T;
    bool changed = false;
    for (int32_t j = 0; j < n; ++j) {
      if (std::fabs(x[j]) >= X) {
        x[j] *= 0.1;
        changed = true;
      }
    }
    workcharge(work, n);
    if (!changed) break;
    int ok = 0;
    int rc = feasible(model, x, &ok);
    if (rc != 0) return rc;
    if (ok != 0) {
      T *= 10.0;
      std::copy(x, x + n, b.begin());
      workcharge(work, 0.5 * n);
      continue;
    }
    std::copy(b.begin(), b.end(), x);
    workcharge(work, 0.5 * n);
    for (const double divisor : {5.0, 4.0, 2.0}) {
      for (int32_t j = 0; j < n; ++j) {
        if (std::fabs(x[j]) >= X) x[j] /= divisor;
      }
      workcharge(work, n);
      rc = feasible(model, x, &ok);
      if (rc != 0) return rc;
      if (ok != 0) {
        std::copy(x, x + n, b.begin());
        break;
      }
    }
    break;
  }
  std::copy(b.begin(), b.end(), x);
  workcharge(work, 0.5 * n);
  return 0;
}

// Moves each column of a feasible x of a linear model along its objective as far as the
// bounds lo, hi and the inequality rows allow (integer columns by whole units).
int shiftalongobjective(ZLVmodel *model, double *x, const double *lo, const double *hi,
                        workctr *work) {
  const mdldata &d = *model->data;
  const int32_t n = d.numvars, m = d.numconstrs;
  const parslot *par = model->env->par;
  const double opttol = par[P_OptimalityTol].d, feastol = par[P_FeasibilityTol].d;
  evec<double> r(static_cast<size_t>(std::max(m, 1)), 0.0, envallocator<double>(model->env));
  int rc = statrowslack(model, x, r.data(), 0);
  if (rc != 0) return rc;
  workcharge(work, 2.0 * n + 3.0 * m + 4.0 * static_cast<double>(d.numnzs));
  for (int32_t j = 0; j < n; ++j) {
    const double c = d.obj != nullptr ? d.obj[j] : 0.0;
    double up = 0.0, down = 0.0;
    if (c > opttol) {
      down = x[j] - std::max(lo[j], -1e8);
    } else if (c < -opttol) {
      up = std::min(hi[j], 1e8) - x[j];
    } else {
      continue;
    }
    const char t = coltype(d.vtype, j);
    if (issemi(t)) {
      if (std::fabs(x[j]) < feastol) continue;
      if (x[j] > 0.0) {
        down = std::min(down, x[j]);
      } else {
        up = std::min(up, -x[j]);
      }
    }
    const int64_t beg = d.vbeg[j], end = beg + d.vlen[j];
    for (int64_t k = beg; k < end; ++k) {
      const int32_t i = d.vind[k];
      const double a = d.vval[k];
      if (d.sense[i] == '=') {
        up = down = 0.0;
        break;
      }
      if (a > 0.0) {
        up = std::min(up, r[i] / std::fabs(a));
      } else {
        down = std::min(down, r[i] / std::fabs(a));
      }
    }
    workcharge(work, 4.0 * static_cast<double>(end - beg) + 5.0);
    double step = 0.0;
    if (up > 0.0) {
      step = t != 'C' ? std::floor(up + 1e-10) : up;
    } else if (down > 0.0) {
      step = t != 'C' ? -std::floor(down + 1e-10) : -down;
    }
    if (step == 0.0) continue;
    x[j] += step;
    for (int64_t k = beg; k < end; ++k) r[d.vind[k]] -= d.vval[k] * step;
  }
  return 0;
}

}  // namespace

void heurlockpoint(ZLVmodel *model, double *x, const double *lo, const double *hi, workctr *work) {
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  for (int32_t j = 0; j < n; ++j) {
    // Members of SOS constraints stay at 0, which every SOS constraint allows.
    if (d.colsosbeg != nullptr && d.colsosbeg[j + 1] > d.colsosbeg[j]) {
      x[j] = 0.0;
      continue;
    }
    // Stored rows read "activity <= rhs" ('>' rows negated) or "=": a column whose every entry
    // is positive in an inequality gets no closer to violating any row at its lower bound.
    bool allpos = true, allneg = true;
    const int64_t beg = d.vbeg[j], end = beg + d.vlen[j];
    for (int64_t k = beg; k < end; ++k) {
      if (d.sense[d.vind[k]] == '=') {
        allpos = allneg = false;
        break;
      }
      if (d.vval[k] > 0.0) {
        allneg = false;
      } else {
        allpos = false;
      }
    }
    double v;
    if (end > beg && allpos) {
      v = lo[j];
    } else if (end > beg && allneg) {
      v = hi[j];
    } else if (lo[j] > 0.0 || hi[j] < 0.0) {
      v = std::fabs(lo[j]) <= std::fabs(hi[j]) ? lo[j] : hi[j];
    } else {
      v = 0.0;
    }
    v = std::min(std::max(v, -1e8), 1e8);
    v = std::min(v, hi[j]);
    v = std::max(v, lo[j]);
    const char t = d.vtype != nullptr ? d.vtype[j] : 'C';
    if (t == 'B' || t == 'I' || t == 'N') v = std::floor(v + 0.5);
    x[j] = v;
  }
  workcharge(work, 7.0 * n);
}

int heurmipstartsub(ZLVmodel *model, double *x, const double *lo, const double *hi, workctr *work) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  int ok = 0;
  int rc = feasible(model, x, &ok);
  if (rc != 0 || ok == 0) return rc;
  evec<double> fallback(x, x + n, envallocator<double>(env));
  if (hasnonlinearrows(model) || d.numqnzs > 0) {
    rc = reducemagnitudes(model, x, work);
  } else {
    rc = shiftalongobjective(model, x, lo, hi, work);
  }
  if (rc != 0) return rc;
  rc = feasible(model, x, &ok);
  if (rc != 0) return rc;
  if (ok == 0) std::copy(fallback.begin(), fallback.end(), x);
  double obj = 0.0;
  rc = statobjvalacc(model, x, &obj);
  // An objective the model cannot evaluate here (10024) leaves the point to the search.
  if (rc == ZLV_ERROR_NOT_SUPPORTED) return 0;
  if (rc != 0) return rc;
  if (!(obj < bestknown(model))) return 0;
  int keep = 1;
  rc = offercallback(model, x, &keep, work);
  if (rc != 0 || keep == 0) return rc;
  int added = 0;
  rc = pooladdoffered(model, x, &added);
  if (rc != 0) return rc;
  if (added != 0) {
    char buf[32];
    mipfmtnum(buf, 12, (d.objsense < 0 ? -1.0 : 1.0) * obj);
    logmsg(env, "Found heuristic solution: objective %s\n", buf);
  }
  return 0;
}

void heurviolcount(int32_t m, const char *senses, const double *r, const double *w, int32_t *count,
                   double *sum, workctr *work) {
  int32_t c = 0;
  double s = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    if (violated(senses[i], r[i])) {
      ++c;
      s += std::fabs(r[i]) * w[i];
    }
  }
  *count = c;
  *sum = s;
  workcharge(work, 2.0 * m);
}

void heurmoveeval(double step, double f, double objweight, const mdldata &d, int32_t j,
                  const double *r, const double *w, int32_t *dcount, double *dsum, workctr *work) {
  int32_t dc = 0;
  double ds = 0.0;
  const int64_t beg = d.vbeg[j], end = beg + d.vlen[j];
  for (int64_t k = beg; k < end; ++k) {
    const int32_t i = d.vind[k];
    const double after = r[i] - d.vval[k] * step;
    if (violated(d.sense[i], r[i])) {
      --dc;
      ds -= std::fabs(r[i]) * w[i];
    }
    if (violated(d.sense[i], after)) {
      ++dc;
      ds += std::fabs(after) * w[i];
    }
  }
  workcharge(work, 5.0 * static_cast<double>(end - beg));
  // The objective counts as the row "f <= 1e100".
  const double c = d.obj != nullptr ? d.obj[j] : 0.0;
  if (f > 1e100) {
    --dc;
    ds += (1e100 - f) * objweight;
  }
  if (f + c * step > 1e100) {
    ++dc;
    ds += (f + c * step - 1e100) * objweight;
  }
  *dcount = dc;
  *dsum = ds;
}

namespace {

// The step of column j (value xj, coefficient a in a row of slack ri) that brings the row's
// slack to 0, limited to the column's range (semi-continuous columns: the range and 0, a target
// strictly between 0 and the range snapping to the nearer of the two). Integer columns move to a
// whole target, rounded away from xj and kept within the integers of the range. final: the
// clamps of an evaluated move (|step| <= 1e10; targets within +-2e9).
double repairstep(char t, double xj, double lo, double hi, double ri, double a, bool final) {
  const double lower = issemi(t) ? std::min(lo, 0.0) : lo;
  const double upper = issemi(t) ? std::max(hi, 0.0) : hi;
  double step = std::min(std::max(ri / a, lower - xj), upper - xj);
  if (issemi(t)) {
    const double target = xj + step;
    if (std::fabs(target) > 1e-6) {
      if (lo > 0.0 && target > 0.0 && target < lo - 1e-6) {
        step = (target < lo - target ? 0.0 : lo) - xj;
      } else if (hi < 0.0 && target < 0.0 && target > hi + 1e-6) {
        step = (-target < target - hi ? 0.0 : hi) - xj;
      }
    }
  }
  if (final) step = std::min(std::max(step, -1e10), 1e10);
  if (t != 'C' && t != 'S' && step != 0.0) {
    // The target, not the step, is rounded: a fractional value or bound must not carry the
    // column past its range.
    double target = step > 0.0 ? std::ceil(xj + step - 1e-6) : std::floor(xj + step + 1e-6);
    const double first = std::ceil(lower), last = std::floor(upper);
    if (first > last) return 0.0;
    target = std::min(std::max(target, first), last);
    step = target - xj;
    if (final) step = std::min(std::max(step, -2e9 - xj), 2e9 - xj);
  }
  return step;
}

// Puts the model data back into the form the repair found it in.
struct scaleguard {
  ZLVmodel *model;
  bool unscaled = false;
  int method = 0;
  explicit scaleguard(ZLVmodel *m) : model(m) {
    mdldata *d = m->data;
    if (d->colscale != nullptr) {
      method = d->sclmethod;
      sclunscalemodel(m, SCL_UNSCALESAVE);
      unscaled = true;
    }
  }
  int restore() {
    if (!unscaled) return 0;
    unscaled = false;
    return sclscalemodel(model, method);
  }
  ~scaleguard() { restore(); }
  scaleguard(const scaleguard &) = delete;
  scaleguard &operator=(const scaleguard &) = delete;
};

int violrepair(ZLVmodel *model, uint64_t *rng, double *x, double *x0, const char *types,
               const double *lo, const double *hi, double limit, int32_t *bestviol, workctr *work) {
  ZLVenv *env = model->env;
  scaleguard scale(model);
  mdldata &d = *model->data;
  if (d.rowbeg == nullptr && d.numconstrs > 0) {
    const int rc = statrowmatrix(model);
    if (rc != 0) return rc;
  }
  const int32_t n = d.numvars, m = d.numconstrs;
  const double nnz = static_cast<double>(d.numnzs);
  const size_t mm = static_cast<size_t>(std::max(m, 1)), nn = static_cast<size_t>(std::max(n, 1));
  evec<double> r(mm, 0.0, envallocator<double>(env)), w(mm, 1.0, envallocator<double>(env));
  evec<int32_t> colstamp(nn, -1, envallocator<int32_t>(env));
  evec<int32_t> rowstamp(mm, -1, envallocator<int32_t>(env));
  evec<int32_t> L{envallocator<int32_t>(env)}, cand{envallocator<int32_t>(env)};
  evec<double> candcoef{envallocator<double>(env)};
  int rc = statrowslack(model, x, r.data(), 0);
  double f = 0.0;
  if (rc == 0) rc = statobjvalacc(model, x, &f);
  if (rc != 0) return rc;
  workcharge(work, 3.0 * m + 2.0 * n + 4.0 * nnz);
  int32_t count = 0;
  double sum = 0.0;
  heurviolcount(m, d.sense, r.data(), w.data(), &count, &sum, work);
  stopwatch watch;
  swstart(&watch, &work->work, 0);
  swsetlimit(&watch, limit);
  int32_t best = count;
  double lambda = 1.0;
  int32_t stall = 0;
  int32_t last = -1;       // the row processed last
  bool lastfirst = false;  // a perturbation ended the round: last goes first in the next
  auto limitreached = [&]() { return swlimitreached(&watch, &work->work) != 0; };
  // Applies x_j += step with its evaluated changes; rows it violates join the round's list.
  auto apply = [&](int32_t j, double step, int32_t dc, double ds, int32_t k) {
    x[j] += step;
    f += (d.obj != nullptr ? d.obj[j] : 0.0) * step;
    const int64_t beg = d.vbeg[j], end = beg + d.vlen[j];
    for (int64_t q = beg; q < end; ++q) {
      const int32_t i = d.vind[q];
      r[i] -= d.vval[q] * step;
      if (violated(d.sense[i], r[i]) && rowstamp[i] != k) {
        L.push_back(i);
        rowstamp[i] = k;
      }
    }
    count += dc;
    sum += ds;
    best = std::min(best, count);
    workcharge(work, 5.0 * static_cast<double>(end - beg) + 8.0);
  };
  auto acceptable = [](int32_t dc, double ds, int32_t k) {
    return dc < 0 || (ds < 0.0 && dc <= 0) || (k % 3 == 2 && ds < 0.0);
  };
  bool done = false;
  for (int32_t k = 0; k < 200 && !done; ++k) {
    if (limitreached()) break;
    L.clear();
    bool emptyrow = false;
    for (int32_t i = 0; i < m; ++i) {
      if (!violated(d.sense[i], r[i])) continue;
      L.push_back(i);
      rowstamp[i] = k;
      if (d.rowend[i] == d.rowbeg[i]) emptyrow = true;
    }
    workcharge(work, 3.0 * m);
    // No move can repair a violated row without entries.
    if (emptyrow) break;
    if (lastfirst && last >= 0) {
      auto it = std::find(L.begin(), L.end(), last);
      if (it != L.end()) std::rotate(L.begin(), it, it + 1);
    }
    lastfirst = false;
    bool moved = false, hadcandidates = false;
    size_t t = 0;
    bool stopround = false;
    for (; t < L.size(); ++t) {
      rc = envpollcallback(env, work);
      if (rc != 0) return rc;
      if (limitreached()) {
        stopround = true;
        break;
      }
      const int32_t i = L[t];
      if (!violated(d.sense[i], r[i])) continue;
      // Candidates: single-entry columns first in the order found, the others shuffled.
      cand.clear();
      candcoef.clear();
      evec<int32_t> back{envallocator<int32_t>(env)};
      evec<double> backcoef{envallocator<double>(env)};
      for (int64_t q = d.rowbeg[i]; q < d.rowend[i]; ++q) {
        const int32_t j = d.rowind[q];
        if (colstamp[j] == k) continue;
        const double a = d.rowval[q];
        const double step = repairstep(coltype(types, j), x[j], lo[j], hi[j], r[i], a, false);
        if (!(std::fabs(step) >= MINSTEP)) continue;
        if (d.vlen[j] == 1) {
          cand.push_back(j);
          candcoef.push_back(a);
        } else {
          back.push_back(j);
          backcoef.push_back(a);
        }
      }
      workcharge(work, 8.0 * static_cast<double>(d.rowend[i] - d.rowbeg[i]));
      for (size_t q = back.size(); q > 1; --q) {
        const size_t p = static_cast<size_t>(rngint(rng)) % q;
        std::swap(back[q - 1], back[p]);
        std::swap(backcoef[q - 1], backcoef[p]);
      }
      workcharge(work, 2.0 * static_cast<double>(back.size()));
      cand.insert(cand.end(), back.begin(), back.end());
      candcoef.insert(candcoef.end(), backcoef.begin(), backcoef.end());
      if (!cand.empty()) hadcandidates = true;
      for (size_t q = 0; q < cand.size() && violated(d.sense[i], r[i]); ++q) {
        const int32_t j = cand[q];
        const double step =
            repairstep(coltype(types, j), x[j], lo[j], hi[j], r[i], candcoef[q], true);
        if (!(std::fabs(step) >= MINSTEP)) continue;
        int32_t dc = 0;
        double ds = 0.0;
        heurmoveeval(step, f, lambda, d, j, r.data(), w.data(), &dc, &ds, work);
        colstamp[j] = k;
        if (acceptable(dc, ds, k)) {
          apply(j, step, dc, ds, k);
          moved = true;
        }
      }
      workcharge(work, 9.0 * static_cast<double>(cand.size()));
      last = i;
    }
    workcharge(work, 5.0 * static_cast<double>(t));
    stall = moved ? 0 : stall + 1;
    if (best == 0 || (hadcandidates && stall < 3) || f > 1e100 || stopround || limitreached()) {
      if (!moved && f > 1e100 && n > 0) {
        // Bring the objective back below 1e100, starting at a random column.
        const int32_t start = rngint(rng) % n;
        int32_t tried = 0;
        for (int32_t q = 0; q < n && f > 1e100; ++q) {
          const int32_t j = (start + q) % n;
          ++tried;
          const double c = d.obj != nullptr ? d.obj[j] : 0.0;
          const double want = c != 0.0 ? (1e100 - f) / c : 1e113 - 1e13 * f;
          const double step = repairstep(coltype(types, j), x[j], lo[j], hi[j], want, 1.0, true);
          if (!(std::fabs(step) >= MINSTEP)) continue;
          int32_t dc = 0;
          double ds = 0.0;
          heurmoveeval(step, f, lambda, d, j, r.data(), w.data(), &dc, &ds, work);
          colstamp[j] = k;
          if (acceptable(dc, ds, k)) {
            apply(j, step, dc, ds, k);
            workcharge(work, 2.0 * d.vlen[j]);
          }
        }
        workcharge(work, 8.0 * tried);
      }
      for (int32_t i = 0; i < m; ++i) {
        if (violated(d.sense[i], r[i])) w[i] *= 2.0;
      }
      workcharge(work, 2.0 * m);
      if (f > 1e100) lambda *= 2.0;
      heurviolcount(m, d.sense, r.data(), w.data(), &count, &sum, work);
      if (count == 0) {
        best = 0;
        done = true;
      }
      continue;
    }
    // Perturb: a share of the binary-like columns return to (round 0: flipped) reference values.
    const int32_t nflip = std::max<int32_t>(
        1, static_cast<int32_t>((k + 1) * 0.000625 * static_cast<double>(d.numintvars)));
    int32_t flips = 0, draws = 0;
    while (flips < nflip && draws < n) {
      const int32_t j = rngint(rng) % n;
      ++draws;
      const char ty = coltype(types, j);
      if (!(ty == 'B' || (ty == 'I' && lo[j] > -0.5 && hi[j] < 1.5))) continue;
      ++flips;
      if (k == 0) x0[j] = 1.0 - x0[j];
      x[j] = x0[j];
    }
    workcharge(work, 2.0 * flips + 3.0 * draws);
    rc = statrowslack(model, x, r.data(), 0);
    if (rc == 0) rc = statobjvalacc(model, x, &f);
    if (rc != 0) return rc;
    workcharge(work, 4.0 * n + 3.0 * m + 4.0 * nnz);
    heurviolcount(m, d.sense, r.data(), w.data(), &count, &sum, work);
    best = count;
    lastfirst = true;
  }
  *bestviol = best;
  return scale.restore();
}

}  // namespace

int heurviolrepair(ZLVmodel *model, uint64_t *rng, double *x, double *x0, const char *types,
                   const double *lo, const double *hi, double limit, int32_t *bestviol,
                   workctr *work) {
  *bestviol = NOCOUNT;
  try {
    return violrepair(model, rng, x, x0, types, lo, hi, limit, bestviol, work);
  } catch (const std::bad_alloc &) {
    *bestviol = NOCOUNT;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

namespace {

int mipstart(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  mdldata &d = *model->data;
  if (model->mipinfo == nullptr || par[P_Heuristics].d == 0.0 || par[P_Cutoff].d < 1e100) {
    return 0;
  }
  const int32_t n = d.numvars, m = d.numconstrs;
  const double boxtol = std::max(par[P_FeasibilityTol].d, par[P_IntFeasTol].d);
  for (int32_t j = 0; j < n; ++j) {
    if (!issemi(coltype(d.vtype, j)) && d.lb[j] > d.ub[j] + boxtol) return 0;
  }
  // The lock point reads the per-column SOS index, which comes with the row-wise copy.
  if (d.rowbeg == nullptr && (m > 0 || d.numsos > 0)) {
    const int rc = statrowmatrix(model);
    if (rc != 0) return rc;
  }
  const size_t nn = static_cast<size_t>(std::max(n, 1));
  evec<double> x(nn, 0.0, envallocator<double>(env)), lo(nn, 0.0, envallocator<double>(env));
  evec<double> hi(nn, 0.0, envallocator<double>(env)), plo(nn, 0.0, envallocator<double>(env));
  evec<double> phi(nn, 0.0, envallocator<double>(env));
  evec<double> start{envallocator<double>(env)}, ref{envallocator<double>(env)};
  evec<double> slack{envallocator<double>(env)};
  uint64_t rng = static_cast<uint64_t>(static_cast<int64_t>(par[P_Seed].i) + 20);
  for (int32_t j = 0; j < n; ++j) {
    const char t = coltype(d.vtype, j);
    double l = d.lb[j], u = d.ub[j];
    if (t == 'B') {
      l = std::max(l, 0.0);
      u = std::min(u, 1.0);
    }
    if (isintegral(t)) {
      l = std::ceil(l - 1e-5);
      u = std::floor(u + 1e-5);
    }
    if (issemi(t) && l > u + 1e-6) l = u = 0.0;
    plo[j] = l;
    phi[j] = u;
  }
  workcharge(work, 7.0 * n);
  const int32_t nstart = model->numstart;
  const bool plain = d.numsos == 0 && d.numgenconstrs == 0 && modelhasqcornl(model) == 0 &&
                     modelhasnlobj(model) == 0;
  const double sense = d.objsense < 0 ? -1.0 : 1.0;
  auto submit = [&]() { return heurmipstartsub(model, x.data(), lo.data(), hi.data(), work); };
  bool skipped = false;
  int rc = 0;
  for (int32_t s = 0; s <= nstart; ++s) {
    if (!skipped) {
      std::copy(plo.begin(), plo.end(), lo.begin());
      std::copy(phi.begin(), phi.end(), hi.begin());
    }
    skipped = false;
    if (s >= 1) {
      const double *given = model->starts != nullptr ? model->starts[s - 1] : nullptr;
      bool any = false;
      for (int32_t j = 0; given != nullptr && j < n && !any; ++j) any = given[j] != UNDEF;
      if (!any) {
        skipped = true;
        continue;
      }
      start.assign(given, given + n);
      startround(start.data(), lo.data(), hi.data(), d.vtype, n);
      for (int32_t j = 0; j < n; ++j) {
        if (start[j] != UNDEF) lo[j] = hi[j] = start[j];
      }
    }
    int32_t freeint = 0;
    for (int32_t j = 0; j < n; ++j) {
      const char t = coltype(d.vtype, j);
      if (hi[j] > lo[j] + 1e-10 && t != 'C' && t != 'S') ++freeint;
    }
    workcharge(work, 3.0 * n);
    // Closest to zero.
    for (int32_t j = 0; j < n; ++j) x[j] = lo[j] > 0.0 ? lo[j] : hi[j] < 0.0 ? hi[j] : 0.0;
    workcharge(work, 3.0 * n);
    if ((rc = submit()) != 0) return rc;
    // Lower bounds, when that differs from the point closest to zero.
    bool differs = false;
    for (int32_t j = 0; j < n; ++j) {
      x[j] = lo[j] > -1e8 ? lo[j] : hi[j] < 1e8 ? hi[j] : 0.0;
      if ((lo[j] > -1e8 && lo[j] < 0.0) || (lo[j] <= -1e8 && hi[j] > 0.0 && hi[j] < 1e8)) {
        differs = true;
      }
    }
    workcharge(work, 3.0 * n);
    if (differs && (rc = submit()) != 0) return rc;
    // Upper bounds.
    for (int32_t j = 0; j < n; ++j) x[j] = hi[j] < 1e8 ? hi[j] : lo[j] > -1e8 ? lo[j] : 0.0;
    workcharge(work, 3.0 * n);
    if ((rc = submit()) != 0) return rc;
    // The lock point, then its repair.
    heurlockpoint(model, x.data(), lo.data(), hi.data(), work);
    if ((rc = submit()) != 0) return rc;
    if (plain && par[P_Heuristics].d >= 0.005 && freeint > 10) {
      if (ref.empty()) ref.assign(nn, 0.0);
      std::copy(x.begin(), x.end(), ref.begin());
      int32_t viol = NOCOUNT;
      rc = heurviolrepair(model, &rng, x.data(), ref.data(), d.vtype, lo.data(), hi.data(),
                          static_cast<double>(d.numnzs) * 100.0 + 100000.0, &viol, work);
      if (rc != 0) return rc;
      if (viol == 0) {
        double obj = 0.0;
        if ((rc = statobjvalacc(model, x.data(), &obj)) != 0) return rc;
        if (obj < par[P_Cutoff].d && (rc = submit()) != 0) return rc;
      }
    }
    // Last resort while nothing is known: from the lower bounds, columns jump to their other
    // bound in turn while rows stay violated.
    if (plain && bestknown(model) >= 1e100) {
      for (int32_t j = 0; j < n; ++j) {
        x[j] = lo[j];
        if (std::fabs(x[j]) > 1e6) {
          x[j] = lo[j] > 0.0 || hi[j] < 0.0 ? (std::fabs(lo[j]) < std::fabs(hi[j]) ? lo[j] : hi[j])
                                            : 0.0;
        }
      }
      workcharge(work, 3.0 * n);
      slack.assign(static_cast<size_t>(std::max(m, 1)), 0.0);
      if ((rc = statrowslack(model, x.data(), slack.data(), 0)) != 0) return rc;
      workcharge(work, 2.0 * n + 3.0 * m + 4.0 * static_cast<double>(d.numnzs));
      int32_t nviol = 0;
      for (int32_t i = 0; i < m; ++i) nviol += violated(d.sense[i], slack[i]) ? 1 : 0;
      workcharge(work, 2.0 * m);
      for (int32_t pass = 0; pass < 2 && nviol > 0; ++pass) {
        int32_t examined = 0;
        for (int32_t j = 0; j < n && nviol > 0; ++j) {
          ++examined;
          double target;
          if (x[j] == lo[j] && hi[j] < 1e6) {
            target = hi[j];
          } else if (x[j] == hi[j] && lo[j] > -1e6) {
            target = lo[j];
          } else {
            continue;
          }
          if (target == x[j]) continue;
          const double step = target - x[j];
          x[j] = target;
          const int64_t beg = d.vbeg[j], end = beg + d.vlen[j];
          for (int64_t q = beg; q < end; ++q) {
            const int32_t i = d.vind[q];
            const bool before = violated(d.sense[i], slack[i]);
            slack[i] -= d.vval[q] * step;
            nviol += (violated(d.sense[i], slack[i]) ? 1 : 0) - (before ? 1 : 0);
          }
          workcharge(work, 4.0 * static_cast<double>(end - beg));
        }
        workcharge(work, 5.0 * examined);
      }
      if (nviol == 0 && (rc = submit()) != 0) return rc;
    }
  }
  if (modelisqubo(model) == 0) return 0;
  // Binary quadratic models: the rank-2 heuristic, then every pool solution improved by the
  // local search.
  std::copy(plo.begin(), plo.end(), lo.begin());
  std::copy(phi.begin(), phi.end(), hi.begin());
  if (par[P_ZELV_PAR_QUBORANK2HEUR].i != 0) {
    double obj = 1e100;
    if ((rc = heurqubork2run(model, x.data(), &obj, &rng, 0, work)) != 0) return rc;
    // An empty pool (a callback rejected every earlier point) takes any point found.
    const double first = poolcount(model) > 0 ? sense * poolobj(model, 0) : 1e100;
    if (obj < first - 1e-6 && (rc = submit()) != 0) return rc;
  }
  for (int32_t i = 0; i < poolcount(model); ++i) {
    const double *sol = poolsol(model, i);
    std::copy(sol, sol + n, x.begin());
    const double entry = sense * poolobj(model, i);
    double obj = entry;
    if ((rc = heurlocalimprove(model, x.data(), &obj, 0, &rng, work)) != 0) return rc;
    if (obj < entry - 1e-6 && (rc = submit()) != 0) return rc;
  }
  return 0;
}

}  // namespace

int heurmipstart(ZLVmodel *model, workctr *work) {
  try {
    return mipstart(model, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
