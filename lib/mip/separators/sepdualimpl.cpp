// Dual implied bound cuts of binary columns with a cost.
//
// For a column j of positive cost (minimisation) and a row sum a_k x_k <= b in which a_j < 0:
// the row needs x_j = 1 exactly when sum_{k != j} a_k x_k > b, that is when the piece
// sum_{k != j} -a_k x_k < -b holds. Over integer columns the piece's activity is a multiple of
// the divisor g of its coefficients, so "<" becomes "<=" the largest multiple of g below -b.
// Measured from its largest activity M, a piece with right side beta reads
// (M - sum v x) / (M - beta) >= 1. Keeping per column the stronger of the pieces' coefficients
// (all of one sign) gives one row W with W x - min(W x) >= 1 whenever any of the rows needs the
// column, hence the cut x_j <= W x - min(W x). A point breaking it has x_j = 1 while no row needs
// it: setting x_j to 0 keeps it feasible and lowers the objective, so it is not optimal. A column
// of negative cost is handled alike for 1 - x_j with the rows in which a_j > 0.
#include "mip/separators/sepdualimpl.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/envrec.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Least cost of a candidate, least distance of its LP value from the preferred value, and the
// least violation of a cut.
constexpr double MINCOST = 1e-6;
constexpr double MINMOVE = 0.05;
constexpr double MINVIOL = 0.05;
// A helping row must have this much slack at x, a coefficient at least this large, and may serve
// at most ROWUSES columns in one call.
constexpr double MINSLACK = 1e-4;
constexpr double MINCOEF = 1e-6;
constexpr int32_t ROWUSES = 9;
// Width of a fixed column, least divisor of a piece and least room above its rounded side.
constexpr double FIXEDWIDTH = 1e-10;
constexpr double MINDIVISOR = 1e-4;
constexpr double STRICT = 1e-6;
constexpr double MINROOM = 1e-4;
constexpr double NOBOUND = -1e100;

bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

class dualimpl {
 public:
  dualimpl(mipsearch *s, const double *x, workctr *work)
      : s_(s), p_(s->prob), x_(x), work_(work), lb_(mipcurlb(s)), ub_(mipcurub(s)) {}

  int run() {
    const int32_t n = p_.n, m = p_.m;
    if (p_.nsos > 0 || p_.nq > 0 || mipprobhasq(p_) || n == 0) return 0;
    use_.assign(static_cast<size_t>(m), 0);
    slack_.assign(static_cast<size_t>(m), 0.0);
    for (int32_t i = 0; i < m; ++i) {
      double act = 0.0;
      for (int64_t e = p_.rbeg[i]; e < p_.rbeg[i + 1]; ++e) act += p_.rval[e] * x_[p_.rind[e]];
      slack_[i] = p_.rhs[i] - act;
    }
    units_ += static_cast<double>(p_.nnz);
    // Rows with a free continuous column, or one of fractional bounds, give no integer piece.
    if (p_.nint < n) {
      for (int32_t j = 0; j < n; ++j) {
        if (!(ub_[j] - lb_[j] > FIXEDWIDTH)) continue;
        if (mipisint(p_, j) && integral(lb_[j]) && integral(ub_[j])) continue;
        for (int64_t e = p_.cbeg[j]; e < p_.cbeg[j + 1]; ++e) use_[p_.cind[e]] = -1;
        units_ += 2.0 * static_cast<double>(p_.cbeg[j + 1] - p_.cbeg[j]);
      }
      units_ += 3.0 * n;
    }
    pind_.resize(static_cast<size_t>(n));
    pval_.resize(static_cast<size_t>(n));
    pos_.assign(static_cast<size_t>(n), -1);
    int rc = 0;
    for (int32_t j = 0; j < n && rc == 0; ++j) {
      if (candidate(j) && eligible(j)) rc = column(j);
      for (int32_t k : cind_) pos_[k] = -1;
      units_ += 2.0 * static_cast<double>(cind_.size());
      cind_.clear();
      cval_.clear();
    }
    units_ += 6.0 * n;
    if (work_ != nullptr) workadd(work_, units_ * work_->rate);
    return rc;
  }

 private:
  bool candidate(int32_t j) const {
    const double c = p_.obj[j];
    if (!(std::fabs(c) > MINCOST) || !mipisint(p_, j)) return false;
    if (lb_[j] != 0.0 || ub_[j] != 1.0) return false;
    return c > 0 ? x_[j] >= MINMOVE : x_[j] <= 1.0 - MINMOVE;
  }

