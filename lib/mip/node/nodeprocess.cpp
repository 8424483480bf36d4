// Worker records and node processing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "mip/branch/branch.h"
#include "mip/conflict/bndwork.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/mippwlrc.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heurbin2.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodeflow.h"
#include "mip/node/nodequeue.h"
#include "mip/node/nodercpush.h"
#include "mip/node/nodeprobe.h"
#include "mip/node/nodeproof.h"
#include "mip/node/nodeshave.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/propagate/lpdualbnd.h"
#include "mip/propagate/nodedualfix.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipdeferred.h"
#include "mip/search/mipqsenses.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepgeneral.h"
#include "mip/separators/sepoa.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/store/deactview.h"
#include "model/store/mdlrec.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

noderclpobserver rclpobserver = nullptr;
bool adaptcolumn(const bndadaptmap *map, int32_t j);
void *rclpobserverdata = nullptr;
nodepassobserver passobserver = nullptr;
void *passobserverdata = nullptr;

}  // namespace

void nodesetpassobserver(nodepassobserver fn, void *data) {
  passobserver = fn;
  passobserverdata = data;
}

void nodesetrclpobserver(noderclpobserver fn, void *data) {
  rclpobserver = fn;
  rclpobserverdata = data;
}

bool rcreach(double x, double reflo, double refup, double curlo, double curup, double cost,
             double gap, double tol, double inttol, char *sense, double *value, bool integral) {
  // A continuous column's bound is the reach itself; it counts only when it cuts the range by
  // more than the node's bounds adopt (1e-6, relative beyond magnitude 1), so that moves too
  // small to matter are not recorded.
  auto below = [&](double reach, double cur) {
    return integral ? reach < cur : reach < cur - 1e-6 * std::max(1.0, std::fabs(cur));
  };
  if (cost > tol && x <= reflo + tol && !mipinflb(reflo)) {
    double reach = reflo + gap / (cost - 1e-6);
    if (integral) reach = std::floor(reach + inttol);
    if (below(reach, curup) && (!mipinfub(curup) || reach < 1e6)) {
      *sense = '<';
      *value = reach;
      return true;
    }
  } else if (cost < -tol && x >= refup - tol && !mipinfub(refup)) {
    double reach = refup + gap / (cost + 1e-6);
    if (integral) reach = std::ceil(reach - inttol);
    if (below(-reach, -curlo) && (!mipinflb(curlo) || reach > -1e6)) {
      *sense = '>';
      *value = reach;
      return true;
    }
  }
  return false;
}

bool nodercboundok(bool adaptive, const double *reflb, const double *refub, double x, int32_t j,
                   double value, char sense, double thr) {
  if (adaptive) return true;
  if (sense == '<' ? value - x <= 1e-10 : x - value <= 1e-10) return true;
  const double width = sense == '<' ? value - reflb[j] : refub[j] - value;
  return width <= thr * (refub[j] - reflb[j]);
}

double nodelpprovenval(const mipnode *node, const double *lb, const double *ub, workctr *work,
                       ZLVmodel *lp) {
  const mipnodedata *d = node->data;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->x == nullptr || info->pi == nullptr) return -MIP_INF;
  double z = d->lpval;
  if (rclpobserver != nullptr) rclpobserver(node, &z, rclpobserverdata);
  return std::min(z,
                  mipnodelpdualbound(d->search, info->rows, lb, ub, info->x, info->pi, work, lp));
}

namespace {

// The implication step of reduced-cost fixing under the proven gap: a non-binary column j at
// its lower bound with reduced cost d > 0 cannot rise above t = lb + gap / (d - 1e-6) within the
// subtree, so a binary literal that implies x_j >= v > t cannot hold and its binary takes the
// other value (likewise at the upper bound). Every implication of the list counts: the chains
// indexed at the last clean and the entries added since, which sit unindexed at the list's end
// (all of them when the list has no index). Each fixing is made in the worker's domain and
// buffered in *buf for the node's header.
int noderciimplfix(mipnode *node, mipworker *w, double gap, nodebdchglist **buf, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipimpliclist *impl = s->impl;
  if (impl == nullptr || impl->count == 0) return 0;
  const nodelpinfo *info = d->lp;
  propdomain *dom = w->dom;
  const mipprob &p = s->prob;
  double visited = 0.0;
  auto fixbinary = [&](const mipimplic &im) {
    const int32_t b = im.binary;
    if (b < 0 || b >= p.n || !(dom->ub[b] > dom->lb[b])) return 0;
    // The literal (b at im.value) is ruled out: b takes the other value.
    const char sense = im.value != 0 ? '<' : '>';
    const double value = im.value != 0 ? 0.0 : 1.0;
    return nodebufbdchgs(node, dom, buf, 1, &b, &value, &sense, 0, work);
  };
  // The side of column j the step reads ('>' for the lower-bound implications of a column at
  // its lower bound, '<' for the upper-bound ones at its upper bound, 0 for none) and the
  // threshold t the implied bound must pass.
  auto side = [&](int32_t j, double *t) -> char {
    if (p.vtype[j] == 'B') return 0;
    const double r = info->rc[j];
    const double lo = dom->lb[j];
    const double up = dom->ub[j];
    if (std::fabs(r) <= 1e-6 || !(up - lo > 1e-10) || !(gap < std::fabs((up - lo) * r))) return 0;
    const double x = info->x[j];
    if (x - lo <= 1e-10 && r > 0) {
      *t = lo + gap / (r - 1e-6);
      return '>';
    }
    if (x - up >= -1e-10 && r < 0) {
      *t = up + gap / (r + 1e-6);
      return '<';
    }
    return 0;
  };
  auto rules = [](const mipimplic &im, char sense, double t) {
    return sense == '>' ? im.bound > t : im.bound < t;
  };
  const bool indexed = impl->colbeg != nullptr && impl->colmid != nullptr;
  const int32_t tail = indexed ? std::min(impl->indexed, impl->count) : 0;
  // An indexed chain runs strongest first, so its walk ends at the first entry that rules
  // nothing out, unless an entry was strengthened in place since the clean.
  const bool sorted = impl->unsorted == 0;
  for (int32_t j = 0; indexed && tail > 0 && j < p.n && dom->infeasible == 0; ++j) {
    double t = 0.0;
    const char sense = side(j, &t);
    if (sense == 0) continue;
    const int32_t from = sense == '>' ? impl->colmid[j] : impl->colbeg[j];
    const int32_t to = std::min(sense == '>' ? impl->colbeg[j + 1] : impl->colmid[j], tail);
    for (int32_t k = from; k < to; ++k) {
      ++visited;
      if (!rules(impl->list[k], sense, t)) {
        if (sorted) break;
        continue;
      }
      const int rc = fixbinary(impl->list[k]);
      if (rc != 0) return rc;
    }
  }
  for (int32_t k = tail; k < impl->count && dom->infeasible == 0; ++k) {
    const mipimplic &im = impl->list[k];
    ++visited;
    if (im.col < 0 || im.col >= p.n) continue;
    double t = 0.0;
    const char sense = side(im.col, &t);
    if (sense == 0 || im.sense != sense || !rules(im, sense, t)) continue;
    const int rc = fixbinary(im);
    if (rc != 0) return rc;
  }
  if (work != nullptr) workadd(work, (6.0 * visited + 5.0 * p.n) * work->rate);
  return 0;
}

// The pushed phase of reduced-cost fixing (off with ZELV_PAR_PIPUSH 0): the pushed costs of the
// node LP fix the integer columns whose move off their bound costs more than the gap and, where
// the cost grows linearly with the move, bound the general integers and the continuous columns
// as limit (column, cost, gap) does. Its work stays within a share of the worker's work that
// follows how often the phase changed a bound, and it does not run once the search has raised
// the node LPs' pivot tolerance above 5 times MarkowitzTol: the duals of such ill-conditioned
// bases are too inexact to push. The fixings and limits are made in the worker's domain and
// buffered in *buf for the node's header.
template <typename Limit>
int noderedcostpush(mipnode *node, mipworker *w, double z, double gap, const Limit &limit,
                    nodebdchglist **buf, workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  if (env->par[P_ZELV_PAR_PIPUSH].i == 0 || work == nullptr) return 0;
  if (s->nodemarkowitz > 5.0 * env->par[P_MarkowitzTol].d) return 0;
  const double share = std::max(0.01, (0.2 * w->pushhits + 0.2) / (w->pushtries + 1.0));
  if (w->pushwork > share * work->work) return 0;
  const double w0 = work->work;
  const nodelpinfo *info = node->data->lp;
  const mipprob &p = s->prob;
  const size_t total = static_cast<size_t>(p.n) + static_cast<size_t>(std::max(info->rows, 0));
  auto *push = static_cast<double *>(envmalloc(env, sizeof(double) * std::max<size_t>(total, 1)));
  auto *flag = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(p.n, 1)));
  double bound = -MIP_INF;
  int rc = push == nullptr || flag == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  if (rc == 0) rc = nodercpush(node, w, z, push, flag, &bound, work);
  int32_t fixed = 0;
  int32_t limited = 0;
  propdomain *dom = w->dom;
  const double gapmin = std::max(gap, 1e-6);
  const double tol = s->feastol;
  for (int32_t j = 0; rc == 0 && bound > -MIP_INF && j < p.n; ++j) {
    const double lo = dom->lb[j];
    const double up = dom->ub[j];
    if (!(up - lo > 1e-10)) continue;
    const double x = info->x[j];
    const double v = push[j];
    const bool integral = p.vtype[j] != 'C';
    if (!integral) {
      // A continuous column is pushed only from rows whose residual is zero: from the bound
      // of the duals M (at most z) the objective rises by v + (z - M) per unit of its move
      // (v - (z - M) at its upper bound), for any move, so its limit is measured from M.
      if (flag[j] == 0 && std::fabs(v) > std::fabs(info->rc[j]) + 1e-6) {
        const double lost = z - bound;
        rc = limit(j, v > 0 ? v + lost : v - lost, gap + lost);
        if (dom->lb[j] != lo || dom->ub[j] != up) ++limited;
      }
    } else if (v > gapmin && x <= lo + tol) {
      const char sense = '<';
      rc = nodebufbdchgs(node, dom, buf, 1, &j, &lo, &sense, 0, work);
      ++fixed;
    } else if (v < -gapmin && x >= up - tol) {
      const char sense = '>';
      rc = nodebufbdchgs(node, dom, buf, 1, &j, &up, &sense, 0, work);
      ++fixed;
    } else if (p.vtype[j] != 'B' && flag[j] == 0 && std::fabs(v) > std::fabs(info->rc[j]) + 1e-6) {
      rc = limit(j, v, gap);
      if (dom->lb[j] != lo || dom->ub[j] != up) ++limited;
    }
  }
  envfree(env, push);
  envfree(env, flag);
  workadd(work, 5.0 * p.n * work->rate);
  if (rc == 0) {
    w->pushtries += 1;
    if (fixed > 0 || limited > 0) w->pushhits += 1;
  }
  w->pushwork += work->work - w0;
  return rc;
}

}  // namespace

