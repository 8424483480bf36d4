// The crossover start basis: start statuses of every variable from the interior point, the
// basis candidates (variables with a nearly zero interior dual), the dual threshold of the dual
// push, the density filter, and the independence test that chooses the basis among them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "lp/crossover/xowork.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

// Sorts the variables of an interior point into start statuses and basis candidates, then makes a
// basis from the candidates. xocandidates first writes vstat and the list, then widens or trims
// the list towards the row count m and drops overly dense columns. xostartbasis takes that list,
// in the order left here, and either installs its first m entries directly or asks lpindepbasis
// for an independent subset. The sparsefl result links the two by ruling out the automatic LU
// choice. Fixed variables never become candidates.
void xocandidates(spxwork *work, const double *x, const double *d, const int32_t *mark,
                  int32_t *list, xocandresult *out) {
  const int32_t n = work->n, m = work->m;
  const parslot *par = work->env->par;
  const double ftol = par[P_FeasibilityTol].d;
  const double otol = par[P_OptimalityTol].d;
  const double fixtol = par[P_ZELV_PAR_FIXTOL].d;
  // A negative ZELV_PAR_FIXTOL leaves 0, so only columns with no room between their bounds count
  // as fixed.
  const double ft = fixtol < 0 ? 0.0 : std::min(ftol, fixtol);
  const double inf = work->infbound;
  int32_t count = 0;
  for (int32_t j = 0; j < n; j++) {
    const double l = work->lb[j], u = work->ub[j], xj = x[j];
    if (u - l <= ft) {
      work->vstat[j] = VSTAT_FIXED;
      continue;
    }
    if (std::fabs(d[j]) < otol && (mark == nullptr || mark[j] == 0)) list[count++] = j;
    if (xj < l + ftol) {
      // In a narrow range the value can be near both bounds; a negative reduced cost then decides
      // for the upper one.
      work->vstat[j] = xj > u - ftol && d[j] < 0 ? VSTAT_UPPER : VSTAT_LOWER;
    } else if (xj > u - ftol) {
      work->vstat[j] = VSTAT_UPPER;
    } else {
      work->vstat[j] = VSTAT_FREE;
    }
  }
  for (int32_t i = 0; i < m; i++) {
    const int32_t v = n + i;
    if (work->rowsense[i] == '=') {
      work->vstat[v] = VSTAT_FIXED;
      continue;
    }
    if (std::fabs(d[v]) < otol) list[count++] = v;
    work->vstat[v] = x[v] >= ftol ? VSTAT_FREE : VSTAT_LOWER;
  }
  double thresh = otol;
  int densefl = 0;
  if (count < 0.95 * m) {
    // Too few: the variables whose dual lies just above the tolerance join, nearest first.
    std::vector<double> key;
    const int32_t before = count;
    for (int32_t v = 0; v < n + m; v++) {
      if (work->vstat[v] == VSTAT_FIXED) continue;
      const double a = std::fabs(d[v]);
      if (a >= otol && a < 256 * otol && (v >= n || mark == nullptr || mark[v] == 0)) {
        list[count++] = v;
        key.push_back(-a);
      }
    }
    const int32_t extra = count - before;
    // Take m = 1000 and 900 candidates. 17 extras are below 2 percent and are dropped; 100 are all
    // kept. With 300 the list is cut to 1050, keeping the 150 smallest duals, and the threshold
    // lands 1e-10 above the last one kept.
    if (extra < 0.02 * before) {
      count = before;
    } else if (count < 1.05 * m) {
      thresh = 256 * otol;
    } else {
      sortdbldesci(extra, key.data(), list + before);
      count = static_cast<int32_t>(std::floor(1.05 * m));
      thresh = 1e-10 - key[static_cast<size_t>(count - before - 1)];
    }
  } else if (count > 1.2 * m) {
    // Too many: the ones farthest from a bound stay, and every slack among the rest.
    if (work->env->par[P_Crossover].i == -1 && count > 10.0 * m) {
      int64_t nnz = 0;
      for (int32_t j = 0; j < n; j++) nnz += work->colcnt[j];
      // A hundred times the average column length, with n + 1 avoiding a division by zero: 5000
      // entries in 999 columns give 500.
      const int64_t h = 100 * nnz / (n + 1);
      densefl = 1;
      if (m > h) {
        for (int32_t t = 0; t < count; t++) {
          if (list[t] < n && work->colcnt[list[t]] > h) {
            densefl = 2;
            break;
          }
        }
      }
    }
    std::vector<double> key(static_cast<size_t>(count));
    for (int32_t t = 0; t < count; t++) {
      const int32_t v = list[t];
      if (v >= n) {
        key[t] = x[v];
        continue;
      }
      const double l = work->lb[v], u = work->ub[v];
      // Distance to the nearer bound: in [0, 10], x = 3 gives 3 and x = 8 gives 2. The next line
      // caps infinite or NaN keys so that the sort has usable values.
      key[t] = l + u > 2 * x[v] ? x[v] - l : u - x[v];
      if (!(key[t] < inf)) key[t] = inf;
    }
    sortdbldesci(count, key.data(), list);
    const int32_t keep = static_cast<int32_t>(std::floor(1.1 * m));
    int32_t c = keep;
    for (int32_t t = keep; t < count; t++) {
      if (list[t] >= n) list[c++] = list[t];
    }
    count = c;
  }
  // Density filter: columns much denser than the average candidate make the factor dense.
  int sparsefl = 1;
  double total = 0;
  for (int32_t t = 0; t < count; t++) total += list[t] < n ? work->colcnt[list[t]] : 1;
  const double sq = std::sqrt(static_cast<double>(m));
  bool filter = false;
  if (m >= 3001) {
    int64_t nnz = 0;
    for (int32_t j = 0; j < n; j++) nnz += work->colcnt[j];
    // Many entries overall plus long candidate columns turn off the automatic LU instead of
    // filtering.
    if (nnz > 100.0 * m && total > count * sq) {
      sparsefl = 0;
    } else {
      filter = true;
    }
  } else if (m >= 1001) {
    filter = true;
  }
  // For m = 2500 the root is 50, so filtering needs an average candidate length below 150 and then
  // drops columns with more than 500 entries. Slacks always stay.
  if (filter && total < 3.0 * count * sq) {
    const int32_t limit = static_cast<int32_t>(std::floor(std::max(16.0, 10.0 * sq)));
    int32_t c = 0;
    for (int32_t t = 0; t < count; t++) {
      const int32_t v = list[t];
      if (v < n && work->colcnt[v] > limit) continue;
      list[c++] = v;
    }
    count = c;
  }
  out->ncands = count;
  out->dualthresh = thresh;
  out->densefl = densefl;
  out->sparsefl = sparsefl;
}

