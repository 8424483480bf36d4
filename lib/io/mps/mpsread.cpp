// The MPS parser: line reading, field splitting, the header and the core sections (ROWS,
// COLUMNS, RHS, RANGES, BOUNDS, SOS, quadratic sections, BILINEAR, PWLOBJ), dispatching the
// extension sections to their readers. Produces an mpsparsed record.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "env/params/params.h"
#include "io/io.h"
#include "io/mps/mpsparse.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"

namespace zelvon {

namespace {

// Reads an MPS text file in one forward pass and fills the mpsparsed record handed in by the
// caller. mpsread opens the file, ties an mpsreader to it and lets parser::run call the section
// methods in file order. A section method pulls lines through mpsreader::next and stops at the
// first line that does not begin with a blank; that line stays in rd.line, where run looks for the
// next keyword. Lines are split into fields first and by column positions when that reading does
// not fit, and names become indices through the reader's row and column tables. Those tables, the
// line counter and the warning counter are shared state, so rows and columns must run before a
// section that refers to them. Failures come back as nonzero codes, with the message already
// stored in the environment.
constexpr int kMaxWarnings = 25;
// Absolute tolerance within which finishq takes two mirrored entries of a full matrix as equal. It
// applies to the values after quad has doubled off-diagonal entries, so the numbers in the file
// may differ by about 5e-11.
constexpr double kSymTol = 1e-10;

bool isblanktab(char c) { return c == ' ' || c == '\t'; }

// Cuts before it folds case, and folds only a to z, so the result does not depend on the locale. A
// k beyond the end of s takes the whole string.
std::string upper(const std::string &s, size_t k) {
  std::string t = s.substr(0, k);
  for (char &c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return t;
}

// First token of a keyword line (up to the first blank or tab).
std::string keyword(const std::string &line) {
  size_t e = 0;
  while (e < line.size() && !isblanktab(line[e])) ++e;
  return line.substr(0, e);
}

// The token cut to k characters equals the keyword (k 0: the whole token).
bool iskey(const std::string &tok, const char *key, size_t k) {
  if (k == 0) return upper(tok, tok.size()) == key;
  // A longer token still matches here: "rhsvec" cut to 3 gives "RHS". The key must itself be
  // exactly k characters long, because the cut token is compared with the whole key.
  return upper(tok, k) == key;
}

// Text of columns [from, to] (1-based, to 0 = end of line) with outer blanks removed.
std::string fixedfield(const std::string &line, size_t from, size_t to) {
  if (line.size() < from) return std::string();
  // Turns 1-based inclusive columns into a half-open range of offsets: columns 5 to 12 become
  // offsets 4 up to, but not including, 12. A line that ends inside the field yields the part that
  // is there.
  size_t b = from - 1;
  size_t e = to == 0 ? line.size() : std::min(line.size(), to);
  while (b < e && isblanktab(line[b])) ++b;
  while (e > b && isblanktab(line[e - 1])) --e;
  return line.substr(b, e - b);
}

// Reads the number starting at 1-based column `from` up to where it ends; *endP (when given)
// receives the position after it.
bool fixednum(ZLVenv *env, const std::string &line, size_t from, double *v,
              size_t *endP = nullptr) {
  if (line.size() < from) return false;
  size_t b = from - 1;
  while (b < line.size() && isblanktab(line[b])) ++b;
  // The number runs to the next blank and not to a fixed last column, so a value written wider
  // than its field is still read whole.
  size_t e = b;
  while (e < line.size() && !isblanktab(line[e])) ++e;
  if (endP != nullptr) *endP = e;
  return mpsparsenum(env, line.substr(b, e - b), v);
}

}  // namespace

// ---- reader basics ----

bool mpsreader::next() {
  // Loops until a line is worth returning; comment lines and lines with almost nothing on them are
  // counted in lineno but not delivered. Reaching the end of the file within a line still delivers
  // that line, and eof is set only by the following call.
  for (;;) {
    line.clear();
    int c = getc_unlocked(file);
    if (c == EOF) {
      eof = true;
      return false;
    }
    ++lineno;
    while (c != EOF && c != '\n') {
      if (c == '\0') {
        logmsg(env, "Error: line %" PRIu64 " holds a NUL byte: not a text file\n", lineno);
        seterror(env, ZLV_ERROR_FILE_READ, 1,
                 "MPS reader: line %" PRIu64 " holds a NUL byte: not a text file", lineno);
        // toolong is set together with eof, so callers that look only at eof stop as well, while
        // readerr can tell this case apart and keep the message stored here instead of replacing
        // it with the one about ENDATA.
        toolong = true;
        eof = true;
        return false;
      }
      if (c == '\r') {
        // A carriage return that no line feed follows ends the line.
        const int after = getc_unlocked(file);
        // One character of look-ahead is pushed back, so a lone carriage return ends this line
        // without losing the first character of the next. Before a line feed the carriage return
        // is instead stored in the line and removed below with the other trailing white space.
        if (after != EOF) ungetc(after, file);
        if (after != '\n') break;
      }
      // Checked before the character is stored: 1999 characters fit, and a 2000th one ahead of the
      // line feed ends the read with an error.
      if (line.size() >= static_cast<size_t>(MPS_MAXLINE)) {
        logmsg(env, "Error: line %" PRIu64 " is longer than %d characters\n", lineno, MPS_MAXLINE);
        seterror(env, ZLV_ERROR_FILE_READ, 1,
                 "MPS reader: line %" PRIu64 " is longer than %d characters", lineno, MPS_MAXLINE);
        toolong = true;
        eof = true;
        return false;
      }
      line.push_back(static_cast<char>(c));
      c = getc_unlocked(file);
    }
    // An asterisk marks a comment only in the very first position; after a leading blank it is
    // ordinary data.
    if (!line.empty() && line[0] == '*') continue;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    // Callers may therefore index line[1] without a length check, as parser::sos does. A line that
    // holds a single character after trimming is skipped like an empty one.
    if (line.size() <= 1) continue;
    return true;
  }
}

// Gives -1 for an unknown name. The placeholder row of a file without an N row is never entered in
// the table, so row 0 cannot be found by name in that case.
int mpsreader::findrow(std::string_view name) const {
  auto it = rowtab.find(name);
  return it == rowtab.end() ? -1 : it->second;
}

// Builds the column table on the first lookup, from the names present in out->colname at that
// moment, and reuses it afterwards. The first lookup must therefore not come before the columns
// have been read, which is why the COLUMNS section is split with mpsrefs::rows.
int mpsreader::findcol(std::string_view name) {
  if (!coltabbuilt) {
    coltab.reserve(out->colname.size() * 14 / 10 + 1);
    for (int j = 0; j < static_cast<int>(out->colname.size()); ++j) {
      // emplace leaves an existing entry alone, which makes the first of two equal names the one
      // that references reach. The later column stays in the model under its own index.
      const auto placed = coltab.emplace(out->colname[j], j);
      if (!placed.second && warncount++ < 25) {
        logmsg(env,
               "Warning: column name %s given twice (columns %d and %d), references go to the "
               "first\n",
               out->colname[j].c_str(), placed.first->second, j);
      }
    }
    coltabbuilt = true;
  }
  auto it = coltab.find(name);
  return it == coltab.end() ? -1 : it->second;
}

int mpsreader::fail(const char *format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // The finished text goes through "%s" because it may contain a line of the file, whose percent
  // signs would otherwise be taken as format directives. Text beyond the buffer is cut by
  // vsnprintf.
  logmsg(env, "%s", buf);
  return failquiet();
}

// Quotes the current line and its number, so it has to be called before next() replaces them.
int mpsreader::failquiet() {
  seterror(env, ZLV_ERROR_FILE_READ, 1, "MPS read error at line %" PRIu64 ":\n%s", lineno,
           line.c_str());
  return ZLV_ERROR_FILE_READ;
}

int mpssplit(ZLVenv *env, const std::string &line, std::string f[6]) {
  int n = 0;
  size_t i = 0;
  bool cut = false;
  // A seventh field is neither stored nor counted, so a result of 6 means six or more. Entries of
  // f past the returned count keep whatever they held before the call.
  while (n < 6) {
    while (i < line.size() && isblanktab(line[i])) ++i;
    if (i >= line.size()) break;
    size_t b = i;
    while (i < line.size() && !isblanktab(line[i])) ++i;
    size_t len = i - b;
    if (len > static_cast<size_t>(MPS_MAXFIELD)) {
      len = MPS_MAXFIELD;
      cut = true;
    }
    f[n++].assign(line, b, len);
  }
  if (cut) logmsg(env, "Warning: MPS data field too long, cut field \"%s\"\n", line.c_str());
  // A line without fields counts as one field, so a result of 0 never occurs and f[0] is then left
  // untouched.
  return n == 0 ? 1 : n;
}

// Accepts a decimal number or, after 0x, the raw bits of a double in hexadecimal:
// 0x3FF0000000000000 gives 1.0. Infinite values pass, also those from overflow such as 1e999, and
// callers that need finite numbers test for it themselves. On failure *value is unchanged. The
// environment is not used, which is why bndname can pass null.
bool mpsparsenum(ZLVenv *, const std::string &text, double *value) {
  const char *s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  size_t len = std::strlen(s);
  while (len > 0 && isblanktab(s[len - 1])) --len;
  if (len == 0) return false;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    uint64_t bits = 0;
    size_t digits = 0;
    for (size_t k = 2; k < len; ++k) {
      const char c = s[k];
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return false;
      }
      // Sixteen hexadecimal digits fill the 64 bits; one more would shift the leading digit out.
      // Fewer digits are right-aligned, so missing ones count as leading zeros of the bit pattern.
      if (++digits > 16) return false;
      bits = (bits << 4) | static_cast<uint64_t>(d);
    }
    if (digits == 0) return false;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isnan(v)) return false;
    *value = v;
    return true;
  }
  // The whole field must be the number; a Fortran exponent letter D or d reads as E.
  char buf[MPS_MAXFIELD + 2];
  if (len > static_cast<size_t>(MPS_MAXFIELD)) return false;
  std::memcpy(buf, s, len);
  buf[len] = '\0';
  // The letter is replaced only between a digit or point and a digit or sign, so 1.5D3 becomes
  // 1.5e3, which is 1500, while other text with a d in it is left for strtod to refuse. A number
  // has one exponent, hence the stop after the first replacement.
  for (size_t k = 1; k + 1 < len; ++k) {
    const char c = buf[k];
    const char next = buf[k + 1];
    if ((c == 'D' || c == 'd') &&
        (std::isdigit(static_cast<unsigned char>(buf[k - 1])) || buf[k - 1] == '.') &&
        (std::isdigit(static_cast<unsigned char>(next)) || next == '+' || next == '-')) {
      buf[k] = 'e';
      break;
    }
  }
  char *end = nullptr;
  const double v = std::strtod(buf, &end);
  // A field that is only partly a number, such as 12abc, leaves end before the terminator and is
  // refused.
  if (end == buf || *end != '\0' || std::isnan(v)) return false;
  *value = v;
  return true;
}

