// SOS sets written as linear rows over new binary or integer columns when the members' bounds
// are within the big-M limits. Four encodings: big-M (a binary per member, or per adjacent pair
// of an SOS2, switching its bounds), incremental (a non-increasing chain of binaries whose single
// step selects the member or pair), Gray-code (one binary per bit of the member's, or pair's,
// reflected binary code; members with a code bit of the other value are excluded) and integer
// count (integers counting the code's flips up to the selected member, with a convexity row).
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mipred/premipred.h"
#include "presolve/sos/presos.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Encoding codes: the parameters' 0 to 2, 4 for the integer count, 8 added to the Gray code of
// an SOS2 without a convexity row.
constexpr int ENC_BIGM = 0;
constexpr int ENC_INCR = 1;
constexpr int ENC_GRAY = 2;
constexpr int ENC_COUNT = 4;
// A separate bit, so that masking with ~ENC_NOCONV gives back the plain encoding code. ENC_SKIP
// has that bit set too and must be filtered out before any masking, as run does before it stores a
// plan.
constexpr int ENC_NOCONV = 8;
constexpr int ENC_SKIP = -1;

// A bound of this magnitude or less is zero; one up to ENC_SMALL counts with its inverse in the
// members' magnitude; below ENC_FIXED every member is zero.
constexpr double ENC_ZERO = 1e-10;
constexpr double ENC_SMALL = 1e-5;
constexpr double ENC_FIXED = 1e-6;
// Least magnitude of the right-hand side for an equality row to count as a convexity row.
constexpr double ENC_CONVRHS = 1e-6;
// Stays below the int32_t maximum of 2147483647, since row counts end up in 32-bit indices.
constexpr double ENC_MAXROWS = 2e9;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

bool nonzerobound(double v) { return std::fabs(v) > ENC_ZERO; }

// Bits of v: the position of its highest set bit plus one (0 for 0).
int32_t bitsof(int64_t v) {
  // run passes n - 1, so that every member index 0..n-1 has a code: n = 5 gives 4, binary 100,
  // hence 3 bits.
  int32_t b = 0;
  while (v > 0) {
    ++b;
    v >>= 1;
  }
  return b;
}

// The decision for one set, made before the model grows. cols and rows must equal what writeset
// will create under code, because the model is grown once by their sums.
struct setplan {
  int32_t s;
  int code;
  int32_t bits;
  int32_t cols, rows;
  int32_t incrcols, incrrows;  // as an incremental set (automatic SOS2 fallback)
};

// The new rows of one set, collected before they go into the grown model.
struct rowbuf {
  std::vector<int32_t> cols;
  std::vector<double> vals;
  double rhs = 0;
  char sense = '<';
  void clear() {
    cols.clear();
    vals.clear();
    rhs = 0;
    sense = '<';
  }
  void add(int32_t j, double v) {
    // Zero coefficients never become matrix entries; the flip counts of the first members, for
    // instance, are zero.
    if (v == 0.0) return;
    cols.push_back(j);
    vals.push_back(v);
  }
};

// Hands out the columns and rows by which run has already grown the model. nextcol and nextrow
// start at the sizes before the growth; nothing here checks that an index is still within it.
struct encoder {
  ZLVenv *env;
  prewmodel *w;
  workctr *work;
  std::vector<int32_t> newrows;
  int32_t nextcol = 0, nextrow = 0;

  int32_t col(char type, double lb, double ub) {
    const int32_t j = nextcol++;
    w->coltype[j] = type;
    w->lb[j] = lb;
    w->ub[j] = ub;
    return j;
  }
  int row(const rowbuf &r) {
    const int32_t i = nextrow++;
    w->sense[i] = r.sense;
    w->rhs[i] = r.rhs;
    for (size_t k = 0; k < r.cols.size(); ++k) {
      const int rc = preaddnz(env, w, i, r.cols[k], nullptr, r.vals[k]);
      if (rc != 0) return rc;
    }
    // Remembered so that run can compute the activities and mark the rows in one batch once all
    // sets are written.
    newrows.push_back(i);
    return 0;
  }
};

}  // namespace

