// The barrier statistics block with its memory and time estimates, and the automatic choice of
// solving the dual.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/factor/barblas.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/ipm.h"
#include "runtime/logwriter.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Estimates what a barrier factorization costs in memory and time, logs it, and decides from the
// model's shape whether to solve the dual. Operation counts held in the factor become seconds
// through two speeds that a short benchmark measures on the spot, so the time estimate varies
// between runs. The log routine fetches both estimates before its first line, so a failed estimate
// prints nothing.
constexpr int32_t BENCHDIM = 240;

// Rates of the dense kernel and of indexed scattering on this machine, measured once.
int kernelrates(ZLVenv *env, double ops, double *dense, double *scatter) {
  const int64_t block = int64_t{BENCHDIM} * BENCHDIM;
  double *a = barcalloc<double>(env, 2 * block);
  int32_t *index = baralloc<int32_t>(env, BENCHDIM);
  if (a == nullptr || index == nullptr) {
    envfree(env, a);
    envfree(env, index);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double *c = a + block;
  for (int32_t i = 0; i < BENCHDIM; ++i) index[i] = i;
  // This product is left out of the timing so that one-time costs such as cold caches do not lower
  // the rate. The buffers are zero, so c stays zero however often the product is repeated.
  bargemm('T', 'N', BENCHDIM, BENCHDIM, BENCHDIM, 1.0, a, BENCHDIM, a, BENCHDIM, 1.0, c, BENCHDIM);
  const double limit = ops > 1e11 ? 0.06 : 0.03;
  const double start = walltime();
  int32_t calls = 0;
  double t1 = 0;
  while (calls < 100) {
    bargemm('T', 'N', BENCHDIM, BENCHDIM, BENCHDIM, 1.0, a, BENCHDIM, a, BENCHDIM, 1.0, c,
            BENCHDIM);
    ++calls;
    t1 = walltime() - start;
    if (t1 >= limit) break;
  }
  *dense = 2.0 * calls * 11059200.0 / std::max(t1, 1e-4);
  const double s2 = walltime();
  // The loops make 240 * 240 * 240 = 13,824,000 indexed additions, and the rate counts two
  // operations for each.
  for (int32_t rep = 0; rep < BENCHDIM; ++rep) {
    for (int32_t k = 0; k < BENCHDIM; ++k) {
      double *row = a + static_cast<int64_t>(k) * BENCHDIM;
      for (int32_t t = 0; t < BENCHDIM; ++t) row[index[t]] += c[t];
    }
  }
  *scatter = 27648000.0 / std::max(walltime() - s2, 1e-4);
  envfree(env, a);
  envfree(env, index);
  return 0;
}

}  // namespace

// Tries powers of ten from coarse to fine and takes the first multiple closer than 10% to x, else
// the nearest integer. 1234 fails at 10000 and 1000, then gives 1200. Starting one power above x's
// own lets 96 become 100.
double barroundestimate(double x) {
  // The logarithm of zero is minus infinity, which has no int32_t value; 1e-10 still rounds to 0.
  if (x == 0.0) x = 1e-10;
  const int32_t k = static_cast<int32_t>(std::log10(x));
  double y = x;
  if (k >= 0) {
    bool found = false;
    for (int32_t e = k + 1; e >= 1 && !found; --e) {
      const double p = std::pow(10.0, e);
      const double v = p * std::floor(x / p + 0.5);
      if (std::fabs(v - x) < 0.1 * x) {
        y = v;
        found = true;
      }
    }
  }
  return std::floor(y + 0.5);
}

