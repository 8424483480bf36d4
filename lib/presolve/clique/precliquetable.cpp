// The clique table of the presolve working model and the greedy cover of one row by its
// cliques. Cliques come from rows in which every counted entry, moved alone across its range,
// uses up the row's slack; from SOS1 sets; and as pairs derived from what a binary's two values
// force on the other columns of its rows (and of the SOS1 sets of a complementary partner).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "env/params/params.h"
#include "model/store/rowmatrix.h"
#include "presolve/clique/preclique.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Positions in the literal array are stored as int32_t, so the size must stay below 2^31 - 1.
constexpr int64_t MAXENTRIES = 2000000000;
// Limits each of the two lists kept per binary, and also the number of pairs made from them.
constexpr int32_t DERIVEDMAX = 16;

// Also decodes the entries of colmem, where a clique number is complemented when the column's
// literal is.
inline int32_t litcol(int32_t x) { return x >= 0 ? x : ~x; }

// A growing array of the counting allocator.
template <class T>
struct growbuf {
  ZLVenv *env = nullptr;
  T *data = nullptr;
  int64_t size = 0;
  int64_t cap = 0;
  explicit growbuf(ZLVenv *e) : env(e) {}
  ~growbuf() { envfree(env, data); }
  growbuf(const growbuf &) = delete;
  growbuf &operator=(const growbuf &) = delete;
  // Room for need entries: doubling from first, or the need itself when doubling is short.
  bool reserve(int64_t need, int64_t first) {
    // Only cap grows here; the caller appends and raises size itself. data changes only on
    // success, so after a failure the destructor still holds the old block. With cap 1024, a need
    // of 1025 gives 2048.
    if (need <= cap) return true;
    int64_t c = cap > 0 ? 2 * cap : first;
    if (c < need) c = need;
    auto *p = static_cast<T *>(envrealloc(env, data, static_cast<size_t>(c) * sizeof(T)));
    if (p == nullptr) return false;
    data = p;
    cap = c;
    return true;
  }
  bool shrink() {
    // An empty buffer is left alone, which avoids a reallocation to zero bytes.
    if (size == 0 || size == cap) return true;
    auto *p = static_cast<T *>(envrealloc(env, data, static_cast<size_t>(size) * sizeof(T)));
    if (p == nullptr) return false;
    data = p;
    cap = size;
    return true;
  }
  // Ownership passes to the caller, and the destructor then has only a null pointer to free.
  T *release() {
    T *p = data;
    data = nullptr;
    size = cap = 0;
    return p;
  }
};

// Clique k holds the literals from start[k] up to start[k + 1]; the last start is added once, at
// the end. Literals are appended first and become a clique only through close, so setting
// lits.size back to the old position discards an unfinished one. An overflow stops the collecting
// but keeps the closed cliques, while lack of memory fails the whole call.
struct tablebuild {
  growbuf<int32_t> lits;
  growbuf<int32_t> start;
  growbuf<char> kind;
  growbuf<int32_t> flag;
  bool overflow = false;
  explicit tablebuild(ZLVenv *env) : lits(env), start(env), kind(env), flag(env) {}
  int64_t count() const { return start.size; }
  // Room for k more literals; false with overflow set past the size limit.
  bool litroom(int64_t k, bool *oom) {
    if (lits.size + k > MAXENTRIES) {
      overflow = true;
      return false;
    }
    if (!lits.reserve(lits.size + k, 1024)) {
      *oom = true;
      return false;
    }
    return true;
  }
  // Closes a clique over the literals from position first on.
  bool close(int64_t first, char k, int32_t f, bool *oom) {
    // The 2 covers this clique's start and the closing start added at the end.
    if (count() + 2 > MAXENTRIES) {
      overflow = true;
      return false;
    }
    // All three arrays get their room before any of them is written, so a failure cannot leave
    // them with different lengths.
    if (!start.reserve(count() + 2, 128) || !kind.reserve(count() + 1, 128) ||
        !flag.reserve(count() + 1, 128)) {
      *oom = true;
      return false;
    }
    kind.data[kind.size++] = k;
    flag.data[flag.size++] = f;
    start.data[start.size++] = static_cast<int32_t>(first);
    return true;
  }
};

