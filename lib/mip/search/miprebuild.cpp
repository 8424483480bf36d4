// Rows of the model a restart rebuilds.
#include "mip/search/miprebuild.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/miponerow.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Two bounds further apart than this leave a column free to move.
constexpr double FIXEDTOL = 1e-13;

bool isbinary(const char *vtype, const double *lb, const double *ub, int32_t j) {
  return vtype[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0 && ub[j] - lb[j] > FIXEDTOL;
}

// Minimum activity of a row over the bounds; -inf when a bound it needs is infinite.
double minactivity(int32_t len, const int32_t *ind, const double *val, const double *lb, const double *ub) {
  double a = 0.0;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = ind[k];
    const double v = val[k];
    if (v == 0.0) continue;
    const double b = v > 0 ? lb[j] : ub[j];
    if (mipinflb(b) || mipinfub(b)) return -HUGE_VAL;
    a += v * b;
  }
  return a;
}

}  // namespace

int32_t mipdisaggrow(int32_t len, const int32_t *ind, const double *val, double rhs, const double *lb,
                     const double *ub, const char *vtype, double feastol, int mode, rebuildrows *out) {
  const double minact = minactivity(len, ind, val, lb, ub);
  if (!std::isfinite(minact)) return 0;
  const double m = rhs - minact;
  if (!(m > 1e-6)) return 0;
  int32_t nbin = 0, nother = 0;
  double sum = 0.0;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = ind[k];
    if (val[k] == 0.0 || ub[j] - lb[j] <= FIXEDTOL) continue;
    if (isbinary(vtype, lb, ub, j) && std::fabs(val[k]) >= m - 1e-10) {
      ++nbin;
    } else {
      if (mipinflb(lb[j]) || mipinfub(ub[j])) return 0;
      sum += std::fabs(val[k]) * (ub[j] - lb[j]);
      ++nother;
    }
  }
  if (nbin < 1 || nother < 2 || sum > m + 1e-10) return 0;
  if (mode == 1 && nother > 4) return 0;
  if (mode == 0 || out == nullptr) return nother;
  // The binaries' part of every new row: a switch away from the minimum-activity position (1
  // for a positive coefficient, 0 for a negative one) counts 1, or 2 for a binary that alone
  // would break the row.
  std::vector<int32_t> bind;
  std::vector<double> bval;
  double negsum = 0.0;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = ind[k];
    if (val[k] == 0.0 || ub[j] - lb[j] <= FIXEDTOL) continue;
    if (!isbinary(vtype, lb, ub, j) || std::fabs(val[k]) < m - 1e-10) continue;
    const double c = std::fabs(val[k]) > m + feastol ? 2.0 : 1.0;
    bind.push_back(j);
    bval.push_back(val[k] > 0 ? c : -c);
    if (val[k] < 0) negsum += c;
  }
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = ind[k];
    if (val[k] == 0.0 || ub[j] - lb[j] <= FIXEDTOL) continue;
    if (isbinary(vtype, lb, ub, j) && std::fabs(val[k]) >= m - 1e-10) continue;
    const double range = ub[j] - lb[j];
    out->ind.insert(out->ind.end(), bind.begin(), bind.end());
    out->val.insert(out->val.end(), bval.begin(), bval.end());
    out->ind.push_back(j);
    if (val[k] > 0) {
      out->val.push_back(1.0 / range);
      out->rhs.push_back(1.0 - negsum + lb[j] / range);
    } else {
      out->val.push_back(-1.0 / range);
      out->rhs.push_back(1.0 - negsum - ub[j] / range);
    }
    out->beg.push_back(static_cast<int64_t>(out->ind.size()));
  }
  return nother;
}

int mipdisaggimpl(mipsearch *s, ZLVmodel *copy, int mode, int32_t *split, int32_t *added) {
  *split = 0;
  *added = 0;
  const mipprob &p = s->prob;
  if (p.m <= 0 || s->domain == nullptr || mipdominfeas(s) != 0) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double feastol = mipenv(s)->par[P_FeasibilityTol].d;
  rebuildrows rows;
  std::vector<int> gone;
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.sense[i] != '<') continue;
    const int64_t b = p.rbeg[i];
    const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - b);
    const int32_t k = mipdisaggrow(len, p.rind + b, p.rval + b, p.rhs[i], lb, ub, p.vtype, feastol, mode,
                                   mode == 0 ? nullptr : &rows);
    if (k <= 0) continue;
    ++*split;
    *added += k;
    gone.push_back(i);
  }
  if (mode == 0 || gone.empty()) return 0;
  for (int32_t r = 0; r < rows.count(); ++r) {
    const int64_t b = rows.beg[r];
    const int rc = ZLVaddconstr(copy, static_cast<int>(rows.beg[r + 1] - b), rows.ind.data() + b,
                                rows.val.data() + b, '<', rows.rhs[r], nullptr);
    if (rc != 0) return rc;
  }
  int rc = ZLVdelconstrs(copy, static_cast<int>(gone.size()), gone.data());
  if (rc == 0) rc = ZLVupdatemodel(copy);
  return rc;
}

namespace {

// Inequality rows of the model whose slack cannot be positive under the global bounds.
int tightrows(mipsearch *s, ZLVmodel *copy) {
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  int32_t changed = 0;
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.sense[i] != '<') continue;
    const int64_t b = p.rbeg[i];
    const double minact = minactivity(static_cast<int32_t>(p.rbeg[i + 1] - b), p.rind + b, p.rval + b, lb, ub);
    if (!std::isfinite(minact) || p.rhs[i] - minact > 1e-10) continue;
    const int rc = ZLVsetcharattrelement(copy, "Sense", i, '=');
    if (rc != 0) return rc;
    ++changed;
  }
  return changed > 0 ? ZLVupdatemodel(copy) : 0;
}

