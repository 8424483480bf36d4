// The variable aggregator: free and implied-free columns substituted out through equality rows
// (chosen by estimated fill and a stability rule, up to the fill limit AggFill), free columns
// turned into the slack of an inequality row, four-entry rows of two opposite pairs merged, and
// doubleton equalities eliminated with their bounds carried to the kept column.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/core.h"
#include "presolve/core/presearch.h"
#include "presolve/mainred/preaggr.h"
#include "presolve/mainred/premainred.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool continuous(const prewmodel *w, int32_t j) { return w->coltype == nullptr || w->coltype[j] == 'C'; }

struct aggctx {
  prewmodel *w;
  ZLVenv *env;
  double limit;  // ZELV_PAR_AGGMULTLIMIT
  double inf;
  double ftol;
  double t;   // pivot threshold
  double t0;  // smallest pivot magnitude
  double implmag;  // smallest coefficient magnitude of the implied-bound tests
  int32_t fill;
  // Reference point of a calling search: its LP values and bounds for the first refn columns;
  // perfect > 0 is the fill limit of substitutions that keep that point (0 when none applies).
  int32_t refn = 0;
  const double *refx = nullptr;
  const double *reflb = nullptr;
  const double *refub = nullptr;
  int32_t perfect = 0;
  std::vector<uint8_t> seen;  // rows visited by the reference mode, one column at a time
  preaggcache cache;
  std::vector<prenode *> colnode;
  std::vector<int32_t> touched;
};

// The limit check of the working model's work record (none without one).
int limits(ZLVenv *env, prewmodel *w) { return w->work != nullptr ? limitcheck(env, w->work) : 0; }

// The limit check of a loop: every 1000 items, and sooner once the loop has done 1e7 units of
// work since the last check (a few substitutions with much fill can take long).
class limitpoll {
 public:
  limitpoll(ZLVenv *env, prewmodel *w)
      : env_(env), w_(w), last_(w->work != nullptr ? w->work->work : 0.0) {}
  int at(size_t t) {
    if (w_->work == nullptr) return 0;
    const double now = w_->work->work;
    if (t % 1000 != 0 && now - last_ < 1e7 * w_->work->rate) return 0;
    last_ = now;
    return limitcheck(env_, w_->work);
  }

 private:
  ZLVenv *env_;
  prewmodel *w_;
  double last_;
};

bool multok(const prewmodel *w, int32_t j, double limit) {
  return w->colminmult[j] >= 1.0 / limit && w->colmaxmult[j] <= limit;
}

int32_t rowlimit(const aggctx &c, int32_t cnt) {
  const int32_t cap = c.w->ncols + 1;
  if (cnt < 3) return cap;
  const double v = (c.fill + 2.0) / (cnt - 2) + 3.0001;
  return v >= cap ? cap : static_cast<int32_t>(v);
}

// Whether column j's finite bounds are implied by its rows (free columns pass at once).
bool impliedfree(aggctx &c, int32_t j) {
  prewmodel *w = c.w;
  if (w->lb[j] > -c.inf && !precolbndimplied(w, c.env, j, 1, w->work, c.implmag)) return false;
  if (w->ub[j] < c.inf && !precolbndimplied(w, c.env, j, 0, w->work, c.implmag)) return false;
  return true;
}

// Whether substituting column j out keeps its finite bounds once the point is mapped back. The
// value of j comes back from the pivot row, and a bound that a row implies holds through that row
// only as well as the row is met: a violation of the row or of its other columns' bounds within
// the feasibility tolerance comes back divided by j's coefficient there, that is multiplied by
// max(|a_k|, 1) / |a|. Each finite bound of j must therefore be implied by one of its rows whose
// factor is at most 10, or by a row with room for ftol times its factor.
bool rowkeeps(aggctx &c, int32_t j, const prenode *at, bool lower) {
  prewmodel *w = c.w;
  const int32_t r = at->row;
  const double a = at->coef;
  double largest = 1.0;
  double lo = 0.0;  // the range of sum a_k x_k over the other columns
  double hi = 0.0;
  bool loinf = false;
  bool hiinf = false;
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0 || e->col == j) continue;
    const double ak = e->coef;
    largest = std::max(largest, std::fabs(ak));
    const double l = w->lb[e->col];
    const double u = w->ub[e->col];
    const double forlo = ak > 0 ? l : u;
    const double forhi = ak > 0 ? u : l;
    if (std::fabs(forlo) >= c.inf) {
      loinf = true;
    } else {
      lo += ak * forlo;
    }
    if (std::fabs(forhi) >= c.inf) {
      hiinf = true;
    } else {
      hi += ak * forhi;
    }
  }
  // a x_j + sum a_k x_k (<= or =) b: a x_j lies in [b - hi, b - lo], open below for '<'.
  const double b = w->rhs[r];
  const double axlo = w->sense[r] != '=' || hiinf ? -HUGE_VAL : b - hi;
  const double axhi = loinf ? HUGE_VAL : b - lo;
  const double factor = largest / std::fabs(a);
  const double room = factor <= 10.0 ? 0.0 : c.ftol * factor;
  if (lower) {
    const double implied = a > 0 ? axlo / a : axhi / a;
    return implied - room >= w->lb[j] - c.ftol;
  }
  const double implied = a > 0 ? axhi / a : axlo / a;
  return implied + room <= w->ub[j] + c.ftol;
}

bool keepsbounds(aggctx &c, int32_t j) {
  prewmodel *w = c.w;
  for (const bool lower : {true, false}) {
    if (lower ? w->lb[j] <= -c.inf : w->ub[j] >= c.inf) continue;
    bool kept = false;
    for (const prenode *e = w->colhead[j]; e != nullptr && !kept; e = e->nextincol) {
      if (e->col >= 0 && w->rowcnt[e->row] >= 0) kept = rowkeeps(c, j, e, lower);
    }
    if (!kept) return false;
  }
  return true;
}