// The largest absolute live coefficient of column j.
double colmaxabs(const prewmodel *w, int32_t j) {
  double m = 0.0;
  int64_t visited = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    ++visited;
    if (e->col >= 0) m = std::max(m, std::fabs(e->coef));
  }
  prework(w, 2.0 * static_cast<double>(visited));
  return m;
}

}  // namespace

// Fixes a column whose range is negligible for its coefficients. *fixed tells whether it was;
// 3 (column recorded) when its bounds cross by more than the tolerance.
int precliquefixnarrow(ZLVenv *env, prewmodel *w, int32_t j, double ft, bool *fixed) {
  *fixed = false;
  const double l = w->lb[j];
  const double u = w->ub[j];
  // r can be slightly negative, since bounds that cross by no more than ft are accepted and
  // treated as equal.
  const double r = u - l;
  if (!(r <= 1e-10)) return 0;
  if (u + ft < l) {
    w->infcol = j;
    return PRE_INFEASIBLE;
  }
  // m * r is the most that any row can move when the column is fixed. Example: r = 5e-11 with a
  // coefficient of 1e6 gives 5e-5, too much for a tolerance of 1e-6, so the column stays. For a
  // range up to 1e-13 the column is not even scanned.
  const double m = r <= 1e-13 ? 0.0 : colmaxabs(w, j);
  if (!(m * r < ft)) return 0;
  double v;
  if (l >= -1e-10 && u <= 1e-10) {
    v = 0.0;
  } else {
    // Takes the end with the smaller objective term; at a zero cost either would do, and the upper
    // one is used.
    v = w->obj[j] > 0 ? l : u;
  }
  const int rc = prefixcol(env, w, j, 1, v, w->infbound);
  if (rc != 0) return rc;
  *fixed = true;
  return 0;
}

