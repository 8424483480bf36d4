// Removal of columns that a quadratic constraint of the form w x + q y z (sense) rhs defines:
// where the constraint, with the direction in which x moves freely, fixes
// x = (rhs - q y z) / w, the rows holding x become quadratic constraints, the objective takes a
// product term for x's cost, and the constraint goes; postsolve recomputes x from its record.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/store/cleanpairs.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/quad/prequad.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

constexpr double kInf = 1e30;
constexpr double kTiny = 1e-13;

// A quadratic constraint while the reduction rewrites the storage: linear terms, product terms
// (first column not above the second), sense and right-hand side.
using qcon = preqcrec;

// The definition of a removable column by its constraint.
struct qdef {
  int32_t qc = -1;
  double w = 0, q = 0, rhs = 0;
  int32_t y = -1, z = -1;
};

template <typename T>
bool regrow(ZLVenv *env, T **p, int64_t count) {
  auto *r = static_cast<T *>(envrealloc(env, *p, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1))));
  if (r == nullptr) return false;
  *p = r;
  return true;
}

// Merges equal product terms and drops negligible ones.
void cleanproducts(qcon &c) {
  for (size_t t = 0; t < c.qa.size(); ++t) {
    if (c.qa[t] > c.qb[t]) std::swap(c.qa[t], c.qb[t]);
  }
  auto count = static_cast<int32_t>(c.qa.size());
  statcleantriples(&count, c.qa.data(), c.qb.data(), c.qv.data(), nullptr, kTiny);
  c.qa.resize(static_cast<size_t>(count));
  c.qb.resize(static_cast<size_t>(count));
  c.qv.resize(static_cast<size_t>(count));
}

// Writes the constraints back into the working model's term arrays (constraints without any
// term dropped, order kept).
int storeqcons(ZLVenv *env, prewmodel *w, std::vector<qcon> &cons, std::vector<int32_t> &orig) {
  std::vector<const preqcrec *> list;
  std::vector<int32_t> listorig;
  for (size_t s = 0; s < cons.size(); ++s) {
    if (cons[s].lind.empty() && cons[s].qa.empty()) continue;
    list.push_back(&cons[s]);
    listorig.push_back(orig[s]);
  }
  int64_t terms = 0;
  return preqcstore(env, w, list, listorig, &terms);
}

// The quadratic objective from per-column off-diagonal lists and the diagonal (each list merged
// and cleaned): 0 or 10001.
int storeqobj(ZLVenv *env, prewmodel *w, std::vector<std::vector<int32_t>> &ind,
              std::vector<std::vector<double>> &val, const std::vector<double> &diag) {
  const int32_t n = w->ncols;
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) {
    auto cnt = static_cast<int32_t>(ind[j].size());
    statcleanpairs(&cnt, ind[j].data(), val[j].data(), nullptr, 1, kTiny);
    ind[j].resize(static_cast<size_t>(cnt));
    val[j].resize(static_cast<size_t>(cnt));
    total += cnt;
  }
  if (total > PRE_STEPMAX) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  const int64_t cap = std::max<int64_t>(w->colcap, n);
  if (w->qdiag == nullptr) {
    w->qdiag = static_cast<double *>(envcalloc(env, static_cast<size_t>(cap), sizeof(double)));
    w->qbeg = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(cap + 1), sizeof(int32_t)));
    w->qcnt = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(cap), sizeof(int32_t)));
    if (w->qdiag == nullptr || w->qbeg == nullptr || w->qcnt == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (!regrow(env, &w->qind, total) || !regrow(env, &w->qval, total)) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t p = 0;
  for (int32_t j = 0; j < n; ++j) {
    w->qdiag[j] = diag[j];
    w->qbeg[j] = p;
    w->qcnt[j] = static_cast<int32_t>(ind[j].size());
    for (size_t t = 0; t < ind[j].size(); ++t) {
      w->qind[p] = ind[j][t];
      w->qval[p++] = val[j][t];
    }
  }
  w->qbeg[n] = p;
  w->qnnz = p;
  return 0;
}

}  // namespace

void preclrqcmarks(prewmodel *w, workctr *) {
  for (int32_t j = 0; j < w->ncols; ++j) w->colflags[j] &= ~(PRE_FQCQUAD | PRE_FQCLIN);
}

void premarkqccols(prewmodel *w, workctr *) {
  for (int32_t k = 0; k < w->nqc; ++k) {
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) w->colflags[w->qclind[p]] |= PRE_FQCLIN;
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      w->colflags[w->qcqrow[p]] |= PRE_FQCQUAD;
      w->colflags[w->qcqcol[p]] |= PRE_FQCQUAD;
    }
  }
}

