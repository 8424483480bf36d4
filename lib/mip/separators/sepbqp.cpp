// BQP and PSD cuts: the product graph of the point, its triangles and their growth into larger
// sets, the clique inequalities of those sets and the selection of what is filed.
#include "mip/separators/sepbqp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numeric>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutrowstore.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {
// Maps bounded columns to y in [0, 1] at the given point and looks for pairs whose product yi yj
// breaks the rows of the cut row store that bound it. A call to sepbqp builds one bqpsep. Its run
// method ranks columns by fractionality, turns store rows into edges and passes seeds to seed,
// which forms triangles from edges and cliques; triangle scores them with bqpbestswitch and may
// enlarge them in growset. Inequalities go back to x through the accumulator acc_ into cands_,
// from which select files cuts. Mark arrays are reused between steps, so their users must clear
// what they set.
constexpr int32_t TYPE_BQP = 25;
}  // namespace

// Adds factor times the expression cK x_K + cI x_I + cJ x_J + d, with which a store row bounds the
// product x_I x_J. The constant part gathers in con and reaches the right-hand side in emit.
void bqpacc::product(const cutrowstore *st, int32_t row, double factor) {
  if (std::fabs(st->cK[row]) > 1e-13) add(st->K[row], factor * st->cK[row]);
  if (std::fabs(st->cI[row]) > 1e-13) add(st->I[row], factor * st->cI[row]);
  if (std::fabs(st->cJ[row]) > 1e-13) add(st->J[row], factor * st->cJ[row]);
  con += factor * st->d[row];
}

// Turns the accumulated sum into a cut and appends it if the point violates it by at least
// minviol; returns 1 then, else 0. Whatever the result, val, in, list and con are reset, so the
// next cut can start on the same accumulator.
int bqpacc::emit(const double *x, const double *lb, const double *ub, double rhs, int32_t type,
                 double minviol, std::vector<bqpcut> *out) {
  std::sort(list.begin(), list.end());
  bqpcut cut;
  cut.type = type;
  cut.rhs = rhs - con;
  double act = 0.0;
  bool finite = std::isfinite(cut.rhs);
  for (int32_t c : list) {
    const double v = val[c];
    val[c] = 0.0;
    in[c] = 0;
    if (!(std::fabs(v) > 1e-13)) continue;
    // An infinite coefficient is noted here and acted on after the loop, because the remaining
    // columns still have to be reset.
    if (!std::isfinite(v)) finite = false;
    // A fixed column is a constant and moves to the right: with x fixed at 2, 3 x + z <= 10
    // becomes z <= 4.
    if (ub[c] - lb[c] <= 1e-13) {
      cut.rhs -= lb[c] * v;
      continue;
    }
    cut.ind.push_back(c);
    cut.val.push_back(v);
    act += v * x[c];
  }
  list.clear();
  con = 0.0;
  if (!finite || !std::isfinite(cut.rhs) || cut.ind.empty()) return 0;
  // Written as a negated comparison so that a NaN activity is rejected too.
  if (!(act - cut.rhs >= minviol)) return 0;
  out->push_back(std::move(cut));
  return 1;
}

namespace {

// Bounds [L, U] of the normalised product of pair (i, j) of a set with values y.
void pairbounds(const bqppair &pr, double yi, double yj, double *L, double *U) {
  // Codes -1 to -4 are the clique relations 1 to 4 negated and give the product exactly: yi = 0.7
  // and yj = 0.6 yield 0, 0.7, 0.6 and 0.3. Code -5 leaves the plain range of a product of two
  // values in [0, 1].
  switch (pr.code) {
    case -1: *L = *U = 0.0; return;
    case -2: *L = *U = yi; return;
    case -3: *L = *U = yj; return;
    case -4: *L = *U = yi + yj - 1.0; return;
    case -5: *L = 0.0; *U = 1.0; return;
    default: break;
  }
  if (pr.dir == '<') {
    *L = 0.0;
    *U = pr.Y;
  } else if (pr.dir == '>') {
    *L = pr.Y;
    *U = 1.0;
  } else {
    *L = *U = pr.Y;
  }
}

}  // namespace

