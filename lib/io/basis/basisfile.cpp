// Basis files: records in the column style of the MPS basis format.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "io/basis/basis.h"
#include "io/core/compress.h"
#include "io/linefile/auxnames.h"
#include "io/linefile/linereader.h"
#include "lp/services/lpsolget.h"
#include "model/store/mdlnames.h"
#include "remote/proxy/rmtauxfiles.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Turns a basis file into variable and constraint statuses and back. For a local model auxreadbas
// goes through auxreadbasbody, where auxreadbasrecords fills two temporary arrays that reach the
// model only if the whole section was good. For a model on a server the records are collected by
// name and sent in one call. auxwritebas fetches the basis first and then lets auxwritebasbody
// write it. Both directions use the same statuses: 0 basic, -1 at the lower bound, -2 at the upper
// bound, -3 for a variable without bounds.
constexpr int PROBES = 64;  // positions tried on from the previous match before the name index

// The first character must be a digit because strtol alone would also accept blanks and a sign.
// After the number only the end or an opening parenthesis may follow: "12(3)" gives 12, "12a"
// gives -1. A number too large for long comes back from strtol as the largest long, so the limit
// rejects it as well.
int parseindex(const char *digits) {
  if (*digits < '0' || *digits > '9') return -1;
  char *end = nullptr;
  const long v = std::strtol(digits, &end, 10);
  if (v < 0 || v > 2000000000) return -1;
  return *end == '\0' || *end == '(' ? static_cast<int>(v) : -1;
}

// An empty text counts as no name, so such an object can still be found by its default form.
bool hasname(char **names, int32_t j) {
  return names != nullptr && names[j] != nullptr && names[j][0] != '\0';
}

// The next blank-separated field of a record line; NULL when there is none.
char *nextfield(char **cursor) {
  // Works in place: the separator behind the field becomes a NUL and the cursor moves past it. The
  // returned text lies in the caller's line buffer and lasts only until the next line is read.
  char *p = *cursor;
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  if (*p == '\0') return nullptr;
  char *start = p;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
  if (*p != '\0') *p++ = '\0';
  *cursor = p;
  return start;
}

// Owns one temporary array and frees it on every way out of the function. The extra element keeps
// the request above zero bytes when n is 0. The constructor cannot report a failed allocation, so
// users must test ptr. Copying is disabled because two owners would free the same block.
struct intblock {
  ZLVenv *env;
  int32_t *ptr;
  intblock(ZLVenv *e, int32_t n) : env(e) {
    ptr = static_cast<int32_t *>(envmalloc(env, (static_cast<size_t>(n) + 1) * sizeof(int32_t)));
  }
  ~intblock() { envfree(env, ptr); }
  intblock(const intblock &) = delete;
  intblock &operator=(const intblock &) = delete;
};

// message is the start of a sentence, such as "variable name x9"; the rest is added here, once for
// the log and once for the model's error.
int readfailed(ZLVmodel *model, const char *message) {
  logmsg(model->env, "Error: %s doesn't exist\n", message);
  setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "MPS reader: %s doesn't exist", message);
  return ZLV_ERROR_FILE_READ;
}

}  // namespace

int auxparserowname(const char *name) {
  if (name[0] != 'c' && name[0] != 'R') return -1;
  const int v = parseindex(name + 1);
  // "(...)" belongs to column names only.
  return v >= 0 && std::strchr(name, '(') == nullptr ? v : -1;
}

int auxparsecolname(const char *name) {
  if (name[0] != 'B' && name[0] != 'C' && name[0] != 'I' && name[0] != 'x') return -1;
  return parseindex(name + 1);
}

// Takes the count and the name array as they are now, so a finder must not outlive a change to the
// model's names or size.
auxfinder::auxfinder(ZLVmodel *model, bool vars, bool namedonly)
    : model_(model), vars_(vars), namedonly_(namedonly) {
  const mdldata *d = model->data;
  count_ = vars ? d->numvars : d->numconstrs;
  names_ = vars ? d->varname : d->constrname;
}

