// The pending record of a node.
#include "mip/cuts/nodepending.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "mip/cuts/cutlist.h"
#include "mip/cuts/mipcolsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Depth of the flushes the calling thread is inside.
thread_local int32_t flushdepth = 0;

// Counts the calling thread into a flush for as long as the object lives, so each return path of
// nodeflushnode lowers the depth again. A counter rather than a flag keeps an outer flush marked
// when an inner one ends. Copying is deleted because a copy would lower the depth twice for one
// raise.
struct flushscope {
  flushscope() { ++flushdepth; }
  ~flushscope() { --flushdepth; }
  flushscope(const flushscope &) = delete;
  flushscope &operator=(const flushscope &) = delete;
};

// Buffers grow to (int)(capacity * 1.1 + 1) entries.
int32_t grown(int32_t cap) { return static_cast<int32_t>(cap * 1.1 + 1.0); }

// Stores the new block through *arr only on success, so the caller still holds its old pointer
// when memory runs out. The caller raises the capacity itself, once each array that shares it has
// grown.
template <typename T>
int regrow(ZLVenv *env, T **arr, int32_t cap) {
  auto *p = static_cast<T *>(envrealloc(env, *arr, sizeof(T) * static_cast<size_t>(cap)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *arr = p;
  return 0;
}

}  // namespace

// The record starts as zeroed memory: null arrays with counts and capacities of 0 are what the
// growth steps and nodependingclear rely on. *pendP is written only on success.
int nodependingnew(ZLVenv *env, nodepending **pendP) {
  auto *p = static_cast<nodepending *>(envcalloc(env, 1, sizeof(nodepending)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  p->env = env;
  *pendP = p;
  return 0;
}

// Empties the record for reuse: the solution points and the clique literal copies are freed, while
// the arrays that list them stay allocated with their capacities.
void nodependingclear(nodepending *pend) {
  if (pend == nullptr) return;
  for (int32_t k = 0; k < pend->nsols; ++k) envfree(pend->env, pend->sols[k].x);
  pend->nsols = 0;
  cutlistclear(pend->env, &pend->cuts);
  pend->infeasible = 0;
  pend->nbds = 0;
  pend->nimpl = 0;
  for (int32_t k = 0; k < pend->ncliques; ++k) envfree(pend->env, pend->cliquelits[k]);
  pend->ncliques = 0;
  // Unmarks just the listed columns, so the cost follows the number of substitutions and not the
  // number of columns. This has to happen before nsubst is reset, since the list tells which marks
  // are set.
  if (pend->substmark != nullptr) {
    for (int32_t k = 0; k < pend->nsubst; ++k) pend->substmark[pend->substcol[k]] = 0;
  }
  pend->nsubst = 0;
  for (agreememo &m : pend->memo) m.count = 0;
}

// The clear comes first because it finds the allocations of the single entries through the counts
// and arrays freed after it. A null pointer or an empty handle is accepted.
void nodependingfree(nodepending **pendP) {
  if (pendP == nullptr || *pendP == nullptr) return;
  nodepending *p = *pendP;
  nodependingclear(p);
  ZLVenv *env = p->env;
  envfree(env, p->sols);
  cutlistfree(env, &p->cuts);
  envfree(env, p->bdcol);
  envfree(env, p->bdsense);
  envfree(env, p->bdval);
  envfree(env, p->impl);
  envfree(env, p->cliquesize);
  envfree(env, p->cliquelits);
  envfree(env, p->substmark);
  envfree(env, p->substpartner);
  envfree(env, p->substcol);
  envfree(env, p->substscale);
  envfree(env, p->substoffset);
  for (agreememo &m : p->memo) {
    envfree(env, m.vals);
    envfree(env, m.keys);
  }
  envfree(env, p);
  *pendP = nullptr;
}

// Files a cut in the record's own list instead of the search's pool. Any sense but '=' is stored
// as '<', so a caller with a >= row must negate it first. A duplicate is dropped and still returns
// 0.
int cutaddlocal(nodepending *pend, int32_t len, const int32_t *ind, const double *val, char sense,
                int32_t type, double rhs, double scale, int32_t local, workctr *work,
                int32_t primal) {
  ZLVenv *env = pend->env;
  mipcut *cut = nullptr;
  int rc = cutnew(env, &cut, len, ind, val, sense == '=' ? '=' : '<', rhs, scale, type, 1, 0, 0,
                  work);
  if (rc != 0) return rc;
  // Zero coefficients carry nothing.
  int32_t q = 0;
  // Compacts in place: q never passes k, so no entry is overwritten before it is read. Values 3,
  // 0, -2 become 3, -2 with nnz 2.
  for (int32_t k = 0; k < cut->nnz; ++k) {
    if (cut->val[k] == 0.0) continue;
    cut->ind[q] = cut->ind[k];
    cut->val[q] = cut->val[k];
    ++q;
  }
  cut->nnz = q;
  cut->local = local != 0 ? 1 : 0;
  cut->primal = primal != 0 ? 1 : 0;
  int dup = 0;
  rc = cutlistappend(env, &pend->cuts, cut, 1, &dup);
  // The list owns the cut only after an append that succeeded and found no duplicate; otherwise it
  // is still this function's to free.
  if (rc != 0 || dup != 0) cutfree(env, &cut);
  return rc;
}

// Outside the parallel phase the bound changes at once. Inside it the change is only appended,
// without a look at the current bounds or at earlier entries for the column, and nodeflushnode
// replays the entries in this order. pendP must not be null in the parallel phase.
int mipaddbdchg(mipsearch *search, nodepending **pendP, int32_t col, char sense, workctr *work,
                double value) {
  if (mipinparallel(search) == 0) return mipchgbound(search, col, sense, work, value);
  if (*pendP == nullptr) {
    const int rc = nodependingnew(mipenv(search), pendP);
    if (rc != 0) return rc;
  }
  nodepending *p = *pendP;
  if (p->nbds == p->capbds) {
    const int32_t cap = grown(p->capbds);
    // A buffer whose growth fails keeps its old arrays and count.
    if (regrow(p->env, &p->bdcol, cap) != 0 || regrow(p->env, &p->bdsense, cap) != 0 ||
        regrow(p->env, &p->bdval, cap) != 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    p->capbds = cap;
  }
  p->bdcol[p->nbds] = col;
  p->bdsense[p->nbds] = sense;
  p->bdval[p->nbds] = value;
  ++p->nbds;
  return 0;
}

// In the parallel phase only the record's flag is set, and the shared domain learns of the
// infeasibility at the flush. Outside it the mark goes straight to the domain of the main search,
// also when called from a search that has one above it.
int mipaddinfeas(mipsearch *search, nodepending **pendP) {
  if (mipinparallel(search) == 0) {
    mipsearch *main = search->main != nullptr ? search->main : search;
    if (main->domain != nullptr) main->domain->dom->infeasible = 1;
    return 0;
  }
  if (*pendP == nullptr) {
    const int rc = nodependingnew(mipenv(search), pendP);
    if (rc != 0) return rc;
  }
  (*pendP)->infeasible = 1;
  return 0;
}

namespace {

// The record of *pendP, created on first use; *made tells whether it was.
int pendingof(mipsearch *search, nodepending **pendP, bool *made) {
  *made = false;
  // An existing record leaves *made false, so a caller whose later allocation fails frees only a
  // record it has just created and never one that holds earlier entries.
  if (*pendP != nullptr) return 0;
  const int rc = nodependingnew(mipenv(search), pendP);
  if (rc == 0) *made = true;
  return rc;
}

}  // namespace

int mipaddimplicbuf(mipsearch *search, nodepending **pendP, int32_t z, int32_t v, int32_t y,
                    char sense, double b) {
  // y is a column or the slack n + i of a problem row.
  const int32_t n = search->prob.n;
  // With n = 5 and m = 3 the valid indices are 0 to 7, and y = 6 is the slack of row 1. Anything
  // outside is ignored with return code 0.
  if (y < 0 || y >= n + search->prob.m) return 0;
  // The strength test runs before the phase is looked at, so a weak implication neither reaches
  // the search nor takes room in a record.
  if (mipimplicstrong(sense, mipcurlb(search)[y], mipcurub(search)[y], b) == 0) return 0;
  if (mipinparallel(search) == 0) return mipaddimplic(search, z, v, y, sense, b);
  if (pendP == nullptr) return 0;
  bool made = false;
  int rc = pendingof(search, pendP, &made);
  if (rc != 0) return rc;
  nodepending *p = *pendP;
  if (p->nimpl == p->capimpl) {
    const int32_t cap = grown(p->capimpl);
    if (regrow(p->env, &p->impl, cap) != 0) {
      if (made) nodependingfree(pendP);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    p->capimpl = cap;
  }
  p->impl[p->nimpl++] = pendimpl{b, z, y, static_cast<char>(v), sense};
  return 0;
}

// The literals are copied, so the caller may reuse its array after the call. In the parallel phase
// fewer than two literals exclude nothing and are dropped, as is any clique when there is no
// record pointer.
int mipaddcliquebuf(mipsearch *search, nodepending **pendP, int32_t count, const int32_t *lits) {
  if (mipinparallel(search) == 0) {
    return mipaddclique(mipenv(search), search->cliques, search, count, lits, 1);
  }
  if (pendP == nullptr || count < 2) return 0;
  bool made = false;
  int rc = pendingof(search, pendP, &made);
  if (rc != 0) return rc;
  nodepending *p = *pendP;
  auto fail = [&]() {
    if (made) nodependingfree(pendP);
    return ZLV_ERROR_OUT_OF_MEMORY;
  };
  if (p->ncliques == p->capcliques) {
    const int32_t cap = grown(p->capcliques);
    if (regrow(p->env, &p->cliquesize, cap) != 0 || regrow(p->env, &p->cliquelits, cap) != 0) {
      return fail();
    }
    p->capcliques = cap;
  }
  // The copy is made before the count rises, so a failure here leaves no counted entry without its
  // literals for nodependingclear to free.
  auto *copy =
      static_cast<int32_t *>(envmalloc(p->env, sizeof(int32_t) * static_cast<size_t>(count)));
  if (copy == nullptr) return fail();
  std::memcpy(copy, lits, sizeof(int32_t) * static_cast<size_t>(count));
  p->cliquesize[p->ncliques] = count;
  p->cliquelits[p->ncliques] = copy;
  ++p->ncliques;
  return 0;
}

// A clique turned away by these tests also returns 0, so the return code does not tell whether it
// was recorded. Work is charged only past the tests: 5 literals at rate 1 cost 10.
int cutcliquerecord(mipsearch *search, nodepending **pendP, int32_t count, const int32_t *lits,
                    workctr *work) {
  if (mipcliquetabfull(search->cliques) == 2 || search->prob.n > 1000000000 ||
      search->prob.m > 1000000000) {
    return 0;
  }
  if (work != nullptr) workadd(work, 2.0 * count * work->rate);
  return mipaddcliquebuf(search, pendP, count, lits);
}

int mipaddcolsubstbuf(mipsearch *search, nodepending **pendP, int32_t k, int32_t j, int32_t *added,
                      double s, double t) {
  *added = 0;
  const double limit = mipenv(search)->par[P_ZELV_PAR_AGGMULTLIMIT].d;
  // The scale must lie within [1/limit, limit] in magnitude in both phases: a limit of 1000 admits
  // 0.001 to 1000.
  if (std::fabs(s) < 1.0 / limit || std::fabs(s) > limit) return 0;
  if (mipinparallel(search) == 0) return mipaddcolsubst(search, k, j, added, s, t);
  if (pendP == nullptr) return 0;
  const int32_t n = search->prob.n;
  if (j < 0 || j >= n) return 0;
  bool made = false;
  int rc = pendingof(search, pendP, &made);
  if (rc != 0) return rc;
  nodepending *p = *pendP;
  auto fail = [&]() {
    if (made) nodependingfree(pendP);
    return ZLV_ERROR_OUT_OF_MEMORY;
  };
  // A record holds at most one substitution per column j, and the first one stays. Without the
  // mark array the short list is searched instead.
  if (p->substmark != nullptr) {
    if (p->substmark[j] != 0) return 0;
  } else {
    for (int32_t q = 0; q < p->nsubst; ++q) {
      if (p->substcol[q] == j) return 0;
    }
  }
  if (p->nsubst == p->capsubst) {
    const int32_t cap = grown(p->capsubst);
    // A buffer whose growth fails keeps its old arrays and count.
    if (regrow(p->env, &p->substpartner, cap) != 0 || regrow(p->env, &p->substcol, cap) != 0 ||
        regrow(p->env, &p->substscale, cap) != 0 || regrow(p->env, &p->substoffset, cap) != 0) {
      return fail();
    }
    p->capsubst = cap;
  }
  // The mark array is created with the 100th entry: the 99 columns already listed are marked here
  // and j below. It survives nodependingclear, so a reused record has it from its first entry.
  if (p->substmark == nullptr && p->nsubst + 1 >= 100 && n > 0) {
    p->substmark = static_cast<char *>(envcalloc(p->env, static_cast<size_t>(n), 1));
    if (p->substmark == nullptr) return fail();
    p->ncols = n;
    for (int32_t q = 0; q < p->nsubst; ++q) p->substmark[p->substcol[q]] = 1;
  }
  p->substpartner[p->nsubst] = k;
  p->substcol[p->nsubst] = j;
  p->substscale[p->nsubst] = s;
  p->substoffset[p->nsubst] = t;
  ++p->nsubst;
  if (p->substmark != nullptr) p->substmark[j] = 1;
  *added = 1;
  return 0;
}

// Keeps a copy of the point, which the record owns until a flush or a clear frees it. The mode
// decides how nodeflushnode treats it: 2 is only scanned for lazy constraints, 1 is submitted as a
// leaf's point, anything else as an ordinary solution.
int nodependingsol(ZLVenv *env, nodepending **pendP, int32_t n, const double *x, int32_t source,
                   int32_t mode, double obj) {
  bool made = false;
  if (*pendP == nullptr) {
    const int rc = nodependingnew(env, pendP);
    if (rc != 0) return rc;
    made = true;
  }
  nodepending *p = *pendP;
  auto fail = [&]() {
    if (made) nodependingfree(pendP);
    return ZLV_ERROR_OUT_OF_MEMORY;
  };
  if (p->nsols == p->capsols) {
    const int32_t cap = grown(p->capsols);
    if (regrow(p->env, &p->sols, cap) != 0) return fail();
    p->capsols = cap;
  }
  auto *copy = static_cast<double *>(envmalloc(p->env, sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
  if (copy == nullptr) return fail();
  if (n > 0) std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(n));
  // The node's LP points lead, the best last among them; other points follow in arrival order.
  int32_t at = p->nsols;
  // Held LP objectives 9, 7 and a new 8 give 9, 8, 7. Since source 0 entries go only into this
  // leading run, the search can stop at the first other source.
  if (source == 0) {
    at = 0;
    while (at < p->nsols && p->sols[at].source == 0 && p->sols[at].obj > obj) ++at;
  }
  for (int32_t k = p->nsols; k > at; --k) p->sols[k] = p->sols[k - 1];
  p->sols[at] = pendsol{obj, copy, source, mode};
  ++p->nsols;
  return 0;
}

// Takes the minimum over the stored best and the node's unflushed points, so a node can use its
// own finds before they reach the store. Without a node, its data or a record, the stored value is
// returned.
double solpendingbestobj(const mipsearch *search, const mipnode *node) {
  double best = mipbestsolobj(search->main != nullptr ? search->main : search);
  const nodepending *p = node != nullptr && node->data != nullptr ? node->data->pend : nullptr;
  for (int32_t k = 0; p != nullptr && k < p->nsols; ++k) {
    // A point held only for the lazy constraints it breaks is no solution.
    if (p->sols[k].mode != 2) best = std::min(best, p->sols[k].obj);
  }
  return best;
}

// The objective 0.0 is never compared: solpendingbestobj skips mode 2, and the flush handles that
// mode before it reads the objective.
int nodependinglazy(ZLVenv *env, nodepending **pendP, int32_t n, const double *x) {
  // No solution source: the entry goes after everything held.
  return nodependingsol(env, pendP, n, x, -1, 2, 0.0);
}

// Replays the record on the search through the direct calls that the buffering functions hold back
// in the parallel phase. An error among the solutions keeps the unprocessed entries and everything
// else in the record; an error in a later stage still empties it.
int nodeflushnode(mipsearch *search, mipnode *node, nodepending *pend, nodeflushout *out,
                  workctr *work) {
  nodeflushout none{};
  if (out == nullptr) out = &none;
  *out = nodeflushout{};
  if (pend == nullptr) return 0;
  const flushscope scope;
  int rc = 0;
  // Solutions first, so that the cuts and bounds below meet the cutoff they imply. A solution
  // is submitted only while the store could still take it, which earlier entries (and other
  // nodes' flushes) may have ruled out since it was buffered; in a scenario model a point above
  // the cutoff may still be the best of its scenario, so it always goes on.
  mipsearch *main = search->main != nullptr ? search->main : search;
  int32_t done = 0;
  // A finished entry has its point freed and passes through the increment, while a break leaves
  // done on the entry that failed, its point still allocated.
  for (; done < pend->nsols && rc == 0; ++done) {
    pendsol &e = pend->sols[done];
    if (e.mode == 2) {
      int32_t count = 0;
      rc = cutlazyscan(search, e.x, 0, &count);
      if (rc != 0) break;
      out->lazies += count;
      envfree(pend->env, e.x);
      continue;
    }
    if (main->scen == nullptr && solstorewouldtake(main, e.obj) == 0) {
      envfree(pend->env, e.x);
      continue;
    }
    int improved = 0;
    if (e.mode == 1) {
      int rejected = 0;
      rc = solsubmitleaf(search, node, e.x, &improved, &rejected, work);
      if (rejected != 0) out->lprejected = 1;
      // The MIPSOL callback may have ruled the point out by lazy constraints: they become rows,
      // and the node that gave the point is not decided by it.
      const cutpool *pool = main->pool;
      if (rc == 0 && improved == 0 && pool->lazy.count > 0 &&
          cutlistviolated(&pool->lazy, 0, e.x, search->feastol) != 0) {
        out->lprejected = 1;
        int32_t count = 0;
        rc = cutlazyscan(search, e.x, 0, &count);
        out->lazies += count;
      }
    } else {
      rc = solsubmit(search, node, e.x, e.source, &improved, work);
    }
    if (improved != 0) out->improved = 1;
    if (rc != 0) break;
    envfree(pend->env, e.x);
  }
  if (rc != 0) {
    // The failed entry and those after it stay.
    for (int32_t k = done; k < pend->nsols; ++k) pend->sols[k - done] = pend->sols[k];
    pend->nsols -= done;
    return rc;
  }
  // The loop has freed the points, so the count must be 0 before nodependingclear runs, or it
  // would free them again.
  pend->nsols = 0;
  for (int32_t k = 0; k < pend->cuts.count && rc == 0; ++k) {
    mipcut *c = pend->cuts.cuts[k];
    // Cuts marked local stay out of the search's pool. An empty row with right-hand side 0 says
    // nothing, but one with another right-hand side is passed on, since 0 <= -1 would prove
    // infeasibility.
    if (c->local != 0 || (c->nnz == 0 && c->rhs == 0.0)) continue;
    // The pool takes the row as found. A cut a selection of the parallel tree looked at while it
    // waited here keeps the hits and the state that selection gave it.
    cutscale(c);
    int added = 0;
    cutpool *pool = search->pool;
    const int32_t before = pool->stored.count;
    rc = cutaddpool(search, c->nnz, c->ind, c->val, c->sense, c->type, c->rhs, c->lazy, &added,
                    work, 0, c->keep, c->exact, c->force, c->rank, c->primal);
    // Only when the count of stored cuts grew by exactly one is the cut at index before known to
    // be the one just added.
    if (rc == 0 && added != 0 && pool->stored.count == before + 1) {
      mipcut *filed = pool->stored.cuts[before];
      filed->hits += c->hits;
      if (c->pick != PICK_FREE) filed->pick = c->pick;
    }
    out->filed += added;
  }
  if (rc == 0 && pend->infeasible != 0 && search->domain != nullptr) {
    search->domain->dom->infeasible = 1;
  }
  // Feasibility is tested again before each change, because the change before it may have emptied
  // the domain.
  for (int32_t k = 0; k < pend->nbds && rc == 0 && mipdominfeas(search) == 0; ++k) {
    rc = mipchgbound(search, pend->bdcol[k], pend->bdsense[k], work, pend->bdval[k]);
  }
  for (int32_t k = 0; k < pend->nimpl && rc == 0; ++k) {
    const pendimpl &e = pend->impl[k];
    rc = mipaddimplic(search, e.binary, e.value, e.col, e.sense, e.bound);
  }
  for (int32_t k = 0; k < pend->ncliques && rc == 0; ++k) {
    rc = mipaddclique(mipenv(search), search->cliques, search, pend->cliquesize[k],
                      pend->cliquelits[k], 1);
  }
  for (int32_t k = 0; k < pend->nsubst && rc == 0; ++k) {
    int recorded = 0;
    rc = mipaddcolsubst(search, pend->substpartner[k], pend->substcol[k], &recorded,
                        pend->substscale[k], pend->substoffset[k]);
  }
  // The clean-ups follow once the implications and cliques of the record have been entered, and
  // are skipped after an error. The clear below runs either way.
  if (rc == 0) rc = nodeflushmemos(search, pend);
  if (rc == 0) rc = mipimplicclean(mipenv(search), search, work);
  if (rc == 0) rc = mipcliqueclean(mipenv(search), search->cliques, work);
  nodependingclear(pend);
  return rc;
}

// The depth is kept per thread, so code called from a flush sees 1 while other threads still see
// their own state.
int nodeflushactive() { return flushdepth > 0 ? 1 : 0; }

// Flushes a record without a node: leaf points are submitted with a null node, and of the results
// only the number of cuts filed is handed back, also when an error is returned.
int nodeflushpending(mipsearch *search, nodepending *pend, int32_t *filed, workctr *work) {
  nodeflushout out{};
  const int rc = nodeflushnode(search, nullptr, pend, &out, work);
  if (filed != nullptr) *filed = out.filed;
  return rc;
}

}  // namespace zelvon
