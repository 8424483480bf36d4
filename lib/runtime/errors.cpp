#include "runtime/errors.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/checks.h"

namespace zelvon {

namespace {

struct errtext {
  int code;
  const char *text;
};

constexpr errtext ERRTEXTS[] = {
    {10001, "Out of memory"},
    {10002, "NULL argument for required parameter"},
    {10003, "Invalid argument value for required parameter"},
    {10004, "Unknown attribute"},
    {10005, "Requested data not available"},
    {10006, "Index is out of range"},
    {10007, "Unknown parameter requested"},
    {10008, "Tried to set parameter to value outside its valid range"},
    {10011, "Problem with callback"},
    {10012, "Unable to read file"},
    {10013, "Unable to write file"},
    {10014, "Numerical error encountered"},
    {10016, "Not available for MIP models"},
    {10017, "Attempted to access a model while optimization is in progress"},
    {10018, "Duplicates present and not allowed"},
    {10019, "Trouble reading or writing a MIP node file"},
    {10020,
     "Q matrix is not positive semi-definite (PSD). Set NonConvex parameter to -1 or 2 to solve "
     "model."},
    {10021,
     "Quadratic equality constraints are non-convex. Set NonConvex parameter to -1 or 2 to solve "
     "model."},
    {10022, "Network error"},
    {10023, "Job rejected by radadar adured"},
    {10024, "Unsupported operation"},
    {10025, "Coefficient or LU matrix has more than two billion nonzeros"},
    {10026, "Invalid piecewise-linear objective"},
    {10027, "Invalid change to UpdateMode parameter"},
    {10028, "Cloud error"},
    {10029, "Model modification error"},
    {10030, "Client-server application error"},
    {10031, "Unable to tune models of different type"},
};

// Worker threads of one optimization may report errors on the same environment at once; the
// buffer is shared by a master and its copies. The test for an empty buffer and the write
// happen under this lock so that the first message really wins and texts never interleave.
std::mutex errbuflock;

const char *errtablelookup(int code) {
  for (const errtext &row : ERRTEXTS) {
    if (row.code == code) return row.text;
  }
  return nullptr;
}

int32_t loadword(int32_t &word) {
  return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed);
}

void storeword(int32_t &word, int32_t value) {
  std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}

void vseterror(ZLVenv *env, int code, int force, const char *format, va_list args) {
  if (env == nullptr || code == 0) return;
  storeword(env->err.lastcode, code);
  char *buf = env->err.msg;
  if (buf == nullptr) return;
  std::lock_guard<std::mutex> guard(errbuflock);
  if ((force != 0 && loadword(env->err.lock) == 0) || buf[0] == '\0') {
    std::vsnprintf(buf, ERR_MSGLIMIT, format, args);
  }
}

}  // namespace

void errdefaulttext(ZLVenv *env, int code) {
  if (env == nullptr || env->err.msg == nullptr) return;
  char *buf = env->err.msg;
  std::lock_guard<std::mutex> guard(errbuflock);
  if (code == ZLV_ERROR_OUT_OF_MEMORY) {
    std::snprintf(buf, ERR_MSGLIMIT, "%s", "Out of memory");
    return;
  }
  if (code == 0) {
    buf[0] = '\0';
    return;
  }
  if (buf[0] != '\0') return;
  const char *text = errtablelookup(code);
  if (text != nullptr) {
    std::snprintf(buf, ERR_MSGLIMIT, "%s", text);
  } else {
    std::snprintf(buf, ERR_MSGLIMIT, "Error number %d", code);
  }
}

void seterror(ZLVenv *env, int code, int force, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vseterror(env, code, force, format, args);
  va_end(args);
}

void setmodelerror(ZLVmodel *model, int code, int force, const char *format, ...) {
  if (model == nullptr || model->env == nullptr) return;
  va_list args;
  va_start(args, format);
  vseterror(model->env, code, force, format, args);
  va_end(args);
}

int modelerrdefault(ZLVmodel *model, int code) {
  int rc = modelcheck(model, 0);
  if (rc != 0) return rc;
  errdefaulttext(model->env, code);
  return 0;
}

int modelerrfail(ZLVmodel *model, int code) {
  modelerrdefault(model, code);
  return code;
}

void errorlock(ZLVmodel *model) {
  if (modelcheck(model, 0) != 0) return;
  storeword(model->env->err.lock, 1);
}

void errorunlock(ZLVmodel *model) {
  if (modelcheck(model, 0) != 0) return;
  storeword(model->env->err.lock, 0);
}

void errorclear(ZLVenv *env) {
  if (env == nullptr || loadword(env->err.lock) != 0) return;
  storeword(env->err.lastcode, 0);
  if (env->err.msg == nullptr) return;
  std::lock_guard<std::mutex> guard(errbuflock);
  env->err.msg[0] = '\0';
}

bool errorsave(ZLVenv *env, char *out, size_t n) {
  out[0] = '\0';
  if (env == nullptr || env->err.msg == nullptr) return false;
  std::lock_guard<std::mutex> guard(errbuflock);
  if (env->err.msg[0] == '\0') return false;
  std::snprintf(out, n, "%s", env->err.msg);
  return true;
}

void errorrestore(ZLVenv *env, const char *text) {
  if (env == nullptr || env->err.msg == nullptr) return;
  std::lock_guard<std::mutex> guard(errbuflock);
  std::snprintf(env->err.msg, ERR_MSGLIMIT, "%s", text);
}

}  // namespace zelvon

namespace {

// The text handed to the caller: a copy taken under the buffer's lock into a buffer of the
// calling thread, since a background run may write the shared buffer while the caller reads it.
// It stays valid until the same thread asks again.
thread_local char callertext[zelvon::ERR_BUFSIZE];

const char *callercopy(ZLVenv *env) {
  zelvon::errorsave(env, callertext, sizeof callertext);
  return callertext;
}

}  // namespace

extern "C" ZLV_EXPORT const char *ZLVgeterrormsg(ZLVenv *env) {
  if (zelvon::envcheck(env) != 0) return "";
  return callercopy(env);
}

extern "C" ZLV_EXPORT const char *ZLVgetmerrormsg(ZLVmodel *model) {
  if (model == nullptr || model->magic != zelvon::MODEL_MAGIC) return "";
  if (zelvon::envcheck(model->env) != 0) return "";
  return callercopy(model->env);
}
