// Dual bound propagation of the main presolve's first passes: every continuous column whose
// bounds are (really or impliedly) infinite on a side gives a constraint on the row duals;
// bounds on the row duals are propagated through these constraints; columns whose reduced cost
// keeps one sign over all admissible duals are fixed at a bound, and inequality rows whose dual
// stays away from zero become equalities.
//
// The model is a minimization with rows in '<' or '=' form: a row dual lies in [-inf, 0] for a
// '<' row and is free for an equality; the reduced cost of column j is c_j - a_j y.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double DUALBIG = 1e8;  // dual bounds beyond this are not taken
constexpr double TINY = 1e-8;    // coefficients at most this large derive nothing

// Calls f(row, coefficient) for every live entry of column j.
template <typename F>
int64_t colentries(const prewmodel *w, int32_t j, F f) {
  int64_t units = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    ++units;
    if (e->col < 0 || w->rowcnt[e->row] < 0) continue;
    f(e->row, e->coef);
  }
  return units;
}

// Calls f(column, coefficient) for every live entry of row i.
template <typename F>
int64_t rowentries(const prewmodel *w, int32_t i, F f) {
  int64_t units = 0;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    ++units;
    if (e->col < 0 || w->colcnt[e->col] < 0) continue;
    f(e->col, e->coef);
  }
  return units;
}

class firstpass {
 public:
  firstpass(prewmodel *w, ZLVenv *env)
      : w_(w),
        env_(env),
        inf_(w->infbound),
        ftol_(env->par[P_FeasibilityTol].d),
        otol_(env->par[P_OptimalityTol].d),
        code_(env, w->ncols, true),
        maxinf_(env, w->nrows),
        mininf_(env, w->nrows),
        ylo_(env, w->nrows),
        yhi_(env, w->nrows),
        umin_(env, w->ncols),
        umax_(env, w->ncols),
        kmin_(env, w->ncols),
        kmax_(env, w->ncols),
        queue_(env, w->ncols),
        queued_(env, w->ncols, true),
        lowered_(env, w->ncols) {}
  ~firstpass() { restore(); }

  int run();

 private:
  bool ok() const {
    return code_.ok() && maxinf_.ok() && mininf_.ok() && ylo_.ok() && yhi_.ok() && umin_.ok() &&
           umax_.ok() && kmin_.ok() && kmax_.ok() && queue_.ok() && queued_.ok() && lowered_.ok();
  }
  bool takespart(int32_t j) const {
    if (w_->colflags[j] != 0) return false;
    return w_->mipmode == 0 || w_->coltype == nullptr || w_->coltype[j] == 'C';
  }
  void restore() {
    const int32_t shift = w_->nrows + 1;
    for (int32_t k = 0; k < nlowered_; ++k) w_->colcnt[lowered_[k]] += shift;
    nlowered_ = 0;
  }
  int limits() {
    const int rc = preprogress(env_, w_);
    return rc != 0 ? rc : prechecklimits(env_, w_, nullptr);
  }
  void impliedfree(const int32_t *order, int32_t count, bool upper);
  void activities();
  int propagate();
  int tighten(int32_t i, double lo, double hi, double newlo, double newhi);
  void move(int32_t i, double from, double to, bool lower);
  void enqueue(int32_t j) {
    if (queued_[j] != 0) return;
    queued_[j] = 1;
    queue_[tail_] = j;
    tail_ = (tail_ + 1) % w_->ncols;
    ++size_;
  }

  prewmodel *w_;
  ZLVenv *env_;
  double inf_;
  double ftol_;
  double otol_;
  prebuf<uint8_t> code_;  // bit 1: upper bound counts as infinite, bit 0: lower bound does
  prebuf<int32_t> maxinf_;
  prebuf<int32_t> mininf_;
  prebuf<double> ylo_;
  prebuf<double> yhi_;
  prebuf<double> umin_;  // min over the dual box of a_j y - c_j (finite part)
  prebuf<double> umax_;
  prebuf<int32_t> kmin_;  // infinite contributions to umin
  prebuf<int32_t> kmax_;
  prebuf<int32_t> queue_;
  prebuf<uint8_t> queued_;
  prebuf<int32_t> lowered_;
  int32_t nlowered_ = 0;
  int32_t tail_ = 0;
  int32_t size_ = 0;
};