// Searches for the switching (mask bit k replaces y[k] by 1 - y[k]) and the alpha that most
// violate alpha * S - (sum of pair products) <= alpha * (alpha + 1) / 2, S being the sum of the
// switched values. Products enter at their upper bounds, which can only weaken the inequality, so
// it stays valid. Mask 0 is evaluated in any case, and the returned violation may be negative.
void bqpbestswitch(int32_t n, const double *y, const char *binary, const bqppair *pairs,
                   uint32_t *mask, int32_t *alpha, double *violation, double *units) {
  const int32_t np = n * (n - 1) / 2;
  std::vector<double> L(static_cast<size_t>(np)), U(static_cast<size_t>(np));
  // If yi yj lies within [L, U] for all pairs, no switching can be violated: rounding the columns
  // independently to 1 with probability y has pair expectations yi yj, and the inequality holds
  // for each rounding. The search over masks is then skipped.
  bool outside = false;
  for (int32_t j = 1; j < n; ++j) {
    for (int32_t i = 0; i < j; ++i) {
      const int32_t p = bqppairat(i, j);
      pairbounds(pairs[p], y[i], y[j], &L[p], &U[p]);
      const double v = y[i] * y[j];
      if (v < L[p] - 1e-6 || v > U[p] + 1e-6) outside = true;
    }
  }
  *units += 4.0 * n + 5.0 * np;
  // S is at most n, so for sets of up to ten columns the limit 10 does not bind; one column that
  // is not binary holds alpha at 1.
  int32_t amax = 10;
  for (int32_t k = 0; k < n; ++k) {
    if (binary[k] == 0) amax = 1;
  }
  // Products of switched values are (1 - yi) yj = yj - Y and (1 - yi)(1 - yj) = 1 - yi - yj + Y.
  // The first is largest at Y = L, the second at Y = U, hence L for mixed pairs and U for the
  // others.
  auto eval = [&](uint32_t m, int32_t *a) {
    double S = 0.0;
    for (int32_t k = 0; k < n; ++k) S += (m >> k & 1u) != 0 ? 1.0 - y[k] : y[k];
    double sum = 0.0;
    for (int32_t j = 1; j < n; ++j) {
      const bool cj = (m >> j & 1u) != 0;
      for (int32_t i = 0; i < j; ++i) {
        const bool ci = (m >> i & 1u) != 0;
        const int32_t p = bqppairat(i, j);
        if (!ci && !cj) {
          sum += U[p];
        } else if (ci && !cj) {
          sum += y[j] - L[p];
        } else if (!ci && cj) {
          sum += y[i] - L[p];
        } else {
          sum += 1.0 - y[i] - y[j] + U[p];
        }
      }
    }
    *units += 4.0 * n + 6.0 * np;
    *a = S <= 2.0 ? 1 : std::min<int32_t>(static_cast<int32_t>(std::floor(S - 1e-6)), amax);
    if (*a < 1) *a = 1;
    // Going from alpha to alpha + 1 gains S - (alpha + 1), so rounding S down is best: S = 3.4
    // gives 3 * 3.4 - 6 = 4.2 with alpha 3, against 3.8 with 2 and 3.6 with 4. Three columns at
    // 0.5 whose products are 0 have S = 1.5, alpha 1 and violation 0.5.
    return *a * S - (*a * (*a + 1) / 2.0 + sum);
  };
  uint32_t best = 0;
  int32_t ba = 1;
  double bv = eval(0, &ba);
  auto tryit = [&](uint32_t m) {
    int32_t a = 1;
    const double v = eval(m, &a);
    // On ties the earlier mask stays, so an unswitched set wins over an equally good switched one.
    if (v > bv) {
      bv = v;
      best = m;
      ba = a;
    }
  };
  // Gray code walk: steps 1, 2, 3 flip bits 0, 1, 0, so with 2^k patterns each combination of the
  // k lowest bits is met once, one flip apart. The start is taken by value, since tryit changes
  // best during the walk.
  auto graywalk = [&](uint32_t from, int32_t patterns) {
    uint32_t cur = from;
    for (int32_t t = 1; t < patterns; ++t) {
      cur ^= 1u << std::countr_zero(static_cast<uint32_t>(t));
      tryit(cur);
    }
  };
  if (outside) {
    if (n > 5) {
      std::vector<double> gain(static_cast<size_t>(n));
      for (int32_t k = 0; k < n; ++k) {
        // Change of the violation at alpha 1 when column k alone is switched from mask 0: S moves
        // by 1 - 2 y[k], and each pair term moves from U to y[j] - L. It serves just to order the
        // flips below.
        double g = 1.0 - 2.0 * y[k];
        for (int32_t j = 0; j < n; ++j) {
          if (j == k) continue;
          const int32_t p = j < k ? bqppairat(j, k) : bqppairat(k, j);
          g += L[p] + U[p] - y[j];
        }
        gain[k] = g;
      }
      std::vector<int32_t> order(static_cast<size_t>(n));
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(),
                       [&](int32_t a, int32_t b) { return gain[a] > gain[b]; });
      // Flips are applied to the best mask so far, so accepted ones accumulate. The 16
      // combinations of the four lowest bits around the result follow, which for n = 10 replaces a
      // search of 1024 masks.
      for (int32_t k : order) tryit(best ^ (1u << k));
      graywalk(best, 16);
    } else {
      // For three columns and alpha 1 a mask and its complement have the same violation: switching
      // i, or j and k, both give Lij + Lik - Ujk - yi. The masks 0, 1, 3, 2 therefore stand for
      // all eight. Sets of four or five columns are enumerated in full.
      graywalk(0, n == 3 ? 4 : 1 << n);
    }
  }
  *mask = best;
  *alpha = ba;
  *violation = bv;
}

// Writes the inequality picked by bqpbestswitch in x. Coefficients of y gather in coef and
// constants of the left side in t; then y = (x - lb) / (ub - lb) is substituted. The n columns
// must have ub > lb, because the code divides by the range.
void bqpcliquecut(const cutrowstore *st, const double *x, const double *lb, const double *ub,
                  int32_t n, const int32_t *cols, const bqppair *pairs, uint32_t mask,
                  int32_t alpha, bqpacc *acc, std::vector<bqpcut> *out, double *units) {
  std::vector<double> coef(static_cast<size_t>(n));
  double t = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const bool ck = (mask >> k & 1u) != 0;
    // A switched column contributes alpha * (1 - y), so its coefficient is -alpha and t takes the
    // constant alpha.
    coef[k] = ck ? -alpha : alpha;
    if (ck) t += alpha;
  }
  struct kept {
    int32_t i, j, row;
    double w;
  };
  std::vector<kept> products;
  for (int32_t j = 1; j < n; ++j) {
    for (int32_t i = 0; i < j; ++i) {
      const bool ci = (mask >> i & 1u) != 0;
      const bool cj = (mask >> j & 1u) != 0;
      // w is the coefficient that Y itself keeps: -1 when both or neither column is switched, +1
      // when one is, as -(yj - Y) = Y - yj.
      double w = -1.0;
      if (ci != cj) {
        w = 1.0;
        coef[ci ? j : i] -= 1.0;
      } else if (ci) {
        coef[i] += 1.0;
        coef[j] += 1.0;
        t -= 1.0;
      }
      const bqppair &pr = pairs[bqppairat(i, j)];
      *units += 4.0;
      // The clique relations replace Y by a linear expression and need no store row. For code -4
      // and w = -1, the term -Y becomes 1 - yi - yj: both coefficients drop by 1 and t rises by 1.
      switch (pr.code) {
        case -1: continue;
        case -2: coef[i] += w; continue;
        case -3: coef[j] += w; continue;
        case -4:
          coef[i] += w;
          coef[j] += w;
          t -= w;
          continue;
        // With nothing known but 0 <= Y <= 1, w Y is at least min(0, w), and that constant takes
        // its place.
        case -5: t += std::min(0.0, w); continue;
        default: break;
      }
      // The product's side that bounds w Y from below keeps the inequality valid; without one
      // the term is bounded by 0 <= Y <= 1.
      if (pr.dir == '=' || (pr.dir == '<' && w <= 0) || (pr.dir == '>' && w >= 0)) {
        products.push_back({i, j, pr.row, w});
      } else if (pr.dir == '>') {
        t += w;
      }
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    const double c = coef[k];
    if (c == 0.0) continue;
    const int32_t col = cols[k];
    const double R = ub[col] - lb[col];
    // For bounds [2, 6] and c = 1 this adds 0.25 x, and t drops by 0.5.
    acc->add(col, c / R);
    t -= c * lb[col] / R;
  }
  for (const kept &q : products) {
    const int32_t ci = cols[q.i], cj = cols[q.j];
    // Inverts the scaling of normproduct: Y = (P - lj xi - li xj + li lj) / (Ri Rj), where P is
    // the expression of the store row that product adds.
    const double W = q.w / ((ub[ci] - lb[ci]) * (ub[cj] - lb[cj]));
    acc->add(ci, -W * lb[cj]);
    acc->add(cj, -W * lb[ci]);
    t += W * lb[ci] * lb[cj];
    acc->product(st, q.row, W);
  }
  *units += 5.0 * (n + static_cast<double>(products.size()));
  // t belongs to the left side, so it is subtracted from the right; emit does the same with the
  // constants gathered from the store rows.
  acc->emit(x, lb, ub, alpha * (alpha + 1) / 2.0 - t, TYPE_BQP, 1e-4, out);
}

