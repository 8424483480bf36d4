// LU factorization of the simplex basis: triangular phases (row singletons, free slacks, slacks
// and column singletons), 2x2 pivots of doubleton rows and columns, the Markowitz nucleus with
// threshold pivoting and bounded search, and the assembly of the finished factor.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "lp/factor/lufactor.h"
#include "lp/factor/lufactorstate.h"
#include "lp/dual/spxwork.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Second pivot of a 2x2 block below this magnitude: the pair is not taken.
constexpr double LU_2X2MINPIVOT = 1e-10;
// Local work is moved into the work record (with a limit check) in portions of this size.
constexpr double LU_WORKPORTION = 1e8;

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

// A 2x2 block of two rows (or columns) a and b over two pivot positions: entries (a1, a2) of a and
// (b1, b2) of b. The line with the larger first entry leads; p is its first entry, w its second,
// and x, y are the other line's entries, so that the second pivot is y - x w / p.
template <typename T>
struct lupair {
  int32_t lead;
  int32_t other;
  T p, w, x, y;
  T second() const { return y - x * w / p; }
};
template <typename T>
lupair<T> luorderpair(int32_t a, int32_t b, T a1, T a2, T b1, T b2) {
  if (tabs(b1) > tabs(a1)) return {b, a, b1, b2, a1, a2};
  return {a, b, a1, a2, b1, b2};
}

}  // namespace

void lulistadd(int32_t *head, int32_t *next, int32_t *prev, int32_t x, int32_t c) {
  int32_t h = head[c];
  if (h < 0) {
    head[c] = x;
    next[x] = x;
    prev[x] = x;
    return;
  }
  // Insert before the head: the new member is walked last.
  int32_t p = prev[h];
  next[p] = x;
  prev[x] = p;
  next[x] = h;
  prev[h] = x;
}

void lulistremove(int32_t *head, int32_t *next, int32_t *prev, int32_t x, int32_t c) {
  int32_t nx = next[x];
  if (nx == x) {
    head[c] = -1;
    return;
  }
  int32_t pv = prev[x];
  next[pv] = nx;
  prev[nx] = pv;
  if (head[c] == x) head[c] = nx;
}

namespace {

// ---- Scratch arrays -------------------------------------------------------------------------

template <typename T>
void carvescratch(lufstate<T> &s, char *p) {
  int64_t e = static_cast<int64_t>(s.m) + 1;
  auto take = [&](auto *&dst, int64_t bytes) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    a = (a + 15) & ~static_cast<uintptr_t>(15);
    p = reinterpret_cast<char *>(a);
    dst = reinterpret_cast<std::remove_reference_t<decltype(dst)>>(p);
    p += bytes;
  };
  take(s.tbuf, e * static_cast<int64_t>(sizeof(T)));
  take(s.rowstart, e * 8);
  take(s.colmax, e * 8);
  take(s.rowmax, e * 8);
  int32_t **ints[] = {&s.rcnt,   &s.ccnt,  &s.stack, &s.rfirst, &s.cfirst, &s.rnext,
                      &s.rprev,  &s.cnext, &s.cprev, &s.rhead,  &s.chead,  &s.rowmap,
                      &s.colmap, &s.list2, &s.ipiv,  &s.aux};
  for (int32_t **a : ints) take(*a, e * 4);
}

// ---- Row-wise copy of the triangular phases -------------------------------------------------

template <typename T>
struct trictx {
  lufstate<T> &s;
  // Entries of row i of the basis (rows without a basic slack): [rowstart[i], rowstart[i+1]).
  int64_t rbeg(int32_t i) const { return s.rowstart[i]; }
  int64_t rend(int32_t i) const { return s.rowstart[i + 1]; }
};

// Column of basis position p as (row, value) pairs; a slack is the unit column of its row.
template <typename T, typename F>
void forcol(const lufstate<T> &s, int32_t p, F &&fn) {
  int32_t var = s.head[p];
  if (var >= s.n) {
    fn(var - s.n, 1.0);
    return;
  }
  int64_t b = s.colbeg[var];
  int64_t e = b + s.collen[var];
  for (int64_t t = b; t < e; t++) {
    double v = s.colval[t];
    if (std::fabs(v) < s.droptol) continue;
    fn(s.rowind[t], v);
  }
}

// Row singleton i (one active entry): pivot there and turn the rest of its column into L.
template <typename T>
int takerowsingleton(lufstate<T> &s, int32_t i, int32_t *stk, int32_t &sp, bool hashed,
                     int32_t *hashins, int32_t &nins) {
  lufactor<T> *f = s.f;
  int32_t pp = -1;
  T pv = 0;
  for (int64_t t = s.rowstart[i]; t < s.rowstart[i + 1]; t++) {
    int32_t p = s.storidx[t];
    if (f->pospiv[p] < 0) {
      pp = p;
      pv = s.storval[t];
      break;
    }
  }
  s.rcnt[i] = 0;
  if (pp < 0) return 0;  // counted entry vanished: leave the row to the nucleus as empty
  s.pivot(i, pp, pv);
  bool ok = true;
  forcol(s, pp, [&](int32_t r, double v) {
    if (r == i || f->rowpiv[r] >= 0 || !ok) return;
    if (!s.pushl(r, static_cast<T>(v) / pv)) {
      ok = false;
      return;
    }
    int32_t c = --s.rcnt[r];
    if (c == 1) stk[sp++] = r;
    if (hashed && c == 2) hashins[nins++] = r;
  });
  s.ccnt[pp] = 0;
  return ok ? 0 : LU_STORAGESMALL;
}

// Column singleton at position p: pivot at its one active row; the row's other entries in
// positions without pivot become its U row.
template <typename T>
int takecolsingleton(lufstate<T> &s, int32_t p, int32_t *stk, int32_t &sp, bool hashed,
                     int32_t *hashins, int32_t &nins) {
  lufactor<T> *f = s.f;
  int32_t pr = -1;
  T pv = 0;
  forcol(s, p, [&](int32_t r, double v) {
    if (pr < 0 && f->rowpiv[r] < 0) {
      pr = r;
      pv = static_cast<T>(v);
    }
  });
  s.ccnt[p] = 0;
  if (pr < 0) return 0;
  s.pivot(pr, p, pv);
  for (int64_t t = s.rowstart[pr]; t < s.rowstart[pr + 1]; t++) {
    int32_t q = s.storidx[t];
    if (q == p || f->pospiv[q] >= 0) continue;
    if (!s.pushu(q, s.storval[t])) return LU_STORAGESMALL;
    int32_t c = --s.ccnt[q];
    if (c == 1) stk[sp++] = q;
    if (hashed && c == 2) hashins[nins++] = q;
  }
  s.rcnt[pr] = 0;
  return 0;
}

// ---- 2x2 pivots of doubleton rows and columns ------------------------------------------------

template <typename T>
struct pairtable {
  int32_t *slots;  // triplets: item (-1 empty, -2 deleted), key low, key high
  int32_t prime;
  void clear() {
    for (int64_t t = 0; t < 3 * static_cast<int64_t>(prime); t++) slots[t] = (t % 3 == 0) ? -1 : 0;
  }
  static int64_t key(int32_t *s3) {
    return static_cast<int64_t>(static_cast<uint32_t>(s3[1])) | (static_cast<int64_t>(s3[2]) << 32);
  }
};

// Looks the key up: returns the matching valid item (removing it) or inserts item and returns -1.
template <typename T, typename V>
int32_t pairlookup(pairtable<T> &h, int64_t key, int32_t item, V &&valid) {
  int64_t slot = key % h.prime;
  int64_t firstfree = -1;
  for (int32_t probe = 0; probe < h.prime; probe++) {
    int32_t *e = h.slots + 3 * slot;
    if (e[0] == -1) {
      if (firstfree < 0) firstfree = slot;
      break;
    }
    if (e[0] == -2) {
      if (firstfree < 0) firstfree = slot;
    } else if (pairtable<T>::key(e) == key) {
      if (valid(e[0]) && e[0] != item) {
        int32_t other = e[0];
        e[0] = -2;
        return other;
      }
      e[0] = -2;  // stale member
      if (firstfree < 0) firstfree = slot;
    }
    slot = (slot + 1) % h.prime;
  }
  if (firstfree >= 0) {
    int32_t *e = h.slots + 3 * firstfree;
    e[0] = item;
    e[1] = static_cast<int32_t>(static_cast<uint32_t>(key & 0xffffffff));
    e[2] = static_cast<int32_t>(key >> 32);
  }
  return -1;
}

