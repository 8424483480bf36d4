// The substitution kernel of the aggregation reductions: the pivot test of an equality entry, the
// substitution of a column through its row with fill-in and cancellation, and the pair test.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/core.h"
#include "presolve/mainred/preaggr.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool continuous(const prewmodel *w, int32_t j) { return w->coltype == nullptr || w->coltype[j] == 'C'; }

}  // namespace

int preaggcache::init(ZLVenv *env, int32_t rows) {
  this->env = env;
  n = rows;
  maxmult = static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(rows, 1)), sizeof(double)));
  minmult = static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(rows, 1)), sizeof(double)));
  maxabs = static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(rows, 1)), sizeof(double)));
  minabs = static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(rows, 1)), sizeof(double)));
  unit = static_cast<double *>(envcalloc(env, static_cast<size_t>(std::max(rows, 1)), sizeof(double)));
  qcount = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(std::max(rows, 1)), sizeof(int32_t)));
  valid = static_cast<uint8_t *>(envcalloc(env, static_cast<size_t>(std::max(rows, 1)), 1));
  if (maxmult == nullptr || minmult == nullptr || maxabs == nullptr || minabs == nullptr ||
      unit == nullptr || qcount == nullptr || valid == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

preaggcache::~preaggcache() {
  if (env == nullptr) return;
  envfree(env, maxmult);
  envfree(env, minmult);
  envfree(env, maxabs);
  envfree(env, minabs);
  envfree(env, unit);
  envfree(env, qcount);
  envfree(env, valid);
}

void preaggcache::fill(prewmodel *w, int32_t row, double limit) {
  if (valid[row] != 0) return;
  prerowstats(w, row, maxmult, minmult, maxabs, minabs, limit, unit, qcount);
  valid[row] = 1;
}

int preaggpivotok(prewmodel *w, ZLVenv *env, const prenode *pivot, int integer, preaggcache *cache) {
  const double limit = env->par[P_ZELV_PAR_AGGMULTLIMIT].d;
  const int32_t r = pivot->row;
  const int32_t j = pivot->col;
  const double a = std::fabs(pivot->coef);
  cache->fill(w, r, limit);
  if (cache->maxmult[r] > limit || cache->minmult[r] < 1.0 / limit) return 0;
  if (w->colmaxmult[j] * cache->maxabs[r] / a > limit) return 0;
  if (w->colminmult[j] * cache->minabs[r] / a < 1.0 / limit) return 0;
  // A column of a quadratic constraint in the row would receive the substituted terms there.
  if (cache->qcount[r] > 0 && prelen(w->colcnt[j]) > 1) return 0;
  if (integer != 0) {
    const double m = cache->unit[r];
    if (std::fabs(a - m) <= 1e-10) return 1;
    // x_j = -(a_k / a) x_k with |a_k| = |a|: the other column can take over the integrality.
    if (w->rowcnt[r] != 2 || std::fabs(w->rhs[r]) >= 1e-10) return 0;
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0 || e->col == j) continue;
      // A column with special roles (SOS, semi-continuous, quadratic terms) keeps its type.
      if (w->colflags[e->col] != 0 || w->colcnt[e->col] < 0) return 0;
      if (std::fabs(std::fabs(e->coef / pivot->coef) - 1.0) >= 1e-10) return 0;
      return 2;
    }
    return 0;
  }
  return 1;
}

