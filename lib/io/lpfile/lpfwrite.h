// The state of one LP write, shared by the writer's routines.
#pragma once

#include "env/envlife/envrec.h"
#include "io/core/fileout.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct gcentry;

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

}  // namespace zelvon
