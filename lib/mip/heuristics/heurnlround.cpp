// The two rounding heuristics for node LP points of models with nonlinear constraints.
#include "mip/heuristics/heurnlround.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/localsearch/lsshift.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipprob.h"
#include "mip/search/miprepair.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/errors.h"
#include "runtime/idxheap.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A constraint of the tracked state holds while its slack is at least -ROWTOL ('<'), at most
// ROWTOL ('>') or both ('=').
constexpr double ROWTOL = 1e-6;
constexpr double ZEROTOL = 1e-10;

bool filtered(const int32_t *filter, int32_t item) {
  return filter != nullptr && filter[item] < MIP_NOLIMIT;
}

// Whether column j lies in an equality row or an equality quadratic or bilinear constraint.
bool inequality(const lsmodel &model, int32_t j) {
  if (model.eqcount[static_cast<size_t>(j)] > 0) return true;
  for (int64_t e = model.qbbeg.empty() ? 0 : model.qbbeg[static_cast<size_t>(j)];
       !model.qbbeg.empty() && e < model.qbbeg[static_cast<size_t>(j) + 1]; ++e) {
    if (model.qbsense[static_cast<size_t>(model.qbcon[static_cast<size_t>(e)])] == '=') return true;
  }
  return false;
}

// Whether column j can move to value v (from its current value) without breaking a tracked
// constraint of it (filter as in heurnlroundcol).
bool moveok(const lsmodel &model, const int32_t *filter, const heurlspoint &pt, int32_t j,
            double v, workctr *work) {
  const mipprob &p = *model.p;
  const double ftol = model.feastol;
  if (v < model.lb[j] - ftol || v > model.ub[j] + ftol) return false;
  const double xo = pt.x[j];
  const double d = v - xo;
  double examined = 0.0;
  bool ok = true;
  for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1] && ok; ++e) {
    const int32_t r = p.cind[e];
    if (filtered(filter, r)) continue;
    examined += 1.0;
    if (pt.rowslack[r] - p.cval[e] * d < -ROWTOL) ok = false;
  }
  if (ok && model.nqb > 0) {
    int64_t e = model.qbbeg[static_cast<size_t>(j)];
    const int64_t end = model.qbbeg[static_cast<size_t>(j) + 1];
    while (e < end && ok) {
      const int64_t from = e;
      const int32_t q = model.qbcon[static_cast<size_t>(e)];
      const double s = pt.conslack[q] - heurlsconschange(model, pt.x, j, xo, v, &e);
      examined += static_cast<double>(e - from);
      if (filtered(filter, p.m + q)) continue;
      if (!lssenseok(model.qbsense[static_cast<size_t>(q)], s, ROWTOL)) ok = false;
    }
  }
  if (ok && p.nfr > 0) {
    const int32_t base = p.m + model.nqb;
    for (int32_t k = p.frresbeg[j]; k < p.frresbeg[j + 1] && ok; ++k) {
      const int32_t r = p.frresrows[k];
      const nlrow *row = p.frrows[r];
      if (nlrowargvar(row) == j || filtered(filter, base + r)) continue;
      examined += 1.0;
      if (!lsresidok(nlrowsense(row), pt.resid[r] - d, ftol)) ok = false;
    }
    for (int32_t k = p.frargbeg[j]; k < p.frargbeg[j + 1] && ok; ++k) {
      const nlrow *row = p.frrows[p.frargrows[k]];
      const int32_t y = nlrowresvar(row);
      examined += 1.0;
      if (!lsresidok(nlrowsense(row), nlrowfuncat(row, y == j ? v : pt.x[y], v), ftol)) ok = false;
    }
  }
  workcharge(work, 4.0 * examined + 2.0);
  return ok;
}

// Whether item (rows, quadratic and bilinear constraints, function rows) is violated in the
// state: constraints by their sense within ROWTOL, function rows within FeasibilityTol.
bool itemviolated(const lsmodel &model, const heurlspoint &pt, int32_t item) {
  const mipprob &p = *model.p;
  if (item < p.m) return pt.rowslack[item] < -ROWTOL;
  const int32_t q = item - p.m;
  if (q < model.nqb) return !lssenseok(model.qbsense[static_cast<size_t>(q)], pt.conslack[q], ROWTOL);
  const int32_t r = q - model.nqb;
  return !lsresidok(nlrowsense(p.frrows[r]), pt.resid[r], model.feastol);
}

