// The local-search point state: the column view of the problem and the shift, test and SOS
// primitives that keep the state equal to a fresh evaluation of the point.
#include "mip/heuristics/localsearch/lspoint.h"

#include <cmath>
#include <new>

#include "mip/cuts/mipdomain.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

int lsmodelbuild(const mipprob *p, const double *lb, const double *ub, double inttol,
                 double feastol, lsmodel *model, workctr *work) {
  model->p = p;
  model->lb = lb != nullptr ? lb : p->lb;
  model->ub = ub != nullptr ? ub : p->ub;
  model->inttol = inttol;
  model->feastol = feastol;
  const size_t n = static_cast<size_t>(p->n);
  try {
    // Quadratic objective: a term v/2 x_r x_c with r != c is the pair entry q_rc = v/2 listed
    // under both columns; a square term adds v to the diagonal.
    model->hasqdiag = 0;
    model->hasqoff = 0;
    if (p->nq > 0) {
      model->qdiag.assign(n, 0.0);
      model->qbeg.assign(n + 1, 0);
      for (int32_t k = 0; k < p->nq; ++k) {
        const int32_t r = p->qrow[k];
        const int32_t c = p->qcol[k];
        if (r == c) {
          model->qdiag[static_cast<size_t>(r)] += p->qval[k];
        } else {
          model->qbeg[static_cast<size_t>(r) + 1]++;
          model->qbeg[static_cast<size_t>(c) + 1]++;
        }
      }
      for (size_t j = 0; j < n; ++j) {
        model->qbeg[j + 1] += model->qbeg[j];
        if (model->qdiag[j] != 0.0) model->hasqdiag = 1;
      }
      const size_t len = static_cast<size_t>(model->qbeg[n]);
      model->qind.assign(len, 0);
      model->qval.assign(len, 0.0);
      lsvec<int64_t> fill(model->qbeg.begin(), model->qbeg.end() - 1, model->qbeg.get_allocator());
      for (int32_t k = 0; k < p->nq; ++k) {
        const int32_t r = p->qrow[k];
        const int32_t c = p->qcol[k];
        if (r == c) continue;
        const double v = 0.5 * p->qval[k];
        int64_t &fr = fill[static_cast<size_t>(r)];
        model->qind[static_cast<size_t>(fr)] = c;
        model->qval[static_cast<size_t>(fr++)] = v;
        int64_t &fc = fill[static_cast<size_t>(c)];
        model->qind[static_cast<size_t>(fc)] = r;
        model->qval[static_cast<size_t>(fc++)] = v;
      }
      model->hasqoff = len > 0 ? 1 : 0;
      if (model->hasqdiag == 0) model->qdiag.clear();
      workcharge(work, 3.0 * p->nq + n);
    }
    // The SOS constraints of each column, in index order.
    model->sosbeg.assign(n + 1, 0);
    model->sosof.clear();
    if (p->nsos > 0) {
      for (int32_t s = 0; s < p->nsos; ++s) {
        for (int32_t q = p->sosbeg[s]; q < p->sosbeg[s + 1]; ++q) {
          model->sosbeg[static_cast<size_t>(p->sosind[q]) + 1]++;
        }
      }
      for (size_t j = 0; j < n; ++j) model->sosbeg[j + 1] += model->sosbeg[j];
      model->sosof.assign(static_cast<size_t>(model->sosbeg[n]), 0);
      lsvec<int32_t> fill(model->sosbeg.begin(), model->sosbeg.end() - 1,
                          model->sosbeg.get_allocator());
      for (int32_t s = 0; s < p->nsos; ++s) {
        for (int32_t q = p->sosbeg[s]; q < p->sosbeg[s + 1]; ++q) {
          model->sosof[static_cast<size_t>(fill[static_cast<size_t>(p->sosind[q])]++)] = s;
        }
      }
      workcharge(work, 2.0 * p->sosbeg[p->nsos] + n);
    }
    // Equality rows per column.
    model->eqcount.assign(n, 0);
    for (int32_t i = 0; i < p->m; ++i) {
      if (p->sense[i] != '=') continue;
      for (int64_t e = p->rbeg[i]; e < p->rbeg[i + 1]; ++e)
        model->eqcount[static_cast<size_t>(p->rind[e])]++;
    }
    workcharge(work, static_cast<double>(p->nnz) + p->m);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int lsmodelofsearch(const mipsearch *s, lsmodel *model, workctr *work) {
  const mipprob *p = &s->prob;
  const double *lb = s->domain != nullptr ? mipcurlb(s) : nullptr;
  const double *ub = s->domain != nullptr ? mipcurub(s) : nullptr;
  return lsmodelbuild(p, lb, ub, s->inttol, s->feastol, model, work);
}

void heurlsrowslacks(const lsmodel &model, const double *x, double *slack, workctr *work) {
  const mipprob &p = *model.p;
  for (int32_t i = 0; i < p.m; ++i) slack[i] = p.rhs[i] - mipprobrowact(p, i, x);
  workcharge(work, 2.0 * static_cast<double>(p.nnz) + p.m);
}

void heurlssoscensus(const lsmodel &model, const double *x, int32_t *count, int32_t *first,
                     int stop, int *viol, workctr *work) {
  const mipprob &p = *model.p;
  const double tol = model.inttol;
  if (viol != nullptr) *viol = 0;
  int32_t processed = 0;
  double scanned = 0.0;
  for (int32_t s = 0; s < p.nsos; ++s) {
    ++processed;
    int32_t c = 0;
    int32_t p0 = -1;
    bool ended = false;
    for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) {
      scanned += 1.0;
      if (!(std::fabs(x[p.sosind[q]]) > tol)) continue;
      ++c;
      if (p0 < 0) {
        p0 = q;
      } else if (viol != nullptr && q - p0 >= p.sostype[s]) {
        *viol = 1;
        if (stop != 0) {
          ended = true;
          break;
        }
      }
    }
    if (ended) break;
    count[s] = c;
    first[s] = p.sostype[s] == 2 ? p0 : -1;
  }
  workcharge(work, 2.0 * scanned + 5.0 * processed);
}

double heurlsobjdelta(const lsmodel &model, const double *x, int32_t j, workctr *work, double t) {
  double d = model.p->obj[j] * t;
  if (model.hasqdiag != 0) {
    const double q = model.qdiag[static_cast<size_t>(j)];
    if (q != 0.0) d += 0.5 * t * q * (2.0 * x[j] + t);
  }
  if (model.hasqoff != 0) {
    const int64_t b = model.qbeg[static_cast<size_t>(j)];
    const int64_t e = model.qbeg[static_cast<size_t>(j) + 1];
    for (int64_t k = b; k < e; ++k) {
      d += model.qval[static_cast<size_t>(k)] * t * x[model.qind[static_cast<size_t>(k)]];
    }
    workcharge(work, 3.0 * static_cast<double>(e - b));
  }
  return d;
}

void heurlsapply(const lsmodel &model, double *objacc, heurlspoint &pt, heurlsmovelog *log,
                 int32_t j, double t, workctr *work) {
  const mipprob &p = *model.p;
  if (log != nullptr) {
    log->cols[log->count] = j;
    log->deltas[log->count] = t;
    log->count++;
  }
  if (objacc != nullptr) *objacc += heurlsobjdelta(model, pt.x, j, work, t);
  const double old = pt.x[j];
  pt.x[j] = old + t;
  if (pt.rowslack != nullptr) {
    for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) pt.rowslack[p.cind[e]] -= t * p.cval[e];
    workcharge(work, 3.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]) + 6.0);
  }
  const int32_t sb = model.sosbeg.empty() ? 0 : model.sosbeg[static_cast<size_t>(j)];
  const int32_t se = model.sosbeg.empty() ? 0 : model.sosbeg[static_cast<size_t>(j) + 1];
  if (pt.soscount != nullptr && se > sb) {
    const double o = std::fabs(old);
    const double nw = std::fabs(pt.x[j]);
    const double tol = model.inttol;
    if (o <= tol && tol < nw) {
      for (int32_t k = sb; k < se; ++k) pt.soscount[model.sosof[static_cast<size_t>(k)]]++;
      workcharge(work, 2.0 * (se - sb));
    } else if (nw <= tol && tol < o) {
      for (int32_t k = sb; k < se; ++k) {
        const int32_t s = model.sosof[static_cast<size_t>(k)];
        pt.soscount[s]--;
        // The cached non-zero member is no longer one.
        if (pt.sosfirst != nullptr && pt.sosfirst[s] >= 0 && p.sosind[pt.sosfirst[s]] == j) {
          pt.sosfirst[s] = -1;
        }
      }
      workcharge(work, 3.0 * (se - sb));
    }
  }
}

