// Dual steps on column singletons. A row whose singletons ask for more than its capacity binds:
// the singletons compete for it by objective gain per unit of row use, and moving use from a
// weaker one to a stronger one that is below its most demanding value never hurts. A singleton
// that the others already overflow the capacity without therefore sits at its least use in some
// optimum and is fixed there. The second step substitutes a +-1 singleton with an objective by
// the residue class of its preferred bound when the rest of the row moves in multiples of d.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/intarith/preintarith.h"
#include "presolve/intarith/premodsubst.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

// A MIP working model over the linked lists, with dual reductions allowed.
bool applies(const prewmodel *w, const ZLVenv *env) {
  return w->mipmode == 1 && w->fullmode == 0 && !precsrmatrix(w) &&
         env->par[P_DualReductions].i != 0 && w->npwl == 0;
}

bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

bool continuous(const prewmodel *w, int32_t j) {
  return w->coltype == nullptr || w->coltype[j] == 'C';
}

struct single {
  int32_t col;
  double a;    // the coefficient on the side
  double key;  // objective gain per unit of row use
};

}  // namespace

int predualbnd(ZLVenv *env, prewmodel *w, workctr *) {
  if (!applies(w, env) || w->precrush == 2) return 0;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  // The drained list may move while fixings mark rows: work on a copy.
  const std::vector<int32_t> rows(list, list + std::max(count, 0));
  std::vector<single> singles;
  for (const int32_t r : rows) {
    if (w->rowcnt[r] <= 0) continue;
    const int nsides = w->sense[r] == '=' ? 2 : 1;
    for (int side = 0; side < nsides; ++side) {
      if (w->rowcnt[r] <= 0) break;
      const double sigma = (nsides == 2 && side == 0) ? -1.0 : 1.0;
      double cap = sigma * w->rhs[r];
      double demand = 0.0;
      bool ordint = true;
      bool singint = w->coltype != nullptr;
      bool unitint = false;
      int32_t live = 0;
      singles.clear();
      for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
        if (e->col < 0) continue;
        ++live;
        const int32_t j = e->col;
        const double a = sigma * e->coef;
        const bool unit = std::fabs(std::fabs(a) - 1.0) <= 1e-10;
        const bool cont = continuous(w, j);
        if (w->colcnt[j] == 1 && w->colflags[j] == 0 && (cont || unit)) {
          demand += a >= 0 ? a * w->ub[j] : a * w->lb[j];
          if (cont) singint = false;
          if (!cont) unitint = true;
          singles.push_back({j, a, -w->obj[j] / a});
        } else {
          cap -= a > 0 ? a * w->lb[j] : a * w->ub[j];
          if (cont || !integral(a)) ordint = false;
        }
      }
      prework(w, 5.0 * live);
      const int32_t ns = static_cast<int32_t>(singles.size());
      if (ns < 2 || ns == live || !(cap < 1e10) || !(demand < 1e10) || !(cap + 1e-6 <= demand)) {
        continue;
      }
      if (unitint && !(ordint && integral(w->rhs[r]) && singint)) continue;
      std::stable_sort(singles.begin(), singles.end(),
                       [](const single &x, const single &y) { return x.key < y.key; });
      prework(w, 10.0 * ns);
      int32_t nfix = 0;
      for (const single &s : singles) {
        const double range = std::fabs((w->ub[s.col] - w->lb[s.col]) * s.a);
        if (!(range <= 1e10)) break;
        demand -= range;
        if (demand < cap - 1e-10) break;
        ++nfix;
      }
      for (int32_t k = 0; k < nfix; ++k) {
        const single &s = singles[static_cast<size_t>(k)];
        const int rc = prefixcol(env, w, s.col, 1, s.a > 0 ? w->lb[s.col] : w->ub[s.col], inf);
        if (rc != 0) return rc;
      }
      prework(w, 7.0 * nfix);
    }
  }
  prework(w, 5.0 * static_cast<double>(rows.size()));
  return 0;
}

int predualbnd2(ZLVenv *env, prewmodel *w, workctr *) {
  if (!applies(w, env) || w->coltype == nullptr) return 0;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  for (int32_t r = 0; r < w->nrows; ++r) {
    if (w->rowcnt[r] <= 0) continue;
    double rest = w->rhs[r];
    double g = 1e100;  // no divisor yet
    int32_t same = -1;
    int32_t opposite = -1;
    bool skip = false;
    auto preferred = [&](int32_t j) { return w->obj[j] > 0 ? w->lb[j] : w->ub[j]; };
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      const int32_t j = e->col;
      const double a = e->coef;
      int32_t *slot = w->obj[j] * a > 0 ? &same : &opposite;
      // A preferred bound at infinity (or beyond the exact integers) gives no residue: such a
      // column counts as an ordinary entry.
      if (std::fabs(w->obj[j]) > 1e-10 && w->colcnt[j] == 1 &&
          std::fabs(std::fabs(a) - 1.0) <= 1e-10 && w->colflags[j] == 0 && *slot < 0 &&
          std::fabs(preferred(j)) < std::min(inf, 1e15)) {
        *slot = j;
        rest -= a * preferred(j);
      } else if (w->coltype[j] == 'C') {
        skip = true;
        break;
      } else {
        g = realgcd(g, std::fabs(a));
      }
    }
    if (skip) continue;
    if (std::fabs(rest) > 1e-10) g = realgcd(g, std::fabs(rest));
    if (!(g >= 1.5 && g <= 1e6) || !integral(g)) continue;
    const int32_t d = static_cast<int32_t>(std::floor(g + 0.5));
    for (const int32_t j : {opposite, same}) {
      if (j < 0 || w->coltype[j] == 'C' || w->colcnt[j] != 1) continue;
      const int64_t c = static_cast<int64_t>(preferred(j)) % d;
      int done = 0;
      const int rc = premodsubstcol(w, env, j, 1, d, static_cast<int32_t>(c), &done);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

}  // namespace zelvon
