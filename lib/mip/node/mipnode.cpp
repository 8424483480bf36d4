// Node records: creation, bound changes, bases and release.
#include "mip/node/mipnode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "mip/cuts/nodepending.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr uint32_t WORKERMASK = NODE_NOWORKER;
constexpr uint32_t CHILDSHIFT = 16;
// Fifteen bits, so a header can count at most 32767 children; the masking in setchildheaders keeps
// the count out of the trimmed flag in bit 31 and the worker index below.
constexpr uint32_t CHILDMASK = 0x7fffu << CHILDSHIFT;
constexpr uint32_t TRIMMED = NODE_TRIMMEDFLAG;

uint32_t childheaders(const mipnode *n) { return (n->flags & CHILDMASK) >> CHILDSHIFT; }
void setchildheaders(mipnode *n, uint32_t c) {
  n->flags = (n->flags & ~CHILDMASK) | ((c << CHILDSHIFT) & CHILDMASK);
}

// Two-bit codes of a column's status in the packed basis: at lower 1, at upper 2, free 3, basic
// (and anything else) 0.
inline uint32_t vcode(int32_t v) { return v == -1 ? 1u : v == -2 ? 2u : v == -3 ? 3u : 0u; }
// The inverse of vcode for the four codes: 1, 2 and 3 become -1, -2 and -3, and 0 stays basic. A
// status that vcode folded to 0 therefore comes back as basic.
inline int32_t vstatus(uint32_t c) { return -static_cast<int32_t>(c); }

// Bit p of the packed basis counts from the most significant bit of word p / 32 down.
inline uint32_t packedbits(const uint32_t *w, uint64_t p, uint32_t width) {
  // A field must not straddle two words. Column pairs start at even positions and row fields are
  // one bit wide, so none does. Column 17 starts at p = 34: word 1, offset 2, shift 32 - 2 - 2 =
  // 28.
  return (w[p / 32] >> (32 - width - p % 32)) & ((1u << width) - 1u);
}
// Only sets bits and never clears them, so the words have to be zeroed before the first write.
inline void setpackedbits(uint32_t *w, uint64_t p, uint32_t width, uint32_t value) {
  w[p / 32] |= value << (32 - width - p % 32);
}

// Recorded values this close to 0 or 1 are those values.
double snapbdchg(double v) {
  // The snapping matters because nodebdchgiszero and nodebdchgisone compare exactly: a bound of
  // 1e-12 left as it is would not count as a zero-fix.
  if (std::fabs(v) < 1e-10) return 0.0;
  if (std::fabs(v - 1.0) < 1e-10) return 1.0;
  return v;
}

// Whether a pending record holds nothing for the search (absent, or flushed).
bool pendingempty(const nodepending *p) {
  if (p == nullptr) return false;
  if (p->nsols != 0 || p->cuts.count != 0 || p->infeasible != 0 || p->nbds != 0 || p->nimpl != 0 ||
      p->ncliques != 0 || p->nsubst != 0) {
    return false;
  }
  for (const agreememo &m : p->memo) {
    if (m.count != 0) return false;
  }
  return true;
}

}  // namespace

double nodedrawnumber(mipsearch *search) {
  // In a round of the parallel tree the worker numbers its nodes itself.
  if (mipworker *w = mipinparallel(search) != 0 ? mipturnworker(search) : nullptr;
      w != nullptr && w->numberstep > 0.0) {
    // With nextnumber 7 and numberstep 4 the worker hands out 7, 11, 15 and so on, without
    // touching the shared counter or its mutex.
    const double number = w->nextnumber;
    w->nextnumber += w->numberstep;
    return number;
  }
  mipsearch *main = search->main;
  // The counter belongs to the main search, so searches sharing one main search draw from a single
  // sequence. A null mutex means the counter is used without locking.
  if (main->mutex != nullptr) mutexlock(main->mutex);
  const double number = main->nodenumber;
  main->nodenumber += 1.0;
  if (main->mutex != nullptr) mutexunlock(main->mutex);
  return number;
}