namespace {

// The position of the first member of SOS s whose magnitude exceeds the tolerance, looked up in
// the cache first and stored there when scanned; -1 when every member is at zero.
int32_t sosfirstnonzero(const lsmodel &model, const double *x, int32_t *first, int32_t s,
                        workctr *work) {
  if (first != nullptr && first[s] >= 0) return first[s];
  const mipprob &p = *model.p;
  int32_t found = -1;
  double scanned = 0.0;
  for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) {
    scanned += 1.0;
    if (std::fabs(x[p.sosind[q]]) > model.inttol) {
      found = q;
      break;
    }
  }
  workcharge(work, 2.0 * scanned);
  if (first != nullptr) first[s] = found;
  return found;
}

}  // namespace

int heurlssostest(const lsmodel &model, heurlspoint &pt, int32_t j, workctr *work) {
  const mipprob &p = *model.p;
  const int32_t sb = model.sosbeg.empty() ? 0 : model.sosbeg[static_cast<size_t>(j)];
  const int32_t se = model.sosbeg.empty() ? 0 : model.sosbeg[static_cast<size_t>(j) + 1];
  if (pt.soscount == nullptr || se <= sb || std::fabs(pt.x[j]) > model.inttol) return 1;
  // The shift makes the column a new non-zero member of each of its sets.
  double examined = 0.0;
  int ok = 1;
  for (int32_t k = sb; k < se && ok != 0; ++k) {
    examined += 1.0;
    const int32_t s = model.sosof[static_cast<size_t>(k)];
    const int32_t c = pt.soscount[s];
    if (c >= p.sostype[s]) {
      ok = 0;
    } else if (c == 1 && p.sostype[s] == 2) {
      // A type-2 set with one non-zero member takes a second one only right beside it.
      const int32_t q = sosfirstnonzero(model, pt.x, pt.sosfirst, s, work);
      const bool before = q - 1 >= p.sosbeg[s] && p.sosind[q - 1] == j;
      const bool after = q >= 0 && q + 1 < p.sosbeg[s + 1] && p.sosind[q + 1] == j;
      if (q < 0 || (!before && !after)) ok = 0;
    }
  }
  workcharge(work, 4.0 * examined);
  return ok;
}