// Without rows the first nrows rows are taken. rowlist receives the rows that still deserve a
// cover, with rowflags telling whether a clique came from them, so both need room for nrows
// entries. On success the caller owns the returned arrays. Without trueflag only rows yield
// cliques. If no clique is found, nlisted stays 0 even when rows were listed.
int precliquetable(ZLVenv *env, prewmodel *w, int32_t nrows, const int32_t *rows, int binonly,
                   int32_t *nlisted, int32_t *maxlen, int32_t *rowlist, uint8_t *rowflags,
                   int32_t *ncliques, char **kind, int32_t **trueflag, int32_t **start,
                   int32_t **lits, int32_t **colstart, int32_t **colmem) {
  *nlisted = 0;
  *maxlen = 0;
  *ncliques = 0;
  *kind = nullptr;
  if (trueflag != nullptr) *trueflag = nullptr;
  *start = nullptr;
  *lits = nullptr;
  *colstart = nullptr;
  *colmem = nullptr;
  const double ft = env->par[P_FeasibilityTol].d;
  const int32_t n = w->ncols;
  tablebuild tb(env);
  bool oom = false;
  int32_t listed = 0;
  int32_t longest = 0;
  auto listrow = [&](int32_t i, int flag) {
    rowlist[listed] = i;
    if (rowflags != nullptr) rowflags[listed] = static_cast<uint8_t>(flag);
    ++listed;
    longest = std::max(longest, prelen(w->rowcnt[i]));
  };

  // Rows.
  for (int32_t k = 0; k < nrows && !tb.overflow; ++k) {
    const int32_t i = rows != nullptr ? rows[k] : k;
    if (w->rowcnt[i] <= 0) continue;
    prework(w, 8.0 * w->rowcnt[i]);
    // With an infinite activity the slack test below has no meaning, so the row gives no clique
    // but is still listed for a cover.
    if (w->rowmininf[i] != 0 || w->rowmaxinf[i] != 0) {
      listrow(i, 0);
      continue;
    }
    // The first entry that passes sets the direction, 1 for the '<=' side and -1 for the '>=' side
    // of an equality; later entries must pass in the same one, or their literals would not exclude
    // each other.
    int orient = 0;
    char ch = w->sense[i];
    const int64_t first = tb.lits.size;
    int32_t live = 0;
    int32_t taken = 0;
    int32_t nonbin = 0;
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      const int32_t j = e->col;
      const double a = e->coef;
      bool fixed = false;
      const int rc = precliquefixnarrow(env, w, j, ft, &fixed);
      if (rc != 0) return rc;
      if (fixed) continue;
      ++live;
      // Read for each entry, not once per row, since fixing an earlier column may have shifted the
      // activities.
      const double L = w->rowminact[i];
      const double U = w->rowmaxact[i];
      const double r = w->ub[j] - w->lb[j];
      const double move = std::fabs(a) * r;
      bool pass = false;
      if ((binonly == 0 || w->coltype[j] == 'B') && std::fabs(a) >= 1e-4) {
        if (orient == 0) {
          // The activities count from the right-hand side. x + y <= 1 over binaries has L = -1,
          // and each move of 1 brings it to 0: one active entry uses up the slack and leaves none
          // for a second.
          if (move + L >= -1e-10) {
            orient = 1;
            // The mirrored test. x + y + z = 2 has L = -2, so a move of 1 fails above, but U = 1
            // and 1 - 1 = 0 passes. The literals are then ~x, ~y and ~z: at most one of the three
            // is 0.
            pass = true;
          } else if (w->sense[i] == '=' && U - move <= 1e-10) {
            orient = -1;
            pass = true;
          }
        } else if (orient > 0) {
          pass = move + L >= -1e-10;
        } else {
          pass = U - move <= 1e-10;
        }
      }
      if (!pass) {
        ch = '<';
        continue;
      }
      // A kind of '=' says that exactly one literal is active. That needs each move to use up the
      // slack exactly; one that overshoots, or an entry left out, leaves only "at most one".
      if (orient > 0 && move + L > 1e-10) ch = '<';
      if (!tb.litroom(1, &oom)) break;
      tb.lits.data[tb.lits.size++] = orient * a > 0 ? j : ~j;
      ++taken;
      if (w->coltype[j] != 'B') ++nonbin;
    }
    if (oom) return ZLV_ERROR_OUT_OF_MEMORY;
    if (tb.overflow) {
      tb.lits.size = first;
      break;
    }
    bool clique = false;
    if (taken >= 2) {
      const bool whole = orient > 0 && taken == live;
      // With at most one non-binary member, any active binary takes all the slack and the others
      // must rest: flag 1. With two, as in x + y <= 1 over continuous columns, both can stand at
      // 0.5. Flag 0 then says only that the moves, as shares of their ranges, add up to at most 1.
      if (tb.close(first, whole ? ch : '<', nonbin < 2 ? 1 : 0, &oom)) {
        clique = true;
      } else {
        if (oom) return ZLV_ERROR_OUT_OF_MEMORY;
        tb.lits.size = first;
        break;
      }
    } else {
      tb.lits.size = first;
    }
    // A row that is wholly one clique is not listed, as a cover of it would mostly give back the
    // row itself.
    if (live > 0 && !(clique && taken == live)) listrow(i, clique ? 1 : 0);
  }

  // SOS1 sets.
  if (trueflag != nullptr && !tb.overflow) {
    for (int32_t s = 0; s < w->nsos && !tb.overflow; ++s) {
      if (w->sostype[s] != 1) continue;
      const int64_t first = tb.lits.size;
      prework(w, 3.0 * (w->sosend[s] - w->sosbeg[s]));
      for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) {
        const int32_t m = w->sosmem[p];
        if (binonly != 0 && w->coltype[m] != 'B') continue;
        int32_t x;
        // A literal is inactive at its resting bound, and a set asks its members to be zero, so
        // zero has to be one of the bounds. A member with bounds such as [-1, 1] has no literal
        // and is passed over.
        if (w->lb[m] == 0.0) {
          x = m;
        } else if (w->ub[m] == 0.0) {
          x = ~m;
        } else {
          continue;
        }
        if (!tb.litroom(1, &oom)) break;
        tb.lits.data[tb.lits.size++] = x;
      }
      if (oom) return ZLV_ERROR_OUT_OF_MEMORY;
      if (tb.overflow || tb.lits.size - first < 2 || !tb.close(first, '<', 1, &oom)) {
        if (oom) return ZLV_ERROR_OUT_OF_MEMORY;
        tb.lits.size = first;
      }
    }
  }

  // Two-literal cliques derived from each binary's two values.
  if (trueflag != nullptr && binonly == 0 && !tb.overflow && w->nbin >= 1 && w->nbin <= n - 2) {
    // partner[j] = k when a row forces j + k = 1, so that k = 1 stands for j = 0. The link is set
    // both ways, and a column takes part in one link at most.
    std::vector<int32_t> partner(static_cast<size_t>(n), -1);
    int32_t *sosstart = nullptr;
    int32_t *soslist = nullptr;
    // Frees both index arrays on each exit, also when one of the vectors below throws.
    struct freer {
      ZLVenv *env;
      int32_t **a;
      int32_t **b;
      ~freer() {
        envfree(env, *a);
        envfree(env, *b);
      }
    } freesos{env, &sosstart, &soslist};
    if (w->nsos > 0) {
      if (stattranspose(env, n, w->nsos, w->sostype, w->sosbeg, w->sosend, w->sosmem, &sosstart,
                        &soslist) != 0) {
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      auto insos1 = [&](int32_t j) {
        for (int32_t p = sosstart[j]; p < sosstart[j + 1]; ++p) {
          if (w->sostype[soslist[p]] == 1) return true;
        }
        return false;
      };
      std::vector<uint8_t> cand(static_cast<size_t>(n), 0);
      for (int32_t j = 0; j < n; ++j) {
        cand[j] = w->coltype[j] == 'B' && w->colcnt[j] >= 0 && insos1(j) ? 1 : 0;
      }
      prework(w, 2.0 * n);
      for (int32_t j = 0; j < n; ++j) {
        if (cand[j] == 0 || partner[j] >= 0) continue;
        for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
          if (e->col < 0) continue;
          const int32_t r = e->row;
          if (w->rowcnt[r] != 2 || w->sense[r] != '=') continue;
          const prenode *other = nullptr;
          for (const prenode *f = w->rowhead[r]; f != nullptr; f = f->nextinrow) {
            if (f->col >= 0 && f->col != j) other = f;
          }
          prework(w, 4.0);
          if (other == nullptr) continue;
          const int32_t k = other->col;
          // Both coefficients must equal the right-hand side, as in 3j + 3k = 3, which is j + k =
          // 1 scaled.
          if (std::fabs(e->coef - w->rhs[r]) > 1e-10 || std::fabs(other->coef - w->rhs[r]) > 1e-10)
            continue;
          if (cand[k] == 0 || partner[k] >= 0) continue;
          partner[j] = k;
          partner[k] = j;
          break;
        }
      }
    }
    // Not reset between binaries, so a row feeds the lists of at most one of them.
    std::vector<uint8_t> rowused(static_cast<size_t>(w->nrows), 0);
    std::vector<uint8_t> listedcol(static_cast<size_t>(n), 0);
    // A collects literals that must be inactive when b = 1, and B those that must be inactive when
    // b = 0. Since b takes one of the two values, a literal of A and one of B are not both active,
    // which makes each such pair a clique.
    int32_t A[DERIVEDMAX];
    int32_t B[DERIVEDMAX];
    for (int32_t b = 0; b < n && !tb.overflow; ++b) {
      if (w->coltype[b] != 'B' || w->colcnt[b] < 0) continue;
      // Only a free binary: its two values are what the lists describe.
      if (w->lb[b] != 0.0 || w->ub[b] != 1.0) continue;
      int32_t na = 0;
      int32_t nb = 0;
      auto add = [&](int32_t *list, int32_t *cnt, int32_t x) {
        const int32_t c = litcol(x);
        // The marks are shared by A and B, so a column enters one list only, and a full list
        // quietly ignores what follows.
        if (*cnt >= DERIVEDMAX || listedcol[c] != 0) return;
        listedcol[c] = 1;
        list[(*cnt)++] = x;
      };
      auto sosfeed = [&](int32_t col, int32_t skip, int32_t *list, int32_t *cnt) {
        for (int32_t p = sosstart[col]; p < sosstart[col + 1]; ++p) {
          const int32_t s = soslist[p];
          if (w->sostype[s] != 1) continue;
          for (int32_t q = w->sosbeg[s]; q < w->sosend[s]; ++q) {
            const int32_t m = w->sosmem[q];
            if (m == col || m == skip) continue;
            if (w->lb[m] == 0.0) {
              add(list, cnt, m);
            } else if (w->ub[m] == 0.0) {
              add(list, cnt, ~m);
            }
          }
          prework(w, 3.0 * (w->sosend[s] - w->sosbeg[s]));
        }
      };
      if (partner[b] >= 0) {
        sosfeed(b, b, A, &na);
        // When b is 0 its partner is 1, and the partner's sets then force their other members to
        // zero.
        sosfeed(partner[b], partner[b], B, &nb);
      }
      for (const prenode *e = w->colhead[b]; e != nullptr; e = e->nextincol) {
        if (na >= DERIVEDMAX && nb >= DERIVEDMAX) break;
        if (e->col < 0) continue;
        const int32_t r = e->row;
        if (rowused[r] != 0 || w->rowcnt[r] <= 0) continue;
        const double ab = std::fabs(e->coef);
        int sign = 0;
        // Example: y + 10b <= 10 with y in [0, 10] has L = -10, and moving b by 10 uses it up, so
        // y goes to A. In x - 10b <= 0 it is b = 0 that forces x to 0, so x goes to B. The pair
        // {y, x} follows.
        if (w->rowmininf[r] == 0 && ab + w->rowminact[r] >= -1e-10) {
          sign = 1;
        } else if (w->sense[r] == '=' && w->rowmaxinf[r] == 0 && w->rowmaxact[r] - ab <= 1e-10) {
          sign = -1;
        }
        if (sign == 0) continue;
        rowused[r] = 1;
        int32_t *list = e->coef * sign > 0 ? A : B;
        int32_t *cnt = e->coef * sign > 0 ? &na : &nb;
        int64_t visited = 0;
        for (const prenode *f = w->rowhead[r]; f != nullptr && *cnt < DERIVEDMAX;
             f = f->nextinrow) {
          ++visited;
          if (f->col < 0 || f->col == b || w->coltype[f->col] == 'B') continue;
          add(list, cnt, f->coef * sign > 0 ? f->col : ~f->col);
        }
        prework(w, 4.0 * static_cast<double>(visited));
      }
      // Done before the early exit below, or the marks would hide these columns from the next
      // binary.
      for (int32_t p = 0; p < na; ++p) listedcol[litcol(A[p])] = 0;
      for (int32_t p = 0; p < nb; ++p) listedcol[litcol(B[p])] = 0;
      if (na == 0 || nb == 0) continue;
      // The longer list is cut so that at most 16 pairs remain: 8 and 4 become 4 and 4, while 10
      // and 3 become 5 and 3. Equal lengths shorten B, so 16 and 16 leave 16 and 1.
      if (na * nb > DERIVEDMAX) {
        if (nb < na) {
          na = DERIVEDMAX / nb;
        } else {
          nb = DERIVEDMAX / na;
        }
      }
      for (int32_t p = 0; p < na && !tb.overflow; ++p) {
        for (int32_t q = 0; q < nb; ++q) {
          const int64_t first = tb.lits.size;
          if (!tb.litroom(2, &oom)) break;
          tb.lits.data[tb.lits.size++] = A[p];
          tb.lits.data[tb.lits.size++] = B[q];
          if (!tb.close(first, '<', 1, &oom)) {
            tb.lits.size = first;
            break;
          }
        }
        if (oom) return ZLV_ERROR_OUT_OF_MEMORY;
      }
      prework(w, 2.0 * na * nb);
    }
  }

  const int64_t nc = tb.count();
  if (nc == 0) return 0;
  // Finish: close the starts, shrink, and index the cliques by column.
  if (!tb.start.reserve(nc + 1, 128)) return ZLV_ERROR_OUT_OF_MEMORY;
  // The closing start lets the last clique be read like the others; count() is one too high from
  // here on, hence the copy in nc.
  tb.start.data[tb.start.size++] = static_cast<int32_t>(tb.lits.size);
  if (!tb.lits.shrink() || !tb.start.shrink() || !tb.kind.shrink() || !tb.flag.shrink()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The two extra slots allow filling without a shift afterwards. Counts go to cs[j + 2], the sums
  // make cs[j + 1] the start of column j, and filling moves it to the end of j. With 2 and 1
  // cliques for two columns, cs goes from 0 0 2 1 to 0 0 2 3 and ends as 0 2 3 3.
  auto *cs = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n) + 2, sizeof(int32_t)));
  auto *cm = static_cast<int32_t *>(
      envmalloc(env, static_cast<size_t>(std::max<int64_t>(tb.lits.size, 1)) * sizeof(int32_t)));
  if (cs == nullptr || cm == nullptr) {
    envfree(env, cs);
    envfree(env, cm);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const int32_t *L = tb.lits.data;
  const int32_t *S = tb.start.data;
  for (int64_t p = 0; p < tb.lits.size; ++p) ++cs[litcol(L[p]) + 2];
  for (int32_t j = 0; j < n; ++j) cs[j + 2] += cs[j + 1];
  for (int64_t k = 0; k < nc; ++k) {
    for (int32_t p = S[k]; p < S[k + 1]; ++p) {
      const int32_t x = L[p];
      cm[cs[litcol(x) + 1]++] = x >= 0 ? static_cast<int32_t>(k) : ~static_cast<int32_t>(k);
    }
  }
  prework(w, 3.0 * static_cast<double>(tb.lits.size) + 2.0 * n);
  *nlisted = listed;
  *maxlen = longest;
  *ncliques = static_cast<int32_t>(nc);
  *kind = tb.kind.release();
  // If the caller did not ask for the flags, they stay with tb and are freed with it.
  if (trueflag != nullptr) {
    *trueflag = tb.flag.release();
  }
  *start = tb.start.release();
  *lits = tb.lits.release();
  *colstart = cs;
  *colmem = cm;
  return 0;
}

