// Aggregation of equality quadratic constraints on the working model: a continuous column e that
// occurs linearly in w e + rest = rhs is replaced by (rhs - rest) / w in the objective, in the
// linear rows that hold it and, in the widest mode, in the other quadratic constraints whose
// linear part holds it. What e's bounds still ask of the constraint stays behind as one or two
// inequalities; postsolve recomputes e from its record.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/partable.h"
#include "model/store/cleanpairs.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/presearch.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/quad/prequad.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/qexpr.h"

namespace zelvon {

namespace {

constexpr double kInf = 1e30;
constexpr double kTiny = 1e-13;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// A quadratic constraint with the edits the aggregation makes.
struct acon : preqcrec {
  bool empty() const { return lind.empty() && qa.empty(); }
  void clear() {
    lind.clear();
    lval.clear();
    qa.clear();
    qb.clear();
    qv.clear();
    rhs = 0;
  }
  // Merges repeated terms and drops those of magnitude at most 1e-13; products keep the smaller
  // column first.
  void clean() {
    auto nl = static_cast<int32_t>(lind.size());
    statcleanpairs(&nl, lind.data(), lval.data(), nullptr, 0, kTiny);
    lind.resize(static_cast<size_t>(nl));
    lval.resize(static_cast<size_t>(nl));
    for (size_t t = 0; t < qa.size(); ++t) {
      if (qa[t] > qb[t]) std::swap(qa[t], qb[t]);
    }
    auto nq = static_cast<int32_t>(qa.size());
    statcleantriples(&nq, qa.data(), qb.data(), qv.data(), nullptr, kTiny);
    qa.resize(static_cast<size_t>(nq));
    qb.resize(static_cast<size_t>(nq));
    qv.resize(static_cast<size_t>(nq));
  }
};

// The rest of a defining constraint: its terms other than the chosen column's.
struct arest {
  std::vector<int32_t> lind;
  std::vector<double> lval;
  std::vector<int32_t> qa, qb;
  std::vector<double> qv;
};

template <typename T>
bool regrow(ZLVenv *env, T **p, int64_t count) {
  auto *r = static_cast<T *>(
      envrealloc(env, *p, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1))));
  if (r == nullptr) return false;
  *p = r;
  return true;
}

// Least and greatest value of the linear terms and products over the bounds, with the number of
// terms that are unbounded on each side (those leave the finite sums alone).
void restrange(const prewmodel *w, const std::vector<int32_t> &lind,
               const std::vector<double> &lval, int32_t skip, const acon &c, double *lo,
               int32_t *loinf, double *hi, int32_t *hiinf) {
  *lo = *hi = 0;
  *loinf = *hiinf = 0;
  auto add = [&](double low, double high) {
    if (low <= -kInf) {
      ++*loinf;
    } else {
      *lo += low;
    }
    if (high >= kInf) {
      ++*hiinf;
    } else {
      *hi += high;
    }
  };
  for (size_t t = 0; t < lind.size(); ++t) {
    if (lind[t] == skip) continue;
    const double a = lval[t];
    const double low = termbound(lind[t], w->lb, w->ub, a, kInf);
    const double high = -termbound(lind[t], w->lb, w->ub, -a, kInf);
    add(low <= -kInf ? -kInf : low, high >= kInf ? kInf : high);
  }
  for (size_t t = 0; t < c.qa.size(); ++t) {
    const double low = qtermbound(c.qa[t], c.qb[t], w->lb, w->ub, c.qv[t], kInf);
    const double high = -qtermbound(c.qa[t], c.qb[t], w->lb, w->ub, -c.qv[t], kInf);
    add(low <= -kInf ? -kInf : low, high >= kInf ? kInf : high);
  }
}

struct aggpass {
  aggpass(ZLVenv *e, prewmodel *wm, int cf, int32_t rl, int md, int32_t rs, workctr *wk)
      : env(e), w(wm), convexflag(cf), rowlimit(rl), mode(md), restarts(rs), work(wk) {}
  aggpass(const aggpass &) = delete;
  aggpass &operator=(const aggpass &) = delete;
  ZLVenv *env;
  prewmodel *w;
  int convexflag;
  int32_t rowlimit;
  int mode;
  int32_t restarts;
  workctr *work;

