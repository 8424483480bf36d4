// Lift-and-project cuts from the membership LP of each fractional candidate.
#include "mip/separators/seplpsep.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/services/lptabbound.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepgeneral.h"
#include "model/model.h"
#include "model/store/deactview.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "model/update/mdlupdate.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

void lpsepcolbounds(double v, double l, double u, double f0, double inf, double *lower,
                    double *upper, int32_t *flags) {
  double lo = std::min(l, v);
  double up = std::max(u, v);
  int32_t fl = 0;
  const bool lofinite = lo > -inf;
  const bool upfinite = up < inf;
  if (lofinite || upfinite) {
    const double lo0 = lo;
    if (upfinite && up + (v - up) / f0 > lo) {
      lo = up + (v - up) / f0;
      fl |= 1;
    }
    if (lofinite && up > lo0 + (v - lo0) / f0) {
      up = lo0 + (v - lo0) / f0;
    } else {
      fl += 2;
    }
  }
  *lower = lo;
  *upper = up;
  *flags = fl;
}

int32_t lpsepboundchoice(double t, int32_t flags) {
  return (t > 0.0 && (flags & 1) != 0) || (t < 0.0 && (flags & 2) != 0) ? -2 : -1;
}

int32_t lpsepmethod(int32_t method, int32_t pos, const lpsepstats &st) {
  if ((st.piters + st.diters) / (static_cast<int64_t>(pos) + 1) <= 5) return method;
  if (st.psolves >= 10 && st.dsolves >= 10) {
    return st.piters / st.psolves >= st.diters / st.dsolves ? 1 : 0;
  }
  return st.dsolves < 10 && st.psolves > 0 && st.piters / st.psolves > 5 && st.diters < st.piters
             ? 1
             : 0;
}

void lpsepresultclass(double z, bool *usable, bool *fractional) {
  *usable = std::floor(z) == 0.0;
  *fractional = *usable && std::min(z, 1.0 - z) > 0.01;
}

bool lpsepsplittest(double beta, double tau, double a) {
  if (!(std::fabs(a - 1.0) < 0.1)) return false;
  const double v = (beta + tau) / a;
  return std::isfinite(v) && std::fabs(v - std::round(v)) > 0.001;
}

namespace {

constexpr int32_t MAXCANDS = 200;
constexpr int32_t MAXSCORED = 2000;
constexpr double MINFRAC = 0.001;

// Marks of the working columns and row slacks.
constexpr int32_t ATLOWER = -1;
constexpr int32_t ATUPPER = -2;
constexpr int32_t INSIDE = 0;

class lpsep {
 public:
  lpsep(const lpsepnode &node, nodelpctx *ctx, const double *x, int32_t level, int32_t *count,
        workctr *work)
      : node_(node), ctx_(ctx), s_(ctx->search), x_(x), level_(level), count_(count), work_(work),
        p_(ctx->search->prob), lb_(mipcurlb(ctx->search)), ub_(mipcurub(ctx->search)) {}
  ~lpsep() {
    if (lp_ != nullptr) mdlfree(&lp_);
  }
  lpsep(const lpsep &) = delete;
  lpsep &operator=(const lpsep &) = delete;

  int run() {
    const int32_t n = p_.n, m = p_.m;
    cutpool *pool = s_->pool;
    if (pool == nullptr || pool->lpsepoff != 0) return 0;
    if (m < 1 || n < 3 || p_.nq > 0) return 0;
    const double rate = work_ != nullptr && work_->rate > 0.0 ? work_->rate : 1.0;
    rate_ = rate;
    // The search's total work and what this separator spent of it so far, its running call
    // included (the sweep times the call on the separator's stopwatch), over the searches of
    // the solve.
    const double total = mipsumtimer(s_, -1, work_) / rate;
    const double spent = mipsumcounter(s_, SEPSLOT_LIFTPROJECT, work_) / rate;
    budget_ = 0.05 * total + 1e8 - spent;
    if (budget_ < 1e8) return 0;
    const double tol = 100.0 * s_->feastol;
    for (int32_t j = 0; j < n; ++j) {
      if (x_[j] - lb_[j] < -tol || ub_[j] - x_[j] < -tol) return 0;
    }
    work0_ = work_ != nullptr ? work_->work : 0.0;
    limit_ = budget_;
    ZLVmodel *nlp = ctx_->lp;
    if (nlp == nullptr || nlp->status != ZLV_OPTIMAL || nlp->lpwork == nullptr) return 0;
    inf_ = mipenv(s_)->par[P_ZELV_PAR_INFBOUND].d;
    zero_ = mipenv(s_)->par[P_ZELV_PAR_ZERO].d;
    std::vector<int32_t> cands;
    int rc = candidates(&cands);
    if (rc != 0) return rc;
    if (static_cast<int32_t>(cands.size()) < 5) return 0;
    if (mipcheckstop(s_, work_) != MIP_RUNNING) return 0;
    prepare();
    if (level_ < 2 && nrows_ > 0.2 * m + 10) return 0;
    if (nrows_ == 0) return 0;
    rc = buildlp();
    if (rc != 0) return rc;
    if (mipcheckstop(s_, work_) != MIP_RUNNING) return 0;
    // Candidates with an LP column, most fractional part first.
    std::vector<int32_t> list;
    for (int32_t j : cands) {
      if (lpcol_[j] >= 0) list.push_back(j);
    }
    std::stable_sort(list.begin(), list.end(), [&](int32_t a, int32_t b) {
      return x_[a] - std::floor(x_[a]) > x_[b] - std::floor(x_[b]);
    });
    vubswitches();
    return loop(list);
  }