// Writes the cover as parts 0 to h - 1 of partlits, followed by the uncovered entries as plain
// columns in row order. scratchd and counts must be all zero on entry and are zero again on
// return. Without mindelta the cover alone is produced and the ranges are left out.
void prerowcliquesplit(prewmodel *w, ZLVenv *, stopwatch *watch, int32_t i, const char *kind,
                       const int32_t *trueflag, const int32_t *start, const int32_t *lits,
                       const int32_t *colstart, const int32_t *colmem, int32_t *counts,
                       int32_t *cliquelist, int32_t *h, char *partkind, int32_t *parttrue,
                       int32_t *partstart, int32_t *partlits, double *partcoefs, double *mindelta,
                       double *maxdelta, double *minact, double *maxact, int32_t *minok,
                       int32_t *maxok) {
  *h = 0;
  partstart[0] = 0;
  if (minok != nullptr) *minok = 0;
  if (maxok != nullptr) *maxok = 0;
  double *dense = w->scratchd;
  const double inf = w->infbound;
  auto clearrow = [&]() {
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) dense[e->col] = 0.0;
    }
  };
  int32_t nl = 0;
  int32_t t = 0;
  int64_t visited = 0;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    ++visited;
    if (e->col < 0) continue;
    const int32_t j = e->col;
    // A nonzero slot means that this entry of the row is not covered yet.
    dense[j] = e->coef;
    ++t;
    for (int32_t p = colstart[j]; p < colstart[j + 1]; ++p) {
      const int32_t k = litcol(colmem[p]);
      // counts[k] is the number of uncovered entries that clique k holds, and cliquelist remembers
      // which cliques were touched.
      if (counts[k]++ == 0) cliquelist[nl++] = k;
    }
    visited += colstart[j + 1] - colstart[j];
  }
  prework(w, 3.0 * static_cast<double>(visited));
  if (nl == 0) {
    clearrow();
    return;
  }
  // Greedy choice: a clique holding every uncovered entry if there is one, else the first with
  // the most (at least two).
  const double *reading = w->work != nullptr ? &w->work->work : nullptr;
  // cliquelist[0, m) holds the chosen cliques and the rest the candidates; s is where the next
  // scan starts.
  int32_t m = 0;
  int32_t s = 0;
  int32_t pos = 0;
  double scanned = 0.0;
  while (m < nl) {
    if (watch != nullptr && reading != nullptr && swlimitreached(watch, reading)) break;
    if (s < m || s >= nl) s = m;
    const int32_t len = nl - m;
    int32_t stop = -1;
    int32_t best = -1;
    int32_t bestcnt = 0;
    int32_t q = 0;
    for (; q < len; ++q) {
      // The scan starts at s and wraps round: with m = 2, nl = 6 and s = 4 it visits 4, 5, 2, 3.
      const int32_t at = m + (s - m + q) % len;
      const int32_t c = counts[cliquelist[at]];
      // t is an upper limit for the counts, first the row's length and later a maximum found by a
      // full scan. Counts only fall, so a clique that reaches t cannot be beaten and the scan may
      // stop.
      if (c == t) {
        stop = at;
        ++q;
        break;
      }
      if (c > bestcnt) {
        bestcnt = c;
        best = at;
      }
    }
    scanned += q;
    prework(w, 2.0 * q);
    if (stop < 0) {
      // A part with a single entry would narrow nothing, so such entries are left as singles.
      if (bestcnt < 2) break;
      stop = best;
      if (best != s) t = bestcnt;
    }
    std::swap(cliquelist[m], cliquelist[stop]);
    const int32_t k = cliquelist[m];
    const int32_t got = pos;
    for (int32_t p = start[k]; p < start[k + 1]; ++p) {
      const int32_t x = lits[p];
      const int32_t j = litcol(x);
      if (dense[j] == 0.0) continue;
      partlits[pos] = x;
      partcoefs[pos] = dense[j];
      ++pos;
      dense[j] = 0.0;
      // Covering the entry lowers the count of each clique that holds the column, which keeps
      // later choices from counting it twice.
      for (int32_t r = colstart[j]; r < colstart[j + 1]; ++r) --counts[litcol(colmem[r])];
      prework(w, 7.0 * (colstart[j + 1] - colstart[j]));
    }
    prework(w, 2.0 * (start[k + 1] - start[k]));
    // If the row lacks some literal of the clique, that one may be the active one, so the part can
    // claim only "at most one".
    partkind[m] = pos - got == start[k + 1] - start[k] ? kind[k] : '<';
    if (parttrue != nullptr) parttrue[m] = trueflag != nullptr ? trueflag[k] : 0;
    partstart[m + 1] = pos;
    // After the swap the position stop holds the candidate moved out of slot m, so the next scan
    // continues there, or behind m if nothing moved.
    s = stop == m ? m + 1 : stop;
    ++m;
    // Limits the time spent on one row; entries still uncovered simply become singles, which is
    // valid but gives a wider range.
    if (scanned >= 1e8) break;
  }
  // Every touched clique is reset, chosen or not, because a scan may end before the counts reach
  // zero.
  for (int32_t p = 0; p < nl; ++p) counts[cliquelist[p]] = 0;
  prework(w, 1.0 * nl);
  *h = m;
  if (m == 0 || mindelta == nullptr) {
    clearrow();
    return;
  }
  double lo = 0.0;
  double hi = 0.0;
  double lomag = 0.0;
  double himag = 0.0;
  int32_t single = pos;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    const int32_t j = e->col;
    const double a = dense[j];
    if (a == 0.0) continue;
    dense[j] = 0.0;
    partlits[single] = j;
    partcoefs[single] = a;
    ++single;
    const double bl = a > 0 ? w->lb[j] : w->ub[j];
    const double bh = a > 0 ? w->ub[j] : w->lb[j];
    // Infinite contributions are left out, so lo and hi mean something only where the row's own
    // infinity counters are zero; the caller has to check those.
    if (std::fabs(bl) < inf) {
      lo += a * bl;
      lomag += std::fabs(a * bl);
    }
    if (std::fabs(bh) < inf) {
      hi += a * bh;
      himag += std::fabs(a * bh);
    }
  }
  // A part adds its resting value plus its worst and best single move, with 0 for no active
  // literal. For 3x + 5y with both in one clique the maximum is 5, not 8. This also holds for
  // trueflag 0: shares that add up to at most 1 give a mix of single moves, which stays within the
  // same range.
  for (int32_t g = 0; g < m; ++g) {
    double base = 0.0;
    double f = 0.0;
    double e = 0.0;
    for (int32_t p = partstart[g]; p < partstart[g + 1]; ++p) {
      const int32_t x = partlits[p];
      const int32_t j = litcol(x);
      const double a = partcoefs[p];
      const double l = w->lb[j];
      const double u = w->ub[j];
      double change;
      if (x >= 0) {
        base += a * l;
        change = a * (u - l);
      } else {
        base += a * u;
        change = a * (l - u);
      }
      f = std::min(f, change);
      e = std::max(e, change);
    }
    lo += base + f;
    hi += base + e;
    lomag += std::fabs(base) + std::fabs(f);
    himag += std::fabs(base) + std::fabs(e);
    mindelta[g] = f;
    if (maxdelta != nullptr) maxdelta[g] = e;
  }
  prework(w, 4.0 * static_cast<double>(single));
  if (minact != nullptr) *minact = lo;
  if (maxact != nullptr) *maxact = hi;
  // Rounding errors grow with the size of the terms, not of their sum, so the magnitudes are added
  // up separately and an end counts as reliable only below 1e7.
  if (minok != nullptr) *minok = lomag < 1e7 ? 1 : 0;
  if (maxok != nullptr) *maxok = himag < 1e7 ? 1 : 0;
}

}  // namespace zelvon
