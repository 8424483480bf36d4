// Rules of the LP file format shared by its reader and writer: the section keywords, the text
// of numbers, and which names a file can hold.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct nametab;

// The section keywords in table order (see lpformat.cpp for the sections they open).
inline constexpr int LPF_NUMKEYWORDS = 41;
extern const char *const SEPARATORS[LPF_NUMKEYWORDS];

// Longest token the reader accepts.
inline constexpr int LPF_MAXTOKEN = 255;

// Enters every keyword into table, mapped to its index. 0 or the error of nametabadd.
int lpfkeywords(ZLVenv *env, nametab *table);
// Index of the token in SEPARATORS (letters compared without regard to case), -1 when none.
int lpfkeywordindex(const nametab *table, const char *token);

// The text of a number in buffer (at least 101 bytes). isvalue 1 for right-hand sides, bounds,
// weights and other values; 0 for coefficients, where 1 gives "" and -1 gives "-".
void lpfnumtext(char *buffer, int isvalue, double x);

// Expression operator names by opcode (CONSTANT 0 to SIGNPOW 19); lookup by exact name, -1 when
// none.
inline constexpr int LPF_NUMOPCODES = 20;
extern const char *const lpfopnames[LPF_NUMOPCODES];
int lpfopcodebyname(const char *name);

// General-constraint kind words: the 19 kinds of the store, then TANH 19 and SIGNPOW 20; lookup
// by exact name, -1 when none.
inline constexpr int LPF_NUMGCWORDS = 21;
const char *lpfgcword(int kind);
int lpfgctypebyname(const char *name);

// 1 when the text begins with a number: an optional sign and a digit, or a point and a digit.
int lpfisnumber(const char *text);
// 1 when the whole text is a decimal number (an optional sign, digits with an optional point and
// exponent, or the words inf and infinity), with its value; hexadecimal and NaN texts are not.
int lpfnumber(const char *text, double *value);

// 1 when a name can be written as one token that the reader gives back unchanged.
int lpfnamewritable(const char *name);

}  // namespace zelvon
