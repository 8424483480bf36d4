// Outer approximation of second-order cones: every cone of the model is replaced by linear cuts
// on an LP copy (an auxiliary column per member with three-term rotated cuts x_p^2 <= v_p t and
// an aggregation row sum v_p <= t, and two-term and gradient cuts on the cones themselves), and
// the copy is solved by dual simplex pass after pass, with cuts added at each pass's point, until
// the point satisfies every cone within the feasibility tolerance. A pass that ends unbounded
// goes on with the ray; a ray that already satisfies the cones proves the model unbounded.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/barsolve.h"
#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "env/params/partable.h"
#include "lp/factor/scaling.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Worst cone violations at one point. Both start at 0 and grow by max only, so a point inside
// every cone leaves them at 0.
struct conemeasure {
  double v = 0;  // largest violation
  double u = 0;  // largest relative violation
};

}  // namespace

// Prints one progress row. With flag 0 the row appears only when elapsed time has entered a new
// display interval since *last: with interval 5, last 4.9 and now 5.1 the floors are 0 and 1, so
// it prints. The objective also selects the text: 1e100 means infeasible, and -1e100, which a ray
// pass sets, means unbounded.
void oalogpass(ZLVmodel *model, int flag, int pass, int cuts, double *last, workctr *counter,
               double objective, double violation) {
  ZLVenv *env = model->env;
  const double e = barseconds(counter);
  // At least 1, since the next line divides by it.
  const double every = std::max(env->par[P_DisplayInterval].i, 1);
  if (flag == 0 && std::floor(e / every) == std::floor(*last / every)) return;
  if (std::fabs(objective) < 1e100) {
    double v = objective * (model->data->objsense < 0 ? -1.0 : 1.0);
    if (env->rootlogmark == -1) v = -v;
    logmsg(env, "%8d  %16.8e   %10.3e %8d %5.0fs\n", pass, v, violation, cuts, e);
  } else if (objective == 1e100) {
    logmsg(env, "%8d        infeasible              %8d %5.0fs\n", pass, cuts, e);
  } else {
    logmsg(env, "%8d         unbounded              %8d %5.0fs\n", pass, cuts, e);
  }
  *last = e;
}