  // No equation, no excluded row, and every helping row usable.
  bool eligible(int32_t j) {
    const double c = p_.obj[j];
    for (int64_t e = p_.cbeg[j]; e < p_.cbeg[j + 1]; ++e) {
      const int32_t r = p_.cind[e];
      const double a = p_.cval[e];
      units_ += 5.0;
      if (p_.sense[r] == '=' || use_[r] < 0) return false;
      if (a * c < 0 && (use_[r] > ROWUSES || slack_[r] < MINSLACK || std::fabs(a) < MINCOEF)) {
        return false;
      }
    }
    return true;
  }

  // The pieces of column j combined, and its cut. A column that one row cannot give a usable
  // piece is left without a cut.
  int column(int32_t j) {
    const double c = p_.obj[j];
    ZLVenv *env = mipenv(s_);
    for (int64_t e = p_.cbeg[j]; e < p_.cbeg[j + 1]; ++e) {
      const int32_t r = p_.cind[e];
      const double a = p_.cval[e];
      if (a * c > 0) continue;
      ++use_[r];
      int32_t cnt = 0;
      double b = p_.rhs[r];
      for (int64_t f = p_.rbeg[r]; f < p_.rbeg[r + 1]; ++f) {
        const int32_t k = p_.rind[f];
        if (k == j) continue;
        if (ub_[k] - lb_[k] > FIXEDWIDTH) {
          pind_[cnt] = k;
          pval_[cnt] = -p_.rval[f];
          ++cnt;
        } else {
          b -= lb_[k] * p_.rval[f];
        }
      }
      units_ += 6.0 * static_cast<double>(p_.rbeg[r + 1] - p_.rbeg[r]);
      double beta = c > 0 ? -b : std::fabs(a) - b;
      // The piece's strict inequality over integers: the largest multiple of its divisor below
      // the right side.
      const double g = realgcdarray(cnt, pval_.data());
      if (!(g >= MINDIVISOR)) return 0;
      const double f = std::floor((beta - STRICT) / g);
      if (beta - f * g < MINROOM) return 0;
      beta = f * g;
      int32_t changed = 0;
      const int rc = cutcoeftighten(env, &cnt, pind_.data(), pval_.data(), &beta, lb_, ub_,
                                    p_.vtype, 1, 1, &changed, work_);
      if (rc != 0) return rc;
      // A piece that every point meets (the row needs the column wherever it sits) says nothing
      // against the column: no cut.
      if (cnt == 0) return 0;
      const double mneg = minactivity(cnt, pind_.data(), pval_.data(), lb_, ub_, work_, -1.0);
      if (!(mneg > NOBOUND) || !(beta + mneg < 0.0)) return 0;
      const double scale = 1.0 / (beta + mneg);
      units_ += cnt;
      for (int32_t t = 0; t < cnt; ++t) {
        const int32_t k = pind_[t];
        const double v = pval_[t] * scale;
        units_ += 5.0;
        if (pos_[k] < 0) {
          pos_[k] = static_cast<int32_t>(cind_.size());
          cind_.push_back(k);
          cval_.push_back(0.0);
        }
        double &w = cval_[pos_[k]];
        if ((w > 0 && v < 0) || (w < 0 && v > 0)) return 0;
        if (std::fabs(v) > std::fabs(w)) w = v;
      }
    }
    const int32_t len = static_cast<int32_t>(cind_.size());
    const double mu = minactivity(len, cind_.data(), cval_.data(), lb_, ub_, work_, 1.0);
    if (!(mu > NOBOUND)) return 0;
    for (double &v : cval_) v = -v;
    cind_.push_back(j);
    cval_.push_back(c > 0 ? 1.0 : -1.0);
    const double rhs = c > 0 ? -mu : -1.0 - mu;
    double act = 0.0;
    for (size_t t = 0; t < cind_.size(); ++t) act += cval_[t] * x_[cind_[t]];
    if (!(act - rhs >= MINVIOL)) return 0;
    int added = 0;
    return cutaddpool(s_, len + 1, cind_.data(), cval_.data(), '<', CUT_DUALIMPLIED, rhs, 0, &added,
                      work_);
  }

  mipsearch *s_;
  const mipprob &p_;
  const double *x_;
  workctr *work_;
  const double *lb_;
  const double *ub_;
  double units_ = 0.0;
  // Per row the columns it served in this call (-1: excluded) and its slack at x.
  std::vector<int32_t> use_;
  std::vector<double> slack_;
  // One piece; the combined row with each column's position in it (-1: not in it).
  std::vector<int32_t> pind_;
  std::vector<double> pval_;
  std::vector<int32_t> cind_;
  std::vector<double> cval_;
  std::vector<int32_t> pos_;
};

}  // namespace

int sepdualimpl(mipnode * /*node*/, mipsearch *search, const double *x, workctr *work) {
  try {
    dualimpl sep(search, x, work);
    return sep.run();
  } catch (const std::bad_alloc &) {
    return 10001;
  }
}

}  // namespace zelvon
