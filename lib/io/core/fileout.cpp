// The output stream: plain and piped files through fileopen, the manager upload stream of an
// environment that holds an upload record, and on the worker side of the remote services the
// file stream of its connection's socket.
#include "io/core/fileout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/core/filetype.h"
#include "remote/client/client.h"
#include "remote/socket/socket.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// The environment serves a remote client (worker side), or the model is such a client's copy.
bool servesremote(const ZLVenv *env, const ZLVmodel *model) {
  const auto worker = [](const ZLVenv *e) {
    return e != nullptr && (e->remotemode < 0 || (e->master != nullptr && e->master->remotemode < 0));
  };
  return worker(env) || (model != nullptr && worker(model->env));
}

// A temporary name beside path: the directory part, then a hidden prefix unique in the process,
// then the base name with all its suffixes.
char *tempname(ZLVenv *env, const char *path) {
  static std::atomic<unsigned> counter{0};
  const char *slash = std::strrchr(path, '/');
  const size_t dirlen = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
  const size_t len = std::strlen(path) + 64;
  auto *name = static_cast<char *>(envmalloc(env, len));
  if (name == nullptr) return nullptr;
  std::snprintf(name, len, "%.*s.zlvtmp%ld_%u_%s", static_cast<int>(dirlen), path,
                static_cast<long>(getpid()), counter.fetch_add(1, std::memory_order_relaxed),
                path + dirlen);
  return name;
}

void freenames(ZLVenv *env, fileout *stream) {
  envfree(env, stream->finalpath);
  envfree(env, stream->temppath);
  stream->finalpath = stream->temppath = nullptr;
}

// Formats into a local buffer (a heap one for long text) and hands the text to the file stream.
int sendvprintf(fileout *stream, const char *format, va_list args) {
  char local[4096];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(local, sizeof local, format, args);
  const char *text = local;
  std::vector<char> big;
  if (n >= static_cast<int>(sizeof local)) {
    big.resize(static_cast<size_t>(n) + 1);
    n = std::vsnprintf(big.data(), big.size(), format, again);
    text = big.data();
  }
  va_end(again);
  if (n < 0 || rmtfilesendwrite(stream->sendconn, text, n) != 0) {
    stream->failed = 1;
    return -1;
  }
  return n;
}

}  // namespace

fileout *fileoutopenreplace(ZLVenv *env, ZLVmodel *model, const char *path) {
  ZLVenv *useenv = env != nullptr ? env : (model != nullptr ? model->env : nullptr);
  if (path == nullptr) return nullptr;
  struct stat st;
  const bool exists = ::stat(path, &st) == 0;
  const bool uploading = useenv != nullptr && useenv->upload != nullptr;
  if ((exists && !S_ISREG(st.st_mode)) || servesremote(useenv, model) || uploading) {
    return fileoutopen(env, model, path);
  }
  char *temp = tempname(useenv, path);
  char *final = nullptr;
  if (temp != nullptr) {
    final = static_cast<char *>(envmalloc(useenv, std::strlen(path) + 1));
    if (final != nullptr) std::strcpy(final, path);
  }
  if (temp == nullptr || final == nullptr) {
    envfree(useenv, temp);
    return fileoutopen(env, model, path);
  }
  fileout *stream = fileoutopen(env, nullptr, temp);
  if (stream == nullptr) {
    envfree(useenv, temp);
    envfree(useenv, final);
    // Reports the failure in terms of the name the caller gave.
    return fileoutopen(env, model, path);
  }
  stream->temppath = temp;
  stream->finalpath = final;
  return stream;
}

void fileoutabandon(ZLVenv *env, fileout *stream) {
  if (stream == nullptr) return;
  stream->failed = 1;
  fileoutclose(env, stream);
}

