// Dependent equality rows and dependent free columns of a working model.
//
// The lines being judged (candidate rows in mode 1, candidate columns in mode 2) are eliminated
// against each other through the lines of the other side (all columns in mode 1, all rows in
// mode 2): singletons first, then threshold Markowitz steps. Every elimination applies the same
// operation to the residual vector (right-hand sides, or objective coefficients), so that a
// judged line that ends empty carries the residual of its combination. A judged line whose
// largest entry falls below the absolute tolerance leaves the elimination as dropped; when that
// entry is not negligible its residual becomes the uncertainty marker, so that the line is kept.
#include "presolve/core/predeplines.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "lp/crossover/xowork.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/lp/prelpcore.h"
#include "runtime/countbuckets.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t PIVOTED = -1;
constexpr double ABSTOL = 1e-6;
constexpr double NEGLIGIBLE = 1e-10;
constexpr int CHECKSTEPS = 100;
constexpr int32_t DENSECOL = 3001;
constexpr int SEARCHLINES = 4;

template <class T>
using dvec = std::vector<T, envallocator<T>>;

// Count buckets of the other side: bucket c - 1 holds the lines of count c.
using linebuckets = countbuckets<envallocator<int32_t>>;

struct judged {
  dvec<int32_t> idx;  // other-side lines
  dvec<double> val;
  explicit judged(ZLVenv *env) : idx(envallocator<int32_t>(env)), val(envallocator<double>(env)) {}
};

class deplines {
 public:
  deplines(prewmodel *w, ZLVenv *env, stopwatch *budget, int mode, workctr *wc)
      : w_(w),
        env_(env),
        budget_(budget),
        mode_(mode),
        wc_(wc),
        map_(envallocator<int32_t>(env)),
        lines_(envallocator<judged>(env)),
        jcnt_(envallocator<int32_t>(env)),
        res_(envallocator<double>(env)),
        ocnt_(envallocator<int32_t>(env)),
        members_(envallocator<dvec<int32_t>>(env)),
        ob_(envallocator<int32_t>(env)),
        singles_(envallocator<int32_t>(env)),
        dval_(envallocator<double>(env)),
        dpos_(envallocator<int32_t>(env)),
        jmark_(envallocator<uint8_t>(env)) {}

  int run();

 private:
  prewmodel *w_;
  ZLVenv *env_;
  stopwatch *budget_;
  int mode_;
  workctr *wc_;
  double tol_ = ABSTOL;
  double u_ = 0.01;
  double zero_ = 1e-13;
  double marker_ = 1e-3;
  bool automatic_ = false;
  int32_t nl_ = 0;     // judged lines
  int32_t nk_ = 0;     // other-side lines
  dvec<int32_t> map_;  // judged line -> row (mode 1) or column (mode 2) of the model
  dvec<judged> lines_;
  dvec<int32_t> jcnt_;  // > 0 in play, 0 dropped, -1 pivoted
  dvec<double> res_;
  dvec<int32_t> ocnt_;           // > 0 in play, 0 out, -1 pivoted
  dvec<dvec<int32_t>> members_;  // judged lines that hold an entry (stale ones possible)
  linebuckets ob_;
  dvec<int32_t> singles_;  // judged lines that reached count 1
  dvec<double> dval_;
  dvec<int32_t> dpos_;
  dvec<uint8_t> jmark_;  // judged lines met in a member walk (zero between walks)
  int64_t pivots_ = 0, droppedj_ = 0, droppedo_ = 0, steps_ = 0;
  int64_t remnz_ = 0;
  double modelnnz_ = 0;
  double filllimit_ = 0;
  double poollimit_ = 0;

