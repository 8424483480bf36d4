// The linear problem of a search, built from its presolved model.
#include "mip/search/mipprob.h"

#include <algorithm>
#include <cstring>

#include "barrier/psd/barpsd.h"
#include "env/params/params.h"
#include "lp/factor/scaling.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

template <typename T>
T *alloc(ZLVenv *env, int64_t n) {
  return static_cast<T *>(envmalloc(env, sizeof(T) * static_cast<size_t>(std::max<int64_t>(n, 1))));
}

bool handled(const mdldata &d) {
  if (d.numqconstrs > 0 || d.numbilinear > 0 ||
      d.numgenconstrs > 0 || d.numnlconstrs > 0 || d.numnlrows > 0 || d.numnlobjterms > 0 ||
      d.numcones > 0 || d.numpwlobjvars > 0 || d.numscenarios > 0 || d.numobj > 1) {
    return false;
  }
  for (int32_t j = 0; j < d.numvars; ++j) {
    if (d.vtype != nullptr && d.vtype[j] != 'C' && d.vtype[j] != 'B' && d.vtype[j] != 'I') {
      return false;
    }
  }
  return true;
}

}  // namespace

void mipprobfree(ZLVenv *env, mipprob *p) {
  for (void *a : {static_cast<void *>(p->obj), static_cast<void *>(p->lb),
                  static_cast<void *>(p->ub), static_cast<void *>(p->vtype),
                  static_cast<void *>(p->sense), static_cast<void *>(p->rhs),
                  static_cast<void *>(p->rbeg), static_cast<void *>(p->rind),
                  static_cast<void *>(p->rval), static_cast<void *>(p->cbeg),
                  static_cast<void *>(p->cind), static_cast<void *>(p->cval),
                  static_cast<void *>(p->sostype), static_cast<void *>(p->sosbeg),
                  static_cast<void *>(p->sosind), static_cast<void *>(p->qrow),
                  static_cast<void *>(p->qcol), static_cast<void *>(p->qval)}) {
    envfree(env, a);
  }
  std::memset(p, 0, sizeof *p);
}