template <typename T>
int doubletonpairs(lufstate<T> &s) {
  lufactor<T> *f = s.f;
  spxwork *w = s.work;
  int32_t m = s.m;
  int32_t d = m - s.npiv;
  int32_t mode = w->lu2x2mode;
  if (d < 4 || d > 500000000 || mode == -1 || !(mode > 1999999999 || d >= 50)) return 0;
  w->lu2x2runs++;
  int32_t prime = nextprime(2 * d);
  int64_t need = static_cast<int64_t>(m) * 3 + 3 * static_cast<int64_t>(prime);
  if (s.lend - s.wtop < need) return LU_STORAGESMALL;
  int64_t savedtop = s.wtop;
  pairtable<T> h{s.storidx + s.wtop, prime};
  int32_t *pairs = s.storidx + s.wtop + 3 * static_cast<int64_t>(prime);  // 2 per pair
  int32_t *ins = pairs + m;  // items whose count just became 2 (at most m)
  s.wtop += need;
  int32_t made0 = s.npiv;
  int32_t *stk = s.stack;
  int rc = 0;

  // Row phase.
  auto rowkey = [&](int32_t i, int32_t *c1, int32_t *c2) {
    int32_t a = -1, b = -1;
    for (int64_t t = s.rowstart[i]; t < s.rowstart[i + 1]; t++) {
      int32_t p = s.storidx[t];
      if (f->pospiv[p] >= 0) continue;
      if (a < 0) {
        a = p;
      } else {
        b = p;
        break;
      }
    }
    if (b < 0) return static_cast<int64_t>(-1);
    if (s.ccnt[b] < s.ccnt[a] || (s.ccnt[b] == s.ccnt[a] && b < a)) std::swap(a, b);
    *c1 = a;
    *c2 = b;
    return static_cast<int64_t>(m) * b + a;
  };
  auto rowvalid = [&](int32_t i) { return f->rowpiv[i] < 0 && s.rcnt[i] == 2; };
  int32_t npairs = 0;
  auto insertrow = [&](int32_t i) {
    int32_t c1, c2;
    int64_t key = rowkey(i, &c1, &c2);
    if (key < 0) return;
    int32_t other = pairlookup(h, key, i, rowvalid);
    if (other >= 0) {
      pairs[2 * npairs] = other;
      pairs[2 * npairs + 1] = i;
      npairs++;
    }
  };
  // Entry of row i in position p, from the row-wise copy.
  auto rowentry = [&](int32_t i, int32_t p) {
    for (int64_t t = s.rowstart[i]; t < s.rowstart[i + 1]; t++)
      if (s.storidx[t] == p) return s.storval[t];
    return static_cast<T>(0);
  };

  h.clear();
  int32_t sp = 0, nins = 0;
  for (int32_t i = 0; i < m; i++)
    if (rowvalid(i)) insertrow(i);
  for (;;) {
    bool progress = false;
    while (sp > 0) {
      int32_t i = stk[--sp];
      if (f->rowpiv[i] >= 0 || s.rcnt[i] != 1) continue;
      rc = takerowsingleton(s, i, stk, sp, true, ins, nins);
      if (rc != 0) goto out;
      for (int32_t t = 0; t < nins; t++)
        if (rowvalid(ins[t])) insertrow(ins[t]);
      nins = 0;
      progress = true;
    }
    while (npairs > 0) {
      npairs--;
      int32_t ra = pairs[2 * npairs], rb = pairs[2 * npairs + 1];
      if (!rowvalid(ra) || !rowvalid(rb)) continue;
      int32_t c1, c2;
      if (rowkey(ra, &c1, &c2) < 0) continue;
      T a1 = rowentry(ra, c1), a2 = rowentry(ra, c2);
      T b1 = rowentry(rb, c1), b2 = rowentry(rb, c2);
      const lupair<T> pr = luorderpair(ra, rb, a1, a2, b1, b2);
      const int32_t r1 = pr.lead, r2 = pr.other;
      const T p = pr.p, wv = pr.w, sv = pr.second();
      if (tabs(sv) < LU_2X2MINPIVOT) continue;
      s.pivot(r1, c1, p);
      if (!s.pushu(c2, wv)) {
        rc = LU_STORAGESMALL;
        goto out;
      }
      bool ok = true;
      forcol(s, c1, [&](int32_t r, double v) {
        if (!ok || r == r1 || f->rowpiv[r] >= 0) return;
        s.wval[r] = static_cast<T>(v);
        if (!s.pushl(r, static_cast<T>(v) / p)) ok = false;
        if (r != r2) s.rcnt[r]--;
      });
      if (!ok) {
        rc = LU_STORAGESMALL;
        goto out;
      }
      s.rcnt[r1] = 0;
      s.rcnt[r2] = 0;
      s.ccnt[c1] = 0;
      s.pivot(r2, c2, sv);
      forcol(s, c2, [&](int32_t r, double v) {
        if (!ok || f->rowpiv[r] >= 0) return;
        T lv = (static_cast<T>(v) - s.wval[r] * wv / p) / sv;
        s.wval[r] = 0;
        if (tabs(lv) > s.droptol && !s.pushl(r, lv)) ok = false;
        s.rcnt[r]--;
      });
      // A row of the first column without an entry in the second got the fill -v w / p there
      // from the first pivot; the second pivot eliminates it as well.
      forcol(s, c1, [&](int32_t r, double) {
        if (ok && f->rowpiv[r] < 0 && s.wval[r] != 0) {
          T lv = -(s.wval[r] * wv / p) / sv;
          if (tabs(lv) > s.droptol && !s.pushl(r, lv)) ok = false;
        }
        s.wval[r] = 0;
      });
      s.ccnt[c2] = 0;
      if (!ok) {
        rc = LU_STORAGESMALL;
        goto out;
      }
      // Rows of either column whose count fell to 2 or 1.
      for (int32_t cc : {c1, c2}) {
        forcol(s, cc, [&](int32_t r, double) {
          if (f->rowpiv[r] >= 0) return;
          if (s.rcnt[r] == 1) {
            stk[sp++] = r;
          } else if (s.rcnt[r] == 2) {
            ins[nins++] = r;
          }
        });
      }
      for (int32_t t = 0; t < nins; t++)
        if (rowvalid(ins[t])) insertrow(ins[t]);
      nins = 0;
      progress = true;
      break;  // singletons first again
    }
    if (!progress) break;
  }

  // Column phase.
  {
    auto colvalid = [&](int32_t p) { return f->pospiv[p] < 0 && s.ccnt[p] == 2; };
    auto colkey = [&](int32_t p, int32_t *r1, int32_t *r2) {
      int32_t a = -1, b = -1;
      forcol(s, p, [&](int32_t r, double) {
        if (f->rowpiv[r] >= 0) return;
        if (a < 0) {
          a = r;
        } else if (b < 0) {
          b = r;
        }
      });
      if (b < 0) return static_cast<int64_t>(-1);
      if (s.rcnt[b] < s.rcnt[a] || (s.rcnt[b] == s.rcnt[a] && b < a)) std::swap(a, b);
      *r1 = a;
      *r2 = b;
      return static_cast<int64_t>(m) * b + a;
    };
    auto colentry = [&](int32_t p, int32_t row) {
      T val = 0;
      forcol(s, p, [&](int32_t r, double v) {
        if (r == row) val = static_cast<T>(v);
      });
      return val;
    };
    auto insertcol = [&](int32_t p) {
      int32_t r1, r2;
      int64_t key = colkey(p, &r1, &r2);
      if (key < 0) return;
      int32_t other = pairlookup(h, key, p, colvalid);
      if (other >= 0) {
        pairs[2 * npairs] = other;
        pairs[2 * npairs + 1] = p;
        npairs++;
      }
    };
    h.clear();
    npairs = 0;
    sp = 0;
    nins = 0;
    for (int32_t p = 0; p < m; p++) {
      if (f->pospiv[p] >= 0) continue;
      if (s.ccnt[p] == 1) stk[sp++] = p;
      if (colvalid(p)) insertcol(p);
    }
    for (;;) {
      bool progress = false;
      while (sp > 0) {
        int32_t p = stk[--sp];
        if (f->pospiv[p] >= 0 || s.ccnt[p] != 1) continue;
        rc = takecolsingleton(s, p, stk, sp, true, ins, nins);
        if (rc != 0) goto out;
        for (int32_t t = 0; t < nins; t++)
          if (colvalid(ins[t])) insertcol(ins[t]);
        nins = 0;
        progress = true;
      }
      while (npairs > 0) {
        npairs--;
        int32_t ca = pairs[2 * npairs], cb = pairs[2 * npairs + 1];
        if (!colvalid(ca) || !colvalid(cb)) continue;
        int32_t r1, r2;
        if (colkey(ca, &r1, &r2) < 0) continue;
        T a1 = colentry(ca, r1), a2 = colentry(ca, r2);
        T b1 = colentry(cb, r1), b2 = colentry(cb, r2);
        const lupair<T> pr = luorderpair(ca, cb, a1, a2, b1, b2);
        const int32_t cx = pr.lead, cy = pr.other;
        const T p = pr.p, wv = pr.w, sv = pr.second();
        if (tabs(sv) < LU_2X2MINPIVOT) continue;
        s.pivot(r1, cx, p);
        if (!s.pushl(r2, wv / p)) {
          rc = LU_STORAGESMALL;
          goto out;
        }
        // U row of r1: its other active entries (y's column included).
        for (int64_t t = s.rowstart[r1]; t < s.rowstart[r1 + 1]; t++) {
          int32_t q = s.storidx[t];
          if (q == cx || f->pospiv[q] >= 0) continue;
          if (!s.pushu(q, s.storval[t])) {
            rc = LU_STORAGESMALL;
            goto out;
          }
          if (q != cy) {
            s.wval[q] = s.storval[t];
            s.wmark[q] = 1;
            s.ccnt[q]--;
          }
        }
        s.ccnt[cx] = 0;
        s.rcnt[r1] = 0;
        s.pivot(r2, cy, sv);
        bool ok = true;
        T mult = wv / p;
        for (int64_t t = s.rowstart[r2]; t < s.rowstart[r2 + 1] && ok; t++) {
          int32_t q = s.storidx[t];
          if (q == cy || f->pospiv[q] >= 0) continue;
          T v = s.storval[t] - s.wval[q] * mult;
          if (s.wmark[q] == 1) s.wmark[q] = 2;
          s.ccnt[q]--;
          if (tabs(v) > s.droptol && !s.pushu(q, v)) ok = false;
        }
        for (int64_t t = s.rowstart[r1]; t < s.rowstart[r1 + 1]; t++) {
          int32_t q = s.storidx[t];
          if (s.wmark[q] == 1 && ok) {
            T v = -s.wval[q] * mult;
            if (tabs(v) > s.droptol && !s.pushu(q, v)) ok = false;
          }
        }
        for (int64_t t = s.rowstart[r1]; t < s.rowstart[r1 + 1]; t++) {
          int32_t q = s.storidx[t];
          s.wmark[q] = 0;
          s.wval[q] = 0;
        }
        s.ccnt[cy] = 0;
        s.rcnt[r2] = 0;
        if (!ok) {
          rc = LU_STORAGESMALL;
          goto out;
        }
        for (int32_t rr : {r1, r2}) {
          for (int64_t t = s.rowstart[rr]; t < s.rowstart[rr + 1]; t++) {
            int32_t q = s.storidx[t];
            if (f->pospiv[q] >= 0) continue;
            if (s.ccnt[q] == 1) {
              stk[sp++] = q;
            } else if (s.ccnt[q] == 2) {
              ins[nins++] = q;
            }
          }
        }
        for (int32_t t = 0; t < nins; t++)
          if (colvalid(ins[t])) insertcol(ins[t]);
        nins = 0;
        progress = true;
        break;
      }
      if (!progress) break;
    }
  }

  // The automatic mode learns whether the step pays.
  if (mode >= 0 && mode <= 1999999999) {
    if (s.npiv - made0 >= 20) w->lu2x2mode = mode + 1;
    if (w->factorcount >= 21)
      w->lu2x2mode = (2 * static_cast<int64_t>(w->lu2x2mode) >= w->lu2x2runs) ? LU_2X2ALWAYS : -1;
  }
out:
  for (int64_t t = savedtop; t < s.wtop; t++) s.storidx[t] = 0;
  s.wtop = savedtop;
  return rc;
}

