// Scaling files (.scl) and dual norm files (.nrm).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "io/basis/basis.h"
#include "io/core/compress.h"
#include "io/linefile/auxnames.h"
#include "io/linefile/linereader.h"
#include "lp/factor/scaling.h"
#include "lp/services/lpsolget.h"
#include "model/store/mdlnames.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/sysinfo.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Reads and writes scaling factors and dual norms as sections of named lines. A reader opens the
// file through startread, walks it with a linesource that holds one line ahead, and gathers
// everything in block arrays; the model is changed only after the last section has passed its
// checks. The combined arrays hold variables first and constraints from index n on, although the
// files list the rows first. The writers collect their data before they open the output, and
// closeoutput then keeps or abandons the file.
template <typename T>
struct block {
  ZLVenv *env;
  T *ptr;
  // The memory is zeroed, and the code relies on it: seen starts with no object marked, and norms
  // that are never stored stay 0. As the allocation can fail, ptr must be tested after
  // construction.
  block(ZLVenv *e, size_t n) : env(e) { ptr = static_cast<T *>(envcalloc(env, n + 1, sizeof(T))); }
  ~block() { envfree(env, ptr); }
  block(const block &) = delete;
  block &operator=(const block &) = delete;
  // Hands the array to the caller, who must free it with envfree; the destructor is left with a
  // null pointer.
  T *release() {
    T *p = ptr;
    ptr = nullptr;
    return p;
  }
};

// The open file of one scaling or norm read with its current line.
struct linesource {
  linesource(ZLVmodel *m, FILE *f) : model(m), file(f) {}
  ZLVmodel *model;
  FILE *file;
  char line[AUX_SHORTLINE] = "";
  uint64_t lineno = 0;
  bool have = false;  // line holds the next line
  bool eof = false;
  bool nul = false;

  // The next line (comments and short lines skipped), or false at the end of the file.
  bool next() {
    // A line stays current until consume is called, so calling next again returns the same line.
    // That is how the header that ends one section is still there for the check that opens the
    // next.
    if (have) return true;
    if (eof) return false;
    bool hasnul = false;
    if (auxreadline(file, line, &lineno, &hasnul) == nullptr) {
      eof = true;
      return false;
    }
    // A line with a NUL byte still counts as a line; callers must test nul before they trust its
    // text.
    nul = hasnul;
    have = true;
    return true;
  }
  void consume() { have = false; }
  bool isdata() const { return have && line[0] == ' '; }
  // Clearing bit 0x20 makes the test ignore case, so "row scaling" and "ROW SCALING" both give
  // 'R'. At the end of the file the result is NUL, which matches no section.
  char first() const { return have ? static_cast<char>(line[0] & ~0x20) : '\0'; }

  // Logs the line of the error and sets the message; 10012.
  int fail(const char *message) {
    // Logs the held line as it was read, which is why the section readers split a copy and not the
    // line itself.
    logmsg(model->env, "Error at line %llu:\n%s\n", static_cast<unsigned long long>(lineno),
           have ? line : "");
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "%s", message);
    return ZLV_ERROR_FILE_READ;
  }
};

// Fields of a data line, split at blanks.
int splitfields(char *line, char **fields, int max) {
  // Cuts the line in place and stops after max fields; anything behind them is ignored.
  int n = 0;
  char *p = line;
  while (n < max) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    fields[n++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    if (*p != '\0') *p++ = '\0';
  }
  return n;
}

// Skips data lines; true when a header line stands (false at the end of the file).
bool skiptoheader(linesource &src) {
  while (src.next()) {
    // True is also returned for a line with a NUL byte, so every caller tests nul next to the
    // header letter.
    if (src.nul) return true;
    if (!src.isdata()) return true;
    src.consume();
  }
  return false;
}

