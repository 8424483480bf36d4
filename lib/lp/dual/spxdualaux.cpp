// The auxiliary phase-1 problem of the dual set-up on very wide LPs: the LP with homogenized
// bounds and zero right-hand sides, presolved and solved by the dual simplex; its optimal basis
// is dual feasible for the LP wherever the LP's bounds allow it and becomes the start.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lp/dual/spxdualcrash.h"
#include "lp/dual/spxnested.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/factor/lusolve.h"
#include "model/model.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename V>
using scratch = spxnested::scratch<V>;

// The problem is feasible at 0 whatever its form: a proof of infeasibility says nothing about the
// LP. Unboundedness proves the LP dual infeasible; a limit ends the solve.
bool takenstatus(int s) {
  return spxnested::limitstatus(s) || s == ZLV_INF_OR_UNBD || s == ZLV_UNBOUNDED;
}

}  // namespace

template <typename T>
int spxdualaux(ZLVmodel *model, int form, bool *installed, workctr *wc) {
  *installed = false;
  if (form == 0 || !spxnested::possible(model)) return 0;
  spxwork *w = model->lpwork;
  ZLVenv *env = model->env;
  const int32_t n = w->n, m = w->m;
  const double inf = w->infbound;

  // The homogenized problem on the unscaled data: form 1 moves every finite bound to 0, form 2
  // fixes every column with a finite bound at 0; right-hand sides 0.
  scratch<double> lb(env, n), ub(env, n), rhs(env, m);
  if (lb.p == nullptr || ub.p == nullptr || rhs.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  spxnested nested(model, wc);
  nested.unscale();
  for (int32_t j = 0; j < n; j++) {
    lb[j] = w->lb[j];
    ub[j] = w->ub[j];
    const bool finl = w->lb[j] > -inf, finu = w->ub[j] < inf;
    if (form == 1) {
      if (finl) w->lb[j] = 0;
      if (finu) w->ub[j] = 0;
    } else if (finl || finu) {
      w->lb[j] = 0;
      w->ub[j] = 0;
    }
  }
  for (int32_t i = 0; i < m; i++) {
    rhs[i] = w->rhs[i];
    w->rhs[i] = 0;
  }
  auto restore = [&] {
    for (int32_t j = 0; j < n; j++) {
      w->lb[j] = lb[j];
      w->ub[j] = ub[j];
    }
    for (int32_t i = 0; i < m; i++) w->rhs[i] = rhs[i];
  };

  // A problem that presolve decides alone leaves the crash basis in place.
  int status = 0;
  int rc = nested.presolve(&status);
  if (rc != 0 || status != 0 || nested.presolvedmodel() == nullptr) {
    restore();
    if (rc == 0 && takenstatus(status)) w->status = status;
    const int r = nested.rescale();
    return rc != 0 ? rc : r;
  }

  // The presolved problem by the dual simplex.
  rc = nested.solve(1, 3);
  if (rc != 0) {
    restore();
    return rc;
  }
  nested.merge();
  const int s = nested.substatus();
  if (s != ZLV_OPTIMAL) {
    restore();
    w->iterbase += nested.subiters();
    if (spxnested::limitstatus(s) || (takenstatus(s) && nested.trusted(0.5))) w->status = s;
    return nested.rescale();
  }

  // The optimal basis mapped back and installed in place of the crash basis.
  restore();
  scratch<int32_t> st(env, static_cast<int64_t>(n) + m);
  scratch<double> x(env, static_cast<int64_t>(n) + m), d(env, static_cast<int64_t>(n) + m);
  if (st.p == nullptr || x.p == nullptr || d.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  rc = nested.uncrush(st.p, x.p, d.p);
  if (rc != 0) return rc;
  w->iterbase += std::max(1.0, nested.subiters());
  const spxwork *sub = nested.subwork();
  if (sub != nullptr) w->markowitztol = std::max(w->markowitztol, sub->markowitztol);
  nested.release();
  rc = nested.rescale();
  if (rc != 0) return rc;
  int32_t basic = 0;
  for (int32_t j = 0; j < n + m; j++) basic += st[j] >= 0 ? 1 : 0;
  if (basic != m) return 0;
  w->normstate = 0;
  w->nfree = 0;
  if (w->pricerule == 1) w->pricerule = 3;
  w->pivotflag = 0;
  spxsetvstat(w, st.p, spxfactorof<T>(w)->basishead, nullptr);
  w->slackstart = 0;
  *installed = true;
  return 0;
}

template int spxdualaux<double>(ZLVmodel *, int, bool *, workctr *);
template int spxdualaux<long double>(ZLVmodel *, int, bool *, workctr *);

}  // namespace zelvon
