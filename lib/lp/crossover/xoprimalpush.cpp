// The crossover primal push: nonbasic variables strictly between their bounds (superbasic) are
// moved one at a time towards a bound until they reach it or a basic variable reaches one of
// its bounds first, in which case the two exchange places. The basic values follow every step;
// their accuracy and the conditioning of the basis are watched, and a basis that cannot be
// trusted is given up (the driver then restarts from a more careful start basis).
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "lp/crossover/xopushbatch.h"
#include "lp/crossover/xowork.h"
#include "lp/dual/spxbasiscol.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxsolve.h"
#include "lp/factor/lusolve.h"
#include "runtime/logwriter.h"
#include "runtime/sort.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The test is retries > MAXRETRIES, so a candidate is still tried at a count of 10 and is set
// aside for good after its eleventh refusal.
constexpr int MAXRETRIES = 10;
// Counted in factor updates, not in pushes: with no other interval returned by the check, the
// entering column is verified at 50 updates, then at 100, and so on.
constexpr int CHECKINTERVAL = 50;

template <typename T>
class primalpush {
 public:
  // The push works on one array of n + m doubles, so the slack values must follow directly after x
  // in memory. The pointer s is accepted but not used.
  primalpush(spxwork *w, xopushstate *st, double *x, double *s, int runsfirst, double feastol,
             workctr *wc)
      : w_(w), st_(st), P_(x), first_(runsfirst), ftol_(feastol), wc_(wc), n_(w->n), m_(w->m) {
    (void)s;
  }
  // Freeing the queue here covers the many early returns of run(). Copying is disabled because two
  // objects holding the same queue would free it twice.
  ~primalpush() { xopushqueuefree(&bq_); }
  primalpush(const primalpush &) = delete;
  primalpush &operator=(const primalpush &) = delete;
  int run();

 private:
  spxwork *w_;
  xopushstate *st_;
  // Variable v < n_ is a structural column and n_ + i is the slack of row i; P_, vstat, the bounds
  // and the costs share this numbering.
  double *P_;  // x then s
  int first_;
  double ftol_;
  workctr *wc_;
  int32_t n_, m_;
  double inf_ = 1e30;
  double tol_ = 1e-6;
  // Kept current through every bound move and pivot, because basicvalues() rebuilds the basic
  // values from it after a refactorization.
  std::vector<double> resid_;  // b - sum of the nonbasic columns at their values
  std::vector<double> xb_;     // basic values by position
  // Together with infc_ this must match xb_ and basishead, since pinf_ and ninf_ are running sums
  // over it. Change a basic value, then call reclass() for that position.
  std::vector<char> cls_;      // class of each basis position
  std::vector<double> infc_;   // infeasibility of each basis position
  std::vector<double> rowtmp_;  // a row of B^-1 scattered, all zero between uses
  std::vector<double> q_;      // solved entering column, dense by position
  std::vector<int32_t> qidx_;  // its nonzero positions
  std::vector<int32_t> list_;
  // Refused pivots per variable. The count also loosens the pivot threshold, so a candidate
  // refused early may pass on a later try.
  std::vector<int32_t> retries_;
  std::vector<uint8_t> marks_;  // per row
  std::vector<double> given_;   // the values the push started from (x then s)
  int32_t far_[3] = {0, 0, 0};  // variables at a bound given farther than 0.1, 0.01, 0.001 tol
  double pinf_ = 0;
  int32_t ninf_ = 0;
  // Value of numtrouble when the push began. Ten further troubles give the basis up, except on the
  // last attempt.
  int trouble0_ = 0;
  // Pivots refused because row and column solves disagreed, counted since the last refactorization
  // made in the update step. More than one makes an earlier refactorization likely.
  int refusals_ = 0;
  xopushqueue<T> bq_;  // batches of basis solves (none below two threads or on tiny models)

  lufactor<T> *factor() { return spxfactorof<T>(w_); }
  double lower(int32_t v) const { return w_->lb[v]; }
  double upper(int32_t v) const { return w_->ub[v]; }
  char classify(int32_t v, double x) const;
  void classifyall();
  void reclass(int32_t p);
  void residual();
  void candidates();
  int startvalues(bool *abandon);
  bool relabel();
  int basicvalues();
  int solvecolumn(int32_t j, bool keepspike);
  bool marked(int32_t j) const;
  void formbatch(int32_t pos, int32_t passlen, bool marking);
  int32_t slotat(int32_t pos) const;
  void takeslot(int32_t s);
  int factorstep(bool *abandon);
  int checkaccuracy();
  bool conditioning();
  double reducedcost(int32_t j) const;
  void report(int force, double count) {
    w_->priminf = pinf_;
    spxlogline(w_, 3, force, wc_, w_->iterbase + w_->iters, 0.0, pinf_, count);
  }
};

// Letters: F free, B below, X fixed, L at lower, N between, U at upper, A above. With bounds 0 and
// 10 and a tolerance of 1e-6, the values -1, 0, 5, 10 and 11 give B, L, N, U and A. The ratio test
// and the choice of direction depend on these letters.
template <typename T>
char primalpush<T>::classify(int32_t v, double x) const {
  const double l = lower(v), u = upper(v);
  if (l <= -inf_ && u >= inf_) return 'F';
  if (l > -inf_ && x < l - tol_) return 'B';
  if (l > -inf_ && x < l + tol_) return u - l == 0 ? 'X' : 'L';
  if (u >= inf_ || x < u - tol_) return 'N';
  if (x < u + tol_) return 'U';
  return 'A';
}

// Takes the old share of position p out of pinf_ and ninf_, then adds the new one. The old share
// comes from infc_ and cls_, not from the variable, so this also works after basishead[p] has been
// changed to the entering variable.
template <typename T>
void primalpush<T>::reclass(int32_t p) {
  const int32_t v = factor()->basishead[p];
  if (infc_[p] > 0 || cls_[p] == 'B' || cls_[p] == 'A') {
    pinf_ -= infc_[p];
    ninf_--;
  }
  cls_[p] = classify(v, xb_[p]);
  infc_[p] = 0;
  if (cls_[p] == 'B') {
    infc_[p] = lower(v) - xb_[p];
  } else if (cls_[p] == 'A') {
    infc_[p] = xb_[p] - upper(v);
  }
  if (cls_[p] == 'B' || cls_[p] == 'A') {
    pinf_ += infc_[p];
    ninf_++;
  }
}

