// The polish of a candidate on a fixed copy and the pre-translation model's check and push (see
// solpolish.h).
#include "mip/solutions/solpolish.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/derived/derived.h"
#include "lp/cleanup/lpnlcleanup.h"
#include "mip/cuts/cutlist.h"
#include "mip/cuts/cutpool.h"
#include "mip/propagate/bndaux.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/statviolation.h"
#include "nonlinear/dag/nlauxcols.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nldefvarpush.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "presolve/transform/pretrans.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

using dvec = std::vector<double, envallocator<double>>;

constexpr double UNDEF = 1e101;

// Room for a point of any of the column spaces a candidate passes through.
size_t widthof(const mipsearch *s) {
  const mipsearch *top = miprunsearch(s->main);
  return static_cast<size_t>(std::max({s->prob.n, s->main->prob.n, top->prob.n, 1}));
}

// Whether the polish statistics let the pre-translation model be the target: few attempts so
// far, or failures in less than half of them, or few failures at all.
bool pretransallowed(const mipsearch *s) {
  const int32_t tries = s->qpolishtries;
  const int32_t fails = s->qpolishfails;
  return (fails <= 1999999999 && tries < 5) || fails < tries / 2 || fails < 10;
}

bool lazyok(const mipsearch *s, const double *x) {
  const cutpool *pool = s->main->pool;
  return pool == nullptr || pool->lazy.count == 0 ||
         cutlistviolated(&pool->lazy, 0, x, s->feastol) == 0;
}

}  // namespace

ZLVmodel *solpretrans(const mipsearch *s) {
  const mipsearch *top = miprunsearch(s->main);
  if (top == nullptr || top->model == nullptr) return nullptr;
  ZLVmodel *pre = top->model->linkedcopy;
  if (pre == nullptr || pre->data == nullptr || pre->data->numvars > top->prob.n) return nullptr;
  const mdldata &d = *pre->data;
  if (d.numnlrows > 0 || d.numbilinear > 0) return pre;
  // A copy whose only nonlinear parts are quadratic constraints stands for the model when the
  // model the user gave has quadratic or nonlinear constraints of its own: a point must then
  // meet those quadratic constraints as the copy holds them (the search's own, after restarts
  // and the reformulations, may differ from them).
  ZLVmodel *user = const_cast<ZLVmodel *>(top->unpresolved);
  if (d.numqconstrs > 0 && user != nullptr && modelhasqcornl(user) != 0) return pre;
  return nullptr;
}

int solpretransviol(ZLVmodel *pre, const double *xp, double *nv, double *qv) {
  *nv = 0.0;
  *qv = 0.0;
  int rc = nlrowmaxviol(pre, xp, nv, nullptr);
  if (rc != 0) return rc;
  double q = 0.0, b = 0.0;
  int32_t index = -1;
  if (pre->data->numqconstrs > 0) statqcmaxvio(pre, xp, &q, &index);
  if (pre->data->numbilinear > 0) statbilmaxvio(pre, xp, &b, &index);
  *qv = std::max({q, b, 0.0});
  return 0;
}

int solpretransdown(mipsearch *s, const double *x, double *xp) {
  return miprununcrush(s->main, x, xp);
}

