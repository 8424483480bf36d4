// The crossover dual push: basic variables that still carry a clearly nonzero interior dual
// leave the basis one at a time. For such a variable q at basis position r the pivot row of r
// gives a bounded dual ratio test; the step drives q's reduced cost to zero, either keeping q
// (when it may stay between its bounds) or exchanging it with the chosen nonbasic variable.
#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/crossover/xowork.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxsolve.h"
#include "lp/factor/lusolve.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

// A candidate of the ratio test with its signed pivot row entry; for q itself the entry is 1 or
// -1.
struct ratioentry {
  int32_t var;
  double alpha;
};

// Works directly on the basis in spxwork: vstat and basishead change with each exchange and are
// not restored when the push is abandoned. The interior solution is only read, through borrowed
// pointers that must outlive the object.
template <typename T>
class dualpush {
 public:
  dualpush(spxwork *w, xopushstate *st, const double *d, const double *y, const double *x,
           const double *s, int runsfirst, workctr *wc)
      : w_(w), st_(st), d0_(d), y0_(y), x_(x), s_(s), first_(runsfirst), wc_(wc),
        n_(w->n), m_(w->m) {}
  int run();

 private:
  spxwork *w_;
  xopushstate *st_;
  const double *d0_, *y0_, *x_, *s_;
  // Nonzero for the run that factorizes the start basis itself, collects by dual size alone and
  // may leave variables superbasic. Zero relies on the factor already present.
  int first_;
  workctr *wc_;
  int32_t n_, m_;
  std::vector<double> dual_;     // reduced costs, status -2 negated
  std::vector<double> drows_;    // interior reduced costs of the slacks (-y)
  std::vector<double> rho_;      // row of B^-1, dense
  std::vector<int32_t> rhonz_;   // rows where rho may be nonzero, ascending (when not rhodense_)
  bool rhodense_ = true;         // rho came from a dense solve: any row may be nonzero
  std::vector<double> alpha_;    // pivot row over the variables, dense
  std::vector<int32_t> touched_;  // variables with an alpha entry
  // During a pass the front of this list is overwritten with the deferred candidates. Their number
  // never exceeds the count of entries already read, so no unread candidate is lost.
  std::vector<int32_t> list_;
  std::vector<uint8_t> marks_;   // per basis position
  bool kept_ = false;
  // Trouble count at the start of the push; the tests look at the increase since then.
  int trouble0_ = 0;
  double dinf_ = 0;

  lufactor<T> *factor() { return spxfactorof<T>(w_); }
  // The plain interior reduced cost, without the sign change that dual_ applies at an upper bound.
  // A slack has -y because its column is a unit vector.
  double interior(int32_t v) const { return v < n_ ? d0_[v] : -y0_[v - n_]; }
  int32_t collect(double thresh, bool second);
  int recompute(int32_t k, int32_t from, int32_t to);
  double infsum() const;
  int factorstep(bool *abandon);
  void pivotrow(int32_t r);
  // Giving up is not an error: the caller sees return code 0 and has to look at st_->abandon.
  int abandonnow() {
    st_->abandon = 1;
    swstopat(&st_->timing->dualpush, &wc_->work);
    return 0;
  }
};

// Collects the basic variables to push out. The second form also requires a column to lie within
// thresh of a bound: with thresh 1e-6 and lower bound 0, x = 5e-7 qualifies and x = 0.5 in
// mid-range does not. Slacks skip that test, and a basic slack of an equality row is listed
// whatever its dual.
template <typename T>
int32_t dualpush<T>::collect(double thresh, bool second) {
  list_.clear();
  const double tolp = w_->feastol;
  for (int32_t j = 0; j < n_; j++) {
    if (w_->vstat[j] < 0 || std::fabs(d0_[j]) < thresh) continue;
    if (second && !(x_[j] < w_->lb[j] + thresh || x_[j] > w_->ub[j] - thresh)) continue;
    list_.push_back(j);
  }
  (void)tolp;
  for (int32_t i = 0; i < m_; i++) {
    if (w_->vstat[n_ + i] < 0) continue;
    if (w_->rowsense[i] == '=' || std::fabs(y0_[i]) >= thresh) list_.push_back(n_ + i);
  }
  return static_cast<int32_t>(list_.size());
}