// Builds the classes and both infeasibility totals from scratch, which also removes the rounding
// that the repeated additions and subtractions in reclass() leave in pinf_.
template <typename T>
void primalpush<T>::classifyall() {
  const int32_t *head = factor()->basishead;
  pinf_ = 0;
  ninf_ = 0;
  for (int32_t p = 0; p < m_; p++) {
    const int32_t v = head[p];
    cls_[p] = classify(v, xb_[p]);
    infc_[p] = 0;
    if (cls_[p] == 'B') {
      infc_[p] = lower(v) - xb_[p];
      pinf_ += infc_[p];
      ninf_++;
    } else if (cls_[p] == 'A') {
      infc_[p] = xb_[p] - upper(v);
      pinf_ += infc_[p];
      ninf_++;
    }
  }
  if (pinf_ < 0) pinf_ = 0;
}

// The residual of the nonbasic variables at their values; superbasic ones become candidates.
// Variables at a bound whose given value lies farther from it are counted by level.
template <typename T>
void primalpush<T>::residual() {
  // Taken on the first call only. The loop below overwrites P_ with the bounds, and relabel()
  // needs the original values after that.
  if (given_.empty()) given_.assign(P_, P_ + n_ + m_);
  const double levels[3] = {0.1 * ftol_, 0.01 * ftol_, 0.001 * ftol_};
  // The counts are cumulative: with ftol_ = 1e-6 a distance of 5e-8 exceeds 1e-8 and 1e-9 but not
  // 1e-7, so it raises far_[1] and far_[2]. Hence far_[0] <= far_[1] <= far_[2].
  auto count = [&](double dist) {
    for (int k = 0; k < 3; k++) far_[k] += dist > levels[k] ? 1 : 0;
  };
  std::fill(far_, far_ + 3, 0);
  for (int32_t i = 0; i < m_; i++) resid_[i] = w_->rhs[i];
  for (int32_t j = 0; j < n_; j++) {
    const int32_t st = w_->vstat[j];
    // A status >= 0 is the basis position of a basic variable, which has no part in the nonbasic
    // sum.
    if (st >= 0) continue;
    if (st == VSTAT_LOWER) count(given_[j] - lower(j));
    if (st == VSTAT_UPPER) count(upper(j) - given_[j]);
    // Superbasic variables keep their value from P_; the other nonbasic ones are put exactly on
    // their bound, so residual and status agree.
    double v = P_[j];
    if (st == VSTAT_LOWER || st == VSTAT_FIXED) v = lower(j);
    if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) v = upper(j);
    if (st == VSTAT_TEMPFIXED) v = 0;
    P_[j] = v;
    if (v == 0) continue;
    const int64_t b = w_->colbeg[j], e = b + w_->colcnt[j];
    for (int64_t t = b; t < e; t++) resid_[w_->colind[t]] -= w_->colval[t] * v;
  }
  for (int32_t i = 0; i < m_; i++) {
    const int32_t v = n_ + i;
    const int32_t st = w_->vstat[v];
    if (st >= 0) continue;
    // A slack has lower bound 0 and no upper bound here, so its value is its distance, and its
    // column is the unit vector of its row.
    if (st == VSTAT_LOWER) count(given_[v]);
    if (st != VSTAT_FREE) P_[v] = 0;
    resid_[i] -= P_[v];
  }
}

// The candidates (the superbasic variables) in push order: fewer nonzeros first, then nearer to
// a bound.
template <typename T>
void primalpush<T>::candidates() {
  list_.clear();
  std::vector<double> key;
  for (int32_t v = 0; v < n_ + m_; v++) {
    if (w_->vstat[v] != VSTAT_FREE) continue;
    double dist;
    double c;
    if (v < n_) {
      const double l = lower(v), u = upper(v), x = P_[v];
      // Distance to the nearer bound: with bounds 0 and 10, x = 3 gives 2 * 3 < 10 and so 3, while
      // x = 8 gives 2.
      dist = 2 * x < l + u ? x - l : u - x;
      c = w_->colcnt[v];
    } else {
      dist = P_[v];
      c = 1;
    }
    list_.push_back(v);
    // The cap of 0.99 keeps the distance a tie-break within one nonzero count. Three nonzeros at
    // distance 0.2 give -3.2, three at distance 5 give -3.99, four at distance 0 give -4;
    // descending order yields just that sequence.
    key.push_back(-(c + std::min(dist, 0.99)));
  }
  sortdbldesci(static_cast<int64_t>(list_.size()), key.data(), list_.data());
}

// Residual, candidates, basic values, their accuracy and the conditioning of the basis;
// *abandon when the basis cannot be trusted.
template <typename T>
int primalpush<T>::startvalues(bool *abandon) {
  residual();
  candidates();
  int rc = basicvalues();
  if (rc != 0) return rc;
  checkaccuracy();
  // A failed estimate is stored as 0, which passes the condition tests, so the decision then rests
  // on the infeasibility alone. When first_ is 0 the kappa already in the state is used.
  if (first_ != 0 && spxkappasel(w_->model, &st_->kappa, wc_) != 0) st_->kappa = 0;
  *abandon = conditioning();
  return 0;
}

// When the basic values are far from feasible although the given point was nearly feasible,
// the nonbasic variables whose given values lie away from their bound by a level (the finest
// of 0.001, 0.01, 0.1 tol that leaves fewer of them than there are candidates) become
// superbasic at those values. True when the start is to be rebuilt.
template <typename T>
bool primalpush<T>::relabel() {
  const int32_t c = static_cast<int32_t>(list_.size());
  // far_[0] is the smallest of the three counts, so if even that is not below the number of
  // candidates, no level qualifies and the labels stay.
  if (!(pinf_ > 1 && ftol_ > w_->priminf && far_[0] < c)) return false;
  // With 40 candidates and counts 5, 20 and 60 for far_[0] to far_[2], the finest level fails
  // (60), the middle one passes (20), and the threshold becomes 0.01 * ftol_.
  const double level = far_[2] < c ? 0.001 * ftol_ : far_[1] < c ? 0.01 * ftol_ : 0.1 * ftol_;
  for (int32_t v = 0; v < n_ + m_; v++) {
    const int32_t st = w_->vstat[v];
    const double x = given_[v];
    bool moved = false;
    if (v < n_) {
      moved = (st == VSTAT_LOWER && !(x < lower(v) + level)) ||
              (st == VSTAT_UPPER && !(x > upper(v) - level));
    } else {
      moved = st == VSTAT_LOWER && !(x < level);
    }
    if (moved) {
      w_->vstat[v] = VSTAT_FREE;
      // Restores the given value that residual() replaced by the bound. The residual, the
      // candidate list and the basic values are stale from here on, so the caller must run
      // startvalues() again.
      P_[v] = x;
    }
  }
  return true;
}

