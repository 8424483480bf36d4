// The product row store: reads, the tightest bound of a product, the index and its construction
// from switching relations, implications and cliques.
#include "mip/cuts/cutrowstore.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/mipcolsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

// Derives rows x_I * x_J (sense) cK x_K + cI x_I + cJ x_J + d, linear bounds on a product of two
// columns, and serves them by position or by product. cutrowstorebuild reads switching relations
// from three-entry rows, joins what holds at the two values of a binary column into rows, then
// sorts, reduces and indexes them. That order matters: reduce and cutrowstorebest need rows sorted
// by (I, J), and the index holds positions that reduce shifts. The builder's methods share the
// store, the relations and a count of work units.
size_t cutrowstore::keyhash::operator()(const key &k) const {
  const uint32_t h = static_cast<uint32_t>(k.I) * 1048575u + static_cast<uint32_t>(k.J) * 1023u +
                     static_cast<uint32_t>(k.K) +
                     static_cast<uint32_t>(static_cast<unsigned char>(k.sense)) * 1073741823u;
  return h;
}

int32_t cutrowstorecount(const cutrowstore *st) { return st == nullptr ? 0 : st->count; }

// Copies out row p, skipping null output pointers so that a caller can ask for a few fields. p is
// not checked and must lie in [0, count).
void cutrowstoreget(const cutrowstore *st, int32_t p, int32_t *I, int32_t *J, int32_t *K,
                    char *sense, double *cK, double *cI, double *cJ, double *d) {
  if (I != nullptr) *I = st->I[p];
  if (J != nullptr) *J = st->J[p];
  if (K != nullptr) *K = st->K[p];
  if (sense != nullptr) *sense = st->sense[p];
  if (cK != nullptr) *cK = st->cK[p];
  if (cI != nullptr) *cI = st->cI[p];
  if (cJ != nullptr) *cJ = st->cJ[p];
  if (d != nullptr) *d = st->d[p];
}

// Gives the half-open range [beg, end) of the rows whose smaller column is c. A null store or a
// column outside the index gives 0, 0, which a caller can loop over without a test of its own.
void cutrowstorefirst(const cutrowstore *st, int32_t c, int32_t *beg, int32_t *end) {
  *beg = 0;
  *end = 0;
  if (st == nullptr || c < 0 || static_cast<size_t>(c) + 1 >= st->firstbeg.size()) return;
  *beg = st->firstbeg[c];
  *end = st->firstbeg[c + 1];
}

// Starts the walk over the rows whose larger column is c; cutrowstorenext continues it until -1.
// Positions come in falling order because the chains are built by prepending: with J = 5, 7, 5 at
// positions 0, 1, 2 the walk for column 5 gives 2, then 0.
int32_t cutrowstoresecond(const cutrowstore *st, int32_t c) {
  if (st == nullptr || c < 0 || static_cast<size_t>(c) >= st->head.size()) return -1;
  return st->head[c];
}

int32_t cutrowstorenext(const cutrowstore *st, int32_t p) { return st->link[p]; }

