// Start bases and the fallback basis of the simplex work area.
#include "lp/dual/spxstartbasis.h"

#include <cmath>
#include <cstring>

#include "lp/dual/spxmodel.h"
#include "lp/pwl/pwlseg.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Slacks have indices from n up and give false here, since colcnt is read for structural columns
// only.
bool emptycolumn(const spxwork *w, int32_t j) { return j < w->n && w->colcnt[j] == 0; }

// Negated columns of the model data (stored with bound flag BND_LOINF while negcols is 1).
const uint8_t *negatedcols(const spxwork *w) {
  // A null result means no column is stored negated, so callers skip the sign handling altogether.
  if (w->model == nullptr || w->model->data == nullptr) return nullptr;
  const mdldata *d = w->model->data;
  return d->negcols == 1 ? d->bndflags : nullptr;
}

// Takes the caller's statuses as they are, then uses start values, where given, to replace the
// status of nonbasic entries with the bound the value sits on, or with free when it lies between
// bounds. T only sets the width of the scratch values; the candidate list left in the work area is
// always double.
template <typename T>
int loadbasis(spxwork *w, const int32_t *vbasis, const int32_t *cbasis, double *xstart,
              double *slackstart) {
  ZLVenv *env = w->env;
  const int32_t n = w->n, m = w->m;
  // Start values arrive in the model's scale. With startstate 0 they are converted to the scaled
  // space, columns by division and slacks by multiplication: x = 6 with colscale 2 becomes 3, a
  // slack of 6 with rowscale 2 becomes 12.
  const bool scaled = w->startstate == 0;
  const double *colscale = scaled ? w->colscale : nullptr;
  const double *rowscale = scaled ? w->rowscale : nullptr;
  if (n > 0) std::memcpy(w->vstat, vbasis, static_cast<size_t>(n) * sizeof(int32_t));
  if (m > 0) std::memcpy(w->vstat + n, cbasis, static_cast<size_t>(m) * sizeof(int32_t));
  spxrowcopyreset(w->rowcopy);
  w->pivotflag = 0;

  double *x = xstart;
  double *copy = nullptr;
  if (const uint8_t *neg = negatedcols(w); neg != nullptr) {
    for (int32_t j = 0; j < n; j++) {
      // Negating a column swaps its bounds, so the caller's upper bound is the stored column's
      // lower bound.
      if (neg[j] == 1 && w->vstat[j] == VSTAT_UPPER) w->vstat[j] = VSTAT_LOWER;
    }
    if (xstart != nullptr && n > 0) {
      copy = static_cast<double *>(envmalloc(env, static_cast<size_t>(n) * sizeof(double)));
      if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      // The sign flip goes into a copy, so xstart keeps its values in this case. Without negated
      // columns x is xstart itself, and the scaling below overwrites the caller's array.
      for (int32_t j = 0; j < n; j++) copy[j] = neg[j] == 1 ? -xstart[j] : xstart[j];
      x = copy;
    }
  }

  int32_t *list = w->sblist;
  T *vals = spxwidthof<T>(w).sbval;
  int32_t count = 0;
  if (x != nullptr) {
    for (int32_t j = 0; j < n; j++) {
      // Scaling comes before the basic test so that the whole array ends up in one scale, basic
      // entries included.
      if (colscale != nullptr) x[j] /= colscale[j];
      if (vbasis[j] >= 0) continue;
      const double lb = w->lb[j], ub = w->ub[j], v = x[j];
      if (ub - lb <= w->fixtol) {
        w->vstat[j] = VSTAT_FIXED;
      } else if (std::fabs(v - lb) < w->feastol) {
        w->vstat[j] = VSTAT_LOWER;
      } else if (std::fabs(v - ub) < w->feastol) {
        w->vstat[j] = VSTAT_UPPER;
      } else if (!emptycolumn(w, j) || std::fabs(w->cost[j]) > w->opttol) {
        w->vstat[j] = VSTAT_FREE;
        // A free column at zero needs no entry in the list: its status alone describes it.
        if (std::fabs(v) > 1e-13) {
          list[count] = j;
          vals[count++] = static_cast<T>(v);
        }
      }
    }
  }
  if (slackstart != nullptr) {
    for (int32_t i = 0; i < m; i++) {
      if (rowscale != nullptr) slackstart[i] *= rowscale[i];
      if (cbasis[i] >= 0) continue;
      const int32_t k = n + i;
      const double lb = w->lb[k], ub = w->ub[k], s = slackstart[i];
      if (ub - lb <= w->fixtol) {
        w->vstat[k] = VSTAT_FIXED;
      } else if (std::fabs(s - lb) < w->feastol) {
        w->vstat[k] = VSTAT_LOWER;
      } else {
        w->vstat[k] = VSTAT_FREE;
        list[count] = k;
        vals[count++] = static_cast<T>(s);
      }
    }
  }

  int rc = 0;
  w->nsuperbasic = count;
  if (count > 0) {
    envfree(env, w->sbcand);
    envfree(env, w->sbcandval);
    w->sbcand = static_cast<int32_t *>(envmalloc(env, count * sizeof(int32_t)));
    w->sbcandval = static_cast<double *>(envmalloc(env, count * sizeof(double)));
    if (w->sbcand == nullptr || w->sbcandval == nullptr) {
      envfree(env, w->sbcand);
      envfree(env, w->sbcandval);
      w->sbcand = nullptr;
      w->sbcandval = nullptr;
      w->nsuperbasic = 0;
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    // The shared scratch arrays are cleared even when the allocation failed, so they go back
    // zeroed on both paths.
    for (int32_t k = 0; k < count; k++) {
      if (rc == 0) {
        w->sbcand[k] = list[k];
        w->sbcandval[k] = static_cast<double>(vals[k]);
      }
      list[k] = 0;
      vals[k] = 0;
    }
  }
  w->slackstart = 0;
  envfree(env, copy);
  return rc;
}

// Tries to make superbasic columns basic in place of slacks. A row with exactly one remaining
// candidate takes that column, which may leave other rows with one, and so on. Later picks have no
// entry in an earlier picked row, so the exchanged part of the basis is triangular. x must hold n
// + m entries, because its tail is overwritten with row residuals.
template <typename T>
int crashsuperbasic(spxwork *w, double *x) {
  const int32_t n = w->n, m = w->m;
  spxwidth<T> &vw = spxwidthof<T>(w);
  int32_t *mark = vw.col2in.idx;    // per row: -1 closed, else its candidate count
  int32_t *start = vw.col2out.idx;  // per row: start of its range in the adjacency list
  int32_t *queue = vw.colin.idx;
  double *resid = x + n;

  for (int32_t i = 0; i < m; i++) {
    mark[i] = 0;
    resid[i] = w->rhs[i];
  }
  for (int32_t j = 0; j < n; j++) {
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; t++) resid[w->colind[t]] -= x[j] * w->colval[t];
  }
  for (int32_t j = 0; j < n; j++) {
    if (w->vstat[j] < 0) continue;
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    // Rows touched by a basic structural column are closed, as a pivot there would break the
    // triangular form.
    for (int64_t t = b; t < e; t++) mark[w->colind[t]] = -1;
  }
  for (int32_t i = 0; i < m; i++) {
    // A row can only give a column its slack's position while that slack is basic.
    if (mark[i] == 0 && (resid[i] > w->feastol || w->vstat[n + i] < 0)) mark[i] = -1;
  }
  int64_t total = 0;
  for (int32_t k = 0; k < w->nsuperbasic; k++) {
    const int32_t j = w->sbcand[k];
    // Slack candidates are passed over and stay in the list for later.
    if (j >= n) continue;
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; t++) {
      if (mark[w->colind[t]] != -1) {
        mark[w->colind[t]]++;
        total++;
      }
    }
  }
  int32_t *adj = nullptr;
  if (total > 0) {
    adj = static_cast<int32_t *>(envmalloc(w->env, static_cast<size_t>(total) * sizeof(int32_t)));
    if (adj == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Row i's candidates are adj[start[i] .. start[i+1]); the queue array serves as fill cursor.
  int32_t sum = 0;
  for (int32_t i = 0; i < m; i++) {
    start[i] = sum;
    queue[i] = sum;
    // Closed rows take no space: marks 2, -1, 1 give starts 0, 2, 2 and an end of 3.
    if (mark[i] > 0) sum += mark[i];
  }
  start[m] = sum;
  for (int32_t k = 0; k < w->nsuperbasic; k++) {
    const int32_t j = w->sbcand[k];
    if (j >= n) continue;
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; t++) {
      const int32_t i = w->colind[t];
      if (mark[i] != -1) adj[queue[i]++] = k;
    }
  }
  int32_t qlen = 0;
  for (int32_t i = 0; i < m; i++) {
    if (mark[i] == 1) queue[qlen++] = i;
  }
  for (int32_t q = 0; q < qlen; q++) {
    const int32_t i = queue[q];
    if (mark[i] == -1) continue;
    int32_t pick = -1;
    for (int32_t p = start[i]; p < start[i + 1] && pick < 0; p++) {
      if (w->sbcand[adj[p]] >= 0) pick = adj[p];
    }
    // The count can fall to 0 after the row was queued, when its only candidate was taken by
    // another row; the slack then stays basic.
    if (pick < 0) continue;
    const int32_t j = w->sbcand[pick];
    mark[i] = -1;
    // The column inherits the slack's basis position, so the number of basic variables is
    // unchanged.
    w->vstat[j] = w->vstat[n + i];
    w->vstat[n + i] = VSTAT_LOWER;
    // The complement marks the candidate as used and is negative even for column 0, where it is
    // -1. The index j was read beforehand because the entry no longer holds it.
    w->sbcand[pick] = ~j;
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; t++) {
      const int32_t r = w->colind[t];
      if (mark[r] == -1) continue;
      if (--mark[r] == 1) queue[qlen++] = r;
    }
  }
  int32_t keep = 0;
  for (int32_t k = 0; k < w->nsuperbasic; k++) {
    if (w->sbcand[k] < 0) continue;
    w->sbcand[keep] = w->sbcand[k];
    w->sbcandval[keep++] = w->sbcandval[k];
  }
  w->nsuperbasic = keep;
  // Runs to m inclusive because start has m + 1 entries in use.
  for (int32_t i = 0; i <= m; i++) {
    mark[i] = 0;
    start[i] = 0;
    queue[i] = 0;
  }
  envfree(w->env, adj);
  return 0;
}

}  // namespace

