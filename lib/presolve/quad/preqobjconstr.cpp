// The last quadratic step of the main presolve on the presolved model: the quadratic objective
// into a constraint on an epigraph column, the objective split, the cone form of quadratically
// constrained models, the cone splitting, and the bookkeeping in the transform.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/partable.h"
#include "model/mdlupdate.h"
#include "model/model.h"
#include "model/rowmatrix.h"
#include "nonlinear/nllocal.h"
#include "presolve/core/prefix.h"
#include "presolve/quad/prequad.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
using ovec = std::vector<T, envallocator<T>>;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// Mode 1: the separable convex objective terms of switched columns move into a constraint.
// Which column a binary switches off is not known yet, so no term qualifies and nothing moves.
int movesswitched(ZLVmodel *p, workctr *work) {
  const mdldata *d = p->data;
  charge(work, 4.0 * d->numqnzs);
  return 0;
}

// How many distinct columns of the quadratic constraints are free on both sides.
int32_t freeqccols(ZLVenv *env, const mdldata *d) {
  ovec<uint8_t> seen(static_cast<size_t>(d->numvars), 0, envallocator<uint8_t>(env));
  int32_t count = 0;
  auto visit = [&](int32_t j) {
    if (seen[j] != 0) return;
    seen[j] = 1;
    if (d->lb[j] <= -1e30 && d->ub[j] >= 1e30) ++count;
  };
  for (int32_t i = 0; i < d->numqconstrs; ++i) {
    for (int32_t k = d->qclbeg[i]; k < d->qclbeg[i + 1]; ++k) visit(d->qclind[k]);
    for (int32_t k = d->qcqbeg[i]; k < d->qcqbeg[i + 1]; ++k) {
      visit(d->qcqrow[k]);
      visit(d->qcqcol[k]);
    }
  }
  return count;
}

int run(ZLVmodel *model, ZLVmodel *p, pretrans *t, int32_t b, int c, workctr *work) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  int rc = mdlupdate(p);
  if (rc != 0) return rc;
  const int32_t n0 = p->data->numvars;
  const bool local = nluselocalnlp(p) != 0;
  if (!local && modelhasqobj(p) != 0) {
    if (c == 1) {
      rc = movesswitched(p, work);
    } else if (c == 2) {
      rc = preqobjepigraph(p);
    }
    if (rc != 0) return rc;
    if (par[P_Presolve].i != 0 && par[P_ZELV_PAR_QOBJSPLIT].i != 0) {
      rc = preqobjsplit(p, t, work);
      if (rc != 0) return rc;
    }
  }
  if (!local) {
    // Linearization passes: again after the objective moved into a constraint, once more after
    // a constraint with quadratic terms was re-added.
    int fa = 0, fb = 0;
    rc = preqtermson(model, p, b, &fa, &fb, work);
    if (rc == 0 && fa != 0) rc = preqtermson(model, p, b, &fa, &fb, work);
    if (rc == 0 && fb != 0) {
      rc = preqtermson(model, p, b, &fa, &fb, work);
      if (rc == 0 && (fa != 0 || fb != 0)) rc = ZLV_ERROR_Q_NOT_PSD;
    }
    if (rc != 0) return rc;
  }
  const mdldata *d = p->data;
  int f = d->numqconstrs > 0 ? par[P_PreMIQCPForm].i : 0;
  if (!local) {
    if (d->numsos > 0 || d->numbilinear > 0 || d->numnlconstrs > 0 || d->numnlrows > 0) f = 0;
    if (f == -1) {
      // Without the classification of switched shapes every constraint counts as plain.
      const int32_t m = d->numqconstrs;
      const int32_t free = freeqccols(env, d);
      f = m > 0 && 5.0 * free > static_cast<double>(d->numvars) ? 1 : 0;
    }
    if (f != 0) {
      rc = preqfactorxformon(model, p, t, 1, 1, work);
      if (rc != 0) return rc;
    }
  }
  if (t != nullptr && p->data != nullptr) t->added2 = p->data->numvars - n0;
  const int form = par[P_PreMIQCPForm].i;
  if ((form == 2 || form == -1) && par[P_OptimalityTarget].i != 1 && env->submiplevel == 0) {
    rc = preqsocsplit(p);
    if (rc != 0) return rc;
  }
  rc = statrowmatrix(p);
  if (rc == 0) rc = prerowsbinlast(p, p->data->vtype, work);
  return rc;
}

}  // namespace

int preqobjepigraph(ZLVmodel *p) {
  ZLVenv *env = p->env;
  const mdldata *d = p->data;
  const int32_t nq = d->numqnzs;
  const int32_t n = d->numvars;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  ovec<int> rows(d->qrow, d->qrow + nq, envallocator<int>(env));
  ovec<int> cols(d->qcol, d->qcol + nq, envallocator<int>(env));
  ovec<double> vals(d->qval, d->qval + nq, envallocator<double>(env));
  double lo = 0.0, hi = 0.0;
  for (int32_t k = 0; k < nq; ++k) {
    const int32_t i = rows[k], j = cols[k];
    const double a = i == j ? sqtermbound(i, d->lb, d->ub, vals[k], 1e30)
                            : bilintermbound(i, j, d->lb, d->ub, vals[k], 1e30);
    const double b = i == j ? sqtermbound(i, d->lb, d->ub, -vals[k], 1e30)
                            : bilintermbound(i, j, d->lb, d->ub, -vals[k], 1e30);
    lo = lo <= -1e30 || a <= -1e30 ? -1e30 : lo + a;
    hi = hi >= 1e30 || b <= -1e30 ? 1e30 : hi - b;
  }
  if (lo < -1e8) lo = -1e30;
  if (hi > 1e8) hi = 1e30;
  const double obj = 0.5 * sense;
  const double zlb = lo <= -1e30 ? -1e100 : lo;
  const double zub = hi >= 1e30 ? 1e100 : hi;
  int rc = ZLVaddvars(p, 1, 0, nullptr, nullptr, nullptr, &obj, &zlb, &zub, nullptr, nullptr);
  if (rc == 0) rc = mdlupdate(p);
  if (rc != 0) return rc;
  const int z = n;
  const double minus = -1.0;
  rc = ZLVaddqconstr(p, 1, &z, &minus, nq, rows.data(), cols.data(), vals.data(), '<', 0.0,
                     nullptr);
  if (rc == 0) rc = ZLVdelq(p);
  if (rc == 0) rc = mdlupdate(p);
  return rc;
}

int preqobjtoconstron(ZLVmodel *model, ZLVmodel *presolved, pretrans *trans, int32_t,
                      int32_t b, int c, workctr *work) {
  if (presolved == nullptr) return 0;
  try {
    return run(model, presolved, trans, b, c, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int preqobjtoconstr(ZLVmodel *model, int32_t a, int32_t b, int c, workctr *work) {
  const int rc = preqobjtoconstron(model, model->presolved, model->pretrans, a, b, c, work);
  if (rc != 0) mdlfree(&model->presolved);
  return rc;
}

}  // namespace zelvon
