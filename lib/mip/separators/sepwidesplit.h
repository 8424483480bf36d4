// Wide split cuts from single rows. For a row tight at the LP point, the activity p of its
// columns strictly inside their bounds can take only the values its integer columns reach over
// their bounds (plus the range of its continuous inside columns); when none of them is
// compatible with the activity at the point, every integer-feasible point has p <= pi0 or
// p >= pi1 with pi0 < p(x) < pi1, a split on the row whose width may be far above one. The cut
// is the intersection cut of that split along the columns at a bound and the row's slack.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace zelvon {

struct mipsearch;
struct workctr;

// Cut-type code of the wide split cuts.
inline constexpr int32_t CUT_WIDESPLIT = 29;

// A sorted set of reachable values of the shifted integer activity, kept below a window
// [lo, hi]: values that land in the window (within 1e-6) set hit, the smallest value above it is
// kept in above, and reaching 1024 values sets overflow. Values within 1e-10 count once.
struct wsvalues {
  std::vector<double> v;  // ascending, all below lo - 1e-6
  double above = 1e100;
  bool hit = false;
  bool overflow = false;
};

// Adds 0, a, 2a, ..., k a to the set (a > 0) for the window [lo, hi].
void sepwsmultiples(wsvalues *set, std::vector<double> *scratch, int32_t k, double a, double lo,
                    double hi, workctr *work);
// The Minkowski sum of the set with the sorted values b (each at least 0) for the window
// [lo, hi].
void sepwsmerge(wsvalues *set, std::vector<double> *scratch, const std::vector<double> &b,
                double lo, double hi, workctr *work);
// The common divisor of the binary and the integer coefficient lists (realgcdarray on each,
// realgcd of the two; one list's when the other is empty), 0 when there is none.
double sepwsgcd(const double *bin, int32_t nbin, const double *gen, int32_t ngen);

// Scratch of sepwsrow, reused over rows.
struct wsbuffers {
  std::vector<double> gamma;  // per column, 0 between rows
  std::vector<int32_t> touched;
  // The cut the last row gave, as handed to the pool: ncut entries (0 none) <= cutrhs.
  std::vector<int32_t> cutind;
  std::vector<double> cutval;
  int32_t ncut = 0;
  double cutrhs = 0.0;
  std::vector<double> scratch;
  std::vector<double> binw, genw;
  std::vector<std::pair<double, double>> items;     // (step, range)
  std::vector<std::pair<int32_t, double>> bins;     // inside binaries: column, coefficient
  std::vector<int32_t> where;                       // per column its place in bins, else -1
  std::vector<std::pair<int32_t, int32_t>> groups;  // members: place in bins, literal value
  std::vector<int32_t> groupbeg;
  std::vector<int32_t> seen;     // cliques looked at for the row
  std::vector<char> looked;      // per clique: looked at for the row
  std::vector<int32_t> grouped;  // places in bins of the binaries in some group
  std::vector<double> sums;
  std::vector<char> lifted;  // per row entry: lifted into the inside activity
};

// One row sum val x_ind (sense '<' or '=') rhs of the search at x (rank the rank of the row, 0
// for a model row; mark its row mark): files at most one cut in the pool and then raises
// *count. 0 or an error of the pool.
int sepwsrow(mipsearch *search, const double *x, int32_t len, const int32_t *ind, const double *val,
             double rhs, char sense, int32_t rank, int32_t mark, wsbuffers *buf, int32_t *count,
             workctr *work);

// Wide split cuts of the search's rows (those with a binary or general integer column and not
// all coefficient magnitudes equal) and of the LP's cut rows of low rank at x; rowmarks (may be
// null) holds one mark per model row followed by one per LP cut row. *count grows by the cuts
// filed. 0, 10001 or an error of the pool.
int sepwidesplit(mipsearch *search, const double *x, const int32_t *rowmarks, int32_t *count,
                 workctr *work);

}  // namespace zelvon
