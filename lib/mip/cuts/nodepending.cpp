// The pending record of a node.
#include "mip/cuts/nodepending.h"

#include <cmath>
#include <cstring>

#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Buffers grow to (int)(capacity * 1.1 + 1) entries.
int32_t grown(int32_t cap) { return static_cast<int32_t>(cap * 1.1 + 1.0); }

template <typename T>
int regrow(ZLVenv *env, T **arr, int32_t cap) {
  auto *p = static_cast<T *>(envrealloc(env, *arr, sizeof(T) * static_cast<size_t>(cap)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *arr = p;
  return 0;
}

void freecut(ZLVenv *env, mipcut *cut) {
  if (cut == nullptr) return;
  envfree(env, cut->ind);
  envfree(env, cut->val);
  envfree(env, cut);
}

uint64_t hashof(const mipcut *c) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  for (int32_t k = 0; k < c->len; ++k) {
    uint64_t bits = 0;
    std::memcpy(&bits, &c->val[k], sizeof(bits));
    mix(static_cast<uint64_t>(c->ind[k]));
    mix(bits);
  }
  uint64_t bits = 0;
  std::memcpy(&bits, &c->rhs, sizeof(bits));
  mix(bits);
  mix(static_cast<uint64_t>(c->sense));
  return h;
}

bool same(const mipcut *a, const mipcut *b) {
  if (a->hash != b->hash || a->len != b->len || a->sense != b->sense || a->rhs != b->rhs ||
      a->local != b->local) {
    return false;
  }
  for (int32_t k = 0; k < a->len; ++k) {
    if (a->ind[k] != b->ind[k] || a->val[k] != b->val[k]) return false;
  }
  return true;
}

}  // namespace

int nodependingnew(ZLVenv *env, nodepending **pendP) {
  auto *p = static_cast<nodepending *>(envcalloc(env, 1, sizeof(nodepending)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  p->env = env;
  *pendP = p;
  return 0;
}

void nodependingclear(nodepending *pend) {
  if (pend == nullptr) return;
  for (int32_t k = 0; k < pend->ncuts; ++k) freecut(pend->env, pend->cuts[k]);
  pend->ncuts = 0;
  pend->nbds = 0;
}

void nodependingfree(nodepending **pendP) {
  if (pendP == nullptr || *pendP == nullptr) return;
  nodepending *p = *pendP;
  nodependingclear(p);
  ZLVenv *env = p->env;
  envfree(env, p->cuts);
  envfree(env, p->bdcol);
  envfree(env, p->bdsense);
  envfree(env, p->bdval);
  envfree(env, p);
  *pendP = nullptr;
}

int cutaddlocal(nodepending *pend, int32_t len, const int32_t *ind, const double *val, char sense,
                int32_t type, double rhs, double scale, int32_t local, workctr *work) {
  ZLVenv *env = pend->env;
  if (work != nullptr) workadd(work, 2.0 * len * work->rate);
  int32_t nz = 0;
  for (int32_t k = 0; k < len; ++k) nz += val[k] != 0.0 ? 1 : 0;
  const double b = rhs * scale;
  // An empty cut that every point satisfies says nothing.
  if (nz == 0 && (sense == '=' ? std::fabs(b) < 1e-5 : b > -1e-5)) return 0;
  auto *cut = static_cast<mipcut *>(envcalloc(env, 1, sizeof(mipcut)));
  if (cut == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  cut->ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(nz > 0 ? nz : 1)));
  cut->val = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(nz > 0 ? nz : 1)));
  if (cut->ind == nullptr || cut->val == nullptr) {
    freecut(env, cut);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Entries sorted by column, so that equal cuts compare equal.
  int32_t q = 0;
  for (int32_t k = 0; k < len; ++k) {
    if (val[k] == 0.0) continue;
    int32_t at = q++;
    while (at > 0 && cut->ind[at - 1] > ind[k]) {
      cut->ind[at] = cut->ind[at - 1];
      cut->val[at] = cut->val[at - 1];
      --at;
    }
    cut->ind[at] = ind[k];
    cut->val[at] = val[k] * scale;
  }
  cut->len = q;
  cut->sense = sense == '=' ? '=' : '<';
  cut->rhs = b;
  cut->type = type;
  cut->local = local != 0 ? 1 : 0;
  cut->listpos = -1;
  cut->hash = hashof(cut);
  for (int32_t k = 0; k < pend->ncuts; ++k) {
    if (same(pend->cuts[k], cut)) {
      freecut(env, cut);
      return 0;
    }
  }
  if (work != nullptr) workadd(work, 3.0 * pend->ncuts * work->rate);
  if (pend->ncuts == pend->capcuts) {
    const int32_t cap = grown(pend->capcuts);
    if (regrow(env, &pend->cuts, cap) != 0) {
      freecut(env, cut);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    pend->capcuts = cap;
  }
  pend->cuts[pend->ncuts++] = cut;
  return 0;
}

int mipaddbdchg(mipsearch *search, nodepending **pendP, int32_t col, char sense, workctr *work,
                double value) {
  if (mipinparallel(search) == 0) return mipchgbound(search, col, sense, work, value);
  if (*pendP == nullptr) {
    const int rc = nodependingnew(mipenv(search), pendP);
    if (rc != 0) return rc;
  }
  nodepending *p = *pendP;
  if (p->nbds == p->capbds) {
    const int32_t cap = grown(p->capbds);
    // A buffer whose growth fails keeps its old arrays and count.
    if (regrow(p->env, &p->bdcol, cap) != 0 || regrow(p->env, &p->bdsense, cap) != 0 ||
        regrow(p->env, &p->bdval, cap) != 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    p->capbds = cap;
  }
  p->bdcol[p->nbds] = col;
  p->bdsense[p->nbds] = sense;
  p->bdval[p->nbds] = value;
  ++p->nbds;
  return 0;
}

int nodeflushpending(mipsearch *search, nodepending *pend, int32_t *filed, workctr *work) {
  if (filed != nullptr) *filed = 0;
  if (pend == nullptr) return 0;
  int rc = 0;
  for (int32_t k = 0; k < pend->ncuts && rc == 0; ++k) {
    const mipcut *c = pend->cuts[k];
    if (c->local != 0 || (c->len == 0 && c->rhs == 0.0)) continue;
    int added = 0;
    rc = cutaddpool(search, c->len, c->ind, c->val, c->sense, c->type, c->rhs, 0, &added, work);
    if (filed != nullptr) *filed += added;
  }
  for (int32_t k = 0; k < pend->nbds && rc == 0 && mipdominfeas(search) == 0; ++k) {
    rc = mipchgbound(search, pend->bdcol[k], pend->bdsense[k], work, pend->bdval[k]);
  }
  nodependingclear(pend);
  return rc;
}

}  // namespace zelvon
