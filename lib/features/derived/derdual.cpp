// The dual of a linear program as a new model. Variables with a finite lower bound l are first
// shifted to x - l. The dual has one row per primal variable (right-hand side its objective
// coefficient in minimisation form; '<' for a variable bounded below, '=' for one unbounded
// below) and one column per primal row (free for an equality, at least 0 otherwise, a '<' row
// entering with its coefficients negated) plus one per finite upper bound (-1 in its row, at
// least 0; free for a variable fixed by its bounds). Its sense is the opposite of the primal's
// and its optimum equals the primal optimum.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

int derdual(ZLVmodel *model, ZLVmodel **out) {
  *out = nullptr;
  const mdldata &d = *model->data;
  if (modelismip(model) != 0 || modelhasquad(model) != 0 || d.numcones > 0 || d.numpwlobjvars > 0 ||
      d.npwlcols != 0 || d.numqconstrs > 0 || d.numnlrows > 0 || modelhasnlobj(model) != 0 ||
      d.numgenconstrs > 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Unsupported operation");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  ZLVenv *env = model->env;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double finite = std::min(env->par[P_ZELV_PAR_PREINFBND].d, inf);
  dercallerform form(env);
  int rc = form.build(d, inf);
  if (rc != 0) return rc;
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  const double s = d.objsense < 0 ? -1.0 : 1.0;
  try {
    using dvec = std::vector<double, envallocator<double>>;
    using ivec = std::vector<int32_t, envallocator<int32_t>>;
    // Shift by finite lower bounds; the right-hand sides lose a_ij l_j.
    dvec shift(std::max(n, 1), 0.0, envallocator<double>(env));
    dvec rhs(form.rhs, form.rhs + m, envallocator<double>(env));
    double constant = form.objcon;
    for (int32_t j = 0; j < n; ++j) {
      if (form.lb[j] <= -finite) continue;
      shift[j] = form.lb[j];
      constant += form.obj[j] * shift[j];
      for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
        rhs[d.vind[p]] -= form.val[p] * shift[j];
      }
    }
    // Rows of the primal matrix, for the dual's columns.
    ivec rowcount(std::max(m, 1), 0, envallocator<int32_t>(env));
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) ++rowcount[d.vind[p]];
    }
    int32_t bounds = 0;
    for (int32_t j = 0; j < n; ++j) bounds += form.ub[j] < finite ? 1 : 0;
    const int32_t cols = m + bounds;
    std::vector<int64_t, envallocator<int64_t>> vbeg(cols + 1, 0, envallocator<int64_t>(env));
    ivec vlen(std::max(cols, 1), 0, envallocator<int32_t>(env));
    for (int32_t i = 0; i < m; ++i) vbeg[i + 1] = vbeg[i] + rowcount[i];
    for (int32_t k = 0; k < bounds; ++k) vbeg[m + k + 1] = vbeg[m + k] + 1;
    const size_t nnz = static_cast<size_t>(vbeg[cols]);
    ivec vind(std::max<size_t>(nnz, 1), 0, envallocator<int32_t>(env));
    dvec vval(std::max<size_t>(nnz, 1), 0.0, envallocator<double>(env));
    dvec obj(std::max(cols, 1), 0.0, envallocator<double>(env));
    dvec lb(std::max(cols, 1), 0.0, envallocator<double>(env));
    dvec ub(std::max(cols, 1), ZLV_INFINITY, envallocator<double>(env));
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
        const int32_t i = d.vind[p];
        const int64_t q = vbeg[i] + vlen[i]++;
        vind[q] = j;
        vval[q] = d.sense[i] == '<' ? -form.val[p] : form.val[p];
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      obj[i] = s * (d.sense[i] == '<' ? -rhs[i] : rhs[i]);
      if (d.sense[i] == '=') lb[i] = -ZLV_INFINITY;
    }
    dvec drhs(std::max(n, 1), 0.0, envallocator<double>(env));
    std::vector<char, envallocator<char>> dsense(std::max(n, 1), '<', envallocator<char>(env));
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
      drhs[j] = s * form.obj[j];
      dsense[j] = form.lb[j] <= -finite ? '=' : '<';
      if (form.ub[j] >= finite) continue;
      const int32_t c = m + k++;
      const double range = form.ub[j] - shift[j];
      vind[vbeg[c]] = j;
      vval[vbeg[c]] = -1.0;
      vlen[c] = 1;
      if (std::fabs(range) <= 1e-10 && form.lb[j] > -finite) {
        lb[c] = -ZLV_INFINITY;
      } else {
        obj[c] = -s * range;
      }
    }
    std::vector<char, envallocator<char>> vtype(std::max(cols, 1), 'C', envallocator<char>(env));
    rc = mdlloadcore(env, out, 1, 1, d.modelname, cols, constant, n, -d.objsense, obj.data(),
                     dsense.data(), drhs.data(), vbeg.data(), vlen.data(), vind.data(), vval.data(),
                     lb.data(), ub.data(), vtype.data(), 0, nullptr, nullptr, nullptr, nullptr,
                     nullptr, 0, 0);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) {
    mdlfree(out);
    return rc;
  }
  (*out)->env->par[P_FuncNonlinear].i = env->par[P_FuncNonlinear].i;
  return 0;
}

}  // namespace zelvon
