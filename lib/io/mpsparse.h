// One parsed MPS file: the flat arrays the model builder needs, filled by the parser (core
// sections) and the extension-section readers, and the line reader they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "env/envrec.h"

namespace zelvon {

// Longest physical line the reader accepts (characters, without the line feed).
inline constexpr int MPS_MAXLINE = 1999;
// Longest field or name (characters).
inline constexpr int MPS_MAXFIELD = 499;
// Lazy start of a level that the file does not open.
inline constexpr int MPS_NOLAZY = 2000000000;

// One quadratic section after normalisation: terms with qrow <= qcol.
struct mpsqsect {
  int row;  // parsed row; 0 is the objective
  std::vector<int> qrow, qcol;
  std::vector<double> qval;
};

struct mpsbilin {
  int row, col1, col2;
  double val;
};

// A general constraint of GENCONS; the layout of ints and dbls follows its kind.
struct mpsgencon {
  int kind;
  std::string name;
  double value;  // MAX/MIN constant, NORM type, 1e30 otherwise
  std::vector<int> ints;
  std::vector<double> dbls;
};

// A nonlinear expression in node order.
struct mpsnlexpr {
  std::vector<int> opcode, parent;
  std::vector<double> data;
};

struct mpsnlcon {
  std::string name;
  char sense;
  double rhs;
  mpsnlexpr expr;
};

struct mpsscenario {
  std::string name;
  std::vector<int> objind, rhsind, lbind, ubind;
  std::vector<double> objval, rhsval, lbval, ubval;
};

struct mpsparsed {
  int objsense = 1;
  int nrows = 0;  // objective rows first
  int nobj = 0;   // 0 when the file has no N row (row 0 is then a placeholder)
  int ncols = 0;  // range columns last
  std::vector<int64_t> colbeg;
  std::vector<int> rowind;
  std::vector<double> val;
  std::vector<double> rhs;
  std::vector<char> sense;  // '<', '>', '=', 'N'
  std::vector<double> lb, ub;
  std::vector<char> vtype;
  std::vector<std::string> rowname, colname;
  std::string modelname;
  std::vector<int> sostype, sosbeg, sosind;  // sosbeg has nsos + 1 entries
  std::vector<double> soswt;
  std::vector<mpsqsect> qsects;  // the objective's section (row 0) first when present
  std::vector<mpsbilin> bilins;
  std::vector<int> pwlbeg, pwlcnt;  // per column
  std::vector<double> pwlx, pwly;
  int lazy[4] = {MPS_NOLAZY, MPS_NOLAZY, MPS_NOLAZY, MPS_NOLAZY};  // LAZYCONS 1..3, USERCUTS
  bool multiobj = false;
  std::vector<int> objprio;
  std::vector<double> objweight, objabstol, objreltol;
  // INDICATORS
  std::vector<int> indrow, indcol;
  std::vector<char> indval;
  // NLOBJ, NLCONS
  bool hasnlobj = false;
  mpsnlexpr nlobj;
  std::vector<mpsnlcon> nlcons;
  // GENCONS
  std::vector<mpsgencon> gencons;
  // SCENARIOS
  std::vector<mpsscenario> scens;
};

// The line reader and name tables shared by the parser and the section readers.
struct mpsreader {
  ZLVenv *env = nullptr;
  FILE *file = nullptr;
  int kind = 0;
  uint64_t lineno = 0;
  std::string line;  // current line, trailing white space removed
  bool eof = false;
  bool toolong = false;  // the last read stopped at an over-long line
  double infinity = 1e30;
  int warncount = 0;
  std::unordered_map<std::string, int> rowtab;  // first occurrence wins
  std::unordered_map<std::string, int> coltab;
  bool coltabbuilt = false;
  std::vector<char> ranged;  // per row: a RANGES entry was applied
  mpsparsed *out = nullptr;

  // Reads the next significant line into `line`; false at the end of the file or after an
  // over-long line (toolong set, error reported).
  bool next();
  bool startsblank() const { return !line.empty() && line[0] == ' '; }
  int findrow(const std::string &name) const;
  int findcol(const std::string &name);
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

// COLUMNS-like and RHS-like line splitting, shared with the scenario reader.
// Returns 0 with npairs set, -1 marker line, -2/-3 SOSORG of type 1/2, 1 error (reported).
int mpssplitcol(mpsreader &rd, std::string *colname, std::string names[2], double values[2],
                int *npairs);
// mode 1 RHS, 2 RANGES, 3 BOUNDS with a value. 0 with npairs, or 1 error (reported).
int mpssplitrhs(mpsreader &rd, int mode, std::string names[2], double values[2], int *npairs);
// Value-less bound line; 0 or 1 error (reported).
int mpssplitbnd(mpsreader &rd, std::string *name);

}  // namespace zelvon