// The live entries of j in equality rows of at most maxcount entries with magnitude at least t0,
// by ascending row count; cmax receives the largest magnitude of all live entries. Empty when an
// equality row holds j alone.
void gatherrows(aggctx &c, int32_t j, int32_t maxcount, bool eqonly, std::vector<prenode *> *out,
                double *cmax, bool *alone = nullptr) {
  prewmodel *w = c.w;
  out->clear();
  *cmax = 0.0;
  bool stop = false;
  int64_t units = 0;
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    ++units;
    if (e->col < 0) continue;
    const int32_t r = e->row;
    *cmax = std::max(*cmax, std::fabs(e->coef));
    if (w->rowcnt[r] == 1 && w->sense[r] == '=') stop = true;
    if (stop) continue;
    if (eqonly != (w->sense[r] == '=')) continue;
    if (std::fabs(e->coef) < c.t0 || w->rowcnt[r] > maxcount) continue;
    out->push_back(e);
  }
  prework(w, 3.0 * static_cast<double>(units));
  if (alone != nullptr) *alone = stop;
  if (stop) {
    out->clear();
    return;
  }
  std::stable_sort(out->begin(), out->end(), [&](const prenode *a, const prenode *b) {
    return w->rowcnt[a->row] < w->rowcnt[b->row];
  });
}

// The best pivot among the gathered rows: fewest entries first, then the smallest ratio of the
// row's largest coefficient to the pivot. NULL when none passes.
prenode *choosepivot(aggctx &c, int32_t j, const std::vector<prenode *> &rows, double cmax,
                     int32_t rstar, int *answer) {
  prewmodel *w = c.w;
  const bool integer = !continuous(w, j);
  prenode *best = nullptr;
  double qstar = 0.0;
  *answer = 0;
  for (prenode *e : rows) {
    const int32_t r = e->row;
    const int32_t cnt = w->rowcnt[r];
    if (best != nullptr ? cnt > rstar : cnt > rstar) break;
    c.cache.fill(w, r, c.limit);
    const double a = std::fabs(e->coef);
    const double rowmax = c.cache.maxabs[r];
    const double q = rowmax / a;
    if (!(cnt < rstar || (cnt == rstar && (best == nullptr || q < qstar)))) continue;
    if ((a < c.t * cmax || integer) && a < c.t * rowmax &&
        (a < 0.01 * c.t * rowmax || cnt >= 3 || integer)) {
      continue;
    }
    // In the LP presolve the free column must also stand well in its row (see prefreepivotok).
    if (w->mipmode == 0 && !prefreepivotok(a, rowmax)) continue;
    const int ok = preaggpivotok(w, c.env, e, integer ? 1 : 0, &c.cache);
    if (ok == 0) continue;
    best = e;
    rstar = cnt;
    qstar = q;
    *answer = ok;
  }
  return best;
}

// Whether column k sits within 1e-5 of one of its bounds at the reference point.
bool refatbound(const aggctx &c, int32_t k) {
  if (k >= c.refn) return false;
  const double x = c.refx[k];
  return std::fabs(x - c.reflb[k]) <= 1e-5 || std::fabs(x - c.refub[k]) <= 1e-5;
}

// Whether column j's reference value (when it has one) lies more than 1e-5 inside both bounds.
bool refinside(const aggctx &c, int32_t j) {
  if (j >= c.refn) return true;
  const double x = c.refx[j];
  return x > c.reflb[j] + 1e-5 && x < c.refub[j] - 1e-5;
}

// The row limit (f + extra) / (cnt - 2) + add, truncated.
int32_t limitof(double f, double extra, double add, int32_t cnt) {
  return static_cast<int32_t>((f + extra) / (cnt - 2) + add);
}

// Reference mode of the free-column loop: with no pivot among the short rows, a longer equality
// row (up to the perfect fill limit's count) whose other continuous columns all sit at bounds at
// the reference point keeps that point through the substitution. NULL when none qualifies.
prenode *refpivot(aggctx &c, int32_t j, int32_t cnt) {
  prewmodel *w = c.w;
  const int32_t lp = limitof(c.perfect, 2.0, 3.0001, cnt);
  const int32_t lf = limitof(c.fill, 2.0, 3.0001, cnt);
  if (!(lf < lp)) return nullptr;
  prenode *best = nullptr;
  int32_t rstar = lp;
  double qstar = 0.0;
  std::vector<int32_t> visited;
  int64_t units = 0;
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    ++units;
    if (e->col < 0) continue;
    const int32_t r = e->row;
    if (w->sense[r] != '=' || c.seen[static_cast<size_t>(r)] != 0) continue;
    c.seen[static_cast<size_t>(r)] = 1;
    visited.push_back(r);
    const double a = std::fabs(e->coef);
    const int32_t rcnt = w->rowcnt[r];
    if (a < c.t0 || rcnt < lf || rcnt > rstar) continue;
    c.cache.fill(w, r, c.limit);
    const double q = c.cache.maxabs[r] / a;
    if (!(rcnt < rstar || (best != nullptr && q < qstar) || best == nullptr)) continue;
    bool atbounds = true;
    for (const prenode *f = w->rowhead[r]; f != nullptr && atbounds; f = f->nextinrow) {
      ++units;
      if (f->col < 0 || f->col == j || !continuous(w, f->col)) continue;
      atbounds = refatbound(c, f->col);
    }
    if (!atbounds || preaggpivotok(w, c.env, e, 0, &c.cache) == 0) continue;
    best = e;
    rstar = rcnt;
    qstar = q;
  }
  for (int32_t r : visited) c.seen[static_cast<size_t>(r)] = 0;
  prework(w, 2.0 * static_cast<double>(units));
  return best;
}

// Reference mode of the slack loop: a longer less-or-equal row, tight at the reference point,
// whose columns all lie in the reference with the other continuous ones at bounds there.
prenode *refslackpivot(aggctx &c, int32_t j, int32_t cnt) {
  prewmodel *w = c.w;
  if (j >= c.refn) return nullptr;
  const int32_t lp = limitof(c.perfect, 1.0, 1.0001, cnt);
  const int32_t lf = limitof(c.fill, 1.0, 1.0001, cnt);
  if (!(lf < lp)) return nullptr;
  prenode *best = nullptr;
  int32_t rstar = lp;
  std::vector<int32_t> visited;
  int64_t units = 0;
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    ++units;
    if (e->col < 0) continue;
    const int32_t r = e->row;
    if (w->sense[r] != '<' || c.seen[static_cast<size_t>(r)] != 0) continue;
    c.seen[static_cast<size_t>(r)] = 1;
    visited.push_back(r);
    const int32_t rcnt = w->rowcnt[r];
    if (std::fabs(e->coef) < c.t0 || rcnt < lf || rcnt > rstar) continue;
    if (best != nullptr && !(rcnt < rstar)) continue;
    bool ok = true;
    double act = 0.0;
    for (const prenode *f = w->rowhead[r]; f != nullptr && ok; f = f->nextinrow) {
      ++units;
      if (f->col < 0) continue;
      if (f->col >= c.refn) {
        ok = false;
        break;
      }
      act += f->coef * c.refx[f->col];
      if (f->col != j && continuous(w, f->col)) ok = refatbound(c, f->col);
    }
    if (!ok || std::fabs(act - w->rhs[r]) > 1e-5) continue;
    if (preaggpivotok(w, c.env, e, 0, &c.cache) == 0) continue;
    best = e;
    rstar = rcnt;
  }
  for (int32_t r : visited) c.seen[static_cast<size_t>(r)] = 0;
  prework(w, 2.0 * static_cast<double>(units));
  return best;
}

