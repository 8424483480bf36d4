// The gzip upload stream of the cluster-manager client. A file named on the record is written by
// a producer thread running ZLVwrite, whose output stream (kind 'm') feeds a deflate stream; the
// HTTP upload pulls the compressed bytes through fileuploadread on its own thread. The two sides
// hand the shared buffers and the deflate stream back and forth through the state word: the
// producer owns them while the state is 2, the uploader while it is 0, 1, 3 or 4.
#include <zlib.h>

#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "io/core/fileout.h"
#include "io/core/filetype.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

constexpr int64_t UPLOAD_BUFSIZE = 65536;
constexpr size_t UPLOAD_NAMELIMIT = 508;

enum : int32_t {
  UP_NAMED = 0,     // file named, producer not started
  UP_WAITING = 1,   // producer waits: output buffer full
  UP_WRITING = 2,   // producer writing
  UP_WRITTEN = 3,   // producer closed its stream
  UP_COMPLETE = 4,  // compressed stream complete, last bytes handed over
  UP_FAILED = 5,
};

}  // namespace

struct fileupload {
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  char name[512] = {};
  uint8_t in[UPLOAD_BUFSIZE];
  uint8_t out[UPLOAD_BUFSIZE];
  std::atomic<int32_t> error{0};
  threadrec *producer = nullptr;
  int64_t window = 0;  // bytes of the output buffer in use
  z_stream strm{};
  std::atomic<int32_t> state{UP_NAMED};
  int64_t pending = 0;  // bytes of the input buffer not yet given to deflate
  bool ended = false;   // deflate has written the end of this file's gzip stream
  bool zready = false;  // deflateInit2 succeeded
};

