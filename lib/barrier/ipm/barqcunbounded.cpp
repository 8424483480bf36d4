// Unbounded quadratically constrained models without a ray. A constraint x'Qx + a'x <= b whose
// linear part a direction d lowers while Q d = 0 gains slack linearly along d; that slack lets
// a second direction r of falling cost grow with its square root. With d and r kept by every
// row and bound, x0 + K u^2 d + u r is feasible for every large u (the quadratic terms read
// u^2 (r'Qr + K a'd), negative once K is large) and its cost falls without limit, although the
// cost per unit length vanishes: no ray test sees it, and the barrier iterates run away along
// such a path without settling.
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
    const std::vector<double> zero(static_cast<size_t>(m), 0.0);
    std::vector<double> dlb(static_cast<size_t>(n)), dub(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      dlb[j] = d->lb[j] > -1e30 ? 0.0 : -1.0;
      dub[j] = d->ub[j] < 1e30 ? 0.0 : 1.0;
    }
    double cmax = 0;
    for (int32_t j = 0; j < n; ++j) cmax = std::max(cmax, std::fabs(d->obj[j]));
    if (cmax == 0) return 0;
    // The second direction: the cheapest one the rows and bounds keep.
    std::vector<double> r;
    const std::vector<double> obj(d->obj, d->obj + n);
    int s = simplexsolve(env, rows, sense, zero, obj, dlb, dub, &r, work, &rc);
    if (rc != 0 || s != ZLV_OPTIMAL) return rc;
    double rcost = 0;
    for (int32_t j = 0; j < n; ++j) rcost += d->obj[j] * r[j];
    if (!(rcost < -1e-6 * cmax)) return 0;
    // The first direction: maximise t with every constraint's linear part below -t along d,
    // Q d = 0 for each constraint, and a cost that does not rise.
    std::vector<column> cols = rows;
    std::vector<char> dsense = sense;
    std::vector<int32_t> rowof(static_cast<size_t>(n), -1);
    std::vector<int32_t> nullrows;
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
    cols.emplace_back();
    for (int32_t q = 0; q < nq; ++q) {
      const double sign = d->qcsense[q] == '>' ? -1.0 : 1.0;
      const int32_t row = static_cast<int32_t>(dsense.size());
      dsense.push_back('<');
      for (int32_t t = d->qclbeg[q]; t < d->qclbeg[q + 1]; ++t) {
        cols[d->qclind[t]].emplace_back(row, sign * d->qclval[t]);
      }
      cols[n].emplace_back(row, 1.0);
    }
    const int32_t costrow = static_cast<int32_t>(dsense.size());
    dsense.push_back('<');
    for (int32_t j = 0; j < n; ++j) {
      if (d->obj[j] != 0) cols[j].emplace_back(costrow, d->obj[j]);
    }
    std::vector<double> drhs(dsense.size(), 0.0), dobj(static_cast<size_t>(n) + 1, 0.0);
    dobj[n] = -1.0;
    std::vector<double> lb = dlb, ub = dub;
    lb.push_back(0.0);
    ub.push_back(1.0);
    std::vector<double> dir;
    s = simplexsolve(env, cols, dsense, drhs, dobj, lb, ub, &dir, work, &rc);
    if (rc != 0 || s != ZLV_OPTIMAL || !(dir[n] >= 1e-6)) return rc;
    // Both directions read against the model data: the rows kept, the null space rows held
    // to rounding (a residual e of Q d adds about K^2 u^4 e to the constraint), every linear
    // part lowered by at least half of t.
    std::vector<double> act(dsense.size(), 0.0), ract(static_cast<size_t>(m), 0.0);
    for (int32_t j = 0; j < n; ++j) {
      for (const auto &e : cols[j]) act[e.first] += e.second * dir[j];
      for (const auto &e : rows[j]) ract[e.first] += e.second * r[j];
    }
    for (int32_t i = 0; i < m; ++i) {
      if (senseviol(sense[i], act[i]) > 1e-9 || senseviol(sense[i], ract[i]) > 1e-9) return 0;
    }
    for (int32_t i : nullrows) {
      if (std::fabs(act[i]) > 1e-12 * std::max(1.0, qmax)) return 0;
    }
    for (int32_t i = linfirst; i < costrow; ++i) {
      if (act[i] > -0.5 * dir[n]) return 0;
    }
    if (act[costrow] > 1e-9 * cmax) return 0;
    for (int32_t j = 0; j < n; ++j) {
      if (dir[j] < dlb[j] - 1e-12 || dir[j] > dub[j] + 1e-12) return 0;
      if (r[j] < dlb[j] - 1e-12 || r[j] > dub[j] + 1e-12) return 0;
    }
    // A point of the rows and bounds starts the path.
    const std::vector<double> nocost(static_cast<size_t>(n), 0.0);
    std::vector<double> lbs(d->lb, d->lb + n), ubs(d->ub, d->ub + n), rhs(d->rhs, d->rhs + m);
    std::vector<double> x0;
    s = simplexsolve(env, rows, sense, rhs, nocost, lbs, ubs, &x0, work, &rc);
    if (rc != 0 || s != ZLV_OPTIMAL) return rc;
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
