// The start heuristic before presolve and its point builders.
#include "mip/heuristics/heurmipstart.h"

#include <algorithm>
#include <cmath>

#include "runtime/workctr.h"

namespace zelvon {

void heurlockpoint(ZLVmodel *model, double *x, const double *lo, const double *hi, workctr *work) {
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  for (int32_t j = 0; j < n; ++j) {
    // Members of SOS constraints stay at 0, which every SOS constraint allows.
    if (d.colsosbeg != nullptr && d.colsosbeg[j + 1] > d.colsosbeg[j]) {
      x[j] = 0.0;
      continue;
    }
    // Stored rows read "activity <= rhs" ('>' rows negated) or "=": a column whose every entry
    // is positive in an inequality gets no closer to violating any row at its lower bound.
    bool allpos = true, allneg = true;
    const int64_t beg = d.vbeg[j], end = beg + d.vlen[j];
    for (int64_t k = beg; k < end; ++k) {
      if (d.sense[d.vind[k]] == '=') {
        allpos = allneg = false;
        break;
      }
      if (d.vval[k] > 0.0) {
        allneg = false;
      } else {
        allpos = false;
      }
    }
    double v;
    if (end > beg && allpos) {
      v = lo[j];
    } else if (end > beg && allneg) {
      v = hi[j];
    } else if (lo[j] > 0.0 || hi[j] < 0.0) {
      v = std::fabs(lo[j]) <= std::fabs(hi[j]) ? lo[j] : hi[j];
    } else {
      v = 0.0;
    }
    v = std::min(std::max(v, -1e8), 1e8);
    v = std::min(v, hi[j]);
    v = std::max(v, lo[j]);
    const char t = d.vtype != nullptr ? d.vtype[j] : 'C';
    if (t == 'B' || t == 'I' || t == 'N') v = std::floor(v + 0.5);
    x[j] = v;
  }
  workcharge(work, 7.0 * n);
}

}  // namespace zelvon