fileout *fileoutopen(ZLVenv *env, ZLVmodel *model, const char *path) {
  ZLVenv *useenv = env != nullptr ? env : (model != nullptr ? model->env : nullptr);
  if (path == nullptr) return nullptr;
  auto *stream = static_cast<fileout *>(envcalloc(useenv, 1, sizeof(fileout)));
  if (stream == nullptr) return nullptr;
  if (useenv != nullptr && useenv->upload != nullptr) {
    if (filecompsuffix(path) != 0) {
      seterror(useenv, ZLV_ERROR_INVALID_ARGUMENT, 1, "Cannot send compressed files to manager");
      envfree(useenv, stream);
      return nullptr;
    }
    if (fileuploadopen(useenv->upload) != 0) {
      envfree(useenv, stream);
      return nullptr;
    }
    stream->kind = 'm';
    stream->upload = useenv->upload;
    return stream;
  }
  if (servesremote(useenv, model)) {
    // The file goes to the client over the connection's socket; without one it cannot go.
    rmtconn *conn = useenv != nullptr ? (useenv->master != nullptr ? useenv->master : useenv)->rmt
                                      : nullptr;
    if (conn == nullptr || rmtfilesendopen(conn) != 0) {
      seterror(useenv, ZLV_ERROR_NOT_SUPPORTED, 0,
               "Sending files to a remote client is not supported");
      envfree(useenv, stream);
      return nullptr;
    }
    stream->kind = 's';
    stream->sendconn = conn;
    return stream;
  }
  char message[FILE_MSGBUFLEN];
  int kind = 'f';
  stream->file = fileopen(path, "w", &kind, message);
  stream->kind = static_cast<char>(kind);
  if (stream->file == nullptr) {
    if (model != nullptr) {
      if (message[0] != '\0') {
        setmodelerror(model, ZLV_ERROR_FILE_WRITE, 0, "'%s'", message);
      } else {
        setmodelerror(model, ZLV_ERROR_FILE_WRITE, 0, "Unable to write to file '%s'", path);
      }
    }
    envfree(useenv, stream);
    return nullptr;
  }
  return stream;
}

int fileoutprintf(fileout *stream, const char *format, ...) {
  if (stream == nullptr) return -1;
  va_list args;
  va_start(args, format);
  int n;
  if (stream->kind == 'm') {
    n = fileuploadvprintf(stream->upload, format, args);
    va_end(args);
    return n;
  }
  if (stream->kind == 's') {
    n = sendvprintf(stream, format, args);
    va_end(args);
    return n;
  }
  if (stream->file == nullptr) {
    va_end(args);
    return -1;
  }
  if (stream->kind == 'p') {
    // A program that died leaves a broken pipe: the write fails instead of killing the process.
    sigpipeguard guard;
    n = std::vfprintf(stream->file, format, args);
  } else {
    n = std::vfprintf(stream->file, format, args);
  }
  va_end(args);
  if (n < 0) stream->failed = 1;
  return n;
}

int fileoutclose(ZLVenv *env, fileout *stream) {
  if (stream == nullptr) return 0;
  int rc = 0;
  if (stream->kind == 'm') {
    fileuploadclose(stream->upload);
  } else if (stream->kind == 's') {
    rc = rmtfilesendclose(stream->sendconn) != 0 || stream->failed != 0 ? 1 : 0;
  } else if (stream->file != nullptr) {
    bool failed = stream->failed != 0 || std::ferror(stream->file) != 0;
    if (stream->kind == 'f') {
      failed = std::fflush(stream->file) != 0 || failed;
      if (std::fclose(stream->file) != 0) failed = true;
      rc = failed ? 1 : 0;
    } else {
      rc = fileclose(stream->file, stream->kind);
      if (rc == 0 && failed) rc = 1;
    }
  }
  if (stream->temppath != nullptr) {
    if (rc == 0 && std::rename(stream->temppath, stream->finalpath) != 0) rc = 1;
    if (rc != 0) std::remove(stream->temppath);
  }
  freenames(env, stream);
  envfree(env, stream);
  return rc;
}

}  // namespace zelvon