namespace {

// A wider column gets key -1 in run, which ranks it last and keeps it from being a seed.
constexpr double RANGEMAX = 1e4;
// Columns with a bound at or beyond this magnitude take no part.
constexpr double BIGBOUND = 1e20;
// Ten members mean 45 pairs, and the switching fits easily into the 32 bits of a mask.
constexpr int32_t MAXSET = 10;
// A seed ends once it has added more candidates than this, that is, at 100.
constexpr int32_t SEEDCUTS = 99;
// A column is marked FIXED in both mark arrays: clique queries and the set growth skip it.
constexpr int32_t FIXED = 7;

// One store row read as a relation between two nodes. The lower node is not stored; it follows
// from the position in edges_ through start_. viol is how far yi yj breaks the row at the point,
// negative when the row has slack.
struct edge {
  int32_t second;
  char dir;
  double Y;
  double viol;
  int32_t row;
};

// Serves a single call. The point, the bounds and the row store are held by pointer and must stay
// as they are while run works. The order inside run matters: edges_ is final before buildreverse,
// and growset needs the reverse lists.
class bqpsep {
 public:
  bqpsep(mipsearch *s, const double *x, bool bqp, bool psd, int32_t bqplevel, int32_t psdlevel,
         int32_t *count, workctr *work)
      : s_(s), x_(x), bqp_(bqp), psd_(psd), grow_(bqplevel > 1 || psdlevel > 1), count_(count),
        work_(work), p_(s->prob), lb_(mipcurlb(s)), ub_(mipcurub(s)), st_(s->rowstore),
        tab_(s->cliques), acc_(s->prob.n) {}

