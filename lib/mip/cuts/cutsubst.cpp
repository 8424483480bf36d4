// Variable-bound substitution of rows over binary columns.
#include "mip/cuts/cutsubst.h"

#include <cmath>

#include "mip/cuts/mipimplic.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"

namespace zelvon {

namespace {

// Coefficients below this magnitude leave the rewritten row; binaries whose bounds lie closer
// than FIXEDGAP are fixed.
constexpr double TINY = 1e-13;
constexpr double FIXEDGAP = 1e-10;

bool isbinarycol(const char *types, const double *lb, const double *ub, int32_t j) {
  return types[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0;
}

}  // namespace

bool cutvbsubst(const mipsearch *s, const char *types, const double *lb, const double *ub,
                double rhs, double dir, const int32_t *vblo, const int32_t *vbup, int32_t len,
                const int32_t *ind, const double *val, cutsubstscratch &w,
                std::vector<int32_t> *outind, std::vector<double> *outval, double *outrhs,
                double *units) {
  outind->clear();
  outval->clear();
  double b = dir * rhs;
  auto add = [&](int32_t j, double a) {
    if (w.dense[j] == 0.0) w.used.push_back(j);
    // A sum that cancels exactly stays in the list with a value that marks it in use.
    const double v = w.dense[j] + a;
    w.dense[j] = v != 0.0 ? v : 1e-300;
    *units += 6.0;
  };
  bool ok = true;
  for (int32_t t = 0; t < len && ok; ++t) {
    const int32_t j = ind[t];
    const double a = dir * val[t];
    *units += 12.0;
    if (a == 0.0) continue;
    if (isbinarycol(types, lb, ub, j)) {
      add(j, a);
      continue;
    }
    // a x_j >= a * (the bound on the side that lowers the activity).
    const int32_t vb =
        a > 0.0 ? (vblo != nullptr ? vblo[j] : -1) : (vbup != nullptr ? vbup[j] : -1);
    int32_t bin = -1;
    double V = 0.0;
    double c = 0.0;
    if (vb >= 0) mipimplicget(s, vb, &bin, &V, &c);
    if (bin >= 0 && std::fabs(V) < MIP_BNDINFTEST && std::fabs(c) < MIP_BNDINFTEST) {
      b -= a * c;
      add(bin, a * V);
      continue;
    }
    const double bd = a > 0.0 ? lb[j] : ub[j];
    if (std::fabs(bd) >= MIP_BNDINFTEST) {
      ok = false;
      break;
    }
    b -= a * bd;
  }
  for (const int32_t j : w.used) {
    const double a = w.dense[j];
    w.dense[j] = 0.0;
    if (!ok || std::fabs(a) < TINY) continue;
    if (ub[j] - lb[j] <= FIXEDGAP) {
      b -= a * lb[j];
      continue;
    }
    outind->push_back(j);
    outval->push_back(a);
  }
  w.used.clear();
  *outrhs = b;
  if (!ok) {
    outind->clear();
    outval->clear();
  }
  return ok;
}

}  // namespace zelvon