// Returns an error code only; how the solve ended goes to sol->status and model->status. While
// sol->status stays ZLV_LOADED the pass loop continues, and any other value at the end of a pass
// stops it.
int oasolve(ZLVmodel *model, workctr *counter) {
  ZLVenv *env = model->env;
  if (model->solution == nullptr) {
    model->solution = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
    if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    mdlclearsolution(env, model->solution);
  }
  mdlsolution *sol = model->solution;
  model->status = ZLV_LOADED;
  sol->status = ZLV_LOADED;
  // Selects the cut families: 1 uses the auxiliary columns plus two-term cuts, 2 uses two-term and
  // gradient cuts on the original columns, 3 uses the auxiliary columns and everything of 2.
  const int M = env->par[P_ZELV_PAR_SOCPOUTER].i;
  const double eps = env->par[P_FeasibilityTol].d;
  // The LP copy from the model's internal arrays (minimisation, '>' rows negated), no cones.
  sclunscalemodel(model, SCL_UNSCALEFULL);
  const mdldata *d = model->data;
  const int32_t n = d->numvars, m = d->numconstrs, K = d->numcones;
  // Counts all cone positions, heads included, so position p of coneind owns auxiliary column n +
  // p without a lookup. With cones of sizes 3 and 2, P is 5; columns n + 0 and n + 3 belong to the
  // heads and enter no row.
  const int32_t P = K > 0 ? d->conebeg[K] : 0;
  ZLVmodel *lp = nullptr;
  std::vector<double> X;
  std::vector<int32_t> stamps;
  int rc = 0;
  int pass = 0, passes = 0;
  double objective = 0;
  bool solved = false;
  // Every exit after this point must go through finish, because the LP copy is owned here and
  // freed nowhere else.
  auto finish = [&](int code) {
    mdlfree(&lp);
    return code;
  };
  try {
    std::vector<char> sense(d->sense, d->sense + m);
    for (char &s : sense) {
      if (s == '>') s = '<';
    }
    rc = mdlloadcsc(env, &lp, 1, 0, d->modelname, n, d->objcon, m, 1, d->obj, sense.data(), d->rhs,
                    d->vbeg, d->vlen, d->vind, d->vval, d->lb, d->ub, nullptr, 0, nullptr, nullptr,
                    nullptr, nullptr, nullptr, 0);
    if (rc != 0) return finish(rc);
    // A quadratic objective stays on the copy, whose passes then are convex QPs. The stored
    // terms are twice the coefficients of the minimisation form, which the copy has.
    if (d->numqnzs > 0) {
      std::vector<double> half(d->qval, d->qval + d->numqnzs);
      for (double &q : half) q *= 0.5;
      rc = ZLVaddqpterms(lp, d->numqnzs, d->qrow, d->qcol, half.data());
      if (rc != 0) return finish(rc);
    }
    ZLVenv *lenv = ZLVgetenv(lp);
    rc = ZLVsetintparam(lenv, "Method", 1);
    // The loop reads UnbdRay after an unbounded pass and treats infeasible and unbounded as
    // different outcomes. A status it does not know ends the run, so the copy has to report a
    // definite one.
    if (rc == 0) rc = ZLVsetintparam(lenv, "InfUnbdInfo", 1);
    if (rc == 0) rc = ZLVsetintparam(lenv, "DualReductions", 0);
    if (rc == 0) parsetinternalint(lenv, P_OutputFlag, -1);
    if (rc == 0 && P > 0)
      rc = ZLVaddvars(lp, P, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    // The aggregation rows name the columns n + p, so the pending columns must be in the copy
    // before the rows are added.
    if (rc == 0) rc = mdlupdate(lp);
    // Row -t + sum v_p <= 0 for each cone. With x_p^2 <= v_p t for each member it gives sum x_p^2
    // <= t sum v_p <= t^2, the cone itself. For n = 10 and a first cone on columns 4, 7, 8 the row
    // is -x4 + x11 + x12 <= 0.
    for (int32_t k = 0; rc == 0 && k < K; ++k) {
      std::vector<int> ind{d->coneind[d->conebeg[k]]};
      std::vector<double> val{-1.0};
      for (int32_t p = d->conebeg[k] + 1; p < d->conebeg[k + 1]; ++p) {
        ind.push_back(n + p);
        val.push_back(1.0);
      }
      rc =
          ZLVaddconstr(lp, static_cast<int>(ind.size()), ind.data(), val.data(), '<', 0.0, nullptr);
    }
    if (rc == 0) rc = mdlupdate(lp);
    if (rc != 0) return finish(rc);
    // Read after the update, so it counts the model's rows and the aggregation rows. Rows below
    // rows0 are permanent; rows from rows0 on are cuts.
    const int32_t rows0 = lp->data->numconstrs;
    const int32_t ncols = n + P;
    X.assign(static_cast<size_t>(ncols), 0.0);
    // Parallel to the rows of the copy: for a cut, the last pass in which it was nonbasic, or the
    // pass that added it. Each change of the row set must keep the two aligned.
    stamps.assign(static_cast<size_t>(rows0), 0);
    logmsg(env, "\n");
    logmsg(env, "    Pass    Dual Objective  Primal Inf.  OA Cuts   Time\n");
    double last = barseconds(counter);
    // Passes with a quadratic objective go to the barrier when the simplex refuses the QP
    // (10024); the cuts hold at any point of a pass, a vertex or not.
    bool barrierpasses = false;
    for (;;) {
      rc = optsolve(lp, counter);
      if (rc == ZLV_ERROR_NOT_SUPPORTED && d->numqnzs > 0 && !barrierpasses) {
        // The switch to the barrier happens at most once; a second refusal reaches the rc test
        // below and ends the run.
        errorclear(lenv);
        barrierpasses = true;
        rc = ZLVsetintparam(lenv, "Method", 2);
        if (rc == 0) rc = ZLVsetintparam(lenv, "Crossover", 0);
        if (rc == 0) rc = optsolve(lp, counter);
      }
      if (rc != 0) return finish(rc);
      int lstatus = 0;
      // Iterations the solver needed in this pass; the stall test at the end of the pass uses it.
      double iters = 0;
      rc = ZLVgetintattr(lp, "Status", &lstatus);
      if (rc == 0 && barrierpasses) {
        int bar = 0;
        rc = ZLVgetintattr(lp, "BarIterCount", &bar);
        iters = bar;
      } else if (rc == 0) {
        rc = ZLVgetdblattr(lp, "IterCount", &iters);
      }
      if (rc != 0) return finish(rc);
      bool ray = false;
      if (lstatus == ZLV_OPTIMAL) {
        // Never reset. It closes the ray branch for later passes and later allows the point to be
        // stored.
        solved = true;
      } else if (lstatus == ZLV_UNBOUNDED && !solved) {
        ray = true;
      } else if (lstatus == ZLV_NUMERIC) {
        // No break here: the aging step below first tries to recover by dropping old cuts, and
        // puts the status back to ZLV_LOADED if there were any.
        sol->status = ZLV_NUMERIC;
        logmsg(env, "Numerical failure!!\n");
      } else if (lstatus == ZLV_INFEASIBLE) {
        sol->status = ZLV_INFEASIBLE;
        oalogpass(model, 1, pass, lp->data->numconstrs - rows0, &last, counter, 1e100, 1e100);
        break;
      } else {
        sol->status = lstatus;
        break;
      }
      // Cut aging.
      const int32_t rows = lp->data->numconstrs;
      std::vector<int> cbasis(static_cast<size_t>(rows), 0);
      if (rows > 0 && ZLVgetintattrarray(lp, "CBasis", 0, rows, cbasis.data()) == 0) {
        // After a numerical failure a cut survives only if it was nonbasic recently. At pass 7
        // with window 2, a cut stamped 4 is dropped and one stamped 5 stays. With the normal
        // window nothing can be dropped before pass 10001.
        const int window = sol->status == ZLV_NUMERIC ? 2 : 10000;
        std::vector<int> drop;
        std::vector<int32_t> kept;
        for (int32_t r = 0; r < rows0; ++r) kept.push_back(stamps[r]);
        for (int32_t r = rows0; r < rows; ++r) {
          // A nonzero CBasis entry means the row is nonbasic, so the cut still shapes the current
          // vertex and its age starts again.
          if (cbasis[r] != 0) stamps[r] = pass;
          if (stamps[r] < pass - window) {
            drop.push_back(r);
          } else {
            kept.push_back(stamps[r]);
          }
        }
        if (!drop.empty()) {
          // Deletion renumbers the rows behind the dropped ones. kept lists the stamps of the
          // survivors in row order, so it takes the place of stamps, and the copy must be solved
          // again before a point can be read.
          rc = ZLVdelconstrs(lp, static_cast<int>(drop.size()), drop.data());
          if (rc == 0) rc = mdlupdate(lp);
          stamps = kept;
          if (rc == 0) rc = optsolve(lp, counter);
          if (rc != 0) return finish(rc);
          // The point comes from the new solve: its status decides between point and ray.
          rc = ZLVgetintattr(lp, "Status", &lstatus);
          if (rc != 0) return finish(rc);
          if (lstatus != ZLV_OPTIMAL && lstatus != ZLV_UNBOUNDED) {
            sol->status = ZLV_NUMERIC;
            break;
          }
          ray = lstatus == ZLV_UNBOUNDED;
          if (lstatus == ZLV_OPTIMAL) solved = true;
        }
        if (sol->status == ZLV_NUMERIC) {
          // With nothing to drop, a new solve would meet the same LP, so the numerical status
          // stands.
          if (drop.empty()) break;
          sol->status = ZLV_LOADED;
        }
      } else if (sol->status == ZLV_NUMERIC) {
        break;
      }
      // The pass point.
      if (!ray) {
        rc = ZLVgetdblattrarray(lp, "X", 0, ncols, X.data());
        // The copy's objective is the model's in its minimisation form.
        if (rc == 0) rc = ZLVgetdblattr(lp, "ObjVal", &objective);
      } else {
        rc = ZLVgetdblattrarray(lp, "UnbdRay", 0, ncols, X.data());
        double norm = 0;
        for (double v : X) norm += v * v;
        norm = std::sqrt(norm);
        // A ray has no natural length, while the violation grows with its square and is compared
        // with an absolute tolerance; a fixed length of 1e5 makes passes comparable. The ray (3,
        // 4) becomes (6e4, 8e4). Since all cuts have right side 0, cutting off the scaled ray cuts
        // off the whole direction.
        if (norm > 0) {
          for (double &v : X) v *= 1e5 / norm;
        }
        objective = -1e100;
      }
      if (rc != 0) return finish(rc);
      // Taken before new cuts go in, so the log shows the cuts this pass was solved with.
      const int32_t cutsbefore = lp->data->numconstrs - rows0;
      conemeasure cm;
      // Sets s to the sum of the members' squares and h to the head's square, folds the violation
      // s - h into cm and returns it. Head 3 with members 4 and 3 gives s = 25, h = 9, a violation
      // of 16 and a relative one of 16 / 25 = 0.64.
      auto measure = [&](int32_t k, double *s, double *h) {
        const int32_t head = d->coneind[d->conebeg[k]];
        *s = 0;
        for (int32_t p = d->conebeg[k] + 1; p < d->conebeg[k + 1]; ++p) {
          const double x = X[d->coneind[p]];
          *s += x * x;
        }
        *h = X[head] * X[head];
        const double viol = *s - *h;
        cm.v = std::max(cm.v, viol);
        cm.u = std::max(cm.u, viol / std::max({1.0, *s, *h}));
        return viol;
      };
      // Adds a homogeneous row. It stays pending until mdlupdate, so row counts read before that
      // do not include it.
      auto addcut = [&](std::vector<int> &ind, std::vector<double> &val) {
        return ZLVaddconstr(lp, static_cast<int>(ind.size()), ind.data(), val.data(), '<', 0.0,
                            nullptr);
      };
      if (M == 1 || M == 3) {
        for (int32_t k = 0; rc == 0 && k < K; ++k) {
          double s, h;
          const double viol = measure(k, &s, &h);
          const int32_t size = d->conebeg[k + 1] - d->conebeg[k];
          if (!(viol > eps) || size < 2) continue;
          // Shares the tolerance among the members. If each has x^2 <= v t + theta, the
          // aggregation row bounds the cone's violation by (size - 1) theta, below eps: for eps
          // 1e-6 and size 4, three times 2.5e-7.
          const double theta = eps / size;
          const int32_t head = d->coneind[d->conebeg[k]];
          const double t = X[head];
          for (int32_t p = d->conebeg[k] + 1; rc == 0 && p < d->conebeg[k + 1]; ++p) {
            const int32_t col = d->coneind[p];
            const double x = X[col];
            const double g = x > 0 ? 1.0 : -1.0;
            // Cut g x - t <= 0, valid because no member may exceed the head in absolute value.
            // With M == 3 the second family makes these cuts, so they are skipped here.
            if (M == 1 && std::fabs(x) > t + theta) {
              const double delta = g * x - t;
              if (delta > 1e-8) {
                // Lifts the violation to at least 1e-4 so that the LP does not pass over the cut
                // as within tolerance. For t = 1 and x = -1.00001, delta is 1e-5 and sg is 10, so
                // the row -10 t - 10 x <= 0 is violated by 1e-4.
                const double sg = std::max(1.0, 1e-4 / delta);
                std::vector<int> ind{head, col};
                std::vector<double> val{-sg, sg * g};
                rc = addcut(ind, val);
              }
              continue;
            }
            const double vh = X[n + p];
            if (x * x > vh * t + theta) {
              double a = vh, b = t;
              // Near zero, sqrt(a b) would vanish and the cut would lose its x term. Shifting both
              // factors by the root of (vh + delta)(t + delta) = x^2 moves the tangent point onto
              // the surface. For vh = t = 0 and x = 2, delta is 2 and a = b = 2.
              if (t < 1e-6 || vh < 1e-6) {
                const double delta =
                    (std::sqrt(4 * (x * x - vh * t) + (vh + t) * (vh + t)) - (vh + t)) / 2;
                a += delta;
                b += delta;
              }
              // Tangent cut 2 g sqrt(a b) x - a t - b v <= 0. It holds for every x^2 <= v t with
              // v, t >= 0, since 2 sqrt(a t b v) <= a t + b v. The factors cross: a, taken from v,
              // multiplies t. At vh = t = 1 and x = 2 the left side is 4 - 2 = 2, so the point is
              // cut off.
              double cx = 2 * g * std::sqrt(a * b), ct = -a, cv = -b;
              // Evens out row sizes without making them all equal: a coefficient vector of length
              // L gets length sqrt(L), for example 100 becomes 10.
              const double f = std::pow(cx * cx + a * a + b * b, -0.25);
              cx *= f;
              ct *= f;
              cv *= f;
              const double r = cx * x + ct * t + cv * vh;
              if (r > 1e-10) {
                const double sc = std::max(1.0, 1e-4 / r);
                std::vector<int> ind{col, head, n + p};
                std::vector<double> val{cx * sc, ct * sc, cv * sc};
                rc = addcut(ind, val);
              }
            }
          }
        }
        if (rc == 0) rc = mdlupdate(lp);
      }
      if (rc == 0 && (M == 2 || M == 3)) {
        // Starts the measurement afresh for this family. X is unchanged, so with M == 3 the same
        // violations are found again.
        cm = conemeasure{};
        for (int32_t k = 0; rc == 0 && k < K; ++k) {
          double s, h;
          const double viol = measure(k, &s, &h);
          const int32_t head = d->coneind[d->conebeg[k]];
          const double t = X[head];
          for (int32_t p = d->conebeg[k] + 1; rc == 0 && p < d->conebeg[k + 1]; ++p) {
            const int32_t col = d->coneind[p];
            const double x = X[col];
            const double g = x > 0 ? 1.0 : -1.0;
            if (std::fabs(x) > t + eps) {
              const double delta = g * x - t;
              if (delta > 0.01 * eps) {
                // Same lifting as in the first family, but relative to the tolerance: the
                // violation becomes at least 100 eps.
                const double sg = std::max(1.0, 100 * eps / delta);
                std::vector<int> ind{head, col};
                std::vector<double> val{-sg, sg * g};
                rc = addcut(ind, val);
              }
            }
          }
          // Gradient cut sum x_p* x_p - |x*| t <= 0, with x* the members at the pass point. It is
          // valid by Cauchy-Schwarz. Head 3 with members 4 and 3 gives 4 x + 3 y - 5 t <= 0, whose
          // left side is 25 - 15 = 10 at the point.
          if (rc == 0 && viol > eps) {
            std::vector<int> ind{head};
            std::vector<double> val{-std::sqrt(s)};
            double R = -std::sqrt(s) * t;
            for (int32_t p = d->conebeg[k] + 1; p < d->conebeg[k + 1]; ++p) {
              const double x = X[d->coneind[p]];
              ind.push_back(d->coneind[p]);
              // Tiny coefficients become 0. The head keeps the full norm, so the cut only gets
              // weaker and stays valid; R uses the stored value and so matches the row.
              val.push_back(std::fabs(x) > 1e-10 ? x : 0.0);
              R += val.back() * x;
            }
            // A violation below eps would count as satisfied in the LP, and the next pass could
            // return the same point. With eps 1e-6 and R = 5e-7 the row is multiplied by 200.
            if (R < eps && R > 0) {
              for (double &c : val) c *= 100 * eps / R;
            }
            rc = addcut(ind, val);
          }
        }
        if (rc == 0) rc = mdlupdate(lp);
      }
      if (rc != 0) return finish(rc);
      // Only the new rows at the end receive the current pass; the stamps of older cuts stay as
      // they are.
      stamps.resize(static_cast<size_t>(lp->data->numconstrs), pass);
      // The ending test. A ray that satisfies the cones proves the model unbounded; only a pass
      // from an optimal LP ends optimal.
      if (sol->status == ZLV_LOADED) {
        // Either measure is enough. With eps 1e-6, the absolute violation must be below 1e-6 or
        // the relative one below 1e-12.
        if (eps > cm.v || eps * eps > cm.u) {
          sol->status = ray ? ZLV_UNBOUNDED : ZLV_OPTIMAL;
        } else if (solved && iters == 0 && pass > 0) {
          // The previous pass's cuts caused no iteration, so the point no longer moves and more
          // passes would not help. The first pass is exempt, as its start may already be optimal.
          sol->status = ZLV_SUBOPTIMAL;
        } else if (counter != nullptr) {
          // Checked last, so a point that satisfies the cones counts as solved even when a limit
          // has been reached.
          const int s = limitcheck(env, counter);
          if (s != 0) sol->status = s;
        }
      }
      ++passes;
      // The first and the last pass are logged whatever the interval says.
      oalogpass(model, sol->status != ZLV_LOADED || pass == 0 ? 1 : 0, pass, cutsbefore, &last,
                counter, objective, cm.v);
      ++pass;
      if (sol->status != ZLV_LOADED) break;
    }
  } catch (const std::bad_alloc &) {
    return finish(ZLV_ERROR_OUT_OF_MEMORY);
  }
  const int status = sol->status;
  model->status = status;
  const double user = (d->objsense < 0 ? -1.0 : 1.0) * objective;
  logmsg(env, "\n");
  if (status == ZLV_OPTIMAL) {
    logmsg(env,
           "Outer approximation solved model in %d passes and %.2f seconds (%.2f work units)\n",
           passes, barseconds(counter), barworkunits(counter));
  } else {
    logmsg(env, "Outer approximation performed %d passes in %.2f seconds (%.2f work units)\n",
           passes, barseconds(counter), barworkunits(counter));
  }
  // A point is stored only for the statuses that have one: optimal, or suboptimal after an
  // optimal pass.
  attrunbindall(model);
  // Limit and interrupt statuses qualify too once a pass has been optimal: X then still holds the
  // last point read.
  if (solved && (status == ZLV_OPTIMAL || status == ZLV_SUBOPTIMAL || status == ZLV_TIME_LIMIT ||
                 status == ZLV_WORK_LIMIT || status == ZLV_INTERRUPTED)) {
    envfree(env, sol->x);
    envfree(env, sol->slack);
    // X includes the auxiliary columns, so the array needs n + P entries, not n.
    sol->x = baralloc<double>(env, std::max(n + P, 1));
    sol->slack = baralloc<double>(env, std::max(m, 1));
    if (sol->x == nullptr || sol->slack == nullptr) return finish(ZLV_ERROR_OUT_OF_MEMORY);
    std::copy(X.begin(), X.end(), sol->x);
    rc = statrowslack(model, sol->x, sol->slack, 1);
    if (rc != 0) return finish(rc);
    sol->itercount = passes;
    sol->primalobj = sol->objval = sol->objbound = user;
    sol->kind = 2;
    if (model->lpinfo != nullptr) {
      model->lpinfo->objval = model->lpinfo->objbound = user;
      model->lpinfo->itercount = passes;
    }
  }
  switch (status) {
    case ZLV_OPTIMAL:
      logmsg(env, "Optimal objective %.8e\n", user);
      break;
    case ZLV_INFEASIBLE:
      logmsg(env, "Model is infeasible\n");
      break;
    case ZLV_UNBOUNDED:
      logmsg(env, "Model is unbounded\n");
      break;
    case ZLV_CUTOFF:
      logmsg(env, "Objective cutoff exceeded\n");
      break;
    case ZLV_TIME_LIMIT:
      logmsg(env, "Time limit reached\n");
      break;
    case ZLV_INTERRUPTED:
      logmsg(env, "Optimization interrupted\n");
      break;
    case ZLV_NUMERIC:
      logmsg(env, "Numerical trouble encountered\n");
      break;
    case ZLV_SUBOPTIMAL:
      logmsg(env, "Sub-optimal termination - objective %.8e\n", user);
      break;
    case ZLV_WORK_LIMIT:
      logmsg(env, "Work limit reached\n");
      break;
    case ZLV_MEM_LIMIT:
      logmsg(env, "Memory limit reached\n");
      break;
    default:
      logmsg(env, "Unknown status\n");
      break;
  }
  // Binds the result attributes only now, after the old arrays were freed and their replacements
  // are in place.
  attrbindcontres(model);
  return finish(0);
}

}  // namespace zelvon