// Marks the bounds of the taking-part columns that a row implies (within 1e-9) as infinite,
// upper bounds (upper set) or lower bounds; the rows' infinite counts then no longer lean on
// the dropped bound.
void firstpass::impliedfree(const int32_t *order, int32_t count, bool upper) {
  const uint8_t bit = upper ? 2 : 1;
  double units = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = order[k];
    if ((code_[j] & bit) != 0) continue;
    const double l = w_->lb[j];
    const double u = w_->ub[j];
    const bool otherfinite = upper ? l > -inf_ : u < inf_;
    bool implied = false;
    for (const prenode *e = w_->colhead[j]; e != nullptr && !implied; e = e->nextincol) {
      if (e->col < 0 || w_->rowcnt[e->row] < 0) continue;
      units += 8.0;
      const int32_t r = e->row;
      const double a = e->coef;
      if (a == 0.0) continue;
      const bool eq = w_->sense[r] == '=';
      // The side of the row that bounds x_j in the direction looked at: with a > 0 an upper
      // bound comes from the row's minimum activity (any row), with a < 0 from its maximum
      // (equalities only); for lower bounds the signs swap.
      const bool viamin = upper ? a > 0 : a < 0;
      if (!viamin && !eq) continue;
      const int32_t cnt = viamin ? mininf_[r] : maxinf_[r];
      const double s = viamin ? w_->rowminact[r] : w_->rowmaxact[r];
      double bound = 0.0;
      if (otherfinite) {
        if (cnt != 0) continue;
        bound = (upper ? l : u) - s / a;
      } else {
        if (cnt != 1) continue;
        bound = -s / a;
      }
      implied = upper ? bound <= u + 1e-9 : bound >= l - 1e-9;
    }
    if (!implied) continue;
    code_[j] |= bit;
    units += 5.0 * static_cast<double>(colentries(w_, j, [&](int32_t r, double a) {
               // The dropped bound was the column's contribution to this side of each of its rows.
               if ((a > 0) == upper) {
                 ++maxinf_[r];
               } else {
                 ++mininf_[r];
               }
             }));
  }
  prework(w_, units);
}

void firstpass::activities() {
  double units = 0.0;
  for (int32_t j = 0; j < w_->ncols; ++j) {
    double lo = 0.0;
    double hi = 0.0;
    int32_t klo = 0;
    int32_t khi = 0;
    units += static_cast<double>(colentries(w_, j, [&](int32_t i, double a) {
      const double forlo = a > 0 ? ylo_[i] : yhi_[i];
      const double forhi = a > 0 ? yhi_[i] : ylo_[i];
      if (forlo <= -inf_ || forlo >= inf_) {
        ++klo;
      } else {
        lo = preaddmin(lo, a * forlo);
      }
      if (forhi <= -inf_ || forhi >= inf_) {
        ++khi;
      } else {
        hi = preaddmax(hi, a * forhi);
      }
    }));
    umin_[j] = preaddmin(lo, -w_->obj[j]);
    umax_[j] = preaddmax(hi, -w_->obj[j]);
    kmin_[j] = klo;
    kmax_[j] = khi;
  }
  prework(w_, 2.0 * units);
}

// Moves a bound of row dual i from 'from' to 'to' and updates the dual activities of the row's
// columns, queueing them.
void firstpass::move(int32_t i, double from, double to, bool lower) {
  const bool wasinf = lower ? from <= -inf_ : from >= inf_;
  const int64_t units = rowentries(w_, i, [&](int32_t k, double b) {
    // A lower dual bound is the minimum contribution for b > 0 and the maximum for b < 0; an
    // upper one the other way round.
    const bool tomin = lower ? b > 0 : b < 0;
    if (wasinf) {
      if (tomin) {
        --kmin_[k];
        umin_[k] = preaddmin(umin_[k], b * to);
      } else {
        --kmax_[k];
        umax_[k] = preaddmax(umax_[k], b * to);
      }
    } else if (tomin) {
      umin_[k] = preaddmin(umin_[k], b * (to - from));
    } else {
      umax_[k] = preaddmax(umax_[k], b * (to - from));
    }
    enqueue(k);
  });
  prework(w_, 6.0 * static_cast<double>(units));
}