  std::vector<acon> cons;
  std::vector<int32_t> orig;
  std::vector<std::vector<acon>> added;  // new constraints, by the constraint they came from
  std::vector<int32_t> inlin;            // constraints whose linear part holds the column
  std::vector<uint8_t> cand;
  std::vector<uint8_t> touched;          // mode 3: columns a rewrite of this call reached
  std::vector<std::vector<int32_t>> lists;  // mode 3: constraints holding a candidate linearly
  qexpr *obj = nullptr;                  // x'Hx of the objective, once loaded
  bool compact = false;

  ~aggpass() { qexprfree(env, &obj); }

  bool candidate(int32_t j) const { return j >= 0 && j < w->ncols && cand[j] != 0; }
  void changed(int32_t j) const {
    if (w->chgq != nullptr) premarkcol(w->chgq, j);
  }
  // A column that now stands in a constraint the rewrite has not stored yet: no later choice in
  // this call may take it, since that constraint would keep a removed column.
  void reached(int32_t j) {
    ++inlin[j];
    if (mode == 3) touched[j] = 1;
  }

  int run();
  int choose(int32_t k, int32_t *e, bool *lo, bool *hi);
  int convexity(int32_t k, int *psd, int *nsd);
  int substitute(int32_t k, int32_t e, bool lo, bool hi);
  int store();
};

int aggpass::convexity(int32_t k, int *psd, int *nsd) {
  const acon &c = cons[k];
  const auto nt = static_cast<int32_t>(c.qa.size());
  std::vector<double> diag(static_cast<size_t>(w->ncols) + 1, 0.0);
  int rc = preqqconvex(w->model, 1.0, nt, w->ncols, diag.data(), c.qa.data(), c.qb.data(),
                       c.qv.data(), 1, psd, work);
  if (rc == 0) {
    rc = preqqconvex(w->model, -1.0, nt, w->ncols, diag.data(), c.qa.data(), c.qb.data(),
                     c.qv.data(), 1, nsd, work);
  }
  return rc;
}

// The column that constraint k defines, with the flags of the bounds the constraint already
// implies for it; *e = -1 when none qualifies.
int aggpass::choose(int32_t k, int32_t *e, bool *lo, bool *hi) {
  const acon &c = cons[k];
  *e = -1;
  *lo = *hi = false;
  int psd = -1, nsd = -1;
  const bool wide = mode == 2 || mode == 3;
  for (size_t t = 0; t < c.lind.size(); ++t) {
    const int32_t j = c.lind[t];
    const double a = c.lval[t];
    if (!candidate(j) || std::fabs(a) <= 1e-9) continue;
    if (mode == 3 ? inlin[j] < 1 : inlin[j] != 1) continue;
    const double cj = w->obj[j];
    if (convexflag != 0 && restarts > 0 && std::fabs(cj) > 1e-10) {
      // The objective takes -(c_j / a_j) times the constraint's quadratic part.
      if (psd < 0) {
        int rc = convexity(k, &psd, &nsd);
        if (rc != 0) return rc;
      }
      if (cj * a > 0 && nsd == 0) continue;
      if (cj * a < 0 && psd == 0) continue;
    }
    const double lbj = w->lb[j], ubj = w->ub[j];
    const bool bothinf = lbj <= -kInf && ubj >= kInf;
    bool l = lbj <= -kInf, h = ubj >= kInf;
    if (!wide && !bothinf) {
      // The range the rest gives the column: a x_j = rhs - rest.
      double rlo = 0, rhi = 0;
      int32_t nlo = 0, nhi = 0;
      restrange(w, c.lind, c.lval, j, c, &rlo, &nlo, &rhi, &nhi);
      // With a > 0: x_j >= (rhs - max rest) / a and x_j <= (rhs - min rest) / a.
      const bool pos = a > 0;
      const bool lowfinite = pos ? nhi == 0 : nlo == 0;
      const bool upfinite = pos ? nlo == 0 : nhi == 0;
      const double p = (c.rhs - (pos ? rhi : rlo)) / a;
      const double u = (c.rhs - (pos ? rlo : rhi)) / a;
      l = l || (lowfinite && lbj <= p + 1e-6);
      h = h || (upfinite && ubj >= u - 1e-6);
    }
    charge(work, static_cast<double>(c.lind.size() + c.qa.size()));
    if (l && h && w->colcnt[j] == 0 && std::fabs(cj) <= 1e-10) {
      *e = j;
      *lo = l;
      *hi = h;
      return 0;
    }
    if (wide || bothinf || (l && h) || (*e < 0 && std::fabs(cj) <= 1e-10 && (l || h))) {
      *e = j;
      *lo = l;
      *hi = h;
    }
  }
  return 0;
}

