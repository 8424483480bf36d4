// The factor-based rewrite of quadratic constraints (and, for a pure cone model, of the
// objective): the analysis that decides for every constraint its kind, shape and completion and
// factors its coupled part, the convexity verdict, and the entry that hands the analysed state
// to the cone construction.
#include <algorithm>
#include <cmath>
#include <new>

#include "barrier/psd/barpsd.h"
#include "env/attrs/attrtable.h"
#include "env/params/partable.h"
#include "model/model.h"
#include "presolve/quad/preqxstate.h"
#include "presolve/transform/pretrans.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Absolute slack for the coefficient, right-hand side and bound tests of the hyperbolic form, and
// for deciding below whether a right-hand side counts as positive.
constexpr double TINY = 1e-10;
constexpr int64_t SEEDOFFSET = 20230202;

bool limitstatus(int s) {
  return s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED || s == ZLV_WORK_LIMIT ||
         s == ZLV_MEM_LIMIT;
}

// The objects come from newcon by placement new, so the destructor is called by hand before the
// memory goes back to the same environment. It also copes with a half-filled state: null entries
// are skipped.
void freestate(ZLVenv *env, preqxstate &s) {
  auto release = [&](preqxcon *c) {
    if (c == nullptr) return;
    preqshapefree(env, c->rec);
    barpsdfree(env, c->work, c->factor);
    c->~preqxcon();
    envfree(env, c);
  };
  release(s.obj);
  s.obj = nullptr;
  for (preqxcon *c : s.cons) release(c);
  s.cons.clear();
}

// Throws instead of returning null; preqfactorxformon turns the exception into the out-of-memory
// code.
preqxcon *newcon(ZLVenv *env) {
  void *p = envmalloc(env, sizeof(preqxcon));
  if (p == nullptr) throw std::bad_alloc();
  return new (p) preqxcon(env);
}

// Factors a term list under the convexity seed; a limit reached inside leaves the presolved
// model's status at that limit and no factor.
int factor(preqxstate &s, preqxcon &c, int objective, int exempt, const int32_t *rows,
           const int32_t *cols, const double *vals, int64_t n, workctr *work) {
  ZLVmodel *q = s.q;
  int64_t oldseed = 0;
  // The fixed seed holds for the factorization only and is put back before rc is looked at, so an
  // error return leaves the model with its own seed too.
  mdlsetseed(q, SEEDOFFSET, &oldseed);
  int32_t zeros = 0;
  int rc = barconqpsd(q, objective, exempt, n, rows, cols, vals, &c.dim, &zeros, &c.work,
                      &c.factor, work);
  mdlsetseed(q, oldseed, nullptr);
  if (rc != 0) {
    // The message of the check stands on the presolved model; the caller reports it.
    char text[ERR_BUFSIZE];
    if (q->env != s.model->env && errorsave(q->env, text, sizeof text)) {
      setmodelerror(s.model, rc, 0, "%s", text);
    }
    return rc;
  }
  // A limit can be reached although rc is 0. The status is then returned like an error code, which
  // makes analyse stop and pass it up.
  if (limitstatus(q->status)) return q->status;
  if (c.work != nullptr || c.factor != nullptr) barpsdrelease(q->env, c.work, c.factor);
  return 0;
}

// The hyperbolic form x + c y - c x y <= 0 (with x >= 0 and y of the sign that c asks).
bool hyperbolic(preqxcon &c, const double *lb, const double *ub) {
  // Expects the "<=" form that analyse builds. Example: linear terms (-2, 1) are swapped to (1,
  // -2), so c = -2; the product coefficient must then be 2, since 2 + (-2) = 0, and both columns
  // need a lower bound of at least 0.
  if (c.qr.size() != 1 || c.lind.size() != 2 || std::fabs(c.rhs) > TINY) return false;
  if (std::fabs(c.lval[0] - 1.0) > TINY) {
    if (std::fabs(c.lval[1] - 1.0) > TINY) return false;
    std::swap(c.lind[0], c.lind[1]);
    std::swap(c.lval[0], c.lval[1]);
  }
  const int32_t x = c.lind[0], y = c.lind[1];
  const double cc = c.lval[1];
  if (std::fabs(c.qv[0] + cc) > TINY || x == y) return false;
  const bool product = (c.qr[0] == x && c.qc[0] == y) || (c.qr[0] == y && c.qc[0] == x);
  if (!product || lb[x] < -TINY) return false;
  if (!((cc < 0 && lb[y] >= -TINY) || (cc >= 0 && ub[y] <= TINY))) return false;
  c.hypc = cc;
  return true;
}

