// Common signed sub-sums: a group of at least three columns that occurs in many rows as
// x (s_1 x_1 + ... + s_L x_L), one magnitude and one sign pattern, becomes one new continuous
// column z with the defining row z = sum s_i x_i; every occurrence keeps the single entry x z.
// Patterns are seeded from the core of the matrix (rows longer than 32 and columns longer than 3
// once shorter lines are peeled away) and then extended to every row reached through the
// pattern's rarest column. The new column and row live only in the working model: no record is
// pushed, so the pass runs in primal-only mode.
#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mipsparsify/mspgate.h"
#include "presolve/mipsparsify/premipsparsify.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <class T>
using evec = std::vector<T, envallocator<T>>;

// Both caps lie below the largest int32_t (2147483647), so positions in the pattern, occurrence
// and pair arrays can be held and chained as int32_t.
constexpr int64_t MAXCOUNT = 2000000000;
constexpr int64_t MAXPATTERNS = 1999999999;
constexpr int32_t PEELCOL = 3;     // columns with at most this many remaining entries are peeled
constexpr int32_t PEELROW = 32;    // rows likewise
// An absolute tolerance, not a relative one: 1000 and 1000.000001 are different magnitudes.
constexpr double SAMEMAG = 1e-13;  // magnitudes of one run, and of a pair
constexpr double MINMAG = 1e-7;    // smaller magnitudes never seed or extend a pattern
constexpr double BOUNDINF = 1e30;
constexpr double MINSAVING = 48;
constexpr int64_t MINOCC = 3;
constexpr double KEEPSHARE = 0.2;       // candidates kept, as a share of the rows
constexpr double EXTENDSHARE = 0.1125;  // extension stops below this share of the best savings
constexpr double SUBSTSHARE = 0.125;    // substitution likewise
constexpr int32_t MAXSUBST = 512;       // substituted patterns: at least this many may be taken
constexpr double SUBSTROWS = 0.1;       // or this share of the rows with three entries or more
constexpr int32_t EXTENDROW = 8192;     // extension rows may be this long (or 10 L)

// Flat arrays addressed by index, since growing a vector moves its data. Both hash tables store
// only such indices and get the address of this struct as callback data, so the store must stay in
// place while either table exists.
struct pressumstore {
  // Patterns: columns and sign bytes, pattern p at start[p] .. start[p + 1] - 1.
  evec<int32_t> cols;
  evec<int8_t> signs;
  evec<int64_t> start;
  evec<int32_t> count;  // occurrences per pattern
  // Each pattern's occurrences form a linked list through next, newest first.
  evec<int32_t> head;   // first occurrence, -1 for none
  // Occurrences: multiplier, next occurrence of the same pattern, row.
  evec<double> mult;
  evec<int32_t> next;
  evec<int32_t> row;
  // The (magnitude, row) pairs already taken.
  evec<double> pairmag;
  evec<int32_t> pairrow;
  hashtab *pattab = nullptr;
  hashtab *pairtab = nullptr;
  // Probe of a lookup (key -1).
  const int32_t *probecols = nullptr;
  const int8_t *probesigns = nullptr;
  int32_t probelen = 0;
  double probemag = 0.0;
  int32_t proberow = 0;
  // Effort counted inside the hash callbacks, which have no access to the working model;
  // limitpoint later charges it there and resets it.
  double work = 0.0;
  explicit pressumstore(const envallocator<char> &a)
      : cols(a),
        signs(a),
        start(a),
        count(a),
        head(a),
        mult(a),
        next(a),
        row(a),
        pairmag(a),
        pairrow(a) {}
  int32_t npatterns() const { return static_cast<int32_t>(count.size()); }
  int32_t len(int32_t p) const {
    return static_cast<int32_t>(start[static_cast<size_t>(p) + 1] - start[static_cast<size_t>(p)]);
  }
};

// Resolves a table key to a pattern. A negative key stands for the probe, so a pattern can be
// looked up before it is stored. The pointers for a stored key hold only until cols or signs
// grows.
void patternof(const pressumstore *s, int32_t key, const int32_t **c, const int8_t **g,
               int32_t *n) {
  if (key < 0) {
    *c = s->probecols;
    *g = s->probesigns;
    *n = s->probelen;
    return;
  }
  const int64_t b = s->start[static_cast<size_t>(key)];
  *c = s->cols.data() + b;
  *g = s->signs.data() + b;
  *n = s->len(key);
}

