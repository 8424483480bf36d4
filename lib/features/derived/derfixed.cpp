// The fixed model of a MIP: the continuous model left when every variable that makes the model
// discrete or non-convex is fixed at its value in a point (the solution, else a MIP start).
// Integer values within IntFeasTol of an integer are fixed at that integer, so that no
// integrality error reaches the duals and sensitivity read from the fixed model.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "model/model.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

using ivec = std::vector<int32_t, envallocator<int32_t>>;
using dvec = std::vector<double, envallocator<double>>;

constexpr int32_t MARK_SOS1 = 1;
constexpr int32_t MARK_SOS2 = 2;
constexpr int32_t MARK_SEMI = 4;
constexpr int32_t MARK_QUAD = 16;
constexpr int32_t MARK_INT = 64;
constexpr int32_t MARK_GENCON = 256;

int nopoint(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No solution available");
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

// Marks the members of SOS s that lie outside the members allowed to be non-zero.
int marksos(ZLVmodel *model, const double *x, int32_t s, int32_t *marks) {
  const mdldata &d = *model->data;
  const int32_t beg = d.sosbeg[s];
  const int32_t len = d.sosbeg[s + 1] - beg;
  const int32_t *ind = d.sosind + beg;
  const int32_t type = d.sostype[s];
  const double inttol = model->env->par[P_IntFeasTol].d;
  int32_t big = -1;
  double bigval = -1.0;
  int32_t missing = 0;
  int32_t firstmissing = -1;
  for (int32_t p = 0; p < len; ++p) {
    const double v = x[ind[p]];
    if (v == 1e101) {
      if (missing++ == 0) firstmissing = p;
      continue;
    }
    if (std::fabs(v) > bigval) {
      bigval = std::fabs(v);
      big = p;
    }
  }
  if (missing > 2 || (type == 1 && missing > 1)) return nopoint(model);
  if (missing > 0) {
    // Members without a value are accepted only as the allowed ones, next to each other, and
    // when every valued member is zero within IntFeasTol.
    const bool adjacent =
        missing == 1 || (firstmissing + 1 < len && x[ind[firstmissing + 1]] == 1e101);
    if (bigval > inttol || !adjacent) return nopoint(model);
    big = firstmissing;
  }
  int32_t other = -1;
  if (type == 2 && len > 1 && big >= 0) {
    if (missing == 2 || big == 0) {
      other = big + 1;
    } else if (big == len - 1) {
      other = big - 1;
    } else {
      const double prev = x[ind[big - 1]];
      const double next = x[ind[big + 1]];
      const bool takeprev = prev == 1e101 || (next != 1e101 && std::fabs(next) < std::fabs(prev));
      other = takeprev ? big - 1 : big + 1;
    }
  }
  for (int32_t p = 0; p < len; ++p) {
    if (p != big && p != other) marks[ind[p]] |= type == 1 ? MARK_SOS1 : MARK_SOS2;
  }
  return 0;
}

// Breaks a product term x_a x_b: a variable already marked carries it, otherwise the one with
// the smaller bound range.
void breakterm(const mdldata &d, const double *x, int32_t a, int32_t b, int32_t *marks) {
  if (marks[a] != 0 || marks[b] != 0) {
    if (marks[a] != 0) marks[a] |= MARK_QUAD;
    if (marks[b] != 0) marks[b] |= MARK_QUAD;
    return;
  }
  const bool va = x[a] != 1e101;
  const bool vb = x[b] != 1e101;
  if (va && vb) {
    marks[(d.ub[b] - d.lb[b] < d.ub[a] - d.lb[a]) ? b : a] |= MARK_QUAD;
  } else {
    marks[va ? a : b] |= MARK_QUAD;
  }
}

int markquadratic(ZLVmodel *model, const double *x, int fixallquad, int32_t *marks) {
  const int32_t nq = model->data->numqconstrs;
  const int32_t n = model->data->numvars;
  for (int32_t q = 0; q < nq; ++q) {
    int lnz = 0;
    int qnz = 0;
    int rc = ZLVgetqconstr(model, q, &lnz, nullptr, nullptr, &qnz, nullptr, nullptr, nullptr);
    if (rc != 0) return rc;
    ivec lind(std::max(lnz, 1), 0, envallocator<int32_t>(model->env));
    dvec lval(std::max(lnz, 1), 0.0, envallocator<double>(model->env));
    ivec qrow(std::max(qnz, 1), 0, envallocator<int32_t>(model->env));
    ivec qcol(std::max(qnz, 1), 0, envallocator<int32_t>(model->env));
    dvec qval(std::max(qnz, 1), 0.0, envallocator<double>(model->env));
    rc = ZLVgetqconstr(model, q, &lnz, lind.data(), lval.data(), &qnz, qrow.data(), qcol.data(),
                       qval.data());
    char sense = '<';
    if (rc == 0) rc = ZLVgetcharattrelement(model, "QCSense", q, &sense);
    if (rc != 0) return rc;
    const double orient = sense == '>' ? -1.0 : 1.0;
    bool examine = fixallquad != 0 || sense == '=';
    for (int p = 0; p < qnz && !examine; ++p) {
      examine = qrow[p] != qcol[p] || orient * qval[p] < 0;
    }
    if (!examine) continue;
    for (int p = 0; p < qnz; ++p) {
      if (qrow[p] < 0 || qcol[p] < 0 || qrow[p] >= n || qcol[p] >= n) continue;
      if (qrow[p] != qcol[p] || sense == '=' || orient * qval[p] < 0 || fixallquad != 0) {
        if (qrow[p] == qcol[p]) {
          marks[qrow[p]] |= MARK_QUAD;
        } else {
          breakterm(*model->data, x, qrow[p], qcol[p], marks);
        }
      }
    }
  }
  return 0;
}

// The fix marks of every variable; keep[k] 0 for an indicator resolved at the point.
int derfixmark(ZLVmodel *model, const double *x, int fixallquad, const int32_t *keep,
               int32_t *marks) {
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  std::fill(marks, marks + n, 0);
  for (int32_t j = 0; d.vtype != nullptr && j < n; ++j) {
    const char t = d.vtype[j];
    if (t == 'B' || t == 'I' || t == 'N') marks[j] |= MARK_INT;
    if (t == 'S') marks[j] |= MARK_SEMI;
  }
  for (int32_t s = 0; s < d.numsos; ++s) {
    int rc = marksos(model, x, s, marks);
    if (rc != 0) return rc;
  }
  for (int32_t k = 0; k < d.numgenconstrs; ++k) {
    if (keep != nullptr && keep[k] == 0) continue;
    const gcentry *g = d.genconstrs[k];
    auto mark = [&](int32_t j) {
      if (j >= 0 && j < n) marks[j] |= MARK_GENCON;
    };
    switch (g->type) {
      case GC_ABS:
        mark(g->resvar);
        mark(g->argvar);
        break;
      case GC_INDICATOR:
        mark(g->binvar);
        for (int32_t p = 0; p < g->nvars; ++p) mark(g->ind[p]);
        break;
      case GC_NL:
        mark(g->resvar);
        break;
      default:
        if (g->type >= GC_PWL) {
          mark(g->xvar);
          mark(g->yvar);
        } else {
          mark(g->resvar);
          for (int32_t p = 0; p < g->nvars; ++p) mark(g->vars[p]);
        }
        break;
    }
  }
  return markquadratic(model, x, fixallquad, marks);
}

// Resolves the indicators at the point into the target: an active indicator's linear
// constraint is added under its name, an inactive one adds nothing. keep gets 0 for every
// indicator, 1 for every other general constraint.
int derfixindicators(ZLVmodel *source, const double *x, ZLVmodel *target, int32_t *keep) {
  const mdldata &d = *source->data;
  int added = 0;
  int rc = 0;
  for (int32_t k = 0; rc == 0 && k < d.numgenconstrs; ++k) {
    const gcentry *g = d.genconstrs[k];
    keep[k] = g->type == GC_INDICATOR ? 0 : 1;
    if (g->type != GC_INDICATOR) continue;
    const double v = x[g->binvar];
    const bool active = (g->binval == 0 && v < 0.5) || (g->binval == 1 && v > 0.5);
    if (!active) continue;
    rc = ZLVaddconstr(target, g->nvars, g->ind, g->val, g->sense, g->rhs, g->name);
    ++added;
  }
  return rc == 0 && added > 0 ? ZLVupdatemodel(target) : rc;
}

// Fixes every marked variable of the target at its point value.
int derfixbounds(ZLVmodel *source, ZLVmodel *target, const double *x, int fixallquad,
                 const int32_t *keep) {
  const mdldata &d = *source->data;
  const int32_t n = d.numvars;
  const double inttol = source->env->par[P_IntFeasTol].d;
  ivec marks(std::max(n, 1), 0, envallocator<int32_t>(source->env));
  int rc = derfixmark(source, x, fixallquad, keep, marks.data());
  for (int32_t j = 0; rc == 0 && j < n; ++j) {
    if (marks[j] == 0) continue;
    double v = x[j];
    if (v == 1e101) return nopoint(source);
    double lo = v;
    double hi = v;
    if ((marks[j] & MARK_INT) != 0 && std::fabs(v - std::round(v)) <= inttol) {
      lo = hi = std::round(v);
    } else if (marks[j] == MARK_SEMI && v >= d.lb[j] - inttol && v <= d.ub[j] + inttol) {
      // A semi-continuous value inside its interval keeps the interval.
      lo = std::min(d.lb[j], v);
      hi = std::max(d.ub[j], v);
    }
    rc = ZLVsetdblattrelement(target, "LB", j, lo);
    if (rc == 0) rc = ZLVsetdblattrelement(target, "UB", j, hi);
  }
  return rc == 0 ? ZLVupdatemodel(target) : rc;
}

// The point of the fixed model: X, else the MIP start selected by StartNumber.
int fixpoint(ZLVmodel *model, dvec *x) {
  const int32_t n = model->data->numvars;
  x->assign(static_cast<size_t>(std::max(n, 1)), 1e101);
  if (n == 0) return 0;
  if (ZLVgetdblattrarray(model, "X", 0, n, x->data()) == 0) return 0;
  int numstart = 0;
  ZLVgetintattr(model, "NumStart", &numstart);
  const int32_t start = model->env->par[P_StartNumber].i;
  if (start < 0 || start >= numstart) return nopoint(model);
  return ZLVgetdblattrarray(model, "Start", 0, n, x->data());
}

// Indicators resolved at x into the target unless FixVarsInIndicators, then the marked
// variables fixed.
int fixinto(ZLVmodel *source, ZLVmodel *target, const double *x, int fixallquad) {
  const mdldata &d = *source->data;
  ivec keep(std::max(d.numgenconstrs, 1), 1, envallocator<int32_t>(source->env));
  bool withkeep = false;
  if (source->env->par[P_FixVarsInIndicators].i == 0) {
    for (int32_t k = 0; k < d.numgenconstrs && !withkeep; ++k) {
      withkeep = d.genconstrs[k]->type == GC_INDICATOR;
    }
  }
  int rc = withkeep ? derfixindicators(source, x, target, keep.data()) : 0;
  if (rc == 0) rc = derfixbounds(source, target, x, fixallquad, withkeep ? keep.data() : nullptr);
  return rc;
}

}  // namespace

