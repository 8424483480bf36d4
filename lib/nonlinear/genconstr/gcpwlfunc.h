// The univariate function of one function constraint as the approximation sees it: kind,
// coefficients (POLY, highest degree first) and parameter a, with its value and first and
// second derivative.
#pragma once

#include <cstdint>

namespace zelvon {

// The function kinds (numbered as the general-constraint kinds).
inline constexpr int32_t PWLF_POLY = 9;
inline constexpr int32_t PWLF_EXP = 10;
inline constexpr int32_t PWLF_EXPA = 11;
inline constexpr int32_t PWLF_LOG = 12;
inline constexpr int32_t PWLF_LOGA = 13;
inline constexpr int32_t PWLF_POW = 14;
inline constexpr int32_t PWLF_SIN = 15;
inline constexpr int32_t PWLF_COS = 16;
inline constexpr int32_t PWLF_TAN = 17;
inline constexpr int32_t PWLF_LOGISTIC = 18;

struct pwlfunc {
  int32_t kind = 0;
  int32_t plen = 0;
  const double *p = nullptr;
  double a = 0.0;

  double val(double x) const;
  double d1(double x) const;
  double d2(double x) const;
};

}  // namespace zelvon
