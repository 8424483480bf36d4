// The last quadratic step of the main presolve on the presolved model: the quadratic objective
// into a constraint on an epigraph column, the objective split, the cone form of quadratically
// constrained models, the cone splitting, and the bookkeeping in the transform.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/partable.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "nonlinear/nllocal.h"
#include "presolve/core/prefix.h"
#include "presolve/quad/prequad.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Vector that draws its storage through the environment, which is why the declarations below pass
// envallocator(env). A failed allocation is expected as std::bad_alloc, which preqobjtoconstron
// turns into an error code.
template <typename T>
using ovec = std::vector<T, envallocator<T>>;

void charge(workctr *work, double units) {
  // A null counter switches the accounting off; otherwise the units are scaled by the counter's
  // own rate.
  if (work != nullptr) work->work += units * work->rate;
}

// Mode 1: the separable convex objective terms of switched columns move into a constraint
// Σ q_jj x_j^2 <= z on a new column z with objective 0.5 z (in the model's sense).
int movesswitched(ZLVmodel *p, workctr *work) {
  ZLVenv *env = p->env;
  mdldata *d = p->data;
  const int32_t nt = d->numqnzs, n = d->numvars;
  ovec<uint8_t> mark(static_cast<size_t>(n), 0, envallocator<uint8_t>(env));
  for (int32_t k = 0; k < nt; ++k) {
    // A column that occurs in a product of two different columns is marked and keeps its square in
    // the objective, because just the separable squares may move.
    if (d->qrow[k] != d->qcol[k]) mark[d->qrow[k]] = mark[d->qcol[k]] = 1;
  }
  charge(work, 2.0 * nt);
  int32_t candidates = 0;
  for (int32_t k = 0; k < nt; ++k) {
    if (d->qrow[k] == d->qcol[k] && mark[d->qrow[k]] == 0 && d->qval[k] > 0) ++candidates;
  }
  charge(work, 2.0 * nt);
  if (candidates == 0) return 0;
  int rc = 0;
  // The row form is built before preqswitchmap is called, and d is fetched again because the build
  // may replace the model data.
  if (d->rowbeg == nullptr) {
    rc = statrowmatrix(p);
    if (rc != 0) return rc;
    d = p->data;
  }
  ovec<int32_t> map(static_cast<size_t>(n), -1, envallocator<int32_t>(env));
  rc = preqswitchmap(d, env, map.data(), nullptr, nullptr);
  if (rc != 0) return rc;
  // The terms are copied because the objective is cleared by ZLVdelq further down, while both the
  // new constraint and the re-added terms still need them.
  ovec<int> rows(d->qrow, d->qrow + nt, envallocator<int>(env));
  ovec<int> cols(d->qcol, d->qcol + nt, envallocator<int>(env));
  ovec<double> vals(d->qval, d->qval + nt, envallocator<double>(env));
  int32_t end = nt;
  // Partitions the terms in place: those that move are swapped to the tail [end, nt), the rest
  // stay in [0, end). After a swap i does not advance, since the entry that arrived from the tail
  // has not been tested yet. With nt = 5 and two moving terms, end finishes at 3.
  for (int32_t i = 0; i < end;) {
    const int32_t j = rows[i];
    if (j == cols[i] && mark[j] == 0 && vals[i] > 0 && map[j] >= 0) {
      --end;
      std::swap(rows[i], rows[end]);
      std::swap(cols[i], cols[end]);
      std::swap(vals[i], vals[end]);
    } else {
      ++i;
    }
  }
  const int32_t moved = nt - end;
  charge(work, 6.0 * moved + 2.0 * end);
  if (moved == 0) return 0;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  // The stored qval is twice the user's coefficient with the sense applied, so half of z restores
  // the value. Minimising 3 x^2 is stored as 6, giving 6 x^2 <= z at cost 0.5 z. Lower bound 0 is
  // valid because the moved terms are squares with positive coefficients.
  rc = ZLVaddvar(p, 0, nullptr, nullptr, 0.5 * sense, 0.0, 1e100, 'C', nullptr);
  if (rc == 0) rc = mdlupdate(p);
  if (rc != 0) return rc;
  const int z = n;
  const double minus = -1.0;
  rc = ZLVaddqconstr(p, 1, &z, &minus, moved, rows.data() + end, cols.data() + end,
                     vals.data() + end, '<', 0.0, nullptr);
  if (rc == 0) rc = ZLVdelq(p);
  if (rc == 0 && end > 0) {
    // Undoes the factor 2 and the sense of the stored form, because ZLVaddqpterms takes
    // coefficients as the user writes them: a stored 6 goes back as 3 when minimising and as -3
    // when maximising.
    for (int32_t k = 0; k < end; ++k) vals[k] /= 2.0 * sense;
    charge(work, end);
    rc = ZLVaddqpterms(p, end, rows.data(), cols.data(), vals.data());
  }
  if (rc == 0) rc = mdlupdate(p);
  return rc;
}