int dercopyfix(ZLVmodel *source, const double *x, int fixallquad, ZLVmodel **out) {
  *out = nullptr;
  if (source->data->numbilinear > 0) {
    setmodelerror(source, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Fixed models of models with bilinear constraints are not supported");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  ZLVmodel *copy = nullptr;
  int rc = dercopyrelax(source, &copy);
  if (rc != 0) return rc;
  try {
    rc = fixinto(source, copy, x, fixallquad);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) {
    mdlfree(&copy);
    modelerrdefault(source, rc);
    return rc;
  }
  *out = copy;
  return 0;
}

int derfixed(ZLVmodel *model, ZLVmodel **out) {
  *out = nullptr;
  if (modelismip(model) == 0) return 0;
  try {
    dvec x(envallocator<double>(model->env));
    int rc = fixpoint(model, &x);
    if (rc != 0) return rc;
    return dercopyfix(model, x.data(), 0, out);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int derconverttofixed(ZLVmodel *model) {
  if (modelismip(model) == 0) return 0;
  try {
    dvec x(envallocator<double>(model->env));
    int rc = fixpoint(model, &x);
    if (rc == 0) rc = mdlreset(model, 0);
    if (rc == 0) rc = fixinto(model, model, x.data(), 0);
    const int32_t n = model->data->numvars;
    const int32_t numsos = model->data->numsos;
    const int32_t numgen = model->data->numgenconstrs;
    ivec all(std::max({n, numsos, numgen, 1}), 0, envallocator<int32_t>(model->env));
    for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int32_t>(k);
    if (rc == 0 && numsos > 0) rc = ZLVdelsos(model, numsos, all.data());
    if (rc == 0 && numgen > 0) rc = ZLVdelgenconstrs(model, numgen, all.data());
    if (rc == 0 && n > 0) {
      std::vector<char, envallocator<char>> types(n, 'C', envallocator<char>(model->env));
      rc = ZLVsetcharattrarray(model, "VType", 0, n, types.data());
    }
    if (rc == 0) rc = ZLVupdatemodel(model);
    return rc;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