int32_t pressumhash(void *data, int32_t key, const void *) {
  auto *s = static_cast<pressumstore *>(data);
  const int32_t *c = nullptr;
  const int8_t *g = nullptr;
  int32_t n = 0;
  patternof(s, key, &c, &g, &n);
  uint32_t h = 0;
  for (int32_t k = 0; k < n; ++k) {
    // Unsigned arithmetic wraps by definition. The factor 7 makes the hash depend on position,
    // which works because add sorts the columns first. Column 0 with a plus sign as the first term
    // gives 2^20 - 1.
    h = 7u * h + ~static_cast<uint32_t>(c[k]) + (g[k] > 0 ? (1u << 20) : (1u << 10));
  }
  s->work += 2.0 * n;
  return static_cast<int32_t>(h);
}

int32_t pressumcmp(void *data, int32_t key1, int32_t key2, const void *) {
  auto *s = static_cast<pressumstore *>(data);
  const int32_t *c1 = nullptr;
  const int8_t *g1 = nullptr;
  int32_t n1 = 0;
  const int32_t *c2 = nullptr;
  const int8_t *g2 = nullptr;
  int32_t n2 = 0;
  patternof(s, key1, &c1, &g1, &n1);
  patternof(s, key2, &c2, &g2, &n2);
  // A shorter pattern that is a prefix of a longer one counts as different, so patterns match only
  // as whole runs.
  if (n1 != n2) return 1;
  for (int32_t k = 0; k < n1; ++k) {
    s->work += 2.0;
    if (c1[k] != c2[k] || g1[k] != g2[k]) return 1;
  }
  return 0;
}

void pairof(const pressumstore *s, int32_t key, double *mag, int32_t *row) {
  if (key < 0) {
    *mag = s->probemag;
    *row = s->proberow;
  } else {
    *mag = s->pairmag[static_cast<size_t>(key)];
    *row = s->pairrow[static_cast<size_t>(key)];
  }
}

int32_t pressumpairhash(void *data, int32_t key, const void *) {
  auto *s = static_cast<pressumstore *>(data);
  double mag = 0.0;
  int32_t row = 0;
  pairof(s, key, &mag, &row);
  int e = 0;
  const double m = std::frexp(mag, &e);
  // Below 0.5 the scale shrinks with the exponent, so the grid stays absolute like the comparison:
  // 0.25 is 0.5 * 2^-1 and gives 2^28. From 0.5 upwards the exponent is ignored, so 1, 2 and 4 in
  // one row all give 2^29 and pressumpaircmp has to tell them apart.
  const double h = std::floor((m + 1e-14) * std::ldexp(1.0, 30 + std::min(e, 0)));
  s->work += 2.0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(h)) +
                              ~static_cast<uint32_t>(row));
}

int32_t pressumpaircmp(void *data, int32_t key1, int32_t key2, const void *) {
  auto *s = static_cast<pressumstore *>(data);
  double m1 = 0.0;
  double m2 = 0.0;
  int32_t r1 = 0;
  int32_t r2 = 0;
  pairof(s, key1, &m1, &r1);
  pairof(s, key2, &m2, &r2);
  s->work += 2.0;
  return r1 == r2 && std::fabs(m1 - m2) < SAMEMAG ? 0 : 1;
}

void pressumfree(ZLVenv *env, pressumstore *s) {
  if (s->pattab != nullptr) hashtabfree(env, &s->pattab);
  if (s->pairtab != nullptr) hashtabfree(env, &s->pairtab);
}

struct candidate {
  double savings;
  int32_t pat;
};

// Runs the pass in stages: peel the core, seed patterns, choose candidates, extend them,
// substitute the best. The stages share the store and the scratch arrays rowmult_ and colsign_.
// Those must be all zero whenever extend or substitute starts, so each of the two clears what it
// marked. Zero can mean "unmarked" because no stored multiplier is smaller in magnitude than about
// 1e-7.
class subsums {
 public:
  subsums(ZLVenv *env, prewmodel *w, stopwatch *watch)
      : env_(env),
        w_(w),
        gate_(env, w, watch),
        a_(env),
        s_(a_),
        cands_(a_),
        rowmult_(a_),
        colsign_(a_),
        changed_(a_),
        rowlisted_(a_) {}
  ~subsums() { pressumfree(env_, &s_); }

  int run();

 private:
  // The limit point: charges the store's work; *stop once the stopwatch is spent.
  int limitpoint(bool *stop);
  int peel(evec<int32_t> *corerows, evec<uint8_t> *corecol);
  int add(int32_t row, const int32_t *cols, const double *coefs, int32_t len, double mag);
  bool pairknown(double mag, int32_t row);
  int pairadd(double mag, int32_t row);
  int occadd(int32_t pat, int32_t row, double mult);
  void extend(candidate &c);
  int substitute(const candidate &c, int32_t z, int32_t q);