int solpretransup(mipsearch *s, const double *xp, const double *x, double *out, int *ok,
                  workctr *work) {
  *ok = 0;
  ZLVmodel *pre = solpretrans(s);
  if (pre == nullptr) return 0;
  mipsearch *main = s->main;
  const mipsearch *top = miprunsearch(main);
  ZLVmodel *pm = top->model;
  ZLVenv *env = mipenv(main);
  const int32_t npre = pre->data->numvars;
  const int32_t ntop = top->prob.n;
  try {
    dvec base(widthof(s), 0.0, envallocator<double>(env));
    dvec y(widthof(s), 0.0, envallocator<double>(env));
    int rc = miprununcrush(main, x, base.data());
    if (rc != 0) return rc;
    std::copy(base.begin(), base.begin() + ntop, y.begin());
    std::copy(xp, xp + npre, y.begin());
    // The columns the reformulation added for the operators of the expressions take their values
    // from the expressions at the new point.
    const pretrans *t = top->trans;
    const auto *map = t != nullptr ? static_cast<const int32_t *>(t->nlcrushdata) : nullptr;
    if (map != nullptr) {
      for (int32_t k = 0; k < t->nlcrushcount; ++k) {
        const int32_t c = map[k];
        if (c >= npre && c < ntop) y[static_cast<size_t>(c)] = UNDEF;
      }
      rc = nlrowfillaux(env, pm, y.data(), map);
      if (rc != 0) return rc;
      for (int32_t c = npre; c < ntop; ++c) {
        if (y[static_cast<size_t>(c)] == UNDEF) y[static_cast<size_t>(c)] = base[static_cast<size_t>(c)];
      }
    }
    rc = nldefvarpush(pm, y.data());
    if (rc != 0) return rc;
    if (top == main) {
      std::copy(y.begin(), y.begin() + main->prob.n, out);
      *ok = 1;
      return 0;
    }
    int incomplete = 0;
    rc = mipruncrush(main, y.data(), out, &incomplete, work);
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
    *ok = rc == 0 && incomplete == 0 ? 1 : 0;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int solpretranscheck(mipsearch *s, const double *x, int allowpush, double *out, int *pushed,
                     double *nv, double *qv, double *amount, workctr *work) {
  *pushed = 0;
  *nv = 0.0;
  *qv = 0.0;
  *amount = 0.0;
  ZLVmodel *pre = solpretrans(s);
  if (pre == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const double ft = s->feastol;
  try {
    dvec xp(widthof(s), 0.0, envallocator<double>(env));
    int rc = solpretransdown(s, x, xp.data());
    if (rc == 0) rc = solpretransviol(pre, xp.data(), nv, qv);
    if (rc != 0 || allowpush == 0 || !(*nv > ft) || *nv >= 1e100) return rc;
    // The defined variables of the pre-translation model take the values of their expressions.
    rc = nldefvarpush(pre, xp.data(), amount);
    double nv2 = 0.0, qv2 = 0.0;
    if (rc == 0) rc = solpretransviol(pre, xp.data(), &nv2, &qv2);
    if (rc != 0 || nv2 > ft || qv2 > ft) return rc;
    int ok = 0;
    rc = solpretransup(s, xp.data(), x, out, &ok, work);
    if (rc != 0 || ok == 0) return rc;
    // The pushed point replaces x only when it is no worse in the search's own problem.
    const mipprob &p = s->prob;
    const double o = mipprobobj(p, x);
    const double opushed = mipprobobj(p, out);
    double v = 0.0, iv = 0.0, vp = 0.0, ivp = 0.0;
    mipprobviol(p, x, &v, &iv);
    mipprobviol(p, out, &vp, &ivp);
    if (!(opushed <= o + 1e-10 * (1.0 + std::fabs(o))) || !(vp <= std::max(v, ft)) ||
        !(ivp <= std::max(iv, s->inttol))) {
      return 0;
    }
    *pushed = 1;
    *nv = nv2;
    *qv = qv2;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int solpolish(mipsearch *s, const double *x, double *out, int32_t tag, int allowsub, int target,
              int *ok, int *tried, int *status, workctr *work) {
  *ok = 0;
  *tried = 0;
  *status = 0;
  mipsearch *main = s->main;
  if (allowsub == 0 && s->qpolishwork > 0.2 * main->totalwork + 1e8) return 0;
  ZLVmodel *pre = solpretrans(s);
  if (target == -1) target = pre != nullptr && pretransallowed(s) ? 1 : 0;
  if (target == 1 && pre == nullptr) target = 0;
  const mipprob &p = s->prob;
  ZLVmodel *form = target == 1 ? pre : s->model;
  if (form == nullptr || form->data == nullptr) return 0;
  if (target == 0 && form->data->numvars != p.n) return 0;
  ZLVenv *env = mipenv(s);
  const double ft = s->feastol;
  dvec xp{envallocator<double>(env)};
  dvec cx{envallocator<double>(env)};
  try {
    xp.assign(widthof(s), 0.0);
    cx.assign(std::max(widthof(s), static_cast<size_t>(std::max(form->data->numvars, 1))), 0.0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const double *point = x;
  if (target == 1) {
    const int rc = solpretransdown(s, x, xp.data());
    if (rc != 0) return rc;
    point = xp.data();
  }
  // The fixed copy: one with nonlinear rows keeps them and is solved locally by the nonlinear
  // barrier; the others are continuous copies with one column of every non-convex product
  // fixed too.
  const bool nonlinear = form->data->numnlrows > 0;
  ZLVmodel *copy = nullptr;
  const int32_t busy = form->busy;
  form->busy = 0;
  int rc = nonlinear ? lpnlfixedcopy(form, point, &copy) : dercopyfix(form, point, 0, &copy);
  form->busy = busy;
  if (rc == ZLV_ERROR_NOT_SUPPORTED || rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0 || copy == nullptr) return rc;
  ++s->qpolishtries;
  *tried = 1;
  const double before = work != nullptr ? work->work : 0.0;
  ZLVenv *cenv = copy->env;
  parsetinternalint(cenv, P_OutputFlag, -1);
  parsetinternalint(cenv, P_Method, 2);
  parsetinternalint(cenv, P_Threads, 1);
  parsetinternalint(cenv, P_MIQCPMethod, 0);
  parsetinternalint(cenv, P_ZELV_PAR_DUMP, 0);
  parsetinternalint(cenv, P_NonConvex, 1);
  if (s->qpolishtrouble > 0) parsetinternalint(cenv, P_BarHomogeneous, 1);
  if (nonlinear) {
    // The local solve starts from the candidate.
    const int32_t nc = copy->data->numvars;
    for (int32_t j = 0; j < nc; ++j) cx[static_cast<size_t>(j)] = point[j];
    rc = ZLVsetdblattrarray(copy, "PStart", 0, nc, cx.data());
    if (rc == 0) rc = ZLVupdatemodel(copy);
  }
  const double acceptvio = 100.0 * std::min(ft, 1e-6);
  // The polish of a node's LP point (tag 0) is heuristic work of the search: its solves run in
  // the heuristics' phase, in place of the phase that runs here, so each tick counts once. Every
  // polish also counts on the polish's own work (the share limit above).
  std::optional<mipswphase> heurphase;
  if (tag == 0 && work != nullptr) heurphase.emplace(mipctrs(s).watch, MIPSW_HEUR, work);
  for (int attempt = 0; attempt < 3 && rc == 0 && *ok == 0; ++attempt) {
    if (attempt == 1) {
      // After numeric trouble: the homogeneous form switched when the parameter was left at its
      // default, then careful numerics.
      if (env->par[P_BarHomogeneous].i != -1) continue;
      parsetinternalint(cenv, P_BarHomogeneous, cenv->par[P_BarHomogeneous].i == 1 ? 0 : 1);
    } else if (attempt == 2) {
      parsetinternalint(cenv, P_NumericFocus, 2);
    }
    rc = nonlinear ? lpnllocalsolve(s->model, copy, work) : optsolve(copy, work);
    if (rc != 0) break;
    const int32_t st = copy->status;
    *status = st;
    if (st == ZLV_NUMERIC) {
      ++s->qpolishtrouble;
      continue;
    }
    // The local solve of a nonlinear copy ends locally optimal: its answer is as good as an
    // optimal one here, where only a feasible point below the cutoff counts.
    const bool solved = st == ZLV_OPTIMAL || (nonlinear && st == ZLV_LOCALLY_OPTIMAL);
    if (!solved && !(allowsub != 0 && st == ZLV_SUBOPTIMAL)) break;
    const int32_t nc = copy->data->numvars;
    if (ZLVgetdblattrarray(copy, "X", 0, nc, cx.data()) != 0) break;
    // The copy's own measure of its answer: bounds and every constraint class it holds,
    // nonlinear rows included.
    double vio = 0.0;
    rc = ZLVgetdblattr(copy, "MaxVio", &vio);
    if (rc != 0) break;
    bool good = vio <= acceptvio;
    if (good && target == 1) {
      int mapped = 0;
      rc = solpretransup(s, cx.data(), x, out, &mapped, work);
      if (rc != 0) break;
      good = mapped != 0;
    } else if (good) {
      std::copy(cx.begin(), cx.begin() + p.n, out);
    }
    if (good) {
      // On the search's model the integer columns of the search take their exact integers. The
      // answer of the pre-translation model is left as it is: its integer columns were fixed
      // at integers, and a column the search treats as integral that that model leaves
      // continuous may need the copy's value for the model's nonlinear rows.
      if (target == 0) {
        for (int32_t j = 0; j < p.n; ++j) {
          if (p.vtype[j] != 'C') out[j] = std::floor(out[j] + 0.5);
        }
      }
      good = lazyok(s, out) && (target == 1 || mipprobqviol(p, out) <= 100.0 * ft);
    }
    if (good) {
      *ok = 1;
    } else if (solved) {
      // An answer the copy calls optimal that does not hold is numeric trouble too.
      ++s->qpolishtrouble;
    } else {
      break;
    }
  }
  heurphase.reset();
  mdlfree(&copy);
  if (work != nullptr) s->qpolishwork += work->work - before;
  if (*ok == 0 && target == 1) ++s->qpolishfails;
  // A solve that fails leaves the candidate as it was.
  return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
}

}  // namespace zelvon
