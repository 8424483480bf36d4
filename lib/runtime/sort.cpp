#include "runtime/sort.h"

#include <cmath>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zelvon_c.h"

namespace zelvon {

namespace sortkey {

// A reader is built from the leading arrays of a call (arity of them) and ignores the rest.
template <class T, class Value>
struct arraykey {
  static constexpr int arity = 1;
  const T *key;
  template <class... R>
  static arraykey of(const T *k, R...) {
    return {k};
  }
  Value operator()(int64_t i) const { return static_cast<Value>(key[i]); }
};

struct ptrkey {
  static constexpr int arity = 1;
  void *const *key;
  template <class... R>
  static ptrkey of(void *const *k, R...) {
    return {k};
  }
  uint64_t operator()(int64_t i) const { return reinterpret_cast<uintptr_t>(key[i]); }
};

struct absdblkey {
  static constexpr int arity = 1;
  const double *key;
  template <class... R>
  static absdblkey of(const double *k, R...) {
    return {k};
  }
  double operator()(int64_t i) const { return std::fabs(key[i]); }
};

// first as unsigned 32-bit times 2^32 plus second sign-extended, wrapping as unsigned 64-bit.
struct pairkey {
  static constexpr int arity = 2;
  const int32_t *first;
  const int32_t *second;
  template <class... R>
  static pairkey of(const int32_t *f, const int32_t *s, R...) {
    return {f, s};
  }
  uint64_t operator()(int64_t i) const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(first[i])) << 32) +
           static_cast<uint64_t>(static_cast<int64_t>(second[i]));
  }
};

// The key as unsigned 32-bit, ties broken by the unsigned byte.
struct intchrkey {
  static constexpr int arity = 2;
  const int32_t *key;
  const char *bytes;
  template <class... R>
  static intchrkey of(const int32_t *k, const char *b, R...) {
    return {k, b};
  }
  uint64_t operator()(int64_t i) const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(key[i])) << 32) +
           static_cast<unsigned char>(bytes[i]);
  }
};

// Byte times 2^32 plus int, both sign-extended, as unsigned 64-bit.
struct chrintkey {
  static constexpr int arity = 2;
  const char *bytes;
  const int32_t *ints;
  template <class... R>
  static chrintkey of(const char *b, const int32_t *n, R...) {
    return {b, n};
  }
  uint64_t operator()(int64_t i) const {
    auto b = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(bytes[i])));
    return (b << 32) + static_cast<uint64_t>(static_cast<int64_t>(ints[i]));
  }
};

}  // namespace sortkey

namespace {

// An index sort reads the key at index[i] instead of at i.
template <class Key, class Idx>
struct throughindex {
  Key key;
  const Idx *index;
  auto operator()(int64_t i) const { return key(static_cast<int64_t>(index[i])); }
};

// The arrays one sort moves together, the key reader and the order.
template <class Key, sortorder Order, int Cutoff, class... T>
class sortarrays {
 public:
  using value = decltype(std::declval<const Key &>()(int64_t{0}));
  using elem = std::tuple<T...>;
  static constexpr int64_t cutoff = Cutoff;

  sortarrays(Key key, std::tuple<T *...> arrays) : key_(key), arrays_(arrays) {}

  value val(int64_t i) const { return key_(i); }
  // "Comes before": < for ascending order, > for descending order.
  static bool before(const value &a, const value &b) {
    if constexpr (Order == sortorder::desc) {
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

// The elements From .. From+Count-1 of a tuple, as a tuple.
template <size_t From, class Tuple, size_t... L>
auto tupleslice(const Tuple &t, std::index_sequence<L...>) {
  return std::make_tuple(std::get<From + L>(t)...);
}
template <size_t From, size_t Count, class Tuple>
auto tupleslice(const Tuple &t) {
  return tupleslice<From>(t, std::make_index_sequence<Count>{});
}

// The sort state of one call: a direct sort moves all arrays and reads the key from the leading
// ones; an index sort reads it through the index behind the key arrays and moves the index and
// what follows it.
template <class Key, sortorder Order, int Cutoff, sortform Form, class... P>
auto sortstate(P... arrays) {
  auto all = std::make_tuple(arrays...);
  if constexpr (Form == sortform::direct) {
    using S = sortarrays<Key, Order, Cutoff, std::remove_pointer_t<P>...>;
    return S(Key::of(arrays...), all);
  } else {
    constexpr size_t skip = Key::arity;
    auto moved = tupleslice<skip, sizeof...(P) - skip>(all);
    using Idx =
        std::remove_const_t<std::remove_pointer_t<std::tuple_element_t<skip, decltype(all)>>>;
    using Reader = throughindex<Key, Idx>;
    return [&]<class... M>(std::tuple<M *...> m) {
      return sortarrays<Reader, Order, Cutoff, M...>(Reader{Key::of(arrays...), std::get<0>(m)}, m);
    }(moved);
  }
}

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

template <class Key, sortorder Order, int Cutoff, sortform Form, class N, class... P>
void sortrange(N lo, N hi, int depth, P... arrays) {
  auto s = sortstate<Key, Order, Cutoff, Form>(arrays...);
  quickrange(s, lo, hi, depth);
}

template <class Key, sortorder Order, int Cutoff, sortform Form, class N, class... P>
void sortcount(N n, P... arrays) {
  sortrange<Key, Order, Cutoff, Form, N, P...>(0, n, 0, arrays...);
}

template <class Key, sortorder Order, class... P>
void sortbuffered(int64_t n, P... arrays) {
  constexpr size_t last = sizeof...(P) - 1;
  const auto all = std::make_tuple(arrays...);
  if (n <= 31) {
    std::apply([&](auto... a) { sortcount<Key, Order, 100, sortform::index>(n, a...); },
               tupleslice<0, last>(all));
    return;
  }
  const auto *keys = std::get<0>(all);
  const auto *index = std::get<1>(all);
  auto *scratch = std::get<last>(all);
  for (int64_t j = 0; j < n; ++j) scratch[j] = keys[index[j]];
  std::apply([&](auto... a) { sortcount<Key, Order, 100, sortform::direct>(n, scratch, a...); },
             tupleslice<1, last - 1>(all));
}

#define ZLV_SORT_INSTANCES(name, Key, Order, Cutoff, Form, N, ...)                                 \
  template void sortrange<sortkey::Key, sortorder::Order, Cutoff, sortform::Form, N, __VA_ARGS__>( \
      N, N, int, __VA_ARGS__);                                                                     \
  template void sortcount<sortkey::Key, sortorder::Order, Cutoff, sortform::Form, N, __VA_ARGS__>( \
      N, __VA_ARGS__);
#define ZLV_BUFFERED_INSTANCE(name, Key, Order, ...) \
  template void sortbuffered<sortkey::Key, sortorder::Order, __VA_ARGS__>(int64_t, __VA_ARGS__);
ZLV_SORT_MEMBERS(ZLV_SORT_INSTANCES)
ZLV_BUFFERED_ARGSORTS(ZLV_BUFFERED_INSTANCE)
#undef ZLV_SORT_INSTANCES
#undef ZLV_BUFFERED_INSTANCE

void permuteint(int32_t n, int32_t *data, int32_t *perm) { permutecycles(n, data, perm); }
void permutelong(int32_t n, int64_t *data, int32_t *perm) { permutecycles(n, data, perm); }
void permutechr(int32_t n, char *data, int32_t *perm) { permutecycles(n, data, perm); }

}  // namespace zelvon

extern "C" ZLV_EXPORT void ZLVsortIDi(int len, int *ind, double *val) {
  zelvon::sortintascdquick(0, len, 0, ind, val);
}
