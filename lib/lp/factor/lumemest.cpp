// Memory estimate of a simplex solve: the work area with its vectors and pricing data, plus the
// LU factor's storage (measured when a factor exists, predicted from the fill otherwise).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "lp/factor/lusolve.h"
#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

mdldata *mdlsolvedata(ZLVmodel *model) {
  if (model->derived2 != nullptr) return model->derived2;
  if (model->derived1 != nullptr) return model->derived1;
  return model->data;
}

namespace {

template <typename T>
double lufactorbytes(const lufactor<T> *f, double perentry) {
  double bytes = static_cast<double>(f->storcap - f->stortop + f->storused) * perentry;
  if (f->workblock.block != nullptr) bytes += static_cast<double>(f->workblock.used);
  return bytes;
}

// Predicted bytes of the factor storage from the dimensions and the allocation factor P.
double lufillterm(double m, double n, double z, double p) {
  double g;
  if (m < n) {
    const double r = z / n;
    double f;
    if (m < 500) {
      f = r * r;
    } else if (m < 3000) {
      f = r * std::sqrt(r);
    } else if (m < 10000) {
      const double r125 = r * std::sqrt(std::sqrt(r));
      if (4 * r < m) {
        f = r125 < m / 4 ? r125 : m / 4;
      } else {
        f = r;
      }
    } else {
      f = r;
    }
    g = std::min(f, std::floor(m / 2) + 2) * m;
    return z > 10 * n ? 6 * g + 30 * m * p : 6 * g + 3 * m * z * p / n;
  }
  if (m == 0) {
    g = 100;
  } else {
    const double r = z / m;
    double f;
    if (n < 500) {
      f = r * r;
    } else if (n < 3000) {
      f = r * std::sqrt(r);
    } else if (n < 10000) {
      f = r * std::sqrt(std::sqrt(r));
    } else {
      f = r;
    }
    g = 0.5 * z + std::min(f, std::floor(n / 2)) * n;
  }
  return z > 10 * n ? 6 * g + 30 * m * p : 6 * g + 3 * m * (z + m) * p / (m + n + 1);
}

}  // namespace

double spxmemestimate(ZLVmodel *model) {
  double m, n, z;
  int width;
  const spxwork *work = model->lpwork;
  if (work != nullptr) {
    m = work->m;
    n = work->n;
    z = static_cast<double>(work->nnz);
    width = work->vx.xb != nullptr ? 16 : 8;
  } else {
    const mdldata *data = mdlsolvedata(model);
    if (data == nullptr) return 0;
    m = data->numconstrs;
    n = data->numvars;
    z = static_cast<double>(data->numnzs);
    width = 8;
  }
  const double base = width == 8 ? 455 * m + 154 * n + 52 * z : 655 * m + 226 * n + 52 * z;
  if (work != nullptr && work->factorext != nullptr)
    return base + lufactorbytes(work->factorext, 20);
  if (work != nullptr && work->factor != nullptr) return base + lufactorbytes(work->factor, 12);
  const double p = model->env->par[P_ZELV_PAR_SIMPLEXALLOCS].i;
  // The fill multiplier is the double just above 1.2.
  const double fillmult = 1.2000000000000002;
  return base + 0.1 * std::max(8 * (m + n) + 16 * m, 48 * m) + fillmult * lufillterm(m, n, z, p);
}

}  // namespace zelvon