  void charge(double units) { wc_->work += units * wc_->rate; }
  int setup();
  void addline(int32_t model, double residual, const int32_t *idx, const double *val, int32_t len);
  void oremove(int32_t k) {
    if (ocnt_[k] > 0) ob_.remove(ocnt_[k] - 1, k);
  }
  void oadd(int32_t k) {
    if (ocnt_[k] > 0) ob_.append(ocnt_[k] - 1, k);
  }
  // Other line k loses one entry of a judged line.
  void olose(int32_t k) {
    if (ocnt_[k] <= 0) return;
    oremove(k);
    if (--ocnt_[k] == 0) {
      ++droppedo_;
    } else {
      oadd(k);
    }
  }
  void ogain(int32_t k, int32_t l) {
    if (ocnt_[k] == 0) --droppedo_;
    oremove(k);
    ++ocnt_[k];
    oadd(k);
    members_[k].push_back(l);
  }
  int32_t find(int32_t l, int32_t k) const {
    const judged &L = lines_[l];
    for (size_t p = 0; p < L.idx.size(); ++p) {
      if (L.idx[p] == k) return static_cast<int32_t>(p);
    }
    return -1;
  }
  // Drops judged line l; with marker set its residual becomes the uncertainty marker.
  void drop(int32_t l, bool marker);
  // A judged line after a change: dropped when empty or below the tolerance, queued as a
  // singleton at count 1.
  void review(int32_t l);
  // The live judged lines of other line k (stale members leave the list).
  void compactmembers(int32_t k);
  void pivot(int32_t p, int32_t k);
  bool singletons();
  bool markowitz(bool *abandoned);
  void excludedense();
  int finish();
};

void deplines::addline(int32_t model, double residual, const int32_t *idx, const double *val,
                       int32_t len) {
  const int32_t l = static_cast<int32_t>(lines_.size());
  lines_.emplace_back(env_);
  judged &L = lines_.back();
  L.idx.assign(idx, idx + len);
  L.val.assign(val, val + len);
  map_.push_back(model);
  res_.push_back(residual);
  jcnt_.push_back(len);
  for (int32_t t = 0; t < len; ++t) {
    ++ocnt_[idx[t]];
    members_[idx[t]].push_back(l);
  }
  remnz_ += len;
}

int deplines::setup() {
  ZLVenv *env = env_;
  const parslot *par = env->par;
  const double ft = par[P_FeasibilityTol].d;
  u_ = std::max(par[P_MarkowitzTol].d, 0.01);
  zero_ = par[P_ZELV_PAR_ZERO].d;
  marker_ = 1e3 * ft;
  automatic_ = par[P_PreDepRow].i == -1;
  prewmodel *w = w_;
  const bool csr = precsrmatrix(w);
  modelnnz_ = static_cast<double>(csr ? w->crownnz : w->nnz);
  charge(3.0 * modelnnz_);
  nk_ = mode_ == 1 ? w->ncols : w->nrows;
  ocnt_.assign(static_cast<size_t>(std::max(nk_, 1)), 0);
  members_.reserve(static_cast<size_t>(std::max(nk_, 1)));
  for (int32_t k = 0; k < nk_; ++k) members_.emplace_back(envallocator<int32_t>(env));
  dvec<int32_t> idx{envallocator<int32_t>(env)};
  dvec<double> val{envallocator<double>(env)};
  auto take = [&](int32_t other, double v) {
    if (std::fabs(v) <= zero_) return;
    idx.push_back(other);
    val.push_back(v);
  };
  if (mode_ == 1) {
    for (int32_t i = 0; i < w->nrows; ++i) {
      if (w->rowcnt[i] <= 0 || w->sense[i] != '=') continue;
      idx.clear();
      val.clear();
      if (csr) {
        lprowvisit(w, i, [&](int64_t, int32_t j, double a) { take(j, a); });
      } else {
        for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
          if (e->col >= 0 && w->colcnt[e->col] >= 0) take(e->col, e->coef);
        }
      }
      if (!idx.empty())
        addline(i, w->rhs[i], idx.data(), val.data(), static_cast<int32_t>(idx.size()));
    }
  } else {
    for (int32_t j = 0; j < w->ncols; ++j) {
      if (w->colcnt[j] <= 0 || w->colflags[j] != 0) continue;
      if (w->lb[j] > -PRE_INF || w->ub[j] < PRE_INF) continue;
      if (!csr && w->coltype != nullptr && w->coltype[j] != 'C') continue;
      idx.clear();
      val.clear();
      if (csr) {
        lpcolvisit(w, j, [&](int64_t, int32_t i, double a) { take(i, a); });
      } else {
        for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
          if (e->col >= 0 && w->rowcnt[e->row] >= 0) take(e->row, e->coef);
        }
      }
      if (!idx.empty())
        addline(j, w->obj[j], idx.data(), val.data(), static_cast<int32_t>(idx.size()));
    }
  }
  nl_ = static_cast<int32_t>(lines_.size());
  if (nl_ == 0) return 0;
  const double n = static_cast<double>(w->ncols);
  const double base = std::max(2.0 * n, modelnnz_);
  filllimit_ = 2.0 * base;
  poollimit_ = base * (modelnnz_ > 1e8 ? 5.0 : 10.0);
  ob_.init(nl_ + 1, nk_);
  for (int32_t k = 0; k < nk_; ++k) {
    if (ocnt_[k] == 0) {
      ++droppedo_;
    } else {
      ob_.append(ocnt_[k] - 1, k);
    }
  }
  dval_.assign(static_cast<size_t>(std::max(nk_, 1)), 0.0);
  dpos_.assign(static_cast<size_t>(std::max(nk_, 1)), -1);
  jmark_.assign(static_cast<size_t>(nl_), 0);
  for (int32_t l = 0; l < nl_; ++l) review(l);
  return 0;
}