namespace {

// The pairs of a fixed-format line: first name in columns 15-22, its number from column 25, and,
// on a line of at least 50 characters, the second name in columns 40-47 and its number from
// column 50. False when the line is too short, a name is empty or a number is unreadable.
bool fixedpairs(ZLVenv *env, const std::string &line, std::string names[2], double values[2],
                int *npairs) {
  if (line.size() < 25) return false;
  names[0] = fixedfield(line, 15, 22);
  // Holds the 0-based offset just after the first number. As fixedfield counts from 1, end + 1
  // names that same position in the test for left-over text below.
  size_t end = 0;
  if (names[0].empty() || !fixednum(env, line, 25, &values[0], &end)) return false;
  // A line too short for a second pair that still holds text after the first number names a
  // row or column without its value.
  if (line.size() < 50 && fixedfield(line, end + 1, 0).size() > 0) return false;
  *npairs = 1;
  // From 50 characters on, a second pair is mandatory: trailing text that reaches column 50
  // without a name in columns 40 to 47 and a number makes the whole line fail. names and values
  // may then already be partly overwritten, so callers with a reading to protect pass scratch
  // arrays.
  if (line.size() >= 50) {
    names[1] = fixedfield(line, 40, 47);
    if (names[1].empty() || !fixednum(env, line, 50, &values[1])) return false;
    *npairs = 2;
  }
  return true;
}

bool defined(mpsreader &rd, mpsrefs refs, const std::string &name) {
  return refs == mpsrefs::rows ? rd.findrow(name) >= 0 : rd.findcol(name) >= 0;
}

bool pairsdefined(mpsreader &rd, mpsrefs refs, const std::string names[2], int npairs) {
  for (int k = 0; k < npairs; ++k) {
    if (!defined(rd, refs, names[k])) return false;
  }
  return true;
}

// The same line by column positions, taken only when it names nothing undefined.
bool fixedcolfits(mpsreader &rd, mpsrefs refs, std::string *colname, std::string names[2],
                  double values[2], int *npairs) {
  // Works on local copies and writes to the caller's arguments only once all tests have passed,
  // because mpssplitcol still needs its free-form reading when this one does not fit.
  std::string col = fixedfield(rd.line, 5, 12), alt[2];
  double v[2] = {0.0, 0.0};
  int np = 0;
  if (col.empty() || !fixedpairs(rd.env, rd.line, alt, v, &np)) return false;
  // For mpsrefs::rows the first name is not checked, since a COLUMNS line may be the one that
  // introduces the column.
  if (refs == mpsrefs::cols && !defined(rd, refs, col)) return false;
  if (!pairsdefined(rd, refs, alt, np)) return false;
  *colname = col;
  for (int k = 0; k < np; ++k) {
    names[k] = alt[k];
    values[k] = v[k];
  }
  *npairs = np;
  return true;
}

}  // namespace

// Decides the form of a line by its number of fields: 3 or 5 for one or two pairs, 3 or 4 for
// marker lines, and column positions for the rest. Undefined names are no error here as long as
// the numbers can be read; the caller warns or fails on them.
int mpssplitcol(mpsreader &rd, mpsrefs refs, std::string *colname, std::string names[2],
                double values[2], int *npairs) {
  std::string f[6];
  const std::string &line = rd.line;
  const int n = mpssplit(rd.env, line, f);
  *npairs = 0;
  auto letter = [](const std::string &s) {
    return !s.empty() && std::isalpha(static_cast<unsigned char>(s[0]));
  };
  auto bad = [&]() {
    logmsg(rd.env, "1: Error at line %" PRIu64 ":\n%s\n", rd.lineno, line.c_str());
    rd.failquiet();
    return 1;
  };
  // A name alone gives success with no pairs. In COLUMNS this still creates the column, which then
  // has no entries.
  if (n == 1) {
    *colname = f[0];
    return 0;
  }
  bool isfree = false;
  bool numok = true;
  if (n == 3) {
    // The third field must not start with a letter to count as a value. The quote test keeps
    // marker lines out, because their third field starts with a quote and would pass the letter
    // test.
    if (!letter(f[2]) && (f[1].empty() || f[1][0] != '\'')) {
      *colname = f[0];
      names[0] = f[1];
      numok = mpsparsenum(rd.env, f[2], &values[0]);
      *npairs = 1;
      isfree = true;
    } else if (f[1].compare(0, 8, "'MARKER'") == 0) {
      // The marker word is handed back in names[0], and columns() decides what it means.
      names[0] = f[2];
      return -1;
    }
  } else if (n == 4) {
    if (f[0].size() >= 2 && f[0][0] == 'S' && (f[0][1] == '1' || f[0][1] == '2') &&
        f[2] == "'MARKER'" && f[3] == "'SOSORG'") {
      return f[0][1] == '1' ? -2 : -3;
    }
  } else if (n == 5) {
    if (!letter(f[2]) && !letter(f[4])) {
      *colname = f[0];
      names[0] = f[1];
      names[1] = f[3];
      numok = mpsparsenum(rd.env, f[2], &values[0]) && mpsparsenum(rd.env, f[4], &values[1]);
      *npairs = 2;
      isfree = true;
    }
  }
  if (isfree) {
    // Prefers the free reading when it names only known things, then the column positions, then
    // the free reading again with its undefined names. Take column "X 1" with row "2 B" and value
    // 5 at their fixed positions: the split gives X, 1, 2, B, 5, which reads as row 1 with 2 and
    // row B with 5. If those rows do not exist, the fixed reading is used.
    const bool known = numok && (refs == mpsrefs::rows || defined(rd, refs, *colname)) &&
                       pairsdefined(rd, refs, names, *npairs);
    if (known || fixedcolfits(rd, refs, colname, names, values, npairs)) return 0;
    return numok ? 0 : bad();
  }
  // Fixed format.
  *colname = fixedfield(line, 5, 12);
  if (colname->empty() || !fixedpairs(rd.env, line, names, values, npairs)) return bad();
  return 0;
}