// ---- Nucleus ---------------------------------------------------------------------------------

template <typename T>
struct nuc {
  lufstate<T> &s;
  lurecs<T> R;
  int32_t nrec = 0;  // records carved so far

  lufactor<T> *f() const { return s.f; }

  int64_t reclimit = -1;  // extra limit of the record region while a block lies above it

  int32_t newrec() {
    if (s.freerec >= 0) {
      int32_t e = s.freerec;
      s.freerec = R.nextrow(e);
      return e;
    }
    if (R.at(nrec) + 2 > s.lend || (reclimit >= 0 && R.at(nrec) + 2 > reclimit)) return -1;
    if (nrec == std::numeric_limits<int32_t>::max()) return -1;
    int32_t e = nrec++;
    s.wtop = R.at(nrec);
    return e;
  }
  void freerecord(int32_t e) {
    R.pos(e) = LUREC_DEADBOTH;
    R.setnextrow(e, s.freerec);
    s.freerec = e;
  }
  // A record leaves its row list / column list.
  void leftrow(int32_t e) {
    int32_t st = R.pos(e);
    if (st == LUREC_INROW) {
      freerecord(e);
    } else if (st >= 0 || st == LUREC_DEADBOTH) {
      R.pos(e) = LUREC_INCOL;
    }
  }
  void leftcol(int32_t e) {
    int32_t st = R.pos(e);
    if (st == LUREC_INCOL) {
      freerecord(e);
    } else if (st >= 0 || st == LUREC_DEADBOTH) {
      R.pos(e) = LUREC_INROW;
    }
  }
  bool deadinrow(int32_t e) const { return R.pos(e) < 0; }

  // Walks row i, unlinking dead entries; calls fn(e) on the live ones.
  template <typename F>
  void walkrow(int32_t i, F &&fn) {
    int32_t prev = -1;
    int32_t e = s.rfirst[i];
    while (e >= 0) {
      int32_t nx = R.nextrow(e);
      if (R.pos(e) < 0) {
        if (prev < 0) {
          s.rfirst[i] = nx;
        } else {
          R.setnextrow(prev, nx);
        }
        leftrow(e);
      } else {
        fn(e);
        prev = e;
      }
      e = nx;
    }
  }
  template <typename F>
  void walkcol(int32_t p, F &&fn) {
    int32_t prev = -1;
    int32_t e = s.cfirst[p];
    while (e >= 0) {
      int32_t nx = R.nextcol(e);
      if (R.pos(e) < 0) {
        if (prev < 0) {
          s.cfirst[p] = nx;
        } else {
          R.setnextcol(prev, nx);
        }
        leftcol(e);
      } else {
        fn(e);
        prev = e;
      }
      e = nx;
    }
  }
  // Drops the whole list of an eliminated row or column.
  void droprow(int32_t i) {
    int32_t e = s.rfirst[i];
    while (e >= 0) {
      int32_t nx = R.nextrow(e);
      leftrow(e);
      e = nx;
    }
    s.rfirst[i] = -1;
  }
  void dropcol(int32_t p) {
    int32_t e = s.cfirst[p];
    while (e >= 0) {
      int32_t nx = R.nextcol(e);
      leftcol(e);
      e = nx;
    }
    s.cfirst[p] = -1;
  }
  void link(int32_t e, int32_t i, int32_t p, T v) {
    R.row(e) = i;
    R.pos(e) = p;
    R.value(e) = v;
    R.setnextrow(e, s.rfirst[i]);
    s.rfirst[i] = e;
    R.setnextcol(e, s.cfirst[p]);
    s.cfirst[p] = e;
  }

  // Count lists; stored counts are count - 1.
  void rowout(int32_t i) {
    if (s.rcnt[i] >= 0) lulistremove(s.rhead, s.rnext, s.rprev, i, s.rcnt[i]);
  }
  // No count list below these indices holds a member (the search starts there).
  int32_t rlow = 0;
  int32_t clow = 0;

