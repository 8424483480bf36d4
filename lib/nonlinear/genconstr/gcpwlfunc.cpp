// Values and derivatives of the univariate functions for the approximation.
#include "nonlinear/genconstr/gcpwlfunc.h"

#include "nonlinear/expr/nlfunc.h"

namespace zelvon {

double pwlfunc::val(double x) const { return nlfuncval(kind, plen, p, x, a); }
double pwlfunc::d1(double x) const { return nlfuncderiv(kind, plen, p, x, a); }
double pwlfunc::d2(double x) const { return nlfuncderiv2(kind, plen, p, x, a); }

}  // namespace zelvon
