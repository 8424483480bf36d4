// Constraint repair by chains of single-column shifts.
#include "mip/heuristics/localsearch/lsshift.h"

#include <cmath>

#include "mip/search/mipprob.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

bool integral(double t) { return t - std::floor(t + LS_ZEROTOL) <= LS_ZEROTOL; }

// Tries the candidate shift (k, t): applied and logged when it passes the acceptance test.
bool trycandidate(const lsmodel &model, heurlspoint &pt, heurlsmovelog *log, double *objchange,
                  int32_t k, double t, workctr *work) {
  if (!(std::fabs(t) > LS_ZEROTOL)) return false;
  if (heurlstest(model, model.lb, model.ub, pt, k, *objchange, t, work) == 0) return false;
  heurlsapply(model, objchange, pt, log, k, t, work);
  return true;
}

// Row r: 1 when it holds or was repaired, 0 when no entry repairs it.
int repairrow(const lsmodel &model, int32_t r, heurlspoint &pt, heurlsmovelog *log,
              double *objchange, workctr *work) {
  const mipprob &p = *model.p;
  const double slack = pt.rowslack[r];
  const bool eq = p.sense[r] == '=';
  if (slack >= -LS_ROWTOL && (!eq || slack <= LS_ROWTOL)) return 1;
  double examined = 0.0;
  int done = 0;
  for (int64_t e = p.rbeg[r]; e < p.rbeg[r + 1] && done == 0; ++e) {
    examined += 1.0;
    const int32_t k = p.rind[e];
    double t = pt.rowslack[r] / p.rval[e];
    if (mipisint(p, k)) {
      if (eq) {
        if (!integral(t)) continue;
      } else {
        t = t >= 0.0 ? std::ceil(t - LS_ZEROTOL) : std::floor(t + LS_ZEROTOL);
      }
    }
    if (trycandidate(model, pt, log, objchange, k, t, work)) done = 1;
  }
  workcharge(work, 15.0 * examined);
  return done;
}

// SOS constraint s: its non-zero members are zeroed in set order until it holds.
int repairsos(const lsmodel &model, int32_t s, heurlspoint &pt, heurlsmovelog *log,
              double *objchange, workctr *work) {
  if (heurlssosviol(model, pt.x, pt.soscount, pt.sosfirst, s, work) == 0) return 1;
  const mipprob &p = *model.p;
  double examined = 0.0;
  int done = 0;
  for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1] && done == 0; ++q) {
    examined += 1.0;
    const int32_t k = p.sosind[q];
    const double xk = pt.x[k];
    if (!(std::fabs(xk) > LS_ZEROTOL)) continue;
    if (!trycandidate(model, pt, log, objchange, k, -xk, work)) continue;
    if (heurlssosviol(model, pt.x, pt.soscount, pt.sosfirst, s, work) == 0) done = 1;
  }
  workcharge(work, 15.0 * examined);
  return done;
}

}  // namespace

void heurlsrepair(double budget, const lsmodel &model, int32_t count, const int32_t *list,
                  heurlspoint &pt, heurlsmovelog *log, double *objchange, workctr *work) {
  const mipprob &p = *model.p;
  log->count = 0;
  const double start = work->work;
  int ok = 1;
  int32_t reached = 0;
  for (int32_t q = 0; q < count && ok != 0; ++q) {
    if (work->work - start >= budget) {
      ok = 0;
      break;
    }
    ++reached;
    const int32_t c = list[q];
    if (c < p.m) {
      ok = pt.rowslack != nullptr ? repairrow(model, c, pt, log, objchange, work) : 0;
    } else if (c - p.m < p.nsos) {
      ok = pt.soscount != nullptr ? repairsos(model, c - p.m, pt, log, objchange, work) : 0;
    } else {
      ok = 0;  // no such constraint in this problem
    }
  }
  workcharge(work, 6.0 * reached);
  // The state goes back to its value on entry; the chain stays in the log.
  for (int32_t k = 0; k < log->count; ++k) {
    heurlsapply(model, nullptr, pt, nullptr, log->cols[k], -log->deltas[k], work);
  }
  workcharge(work, 2.0 * log->count);
  if (ok == 0) log->count = -1;
}

}  // namespace zelvon