// The node LP's work area when it holds the simplex's one-unit objective thresholds of the
// solve just made over the node's columns (computed in this solve, over the model data's own
// arrays and scaling); else null.
const spxwork *nodelpthresholds(const nodelpctx *ctx, int32_t n) {
  const ZLVmodel *lp = ctx != nullptr ? ctx->lp : nullptr;
  if (lp == nullptr || lp->status != ZLV_OPTIMAL || lp->derived2 != nullptr) return nullptr;
  const spxwork *wa = lp->lpwork;
  if (wa == nullptr || wa->model != lp || wa->n != n || wa->rcfixstate <= 0 ||
      wa->rcfixa == nullptr || wa->rcfixb == nullptr || wa->vtype == nullptr) {
    return nullptr;
  }
  return wa;
}

// A column's bound as the node states it, from the work area's scaled value.
double nodelpunscaled(const spxwork *wa, int32_t j, double v) {
  return wa->colscale != nullptr ? v * wa->colscale[j] : v;
}

// Reduced-cost fixing at a node (off with ZELV_PAR_RCFIX 0): a column at a bound whose reduced
// cost would push the LP value beyond the cutoff within its range gets its range cut down,
// recorded in the node's header; then the binaries whose implications would do so are fixed.
int noderedcostfix(mipnode *node, mipworker *w, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->rc == nullptr || mipenv(s)->par[P_ZELV_PAR_RCFIX].i == 0) return 0;
  // The argument holds for an LP relaxation; a quadratic objective is not fixed on.
  if (s->prob.nq > 0) return 0;
  const double cutoff = mipcutoffval(s);
  if (!(cutoff < MIP_INF)) return 0;
  propdomain *dom = w->dom;
  // The gap is measured from the value the LP's duals prove: a fixing from an LP value above
  // the relaxation's optimum would cut off points below the cutoff. It is read over the LP's own
  // rows: the gap is spent through the LP's reduced costs, which belong to them.
  const double z = nodelpprovenval(node, dom->lb, dom->ub, work,
                                   w->ctx != nullptr ? w->ctx->lp : nullptr);
  if (z <= -MIP_INF) return 0;
  const double gap = cutoff - z;
  if (!(gap > 0)) return 0;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double tol = s->feastol;
  // A bound that neither cuts into the LP point nor narrows the column's range to the share
  // ZELV_PAR_LOCALBDTHR of its range above is not worth its place in the node; bounds of columns
  // in the adaptive-constraint map are always kept.
  const double *reflb = nullptr;
  const double *refub = nullptr;
  noderefbounds(node, w, &reflb, &refub);
  const double localthr = env->par[P_ZELV_PAR_LOCALBDTHR].d;
  // A column of the model's quadratic or bilinear rows keeps a new bound already when it leaves
  // 95 percent of its range: such rows are relaxed by cuts and branching over the column's
  // range, and each narrowing tightens them.
  const mdldata *md = s->model != nullptr ? s->model->data : nullptr;
  const bool nonlinear = md != nullptr && md->numqconstrs + md->numbilinear != 0;
  const int32_t *qadj = nonlinear ? md->qadjbeg : nullptr;
  const int32_t *bilidx = nonlinear ? md->bilidxbeg : nullptr;
  auto keepshare = [&](int32_t j) {
    return localthr < 0.95 && colislinked(qadj, bilidx, nullptr, j) ? 0.95 : localthr;
  };
  const bndadaptmap *adapt = bndadaptcount(s->adaptmap) > 0 ? s->adaptmap : nullptr;
  // The fixings tighten the node's bounds at once and enter its header together at the end, in
  // the order they were found; the node LP receives them with the node's next solve (its
  // solution is still read until then).
  nodebdchgbuf fixes(env);
  // A column counts as at its bound when the LP point lies within FeasibilityTol of it: the node
  // LP reports some columns that sit at a bound with large reduced costs a few 1e-7 off it, and
  // the new bound is measured from the bound itself under the gap the duals prove, so a looser
  // test only picks more columns, none wrongly.
  auto limit = [&](int32_t j, double cost, double g) {
    char sense = 0;
    double value = 0.0;
    if (!rcreach(info->x[j], dom->lb[j], dom->ub[j], dom->lb[j], dom->ub[j], cost, g, tol,
                 s->inttol, &sense, &value, p.vtype[j] != 'C')) {
      return 0;
    }
    if (!nodercboundok(adaptcolumn(adapt, j), reflb, refub, info->x[j], j, value, sense,
                       keepshare(j))) {
      return 0;
    }
    return nodebufbdchgs(node, dom, &fixes.list, 1, &j, &value, &sense, 0, work);
  };
  // The simplex's thresholds: the objective value it proved for moving an integer column one
  // unit off its lower (A) or upper (B) bound, the best seen during the solve. They count only
  // above the cutoff by more than the LP value exceeds the proven one.
  const spxwork *thr = nodelpthresholds(w->ctx, p.n);
  const double excess = std::max(0.0, d->lpval - z);
  const double gapmin = std::max(gap, 1e-6);
  for (int32_t j = 0; j < p.n; ++j) {
    if (dom->lb[j] == dom->ub[j]) continue;
    const double x = info->x[j];
    if (thr != nullptr && p.vtype[j] != 'C' && thr->vtype[j] != 'C' &&
        std::fabs(info->rc[j]) <= gapmin &&
        x - std::floor(x + 1e-10) <= 1e-10) {
      char sense = 0;
      double value = 0.0;
      if (thr->rcfixa[j] - excess > cutoff) {
        if (std::fabs(nodelpunscaled(thr, j, thr->lb[j]) - dom->lb[j]) <= 1e-10) {
          sense = '<';
          value = dom->lb[j];
        }
      } else if (thr->rcfixb[j] - excess > cutoff) {
        if (std::fabs(nodelpunscaled(thr, j, thr->ub[j]) - dom->ub[j]) <= 1e-10) {
          sense = '>';
          value = dom->ub[j];
        }
      }
      if (sense != 0) {
        const int rc = nodebufbdchgs(node, dom, &fixes.list, 1, &j, &value, &sense, 0, work);
        if (rc != 0) return rc;
        continue;
      }
    }
    const int rc = limit(j, info->rc[j], gap);
    if (rc != 0) return rc;
  }
  if (work != nullptr) workadd(work, (thr != nullptr ? 10.0 : 5.0) * p.n * work->rate);
  int rc = noderciimplfix(node, w, gap, &fixes.list, work);
  if (rc == 0) rc = noderedcostpush(node, w, z, gap, limit, &fixes.list, work);
  if (rc == 0) rc = nodeflushbdchgs(node, nullptr, dom, fixes.list, work);
  return rc;
}

namespace {

// Orbital fixing at a node: bounds of the symmetry orbits that the node's bounds leave intact
// are equalised (symnode); each change is recorded in the node and made in the worker's domain.
// The sub-orbits found become the node's column orbit array, which goes when the step finds
// symmetry of no use at the node.
int nodesymfix(mipworker *w, mipnode *node, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  propdomain *dom = w->dom;
  const size_t n = static_cast<size_t>(std::max(s->prob.n, 1));
  w->symlabelok = 0;
  if (d->orbits == nullptr) d->orbits = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * n));
  int32_t *label = d->orbits;
  auto *chg = static_cast<symbdchg *>(envmalloc(env, sizeof(symbdchg) * n));
  int rc = label == nullptr || chg == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  int32_t count = 0;
  // Whether the node's symmetry handling is worth extra work (node probing reads it), decided
  // before the handling may set the node's phase anew.
  w->symactive = symnodeactive(s, node->data);
  if (rc == 0) rc = symnode(s, node->data, dom->lb, dom->ub, label, chg, &count, work);
  // The changes tighten the domain at once and enter the node's header together.
  nodebdchgbuf fixes(env);
  for (int32_t k = 0; rc == 0 && k < count && dom->infeasible == 0; ++k) {
    rc = nodebufbdchgs(node, dom, &fixes.list, 1, &chg[k].col, &chg[k].value, &chg[k].sense, 0, work);
  }
  if (rc == 0) rc = nodeflushbdchgs(node, nullptr, dom, fixes.list, work);
  if (rc == 0 && count >= 0) w->symlabelok = 1;
  if (count < 0) w->symactive = 0;
  if (w->symlabelok == 0) {
    envfree(env, d->orbits);
    d->orbits = nullptr;
  }
  envfree(env, chg);
  return rc;
}