// On failure the message is already set and no file is open, so the caller must not go on to
// closeinput.
int openinput(ZLVmodel *model, const char *path, FILE **fileP, int *kindP) {
  char message[FILE_MSGBUFLEN];
  *fileP = fileopen(path, "r", kindP, message);
  if (*fileP != nullptr) return 0;
  if (message[0] != '\0') {
    logmsg(model->env, "Error: %s\n", message);
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "%s", message);
  } else {
    logmsg(model->env, "Error: Unable to open file %s\n", path);
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Unable to open file %s", path);
  }
  return ZLV_ERROR_FILE_READ;
}

// Passes rc through, and a failing close replaces it only if it was 0, so an earlier error keeps
// its message.
int closeinput(ZLVmodel *model, FILE *file, int kind, const char *path, int rc) {
  if (fileclosemsg(file, kind, 1, nullptr) != 0 && rc == 0) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Unable to read file %s", path);
    rc = ZLV_ERROR_FILE_READ;
  }
  return rc;
}

// One section of factors: each object exactly once, every factor finite and positive.
int readfactors(linesource &src, auxfinder &finder, int32_t count, double *factors,
                const char *missing, const char *badname, const char *badfactor) {
  ZLVenv *env = src.model->env;
  // Marks the objects that already have a factor, so that a repeated name is counted once. With
  // three rows and lines for a, b and b, filled ends at 2 and the section is refused; with a
  // fourth line for c it passes and the later factor of b stands.
  block<uint8_t> seen(env, static_cast<size_t>(count));
  if (seen.ptr == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  src.consume();  // the header
  // next returns the held line again in the loop below, so this test for an empty section loses
  // nothing.
  if (!src.next() || src.nul || !src.isdata()) return src.fail(missing);
  int32_t filled = 0;
  while (src.next() && !src.nul && src.isdata()) {
    char copy[AUX_SHORTLINE];
    std::memcpy(copy, src.line, sizeof copy);
    char *fields[3];
    const int nf = splitfields(copy, fields, 3);
    const int k = nf >= 1 ? finder.find(fields[0]) : -1;
    if (k < 0 || k >= count) return src.fail(badname);
    double v = 0.0;
    // A zero, negative or non-finite factor is refused here, before it can reach the model.
    if (nf < 2 || auxparsenum(env, fields[1], &v) != 0 || !std::isfinite(v) || v <= 0.0) {
      return src.fail(badfactor);
    }
    factors[k] = v;
    if (seen.ptr[k] == 0) {
      seen.ptr[k] = 1;
      ++filled;
    }
    src.consume();
  }
  // The loop also ends at a line with a NUL byte; without this test such a line could pass for the
  // next header.
  if (src.have && src.nul) return src.fail("Scaling reader: line holds a NUL byte");
  if (filled != count) return src.fail(missing);
  return 0;
}

// Expects the sections in the order objective, rows, columns. Each check returns before the model
// is touched, and the factors array frees itself on those ways out.
int readscaling(ZLVmodel *model, linesource &src) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  if (!skiptoheader(src) || src.nul || src.first() != 'O') {
    return src.fail("Scaling reader: no objective section");
  }
  src.consume();
  double objfactor = 0.0;
  {
    if (!src.next() || src.nul || !src.isdata()) {
      return src.fail("Scaling reader: bad objective scaling");
    }
    char copy[AUX_SHORTLINE];
    std::memcpy(copy, src.line, sizeof copy);
    char *fields[2];
    if (splitfields(copy, fields, 2) < 1 || auxparsenum(env, fields[0], &objfactor) != 0 ||
        !std::isfinite(objfactor) || objfactor <= 0.0) {
      return src.fail("Scaling reader: bad objective scaling");
    }
    // Only the first data line of the objective section is used; skiptoheader passes over further
    // ones.
    src.consume();
  }
  block<double> factors(env, static_cast<size_t>(n) + static_cast<size_t>(m));
  if (factors.ptr == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (!skiptoheader(src) || src.nul || src.first() != 'R') {
    return src.fail("Scaling reader: no row section");
  }
  // With namedonly false, a default form such as R3 also finds constraint 3 when it has a name of
  // its own, provided no constraint is called R3.
  auxfinder rows(model, false, false);
  // The rows fill the part behind the n column factors, the layout auxwritescale expects when it
  // reads scalework back.
  int rc = readfactors(src, rows, m, factors.ptr + n, "Scaling reader: not enough row scale values",
                       "Scaling reader: bad row scaling", "Scaling reader: bad row scaling factor");
  if (rc != 0) return rc;
  if (!skiptoheader(src) || src.nul || src.first() != 'C') {
    return src.fail("Scaling reader: no column section");
  }
  auxfinder cols(model, true, false);
  rc = readfactors(src, cols, n, factors.ptr, "Scaling reader: not enough column scale values",
                   "Scaling reader: bad column scaling",
                   "Scaling reader: bad column scaling factor");
  if (rc != 0) return rc;
  // The end of the file is accepted in place of an ENDATA line; only some other header is an
  // error.
  if (skiptoheader(src) && (src.nul || src.first() != 'E')) {
    return src.fail("Scaling reader: no ENDDATA");
  }
  // The whole file was good: the factors become the model's given scaling.
  sclunscalemodel(model, SCL_UNSCALEFULL);
  envfree(env, d->scalework);
  // Ownership passes to the model's data. The old array had to be freed first, or its only pointer
  // would be lost.
  d->scalework = factors.release();
  // The length doubles as the mark of validity: auxwritescale uses scalework only while scalevalid
  // equals the current n + m.
  d->scalevalid = n + m;
  d->savedobjscale = objfactor;
  return 0;
}

bool remoteenv(const ZLVmodel *model) {
  return model->remotenum > 0 || (model->env != nullptr && model->env->remotemode > 0);
}

// Shared start of both readers; 0 when the file is open.
int startread(ZLVmodel *model, const char *path, const char *what, FILE **fileP, int *kindP) {
  // Models on a server are refused before the size test and before any file is opened.
  if (remoteenv(model)) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "not available for remote");
    return ZLV_ERROR_FILE_READ;
  }
  const mdldata *d = model->data;
  const int32_t n = d != nullptr ? d->numvars : 0;
  const int32_t m = d != nullptr ? d->numconstrs : 0;
  if (n <= 0 || m <= 0) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1,
                  "Cannot read a %s for a model with %d cols and %d rows", what, n, m);
    return ZLV_ERROR_FILE_READ;
  }
  return openinput(model, path, fileP, kindP);
}