// The objective row: the points the search still looks for are at most as good as the
// incumbent (its value on the objective's grid, with a little room so the incumbent stays).
int objcutrow(mipsearch *s, ZLVmodel *copy) {
  const mipprob &p = s->prob;
  double v = mipincside(s);
  if (!(v < 1e7) || p.nq > 0) return 0;
  if (s->objstep > 0) v = s->objoffset + s->objstep * std::floor((v - s->objoffset) / s->objstep + 1e-6);
  v += 1e-6 * std::max(1.0, std::fabs(v));
  std::vector<int> ind;
  std::vector<double> val;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.obj[j] == 0.0) continue;
    ind.push_back(j);
    val.push_back(p.obj[j]);
  }
  if (ind.empty()) return 0;
  int rc = ZLVaddconstr(copy, static_cast<int>(ind.size()), ind.data(), val.data(), '<', v - p.objcon, nullptr);
  if (rc == 0) rc = ZLVupdatemodel(copy);
  return rc;
}

int32_t binarycount(const mipsearch *s) {
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  int32_t c = 0;
  for (int32_t j = 0; j < s->prob.n; ++j) c += isbinary(s->prob.vtype, lb, ub, j) ? 1 : 0;
  return c;
}

// Nonzeros the one-row strengthening of a restart looks at, at most.
constexpr double ONEROWWORK = 2e7;

// The one-row strengthening of a restart's model (miponerowlp): with ZELV_PAR_ONEROWLP 1 on
// every restart, with -1 once the search explored more than 10 x max(10, rows) x threads nodes
// since it last ran, never with 0 or when the search holds symmetry generators (they were found
// for the rows as they are). The explored count of a run is recorded.
int onerowstep(mipsearch *s, ZLVmodel *copy) {
  const int32_t param = mipenv(s)->par[P_ZELV_PAR_ONEROWLP].i;
  if (param == 0 || s->sym != nullptr) return 0;
  mipsearch *main = s->main;
  const double need = 10.0 * std::max<int32_t>(10, s->prob.m) * std::max<int32_t>(1, main->threads);
  if (param < 0 && !(main->nodes - main->onerownodes > need)) return 0;
  main->onerownodes = main->nodes;
  return miponerowlp(copy, ONEROWWORK, nullptr);
}

}  // namespace

int miprebuildrestart(mipsearch *s, ZLVmodel *copy) {
  if (s->domain == nullptr || mipdominfeas(s) != 0) return 0;
  ZLVenv *env = mipenv(s);
  int rc = tightrows(s, copy);
  if (rc == 0 && env->par[P_ZELV_PAR_OBJCUT].i != 0 && miphassol(s) != 0) rc = objcutrow(s, copy);
  if (rc == 0) rc = onerowstep(s, copy);
  if (rc != 0) return rc;
  const int32_t param = env->par[P_ZELV_PAR_DISAGGMULTIMPL].i;
  const mipprob &p = s->prob;
  if (param == 0 || p.m <= 0 || binarycount(s) == 0) return 0;
  if (param == -1 && p.n >= 1000000 && p.n >= 100.0 * p.m) return 0;
  int32_t split = 0, added = 0;
  if (param != -1) return mipdisaggimpl(s, copy, 2, &split, &added);
  // Automatic: on a restart before any tree restart, after a counting pass.
  if (s->main->treerestarts + s->main->restartsbehind > 0) return 0;
  rc = mipdisaggimpl(s, copy, 0, &split, &added);
  if (rc != 0 || split == 0) return rc;
  const double after = static_cast<double>(p.m) - split + added;
  return mipdisaggimpl(s, copy, after <= 5.0 * p.m + 10000 ? 2 : 1, &split, &added);
}

int mipinactivetolazy(mipsearch *s, ZLVmodel *copy, int32_t *marked) {
  if (marked != nullptr) *marked = 0;
  const mipprob &p = s->prob;
  const int32_t mode = mipenv(s)->par[P_ZELV_PAR_INACTIVETOLAZY].i;
  if (mode == 0 || p.m == 0 || copy->data->numconstrs < p.m) return 0;
  int64_t ineq = 0;
  for (int32_t i = 0; i < p.m; ++i) ineq += p.sense[i] != '=' ? 1 : 0;
  const int64_t n = p.n;
  std::vector<int> rows;
  if (mode == 2) {
    for (int32_t i = 0; i < p.m; ++i) {
      if (p.sense[i] != '=') rows.push_back(i);
    }
  } else if (s->rowminslack != nullptr && ineq >= 2 * n && (ineq >= 10 * n || ineq >= 50000)) {
    int64_t kept = ineq;
    for (int32_t i = 0; i < p.m && kept > n; ++i) {
      const double v = s->rowminslack[i];
      if (p.sense[i] == '=' || !(v > 1e-6 && v < MIP_BNDINF)) continue;
      rows.push_back(i);
      --kept;
    }
  }
  if (rows.empty()) return 0;
  const std::vector<int> three(rows.size(), 3);
  int rc =
      ZLVsetintattrlist(copy, "Lazy", static_cast<int>(rows.size()), rows.data(), three.data());
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc == 0 && marked != nullptr) *marked = static_cast<int32_t>(rows.size());
  return rc;
}

}  // namespace zelvon
