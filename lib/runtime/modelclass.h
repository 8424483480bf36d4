// Predicates that classify a model by the structure of its data (MIP, QP, QCP, nonlinear, ...).
// Each answers 0 or 1; a NULL model or model data answers 0.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

int modelismip(ZLVmodel *model);
int modelhasdiscrete(ZLVmodel *model);
// modelhasdiscrete without the general constraints, which presolve translates.
int modelhasdiscretebeyondgc(ZLVmodel *model);
int modeliscontinuous(ZLVmodel *model);
int modelhasqobj(ZLVmodel *model);
int modelhasqcons(ZLVmodel *model);
int modelhasquad(ZLVmodel *model);
int modelhasnorm2(ZLVmodel *model);
int modelhasgencons(ZLVmodel *model);
int modelhasnlobj(ZLVmodel *model);
// 1 when the model data's nonlinear expressions hold at least one node.
int modelhasnlexpr(const ZLVmodel *model);
int modelhasnlgen(ZLVmodel *model);
int modelhasnlcons(ZLVmodel *model);
int modelhasnonlin(ZLVmodel *model);
int modelhasqcornl(ZLVmodel *model);
int modelisqp(ZLVmodel *model);
int modelisqcp(ZLVmodel *model);
int modelismultiscen(ZLVmodel *model);
int modelisqubo(ZLVmodel *model);
int modelisboundonly(ZLVmodel *model);

// *flag = 1 when the model is a QUBO over columns with bounds exactly 0 and 1 whose objective is
// unchanged by x -> 1 - x. 0 or 10001.
int modelisquboflip(ZLVmodel *model, int *flag);

// 1 when the objective is bounded over the box with every infinite-ish bound at magnitude x;
// cached in the model data until the model changes.
int objbndsfinite(ZLVmodel *model, double x);

}  // namespace zelvon