  ZLVenv *env_;
  prewmodel *w_;
  mspgate gate_;
  // Declared ahead of the store and the vectors because members are initialized in declaration
  // order and these are built from it.
  envallocator<char> a_;
  pressumstore s_;
  evec<candidate> cands_;
  evec<double> rowmult_;  // per row: the multiplier of a marked occurrence row, 0 elsewhere
  evec<int8_t> colsign_;  // per column: the sign of a pattern column, 0 elsewhere
  evec<int32_t> changed_;
  evec<uint8_t> rowlisted_;
};

// Spent time is not an error: *stop is set and 0 returned, so callers have to test both the return
// code and the flag.
int subsums::limitpoint(bool *stop) {
  prework(w_, s_.work);
  s_.work = 0.0;
  if (gate_.spent()) {
    *stop = true;
    return 0;
  }
  return prechecklimits(env_, w_, nullptr);
}

// Rows and columns are peeled in turn, because removing one kind shortens the other. A row of 36
// entries with 4 of them in columns of length 3 drops to 32 and is peeled in the same round. Only
// local length copies change; the model's lists and counts stay as they are.
int subsums::peel(evec<int32_t> *corerows, evec<uint8_t> *corecol) {
  const int32_t m = w_->nrows;
  const int32_t n = w_->ncols;
  evec<int32_t> rlen(static_cast<size_t>(m), 0, a_);
  evec<int32_t> clen(static_cast<size_t>(n), 0, a_);
  for (int32_t i = 0; i < m; ++i) rlen[static_cast<size_t>(i)] = prelen(w_->rowcnt[i]);
  for (int32_t j = 0; j < n; ++j) clen[static_cast<size_t>(j)] = prelen(w_->colcnt[j]);
  evec<uint8_t> rowpeeled(static_cast<size_t>(m), 0, a_);
  evec<uint8_t> colpeeled(static_cast<size_t>(n), 0, a_);
  evec<int32_t> rows(a_);
  evec<int32_t> cols(a_);
  for (int32_t i = 0; i < m; ++i) rows.push_back(i);
  for (int32_t j = 0; j < n; ++j) cols.push_back(j);
  prework(w_, 2.0 * (2.0 * m + n));
  int64_t marked = 0;
  do {
    marked = 0;
    // Sorting puts the short columns first, so the loop below can stop at the first longer one.
    // Peeling a column changes only row lengths and its own, so the order of the remaining columns
    // holds during the pass; the row pass works the same way.
    std::stable_sort(cols.begin(), cols.end(), [&](int32_t x, int32_t y) {
      return clen[static_cast<size_t>(x)] < clen[static_cast<size_t>(y)];
    });
    size_t k = 0;
    for (; k < cols.size() && clen[static_cast<size_t>(cols[k])] <= PEELCOL; ++k) {
      const int32_t j = cols[k];
      colpeeled[static_cast<size_t>(j)] = 1;
      for (const prenode *e = w_->colhead[j]; e != nullptr; e = e->nextincol) {
        prework(w_, 2.0);
        // Dead nodes (col -1) remain in the lists and must be passed over. Entries of rows already
        // peeled were subtracted from this column's length at that time and must not be counted
        // twice.
        if (e->col < 0 || rowpeeled[static_cast<size_t>(e->row)] != 0) continue;
        --rlen[static_cast<size_t>(e->row)];
        --clen[static_cast<size_t>(j)];
        ++marked;
      }
    }
    cols.erase(cols.begin(), cols.begin() + static_cast<std::ptrdiff_t>(k));
    std::stable_sort(rows.begin(), rows.end(), [&](int32_t x, int32_t y) {
      return rlen[static_cast<size_t>(x)] < rlen[static_cast<size_t>(y)];
    });
    k = 0;
    for (; k < rows.size() && rlen[static_cast<size_t>(rows[k])] <= PEELROW; ++k) {
      const int32_t i = rows[k];
      rowpeeled[static_cast<size_t>(i)] = 1;
      for (const prenode *e = w_->rowhead[i]; e != nullptr; e = e->nextinrow) {
        prework(w_, 2.0);
        if (e->col < 0 || colpeeled[static_cast<size_t>(e->col)] != 0) continue;
        --clen[static_cast<size_t>(e->col)];
        --rlen[static_cast<size_t>(i)];
        ++marked;
      }
    }
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(k));
    prework(w_, static_cast<double>(marked));
  } while (marked > 0 && !rows.empty() && !cols.empty());
  // The rows left, in the order of the last sort, and the columns left.
  corerows->assign(rows.begin(), rows.end());
  corecol->assign(static_cast<size_t>(n), 0);
  for (const int32_t j : cols) (*corecol)[static_cast<size_t>(j)] = 1;
  return 0;
}

