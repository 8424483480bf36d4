// Relax-and-lift cuts of the LP rows tight at the LP point.
#include "mip/separators/seprelaxlift.h"

#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutstrengthen.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Rows between two stop tests; the largest slack of a tight row; the off-bound margin; the
// tolerance of the clique-row test; the two factors of the violation test.
constexpr int32_t STOPEVERY = 1000;
constexpr double TIGHT = 1e-6;
constexpr double OFFBOUND = 1e-6;
constexpr double SAMEMAG = 1e-10;
constexpr double RELVIOL = 0.001;
constexpr double ENTRYVIOL = 1e-6;
// Off-bound entries a row may have: by default, and when the family is set or after a restart.
constexpr int32_t OFFLIMIT = 10;
constexpr int32_t OFFLIMITWIDE = 100;

class relaxlift {
 public:
  relaxlift(mipsearch *s, const double *x, workctr *work)
      : s_(s), p_(s->prob), x_(x), work_(work), lb_(mipcurlb(s)), ub_(mipcurub(s)) {}
  ~relaxlift() { cutstrworkfree(mipenv(s_), &sw_); }
  relaxlift(const relaxlift &) = delete;
  relaxlift &operator=(const relaxlift &) = delete;

  int run(int32_t *count) {
    const bool clq = s_->cliques != nullptr && s_->cliques->count > 0;
    const bool imp = s_->impl != nullptr && s_->impl->count > 0;
    if (!clq && !imp) return 0;
    ZLVenv *env = mipenv(s_);
    sw_ = cutstrworknew(env);
    if (sw_ == nullptr) return 10001;
    const mipsearch *main = s_->main != nullptr ? s_->main : s_;
    limit_ = env->par[P_RelaxLiftCuts].i != -1 || main->restartsdone > 0 ? OFFLIMITWIDE : OFFLIMIT;
    mark_.assign(static_cast<size_t>(p_.n), -1);
    const int32_t rows = p_.m + (s_->pool != nullptr ? s_->pool->active.count : 0);
    int32_t added = 0;
    int rc = 0;
    for (int32_t r = 0; r < rows && rc == 0; ++r) {
      if (r % STOPEVERY == 0) {
        flush();
        if (mipcheckstop(s_, work_) != MIP_RUNNING) break;
      }
      rc = row(r, &added);
    }
    flush();
    if (rc == 0) *count += added;
    return rc;
  }

 private:
  void flush() {
    if (work_ != nullptr) workadd(work_, units_ * work_->rate);
    units_ = 0.0;
  }

  int row(int32_t r, int32_t *added) {
    const lprow lr = searchlprow(s_, r);
    int32_t rank = 0;
    if (r >= p_.m) {
      const mipcut *c = s_->pool->active.cuts[r - p_.m];
      if (c->type == CUT_CLIQUE) return 0;
      rank = c->rank;
    }
    units_ += 5.0;
    double act = 0.0;
    for (int32_t t = 0; t < lr.len; ++t) act += lr.val[t] * x_[lr.ind[t]];
    units_ += lr.len;
    const bool eq = lr.sense == '=';
    if (lr.rhs - act > TIGHT && !eq) return 0;
    if (eq && std::fabs(lr.rhs - act) > TIGHT) return 0;
    // An equation is used negated first, then as it stands.
    for (const double sign : {-1.0, 1.0}) {
      if (sign < 0 && !eq) continue;
      const int rc = direction(r, lr, sign, rank, added);
      if (rc != 0) return rc;
    }
    return 0;
  }

