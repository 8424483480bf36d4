// The sort family: in-place sorts named sort<key><asc|desc><payloads>, each with a kernel
// <name>quick(lo, hi, depth, ...) that sorts positions lo .. hi-1; index sorts (argsort*) that
// reorder an index array by the keys read through it, with buffered forms that gather the keys
// into a scratch array first; and three in-place gather permutations.
//
// Every member is the one three-way quicksort below (median-of-three pivot, recursion on the
// smaller part, at most 50 partitioning levels) finished by a Shell sort below the cut-off of 100
// elements (8 in the two cut8 members). None is stable: the order of equal keys is exactly the
// one this procedure produces, and callers rely on it. The members are instances of two
// templates, named by the tables ZLV_SORT_MEMBERS and ZLV_BUFFERED_ARGSORTS.
//
// Key codes: int (int32, signed), long (64-bit, compared unsigned), ptr (address, unsigned),
// dbl, ldbl (80-bit in 16-byte slots), absdbl (by absolute value), pair (first as unsigned
// 32-bit times 2^32 plus second sign-extended, as unsigned 64-bit), intchr (key as unsigned
// 32-bit, ties by the unsigned byte), chrint (index sorts only: byte and int sign-extended,
// byte times 2^32 plus int as unsigned 64-bit). Payload letters in argument order: i int32,
// d double, l int64, p pointer, c byte. A count below 2 changes nothing.
#pragma once

#include <cstdint>

