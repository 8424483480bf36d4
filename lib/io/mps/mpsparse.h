// One parsed MPS file: the flat arrays the model builder needs, filled by the parser (core
// sections) and the extension-section readers, and the line reader they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "env/envlife/envrec.h"
#include "runtime/memory.h"

namespace zelvon {

// Longest physical line the reader accepts (characters, without the line feed).
inline constexpr int MPS_MAXLINE = 1999;
// Longest field or name (characters).
inline constexpr int MPS_MAXFIELD = 499;
// Lazy start of a level that the file does not open.
inline constexpr int MPS_NOLAZY = 2000000000;

// Containers that grow with the model allocate through the environment's counters.
template <class T>
using envvec = std::vector<T, envallocator<T>>;
using envstr = std::basic_string<char, std::char_traits<char>, envallocator<char>>;
using envchar = envallocator<char>;  // converts to the allocator of any envvec or envstr

struct envstrhash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Name -> index, looked up with any string type.
using envnamemap = std::unordered_map<envstr, int, envstrhash, std::equal_to<>,
                                      envallocator<std::pair<const envstr, int>>>;

// One quadratic section after normalisation: terms with qrow <= qcol.
struct mpsqsect {
  explicit mpsqsect(ZLVenv *e) : qrow(envchar(e)), qcol(envchar(e)), qval(envchar(e)) {}
  int row = 0;  // parsed row; 0 is the objective
  envvec<int> qrow, qcol;
  envvec<double> qval;
};

struct mpsbilin {
  int row, col1, col2;
  double val;
};

// A general constraint of GENCONS; the layout of ints and dbls follows its kind.
struct mpsgencon {
  explicit mpsgencon(ZLVenv *e) : name(envchar(e)), ints(envchar(e)), dbls(envchar(e)) {}
  int kind = 0;
  envstr name;
  double value = 0;  // MAX/MIN constant, NORM type, 1e30 otherwise
  envvec<int> ints;
  envvec<double> dbls;
};

// A nonlinear expression in node order.
struct mpsnlexpr {
  explicit mpsnlexpr(ZLVenv *e) : opcode(envchar(e)), parent(envchar(e)), data(envchar(e)) {}
  envvec<int> opcode, parent;
  envvec<double> data;
};

struct mpsnlcon {
  explicit mpsnlcon(ZLVenv *e) : name(envchar(e)), expr(e) {}
  envstr name;
  char sense = 0;
  double rhs = 0;
  mpsnlexpr expr;
};

struct mpsscenario {
  explicit mpsscenario(ZLVenv *e)
      : name(envchar(e)), objind(envchar(e)), rhsind(envchar(e)), lbind(envchar(e)),
        ubind(envchar(e)), objval(envchar(e)), rhsval(envchar(e)), lbval(envchar(e)),
        ubval(envchar(e)) {}
  envstr name;
  envvec<int> objind, rhsind, lbind, ubind;
  envvec<double> objval, rhsval, lbval, ubval;
};

struct mpsparsed {
  explicit mpsparsed(ZLVenv *e)
      : colbeg(envchar(e)), rowind(envchar(e)), val(envchar(e)), rhs(envchar(e)),
        sense(envchar(e)), lb(envchar(e)), ub(envchar(e)), vtype(envchar(e)),
        rowname(envchar(e)), colname(envchar(e)), modelname(envchar(e)), sostype(envchar(e)),
        sosbeg(envchar(e)), sosind(envchar(e)), soswt(envchar(e)), qsects(envchar(e)),
        bilins(envchar(e)), pwlbeg(envchar(e)), pwlcnt(envchar(e)), pwlx(envchar(e)),
        pwly(envchar(e)), objprio(envchar(e)), objweight(envchar(e)), objabstol(envchar(e)),
        objreltol(envchar(e)), indrow(envchar(e)), indcol(envchar(e)), indval(envchar(e)),
        nlobj(e), nlcons(envchar(e)), gencons(envchar(e)), scens(envchar(e)) {}
  int objsense = 1;
  int nrows = 0;  // objective rows first
  int nobj = 0;   // 0 when the file has no N row (row 0 is then a placeholder)
  int ncols = 0;  // range columns last
  envvec<int64_t> colbeg;
  envvec<int> rowind;
  envvec<double> val;
  envvec<double> rhs;
  envvec<char> sense;  // '<', '>', '=', 'N'
  envvec<double> lb, ub;
  envvec<char> vtype;
  envvec<envstr> rowname, colname;
  envstr modelname;
  envvec<int> sostype, sosbeg, sosind;  // sosbeg has nsos + 1 entries
  envvec<double> soswt;
  envvec<mpsqsect> qsects;  // the objective's section (row 0) first when present
  envvec<mpsbilin> bilins;
  envvec<int> pwlbeg, pwlcnt;  // per column
  envvec<double> pwlx, pwly;
  int lazy[4] = {MPS_NOLAZY, MPS_NOLAZY, MPS_NOLAZY, MPS_NOLAZY};  // LAZYCONS 1..3, USERCUTS
  bool multiobj = false;
  envvec<int> objprio;
  envvec<double> objweight, objabstol, objreltol;
  // INDICATORS
  envvec<int> indrow, indcol;
  envvec<char> indval;
  // NLOBJ, NLCONS
  bool hasnlobj = false;
  mpsnlexpr nlobj;
  envvec<mpsnlcon> nlcons;
  // GENCONS
  envvec<mpsgencon> gencons;
  // SCENARIOS
  envvec<mpsscenario> scens;
};

// The line reader and name tables shared by the parser and the section readers.
struct mpsreader {
  ZLVenv *env;
  FILE *file = nullptr;
  int kind = 0;
  uint64_t lineno = 0;
  std::string line;  // current line, trailing white space removed
  bool eof = false;
  bool toolong = false;  // the last read stopped at an over-long line or a NUL byte (reported)
  double infinity = 1e30;
  int warncount = 0;
  int bndtailcuts = 0;  // value-less bound lines whose column was found only after the tail cut
  explicit mpsreader(ZLVenv *e)
      : env(e), rowtab(envchar(e)), coltab(envchar(e)), ranged(envchar(e)) {}
  envnamemap rowtab;  // first occurrence wins
  envnamemap coltab;
  bool coltabbuilt = false;
  envvec<char> ranged;  // per row: a RANGES entry was applied
  mpsparsed *out = nullptr;

