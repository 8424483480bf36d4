// Solution (.sol), summary (.sum), hint (.hnt) and branch priority (.ord) files.
#include <cstring>

#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "io/core/compress.h"
#include "io/linefile/auxnames.h"
#include "io/linefile/linefile.h"
#include "io/linefile/tokline.h"
#include "model/store/mdlnames.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/sysinfo.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Writes solution, summary, hint and priority files, and reads hints and priorities back. A writer
// opens a replacing stream, fills it and passes its result code to finish, which decides whether
// the new file is kept. A reader collects the whole file as records, closes it and only then
// applies them to the model. The value 1e101 marks an objective or a hint that is not set, and
// such an entry is left out of the output.
constexpr double UNSET = 1e101;

// A double array of the environment's allocator, freed when it leaves scope.
struct dblblock {
  ZLVenv *env;
  double *ptr;
  dblblock(ZLVenv *e, int32_t n) : env(e), ptr(nullptr) {
    // One element more than n keeps the request above zero bytes for a model without variables.
    // The pointer is null when the allocation fails, so users test ptr first.
    ptr = static_cast<double *>(envmalloc(env, (static_cast<size_t>(n) + 1) * sizeof(double)));
  }
  ~dblblock() { envfree(env, ptr); }
  dblblock(const dblblock &) = delete;
  dblblock &operator=(const dblblock &) = delete;
};

// The int counterpart of dblblock, with the same spare element and the same need to test ptr.
struct intblock {
  ZLVenv *env;
  int *ptr;
  intblock(ZLVenv *e, int32_t n) : env(e), ptr(nullptr) {
    ptr = static_cast<int *>(envmalloc(env, (static_cast<size_t>(n) + 1) * sizeof(int)));
  }
  ~intblock() { envfree(env, ptr); }
  intblock(const intblock &) = delete;
  intblock &operator=(const intblock &) = delete;
};

// A model without data counts as having no variables, so the loops over them do nothing.
int32_t numvars(const ZLVmodel *model) { return model->data != nullptr ? model->data->numvars : 0; }

// Closes a replacing stream: the file replaces the old one only when every write and the close
// succeeded.
int finish(ZLVmodel *model, fileout *out, int rc) {
  // The stream is handed over on both paths, so a caller must not use out after this call.
  if (rc != 0) {
    fileoutabandon(model->env, out);
    return rc;
  }
  return fileoutclose(model->env, out) != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

// Opens a by-name list file for reading; on failure the opener's message (quoted) or
// "Unable to open file '%s' for input", then the problem line, 10003.
FILE *openlist(ZLVmodel *model, const char *path, const char *problem, int *kind) {
  char message[FILE_MSGBUFLEN];
  FILE *file = fileopen(path, "r", kind, message);
  if (file == nullptr) {
    if (message[0] != '\0') {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "'%s'", message);
    } else {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Unable to open file '%s' for input",
                    path);
    }
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "%s", problem);
  }
  return file;
}

int closelist(ZLVmodel *model, FILE *file, int kind, int rc, const char *problem) {
  // The close stands first in the condition so that it also runs when rc already holds an error;
  // in that case the earlier code is kept.
  if (fileclosemsg(file, kind, 1, nullptr) != 0 && rc == 0) {
    setmodelerror(model, ZLV_ERROR_FILE_READ, 0, "%s", problem);
    rc = ZLV_ERROR_FILE_READ;
  }
  if (rc != 0) setmodelerror(model, rc, 0, "%s", problem);
  return rc;
}

// Reads a whole by-name list file and applies it only when every line was well formed.
int readlistfile(ZLVmodel *model, const char *path, const char *problem, bool hints) {
  int kind = 'f';
  FILE *file = openlist(model, path, problem, &kind);
  if (file == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  // Zeroed memory is the start state of the reader: with ntok at 0 the first auxnexttokens call
  // reads a line, and the line counter begins at 0.
  auto *reader = static_cast<auxtokline *>(envcalloc(model->env, 1, sizeof(auxtokline)));
  int rc = reader != nullptr ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
  auxrecords records;
  if (rc == 0) {
    rc = hints ? auxreadrecords(model, file, reader, "VarHintVal", OBJ_VAR,
                                "[var_name] [float_value] [integer_value]", 3, 0, false, &records)
               : auxreadrecords(model, file, reader, "BranchPriority", OBJ_VAR,
                                "[var_name] [integer_value]", 2, 0, false, &records);
  }
  envfree(model->env, reader);
  rc = closelist(model, file, kind, rc, problem);
  // A failed close also ends up in rc, so records from a file that did not close properly are not
  // applied.
  if (rc == 0) {
    rc = hints ? auxapplyhints(model, &records)
               : auxapplyint(model, "BranchPriority", OBJ_VAR, &records);
    if (rc != 0) setmodelerror(model, rc, 0, "%s", problem);
  }
  auxrecordsfree(model->env, &records);
  return rc;
}

}  // namespace