int barfactorestimate(ZLVmodel *model, barwork *w, barfactor *f, double *memory, double *seconds) {
  ZLVenv *env = model->env;
  const double m = w != nullptr ? w->nrows : f->dim;
  const double n = w != nullptr ? w->ncols : 0;
  if (memory != nullptr) {
    *memory =
        8.0 * static_cast<double>(f->nnz) + 4.0 * static_cast<double>(f->nsubs) + 400.0 * (m + n);
  }
  if (seconds == nullptr) return 0;
  *seconds = 0;
  const double F = f->formops, D = f->denseops, ops = f->ops;
  // Small factorizations keep 0 seconds and skip the benchmark, as does a run with gpuon set.
  if (!((F + D) * 10 + ops > 1e8) || (w != nullptr && w->gpuon != 0)) return 0;
  double r1 = 0, r2 = 0;
  const int rc = kernelrates(env, ops, &r1, &r2);
  if (rc != 0) {
    if (memory != nullptr) *memory = -1;
    *seconds = -1;
    return rc;
  }
  // The factorization term is divided by P but first multiplied by P^0.2, so 16 threads speed it
  // up by 16^0.8, about 9.2. Terms outside that division get no gain from threads.
  const double P = std::max(1, std::min(physicalcores(env), threadcount(env)));
  const double nz = static_cast<double>(f->nnz);
  const double phi = f->groupshare;
  const double annz = w != nullptr ? static_cast<double>(w->nnz) : 0;
  const double c = m + n > 1e7 ? 100 : 50;
  *seconds = (4 * nz + D) / r2 + 10 * annz / r2 +
             ((1 - phi) * F / r2 + phi * F / r1 + std::pow(P, 0.2) * ops / r1 + 10 * nz / r2) / P +
             c * (m + n) / r2;
  return 0;
}

int barstatslog(ZLVmodel *model, barwork *w, barfactor *f) {
  ZLVenv *env = model->env;
  const int32_t output = env->par[P_OutputFlag].i;
  if (!(output > 0 || (output == 0 && env->callback != nullptr))) return 0;
  double bytes = 0, secs = 0;
  const int rc = barfactorestimate(model, w, f, &bytes, &secs);
  if (rc != 0) return rc;
  const bool explicitmatrix = f->source == FACTOR_EXPLICIT;
  logmsg(env, "\n");
  logmsg(env, explicitmatrix ? "Q statistics:\n" : "Barrier statistics:\n");
  if (w != nullptr && w->ndense > 0) logmsg(env, " Dense cols : %d\n", w->ndense);
  if (w != nullptr && w->nfree > 0) logmsg(env, " Free vars  : %d\n", w->nfree);
  if (explicitmatrix) {
    logmsg(env, " Q NZ       : %.3e\n", static_cast<double>(f->mcolstart[f->dim]));
  } else {
    logmsg(env, " AA' NZ     : %.3e\n", static_cast<double>(w != nullptr ? w->aatnnz : 0) / 2);
  }
  // Rounding comes before the choice of unit, so 996 MB becomes 1000 and prints as 1.0 GB. Below
  // 0.5 MB the value is 0 and no memory is printed.
  const double z = barroundestimate(bytes * 1e-6);
  const double nz = static_cast<double>(f->nnz);
  if (z >= 1000) {
    logmsg(env, " Factor NZ  : %.3e (roughly %.1f %s of memory)\n", nz, z * 0.001, "GB");
  } else if (z >= 1) {
    logmsg(env, " Factor NZ  : %.3e (roughly %.0f %s of memory)\n", nz, z, "MB");
  } else {
    logmsg(env, " Factor NZ  : %.3e\n", nz);
  }
  if (explicitmatrix || (w != nullptr && w->gpuon != 0)) {
    logmsg(env, " Factor Ops : %.3e\n", f->ops);
  } else {
    const double t = barroundestimate(secs);
    if (t == 0) {
      logmsg(env, " Factor Ops : %.3e (less than 1 second per iteration)\n", f->ops);
    } else if (t == 1) {
      logmsg(env, " Factor Ops : %.3e (roughly %.0f second per iteration)\n", f->ops, 1.0);
    } else {
      logmsg(env, " Factor Ops : %.3e (roughly %.0f seconds per iteration)\n", f->ops, t);
    }
  }
  logmsg(env, " Threads    : %d\n", f->nthreads);
  return 0;
}

int barpredualchoice(const mdldata *d) {
  const int64_t m = d->numconstrs;
  const int64_t n = d->numvars;
  // With 1000 rows, fewer than 200 columns choose the dual and more than 500 the primal. In
  // between, a model without equalities takes the dual; otherwise free columns must number more
  // than half the equalities, so 40 equalities need 21. The 64-bit counts keep the products from
  // overflowing.
  if (5 * n < m) return 1;
  if (2 * n > m) return 0;
  int64_t eq = 0;
  for (int64_t i = 0; i < m; ++i) eq += d->sense[i] == '=' ? 1 : 0;
  if (eq == 0) return 1;
  int64_t free = 0;
  for (int64_t j = 0; j < n; ++j) free += d->lb[j] <= -1e30 && d->ub[j] >= 1e30 ? 1 : 0;
  return free > 0 && eq < 2 * free ? 1 : 0;
}

}  // namespace zelvon