// Solves B x_B = resid_ with the current factor and reclassifies all positions. It is the common
// way to drop accumulated rounding after a refactorization. resid_ and basishead must belong to
// the same basis.
template <typename T>
int primalpush<T>::basicvalues() {
  lufactor<T> *f = factor();
  spxwidth<T> &vw = spxwidthof<T>(w_);
  luvec<T> *in = &vw.col2in;
  luvec<T> *out = &vw.col2out;
  xoclearvec(in, m_);
  xoclearvec(out, m_);
  for (int32_t i = 0; i < m_; i++) in->val[i] = static_cast<T>(resid_[i]);
  // A negative count marks a vector as dense, with entries in val by index; otherwise idx lists
  // the nonzero places. The result is read by the same convention.
  in->count = -1;
  if (m_ > 0) luftran(f, in, out, 0, wc_);
  out = &vw.col2out;
  // A sparse result names only its nonzeros, so old values must be cleared first or they would
  // survive in the other positions.
  std::fill(xb_.begin(), xb_.end(), 0.0);
  if (out->count < 0) {
    for (int32_t p = 0; p < m_; p++) xb_[p] = static_cast<double>(out->val[p]);
  } else {
    for (int32_t t = 0; t < out->count; t++) xb_[out->idx[t]] = static_cast<double>(out->val[t]);
  }
  xoclearvec(&vw.col2in, m_);
  xoclearvec(&vw.col2out, m_);
  classifyall();
  return 0;
}

// The accuracy of the basic values: a residual of B x_B against r that is not small tightens
// the Markowitz tolerance and counts as numerical trouble.
template <typename T>
int primalpush<T>::checkaccuracy() {
  double X = 0, Y = 0, R = 0;
  for (int32_t i = 0; i < m_; i++) X = std::max(X, std::fabs(resid_[i]));
  for (int32_t p = 0; p < m_; p++) Y = std::max(Y, std::fabs(xb_[p]));
  std::vector<T> xbt(static_cast<size_t>(m_)), prod(static_cast<size_t>(m_) + 1, 0);
  for (int32_t p = 0; p < m_; p++) xbt[p] = static_cast<T>(xb_[p]);
  spxbasismul<T>(w_, xbt.data(), prod.data());
  for (int32_t i = 0; i < m_; i++) R = std::max(R, std::fabs(resid_[i] - static_cast<double>(prod[i])));
  double level = 1e-4;
  // Examples: R = 5e-9 asks for 0.25. A largest residual entry of 1 with a basic value of 2e10
  // asks for 0.5 even if R is tiny, because such growth points to a nearly singular basis.
  if (Y > 1e10 * X || R > 1e-8) {
    level = 0.5;
  } else if (R > 4e-9 || Y > 1e9 * X) {
    level = 0.25;
  }
  // The tolerance is only ever raised here. It governs pivot choice in later factorizations, where
  // a larger value trades sparsity for stability; the present factor is unchanged.
  if (level > w_->markowitztol) {
    spxshrinkluintsel(w_);
    w_->markowitztol = level;
    logmsg(w_->env, "Warning: Markowitz tolerance tightened to %g\n", level);
  }
  if (R > 1e-6) w_->numtrouble++;
  return 0;
}

template <typename T>
bool primalpush<T>::conditioning() {
  const double k = st_->kappa;
  // After an optimal start the infeasibility weighs the condition number: pinf_ = 1e5 with kappa =
  // 1e12 gives 1e17 and fails, while for another start status the same kappa counts as 1e12 and
  // passes.
  const double wt = st_->startstatus == ZLV_OPTIMAL ? pinf_ : 1.0;
  // On the last attempt these limits are dropped and only the two extreme ones below remain.
  if (st_->lastattempt == 0 && (k > 1e14 || wt > 1e10 || wt * k > 1e16)) return true;
  if (k > 1e30) return true;
  if (pinf_ > 1e15) {
    w_->numtrouble++;
    return true;
  }
  return false;
}

// Solves B q = a_j into q_ (dense by position); keepspike keeps the spike for the update.
template <typename T>
int primalpush<T>::solvecolumn(int32_t j, bool keepspike) {
  lufactor<T> *f = factor();
  spxwidth<T> &vw = spxwidthof<T>(w_);
  luvec<T> *in = &vw.colin;
  xoclearvec(in, m_);
  xoclearvec(&vw.colout, m_);
  xoloadcolumn<T>(w_, j, in);
  luftran(f, in, &vw.colout, keepspike ? 1 : 0, wc_);
  const luvec<T> &out = vw.colout;
  // Clearing just the old nonzero positions keeps the cost proportional to the column's sparsity.
  // It relies on q_ being zero outside qidx_, so the two must be changed together.
  for (int32_t p : qidx_) q_[p] = 0;
  qidx_.clear();
  // Tiny entries are dropped from q_ and qidx_ only. colout keeps the full solution, which the
  // factor update reads later.
  const double drop = w_->zerotol;
  if (out.count < 0) {
    for (int32_t p = 0; p < m_; p++) {
      const double v = static_cast<double>(out.val[p]);
      if (std::fabs(v) > drop) {
        q_[p] = v;
        qidx_.push_back(p);
      }
    }
  } else {
    for (int32_t t = 0; t < out.count; t++) {
      const double v = static_cast<double>(out.val[t]);
      if (std::fabs(v) > drop) {
        q_[out.idx[t]] = v;
        qidx_.push_back(out.idx[t]);
      }
    }
  }
  return out.count < 0 ? 1 : 0;
}