int spxloadbasis(spxwork *work, const int32_t *vbasis, const int32_t *cbasis, double *xstart,
                 double *slackstart) {
  // A start basis needs both halves; with either one missing the work area is left untouched and
  // this counts as success.
  if (vbasis == nullptr || cbasis == nullptr) return 0;
  return work->quad != 0 ? loadbasis<long double>(work, vbasis, cbasis, xstart, slackstart)
                              : loadbasis<double>(work, vbasis, cbasis, xstart, slackstart);
}

int spxcrashsuperbasic(spxwork *work, double *x) {
  if (work->nsuperbasic <= 0) return 0;
  return work->quad != 0 ? crashsuperbasic<long double>(work, x)
                              : crashsuperbasic<double>(work, x);
}

// Turns a status array into consistent statuses for the current bounds, keeps the row copy in step
// and returns the number of basic entries. The existing header survives only if each basic status
// names the position where the header already holds that variable.
int32_t spxsetvstat(spxwork *work, const int32_t *status, int32_t *header, int32_t *freecount) {
  const int32_t n = work->n, m = work->m;
  const double inf = work->infbound;
  bool retained = header != nullptr && work->pivotflag != 0 && work->wflags > 0;
  const bool rowcopy = spxrowcopyactive(work->rowcopy);
  int32_t basic = 0, nfree = 0;
  for (int32_t i = 0; i < n + m; i++) {
    const int32_t old = work->vstat[i];
    const int32_t h = status[i];
    int32_t st;
    if (h >= 0) {
      if (retained && h < m && basic < m && header[h] != i) retained = false;
      st = h;
      basic++;
    } else {
      const double lb = work->lb[i], ub = work->ub[i];
      // A column without entries or cost can stay at any value, so it is parked as temporarily
      // fixed instead of taking part as free.
      const bool parkable = emptycolumn(work, i) && std::fabs(work->cost[i]) <= work->opttol;
      if (ub - lb <= work->fixtol) {
        st = VSTAT_FIXED;
      } else if (lb <= -inf) {
        if (ub >= inf) {
          st = parkable ? VSTAT_TEMPFIXED : VSTAT_FREE;
          nfree++;
        } else if (parkable) {
          st = VSTAT_TEMPFIXED;
          nfree++;
        } else {
          st = VSTAT_UPPER;
        }
      } else {
        // The upper bound is kept only if requested and finite. With bounds 0 and 5 an upper
        // status stays upper; with an infinite upper bound it becomes lower.
        st = ub < inf && (h == VSTAT_UPPER || h == VSTAT_UPPERFIXED) ? VSTAT_UPPER : VSTAT_LOWER;
      }
    }
    work->vstat[i] = st;
    if (rowcopy && i < n && st != old) {
      // The row copy holds the nonbasic columns at a bound or free (-1, -2, -3); basic and
      // fixed columns stay out of it.
      const bool now = st <= VSTAT_LOWER && st >= VSTAT_FREE;
      const bool before = old <= VSTAT_LOWER && old >= VSTAT_FREE;
      if (now && !before) {
        spxrowcopyaddcol(work->rowcopy, work, i, st == VSTAT_UPPER ? -1 : 1);
      } else if (now && before && (st == VSTAT_UPPER || old == VSTAT_UPPER)) {
        spxrowcopynegcol(work->rowcopy, work, i);
      } else if (!now && before) {
        spxrowcopydelcol(work->rowcopy, work, i);
      }
    }
  }
  // The loop above moved superbasic variables to a bound by their bounds alone, so their free
  // status is put back afterwards.
  for (int32_t k = 0; k < work->nsuperbasic; k++) work->vstat[work->sbcand[k]] = VSTAT_FREE;
  // Positions are renumbered in index order only when the count is exactly m. With n = 3, m = 2
  // and variables 1 and 4 basic, the header becomes 1, 4. With any other count the header is left
  // alone, and the caller can tell from the return value.
  if (header != nullptr && !retained && basic == m) {
    work->pivotflag = 0;
    int32_t pos = 0;
    for (int32_t i = 0; i < n + m; i++) {
      if (work->vstat[i] < 0) continue;
      // A moved basis position leaves the factor behind: the next refactorization must factor.
      if (header[pos] != i) work->factorfresh = 0;
      work->vstat[i] = pos;
      header[pos++] = i;
    }
  }
  if (freecount != nullptr) *freecount = nfree;
  work->ntmpfix = 0;
  return basic;
}