// Applies candidate bounds of row dual i. 0 or 3 (crossing bounds; the row is the witness).
int firstpass::tighten(int32_t i, double lo, double hi, double newlo, double newhi) {
  if (newlo > -DUALBIG && newlo > lo + 1000.0 * ftol_) {
    if (newlo > hi + ftol_) {
      w_->infcol = i;
      return PRE_INFEASIBLE;
    }
    move(i, lo, newlo, true);
    ylo_[i] = lo = newlo;
  }
  if (newhi < DUALBIG && newhi < hi - 1000.0 * ftol_) {
    if (newhi < lo - ftol_) {
      w_->infcol = i;
      return PRE_INFEASIBLE;
    }
    move(i, hi, newhi, false);
    yhi_[i] = newhi;
  }
  return 0;
}

int firstpass::propagate() {
  const int32_t n = w_->ncols;
  for (int32_t j = 0; j < n; ++j) {
    if (w_->colcnt[j] >= 0) enqueue(j);
  }
  int32_t head = 0;
  int32_t wraps = 0;
  while (size_ > 0) {
    const int32_t j = queue_[head];
    const uint8_t c = code_[j];
    const bool le = c == 2 || c == 3;  // a_j y <= c_j
    const bool ge = c == 1 || c == 3;  // a_j y >= c_j
    if ((le && kmin_[j] == 0 && umin_[j] > ftol_) || (ge && kmax_[j] == 0 && umax_[j] < -ftol_)) {
      w_->infrow = j;
      return PRE_INFEASIBLE;
    }
    if (le || ge) {
      int rc = 0;
      const int64_t units = colentries(w_, j, [&](int32_t i, double a) {
        if (rc != 0 || std::fabs(a) <= TINY) return;
        const double lo = ylo_[i];
        const double hi = yhi_[i];
        double newlo = -inf_;
        double newhi = inf_;
        // The dual activities are read at the time of the entry: an earlier entry's move may
        // have changed them, which only tightens what follows.
        const double mn = umin_[j];
        const double mx = umax_[j];
        if (le) {
          if (a < -TINY) {
            if (kmin_[j] == 0) {
              newlo = std::max(newlo, hi - std::min(mn, 0.0) / a);
            } else if (kmin_[j] == 1 && hi >= inf_) {
              newlo = std::max(newlo, -mn / a);
            }
          } else if (a > TINY) {
            if (kmin_[j] == 0) {
              newhi = std::min(newhi, lo - std::min(mn, 0.0) / a);
            } else if (kmin_[j] == 1 && lo <= -inf_) {
              newhi = std::min(newhi, -mn / a);
            }
          }
        }
        if (ge) {
          if (a > TINY) {
            if (kmax_[j] == 0) {
              newlo = std::max(newlo, hi + std::min(-mx, 0.0) / a);
            } else if (kmax_[j] == 1 && hi >= inf_) {
              newlo = std::max(newlo, -mx / a);
            }
          } else if (a < -TINY) {
            if (kmax_[j] == 0) {
              newhi = std::min(newhi, lo + std::min(-mx, 0.0) / a);
            } else if (kmax_[j] == 1 && lo <= -inf_) {
              newhi = std::min(newhi, -mx / a);
            }
          }
        }
        rc = tighten(i, lo, hi, newlo, newhi);
      });
      prework(w_, 10.0 * static_cast<double>(units));
      if (rc != 0) return rc;
    }
    queued_[j] = 0;
    --size_;
    if (++head == n) {
      head = 0;
      if (++wraps > 10) break;
    }
  }
  return 0;
}