// A candidate whose column touches a row marked by a pivot of this pass (a slack: its row).
template <typename T>
bool primalpush<T>::marked(int32_t j) const {
  if (j >= n_) return marks_[j - n_] != 0;
  const int64_t b = w_->colbeg[j], e = b + w_->colcnt[j];
  for (int64_t t = b; t < e; t++) {
    if (marks_[w_->colind[t]] != 0) return true;
  }
  return false;
}

// A new batch from list position pos on: the next candidates that the rules of the pass would
// try, solved together with the current factor. A batch of one is solved when taken.
template <typename T>
void primalpush<T>::formbatch(int32_t pos, int32_t passlen, bool marking) {
  xopushbatchreset(&bq_, 0, nullptr);
  int32_t cands = 1, ntasks = 1;
  xopushbatchsize(&bq_, &cands, &ntasks);
  if (cands < 2) {
    // Without a batch the window covers just this position, so the question is asked again at the
    // next one.
    bq_.winend = pos + 1;
    return;
  }
  int32_t ns = 0;
  int32_t t = pos;
  for (; t < passlen && ns < cands; t++) {
    const int32_t j = list_[t];
    // These skips must match the ones in the loop of run(). Skipped positions lie inside the
    // window but have no slot, and slotat() returns -1 for them.
    if (w_->vstat[j] != VSTAT_FREE || retries_[j] > MAXRETRIES) continue;
    if (marking && marked(j)) continue;
    bq_.slots[ns].var = j;
    bq_.slots[ns].pivrow = -1;
    bq_.slotpos[ns] = t;
    ns++;
  }
  bq_.winend = t;
  bq_.nslots = ns;
  bq_.marking = marking ? 1 : 0;
  if (ns > 0) xopushbatchrun(&bq_, ntasks, wc_);
}

template <typename T>
int32_t primalpush<T>::slotat(int32_t pos) const {
  for (int32_t s = 0; s < bq_.nslots; s++) {
    if (bq_.slotpos[s] == pos) return s;
  }
  return -1;
}

// The column of slot s as the serial solve would give it, and the entering column the factor
// update reads.
template <typename T>
void primalpush<T>::takeslot(int32_t s) {
  // Must happen before the slot is taken, while qidx_ still lists the positions used by the
  // previous column.
  for (int32_t p : qidx_) q_[p] = 0;
  xopushslottake(&bq_, s, &q_, &qidx_, w_->zerotol, wc_);
  spxwidth<T> &vw = spxwidthof<T>(w_);
  xoclearvec(&vw.colin, m_);
  xoclearvec(&vw.colout, m_);
  luvec<T> &out = vw.colout;
  int32_t c = 0;
  for (int32_t p : qidx_) {
    out.idx[c] = p;
    out.val[c] = static_cast<T>(q_[p]);
    c++;
  }
  out.count = c;
}

// Computes c_j minus the sum of q_p times the cost of the variable basic at p. It needs q_ to hold
// the solved column of j. A positive value means that lowering x_j raises no cost but reduces it.
template <typename T>
double primalpush<T>::reducedcost(int32_t j) const {
  const lufactor<T> *f = spxfactorof<T>(const_cast<spxwork *>(w_));
  double d = w_->cost[j];
  for (int32_t p : qidx_) d -= q_[p] * w_->cost[f->basishead[p]];
  return d;
}

// Runs xorefactor() under its own timer and sorts the outcome: a nonzero return is an error to
// pass on, while *abandon means the basis is given up but the run itself is sound. Callers set
// w_->request beforehand and clear it afterwards.
template <typename T>
int primalpush<T>::factorstep(bool *abandon) {
  *abandon = false;
  swstopat(&st_->timing->primalpush, &wc_->work);
  swresume(&st_->timing->pushrefactor, &wc_->work);
  const int rc = xorefactor<T>(w_, wc_);
  swstopat(&st_->timing->pushrefactor, &wc_->work);
  swresume(&st_->timing->primalpush, &wc_->work);
  if (rc == LU_NUMTROUBLE) {
    *abandon = true;
    return 0;
  }
  if (rc > 1) return rc;
  // The stop status is consumed here and turned into abandon; left in place, it would still be
  // seen by later code that tests the status.
  if (w_->status <= SPX_STOPREFACTOR) {
    w_->status = SPX_RUNNING;
    *abandon = true;
    return 0;
  }
  if (st_->lastattempt == 0 && (w_->repaircount != 0 || w_->numtrouble >= trouble0_ + 10)) {
    *abandon = true;
  }
  return 0;
}

