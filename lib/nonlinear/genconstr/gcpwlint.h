// Shared pieces of the piecewise-linear encoding and the function approximation: their fixed
// distances and the bound steps on the working model.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "model/update/pending.h"
#include "nonlinear/genconstr/gcpwl.h"
#include "nonlinear/genconstr/gcpwlfunc.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"

namespace zelvon {

// Breakpoints whose x differ by at most this count as one x (a vertical jump).
inline constexpr double GCPWL_SAMEX = 1e-6;
// The x of a ray end when runs of equal x are searched: beyond any breakpoint.
inline constexpr double GCPWL_HUGE = 1e300;

// ZELV_PAR_INFBOUND of the working model (of the environment when the model has none).
double pwlinfbound(const ZLVenv *env, const prewmodel *w);

// Raises the lower bound of column j to v (lowers the upper bound to v): with FeasibilityTol
// a contradiction sets *infeasible and w->infcol and returns false; otherwise the bound is
// stored (rounded for integer columns) with the activities, the counter and the change queue
// updated, and true is returned.
bool pwlraiselb(ZLVenv *env, prewmodel *w, int32_t j, double v, int32_t *infeasible);
bool pwllowerub(ZLVenv *env, prewmodel *w, int32_t j, double v, int32_t *infeasible);

// Sets the error of the working model's model (of the environment without one), forced.
void pwlerror(ZLVenv *env, prewmodel *w, int code, const char *message);

template <class T>
using pwlvec = std::vector<T, envallocator<T>>;

// Where placed points go: growable vectors, fixed arrays of cap entries (later points are only
// counted), or nowhere (count only).
struct pwlsink {
  pwlvec<double> *vx = nullptr;
  pwlvec<double> *vy = nullptr;
  double *ax = nullptr;
  double *ay = nullptr;
  int64_t cap = 0;
  int64_t n = 0;

  void put(double x, double y) {
    if (vx != nullptr) {
      vx->push_back(x);
      vy->push_back(y);
    } else if (ax != nullptr && n < cap) {
      ax[n] = x;
      ay[n] = y;
    }
    ++n;
  }
};

// One function constraint as the approximation reads it.
struct gcfuncdef {
  int32_t kind = 0;
  int32_t xvar = -1;
  int32_t yvar = -1;
  double a = 0.0;
  int32_t plen = 0;
  const double *p = nullptr;
  int32_t funcpieces = 0;
  double funcpiecelength = 0.0;
  double funcpieceerror = 0.0;
  double funcpieceratio = -1.0;
};

// Error-driven placement over [lb, ub] (see gcpwlerrpoints).
int pwlerrplace(ZLVenv *env, prewmodel *w, const pwlfunc &f, bool relative, double r, double error,
                double lb, double ub, double ylo, double yup, pwlsink *out);
// Equal-length placement of pieces of length len over [lo, hi]: with r < 0 points on the
// function (split at a pole strictly inside, given by pole, or none when pole is NaN), else the
// tangent construction mixed by r.
void pwleqplace(const pwlfunc &f, double lo, double hi, double len, double pole, pwlsink *out);
void pwleqtangent(const pwlfunc &f, double lo, double hi, double len, double r, pwlsink *out);

// The function branch of the translation on one constraint (see gcencodefunc).
int pwlfuncencode(ZLVenv *env, prewmodel *w, const gcfuncdef &c, const gcpwlshared &shared,
                  mdlpendcols *cols, mdlpendrows *rows, mdlpendsos *sos, int32_t *infeasible);
// The piece budget over the definitions (see gcpwlbudget); counts (when given) receives the
// point estimate of each definition (0 for those without an approximation).
int pwlbudget(ZLVenv *env, prewmodel *w, const gcfuncdef *defs, int32_t ndefs, gcpwlshared *shared,
              int64_t *counts);

}  // namespace zelvon
