// Independent basis columns: the candidate matrix (one column per candidate, one row per LP
// row) is held as a doubly linked sparse matrix with count buckets; singletons are eliminated,
// then threshold Markowitz steps pivot or drop one line at a time, and a dense remainder is
// finished by complete pivoting (or by LAPACK's partial pivoting for large ones); a large sparse
// kernel left by the singletons (or any kernel, by request) goes to the ordered sparse LU of
// lpindepkernel.cpp instead. Pivoted candidates become basic; every row no pivot covers gets
// its slack.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "lp/crossover/xowork.h"
#include "lp/dual/spxsolve.h"
#include "runtime/countbuckets.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

// Picks linearly independent basis columns by eliminating over linked nodes that sit in one row
// list and one column list at once. build() makes the lists, counts and buckets; run() then clears
// singletons before each further step and hands the remainder to kernelpath(), densephase() or one
// markowitz() step. The phases share rowcnt_ and colcnt_: positive means still active, 0 dropped,
// PIVOTED matched. finish() reads just these counts, so each phase must mark a pivot in both
// arrays. A stop at a limit returns 0 without installing a basis, and the reason stands in the
// work area's status.
extern "C" void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv,
                        int *info);

namespace zelvon {

namespace {

// Negative on purpose: tests such as count > 0 or count <= 0 then pass over pivoted and dropped
// lines alike, while finish() can still tell -1 from 0.
constexpr int32_t PIVOTED = -1;
constexpr int CHECKSTEPS = 30;
constexpr int DENSECHECKS = 10;
constexpr int32_t LAPACKSIZE = 1000;

// A node dies by col = -1 while row stays valid, which the scatter cleanup relies on. Death does
// not unlink it: both lists may still run through it until they are compacted. nextcol doubles as
// the link of the free lists, so a node may be freed only once its column list no longer needs it;
// nextrow survives freeing.
struct node {
  double val;
  int32_t row;
  int32_t col;  // -1: dead
  node *nextrow;
  node *nextcol;
};

using buckets = countbuckets<>;

class indep {
 public:
  indep(xobasisreq *req, ZLVenv *env, workctr *wc)
      : req_(req), env_(env), wc_(wc), w_(req->swork), d_(req->mdata) {}
  // Nodes are recycled between the initial array and the later blocks, so single nodes are never
  // freed; the memory goes back as whole arrays here, on error and stop paths too.
  ~indep() {
    for (node *b : blocks_) envfree(env_, b);
    envfree(env_, initial_);
  }
  indep(const indep &) = delete;
  indep &operator=(const indep &) = delete;

  int run();

 private:
  xobasisreq *req_;
  ZLVenv *env_;
  workctr *wc_;
  spxwork *w_;
  const mdldata *d_;
  int32_t R_ = 0, C_ = 0;
  // tol_ is an absolute bound below which an entry is no pivot, u_ the fraction of a line's
  // largest entry that a Markowitz pivot must exceed, and zero_ the size under which an updated
  // entry counts as cancelled. build() replaces all three.
  double tol_ = 0.1, u_ = 0.01, zero_ = 1e-13;
  std::vector<int32_t> rowcnt_, colcnt_;
  std::vector<node *> rowhead_, colhead_;
  // Row i and column i share one byte, each with its own bit, so clearing one must leave the other
  // alone.
  std::vector<uint8_t> flags_;  // 1 row list holds dead nodes, 2 column list holds dead nodes
  // Maps a row or column index to its node in the line being updated. It must be all null between
  // updates, or a stale pointer would be taken for an existing entry.
  std::vector<node *> scatter_;
  buckets rowb_, colb_;
  node *initial_ = nullptr;
  std::vector<node *> blocks_;
  // Nodes ready for reuse: no row or column list reaches them any more. Fill-in takes its nodes
  // from here.
  node *free_ = nullptr;
  int64_t nfree_ = 0;
  // Nodes already out of their column list but perhaps still reachable through a row list. They
  // must not be reused before growpool() has compacted the flagged rows.
  node *free2_ = nullptr;
  int64_t nfree2_ = 0;
  int64_t blocksize_ = 0;
  int64_t pivots_ = 0, droppedrows_ = 0, droppedcols_ = 0, steps_ = 0;
  // Count of live entries, kept up to date by the elimination steps; run() divides work between
  // sparse and dense methods by it.
  int64_t remnz_ = 0;
  double avg_ = 20.0;
  bool stopped_ = false;  // a limit wrote its status

  double rate() const { return wc_->rate; }
  int32_t cand(int32_t k) const { return req_->cands[k]; }