// Works in passes over list_. A marking pass makes many pivots on one factor and defers the
// candidates they affect; a plain pass updates the factor after each pivot. Between passes the
// list is compacted, the basis refactored and the basic values recomputed. Results go back through
// P_, vstat and the abandon and remaining fields of st_.
template <typename T>
int primalpush<T>::run() {
  st_->abandon = 0;
  trouble0_ = w_->numtrouble;
  inf_ = w_->infbound;
  tol_ = w_->feastol;
  resid_.assign(static_cast<size_t>(m_) + 1, 0.0);
  xb_.assign(static_cast<size_t>(m_) + 1, 0.0);
  cls_.assign(static_cast<size_t>(m_) + 1, 'N');
  infc_.assign(static_cast<size_t>(m_) + 1, 0.0);
  rowtmp_.assign(static_cast<size_t>(m_) + 1, 0.0);
  q_.assign(static_cast<size_t>(m_) + 1, 0.0);
  retries_.assign(static_cast<size_t>(n_ + m_), 0);
  marks_.assign(static_cast<size_t>(m_) + 1, 0);
  if (xopushqueueinit(&bq_, w_, threadcount(w_->env)) != 0) {
    st_->remaining = 0;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }

  // A first run has to build the factor itself; otherwise the existing one is used. The nonzero
  // request asks for a fresh factorization and must be back at 0 before pushing, since the update
  // step reads it.
  if (first_ != 0) {
    w_->request = 10;
    swresume(&st_->timing->startfactor, &wc_->work);
    const int rc = xorefactor<T>(w_, wc_);
    swstopat(&st_->timing->startfactor, &wc_->work);
    if (rc == LU_NUMTROUBLE) {
      st_->abandon = 1;
      st_->remaining = 0;
      return 0;
    }
    if (rc > 1) return rc;
    if (w_->status <= SPX_STOPREFACTOR) {
      w_->status = SPX_RUNNING;
      st_->abandon = 1;
      st_->remaining = 0;
      return 0;
    }
    if (st_->lastattempt == 0 && (w_->repaircount != 0 || w_->numtrouble >= trouble0_ + 10)) {
      st_->abandon = 1;
      st_->remaining = 0;
      return 0;
    }
    w_->request = 0;
  }

  bool untrusted = false;
  int rc = startvalues(&untrusted);
  if (rc != 0) return rc;
  // Tried at most once, because the second startvalues() is not followed by another relabel().
  if (!untrusted && first_ != 0 && relabel()) {
    rc = startvalues(&untrusted);
    if (rc != 0) return rc;
  }
  st_->remaining = static_cast<int>(list_.size());
  if (untrusted) {
    st_->abandon = 1;
    return 0;
  }
  w_->iters += 1;
  report(1, static_cast<double>(list_.size()));
  swresume(&st_->timing->primalpush, &wc_->work);

  const double M = 100 * ftol_, smallchange = 0.01 * ftol_;
  const double pivtol = w_->env->par[P_ZELV_PAR_PIVOTTOL].d;
  // The pivot tolerance parameter is a floor for all four: with 1e-7 they become 1e-6, 3e-7, 1e-7
  // and 1e-7.
  const double p6 = std::max(1e-6, pivtol), p3 = std::max(3e-7, pivtol);
  const double p1 = std::max(1e-7, pivtol), p0 = std::max(1e-8, pivtol);
  const double bigtol = w_->env->par[P_ZELV_PAR_BIGTOL].d;
  // Marking pays off with many candidates: for 10000 rows it starts at 100 of them.
  bool marking = static_cast<double>(list_.size()) >= std::sqrt(static_cast<double>(m_));
  int32_t checkpoint = CHECKINTERVAL;
  lufactor<T> *f = factor();
  bool abandon = false;

  while (!list_.empty() && !abandon) {
    if (marking) std::fill(marks_.begin(), marks_.end(), 0);
    const int32_t passlen = static_cast<int32_t>(list_.size());
    // Candidates to be tried again are packed to the front of the same list. written never passes
    // the positions already read, so no unread entry is overwritten.
    int32_t written = 0;
    int32_t pushes = 0;
    bool passmarking = marking;
    bool endpass = false;
    xopushbatchreset(&bq_, 0, nullptr);
    for (int32_t pos = 0; pos < passlen && !endpass; pos++) {
      const int32_t j = list_[pos];
      // Variables that are no longer superbasic drop out of the list by not being written back.
      if (w_->vstat[j] != VSTAT_FREE) continue;
      if (retries_[j] > MAXRETRIES) {
        list_[written++] = j;
        continue;
      }
      if (passmarking && marked(j)) {
        list_[written++] = j;
        continue;
      }
      rc = xocallback(w_, wc_);
      if (rc != 0) {
        swstopat(&st_->timing->primalpush, &wc_->work);
        return rc;
      }
      if (xochecklimits(w_, wc_) != 0) {
        swstopat(&st_->timing->primalpush, &wc_->work);
        return 0;
      }
      f = factor();
      int32_t slot = -1;
      if (bq_.capacity >= 2) {
        if (pos >= bq_.winend) formbatch(pos, passlen, passmarking);
        slot = slotat(pos);
        // A candidate the batch passed over is solved alone, after the batch is given up.
        if (slot < 0 && bq_.nslots > 0) xopushbatchreset(&bq_, 0, nullptr);
      }
      if (slot >= 0) {
        takeslot(slot);
      } else {
        solvecolumn(j, !passmarking);
      }
      bq_.solves += 1;
      bq_.solvennz += static_cast<double>(qidx_.size());
      const double xj = P_[j];
      // Distances to the lower and upper bound; a slack has no upper bound, so its b is infinite.
      const double a = j < n_ ? xj - lower(j) : xj;
      const double b = j < n_ ? upper(j) - xj : inf_;
      const double dj = reducedcost(j);
      bool down;
      if (ninf_ > 0) {
        // G is the rate at which total infeasibility grows as x_j rises, since basic values fall
        // by q_p per unit. A position below its bound with q = 2 and one above with q = 0.5 give G
        // = 1.5, so moving down reduces infeasibility by 1.5 per unit.
        double G = 0;
        for (int32_t p : qidx_) {
          if (cls_[p] == 'B') G += q_[p];
          if (cls_[p] == 'A') G -= q_[p];
        }
        // A variable almost at the bound that its reduced cost clearly favours goes there first,
        // ahead of any infeasibility argument.
        if (dj > M && a < M) {
          down = true;
        } else if (dj < -M && b < M) {
          down = false;
        } else if (10 * a < b && smallchange > -a * G && smallchange > -a * dj) {
          down = true;
        } else if (10 * b < a && smallchange > b * G && smallchange > b * dj) {
          down = false;
        } else if (std::fabs(G) >= smallchange) {
          down = G > 0;
        } else {
          down = (10 * a < b && smallchange > -a * dj) ||
                 (!(10 * b < a && smallchange > b * dj) && dj > 0);
        }
      } else {
        // With no infeasible basic variable, the same preference for a much nearer bound is
        // weighed against cost alone.
        down = (b > 10 * a && smallchange > -a * dj) ||
               (!(a > 10 * b && b * dj < smallchange) && dj > 0);
      }
      // Ratio test along the chosen direction (both when the first finds no block).
      int32_t leave = -1;
      bool leavelower = true;
      double step = 0;
      // Two passes. The first finds the longest step with bounds relaxed by tol_, the second takes
      // the largest pivot whose exact step fits. With tol_ = 1e-6, distances 1e-7 and 1e-3 and
      // rates 1e-3 and 1, the relaxed limits are 1.1e-3 and 1.001e-3, so the second is chosen with
      // step 1e-3. The first then oversteps its bound by 9e-7, within tolerance.
      auto ratio = [&](bool dn) {
        const double dir = dn ? -1.0 : 1.0;
        // Basic values change by -dir * t * q.
        double tmax = inf_;
        for (int32_t p : qidx_) {
          const double g = dir * q_[p];  // the value falls by g per unit step
          const int32_t v = f->basishead[p];
          const char c = cls_[p];
          if (c == 'F') continue;
          // A value below its lower bound does not block by falling further, nor one above its
          // upper bound by rising. Moving back, it passes the violated bound and blocks at the
          // opposite one.
          if (g > 0 && c != 'B' && lower(v) > -inf_) {
            tmax = std::min(tmax, (xb_[p] - lower(v) + tol_) / g);
          } else if (g < 0 && c != 'A' && upper(v) < inf_) {
            tmax = std::min(tmax, (upper(v) - xb_[p] + tol_) / -g);
          }
        }
        int32_t best = -1;
        double bestabs = 0, bestt = inf_;
        bool bestlower = true;
        for (int32_t p : qidx_) {
          const double g = dir * q_[p];
          const int32_t v = f->basishead[p];
          const char c = cls_[p];
          if (c == 'F') continue;
          double t = -1;
          bool lo = true;
          if (g > 0 && c != 'B' && lower(v) > -inf_) {
            t = (xb_[p] - lower(v)) / g;
          } else if (g < 0 && c != 'A' && upper(v) < inf_) {
            t = (upper(v) - xb_[p]) / -g;
            lo = false;
          } else {
            continue;
          }
          if (t <= tmax && std::fabs(g) > bestabs) {
            best = p;
            bestabs = std::fabs(g);
            bestt = t;
            bestlower = lo;
          }
        }
        leave = best;
        leavelower = bestlower;
        // A basic value slightly outside its bound gives a negative ratio; the reported step is
        // cut to zero.
        step = best >= 0 ? std::max(0.0, bestt) : inf_;
      };
      ratio(down);
      const bool isfree = j < n_ && lower(j) <= -inf_ && upper(j) >= inf_;
      // Nothing blocked and this direction has no bound of its own, so the other one is tried: for
      // a free column either way, or downwards for a variable without an upper bound.
      if (leave < 0 && (isfree || (!down && b >= inf_ && a < inf_))) {
        down = !down;
        ratio(down);
      }
      const double own = down ? a : b;
      // The own bound wins if reached no later than the block, within 1e-10, or if it is nearer
      // than M and the reduced cost clearly favours it. In the latter case a basic variable may be
      // carried past its bound, which reclass() records.
      const bool tobound = own < inf_ && (step >= own - 1e-10 || (!down && dj < -M && b < M) ||
                                          (down && dj > M && a < M));
      if (leave < 0 && own >= inf_) {
        // Unbounded both ways: it stays where it is.
        list_[written++] = j;
        continue;
      }
      if (leave < 0 || tobound) {
        // The candidate reaches its own bound.
        const double delta = down ? -a : b;
        w_->iters += 1;
        pushes++;
        if (j < n_) {
          w_->vstat[j] = down ? VSTAT_LOWER : VSTAT_UPPER;
          // A range within fixtol counts as fixed whichever side was reached.
          if (upper(j) - lower(j) <= w_->fixtol) w_->vstat[j] = VSTAT_FIXED;
        } else {
          w_->vstat[j] = VSTAT_LOWER;
        }
        P_[j] = xj + delta;
        // Keeps B x_B + a_j x_j constant: moving x_j from 3 to 0 gives delta = -3, and an entry q
        // = 2 raises that basic value by 6.
        for (int32_t p : qidx_) {
          xb_[p] -= delta * q_[p];
          reclass(p);
        }
        if (j < n_) {
          const int64_t bb = w_->colbeg[j], e = bb + w_->colcnt[j];
          for (int64_t t = bb; t < e; t++) resid_[w_->colind[t]] -= w_->colval[t] * delta;
        } else {
          resid_[j - n_] -= delta;
        }
        continue;
      }
      // A pivot: the leaving variable reaches the bound the ratio test found.
      const int32_t p = leave;
      const double qp = q_[p];
      const int32_t k = f->basishead[p];
      const double target = leavelower ? lower(k) : upper(k);
      // Example: moving down with basic value 5, target 0 and qp = -2 gives delta = -2.5, so x_j
      // falls by 2.5 and the basic value falls by 5 to its target.
      const double delta = (xb_[p] - target) / qp;  // signed change of x_j
      const double v = std::fabs(qp);
      const int uc = f->updcount;
      const int rt = retries_[j];
      double minpiv = p6;
      // The more refusals and the fewer updates in the factor, the smaller the pivot allowed. A
      // fifth try (rt = 4) with 50 updates accepts p1, with 500 updates p3.
      if (rt >= 6) {
        minpiv = uc <= 10 ? p0 : uc <= 100 ? p1 : uc <= 1000 ? p3 : p6;
      } else if (rt >= 4) {
        minpiv = uc <= 100 ? p1 : uc <= 1000 ? p3 : p6;
      } else if (rt >= 2) {
        minpiv = uc <= 1000 ? p3 : p6;
      }
      const double signedstep = down ? -delta : delta;
      // A pivot of at least 1e-6 is large enough whatever minpiv says. The other test refuses a
      // step that would run against the chosen direction and shift the leaving variable by more
      // than 1e-5.
      if ((v < 1e-6 || signedstep * v < -1e-5) && (v < minpiv || signedstep * v < -1e-5)) {
        list_[written++] = j;
        retries_[j]++;
        continue;
      }
      if (!passmarking) {
        // The pivot row of B^-1 against the solved column.
        spxwidth<T> &vw = spxwidthof<T>(w_);
        luvec<T> *in = &vw.col2in;
        luvec<T> *out = &vw.col2out;
        xoclearvec(in, m_);
        xoclearvec(out, m_);
        in->idx[0] = p;
        in->val[0] = 1;
        in->count = 1;
        // qp came from the column solve; here the same number is obtained from the row side, row p
        // of B^-1 times a_j. The two agree as far as the factor is accurate.
        lubtransave(f, in, out, wc_);
        out = &vw.col2out;
        double prod = 0;
        if (out->count < 0) {
          for (int32_t i = 0; i < m_; i++) rowtmp_[i] = static_cast<double>(out->val[i]);
        } else {
          for (int32_t t = 0; t < out->count; t++) {
            rowtmp_[out->idx[t]] = static_cast<double>(out->val[t]);
          }
        }
        if (j < n_) {
          const int64_t bb = w_->colbeg[j], e = bb + w_->colcnt[j];
          for (int64_t t = bb; t < e; t++) prod += rowtmp_[w_->colind[t]] * w_->colval[t];
        } else {
          prod = rowtmp_[j - n_];
        }
        // Restores the all-zero state of rowtmp_, which the next sparse row relies on.
        if (out->count < 0) {
          std::fill(rowtmp_.begin(), rowtmp_.end(), 0.0);
        } else {
          for (int32_t t = 0; t < out->count; t++) rowtmp_[out->idx[t]] = 0;
        }
        xoclearvec(&vw.col2in, m_);
        xoclearvec(&vw.col2out, m_);
        if (std::fabs(qp - prod) > std::min(std::fabs(qp), std::fabs(prod)) * bigtol) {
          refusals_++;
          list_[written++] = j;
          // Refusals with ten or more updates are not held against the candidate, as the aged
          // factor is the likelier cause.
          if (f->updcount <= 9) retries_[j]++;
          // With no updates the factor is already fresh and refactoring would gain nothing, so the
          // candidate just waits for the next pass.
          if (f->updcount > 0) {
            // An inaccurate factor: a fresh one for the next candidates.
            xopushbatchreset(&bq_, 0, nullptr);
            xoclearvec(&vw.colin, m_);
            xoclearvec(&vw.colout, m_);
            w_->request = 10;
            bool ab = false;
            rc = factorstep(&ab);
            if (rc != 0) return rc;
            if (ab) {
              abandon = true;
              break;
            }
            w_->request = 0;
            f = factor();
            rc = basicvalues();
            if (rc != 0) return rc;
          }
          continue;
        }
      }
      // Accepted: j becomes basic at p, k leaves at the bound it reached.
      w_->iters += 1;
      pushes++;
      // Must see q_ and qidx_ of this pivot before they are replaced, as the remaining slots of
      // the batch were solved for the basis before the exchange.
      if (slot >= 0) xopushslotpivot(&bq_, slot, p, qp, down ? 1 : 0, q_, qidx_);
      int32_t kst = leavelower ? VSTAT_LOWER : VSTAT_UPPER;
      if (upper(k) - lower(k) <= w_->fixtol) kst = VSTAT_FIXED;
      for (int32_t i : qidx_) {
        // Position p is left out because it changes its variable; it is classified after
        // basishead[p] names j.
        if (i == p) continue;
        xb_[i] -= delta * q_[i];
        reclass(i);
      }
      xb_[p] = xj + delta;
      // The residual: j leaves the nonbasic sum, k enters it at its bound.
      if (j < n_) {
        const int64_t bb = w_->colbeg[j], e = bb + w_->colcnt[j];
        // Uses the old value xj, the amount with which the column was in the nonbasic sum. For xj
        // = 3 and coefficient 2 the row gets 6 back.
        for (int64_t t = bb; t < e; t++) resid_[w_->colind[t]] += w_->colval[t] * xj;
      } else {
        resid_[j - n_] += xj;
      }
      P_[k] = target;
      // A leaving slack stops at 0, and a zero value adds nothing to the residual.
      if (k < n_ && target != 0) {
        const int64_t bb = w_->colbeg[k], e = bb + w_->colcnt[k];
        for (int64_t t = bb; t < e; t++) resid_[w_->colind[t]] -= w_->colval[t] * target;
      }
      // The status of a basic variable is its position, so vstat and basishead must stay inverse
      // to each other.
      w_->vstat[j] = p;
      f->basishead[p] = j;
      w_->vstat[k] = kst;
      reclass(p);
      if (passmarking) {
        // Without a factor update: later candidates touching the rows of this pivot row wait.
        spxwidth<T> &vw = spxwidthof<T>(w_);
        luvec<T> *in = &vw.col2in;
        luvec<T> *out = &vw.col2out;
        xoclearvec(in, m_);
        xoclearvec(out, m_);
        in->idx[0] = p;
        in->val[0] = 1;
        in->count = 1;
        lubtran(f, in, out, wc_);
        out = &vw.col2out;
        // A dense row would have to mark practically every row, so the rest of the list is carried
        // over unread and the pass ends.
        if (out->count < 0) {
          xopushbatchreset(&bq_, 1, marks_.data());
          for (int32_t t = pos + 1; t < passlen; t++) list_[written++] = list_[t];
          endpass = true;
        } else {
          for (int32_t t = 0; t < out->count; t++) marks_[out->idx[t]] = 1;
        }
        xoclearvec(&vw.col2in, m_);
        xoclearvec(&vw.col2out, m_);
        xoclearvec(&vw.colin, m_);
        xoclearvec(&vw.colout, m_);
        continue;
      }
      // Factor update (or refactorization) for the exchange.
      spxwidth<T> &vw = spxwidthof<T>(w_);
      luvec<T> &out = vw.colout;
      // The pivot entry is taken out of the column, as it is handed over separately in colpivot.
      // In sparse form the last entry fills the gap, so the index order is not preserved.
      if (out.count < 0) {
        out.val[p] = 0;
      } else {
        for (int32_t t = 0; t < out.count; t++) {
          if (out.idx[t] != p) continue;
          out.idx[t] = out.idx[out.count - 1];
          out.val[t] = out.val[out.count - 1];
          out.count--;
          break;
        }
      }
      w_->leaverow = p;
      w_->entervar = j;
      w_->colpivot = qp;
      // An open request is left alone. Otherwise the usual test decides, and earlier trouble or
      // repeated refusals force a refactorization once the updates exceed sqrtish.
      if (w_->request == 0) {
        spxrefactortest(f->updcount, f->updlimit, f->lnz, f->unz, m_, f->spikennz, f->netanz,
                        w_->sqrtish, w_, wc_);
        if ((w_->numtrouble > 0 || refusals_ > 1) && f->updcount > w_->sqrtish) {
          w_->request = 10;
        }
      }
      // Read before the factor step, so that the later branch knows what was asked for.
      const bool refactoring = w_->request != 0;
      bool ab = false;
      rc = factorstep(&ab);
      // Reset before any return, so that no later factor step takes this exchange for its own.
      w_->leaverow = -1;
      w_->entervar = -1;
      xoclearvec(&vw.colin, m_);
      xoclearvec(&vw.colout, m_);
      if (rc != 0) return rc;
      if (ab) {
        abandon = true;
        break;
      }
      f = factor();
      if (refactoring || f->updcount == 0) {
        // The batch was solved with the replaced factor.
        xopushbatchreset(&bq_, 0, nullptr);
        // The stepwise updates of xb_ collect rounding; a new factor is the chance to recompute
        // the values from the residual.
        rc = basicvalues();
        if (rc != 0) return rc;
        refusals_ = 0;
        report(0, static_cast<double>(passlen - pos - 1 + written));
        if (st_->startstatus == ZLV_OPTIMAL && pinf_ > 1e10 && st_->lastattempt == 0) {
          abandon = true;
          break;
        }
        w_->request = 0;
      }
      if (f->updcount >= checkpoint) {
        int32_t interval = CHECKINTERVAL;
        spxcheckbasiccol<T>(w_, j, &interval, wc_);
        if (w_->status == ZLV_NUMERIC) {
          w_->status = SPX_RUNNING;
          abandon = true;
          break;
        }
        // The check may change the interval: at 50 updates and an interval of 50 the next check
        // falls at 100.
        checkpoint = f->updcount + interval;
        if (w_->request != 0) {
          xopushbatchreset(&bq_, 0, nullptr);
          rc = factorstep(&ab);
          if (rc != 0) return rc;
          if (ab) {
            abandon = true;
            break;
          }
          w_->request = 0;
          f = factor();
          rc = basicvalues();
          if (rc != 0) return rc;
          // The check itself demanded this refactorization, so the next one comes sooner than
          // usual, after 20 updates.
          checkpoint = f->updcount + 20;
        }
      }
    }
    if (abandon) break;
    list_.resize(static_cast<size_t>(written));
    // A marking pass without a push is followed by a plain one, since marks or retries may have
    // held candidates back. A plain pass without a push ends the loop, as repeating it would bring
    // no progress.
    if (pushes == 0) {
      if (list_.empty() || !marking) break;
      marking = false;
    } else {
      // Once switched off, marking stays off. For 10000 rows it survives only while a pass makes
      // at least 100 pushes.
      marking = marking && static_cast<double>(pushes) >= std::sqrt(static_cast<double>(m_));
    }
    // Needed after a marking pass above all: its pivots changed basishead but not the factor, so
    // the two match again only after this step.
    w_->request = 10;
    bool ab = false;
    rc = factorstep(&ab);
    if (rc != 0) return rc;
    if (ab) break;
    w_->request = 0;
    f = factor();
    rc = basicvalues();
    if (rc != 0) return rc;
    report(0, static_cast<double>(list_.size()));
    if (st_->startstatus == ZLV_OPTIMAL && pinf_ > 1e10 && st_->lastattempt == 0) {
      abandon = true;
      break;
    }
  }

  // Finish.
  swstopat(&st_->timing->primalpush, &wc_->work);
  if (abandon) {
    st_->abandon = 1;
    st_->remaining = static_cast<int>(list_.size());
    return 0;
  }
  f = factor();
  if (first_ != 0) {
    // During the loop the basic values live in xb_ by position; here they are written back by
    // variable.
    for (int32_t p = 0; p < m_; p++) P_[f->basishead[p]] = xb_[p];
  }
  classifyall();
  report(1, static_cast<double>(list_.size()));
  if (spxkappasel(w_->model, &st_->kappa, wc_) != 0) st_->kappa = 0;
  const double k = st_->kappa;
  const double wt = st_->startstatus == ZLV_OPTIMAL ? pinf_ : 1.0;
  // Same limits as at the start, now on the final basis, because the pivots may have worsened its
  // condition.
  if ((st_->lastattempt == 0 && (k > 1e14 || wt > 1e10 || wt * k > 1e16)) || k > 1e30) {
    st_->abandon = 1;
  }
  const int32_t R = 0 + static_cast<int32_t>(list_.size());
  if (R == 0) {
    st_->remaining = 0;
    return 0;
  }
  bool anyfree = false;
  for (int32_t v : list_) {
    if (v < n_ && lower(v) <= -inf_ && upper(v) >= inf_) anyfree = true;
  }
  const int32_t t = w_->sqrtish;
  // With sqrtish = 100 the limit is 10; with 50 the quotient 5 is below 6 and the limit stays at
  // 5.
  const double limit = std::max(5.0, t / 10 >= 6 ? static_cast<double>(t / 10) : 0.0);
  // A free variable has no bound to be put on, so the leftovers stay superbasic. The negative
  // count tells the caller so, and nonbasic columns are set exactly on their bounds.
  if (anyfree || (st_->crossover == -1 && R < limit)) {
    for (int32_t v = 0; v < n_; v++) {
      if (w_->vstat[v] == VSTAT_LOWER) P_[v] = lower(v);
      if (w_->vstat[v] == VSTAT_UPPER) P_[v] = upper(v);
    }
    st_->remaining = -R;
    return 0;
  }
  for (int32_t v : list_) {
    if (w_->vstat[v] != VSTAT_FREE) continue;
    if (v >= n_) {
      w_->vstat[v] = VSTAT_LOWER;
      continue;
    }
    // The nearer bound decides: with bounds 0 and 10, a value of 3 gives 10 > 6 and so the lower
    // one, 7 gives the upper one, and the midpoint 5 also goes to the upper.
    w_->vstat[v] = lower(v) + upper(v) > 2 * P_[v] ? VSTAT_LOWER : VSTAT_UPPER;
  }
  st_->remaining = R;
  return 0;
}

}  // namespace

template <typename T>
int xoprimalpush(spxwork *work, xopushstate *st, double *x, double *s, int runsfirst,
                 double feastol, workctr *wc) {
  primalpush<T> push(work, st, x, s, runsfirst, feastol, wc);
  return push.run();
}

// The template body is in this source, so other sources can link only against the two precisions
// instantiated here.
template int xoprimalpush<double>(spxwork *, xopushstate *, double *, double *, int, double,
                                  workctr *);
template int xoprimalpush<long double>(spxwork *, xopushstate *, double *, double *, int, double,
                                       workctr *);

}  // namespace zelvon