// One section of the norm file: statuses with header positions and norms.
struct normstate {
  int32_t m;
  int32_t *status;  // variables, then constraints
  // -1 marks a position nobody has claimed yet.
  int32_t *header;  // per position, the object claiming it
  double *norms;    // per object
  // Turns false when two objects claim the same position; the basis can still be used, but not its
  // order.
  bool permutation = true;
  // Turns false when a basic object has a norm of zero or less; the norms are then dropped and
  // only the basis is set.
  bool usable = true;
  int32_t basic = 0;
};

// Reads lines of name, status and norm. A status from 0 to m - 1 means basic at that header
// position, and -6 to -1 means not basic. offset is n for rows and 0 for columns, which places
// both in the combined arrays. Unlike readfactors, it does not demand a line for each object;
// those left out keep the starting status -1.
int readnormsection(linesource &src, auxfinder &finder, int32_t count, int32_t offset,
                    normstate &st, const char *badname, const char *badstatus,
                    const char *badnorm) {
  ZLVenv *env = src.model->env;
  src.consume();
  while (src.next() && !src.nul && src.isdata()) {
    char copy[AUX_SHORTLINE];
    std::memcpy(copy, src.line, sizeof copy);
    char *fields[4];
    const int nf = splitfields(copy, fields, 4);
    const int k = nf >= 1 ? finder.find(fields[0]) : -1;
    if (k < 0 || k >= count) return src.fail(badname);
    char *end = nullptr;
    const long status = nf >= 2 ? std::strtol(fields[1], &end, 10) : 0;
    // The whole field must be a number: end at the start means no digits, and end before the NUL
    // means trailing text. A value too large for long is returned as the extreme long and fails
    // the range test.
    if (nf < 2 || end == fields[1] || *end != '\0' || status < -6 || status > st.m - 1) {
      return src.fail(badstatus);
    }
    double norm = 0.0;
    // The norm has to be present and finite even for an object that is not basic, though it is
    // stored only for a basic one.
    if (nf < 3 || auxparsenum(env, fields[2], &norm) != 0 || !std::isfinite(norm)) {
      return src.fail(badnorm);
    }
    const int32_t obj = offset + k;
    st.status[obj] = static_cast<int32_t>(status);
    if (status >= 0) {
      // A second claim only clears the flag; the basic count still rises, so the check against m
      // in readnorms sees every claim.
      if (st.header[status] >= 0) st.permutation = false;
      st.header[status] = obj;
      ++st.basic;
      if (norm <= 0.0) {
        st.usable = false;
      } else {
        st.norms[obj] = norm;
      }
    }
    src.consume();
  }
  if (src.have && src.nul) return src.fail("Norm reader: line holds a NUL byte");
  return 0;
}

