// The violation measure of a point: the sum of the violations of the linear rows, quadratic and
// bilinear constraints, the lazy constraints in force and the objective cutoff, or 0 when no
// single violation reaches the feasibility tolerance.
#include "mip/heuristics/norel/heurpointviol.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "model/stats/stats.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Violation of a constraint of the given sense from its slack (right-hand side minus activity).
// Linear rows come in the stored form, where a '>' row is negated and so reads as '<' (pass
// '<'); quadratic and bilinear constraints keep their own sense, and a '>' one is violated when
// its activity lies below the right-hand side.
double senseviol(char sense, double s) {
  if (sense == '=') return std::fabs(s);
  if (sense == '>') return std::max(s, 0.0);
  return std::max(-s, 0.0);
}

}  // namespace

int heurpointviol(ZLVmodel *model, const cutlist *lazy, const double *x, double *total) {
  const mdldata &d = *model->data;
  ZLVenv *env = model->env;
  const int32_t nscratch = std::max({d.numconstrs, d.numqconstrs, d.numbilinear});
  double *s = nullptr;
  if (nscratch > 0) {
    s = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(nscratch)));
    if (s == nullptr) {
      *total = 1e101;
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  double sum = 0.0, mx = 0.0;
  auto add = [&](double v) {
    sum += v;
    mx = std::max(mx, v);
  };
  if (d.numconstrs > 0) {
    statrowslack(model, x, s, 0);
    for (int32_t i = 0; i < d.numconstrs; ++i) add(senseviol(d.sense[i] == '=' ? '=' : '<', s[i]));
  }
  if (d.numqconstrs > 0) {
    statqcslack(model, x, s);
    for (int32_t k = 0; k < d.numqconstrs; ++k) add(senseviol(d.qcsense[k], s[k]));
  }
  if (d.numbilinear > 0) {
    statbilslack(model, x, s);
    for (int32_t k = 0; k < d.numbilinear; ++k) add(senseviol(d.bilinsense[k], s[k]));
  }
  envfree(env, s);
  if (lazy != nullptr) {
    for (int32_t k = 0; k < lazy->count; ++k) {
      const double e = cutviolation(lazy->cuts[k], x);
      mx = std::max(mx, e);
      sum += std::max(e, 0.0);
    }
  }
  const double cutoff = env->par[P_Cutoff].d;
  if (cutoff < 1e100) {
    double obj = 0.0;
    const int rc = statobjvalacc(model, x, &obj);
    if (rc != 0) {
      *total = sum;
      return rc;
    }
    const double e = obj - cutoff;
    sum += std::max(e, 0.0);
    mx = std::max(mx, e);
  }
  *total = mx < env->par[P_FeasibilityTol].d ? 0.0 : sum;
  return 0;
}

}  // namespace zelvon