void preqcrefresh(prewmodel *w, workctr *work) {
  if (w->qdiag != nullptr) {
    for (int32_t j = 0; j < w->ncols; ++j) {
      w->colflags[j] &= ~PRE_FQOBJ;
      if (w->qdiag[j] != 0 || (w->qcnt != nullptr && w->qcnt[j] > 0)) w->colflags[j] |= PRE_FQOBJ;
    }
  }
  preclrqcmarks(w, work);
  premarkqccols(w, work);
}

int preqcreduce(ZLVenv *env, prewmodel *w, workctr *work) {
  // The rewrite walks the rows' linked lists.
  if (w->nqc <= 0 || w->listmode == 0 || w->rowhead == nullptr || w->colhead == nullptr) {
    return 0;
  }
  const int32_t n = w->ncols, nqc = w->nqc;
  const double *lb = w->lb, *ub = w->ub;

  // Definitions.
  std::vector<int32_t> inlin(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < nqc; ++k) {
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) ++inlin[w->qclind[p]];
  }
  std::vector<qdef> def(static_cast<size_t>(n));
  bool any = false;
  for (int32_t k = 0; k < nqc; ++k) {
    if (w->qclend[k] - w->qclbeg[k] != 1 || w->qcqend[k] - w->qcqbeg[k] != 1) continue;
    const int32_t x = w->qclind[w->qclbeg[k]];
    const double wx = w->qclval[w->qclbeg[k]];
    const int32_t y = w->qcqrow[w->qcqbeg[k]], z = w->qcqcol[w->qcqbeg[k]];
    const double q = w->qcqval[w->qcqbeg[k]];
    const double rhs = w->qcrhs[k];
    if (x < 0 || x >= n || w->colcnt[x] < 0 || wx == 0 || y == x || z == x) continue;
    // x carries nothing the substitution would lose: no quadratic terms, no piecewise-linear
    // or semi-continuous objective or domain, no integrality; and it lies in this constraint's
    // linear part only.
    if ((w->colflags[x] & ~(PRE_FQCLIN | PRE_FPRIO)) != 0 || inlin[x] != 1) continue;
    if (w->coltype != nullptr && (w->coltype[x] != 'C' || w->coltype[y] == 'B' ||
                                  w->coltype[z] == 'B')) {
      continue;
    }
    // The range of the defined value; x's own bounds must not cut it.
    const double a = q / wx;
    const double lowneg = y == z ? sqtermbound(y, lb, ub, -a, kInf) : bilintermbound(y, z, lb, ub, -a, kInf);
    const double lowpos = y == z ? sqtermbound(y, lb, ub, a, kInf) : bilintermbound(y, z, lb, ub, a, kInf);
    const double lo = lowneg <= -kInf ? -kInf : rhs / wx + lowneg;
    const double hi = lowpos <= -kInf ? kInf : rhs / wx - lowpos;
    if ((lb[x] > -kInf && lb[x] > lo + 1e-6) || (ub[x] < kInf && ub[x] < hi - 1e-6)) continue;
    // The direction in which x moves freely: its cost and its rows.
    const double c = w->obj[x];
    bool up = c <= 1e-10, down = c >= -1e-10;
    for (prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
      if (e->col < 0 || w->rowcnt[e->row] < 0) continue;
      if (w->sense[e->row] == '=') {
        up = down = false;
      } else if (e->coef > 0) {
        up = false;
      } else {
        down = false;
      }
    }
    if (!(w->qcsense[k] == '=' || (wx > 0 && up) || (wx < 0 && down))) continue;
    def[x] = qdef{k, wx, q, rhs, y, z};
    any = true;
  }
  if (!any) return 0;

  // The constraints as they stand, then one more for every row holding a defined column.
  std::vector<qcon> cons(static_cast<size_t>(nqc));
  std::vector<int32_t> orig(static_cast<size_t>(nqc));
  for (int32_t k = 0; k < nqc; ++k) {
    qcon &c = cons[k];
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      c.lind.push_back(w->qclind[p]);
      c.lval.push_back(w->qclval[p]);
    }
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      c.qa.push_back(w->qcqrow[p]);
      c.qb.push_back(w->qcqcol[p]);
      c.qv.push_back(w->qcqval[p]);
    }
    c.sense = w->qcsense[k];
    c.rhs = w->qcrhs[k];
    orig[k] = w->qcorig[k];
  }
  double units = 0;
  for (int32_t r = 0; r < w->nrows; ++r) {
    if (w->rowcnt[r] < 0) continue;
    bool holds = false;
    for (prenode *e = w->rowhead[r]; e != nullptr && !holds; e = e->nextinrow) {
      holds = e->col >= 0 && def[e->col].qc >= 0;
    }
    if (!holds) continue;
    qcon c;
    c.sense = w->sense[r];
    c.rhs = w->rhs[r];
    for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      units += 1;
      const qdef &d = def[e->col];
      if (d.qc < 0) {
        c.lind.push_back(e->col);
        c.lval.push_back(e->coef);
        continue;
      }
      const double g = -e->coef / d.w;
      c.qa.push_back(d.y);
      c.qb.push_back(d.z);
      c.qv.push_back(g * d.q);
      c.rhs += g * d.rhs;
    }
    cleanproducts(c);
    cons.push_back(std::move(c));
    orig.push_back(-1);
    predelrow(w, r);
  }

  // The objective: c x = -R rhs + R q y z with R = -c / w.
  std::vector<std::vector<int32_t>> qind(static_cast<size_t>(n));
  std::vector<std::vector<double>> qval(static_cast<size_t>(n));
  std::vector<double> diag(static_cast<size_t>(n), 0.0);
  bool objchanged = false;
  if (w->qdiag != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      diag[j] = w->qdiag[j];
      for (int32_t t = 0; t < w->qcnt[j]; ++t) {
        qind[j].push_back(w->qind[w->qbeg[j] + t]);
        qval[j].push_back(w->qval[w->qbeg[j] + t]);
      }
    }
  }
  for (int32_t x = 0; x < n; ++x) {
    const qdef &d = def[x];
    if (d.qc < 0 || std::fabs(w->obj[x]) <= 1e-10) continue;
    const double r = -w->obj[x] / d.w;
    w->objcon -= d.rhs * r;
    if (d.y == d.z) {
      diag[d.y] += 2 * r * d.q;
    } else {
      qind[d.y].push_back(d.z);
      qval[d.y].push_back(r * d.q);
      qind[d.z].push_back(d.y);
      qval[d.z].push_back(r * d.q);
    }
    w->obj[x] = 0;
    objchanged = true;
  }
  int rc = 0;
  if (objchanged) rc = storeqobj(env, w, qind, qval, diag);
  if (rc != 0) return rc;

  // The defining constraints go; each defined column is recorded for postsolve.
  for (int32_t x = 0; x < n; ++x) {
    const qdef &d = def[x];
    if (d.qc < 0) continue;
    rc = prerec16a(env, w, x, d.y, d.z, -d.q / d.w, d.rhs / d.w);
    if (rc != 0) return rc;
    qcon &c = cons[d.qc];
    c.lind.clear();
    c.lval.clear();
    c.qa.clear();
    c.qb.clear();
    c.qv.clear();
    c.rhs = 0;
    w->colcnt[x] = PRE_COLSUBST;
    ++w->ndelcols;
    ++w->ndelqc;
  }
  rc = storeqcons(env, w, cons, orig);
  if (rc != 0) return rc;
  preqcrefresh(w, work);
  if (work != nullptr) work->work += (units + static_cast<double>(n) + nqc) * work->rate;
  return 0;
}

