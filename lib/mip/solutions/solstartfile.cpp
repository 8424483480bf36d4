// MIP start files (".mst"): lines of a variable name and a value.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "io/core/compress.h"
#include "io/core/fileout.h"
#include "io/linefile/linereader.h"
#include "mip/solutions/solpool.h"
#include "model/store/mdlnames.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/sysinfo.h"

namespace zelvon {

namespace {

// Reads and writes MIP starts as text. Reading goes from solstartread, which holds the file
// handle, through readlines, which splits, checks and collects name and value pairs, to a single
// call that sets the Start attribute, so a file with a format error sets no values. Writing goes
// from solstartwrite, which settles the variable names and opens the output, to writestart, which
// picks the solution or the selected start. In both directions 1e101 marks an unspecified column.
constexpr size_t MAXLINE = 20750;  // characters of a line, its end included
constexpr int MAXTOKENS = 256;
// Low enough for the number of collected pairs to fit the int length passed to ZLVsetdblattrlist.
constexpr int64_t MAXENTRIES = 1999999999;
constexpr double UNDEF = 1e101;

using ivec = std::vector<int, envallocator<int>>;
using dvec = std::vector<double, envallocator<double>>;

// The tokens of a line; blanks, tabs and carriage returns separate them.
int tokenize(char *line, char **tokens, int max) {
  // Splits in place: each token is ended by a NUL written into line, and the token pointers lead
  // into that buffer, so they last only until the next line is read.
  int count = 0;
  char *p = line;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p == '\0') break;
    // Returning max + 1 reports the overflow without writing more than max pointers.
    if (count == max) return max + 1;
    tokens[count++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
    if (*p != '\0') *p++ = '\0';
  }
  return count;
}

// A value token must be a whole finite number of magnitude below 1e100 (1e101 stands for an
// unspecified value).
bool parsevalue(const char *text, double *value) {
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  // The test of *end rejects trailing characters, so '3x' is no value.
  if (end == text || *end != '\0' || !std::isfinite(v)) return false;
  // 1e100 and -1e101 are refused, while exactly 1e101 passes.
  if (std::fabs(v) >= 1e100 && v != UNDEF) return false;
  *value = v;
  return true;
}

// Must not be called with a count of 2, since the last branch reads four tokens; readlines calls
// it for other counts only.
int formaterror(ZLVmodel *model, char **tokens, int count) {
  char found[160];
  if (count == 0) {
    std::snprintf(found, sizeof found, ", found ''");
  } else if (count == 1) {
    std::snprintf(found, sizeof found, ", found '%.40s'", tokens[0]);
  } else if (count == 3) {
    std::snprintf(found, sizeof found, ", found '%.40s %.40s %.40s'", tokens[0], tokens[1],
                  tokens[2]);
  } else if (count == 4) {
    std::snprintf(found, sizeof found, ", found '%.30s %.30s %.30s %.30s'", tokens[0], tokens[1],
                  tokens[2], tokens[3]);
  } else {
    // The widths hold this longest form to 137 characters, so names of any length fit into found.
    std::snprintf(found, sizeof found, ", found '%.30s %.30s %.30s %.30s ...'", tokens[0],
                  tokens[1], tokens[2], tokens[3]);
  }
  setmodelerror(model, ZLV_ERROR_FILE_READ, 0, "Expected format '%s'%s", "[var_name] [float_value]",
                found);
  return ZLV_ERROR_FILE_READ;
}

int readlines(ZLVmodel *model, FILE *in, ivec &ind, dvec &val) {
  ZLVenv *env = model->env;
  std::vector<char, envallocator<char>> buffer(MAXLINE + 2, '\0', envallocator<char>(env));
  struct {
    char *ptr;
  } line{buffer.data()};
  char *tokens[MAXTOKENS + 1];
  int64_t entries = 0;
  uint64_t lineno = 0;
  bool hasnul = false;
  for (size_t len; (len = auxrawline(in, line.ptr, MAXLINE + 2, &hasnul)) != 0;) {
    ++lineno;
    if (hasnul) {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 0,
                    "File holds a NUL byte at line %llu: not a text file",
                    static_cast<unsigned long long>(lineno));
      return ZLV_ERROR_FILE_READ;
    }
    // The limit includes the newline: 20749 characters and a newline pass, 20750 characters
    // without one do not.
    if (len > MAXLINE || (len == MAXLINE && line.ptr[len - 1] != '\n')) {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 0, "Unable to parse long line (length %zu > limit %d)",
                    len, static_cast<int>(MAXLINE));
      return ZLV_ERROR_FILE_READ;
    }
    // Only a '#' in the first column makes a comment. With a blank before it, '# a b' is split
    // into three tokens and fails the format check.
    if (line.ptr[0] == '#') continue;
    const int count = tokenize(line.ptr, tokens, MAXTOKENS);
    if (count == 0) continue;
    if (count > MAXTOKENS) {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 0,
                    "Unable to parse a line with more than %d tokens", MAXTOKENS);
      return ZLV_ERROR_FILE_READ;
    }
    // A wrong number of tokens ends the whole read, whereas a bad value or an unknown name further
    // down only skips its line with a message.
    if (count != 2) return formaterror(model, tokens, count);
    // Counted before value and name are checked, so ignored lines count too.
    if (++entries > MAXENTRIES) {
      setmodelerror(model, ZLV_ERROR_EXCEED_2B_NONZEROS, 0,
                    "Number of variables for %s exceeds 2 billion (model has only %d variables)\n",
                    "Start", model->data->numvars);
      return ZLV_ERROR_EXCEED_2B_NONZEROS;
    }
    double v = 0.0;
    if (!parsevalue(tokens[1], &v)) {
      logmsg(env, "Warning: %s attribute must be numerical value - ignoring value '%s' for '%s'\n",
             "Start", tokens[1], tokens[0]);
      continue;
    }
    int index = -1;
    if (ZLVgetvarbyname(model, tokens[0], &index) != 0 || index < 0) {
      logmsg(env, "Unknown name '%s' for %s - ignored\n", tokens[0], "Start");
      continue;
    }
    ind.push_back(index);
    val.push_back(v);
  }
  // The loop ends on a length of 0, which alone does not tell a read error from the end of the
  // file.
  if (std::ferror(in) != 0) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 0, "Unable to read MIP start file");
    return ZLV_ERROR_FILE_READ;
  }
  return 0;
}

