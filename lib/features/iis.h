// The IIS record a model holds after an IIS computation. Least version: the IIS computation is
// not built yet, so no record is ever made; the model store frees what it is given.
#pragma once

#include <cstdint>

#include "model/mdlrec.h"

namespace zelvon {

struct iisresult {
  int32_t minimal;  // the subsystem is minimal
  // One entry per variable (bit 0 lower bound, bit 1 upper bound), per linear constraint, per
  // SOS, per quadratic, per general and per nonlinear constraint, in that order.
  int32_t *flags;
};

// The local IIS computation of a model; not built yet (10024).
int iiscompute(ZLVmodel *model);

}  // namespace zelvon
