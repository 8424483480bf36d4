// Incumbent improvement by local search: the one-opt pass, the shift-and-repair pass, the core
// that runs them on a point and submits a better one, and the heuristic around the incumbent.
#include "mip/heuristics/localsearch/heurimprovesol.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "env/params/params.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurfixedcharge.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/localsearch/lsshift.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/errors.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Sum of q_jk x_k over the off-diagonal objective entries of column j.
double offdiagsum(const lsmodel &model, const double *x, int32_t j, workctr *work) {
  if (model.hasqoff == 0) return 0.0;
  const int64_t b = model.qbeg[static_cast<size_t>(j)];
  const int64_t e = model.qbeg[static_cast<size_t>(j) + 1];
  double g = 0.0;
  for (int64_t k = b; k < e; ++k) {
    g += model.qval[static_cast<size_t>(k)] * x[model.qind[static_cast<size_t>(k)]];
  }
  workcharge(work, 3.0 * static_cast<double>(e - b));
  return g;
}

double diagof(const lsmodel &model, int32_t j) {
  return model.hasqdiag != 0 ? model.qdiag[static_cast<size_t>(j)] : 0.0;
}

double towardszero(double t) {
  if (t > LS_ZEROTOL) return std::floor(t + LS_ZEROTOL);
  if (t < -LS_ZEROTOL) return std::ceil(t - LS_ZEROTOL);
  return t;
}

// Whether x satisfies the problem as a heuristic point must: bounds, rows and SOS constraints
// within FeasibilityTol, integrality within IntFeasTol.
bool feasibleheurpoint(const mipprob &p, const double *x, double feastol, double inttol) {
  for (int32_t j = 0; j < p.n; ++j) {
    if (!std::isfinite(x[j])) return false;
  }
  double vio = 0.0;
  double intvio = 0.0;
  mipprobviol(p, x, &vio, &intvio);
  if (p.nsos > 0) vio = std::max(vio, mipprobsosmax(p, x));
  return vio <= feastol && intvio <= inttol;
}

// The slot that keeps the objective of the last processed incumbent in the scheduler's
// statistics, when they keep one.
template <typename S>
double *improvestate(S *stats) {
  if constexpr (requires { stats->heurvalues[1]; }) {
    return stats != nullptr ? &stats->heurvalues[1] : nullptr;
  } else {
    return nullptr;
  }
}

}  // namespace

void heurlsoneopt(const lsmodel &model, heurlspoint &pt, double *v, workctr *work) {
  const mipprob &p = *model.p;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j)) continue;
    const double x = pt.x[j];
    const double l = model.lb[j];
    const double u = model.ub[j];
    if (model.eqcount[static_cast<size_t>(j)] != 0 || !(l - LS_BNDTOL <= x && x <= u + LS_BNDTOL)) {
      continue;
    }
    const double g = p.obj[j] + offdiagsum(model, pt.x, j, work);
    if (!(std::fabs(g) > LS_ZEROTOL)) continue;
    // The step towards the objective's minimum along the column, within its bounds.
    double t = 0.0;
    const double q = diagof(model, j);
    if (q != 0.0) {
      t = -g / q - x;
      if (t > LS_ZEROTOL) {
        if (u < MIP_BNDINF) t = std::min(t, u - x);
      } else if (t < -LS_ZEROTOL) {
        if (l > -MIP_BNDINF) t = std::max(t, l - x);
      }
    } else if (g < 0.0) {
      t = u < MIP_BNDINF ? std::min(MIP_INF, u - x) : MIP_INF;
    } else {
      t = l > -MIP_BNDINF ? std::max(-MIP_INF, l - x) : -MIP_INF;
    }
    t = std::floor(t + 0.5);
    // Ratio test over the rows, then a whole step towards zero.
    if (pt.rowslack != nullptr) {
      const int dir = t > LS_ZEROTOL ? 1 : t < -LS_ZEROTOL ? -1 : 0;
      for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) {
        const double a = p.cval[e];
        const double r = pt.rowslack[p.cind[e]] / a;
        if (dir > 0 && a > 0.0) {
          t = std::min(t, r);
        } else if (dir < 0 && a < 0.0) {
          t = std::max(t, r);
        }
      }
      workcharge(work, 3.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]));
    }
    t = towardszero(t);
    if (!(std::fabs(t) > LS_ZEROTOL)) continue;
    if (std::fabs(x) <= model.inttol && heurlssostest(model, pt, j, work) == 0) continue;
    // A column that nothing bounds in its improving direction would leave every bound behind.
    if (x + t > u + LS_BNDTOL || x + t < l - LS_BNDTOL) continue;
    heurlsapply(model, v, pt, nullptr, j, t, work);
  }
  workcharge(work, p.n);
}