bool presosbinary(const prewmodel *w, int32_t j) {
  const char t = w->coltype[j];
  if (t == 'B') return true;
  auto zeroone = [](double v) { return v == 0.0 || v == 1.0; };
  // An integer column fixed at 0 or at 1 passes as well. The planning in run and writeset both ask
  // this function, so the columns counted and the columns created agree.
  return t == 'I' && zeroone(w->lb[j]) && zeroone(w->ub[j]);
}

int presosconvrow(prewmodel *w, int32_t n, const int32_t *members, workctr *work) {
  // A row over all members must appear in the column of each one, so scanning the shortest column
  // is enough.
  int32_t shortest = members[0];
  for (int32_t k = 1; k < n; ++k) {
    if (w->colcnt[members[k]] < w->colcnt[shortest]) shortest = members[k];
  }
  // The scratch array is shared and must be all zero on entry; the marks are taken off again
  // before returning.
  int32_t *mark = w->dimscratch5;
  for (int32_t k = 0; k < n; ++k) mark[members[k]] = 1;
  int found = 0;
  double visited = 0;
  for (const prenode *e = w->colhead[shortest]; e != nullptr && found == 0; e = e->nextincol) {
    ++visited;
    if (e->col < 0) continue;
    const int32_t r = e->row;
    // The row's live entry count must equal n. Together with every entry being a marked member,
    // this means the row holds the members and nothing else.
    if (w->sense[r] != '=' || w->rowcnt[r] != n || std::fabs(w->rhs[r]) <= ENC_CONVRHS) continue;
    bool all = true;
    for (const prenode *g = w->rowhead[r]; g != nullptr && all; g = g->nextinrow) {
      ++visited;
      if (g->col < 0) continue;
      // Exact comparison: 3x + 3y = 3 qualifies as x + y = 1, while 3x + 2y = 3 does not.
      all = mark[g->col] != 0 && g->coef == w->rhs[r];
    }
    if (all) found = 1;
  }
  for (int32_t k = 0; k < n; ++k) mark[members[k]] = 0;
  charge(work, visited + 2.0 * n);
  return found;
}

void presosgraybits(int32_t bits, uint8_t *table, workctr *work) {
  const int64_t size = int64_t{1} << bits;
  for (int32_t b = 0; b < bits; ++b) {
    // k ^ (k >> 1) is the reflected code, in which neighbours differ in one bit: k = 3 gives 010
    // and k = 4 gives 110. An entry does not depend on bits, so a table made for the largest set
    // serves smaller ones too.
    for (int64_t k = 0; k < size; ++k) table[b * size + k] = ((k ^ (k >> 1)) >> b) & 1;
  }
  charge(work, static_cast<double>(bits) * static_cast<double>(size));
}

void presosgraycount(int32_t bits, int32_t *table, workctr *work) {
  const int64_t size = int64_t{1} << bits;
  for (int32_t b = 0; b < bits; ++b) {
    const int64_t half = int64_t{1} << b;
    for (int64_t k = 0; k < size; ++k) {
      // Bit b flips first at k = 2^b and then every 2^(b+1) steps. For b = 0 the entries for k =
      // 0..4 are 0, 1, 1, 2, 2; for b = 1 they are 0, 0, 1, 1, 1.
      table[b * size + k] = static_cast<int32_t>((k + half) / (2 * half));
    }
  }
  charge(work, static_cast<double>(bits) * static_cast<double>(size));
}

