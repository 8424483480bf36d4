// Files that carry the numerical state of a simplex solve: the basis file (.bas, also the BASIS
// section of attribute files), the scaling file (.scl) and the dual norm file (.nrm). Readers
// check the whole file before they change the model; writers replace a file only when the
// write succeeded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/core/fileout.h"
#include "model/store/mdlrec.h"

namespace zelvon {

int auxreadbas(ZLVmodel *model, const char *path);
int auxwritebas(ZLVmodel *model, const char *path, int *opened);
// Reads basis records from the file's position up to a line beginning with E or e (or the end)
// into vstat (NumVars) and cstat (NumConstrs); *lineno counts the lines read. Nothing of the
// model changes. 0 or 10012 with a message.
int auxreadbasrecords(ZLVmodel *model, FILE *file, int32_t *vstat, int32_t *cstat,
                      uint64_t *lineno);
// The basis records of a model held by a server, collected by name for the server to set: BS,
// UL, XL and XU records in file order (LL records, the default, are skipped), the variable names
// and the constraint names of the X records as NUL-terminated texts joined end to end.
struct auxbasrecords {
  std::string varnames;
  std::string rownames;
  std::vector<int32_t> kinds;
  int nrows = 0;
};
// Reads the records from the file's position up to a line beginning with E or e (or the end);
// *lineno counts the lines read. Nothing is sent. 0 or 10012 with a message.
int auxcollectbasremote(ZLVmodel *model, FILE *file, auxbasrecords *out, uint64_t *lineno);
// Sends collected records to the server, which sets the basis of its model.
int auxsendbasremote(ZLVmodel *model, const auxbasrecords &records);
// auxreadbasrecords, then VBasis and CBasis set from what was read.
int auxreadbasbody(ZLVmodel *model, FILE *file);
// The records of a basis from the NAME line to ENDATA.
int auxwritebasbody(ZLVmodel *model, fileout *out, const int32_t *vstat, const int32_t *cstat);

int auxreadscale(ZLVmodel *model, const char *path);
int auxwritescale(ZLVmodel *model, const char *path, int *opened);
int auxreadnorms(ZLVmodel *model, const char *path);
int auxwritenorms(ZLVmodel *model, const char *path, int *opened);

// The index in a default constraint name (c or R followed by a decimal number), else -1.
int auxparserowname(const char *name);
// The index in a default variable name (B, C, I or x followed by a decimal number, optionally
// followed by a parenthesised count), else -1.
int auxparsecolname(const char *name);

// Finds objects of one kind by name for the readers of these files: names of the model first
// (searching on from the previous match), then the default forms.
class auxfinder {
 public:
  // With namedonly, a default form matches only an object that has no name of its own.
  auxfinder(ZLVmodel *model, bool vars, bool namedonly);
  // The index, or -1.
  int find(const char *name);

 private:
  ZLVmodel *model_;
  bool vars_;
  bool namedonly_;
  int32_t count_;
  char **names_;
  int32_t last_ = 0;
};

}  // namespace zelvon
