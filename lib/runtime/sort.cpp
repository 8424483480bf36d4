#include "runtime/sort.h"

#include <cmath>
#include <cstddef>
#include <tuple>
#include <utility>

#include "zelvon_c.h"

namespace zelvon {

namespace {

// Comparison values of the key kinds, read at a position of the key array(s).
struct intkey {
  const int32_t *key;
  int32_t operator()(int64_t i) const { return key[i]; }
};

struct longkey {
  const int64_t *key;
  uint64_t operator()(int64_t i) const { return static_cast<uint64_t>(key[i]); }
};

struct ptrkey {
  void *const *key;
  uint64_t operator()(int64_t i) const { return reinterpret_cast<uintptr_t>(key[i]); }
};

struct dblkey {
  const double *key;
  double operator()(int64_t i) const { return key[i]; }
};

struct ldblkey {
  const long double *key;
  long double operator()(int64_t i) const { return key[i]; }
};

struct absdblkey {
  const double *key;
  double operator()(int64_t i) const { return std::fabs(key[i]); }
};

// first as unsigned 32-bit times 2^32 plus second sign-extended, wrapping as unsigned 64-bit.
struct pairkey {
  const int32_t *first;
  const int32_t *second;
  uint64_t operator()(int64_t i) const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(first[i])) << 32) +
           static_cast<uint64_t>(static_cast<int64_t>(second[i]));
  }
};

// The key as unsigned 32-bit, ties broken by the unsigned byte.
struct intchrkey {
  const int32_t *key;
  const char *bytes;
  uint64_t operator()(int64_t i) const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(key[i])) << 32) +
           static_cast<unsigned char>(bytes[i]);
  }
};

// Byte times 2^32 plus int, both sign-extended, as unsigned 64-bit.
struct chrintkey {
  const char *bytes;
  const int32_t *ints;
  uint64_t operator()(int64_t i) const {
    auto b = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(bytes[i])));
    return (b << 32) + static_cast<uint64_t>(static_cast<int64_t>(ints[i]));
  }
};

// Index sorts read the key at index[i] instead of at i.
template <class Key, class Idx>
struct throughindex {
  Key key;
  const Idx *index;
  auto operator()(int64_t i) const { return key(static_cast<int64_t>(index[i])); }
};

// The arrays one sort moves together (key arrays and payloads of a direct sort, the index and
// its extra array of an index sort), the key reader and the order.
template <class Key, bool Desc, int Cutoff, class... T>
class sortarrays {
 public:
  using value = decltype(std::declval<const Key &>()(int64_t{0}));
  using elem = std::tuple<T...>;
  static constexpr int64_t cutoff = Cutoff;

  explicit sortarrays(Key key, T *...arrays) : key_(key), arrays_(arrays...) {}

  value val(int64_t i) const { return key_(i); }
  // "Comes before": < for ascending order, > for descending order.
  static bool before(const value &a, const value &b) {
    if constexpr (Desc) {
      return a > b;
    } else {
      return a < b;
    }
  }

  void swap(int64_t a, int64_t b) {
    std::apply([&](auto *...p) { (std::swap(p[a], p[b]), ...); }, arrays_);
  }
  void move(int64_t dst, int64_t src) {
    std::apply([&](auto *...p) { ((p[dst] = p[src]), ...); }, arrays_);
  }
  elem take(int64_t i) const {
    return std::apply([&](auto *...p) { return elem(p[i]...); }, arrays_);
  }
  void put(int64_t i, const elem &e) { putlanes(i, e, std::index_sequence_for<T...>{}); }

 private:
  template <size_t... L>
  void putlanes(int64_t i, const elem &e, std::index_sequence<L...>) {
    ((std::get<L>(arrays_)[i] = std::get<L>(e)), ...);
  }

  Key key_;
  std::tuple<T *...> arrays_;
};