// Equality constraints whose products all share one column v (binary unless any column may
// do): v (sum q_k o_k + a_v) becomes v w with the new column w = sum q_k o_k + a_v tied by a
// linear row; the constraint itself stays.
int eqfactor(ZLVmodel *p, workctr *work) {
  ZLVenv *env = p->env;
  const mdldata *d = p->data;
  const int32_t nqc = d->numqconstrs;
  auto binlike = [&](int32_t j) {
    const char ty = d->vtype != nullptr ? d->vtype[j] : 'C';
    return ty != 'C' && d->lb[j] >= 0 && d->ub[j] <= 1;
  };
  bool found = false, anycol = false;
  for (int32_t r = 0; r < nqc; ++r) {
    const int32_t s0 = d->qcqbeg[r], e = d->qcqbeg[r + 1];
    if (d->qcsense[r] != '=' || e - s0 < 3) continue;
    found = true;
    // anycol lifts the demand for a binary pivot for the whole model, not per constraint. It is
    // set by the parameter value 0, or by one product in a qualifying equality where neither
    // factor is binary-like.
    if (env->par[P_PreQLinearize].i == 0) anycol = true;
    for (int32_t k = s0; k < e && !anycol; ++k) {
      if (!binlike(d->qcqrow[k]) && !binlike(d->qcqcol[k])) anycol = true;
    }
  }
  charge(work, 2.0 * nqc);
  if (!found) return 0;
  ovec<int32_t> rows{envallocator<int32_t>(env)}, pivot{envallocator<int32_t>(env)};
  for (int32_t r = 0; r < nqc; ++r) {
    const int32_t s0 = d->qcqbeg[r], e = d->qcqbeg[r + 1];
    if (d->qcsense[r] != '=' || e - s0 < 3) continue;
    const int32_t r0 = d->qcqrow[s0], c0 = d->qcqcol[s0];
    const int32_t r1 = d->qcqrow[s0 + 1], c1 = d->qcqcol[s0 + 1];
    int32_t v = -1;
    // A column shared by all products must occur in the first two, so comparing those gives the
    // candidate. Products (3,7) and (5,3) give v = 3; (3,7) and (5,8) share nothing and the
    // constraint is passed over.
    if (r0 == r1 || r0 == c1) {
      v = r0;
    } else if (c0 == r1 || c0 == c1) {
      v = c0;
    } else {
      continue;
    }
    if (!anycol && (d->vtype == nullptr || d->vtype[v] != 'B')) continue;
    int32_t k = s0 + 2;
    // Stops at the first product without v; reaching e proves that v is a factor of each product.
    for (; k < e && (d->qcqrow[k] == v || d->qcqcol[k] == v); ++k) {
    }
    charge(work, 8.0 + 2.0 * (k - s0));
    if (k < e) continue;
    rows.push_back(r);
    pivot.push_back(v);
  }
  if (rows.empty()) return 0;
  const int32_t n = d->numvars;
  const auto count = static_cast<int>(rows.size());
  int rc = ZLVaddvars(p, count, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
  // The new columns are applied here so that w = n + t is a valid index when its bounds are set
  // below. The update can replace the data, hence the fresh d.
  if (rc == 0) rc = mdlupdate(p);
  if (rc != 0) return rc;
  d = p->data;
  ovec<int> ind{envallocator<int>(env)};
  ovec<double> val{envallocator<double>(env)};
  for (int t = 0; t < count; ++t) {
    const int32_t r = rows[t], v = pivot[t], w = n + t;
    // Linear terms on v are summed, so repeated entries add up, and become the constant part a_v
    // of w.
    double av = 0;
    for (int32_t k = d->qclbeg[r]; k < d->qclbeg[r + 1]; ++k) {
      if (d->qclind[k] == v) av += d->qclval[k];
    }
    charge(work, 2.0 * (d->qclbeg[r + 1] - d->qclbeg[r]));
    ind.clear();
    val.clear();
    for (int32_t k = d->qcqbeg[r]; k < d->qcqbeg[r + 1]; ++k) {
      const int32_t i = d->qcqrow[k], j = d->qcqcol[k];
      // Takes the factor other than v. For the square v*v both are equal and v itself enters the
      // row, which is still right because v*v = v times v.
      ind.push_back(i == v ? j : i);
      val.push_back(d->qcqval[k]);
    }
    charge(work, 5.0 * static_cast<double>(ind.size()));
    const auto nt = static_cast<int32_t>(ind.size());
    // The second call gives the minimum of the negated sum, so the maximum is -high. For 2x + 3y
    // with x and y in [0,1] and a_v = 4, low = 0 and high = -5, so w gets the bounds [4, 9]. A
    // side without a finite bound leaves w unbounded there.
    const double low = minactivity(nt, ind.data(), val.data(), d->lb, d->ub, nullptr, 1.0);
    const double high = minactivity(nt, ind.data(), val.data(), d->lb, d->ub, nullptr, -1.0);
    ind.push_back(w);
    val.push_back(-1.0);
    // States sum q_k o_k - w = -a_v, which is the definition of w with the constant moved to the
    // right.
    rc = ZLVaddconstr(p, nt + 1, ind.data(), val.data(), '=', -av, nullptr);
    if (rc == 0) rc = ZLVsetdblattrelement(p, "LB", w, low <= -1e30 ? -1e100 : low + av);
    if (rc == 0) rc = ZLVsetdblattrelement(p, "UB", w, high <= -1e30 ? 1e100 : -high + av);
    if (rc != 0) return rc;
    ind.clear();
    val.clear();
    // Terms on v are left out here because v w already carries them through a_v; keeping them
    // would count them twice.
    for (int32_t k = d->qclbeg[r]; k < d->qclbeg[r + 1]; ++k) {
      if (d->qclind[k] == v) continue;
      ind.push_back(d->qclind[k]);
      val.push_back(d->qclval[k]);
    }
    charge(work, 4.0 * static_cast<double>(ind.size()));
    const int qv = v, qw = w;
    const double one = 1.0;
    rc = ZLVaddqconstr(p, static_cast<int>(ind.size()), ind.data(), val.data(), 1, &qv, &qw, &one,
                       '=', d->qcrhs[r], nullptr);
    if (rc != 0) return rc;
  }
  // Applied once after the loop: the loop goes on reading the constraint arrays through d, so the
  // additions stay pending until it is done.
  return mdlupdate(p);
}

// How many distinct columns of the quadratic constraints are free on both sides.
int32_t freeqccols(ZLVenv *env, const mdldata *d) {
  ovec<uint8_t> seen(static_cast<size_t>(d->numvars), 0, envallocator<uint8_t>(env));
  int32_t count = 0;
  auto visit = [&](int32_t j) {
    // Each column counts once, however many constraints or terms mention it.
    if (seen[j] != 0) return;
    seen[j] = 1;
    if (d->lb[j] <= -1e30 && d->ub[j] >= 1e30) ++count;
  };
  for (int32_t i = 0; i < d->numqconstrs; ++i) {
    for (int32_t k = d->qclbeg[i]; k < d->qclbeg[i + 1]; ++k) visit(d->qclind[k]);
    for (int32_t k = d->qcqbeg[i]; k < d->qcqbeg[i + 1]; ++k) {
      visit(d->qcqrow[k]);
      visit(d->qcqcol[k]);
    }
  }
  return count;
}

int run(ZLVmodel *model, ZLVmodel *p, pretrans *t, int32_t a, int32_t b, int c,
        workctr *work) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  // Pending changes are applied first, so that n0 is the true column count before this step adds
  // its own.
  int rc = mdlupdate(p);
  if (rc != 0) return rc;
  const int32_t n0 = p->data->numvars;
  const bool local = nluselocalnlp(p) != 0;
  if (!local && modelhasqobj(p) != 0) {
    if (c == 1) {
      rc = movesswitched(p, work);
    } else if (c == 2) {
      rc = preqobjepigraph(p);
    }
    if (rc != 0) return rc;
    if (par[P_Presolve].i != 0 && par[P_ZELV_PAR_QOBJSPLIT].i != 0) {
      rc = preqobjsplit(p, t, work);
      if (rc != 0) return rc;
    }
  }
  // Runs after the objective steps and before the linearization passes, so preqtermsprod also sees
  // the v w constraints added here.
  if (!local && par[P_Presolve].i != 0 && par[P_ZELV_PAR_QCPEQFACTOR].i != 0 && a == 0 &&
      b == 0) {
    rc = eqfactor(p, work);
    if (rc != 0) return rc;
  }
  // Non-convex constraints left as product rows for the spatial search count as bilinear
  // constraints: the cone form, which takes only convex constraints, is not for such a model.
  bool productrows = false;
  if (!local) {
    // Linearization passes: again after the objective moved into a constraint, once more after
    // a constraint with quadratic terms was re-added.
    int fa = 0, fb = 0, rows = 0;
    auto pass = [&] {
      const int r = preqtermsprod(model, p, b, &fa, &fb, &rows, work);
      // Accumulates over the passes: product rows reported by an earlier pass still rule out the
      // cone form when a later pass reports none.
      productrows = productrows || rows != 0;
      return r;
    };
    rc = pass();
    if (rc == 0 && fa != 0) rc = pass();
    // fb may come from the first or the second pass, as each pass gets the same flags. At most
    // three passes run; a flag still raised after the third ends in an error instead of another
    // round.
    if (rc == 0 && fb != 0) {
      rc = pass();
      if (rc == 0 && (fa != 0 || fb != 0)) rc = ZLV_ERROR_Q_NOT_PSD;
    }
    if (rc != 0) return rc;
  }
  const mdldata *d = p->data;
  int f = d->numqconstrs > 0 ? par[P_PreMIQCPForm].i : 0;
  if (!local) {
    // These structures override the parameter, even where it asks for the cone form outright.
    if (d->numsos > 0 || d->numbilinear > 0 || d->numnlconstrs > 0 || d->numnlrows > 0 ||
        productrows) {
      f = 0;
    }
    if (f == -1) {
      // The cone form pays when few constraints have a switched or product structure and many
      // of their columns are free.
      const int32_t m = d->numqconstrs;
      ovec<int32_t> kind(static_cast<size_t>(m), 0, envallocator<int32_t>(env));
      int32_t counters[9];
      rc = preqcclassify(p, kind.data(), counters, nullptr, work);
      if (rc != 0) return rc;
      d = p->data;
      const double s = counters[2] + counters[4] + counters[5] + counters[6] + counters[7] +
                       counters[8];
      const int32_t free = freeqccols(env, d);
      // With m = 10 and s = 2 the first test is 4 < 10 and the second is 0.8 * 5 * free > numvars,
      // so a model of 100 columns needs at least 26 free ones.
      f = m > 0 && 2 * s < m && (1 - s / m) * 5.0 * free > static_cast<double>(d->numvars) ? 1
                                                                                         : 0;
    }
    if (f != 0) {
      rc = preqfactorxformon(model, p, t, 1, 1, work);
      if (rc != 0) return rc;
    }
  }
  // Net number of columns gained since n0. It is taken before preqsocsplit, so changes made by
  // that step are not part of it.
  if (t != nullptr && p->data != nullptr) t->added2 = p->data->numvars - n0;
  const int form = par[P_PreMIQCPForm].i;
  // The parameter is read afresh instead of using f, so the splitting can run although the cone
  // form was ruled out above.
  if ((form == 2 || form == -1) && par[P_OptimalityTarget].i != 1 && env->submiplevel == 0) {
    rc = preqsocsplit(p);
    if (rc != 0) return rc;
  }
  // The steps above may have added rows and columns, so the row form is rebuilt before the rows
  // are put in their final order.
  rc = statrowmatrix(p);
  if (rc == 0) rc = prerowsbinlast(p, p->data->vtype, work);
  return rc;
}

}  // namespace