// Fills s.obj and then s.cons in constraint order. The result is 0, an error code, a limit status
// or ZLV_INFEASIBLE. Bounds tightened by one constraint are seen by the ones after it, so the
// order of the loop matters.
int analyse(preqxstate &s, workctr *work) {
  ZLVmodel *q = s.q;
  ZLVenv *env = q->env;
  mdldata *d = q->data;
  const int32_t n = d->numvars;
  const double feastol = s.model->env->par[P_FeasibilityTol].d;
  // One entry more than there are columns, so that index n, the placeholder, stays inside the
  // arrays.
  qxvec<int32_t> deg(n + 1, 0, envallocator<int32_t>(env));
  qxvec<double> dense(n + 1, 0.0, envallocator<double>(env));
  preqauglist aug{};
  aug.placeholder = n;
  // The aug arrays are raw environment memory shared by all constraints, so each return inside the
  // constraint loop must call this first.
  auto freeaug = [&] {
    envfree(env, aug.rows);
    envfree(env, aug.cols);
    envfree(env, aug.vals);
  };
  s.placeholder = n;
  // The objective: private squares go straight into its cone, a coupled part is factored.
  if (s.mode == 0 && d->numqnzs > 0) {
    s.hasobj = true;
    s.obj = newcon(env);
    preqxcon &o = *s.obj;
    o.qr.assign(d->qrow, d->qrow + d->numqnzs);
    o.qc.assign(d->qcol, d->qcol + d->numqnzs);
    o.qv.assign(d->qval, d->qval + d->numqnzs);
    const int32_t cnt = static_cast<int32_t>(o.qr.size());
    // A nonzero result is not an error here: all cnt terms then count as coupled, and the
    // factorization gets the full list.
    if (preqtermshape(1, cnt, o.qr.data(), o.qc.data(), o.qv.data(), deg.data(), s.sq.data(),
                      &o.nc, &o.special, &o.shape) != 0) {
      o.nc = cnt;
      o.special = -1;
      o.shape = 0;
    }
    // nc counts leading terms while special is an index, so special = 5 with nc = 5 raises nc to
    // 6.
    if (o.special >= 0) {
      // A special term of the objective belongs to the coupled part.
      o.nc = std::max(o.nc, o.special + 1);
      o.special = -1;
    }
    if (o.nc > 0) {
      int rc = factor(s, o, 1, 1, o.qr.data(), o.qc.data(), o.qv.data(), o.nc, work);
      if (rc != 0) return rc;
    }
  }
  for (int32_t i = 0; i < d->numqconstrs; ++i) {
    s.cons.push_back(newcon(env));
    preqxcon &c = *s.cons.back();
    // Turns ">" into "<=" by negating everything: -x*x >= -4 is analysed as x*x <= 4.
    const double sign = d->qcsense[i] == '>' ? -1.0 : 1.0;
    for (int32_t p = d->qclbeg[i]; p < d->qclbeg[i + 1]; ++p) {
      if (d->qclval[p] == 0.0) continue;
      c.lind.push_back(d->qclind[p]);
      c.lval.push_back(sign * d->qclval[p]);
    }
    for (int32_t p = d->qcqbeg[i]; p < d->qcqbeg[i + 1]; ++p) {
      if (d->qcqval[p] == 0.0) continue;
      c.qr.push_back(d->qcqrow[p]);
      c.qc.push_back(d->qcqcol[p]);
      c.qv.push_back(sign * d->qcqval[p]);
    }
    c.rhs = sign * d->qcrhs[i];
    c.index = i;
    c.sense = d->qcsense[i] == '=' ? '=' : '<';
    c.name = d->qcname != nullptr ? d->qcname[i] : nullptr;
    // Zero products were dropped above, so an equality whose products are all zero still passes as
    // linear and does not reach the equality error below.
    if (c.qr.empty()) {
      c.kind = QX_LINEAR;
      continue;
    }
    if (d->qcsense[i] == '=') {
      freeaug();
      errdefaulttext(s.model->env, ZLV_ERROR_QCP_EQUALITY_CONSTRAINT);
      return ZLV_ERROR_QCP_EQUALITY_CONSTRAINT;
    }
    if (hyperbolic(c, s.lb.data(), s.ub.data())) {
      c.kind = QX_HYPERBOLIC;
      continue;
    }
    const int32_t cnt = static_cast<int32_t>(c.qr.size());
    const int flag = c.lind.empty() && c.rhs > TINY ? 1 : 0;
    if (preqtermshape(flag, cnt, c.qr.data(), c.qc.data(), c.qv.data(), deg.data(), s.sq.data(),
                      &c.nc, &c.special, &c.shape) != 0) {
      c.nc = cnt;
      c.special = -1;
      c.shape = 0;
    }
    if (c.shape != 0) {
      int32_t count = cnt;
      int32_t nlin = static_cast<int32_t>(c.lind.size());
      // The buffers are reused from constraint to constraint; only the count starts afresh.
      aug.count = 0;
      int rc = preqcompletesq(env, &c.shape, &c.special, s.lb.data(), s.ub.data(), nullptr, c.rhs,
                              &count, &c.nc, s.sq.data(), c.qr.data(), c.qc.data(), c.qv.data(),
                              &nlin, c.lind.data(), c.lval.data(), dense.data(), &c.rec, &aug);
      if (rc != 0) {
        freeaug();
        return rc;
      }
      // Clearing the index also lets the infeasibility test below, which asks for special < 0,
      // apply to this constraint.
      if (c.shape == 0 && c.rec == nullptr) c.special = -1;
      // Copied because the next completion may overwrite the shared buffers.
      if (c.rec != nullptr && c.rec->augmented != 0) {
        c.augr.assign(aug.rows, aug.rows + aug.count);
        c.augc.assign(aug.cols, aug.cols + aug.count);
        c.augv.assign(aug.vals, aug.vals + aug.count);
      }
    }
    if (c.nc > 0 && c.shape <= 2) {
      int rc = 0;
      // With n = 10 the placeholder has index 10, which is a valid column only while numvars is
      // 11. The count is restored before rc is tested, so an error return does not leave the model
      // one column too large.
      if (!c.augr.empty()) {
        // The placeholder column exists only for the factorization.
        d->numvars = n + 1;
        rc = factor(s, c, 0, 0, c.augr.data(), c.augc.data(), c.augv.data(),
                    static_cast<int64_t>(c.augr.size()), work);
        d->numvars = n;
      } else {
        rc = factor(s, c, 0, 1, c.qr.data(), c.qc.data(), c.qv.data(), c.nc, work);
      }
      if (rc != 0) {
        freeaug();
        return rc;
      }
    }
    if (c.rec != nullptr && c.rec->boundspending != 0) {
      preqshaperec &r = *c.rec;
      // Changes only the state's copies of the bounds, and only narrows them. Example: shift 2
      // with lo = -1 and hi = 3 takes [0, 10] to [1, 5]. A negative head means no column, and
      // limits of 1e30 or beyond are ignored.
      auto tighten = [&](int32_t h, double shift, double lo, double hi) {
        if (h < 0) return;
        if (lo > -1e30) s.lb[h] = std::max(s.lb[h], shift + lo);
        if (hi < 1e30) s.ub[h] = std::min(s.ub[h], shift + hi);
      };
      tighten(r.head1, r.shift1, r.lo1, r.hi1);
      tighten(r.head2, r.shift2, r.lo2, r.hi2);
    }
    // A convex form without linear terms is never below 0, so a right-hand side under -feastol
    // cannot be met.
    if (c.special < 0 && c.lind.empty() && c.rhs < -feastol && c.rec == nullptr) {
      freeaug();
      return ZLV_INFEASIBLE;
    }
    // The record's interval from lo2 to hi2 is empty by more than the tolerance.
    if (c.rec != nullptr && c.rec->shape == 5 && c.rec->hi2 + feastol < c.rec->lo2) {
      freeaug();
      return ZLV_INFEASIBLE;
    }
    // Dropped only now because the tests above still read the record; the null keeps freestate
    // from releasing it again.
    if (c.rec != nullptr && c.rec->shape < 3 && c.rec->completed == 0 && c.rec->augmented == 0) {
      preqshapefree(env, c.rec);
      c.rec = nullptr;
    }
  }
  freeaug();
  if (s.obj != nullptr) {
    const preqxcon &o = *s.obj;
    // Terms from nc on never went through the factorization, so their signs are checked here.
    for (size_t k = o.nc; k < o.qr.size(); ++k) {
      if (o.qv[k] < 0) {
        setmodelerror(s.model, ZLV_ERROR_Q_NOT_PSD, 0,
                      "Objective Q not PSD (negative diagonal entry). Set NonConvex parameter to "
                      "-1 or 2 to solve model.");
        return ZLV_ERROR_Q_NOT_PSD;
      }
    }
  }
  return 0;
}

}  // namespace