int readnorms(ZLVmodel *model, linesource &src) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const size_t total = static_cast<size_t>(n) + static_cast<size_t>(m);
  block<int32_t> status(env, total);
  block<int32_t> header(env, static_cast<size_t>(m));
  block<double> norms(env, total);
  if (status.ptr == nullptr || header.ptr == nullptr || norms.ptr == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Objects the file does not mention count as not basic at the lower bound.
  for (size_t k = 0; k < total; ++k) status.ptr[k] = -1;
  for (int32_t i = 0; i < m; ++i) header.ptr[i] = -1;
  normstate st{m, status.ptr, header.ptr, norms.ptr};
  if (!skiptoheader(src) || src.nul || src.first() != 'R') {
    return src.fail("Norm reader: no row section");
  }
  auxfinder rows(model, false, false);
  int rc = readnormsection(src, rows, m, n, st, "Norm reader: bad row name",
                           "Norm reader: bad row basis status", "Norm reader: bad row norm");
  if (rc != 0) return rc;
  if (!skiptoheader(src) || src.nul || src.first() != 'C') {
    return src.fail("Norm reader: no column section");
  }
  auxfinder cols(model, true, false);
  rc = readnormsection(src, cols, n, 0, st, "Norm reader: bad column name",
                       "Norm reader: bad column basis status", "Norm reader: bad column norm");
  if (rc != 0) return rc;
  if (skiptoheader(src) && (src.nul || src.first() != 'E')) {
    return src.fail("Norm reader: no ENDDATA");
  }
  // A basis has as many basic objects as constraints. If the count is m and no position was
  // claimed twice, the positions 0 to m - 1 are each taken exactly once.
  if (st.basic != m) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 1, "Norm reader: not a valid basis");
    return ZLV_ERROR_FILE_READ;
  }
  // With m = 3 and positions 0, 2 and 2 the count is right but the order is not. All three
  // statuses become 0, which keeps the objects basic and drops the positions.
  if (!st.permutation) {
    for (size_t k = 0; k < total; ++k) {
      if (status.ptr[k] > 0) status.ptr[k] = 0;
    }
  }
  rc = ZLVsetintattrarray(model, "VBasis", 0, n, status.ptr);
  if (rc == 0) rc = ZLVsetintattrarray(model, "CBasis", 0, m, status.ptr + n);
  // Unusable norms are no error: the basis stays set and the call returns 0.
  if (rc != 0 || !st.usable) return rc;
  rc = ZLVsetdblattrarray(model, "VDualNorm", 0, n, norms.ptr);
  if (rc == 0) rc = ZLVsetdblattrarray(model, "CDualNorm", 0, m, norms.ptr + n);
  if (rc == 0) {
    logmsg(env, "Warning: basis header and norms read.  Set:\n");
    logmsg(env, "  ZELV_PAR_EXACTNORM=2 to use them both\n");
    logmsg(env, "  ZELV_PAR_EXACTNORM=1 to use only the norms.\n");
  }
  return rc;
}

