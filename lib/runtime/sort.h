// The sort family: in-place sorts named sort<key><asc|desc><payloads>, each with a kernel
// <name>quick(lo, hi, depth, ...) that sorts positions lo .. hi-1; index sorts (argsort*) that
// reorder an index array by the keys read through it, with buffered forms that gather the keys
// into a scratch array first; and three in-place gather permutations.
//
// Every member is the same three-way quicksort (median-of-three pivot, recursion on the smaller
// part, at most 50 partitioning levels) finished by a Shell sort below the cut-off of 100
// elements (8 in the two cut8 members). None is stable: the order of equal keys is exactly the
// one this procedure produces, and callers rely on it.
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

void sortptrasc(int64_t n, void **key);
void sortptrascquick(int64_t lo, int64_t hi, int depth, void **key);
void sortintasc(int64_t n, int32_t *key);
void sortintascquick(int64_t lo, int64_t hi, int depth, int32_t *key);
void sortintasci(int64_t n, int32_t *key, int32_t *p1);
void sortintasciquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1);
void sortintdesci(int64_t n, int32_t *key, int32_t *p1);
void sortintdesciquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1);
void sortintdescicut8(int64_t n, int32_t *key, int32_t *p1);
void sortintdescicut8quick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1);
void sortintascd(int64_t n, int32_t *key, double *p1);
void sortintascdquick(int64_t lo, int64_t hi, int depth, int32_t *key, double *p1);
void sortintascdd(int64_t n, int32_t *key, double *p1, double *p2);
void sortintascddquick(int64_t lo, int64_t hi, int depth, int32_t *key, double *p1, double *p2);
void sortintascl(int64_t n, int32_t *key, int64_t *p1);
void sortintasclquick(int64_t lo, int64_t hi, int depth, int32_t *key, int64_t *p1);
void sortintascp(int64_t n, int32_t *key, void **p1);
void sortintascpquick(int64_t lo, int64_t hi, int depth, int32_t *key, void **p1);
void sortintascid(int64_t n, int32_t *key, int32_t *p1, double *p2);
void sortintascidquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, double *p2);
void sortintdescip(int64_t n, int32_t *key, int32_t *p1, void **p2);
void sortintdescipquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, void **p2);
void sortintascil(int64_t n, int32_t *key, int32_t *p1, int64_t *p2);
void sortintascilquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int64_t *p2);
void sortintascpp(int64_t n, int32_t *key, void **p1, void **p2);
void sortintascppquick(int64_t lo, int64_t hi, int depth, int32_t *key, void **p1, void **p2);
void sortintdescii(int64_t n, int32_t *key, int32_t *p1, int32_t *p2);
void sortintdesciiquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2);
void sortintdesciicut8(int64_t n, int32_t *key, int32_t *p1, int32_t *p2);
void sortintdesciicut8quick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1,
                            int32_t *p2);
void sortintasciil(int64_t n, int32_t *key, int32_t *p1, int32_t *p2, int64_t *p3);
void sortintasciilquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2,
                        int64_t *p3);
void sortintascill(int64_t n, int32_t *key, int32_t *p1, int64_t *p2, int64_t *p3);
void sortintascillquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int64_t *p2,
                        int64_t *p3);
void sortintasciiip(int64_t n, int32_t *key, int32_t *p1, int32_t *p2, int32_t *p3, void **p4);
void sortintasciiipquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2,
                         int32_t *p3, void **p4);
void sortintascic(int64_t n, int32_t *key, int32_t *p1, char *p2);
void sortintascicquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, char *p2);
void sortintasciicd(int64_t n, int32_t *key, int32_t *p1, int32_t *p2, char *p3, double *p4);
void sortintasciicdquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2,
                         char *p3, double *p4);
void sortintasciiicd(int64_t n, int32_t *key, int32_t *p1, int32_t *p2, int32_t *p3, char *p4,
                     double *p5);
