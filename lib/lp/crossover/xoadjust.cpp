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

// The dual sweep's single-row stage: rows left uncovered by zero reduced costs move their dual
// so that one more reduced cost becomes zero, within the signs of the others. The sweep works
// with the row prices p = -y (d = c + A^T p), which are non-negative on '<' rows.
void dualsweep(const spxwork *w, double *d, double *y) {
  const int32_t n = w->n, m = w->m;
  if (w->rowbeg == nullptr) return;
  std::vector<int32_t> rowmark(static_cast<size_t>(m), 0);
  std::vector<int32_t> colmark(static_cast<size_t>(n), -1);
  for (int32_t i = 0; i < m; i++) {
    if (w->rowsense[i] != '=' && std::fabs(y[i]) <= 1e-8) rowmark[i] = 1;
  }
  for (int32_t j = 0; j < n; j++) {
    if (std::fabs(d[j]) > 1e-8) continue;
    colmark[j] = 0;
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; t++) rowmark[w->colind[t]]++;
  }
  std::vector<int32_t> rows;
  std::vector<double> key;
  for (int32_t i = 0; i < m; i++) {
    if (rowmark[i] == 0) {
      rows.push_back(i);
      key.push_back(w->rowcnt[i]);
    }
  }
  const double limit = std::max(100.0, std::sqrt(static_cast<double>(m)));
  if (static_cast<double>(rows.size()) < limit) return;
  sortdblasci(static_cast<int64_t>(rows.size()), key.data(), rows.data());
  for (int32_t r : rows) {
    if (rowmark[r] >= 1) continue;
    const bool le = w->rowsense[r] != '=';
    const double cap = le ? -y[r] : BIG;
    double U = cap, L = -BIG, resid = w->rhs[r], mind = cap;
    const int64_t b = w->rowbeg[r], e = b + w->rowcnt[r];
    for (int64_t t = b; t < e; t++) {
      const int32_t j = w->rowind[t];
      const double a = w->rowval[t];
      if (a == 0) continue;
      const double g = d[j] / a;
      if (g >= 0) {
        U = std::min(U, g);
      } else {
        L = std::max(L, g);
      }
      resid -= a * (d[j] <= 0 ? w->ub[j] : w->lb[j]);
      mind = std::min(mind, std::fabs(d[j]));
    }
    if (mind < 1e-9) continue;
    const double Up = std::max(U, 0.0), Lp = std::min(L, 0.0);
    double step;
    if (resid > 1e-10) {
      step = Up;
    } else if (resid < -1e-10) {
      step = Lp;
    } else if (le && -y[r] + Up > -1e-10) {
      step = Up;
    } else {
      step = std::fabs(Lp) <= std::fabs(Up) ? Lp : Up;
    }
    if (step == 0 || std::fabs(step) >= BIG) continue;
    y[r] += step;
    for (int64_t t = b; t < e; t++) {
      const int32_t j = w->rowind[t];
      d[j] -= w->rowval[t] * step;
      if (std::fabs(d[j]) <= 1e-8 && colmark[j] == -1) colmark[j] = 0;
    }
    if (le && std::fabs(y[r]) <= 1e-8) rowmark[r] = 1;
  }
}

}  // namespace

void xoadjust(ZLVmodel *model, spxwork *work, double *x, double *s, double *d, double *y,
              int mode) {
  if (mode == 0) return;
  const bool dual = mode == 2 || mode == 3 ||
                    (mode == -1 && (model->data->state == 10 || work->m >= 1500000));
  if (mode != 2) primalsweep(work, x, s, d, y);
  if (dual) dualsweep(work, d, y);
  if (mode != 2) primalsweep(work, x, s, d, y);
}

}  // namespace zelvon
