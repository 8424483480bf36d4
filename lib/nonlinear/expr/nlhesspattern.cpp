// Hessian pattern of expression rows from the variable sets of their nodes, and its colouring.
#include "nonlinear/expr/nlhesspattern.h"

#include <algorithm>
#include <numeric>

#include "model/stats/statlists.h"
#include "nonlinear/expr/nlevalstate.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlexprscratch.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Rows with at least this share of all possible column pairs are coloured one column a colour.
constexpr double DENSESHARE = 0.45;
// Work units per pattern entry handed out.
constexpr double PATTERNWORK = 4.0;

// Adds the distinct columns of a node's chain to the set.
void gathercolumns(const int32_t *links, const int32_t *first, const int32_t *last, int32_t node,
                   nlhessset *set) {
  int32_t l = first[node];
  if (l < 0) return;
  for (;;) {
    const int32_t col = links[2 * l + 1];
    if (set->mark[col] == 0) {
      set->mark[col] = 1;
      set->list[set->count++] = col;
    }
    // The end is tested against last[node], not against a next of -1: once a parent's chain has
    // been spliced, the last link of a child points on into its sibling's chain, and following it
    // would add the sibling's columns.
    if (l == last[node]) break;
    l = links[2 * l];
  }
}

void clearset(nlhessset *set) {
  for (int32_t q = 0; q < set->count; ++q) set->mark[set->list[q]] = 0;
  set->count = 0;
}

inline void emit(int32_t a, int32_t b, int64_t *count, int32_t *readout, int32_t *dirout) {
  if (readout != nullptr) {
    readout[*count] = std::max(a, b);
    dirout[*count] = std::min(a, b);
  }
  ++*count;
}

inline void clearchain(int32_t *first, int32_t *last, int32_t node) {
  first[node] = -1;
  last[node] = -1;
}

}  // namespace

// Each column is also paired with itself, so the distinct columns 2, 5 and 7 give 3 * 4 / 2 = 6
// pairs. The set must come in empty and is empty again on return.
int64_t nlhessclique(const int32_t *links, const int32_t *first, const int32_t *last,
                     nlhessset *set, int32_t node, int64_t *count, int32_t *readout,
                     int32_t *dirout) {
  gathercolumns(links, first, last, node, set);
  const int64_t m = set->count;
  const int64_t pairs = m * (m + 1) / 2;
  if (readout == nullptr) {
    *count += pairs;
  } else {
    for (int32_t j = 0; j < set->count; ++j) {
      for (int32_t l = j; l < set->count; ++l)
        emit(set->list[j], set->list[l], count, readout, dirout);
    }
  }
  clearset(set);
  return pairs;
}

// set1 gathers the columns of the factors seen so far, set2 those of the current one. Factors x,
// y, x give (x, y), then (x, x) and (y, x): the diagonal pair arises because x stands in two
// factors, and the repeated pair is left to the later duplicate removal.
int64_t nlhesscross(const int32_t *links, const int32_t *first, const int32_t *last,
                    nlhessset *set1, nlhessset *set2, int32_t k, const int32_t *children,
                    int64_t *count, int32_t *readout, int32_t *dirout) {
  int64_t pairs = 0;
  if (k >= 1) gathercolumns(links, first, last, children[0], set1);
  for (int32_t j = 1; j < k; ++j) {
    gathercolumns(links, first, last, children[j], set2);
    const int64_t add = static_cast<int64_t>(set1->count) * set2->count;
    pairs += add;
    if (readout == nullptr) {
      *count += add;
    } else {
      for (int32_t a = 0; a < set1->count; ++a) {
        for (int32_t b = 0; b < set2->count; ++b) {
          emit(set1->list[a], set2->list[b], count, readout, dirout);
        }
      }
    }
    // The merge follows the emission; done before it, the factor would be paired with its own
    // columns.
    for (int32_t b = 0; b < set2->count; ++b) {
      const int32_t col = set2->list[b];
      if (set1->mark[col] == 0) {
        set1->mark[col] = 1;
        set1->list[set1->count++] = col;
      }
    }
    clearset(set2);
  }
  clearset(set1);
  return pairs;
}

