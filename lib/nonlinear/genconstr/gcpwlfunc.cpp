// Values and derivatives of the univariate functions for the approximation.
#include "nonlinear/genconstr/gcpwlfunc.h"

#include <algorithm>
#include <cmath>

namespace zelvon {

namespace {

bool isintegral(double b) { return b - std::floor(b + 1e-10) <= 1e-10; }

// x^b guarded at 0 for non-positive exponents and at negative x for fractional ones, clamped
// to [-1e100, 1e100].
double guardpow(double x, double b) {
  double v;
  if (std::fabs(b) <= 1e-10) {
    v = 1.0;
  } else if (isintegral(b)) {
    const int n = static_cast<int>(std::floor(b + 0.5));
    if (n > 0 || std::fabs(x) > 1e-100) {
      v = std::pow(x, n);
    } else {
      v = (x >= 0 || n % 2 == 0) ? 1e100 : -1e100;
    }
  } else if (x <= 0) {
    v = b < 0 ? 1e100 : 0.0;
  } else {
    v = std::pow(x, b);
  }
  return std::clamp(v, -1e100, 1e100);
}

double logistic(double x) {
  if (x > 30) return 1.0;
  if (x < -30) return 0.0;
  return 1.0 / (1.0 + std::exp(-x));
}

}  // namespace

double pwlfunc::val(double x) const {
  switch (kind) {
    case PWLF_POLY: {
      double v = 0;
      for (int32_t i = 0; i < plen; ++i) v = v * x + p[i];
      return v;
    }
    case PWLF_EXP:
      return std::exp(std::min(x, 100.0));
    case PWLF_EXPA:
      return std::pow(a, x);
    case PWLF_LOG:
      if (x < 0) return std::log(-1.0);
      if (x == 0) return -1e100;
      return std::log(std::max(x, 1e-100));
    case PWLF_LOGA: {
      if (x < 0) return std::log(-1.0);
      if (x == 0) return -1e100;
      const double u = std::max(x, 1e-100);
      if (a == 2) return std::log2(u);
      if (a == 10) return std::log10(u);
      if (a == 1) return 0.0;
      return std::log(u) / std::log(a);
    }
    case PWLF_POW:
      return guardpow(x, a);
    case PWLF_SIN:
      return std::sin(x);
    case PWLF_COS:
      return std::cos(x);
    case PWLF_TAN:
      return std::tan(x);
    case PWLF_LOGISTIC:
      return logistic(x);
    default:
      return 0.0;
  }
}

double pwlfunc::d1(double x) const {
  switch (kind) {
    case PWLF_POLY: {
      double v = 0;
      for (int32_t i = 0; i + 1 < plen; ++i) v = v * x + (plen - 1 - i) * p[i];
      return v;
    }
    case PWLF_EXP:
      return std::exp(x);
    case PWLF_EXPA:
      return std::pow(a, x) * std::log(a);
    case PWLF_LOG:
      return 1.0 / std::max(x, 1e-10);
    case PWLF_LOGA:
      return a == 1 ? 0.0 : 1.0 / (std::max(x, 1e-10) * std::log(a));
    case PWLF_POW:
      return a * guardpow(x, a - 1);
    case PWLF_SIN:
      return std::cos(x);
    case PWLF_COS:
      return -std::sin(x);
    case PWLF_TAN: {
      const double c = std::cos(x);
      return 1.0 / std::max(c * c, 1e-10);
    }
    case PWLF_LOGISTIC: {
      const double s = logistic(x);
      return s * (1 - s);
    }
    default:
      return 0.0;
  }
}

double pwlfunc::d2(double x) const {
  switch (kind) {
    case PWLF_POLY: {
      double v = 0;
      for (int32_t i = 0; i + 2 < plen; ++i) {
        v = v * x + static_cast<double>(plen - 1 - i) * (plen - 2 - i) * p[i];
      }
      return v;
    }
    case PWLF_EXP:
      return std::exp(x);
    case PWLF_EXPA: {
      const double l = std::log(a);
      return l * l * std::pow(a, x);
    }
    case PWLF_LOG: {
      const double u = std::max(x, 1e-10);
      return -1.0 / (u * u);
    }
    case PWLF_LOGA: {
      const double u = std::max(x, 1e-10);
      return a == 1 ? 0.0 : -1.0 / (std::log(a) * u * u);
    }
    case PWLF_POW:
      return a * (a - 1) * guardpow(x, a - 2);
    case PWLF_SIN:
      return -std::sin(x);
    case PWLF_COS:
      return -std::cos(x);
    case PWLF_TAN: {
      double c = std::pow(std::cos(x), 3);
      if (std::fabs(c) < 1e-10) c = c < 0 ? -1e-10 : 1e-10;
      return 2 * std::sin(x) / c;
    }
    case PWLF_LOGISTIC: {
      const double s = logistic(x);
      return s * (1 - s) * (1 - 2 * s);
    }
    default:
      return 0.0;
  }
}

}  // namespace zelvon
