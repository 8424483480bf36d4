// Row classes, column locks and rounding levels of a search.
#include "mip/search/miprowclass.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Units are scaled by the counter's own rate before they are added. A null counter or a count that
// is not positive adds nothing, so callers need no test of their own.
void charge(workctr *work, double units) {
  if (work != nullptr && units > 0.0) workadd(work, units * work->rate);
}

// A count of 0 is raised to 1, so a null result means failure even for a problem without rows or
// columns, and a non-null pointer can later stand for "this array was made".
template <typename T>
T *alloc(ZLVenv *env, int64_t count) {
  return static_cast<T *>(envcalloc(env, static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(T)));
}

// The variable-bound relations of the search's implications: per column the first binary that
// forces it to 0 (with the value that does, -1 none), and per binary the first column it forces
// to 0 (-1 none) with that value.
struct vubmap {
  // The two directions are filled independently. If the list first forces x by y and then x by z,
  // forcedby[x] is y, while controls[y] and controls[z] are both x.
  std::vector<int32_t> forcedby;
  std::vector<int8_t> forcedval;
  std::vector<int32_t> controls;
  std::vector<int8_t> ctrlval;
};

// The first matching entry in list order wins on both sides, so the result depends on the order of
// the implications. Without an implication list every entry stays -1, and then no row with entries
// can keep RF_ALLVB or RF_ALLSWBIN.
vubmap makevubmap(const mipsearch *s) {
  const int32_t n = s->prob.n;
  vubmap v{std::vector<int32_t>(static_cast<size_t>(n), -1), std::vector<int8_t>(static_cast<size_t>(n), -1),
           std::vector<int32_t>(static_cast<size_t>(n), -1), std::vector<int8_t>(static_cast<size_t>(n), -1)};
  const mipimpliclist *impl = s->impl;
  if (impl == nullptr) return v;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  for (int32_t k = 0; k < impl->count; ++k) {
    const mipimplic &e = impl->list[k];
    // Only implications with a bound of exactly 0 can force a column to 0; entries whose indices
    // fall outside the columns are passed over because both are used as subscripts below.
    if (e.col < 0 || e.col >= n || e.binary < 0 || e.binary >= n || e.bound != 0.0) continue;
    // The bound leaves the column nothing but 0.
    const bool tozero = e.sense == '<' ? lb[e.col] == 0.0 : ub[e.col] == 0.0;
    if (!tozero) continue;
    if (v.forcedby[e.col] < 0) {
      v.forcedby[e.col] = e.binary;
      v.forcedval[e.col] = static_cast<int8_t>(e.value);
    }
    if (v.controls[e.binary] < 0) {
      v.controls[e.binary] = e.col;
      v.ctrlval[e.binary] = static_cast<int8_t>(e.value);
    }
  }
  return v;
}

// An integer column counts when each bound is 0 or 1, so one fixed at 0 or 1 counts too. This is
// wider than the type test behind RF_ALLBIN: an 'I' column on [0, 1] may act as the switch of a
// row but still counts as general integer there.
inline bool binarylike(char type, double l, double u) {
  return type == 'B' || (type == 'I' && (l == 0.0 || l == 1.0) && (u == 0.0 || u == 1.0));
}

// The row's flag word from its entries and the counts it needs.
struct rowscan {
  uint32_t flags;
  double minabs;
  double maxabs;
};