int mipprobbuild(ZLVmodel *model, mipprob *p) {
  ZLVenv *env = model->env;
  std::memset(p, 0, sizeof *p);
  if (model->data->colscale != nullptr || model->data->negcols == 1) sclunscalemodel(model, 0);
  const mdldata &d = *model->data;
  if (!handled(d)) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "MIP models with semi-continuous columns, quadratic constraints, nonlinear "
                  "parts or general constraints are not supported");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  // A quadratic objective must be convex: the node relaxations are convex QPs.
  if (d.numqnzs > 0) {
    double diag = 0.0;
    const int qrc = barobjqpsd(model, 0, &diag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (qrc == ZLV_ERROR_Q_NOT_PSD && diag > model->env->par[P_PSDTol].d) {
      setmodelerror(model, ZLV_ERROR_Q_NOT_PSD, 0,
                    "Objective Q not PSD (diagonal adjustment of %.1e would be required)", diag);
      return ZLV_ERROR_Q_NOT_PSD;
    }
    if (qrc != 0 && qrc != ZLV_ERROR_Q_NOT_PSD) return qrc;
  }
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz += d.vlen[j];
  p->n = n;
  p->m = m;
  p->nnz = nnz;
  p->objcon = d.objcon;
  p->obj = alloc<double>(env, n);
  p->lb = alloc<double>(env, n);
  p->ub = alloc<double>(env, n);
  p->vtype = alloc<char>(env, n);
  p->sense = alloc<char>(env, m);
  p->rhs = alloc<double>(env, m);
  p->rbeg = alloc<int64_t>(env, static_cast<int64_t>(m) + 1);
  p->rind = alloc<int32_t>(env, nnz);
  p->rval = alloc<double>(env, nnz);
  p->cbeg = alloc<int64_t>(env, static_cast<int64_t>(n) + 1);
  p->cind = alloc<int32_t>(env, nnz);
  p->cval = alloc<double>(env, nnz);
  if (p->obj == nullptr || p->lb == nullptr || p->ub == nullptr || p->vtype == nullptr ||
      p->sense == nullptr || p->rhs == nullptr || p->rbeg == nullptr || p->rind == nullptr ||
      p->rval == nullptr || p->cbeg == nullptr || p->cind == nullptr || p->cval == nullptr) {
    mipprobfree(env, p);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int64_t q = 0;
  for (int32_t j = 0; j < n; ++j) {
    p->obj[j] = d.obj[j];
    p->lb[j] = mipinflb(d.lb[j]) ? -MIP_BNDINF : d.lb[j];
    p->ub[j] = mipinfub(d.ub[j]) ? MIP_BNDINF : d.ub[j];
    p->vtype[j] = d.vtype != nullptr ? d.vtype[j] : 'C';
    if (p->vtype[j] != 'C') {
      p->nint++;
      if (!mipinflb(p->lb[j])) p->lb[j] = std::ceil(p->lb[j] - 1e-9);
      if (!mipinfub(p->ub[j])) p->ub[j] = std::floor(p->ub[j] + 1e-9);
    }
    p->cbeg[j] = q;
    for (int64_t k = d.vbeg[j]; k < d.vbeg[j] + d.vlen[j]; ++k) {
      if (d.vval[k] == 0.0) continue;
      p->cind[q] = d.vind[k];
      p->cval[q] = d.vval[k];
      ++q;
    }
  }
  p->cbeg[n] = q;
  p->nnz = q;
  for (int32_t i = 0; i < m; ++i) {
    p->sense[i] = d.sense[i] == '=' ? '=' : '<';
    p->rhs[i] = d.rhs[i];
  }
  // Row-wise copy by counting sort over the column-wise entries (columns ascend in each row).
  int64_t *fill = p->rbeg;
  std::fill(fill, fill + m + 1, 0);
  for (int64_t k = 0; k < q; ++k) fill[p->cind[k] + 1]++;
  for (int32_t i = 0; i < m; ++i) fill[i + 1] += fill[i];
  // fill[i] runs from the start of row i to its end; shifting back restores the starts.
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t k = p->cbeg[j]; k < p->cbeg[j + 1]; ++k) {
      int64_t at = fill[p->cind[k]]++;
      p->rind[at] = j;
      p->rval[at] = p->cval[k];
    }
  }
  for (int32_t i = m; i > 0; --i) fill[i] = fill[i - 1];
  fill[0] = 0;
  // SOS constraints with their members in the model's order.
  if (d.numsos > 0) {
    const int32_t ns = d.numsos;
    const int32_t total = d.sosbeg[ns];
    p->sostype = alloc<int32_t>(env, ns);
    p->sosbeg = alloc<int32_t>(env, static_cast<int64_t>(ns) + 1);
    p->sosind = alloc<int32_t>(env, total);
    if (p->sostype == nullptr || p->sosbeg == nullptr || p->sosind == nullptr) {
      mipprobfree(env, p);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    p->nsos = ns;
    for (int32_t k = 0; k < ns; ++k) {
      p->sostype[k] = d.sostype[k] == 2 ? 2 : 1;
      p->sosbeg[k] = d.sosbeg[k];
    }
    p->sosbeg[ns] = total;
    std::memcpy(p->sosind, d.sosind, sizeof(int32_t) * static_cast<size_t>(total));
  }
  if (d.numqnzs > 0) {
    const int32_t nq = d.numqnzs;
    p->qrow = alloc<int32_t>(env, nq);
    p->qcol = alloc<int32_t>(env, nq);
    p->qval = alloc<double>(env, nq);
    if (p->qrow == nullptr || p->qcol == nullptr || p->qval == nullptr) {
      mipprobfree(env, p);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    p->nq = nq;
    std::memcpy(p->qrow, d.qrow, sizeof(int32_t) * static_cast<size_t>(nq));
    std::memcpy(p->qcol, d.qcol, sizeof(int32_t) * static_cast<size_t>(nq));
    std::memcpy(p->qval, d.qval, sizeof(double) * static_cast<size_t>(nq));
  }
  return 0;
}

int32_t mipprobsosopen(const mipprob &p, const double *lb, const double *ub, double inttol) {
  for (int32_t k = 0; k < p.nsos; ++k) {
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t q = 0; q < p.sosbeg[k + 1] - p.sosbeg[k]; ++q) {
      const int32_t j = p.sosind[p.sosbeg[k] + q];
      if (lb[j] >= -inttol && ub[j] <= inttol) continue;
      if (first < 0) first = q;
      last = q;
    }
    if (first >= 0 && last - first >= p.sostype[k]) return k;
  }
  return -1;
}