// Orbit probing after the node's LP (bndorbitprobe) over its fractional columns, once the node's
// sub-orbits are known. *moved is set when a fixing cuts off the LP point or the node's symmetry
// handling, run again there, changed the node's bounds; *dead when the node is infeasible. A
// symmetry handling of no use at the node switches symmetry off for the rest of the node.
int nodeorbitprobe(mipworker *w, mipnode *node, bool *moved, bool *dead, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const nodelpinfo *info = d->lp;
  if (w->symlabelok == 0 || d->orbits == nullptr || s->sym == nullptr || info == nullptr || info->x == nullptr ||
      info->cand == nullptr || info->ncand[0] < 2 || w->dom->infeasible != 0) {
    return 0;
  }
  int32_t slot = 0;
  int status = 0;
  int32_t changes = 0;
  const int rc = bndorbitprobe(node, w, &slot, &status, &changes, work);
  if (rc != 0) return rc;
  if (slot < 0) w->symactive = 0;
  if (status == 1 || slot > 0) *moved = true;
  if (status == 2) *dead = true;
  return 0;
}

// Node probing after the node's first LP, while it pays for its share of the worker's work
// (bndprobeselect): both branches of a split of each candidate integer column on the node's
// bounds, where bounds common to the feasible branches become changes of the node and a
// candidate without a feasible branch ends the node; then orbit probing over the node's
// sub-orbits. *moved is set when a change cuts off the LP point, *dead when the node is
// infeasible.
int nodeprobesym(mipworker *w, mipnode *node, bool *moved, bool *dead, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->x == nullptr || info->cand == nullptr || info->ncand[0] < 2 ||
      w->dom->infeasible != 0) {
    return 0;
  }
  const double w0 = work != nullptr ? work->work : 0.0;
  const double tightrate = w->tightcalls > 0 ? w->tightdead / w->tightcalls : 0.0;
  // The worker's node processing so far, this node's up to here included.
  const double nodework = w->nodework + (w0 - w->nodestart);
  const int sel =
      bndprobeselect(w, nodework, tightrate, w->symlabelok != 0 && s->sym != nullptr && w->symactive != 0);
  if (sel < 0) return 0;
  int status = 0;
  int32_t changes = 0;
  int rc = bndnodeprobe(node, w, sel == 1, &status, &changes, work);
  if (rc == 0 && status != 2) {
    bool cut = false;
    bool gone = false;
    rc = nodeorbitprobe(w, node, &cut, &gone, work);
    if (cut) status = std::max(status, 1);
    if (gone) status = 2;
  }
  bndprobecount(w, status, (work != nullptr ? work->work : 0.0) - w0);
  if (rc != 0) return rc;
  if (status == 2) *dead = true;
  if (status == 1) *moved = true;
  return 0;
}

// The proof of the node's infeasible LP: first its cut for the pool while the pool has room,
// then the proof rewritten away from the bounds branched on the path (off with
// ZELV_PAR_INFPROOFPUSH 0) and kept in the worker's store of rows, whose propagation at later
// nodes prunes those with the same conflict.
int nodeinfproof(mipnode *node, mipworker *w, workctr *work) {
  nodelpinfo *info = node->data->lp;
  mipsearch *s = node->data->search;
  const ZLVenv *env = mipenv(s);
  const cutpool *pool = s->pool;
  if (pool != nullptr && pool->active.count < pool->maxcuts && env->par[P_InfProofCuts].i != 0) {
    const int rc = sepinfproofnode(node, w->ctx->lp->data->numconstrs, work);
    if (rc != 0 || info->status != ZLV_INFEASIBLE) return rc;
  }
  if (info->proofbasic < 0 || info->proof == nullptr || !(info->proofviol >= 1e-4)) return 0;
  if (env->par[P_ZELV_PAR_INFPROOFPUSH].i != 0) {
    const int rc = nodeproofpush(w->ctx, node, w->dom->lb, w->dom->ub, work);
    if (rc != 0) return rc;
  }
  return nodeproofrow(w, node, info->proof, -1, nullptr, info->proofrank + 1, info->proofrhs,
                      info->proofsense, nullptr, nullptr, work);
}

// After the node's LP loop: the worker's LP generation and iterations, the pseudocost
// observation of the branch that created the node, and the reduced-cost observations of the
// columns at a bound.
void nodeobserve(mipnode *node, mipworker *w, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const nodelpinfo *info = d->lp;
  if (info == nullptr) return;
  if (info->rows != w->lprows) {
    w->lpgen++;
    w->lprows = info->rows;
  }
  w->lpiters += info->iters;
  const double cutoff = mipcutoffval(s);
  const int32_t j = d->brcol;
  if (node->parent != nullptr && j >= 0 && d->parentlpval > -MIP_INF &&
      d->status != NODE_INTERRUPTED && d->status != NODE_REQUEUE) {
    const double wt = std::pow(0.8 / (d->depth + 1.0), cutoff < 5e99 ? 0.1 : 0.2);
    const double v = d->brval;
    double dist = d->brdir == '<' ? std::floor(v) - v : std::ceil(v) - v;
    if (s->prob.vtype[j] == 'C') dist = d->brdir == '<' ? -0.5 : 0.5;
    if (d->status == NODE_BRANCH || d->status == NODE_LEAF) {
      brpcupdate(brpcof(s, BRPC_OBJ), j, dist, (d->lpval - d->parentlpval) * wt);
    } else if ((d->status == NODE_INFEASIBLE || d->status == NODE_CUTOFF) && cutoff < 5e99) {
      brpcupdate(brpcof(s, BRPC_OBJ), j, dist, (cutoff - d->parentlpval) * wt);
    }
  }
  brpctable *rct = brpcof(s, BRPC_RC);
  nodelpctx *ctx = w->ctx;
  if (d->status != NODE_BRANCH || rct == nullptr || info->rc == nullptr || ctx == nullptr ||
      ctx->vbasis == nullptr) {
    return;
  }
  // Only the integer columns free at the node with an observation count still open on a side
  // can take an observation: their basis codes alone are read.
  const int32_t n = s->prob.n;
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  std::vector<int> open;
  for (int32_t k = 0; k < n; ++k) {
    if (s->prob.vtype[k] == 'C' || !(ub[k] > lb[k])) continue;
    if (rct->cnt[0][k] <= 4 || rct->cnt[1][k] <= 4) open.push_back(k);
  }
  const int count = static_cast<int>(open.size());
  int *codes = ctx->vbasis;
  if (lpgetbasislist(ctx->lp, count, open.data(), codes) != 0) return;
  for (int q = 0; q < count; ++q) {
    const int32_t k = open[static_cast<size_t>(q)];
    if (codes[q] == -2 && rct->cnt[0][k] <= 4) {
      brpcupdate(rct, k, -1.0, std::max(-info->rc[k], 0.0));
    } else if (codes[q] == -1 && rct->cnt[1][k] <= 4) {
      brpcupdate(rct, k, 1.0, std::max(info->rc[k], 0.0));
    }
  }
  workadd(work, 5.0 * n * work->rate);
}

}  // namespace

// The columns the simplex fixed against the cutoff while it solved the node LP (its work-area
// bounds equal, the node's apart) get that value as the node's bound; at the search's root the
// bound is global. The work area's count of such fixings is cleared.
int nodelpfixings(mipnode *node, mipworker *w, workctr *work) {
  const nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx != nullptr ? ctx->lp : nullptr;
  spxwork *wa = lp != nullptr ? lp->lpwork : nullptr;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const int32_t n = s->prob.n;
  if (wa == nullptr || wa->rcfixcount <= 0) return 0;
  wa->rcfixcount = 0;
  if (lp->status != ZLV_OPTIMAL || lp->derived2 != nullptr || wa->model != lp || wa->n != n ||
      wa->vtype == nullptr) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  propdomain *dom = w->dom;
  const mdldata *md = lp->data;
  double changes = 0.0;
  int rc = 0;
  // At the search's root a fixing is global at once; elsewhere the fixings tighten the node's
  // bounds at once and enter its header together.
  nodebdchgbuf fixes(env);
  for (int32_t j = 0; j < n && rc == 0; ++j) {
    if (wa->vtype[j] == 'C' || s->prob.vtype[j] == 'C' || wa->lb[j] != wa->ub[j]) continue;
    const double lo = dom->lb[j];
    const double up = dom->ub[j];
    if (!(up - lo > 1e-10)) continue;
    const double t = nodelpunscaled(wa, j, wa->lb[j]);
    char sense = 0;
    double value = 0.0;
    if (std::fabs(t - lo) <= 1e-10) {
      sense = '<';
      value = lo;
    } else if (std::fabs(t - up) <= 1e-10 ||
               (mipinflb(lo) && mdlcolnegated(md, j) && std::fabs(t + up) <= 1e-10)) {
      sense = '>';
      value = up;
    } else {
      continue;
    }
    changes += 1.0;
    if (d->isroot != 0) {
      rc = nodeaddbdchg(env, node, sense, j, value);
      if (rc == 0) propchgbound(dom, j, sense, value, work);
      if (rc == 0) rc = mipaddbdchg(s, &d->pend, j, sense, work, value);
    } else {
      rc = nodebufbdchgs(node, dom, &fixes.list, 1, &j, &value, &sense, 1, work);
    }
  }
  if (rc == 0) rc = nodeflushbdchgs(node, nullptr, dom, fixes.list, work);
  if (work != nullptr) workadd(work, 5.0 * (n + changes) * work->rate);
  return rc;
}