// Whether item is mended: a constraint by its sense within ROWTOL, a function row once its
// residual is within 1e-6 whatever its sense.
bool itemdone(const lsmodel &model, const heurlspoint &pt, int32_t item) {
  const mipprob &p = *model.p;
  if (item < p.m + model.nqb) return !itemviolated(model, pt, item);
  const double r = pt.resid[item - p.m - model.nqb];
  return std::fabs(r) <= ROWTOL;
}

// The repair moves of a popped item of level L: every column of the item whose level is L in
// the direction of its step (and that is in no SOS constraint or already away from zero) is
// tried in the item's order until the item is mended. false when none mends it.
bool repairitem(const lsmodel &model, const miprepairlevels &lv, idxheap *heap, heurlspoint &pt,
                double *obj, int32_t item, int32_t L, workctr *work) {
  const mipprob &p = *model.p;
  const int32_t *filter = lv.itemlevel.data();
  // Tries column k with the raw step t (0: no step); true once the item is mended.
  auto tryit = [&](int32_t k, double t) -> bool {
    const int32_t cl = lv.collevel[static_cast<size_t>(k)];
    if (cl == 0 || std::abs(cl) != L) return false;
    const bool insos = !model.sosbeg.empty() &&
                       model.sosbeg[static_cast<size_t>(k) + 1] > model.sosbeg[static_cast<size_t>(k)];
    if (insos && !(std::fabs(pt.x[k]) > model.inttol)) return false;
    if (!std::isfinite(t) || !(std::fabs(t) > ZEROTOL)) return false;
    if ((t > 0.0) != (cl > 0)) return false;
    if (mipisint(p, k)) {
      t = t > 0.0 ? std::ceil(t - model.inttol) : std::floor(t + model.inttol);
    }
    const double x = pt.x[k];
    t = std::clamp(x + t, model.lb[k], model.ub[k]) - x;
    if (std::fabs(t) > ZEROTOL) heurnlroundmove(model, filter, heap, pt, t, obj, k, work);
    return itemdone(model, pt, item);
  };
  workcharge(work, 4.0);
  if (item < p.m) {
    for (int64_t e = p.rbeg[item]; e < p.rbeg[item + 1]; ++e) {
      workcharge(work, 2.0);
      if (tryit(p.rind[e], pt.rowslack[item] / p.rval[e])) return true;
    }
    return false;
  }
  const int32_t q = item - p.m;
  if (q < model.nqb) {
    // Linear terms: the step onto the right-hand side. Square terms: the value whose square
    // takes up the slack. Products: the step with the partner's value held.
    auto linear = [&](int32_t k, double a) { return tryit(k, pt.conslack[q] / a); };
    auto square = [&](int32_t k, double a) {
      const int32_t cl = lv.collevel[static_cast<size_t>(k)];
      const double x = pt.x[k];
      const double rad = x * x + pt.conslack[q] / a;
      if (cl == 0 || rad < 0.0) return false;
      const int dir = cl > 0 ? 1 : -1;
      double target;
      if (a > 0.0) {
        // Shrinks towards zero: the free direction must lead to zero.
        if (!(dir < 0 ? x > ZEROTOL : x < -ZEROTOL)) return false;
        target = x > 0.0 ? std::sqrt(rad) : -std::sqrt(rad);
      } else {
        // Grows away from zero in the free direction.
        if (dir > 0 ? x < -ZEROTOL : x > ZEROTOL) return false;
        target = dir * std::sqrt(rad);
      }
      return tryit(k, target - x);
    };
    auto product = [&](int32_t k, int32_t o, double a) {
      const double xo = pt.x[o];
      if (!(std::fabs(xo) > ZEROTOL)) return false;
      return tryit(k, pt.conslack[q] / (a * xo));
    };
    if (q < p.nqc) {
      for (int32_t k = p.qclbeg[q]; k < p.qclbeg[q + 1]; ++k) {
        if (linear(p.qclind[k], p.qclval[k])) return true;
      }
      for (int32_t k = p.qcqbeg[q]; k < p.qcqbeg[q + 1]; ++k) {
        const int32_t r = p.qcqrow[k], c = p.qcqcol[k];
        if (r == c) {
          if (square(r, p.qcqval[k])) return true;
        } else if (product(r, c, p.qcqval[k]) || product(c, r, p.qcqval[k])) {
          return true;
        }
      }
      return false;
    }
    const int32_t b = q - p.nqc;
    for (int32_t k = p.bilbeg[b]; k < p.bilbeg[b + 1]; ++k) {
      if (linear(p.bilind[k], p.bilval[k])) return true;
    }
    const int32_t l = p.billeft[b], r = p.bilright[b];
    if (l == r) return square(l, p.bilcoef[b]);
    return product(l, r, p.bilcoef[b]) || product(r, l, p.bilcoef[b]);
  }
  // Function row: the result onto the function value, then the argument onto the point where
  // the function meets the result.
  const int32_t fr = q - model.nqb;
  const nlrow *row = p.frrows[fr];
  const int32_t y = nlrowresvar(row), x = nlrowargvar(row);
  if (pt.resid[fr] < 1e100 && tryit(y, pt.resid[fr])) return true;
  const int32_t cl = lv.collevel[static_cast<size_t>(x)];
  if (cl == 0) return false;
  int valid = 0;
  const double t = nlrowargstep(row, cl > 0 ? 1 : -1, &valid, p.vtype[x], pt.x[y], pt.x[x]);
  return valid != 0 && tryit(x, t);
}