// Same order of preference as mpssplitcol: free form with known names, column positions with known
// names, then free form with names the caller will report. A line with any other number of fields,
// for instance one without a set name, can only be read by column positions.
int mpssplitrhs(mpsreader &rd, int mode, std::string names[2], double values[2], int *npairs) {
  std::string f[6];
  const std::string &line = rd.line;
  const int n = mpssplit(rd.env, line, f);
  auto bad = [&]() {
    logmsg(rd.env, "2: Error at line %" PRIu64 ":\n%s\n", rd.lineno, line.c_str());
    rd.failquiet();
    return 1;
  };
  const int skip = mode == 3 ? 2 : 1;  // bound type and set name, or set name
  const mpsrefs refs = mode == 3 ? mpsrefs::cols : mpsrefs::rows;
  if (n == skip + 2 || n == skip + 4) {
    names[0] = f[skip];
    bool numok = mpsparsenum(rd.env, f[skip + 1], &values[0]);
    *npairs = 1;
    if (n == skip + 4) {
      names[1] = f[skip + 2];
      // The call stands before "&& numok" so that the second number is parsed even when the first
      // one failed.
      numok = mpsparsenum(rd.env, f[skip + 3], &values[1]) && numok;
      *npairs = 2;
    }
    if (numok && pairsdefined(rd, refs, names, *npairs)) return 0;
    // Scratch copies again, since the free reading in names and values must survive a fixed
    // reading that does not fit.
    std::string alt[2];
    double v[2] = {0.0, 0.0};
    int np = 0;
    if (fixedpairs(rd.env, line, alt, v, &np) && pairsdefined(rd, refs, alt, np)) {
      for (int k = 0; k < np; ++k) {
        names[k] = alt[k];
        values[k] = v[k];
      }
      *npairs = np;
      return 0;
    }
    return numok ? 0 : bad();
  }
  if (!fixedpairs(rd.env, line, names, values, npairs)) return bad();
  return 0;
}

namespace {

// The column of a value-less bound line: the third field of a 3-field line or of a 4-field line
// that is longer than 22 characters or whose fourth field is a number, else the text from column
// 15 to the end of the line. False when there is none.
bool bndname(ZLVenv *env, const std::string &line, std::string *name) {
  std::string f[6];
  const int n = mpssplit(env, line, f);
  double v;
  // With four fields the name is taken as the third only if the line is long or ends in a number;
  // otherwise the fourth field is treated as part of a name with a blank in it, and the text from
  // column 15 on is used.
  if (n == 3 || (n == 4 && (line.size() > 22 || mpsparsenum(nullptr, f[3], &v)))) {
    *name = f[2];
    return true;
  }
  if (line.size() < 16) return false;
  *name = fixedfield(line, 15, 0);
  return !name->empty();
}

// The line without what follows its last non-blank character among the first 23 characters.
std::string cutbndtail(const std::string &line) {
  size_t e = std::min<size_t>(line.size(), 23);
  while (e > 0 && isblanktab(line[e - 1])) --e;
  return line.substr(0, e);
}

// After this many lines read only thanks to the tail cut, every later line is cut first.
constexpr int kBndTailCuts = 11;

}  // namespace

// Tries up to three readings and keeps the first whose column exists: the line as it stands, the
// line cut after 23 characters, and columns 15 to 22. If none exists, the name from the first
// reading is returned with code 0 and bounds() warns about it.
int mpssplitbnd(mpsreader &rd, std::string *name) {
  // The counter lives in the reader and therefore lasts for the whole file. Once eleven lines were
  // understood only through the cut, the twelfth and later ones are cut before the first attempt.
  const std::string line = rd.bndtailcuts >= kBndTailCuts ? cutbndtail(rd.line) : rd.line;
  if (!bndname(rd.env, line, name)) {
    logmsg(rd.env, "3: Error at line %" PRIu64 ":\n%s\n", rd.lineno, rd.line.c_str());
    rd.failquiet();
    return 1;
  }
  if (rd.findcol(*name) >= 0) return 0;
  std::string alt;
  if (line.size() >= 24 && bndname(rd.env, cutbndtail(line), &alt) && rd.findcol(alt) >= 0) {
    ++rd.bndtailcuts;
    *name = alt;
    return 0;
  }
  // A fixed-format column name with inner blanks, broken apart by the split above.
  alt = fixedfield(line, 15, 22);
  if (!alt.empty() && rd.findcol(alt) >= 0) *name = alt;
  return 0;
}

// ---- the parser proper ----

namespace {

// State that outlives a single section: counts that limit or order later sections, the SOS group
// of each column, and the collected entries of the quadratic objective. rd.out must be set before
// construction, because p is bound to it.
struct parser {
  mpsreader &rd;
  mpsparsed &p;
  ZLVenv *env;
  double zero;
  int nconstr = 0;       // E, G, L rows
  bool extran = false;   // a second N row was ignored
  bool sosread = false;  // SOS constraints exist
  envvec<int> soscode;   // per column
  int nsosgroups = 0;
  // Quadratic sections.
  struct rawq {
    int i, j;
    double v;
  };
  envvec<rawq> objraw;
  int objkind = 0;  // keyword of the last objective section: 1 full, 2 triangle
  int nobjsects = 0;
  bool consect = false;
  int nqsects = 0;
  int emptywarns = 0;

  parser(mpsreader &r)
      : rd(r), p(*r.out), env(r.env), soscode(envchar(r.env)), objraw(envchar(r.env)) {
    zero = env->par[P_ZELV_PAR_ZERO].d;
  }

  // Uses the same counter as the other counted warnings, so one limit of 25 covers duplicate
  // names, undefined names and repeated entries together. The line number is always passed after
  // the name; a format that does not mention it ignores it.
  void warn(const char *format, const char *a, uint64_t line = 0) {
    if (rd.warncount++ >= kMaxWarnings) return;
    logmsg(env, format, a, line);
  }

  int enddata() {
    logmsg(env, "Error: line %" PRIu64 " not right or no ENDATA.\n", rd.lineno);
    seterror(env, ZLV_ERROR_FILE_READ, 1, "MPS reader: line %" PRIu64 " not right or no ENDATA",
             rd.lineno);
    return ZLV_ERROR_FILE_READ;
  }
  // Called after next() has returned false. It tells a read that stopped on a bad line, whose
  // message is already stored, from a plain end of file, for which the caller then reports the
  // missing ENDATA.
  int readerr() { return rd.toolong ? ZLV_ERROR_FILE_READ : 0; }
  envchar al() const { return envchar(env); }
  int lineerror() {
    return rd.fail("Error at line %" PRIu64 ":\n%s\n", rd.lineno, rd.line.c_str());
  }
  // A coefficient that is infinite (or overflows) has no meaning in a matrix.
  int infinite() {
    lineerror();
    logmsg(env, "  coefficient is not a finite number\n");
    return ZLV_ERROR_FILE_READ;
  }
  // A keyword line that fits no section at its place; names the section when it is one that
  // stands out of order.
  int misplaced(const std::string &kw);