int subsums::occadd(int32_t pat, int32_t row, double mult) {
  if (static_cast<int64_t>(s_.mult.size()) >= MAXPATTERNS) return ZLV_ERROR_OUT_OF_MEMORY;
  s_.mult.push_back(mult);
  s_.row.push_back(row);
  // The old head has to be read before the next line overwrites it, or the rest of the list would
  // be lost.
  s_.next.push_back(s_.head[static_cast<size_t>(pat)]);
  s_.head[static_cast<size_t>(pat)] = static_cast<int32_t>(s_.mult.size() - 1);
  ++s_.count[static_cast<size_t>(pat)];
  return 0;
}

// Brings a run into a normal form, so that equal groups meet in one pattern whatever their order
// in the row or their overall sign. If the pattern is new it is stored; in both cases the row is
// recorded as an occurrence.
int subsums::add(int32_t row, const int32_t *cols, const double *coefs, int32_t len, double mag) {
  evec<int32_t> order(static_cast<size_t>(len), 0, a_);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t x, int32_t y) { return cols[x] < cols[y]; });
  evec<int32_t> pc(static_cast<size_t>(len), 0, a_);
  evec<int8_t> ps(static_cast<size_t>(len), 0, a_);
  // The lowest column always gets a plus sign and the multiplier takes over the flip. The run -2
  // x1 + 2 x4 - 2 x7 becomes the pattern x1 - x4 + x7 with multiplier -2, the same pattern that 3
  // x1 - 3 x4 + 3 x7 reaches with multiplier 3.
  const bool flip = coefs[order[0]] < 0;
  for (int32_t k = 0; k < len; ++k) {
    const double v = coefs[order[static_cast<size_t>(k)]] * (flip ? -1.0 : 1.0);
    pc[static_cast<size_t>(k)] = cols[order[static_cast<size_t>(k)]];
    ps[static_cast<size_t>(k)] = v > 0 ? 1 : -1;
  }
  // The probe points into vectors local to this call, so it is valid only for the lookup that
  // follows.
  s_.probecols = pc.data();
  s_.probesigns = ps.data();
  s_.probelen = len;
  int32_t pat = hashtabfind(s_.pattab, -1, nullptr);
  if (pat == HASHTAB_NOTFOUND) {
    if (s_.npatterns() >= MAXPATTERNS) return ZLV_ERROR_OUT_OF_MEMORY;
    pat = s_.npatterns();
    // The pattern must be complete in the store before hashtabinsert runs, since the hash callback
    // reads it back through its key, including the end position in start.
    s_.cols.insert(s_.cols.end(), pc.begin(), pc.end());
    s_.signs.insert(s_.signs.end(), ps.begin(), ps.end());
    s_.start.push_back(static_cast<int64_t>(s_.cols.size()));
    s_.count.push_back(0);
    s_.head.push_back(-1);
    const int rc = hashtabinsert(env_, s_.pattab, pat);
    if (rc != 0) return rc;
  }
  return occadd(pat, row, flip ? -mag : mag);
}

bool subsums::pairknown(double mag, int32_t row) {
  s_.probemag = mag;
  s_.proberow = row;
  return hashtabfind(s_.pairtab, -1, nullptr) != HASHTAB_NOTFOUND;
}

int subsums::pairadd(double mag, int32_t row) {
  if (static_cast<int64_t>(s_.pairmag.size()) >= MAXPATTERNS) return ZLV_ERROR_OUT_OF_MEMORY;
  s_.pairmag.push_back(mag);
  s_.pairrow.push_back(row);
  return hashtabinsert(env_, s_.pairtab, static_cast<int32_t>(s_.pairmag.size() - 1));
}