  int run() {
    const int32_t n = p_.n;
    if (cutrowstorecount(st_) < 3) return 0;
    const double rate = work_ != nullptr && work_->rate > 0.0 ? work_->rate : 1.0;
    // The search's total work and what this separator spent of it so far, its running call
    // included (the sweep times the call on the separator's stopwatch), over the searches of
    // the solve.
    const double total = mipsumtimer(s_, -1, work_) / rate;
    const double spent = mipsumcounter(s_, SEPSLOT_BQP, work_) / rate;
    // With total 2e9 and spent 1e9 the budget is 4e8 and the call goes on; with spent 1.35e9 it
    // would be 5e7, below the limit of the next line.
    budget_ = 0.2 * total + 1e9 - spent;
    if (budget_ < 1e8) return 0;
    work0_ = work_ != nullptr ? work_->work : 0.0;
    rate_ = rate;
    // Candidate products: the store's rows over two distinct bounded columns (for two binaries
    // only the literal products).
    struct cand {
      int32_t lo, hi, row;
    };
    std::vector<cand> cands;
    auto range = [&](int32_t c) { return ub_[c] - lb_[c]; };
    auto bounded = [&](int32_t c) { return std::fabs(lb_[c]) < BIGBOUND && std::fabs(ub_[c]) < BIGBOUND; };
    y_.assign(static_cast<size_t>(n), 0.0);
    std::vector<double> key(static_cast<size_t>(n));
    for (int32_t c = 0; c < n; ++c) {
      const double l = lb_[c], u = ub_[c];
      const double v = std::min(std::max(x_[c], l), u);
      y_[c] = bounded(c) ? (v - l) / std::max(u - l, 1e-13) : 0.0;
      // The key is the distance of y to the nearer bound: 0.5 ranks highest, a column at a bound
      // gets 0.
      key[c] = u - l <= RANGEMAX ? std::min(y_[c], 1.0 - y_[c]) : -1.0;
    }
    units_ += 3.0 * n;
    colof_.resize(static_cast<size_t>(n));
    std::iota(colof_.begin(), colof_.end(), 0);
    std::stable_sort(colof_.begin(), colof_.end(), [&](int32_t a, int32_t b) { return key[a] > key[b]; });
    nodeof_.resize(static_cast<size_t>(n));
    // Nodes are ranks and columns are problem indices; colof_ and nodeof_ are inverse to each
    // other, with node 0 the most fractional column. Edges, back_ and tried_ use nodes, while y_
    // and the mark arrays use columns.
    for (int32_t v = 0; v < n; ++v) nodeof_[colof_[v]] = v;
    keynode_.resize(static_cast<size_t>(n));
    for (int32_t v = 0; v < n; ++v) keynode_[v] = key[colof_[v]];
    for (int32_t q = 0; q < st_->count; ++q) {
      const int32_t i = st_->I[q], j = st_->J[q];
      units_ += 10.0;
      if (i == j || !bounded(i) || !bounded(j)) continue;
      if (!(range(i) > 1e-6 && range(i) <= RANGEMAX) || !(range(j) > 1e-6)) continue;
      if (p_.vtype[i] == 'B' && p_.vtype[j] == 'B') {
        const double b = st_->cI[q], c = st_->cJ[q], d = st_->d[q];
        auto near = [](double a, double t) { return std::fabs(a - t) <= 1e-13; };
        // The four patterns are xi xj written as u, xj + u, xi + u and xi + xj - 1 + u, where u is
        // the K term. For example, z = xi (1 - xj) gives xi xj = xi - z, the third pattern.
        const bool literal = (near(b, 0) && near(c, 0) && near(d, 0)) ||
                             (near(b, 0) && near(c, 1) && near(d, 0)) ||
                             (near(b, 1) && near(c, 0) && near(d, 0)) ||
                             (near(b, 1) && near(c, 1) && near(d, -1));
        if (!literal) continue;
      }
      const int32_t a = nodeof_[i], b = nodeof_[j];
      cands.push_back({std::min(a, b), std::max(a, b), q});
    }
    if (cands.empty()) return 0;
    std::stable_sort(cands.begin(), cands.end(), [](const cand &a, const cand &b) {
      return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
    });
    // Edges: one per node pair, the most violated candidate (equalities slightly preferred);
    // a lower bound above an upper bound of the same pair at the point gives a cut at once.
    touched_.assign(static_cast<size_t>(n), 0);
    start_.assign(static_cast<size_t>(n) + 1, 0);
    edges_.clear();
    int32_t keptlo = -1, kepthi = -1;
    double keptscore = 0.0;
    for (const cand &c : cands) {
      units_ += 12.0;
      edge e;
      e.second = c.hi;
      e.dir = st_->sense[c.row];
      e.row = c.row;
      e.Y = normproduct(c.row);
      const double d = y_[colof_[c.lo]] * y_[colof_[c.hi]] - e.Y;
      // Positive means violated: for '<' when yi yj lies above Y, for '>' when it lies below, for
      // '=' on either side.
      e.viol = e.dir == '<' ? d : (e.dir == '>' ? -d : std::fabs(d));
      if (e.viol < -0.1) continue;
      if (e.viol > 1e-6) touched_[c.lo] = touched_[c.hi] = 1;
      // An equality violated by 0.2 scores 0.201 and so beats an inequality violated by 0.2005.
      const double score = e.viol + (e.dir == '=' ? 0.001 : 0.0);
      if (c.lo == keptlo && c.hi == kepthi) {
        edge &K = edges_.back();
        // Compared before K may be overwritten, since the losing row of a pair is not kept.
        if (bqp_) conflictcut(K, e);
        if (score > keptscore) {
          K = e;
          keptscore = score;
        }
        continue;
      }
      edges_.push_back(e);
      // Counts are stored one place up, so the running sum below turns start_[v] into the first
      // edge of v. This relies on the candidates being sorted by their lower node.
      ++start_[c.lo + 1];
      keptlo = c.lo;
      kepthi = c.hi;
      keptscore = score;
    }
    for (int32_t v = 0; v < n; ++v) start_[v + 1] += start_[v];
    // Nodes that keep their edges: touched ones and fractional binaries.
    {
      std::vector<char> keep(static_cast<size_t>(n), 0);
      for (int32_t v = 0; v < n; ++v) {
        const int32_t c = colof_[v];
        keep[v] = touched_[v] != 0 ||
                  (p_.vtype[c] == 'B' && x_[c] - std::floor(x_[c] + 1e-6) > 1e-6);
      }
      compact([&](int32_t v, const edge &) { return keep[v] != 0; });
    }
    if (psd_) {
      // Two-column PSD cuts; an edge that gave one is left out of the triangles.
      compact([&](int32_t v, const edge &e) {
        if (!(e.viol > 1e-6)) return true;
        const int32_t cols[2] = {colof_[v], colof_[e.second]};
        bqppair pr;
        pr.code = 0;
        pr.row = e.row;
        pr.dir = e.dir;
        pr.Y = e.Y;
        return seppsdcut(st_, x_, lb_, ub_, 2, cols, &pr, &acc_, &cands_, &units_) == 0;
      });
    }
    std::vector<int32_t> seeds;
    for (int32_t v = 0; v < n; ++v) {
      // Seeds come out in node order, so the budget goes to the most fractional columns first.
      if (keynode_[v] > 1e-6 && start_[v + 1] > start_[v]) seeds.push_back(v);
    }
    if (seeds.empty()) return 0;
    buildreverse();
    mark1_.assign(static_cast<size_t>(n), 0);
    mark2_.assign(static_cast<size_t>(n), 0);
    for (int32_t c = 0; c < n; ++c) {
      if (ub_[c] - lb_[c] <= 1e-10) mark1_[c] = mark2_[c] = FIXED;
    }
    if (tab_ != nullptr) {
      seedmarks_.mark.assign(static_cast<size_t>(tab_->count), 0);
      growmarks_.mark.assign(static_cast<size_t>(tab_->count), 0);
    }
    // Edge index by node, -1 for no edge: back_ for the current seed, wback_ for the node growset
    // is testing. Both are set back to -1 after use.
    back_.assign(static_cast<size_t>(n), -1);
    wback_.assign(static_cast<size_t>(n), -1);
    mark3_.assign(static_cast<size_t>(n), 0);
    for (int32_t c = 0; c < n; ++c) {
      if (mark1_[c] == FIXED) mark3_[c] = FIXED;
    }
    tried_.assign(static_cast<size_t>(n), -1);
    inset_.assign(static_cast<size_t>(n), 0);
    // True if the rows of the problem contain nothing but binary columns; triangle then lets a
    // violated triangle grow even at the basic level.
    bool binrows = true;
    for (int32_t i = 0; i < p_.m && binrows; ++i) {
      for (int64_t e = p_.rbeg[i]; e < p_.rbeg[i + 1]; ++e) {
        if (p_.vtype[p_.rind[e]] != 'B') {
          binrows = false;
          break;
        }
      }
    }
    units_ += static_cast<double>(p_.nnz);
    binrows_ = binrows;
    const mipsearch *main = s_->main != nullptr ? s_->main : s_;
    restarted_ = main->restartsdone > 0;
    for (int32_t sd : seeds) {
      if (over()) break;
      if (mipcheckstop(s_, work_) != MIP_RUNNING) {
        // Also makes over() true. The candidates found so far are still passed to select.
        stopped_ = true;
        break;
      }
      seed(sd);
    }
    return select();
  }

 private:
  // The search's work spent in this call (its own units and what the calls it made charged)
  // against the budget, and the search's stop test.
  double used() const {
    // units_ is this object's own count; what called routines charged to work_ is divided by the
    // rate so that both are in the unit of the budget.
    double u = units_;
    if (work_ != nullptr) u += (work_->work - work0_) / rate_;
    return u;
  }
  bool over() const { return stopped_ || used() > budget_; }

