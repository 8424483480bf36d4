// Aggregation sparsify: a pattern of at least 20 coefficients that repeats across rows up to a
// scale factor becomes one new continuous column y with the defining row sum w_c x_c - y = 0;
// every row holding the pattern keeps one entry of y in its place. Rows reduced to one or two
// entries go to the singleton-row reduction and to the doubleton substitution. The new column and
// row live only in the working model: no record is pushed, so the pass runs in primal-only mode.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mipsparsify/mspgate.h"
#include "presolve/mipsparsify/premipsparsify.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Replaces repeated coefficient patterns in stages. collect splits each long candidate row by
// coefficient sign and column type, normalises the classes that are long enough and looks them up
// in a hash table whose keys index prepatstore. run then groups the occurrences by pattern and
// selects the patterns worth replacing, before any row is changed. After that it appends the new
// columns and rows, lets replace rewrite one pattern at a time, and ends with the purge and the
// closing pass. rowscale_ tells replace which rows hold the current pattern, so it must be all
// zero between calls.
template <class T>
using evec = std::vector<T, envallocator<T>>;

constexpr int64_t MAXNNZ = 2000000000;
constexpr int32_t MINLEN = 20;       // rows and classes shorter than this hold no pattern
constexpr double MINCOEF = 0.001;    // smaller entries belong to no class
constexpr double SAMEVALUE = 1e-10;  // pattern values that agree
constexpr double HASHSCALE = 1e6;    // values are hashed rounded to this resolution
constexpr double HASHCLAMP = 4611686018427387904.0;  // 2^62
// Bounds of at least this magnitude count as infinite; it is also the value stored for an
// unbounded side of y.
constexpr double BOUNDINF = 1e30;
constexpr double NOSCALE = 1e100;
// Signs of the six coefficient classes: (negative) + 2 (integer) + 4 (continuous).
constexpr double CLASSSIGN[6] = {1, -1, 1, -1, 1, -1};

// The patterns of one call: entries sorted by column and normalised (positive, smallest 1).
struct prepatstore {
  hashtab *table = nullptr;
  evec<int64_t> starts;
  evec<int32_t> cols;
  evec<double> vals;
  evec<int32_t> repeats;  // occurrences found after the first
  const int32_t *probecols = nullptr;
  const double *probevals = nullptr;
  int32_t probelen = 0;
  explicit prepatstore(const envallocator<char> &a) : starts(a), cols(a), vals(a), repeats(a) {}
};

// A negative key stands for the probe and any other key for a stored pattern, which lets the hash
// and compare callbacks handle both alike. The returned pointers into the store go stale once cols
// or vals grows.
void patentries(const prepatstore *s, int32_t key, const int32_t **cols, const double **vals,
                int32_t *len) {
  if (key < 0) {
    *cols = s->probecols;
    *vals = s->probevals;
    *len = s->probelen;
    return;
  }
  const int64_t b = s->starts[static_cast<size_t>(key)];
  *cols = s->cols.data() + b;
  *vals = s->vals.data() + b;
  *len = static_cast<int32_t>(s->starts[static_cast<size_t>(key) + 1] - b);
}

int32_t prepathash(void *data, int32_t key, const void *) {
  const auto *s = static_cast<const prepatstore *>(data);
  const int32_t *cols = nullptr;
  const double *vals = nullptr;
  int32_t len = 0;
  patentries(s, key, &cols, &vals, &len);
  uint32_t h = 0;
  for (int32_t k = 0; k < len; ++k) {
    // Rounds to the nearest multiple of 1e-6, so 1.5 becomes 1500000. The clamp keeps the value
    // inside the int64 range, outside which the cast below would be undefined.
    const double v = std::clamp(std::floor(vals[k] * HASHSCALE + 0.5), -HASHCLAMP, HASHCLAMP);
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
    h = (h * 31u + static_cast<uint32_t>(cols[k])) * 31u + low;
  }
  return static_cast<int32_t>(h);
}