// Answer 2: x_j = -q x_k with |q| = 1, x_j integral. Column k takes j's integrality; its bounds
// meet j's mapped bounds. A formerly continuous k has its own bounds rounded inward (every
// feasible value of k is integral now), so no point outside k's bounds is admitted; an empty
// range means the model is infeasible.
int handover(aggctx &c, const prenode *pivot) {
  prewmodel *w = c.w;
  const int32_t r = pivot->row;
  const int32_t j = pivot->col;
  const prenode *other = nullptr;
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0 && e->col != j) other = e;
  }
  if (other == nullptr) return 0;
  const int32_t k = other->col;
  const double q = other->coef / pivot->coef;
  const double itol = w->intfeastol > 0 ? w->intfeastol : c.env->par[P_IntFeasTol].d;
  double rl = w->lb[k] > -c.inf ? std::ceil(w->lb[k] - itol) : w->lb[k];
  double ru = w->ub[k] < c.inf ? std::floor(w->ub[k] + itol) : w->ub[k];
  double nl;
  double nu;
  if (std::fabs(q - 1.0) < 1e-10) {
    // x_j = -x_k
    nl = std::max(rl, w->ub[j] < c.inf ? -w->ub[j] : -c.inf);
    nu = std::min(ru, w->lb[j] > -c.inf ? -w->lb[j] : c.inf);
    if (continuous(w, k)) w->coltype[k] = 'I';
  } else {
    nl = std::max(rl, w->lb[j]);
    nu = std::min(ru, w->ub[j]);
    w->coltype[k] = w->coltype[j];
  }
  if (nl > nu + c.ftol) {
    w->infcol = k;
    return PRE_INFEASIBLE;
  }
  if (w->coltype[k] == 'B' && !(nl >= 0 && nu <= 1)) w->coltype[k] = 'I';
  if (w->coltype[k] == 'I' && nl >= 0 && nu <= 1) w->coltype[k] = 'B';
  preactbndupd(w, k, w->lb[k], w->ub[k], nl, nu, c.inf);
  w->lb[k] = nl;
  w->ub[k] = nu;
  premarkcol(w->chgq, k);
  for (const prenode *e = w->colhead[k]; e != nullptr; e = e->nextincol) {
    if (e->col >= 0) c.cache.valid[e->row] = 0;
  }
  return 0;
}

int subst(aggctx &c, prenode *pivot, int slack) {
  return presubstcol(c.env, c.w, &c.cache, pivot, c.colnode.data(), c.touched.data(), slack);
}

// The nodes a substitution of a column of count c through a row of count r may need (its
// fill and the entries it moves) fit in the free pool, after the deleted nodes are reclaimed
// when they do not at first.
bool nodesfit(prewmodel *w, int32_t r, int32_t c) {
  const int64_t fill = std::max<int64_t>(static_cast<int64_t>(r - 2) * (c - 2) - 2, 0);
  const int64_t needed = fill + r + c;
  if (needed < w->nfree) return true;
  prepurgemarked(w->chgq, w);
  return needed < w->nfree;
}

// Free-column substitution through equality rows.
int freecolumns(aggctx &c, const std::vector<int32_t> &listed) {
  prewmodel *w = c.w;
  ZLVenv *env = c.env;
  const int32_t m = w->nrows;
  struct cand {
    int32_t col;
    int32_t key;
    int32_t count;
  };
  std::vector<cand> cands;
  int rc = 0;
  // With binaries among other columns, a binary that bounds another column from above in a
  // two-entry row (a switch of it) is only taken through the shortest equality rows.
  int32_t binaries = 0;
  int32_t live = 0;
  if (w->coltype != nullptr) {
    for (int32_t j = 0; j < w->ncols; ++j) {
      if (w->colcnt[j] < 0) continue;
      ++live;
      binaries += w->coltype[j] == 'B' ? 1 : 0;
    }
  }
  const bool binrestrict = binaries > 0 && binaries < live;
  auto isswitch = [&](const prenode *e, int32_t r) {
    const double a = e->coef;
    if (w->sense[r] != '<' || w->rowcnt[r] != 2 || !(a < 0) || std::fabs(w->rhs[r]) > 1e-10) return false;
    if (w->rowmininf[r] != 0 || w->rowmaxinf[r] != 0) return false;
    if (!(w->rowminact[r] - a >= -1e-10) || !(w->rowmaxact[r] + a <= 1e-10)) return false;
    if (std::fabs(a + 1.0) > 1e-10) return true;
    for (const prenode *f = w->rowhead[r]; f != nullptr; f = f->nextinrow) {
      if (f->col >= 0 && f->col != e->col) return w->coltype[f->col] != 'B';
    }
    return true;
  };
  limitpoll poll(env, w);
  for (size_t t = 0; t < listed.size(); ++t) {
    if ((rc = poll.at(t)) != 0) return rc;
    const int32_t j = listed[t];
    const int32_t cnt = w->colcnt[j];
    if (cnt <= 0 || w->colflags[j] != 0 || !multok(w, j, c.limit)) continue;
    int32_t n = rowlimit(c, cnt);
    bool found = false;
    bool single = false;
    const bool binary = binrestrict && w->coltype[j] == 'B';
    int64_t units = 0;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      units += 7;
      if (e->col < 0 || std::fabs(e->coef) < c.t0) continue;
      const int32_t r = e->row;
      if (w->rowcnt[r] == 1) {
        single = true;
        break;
      }
      if (w->sense[r] == '=' && w->rowcnt[r] < n &&
          preaggpivotok(w, env, e, continuous(w, j) ? 0 : 1, &c.cache) != 0) {
        n = w->rowcnt[r];
        found = true;
      } else if (binary && n >= 3 && isswitch(e, r)) {
        n = 3;
      }
    }
    prework(w, static_cast<double>(units));
    if (single || !found) continue;
    if (static_cast<int64_t>(n - 2) * (cnt - 2) > c.fill + 2) continue;
    const int64_t key = cnt < 2 ? 0
                        : continuous(w, j) ? static_cast<int64_t>(cnt - 2) * (n - 1) + 1
                                           : static_cast<int64_t>(cnt - 2) * n + 1;
    if (key > m) continue;
    cands.push_back({j, static_cast<int32_t>(key), cnt});
  }
  std::stable_sort(cands.begin(), cands.end(), [](const cand &a, const cand &b) { return a.key < b.key; });
  std::vector<prenode *> rows;
  poll = limitpoll(env, w);
  for (size_t t = 0; t < cands.size(); ++t) {
    if ((rc = poll.at(t)) != 0) return rc;
    prework(w, 10.0);
    const int32_t j = cands[t].col;
    const int32_t cnt = w->colcnt[j];
    if (cnt <= 0 || w->colflags[j] != 0) continue;
    if (cnt >= 3 * static_cast<int64_t>(cands[t].count) + 10000) continue;
    if (!impliedfree(c, j)) continue;
    double cmax = 0.0;
    const int32_t lr = rowlimit(c, cnt);
    bool alone = false;
    gatherrows(c, j, lr, true, &rows, &cmax, &alone);
    if (alone) continue;
    int answer = 0;
    prenode *pivot = rows.empty() ? nullptr : choosepivot(c, j, rows, cmax, lr, &answer);
    int32_t limit = c.fill;
    if (pivot == nullptr && c.perfect > 0 && continuous(w, j) && cnt >= 3 && refinside(c, j)) {
      pivot = refpivot(c, j, cnt);
      answer = pivot != nullptr ? 1 : 0;
      limit = c.perfect;
    }
    if (pivot == nullptr || !keepsbounds(c, j)) continue;
    // A column that has grown since it was listed is held to the fill limit with its present
    // count: the row limit alone lets a three-entry row put a new entry into every other row of
    // the column, and a chain of such substitutions fills the matrix.
    if (cnt > cands[t].count &&
        static_cast<int64_t>(w->rowcnt[pivot->row] - 2) * (cnt - 2) > limit + 2) {
      continue;
    }
    // The substitution takes its fill from the free nodes; it is not made when they cannot hold
    // it even after the deleted nodes are reclaimed (the pool is not grown for it).
    if (!nodesfit(w, w->rowcnt[pivot->row], cnt)) continue;
    if (answer == 2) {
      rc = handover(c, pivot);
      if (rc != 0) return rc;
    }
    rc = subst(c, pivot, 0);
    if (rc != 0) return rc;
    ++w->nsubst;
  }
  return 0;
}