int firstpass::run() {
  if (!ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t n = w_->ncols;
  const int32_t m = w_->nrows;
  // 1. The columns taking part; the others are hidden behind a lowered entry count.
  if (w_->mipmode != 0) {
    bool any = false;
    for (int32_t j = 0; j < n && !any; ++j) any = w_->colcnt[j] >= 0 && takespart(j);
    if (!any) return 0;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (w_->colcnt[j] >= 0 && !takespart(j)) {
      w_->colcnt[j] -= m + 1;
      lowered_[nlowered_++] = j;
    }
  }
  // 2. Which bounds count as infinite.
  for (int32_t j = 0; j < n; ++j) {
    if (w_->colcnt[j] <= 0) continue;
    code_[j] = static_cast<uint8_t>((w_->ub[j] >= inf_ ? 2 : 0) + (w_->lb[j] <= -inf_ ? 1 : 0));
  }
  for (int32_t i = 0; i < m; ++i) {
    maxinf_[i] = w_->rowmaxinf[i];
    mininf_[i] = w_->rowmininf[i];
  }
  // 3. Bounds that the rows imply count as infinite too (only for a build that keeps a basis).
  if (w_->dualmode == 0) {
    prebuf<int32_t> order(env_, n);
    prebuf<int32_t> start(env_, m + 2, true);
    if (!order.ok() || !start.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    // Counting sort by entry count, equal counts in index order.
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (w_->colcnt[j] > 0) ++start[std::min(w_->colcnt[j], m) + 1];
    }
    for (int32_t c = 1; c <= m + 1; ++c) start[c] += start[c - 1];
    for (int32_t j = 0; j < n; ++j) {
      if (w_->colcnt[j] > 0) {
        order[start[std::min(w_->colcnt[j], m)]++] = j;
        ++count;
      }
    }
    impliedfree(order.get(), count, true);
    int rc = limits();
    if (rc != 0) return rc;
    impliedfree(order.get(), count, false);
    rc = limits();
    if (rc != 0) return rc;
  }
  // 5. The dual box.
  for (int32_t i = 0; i < m; ++i) {
    if (w_->rowcnt[i] < 1) {
      ylo_[i] = yhi_[i] = 0.0;
    } else {
      ylo_[i] = -inf_;
      yhi_[i] = w_->sense[i] == '=' ? inf_ : 0.0;
    }
  }
  // 6. Every column's dual activity, the hidden ones included.
  restore();
  activities();
  // 7. Propagation.
  int rc = propagate();
  if (rc != 0) return rc;
  rc = limits();
  if (rc != 0) return rc;
  // Dual bounds that still move after the last sweep may be running off: a dual without any
  // point (the model unbounded or infeasible) looks like this, and the fixings and equalities
  // below hold only for a model with an optimum, so they are left out.
  if (size_ > 0) return preprogress(env_, w_);
  // 9. Columns whose reduced cost keeps one sign.
  const bool weak = env_->par[P_Presolve].i == 2;
  for (int32_t j = 0; j < n; ++j) {
    if (w_->colcnt[j] <= 0 || w_->colflags[j] != 0) continue;
    const double l = w_->lb[j];
    const double u = w_->ub[j];
    if (!(u - l > 1e-10)) continue;
    const bool free = code_[j] == 0;
    const double uptol = weak && free ? 1e-10 : -otol_;
    const double lotol = weak && free ? -1e-10 : otol_;
    double at = 0.0;
    if (kmax_[j] == 0 && umax_[j] < uptol && l > -inf_) {
      at = l;  // the reduced cost is positive for every admissible dual
    } else if (kmin_[j] == 0 && umin_[j] > lotol && u < inf_) {
      at = u;
    } else {
      continue;
    }
    // An integer column is only fixed at a whole bound.
    if (w_->mipmode != 0 && w_->coltype != nullptr && w_->coltype[j] != 'C' &&
        std::fabs(at - std::round(at)) > 1e-9) {
      continue;
    }
    rc = prefixcol(env_, w_, j, 1, at, inf_);
    if (rc != 0) return rc;
  }
  // 10. Inequalities whose dual stays away from zero hold with equality at every optimum.
  for (int32_t i = 0; i < m; ++i) {
    if (w_->rowcnt[i] <= 0 || w_->sense[i] != '<') continue;
    if (ylo_[i] > ftol_ || yhi_[i] < -ftol_) {
      w_->sense[i] = '=';
      premarkrow(w_->chgq, i);
      ++w_->nineqtoeq;
    }
  }
  return preprogress(env_, w_);
}

}  // namespace

int prefirstpassred(prewmodel *w, ZLVenv *env) {
  if (w->ncols == 0) return 0;
  firstpass pass(w, env);
  return pass.run();
}

}  // namespace zelvon