int writestart(ZLVmodel *model, fileout *out) {
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  // The stream reports a failed write by a negative count; the close reports it again.
  int rc = fileoutprintf(out, "# MIP start\n") < 0 ? ZLV_ERROR_FILE_WRITE : 0;
  // For a model without variables the heading is the whole file.
  if (rc != 0 || n == 0) return rc;
  int sols = 0;
  ZLVgetintattr(model, "SolCount", &sols);
  dvec x(static_cast<size_t>(n), UNDEF, envallocator<double>(env));
  bool fromsolution = false;
  // When X cannot be read, the stored start below takes over and overwrites every entry of x, so
  // nothing of a partial read remains.
  if (sols > 0 && ZLVgetdblattrarray(model, "X", 0, n, x.data()) == 0) {
    // The integer columns of the solution make the start.
    fromsolution = true;
    for (int32_t j = 0; j < n; ++j) {
      // A model without a type array counts as all continuous, so its solution leaves only the
      // heading in the file.
      const char t = model->data->vtype != nullptr ? model->data->vtype[j] : 'C';
      if (t == 'C') x[j] = UNDEF;
    }
  }
  if (!fromsolution) {
    const int32_t k = env->par[P_StartNumber].i;
    // StartNumber may lie outside the stored starts or name an empty slot, so the order of these
    // tests matters: each one guards the next access.
    if (k < 0 || k >= model->numstart || model->starts == nullptr || model->starts[k] == nullptr) {
      setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No MIP start available");
      return ZLV_ERROR_DATA_NOT_AVAILABLE;
    }
    for (int32_t j = 0; j < n; ++j) x[j] = model->starts[k][j];
  }
  char value[64];
  char name[MDL_NAMEBUFSIZE];
  for (int32_t j = 0; j < n && rc == 0; ++j) {
    // Unspecified columns get no line, so the file names only the columns that the start fixes.
    if (x[j] == UNDEF) continue;
    rc = mdlcolname(model, j, name);
    if (rc != 0) break;
    fmtnumber(value, x[j]);
    rc = fileoutprintf(out, "%s %s\n", name, value) < 0 ? ZLV_ERROR_FILE_WRITE : 0;
  }
  return rc;
}

