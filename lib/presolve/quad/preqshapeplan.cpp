// The cone shapes of non-convex quadratic inequalities in the linearization: the shape split and
// the square completion of one constraint, and the plan that writes such a constraint as a
// second-order cone through new columns. Every head of the cone (the column of a negative
// square, the factors of a product, a linear form of a two-column block) becomes a new column
// tied to the original columns by an equality row and bounded so that it cannot change sign;
// shifted private squares get their own shifted column. The constraint that stays then has no
// linear part, squares with positive coefficients and one negative term on non-negative
// columns that stand in no other term: the form that the search holds as a cone.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "env/params/partable.h"
#include "model/model.h"
#include "presolve/quad/prequad.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double TINY = 1e-10;
constexpr double INF = 1e30;

bool limitstatus(int s) {
  return s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED || s == ZLV_WORK_LIMIT || s == ZLV_MEM_LIMIT;
}

// Builds the plan of one record on the completed term list.
struct planner {
  preqshapeplan &plan;
  const double *lb;
  const double *ub;

  int32_t newcol(double lo, double hi) {
    // A bound within rounding of 0 on the side a cone head needs is 0.
    if (lo < 0 && lo >= -1e-9) lo = 0;
    if (hi > 0 && hi <= 1e-9) hi = 0;
    plan.clb.push_back(lo <= -INF ? -INF : lo);
    plan.cub.push_back(hi >= INF ? INF : hi);
    return plan.first + static_cast<int32_t>(plan.clb.size()) - 1;
  }
  void row(const std::vector<std::pair<int32_t, double>> &entries, double rhs) {
    for (const auto &[j, v] : entries) {
      if (std::fabs(v) < 1e-13) continue;
      plan.rind.push_back(j);
      plan.rval.push_back(v);
    }
    plan.rrhs.push_back(rhs);
    plan.rbeg.push_back(static_cast<int32_t>(plan.rind.size()));
  }
  // An SOS1 set of two members with weights 0 and 1.
  void sos1(int32_t i, int32_t j) {
    plan.sosind.push_back(i);
    plan.sosind.push_back(j);
  }
  void term(int32_t i, int32_t j, double v) {
    plan.kr.push_back(std::min(i, j));
    plan.kc.push_back(std::max(i, j));
    plan.kv.push_back(v);
  }
  // The column z = sigma (h - w) over the interval [lo, hi] of h - w: sigma = -1 when the
  // interval is not positive, so that z >= 0. Without a shift and a flip (and unless forced) the
  // head itself serves.
  int32_t head(int32_t h, double w, double lo, double hi, bool force, double *sigma) {
    const bool flip = hi <= TINY;
    *sigma = flip ? -1.0 : 1.0;
    if (!flip && w == 0.0 && !force) return h;
    const int32_t z = flip ? newcol(-hi, -lo) : newcol(lo, hi);
    // h - sigma z = w
    row({{h, 1.0}, {z, -*sigma}}, w);
    return z;
  }
  // The same for a linear form sum a_k y_k with shift w and interval [lo, hi] of form - w.
  int32_t form(const std::vector<std::pair<int32_t, double>> &f, double w, double lo, double hi,
               double *sigma) {
    const bool flip = hi <= TINY;
    *sigma = flip ? -1.0 : 1.0;
    const int32_t z = flip ? newcol(-hi, -lo) : newcol(lo, hi);
    std::vector<std::pair<int32_t, double>> e(f);
    e.emplace_back(z, -*sigma);
    row(e, w);
    return z;
  }
};

double colbound(const preqshapeplan &plan, const double *lb, int32_t j) {
  if (j >= plan.first) return plan.clb[j - plan.first];
  return lb[j];
}

// The form the search holds as a cone: no linear part, right-hand side at most 0, squares with
// positive coefficients (at least one) and one negative term, a square of a non-negative column
// or a product of two, whose columns stand in no other term.
bool searchcone(const preqshapeplan &plan, const double *lb) {
  if (plan.krhs > 0) return false;
  int32_t neg = -1;
  const auto nt = static_cast<int32_t>(plan.kv.size());
  for (int32_t k = 0; k < nt; ++k) {
    const double v = plan.kv[k];
    if (v > 0) {
      if (plan.kr[k] != plan.kc[k]) return false;
      continue;
    }
    if (v == 0.0) continue;
    if (neg >= 0) return false;
    if (colbound(plan, lb, plan.kr[k]) < 0 || colbound(plan, lb, plan.kc[k]) < 0) return false;
    neg = k;
  }
  if (neg < 0 || nt < 2) return false;
  for (int32_t k = 0; k < nt; ++k) {
    if (k == neg) continue;
    for (int32_t j : {plan.kr[k], plan.kc[k]}) {
      if (j == plan.kr[neg] || j == plan.kc[neg]) return false;
    }
  }
  return true;
}