  // Scales the row's value for the product in the way y_ scales columns. With xi = 1 in [0, 2], xj
  // = 2 in [1, 3] and P = 2, it returns (2 + 0 - 1 - 0) / 4 = 0.25, which equals yi yj = 0.5 *
  // 0.5, so that row is met exactly.
  double normproduct(int32_t row) const {
    const int32_t i = st_->I[row], j = st_->J[row];
    const double P = st_->cK[row] * x_[st_->K[row]] + st_->cI[row] * x_[i] + st_->cJ[row] * x_[j] +
                     st_->d[row];
    const double xi = std::min(std::max(x_[i], lb_[i]), ub_[i]);
    const double xj = std::min(std::max(x_[j], lb_[j]), ub_[j]);
    return (P + lb_[i] * lb_[j] - xi * lb_[j] - xj * lb_[i]) /
           ((ub_[i] - lb_[i]) * (ub_[j] - lb_[j]));
  }

  // K and N relate the same pair; a lower bound above an upper bound at the point.
  void conflictcut(const edge &K, const edge &N) {
    const edge *lo = nullptr;
    const edge *up = nullptr;
    if ((K.dir == '>' || K.dir == '=') && (N.dir == '<' || N.dir == '=') && K.Y - N.Y > 1e-4) {
      lo = &K;
      up = &N;
    } else if ((K.dir == '<' || K.dir == '=') && (N.dir == '>' || N.dir == '=') && N.Y - K.Y > 1e-4) {
      lo = &N;
      up = &K;
    }
    if (lo == nullptr) return;
    // P_lo <= xi xj <= P_up, so P_lo - P_up <= 0 holds without the product and is linear in x.
    acc_.product(st_, lo->row, 1.0);
    acc_.product(st_, up->row, -1.0);
    acc_.emit(x_, lb_, ub_, 0.0, TYPE_BQP, 1e-4, &cands_);
  }

  // Keeps the forward edges (first node v) for which keepit(v, e) holds, in order.
  template <class F>
  void compact(F &&keepit) {
    // Works in place: w does not overtake the edge being read, and the old end of v is fetched
    // before start_[v + 1] is overwritten. keepit runs once per edge in order, which matters
    // because the PSD filter files cuts while it decides.
    const int32_t n = p_.n;
    int32_t w = 0;
    int32_t from = 0;
    for (int32_t v = 0; v < n; ++v) {
      const int32_t end = start_[v + 1];
      start_[v] = w;
      for (int32_t e = from; e < end; ++e) {
        units_ += 5.0;
        if (keepit(v, edges_[e])) edges_[w++] = edges_[e];
      }
      from = end;
    }
    start_[n] = w;
    edges_.resize(static_cast<size_t>(w));
  }

  // Counting sort of the edges by their second node, giving growset the lower neighbours of a node
  // (rfirst_) and the edge leading there (redge_). The stored positions become stale if edges_ is
  // compacted again.
  void buildreverse() {
    const int32_t n = p_.n;
    rstart_.assign(static_cast<size_t>(n) + 1, 0);
    for (const edge &e : edges_) ++rstart_[e.second + 1];
    for (int32_t v = 0; v < n; ++v) rstart_[v + 1] += rstart_[v];
    rfirst_.assign(edges_.size(), 0);
    redge_.assign(edges_.size(), 0);
    std::vector<int32_t> fill(rstart_.begin(), rstart_.end() - 1);
    for (int32_t v = 0; v < n; ++v) {
      for (int32_t e = start_[v]; e < start_[v + 1]; ++e) {
        const int32_t q = fill[edges_[e].second]++;
        rfirst_[q] = v;
        redge_[q] = e;
      }
    }
    units_ += 3.0 * static_cast<double>(edges_.size());
  }

  bool binarycol(int32_t c) const { return p_.vtype[c] == 'B' && mark1_[c] != FIXED; }

  // Marks on the cliques: those of one column's literal 1, of its complement 2. The triangles
  // of a seed hold one set while the growth of a set uses the other.
  struct cliquemarks {
    std::vector<char> mark;
    std::vector<int32_t> marked;
  };

  // Marks the cliques of column c's literal with 1 and those of its complement with 2.
  void markcliques(cliquemarks &cm, int32_t c) {
    std::vector<char> &cmark_ = cm.mark;
    std::vector<int32_t> &marked_ = cm.marked;
    if (tab_ == nullptr || !binarycol(c)) return;
    for (int s = 0; s < 2; ++s) {
      const int32_t lit = s == 0 ? c : ~c;
      mipcliqueeach(tab_, lit, [&](int32_t k) {
        units_ += 2.0;
        // A clique that holds both literals of c keeps the first mark, 1.
        if (cmark_[k] == 0) {
          cmark_[k] = static_cast<char>(s + 1);
          marked_.push_back(k);
        }
        return true;
      });
    }
  }
  void unmarkcliques(cliquemarks &cm) {
    for (int32_t k : cm.marked) cm.mark[k] = 0;
    cm.marked.clear();
  }
  // The clique relation of the pair (marked column, column c) as 1 .. 4, 0 when none.
  int32_t cliquecode(const cliquemarks &cm, int32_t c) {
    const std::vector<char> &cmark_ = cm.mark;
    const std::vector<int32_t> &marked_ = cm.marked;
    if (tab_ == nullptr || !binarycol(c) || marked_.empty()) return 0;
    int32_t code = 0;
    for (int s = 0; s < 2 && code == 0; ++s) {
      const int32_t lit = s == 0 ? c : ~c;
      mipcliqueeach(tab_, lit, [&](int32_t k) {
        units_ += 2.0;
        // At most one literal of a clique is true. With b marked: b and c together give product 0
        // (code 1); b with the complement of c means b <= c, product b (2); the complement of b
        // with c gives product c (3); both complements mean at least one is 1, product b + c - 1
        // (4).
        if (cmark_[k] == 1) code = s == 0 ? 1 : 2;
        if (cmark_[k] == 2) code = s == 0 ? 3 : 4;
        return code == 0;
      });
    }
    return code;
  }
  // The same with the roles swapped: c first, the marked column second.
  static int32_t swapped(int32_t code) { return code == 2 ? 3 : (code == 3 ? 2 : code); }