namespace {

// Writes the columns and rows of one set under its planned code. gray and count hold one row of
// tsize entries per bit, where tsize belongs to the largest set and not to this one. l1 and l2 cap
// the Gray-code scaling of SOS1 and SOS2 sets. The set itself is left in place for run to remove.
int writeset(encoder &en, const setplan &pl, const std::vector<uint8_t> &gray,
             const std::vector<int32_t> &count, int64_t tsize, double l1, double l2) {
  prewmodel *w = en.w;
  const int32_t s = pl.s;
  const int32_t type = w->sostype[s];
  const int32_t *mem = w->sosmem + w->sosbeg[s];
  const int32_t n = w->sosend[s] - w->sosbeg[s];
  auto lo = [&](int32_t k) { return w->lb[mem[k]]; };
  auto hi = [&](int32_t k) { return w->ub[mem[k]]; };
  rowbuf r;
  int rc = 0;
  // x_k <= u_k * (sum of sel) and -x_k <= -l_k * (sum of sel), where sel lists (column,
  // coefficient) and a constant part moves to the right-hand side.
  auto boundrows = [&](int32_t k, const std::vector<std::pair<int32_t, double>> &sel,
                       double constant) {
    const int32_t x = mem[k];
    // A zero bound needs no row, as the column's own bound already holds the member there. sizes
    // counts the nonzero bounds by the same test.
    if (nonzerobound(hi(k))) {
      r.clear();
      r.add(x, 1.0);
      for (auto [j, v] : sel) r.add(j, -hi(k) * v);
      r.rhs = hi(k) * constant;
      int code = en.row(r);
      if (code != 0) return code;
    }
    if (nonzerobound(lo(k))) {
      r.clear();
      r.add(x, -1.0);
      // With l = -3 and one selector z the row is -x - 3z <= 0: x >= -3 when z = 1 and x >= 0 when
      // z = 0.
      for (auto [j, v] : sel) r.add(j, lo(k) * v);
      r.rhs = -lo(k) * constant;
      int code = en.row(r);
      if (code != 0) return code;
    }
    return 0;
  };
  const int code = pl.code & ~ENC_NOCONV;
  if (code == ENC_BIGM && type == 1) {
    rowbuf sum;
    sum.rhs = 1.0;
    for (int32_t k = 0; k < n && rc == 0; ++k) {
      // A binary member is its own switch: it enters the sum row directly and needs neither a new
      // column nor bound rows.
      if (presosbinary(w, mem[k])) {
        sum.add(mem[k], 1.0);
        continue;
      }
      const int32_t z = en.col('B', 0.0, 1.0);
      sum.add(z, 1.0);
      rc = boundrows(k, {{z, 1.0}}, 0.0);
    }
    if (rc == 0) rc = en.row(sum);
  } else if (code == ENC_BIGM) {
    // Binary z0 + k selects the pair (k, k+1). All of them are created before the bound rows,
    // because member k refers to both z0 + k - 1 and z0 + k.
    const int32_t z0 = en.nextcol;
    rowbuf sum;
    sum.rhs = 1.0;
    for (int32_t k = 0; k + 1 < n; ++k) sum.add(en.col('B', 0.0, 1.0), 1.0);
    for (int32_t k = 0; k < n && rc == 0; ++k) {
      std::vector<std::pair<int32_t, double>> sel;
      if (k > 0) sel.emplace_back(z0 + k - 1, 1.0);
      if (k + 1 < n) sel.emplace_back(z0 + k, 1.0);
      rc = boundrows(k, sel, 0.0);
    }
    if (rc == 0) rc = en.row(sum);
  } else if (code == ENC_INCR) {
    // An SOS1 has a step position per member, an SOS2 one per adjacent pair.
    const int32_t m = type == 1 ? n : n - 1;
    const int32_t d0 = en.nextcol;
    for (int32_t k = 0; k < m; ++k) en.col('B', 0.0, 1.0);
    for (int32_t k = 0; k + 1 < m && rc == 0; ++k) {
      r.clear();
      // delta_{k+1} <= delta_k, so the binaries read as ones followed by zeros.
      r.add(d0 + k + 1, 1.0);
      r.add(d0 + k, -1.0);
      rc = en.row(r);
    }
    // An SOS2 with n = 4 has three binaries. For delta = (1, 0, 0) the factors are 1 - 1 = 0, 1 -
    // 0 = 1, 1 - 0 = 1 and 0, so members 1 and 2 may be nonzero. In an SOS1 with lag 1, the same
    // values leave only member 1 free.
    const int32_t lag = type == 1 ? 1 : 2;
    for (int32_t k = 0; k < n && rc == 0; ++k) {
      // delta_{k-lag} - delta_k with delta_{<0} = 1 and delta_{>=m} = 0.
      std::vector<std::pair<int32_t, double>> sel;
      double constant = 0.0;
      if (k - lag < 0) {
        constant = 1.0;
      } else {
        sel.emplace_back(d0 + k - lag, 1.0);
      }
      if (k < m) sel.emplace_back(d0 + k, -1.0);
      rc = boundrows(k, sel, constant);
    }
  } else if (code == ENC_GRAY) {
    double umax = 0;
    for (int32_t k = 0; k < n; ++k) umax = std::max(umax, hi(k));
    // With a convexity row the members sum to 1, so unit coefficients and c = 1 already bound each
    // row's sum.
    const bool conv = type == 2 && (pl.code & ENC_NOCONV) == 0;
    double c = 1.0;
    // Scales the rows so that coefficients stay moderate: with umax = 10 and l1 = 1000, c is 10,
    // and a member with upper bound 4 gets 10 / 4 = 2.5, which reaches exactly c at its bound.
    if (type == 1) c = std::max(1.0, std::min(umax, l1));
    // Two members of an SOS2 can be nonzero together, so each is scaled to reach at most c / 2.
    if (type == 2 && !conv) c = std::max(1.0, std::min(2.0 * umax, l2));
    for (int32_t b = 0; b < pl.bits && rc == 0; ++b) {
      const uint8_t *g = gray.data() + b * tsize;
      const int32_t y = en.col('B', 0.0, 1.0);
      rowbuf one, zero;
      // one reads sum - c y <= 0 and forces its members to zero when y = 0; zero reads sum + c y
      // <= c and does so when y = 1.
      one.add(y, -c);
      zero.add(y, c);
      zero.rhs = c;
      for (int32_t k = 0; k < n; ++k) {
        // These encodings are chosen only for sets with zero lower bounds, so a member with a zero
        // upper bound is zero anyway, and dividing by its bound is avoided.
        if (!(hi(k) > ENC_ZERO)) continue;
        const double a = type == 1 ? c / hi(k) : conv ? 1.0 : c / (2.0 * hi(k));
        int side = -1;  // 1 one-side, 0 zero-side
        if (type == 1) {
          side = g[k];
        } else {
          // Member k belongs to pairs k - 1 and k and may be excluded only when both codes have
          // the same bit value. Where they differ the member stays out of both rows. Member 0 has
          // only pair 0, whose code is all zeros, hence the default 0.
          const int before = k > 0 ? g[k - 1] : 0;
          if (before == 1 && g[k] == 1) side = 1;
          if (before == 0 && g[k] == 0) side = 0;
        }
        if (side == 1) one.add(mem[k], a);
        if (side == 0) zero.add(mem[k], a);
      }
      rc = en.row(one);
      if (rc == 0) rc = en.row(zero);
    }
  } else {
    for (int32_t b = 0; b < pl.bits && rc == 0; ++b) {
      const int32_t *t = count.data() + b * tsize;
      // The counts do not decrease with k, so the entry of the last member, or of the last pair,
      // is the largest value y needs.
      const int32_t y = en.col('I', 0.0, t[type == 1 ? n - 1 : n - 2]);
      if (type == 1) {
        r.clear();
        r.sense = '=';
        r.add(y, 1.0);
        // The members sum to 1, so y equals the flip count of the selected member.
        for (int32_t k = 0; k < n; ++k) r.add(mem[k], -t[k]);
        rc = en.row(r);
      } else {
        r.clear();
        // Together with the next row this gives sum t[k-1] x_k <= y <= sum t[k] x_k. If only
        // members p and p+1 are nonzero, y = t[p] satisfies both.
        for (int32_t k = 1; k < n; ++k) r.add(mem[k], t[k - 1]);
        r.add(y, -1.0);
        rc = en.row(r);
        if (rc == 0) {
          r.clear();
          r.add(y, 1.0);
          for (int32_t k = 0; k < n; ++k) r.add(mem[k], -t[k]);
          rc = en.row(r);
        }
      }
    }
  }
  return rc;
}

// New columns and rows of a set under its code; nzb counts the members' nonzero bounds
// (non-binary members only for the big-M form of an SOS1).
void sizes(int code, int32_t type, int32_t n, int32_t nonbin, int32_t nzb, int32_t nzbnonbin,
           int32_t bits, int32_t *cols, int32_t *rows) {
  // Must stay in step with writeset, row for row: the growth of the model relies on these numbers.
  // The extra row of the big-M form is the sum over the binaries; the incremental form adds its
  // chain rows.
  switch (code & ~ENC_NOCONV) {
    case ENC_BIGM:
      *cols = type == 1 ? nonbin : n - 1;
      *rows = (type == 1 ? nzbnonbin : nzb) + 1;
      break;
    case ENC_INCR:
      *cols = type == 1 ? n : n - 1;
      *rows = nzb + (type == 1 ? n - 1 : n - 2);
      break;
    case ENC_GRAY:
      *cols = bits;
      *rows = 2 * bits;
      break;
    default:
      *cols = bits;
      *rows = type == 1 ? bits : 2 * bits;
      break;
  }
}

// Plans every set first, then checks the total row counts, and only then grows the model once and
// writes the sets. Sets left out at any stage keep their type and remain SOS sets.
int run(ZLVenv *env, prewmodel *w, int wide, workctr *work) {
  const parslot *par = env->par;
  double l1 = 0, l1b = 0, l2 = 0;
  presosbigm(env, &l1, &l1b, &l2);
  const int32_t vub = par[P_ZELV_PAR_PRESOS1VUB].i;
  if (!(vub == -1 || vub >= 2)) l1b = 0;
  // A zero limit rejects every set of its type below, since sets whose bounds are all zero are
  // passed over anyway.
  if (l1 == 0 && l2 == 0) return 0;
  int32_t liverows = 0;
  for (int32_t i = 0; i < w->nrows; ++i) liverows += w->rowcnt[i] >= 0 ? 1 : 0;
  const bool autos2 = par[P_PreSOS2Encoding].i < 0;
  // With 5000 live rows the automatic limit is 600 new rows for the SOS2 sets.
  const double sizelimit = par[P_PreSOS2BigM].d < 0 && autos2 ? 0.1 * liverows + 100 : ENC_MAXROWS;
  auto readenc = [](int32_t v) { return v == 3 ? ENC_COUNT : v; };
  const int enc1 = readenc(par[P_PreSOS1Encoding].i);
  const int enc2 = readenc(par[P_PreSOS2Encoding].i);
  // Member bits off; the sets that stay get them back at the end.
  for (int32_t s = 0; s < w->nsos; ++s) {
    for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) {
      // A column may be in several sets, so the bits cannot be cleared set by set on removal; they
      // are rebuilt from the remaining sets instead.
      w->colflags[w->sosmem[p]] &= ~(PRE_FSOS1 | PRE_FSOS2);
    }
  }
  charge(work, 2.0 * w->nsos);
  std::vector<setplan> plans1, plans2;
  for (int32_t s = 0; s < w->nsos; ++s) {
    const int32_t type = w->sostype[s];
    if (type <= 0) continue;
    const int32_t *mem = w->sosmem + w->sosbeg[s];
    const int32_t n = w->sosend[s] - w->sosbeg[s];
    // At most type members can never violate the condition, so the set goes without any rows.
    if (n <= type) {
      w->sostype[s] = 0;
      ++w->ndelsos;
      premarkcols(w->chgq, n, mem);
      continue;
    }
    charge(work, 3.0 * n);
    double mag = 0;
    bool nonneg = n >= 3, small = false;
    int32_t nonbin = 0, nzb = 0, nzbnonbin = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t j = mem[k];
      for (double v : {w->lb[j], w->ub[j]}) {
        const double a = std::fabs(v);
        mag = std::max(mag, a);
        if (a > ENC_ZERO && a <= ENC_SMALL) {
          // A tiny bound is as bad for scaling as a huge one: 1e-6 counts as magnitude 1e6, so the
          // set passes only if the limit is at least that.
          mag = std::max(mag, 1.0 / a);
          small = true;
        }
      }
      // Asks for zero lower bounds on all members, which the Gray-code and count forms need; those
      // forms also start at three members.
      if (!(std::fabs(w->lb[j]) <= ENC_ZERO && w->ub[j] >= -ENC_ZERO)) nonneg = false;
      const int32_t bounds = (nonzerobound(w->lb[j]) ? 1 : 0) + (nonzerobound(w->ub[j]) ? 1 : 0);
      nzb += bounds;
      if (!presosbinary(w, j)) {
        ++nonbin;
        nzbnonbin += bounds;
      }
    }
    if (mag < ENC_FIXED) continue;
    const bool q = presosconvrow(w, n, mem, work) != 0;
    int code = ENC_SKIP;
    if (type == 1) {
      const bool clean = n == 2 && !small;
      if (!(mag <= l1 || (clean && nonbin == 1 && mag <= l1b))) continue;
      if (enc1 < 0) {
        // Small sets, and sets with nonzero lower bounds, take a binary per member. From five
        // members on, the logarithmic forms take over.
        if (!(nonneg && n > (q ? 2 : 4))) {
          code = ENC_BIGM;
        } else if (n > (q ? 1025 : 512)) {
          // An oversized set is still worth encoding when every member is binary, as it then costs
          // a single row and no columns.
          code = nonbin == 0 ? ENC_BIGM : ENC_SKIP;
        } else {
          code = q && n > 4 ? ENC_COUNT : ENC_GRAY;
        }
      } else if (enc1 == ENC_BIGM || enc1 == ENC_INCR) {
        code = enc1;
      } else if (enc1 == ENC_GRAY) {
        code = nonneg ? ENC_GRAY : n == 2 ? ENC_BIGM : ENC_SKIP;
      } else {
        code = q && nonneg ? ENC_COUNT : n == 2 ? ENC_BIGM : ENC_SKIP;
      }
    } else {
      if (!(mag <= l2)) continue;
      if (enc2 < 0) {
        if (!(nonneg && q && n > 4)) {
          code = ENC_INCR;
        } else if (n > 1025) {
          code = ENC_SKIP;
        } else if (n >= 9) {
          code = ENC_COUNT;
        } else {
          // The factor 2 matches the c / 2 scaling of the SOS2 Gray code.
          code = 2 * mag <= l2 ? ENC_GRAY : ENC_INCR;
        }
      } else if (enc2 == ENC_BIGM || enc2 == ENC_INCR) {
        code = enc2;
      } else if (enc2 == ENC_GRAY) {
        code = nonneg && 2 * mag <= l2 ? (q ? ENC_GRAY : ENC_GRAY | ENC_NOCONV) : ENC_SKIP;
      } else {
        code = q && nonneg ? ENC_COUNT : ENC_SKIP;
      }
    }
    if (code == ENC_SKIP) continue;
    // The bits cover index n - 1 for an SOS2 too, since writeset also reads the table entry of its
    // last member.
    setplan pl{s, code, bitsof(n - 1), 0, 0, 0, 0};
    sizes(code, type, n, nonbin, nzb, nzbnonbin, pl.bits, &pl.cols, &pl.rows);
    sizes(ENC_INCR, type, n, nonbin, nzb, nzbnonbin, pl.bits, &pl.incrcols, &pl.incrrows);
    (type == 1 ? plans1 : plans2).push_back(pl);
  }
  charge(work, 3.0 * w->nsos);
  // Summed as doubles, so that many large sets cannot overflow before the limits are tested.
  double rows1 = 0, rows2 = 0, rows2incr = 0;
  for (const setplan &pl : plans1) rows1 += pl.rows;
  for (const setplan &pl : plans2) {
    rows2 += pl.rows;
    rows2incr +=
        (pl.code & ~ENC_NOCONV) == ENC_GRAY || pl.code == ENC_COUNT ? pl.incrrows : pl.rows;
  }
  if (rows1 > ENC_MAXROWS) plans1.clear();
  // If the SOS2 sets fit the limit with their Gray-code and count plans turned incremental, all of
  // those are switched; otherwise the shorter forms stay and are tested against the limit below.
  if (autos2 && rows2incr <= sizelimit) {
    for (setplan &pl : plans2) {
      if ((pl.code & ~ENC_NOCONV) == ENC_GRAY || pl.code == ENC_COUNT) {
        pl.code = ENC_INCR;
        pl.cols = pl.incrcols;
        pl.rows = pl.incrrows;
      }
    }
    rows2 = rows2incr;
  }
  bool notbigm = false;
  for (const setplan &pl : plans2) notbigm = notbigm || pl.code != ENC_BIGM;
  // All or nothing: over the limit, no SOS2 set is encoded. wide allows 50 times as many rows
  // unless every plan is big-M.
  if (rows2 > (wide != 0 && notbigm ? 50.0 * sizelimit : sizelimit)) plans2.clear();
  std::vector<setplan> plans(plans1);
  plans.insert(plans.end(), plans2.begin(), plans2.end());
  int rc = 0;
  if (!plans.empty()) {
    int64_t cols = 0, rows = 0;
    int32_t bmax = 0;
    bool usegray = false, usecount = false;
    for (const setplan &pl : plans) {
      cols += pl.cols;
      rows += pl.rows;
      const int c = pl.code & ~ENC_NOCONV;
      if (c == ENC_GRAY || c == ENC_COUNT) bmax = std::max(bmax, pl.bits);
      usegray = usegray || c == ENC_GRAY;
      usecount = usecount || c == ENC_COUNT;
    }
    const int64_t tsize = int64_t{1} << bmax;
    std::vector<uint8_t> gray(usegray ? static_cast<size_t>(bmax * tsize) : 0);
    std::vector<int32_t> count(usecount ? static_cast<size_t>(bmax * tsize) : 0);
    if (usegray) presosgraybits(bmax, gray.data(), work);
    if (usecount) presosgraycount(bmax, count.data(), work);
    // Takes the column and row counts before the growth below, so the first index handed out is
    // the first new one.
    encoder en{env, w, work, {}, w->ncols, w->nrows};
    rc = preaddcols(env, w, static_cast<int32_t>(cols));
    if (rc == 0) rc = preaddrows(env, w, static_cast<int32_t>(rows));
    for (size_t k = 0; k < plans.size() && rc == 0; ++k) {
      const setplan &pl = plans[k];
      [[maybe_unused]] const int32_t cols0 = en.nextcol, rows0 = en.nextrow;
      rc = writeset(en, pl, gray, count, tsize, l1, l2);
      if (rc != 0) break;
      // The counts are exact: every set uses what was grown for it.
      assert(en.nextcol - cols0 == pl.cols && en.nextrow - rows0 == pl.rows);
      const int32_t s = pl.s;
      premarkcols(w->chgq, w->sosend[s] - w->sosbeg[s], w->sosmem + w->sosbeg[s]);
      // Done only after all rows of the set are written. If a later set fails, it and those after
      // it keep their type and get their member bits back below.
      w->sostype[s] = 0;
      ++w->ndelsos;
    }
    if (rc == 0) {
      // Activities are computed after all entries are in, because columns and rows were grown
      // empty.
      prerowact(w, env, static_cast<int32_t>(en.newrows.size()), en.newrows.data());
      premarkrows(w->chgq, static_cast<int32_t>(en.newrows.size()), en.newrows.data());
      for (int32_t j = w->ncols - static_cast<int32_t>(cols); j < w->ncols; ++j) {
        premarkcol(w->chgq, j);
      }
    }
  }
  for (int32_t s = 0; s < w->nsos; ++s) {
    if (w->sostype[s] <= 0) continue;
    const int32_t bit = w->sostype[s] == 1 ? PRE_FSOS1 : PRE_FSOS2;
    for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) w->colflags[w->sosmem[p]] |= bit;
  }
  return rc;
}

}  // namespace

int presosbigmenc(ZLVenv *env, prewmodel *w, int wide, workctr *work) {
  // The plan, table and row vectors allocate by throwing; the exception is turned into an error
  // code here and does not reach the callers.
  try {
    return run(env, w, wide, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
