// Variable-upper-bound lifting. A variable-bound row a x + b y <= rhs ties a non-binary column x
// to a binary y so that x is restricted only when y takes its restricting value (the literal
// l = y for b > 0, 1 - y for b < 0): divided by |a| it reads x <= ub - (|b|/a) l (a > 0) or
// x >= lb + (|b|/|a|) l (a < 0). Of two such rows on one pair and one direction the weaker goes;
// two rows with opposite literals bound x whatever y is; and rows on one x whose literals lie in
// one clique (at most one of them holds) merge into x + sum |c_k| l_k <= ub, which is valid
// because at most one literal restricts x at a time and is tighter in the relaxation.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/core.h"
#include "presolve/core/prebuf.h"
#include "presolve/vub/prevub.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double MINCOEF = 0.001;
constexpr double MAXRATIO = 1e8;
constexpr double ACTEPS = 1e-10;
constexpr double RANGEEPS = 1e-13;
constexpr double ROUNDEPS = 1e-5;
constexpr double LIFTBASE = 1e6;
constexpr double LIFTPERNZ = 1e4;
constexpr int32_t CHECKCOLS = 1000;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// A binary that can still take both values.
bool livebinary(const prewmodel *w, int32_t j) {
  return w->coltype[j] == 'B' && w->lb[j] == 0.0 && w->ub[j] == 1.0;
}

}  // namespace

void prevubcliquerows(prewmodel *w, int32_t *marks, int32_t *count, workctr *work) {
  const double feastol = w->env != nullptr ? w->env->par[P_FeasibilityTol].d : 1e-6;
  int32_t found = 0;
  double units = 0;
  for (int32_t i = 0; i < w->nrows; ++i) {
    units += 5;
    if (w->rowcnt[i] <= 1) continue;
    // A side whose slack is within the feasibility tolerance of 0 gives no clique: two
    // literals together would exceed it by no more than the tolerance.
    auto side = [&](int sgn) {
      const double slack = sgn > 0 ? -w->rowminact[i] : w->rowmaxact[i];
      int32_t nb = 0;
      bool ok = slack > feastol;
      for (const prenode *e = w->rowhead[i]; e != nullptr && ok; e = e->nextinrow) {
        units += 4;
        if (e->col < 0 || !livebinary(w, e->col)) continue;
        ++nb;
        if (std::fabs(std::fabs(e->coef) - slack) > ACTEPS) ok = false;
      }
      return ok && nb >= 2;
    };
    if (w->rowmininf[i] == 0 && side(1)) {
      marks[i] = 1;
    } else if (w->sense[i] == '=' && w->rowmaxinf[i] == 0 && side(-1)) {
      marks[i] = -1;
    }
    if (marks[i] != 0) {
      ++found;
      units += 1;
    }
  }
  charge(work, units);
  *count = found;
}

namespace {

class vublifter {
 public:
  vublifter(ZLVenv *env, prewmodel *w, workctr *work)
      : env_(env),
        w_(w),
        work_(work),
        xnode_(env, w->nrows, true),
        ynode_(env, w->nrows, true),
        lastx_(env, 2 * int64_t{w->ncols}),
        lastrow_(env, 2 * int64_t{w->ncols}),
        marks_(env, w->nrows, true),
        counts_(env, w->nrows, true),
        sign_(env, w->ncols, true),
        rows_(env, w->nrows),
        kept_(env, w->nrows),
        collect_(env, w->nrows) {}
  bool ok() const {
    return xnode_.ok() && ynode_.ok() && lastx_.ok() && lastrow_.ok() && marks_.ok() &&
           counts_.ok() && sign_.ok() && rows_.ok() && kept_.ok() && collect_.ok();
  }
  int run();

 private:
  int32_t findvbrows();
  void pairs();
  int lift(int dir, double limit, bool *stopped);
  int mergerows(int32_t n, const int32_t *rows);
  void clearvb(int32_t r) { xnode_[r] = ynode_[r] = nullptr; }
  // 1 for an upper-bound row (a > 0), 0 for a lower-bound row.
  int direction(int32_t r) const { return xnode_[r]->coef > 0 ? 1 : 0; }
  bool isvb(int32_t r) const {
    return xnode_[r] != nullptr && w_->rowcnt[r] == 2 && xnode_[r]->col >= 0 && ynode_[r]->col >= 0;
  }
  double ratio(int32_t r) const { return std::fabs(ynode_[r]->coef / xnode_[r]->coef); }