// Returns 0 for a match and 1 otherwise, with no ordering implied. Comparing position by position
// works because both sides are sorted by column; columns must be identical, values only agree
// within SAMEVALUE.
int32_t prepatcmp(void *data, int32_t key1, int32_t key2, const void *) {
  const auto *s = static_cast<const prepatstore *>(data);
  const int32_t *c1 = nullptr;
  const double *v1 = nullptr;
  int32_t n1 = 0;
  const int32_t *c2 = nullptr;
  const double *v2 = nullptr;
  int32_t n2 = 0;
  patentries(s, key1, &c1, &v1, &n1);
  patentries(s, key2, &c2, &v2, &n2);
  if (n1 != n2) return 1;
  for (int32_t k = 0; k < n1; ++k) {
    if (c1[k] != c2[k] || std::fabs(v1[k] - v2[k]) > SAMEVALUE) return 1;
  }
  return 0;
}

void prepatstorefree(ZLVenv *env, prepatstore *s) {
  if (s->table != nullptr) hashtabfree(env, &s->table);
}

// An occurrence of a pattern in a candidate row.
struct patocc {
  int32_t pat;
  int32_t row;
  // Row coefficient = scale * pattern value. It carries the sign of the class and is never 0,
  // since only entries above MINCOEF in magnitude are classed.
  double scale;
};

class aggrsparsify {
 public:
  aggrsparsify(ZLVenv *env, prewmodel *w, stopwatch *watch)
      : env_(env),
        w_(w),
        gate_(env, w, watch),
        a_(env),
        store_(a_),
        occ_(a_),
        rowscale_(a_),
        selected_(a_),
        changed_(a_),
        rowmark_(a_) {}
  // Frees the table on every way out of run, including error returns and a bad_alloc; the table
  // pointer is still null if run never created it.
  ~aggrsparsify() { prepatstorefree(env_, &store_); }

  int run();

 private:
  int collect(const int32_t *list, int32_t count, bool *repeated);
  int replace(int32_t pat, int32_t y, int32_t q, const evec<patocc> &occs);

  ZLVenv *env_;
  prewmodel *w_;
  mspgate gate_;
  // Declared ahead of the containers because members are initialised in declaration order and the
  // containers are built from it.
  envallocator<char> a_;
  prepatstore store_;
  evec<patocc> occ_;        // in candidate-row order, by class within a row
  evec<double> rowscale_;   // per row: the scale of the pattern being replaced, 0 elsewhere
  evec<uint8_t> selected_;  // per pattern
  evec<int32_t> changed_;   // rows whose length changed
  evec<uint8_t> rowmark_;   // per row: listed in changed_
};

