// Plain text files: the reader's opener and the output stream of the writers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "env/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

inline constexpr int FILE_MSGBUFLEN = 512;

// An output stream opened for writing.
struct fileout {
  FILE *file;
  int32_t failed;  // a write failed
};

// Opens a file for reading; NULL on failure (messagebuffer, of FILE_MSGBUFLEN bytes, then holds
// an own message or stays empty). toolP receives the flag that fileclose needs.
FILE *fileopen(const char *name, const char *mode, int *toolP, char *messagebuffer);
// Closes what fileopen opened; non-zero on failure.
int fileclose(FILE *file, int tool);

// Opens an output stream for writing; NULL on failure.
fileout *fileoutopen(ZLVenv *env, ZLVmodel *model, const char *name);
// Flushes, closes and frees the stream; non-zero on failure (also after a failed write).
int fileoutclose(ZLVenv *env, fileout *stream);
// Formatted write to the stream.
int fileoutprintf(fileout *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zelvon