// One pass over the entries gathers signs, magnitudes, column types and the least and largest
// activity; the tests after it combine these. The result depends on the current bounds, so the
// flags describe the row as it was when classified.
rowscan scanrow(const mipsearch *s, const vubmap &vub, int32_t i) {
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const int64_t beg = p.rbeg[i];
  const int64_t end = p.rbeg[i + 1];
  const int64_t len = end - beg;
  const double b = p.rhs[i];
  const bool ineq = p.sense[i] != '=';
  // These four flags start set and are cleared by the first entry that contradicts them, which is
  // why an empty row keeps them.
  uint32_t f = RF_ALLPOS | RF_ALLNEG | RF_ALLVB | RF_ALLSWBIN;
  double m = MIP_INF;
  double M = 0.0;
  // Activities over the bounds, with counts of infinite contributions.
  double L = 0.0, U = 0.0;
  int32_t Linf = 0, Uinf = 0;
  int32_t bins = 0, gens = 0, others = 0;
  bool equal = len > 0;
  for (int64_t q = beg; q < end; ++q) {
    const int32_t j = p.rind[q];
    const double a = p.rval[q];
    const double mag = std::fabs(a);
    if (a <= 0.0) f &= ~RF_ALLPOS;
    if (a >= 0.0) f &= ~RF_ALLNEG;
    if (q > beg && std::fabs(mag - m) > 1e-10) equal = false;
    m = std::min(m, mag);
    M = std::max(M, mag);
    // Comparing the running extremes limits the spread over the whole row, not just between
    // neighbours: magnitudes 1, 1 + 0.8e-10 and 1 + 1.6e-10 are not equal, though each step is
    // below the tolerance.
    if (std::fabs(M - m) > 1e-10) equal = false;
    const char t = p.vtype[j];
    if (t == 'B') {
      ++bins;
    } else if (t == 'I') {
      ++gens;
    } else {
      ++others;
    }
    if (lb[j] < 0.0) f |= RF_NEGLB;
    if (ub[j] > 0.0) f |= RF_POSUB;
    if (vub.forcedby[j] < 0 && vub.controls[j] < 0) f &= ~RF_ALLVB;
    // A switching binary: negative coefficient when its value 1 forces the other column to 0.
    const bool sw = t == 'B' && vub.controls[j] >= 0 && ((a < 0.0) == (vub.ctrlval[j] == 1));
    // A binary whose value 0 does the forcing needs a coefficient that is not negative. A single
    // column that fails the test clears the flag for the row.
    if (!sw) f &= ~RF_ALLSWBIN;
    // The sign decides which bound gives the smaller contribution. For -2x with x in [1, 4], lo is
    // 4 and hi is 1, so the term adds -8 to L and -2 to U.
    const double lo = a > 0.0 ? lb[j] : ub[j];
    const double hi = a > 0.0 ? ub[j] : lb[j];
    if (a > 0.0 ? mipinflb(lo) : mipinfub(lo)) {
      // Infinite contributions are counted rather than added, so L and U remain sums of finite
      // terms. They are the true activity bounds only while their count is 0.
      ++Linf;
    } else {
      L += a * lo;
    }
    if (a > 0.0 ? mipinfub(hi) : mipinflb(hi)) {
      ++Uinf;
    } else {
      U += a * hi;
    }
  }
  if (equal) f |= RF_EQUALMAG;
  if (len > 0 && bins == len) f |= RF_ALLBIN;
  if (bins > 0) f |= RF_SOMEBIN;
  if (gens > 0) f |= RF_SOMEGENINT;
  if (others > 0) f |= RF_SOMEOTHER;
  if (others > 0 && bins + gens > 0) f |= RF_MIXED;
  // A single infinite contribution makes the whole activity bound infinite, whatever the finite
  // part adds up to.
  const double Lv = Linf > 0 ? -MIP_INF : L;
  const double Uv = Uinf > 0 ? MIP_INF : U;
  // Big coefficients: an integer column's coefficient covers the largest excess.
  if (ineq && Uinf == 0) {
    for (int64_t q = beg; q < end; ++q) {
      if (p.vtype[p.rind[q]] != 'C' && std::fabs(p.rval[q]) >= U - b - 1e-6) {
        f |= RF_BIGCOEF;
        break;
      }
    }
  }
  // Switching rows: one binary-like column z that relaxes the row enough for the others.
  if (ineq) {
    // S collects the largest activity of the columns other than z. The row is a switching row when
    // that still fits under b with z at its most helpful value. For x - 10z <= 0 with x in [0, 8],
    // S is 8 and 0 + 10 - 8 = 2, so RF_SWITCHNEG is set; x + 10z <= 10 with x at most 10 gives 10
    // - 0 - 10 = 0 and RF_SWITCHPOS.
    int32_t z = -1;
    double az = 0.0;
    int32_t rest = 0;
    double S = 0.0;
    bool candidate = true;
    for (int64_t q = beg; q < end && candidate; ++q) {
      const int32_t j = p.rind[q];
      const double a = p.rval[q];
      if (binarylike(p.vtype[j], lb[j], ub[j])) {
        // A second binary-like column rules the row out, since there would be no single switch.
        if (z >= 0) {
          candidate = false;
        } else {
          z = j;
          az = a;
        }
        continue;
      }
      ++rest;
      const double bound = a > 0.0 ? ub[j] : lb[j];
      if (a > 0.0 ? mipinfub(bound) : mipinflb(bound)) {
        // With an unbounded column among the others, no finite coefficient of z could relax the
        // row enough.
        candidate = false;
      } else {
        S += a * bound;
      }
    }
    if (candidate && z >= 0 && rest > 0 && b - std::min(az, 0.0) - S >= -1e-13) {
      f |= az > 0.0 ? RF_SWITCHPOS : RF_SWITCHNEG;
    }
  }
  // Packing, covering, partitioning.
  if (Uv > b + 1e-10 && Lv - b + m <= 1e-10 && (f & RF_EQUALMAG) != 0 && (f & RF_SOMEOTHER) == 0) {
    // For x + y + z <= 1 over binaries, L is 0 and m is 1, so one step reaches b exactly and the
    // row is a packing. An infinite Lv fails this test.
    if (Lv + m - b >= -1e-10) f |= RF_PACK;
    // For -x - y - z <= -1 over binaries, U is 0 and 0 - 1 + 1 = 0, so the row is a cover. Both
    // tests can hold at once: x + y <= 1 has U = 2, and 2 - 1 - 1 = 0 as well.
    if (Uv - m - b <= 1e-10) f |= RF_COVER;
    // An equation that passes either test gets all three flags, so the partition flag has to be
    // tested before the other two when a class is chosen.
    if (!ineq && (f & (RF_PACK | RF_COVER)) != 0) f |= RF_PACK | RF_COVER | RF_PART;
    if ((f & RF_ALLBIN) != 0) {
      if ((f & RF_PACK) != 0) f |= RF_BINPACK;
      if ((f & RF_COVER) != 0) f |= RF_BINCOVER;
      if ((f & RF_PART) != 0) f |= RF_BINPART;
    }
  }
  if (len == 2) f |= RF_TWOENTRIES;
  return {f, len > 0 ? m : MIP_INF, M};
}