  int direction(int32_t r, const lprow &lr, double sign, int32_t rank, int32_t *added) {
    ZLVenv *env = mipenv(s_);
    ind_.assign(lr.ind, lr.ind + lr.len);
    val_.resize(static_cast<size_t>(lr.len));
    for (int32_t t = 0; t < lr.len; ++t) {
      val_[t] = sign * lr.val[t];
      mark_[lr.ind[t]] = r;
    }
    double rhs = sign * lr.rhs;
    int32_t cnt = lr.len;
    int32_t changed = 0;
    int rc = cutcoeftighten(env, &cnt, ind_.data(), val_.data(), &rhs, lb_, ub_, p_.vtype, 0, 1,
                            &changed, work_);
    if (rc != 0) return rc;
    ind_.resize(static_cast<size_t>(cnt));
    val_.resize(static_cast<size_t>(cnt));
    if (cnt == 0 || cliquerow(rhs)) return 0;
    // Off-bound entries first, in their order, then the others.
    std::vector<int32_t> &ind = ind2_;
    std::vector<double> &val = val2_;
    ind.clear();
    val.clear();
    bool allbinary = true;
    for (int32_t t = 0; t < cnt; ++t) {
      if (!offbound(ind_[t], val_[t])) continue;
      ind.push_back(ind_[t]);
      val.push_back(val_[t]);
      allbinary = allbinary && isbinary(ind_[t]);
    }
    const int32_t off = static_cast<int32_t>(ind.size());
    units_ += 6.0 * cnt;
    if (off == 0 || off > limit_) return 0;
    if (cnt > limit_) {
      // Relaxed: the entries at their bound go into the right-hand side.
      for (int32_t t = 0; t < cnt; ++t) {
        if (offbound(ind_[t], val_[t])) continue;
        const double a = val_[t];
        const double bd = a > 0 ? lb_[ind_[t]] : ub_[ind_[t]];
        if (!(std::fabs(bd) < MIP_BNDINF)) return 0;
        rhs -= a * bd;
        units_ += 3.0;
      }
    } else {
      for (int32_t t = 0; t < cnt; ++t) {
        if (offbound(ind_[t], val_[t])) continue;
        ind.push_back(ind_[t]);
        val.push_back(val_[t]);
      }
    }
    int32_t lifted = 0;
    rc = cutstrengthen(s_, sw_, x_, &ind, &val, &rhs, &lifted, work_);
    if (rc != 0) return rc;
    if (lifted <= 0) return 0;
    if (allbinary) {
      // Over binaries only, a lift that just re-weights the row's own columns is no new cut.
      bool foreign = false;
      for (int32_t k : ind) foreign = foreign || mark_[k] < r;
      if (!foreign) return 0;
    }
    const int32_t len = static_cast<int32_t>(ind.size());
    if (cutviolcheck(len, ind.data(), val.data(), '<', lb_, ub_, rhs, RELVIOL, ENTRYVIOL, x_) ==
        0) {
      return 0;
    }
    int got = 0;
    rc = cutaddpool(s_, len, ind.data(), val.data(), '<', CUT_RELAXLIFT, rhs, 0, &got, work_, 0, 0,
                    0, 0, rank + 1);
    if (got != 0) ++*added;
    return rc;
  }

  bool isbinary(int32_t j) const { return mipisint(p_, j) && lb_[j] == 0.0 && ub_[j] == 1.0; }

  bool offbound(int32_t j, double a) const {
    return (a > 0 && x_[j] > lb_[j] + OFFBOUND) || (a < 0 && x_[j] < ub_[j] - OFFBOUND);
  }

  // A set-packing row over binaries (complemented entries allowed): the clique separator's.
  bool cliquerow(double rhs) const {
    const double u = std::fabs(val_[0]);
    int32_t neg = 0;
    for (size_t t = 0; t < ind_.size(); ++t) {
      if (!isbinary(ind_[t]) || std::fabs(std::fabs(val_[t]) - u) > SAMEMAG) return false;
      if (val_[t] < 0) ++neg;
    }
    return std::fabs(rhs - u + neg * u) <= SAMEMAG;
  }

  mipsearch *s_;
  const mipprob &p_;
  const double *x_;
  workctr *work_;
  const double *lb_;
  const double *ub_;
  cutstrwork *sw_ = nullptr;
  int32_t limit_ = OFFLIMIT;
  double units_ = 0.0;
  // Per column the last LP row that held it (-1 none).
  std::vector<int32_t> mark_;
  std::vector<int32_t> ind_, ind2_;
  std::vector<double> val_, val2_;
};

}  // namespace

int seprelaxlift(mipsearch *search, const double *x, int32_t *count, workctr *work) {
  try {
    relaxlift sep(search, x, work);
    return sep.run(count);
  } catch (const std::bad_alloc &) {
    return 10001;
  }
}

}  // namespace zelvon
