// The symmetric transformation of binary columns. The permutation-based symmetry handling of the
// search maps columns onto columns; two binaries that are alike only once one of them is
// complemented (x -> 1 - x) escape it, so one of them is complemented here to give both one
// orientation. A binary alike to its own complement is split into x and x' = 1 - x with the
// row x + x' = 1, its negative entries moving to x'. Likeness is judged by hashing alone: a
// wrong match costs nothing but a complement or a split, both exact rewritings.
#include <cmath>
#include <cstdint>
#include <vector>

#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/symmetry/presymmetry.h"
#include "runtime/hashtab.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr uint64_t MULT = 0x5851f42d4c957f2dULL;
constexpr uint64_t INCR = 0x14057b7ef767814fULL;
constexpr double SAME = 1e-10;

uint32_t temper(uint64_t s) {
  uint32_t t = static_cast<uint32_t>((s >> 32) ^ (s >> 43));
  t ^= (t << 7) & 0x9d2c5680U;
  t ^= (t << 15) & 0xefc60000U;
  t ^= t >> 18;
  return t;
}

uint32_t mix(uint64_t a, uint64_t b) { return temper(((a * MULT) + b + INCR) * MULT + INCR); }

// Converting a double outside the range of int64_t is undefined, so values are cut at 2^62 either
// way; the negated comparison sends a NaN to the upper limit.
int64_t clamp62(double x) {
  constexpr double lim = 4611686018427387904.0;  // 2^62
  if (!(x < lim)) return int64_t{1} << 62;
  if (!(x > -lim)) return -(int64_t{1} << 62);
  return static_cast<int64_t>(x);
}

// Works in steps of 1/256: 0.5 becomes 128, and values closer than a step may hash alike.
int64_t quant(double v) { return clamp62(std::floor(v * 256 + 0.5)); }
int64_t round62(double x) { return clamp62(std::floor(x + 0.5)); }

// Shared state of the table callbacks. A key j >= 0 stands for column j as it is, ~j for the same
// column complemented; ~0 is -1, so column 0 has both forms too.
struct transctx {
  prewmodel *w;
  std::vector<uint32_t> rowhash;
};

// For a key ~j the objective and every live entry change sign. An entry is tied to its row's hash,
// not the row's index, so columns in different but similar rows can match.
int32_t colhash(void *cb, int32_t key, const void *) {
  const auto *c = static_cast<const transctx *>(cb);
  const prewmodel *w = c->w;
  const int32_t j = key >= 0 ? key : ~key;
  const double s = key >= 0 ? 256.0 : -256.0;
  uint32_t h = mix(0, static_cast<uint64_t>(round62(w->obj[j] * s)));
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    h += mix(c->rowhash[e->row], static_cast<uint64_t>(round62(e->coef * s)));
  }
  prework(w, 2.0 * prelen(w->colcnt[j]) + 2);
  return static_cast<int32_t>(h);
}

// Returns 0 for a match. Only entry counts and oriented objectives are compared here; the entries
// themselves are left to the hash.
int32_t colcmp(void *cb, int32_t stored, int32_t key, const void *) {
  const prewmodel *w = static_cast<const transctx *>(cb)->w;
  const int32_t a = stored >= 0 ? stored : ~stored, b = key >= 0 ? key : ~key;
  const double oa = stored >= 0 ? w->obj[a] : -w->obj[a];
  const double ob = key >= 0 ? w->obj[b] : -w->obj[b];
  return w->colcnt[a] == w->colcnt[b] && std::fabs(oa - ob) <= SAME ? 0 : 1;
}

// Negates column j's entries (x_j = 1 - x'_j): each row's right-hand side loses the entry.
void complement(prewmodel *w, int32_t j) {
  // With x = 1 - x', c x becomes c - c x', so 3x + y <= 5 turns into -3x' + y <= 2. The range of
  // activity less right-hand side stays the same, so the activity sums need no update here.
  w->objcon += w->obj[j];
  w->obj[j] = -w->obj[j];
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    w->rhs[e->row] -= e->coef;
    e->coef = -e->coef;
    if (w->chgq != nullptr) premarkrow(w->chgq, e->row);
  }
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
  prework(w, 3.0 * prelen(w->colcnt[j]) + 2);
}