int32_t cutrowstorebest(const cutrowstore *st, const double *x, int32_t a, int32_t b, char s,
                        double *bound, workctr *work) {
  // The sign turns the search for a largest value into one for a smallest, so one comparison
  // serves both senses. For '>' with right sides 3 and 5, -5 < -3 lets 5 win.
  const double sign = s == '<' ? 1.0 : -1.0;
  double best = 1e100 * sign;
  int32_t pos = -1;
  if (bound != nullptr) *bound = best;
  if (st == nullptr) return -1;
  const int32_t i = std::min(a, b);
  const int32_t j = std::max(a, b);
  int32_t lo = 0;
  int32_t hi = 0;
  cutrowstorefirst(st, i, &lo, &hi);
  // A column times itself has no rows, because add refuses w == O.
  if (lo >= hi || i == j) return -1;
  double units = 0.0;
  // The rows of one first column are ordered by second column.
  int32_t l = lo;
  int32_t h = hi;
  while (l < h) {
    const int32_t mid = l + (h - l) / 2;
    units += 1.0;
    if (st->J[mid] < j) {
      l = mid + 1;
    } else {
      h = mid;
    }
  }
  for (int32_t p = l; p < hi && st->J[p] == j; ++p) {
    units += 6.0;
    // An '=' row bounds the product from both sides, so it counts for either sense.
    if (st->sense[p] != '=' && st->sense[p] != s) continue;
    const double t = st->cJ[p] * x[j] + st->cI[p] * x[i] + st->cK[p] * x[st->K[p]] + st->d[p];
    if (sign * t < sign * best) {
      best = t;
      pos = p;
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  if (bound != nullptr) *bound = best;
  return pos;
}

// Builds two indexes: firstbeg, where the block of each first column starts, and head with link, a
// chain per second column. The rows must already be sorted by I, and the call has to be repeated
// after rows move. A negative n leaves the index as it was.
int cutrowstorechains(ZLVenv *env, cutrowstore *st, int32_t n, workctr *work) {
  (void)env;
  if (n < 0) return 0;
  try {
    st->firstbeg.assign(static_cast<size_t>(n) + 1, 0);
    st->head.assign(static_cast<size_t>(n), -1);
    st->link.assign(static_cast<size_t>(st->count), -1);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t last = -1;
  for (int32_t p = 0; p < st->count; ++p) {
    const int32_t I = st->I[p];
    // Columns without rows get the start of the next block, so their range is empty. With I = 2,
    // 2, 5 and n = 7, firstbeg[0..2] is 0, firstbeg[3..5] is 2 and the loop after this one sets
    // firstbeg[6..7] to 3; column 2 then reads [0, 2) and column 3 reads [2, 2).
    for (int32_t c = last + 1; c <= I && c <= n; ++c) st->firstbeg[c] = p;
    last = std::max(last, I);
    const int32_t J = st->J[p];
    if (J >= 0 && J < n) {
      st->link[p] = st->head[J];
      st->head[J] = p;
    }
  }
  for (int32_t c = last + 1; c <= n; ++c) st->firstbeg[c] = st->count;
  if (work != nullptr) workadd(work, (n + 1.0 + 6.0 * st->count) * work->rate);
  return 0;
}

// Releases the store and nulls the caller's pointer, so a repeated call does nothing. The
// destructor runs by hand, before the memory goes, because cutrowstorebuild constructs the object
// in place in memory from envmalloc.
void cutrowstorefree(ZLVenv *env, cutrowstore **stP) {
  if (stP == nullptr || *stP == nullptr) return;
  (*stP)->~cutrowstore();
  envfree(env, *stP);
  *stP = nullptr;
}

namespace {

// Placeholder for a line that has no source yet; the methods look at the source fields before they
// use s and c.
constexpr double UNSET = 1e101;
// As a gap it lets a source pass the strength test in add whenever the bounds of w involved are
// finite.
constexpr double WIDE = 1e100;
constexpr double TINY = 1e-10;
// Sources of a side's bound: a model row (>= 0), none, an implication or clique of the literal,
// a clique found while completing, a global bound or an equality proven from bounds.
constexpr int32_t SRC_NONE = -1;
constexpr int32_t SRC_IMPL = -2;
constexpr int32_t SRC_CLIQUE = -3;
constexpr int32_t SRC_BOUND = -4;
// Keeps positions in rel within int32_t, the type relbeg and the side positions use.
constexpr int32_t MAXSWITCH = 999999999;

// Switching relations: with O at its active value, y (sense) slope z + intercept; at the other
// value the bound holds loosened by gap.
struct switchrel {
  int32_t O, val, y, z;
  char sense;
  double slope, icpt, gap;
  int32_t row;
};

// A two-entry row a x_c + ao x_o <= rhs as seen from column c.
struct tworow {
  int32_t row;
  double a;
  int32_t o;
  double ao;
  double rhs;
};

// One value of the switching column: E <= s w + c (upper source) and/or E >= s w + c (lower).
struct side {
  // Both sources share this one line, so a side with an upper and a lower source states E = s w +
  // c.
  double s = UNSET, c = UNSET;
  int32_t usrc = SRC_NONE, lsrc = SRC_NONE;
  // How much the source's bound loosens when the switching column takes its other value; add
  // compares the opposite side's line with it.
  double ugap = 0.0, lgap = 0.0;
  // Positions in rel of the relations behind the sources, or -1 for a source that is no relation;
  // add uses them to mark relations as used.
  int32_t upos = -1, lpos = -1;
  int32_t ucode = 0, lcode = 0;
  bool empty() const { return usrc == SRC_NONE && lsrc == SRC_NONE; }
};

// Working state of one call of an entry point. switching fills the relations and tworows the
// two-entry rows, and derive turns both into store rows; reduce and derived need neither, so their
// entry points leave those vectors empty.
struct builder {
  mipsearch *s;
  ZLVenv *env;
  int32_t n;
  const double *lb;
  const double *ub;
  workctr *work;
  cutrowstore *st;
  std::vector<switchrel> rel;
  std::vector<int32_t> relbeg;  // by switching column
  std::vector<int32_t> used;    // marks per relation: 2 upper role, 1 lower role
  std::vector<int64_t> twobeg;  // n + 1, empty when the model has no two-entry rows
  std::vector<tworow> two;
  double units = 0.0;

  // Judged by the current bounds, not by the type alone: an integral column with bounds [0, 1]
  // counts, one already fixed at 0 or 1 does not.
  bool binary(int32_t j) const { return s->prob.vtype[j] != 'C' && lb[j] == 0.0 && ub[j] == 1.0; }
  char type(int32_t j) const { return s->prob.vtype[j]; }

  // y (sense) slope z + intercept under O = val, strengthened over the bounds unless both
  // columns are continuous; kept only when the bounds can meet it with slack and do not imply it.
  int switchadd(int32_t O, double slope, double icpt, double gap, int32_t val, int32_t y,
                int32_t z, char sense, int32_t row) {
    if (rel.size() > static_cast<size_t>(MAXSWITCH)) return 0;
    const double sg = sense == '<' ? 1.0 : -1.0;
    int32_t cnt = 2;
    int32_t ind[2] = {z, y};
    // Written as a '<=' row whatever the sense: y >= 2 z + 3 becomes 2 z - y <= -3.
    double v[2] = {-sg * slope, sg};
    double rhs = sg * icpt;
    if (type(y) != 'C' || type(z) != 'C') {
      int32_t changed = 0;
      const int rc = cutcoeftighten(env, &cnt, ind, v, &rhs, lb, ub, s->prob.vtype, 0, 1,
                                    &changed, work);
      if (rc != 0) return rc;
      if (changed != 0) {
        if (cnt < 2) return 0;
        double ay = 0.0;
        double az = 0.0;
        for (int32_t k = 0; k < cnt; ++k) {
          if (ind[k] == y) ay = v[k];
          if (ind[k] == z) az = v[k];
        }
        // The coefficient of y must keep its sign, or the division below would reverse the
        // recorded sense; without z there is no line left to switch.
        if (!(ay * sg > 0.0) || az == 0.0) return 0;
        slope = -az / ay;
        icpt = rhs / ay;
        // Restores the order z, y with matching coefficients, whatever order the tightened row
        // came in, for the two activity tests.
        v[0] = az;
        v[1] = ay;
        ind[0] = z;
        ind[1] = y;
      }
    }
    const double mn = minactivity(2, ind, v, lb, ub, nullptr, 1.0);
    const double mx = -minactivity(2, ind, v, lb, ub, nullptr, -1.0);
    // With y and z in [0, 10], y <= z + 3 has activities from -10 to 10 around 3 and is kept; y <=
    // z + 12 is dropped, since the bounds already imply it.
    if (!(mn - rhs < -1e-6) || !(rhs - mx < -1e-6)) return 0;
    rel.push_back({O, val, y, z, sense, slope, icpt, gap, row});
    return 0;
  }

  // The row a_h x_h + a_e x_e + a_t x_t <= b with h binary.
  int switchfromrow(int32_t h, double ah, double ae, double at, double b, int32_t e, int32_t t,
                    int32_t row) {
    int32_t y;
    double ay;
    int32_t z;
    double az;
    // The bounded column y is preferably one with a positive coefficient, which gives a '<'
    // relation, and t goes before e. A negative coefficient is taken when neither is positive, and
    // gives '>'.
    if (at > TINY) {
      y = t, ay = at, z = e, az = ae;
    } else if (ae > TINY) {
      y = e, ay = ae, z = t, az = at;
    } else if (at < -TINY) {
      y = t, ay = at, z = e, az = ae;
    } else if (ae < -TINY) {
      y = e, ay = ae, z = t, az = at;
    } else {
      return 0;
    }
    if (std::fabs(ah) <= TINY) return 0;
    const double slope = -az / ay;
    const double gap = std::fabs(ah / ay);
    const char sense = ay > 0 ? '<' : '>';
    // The row binds harder at the value of h that uses up more of b: 1 for a positive ah, 0 for a
    // negative one. For 3 h - 4 z + 2 y <= 10 this gives y <= 2 z + 3.5 at h = 1 with gap 1.5, as
    // h = 0 allows y <= 2 z + 5. With -3 h instead, the relation is y <= 2 z + 5 at h = 0.
    if (ah > 0) return switchadd(h, slope, (b - ah) / ay, gap, 1, y, z, sense, row);
    return switchadd(h, slope, b / ay, gap, 0, y, z, sense, row);
  }

  // Collects relations from the '<' rows with exactly three entries, of which at least one is
  // binary. The relations end up sorted by (O, y, z), and relbeg and used are sized to match, so
  // nothing may be added to rel afterwards.
  int switching() {
    const mipprob &p = s->prob;
    for (int32_t i = 0; i < p.m; ++i) {
      units += 4.0;
      if (p.sense[i] != '<') continue;
      const int64_t b0 = p.rbeg[i];
      if (p.rbeg[i + 1] - b0 != 3) continue;
      // Non-binary entries first, binaries last.
      int32_t c[3];
      double a[3];
      int q = 0;
      for (int pass = 0; pass < 2; ++pass) {
        for (int64_t k = b0; k < b0 + 3; ++k) {
          if (binary(p.rind[k]) == (pass == 1)) {
            c[q] = p.rind[k];
            a[q] = p.rval[k];
            ++q;
          }
        }
      }
      int nbin = 0;
      for (int k = 0; k < 3; ++k) nbin += binary(c[k]) ? 1 : 0;
      if (nbin == 0) continue;
      const double b = p.rhs[i];
      // Binaries sit at the end of c, so c[2] is one here; a second binary is c[1] and a third
      // c[0]. Each of them takes a turn as the switching column with the other two entries as the
      // line.
      int rc = switchfromrow(c[2], a[2], a[0], a[1], b, c[0], c[1], i);
      if (rc == 0 && nbin >= 2) rc = switchfromrow(c[1], a[1], a[0], a[2], b, c[0], c[2], i);
      if (rc == 0 && nbin == 3) rc = switchfromrow(c[0], a[0], a[1], a[2], b, c[1], c[2], i);
      if (rc != 0) return rc;
    }
    // run searches by bisection on exactly this order.
    std::stable_sort(rel.begin(), rel.end(), [](const switchrel &x, const switchrel &y) {
      if (x.O != y.O) return x.O < y.O;
      if (x.y != y.y) return x.y < y.y;
      return x.z < y.z;
    });
    relbeg.assign(static_cast<size_t>(n) + 1, static_cast<int32_t>(rel.size()));
    // Going backwards leaves the first position of each switching column; the next loop gives
    // columns without relations the start of the following one. For O = 1, 1, 4 and n = 5 the
    // result is 0, 0, 2, 2, 2, 3.
    for (int32_t q = static_cast<int32_t>(rel.size()) - 1; q >= 0; --q) relbeg[rel[q].O] = q;
    for (int32_t c = n - 1; c >= 0; --c) relbeg[c] = std::min(relbeg[c], relbeg[c + 1]);
    units += 27.0 * static_cast<double>(rel.size());
    used.assign(rel.size(), 0);
    return 0;
  }

  // Files each two-entry inequality under both of its columns, grouped by column and ordered by
  // the other column. When there is no such row twobeg stays empty, which complete takes as the
  // sign to skip its scans.
  void tworows() {
    const mipprob &p = s->prob;
    std::vector<int64_t> cnt(static_cast<size_t>(n) + 1, 0);
    int64_t total = 0;
    for (int32_t i = 0; i < p.m; ++i) {
      if (p.sense[i] == '=' || p.rbeg[i + 1] - p.rbeg[i] != 2) continue;
      cnt[p.rind[p.rbeg[i]]]++;
      cnt[p.rind[p.rbeg[i] + 1]]++;
      total += 2;
    }
    if (total == 0) return;
    twobeg.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t c = 0; c < n; ++c) twobeg[c + 1] = twobeg[c] + cnt[c];
    two.resize(static_cast<size_t>(total));
    std::vector<int64_t> fill(twobeg.begin(), twobeg.end() - 1);
    for (int32_t i = 0; i < p.m; ++i) {
      if (p.sense[i] == '=' || p.rbeg[i + 1] - p.rbeg[i] != 2) continue;
      const int64_t k = p.rbeg[i];
      for (int e = 0; e < 2; ++e) {
        const int32_t c = p.rind[k + e];
        two[fill[c]++] = {i, p.rval[k + e], p.rind[k + 1 - e], p.rval[k + 1 - e], p.rhs[i]};
      }
    }
    for (int32_t c = 0; c < n; ++c) {
      std::stable_sort(two.begin() + twobeg[c], two.begin() + twobeg[c + 1],
                       [](const tworow &x, const tworow &y) { return x.o < y.o; });
    }
    units += 4.0 * static_cast<double>(total);
  }

  // The tightest implied bound of column E under O = v of the given sense; false when none.
  bool implied(int32_t O, int32_t v, int32_t E, char sense, double *bd) {
    const mipimpliclist *im = s->impl;
    if (im == nullptr || im->count == 0) return false;
    // The implications of a column lie with the upper bounds first, up to colmid, and the lower
    // bounds after it. The tightest is the smallest upper or the largest lower bound; *bd is left
    // alone when none matches.
    const int32_t from = sense == '<' ? im->colbeg[E] : im->colmid[E];
    const int32_t to = sense == '<' ? im->colmid[E] : im->colbeg[E + 1];
    bool found = false;
    for (int32_t q = from; q < to; ++q) {
      const mipimplic &e = im->list[q];
      units += 4.0;
      if (e.binary != O || e.value != v) continue;
      if (!found || (sense == '<' ? e.bound < *bd : e.bound > *bd)) *bd = e.bound;
      found = true;
    }
    return found;
  }

  // A literal j stands for column j at 1 and ~j for column j at 0. True means that the two
  // literals cannot hold together; without a clique table nothing is known and the answer is
  // false.
  bool conflict(int32_t a, int32_t b) {
    if (s->cliques == nullptr || s->cliques->count == 0) return false;
    units += 4.0;
    return mipcliqueconflict(s->cliques, a, b) != 0;
  }

  // Fills what side (O = v) of E lacks from cliques, implications, two-entry rows and the
  // global bounds, and proves the side an equality where the evidence allows.
  void complete(int32_t O, int32_t v, int32_t E, int32_t &w, side &sd) {
    const int32_t lit = v == 1 ? O : ~O;
    bool next = false;
    if (sd.empty()) {
      if (binary(E)) {
        if (conflict(lit, E)) {
          // The literal rules out E = 1, so E <= 0 on this side, while the other side allows 1:
          // hence the gap of 1.
          sd.s = 0.0, sd.c = 0.0, sd.ugap = 1.0, sd.usrc = SRC_CLIQUE;
          next = true;
        } else if (conflict(lit, ~E)) {
          sd.s = 0.0, sd.c = 1.0, sd.lgap = 1.0, sd.lsrc = SRC_CLIQUE;
          next = true;
        }
      } else {
        double x = 0.0;
        bool upper = false;
        if (implied(O, v, E, '<', &x) && x < ub[E] - 1e-6) {
          sd.s = 0.0, sd.c = x, sd.ugap = ub[E] - x, sd.usrc = SRC_IMPL;
          upper = true;
        }
        double y = 0.0;
        if (implied(O, v, E, '>', &y) && y > lb[E] + 1e-6) {
          // A lower bound can join an upper one only if they agree, because the side has a single
          // line; the two then make it an equality. Otherwise the upper bound stays alone.
          if (!upper || std::fabs(y - x) <= TINY) {
            sd.s = 0.0, sd.c = y, sd.lgap = y - lb[E], sd.lsrc = SRC_IMPL;
          }
          next = true;
        }
      }
      // w is still open when derive starts from an implication or a clique. Both sides would then
      // be constants, so a two-entry row on E supplies the line and its other column becomes w.
      if (!next && w < 0 && sd.empty() && !twobeg.empty()) {
        for (int dir = 1; dir >= -1 && sd.empty(); dir -= 2) {
          for (int64_t q = twobeg[E]; q < twobeg[E + 1]; ++q) {
            const tworow &r = two[q];
            units += 5.0;
            // Dividing by r.a gives an upper bound for a positive coefficient and a lower one for
            // a negative: 2 E - 4 o <= 6 reads E <= 2 o + 3. A row on O itself is passed over, as
            // it would lead to O times O.
            if (!(dir > 0 ? r.a > 0 : r.a < 0) || r.o == O || r.o == E) continue;
            sd.s = -r.ao / r.a;
            sd.c = r.rhs / r.a;
            if (dir > 0) {
              sd.usrc = r.row, sd.ugap = WIDE;
            } else {
              sd.lsrc = r.row, sd.lgap = WIDE;
            }
            w = r.o;
            break;
          }
        }
      }
    }
    // Equality proofs when one source is set.
    if ((sd.usrc == SRC_NONE) == (sd.lsrc == SRC_NONE)) return;
    const bool upmissing = sd.usrc == SRC_NONE;
    const double sl = sd.s;
    const double c = sd.c;
    auto prove = [&](int32_t src) {
      if (upmissing) {
        sd.usrc = src, sd.ugap = WIDE;
      } else {
        sd.lsrc = src, sd.lgap = WIDE;
      }
    };
    if (std::fabs(sl) <= TINY) {
      // A side with E >= c and ub[E] = c leaves E = c, and likewise for E <= c with lb[E] = c.
      if (std::fabs((upmissing ? ub[E] : lb[E]) - c) <= TINY) prove(SRC_BOUND);
      return;
    }
    if (w < 0) return;
    if (binary(E) && binary(w)) {
      // E >= w with no E = 1, w = 0 (or E >= 1 - w with no E = w = 1) makes E = w (1 - w); the
      // mirror for E <= w and E <= 1 - w.
      if (std::fabs(sl - 1.0) <= TINY && std::fabs(c) <= TINY) {
        if (upmissing ? conflict(E, ~w) : conflict(~E, w)) prove(SRC_CLIQUE);
      } else if (std::fabs(sl + 1.0) <= TINY && std::fabs(c - 1.0) <= TINY) {
        if (upmissing ? conflict(E, w) : conflict(~E, ~w)) prove(SRC_CLIQUE);
      }
      return;
    }
    double V = 0.0;
    if (binary(E)) {
      // E >= s w + c (E <= s w + c) meets the bound of w at one value of E; an implication of
      // the other value that puts w where the line reaches that value makes the side exact.
      if (upmissing) {
        // Example: E >= 0.25 w - 0.5 with lb[w] = 2, where E = 1 implies w >= 6. At E = 0 the line
        // is at least 0 and at E = 1 at least 1, so E <= 0.25 w - 0.5 holds as well.
        const double bw = sl > 0 ? lb[w] : ub[w];
        if (std::fabs(bw + c / sl) <= TINY && implied(E, 1, w, sl > 0 ? '>' : '<', &V) &&
            std::fabs(c / sl - 1.0 / sl + V) <= TINY) {
          prove(SRC_IMPL);
        }
      } else {
        const double bw = sl > 0 ? ub[w] : lb[w];
        if (std::fabs(c / sl - 1.0 / sl + bw) <= TINY && implied(E, 0, w, sl > 0 ? '<' : '>', &V) &&
            std::fabs(c / sl + V) <= TINY) {
          prove(SRC_IMPL);
        }
      }
      return;
    }
    if (binary(w)) {
      // E at the end of its range at one value of w, and implied at the other value.
      if (upmissing) {
        // Example: E >= 4 w + 3 with ub[E] = 7, where w = 0 implies E <= 3. At w = 1 E is forced
        // to 7 and at w = 0 to 3, so E = 4 w + 3.
        if (sl > 0 && std::fabs(ub[E] - sl - c) <= TINY) {
          if (implied(w, 0, E, '<', &V) && std::fabs(V - c) <= TINY) prove(SRC_IMPL);
        } else if (sl < 0 && std::fabs(ub[E] - c) <= TINY) {
          if (implied(w, 1, E, '<', &V) && std::fabs(V - sl - c) <= TINY) prove(SRC_IMPL);
        }
      } else {
        if (sl > 0 && std::fabs(lb[E] - c) <= TINY) {
          if (implied(w, 1, E, '>', &V) && std::fabs(V - sl - c) <= TINY) prove(SRC_IMPL);
        } else if (sl < 0 && std::fabs(lb[E] - sl - c) <= TINY) {
          if (implied(w, 0, E, '>', &V) && std::fabs(V - c) <= TINY) prove(SRC_IMPL);
        }
      }
      return;
    }
    if (twobeg.empty()) return;
    // A two-entry row of the model on E and w giving the missing direction exactly.
    for (int64_t q = twobeg[E]; q < twobeg[E + 1]; ++q) {
      const tworow &r = two[q];
      units += 5.0;
      if (r.o != w || r.o == O) continue;
      if (!(upmissing ? r.a > 0 : r.a < 0)) continue;
      if (std::fabs(r.ao / r.a + sl) <= TINY && std::fabs(r.rhs / r.a - c) <= TINY) {
        prove(r.row);
        return;
      }
    }
  }

  // A side left without a source takes the global bound of E.
  void boundside(int32_t E, side &sd, bool upper) {
    const double b = upper ? ub[E] : lb[E];
    // A bound this large would give useless numbers; the side stays empty and add then drops the
    // candidate.
    if (std::fabs(b) > 1e10) return;
    sd.s = 0.0;
    sd.c = b;
    if (upper) {
      sd.usrc = SRC_BOUND, sd.ugap = WIDE;
    } else {
      sd.lsrc = SRC_BOUND, sd.lgap = WIDE;
    }
  }

  // Joins the lines f1 (O = 1) and f0 (O = 0) for E into a row on the product w * O. E <= f0 + (f1
  // - f0) O holds at both values of O, and solving it for w * O gives the row. Side 1 is completed
  // first and may choose w, which side 0 then sees. A candidate that does not qualify is dropped
  // with return 0; that is no error.
  int add(int32_t O, int32_t w, int32_t E, side s1, side s0, bool marks) {
    if (s1.usrc == SRC_NONE || s1.lsrc == SRC_NONE) complete(O, 1, E, w, s1);
    if (s1.empty()) boundside(E, s1, s0.usrc != SRC_NONE);
    if (s0.usrc == SRC_NONE || s0.lsrc == SRC_NONE) complete(O, 0, E, w, s0);
    if (s0.empty()) boundside(E, s0, s1.usrc != SRC_NONE);
    if (w < 0 || w == O || w == E) return 0;
    const bool up = s1.usrc != SRC_NONE && s0.usrc != SRC_NONE;
    const bool lo = s1.lsrc != SRC_NONE && s0.lsrc != SRC_NONE;
    if (!up && !lo) return 0;
    const double D = s1.s - s0.s;
    // D is the factor of w * O. Near zero the product vanishes from the relation, and M = 1 / D
    // would blow up.
    if (!(std::fabs(D) > 1e-6 && std::fabs(D) < 1e10)) return 0;
    // Largest f0 - f1 (W0) and f1 - f0 (W1) over the bounds of w.
    auto largest = [&](double slope, double icpt) {
      const double b = slope > 0 ? ub[w] : lb[w];
      if (slope == 0.0) return icpt;
      // Larger than WIDE, so an unbounded difference fails even against a source with a WIDE gap.
      if (std::fabs(b) >= MIP_BNDINFTEST) return 2e100;
      return slope * b + icpt;
    };
    const double W0 = largest(-D, s0.c - s1.c);
    const double W1 = largest(D, s1.c - s0.c);
    // Keeps the row only if it is no weaker than its sources: at O = 0 the relation behind side 1
    // still gives E <= f1 + ugap, so f0 must not exceed that for any w, and the same with the
    // sides exchanged.
    const bool upok = up && W0 <= s1.ugap + TINY && W1 <= s0.ugap + TINY;
    const bool lowok = lo && W0 <= s0.lgap + TINY && W1 <= s1.lgap + TINY;
    if (!upok && !lowok) return 0;
    char sense;
    if (upok && lowok) {
      sense = '=';
    } else if (upok) {
      // Dividing by a negative D reverses the sense, so an upper bound on E gives '>' for positive
      // D and '<' for negative.
      sense = D > 0 ? '>' : '<';
    } else {
      sense = D > 0 ? '<' : '>';
    }
    // Example: E <= 2 w at O = 1 and E <= 5 at O = 0 give D = 2 and w * O >= 0.5 E + 2.5 O - 2.5.
    // At O = 1 this reads w >= 0.5 E, at O = 0 it reads E <= 5.
    const double M = 1.0 / D;
    const double cO = (s0.c - s1.c) * M;
    const double cw = -s0.s * M;
    const double dd = -s0.c * M;
    if (std::fabs(M) <= 1e10 && std::fabs(cO) <= 1e10 && std::fabs(cw) <= 1e10 &&
        std::fabs(dd) <= 1e10) {
      // The key holds columns and sense but no coefficients, so the first row found for a key
      // stays and later ones with other numbers are not stored.
      cutrowstore::key k{std::min(w, O), std::max(w, O), E, sense};
      if (st->keys.count(k) == 0) {
        st->keys.insert(k);
        st->I.push_back(k.I);
        st->J.push_back(k.J);
        st->K.push_back(E);
        st->sense.push_back(sense);
        st->cK.push_back(M);
        st->cI.push_back(k.I == O ? cO : cw);
        st->cJ.push_back(k.J == O ? cO : cw);
        st->d.push_back(dd);
        st->count++;
      }
    }
    if (marks) {
      auto mark = [&](int32_t pos, int32_t code) {
        // Maps code 1 to bit 2 (upper) and code -1 to bit 1 (lower). Relations are marked even if
        // the row was already present, which spares pair from trying them again in that role.
        if (pos >= 0) used[pos] |= (code + 3) / 2;
      };
      if (upok) {
        mark(s1.upos, s1.ucode);
        mark(s0.upos, s0.ucode);
      }
      if (lowok) {
        mark(s1.lpos, s1.lcode);
        mark(s0.lpos, s0.lcode);
      }
    }
    return 0;
  }

  // Puts a relation into a side's role: accepted when the role is free and the side is empty or
  // agrees with it.
  static bool accept(side &sd, bool upper, double slope, double icpt, double gap, int32_t row,
                     int32_t pos) {
    if (upper ? sd.usrc != SRC_NONE : sd.lsrc != SRC_NONE) return false;
    if (!sd.empty()) {
      if (std::fabs(sd.s - slope) > TINY || std::fabs(sd.c - icpt) > TINY) return false;
    } else {
      sd.s = slope;
      sd.c = icpt;
    }
    if (upper) {
      sd.usrc = row, sd.ugap = gap, sd.upos = pos, sd.ucode = 1;
    } else {
      sd.lsrc = row, sd.lgap = gap, sd.lpos = pos, sd.lcode = -1;
    }
    return true;
  }

  // The relations of O on (y = a, z = b): rel[first .. end).
  std::pair<int32_t, int32_t> run(int32_t O, int32_t a, int32_t b) {
    // Bisection within the block of O, then a scan over equal (y, z); an empty result has first ==
    // second.
    int32_t l = relbeg[O];
    int32_t h = relbeg[O + 1];
    const int32_t end = h;
    while (l < h) {
      const int32_t mid = l + (h - l) / 2;
      units += 1.0;
      const switchrel &r = rel[mid];
      if (r.y < a || (r.y == a && r.z < b)) {
        l = mid + 1;
      } else {
        h = mid;
      }
    }
    int32_t e = l;
    while (e < end && rel[e].y == a && rel[e].z == b) ++e;
    return {l, e};
  }

  // Starts from relation p, read as a bound on y for b > 0 or inverted into a bound on z
  // otherwise, and looks for relations of the same O on the same two columns to fill the remaining
  // roles. What is still open is left to add and complete.
  int pair(int32_t p, int b) {
    if ((used[p] & ((b + 3) / 2)) != 0) return 0;
    const switchrel r = rel[p];
    int32_t E;
    int32_t w;
    double slope;
    double icpt;
    double gap;
    bool upper;
    if (b > 0) {
      E = r.y, w = r.z, slope = r.slope, icpt = r.icpt, gap = r.gap;
      upper = r.sense == '<';
    } else {
      // z = y / F - u / F; the direction flips for F < 0.
      if (std::fabs(r.slope) <= TINY) return 0;
      // For y <= -2 z + 6 this gives z <= -0.5 y + 3: the division by a negative slope reverses
      // the sense a second time, so the bound stays an upper one. A gap of 4 in y becomes 2 in z.
      E = r.z, w = r.y, slope = 1.0 / r.slope, icpt = -r.icpt / r.slope;
      gap = r.gap / std::fabs(r.slope);
      upper = (r.sense == '<') == (r.slope < 0);
    }
    side sd[2];
    // sd is indexed by the value of O, so the relation lands on the side where it is active.
    accept(sd[r.val], upper, slope, icpt, gap, r.row, p);
    auto full = [&] {
      return sd[0].usrc != SRC_NONE && sd[0].lsrc != SRC_NONE && sd[1].usrc != SRC_NONE &&
             sd[1].lsrc != SRC_NONE;
    };
    // Direct partners: relations of O bounding E in terms of w.
    const auto dr = run(r.O, E, w);
    for (int32_t q = dr.first; q < dr.second && !full(); ++q) {
      const switchrel &o = rel[q];
      units += 6.0;
      const bool up = o.sense == '<';
      if ((used[q] & (up ? 2 : 1)) != 0) continue;
      accept(sd[o.val], up, o.slope, o.icpt, o.gap, o.row, q);
    }
    // Reverse partners: relations of O bounding w in terms of E, inverted.
    if (!full()) {
      const auto rr = run(r.O, w, E);
      for (int32_t q = rr.first; q < rr.second && !full(); ++q) {
        const switchrel &o = rel[q];
        units += 6.0;
        if (std::fabs(o.slope) <= TINY) continue;
        // Solving for z keeps the role for a negative slope and exchanges upper and lower for a
        // positive one.
        const bool up = (o.sense == '>' && o.slope > 0) || (o.sense == '<' && o.slope < 0);
        if ((used[q] & (up ? 2 : 1)) != 0) continue;
        accept(sd[o.val], up, 1.0 / o.slope, -o.icpt / o.slope, o.gap, o.row, q);
      }
    }
    return add(r.O, w, E, sd[1], sd[0], true);
  }

  // Produces rows from three sources in turn: relations, implications, cliques. Reaching the work
  // limit ends it with 0, and the rows found so far are kept.
  int derive() {
    const double limit = 1e9 + 0.1 * s->runwatch.work;
    const double u0 = units;
    auto stop = [&](int64_t k) {
      if (units - u0 > limit) return true;
      return k % 100 == 0 && work != nullptr && limitcheck(env, work) != 0;
    };
    // Has to run before the first add, because complete reads the two-entry rows.
    tworows();
    for (int32_t p = 0; p < static_cast<int32_t>(rel.size()); ++p) {
      if (stop(p)) return 0;
      units += 10.0;
      int rc = pair(p, 1);
      if (rc == 0) rc = pair(p, -1);
      if (rc != 0) return rc;
    }
    const mipimpliclist *im = s->impl;
    if (im != nullptr) {
      for (int32_t q = 0; q < im->count; ++q) {
        if (stop(q)) return 0;
        const mipimplic &e = im->list[q];
        units += 1.0;
        if (e.binary >= n || e.col >= n || e.binary < 0 || e.col < 0) continue;
        side sd[2];
        side &known = sd[e.value];
        known.s = 0.0;
        known.c = e.bound;
        if (e.sense == '<') {
          known.usrc = SRC_IMPL, known.ugap = ub[e.col] - e.bound;
        } else {
          known.lsrc = SRC_IMPL, known.lgap = e.bound - lb[e.col];
        }
        // Passing -1 leaves the choice of w to complete; if no two-entry row offers one, add drops
        // the candidate.
        const int rc = add(e.binary, -1, e.col, sd[1], sd[0], false);
        if (rc != 0) return rc;
      }
    }
    mipcliquetab *t = s->cliques;
    if (t != nullptr && t->count > 0 && n >= 2) {
      std::vector<int32_t> uses(static_cast<size_t>(t->count), 0);
      std::vector<int8_t> mark(static_cast<size_t>(n), 0);
      std::vector<int32_t> got;
      for (int32_t j = 0; j + 1 < n; ++j) {
        if (stop(j)) return 0;
        if (!binary(j)) continue;
        for (int32_t lit : {~j, j}) {
          // The table lists the literals j first and the literals ~j after them, shifted by n.
          const int32_t sl = lit >= 0 ? lit : n + ~lit;
          got.clear();
          for (int32_t q = t->litbeg[sl]; q < t->litbeg[sl + 1]; ++q) {
            const int32_t c = t->litcliques[q];
            units += 4.0;
            // Each clique is scanned for at most five literals, and one with 101 or more members
            // is not scanned at all; this bounds the work on large clique tables.
            if (uses[c] >= 5) continue;
            const int64_t b0 = t->beg[c];
            const int64_t b1 = t->beg[c + 1];
            if (b1 - b0 >= 101) {
              uses[c] = 5;
              continue;
            }
            uses[c]++;
            for (int64_t k = b0; k < b1; ++k) {
              const int32_t m = t->members[k];
              const int32_t col = litcol(m);
              units += 3.0;
              // Earlier columns were handled when they were j, and both choices of O are tried
              // below, so a pair need not be met from its other end. mark keeps a column shared by
              // several cliques from being taken twice.
              if (col <= j || mark[col] != 0) continue;
              mark[col] = m >= 0 ? 1 : -1;
              got.push_back(col);
            }
          }
          const int32_t litval = lit >= 0 ? 1 : 0;
          for (int32_t c : got) {
            const int8_t mk = mark[c];
            // Cleared here so that the array is all zero again for the next literal.
            mark[c] = 0;
            units += 2.0;
            // O = j, E = c: with j at the literal's value, c is at the other value of its member.
            {
              side sd[2];
              side &k = sd[litval];
              k.s = 0.0;
              if (mk > 0) {
                k.c = 0.0, k.usrc = SRC_IMPL, k.ugap = ub[c];
              } else {
                k.c = 1.0, k.lsrc = SRC_IMPL, k.lgap = 1.0 - lb[c];
              }
              const int rc = add(j, -1, c, sd[1], sd[0], false);
              if (rc != 0) return rc;
            }
            // O = c, E = j: with c at its member's value, j is off the literal's value.
            {
              side sd[2];
              side &k = sd[mk > 0 ? 1 : 0];
              k.s = 0.0;
              if (litval == 0) {
                k.c = 1.0, k.lsrc = SRC_IMPL, k.lgap = 1.0 - lb[j];
              } else {
                k.c = 0.0, k.usrc = SRC_IMPL, k.ugap = ub[j];
              }
              const int rc = add(c, -1, j, sd[1], sd[0], false);
              if (rc != 0) return rc;
            }
          }
        }
      }
    }
    return 0;
  }

  // Rows ordered by (I, J), then '=', '<', '>' and K.
  void sortrows() {
    // The grouping in reduce, the blocks of firstbeg and the bisection in cutrowstorebest depend
    // on this order. A permutation is sorted first and then applied to the eight parallel arrays,
    // so the entries of a row stay together.
    const int32_t cnt = st->count;
    std::vector<int32_t> perm(static_cast<size_t>(cnt));
    for (int32_t p = 0; p < cnt; ++p) perm[p] = p;
    auto code = [](char c) { return c == '=' ? 0 : (c == '<' ? 1 : 2); };
    std::stable_sort(perm.begin(), perm.end(), [&](int32_t a, int32_t b) {
      if (st->I[a] != st->I[b]) return st->I[a] < st->I[b];
      if (st->J[a] != st->J[b]) return st->J[a] < st->J[b];
      if (code(st->sense[a]) != code(st->sense[b])) return code(st->sense[a]) < code(st->sense[b]);
      return st->K[a] < st->K[b];
    });
    auto apply = [&](auto &v) {
      auto old = v;
      for (int32_t p = 0; p < cnt; ++p) v[p] = old[perm[p]];
    };
    apply(st->I);
    apply(st->J);
    apply(st->K);
    apply(st->sense);
    apply(st->cK);
    apply(st->cI);
    apply(st->cJ);
    apply(st->d);
    units += 19.0 * cnt;
  }

  // The relation a x_A + b x_B + c x_I + d x_J (sense) r that two rows of one product leave
  // when subtracted: it holds at every point of the model. An empty relation shows the model
  // infeasible or the second row redundant, a single equality fixes its column; otherwise it is
  // propagated on the global bounds, and *remove (when asked) tells whether it holds over the
  // bounds anyway. Sets *infeasible when the search's domain became infeasible.
  int derived(int32_t A, int32_t Bc, int32_t I, int32_t J, char sense, double a, double b, double c,
              double d, double r, bool *remove, bool *infeasible) {
    if (remove != nullptr) *remove = false;
    *infeasible = false;
    const double ft = env->par[P_FeasibilityTol].d;
    std::pair<int32_t, double> t[4] = {{A, a}, {Bc, b}, {I, c}, {J, d}};
    std::sort(t, t + 4, [](const auto &x, const auto &y) { return x.first < y.first; });
    int32_t ind[4];
    double val[4];
    int32_t cnt = 0;
    double scale = std::max(1.0, std::fabs(r));
    for (const auto &e : t) {
      scale = std::max(scale, std::fabs(e.second));
      if (std::fabs(e.second) <= 1e-13) continue;
      if (ub[e.first] - lb[e.first] <= 1e-13) {
        // A fixed column moves to the right side at the midpoint of its bounds, which may differ
        // by rounding.
        r -= e.second * 0.5 * (lb[e.first] + ub[e.first]);
        continue;
      }
      if (cnt > 0 && ind[cnt - 1] == e.first) {
        val[cnt - 1] += e.second;
        // Sorting put equal columns side by side, so their coefficients are added; 3 and -3 cancel
        // and the column leaves the relation.
        if (std::fabs(val[cnt - 1]) <= 1e-13) --cnt;
        continue;
      }
      ind[cnt] = e.first;
      val[cnt] = e.second;
      ++cnt;
    }
    units += 8.0;
    // The rows' numbers come out of divisions: the tolerance follows their magnitude.
    const double f = ft * scale;
    if (cnt == 0) {
      const bool violated =
          sense == '>' ? r > f : (sense == '<' ? r < -f : std::fabs(r) > f);
      if (violated) {
        *infeasible = true;
      } else if (remove != nullptr) {
        *remove = true;
      }
      return 0;
    }
    if (cnt == 1 && sense == '=') {
      // Dividing by so small a coefficient would magnify rounding errors into the fixed value.
      if (std::fabs(val[0]) <= 1e-6) return 0;
      const int32_t j = ind[0];
      double v = r / val[0];
      if (s->prob.vtype[j] != 'C') {
        // An integral column takes an integral value; one that is not is left alone.
        if (std::fabs(v - std::round(v)) > 1e-6) return 0;
        v = std::round(v);
      }
      int rc = mipchgbound(s, j, '>', work, v);
      if (rc == 0) rc = mipchgbound(s, j, '<', work, v);
      if (rc != 0) return rc;
      if (remove != nullptr) *remove = true;
      *infeasible = mipdominfeas(s) != 0;
      return 0;
    }
    if (sense != '>') {
      // Factor 1.0 propagates the relation as '<=' and -1.0 as '>=', so an equality goes through
      // both calls. With no node given, a call that would have to defer its bounds derives
      // nothing.
      const int rc = cutrowpropagate(s, nullptr, cnt, ind, val, nullptr, r, 1.0, work);
      if (rc != 0) return rc;
    }
    if (sense != '<') {
      const int rc = cutrowpropagate(s, nullptr, cnt, ind, val, nullptr, r, -1.0, work);
      if (rc != 0) return rc;
    }
    const mipsearch *main = s->main != nullptr ? s->main : s;
    // cutrowpropagate returns 0 even when it finds the domain infeasible, so the state has to be
    // asked for separately.
    if (mipstatusnow(main) == ZLV_INFEASIBLE || mipdominfeas(s) != 0) {
      *infeasible = true;
      return 0;
    }
    if (remove != nullptr) {
      if (cnt == 1) {
        *remove = true;
        return 0;
      }
      // A '>' relation holds over the bounds when even its least activity reaches r, up to the
      // scaled tolerance; a '<' relation is tested with its greatest activity.
      if (sense == '>') {
        *remove = minactivity(cnt, ind, val, lb, ub, nullptr, 1.0) - r >= -f;
        return 0;
      }
      if (sense == '<') {
        *remove = -minactivity(cnt, ind, val, lb, ub, nullptr, -1.0) - r <= f;
        return 0;
      }
    }
    // A two-term equality ties one column to the other: the continuous one when exactly one
    // is, else the one with the larger coefficient (the later on a tie) is expressed.
    if (sense != '=' || cnt != 2 || std::fabs(val[0]) <= 1e-6 || std::fabs(val[1]) <= 1e-6) {
      return 0;
    }
    const bool c0 = s->prob.vtype[ind[0]] == 'C';
    const bool c1 = s->prob.vtype[ind[1]] == 'C';
    int32_t p = 1;
    if (c0 != c1) {
      p = c0 ? 0 : 1;
    } else if (std::fabs(val[0]) > std::fabs(val[1])) {
      p = 0;
    }
    const int32_t q = 1 - p;
    // Example: 2 x - 4 y = 6 with both columns of the same kind expresses y, the larger
    // coefficient, as 0.5 x - 1.5.
    const double m = -val[q] / val[p];
    const double L = env->par[P_ZELV_PAR_AGGMULTLIMIT].d;
    // A multiplier too large or too small, beyond L or below 1 / L, is not recorded as a
    // substitution.
    if (std::fabs(m) < 1.0 / L || std::fabs(m) > L) return 0;
    int recorded = 0;
    return mipaddcolsubst(s, ind[q], ind[p], &recorded, m, r / val[p]);
  }

  // Rows of one product compared in pairs: the relations their differences leave are used on
  // the bounds, rows they show redundant go, a '<' and a '>' row with the same numbers become
  // one '=' row; the store is compacted. Sets the main search infeasible when a relation cannot
  // hold.
  int reduce() {
    const int32_t cnt = st->count;
    std::vector<char> gone(static_cast<size_t>(cnt), 0);
    const double limit = 1e8 + 0.1 * s->runwatch.work;
    const double u0 = units;
    auto over = [&] { return units - u0 > limit; };
    auto infeasible = [&] {
      mipsearch *main = s->main != nullptr ? s->main : s;
      main->status.store(ZLV_INFEASIBLE, std::memory_order_relaxed);
    };
    bool stopped = false;
    for (int32_t g = 0; g < cnt && !stopped;) {
      // Stopping early is no error: the rows marked so far are still removed below, the others
      // stay.
      if (over() || (work != nullptr && limitcheck(env, work) != 0)) break;
      int32_t e = g;
      while (e < cnt && st->I[e] == st->I[g] && st->J[e] == st->J[g]) ++e;
      units += 3.0 * (e - g);
      int32_t eqend = g;
      while (eqend < e && st->sense[eqend] == '=') ++eqend;
      // Equality rows against the later rows of the group.
      if (eqend - g >= 2) {
        // An equality gives the product exactly, so putting it into a later row yields a relation
        // without the product. If that relation holds anyway, the later row adds nothing and is
        // marked gone. At most 999 later rows are tried per equality.
        for (int32_t j = g; j + 1 < eqend && !stopped; ++j) {
          if (gone[j] != 0) continue;
          for (int32_t k = j + 1; k < e && k <= j + 999; ++k) {
            if (over()) {
              stopped = true;
              break;
            }
            if (gone[k] != 0) continue;
            units += 10.0;
            bool rm = false;
            bool inf = false;
            const int rc = derived(st->K[j], st->K[k], st->I[g], st->J[g], st->sense[k],
                                   st->cK[j], -st->cK[k], st->cI[j] - st->cI[k],
                                   st->cJ[j] - st->cJ[k], st->d[k] - st->d[j], &rm, &inf);
            if (rc != 0) return rc;
            if (inf) {
              infeasible();
              return 0;
            }
            if (rm) gone[k] = 1;
          }
        }
      }
      // Opposite rows.
      for (int32_t j = g; j < e && !stopped; ++j) {
        if (st->sense[j] != '<' || gone[j] != 0) continue;
        int32_t seen = 0;
        for (int32_t k = g; k < e && seen < 1000; ++k) {
          if (st->sense[k] != '>') continue;
          ++seen;
          if (over()) {
            stopped = true;
            break;
          }
          if (gone[k] != 0) continue;
          units += 11.0;
          if (st->K[k] == st->K[j] && std::fabs(st->cK[k] - st->cK[j]) <= TINY &&
              std::fabs(st->cI[k] - st->cI[j]) <= TINY &&
              std::fabs(st->cJ[k] - st->cJ[j]) <= TINY && std::fabs(st->d[k] - st->d[j]) <= TINY) {
            // The same expression bounds the product from above and below, so one equality
            // replaces both rows. It stays in place among the '<' rows, so from here on the order
            // by sense no longer holds, while the order by (I, J) does.
            st->sense[j] = '=';
            gone[k] = 1;
            break;
          }
          bool inf = false;
          // The upper expression cannot lie below the lower one: x y <= 2 a + 3 and x y >= b + 1
          // give 2 a - b >= -2. Neither row is removed for this, so no remove flag is passed.
          const int rc = derived(st->K[j], st->K[k], st->I[g], st->J[g], '>', st->cK[j],
                                 -st->cK[k], st->cI[j] - st->cI[k], st->cJ[j] - st->cJ[k],
                                 st->d[k] - st->d[j], nullptr, &inf);
          if (rc != 0) return rc;
          if (inf) {
            infeasible();
            return 0;
          }
        }
      }
      g = e;
    }
    int32_t q = 0;
    // Survivors move down in place; q is never ahead of p, so no row is overwritten before it is
    // copied, and the order is kept.
    for (int32_t p = 0; p < cnt; ++p) {
      units += 1.0;
      if (gone[p] != 0) continue;
      units += 15.0;
      st->I[q] = st->I[p];
      st->J[q] = st->J[p];
      st->K[q] = st->K[p];
      st->sense[q] = st->sense[p];
      st->cK[q] = st->cK[p];
      st->cI[q] = st->cI[p];
      st->cJ[q] = st->cJ[p];
      st->d[q] = st->d[p];
      ++q;
    }
    st->count = q;
    for (auto *v : {&st->I, &st->J, &st->K}) v->resize(static_cast<size_t>(q));
    st->sense.resize(static_cast<size_t>(q));
    for (auto *v : {&st->cK, &st->cI, &st->cJ, &st->d}) v->resize(static_cast<size_t>(q));
    return 0;
  }
};

}  // namespace

// Reduces an existing store, whose rows must be sorted by (I, J). Positions shift, so an index
// made before no longer fits until cutrowstorechains runs again. If a relation cannot hold, the
// main search's status says so while this returns 0, and the rows are not compacted.
int cutrowstorereduce(cutrowstore *st, mipsearch *s, workctr *work) {
  if (st == nullptr || st->count == 0) return 0;
  builder B{s, mipenv(s), s->prob.n, mipcurlb(s), mipcurub(s), work, st, {}, {}, {}, {}, {}};
  int rc = 0;
  try {
    rc = B.reduce();
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (work != nullptr) workadd(work, B.units * work->rate);
  return rc;
}

// Runs the derived step for one relation without a store. remove may be null, which skips the
// redundancy test; infeasible is written on return and must not be null.
int cutrowstorederived(mipsearch *s, int32_t A, int32_t Bc, int32_t I, int32_t J, char sense,
                       double a, double b, double c, double d, double r, int *remove,
                       int *infeasible, workctr *work) {
  builder B{s, mipenv(s), s->prob.n, mipcurlb(s), mipcurub(s), work, nullptr, {}, {}, {}, {}, {}};
  bool rm = false;
  bool inf = false;
  const int rc = B.derived(A, Bc, I, J, sense, a, b, c, d, r, remove != nullptr ? &rm : nullptr,
                           &inf);
  if (remove != nullptr) *remove = rm ? 1 : 0;
  *infeasible = inf ? 1 : 0;
  if (work != nullptr) workadd(work, B.units * work->rate);
  return rc;
}

// Replaces the store in *slot. The old one is freed first, so *slot is null on failure and also
// after a return of 0 when no rows were found or the search is no longer running; callers must
// test it.
int cutrowstorebuild(cutrowstore **slot, mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  cutrowstorefree(env, slot);
  const int32_t n = s->prob.n;
  if (n <= 0 || mipdominfeas(s) != 0) return 0;
  auto *st = static_cast<cutrowstore *>(envmalloc(env, sizeof(cutrowstore)));
  if (st == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  new (st) cutrowstore();
  builder B{s, env, n, mipcurlb(s), mipcurub(s), work, st, {}, {}, {}, {}, {}};
  int rc = 0;
  try {
    rc = B.switching();
    if (rc == 0) rc = B.derive();
    if (rc == 0) {
      // The keys serve add alone and no rows are added after this point, so their memory can go
      // before the sort.
      st->keys.clear();
      B.sortrows();
      rc = B.reduce();
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (work != nullptr) workadd(work, B.units * work->rate);
  const mipsearch *main = s->main != nullptr ? s->main : s;
  // Indexing comes last because it records final positions; a status changed by reduce to
  // infeasible makes the store pointless, and it is dropped below.
  if (rc == 0 && st->count > 0 && mipstatusnow(main) == MIP_RUNNING) {
    rc = cutrowstorechains(env, st, n, work);
    if (rc == 0) {
      *slot = st;
      return 0;
    }
  }
  // Frees the local store on errors and on the empty outcomes alike; *slot was not given this
  // pointer, so nothing refers to it any more.
  cutrowstorefree(env, &st);
  return rc;
}

}  // namespace zelvon
