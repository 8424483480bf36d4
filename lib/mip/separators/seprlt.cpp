// RLT cuts from bound factors, rows of the model and product relations.
#include "mip/separators/seprlt.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutrowstore.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Bounds of this magnitude or more give no factor and no McCormick bound.
constexpr double BIGBOUND = 1e6;
// Least violation of a relation that makes its rows candidates, and of a cut.
constexpr double MINVIOL = 0.001;
// Rows with more moving entries than this are not multiplied.
constexpr int32_t MAXMOVING = 1000;
// Cuts per column, and cuts one row may give in a call.
constexpr int32_t MAXPERCOL = 999;
constexpr int32_t MAXUSES = 99;

// A linear expression of at most three columns plus a constant.
struct linexpr {
  int32_t n = 0;
  int32_t col[3];
  double val[3];
  double con = 0.0;
  void add(int32_t c, double v) {
    col[n] = c;
    val[n] = v;
    ++n;
  }
  double at(const double *x) const {
    double t = con;
    for (int32_t q = 0; q < n; ++q) t += val[q] * x[col[q]];
    return t;
  }
};

// The "at most" sides of the model's rows: every row read as written, an equality also negated.
// A side keeps its moving entries (those away from the bound that minimises their term at the
// point); the others sit at that bound in the right-hand side, which only weakens the side.
struct rowside {
  int64_t beg;  // into movcol / movval
  int32_t len;
  double rho;    // right-hand side less the bound terms
  double slack;  // of the whole row at the point (0 for equalities)
};

class rltsep {
 public:
  rltsep(mipsearch *s, const double *x, int32_t *count, workctr *work)
      : s_(s), x_(x), count_(count), work_(work), p_(s->prob), lb_(mipcurlb(s)), ub_(mipcurub(s)) {}
  ~rltsep() { propdomfree(mipenv(s_), &dom_); }
  rltsep(const rltsep &) = delete;
  rltsep &operator=(const rltsep &) = delete;

  int run() {
    const int32_t n = p_.n;
    const int32_t m = p_.m;
    const cutrowstore *st = s_->rowstore;
    bool binaries = false;
    for (int32_t j = 0; j < n && !binaries; ++j) binaries = p_.vtype[j] == 'B';
    if (cutrowstorecount(st) == 0 && !binaries) return 0;
    const double rate = work_ != nullptr ? work_->rate : 1.0;
    limit_ = 0.1 * (work_ != nullptr && rate > 0.0 ? work_->work / rate : 0.0) + 1e8;
    work0_ = work_ != nullptr ? work_->work : 0.0;
    buildsides();
    acc_.assign(static_cast<size_t>(n), 0.0);
    inacc_.assign(static_cast<size_t>(n), 0);
    mark_.assign(static_cast<size_t>(m), 0);
    uses_.assign(static_cast<size_t>(m), 0);
    int rc = 0;
    for (int32_t j = 0; j < n && rc == 0; ++j) {
      if (!(ub_[j] - lb_[j] > 1e-10)) continue;
      if (over()) break;
      if ((j & 7) == 0 && mipcheckstop(s_, work_) != MIP_RUNNING) break;
      percol_ = 0;
      for (int side = 0; side < 2 && rc == 0 && percol_ <= MAXPERCOL; ++side) {
        const double bound = side == 0 ? lb_[j] : ub_[j];
        if (!(std::fabs(bound) < BIGBOUND)) continue;
        const double sc = 1.0 / std::max(1.0, 1e-4 * std::fabs(bound));
        j_ = j;
        slope_ = side == 0 ? sc : -sc;
        con_ = side == 0 ? -sc * bound : sc * bound;
        fval_ = slope_ * x_[j] + con_;
        side_ = side;
        collected_.clear();
        relations(st);
        for (size_t q = 0; q < collected_.size() && rc == 0 && percol_ <= MAXPERCOL && !over(); ++q) {
          const int32_t i = collected_[q];
          if (p_.sense[i] == '=' && sides_[2 * i + 1].len <= MAXMOVING) rc = cut(i, 1);
          if (rc == 0 && sides_[2 * i].len <= MAXMOVING) rc = cut(i, 0);
        }
        for (int32_t i : collected_) mark_[i] = 0;
      }
    }
    if (work_ != nullptr) workadd(work_, units_ * work_->rate);
    return rc;
  }

