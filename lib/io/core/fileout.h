// The output stream of every file writer. The destination is chosen at open time: a plain file
// ('f'), a pipe into a compression program ('p'), the cluster-manager upload ('m') or a file
// sent to the remote client that the environment serves ('s').
#pragma once

#include <cstdint>
#include <cstdio>

#include "env/envlife/envrec.h"
#include "io/core/compress.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct fileupload;
struct filesendstate;

struct fileout {
  char kind;
  FILE *file;                // 'f' and 'p'
  filesendstate *sendstate;  // 's'
  fileupload *upload;        // 'm'
  int32_t failed;            // a write failed; the close then fails too
  char *finalpath;           // set while writing a temporary file that replaces this path
  char *temppath;
};

// Opens the stream for path; env may be NULL (the model's environment is used). NULL on
// failure, with 10013 and a message on the model's environment when a model was given.
fileout *fileoutopen(ZLVenv *env, ZLVmodel *model, const char *path);
// As fileoutopen, but a regular file (or a name that does not exist yet) is written under a
// temporary name in the same directory (the compression suffix stays last) and replaces the
// named file only when fileoutclose succeeds; a failed or abandoned write leaves the old file as
// it was. Pipes, devices and other special files are written directly.
fileout *fileoutopenreplace(ZLVenv *env, ZLVmodel *model, const char *path);
// Abandons the stream: closes it and removes the temporary file (a direct write is left as it
// stands). NULL accepted.
void fileoutabandon(ZLVenv *env, fileout *stream);
// Formatted write; returns the printed length or -1 (failures of 'f' and 'p' show at close).
int fileoutprintf(fileout *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Finishes the destination and frees the stream; non-zero when the close or program failed (or
// any write failed). A replacing stream renames its temporary file into place on success and
// removes it otherwise.
int fileoutclose(ZLVenv *env, fileout *stream);

// Upload record of the cluster-manager client. The upload client is not part of this build, so
// these refuse with 10024.
int fileuploadnew(ZLVenv *env, ZLVmodel *model, fileupload **recordP);
int fileuploadname(fileupload *record, const char *name);
size_t fileuploadread(char *dst, size_t size, size_t count, fileupload *record);
void fileuploadfree(ZLVenv *env, fileupload **recordP);

}  // namespace zelvon