// The search resumes at the previous match, so a file that lists objects in model order finds each
// name within two comparisons. It wraps at the end of the array, so file order affects only the
// speed of this loop.
int auxfinder::find(const char *name) {
  if (count_ <= 0) return -1;
  if (names_ != nullptr) {
    int32_t j = last_;
    for (int k = 0; k < PROBES && k < count_; ++k) {
      if (hasname(names_, j) && std::strcmp(names_[j], name) == 0) {
        last_ = j;
        return j;
      }
      if (++j == count_) j = 0;
    }
    // With 64 objects or fewer the loop has already compared every name, so the lookup by index
    // could find nothing new.
    if (count_ > PROBES) {
      int index = -1;
      const int rc =
          vars_ ? ZLVgetvarbyname(model_, name, &index) : ZLVgetconstrbyname(model_, name, &index);
      if (rc == 0 && index >= 0 && index < count_) {
        last_ = index;
        return index;
      }
    }
  }
  const int j = vars_ ? auxparsecolname(name) : auxparserowname(name);
  if (j < 0 || j >= count_) return -1;
  // Without this test "x3" would hit variable 3 even though that variable goes by another name.
  if (namedonly_ && hasname(names_, j)) return -1;
  last_ = j;
  return j;
}

// Starts from the basis in which every constraint is basic and lets each record change it. For
// example " XU x0 R1" makes variable 0 basic (0) and puts constraint 1 at its upper bound (-2).
// When a variable appears twice, the later record decides its status. *lineno is increased but not
// reset, so a caller in the middle of a longer file keeps its count.
int auxreadbasrecords(ZLVmodel *model, FILE *file, int32_t *vstat, int32_t *cstat,
                      uint64_t *lineno) {
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  if (n <= 0 || m <= 0) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1,
                  "Cannot read a basis for a model with %d cols and %d rows", n, m);
    return ZLV_ERROR_FILE_READ;
  }
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  for (int32_t j = 0; j < n; ++j) {
    // A variable with no finite bound on either side has no bound to rest on, so it starts at -3
    // instead of -1.
    vstat[j] = d->lb[j] <= -inf && d->ub[j] >= inf ? -3 : -1;
  }
  for (int32_t i = 0; i < m; ++i) cstat[i] = 0;
  auxfinder vars(model, true, true);
  auxfinder rows(model, false, true);
  char line[AUX_SHORTLINE];
  for (;;) {
    bool nul = false;
    const size_t got = auxrawline(file, line, sizeof line, &nul);
    if (got == 0) break;
    ++*lineno;
    if (nul) {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 1,
                    "Basis reader: line %llu holds a NUL byte: not a text file",
                    static_cast<unsigned long long>(*lineno));
      return ZLV_ERROR_FILE_READ;
    }
    // A full buffer without a newline means the line was cut; going on would read its remainder as
    // a separate record.
    if (got == sizeof line - 1 && line[got - 1] != '\n') {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Basis reader: line %llu is too long",
                    static_cast<unsigned long long>(*lineno));
      return ZLV_ERROR_FILE_READ;
    }
    // Ends at ENDATA; whatever follows in the file is left unread.
    if (line[0] == 'E' || line[0] == 'e') break;
    // Records begin with a blank, so the NAME line and other unindented lines are passed over.
    if (line[0] != ' ') continue;
    // The kind is the second character; for X records the third tells XL from XU.
    const char k1 = static_cast<char>(line[1] & ~0x20);
    const char k2 = static_cast<char>(line[2] & ~0x20);
    if (k1 != 'X' && k1 != 'B' && k1 != 'L' && k1 != 'U') continue;
    // The cursor must not step over the terminator when the line ends right after the kind's first
    // letter.
    char *cursor = line + (line[2] != '\0' ? 3 : 2);
    const char *vname = nextfield(&cursor);
    if (vname == nullptr) {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Basis reader: line %llu lacks a name",
                    static_cast<unsigned long long>(*lineno));
      return ZLV_ERROR_FILE_READ;
    }
    const int j = vars.find(vname);
    if (j < 0) {
      char message[300];
      // The precision keeps a long name from overrunning the buffer: 14 characters of prefix, 255
      // of name and the NUL fit in 300.
      std::snprintf(message, sizeof message, "variable name %.255s", vname);
      return readfailed(model, message);
    }
    if (k1 == 'X') {
      const char *rname = nextfield(&cursor);
      const int i = rname != nullptr ? rows.find(rname) : -1;
      if (i < 0) {
        char message[300];
        std::snprintf(message, sizeof message, "row name %.255s", rname != nullptr ? rname : "");
        return readfailed(model, message);
      }
      // An X record swaps a pair: the variable enters the basis and the constraint leaves it, so
      // the number of basic objects stays the same. A BS record only adds the variable.
      vstat[j] = 0;
      cstat[i] = k2 == 'L' ? -1 : -2;
    } else if (k1 == 'B') {
      vstat[j] = 0;
    } else if (k1 == 'L') {
      vstat[j] = -1;
    } else {
      vstat[j] = -2;
    }
  }
  // The loop ends the same way at the end of the file and on a read error; only ferror tells them
  // apart.
  if (std::ferror(file) != 0) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Basis reader: read error at line %llu",
                  static_cast<unsigned long long>(*lineno));
    return ZLV_ERROR_FILE_READ;
  }
  return 0;
}