  void rowin(int32_t i) {
    if (s.rcnt[i] >= 0) {
      lulistadd(s.rhead, s.rnext, s.rprev, i, s.rcnt[i]);
      rlow = std::min(rlow, s.rcnt[i]);
    } else {
      droprow(i);
      s.emptyrow(i);
    }
  }
  void colout(int32_t p) {
    if (s.ccnt[p] >= 0) lulistremove(s.chead, s.cnext, s.cprev, p, s.ccnt[p]);
  }
  void colin(int32_t p) {
    if (s.ccnt[p] >= 0) {
      lulistadd(s.chead, s.cnext, s.cprev, p, s.ccnt[p]);
      clow = std::min(clow, s.ccnt[p]);
    } else {
      dropcol(p);
      s.emptycol(p);
    }
  }
  double colmaxof(int32_t p) {
    if (s.colmax[p] == 0) {
      double mx = 0;
      walkcol(p, [&](int32_t e) { mx = std::max(mx, static_cast<double>(tabs(R.value(e)))); });
      s.colmax[p] = mx;
    }
    return s.colmax[p];
  }
  void colmaxlost(int32_t p, double v) {
    if (v + s.droptol >= s.colmax[p]) s.colmax[p] = 0;
  }
  void colmaxgain(int32_t p, double v) {
    if (s.colmax[p] != 0 && v > s.colmax[p]) s.colmax[p] = v;
  }

  int setup();
  int border();
  int singletons();
  int eliminate(int32_t pe);
  int search(int32_t *pe, int32_t rmin, int32_t cmin, int32_t d);
  int run();
};

template <typename T>
int nuc<T>::setup() {
  lufactor<T> *F = f();
  int32_t m = s.m;
  s.freerec = -1;
  int64_t active = 0;
  for (int32_t i = 0; i < m; i++) {
    s.rfirst[i] = -1;
    s.cfirst[i] = -1;
    s.rhead[i] = -1;
    s.chead[i] = -1;
    s.rcnt[i] = -1;
    s.ccnt[i] = -1;
    s.colmax[i] = 0;
  }
  for (int32_t p = 0; p < m; p++) {
    if (F->pospiv[p] >= 0) continue;
    bool ok = true;
    forcol(s, p, [&](int32_t i, double v) {
      if (!ok || F->rowpiv[i] >= 0) return;
      int32_t e = newrec();
      if (e < 0) {
        ok = false;
        return;
      }
      link(e, i, p, static_cast<T>(v));
      s.rcnt[i]++;
      s.ccnt[p]++;
      s.colmax[p] = std::max(s.colmax[p], std::fabs(v));
      active++;
    });
    if (!ok) return LU_STORAGESMALL;
  }
  for (int32_t i = 0; i < m; i++)
    if (F->rowpiv[i] < 0) rowin(i);
  for (int32_t p = 0; p < m; p++)
    if (F->pospiv[p] < 0) colin(p);
  s.estnnz = static_cast<double>(s.nnzb);
  workadd(s.wc, (10.0 * m + 3.0 * s.estnnz + 7.0 * static_cast<double>(active)) * s.rate);
  return 0;
}

// Bordered mode: positions of variables >= border and rows >= border form a dense border. Every
// other column whose pattern is a single row below the border (besides border rows), with that
// row touching only border columns besides it, is pivoted there; the border block collects the
// updates and is then folded back. Columns that do not have this shape stay in the nucleus.
template <typename T>
int nuc<T>::border() {
  lufactor<T> *F = f();
  int32_t m = s.m;
  int32_t B = s.border;
  if (B < 1 || B >= m) return 0;
  int32_t nbr = m - B;
  // Border columns: their index in the block.
  int32_t nbc = 0;
  for (int32_t p = 0; p < m; p++) {
    s.colmap[p] = -1;
    s.rowmap[p] = 0;
    if (F->pospiv[p] < 0 && s.ccnt[p] >= 0 && s.head[p] >= B) s.colmap[p] = nbc++;
  }
  if (nbc == 0) return 0;
  // Candidate pivots: a non-border column with exactly one live entry in a row below the
  // border, whose row holds besides it only border columns (one pivot per row).
  int32_t ncand = 0;
  int64_t touched = 0;
  int64_t lneed = 0;
  for (int32_t p = 0; p < m; p++) {
    if (F->pospiv[p] >= 0 || s.colmap[p] >= 0 || s.ccnt[p] < 0) continue;
    int32_t pr = -1;
    bool shape = true;
    int32_t cnt = 0;
    walkcol(p, [&](int32_t e) {
      int32_t r = R.row(e);
      cnt++;
      if (r < B) {
        if (pr < 0) {
          pr = r;
        } else {
          shape = false;
        }
      }
    });
    if (pr < 0 || !shape || s.rowmap[pr] != 0) continue;
    int32_t rc = 0;
    walkrow(pr, [&](int32_t e) {
      int32_t q = R.pos(e);
      rc++;
      if (q != p && s.colmap[q] < 0) shape = false;
    });
    if (!shape) continue;
    s.rowmap[pr] = 1;
    s.list2[ncand++] = p;
    touched += cnt + rc;
    lneed += cnt;
  }
  if (ncand == 0) return 0;
  int64_t bsize = static_cast<int64_t>(nbr) * nbc;
  workadd(s.wc, 3.0 * static_cast<double>(touched + bsize) * s.rate);
  // The block lies below the room reserved for the L entries of these pivots.
  int64_t btop = s.lend - lneed;
  int64_t bbase = btop - bsize;
  if (bbase < s.wtop) return LU_STORAGESMALL;
  T *blk = s.storval + bbase;
  for (int64_t t = 0; t < bsize; t++) blk[t] = 0;
  // Border rows and columns leave the count lists; they are recounted after the fold.
  for (int32_t p = 0; p < m; p++)
    if (s.colmap[p] >= 0) colout(p);
  for (int32_t r = B; r < m; r++)
    if (F->rowpiv[r] < 0 && s.rcnt[r] >= 0) rowout(r);
  int64_t savedtop = s.wtop;
  s.wtop = btop;  // L may not enter the block
  bool ok = true;
  for (int32_t t = 0; t < ncand && ok; t++) {
    int32_t p = s.list2[t];
    int32_t pr = -1;
    T pv = 0;
    walkcol(p, [&](int32_t e) {
      if (R.row(e) < B) {
        pr = R.row(e);
        pv = R.value(e);
      }
    });
    s.rowmap[pr] = 0;
    rowout(pr);
    colout(p);
    s.pivot(pr, p, pv);
    int32_t nu = 0;
    walkrow(pr, [&](int32_t e) {
      int32_t q = R.pos(e);
      if (q == p) return;
      if (!s.pushu(q, R.value(e))) ok = false;
      s.aux[nu++] = e;
    });
    walkcol(p, [&](int32_t e) {
      int32_t r = R.row(e);
      if (r == pr || !ok) return;
      T l = R.value(e) / pv;
      if (!s.pushl(r, l)) ok = false;
      for (int32_t u = 0; u < nu; u++) {
        int32_t ue = s.aux[u];
        blk[static_cast<int64_t>(r - B) * nbc + s.colmap[R.pos(ue)]] -= l * R.value(ue);
      }
    });
    droprow(pr);
    dropcol(p);
  }
  s.wtop = savedtop;
  if (!ok) return LU_STORAGESMALL;
  // Fold the block back into the border columns.
  reclimit = bbase;
  for (int32_t p = 0; p < m && ok; p++) {
    if (s.colmap[p] < 0) continue;
    int32_t bc = s.colmap[p];
    int32_t cnt = 0;
    double mx = 0;
    walkcol(p, [&](int32_t e) {
      int32_t r = R.row(e);
      if (r >= B) {
        T &b = blk[static_cast<int64_t>(r - B) * nbc + bc];
        R.value(e) += b;
        b = 0;
      }
      if (tabs(R.value(e)) < s.droptol) {
        R.pos(e) = LUREC_DEADBOTH;
        return;
      }
      cnt++;
      mx = std::max(mx, static_cast<double>(tabs(R.value(e))));
    });
    for (int32_t r = B; r < m; r++) {
      T &b = blk[static_cast<int64_t>(r - B) * nbc + bc];
      T v = b;
      b = 0;
      if (v == 0 || F->rowpiv[r] >= 0 || tabs(v) < s.droptol) continue;
      int32_t e = newrec();
      if (e < 0) {
        ok = false;
        break;
      }
      link(e, r, p, v);
      cnt++;
      mx = std::max(mx, static_cast<double>(tabs(v)));
    }
    s.ccnt[p] = cnt - 1;
    s.colmax[p] = mx;
  }
  reclimit = -1;
  if (!ok) return LU_STORAGESMALL;
  // Recount the border rows, then put rows and columns back into the count lists.
  for (int32_t r = B; r < m; r++) {
    if (F->rowpiv[r] >= 0) continue;
    int32_t cnt = 0;
    walkrow(r, [&](int32_t) { cnt++; });
    s.rcnt[r] = cnt - 1;
    rowin(r);
  }
  for (int32_t p = 0; p < m; p++)
    if (s.colmap[p] >= 0 && F->pospiv[p] < 0) colin(p);
  return 0;
}