// The first class of the row.
rowclassid classof(const mipprob &p, int32_t i, uint32_t f) {
  // The order of the tests is the definition of the classes, because a row often carries the flags
  // of several. Moving a test changes the counts.
  const int64_t len = p.rbeg[i + 1] - p.rbeg[i];
  const bool eq = p.sense[i] == '=';
  auto has = [f](uint32_t bits) { return (f & bits) != 0; };
  // Empty rows leave first: they keep RF_ALLSWBIN from the scan and would otherwise be counted as
  // switching binaries.
  if (len == 0) return RC_CONTINUOUS;
  if (has(RF_SWITCHNEG | RF_SWITCHPOS)) return RC_SWITCH;
  if (has(RF_BINPART)) return RC_BINPART;
  if (has(RF_BINPACK)) {
    const int64_t b = p.rbeg[i];
    // A row such as x - y <= 0 also passes the packing test, since its least activity -1 plus one
    // step reaches 0. Two entries, a zero right-hand side and opposite signs single it out as a
    // precedence.
    const bool precedence = len == 2 && p.rhs[i] == 0.0 && (p.rval[b] > 0.0) != (p.rval[b + 1] > 0.0);
    return precedence ? RC_BINPREC : RC_BINPACK;
  }
  if (has(RF_BINCOVER)) return RC_BINCOVER;
  if (has(RF_ALLSWBIN)) return eq ? RC_SWBINEQ : RC_SWBIN;
  if (has(RF_ALLBIN)) {
    // Rows of equal magnitudes that get here are neither packing nor cover, such as x + y + z + w
    // <= 2 over binaries.
    if (has(RF_EQUALMAG)) return eq ? RC_BINCARDEQ : RC_BINCARD;
    return eq ? RC_BINKNAPEQ : RC_BINKNAP;
  }
  if (has(RF_PART)) return RC_INTPART;
  if (has(RF_PACK)) return RC_INTPACK;
  if (has(RF_COVER)) return RC_INTCOVER;
  if (has(RF_EQUALMAG) && !has(RF_SOMEOTHER)) return eq ? RC_INTEQCOEFEQ : RC_INTEQCOEF;
  if (has(RF_BIGCOEF)) return RC_BIGCOEF;
  if (has(RF_SOMEGENINT) && !has(RF_SOMEOTHER)) return eq ? RC_GENINTEQ : RC_GENINT;
  if (has(RF_MIXED)) return RC_MIXEDROW;
  return RC_CONTINUOUS;
}