// The SOS repair of heurnlround: zeroes members of the SOS constraints the node LP record lists
// as violated. false when the heuristic ends.
bool repairsos(const lsmodel &model, const nodelpinfo *lp, heurlspoint &pt, double *obj,
               const int32_t *filter, workctr *work) {
  const mipprob &p = *model.p;
  const double tol = model.inttol;
  std::vector<int32_t> weight(static_cast<size_t>(p.n), 0);
  std::vector<int32_t> cands;
  std::vector<int32_t> count(static_cast<size_t>(p.nsos), 0);
  std::vector<char> violated(static_cast<size_t>(p.nsos), 0);
  int32_t open = 0;
  auto nonzero = [&](int32_t k) { return std::fabs(pt.x[k]) > tol; };
  auto zero = [&](int32_t k) {
    int ok = 0;
    heurnlroundcol(model, filter, pt, 0.0, 0.0, obj, k, &ok, work);
    return ok != 0;
  };
  for (int32_t v = 0; v < lp->nsosviol; ++v) {
    const int32_t s = lp->sosviol[v];
    if (s < 0 || s >= p.nsos || violated[static_cast<size_t>(s)] != 0) continue;
    const int32_t type = p.sostype[s];
    int32_t p0 = -1, lockedfirst = -1, lockedcount = 0, lockedlast = -1, nz = 0;
    bool isviol = false;
    const size_t before = cands.size();
    for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) {
      const int32_t k = p.sosind[q];
      if (!nonzero(k)) continue;
      ++nz;
      const bool locked = inequality(model, k);
      if (locked) {
        if (lockedfirst >= 0 && q - lockedfirst >= type) return false;
        if (lockedfirst < 0) lockedfirst = q;
        lockedlast = q;
        ++lockedcount;
      }
      if (p0 < 0) p0 = q;
      if (q - p0 >= type && !isviol) {
        isviol = true;
        // The unlocked non-zero members inside the window become candidates too.
        for (int32_t w = p0; w < q; ++w) {
          const int32_t c = p.sosind[w];
          if (nonzero(c) && !inequality(model, c)) cands.push_back(c);
        }
      }
      if (isviol && !locked) cands.push_back(k);
    }
    workcharge(work, 2.0 * (p.sosbeg[s + 1] - p.sosbeg[s]));
    if (!isviol) continue;
    for (size_t c = before; c < cands.size(); ++c) weight[static_cast<size_t>(cands[c])]++;
    const bool full = type == 1 ? lockedcount >= 1
                                : lockedcount >= 2 && lockedlast - lockedfirst == 1;
    if (full) {
      // The locked members take what the set allows: every unlocked one goes to zero now.
      for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) {
        const int32_t k = p.sosind[q];
        if (!nonzero(k) || inequality(model, k)) continue;
        if (!zero(k)) return false;
        weight[static_cast<size_t>(k)] = 0;
      }
      continue;
    }
    violated[static_cast<size_t>(s)] = 1;
    count[static_cast<size_t>(s)] = nz;
    ++open;
  }
  if (open == 0) return true;
  // Distinct candidates, heaviest first (ties in order of appearance).
  std::vector<int32_t> order;
  std::vector<char> seen(static_cast<size_t>(p.n), 0);
  for (int32_t c : cands) {
    if (seen[static_cast<size_t>(c)] != 0) continue;
    seen[static_cast<size_t>(c)] = 1;
    order.push_back(c);
  }
  std::vector<int32_t> w0(order.size());
  for (size_t k = 0; k < order.size(); ++k) w0[k] = weight[static_cast<size_t>(order[k])];
  std::vector<size_t> idx(order.size());
  for (size_t k = 0; k < idx.size(); ++k) idx[k] = k;
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return w0[a] > w0[b]; });
  // Whether type-2 set s, down to two non-zero members, holds them side by side.
  auto adjacent = [&](int32_t s) {
    int32_t first = -1;
    for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) {
      if (!nonzero(p.sosind[q])) continue;
      if (first < 0) {
        first = q;
      } else {
        return q - first == 1;
      }
    }
    return true;
  };
  for (size_t k = 0; k < idx.size() && open > 0; ++k) {
    const int32_t c = order[idx[k]];
    if (weight[static_cast<size_t>(c)] == 0) return false;
    if (!zero(c)) continue;
    for (int32_t e = model.sosbeg[static_cast<size_t>(c)]; e < model.sosbeg[static_cast<size_t>(c) + 1];
         ++e) {
      const int32_t s = model.sosof[static_cast<size_t>(e)];
      if (violated[static_cast<size_t>(s)] == 0) continue;
      const int32_t left = --count[static_cast<size_t>(s)];
      if (left <= 1 || (p.sostype[s] == 2 && left == 2 && adjacent(s))) {
        violated[static_cast<size_t>(s)] = 0;
        --open;
      }
    }
  }
  return open == 0;
}

