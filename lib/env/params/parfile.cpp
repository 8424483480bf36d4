// Parameter files, settings files and the tuning range file: the line reader shared by all
// readers, the non-default writer, and the exported read and write entry points.
#include "env/params/parfile.h"

#include <strings.h>

#include <cstring>

#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "features/tune/tune.h"
#include "io/core/fileout.h"
#include "io/json/json.h"
#include "model/callbacks/callback.h"
#include "remote/remote.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/sysinfo.h"

namespace zelvon {

namespace {

// Turns text files into parameter values and back. The exported readers check their environment or
// model, switch to the C locale and open the file; parfileparse then splits lines and hands each
// known pair to parsetfromstr, while parsettingsread calls it once per block, each time with the
// next sub-environment. Tuning ranges take another path: the whole file is loaded, then walked
// member by member into tunerangeset. Unknown or refused settings are logged and skipped, while
// running out of memory ends the read. The stream position and block counter carry over between
// blocks, so one open file serves them in turn.
inline constexpr int PAR_LINEPIECE = 10240;
inline constexpr const char *PAR_SEPARATOR = "PARAMETERSET";
inline constexpr size_t PAR_SEPARATORLEN = 12;
inline constexpr int PAR_NUMTEXTLEN = 64;

// Indexed by the PARSET_ kind, so the order must follow those constants: 0 is concurrent, 3 is
// tune ignore.
constexpr const char *SETTINGSWORDS[] = {"concurrent", "multi-objective", "tune base",
                                         "tune ignore"};

// Runs a scope in the C numeric locale unless it is already in force.
class clocalescope {
 public:
  // A constructor cannot return a code, so the result is kept in rc_ and has to be tested through
  // rc() before any number is read or written.
  explicit clocalescope(ZLVenv *env) { rc_ = clocalepushenv(env, &saved_); }
  ~clocalescope() { clocalepop(&saved_); }
  clocalescope(const clocalescope &) = delete;
  clocalescope &operator=(const clocalescope &) = delete;
  int rc() const { return rc_; }

 private:
  savedlocale saved_{};
  int rc_ = 0;
};

bool isblank(char c) { return c == ' ' || c == '\t'; }
bool islineend(char c) { return c == '\0' || c == '\n' || c == '\r'; }

bool isremoteclient(const ZLVenv *env) { return envremotekind(const_cast<ZLVenv *>(env)) > 0; }

int nofilename(ZLVenv *env) {
  seterror(env, ZLV_ERROR_NULL_ARGUMENT, 1, "No 'filename' argument supplied");
  return ZLV_ERROR_NULL_ARGUMENT;
}

// Opens a file for reading; failure gives 10003 with the given message or the opener's own.
FILE *openforread(ZLVenv *env, const char *filename, const char *mode, const char *failformat,
                  int *toolP, int *rcP) {
  // Starts empty, so that text found here after a failed open can only be the opener's own
  // message.
  char message[FILE_MSGBUFLEN] = "";
  FILE *file = fileopen(filename, mode, toolP, message);
  // *rcP is written on failure only, so the caller's variable must already be 0 for the success
  // path.
  if (file == nullptr) {
    *rcP = ZLV_ERROR_INVALID_ARGUMENT;
    if (message[0] != '\0') {
      seterror(env, *rcP, 1, "'%s'", message);
    } else {
      seterror(env, *rcP, 1, failformat, filename);
    }
  }
  return file;
}

// A sub-environment whose log file is fixed on it gets the master's log file for the duration
// of a read, so that its "Set parameter" lines reach the log.
class sublogscope {
 public:
  explicit sublogscope(ZLVenv *env) : env_(env) {
    // Does nothing unless the environment is in state 2 and its LogFile is fixed; other
    // environments keep the log they have.
    if (env->state != 2 || (env->parflags[P_LogFile] & PF_FIXED) == 0) return;
    ZLVenv *master = env->master != nullptr ? env->master : env;
    const char *name = master->par[P_LogFile].s;
    if (name == nullptr || name[0] == '\0') return;
    // Set only when the open succeeds, so the destructor leaves alone a log file that this scope
    // did not open.
    opened_ = logfileopen(env, name, nullptr, 0) == 0;
  }
  ~sublogscope() {
    if (opened_) logfileopen(env_, "", nullptr, 0);
  }
  sublogscope(const sublogscope &) = delete;
  sublogscope &operator=(const sublogscope &) = delete;

