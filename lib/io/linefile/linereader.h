// Reading lines of the auxiliary text files: the comment-skipping line reader and the number
// parser of the basis, scaling and norm files, the name table builder, and a raw line reader
// that tells embedded NUL bytes apart from line ends.
#pragma once

#include <cstdint>
#include <cstdio>

#include "env/envlife/envrec.h"

namespace zelvon {

inline constexpr int AUX_SHORTLINE = 2000;  // buffer of auxreadline: 1999 characters and a NUL

// Reads one physical line, or its first cap - 1 characters, into buf (NUL-terminated, the
// newline kept). Returns the number of bytes read (0 at end of input or on a read error);
// *hasnul is set when the piece held a NUL byte.
size_t auxrawline(FILE *file, char *buf, size_t cap, bool *hasnul);

// The next line that is not a comment ('*' in column 1) and holds at least two characters once
// trailing white space is cut; the counter counts every line read. NULL at end of input.
// buffer holds AUX_SHORTLINE bytes; longer lines arrive in pieces, each counted. A piece
// holding a NUL byte sets *hasnul (when given) and is returned as it stands.
char *auxreadline(FILE *file, char *buffer, uint64_t *lineno, bool *hasnul = nullptr);

// Converts one field: "0x" followed by hexadecimal digits is the exact bit pattern of a double,
// anything else decimal text. The value is always stored; 1 when the field is malformed (only
// judged for a zero result while ZELV_PAR_IOENFORCENUMERICINPUT is 1), else 0.
int auxparsenum(ZLVenv *env, const char *text, double *value);

// Name table over count names in bucket heads and an overflow array (see strtablookup). With
// a bucket count of 0 both are NULL. 0 or 10001 (nothing left allocated).
int strtabbuild(ZLVenv *env, int count, int buckets, int **overflowP, int **headsP,
                char *const *names);

}  // namespace zelvon
