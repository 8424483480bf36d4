// The ordered sparse LU of the kernel that the singleton phase of the independence test leaves:
// a fill-reducing column order from the minimum degree of the column intersection graph, then a
// left-looking LU with threshold partial pivoting, column by column in that order. Each pivot
// is an independent kernel column with the kernel row it covers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "barrier/ordering/ordering.h"
#include "env/params/params.h"
#include "lp/crossover/xowork.h"
#include "zelvon_c.h"

namespace zelvon {

int lpindepkernelorder(ZLVenv *env, xokernel *k, workctr *wc) {
  try {
    const int32_t kc = k->kc, kr = k->kr;
    // Row-wise pattern of the kernel.
    envvec<int64_t> rbeg(static_cast<size_t>(kr) + 1, 0, envallocator<int64_t>(env));
    for (int64_t p = 0; p < k->beg[kc]; p++) rbeg[k->ind[p] + 1]++;
    for (int32_t i = 0; i < kr; i++) rbeg[i + 1] += rbeg[i];
    envvec<int32_t> rcol(static_cast<size_t>(std::max<int64_t>(rbeg[kr], 1)), 0,
                         envallocator<int32_t>(env));
    {
      envvec<int64_t> fill(rbeg.begin(), rbeg.end() - 1, envallocator<int64_t>(env));
      for (int32_t c = 0; c < kc; c++) {
        for (int64_t p = k->beg[c]; p < k->beg[c + 1]; p++) rcol[fill[k->ind[p]]++] = c;
      }
    }
    // Column intersection graph: the other columns sharing a row, each once.
    envvec<int64_t> gbeg(static_cast<size_t>(kc) + 1, 0, envallocator<int64_t>(env));
    envvec<int32_t> adj{envallocator<int32_t>(env)};
    envvec<int32_t> mark(static_cast<size_t>(std::max(kc, 1)), -1, envallocator<int32_t>(env));
    double squares = 0;
    for (int32_t c = 0; c < kc; c++) {
      mark[c] = c;
      for (int64_t p = k->beg[c]; p < k->beg[c + 1]; p++) {
        const int32_t r = k->ind[p];
        for (int64_t q = rbeg[r]; q < rbeg[r + 1]; q++) {
          const int32_t o = rcol[q];
          if (mark[o] == c) continue;
          mark[o] = c;
          adj.push_back(o);
        }
      }
      gbeg[c + 1] = static_cast<int64_t>(adj.size());
      const double count = static_cast<double>(gbeg[c + 1] - gbeg[c]);
      squares += count * count;
    }
    workadd(wc, 4.0 * squares * wc->rate);
    if (adj.empty()) adj.push_back(0);
    envvec<int32_t> perm(static_cast<size_t>(std::max(kc, 1)), ORD_ORDINARY,
                         envallocator<int32_t>(env));
    int64_t nnz = 0;
    double ops = 0;
    int rc = ordmindegree(std::numeric_limits<double>::infinity(), env, nullptr, kc, gbeg.data(),
                          adj.data(), perm.data(), &nnz, &ops, nullptr, nullptr, 0, nullptr,
                          nullptr, wc);
    if (rc != 0) return rc;
    k->order.assign(static_cast<size_t>(std::max(kc, 1)), 0);
    for (int32_t c = 0; c < kc; c++) k->order[perm[c]] = c;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

namespace {

class kernellu {
 public:
  kernellu(spxwork *w, ZLVenv *env, const xokernel &k, workctr *wc)
      : w_(w), env_(env), k_(k), wc_(wc), x_(envallocator<double>(env)),
        rowpiv_(envallocator<int32_t>(env)), stamp_(envallocator<int32_t>(env)),
        reach_(envallocator<int32_t>(env)), stack_(envallocator<int32_t>(env)),
        edge_(envallocator<int64_t>(env)), cands_(envallocator<int32_t>(env)),
        lbeg_(envallocator<int64_t>(env)), lind_(envallocator<int32_t>(env)),
        lval_(envallocator<double>(env)), pivrow_(envallocator<int32_t>(env)) {}
  int run(envvec<int32_t> *pivcols, envvec<int32_t> *pivrows, bool *stopped);

 private:
  spxwork *w_;
  ZLVenv *env_;
  const xokernel &k_;
  workctr *wc_;
  double tol_ = 0.1, drop_ = 1e-11, thresh_ = 0.5;
  bool dense_ = false;
  double ops_ = 0;
  envvec<double> x_;
  envvec<int32_t> rowpiv_;  // pivot position of each kernel row, -1 none
  envvec<int32_t> stamp_;   // last column that reached the row
  envvec<int32_t> reach_, stack_;
  envvec<int64_t> edge_;
  envvec<int32_t> cands_;
  envvec<int64_t> lbeg_;  // L column of each pivot: rows and multipliers
  envvec<int32_t> lind_;
  envvec<double> lval_;
  envvec<int32_t> pivrow_;

  void solvedense(int32_t col);
  void solvesparse(int32_t col, int32_t l);
  int store(int32_t chosen, double pivot);
};

// x = L^-1 a by every earlier pivot in pivot order; the rows without a pivot above the drop
// threshold are the candidates.
void kernellu::solvedense(int32_t col) {
  const int32_t kr = k_.kr;
  for (int64_t p = k_.beg[col]; p < k_.beg[col + 1]; p++) x_[k_.ind[p]] = k_.val[p];
  const int32_t npiv = static_cast<int32_t>(pivrow_.size());
  for (int32_t q = 0; q < npiv; q++) {
    const double v = x_[pivrow_[q]];
    ops_ += 1;
    if (std::fabs(v) < drop_) continue;
    for (int64_t t = lbeg_[q]; t < lbeg_[q + 1]; t++) x_[lind_[t]] += lval_[t] * v;
    ops_ += static_cast<double>(lbeg_[q + 1] - lbeg_[q]);
  }
  for (int32_t i = 0; i < kr; i++) {
    if (rowpiv_[i] < 0 && std::fabs(x_[i]) > drop_) cands_.push_back(i);
  }
  ops_ += kr;
}

// The same solve over the rows reached from the column through the L columns of pivoted rows,
// in topological order; values below the drop threshold are not propagated.
void kernellu::solvesparse(int32_t col, int32_t l) {
  reach_.clear();
  // Depth-first search; the reverse finish order is topological.
  for (int64_t p = k_.beg[col]; p < k_.beg[col + 1]; p++) {
    const int32_t start = k_.ind[p];
    if (stamp_[start] == l) continue;
    stamp_[start] = l;
    stack_.assign(1, start);
    edge_.assign(1, rowpiv_[start] >= 0 ? lbeg_[rowpiv_[start]] : 0);
    while (!stack_.empty()) {
      const int32_t r = stack_.back();
      const int32_t q = rowpiv_[r];
      bool descended = false;
      if (q >= 0) {
        int64_t &e = edge_.back();
        while (e < lbeg_[q + 1]) {
          const int32_t i = lind_[e++];
          ops_ += 1;
          if (stamp_[i] == l) continue;
          stamp_[i] = l;
          stack_.push_back(i);
          edge_.push_back(rowpiv_[i] >= 0 ? lbeg_[rowpiv_[i]] : 0);
          descended = true;
          break;
        }
      }
      if (descended) continue;
      reach_.push_back(r);
      stack_.pop_back();
      edge_.pop_back();
    }
  }
  for (int64_t p = k_.beg[col]; p < k_.beg[col + 1]; p++) x_[k_.ind[p]] = k_.val[p];
  for (auto it = reach_.rbegin(); it != reach_.rend(); ++it) {
    const int32_t r = *it;
    const int32_t q = rowpiv_[r];
    if (q < 0) continue;
    const double v = x_[r];
    if (std::fabs(v) < drop_) continue;
    for (int64_t t = lbeg_[q]; t < lbeg_[q + 1]; t++) x_[lind_[t]] += lval_[t] * v;
    ops_ += static_cast<double>(lbeg_[q + 1] - lbeg_[q]);
  }
  for (auto it = reach_.rbegin(); it != reach_.rend(); ++it) {
    if (rowpiv_[*it] < 0 && std::fabs(x_[*it]) >= drop_) cands_.push_back(*it);
  }
}

// The other candidates with multipliers -x(i) / pivot become the L column of the new pivot.
int kernellu::store(int32_t chosen, double pivot) {
  const size_t need = lind_.size() + cands_.size();
  if (need > lind_.capacity()) {
    const size_t grown = std::max(need, static_cast<size_t>(1.2 * static_cast<double>(lind_.capacity())));
    lind_.reserve(grown);
    lval_.reserve(grown);
  }
  for (int32_t i : cands_) {
    if (i == chosen) continue;
    lind_.push_back(i);
    lval_.push_back(-x_[i] / pivot);
  }
  lbeg_.push_back(static_cast<int64_t>(lind_.size()));
  return 0;
}

int kernellu::run(envvec<int32_t> *pivcols, envvec<int32_t> *pivrows, bool *stopped) {
  const int32_t kc = k_.kc, kr = k_.kr;
  const double nz = static_cast<double>(k_.beg[kc]);
  tol_ = w_->pivottol;
  drop_ = 100.0 * env_->par[P_ZELV_PAR_ZERO].d;
  thresh_ = w_->markowitztol > 0.1 ? 0.99 : 0.5;
  x_.assign(static_cast<size_t>(kr), 0.0);
  rowpiv_.assign(static_cast<size_t>(kr), -1);
  stamp_.assign(static_cast<size_t>(kr), -1);
  const double a = nz / kr;
  const double initial = std::min(static_cast<double>(kc), std::min(3.0, a) * a) * nz;
  lind_.reserve(static_cast<size_t>(std::max(initial, 1.0)));
  lval_.reserve(lind_.capacity());
  lbeg_.assign(1, 0);
  workadd(wc_, 2.0 * kr * wc_->rate);
  const double cells = static_cast<double>(kc) * kr;
  dense_ = std::min(kc, kr) < 100 || nz / cells > 0.2;
  double f = nz / cells;
  for (int32_t l = 0; l < kc; l++) {
    if (l % 30 == 0) {
      int rc = lpindepchecks(w_, env_, wc_, stopped);
      if (rc != 0 || *stopped) return rc;
    }
    const int32_t col = k_.order[l];
    cands_.clear();
    ops_ = 0;
    if (dense_) {
      solvedense(col);
    } else {
      solvesparse(col, l);
    }
    // The largest candidate first (the first of equal ones).
    int32_t best = -1;
    double big = 0;
    for (size_t t = 0; t < cands_.size(); t++) {
      const double v = std::fabs(x_[cands_[t]]);
      if (v > big) {
        big = v;
        best = static_cast<int32_t>(t);
      }
    }
    if (best > 0) std::rotate(cands_.begin(), cands_.begin() + best, cands_.begin() + best + 1);
    if (best >= 0 && big > tol_) {
      // Among the candidates above the relative threshold the one of the sparsest row.
      int32_t chosen = cands_[0];
      int32_t fewest = k_.rowcount[chosen];
      for (size_t t = 1; t < cands_.size(); t++) {
        const int32_t i = cands_[t];
        if (std::fabs(x_[i]) > thresh_ * big && k_.rowcount[i] < fewest) {
          chosen = i;
          fewest = k_.rowcount[i];
        }
      }
      const double pivot = x_[chosen];
      store(chosen, pivot);
      rowpiv_[chosen] = static_cast<int32_t>(pivrow_.size());
      pivrow_.push_back(chosen);
      pivcols->push_back(col);
      pivrows->push_back(chosen);
      w_->iters += 1;
    }
    const int32_t ncands = static_cast<int32_t>(cands_.size());
    // Clear the work vector where the solve touched it.
    if (dense_) {
      std::fill(x_.begin(), x_.end(), 0.0);
    } else {
      for (int32_t r : reach_) x_[r] = 0.0;
    }
    for (int64_t p = k_.beg[col]; p < k_.beg[col + 1]; p++) x_[k_.ind[p]] = 0.0;
    workadd(wc_, (ops_ + 2.0 * ncands) * wc_->rate);
    if (!dense_) {
      const int32_t npiv = static_cast<int32_t>(pivrow_.size());
      if (std::min(kc, kr) - npiv >= 51) {
        const double len = static_cast<double>(k_.beg[col + 1] - k_.beg[col]);
        f = 0.9 * f + std::max(0.1 * len / kr, 0.1 * ncands / std::max(kr - npiv, 1));
        if (f > 0.25) dense_ = true;
      }
    }
  }
  return 0;
}

}  // namespace

int lpindepkernellu(spxwork *w, ZLVenv *env, const xokernel &k, envvec<int32_t> *pivcols,
                    envvec<int32_t> *pivrows, bool *stopped, workctr *wc) {
  try {
    kernellu lu(w, env, k, wc);
    return lu.run(pivcols, pivrows, stopped);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
