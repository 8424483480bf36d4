// Irreducible inconsistent subsystems: the IIS record a model owns after an IIS computation, the
// routing of the computation (the LP certificate driver for continuous models, the deletion
// filter over restricted copies for every model kind) and the search for trivial conflicts.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Element index space of an IIS: variables (their bounds), then linear, SOS, quadratic, general
// and nonlinear constraints. A variable entry holds bit 1 for its lower and bit 2 for its upper
// bound; a constraint entry is 1 for a member.
struct iisresult {
  int32_t minimal;  // the subsystem is minimal
  int32_t *flags;   // one entry per element
  // The force settings the record was computed under (NULL: the model had none, all -1), in
  // the order IISLBForce, IISUBForce, IISConstrForce, IISSOSForce, IISQConstrForce,
  // IISGenConstrForce, IISNLConstrForce.
  int32_t *forces[7];
};

// The number of elements of the model's IIS index space.
int64_t iiselementcount(const ZLVmodel *model);

// The local IIS computation: routes to the LP driver or the general algorithm and stores the
// record on the model. 0 (also after a limit, with a non-minimal record), or an error code.
int iiscompute(ZLVmodel *model);

// The LP certificate driver: one feasibility solve of a copy by the dual simplex, whose proof
// row names the rows and bounds of the IIS. Records a non-minimal result when the proof does
// not come from one basis row, then the deletion filter finishes it.
int iislpdriver(ZLVmodel *model, workctr *limits);

// The general algorithm: forces, trivial conflicts, then deletion passes over constraints and
// bounds, each test a solve of a restricted copy.
int iismain(ZLVmodel *model, workctr *limits);

// A conflict that one bound, one row or two singleton rows show. members (optional candidates)
// over the element space; intmode takes integrality into account. *nbounds and *nconstrs count
// the conflict (both 0 when none); the model status becomes 3 when one is found.
int iistrivial(ZLVmodel *model, int intmode, int32_t *members, const int32_t *candidates,
               int *nbounds, int *nconstrs);

// Frees the model's IIS record with its force copies.
void iisfreerecord(ZLVmodel *model);

}  // namespace zelvon