int auxwritesolbody(ZLVmodel *model, const double *x, fileout *out, double objval) {
  const mdldata *data = model->data;
  char number[64];
  if (data->modelname != nullptr && data->modelname[0] != '\0') {
    fileoutprintf(out, "# Solution for model %s\n", data->modelname);
  }
  // An exact comparison is enough, because the marker is assigned and not computed.
  if (objval != UNSET) {
    fmtnumber(number, objval);
    fileoutprintf(out, "# Objective value = %s\n", number);
  }
  const bool sparse = model->env->par[P_ZELV_PAR_SPARSESOLFILE].i == 1;
  char name[MDL_NAMEBUFSIZE];
  // A failed write stays recorded in the stream, so the loop stops at the next variable and the
  // code is derived once at the end.
  for (int32_t j = 0; j < data->numvars && out->failed == 0; ++j) {
    // Negative zero compares equal to 0.0 and is left out too.
    if (sparse && x[j] == 0.0) continue;
    mdlcolname(model, j, name);
    fmtnumber(number, x[j]);
    fileoutprintf(out, "%s %s\n", name, number);
  }
  return out->failed != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

int auxwritesolvals(ZLVmodel *model, fileout *out, int solnumber) {
  ZLVenv *env = model->env;
  const int32_t n = numvars(model);
  dblblock x(env, n);
  if (x.ptr == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The parameter belongs to the environment, not to this call. The pool branch changes it for its
  // two attribute reads, and it is put back before rc is tested, so an error return leaves it as
  // it was.
  int32_t &selected = env->par[P_SolutionNumber].i;
  const int32_t saved = selected;
  double objval = UNSET;
  int rc;
  if (solnumber != 0) {
    selected = solnumber;
    rc = ZLVgetdblattrarray(model, "PoolNX", 0, n, x.ptr);
    // A missing objective is no error: the marker is set again, and the file just lacks its
    // objective line.
    if (rc == 0 && ZLVgetdblattr(model, "PoolNObjVal", &objval) != 0) objval = UNSET;
  } else {
    rc = ZLVgetdblattrarray(model, "X", 0, n, x.ptr);
    if (rc == 0 && ZLVgetdblattr(model, "ObjVal", &objval) != 0) objval = UNSET;
  }
  selected = saved;
  if (rc != 0) return rc;
  return auxwritesolbody(model, x.ptr, out, objval);
}

int auxwritesol(ZLVmodel *model, const char *path, int solnumber, int *opened) {
  int solcount = 0;
  int rc = ZLVgetintattr(model, "SolCount", &solcount);
  if (rc != 0) return rc;
  // Tested before the stream is opened, so a model without a solution does not touch the file at
  // path.
  if (solcount <= 0) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "No solution available");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  fileout *out =
      auxopenoutput(model, path, opened, "Unable to write to file '%s'", ZLV_ERROR_FILE_WRITE);
  if (out == nullptr) return ZLV_ERROR_FILE_WRITE;
  {
    // The braces end this scope before finish runs, so the model has its own names back by the
    // time the stream is closed.
    auxnamescope names(model, true, false, "write", "solution file");
    rc = names.rc();
    if (rc == 0) rc = auxwritesolvals(model, out, solnumber);
  }
  return finish(model, out, rc);
}

int auxwritesummary(ZLVmodel *model, const char *path, int *opened) {
  fileout *out =
      auxopenoutput(model, path, opened, "Unable to write to file '%s'", ZLV_ERROR_FILE_WRITE);
  if (out == nullptr) return ZLV_ERROR_FILE_WRITE;
  int status = 0;
  int solcount = 0;
  // Status and SolCount are required, and an error in either abandons the file. The attributes
  // after them are optional: one that cannot be read only loses its line.
  int rc = ZLVgetintattr(model, "Status", &status);
  if (rc == 0) fileoutprintf(out, "STATUS=%d\n", status);
  if (rc == 0) rc = ZLVgetintattr(model, "SolCount", &solcount);
  if (rc == 0) {
    fileoutprintf(out, "SOLCOUNT=%d\n", solcount);
    char number[64];
    double v = 0.0;
    // With no solution the file says SOLCOUNT=0 and has no OBJVAL line, while the bound is still
    // tried.
    if (solcount > 0 && ZLVgetdblattr(model, "ObjVal", &v) == 0) {
      fmtnumber(number, v);
      fileoutprintf(out, "OBJVAL=%s\n", number);
    }
    if (ZLVgetdblattr(model, "ObjBound", &v) == 0) {
      fmtnumber(number, v);
      fileoutprintf(out, "OBJBOUND=%s\n", number);
    }
    if (ZLVgetdblattr(model, "Runtime", &v) == 0) fileoutprintf(out, "RUNTIME=%.2f\n", v);
    if (ZLVgetdblattr(model, "Work", &v) == 0) fileoutprintf(out, "WORK=%.2f\n", v);
    // The count is a double, so %.0f prints it whole, even beyond the range of an int.
    if (ZLVgetdblattr(model, "IterCount", &v) == 0) fileoutprintf(out, "ITERCOUNT=%.0f\n", v);
    if (ZLVgetdblattr(model, "NodeCount", &v) == 0) fileoutprintf(out, "NODECOUNT=%.0f\n", v);
  }
  if (out->failed != 0 && rc == 0) rc = ZLV_ERROR_FILE_WRITE;
  return finish(model, out, rc);
}

int auxwritehintsbody(ZLVmodel *model, fileout *out) {
  ZLVenv *env = model->env;
  const int32_t n = numvars(model);
  dblblock val(env, n);
  intblock pri(env, n);
  // Either block may have failed alone; the destructors release the other one on return.
  if (val.ptr == nullptr || pri.ptr == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = ZLVgetdblattrarray(model, "VarHintVal", 0, n, val.ptr);
  if (rc == 0) rc = ZLVgetintattrarray(model, "VarHintPri", 0, n, pri.ptr);
  if (rc != 0) {
    setmodelerror(model, rc, 0, "No MIP hints available");
    return rc;
  }
  fileoutprintf(out, "# MIP variable hints\n");
  char name[MDL_NAMEBUFSIZE];
  char number[64];
  for (int32_t j = 0; j < n && out->failed == 0; ++j) {
    // A variable without a hint value gets no line, even if it has a priority.
    if (val.ptr[j] == UNSET) continue;
    mdlcolname(model, j, name);
    fmtnumber(number, val.ptr[j]);
    // Name, value and priority stand in the order that readlistfile expects for hints.
    fileoutprintf(out, "%s %s %d\n", name, number, pri.ptr[j]);
  }
  return out->failed != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

int auxwritehints(ZLVmodel *model, const char *path, int *opened) {
  // Looks at the stored array before opening, so that no file is started for a model without
  // hints.
  if (model->varhintval == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "No MIP hints available");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  if (model->varhintpri == nullptr) {
    logmsg(model->env,
           "Warning: MIP hint values specified with no priorities specified; defaulting to all "
           "0.\n");
  }
  fileout *out = auxopenoutput(model, path, opened, "Unable to open file '%s' for output",
                               ZLV_ERROR_INVALID_ARGUMENT);
  if (out == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  int rc;
  {
    auxnamescope names(model, true, false, "write", "MIP hint file");
    rc = names.rc();
    if (rc == 0) rc = auxwritehintsbody(model, out);
  }
  return finish(model, out, rc);
}

int auxwritepriobody(ZLVmodel *model, fileout *out) {
  // auxwriteprio makes the same test before it opens the file; this one serves callers that come
  // here directly with their own stream.
  if (model->branchpriority == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "No priorities available");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  const int32_t n = numvars(model);
  const int32_t *pri = model->branchpriority;
  bool allzero = true;
  // Stops at the first nonzero priority. Without variables the flag stays true, and the warning is
  // logged as well.
  for (int32_t j = 0; j < n && allzero; ++j) allzero = pri[j] == 0;
  if (allzero) logmsg(model->env, "Warning: all MIP branching priority are zero\n");
  fileoutprintf(out, "# MIP branch priorities\n");
  char name[MDL_NAMEBUFSIZE];
  for (int32_t j = 0; j < n && out->failed == 0; ++j) {
    // Priorities 0, 5, 0 give a single line, for the second variable; if all are zero, only the
    // heading is written.
    if (pri[j] == 0) continue;
    mdlcolname(model, j, name);
    fileoutprintf(out, "%s %d\n", name, pri[j]);
  }
  return out->failed != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

int auxwriteprio(ZLVmodel *model, const char *path, int *opened) {
  if (model->branchpriority == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "No priorities available");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  fileout *out = auxopenoutput(model, path, opened, "Unable to open file '%s' for output",
                               ZLV_ERROR_INVALID_ARGUMENT);
  if (out == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  int rc;
  {
    auxnamescope names(model, true, false, "write", "MIP branching priority file");
    rc = names.rc();
    if (rc == 0) rc = auxwritepriobody(model, out);
  }
  return finish(model, out, rc);
}

int auxreadhints(ZLVmodel *model, const char *path) {
  // The last argument picks the layout: true for three fields and two attributes, false for two
  // fields and one attribute.
  return readlistfile(model, path, "Problem reading MIP hints", true);
}

int auxreadprio(ZLVmodel *model, const char *path) {
  return readlistfile(model, path, "Problem reading priority file", false);
}

}  // namespace zelvon