// Opens the output of a writer of these files; NULL with 10013 set.
fileout *openoutput(ZLVmodel *model, const char *path, int *opened) {
  fileout *out =
      auxopenoutput(model, path, opened, "Unable to write to file '%s'", ZLV_ERROR_FILE_WRITE);
  if (out == nullptr) return nullptr;
  return out;
}

int closeoutput(ZLVmodel *model, fileout *out, int rc) {
  // Write errors are noted in out->failed and not returned by each print, so they are picked up
  // here before the file is kept.
  if (rc == 0 && out->failed != 0) rc = ZLV_ERROR_FILE_WRITE;
  if (rc != 0) {
    // out is gone after this function on either path, so the writers must not use it again.
    fileoutabandon(model->env, out);
    return rc;
  }
  return fileoutclose(model->env, out) != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

}  // namespace

int auxreadscale(ZLVmodel *model, const char *path) {
  FILE *file = nullptr;
  int kind = 'f';
  int rc = startread(model, path, "scaling", &file, &kind);
  if (rc != 0) return rc;
  {
    // The inner block ends the name scope before the file is closed and before closeinput can set
    // its own message.
    auxnamescope names(model, true, true, "read", "scaling file");
    rc = names.rc();
    if (rc == 0) {
      linesource src(model, file);
      rc = readscaling(model, src);
    }
  }
  return closeinput(model, file, kind, path, rc);
}

int auxreadnorms(ZLVmodel *model, const char *path) {
  FILE *file = nullptr;
  int kind = 'f';
  int rc = startread(model, path, "norm", &file, &kind);
  if (rc != 0) return rc;
  {
    auxnamescope names(model, true, true, "read", "norm file");
    rc = names.rc();
    if (rc == 0) {
      linesource src(model, file);
      rc = readnorms(model, src);
    }
  }
  return closeinput(model, file, kind, path, rc);
}

int auxwritescale(ZLVmodel *model, const char *path, int *opened) {
  if (remoteenv(model)) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "not available for remote");
    return ZLV_ERROR_FILE_WRITE;
  }
  const mdldata *d = model->data;
  if (d == nullptr || d->numvars <= 0 || d->numconstrs <= 0) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unable to retrieve scaling for current model");
    return ZLV_ERROR_FILE_WRITE;
  }
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const double *cols = nullptr;
  const double *rows = nullptr;
  // A factor that is not positive counts as no scaling and is written as 1.
  double objscale = d->objscale > 0.0 ? d->objscale : 1.0;
  // Factors in colscale and rowscale take precedence. Otherwise the stored array is used if its
  // length still fits the model, together with the objective factor saved beside it. With neither,
  // the row and column sections consist of their headers alone.
  if (d->colscale != nullptr && d->rowscale != nullptr) {
    cols = d->colscale;
    rows = d->rowscale;
  } else if (d->scalework != nullptr && d->scalevalid == n + m) {
    cols = d->scalework;
    rows = d->scalework + n;
    objscale = d->savedobjscale > 0.0 ? d->savedobjscale : 1.0;
  }
  fileout *out = openoutput(model, path, opened);
  if (out == nullptr) return ZLV_ERROR_FILE_WRITE;
  int rc;
  {
    auxnamescope names(model, true, true, "write", "scaling file");
    rc = names.rc();
    if (rc == 0) {
      char number[64];
      char name[MDL_NAMEBUFSIZE];
      fmtnumber(number, objscale);
      fileoutprintf(out, "OBJECTIVE SCALING\n  %s\n", number);
      fileoutprintf(out, "ROW SCALING\n");
      for (int32_t i = 0; rows != nullptr && cols != nullptr && i < m && out->failed == 0; ++i) {
        mdlrowname(model, i, name);
        fmtnumber(number, rows[i]);
        fileoutprintf(out, " %-8s %s\n", name, number);
      }
      fileoutprintf(out, "COLUMN SCALING\n");
      for (int32_t j = 0; cols != nullptr && j < n && out->failed == 0; ++j) {
        mdlcolname(model, j, name);
        fmtnumber(number, cols[j]);
        fileoutprintf(out, " %-8s %s\n", name, number);
      }
      fileoutprintf(out, "ENDATA\n");
    }
  }
  return closeoutput(model, out, rc);
}

