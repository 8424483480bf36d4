#include "features/tune/tunescore.h"

#include <algorithm>
#include <cmath>

namespace zelvon {

double tunepenalised(double x, int k, double relimprove, double absimprove, bool objectivelike) {
  if (x >= TUNE_NOSCORE) return TUNE_NOSCORE;
  const double factor = std::pow(1.0 + relimprove, k);
  const double additive = x + k * absimprove;
  if (objectivelike) return std::min(x + (factor - 1.0) * std::fabs(x), additive);
  return std::min(x * factor, additive);
}

int tunecountercompare(const int32_t *a, const int32_t *b) {
  for (int k = 0; k < TUNE_NUMFAILKINDS; ++k) {
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return 0;
}

void tunesummarise(int n, const double *const quantities[4], double variancepen,
                   tunesummary *out) {
  for (int q = 0; q < 4; ++q) {
    if (n <= 0) {
      out->mean[q] = TUNE_NOSCORE;
      out->largest[q] = TUNE_NOSCORE;
      continue;
    }
    double sum = 0.0;
    double squares = 0.0;
    double largest = quantities[q][0];
    for (int r = 0; r < n; ++r) {
      const double v = quantities[q][r];
      sum += v;
      squares += v * v;
      largest = std::max(largest, v);
    }
    double mean = sum / n;
    if (n > 1 && variancepen > 0.0) {
      const double variance = std::max(0.0, squares / n - mean * mean) * n / (n - 1);
      mean += variancepen * std::sqrt(variance);
    }
    out->mean[q] = mean;
    out->largest[q] = largest;
  }
}

void tunescoresfromsummary(const tunesummary &summary, int metric, double scores[4]) {
  scores[0] = metric == 1 ? summary.largest[0] : summary.mean[0];
  scores[1] = metric == 0 ? summary.mean[1] : summary.largest[1];
  scores[2] = metric == 1 ? summary.largest[2] : summary.mean[2];
  scores[3] = metric == 1 ? summary.largest[3] : summary.mean[3];
}

void tunerunstate(ZLVenv *, tunestate *, tunebatch *, int) {}

void tunerunjudge(ZLVenv *, tunestate *, tuneparamset *, tunebatch *, int, int *) {}

int tunesetcomplete(ZLVenv *, tunestate *, tuneparamset *, tunebatch *) { return 0; }

}  // namespace zelvon