// Whether x meets the problem as a submitted point must: bounds, rows, quadratic and bilinear
// constraints and SOS constraints within FeasibilityTol, integrality within IntFeasTol, and
// every function row within FeasibilityTol with its argument inside the function's domain.
bool pointfeasible(const lsmodel &model, const double *x, workctr *work) {
  const mipprob &p = *model.p;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!std::isfinite(x[j])) return false;
  }
  double vio = 0.0, intvio = 0.0;
  mipprobviol(p, x, &vio, &intvio);
  if (p.nsos > 0) vio = std::max(vio, mipprobsosmax(p, x));
  workcharge(work, 2.0 * static_cast<double>(p.nnz) + p.n + p.m);
  if (!(vio <= model.feastol) || !(intvio <= model.inttol)) return false;
  for (int32_t t = 0; t < p.nfr; ++t) {
    const nlrow *row = p.frrows[t];
    const double r = nlrowfuncat(row, x[nlrowresvar(row)], x[nlrowargvar(row)]);
    if (!lsresidok(nlrowsense(row), r, model.feastol)) return false;
  }
  workcharge(work, 4.0 * p.nfr);
  return true;
}

// Submits x under identifier id; *objout lowered to its objective when the point was taken or
// waits to be.
int submit(mipsearch *s, mipnode *node, mipworker *worker, const double *x, int32_t id,
           double *objout, workctr *work) {
  const double obj = mipprobobj(s->prob, x);
  const double before = nodeworkercutoff(worker, s);
  int improved = 0;
  const int rc = solsubmitnode(s, node, x, SOL_HEURISTIC | (id << 8), &improved, work);
  if (rc != 0) return rc;
  if (objout != nullptr && (improved != 0 || nodeworkercutoff(worker, s) < before)) {
    *objout = std::min(*objout, obj);
  }
  return 0;
}

// The state a run works on: the view of the search's problem with the node's bounds, and the
// point block (point, row slacks, constraint slacks, residuals).
struct runstate {
  std::vector<double> lb, ub, block;
  lsmodel model;
  heurlspoint pt;
  explicit runstate(ZLVenv *env) : model(env) {}
};