int aggpass::substitute(int32_t k, int32_t e, bool lo, bool hi) {
  acon &c = cons[k];
  // e = rhs / w - rest / w.
  double wcoef = 0;
  arest r;
  for (size_t t = 0; t < c.lind.size(); ++t) {
    if (c.lind[t] == e) {
      wcoef += c.lval[t];
    } else {
      r.lind.push_back(c.lind[t]);
      r.lval.push_back(c.lval[t]);
    }
  }
  r.qa = c.qa;
  r.qb = c.qb;
  r.qv = c.qv;
  const double rhs = c.rhs;
  charge(work, 2.0 * static_cast<double>(c.lind.size() + c.qa.size()));

  if (mode == 3) {
    for (int32_t j : c.lind) {
      if (j != e) touched[j] = 1;
    }
    for (size_t t = 0; t < c.qa.size(); ++t) touched[c.qa[t]] = touched[c.qb[t]] = 1;
  }

  // Postsolve: e = rhs / w + sum (-a_j / w) x_j + sum (-q / w) x_i x_j.
  {
    const auto nl = static_cast<int32_t>(r.lind.size());
    const auto nq = static_cast<int32_t>(r.qa.size());
    int32_t *lcols = nullptr, *qa = nullptr, *qb = nullptr;
    double *lcoefs = nullptr, *qv = nullptr;
    const prerecarray arrays[] = {{&lcols, 4 * int64_t{nl}},
                                  {&lcoefs, 8 * int64_t{nl}},
                                  {&qa, 4 * int64_t{nq}},
                                  {&qb, 4 * int64_t{nq}},
                                  {&qv, 8 * int64_t{nq}}};
    prerec *rec = prerecpush(env, w->recarena, &w->records, 16, sizeof(prek16), arrays, 5);
    if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    auto *p = static_cast<prek16 *>(rec->payload);
    *p = prek16{e, nl, nq, rhs / wcoef, lcols, lcoefs, qa, qb, qv};
    for (int32_t t = 0; t < nl; ++t) {
      lcols[t] = r.lind[t];
      lcoefs[t] = -r.lval[t] / wcoef;
    }
    for (int32_t t = 0; t < nq; ++t) {
      qa[t] = r.qa[t];
      qb[t] = r.qb[t];
      qv[t] = -r.qv[t] / wcoef;
    }
  }

  // Objective: c_e e = -f rhs + f rest with f = -c_e / w.
  const double ce = w->obj[e];
  if (std::fabs(ce) > 1e-10) {
    const double f = -ce / wcoef;
    for (size_t t = 0; t < r.lind.size(); ++t) {
      w->obj[r.lind[t]] += f * r.lval[t];
      changed(r.lind[t]);
    }
    w->objcon -= f * rhs;
    if (!r.qa.empty()) {
      if (obj == nullptr) {
        int rc = preqcobjload(env, w, &obj, work);
        if (rc != 0) return rc;
      }
      for (size_t t = 0; t < r.qa.size(); ++t) {
        int rc = qexpraddquad(env, obj, r.qa[t], r.qb[t], 2.0 * f * r.qv[t]);
        if (rc != 0) return rc;
      }
    }
  }
  w->obj[e] = 0;

  // Rows holding e become quadratic constraints: a_r e + others (sense) rhs_r reads
  // g rest + others (sense) rhs_r + g rhs with g = -a_r / w.
  if (w->listmode != 0 && w->colhead != nullptr && w->colcnt[e] > 0) {
    std::vector<int32_t> rows;
    std::vector<double> coefs;
    for (prenode *n = w->colhead[e]; n != nullptr; n = n->nextincol) {
      if (n->col < 0 || w->rowcnt[n->row] < 0) continue;
      rows.push_back(n->row);
      coefs.push_back(n->coef);
    }
    for (size_t s = 0; s < rows.size(); ++s) {
      const int32_t row = rows[s];
      const double g = -coefs[s] / wcoef;
      acon nc;
      nc.sense = w->sense[row] == '=' ? '=' : '<';
      nc.rhs = w->rhs[row] + g * rhs;
      for (size_t t = 0; t < r.lind.size(); ++t) {
        if (std::fabs(g * r.lval[t]) <= kTiny) continue;
        nc.lind.push_back(r.lind[t]);
        nc.lval.push_back(g * r.lval[t]);
      }
      int64_t visited = 0;
      for (prenode *n = w->rowhead[row]; n != nullptr; n = n->nextinrow) {
        ++visited;
        if (n->col < 0 || n->col == e) continue;
        nc.lind.push_back(n->col);
        nc.lval.push_back(n->coef);
        reached(n->col);
        changed(n->col);
      }
      for (size_t t = 0; t < r.qa.size(); ++t) {
        nc.qa.push_back(r.qa[t]);
        nc.qb.push_back(r.qb[t]);
        nc.qv.push_back(g * r.qv[t]);
      }
      for (int32_t j : r.lind) changed(j);
      nc.clean();
      charge(work, static_cast<double>(visited + nc.lind.size() + nc.qa.size()));
      added[k].push_back(std::move(nc));
      predelrow(w, row);
    }
  }

  // The other constraints holding e linearly (only the widest mode lets e lie in several).
  if (mode == 3) {
    for (int32_t j : lists[e]) {
      if (j == k) continue;
      acon &o = cons[j];
      double aje = 0;
      bool holds = false;
      for (size_t t = 0; t < o.lind.size(); ++t) {
        if (o.lind[t] != e) continue;
        aje += o.lval[t];
        holds = true;
      }
      if (!holds) continue;
      const double g = -aje / wcoef;
      acon nc;
      nc.sense = o.sense;
      nc.rhs = o.rhs + g * rhs;
      for (size_t t = 0; t < o.lind.size(); ++t) {
        if (o.lind[t] == e) continue;
        nc.lind.push_back(o.lind[t]);
        nc.lval.push_back(o.lval[t]);
      }
      nc.qa = o.qa;
      nc.qb = o.qb;
      nc.qv = o.qv;
      for (size_t t = 0; t < r.lind.size(); ++t) {
        if (std::fabs(g * r.lval[t]) <= kTiny) continue;
        nc.lind.push_back(r.lind[t]);
        nc.lval.push_back(g * r.lval[t]);
      }
      for (size_t t = 0; t < r.qa.size(); ++t) {
        nc.qa.push_back(r.qa[t]);
        nc.qb.push_back(r.qb[t]);
        nc.qv.push_back(g * r.qv[t]);
      }
      for (int32_t x : nc.lind) {
        touched[x] = 1;
        changed(x);
      }
      for (size_t t = 0; t < nc.qa.size(); ++t) touched[nc.qa[t]] = touched[nc.qb[t]] = 1;
      nc.clean();
      charge(work, static_cast<double>(nc.lind.size() + nc.qa.size()));
      added[j].push_back(std::move(nc));
      o.clear();
      orig[j] = -1;
    }
  }

  // What e's bounds still ask of the defining constraint.
  const double lbe = w->lb[e], ube = w->ub[e];
  if (lo && hi) {
    c.clear();
    ++w->ndelqc;
    compact = true;
  } else if (lo || hi) {
    // lo: e <= ub, i.e. -rest / w <= ub - rhs / w; hi: e >= lb, i.e. rest / w <= rhs / w - lb.
    const double s = lo ? -1.0 / wcoef : 1.0 / wcoef;
    acon nc;
    nc.sense = '<';
    nc.rhs = lo ? s * rhs + ube : s * rhs - lbe;
    for (size_t t = 0; t < r.lind.size(); ++t) {
      nc.lind.push_back(r.lind[t]);
      nc.lval.push_back(s * r.lval[t]);
    }
    for (size_t t = 0; t < r.qa.size(); ++t) {
      nc.qa.push_back(r.qa[t]);
      nc.qb.push_back(r.qb[t]);
      nc.qv.push_back(s * r.qv[t]);
    }
    nc.clean();
    c = std::move(nc);
    orig[k] = -1;
  } else {
    c.clear();
    ++w->ndelqc;
    compact = true;
    for (int side = 0; side < 2; ++side) {
      // side 0: e >= lb, (1/w) rest + lb - rhs / w <= 0; side 1: e <= ub, the mirror.
      const double s = side == 0 ? 1.0 / wcoef : -1.0 / wcoef;
      acon nc;
      nc.sense = '<';
      nc.rhs = side == 0 ? rhs / wcoef - lbe : ube - rhs / wcoef;
      for (size_t t = 0; t < r.lind.size(); ++t) {
        nc.lind.push_back(r.lind[t]);
        nc.lval.push_back(s * r.lval[t]);
      }
      for (size_t t = 0; t < r.qa.size(); ++t) {
        nc.qa.push_back(r.qa[t]);
        nc.qb.push_back(r.qb[t]);
        nc.qv.push_back(s * r.qv[t]);
      }
      nc.clean();
      added[k].push_back(std::move(nc));
    }
  }
  for (int32_t j : r.lind) changed(j);
  w->colcnt[e] = PRE_COLSUBST;
  ++w->ndelcols;
  cand[e] = 0;
  return 0;
}

