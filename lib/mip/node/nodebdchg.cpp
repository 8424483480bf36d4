// Bound-change lists of nodes.
#include "mip/node/nodebdchg.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/store/deactview.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Values beyond HUGEVAL are recorded only where the local bound on their side is huge already.
constexpr double HUGEVAL = 1e8;
constexpr double INFVAL = 1e30;
// A change adopted by the local bounds tightens them by more than this.
constexpr double ADOPT = 1e-6;
// Values this close to 0 or 1 are those values.
constexpr double SNAP = 1e-10;

void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

template <class T>
bool regrow(ZLVenv *env, T **p, int64_t cap) {
  auto *q = static_cast<T *>(envrealloc(env, *p, sizeof(T) * static_cast<size_t>(cap)));
  if (q == nullptr) return false;
  *p = q;
  return true;
}

// Whether the change survives the filter of huge values.
bool kept(const propdomain *dom, int32_t j, double v, char sense, int force) {
  if (force != 0 || std::fabs(v) <= HUGEVAL) return true;
  if (dom == nullptr || j < 0 || j >= dom->n) return false;
  const double b = std::fabs(sense == '>' ? dom->lb[j] : dom->ub[j]);
  return b > HUGEVAL && b < INFVAL;
}

// The local-array update: the change tightens dom where it does by more than ADOPT.
void localupdate(propdomain *dom, int32_t j, double v, char sense, workctr *work) {
  charge(work, 6.0);
  if (dom == nullptr || j < 0 || j >= dom->n || dom->infeasible != 0) return;
  if (sense != '<' && v > dom->lb[j] + ADOPT) propchgbound(dom, j, '>', v, work);
  if (sense != '>' && v < dom->ub[j] - ADOPT) propchgbound(dom, j, '<', v, work);
}

double snapped(double v) {
  if (std::fabs(v) < SNAP) return 0.0;
  if (std::fabs(v - 1.0) < SNAP) return 1.0;
  return v;
}

// The header, LP and root steps of n changes that passed the filter (dom updated already).
int appendbdchgs(mipnode *node, nodelpctx *ctx, propdomain *dom, int32_t n, const int32_t *cols,
                 const double *vals, const char *senses, workctr *work) {
  if (n <= 0) return 0;
  mipnodedata *d = node->data;
  mipsearch *s = d != nullptr ? d->search : nullptr;
  ZLVenv *env = s != nullptr ? mipenv(s) : nullptr;
  if (env == nullptr) return 0;
  if (static_cast<int64_t>(nodechgcount(node)) + n > std::numeric_limits<int32_t>::max()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  charge(work, 2.0 * n);
  // Room first, so that a failure leaves the header as it was. The changes go behind the
  // node's earlier ones in list order, fixings at 0 and 1 included (counted as such), so that
  // the path replays them in the order they were found.
  if (node->nbdchg + n > node->capbdchg) {
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(
        std::max<int64_t>(static_cast<int64_t>(node->nbdchg) + n, 2 * static_cast<int64_t>(node->capbdchg)),
        std::numeric_limits<int32_t>::max()));
    if (!regrow(env, &node->bdchg, cap)) return ZLV_ERROR_OUT_OF_MEMORY;
    node->capbdchg = cap;
  }
  for (int32_t k = 0; k < n; ++k) nodeaddbdchg(env, node, senses[k], cols[k], vals[k]);
  charge(work, 3.0 * n);
  // The LP holds this node: the changes the local bounds adopted go to it.
  if (ctx != nullptr && dom != nullptr && ctx->lp != nullptr && ctx->stamp == node->number) {
    bool adopted = false;
    for (int32_t k = 0; k < n && !adopted; ++k) {
      const int32_t j = cols[k];
      if (j < 0 || j >= dom->n) continue;
      const double v = snapped(vals[k]);
      adopted = (senses[k] == '>' && v == dom->lb[j]) || (senses[k] == '<' && v == dom->ub[j]) ||
                (senses[k] != '>' && senses[k] != '<' && (v == dom->lb[j] || v == dom->ub[j]));
    }
    charge(work, 4.0 * n);
    if (adopted) mdlsetbndsdirect(ctx->lp, dom->lb, dom->ub);
  }
  // Changes of a search's root hold for the whole search.
  if (s->root == node) {
    const double *glb = mipcurlb(s);
    const double *gub = mipcurub(s);
    const bool now = mipinparallel(s) == 0;
    int32_t applied = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t j = cols[k];
      if (j < 0 || j >= s->prob.n) continue;
      const double v = snapped(vals[k]);
      const char sense = senses[k];
      for (const char side : {'>', '<'}) {
        if (sense != side && (sense == '>' || sense == '<')) continue;
        const bool tightens = side == '>' ? v > glb[j] + SNAP : v < gub[j] - SNAP;
        if (!tightens) continue;
        const int rc = mipaddbdchg(s, &d->pend, j, side, work, v);
        if (rc != 0) return rc;
        if (now) ++applied;
      }
    }
    charge(work, 4.0 * n);
    if (applied > 0) {
      const int rc = mippropagate(s, work);
      if (rc != 0 && rc != ZLV_INFEASIBLE) return rc;
    }
  }
  return 0;
}

}  // namespace