  // Columns sharing a clique with a literal of column c, with the relation (c first) in mark,
  // appended to list.
  void cliquenbrs(int32_t c, std::vector<int32_t> &mark, std::vector<int32_t> *list) {
    if (tab_ == nullptr || !binarycol(c)) return;
    for (int s = 0; s < 2; ++s) {
      const int32_t lit = s == 0 ? c : ~c;
      mipcliqueeach(tab_, lit, [&](int32_t k) {
        for (int64_t t = tab_->beg[k]; t < tab_->beg[k + 1]; ++t) {
          units_ += 2.0;
          const int32_t m = tab_->members[t];
          const int32_t v = litcol(m);
          // The first relation found for a column stands, and the test also skips columns marked
          // FIXED. The caller has to clear mark for the columns in list.
          if (v == c || mark[v] != 0) continue;
          mark[v] = s == 0 ? (m >= 0 ? 1 : 2) : (m >= 0 ? 3 : 4);
          list->push_back(v);
        }
        // The budget is tested between cliques, so the current one is finished first.
        return !over();
      });
    }
  }

  int32_t cliquecount(int32_t c) {
    int32_t k = 0;
    if (tab_ == nullptr || !binarycol(c)) return 0;
    mipcliqueeach(tab_, c, [&](int32_t) { ++k; return true; });
    mipcliqueeach(tab_, ~c, [&](int32_t) { ++k; return true; });
    return k;
  }

  bqppair edgepair(int32_t e) const {
    bqppair pr;
    // The code is the position in edges_, so its sign tells an edge (0 or more) from a clique
    // relation.
    pr.code = e;
    pr.row = edges_[e].row;
    pr.dir = edges_[e].dir;
    pr.Y = edges_[e].Y;
    return pr;
  }

  // Tries the triangles that contain an edge (s, b). Third nodes come from three sources in turn:
  // forward edges of b, later edges of s, and columns sharing a clique with s. Marks set here are
  // cleared before returning.
  void seed(int32_t s) {
    const size_t before = cands_.size();
    const int32_t cs = colof_[s];
    for (int32_t e = start_[s]; e < start_[s + 1]; ++e) back_[edges_[e].second] = e;
    std::vector<int32_t> nbrs;
    cliquenbrs(cs, mark1_, &nbrs);
    bool full = false;
    for (int32_t e = start_[s]; e < start_[s + 1] && !full && !over(); ++e) {
      const int32_t b = edges_[e].second;
      const int32_t cb = colof_[b];
      auto done = [&]() { return cands_.size() - before > static_cast<size_t>(SEEDCUTS); };
      for (int32_t f = start_[b]; f < start_[b + 1] && !full; ++f) {
        const int32_t c = edges_[f].second;
        // c is joined to s as well, so the loop over the later edges of s would meet the same
        // triangle; the mark makes it skip that one.
        if (back_[c] >= 0) mark2_[colof_[c]] = 1;
        triangle(e, back_[c], f, mark1_[colof_[c]] == FIXED ? 0 : mark1_[colof_[c]], 0, s, b, c);
        full = done();
      }
      markcliques(seedmarks_, cb);
      // Starting after e keeps two edges of s from being paired twice.
      for (int32_t g = e + 1; g < start_[s + 1] && !full; ++g) {
        const int32_t d = edges_[g].second;
        if (mark2_[colof_[d]] == 1) {
          mark2_[colof_[d]] = 0;
          continue;
        }
        triangle(e, g, -1, 0, cliquecode(seedmarks_, colof_[d]), s, b, d);
        full = done();
      }
      for (size_t t = 0; t < nbrs.size() && !full; ++t) {
        const int32_t v = nbrs[t];
        const int32_t w = nodeof_[v];
        // Nodes with an edge from s, b among them, were handled by the loops above.
        if (w == s || back_[w] >= 0) continue;
        triangle(e, -1, -1, mark1_[v], cliquecode(seedmarks_, v), s, b, w);
        full = done();
      }
      unmarkcliques(seedmarks_);
      // Done marks of this edge's third nodes not met again.
      for (int32_t f = start_[b]; f < start_[b + 1]; ++f) {
        // When the cut limit ends the loops early, leftover marks would make a later edge of s
        // skip triangles that were not tried.
        const int32_t c = colof_[edges_[f].second];
        if (mark2_[c] == 1) mark2_[c] = 0;
      }
    }
    for (int32_t e = start_[s]; e < start_[s + 1]; ++e) back_[edges_[e].second] = -1;
    // FIXED survives this, as cliquenbrs does not list columns whose mark was already set.
    for (int32_t v : nbrs) mark1_[v] = 0;
  }

  bool pairviolated(const bqppair &pr, double yi, double yj) const {
    if (pr.code >= 0) return edges_[pr.code].viol > 1e-6;
    // A pair without an edge counts as violated once yi yj is clearly positive.
    return yi * yj > 1e-6;
  }

  // The triangle of nodes a, b, c: edge eab, the pair (a, c) by its clique relation cac (1 to
  // 4, 0 none) or the edge eac (-1 none), the pair (b, c) likewise.
  void triangle(int32_t eab, int32_t eac, int32_t ebc, int32_t cac, int32_t cbc, int32_t a,
                int32_t b, int32_t c) {
    units_ += 5.0;
    std::vector<int32_t> &mem = members_;
    std::vector<bqppair> &prs = pairs_;
    mem.assign({a, b, c});
    prs.assign(3, bqppair());
    prs[bqppairat(0, 1)] = edgepair(eab);
    auto code = [&](int32_t cq, int32_t e) {
      bqppair pr;
      if (cq != 0) {
        pr.code = -cq;
      } else if (e >= 0) {
        pr = edgepair(e);
      }
      return pr;
    };
    prs[bqppairat(0, 2)] = code(cac, eac);
    prs[bqppairat(1, 2)] = code(cbc, ebc);
    const double ya = y_[colof_[a]], yb = y_[colof_[b]], yc = y_[colof_[c]];
    const bool vab = pairviolated(prs[0], ya, yb);
    const bool vac = pairviolated(prs[1], ya, yc);
    const bool vbc = pairviolated(prs[2], yb, yc);
    // Goes on when at least two of the three pairs are violated; with ab alone, the last test
    // fails.
    if (!(vab || vac) || !(vab || vbc) || !(vac || vbc)) return;
    uint32_t mask = 0;
    int32_t alpha = 1;
    double viol = 0.0;
    yv_.assign({ya, yb, yc});
    binv_.assign({isbin(a), isbin(b), isbin(c)});
    // Without BQP cuts viol stays 0, and the set goes on to the PSD test.
    if (bqp_) bqpbestswitch(3, yv_.data(), binv_.data(), prs.data(), &mask, &alpha, &viol, &units_);
    int32_t bestn = 3;
    // At the basic level growth needs more than half of the budget left, and either a violated
    // triangle in an all-binary problem or an earlier restart.
    const bool extend =
        grow_ || (used() < 0.5 * budget_ && ((viol >= 1e-4 && binrows_) || restarted_));
    if (extend) growset(&bestn, &mask, &alpha, &viol);
    const int32_t n = static_cast<int32_t>(mem.size());
    cols_.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) cols_[k] = colof_[mem[k]];
    if (viol > 1e-4) {
      // Uses the first bestn members. Pairs are stored member by member, so those of the prefix
      // are the leading entries of prs and their positions stay right.
      bqpcliquecut(st_, x_, lb_, ub_, bestn, cols_.data(), prs.data(), mask, alpha, &acc_, &cands_,
                   &units_);
      return;
    }
    // Gets the whole grown set, not the best prefix, and is reached when no clique inequality was
    // violated enough.
    if (psd_) seppsdcut(st_, x_, lb_, ub_, n, cols_.data(), prs.data(), &acc_, &cands_, &units_);
  }

