// Unbounded quadratically constrained models without a ray. A constraint x'Qx + a'x <= b whose
// linear part a direction d lowers while Q d = 0 gains slack linearly along d; that slack lets
// a second direction r of falling cost grow with its square root. With d and r kept by every
// row and bound, x0 + K u^2 d + u r is feasible for every large u (the quadratic terms read
// u^2 (r'Qr + K a'd), negative once K is large) and its cost falls without limit, although the
// cost per unit length vanishes: no ray test sees it, and the barrier iterates run away along
// such a path without settling. A constraint that d cannot lower is fine as long as r leaves
// it alone (Q r = 0, its linear part not raised): it then keeps its value along the path, which
// must start at a point where it holds.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "barrier/barsolve.h"
#include "barrier/ipm/ipm.h"
#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "env/params/partable.h"
#include "lp/driver/lpsolve.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

using column = std::vector<std::pair<int32_t, double>>;

// One simplex solve of min obj'x over the rows by columns with the given senses and right-hand
// sides; x receives the point when the solve ends optimal. Returns the status (0 on an error
// of the solve itself, whose code goes to *rc).
int simplexsolve(ZLVenv *env, const std::vector<column> &cols, const std::vector<char> &sense,
                 const std::vector<double> &rhs, const std::vector<double> &obj,
                 const std::vector<double> &lb, const std::vector<double> &ub,
                 std::vector<double> *x, workctr *work, int *rc) {
  const int32_t n = static_cast<int32_t>(cols.size());
  const int32_t m = static_cast<int32_t>(sense.size());
  std::vector<int64_t> beg(static_cast<size_t>(n) + 1, 0);
  std::vector<int32_t> len(static_cast<size_t>(n));
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (int32_t j = 0; j < n; ++j) {
    beg[j] = static_cast<int64_t>(ind.size());
    len[j] = static_cast<int32_t>(cols[j].size());
    for (const auto &e : cols[j]) ind.push_back(e.first), val.push_back(e.second);
  }
  if (ind.empty()) ind.push_back(0), val.push_back(0.0);
  const std::vector<double> norhs(1, 0.0);
  const std::vector<char> nosense(1, '<');
  ZLVmodel *lp = nullptr;
  *rc = mdlloadcsc(env, &lp, 1, 0, "unbounded check", n, 0.0, m, 1, obj.data(),
                   m > 0 ? sense.data() : nosense.data(), m > 0 ? rhs.data() : norhs.data(),
                   beg.data(), len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr,
                   0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  if (*rc != 0) {
    mdlfree(&lp);
    return 0;
  }
  ZLVenv *lenv = lp->env;
  parsetinternalint(lenv, P_OutputFlag, 0);
  parsetinternalint(lenv, P_Method, 1);
  lenv->par[P_Cutoff].d = 1e100;
  *rc = lpsolve(lp, work);
  int status = *rc == 0 ? lp->status : 0;
  if (status == ZLV_OPTIMAL) {
    x->assign(static_cast<size_t>(n), 0.0);
    // A solve that ends optimal without a point gives no direction.
    if (n > 0 && ZLVgetdblattrarray(lp, "X", 0, n, x->data()) != 0) status = 0;
  }
  mdlfree(&lp);
  return status;
}

// Whether the model has a feasible point: its rows, bounds and quadratic constraints are
// loaded into a model without cost (which never comes back here: the check needs a cost) and
// solved; the point is checked against the model data. An error of that solve goes to *rc.
bool feasiblepoint(ZLVmodel *model, const std::vector<column> &rows, const std::vector<char> &sense,
                   int *rc) {
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  std::vector<int64_t> beg(static_cast<size_t>(n) + 1, 0);
  std::vector<int32_t> len(static_cast<size_t>(n));
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (int32_t j = 0; j < n; ++j) {
    beg[j] = static_cast<int64_t>(ind.size());
    len[j] = static_cast<int32_t>(rows[j].size());
    for (const auto &e : rows[j]) ind.push_back(e.first), val.push_back(e.second);
  }
  if (ind.empty()) ind.push_back(0), val.push_back(0.0);
  const std::vector<double> nocost(static_cast<size_t>(n), 0.0), norhs(1, 0.0);
  const std::vector<char> nosense(1, '<');
  ZLVmodel *fm = nullptr;
  *rc = mdlloadcsc(model->env, &fm, 1, 0, "feasibility check", n, 0.0, m, 1, nocost.data(),
                   m > 0 ? sense.data() : nosense.data(), m > 0 ? d->rhs : norhs.data(),
                   beg.data(), len.data(), ind.data(), val.data(), d->lb, d->ub, nullptr, 0,
                   nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  bool found = false;
  if (*rc == 0) {
    parsetinternalint(fm->env, P_OutputFlag, 0);
    for (int32_t q = 0; *rc == 0 && q < d->numqconstrs; ++q) {
      const int32_t l0 = d->qclbeg[q], q0 = d->qcqbeg[q];
      *rc = ZLVaddqconstr(fm, d->qclbeg[q + 1] - l0, d->qclind + l0, d->qclval + l0,
                          d->qcqbeg[q + 1] - q0, d->qcqrow + q0, d->qcqcol + q0, d->qcqval + q0,
                          d->qcsense[q], d->qcrhs[q], nullptr);
    }
    if (*rc == 0) *rc = ZLVoptimize(fm);
    int status = 0;
    if (*rc == 0) *rc = ZLVgetintattr(fm, "Status", &status);
    found = *rc == 0 && status == ZLV_OPTIMAL && n > 0 &&
            ZLVgetdblattrarray(fm, "X", 0, n, x.data()) == 0;
  }
  mdlfree(&fm);
  if (!found) return false;
  const double ftol = model->env->par[P_FeasibilityTol].d;
  for (int32_t j = 0; j < n; ++j) {
    if (x[j] < d->lb[j] - ftol * (1 + std::fabs(d->lb[j])) ||
        x[j] > d->ub[j] + ftol * (1 + std::fabs(d->ub[j]))) {
      return false;
    }
  }
  std::vector<double> act(static_cast<size_t>(m), 0.0);
  for (int32_t j = 0; j < n; ++j) {
    for (const auto &e : rows[j]) act[e.first] += e.second * x[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    const double miss = sense[i] == '=' ? std::fabs(act[i] - d->rhs[i]) : act[i] - d->rhs[i];
    if (miss > ftol * (1 + std::fabs(d->rhs[i]))) return false;
  }
  for (int32_t q = 0; q < d->numqconstrs; ++q) {
    double v = 0, mag = std::fabs(d->qcrhs[q]);
    for (int32_t t = d->qcqbeg[q]; t < d->qcqbeg[q + 1]; ++t) {
      const double term = d->qcqval[t] * x[d->qcqrow[t]] * x[d->qcqcol[t]];
      v += term;
      mag += std::fabs(term);
    }
    for (int32_t t = d->qclbeg[q]; t < d->qclbeg[q + 1]; ++t) {
      const double term = d->qclval[t] * x[d->qclind[t]];
      v += term;
      mag += std::fabs(term);
    }
    const double miss = d->qcsense[q] == '>' ? d->qcrhs[q] - v : v - d->qcrhs[q];
    if (miss > ftol * (1 + mag)) return false;
  }
  return true;
}

// The largest amount by which a'v misses its sense ('<' or '=') against a zero right-hand side.
double senseviol(char sense, double act) {
  return sense == '=' ? std::fabs(act) : std::max(0.0, act);
}

}  // namespace

int barqcunbounded(ZLVmodel *model, workctr *work, int *statusP) {
  const mdldata *d = model->data;
  // Continuous rows, bounds and convex quadratic constraints only, in the caller's units
  // (scaled data is read by the solves themselves).
  if (d == nullptr || d->numqconstrs <= 0 || d->numcones > 0 || d->numqnzs > 0 ||
      d->numgenconstrs > 0 || d->numpwlobjvars > 0 || d->numbilinear > 0 ||
      d->colscale != nullptr || d->rowscale != nullptr) {
    return 0;
  }
  for (int32_t j = 0; d->vtype != nullptr && j < d->numvars; ++j) {
    if (d->vtype[j] != 'C') return 0;
  }
  ZLVenv *env = model->env;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const int32_t nq = d->numqconstrs;
  int rc = 0;
  try {
    // The rows of the linear part by columns, and the directions' bounds: zero on the side of
    // each finite bound, one on an open side.
    std::vector<column> rows(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
        rows[j].emplace_back(d->vind[k], d->vval[k]);
      }
    }
    // The model's internal rows: '>' rows are held negated, so every row reads a x <= b or
    // a x = b.
    std::vector<char> sense(d->sense, d->sense + m);
    for (char &c : sense) {
      if (c == '>') c = '<';
    }
    std::vector<double> dlb(static_cast<size_t>(n)), dub(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      dlb[j] = d->lb[j] > -1e30 ? 0.0 : -1.0;
      dub[j] = d->ub[j] < 1e30 ? 0.0 : 1.0;
    }
    double cmax = 0;
    for (int32_t j = 0; j < n; ++j) cmax = std::max(cmax, std::fabs(d->obj[j]));
    if (cmax == 0) return 0;
    // The rows Q d = 0 of every constraint, shared by both directions (appended after the
    // model's rows), and each constraint's linear part as a row of its own.
    std::vector<column> cols = rows;
    std::vector<char> dsense = sense;
    std::vector<int32_t> rowof(static_cast<size_t>(n), -1);
    std::vector<int32_t> nullrows;
    std::vector<std::vector<int32_t>> nullrowsof(static_cast<size_t>(nq));
    double qmax = 0;
    for (int32_t q = 0; q < nq; ++q) {
      std::vector<int32_t> touched;
      for (int32_t t = d->qcqbeg[q]; t < d->qcqbeg[q + 1]; ++t) {
        const int32_t a = d->qcqrow[t], b = d->qcqcol[t];
        const double v = d->qcqval[t];
        qmax = std::max(qmax, std::fabs(v));
        for (int32_t u : {a, b}) {
          if (rowof[u] < 0) {
            rowof[u] = static_cast<int32_t>(dsense.size());
            nullrows.push_back(rowof[u]);
            nullrowsof[q].push_back(rowof[u]);
            dsense.push_back('=');
            touched.push_back(u);
          }
        }
        // v x_a x_b: the gradient's row a gets v x_b and row b gets v x_a (2 v x_a if a = b).
        if (a == b) {
          cols[a].emplace_back(rowof[a], 2 * v);
        } else {
          cols[b].emplace_back(rowof[a], v);
          cols[a].emplace_back(rowof[b], v);
        }
      }
      for (int32_t u : touched) rowof[u] = -1;
    }
    const int32_t linfirst = static_cast<int32_t>(dsense.size());
    for (int32_t q = 0; q < nq; ++q) {
      const double sign = d->qcsense[q] == '>' ? -1.0 : 1.0;
      const int32_t row = static_cast<int32_t>(dsense.size());
      dsense.push_back('<');
      for (int32_t t = d->qclbeg[q]; t < d->qclbeg[q + 1]; ++t) {
        cols[d->qclind[t]].emplace_back(row, sign * d->qclval[t]);
      }
    }
    const int32_t costrow = static_cast<int32_t>(dsense.size());
    // The first direction d: Q d = 0 for every constraint, the rows kept, no constraint's
    // linear part raised, a cost that does not rise, and as many linear parts lowered as it
    // can (each by t_q <= 1). The constraints it lowers gain slack linearly along d.
    std::vector<column> dcols = cols;
    std::vector<char> ddsense = dsense;
    ddsense.push_back('<');
    for (int32_t j = 0; j < n; ++j) {
      if (d->obj[j] != 0) dcols[j].emplace_back(costrow, d->obj[j]);
    }
    for (int32_t q = 0; q < nq; ++q) dcols.push_back(column{{linfirst + q, 1.0}});
    std::vector<double> drhs(ddsense.size(), 0.0), dobj(static_cast<size_t>(n + nq), 0.0);
    std::vector<double> lb = dlb, ub = dub;
    for (int32_t q = 0; q < nq; ++q) {
      dobj[n + q] = -1.0;
      lb.push_back(0.0);
      ub.push_back(1.0);
    }
    std::vector<double> dir;
    int s = simplexsolve(env, dcols, ddsense, drhs, dobj, lb, ub, &dir, work, &rc);
    if (rc != 0 || s != ZLV_OPTIMAL) return rc;
    std::vector<char> lowered(static_cast<size_t>(nq), 0);
    bool anylowered = false, anyleft = false;
    for (int32_t q = 0; q < nq; ++q) {
      lowered[q] = dir[n + q] >= 1e-6;
      anylowered = anylowered || lowered[q];
      anyleft = anyleft || !lowered[q];
    }
    if (!anylowered) return 0;
    // The second direction r: the cheapest one the rows and bounds keep that leaves every
    // constraint d does not lower alone (Q r = 0 and its linear part not raised), so that
    // only the lowered ones take its curvature.
    std::vector<column> rcols = rows;
    std::vector<char> rsense = sense;
    std::vector<int32_t> rrowof(dsense.size(), -1);
    for (int32_t q = 0; q < nq; ++q) {
      if (lowered[q]) continue;
      for (int32_t i : nullrowsof[q]) {
        rrowof[i] = static_cast<int32_t>(rsense.size());
        rsense.push_back('=');
      }
      rrowof[linfirst + q] = static_cast<int32_t>(rsense.size());
      rsense.push_back('<');
    }
    for (int32_t j = 0; j < n; ++j) {
      for (const auto &e : cols[j]) {
        if (e.first >= m && rrowof[e.first] >= 0) rcols[j].emplace_back(rrowof[e.first], e.second);
      }
    }
    std::vector<double> r;
    const std::vector<double> obj(d->obj, d->obj + n), rrhs(rsense.size(), 0.0);
    s = simplexsolve(env, rcols, rsense, rrhs, obj, dlb, dub, &r, work, &rc);
    if (rc != 0 || s != ZLV_OPTIMAL) return rc;
    double rcost = 0;
    for (int32_t j = 0; j < n; ++j) rcost += d->obj[j] * r[j];
    if (!(rcost < -1e-6 * cmax)) return 0;
    // Both directions read against the model data: the rows kept, the null space rows held
    // to rounding (a residual e of Q d adds about K^2 u^4 e to the constraint), every lowered
    // linear part lowered by at least half of its t_q, and the constraints left alone by r
    // neither curved nor raised by it.
    std::vector<double> act(dsense.size(), 0.0), ract(dsense.size(), 0.0);
    for (int32_t j = 0; j < n; ++j) {
      for (const auto &e : cols[j]) {
        act[e.first] += e.second * dir[j];
        ract[e.first] += e.second * r[j];
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      if (senseviol(sense[i], act[i]) > 1e-9 || senseviol(sense[i], ract[i]) > 1e-9) return 0;
    }
    for (int32_t i : nullrows) {
      if (std::fabs(act[i]) > 1e-12 * std::max(1.0, qmax)) return 0;
    }
    for (int32_t q = 0; q < nq; ++q) {
      const int32_t i = linfirst + q;
      if (act[i] > (lowered[q] ? -0.5 * dir[n + q] : 1e-9)) return 0;
      if (lowered[q]) continue;
      if (ract[i] > 1e-9) return 0;
      for (int32_t k : nullrowsof[q]) {
        if (std::fabs(ract[k]) > 1e-12 * std::max(1.0, qmax)) return 0;
      }
    }
    double dcost = 0;
    for (int32_t j = 0; j < n; ++j) dcost += d->obj[j] * dir[j];
    if (dcost > 1e-9 * cmax) return 0;
    for (int32_t j = 0; j < n; ++j) {
      if (dir[j] < dlb[j] - 1e-12 || dir[j] > dub[j] + 1e-12) return 0;
      if (r[j] < dlb[j] - 1e-12 || r[j] > dub[j] + 1e-12) return 0;
    }
    if (anyleft) {
      // The constraints the path leaves alone keep their value along it: the path starts at
      // a point of the whole model.
      if (!feasiblepoint(model, rows, sense, &rc)) return rc;
    } else {
      // Every constraint gains slack quadratically along the path: a point of the rows and
      // bounds starts it.
      const std::vector<double> nocost(static_cast<size_t>(n), 0.0);
      std::vector<double> lbs(d->lb, d->lb + n), ubs(d->ub, d->ub + n), rhs(d->rhs, d->rhs + m);
      std::vector<double> x0;
      s = simplexsolve(env, rows, sense, rhs, nocost, lbs, ubs, &x0, work, &rc);
      if (rc != 0 || s != ZLV_OPTIMAL) return rc;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *statusP = ZLV_UNBOUNDED;
  return 0;
}

int barqcpunbounded(ZLVmodel *model, workctr *work) {
  if (model->status != ZLV_NUMERIC && model->status != ZLV_SUBOPTIMAL) return 0;
  if (modelhasqcons(model) == 0) return 0;
  int status = model->status;
  const int rc = barqcunbounded(model, work, &status);
  if (rc != 0 || status == model->status) return rc;
  model->status = status;
  if (model->solution != nullptr) model->solution->status = status;
  attrunbindall(model);
  attrbindcontres(model);
  logmsg(model->env, "Model is unbounded\n");
  return 0;
}

}  // namespace zelvon