template <typename T>
int nuc<T>::singletons() {
  for (;;) {
    if (s.chead[0] >= 0) {
      int32_t p = s.chead[0];
      int32_t pe = -1;
      walkcol(p, [&](int32_t e) { pe = e; });
      int32_t i = R.row(pe);
      T pv = R.value(pe);
      colout(p);
      rowout(i);
      int32_t rcount = s.rcnt[i];
      s.pivot(i, p, pv);
      bool ok = true;
      walkrow(i, [&](int32_t e) {
        int32_t q = R.pos(e);
        if (q == p) return;
        if (!s.pushu(q, R.value(e))) ok = false;
        colout(q);
        s.ccnt[q]--;
        colmaxlost(q, static_cast<double>(tabs(R.value(e))));
        colin(q);
      });
      droprow(i);
      dropcol(p);
      if (!ok) return LU_STORAGESMALL;
      s.addwork(10.0 + 10.0 * rcount);
      continue;
    }
    if (s.rhead[0] >= 0) {
      int32_t i = s.rhead[0];
      int32_t pe = -1;
      walkrow(i, [&](int32_t e) { pe = e; });
      int32_t p = R.pos(pe);
      T pv = R.value(pe);
      rowout(i);
      colout(p);
      int32_t ccount = s.ccnt[p];
      s.pivot(i, p, pv);
      bool ok = true;
      walkcol(p, [&](int32_t e) {
        int32_t r = R.row(e);
        if (r == i) return;
        if (!s.pushl(r, R.value(e) / pv)) ok = false;
        rowout(r);
        s.rcnt[r]--;
        rowin(r);
      });
      droprow(i);
      dropcol(p);
      if (!ok) return LU_STORAGESMALL;
      s.addwork(10.0 + 10.0 * ccount);
      continue;
    }
    return 0;
  }
}

// Markowitz search over the count lists; *pe receives the chosen record.
template <typename T>
int nuc<T>::search(int32_t *pe, int32_t rmin, int32_t cmin, int32_t d) {
  int32_t m = s.m;
  int32_t tmin = std::min(rmin, cmin);
  int32_t lim = (tmin / 2 < 5) ? 4 : tmin / 2;
  lim = std::min(lim, d);
  double bestcost = static_cast<double>(m) * m;
  double bestratio = 0;
  int32_t best = -1;
  int32_t examined = 0;
  double lb = static_cast<double>(rmin) * cmin;
  bool stop = false;
  for (int32_t t = tmin; t < m && !stop; t++) {
    lb = std::max(lb, static_cast<double>(t) * t);
    for (int side = 0; side < 2 && !stop; side++) {
      int32_t *head = side == 0 ? s.chead : s.rhead;
      int32_t *next = side == 0 ? s.cnext : s.rnext;
      int32_t h = head[t];
      if (h < 0) continue;
      int32_t x = h;
      do {
        int32_t nx = next[x];
        bool holds = false;
        if (side == 0) {
          double cmax = colmaxof(x);
          if (cmax >= s.droptol) {
            walkcol(x, [&](int32_t e) {
              double v = static_cast<double>(tabs(R.value(e)));
              double cost = static_cast<double>(s.rcnt[R.row(e)]) * t;
              if ((cost < bestcost && v > s.utol * cmax) ||
                  (cost == bestcost && v / cmax > bestratio)) {
                best = e;
                bestcost = cost;
                bestratio = v / cmax;
                holds = true;
              }
            });
          }
        } else {
          double rmax = 0;
          walkrow(x,
                  [&](int32_t e) { rmax = std::max(rmax, static_cast<double>(tabs(R.value(e)))); });
          if (rmax > 0) {
            walkrow(x, [&](int32_t e) {
              double v = static_cast<double>(tabs(R.value(e)));
              double cost = static_cast<double>(s.ccnt[R.pos(e)]) * t;
              if ((cost < bestcost && v > s.utol * rmax) ||
                  (cost == bestcost && v / rmax > bestratio)) {
                best = e;
                bestcost = cost;
                bestratio = v / rmax;
                holds = true;
              }
            });
          }
        }
        examined++;
        if (examined >= lim || bestcost <= lb) {
          stop = true;
          if (best >= 0) head[t] = holds ? x : nx;
          break;
        }
        x = nx;
      } while (x != h);
    }
  }
  if (best < 0) return LU_NOSTABLEFACTOR;
  if (static_cast<double>(tabs(R.value(best))) > s.pivlimit) return LU_NOSTABLEFACTOR;
  s.addwork(6.0 * examined * lb);
  *pe = best;
  return 0;
}

template <typename T>
int nuc<T>::eliminate(int32_t pe) {
  int32_t ip = R.row(pe);
  int32_t pp = R.pos(pe);
  T piv = R.value(pe);
  int32_t r = s.rcnt[ip] + 1;
  int32_t c = s.ccnt[pp] + 1;
  s.estnnz -= 2;
  rowout(ip);
  colout(pp);
  // Cost of each side (the walks also unlink dead entries).
  double sumrow = 0, sumcol = 0;
  walkcol(pp, [&](int32_t e) { sumrow += s.rcnt[R.row(e)] + 1; });
  walkrow(ip, [&](int32_t e) { sumcol += s.ccnt[R.pos(e)] + 1; });
  s.pivot(ip, pp, piv);
  int64_t ubeg = s.ufill;
  bool ok = true;
  // U row: the pivot row's other entries; their columns leave the count lists while they change.
  walkrow(ip, [&](int32_t e) {
    int32_t q = R.pos(e);
    if (q == pp) return;
    if (!s.pushu(q, R.value(e))) ok = false;
    colout(q);
    s.ccnt[q]--;
    colmaxlost(q, static_cast<double>(tabs(R.value(e))));
  });
  int64_t uend = s.ufill;
  if (!ok) return LU_STORAGESMALL;
  int64_t lbeg = s.lend;
  walkcol(pp, [&](int32_t e) {
    int32_t i = R.row(e);
    if (i == ip || !ok) return;
    if (!s.pushl(i, R.value(e) / piv)) ok = false;
  });
  int64_t lfin = s.lend;
  if (!ok) return LU_STORAGESMALL;
  // The pivot row and column leave the active matrix.
  droprow(ip);
  dropcol(pp);
  if (sumrow <= sumcol) {
    // Row-wise: scatter the U row by position, update every row of the L column.
    s.addwork(10.0 * sumrow);
    for (int64_t t = ubeg; t < uend; t++) {
      s.wval[s.storidx[t]] = s.storval[t];
      s.wmark[s.storidx[t]] = 1;
    }
    for (int64_t t = lfin; t < lbeg && ok; t++) {
      int32_t i = s.storidx[t];
      T l = s.storval[t];
      rowout(i);
      s.rcnt[i]--;  // its entry in the pivot column is gone
      walkrow(i, [&](int32_t e) {
        int32_t q = R.pos(e);
        if (s.wmark[q] != 1) return;
        s.wmark[q] = 2;
        T old = R.value(e);
        T nv = old - l * s.wval[q];
        if (tabs(nv) < s.droptol) {
          R.pos(e) = LUREC_DEADBOTH;
          s.rcnt[i]--;
          s.ccnt[q]--;
          colmaxlost(q, static_cast<double>(tabs(old)));
        } else {
          R.value(e) = nv;
          if (tabs(nv) < tabs(old)) {
            colmaxlost(q, static_cast<double>(tabs(old)));
          } else {
            colmaxgain(q, static_cast<double>(tabs(nv)));
          }
        }
      });
      for (int64_t u = ubeg; u < uend; u++) {
        int32_t q = s.storidx[u];
        if (s.wmark[q] == 2) {
          s.wmark[q] = 1;
          continue;
        }
        T fill = -l * s.wval[q];
        if (tabs(fill) < s.droptol) continue;
        int32_t e = newrec();
        if (e < 0) {
          ok = false;
          break;
        }
        link(e, i, q, fill);
        s.rcnt[i]++;
        s.ccnt[q]++;
        colmaxgain(q, static_cast<double>(tabs(fill)));
      }
      rowin(i);
    }
    for (int64_t t = ubeg; t < uend; t++) {
      s.wval[s.storidx[t]] = 0;
      s.wmark[s.storidx[t]] = 0;
    }
  } else {
    // Column-wise: scatter the multipliers by row, update every column of the U row.
    s.addwork(10.0 * sumcol);
    for (int64_t t = lfin; t < lbeg; t++) {
      int32_t i = s.storidx[t];
      s.wval[i] = s.storval[t];
      s.wmark[i] = 1;
      rowout(i);
      s.rcnt[i]--;
    }
    for (int64_t u = ubeg; u < uend && ok; u++) {
      int32_t q = s.storidx[u];
      T uv = s.storval[u];
      walkcol(q, [&](int32_t e) {
        int32_t i = R.row(e);
        if (s.wmark[i] != 1) return;
        s.wmark[i] = 2;
        T old = R.value(e);
        T nv = old - s.wval[i] * uv;
        if (tabs(nv) < s.droptol) {
          R.pos(e) = LUREC_DEADBOTH;
          s.rcnt[i]--;
          s.ccnt[q]--;
          colmaxlost(q, static_cast<double>(tabs(old)));
        } else {
          R.value(e) = nv;
          if (tabs(nv) < tabs(old)) {
            colmaxlost(q, static_cast<double>(tabs(old)));
          } else {
            colmaxgain(q, static_cast<double>(tabs(nv)));
          }
        }
      });
      for (int64_t t = lfin; t < lbeg; t++) {
        int32_t i = s.storidx[t];
        if (s.wmark[i] == 2) {
          s.wmark[i] = 1;
          continue;
        }
        T fill = -s.wval[i] * uv;
        if (tabs(fill) < s.droptol) continue;
        int32_t e = newrec();
        if (e < 0) {
          ok = false;
          break;
        }
        link(e, i, q, fill);
        s.rcnt[i]++;
        s.ccnt[q]++;
        colmaxgain(q, static_cast<double>(tabs(fill)));
      }
    }
    for (int64_t t = lfin; t < lbeg; t++) {
      int32_t i = s.storidx[t];
      s.wval[i] = 0;
      s.wmark[i] = 0;
      rowin(i);
    }
  }
  for (int64_t u = ubeg; u < uend; u++) colin(s.storidx[u]);
  if (!ok) return LU_STORAGESMALL;
  s.estnnz += static_cast<double>(r - 2) * (c - 2);
  return 0;
}