  char isbin(int32_t v) const { return p_.vtype[colof_[v]] == 'B' ? 1 : 0; }

  // The normalised product the clique relation (1 to 4) of two binaries gives.
  static double cliqueproduct(int32_t code, double yf, double ys) {
    switch (code) {
      case 1: return 0.0;
      case 2: return yf;
      case 3: return ys;
      default: return yf + ys - 1.0;
    }
  }

  // Grows the set of members_ by nodes related to every member (at most MAXSET members); the
  // best prefix (size, mask, alpha, violation) is kept.
  void growset(int32_t *bestn, uint32_t *mask, int32_t *alpha, double *viol) {
    std::vector<int32_t> &mem = members_;
    // A new member must be related to all present ones, so the neighbours of one member cover the
    // possible additions. The member with the fewest relations gives the shortest list.
    int32_t pivot = mem[0];
    int32_t pscore = -1;
    for (int32_t v : mem) {
      const int32_t c = colof_[v];
      const int32_t sc = (start_[v + 1] - start_[v]) + (rstart_[v + 1] - rstart_[v]) +
                         2 * cliquecount(c);
      if (pscore < 0 || sc < pscore) {
        pscore = sc;
        pivot = v;
      }
    }
    for (int32_t v : mem) inset_[v] = 1;
    std::vector<int32_t> list;
    auto offer = [&](int32_t w) {
      if (inset_[w] != 0 || mark1_[colof_[w]] == FIXED) return;
      // 2 marks a node as listed, so a node that is both edge and clique neighbour enters once;
      // the marks are removed after the list is built.
      inset_[w] = 2;
      list.push_back(w);
    };
    for (int32_t e = start_[pivot]; e < start_[pivot + 1]; ++e) offer(edges_[e].second);
    for (int32_t q = rstart_[pivot]; q < rstart_[pivot + 1]; ++q) offer(rfirst_[q]);
    {
      std::vector<int32_t> cn;
      cliquenbrs(colof_[pivot], mark3_, &cn);
      for (int32_t v : cn) {
        mark3_[v] = 0;
        offer(nodeof_[v]);
      }
    }
    for (int32_t w : list) inset_[w] = 0;
    for (int32_t v : mem) inset_[v] = 1;
    std::sort(list.begin(), list.end());
    // Leaves room for nodes to be queued again below while bounding the loop: 5 neighbours allow
    // 20 entries, if the problem has that many columns.
    const size_t cap = std::min<size_t>(2 * list.size() + 10, static_cast<size_t>(p_.n));
    if (list.size() > cap) list.resize(cap);
    units_ += 3.0 * static_cast<double>(list.size());
    std::vector<int32_t> triedlist;
    std::vector<bqppair> rel;
    for (size_t t = 0; t < list.size() && mem.size() < static_cast<size_t>(MAXSET) && !over(); ++t) {
      const int32_t w = list[t];
      const int32_t size = static_cast<int32_t>(mem.size());
      // tried_ holds the set size at the last failed attempt; until the set has grown, another
      // attempt would end the same way.
      if (inset_[w] != 0 || tried_[w] == size) continue;
      const int32_t cw = colof_[w];
      // The relation of every member to w: an edge either way, else a clique relation.
      for (int32_t e = start_[w]; e < start_[w + 1]; ++e) wback_[edges_[e].second] = e;
      for (int32_t q = rstart_[w]; q < rstart_[w + 1]; ++q) wback_[rfirst_[q]] = redge_[q];
      rel.assign(static_cast<size_t>(size), bqppair());
      bool all = true;
      bool anyviol = false;
      markcliques(growmarks_, cw);
      for (int32_t k = 0; k < size && all; ++k) {
        const int32_t v = mem[k];
        units_ += 4.0;
        const int32_t e = wback_[v];
        if (e >= 0) {
          rel[k] = edgepair(e);
          anyviol = anyviol || edges_[e].viol > 1e-6;
          continue;
        }
        const int32_t code = cliquecode(growmarks_, colof_[v]);
        if (code == 0) {
          all = false;
          break;
        }
        // cliquecode read w first; the pair is (member, w).
        const int32_t cq = swapped(code);
        rel[k].code = -cq;
        const double p = cliqueproduct(cq, y_[colof_[v]], y_[cw]);
        anyviol = anyviol || std::fabs(y_[colof_[v]] * y_[cw] - p) > 1e-6;
      }
      unmarkcliques(growmarks_);
      for (int32_t e = start_[w]; e < start_[w + 1]; ++e) wback_[edges_[e].second] = -1;
      for (int32_t q = rstart_[w]; q < rstart_[w + 1]; ++q) wback_[rfirst_[q]] = -1;
      if (!all) continue;
      if (!anyviol) {
        // The node fits but adds no violated pair yet. It goes to the end of the list for another
        // attempt, as a member added meanwhile may form a violated pair with it.
        if (list.size() < cap) list.push_back(w);
        if (tried_[w] < 0) triedlist.push_back(w);
        tried_[w] = size;
        continue;
      }
      mem.push_back(w);
      inset_[w] = 1;
      // Appending the pairs (0, w), (1, w), ... keeps the positions of the old ones: a triangle
      // fills 0 to 2, and a fourth member takes 3 to 5.
      for (const bqppair &pr : rel) pairs_.push_back(pr);
      yv_.push_back(y_[cw]);
      binv_.push_back(p_.vtype[cw] == 'B' ? 1 : 0);
      uint32_t m = 0;
      int32_t a = 1;
      double v = 0.0;
      const int32_t nn = static_cast<int32_t>(mem.size());
      if (bqp_) bqpbestswitch(nn, yv_.data(), binv_.data(), pairs_.data(), &m, &a, &v, &units_);
      // A near tie goes to the larger set. Members added later without improvement stay in
      // members_, while bestn remembers where the best prefix ends.
      if (v >= *viol - 1e-13) {
        *bestn = nn;
        *mask = m;
        *alpha = a;
        *viol = v;
      }
    }
    for (int32_t w : triedlist) tried_[w] = -1;
    for (int32_t v : mem) inset_[v] = 0;
  }