// The record is shared by the passes of this unit and made by whichever classification runs first.
// The dimensions are taken at that moment. Its array pointers must start out null, because the
// later passes read null as "not made yet".
miprowclasses *record(mipsearch *s) {
  if (s->rowclasses != nullptr) return s->rowclasses;
  ZLVenv *env = mipenv(s);
  auto *r = static_cast<miprowclasses *>(envcalloc(env, 1, sizeof(miprowclasses)));
  if (r == nullptr) return nullptr;
  r->m = s->prob.m;
  r->n = s->prob.n;
  s->rowclasses = r;
  return r;
}

// One quadratic constraint (k < nqc) or bilinear row (k - nqc) of the problem, read as "at
// most" (a bilinear row of sense '>' negated): linear entries and product terms with the sign
// to apply to their coefficients.
struct qcons {
  // The pointers refer into the problem's own arrays, so a value of this type owns nothing and is
  // valid only while those arrays stay in place. Coefficients are stored unsigned by sense: a
  // reader must multiply lval and qvals by sign.
  int32_t nlin;
  const int32_t *lind;
  const double *lval;
  int32_t nterms;
  const int32_t *qrows;
  const int32_t *qcols;
  const double *qvals;
  double sign;
  bool equality;
  bool bilinear;
};

// k must lie in [0, nqc + nbil). The right-hand side is left out because the users need just
// columns and signs.
qcons qconsof(const mipprob &p, int32_t k) {
  if (k < p.nqc) {
    return {p.qclbeg[k + 1] - p.qclbeg[k], p.qclind + p.qclbeg[k], p.qclval + p.qclbeg[k],
            p.qcqbeg[k + 1] - p.qcqbeg[k], p.qcqrow + p.qcqbeg[k], p.qcqcol + p.qcqbeg[k],
            p.qcqval + p.qcqbeg[k], 1.0, false, false};
  }
  // A bilinear row has one product term, so the term pointers address single elements of the
  // per-row arrays. With nqc = 3, k = 4 is bilinear row 1.
  const int32_t t = k - p.nqc;
  const char sense = p.bilsense[t];
  return {p.bilbeg[t + 1] - p.bilbeg[t], p.bilind + p.bilbeg[t], p.bilval + p.bilbeg[t], 1,
          p.billeft + t, p.bilright + t, p.bilcoef + t, sense == '>' ? -1.0 : 1.0, sense == '=',
          true};
}

// The locks a product term q x_u x_w (q with its sign applied; w == u for a square) places on
// u: up when the term may rise as u rises, down when it may rise as u falls.
void termlocks(double q, int32_t w, const double *lb, const double *ub, bool *up, bool *down) {
  *up = (q > 0.0 && ub[w] > 0.0) || (q < 0.0 && lb[w] < 0.0);
  *down = (q < 0.0 && ub[w] > 0.0) || (q > 0.0 && lb[w] < 0.0);
}

}  // namespace