  int build();
  int checks();
  void rowbucketremove(int32_t i) {
    if (rowcnt_[i] > 0) rowb_.remove(rowcnt_[i] - 1, i);
  }
  void colbucketremove(int32_t j) {
    if (colcnt_[j] > 0) colb_.remove(colcnt_[j] - 1, j);
  }
  // The row must sit in the bucket of its present count. It moves down one bucket, or leaves the
  // buckets for good and counts as dropped when its last entry goes.
  void rowdecrement(int32_t i) {
    rowb_.remove(rowcnt_[i] - 1, i);
    if (--rowcnt_[i] == 0) {
      droppedrows_++;
    } else {
      rowb_.append(rowcnt_[i] - 1, i);
    }
  }
  void coldecrement(int32_t j) {
    colb_.remove(colcnt_[j] - 1, j);
    if (--colcnt_[j] == 0) {
      droppedcols_++;
    } else {
      colb_.append(colcnt_[j] - 1, j);
    }
  }
  void pushfree2(node *p) {
    p->col = -1;
    p->nextcol = free2_;
    free2_ = p;
    nfree2_++;
  }
  void compactcol(int32_t j);
  void compactrow(int32_t i);
  void dropcol(int32_t j);
  void droprow(int32_t i);
  bool singletons();
  int markowitz(int64_t k, bool *abandoned);
  int growpool(int64_t need, bool *abandoned);
  int densephase();
  int kernelpath();
  void finish();
};

int indep::build() {
  const int32_t n = w_->n;
  R_ = w_->m;
  C_ = req_->ncands;
  tol_ = w_->pivottol;
  u_ = w_->markowitztol;
  zero_ = env_->par[P_ZELV_PAR_ZERO].d;
  rowcnt_.assign(static_cast<size_t>(R_), 0);
  colcnt_.assign(static_cast<size_t>(C_), 0);
  rowhead_.assign(static_cast<size_t>(R_), nullptr);
  colhead_.assign(static_cast<size_t>(C_), nullptr);
  flags_.assign(static_cast<size_t>(std::max(R_, C_)) + 1, 0);
  scatter_.assign(static_cast<size_t>(std::max(R_, C_)) + 1, nullptr);
  // First pass: count entries per row and column, so that the nodes of a row can be laid out
  // contiguously. A candidate v >= n is the slack of row v - n and contributes a single entry of
  // 1.0.
  int64_t nnz = 0;
  for (int32_t k = 0; k < C_; k++) {
    const int32_t v = cand(k);
    if (v >= n) {
      rowcnt_[v - n]++;
      colcnt_[k] = 1;
      nnz++;
      continue;
    }
    const int64_t b = w_->colbeg[v];
    for (int32_t t = 0; t < w_->colcnt[v]; t++) rowcnt_[w_->colind[b + t]]++;
    colcnt_[k] = w_->colcnt[v];
    nnz += w_->colcnt[v];
  }
  workadd(wc_, 3.0 * static_cast<double>(nnz) * rate());
  remnz_ = nnz;
  // At least one node is requested, so an empty matrix does not ask for zero bytes and a null
  // result can be read as a failure.
  initial_ = static_cast<node *>(envmalloc(env_, sizeof(node) * std::max<int64_t>(nnz, 1)));
  if (initial_ == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::vector<int64_t> place(static_cast<size_t>(R_) + 1, 0);
  for (int32_t i = 0; i < R_; i++) place[i + 1] = place[i] + rowcnt_[i];
  std::vector<node *> rowtail(static_cast<size_t>(R_), nullptr);
  for (int32_t k = C_ - 1; k >= 0; k--) {
    // Column lists are built back to front so that they run in matrix order.
    const int32_t v = cand(k);
    auto add = [&](int32_t i, double val) {
      node *p = &initial_[place[i]++];
      p->val = val;
      p->row = i;
      p->col = k;
      p->nextrow = nullptr;
      p->nextcol = colhead_[k];
      colhead_[k] = p;
    };
    if (v >= n) {
      add(v - n, 1.0);
      continue;
    }
    const int64_t b = w_->colbeg[v];
    for (int32_t t = w_->colcnt[v] - 1; t >= 0; t--) add(w_->colind[b + t], w_->colval[b + t]);
  }
  // Row lists in creation order: the nodes of a row are contiguous, candidate by candidate
  // from the last one; relink them in candidate order.
  for (int32_t i = 0; i < R_; i++) {
    // Filling has advanced place[i] from the start of row i to its end, so the start is recovered
    // by subtracting the count.
    const int64_t e = place[i], b = e - rowcnt_[i];
    node *prevnode = nullptr;
    for (int64_t p = e - 1; p >= b; p--) {
      initial_[p].nextrow = prevnode;
      prevnode = &initial_[p];
    }
    rowhead_[i] = prevnode;
    (void)rowtail;
  }
  // Bucket c - 1 holds the lines with c entries. A row can have up to C_ entries and a column up
  // to R_, hence the crossed sizes. Empty lines enter no bucket and are counted as dropped at
  // once.
  rowb_.init(C_, R_);
  colb_.init(R_, C_);
  for (int32_t i = 0; i < R_; i++) {
    if (rowcnt_[i] == 0) {
      droppedrows_++;
    } else {
      rowb_.prepend(rowcnt_[i] - 1, i);
    }
  }
  for (int32_t k = 0; k < C_; k++) {
    if (colcnt_[k] == 0) {
      droppedcols_++;
    } else {
      colb_.prepend(colcnt_[k] - 1, k);
    }
  }
  // Smallest block growpool() allocates. With 1000 rows, 2000 candidates and 30000 entries it is
  // max(10000, 6000) = 10000 nodes.
  blocksize_ = std::max<int64_t>(5 * std::max<int64_t>(R_, C_), nnz / 5);
  return 0;
}

// Unlinks dead nodes and passes them to the secondary free list. Nodes are released from the
// column side alone; compactrow() merely unlinks, since freeing there as well would put a node on
// the list twice.
void indep::compactcol(int32_t j) {
  if ((flags_[j] & 2) == 0) return;
  flags_[j] &= static_cast<uint8_t>(~2);
  node **link = &colhead_[j];
  while (*link != nullptr) {
    node *p = *link;
    if (p->col < 0) {
      *link = p->nextcol;
      p->nextcol = free2_;
      free2_ = p;
      nfree2_++;
    } else {
      link = &p->nextcol;
    }
  }
}

void indep::compactrow(int32_t i) {
  if ((flags_[i] & 1) == 0) return;
  flags_[i] &= static_cast<uint8_t>(~1);
  node **link = &rowhead_[i];
  while (*link != nullptr) {
    node *p = *link;
    if (p->col < 0) {
      *link = p->nextrow;
    } else {
      link = &p->nextrow;
    }
  }
}

// Every node of column j leaves: the rows lose an entry, the nodes go to the secondary list.
void indep::dropcol(int32_t j) {
  node *p = colhead_[j];
  while (p != nullptr) {
    node *next = p->nextcol;
    if (p->col >= 0) {
      rowdecrement(p->row);
      flags_[p->row] |= 1;
    }
    p->col = -1;
    p->nextcol = free2_;
    free2_ = p;
    nfree2_++;
    p = next;
  }
  colhead_[j] = nullptr;
}

// Every live node of row i dies: the columns lose an entry; the nodes stay in their columns.
void indep::droprow(int32_t i) {
  for (node *p = rowhead_[i]; p != nullptr; p = p->nextrow) {
    if (p->col < 0) continue;
    const int32_t j = p->col;
    coldecrement(j);
    flags_[j] |= 2;
    p->col = -1;
  }
  rowhead_[i] = nullptr;
}

// One pass of the singleton phase; false when no singleton was left.
bool indep::singletons() {
  bool any = false;
  for (;;) {
    if (colb_.head[0] >= 0) {
      const int32_t k = colb_.head[0];
      colb_.remove(0, k);
      compactcol(k);
      node *p = colhead_[k];
      while (p != nullptr && p->col < 0) p = p->nextcol;
      if (p == nullptr) {
        colcnt_[k] = 0;
        droppedcols_++;
        continue;
      }
      const int32_t r = p->row;
      workadd(wc_, 10.0 * rowcnt_[r] * rate());
      // The column's sole entry is too small to pivot on, so the column is dropped and the row
      // stays in play with one entry less.
      if (std::fabs(p->val) < tol_) {
        colcnt_[k] = 0;
        droppedcols_++;
        remnz_--;
        rowdecrement(r);
        flags_[r] |= 1;
        p->col = -1;
        colhead_[k] = nullptr;
        pushfree2(p);
      } else {
        rowbucketremove(r);
        // The pivot node is killed before droprow() so that the call skips it: column k has
        // already left its bucket, and a second removal there would corrupt the bucket lists.
        p->col = -1;
        remnz_ -= rowcnt_[r];
        droprow(r);
        rowcnt_[r] = colcnt_[k] = PIVOTED;
        colhead_[k] = nullptr;
        pushfree2(p);
        pivots_++;
      }
      any = true;
      continue;
    }
    if (rowb_.head[0] >= 0) {
      const int32_t r = rowb_.head[0];
      rowb_.remove(0, r);
      compactrow(r);
      node *p = rowhead_[r];
      while (p != nullptr && p->col < 0) p = p->nextrow;
      if (p == nullptr) {
        rowcnt_[r] = 0;
        droppedrows_++;
        continue;
      }
      const int32_t k = p->col;
      workadd(wc_, 10.0 * colcnt_[k] * rate());
      if (std::fabs(p->val) < tol_) {
        rowcnt_[r] = 0;
        droppedrows_++;
        remnz_--;
        coldecrement(k);
        flags_[k] |= 2;
        p->col = -1;
        rowhead_[r] = nullptr;
      } else {
        colbucketremove(k);
        // Killed first so that dropcol() does not decrement row r, which is no longer in a bucket.
        // dropcol() still puts the node on the free list, so it is not pushed separately as in the
        // column case.
        p->col = -1;
        remnz_ -= colcnt_[k];
        dropcol(k);
        rowcnt_[r] = colcnt_[k] = PIVOTED;
        rowhead_[r] = nullptr;
        pivots_++;
      }
      any = true;
      continue;
    }
    return any;
  }
}

int indep::checks() { return lpindepchecks(w_, env_, wc_, &stopped_); }

// The kernel left after the singleton phase goes to the ordered sparse LU: dense rows and
// lines without an entry above the tolerance leave (their slacks cover the rows), the rest is
// numbered in index order and oriented so that it has no more columns than rows.
int indep::kernelpath() {
  // Rows longer than max(16, 10 * sqrt(R_)) are treated as dense: 10000 rows give a limit of 1000
  // entries, 2 rows give 16. Rows are filtered once and columns after them, so a column is judged
  // by what the dropped rows have left it.
  w_->iters = static_cast<double>(pivots_);
  const int32_t dense =
      static_cast<int32_t>(std::max(16.0, 10.0 * std::sqrt(static_cast<double>(R_))));
  auto bigentry = [&](node *p, bool alongrow) {
    for (; p != nullptr; p = alongrow ? p->nextrow : p->nextcol) {
      if (p->col >= 0 && std::fabs(p->val) > tol_) return true;
    }
    return false;
  };
  for (int32_t i = 0; i < R_; i++) {
    if (rowcnt_[i] <= 0) continue;
    if (rowcnt_[i] <= dense && bigentry(rowhead_[i], true)) continue;
    rowbucketremove(i);
    droprow(i);
    rowcnt_[i] = 0;
    droppedrows_++;
  }
  for (int32_t k = 0; k < C_; k++) {
    if (colcnt_[k] <= 0) continue;
    if (bigentry(colhead_[k], false)) continue;
    colbucketremove(k);
    dropcol(k);
    colcnt_[k] = 0;
    droppedcols_++;
  }
  try {
    xokernel kernel(env_);
    std::vector<int32_t> rowpos(static_cast<size_t>(R_), -1), colpos(static_cast<size_t>(C_), -1);
    int32_t nrows = 0, ncols = 0;
    // Surviving lines get consecutive kernel numbers, and -1 marks the others. Dropping columns
    // may have emptied further rows, which the count test leaves out.
    for (int32_t i = 0; i < R_; i++) {
      if (rowcnt_[i] > 0) rowpos[i] = nrows++;
    }
    int64_t nz = 0;
    for (int32_t k = 0; k < C_; k++) {
      if (colcnt_[k] <= 0) continue;
      colpos[k] = ncols++;
      for (node *p = colhead_[k]; p != nullptr; p = p->nextcol) nz += p->col >= 0 ? 1 : 0;
    }
    if (nrows == 0 || ncols == 0) return 0;
    workadd(wc_, 4.0 * static_cast<double>(nz + nrows + ncols) * rate());
    // With 300 rows and 500 candidates the kernel is transposed: its 300 columns are LP rows and
    // its 500 rows are candidates. colline and rowline map kernel numbers back and are filled in
    // the same index order as the numbering, which the lookup after the factorization depends on.
    kernel.transposed = nrows < ncols;
    kernel.kc = kernel.transposed ? nrows : ncols;
    kernel.kr = kernel.transposed ? ncols : nrows;
    kernel.beg.reserve(static_cast<size_t>(kernel.kc) + 1);
    kernel.ind.reserve(static_cast<size_t>(nz));
    kernel.val.reserve(static_cast<size_t>(nz));
    kernel.rowcount.assign(static_cast<size_t>(kernel.kr), 0);
    kernel.beg.push_back(0);
    auto addentry = [&](int32_t r, double v) {
      kernel.ind.push_back(r);
      kernel.val.push_back(v);
      kernel.rowcount[r]++;
    };
    if (kernel.transposed) {
      for (int32_t i = 0; i < R_; i++) {
        if (rowpos[i] < 0) continue;
        kernel.colline.push_back(i);
        for (node *p = rowhead_[i]; p != nullptr; p = p->nextrow) {
          if (p->col >= 0 && colpos[p->col] >= 0) addentry(colpos[p->col], p->val);
        }
        kernel.beg.push_back(static_cast<int64_t>(kernel.ind.size()));
      }
      for (int32_t k = 0; k < C_; k++) {
        if (colpos[k] >= 0) kernel.rowline.push_back(k);
      }
    } else {
      for (int32_t k = 0; k < C_; k++) {
        if (colpos[k] < 0) continue;
        kernel.colline.push_back(k);
        for (node *p = colhead_[k]; p != nullptr; p = p->nextcol) {
          if (p->col >= 0 && rowpos[p->row] >= 0) addentry(rowpos[p->row], p->val);
        }
        kernel.beg.push_back(static_cast<int64_t>(kernel.ind.size()));
      }
      for (int32_t i = 0; i < R_; i++) {
        if (rowpos[i] >= 0) kernel.rowline.push_back(i);
      }
    }
    int rc = lpindepkernelorder(env_, &kernel, wc_);
    if (rc != 0) return rc;
    rc = checks();
    if (rc != 0 || stopped_) return rc;
    envvec<int32_t> pivcols{envallocator<int32_t>(env_)}, pivrows{envallocator<int32_t>(env_)};
    rc = lpindepkernellu(w_, env_, kernel, &pivcols, &pivrows, &stopped_, wc_);
    if (rc != 0 || stopped_) return rc;
    for (size_t t = 0; t < pivcols.size(); t++) {
      int32_t cand = kernel.colline[pivcols[t]], row = kernel.rowline[pivrows[t]];
      // In a transposed kernel colline holds LP rows and rowline candidates, so the two are
      // exchanged before marking. Lines without a pivot keep their positive counts, and such rows
      // receive slacks in the end.
      if (kernel.transposed) std::swap(cand, row);
      colcnt_[cand] = PIVOTED;
      rowcnt_[row] = PIVOTED;
      pivots_++;
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

// Guarantees strictly more than need free nodes, so fill-in can take nodes without testing for
// null. It first recycles, then allocates.
int indep::growpool(int64_t need, bool *) {
  if (need < nfree_) return 0;
  // Nodes freed during the steps join the main list once every list that may still reach
  // them is compacted.
  double visited = 0;
  if (free2_ != nullptr) {
    node *tail = free2_;
    while (tail->nextcol != nullptr) tail = tail->nextcol;
    // The secondary list is spliced in while flagged rows may still run through its nodes. That
    // works because splicing changes nextcol alone, and the rows are compacted through nextrow
    // below before any node is reused.
    tail->nextcol = free_;
    free_ = free2_;
    nfree_ += nfree2_;
    free2_ = nullptr;
    nfree2_ = 0;
  }
  for (int32_t j = 0; j < C_; j++) {
    if ((flags_[j] & 2) == 0) continue;
    // Compacting a column hands its dead nodes to the secondary list; move them at once.
    compactcol(j);
    visited += std::max(colcnt_[j], 0);
  }
  for (int32_t i = 0; i < R_; i++) {
    if ((flags_[i] & 1) == 0) continue;
    compactrow(i);
    visited += std::max(rowcnt_[i], 0);
  }
  if (free2_ != nullptr) {
    node *tail = free2_;
    while (tail->nextcol != nullptr) tail = tail->nextcol;
    tail->nextcol = free_;
    free_ = free2_;
    nfree_ += nfree2_;
    free2_ = nullptr;
    nfree2_ = 0;
  }
  workadd(wc_, visited * rate());
  if (need < nfree_) return 0;
  // Twice the need leaves a reserve for coming steps: a need of 12000 with a block size of 10000
  // allocates 24000 nodes.
  const int64_t size = std::max<int64_t>(2 * need, blocksize_);
  node *b = static_cast<node *>(envmalloc(env_, sizeof(node) * static_cast<size_t>(size)));
  if (b == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  blocks_.push_back(b);
  for (int64_t t = 0; t < size; t++) {
    b[t].col = -1;
    b[t].nextcol = free_;
    free_ = &b[t];
  }
  nfree_ += size;
  return 0;
}

// One step: drops a line whose entries are all below tol_, or pivots on the entry with the least
// estimated fill. It expects singletons to be gone, so the search for the shortest column and row
// starts at index 1, meaning two entries.
int indep::markowitz(int64_t k, bool *abandoned) {
  int32_t lc = R_, lr = C_;
  for (int32_t i = 1; i < R_; i++) {
    if (colb_.head[i] >= 0) {
      lc = i;
      break;
    }
  }
  for (int32_t i = 1; i < C_; i++) {
    if (rowb_.head[i] >= 0) {
      lr = i;
      break;
    }
  }
  const int64_t L0 = std::min(lc, lr);
  const int64_t N = std::min<int64_t>(k, std::max<int64_t>(8, L0 / 2));
  // Lower bound on the cost of any pivot: each active column has at least lc + 1 entries and each
  // row at least lr + 1. Once the best cost is down to this bound, looking further cannot improve
  // it.
  const double B = static_cast<double>(lc) * lr;
  double bestcost = static_cast<double>(R_) * C_;
  double bestratio = 0;
  node *best = nullptr;
  int64_t examined = 0;
  int32_t droprowline = -1, dropcolline = -1;
  int64_t L = L0;
  bool done = false;
  for (; L < k && !done; L++) {
    // Columns of count L + 1, then rows.
    for (int side = 0; side < 2 && !done; side++) {
      buckets &bk = side == 0 ? colb_ : rowb_;
      if (L >= static_cast<int64_t>(bk.head.size())) continue;
      const int32_t start = bk.head[L];
      if (start < 0) continue;
      int32_t line = start;
      for (;;) {
        double lmax = 0;
        if (side == 0) {
          compactcol(line);
          for (node *p = colhead_[line]; p != nullptr; p = p->nextcol) {
            lmax = std::max(lmax, std::fabs(p->val));
          }
        } else {
          compactrow(line);
          for (node *p = rowhead_[line]; p != nullptr; p = p->nextrow) {
            lmax = std::max(lmax, std::fabs(p->val));
          }
        }
        if (lmax < tol_) {
          (side == 0 ? dropcolline : droprowline) = line;
          done = true;
          break;
        }
        bool bestin = false;
        if (side == 0) {
          for (node *p = colhead_[line]; p != nullptr; p = p->nextcol) {
            const double cost = static_cast<double>(rowcnt_[p->row] - 1) * L;
            const double a = std::fabs(p->val);
            // Cost is (row count - 1) * (column count - 1), the most fill the pivot can cause: a
            // column of 3 entries and a row of 4 give 6. Equal costs go to the larger share of the
            // line's maximum. The first pivot accepted has passed the u_ test, so a tie that beats
            // its ratio passes as well.
            if ((cost < bestcost && a > u_ * lmax) || (cost == bestcost && a / lmax > bestratio)) {
              best = p;
              bestcost = cost;
              bestratio = a / lmax;
              bestin = true;
            }
          }
        } else {
          for (node *p = rowhead_[line]; p != nullptr; p = p->nextrow) {
            const double cost = static_cast<double>(colcnt_[p->col] - 1) * L;
            const double a = std::fabs(p->val);
            if ((cost < bestcost && a > u_ * lmax) || (cost == bestcost && a / lmax > bestratio)) {
              best = p;
              bestcost = cost;
              bestratio = a / lmax;
              bestin = true;
            }
          }
        }
        examined++;
        const int32_t next = bk.next[line];
        if (examined >= N || B >= bestcost) {
          // The bucket is a ring, so moving its head changes where the next search begins: at this
          // line if it supplied the best pivot, else at the one after it. Lines left unexamined
          // thus get their turn.
          if (best != nullptr && line != bk.prev[start]) bk.head[L] = bestin ? line : next;
          done = true;
          break;
        }
        if (next == start) break;
        line = next;
      }
    }
    if (!done && (examined >= N || B >= bestcost)) done = true;
  }
  workadd(wc_, static_cast<double>(examined) * rate() * static_cast<double>(L) * 10.0);
  if (dropcolline >= 0) {
    colb_.remove(colcnt_[dropcolline] - 1, dropcolline);
    remnz_ -= colcnt_[dropcolline];
    colcnt_[dropcolline] = 0;
    droppedcols_++;
    dropcol(dropcolline);
    steps_++;
    return 0;
  }
  if (droprowline >= 0) {
    rowb_.remove(rowcnt_[droprowline] - 1, droprowline);
    remnz_ -= rowcnt_[droprowline];
    rowcnt_[droprowline] = 0;
    droppedrows_++;
    droprow(droprowline);
    steps_++;
    return 0;
  }
  if (best == nullptr) {
    // Every line in play failed the threshold test against its own largest entry, which
    // cannot happen with u < 1; stop the search.
    *abandoned = true;
    return 0;
  }
  const int32_t r = best->row, kk = best->col;
  const double piv = best->val;
  rowbucketremove(r);
  colbucketremove(kk);
  // Upper bound on new entries. The pool must be filled before the update, as the lists are being
  // rewritten once it has begun.
  const int64_t P = static_cast<int64_t>(rowcnt_[r] - 1) * (colcnt_[kk] - 1);
  int rc = growpool(P, abandoned);
  if (rc != 0) return rc;
  workadd(wc_, static_cast<double>(rowcnt_[r]) * colcnt_[kk] * 20.0 * rate());
  pivots_++;
  avg_ = 0.98 * avg_ + 0.02 * static_cast<double>(rowcnt_[r]) * colcnt_[kk];
  w_->iters = static_cast<double>(pivots_);
  // A running average of row count times column count shows when the elimination gets costly. Past
  // 1e5 the threshold rises to 0.5 for the rest of the run, also in the shared work area.
  if (avg_ > 1e5 && w_->markowitztol < 0.5) {
    w_->markowitztol = 0.5;
    u_ = 0.5;
  }
  // Pivot row and column leave together and share the pivot entry: 4 and 3 entries remove 6. Fill
  // and cancellation adjust the count further on.
  remnz_ -= rowcnt_[r] + colcnt_[kk] - 1;
  best->col = -1;
  flags_[r] |= 1;
  flags_[kk] |= 2;
  compactrow(r);
  compactcol(kk);
  double sr = 0, sc = 0;
  // Lines touched by the pivot leave their buckets while their counts still name the right bucket.
  // Their counts then change freely during the update, and they are filed again at the end of the
  // step.
  for (node *p = colhead_[kk]; p != nullptr; p = p->nextcol) {
    rowbucketremove(p->row);
    sr += rowcnt_[p->row];
  }
  const bool rowalone = rowhead_[r] == nullptr;
  if (!rowalone) {
    for (node *p = rowhead_[r]; p != nullptr; p = p->nextrow) {
      colbucketremove(p->col);
      sc += colcnt_[p->col];
    }
  }
  rowcnt_[r] = colcnt_[kk] = PIVOTED;
  if (!rowalone && colhead_[kk] != nullptr) {
    auto fill = [&](int32_t i, int32_t j, double mult) {
      node *q = free_;
      free_ = q->nextcol;
      nfree_--;
      q->val = mult;
      q->row = i;
      q->col = j;
      q->nextrow = rowhead_[i];
      rowhead_[i] = q;
      q->nextcol = colhead_[j];
      colhead_[j] = q;
      rowcnt_[i]++;
      colcnt_[j]++;
      remnz_++;
    };
    // The update runs over the columns or the rows involved, whichever have fewer entries in
    // total, because each of those lines is scattered in full.
    if (sr >= sc) {
      for (node *rj = rowhead_[r]; rj != nullptr; rj = rj->nextrow) {
        const int32_t j = rj->col;
        compactcol(j);
        for (node *p = colhead_[j]; p != nullptr; p = p->nextcol) scatter_[p->row] = p;
        // Each entry gains ik * f. With pivot 2, pivot-row entry 4 and pivot-column entry 3, f is
        // -2 and an existing 5 becomes 5 - 6 = -1; where no entry exists, -6 is added as fill.
        const double f = -rj->val / piv;
        for (node *ik = colhead_[kk]; ik != nullptr; ik = ik->nextcol) {
          const int32_t i = ik->row;
          const double mult = ik->val * f;
          node *e = scatter_[i];
          if (e != nullptr) {
            e->val += mult;
            if (std::fabs(e->val) < zero_) {
              // A cancelled entry is only marked dead, since both of its lists are in use; the
              // flags have them compacted later.
              e->col = -1;
              rowcnt_[i]--;
              colcnt_[j]--;
              remnz_--;
              flags_[i] |= 1;
              flags_[j] |= 2;
            }
          } else if (std::fabs(mult) >= zero_) {
            fill(i, j, mult);
          }
        }
        for (node *p = colhead_[j]; p != nullptr; p = p->nextcol) {
          if (p->row >= 0) scatter_[p->row] = nullptr;
        }
        for (node *ik = colhead_[kk]; ik != nullptr; ik = ik->nextcol) scatter_[ik->row] = nullptr;
      }
    } else {
      for (node *ik = colhead_[kk]; ik != nullptr; ik = ik->nextcol) {
        const int32_t i = ik->row;
        compactrow(i);
        for (node *p = rowhead_[i]; p != nullptr; p = p->nextrow) scatter_[p->col] = p;
        const double f = -ik->val / piv;
        for (node *rj = rowhead_[r]; rj != nullptr; rj = rj->nextrow) {
          const int32_t j = rj->col;
          const double mult = rj->val * f;
          node *e = scatter_[j];
          if (e != nullptr) {
            e->val += mult;
            if (std::fabs(e->val) < zero_) {
              e->col = -1;
              rowcnt_[i]--;
              colcnt_[j]--;
              remnz_--;
              flags_[i] |= 1;
              flags_[j] |= 2;
            }
          } else if (std::fabs(mult) >= zero_) {
            fill(i, j, mult);
          }
        }
        // Entries that cancelled have lost their column index and are skipped here. Their slots
        // belong to columns of the pivot row, so the second loop clears them.
        for (node *p = rowhead_[i]; p != nullptr; p = p->nextrow) {
          if (p->col >= 0) scatter_[p->col] = nullptr;
        }
        for (node *rj = rowhead_[r]; rj != nullptr; rj = rj->nextrow) scatter_[rj->col] = nullptr;
      }
    }
  }
  // The lines of the pivot row and column lose their pivot entries and return to the buckets.
  for (node *ik = colhead_[kk]; ik != nullptr;) {
    node *next = ik->nextcol;
    const int32_t i = ik->row;
    // A row left with nothing besides its pivot-column entry is now empty and counts as dropped;
    // the others return to the bucket of their new count.
    if (--rowcnt_[i] <= 0) {
      rowcnt_[i] = 0;
      droppedrows_++;
    } else {
      rowb_.append(rowcnt_[i] - 1, i);
    }
    flags_[i] |= 1;
    pushfree2(ik);
    ik = next;
  }
  colhead_[kk] = nullptr;
  for (node *rj = rowhead_[r]; rj != nullptr; rj = rj->nextrow) {
    const int32_t j = rj->col;
    if (--colcnt_[j] <= 0) {
      colcnt_[j] = 0;
      droppedcols_++;
    } else {
      colb_.append(colcnt_[j] - 1, j);
    }
    flags_[j] |= 2;
    rj->col = -1;
  }
  rowhead_[r] = nullptr;
  steps_++;
  return 0;
}

int indep::densephase() {
  // Columns kept: those with a live entry above the tolerance.
  std::vector<int32_t> cols, rows;
  std::vector<int32_t> rowpos(static_cast<size_t>(R_), -1);
  for (int32_t j = 0; j < C_; j++) {
    if (colcnt_[j] <= 0) continue;
    compactcol(j);
    double cmax = 0;
    for (node *p = colhead_[j]; p != nullptr; p = p->nextcol)
      cmax = std::max(cmax, std::fabs(p->val));
    if (cmax > tol_) {
      cols.push_back(j);
      continue;
    }
    // Counts are lowered without touching the buckets, which are no longer used from here on. Rows
    // emptied this way stay out of the dense matrix.
    for (node *p = colhead_[j]; p != nullptr; p = p->nextcol) {
      if (rowcnt_[p->row] > 0) rowcnt_[p->row]--;
    }
    colcnt_[j] = 0;
  }
  for (int32_t i = 0; i < R_; i++) {
    if (rowcnt_[i] > 0) {
      rowpos[i] = static_cast<int32_t>(rows.size());
      rows.push_back(i);
    }
  }
  const int32_t c = static_cast<int32_t>(cols.size());
  const int32_t r = static_cast<int32_t>(rows.size());
  if (c == 0 || r == 0) return 0;
  const bool lapack = req_->numericflag != 0 && tol_ <= 0.1 && r > LAPACKSIZE && c > LAPACKSIZE;
  const int32_t width = lapack ? c + r : c;
  const size_t cells = static_cast<size_t>(r) * static_cast<size_t>(width);
  double *a = static_cast<double *>(envcalloc(env_, cells, sizeof(double)));
  if (a == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t t = 0; t < c; t++) {
    for (node *p = colhead_[cols[t]]; p != nullptr; p = p->nextcol) {
      const int32_t q = rowpos[p->row];
      if (q >= 0) a[static_cast<size_t>(q) * width + t] = p->val;
    }
  }
  // One extra column of size tol_ per row competes with the candidates. If it wins, no candidate
  // entry in that row is larger than the tolerance, and the row is left to its slack.
  if (lapack) {
    for (int32_t i = 0; i < r; i++) a[static_cast<size_t>(i) * width + c + i] = tol_;
  }
  if ((r > LAPACKSIZE || c > LAPACKSIZE) && w_->markowitztol < 0.5) w_->markowitztol = 0.5;
  if (lapack) {
    // The row-major r x width array is the column-major width x r matrix of its transpose:
    // partial pivoting picks a candidate column for every dense row.
    std::vector<int> ipiv(static_cast<size_t>(r));
    std::vector<int32_t> label(static_cast<size_t>(width));
    for (int32_t t = 0; t < c; t++) label[t] = t;
    // Extra columns get negative labels: with c = 1500 and r = 1200 they run from -1200 to -1.
    // Replaying the 1-based row exchanges in order then shows which column was chosen for each
    // dense row.
    for (int32_t i = 0; i < r; i++) label[c + i] = i - r;
    int mm = width, nn = r, lda = width, info = 0;
    dgetrf_(&mm, &nn, a, &lda, ipiv.data(), &info);
    workadd(wc_, static_cast<double>(r) * r * width * rate());
    for (int32_t i = 0; i < r; i++) std::swap(label[i], label[ipiv[i] - 1]);
    for (int32_t i = 0; i < r; i++) {
      if (label[i] < 0) continue;
      w_->iters += 1;
      colcnt_[cols[label[i]]] = PIVOTED;
      rowcnt_[rows[i]] = PIVOTED;
    }
    envfree(env_, a);
    return 0;
  }
  // Complete pivoting with row rejection.
  std::vector<int32_t> rp(static_cast<size_t>(r)), cp(static_cast<size_t>(c));
  for (int32_t i = 0; i < r; i++) rp[i] = i;
  for (int32_t t = 0; t < c; t++) cp[t] = t;
  auto at = [&](int32_t i, int32_t t) -> double & { return a[static_cast<size_t>(i) * width + t]; };
  int32_t pr = 0, pc = 0;  // processed rows, pivoted columns
  int64_t processed = 0;
  while (pr < r) {
    if (processed % DENSECHECKS == 0) {
      int rc = checks();
      if (rc != 0 || stopped_) {
        envfree(env_, a);
        return rc;
      }
    }
    workadd(wc_, static_cast<double>(std::max(0, c - pc)) * (r - pr) * rate());
    int32_t pivrow = -1;
    double pivmax = 0;
    for (int32_t s = pr; s < r; s++) {
      double mx = 0;
      for (int32_t t = pc; t < c; t++) mx = std::max(mx, std::fabs(at(rp[s], cp[t])));
      if (mx < tol_) {
        // A row without an entry of at least tol_ is moved to the finished part and gets no more
        // updates. The row it trades places with was scanned before and may be the best one so
        // far, so pivrow follows it to its new position. When all columns are used up, each
        // remaining row is rejected this way and the loop ends.
        std::swap(rp[s], rp[pr]);
        if (pivrow == pr) pivrow = s;
        pr++;
        processed++;
        continue;
      }
      if (mx > pivmax) {
        pivmax = mx;
        pivrow = s;
      }
    }
    if (pivrow < 0) break;
    w_->iters += 1;
    int32_t pivcol = pc;
    for (int32_t t = pc; t < c; t++) {
      // Takes the first column practically equal to the maximum, so that near ties are settled by
      // position and not by rounding noise.
      if (std::fabs(at(rp[pivrow], cp[t])) > 0.9999999999 * pivmax) {
        pivcol = t;
        break;
      }
    }
    std::swap(rp[pivrow], rp[pr]);
    std::swap(cp[pivcol], cp[pc]);
    const int32_t prow = rp[pr];
    colcnt_[cols[cp[pc]]] = PIVOTED;
    rowcnt_[rows[prow]] = PIVOTED;
    const double pv = at(prow, cp[pc]);
    for (int32_t s = pr + 1; s < r; s++) {
      const double e = at(rp[s], cp[pc]);
      if (std::fabs(e) < 1e-13) continue;
      const double f = e / pv;
      for (int32_t t = pc; t < c; t++) at(rp[s], cp[t]) -= f * at(prow, cp[t]);
    }
    pr++;
    pc++;
    processed++;
  }
  envfree(env_, a);
  return 0;
}

void indep::finish() {
  std::vector<int32_t> candresult(static_cast<size_t>(std::max(C_, 1)));
  std::vector<int32_t> rowresult(static_cast<size_t>(std::max(R_, 1)));
  int32_t dropped = 0;
  for (int32_t k = 0; k < C_; k++) {
    candresult[k] = colcnt_[k] == PIVOTED ? -1 : std::max(colcnt_[k], 0);
    if (colcnt_[k] == 0) dropped++;
  }
  for (int32_t i = 0; i < R_; i++)
    rowresult[i] = rowcnt_[i] == PIVOTED ? -1 : std::max(rowcnt_[i], 0);
  if (dropped > 0) logdebug(env_, "%d Columns dropped for crossover initial basis\n", dropped);
  xoinstallbasis(req_, rowresult.data(), candresult.data());
}

int indep::run() {
  int rc = build();
  if (rc != 0) return rc;
  bool firstpass = true;
  bool abandoned = false;
  // Ends with a basis when no row or no column is left, after the kernel or dense phase, or when
  // the pivot search gives up. Lines not resolved by then are handled by finish().
  for (;;) {
    if (steps_ % CHECKSTEPS == 0) {
      rc = checks();
      if (rc != 0 || stopped_) return rc;
    }
    singletons();
    const int64_t remcols = C_ - pivots_ - droppedcols_;
    const int64_t remrows = R_ - pivots_ - droppedrows_;
    const int64_t k = std::min(remcols, remrows);
    if (k <= 0) {
      // Strategy 2 takes the kernel path even with nothing left.
      if (firstpass && req_->lumethod == 2) firstpass = false;
      break;
    }
    if (firstpass) {
      firstpass = false;
      const int32_t lm = req_->lumethod;
      // lumethod 1 or 2 forces the kernel path. With -1 it needs at least 1000 possible pivots and
      // a density of at most 0.2: for 2000 rows and 3000 columns, up to 1.2 million entries. The
      // choice is made once, after the first singleton phase.
      if (lm == 1 || lm == 2 ||
          (lm == -1 && k >= 1000 &&
           static_cast<double>(remnz_) <= 0.2 * static_cast<double>(remrows) * remcols)) {
        rc = kernelpath();
        if (rc != 0 || stopped_) return rc;
        break;
      }
      req_->lumethod = 0;
    }
    // Fill can raise the density later, so this is tested before each Markowitz step: 100 rows by
    // 200 columns turn dense above 6000 entries.
    if (k >= 51 && static_cast<double>(remnz_) > 0.3 * static_cast<double>(remrows) * remcols) {
      rc = densephase();
      if (rc != 0 || stopped_) return rc;
      break;
    }
    rc = markowitz(k, &abandoned);
    if (rc != 0) return rc;
    if (abandoned) break;
  }
  if (firstpass) req_->lumethod = 0;
  finish();
  return 0;
}

}  // namespace

// Returns nonzero only for an error from the callback. A limit is reported through stopped and the
// status with return value 0, so callers must test both.
int lpindepchecks(spxwork *work, ZLVenv *env, workctr *wc, bool *stopped) {
  int rc = xocallback(work, wc);
  if (rc != 0) return rc;
  const int r = limitcheck(env, wc);
  if (r != 0) {
    work->status = r;
    *stopped = true;
    return 0;
  }
  if (wc->work > env->par[P_ZELV_PAR_VTIMELIMIT].d) {
    work->status = ZLV_TIME_LIMIT;
    *stopped = true;
    return 0;
  }
  spxlogline(work, 2, 0, wc, work->iterbase + work->iters, 0.0, 0.0, 0.0);
  return 0;
}

int lpindepbasis(xobasisreq *req, ZLVenv *env, workctr *wc) {
  indep engine(req, env, wc);
  return engine.run();
}

// Gives each basic variable its position in the basis head, and vstat the same position. Pivoted
// candidates come first, then slacks of uncovered rows, which makes m entries provided as many
// rows as candidates are marked pivoted. With n = 5, m = 3, candidates 4 and 1 pivoted and row 2
// uncovered, the head is 4, 1, 7.
void xoinstallbasis(xobasisreq *req, const int32_t *rowresult, const int32_t *candresult) {
  spxwork *w = req->swork;
  int32_t *head = w->quad != 0 ? xobasishead<long double>(w) : xobasishead<double>(w);
  int32_t p = 0;
  for (int32_t k = 0; k < req->ncands; k++) {
    if (candresult[k] >= 0) continue;
    const int32_t v = req->cands[k];
    w->vstat[v] = p;
    head[p++] = v;
  }
  for (int32_t i = 0; i < w->m; i++) {
    if (rowresult[i] < 0) continue;
    const int32_t v = w->n + i;
    w->vstat[v] = p;
    head[p++] = v;
  }
  w->request = 10;
}

}  // namespace zelvon
