// The kinds of the search's quadratic constraints and the quadratic method of the search.
#include "mip/search/mipqrowkinds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepoa.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

bool isbinary(const mipprob &p, const double *lb, int32_t j) {
  return p.vtype[j] != 'C' && lb[j] >= 0.0 && p.ub[j] <= 1.0;
}

}  // namespace

int32_t mipqrowkind(const mipprob &p, int32_t i, const double *lb, const int32_t *switchbin) {
  const int32_t l0 = p.qclbeg[i], nlin = p.qclbeg[i + 1] - l0;
  const int32_t q0 = p.qcqbeg[i], nterm = p.qcqbeg[i + 1] - q0;
  const double b = p.qcrhs[i];
  if (nterm == 0) return OASTRUCT_NONE;
  const int32_t r0 = p.qcqrow[q0], c0 = p.qcqcol[q0];
  const double v0 = p.qcqval[q0];
  // q x^2 - a y <= 0: x^2 bounded by a multiple of y.
  if (nterm == 1 && nlin == 1 && r0 == c0 && v0 > 0.0 && b == 0.0 && p.qclval[l0] < 0.0 &&
      p.qclind[l0] != r0) {
    return switchbin != nullptr && switchbin[r0] >= 0 ? OASTRUCT_SQUARESW : OASTRUCT_SQUARE;
  }
  if (r0 == c0 || !(v0 < 0.0) || nlin != 0 || lb[r0] < 0.0 || lb[c0] < 0.0) {
    return OASTRUCT_NONE;
  }
  // -q u v <= b with b < 0: u v bounded below by a positive value, one column integral.
  if (nterm == 1 && b < 0.0 && (p.vtype[r0] != 'C' || p.vtype[c0] != 'C')) {
    return OASTRUCT_PRODUCT;
  }
  // -q u v + d z^2 <= 0 with z binary: u v >= (d / q) z.
  if (nterm == 2 && b == 0.0) {
    const int32_t z = p.qcqrow[q0 + 1];
    if (z == p.qcqcol[q0 + 1] && z != r0 && z != c0 && p.qcqval[q0 + 1] > 0.0 &&
        isbinary(p, lb, z)) {
      return OASTRUCT_BINPRODUCT;
    }
  }
  return OASTRUCT_NONE;
}

int32_t mipqconeform(const mipprob &p, const double *lb) {
  if (p.nqc <= 0) return 0;
  std::vector<int32_t> seen(static_cast<size_t>(p.n), -1);
  for (int32_t i = 0; i < p.nqc; ++i) {
    const int32_t q0 = p.qcqbeg[i], q1 = p.qcqbeg[i + 1];
    if (p.qclbeg[i + 1] != p.qclbeg[i] || p.qcrhs[i] != 0.0 || q1 - q0 < 2) return 0;
    const int32_t t = p.qcqcol[q0];
    if (p.qcqrow[q0] != t || p.qcqval[q0] != -1.0 || lb[t] < 0.0) return 0;
    seen[t] = i;
    for (int32_t k = q0 + 1; k < q1; ++k) {
      const int32_t j = p.qcqrow[k];
      if (p.qcqcol[k] != j || p.qcqval[k] != 1.0 || seen[j] == i) return 0;
      seen[j] = i;
    }
  }
  return 1;
}

void mipqswitchmap(const mipsearch *s, int32_t *map, int32_t n, workctr *work) {
  const mipimpliclist *l = s->impl;
  if (l == nullptr) return;
  const mipprob &p = s->prob;
  for (int32_t q = 0; q < l->count; ++q) {
    const mipimplic &e = l->list[q];
    const int32_t c = e.col, z = e.binary;
    if (c < 0 || c >= n || c >= p.n || z < 0 || z >= p.n) continue;
    if (e.value != 0 || e.sense != '<' || e.bound > 0.0) continue;
    if (p.lb[z] != 0.0 || p.ub[z] != 1.0 || p.vtype[z] == 'C') continue;
    if (std::fabs(p.lb[c]) > 1e-10 || p.ub[c] > 1e9) continue;
    map[c] = z;
  }
  if (work != nullptr) workadd(work, 10.0 * l->count * work->rate);
}

int mipqrowkinds(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  mipqrowsfree(env, &s->qrows);
  const mipprob &p = s->prob;
  if (p.nqc <= 0) return 0;
  auto *r = static_cast<mipqrows *>(envcalloc(env, 1, sizeof(mipqrows)));
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  s->qrows = r;
  r->kept = p.nqc;
  for (int32_t i = 0; i < p.nqc; ++i) {
    if (p.qcqbeg[i + 1] > p.qcqbeg[i] && p.qcqval[p.qcqbeg[i]] < 0.0) ++r->ncone;
  }
  // The problem's own global bounds: set-up has not moved them yet, and the shapes must hold
  // over every bound the search may later set.
  r->cone = mipqconeform(p, p.lb);
  if (r->cone != 0) {
    r->count[OASTRUCT_NONE] = p.nqc;
    return 0;
  }
  const size_t n = static_cast<size_t>(std::max(p.n, 1));
  r->kind = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(p.nqc), sizeof(int32_t)));
  r->switchbin = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
  if (r->kind == nullptr || r->switchbin == nullptr) {
    mipqrowsfree(env, &s->qrows);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(r->switchbin, r->switchbin + n, -1);
  mipqswitchmap(s, r->switchbin, p.n, work);
  for (int32_t i = 0; i < p.nqc; ++i) {
    r->kind[i] = mipqrowkind(p, i, p.lb, r->switchbin);
    ++r->count[r->kind[i]];
  }
  if (work != nullptr) workadd(work, 2.0 * (p.nqc + p.qcqbeg[p.nqc]) * work->rate);
  return 0;
}

void mipqrowsfree(ZLVenv *env, mipqrows **rowsP) {
  if (rowsP == nullptr || *rowsP == nullptr) return;
  envfree(env, (*rowsP)->kind);
  envfree(env, (*rowsP)->switchbin);
  envfree(env, *rowsP);
  *rowsP = nullptr;
}

int32_t mipqmethodrule(const mipprob &p, const mipqrows *rows, int32_t param, int32_t *defer) {
  *defer = 0;
  if (param != -1) return param;
  if (p.nqc <= 0 || rows == nullptr || rows->cone != 0) return 0;
  if (p.nbil > 0) return 1;
  if (2.0 * p.nqc > 60.0 * rows->ncone + p.nqc) {
    *defer = 1;
    return 0;
  }
  return 1;
}

int mipqmethodsetup(mipsearch *s, workctr *work) {
  const int rc = mipqrowkinds(s, work);
  if (rc != 0) return rc;
  const int32_t param = mipenv(s)->par[P_MIQCPMethod].i;
  s->qmethodrule = mipqmethodrule(s->prob, s->qrows, param, &s->qdefer);
  s->qmethod = mipqroute(s->prob, s->qmethodrule, s->qdefer);
  // The main search keeps the deferral mark of its first set-up for the whole solve (the
  // restart rules read it; the deferred-node end sets it).
  if (s->main == s && s->restartfrom == nullptr) s->qdeferflag = s->qdefer;
  return 0;
}

bool mipqroutepossible(const mipprob &p) { return p.nqc > 0 && p.nbil == 0 && p.nfr == 0; }

int32_t mipqroute(const mipprob &p, int32_t rule, int32_t defer) {
  if (!mipprobhasq(p)) return rule;
  if (!mipqroutepossible(p)) return 1;
  return rule == 0 && defer == 0 ? 0 : 1;
}

}  // namespace zelvon
