// The interior-point adjustment before the crossover start basis: primal sweeps move columns
// strictly inside their bounds onto a bound as far as the slacks of their rows allow; a dual
// sweep moves row duals so that more reduced costs become exactly zero. Ratio tests keep the
// slacks non-negative and every reduced cost on its side.
#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/crossover/xowork.h"
#include "runtime/sort.h"

namespace zelvon {

namespace {

constexpr double BIG = 1e100;

void primalsweep(const spxwork *w, double *x, double *s, const double *d, const double *y) {
  const int32_t n = w->n;
  for (int32_t j = 0; j < n; j++) {
    const double l = w->lb[j], u = w->ub[j];
    if (!(x[j] > l + 1e-6 && x[j] < u - 1e-6)) continue;
    double down = d[j] > 1e-6 || std::fabs(d[j]) <= 1e-6 ? BIG : 0.0;
    double up = d[j] < -1e-6 || std::fabs(d[j]) <= 1e-6 ? BIG : 0.0;
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; t++) {
      const int32_t i = w->colind[t];
      const double a = w->colval[t];
      if (w->rowsense[i] == '=' || std::fabs(y[i]) > 1e-6) {
        down = up = 0;
        break;
      }
      if (a <= 0) {
        if (a < 0) down = std::min(down, s[i] / -a);
      } else {
        up = std::min(up, s[i] / a);
      }
    }
    const double a = x[j] - l, bb = u - x[j];
    double step = 0;
    if (down >= a - 1e-10) {
      step = up >= bb - 1e-10 && bb <= a ? bb : -a;
    } else if (up >= bb - 1e-10) {
      step = bb;
    } else if (down <= 1e-6 && up <= 1e-6) {
      continue;
    } else if (down <= 1e-6 || up <= 1e-6) {
      step = down > 1e-6 ? -down : up;
    } else {
      step = down < up ? -down : up;
    }
    if (step == 0) continue;
    x[j] += step;
    for (int64_t t = b; t < e; t++) s[w->colind[t]] -= w->colval[t] * step;
  }
}

// The dual sweep: rows left uncovered by zero reduced costs move their dual so that one more
// reduced cost becomes zero, within the signs of the others; then pairs of rows covered by one
// zero-cost column only move together along the direction that keeps that column's reduced cost.
// The sweep works with the row prices p = -y (d = c + A^T p), which are non-negative on '<' rows.
class dualsweep {
 public:
  dualsweep(const spxwork *w, double *d, double *y, bool automatic)
      : w_(w), d_(d), y_(y), automatic_(automatic) {}
  void run();

 private:
  const spxwork *w_;
  double *d_;
  double *y_;
  bool automatic_;
  bool pairs_ = false;  // in the pair stage joining columns cover their rows
  std::vector<int32_t> rowmark_, colmark_, zero_;
  std::vector<double> comb_;  // combined row coefficients of a pair, by column
  std::vector<int32_t> touched_;

