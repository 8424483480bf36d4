// Shared numeric routines: next prime (hash table sizes), the pseudo-random generator, integer
// and real greatest common divisors with tolerances, rational approximation, and the minimal
// activities of linear and quadratic rows over variable bounds, summed plainly or with outward
// rounding so that the result is a safe lower bound.
//
// Conventions: a bound at or beyond +-1e30 is infinite; a result of -1e100 means that no finite
// value exists; integers above 1999999999 count as infinite (2000000000 is neutral for intgcd).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// Bound magnitude from which a bound is infinite, and the "no finite value" result.
inline constexpr double ACT_INFBOUND = 1e30;
inline constexpr double ACT_NOBOUND = -1e100;

// Outward rounding: moves v towards -infinity by about one unit in the last place.
inline double rounddown(double v) {
  return v < 0 ? v * 1.0000000000000002 : v * 0.9999999999999998;
}

int32_t nextprime(int32_t n);
int32_t rngint(uint64_t *state);
double rngdbl(uint64_t *state);
double maxabsarray(int32_t n, const double *values);

int32_t intgcd(int32_t a, int32_t b);
double realgcd(double a, double b);
int intmultcheck(int32_t n, const double *values, double x);
double intgcdscaled(int32_t n, const double *values, double x);
int ratapprox(int64_t qmax, int64_t *p, int64_t *q, double x, double lower, double upper);
double realgcdarray(int32_t n, const double *values);
int gcdtree(ZLVenv *env, int32_t n, const double *values, double *out, workctr *wc);

double termbound(int32_t j, const double *lb, const double *ub, double a, double inf);
double sqtermbound(int32_t j, const double *lb, const double *ub, double a, double inf);
double bilintermbound(int32_t i, int32_t j, const double *lb, const double *ub, double a,
                      double inf);
double qtermbound(int32_t i, int32_t j, const double *lb, const double *ub, double a, double inf);

// Minimal activity of the row sum_k val[k]*x*col idx[k]; -1e100 at the first infinite term.
double minactivity(int32_t n, const int32_t *idx, const double *val, const double *lb,
                   const double *ub, workctr *wc, double x);
double minactsafe(int32_t n, const int32_t *idx, const double *val, const double *lb,
                  const double *ub, workctr *wc, double x);
// Sum of the finite minimal terms; *count receives the number of terms with an infinite bound.
double actfinitecount(int32_t n, const int32_t *idx, const double *val, const double *lb,
                      const double *ub, int32_t *count, double x, workctr *wc);
double actfinitesafe(int32_t n, const int32_t *idx, const double *val, const double *lb,
                     const double *ub, int32_t *count, double x, workctr *wc);
// The two outward-rounded forms for a row with linear entries and quadratic terms
// qval[t]*x_qrow[t]*x_qcol[t].
double qrowminact(int32_t nlin, const int32_t *idx, const double *val, int32_t nq,
                  const int32_t *qrow, const int32_t *qcol, const double *qval, const double *lb,
                  const double *ub, workctr *wc, double x);
double qrowactcount(int32_t nlin, const int32_t *idx, const double *val, int32_t nq,
                    const int32_t *qrow, const int32_t *qcol, const double *qval, const double *lb,
                    const double *ub, int32_t *count, double x, workctr *wc);

// 1 when the bounds still allow SOS constraint s of the model to hold.
int sosboundsok(const ZLVmodel *model, int32_t s, const double *lb, const double *ub);

}  // namespace zelvon