// A free (or implied free) continuous column made the slack of an inequality row.
int slackcolumns(aggctx &c, const std::vector<int32_t> &listed) {
  prewmodel *w = c.w;
  ZLVenv *env = c.env;
  std::vector<prenode *> rows;
  int rc = 0;
  limitpoll poll(env, w);
  for (size_t t = 0; t < listed.size(); ++t) {
    if ((rc = poll.at(t)) != 0) return rc;
    const int32_t j = listed[t];
    const int32_t cnt = w->colcnt[j];
    if (cnt <= 0 || w->colflags[j] != 0 || !continuous(w, j) || !multok(w, j, c.limit)) continue;
    const int32_t lim = cnt >= 3 ? static_cast<int32_t>(std::min<double>(
                                       (c.fill + 1.0) / (cnt - 2) + 1.0001, w->ncols + 1.0))
                                 : w->ncols;
    if (lim < 2) continue;
    const bool lfin = w->lb[j] > -c.inf;
    const bool ufin = w->ub[j] < c.inf;
    if (lfin && ufin && w->mipmode == 0) continue;
    if (!impliedfree(c, j)) continue;
    // Candidate rows: less-or-equal rows of at most lim entries.
    rows.clear();
    double cmax = 0.0;
    bool none = false;
    bool partnered = false;  // a two-entry row with a binary or flagged partner was met
    for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      const int32_t r = e->row;
      const double a = std::fabs(e->coef);
      cmax = std::max(cmax, a);
      if (w->rowcnt[r] == 1) {
        none = true;
        break;
      }
      if (w->sense[r] == '=') {
        if (w->mipmode != 0) {
          none = true;
          break;
        }
        continue;
      }
      if (w->rowcnt[r] == 2) {
        bool special = false;
        for (const prenode *f = w->rowhead[r]; f != nullptr; f = f->nextinrow) {
          if (f->col >= 0 && f->col != j &&
              ((w->coltype != nullptr && w->coltype[f->col] == 'B') || (w->colflags[f->col] & 1) != 0)) {
            special = true;
          }
        }
        if (special) {
          partnered = true;
          if (a > 1e6) {
            none = true;
            break;
          }
          if (a >= c.t0) rows.push_back(e);
          break;
        }
      }
      if (a >= c.t0 && w->rowcnt[r] <= lim) rows.push_back(e);
    }
    if (none) continue;
    std::stable_sort(rows.begin(), rows.end(), [&](const prenode *a, const prenode *b) {
      return w->rowcnt[a->row] < w->rowcnt[b->row];
    });
    prenode *best = nullptr;
    for (prenode *e : rows) {
      const double a = std::fabs(e->coef);
      if (best != nullptr && w->rowcnt[e->row] > w->rowcnt[best->row]) break;
      if (!(a > c.t * cmax)) continue;
      if (best != nullptr && !(a > std::fabs(best->coef))) continue;
      if (preaggpivotok(w, env, e, 0, &c.cache) == 0) continue;
      best = e;
    }
    if (best == nullptr && !partnered && c.perfect > 0 && cnt >= 3 && refinside(c, j)) {
      best = refslackpivot(c, j, cnt);
    }
    if (best == nullptr || !keepsbounds(c, j)) continue;
    rc = subst(c, best, 1);
    if (rc != 0) return rc;
    ++w->nsubst;
  }
  return 0;
}