double mipprobsosviol(const mipprob &p, int32_t k, const double *x, const double *lb,
                      const double *ub) {
  const int32_t beg = p.sosbeg[k];
  const int32_t cnt = p.sosbeg[k + 1] - beg;
  auto mag = [&](int32_t pos) {
    const int32_t j = p.sosind[beg + pos];
    double y = x[j];
    if (lb != nullptr) y = std::max(y, lb[j]);
    if (ub != nullptr) y = std::min(y, ub[j]);
    return std::fabs(y);
  };
  if (p.sostype[k] == 1) {
    // All but the largest member must vanish.
    double largest = 0.0;
    double second = 0.0;
    for (int32_t q = 0; q < cnt; ++q) {
      const double v = mag(q);
      if (v > largest) {
        second = largest;
        largest = v;
      } else if (v > second) {
        second = v;
      }
    }
    return second;
  }
  // Type 2: the pair that stays holds the largest member a and one of its neighbours; the
  // violation is the largest member beyond a - 1 .. a + 1, or the smaller neighbour.
  int32_t a = 0;
  double largest = -1.0;
  for (int32_t q = 0; q < cnt; ++q) {
    const double v = mag(q);
    if (v > largest) {
      largest = v;
      a = q;
    }
  }
  double vio = 0.0;
  for (int32_t q = 0; q < cnt; ++q) {
    if (q < a - 1 || q > a + 1) vio = std::max(vio, mag(q));
  }
  const double left = a >= 1 ? mag(a - 1) : 0.0;
  const double right = a + 1 < cnt ? mag(a + 1) : 0.0;
  return std::max(vio, std::min(left, right));
}

double mipprobsosmax(const mipprob &p, const double *x) {
  double v = 0.0;
  for (int32_t k = 0; k < p.nsos; ++k) v = std::max(v, mipprobsosviol(p, k, x, nullptr, nullptr));
  return v;
}

double mipprobobj(const mipprob &p, const double *x) {
  double s = p.objcon;
  for (int32_t j = 0; j < p.n; ++j) s += p.obj[j] * x[j];
  for (int32_t k = 0; k < p.nq; ++k) s += 0.5 * p.qval[k] * x[p.qrow[k]] * x[p.qcol[k]];
  return s;
}

double mipprobrowact(const mipprob &p, int32_t i, const double *x) {
  double s = 0.0;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) s += p.rval[k] * x[p.rind[k]];
  return s;
}

void mipprobviol(const mipprob &p, const double *x, double *vio, double *intvio) {
  double v = 0.0;
  double iv = 0.0;
  for (int32_t j = 0; j < p.n; ++j) {
    v = std::max(v, p.lb[j] - x[j]);
    v = std::max(v, x[j] - p.ub[j]);
    if (p.vtype[j] != 'C') iv = std::max(iv, std::fabs(x[j] - std::floor(x[j] + 0.5)));
  }
  for (int32_t i = 0; i < p.m; ++i) {
    const double a = mipprobrowact(p, i, x);
    v = std::max(v, a - p.rhs[i]);
    if (p.sense[i] == '=') v = std::max(v, p.rhs[i] - a);
  }
  *vio = v;
  *intvio = iv;
}

}  // namespace zelvon