int heurlsshiftrepair(ZLVenv *env, const lsmodel &model, heurlspoint &pt, double *v,
                      workctr *work) {
  const mipprob &p = *model.p;
  try {
    const int32_t nall = p.m + model.nqb + p.nsos + p.nfr;
    lsvec<int32_t> list(static_cast<size_t>(std::max(nall, 1)), 0, envallocator<int32_t>(env));
    // The repair scratch of quadratic and bilinear constraints.
    const size_t nscratch = model.nqb > 0 ? static_cast<size_t>(p.n) : 0;
    lsvec<int32_t> cols(nscratch, 0, envallocator<int32_t>(env));
    lsvec<double> lin(nscratch, 0.0, envallocator<double>(env));
    lsvec<double> sq(nscratch, 0.0, envallocator<double>(env));
    lsvec<int32_t> logcols(static_cast<size_t>(std::max(p.n, 1)), 0, envallocator<int32_t>(env));
    lsvec<double> logdeltas(static_cast<size_t>(std::max(p.n, 1)), 0.0, envallocator<double>(env));
    heurlsmovelog log;
    log.cols = logcols.data();
    log.deltas = logdeltas.data();
    const double start = work->work;
    const double limit = static_cast<double>(p.nnz) * 1000.0 + 1e6;
    double checked = work->work;
    int32_t processed = 0;
    for (int32_t j = 0; j < p.n; ++j) {
      if (work->work - start >= limit) break;
      if (work->work - checked > 1e8) {
        checked = work->work;
        if (limitcheck(env, work) != 0) break;
      }
      ++processed;
      if (!mipisint(p, j)) continue;
      const double x = pt.x[j];
      const double l = model.lb[j];
      const double u = model.ub[j];
      // Objective change of a unit step up and down.
      const double off = offdiagsum(model, pt.x, j, work);
      double up = p.obj[j] + off;
      double down = -p.obj[j] - off;
      const double q = diagof(model, j);
      if (q != 0.0) {
        up += 0.5 * q * (2.0 * x + 1.0);
        down += 0.5 * q * (1.0 - 2.0 * x);
      }
      const bool canup = up < -LS_OBJTOL && x < u - 0.5;
      const bool candown = down < -LS_OBJTOL && x > l + 0.5;
      if (!canup && !candown) continue;
      // With a convex objective (the search's) at most one of the two steps gains, so the
      // comparison picks the step that passed its bound test.
      const double delta = up < down ? 1.0 : -1.0;
      double d = 0.0;
      heurlsapply(model, &d, pt, nullptr, j, delta, work);
      // The constraints the step broke.
      int32_t count = 0;
      if (pt.rowslack != nullptr) {
        for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) {
          const int32_t r = p.cind[e];
          const double s = pt.rowslack[r];
          if (s < -LS_ROWTOL || (p.sense[r] == '=' && s > LS_ROWTOL))
            list[static_cast<size_t>(count++)] = r;
        }
        workcharge(work, 3.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]));
      }
      if (pt.soscount != nullptr && !model.sosbeg.empty()) {
        const int32_t sb = model.sosbeg[static_cast<size_t>(j)];
        const int32_t se = model.sosbeg[static_cast<size_t>(j) + 1];
        for (int32_t k = sb; k < se; ++k) {
          const int32_t s = model.sosof[static_cast<size_t>(k)];
          if (heurlssosviol(model, pt.x, pt.soscount, pt.sosfirst, s, work) != 0) {
            list[static_cast<size_t>(count++)] = lssosid(model, p, s);
          }
        }
        workcharge(work, 2.0 * (se - sb));
      }
      if (pt.conslack != nullptr && model.nqb > 0) {
        // Each quadratic or bilinear constraint of the column once (its entries are together).
        int32_t last = -1;
        for (int64_t e = model.qbbeg[static_cast<size_t>(j)];
             e < model.qbbeg[static_cast<size_t>(j) + 1]; ++e) {
          const int32_t q = model.qbcon[static_cast<size_t>(e)];
          if (q == last) continue;
          last = q;
          if (!lssenseok(model.qbsense[static_cast<size_t>(q)], pt.conslack[q], model.feastol)) {
            list[static_cast<size_t>(count++)] = p.m + q;
            workcharge(work, 3.0);
          }
        }
      }
      if (pt.resid != nullptr && p.nfr > 0) {
        // The rows it is the result of, then those it is the argument of with another result.
        auto take = [&](int32_t r) {
          if (!lsresidok(nlrowsense(p.frrows[r]), pt.resid[r], model.feastol)) {
            list[static_cast<size_t>(count++)] = lsfrid(model, p, r);
          }
          workcharge(work, 3.0);
        };
        for (int32_t k = p.frresbeg[j]; k < p.frresbeg[j + 1]; ++k) take(p.frresrows[k]);
        for (int32_t k = p.frargbeg[j]; k < p.frargbeg[j + 1]; ++k) {
          const int32_t r = p.frargrows[k];
          if (nlrowresvar(p.frrows[r]) != j) take(r);
        }
      }
      heurlsrepair(MIP_INF, model, count, list.data(), pt, cols.data(), lin.data(), sq.data(),
                   &log, &d, work);
      if (log.count < 0 || d >= -LS_OBJTOL) {
        heurlsapply(model, nullptr, pt, nullptr, j, -delta, work);
        continue;
      }
      *v += d;
      for (int32_t k = 0; k < log.count; ++k) {
        heurlsapply(model, nullptr, pt, nullptr, log.cols[k], log.deltas[k], work);
      }
      workcharge(work, 2.0 * log.count);
    }
    workcharge(work, 7.0 * processed);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int heurimprovecore(mipsearch *s, mipnode *node, mipworker *worker, const double *x, int32_t tag,
                    int deep, double z, double *objout, workctr *work) {
  (void)worker;  // solsubmit finds the calling thread's worker itself
  const double b = mipobjbounds(s, 2);
  if (z - b <= LS_ZEROTOL) return 0;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  double vio = 0.0;
  double intvio = 0.0;
  mipprobviol(p, x, &vio, &intvio);
  if (p.nsos > 0) vio = std::max(vio, mipprobsosmax(p, x));
  workcharge(work, 2.0 * static_cast<double>(p.nnz) + p.n + p.m);
  if (!(vio <= 10.0 * s->feastol) || !(intvio <= 10.0 * s->inttol)) return 0;
  double v = z;
  try {
    lsmodel model(env);
    int rc = lsmodelofsearch(s, &model, work);
    if (rc != 0) return rc;
    // The point block: the point, then its row slacks; the SOS counts beside it.
    const size_t n = static_cast<size_t>(p.n);
    const size_t m = static_cast<size_t>(p.m), nqb = static_cast<size_t>(model.nqb);
    lsvec<double> block(n + m + nqb + static_cast<size_t>(p.nfr) + 1, 0.0,
                        envallocator<double>(env));
    lsvec<int32_t> soscount(static_cast<size_t>(std::max(p.nsos, 1)), 0,
                            envallocator<int32_t>(env));
    lsvec<int32_t> sosfirst(static_cast<size_t>(std::max(p.nsos, 1)), -1,
                            envallocator<int32_t>(env));
    std::copy(x, x + p.n, block.begin());
    heurlspoint pt;
    pt.x = block.data();
    pt.rowslack = block.data() + n;
    heurlsrowslacks(model, pt.x, pt.rowslack, work);
    if (nqb > 0) {
      pt.conslack = block.data() + n + m;
      heurlsconsslacks(model, pt.x, pt.conslack, work);
    }
    if (p.nfr > 0) {
      pt.resid = block.data() + n + m + nqb;
      heurlsresiduals(model, pt.x, pt.resid, work);
    }
    if (p.nsos > 0) {
      pt.soscount = soscount.data();
      pt.sosfirst = sosfirst.data();
      heurlssoscensus(model, pt.x, pt.soscount, pt.sosfirst, 0, nullptr, work);
    }
    heurlsoneopt(model, pt, &v, work);
    if (v - b > LS_ZEROTOL && deep != 0) {
      rc = heurlsshiftrepair(env, model, pt, &v, work);
      if (rc != 0) return rc;
      // A fixed-charge network found at the root: its pivots may close more arcs.
      if (v - b > LS_ZEROTOL && p.nsos == 0 && modelisqp(s->model) == 0 &&
          modelhasqcornl(s->model) == 0 && env->par[P_ZELV_PAR_FIXEDCHARGE].i != 0 &&
          s->fixedcharge != 0) {
        rc = heurfcimprove(s, pt.x, &v, work);
        if (rc != 0) return rc;
      }
    }
    if (!(z > v)) return 0;
    // The moves keep rows within their own fixed margin; a point goes to the search only when it
    // also satisfies the search's tolerances.
    if (!feasibleheurpoint(p, pt.x, s->feastol, s->inttol)) return 0;
    if (p.nfr > 0) {
      double fviol = 0.0;
      rc = nlrowmaxviolrows(env, p.nfr, p.frrows, pt.x, &fviol, nullptr);
      if (rc != 0) return rc;
      if (!(fviol <= s->feastol)) return 0;
    }
    const bool parallel = mipinparallel(s) != 0;
    int improved = 0;
    rc = solsubmit(s, node, pt.x, tag | LS_SOLFLAG, &improved, work);
    if (rc != 0) return rc;
    if (!parallel && improved == 0) v = MIP_INF;
    if (objout != nullptr) *objout = v;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int heurimprovesol(mipnode *node, mipworker *worker, const stopwatch *slotwatches, double *lastobj,
                   double *objout, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  if (node == nullptr || node->data == nullptr || node->data->search == nullptr) return 0;
  mipsearch *s = node->data->search;
  const double *inc = mipincumbentx(s);
  const int32_t tag = mipincumbenttag(s);
  const double best = mipbestsolobj(s);
  if (inc == nullptr || (lastobj != nullptr && best == *lastobj)) return 0;
  const double slot = slotwatches != nullptr ? swwork(&slotwatches[LS_IMPROVEID], &work->work)
                                             : mipswread(s, MIPSW_HEURSLOT + LS_IMPROVEID, work);
  if (slot > 0.2 * mipsumtimer(s, -1, work) + 1e9) return 0;
  if (lastobj != nullptr) *lastobj = best;
  const double z = mipprobobj(s->prob, inc);
  workcharge(work, 2.0 * s->prob.n);
  // Points that local search or a polishing heuristic produced get the one-opt pass only.
  const int32_t base = tag & ~0x3C00;
  const int deep = (base == 2 || base == 5 || base == 29 || base == LS_IMPROVEID ||
                    (tag & LS_SOLFLAG) != 0 || (tag & SOL_REPAIRED) != 0)
                       ? 0
                       : 1;
  return heurimprovecore(s, node, worker, inc, LS_IMPROVEID, deep, z, objout, work);
}

int heurimprovesolentry(heurargs &args) {
  return heurimprovesol(args.node, args.worker, nullptr, improvestate(args.stats), args.objout,
                        args.work);
}

}  // namespace zelvon