  int header();
  int rows();
  int columns();
  int rhs(int mode);
  int bounds();
  int sos();
  int quad(int kind, int row);
  int bilinear(int row);
  int pwlobj();
  int finishq(envvec<rawq> &raw, int kind, mpsqsect *out);
  int run();
};

// Reached when run() cannot place a keyword. A known section gets a message with the expected
// order, anything else the general one. Names and cut widths in the table have to agree with the
// tests in run(), or a late section would be reported as an unknown line.
int parser::misplaced(const std::string &kw) {
  static const struct {
    const char *key;
    size_t width;
  } kSections[] = {{"RHS", 3},      {"RANGES", 6},   {"BOUNDS", 6},      {"SOS", 0},
                   {"SETS", 0},     {"QMATRIX", 0},  {"QUADOBJ", 0},     {"QSECTION", 8},
                   {"QCMATRIX", 8}, {"BILINEAR", 8}, {"INDICATORS", 10}, {"PWLOBJ", 6},
                   {"NLOBJ", 5},    {"NLCONS", 6},   {"GENCONS", 7},     {"SCENARIOS", 9}};
  for (const auto &sec : kSections) {
    if (!iskey(kw, sec.key, sec.width)) continue;
    logmsg(env, "Error: line %" PRIu64 " not right or no ENDATA.\n", rd.lineno);
    logmsg(env,
           "  the %s section stands after a section that must follow it (order: RHS, "
           "RANGES, BOUNDS, SOS, quadratic sections, BILINEAR, INDICATORS, PWLOBJ, NLOBJ, "
           "NLCONS, GENCONS, SCENARIOS)\n",
           sec.key);
    seterror(env, ZLV_ERROR_FILE_READ, 1,
             "MPS reader: line %" PRIu64 " not right or no ENDATA: the %s section is out of order",
             rd.lineno, sec.key);
    return ZLV_ERROR_FILE_READ;
  }
  return enddata();
}

// Returns 0 with the ROWS line current. NAME, OBJSENSE and OBJNAME may come in any order before
// it; any other line, also one that begins with a blank, is an error.
int parser::header() {
  bool any = false;
  bool sensegiven = false;
  for (;;) {
    if (!rd.next()) {
      if (rd.toolong) return ZLV_ERROR_FILE_READ;
      // lineno is still 0 only if not even one character could be read. A file of comments alone
      // has counted lines and gets the message about the missing row section.
      if (!any && rd.lineno == 0) {
        seterror(env, ZLV_ERROR_FILE_READ, 1, "Unable to read file");
        return ZLV_ERROR_FILE_READ;
      }
      logmsg(env, "Error: no row section.\n");
      seterror(env, ZLV_ERROR_FILE_READ, 1, "MPS reader: no row section");
      return ZLV_ERROR_FILE_READ;
    }
    any = true;
    if (rd.startsblank()) return lineerror();
    const std::string kw = keyword(rd.line);
    std::string f[6];
    if (iskey(kw, "ROWS", 0)) return 0;
    if (iskey(kw, "NAME", 0)) {
      int n = mpssplit(env, rd.line, f);
      p.modelname.assign(n >= 2 ? f[1] : std::string());
    } else if (iskey(kw, "OBJSENSE", 0)) {
      int n = mpssplit(env, rd.line, f);
      std::string s;
      if (n >= 2) {
        s = f[1];
      } else {
        // The sense may stand on the keyword line or on the next one, so both "OBJSENSE MAX" and a
        // separate line with MAXIMIZE work; only the first three letters are compared.
        if (!rd.next()) return rd.toolong ? ZLV_ERROR_FILE_READ : enddata();
        mpssplit(env, rd.line, f);
        s = f[0];
      }
      const std::string word = upper(s, 3);
      if (word != "MAX" && word != "MIN") {
        logmsg(env, "Error at line %" PRIu64 ": objective sense '%s' is neither MAX nor MIN\n",
               rd.lineno, s.c_str());
        seterror(env, ZLV_ERROR_FILE_READ, 1,
                 "MPS reader: objective sense '%s' at line %" PRIu64 " is neither MAX nor MIN",
                 s.c_str(), rd.lineno);
        return ZLV_ERROR_FILE_READ;
      }
      const int sense = word == "MAX" ? -1 : 1;
      if (sensegiven && sense != p.objsense) {
        logmsg(env, "Warning: OBJSENSE given again at line %" PRIu64 ", the last one counts\n",
               rd.lineno);
      }
      sensegiven = true;
      p.objsense = sense;
    } else if (iskey(kw, "OBJNAME", 0)) {
      // Consumes the line that holds the name, because the loop would otherwise meet its leading
      // blank and reject it.
      if (!rd.next()) return rd.toolong ? ZLV_ERROR_FILE_READ : enddata();
    } else {
      return lineerror();
    }
  }
}

int parser::rows() {
  struct rowent {
    envstr name;
    char sense;
    bool isobj;
    int prio;
    double w, at, rt;
  };
  // Objective rows and constraints are collected apart and joined at the end, so objective rows
  // get the lowest indices wherever they stand in the file.
  envvec<rowent> objs(al()), cons(al());
  bool lazyseen[4] = {false, false, false, false};
  int nfree = 0;
  for (;;) {
    if (!rd.next()) {
      if (rd.toolong) return ZLV_ERROR_FILE_READ;
      logmsg(env, "Error: no column section.\n");
      seterror(env, ZLV_ERROR_FILE_READ, 1, "MPS reader: no column section");
      return ZLV_ERROR_FILE_READ;
    }
    const std::string &l = rd.line;
    if (!rd.startsblank()) {
      const std::string kw = keyword(l);
      if (iskey(kw, "COLUMNS", 0)) break;
      if (iskey(kw, "LAZYCONS", 0)) {
        std::string f[6];
        int n = mpssplit(env, l, f);
        long lev = 1;
        if (n >= 2) {
          char *end = nullptr;
          lev = std::strtol(f[1].c_str(), &end, 10);
          if (*end != '\0' || lev < 0 || lev > 3) return lineerror();
          // Level 0 is stored as level 1, so "LAZYCONS 0" and "LAZYCONS 1" in one file count as
          // the same section given twice.
          if (lev == 0) lev = 1;
        }
        if (lazyseen[lev - 1]) {
          return rd.fail("Error at line %" PRIu64
                         " (second LAZYCONS section with same lazyness):\n %s\n",
                         rd.lineno, l.c_str());
        }
        lazyseen[lev - 1] = true;
        // Records how many constraints came before, which is the 0-based position of the section's
        // first constraint, objective rows not counted. If five constraints precede LAZYCONS 2,
        // lazy[1] becomes 5.
        p.lazy[lev - 1] = nconstr;
        continue;
      }
      if (iskey(kw, "USERCUTS", 0)) {
        if (lazyseen[3]) {
          return rd.fail("Error at line %" PRIu64 " (second USERCUTS section):\n %s\n", rd.lineno,
                         l.c_str());
        }
        lazyseen[3] = true;
        p.lazy[3] = nconstr;
        continue;
      }
      // A line that starts with a tab ends up here with an empty keyword, since startsblank
      // accepts only a blank.
      if (kw.empty() || (kw[0] != 'C' && kw[0] != 'c')) return lineerror();
      logmsg(env, "Error: no column section.\n");
      seterror(env, ZLV_ERROR_FILE_READ, 1, "MPS reader: no column section");
      return ZLV_ERROR_FILE_READ;
    }
    if (l.size() < 4) return lineerror();
    char type;
    size_t nb, ne;
    // The type letter is looked for in the second and third character first. On a line of at most
    // 13 characters all that follows is the name, so " E  MY ROW" defines "MY ROW". On longer
    // lines the name ends at the first blank or tab, which leaves room for the numbers of an N
    // row.
    if (l[1] != ' ' || l[2] != ' ') {
      type = l[1] != ' ' ? l[1] : l[2];
      nb = 3;
      while (nb < l.size() && isblanktab(l[nb])) ++nb;
      if (l.size() <= 13) {
        ne = l.size();
      } else {
        ne = nb;
        while (ne < l.size() && !isblanktab(l[ne])) ++ne;
      }
    } else {
      size_t t = 0;
      while (t < l.size() && isblanktab(l[t])) ++t;
      type = l[t];
      nb = t + 2;
      while (nb < l.size() && isblanktab(l[nb])) ++nb;
      ne = nb;
      while (ne < l.size() && !isblanktab(l[ne])) ++ne;
    }
    if (nb >= l.size()) return lineerror();
    std::string name = l.substr(nb, std::min<size_t>(ne - nb, MPS_MAXFIELD));
    const char ut = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    if (ut == 'N') {
      ++nfree;
      rowent r{envstr(name, al()), 'N', true, 0, 0, 0, 0};
      // Reads priority, weight, absolute and relative tolerance from what follows the name. If the
      // first N row has all four, the file is multi-objective and later N rows must have them too.
      // Otherwise later N rows are dropped.
      int got = std::sscanf(l.c_str() + ne, "%d %lf %lf %lf", &r.prio, &r.w, &r.at, &r.rt);
      if (nfree == 1) {
        p.multiobj = got == 4;
        objs.push_back(r);
      } else if (p.multiobj) {
        if (got != 4) {
          lineerror();
          logmsg(env,
                 "Missing priority, weight, absolute or relative tolerance in "
                 "multi-objective line\n");
          return ZLV_ERROR_FILE_READ;
        }
        objs.push_back(r);
      } else {
        if (nfree == 2) {
          logmsg(env, "Warning: more than one unconstrained row,\n");
          logmsg(env, "         using the first one as the objective.\n");
        }
        // Lets columns() pass over unknown row names in silence, because they may belong to the
        // dropped N rows.
        extran = true;
      }
      continue;
    }
    char s;
    if (ut == 'E') {
      s = '=';
    } else if (ut == 'G') {
      s = '>';
    } else if (ut == 'L') {
      s = '<';
    } else {
      return lineerror();
    }
    cons.push_back(rowent{envstr(name, al()), s, false, 0, 0, 0, 0});
    ++nconstr;
  }
  if (objs.empty()) {
    logmsg(env, "Warning: no linear objective.\n");
    p.nobj = 0;
    // Keeps index 0 reserved for the objective even though the file has none, so constraints start
    // at 1 and qsects can use row 0 for the objective alone.
    p.rowname.emplace_back(" ", al());
    p.sense.push_back('=');
  } else {
    p.nobj = static_cast<int>(objs.size());
    for (const rowent &r : objs) {
      p.rowname.push_back(r.name);
      p.sense.push_back('N');
      if (p.multiobj) {
        p.objprio.push_back(r.prio);
        p.objweight.push_back(r.w);
        p.objabstol.push_back(r.at);
        p.objreltol.push_back(r.rt);
      }
    }
  }
  for (rowent &r : cons) {
    p.rowname.push_back(std::move(r.name));
    p.sense.push_back(r.sense);
  }
  p.nrows = static_cast<int>(p.rowname.size());
  p.rhs.assign(p.nrows, 0.0);
  rd.ranged.assign(p.nrows, 0);
  rd.rowtab.reserve(p.nrows * 14 / 10 + 1);
  // Starts at 1 when row 0 is the placeholder, which keeps its name " " out of the table.
  for (int i = p.nobj == 0 ? 1 : 0; i < p.nrows; ++i) {
    const auto placed = rd.rowtab.emplace(p.rowname[i], i);
    if (!placed.second && rd.warncount++ < kMaxWarnings) {
      logmsg(env, "Warning: row name %s given twice (rows %d and %d), references go to the first\n",
             p.rowname[i].c_str(), placed.first->second - p.nobj, i - p.nobj);
    }
  }
  return 0;
}

int parser::columns() {
  // For each row, the last column that stored an entry in it. Comparing it with the current column
  // finds a duplicate without searching the column's entries.
  envvec<int> mark(p.nrows, -1, al());
  bool intmode = false;
  int sosmode = 0;  // 0 none, else the current group's code
  bool small = false;
  std::string prev;
  bool have = false;
  p.colbeg.clear();
  for (;;) {
    if (!rd.next()) return readerr() != 0 ? ZLV_ERROR_FILE_READ : enddata();
    if (!rd.startsblank()) break;
    std::string col, names[2];
    double values[2];
    int np = 0;
    int rc = mpssplitcol(rd, mpsrefs::rows, &col, names, values, &np);
    if (rc == 1) return ZLV_ERROR_FILE_READ;
    if (rc == -1) {
      if (names[0] == "'INTORG'") {
        if (intmode)
          logmsg(env, "Warning: marker INTORG at line %" PRIu64 " inside INTORG.\n", rd.lineno);
        intmode = true;
      } else if (names[0] == "'INTEND'") {
        if (!intmode)
          logmsg(env, "Warning: marker INTEND at line %" PRIu64 " without INTORG.\n", rd.lineno);
        intmode = false;
      } else if (names[0] == "'SOSEND'") {
        sosmode = 0;
      } else {
        logmsg(env, "Warning: marker at line %" PRIu64 " is wrong.\n", rd.lineno);
      }
      continue;
    }
    if (rc == -2 || rc == -3) {
      ++nsosgroups;
      // Combines group number and type in one nonzero code: group 1 of type 1 gives 2, group 2 of
      // type 2 gives 5. Neighbouring groups therefore never share a code, and run() gets the type
      // back as code % 2 + 1.
      sosmode = 2 * nsosgroups + (rc == -3 ? 1 : 0);
      continue;
    }
    // Only the previous name is compared, so the lines of a column must stand together. A name
    // that returns after another column opens a second column of that name, about which findcol
    // warns when it builds its table.
    if (!have || col != prev) {
      if (p.ncols >= 2000000000) {
        logmsg(env, "Warning: number of variables exceeds two billion\n");
        seterror(env, ZLV_ERROR_FILE_READ, 1,
                 "MPS reader: number of variables exceeds two billion");
        return ZLV_ERROR_FILE_READ;
      }
      // Clear the marks of the column just closed.
      for (int64_t k = p.colbeg.empty() ? 0 : p.colbeg.back();
           k < static_cast<int64_t>(p.rowind.size()); ++k) {
        mark[p.rowind[k]] = -1;
      }
      p.colbeg.push_back(static_cast<int64_t>(p.rowind.size()));
      p.colname.emplace_back(col, al());
      p.vtype.push_back(intmode ? 'I' : 'C');
      p.lb.push_back(0.0);
      // Columns between INTORG and INTEND start with the range 0 to 1. bounds() lifts the upper
      // limit when the first bound given is a lower one.
      p.ub.push_back(intmode ? 1.0 : rd.infinity);
      soscode.push_back(sosmode);
      ++p.ncols;
      prev = col;
      have = true;
    }
    for (int k = 0; k < np; ++k) {
      const int r = rd.findrow(names[k]);
      if (r < 0) {
        if (!extran) {
          if (rd.warncount++ < kMaxWarnings) {
            logmsg(env, "Warning: row name %s in column section at line %" PRIu64 " not defined.\n",
                   names[k].c_str(), rd.lineno);
          }
        }
        continue;
      }
      const double v = values[k];
      // mpsparsenum lets infinite values through, so they are stopped here before they enter the
      // matrix.
      if (!std::isfinite(v)) return infinite();
      if (v == 0.0) continue;
      // Values below the zero tolerance are dropped from constraints but kept in objective rows.
      // They are skipped before the mark is set, so a dropped value does not turn a later entry
      // for the same row into a duplicate.
      if (std::fabs(v) < zero && p.sense[r] != 'N') {
        small = true;
        continue;
      }
      if (mark[r] == p.ncols - 1) {
        if (rd.warncount++ < kMaxWarnings) {
          logmsg(env, "Warning: duplicate nonzeros for column %s and row %s.\n", col.c_str(),
                 names[k].c_str());
        }
        continue;
      }
      mark[r] = p.ncols - 1;
      p.rowind.push_back(r);
      p.val.push_back(v);
    }
  }
  // Closes the last column, giving ncols + 1 entries in colbeg. rhs() relies on this closing entry
  // as the start of a range column.
  p.colbeg.push_back(static_cast<int64_t>(p.rowind.size()));
  if (small) logmsg(env, "Warning: mps file contains small (< %g) coefficients, ignored\n", zero);
  return 0;
}

// mode 1 RHS, 2 RANGES.
int parser::rhs(int mode) {
  for (;;) {
    if (!rd.next()) return readerr() != 0 ? ZLV_ERROR_FILE_READ : enddata();
    if (!rd.startsblank()) return 0;
    std::string names[2];
    double values[2];
    int np = 0;
    if (mpssplitrhs(rd, mode, names, values, &np) != 0) return ZLV_ERROR_FILE_READ;
    for (int k = 0; k < np; ++k) {
      const int r = rd.findrow(names[k]);
      double v = values[k];
      if (mode == 1) {
        if (r < 0) {
          warn("Warning: row name %s in rhs section not defined.\n", names[k].c_str());
          continue;
        }
        // The array starts at 0, so a nonzero value shows that the row already has one; the first
        // nonzero value stays and later ones are reported.
        if (p.rhs[r] != 0.0) {
          warn("Warning: duplicate row %s in rhs section.\n", names[k].c_str());
          continue;
        }
        // Keeps infinite or huge right-hand sides finite, at most 1e100 in size.
        p.rhs[r] = std::clamp(v, -1e100, 1e100);
        continue;
      }
      if (r < 0) {
        warn("Warning: range row %s isn't defined in row section.\n", names[k].c_str());
        continue;
      }
      if (p.sense[r] == 'N') {
        warn("Warning: range row %s for objective isn't supported.\n", names[k].c_str());
        continue;
      }
      if (rd.ranged[r] != 0) {
        warn("Warning: duplicate range row %s.\n", names[k].c_str());
        continue;
      }
      // The sense turns into '=' below and can no longer show that a range was applied, so this
      // mark is what catches a second one.
      rd.ranged[r] = 1;
      const char s = p.sense[r];
      const double a = std::fabs(v);
      // A range becomes an equality with an extra column s between 0 and |v|. For '<' with
      // right-hand side 10 and range 4, the row plus s equals 10, which allows 6 to 10; for '>'
      // the coefficient is -1 and allows 10 to 14.
      double coef = s == '>' ? -1.0 : 1.0;
      // An equality with a positive range moves its right-hand side up: 10 with range 4 becomes
      // 14, and s from 0 to 4 allows 10 to 14. A negative range leaves 10 and allows 6 to 10. The
      // RHS section has to be applied before this shift.
      if (s == '=' && v > 0) p.rhs[r] = std::min(p.rhs[r] + v, 1e100);
      p.sense[r] = '=';
      p.colname.push_back("MPS_Rg" + p.rowname[r]);
      p.vtype.push_back('C');
      p.lb.push_back(0.0);
      p.ub.push_back(a);
      soscode.push_back(0);
      p.rowind.push_back(r);
      p.val.push_back(coef);
      // Appends only the end of the new column, as its start is the closing entry that was already
      // there.
      p.colbeg.push_back(static_cast<int64_t>(p.rowind.size()));
      ++p.ncols;
    }
  }
}

int parser::bounds() {
  // Per column, bit 1 says that a lower bound was given and bit 2 that an upper one was. They
  // catch repeated bounds and tell a default value from a given one.
  envvec<unsigned char> marks(p.ncols, 0, al());
  std::string setname;
  bool haveset = false, setwarned = false;
  const double inf = rd.infinity;
  for (;;) {
    if (!rd.next()) return readerr() != 0 ? ZLV_ERROR_FILE_READ : enddata();
    if (!rd.startsblank()) break;
    std::string f[6];
    mpssplit(env, rd.line, f);
    const std::string t = upper(f[0], f[0].size());
    static const char *const valued[] = {"UP", "LO", "FX", "LI", "UI", "SC", "SI"};
    static const char *const plain[] = {"FR", "MI", "PL", "BV"};
    bool hasval = false, known = false;
    for (const char *k : valued) hasval = hasval || t == k;
    for (const char *k : plain) known = known || t == k;
    if (!hasval && !known) return lineerror();
    std::string names[2];
    double values[2] = {0.0, 0.0};
    int np = 1;
    // An FX line with three fields has no value; the column is the third field and is fixed at the
    // 0 that values starts with.
    if (t == "FX" && mpssplit(env, rd.line, f) == 3) {
      names[0] = f[2];
    } else if (hasval) {
      if (mpssplitrhs(rd, 3, names, values, &np) != 0) return ZLV_ERROR_FILE_READ;
    } else {
      if (mpssplitbnd(rd, &names[0]) != 0) return ZLV_ERROR_FILE_READ;
    }
    // The set name is the second field of a line read by fields (the column then being the
    // third), else columns 5 to 12.
    const std::string set = names[0] == f[2] ? f[1] : fixedfield(rd.line, 5, 12);
    if (!haveset) {
      setname = set;
      haveset = true;
    } else if (setname != set && !setwarned) {
      logmsg(env,
             "Warning: found different names for bound vectors (%s and %s), names are "
             "ignored\n",
             setname.c_str(), set.c_str());
      setwarned = true;
    }
    for (int k = 0; k < np; ++k) {
      const int j = rd.findcol(names[k]);
      if (j < 0) {
        warn("Warning: column name %s in bound section not defined\n", names[k].c_str());
        continue;
      }
      const double v = values[k];
      // The bits this bound would set; if one of them is already set, the line is reported and
      // ignored. After UP, a LO is accepted because 2 & 1 is 0, but another UP is not. BV needs
      // nothing and is never a duplicate, yet it sets both bits, so a later bound of another type
      // is refused.
      const unsigned char need = (t == "FX" || t == "FR")                ? 3
                                 : (t == "LO" || t == "MI" || t == "LI") ? 1
                                 : t == "BV"                             ? 0
                                                                         : 2;
      if ((marks[j] & need) != 0) {
        warn("Warning: duplicate bounds for column %s.\n", names[k].c_str());
        continue;
      }
      const bool first = marks[j] == 0;
      char &vt = p.vtype[j];
      if (first) {
        p.lb[j] = 0.0;
        p.ub[j] = vt == 'I' ? 1.0 : inf;
      }
      if (t == "LI" || t == "UI") vt = 'I';
      if (t == "LO" || t == "LI") {
        p.lb[j] = v;
        // An integer column without bounds has the upper limit 1, which a lower bound of 2 would
        // contradict. The limit is lifted only if this is the column's first bound, so an upper
        // bound given earlier stays.
        if (first && vt == 'I') p.ub[j] = inf;
        marks[j] |= 1;
      } else if (t == "MI") {
        p.lb[j] = -inf;
        if (first && vt == 'I') p.ub[j] = inf;
        marks[j] |= 1;
      } else if (t == "UP" || t == "UI") {
        p.ub[j] = v;
        marks[j] |= 2;
      } else if (t == "PL") {
        p.ub[j] = inf;
        marks[j] |= 2;
      } else if (t == "FX") {
        p.lb[j] = p.ub[j] = v;
        marks[j] |= 3;
      } else if (t == "FR") {
        p.lb[j] = -inf;
        p.ub[j] = inf;
        marks[j] |= 3;
      } else if (t == "BV") {
        vt = 'B';
        // Earlier bounds are intersected with 0 to 1 instead of being replaced: 0 to 5 becomes 0
        // to 1, and a column fixed at 1 stays fixed. Bounds that miss that interval altogether are
        // an error.
        if (p.lb[j] > 1.0 || p.ub[j] < 0.0) {
          seterror(env, ZLV_ERROR_FILE_READ, 1,
                   "MPS reader: invalid bounds [%g, %g] for binary variable %s", p.lb[j], p.ub[j],
                   names[k].c_str());
          return ZLV_ERROR_FILE_READ;
        }
        p.lb[j] = std::max(p.lb[j], 0.0);
        p.ub[j] = std::min(p.ub[j], 1.0);
        marks[j] |= 3;
      } else if (t == "SC" || t == "SI") {
        // SI gives 'N' in any case, and SC does so when the column is already integer; otherwise
        // the type is 'S'. The value becomes the upper bound.
        vt = (t == "SI" || vt == 'I') ? 'N' : 'S';
        p.ub[j] = v;
        marks[j] |= 2;
      }
    }
  }
  for (int j = 0; j < p.ncols; ++j) {
    // A negative upper bound with no lower bound given would leave an empty range with the default
    // 0, so the lower bound opens to minus infinity: UP -5 alone gives minus infinity to -5. This
    // waits until the section ends because a LO line may follow the UP line.
    if ((marks[j] & 1) == 0 && p.lb[j] == 0.0 && p.ub[j] < 0.0) p.lb[j] = -inf;
  }
  return 0;
}

int parser::sos() {
  for (;;) {
    if (!rd.next()) return readerr() != 0 ? ZLV_ERROR_FILE_READ : enddata();
    if (!rd.startsblank()) return 0;
    const std::string &l = rd.line;
    // The second character alone tells a set header from a member, so a member whose name starts
    // with S must be indented further. A header with anything but 1 after the S is taken as type
    // 2.
    if (l[1] == 'S' || l[1] == 's') {
      p.sostype.push_back(l.size() > 2 && l[2] == '1' ? 1 : 2);
      p.sosbeg.push_back(static_cast<int>(p.sosind.size()));
      sosread = true;
      continue;
    }
    char a[512], b[512], c[512];
    // Three fields are read as something before the column, the column and its weight; two as
    // column and weight; one as a column of weight 0. The widths in the format leave room for the
    // terminator in the 512-byte buffers.
    int n = std::sscanf(l.c_str(), "%511s %511s %511s", a, b, c);
    const char *colname = n == 3 ? b : a;
    const char *wt = n == 3 ? c : n == 2 ? b : nullptr;
    double w = 0.0;
    if (wt != nullptr && std::sscanf(wt, "%le", &w) != 1) w = 0.0;
    const int j = rd.findcol(colname);
    if (j < 0 || std::isnan(w)) return lineerror();
    // Members that come before the first set header are checked for a known column but belong to
    // no set, so they are dropped.
    if (p.sostype.empty()) continue;
    p.sosind.push_back(j);
    p.soswt.push_back(w);
  }
}

// Normalises one section's raw entries; kind 1 full (both triangles), 2 triangle.
int parser::finishq(envvec<rawq> &raw, int kind, mpsqsect *out) {
  // The output is rebuilt from nothing, since quad() calls this again for the objective with all
  // entries gathered so far.
  out->qrow.clear();
  out->qcol.clear();
  out->qval.clear();
  if (kind == 1) {
    // Orientation: 0 for i <= j as given, 1 for the mirrored entry.
    envvec<std::tuple<int, int, int, double>> t(al());
    t.reserve(raw.size());
    for (const rawq &q : raw) {
      if (q.i <= q.j) {
        t.emplace_back(q.i, q.j, 0, q.v);
      } else {
        t.emplace_back(q.j, q.i, 1, q.v);
      }
    }
    // Brings both orientations of a pair next to each other, the entry given with i <= j ahead of
    // its mirror.
    std::sort(t.begin(), t.end());
    for (size_t k = 0; k < t.size();) {
      size_t e = k;
      while (e < t.size() && std::get<0>(t[e]) == std::get<0>(t[k]) &&
             std::get<1>(t[e]) == std::get<1>(t[k])) {
        ++e;
      }
      const int i = std::get<0>(t[k]), j = std::get<1>(t[k]);
      bool dup = false, asym = false;
      if (i == j) {
        dup = e - k > 1;
      } else {
        int up = 0, lo = 0;
        for (size_t m = k; m < e; ++m) (std::get<2>(t[m]) == 0 ? up : lo)++;
        dup = up > 1 || lo > 1;
        // The difference is evaluated only when there is exactly one entry of each orientation,
        // which guarantees that t[k + 1] belongs to this pair.
        asym = !dup && (up != 1 || lo != 1 ||
                        std::fabs(std::get<3>(t[k]) - std::get<3>(t[k + 1])) > kSymTol);
      }
      if (dup) {
        logmsg(env, "Error: duplicate quadratic elements\n");
        seterror(env, ZLV_ERROR_FILE_READ, 1, "Duplicate quadratic elements");
        return ZLV_ERROR_FILE_READ;
      }
      if (asym) {
        logmsg(env, "Error: qmatrix isn't symmetric\n");
        seterror(env, ZLV_ERROR_FILE_READ, 1, "Qmatrix isn't symmetric");
        return ZLV_ERROR_FILE_READ;
      }
      out->qrow.push_back(i);
      out->qcol.push_back(j);
      // One of the two mirrored entries is enough because quad() has doubled it: 3 for (x, y) and
      // 3 for (y, x) arrive as 6 and 6, and a single term 6 x*y stands for both.
      out->qval.push_back(std::get<3>(t[k]));
      k = e;
    }
    return 0;
  }
  envvec<std::tuple<int, int, double>> t(al());
  t.reserve(raw.size());
  for (const rawq &q : raw) t.emplace_back(std::min(q.i, q.j), std::max(q.i, q.j), q.v);
  // Compares indices only and keeps equal pairs in file order, so their sum is formed in that
  // order.
  std::stable_sort(t.begin(), t.end(), [](const auto &x, const auto &y) {
    return std::get<0>(x) != std::get<0>(y) ? std::get<0>(x) < std::get<0>(y)
                                            : std::get<1>(x) < std::get<1>(y);
  });
  for (size_t k = 0; k < t.size();) {
    size_t e = k;
    double s = 0.0;
    while (e < t.size() && std::get<0>(t[e]) == std::get<0>(t[k]) &&
           std::get<1>(t[e]) == std::get<1>(t[k])) {
      s += std::get<2>(t[e]);
      ++e;
    }
    // Entries of one pair are added, also when one was given as (x, y) and another as (y, x). A
    // sum of exactly 0 leaves no term.
    if (s != 0.0) {
      out->qrow.push_back(std::get<0>(t[k]));
      out->qcol.push_back(std::get<1>(t[k]));
      out->qval.push_back(s);
    }
    k = e;
  }
  return 0;
}

// kind: 1 QMATRIX, 2 QUADOBJ or QSECTION on the objective, 3 QSECTION row, 4 QCMATRIX row.
int parser::quad(int kind, int row) {
  const bool isobj = kind <= 2;
  // One section for each constraint and for each objective, with at least one allowed for the
  // objective.
  const int maxsects = nconstr + std::max(p.nobj, 1);
  if (nqsects >= maxsects) {
    logmsg(env, "Error: too many quadratic sections\n");
    return rd.failquiet();
  }
  if (isobj && consect) {
    logmsg(env,
           "Error: quadratic objective must be the first quadrartic part in the MPS "
           "format\n");
    return rd.failquiet();
  }
  if (!isobj && nobjsects >= 2) {
    logmsg(env, "Error: two or more quadratic objective sections\n");
    return rd.failquiet();
  }
  ++nqsects;
  // Saved because next() overwrites the line before the warning about an empty section is written.
  const std::string kwline = rd.line;
  const uint64_t kwlineno = rd.lineno;
  const double w = kind == 3 ? 0.5 : 1.0;
  envvec<rawq> raw(al());
  for (;;) {
    if (!rd.next()) return readerr() != 0 ? ZLV_ERROR_FILE_READ : enddata();
    if (!rd.startsblank()) break;
    std::string c1, names[2];
    double values[2];
    int np = 0;
    int rc = mpssplitcol(rd, mpsrefs::cols, &c1, names, values, &np);
    if (rc != 0) {
      if (rc == 1) return ZLV_ERROR_FILE_READ;
      return lineerror();
    }
    const int i = rd.findcol(c1);
    for (int k = 0; k < np; ++k) {
      const int j = rd.findcol(names[k]);
      if (i < 0 || j < 0) {
        lineerror();
        logmsg(env, "  variable name in the quadratic section not found\n");
        return ZLV_ERROR_FILE_READ;
      }
      if (!std::isfinite(values[k])) return infinite();
      if (values[k] == 0.0) continue;
      // Turns matrix entries into coefficients of terms with i <= j. A QSECTION for a row carries
      // the factor one half, so a diagonal 4 becomes 2 and an off-diagonal 3 stays 3. In a
      // QCMATRIX the diagonal 4 stays 4 and the off-diagonal 3 becomes 6.
      const double v = (i == j ? 1.0 : 2.0) * values[k] * w;
      raw.push_back(rawq{i, j, v});
    }
  }
  if (raw.empty() && emptywarns++ < kMaxWarnings) {
    logmsg(env, "Warning: Empty quadratic constraint section at line %" PRIu64 " after %s\n",
           kwlineno, kwline.c_str());
  }
  if (isobj) {
    ++nobjsects;
    // Entries of successive objective sections accumulate, and the result is computed again from
    // all of them. Two QUADOBJ sections with 2 and 3 for the same diagonal give one term of 5.
    objraw.insert(objraw.end(), raw.begin(), raw.end());
    if (p.qsects.empty() || p.qsects[0].row != 0) {
      p.qsects.insert(p.qsects.begin(), mpsqsect(env));
      p.qsects[0].row = 0;
    }
    return finishq(objraw, kind == 1 ? 1 : 2, &p.qsects[0]);
  }
  consect = true;
  mpsqsect s(env);
  s.row = row;
  int rc = finishq(raw, kind == 4 ? 1 : 2, &s);
  if (rc != 0) return rc;
  p.qsects.push_back(std::move(s));
  return 0;
}

// Reads one section that must hold exactly one line with one pair, and returns 0 with the next
// keyword line current. A second data line is an error, as is a section without any.
int parser::bilinear(int row) {
  int got = 0;
  for (;;) {
    if (!rd.next()) {
      if (readerr() != 0) return ZLV_ERROR_FILE_READ;
      // If the file ends before the term, control falls through to the message about the missing
      // term; with the term read, the missing ENDATA is reported.
      if (got == 1) return enddata();
    }
    if (rd.eof || !rd.startsblank()) {
      if (got != 1) {
        lineerror();
        logmsg(env, "  must specify exactly one quadratic term in the bilinear section\n");
        return ZLV_ERROR_FILE_READ;
      }
      return 0;
    }
    std::string c1, names[2];
    double values[2];
    int np = 0;
    int rc = mpssplitcol(rd, mpsrefs::cols, &c1, names, values, &np);
    if (rc == 1) return ZLV_ERROR_FILE_READ;
    if (rc != 0 || np != 1 || got != 0) {
      lineerror();
      logmsg(env, "  must specify exactly one quadratic term in the bilinear section\n");
      return ZLV_ERROR_FILE_READ;
    }
    const int i = rd.findcol(c1), j = rd.findcol(names[0]);
    if (i < 0 || j < 0) {
      lineerror();
      logmsg(env, "  variable name in the bilinear section not found\n");
      return ZLV_ERROR_FILE_READ;
    }
    if (p.bilins.size() >= static_cast<size_t>(p.nrows)) {
      return rd.fail("Error at line %" PRIu64 ": more BILINEAR sections than rows\n", rd.lineno);
    }
    p.bilins.push_back(mpsbilin{row, i, j, values[0]});
    got = 1;
  }
}

// Stores the points of all variables one after another and gives each variable a start and a
// count. That works only if a variable's points are consecutive: x, x, y gives starts 0 and 2 and
// counts 2 and 1, and a further x is refused.
int parser::pwlobj() {
  p.pwlbeg.assign(p.ncols, 0);
  p.pwlcnt.assign(p.ncols, 0);
  int last = -1;
  for (;;) {
    if (!rd.next()) return readerr() != 0 ? ZLV_ERROR_FILE_READ : enddata();
    if (!rd.startsblank()) return 0;
    char name[512];
    double x, y;
    if (std::sscanf(rd.line.c_str(), "%511s %le %le", name, &x, &y) != 3) {
      logmsg(env, "Error in the piecewise-linear objective section at line %" PRIu64 "\n",
             rd.lineno);
      seterror(env, ZLV_ERROR_FILE_READ, 1,
               "MPS reader: in the piecewise-linear objective section");
      return ZLV_ERROR_FILE_READ;
    }
    const int j = rd.findcol(name);
    if (j < 0) {
      logmsg(env, "Error the piecewise-linear objective section at line %" PRIu64 "\n", rd.lineno);
      seterror(env, ZLV_ERROR_FILE_READ, 1,
               "MPS reader: in the piecewise-linear objective section");
      return ZLV_ERROR_FILE_READ;
    }
    if (std::isnan(x) || std::isnan(y)) return lineerror();
    if (j != last) {
      if (p.pwlcnt[j] != 0) {
        logmsg(env, "Error: objective pieces are separated for a variable\n");
        seterror(env, ZLV_ERROR_FILE_READ, 1,
                 "MPS reader: objective pieces are separated for a variable");
        return ZLV_ERROR_FILE_READ;
      }
      p.pwlbeg[j] = static_cast<int>(p.pwlx.size());
      last = j;
    }
    p.pwlx.push_back(x);
    p.pwly.push_back(y);
    ++p.pwlcnt[j];
  }
}

int parser::run() {
  int rc = header();
  if (rc != 0) return rc;
  if ((rc = rows()) != 0) return rc;
  if ((rc = columns()) != 0) return rc;
  bool rhsseen = false;
  bool secondpass = false;
  // Each section raises the stage, and a section is accepted only while the stage has not passed
  // it, so sections may be left out but not moved. Quadratic and BILINEAR sections leave the stage
  // at their own number and can therefore repeat.
  int stage = 3;  // next section allowed, by the order table
  for (;;) {
    const std::string kw = keyword(rd.line);
    std::string f[6];
    if (stage <= 3 && iskey(kw, "RHS", 3)) {
      rhsseen = true;
      if ((rc = rhs(1)) != 0) return rc;
      stage = 4;
      continue;
    }
    if (stage <= 4 && iskey(kw, "RANGES", 6)) {
      if ((rc = rhs(2)) != 0) return rc;
      stage = 5;
      continue;
    }
    if (stage <= 5 && iskey(kw, "BOUNDS", 6)) {
      if ((rc = bounds()) != 0) return rc;
      stage = 6;
      continue;
    }
    if (stage <= 6 && (iskey(kw, "SOS", 0) || iskey(kw, "SETS", 0))) {
      if ((rc = sos()) != 0) return rc;
      stage = 7;
      continue;
    }
    if (stage <= 7) {
      int kind = 0, row = 0;
      if (iskey(kw, "QMATRIX", 0)) {
        kind = 1;
      } else if (iskey(kw, "QUADOBJ", 0)) {
        kind = 2;
      } else if (iskey(kw, "QSECTION", 8) || iskey(kw, "QCMATRIX", 8)) {
        const bool qc = iskey(kw, "QCMATRIX", 8);
        const int n = mpssplit(env, rd.line, f);
        if (n < 2 && !qc) {
          kind = 2;
        } else {
          row = n >= 2 ? rd.findrow(f[1]) : -1;
          // A QSECTION that names an objective row is treated like one without a name and goes to
          // row 0. A QCMATRIX never takes this path, so naming an objective row there is an error,
          // as is leaving the name out.
          if (!qc && row >= 0 && row < std::max(p.nobj, 1) && p.nobj > 0) {
            if (consect || nobjsects > 0) {
              logmsg(env,
                     "Error: quadratic objective must be the first quadrartic part in "
                     "the MPS format\n");
              return rd.failquiet();
            }
            kind = 2;
            row = 0;
          } else if (row < 0 || p.sense[row] == 'N' || (p.nobj == 0 && row == 0)) {
            logmsg(env, "Error: a quadratic constraint isn't defined in row section.\n");
            return rd.failquiet();
          } else {
            kind = qc ? 4 : 3;
          }
        }
      }
      if (kind != 0) {
        if ((rc = quad(kind, row)) != 0) return rc;
        stage = 7;
        continue;
      }
    }
    if (stage <= 8 && iskey(kw, "BILINEAR", 8)) {
      const int n = mpssplit(env, rd.line, f);
      const int row = n >= 2 ? rd.findrow(f[1]) : -1;
      if (row < 0 || p.sense[row] == 'N') {
        logmsg(env, "Error: a bilinear constraint isn't defined in row section.\n");
        return rd.failquiet();
      }
      if ((rc = bilinear(row)) != 0) return rc;
      stage = 8;
      continue;
    }
    if (stage <= 9 && iskey(kw, "INDICATORS", 10)) {
      if ((rc = mpsreadind(rd)) != 0) return rc;
      stage = 10;
      continue;
    }
    if (stage <= 10 && iskey(kw, "PWLOBJ", 6)) {
      if ((rc = pwlobj()) != 0) return rc;
      stage = 11;
      continue;
    }
    if (stage <= 11 && iskey(kw, "NLOBJ", 5)) {
      if ((rc = mpsreadnlobj(rd)) != 0) return rc;
      stage = 12;
      continue;
    }
    if (stage <= 12 && iskey(kw, "NLCONS", 6)) {
      if ((rc = mpsreadnlcons(rd)) != 0) return rc;
      stage = 13;
      continue;
    }
    if (stage <= 13 && iskey(kw, "GENCONS", 7)) {
      if ((rc = mpsreadgencons(rd)) != 0) return rc;
      stage = 14;
      continue;
    }
    if (stage <= 14 && iskey(kw, "SCENARIOS", 9)) {
      int count = 0;
      if (std::sscanf(rd.line.c_str(), "%*s %d", &count) != 1 || count <= 0) {
        logmsg(env, "Error reading number of scenarios at line %" PRIu64 "\n", rd.lineno);
        seterror(env, ZLV_ERROR_FILE_READ, 1, "MPS reader: failed to read number of scenarios");
        return ZLV_ERROR_FILE_READ;
      }
      if (p.multiobj) {
        logmsg(env, "Error scenario feature is incompatible with multi-objective feature\n");
        seterror(env, ZLV_ERROR_FILE_READ, 1,
                 "MPS reader: scenario feature is incompatible with multi-objective feature");
        return ZLV_ERROR_FILE_READ;
      }
      if ((rc = mpsreadscen(rd, count)) != 0) return rc;
      // The scenario reader stops on ENDATA.
    }
    if (rd.toolong) return ZLV_ERROR_FILE_READ;
    if (!rd.eof && iskey(keyword(rd.line), "ENDATA", 6)) break;
    // Allows a file whose SOS section comes before RHS: the order starts over once, and the same
    // keyword is tested again. The flag is needed because a keyword that fits nowhere would
    // otherwise send the loop round for ever.
    if (!rd.eof && !secondpass && sosread && !rhsseen) {
      secondpass = true;
      stage = 3;
      continue;
    }
    return rd.eof ? enddata() : misplaced(keyword(rd.line));
  }
  // SOS marker groups become sets, ahead of the SOS section's sets.
  envvec<int> mtype(al()), mbeg(al()), mind(al());
  envvec<double> mwt(al());
  // Each run of columns with the same code is one set, with weights 1, 2, 3 in column order. Codes
  // 0, 2, 2, 5 give a type 1 set of columns 1 and 2 and a type 2 set of column 3.
  for (int j = 0; j < p.ncols;) {
    if (soscode[j] == 0) {
      ++j;
      continue;
    }
    const int code = soscode[j];
    mtype.push_back(code % 2 + 1);
    mbeg.push_back(static_cast<int>(mind.size()));
    double w = 1.0;
    while (j < p.ncols && soscode[j] == code) {
      mind.push_back(j++);
      mwt.push_back(w);
      w += 1.0;
    }
  }
  if (!mtype.empty()) {
    // The members of the marker sets go in front, so the starts of the sets already stored move up
    // by their number. This must happen before the new starts are inserted, as those are right
    // already.
    for (int &b : p.sosbeg) b += static_cast<int>(mind.size());
    p.sostype.insert(p.sostype.begin(), mtype.begin(), mtype.end());
    p.sosbeg.insert(p.sosbeg.begin(), mbeg.begin(), mbeg.end());
    p.sosind.insert(p.sosind.begin(), mind.begin(), mind.end());
    p.soswt.insert(p.soswt.begin(), mwt.begin(), mwt.end());
  }
  // Written last, when all members are in place, so that each set ends where the next entry of
  // sosbeg points.
  p.sosbeg.push_back(static_cast<int>(p.sosind.size()));
  if (p.pwlcnt.empty()) {
    p.pwlbeg.assign(p.ncols, 0);
    p.pwlcnt.assign(p.ncols, 0);
  }
  return 0;
}

}  // namespace

