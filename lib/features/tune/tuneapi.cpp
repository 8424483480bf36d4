// The exported tuning interface: tuning one or several models, loading a result into the
// parameters, reading and writing result logs, and writing result sets as parameter files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "env/params/parfile.h"
#include "env/params/partable.h"
#include "features/record/record.h"
#include "features/tune/tune.h"
#include "io/core/fileout.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/update/mdlupdate.h"
#include "remote/serve/rmttune.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/sort.h"

using namespace zelvon;

namespace {

// Restores what ZLVtunemodels changed on the environment and the models, on every exit.
struct tunecallguard {
  ZLVenv *env;
  int n = 0;
  ZLVmodel **models = nullptr;
  savedlocale locale{};
  bool localeswitched = false;
  ZLVmodel *signal = nullptr;
  bool siginstalled = false;
  bool cbredirected = false;
  ZLVmodel *cbprevmodel = nullptr;

  ~tunecallguard() {
    if (cbredirected && env->cb != nullptr && env->cb->model == signal) {
      env->cb->model = cbprevmodel;
    }
    if (localeswitched) {
      clocalepop(&locale);
      for (int k = 0; k < n; ++k) models[k]->env->clocale = 0;
      env->clocale = 0;
    }
    if (siginstalled) sigintrestore(signal);
    if (signal != nullptr) mdlfree(&signal);
  }
};

// The results parameter values of value-table row `row`: base values (defaults where tuning
// never changes the parameter or the value was unset) overlaid with that row.
int resultvalues(ZLVenv *env, const tuneresult *res, int row, double **valuesP) {
  const parset *pars = env->pars;
  auto *values = static_cast<double *>(envmalloc(env, sizeof(double) * pars->count));
  if (values == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t p = 0; p < pars->count; ++p) {
    double base = res->basevalues != nullptr ? res->basevalues[p] : kTuneUnset;
    values[p] = (tuneparamexcluded(env, p) != 0 || base == kTuneUnset) ? pars->info[p].dflt : base;
  }
  if (row >= 0 && row < res->numrows && res->width > 0) {
    const double *rowvals = res->values + static_cast<size_t>(row) * res->width;
    for (int32_t j = 0; j < res->width; ++j) {
      int p = res->paramids[j];
      if (p >= 0 && p < pars->count) values[p] = rowvals[j];
    }
  }
  *valuesP = values;
  return 0;
}

fileout *openparamfile(ZLVenv *env, const char *filename) {
  fileout *stream = filename != nullptr ? fileoutopen(env, nullptr, filename) : nullptr;
  if (stream == nullptr) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Unable to write to parameter file %s",
             filename != nullptr ? filename : "");
  }
  return stream;
}

// A log file written under a temporary name beside its final name and renamed into place once
// complete, so that a failed call leaves an existing file as it was. Pipes, devices and other
// special files are written directly.
struct logfilewriter {
  std::string finalpath;
  std::string temppath;
  std::FILE *file = nullptr;

  bool open(const char *path) {
    struct stat st;
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
      file = std::fopen(path, "w");
      return file != nullptr;
    }
    finalpath = path;
    // Replace the file a symbolic link points at, not the link.
    struct stat lst;
    if (::lstat(path, &lst) == 0 && S_ISLNK(lst.st_mode)) {
      char *resolved = ::realpath(path, nullptr);
      if (resolved != nullptr) {
        finalpath = resolved;
        std::free(resolved);
      }
    }
    temppath = finalpath + ".tmpXXXXXX";
    int fd = ::mkstemp(temppath.data());
    if (fd < 0) {
      temppath.clear();
      return false;
    }
    file = ::fdopen(fd, "w");
    if (file == nullptr) {
      ::close(fd);
      ::unlink(temppath.c_str());
      temppath.clear();
      return false;
    }
    return true;
  }

  void abandon() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    if (!temppath.empty()) ::unlink(temppath.c_str());
    temppath.clear();
  }

  // 0, or 10013 when the text cannot be written or put in place.
  int finish() {
    bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
    if (!temppath.empty() && ok) {
      struct stat st;
      mode_t mode;
      if (::stat(finalpath.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
      } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
      }
      ok = ::fchmod(::fileno(file), mode) == 0;
    }
    ok = (std::fclose(file) == 0) && ok;
    file = nullptr;
    if (!temppath.empty()) {
      if (ok) ok = std::rename(temppath.c_str(), finalpath.c_str()) == 0;
      if (!ok) ::unlink(temppath.c_str());
      temppath.clear();
    }
    return ok ? 0 : ZLV_ERROR_FILE_WRITE;
  }
};