template <typename T>
int nuc<T>::run() {
  int rc = setup();
  if (rc != 0) return rc;
  rc = border();
  if (rc != 0) return rc;
  int32_t m = s.m;
  for (;;) {
    if (s.localwork > LU_WORKPORTION) {
      workadd(s.wc, s.localwork * s.rate);
      s.localwork = 0;
      int st = limitcheck(s.env, s.wc);
      if (st != 0) {
        s.limitstatus = st;
        return LUF_LIMIT;
      }
    }
    rc = singletons();
    if (rc != 0) return rc;
    int32_t d = m - s.npiv - s.nemptycol;
    if (d == 0) return LUF_DONE;
    double dd = static_cast<double>(d) * d;
    if (s.estnnz > 0.36 * dd && dd > 4.0 * m && d >= 51 && dd + m < 2e9) {
      int64_t cnt = 0;
      for (int32_t i = 0; i < m; i++)
        if (f()->rowpiv[i] < 0 && s.rcnt[i] >= 0) cnt += s.rcnt[i] + 1;
      s.estnnz = static_cast<double>(cnt);
      if (static_cast<double>(cnt) > 0.325 * dd) {
        workadd(s.wc, s.localwork * s.rate);
        s.localwork = 0;
        return LUF_DENSE;
      }
    }
    int32_t rmin = m, cmin = m;
    for (int32_t t = std::max(rlow, 1); t < m; t++)
      if (s.rhead[t] >= 0) {
        rmin = t;
        break;
      }
    for (int32_t t = std::max(clow, 1); t < m; t++)
      if (s.chead[t] >= 0) {
        cmin = t;
        break;
      }
    rlow = std::max(rlow, std::min(rmin, m - 1));
    clow = std::max(clow, std::min(cmin, m - 1));
    if (d >= 201 && d <= 9999 && static_cast<double>(rmin) * cmin > 0.1 * d &&
        0.25 * dd > s.estnnz) {
      workadd(s.wc, s.localwork * s.rate);
      s.localwork = 0;
      return lusemidense(s);
    }
    if (std::min(rmin, cmin) >= m) return LU_NOSTABLEFACTOR;
    int32_t pe = -1;
    rc = search(&pe, rmin, cmin, d);
    if (rc != 0) return rc;
    rc = eliminate(pe);
    if (rc != 0) return rc;
  }
}

}  // namespace

template <typename T>
int lunucleus(lufstate<T> &s) {
  nuc<T> N{s, lurecs<T>{s.storidx, s.storval, s.wbase}};
  s.wtop = s.wbase;
  const int rc = N.run();
  // The local count reaches the work record in portions while the nucleus runs; what is left of
  // it when the nucleus ends belongs to this factorization too (left out, a factorization looks
  // cheaper than it is and the work rule refactorizes far too often).
  workadd(s.wc, s.localwork * s.rate);
  s.localwork = 0;
  return rc;
}