// Sets the state up at the node LP point; false when the node offers nothing to round. *rc
// 10001 when memory ran out.
bool startstate(mipnode *node, mipworker *worker, runstate *st, bool derived, int *rc,
                workctr *work) {
  *rc = 0;
  if (node == nullptr || node->data == nullptr) return false;
  const nodelpinfo *lp = node->data->lp;
  if (lp == nullptr || lp->status != 2 || lp->x == nullptr) return false;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  if (p.nqc + p.nbil + p.nfr == 0) return false;
  const size_t n = static_cast<size_t>(p.n), m = static_cast<size_t>(p.m);
  const size_t nqb = static_cast<size_t>(p.nqc + p.nbil), nfr = static_cast<size_t>(p.nfr);
  st->lb.resize(n);
  st->ub.resize(n);
  heurnodecolbounds(s, node, worker, p.n, st->lb.data(), st->ub.data());
  *rc = lsmodelbuild(&p, st->lb.data(), st->ub.data(), s->inttol, s->feastol, &st->model, work);
  if (*rc != 0) return false;
  st->block.assign(n + m + nqb + nfr + 1, 0.0);
  std::copy(lp->x, lp->x + p.n, st->block.begin());
  heurlspoint &pt = st->pt;
  pt.x = st->block.data();
  pt.rowslack = st->block.data() + n;
  heurlsrowslacks(st->model, pt.x, pt.rowslack, work);
  pt.conslack = st->block.data() + n + m;
  pt.resid = st->block.data() + n + m + nqb;
  if (derived) {
    heurlsconsslacks(st->model, pt.x, pt.conslack, work);
    heurlsresiduals(st->model, pt.x, pt.resid, work);
  }
  return true;
}

}  // namespace

void heurnlroundmove(const lsmodel &model, const int32_t *filter, idxheap *heap, heurlspoint &pt,
                     double d, double *obj, int32_t j, workctr *work) {
  heurlspoint tracked = pt;
  tracked.soscount = nullptr;
  tracked.sosfirst = nullptr;
  heurlsapply(model, obj, tracked, nullptr, j, d, work);
  if (heap == nullptr) return;
  const mipprob &p = *model.p;
  auto push = [&](int32_t item) {
    if (iheaphas(heap, item) != 0) return;
    iheappush(heap, item, filter != nullptr ? filter[item] : MIP_NOLIMIT);
  };
  for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) {
    const int32_t r = p.cind[e];
    if (pt.rowslack[r] < -ROWTOL) push(r);
  }
  if (model.nqb > 0) {
    for (int64_t e = model.qbbeg[static_cast<size_t>(j)];
         e < model.qbbeg[static_cast<size_t>(j) + 1]; ++e) {
      const int32_t q = model.qbcon[static_cast<size_t>(e)];
      if (!lssenseok(model.qbsense[static_cast<size_t>(q)], pt.conslack[q], ROWTOL)) push(p.m + q);
    }
  }
  workcharge(work, 2.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]));
}

void heurnlroundcol(const lsmodel &model, const int32_t *filter, heurlspoint &pt, double u,
                    double l, double *obj, int32_t j, int *success, workctr *work) {
  *success = 0;
  if (inequality(model, j)) return;
  const bool up = moveok(model, filter, pt, j, u, work);
  const bool down = moveok(model, filter, pt, j, l, work);
  double v;
  if (up && down) {
    v = model.p->obj[j] > 0.0 ? l : u;
  } else if (up) {
    v = u;
  } else if (down) {
    v = l;
  } else {
    return;
  }
  if (v == pt.x[j]) return;
  heurnlroundmove(model, filter, nullptr, pt, v - pt.x[j], obj, j, work);
  *success = 1;
}