// Doubleton equalities a x_j + b x_k = d: x_j = (d - b x_k) / a leaves, its bounds move to x_k.
int doubletons(aggctx &c, const std::vector<int32_t> &changedrows) {
  prewmodel *w = c.w;
  ZLVenv *env = c.env;
  const bool primalonly = w->fullmode == 0;
  int rc = 0;
  limitpoll poll(env, w);
  for (size_t t = 0; t < changedrows.size(); ++t) {
    if ((rc = poll.at(t)) != 0) return rc;
    const int32_t r = changedrows[t];
    if (w->rowcnt[r] != 2 || w->sense[r] != '=') continue;
    if (primalonly && w->nnz > 2 * static_cast<int64_t>(w->ncols)) break;
    prenode *p1 = nullptr;
    prenode *p2 = nullptr;
    for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      if (p1 == nullptr) {
        p1 = e;
      } else {
        p2 = e;
      }
    }
    if (p1 == nullptr || p2 == nullptr) continue;
    if (std::fabs(p1->coef) < 1e-6 || std::fabs(p2->coef) < 1e-6) continue;
    prenode *pj = std::fabs(p1->coef) >= std::fabs(p2->coef) ? p1 : p2;
    prenode *pk = pj == p1 ? p2 : p1;
    if (w->colflags[pj->col] != 0 && w->colflags[pk->col] == 0) std::swap(pj, pk);
    const int32_t j = pj->col;
    const int32_t k = pk->col;
    if (w->colflags[j] != 0 || (w->colflags[k] & (PRE_FQCQUAD | PRE_FQCLIN | PRE_FCONE)) != 0) continue;
    if (!continuous(w, j) || !continuous(w, k)) continue;
    const double a = pj->coef;
    const double b = pk->coef;
    const double q = std::fabs(b / a);
    if (w->colmaxmult[j] * q > c.limit || w->colminmult[j] * q < 1.0 / c.limit) continue;
    const double lj = w->lb[j];
    const double uj = w->ub[j];
    if ((lj > -c.inf && lj < -1e8) || (uj < c.inf && uj > 1e8)) continue;
    const double d = w->rhs[r];
    // x_k = (d - a x_j) / b over x_j in [lj, uj].
    double lo = -c.inf;
    double hi = c.inf;
    const bool down = a / b > 0;  // x_k falls as x_j grows
    if (lj > -c.inf) {
      const double v = (d - a * lj) / b;
      if (down) hi = v; else lo = v;
    }
    if (uj < c.inf) {
      const double v = (d - a * uj) / b;
      if (down) lo = v; else hi = v;
    }
    const double lk = w->lb[k];
    const double uk = w->ub[k];
    const bool takelo = lo > lk + 1e-10;
    const bool takehi = hi < uk - 1e-10;
    const double nl = takelo ? lo : lk;
    const double nu = takehi ? hi : uk;
    // Crossing bounds prove nothing here: the row stays for the steps that decide feasibility.
    if (nl > nu + c.ftol) continue;
    if (takelo || takehi) {
      if (!primalonly) {
        rc = prerec06a(env, w, (takelo ? 1 : 0) | (takehi ? 2 : 0), j, k, r, d, a, b);
        if (rc != 0) return rc;
      }
      preactbndupd(w, k, lk, uk, nl, nu, c.inf);
      w->lb[k] = nl;
      w->ub[k] = std::max(nl, nu);
      premarkcol(w->chgq, k);
    }
    rc = subst(c, pj, 0);
    if (rc != 0) return rc;
  }
  return 0;
}

// Adds f times the eliminated column's entries to the kept column's and clears the eliminated
// column; the rows touched are appended to rows.
int mergecolumn(aggctx &c, int32_t kept, int32_t elim, double f, std::vector<int32_t> *rows) {
  prewmodel *w = c.w;
  const double z = c.env->par[P_ZELV_PAR_ZERO].d;
  for (prenode *t = w->colhead[kept]; t != nullptr; t = t->nextincol) {
    if (t->col >= 0) c.colnode[t->row] = t;  // colnode is indexed by row here
  }
  int rc = 0;
  int64_t units = 0;
  for (prenode *e = w->colhead[elim]; e != nullptr; e = e->nextincol) {
    units += 4;
    if (e->col < 0) continue;
    const int32_t i = e->row;
    const double g = f * e->coef;
    e->col = -1;
    --w->rowcnt[i];
    --w->colcnt[elim];
    rows->push_back(i);
    c.cache.valid[i] = 0;
    prenode *t = c.colnode[i];
    if (t != nullptr) {
      const double v = t->coef + g;
      if (std::fabs(v) <= std::max(1.0, 10.0 * std::fabs(g)) * z) {
        t->col = -1;
        --w->rowcnt[i];
        --w->colcnt[kept];
        c.colnode[i] = nullptr;
      } else {
        t->coef = v;
      }
    } else if (std::fabs(g) >= z) {
      rc = preaddnz(c.env, w, i, kept, nullptr, g);
      if (rc != 0) break;
    }
  }
  for (prenode *t = w->colhead[kept]; t != nullptr; t = t->nextincol) c.colnode[t->row] = nullptr;
  prework(w, static_cast<double>(units));
  return rc;
}