// The two ranges of list_, [0, k) and [from, to), name the candidates that keep their interior
// duals; other basic variables are solved to zero.
template <typename T>
int dualpush<T>::recompute(int32_t k, int32_t from, int32_t to) {
  return xodualrecompute<T>(w_, dual_.data(), k, from, to, list_.data(), d0_, drows_.data(), wc_);
}

template <typename T>
double dualpush<T>::infsum() const {
  double sum = 0;
  xodualstats(n_ + m_, dual_.data(), w_->vstat, nullptr, nullptr, nullptr, w_->opttol, &sum,
              nullptr, nullptr);
  return sum;
}

// The factor step after a basis change or a refactorization request.
template <typename T>
int dualpush<T>::factorstep(bool *abandon) {
  *abandon = false;
  // The push clock is halted while the refactor clock runs, so factor time is not counted twice.
  swstopat(&st_->timing->dualpush, &wc_->work);
  swresume(&st_->timing->pushrefactor, &wc_->work);
  const int rc = xorefactor<T>(w_, wc_);
  swstopat(&st_->timing->pushrefactor, &wc_->work);
  swresume(&st_->timing->dualpush, &wc_->work);
  // Numerical trouble ends the push, not the whole solve, so it is reported through the flag and
  // not as an error code.
  if (rc == LU_NUMTROUBLE) {
    *abandon = true;
    return 0;
  }
  if (rc > 1) return rc;
  // The status is set back to running because the stop concerns this push only; left in place it
  // would read as the result of the run.
  if (w_->status <= SPX_STOPREFACTOR) {
    w_->status = SPX_RUNNING;
    *abandon = true;
    return 0;
  }
  // A repaired basis or ten new troubles end the push early, except in the last attempt, which
  // carries on.
  if (st_->lastattempt == 0 && (w_->repaircount != 0 || w_->numtrouble >= trouble0_ + 10)) {
    *abandon = true;
  }
  return 0;
}