namespace {

// ---- Assembly and statistics -----------------------------------------------------------------

template <typename T>
void buildlevels(lufactor<T> *f, int32_t m) {
  // L: column by column in pivot order.
  int32_t *lev = f->llevel;
  for (int32_t k = 0; k < m; k++) lev[k] = 0;
  int32_t top = 0;
  for (int32_t k = 0; k < m; k++) {
    int32_t lk = lev[k] + 1;
    for (int64_t t = f->lcolstart[k]; t < f->lcolstart[k + 1]; t++) {
      int32_t r = f->lcolrow[t];
      if (lev[r] < lk) lev[r] = lk;
    }
    top = std::max(top, lev[k]);
  }
  f->nllevel = top;
  for (int32_t l = 0; l <= top + 1 && l <= m; l++) f->llevelstart[l] = 0;
  for (int32_t k = 0; k < m; k++) f->llevelstart[lev[k] + 1]++;
  for (int32_t l = 1; l <= top + 1 && l <= m; l++) f->llevelstart[l] += f->llevelstart[l - 1];
  // L transposed: rows of the row-wise copy from the last pivot down.
  int32_t *lt = f->ltlevel;
  for (int32_t k = 0; k < m; k++) lt[k] = 0;
  top = 0;
  for (int32_t k = m - 1; k >= 0; k--) {
    int32_t lk = lt[k] + 1;
    for (int64_t t = f->lrowstart[k]; t < f->lrowstart[k + 1]; t++) {
      int32_t c = f->lrowcol[t];
      if (lt[c] < lk) lt[c] = lk;
    }
    top = std::max(top, lt[k]);
  }
  f->nltlevel = top;
  for (int32_t l = 0; l <= top + 1 && l <= m; l++) f->ltlevelstart[l] = 0;
  for (int32_t k = 0; k < m; k++) f->ltlevelstart[lt[k] + 1]++;
  for (int32_t l = 1; l <= top + 1 && l <= m; l++) f->ltlevelstart[l] += f->ltlevelstart[l - 1];
}

template <typename T>
int assemble(lufstate<T> &s) {
  lufactor<T> *f = s.f;
  int32_t m = s.m;
  int64_t unzoff = s.ufill;
  int64_t lnzoff = (f->stortop + 1) - s.lend;
  // Without a dense block (the dense path checked its own figure before appending).
  if (!s.densedone && 2 * (static_cast<int64_t>(m) + unzoff + lnzoff) > f->storcap)
    return LU_STORAGESMALL;
  f->urowstart[m] = s.ufill;
  f->lcolstart[m] = s.lend;
  for (int32_t k = 0; k < m; k++) {
    f->rowpiv[f->pivrow[k]] = k;
    f->pospiv[f->pivpos[k]] = k;
  }
  int32_t *idx = s.storidx;
  T *val = s.storval;
  // U rows: positions -> pivot numbers.
  for (int64_t t = 0; t < unzoff; t++) idx[t] = f->pospiv[idx[t]];
  // L columns behind the U rows, rows -> pivot numbers, starts as offsets.
  int64_t dst = unzoff;
  int64_t top = f->lcolstart[0];
  for (int32_t k = 0; k < m; k++) {
    int64_t bot = f->lcolstart[k + 1];
    f->lcolstart[k] = dst - unzoff;
    for (int64_t t = bot; t < top; t++) {
      idx[dst] = f->rowpiv[idx[t]];
      val[dst] = val[t];
      dst++;
    }
    top = bot;
  }
  f->lcolstart[m] = dst - unzoff;
  int64_t lnz = dst - unzoff;
  f->urowcol = idx;
  f->urowval = val;
  f->lcolrow = idx + unzoff;
  f->lcolval = val + unzoff;
  // U column copy: columns from ucolfirst on, rows from utrifirst on.
  int64_t ucbase = unzoff + lnz;
  f->ucolrow = idx + ucbase;
  f->ucolval = val + ucbase;
  int64_t *cs = f->ucolstart;
  int64_t *cm = f->ucolmid;
  for (int32_t k = 0; k <= m; k++) cs[k] = 0;
  for (int32_t k = 0; k < m; k++)
    for (int64_t t = f->urowstart[k]; t < f->urowstart[k + 1]; t++) cs[idx[t] + 1]++;
  for (int32_t k = 0; k < m; k++) cs[k + 1] += cs[k];
  // Running ends (inclusive sums), filled downward: triangular rows first, then the rest.
  int64_t *endp = f->urowend;  // scratch
  for (int32_t k = 0; k < m; k++) endp[k] = cs[k + 1];
  int32_t ntri = f->ntri;
  for (int32_t k = f->utrifirst; k < ntri; k++) {
    for (int64_t t = f->urowstart[k]; t < f->urowstart[k + 1]; t++) {
      int64_t at = --endp[idx[t]];
      f->ucolrow[at] = k;
      f->ucolval[at] = val[t];
    }
  }
  for (int32_t k = 0; k < m; k++) cm[k] = endp[k];
  for (int32_t k = ntri; k < m; k++) {
    for (int64_t t = f->urowstart[k]; t < f->urowstart[k + 1]; t++) {
      int64_t at = --endp[idx[t]];
      f->ucolrow[at] = k;
      f->ucolval[at] = val[t];
    }
  }
  // L row copy.
  int64_t lrbase = ucbase + unzoff;
  f->lrowcol = idx + lrbase;
  f->lrowval = val + lrbase;
  int64_t *rs = f->lrowstart;
  for (int32_t k = 0; k <= m; k++) rs[k] = 0;
  for (int64_t t = 0; t < lnz; t++) rs[f->lcolrow[t]]++;
  for (int32_t k = 1; k <= m; k++) rs[k] += rs[k - 1];  // inclusive running sums
  for (int32_t k = 0; k < m; k++) {
    for (int64_t t = f->lcolstart[k]; t < f->lcolstart[k + 1]; t++) {
      int64_t at = --rs[f->lcolrow[t]];
      f->lrowcol[at] = k;
      f->lrowval[at] = f->lcolval[t];
    }
  }
  // rs[k] is now the start of row k; rs[m] stays the total.
  f->storused = lrbase + lnz;

  // Statistics.
  if (lnz <= m) {
    f->densefac = 2;
  } else {
    double lam = static_cast<double>(lnz) / m;
    double v = std::floor(5.0 * (lam + 1.0) * (lam + 1.0));
    f->densefac = v < m ? static_cast<int32_t>(v) : m;
  }
  int64_t unuc = f->urowstart[m] - f->urowstart[ntri];
  int64_t utri = f->urowstart[ntri] - f->urowstart[f->utrifirst];
  f->ustat1 = ntri == m ? 1.5 : 1.0 + static_cast<double>(unuc) / (m - ntri);
  f->ustat2 = ntri == f->utrifirst ? 1.5 : 1.0 + static_cast<double>(utri) / (ntri - f->utrifirst);
  double nn = static_cast<double>(lnz + unzoff);
  double g = 24.0 * nn <= 2000000.0 ? 1.0 : (24.0 * nn >= 4000000.0 ? 10.0 : 0.000108 * nn - 8.0);
  workadd(s.wc, 2.0 * (static_cast<double>(unzoff + lnz) + 2.0 * m) * g * s.rate);
  f->nllevel = -1;
  f->nltlevel = -1;
  if (f->llevel != nullptr && f->ltlevel != nullptr && f->llevelstart != nullptr &&
      f->ltlevelstart != nullptr && m >= 250 && f->densefac < m) {
    buildlevels(f, m);
    workadd(s.wc, 2.0 * (static_cast<double>(m) + static_cast<double>(lnz)) * s.rate);
  }
  return 0;
}

// The triangular part of the factorization, up to the nucleus: sizing of the U region, row
// counts and the row-wise copy, row singletons, free slacks, slacks and column singletons, column
// singletons of the remainder.
template <typename T>
int triangular(lufstate<T> &s) {
  lufactor<T> *f = s.f;
  int32_t m = s.m;
  int32_t n = s.n;
  for (int32_t i = 0; i < m; i++) {
    f->rowpiv[i] = -1;
    f->pospiv[i] = -1;
  }
  // U region: room for the U rows, sized from the basis' nonzeros per row (more room for
  // small bases, where fill costs little).
  int64_t nnzb = 0;
  for (int32_t p = 0; p < m; p++) nnzb += s.head[p] >= n ? 1 : s.collen[s.head[p]];
  s.nnzb = nnzb;
  double a = static_cast<double>(nnzb) / m;
  double fa;
  if (m < 500) {
    fa = a * a;
  } else if (m <= 2999) {
    fa = a * std::sqrt(a);
  } else if (m <= 9999) {
    fa = a * std::sqrt(std::sqrt(a));
  } else {
    fa = a;
  }
  double rr = std::floor(std::min(static_cast<double>(m / 2 + 2), fa) * 2.0 * m);
  double rcap = static_cast<double>(f->storcap / 5);
  double R = std::max(rcap, rr);
  if (static_cast<double>(nnzb) + R >= static_cast<double>(f->stortop)) return LU_STORAGESMALL;
  s.uregion = static_cast<int64_t>(R);
  f->uregion = s.uregion;
  s.ufill = 0;
  s.wbase = s.uregion;
  s.wtop = s.wbase;
  s.lend = f->stortop + 1;

  // Row counts and the row-wise copy of the rows without a basic slack.
  int32_t *rc = s.rcnt;
  for (int32_t i = 0; i < m; i++) rc[i] = 0;
  for (int32_t p = 0; p < m; p++) {
    int32_t var = s.head[p];
    if (var >= n) {
      rc[var - n] += m + 1;
    } else {
      forcol(s, p, [&](int32_t i, double) { rc[i]++; });
    }
  }
  int64_t *rs = s.rowstart;
  rs[0] = 0;
  for (int32_t i = 0; i < m; i++) rs[i + 1] = rs[i] + (rc[i] <= m ? rc[i] : 0);
  int64_t rowtotal = rs[m];
  if (s.wbase + rowtotal >= s.lend) return LU_STORAGESMALL;
  for (int32_t i = 0; i <= m; i++) rs[i] += s.wbase;
  {
    int64_t *fill = f->urowend;  // scratch
    for (int32_t i = 0; i < m; i++) fill[i] = rs[i];
    for (int32_t p = 0; p < m; p++) {
      if (s.head[p] >= n) continue;
      forcol(s, p, [&](int32_t i, double v) {
        if (rc[i] > m) return;
        int64_t at = fill[i]++;
        s.storidx[at] = p;
        s.storval[at] = static_cast<T>(v);
      });
    }
  }
  s.wtop = s.wbase + rowtotal;

  // Row singletons, each taken with the rows it turns into singletons.
  int32_t *stk = s.stack;
  int32_t sp = 0;
  for (int32_t i = 0; i < m; i++)
    if (rc[i] == 1) stk[sp++] = i;
  int32_t dummy = 0;
  while (sp > 0) {
    int32_t i = stk[--sp];
    if (rc[i] <= 0 || f->rowpiv[i] >= 0) continue;
    int r = takerowsingleton(s, i, stk, sp, false, nullptr, dummy);
    if (r != 0) return r;
  }
  f->lfirst = s.npiv;

  // Slacks of rows no structural basic column touches pivot on their own row.
  for (int32_t p = 0; p < m; p++) {
    int32_t var = s.head[p];
    if (var < n || f->pospiv[p] >= 0) continue;
    int32_t r = var - n;
    if (f->rowpiv[r] < 0 && rc[r] == m + 1) s.pivot(r, p, 1);
  }
  f->utrifirst = s.npiv;

  // Slacks and structural column singletons, one pass in position order.
  for (int32_t p = 0; p < m; p++) {
    if (f->pospiv[p] >= 0) continue;
    int32_t var = s.head[p];
    if (var >= n) {
      int32_t r = var - n;
      if (f->rowpiv[r] >= 0) continue;  // a second slack of the same row stays dependent
      s.pivot(r, p, 1);
      rc[r] -= m;
    } else if (s.collen[var] == 1) {
      int64_t t = s.colbeg[var];
      int32_t r = s.rowind[t];
      double v = s.colval[t];
      if (std::fabs(v) >= s.droptol && rc[r] <= m && f->rowpiv[r] < 0) s.pivot(r, p, v);
    }
  }
  int32_t ntri = s.npiv;
  {
    int32_t ut = f->utrifirst;
    int64_t *fill = f->urowend;  // scratch: fill pointers per pivot
    for (int32_t k = ut; k < ntri; k++) fill[k] = 0;
    for (int32_t p = 0; p < m; p++) {
      if (f->pospiv[p] >= 0) continue;
      forcol(s, p, [&](int32_t i, double) {
        int32_t k = f->rowpiv[i];
        if (k >= ut && k < ntri) fill[k]++;
      });
    }
    int64_t sum = s.ufill;
    for (int32_t k = ut; k < ntri; k++) {
      f->urowstart[k] = sum;
      sum += fill[k];
      fill[k] = f->urowstart[k];
    }
    if (sum > s.uregion) return LU_STORAGESMALL;
    for (int32_t p = 0; p < m; p++) {
      if (f->pospiv[p] >= 0) continue;
      forcol(s, p, [&](int32_t i, double v) {
        int32_t k = f->rowpiv[i];
        if (k >= ut && k < ntri) {
          int64_t at = fill[k]++;
          s.storidx[at] = p;
          s.storval[at] = static_cast<T>(v);
        }
      });
    }
    s.ufill = sum;
  }
  f->ntri = ntri;
  f->ucolfirst = ntri;
  // Column counts of the remaining positions.
  int32_t *cc = s.ccnt;
  for (int32_t p = 0; p < m; p++) {
    cc[p] = 0;
    if (f->pospiv[p] >= 0) continue;
    forcol(s, p, [&](int32_t i, double) {
      if (f->rowpiv[i] < 0) cc[p]++;
    });
  }

  // Column singletons of the remainder.
  sp = 0;
  for (int32_t p = 0; p < m; p++)
    if (f->pospiv[p] < 0 && cc[p] == 1) stk[sp++] = p;
  while (sp > 0) {
    int32_t p = stk[--sp];
    if (f->pospiv[p] >= 0 || cc[p] != 1) continue;
    int r = takecolsingleton(s, p, stk, sp, false, nullptr, dummy);
    if (r != 0) return r;
  }
  f->lnuc = s.npiv;
  return 0;
}

template <typename T>
int factorrun(lufstate<T> &s) {
  lufactor<T> *f = s.f;
  spxwork *w = s.work;
  int32_t m = s.m;
  int rc = triangular(s);
  if (rc != 0) return rc;
  // Work of the triangular phases.
  double lu = static_cast<double>((f->stortop + 1 - s.lend) + s.ufill);
  w->facstart = s.wc->work;
  workadd(s.wc, (3.0 * lu + 5.0 * m + 100.0) * s.rate);
  // Doubleton pairs: 2x2 blocks of two rows and two columns, pivoted together before the nucleus.
  rc = doubletonpairs(s);
  if (rc != 0) return rc;
  // Nucleus.
  if (s.npiv < m) {
    rc = lunucleus(s);
    if (rc == LUF_LIMIT) return 0;
    if (rc != LUF_DONE && rc != LUF_DENSE) return rc;
  } else {
    rc = LUF_DONE;
  }
  // Positions left without a pivot (a singular basis) get unit pivots and count as singular;
  // a dense remainder is factorized densely.
  if (rc == LUF_DONE) {
    for (int32_t i = 0; i < m; i++)
      if (f->rowpiv[i] < 0) s.emptyrow(i);
    for (int32_t p = 0; p < m; p++)
      if (f->pospiv[p] < 0) s.emptycol(p);
    int32_t ns = m - s.npiv;
    while (s.npiv < m) {
      int32_t k = s.npiv;
      int32_t row = f->pivrow[k], pos = f->pivpos[k];
      s.pivot(row, pos, 1);
    }
    f->nsing = ns;
  } else {
    rc = ludenseremainder(s);
    if (rc != 0) return rc;
  }
  // Assembly and statistics; the running average of the factorization work feeds the
  // refactorization rule.
  rc = assemble(s);
  if (rc != 0) return rc;
  if (w->env != nullptr && w->env->par[P_ZELV_PAR_SIMPLEXENDFAC].i != 0 &&
      w->env->submiplevel <= 1) {
    double thiswork = s.wc->work - w->facstart;
    w->facwork = w->facwork > 0 ? (w->facwork + thiswork) / 2 : thiswork;
  }
  return 0;
}

}  // namespace