int mpsread(ZLVenv *env, const char *path, double infinity, mpsparsed *out) {
  // A plain open first gives a clear message for a missing or unreadable path, before fileopen
  // chooses how to read it. On this failure and the next, *out has not been touched.
  FILE *probe = std::fopen(path, "rb");
  if (probe == nullptr) {
    logmsg(env, "Error: Unable to open file %s\n", path);
    seterror(env, ZLV_ERROR_FILE_READ, 1, "Unable to open file %s", path);
    return ZLV_ERROR_FILE_READ;
  }
  std::fclose(probe);
  char msg[FILE_MSGBUFLEN] = "";
  int kind = 0;
  FILE *file = fileopen(path, "r", &kind, msg);
  if (file == nullptr) {
    if (msg[0] != '\0') {
      logmsg(env, "Error: %s\n", msg);
      seterror(env, ZLV_ERROR_FILE_READ, 1, "%s", msg);
    } else {
      logmsg(env, "Error: Unable to open file %s\n", path);
      seterror(env, ZLV_ERROR_FILE_READ, 1, "Unable to open file %s", path);
    }
    return ZLV_ERROR_FILE_READ;
  }
  mpsreader rd(env);
  rd.file = file;
  rd.kind = kind;
  rd.infinity = infinity;
  rd.out = out;
  int rc;
  try {
    *out = mpsparsed(env);
    parser ps(rd);
    rc = ps.run();
  } catch (const std::bad_alloc &) {
    logmsg(env, "Error: out of memory.\n");
    iooutofmemory(env, "Out of memory in MPS reader");
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  // After ENDATA the rest of a pipe is read, so that a decompression program ends by itself and
  // its failure (a damaged or cut file) is its own, reported in its words.
  char progmsg[FILE_MSGBUFLEN];
  const int closerc = fileclosemsg(file, kind, rc == 0, progmsg);
  // The result of closing counts only after a successful parse; otherwise the parse error, already
  // stored, remains the one reported.
  if (rc == 0 && closerc != 0) {
    if (progmsg[0] != '\0') {
      logmsg(env, "Error: %s\n", progmsg);
      seterror(env, ZLV_ERROR_FILE_READ, 1, "Unable to read file %s: %s", path, progmsg);
    } else {
      logmsg(env, "Error: unable to read file %s to its end\n", path);
      seterror(env, ZLV_ERROR_FILE_READ, 1, "Unable to read file %s to its end", path);
    }
    rc = ZLV_ERROR_FILE_READ;
  }
  // After a failed read the caller gets an empty record instead of a partly filled one.
  if (rc != 0) *out = mpsparsed(env);
  return rc;
}

}  // namespace zelvon