int heurlstest(const lsmodel &model, const double *lb, const double *ub, heurlspoint &pt, int32_t j,
               double v, double t, workctr *work) {
  const mipprob &p = *model.p;
  const double xn = pt.x[j] + t;
  if (ub != nullptr && xn > ub[j] + LS_BNDTOL) return 0;
  if (lb != nullptr && xn < lb[j] - LS_BNDTOL) return 0;
  if (v > LS_NOOBJ && v + heurlsobjdelta(model, pt.x, j, work, t) >= -LS_OBJTOL) return 0;
  if (pt.rowslack != nullptr) {
    double examined = 0.0;
    int ok = 1;
    for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) {
      examined += 1.0;
      const int32_t r = p.cind[e];
      const double s = pt.rowslack[r] - t * p.cval[e];
      if (s < -LS_ROWTOL || (p.sense[r] == '=' && s > LS_ROWTOL)) {
        ok = 0;
        break;
      }
    }
    workcharge(work, 4.0 * examined);
    if (ok == 0) return 0;
  }
  return heurlssostest(model, pt, j, work);
}

int heurlssosviol(const lsmodel &model, const double *x, const int32_t *count, int32_t *first,
                  int32_t s, workctr *work) {
  const mipprob &p = *model.p;
  if (count[s] > p.sostype[s]) return 1;
  if (count[s] != 2) return 0;
  const int32_t q = sosfirstnonzero(model, x, first, s, work);
  if (q < 0) return 0;
  const bool before = q - 1 >= p.sosbeg[s] && std::fabs(x[p.sosind[q - 1]]) > model.inttol;
  const bool after = q + 1 < p.sosbeg[s + 1] && std::fabs(x[p.sosind[q + 1]]) > model.inttol;
  return before || after ? 0 : 1;
}

}  // namespace zelvon