int preqcstore(ZLVenv *env, prewmodel *w, const std::vector<const preqcrec *> &list,
               const std::vector<int32_t> &orig, int64_t *terms) {
  int64_t nlin = 0, nquad = 0;
  for (const preqcrec *c : list) {
    nlin += static_cast<int64_t>(c->lind.size() + c->qa.size());
    nquad += static_cast<int64_t>(c->qa.size());
  }
  *terms = nlin + nquad;
  if (nlin > PRE_STEPMAX || nquad > PRE_STEPMAX) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  const auto total = static_cast<int32_t>(list.size());
  if (total > w->qccap && preaddqcons(env, w, total - w->nqc) != 0) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (!regrow(env, &w->qclind, nlin) || !regrow(env, &w->qclval, nlin) ||
      !regrow(env, &w->qcqrow, nquad) || !regrow(env, &w->qcqcol, nquad) ||
      !regrow(env, &w->qcqval, nquad)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t lp = 0, qp = 0;
  for (int32_t k = 0; k < total; ++k) {
    const preqcrec &c = *list[k];
    w->qclbeg[k] = lp;
    for (size_t t = 0; t < c.lind.size(); ++t) {
      w->qclind[lp] = c.lind[t];
      w->qclval[lp++] = c.lval[t];
    }
    w->qclend[k] = lp;
    lp += static_cast<int32_t>(c.qa.size());
    w->qcqbeg[k] = qp;
    for (size_t t = 0; t < c.qa.size(); ++t) {
      w->qcqrow[qp] = c.qa[t];
      w->qcqcol[qp] = c.qb[t];
      w->qcqval[qp++] = c.qv[t];
    }
    w->qcqend[k] = qp;
    w->qcsense[k] = c.sense;
    w->qcrhs[k] = c.rhs;
    w->qcorig[k] = orig[k];
  }
  w->qclbeg[total] = lp;
  w->qcqbeg[total] = qp;
  w->nqc = total;
  return 0;
}

}  // namespace zelvon