void sortintasciiicdquick(int64_t lo, int64_t hi, int depth, int32_t *key, int32_t *p1, int32_t *p2,
                          int32_t *p3, char *p4, double *p5);
void sortdbldesc(int64_t n, double *key);
void sortdbldescquick(int64_t lo, int64_t hi, int depth, double *key);
void sortdblasc(int64_t n, double *key);
void sortdblascquick(int64_t lo, int64_t hi, int depth, double *key);
void sortdbldesci(int64_t n, double *key, int32_t *p1);
void sortdbldesciquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1);
void sortdblascdi(int64_t n, double *key, double *p1, int32_t *p2);
void sortdblascdiquick(int64_t lo, int64_t hi, int depth, double *key, double *p1, int32_t *p2);
void sortdblascil(int64_t n, double *key, int32_t *p1, int64_t *p2);
void sortdblascilquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1, int64_t *p2);
void sortdbldescli(int64_t n, double *key, int64_t *p1, int32_t *p2);
void sortdbldescliquick(int64_t lo, int64_t hi, int depth, double *key, int64_t *p1, int32_t *p2);
void sortdblasci(int64_t n, double *key, int32_t *p1);
void sortdblasciquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1);
void sortdbldescii(int64_t n, double *key, int32_t *p1, int32_t *p2);
void sortdbldesciiquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1, int32_t *p2);
void sortdbldescic(int64_t n, double *key, int32_t *p1, char *p2);
void sortdbldescicquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1, char *p2);
void sortdblascdic(int64_t n, double *key, double *p1, int32_t *p2, char *p3);
void sortdblascdicquick(int64_t lo, int64_t hi, int depth, double *key, double *p1, int32_t *p2,
                        char *p3);
void sortdbldescpic(int64_t n, double *key, void **p1, int32_t *p2, char *p3);
void sortdbldescpicquick(int64_t lo, int64_t hi, int depth, double *key, void **p1, int32_t *p2,
                         char *p3);
void sortdblascd(int64_t n, double *key, double *p1);
void sortdblascdquick(int64_t lo, int64_t hi, int depth, double *key, double *p1);
void sortdbldescp(int64_t n, double *key, void **p1);
void sortdbldescpquick(int64_t lo, int64_t hi, int depth, double *key, void **p1);
void sortldblasc(int64_t n, long double *key);
void sortldblascquick(int64_t lo, int64_t hi, int depth, long double *key);
void sortldbldesci(int64_t n, long double *key, int32_t *p1);
void sortldbldesciquick(int64_t lo, int64_t hi, int depth, long double *key, int32_t *p1);
void sortlongdesci(int64_t n, int64_t *key, int32_t *p1);
void sortlongdesciquick(int64_t lo, int64_t hi, int depth, int64_t *key, int32_t *p1);
void sortlongasci(int64_t n, int64_t *key, int32_t *p1);
void sortlongasciquick(int64_t lo, int64_t hi, int depth, int64_t *key, int32_t *p1);
void sortlongascl(int64_t n, int64_t *key, int64_t *p1);
void sortlongasclquick(int64_t lo, int64_t hi, int depth, int64_t *key, int64_t *p1);
void sortpairasc(int64_t n, int32_t *first, int32_t *second);
void sortpairascquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second);
void sortpairascd(int64_t n, int32_t *first, int32_t *second, double *p1);
void sortpairascdquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second,
                       double *p1);
void sortpairasci(int64_t n, int32_t *first, int32_t *second, int32_t *p1);
void sortpairasciquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second,
                       int32_t *p1);
void sortpairdesci(int64_t n, int32_t *first, int32_t *second, int32_t *p1);
void sortpairdesciquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second,
                        int32_t *p1);
void sortpairasccd(int64_t n, int32_t *first, int32_t *second, char *p1, double *p2);
void sortpairasccdquick(int64_t lo, int64_t hi, int depth, int32_t *first, int32_t *second,
                        char *p1, double *p2);