// The checks of ZLVgettunelog; the log pointer on success.
int tunelog(ZLVmodel *model, int i, char **logP) {
  if (model->remotenum > 0) return rmttunelog(model, i, logP);
  const tuneresult *res = model->tune;
  if (res == nullptr || res->logs == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (i < 0 || i >= res->count) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  *logP = res->logs[i];
  return 0;
}

// Writes the model's error text for the code and returns the code.
int modelresult(ZLVmodel *model, int code) {
  modelerrdefault(model, code);
  return code;
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVtunemodels(ZLVenv *env, int n, ZLVmodel **models) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  if (n < 1) return ZLV_ERROR_INVALID_ARGUMENT;
  if (models == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  for (int k = 0; k < n; ++k) {
    if ((rc = ZLVcheckmodel(models[k])) != 0) return rc;
  }
  tunecallguard guard{env};
  guard.n = 0;
  guard.models = models;
  auto finish = [&](int code) {
    errdefaulttext(env, code);
    return code;
  };
  if (n > 1) {
    auto *copy = static_cast<void **>(envmalloc(env, sizeof(void *) * n));
    if (copy == nullptr) return finish(ZLV_ERROR_OUT_OF_MEMORY);
    for (int k = 0; k < n; ++k) copy[k] = models[k];
    sortptrasc(n, copy);
    bool repeated = false;
    for (int k = 1; k < n && !repeated; ++k) repeated = copy[k] == copy[k - 1];
    envfree(env, copy);
    if (repeated) {
      seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Models must be different");
      return finish(ZLV_ERROR_INVALID_ARGUMENT);
    }
  }
  if ((rc = clocalepushenv(env, &guard.locale)) != 0) return finish(rc);
  guard.localeswitched = true;
  guard.n = n;
  env->clocale = 1;
  for (int k = 0; k < n; ++k) models[k]->env->clocale = 1;
  for (int k = 0; k < n; ++k) {
    ZLVmodel *m = models[k];
    if ((rc = mdlupdate(m)) != 0) return finish(rc);
    m->runtime = 0.0;
    m->work = 0.0;
    m->runvtime = 0.0;
    tunefreeresult(m->env, &m->tune);
    m->env->numtuneresults = 0;
  }
  optbanner(env);
  if ((rc = rectune(env, n, models)) != 0) return finish(rc);
  ZLVmodel *signal = nullptr;
  if ((rc = ZLVnewmodel(env, &signal, "signal", 0, nullptr, nullptr, nullptr, nullptr, nullptr)) !=
      0) {
    return finish(rc);
  }
  guard.signal = signal;
  if (env->apitype == 0 || env->apitype == 7) {
    sigintinstall(signal);
    guard.siginstalled = true;
  }
  if (env->log.usercb != nullptr && env->cb != nullptr) {
    guard.cbprevmodel = env->cb->model;
    env->cb->model = signal;
    guard.cbredirected = true;
  }
  // Either every model is local with the signal model, or every one is held by the server
  // that holds the signal model, which then tunes them.
  const bool remote = signal->remotenum > 0;
  for (int k = 0; k < n; ++k) {
    if ((models[k]->remotenum > 0) != remote) return finish(ZLV_ERROR_NOT_SUPPORTED);
  }
  rc = remote ? rmttunemodels(env, signal, n, models) : tunedriver(env, signal, n, models);
  return finish(rc);
}

ZLV_EXPORT int ZLVtunemodel(ZLVmodel *model) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  env->log.usercb = env->callback;
  env->log.usercbdata = env->callbackdata;
  rc = ZLVtunemodels(env, 1, &model);
  env->log.usercb = nullptr;
  env->log.usercbdata = nullptr;
  return rc;
}

ZLV_EXPORT int ZLVgettuneresult(ZLVmodel *model, int i) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // The results of a model held by a remote server are fetched first.
  if (model->remotenum > 0) rc = rmttuneresults(model);
  if (rc == 0) rc = tuneresultload(model, i);
  return modelresult(model, rc);
}