// Looks for further rows that contain the pattern, among them rows that peeling or a longer run
// kept from seeding it. A row holding the whole pattern has an entry in each of its columns, so
// walking the column with the fewest entries finds them all.
void subsums::extend(candidate &c) {
  const int32_t p = c.pat;
  const int32_t len = s_.len(p);
  const int64_t b = s_.start[static_cast<size_t>(p)];
  const int32_t *pc = s_.cols.data() + b;
  const int8_t *ps = s_.signs.data() + b;
  for (int32_t o = s_.head[static_cast<size_t>(p)]; o >= 0; o = s_.next[static_cast<size_t>(o)]) {
    rowmult_[static_cast<size_t>(s_.row[static_cast<size_t>(o)])] = s_.mult[static_cast<size_t>(o)];
  }
  int32_t rare = pc[0];
  for (int32_t k = 0; k < len; ++k) {
    colsign_[static_cast<size_t>(pc[k])] = ps[k];
    if (w_->colcnt[pc[k]] < w_->colcnt[rare]) rare = pc[k];
  }
  prework(w_, 12.0 * len);
  const int32_t maxlen = std::max(EXTENDROW, 10 * len);
  evec<int32_t> accepted(a_);
  evec<double> mults(a_);
  for (const prenode *f = w_->colhead[rare]; f != nullptr; f = f->nextincol) {
    prework(w_, 3.0);
    if (f->col < 0) continue;
    const int32_t r = f->row;
    // A nonzero mark means the row is already an occurrence; a second record would count its
    // savings twice.
    if (rowmult_[static_cast<size_t>(r)] != 0.0) continue;
    if (w_->rowcnt[r] < len || w_->rowcnt[r] > maxlen) continue;
    // Dividing by the pattern sign gives the multiplier this row would need. For x1 - x4 + x7 with
    // x4 the rarest, an entry -3 gives 3, and the row then needs 3 at x1 and 3 at x7.
    const double o = f->coef / colsign_[static_cast<size_t>(rare)];
    // A magnitude already claimed in this row belongs to another candidate, whose substitution
    // would compete for the same kind of entries.
    if (std::fabs(o) < MINMAG || pairknown(std::fabs(o), r)) continue;
    int32_t held = 0;
    bool same = true;
    double first = 0.0;
    for (const prenode *e = w_->rowhead[r]; e != nullptr && same; e = e->nextinrow) {
      prework(w_, 1.0);
      if (e->col < 0) continue;
      const int8_t g = colsign_[static_cast<size_t>(e->col)];
      // Columns outside the pattern may hold any value; they do not affect the match.
      if (g == 0) continue;
      same = std::fabs(o - e->coef / g) <= SAMEMAG;
      ++held;
      // The first pattern sign is plus, so the entry at pc[0] is itself the signed multiplier.
      if (e->col == pc[0]) first = e->coef;
    }
    if (!same || held != len) continue;
    accepted.push_back(r);
    mults.push_back(first);
    if (static_cast<int64_t>(s_.mult.size() + accepted.size()) > MAXPATTERNS - 2 ||
        static_cast<int64_t>(s_.pairmag.size() + accepted.size()) > MAXPATTERNS - 1) {
      break;
    }
  }
  // The marks are cleared along the list that set them, before the accepted rows are added to it.
  for (int32_t o = s_.head[static_cast<size_t>(p)]; o >= 0; o = s_.next[static_cast<size_t>(o)]) {
    rowmult_[static_cast<size_t>(s_.row[static_cast<size_t>(o)])] = 0.0;
  }
  for (int32_t k = 0; k < len; ++k) colsign_[static_cast<size_t>(pc[k])] = 0;
  for (size_t k = 0; k < accepted.size(); ++k) {
    // A failure here only ends the extension. The pair goes in before the occurrence, so what
    // remains is at worst a pair without an occurrence, and the occurrences recorded so far stay
    // usable.
    if (pairadd(std::fabs(mults[k]), accepted[k]) != 0) break;
    if (occadd(p, accepted[k], mults[k]) != 0) break;
    // One more row trades len entries for one.
    c.savings += len - 1;
  }
}