 private:
  double used() const {
    double u = units_;
    if (work_ != nullptr) u += (work_->work - work0_) / rate_;
    return u;
  }

  // Fractional integer columns of the node's LP well inside their bounds, ranked by the
  // objective change of their branches; a branch that cannot beat the cutoff fixes the column
  // the other way (at the root, where the LP's bounds are the global ones).
  int candidates(std::vector<int32_t> *out) {
    std::vector<int32_t> list;
    if (node_.given != 0) {
      for (int32_t q = 0; q < node_.ncand; ++q) {
        const int32_t j = node_.cand[q];
        const double v = x_[j];
        const double f = v - std::floor(v);
        units_ += 2.0;
        if (std::min(f, 1.0 - f) >= 0.01 && std::fabs(v) < 1e5) list.push_back(j);
      }
      *out = list;
      return 0;
    }
    for (int32_t q = 0; q < node_.ncand; ++q) {
      const int32_t j = node_.cand[q];
      const double v = x_[j];
      const double f = v - std::floor(v);
      units_ += 4.0;
      if (!(lb_[j] > -inf_) || v < lb_[j] + 0.01 || v > ub_[j] - 0.01) continue;
      if (std::fabs(v) > 1e5 || std::min(f, 1.0 - f) < 0.01) continue;
      list.push_back(j);
    }
    bool zeroobj = true;
    for (int32_t j = 0; j < p_.n && zeroobj; ++j) zeroobj = p_.obj[j] == 0.0;
    std::vector<double> score(list.size(), 0.0);
    auto byscore = [&](std::vector<int32_t> &l, std::vector<double> &sc) {
      std::vector<int32_t> ord(l.size());
      std::iota(ord.begin(), ord.end(), 0);
      std::stable_sort(ord.begin(), ord.end(), [&](int32_t a, int32_t b) { return sc[a] > sc[b]; });
      std::vector<int32_t> r(l.size());
      for (size_t q = 0; q < ord.size(); ++q) r[q] = l[ord[q]];
      l.swap(r);
    };
    if (zeroobj || list.size() > static_cast<size_t>(MAXSCORED)) {
      // Without an objective to price the branches: the most fractional first.
      for (size_t q = 0; q < list.size(); ++q) {
        const double f = x_[list[q]] - std::floor(x_[list[q]]);
        score[q] = std::min(f, 1.0 - f);
      }
      byscore(list, score);
    }
    if (zeroobj) {
      if (list.size() > static_cast<size_t>(MAXCANDS)) list.resize(MAXCANDS);
      *out = list;
      return 0;
    }
    const double C = std::min(mipcutoffval(s_), 5e99);
    const double z = node_.lpval;
    const bool root = node_.isroot != 0;
    std::vector<int32_t> kept;
    std::vector<double> ksc;
    int32_t changes = 0;
    const size_t visits = std::min(list.size(), static_cast<size_t>(MAXSCORED));
    for (size_t q = 0; q < visits; ++q) {
      if (q % 100 == 0 && mipcheckstop(s_, work_) != MIP_RUNNING) {
        *out = kept;
        return 0;
      }
      const int32_t j = list[q];
      const double v = x_[j];
      if (v < lb_[j] + 0.01 || v > ub_[j] - 0.01) continue;
      double d = 0.0, u = 0.0;
      if (spxtabrowsel(ctx_->lp, j, &d, &u, work_, v, std::floor(v), std::ceil(v)) != 0) {
        d = u = 0.0;
      }
      if (root && z + d > C) {
        int rc = mipchgbound(s_, j, '>', work_, std::ceil(v));
        ++changes;
        if (rc == 0 && z + u > C) {
          rc = mipchgbound(s_, j, '<', work_, std::floor(v));
          ++changes;
        }
        if (rc != 0) return rc;
      } else if (root && z + u > C) {
        const int rc = mipchgbound(s_, j, '<', work_, std::floor(v));
        ++changes;
        if (rc != 0) return rc;
      } else {
        kept.push_back(j);
        ksc.push_back((u + 1e-6) * (d + 1e-6));
      }
    }
    if (changes > 0) {
      // The bounds moved: this point is stale for the LP below.
      out->clear();
      return mippropagate(s_, work_);
    }
    byscore(kept, ksc);
    if (kept.size() > static_cast<size_t>(MAXCANDS)) kept.resize(MAXCANDS);
    *out = kept;
    return 0;
  }

