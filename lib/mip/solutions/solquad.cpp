// Quadratic steps of candidate processing: violations, outer-approximation cuts at candidates
// and the repair of a candidate on the fixed continuous copy.
#include "mip/solutions/solquad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/derived/derived.h"
#include "mip/cuts/cutlist.h"
#include "mip/cuts/cutpool.h"
#include "mip/propagate/bndaux.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepnlrow.h"
#include "mip/solutions/solpolish.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The cutoff a repaired point must beat: a quarter objective step above the cutoff when the
// objective moves on a grid.
double acceptbound(const mipsearch *s) {
  const mipsearch *main = s->main;
  const double g = main->objstep;
  return mipcutoffval(main) + (g > 0.0 ? 0.25 * g : 0.0);
}

}  // namespace

double solqcviol(const mipprob &p, const double *x) {
  double v = 0.0;
  for (int32_t i = 0; i < p.nqc; ++i) v = std::max(v, mipqcviol(p, i, x));
  return v;
}

double solbilviol(const mipprob &p, const double *x) {
  double v = 0.0;
  for (int32_t t = 0; t < p.nbil; ++t) v = std::max(v, bndbilinviol(p, t, x));
  return v;
}

int solquadstep(mipsearch *s, mipnode *node, const double *x, double obj, double checktol,
                int32_t tag, double *out, int *repaired, int *refused, workctr *work) {
  (void)obj;
  *repaired = 0;
  *refused = 0;
  const mipprob &p = s->prob;
  const ZLVenv *env = mipenv(s);
  const double ft = s->feastol;
  const double q = solqcviol(p, x);
  // Quadratic constraints, bilinear rows and function rows of the search.
  const double qall = mipprobqviol(p, x);
  int32_t added = 0;
  if (p.nqc > 0 && q > std::min(1e-6, ft)) {
    const double tol = std::min(std::max(ft, 0.01 * q), 1e-3);
    int rc = sepoa(nullptr, s, x, 2, 1, &added, tol, ft, 0.0, 0, work);
    if (rc != 0) return rc;
  }
  if (added == 0 && !(qall > checktol)) return 0;
  const bool allowed = env->par[P_DualReductions].i != 0 && env->par[P_Heuristics].d != 0.0 &&
                       static_cast<double>(p.m) < 100.0 * p.n;
  if (!allowed) {
    *refused = added > 0 ? 1 : 0;
    return 0;
  }
  // A fixing tried before is not solved again.
  agreeprint print{};
  if (solagreehash(node, s, x, x, 1, &print) == 0) {
    *refused = added > 0 ? 1 : 0;
    return 0;
  }
  // A candidate that gave cuts is polished on the model the hidden parameter names when the
  // search has no products or function rows of its own; otherwise, and for a candidate that
  // gave no cut, on the search's model. A node's LP point that misses the quadratic
  // constraints without giving cuts takes a suboptimal answer too, whatever share of the work
  // the polish took; one that misses only products or function rows stays within that share.
  const int target = added > 0 && p.nbil == 0 && p.nfr == 0
                         ? env->par[P_ZELV_PAR_FIXQCPUSEPRETRANSLP].i
                         : 0;
  const int allowsub = added == 0 && tag == 0 && q > ft ? 1 : 0;
  int ok = 0, tried = 0, status = 0;
  int rc = solpolish(s, x, out, tag, allowsub, target, &ok, &tried, &status, work);
  if (rc == 0 && tried != 0) rc = solagreenote(node, s, 1, print);
  if (rc != 0) return rc;
  if (ok != 0 && mipprobobj(p, out) < acceptbound(s) && mipprobqviol(p, out) < qall) {
    double vio = 0.0, intvio = 0.0;
    mipprobviol(p, out, &vio, &intvio);
    // Without cuts the polished point must also keep the rows and bounds within the violation it
    // removes.
    if (added > 0 || (vio <= std::max(qall, ft) && intvio == 0.0)) {
      *repaired = 1;
      return 0;
    }
  }
  *refused = added > 0 ? 1 : 0;
  return 0;
}

int solquadaccepted(mipsearch *s, const double *x, double obj, double bestbefore,
                    workctr *work) {
  const mipprob &p = s->prob;
  const ZLVenv *env = mipenv(s);
  if (env->par[P_ZELV_PAR_CONVEXCUTSATINC].i == 0 || env->par[P_OACuts].i == 0) return 0;
  if (p.nqc == 0 && p.nbil == 0 && p.nfr == 0) return 0;
  if (!(bestbefore >= MIP_INF ||
        std::fabs(obj - bestbefore) / std::max(std::fabs(bestbefore), 1e-6) > 0.01)) {
    return 0;
  }
  int32_t count = 0;
  if (p.nqc > 0 && solqcviol(p, x) < 1e-9) {
    int rc = sepoa(nullptr, s, x, 4, 0, &count, 1e-9, 0.0, 0.0, 1, work);
    if (rc != 0) return rc;
  }
  if (p.nbil > 0 && solbilviol(p, x) < 1e-9) {
    int rc = sepoa2(nullptr, s, x, &count, 1, work);
    if (rc != 0) return rc;
  }
  // The tangents of the function rows at a point that meets them, forced into the pool; where
  // the search stands for a model with nonlinear rows before their reformulation, the point
  // must meet those too.
  if (p.nfr > 0 && sepnlrowsmaxviol(s, x) < 1e-9) {
    if (solpretrans(s) != nullptr) {
      int pushed = 0;
      double nv = 0.0, qv = 0.0, amount = 0.0;
      int rc = solpretranscheck(s, x, 0, nullptr, &pushed, &nv, &qv, &amount, work);
      if (rc != 0) return rc;
      if (!(nv < 1e-9) || !(qv < 1e-9)) return 0;
    }
    return sepnlrows(nullptr, s, x, 1, &count, 0.0, work);
  }
  return 0;
}

}  // namespace zelvon
