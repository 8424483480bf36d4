// The name check of the auxiliary file readers and writers: names that cannot stand in a file
// (missing, duplicate, holding a blank or a colon) are replaced by default names for one
// read or write, with a warning naming the file, and restored afterwards.
#pragma once

#include "io/core/fileout.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Opens the replacing output stream of an auxiliary file and sets *opened; on failure sets the
// model's error to format (one %s: the path) with code and returns NULL.
fileout *auxopenoutput(ZLVmodel *model, const char *path, int *opened, const char *format,
                       int code);

class auxnamescope {
 public:
  // Checks variable names (vars) and constraint names (constrs); verb is "read" or "write" and
  // what names the file ("basis file", "MIP hint file", ...) in the warnings.
  auxnamescope(ZLVmodel *model, bool vars, bool constrs, const char *verb, const char *what);
  ~auxnamescope();
  auxnamescope(const auxnamescope &) = delete;
  auxnamescope &operator=(const auxnamescope &) = delete;
  // 0, or the code of the check (10001).
  int rc() const { return rc_; }

 private:
  ZLVmodel *model_;
  char **varname_ = nullptr;
  char **constrname_ = nullptr;
  char **qcname_ = nullptr;
  char **bilinname_ = nullptr;
  int rc_ = 0;
};

}  // namespace zelvon