  void singlerows();
  void pairstage();
  void cover(int32_t j);
  double choose(double U, double L, double resid, int32_t lead) const;
  void move(int32_t r, double t);
  void afterstep(int32_t r, bool waszero);
  void pairstep(int32_t r1, int32_t r2, double lambda);
};

void dualsweep::run() {
  const int32_t n = w_->n, m = w_->m;
  if (w_->rowbeg == nullptr || m == 0) return;
  rowmark_.assign(static_cast<size_t>(m), 0);
  colmark_.assign(static_cast<size_t>(n), -1);
  for (int32_t i = 0; i < m; i++) {
    if (w_->rowsense[i] != '=' && std::fabs(y_[i]) <= 1e-8) rowmark_[i] = 1;
  }
  for (int32_t j = 0; j < n; j++) {
    if (std::fabs(d_[j]) > 1e-8) continue;
    colmark_[j] = 0;
    zero_.push_back(j);
    cover(j);
  }
  singlerows();
  pairstage();
}

void dualsweep::cover(int32_t j) {
  const int64_t b = w_->colbeg[j], e = b + w_->colcnt[j];
  for (int64_t t = b; t < e; t++) rowmark_[w_->colind[t]]++;
}

// The step between the limits L <= 0 <= U: towards the side the row residual favours.
double dualsweep::choose(double U, double L, double resid, int32_t lead) const {
  const double Up = std::max(U, 0.0), Lp = std::min(L, 0.0);
  if (resid > 1e-10) return Up;
  if (resid < -1e-10) return Lp;
  if (w_->rowsense[lead] != '=' && -y_[lead] + Up > -1e-10) return Up;
  return std::fabs(Lp) <= std::fabs(Up) ? Lp : Up;
}

// Lowers the price of row r by t and the reduced costs of its columns by a_rj t; columns
// reaching zero join the zero-cost list.
void dualsweep::move(int32_t r, double t) {
  y_[r] += t;
  const int64_t b = w_->rowbeg[r], e = b + w_->rowcnt[r];
  for (int64_t k = b; k < e; k++) {
    const int32_t j = w_->rowind[k];
    d_[j] -= w_->rowval[k] * t;
    if (std::fabs(d_[j]) <= 1e-8 && colmark_[j] == -1) {
      colmark_[j] = 0;
      zero_.push_back(j);
      if (pairs_) cover(j);
    }
  }
}

// A '<' row whose price reached zero counts as covered.
void dualsweep::afterstep(int32_t r, bool waszero) {
  if (w_->rowsense[r] == '=' || waszero || std::fabs(y_[r]) > 1e-8) return;
  if (pairs_) {
    rowmark_[r]++;
  } else {
    rowmark_[r] = 1;
  }
}

void dualsweep::singlerows() {
  const int32_t m = w_->m;
  std::vector<int32_t> rows;
  std::vector<double> key;
  for (int32_t i = 0; i < m; i++) {
    if (rowmark_[i] == 0) {
      rows.push_back(i);
      key.push_back(w_->rowcnt[i]);
    }
  }
  const double limit = std::max(100.0, std::sqrt(static_cast<double>(m)));
  if (static_cast<double>(rows.size()) < limit) return;
  sortdblasci(static_cast<int64_t>(rows.size()), key.data(), rows.data());
  for (int32_t r : rows) {
    if (rowmark_[r] >= 1) continue;
    const bool le = w_->rowsense[r] != '=';
    const double cap = le ? -y_[r] : BIG;
    double U = cap, L = -BIG, resid = w_->rhs[r], mind = cap;
    const int64_t b = w_->rowbeg[r], e = b + w_->rowcnt[r];
    for (int64_t t = b; t < e; t++) {
      const int32_t j = w_->rowind[t];
      const double a = w_->rowval[t];
      if (a == 0) continue;
      const double g = d_[j] / a;
      if (g >= 0) {
        U = std::min(U, g);
      } else {
        L = std::max(L, g);
      }
      resid -= a * (d_[j] <= 0 ? w_->ub[j] : w_->lb[j]);
      mind = std::min(mind, std::fabs(d_[j]));
    }
    if (mind < 1e-9) continue;
    const double step = choose(U, L, resid, r);
    if (step == 0 || std::fabs(step) >= BIG) continue;
    move(r, step);
    afterstep(r, false);
  }
}

// Rows r1 and r2 move by (t, lambda t): the combined row r1 + lambda r2 takes the place of the
// single row in the ratio test.
void dualsweep::pairstep(int32_t r1, int32_t r2, double lambda) {
  double U = BIG, L = -BIG, mind = BIG;
  if (w_->rowsense[r1] != '=') {
    U = -y_[r1];
    mind = U;
  }
  if (w_->rowsense[r2] != '=') {
    const double lim = -y_[r2] / lambda;  // lambda t may not exceed the price of r2
    if (lambda > 0) {
      U = std::min(U, lim);
    } else {
      L = std::max(L, lim);
    }
    mind = std::min(mind, std::fabs(lim));
  }
  touched_.clear();
  auto gather = [&](int32_t r, double f) {
    const int64_t b = w_->rowbeg[r], e = b + w_->rowcnt[r];
    for (int64_t k = b; k < e; k++) {
      const int32_t j = w_->rowind[k];
      if (comb_[j] == 0) touched_.push_back(j);
      comb_[j] += f * w_->rowval[k];
      if (comb_[j] == 0) comb_[j] = 1e-300;  // stays listed
    }
  };
  gather(r1, 1.0);
  gather(r2, lambda);
  double resid = w_->rhs[r1] + lambda * w_->rhs[r2];
  for (int32_t j : touched_) {
    const double a = comb_[j];
    comb_[j] = 0;
    if (std::fabs(a) < 1e-10) continue;
    const double g = d_[j] / a;
    if (g >= 0) {
      U = std::min(U, g);
    } else {
      L = std::max(L, g);
    }
    resid -= a * (d_[j] <= 0 ? w_->ub[j] : w_->lb[j]);
    mind = std::min(mind, std::fabs(d_[j]));
  }
  if (mind < 1e-9) return;
  const double step = choose(U, L, resid, r1);
  if (step == 0 || std::fabs(step) >= BIG) return;
  const bool zero1 = std::fabs(y_[r1]) <= 1e-8, zero2 = std::fabs(y_[r2]) <= 1e-8;
  move(r1, step);
  move(r2, lambda * step);
  afterstep(r1, zero1);
  afterstep(r2, zero2);
}

void dualsweep::pairstage() {
  const int32_t m = w_->m;
  int64_t single = 0;
  for (int32_t i = 0; i < m; i++) single += rowmark_[i] == 1 ? 1 : 0;
  if (automatic_ && static_cast<int64_t>(zero_.size()) + single > m) return;
  pairs_ = true;
  // Columns that joined during the single-row stage cover their rows now, or leave the list
  // when their reduced cost moved away from zero again.
  size_t keep = 0;
  for (int32_t j : zero_) {
    if (std::fabs(d_[j]) > 1e-8) {
      colmark_[j] = -1;
      continue;
    }
    zero_[keep++] = j;
  }
  zero_.resize(keep);
  std::fill(rowmark_.begin(), rowmark_.end(), 0);
  for (int32_t i = 0; i < m; i++) {
    if (w_->rowsense[i] != '=' && std::fabs(y_[i]) <= 1e-8) rowmark_[i] = 1;
  }
  for (int32_t j : zero_) cover(j);
  // Columns covering at least two rows alone.
  std::vector<int32_t> cols;
  double total = 0;
  for (int32_t j : zero_) {
    int32_t count = 0;
    const int64_t b = w_->colbeg[j], e = b + w_->colcnt[j];
    for (int64_t t = b; t < e; t++) count += rowmark_[w_->colind[t]] == 1 ? 1 : 0;
    if (count < 2) continue;
    cols.push_back(j);
    total += count;
  }
  if (automatic_ && total <= 0.8333333333333334 * m) return;
  comb_.assign(static_cast<size_t>(w_->n), 0.0);
  for (int32_t c : cols) {
    int32_t anchor = -1;
    double acoef = 0;
    const int64_t b = w_->colbeg[c], e = b + w_->colcnt[c];
    for (int64_t t = b; t < e; t++) {
      const int32_t r = w_->colind[t];
      const double a = w_->colval[t];
      if (rowmark_[r] != 1) continue;
      if (anchor < 0 || rowmark_[anchor] != 1) {
        anchor = r;
        acoef = a;
        continue;
      }
      const double ratio = std::fabs(a / acoef);
      if (ratio > 10 || ratio < 0.1) {
        if (std::fabs(a) > std::fabs(acoef)) {
          anchor = r;
          acoef = a;
        }
        continue;
      }
      pairstep(anchor, r, -acoef / a);
      if (rowmark_[anchor] != 1) {
        anchor = rowmark_[r] == 1 ? r : -1;
        acoef = a;
      }
    }
  }
}

}  // namespace

void xoadjust(ZLVmodel *model, spxwork *work, double *x, double *s, double *d, double *y,
              int mode) {
  if (mode == 0) return;
  const bool kind10 = model->data->state == 10;
  const bool dual = mode == 2 || mode == 3 ||
                    (mode == -1 && (kind10 || work->m >= 1500000) && model->symxover == 0);
  if (mode != 2) primalsweep(work, x, s, d, y);
  if (dual) dualsweep(work, d, y, mode == -1 && !kind10).run();
  if (mode != 2) primalsweep(work, x, s, d, y);
}

}  // namespace zelvon