 private:
  // The call's work so far: its own units and what the domain and the tightening charged.
  bool over() const {
    double spent = units_;
    if (work_ != nullptr && work_->rate > 0.0) spent += (work_->work - work0_) / work_->rate;
    return spent > limit_;
  }

  void buildsides() {
    const int32_t m = p_.m;
    sides_.assign(2 * static_cast<size_t>(m), rowside{0, 0, 0.0, 0.0});
    for (int32_t i = 0; i < m; ++i) {
      const bool eq = p_.sense[i] == '=';
      double act = 0.0;
      for (int64_t e = p_.rbeg[i]; e < p_.rbeg[i + 1]; ++e) act += p_.rval[e] * x_[p_.rind[e]];
      for (int t = 0; t < (eq ? 2 : 1); ++t) {
        const double sg = t == 0 ? 1.0 : -1.0;
        rowside &sd = sides_[2 * static_cast<size_t>(i) + t];
        sd.beg = static_cast<int64_t>(movcol_.size());
        double constant = 0.0;
        bool infinite = false;
        for (int64_t e = p_.rbeg[i]; e < p_.rbeg[i + 1]; ++e) {
          const int32_t k = p_.rind[e];
          const double a = sg * p_.rval[e];
          const bool moving = (a > 0 && x_[k] > lb_[k] + 1e-5) || (a < 0 && x_[k] < ub_[k] - 1e-5);
          if (moving) {
            movcol_.push_back(k);
            movval_.push_back(a);
            continue;
          }
          const double b = a > 0 ? lb_[k] : ub_[k];
          if (std::fabs(b) >= 1e100) infinite = true;
          constant += a * b;
        }
        sd.len = static_cast<int32_t>(static_cast<int64_t>(movcol_.size()) - sd.beg);
        sd.rho = sg * p_.rhs[i] - constant;
        sd.slack = eq ? 0.0 : p_.rhs[i] - act;
        // A bound term at infinity leaves nothing to multiply.
        if (infinite) sd.len = MAXMOVING + 1;
      }
      units_ += 9.0 + 7.0 * static_cast<double>(p_.rbeg[i + 1] - p_.rbeg[i]);
    }
  }

  // The product relations of column j_ (product rows with j_ as second and then as first
  // column, and x_j x_j = x_j for a binary) make rows candidates.
  void relations(const cutrowstore *st) {
    const int32_t j = j_;
    for (int32_t q = cutrowstoresecond(st, j); q >= 0; q = cutrowstorenext(st, q)) {
      storerelation(st, q, st->I[q]);
    }
    int32_t beg = 0;
    int32_t end = 0;
    cutrowstorefirst(st, j, &beg, &end);
    for (int32_t q = beg; q < end; ++q) storerelation(st, q, st->J[q]);
    if (p_.vtype[j] == 'B') markrows(j, x_[j], '=');
  }

  void storerelation(const cutrowstore *st, int32_t q, int32_t k) {
    const double lin = st->cK[q] * x_[st->K[q]] + st->cI[q] * x_[st->I[q]] +
                       st->cJ[q] * x_[st->J[q]] + st->d[q];
    markrows(k, lin, st->sense[q]);
  }

  // A relation x_j x_k (sense) lin violated at the point makes the rows of x_k candidates
  // whose multiple by the factor can cut the point off.
  void markrows(int32_t k, double lin, char sense) {
    const int32_t j = j_;
    double w = x_[k] * x_[j] - lin;
    char dir = 0;
    if (w >= MINVIOL && sense != '>') dir = '<';
    if (w <= -MINVIOL && sense != '<') dir = '>';
    if (dir == 0) return;
    if (k != j) {
      linexpr e;
      if (product(k, dir, &e)) w = x_[k] * x_[j] - e.at(x_);
    }
    for (int64_t e = p_.cbeg[k]; e < p_.cbeg[k + 1]; ++e) {
      units_ += 4.0;
      const int32_t i = p_.cind[e];
      if (mark_[i] != 0 || uses_[i] > MAXUSES) continue;
      if (!(std::fabs(p_.rhs[i] * con_) <= 1e10)) continue;
      const double F = p_.cval[e];
      const bool eq = p_.sense[i] == '=';
      const bool pointsright = dir == '<' ? F * slope_ <= 0 : F * slope_ >= 0;
      if (!eq && !pointsright) continue;
      if (!(std::fabs(F * w) - sides_[2 * static_cast<size_t>(i)].slack * fval_ > 1e-6)) continue;
      mark_[i] = 1;
      collected_.push_back(i);
    }
  }