  // Reads the next significant line into `line`; false at the end of the file or after an
  // over-long line or a NUL byte (toolong set, error reported). A carriage return that no line
  // feed follows ends a line.
  bool next();
  bool startsblank() const { return !line.empty() && line[0] == ' '; }
  int findrow(std::string_view name) const;
  int findcol(std::string_view name);
  // Logs the formatted message and sets the standard read error of the current line.
  int fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // Sets the standard read error without logging.
  int failquiet();
};

// Splits into at most six blank- or tab-separated fields of at most MPS_MAXFIELD characters;
// returns the number found.
int mpssplit(ZLVenv *env, const std::string &line, std::string f[6]);
// Reads a number field; false when the text is no number or is NaN.
bool mpsparsenum(ZLVenv *env, const std::string &text, double *value);

// Reads path into out. 0, 10001, 10012, 10024 or a section reader's code; on failure the
// environment holds the message.
int mpsread(ZLVenv *env, const char *path, double infinity, mpsparsed *out);

// Extension-section readers (mpsext.cpp); each starts on the keyword line and leaves the line
// that ended its section in the reader.
int mpsreadind(mpsreader &rd);
int mpsreadnlobj(mpsreader &rd);
int mpsreadnlcons(mpsreader &rd);
int mpsreadgencons(mpsreader &rd);
int mpsreadscen(mpsreader &rd, int count);

// What the names of a COLUMNS-like line refer to: rows (only the pair names are looked up) or
// columns (the first name too). A line that fits a free form but names something undefined is
// read by column positions instead when that reading names only defined rows or columns: names
// of fixed-format files may hold blanks, which the free split breaks apart.
enum class mpsrefs { rows, cols };

// COLUMNS-like and RHS-like line splitting, shared with the scenario reader.
// Returns 0 with npairs set, -1 marker line, -2/-3 SOSORG of type 1/2, 1 error (reported).
int mpssplitcol(mpsreader &rd, mpsrefs refs, std::string *colname, std::string names[2],
                double values[2], int *npairs);
// mode 1 RHS, 2 RANGES, 3 BOUNDS with a value. 0 with npairs, or 1 error (reported).
int mpssplitrhs(mpsreader &rd, int mode, std::string names[2], double values[2], int *npairs);
// Value-less bound line; 0 or 1 error (reported). The name may still be undefined.
int mpssplitbnd(mpsreader &rd, std::string *name);

}  // namespace zelvon