// Moves the entries of column j that are not positive to column x (x = 1 - x_j), negated.
void splitcol(prewmodel *w, int32_t j, int32_t x) {
  // Nodes are relinked, not copied, so their places in the row lists stay valid. Deleted nodes
  // stay with j.
  prenode *keep = nullptr, **keeptail = &keep;
  prenode *moved = nullptr, **movedtail = &moved;
  for (prenode *e = w->colhead[j]; e != nullptr;) {
    prenode *next = e->nextincol;
    if (e->col >= 0 && !(e->coef > 0)) {
      w->rhs[e->row] -= e->coef;
      e->coef = -e->coef;
      e->col = x;
      if (w->chgq != nullptr) premarkrow(w->chgq, e->row);
      *movedtail = e;
      movedtail = &e->nextincol;
    } else {
      *keeptail = e;
      keeptail = &e->nextincol;
    }
    e = next;
  }
  *keeptail = nullptr;
  *movedtail = w->colhead[x];
  w->colhead[j] = keep;
  w->colhead[x] = moved;
  // Exact only because the caller splits balanced columns alone: 6 entries give 3 and 3. Such a
  // column has objective 0, so there is no cost to move either.
  const int32_t half = w->colcnt[j] / 2;
  w->colcnt[j] = half;
  w->colcnt[x] = half;
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
  prework(w, 4.0 * prelen(half) * 2 + 2);
}

}  // namespace

