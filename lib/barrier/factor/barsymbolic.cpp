// Symbolic analysis of the factor: column structures in elimination order with shared lists,
// fundamental supernodes, amalgamation, merging of sibling columns, the postorder renumbering,
// the final row lists and the counts; then the schedule of the numeric factorization.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/cones/barcone.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Sum of squares 1 + 4 + ... + x^2.
double sumsq(double x) { return x * (x + 1.0) * (2.0 * x + 1.0) / 6.0; }

// Working arrays of one analysis, released by the destructor on each return path of barsymbolic.
// Several of them are reused there under other names once the column structures are finished.
struct symscratch {
  ZLVenv *env;
  int32_t n = 0;
  int64_t *liststart = nullptr;  // per column: offset of its list in store
  int32_t *count = nullptr;      // per column: structure size, diagonal included
  int32_t *head = nullptr;       // per row: first column linked to it
  int32_t *next = nullptr;       // per column: next column in the same row list
  int32_t *mark = nullptr;
  int32_t *work = nullptr;  // the structure being built
  int32_t *store = nullptr;
  int64_t storecap = 0;
  int64_t storeused = 0;
  // supernodes
  int32_t nsn = 0;
  int32_t *snfirst = nullptr;  // first column (old numbering) of each supernode
  int32_t *snwidth = nullptr;
  int32_t *sncount = nullptr;  // count of the first column
  int32_t *snlast = nullptr;   // highest-numbered column (old numbering)
  int32_t *snparent = nullptr;
  int32_t *snchild = nullptr;    // first child
  int32_t *snsibling = nullptr;  // next sibling
  int32_t *snalive = nullptr;
  int32_t *colsn = nullptr;    // per column: its supernode
  int32_t *colnext = nullptr;  // column lists of the supernodes (old numbers)
  int32_t *colhead = nullptr;
  int32_t *coltail = nullptr;
  ~symscratch() {
    for (void *p :
         {static_cast<void *>(liststart), static_cast<void *>(count), static_cast<void *>(head),
          static_cast<void *>(next), static_cast<void *>(mark), static_cast<void *>(work),
          static_cast<void *>(store), static_cast<void *>(snfirst), static_cast<void *>(snwidth),
          static_cast<void *>(sncount), static_cast<void *>(snlast), static_cast<void *>(snparent),
          static_cast<void *>(snchild), static_cast<void *>(snsibling),
          static_cast<void *>(snalive), static_cast<void *>(colsn), static_cast<void *>(colnext),
          static_cast<void *>(colhead), static_cast<void *>(coltail)}) {
      envfree(env, p);
    }
  }
};

// Appends the pattern of matrix column j (factor position) to the structure being built.
void addmatrixpattern(ZLVmodel *model, barwork *work, barfactor *f, const int32_t *invperm,
                      int32_t j, symscratch &s, int32_t &cnt) {
  const int32_t n = f->dim;
  // Column j can have at most n - j rows, so a full structure ends the search early.
  const int32_t full = n - j;
  if (f->source != FACTOR_NORMAL) {
    barsymbadj(f, j, f->perm, invperm, s.mark, s.work, &cnt);
    return;
  }
  if (work == nullptr) return;
  const int32_t split = f->posblock;
  // Columns from the split on take nothing from the matrix here; their structure comes from the
  // columns linked to them.
  if (j >= split) return;
  const int32_t m = work->nsys;
  const int32_t r = invperm[j];
  if (work->ncones > 0) {
    barconeaddpattern(model, work, r, f->perm, nullptr, 0, s.mark, j, s.work, &cnt);
  }
  for (int64_t p = work->arowbeg[r]; p < work->arowbeg[r + 1] && cnt < full; ++p) {
    const int32_t c = work->acolind[p];
    const int32_t dense = work->colmark[c];
    if (dense >= 0) {
      // A dense column contributes one row of its own behind the nsys ordinary ones instead of
      // linking its rows to one another. With m = 100, dense item 2 is original index 102.
      const int32_t row = f->perm[m + dense];
      if (s.mark[row] != j) {
        s.mark[row] = j;
        s.work[cnt++] = row;
      }
      continue;
    }
    // An ordinary column links row r to the other rows it contains, which is the pattern of the
    // matrix times its transpose.
    for (int64_t q = work->acolbeg[c]; q < work->acolbeg[c + 1]; ++q) {
      const int32_t row = f->perm[work->arowind[q]];
      if (row > j && row < split && s.mark[row] != j) {
        s.mark[row] = j;
        s.work[cnt++] = row;
      }
    }
  }
}