// Follows the line rules of auxreadbasrecords but looks up no names, since the names are resolved
// on the server. The records " XU x0 R1" and " BS x2" give two kinds, varnames "x0" and "x2",
// rownames "R1" and nrows 1. Earlier content of out is dropped first.
int auxcollectbasremote(ZLVmodel *model, FILE *file, auxbasrecords *out, uint64_t *linenoP) {
  std::string &varnames = out->varnames;
  std::string &rownames = out->rownames;
  std::vector<int32_t> &kinds = out->kinds;
  int &nrows = out->nrows;
  varnames.clear();
  rownames.clear();
  kinds.clear();
  nrows = 0;
  char line[AUX_SHORTLINE];
  uint64_t &lineno = *linenoP;
  for (;;) {
    bool nul = false;
    const size_t got = auxrawline(file, line, sizeof line, &nul);
    if (got == 0) break;
    ++lineno;
    if (nul || (got == sizeof line - 1 && line[got - 1] != '\n')) {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 1,
                    nul ? "Basis reader: line %llu holds a NUL byte: not a text file"
                        : "Basis reader: line %llu is too long",
                    static_cast<unsigned long long>(lineno));
      return ZLV_ERROR_FILE_READ;
    }
    if (line[0] == 'E' || line[0] == 'e') break;
    if (line[0] != ' ') continue;
    const char k1 = static_cast<char>(line[1] & ~0x20);
    const char k2 = static_cast<char>(line[2] & ~0x20);
    if (k1 != 'X' && k1 != 'B' && k1 != 'U') continue;
    char *cursor = line + (line[2] != '\0' ? 3 : 2);
    const char *vname = nextfield(&cursor);
    if (vname == nullptr) {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Basis reader: line %llu lacks a name",
                    static_cast<unsigned long long>(lineno));
      return ZLV_ERROR_FILE_READ;
    }
    // auxsendbasremote passes the number of records as an int, so the count is kept within that
    // range.
    if (kinds.size() >= 2000000000u) return ZLV_ERROR_FILE_READ;
    varnames.append(vname);
    varnames.push_back('\0');
    if (k1 == 'X') {
      const char *rname = nextfield(&cursor);
      if (rname == nullptr) return readfailed(model, "row name ");
      rownames.append(rname);
      rownames.push_back('\0');
      // nrows must equal the number of X kinds, because only those records own an entry in
      // rownames.
      ++nrows;
      kinds.push_back(k2 == 'L' ? RMT_BAS_XL : RMT_BAS_XU);
    } else {
      kinds.push_back(k1 == 'B' ? RMT_BAS_BS : RMT_BAS_UL);
    }
  }
  if (std::ferror(file) != 0) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Basis reader: read error at line %llu",
                  static_cast<unsigned long long>(lineno));
    return ZLV_ERROR_FILE_READ;
  }
  return 0;
}

// Byte lengths go along with the texts because they hold NULs between the names and cannot be
// measured with strlen.
int auxsendbasremote(ZLVmodel *model, const auxbasrecords &r) {
  return rmtbasisfile(model, static_cast<int>(r.kinds.size()), r.kinds.data(), r.varnames.data(),
                      static_cast<int64_t>(r.varnames.size()), r.nrows, r.rownames.data(),
                      static_cast<int64_t>(r.rownames.size()));
}

// The records of a basis file for a model held by a server, collected by name and set there.
int auxreadbasremote(ZLVmodel *model, FILE *file) {
  auxbasrecords records;
  uint64_t lineno = 0;
  const int rc = auxcollectbasremote(model, file, &records, &lineno);
  // Nothing is sent unless the whole file was collected, so a bad line leaves the server's basis
  // alone.
  return rc != 0 ? rc : auxsendbasremote(model, records);
}

int auxreadbasbody(ZLVmodel *model, FILE *file) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  intblock vstat(env, d->numvars);
  intblock cstat(env, d->numconstrs);
  if (vstat.ptr == nullptr || cstat.ptr == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  uint64_t lineno = 0;
  int rc = auxreadbasrecords(model, file, vstat.ptr, cstat.ptr, &lineno);
  // Both arrays are complete before the first one is set; a read error therefore leaves the
  // model's basis as it was.
  if (rc == 0) rc = ZLVsetintattrarray(model, "VBasis", 0, d->numvars, vstat.ptr);
  if (rc == 0) rc = ZLVsetintattrarray(model, "CBasis", 0, d->numconstrs, cstat.ptr);
  return rc;
}

