// Section keywords, number text and writable names of the LP format.
#include "io/lpfile/lpformat.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/nametab.h"

namespace zelvon {

// 0-5 objective, 6-10 constraints, 11-14 lazy constraints (levels 1, 1, 2, 3), 15 user cuts,
// 16 cones, 17-18 bounds, 19-21 binaries, 22-26 general integers, 27-29 semi-continuous,
// 30 SOS, 31 piecewise-linear objective, 32-35 general constraints, 36 scenario,
// 37 nonlinear objective, 38-39 nonlinear constraints, 40 end.
const char *const SEPARATORS[LPF_NUMKEYWORDS] = {"minimize",
                                                 "minimum",
                                                 "min",
                                                 "maximize",
                                                 "maximum",
                                                 "max",
                                                 "subject to",
                                                 "such that",
                                                 "st",
                                                 "s.t.",
                                                 "st.",
                                                 "lazy constraints",
                                                 "lazy constraints 1",
                                                 "lazy constraints 2",
                                                 "lazy constraints 3",
                                                 "user cuts",
                                                 "cones",
                                                 "bounds",
                                                 "bound",
                                                 "binary",
                                                 "binaries",
                                                 "bin",
                                                 "general",
                                                 "generals",
                                                 "gen",
                                                 "integer",
                                                 "integers",
                                                 "semi-continuous",
                                                 "semis",
                                                 "semi",
                                                 "sos",
                                                 "pwlobj",
                                                 "general constraints",
                                                 "general constraint",
                                                 "gencons",
                                                 "g.c.",
                                                 "scenario",
                                                 "nonlinear objective",
                                                 "nonlinear constraints",
                                                 "nonlinear constraint",
                                                 "end"};

// The value stored with each word is its index k, so the order of SEPARATORS carries meaning:
// keyword() in the reader picks the section from index ranges, such as 6 to 10 for constraints. A
// word added in the middle shifts the ranges behind it. The loop stops at the first failure and
// leaves the words entered so far in the table.
int lpfkeywords(ZLVenv *env, nametab *table) {
  for (int k = 0; k < LPF_NUMKEYWORDS; ++k) {
    int rc = nametabadd(env, table, SEPARATORS[k], k);
    if (rc != 0) return rc;
  }
  return 0;
}

// SEPARATORS is lower case throughout, so lowering the token is enough for the lookup: "Subject
// To" becomes "subject to" and gives 6.
int lpfkeywordindex(const nametab *table, const char *token) {
  char lower[LPF_MAXTOKEN + 2];
  size_t n = std::strlen(token);
  // The limit also keeps the copy inside lower. The longest keyword, "nonlinear constraints", has
  // 21 characters; a keyword of more than 24 would need a higher limit here.
  if (n > 24) return -1;  // longer than every keyword
  for (size_t i = 0; i <= n; ++i) {
    char c = token[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return nametabfind(table, lower);
}

// Turns "1.2345678900000000e+07" into "1.23456789e+07". The exponent and its NUL move left over
// the zeros, and since the two ranges can overlap this has to be memmove. Text without an 'e'
// stays as it is.
static void trimexponentzeros(char *text) {
  char *e = std::strchr(text, 'e');
  if (e == nullptr) return;
  char *z = e;
  while (z > text && z[-1] == '0') --z;
  if (z != e) std::memmove(z, e, std::strlen(e) + 1);
}

// Tries the short %g text first and keeps it when it reads back close enough to x, so 0.5 stays
// "0.5". 1234.5678, which %g cuts to "1234.57", goes on to a longer form.
void lpfnumtext(char *buffer, int isvalue, double x) {
  char text[128];
  std::snprintf(text, sizeof(text), "%g", x);
  double back = std::strtod(text, nullptr);
  double diff = std::fabs(back - x);
  // For an infinite or NaN x, diff is NaN and both negated comparisons hold; the isfinite test is
  // then what keeps the %g text, such as "inf".
  if (!(diff < 1e-10) && !(diff / (1.0 + std::fabs(x)) < 1e-15) && std::isfinite(x)) {
    double ax = std::fabs(x);
    if (ax >= 1e6 || ax < 0.001) {
      // 17 significant digits are enough to tell any two doubles apart.
      std::snprintf(text, sizeof(text), "%.16e", x);
      trimexponentzeros(text);
    } else {
      // For 1234.5678, log10 of 12345.678 is 4.09, so t is 4, the digits before the point, and 12
      // decimals follow. The text "1234.567800000000" is then trimmed to "1234.5678".
      int t = static_cast<int>(std::log(10.0 * ax) / std::log(10.0));
      int decimals = 16 - t;
      if (decimals < 0) decimals = 0;
      std::snprintf(text, sizeof(text), "%.*f", decimals, x);
      // Zeros are cut only behind a point, where they do not change the value.
      if (std::strchr(text, '.') != nullptr) {
        size_t n = std::strlen(text);
        while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
        if (n > 0 && text[n - 1] == '.') text[--n] = '\0';
      }
    }
  }
  // The special cases look at the value of the text, not at x: 1.0000000000001 prints as "1" and
  // is treated as 1, and "-0" becomes "0".
  double value = std::strtod(text, nullptr);
  if (value == 1.0) {
    std::strcpy(buffer, isvalue ? "1" : "");
  } else if (value == -1.0) {
    std::strcpy(buffer, isvalue ? "-1" : "-");
  } else if (value == 0.0) {
    std::strcpy(buffer, "0");
  } else {
    std::snprintf(buffer, 101, "%s", text);
  }
}

const char *const lpfopnames[LPF_NUMOPCODES] = {
    "CONSTANT", "VARIABLE", "PLUS",  "MINUS",    "MULTIPLY", "DIVIDE", "UMINUS",
    "SQUARE",   "SQRT",     "SIN",   "COS",      "TAN",      "POW",    "EXP",
    "LOG",      "LOG2",     "LOG10", "LOGISTIC", "TANH",     "SIGNPOW"};

// The opcode is the position in lpfopnames, so reordering that list renumbers the operators. Case
// counts: "SIN" gives 9, "sin" gives -1.
int lpfopcodebyname(const char *name) {
  for (int k = 0; k < LPF_NUMOPCODES; ++k) {
    if (std::strcmp(name, lpfopnames[k]) == 0) return k;
  }
  return -1;
}

static const char *const kGcWords[LPF_NUMGCWORDS] = {
    "MAX",  "MIN", "ABS",  "AND", "OR",  "NORM", "NL",  "INDICATOR", "PWL",  "POLY",   "EXP",
    "EXPA", "LOG", "LOGA", "POW", "SIN", "COS",  "TAN", "LOGISTIC",  "TANH", "SIGNPOW"};

// A kind out of range gives an empty string rather than null, so the result can be printed
// directly.
const char *lpfgcword(int kind) { return kind >= 0 && kind < LPF_NUMGCWORDS ? kGcWords[kind] : ""; }

int lpfgctypebyname(const char *name) {
  for (int k = 0; k < LPF_NUMGCWORDS; ++k) {
    if (std::strcmp(name, kGcWords[k]) == 0) return k;
  }
  return -1;
}

// Looks only at the start of the text, so "2x" and "-.5y" count as well; lpfnumber tests the whole
// text.
int lpfisnumber(const char *text) {
  const char *p = text;
  if (*p == '+' || *p == '-') ++p;
  if (std::isdigit(static_cast<unsigned char>(*p))) return 1;
  return *p == '.' && std::isdigit(static_cast<unsigned char>(p[1]));
}

int lpfnumber(const char *text, double *value) {
  const char *p = text;
  if (*p == '+' || *p == '-') ++p;
  // strtod would read "0x10" as 16, so the hexadecimal prefix is refused before the call, behind a
  // sign too.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  // The first test refuses "" and "abc", the second "3x". On failure the caller's value is left
  // untouched.
  if (end == text || *end != '\0' || std::isnan(v)) return 0;
  *value = v;
  return 1;
}

int lpfnamewritable(const char *name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > static_cast<size_t>(LPF_MAXTOKEN)) return 0;
  for (size_t i = 0; i < n; ++i) {
    // As unsigned values, the bytes of UTF-8 letters lie above 127 and pass; as signed ones they
    // could compare below the blank and be refused.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c <= ' ' || c == ':' || c == '\\' || c == '^' || c == 127) return 0;
  }
  return 1;
}

}  // namespace zelvon