int32_t spxslackbasis(spxwork *work, int32_t *header) {
  const int32_t n = work->n, m = work->m;
  int32_t infinitelower = 0;
  work->nfree = 0;
  for (int32_t j = 0; j < n; j++) {
    const double lb = work->lb[j], ub = work->ub[j];
    if (ub - lb <= work->fixtol) {
      work->vstat[j] = VSTAT_FIXED;
    } else {
      // With zero-cost slacks basic the reduced cost equals the cost, so its sign picks the dual
      // feasible bound. Whether that bound is finite is not tested here; the result counts the
      // columns with an infinite lower bound.
      work->vstat[j] = work->cost[j] >= 0 ? VSTAT_LOWER : VSTAT_UPPER;
    }
    if (lb <= -work->infbound) infinitelower++;
  }
  for (int32_t i = 0; i < m; i++) {
    work->vstat[n + i] = i;
    if (header == nullptr) continue;
    if (header[i] != n + i) work->factorfresh = 0;  // the factor no longer matches the header
    header[i] = n + i;
  }
  work->ntmpfix = 0;
  return infinitelower;
}

void spxsavebasis(spxwork *work, int dual) {
  // Each method is judged by its own measure: the dual by its forced list and dual infeasibility,
  // the primal by its superbasics and primal infeasibility.
  const int32_t counter = dual != 0 ? work->forcedleft : work->nsuperbasic;
  const double inf = dual != 0 ? work->dualinf : work->priminf;
  const int32_t kind = inf > 0 ? SPX_SAVEDINFEAS : SPX_SAVEDFEAS;
  // forcedleft is -1 once the dual start's list is done.
  if (work->recoveries > 4 || work->ntmpfix != 0 || (counter != 0 && counter != -1) ||
      kind < work->savedkind) {
    return;
  }
  if (work->n + work->m > 0) {
    std::memcpy(work->vstatsave, work->vstat,
                static_cast<size_t>(work->n + work->m) * sizeof(int32_t));
  }
  // The segment state is saved together with the statuses so that both describe the same point.
  pwlsegsave(work);
  work->savedalgo = dual != 0 ? 1 : 0;
  work->savedkind = kind;
}

}  // namespace zelvon
