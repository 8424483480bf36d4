// Two derived forms used through the option words of ZLVresultmodel and by solver code: N
// independent copies of a model side by side in one model, and a model whose objective became
// a bounded row on a new variable.
#include <algorithm>
#include <new>
#include <vector>

#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Only linear rows, a linear objective, bounds and variable types can be repeated, since those are
// all dercopyreplicate writes. A model with quadratic, bilinear, nonlinear, piecewise-linear, SOS,
// general-constraint or cone parts is turned down, as is a count below 1.
bool replicable(ZLVmodel *model, int count) {
  const mdldata &d = *model->data;
  if (count < 1 || d.numqnzs > 0 || d.numqconstrs > 0 || d.numbilinear > 0 || d.numnlrows > 0 ||
      modelhasnlobj(model) != 0 || d.numsos > 0 || d.numgenconstrs > 0 || d.numpwlobjvars > 0 ||
      d.npwlcols != 0 || d.numcones > 0) {
    return false;
  }
  // The products are formed in double so the test itself cannot overflow. 2e9 lies below the
  // 32-bit maximum of 2147483647, which keeps the later casts of column, row and entry counts to
  // int in range. For example, 3000 copies of 1000000 variables give 3e9 and are refused.
  const double limit = 2e9;
  return static_cast<double>(count) * d.numvars <= limit &&
         static_cast<double>(count) * d.numconstrs <= limit &&
         static_cast<double>(count) * static_cast<double>(d.numnzs) <= limit;
}

}  // namespace

// A model that cannot be replicated is not an error: the result is 0 with *out still null, so a
// caller has to test *out as well as the return code. Otherwise variable j of copy k becomes
// column k*n + j and row i becomes row k*m + i.
int dercopyreplicate(ZLVmodel *model, int count, ZLVmodel **out) {
  *out = nullptr;
  if (!replicable(model, count)) return 0;
  const mdldata &d = *model->data;
  ZLVenv *env = model->env;
  dercallerform form(env);
  // Objective, bounds, right-hand sides and matrix values are taken from form, while the sparsity
  // pattern, senses and types come straight from d. Both matrix parts are read at the same
  // position p, so form.val must keep the layout of d.vind.
  int rc = form.build(d, env->par[P_ZELV_PAR_INFBOUND].d);
  if (rc != 0) return rc;
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  try {
    const size_t cols = static_cast<size_t>(count) * static_cast<size_t>(n);
    const size_t rows = static_cast<size_t>(count) * static_cast<size_t>(m);
    std::vector<double, envallocator<double>> obj(cols, 0.0, envallocator<double>(env));
    std::vector<double, envallocator<double>> lb(cols, 0.0, envallocator<double>(env));
    std::vector<double, envallocator<double>> ub(cols, 0.0, envallocator<double>(env));
    // At least one element is allocated so that data() points to real storage even for a model
    // without rows.
    std::vector<double, envallocator<double>> rhs(std::max<size_t>(rows, 1), 0.0,
                                                  envallocator<double>(env));
    std::vector<char, envallocator<char>> sense(std::max<size_t>(rows, 1), '<',
                                                envallocator<char>(env));
    std::vector<char, envallocator<char>> vtype(std::max<size_t>(cols, 1), 'C',
                                                envallocator<char>(env));
    std::vector<int64_t, envallocator<int64_t>> vbeg(cols + 1, 0, envallocator<int64_t>(env));
    std::vector<int32_t, envallocator<int32_t>> vlen(std::max<size_t>(cols, 1), 0,
                                                     envallocator<int32_t>(env));
    std::vector<int32_t, envallocator<int32_t>> vind{envallocator<int32_t>(env)};
    std::vector<double, envallocator<double>> vval{envallocator<double>(env)};
    // Without integer parts no type array is passed on, and the 'C' entries prepared above go
    // unused.
    const bool types = d.vtype != nullptr && modelismip(model) != 0;
    for (int k = 0; k < count; ++k) {
      for (int32_t j = 0; j < n; ++j) {
        const size_t c = static_cast<size_t>(k) * n + j;
        obj[c] = form.obj[j];
        lb[c] = form.lb[j];
        ub[c] = form.ub[j];
        if (types) vtype[c] = d.vtype[j];
        vbeg[c] = static_cast<int64_t>(vind.size());
        // Source columns are read by start and length, so gaps between them are dropped and the
        // new columns lie packed one after another. Shifting the row by k*m keeps the copies
        // uncoupled: with n = 2 and m = 3, an entry of column 0 in row 2 lands for k = 1 in column
        // 2, row 5.
        for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
          vind.push_back(d.vind[p] + k * m);
          vval.push_back(form.val[p]);
        }
        vlen[c] = static_cast<int32_t>(vind.size() - static_cast<size_t>(vbeg[c]));
      }
      for (int32_t i = 0; i < m; ++i) {
        rhs[static_cast<size_t>(k) * m + i] = form.rhs[i];
        sense[static_cast<size_t>(k) * m + i] = d.sense[i];
      }
    }
    vbeg[cols] = static_cast<int64_t>(vind.size());
    // The constant is multiplied by count because every copy contributes it once, which makes the
    // new objective the sum of the copies' objectives.
    rc = mdlloadcore(env, out, 1, 1, d.modelname, static_cast<int>(cols), count * form.objcon,
                     static_cast<int>(rows), d.objsense, obj.data(), sense.data(), rhs.data(),
                     vbeg.data(), vlen.data(), vind.data(), vval.data(), lb.data(), ub.data(),
                     types ? vtype.data() : nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                     0, 0);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) mdlfree(out);
  return rc;
}