// Row r of B^-1 into rho (kept by the factor for the coming update) and the pivot row over the
// variables that may enter: alpha_j = rho^T a_j, the entry of a status -2 variable negated.
template <typename T>
void dualpush<T>::pivotrow(int32_t r) {
  lufactor<T> *f = factor();
  spxwidth<T> &vw = spxwidthof<T>(w_);
  luvec<T> *in = &vw.col2in;
  luvec<T> *out = &vw.col2out;
  xoclearvec(in, m_);
  xoclearvec(out, m_);
  // The right-hand side is the unit vector of position r, so the transposed solve yields row r of
  // B^-1.
  in->idx[0] = r;
  in->val[0] = 1;
  in->count = 1;
  lubtransave(f, in, out, wc_);
  out = &vw.col2out;
  // Clear the previous row: only its listed entries unless it was dense. A push is one pivot of
  // many thousands, so nothing here may touch every row when the row of B^-1 is sparse.
  if (rhodense_) {
    std::fill(rho_.begin(), rho_.end(), 0.0);
  } else {
    for (int32_t i : rhonz_) rho_[i] = 0.0;
  }
  rhonz_.clear();
  int32_t nz = 0;
  if (out->count < 0) {
    rhodense_ = true;
    for (int32_t i = 0; i < m_; i++) {
      rho_[i] = static_cast<double>(out->val[i]);
      nz += rho_[i] != 0 ? 1 : 0;
    }
  } else {
    rhodense_ = false;
    for (int32_t t = 0; t < out->count; t++) {
      rho_[out->idx[t]] = static_cast<double>(out->val[t]);
      rhonz_.push_back(out->idx[t]);
    }
    // Ascending and once each, so that the scans below visit the rows in the order of a full
    // sweep and the pivot row is summed exactly as by one.
    std::sort(rhonz_.begin(), rhonz_.end());
    rhonz_.erase(std::unique(rhonz_.begin(), rhonz_.end()), rhonz_.end());
    nz = out->count;
  }
  // The rows a scan visits: every row for a dense rho, else the listed ones.
  auto forrows = [&](auto &&body) {
    if (rhodense_) {
      for (int32_t i = 0; i < m_; i++) body(i);
    } else {
      for (int32_t i : rhonz_) body(i);
    }
  };
  xoclearvec(&vw.col2in, m_);
  xoclearvec(&vw.col2out, m_);
  // alpha_ is zero outside touched_, so clearing the listed entries restores a zero vector without
  // a sweep over n + m.
  for (int32_t v : touched_) alpha_[v] = 0;
  touched_.clear();
  // Goes by rows when the expected row work, nz times the average row length, is below a third of
  // the column count. With n = 1000, m = 500 and nnz = 5000, nz = 20 gives 500000 > 300000 and the
  // row form; nz = 50 gives 750000 and the column form.
  const bool rowwise = w_->rowbeg != nullptr &&
                       static_cast<double>(n_) * m_ > 3.0 * nz * static_cast<double>(w_->nnz);
  double ops = 0;
  if (rowwise) {
    forrows([&](int32_t i) {
      const double ri = rho_[i];
      if (ri == 0) return;
      const int64_t b = w_->rowbeg[i], e = b + w_->rowcnt[i];
      for (int64_t t = b; t < e; t++) {
        const int32_t j = w_->rowind[t];
        if (alpha_[j] == 0) touched_.push_back(j);
        alpha_[j] += ri * w_->rowval[t];
        // A sum that cancels to zero would make the variable look new and list it twice; the tiny
        // value prevents that and falls to the drop test below.
        if (alpha_[j] == 0) alpha_[j] = 1e-300;
      }
      ops += static_cast<double>(e - b);
    });
  } else {
    for (int32_t j = 0; j < n_; j++) {
      const int32_t st = w_->vstat[j];
      if (st >= 0 || st < VSTAT_FREE) continue;
      double a = 0;
      const int64_t b = w_->colbeg[j], e = b + w_->colcnt[j];
      for (int64_t t = b; t < e; t++) a += rho_[w_->colind[t]] * w_->colval[t];
      ops += static_cast<double>(e - b);
      if (a != 0) {
        alpha_[j] = a;
        touched_.push_back(j);
      }
    }
  }
  // A slack column is a unit vector, so its pivot row entry is the entry of rho itself.
  forrows([&](int32_t i) {
    if (rho_[i] != 0) {
      alpha_[n_ + i] = rho_[i];
      touched_.push_back(n_ + i);
    }
  });
  workadd(wc_, (ops + m_) * wc_->rate);
  // Keep the entries that may enter; fixed variables never do.
  const double drop = w_->zerotol;
  int32_t keep = 0;
  for (int32_t v : touched_) {
    const int32_t st = w_->vstat[v];
    const double a = alpha_[v];
    // The row-wise sum also reaches basic and fixed variables, which are removed here. The
    // variable basic at r may survive, which is why later loops over touched_ skip q. Removed
    // entries are zeroed, since the next call clears only what is still listed.
    if ((st >= 0 && v != factor()->basishead[r]) || st < VSTAT_FREE || std::fabs(a) < drop) {
      alpha_[v] = 0;
      continue;
    }
    alpha_[v] = st == VSTAT_UPPER ? -a : a;
    touched_[keep++] = v;
  }
  touched_.resize(keep);
}