  // Files the candidates that are best by efficacy and not too parallel to one filed before.
  int select() {
    units_ += 6.0 * static_cast<double>(cands_.size());
    if (cands_.empty()) return 0;
    const double *inc = mipincumbentx(s_);
    struct rank {
      int32_t k;
      double score;
      double viol;
    };
    std::vector<rank> order;
    for (size_t k = 0; k < cands_.size(); ++k) {
      const bqpcut &c = cands_[k];
      double act = 0.0, mov = 0.0, iact = 0.0;
      for (size_t t = 0; t < c.ind.size(); ++t) {
        const int32_t j = c.ind[t];
        const double a = c.val[t];
        act += a * x_[j];
        // Counts the coefficients whose column can still move so as to lower the activity; a
        // column already at that bound does not enlarge the distance to the cut.
        if ((a > 0 && x_[j] > lb_[j] + 1e-6) || (a < 0 && x_[j] < ub_[j] - 1e-6)) mov += a * a;
        if (inc != nullptr) iact += a * inc[j];
      }
      const double viol = act - c.rhs;
      if (!(viol > 0.001)) continue;
      double score = viol / std::sqrt(std::max(mov, 1e-10));
      // A cut that is tight or violated at the incumbent ranks far ahead of the others.
      if (inc != nullptr && iact >= c.rhs - 1e-6) score *= 100.0;
      order.push_back({static_cast<int32_t>(k), score, viol});
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const rank &a, const rank &b) { return a.score > b.score; });
    std::vector<int32_t> taken;
    std::vector<double> dense(static_cast<size_t>(p_.n), 0.0);
    int rc = 0;
    for (const rank &r : order) {
      const bqpcut &c = cands_[r.k];
      double nc = 0.0;
      for (double a : c.val) nc += a * a;
      nc = std::sqrt(nc);
      for (size_t t = 0; t < c.ind.size(); ++t) dense[c.ind[t]] = c.val[t] / nc;
      bool parallel = false;
      for (int32_t o : taken) {
        const bqpcut &d = cands_[o];
        double nd = 0.0, dot = 0.0, net = 0.0;
        int32_t shared = 0;
        for (size_t t = 0; t < d.ind.size(); ++t) nd += d.val[t] * d.val[t];
        nd = std::sqrt(nd);
        for (size_t t = 0; t < d.ind.size(); ++t) {
          const double a = dense[d.ind[t]];
          if (a == 0.0) continue;
          ++shared;
          dot += a * d.val[t] / nd;
          net += (a > 0) == (d.val[t] > 0) ? 1.0 : -1.0;
        }
        units_ += static_cast<double>(d.ind.size());
        // Mean sign agreement over the filed cut's entries plus the cosine of the two cuts:
        // identical cuts reach 1 + 1 = 2, while half the entries shared with equal signs and
        // cosine 0.8 give 1.3 and pass.
        if (shared > 0 && net / static_cast<double>(d.ind.size()) + dot > 2.0 * 0.7) {
          parallel = true;
          break;
        }
      }
      // Clears just the touched entries, so dense is zero for the next candidate without a pass
      // over all columns.
      for (int32_t j : c.ind) dense[j] = 0.0;
      if (parallel) continue;
      taken.push_back(r.k);
      int added = 0;
      rc = cutaddpool(s_, static_cast<int32_t>(c.ind.size()), c.ind.data(), c.val.data(), '<',
                      c.type, c.rhs, 0, &added, work_);
      if (rc != 0) break;
      // Counts what the pool reports as added, which can be fewer than the cuts offered.
      if (added != 0) ++*count_;
    }
    return rc;
  }

  mipsearch *s_;
  const double *x_;
  bool bqp_, psd_, grow_;
  int32_t *count_;
  workctr *work_;
  const mipprob &p_;
  const double *lb_;
  const double *ub_;
  const cutrowstore *st_;
  mipcliquetab *tab_;
  bqpacc acc_;
  double budget_ = 0.0;
  double units_ = 0.0;
  double work0_ = 0.0;
  double rate_ = 1.0;
  bool stopped_ = false;
  bool binrows_ = false;
  bool restarted_ = false;
  std::vector<double> y_;  // normalised value per column
  std::vector<int32_t> colof_, nodeof_;
  std::vector<double> keynode_;
  std::vector<char> touched_;
  std::vector<int32_t> start_;
  std::vector<edge> edges_;
  std::vector<int32_t> rstart_, rfirst_, redge_;
  std::vector<int32_t> mark1_, mark2_;
  cliquemarks seedmarks_, growmarks_;
  std::vector<int32_t> back_, wback_;
  std::vector<int32_t> mark3_;
  std::vector<int32_t> tried_;
  std::vector<char> inset_;
  std::vector<int32_t> members_;
  std::vector<bqppair> pairs_;
  std::vector<double> yv_;
  std::vector<char> binv_;
  std::vector<int32_t> cols_;
  std::vector<bqpcut> cands_;
};

}  // namespace

// Returns 0 when there is nothing to do, 10001 when memory runs out, and otherwise the code of the
// cut pool. Cuts filed before an error stay counted in *count.
int sepbqp(mipsearch *search, const double *x, int bqp, int psd, int32_t bqplevel,
           int32_t psdlevel, int32_t *count, workctr *work) {
  if (bqp == 0 && psd == 0) return 0;
  try {
    bqpsep sep(search, x, bqp != 0, psd != 0, bqplevel, psdlevel, count, work);
    const int rc = sep.run();
    return rc;
  } catch (const std::bad_alloc &) {
    return 10001;
  }
}

}  // namespace zelvon
