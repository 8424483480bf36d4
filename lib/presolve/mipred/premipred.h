// The integer-specific and structure-specific reductions of the main presolve (transitive
// reduction, VUB merging, symmetry, aggregation, coefficient tightening, SOS
// encodings, dual fixing, VUB lifting, disaggregation, derived columns) and the diagonal
// adjustment of quadratic objectives. They are not built yet: each one the driver calls changes
// nothing and reports nothing done. The SOS big-M limits and the piecewise-linear trim are
// real.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct presearch;
struct prewmodel;

int premipaggr(prewmodel *w, ZLVenv *env, presearch *search, int mode, int32_t *count);
void presosbigm(ZLVenv *env, double *sos1, double *sos1b, double *sos2);
// Trims the column's segments to those its bounds reach; a single segment left becomes the
// linear objective (*linear) with its intercept added to *constant. 0.
int prepwltrim(prewmodel *w, ZLVenv *env, int32_t col, double *linear, double *constant);
int presosdual(ZLVenv *env, prewmodel *w, double inf);
int presosbigmenc(ZLVenv *env, prewmodel *w, int restarted, workctr *work);
int preintbnds(ZLVenv *env, prewmodel *w, double inf);
int precoldualfixall(prewmodel *w, ZLVenv *env);
int predualbnd(ZLVenv *env, prewmodel *w, workctr *work);
int predualbnd2(ZLVenv *env, prewmodel *w, workctr *work);
int prevublift(prewmodel *w, ZLVenv *env, workctr *work);
int presparsifymip(ZLVenv *env, prewmodel *w, stopwatch *watch);
int presparsifyaggr(ZLVenv *env, prewmodel *w, stopwatch *watch);
int press2mip(ZLVenv *env, prewmodel *w, stopwatch *watch);
int precoeftight(ZLVenv *env, prewmodel *w, workctr *work);
int precoefint(ZLVenv *env, prewmodel *w, workctr *work);
int prepower(ZLVenv *env, prewmodel *w, workctr *work);
int preqobjbnd(ZLVenv *env, prewmodel *w, workctr *work);
int predualredund(ZLVenv *env, prewmodel *w, stopwatch *watch);
int predualredund2(ZLVenv *env, prewmodel *w, stopwatch *watch);
int prederived(ZLVenv *env, prewmodel *w, stopwatch *watch);
int prederived2(ZLVenv *env, prewmodel *w, stopwatch *watch);
int predominated2(ZLVenv *env, prewmodel *w, stopwatch *watch);
int presmartdisagg(ZLVenv *env, prewmodel *w, stopwatch *watch);
int premergevubs(ZLVenv *env, prewmodel *w, stopwatch *watch);
int precliquerows(ZLVenv *env, prewmodel *w, workctr *work);
int pretransred(ZLVenv *env, prewmodel *w, workctr *work);
int prebigmsos1(ZLVenv *env, prewmodel *w, workctr *work);
int presos1bigm(ZLVenv *env, prewmodel *w, workctr *work);
int preinteqrows(prewmodel *w, ZLVenv *env);
int presymmtrans(ZLVenv *env, prewmodel *w);
int prenlcons(ZLVenv *env, prewmodel *w, int32_t n, int32_t r, int mode);
// *count receives the number of symmetric orbits used (0).
// The derived-column step of the LP presolve (kind-24 records).
int prelpderived(prewmodel *w, ZLVenv *env);
int presymmetry(ZLVenv *env, prewmodel *w, double nodelimit, int mode, int32_t *count, int flag,
                double ratio, double worklimit);
int preqpsdadjust(ZLVmodel *model, workctr *work);

}  // namespace zelvon
