// Clique cuts: at the LP point, literals are grown greedily into cliques of the clique table's
// conflict graph (two literals conflict when they share a clique); a clique whose literals sum to
// more than 1 gives the cut "sum of its literals <= 1". Grown cliques are extended by conflicting
// literals at 0, so the cut is as strong as the table allows.
#include <algorithm>
#include <cmath>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double VIOLTOL = 1e-3;
// Start literals tried per call, and literals taken into a grown clique's candidate list.
constexpr int32_t MAXSTARTS = 100;
constexpr int32_t MAXCAND = 300;

}  // namespace

int sepclique(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  mipcliquetab *t = s->cliques;
  if (t == nullptr || t->count == 0) return 0;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  // Fractional literals by value, largest first.
  const size_t cap = static_cast<size_t>(2 * p.n + 1);
  auto *lits = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cap));
  auto *grow = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cap));
  auto *ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * cap));
  auto *val = static_cast<double *>(envmalloc(env, sizeof(double) * cap));
  if (lits == nullptr || grow == nullptr || ind == nullptr || val == nullptr) {
    envfree(env, lits);
    envfree(env, grow);
    envfree(env, ind);
    envfree(env, val);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t nl = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] == 'C' || lb[j] != 0.0 || ub[j] != 1.0) continue;
    if (x[j] > 1e-6) lits[nl++] = j;
    if (x[j] < 1.0 - 1e-6) lits[nl++] = ~j;
  }
  std::sort(lits, lits + nl, [x](int32_t a, int32_t b) {
    const double va = litvalue(a, x);
    const double vb = litvalue(b, x);
    if (va != vb) return va > vb;
    return a < b;
  });
  const int32_t starts = std::min(nl, MAXSTARTS);
  int rc = 0;
  for (int32_t st = 0; st < starts && rc == 0; ++st) {
    if (litvalue(lits[st], x) < 0.5 - 1e-9 && st > 0) break;
    int32_t g = 0;
    grow[g++] = lits[st];
    for (int32_t q = 0; q < nl && g < MAXCAND; ++q) {
      if (q != st) grow[g++] = lits[q];
    }
    const int32_t kept = sepcliquegrow(t, grow, g);
    double sum = 0.0;
    for (int32_t q = 0; q < kept; ++q) sum += litvalue(grow[q], x);
    if (work != nullptr) workadd(work, 10.0 * g * work->rate);
    if (kept < 2 || sum <= 1.0 + VIOLTOL) continue;
    // sum of literals <= 1 over columns: a complemented literal 1 - x moves 1 to the right.
    double rhs = 1.0;
    int32_t len = 0;
    for (int32_t q = 0; q < kept; ++q) {
      const int32_t c = litcol(grow[q]);
      ind[len] = c;
      val[len] = grow[q] >= 0 ? 1.0 : -1.0;
      if (grow[q] < 0) rhs -= 1.0;
      ++len;
    }
    int added = 0;
    rc = cutaddpool(s, len, ind, val, '<', CUT_CLIQUE, rhs, 0, &added, work);
    if (added != 0) ++*count;
  }
  envfree(env, lits);
  envfree(env, grow);
  envfree(env, ind);
  envfree(env, val);
  return rc;
}

}  // namespace zelvon
