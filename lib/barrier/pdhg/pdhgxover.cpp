// Crossover around a PDHG run. Concurrent crossover of PDHG outputs while the iteration goes on
// is not built: the preparation records the launch factor and prepares no copy, so the loop
// never launches one, and the hand-off (which acts only on a prepared copy) returns the code as
// it stands. Crossover after the run is the entry's (pdhgsolve) through barrunxover.
#include <cmath>

#include "barrier/pdhg/pdhgwork.h"
#include "env/partable.h"
#include "model/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

int pdhgxsetup(pdhgwork *w, ZLVmodel *model, int haveunscaled, zmutex *) {
  const parslot *par = model->env->par;
  w->savedvtime = par[P_ZELV_PAR_VTIMELIMIT].d;
  w->xfactor = std::pow(10.0, par[P_PDHGCrossover].d);
  w->xstarted = 0;
  w->xdone.store(0, std::memory_order_relaxed);
  w->xwinner = -1;
  w->haveunscaled = haveunscaled;
  w->xcopy = nullptr;
  w->xmax = 0;
  return 0;
}

int pdhgxlaunch(ZLVmodel *, pdhgwork *, workctr *) { return ZLV_ERROR_NOT_SUPPORTED; }

int pdhgxover(pdhgwork *w, ZLVmodel *, int code, workctr *) {
  if (w->xcopy == nullptr) return code;
  return code;
}

void pdhgxfreecopy(pdhgwork *w) { w->xcopy = nullptr; }

}  // namespace zelvon