int nodebdchglistnew(ZLVenv *env, nodebdchglist **out) {
  *out = static_cast<nodebdchglist *>(envcalloc(env, 1, sizeof(nodebdchglist)));
  if (*out == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  (*out)->env = env;
  return 0;
}

void nodebdchglistreset(nodebdchglist *list) {
  if (list != nullptr) list->count = 0;
}

void nodefreebdchgs(ZLVenv *env, nodebdchglist **listP) {
  if (listP == nullptr || *listP == nullptr) return;
  nodebdchglist *l = *listP;
  envfree(env, l->cols);
  envfree(env, l->vals);
  envfree(env, l->senses);
  envfree(env, l);
  *listP = nullptr;
}

int32_t nodechgcount(const mipnode *node) { return node->nbdchg; }

int nodeapplybdchgs(mipnode *node, nodelpctx *ctx, propdomain *dom, int32_t n, const int32_t *cols,
                    const double *vals, const char *senses, int force, workctr *work) {
  // Runs of changes that pass the filter, one after another in list order.
  int32_t start = 0;
  while (start < n) {
    int32_t end = start;
    while (end < n && kept(dom, cols[end], vals[end], senses[end], force)) {
      localupdate(dom, cols[end], vals[end], senses[end], work);
      ++end;
    }
    const int rc = appendbdchgs(node, ctx, dom, end - start, cols + start, vals + start,
                                senses + start, work);
    if (rc != 0) return rc;
    start = end < n ? end + 1 : end;
  }
  return 0;
}

int nodebufbdchgs(mipnode *node, propdomain *dom, nodebdchglist **listP, int32_t n,
                  const int32_t *cols, const double *vals, const char *senses, int force,
                  workctr *work) {
  ZLVenv *env = mipenv(node->data->search);
  if (*listP == nullptr) {
    const int rc = nodebdchglistnew(env, listP);
    if (rc != 0) return rc;
  }
  nodebdchglist *l = *listP;
  for (int32_t k = 0; k < n; ++k) {
    if (!kept(dom, cols[k], vals[k], senses[k], force)) continue;
    localupdate(dom, cols[k], vals[k], senses[k], work);
    if (l->count == l->cap) {
      if (l->cap == std::numeric_limits<int32_t>::max()) return ZLV_ERROR_OUT_OF_MEMORY;
      const int64_t cap = std::min<int64_t>(
          std::max<int64_t>({static_cast<int64_t>(l->count) + 1, 2 * static_cast<int64_t>(l->cap), 128}),
          std::numeric_limits<int32_t>::max());
      if (!regrow(env, &l->cols, cap) || !regrow(env, &l->vals, cap) ||
          !regrow(env, &l->senses, cap)) {
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      l->cap = static_cast<int32_t>(cap);
    }
    l->cols[l->count] = cols[k];
    l->vals[l->count] = vals[k];
    l->senses[l->count] = senses[k];
    ++l->count;
  }
  return 0;
}

int nodeflushbdchgs(mipnode *node, nodelpctx *ctx, propdomain *dom, nodebdchglist *list,
                    workctr *work) {
  if (list == nullptr || list->count == 0) return 0;
  const int rc = appendbdchgs(node, ctx, dom, list->count, list->cols, list->vals, list->senses,
                              work);
  if (rc == 0) list->count = 0;
  return rc;
}

}  // namespace zelvon