int nodecreate(mipnode *parent, mipsearch *search, mipnode **out) {
  *out = nullptr;
  ZLVenv *env = mipenv(search);
  // Zeroed memory supplies the remaining defaults: status NODE_OPEN, depth 0, no bound changes,
  // and null for the LP record, basis and bound arrays.
  auto *node = static_cast<mipnode *>(envcalloc(env, 1, sizeof(mipnode)));
  if (node == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  node->number = nodedrawnumber(search);
  node->flags = WORKERMASK;
  node->brcol = -1;
  node->brdir = 'N';
  auto *data = static_cast<mipnodedata *>(envcalloc(env, 1, sizeof(mipnodedata)));
  if (data == nullptr) {
    envfree(env, node);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  node->data = data;
  data->search = search;
  data->retention = NODE_KEEPALL;
  data->brcol = -1;
  data->brval = MIP_INF;
  data->brdir = 'N';
  data->symphase = 1;
  // A root has nothing to inherit: its bound and LP values start at minus infinity and its
  // estimate at plus infinity.
  if (parent == nullptr) {
    data->bound = -MIP_INF;
    data->estimate = MIP_INF;
    data->parentlpval = -MIP_INF;
    data->lpval = -MIP_INF;
    *out = node;
    return 0;
  }
  // The parent must still have its data record here, so it may not have been released to a header
  // before its children are created.
  const mipnodedata *pd = parent->data;
  data->depth = pd->depth + 1;
  data->divestart = pd->divestart;
  data->nldepthmark = pd->nldepthmark;
  data->prio = pd->prio;
  data->symphase = pd->symphase;
  data->bound = pd->bound;
  data->estimate = pd->estimate;
  // Both values start from the parent's LP objective; parentlpval keeps it for reference once the
  // child's own solve replaces lpval.
  data->parentlpval = pd->lpval;
  data->lpval = pd->lpval;
  node->flags |= parent->flags & TRIMMED;
  // The copy is the last step that can fail and runs before the parent is touched. On failure the
  // child can simply be freed, with no count on the parent to take back.
  int rc = nodecopybasis(env, parent, node, search->prob.n);
  if (rc != 0) {
    nodefreelevel(env, node, NODE_GONE);
    return rc;
  }
  // Two separate counts: the header count keeps the parent's header alive for the path to the
  // root, while livechildren tracks children not yet finished. noderelease lowers each at its own
  // moment.
  setchildheaders(parent, childheaders(parent) + 1);
  parent->data->livechildren++;
  node->parent = parent;
  *out = node;
  return 0;
}

void nodelpinfoclear(ZLVenv *env, nodelpinfo *lp) {
  if (lp == nullptr) return;
  envfree(env, lp->sol);
  // The four other pointers lead into the block of sol, so there is one free and all five are
  // cleared together.
  lp->sol = lp->x = lp->rowval = lp->rc = lp->pi = nullptr;
  lp->solcap = 0;
  envfree(env, lp->cand);
  lp->cand = nullptr;
  lp->candcap = 0;
  envfree(env, lp->sosviol);
  lp->sosviol = nullptr;
  lp->sosviolcap = 0;
  lp->nsosviol = 0;
  envfree(env, lp->bilviol);
  lp->bilviol = nullptr;
  lp->bilviolcap = 0;
  lp->nbilviol = 0;
  lp->bilsplit = 0;
  envfree(env, lp->nlviol);
  lp->nlviol = nullptr;
  lp->nlviolcap = 0;
  lp->nnlviol = 0;
  lp->nlsplit = 0;
  envfree(env, lp->proof);
  lp->proof = nullptr;
  lp->proofcap = 0;
  lp->proofbasic = -1;
  envfree(env, lp->ray);
  lp->ray = nullptr;
  lp->raycap = 0;
  lp->hasray = 0;
}

void nodelpinfofree(ZLVenv *env, nodelpinfo **lpP) {
  if (lpP == nullptr || *lpP == nullptr) return;
  nodelpinfoclear(env, *lpP);
  envfree(env, *lpP);
  *lpP = nullptr;
}

// A record that is already there keeps its arrays and capacities for reuse; only the results of
// the previous solve are reset.
int nodelpinfonew(ZLVenv *env, mipnode *node) {
  mipnodedata *d = node->data;
  if (d->lp == nullptr) {
    d->lp = static_cast<nodelpinfo *>(envcalloc(env, 1, sizeof(nodelpinfo)));
    if (d->lp == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  nodelpinfo *lp = d->lp;
  lp->iters = lp->bariters = lp->pdhgiters = 0.0;
  lp->status = 1;
  // No real count can be -1, so a group that has not been filled stays distinguishable from one
  // with no candidates.
  for (int32_t &c : lp->ncand) c = -1;
  lp->nsosviol = 0;
  lp->nbilviol = 0;
  lp->bilsplit = 0;
  lp->nnlviol = 0;
  lp->nlsplit = 0;
  lp->newinc = 0;
  lp->unbdsplit = 0;
  lp->hasray = 0;
  lp->objval = -MIP_INF;
  lp->proofbasic = -1;
  lp->proofviol = 0.0;
  lp->proofrank = 0;
  lp->proofrows = 0;
  return 0;
}

// Levels are cumulative: 5 frees nothing, 4 and 3 drop the LP record and orbits, 2 and 1 also drop
// the data record, and 0 drops the header too. Pointers are cleared on the way, so a later call
// with a lower level frees only what is left.
void nodefreelevel(ZLVenv *env, mipnode *node, int level) {
  if (node == nullptr) return;
  mipnodedata *d = node->data;
  if (d != nullptr && level <= 4) {
    nodelpinfofree(env, &d->lp);
    envfree(env, d->orbits);
    d->orbits = nullptr;
    // A finished node's pending record goes with its node-LP record once it was flushed; one
    // that still holds facts for the search stays until the node's data goes.
    if (pendingempty(d->pend)) nodependingfree(&d->pend);
  }
  // The root's data record outlives levels 1 and 2 and goes only with its header.
  if (d != nullptr && level <= 2 && (d->isroot == 0 || level == 0)) {
    envfree(env, d->localbds);
    d->localbds = d->localub = nullptr;
    envfree(env, d->packedbasis);
    envfree(env, d->cbasis);
    nodependingfree(&d->pend);
    envfree(env, d);
    node->data = nullptr;
  }
  if (level == 0) {
    envfree(env, node->bdchg);
    envfree(env, node);
  }
}

// The old arrays are freed before the new ones are filled, so lb and ub must not point into the
// node's own arrays.
int nodesetlocalbds(ZLVenv *env, mipnode *node, int32_t count, const double *lb, const double *ub) {
  mipnodedata *d = node->data;
  envfree(env, d->localbds);
  d->localbds = d->localub = nullptr;
  d->nlocal = 0;
  if (count <= 0) return 0;
  const size_t entries = static_cast<size_t>(count);
  d->localbds = static_cast<double *>(envmalloc(env, 2 * entries * sizeof(double)));
  if (d->localbds == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  d->localub = d->localbds + entries;
  d->nlocal = count;
  std::memcpy(d->localbds, lb, sizeof(double) * entries);
  std::memcpy(d->localub, ub, sizeof(double) * entries);
  return 0;
}

double nodememsize(const mipnode *node) {
  const double fixes = node->nzerofix + node->nonefix;
  // Five changes of which three are fixes cost 64 + 16 * 2 + 4 * 3 = 108 bytes.
  double bytes = 64.0 + 16.0 * (node->nbdchg - fixes) + 4.0 * fixes;
  const mipnodedata *d = node->data;
  if (d == nullptr) return bytes;
  // Sizes follow the search's current columns and rows, not the node's stored row count, so the
  // result can shift while the node itself stays unchanged.
  const double cols = d->search->prob.n;
  const double rows = d->search->prob.m;
  bytes += 192.0;
  if (d->cbasis != nullptr) bytes += 4.0 * (rows + cols);
  if (d->packedbasis != nullptr) bytes += 4.0 * std::floor((2.0 * cols + rows + 31.0) / 32.0);
  if (d->localbds != nullptr) bytes += 16.0 * cols;
  if (d->lp != nullptr) bytes += 208.0 + 16.0 * (rows + cols);
  return bytes;
}

uint32_t nodechildheaders(const mipnode *node) { return childheaders(node); }

int noderelease(ZLVenv *env, mipnode *node, nodequeue *queue, int level) {
  if (level >= NODE_ACTIVE) {
    // Processing begins: the node gets its node-LP record and its pending record, unless it is
    // in processing already (it holds a node-LP record).
    mipnodedata *d = node->data;
    if (d == nullptr || d->lp != nullptr) return 0;
    const int rc = nodelpinfonew(env, node);
    // A pending record from an earlier processing is kept, together with whatever it holds.
    if (rc != 0 || d->pend != nullptr) return rc;
    return nodependingnew(env, &d->pend);
  }
  if (level < 0) level = 0;
  mipnode *p = node;
  int L = level;
  while (p != nullptr) {
    // Read before anything is freed, since level 0 releases p itself.
    mipnode *parent = p->parent;
    // A node without data was reduced to a header earlier, so it counts as finished and cannot
    // lower its parent's livechildren a second time.
    int oldlevel = 1;
    if (p->data != nullptr) {
      oldlevel = p->data->retention;
      // Stored before nodefreelevel, which may free the data record that holds it.
      p->data->retention = L;
    }
    if (queue == nullptr) {
      nodefreelevel(env, p, L);
    } else if (p == node) {
      // The caller accounts for the node it releases; a node that stays behind as the parent
      // of open nodes becomes a kept node.
      nodefreelevel(env, p, L);
      if (L > 0) {
        queue->keptmem += nodememsize(p);
        queue->keptcount += 1.0;
      }
    } else {
      // An ancestor reached through the walk is a kept node.
      queue->keptmem -= nodememsize(p);
      nodefreelevel(env, p, L);
      if (L > 0) {
        queue->keptmem += nodememsize(p);
      } else {
        queue->keptcount -= 1.0;
      }
    }
    if (parent == nullptr) break;
    // The parent loses a header reference only when the child's header is really gone; a child
    // kept at level 1 or above still needs the path.
    if (L == 0) setchildheaders(parent, childheaders(parent) - 1);
    // No header refers to the parent any more and it is finished itself, so it goes completely and
    // the walk continues from it. A parent still at retention 5 stops the walk.
    if (childheaders(parent) == 0 && (parent->data == nullptr || parent->data->retention <= 4)) {
      p = parent;
      L = 0;
      continue;
    }
    // Runs only on the step from open (5) to finished (4 or less), so releasing the same node
    // again does not count twice. Say P has retention 3 and open children A and B: releasing both
    // to 3 takes livechildren from 2 to 0, and P drops to level 1. Its header stays until A and B
    // are released to 0.
    if (parent->data != nullptr && L <= 4 && oldlevel >= 5) {
      if (parent->data->livechildren > 0) parent->data->livechildren--;
      if (parent->data->livechildren == 0 && parent->data->retention > 2 &&
          parent->data->retention <= 4) {
        p = parent;
        L = childheaders(parent) == 0 ? 0 : 1;
        continue;
      }
    }
    break;
  }
  return 0;
}

void nodesetstatus(mipnode *node, int32_t status) {
  mipnodedata *d = node->data;
  if (d == nullptr) return;
  d->status = status;
  if (status != NODE_INFEASIBLE && status != NODE_CUTOFF) return;
  // The root of the running search (not a copy with settings of its own, not a scenario search,
  // whose scenarios close one by one) decides the whole search.
  mipsearch *s = d->search;
  if (s == nullptr || s->root != node || s->active != s || s->copyindex >= 0 ||
      s->main->scen != nullptr) {
    return;
  }
  const double best = mipbestsolobj(s);
  const int32_t running = MIP_RUNNING;
  // A failed exchange overwrites expected with the status it found, hence a variable of its own. A
  // search that already left MIP_RUNNING keeps its status.
  int32_t expected = running;
  s->main->status.compare_exchange_strong(expected, best < MIP_INF ? ZLV_OPTIMAL : ZLV_INFEASIBLE,
                                          std::memory_order_relaxed);
  if (s->queue != nullptr && best < MIP_INF && best > s->queue->bestbound) {
    s->queue->bestbound = best;
  }
}

int nodeaddbdchg(ZLVenv *env, mipnode *node, char sense, int32_t col, double value) {
  if (node->nbdchg == node->capbdchg) {
    if (node->capbdchg == std::numeric_limits<int32_t>::max()) return ZLV_ERROR_OUT_OF_MEMORY;
    // Capacity goes 0, 4, 8, 16 and so on. Doubling is done in 64 bits and then clamped, so it
    // cannot overflow int32_t.
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(
        std::max<int64_t>(4, 2 * static_cast<int64_t>(node->capbdchg)),
        std::numeric_limits<int32_t>::max()));
    auto *grown = static_cast<nodebdchg *>(
        envrealloc(env, node->bdchg, sizeof(nodebdchg) * static_cast<size_t>(cap)));
    // The node's pointer, count and capacity are still the old ones here, so a failed append
    // changes nothing in the header.
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    node->bdchg = grown;
    node->capbdchg = cap;
  }
  const nodebdchg c{sense, col, snapbdchg(value)};
  node->bdchg[node->nbdchg++] = c;
  // Tested on the stored, snapped change rather than on the argument. An '=' change counts as
  // neither kind of fix, even at 0 or 1.
  if (nodebdchgiszero(c)) node->nzerofix++;
  if (nodebdchgisone(c)) node->nonefix++;
  return 0;
}

void nodeapplyhdr(const mipnode *node, double *lb, double *ub, workctr *work) {
  for (int32_t k = 0; k < node->nbdchg; ++k) {
    const nodebdchg &c = node->bdchg[k];
    // An '=' change passes both tests and sets both sides. Bounds only ever tighten: with an upper
    // bound of 5, changes '<' 3 and then '<' 4 leave 3. Only this header is applied, so a node's
    // full bounds need its ancestors' headers as well.
    if (c.sense != '>') ub[c.col] = std::min(ub[c.col], c.value);
    if (c.sense != '<') lb[c.col] = std::max(lb[c.col], c.value);
  }
  if (work != nullptr) {
    const double fixes = node->nzerofix + node->nonefix;
    // Five changes with two fixes charge 5 * 3 + 2 * 2 = 19 units, scaled by the rate.
    workadd(work, (5.0 * (node->nbdchg - fixes) + 2.0 * fixes) * work->rate);
  }
}

uint64_t nodebasiswords(int32_t ncols, int32_t nrows) {
  if (ncols < 0 || nrows < 0) return 0;
  // Adding 31 rounds up: 10 columns and 13 rows need 33 bits, and (20 + 13 + 31) / 32 = 2 words.
  // The 64-bit arithmetic keeps twice the column count from overflowing.
  return (2 * static_cast<uint64_t>(ncols) + static_cast<uint64_t>(nrows) + 31) / 32;
}

void nodebasisencode(int32_t ncols, int32_t nrows, const int32_t *vbasis, const int32_t *cbasis,
                     uint32_t *words) {
  // Required because setpackedbits only ORs bits in; it also leaves the unused tail of the last
  // word zero when a block is reused.
  std::memset(words, 0, sizeof(uint32_t) * nodebasiswords(ncols, nrows));
  for (int32_t j = 0; j < ncols; ++j) setpackedbits(words, 2 * static_cast<uint64_t>(j), 2, vcode(vbasis[j]));
  // Row bits follow the last column pair directly and may share its word, so the decoder must be
  // given the same ncols or it reads the rows from the wrong position.
  const uint64_t at = 2 * static_cast<uint64_t>(ncols);
  // A row that is not basic is nonbasic at its bound: the LP gives no other row status.
  for (int32_t i = 0; i < nrows; ++i) {
    if (cbasis[i] != 0) setpackedbits(words, at + static_cast<uint64_t>(i), 1, 1u);
  }
}

void nodebasisdecode(const uint32_t *words, int32_t ncols, int32_t stored, int32_t nrows,
                     int32_t *vbasis, int32_t *cbasis) {
  for (int32_t j = 0; j < ncols; ++j) vbasis[j] = vstatus(packedbits(words, 2 * static_cast<uint64_t>(j), 2));
  const uint64_t at = 2 * static_cast<uint64_t>(ncols);
  // With 3 rows stored and 5 wanted, rows 0 to 2 are read and rows 3 and 4 become basic, which
  // suits rows added to the LP since the basis was stored. A negative stored count reads none.
  const int32_t have = std::min(std::max(stored, 0), nrows);
  for (int32_t i = 0; i < have; ++i) {
    cbasis[i] = -static_cast<int32_t>(packedbits(words, at + static_cast<uint64_t>(i), 1));
  }
  for (int32_t i = have; i < nrows; ++i) cbasis[i] = 0;
}

int nodepackbasis(ZLVenv *env, mipnode *node, int32_t ncols, int32_t nrows, const int32_t *vbasis,
                  const int32_t *cbasis) {
  mipnodedata *d = node->data;
  const uint64_t words = nodebasiswords(ncols, nrows);
  if (words == 0) {
    // No columns and no rows: nothing to keep.
    envfree(env, d->packedbasis);
    d->packedbasis = nullptr;
    d->basisrows = 0;
    return 0;
  }
  uint32_t *block = d->packedbasis;
  // The block is reused whenever the word count matches, even if the row count differs: with 10
  // columns, 5 rows and 12 rows both fit in one word.
  if (block == nullptr || nodebasiswords(ncols, d->basisrows) != words) {
    // The new block first: when it cannot be had the node keeps the basis it held.
    block = static_cast<uint32_t *>(envmalloc(env, sizeof(uint32_t) * words));
    if (block == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    envfree(env, d->packedbasis);
    d->packedbasis = block;
  }
  nodebasisencode(ncols, nrows, vbasis, cbasis, block);
  // Set together with the words, because every later reader derives the block's length and the
  // valid row bits from this count.
  d->basisrows = nrows;
  return 0;
}

int nodeunpackbasis(const mipnode *node, int32_t ncols, int32_t nrows, int32_t *vbasis,
                    int32_t *cbasis) {
  const mipnodedata *d = node->data;
  // The outputs are untouched in this case, so a caller has to test the result before using them.
  if (d == nullptr || d->packedbasis == nullptr) return 1;
  nodebasisdecode(d->packedbasis, ncols, d->basisrows, nrows, vbasis, cbasis);
  return 0;
}

int nodekeeprows(ZLVenv *env, mipnode *node, int32_t ncols, int32_t m0, int32_t ncut,
                 const char *keep) {
  mipnodedata *d = node->data;
  // If the stored row count is not exactly m0 + ncut, the keep flags would not line up with the
  // stored rows, so the basis stays as it is and 0 is returned.
  if (d == nullptr || d->packedbasis == nullptr || d->basisrows != m0 + ncut) return 0;
  const int32_t rows = d->basisrows;
  // One block holds column statuses followed by row statuses; the extra entry keeps the request
  // above zero bytes.
  auto *v = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(ncols + rows + 1)));
  if (v == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t *c = v + ncols;
  nodeunpackbasis(node, ncols, rows, v, c);
  int32_t q = m0;
  for (int32_t k = 0; k < ncut; ++k) {
    // Compacts in place: q never passes m0 + k, so no status is overwritten before it is read.
    // With m0 = 2 and keep = 1, 0, 1, old rows 0, 1, 2 and 4 remain and q ends at 4.
    if (keep[k] != 0) c[q++] = c[m0 + k];
  }
  const int rc = nodepackbasis(env, node, ncols, q, v, c);
  envfree(env, v);
  return rc;
}

// The caller must pass the column count the parent's basis was packed with, since the number of
// words to copy is computed from it.
int nodecopybasis(ZLVenv *env, const mipnode *parent, mipnode *child, int32_t ncols) {
  const mipnodedata *pd = parent->data;
  mipnodedata *cd = child->data;
  // Having nothing to copy counts as success, and the child keeps whatever basis it had.
  if (pd == nullptr || pd->packedbasis == nullptr) return 0;
  const uint64_t words = nodebasiswords(ncols, pd->basisrows);
  if (words == 0) return 0;
  auto *block = static_cast<uint32_t *>(envmalloc(env, sizeof(uint32_t) * words));
  if (block == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(block, pd->packedbasis, sizeof(uint32_t) * words);
  envfree(env, cd->packedbasis);
  cd->packedbasis = block;
  cd->basisrows = pd->basisrows;
  return 0;
}

void nodesetprocessing(mipnode *node, int32_t worker, double sequence) {
  // Only the low 16 bits change; the child count and the trimmed flag survive. A worker of -1
  // masks to 0xffff, the same as no worker.
  node->flags = (node->flags & ~WORKERMASK) | (static_cast<uint32_t>(worker) & WORKERMASK);
  node->sequence = sequence;
}

void nodesetrequeued(mipnode *node) {
  // Setting all 16 bits gives NODE_NOWORKER whatever index was there, so no clearing is needed
  // first.
  node->flags |= WORKERMASK;
  node->sequence = 0.0;
}

mipnode *nodeancestor(mipnode *node, int32_t depth) {
  if (node == nullptr || node->data == nullptr || depth < 0 || depth > node->data->depth) {
    return nullptr;
  }
  // Depth is read from the starting node alone and then counted down, because an ancestor may have
  // lost its data record and kept only its header. From depth 5 to depth 2 takes three parent
  // steps.
  int32_t d = node->data->depth;
  mipnode *p = node;
  while (p != nullptr && d > depth) {
    p = p->parent;
    --d;
  }
  return p;
}

}  // namespace zelvon