// Equalities a x_A - a x_C + b x_B - b x_D = 0 over columns in [0, u] whose pairs (A, C) and
// (B, D) may both move down together: replaced by a x_A = b x_D and a x_C = b x_B, which merge
// two columns into the other two. The objective stays the user's: a pair whose costs would ask
// for an adjustment is simply merged with the costs as they are.
int pairs(aggctx &c, const std::vector<int32_t> &changedrows) {
  prewmodel *w = c.w;
  ZLVenv *env = c.env;
  constexpr int32_t MARK = 8192;
  std::vector<int32_t> marked;
  std::vector<int32_t> rows;
  int rc = 0;
  const double itol = env->par[P_IntFeasTol].d;
  limitpoll poll(env, w);
  for (size_t t = 0; t < changedrows.size() && rc == 0; ++t) {
    if ((rc = poll.at(t)) != 0) break;
    const int32_t r = changedrows[t];
    if (w->rowcnt[r] != 4 || w->sense[r] != '=' || std::fabs(w->rhs[r]) > 1e-10) continue;
    prenode *pos[2] = {nullptr, nullptr};
    prenode *neg[2] = {nullptr, nullptr};
    int np = 0;
    int nn = 0;
    bool ok = true;
    int binaries = 0;
    bool integral = false;
    for (prenode *e = w->rowhead[r]; e != nullptr && ok; e = e->nextinrow) {
      if (e->col < 0) continue;
      const int32_t k = e->col;
      if (w->colflags[k] != 0 || std::fabs(w->lb[k]) > 1e-10 || !(w->ub[k] >= w->lb[k] + 1e-10)) {
        ok = false;
      } else if (e->coef > 0) {
        if (np < 2) pos[np] = e;
        ++np;
      } else {
        if (nn < 2) neg[nn] = e;
        ++nn;
      }
      if (!continuous(w, k)) integral = true;
      if (w->coltype != nullptr && w->coltype[k] == 'B') ++binaries;
    }
    if (!ok || np != 2 || nn != 2 || binaries == 4) continue;
    prenode *ea = pos[0];
    prenode *eb = pos[1];
    prenode *ec = nullptr;
    prenode *ed = nullptr;
    const int32_t A = ea->col;
    if (std::fabs(ea->coef + neg[0]->coef) <= 1e-10 && prepairtest(w, A, neg[0]->col) != 0) {
      ec = neg[0];
      ed = neg[1];
    } else if (std::fabs(ea->coef + neg[1]->coef) <= 1e-10 && prepairtest(w, A, neg[1]->col) != 0) {
      ec = neg[1];
      ed = neg[0];
    }
    const bool paired = ec != nullptr && std::fabs(eb->coef + ed->coef) <= 1e-10 &&
                        prepairtest(w, eb->col, ed->col) != 0;
    if (!paired) {
      for (const prenode *e : {ea, eb, neg[0], neg[1]}) {
        if (w->colflags[e->col] == 0) {
          w->colflags[e->col] = MARK;
          marked.push_back(e->col);
        }
      }
      continue;
    }
    const int32_t B = eb->col;
    const int32_t C = ec->col;
    const int32_t D = ed->col;
    const double a = std::fabs(ea->coef);
    const double b = std::fabs(eb->coef);
    const double q = b / a;
    if (a < 1e-6 || a > 1e6 || b < 1e-6 || b > 1e6 || q < 1e-6 || q > 1e6) continue;
    if (w->mipmode != 0 && integral && std::fabs(q - 1.0) > 1e-10) continue;
    // Merge 1: A with D (a x_A = b x_D); merge 2: C with B (a x_C = b x_B).
    int32_t k1, j1, k2, j2;
    double f1, f2;
    if (w->ub[A] > q * w->ub[D]) {
      k1 = A, j1 = D, f1 = a / b;
    } else {
      k1 = D, j1 = A, f1 = q;
    }
    if (q * w->ub[B] > w->ub[C]) {
      k2 = B, j2 = C, f2 = q;
    } else {
      k2 = C, j2 = B, f2 = a / b;
    }
    if (!multok(w, k1, c.limit) || !multok(w, k2, c.limit)) continue;
    if (!(w->colminmult[j1] * f1 >= 1.0 / c.limit && w->colmaxmult[j1] * f1 <= c.limit)) continue;
    if (!(w->colminmult[j2] * f2 >= 1.0 / c.limit && w->colmaxmult[j2] * f2 <= c.limit)) continue;
    double u1 = 0.0;
    double u2 = 0.0;
    for (const prenode *e : {ea, eb, ec, ed}) {
      if (e->col == j1) u1 = e->coef;
      if (e->col == j2) u2 = e->coef;
    }
    rc = prerec21a(env, w, r, j1, k1, j2, f1, f2, u1, u2, k2);
    if (rc != 0) break;
    premarkrowcolsagg(w->chgq, w, r);
    premarkcolrowsagg(w->chgq, w, j1);
    premarkcolrowsagg(w->chgq, w, j2);
    rows.clear();
    for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      --w->colcnt[e->col];
      e->col = -1;
    }
    w->rowcnt[r] = PRE_ROWSUBST;
    c.cache.valid[r] = 0;
    const int32_t keep[2] = {k1, k2};
    const int32_t elim[2] = {j1, j2};
    const double fac[2] = {f1, f2};
    for (int s = 0; s < 2 && rc == 0; ++s) {
      const int32_t k = keep[s];
      const int32_t j = elim[s];
      double nu = w->ub[j] >= c.inf ? c.inf : w->ub[j] / fac[s];
      if (w->mipmode != 0 && integral) {
        if (w->coltype[j] == 'B' || w->coltype[k] == 'C') w->coltype[k] = w->coltype[j];
        if (nu < c.inf) nu = std::floor(nu + itol);
      }
      nu = std::min(nu, w->ub[k]);
      preactbndupd(w, k, w->lb[k], w->ub[k], w->lb[k], nu, c.inf);
      w->ub[k] = nu;
      w->obj[k] += fac[s] * w->obj[j];
      w->obj[j] = 0.0;
      rc = mergecolumn(c, k, j, fac[s], &rows);
      w->colcnt[j] = precolsubstrow(r);
      for (const prenode *e = w->colhead[k]; e != nullptr; e = e->nextincol) {
        if (e->col >= 0) rows.push_back(e->row);
      }
      premarkcol(w->chgq, k);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (!rows.empty()) prerowact(w, env, static_cast<int32_t>(rows.size()), rows.data());
  }
  for (int32_t k : marked) {
    if (w->colflags[k] == MARK) w->colflags[k] = 0;
  }
  return rc;
}

bool unit(double a) { return std::fabs(std::fabs(a) - 1.0) <= 1e-10; }

// The live entries of row i (at most two are looked at by the callers).
template <typename F>
void liveinrow(const prewmodel *w, int32_t i, F f) {
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) f(e);
  }
}

const prenode *firstlive(const prenode *e, bool incol) {
  while (e != nullptr && e->col < 0) e = incol ? e->nextincol : e->nextinrow;
  return e;
}

// The pattern of an LP whose tiny coefficients are meant: an equality of two entries, one
// below 1e-6 (column z) and one of size 1; z's two other rows are inequalities of two entries
// whose other column is one free column w of three entries, and w's first row holds w with size
// 1 beside entries above 1e4 only.
bool tinypattern(const prewmodel *w, int32_t r, double inf) {
  if (w->sense[r] != '=' || w->rowcnt[r] != 2) return false;
  const prenode *small = nullptr;
  const prenode *one = nullptr;
  liveinrow(w, r, [&](const prenode *e) {
    if (std::fabs(e->coef) < 1e-6) {
      small = e;
    } else if (unit(e->coef)) {
      one = e;
    }
  });
  if (small == nullptr || one == nullptr) return false;
  const int32_t z = small->col;
  if (w->colcnt[z] != 3) return false;
  int32_t other = -1;
  int rows = 0;
  for (const prenode *e = w->colhead[z]; e != nullptr; e = e->nextincol) {
    if (e->col < 0 || e->row == r) continue;
    const int32_t i = e->row;
    if (w->sense[i] == '=' || w->rowcnt[i] != 2) return false;
    const prenode *f = firstlive(w->rowhead[i], false);
    while (f != nullptr && f->col == z) f = firstlive(f->nextinrow, false);
    if (f == nullptr || !unit(f->coef)) return false;
    if (other >= 0 && f->col != other) return false;
    other = f->col;
    ++rows;
  }
  if (rows != 2 || other < 0) return false;
  if (w->colcnt[other] != 3 || w->lb[other] > -inf || w->ub[other] < inf) return false;
  const prenode *head = firstlive(w->colhead[other], true);
  if (head == nullptr || !unit(head->coef)) return false;
  bool big = true;
  liveinrow(w, head->row, [&](const prenode *e) {
    if (e->col != other && !(std::fabs(e->coef) > 1e4)) big = false;
  });
  return big;
}