// Rewrites all occurrences of a pattern at once, or none. Column z and row q must exist and be
// empty. On success z takes the pattern's place in the marked rows and q defines it.
int subsums::substitute(const candidate &c, int32_t z, int32_t q) {
  const int32_t p = c.pat;
  const int32_t len = s_.len(p);
  const int64_t b = s_.start[static_cast<size_t>(p)];
  const int32_t *pc = s_.cols.data() + b;
  const int8_t *ps = s_.signs.data() + b;
  int64_t h = 0;
  for (int32_t o = s_.head[static_cast<size_t>(p)]; o >= 0; o = s_.next[static_cast<size_t>(o)]) {
    rowmult_[static_cast<size_t>(s_.row[static_cast<size_t>(o)])] = s_.mult[static_cast<size_t>(o)];
    ++h;
  }
  int64_t k = 0;
  for (int32_t t = 0; t < len; ++t) {
    for (const prenode *e = w_->colhead[pc[t]]; e != nullptr; e = e->nextincol) {
      prework(w_, 3.0);
      if (e->col >= 0 && rowmult_[static_cast<size_t>(e->row)] != 0.0) ++k;
    }
  }
  auto unmark = [&] {
    for (int32_t o = s_.head[static_cast<size_t>(p)]; o >= 0; o = s_.next[static_cast<size_t>(o)]) {
      rowmult_[static_cast<size_t>(s_.row[static_cast<size_t>(o)])] = 0.0;
    }
  };
  // Each of the h rows must still hold all len columns: 4 rows and 5 columns need 20 live entries.
  // Working on fewer would put z into a row for terms that are no longer there.
  if (k != h * len) {
    // An earlier substitution took entries of these rows: this candidate's column and row stay
    // empty.
    unmark();
    return 0;
  }
  // The first column's entries move to z with the rows' multipliers.
  prenode **link = &w_->colhead[pc[0]];
  // The node changes column but stays in its row's list, so the row count is unaffected by this
  // step. The link is the address of the pointer leading to the node; after unlinking it already
  // refers to the successor and must not advance.
  while (*link != nullptr) {
    prenode *e = *link;
    if (e->col >= 0 && rowmult_[static_cast<size_t>(e->row)] != 0.0) {
      *link = e->nextincol;
      e->col = z;
      e->coef = rowmult_[static_cast<size_t>(e->row)];
      e->nextincol = w_->colhead[z];
      w_->colhead[z] = e;
      --w_->colcnt[pc[0]];
      ++w_->colcnt[z];
    } else {
      link = &e->nextincol;
    }
  }
  for (int32_t t = 1; t < len; ++t) {
    for (prenode *e = w_->colhead[pc[t]]; e != nullptr; e = e->nextincol) {
      if (e->col < 0 || rowmult_[static_cast<size_t>(e->row)] == 0.0) continue;
      // The other len - 1 entries of each row are only marked dead. They stay linked in both
      // lists, which is why the walks here test for a negative column, and the counts are lowered
      // by hand.
      e->col = -1;
      e->coef = 0.0;
      --w_->colcnt[pc[t]];
      --w_->rowcnt[e->row];
    }
  }
  evec<int32_t> rows(a_);
  for (int32_t o = s_.head[static_cast<size_t>(p)]; o >= 0; o = s_.next[static_cast<size_t>(o)]) {
    const int32_t r = s_.row[static_cast<size_t>(o)];
    rows.push_back(r);
    if (w_->chgq != nullptr) premarkrow(w_->chgq, r);
    // A row can take part in several substitutions; the flag lets it enter changed_ once.
    if (rowlisted_[static_cast<size_t>(r)] == 0) {
      rowlisted_[static_cast<size_t>(r)] = 1;
      changed_.push_back(r);
    }
  }
  // Clearing comes before the calls below that can return early, so the marks never reach the next
  // candidate.
  unmark();
  prework(w_, 10.0 * static_cast<double>(h) + 6.0 * len);
  // z = sum s_i x_i, with z's range from the columns' bounds.
  w_->sense[q] = '=';
  w_->rhs[q] = 0.0;
  double lo = 0.0;
  double hi = 0.0;
  bool loinf = false;
  bool hiinf = false;
  for (int32_t t = 0; t < len; ++t) {
    const int32_t j = pc[t];
    int rc = preaddnz(env_, w_, q, j, nullptr, ps[t]);
    if (rc != 0) return rc;
    if (w_->chgq != nullptr) premarkcol(w_->chgq, j);
    // A term with a minus sign ranges from -ub to -lb. For z = x - y with x in [0, 3] and y in [1,
    // 2], the sums are 0 - 2 = -2 and 3 - 1 = 2.
    const double l = ps[t] > 0 ? w_->lb[j] : -w_->ub[j];
    const double u = ps[t] > 0 ? w_->ub[j] : -w_->lb[j];
    if (l <= -BOUNDINF) {
      loinf = true;
    } else {
      lo = preaddmin(lo, l);
    }
    if (u >= BOUNDINF) {
      hiinf = true;
    } else {
      hi = preaddmax(hi, u);
    }
  }
  // With this entry and the zero right-hand side, the row reads sum s_i x_i - z = 0.
  const int rc = preaddnz(env_, w_, q, z, nullptr, -1.0);
  if (rc != 0) return rc;
  w_->lb[z] = loinf ? -BOUNDINF : std::max(-BOUNDINF, lo);
  w_->ub[z] = hiinf ? BOUNDINF : std::min(BOUNDINF, hi);
  if (w_->coltype != nullptr) w_->coltype[z] = 'C';
  w_->obj[z] = 0.0;
  if (w_->chgq != nullptr) {
    premarkrow(w_->chgq, q);
    premarkcol(w_->chgq, z);
  }
  rows.push_back(q);
  // Done last, when the entries of z and q and the bounds of z are all in place.
  prerowact(w_, env_, static_cast<int32_t>(rows.size()), rows.data());
  return 0;
}