// Moves the whole quadratic objective into sum q_ij x_i x_j <= z, with z at cost 0.5 in the
// model's sense. The cost pushes z down onto the sum, so bounds on the sum over the box serve as
// bounds on z.
int preqobjepigraph(ZLVmodel *p) {
  ZLVenv *env = p->env;
  const mdldata *d = p->data;
  const int32_t nq = d->numqnzs;
  const int32_t n = d->numvars;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  ovec<int> rows(d->qrow, d->qrow + nq, envallocator<int>(env));
  ovec<int> cols(d->qcol, d->qcol + nq, envallocator<int>(env));
  ovec<double> vals(d->qval, d->qval + nq, envallocator<double>(env));
  // A semi-continuous or semi-integer column may also be 0: its range counts as widened to 0.
  ovec<double> lb(d->lb, d->lb + n, envallocator<double>(env));
  ovec<double> ub(d->ub, d->ub + n, envallocator<double>(env));
  for (int32_t j = 0; j < n && d->vtype != nullptr; ++j) {
    if (d->vtype[j] != 'S' && d->vtype[j] != 'N') continue;
    lb[j] = std::min(lb[j], 0.0);
    ub[j] = std::max(ub[j], 0.0);
  }
  double lo = 0.0, hi = 0.0;
  for (int32_t k = 0; k < nq; ++k) {
    const int32_t i = rows[k], j = cols[k];
    // a bounds the term from below and b bounds its negation from below, so the term's maximum is
    // -b. For 2 x^2 with x in [-1,3], a = 0 and b = -18, which adds 0 to lo and 18 to hi.
    const double a = i == j ? sqtermbound(i, lb.data(), ub.data(), vals[k], 1e30)
                            : bilintermbound(i, j, lb.data(), ub.data(), vals[k], 1e30);
    const double b = i == j ? sqtermbound(i, lb.data(), ub.data(), -vals[k], 1e30)
                            : bilintermbound(i, j, lb.data(), ub.data(), -vals[k], 1e30);
    // One unbounded term makes the whole side unbounded for good; later finite terms must not
    // bring it back.
    lo = lo <= -1e30 || a <= -1e30 ? -1e30 : lo + a;
    hi = hi >= 1e30 || b <= -1e30 ? 1e30 : hi - b;
  }
  // Finite bounds beyond 1e8 are dropped as well, leaving z free on that side.
  if (lo < -1e8) lo = -1e30;
  if (hi > 1e8) hi = 1e30;
  const double obj = 0.5 * sense;
  const double zlb = lo <= -1e30 ? -1e100 : lo;
  const double zub = hi >= 1e30 ? 1e100 : hi;
  int rc = ZLVaddvars(p, 1, 0, nullptr, nullptr, nullptr, &obj, &zlb, &zub, nullptr, nullptr);
  if (rc == 0) rc = mdlupdate(p);
  if (rc != 0) return rc;
  const int z = n;
  const double minus = -1.0;
  rc = ZLVaddqconstr(p, 1, &z, &minus, nq, rows.data(), cols.data(), vals.data(), '<', 0.0,
                     nullptr);
  if (rc == 0) rc = ZLVdelq(p);
  if (rc == 0) rc = mdlupdate(p);
  return rc;
}

int preqobjtoconstron(ZLVmodel *model, ZLVmodel *presolved, pretrans *trans, int32_t a,
                      int32_t b, int c, workctr *work) {
  if (presolved == nullptr) return 0;
  try {
    return run(model, presolved, trans, a, b, c, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int preqobjtoconstr(ZLVmodel *model, int32_t a, int32_t b, int c, workctr *work) {
  const int rc = preqobjtoconstron(model, model->presolved, model->pretrans, a, b, c, work);
  // A failure can leave the presolved model half transformed, so it is freed here.
  // preqobjtoconstron does not do this and leaves the model to its caller.
  if (rc != 0) mdlfree(&model->presolved);
  return rc;
}

}  // namespace zelvon