// Fills store_ and occ_ from the candidate rows and sets *repeated once some pattern is seen a
// second time. The classes of a row share no column, so one row yields at most six occurrences,
// all of different patterns. The model's rows are only read here.
int aggrsparsify::collect(const int32_t *list, int32_t count, bool *repeated) {
  evec<int32_t> cls[6] = {evec<int32_t>(a_), evec<int32_t>(a_), evec<int32_t>(a_),
                          evec<int32_t>(a_), evec<int32_t>(a_), evec<int32_t>(a_)};
  evec<double> clv[6] = {evec<double>(a_), evec<double>(a_), evec<double>(a_),
                         evec<double>(a_), evec<double>(a_), evec<double>(a_)};
  evec<int32_t> pcols(a_);
  evec<double> pvals(a_);
  evec<int32_t> order(a_);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = list != nullptr ? list[k] : k;
    prework(w_, 2.0);
    if (r < 0 || r >= w_->nrows || w_->rowcnt[r] < MINLEN) continue;
    for (auto &c : cls) c.clear();
    for (auto &v : clv) v.clear();
    int64_t len = 0;
    for (const prenode *e = w_->rowhead[r]; e != nullptr; e = e->nextinrow) {
      ++len;
      // Deleted entries stay linked with a negative column and must be skipped. Tiny entries are
      // left out of the classes but remain in the row, so they later count as uncovered.
      if (e->col < 0 || std::fabs(e->coef) <= MINCOEF) continue;
      const char t = w_->coltype != nullptr ? w_->coltype[e->col] : 'C';
      // For example, coefficient -3 on an 'I' column gives 1 + 2 = class 3, and +3 on a 'C' column
      // gives class 4. Without type data every column counts as continuous.
      const int c = (e->coef < 0 ? 1 : 0) + (t == 'C' ? 4 : t == 'I' ? 2 : 0);
      cls[c].push_back(e->col);
      clv[c].push_back(e->coef);
    }
    prework(w_, 9.0 * static_cast<double>(len));
    for (int c = 0; c < 6; ++c) {
      const size_t n = cls[c].size();
      if (n < static_cast<size_t>(MINLEN)) continue;
      double m = NOSCALE;
      for (const double v : clv[c]) m = std::min(m, std::fabs(v));
      // Dividing by the signed minimum makes rows that differ by a factor, even a negative one,
      // produce the same pattern: -2, -4, -6 has scale -2 and becomes 1, 2, 3.
      const double scale = CLASSSIGN[c] * m;
      const double inv = 1.0 / scale;
      order.resize(n);
      for (size_t t = 0; t < n; ++t) order[t] = static_cast<int32_t>(t);
      // Rows may link the same columns in different orders; sorting gives equal patterns one
      // common form for hashing and comparing.
      std::sort(order.begin(), order.end(),
                [&](int32_t x, int32_t y) { return cls[c][x] < cls[c][y]; });
      pcols.resize(n);
      pvals.resize(n);
      for (size_t t = 0; t < n; ++t) {
        pcols[t] = cls[c][static_cast<size_t>(order[t])];
        pvals[t] = clv[c][static_cast<size_t>(order[t])] * inv;
      }
      prework(w_, static_cast<double>(n));
      store_.probecols = pcols.data();
      store_.probevals = pvals.data();
      store_.probelen = static_cast<int32_t>(n);
      // Key -1 makes the callbacks read the probe fields set just above.
      int32_t pat = hashtabfind(store_.table, -1, nullptr);
      if (pat == HASHTAB_NOTFOUND) {
        // The new key is the next free index. Its entries and end offset must be stored before the
        // insertion, because the hash callback reads the pattern through the key.
        pat = static_cast<int32_t>(store_.repeats.size());
        store_.cols.insert(store_.cols.end(), pcols.begin(), pcols.end());
        store_.vals.insert(store_.vals.end(), pvals.begin(), pvals.end());
        store_.starts.push_back(static_cast<int64_t>(store_.cols.size()));
        store_.repeats.push_back(0);
        const int rc = hashtabinsert(env_, store_.table, pat);
        if (rc != 0) return rc;
        prework(w_, 2.0 * static_cast<double>(n) + 5.0);
      } else {
        ++store_.repeats[static_cast<size_t>(pat)];
        *repeated = true;
      }
      occ_.push_back(patocc{pat, r, scale});
    }
  }
  return 0;
}

