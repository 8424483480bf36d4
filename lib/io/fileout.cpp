// Plain files only: every name is opened as it stands.
#include "io/fileout.h"

#include <cstdarg>

#include "runtime/memory.h"

namespace zelvon {

FILE *fileopen(const char *name, const char *mode, int *toolP, char *messagebuffer) {
  if (toolP != nullptr) *toolP = 0;
  if (messagebuffer != nullptr) messagebuffer[0] = '\0';
  if (name == nullptr || mode == nullptr) return nullptr;
  return std::fopen(name, mode);
}

int fileclose(FILE *file, int) {
  if (file == nullptr) return 0;
  return std::fclose(file) != 0 ? 1 : 0;
}

fileout *fileoutopen(ZLVenv *env, ZLVmodel *, const char *name) {
  if (name == nullptr) return nullptr;
  auto *stream = static_cast<fileout *>(envcalloc(env, 1, sizeof(fileout)));
  if (stream == nullptr) return nullptr;
  stream->file = std::fopen(name, "w");
  if (stream->file == nullptr) {
    envfree(env, stream);
    return nullptr;
  }
  return stream;
}

int fileoutclose(ZLVenv *env, fileout *stream) {
  if (stream == nullptr) return 0;
  int failed = stream->failed;
  if (std::fflush(stream->file) != 0) failed = 1;
  if (std::ferror(stream->file) != 0) failed = 1;
  if (std::fclose(stream->file) != 0) failed = 1;
  envfree(env, stream);
  return failed;
}

int fileoutprintf(fileout *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(stream->file, format, args);
  va_end(args);
  if (n < 0) stream->failed = 1;
  return n;
}

}  // namespace zelvon