int presymmtrans(ZLVenv *env, prewmodel *w) {
  w->symmtransdone = 0;
  if (w->qdiag != nullptr || w->nsos > w->ndelsos || w->ngencons > 0) return 0;
  if (w->listmode == 0 || w->coltype == nullptr) return 0;
  const int32_t n = w->ncols, m = w->nrows;
  if (n < 1) return 0;
  // Classes: 0 not considered, 1 positive orientation, 2 negative, 3 balanced.
  std::vector<int8_t> cls(static_cast<size_t>(n), 0);
  int32_t n1 = 0, n2 = 0, n3 = 0;
  for (int32_t j = 0; j < n; ++j) {
    // The map x -> 1 - x takes the bounds 0 and 1 onto themselves, so a complement can leave lb
    // and ub alone.
    if (w->coltype[j] != 'B' || w->colcnt[j] < 0 || w->lb[j] != 0.0 || w->ub[j] != 1.0 ||
        w->colflags[j] != 0) {
      continue;
    }
    int32_t pos = 0, other = 0;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      if (e->coef > 0) {
        ++pos;
      } else {
        ++other;
      }
    }
    prework(w, prelen(w->colcnt[j]) + 1.0);
    const double c = w->obj[j];
    // The objective's sign decides first, then the majority of entry signs. Class 3 is left with
    // columns of objective 0 and equally many entries of both kinds, at least one of each.
    if (c > 0 || (c == 0 && (pos + other == 0 || pos > other))) {
      cls[j] = 1;
      ++n1;
    } else if (c < 0 || pos < other) {
      cls[j] = 2;
      ++n2;
    } else {
      cls[j] = 3;
      ++n3;
    }
  }
  if (n2 == 0 && n3 == 0) return 0;
  // Class 2 is the one negated in the row hashes, so the larger group becomes class 1; 3 - cls
  // swaps the two.
  if (n2 > n1) {
    for (int32_t j = 0; j < n; ++j) {
      if (cls[j] == 1 || cls[j] == 2) cls[j] = static_cast<int8_t>(3 - cls[j]);
    }
  }
  // Row hashes over the entries as the classes orient them.
  transctx ctx;
  ctx.w = w;
  ctx.rowhash.assign(static_cast<size_t>(m), 0);
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] <= 0) continue;
    double rhs = w->rhs[i];
    uint32_t h = 0;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      const int32_t c = e->col;
      double a = e->coef, o = w->obj[c];
      // The right-hand side follows each sign change as it would in the model: -2x <= 0 with x in
      // class 2 hashes as 2x <= 2. Balanced columns hash as they would stand after a split.
      if (cls[c] == 2) {
        a = -a;
        o = -o;
        rhs -= e->coef;
      } else if (cls[c] == 3 && e->coef < 0) {
        a = -a;
        rhs -= e->coef;
      }
      const char type = w->coltype[c];
      h += mix(static_cast<uint64_t>(w->colcnt[c]), static_cast<uint64_t>(quant(a))) +
           mix(static_cast<uint64_t>(cls[c] + 4 * static_cast<int64_t>(type)),
               static_cast<uint64_t>(quant(o)));
    }
    h += mix(static_cast<uint64_t>(w->sense[i]), static_cast<uint64_t>(quant(rhs)));
    ctx.rowhash[i] = h;
    prework(w, 3.0 * w->rowcnt[i] + 2);
  }
  hashtab *table = nullptr;
  const int32_t cap = std::min<int32_t>(n, 1024);
  // The limit on n keeps the doubled value within int32_t.
  const auto buckets = static_cast<uint32_t>(nextprime(2 * std::min<int32_t>(n, 1000000000)));
  int rc = hashtabcreate(env, &table, cap, buckets, &ctx, colhash, colcmp);
  if (rc != 0) return rc;
  // Actions: -1 none, -2 complement, -3 split.
  std::vector<int8_t> act(static_cast<size_t>(n), -1);
  for (int32_t k = 0; k < n && rc == 0; ++k) {
    const int32_t nk = ~k;
    switch (cls[k]) {
      case 1: {
        // The first column of a group stores its key and keeps its orientation; a later one is
        // complemented only if the stored key has the opposite sign. HASHTAB_NOTFOUND has to be
        // ruled out before the sign is read.
        const int32_t f = hashtabfind(table, k, nullptr);
        if (f == HASHTAB_NOTFOUND) {
          rc = hashtabinsert(env, table, k);
        } else if (f < 0) {
          act[k] = -2;
        }
        break;
      }
      case 2: {
        const int32_t f = hashtabfind(table, nk, nullptr);
        if (f == HASHTAB_NOTFOUND) {
          rc = hashtabinsert(env, table, nk);
        } else if (f >= 0) {
          act[k] = -2;
        }
        break;
      }
      case 3: {
        // A balanced column is looked up both ways and follows its match: it is split if that
        // column is, else complemented when the orientations differ.
        int32_t f = hashtabfind(table, k, nullptr);
        if (f != HASHTAB_NOTFOUND) {
          act[k] = f < 0 ? -2 : -1;
          if (act[f < 0 ? ~f : f] == -3) act[k] = -3;
          break;
        }
        f = hashtabfind(table, nk, nullptr);
        if (f != HASHTAB_NOTFOUND) {
          act[k] = f >= 0 ? -2 : -1;
          if (act[f < 0 ? ~f : f] == -3) act[k] = -3;
          break;
        }
        rc = hashtabinsert(env, table, k);
        // With k just stored, finding k itself under ~k means the column is alike to its own
        // complement.
        if (rc == 0) act[k] = hashtabfind(table, nk, nullptr) == k ? -3 : -1;
        break;
      }
      default:
        break;
    }
  }
  hashtabfree(env, &table);
  if (rc != 0) return rc;
  int32_t splits = 0;
  bool any = false;
  for (int32_t k = 0; k < n; ++k) {
    splits += act[k] == -3 ? 1 : 0;
    any = any || act[k] == -2 || act[k] == -3;
  }
  if (!any) return 0;
  // The matrix is unchanged up to here. New columns and rows are added together, so split t owns
  // column n + t and row m + t.
  if (splits > 0) {
    rc = preaddcols(env, w, splits);
    if (rc == 0) rc = preaddrows(env, w, splits);
    if (rc != 0) return rc;
    for (int32_t t = 0; t < splits; ++t) {
      const int32_t x = n + t, r = m + t;
      w->ub[x] = 1.0;
      w->coltype[x] = 'B';
      w->sense[r] = '=';
      w->rhs[r] = 1.0;
      // x + x' ranges from 0 to 2; less the right-hand side 1, that is -1 to 1.
      w->rowmaxact[r] = 1.0;
      w->rowminact[r] = -1.0;
    }
  }
  int32_t t = 0;
  for (int32_t k = 0; k < n && rc == 0; ++k) {
    if (act[k] == -2) {
      // The record goes first, so a failed push leaves the column as it was.
      rc = prerec09a(env, w, k, 1.0, -1.0);
      if (rc == 0) complement(w, k);
    } else if (act[k] == -3) {
      const int32_t x = n + t, r = m + t;
      // The split precedes the linking row's entries because it halves the entry count of k, which
      // must cover the old entries only.
      splitcol(w, k, x);
      rc = preaddnz(env, w, r, k, nullptr, 1.0);
      if (rc == 0) rc = preaddnz(env, w, r, x, nullptr, 1.0);
      ++t;
    }
  }
  w->symmtransdone = t;
  return rc;
}

}  // namespace zelvon
