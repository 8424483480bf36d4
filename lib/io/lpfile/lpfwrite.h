// The state of one LP write, shared by the writer's routines.
#pragma once

#include "env/envlife/envrec.h"
#include "io/core/fileout.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct gcentry;
struct nlrow;

struct lpfwriter {
  ZLVmodel *model = nullptr;
  ZLVenv *env = nullptr;
  fileout *out = nullptr;
  int col = 0;      // characters on the current line that the line-breaking rules count
  int generic = 0;  // default names throughout
  int rc = 0;       // first error; writing stops there

  // Records the first error and returns it.
  int fail(int code);
  // A name the format cannot hold: 10003 with a message.
  int badname(const char *name);
  // Names for the file (buffer of MDL_NAMEBUFSIZE + 8 bytes), checked to be writable.
  int colname(int j, char *buf);
  int rowname(int i, char *buf);
  // Plain text; text under the expression line-breaking rule; one linear or quadratic term.
  void put(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void wrap(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void term(const char *sign, const char *mag, const char *name);
};

// One piece under the expression line-breaking rule.
void lpfputwrap(fileout *stream, const char *text, lpfwriter *w);
// Everything from the header to "End"; the first error stays in w.rc.
void lpfwritebody(lpfwriter &w, mdldata *d);
// Label of a general constraint: its name with ':' and ' ' replaced by '_', or "gen%d".
int lpfgclabel(lpfwriter &w, int index, const gcentry *g, char *buf);
// One general constraint of a kind other than INDICATOR.
int lpfwritegencon(lpfwriter &w, int index, const gcentry *g);

// Function kinds that only nonlinear rows carry.
inline constexpr int LPF_KIND_TANH = 19;
inline constexpr int LPF_KIND_SIGNPOW = 20;

// One node-list statement: the nonlinear objective (no label, no resultant), a nonlinear
// constraint (isconstr, label, sense and rhs) or a resultant statement (resvar >= 0, label; with
// withsense the relation's sense is carried as a FuncNonlinear code).
struct lpfnlstmt {
  const char *label = nullptr;
  int isconstr = 0;
  int resvar = -1;
  int withsense = 0;
  char sense = '=';
  double rhs = 0.0;
  int32_t n = 0;
  const int32_t *opcode = nullptr;
  const double *data = nullptr;
  const int32_t *parent = nullptr;
};

// The comment lines with the infix text, then the statement.
int lpfwritenlexpr(lpfwriter &w, const lpfnlstmt &s);
// The "Nonlinear Objective" and "Nonlinear Constraints" sections.
int lpfwritenl(lpfwriter &w);
// An NL general constraint.
int lpfwritegcnl(lpfwriter &w, int index, const gcentry *g);
// One nonlinear row of the model data.
int lpfwritenlrow(lpfwriter &w, int index, const nlrow *row);
// The body of a function constraint or row: " y = WORD ( ... )" and the line end.
int lpfwritefunc(lpfwriter &w, int kind, double a, int argvar, int resvar, int plen,
                 const double *coef);

}  // namespace zelvon