  // The reduced space of the membership LP: classification and projection of the columns,
  // row slacks, the rows that bind at x and the LP's columns.
  void prepare() {
    const int32_t n = p_.n, m = p_.m;
    const size_t nv = static_cast<size_t>(n) + m;
    xw_.assign(nv, 0.0);
    lw_.assign(nv, 0.0);
    uw_.assign(nv, 0.0);
    cls_.assign(nv, INSIDE);
    lpcol_.assign(nv, -1);
    for (int32_t j = 0; j < n; ++j) {
      lw_[j] = lb_[j];
      uw_[j] = ub_[j];
    }
    auto classify = [&](double eps) {
      int32_t inside = 0, near = 0;
      for (int32_t j = 0; j < n; ++j) {
        if (eps > 1e-5 && cls_[j] != INSIDE) continue;
        const double v = x_[j];
        if (v - lw_[j] <= eps) {
          cls_[j] = ATLOWER;
          xw_[j] = lw_[j];
        } else if (uw_[j] - v <= eps) {
          cls_[j] = ATUPPER;
          xw_[j] = uw_[j];
        } else {
          cls_[j] = INSIDE;
          xw_[j] = v;
          ++inside;
          if (v - lw_[j] <= 0.001 || uw_[j] - v <= 0.001) ++near;
        }
      }
      return std::pair<int32_t, int32_t>(inside, near);
    };
    const auto [inside, near] = classify(1e-5);
    if (inside > 0.5 * n && near > 0.1 * inside) classify(0.001);
    units_ += 4.0 * n;
    kept_.assign(static_cast<size_t>(m), 0);
    act_.assign(static_cast<size_t>(m), 0.0);
    minact_.assign(static_cast<size_t>(m), 0.0);
    maxact_.assign(static_cast<size_t>(m), 0.0);
    adj_.assign(p_.rhs, p_.rhs + m);
    std::vector<char> mininf(static_cast<size_t>(m), 0), maxinf(static_cast<size_t>(m), 0);
    nstruct_ = 0;
    for (int32_t j = 0; j < n; ++j) {
      units_ += 2.0 + 3.0 * static_cast<double>(p_.cbeg[j + 1] - p_.cbeg[j]);
      if (cls_[j] != INSIDE) {
        for (int64_t e = p_.cbeg[j]; e < p_.cbeg[j + 1]; ++e) adj_[p_.cind[e]] -= xw_[j] * p_.cval[e];
        continue;
      }
      lpcol_[j] = nstruct_++;
      lpcols_.push_back(j);
      if (mipisint(p_, j)) {
        const double phi = std::floor(x_[j]);
        if (phi != 0.0) {
          xw_[j] = x_[j] - phi;
          if (lw_[j] > -inf_) lw_[j] -= phi;
          if (uw_[j] < inf_) uw_[j] -= phi;
          for (int64_t e = p_.cbeg[j]; e < p_.cbeg[j + 1]; ++e) adj_[p_.cind[e]] -= phi * p_.cval[e];
        }
      }
      for (int64_t e = p_.cbeg[j]; e < p_.cbeg[j + 1]; ++e) {
        const int32_t i = p_.cind[e];
        const double a = p_.cval[e];
        ++kept_[i];
        act_[i] += a * xw_[j];
        const double hi = a > 0 ? uw_[j] : lw_[j];
        const double lo = a > 0 ? lw_[j] : uw_[j];
        if (std::fabs(hi) >= inf_) maxinf[i] = 1; else maxact_[i] += a * hi;
        if (std::fabs(lo) >= inf_) mininf[i] = 1; else minact_[i] += a * lo;
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      if (maxinf[i] != 0) maxact_[i] = inf_;
      if (mininf[i] != 0) minact_[i] = -inf_;
    }
    // Slacks, the row filter and the row map.
    lprow_.assign(static_cast<size_t>(m), -1);
    nrows_ = 0;
    for (int32_t i = 0; i < m; ++i) {
      const int32_t sv = n + i;
      const double d = adj_[i] - act_[i];
      if (d <= 1e-5 || p_.sense[i] != '<') {
        xw_[sv] = 0.0;
        cls_[sv] = ATLOWER;
      } else {
        xw_[sv] = d;
        cls_[sv] = INSIDE;
      }
      if (kept_[i] == 0) continue;
      const bool eq = p_.sense[i] == '=';
      const double c = adj_[i];
      double cmp = 0.0;
      if (c > 1e98 || c + 1e-6 >= maxact_[i]) {
        if (!(eq && minact_[i] < c - 1e-6)) continue;
        cmp = act_[i];
      } else {
        cmp = eq ? act_[i] : act_[i] + xw_[sv];
      }
      if (!(std::fabs(cmp - c) <= 1e-6)) continue;
      lprow_[i] = nrows_++;
      lprows_.push_back(i);
      lprhs_.push_back(eq ? act_[i] : act_[i] + xw_[sv]);
      lw_[sv] = 0.0;
      uw_[sv] = eq ? 0.0 : act_[i] + xw_[sv] - minact_[i];
    }
    nslack_ = 0;
    for (int32_t i = 0; i < m; ++i) {
      if (lprow_[i] < 0 || cls_[n + i] != INSIDE) continue;
      lpcol_[n + i] = nstruct_ + nslack_++;
      lpcols_.push_back(n + i);
    }
    flag_.assign(cls_.begin(), cls_.end());
    units_ += 6.0 * m;
  }

  int buildlp() {
    const int32_t n = p_.n;
    const int32_t ncols = nstruct_ + nslack_;
    std::vector<int64_t> vbeg(static_cast<size_t>(ncols) + 1, 0);
    std::vector<int32_t> vlen(static_cast<size_t>(ncols), 0);
    std::vector<int32_t> vind;
    std::vector<double> vval;
    for (int32_t c = 0; c < ncols; ++c) {
      const int32_t v = lpcols_[c];
      vbeg[c] = static_cast<int64_t>(vind.size());
      if (v < n) {
        for (int64_t e = p_.cbeg[v]; e < p_.cbeg[v + 1]; ++e) {
          const int32_t r = lprow_[p_.cind[e]];
          if (r < 0) continue;
          vind.push_back(r);
          vval.push_back(p_.cval[e]);
        }
      } else {
        vind.push_back(lprow_[v - n]);
        vval.push_back(1.0);
      }
      vlen[c] = static_cast<int32_t>(static_cast<int64_t>(vind.size()) - vbeg[c]);
    }
    vbeg[ncols] = static_cast<int64_t>(vind.size());
    units_ += 3.0 * static_cast<double>(vind.size());
    std::vector<double> obj(static_cast<size_t>(ncols), 0.0);
    std::vector<double> lo(static_cast<size_t>(ncols), 0.0);
    std::vector<double> up(static_cast<size_t>(ncols), inf_);
    std::vector<char> sense(static_cast<size_t>(nrows_), '=');
    ZLVenv *env = mipenv(s_);
    int rc = mdlloadcsc(env, &lp_, 1, 0, "mlp", ncols, 0.0, nrows_, -1, obj.data(), sense.data(),
                        lprhs_.data(), vbeg.data(), vlen.data(), vind.data(), vval.data(),
                        lo.data(), up.data(), nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                        nullptr, 0);
    if (rc != 0) return rc;
    mipquietlpenv(s_, lp_);
    lp_->env->par[P_ZELV_PAR_DUMP].i = 0;
    return mdlupdate(lp_);
  }

  // One candidate after the other; ends at the list's end, at a limit, at a non-optimal LP or
  // when the success rate is poor.
  int loop(std::vector<int32_t> &list) {
    const int32_t n = p_.n;
    const int32_t ncols = nstruct_ + nslack_;
    std::vector<double> lo(static_cast<size_t>(ncols)), up(static_cast<size_t>(ncols));
    std::vector<int32_t> vbasis(static_cast<size_t>(ncols), 0);
    std::vector<double> X(static_cast<size_t>(ncols), 0.0);
    std::vector<double> pi(static_cast<size_t>(nrows_), 0.0);
    bool havebasis = false;
    bool extended = false;
    int32_t tries = 0, successes = 0;
    lpsepstats st;
    int32_t algo = 1;
    const int32_t count = static_cast<int32_t>(list.size());
    for (int32_t i = 0; i < count; ++i) {
      if (tries >= 21 && successes < 0.25 * tries) {
        s_->pool->lpsepoff = 1;
        break;
      }
      if (used() > limit_) {
        if (extended || i < 5 || 4 * i <= count || 10.0 * successes <= 9.0 * i) break;
        limit_ = 4.0 * budget_;
        extended = true;
      }
      const int32_t k = list[i];
      if (k < 0) continue;
      const double f0 = xw_[k];
      for (int32_t c = 0; c < ncols; ++c) {
        const int32_t v = lpcols_[c];
        if (v < n) {
          lpsepcolbounds(xw_[v], lw_[v], uw_[v], f0, inf_, &lo[c], &up[c], &flag_[v]);
        } else {
          lo[c] = 0.0;
          const double sv = xw_[v] / f0;
          up[c] = sv;
          if (sv >= uw_[v] - 1e-10 && !(havebasis && vbasis[c] == -2)) up[c] = inf_;
        }
      }
      units_ += 5.0 * ncols;
      mdlsetbndsdirect(lp_, lo.data(), up.data());
      int rc = ZLVsetdblattrelement(lp_, "Obj", lpcol_[k], 1.0);
      if (rc == 0) rc = mdlupdate(lp_);
      if (rc != 0) return rc;
      if (mipcheckstop(s_, work_) != MIP_RUNNING) break;
      // The simplex that needed fewer iterations so far.
      if (i > 0) algo = lpsepmethod(algo, i, st);
      rc = miprelaxsolve(lp_, algo, nullptr, nullptr, work_);
      if (rc != 0) return rc;
      const int64_t iters =
          lp_->lpinfo != nullptr ? static_cast<int64_t>(lp_->lpinfo->itercount) : 0;
      if (i > 0) {
        if (algo != 0) {
          st.dsolves += 1;
          st.diters += iters;
        } else {
          st.psolves += 1;
          st.piters += iters;
        }
      }
      const int st = lp_->status;
      if (st != ZLV_OPTIMAL) break;
      const double z = lp_->lpinfo != nullptr ? lp_->lpinfo->objval : 1e100;
      // The result is read before the objective is set back (a change drops the solution).
      bool usable = false, fractional = false;
      lpsepresultclass(z, &usable, &fractional);
      if (usable && spxgetxsel(lp_, 0, nstruct_, nullptr, X.data()) != 0) usable = false;
      fractional = fractional && usable;
      if (fractional) {
        fractional = spxgetpisel(lp_, 0, nrows_, nullptr, pi.data()) == 0;
        if (fractional && spxgetbasissel(lp_, 0, ncols, nullptr, vbasis.data()) == 0) {
          havebasis = true;
        }
      }
      rc = ZLVsetdblattrelement(lp_, "Obj", lpcol_[k], 0.0);
      if (rc == 0) rc = mdlupdate(lp_);
      if (rc != 0) return rc;
      if (usable && !fractional) prune(list, i, f0, X);
      if (usable && fractional && usableduals(pi)) {
        ++tries;
        const int32_t before = *count_;
        rc = derive(k, pi);
        if (rc != 0) return rc;
        if (*count_ > before) ++successes;
      }
      // The user's callback gets its turn between candidates (an interruption it asks for is
      // seen by the stop test of the next one).
      envpollcallback(mipenv(s_), work_);
    }
    return 0;
  }

  // Per column the binary whose value 0 forces it to 0, from the search's implications: the
  // binary free in [0, 1], the column in [0, u] with u at most 1e9 (so x_j <= u x_b holds);
  // of two binaries the one of clearly smaller value at x.
  void vubswitches() {
    const int32_t n = p_.n;
    vub_.assign(static_cast<size_t>(n), -1);
    isvia_.assign(static_cast<size_t>(n), 0);
    mipimplicvubs(s_, x_, vub_.data(), n, nullptr, work_);
  }

  // The duals scaled well enough to use (NumericFocus asks for a range); tiny ones set to 0.
  bool usableduals(std::vector<double> &pi) const {
    double M = 0.0, mn = 1e300;
    for (double v : pi) {
      const double a = std::fabs(v);
      if (a == 0.0) continue;
      M = std::max(M, a);
      mn = std::min(mn, a);
    }
    if (M == 0.0) return false;
    const int32_t nf = mipenv(s_)->par[P_NumericFocus].i;
    const double t = nf == 1 ? 1e-13 : (nf == 2 ? 1e-10 : (nf == 3 ? 1e-7 : 0.0));
    if (t > 0.0 && mn < t * M) return false;
    const double cut = std::max(1.0, M) * zero_;
    for (double &v : pi) {
      if (std::fabs(v) <= cut) v = 0.0;
    }
    return true;
  }

  // Later candidates whose two LP points lie on both sides of their own split are skipped.
  void prune(std::vector<int32_t> &list, int32_t i, double f0, const std::vector<double> &X) {
    for (size_t q = static_cast<size_t>(i) + 1; q < list.size(); ++q) {
      const int32_t c = list[q];
      if (c < 0) continue;
      const double v = xw_[c];
      const double phi = std::floor(v);
      const double y = X[lpcol_[c]];
      const double z = (v - f0 * y) / (1.0 - f0);
      units_ += 4.0;
      if ((y - phi >= 0.99 && z - phi <= 0.01) || (y - phi <= 0.01 && z - phi >= 0.99)) list[q] = -1;
    }
  }

  // The model rows combined by the duals; every entry's bound as the membership LP's
  // bound-choice flags name it, the split test on the candidate's value, cleaning, rounding
  // (a column under a variable upper bound named at its upper bound goes through its binary)
  // and filing.
  int derive(int32_t k, const std::vector<double> &pi) {
    const int32_t n = p_.n;
    const size_t nv = static_cast<size_t>(n) + p_.m;
    std::vector<double> &dense = dense_;
    std::vector<char> &mark = mark_;
    if (dense.empty()) {
      dense.assign(nv, 0.0);
      mark.assign(nv, 0);
      pos_.assign(nv, -1);
    }
    std::vector<int32_t> touched;
    double beta = 0.0;
    auto addto = [&](int32_t v, double value) {
      if (mark[v] == 0) {
        mark[v] = 1;
        touched.push_back(v);
      }
      dense[v] += value;
    };
    for (int32_t r = 0; r < nrows_; ++r) {
      const double u = pi[r];
      const int32_t i = lprows_[r];
      if (u == 0.0) {
        if (p_.sense[i] == '<' && lpcol_[n + i] >= 0) flag_[n + i] = 0;
        continue;
      }
      for (int64_t e = p_.rbeg[i]; e < p_.rbeg[i + 1]; ++e) addto(p_.rind[e], u * p_.rval[e]);
      if (p_.sense[i] == '<') {
        addto(n + i, u);
        flag_[n + i] = ATLOWER;
      }
      beta += u * p_.rhs[i];
      units_ += 3.0 * static_cast<double>(p_.rbeg[i + 1] - p_.rbeg[i]);
    }
    auto clear = [&]() {
      for (int32_t v : touched) {
        dense[v] = 0.0;
        mark[v] = 0;
      }
    };
    // The combination leads with the candidate at coefficient 1 (the sign of the duals of a
    // maximisation is the LP's convention).
    const double sg = std::fabs(dense[k] + 1.0) < 0.1 ? -1.0 : 1.0;
    const double a = sg * dense[k];
    beta *= sg;
    std::sort(touched.begin(), touched.end());
    // Bound substitution: the bound of each entry, and tau, what the entries other than the
    // candidate's take from the right-hand side at their bounds.
    struct term {
      int32_t v;
      double c;
      signed char choice;
    };
    std::vector<term> terms;
    double tau = 0.0;
    for (int32_t v : touched) {
      const double c = sg * dense[v];
      if (std::fabs(c) <= zero_) {
        if (lpcol_[v] >= 0) flag_[v] = 0;
        continue;
      }
      int32_t ch = ATLOWER;
      if (v < n && v != k) {
        ch = lpcol_[v] >= 0 ? lpsepboundchoice(c, flag_[v]) : (cls_[v] == ATUPPER ? ATUPPER : ATLOWER);
        const double bound = ch == ATUPPER ? ub_[v] : lb_[v];
        if (std::fabs(bound) >= inf_) {
          clear();
          return 0;
        }
        tau -= c * bound;
      }
      flag_[v] = ch;
      terms.push_back({v, c, static_cast<signed char>(ch)});
    }
    clear();
    units_ += 4.0 * static_cast<double>(touched.size());
    if (!lpsepsplittest(beta, tau, a)) return 0;
    // Cleaning: tiny entries go to the right-hand side at the bound that keeps the row valid.
    double big = 0.0, small = 1e300;
    for (const term &t : terms) {
      if (std::fabs(t.c) <= 1e-13) continue;
      big = std::max(big, std::fabs(t.c));
      small = std::min(small, std::fabs(t.c));
    }
    if (!(big < 1e8)) return 0;
    auto lower = [&](int32_t v) { return v < n ? lb_[v] : 0.0; };
    auto upper = [&](int32_t v) { return v < n ? ub_[v] : MIP_INF; };
    size_t nkept = 0;
    for (const term &t : terms) {
      if (std::fabs(t.c) <= 1e-13) continue;
      if (small < 1e-9 * big && std::fabs(t.c) < 1e-9 * big) {
        const double d = t.c > 0 ? lower(t.v) : upper(t.v);
        const double sh = std::max(-t.c * d, 1e-10 * std::fabs(beta) + 1e-10);
        if (std::fabs(d) <= 1e6 && std::fabs(sh) <= 1.0) {
          beta += sh;
          continue;
        }
        return 0;
      }
      terms[nkept++] = t;
    }
    terms.resize(nkept);
    if (terms.empty()) return 0;
    // The rounding's terms, in index order: a column with a variable upper bound x_v <= u_v x_b
    // whose bound is its upper one, while x_b is not yet a term or not named at its lower
    // bound, is written u_v x_b - w_v with w_v in [0, u_v] from its lower bound; a binary
    // brought in this way is taken from its upper bound.
    std::vector<double> ta, tl, tu, tx, g;
    std::vector<char> ti;
    std::vector<int32_t> tv;
    std::vector<signed char> tch;
    std::vector<int32_t> &via = viavub_;
    via.clear();
    auto newterm = [&](int32_t v, double c, double l, double u, double xv, bool integer, signed char ch) {
      pos_[v] = static_cast<int32_t>(tv.size());
      tv.push_back(v);
      ta.push_back(c);
      tl.push_back(l);
      tu.push_back(u);
      tx.push_back(xv);
      ti.push_back(integer ? 1 : 0);
      tch.push_back(ch);
    };
    for (const term &t : terms) {
      const int32_t v = t.v;
      if (pos_[v] >= 0) {
        ta[pos_[v]] += t.c;  // a binary brought in before its own entry
        continue;
      }
      const int32_t y = v < n && v != k ? vub_[v] : -1;
      if (y >= 0 && t.choice == ATUPPER && isvia_[y] == 0 && (pos_[y] < 0 || flag_[y] != ATLOWER)) {
        isvia_[v] = 1;
        via.push_back(v);
        newterm(v, -t.c, 0.0, ub_[v], ub_[v] * x_[y] - x_[v], false, ATLOWER);
        if (pos_[y] >= 0) {
          ta[pos_[y]] += t.c * ub_[v];
        } else {
          newterm(y, t.c * ub_[v], lb_[y], ub_[y], x_[y], true, ATUPPER);
        }
        continue;
      }
      if (v < n) {
        newterm(v, t.c, lb_[v], ub_[v], x_[v], mipisint(p_, v), t.choice);
      } else {
        newterm(v, t.c, 0.0, MIP_INF, slackat(v - n), false, t.choice);
      }
    }
    struct resetmarks {
      std::vector<int32_t> &terms;
      std::vector<int32_t> &pos;
      std::vector<int32_t> &via;
      std::vector<char> &isvia;
      ~resetmarks() {
        for (int32_t v : terms) pos[v] = -1;
        for (int32_t v : via) isvia[v] = 0;
      }
    } reset{tv, pos_, via, isvia_};
    for (double &c : ta) {
      if (std::fabs(c) <= 1e-13) c = 0.0;
    }
    const int32_t len = static_cast<int32_t>(tv.size());
    g.assign(static_cast<size_t>(len), 0.0);
    std::vector<signed char> side(static_cast<size_t>(len));
    double r = 0.0;
    units_ += 10.0 * len;
    if (mirround(len, ta.data(), beta, ti.data(), tl.data(), tu.data(), tx.data(), MINFRAC,
                 g.data(), &r, side.data(), tch.data()) == 0) {
      return 0;
    }
    // Slacks written back through their rows.
    std::vector<int32_t> cind;
    auto addcut = [&](int32_t j, double value) {
      if (mark[j] == 0) {
        mark[j] = 1;
        cind.push_back(j);
      }
      dense[j] += value;
    };
    for (int32_t t = 0; t < len; ++t) {
      const double h = g[t];
      if (h == 0.0) continue;
      const int32_t v = tv[t];
      if (v < n && isvia_[v] != 0) {
        // h w_v = h u_v x_b - h x_v.
        addcut(vub_[v], h * ub_[v]);
        addcut(v, -h);
      } else if (v < n) {
        addcut(v, h);
      } else {
        const int32_t i = v - n;
        r -= h * p_.rhs[i];
        for (int64_t e = p_.rbeg[i]; e < p_.rbeg[i + 1]; ++e) addcut(p_.rind[e], -h * p_.rval[e]);
      }
    }
    std::sort(cind.begin(), cind.end());
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int32_t j : cind) {
      const double v = dense[j];
      dense[j] = 0.0;
      mark[j] = 0;
      if (std::fabs(v) <= 1e-12) continue;
      ind.push_back(j);
      val.push_back(v);
    }
    if (ind.empty()) return 0;
    return sepgenfile(s_, static_cast<int32_t>(ind.size()), ind.data(), val.data(), r, x_,
                      CUT_LIFTPROJECT, count_, work_);
  }

