// Least version of the piecewise-linear segment state: no work area holds one in this build.
#include "lp/pwl/pwlsimplex.h"

#include "zelvon_c.h"

namespace zelvon {

int pwlsegstate(ZLVmodel *) { return ZLV_ERROR_NOT_SUPPORTED; }
void pwlsegstart(ZLVmodel *) {}
void pwlsegsync(ZLVmodel *) {}
int pwlsegerror(const spxwork *) { return 0; }
double pwlsegobjconst(const spxwork *) { return 0.0; }
void pwlsegscale(spxwork *, double, double) {}

}  // namespace zelvon