// Rewrites the given occurrences of one pattern to use column y and builds the defining row q.
// Both must already exist and be empty. Each occurrence row loses len - 1 entries: one node is
// reused for y and the others are marked deleted.
int aggrsparsify::replace(int32_t pat, int32_t y, int32_t q, const evec<patocc> &occs) {
  const int64_t b = store_.starts[static_cast<size_t>(pat)];
  const int32_t len = static_cast<int32_t>(store_.starts[static_cast<size_t>(pat) + 1] - b);
  const int32_t *pc = store_.cols.data() + b;
  const double *pv = store_.vals.data() + b;
  double smin = NOSCALE;
  for (const patocc &o : occs) {
    rowscale_[static_cast<size_t>(o.row)] = o.scale;
    // The smallest scale goes into the defining row, so y's coefficients are at least 1 in
    // magnitude. With scales 2 and -6, smin is 2, the defining row holds twice the pattern, and
    // the rows get 1 and -3 on y.
    smin = std::min(smin, std::fabs(o.scale));
  }
  prework(w_, 3.0 * static_cast<double>(occs.size()));
  // c*: the pattern's shortest column; its entries in the occurrence rows move to y.
  int32_t cstar = pc[0];
  for (int32_t k = 1; k < len; ++k) {
    if (w_->colcnt[pc[k]] < w_->colcnt[cstar]) cstar = pc[k];
  }
  prework(w_, 2.0 * len);
  // Walks by link address so that a node can be taken out of the middle of the chain. After a
  // removal *link is already the successor, so link advances only past nodes that stay. The node
  // keeps its place in its row's chain, which is why rowcnt does not change here.
  prenode **link = &w_->colhead[cstar];
  while (*link != nullptr) {
    prenode *e = *link;
    if (e->col >= 0 && rowscale_[static_cast<size_t>(e->row)] != 0.0) {
      *link = e->nextincol;
      e->col = y;
      e->coef = rowscale_[static_cast<size_t>(e->row)] / smin;
      e->nextincol = w_->colhead[y];
      w_->colhead[y] = e;
      --w_->colcnt[cstar];
      ++w_->colcnt[y];
      prework(w_, 5.0);
    } else {
      link = &e->nextincol;
    }
  }
  // The other columns leave the occurrence rows.
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = pc[k];
    if (j == cstar) continue;
    for (prenode *e = w_->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0 || rowscale_[static_cast<size_t>(e->row)] == 0.0) continue;
      // The node is only marked; it stays linked in its row and column until the purge in run, so
      // walks in between have to test for a negative column.
      e->col = -1;
      e->coef = 0.0;
      --w_->colcnt[j];
      --w_->rowcnt[e->row];
      prework(w_, 4.0);
    }
  }
  for (const patocc &o : occs) {
    // Clearing the scale keeps the next pattern's call from taking this row for one of its
    // occurrences. rowmark_ is not cleared, so a row hit by several patterns is listed in changed_
    // once.
    rowscale_[static_cast<size_t>(o.row)] = 0.0;
    if (w_->chgq != nullptr) premarkrow(w_->chgq, o.row);
    if (rowmark_[static_cast<size_t>(o.row)] == 0) {
      rowmark_[static_cast<size_t>(o.row)] = 1;
      changed_.push_back(o.row);
    }
  }
  // The defining row: sum of w_c x_c - y = 0, with y's range from its columns' bounds.
  double lo = 0.0;
  double hi = 0.0;
  bool loinf = false;
  bool hiinf = false;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = pc[k];
    const double wc = pv[k] * smin;
    const int rc = preaddnz(env_, w_, q, j, nullptr, wc);
    if (rc != 0) return rc;
    const double l = wc > 0 ? w_->lb[j] : w_->ub[j];
    const double u = wc > 0 ? w_->ub[j] : w_->lb[j];
    if (std::fabs(l) >= BOUNDINF) {
      loinf = true;
    } else {
      lo = preaddmin(lo, wc * l);
    }
    if (std::fabs(u) >= BOUNDINF) {
      hiinf = true;
    } else {
      hi = preaddmax(hi, wc * u);
    }
    if (w_->chgq != nullptr) premarkcol(w_->chgq, j);
  }
  prework(w_, 14.0 * len);
  const int rc = preaddnz(env_, w_, q, y, nullptr, -1.0);
  if (rc != 0) return rc;
  w_->sense[q] = '=';
  w_->rhs[q] = 0.0;
  w_->lb[y] = loinf ? -BOUNDINF : std::max(lo, -BOUNDINF);
  w_->ub[y] = hiinf ? BOUNDINF : std::min(hi, BOUNDINF);
  if (w_->coltype != nullptr) w_->coltype[y] = 'C';
  // A zero cost leaves the objective as it was.
  w_->obj[y] = 0.0;
  if (w_->chgq != nullptr) {
    premarkrow(w_->chgq, q);
    premarkcol(w_->chgq, y);
  }
  // Comes after y's bounds are set, since row activities depend on them.
  prerowact(w_, env_, 1, &q);
  evec<int32_t> rows(a_);
  for (const patocc &o : occs) rows.push_back(o.row);
  prerowact(w_, env_, static_cast<int32_t>(rows.size()), rows.data());
  return 0;
}