// Scans the changed rows of the level for the pattern (LP working models whose mode is not yet
// decided); *found is 1 when it is there. 0 or the code of a limit check.
int tinyscan(prewmodel *w, ZLVenv *env, int32_t *found) {
  *found = 0;
  if (w->mipmode != 0 || w->tinymode != 0) return 0;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows(w->chgq, &count, &list);
  for (int32_t k = 0; k < count; ++k) {
    if (k % 1000 == 0) {
      const int rc = limits(env, w);
      if (rc != 0) return rc;
    }
    const int32_t r = list[k];
    if (w->rowcnt[r] < 0) continue;
    if (tinypattern(w, r, w->infbound)) {
      *found = 1;
      return 0;
    }
  }
  return 0;
}

}  // namespace

int preaggregator(prewmodel *w, ZLVenv *env, presearch *search) {
  const parslot *par = env->par;
  if (w->ncols == 0 || w->nrows == 0) return 0;
  aggctx c{};
  c.w = w;
  c.env = env;
  c.limit = par[P_ZELV_PAR_AGGMULTLIMIT].d;
  c.inf = w->infbound;
  c.ftol = par[P_FeasibilityTol].d;
  const int nf = par[P_NumericFocus].i;
  c.t = nf <= 0 ? 0.01 : nf == 1 ? 0.5 : 0.9;
  // The tiny-coefficient pattern, looked for once per working model, lowers the smallest
  // pivot and the implied-bound tests' coefficient threshold for this and every later call.
  int32_t found = 0;
  int rc = tinyscan(w, env, &found);
  if (rc != 0) return rc;
  if (found == 0 && w->tinymode == 0) w->tinymode = -1;
  const bool tiny = found > 0 || w->tinymode > 0;
  c.t0 = tiny ? 1e-8 : 1e-6;
  c.implmag = tiny ? 1e-8 : c.ftol;
  c.fill = std::max(par[P_AggFill].i, 0);
  // The reference point of a calling search, and the perfect fill limit of a MIP working model
  // with continuous columns when it lies above AggFill.
  if (search != nullptr && search->rootx != nullptr && search->reflb != nullptr &&
      search->refub != nullptr && search->rootn > 0) {
    c.refn = std::min(search->rootn, w->ncols);
    c.refx = search->rootx;
    c.reflb = search->reflb;
    c.refub = search->refub;
  }
  if (w->mipmode != 0 && w->coltype != nullptr && c.refn > 0) {
    bool anycont = false;
    for (int32_t j = 0; j < w->ncols && !anycont; ++j) anycont = w->colcnt[j] >= 0 && w->coltype[j] == 'C';
    const int32_t fp = par[P_ZELV_PAR_PERFECTAGGFILL].i < 0 ? 1000 : par[P_ZELV_PAR_PERFECTAGGFILL].i;
    if (anycont && c.fill < fp) c.perfect = fp;
  }
  if (c.perfect > 0) c.seen.assign(static_cast<size_t>(w->nrows), 0);
  if (found > 0) w->tinymode = std::max(w->tinymode, 0) + found;
  rc = c.cache.init(env, w->nrows);
  if (rc != 0) return rc;
  c.colnode.assign(static_cast<size_t>(std::max(w->ncols, w->nrows)), nullptr);
  c.touched.assign(static_cast<size_t>(w->nrows) + 1, 0);
  const int32_t rows0 = w->ndelrows;
  const int32_t cols0 = w->ndelcols;
  // The changed rows of the level, taken now for the doubleton step.
  std::vector<int32_t> changedrows;
  {
    int32_t count = 0;
    const int32_t *list = nullptr;
    preqrows(w->chgq, &count, &list);
    changedrows.assign(list, list + count);
  }
  std::vector<int32_t> listed;
  if (w->aggword == 2) {
    listed.assign(static_cast<size_t>(w->ncols), 0);
    int32_t count = 0;
    preqaggcols(w->chgq, w, &count, listed.data());
    listed.resize(static_cast<size_t>(count));
  } else {
    int32_t count = 0;
    const int32_t *list = nullptr;
    preqcols2(w->chgq, w, &count, &list);
    listed.assign(list, list + count);
  }
  rc = freecolumns(c, listed);
  if (rc == 0 && par[P_DualReductions].i != 0 && w->precrush < 2 && par[P_PreCrush].i < 2) {
    rc = slackcolumns(c, listed);
  }
  const int pairmode = par[P_ZELV_PAR_PREPAIRAGG].i;
  if (rc == 0 && par[P_DualReductions].i != 0 &&
      (pairmode == 3 || (pairmode == 1 && w->mipmode == 0) || (pairmode == 2 && w->mipmode != 0))) {
    rc = pairs(c, changedrows);
  }
  if (rc == 0 && w->mipmode == 0) rc = doubletons(c, changedrows);
  if (w->ndelrows != rows0 || w->ndelcols != cols0) prepurgemarked(w->chgq, w);
  return rc;
}


