// Clean-up of the SOS sets from the current bounds. A member fixed at zero carries no choice:
// it leaves the set (in an SOS2 a run of such members shrinks to one, which keeps the members
// on both sides of the run apart). A member that cannot be zero uses up the set: the others
// (in an SOS2 all but its neighbours) are fixed at zero. An SOS2 of three members is the SOS1 of
// its outer two. With dual reductions, a two-member SOS1 {x, y} of non-negative columns whose
// common decrease x - m, y - m (m = min(x, y)) keeps every row and does not raise the objective
// goes, and the uncrush takes the common part off both.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/sos/presos.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Bound magnitude up to which a member counts as fixed at zero, and the least range of a member
// that the dual step considers free.
constexpr double SOS_ZERO = 1e-10;

bool zerofixed(const prewmodel *w, int32_t j) {
  return w->lb[j] >= -SOS_ZERO && w->ub[j] <= SOS_ZERO;
}

bool nonzero(const prewmodel *w, int32_t j) {
  return w->lb[j] > w->intfeastol || w->ub[j] < -w->intfeastol;
}

void removeset(prewmodel *w, int32_t s) {
  w->sostype[s] = 0;
  ++w->ndelsos;
}

// Drops the leading zero-fixed members, and the trailing ones while more than one member is
// left; the dropped members are marked changed.
void trimends(prewmodel *w, int32_t s) {
  int32_t b = w->sosbeg[s], e = w->sosend[s];
  int32_t lead = b;
  while (lead < e && zerofixed(w, w->sosmem[lead])) premarkcol(w->chgq, w->sosmem[lead++]);
  while (e - lead > 1 && zerofixed(w, w->sosmem[e - 1])) premarkcol(w->chgq, w->sosmem[--e]);
  if (lead > b) {
    for (int32_t p = lead; p < e; ++p) w->sosmem[b + p - lead] = w->sosmem[p];
  }
  w->sosend[s] = b + (e - lead);
  prework(w, 3.0 * ((lead - b) + (w->sosend[s] - b)));
}

// Fixes every member of set s at zero except those in [keepfrom, keepto] (positions).
int fixothers(ZLVenv *env, prewmodel *w, int32_t s, int32_t keepfrom, int32_t keepto, double inf) {
  for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) {
    if (p >= keepfrom && p <= keepto) continue;
    const int32_t j = w->sosmem[p];
    if (w->colcnt[j] < 0) continue;
    if (w->lb[j] == 0.0 && w->ub[j] == 0.0) continue;
    const int rc = prefixcol(env, w, j, 0, 0.0, inf);
    if (rc != 0) return rc;
    premarkcol(w->chgq, j);
  }
  return 0;
}

// Phase 1 on one live set: ends and zero runs trimmed, forced members resolved. 0, 3 or the
// code of a fixing.
int cleanset(ZLVenv *env, prewmodel *w, int32_t s, double inf) {
  trimends(w, s);
  const int32_t b = w->sosbeg[s];
  int32_t e = w->sosend[s];
  int32_t out = b;
  for (int32_t p = b; p < e; ++p) {
    const int32_t j = w->sosmem[p];
    if (zerofixed(w, j)) {
      const bool drop = w->sostype[s] == 1 || (out > b && zerofixed(w, w->sosmem[out - 1]));
      if (drop) {
        premarkcol(w->chgq, j);
        continue;
      }
    }
    w->sosmem[out++] = j;
  }
  prework(w, 2.0 * (e - b));
  w->sosend[s] = e = out;
  int32_t d = -1;
  for (int32_t p = b; p < e; ++p) {
    if (nonzero(w, w->sosmem[p])) {
      d = p;
      break;
    }
  }
  if (d < 0) return 0;
  int32_t f = -1;
  for (int32_t p = d + 1; p < e; ++p) {
    if (nonzero(w, w->sosmem[p])) {
      f = p;
      break;
    }
  }
  if (f >= 0) {
    bool third = false;
    for (int32_t p = f + 1; p < e && !third; ++p) third = nonzero(w, w->sosmem[p]);
    if (w->sostype[s] == 1 || f - d > 1 || third) {
      w->infidx = s;
      return PRE_INFEASIBLE;
    }
    const int rc = fixothers(env, w, s, d, f, inf);
    if (rc != 0) return rc;
    premarkcol(w->chgq, w->sosmem[d]);
    premarkcol(w->chgq, w->sosmem[f]);
    removeset(w, s);
    return 0;
  }
  if (w->sostype[s] == 1) {
    const int rc = fixothers(env, w, s, d, d, inf);
    if (rc != 0) return rc;
    premarkcol(w->chgq, w->sosmem[d]);
    removeset(w, s);
    return 0;
  }
  const int rc = fixothers(env, w, s, d - 1, d + 1, inf);
  if (rc != 0) return rc;
  premarkcol(w->chgq, w->sosmem[d]);
  if (d > b && d + 1 < e) {
    // Either neighbour may join D, not both.
    const int32_t left = w->sosmem[d - 1], right = w->sosmem[d + 1];
    w->sosmem[b] = left;
    w->sosmem[b + 1] = right;
    w->sosend[s] = b + 2;
    w->sostype[s] = 1;
    premarkcol(w->chgq, left);
    premarkcol(w->chgq, right);
    ++w->nsosred;
    return 0;
  }
  premarkcol(w->chgq, w->sosmem[d > b ? d - 1 : d + 1 < e ? d + 1 : d]);
  removeset(w, s);
  return 0;
}