void deplines::drop(int32_t l, bool marker) {
  judged &L = lines_[l];
  for (int32_t k : L.idx) olose(k);
  remnz_ -= static_cast<int64_t>(L.idx.size());
  L.idx.clear();
  L.val.clear();
  jcnt_[l] = 0;
  ++droppedj_;
  if (marker) res_[l] = marker_;
}

void deplines::review(int32_t l) {
  if (jcnt_[l] <= 0) return;
  judged &L = lines_[l];
  jcnt_[l] = static_cast<int32_t>(L.idx.size());
  if (jcnt_[l] == 0) {
    jcnt_[l] = 0;
    ++droppedj_;
    return;
  }
  double mx = 0;
  for (double v : L.val) mx = std::max(mx, std::fabs(v));
  if (mx < tol_) {
    drop(l, mx > NEGLIGIBLE);
    return;
  }
  if (jcnt_[l] == 1) singles_.push_back(l);
}

void deplines::compactmembers(int32_t k) {
  dvec<int32_t> &M = members_[k];
  size_t keep = 0;
  for (size_t t = 0; t < M.size(); ++t) {
    const int32_t l = M[t];
    if (jcnt_[l] <= 0 || jmark_[l] != 0 || find(l, k) < 0) continue;
    jmark_[l] = 1;
    M[keep++] = l;
  }
  charge(static_cast<double>(M.size()));
  M.resize(keep);
  for (int32_t l : M) jmark_[l] = 0;
}

void deplines::pivot(int32_t p, int32_t kp) {
  compactmembers(kp);
  judged &P = lines_[p];
  const int32_t pp = find(p, kp);
  const double a = P.val[pp];
  const dvec<int32_t> &M = members_[kp];
  charge(20.0 * static_cast<double>(P.idx.size()) * static_cast<double>(M.size()));
  for (int32_t l : M) {
    if (l == p) continue;
    judged &L = lines_[l];
    for (size_t t = 0; t < L.idx.size(); ++t) dpos_[L.idx[t]] = static_cast<int32_t>(t);
    const double f = L.val[dpos_[kp]] / a;
    for (size_t t = 0; t < P.idx.size(); ++t) {
      const int32_t k = P.idx[t];
      const double d = f * P.val[t];
      if (k == kp) {
        L.val[dpos_[k]] = 0.0;
        continue;
      }
      if (dpos_[k] >= 0) {
        L.val[dpos_[k]] -= d;
      } else if (std::fabs(d) > zero_) {
        dpos_[k] = static_cast<int32_t>(L.idx.size());
        L.idx.push_back(k);
        L.val.push_back(-d);
        ogain(k, l);
        ++remnz_;
      }
    }
    res_[l] -= f * res_[p];
    // Entries that cancelled leave the line.
    size_t keep = 0;
    for (size_t t = 0; t < L.idx.size(); ++t) {
      dpos_[L.idx[t]] = -1;
      if (std::fabs(L.val[t]) > zero_) {
        L.idx[keep] = L.idx[t];
        L.val[keep] = L.val[t];
        ++keep;
      } else {
        olose(L.idx[t]);
        --remnz_;
      }
    }
    L.idx.resize(keep);
    L.val.resize(keep);
    review(l);
  }
  // The pivot line leaves with its entries; its column is pivoted.
  for (int32_t k : P.idx) {
    if (k != kp) olose(k);
  }
  remnz_ -= static_cast<int64_t>(P.idx.size());
  oremove(kp);
  ocnt_[kp] = PIVOTED;
  P.idx.clear();
  P.val.clear();
  jcnt_[p] = PIVOTED;
  ++pivots_;
}