int subsums::run() {
  // The row count before any row is added; later loops use it to cover the old rows only.
  const int32_t m0 = w_->nrows;
  int64_t live = 0;
  for (int32_t i = 0; i < m0; ++i) live += prelen(w_->rowcnt[i]);
  if (live == 0) return 0;
  bool stop = false;
  evec<int32_t> corerows(a_);
  evec<uint8_t> corecol(a_);
  int rc = peel(&corerows, &corecol);
  if (rc == 0) rc = limitpoint(&stop);
  if (rc != 0 || stop) return rc;
  // Patterns from the runs of equal magnitude in the core rows.
  const auto cap = static_cast<int32_t>(std::min<int64_t>(m0, 1024));
  const auto buckets =
      static_cast<uint32_t>(std::max(nextprime(static_cast<int32_t>(w_->nnz / 3)), 3));
  rc = hashtabcreate(env_, &s_.pattab, cap, buckets, &s_, pressumhash, pressumcmp);
  if (rc != 0) return rc;
  // start holds one element more than there are patterns, so the end of the newest one can be read
  // as start[p + 1].
  s_.start.push_back(0);
  evec<int32_t> cols(a_);
  evec<double> coefs(a_);
  evec<int32_t> order(a_);
  evec<int32_t> rcols(a_);
  evec<double> rcoefs(a_);
  for (const int32_t r : corerows) {
    if (s_.npatterns() > MAXPATTERNS) break;
    cols.clear();
    coefs.clear();
    for (const prenode *e = w_->rowhead[r]; e != nullptr; e = e->nextinrow) {
      prework(w_, 2.0);
      if (e->col < 0 || corecol[static_cast<size_t>(e->col)] == 0) continue;
      // Seeding only from columns with both bounds inside 1e30 leaves no infinite term in the
      // range later summed for z.
      if (w_->lb[e->col] <= -BOUNDINF || w_->ub[e->col] >= BOUNDINF) continue;
      cols.push_back(e->col);
      coefs.push_back(e->coef);
      prework(w_, 2.0);
    }
    order.resize(cols.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting by falling magnitude makes equal magnitudes adjacent and lets the scan end at the
    // first one below MINMAG.
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
      return std::fabs(coefs[static_cast<size_t>(x)]) > std::fabs(coefs[static_cast<size_t>(y)]);
    });
    size_t k = 0;
    while (k < order.size()) {
      const double mag = std::fabs(coefs[static_cast<size_t>(order[k])]);
      if (mag < MINMAG) break;
      size_t e = k + 1;
      // Comparison is with the first magnitude of the run, not with the neighbor, so a run cannot
      // drift. Magnitudes 5, 2, 2, 2, 1, 1 give one pattern, from the three 2s.
      while (e < order.size() &&
             std::fabs(std::fabs(coefs[static_cast<size_t>(order[e])]) - mag) <= SAMEMAG) {
        ++e;
      }
      if (e - k >= 3) {
        rcols.clear();
        rcoefs.clear();
        for (size_t t = k; t < e; ++t) {
          rcols.push_back(cols[static_cast<size_t>(order[t])]);
          rcoefs.push_back(coefs[static_cast<size_t>(order[t])]);
        }
        rc = add(r, rcols.data(), rcoefs.data(), static_cast<int32_t>(e - k), mag);
        if (rc != 0) return rc;
      }
      k = e;
    }
    prework(w_, static_cast<double>(k) + 3.0);
  }
  rc = limitpoint(&stop);
  if (rc != 0 || stop) return rc;
  // Candidates: patterns that save at least 48 entries in at least 3 rows.
  hashtabfree(env_, &s_.pattab);
  const int32_t np = s_.npatterns();
  for (int32_t p = 0; p < np; ++p) {
    const double c = s_.count[static_cast<size_t>(p)];
    const int32_t len = s_.len(p);
    // Each occurrence saves len - 1 entries and the defining row costs len + 1. With 5 columns, 14
    // rows save 56 - 6 = 50 and qualify, while 13 rows save 46 and do not.
    const double savings = (len - 1) * c - len - 1;
    if (savings >= MINSAVING && c >= MINOCC) cands_.push_back(candidate{savings, p});
  }
  prework(w_, 3.0 * np + static_cast<double>(cands_.size()));
  rc = limitpoint(&stop);
  if (rc != 0 || stop || cands_.empty()) return rc;
  auto bysavings = [](const candidate &x, const candidate &y) { return x.savings > y.savings; };
  std::stable_sort(cands_.begin(), cands_.end(), bysavings);
  // The product is truncated, so a model with fewer than five rows keeps no candidate and the pass
  // ends here.
  const auto keep = static_cast<size_t>(KEEPSHARE * m0);
  if (cands_.size() > keep) cands_.resize(keep);
  if (cands_.empty()) return 0;
  double best = std::floor(cands_[0].savings);
  // The pair set of the kept candidates' occurrences.
  int64_t npairs = 0;
  for (const candidate &c : cands_) npairs += s_.count[static_cast<size_t>(c.pat)];
  npairs = std::min<int64_t>(npairs, MAXCOUNT);
  rc = hashtabcreate(env_, &s_.pairtab, static_cast<int32_t>(std::max<int64_t>(npairs, 16)),
                     static_cast<uint32_t>(std::max(nextprime(static_cast<int32_t>(npairs)), 3)),
                     &s_, pressumpairhash, pressumpaircmp);
  if (rc != 0) return rc;
  for (size_t k = 0; k < cands_.size(); ++k) {
    const int32_t p = cands_[k].pat;
    if (static_cast<int64_t>(s_.pairmag.size()) + s_.count[static_cast<size_t>(p)] >= MAXPATTERNS) {
      cands_.resize(k);
      break;
    }
    for (int32_t o = s_.head[static_cast<size_t>(p)]; o >= 0; o = s_.next[static_cast<size_t>(o)]) {
      rc = pairadd(std::fabs(s_.mult[static_cast<size_t>(o)]), s_.row[static_cast<size_t>(o)]);
      if (rc != 0) return rc;
      prework(w_, 11.0);
    }
    prework(w_, 2.0);
  }
  rc = limitpoint(&stop);
  if (rc != 0 || stop) return rc;
  // Extension to every row that holds a candidate through its rarest column.
  rowmult_.assign(static_cast<size_t>(w_->nrows), 0.0);
  colsign_.assign(static_cast<size_t>(w_->ncols), 0);
  for (size_t k = 0; k < cands_.size(); ++k) {
    // The list is sorted, so the rest falls below the limit too. With a best of 1000, extension
    // ends at the first candidate under 112.5.
    if (cands_[k].savings < EXTENDSHARE * best) break;
    extend(cands_[k]);
    if (k % 100 == 99) {
      rc = limitpoint(&stop);
      if (rc != 0 || stop) return rc;
    }
  }
  // Substitution of the best candidates.
  std::stable_sort(cands_.begin(), cands_.end(), bysavings);
  best = std::floor(cands_[0].savings);
  int32_t r3 = 0;
  live = 0;
  for (int32_t i = 0; i < m0; ++i) {
    r3 += w_->rowcnt[i] >= 3 ? 1 : 0;
    live += prelen(w_->rowcnt[i]);
  }
  prework(w_, static_cast<double>(m0));
  // With 20000 rows of three or more entries the cap is 2000, otherwise at least 512, and never
  // more than the candidates at hand.
  const auto n = static_cast<int32_t>(
      std::min<int64_t>(static_cast<int64_t>(cands_.size()),
                        std::max<int64_t>(MAXSUBST, static_cast<int64_t>(SUBSTROWS * r3))));
  // Candidate p owns column z0 + p and row q0 + p. All are added in one step before the loop, and
  // those of candidates not substituted stay empty.
  const int32_t z0 = w_->ncols;
  const int32_t q0 = w_->nrows;
  rc = preaddcols(env_, w_, n);
  if (rc == 0) rc = preaddrows(env_, w_, n);
  if (rc != 0) return rc;
  // Sized again because the model now has n more rows.
  rowmult_.assign(static_cast<size_t>(w_->nrows), 0.0);
  rowlisted_.assign(static_cast<size_t>(w_->nrows), 0);
  double total = 0.0;
  for (int32_t p = 0; p < n; ++p) {
    const candidate &c = cands_[static_cast<size_t>(p)];
    if (c.savings < SUBSTSHARE * best) break;
    total += c.savings;
    rc = substitute(c, z0 + p, q0 + p);
    if (rc != 0) return rc;
    prework(w_, 4.0);
    if (p % 100 == 99) {
      rc = limitpoint(&stop);
      if (rc != 0 || stop) return rc;
    }
  }
  // Dead nodes are purged only when the savings are large both in number and against the live
  // entries counted before substitution.
  if (total > 1024 && total > SUBSTROWS * static_cast<double>(live)) prepurgenodes(w_, 1);
  rc = mspclose(env_, w_, changed_, true);
  if (rc != 0) return rc;
  prework(w_, s_.work);
  s_.work = 0.0;
  return 0;
}

}  // namespace

// Leaves the model alone if a precondition fails. The vectors report exhausted memory by throwing,
// which is turned into an error code here; the hash tables are released by the destructor on every
// path.
int press2mip(ZLVenv *env, prewmodel *w, stopwatch *watch) {
  if (precsrmatrix(w) || w->fullmode != 0 || w->nnz > MAXCOUNT || w->nrows == 0) return 0;
  subsums run(env, w, watch);
  try {
    return run.run();
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