int heurnlround(mipnode *node, mipworker *worker, double *objout, int repair, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  try {
    mipsearch *s = node != nullptr && node->data != nullptr ? node->data->search : nullptr;
    if (s == nullptr) return 0;
    ZLVenv *env = mipenv(s);
    runstate st(env);
    int rc = 0;
    if (!startstate(node, worker, &st, true, &rc, work)) return rc;
    const lsmodel &model = st.model;
    const mipprob &p = s->prob;
    heurlspoint &pt = st.pt;
    const nodelpinfo *lp = node->data->lp;
    double obj = mipprobobj(p, pt.x);
    // The search keeps the repair levels of its problem; they are built by the first call that
    // needs them.
    const miprepairlevels *lv = nullptr;
    if (repair != 0) {
      lv = miprepairlevelsget(s, work);
      if (lv == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    const int32_t *filter = lv != nullptr ? lv->itemlevel.data() : nullptr;
    // Rounding, in the record's order of fractional columns.
    for (int32_t k = 0; k < lp->ncand[0]; ++k) {
      const int32_t j = lp->cand[k];
      if (j < 0 || j >= p.n || !mipisint(p, j)) continue;
      const double down = std::floor(pt.x[j] + model.inttol);
      int ok = 0;
      heurnlroundcol(model, filter, pt, down + 1.0, down, &obj, j, &ok, work);
      if (ok == 0) return 0;
    }
    if (p.nsos > 0 && lp->nsosviol > 0 && !repairsos(model, lp, pt, &obj, filter, work)) return 0;
    const double cutoff = nodeworkercutoff(worker, s);
    if (repair != 0 && obj < cutoff) {
      const int32_t items = p.m + model.nqb + p.nfr;
      idxheap *heap = nullptr;
      rc = iheapcreate(env, std::max(items, 1), &heap);
      if (rc != 0) return rc;
      struct heapfree {
        ZLVenv *env;
        idxheap **h;
        ~heapfree() { iheapfree(env, h); }
      } freer{env, &heap};
      for (int32_t item = 0; item < items; ++item) {
        if (filter[item] < MIP_NOLIMIT && itemviolated(model, pt, item)) {
          iheappush(heap, item, filter[item]);
        }
      }
      workcharge(work, 2.0 * items);
      int32_t last = MIP_NOLIMIT;
      while (iheapsize(heap) > 0) {
        int32_t L = 0;
        const int32_t item = iheappop(heap, &L);
        if (L > last || !(obj < cutoff)) return 0;
        last = L;
        if (!itemviolated(model, pt, item)) continue;
        if (!repairitem(model, *lv, heap, pt, &obj, item, L, work)) return 0;
      }
    }
    if (!pointfeasible(model, pt.x, work)) return 0;
    obj = mipprobobj(p, pt.x);
    if (!(obj < cutoff)) return 0;
    return submit(s, node, worker, pt.x, HEUR_NLROUND, objout, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int heurnlround2(mipnode *node, mipworker *worker, int mode, double *objout, workctr *work,
                 double limit) {
  if (objout != nullptr) *objout = MIP_INF;
  try {
    mipsearch *s = node != nullptr && node->data != nullptr ? node->data->search : nullptr;
    if (s == nullptr) return 0;
    ZLVenv *env = mipenv(s);
    runstate st(env);
    int rc = 0;
    if (!startstate(node, worker, &st, false, &rc, work)) return rc;
    const lsmodel &model = st.model;
    const mipprob &p = s->prob;
    heurlspoint &pt = st.pt;
    const nodelpinfo *lp = node->data->lp;
    double obj = mipprobobj(p, pt.x);
    // Nearest-integer rounding, tracking the row slacks only.
    {
      heurlspoint rows;
      rows.x = pt.x;
      rows.rowslack = pt.rowslack;
      for (int32_t k = 0; k < lp->ncand[0]; ++k) {
        const int32_t j = lp->cand[k];
        if (j < 0 || j >= p.n || !mipisint(p, j)) continue;
        const double t = std::floor(pt.x[j] + 0.5) - pt.x[j];
        if (std::fabs(t) > ZEROTOL) heurlsapply(model, &obj, rows, nullptr, j, t, work);
      }
    }
    const double cutoff = nodeworkercutoff(worker, s);
    if (!(obj < cutoff)) return 0;
    // The tests, each only while the point is still feasible or in mode 1.
    bool feasible = true;
    for (int32_t i = 0; i < p.m && feasible; ++i) {
      const double sl = pt.rowslack[i];
      if (sl < -ROWTOL || (p.sense[i] == '=' && sl > ROWTOL)) feasible = false;
    }
    workcharge(work, p.m);
    // Mode 0 stops at the first failed stage; mode 1 goes through all of them.
    if (mode == 0 && !feasible) return 0;
    if (model.nqb > 0) {
      heurlsconsslacks(model, pt.x, pt.conslack, work);
      for (int32_t q = 0; q < model.nqb && feasible; ++q) {
        if (!lssenseok(model.qbsense[static_cast<size_t>(q)], pt.conslack[q], model.feastol)) {
          feasible = false;
        }
      }
    }
    if (mode == 0 && !feasible) return 0;
    if (p.nfr > 0) {
      double fmax = 0.0;
      rc = nlrowmaxviolrows(env, p.nfr, p.frrows, pt.x, &fmax, nullptr);
      if (rc != 0) return rc;
      if (!(fmax <= ROWTOL)) feasible = false;
      heurlsresiduals(model, pt.x, pt.resid, work);
      for (int32_t t = 0; t < p.nfr && feasible; ++t) {
        if (!lsresidok(nlrowsense(p.frrows[t]), pt.resid[t], model.feastol)) feasible = false;
      }
    }
    if (mode == 0 && !feasible) return 0;
    std::vector<int32_t> soscount(static_cast<size_t>(std::max(p.nsos, 1)), 0);
    std::vector<int32_t> sosfirst(static_cast<size_t>(std::max(p.nsos, 1)), -1);
    if (p.nsos > 0) {
      int viol = 0;
      heurlssoscensus(model, pt.x, soscount.data(), sosfirst.data(), mode == 0 ? 1 : 0, &viol,
                      work);
      if (viol != 0) feasible = false;
      pt.soscount = soscount.data();
      pt.sosfirst = sosfirst.data();
    }
    if (mode == 0 && !feasible) return 0;
    if (!feasible) {
      // Mode 1: the violated constraints go to the repair search.
      std::vector<int32_t> list;
      for (int32_t i = 0; i < p.m; ++i) {
        const double sl = pt.rowslack[i];
        if (sl < -ROWTOL || (p.sense[i] == '=' && sl > ROWTOL)) list.push_back(i);
      }
      for (int32_t q = 0; q < model.nqb; ++q) {
        if (!lssenseok(model.qbsense[static_cast<size_t>(q)], pt.conslack[q], model.feastol)) {
          list.push_back(p.m + q);
        }
      }
      for (int32_t so = 0; so < p.nsos; ++so) {
        if (heurlssosviol(model, pt.x, pt.soscount, pt.sosfirst, so, work) != 0) {
          list.push_back(lssosid(model, p, so));
        }
      }
      for (int32_t t = 0; t < p.nfr; ++t) {
        if (!lsresidok(nlrowsense(p.frrows[t]), pt.resid[t], model.feastol)) {
          list.push_back(lsfrid(model, p, t));
        }
      }
      workcharge(work, 2.0 * (p.m + model.nqb + p.nsos + p.nfr));
      const size_t n = static_cast<size_t>(p.n);
      std::vector<int32_t> logcols(n + 1, 0), cols(n + 1, 0);
      std::vector<double> logdeltas(n + 1, 0.0), lin(n + 1, 0.0), sq(n + 1, 0.0);
      heurlsmovelog log;
      log.cols = logcols.data();
      log.deltas = logdeltas.data();
      double d = obj - cutoff;
      heurlsrepair(limit, model, static_cast<int32_t>(list.size()), list.data(), pt, cols.data(),
                   lin.data(), sq.data(), &log, &d, work);
      if (log.count < 1) return 0;
      for (int32_t k = 0; k < log.count; ++k) {
        heurlsapply(model, &obj, pt, nullptr, log.cols[k], log.deltas[k], work);
      }
      if (!(obj < cutoff)) return 0;
    }
    if (!pointfeasible(model, pt.x, work)) return 0;
    return submit(s, node, worker, pt.x, HEUR_NLROUND2, objout, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int heurnlroundentry(heurargs &a) {
  return heurnlround(a.node, a.worker, a.objout, a.flag, a.work);
}

int heurnlround2entry(heurargs &a) {
  return heurnlround2(a.node, a.worker, a.mode, a.objout, a.work, a.budget);
}

}  // namespace zelvon
