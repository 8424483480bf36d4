// Model-class predicates: the optimize dispatch and the attribute handlers classify a model by
// the structure counts of its data and by a few hidden parameters.
#include "runtime/modelclass.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "runtime/memory.h"

namespace zelvon {

namespace {

// A lower bound may exceed its upper bound by this much before the box counts as empty.
inline constexpr double BOUNDONLY_BOXTOL = 1e-10;
// Largest objective change under x -> 1 - x that still counts as symmetric.
inline constexpr double FLIPSYM_TOL = 1e-6;

const mdldata *datatof(const ZLVmodel *model) { return model != nullptr ? model->data : nullptr; }

int intpar(const ZLVmodel *model, parid id) {
  return model->env != nullptr ? model->env->par[id].i : 0;
}

// The discrete parts of a model; general constraints count unless the caller leaves them out.
bool discretecond(const mdldata &d, bool withgencons = true) {
  return d.numintvars > 0 || d.numsos > 0 || d.npwlnonconvex > 0 || d.numbilinear > 0 ||
         (withgencons && d.numgenconstrs > 0) || d.numnlconstrs > 0 || d.extradiscrete != 0 ||
         d.numscenarios > 0 || d.forcedmip != 0 || d.numnlobjterms > 0;
}

// The second-order cones of the model are its 2-norm constraints.
int32_t norm2count(const mdldata &d) { return std::max(d.numnorm2gc, 0) + std::max(d.numcones, 0); }

bool qconscond(const ZLVmodel *model, const mdldata &d) {
  return intpar(model, P_ZELV_PAR_FORCESOCP) != 0 || d.extraquad > 0 || d.numqconstrs > 0 ||
         d.numbilinear > 0 || norm2count(d) > 0;
}

bool quadcond(const ZLVmodel *model, const mdldata &d) {
  return d.numqnzs > 0 || qconscond(model, d) || intpar(model, P_ZELV_PAR_FORCEQP) != 0;
}

bool nlgencond(const ZLVmodel *model, const mdldata &d) {
  return d.numnlgc > 0 || (intpar(model, P_FuncNonlinear) != 0 && d.numfuncnlauto > 0) ||
         d.numfuncnl > 0;
}

bool nlconscond(const ZLVmodel *model, const mdldata &d) {
  return d.numnlconstrs > 0 || d.numnlconstrs2 > 0 || d.numnlrows > 0 || nlgencond(model, d);
}

bool isbinary(const mdldata &d, int j) { return d.vtype != nullptr && d.vtype[j] == 'B'; }

// The structure of a QUBO: the QUBO parameter, quadratic objective terms, no constraints of any
// kind and only integer variables, each binary or within [0, 1] (exactly [0, 1] when strict).
bool qubostructure(const ZLVmodel *model, const mdldata &d, bool strictbounds) {
  if (intpar(model, P_ZELV_PAR_QUBO) == 0 || d.numqnzs == 0) return false;
  if (d.numconstrs > 0 || d.numsos > 0 || d.numqconstrs > 0 || d.numbilinear > 0 ||
      d.numnlconstrs > 0 || d.numgenconstrs > 0) {
    return false;
  }
  if (d.numintvars != d.numvars) return false;
  // Binary columns may carry tightened bounds; the strict form checks them too.
  if (!strictbounds && d.numbinvars == d.numvars) return true;
  for (int j = 0; j < d.numvars; ++j) {
    if (strictbounds ? (d.lb[j] != 0.0 || d.ub[j] != 1.0) : (d.lb[j] < 0.0 || d.ub[j] > 1.0)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int modelismip(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && (d->solveasmip != 0 || discretecond(*d));
}

int modelhasdiscrete(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && discretecond(*d);
}

int modelhasdiscretebeyondgc(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && discretecond(*d, false);
}

int modeliscontinuous(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && d->numintvars <= 0 && d->numsos <= 0 && d->npwlnonconvex <= 0 &&
         d->numgenconstrs <= 0 && d->extradiscrete == 0 && d->numscenarios <= 0;
}

int modelhasqobj(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && (d->numqnzs > 0 || intpar(model, P_ZELV_PAR_FORCEQP) != 0);
}

int modelhasqcons(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && qconscond(model, *d);
}

int modelhasquad(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && quadcond(model, *d);
}

int modelhasnorm2(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && norm2count(*d) > 0;
}

int modelhasgencons(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && d->numgenconstrs > 0;
}

int modelhasnlobj(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && d->numnlobjterms > 0;
}

int modelhasnlexpr(const ZLVmodel *model) {
  const mdldata *d = model != nullptr ? model->data : nullptr;
  return d != nullptr && d->numnlnodes > 0 ? 1 : 0;
}

int modelhasnlgen(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && nlgencond(model, *d);
}

int modelhasnlcons(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && nlconscond(model, *d);
}

int modelhasnonlin(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && (nlconscond(model, *d) || d->numnlobjterms > 0 || quadcond(model, *d));
}

int modelhasqcornl(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && (qconscond(model, *d) || nlconscond(model, *d) || d->numnlobjterms > 0);
}

int modelisqp(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  if (d == nullptr) return 0;
  if (intpar(model, P_ZELV_PAR_FORCEQP) != 0) return 1;
  return d->numqnzs > 0 && d->numqconstrs <= 0 && d->numbilinear <= 0 && !nlconscond(model, *d) &&
         d->numnlobjterms <= 0 && norm2count(*d) <= 0;
}

int modelisqcp(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && !nlconscond(model, *d) && d->numnlobjterms <= 0 && qconscond(model, *d);
}

int modelismultiscen(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && (d->numscenarios > 0 || d->numscenarios2 > 0);
}

int modelisqubo(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  return d != nullptr && qubostructure(model, *d, false);
}

int modelisboundonly(ZLVmodel *model) {
  const mdldata *d = datatof(model);
  if (d == nullptr) return 0;
  if (d->numconstrs > 0 || qconscond(model, *d) || nlconscond(model, *d) || d->numnlobjterms > 0) {
    return 0;
  }
  for (int j = 0; j < d->numvars; ++j) {
    if (!(d->lb[j] - BOUNDONLY_BOXTOL <= d->ub[j])) return 0;
  }
  return 1;
}

int modelisquboflip(ZLVmodel *model, int *flag) {
  *flag = 0;
  const mdldata *d = datatof(model);
  if (d == nullptr || !qubostructure(model, *d, true)) return 0;
  int n = d->numvars;
  // coef[j] is the coefficient of x_j in f(1 - x) - f(x); s is its constant term.
  auto *coef = static_cast<double *>(envcalloc(model->env, n > 0 ? n : 1, sizeof(double)));
  if (coef == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double s = 0.0;
  for (int j = 0; j < n; ++j) {
    double obj = d->obj != nullptr ? d->obj[j] : 0.0;
    coef[j] = -2.0 * obj;
    s += obj;
  }
  for (int64_t k = 0; k < d->numqnzs; ++k) {
    double q = 0.5 * d->qval[k];  // stored values are twice the coefficients
    coef[d->qrow[k]] -= q;
    coef[d->qcol[k]] -= q;
    s += q;
  }
  bool symmetric = std::fabs(s) <= FLIPSYM_TOL;
  for (int j = 0; symmetric && j < n; ++j) symmetric = std::fabs(coef[j]) <= FLIPSYM_TOL;
  envfree(model->env, coef);
  *flag = symmetric ? 1 : 0;
  return 0;
}

int objbndsfinite(ZLVmodel *model, double x) {
  mdldata *d = model != nullptr ? model->data : nullptr;
  if (d == nullptr) return 0;
  if (d->objbndscache == 0 || d->objbndscache == 1) return d->objbndscache;
  int result = 1;
  // The costs are held in minimisation form; the terms' points as the caller gave them.
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  if (d->numbinvars != d->numvars) {
    for (int j = 0; result && j < d->numvars; ++j) {
      if (isbinary(*d, j)) continue;
      double obj = d->obj != nullptr ? d->obj[j] : 0.0;
      if ((obj > 0 && d->lb[j] <= -x) || (obj < 0 && d->ub[j] >= x)) result = 0;
    }
    for (int64_t k = 0; result && k < d->numqnzs; ++k) {
      for (int j : {d->qrow[k], d->qcol[k]}) {
        if (!isbinary(*d, j) && (d->lb[j] <= -x || d->ub[j] >= x)) result = 0;
      }
    }
    if (d->ptcount != nullptr) {
      // A term goes on beyond its end points with the slope of its end pieces: it falls without
      // bound towards an infinite bound where the end piece slopes down that way.
      for (int j = 0; result && j < d->numvars; ++j) {
        const int cnt = d->ptcount[j];
        if (cnt < 2) continue;
        const double *px = d->ptx + d->ptstart[j];
        const double *py = d->pty + d->ptstart[j];
        double first = 0.0;
        double last = 0.0;
        for (int k = 0; k + 1 < cnt; ++k) {
          if (px[k + 1] > px[k]) {
            first = sense * (py[k + 1] - py[k]) / (px[k + 1] - px[k]);
            break;
          }
        }
        for (int k = cnt - 1; k > 0; --k) {
          if (px[k] > px[k - 1]) {
            last = sense * (py[k] - py[k - 1]) / (px[k] - px[k - 1]);
            break;
          }
        }
        if ((d->lb[j] <= -x && first > 0) || (d->ub[j] >= x && last < 0)) result = 0;
      }
    }
  }
  d->objbndscache = result;
  return result;
}

}  // namespace zelvon