int noderowreach(int32_t len, const int32_t *ind, const double *val, const char *vtype,
                 const double *lb, const double *ub, double target, double gap, const double *rc,
                 workctr *work) {
  struct mover {
    double ratio;
    double cost;
    double coef;
    double range;
  };
  mover movers[5];
  int32_t nmovers = 0;
  double activity = 0.0;
  double fixed = 0.0;
  bool integral = true;
  auto charge = [&](double units) {
    if (work != nullptr) workadd(work, units * work->rate);
  };
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = ind[k];
    const double a = val[k];
    if (ub[j] - lb[j] <= 1e-10) {
      fixed += a * (lb[j] + ub[j]) / 2.0;
      continue;
    }
    if (std::fabs(a) <= 1e-6) {
      charge(14.0 * (k + 1));
      return 0;
    }
    if (vtype[j] == 'C' || std::fabs(a - std::round(a)) > 1e-10) integral = false;
    const double d = rc[j];
    if (a > 0 && d <= 1e-10) {
      activity += a * ub[j];
    } else if (a < 0 && d >= -1e-10) {
      activity += a * lb[j];
    } else {
      const double cheap = a > 0 ? lb[j] : ub[j];
      if (std::fabs(cheap) >= MIP_BNDINF) {
        charge(14.0 * (k + 1));
        return 0;
      }
      activity += a * cheap;
      const mover mv{std::fabs(d) / std::fabs(a), std::fabs(d), std::fabs(a), ub[j] - lb[j]};
      int32_t at = nmovers;
      while (at > 0 && movers[at - 1].ratio > mv.ratio) --at;
      if (at < 5) {
        for (int32_t q = std::min(nmovers, 4); q > at; --q) movers[q] = movers[q - 1];
        movers[at] = mv;
        nmovers = std::min(nmovers + 1, 5);
      }
    }
  }
  charge(14.0 * len);
  activity += fixed;
  // Over integer columns with integral coefficients the activity beyond the fixed part moves in
  // whole steps: the row is violated only once that part passes the target by a whole unit.
  if (integral) target = fixed + std::floor(target - fixed + 1e-4) + 1.0;
  if (!(activity < target - 1e-6)) return 0;
  double cost = 0.0;
  for (int32_t q = 0; q < nmovers && activity < target - 1e-6; ++q) {
    double t = (target - activity) / movers[q].coef;
    if (q + 1 < nmovers) t = std::min(t, movers[q].range);
    activity += movers[q].coef * t;
    cost += t * movers[q].cost;
    charge(4.0);
  }
  return cost > gap ? 1 : 0;
}

namespace {

// Reactivates every deactivated row of the worker's LP. 0 or an error code.
int nodereactrows(mipworker *w) {
  ZLVmodel *lp = w->ctx->lp;
  w->rowrednode = -1.0;
  int count = 0;
  mdldeactlist(lp, &count);
  if (count == 0) return 0;
  int rc = mdlreactrows(lp);
  if (rc == 0) rc = ZLVupdatemodel(lp);
  return rc;
}

}  // namespace

int nodedynrows(mipnode *node, mipworker *w, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  nodelpctx *ctx = w->ctx;
  ZLVmodel *lp = ctx->lp;
  const nodelpinfo *info = d->lp;
  const mipprob &p = s->prob;
  if (info == nullptr || info->x == nullptr || info->rowval == nullptr ||
      nodedynrowsallowed(lp, ctx->latermethod) == 0 || lp->data->numvars != p.n) {
    return 0;
  }
  const int32_t rows = lp->data->numconstrs;
  if (rows < p.m || info->rows != rows) return 0;
  int rc = nodelpctxrows(env, ctx, rows);
  if (rc != 0) return rc;
  rc = lpgetbasis(lp, ctx->vbasis, ctx->cbasis);
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0) return rc;
  const int32_t *cb = ctx->cbasis;
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  const double cutoff = mipcutoffval(s);
  const double gap = cutoff < MIP_INF ? cutoff - d->lpval : MIP_INF;
  const double tol = 0.1 * s->feastol;
  const bool dual = env->par[P_DualReductions].i != 0 && gap < MIP_INF && info->rc != nullptr;
  std::vector<int32_t> drop;
  try {
    for (int32_t i = 0; i < p.m; ++i) {
      if (cb[i] != 0 || mdlrowisdeact(lp, i) != 0 || bndadaptisrow(s->adaptmap, i) != 0) continue;
      double maxact = 0.0, minact = 0.0;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
        const double a = p.rval[k];
        const int32_t j = p.rind[k];
        const double hi = a > 0 ? ub[j] : lb[j];
        const double lo = a > 0 ? lb[j] : ub[j];
        maxact += std::fabs(hi) >= MIP_BNDINF ? (a * hi > 0 ? MIP_INF : -MIP_INF) : a * hi;
        minact += std::fabs(lo) >= MIP_BNDINF ? (a * lo > 0 ? MIP_INF : -MIP_INF) : a * lo;
      }
      const double rhs = p.rhs[i];
      bool redundant = maxact <= rhs + tol && (p.sense[i] != '=' || minact >= rhs - tol);
      if (!redundant && dual && p.sense[i] != '=') {
        const int64_t b = p.rbeg[i];
        redundant = noderowreach(static_cast<int32_t>(p.rbeg[i + 1] - b), p.rind + b, p.rval + b,
                                 p.vtype, lb, ub, rhs, gap, info->rc, work) != 0;
      }
      if (redundant) drop.push_back(i);
    }
    if (work != nullptr) workadd(work, 2.0 * p.m * work->rate);
    const cutpool *pool = s->pool;
    const int32_t ncut = pool != nullptr ? std::min(pool->active.count, rows - p.m) : 0;
    for (int32_t k = 0; k < ncut; ++k) {
      const mipcut *c = pool->active.cuts[k];
      const int32_t i = p.m + k;
      if (cb[i] != 0 || mdlrowisdeact(lp, i) != 0 || c->type == CUT_LAZYROW || c->exact != 0 ||
          c->keep != 0 || !(info->rowval[i] > 1e-5)) {
        continue;
      }
      drop.push_back(i);
    }
    if (work != nullptr) workadd(work, 3.0 * ncut * work->rate);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (drop.empty()) return 0;
  rc = mdldeactrows(lp, static_cast<int>(drop.size()), drop.data());
  if (rc == 0) rc = ZLVupdatemodel(lp);
  if (rc != 0) return rc;
  w->rowrednode = node->number;
  w->rowreddepth = d->depth;
  // The rows left out were basic, so the node's basis stays optimal for the reduced LP; the
  // solve brings the LP's own state along for the children.
  rc = mipnodelpsolve(ctx, ctx->latermethod, ctx->vbasis, ctx->cbasis, work);
  if (rc != 0) return rc;
  // A solve that still had to pivot reached another optimal point of the node: its column
  // values widen the LP ranges seen so far, as the node's own LP point did.
  if (miplpiters(lp) > 0 && info->status == ZLV_OPTIMAL && lp->status == ZLV_OPTIMAL &&
      w->seenlo != nullptr && w->seenhi != nullptr) {
    std::vector<double, envallocator<double>> x(static_cast<size_t>(std::max(p.n, 1)), 0.0,
                                                envallocator<double>(env));
    if (ZLVgetdblattrarray(lp, "X", 0, p.n, x.data()) == 0) {
      for (int32_t j = 0; j < p.n; ++j) {
        w->seenlo[j] = std::min(w->seenlo[j], x[j]);
        w->seenhi[j] = std::max(w->seenhi[j], x[j]);
      }
      if (work != nullptr) workadd(work, p.n * work->rate);
    }
  }
  return 0;
}

int nodedynrowsallowed(const ZLVmodel *lp, int32_t warmmethod) {
  // Leaving rows out relies on the node's basis staying optimal for the smaller LP: a warm
  // method that does not restart from that basis (the barrier and the methods above it) would
  // solve it afresh. Quadratic parts have no such basis either.
  if (lp == nullptr || lp->data == nullptr || warmmethod >= 2) return 0;
  return lp->data->numqnzs > 0 || lp->data->numqconstrs > 0 ? 0 : 1;
}

void nodefixstat(mipworker *w, int32_t n, const char *vtype, const double *lb, const double *ub,
                 workctr *work) {
  double ones = 0.0, others = 0.0, nonbinary = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    if (lb[j] != ub[j]) continue;
    if (vtype[j] != 'B') {
      nonbinary += 1.0;
    } else if (lb[j] == 1.0) {
      ones += 1.0;
    } else {
      others += 1.0;
    }
  }
  w->leaves += 1.0;
  if (ones > 1.5 * nonbinary && ones > 1.5 * others + 1.0) w->oneheavyleaves += 1.0;
  if (work != nullptr) workadd(work, 3.0 * n * work->rate);
}