int32_t nlhesspatternarrays(int32_t n, const int32_t *opcode, const double *data,
                            const int32_t *parent, int32_t *childcount, int32_t *intstack,
                            int32_t *childlists, int32_t *links, int32_t *first, int32_t *last,
                            nlhessset *set1, nlhessset *set2, int64_t *count, int32_t *readout,
                            int32_t *dirout) {
  // The counting form adds to a running total over several rows, so an empty expression leaves
  // *count as it is.
  if (n <= 0) {
    if (readout != nullptr) *count = 0;
    return 0;
  }
  // Bottom-up: children lists (packed, filled downward from n so that they lie in node order)
  // and variable chains spliced from the children's chains.
  int32_t m = n;
  int32_t q = n;
  int32_t nlinks = 0;
  // A parent must have a smaller index than its children, and a subtree must be contiguous: then
  // childcount[i] is complete when i is reached, and its children are the top stack entries,
  // lowest index first. For x * y with the product as node 0, the stack holds 1, 2 when node 0
  // copies them to childlists[1] and childlists[2].
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t op = opcode[i];
    if (op == NLOP_VARIABLE) {
      links[2 * nlinks] = -1;
      links[2 * nlinks + 1] = nlexprcol(data[i]);
      first[i] = last[i] = nlinks++;
    } else if (op != NLOP_CONSTANT) {
      const int32_t kc = childcount[i];
      q -= kc;
      std::copy(intstack + m, intstack + m + kc, childlists + q);
      m += kc;
      int32_t head = -1;
      int32_t tail = -1;
      for (int32_t c = 0; c < kc; ++c) {
        const int32_t ch = childlists[q + c];
        if (first[ch] < 0) continue;
        if (head < 0) {
          head = first[ch];
        } else {
          // Joining relinks only the tail and copies nothing, so one link per variable node serves
          // the chains of all its ancestors.
          links[2 * tail] = first[ch];
        }
        tail = last[ch];
      }
      first[i] = head;
      last[i] = tail;
    }
    intstack[--m] = i;
    if (i == 0) break;
    ++childcount[parent[i]];
  }

  // Top-down: the pairs of each node; a node without (or with cleared) variables clears its
  // children, so a covered subtree is skipped entirely.
  int64_t local = 0;
  int64_t *pos = readout != nullptr ? &local : count;
  // The lists were packed downward from the last node, so reading upward from q meets them in node
  // order. r must also move past the list of a skipped node, or later nodes would read the wrong
  // children.
  int32_t r = q;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t op = opcode[i];
    if (op == NLOP_CONSTANT || op == NLOP_VARIABLE) {
      clearchain(first, last, i);
      continue;
    }
    const int32_t kc = childcount[i];
    const int32_t *kids = childlists + r;
    r += kc;
    if (first[i] < 0) {
      for (int32_t c = 0; c < kc; ++c) clearchain(first, last, kids[c]);
    } else if (op >= NLOP_SQUARE) {
      // Opcodes from NLOP_SQUARE on are taken as nonlinear in everything below them. The clique
      // already holds each pair the subtree could add, so the children are cleared.
      nlhessclique(links, first, last, set1, i, pos, readout, dirout);
      for (int32_t c = 0; c < kc; ++c) clearchain(first, last, kids[c]);
    } else if (op == NLOP_MULTIPLY) {
      // The product itself adds only pairs between factors; the children keep their chains, so
      // that nonlinear terms inside a factor add their pairs when they are reached.
      nlhesscross(links, first, last, set1, set2, kc, kids, pos, readout, dirout);
    } else if (op == NLOP_DIVIDE) {
      // A quotient is linear in its numerator but not in its denominator: x / y gives (y, y) and
      // (x, y), but no (x, x). The denominator's clique covers its subtree, which is cleared; the
      // numerator stays for its own visit.
      nlhessclique(links, first, last, set1, kids[1], pos, readout, dirout);
      nlhesscross(links, first, last, set1, set2, 2, kids, pos, readout, dirout);
      clearchain(first, last, kids[1]);
    }
    // Operators not named above add no pairs of their own. The parent has used this chain by now,
    // so it can be reset, which leaves the work arrays as the next row expects them.
    clearchain(first, last, i);
    childcount[i] = 0;
  }
  std::fill(links, links + 2 * nlinks, -1);
  if (readout == nullptr) return 0;
  *count = local;
  return statdeduppairs(static_cast<int32_t>(local), dirout, readout, nullptr, nullptr);
}

