// The root's recheck of the incumbent: a solution found before the root tightened its bounds
// (a start, a point handed down by a restart, an early heuristic) may no longer lie inside
// them. Its projection onto the current bounds, repaired over the rows it breaks, can be a new
// and better point for the search.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurstartrepair.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

int heurincrecheck(mipsearch *s, mipnode *node, const double *x, int32_t source, workctr *work) {
  const mipprob &p = s->prob;
  if (x == nullptr || p.n <= 0) return 0;
  std::vector<double> y;
  try {
    y.assign(x, x + p.n);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const int32_t changed = solstartproject(p, mipcurlb(s), mipcurub(s), y.data());
  workcharge(work, 3.0 * p.n);
  if (changed == 0) return 0;
  double vio = 0.0;
  double intvio = 0.0;
  mipprobviol(p, y.data(), &vio, &intvio);
  if (p.nsos > 0) vio = std::max(vio, mipprobsosmax(p, y.data()));
  const double inttol = mipenv(s)->par[P_IntFeasTol].d;
  if (vio > 1e-6 || intvio > inttol) {
    double obj = 1e101;
    const int rc = heurstartrepair(s, y.data(), &obj, work);
    if (rc != 0) return rc;
    if (!(obj < 1e101)) return 0;
  }
  int improved = 0;
  return solsubmit(s, node, y.data(), source | SOL_REPAIRED, &improved, work);
}

}  // namespace zelvon