void sortintchrasc(int64_t n, int32_t *key, char *bytes);
void sortintchrascquick(int64_t lo, int64_t hi, int depth, int32_t *key, char *bytes);
void sortabsdblasci(int64_t n, double *key, int32_t *p1);
void sortabsdblasciquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1);
void sortabsdbldesci(int64_t n, double *key, int32_t *p1);
void sortabsdbldesciquick(int64_t lo, int64_t hi, int depth, double *key, int32_t *p1);

void argsortintasc(int64_t n, const int32_t *keys, int32_t *index);
void argsortintascquick(int64_t lo, int64_t hi, int depth, const int32_t *keys, int32_t *index);
void argsortintascbuf(int64_t n, const int32_t *keys, int32_t *index, int32_t *scratch);
void argsortintdesc(int64_t n, const int32_t *keys, int32_t *index);
void argsortintdescquick(int64_t lo, int64_t hi, int depth, const int32_t *keys, int32_t *index);
void argsortintdescbuf(int64_t n, const int32_t *keys, int32_t *index, int32_t *scratch);
void argsortlongdesc(int64_t n, const int64_t *keys, int32_t *index);
void argsortlongdescquick(int64_t lo, int64_t hi, int depth, const int64_t *keys, int32_t *index);
void argsortlongdescbuf(int64_t n, const int64_t *keys, int32_t *index, int64_t *scratch);
void argsortlongasc(int64_t n, const int64_t *keys, int32_t *index);
void argsortlongascquick(int64_t lo, int64_t hi, int depth, const int64_t *keys, int32_t *index);
void argsortlongascbuf(int64_t n, const int64_t *keys, int32_t *index, int64_t *scratch);
void argsortlongascl(int64_t n, const int64_t *keys, int64_t *index);
void argsortlongasclquick(int64_t lo, int64_t hi, int depth, const int64_t *keys, int64_t *index);
void argsortlongasclbuf(int64_t n, const int64_t *keys, int64_t *index, int64_t *scratch);
void argsortdblasc(int64_t n, const double *keys, int32_t *index);
void argsortdblascquick(int64_t lo, int64_t hi, int depth, const double *keys, int32_t *index);
void argsortdblascbuf(int64_t n, const double *keys, int32_t *index, double *scratch);
void argsortdbldesc(int64_t n, const double *keys, int32_t *index);
void argsortdbldescquick(int64_t lo, int64_t hi, int depth, const double *keys, int32_t *index);
void argsortdbldescbuf(int64_t n, const double *keys, int32_t *index, double *scratch);
void argsortdblascl(int64_t n, const double *keys, int32_t *index, int64_t *extra);
void argsortdblasclquick(int64_t lo, int64_t hi, int depth, const double *keys, int32_t *index,
                         int64_t *extra);
void argsortdblasclbuf(int64_t n, const double *keys, int32_t *index, int64_t *extra,
                       double *scratch);
void argsortpairasc(int32_t n, const int32_t *first, const int32_t *second, int32_t *index);
void argsortpairascquick(int32_t lo, int32_t hi, int depth, const int32_t *first,
                         const int32_t *second, int32_t *index);
void argsortchrintasc(int32_t n, const char *bytes, const int32_t *ints, int32_t *index);
void argsortchrintascquick(int32_t lo, int32_t hi, int depth, const char *bytes,
                           const int32_t *ints, int32_t *index);
void argsortpairdescl(int64_t n, const int32_t *first, const int32_t *second, int64_t *index);
void argsortpairdesclquick(int64_t lo, int64_t hi, int depth, const int32_t *first,
                           const int32_t *second, int64_t *index);

// Gathers in place: data[j] = old data[perm[j]] for every j; perm must be a permutation of
// 0 .. n-1 and is left as it was (it is marked by complementing while the cycles are followed).
void permuteint(int32_t n, int32_t *data, int32_t *perm);
void permutelong(int32_t n, int64_t *data, int32_t *perm);
void permutechr(int32_t n, char *data, int32_t *perm);

}  // namespace zelvon
