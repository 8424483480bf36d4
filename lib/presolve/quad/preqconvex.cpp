// Convexity of a signed quadratic term list (diagonal dominance first, a factorization only when
// that fails and the caller asks for it) and the first-in first-out list of derived quadratic
// constraints.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "barrier/psd/barpsd.h"
#include "env/params/partable.h"
#include "model/model.h"
#include "presolve/core/prebuf.h"
#include "presolve/quad/prequad.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double TINY = 1e-10;
// Marks a column that occurs only in products: counts as touched, lies below every threshold.
constexpr double PRODUCTMARK = 1e-200;
constexpr int64_t SEEDOFFSET = 20230202;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// The factorization path: the list, with a zero square appended for every column that occurs
// only in products, factored under the convexity seed; *convex when no adjustment above PSDTol
// was needed.
int factortest(ZLVmodel *model, double sign, int32_t n, int32_t ncols, const int32_t *rows,
               const int32_t *cols, const double *vals, int *convex, workctr *work) {
  ZLVenv *env = model->env;
  prebuf<int32_t> mark(env, ncols, true);
  if (!mark.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  auto marksquares = [&] {
    for (int32_t k = 0; k < n; ++k) {
      if (rows[k] == cols[k]) mark[rows[k]] = 2;
    }
    for (int32_t k = 0; k < n; ++k) {
      if (rows[k] == cols[k]) continue;
      for (int32_t j : {rows[k], cols[k]}) {
        if (mark[j] != 2) mark[j] = 1;
      }
    }
  };
  marksquares();
  int32_t extra = 0;
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t j : {rows[k], cols[k]}) {
      if (mark[j] == 1) {
        mark[j] = 3;
        ++extra;
      }
    }
  }
  for (int32_t k = 0; k < n; ++k) mark[rows[k]] = mark[cols[k]] = 0;
  const int64_t total = int64_t{n} + extra;
  prebuf<int32_t> r(env, total), c(env, total);
  prebuf<double> v(env, total);
  if (!r.ok() || !c.ok() || !v.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t k = 0; k < n; ++k) {
    r[k] = rows[k];
    c[k] = cols[k];
    v[k] = sign * vals[k];
  }
  charge(work, 2.0 * n);
  int32_t at = n;
  preqzerodiag(&at, r.get(), c.get(), v.get(), mark.get());
  int64_t oldseed = 0;
  mdlsetseed(model, SEEDOFFSET, &oldseed);
  barwork *w = nullptr;
  barfactor *f = nullptr;
  int rc = barfactorsym(model, &w, &f, 1, at, r.get(), c.get(), v.get(), work);
  mdlsetseed(model, oldseed, nullptr);
  if (rc == 0 && f != nullptr) {
    double t = 0.0;
    if (f->diagadj != nullptr) {
      for (int32_t p = 0; p < f->dim; ++p) t = std::max(t, f->diagadj[p]);
    }
    charge(work, f->dim);
    if (t <= env->par[P_PSDTol].d) {
      *convex = 1;
    } else {
      // The elimination order may leave rounding that looks like a negative pivot on a singular
      // matrix; a pivoted dense factorization decides then.
      int psd = 0;
      rc = barpsdconfirm(env, f, &psd, work);
      if (rc == 0 && psd != 0) *convex = 1;
    }
  }
  barfactorfree(env, f);
  barworkfree(env, w);
  return rc;
}

}  // namespace

void preqzerodiag(int32_t *count, int32_t *rows, int32_t *cols, double *vals, int32_t *marks) {
  const int32_t n = *count;
  for (int32_t k = 0; k < n; ++k) {
    if (rows[k] == cols[k]) marks[rows[k]] = 2;
  }
  for (int32_t k = 0; k < n; ++k) {
    if (rows[k] == cols[k]) continue;
    for (int32_t j : {rows[k], cols[k]}) {
      if (marks[j] != 2) marks[j] = 1;
    }
  }
  int32_t at = n;
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t j : {rows[k], cols[k]}) {
      if (marks[j] == 1) {
        rows[at] = cols[at] = j;
        vals[at++] = 0.0;
      }
      marks[j] = 0;
    }
  }
  *count = at;
}

