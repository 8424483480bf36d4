// The node hooks of the conflict machinery: explaining an infeasible node by a conflict row, and
// propagating the stored conflict rows on a node's domain.
#include <algorithm>
#include <cmath>
#include <new>

#include "mip/conflict/bndwork.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double BNDINF = 1e30;

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

}  // namespace

int bndnodeconfstore(bndnodeconf **slot, const mipsearch *search, confstore **out) {
  *out = nullptr;
  try {
    if (*slot == nullptr) *slot = new bndnodeconf();
    bndnodeconf *conf = *slot;
    const int32_t n = search->prob.n;
    if (conf->store == nullptr || conf->store->search != search || conf->store->n != n) {
      delete conf->store;
      conf->store = nullptr;
      conf->store = new confstore();
      conf->store->search = search;
      conf->store->n = n;
    }
    *out = conf->store;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int bndnodeexplain(ZLVenv *env, bndnodeconf **slot, const mipsearch *search, const double *lb0,
                   const double *ub0, int *infeasible, workctr *work) {
  *infeasible = 0;
  const int32_t n = search->prob.n;
  bndnodeconf *conf = *slot;
  try {
    confstore *store = nullptr;
    int rc = bndnodeconfstore(slot, search, &store);
    if (rc != 0) return rc;
    conf = *slot;
    rc = bndworkget(env, &conf->trail, search, work);
    if (rc != 0) return rc;
    const double *glb = mipcurlb(search);
    const double *gub = mipcurub(search);
    conf->lb.assign(glb, glb + n);
    conf->ub.assign(gub, gub + n);
    bndctx ctx{search, conf->trail, true, conf->store, conf->lb.data(), conf->ub.data(), work, 0};
    // The replay only tightens the bounds it starts from: the rows' binary scans may resume.
    conf->skip.assign(2 * static_cast<size_t>(search->prob.m), 0);
    charge(work, search->prob.m);
    ctx.skip = conf->skip.data();
    // The node's own bounds are the decisions: applied without a reason.
    for (int32_t j = 0; j < n && ctx.infeasible == 0; ++j) {
      if (lb0[j] > glb[j] + 1e-9) {
        rc = bndimplwalk(ctx, j, '>', lb0[j], 1.0, -1, 2, 0);
        if (rc != 0) return rc;
      }
      if (ctx.infeasible == 0 && ub0[j] < gub[j] - 1e-9) {
        rc = bndimplwalk(ctx, j, '<', ub0[j], 1.0, -1, 2, 0);
        if (rc != 0) return rc;
      }
    }
    charge(work, 4.0 * n);
    if (ctx.infeasible == 0) {
      for (int32_t k = 0; k < conf->store->count(); ++k) conf->trail->confrows.add(k);
      charge(work, 2.0 * conf->store->count());
      int added = 0;
      rc = bndimplpass(ctx, &added);
      if (rc != 0) return rc;
    }
    *infeasible = ctx.infeasible;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int bndnodeconfprop(bndnodeconf *conf, propdomain *dom, workctr *work) {
  if (conf == nullptr || conf->store == nullptr || dom->infeasible != 0) return dom->infeasible != 0;
  confstore *cs = conf->store;
  const int32_t count = cs->count();
  if (count == 0) return 0;
  // The work of the whole call is the store's.
  struct stopwatch {
    confstore *cs;
    workctr *work;
    double start;
    ~stopwatch() {
      if (work != nullptr) cs->propwork += work->work - start;
    }
  } watch{cs, work, work != nullptr ? work->work : 0.0};
  const mipprob &p = *dom->prob;
  const int32_t n = cs->n;
  const double itol = dom->inttol;
  if (!cs->colsok) confstorecols(cs);
  std::vector<char> &mark = conf->rowmark;
  std::vector<int32_t> &list = conf->rowlist;
  mark.assign(static_cast<size_t>(count), 0);
  list.clear();
  auto addrow = [&](int32_t k) {
    if (mark[k] == 0) {
      mark[k] = 1;
      list.push_back(k);
    }
  };
  // The rows that may give more than over the bounds rlb/rub, over which each row gave nothing
  // more: a row "sum a x <= rhs" bounds column j by (rhs - minimum activity of the others) / a_j,
  // so it gives something new only where its minimum activity rose (a raised lower bound of a
  // positive coefficient, a lowered upper bound of a negative one) or where the bound it gives
  // was relaxed (a raised upper bound of a positive coefficient, a lowered lower bound of a
  // negative one).
  auto addchanged = [&](const std::vector<double> &rlb, const std::vector<double> &rub) {
    for (int32_t j = 0; j < n; ++j) {
      const double l = dom->lb[j];
      const double u = dom->ub[j];
      if (l == rlb[j] && u == rub[j]) continue;
      const bool pos = l > rlb[j] || u > rub[j];
      const bool neg = u < rub[j] || l < rlb[j];
      const auto &col = cs->bycol[j];
      for (const confstore::colent &c : col) {
        if ((pos && c.val > 0) || (neg && c.val < 0)) addrow(c.row);
      }
      charge(work, static_cast<double>(col.size()));
    }
    charge(work, 2.0 * n);
  };
  // What the last call left: rows added since, rows it could not finish, and rows over columns
  // whose bounds moved since. Without it (first call, rows renumbered) every row.
  const bool known = conf->seengen == cs->gen && conf->seenrows <= count &&
                     static_cast<int32_t>(conf->seenlb.size()) == n &&
                     static_cast<int32_t>(conf->pending.size()) == conf->seenrows;
  if (!known) {
    for (int32_t k = 0; k < count; ++k) addrow(k);
  } else {
    for (int32_t k = conf->seenrows; k < count; ++k) addrow(k);
    for (int32_t k = 0; k < conf->seenrows; ++k) {
      if (conf->pending[k] != 0) addrow(k);
    }
    charge(work, conf->seenrows);
    addchanged(conf->seenlb, conf->seenub);
  }
  std::vector<int32_t> todo;
  for (int round = 0; round < 3 && !list.empty(); ++round) {
    todo.swap(list);
    list.clear();
    for (int32_t k : todo) mark[k] = 0;
    conf->roundlb.assign(dom->lb, dom->lb + n);
    conf->roundub.assign(dom->ub, dom->ub + n);
    charge(work, 2.0 * n);
    bool changed = false;
    for (int32_t k : todo) {
      const int64_t b = cs->beg[k];
      const int64_t e = cs->beg[k + 1];
      double act = 0.0;
      bool inf = false;
      for (int64_t q = b; q < e && !inf; ++q) {
        const int32_t j = cs->ind[q];
        const double a = cs->val[q];
        const double v = a > 0 ? dom->lb[j] : dom->ub[j];
        if (std::fabs(v) >= BNDINF) {
          inf = true;
        } else {
          act += a * v;
        }
      }
      charge(work, 2.0 * static_cast<double>(e - b));
      if (inf) continue;
      const double slack = cs->rhs[k] - act;
      if (slack < -1e-6) {
        ++cs->propagated;
        confstorecredit(cs, k);
        return 1;
      }
      // Integer columns only: their bounds round away the noise of the derived rows.
      bool useful = false;
      for (int64_t q = b; q < e; ++q) {
        const int32_t j = cs->ind[q];
        if (p.vtype[j] == 'C') continue;
        const double a = cs->val[q];
        const double l = dom->lb[j];
        const double u = dom->ub[j];
        if (a > 1e-9) {
          const double v = std::floor(l + std::max(slack, 0.0) / a + itol);
          if (v < u - 0.5) {
            useful = true;
            if (propchgbound(dom, j, '<', v, work) != 0) break;
          }
        } else if (a < -1e-9) {
          const double v = std::ceil(u + std::max(slack, 0.0) / a - itol);
          if (v > l + 0.5) {
            useful = true;
            if (propchgbound(dom, j, '>', v, work) != 0) break;
          }
        }
      }
      if (useful) {
        changed = true;
        confstorecredit(cs, k);
      }
      ++cs->propagated;
      if (dom->infeasible != 0) return 1;
    }
    if (!changed) break;
    if (proppropagatek(dom, work) != 0) return 1;
    // The rows over the columns this round moved are examined again.
    addchanged(conf->roundlb, conf->roundub);
  }
  // Every row not left in the list gives nothing more over the bounds as they stand.
  conf->seenlb.assign(dom->lb, dom->lb + n);
  conf->seenub.assign(dom->ub, dom->ub + n);
  conf->pending.assign(static_cast<size_t>(count), 0);
  for (int32_t k : list) conf->pending[k] = 1;
  conf->seenrows = count;
  conf->seengen = cs->gen;
  charge(work, 2.0 * n + count);
  return dom->infeasible != 0;
}

void bndnodeconfbegin(bndnodeconf *conf, const mipsearch *search, int step, workctr *work) {
  if (conf == nullptr || conf->store == nullptr || conf->store->search != search) return;
  confstoreuse(conf->store, step == 0, work);
}

void bndnodeconfdone(bndnodeconf *conf, const mipsearch *search, int step) {
  if (conf == nullptr || conf->store == nullptr || conf->store->search != search) return;
  const confstore *cs = conf->store;
  const auto props = static_cast<double>(cs->propagated);
  const auto useful = static_cast<double>(cs->useful);
  if (step == 0) {
    conf->tightprops += props;
    conf->tightuseful += useful;
    conf->tightwork += cs->propwork;
  } else {
    conf->probeprops += props;
    conf->probeuseful += useful;
    conf->probeconfwork += cs->propwork;
  }
  conf->confwork += cs->propwork;
}

int bndnodeconfglobal(bndnodeconf *conf, mipsearch *search, int32_t *changed, workctr *work,
                      nodepending **pendP) {
  *changed = 0;
  if (conf == nullptr || conf->store == nullptr) return 0;
  confstore *cs = conf->store;
  const mipprob &p = search->prob;
  const double itol = search->inttol;
  // The rows to propagate: the single-column ones, then the rows stored since the last call
  // (always the last ones of the store).
  std::vector<int64_t> beg{0};
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<double> rhs;
  for (size_t k = 0; k < cs->unitcol.size(); ++k) {
    ind.push_back(cs->unitcol[k]);
    val.push_back(cs->unitval[k]);
    rhs.push_back(cs->unitrhs[k]);
    beg.push_back(static_cast<int64_t>(ind.size()));
  }
  const int32_t fresh = static_cast<int32_t>(std::min<int64_t>(cs->added - cs->globalseen, cs->count()));
  for (int32_t k = cs->count() - std::max(fresh, 0); k < cs->count(); ++k) {
    for (int64_t e = cs->beg[k]; e < cs->beg[k + 1]; ++e) {
      ind.push_back(cs->ind[e]);
      val.push_back(cs->val[e]);
    }
    rhs.push_back(cs->rhs[k]);
    beg.push_back(static_cast<int64_t>(ind.size()));
  }
  cs->globalseen = cs->added;
  cs->unitcol.clear();
  cs->unitval.clear();
  cs->unitrhs.clear();
  if (rhs.empty()) return 0;
  // Bounds implied by each row over the global bounds as they stand (each is valid on its own,
  // so they are found first and applied after).
  const double *glb = mipcurlb(search);
  const double *gub = mipcurub(search);
  struct bd {
    int32_t col;
    char sense;
    double value;
  };
  std::vector<bd> found;
  for (size_t r = 0; r + 1 < beg.size(); ++r) {
    double act = 0.0;
    bool finite = true;
    for (int64_t e = beg[r]; e < beg[r + 1] && finite; ++e) {
      const int32_t j = ind[e];
      const double v = val[e] > 0 ? glb[j] : gub[j];
      finite = std::fabs(v) < BNDINF && j >= 0 && j < p.n;
      act += val[e] * v;
    }
    charge(work, 2.0 * static_cast<double>(beg[r + 1] - beg[r]));
    const double slack = rhs[r] - act;
    // A row violated over the global bounds is left to the tree.
    if (!finite || !std::isfinite(slack) || slack < -1e-6) continue;
    for (int64_t e = beg[r]; e < beg[r + 1]; ++e) {
      const int32_t j = ind[e];
      const double a = val[e];
      if (p.vtype[j] == 'C') continue;
      if (a > 1e-9) {
        const double v = std::floor(glb[j] + std::max(slack, 0.0) / a + itol);
        if (v < gub[j] - 0.5) found.push_back({j, '<', v});
      } else if (a < -1e-9) {
        const double v = std::ceil(gub[j] + std::max(slack, 0.0) / a - itol);
        if (v > glb[j] + 0.5) found.push_back({j, '>', v});
      }
    }
  }
  int rc = 0;
  for (const bd &b : found) {
    if (rc != 0 || mipdominfeas(search) != 0) break;
    const double l = mipcurlb(search)[b.col];
    const double u = mipcurub(search)[b.col];
    if (b.sense == '<' ? !(b.value < u - 0.5) : !(b.value > l + 0.5)) continue;
    rc = pendP != nullptr ? mipaddbdchg(search, pendP, b.col, b.sense, work, b.value)
                          : mipchgbound(search, b.col, b.sense, work, b.value);
    ++*changed;
  }
  return rc;
}

void bndnodeconffree(ZLVenv *env, bndnodeconf **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  bndworkfree(env, &(*slot)->trail);
  delete (*slot)->store;
  delete *slot;
  *slot = nullptr;
}

}  // namespace zelvon
