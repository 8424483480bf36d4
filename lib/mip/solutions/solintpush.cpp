// The integrality push of a candidate: its fractional integer columns move to the neighbouring
// integer that does not raise the objective and keeps every row it touches satisfied.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "mip/propagate/bndaux.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A coefficient not above this counts as zero, a value this close to an integer as integral.
constexpr double ZEROCOEF = 1e-13;
// A row's slack may end this far below zero.
constexpr double SLACKTOL = 1e-10;

inline void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

}  // namespace

int solintpushprob(ZLVenv *env, const mipprob &p, const double *lb, const double *ub,
                   const double *x, double keepnear, double *out, int *moved, double *objchange,
                   workctr *work) {
  *moved = 0;
  *objchange = 0.0;
  if (p.nq > 0 || p.n <= 0) return 0;
  const double near = std::max(ZEROCOEF, keepnear);
  try {
    std::vector<double, envallocator<double>> slack{envallocator<double>(env)};
    // The push keeps the rows' slacks only: a column of a quadratic constraint or a bilinear row
    // stays where it is, or a point that meets those constraints could leave them.
    std::vector<char, envallocator<char>> quad{envallocator<char>(env)};
    if (mipprobhasq(p)) {
      quad.assign(static_cast<size_t>(p.n), 0);
      bndauxnlcols(p, quad.data());
      charge(work, static_cast<double>(p.n + p.nqc + p.nbil + p.nfr));
    }
    for (int32_t j = 0; j < p.n; ++j) {
      charge(work, 4.0);
      if (p.vtype[j] == 'C' || (!quad.empty() && quad[j] != 0)) continue;
      const double v = x[j];
      const double down = std::floor(v);
      const double up = std::ceil(v);
      if (!(v - down > near && up - v > near) || !(v > lb[j] && v < ub[j])) continue;
      if (slack.empty()) {
        // The slacks of the rows at x, computed once at the first column that may move.
        slack.resize(static_cast<size_t>(std::max(p.m, 1)));
        for (int32_t i = 0; i < p.m; ++i) {
          double a = 0.0;
          for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) a += p.rval[k] * x[p.rind[k]];
          slack[i] = p.rhs[i] - a;
        }
        charge(work, 2.0 * static_cast<double>(p.nnz));
      }
      bool canup = up <= ub[j];
      bool candown = down >= lb[j];
      const double c = p.obj[j];
      if (c > ZEROCOEF) canup = false;
      if (c < -ZEROCOEF) candown = false;
      for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1] && (canup || candown); ++k) {
        charge(work, 4.0);
        const int32_t i = p.cind[k];
        if (p.sense[i] == '=') {
          canup = candown = false;
          break;
        }
        const double a = p.cval[k];
        if (canup && slack[i] - a * (up - v) < -SLACKTOL) canup = false;
        if (candown && slack[i] - a * (down - v) < -SLACKTOL) candown = false;
      }
      if (!canup && !candown) continue;
      const double t = canup && candown ? (std::fabs(up) < std::fabs(down) ? up : down) : canup ? up : down;
      if (*moved == 0) {
        std::memcpy(out, x, sizeof(double) * static_cast<size_t>(p.n));
        *moved = 1;
      }
      out[j] = t;
      for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
        charge(work, 3.0);
        slack[p.cind[k]] -= p.cval[k] * (t - v);
      }
      *objchange += c * (t - v);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int solintpush(mipsearch *s, const double *x, double *out, int *moved, double *objchange,
               workctr *work) {
  const bool bounds = s->domain != nullptr && mipdominfeas(s) == 0;
  const double *lb = bounds ? mipcurlb(s) : s->prob.lb;
  const double *ub = bounds ? mipcurub(s) : s->prob.ub;
  // Pool search keeps every integer point it meets: one whose integer columns are integral
  // within IntFeasTol is a solution of its own, which a push across to the other neighbour would
  // replace by another (often one the pool holds already), so that the point itself is lost.
  const mipsearch *main = s->main != nullptr ? s->main : s;
  const double keepnear = main->poolsearchmode >= 2 ? s->inttol : 0.0;
  return solintpushprob(mipenv(s), s->prob, lb, ub, x, keepnear, out, moved, objchange, work);
}

}  // namespace zelvon