  // A linear bound of x_j x_k of the given side ('<' upper, '>' lower) valid at every point of
  // the model; false when none is at hand.
  bool product(int32_t k, char side, linexpr *e) {
    const int32_t j = j_;
    *e = linexpr();
    if (k == j) {
      if (p_.vtype[j] == 'B') {
        e->add(j, 1.0);
        return true;
      }
      if (side == '>') {
        // Tangent at the point.
        e->add(j, 2.0 * x_[j]);
        e->con = -x_[j] * x_[j];
        return true;
      }
      if (!(std::fabs(lb_[j]) < BIGBOUND && std::fabs(ub_[j]) < BIGBOUND)) return false;
      e->add(j, lb_[j] + ub_[j]);
      e->con = -lb_[j] * ub_[j];
      return true;
    }
    if (p_.vtype[j] == 'B' && p_.vtype[k] == 'B' && s_->cliques != nullptr) {
      units_ += 3.0;
      if (mipcliqueconflict(s_->cliques, j, k) != 0) return true;  // the product is 0
      if (mipcliqueconflict(s_->cliques, j, ~k) != 0) {
        // x_j = 1 forces x_k = 1: the product is x_j.
        e->add(j, 1.0);
        return true;
      }
      if (mipcliqueconflict(s_->cliques, ~j, k) != 0) {
        e->add(k, 1.0);
        return true;
      }
    }
    const cutrowstore *st = s_->rowstore;
    if (cutrowstorecount(st) > 0) {
      const int32_t q = cutrowstorebest(st, x_, j, k, side, nullptr, nullptr);
      units_ += 4.0;
      if (q >= 0) {
        e->add(st->K[q], st->cK[q]);
        e->add(st->I[q], st->cI[q]);
        e->add(st->J[q], st->cJ[q]);
        e->con = st->d[q];
        return true;
      }
    }
    // McCormick: of the two bounds of the side, the tighter one at the point.
    const double lj = lb_[j], uj = ub_[j], lk = lb_[k], uk = ub_[k];
    auto finite = [](double a, double b) {
      return std::fabs(a) < BIGBOUND && std::fabs(b) < BIGBOUND;
    };
    linexpr c[2];
    bool ok[2];
    // x_j x_k against the bounds a of x_j and b of x_k: b x_j + a x_k - a b.
    auto corner = [&](int t, double a, double b) {
      ok[t] = finite(a, b);
      c[t].add(j, b);
      c[t].add(k, a);
      c[t].con = -a * b;
    };
    if (side == '>') {
      corner(0, lj, lk);
      corner(1, uj, uk);
    } else {
      corner(0, lj, uk);
      corner(1, uj, lk);
    }
    if (!ok[0] && !ok[1]) return false;
    int pick = ok[0] ? 0 : 1;
    if (ok[0] && ok[1]) {
      const double v0 = c[0].at(x_);
      const double v1 = c[1].at(x_);
      pick = (side == '>' ? v1 > v0 : v1 < v0) ? 1 : 0;
    }
    *e = c[pick];
    return true;
  }

  void accadd(int32_t c, double v) {
    if (inacc_[c] == 0) {
      inacc_[c] = 1;
      touched_.push_back(c);
    }
    acc_[c] += v;
  }

