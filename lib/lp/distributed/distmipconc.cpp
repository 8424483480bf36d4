// The concurrent phase of distributed MIP, the worker callback that brings every job's
// incumbents to the user, and the manager's progress line of the node log.
#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/distributed/distmip.h"
#include "runtime/errors.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

double distelapsed(const workctr *limits) {
  return limits != nullptr && limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
}

int distdigits(double x) {
  if (x <= 0) return 1;
  return static_cast<int>(std::ceil(std::log10(x) + 1e-10));
}

double distrampupthreshold(int n, int mode, const double *values, double stop) {
  const int k = static_cast<int>(std::max(2.0, (n + 2) * stop));
  std::vector<double> finished;
  for (int i = 0; i < n; i++)
    if (values[i] < 1e100) finished.push_back(values[i]);
  if (static_cast<int>(finished.size()) < k) return 1e100;
  std::sort(finished.begin(), finished.end());
  return finished[k - 1] + (mode == 1 ? 100.0 : 1e11);
}

// Stand-ins until the phase is built.
void distpicklogjob(ZLVmodel **, int, double *, int *index, double *, int *, int *, double) {
  *index = -1;
}

int distprogressline(ZLVmodel *, zmutex *, ZLVmodel **, int, double *, double, double, double,
                     double, double, double, int *, distlinestate *, int) {
  return 0;
}

int distworkercb(ZLVmodel *, void *, int, void *) { return 0; }

int distmipconcphase(ZLVmodel *model, int, ZLVenv **, ZLVmodel **, double *, double *, int *,
                     double *, double *, double *, int *, int *, double *, double *, int, int,
                     workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Distributed MIP not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