  ZLVenv *env_;
  prewmodel *w_;
  workctr *work_;
  prebuf<prenode *> xnode_;
  prebuf<prenode *> ynode_;
  prebuf<int32_t> lastx_;    // per direction and binary: the last x seen with it
  prebuf<int32_t> lastrow_;  // and its row
  prebuf<int32_t> marks_;
  prebuf<int32_t> counts_;
  prebuf<int8_t> sign_;
  prebuf<int32_t> rows_;
  prebuf<int32_t> kept_;
  prebuf<int32_t> collect_;
};

int32_t vublifter::findvbrows() {
  prewmodel *w = w_;
  int32_t found = 0;
  double units = 0;
  for (int32_t r = 0; r < w->nrows; ++r) {
    units += 3;
    if (w->rowcnt[r] != 2 || w->sense[r] != '<' || w->rowmininf[r] != 0) continue;
    units += 8;
    prenode *x = nullptr;
    prenode *y = nullptr;
    int32_t live = 0;
    for (prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      ++live;
      if (w->coltype[e->col] == 'B') {
        y = y == nullptr ? e : y;
      } else {
        x = x == nullptr ? e : x;
      }
    }
    if (live != 2 || x == nullptr || y == nullptr) continue;
    const double a = x->coef;
    const double b = y->coef;
    if (std::fabs(a) < MINCOEF || std::fabs(b / a) > MAXRATIO) continue;
    const int32_t j = x->col;
    if (std::fabs((w->ub[j] - w->lb[j]) * std::fabs(a) + w->rowminact[r]) >= ACTEPS) continue;
    xnode_[r] = x;
    ynode_[r] = y;
    ++found;
  }
  charge(work_, units);
  return found;
}

void vublifter::pairs() {
  prewmodel *w = w_;
  const int32_t n = w->ncols;
  const double inf = w->infbound;
  for (int64_t k = 0; k < 2 * int64_t{n}; ++k) lastx_[k] = -1;
  double units = 0;
  for (int32_t x = 0; x < n; ++x) {
    if (w->colcnt[x] < 0 || w->coltype[x] == 'B' || w->ub[x] - w->lb[x] <= RANGEEPS) continue;
    for (prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
      if (e->col != x) continue;
      const int32_t r = e->row;
      if (!isvb(r) || xnode_[r] != e) continue;
      const int dir = direction(r);
      const int32_t y = ynode_[r]->col;
      const int64_t slot = int64_t{dir} * n + y;
      if (lastx_[slot] != x) {
        lastx_[slot] = x;
        lastrow_[slot] = r;
        units += 3;
        continue;
      }
      units += 20;
      const int32_t r0 = lastrow_[slot];
      const double b = ynode_[r]->coef;
      const double b0 = ynode_[r0]->coef;
      if (b * b0 >= 0) {
        // The same literal restricts x in both rows: the larger step is the stronger row.
        const int32_t drop = ratio(r) > ratio(r0) ? r0 : r;
        const int32_t keep = drop == r ? r0 : r;
        predelrow(w, drop);
        clearvb(drop);
        lastrow_[slot] = keep;
        continue;
      }
      // Opposite literals: x is restricted whichever value y takes.
      const double step = std::min(ratio(r), ratio(r0));
      const bool integer = w->coltype[x] != 'C';
      const bool semi = (w->colflags[x] & PRE_FSEMI) != 0;
      const double l = w->lb[x];
      const double u = w->ub[x];
      bool changed = false;
      if (dir == 1) {
        double nu = u - step;
        if (integer) nu = std::floor(nu + ROUNDEPS);
        if (nu < l) nu = l;
        if (nu < u && !semi) {
          preactbndupd(w, x, l, u, l, nu, inf);
          w->ub[x] = nu;
          changed = true;
        }
      } else {
        double nl = l + step;
        if (integer) nl = std::ceil(nl - ROUNDEPS);
        if (nl > u) nl = u;
        if (nl > l && !semi) {
          preactbndupd(w, x, l, u, nl, u, inf);
          w->lb[x] = nl;
          changed = true;
        }
      }
      if (!changed) continue;
      premarkcol(w->chgq, x);
      ++w->nbndtight;
      for (prenode *f = w->colhead[x]; f != nullptr; f = f->nextincol) {
        if (f->col == x) clearvb(f->row);
      }
      break;
    }
  }
  charge(work_, units);
}

int vublifter::mergerows(int32_t n, const int32_t *rows) {
  prewmodel *w = w_;
  const int32_t r0 = rows[0];
  const double a0 = std::fabs(xnode_[r0]->coef);
  for (prenode *e = w->rowhead[r0]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) e->coef /= a0;
  }
  w->rhs[r0] /= a0;
  for (int32_t k = 1; k < n; ++k) {
    const int32_t rk = rows[k];
    const double c = ynode_[rk]->coef / std::fabs(xnode_[rk]->coef);
    const int rc = preaddnz(env_, w, r0, ynode_[rk]->col, nullptr, c);
    if (rc != 0) return rc;
    if (c < 0) w->rhs[r0] += c;
    predelrow(w, rk);
    clearvb(rk);
  }
  prerowact(w, env_, 1, &r0);
  premarkrow(w->chgq, r0);
  premarkrowcols(w->chgq, w, r0);
  clearvb(r0);
  w->ncoefmod += n - 1;
  charge(work_, 15.0 + 10.0 * (n - 1));
  return 0;
}