int preeqaggr(prewmodel *w, ZLVenv *env, int32_t *changed) {
  *changed = 0;
  const parslot *par = env->par;
  if (w->ncols == 0 || w->nrows == 0) return 0;
  bool anycont = false;
  for (int32_t j = 0; j < w->ncols && !anycont; ++j) anycont = w->colcnt[j] >= 0 && continuous(w, j);
  if (!anycont) return 0;
  std::vector<int32_t> listed;
  if (w->aggword == 2) {
    listed.assign(static_cast<size_t>(w->ncols), 0);
    int32_t count = 0;
    preqaggcols(w->chgq, w, &count, listed.data());
    listed.resize(static_cast<size_t>(count));
  } else {
    int32_t count = 0;
    const int32_t *list = nullptr;
    preqcols2(w->chgq, w, &count, &list);
    listed.assign(list, list + count);
  }
  int rc = 0;
  int64_t eqcols = 0;
  limitpoll poll(env, w);
  for (size_t t = 0; t < listed.size(); ++t) {
    if ((rc = poll.at(t)) != 0) return rc;
    const int32_t j = listed[t];
    if (w->colcnt[j] <= 0 || w->colflags[j] != 0) continue;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col >= 0 && w->sense[e->row] == '=') {
        ++eqcols;
        break;
      }
    }
  }
  int64_t eqrows = 0;
  for (int32_t i = 0; i < w->nrows; ++i) eqrows += w->rowcnt[i] > 0 && w->sense[i] == '=' ? 1 : 0;
  const int64_t m = std::min(eqcols, eqrows);
  if (m == 0 || w->ncols + int64_t{w->nrows} + 2 * m > 2000000000) return 0;
  aggctx c{};
  c.w = w;
  c.env = env;
  c.limit = par[P_ZELV_PAR_AGGMULTLIMIT].d;
  c.inf = w->infbound;
  c.ftol = par[P_FeasibilityTol].d;
  const int nf = par[P_NumericFocus].i;
  c.t = nf <= 0 ? 0.01 : nf == 1 ? 0.5 : 0.9;
  c.t0 = 1e-6;
  c.implmag = c.ftol;
  c.fill = std::max(par[P_AggFill].i, 0);
  const int32_t rowroom = static_cast<int32_t>(w->nrows + 2 * m);
  rc = c.cache.init(env, rowroom);
  if (rc != 0) return rc;
  c.colnode.assign(static_cast<size_t>(std::max(w->ncols, rowroom)), nullptr);
  c.touched.assign(static_cast<size_t>(rowroom) + 1, 0);
  const double z = par[P_ZELV_PAR_ZERO].d;
  struct cand {
    int32_t col;
    int32_t count;
  };
  std::vector<cand> cands;
  poll = limitpoll(env, w);
  for (size_t t = 0; t < listed.size(); ++t) {
    if ((rc = poll.at(t)) != 0) return rc;
    const int32_t j = listed[t];
    const int32_t cnt = w->colcnt[j];
    if (cnt <= 0 || w->colflags[j] != 0 || !multok(w, j, c.limit)) continue;
    bool found = false;
    bool single = false;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0 || w->sense[e->row] != '=') continue;
      if (w->rowcnt[e->row] == 1) {
        single = true;
        break;
      }
      if (!found && std::fabs(e->coef) >= c.t0 && w->rowcnt[e->row] <= 1000 &&
          preaggpivotok(w, env, e, continuous(w, j) ? 0 : 1, &c.cache) == 1) {
        found = true;
      }
    }
    if (found && !single) cands.push_back({j, cnt});
  }
  std::stable_sort(cands.begin(), cands.end(), [](const cand &a, const cand &b) { return a.count < b.count; });
  std::vector<prenode *> rows;
  std::vector<std::pair<int32_t, double>> entries;
  int32_t done = 0;
  poll = limitpoll(env, w);
  for (size_t t = 0; t < cands.size(); ++t) {
    if ((rc = poll.at(t)) != 0) return rc;
    const int32_t j = cands[t].col;
    const int32_t cnt = w->colcnt[j];
    if (cnt <= 0 || w->colflags[j] != 0) continue;
    if (cnt >= 3 * static_cast<int64_t>(cands[t].count) + 10000) continue;
    double cmax = 0.0;
    gatherrows(c, j, 1000, true, &rows, &cmax);
    if (rows.empty()) continue;
    // The pivot: fewest entries, then the smallest ratio of the row's largest coefficient to
    // it. An answer-2 pivot (an integral column equal to a continuous one) is not taken: the
    // substitution would hand the integral column's role to a continuous column.
    const bool integer = !continuous(w, j);
    prenode *best = nullptr;
    int32_t rstar = w->ncols + 1;
    double qstar = 0.0;
    for (prenode *e : rows) {
      const int32_t r = e->row;
      const int32_t rcnt = w->rowcnt[r];
      if (rcnt > rstar) break;
      c.cache.fill(w, r, c.limit);
      const double a = std::fabs(e->coef);
      const double rowmax = c.cache.maxabs[r];
      const double q = rowmax / a;
      if (!(rcnt < rstar || (rcnt == rstar && (best == nullptr || q < qstar)))) continue;
      if (a < c.t * cmax && a < c.t * rowmax && (a < 0.01 * c.t * rowmax || rcnt > 2)) continue;
      if (preaggpivotok(w, env, e, integer ? 1 : 0, &c.cache) != 1) continue;
      best = e;
      rstar = rcnt;
      qstar = q;
    }
    if (best == nullptr) continue;
    const int32_t r = best->row;
    const double a = best->coef;
    const double e0 = w->rhs[r] / a;
    const bool keepup = w->ub[j] < c.inf && !precolbndimplied(w, env, j, 0, w->work, c.ftol);
    const bool keeplo = w->lb[j] > -c.inf && !precolbndimplied(w, env, j, 1, w->work, c.ftol);
    const double u = w->ub[j];
    const double l = w->lb[j];
    entries.clear();
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0 && e->col != j && std::fabs(e->coef / a) > z) entries.push_back({e->col, e->coef / a});
    }
    rc = subst(c, best, 0);
    if (rc != 0) return rc;
    ++done;
    // The bounds of x_j = E - sum (a_k / a) x_k that no other row implies become rows.
    for (int side = 0; side < 2; ++side) {
      const bool upper = side == 0;
      if (upper ? !keepup : !keeplo) continue;
      const int32_t i = w->nrows;
      rc = preaddrows(env, w, 1);
      if (rc != 0) return rc;
      if (i >= c.cache.n) return ZLV_ERROR_OUT_OF_MEMORY;
      w->sense[i] = '<';
      w->rhs[i] = upper ? u - e0 : e0 - l;
      for (const auto &[k, q] : entries) {
        rc = preaddnz(env, w, i, k, nullptr, upper ? -q : q);
        if (rc != 0) return rc;
        premarkcol(w->chgq, k);
      }
      premarkrow(w->chgq, i);
      prerowact(w, env, 1, &i);
    }
  }
  if (done > 0) {
    prepurgemarked(w->chgq, w);
    *changed = 1;
  }
  return 0;
}

}  // namespace zelvon