bool deplines::singletons() {
  bool any = false;
  for (;;) {
    if (!singles_.empty()) {
      const int32_t l = singles_.back();
      singles_.pop_back();
      if (jcnt_[l] != 1) continue;
      const judged &L = lines_[l];
      charge(10.0);
      if (std::fabs(L.val[0]) < tol_) {
        drop(l, std::fabs(L.val[0]) > NEGLIGIBLE);
      } else {
        pivot(l, L.idx[0]);
      }
      any = true;
      continue;
    }
    if (ob_.head[0] >= 0) {
      const int32_t k = ob_.head[0];
      compactmembers(k);
      if (members_[k].empty()) {
        // Only stale members were counted; cannot happen with exact counts.
        oremove(k);
        ocnt_[k] = 0;
        ++droppedo_;
        continue;
      }
      // Only line l holds an entry in k: l cannot be a combination of the other lines.
      pivot(members_[k][0], k);
      any = true;
      continue;
    }
    return any;
  }
}

// One Markowitz step over the other-side lines of smallest count; false when no pivot was
// found. The pivot keeps the multipliers of the elimination below 1 / u.
bool deplines::markowitz(bool *abandoned) {
  double bestcost = -1;
  int32_t bestl = -1, bestk = -1;
  int examined = 0;
  for (int32_t b = 1; b < static_cast<int32_t>(ob_.head.size()); ++b) {
    const int32_t start = ob_.head[b];
    if (start < 0) continue;
    int32_t k = start;
    bool stop = false;
    do {
      const int32_t next = ob_.next[k];
      compactmembers(k);
      double mx = 0;
      for (int32_t l : members_[k]) mx = std::max(mx, std::fabs(lines_[l].val[find(l, k)]));
      for (int32_t l : members_[k]) {
        const double a = std::fabs(lines_[l].val[find(l, k)]);
        if (a < u_ * mx || a <= zero_) continue;
        const double cost =
            static_cast<double>(jcnt_[l] - 1) * static_cast<double>(members_[k].size() - 1);
        if (bestl < 0 || cost < bestcost) {
          bestcost = cost;
          bestl = l;
          bestk = k;
        }
      }
      charge(10.0 * static_cast<double>(members_[k].size()) * (b + 1));
      ++examined;
      if (bestl >= 0 && (examined >= SEARCHLINES || bestcost <= static_cast<double>(b) * b)) {
        stop = true;
        break;
      }
      k = next;
    } while (k != start && ob_.head[b] >= 0);
    if (stop) break;
  }
  if (bestl < 0) return false;
  if (bestcost > filllimit_ || static_cast<double>(remnz_) + bestcost > poollimit_) {
    *abandoned = true;
    return false;
  }
  pivot(bestl, bestk);
  ++steps_;
  return true;
}

// Rows with an entry in a column of at least DENSECOL entries leave the elimination and stay.
void deplines::excludedense() {
  for (int32_t k = 0; k < nk_; ++k) {
    if (ocnt_[k] < DENSECOL) continue;
    compactmembers(k);
    const dvec<int32_t> rows = members_[k];
    for (int32_t l : rows) {
      if (jcnt_[l] > 0) drop(l, true);
    }
  }
}