int vublifter::lift(int dir, double limit, bool *stopped) {
  prewmodel *w = w_;
  *stopped = false;
  for (int32_t x = 0; x < w->ncols; ++x) {
    if (work_ != nullptr && work_->work > limit) {
      *stopped = true;
      return 0;
    }
    if (x % CHECKCOLS == 0) {
      int32_t restart = 0;
      const int rc = prechecklimits(env_, w, &restart);
      if (rc != 0) return rc;
      if (restart != 0) return 0;
    }
    if (w->colcnt[x] < 0 || w->coltype[x] == 'B') continue;
    charge(work_, 5.0 * prelen(w->colcnt[x]));
    // The rows of x that are still variable-bound rows of this direction.
    int32_t nrows = 0;
    for (prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
      if (e->col != x || !isvb(e->row) || xnode_[e->row] != e) continue;
      if (direction(e->row) == dir) rows_[nrows++] = e->row;
    }
    if (nrows < 2) continue;
    // Clique rows in which the restricting literal of a listed row's binary is a clique
    // literal, counted over the listed rows.
    int32_t ncounted = 0;
    for (int32_t k = 0; k < nrows; ++k) {
      const prenode *yn = ynode_[rows_[k]];
      const int32_t y = yn->col;
      charge(work_, 7.0 * prelen(w->colcnt[y]));
      // A binary fixed at a value is no clique member.
      if (!livebinary(w, y)) continue;
      for (const prenode *f = w->colhead[y]; f != nullptr; f = f->nextincol) {
        if (f->col != y) continue;
        const int32_t m = marks_[f->row];
        if (m == 0 || m * yn->coef * f->coef <= 0) continue;
        if (counts_[f->row] == 0) collect_[ncounted++] = f->row;
        ++counts_[f->row];
      }
    }
    int32_t nkept = 0;
    for (int32_t k = 0; k < ncounted; ++k) {
      const int32_t s = collect_[k];
      if (counts_[s] >= 2) kept_[nkept++] = s;
    }
    charge(work_, 2.0 * (ncounted + nkept));
    std::sort(kept_.get(), kept_.get() + nkept, [&](int32_t p, int32_t q) {
      return counts_[p] != counts_[q] ? counts_[p] > counts_[q] : p < q;
    });
    for (int32_t k = 0; k < ncounted; ++k) counts_[collect_[k]] = 0;
    for (int32_t k = 0; k < nkept; ++k) {
      const int32_t s = kept_[k];
      const int32_t m = marks_[s];
      charge(work_, 4.0 * prelen(w->rowcnt[s]) + 6.0 * prelen(w->colcnt[x]));
      for (const prenode *f = w->rowhead[s]; f != nullptr; f = f->nextinrow) {
        if (f->col >= 0 && livebinary(w, f->col)) sign_[f->col] = m * f->coef > 0 ? 1 : -1;
      }
      int32_t ncol = 0;
      for (prenode *e = w->colhead[x]; e != nullptr; e = e->nextincol) {
        if (e->col != x || !isvb(e->row) || xnode_[e->row] != e || direction(e->row) != dir) {
          continue;
        }
        const prenode *yn = ynode_[e->row];
        if (sign_[yn->col] * yn->coef > 0) collect_[ncol++] = e->row;
      }
      for (const prenode *f = w->rowhead[s]; f != nullptr; f = f->nextinrow) {
        if (f->col >= 0) sign_[f->col] = 0;
      }
      if (ncol < 2) continue;
      const int rc = mergerows(ncol, collect_.get());
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int vublifter::run() {
  prewmodel *w = w_;
  if (findvbrows() < 2) return 0;
  pairs();
  int32_t left = 0;
  for (int32_t r = 0; r < w->nrows; ++r) left += isvb(r) ? 1 : 0;
  charge(work_, 3.0 * w->nrows);
  if (left < 2) return 0;
  int32_t ncliques = 0;
  prevubcliquerows(w, marks_.get(), &ncliques, work_);
  if (ncliques == 0) return 0;
  const double limit =
      (work_ != nullptr ? work_->work : 0.0) + LIFTBASE + LIFTPERNZ * static_cast<double>(w->nnz);
  for (int dir = 0; dir < 2; ++dir) {
    bool stopped = false;
    const int rc = lift(dir, limit, &stopped);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int prevublift(prewmodel *w, ZLVenv *env, workctr *work) {
  if (w->coltype == nullptr || w->nrows == 0) return 0;
  int32_t nbin = 0;
  int32_t nother = 0;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] < 0) continue;
    if (w->coltype[j] == 'B') {
      ++nbin;
    } else {
      ++nother;
    }
  }
  if (nbin == 0 || nother == 0) return 0;
  vublifter lifter(env, w, work);
  if (!lifter.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  return lifter.run();
}

}  // namespace zelvon