// The structure of every column, stored with shared-list compression.
int columnstructures(ZLVmodel *model, barwork *work, barfactor *f, symscratch &s) {
  ZLVenv *env = s.env;
  const int32_t n = f->dim;
  int32_t *invperm = baralloc<int32_t>(env, n);
  if (invperm == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // perm leads from an original index to its factor position, and invperm leads back.
  for (int32_t i = 0; i < n; ++i) invperm[f->perm[i]] = i;
  s.storecap = std::max<int64_t>(5 * int64_t{n}, 16);
  s.store = baralloc<int32_t>(env, s.storecap);
  if (s.store == nullptr) {
    envfree(env, invperm);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < n; ++i) {
    s.head[i] = -1;
    s.mark[i] = -1;
  }
  for (int32_t j = 0; j < n; ++j) {
    int32_t cnt = 0;
    s.mark[j] = j;
    s.work[cnt++] = j;
    // The structure of j is its matrix pattern joined with the structures of the columns whose
    // first row below the diagonal is j. mark[row] == j means that the row is already in, so
    // nothing has to be cleared between columns.
    for (int32_t c = s.head[j]; c >= 0; c = s.next[c]) {
      const int32_t *list = s.store + s.liststart[c];
      for (int32_t t = 1; t < s.count[c]; ++t) {
        const int32_t row = list[t];
        if (row > j && s.mark[row] != j) {
          s.mark[row] = j;
          s.work[cnt++] = row;
        }
      }
    }
    if (cnt < n - j) addmatrixpattern(model, work, f, invperm, j, s, cnt);
    s.count[j] = cnt;
    // The rows of column j - 1 below its diagonal are contained in column j when j is the first of
    // them, so equal sizes mean equal lists. If column 3 is {3, 4, 7, 9} and column 4 has 3 rows,
    // column 4 is {4, 7, 9} and reuses the list one entry further on.
    const bool shared = j > 0 && s.count[j - 1] == cnt + 1 && s.count[j - 1] >= 2 &&
                        s.store[s.liststart[j - 1] + 1] == j;
    if (shared) {
      s.liststart[j] = s.liststart[j - 1] + 1;
    } else {
      // Room for n more entries is enough for the longest possible list.
      if (s.storeused + n > s.storecap) {
        const int64_t need = s.storeused + n;
        const int64_t cap = std::max<int64_t>(static_cast<int64_t>(1.2 * s.storecap), need);
        auto *grown = static_cast<int32_t *>(
            envrealloc(env, s.store, static_cast<size_t>(cap) * sizeof(int32_t)));
        if (grown == nullptr) {
          envfree(env, invperm);
          return ZLV_ERROR_OUT_OF_MEMORY;
        }
        s.store = grown;
        s.storecap = cap;
      }
      // Sorted so that entry 1 is the lowest row below the diagonal, which the sharing test, the
      // linking and the supernode search depend on.
      sortintasc(cnt, s.work);
      std::memcpy(s.store + s.storeused, s.work, static_cast<size_t>(cnt) * sizeof(int32_t));
      s.liststart[j] = s.storeused;
      s.storeused += cnt;
    }
    if (cnt > 1) {
      // Links j to the column that will absorb its structure. That column is higher than j, so its
      // turn is still to come.
      const int32_t first = s.store[s.liststart[j] + 1];
      s.next[j] = s.head[first];
      s.head[first] = j;
    }
  }
  envfree(env, invperm);
  return 0;
}

// Supernodes must not cross the split, which later lets the columns below it stay below it after
// renumbering.
bool sameside(int32_t a, int32_t b, int32_t split) { return (a < split) == (b < split); }

// Fundamental supernodes and their tree.
void fundamental(barfactor *f, symscratch &s) {
  const int32_t n = f->dim;
  const int32_t split = f->posblock;
  s.nsn = 0;
  for (int32_t first = 0; first < n;) {
    const int32_t *list = s.store + s.liststart[first];
    int32_t w = 1;
    // The next column joins while it is the next row of the list and its count is one smaller:
    // columns 0, 1, 2 with counts 5, 4, 3 form a width of 3 if column 3 does not have count 2.
    while (first + w < n && s.count[first + w] == s.count[first] - w && w < s.count[first] &&
           list[w] == first + w && sameside(first, first + w, split)) {
      ++w;
    }
    const int32_t k = s.nsn++;
    s.snfirst[k] = first;
    s.snwidth[k] = w;
    s.sncount[k] = s.count[first];
    s.snlast[k] = first + w - 1;
    s.snalive[k] = 1;
    s.colhead[k] = -1;
    s.coltail[k] = -1;
    for (int32_t c = first; c < first + w; ++c) {
      s.colsn[c] = k;
      s.colnext[c] = -1;
      if (s.coltail[k] < 0) {
        s.colhead[k] = c;
      } else {
        s.colnext[s.coltail[k]] = c;
      }
      s.coltail[k] = c;
    }
    first += w;
  }
  for (int32_t k = 0; k < s.nsn; ++k) {
    s.snchild[k] = -1;
    s.snsibling[k] = -1;
    const int32_t w = s.snwidth[k];
    // The first row below the diagonal block names the parent; a supernode without such rows is a
    // root.
    s.snparent[k] = w < s.sncount[k] ? s.colsn[s.store[s.liststart[s.snfirst[k]] + w]] : -1;
  }
  // Children lists by prepending in ascending order.
  for (int32_t k = 0; k < s.nsn; ++k) {
    const int32_t p = s.snparent[k];
    if (p < 0) continue;
    s.snsibling[k] = s.snchild[p];
    s.snchild[p] = k;
  }
}

// Joins the two column lists at their ends without walking them and leaves the source empty. An
// empty source changes nothing.
void appendcolumns(symscratch &s, int32_t to, int32_t from) {
  if (s.colhead[from] < 0) return;
  if (s.coltail[to] < 0) {
    s.colhead[to] = s.colhead[from];
  } else {
    s.colnext[s.coltail[to]] = s.colhead[from];
  }
  s.coltail[to] = s.coltail[from];
  s.colhead[from] = s.coltail[from] = -1;
}

// The next sibling is read before the links are rewritten. The moved children land at the front of
// the new list, in reverse order.
void movechildren(symscratch &s, int32_t to, int32_t from) {
  int32_t c = s.snchild[from];
  while (c >= 0) {
    const int32_t next = s.snsibling[c];
    s.snparent[c] = to;
    s.snsibling[c] = s.snchild[to];
    s.snchild[to] = c;
    c = next;
  }
  s.snchild[from] = -1;
}

// Walks the links themselves rather than the nodes, so removing the first child needs no special
// case. A child that is not in the list leaves it unchanged.
void unlinkchild(symscratch &s, int32_t parent, int32_t child) {
  int32_t *link = &s.snchild[parent];
  while (*link >= 0 && *link != child) link = &s.snsibling[*link];
  if (*link == child) *link = s.snsibling[child];
}

// Amalgamation of children into their parents.
void amalgamate(barfactor *f, symscratch &s) {
  const int32_t split = f->posblock;
  // Parents have higher numbers than their children, so a supernode has taken in its own children
  // before it is tested against its parent.
  for (int32_t k = 0; k < s.nsn; ++k) {
    const int32_t p = s.snparent[k];
    if (p < 0 || !s.snalive[k]) continue;
    if (!sameside(s.snfirst[k], s.snfirst[p], split)) continue;
    const double c = s.sncount[k];
    if (c < 2) continue;
    const double w = s.snwidth[k];
    const double z = c - w;
    const double cp = s.sncount[p];
    // The operations of the merged supernode minus those of the two apart. For c = 3, w = 1 and cp
    // = 2 it is 5 + 14 - 14 - 5 = 0, so merging adds nothing. With cp = 5 it is 5 + 91 - 14 - 55 =
    // 27, and 2*2*3 + 1000 > 27 still merges.
    const double extra = sumsq(z) + sumsq(w + cp) - sumsq(c) - sumsq(cp);
    // From 192 columns on a child is wide enough to work well alone, so far less extra work is
    // accepted.
    const double fac = w < 192 ? 3.0 : 0.1;
    if (z * z * fac + 1000.0 > extra) {
      // The child's columns extend the block and the rows below stay those of the parent. For that
      // reason snlast[p] is left alone.
      s.snwidth[p] += s.snwidth[k];
      s.sncount[p] += s.snwidth[k];
      s.snalive[k] = 0;
      unlinkchild(s, p, k);
      // The child's columns go before the parent's: the parent's block stays last.
      const int32_t phead = s.colhead[p];
      const int32_t ptail = s.coltail[p];
      s.colhead[p] = s.colhead[k];
      s.coltail[p] = s.coltail[k];
      s.colhead[k] = s.coltail[k] = -1;
      if (phead >= 0) {
        if (s.coltail[p] < 0) {
          s.colhead[p] = phead;
        } else {
          s.colnext[s.coltail[p]] = phead;
        }
        s.coltail[p] = ptail;
      }
      movechildren(s, p, k);
    }
  }
}

// Rows below the diagonal block of a supernode (old numbering) and their count.
const int32_t *rowsbelow(const symscratch &s, int32_t k, int32_t *len) {
  // The highest column closes the diagonal block, so what follows its diagonal entry is the part
  // below the supernode. This still holds after amalgamation, which keeps the parent's columns
  // last.
  const int32_t last = s.snlast[k];
  *len = s.count[last] - 1;
  return s.store + s.liststart[last] + 1;
}

// Width-1 children with identical long structures form supernodes of up to 24 columns.
void mergesiblings(barfactor *f, symscratch &s) {
  const int32_t split = f->posblock;
  for (int32_t k = 0; k < s.nsn; ++k) {
    if (!s.snalive[k]) continue;
    for (int32_t c = s.snchild[k]; c >= 0; c = s.snsibling[c]) {
      // A count of 25 means at least 24 rows below the diagonal; shorter columns are left alone.
      if (!s.snalive[c] || s.snwidth[c] != 1 || s.sncount[c] < 25) continue;
      int32_t clen = 0;
      const int32_t *crows = rowsbelow(s, c, &clen);
      // link points at the place that refers to the next sibling, so a merged one can be cut out
      // during the walk. Siblings that do not match are stepped over and stay in the list.
      int32_t *link = &s.snsibling[c];
      while (*link >= 0 && s.snwidth[c] <= 23) {
        const int32_t sib = *link;
        int32_t slen = 0;
        const int32_t *srows = rowsbelow(s, sib, &slen);
        const bool same =
            s.snwidth[sib] == 1 && slen == clen && sameside(s.snfirst[sib], s.snfirst[c], split) &&
            std::memcmp(srows, crows, static_cast<size_t>(clen) * sizeof(int32_t)) == 0;
        if (!same) {
          link = &s.snsibling[sib];
          continue;
        }
        *link = s.snsibling[sib];
        s.snwidth[c] += 1;
        // One more column over the same rows below: three columns with 30 rows below give width 3
        // and count 33.
        s.sncount[c] += 1;
        s.snalive[sib] = 0;
        appendcolumns(s, c, sib);
        // The merged supernode's rows below stay those of its first member; its highest column
        // keeps the same list.
        movechildren(s, c, sib);
      }
    }
  }
}

}  // namespace