// Columns may share a colour only if each entry can be read alone from the product with their
// summed direction. Each greedy round forms one colour. For x0 * (x1 + x2 + x3) the entries (1,
// 0), (2, 0) and (3, 0) fit one colour: component 1 of the Hessian times (1, 1, 1, 1) is just
// entry (1, 0).
int nlhesscolor(ZLVenv *env, int32_t *colmark, int32_t m, int32_t *read, int32_t *dir,
                int32_t *colour) {
  if (m <= 0) return 0;
  // Compact vertex numbers in order of first occurrence, dir before read.
  nlexprscratch<int32_t> vcol(env, 2 * m, false);
  if (!vcol.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t nv = 0;
  const auto number = [&](int32_t col) {
    if (colmark[col] == 0) {
      vcol[nv] = col;
      colmark[col] = ++nv;
    }
  };
  for (int32_t e = 0; e < m; ++e) {
    number(dir[e]);
    number(read[e]);
  }
  const auto clearmarks = [&]() {
    for (int32_t v = 0; v < nv; ++v) colmark[vcol[v]] = 0;
  };

  // The share is of nv * nv, while a full triangle with its diagonal has nv * (nv + 1) / 2
  // entries: four columns have at most 10 and count as dense from 8 on, since 0.45 * 16 = 7.2.
  if (static_cast<double>(m) >= DENSESHARE * static_cast<double>(nv) * nv) {
    // Dense: one colour per dir column (the entries are sorted by dir).
    int32_t h = -1;
    for (int32_t e = 0; e < m; ++e) {
      if (e == 0 || dir[e] != dir[e - 1]) ++h;
      colour[e] = h;
    }
    clearmarks();
    return 0;
  }

  nlexprscratch<int32_t> deg(env, nv, true);
  nlexprscratch<int32_t> start(env, nv + 1, true);
  nlexprscratch<int32_t> adj(env, 2 * m, false);
  nlexprscratch<int32_t> order(env, nv, false);
  nlexprscratch<int32_t> sortbuf(env, nv, false);
  nlexprscratch<int32_t> vcolour(env, nv, false);
  nlexprscratch<int32_t> marked(env, nv, true);
  nlexprscratch<int32_t> blocked(env, nv, true);
  nlexprscratch<int32_t> marks(env, 2 * m, false);
  nlexprscratch<int32_t> sequence(env, nv, false);
  nlexprscratch<int32_t> position(env, nv, false);
  nlexprscratch<int32_t> fill(env, nv, true);
  if (!deg.ok() || !start.ok() || !adj.ok() || !order.ok() || !sortbuf.ok() || !vcolour.ok() ||
      !marked.ok() || !blocked.ok() || !marks.ok() || !sequence.ok() || !position.ok() ||
      !fill.ok()) {
    // The markers were set above and must be zero again on failure too.
    clearmarks();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Adjacency lists: for entry (read u, dir v), v gets u and, off the diagonal, u gets v.
  for (int32_t e = 0; e < m; ++e) {
    const int32_t u = colmark[read[e]] - 1;
    const int32_t v = colmark[dir[e]] - 1;
    ++deg[v];
    if (u != v) ++deg[u];
  }
  for (int32_t v = 0; v < nv; ++v) start[v + 1] = start[v] + deg[v];
  for (int32_t e = 0; e < m; ++e) {
    const int32_t u = colmark[read[e]] - 1;
    const int32_t v = colmark[dir[e]] - 1;
    adj[start[v] + fill[v]++] = u;
    if (u != v) adj[start[u] + fill[u]++] = v;
  }
  std::iota(order.get(), order.get() + nv, 0);
  argsortintdescbuf(nv, deg.get(), order.get(), sortbuf.get());
  std::fill(vcolour.get(), vcolour.get() + nv, -1);

  int32_t coloured = 0;
  int32_t seqlen = 0;
  for (int32_t h = 0; coloured < nv && h < nv; ++h) {
    int32_t nmarks = 0;
    bool given = false;
    // The first uncoloured vertex in order is accepted in each round, so after h rounds the first
    // h positions are done and the scan can start at h.
    for (int32_t o = h; o < nv; ++o) {
      const int32_t v = order[o];
      // deg counts the neighbours that were uncoloured when the round began, and the marked
      // vertices are distinct. If both together exceed nv, v must have a marked neighbour, so it
      // is rejected without scanning its list.
      if (vcolour[v] >= 0 || deg[v] > nv - nmarks || blocked[v] != 0) continue;
      if (given) {
        bool clash = false;
        // A marked neighbour is already read for another vertex of this colour, and its component
        // would become the sum of two entries. A marked v with a diagonal entry finds itself in
        // its own list and is rejected for the same reason.
        for (int32_t a = start[v]; a < start[v + 1] && !clash; ++a) clash = marked[adj[a]] != 0;
        if (clash) continue;
      }
      vcolour[v] = h;
      given = true;
      ++coloured;
      sequence[seqlen++] = v;
      bool diagonal = false;
      for (int32_t a = start[v]; a < start[v + 1]; ++a) diagonal = diagonal || adj[a] == v;
      for (int32_t a = start[v]; a < start[v + 1]; ++a) {
        const int32_t w = adj[a];
        // The entry to a coloured neighbour already belongs to that neighbour. v itself is passed
        // over too, since its colour was set above.
        if (vcolour[w] >= 0) continue;
        marked[w] = 1;
        // The diagonal entry of v is read at v itself: a neighbour of the same colour would add
        // its mixed entry to that reading.
        if (diagonal) blocked[w] = 1;
        marks[nmarks++] = w;
      }
    }
    // Each mark is one entry settled in this round, so its uncoloured end has one fewer left.
    for (int32_t q = 0; q < nmarks; ++q) {
      --deg[marks[q]];
      marked[marks[q]] = 0;
      blocked[marks[q]] = 0;
    }
  }

  // Rewrite: each entry once, from the vertex earlier in the colouring sequence.
  for (int32_t s = 0; s < seqlen; ++s) position[sequence[s]] = s;
  int32_t e = 0;
  for (int32_t s = 0; s < seqlen; ++s) {
    const int32_t v = sequence[s];
    for (int32_t a = start[v]; a < start[v + 1]; ++a) {
      const int32_t w = adj[a];
      // An edge stands in the lists of both ends and is written only from the earlier one; a
      // diagonal entry has equal positions and is kept. read and dir can be overwritten because
      // adj and vcol hold the whole pattern.
      if (position[w] < s) continue;
      read[e] = vcol[w];
      dir[e] = vcol[v];
      colour[e] = vcolour[v];
      ++e;
    }
  }
  clearmarks();
  return 0;
}

int32_t nlhesspattern(const nlrow *row, int32_t *childcount, int32_t *intstack, int32_t *childlists,
                      int32_t *links, int32_t *first, int32_t *last, nlhessset *set1,
                      nlhessset *set2, int64_t *count, int32_t *readout, int32_t *dirout) {
  const nlexpr *e = nlrowexpr(row);
  return nlhesspatternarrays(e->nnodes, e->opcode, e->data, e->parent, childcount, intstack,
                             childlists, links, first, last, set1, set2, count, readout, dirout);
}

int nlevalpatternbuild(ZLVenv *env, nlevalstate *state, nlrow *const *rows) {
  const int32_t c = state->maxnodes;
  const int32_t ncols = state->ncols;
  nlexprscratch<int32_t> intstack(env, c, false);
  nlexprscratch<int32_t> childlists(env, c, false);
  nlexprscratch<int32_t> first(env, c, false);
  nlexprscratch<int32_t> last(env, c, false);
  nlexprscratch<int32_t> links(env, 2 * std::max(state->maxvarnodes, 1), false);
  nlexprscratch<int32_t> list1(env, std::max(state->maxdistinct, 1), false);
  nlexprscratch<int32_t> list2(env, std::max(state->maxdistinct, 1), false);
  nlexprscratch<int32_t> mark1(env, ncols, true);
  nlexprscratch<int32_t> mark2(env, ncols, true);
  if (!intstack.ok() || !childlists.ok() || !first.ok() || !last.ok() || !links.ok() ||
      !list1.ok() || !list2.ok() || !mark1.ok() || !mark2.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(first.get(), first.get() + c, -1);
  std::fill(last.get(), last.get() + c, -1);
  std::fill(links.get(), links.get() + 2 * std::max(state->maxvarnodes, 1), -1);
  nlhessset set1{list1.get(), mark1.get(), 0};
  nlhessset set2{list2.get(), mark2.get(), 0};

  // Counting pass: an upper bound of the entries before duplicates are removed.
  int64_t total = 0;
  for (int32_t p = 0; p < state->count; ++p) {
    nlhesspattern(rows[state->rowidx[p]], state->childcount, intstack.get(), childlists.get(),
                  links.get(), first.get(), last.get(), &set1, &set2, &total, nullptr, nullptr);
  }
  state->hessstart = static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * (state->count + 1)));
  const size_t slots = static_cast<size_t>(std::max<int64_t>(total, 1));
  state->hessread = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * slots));
  state->hessdir = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * slots));
  state->hesscolour = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * slots));
  if (state->hessstart == nullptr || state->hessread == nullptr || state->hessdir == nullptr ||
      state->hesscolour == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Filling pass: each row's unique entries at the running position.
  int64_t pos = 0;
  for (int32_t p = 0; p < state->count; ++p) {
    state->hessstart[p] = pos;
    int64_t written = 0;
    // Raw pairs are written first, but pos moves on only by the unique ones, so the next row
    // overwrites the leftover tail and the slots counted above suffice.
    pos += nlhesspattern(rows[state->rowidx[p]], state->childcount, intstack.get(),
                         childlists.get(), links.get(), first.get(), last.get(), &set1, &set2,
                         &written, state->hessread + pos, state->hessdir + pos);
  }
  state->hessstart[state->count] = pos;
  state->hessnnz = pos;
  for (int32_t p = 0; p < state->count; ++p) {
    const int64_t b = state->hessstart[p];
    const int code =
        nlhesscolor(env, state->colmark, static_cast<int32_t>(state->hessstart[p + 1] - b),
                    state->hessread + b, state->hessdir + b, state->hesscolour + b);
    if (code != 0) return code;
  }
  return 0;
}

int64_t nlevalhesspattern(const nlevalstate *state, int32_t listrow, int64_t *m, int32_t *rowsout,
                          int32_t *colsout, workctr *work) {
  const int32_t p = state->rowpos[listrow];
  const int64_t b = state->hessstart[p];
  const int64_t count = state->hessstart[p + 1] - b;
  *m = count;
  if (rowsout == nullptr) return 0;
  for (int64_t e = 0; e < count; ++e) {
    // Colouring may have left the smaller column in read, so the order of each pair is restored
    // here; the entries themselves stay in colour order.
    rowsout[e] = std::max(state->hessread[b + e], state->hessdir[b + e]);
    colsout[e] = std::min(state->hessread[b + e], state->hessdir[b + e]);
  }
  workcharge(work, PATTERNWORK * static_cast<double>(count));
  return count;
}

}  // namespace zelvon
