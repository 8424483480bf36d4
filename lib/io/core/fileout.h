// The output stream of every file writer. The destination is chosen at open time: a plain file
// ('f'), a pipe into a compression program ('p'), the cluster-manager upload ('m') or a file
// sent to the remote client that the environment serves ('s').
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "env/envlife/envrec.h"
#include "io/core/compress.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct fileupload;

struct fileout {
  char kind;
  FILE *file;                // 'f' and 'p'
  rmtconn *sendconn;         // 's': the connection whose socket the file goes out on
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

// The manager upload stream: one record per upload, serving its files one after another. The
// record is hung on the environment (env->upload) while the files are uploaded, so that the file
// writers' streams become gzip streams pulled by the HTTP upload through fileuploadread.
// fileuploadnew: 0, 10001 or 10003 ("Zlib error"); *recordP NULL on failure.
int fileuploadnew(ZLVenv *env, ZLVmodel *model, fileupload **recordP);
// Names the next file (no compression suffix, at most 508 characters); 0 or 10003.
int fileuploadname(fileupload *record, const char *name);
// libcurl's read function of the upload: at most size * count compressed bytes of the named
// file; 0 ends its data (complete, or failed: see fileuploaderror).
size_t fileuploadread(char *dst, size_t size, size_t count, fileupload *record);
// The producer thread's body: writes the named file with ZLVwrite.
int fileuploadproduce(fileupload *record);
// The code of the first failure of the current file on either side, 0 while all is well.
int fileuploaderror(const fileupload *record);
// Joins the producer, ends the deflate stream and frees the record; NULL is ignored.
void fileuploadfree(ZLVenv *env, fileupload **recordP);

// The 'm' stream's side of the record (fileout uses these): restarts the gzip stream for a new
// file (0 or 10003), formats text into it (its length, or -1 once the upload has failed), and
// marks the writer's end.
int fileuploadopen(fileupload *record);
int fileuploadvprintf(fileupload *record, const char *format, va_list args);
void fileuploadclose(fileupload *record);

}  // namespace zelvon