int auxwritenorms(ZLVmodel *model, const char *path, int *opened) {
  ZLVenv *env = model->env;
  if (remoteenv(model)) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "not available for remote");
    return ZLV_ERROR_FILE_WRITE;
  }
  const mdldata *d = model->data;
  // Without lpwork the call is refused before any output is opened.
  if (d == nullptr || d->numvars <= 0 || d->numconstrs <= 0 || model->lpwork == nullptr) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unable to retrieve norms for current model");
    return ZLV_ERROR_FILE_WRITE;
  }
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const size_t total = static_cast<size_t>(n) + static_cast<size_t>(m);
  block<int32_t> status(env, total);
  block<double> norms(env, total);
  if (status.ptr == nullptr || norms.ptr == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The first n entries take the variables and the rest the constraints, the same layout readnorms
  // uses.
  if (lpgetbasis(model, status.ptr, status.ptr + n) != 0) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unable to write to file '%s'", path);
    return ZLV_ERROR_FILE_WRITE;
  }
  // Basic objects are given header positions in order: constraints first, then variables.
  int32_t position = 0;
  // With constraint statuses {0, -1} and variable statuses {-1, 0}, constraint 0 gets position 0
  // and variable 1 gets position 1. Every position is given once, so readnorms finds a permutation
  // when it reads the file.
  for (int32_t i = 0; i < m; ++i) {
    if (status.ptr[n + i] >= 0) status.ptr[n + i] = position++;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (status.ptr[j] >= 0) status.ptr[j] = position++;
  }
  // If either query fails both parts are zeroed, so no half set of norms is written. readnorms
  // takes a zero norm on a basic object as unusable and then sets the basis alone.
  if (ZLVgetdblattrarray(model, "VDualNorm", 0, n, norms.ptr) != 0 ||
      ZLVgetdblattrarray(model, "CDualNorm", 0, m, norms.ptr + n) != 0) {
    for (size_t k = 0; k < total; ++k) norms.ptr[k] = 0.0;
  }
  fileout *out = openoutput(model, path, opened);
  if (out == nullptr) return ZLV_ERROR_FILE_WRITE;
  int rc;
  {
    auxnamescope names(model, true, true, "write", "norm file");
    rc = names.rc();
    if (rc == 0) {
      char number[64];
      char name[MDL_NAMEBUFSIZE];
      fileoutprintf(out, "ROW BASIS NORMS\n");
      for (int32_t i = 0; i < m && out->failed == 0; ++i) {
        mdlrowname(model, i, name);
        const int32_t s = status.ptr[n + i];
        if (s >= 0) {
          fmtnumber(number, norms.ptr[n + i]);
        } else {
          // The column is filled even for objects that are not basic, because the reader refuses a
          // line with fewer than three fields.
          std::strcpy(number, "0");
        }
        fileoutprintf(out, " %-8s %8d %22s\n", name, s, number);
      }
      fileoutprintf(out, "COLUMN BASIS NORMS\n");
      for (int32_t j = 0; j < n && out->failed == 0; ++j) {
        mdlcolname(model, j, name);
        const int32_t s = status.ptr[j];
        if (s >= 0) {
          fmtnumber(number, norms.ptr[j]);
        } else {
          std::strcpy(number, "0");
        }
        fileoutprintf(out, " %-8s %8d %22s\n", name, s, number);
      }
      fileoutprintf(out, "ENDATA\n");
    }
  }
  // Also reached when the name scope failed, so that the opened output is abandoned and not left
  // behind.
  return closeoutput(model, out, rc);
}

}  // namespace zelvon