int auxreadbas(ZLVmodel *model, const char *path) {
  const mdldata *d = model->data;
  // A model without variables or constraints has no basis to set, so the call succeeds without
  // opening the file.
  if (d == nullptr || d->numvars <= 0 || d->numconstrs <= 0) return 0;
  char message[FILE_MSGBUFLEN];
  int kind = 'f';
  FILE *file = fileopen(path, "r", &kind, message);
  if (file == nullptr) {
    // An empty message means fileopen gave no reason of its own, and the general text is used.
    if (message[0] != '\0') {
      logmsg(model->env, "Error: %s\n", message);
      setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "%s", message);
    } else {
      logmsg(model->env, "Error: Unable to open file %s\n", path);
      setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Unable to open file %s", path);
    }
    return ZLV_ERROR_FILE_READ;
  }
  int rc;
  if (model->remotenum > 0) {
    rc = auxreadbasremote(model, file);
  } else {
    // The scope covers the whole read because the finders look into the model's names; it ends
    // before the file is closed.
    auxnamescope names(model, true, true, "read", "basis file");
    rc = names.rc();
    if (rc == 0) rc = auxreadbasbody(model, file);
  }
  // A failed close counts only when the read went well, so the first error and its message are
  // kept.
  if (fileclosemsg(file, kind, 1, nullptr) != 0 && rc == 0) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Unable to read file %s", path);
    rc = ZLV_ERROR_FILE_READ;
  }
  return rc;
}

// Pairs the basic variables, in order, with the constraints that are not basic. With vstat {0, -2,
// 0} and cstat {-1, 0, -2}, variable 0 is written as XL with constraint 0, variable 2 skips the
// basic constraint 1 and becomes XU with constraint 2, and variable 1 gets a UL record. Once no
// nonbasic constraint is left, basic variables are written as BS.
int auxwritebasbody(ZLVmodel *model, fileout *out, const int32_t *vstat, const int32_t *cstat) {
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  fileoutprintf(out, "NAME %s %d Variables %d Constraints\n",
                d->modelname != nullptr ? d->modelname : "", n, m);
  char vname[MDL_NAMEBUFSIZE];
  char rname[MDL_NAMEBUFSIZE];
  int32_t row = -1;
  for (int32_t j = 0; j < n && out->failed == 0; ++j) {
    if (vstat[j] < 0) continue;
    ++row;
    while (row < m && cstat[row] >= 0) ++row;
    mdlcolname(model, j, vname);
    if (row < m) {
      mdlrowname(model, row, rname);
      // A constraint at its upper bound pairs as XU, so the basis reads back as it was.
      fileoutprintf(out, " %s %-8s  %-8s\n", cstat[row] == -2 ? "XU" : "XL", vname, rname);
    } else {
      fileoutprintf(out, " BS %-8s\n", vname);
    }
  }
  for (int32_t j = 0; j < n && out->failed == 0; ++j) {
    // Statuses -1 and -3 get no record; on reading, the starting value chosen from the bounds
    // takes their place.
    if (vstat[j] != -2) continue;
    mdlcolname(model, j, vname);
    fileoutprintf(out, " UL %-8s\n", vname);
  }
  fileoutprintf(out, "ENDATA\n");
  return out->failed != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

int auxwritebas(ZLVmodel *model, const char *path, int *opened) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  if (d == nullptr || d->numvars <= 0 || d->numconstrs <= 0) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unable to retrieve basis for current model");
    return ZLV_ERROR_FILE_WRITE;
  }
  intblock vstat(env, d->numvars);
  intblock cstat(env, d->numconstrs);
  if (vstat.ptr == nullptr || cstat.ptr == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The basis is fetched before the output is opened, so a model without one causes no file to be
  // opened.
  int rc = lpgetbasis(model, vstat.ptr, cstat.ptr);
  if (rc != 0) {
    setmodelerror(model, rc, 1, "Unable to retrieve basis for current model");
    return rc;
  }
  fileout *out =
      auxopenoutput(model, path, opened, "Unable to write to file '%s'", ZLV_ERROR_FILE_WRITE);
  if (out == nullptr) return ZLV_ERROR_FILE_WRITE;
  {
    auxnamescope names(model, true, true, "write", "basis file");
    rc = names.rc();
    if (rc == 0) rc = auxwritebasbody(model, out, vstat.ptr, cstat.ptr);
  }
  if (rc != 0) {
    fileoutabandon(env, out);
    return rc;
  }
  return fileoutclose(env, out) != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

}  // namespace zelvon