// Writes the constraints back: the old ones in order (those emptied dropped when a defining
// constraint went), then the new ones.
int aggpass::store() {
  std::vector<const preqcrec *> out;
  std::vector<int32_t> outorig;
  for (size_t k = 0; k < cons.size(); ++k) {
    if (compact && cons[k].empty()) continue;
    out.push_back(&cons[k]);
    outorig.push_back(orig[k]);
  }
  for (const auto &list : added) {
    for (const acon &c : list) {
      // An empty constraint that holds says nothing; one that fails is kept for the solve to
      // find.
      if (c.empty() && (c.sense == '<' ? c.rhs >= 0 : c.rhs == 0)) continue;
      out.push_back(&c);
      outorig.push_back(-1);
    }
  }
  int64_t terms = 0;
  const int rc = preqcstore(env, w, out, outorig, &terms);
  if (rc == 0) charge(work, static_cast<double>(terms));
  return rc;
}

int aggpass::run() {
  const int32_t n = w->ncols, m = w->nqc;
  cons.resize(static_cast<size_t>(m));
  orig.resize(static_cast<size_t>(m));
  added.resize(static_cast<size_t>(m));
  inlin.assign(static_cast<size_t>(n), 0);
  cand.assign(static_cast<size_t>(n), 0);
  touched.assign(static_cast<size_t>(n), 0);
  std::vector<int32_t> last(static_cast<size_t>(n), -1);
  std::vector<uint8_t> ineq(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < m; ++k) {
    acon &c = cons[k];
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      c.lind.push_back(w->qclind[p]);
      c.lval.push_back(w->qclval[p]);
      const int32_t j = w->qclind[p];
      if (last[j] != k) {
        last[j] = k;
        ++inlin[j];
        if (w->qcsense[k] == '=') ineq[j] = 1;
      }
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
  charge(work, static_cast<double>(w->qclbeg[m] + w->qcqbeg[m]) + m);
  // Rows can only be rewritten through the linked lists.
  const int32_t limit = w->listmode != 0 && w->colhead != nullptr ? rowlimit : 0;
  bool any = false;
  for (int32_t j = 0; j < std::min(n, w->ncols0); ++j) {
    if (ineq[j] == 0 || w->colcnt[j] < 0 || w->colcnt[j] > limit) continue;
    if (w->coltype != nullptr && w->coltype[j] != 'C') continue;
    if ((w->colflags[j] & ~(PRE_FQCLIN | PRE_FPRIO)) != 0) continue;
    cand[j] = 1;
    any = true;
  }
  charge(work, 3.0 * n);
  if (!any) return 0;
  if (mode == 3) {
    lists.resize(static_cast<size_t>(n));
    std::fill(last.begin(), last.end(), -1);
    for (int32_t k = 0; k < m; ++k) {
      for (int32_t j : cons[k].lind) {
        if (cand[j] == 0 || last[j] == k) continue;
        last[j] = k;
        lists[j].push_back(k);
      }
    }
  }
  bool changedany = false;
  for (int32_t k = 0; k < m; ++k) {
    const acon &c = cons[k];
    if (c.sense != '=' || c.lind.empty() || c.qa.empty()) continue;
    int32_t e = -1;
    bool lo = false, hi = false;
    int rc = choose(k, &e, &lo, &hi);
    if (rc != 0) return rc;
    if (e < 0) continue;
    if (mode == 3 && touched[e] != 0) continue;
    rc = substitute(k, e, lo, hi);
    if (rc != 0) return rc;
    changedany = true;
  }
  if (!changedany) return 0;
  if (obj != nullptr) {
    int rc = preqcobjstore(env, w, obj, work);
    if (rc != 0) return rc;
  }
  int rc = store();
  if (rc != 0) return rc;
  preqcrefresh(w, work);
  return 0;
}

}  // namespace