// The variable names of a model put back after a write that fell back to default names.
struct namesaver {
  mdldata *d;
  char **varname;
  // Must be built before mdlchkfilenames runs, because it remembers the pointer that the check may
  // clear.
  explicit namesaver(mdldata *data) : d(data), varname(data != nullptr ? data->varname : nullptr) {}
  // Runs on each way out of solstartwrite, error returns included.
  ~namesaver() {
    if (d != nullptr) d->varname = varname;
  }
  namesaver(const namesaver &) = delete;
  namesaver &operator=(const namesaver &) = delete;
};

}  // namespace

int solstartread(ZLVmodel *model, const char *path) {
  char errbuf[FILE_MSGBUFLEN] = "";
  int kind = 0;
  FILE *in = fileopen(path, "r", &kind, errbuf);
  if (in == nullptr) {
    if (errbuf[0] != '\0') {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "'%s'", errbuf);
    } else {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Unable to open file '%s' for input", path);
    }
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  int rc = 0;
  // The vectors can throw when memory runs out. Catching it here turns it into an error code and
  // lets the file be closed below.
  try {
    ivec ind{envallocator<int>(model->env)};
    dvec val{envallocator<double>(model->env)};
    rc = readlines(model, in, ind, val);
    // A file without usable entries skips the call and leaves Start as it is.
    if (rc == 0 && !ind.empty()) {
      rc = ZLVsetdblattrlist(model, "Start", static_cast<int>(ind.size()), ind.data(), val.data());
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  const int closed = fileclose(in, kind);
  // A failed close counts only when nothing failed before, so the first error code is the one
  // returned.
  if (rc == 0 && closed != 0) rc = ZLV_ERROR_FILE_READ;
  if (rc != 0) logmsg(model->env, "Problem reading MIP start\n");
  return rc;
}

int solstartwrite(ZLVmodel *model, const char *path, int *opened) {
  int sols = 0;
  ZLVgetintattr(model, "SolCount", &sols);
  // Tested before the output is opened, so a model with nothing to write creates no file.
  if (sols == 0 && model->numstart == 0) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No MIP starts available");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  // Names a reader could not take back (missing, duplicate, with blanks) give way to the
  // default names for this write.
  namesaver names(model->data);
  if (model->data != nullptr) {
    const int rc = mdlchkfilenames(model, 1, 0, 0, 0, 0);
    if (rc != 0) return rc;
    // Names that were there before the check and are gone now show that it chose the defaults; a
    // model that never had names gets no warning.
    if (names.varname != nullptr && model->data->varname == nullptr) {
      logmsg(model->env, "Warning: default variable names used to write MIP start file\n");
    }
  }
  // The old file is replaced only by a complete start file.
  fileout *out = fileoutopenreplace(model->env, model, path);
  if (out == nullptr) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Unable to open file '%s' for output", path);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // Earlier returns leave *opened untouched, so a caller that reads it must set it beforehand.
  if (opened != nullptr) *opened = 1;
  int rc = 0;
  try {
    rc = writestart(model, out);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  // A StartNumber without a start is noticed only in writestart, with the output already open, so
  // that case ends here as well.
  if (rc != 0) {
    fileoutabandon(model->env, out);
    return rc;
  }
  return fileoutclose(model->env, out) != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

}  // namespace zelvon