int presubstcol(ZLVenv *env, prewmodel *w, preaggcache *cache, prenode *pivot, prenode **colnode,
                int32_t *touched, int slack) {
  const double z = env->par[P_ZELV_PAR_ZERO].d;
  const int32_t r = pivot->row;
  const int32_t j = pivot->col;
  const double a = pivot->coef;
  const double e = w->rhs[r] / a;
  int rc = 0;
  if (slack != 0) {
    // The slack's bounds: [0, inf), in MIP mode capped by the row's finite minimum activity.
    double ub = w->infbound;
    if (w->mipmode != 0 && w->rowmininf[r] == 0) ub = std::max(0.0, -w->rowminact[r] / std::fabs(a));
    w->lb[j] = 0.0;
    w->ub[j] = ub;
    w->colminmult[j] = 1.0;
    w->colmaxmult[j] = 1.0;
    // Row r reads a x_j + sum a_k x_k + s = b with s = |a| x'_j: the record lists x'_j (the
    // column j of the presolved model) with its coefficient -|a| / a.
    pivot->coef = std::fabs(a);
    rc = prerec02a(env, w, 0, j, r, w->rowhead[r], e, a, w->rowcnt[r]);
    pivot->coef = a;
    if (rc != 0) return rc;
    --w->ndelcols;
    rc = prerec11a(env, w, r, j, std::fabs(a));
    if (rc != 0) return rc;
  }
  pivot->col = -1;
  --w->rowcnt[r];
  --w->colcnt[j];
  if (slack == 0) {
    rc = prerec02a(env, w, 0, j, r, w->rowhead[r], e, a, w->rowcnt[r]);
    if (rc != 0) return rc;
  }
  if (w->ndelcols % 10000 == 0) {
    rc = preprogress(env, w);
    if (rc != 0) return rc;
  }
  cache->valid[r] = 0;
  const double cj = w->obj[j];
  w->objcon += e * cj;
  for (const prenode *p = w->rowhead[r]; p != nullptr; p = p->nextinrow) {
    if (p->col >= 0) w->obj[p->col] -= p->coef * cj / a;
  }
  premarkrowcolsagg(w->chgq, w, r);
  premarkcolrowsagg(w->chgq, w, j);
  int32_t ntouched = 0;
  int64_t units = 0;
  for (prenode *q = w->colhead[j]; q != nullptr; q = q->nextincol) {
    units += 2;
    if (q->col < 0) continue;
    const int32_t i = q->row;
    const double s = q->coef;
    w->rhs[i] -= s * e;
    cache->valid[i] = 0;
    touched[ntouched++] = i;
    if (slack != 0) {
      // Column j stays as the slack of row r: its entry becomes -s for a positive pivot.
      if (a >= 0) q->coef = -s;
    } else {
      q->col = -1;
      --w->rowcnt[i];
      --w->colcnt[j];
    }
    for (prenode *t = w->rowhead[i]; t != nullptr; t = t->nextinrow) {
      units += 2;
      if (t->col >= 0) colnode[t->col] = t;
    }
    for (const prenode *p = w->rowhead[r]; p != nullptr; p = p->nextinrow) {
      if (p->col < 0) continue;
      units += 16;
      const int32_t k = p->col;
      const double g = -s * p->coef / a;
      prenode *t = colnode[k];
      if (t != nullptr) {
        const double v = t->coef + g;
        if (std::fabs(v) <= std::max(1.0, 10.0 * std::fabs(g)) * z) {
          t->col = -1;
          --w->rowcnt[i];
          --w->colcnt[k];
          colnode[k] = nullptr;
        } else {
          t->coef = v;
        }
      } else if (std::fabs(g) >= z) {
        rc = preaddnz(env, w, i, k, nullptr, g);
        if (rc != 0) break;
      }
    }
    for (prenode *t = w->rowhead[i]; t != nullptr; t = t->nextinrow) {
      if (t->col >= 0) colnode[t->col] = nullptr;
    }
    for (const prenode *p = w->rowhead[r]; p != nullptr; p = p->nextinrow) {
      if (p->col >= 0) colnode[p->col] = nullptr;
    }
    if (rc != 0) break;
  }
  w->obj[j] = slack == 0 ? 0.0 : a >= 0 ? -cj : cj;
  for (prenode *p = w->rowhead[r]; p != nullptr; p = p->nextinrow) {
    units += 2;
    if (p->col < 0) continue;
    --w->colcnt[p->col];
    p->col = -1;
  }
  w->rowcnt[r] = PRE_ROWSUBST;
  if (slack == 0) w->colcnt[j] = precolsubstrow(r);
  if (ntouched > 0) prerowact(w, env, ntouched, touched);
  prework(w, static_cast<double>(units));
  return rc;
}

int prepairtest(const prewmodel *w, int32_t p, int32_t q) {
  if (w->coltype != nullptr && continuous(w, p) != continuous(w, q)) return 0;
  if (w->obj[p] + w->obj[q] < -1e-10) return 0;
  // Rows of p first (with q's coefficient where q appears too), then the rows of q alone.
  for (const prenode *e = w->colhead[p]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    double b = 0.0;
    bool both = false;
    for (const prenode *f = w->colhead[q]; f != nullptr; f = f->nextincol) {
      if (f->col >= 0 && f->row == e->row) {
        b = f->coef;
        both = true;
        break;
      }
    }
    const bool eq = w->sense[e->row] == '=';
    if (both) {
      if (eq ? std::fabs(e->coef + b) > 1e-10 : e->coef + b < -1e-10) return 0;
    } else if (eq || e->coef < 0) {
      return 0;
    }
  }
  for (const prenode *f = w->colhead[q]; f != nullptr; f = f->nextincol) {
    if (f->col < 0) continue;
    bool both = false;
    for (const prenode *e = w->colhead[p]; e != nullptr; e = e->nextincol) {
      if (e->col >= 0 && e->row == f->row) {
        both = true;
        break;
      }
    }
    if (!both && (w->sense[f->row] == '=' || f->coef < 0)) return 0;
  }
  return 1;
}

}  // namespace zelvon