// Replaces any earlier analysis in f. The structures are found in the incoming order, the
// supernodes are formed and renumbered, and perm is rewritten to lead to the new numbers. The
// schedule comes last because it reads the final lists. A non-zero return means that f is just
// partly filled.
int barsymbolic(ZLVmodel *model, barwork *work, barfactor *f, workctr *counter) {
  ZLVenv *env = model != nullptr ? model->env : nullptr;
  const int32_t n = f->dim;
  barfree(env, f->snwidth);
  barfree(env, f->panel);
  barfree(env, f->substore);
  barfree(env, f->updstart);
  barfree(env, f->updsn);
  barfree(env, f->updpos);
  barfree(env, f->taskfirst);
  barfree(env, f->taskend);
  barfree(env, f->invperm);
  f->nnz = 0;
  f->nsubs = 0;
  f->ops = 0;
  f->smallops = 0;
  f->formops = 0;
  f->ntasks = 0;
  if (n <= 0) return 0;

  symscratch s;
  s.env = env;
  s.n = n;
  s.liststart = baralloc<int64_t>(env, n);
  s.count = baralloc<int32_t>(env, n);
  s.head = baralloc<int32_t>(env, n);
  s.next = baralloc<int32_t>(env, n);
  s.mark = baralloc<int32_t>(env, n);
  s.work = baralloc<int32_t>(env, n);
  for (int32_t **p : {&s.snfirst, &s.snwidth, &s.sncount, &s.snlast, &s.snparent, &s.snchild,
                      &s.snsibling, &s.snalive, &s.colsn, &s.colnext, &s.colhead, &s.coltail}) {
    *p = baralloc<int32_t>(env, n);
  }
  if (s.liststart == nullptr || s.count == nullptr || s.head == nullptr || s.next == nullptr ||
      s.mark == nullptr || s.work == nullptr || s.snfirst == nullptr || s.snwidth == nullptr ||
      s.sncount == nullptr || s.snlast == nullptr || s.snparent == nullptr ||
      s.snchild == nullptr || s.snsibling == nullptr || s.snalive == nullptr ||
      s.colsn == nullptr || s.colnext == nullptr || s.colhead == nullptr || s.coltail == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // From here on head, next, mark and work are free for other uses, since just this call needs
  // their contents.
  int rc = columnstructures(model, work, f, s);
  if (rc != 0) return rc;
  fundamental(f, s);
  amalgamate(f, s);
  mergesiblings(f, s);

  // Postorder of the surviving supernodes (children in list order), supernodes below the
  // split point first.
  const int32_t split = f->posblock;
  int32_t *order = s.head;  // reused: supernodes in the new order
  int32_t *stack = s.next;
  int32_t *childit = s.mark;
  int32_t norder = 0;
  // childit holds the next child to visit, so a supernode resumes where it left off when it
  // returns to the top of the stack.
  for (int32_t k = 0; k < s.nsn; ++k) childit[k] = s.snchild[k];
  // An explicit stack walks the tree, so a long chain of supernodes cannot exhaust the call stack.
  for (int32_t root = 0; root < s.nsn; ++root) {
    if (!s.snalive[root] || s.snparent[root] >= 0) continue;
    int32_t depth = 0;
    stack[depth++] = root;
    while (depth > 0) {
      const int32_t k = stack[depth - 1];
      int32_t c = childit[k];
      while (c >= 0 && !s.snalive[c]) c = s.snsibling[c];
      if (c >= 0) {
        childit[k] = s.snsibling[c];
        stack[depth++] = c;
      } else {
        // Emitted after its last living child, which gives children lower numbers than their
        // parent.
        order[norder++] = k;
        --depth;
      }
    }
  }
  {
    // Two passes in the same order keep the postorder within both sides, and the columns below the
    // split again take the numbers 0 to split - 1.
    int32_t *tmp = s.work;
    int32_t t = 0;
    for (int32_t i = 0; i < norder; ++i) {
      if (s.snfirst[order[i]] < split) tmp[t++] = order[i];
    }
    for (int32_t i = 0; i < norder; ++i) {
      if (s.snfirst[order[i]] >= split) tmp[t++] = order[i];
    }
    std::memcpy(order, tmp, static_cast<size_t>(norder) * sizeof(int32_t));
  }
  // New numbers: the columns of each supernode consecutive, in its column list's order.
  int32_t *newnum = s.work;
  int32_t *newfirst = childit;  // per supernode: its new first column
  {
    int32_t next = 0;
    for (int32_t i = 0; i < norder; ++i) {
      const int32_t k = order[i];
      newfirst[k] = next;
      for (int32_t c = s.colhead[k]; c >= 0; c = s.colnext[c]) newnum[c] = next++;
    }
  }

  // Final row lists, then the counts.
  int64_t nsubs = 0;
  // Adds up the list lengths first, so that substore is allocated once and the pointers into it
  // stay valid.
  for (int32_t i = 0; i < norder; ++i) {
    const int32_t k = order[i];
    int32_t below = 0;
    rowsbelow(s, k, &below);
    nsubs += s.snwidth[k] + below;
  }
  f->substore = baralloc<int32_t>(env, std::max<int64_t>(nsubs, 1));
  f->snwidth = baralloc<int32_t>(env, n);
  if (f->substore == nullptr || f->snwidth == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  f->substorecap = nsubs;
  f->nsubs = nsubs;
  int64_t used = 0;
  double nnz = 0, ops = 0, smallops = 0;
  for (int32_t i = 0; i < norder; ++i) {
    const int32_t k = order[i];
    const int32_t w = s.snwidth[k];
    const int32_t first = newfirst[k];
    int32_t below = 0;
    const int32_t *rows = rowsbelow(s, k, &below);
    int32_t *list = f->substore + used;
    for (int32_t t = 0; t < w; ++t) list[t] = first + t;
    for (int32_t t = 0; t < below; ++t) list[w + t] = newnum[rows[t]];
    // Renumbering can disturb the order of the rows below, while the schedule and the solves rely
    // on ascending rows.
    sortintasc(below, list + w);
    const int32_t c = w + below;
    for (int32_t t = 0; t < w; ++t) {
      // Columns of a supernode share one list, each starting at its own diagonal. For first = 4, w
      // = 2 and rows 8 and 9 below, the list is 4, 5, 8, 9, the lengths are 4 and 3, and snwidth
      // holds 2 and -1.
      f->colrows[first + t] = list + t;
      f->collen[first + t] = c - t;
      f->snwidth[first + t] = t == 0 ? w : -t;
    }
    used += c;
    // The entries of the columns, a rectangle less the upper triangle: w = 2 and c = 4 give 8 - 1
    // = 7, which is 4 + 3.
    nnz += static_cast<double>(w) * c - static_cast<double>(w) * (w - 1) / 2.0;
    // The sum of the squared column lengths: c = 4 and w = 2 give 30 - 5 = 25, which is 16 + 9.
    const double so = sumsq(c) - sumsq(c - w);
    ops += so;
    if (w <= 4) smallops += so;
  }
  if (nnz != static_cast<double>(static_cast<int64_t>(nnz))) return ZLV_ERROR_OUT_OF_MEMORY;
  f->nnz = static_cast<int64_t>(nnz);
  f->ops = ops;
  f->smallops = smallops;
  // perm held the old positions, which the structures above were built with; now it leads straight
  // to the new ones.
  for (int32_t i = 0; i < n; ++i) f->perm[i] = newnum[f->perm[i]];

  // Formation work of the normal equations.
  if (f->source == FACTOR_NORMAL && work != nullptr && work->acolbeg != nullptr) {
    double form = 0;
    for (int32_t j = 0; j < work->ncols; ++j) {
      if (work->colmark[j] >= 0) continue;
      const double len = static_cast<double>(work->acolbeg[j + 1] - work->acolbeg[j]);
      // A column with len entries touches len*len pairs of rows, so 3 entries count 9. Dense
      // columns are left out because they are not multiplied out.
      form += len * len;
    }
    for (int32_t k = 0; k < work->ncones; ++k) {
      if (work->groupmark != nullptr && work->groupmark[k] >= 0) continue;
      if (work->groupadjstart == nullptr) continue;
      const double len = work->groupadjstart[k + 1] - work->groupadjstart[k];
      form += len * len;
    }
    f->formops = form;
  }

  // The schedule.
  const int32_t threads = f->nthreads;
  // The update lists, the tasks and the dense item structures are all built on the panels, so
  // barpanels has to come first.
  rc = barpanels(env, f, threads);
  if (rc == 0) rc = barupdatelists(env, f);
  if (rc == 0) rc = bartasklist(env, f, threads);
  if (rc == 0 && f->augmented != 0 && work != nullptr && work->ndense > 0) {
    rc = bardensecolsym(model, work->nsys, work->ndense, f, counter);
  }
  if (rc != 0) return rc;
  // The work estimates, and one thread when the work is small.
  if (model == nullptr || model->status == ZLV_LOADED) {
    barfactorwork(model, work, f);
    // Threads are dropped below 1e6, or below 1e4 per task: 250 tasks need 2.5e6. The panels and
    // tasks stay as they were built; the estimates are repeated because factorwork depends on
    // nthreads.
    if (f->nthreads > 1 && f->estwork < std::max(1e6, 1e4 * f->ntasks)) {
      f->nthreads = 1;
      barfactorwork(model, work, f);
    }
  }
  return 0;
}

}  // namespace zelvon