int aggrsparsify::run() {
  const parslot *par = env_->par;
  const int32_t fill = par[P_AggFill].i;
  // The saving must exceed at least 49 entries, whatever smaller value the parameter has.
  const double threshold = fill >= 50 ? fill : 49;
  int32_t count = 0;
  const int32_t *list = nullptr;
  if (w_->chgq != nullptr) preqrows2(w_->chgq, w_, &count, &list);
  if (list == nullptr) count = w_->nrows;
  // The queue's list is copied: marking rows changed may refill it.
  evec<int32_t> cand(a_);
  cand.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) cand[static_cast<size_t>(k)] = list != nullptr ? list[k] : k;
  const auto cap = static_cast<int32_t>(std::min<int64_t>(w_->nrows, 1024));
  // A pattern has at least 20 entries, so there can be no more than nnz / 20 of them; the bucket
  // count is sized to that.
  const auto buckets =
      static_cast<uint32_t>(std::max(nextprime(static_cast<int32_t>(w_->nnz / 20)), 3));
  int rc = hashtabcreate(env_, &store_.table, cap, buckets, &store_, prepathash, prepatcmp);
  if (rc != 0) return rc;
  store_.starts.push_back(0);
  bool repeated = false;
  rc = collect(cand.data(), count, &repeated);
  if (rc != 0) return rc;
  if (!repeated || gate_.spent()) return 0;
  // Occurrence lists, by pattern, in candidate order.
  const size_t npat = store_.repeats.size();
  evec<int64_t> occbeg(npat + 1, 0, a_);
  // Counting sort: counts go in one slot late, so the prefix sums turn them into start offsets.
  // Occurrences of patterns 0, 1, 0 give occbeg 0, 2, 3.
  for (const patocc &o : occ_) ++occbeg[static_cast<size_t>(o.pat) + 1];
  for (size_t p = 0; p < npat; ++p) occbeg[p + 1] += occbeg[p];
  evec<patocc> byp(occ_.size(), patocc{}, a_);
  {
    evec<int64_t> at(occbeg.begin(), occbeg.end() - 1, a_);
    for (const patocc &o : occ_) byp[static_cast<size_t>(at[static_cast<size_t>(o.pat)]++)] = o;
  }
  auto patlen = [&](int32_t p) {
    return static_cast<int32_t>(store_.starts[static_cast<size_t>(p) + 1] -
                                store_.starts[static_cast<size_t>(p)]);
  };
  auto occcount = [&](int32_t p) {
    return occbeg[static_cast<size_t>(p) + 1] - occbeg[static_cast<size_t>(p)];
  };
  // Selection: rows whose one to two (three for an equality) patterns all save enough and
  // together cover the row.
  selected_.assign(npat, 0);
  bool any = false;
  // collect appends a row's occurrences together, so each run of equal row numbers is one row.
  for (size_t k = 0; k < occ_.size();) {
    const int32_t r = occ_[k].row;
    size_t e = k;
    while (e < occ_.size() && occ_[e].row == r) ++e;
    const auto np = static_cast<int32_t>(e - k);
    const bool eq = w_->sense[r] == '=';
    prework(w_, 3.0 + 4.0 * np);
    if (np >= 1 && np <= (eq ? 3 : 2)) {
      bool pass = true;
      int64_t cover = 0;
      for (size_t t = k; t < e && pass; ++t) {
        const int32_t p = occ_[t].pat;
        const int64_t occ = occcount(p);
        const int32_t len = patlen(p);
        // Each occurrence trades len entries for one, and the defining row costs len + 1. With len
        // 20, four occurrences save 76 - 21 = 55 and pass the lowest threshold; three save 57 - 21
        // = 36 and fail.
        const double saving = static_cast<double>(len - 1) * static_cast<double>(occ) - len - 1;
        pass = occ >= 2 && saving > threshold;
        cover += len;
      }
      // An equality with one or two patterns may keep one entry outside them. With two patterns of
      // 20, an equality of 41 entries passes (40 >= 40) but an inequality of 41 does not.
      const int32_t need = eq && np < 3 ? w_->rowcnt[r] - 1 : w_->rowcnt[r];
      if (pass && cover >= need) {
        // One qualifying row is enough to select its patterns; they are then replaced in all their
        // occurrences, including rows that failed this test themselves.
        for (size_t t = k; t < e; ++t) selected_[static_cast<size_t>(occ_[t].pat)] = 1;
      }
    }
    k = e;
  }
  // A pattern that is the whole of every row it occurs in stays: those rows are parallel.
  for (size_t p = 0; p < npat; ++p) {
    if (selected_[p] == 0) continue;
    bool whole = true;
    for (int64_t t = occbeg[p]; t < occbeg[p + 1] && whole; ++t) {
      whole = w_->rowcnt[byp[static_cast<size_t>(t)].row] <= patlen(static_cast<int32_t>(p));
    }
    prework(w_, 2.0 * static_cast<double>(occcount(static_cast<int32_t>(p))));
    if (whole) selected_[p] = 0;
    any = any || selected_[p] != 0;
  }
  if (!any || gate_.spent()) return 0;
  int32_t nsel = 0;
  for (size_t p = 0; p < npat; ++p) nsel += selected_[p];
  const int32_t y0 = w_->ncols;
  const int32_t q0 = w_->nrows;
  rc = preaddcols(env_, w_, nsel);
  if (rc == 0) rc = preaddrows(env_, w_, nsel);
  if (rc != 0) return rc;
  // Sized after preaddrows, so that the new defining rows, which replace meets when it walks the
  // columns, have a slot too, holding 0.
  rowscale_.assign(static_cast<size_t>(w_->nrows), 0.0);
  rowmark_.assign(static_cast<size_t>(w_->nrows), 0);
  int32_t k = 0;
  bool stop = false;
  // k hands out the appended columns and rows in step with the selected patterns. The limits are
  // checked between patterns, so a stop never leaves a replacement half done.
  for (size_t p = 0; p < npat && rc == 0 && !stop; ++p) {
    if (selected_[p] == 0) continue;
    evec<patocc> occs(byp.begin() + occbeg[p], byp.begin() + occbeg[p + 1], a_);
    rc = replace(static_cast<int32_t>(p), y0 + k, q0 + k, occs);
    ++k;
    prework(w_, 6.0);
    if (rc == 0) rc = gate_.check(&stop);
  }
  if (rc != 0) return rc;
  prepurgenodes(w_, 1);
  return mspclose(env_, w_, changed_, par[P_Aggregate].i != 0);
}

}  // namespace

int presparsifyaggr(ZLVenv *env, prewmodel *w, stopwatch *watch) {
  // Returning 0 here means nothing was done. Full-record models are refused because no record is
  // pushed for the new column and row.
  if (precsrmatrix(w) || w->fullmode != 0 || w->nnz > MAXNNZ || w->nrows == 0) return 0;
  aggrsparsify run(env, w, watch);
  try {
    return run.run();
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