ZLV_EXPORT int ZLVgettunelog(ZLVmodel *model, int i, char **logP) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (logP == nullptr) return modelresult(model, ZLV_ERROR_NULL_ARGUMENT);
  char *log = nullptr;
  rc = tunelog(model, i, &log);
  if (rc == 0) *logP = log;
  return modelresult(model, rc);
}

ZLV_EXPORT int ZLVwritetunelog(ZLVmodel *model, int i, const char *filename) {
  // The file is opened before the model is checked, under a temporary name, so that a failing
  // call leaves an existing file untouched.
  logfilewriter writer;
  if (filename == nullptr || !writer.open(filename)) {
    if (ZLVcheckmodel(model) == 0) modelerrdefault(model, ZLV_ERROR_FILE_WRITE);
    return ZLV_ERROR_FILE_WRITE;
  }
  int rc = ZLVcheckmodel(model);
  if (rc != 0) {
    writer.abandon();
    return rc;
  }
  char *log = nullptr;
  rc = tunelog(model, i, &log);
  if (rc != 0) {
    writer.abandon();
    return modelresult(model, rc);
  }
  if (log != nullptr) std::fputs(log, writer.file);
  rc = writer.finish();
  return modelresult(model, rc);
}

ZLV_EXPORT int ZLVwritetuneparamset(ZLVmodel *model, const char *filename, int i) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (model->remotenum > 0 && (rc = rmttuneresults(model)) != 0) return rc;
  ZLVenv *env = model->env;
  const tuneresult *res = model->tune;
  if (res == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (i < 0 || i >= res->count) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  fileout *stream = openparamfile(env, filename);
  if (stream == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  double *values = nullptr;
  rc = resultvalues(env, res, res->rows[i], &values);
  if (rc != 0) {
    fileoutclose(env, stream);
    return rc;
  }
  rc = parwritenondef(env, nullptr, stream, 0, values);
  envfree(env, values);
  int closerc = fileoutclose(env, stream);
  if (rc == 0 && closerc != 0) rc = ZLV_ERROR_FILE_WRITE;
  return rc;
}

ZLV_EXPORT int ZLVwritetuneparamsets(ZLVmodel *model, const char *filename) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (model->remotenum > 0 && (rc = rmttuneresults(model)) != 0) return rc;
  ZLVenv *env = model->env;
  const tuneresult *res = model->tune;
  if (res == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  fileout *stream = openparamfile(env, filename);
  if (stream == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  for (int32_t k = 0; k < res->numrows && rc == 0; ++k) {
    if (k > 0) fileoutprintf(stream, "\n");
    fileoutprintf(stream, "PARAMETERSET\n");
    double *values = nullptr;
    rc = resultvalues(env, res, k, &values);
    if (rc == 0) rc = parwritenondef(env, nullptr, stream, 0, values);
    envfree(env, values);
  }
  int closerc = fileoutclose(env, stream);
  if (rc == 0 && closerc != 0) rc = ZLV_ERROR_FILE_WRITE;
  return rc;
}

}  // extern "C"