int preqcobjload(ZLVenv *env, prewmodel *w, qexpr **out, workctr *work) {
  *out = nullptr;
  qexpr *e = nullptr;
  int rc = qexprcreate(env, &e, static_cast<int32_t>(std::min<int64_t>(w->qnnz + w->ncols, 1 << 20)));
  if (rc != 0) return rc;
  if (w->qdiag != nullptr) {
    for (int32_t j = 0; j < w->ncols && rc == 0; ++j) {
      if (w->qdiag[j] != 0) rc = qexpraddquad(env, e, j, j, w->qdiag[j]);
      for (int32_t t = 0; t < w->qcnt[j] && rc == 0; ++t) {
        rc = qexpraddquad(env, e, j, w->qind[w->qbeg[j] + t], w->qval[w->qbeg[j] + t]);
      }
    }
    charge(work, static_cast<double>(w->ncols) + static_cast<double>(w->qnnz));
  }
  if (rc != 0) {
    qexprfree(env, &e);
    return rc;
  }
  *out = e;
  return 0;
}

int preqcobjstore(ZLVenv *env, prewmodel *w, const qexpr *e, workctr *work) {
  const int32_t nq = qexprnquad(e);
  if (nq == 0) return 0;
  const int32_t n = w->ncols;
  for (int32_t j = 0; j < n; ++j) w->colflags[j] &= ~PRE_FQOBJ;
  const int64_t cap = std::max<int64_t>(w->colcap, n);
  if (w->qdiag == nullptr) {
    w->qdiag = static_cast<double *>(envcalloc(env, static_cast<size_t>(cap), sizeof(double)));
    w->qbeg = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(cap + 1), sizeof(int32_t)));
    w->qcnt = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(cap), sizeof(int32_t)));
    if (w->qdiag == nullptr || w->qbeg == nullptr || w->qcnt == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  std::fill(w->qdiag, w->qdiag + n, 0.0);
  std::vector<int32_t> count(static_cast<size_t>(n) + 1, 0);
  for (int32_t t = 0; t < nq; ++t) {
    int32_t i = 0, j = 0;
    double v = 0;
    qexprquadterm(e, t, &i, &j, &v);
    if (std::fabs(v) <= kTiny) continue;
    if (i == j) {
      w->qdiag[i] = v;
      w->colflags[i] |= PRE_FQOBJ;
    } else {
      ++count[i];
      ++count[j];
    }
  }
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) total += count[j];
  if (total > PRE_STEPMAX) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  if (!regrow(env, &w->qind, total) || !regrow(env, &w->qval, total)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t p = 0;
  for (int32_t j = 0; j < n; ++j) {
    w->qbeg[j] = p;
    w->qcnt[j] = 0;
    p += count[j];
  }
  w->qbeg[n] = p;
  for (int32_t t = 0; t < nq; ++t) {
    int32_t i = 0, j = 0;
    double v = 0;
    qexprquadterm(e, t, &i, &j, &v);
    if (std::fabs(v) <= kTiny || i == j) continue;
    for (auto [a, b] : {std::pair{i, j}, std::pair{j, i}}) {
      const int32_t at = w->qbeg[a] + w->qcnt[a]++;
      w->qind[at] = b;
      w->qval[at] = 0.5 * v;
      w->colflags[a] |= PRE_FQOBJ;
    }
  }
  w->qnnz = p;
  charge(work, 3.0 * nq + n);
  return 0;
}

int preqcpresolve(ZLVenv *env, prewmodel *w, int convexflag, int32_t rowlimit, int mode,
                  int32_t restarts, workctr *work) {
  if (w->nqc <= 0) return 0;
  if (3.0 * w->nqc + 2.0 * w->ncols > 2e9) return 0;
  try {
    aggpass pass(env, w, convexflag, rowlimit, mode, restarts, work);
    return pass.run();
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