// Return code 0 covers a finished push, a limit and an abandoned push alike; work->status and
// st_->abandon tell them apart. Other codes are errors or the answer of the callback.
template <typename T>
int dualpush<T>::run() {
  st_->abandon = 0;
  trouble0_ = w_->numtrouble;
  const double tolp = w_->feastol;
  const double told = w_->opttol;
  const double tau = st_->dualthresh;
  const double inf = w_->infbound;
  dual_.assign(static_cast<size_t>(n_ + m_), 0.0);
  drows_.assign(static_cast<size_t>(m_), 0.0);
  for (int32_t i = 0; i < m_; i++) drows_[i] = -y0_[i];
  rho_.assign(static_cast<size_t>(m_), 0.0);
  rhonz_.clear();
  rhodense_ = true;
  alpha_.assign(static_cast<size_t>(n_ + m_), 0.0);
  marks_.assign(static_cast<size_t>(m_) + 1, 0);

  // Start factorization and candidates.
  if (first_ != 0) {
    w_->request = 10;
    swresume(&st_->timing->startfactor, &wc_->work);
    const int rc = xorefactor<T>(w_, wc_);
    swstopat(&st_->timing->startfactor, &wc_->work);
    if (rc == LU_NUMTROUBLE) {
      st_->abandon = 1;
      return 0;
    }
    if (rc > 1) return rc;
    if (w_->status <= SPX_STOPREFACTOR) {
      w_->status = SPX_RUNNING;
      st_->abandon = 1;
      return 0;
    }
    w_->request = 0;
    // A start basis that already causes trouble is given up even in the last attempt.
    if (w_->numtrouble > trouble0_) {
      st_->abandon = 1;
      return 0;
    }
    collect(tau, false);
  } else {
    collect(tau, true);
  }

  // Reduced costs for the start: the candidates keep their interior duals.
  const double tmin = std::min(tau, 1e-9);
  double t = tau;
  bool recomputed = false;
  bool decided = false;
  // Each round lowers the threshold tenfold, so more basic variables keep their interior duals and
  // the recomputed duals move closer to the interior ones. A new list is collected only when
  // another round follows, so dual_ always belongs to the list in use. The second run takes the
  // first result as it is.
  while (t >= tmin) {
    int rc = recompute(static_cast<int32_t>(list_.size()), 0, 0);
    if (rc != 0) return rc;
    double maxinf = 0, maxsuper = 0;
    xodualstats(n_ + m_, dual_.data(), w_->vstat, &maxinf, nullptr, &maxsuper, told, nullptr,
                nullptr, nullptr);
    if (first_ == 0) break;
    if (maxinf <= told) {
      recomputed = true;
      decided = true;
      break;
    }
    if (maxinf < 3 * maxsuper) break;
    t *= 0.1;
    if (t < tmin) break;
    collect(t, false);
  }
  if (!decided) {
    // The interior reduced costs in the sign convention of dual_, as a yardstick for the
    // recomputed ones.
    std::vector<double> key(static_cast<size_t>(n_ + m_));
    for (int32_t v = 0; v < n_ + m_; v++) {
      const double a = interior(v);
      key[v] = w_->vstat[v] == VSTAT_UPPER ? -a : a;
    }
    double maxinf = 0, maxinf0 = 0;
    xodualstats(n_ + m_, dual_.data(), w_->vstat, &maxinf, nullptr, nullptr, told, nullptr,
                nullptr, nullptr);
    xodualstats(n_ + m_, key.data(), w_->vstat, &maxinf0, nullptr, nullptr, told, nullptr,
                nullptr, nullptr);
    if (maxinf > 1e6 * maxinf0 + 1e4) w_->numtrouble++;
    // Recomputed duals that are much worse than the interior ones are discarded. With an interior
    // maximum of 0.02 the limit is 0.3: 0.25 is accepted, 0.5 is not. After a rejection recomputed
    // stays false, and later refactorizations leave the running values in dual_ alone.
    if (maxinf > 10 * maxinf0 + 0.1) {
      dual_ = key;
      kept_ = true;
    } else {
      recomputed = true;
    }
  }
  dinf_ = infsum();

  // Order and conditioning: smallest interior duals first.
  {
    std::vector<double> key(list_.size());
    for (size_t k = 0; k < list_.size(); k++) key[k] = std::fabs(interior(list_[k]));
    sortdblasci(static_cast<int64_t>(list_.size()), key.data(), list_.data());
  }
  // The condition estimate is made here only in the first run; the second reuses the stored one. A
  // failed estimate counts as 0, which passes the tests below.
  if (first_ != 0) {
    int rc = spxkappasel(w_->model, &st_->kappa, wc_);
    if (rc != 0) st_->kappa = 0;
  }
  const double kap = st_->kappa;
  const double wt = st_->startstatus == ZLV_OPTIMAL ? dinf_ : 1.0;
  // The product can reject what the single limits accept: kap = 1e12 with wt = 1e5 gives 1e17,
  // above 1e16. In the last attempt only the 1e30 limit applies.
  if ((st_->lastattempt == 0 && (kap > 1e14 || wt > 1e10 || wt * kap > 1e16)) || kap > 1e30) {
    st_->abandon = 1;
    return 0;
  }

  w_->dualinf = dinf_;
  w_->iters += 1;
  spxlogline(w_, 4, 1, wc_, w_->iterbase + w_->iters, 0.0, static_cast<double>(list_.size()),
             dinf_);
  swresume(&st_->timing->dualpush, &wc_->work);
  // Marking lets many exchanges share one factorization and is used for long lists: with m = 10000
  // the limit is about 158.5, so 159 candidates are enough.
  bool marking = static_cast<double>(list_.size()) >= std::pow(static_cast<double>(m_), 0.55);
  ZLVenv *env = w_->env;
  const double bigtol = env->par[P_ZELV_PAR_BIGTOL].d;
  lufactor<T> *f = factor();

  // One round is a pass over the list. Candidates that cannot be handled now are deferred to the
  // next pass, and the basis is factorized again in between.
  while (!list_.empty()) {
    if (marking) std::fill(marks_.begin(), marks_.end(), 0);
    int32_t deferred = 0;
    int32_t exchanges = 0;
    const int32_t passlen = static_cast<int32_t>(list_.size());
    bool passmarking = marking;
    for (int32_t pos = 0; pos < passlen; pos++) {
      const int32_t q = list_[pos];
      // Candidates whose reduced cost has become zero through earlier steps, or that are no longer
      // basic, drop out without being deferred.
      if (std::fabs(dual_[q]) < 1e-10 || w_->vstat[q] < 0) continue;
      const int32_t r = w_->vstat[q];
      // The factor does not know the exchanges of a marking pass. An unmarked r had a zero entry
      // in each earlier entering column, so row r of B^-1 is unchanged and the old factor still
      // gives it correctly. A marked r has to wait for the next factorization.
      if (passmarking && marks_[r] != 0) {
        list_[deferred++] = q;
        continue;
      }
      int rc = xocallback(w_, wc_);
      if (rc != 0) {
        swstopat(&st_->timing->dualpush, &wc_->work);
        return rc;
      }
      // A limit returns 0 because the reason is already in the status; the basis keeps the
      // exchanges made so far.
      if (xochecklimits(w_, wc_) != 0) {
        swstopat(&st_->timing->dualpush, &wc_->work);
        return 0;
      }
      f = factor();
      pivotrow(r);
      // Leaving status of q.
      int32_t leave = VSTAT_LOWER;
      bool qsuper = false;
      // At an upper bound the feasible sign is reversed, so q enters the ratio test with entry and
      // reduced cost both negated.
      bool qsign = false;  // q's own entry negated for the ratio test
      if (q < n_) {
        const double l = w_->lb[q], u = w_->ub[q];
        if (x_[q] < l + tolp) {
          leave = VSTAT_LOWER;
        } else if (x_[q] > u - tolp) {
          leave = VSTAT_UPPER;
          qsign = true;
        } else if (first_ != 0 || l <= -inf) {
          // The first run may leave a variable strictly between its bounds as superbasic. The
          // second run does so only without a finite lower bound and otherwise takes the nearer
          // bound: for bounds 0 and 10, x = 7 gives 10 <= 14 and the upper one.
          leave = VSTAT_FREE;
          qsuper = true;
        } else {
          leave = l + u <= 2 * x_[q] ? VSTAT_UPPER : VSTAT_LOWER;
          qsign = leave == VSTAT_UPPER;
        }
      } else if (w_->rowsense[q - n_] == '=') {
        leave = VSTAT_FIXED;
      } else if (first_ != 0 && s_[q - n_] >= tolp) {
        leave = VSTAT_FREE;
        qsuper = true;
      }
      // The slack of an equality row must leave, so q is kept out of the ratio test and cannot be
      // chosen to stay.
      const bool qeq = leave == VSTAT_FIXED;
      // Ratio test.
      std::vector<ratioentry> ventries, uentries, supers;
      // The step theta changes each reduced cost to d - alpha theta. U and V bound theta from
      // above and below with the tolerance told included; splus and sminus add up the entries
      // whose infeasibility shrinks for a positive or a negative step.
      double U = inf, V = -inf, splus = 0, sminus = 0;
      int32_t fallback = -1;
      double fallbackalpha = 0, fallbackabs = 1e-6, bneg = 1e-6;
      auto consider = [&](int32_t v, double a, double dv) {
        if (std::fabs(a) <= 1e-10) return;
        // Superbasic variables have no feasible sign to protect, so they do not limit the step.
        // They are set aside and may take over the choice later.
        const bool super = (v != q && w_->vstat[v] == VSTAT_FREE) || (v == q && qsuper);
        if (super) {
          supers.push_back({v, a});
          return;
        }
        // Remembers the largest entry among the infeasible variables, for the case that the
        // two-sided test finds no pivot.
        if (dv < 0 && std::fabs(a) > fallbackabs) {
          fallback = v;
          fallbackalpha = a;
          fallbackabs = std::fabs(a);
        }
        if (dv < 0) bneg = std::max(bneg, std::fabs(a));
        if (a > 0) {
          // With told = 1e-6, a = 2 and dv = 4 the upper limit is 2.0000005. With dv = -4 a
          // negative step repairs the infeasibility, so the limit falls on V, at -2.0000005.
          // Entries are listed by their exact ratio, which is tested once more against the final U
          // and V.
          if (dv >= -told) {
            if (dv < a * U) uentries.push_back({v, a});
            U = std::min(U, (dv + told) / a);
          } else {
            sminus += a;
            if (a * V < dv) ventries.push_back({v, a});
            V = std::max(V, (dv - told) / a);
          }
        } else {
          if (dv >= -told) {
            if (dv < a * V) ventries.push_back({v, a});
            V = std::max(V, (dv + told) / a);
          } else {
            splus += -a;
            if (a * U < dv) uentries.push_back({v, a});
            U = std::min(U, (dv - told) / a);
          }
        }
      };
      for (int32_t v : touched_) {
        if (v == q) continue;
        consider(v, alpha_[v], dual_[v]);
      }
      // q's own entry in the sign of its leaving bound.
      const double dq = qsign ? -dual_[q] : dual_[q];
      // Since q is basic at r its entry is exactly 1, so that value is used instead of the rounded
      // one from the pivot row.
      if (!qeq) consider(q, qsign ? -1.0 : 1.0, dq);
      // Smallest pivot accepted at first: 1e-6 when no entry is infeasible, and otherwise up to
      // 0.001 depending on the largest infeasible one.
      double b = std::min(bneg, 0.001);
      int32_t chosen = -1;
      double chosenalpha = 0;
      // Pivots are compared by size per column length. An entry of 0.5 in a column of length 2
      // scores 0.25 and beats 0.6 in a column of length 4, which scores 0.15. The weight 0.5
      // favours slacks.
      auto weight = [&](int32_t v) { return v < n_ ? std::max(1, w_->colcnt[v]) : 0.5; };
      auto tryv = [&]() {
        for (const ratioentry &e : ventries) {
          const double g = (e.var == q ? dq : dual_[e.var]) / e.alpha;
          if (g > V && std::fabs(e.alpha) > weight(e.var) * b) {
            chosen = e.var;
            chosenalpha = e.alpha;
            b = std::fabs(e.alpha) / weight(e.var);
          }
        }
      };
      auto tryu = [&]() {
        for (const ratioentry &e : uentries) {
          const double g = (e.var == q ? dq : dual_[e.var]) / e.alpha;
          if (g < U && std::fabs(e.alpha) > weight(e.var) * b) {
            chosen = e.var;
            chosenalpha = e.alpha;
            b = std::fabs(e.alpha) / weight(e.var);
          }
        }
      };
      // The side on which more infeasibility shrinks goes first, the other serves when it yields
      // nothing. At a tie both are searched, and since b carries over, the second side wins only
      // with a better score.
      if (splus <= sminus) tryv();
      if (sminus <= splus || chosen < 0) tryu();
      if (sminus < splus && chosen < 0) tryv();
      if (chosen < 0 && fallback >= 0) {
        chosen = fallback;
        chosenalpha = fallbackalpha;
      }
      // With a reduced cost of practically zero at the chosen variable the step is zero: the basis
      // may change, but the duals are left alone.
      bool real = chosen >= 0 && std::fabs(chosen == q ? dq : dual_[chosen]) > 1e-13;
      double bs = std::min(b, 0.001);
      // A superbasic variable whose ratio is nonzero and strictly inside the limits replaces the
      // choice, as its reduced cost reaches zero first. With V = -2 and U = 3 a ratio of 1.5 is
      // taken and U drops to 1.5, so a later one on that side must be closer to zero.
      for (const ratioentry &e : supers) {
        if (std::fabs(e.alpha) <= bs) continue;
        const double g = (e.var == q ? dq : dual_[e.var]) / e.alpha;
        if ((g < 0 && g > V) || (g > 0 && g < U)) {
          chosen = e.var;
          chosenalpha = e.alpha;
          real = true;
          if (g > 0) U = g;
          if (g < 0) V = g;
          if (bs < 0.01) bs = std::min(0.01, std::fabs(e.alpha));
        }
      }
      if (chosen < 0) {
        list_[deferred++] = q;
        continue;
      }
      const int32_t e = chosen;
      const double ae = chosenalpha;
      if (real) {
        // Example: dual 0.2 at e with entry 0.5 gives theta = 0.4, which takes a reduced cost of
        // 0.6 at q down to 0.2. If q itself is chosen, theta equals its reduced cost, which
        // becomes zero.
        const double theta = (e == q ? dq : dual_[e]) / ae;
        for (int32_t v : touched_) {
          if (v == q) continue;
          dual_[v] -= alpha_[v] * theta;
        }
        dual_[q] -= theta;
        // Set explicitly, because the subtraction may leave a rounding residue.
        if (e != q) dual_[e] = 0;
        workadd(wc_, 2.0 * touched_.size() * wc_->rate);
      }
      // The reduced cost of q is zero now, so q stays basic and no basis change is needed.
      if (e == q) continue;
      // The entering column solved with the basis: its entry at r is the pivot.
      spxwidth<T> &vw = spxwidthof<T>(w_);
      luvec<T> *in = &vw.colin;
      xoclearvec(in, m_);
      xoclearvec(&vw.colout, m_);
      xoloadcolumn<T>(w_, e, in);
      luftran(f, in, &vw.colout, passmarking ? 0 : 1, wc_);
      luvec<T> *out = &vw.colout;
      // An r missing from the sparse list means a zero entry, hence the start value 0.
      T p = 0;
      if (out->count < 0) {
        p = out->val[r];
      } else {
        for (int32_t k = 0; k < out->count; k++) {
          if (out->idx[k] == r) p = out->val[k];
        }
      }
      // alpha_ holds entries at an upper bound negated, so the pivot gets the same sign before the
      // two are compared.
      const double pprime = w_->vstat[e] == VSTAT_UPPER ? -static_cast<double>(p)
                                                          : static_cast<double>(p);
      // The pivot is known from the row and from the column solve; a clear difference shows an
      // inaccurate factor. The allowance grows with the pivot: for p = 2 it is 3 * bigtol.
      const bool failed = w_->vstat[e] >= 0 ||
                          std::fabs(pprime - ae) > (std::fabs(static_cast<double>(p)) + 1) * bigtol;
      if (failed) {
        xoclearvec(&vw.colin, m_);
        xoclearvec(&vw.colout, m_);
        w_->numtrouble++;
        w_->request = 6;
        w_->leaverow = -1;
        w_->entervar = -1;
        spxshrinkluintsel(w_);
        // The same candidate is tried again only if the old factor carried updates, as a fresh one
        // can then give a better answer. Otherwise it drops off the list. Marking ends too, and
        // the factorization takes in the exchanges made so far.
        const bool revisit = !passmarking && f->updcount > 0;
        passmarking = false;
        marking = false;
        bool ab = false;
        rc = factorstep(&ab);
        if (rc != 0) return rc;
        if (ab) return abandonnow();
        w_->request = 0;
        if (revisit) pos--;
        continue;
      }
      // Exchange: e becomes basic at r, q leaves.
      w_->vstat[e] = r;
      f->basishead[r] = e;
      w_->vstat[q] = leave;
      w_->iters += 1;
      exchanges++;
      if (passmarking) {
        if (out->count < 0) {
          // A dense entering column: the rest of the pass waits.
          xoclearvec(&vw.colin, m_);
          xoclearvec(&vw.colout, m_);
          // The unread candidates move up behind those already deferred, in their old order, and
          // are tried in the next pass without marking.
          for (int32_t k = pos + 1; k < passlen; k++) list_[deferred++] = list_[k];
          marking = false;
          break;
        }
        if (out->count < 0) {
          for (int32_t i = 0; i < m_; i++) {
            if (out->val[i] != 0) marks_[i] = 1;
          }
        } else {
          // Marks the positions whose rows of B^-1 change through this exchange, r among them.
          for (int32_t k = 0; k < out->count; k++) marks_[out->idx[k]] = 1;
        }
        xoclearvec(&vw.colin, m_);
        xoclearvec(&vw.colout, m_);
        continue;
      }
      // Remove the pivot entry from the solved column, as the update expects.
      if (out->count < 0) {
        out->val[r] = 0;
      } else {
        for (int32_t k = 0; k < out->count; k++) {
          if (out->idx[k] != r) continue;
          out->idx[k] = out->idx[out->count - 1];
          out->val[k] = out->val[out->count - 1];
          out->count--;
          break;
        }
      }
      // These fields describe the exchange to the factor step. With request 0 it is an update; the
      // test below may turn it into a full refactorization.
      w_->leaverow = r;
      w_->entervar = e;
      w_->colpivot = static_cast<double>(p);
      if (w_->request == 0) {
        spxrefactortest(f->updcount, f->updlimit, f->lnz, f->unz, m_, f->spikennz, f->netanz,
                        w_->sqrtish, w_, wc_);
        if (w_->numtrouble > 0 && f->updcount > w_->luinterval) w_->request = 10;
      }
      // Noted before the factor step, since the recomputation and the log line below belong to
      // refactorizations only.
      const bool refactoring = w_->request != 0;
      bool ab = false;
      rc = factorstep(&ab);
      w_->leaverow = -1;
      w_->entervar = -1;
      xoclearvec(&vw.colin, m_);
      xoclearvec(&vw.colout, m_);
      if (rc != 0) return rc;
      if (ab) return abandonnow();
      f = factor();
      if (refactoring) {
        if (recomputed) {
          // The candidates still waiting keep their interior duals.
          rc = recompute(deferred, pos + 1, passlen);
          if (rc != 0) return rc;
          dinf_ = infsum();
          w_->dualinf = dinf_;
          if (st_->startstatus == ZLV_OPTIMAL && dinf_ > 1e10 && st_->lastattempt == 0) {
            return abandonnow();
          }
        }
        spxlogline(w_, 4, 0, wc_, w_->iterbase + w_->iters,
                   0.0, static_cast<double>(passlen - pos - 1 + deferred), w_->dualinf);
        w_->request = 0;
      }
    }
    list_.resize(static_cast<size_t>(deferred));
    // Nothing was settled in this pass. After a marking pass another one without marking is worth
    // trying; otherwise the next pass would repeat this one, so the loop ends with the remaining
    // candidates still basic.
    if (deferred == passlen) {
      if (!list_.empty() && marking) {
        marking = false;
      } else {
        break;
      }
    }
    // The factor has not seen the exchanges of a marking pass, so each pass that continues the
    // loop ends with a new factorization before rows are solved again.
    w_->request = 10;
    bool ab = false;
    int rc = factorstep(&ab);
    if (rc != 0) return rc;
    if (ab) return abandonnow();
    f = factor();
    if (recomputed) {
      rc = recompute(deferred, 0, 0);
      if (rc != 0) return rc;
    }
    w_->request = 0;
    dinf_ = infsum();
    w_->dualinf = dinf_;
    spxlogline(w_, 4, 0, wc_, w_->iterbase + w_->iters, 0.0, static_cast<double>(deferred),
               dinf_);
    // Marking goes on only while a pass makes enough exchanges to pay for the factorization at its
    // end.
    if (marking) {
      marking = static_cast<double>(exchanges) >= std::pow(static_cast<double>(m_), 0.55);
    }
  }

  // Finish.
  double suminf = 0, sumbasic = 0;
  // The stored infeasibility also includes what is left on basic variables, while the log line and
  // the test below use the bound violations alone.
  xodualstats(n_ + m_, dual_.data(), w_->vstat, nullptr, nullptr, nullptr, told, &suminf,
              &sumbasic, nullptr);
  w_->dualinf = sumbasic + suminf;
  spxlogline(w_, 4, 1, wc_, w_->iterbase + w_->iters, 0.0, 0.0, suminf);
  if (spxkappasel(w_->model, &st_->kappa, wc_) != 0) st_->kappa = 0;
  const double k2 = st_->kappa;
  const double w2 = st_->startstatus == ZLV_OPTIMAL ? suminf : 1.0;
  // The limits of the start are applied again to the final basis. The flag alone reports the
  // outcome; the exchanges stay in place.
  if (st_->lastattempt == 0 && (k2 > 1e14 || w2 > 1e10 || w2 * k2 > 1e16)) st_->abandon = 1;
  if (k2 > 1e30) st_->abandon = 1;
  swstopat(&st_->timing->dualpush, &wc_->work);
  (void)kept_;
  return 0;
}

}  // namespace

// The push object lives for this one call, so its reduced costs are discarded; the result is the
// basis in work together with the fields of st.
template <typename T>
int xodualpush(spxwork *work, xopushstate *st, const double *d, const double *y, const double *x,
               const double *s, int runsfirst, workctr *wc) {
  dualpush<T> push(work, st, d, y, x, s, runsfirst, wc);
  return push.run();
}

template int xodualpush<double>(spxwork *, xopushstate *, const double *, const double *,
                                const double *, const double *, int, workctr *);
template int xodualpush<long double>(spxwork *, xopushstate *, const double *, const double *,
                                     const double *, const double *, int, workctr *);

}  // namespace zelvon