int preqqconvex(ZLVmodel *model, double sign, int32_t n, int32_t ncols, double *diag,
                const int32_t *rows, const int32_t *cols, const double *vals, int factor,
                int *convex, workctr *work) {
  ZLVenv *env = model->env;
  *convex = 0;
  const int64_t cap = std::min<int64_t>(ncols, 2 * int64_t{n});
  prebuf<int32_t> touched(env, cap);
  // Membership of the touched list has its own mark: a square of value exactly 0 leaves the
  // diagonal at 0, and a later term of the same column must not append it a second time.
  prebuf<uint8_t> intouched(env, ncols, true);
  prebuf<double> offsum(env, ncols);
  if (!touched.ok() || !intouched.ok() || !offsum.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t ntouched = 0;
  auto touch = [&](int32_t j) {
    if (intouched[j] != 0) return;
    intouched[j] = 1;
    touched[ntouched++] = j;
    offsum[j] = 0.0;
  };
  for (int32_t k = 0; k < n; ++k) {
    const double v = sign * vals[k];
    const int32_t i = rows[k], j = cols[k];
    if (i == j) {
      touch(j);
      diag[j] = v;
      continue;
    }
    for (int32_t c : {i, j}) {
      if (intouched[c] == 0) {
        touch(c);
        if (diag[c] == 0.0) diag[c] = PRODUCTMARK;
      }
    }
    offsum[i] += std::fabs(v);
    offsum[j] += std::fabs(v);
  }
  charge(work, 15.0 * n);
  double m = 1e100;
  bool flat = false;
  for (int32_t t = 0; t < ntouched; ++t) {
    const int32_t j = touched[t];
    if (std::fabs(diag[j]) <= TINY) diag[j] = 0.0;
    if (std::fabs(offsum[j]) <= TINY) offsum[j] = 0.0;
    if (diag[j] == 0.0 && offsum[j] != 0.0) {
      flat = true;
      break;
    }
    m = std::min(m, diag[j] - offsum[j]);
  }
  int rc = 0;
  if (!flat) {
    charge(work, 3.0 * ntouched);
    if (m >= -env->par[P_PSDTol].d) {
      *convex = 1;
    } else if (factor != 0) {
      rc = factortest(model, sign, n, ncols, rows, cols, vals, convex, work);
    }
  }
  for (int32_t t = 0; t < ntouched; ++t) diag[touched[t]] = 0.0;
  charge(work, 2.0 * ntouched);
  return rc;
}

int preqqcnodenew(ZLVenv *env, preqqcnode **out, qexpr *expr, int32_t iseq) {
  auto *node = static_cast<preqqcnode *>(envcalloc(env, 1, sizeof(preqqcnode)));
  *out = node;
  if (node == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  node->expr = expr;
  node->iseq = iseq;
  node->next = nullptr;
  return 0;
}

int preqqclistadd(ZLVenv *env, preqqclist *list, qexpr *expr, int32_t iseq) {
  if (list == nullptr) return 1;
  preqqcnode *node = nullptr;
  int rc = preqqcnodenew(env, &node, expr, iseq);
  if (rc != 0) return rc;
  if (list->head != nullptr) {
    list->tail->next = node;
  } else {
    list->head = node;
  }
  list->tail = node;
  return 0;
}

void preqqclistpop(preqqclist *list, preqqcnode **out) {
  if (list == nullptr || list->head == nullptr) return;
  preqqcnode *node = list->head;
  list->head = node->next;
  if (list->head == nullptr) list->tail = nullptr;
  node->next = nullptr;
  if (out != nullptr) *out = node;
}

void preqqcnodefree(ZLVenv *env, preqqcnode **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  qexprfree(env, &(*slot)->expr);
  envfree(env, *slot);
}

}  // namespace zelvon