// Works in place: objective f becomes the row s*f - t <= 0, where s is the old sense and t a new
// variable, and the model then minimises t. The bound is the upper limit of t, so it is measured
// in minimisation form; for a maximisation model it limits the negated objective.
int derobjtoconstr(ZLVmodel *model, double bound) {
  const int n = model->data->numvars;
  try {
    std::vector<double> obj(static_cast<size_t>(std::max(n, 1)), 0.0);
    double objcon = 0.0;
    int sense = 1;
    int rc = n > 0 ? ZLVgetdblattrarray(model, "Obj", 0, n, obj.data()) : 0;
    if (rc == 0) rc = ZLVgetdblattr(model, "ObjCon", &objcon);
    if (rc == 0) rc = ZLVgetintattr(model, "ModelSense", &sense);
    int qnz = 0;
    if (rc == 0) rc = ZLVgetq(model, &qnz, nullptr, nullptr, nullptr);
    std::vector<int> qrow(static_cast<size_t>(std::max(qnz, 1)));
    std::vector<int> qcol(static_cast<size_t>(std::max(qnz, 1)));
    std::vector<double> qval(static_cast<size_t>(std::max(qnz, 1)));
    if (rc == 0 && qnz > 0) rc = ZLVgetq(model, &qnz, qrow.data(), qcol.data(), qval.data());
    // Everything about the old objective is read before the first change, so a failed query leaves
    // the model untouched.
    if (rc != 0) return rc;
    // The objective in minimisation form.
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      if (obj[j] == 0.0) continue;
      ind.push_back(j);
      val.push_back(sense * obj[j]);
    }
    for (int p = 0; p < qnz; ++p) qval[p] *= sense;
    std::vector<double> zero(static_cast<size_t>(std::max(n, 1)), 0.0);
    if (n > 0) rc = ZLVsetdblattrarray(model, "Obj", 0, n, zero.data());
    if (rc == 0) rc = ZLVsetintattr(model, "ModelSense", 1);
    if (rc == 0) rc = ZLVsetdblattr(model, "ObjCon", 0.0);
    if (rc == 0 && qnz > 0) rc = ZLVdelq(model);
    if (rc == 0) rc = ZLVaddvar(model, 0, nullptr, nullptr, 1.0, -1e30, bound, 'C', nullptr);
    // The new column must be in the model before the row below refers to it; appended behind the n
    // existing variables, it has index n.
    if (rc == 0) rc = ZLVupdatemodel(model);
    ind.push_back(n);
    val.push_back(-1.0);
    // The constant moves to the right-hand side with its sign turned. Maximising 3x + 5 gives -3x
    // - t <= 5; at x = 2 this means t >= -11, the negated objective value.
    const double rhs = -sense * objcon;
    if (rc == 0 && qnz > 0) {
      rc = ZLVaddqconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), qnz,
                         qrow.data(), qcol.data(), qval.data(), '<', rhs, nullptr);
    } else if (rc == 0) {
      rc = ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), '<', rhs,
                        nullptr);
    }
    if (rc == 0) rc = ZLVupdatemodel(model);
    return rc;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