namespace {

// Records the first failure, its message (forced) and the failed state.
void uploadfail(fileupload *u, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void uploadfail(fileupload *u, int code, const char *format, ...) {
  int32_t none = 0;
  u->error.compare_exchange_strong(none, code, std::memory_order_acq_rel);
  if (format != nullptr) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    seterror(u->env, code, 1, "%s", text);
  }
  u->state.store(UP_FAILED, std::memory_order_release);
}

int zlibcode(int z) { return z == Z_MEM_ERROR ? ZLV_ERROR_OUT_OF_MEMORY : ZLV_ERROR_INVALID_ARGUMENT; }

// Moves the state from one of the producer's states to want; false when the upload has failed.
bool producerstate(fileupload *u, int32_t want) {
  int32_t cur = u->state.load(std::memory_order_acquire);
  while (cur != UP_FAILED) {
    if (u->state.compare_exchange_weak(cur, want, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void producerentry(void *arg) { fileuploadproduce(static_cast<fileupload *>(arg)); }

// Stops a producer that is still running (it drops the rest of its text) and joins it.
void stopproducer(fileupload *u) {
  if (u->producer == nullptr) return;
  int32_t cur = u->state.load(std::memory_order_acquire);
  while (cur != UP_COMPLETE && cur != UP_FAILED &&
         !u->state.compare_exchange_weak(cur, UP_FAILED, std::memory_order_acq_rel)) {
  }
  threadjoin(u->env, &u->producer, 0);
  u->producer = nullptr;
}

// Hands at most room waiting compressed bytes to dst and keeps the rest at the start of the
// output buffer for the next pull.
size_t deliver(fileupload *u, char *dst, int64_t room) {
  const int64_t waiting = u->window - static_cast<int64_t>(u->strm.avail_out);
  const int64_t n = std::min(waiting, room);
  if (n > 0) std::memcpy(dst, u->out, static_cast<size_t>(n));
  const int64_t rest = waiting - n;
  if (rest > 0) std::memmove(u->out, u->out + n, static_cast<size_t>(rest));
  u->window = rest > 0 ? UPLOAD_BUFSIZE : room;
  u->strm.next_out = u->out + rest;
  u->strm.avail_out = static_cast<uInt>(u->window - rest);
  return static_cast<size_t>(n);
}

// The uploader's part once the producer has closed its stream: compresses what is left and
// finishes the gzip stream, as far as the output buffer allows. False on a zlib failure.
bool finishstream(fileupload *u) {
  while (!u->ended && u->strm.avail_out > 0) {
    if (u->strm.avail_in == 0 && u->pending > 0) {
      u->strm.next_in = u->in;
      u->strm.avail_in = static_cast<uInt>(u->pending);
      u->pending = 0;
    }
    const int flush = u->strm.avail_in > 0 ? Z_NO_FLUSH : Z_FINISH;
    const int z = deflate(&u->strm, flush);
    if (z == Z_STREAM_END) {
      u->ended = true;
    } else if (z != Z_OK && !(z == Z_BUF_ERROR && u->strm.avail_out == 0)) {
      uploadfail(u, zlibcode(z), "Zlib error %d", z);
      return false;
    }
  }
  return true;
}

}  // namespace

int fileuploadnew(ZLVenv *env, ZLVmodel *model, fileupload **recordP) {
  *recordP = nullptr;
  void *block = envcalloc(env, 1, sizeof(fileupload));
  if (block == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *u = new (block) fileupload;
  u->env = env;
  u->model = model;
  u->strm.next_in = u->in;
  u->strm.next_out = u->out;
  const int z = deflateInit2(&u->strm, 7, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  if (z != Z_OK) {
    seterror(env, zlibcode(z), 1, "Zlib error");
    u->~fileupload();
    envfree(env, block);
    return zlibcode(z);
  }
  u->zready = true;
  *recordP = u;
  return 0;
}

int fileuploadname(fileupload *u, const char *name) {
  if (name == nullptr || filecompsuffix(name) != 0) return ZLV_ERROR_INVALID_ARGUMENT;
  const size_t length = std::strlen(name);
  if (length > UPLOAD_NAMELIMIT) {
    seterror(u->env, ZLV_ERROR_INVALID_ARGUMENT, 1, "filename too long (%llu > %d)",
             static_cast<unsigned long long>(length), 512);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // A producer left over from a file whose upload ended early must not write into this one.
  stopproducer(u);
  u->error.store(0, std::memory_order_relaxed);
  std::memcpy(u->name, name, length + 1);
  u->state.store(UP_NAMED, std::memory_order_release);
  return 0;
}

int fileuploaderror(const fileupload *u) { return u->error.load(std::memory_order_acquire); }

int fileuploadproduce(fileupload *u) {
  if (u->state.load(std::memory_order_acquire) == UP_FAILED) return UP_FAILED;
  // The caller holds the C numeric locale on its own thread only (and marks the environment so
  // that ZLVwrite does not switch again): this thread takes it too.
  locale_t clocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  locale_t previous = clocale != static_cast<locale_t>(0) ? uselocale(clocale) : nullptr;
  const int rc = ZLVwrite(u->model, u->name);
  if (clocale != static_cast<locale_t>(0)) {
    uselocale(previous);
    freelocale(clocale);
  }
  if (rc != 0) {
    uploadfail(u, rc, nullptr);
    return rc;
  }
  // A writer that ended without its stream having been used or closed: the file is complete
  // as it stands (possibly empty), so the uploader may finish it.
  int32_t cur = u->state.load(std::memory_order_acquire);
  while ((cur == UP_NAMED || cur == UP_WRITING) &&
         !u->state.compare_exchange_weak(cur, UP_WRITTEN, std::memory_order_acq_rel)) {
  }
  return 0;
}

int fileuploadopen(fileupload *u) {
  if (deflateReset(&u->strm) != Z_OK) return ZLV_ERROR_INVALID_ARGUMENT;
  u->strm.next_in = u->in;
  u->strm.avail_in = 0;
  u->strm.next_out = u->out;
  u->strm.avail_out = static_cast<uInt>(u->window);
  u->pending = 0;
  u->ended = false;
  return 0;
}

int fileuploadvprintf(fileupload *u, const char *format, va_list args) {
  if (!producerstate(u, UP_WRITING)) return -1;
  char text[UPLOAD_BUFSIZE];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  if (length < 0 || length >= UPLOAD_BUFSIZE) {
    uploadfail(u, ZLV_ERROR_INVALID_ARGUMENT, "Buffer L0 (%llu) too small for format (%d)",
               static_cast<unsigned long long>(UPLOAD_BUFSIZE), length);
    return -1;
  }
  if (u->pending + length >= u->window) {
    u->strm.next_in = u->in;
    u->strm.avail_in = static_cast<uInt>(u->pending);
    u->pending = 0;
    while (u->strm.avail_in != 0) {
      const int z = deflate(&u->strm, Z_NO_FLUSH);
      if (z == Z_STREAM_END || z < 0) {
        uploadfail(u, zlibcode(z), "Zlib error %d", z);
        return -1;
      }
      if (u->strm.avail_out == 0) {
        // The output is full: the uploader drains it and hands the stream back.
        int32_t writing = UP_WRITING;
        if (!u->state.compare_exchange_strong(writing, UP_WAITING, std::memory_order_acq_rel)) {
          return -1;
        }
        int32_t cur;
        while ((cur = u->state.load(std::memory_order_acquire)) == UP_WAITING) spinpause(1);
        if (cur == UP_FAILED) return -1;
      }
    }
  }
  std::memcpy(u->in + u->pending, text, static_cast<size_t>(length));
  u->pending += length;
  return length;
}

void fileuploadclose(fileupload *u) {
  int32_t cur = u->state.load(std::memory_order_acquire);
  while ((cur == UP_NAMED || cur == UP_WRITING) &&
         !u->state.compare_exchange_weak(cur, UP_WRITTEN, std::memory_order_acq_rel)) {
  }
}

size_t fileuploadread(char *dst, size_t size, size_t count, fileupload *u) {
  const int64_t room = static_cast<int64_t>(std::min<size_t>(size * count, UPLOAD_BUFSIZE));
  if (u->state.load(std::memory_order_acquire) == UP_NAMED) {
    // A fresh gzip stream for this file, also when the writer never opens its output stream.
    if (fileuploadopen(u) != 0) {
      uploadfail(u, ZLV_ERROR_INVALID_ARGUMENT, "Zlib error");
      return 0;
    }
    u->window = room;
    u->strm.avail_out = static_cast<uInt>(room);
    const int rc = threadcreate(u->env, producerentry, u, &u->producer, 0);
    if (rc != 0) {
      u->producer = nullptr;
      uploadfail(u, rc, nullptr);
      return 0;
    }
    while (u->state.load(std::memory_order_acquire) == UP_NAMED) spinpause(1);
  }
  for (;;) {
    int32_t st;
    while ((st = u->state.load(std::memory_order_acquire)) == UP_WRITING) spinpause(1);
    switch (st) {
      case UP_FAILED:
        return 0;
      case UP_WAITING: {
        if (u->window - static_cast<int64_t>(u->strm.avail_out) > 0) return deliver(u, dst, room);
        // Drained: the producer continues into a fresh output buffer of this pull's size.
        u->window = room;
        u->strm.next_out = u->out;
        u->strm.avail_out = static_cast<uInt>(room);
        int32_t waiting = UP_WAITING;
        u->state.compare_exchange_strong(waiting, UP_WRITING, std::memory_order_acq_rel);
        continue;
      }
      case UP_WRITTEN: {
        if (!finishstream(u)) return 0;
        const size_t n = deliver(u, dst, room);
        if (u->ended && u->window - static_cast<int64_t>(u->strm.avail_out) == 0) {
          u->state.store(UP_COMPLETE, std::memory_order_release);
        }
        if (n > 0) return n;
        if (u->state.load(std::memory_order_acquire) != UP_WRITTEN) {
          threadjoin(u->env, &u->producer, 0);
          u->producer = nullptr;
          return 0;
        }
        continue;
      }
      case UP_COMPLETE:
        if (u->producer != nullptr) {
          threadjoin(u->env, &u->producer, 0);
          u->producer = nullptr;
        }
        return 0;
      default:
        uploadfail(u, ZLV_ERROR_INVALID_ARGUMENT, nullptr);
        return 0;
    }
  }
}

void fileuploadfree(ZLVenv *env, fileupload **recordP) {
  if (recordP == nullptr || *recordP == nullptr) return;
  fileupload *u = *recordP;
  stopproducer(u);
  if (u->zready) {
    // Z_DATA_ERROR only says that an unfinished stream was discarded.
    const int z = deflateEnd(&u->strm);
    if (z != Z_OK && z != Z_DATA_ERROR) seterror(env, zlibcode(z), 1, "Zlib error");
  }
  u->~fileupload();
  envfree(env, u);
  *recordP = nullptr;
}

}  // namespace zelvon
