// The search's partner map of column substitutions.
#include "mip/cuts/mipcolsubst.h"

#include <cmath>

#include "mip/search/mipsearch.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Whether a substitution for column y leaves the SOS sets intact: y belongs to no set, or b is
// 0 and y belongs to no set of type 2.
bool sosallows(const mipprob &p, int32_t y, double b) {
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      if (p.sosind[q] != y) continue;
      if (b != 0.0 || p.sostype[k] == 2) return false;
    }
  }
  return true;
}

int makemap(mipsearch *s) {
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n;
  const size_t cnt = static_cast<size_t>(n > 0 ? n : 1);
  auto *partner = static_cast<int32_t *>(envmalloc(env, cnt * sizeof(int32_t)));
  auto *scale = static_cast<double *>(envcalloc(env, cnt, sizeof(double)));
  auto *offset = static_cast<double *>(envcalloc(env, cnt, sizeof(double)));
  if (partner == nullptr || scale == nullptr || offset == nullptr) {
    envfree(env, partner);
    envfree(env, scale);
    envfree(env, offset);
    return 10001;
  }
  for (int32_t j = 0; j < n; ++j) partner[j] = -1;
  s->substpartner = partner;
  s->substscale = scale;
  s->substoffset = offset;
  return 0;
}

// Whether following the partners from column c reaches column y.
bool reaches(const mipsearch *s, int32_t c, int32_t y) {
  for (int32_t steps = 0; c >= 0 && steps <= s->prob.n; ++steps) {
    if (c == y) return true;
    c = s->substpartner[c];
  }
  return false;
}

}  // namespace

int mipaddcolsubst(mipsearch *s, int32_t k, int32_t j, int *recorded, double a, double b) {
  if (recorded != nullptr) *recorded = 0;
  const int32_t n = s->prob.n;
  if (k < 0 || j < 0 || k >= n || j >= n || k == j || !std::isfinite(a) || !std::isfinite(b) ||
      a == 0.0) {
    return 0;
  }
  if (s->substpartner == nullptr) {
    const int rc = makemap(s);
    if (rc != 0) return rc;
  }
  int32_t target = j;
  int32_t other = k;
  const int32_t had = s->substpartner[j];
  if (had != -1 && had != k) {
    // j is taken: a binary j tied to a binary k without partner is recorded on k instead, as
    // x_k = (x_j - b) / a (for two binaries the relation is x_j = x_k or x_j = 1 - x_k, which
    // reads the same both ways).
    if (s->substpartner[k] != -1 || s->prob.vtype[j] != 'B' || s->prob.vtype[k] != 'B') return 0;
    target = k;
    other = j;
    b = -b / a;
    a = 1.0 / a;
  }
  if (s->substpartner[target] != -1) return 0;
  if (reaches(s, other, target)) return 0;
  s->substpartner[target] = other;
  s->substscale[target] = a;
  s->substoffset[target] = b;
  if (recorded != nullptr) *recorded = 1;
  // The model data here keeps no trailing columns: every column is in the leading range.
  if (sosallows(s->prob, target, b)) s->substremovable++;
  return 0;
}

int32_t mipcolsubstof(const mipsearch *s, int32_t j, double *a, double *b) {
  if (s->substpartner == nullptr || j < 0 || j >= s->prob.n || s->substpartner[j] < 0) {
    if (a != nullptr) *a = 0.0;
    if (b != nullptr) *b = 0.0;
    return -1;
  }
  if (a != nullptr) *a = s->substscale[j];
  if (b != nullptr) *b = s->substoffset[j];
  return s->substpartner[j];
}

void mipcolsubstfree(ZLVenv *env, mipsearch *s) {
  envfree(env, s->substpartner);
  envfree(env, s->substscale);
  envfree(env, s->substoffset);
  s->substpartner = nullptr;
  s->substscale = nullptr;
  s->substoffset = nullptr;
}

}  // namespace zelvon