  // The domain with the binary j_ fixed where the factor is not 0 (at 1 for the lower factor,
  // at 0 for the upper one), propagated; kept for the next row of the same column and side.
  // NULL on allocation failure (*rc 10001).
  propdomain *fixeddomain(int *rc) {
    *rc = 0;
    if (dom_ == nullptr) {
      dom_ = propdomfromsearch(mipenv(s_), s_, MIP_INF, work_);
      if (dom_ == nullptr) {
        *rc = 10001;
        return nullptr;
      }
    }
    if (domcol_ != j_ || domside_ != side_) {
      propdomundo(dom_, work_);
      const double v = side_ == 0 ? 1.0 : 0.0;
      dominf_ = propchgboundk(dom_, j_, '<', v, work_) != 0 ||
                propchgboundk(dom_, j_, '>', v, work_) != 0 || proppropagatek(dom_, work_) != 0;
      domcol_ = j_;
      domside_ = side_;
    }
    return dom_;
  }

  // For a binary j_: side t of row i strengthened over the bounds where the factor is not 0,
  // its moving entries in movcol_ / movval_ from position beg on. false when that fixing is
  // infeasible or leaves nothing of the row.
  bool strengthenedside(int32_t i, int t, rowside *out, int *rc) {
    const propdomain *d = fixeddomain(rc);
    if (d == nullptr || dominf_) return false;
    const double *dl = propdomlb(d);
    const double *du = propdomub(d);
    const double sg = t == 0 ? 1.0 : -1.0;
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int64_t e = p_.rbeg[i]; e < p_.rbeg[i + 1]; ++e) {
      ind.push_back(p_.rind[e]);
      val.push_back(sg * p_.rval[e]);
    }
    double rhs = sg * p_.rhs[i];
    int32_t cnt = static_cast<int32_t>(ind.size());
    int32_t changed = 0;
    *rc = cutcoeftighten(mipenv(s_), &cnt, ind.data(), val.data(), &rhs, dl, du, p_.vtype, 0, 0,
                         &changed, work_);
    if (*rc != 0 || cnt == 0) return false;
    out->beg = static_cast<int64_t>(movcol_.size());
    double constant = 0.0;
    for (int32_t q = 0; q < cnt; ++q) {
      const int32_t k = ind[q];
      const double a = val[q];
      if ((a > 0 && x_[k] > dl[k] + 1e-5) || (a < 0 && x_[k] < du[k] - 1e-5)) {
        movcol_.push_back(k);
        movval_.push_back(a);
        continue;
      }
      const double b = a > 0 ? dl[k] : du[k];
      if (!(std::fabs(b) < 1e100)) return false;
      constant += a * b;
    }
    out->len = static_cast<int32_t>(static_cast<int64_t>(movcol_.size()) - out->beg);
    out->rho = rhs - constant;
    return true;
  }

  // The factor times one side t of row i, products linearised; filed when it cuts x off.
  int cut(int32_t i, int t) {
    const int32_t j = j_;
    rowside sd = sides_[2 * static_cast<size_t>(i) + t];
    const size_t keep = movcol_.size();
    if (p_.vtype[j] == 'B') {
      int rc = 0;
      const bool ok = strengthenedside(i, t, &sd, &rc);
      if (!ok) {
        movcol_.resize(keep);
        movval_.resize(keep);
        return rc;
      }
    }
    const int rc = cutfrom(i, sd);
    movcol_.resize(keep);
    movval_.resize(keep);
    return rc;
  }

  int cutfrom(int32_t i, const rowside &sd) {
    const int32_t j = j_;
    touched_.clear();
    double rhs = con_ * sd.rho;
    bool dropped = false;
    accadd(j, -slope_ * sd.rho);
    for (int32_t q = 0; q < sd.len && !dropped; ++q) {
      const int32_t k = movcol_[static_cast<size_t>(sd.beg + q)];
      const double a = movval_[static_cast<size_t>(sd.beg + q)];
      accadd(k, con_ * a);
      const double pc = slope_ * a;
      linexpr e;
      if (!product(k, pc > 0 ? '>' : '<', &e)) {
        dropped = true;
        break;
      }
      for (int32_t t = 0; t < e.n; ++t) accadd(e.col[t], pc * e.val[t]);
      rhs -= pc * e.con;
    }
    units_ += 6.0 * sd.len + 4.0;
    ind_.clear();
    val_.clear();
    for (int32_t c : touched_) {
      const double v = acc_[c];
      acc_[c] = 0.0;
      inacc_[c] = 0;
      if (std::fabs(v) > 1e-13) {
        ind_.push_back(c);
        val_.push_back(v);
      }
    }
    if (dropped || !(std::fabs(rhs) < 1e100) || ind_.empty()) return 0;
    std::vector<int32_t> order(ind_.size());
    for (size_t q = 0; q < order.size(); ++q) order[q] = static_cast<int32_t>(q);
    std::sort(order.begin(), order.end(), [&](int32_t u, int32_t v) { return ind_[u] < ind_[v]; });
    std::vector<int32_t> ind(order.size());
    std::vector<double> val(order.size());
    for (size_t q = 0; q < order.size(); ++q) {
      ind[q] = ind_[order[q]];
      val[q] = val_[order[q]];
    }
    double act = 0.0;
    for (size_t q = 0; q < ind.size(); ++q) act += val[q] * x_[ind[q]];
    if (!(act - rhs > MINVIOL)) return 0;
    // Coefficients far below the largest go to the right-hand side at their bounds.
    double big = 0.0;
    double small = 1e300;
    for (double v : val) {
      big = std::max(big, std::fabs(v));
      small = std::min(small, std::fabs(v));
    }
    if (big > 1e8 * small) {
      size_t w = 0;
      act = 0.0;
      for (size_t q = 0; q < ind.size(); ++q) {
        const double v = val[q];
        if (std::fabs(v) < 1e-8 * big) {
          const double b = v > 0 ? lb_[ind[q]] : ub_[ind[q]];
          if (!(std::fabs(b) < 1e30)) return 0;
          rhs -= v * b;
          continue;
        }
        ind[w] = ind[q];
        val[w] = v;
        act += v * x_[ind[q]];
        ++w;
      }
      ind.resize(w);
      val.resize(w);
      if (w == 0) return 0;
    }
    // The violation against the largest coefficient f of the entries away from the bound that
    // minimises them (e of them): at least 0.001 f and 1e-6 f e.
    const double viol = act - rhs;
    double f = 0.0;
    int32_t e = 0;
    for (size_t q = 0; q < ind.size(); ++q) {
      const int32_t c = ind[q];
      if ((val[q] > 0 && x_[c] > lb_[c] + 1e-6) || (val[q] < 0 && x_[c] < ub_[c] - 1e-6)) {
        f = std::max(f, std::fabs(val[q]));
        ++e;
      }
    }
    if (!(viol > MINVIOL) || !(viol >= MINVIOL * f) || !(viol >= 1e-6 * f * e)) return 0;
    int added = 0;
    const int rc = cutaddpool(s_, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<',
                              CUT_RLT, rhs, 0, &added, work_);
    if (rc != 0) return rc;
    ++uses_[i];
    ++percol_;
    if (added != 0) ++*count_;
    return 0;
  }

  mipsearch *s_;
  const double *x_;
  int32_t *count_;
  workctr *work_;
  const mipprob &p_;
  const double *lb_;
  const double *ub_;
  double units_ = 0.0;
  double limit_ = 0.0;
  double work0_ = 0.0;
  // The current factor slope_ x_j + con_ (>= 0 over the bounds) and its value at the point.
  int32_t j_ = -1;
  double slope_ = 0.0;
  double con_ = 0.0;
  double fval_ = 0.0;
  int32_t percol_ = 0;
  int side_ = 0;  // 0 lower factor, 1 upper factor
  // The domain of the last binary fixing (column, side) and whether it was infeasible.
  propdomain *dom_ = nullptr;
  int32_t domcol_ = -1;
  int domside_ = -1;
  bool dominf_ = false;
  std::vector<rowside> sides_;
  std::vector<int32_t> movcol_;
  std::vector<double> movval_;
  std::vector<double> acc_;
  std::vector<char> inacc_;
  std::vector<int32_t> touched_;
  std::vector<int32_t> ind_;
  std::vector<double> val_;
  std::vector<char> mark_;
  std::vector<int32_t> uses_;
  std::vector<int32_t> collected_;
};

}  // namespace

int sepcandidates(mipsearch *search, const double *x, int32_t *count, workctr *work) {
  try {
    rltsep sep(search, x, count, work);
    return sep.run();
  } catch (const std::bad_alloc &) {
    return 10001;
  }
}

}  // namespace zelvon