void clearplan(preqshapeplan &plan) {
  const int32_t first = plan.first;
  plan = preqshapeplan{};
  plan.first = first;
}

// The plan of a record (or, with rec null, of the constraint as it stands: its terms, no new
// columns). false when a linear term is left that the record does not absorb, or when the
// record gives no cone the plan can write.
bool buildplan(const preqshaperec *rec, int32_t count, int32_t nc, int32_t special,
               const int32_t *rows, const int32_t *cols, const double *vals, int32_t nlin,
               const int32_t *lind, const double *lval, double rhs, const double *lb,
               const double *ub, const char *types, double feastol, preqshapeplan &plan) {
  planner pl{plan, lb, ub};
  plan.rbeg.assign(1, 0);
  std::vector<int32_t> absorbed;
  if (rec == nullptr) {
    // The special term leads.
    if (special >= 0) pl.term(rows[special], cols[special], vals[special]);
    for (int32_t k = 0; k < count; ++k) {
      if (k != special) pl.term(rows[k], cols[k], vals[k]);
    }
    plan.krhs = rhs;
  } else {
    const preqshaperec &r = *rec;
    plan.krhs = r.rhs;
    double s1 = 1.0, s2 = 1.0;
    switch (r.shape) {
      case 1: {
        for (int32_t k = 0; k < nc; ++k) pl.term(rows[k], cols[k], vals[k]);
        const int32_t z = pl.head(r.head1, r.shift1, r.lo1, r.hi1, true, &s1);
        pl.term(z, z, vals[special]);
        absorbed.push_back(r.head1);
        break;
      }
      case 2: {
        for (int32_t k = 0; k < nc; ++k) pl.term(rows[k], cols[k], vals[k]);
        const int32_t z1 = pl.head(r.head1, r.shift1, r.lo1, r.hi1, false, &s1);
        const int32_t z2 = pl.head(r.head2, r.shift2, r.lo2, r.hi2, false, &s2);
        pl.term(z1, z2, vals[special] * s1 * s2);
        absorbed.push_back(r.head1);
        absorbed.push_back(r.head2);
        break;
      }
      case 3: {
        // The block is w1^2 - w0^2 with w0 = form1 . (h - shift) >= 0 and w1 = form2 . (h -
        // shift).
        const int32_t h1 = r.head1, h2 = r.head2;
        const int32_t w0 = pl.newcol(0.0, INF);
        pl.row({{h1, r.form1[0]}, {h2, r.form1[1]}, {w0, -1.0}},
               r.form1[0] * r.shift1 + r.form1[1] * r.shift2);
        const int32_t w1 = pl.newcol(-INF, INF);
        pl.row({{h1, r.form2[0]}, {h2, r.form2[1]}, {w1, -1.0}},
               r.form2[0] * r.shift1 + r.form2[1] * r.shift2);
        pl.term(w0, w0, -1.0);
        pl.term(w1, w1, 1.0);
        absorbed.push_back(h1);
        absorbed.push_back(h2);
        break;
      }
      case 4: {
        // sum a_k u y_k = (u - shift1) (sum a_k y_k - shift2) less the absorbed linear terms.
        const int32_t z1 = pl.head(r.head1, r.shift1, r.lo1, r.hi1, false, &s1);
        std::vector<std::pair<int32_t, double>> f;
        for (int32_t k = 0; k < nc; ++k) {
          f.emplace_back(cols[k], vals[k]);
          absorbed.push_back(cols[k]);
        }
        const int32_t z2 = pl.form(f, r.shift2, r.lo2, r.hi2, &s2);
        pl.term(z1, z2, s1 * s2);
        absorbed.push_back(r.head1);
        break;
      }
      case 5: {
        // q0 a b + q1 a c + q2 b c = q0 (a + r1 c)(b + r2 c) - (q1 q2 / q0) c^2.
        // The second factor's interval may be empty within rounding when a + r1 c is barely
        // positive; the product columns decide such a constraint.
        const double q0 = vals[0], q1 = vals[1], q2 = vals[2];
        const int32_t a = r.head1, b = r.head2, c = r.head3;
        if (r.variant != 0) {
          // q0 A B - (q1 q2 / q0) c^2 <= 0 as w1^2 + rho c^2 <= w0^2 with w1 = s (A + B) and
          // w0 = |s (A - B)|: s (A - B) = p - m with p, m >= 0 of which one is 0 (an SOS1 set),
          // and w0 = p + m. Where c is binary and 1, A > 0 > B, so m is 0 then (a second SOS1).
          const double rho = -q1 * q2 / q0;
          const int32_t p = pl.newcol(0.0, std::max(r.hi1, 0.0));
          const int32_t m = pl.newcol(0.0, r.lo1 <= -INF ? INF : std::max(-r.lo1, 0.0));
          pl.row({{a, r.form1[0]},
                  {b, r.form1[1]},
                  {c, (r.shift1 - r.shift2) * r.form1[0]},
                  {p, -1.0},
                  {m, 1.0}},
                 0.0);
          const double w0hi = r.hi1 >= INF || r.lo1 <= -INF ? INF : std::max({r.hi1, -r.lo1, 0.0});
          const int32_t w0 = pl.newcol(0.0, w0hi);
          pl.row({{w0, 1.0}, {p, -1.0}, {m, -1.0}}, 0.0);
          const int32_t w1 = pl.newcol(r.lo2, r.hi2);
          pl.row({{a, r.form2[0]},
                  {b, r.form2[1]},
                  {c, (r.shift1 + r.shift2) * r.form2[0]},
                  {w1, -1.0}},
                 0.0);
          pl.sos1(p, m);
          if (types != nullptr && types[c] == 'B') pl.sos1(m, c);
          pl.term(w1, w1, 1.0);
          pl.term(c, c, rho);
          pl.term(w0, w0, -1.0);
          break;
        }
        if (r.hi2 + feastol < r.lo2) return false;
        const int32_t A = pl.newcol(r.lo1, r.hi1);
        pl.row({{a, 1.0}, {c, r.shift1}, {A, -1.0}}, 0.0);
        const int32_t B = pl.form({{b, 1.0}, {c, r.shift2}}, 0.0, r.lo2, r.hi2, &s2);
        pl.term(A, B, q0 * s2);
        pl.term(c, c, -q1 * q2 / q0);
        break;
      }
      default:
        return false;
    }
    // Private squares behind the coupled part and the special term; a shifted one on a column
    // of its own.
    const int32_t from = special >= 0 ? special + 1 : nc;
    for (int32_t k = from; k < count && r.shape != 5; ++k) {
      const double w = r.shifts != nullptr && k < r.nshifts ? r.shifts[k] : 0.0;
      if (rows[k] != cols[k] || w == 0.0) {
        pl.term(rows[k], cols[k], vals[k]);
        continue;
      }
      const int32_t x = rows[k];
      const int32_t z = pl.newcol(lb[x] <= -INF ? -INF : lb[x] - w, ub[x] >= INF ? INF : ub[x] - w);
      pl.row({{x, 1.0}, {z, -1.0}}, w);
      pl.term(z, z, vals[k]);
      absorbed.push_back(x);
    }
  }
  // Every linear term must have gone into a head or a shifted square.
  std::vector<std::pair<int32_t, double>> net;
  for (int32_t t = 0; t < nlin; ++t) {
    if (std::find(absorbed.begin(), absorbed.end(), lind[t]) != absorbed.end()) continue;
    auto it =
        std::find_if(net.begin(), net.end(), [&](const auto &e) { return e.first == lind[t]; });
    if (it == net.end()) {
      net.emplace_back(lind[t], lval[t]);
    } else {
      it->second += lval[t];
    }
  }
  for (const auto &e : net) {
    if (std::fabs(e.second) > 1e-13) return false;
  }
  // A right-hand side within rounding above 0 is 0.
  if (plan.krhs > 0 && plan.krhs <= TINY) plan.krhs = 0.0;
  return true;
}

}  // namespace

