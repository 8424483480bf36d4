// The sub-model of a box: the search's problem with the columns the box fixes taken out (their
// values folded into right-hand sides and the objective constant), rows reduced, strengthened
// over the box or dropped when the box satisfies them, the SOS constraints the box leaves open,
// the quadratic constraints, bilinear rows and function rows over the free columns. Every pass
// charges work so that the sub-MIP heuristics stay deterministic under work limits.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/search/mipprob.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double FIXEDTOL = 1e-10;   // upper - lower at most this: the column is a point
constexpr double CROSSEDTOL = 1e-6;  // lower above upper by more: the box is empty

void charge(workctr *work, double units) { workadd(work, units * work->rate); }

double subbound(double v) {
  if (v <= -1e20) return -ZLV_INFINITY;
  if (v >= 1e20) return ZLV_INFINITY;
  return v;
}

// Whether the box alone keeps SOS constraint k satisfied: at most one member (type 1), or two
// adjacent ones (type 2), can be non-zero.
bool sosclosed(const mipprob &p, int32_t k, const double *lb, const double *ub, double tol) {
  int32_t first = -1, last = -1, count = 0;
  for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
    const int32_t j = p.sosind[q];
    if (lb[j] < -tol || ub[j] > tol) {
      if (first < 0) first = q;
      last = q;
      ++count;
    }
  }
  if (count <= 1) return true;
  return p.sostype[k] == 2 && count == 2 && last == first + 1;
}

// Frees the model being built and reports code.
int fail(ZLVmodel **model, int code) {
  mdlfree(model);
  return code;
}

}  // namespace