template <class S>
typename S::value median3(const typename S::value &a, const typename S::value &b,
                          const typename S::value &c) {
  if (S::before(a, b)) {
    if (S::before(b, c)) return b;
    return S::before(a, c) ? c : a;
  }
  if (S::before(a, c)) return a;
  return S::before(b, c) ? c : b;
}

// Shell sort of [lo, hi): gaps n/2, then h*5/11 truncated, with 2 followed by 1.
template <class S>
void shellrange(S &s, int64_t lo, int64_t hi) {
  int64_t n = hi - lo;
  if (n < 2) return;
  int64_t h = n / 2;
  while (h > 0) {
    for (int64_t j = lo + h; j < hi; ++j) {
      typename S::value taken = s.val(j);
      typename S::elem e = s.take(j);
      int64_t q = j;
      while (q >= lo + h && S::before(taken, s.val(q - h))) {
        s.move(q, q - h);
        q -= h;
      }
      s.put(q, e);
    }
    h = h == 2 ? 1 : static_cast<int64_t>(static_cast<double>(h) * 0.45454545454545453);
  }
}

// Three-way quicksort of [lo, hi). Keys equal to the pivot gather in the middle and are final;
// a key that is neither before nor equal to the pivot (NaN included) goes to the upper part.
template <class S>
void quickrange(S &s, int64_t lo, int64_t hi, int depth) {
  constexpr int kMaxDepth = 49;
  int64_t n = hi - lo;
  while (depth <= kMaxDepth && n >= S::cutoff) {
    const typename S::value p = median3<S>(s.val(lo), s.val(lo + n / 2), s.val(hi - 1));
    int64_t i = lo;
    while (i < hi && S::before(s.val(i), p)) ++i;
    int64_t lt = hi;
    int64_t gt = hi;
    if (i < hi) {
      lt = i;
      while (i < gt) {
        const typename S::value k = s.val(i);
        if (S::before(k, p)) {
          s.swap(i, lt);
          ++lt;
          ++i;
        } else if (k == p) {
          ++i;
        } else {
          // Find the last position below gt whose key is not in the upper part.
          int64_t g = gt - 1;
          while (g > i && !S::before(s.val(g), p) && !(s.val(g) == p)) --g;
          if (g == i) {
            gt = i;
            break;
          }
          if (S::before(s.val(g), p)) {
            typename S::elem upper = s.take(i);
            s.move(i, lt);
            s.move(lt, g);
            s.put(g, upper);
            ++lt;
            ++i;
          } else {
            s.swap(i, g);
            ++i;
          }
          gt = g;
        }
      }
    }
    if (lt - lo <= hi - gt) {
      quickrange(s, lo, lt, depth + 1);
      lo = gt;
    } else {
      quickrange(s, gt, hi, depth + 1);
      hi = lt;
    }
    ++depth;
    n = hi - lo;
  }
  shellrange(s, lo, hi);
}

// Gather in place by following the cycles of perm, marking visited entries by complement.
template <class T>
void permutecycles(int32_t n, T *data, int32_t *perm) {
  if (n <= 0) return;
  for (int32_t i = 0; i < n; ++i) {
    if (perm[i] < 0) continue;
    if (perm[i] == i) {
      perm[i] = ~perm[i];
      continue;
    }
    int32_t cur = i;
    int32_t next = perm[i];
    while (next != i) {
      std::swap(data[cur], data[next]);
      perm[cur] = ~perm[cur];
      cur = next;
      next = perm[cur];
    }
    perm[cur] = ~perm[cur];
  }
  for (int32_t i = 0; i < n; ++i) perm[i] = ~perm[i];
}

}  // namespace

void sortptrascquick(int64_t lo, int64_t hi, int depth, void **key) {
  sortarrays<ptrkey, false, 100, void *> s(ptrkey{key}, key);
  quickrange(s, lo, hi, depth);
}
void sortptrasc(int64_t n, void **key) { sortptrascquick(0, n, 0, key); }

void sortintascquick(int64_t lo, int64_t hi, int depth, int32_t *key) {
  sortarrays<intkey, false, 100, int32_t> s(intkey{key}, key);
  quickrange(s, lo, hi, depth);
}
void sortintasc(int64_t n, int32_t *key) { sortintascquick(0, n, 0, key); }

void sortintasciquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1) {
  sortarrays<intkey, false, 100, int32_t, int32_t> s(intkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortintasci(int64_t n, int32_t *key, int32_t *p1) { sortintasciquick(0, n, 0, key, p1); }

void sortintdesciquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1) {
  sortarrays<intkey, true, 100, int32_t, int32_t> s(intkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortintdesci(int64_t n, int32_t *key, int32_t *p1) { sortintdesciquick(0, n, 0, key, p1); }

void sortintdescicut8quick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1) {
  sortarrays<intkey, true, 8, int32_t, int32_t> s(intkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortintdescicut8(int64_t n, int32_t *key, int32_t *p1) {
  sortintdescicut8quick(0, n, 0, key, p1);
}

void sortintascdquick(int64_t lo, int64_t hi, int depth, int32_t *key, double *p1) {
  sortarrays<intkey, false, 100, int32_t, double> s(intkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortintascd(int64_t n, int32_t *key, double *p1) { sortintascdquick(0, n, 0, key, p1); }

void sortintascddquick(int64_t lo, int64_t hi, int depth, int32_t *key, double *p1, double *p2) {
  sortarrays<intkey, false, 100, int32_t, double, double> s(intkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortintascdd(int64_t n, int32_t *key, double *p1, double *p2) {
  sortintascddquick(0, n, 0, key, p1, p2);
}

void sortintasclquick(int64_t lo, int64_t hi, int depth, int32_t *key, int64_t *p1) {
  sortarrays<intkey, false, 100, int32_t, int64_t> s(intkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortintascl(int64_t n, int32_t *key, int64_t *p1) { sortintasclquick(0, n, 0, key, p1); }

void sortintascpquick(int64_t lo, int64_t hi, int depth, int32_t *key, void **p1) {
  sortarrays<intkey, false, 100, int32_t, void *> s(intkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortintascp(int64_t n, int32_t *key, void **p1) { sortintascpquick(0, n, 0, key, p1); }

void sortintascidquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, double *p2) {
  sortarrays<intkey, false, 100, int32_t, int32_t, double> s(intkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortintascid(int64_t n, int32_t *key, int32_t *p1, double *p2) {
  sortintascidquick(0, n, 0, key, p1, p2);
}

void sortintdescipquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, void **p2) {
  sortarrays<intkey, true, 100, int32_t, int32_t, void *> s(intkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortintdescip(int64_t n, int32_t *key, int32_t *p1, void **p2) {
  sortintdescipquick(0, n, 0, key, p1, p2);
}

void sortintascilquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int64_t *p2) {
  sortarrays<intkey, false, 100, int32_t, int32_t, int64_t> s(intkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortintascil(int64_t n, int32_t *key, int32_t *p1, int64_t *p2) {
  sortintascilquick(0, n, 0, key, p1, p2);
}

void sortintascppquick(int64_t lo, int64_t hi, int depth, int32_t *key, void **p1, void **p2) {
  sortarrays<intkey, false, 100, int32_t, void *, void *> s(intkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortintascpp(int64_t n, int32_t *key, void **p1, void **p2) {
  sortintascppquick(0, n, 0, key, p1, p2);
}

void sortintdesciiquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2) {
  sortarrays<intkey, true, 100, int32_t, int32_t, int32_t> s(intkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortintdescii(int64_t n, int32_t *key, int32_t *p1, int32_t *p2) {
  sortintdesciiquick(0, n, 0, key, p1, p2);
}

void sortintdesciicut8quick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1,
                            int32_t *p2) {
  sortarrays<intkey, true, 8, int32_t, int32_t, int32_t> s(intkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortintdesciicut8(int64_t n, int32_t *key, int32_t *p1, int32_t *p2) {
  sortintdesciicut8quick(0, n, 0, key, p1, p2);
}

void sortintasciilquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2,
                        int64_t *p3) {
  sortarrays<intkey, false, 100, int32_t, int32_t, int32_t, int64_t> s(intkey{key}, key, p1, p2,
                                                                       p3);
  quickrange(s, lo, hi, depth);
}
void sortintasciil(int64_t n, int32_t *key, int32_t *p1, int32_t *p2, int64_t *p3) {
  sortintasciilquick(0, n, 0, key, p1, p2, p3);
}

void sortintascillquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int64_t *p2,
                        int64_t *p3) {
  sortarrays<intkey, false, 100, int32_t, int32_t, int64_t, int64_t> s(intkey{key}, key, p1, p2,
                                                                       p3);
  quickrange(s, lo, hi, depth);
}
void sortintascill(int64_t n, int32_t *key, int32_t *p1, int64_t *p2, int64_t *p3) {
  sortintascillquick(0, n, 0, key, p1, p2, p3);
}

void sortintasciiipquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2,
                         int32_t *p3, void **p4) {
  sortarrays<intkey, false, 100, int32_t, int32_t, int32_t, int32_t, void *> s(intkey{key}, key, p1,
                                                                               p2, p3, p4);
  quickrange(s, lo, hi, depth);
}
void sortintasciiip(int64_t n, int32_t *key, int32_t *p1, int32_t *p2, int32_t *p3, void **p4) {
  sortintasciiipquick(0, n, 0, key, p1, p2, p3, p4);
}

void sortintascicquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, char *p2) {
  sortarrays<intkey, false, 100, int32_t, int32_t, char> s(intkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortintascic(int64_t n, int32_t *key, int32_t *p1, char *p2) {
  sortintascicquick(0, n, 0, key, p1, p2);
}

void sortintasciicdquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2,
                         char *p3, double *p4) {
  sortarrays<intkey, false, 100, int32_t, int32_t, int32_t, char, double> s(intkey{key}, key, p1,
                                                                            p2, p3, p4);
  quickrange(s, lo, hi, depth);
}
void sortintasciicd(int64_t n, int32_t *key, int32_t *p1, int32_t *p2, char *p3, double *p4) {
  sortintasciicdquick(0, n, 0, key, p1, p2, p3, p4);
}

void sortintasciiicdquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2,
                          int32_t *p3, char *p4, double *p5) {
  sortarrays<intkey, false, 100, int32_t, int32_t, int32_t, int32_t, char, double> s(
      intkey{key}, key, p1, p2, p3, p4, p5);
  quickrange(s, lo, hi, depth);
}
void sortintasciiicd(int64_t n, int32_t *key, int32_t *p1, int32_t *p2, int32_t *p3, char *p4,
                     double *p5) {
  sortintasciiicdquick(0, n, 0, key, p1, p2, p3, p4, p5);
}

void sortdbldescquick(int64_t lo, int64_t hi, int depth, double *key) {
  sortarrays<dblkey, true, 100, double> s(dblkey{key}, key);
  quickrange(s, lo, hi, depth);
}
void sortdbldesc(int64_t n, double *key) { sortdbldescquick(0, n, 0, key); }

void sortdblascquick(int64_t lo, int64_t hi, int depth, double *key) {
  sortarrays<dblkey, false, 100, double> s(dblkey{key}, key);
  quickrange(s, lo, hi, depth);
}
void sortdblasc(int64_t n, double *key) { sortdblascquick(0, n, 0, key); }

void sortdbldesciquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1) {
  sortarrays<dblkey, true, 100, double, int32_t> s(dblkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortdbldesci(int64_t n, double *key, int32_t *p1) { sortdbldesciquick(0, n, 0, key, p1); }

void sortdblascdiquick(int64_t lo, int64_t hi, int depth, double *key, double *p1, int32_t *p2) {
  sortarrays<dblkey, false, 100, double, double, int32_t> s(dblkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortdblascdi(int64_t n, double *key, double *p1, int32_t *p2) {
  sortdblascdiquick(0, n, 0, key, p1, p2);
}

void sortdblascilquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1, int64_t *p2) {
  sortarrays<dblkey, false, 100, double, int32_t, int64_t> s(dblkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortdblascil(int64_t n, double *key, int32_t *p1, int64_t *p2) {
  sortdblascilquick(0, n, 0, key, p1, p2);
}

void sortdbldescliquick(int64_t lo, int64_t hi, int depth, double *key, int64_t *p1, int32_t *p2) {
  sortarrays<dblkey, true, 100, double, int64_t, int32_t> s(dblkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortdbldescli(int64_t n, double *key, int64_t *p1, int32_t *p2) {
  sortdbldescliquick(0, n, 0, key, p1, p2);
}

void sortdblasciquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1) {
  sortarrays<dblkey, false, 100, double, int32_t> s(dblkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortdblasci(int64_t n, double *key, int32_t *p1) { sortdblasciquick(0, n, 0, key, p1); }

void sortdbldesciiquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1, int32_t *p2) {
  sortarrays<dblkey, true, 100, double, int32_t, int32_t> s(dblkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortdbldescii(int64_t n, double *key, int32_t *p1, int32_t *p2) {
  sortdbldesciiquick(0, n, 0, key, p1, p2);
}

void sortdbldescicquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1, char *p2) {
  sortarrays<dblkey, true, 100, double, int32_t, char> s(dblkey{key}, key, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortdbldescic(int64_t n, double *key, int32_t *p1, char *p2) {
  sortdbldescicquick(0, n, 0, key, p1, p2);
}

void sortdblascdicquick(int64_t lo, int64_t hi, int depth, double *key, double *p1, int32_t *p2,
                        char *p3) {
  sortarrays<dblkey, false, 100, double, double, int32_t, char> s(dblkey{key}, key, p1, p2, p3);
  quickrange(s, lo, hi, depth);
}
void sortdblascdic(int64_t n, double *key, double *p1, int32_t *p2, char *p3) {
  sortdblascdicquick(0, n, 0, key, p1, p2, p3);
}

void sortdbldescpicquick(int64_t lo, int64_t hi, int depth, double *key, void **p1, int32_t *p2,
                         char *p3) {
  sortarrays<dblkey, true, 100, double, void *, int32_t, char> s(dblkey{key}, key, p1, p2, p3);
  quickrange(s, lo, hi, depth);
}
void sortdbldescpic(int64_t n, double *key, void **p1, int32_t *p2, char *p3) {
  sortdbldescpicquick(0, n, 0, key, p1, p2, p3);
}

void sortdblascdquick(int64_t lo, int64_t hi, int depth, double *key, double *p1) {
  sortarrays<dblkey, false, 100, double, double> s(dblkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortdblascd(int64_t n, double *key, double *p1) { sortdblascdquick(0, n, 0, key, p1); }

void sortdbldescpquick(int64_t lo, int64_t hi, int depth, double *key, void **p1) {
  sortarrays<dblkey, true, 100, double, void *> s(dblkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortdbldescp(int64_t n, double *key, void **p1) { sortdbldescpquick(0, n, 0, key, p1); }

void sortldblascquick(int64_t lo, int64_t hi, int depth, long double *key) {
  sortarrays<ldblkey, false, 100, long double> s(ldblkey{key}, key);
  quickrange(s, lo, hi, depth);
}
void sortldblasc(int64_t n, long double *key) { sortldblascquick(0, n, 0, key); }

void sortldbldesciquick(int64_t lo, int64_t hi, int depth, long double *key, int32_t *p1) {
  sortarrays<ldblkey, true, 100, long double, int32_t> s(ldblkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortldbldesci(int64_t n, long double *key, int32_t *p1) {
  sortldbldesciquick(0, n, 0, key, p1);
}

void sortlongdesciquick(int64_t lo, int64_t hi, int depth, int64_t *key, int32_t *p1) {
  sortarrays<longkey, true, 100, int64_t, int32_t> s(longkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortlongdesci(int64_t n, int64_t *key, int32_t *p1) { sortlongdesciquick(0, n, 0, key, p1); }

void sortlongasciquick(int64_t lo, int64_t hi, int depth, int64_t *key, int32_t *p1) {
  sortarrays<longkey, false, 100, int64_t, int32_t> s(longkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortlongasci(int64_t n, int64_t *key, int32_t *p1) { sortlongasciquick(0, n, 0, key, p1); }

void sortlongasclquick(int64_t lo, int64_t hi, int depth, int64_t *key, int64_t *p1) {
  sortarrays<longkey, false, 100, int64_t, int64_t> s(longkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortlongascl(int64_t n, int64_t *key, int64_t *p1) { sortlongasclquick(0, n, 0, key, p1); }

void sortpairascquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second) {
  sortarrays<pairkey, false, 100, int32_t, int32_t> s(pairkey{first, second}, first, second);
  quickrange(s, lo, hi, depth);
}
void sortpairasc(int64_t n, int32_t *first, int32_t *second) {
  sortpairascquick(0, n, 0, first, second);
}

void sortpairascdquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second,
                       double *p1) {
  sortarrays<pairkey, false, 100, int32_t, int32_t, double> s(pairkey{first, second}, first, second,
                                                              p1);
  quickrange(s, lo, hi, depth);
}
void sortpairascd(int64_t n, int32_t *first, int32_t *second, double *p1) {
  sortpairascdquick(0, n, 0, first, second, p1);
}

void sortpairasciquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second,
                       int32_t *p1) {
  sortarrays<pairkey, false, 100, int32_t, int32_t, int32_t> s(pairkey{first, second}, first,
                                                               second, p1);
  quickrange(s, lo, hi, depth);
}
void sortpairasci(int64_t n, int32_t *first, int32_t *second, int32_t *p1) {
  sortpairasciquick(0, n, 0, first, second, p1);
}

void sortpairdesciquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second,
                        int32_t *p1) {
  sortarrays<pairkey, true, 100, int32_t, int32_t, int32_t> s(pairkey{first, second}, first, second,
                                                              p1);
  quickrange(s, lo, hi, depth);
}
void sortpairdesci(int64_t n, int32_t *first, int32_t *second, int32_t *p1) {
  sortpairdesciquick(0, n, 0, first, second, p1);
}

void sortpairasccdquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second,
                        char *p1, double *p2) {
  sortarrays<pairkey, false, 100, int32_t, int32_t, char, double> s(pairkey{first, second}, first,
                                                                    second, p1, p2);
  quickrange(s, lo, hi, depth);
}
void sortpairasccd(int64_t n, int32_t *first, int32_t *second, char *p1, double *p2) {
  sortpairasccdquick(0, n, 0, first, second, p1, p2);
}

void sortintchrascquick(int64_t lo, int64_t hi, int depth, int32_t *key, char *bytes) {
  sortarrays<intchrkey, false, 100, int32_t, char> s(intchrkey{key, bytes}, key, bytes);
  quickrange(s, lo, hi, depth);
}
void sortintchrasc(int64_t n, int32_t *key, char *bytes) {
  sortintchrascquick(0, n, 0, key, bytes);
}

void sortabsdblasciquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1) {
  sortarrays<absdblkey, false, 100, double, int32_t> s(absdblkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortabsdblasci(int64_t n, double *key, int32_t *p1) { sortabsdblasciquick(0, n, 0, key, p1); }

void sortabsdbldesciquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1) {
  sortarrays<absdblkey, true, 100, double, int32_t> s(absdblkey{key}, key, p1);
  quickrange(s, lo, hi, depth);
}
void sortabsdbldesci(int64_t n, double *key, int32_t *p1) {
  sortabsdbldesciquick(0, n, 0, key, p1);
}

void argsortintascquick(int64_t lo, int64_t hi, int depth, const int32_t *keys, int32_t *index) {
  sortarrays<throughindex<intkey, int32_t>, false, 100, int32_t> s(
      throughindex<intkey, int32_t>{intkey{keys}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortintasc(int64_t n, const int32_t *keys, int32_t *index) {
  argsortintascquick(0, n, 0, keys, index);
}

void argsortintascbuf(int64_t n, const int32_t *keys, int32_t *index, int32_t *scratch) {
  if (n <= 31) {
    argsortintasc(n, keys, index);
    return;
  }
  for (int64_t j = 0; j < n; ++j) scratch[j] = keys[index[j]];
  sortintasci(n, scratch, index);
}

void argsortintdescquick(int64_t lo, int64_t hi, int depth, const int32_t *keys, int32_t *index) {
  sortarrays<throughindex<intkey, int32_t>, true, 100, int32_t> s(
      throughindex<intkey, int32_t>{intkey{keys}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortintdesc(int64_t n, const int32_t *keys, int32_t *index) {
  argsortintdescquick(0, n, 0, keys, index);
}

void argsortintdescbuf(int64_t n, const int32_t *keys, int32_t *index, int32_t *scratch) {
  if (n <= 31) {
    argsortintdesc(n, keys, index);
    return;
  }
  for (int64_t j = 0; j < n; ++j) scratch[j] = keys[index[j]];
  sortintdesci(n, scratch, index);
}

void argsortlongdescquick(int64_t lo, int64_t hi, int depth, const int64_t *keys, int32_t *index) {
  sortarrays<throughindex<longkey, int32_t>, true, 100, int32_t> s(
      throughindex<longkey, int32_t>{longkey{keys}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortlongdesc(int64_t n, const int64_t *keys, int32_t *index) {
  argsortlongdescquick(0, n, 0, keys, index);
}

void argsortlongdescbuf(int64_t n, const int64_t *keys, int32_t *index, int64_t *scratch) {
  if (n <= 31) {
    argsortlongdesc(n, keys, index);
    return;
  }
  for (int64_t j = 0; j < n; ++j) scratch[j] = keys[index[j]];
  sortlongdesci(n, scratch, index);
}

void argsortlongascquick(int64_t lo, int64_t hi, int depth, const int64_t *keys, int32_t *index) {
  sortarrays<throughindex<longkey, int32_t>, false, 100, int32_t> s(
      throughindex<longkey, int32_t>{longkey{keys}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortlongasc(int64_t n, const int64_t *keys, int32_t *index) {
  argsortlongascquick(0, n, 0, keys, index);
}

void argsortlongascbuf(int64_t n, const int64_t *keys, int32_t *index, int64_t *scratch) {
  if (n <= 31) {
    argsortlongasc(n, keys, index);
    return;
  }
  for (int64_t j = 0; j < n; ++j) scratch[j] = keys[index[j]];
  sortlongasci(n, scratch, index);
}

void argsortlongasclquick(int64_t lo, int64_t hi, int depth, const int64_t *keys, int64_t *index) {
  sortarrays<throughindex<longkey, int64_t>, false, 100, int64_t> s(
      throughindex<longkey, int64_t>{longkey{keys}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortlongascl(int64_t n, const int64_t *keys, int64_t *index) {
  argsortlongasclquick(0, n, 0, keys, index);
}

void argsortlongasclbuf(int64_t n, const int64_t *keys, int64_t *index, int64_t *scratch) {
  if (n <= 31) {
    argsortlongascl(n, keys, index);
    return;
  }
  for (int64_t j = 0; j < n; ++j) scratch[j] = keys[index[j]];
  sortlongascl(n, scratch, index);
}

void argsortdblascquick(int64_t lo, int64_t hi, int depth, const double *keys, int32_t *index) {
  sortarrays<throughindex<dblkey, int32_t>, false, 100, int32_t> s(
      throughindex<dblkey, int32_t>{dblkey{keys}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortdblasc(int64_t n, const double *keys, int32_t *index) {
  argsortdblascquick(0, n, 0, keys, index);
}

void argsortdblascbuf(int64_t n, const double *keys, int32_t *index, double *scratch) {
  if (n <= 31) {
    argsortdblasc(n, keys, index);
    return;
  }
  for (int64_t j = 0; j < n; ++j) scratch[j] = keys[index[j]];
  sortdblasci(n, scratch, index);
}

void argsortdbldescquick(int64_t lo, int64_t hi, int depth, const double *keys, int32_t *index) {
  sortarrays<throughindex<dblkey, int32_t>, true, 100, int32_t> s(
      throughindex<dblkey, int32_t>{dblkey{keys}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortdbldesc(int64_t n, const double *keys, int32_t *index) {
  argsortdbldescquick(0, n, 0, keys, index);
}

void argsortdbldescbuf(int64_t n, const double *keys, int32_t *index, double *scratch) {
  if (n <= 31) {
    argsortdbldesc(n, keys, index);
    return;
  }
  for (int64_t j = 0; j < n; ++j) scratch[j] = keys[index[j]];
  sortdbldesci(n, scratch, index);
}

void argsortdblasclquick(int64_t lo, int64_t hi, int depth, const double *keys, int32_t *index,
                         int64_t *extra) {
  sortarrays<throughindex<dblkey, int32_t>, false, 100, int32_t, int64_t> s(
      throughindex<dblkey, int32_t>{dblkey{keys}, index}, index, extra);
  quickrange(s, lo, hi, depth);
}
void argsortdblascl(int64_t n, const double *keys, int32_t *index, int64_t *extra) {
  argsortdblasclquick(0, n, 0, keys, index, extra);
}

void argsortdblasclbuf(int64_t n, const double *keys, int32_t *index, int64_t *extra,
                       double *scratch) {
  if (n <= 31) {
    argsortdblascl(n, keys, index, extra);
    return;
  }
  for (int64_t j = 0; j < n; ++j) scratch[j] = keys[index[j]];
  sortdblascil(n, scratch, index, extra);
}

void argsortpairascquick(int32_t lo, int32_t hi, int depth, const int32_t *first,
                         const int32_t *second, int32_t *index) {
  sortarrays<throughindex<pairkey, int32_t>, false, 100, int32_t> s(
      throughindex<pairkey, int32_t>{pairkey{first, second}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortpairasc(int32_t n, const int32_t *first, const int32_t *second, int32_t *index) {
  argsortpairascquick(0, n, 0, first, second, index);
}

void argsortchrintascquick(int32_t lo, int32_t hi, int depth, const char *bytes,
                           const int32_t *ints, int32_t *index) {
  sortarrays<throughindex<chrintkey, int32_t>, false, 100, int32_t> s(
      throughindex<chrintkey, int32_t>{chrintkey{bytes, ints}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortchrintasc(int32_t n, const char *bytes, const int32_t *ints, int32_t *index) {
  argsortchrintascquick(0, n, 0, bytes, ints, index);
}

void argsortpairdesclquick(int64_t lo, int64_t hi, int depth, const int32_t *first,
                           const int32_t *second, int64_t *index) {
  sortarrays<throughindex<pairkey, int64_t>, true, 100, int64_t> s(
      throughindex<pairkey, int64_t>{pairkey{first, second}, index}, index);
  quickrange(s, lo, hi, depth);
}
void argsortpairdescl(int64_t n, const int32_t *first, const int32_t *second, int64_t *index) {
  argsortpairdesclquick(0, n, 0, first, second, index);
}

void permuteint(int32_t n, int32_t *data, int32_t *perm) { permutecycles(n, data, perm); }
void permutelong(int32_t n, int64_t *data, int32_t *perm) { permutecycles(n, data, perm); }
void permutechr(int32_t n, char *data, int32_t *perm) { permutecycles(n, data, perm); }

}  // namespace zelvon

extern "C" ZLV_EXPORT void ZLVsortIDi(int len, int *ind, double *val) {
  zelvon::sortintascdquick(0, len, 0, ind, val);
}