int preqshapetake(ZLVmodel *p, const char *types, bool mipmode, double *lb, double *ub,
                  int32_t *deg, double *dense, int32_t nlin, int32_t *lind, double *lval,
                  int32_t *count, int32_t *rows, int32_t *cols, double *vals, double rhs,
                  workctr *work, preqshapeplan *plan, int *taken) {
  *taken = 0;
  clearplan(*plan);
  ZLVenv *env = p->env;
  // Terms with coefficient exactly 0 go.
  int32_t n = 0;
  for (int32_t k = 0; k < *count; ++k) {
    if (vals[k] == 0.0) continue;
    rows[n] = rows[k];
    cols[n] = cols[k];
    vals[n++] = vals[k];
  }
  *count = n;
  if (n == 0) return 0;
  // A semi-continuous or semi-integer column may also be 0 outside its bounds, which the heads'
  // intervals do not hold.
  auto semi = [&](int32_t j) { return types[j] == 'S' || types[j] == 'N'; };
  for (int32_t k = 0; k < n; ++k) {
    if (semi(rows[k]) || semi(cols[k])) return 0;
  }
  for (int32_t t = 0; t < nlin; ++t) {
    if (semi(lind[t])) return 0;
  }
  const int flag = nlin == 0 && rhs > TINY ? 1 : 0;
  int32_t nc = 0, special = -1, shape = 0;
  if (preqtermshape(flag, n, rows, cols, vals, deg, nullptr, &nc, &special, &shape) != 0 ||
      shape == 0) {
    return 0;
  }
  // The completion may tighten the bounds of heads: they come back when the shape is not taken.
  std::vector<std::pair<int32_t, std::pair<double, double>>> saved;
  auto save = [&](int32_t j) {
    for (const auto &e : saved) {
      if (e.first == j) return;
    }
    saved.push_back({j, {lb[j], ub[j]}});
  };
  for (int32_t k = 0; k < n; ++k) {
    save(rows[k]);
    save(cols[k]);
  }
  for (int32_t t = 0; t < nlin; ++t) save(lind[t]);
  auto restore = [&] {
    for (const auto &e : saved) {
      lb[e.first] = e.second.first;
      ub[e.first] = e.second.second;
    }
  };
  preqshaperec *rec = nullptr;
  int32_t nl = nlin;
  int rc = preqcompletesq(env, &shape, &special, lb, ub, types, rhs, count, &nc, nullptr, rows,
                          cols, vals, &nl, lind, lval, dense, &rec, nullptr);
  n = *count;
  if (rc == ZLV_ERROR_Q_NOT_PSD || (rc == 0 && (shape == 0 || rec == nullptr))) {
    preqshapefree(env, rec);
    restore();
    return 0;
  }
  if (rc != 0) return rc;
  // A head that changes sign is split into the two parts of an SOS1 set: a continuous model
  // keeps such a constraint for its product columns.
  if (rc == 0 && rec->variant != 0 && !mipmode) {
    preqshapefree(env, rec);
    restore();
    return 0;
  }
  // A shape: the fixed model of a quadratically constrained problem is not to take the LP of the
  // presolved model.
  env->par[P_ZELV_PAR_FIXQCPUSEPRETRANSLP].i = 0;
  auto drop = [&] {
    preqshapefree(env, rec);
    rec = nullptr;
    restore();
    clearplan(*plan);
  };
  if ((rec->shape == 1 || rec->shape == 2) && nc > 0) {
    // The coupled part must be convex by itself.
    std::vector<double> v(vals, vals + nc);
    for (int32_t k = 0; k < nc; ++k) {
      const int32_t j = rows[k];
      const bool binlike = types[j] != 'C' && lb[j] >= 0 && ub[j] <= 1;
      if (j == cols[k] && v[k] < 0 && binlike) v[k] = 0.0;
    }
    std::vector<double> diag(static_cast<size_t>(p->data->numvars), 0.0);
    int isconvex = 0;
    rc = preqqconvex(p, 1.0, nc, p->data->numvars, diag.data(), rows, cols, v.data(), 1, &isconvex,
                     work);
    if (rc != 0) {
      drop();
      return rc;
    }
    if (limitstatus(p->status)) {
      drop();
      return p->status;
    }
    if (isconvex == 0) {
      drop();
      return 0;
    }
  }
  preqshaperec &r = *rec;
  if (r.boundspending != 0) {
    auto tighten = [&](int32_t h, double shift, double lo, double hi) {
      if (h < 0) return;
      if (lo > -INF) lb[h] = std::max(lb[h], shift + lo);
      if (hi < INF) ub[h] = std::min(ub[h], shift + hi);
    };
    tighten(r.head1, r.shift1, r.lo1, r.hi1);
    tighten(r.head2, r.shift2, r.lo2, r.hi2);
  }
  // Without a shift the record adds nothing, unless a head must change its sign to be a cone's.
  bool release = false;
  if (r.shape == 1) release = r.shift1 == 0.0 && r.hi1 > TINY;
  if (r.shape == 2) {
    release = r.shift1 == 0.0 && r.shift2 == 0.0 && r.hi1 > TINY && r.hi2 > TINY;
  }
  bool ok = false;
  const double feastol = p->env->par[P_FeasibilityTol].d;
  if (release) {
    ok = buildplan(nullptr, n, nc, special, rows, cols, vals, nl, lind, lval, rhs, lb, ub, types,
                   feastol, *plan);
  } else {
    ok = buildplan(rec, n, nc, special, rows, cols, vals, nl, lind, lval, rhs, lb, ub, types,
                   feastol, *plan);
  }
  if (!ok || !searchcone(*plan, lb)) {
    drop();
    return 0;
  }
  preqshapefree(env, rec);
  // The heads' bounds that the completion tightened.
  for (const auto &e : saved) {
    const int32_t j = e.first;
    if (lb[j] == e.second.first && ub[j] == e.second.second) continue;
    if (types[j] != 'C') {
      const double tol = env->par[P_IntFeasTol].d;
      lb[j] = std::ceil(lb[j] - tol);
      ub[j] = std::floor(ub[j] + tol);
    }
    plan->bcol.push_back(j);
    plan->blb.push_back(lb[j]);
    plan->bub.push_back(ub[j]);
  }
  *taken = 1;
  return 0;
}

}  // namespace zelvon