namespace {

// Whether column j carries an entry of the adaptive-constraint map (as its binary or its
// switched column): bounds of such columns feed the rewritten rows and are never trimmed.
bool adaptcolumn(const bndadaptmap *map, int32_t j) {
  if (map == nullptr) return false;
  if (!map->colbeg.empty()) {
    return static_cast<size_t>(j) + 1 < map->colbeg.size() && map->colbeg[j + 1] > map->colbeg[j];
  }
  for (const bndadaptent &e : map->ents) {
    if (e.col == j || e.index == j) return true;
  }
  return false;
}

}  // namespace

void noderefbounds(const mipnode *node, const double **reflb, const double **refub) {
  const mipsearch *s = node->data->search;
  const mipnodedata *pd = node->parent != nullptr ? node->parent->data : nullptr;
  const bool parent = pd != nullptr && pd->localbds != nullptr;
  *reflb = parent ? pd->localbds : mipcurlb(s);
  // The parent's upper bounds are the second half of its bound array, which holds nlocal entries
  // per half (more than the search's columns on nodes that also carry row bounds).
  *refub = parent ? (pd->localub != nullptr ? pd->localub : pd->localbds + pd->nlocal)
                  : mipcurub(s);
}

void noderefbounds(const mipnode *node, const mipworker *w, const double **reflb,
                   const double **refub) {
  const mipnodedata *pd = node->parent != nullptr ? node->parent->data : nullptr;
  if ((pd == nullptr || pd->localbds == nullptr) && w != nullptr && w->parentof == node &&
      node->parent != nullptr) {
    *reflb = w->parentlb;
    *refub = w->parentub;
    return;
  }
  noderefbounds(node, reflb, refub);
}