namespace zelvon {

// The key kinds, defined with the sorts: readers of the comparison value at a position.
namespace sortkey {
template <class T, class Value>
struct arraykey;  // the element itself, converted to Value
using intkey = arraykey<int32_t, int32_t>;
using longkey = arraykey<int64_t, uint64_t>;
using dblkey = arraykey<double, double>;
using ldblkey = arraykey<long double, long double>;
struct ptrkey;
struct absdblkey;
struct pairkey;
struct intchrkey;
struct chrintkey;
}  // namespace sortkey

enum class sortorder { asc, desc };
// A direct sort moves every array it is given, key arrays included; an index sort reads the
// keys through the index that follows its key arrays and moves the index and the arrays after it.
enum class sortform { direct, index };

// Sorts positions lo .. hi-1 of the arrays (pointers, in argument order) by the key; depth
// counts the partitioning levels already spent.
template <class Key, sortorder Order, int Cutoff, sortform Form, class N, class... P>
void sortrange(N lo, N hi, int depth, P... arrays);
// The same over positions 0 .. n-1.
template <class Key, sortorder Order, int Cutoff, sortform Form, class N, class... P>
void sortcount(N n, P... arrays);
// Index sort of n positions with the arrays (keys, index, the arrays moved with the index, then
// the scratch array): from 32 elements on the keys are gathered into the scratch array, which
// is then sorted directly together with the index; fewer are sorted through the index.
template <class Key, sortorder Order, class... P>
void sortbuffered(int64_t n, P... arrays);

// The members: name, key kind, order, Shell-sort cut-off, form, count type, and the arrays in
// argument order.
#define ZLV_SORT_MEMBERS(X)                                                                        \
  X(sortptrasc, ptrkey, asc, 100, direct, int64_t, void **)                                        \
  X(sortintasc, intkey, asc, 100, direct, int64_t, int32_t *)                                      \
  X(sortintasci, intkey, asc, 100, direct, int64_t, int32_t *, int32_t *)                          \
  X(sortintdesci, intkey, desc, 100, direct, int64_t, int32_t *, int32_t *)                        \
  X(sortintdescicut8, intkey, desc, 8, direct, int64_t, int32_t *, int32_t *)                      \
  X(sortintascd, intkey, asc, 100, direct, int64_t, int32_t *, double *)                           \
  X(sortintascdd, intkey, asc, 100, direct, int64_t, int32_t *, double *, double *)                \
  X(sortintascl, intkey, asc, 100, direct, int64_t, int32_t *, int64_t *)                          \
  X(sortintascp, intkey, asc, 100, direct, int64_t, int32_t *, void **)                            \
  X(sortintascid, intkey, asc, 100, direct, int64_t, int32_t *, int32_t *, double *)               \
  X(sortintdescip, intkey, desc, 100, direct, int64_t, int32_t *, int32_t *, void **)              \
  X(sortintascil, intkey, asc, 100, direct, int64_t, int32_t *, int32_t *, int64_t *)              \
  X(sortintascpp, intkey, asc, 100, direct, int64_t, int32_t *, void **, void **)                  \
  X(sortintdescii, intkey, desc, 100, direct, int64_t, int32_t *, int32_t *, int32_t *)            \
  X(sortintdesciicut8, intkey, desc, 8, direct, int64_t, int32_t *, int32_t *, int32_t *)          \
  X(sortintasciil, intkey, asc, 100, direct, int64_t, int32_t *, int32_t *, int32_t *, int64_t *)  \
  X(sortintascill, intkey, asc, 100, direct, int64_t, int32_t *, int32_t *, int64_t *, int64_t *)  \
  X(sortintasciiip, intkey, asc, 100, direct, int64_t, int32_t *, int32_t *, int32_t *, int32_t *, \
    void **)                                                                                       \
  X(sortintascic, intkey, asc, 100, direct, int64_t, int32_t *, int32_t *, char *)                 \
  X(sortintasciicd, intkey, asc, 100, direct, int64_t, int32_t *, int32_t *, int32_t *, char *,    \
    double *)                                                                                      \
  X(sortintasciiicd, intkey, asc, 100, direct, int64_t, int32_t *, int32_t *, int32_t *,           \
    int32_t *, char *, double *)                                                                   \
  X(sortdbldesc, dblkey, desc, 100, direct, int64_t, double *)                                     \
  X(sortdblasc, dblkey, asc, 100, direct, int64_t, double *)                                       \
  X(sortdbldesci, dblkey, desc, 100, direct, int64_t, double *, int32_t *)                         \
  X(sortdblascdi, dblkey, asc, 100, direct, int64_t, double *, double *, int32_t *)                \
  X(sortdblascil, dblkey, asc, 100, direct, int64_t, double *, int32_t *, int64_t *)               \
  X(sortdbldescli, dblkey, desc, 100, direct, int64_t, double *, int64_t *, int32_t *)             \
  X(sortdblasci, dblkey, asc, 100, direct, int64_t, double *, int32_t *)                           \
  X(sortdbldescii, dblkey, desc, 100, direct, int64_t, double *, int32_t *, int32_t *)             \
  X(sortdbldescic, dblkey, desc, 100, direct, int64_t, double *, int32_t *, char *)                \
  X(sortdblascdic, dblkey, asc, 100, direct, int64_t, double *, double *, int32_t *, char *)       \
  X(sortdbldescpic, dblkey, desc, 100, direct, int64_t, double *, void **, int32_t *, char *)      \
  X(sortdblascd, dblkey, asc, 100, direct, int64_t, double *, double *)                            \
  X(sortdbldescp, dblkey, desc, 100, direct, int64_t, double *, void **)                           \
  X(sortldblasc, ldblkey, asc, 100, direct, int64_t, long double *)                                \
  X(sortldbldesci, ldblkey, desc, 100, direct, int64_t, long double *, int32_t *)                  \
  X(sortlongdesci, longkey, desc, 100, direct, int64_t, int64_t *, int32_t *)                      \
  X(sortlongasci, longkey, asc, 100, direct, int64_t, int64_t *, int32_t *)                        \
  X(sortlongascl, longkey, asc, 100, direct, int64_t, int64_t *, int64_t *)                        \
  X(sortpairasc, pairkey, asc, 100, direct, int64_t, int32_t *, int32_t *)                         \
  X(sortpairascd, pairkey, asc, 100, direct, int64_t, int32_t *, int32_t *, double *)              \
  X(sortpairasci, pairkey, asc, 100, direct, int64_t, int32_t *, int32_t *, int32_t *)             \
  X(sortpairdesci, pairkey, desc, 100, direct, int64_t, int32_t *, int32_t *, int32_t *)           \
  X(sortpairasccd, pairkey, asc, 100, direct, int64_t, int32_t *, int32_t *, char *, double *)     \
  X(sortintchrasc, intchrkey, asc, 100, direct, int64_t, int32_t *, char *)                        \
  X(sortabsdblasci, absdblkey, asc, 100, direct, int64_t, double *, int32_t *)                     \
  X(sortabsdbldesci, absdblkey, desc, 100, direct, int64_t, double *, int32_t *)                   \
  X(argsortintasc, intkey, asc, 100, index, int64_t, const int32_t *, int32_t *)                   \
  X(argsortintdesc, intkey, desc, 100, index, int64_t, const int32_t *, int32_t *)                 \
  X(argsortlongdesc, longkey, desc, 100, index, int64_t, const int64_t *, int32_t *)               \
  X(argsortlongasc, longkey, asc, 100, index, int64_t, const int64_t *, int32_t *)                 \
  X(argsortlongascl, longkey, asc, 100, index, int64_t, const int64_t *, int64_t *)                \
  X(argsortdblasc, dblkey, asc, 100, index, int64_t, const double *, int32_t *)                    \
  X(argsortdbldesc, dblkey, desc, 100, index, int64_t, const double *, int32_t *)                  \
  X(argsortdblascl, dblkey, asc, 100, index, int64_t, const double *, int32_t *, int64_t *)        \
  X(argsortpairasc, pairkey, asc, 100, index, int32_t, const int32_t *, const int32_t *,           \
    int32_t *)                                                                                     \
  X(argsortchrintasc, chrintkey, asc, 100, index, int32_t, const char *, const int32_t *,          \
    int32_t *)                                                                                     \
  X(argsortpairdescl, pairkey, desc, 100, index, int64_t, const int32_t *, const int32_t *,        \
    int64_t *)

// The buffered index sorts: name, key kind, order, and the arrays in argument order.
#define ZLV_BUFFERED_ARGSORTS(X)                                              \
  X(argsortintascbuf, intkey, asc, const int32_t *, int32_t *, int32_t *)     \
  X(argsortintdescbuf, intkey, desc, const int32_t *, int32_t *, int32_t *)   \
  X(argsortlongdescbuf, longkey, desc, const int64_t *, int32_t *, int64_t *) \
  X(argsortlongascbuf, longkey, asc, const int64_t *, int32_t *, int64_t *)   \
  X(argsortlongasclbuf, longkey, asc, const int64_t *, int64_t *, int64_t *)  \
  X(argsortdblascbuf, dblkey, asc, const double *, int32_t *, double *)       \
  X(argsortdbldescbuf, dblkey, desc, const double *, int32_t *, double *)     \
  X(argsortdblasclbuf, dblkey, asc, const double *, int32_t *, int64_t *, double *)

#define ZLV_SORT_NAMES(name, Key, Order, Cutoff, Form, N, ...)                           \
  inline constexpr auto &name =                                                          \
      sortcount<sortkey::Key, sortorder::Order, Cutoff, sortform::Form, N, __VA_ARGS__>; \
  inline constexpr auto &name##quick =                                                   \
      sortrange<sortkey::Key, sortorder::Order, Cutoff, sortform::Form, N, __VA_ARGS__>;
#define ZLV_BUFFERED_NAME(name, Key, Order, ...) \
  inline constexpr auto &name = sortbuffered<sortkey::Key, sortorder::Order, __VA_ARGS__>;
ZLV_SORT_MEMBERS(ZLV_SORT_NAMES)
ZLV_BUFFERED_ARGSORTS(ZLV_BUFFERED_NAME)
#undef ZLV_SORT_NAMES
#undef ZLV_BUFFERED_NAME

// Gathers in place: data[j] = old data[perm[j]] for every j; perm must be a permutation of
// 0 .. n-1 and is left as it was (it is marked by complementing while the cycles are followed).
void permuteint(int32_t n, int32_t *data, int32_t *perm);
void permutelong(int32_t n, int64_t *data, int32_t *perm);
void permutechr(int32_t n, char *data, int32_t *perm);

}  // namespace zelvon