  // The slack of row i at x.
  double slackat(int32_t i) const {
    double act = 0.0;
    for (int64_t e = p_.rbeg[i]; e < p_.rbeg[i + 1]; ++e) act += p_.rval[e] * x_[p_.rind[e]];
    return std::max(0.0, p_.rhs[i] - act);
  }

  lpsepnode node_;
  nodelpctx *ctx_;
  mipsearch *s_;
  const double *x_;
  int32_t level_;
  int32_t *count_;
  workctr *work_;
  const mipprob &p_;
  const double *lb_;
  const double *ub_;
  double inf_ = 1e30;
  double zero_ = 1e-13;
  double rate_ = 1.0;
  double budget_ = 0.0;
  double limit_ = 0.0;
  double units_ = 0.0;
  double work0_ = 0.0;
  ZLVmodel *lp_ = nullptr;
  std::vector<double> xw_, lw_, uw_;
  std::vector<int32_t> cls_, lpcol_;
  std::vector<int32_t> kept_;
  std::vector<double> act_, minact_, maxact_, adj_;
  std::vector<int32_t> lprow_, lprows_, lpcols_;
  std::vector<double> lprhs_;
  int32_t nrows_ = 0, nstruct_ = 0, nslack_ = 0;
  std::vector<double> dense_;
  std::vector<char> mark_;
  // Variable upper bounds: per column the binary b of x_j <= u_j x_b (-1 none); the columns a
  // derivation writes through theirs, with their marks.
  std::vector<int32_t> vub_;
  std::vector<int32_t> viavub_;
  std::vector<char> isvia_;
  // Bound-choice flags per column and row slack: the class of a column fixed by the
  // projection, the membership LP's flags of an LP column for the current candidate, and the
  // bound a derivation chose (-1 lower, -2 upper); the term of each column in the rounding.
  std::vector<int32_t> flag_;
  std::vector<int32_t> pos_;
};

}  // namespace

int seplpsepat(const lpsepnode &node, nodelpctx *ctx, const double *x, int32_t level,
               int32_t *count, workctr *work) {
  if (node.cand == nullptr) return 0;
  try {
    lpsep sep(node, ctx, x, level, count, work);
    return sep.run();
  } catch (const std::bad_alloc &) {
    return 10001;
  }
}

int seplpsep(mipnode *node, nodelpctx *ctx, const double *x, int32_t level, int32_t *count,
             workctr *work, const int32_t *list, int32_t nlist) {
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr) return 0;
  lpsepnode at;
  at.cand = list != nullptr ? list : info->cand;
  at.ncand = list != nullptr ? nlist : info->ncand[0];
  at.given = list != nullptr ? 1 : 0;
  at.lpval = node->data->lpval;
  at.isroot = node->data->isroot;
  return seplpsepat(at, ctx, x, level, count, work);
}

}  // namespace zelvon