int submipbuild(ZLVenv *env, const mipprob &p, const char *vtype, const double *slackub,
                int32_t nextra, const submiprow *extra, const char *rowmask, ZLVmodel **out,
                int32_t *map, const double *lb, const double *ub, int32_t nestdepth,
                workctr *work) {
  *out = nullptr;
  const int32_t n = p.n;
  const double feastol = env->par[P_FeasibilityTol].d;
  // Column map.
  bool empty = false;
  int32_t free = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double d = ub[j] - lb[j];
    if (d > FIXEDTOL) {
      map[j] = free++;
    } else {
      if (d < -CROSSEDTOL) empty = true;
      map[j] = -1;
    }
  }
  charge(work, 3.0 * n);
  if (empty) return 0;
  // Members of the SOS constraints the box leaves open come back as columns, so that the
  // constraint can be stated over them.
  std::vector<char> sosopen(static_cast<size_t>(p.nsos), 0);
  for (int32_t k = 0; k < p.nsos; ++k) {
    charge(work, 1.0 + 2.0 * (p.sosbeg[k + 1] - p.sosbeg[k]));
    if (sosclosed(p, k, lb, ub, feastol)) continue;
    sosopen[k] = 1;
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      const int32_t j = p.sosind[q];
      if (map[j] < 0) map[j] = free++;
    }
  }
  // A function row whose result the box fixes keeps its result as a (point) column while its
  // argument is free and the box does not already imply the row: the row is then stated over
  // both columns.
  for (int32_t t = 0; t < p.nfr; ++t) {
    charge(work, 3.0);
    const nlrow *row = p.frrows[t];
    const int32_t y = nlrowresvar(row), x = nlrowargvar(row);
    if (y < 0 || map[y] >= 0 || x < 0 || map[x] < 0) continue;
    if (nlrowimplied(env, row, lb, ub, work) == 0) map[y] = free++;
  }
  // The value of each left-out column, one for every row and the objective.
  auto fixval = [&](int32_t j) { return submipfixval(lb[j], ub[j]); };
  // Objective, types and bounds of the kept columns.
  std::vector<double> obj(static_cast<size_t>(free)), clb(static_cast<size_t>(free)),
      cub(static_cast<size_t>(free));
  std::vector<char> ctype(static_cast<size_t>(free));
  double objcon = p.objcon;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = map[j];
    if (c < 0) {
      objcon += p.obj[j] * fixval(j);
      continue;
    }
    obj[c] = p.obj[j];
    ctype[c] = vtype[j];
    // A point box of a column brought back for an SOS stays that point.
    const bool point = ub[j] - lb[j] <= FIXEDTOL;
    clb[c] = point ? fixval(j) : subbound(lb[j]);
    cub[c] = point ? fixval(j) : subbound(ub[j]);
  }
  charge(work, 9.0 * n);
  // Quadratic objective: each term stands for 0.5 v x_i x_j.
  std::vector<int32_t> qr, qc;
  std::vector<double> qv;
  for (int32_t k = 0; k < p.nq; ++k) {
    const int32_t i = p.qrow[k], j = p.qcol[k];
    const double v = 0.5 * p.qval[k];
    if (map[i] < 0 && map[j] < 0) {
      objcon += v * fixval(i) * fixval(j);
    } else if (map[i] < 0) {
      obj[map[j]] += v * fixval(i);
    } else if (map[j] < 0) {
      obj[map[i]] += v * fixval(j);
    } else {
      qr.push_back(map[i]);
      qc.push_back(map[j]);
      qv.push_back(v);
      charge(work, 4.0);
    }
    charge(work, 4.0);
  }
  ZLVmodel *model = nullptr;
  int rc = mdlnewwithvars(env, &model, 0, nullptr, free, free > 0 ? obj.data() : nullptr,
                          free > 0 ? clb.data() : nullptr, free > 0 ? cub.data() : nullptr,
                          free > 0 ? ctype.data() : nullptr, nullptr);
  if (rc != 0) return fail(&model, rc);
  rc = ZLVsetdblattr(model, "ObjCon", objcon);
  if (rc == 0 && !qr.empty()) {
    rc = ZLVaddqpterms(model, static_cast<int>(qr.size()), qr.data(), qc.data(), qv.data());
  }
  if (rc != 0) return fail(&model, rc);

  // Rows: fixed columns move into the right-hand side; an emptied row is checked against the
  // tolerance and dropped; an inequality is strengthened over the box.
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<int32_t> subind;
  const int32_t power = env->par[P_ZELV_PAR_PREPOWER].i;
  // Adds one row in '<' or '=' form; false when the box cannot meet it.
  auto addrow = [&](int32_t len, const int32_t *rind, const double *rval, char sense, double rhs,
                    bool strengthen) -> bool {
    ind.clear();
    val.clear();
    for (int32_t k = 0; k < len; ++k) {
      const int32_t j = rind[k];
      if (map[j] < 0) {
        rhs -= rval[k] * fixval(j);
      } else {
        ind.push_back(j);
        val.push_back(rval[k]);
      }
    }
    charge(work, 5.0 * len);
    int32_t count = static_cast<int32_t>(ind.size());
    if (count > 0 && sense == '<' && strengthen) {
      int32_t changed = 0;
      rc = cutcoeftighten(env, &count, ind.data(), val.data(), &rhs, lb, ub, vtype, power, 1,
                          &changed, work);
      if (rc != 0) return false;
    }
    if (count == 0) {
      return !(rhs < -feastol || (sense == '=' && rhs > feastol));
    }
    subind.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) subind[k] = map[ind[k]];
    charge(work, 2.0 * count);
    rc = ZLVaddconstr(model, count, subind.data(), val.data(), sense, rhs, nullptr);
    return rc == 0;
  };
  // The envelope rows of the bilinear rows stay behind: the bilinear rows go over in their own
  // form below, and the sub-model's search builds their envelopes over its own bounds.
  // The approximation rows of the function rows stay behind in the same way.
  const int32_t linrows = p.nbil > 0 || p.nfr > 0 ? p.auxrow0 : p.m;
  for (int32_t i = 0; i < linrows; ++i) {
    charge(work, 6.0);
    if (rowmask != nullptr && rowmask[i] == 0) continue;
    char sense = p.sense[i] == '=' ? '=' : '<';
    if (sense == '<' && slackub != nullptr && slackub[i] < FIXEDTOL) sense = '=';
    const int64_t b = p.rbeg[i];
    const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - b);
    if (!addrow(len, p.rind + b, p.rval + b, sense, p.rhs[i], true)) {
      return rc != 0 ? fail(&model, rc) : fail(&model, 0);
    }
  }
  for (int32_t r = 0; r < nextra; ++r) {
    charge(work, 1.0);
    const submiprow &e = extra[r];
    if (!addrow(e.nnz, e.ind, e.val, e.sense == '=' ? '=' : '<', e.rhs, true)) {
      return rc != 0 ? fail(&model, rc) : fail(&model, 0);
    }
  }
  // Quadratic constraints and bilinear rows: fixed columns fold into the right-hand side and, in
  // a product with a free column, into its linear coefficient. A constraint with products left
  // goes over as a quadratic constraint, one with only linear terms as a row; an emptied one is
  // checked against the tolerance (tol) on the sides its sense constrains.
  std::vector<double> lincoef(static_cast<size_t>(std::max(free, 1)), 0.0);
  std::vector<int32_t> linpos(static_cast<size_t>(std::max(free, 1)), -1);
  std::vector<int32_t> lind, qri, qci;
  std::vector<double> lval, qvv;
  auto addquad = [&](int32_t nl, const int32_t *li, const double *lv, int32_t nq, const int32_t *qr0,
                     const int32_t *qc0, const double *qv0, char sense, double rhs,
                     double tol) -> bool {
    lind.clear();
    lval.clear();
    qri.clear();
    qci.clear();
    qvv.clear();
    auto addlin = [&](int32_t c, double v) {
      if (linpos[c] < 0) {
        linpos[c] = static_cast<int32_t>(lind.size());
        lind.push_back(c);
        lval.push_back(v);
      } else {
        lval[linpos[c]] += v;
      }
    };
    for (int32_t k = 0; k < nl; ++k) {
      const int32_t j = li[k];
      if (map[j] < 0) {
        rhs -= lv[k] * fixval(j);
      } else {
        addlin(map[j], lv[k]);
      }
    }
    for (int32_t k = 0; k < nq; ++k) {
      const int32_t i = qr0[k], j = qc0[k];
      if (map[i] < 0 && map[j] < 0) {
        rhs -= qv0[k] * fixval(i) * fixval(j);
      } else if (map[i] < 0) {
        addlin(map[j], qv0[k] * fixval(i));
      } else if (map[j] < 0) {
        addlin(map[i], qv0[k] * fixval(j));
      } else {
        qri.push_back(map[i]);
        qci.push_back(map[j]);
        qvv.push_back(qv0[k]);
      }
    }
    charge(work, 7.0 * nl + 8.0 * nq + 4.0);
    // Compact the linear part; clear the position map for the next constraint.
    size_t w = 0;
    for (size_t k = 0; k < lind.size(); ++k) {
      linpos[lind[k]] = -1;
      if (std::fabs(lval[k]) <= 1e-13) continue;
      lind[w] = lind[k];
      lval[w] = lval[k];
      ++w;
    }
    lind.resize(w);
    lval.resize(w);
    if (!qvv.empty()) {
      rc = ZLVaddqconstr(model, static_cast<int>(lind.size()), lind.data(), lval.data(),
                         static_cast<int>(qvv.size()), qri.data(), qci.data(), qvv.data(), sense,
                         rhs, nullptr);
      return rc == 0;
    }
    if (!lind.empty()) {
      rc = ZLVaddconstr(model, static_cast<int>(lind.size()), lind.data(), lval.data(), sense, rhs,
                        nullptr);
      return rc == 0;
    }
    return !((rhs > tol && sense != '<') || (rhs < -tol && sense != '>'));
  };
  for (int32_t i = 0; i < p.nqc; ++i) {
    const int32_t lb0 = p.qclbeg[i], qb0 = p.qcqbeg[i];
    if (!addquad(p.qclbeg[i + 1] - lb0, p.qclind + lb0, p.qclval + lb0, p.qcqbeg[i + 1] - qb0,
                 p.qcqrow + qb0, p.qcqcol + qb0, p.qcqval + qb0, '<', p.qcrhs[i], feastol)) {
      return rc != 0 ? fail(&model, rc) : fail(&model, 0);
    }
  }
  for (int32_t t = 0; t < p.nbil; ++t) {
    const int32_t b0 = p.bilbeg[t];
    if (!addquad(p.bilbeg[t + 1] - b0, p.bilind + b0, p.bilval + b0, 1, p.billeft + t,
                 p.bilright + t, p.bilcoef + t, p.bilsense[t], p.bilrhs[t], 1e-6)) {
      return rc != 0 ? fail(&model, rc) : fail(&model, 0);
    }
  }
  // Function rows: over a point argument the row becomes bounds of its result; over two free
  // columns it goes over unless the box implies it; with both columns fixed the point must meet
  // it. The result's bounds are kept in clb/cub so that several rows on one result combine.
  if (p.nfr > 0) {
    std::vector<double> pt(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) pt[j] = fixval(j);
    std::vector<nlrow *> kept;
    std::vector<char> narrowed(static_cast<size_t>(std::max(free, 1)), 0);
    for (int32_t t = 0; t < p.nfr; ++t) {
      charge(work, 7.0);
      nlrow *row = p.frrows[t];
      const int32_t y = nlrowresvar(row), x = nlrowargvar(row);
      if (y < 0 || x < 0) continue;
      if (map[y] < 0 && map[x] < 0) {
        if (nlrowviol(row, pt.data()) > feastol) return fail(&model, 0);
      } else if (map[y] >= 0 && map[x] < 0) {
        const int32_t c = map[y];
        double ly = clb[c], uy = cub[c], lx = fixval(x), ux = lx;
        int infeasible = 0;
        nlrowprop(env, row, vtype, &ly, &uy, &lx, &ux, &infeasible, work);
        if (infeasible != 0 || ly > uy + CROSSEDTOL) return fail(&model, 0);
        if (ly > uy) ly = uy = 0.5 * (ly + uy);
        clb[c] = std::max(clb[c], ly);
        cub[c] = std::min(cub[c], uy);
        narrowed[c] = 1;
      } else if (map[y] >= 0 && nlrowimplied(env, row, lb, ub, work) == 0) {
        kept.push_back(row);
      }
    }
    for (int32_t c = 0; c < free && rc == 0; ++c) {
      if (narrowed[c] == 0) continue;
      rc = ZLVsetdblattrelement(model, "LB", c, clb[c]);
      if (rc == 0) rc = ZLVsetdblattrelement(model, "UB", c, cub[c]);
    }
    if (rc == 0 && !kept.empty()) {
      rc = nlrowqueueadd(model, static_cast<int32_t>(kept.size()), kept.data(), map);
    }
    if (rc != 0) return fail(&model, rc);
  }
  // The SOS constraints the box leaves open, over their members' sub-model columns.
  for (int32_t k = 0; k < p.nsos; ++k) {
    charge(work, 2.0);
    if (sosopen[k] == 0) continue;
    std::vector<int> members;
    std::vector<double> weights;
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      members.push_back(map[p.sosind[q]]);
      weights.push_back(static_cast<double>(q - p.sosbeg[k] + 1));
    }
    charge(work, 5.0 * static_cast<double>(members.size()));
    int type = p.sostype[k];
    int beg = 0;
    rc = ZLVaddsos(model, 1, static_cast<int>(members.size()), &type, &beg, members.data(),
                   weights.data());
    if (rc != 0) return fail(&model, rc);
  }
  rc = ZLVupdatemodel(model);
  if (rc != 0) return fail(&model, rc);
  // Products and function rows are solved by the search (or the local nonlinear solve), never as
  // a continuous model's own convex path: the model says so itself.
  if (p.nbil > 0 || p.nfr > 0) model->data->solveasmip = 1;
  model->env->par[P_ZELV_PAR_DUMP].i = 0;
  model->nestdepth = nestdepth + 1;
  *out = model;
  return 0;
}

void submipmapback(int32_t n, const int32_t *map, const double *fixed, const double *sub,
                   double *full) {
  if (map == nullptr) {
    std::copy(sub, sub + n, full);
    return;
  }
  for (int32_t j = 0; j < n; ++j) full[j] = map[j] >= 0 ? sub[map[j]] : fixed[j];
}

}  // namespace zelvon