// Ranges are of activity minus right-hand side. Example: x - y with right-hand side 4, x in [0,
// 10] and y in [1, 3] gives rmin = -4 + 0 - 3 = -7 and rmax = -4 + 10 - 1 = 5. An infinite
// contribution sets the end to -1e100 or 1e100, where it stays whatever later columns add.
void preqrowactrange(const mdldata *d, double *rmin, double *rmax) {
  for (int32_t i = 0; i < d->numconstrs; ++i) rmin[i] = rmax[i] = -d->rhs[i];
  for (int32_t j = 0; j < d->numvars; ++j) {
    const double lo = d->lb[j], hi = d->ub[j];
    for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) {
      const int32_t r = d->vind[p];
      const double a = d->vval[p];
      const double fmin = a > 0 ? lo : hi, fmax = a > 0 ? hi : lo;
      if (rmin[r] > -1e100) rmin[r] = (fmin <= -1e30 || fmin >= 1e30) ? -1e100 : rmin[r] + a * fmin;
      if (rmax[r] < 1e100) rmax[r] = (fmax <= -1e30 || fmax >= 1e30) ? 1e100 : rmax[r] + a * fmax;
    }
  }
}

int preqfactorxformon(ZLVmodel *model, ZLVmodel *presolved, pretrans *trans, int mode, int action,
                      workctr *work) {
  if (presolved == nullptr) return 0;
  ZLVenv *env = presolved->env;
  int rc = mdlupdate(presolved);
  if (rc != 0) return rc;
  mdldata *d = presolved->data;
  // A quadratic objective alone is worth the work only when cones are to be built (action 1) in
  // mode 0.
  if (d->numqconstrs == 0 && !(mode == 0 && d->numqnzs > 0 && action == 1)) return 0;
  preqxstate s;
  s.model = model;
  s.q = presolved;
  s.trans = trans;
  s.mode = mode;
  s.predual = model->env->par[P_PreDual].i;
  s.socpbounds = model->env->par[P_ZELV_PAR_SOCPBOUNDS].i;
  s.n0 = d->numvars;
  if (action == 1) {
    rc = attrbuildtable(presolved);
    if (rc != 0) return rc;
  }
  // The vectors allocate through the environment and throw on failure, so their setup belongs
  // inside the try as well.
  try {
    s.cons = decltype(s.cons)(envallocator<preqxcon *>(env));
    s.lb = qxvec<double>(d->lb, d->lb + d->numvars, envallocator<double>(env));
    s.ub = qxvec<double>(d->ub, d->ub + d->numvars, envallocator<double>(env));
    s.sq = qxvec<int32_t>(static_cast<size_t>(d->numvars) + 1, 0, envallocator<int32_t>(env));
    s.rmin = qxvec<double>(static_cast<size_t>(d->numconstrs), 0.0, envallocator<double>(env));
    s.rmax = qxvec<double>(static_cast<size_t>(d->numconstrs), 0.0, envallocator<double>(env));
    preqrowactrange(d, s.rmin.data(), s.rmax.data());
    rc = analyse(s, work);
    // Cones are built only after the whole analysis has succeeded; with other actions the call
    // yields just the verdict.
    if (rc == 0 && action == 1) rc = preqconebuild(s, work);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  freestate(env, s);
  return rc;
}

// On failure, limit statuses and infeasibility included, the presolved model is freed. It survives
// only when action is -1 and the verdict is a non-convex Q or a quadratic equality.
int preqfactorxform(ZLVmodel *model, int mode, int action, workctr *work) {
  int rc = preqfactorxformon(model, model->presolved, model->pretrans, mode, action, work);
  const bool keep = action == -1 && (rc == ZLV_ERROR_Q_NOT_PSD ||
                                     rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT);
  if (rc != 0 && !keep) mdlfree(&model->presolved);
  return rc;
}

}  // namespace zelvon