template <typename T>
int lufactorize(spxwork *work, int32_t border, int32_t m, int32_t n, const int64_t *colbeg,
                const int32_t *collen, const int32_t *rowind, const double *colval, double droptol,
                double markowitztol, const int32_t *basishead, lufactor<T> *f, int32_t *nsing,
                int32_t *limitstatus, workctr *wc) {
  *nsing = 0;
  *limitstatus = 0;
  f->netas = 0;
  f->netanz = 0;
  f->updcount = 0;
  f->nsing = 0;
  if (m < 1) return 0;
  ZLVenv *env = work->env;
  lufstate<T> s{};
  s.work = work;
  s.f = f;
  s.env = env;
  s.wc = wc;
  s.rate = wc->rate;
  s.m = m;
  s.n = n;
  s.colbeg = colbeg;
  s.collen = collen;
  s.rowind = rowind;
  s.colval = colval;
  s.head = basishead;
  s.droptol = droptol;
  s.utol = markowitztol;
  s.border = border;
  s.storidx = f->storidx;
  s.storval = f->storval;
  s.wval = f->wval;
  s.wmark = f->wmark;
  s.pivlimit = 1e99;
  if (work->iters + work->iterbase == 0 &&
      (work->warmbasis == 1 || work->warmbasis == 2) && env != nullptr)
    s.pivlimit = env->par[P_ZELV_PAR_INFBOUND].d;
  if (f->storidx == nullptr || f->storval == nullptr || f->stortop < 1) return LU_STORAGESMALL;

  // Scratch from the workspace block, else from the allocator.
  int64_t need = lufscratchbytes<T>(m);
  luworkblock &wb = f->workblock;
  char *scratch = nullptr;
  void *owned = nullptr;
  if (wb.block != nullptr && wb.size - wb.scratchstart - wb.used >= need) {
    scratch = static_cast<char *>(wb.block) + wb.scratchstart + wb.used;
    wb.used += need;
  } else {
    owned = envmalloc(env, static_cast<size_t>(need));
    if (owned == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    scratch = static_cast<char *>(owned);
  }
  carvescratch(s, scratch);
  int rc = factorrun(s);
  for (int32_t i = 0; i < m; i++) {
    f->wmark[i] = 0;
    f->wval[i] = 0;
  }
  if (owned != nullptr) {
    envfree(env, owned);
  } else {
    wb.used -= need;
  }
  if (rc == 0 && s.limitstatus == 0) *nsing = f->nsing;
  *limitstatus = s.limitstatus;
  return rc;
}

template int lunucleus<double>(lufstate<double> &);
template int lunucleus<long double>(lufstate<long double> &);
template int lufactorize<double>(spxwork *, int32_t, int32_t, int32_t, const int64_t *,
                                 const int32_t *, const int32_t *, const double *, double, double,
                                 const int32_t *, lufactor<double> *, int32_t *, int32_t *,
                                 workctr *);
template int lufactorize<long double>(spxwork *, int32_t, int32_t, int32_t, const int64_t *,
                                      const int32_t *, const int32_t *, const double *, double,
                                      double, const int32_t *, lufactor<long double> *, int32_t *,
                                      int32_t *, workctr *);

}  // namespace zelvon