int nodetrimbdchgs(mipnode *node, int32_t first, workctr *work, const mipworker *w) {
  mipnodedata *d = node->data;
  if (d == nullptr || d->isroot != 0 || d->lp == nullptr || d->lp->x == nullptr) return 0;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n;
  const double thr = env->par[P_ZELV_PAR_LOCALBDTHR].d;
  const double *reflb = nullptr;
  const double *refub = nullptr;
  noderefbounds(node, w, &reflb, &refub);
  const double *x = d->lp->x;
  const bndadaptmap *map = bndadaptcount(s->adaptmap) > 0 ? s->adaptmap : nullptr;
  first = std::max(first, 0);
  int32_t kept = first;
  int32_t examined = 0;
  // Fixings at 0 and 1 stay; the other entries stay where the LP point needs them.
  for (int32_t k = first; k < node->nbdchg; ++k) {
    const nodebdchg c = node->bdchg[k];
    const bool fix = nodebdchgisfix(c);
    if (!fix) ++examined;
    bool keep = fix || c.sense == '=' || c.col < 0 || c.col >= n || adaptcolumn(map, c.col);
    if (!keep) {
      const double l = reflb[c.col];
      const double u = refub[c.col];
      double slack;
      if (c.sense == '<') {
        slack = c.value - x[c.col] <= 1e-10 ? -1.0 : c.value - l;
      } else {
        slack = x[c.col] - c.value <= 1e-10 ? -1.0 : u - c.value;
      }
      keep = slack <= (u - l) * thr;
    }
    if (keep) {
      node->bdchg[kept++] = c;
    } else {
      node->flags |= NODE_TRIMMEDFLAG;
    }
  }
  if (work != nullptr) {
    workadd(work, (5.0 * examined + 2.0 * (node->nzerofix + node->nonefix)) * work->rate);
  }
  if (kept == node->nbdchg) return 0;
  node->nbdchg = kept;
  const int32_t cap = std::max(kept, 1);
  auto *shrunk = static_cast<nodebdchg *>(
      envrealloc(env, node->bdchg, sizeof(nodebdchg) * static_cast<size_t>(cap)));
  if (shrunk == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  node->bdchg = shrunk;
  node->capbdchg = cap;
  return 0;
}

double nodepreemptlimit(double f, double ofs, double ref, double t, double now, double cap,
                        double hardlimit) {
  if (f == 0.0) f = 1.1;
  if (!(f < MIP_INF)) return MIP_INF;
  const double limit = std::min(std::max(f * ref - t + ofs, ofs) + now, cap);
  return limit >= hardlimit ? MIP_INF : limit;
}

namespace {

// Sets the preemption limit of the node's LP into the LP environment's soft work limit and
// returns the value to restore there; the limit applies in the parallel tree to nodes other than
// the root whose LP is a simplex solve and that were not put back before (a preempted node is
// requeued once and then solved to the end, so no node is requeued without end).
double nodepreemptset(mipnode *node, mipworker *w, workctr *work) {
  ZLVmodel *lp = w->ctx->lp;
  ZLVenv *le = lp->env;
  const double saved = le->par[P_ZELV_PAR_VTIMESOFTLIMIT].d;
  const mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const ZLVenv *env = mipenv(s);
  const double f = env->par[P_ZELV_PAR_PREEMPTNODELP].d;
  if (!(f < MIP_INF) || work == nullptr || mipinparallel(s) == 0 || d->isroot != 0 ||
      d->requeues > 0 || lp->data->numqnzs > 0 || w->lpsolvecount <= 0) {
    return saved;
  }
  const double ref = w->lpsolvework / w->lpsolvecount;
  const double limit = nodepreemptlimit(f, env->par[P_ZELV_PAR_PREEMPTNODELPOFS].d, ref,
                                        work->work - w->nodestart, work->work,
                                        env->par[P_ZELV_PAR_VTIMESOFTLIMIT].d,
                                        le->par[P_ZELV_PAR_VTIMELIMIT].d);
  le->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = std::min(saved, limit);
  if (le->par[P_ZELV_PAR_VTIMESOFTLIMIT].d >= le->par[P_ZELV_PAR_VTIMELIMIT].d) {
    le->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = MIP_INF;
  }
  return saved;
}

}  // namespace

int nodeworkernew(mipsearch *search, int32_t index, mipworker **out, workctr *work) {
  *out = nullptr;
  ZLVenv *env = mipenv(search);
  auto *w = static_cast<mipworker *>(envcalloc(env, 1, sizeof(mipworker)));
  if (w == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  w->search = search;
  w->index = index;
  w->work = work;
  w->rowrednode = -1.0;
  w->heldnumber = -1.0;
  // Until a round sets them: nothing known outside the worker's lists, no cutoff of its own.
  w->roundbd = -MIP_INF;
  w->roundfloor = -MIP_INF;
  w->roundcutoff = MIP_INF;
  w->rootoutcome = MIPW_NOROOTOUTCOME;
  w->cache.objstart = MIP_INF;
  w->cache.lpobjstart = MIP_INF;
  w->heurallow = MIP_INF;
  w->cardlastobj = MIP_UNDEF;
  w->infviol = MIP_INF;
  w->inffrac = 0.9;
  w->nldepthfactor = 1.1;
  w->setpart = -1;
  const int32_t n = search->prob.n;
  w->chainlb = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  w->chainub = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  w->parentlb = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  w->parentub = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  w->dom = propdomcreate(env, &search->prob, mipcurlb(search), mipcurub(search), work);
  // The node domain propagates the pool's LP cuts beside the problem's rows.
  if (w->dom != nullptr) propdomsetcutrows(w->dom, search);
  w->seenlo = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  w->seenhi = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  if (w->seenlo != nullptr && w->seenhi != nullptr) {
    std::fill(w->seenlo, w->seenlo + n, MIP_INF);
    std::fill(w->seenhi, w->seenhi + n, -MIP_INF);
  }
  if (w->chainlb == nullptr || w->chainub == nullptr || w->parentlb == nullptr ||
      w->parentub == nullptr || w->dom == nullptr || w->seenlo == nullptr || w->seenhi == nullptr) {
    nodeworkerfree(env, &w);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *out = w;
  return 0;
}

void nodeworkerfree(ZLVenv *env, mipworker **workerP) {
  if (workerP == nullptr || *workerP == nullptr) return;
  mipworker *w = *workerP;
  submipcachefree(env, w);
  submiplpfree(env, w);
  envfree(env, w->infpoint);
  // The worker's set-partitioning search goes with it.
  heurbin2free(env, &w->bin2);
  nodelpctxfree(env, &w->ctx);
  propdomfree(env, &w->dom);
  envfree(env, w->savepts);
  bndnodeconffree(env, &w->conf);
  // Nodes still in the round lists (only after an error ended the tree) go with the worker. The
  // nodes waiting for their finish are the parents of nodes in the other lists, of other
  // workers' lists or of the queue: they are held while their children go, and one that still
  // has children then keeps its header, which the last child's release frees. The node the
  // worker was processing when the error hit is in no list and goes the same way.
  mipnode *current = w->current;
  w->current = nullptr;
  if (current != nullptr && current->data != nullptr) current->data->retention = NODE_KEEPALL;
  for (int32_t k = 0; k < w->finn; ++k) {
    mipnode *node = w->fin[k].node;
    if (node != nullptr && node->data != nullptr) node->data->retention = NODE_KEEPALL;
  }
  for (int32_t k = w->stackn - 1; k >= 0; --k) noderelease(env, w->stack[k], nullptr, NODE_GONE);
  envfree(env, w->stack);
  for (int32_t k = w->bufn - 1; k >= 0; --k) noderelease(env, w->buf[k], nullptr, NODE_GONE);
  envfree(env, w->buf);
  for (int32_t k = w->localn - 1; k >= 0; --k) noderelease(env, w->local[k], nullptr, NODE_GONE);
  envfree(env, w->local);
  for (int32_t k = w->finn - 1; k >= 0; --k) {
    mipnode *node = w->fin[k].node;
    if (node == nullptr) continue;
    noderelease(env, node, nullptr, nodechildheaders(node) > 0 ? NODE_HEADERONLY : NODE_GONE);
  }
  envfree(env, w->fin);
  if (current != nullptr) {
    noderelease(env, current, nullptr, nodechildheaders(current) > 0 ? NODE_HEADERONLY : NODE_GONE);
  }
  nodependingfree(&w->pend);
  envfree(env, w->chainlb);
  envfree(env, w->chainub);
  envfree(env, w->parentlb);
  envfree(env, w->parentub);
  envfree(env, w->seenlo);
  envfree(env, w->seenhi);
  envfree(env, w->envviol);
  envfree(env, w->path);
  envfree(env, w->scencutoffs);
  envfree(env, w);
  *workerP = nullptr;
}

double nodeworkerheldbd(const mipworker *w) {
  double parked = MIP_INF;
  const double b = nodeworkerbd(w, &parked);
  return std::min(b, parked);
}

double nodeworkerbd(const mipworker *w, double *parked) {
  *parked = MIP_INF;
  double b = MIP_INF;
  if (w->current != nullptr && w->current->data != nullptr) b = w->current->data->bound;
  for (int32_t k = 0; k < w->stackn; ++k) b = std::min(b, w->stack[k]->data->bound);
  for (int32_t k = 0; k < w->bufn; ++k) b = std::min(b, w->buf[k]->data->bound);
  // The local list's nodes below the cutoff go to the queue; those at or above it are released.
  if (w->localn > 0) {
    const double cutoff = mipcutoffval(w->search->main);
    for (int32_t k = 0; k < w->localn; ++k) {
      const mipnodedata *d = w->local[k]->data;
      if (!(d->bound < cutoff)) continue;
      double &low = d->status == NODE_CHANGED ? *parked : b;
      low = std::min(low, d->bound);
    }
  }
  // A processed node waiting for its finish may still go back to the queue (its LP to be solved
  // again, or a pending point the check rejects): its bound counts until the driver finished it.
  // A node proven infeasible or cut off holds nothing; a branched node holds nothing its children
  // (held or released at the cutoff) do not cover.
  for (int32_t k = 0; k < w->finn; ++k) {
    if (w->fin[k].node == nullptr) continue;  // finished already
    const mipnodedata *d = w->fin[k].node->data;
    const bool again = (w->fin[k].flags & NODEDEFER_AGAIN) != 0;
    if (d->status == NODE_INFEASIBLE || d->status == NODE_CUTOFF) continue;
    if (d->status == NODE_BRANCH && !again) continue;
    double &low = d->status == NODE_CHANGED ? *parked : b;
    low = std::min(low, d->bound);
  }
  return b;
}

int32_t nodeworkerheldcount(const mipworker *w) {
  int32_t n = w->stackn + w->bufn;
  if (w->localn > 0) {
    const double cutoff = mipcutoffval(w->search->main);
    for (int32_t k = 0; k < w->localn; ++k) n += w->local[k]->data->bound < cutoff ? 1 : 0;
  }
  return n;
}

int nodemustbranch(const mipnode *node) {
  const int32_t st = node->data->status;
  return st == NODE_BRANCH || st == NODE_POSTPONED ? 1 : 0;
}

namespace {

// Sets a saved point of the worker's domain at the bounds of node h (depth given) and notes it
// on the worker's list; nothing when the domain cannot set one or the list cannot grow (the
// node's descendants then walk from a point above it or from the root).
void nodesavehere(mipworker *w, const mipnode *h, int32_t depth) {
  propdomain *dom = w->dom;
  if (dom->infeasible != 0) return;
  if (w->nsavepts == w->savecap) {
    const int32_t cap = std::max(16, 2 * w->savecap);
    auto *grown = static_cast<nodesavepoint *>(
        envrealloc(dom->env, w->savepts, sizeof(nodesavepoint) * static_cast<size_t>(cap)));
    if (grown == nullptr) return;
    w->savepts = grown;
    w->savecap = cap;
  }
  const int32_t level = propdomsavept(dom);
  if (level == 0) return;
  w->savepts[w->nsavepts++] = {h->number, depth, level};
  w->savegen = propdomsavegen(dom);
}

}  // namespace

int nodebuildbds(mipworker *w, mipnode *node, int *infeasible, workctr *work, int32_t *progress) {
  *infeasible = 0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  propdomain *dom = w->dom;
  const mipdomain *global = s->domain;
  w->symlabelok = 0;
  w->symactive = 0;
  const int32_t n = s->prob.n;
  // The domain may continue from the bounds it holds: those of this node (a later pass) or of
  // its parent (the next node of a dive), while the search's domain and the cut rows are those
  // it was built over. A held parent's bounds include what the parent found after its build,
  // also the changes its header dropped since (they hold in its whole subtree).
  const mipnode *parent = node->parent;
  const bool fresh =
      w->domversion == global->version && w->heldsearch == s && dom->infeasible == 0;
  const bool again = fresh && w->heldnumber == node->number;
  const bool child = fresh && !again && parent != nullptr && w->heldnumber == parent->number;
  // Whether the domain's cut rows are the pool's current ones (looked at once, when needed).
  int cutstate = -1;
  auto cutsnow = [&]() {
    if (cutstate < 0) {
      cutstate = dom->cutrows == 0 || dom->cutsearch == nullptr ||
                         propcutstamp(dom->cutsearch->pool) == dom->cutstamp
                     ? 1
                     : 0;
    }
    return cutstate == 1;
  };
  // The saved points at ancestors' bounds hold while the domain kept them over the search's
  // current domain (a walk would copy a newer one) and current cut rows.
  if (w->savesearch != s || w->savegen != propdomsavegen(dom) ||
      w->domversion != global->version || w->domcommitted != 0) {
    w->nsavepts = 0;
  }
  w->savesearch = s;
  bool resynced = false;
  if ((again || child) && !cutsnow()) {
    // The pool changed: the cut rows are taken over anew over the held bounds, which become
    // the committed ones.
    const int rc = propdomsync(env, dom, work);
    if (rc != 0) return rc;
    w->domcommitted = 1;
    w->nsavepts = 0;
    resynced = true;
  }
  w->heldnumber = -1.0;
  w->heldsearch = nullptr;
  const int32_t depth = node->data->depth;
  if (again || child) {
    if (child) {
      // The parent's changes again (those the domain holds cost no activity update), then the
      // node's own, measured against the parent's bounds, which its siblings and their
      // descendants can come back to.
      for (int32_t c = 0; c < parent->nbdchg && dom->infeasible == 0; ++c) {
        const nodebdchg &b = parent->bdchg[c];
        propchgbound(dom, b.col, b.sense, b.value, work);
      }
      if (w->parentlb != nullptr && w->parentub != nullptr) {
        std::memcpy(w->parentlb, dom->lb, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(w->parentub, dom->ub, sizeof(double) * static_cast<size_t>(n));
        w->parentof = node;
        if (work != nullptr) workadd(work, 2.0 * n * work->rate);
      }
      if (w->nsavepts == 0 || w->savepts[w->nsavepts - 1].number != parent->number) {
        nodesavehere(w, parent, depth - 1);
      }
    }
    for (int32_t c = 0; c < node->nbdchg && dom->infeasible == 0; ++c) {
      propchgbound(dom, node->bdchg[c].col, node->bdchg[c].sense, node->bdchg[c].value, work);
    }
    if (work != nullptr) workadd(work, (child ? 2.0 : 1.0) * work->rate);
  } else {
    // The chain of headers from the root down to the node.
    if (w->pathcap < depth + 1) {
      envfree(env, w->path);
      w->path = static_cast<mipnode **>(
          envmalloc(env, sizeof(mipnode *) * static_cast<size_t>(depth + 1)));
      w->pathcap = w->path != nullptr ? depth + 1 : 0;
      if (w->path == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    int32_t len = 0;
    for (mipnode *p = node; p != nullptr && len <= depth; p = p->parent) w->path[len++] = p;
    // The deepest ancestor with a saved point: the domain goes back to it, and only the headers
    // below it are applied. Without one, the domain goes back to the search's bounds.
    int32_t from = -1;
    if (w->nsavepts > 0 && cutsnow()) {
      for (int32_t q = w->nsavepts - 1; q >= 0 && from < 0; --q) {
        const nodesavepoint &pt = w->savepts[q];
        const int32_t k = depth - pt.depth;
        if (k < 1 || k >= len || w->path[k]->number != pt.number) continue;
        if (propdomundoto(dom, pt.level, work) != 0) break;
        w->nsavepts = q + 1;
        from = k;
      }
    }
    if (from < 0) {
      w->nsavepts = 0;
      if (w->domversion != global->version || w->domcommitted != 0) {
        propdomcopy(dom, global->dom, work);
        w->domversion = global->version;
        w->domcommitted = 0;
      } else {
        propdomundo(dom, work);
      }
      if (dom->cutrows != 0 && !resynced) {
        const int rc = propdomsync(env, dom, work);
        if (rc != 0) return rc;
      }
      from = len;
    }
    w->parentof = nullptr;
    for (int32_t k = from - 1; k >= 0 && dom->infeasible == 0; --k) {
      const mipnode *h = w->path[k];
      if (k == 0 && len > 1 && w->parentlb != nullptr && w->parentub != nullptr) {
        // The bounds of the node's parent as the parent ended (its header holds everything it
        // found): what the node's new bounds are measured against.
        std::memcpy(w->parentlb, dom->lb, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(w->parentub, dom->ub, sizeof(double) * static_cast<size_t>(n));
        w->parentof = node;
        if (work != nullptr) workadd(work, 2.0 * n * work->rate);
      }
      for (int32_t c = 0; c < h->nbdchg && dom->infeasible == 0; ++c) {
        propchgbound(dom, h->bdchg[c].col, h->bdchg[c].sense, h->bdchg[c].value, work);
      }
      if (k >= 1) nodesavehere(w, h, depth - k);
    }
    if (work != nullptr) workadd(work, static_cast<double>(from) * work->rate);
  }
  if (dom->infeasible != 0) {
    *infeasible = 1;
    return 0;
  }
  // From here on every change of the node's bounds goes to the domain and to the header.
  w->heldnumber = node->number;
  w->heldsearch = s;
  // Orbital fixing over the bounds of the chain; its changes count as decisions of the node.
  if (s->sym != nullptr && node->data->isroot == 0) {
    int rc = nodesymfix(w, node, work);
    if (rc != 0) return rc;
    if (dom->infeasible != 0) {
      *infeasible = 1;
      return 0;
    }
  }
  std::memcpy(w->chainlb, dom->lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(w->chainub, dom->ub, sizeof(double) * static_cast<size_t>(n));
  if (env->par[P_ZELV_PAR_NODEPRE].i != 0) {
    int32_t first = -1;
    int32_t *pos = progress != nullptr ? progress : &first;
    int rc = bndnodetighten(node, w, w->ctx, pos, work);
    if (rc != 0) return rc;
    if (node->data->status == NODE_INFEASIBLE || dom->infeasible != 0) {
      // A conflict of a single column is a bound of the whole search.
      int32_t global = 0;
      rc = bndnodeconfglobal(w->conf, s, &global, work, &node->data->pend);
      if (rc != 0) return rc;
      *infeasible = 1;
      return 0;
    }
    // The tightening's changes are the node's already.
    std::memcpy(w->chainlb, dom->lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(w->chainub, dom->ub, sizeof(double) * static_cast<size_t>(n));
    // The root's reduced-cost row against the cutoff.
    if (propobjcutoff(dom, s, work) != 0) {
      *infeasible = 1;
      return 0;
    }
    // The open arcs of a flow structure, over the tightened bounds.
    if (s->flow != nullptr) {
      int pruned = 0;
      const int rc = nodeflowfix(w, node, &pruned, work);
      if (rc != 0) return rc;
      if (pruned != 0) {
        *infeasible = 1;
        return 0;
      }
    }
  }
  // What propagation derived becomes part of the node, so its children inherit it (at the root:
  // of the whole search).
  try {
    std::vector<int32_t> cols;
    std::vector<double> vals;
    std::vector<char> senses;
    for (int32_t j = 0; j < n; ++j) {
      if (dom->lb[j] > w->chainlb[j]) {
        cols.push_back(j);
        vals.push_back(dom->lb[j]);
        senses.push_back('>');
      }
      if (dom->ub[j] < w->chainub[j]) {
        cols.push_back(j);
        vals.push_back(dom->ub[j]);
        senses.push_back('<');
      }
    }
    if (work != nullptr) workadd(work, 4.0 * n * work->rate);
    return nodeapplybdchgs(node, w->ctx, dom, static_cast<int32_t>(cols.size()), cols.data(),
                           vals.data(), senses.data(), 0, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

void nodelprange(const mipnode *node, mipworker *w, workctr *work) {
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return;
  const double *x = info->x;
  const int32_t n = node->data->search->prob.n;
  for (int32_t j = 0; j < n; ++j) {
    w->seenlo[j] = std::min(w->seenlo[j], x[j]);
    w->seenhi[j] = std::max(w->seenhi[j], x[j]);
  }
  if (work != nullptr) workadd(work, n * work->rate);
}

int nodeqscan(const mipnode *node, mipworker *w, workctr *work) {
  const nodelpinfo *info = node->data->lp;
  mipsearch *s = node->data->search;
  if (info == nullptr || info->x == nullptr || s->qsenses == nullptr || s->envviol == nullptr ||
      s->prob.nbil == 0) {
    return 0;
  }
  // In a round of the parallel tree the worker keeps its own record, which the driver merges
  // after the round; otherwise the search's record is raised at once.
  double *record = s->envviol;
  if (mipinparallel(s) != 0) {
    if (w->envviol == nullptr) {
      w->envviol = static_cast<double *>(
          envcalloc(mipenv(s), static_cast<size_t>(s->prob.nbil), sizeof(double)));
      if (w->envviol == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    record = w->envviol;
  }
  return mipqconstrscan(s->prob, s->qsenses, w->dom->lb, w->dom->ub, info->x, record, work);
}

void nodesepflag(mipnode *node, const mipworker *w) {
  mipnodedata *d = node->data;
  const mipsearch *s = d->search;
  const cutpool *pool = s->pool;
  bool keep = d->sepflag != 0 && d->status == NODE_BRANCH && d->isroot == 0 && pool != nullptr &&
              pool->active.count < pool->maxcuts;
  if (keep) {
    const double c = nodeworkercutoff(w, s);
    const double v = d->lpval;
    const double p = d->parentlpval;
    keep = c <= 5e99 ? 10.0 * (v - p) <= c - p : v <= p + 1e-6 + 1e-6 * std::fabs(p);
  }
  d->sepflag = keep ? 1 : 0;
}

void nodetightenbds(mipnode *node, int32_t *count, workctr *work) {
  if (count != nullptr) *count = 0;
  mipnodedata *d = node->data;
  if (d == nullptr || d->localbds == nullptr) return;
  const mipsearch *s = d->search;
  const propdomain *global = s->domain->dom;
  const int32_t len = std::min(d->nlocal, global->n + global->m);
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  int32_t moved = 0;
  for (int32_t j = 0; j < len; ++j) {
    if (d->localbds[j] < glb[j]) {
      d->localbds[j] = glb[j];
      ++moved;
    }
    if (d->localub[j] > gub[j]) {
      d->localub[j] = gub[j];
      ++moved;
    }
  }
  if (count != nullptr) *count = moved;
  if (work != nullptr) workadd(work, 4.0 * len * work->rate);
}

int nodeprocess(mipnode *node, mipworker *w, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  int rc = 0;
  if (w->ctx == nullptr) {
    rc = nodelpctxnew(s, &w->ctx);
    if (rc != 0) return rc;
    w->rowrednode = -1.0;
    if (w->index > 0) {
      // The relaxation of a worker thread reaches no user callback (they run on the calling
      // thread only) but still stops on a termination request.
      envunlinkcallback(w->ctx->lp->env);
    }
  }
  w->nodestart = work != nullptr ? work->work : 0.0;
  nodesetprocessing(node, w->index, w->nodes);
  w->nodes += 1.0;
  rc = noderelease(env, node, nullptr, NODE_ACTIVE);
  if (rc != 0) return rc;
  const int32_t firstchg = node->nbdchg;
  // Rows left out of the LP hold only below the node that left them out: any other node gets
  // them back, and so does the first node of a dive when rows are reduced.
  const bool dynrows = env->par[P_ZELV_PAR_DYNAMICROWS].i != 0;
  if (w->rowrednode >= 0) {
    const mipnode *a = nodeancestor(node, w->rowreddepth);
    if (a == nullptr || a->number != w->rowrednode || (dynrows && d->depth == w->divedepth)) {
      rc = nodereactrows(w);
      if (rc != 0) return rc;
    }
  }
  // The node LP is solved again while the steps after a solve move bounds that cut off its
  // point (changes the point satisfies leave it optimal), 102 solves at most: the steps run
  // after the first 101, and the solve after the 101st ends the loop. A pass in which neither
  // reduced-cost fixing nor probing with symmetry found anything is quiet: the solve after it
  // is the last one, and only that closing solve makes degenerate moves.
  bool lastpass = false;
  // How far node tightening has replayed the node's lists (-1: not yet).
  int32_t tightpos = -1;
  // Cuts are separated at the node's final LP point: the first one its steps leave in place, or
  // the closing solve's. Whether they are is decided there, on that LP value, from the flag the
  // node came with; new cut rows send the node round again for a closing solve (within the cap).
  const char cameflag = d->sepflag;
  bool sepdone = false;
  oanodestate oastate;
  bool qcpbarriertried = false;
  auto sepround = [&](int32_t pass, bool *moved) -> int {
    sepdone = true;
    d->sepflag = cameflag;
    nodesepflag(node, w);
    if (d->sepflag == 0 || pass > 100) return 0;
    int32_t rows = 0;
    const int r = cuttreesep(node, w->ctx, &rows, work);
    if (rows > 0) *moved = true;
    return r;
  };
  for (int32_t pass = 0;; ++pass) {
    int infeasible = 0;
    rc = nodebuildbds(w, node, &infeasible, work, &tightpos);
    if (rc != 0) break;
    if (pass == 0 && env->par[P_ZELV_PAR_NODEPRE].i != 0) {
      w->tightcalls += 1;
      if (infeasible != 0) w->tightdead += 1;
    }
    if (infeasible != 0) {
      rc = nodelpinfonew(env, node);
      nodesetstatus(node, NODE_INFEASIBLE);
      const double c = mipcutoffval(s);
      d->bound = c >= MIP_INF ? c : c + 1e-10 + 1e-10 * std::fabs(c);
      break;
    }
    const double lpstart = work != nullptr ? work->work : 0.0;
    const double softlimit = nodepreemptset(node, w, work);
    // (The root loop asks for the root's moves itself.)
    if (!lastpass && d->isroot == 0) w->ctx->degencount = NODELP_NODEGEN;
    // With infeasibility proofs asked for, the node LP goes on a few pivots past the cutoff.
    rc = mipsolvenodelp(node, w->ctx, w->dom->lb, w->dom->ub, d->isroot, work, w->dom->ub + w->dom->n,
                        d->isroot == 0 ? 1 : 0,
                        env->submiplevel == 0 && env->par[P_ZELV_PAR_INFPROOF].i > 0 ? 1 : 0);
    ZLVenv *le = w->ctx->lp->env;
    if (le->par[P_ZELV_PAR_VTIMESOFTLIMIT].d != softlimit) {
      le->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = softlimit;
      if (rc == 0 && d->status == NODE_INTERRUPTED && mipcheckstop(s, work) == MIP_RUNNING) {
        w->preempted += 1.0;
      }
    }
    if (rc != 0) break;
    if (work != nullptr && d->status != NODE_INTERRUPTED) {
      w->lpsolvecount += 1.0;
      w->lpsolvework += work->work - lpstart;
    }
    if (d->status == NODE_BRANCH || d->status == NODE_LEAF) {
      rc = nodeqscan(node, w, work);
      if (rc != 0) break;
      nodelprange(node, w, work);
    }
    // Probing at the first LP point lifts rows into the cuts under the flag's rule at that point.
    if (pass == 0) nodesepflag(node, w);
    // A root whose integral points outer approximation still cuts off after 51 solves: once,
    // the relaxation holding the quadratic constraints is solved by the barrier for a point
    // (mipqcprootbarrier), and the root is solved again.
    if (d->isroot != 0 && pass >= 51 && !qcpbarriertried && d->status == NODE_LEAF &&
        s->prob.nqc > 0 && s->prob.nbil == 0 && s->prob.nfr == 0 && s->qmethod == 1) {
      qcpbarriertried = true;
      rc = mipqcprootbarrier(node, s, work);
      if (rc != 0) break;
      if (d->status == NODE_INFEASIBLE || d->status == NODE_CUTOFF) break;
      continue;
    }
    // The LP holds the quadratic constraints only through their outer approximation: cuts
    // that reached it send the node round again (within the cap on solves).
    if (pass < 100) {
      int32_t oarows = 0;
      rc = cutoanode(node, w->ctx, &oastate, &oarows, work);
      if (rc != 0) break;
      if (oarows > 0) continue;
    }
    if (d->status != NODE_BRANCH) break;
    if (lastpass) {
      bool rows = false;
      if (!sepdone) rc = sepround(pass, &rows);
      if (rc != 0 || !rows) break;
      continue;
    }
    // Reduced-cost fixing; a fixing that cuts off the LP point sends the node round again.
    const int32_t fixedbefore = node->nbdchg;
    rc = nodelpfixings(node, w, work);
    if (rc == 0) rc = noderedcostfix(node, w, work);
    if (rc != 0) break;
    bool quiet = node->nbdchg == fixedbefore;
    // Linking columns of rows over singleton columns, by the piecewise-linear cost of moving them.
    if (pass < 2) {
      int32_t pwl = 0;
      rc = mippwlrctighten(node, w, &pwl, work);
      if (rc != 0) break;
    }
    // Node bound changes are made only while the node LP can still be solved again over them.
    if (pass < 2 && (w->dualfixcalls < 1000 || w->dualfixhits > 0)) {
      int hit = 0;
      rc = bndnodedualfix(node, w, &hit, work);
      if (rc != 0) break;
      w->dualfixcalls += 1;
      w->dualfixhits += hit;
    }
    bool moved = false;
    for (int32_t k = fixedbefore; k < node->nbdchg; ++k) {
      const nodebdchg &c = node->bdchg[k];
      const double x = d->lp->x[c.col];
      if ((c.sense == '<' && x > c.value + s->feastol) || (c.sense == '>' && x < c.value - s->feastol)) {
        moved = true;
      }
    }
    // Probing of the node's candidates on the global bounds, once per node; a global bound
    // that cuts off the LP point sends the node round again.
    if (pass == 0 && env->par[P_ZELV_PAR_ROOTPROBE].i != 0 && s->prob.nnz <= 2000000000) {
      const uint64_t version = s->domain != nullptr ? s->domain->version : 0;
      rc = nodeprobe(node, w, work);
      if (rc != 0) break;
      if (d->status == NODE_INFEASIBLE) break;
      if (s->domain != nullptr && s->domain->version != version) {
        const double *glb = mipcurlb(s);
        const double *gub = mipcurub(s);
        const double *x = d->lp->x;
        for (int32_t j = 0; j < s->prob.n && !moved; ++j) {
          moved = x[j] < glb[j] - s->feastol || x[j] > gub[j] + s->feastol;
        }
        workadd(work, 2.0 * s->prob.n * work->rate);
      }
    }
    // Node probing, once per node.
    if (pass == 0 && d->isroot == 0 && env->par[P_ZELV_PAR_NODEPROBE].i != 0 &&
        env->par[P_ZELV_PAR_NODEPRE].i != 0 && s->prob.nnz <= 2000000000) {
      bool dead = false;
      bool symmoved = false;
      rc = nodeprobesym(w, node, &symmoved, &dead, work);
      if (rc != 0) break;
      if (symmoved || dead) quiet = false;
      if (symmoved) moved = true;
      if (dead) {
        rc = nodelpinfonew(env, node);
        nodesetstatus(node, NODE_INFEASIBLE);
        const double c = mipcutoffval(s);
        d->bound = c >= MIP_INF ? c : c + 1e-10 + 1e-10 * std::fabs(c);
        break;
      }
    }
    // Bound shaving on the global bounds, once per node (ZELV_PAR_ROOTPROBE 2, not in a
    // sub-MIP).
    if (pass == 0 && env->par[P_ZELV_PAR_ROOTPROBE].i > 1 && env->submiplevel == 0) {
      rc = nodeshave(node, w, work);
      if (rc != 0) break;
      if (d->status == NODE_INFEASIBLE) break;
    }
    if (passobserver != nullptr) {
      const int asked = passobserver(node, pass, passobserverdata);
      if (asked != 0) moved = true;
      if (asked == 2) quiet = false;
    }
    if (!moved && !sepdone) {
      rc = sepround(pass, &moved);
      if (rc != 0) break;
    }
    if (!moved) break;
    if (mipcheckstop(s, work) != MIP_RUNNING) break;
    lastpass = pass >= 100 || quiet;
  }
  cutoanodeend(w->ctx, &oastate);
  // A node the loop left before its final point (a leaf, a stop) has its flag decided on its
  // last LP value: only a node to be branched keeps it.
  if (!sepdone) {
    d->sepflag = cameflag;
    nodesepflag(node, w);
  }
  // A root that its LP or its steps proved infeasible or cut off ends the search.
  if (rc == 0 && d->isroot != 0 && (d->status == NODE_INFEASIBLE || d->status == NODE_CUTOFF)) {
    nodesetstatus(node, d->status);
  }
  if (rc == 0) nodeobserve(node, w, work);
  // Rows that cannot bind in the node's subtree leave the LP at the first node of a dive.
  if (rc == 0 && dynrows && d->isroot == 0 && d->depth == w->divedepth &&
      d->status == NODE_BRANCH && d->packedbasis != nullptr && w->rowrednode < 0) {
    rc = nodedynrows(node, w, work);
  }
  if (rc == 0 && d->lp != nullptr && d->lp->status == ZLV_INFEASIBLE) rc = nodeinfproof(node, w, work);
  // Changes found here that neither bind at the LP point nor narrow the range much are not
  // worth keeping in the header the children read.
  if (rc == 0 && d->status == NODE_BRANCH) rc = nodetrimbdchgs(node, firstchg, work, w);
  // The parts of the problem a leaf's LP point solves for good are fixed for the whole search.
  if (rc == 0 && d->status == NODE_LEAF && (d->isroot != 0 || mipinparallel(s) == 0) &&
      env->par[P_Disconnected].i != 0 && env->submiplevel == 0 && d->lp != nullptr &&
      d->lp->x != nullptr) {
    rc = mipnodelptighten(node, d->lp->x, d->lp->pi, work);
  }
  if (rc == 0 && (d->status == NODE_LEAF || d->status == NODE_INFEASIBLE ||
                  d->status == NODE_CUTOFF)) {
    nodefixstat(w, s->prob.n, s->prob.vtype, w->dom->lb, w->dom->ub, work);
  }
  // The cuts the node keeps for the search wait for its flush; their duplicate index is of no
  // more use once the node is done (a node put back keeps it for its next processing).
  if (rc == 0 && d->pend != nullptr && d->status != NODE_INTERRUPTED && d->status != NODE_REQUEUE) {
    cutlistdropindex(env, &d->pend->cuts);
  }
  if (work != nullptr) w->nodework += work->work - w->nodestart;
  return rc;
}

}  // namespace zelvon
