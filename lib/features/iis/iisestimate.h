// The size estimate of an IIS computation: a maximum-likelihood value for the number of IIS
// elements among the current candidates, from the outcomes of recent deletion tests. A test that
// removed a group of s open elements and stayed infeasible says the group held no IIS element;
// one that turned feasible says it held at least one. Under a hypergeometric model of drawing
// the group from the open elements, the estimate maximises the likelihood of the recorded
// outcomes over the integer counts the records allow.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

// One test: candidates before it, group size, open candidates (not confirmed), outcome (3: the
// group left, 2: the group held an IIS element).
struct iistestrec {
  int32_t n, s, u, outcome;
};

// A ring of test records; records held: the capacity once wrapped, else pos + 1.
struct iishistory {
  std::vector<iistestrec> recs;
  int32_t cap = 10000;
  int32_t pos = -1;
  int32_t wrapped = 0;

  int32_t held() const { return wrapped != 0 ? cap : pos + 1; }
  void reset() {
    pos = -1;
    wrapped = 0;
  }
};

// The estimate's state of one pass: record counts, bounds on the count implied by all records
// seen, and the bracket of the last search with its values and slopes.
struct iisestimatestate {
  int64_t removals = 0;
  int64_t lower = -1;
  int64_t upper = -1;
  int64_t bracketlo = -1, brackethi = -1;
  double valuelo = 0, valuehi = 0;
  double slopelo = 0, slopehi = 0;

  void reset() {
    removals = 0;
    lower = upper = bracketlo = brackethi = -1;
    valuelo = valuehi = slopelo = slopehi = 0;
  }
};

// C(b, s) / C(u, s) by Stirling's formula; 1 when s = u.
double iisblockfreeprob(int64_t s, int64_t b, int64_t u);
// One record's log-likelihood term and its derivative with respect to the IIS count, with b the
// removable count n - m.
double iisloglikterm(int64_t s, int64_t b, int64_t u, int32_t outcome);
double iisloglikslopeterm(int64_t s, int64_t b, int64_t u, int32_t outcome);
// Sums over the records of the ring (first = last = -1: all records held).
double iisloglik(int64_t m, const iishistory &ring, int32_t first, int32_t last);
double iisloglikslope(int64_t m, const iishistory &ring, int32_t first, int32_t last);

// Adds the new records to the ring and returns in *estimate the most likely count within
// [lo, hi] (a negative bound means none) and the bounds the records imply. *evaluations gets the
// search iterations spent, *status 2 when the search finished within maxevaluations, 7 when it
// used them all.
void iisestimate(iishistory &ring, const iistestrec *records, int32_t count,
                 iisestimatestate &state, int64_t lo, int64_t hi, int32_t maxevaluations,
                 int64_t *estimate, int32_t *evaluations, int32_t *status);

}  // namespace zelvon