int deplines::finish() {
  const double ft = env_->par[P_FeasibilityTol].d;
  const bool csr = precsrmatrix(w_);
  dvec<int32_t> remove{envallocator<int32_t>(env_)};
  for (int32_t l = 0; l < nl_; ++l) {
    if (jcnt_[l] != 0) continue;
    const double d = std::fabs(res_[l]);
    if (d >= 1e4 * ft) {
      if (mode_ == 1) {
        w_->infrow = map_[l];
        return PRE_INFEASIBLE;
      }
      w_->infcol = map_[l];
      return PRE_UNBOUNDED;
    }
    if (d <= 10.0 * ft) remove.push_back(map_[l]);
  }
  if (mode_ == 1) {
    for (int32_t i : remove) {
      if (csr) {
        prelpdelrow(w_, i, PRE_ROWDROP, true);
      } else {
        premarkrowcols(w_->chgq, w_, i);
        predelrow(w_, i);
      }
    }
    return 0;
  }
  for (int32_t j : remove) {
    const int rc = csr ? prefixcolcmp(env_, w_, j, 1, 0.0, w_->infbound)
                       : prefixcol(env_, w_, j, 1, 0.0, w_->infbound);
    if (rc != 0) return rc;
  }
  return 0;
}

int deplines::run() {
  int rc = setup();
  if (rc != 0 || nl_ == 0) return rc;
  prewmodel *w = w_;
  const double n = static_cast<double>(w->ncols);
  const double m = static_cast<double>(w->nrows);
  const bool budgeted = w->lpflag != 0 && w->ndelcols <= std::min(5.0, 1e-4 * n) &&
                        w->ndelrows <= std::min(5.0, 1e-4 * m);
  const double entry = wc_->work;
  // Rows and columns of the active matrix.
  const int64_t R = mode_ == 1 ? nl_ : nk_;
  int64_t checked = -1;
  bool first = true;
  for (;;) {
    if (budget_ != nullptr && swlimitreached(budget_, &wc_->work)) break;
    if (steps_ % CHECKSTEPS == 0 && steps_ != checked) {
      checked = steps_;
      rc = preprogress(env_, w);
      if (rc == 0) rc = prechecklimits(env_, w, nullptr);
      if (rc != 0) return rc;
      if (w->prelimit < 0) break;
      if (budgeted && wc_->work - entry > 0.1 * w->workbudget &&
          static_cast<double>(steps_) < 0.5 * static_cast<double>(R)) {
        w->nineqtoeq = 0;
        w->ndelrows = 0;
        w->ndelcols = 0;
        return PRE_METHODHINT;
      }
    }
    singletons();
    const int64_t remj = nl_ - pivots_ - droppedj_;
    const int64_t remo = nk_ - pivots_ - droppedo_;
    const int64_t k = std::min(remj, remo);
    if (k <= 0) break;
    const double remrows = static_cast<double>(mode_ == 1 ? remj : remo);
    const double remcols = static_cast<double>(mode_ == 1 ? remo : remj);
    if (first) {
      first = false;
      if (mode_ == 1 && automatic_ && k >= DENSECOL) {
        const int64_t before = droppedj_;
        excludedense();
        if (droppedj_ != before) {
          ++steps_;
          continue;
        }
      }
    }
    if (k >= 51) {
      const double nz = static_cast<double>(remnz_);
      const double droppedrows = static_cast<double>(mode_ == 1 ? droppedj_ : droppedo_);
      if (automatic_ && remrows > std::max(100.0, droppedrows)) {
        if (nz > 8.0 * remrows * remrows || nz > 0.3 * remrows * remcols) break;
      } else if (nz > 0.3 * remrows * remcols) {
        break;
      }
    }
    bool abandoned = false;
    if (!markowitz(&abandoned)) {
      if (abandoned) return 0;
      break;
    }
  }
  return finish();
}

}  // namespace

int lpindepbasis(prewmodel *pw, xobasisreq *req, ZLVenv *env, stopwatch *budget, int mode,
                 workctr *wc) {
  if (mode == 0) return req != nullptr ? lpindepbasis(req, env, wc) : 0;
  if (pw == nullptr || (mode != 1 && mode != 2)) return 0;
  workctr local{};
  local.rate = 1.0;
  if (wc == nullptr) wc = pw->work != nullptr ? pw->work : &local;
  try {
    deplines engine(pw, env, budget, mode, wc);
    return engine.run();
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