// May be called again: the old flags are dropped and rebuilt. With neither kind of constraint the
// flag array stays null and the call succeeds.
int mipqconsclassify(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  miprowclasses *r = record(s);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const mipprob &p = s->prob;
  const int32_t count = p.nqc + p.nbil;
  envfree(env, r->qflags);
  // Cleared before the early return and the allocation, so that neither path leaves the record
  // pointing at freed memory.
  r->qflags = nullptr;
  r->nqcons = count;
  if (count == 0) return 0;
  r->qflags = alloc<int32_t>(env, count);
  if (r->qflags == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double units = 0.0;
  try {
    // One mark per column serves all constraints. Each constraint wipes its own marks afterwards,
    // which keeps the cost in line with its entries instead of with n.
    std::vector<char> mark(static_cast<size_t>(std::max(p.n, 1)), 0);
    for (int32_t k = 0; k < count; ++k) {
      const qcons c = qconsof(p, k);
      bool repeat = false;
      for (int32_t q = 0; q < c.nlin && !repeat; ++q) {
        char &m = mark[static_cast<size_t>(c.lind[q])];
        repeat = m != 0;
        m = 1;
      }
      for (int32_t q = 0; q < c.nterms && !repeat; ++q) {
        const int32_t u = c.qrows[q], w = c.qcols[q];
        // Both marks are read before either is set, so a square x * x alone is no repeat. The
        // terms x * y and y * z do repeat, as does x * x beside a linear x.
        repeat = mark[static_cast<size_t>(u)] != 0 || mark[static_cast<size_t>(w)] != 0;
        mark[static_cast<size_t>(u)] = 1;
        mark[static_cast<size_t>(w)] = 1;
      }
      r->qflags[k] = repeat ? 0 : QF_DISTINCT;
      // The marking stops at the first repeat, but the wiping covers every entry, so no mark
      // survives into the next constraint.
      for (int32_t q = 0; q < c.nlin; ++q) mark[static_cast<size_t>(c.lind[q])] = 0;
      for (int32_t q = 0; q < c.nterms; ++q) {
        mark[static_cast<size_t>(c.qrows[q])] = 0;
        mark[static_cast<size_t>(c.qcols[q])] = 0;
      }
      units += 2.0 * (c.nlin + 2 * c.nterms);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  charge(work, units);
  return 0;
}

// Fills the record from scratch on each call while keeping the arrays of an earlier one. The
// variable-bound map is built once and shared by the row scans.
int miprowclassify(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  miprowclasses *r = record(s);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const mipprob &p = s->prob;
  if (r->flags == nullptr) {
    r->minabs = alloc<double>(env, p.m);
    r->maxabs = alloc<double>(env, p.m);
    r->flags = alloc<uint32_t>(env, p.m);
    if (r->minabs == nullptr || r->maxabs == nullptr || r->flags == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  try {
    const vubmap vub = makevubmap(s);
    // The counts are incremented below, so they have to restart from 0 when the record already
    // exists.
    std::fill(r->count, r->count + RC_NUMCLASSES, 0);
    for (int32_t i = 0; i < p.m; ++i) {
      const rowscan sc = scanrow(s, vub, i);
      r->flags[i] = sc.flags;
      r->minabs[i] = sc.minabs;
      r->maxabs[i] = sc.maxabs;
      ++r->count[classof(p, i, sc.flags)];
      // This count comes on top of the row's own class, so the counts before RC_EQUALITY add up to
      // the number of rows.
      if (p.sense[i] == '=') ++r->count[RC_EQUALITY];
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Bilinear rows and function rows reach the search; other nonlinear constraints do not.
  r->nononlinear = p.nbil == 0 && p.nfr == 0 ? 1 : 0;
  charge(work, 4.0 * static_cast<double>(p.nnz) + 2.0 * p.m + p.n);
  return 0;
}

// Without row flags this returns 0 and makes nothing, so success does not imply that the lock
// arrays exist. The linear rows are counted first by assignment; the quadratic, bilinear and
// function rows then add to those counts, so that order must stay.
int mipcollocks(ZLVenv *env, mipsearch *s) {
  miprowclasses *r = s->rowclasses;
  if (r == nullptr || r->flags == nullptr) return 0;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  if (r->eqbeg == nullptr) {
    r->eqbeg = alloc<int64_t>(env, static_cast<int64_t>(n) + 1);
    r->eqcount = alloc<int32_t>(env, n);
    r->uplocks = alloc<int32_t>(env, n);
    r->downlocks = alloc<int32_t>(env, n);
    r->bigup = alloc<int32_t>(env, n);
    r->bigdown = alloc<int32_t>(env, n);
    if (r->eqbeg == nullptr || r->eqcount == nullptr || r->uplocks == nullptr ||
        r->downlocks == nullptr || r->bigup == nullptr || r->bigdown == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  int64_t eqtotal = 0;
  for (int32_t j = 0; j < n; ++j) {
    int32_t eq = 0, up = 0, down = 0, bu = 0, bd = 0;
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
      const int32_t i = p.cind[k];
      if (p.sense[i] == '=') {
        // A linear equality adds no lock in either direction. Its count alone keeps the column out
        // of the rounding levels.
        ++eq;
        continue;
      }
      const bool pos = p.cval[k] > 0.0;
      (pos ? up : down) += 1;
      if ((r->flags[i] & RF_BIGCOEF) != 0) (pos ? bu : bd) += 1;
    }
    // The start is stored before the column's own count is added: counts 2, 0, 1 give starts 0, 2,
    // 2 and a final end of 3.
    r->eqbeg[j] = eqtotal;
    r->eqcount[j] = eq;
    r->uplocks[j] = up;
    r->downlocks[j] = down;
    r->bigup[j] = bu;
    r->bigdown[j] = bd;
    eqtotal += eq;
  }
  // The list size is fixed here, before quadratic equalities raise eqcount. From then on
  // eqcount[j] can exceed eqbeg[j + 1] - eqbeg[j], so the length of a column's list must be taken
  // from eqbeg.
  r->eqbeg[n] = eqtotal;
  // Quadratic constraints and bilinear rows: equalities count for the column without entering
  // its list of equality rows.
  const int32_t nqcons = p.nqc + p.nbil;
  if (p.nbil > 0 && r->bilcount == nullptr) {
    r->bilcount = alloc<int32_t>(env, n);
    if (r->bilcount == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Occurrences are added up below, so an array kept from an earlier call has to be zeroed.
  if (r->bilcount != nullptr) std::fill(r->bilcount, r->bilcount + n, 0);
  const double *clb = mipcurlb(s);
  const double *cub = mipcurub(s);
  for (int32_t k = 0; k < nqcons; ++k) {
    const qcons c = qconsof(p, k);
    for (int32_t q = 0; q < c.nlin; ++q) {
      const int32_t j = c.lind[q];
      if (c.equality) ++r->eqcount[j];
      ++(c.sign * c.lval[q] > 0.0 ? r->uplocks : r->downlocks)[j];
    }
    for (int32_t q = 0; q < c.nterms; ++q) {
      const int32_t u = c.qrows[q], w = c.qcols[q];
      const double v = c.sign * c.qvals[q];
      // A square has one column and is visited once; a product is visited from each side, with the
      // other column as partner.
      for (int side = 0; side < (u == w ? 1 : 2); ++side) {
        const int32_t col = side == 0 ? u : w;
        const int32_t partner = side == 0 ? w : u;
        bool up = false, down = false;
        // The partner's range decides the direction. With v = 2, a partner in [0, 5] gives just an
        // up lock, while a partner in [-1, 5] gives both.
        termlocks(v, partner, clb, cub, &up, &down);
        if (up) ++r->uplocks[col];
        if (down) ++r->downlocks[col];
        if (c.equality) ++r->eqcount[col];
        // The array exists here, because a bilinear constraint implies nbil > 0.
        if (c.bilinear) ++r->bilcount[col];
      }
    }
  }
  // A function row may get worse whichever way either of its columns moves (f need not be
  // monotone): each occurrence as result or argument locks the column both ways.
  for (int32_t t = 0; t < p.nfr; ++t) {
    for (const int32_t j : {nlrowargvar(p.frrows[t]), nlrowresvar(p.frrows[t])}) {
      if (j < 0) continue;
      // The rounding levels do not release these locks, so a column of a function row stays at
      // level 0.
      ++r->uplocks[j];
      ++r->downlocks[j];
    }
  }
  envfree(env, r->eqrows);
  r->eqrows = alloc<int32_t>(env, eqtotal);
  if (r->eqrows == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    // Each column writes its rows from its own start. The test is the one that counted them above,
    // so the entries exactly fill the gap up to the next column's start.
    int64_t at = r->eqbeg[j];
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
      if (p.sense[p.cind[k]] == '=') r->eqrows[at++] = p.cind[k];
    }
  }
  return 0;
}

// A breadth-first pass: the columns of level k release their constraints, and columns that thereby
// lose their last lock in a direction form level k + 1. Returning 0 without levels is normal, so a
// reader must test collevel for null.
int miproundlevels(ZLVenv *env, mipsearch *s, workctr *work) {
  miprowclasses *r = s->rowclasses;
  if (r == nullptr || r->uplocks == nullptr || env->par[P_Heuristics].d == 0.0) return 0;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  try {
    std::vector<int32_t> level(static_cast<size_t>(n), 0);
    std::vector<int32_t> current;
    for (int32_t j = 0; j < n; ++j) {
      if (r->eqcount[j] != 0) continue;
      // The upward test comes first, so a column free in both directions is rounded up.
      if (r->uplocks[j] == 0) {
        level[j] = 1;
      } else if (r->downlocks[j] == 0) {
        level[j] = -1;
      }
      if (level[j] != 0) current.push_back(j);
    }
    double units = 2.0 * static_cast<double>(current.size()) + 3.0 * n;
    if (current.empty()) {
      charge(work, units);
      return 0;
    }
    // The pass counts locks down, so it works on copies and leaves the record's lock counts
    // intact.
    std::vector<int32_t> up(r->uplocks, r->uplocks + n);
    std::vector<int32_t> down(r->downlocks, r->downlocks + n);
    const int32_t nqcons = p.nqc + p.nbil;
    // The slots hold the m linear rows first, then the quadratic constraints and bilinear rows,
    // which is also the layout of rowlevel.
    std::vector<int32_t> released(static_cast<size_t>(p.m) + static_cast<size_t>(nqcons),
                                  MIP_NOLIMIT);
    // Per column the quadratic constraints and bilinear rows it occurs in.
    std::vector<int32_t> qbeg(static_cast<size_t>(n) + 1, 0);
    std::vector<int32_t> qlist;
    if (nqcons > 0) {
      std::vector<std::vector<int32_t>> bycol(static_cast<size_t>(n));
      for (int32_t c = 0; c < nqcons; ++c) {
        const qcons q = qconsof(p, c);
        auto note = [&](int32_t j) {
          std::vector<int32_t> &l = bycol[static_cast<size_t>(j)];
          // The constraints come in ascending order, so comparing with the last entry is enough to
          // list each one once per column.
          if (l.empty() || l.back() != c) l.push_back(c);
        };
        for (int32_t e = 0; e < q.nlin; ++e) note(q.lind[e]);
        for (int32_t e = 0; e < q.nterms; ++e) {
          note(q.qrows[e]);
          note(q.qcols[e]);
        }
      }
      for (int32_t j = 0; j < n; ++j) {
        // The per-column lists are packed into one array, with column j at qlist[qbeg[j]] up to
        // qlist[qbeg[j + 1]].
        qbeg[j + 1] = qbeg[j] + static_cast<int32_t>(bycol[j].size());
        qlist.insert(qlist.end(), bycol[j].begin(), bycol[j].end());
      }
    }
    const double *clb = mipcurlb(s);
    const double *cub = mipcurub(s);
    std::vector<int32_t> next;
    // The loop ends because a column gets a level at most once and so enters the queue at most
    // once.
    for (int32_t k = 1; !current.empty(); ++k) {
      next.clear();
      // One lock of column col released; the column joins the next level when it was the last
      // one in that direction.
      auto release = [&](int32_t col, bool upward) {
        int32_t &copy = upward ? up[col] : down[col];
        if (copy <= 0) return;
        if (--copy == 0 && r->eqcount[col] == 0 && level[col] == 0) {
          level[col] = upward ? k + 1 : -(k + 1);
          next.push_back(col);
        }
      };
      for (int32_t j : current) {
        for (int64_t c = p.cbeg[j]; c < p.cbeg[j + 1]; ++c) {
          const int32_t i = p.cind[c];
          units += 2.0;
          // A constraint is released once, by the first column that reaches it. A second release
          // would take its locks away twice.
          if (released[i] != MIP_NOLIMIT) continue;
          released[i] = k;
          for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
            const int32_t col = p.rind[q];
            units += 4.0;
            if (col == j) continue;
            const bool pos = p.rval[q] > 0.0;
            int32_t &copy = pos ? up[col] : down[col];
            if (copy <= 0) continue;
            // Take y - x <= 0 and -y <= -1. Nothing locks x upwards, so it has level 1 and
            // releases the first row; that takes up[y] from 1 to 0 and gives y level +2, although
            // y is still locked downwards. A column that already has a level keeps it when its
            // other direction becomes free.
            if (--copy == 0 && r->eqcount[col] == 0 && level[col] == 0) {
              level[col] = pos ? k + 1 : -(k + 1);
              next.push_back(col);
            }
          }
        }
        for (int32_t e = qbeg[j]; e < qbeg[j + 1]; ++e) {
          const int32_t c = qlist[static_cast<size_t>(e)];
          const size_t slot = static_cast<size_t>(p.m) + static_cast<size_t>(c);
          units += 2.0;
          if (released[slot] != MIP_NOLIMIT) continue;
          released[slot] = k;
          const qcons q = qconsof(p, c);
          for (int32_t t = 0; t < q.nlin; ++t) {
            units += 4.0;
            if (q.lind[t] != j) release(q.lind[t], q.sign * q.lval[t] > 0.0);
          }
          for (int32_t t = 0; t < q.nterms; ++t) {
            units += 6.0;
            const int32_t u = q.qrows[t], w = q.qcols[t];
            const double v = q.sign * q.qvals[t];
            // This must mirror the counting in mipcollocks: same signs, same partners and the same
            // bounds. If the bounds changed between the two calls, locks would be released that
            // were never counted, or the reverse.
            for (int side = 0; side < (u == w ? 1 : 2); ++side) {
              const int32_t col = side == 0 ? u : w;
              if (col == j) continue;
              bool tup = false, tdown = false;
              termlocks(v, side == 0 ? w : u, clb, cub, &tup, &tdown);
              if (tup) release(col, true);
              if (tdown) release(col, false);
            }
          }
        }
      }
      // The new level becomes the current one without copying; the old list is emptied at the top
      // of the next turn.
      current.swap(next);
    }
    charge(work, units);
    envfree(env, r->collevel);
    envfree(env, r->rowlevel);
    // Set to null first, because the row array is requested only when the column array was
    // obtained.
    r->rowlevel = nullptr;
    r->collevel = alloc<int32_t>(env, n);
    r->rowlevel = r->collevel != nullptr ? alloc<int32_t>(env, static_cast<int64_t>(released.size()))
                                         : nullptr;
    if (r->collevel == nullptr || r->rowlevel == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::copy(level.begin(), level.end(), r->collevel);
    std::copy(released.begin(), released.end(), r->rowlevel);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Accepts a null address or a null record, and clears the caller's pointer, so a second call does
// nothing.
void miprowclassesfree(ZLVenv *env, miprowclasses **recP) {
  if (recP == nullptr || *recP == nullptr) return;
  miprowclasses *r = *recP;
  // Every array the record owns has to appear in this list; one added to the struct but not here
  // would leak.
  for (void *a : {static_cast<void *>(r->minabs), static_cast<void *>(r->maxabs),
                  static_cast<void *>(r->flags), static_cast<void *>(r->eqbeg),
                  static_cast<void *>(r->eqrows), static_cast<void *>(r->eqcount),
                  static_cast<void *>(r->uplocks), static_cast<void *>(r->downlocks),
                  static_cast<void *>(r->bigup), static_cast<void *>(r->bigdown),
                  static_cast<void *>(r->collevel), static_cast<void *>(r->rowlevel),
                  static_cast<void *>(r->qflags), static_cast<void *>(r->bilcount)}) {
    envfree(env, a);
  }
  envfree(env, r);
  *recP = nullptr;
}

}  // namespace zelvon