// Leaves vstat untouched when there are no candidates; the caller then installs the slack basis.
int xostartbasis(ZLVmodel *model, spxwork *work, xobasisreq *req, int32_t *list, int32_t ncands,
                 int first, int lumethod, int sparsefl, double pivotthresh, xotiming *timing,
                 workctr *wc) {
  if (ncands == 0) return 0;
  ZLVenv *env = work->env;
  const parslot *par = env->par;
  const int32_t m = work->m;
  req->mdata = model->data;
  req->swork = work;
  req->ncands = ncands;
  req->cands = list;
  // A restart passes first as 0, which clears the flag unless ZELV_PAR_RECROSSOVER is 0.
  req->numericflag =
      par[P_NumericFocus].i < 1 && (first != 0 || par[P_ZELV_PAR_RECROSSOVER].i == 0) ? 1 : 0;
  work->pivottol = pivotthresh;
  swstart(&timing->startbasis, &wc->work, 0);
  int rc = 0;
  // With enough candidates the first m become basic untested, after the old statuses are saved in
  // vstatsave. With fewer, method 2 is treated like automatic.
  if (lumethod == 2 && ncands >= m) {
    req->lumethod = 2;
    std::copy(work->vstat, work->vstat + work->n + m, work->vstatsave);
    int32_t *head = work->quad != 0 ? xobasishead<long double>(work) : xobasishead<double>(work);
    for (int32_t p = 0; p < m; p++) {
      work->vstat[list[p]] = p;
      head[p] = list[p];
    }
    work->request = 10;
  } else {
    if (lumethod == 2 || lumethod == -1) {
      lumethod = model->data->state != 1 && sparsefl == 1 ? -1 : 0;
    }
    req->lumethod = lumethod;
    rc = lpindepbasis(req, env, wc);
    // Only the automatic method is retried, with own elimination, when the entry count is too
    // large.
    if (rc == ZLV_ERROR_EXCEED_2B_NONZEROS && lumethod == -1) {
      req->lumethod = 0;
      rc = lpindepbasis(req, env, wc);
    }
  }
  // Ends the temporary pivot threshold on failure as well.
  work->pivottol = par[P_ZELV_PAR_PIVOTTOL].d;
  swstopat(&timing->startbasis, &wc->work);
  return rc;
}

}  // namespace zelvon