// Whether x and y may both decrease by their common part: every row keeps its side and the
// objective does not grow (both costs are non-negative, checked by the caller).
bool commondecrease(prewmodel *w, int32_t x, int32_t y) {
  double *ax = w->scratchd;
  double visited = 0;
  for (prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
    ++visited;
    if (e->col >= 0 && w->rowcnt[e->row] >= 0) ax[e->row] = e->coef;
  }
  bool ok = true;
  for (prenode *e = w->colhead[y]; e != nullptr && ok; e = e->nextincol) {
    ++visited;
    if (e->col < 0 || w->rowcnt[e->row] < 0) continue;
    const int32_t r = e->row;
    const double sum = e->coef + ax[r];
    ok = w->sense[r] == '=' ? std::fabs(sum) < SOS_ZERO : sum >= 0.0;
    ax[r] = 0.0;
  }
  for (prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
    if (e->col < 0 || w->rowcnt[e->row] < 0) continue;
    const int32_t r = e->row;
    if (ok && ax[r] != 0.0 && (ax[r] < 0.0 || w->sense[r] == '=')) ok = false;
    ax[r] = 0.0;
  }
  prework(w, 5.0 * visited);
  return ok;
}

bool continuous(const prewmodel *w, int32_t j) { return w->coltype[j] == 'C'; }

bool dualfree(const prewmodel *w, int32_t j) {
  return w->colflags[j] == 0 && w->obj[j] >= 0.0 && std::fabs(w->lb[j]) <= SOS_ZERO &&
         w->ub[j] - w->lb[j] >= SOS_ZERO;
}

}  // namespace

int presosdual(ZLVenv *env, prewmodel *w, double inf) {
  std::vector<int32_t> members;
  int rc = 0;
  try {
    // Phase 1.
    prework(w, 3.0 * w->nsos);
    for (int32_t s = 0; s < w->nsos; ++s) {
      if (w->sostype[s] <= 0) continue;
      for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) {
        const int32_t j = w->sosmem[p];
        if ((w->colflags[j] & (PRE_FSOS1 | PRE_FSOS2)) == 0) continue;
        members.push_back(j);
        w->colflags[j] &= ~(PRE_FSOS1 | PRE_FSOS2);
      }
      rc = cleanset(env, w, s, inf);
      if (rc != 0) break;
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Phase 2.
  for (int32_t s = 0; s < w->nsos && rc == 0; ++s) {
    if (w->sostype[s] != 2 || w->sosend[s] - w->sosbeg[s] != 3) continue;
    const int32_t b = w->sosbeg[s];
    for (int32_t p = b; p < b + 3; ++p) premarkcol(w->chgq, w->sosmem[p]);
    w->sosmem[b + 1] = w->sosmem[b + 2];
    w->sosend[s] = b + 2;
    w->sostype[s] = 1;
    ++w->nsosred;
    prework(w, 4.0);
  }
  // Phase 3.
  if (rc == 0 && env->par[P_DualReductions].i != 0) {
    for (int32_t s = 0; s < w->nsos; ++s) {
      if (w->sostype[s] != 1 || w->sosend[s] - w->sosbeg[s] != 2) continue;
      prework(w, 20.0);
      const int32_t x = w->sosmem[w->sosbeg[s]], y = w->sosmem[w->sosbeg[s] + 1];
      if (x == y || !dualfree(w, x) || !dualfree(w, y)) continue;
      if (continuous(w, x) != continuous(w, y)) continue;
      if (!commondecrease(w, x, y)) continue;
      rc = prerec17a(env, w, x, y);
      if (rc != 0) break;
      premarkcol(w->chgq, x);
      premarkcol(w->chgq, y);
      removeset(w, s);
    }
  }
  // Phase 4: the bits of the sets that stay.
  for (int32_t s = 0; s < w->nsos; ++s) {
    if (w->sostype[s] <= 0) continue;
    if (rc == 0) trimends(w, s);
    const int32_t b = w->sosbeg[s];
    int32_t e = w->sosend[s];
    bool free = false;
    for (int32_t p = b; p < e && !free; ++p) free = !zerofixed(w, w->sosmem[p]);
    if (rc == 0 && (!free || (w->sostype[s] == 2 && e - b == 2))) {
      premarkcols(w->chgq, e - b, w->sosmem + b);
      removeset(w, s);
      continue;
    }
    if (w->sostype[s] == 1) {
      int32_t out = b;
      for (int32_t p = b; p < e; ++p) {
        const int32_t j = w->sosmem[p];
        if (rc == 0 && zerofixed(w, j)) continue;
        w->sosmem[out++] = j;
        w->colflags[j] |= PRE_FSOS1;
      }
      w->sosend[s] = out;
    } else {
      for (int32_t p = b; p < e; ++p) w->colflags[w->sosmem[p]] |= PRE_FSOS2;
    }
    prework(w, 2.0 * (e - b));
  }
  // Phase 5.
  for (int32_t j : members) {
    if ((w->colflags[j] & (PRE_FSOS1 | PRE_FSOS2)) == 0) premarkcol(w->chgq, j);
  }
  return rc;
}

}  // namespace zelvon