 private:
  ZLVenv *env_;
  bool opened_ = false;
};

// Splits a settings line into name and value (both cut out in place). Returns false for a
// comment or empty line.
bool splitsetting(char *line, char **nameP, char **valueP) {
  char *p = line;
  while (isblank(*p)) ++p;
  if (islineend(*p) || *p == '#') return false;
  char *name = p;
  while (!islineend(*p) && !isblank(*p) && *p != '=') ++p;
  // The terminators are written last, because this position may hold the '=' that is still to be
  // tested. For example "Abc = 0.5 rest" gives the name "Abc" and the value "0.5"; the rest of the
  // line is ignored.
  char *nameend = p;
  while (isblank(*p)) ++p;
  if (*p == '=') ++p;
  while (isblank(*p)) ++p;
  // A name with nothing after it gives an empty value, not null, and the line still counts as a
  // setting.
  char *value = p;
  while (!islineend(*p) && !isblank(*p)) ++p;
  *p = '\0';
  *nameend = '\0';
  *nameP = name;
  *valueP = value;
  return true;
}

bool isseparator(const char *line) {
  while (isblank(*line)) ++line;
  // Compares the first 12 characters without regard to case, so "parameterset 2" is a separator
  // too.
  return strncasecmp(line, PAR_SEPARATOR, PAR_SEPARATORLEN) == 0;
}

// Reports a refused setting of a file on an environment that is starting or started.
void reportrefusal(ZLVenv *env, int rc, const char *name, const char *value) {
  if (env->state == 0) return;
  // The name must be a known one, since the index is used unchecked; parfileparse has already
  // sorted out unknown names.
  parinfo *info = &env->pars->info[parindex(env, name)];
  int32_t flags = env->parflags[info->index];
  const char *shown = (flags & PF_HIDDENVAL) != 0 ? PAR_HIDDENTEXT : value;
  // Tested before PF_LOCKED, so a parameter that is both fixed and locked is reported as fixed.
  if ((flags & (PF_READONLY | PF_FIXED)) != 0) {
    logmsg(env, "Error %d: Parameter %s is fixed, cannot be set to %s (ignored)\n", rc, info->name,
           shown);
  } else if ((flags & PF_LOCKED) != 0) {
    logmsg(env, "Error %d: Parameter %s should be set before start (ignored)\n", rc, info->name);
  } else {
    logmsg(env, "Error %d: Failed to set parameter %s to value %s (ignored)\n", rc, info->name,
           shown);
  }
}

// Number of sub-environments of a settings kind present now.
int subenvcount(const ZLVenv *env, const ZLVmodel *model, int kind) {
  // The tuning kinds never touch model, which is null when the read starts from an environment.
  switch (kind) {
    case PARSET_CONCURRENT:
      return model->numconcurrentenvs;
    case PARSET_MULTIOBJ:
      return model->nummultiobjenvs;
    case PARSET_TUNEBASE:
      return env->numtuneenvs;
    default:
      return env->numtuneignoreenvs;
  }
}

// The sub-environment with the next free index of a settings kind.
ZLVenv *nextsubenv(ZLVenv *env, ZLVmodel *model, int kind) {
  // The count doubles as the next index: with two present, 0 and 1 are taken and 2 is asked for. A
  // second settings file therefore adds to the first instead of replacing it.
  int index = subenvcount(env, model, kind);
  switch (kind) {
    case PARSET_CONCURRENT:
      return ZLVgetconcurrentenv(model, index);
    case PARSET_MULTIOBJ:
      return ZLVgetmultiobjenv(model, index);
    case PARSET_TUNEBASE:
      return ZLVgettuneenv(env, index);
    default:
      return envtuneignoreenv(env, index);
  }
}

// Reads a whole file into a terminated buffer.
int readwhole(ZLVenv *env, FILE *file, char **textP) {
  *textP = nullptr;
  if (std::fseek(file, 0, SEEK_END) != 0) return ZLV_ERROR_FILE_READ;
  // The length must equal the number of bytes read below, so the file has to be open in binary
  // mode; line end translation could make the two differ.
  long length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) return ZLV_ERROR_FILE_READ;
  // The extra byte holds the terminator, so an empty file still gives a valid empty string.
  auto *text = static_cast<char *>(envmalloc(env, static_cast<size_t>(length) + 1));
  if (text == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  size_t got = std::fread(text, 1, static_cast<size_t>(length), file);
  if (got != static_cast<size_t>(length)) {
    envfree(env, text);
    return ZLV_ERROR_FILE_READ;
  }
  text[length] = '\0';
  *textP = text;
  return 0;
}

int readtunemembers(ZLVenv *env, jsontunereader *reader) {
  int members = 0;
  int rc = jsontunecount(reader, &members);
  for (int m = 0; rc == 0 && m < members; ++m) {
    int nvalues = 0, nweights = 0;
    rc = jsontuneranges(env, reader, &nvalues, &nweights);
    if (rc != 0) break;
    // Weights are optional, but when given there must be one per value. Returning at once leaks
    // nothing, as the arrays of this member are not allocated yet.
    if (nweights > 0 && nweights != nvalues) {
      seterror(env, ZLV_ERROR_FILE_READ, 1, "Mismatch in number of values and value weights");
      return ZLV_ERROR_FILE_READ;
    }
    double *values = nullptr, *weights = nullptr;
    if (nvalues > 0) {
      values = static_cast<double *>(envcalloc(env, static_cast<size_t>(nvalues), sizeof(double)));
      if (nweights > 0) {
        // Sized by nvalues, which equals nweights after the check above.
        weights =
            static_cast<double *>(envcalloc(env, static_cast<size_t>(nvalues), sizeof(double)));
      }
      if (values == nullptr || (nweights > 0 && weights == nullptr)) rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    char name[JSON_NAMELEN];
    // These limits and the zero weight stand unless jsontuneparam overwrites them.
    double minimum = -1e100, maximum = 1e100, weight = 0.0;
    if (rc == 0) {
      rc = jsontuneparam(reader, name, &minimum, &maximum, &weight, nvalues, values, weights);
    }
    if (rc == 0) rc = tunerangeset(env, name, nvalues, values, weights, minimum, maximum, weight);
    // Reached on failure as well, so both arrays are released before the loop condition sees rc.
    envfree(env, values);
    envfree(env, weights);
  }
  return rc;
}

}  // namespace

int parfileparse(ZLVenv *env, FILE *file, const char *filename, int *blockP, int *moreP) {
  // Assume the last block; only a separator that ends this block changes it to 0, so end of file
  // needs no code of its own.
  if (moreP != nullptr) *moreP = 1;
  int block = blockP != nullptr ? *blockP : 0;
  int warnings = 0;
  bool inblock = false;
  int rc = 0;
  char line[PAR_LINEPIECE + 1];
  while (rc == 0 && std::fgets(line, sizeof line, file) != nullptr) {
    if (isseparator(line)) {
      if (blockP == nullptr) break;
      // Only a separator ahead of any setting in the first block is skipped. With "PARAMETERSET, A
      // 1, PARAMETERSET, B 2" the first call sets block to 1, reads A and leaves with 2; the
      // second reads B up to the end of the file. Two leading separators make the first block
      // empty.
      if (block == 0 && !inblock) {
        block = 1;  // a leading separator opens the first block
        continue;
      }
      // The first block had no leading separator, so it is counted here before moving on: 0
      // becomes 1, then 2.
      if (block == 0) block = 1;
      ++block;
      if (moreP != nullptr) *moreP = 0;
      break;
    }
    char *name = nullptr, *value = nullptr;
    if (!splitsetting(line, &name, &value)) continue;
    // Set before the name is looked up, so an unknown parameter also opens the block.
    inblock = true;
    // A row with slot 0 has no value to set and is treated like an unknown name.
    if (parindex(env, name) < 0 || env->pars->info[parindex(env, name)].slot == 0) {
      ++warnings;
      logmsg(env, "Warning: unknown parameter %s in %s\n", name, filename);
      continue;
    }
    // Checked for each known setting, so a file with only comments or unknown names passes even
    // within a callback.
    rc = envcheck(env);
    if (rc != 0) break;
    if (cbisinstalled(env)) {
      seterror(env, ZLV_ERROR_CALLBACK, 1, "Method cannot be called within a callback");
      rc = ZLV_ERROR_CALLBACK;
      break;
    }
    int setrc = parsetfromstr(env, name, value, 0, 1);
    // Only this code stops the read. Any other refusal is logged and the next line is tried, so
    // the result can be 0 although some settings were not applied.
    if (setrc == ZLV_ERROR_OUT_OF_MEMORY) {
      rc = setrc;
    } else if (setrc != 0) {
      reportrefusal(env, setrc, name, value);
    }
  }
  if (warnings > 0)
    logmsg(env, "%d warnings while reading parameter file %s\n", warnings, filename);
  if (blockP != nullptr) *blockP = block;
  return rc;
}

int parwritenondef(ZLVenv *env, ZLVenv *logenv, fileout *stream, int all, const double *values) {
  if (env->pars == nullptr) return 0;
  clocalescope locale(env);
  if (locale.rc() != 0) return locale.rc();
  bool any = false;
  char text[PAR_NUMTEXTLEN];
  for (int r = 0; r < env->pars->count; ++r) {
    const parinfo *info = &env->pars->info[r];
    // String parameters are never written, nor are rows without a slot.
    if (info->slot == 0 || (info->type != PT_INT && info->type != PT_DBL)) continue;
    int32_t flags = env->parflags[r];
    if ((flags & (PF_NEVERLOG | PF_HIDDENVAL)) != 0) continue;
    if (!all && (flags & PF_LOCKED) != 0) continue;
    const parslot *slot = parslotof(env, info);
    if (info->type == PT_INT) {
      // r indexes the table, the flags and values alike, so values needs an entry for each row,
      // including skipped ones.
      int32_t value = values != nullptr ? static_cast<int32_t>(values[r]) : slot->i;
      if (value == static_cast<int32_t>(info->dflt)) continue;
      if (r == P_LogToConsole && value == 0 && (env->apitype == 4 || env->apitype == 5)) continue;
      std::snprintf(text, sizeof text, "%d", value);
    } else {
      double value = values != nullptr ? values[r] : slot->d;
      if (value == info->dflt) continue;
      fmtnumber(text, value);
    }
    if (stream != nullptr) {
      fileoutprintf(stream, "%s  %s\n", info->name, text);
    } else if (logenv != nullptr) {
      // The heading waits for the first parameter that differs, so an environment at its defaults
      // logs nothing, not even the closing blank line.
      if (!any) logmsg(logenv, "Non-default parameters:\n");
      logmsg(logenv, "%s  %s\n", info->name, text);
    }
    any = true;
  }
  if (stream == nullptr && logenv != nullptr && any) logmsg(logenv, "\n");
  return 0;
}

int parwritefile(ZLVenv *env, const char *filename, int *wroteP) {
  if (filename == nullptr) return nofilename(env);
  clocalescope locale(env);
  if (locale.rc() != 0) return locale.rc();
  fileout *stream = fileoutopen(env, nullptr, filename);
  if (stream == nullptr) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Unable to write to parameter file %s", filename);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // Set before writing, so a caller can tell a file that was opened from one that was not, even
  // when a later step fails.
  if (wroteP != nullptr) *wroteP = 1;
  int rc = parwritenondef(env, nullptr, stream, 1, nullptr);
  // A failed close counts as a write error, but does not hide an earlier one.
  if (fileoutclose(env, stream) != 0 && rc == 0) rc = ZLV_ERROR_FILE_WRITE;
  return rc;
}

// The values come from other, while the lines go to the log of env.
void parlogtoenv(ZLVenv *env, ZLVenv *other) { parwritenondef(other, env, nullptr, 0, nullptr); }

int parsettingsread(ZLVenv *env, ZLVmodel *model, int kind, const char *filename) {
  int tool = 0, rc = 0;
  FILE *file = openforread(env, filename, "r", "Unable to read parameter file %s", &tool, &rc);
  if (file == nullptr) return rc;
  int block = 0, nomore = 0;
  // The sub-environment is obtained before its block is read, so even an empty file yields one.
  // Those already filled stay when a later block fails.
  do {
    ZLVenv *sub = nextsubenv(env, model, kind);
    if (sub == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    // block must survive from call to call: if it restarted at 0, a separator at the start of a
    // later block would be skipped as a leading one.
    rc = parfileparse(sub, file, filename, &block, &nomore);
    if (rc != 0) break;
    int count = subenvcount(env, model, kind);
    logmsg(env, "Read %s setting %d: %s\n", SETTINGSWORDS[kind], count, filename);
    if (isremoteclient(env)) {
      rc = rmtlogmsg(env, "Received %s setting %d: %s\n", SETTINGSWORDS[kind], count, filename);
    }
  } while (rc == 0 && nomore == 0);
  if (fileclose(file, tool) != 0 && rc == 0) rc = ZLV_ERROR_FILE_READ;
  return rc;
}

extern "C" {

ZLV_EXPORT int ZLVreadparams(ZLVenv *env, const char *filename) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  errdefaulttext(env, 0);
  clocalescope locale(env);
  if (locale.rc() != 0) return locale.rc();
  if (filename == nullptr) return nofilename(env);
  {
    // The inner scope ends the borrowed log file before the final error text is set, but after the
    // closing log line.
    sublogscope sublog(env);
    int tool = 0;
    FILE *file = openforread(env, filename, "r", "Unable to read parameter file %s", &tool, &rc);
    if (file == nullptr) {
      errdefaulttext(env, rc);
      return rc;
    }
    rc = parfileparse(env, file, filename, nullptr, nullptr);
    if (fileclose(file, tool) != 0 && rc == 0) rc = ZLV_ERROR_FILE_READ;
    if (rc == 0) {
      logmsg(env, "Read parameters from file %s\n", filename);
      if (isremoteclient(env)) rc = rmtlogmsg(env, "Received parameters from file %s\n", filename);
    }
  }
  // A refused setting leaves its message standing after a successful read.
  if (rc != 0) errdefaulttext(env, rc);
  return rc;
}

ZLV_EXPORT int ZLVwriteparams(ZLVenv *env, const char *filename) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  errdefaulttext(env, 0);
  rc = parwritefile(env, filename, nullptr);
  errdefaulttext(env, rc);
  return rc;
}

}  // extern "C"

namespace {

int modelsettingsread(ZLVmodel *model, int kind, const char *filename) {
  int rc = modelcheck(model, 1);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  errdefaulttext(env, 0);
  clocalescope locale(env);
  if (locale.rc() != 0) return locale.rc();
  rc = filename == nullptr ? nofilename(env) : parsettingsread(env, model, kind, filename);
  errdefaulttext(env, rc);
  return rc;
}

int envsettingsread(ZLVenv *env, int kind, const char *filename) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  errdefaulttext(env, 0);
  clocalescope locale(env);
  if (locale.rc() != 0) return locale.rc();
  // The null model is fine for the two tuning kinds only; the other kinds would read through it.
  rc = filename == nullptr ? nofilename(env) : parsettingsread(env, nullptr, kind, filename);
  errdefaulttext(env, rc);
  return rc;
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVreadconcurrentsettings(ZLVmodel *model, const char *filename) {
  return modelsettingsread(model, PARSET_CONCURRENT, filename);
}

ZLV_EXPORT int ZLVreadmultiobjsettings(ZLVmodel *model, const char *filename) {
  return modelsettingsread(model, PARSET_MULTIOBJ, filename);
}

ZLV_EXPORT int ZLVreadtunebasesettings(ZLVenv *env, const char *filename) {
  return envsettingsread(env, PARSET_TUNEBASE, filename);
}

ZLV_EXPORT int ZLVreadtuneignoresettings(ZLVenv *env, const char *filename) {
  return envsettingsread(env, PARSET_TUNEIGNORE, filename);
}

ZLV_EXPORT int ZLVreadtuneparams(ZLVenv *env, const char *filename) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  errdefaulttext(env, 0);
  clocalescope locale(env);
  if (locale.rc() != 0) return locale.rc();
  if (filename == nullptr) return nofilename(env);
  sublogscope sublog(env);
  int tool = 0;
  FILE *file =
      openforread(env, filename, "rb", "Unable to read tune parameter file %s", &tool, &rc);
  if (file == nullptr) {
    errdefaulttext(env, rc);
    return rc;
  }
  char *text = nullptr;
  rc = readwhole(env, file, &text);
  // The result is ignored, since the content is already in memory.
  fileclose(file, tool);
  jsontunereader *reader = nullptr;
  if (rc == 0) rc = jsontuneopen(env, &reader, text);
  if (rc == 0) rc = readtunemembers(env, reader);
  // The reader goes before the text it was opened on. Both releases run on every path from here,
  // including a failed read.
  jsontunefree(env, &reader);
  envfree(env, text);
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) rc = ZLV_ERROR_FILE_READ;
  if (rc == 0) {
    logmsg(env, "Read tune parameters from file %s\n", filename);
    if (isremoteclient(env)) {
      rc = rmtlogmsg(env, "Received tune parameters from file %s\n", filename);
    }
  }
  errdefaulttext(env, rc);
  return rc;
}

}  // extern "C"

}  // namespace zelvon
