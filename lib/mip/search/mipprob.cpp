// The linear problem of a search, built from its presolved model.
#include "mip/search/mipprob.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "barrier/psd/barpsd.h"
#include "env/params/params.h"
#include "mip/propagate/bndaux.h"
#include "presolve/quad/prequad.h"
#include "lp/factor/scaling.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlapproxrows.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "nonlinear/funcapprox/nlrowserv.h"

namespace zelvon {

namespace {

template <typename T>
T *alloc(ZLVenv *env, int64_t n) {
  return static_cast<T *>(envmalloc(env, sizeof(T) * static_cast<size_t>(std::max<int64_t>(n, 1))));
}

bool handled(const mdldata &d) {
  if (d.numgenconstrs > 0 || d.numnlconstrs > 0 || d.numnlobjterms > 0 || d.numcones > 0 ||
      d.numpwlobjvars > 0 || d.numscenarios > 0 || d.numobj > 1) {
    return false;
  }
  // Function rows of one argument are relaxed by approximation rows; rows of a general
  // expression have none (the reformulation splits them into function and product rows).
  for (int32_t i = 0; i < d.numnlrows; ++i) {
    if (d.nlrows == nullptr || d.nlrows[i] == nullptr || nlrowisnl(d.nlrows[i]) != 0) return false;
  }
  for (int32_t j = 0; j < d.numvars; ++j) {
    if (d.vtype != nullptr && d.vtype[j] != 'C' && d.vtype[j] != 'B' && d.vtype[j] != 'I') {
      return false;
    }
  }
  return true;
}

// The arrays of the quadratic constraints and bilinear rows of the problem.
std::array<void *, 18> quadarrays(const mipprob *p) {
  return {static_cast<void *>(p->qclbeg), static_cast<void *>(p->qclind),
          static_cast<void *>(p->qclval), static_cast<void *>(p->qcqbeg),
          static_cast<void *>(p->qcqrow), static_cast<void *>(p->qcqcol),
          static_cast<void *>(p->qcqval), static_cast<void *>(p->qcrhs),
          static_cast<void *>(p->qcsrc), static_cast<void *>(p->bilbeg),
          static_cast<void *>(p->bilind), static_cast<void *>(p->bilval),
          static_cast<void *>(p->billeft), static_cast<void *>(p->bilright),
          static_cast<void *>(p->bilcoef), static_cast<void *>(p->bilsense),
          static_cast<void *>(p->bilrhs), static_cast<void *>(p->bilaux)};
}

// Copies a vector into a new allocation of the environment (nullptr on failure; an empty
// vector still gets one slot).
template <typename T>
T *copyout(ZLVenv *env, const std::vector<T> &v) {
  T *a = alloc<T>(env, static_cast<int64_t>(v.size()));
  if (a != nullptr && !v.empty()) std::memcpy(a, v.data(), sizeof(T) * v.size());
  return a;
}

// A constraint sum q x_r x_c <= rhs (sign applied) of the shape of a second-order cone: no linear
// part, rhs <= 0, squares with positive coefficients (at least one) and one negative term, a
// square of a column that cannot be negative (a cone) or a product of two such columns (a
// rotated cone). Such a set is convex although its matrix is not, and its outer approximation
// linearises the negative term at the point moved onto the constraint; *lead receives the
// negative term's position.
bool coneshape(const mdldata &d, int32_t k, double sign, int32_t *lead) {
  if (d.qclbeg[k + 1] != d.qclbeg[k] || sign * d.qcrhs[k] > 0.0) return false;
  int32_t neg = -1;
  for (int32_t t = d.qcqbeg[k]; t < d.qcqbeg[k + 1]; ++t) {
    const double v = sign * d.qcqval[t];
    const int32_t r = d.qcqrow[t], c = d.qcqcol[t];
    if (v > 0.0) {
      if (r != c) return false;
      continue;
    }
    if (v == 0.0) continue;
    if (neg >= 0 || d.lb[r] < 0.0 || d.lb[c] < 0.0) return false;
    neg = t;
  }
  // A cone has members: a lone negative term (a hyperbola x y >= c) stays a bilinear row.
  if (neg < 0 || d.qcqbeg[k + 1] - d.qcqbeg[k] < 2) return false;
  // The columns of the negative term stand in no other term.
  const int32_t r = d.qcqrow[neg], c = d.qcqcol[neg];
  for (int32_t t = d.qcqbeg[k]; t < d.qcqbeg[k + 1]; ++t) {
    if (t == neg) continue;
    if (d.qcqrow[t] == r || d.qcqrow[t] == c) return false;
  }
  *lead = neg - d.qcqbeg[k];
  return true;
}

// Appends rows read as <= (row-wise entries ab/ai/av, one rhs each) to the problem's rows and
// rebuilds the column-wise copy. 0 or 10001 (the problem unchanged).
int appendrows(ZLVenv *env, mipprob *p, const std::vector<int64_t> &ab,
               const std::vector<int32_t> &ai, const std::vector<double> &av,
               const std::vector<double> &arhs) {
  const int32_t n = p->n;
  const int32_t m0 = p->m;
  const int32_t m1 = m0 + static_cast<int32_t>(arhs.size());
  const int64_t nnz0 = p->rbeg[m0];
  const int64_t nnz1 = nnz0 + static_cast<int64_t>(ai.size());
  auto *rbeg = alloc<int64_t>(env, static_cast<int64_t>(m1) + 1);
  auto *rind = alloc<int32_t>(env, nnz1);
  auto *rval = alloc<double>(env, nnz1);
  auto *cbeg = alloc<int64_t>(env, static_cast<int64_t>(n) + 1);
  auto *cind = alloc<int32_t>(env, nnz1);
  auto *cval = alloc<double>(env, nnz1);
  auto *sense = alloc<char>(env, m1);
  auto *rhs = alloc<double>(env, m1);
  if (rbeg == nullptr || rind == nullptr || rval == nullptr || cbeg == nullptr ||
      cind == nullptr || cval == nullptr || sense == nullptr || rhs == nullptr) {
    for (void *a : {static_cast<void *>(rbeg), static_cast<void *>(rind),
                    static_cast<void *>(rval), static_cast<void *>(cbeg),
                    static_cast<void *>(cind), static_cast<void *>(cval),
                    static_cast<void *>(sense), static_cast<void *>(rhs)}) {
      envfree(env, a);
    }
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(rbeg, p->rbeg, sizeof(int64_t) * (static_cast<size_t>(m0) + 1));
  if (nnz0 > 0) {
    std::memcpy(rind, p->rind, sizeof(int32_t) * static_cast<size_t>(nnz0));
    std::memcpy(rval, p->rval, sizeof(double) * static_cast<size_t>(nnz0));
  }
  if (m0 > 0) {
    std::memcpy(sense, p->sense, static_cast<size_t>(m0));
    std::memcpy(rhs, p->rhs, sizeof(double) * static_cast<size_t>(m0));
  }
  for (int32_t r = 0; r < m1 - m0; ++r) {
    for (int64_t k = ab[r]; k < ab[r + 1]; ++k) {
      rind[nnz0 + k] = ai[k];
      rval[nnz0 + k] = av[k];
    }
    rbeg[m0 + r + 1] = nnz0 + ab[r + 1];
    sense[m0 + r] = '<';
    rhs[m0 + r] = arhs[r];
  }
  // Column-wise copy by counting sort over the rows (rows ascend in each column).
  std::fill(cbeg, cbeg + n + 1, 0);
  for (int64_t k = 0; k < nnz1; ++k) cbeg[rind[k] + 1]++;
  for (int32_t j = 0; j < n; ++j) cbeg[j + 1] += cbeg[j];
  for (int32_t i = 0; i < m1; ++i) {
    for (int64_t k = rbeg[i]; k < rbeg[i + 1]; ++k) {
      const int64_t at = cbeg[rind[k]]++;
      cind[at] = i;
      cval[at] = rval[k];
    }
  }
  for (int32_t j = n; j > 0; --j) cbeg[j] = cbeg[j - 1];
  cbeg[0] = 0;
  for (void *a : {static_cast<void *>(p->rbeg), static_cast<void *>(p->rind),
                  static_cast<void *>(p->rval), static_cast<void *>(p->cbeg),
                  static_cast<void *>(p->cind), static_cast<void *>(p->cval),
                  static_cast<void *>(p->sense), static_cast<void *>(p->rhs)}) {
    envfree(env, a);
  }
  p->rbeg = rbeg;
  p->rind = rind;
  p->rval = rval;
  p->cbeg = cbeg;
  p->cind = cind;
  p->cval = cval;
  p->sense = sense;
  p->rhs = rhs;
  p->m = m1;
  p->nnz = nnz1;
  return 0;
}

// The quadratic constraints and bilinear rows of the model: convex constraints for the outer
// approximation, one-product constraints that are not convex and the model's bilinear rows as
// bilinear rows, each with its block of four envelope rows appended to the problem's rows.
int buildquad(ZLVmodel *model, mipprob *p) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  const int32_t n = p->n;
  std::vector<int32_t> qlb{0}, qli, qqb{0}, qqr, qqc, qsrc;
  std::vector<double> qlv, qqv, qrhs;
  std::vector<int32_t> bb{0}, bi, bl, br;
  std::vector<double> bv, bc, brhs;
  std::vector<char> bs;
  std::vector<double> diag(static_cast<size_t>(std::max(n, 1)), 0.0);
  // lead: the term to put first (the leading term of the outer approximation), -1 none.
  auto addqc = [&](int32_t k, double sign, int32_t lead = -1) {
    for (int32_t t = d.qclbeg[k]; t < d.qclbeg[k + 1]; ++t) {
      qli.push_back(d.qclind[t]);
      qlv.push_back(sign * d.qclval[t]);
    }
    const int32_t nt = d.qcqbeg[k + 1] - d.qcqbeg[k];
    for (int32_t q = -1; q < nt; ++q) {
      if (q == -1 && lead < 0) continue;
      if (q >= 0 && q == lead) continue;
      const int32_t t = d.qcqbeg[k] + (q == -1 ? lead : q);
      qqr.push_back(d.qcqrow[t]);
      qqc.push_back(d.qcqcol[t]);
      qqv.push_back(sign * d.qcqval[t]);
    }
    qrhs.push_back(sign * d.qcrhs[k]);
    qsrc.push_back(k);
    qlb.push_back(static_cast<int32_t>(qli.size()));
    qqb.push_back(static_cast<int32_t>(qqr.size()));
  };
  for (int32_t k = 0; k < d.numqconstrs; ++k) {
    const char sense = d.qcsense[k];
    const double sign = sense == '>' ? -1.0 : 1.0;
    const int32_t nt = d.qcqbeg[k + 1] - d.qcqbeg[k];
    if (nt == 0) {
      // A linear constraint held among the quadratic ones: its cut is the row itself.
      addqc(k, sign);
      if (sense == '=') addqc(k, -1.0);
      continue;
    }
    int isconvex = 0;
    if (sense != '=') {
      std::vector<double> v(static_cast<size_t>(nt));
      for (int32_t t = 0; t < nt; ++t) v[t] = sign * d.qcqval[d.qcqbeg[k] + t];
      const int rc = preqqconvex(model, 1.0, nt, n, diag.data(), d.qcqrow + d.qcqbeg[k],
                                 d.qcqcol + d.qcqbeg[k], v.data(), 1, &isconvex, nullptr);
      if (rc != 0) return rc;
    }
    if (isconvex != 0) {
      addqc(k, sign);
      continue;
    }
    int32_t lead = -1;
    if (sense != '=' && coneshape(d, k, sign, &lead)) {
      addqc(k, sign, lead);
      continue;
    }
    if (nt != 1) {
      setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                    "MIP models with quadratic constraints of several terms that are not convex "
                    "are not supported");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
    const int32_t t0 = d.qcqbeg[k];
    for (int32_t t = d.qclbeg[k]; t < d.qclbeg[k + 1]; ++t) {
      bi.push_back(d.qclind[t]);
      bv.push_back(sign * d.qclval[t]);
    }
    bb.push_back(static_cast<int32_t>(bi.size()));
    bl.push_back(d.qcqrow[t0]);
    br.push_back(d.qcqcol[t0]);
    bc.push_back(sign * d.qcqval[t0]);
    bs.push_back(sense == '=' ? '=' : '<');
    brhs.push_back(sign * d.qcrhs[k]);
  }
  for (int32_t t = 0; t < d.numbilinear; ++t) {
    for (int32_t k = d.bilinbeg[t]; k < d.bilinbeg[t + 1]; ++k) {
      bi.push_back(d.bilinind[k]);
      bv.push_back(d.bilinval[k]);
    }
    bb.push_back(static_cast<int32_t>(bi.size()));
    bl.push_back(d.bilinleft[t]);
    br.push_back(d.bilinright[t]);
    bc.push_back(d.bilincoef[t]);
    bs.push_back(d.bilinsense[t]);
    brhs.push_back(d.bilinrhs[t]);
  }
  p->nqc = static_cast<int32_t>(qsrc.size());
  p->nbil = static_cast<int32_t>(bl.size());
  p->qclbeg = copyout(env, qlb);
  p->qclind = copyout(env, qli);
  p->qclval = copyout(env, qlv);
  p->qcqbeg = copyout(env, qqb);
  p->qcqrow = copyout(env, qqr);
  p->qcqcol = copyout(env, qqc);
  p->qcqval = copyout(env, qqv);
  p->qcrhs = copyout(env, qrhs);
  p->qcsrc = copyout(env, qsrc);
  p->bilbeg = copyout(env, bb);
  p->bilind = copyout(env, bi);
  p->bilval = copyout(env, bv);
  p->billeft = copyout(env, bl);
  p->bilright = copyout(env, br);
  p->bilcoef = copyout(env, bc);
  p->bilsense = copyout(env, bs);
  p->bilrhs = copyout(env, brhs);
  p->bilaux = alloc<int32_t>(env, static_cast<int64_t>(p->nbil) + 1);
  for (void *a : quadarrays(p)) {
    if (a == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  p->auxrow0 = p->m;
  if (p->nbil == 0) {
    p->bilaux[0] = p->m;
    return 0;
  }
  // The envelope rows over the problem's bounds, four per bilinear row.
  std::vector<int64_t> ab{0};
  std::vector<int32_t> ai;
  std::vector<double> av, arhs;
  std::vector<std::pair<int32_t, double>> row;
  for (int32_t t = 0; t < p->nbil; ++t) {
    p->bilaux[t] = p->m + 4 * t;
    double a1 = 0.0, a2 = 0.0;
    bndbilinlincoefs(*p, t, &a1, &a2);
    bilenvelope e{};
    bndbilinenv(a1, a2, *p, p->lb, p->ub, t, nullptr, nullptr, &e, 0);
    mipauxrows(*p, t, e, &ab, &ai, &av, &arhs);
  }
  p->bilaux[p->nbil] = p->m + 4 * p->nbil;
  return appendrows(env, p, ab, ai, av, arhs);
}

// The approximation rows of function row t over the box [lb, ub], their number fixed by the
// problem's bounds. The engines place their rows over the result's range as well: the range the
// argument's bounds allow the result is taken first (a box that holds no point leaves the bounds
// as given).
void frbox(ZLVenv *env, const mipprob &p, int32_t t, const double *lb, const double *ub,
           int *flags, double *ax, double *ay, double *az, double *rhs, workctr *work) {
  const nlrow *row = p.frrows[t];
  int32_t x = nlrowargvar(row), y = nlrowresvar(row);
  double lx = lb[x], ux = ub[x], ly = lb[y], uy = ub[y];
  int empty = 0;
  nlrowprop(env, row, nullptr, &ly, &uy, &lx, &ux, &empty, work);
  if (empty != 0 || !(lx <= ux) || !(ly <= uy)) {
    lx = lb[x], ux = ub[x], ly = lb[y], uy = ub[y];
  }
  nlrowapproxbox(env, row, p.lb, p.ub, lx, ux, ly, uy, &x, &y, flags, ax, ay, az, rhs, work);
}

// The function rows of the model with their approximation rows over the problem's bounds,
// appended after the bilinear rows' blocks.
int buildfunc(ZLVmodel *model, mipprob *p) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  const int32_t nf = d.numnlrows;
  p->fraux = alloc<int32_t>(env, static_cast<int64_t>(nf) + 1);
  if (p->fraux == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  p->nfr = nf;
  p->frrows = d.nlrows;
  // The approximation of a polynomial reads its analysis over the bounds.
  const int prc = nlpolyprepare(env, nf, d.nlrows, nullptr);
  if (prc != 0) return prc;
  std::vector<int64_t> ab{0};
  std::vector<int32_t> ai;
  std::vector<double> av, arhs;
  double ax[MIP_FRMAXROWS], ay[MIP_FRMAXROWS], rhs[MIP_FRMAXROWS];
  int32_t next = p->m;
  for (int32_t t = 0; t < nf; ++t) {
    p->fraux[t] = next;
    // The count is fixed from the bounds the problem holds; mipfrapprox reads it from here.
    int flags[NLAPPROX_MAXROWS];
    double az[NLAPPROX_MAXROWS];
    const int32_t x = nlrowargvar(p->frrows[t]), y = nlrowresvar(p->frrows[t]);
    frbox(env, *p, t, p->lb, p->ub, flags, ax, ay, az, rhs, nullptr);
    int32_t count = 0;
    while (count < NLAPPROX_MAXROWS && flags[count] != 0) ++count;
    for (int32_t k = 0; k < count; ++k) {
      // A neutral row (it holds the auxiliary column) never binds: the empty row stands for it.
      const bool neutral = az[k] != 0.0;
      std::pair<int32_t, double> e[2] = {{x, neutral ? 0.0 : ax[k]}, {y, neutral ? 0.0 : ay[k]}};
      if (e[0].first > e[1].first) std::swap(e[0], e[1]);
      for (const auto &[j, v] : e) {
        if (v == 0.0 || j < 0) continue;
        ai.push_back(j);
        av.push_back(v);
      }
      ab.push_back(static_cast<int64_t>(ai.size()));
      arhs.push_back(neutral ? 0.0 : rhs[k]);
    }
    next += count;
  }
  p->fraux[nf] = next;
  const int rc = nlrowcolindex(env, p->n, nf, d.nlrows, &p->frresbeg, &p->frresrows,
                               &p->frargbeg, &p->frargrows);
  return rc != 0 ? rc : appendrows(env, p, ab, ai, av, arhs);
}

}  // namespace

int32_t mipfrapprox(ZLVenv *env, const mipprob &p, int32_t t, const double *lb, const double *ub,
                    double *ax, double *ay, double *rhs, workctr *work) {
  int flags[NLAPPROX_MAXROWS];
  double az[NLAPPROX_MAXROWS];
  frbox(env, p, t, lb, ub, flags, ax, ay, az, rhs, work);
  const int32_t count = std::min(p.fraux[t + 1] - p.fraux[t], MIP_FRMAXROWS);
  for (int32_t k = 0; k < count; ++k) {
    if (flags[k] == 0 || az[k] != 0.0) ax[k] = ay[k] = rhs[k] = 0.0;
  }
  return count;
}

void mipauxrows(const mipprob &p, int32_t t, const bilenvelope &e, std::vector<int64_t> *beg,
                std::vector<int32_t> *ind, std::vector<double> *val, std::vector<double> *rhs) {
  const int32_t x = p.billeft[t], y = p.bilright[t];
  std::vector<std::pair<int32_t, double>> row;
  for (int k = 0; k < 4; ++k) {
    row.clear();
    double r = 0.0;
    if (e.flag[k] != 0 && e.caux[k] == 0.0) {
      const double sign = e.negate[k] != 0 ? -1.0 : 1.0;
      for (int32_t q = p.bilbeg[t]; q < p.bilbeg[t + 1]; ++q) {
        const int32_t j = p.bilind[q];
        if (j == x || j == y || p.bilval[q] == 0.0) continue;
        row.emplace_back(j, sign * p.bilval[q]);
      }
      if (e.cx[k] != 0.0) row.emplace_back(x, e.cx[k]);
      if (x != y && e.cy[k] != 0.0) row.emplace_back(y, e.cy[k]);
      r = e.rhs[k];
      std::sort(row.begin(), row.end());
      // Repeated columns of the linear part are summed.
      size_t w = 0;
      for (size_t q = 0; q < row.size(); ++q) {
        if (w > 0 && row[w - 1].first == row[q].first) {
          row[w - 1].second += row[q].second;
        } else {
          row[w++] = row[q];
        }
      }
      row.resize(w);
    }
    for (const auto &[j, v] : row) {
      if (v == 0.0) continue;
      ind->push_back(j);
      val->push_back(v);
    }
    beg->push_back(static_cast<int64_t>(ind->size()));
    rhs->push_back(r);
  }
}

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
  for (void *a : quadarrays(p)) envfree(env, a);
  for (void *a : {static_cast<void *>(p->fraux), static_cast<void *>(p->frresbeg),
                  static_cast<void *>(p->frresrows), static_cast<void *>(p->frargbeg),
                  static_cast<void *>(p->frargrows)}) {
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
  p->auxrow0 = m;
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
  if (d.numqconstrs > 0 || d.numbilinear > 0) {
    const int rc = buildquad(model, p);
    if (rc != 0) {
      mipprobfree(env, p);
      return rc;
    }
  }
  if (d.numnlrows > 0) {
    const int rc = buildfunc(model, p);
    if (rc != 0) {
      mipprobfree(env, p);
      return rc;
    }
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
  if (mipprobhasq(p)) v = std::max(v, mipprobqviol(p, x));
  *vio = v;
  *intvio = iv;
}

}  // namespace zelvon
