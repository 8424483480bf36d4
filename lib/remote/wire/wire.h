// The typed records that remote calls, their replies and recordings are made of: type codes and
// their element sizes, the argument vector that callers fill, byte-order helpers, payload
// compression, the request-body and socket-mode encoders, the reply parser with its result slots,
// and the small text routines of the remote client (joined name lists, JSON escapes, header
// values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

// Type codes of an argument record.
enum : int32_t {
  RMT_CHAR = 0,
  RMT_INT = 1,
  RMT_DOUBLE = 2,
  RMT_STRING = 3,  // count = length + 1, the terminating NUL included
  RMT_INT64 = 4,
  RMT_SIZE = 5,  // sent as RMT_INT64
  RMT_BYTES = 6,
  RMT_INTARRAY = 7,
  RMT_DBLARRAY = 8,
  RMT_RAW8ARRAY = 9,  // 8-byte elements never swapped
  RMT_INT64ARRAY = 10,
  RMT_SIZEARRAY = 11,  // sent as RMT_INT64ARRAY
  RMT_HANDLE = 12,
  RMT_HANDLEARRAY = 13,
  RMT_MAXTYPE = 13,
  RMT_COMPRESSED = 100,  // added to the code of a deflated payload
};

inline constexpr int RMT_MAXARGS = 30;
inline constexpr int RMT_MAXREPLY = 25;
inline constexpr int32_t RMT_NOREPLY = -2000000000;
// Payloads above this many bytes are worth compressing.
inline constexpr int64_t RMT_MINCOMPRESS = 16;
inline constexpr int64_t RMT_SENDBUFSIZE = 65536;

struct rmtarg {
  int32_t type;
  int64_t count;
  const void *data;  // NULL only for strings and arrays: sent with count 0
};

// The arguments of one call, filled on the stack (zero-initialised) with the rmtadd helpers.
struct rmtargs {
  int32_t count;
  rmtarg arg[RMT_MAXARGS];
};

// Appends an argument; callers never pass more than RMT_MAXARGS (a further one is dropped and
// marks the vector invalid by an out-of-range type, so the writers refuse it).
void rmtadd(rmtargs *args, int32_t type, int64_t count, const void *data);
inline void rmtaddint(rmtargs *a, const int32_t *v) { rmtadd(a, RMT_INT, 1, v); }
inline void rmtadddbl(rmtargs *a, const double *v) { rmtadd(a, RMT_DOUBLE, 1, v); }
inline void rmtaddhandle(rmtargs *a, const uint64_t *v) { rmtadd(a, RMT_HANDLE, 1, v); }
inline void rmtaddstr(rmtargs *a, const char *s) {
  rmtadd(a, RMT_STRING, s != nullptr ? static_cast<int64_t>(std::strlen(s)) + 1 : 0, s);
}

// Payload bytes of count elements of a code (0 for an unknown code or a negative count).
int64_t rmtsizeof(int32_t code, int64_t count);
// 1 for an invalid argument (code above 13 or negative, a scalar with count above 1, a negative
// count), 0 otherwise.
int rmtargcheck(int32_t code, int64_t count);
// True for the codes whose count is at most 1.
bool rmtisscalar(int32_t code);
// Element width to reverse in a big-endian record: 8, 4, or 0 (not swapped).
int rmtswapwidth(int32_t code, bool handlesswapped);

void rmtbswap32(void *p);
void rmtbswap64(void *p);

// Fixed-order integer fields.
inline void rmtputbe32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void rmtputbe64(uint8_t *p, uint64_t v) {
  rmtputbe32(p, static_cast<uint32_t>(v >> 32));
  rmtputbe32(p + 4, static_cast<uint32_t>(v));
}
inline uint32_t rmtgetbe32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t rmtgetbe64(const uint8_t *p) {
  return (static_cast<uint64_t>(rmtgetbe32(p)) << 32) | rmtgetbe32(p + 4);
}
inline void rmtputle32(uint8_t *p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
inline void rmtputle64(uint8_t *p, uint64_t v) {
  for (int k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
inline uint32_t rmtgetle32(const uint8_t *p) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}
inline uint64_t rmtgetle64(const uint8_t *p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

// One deflate stream (level 1) and one inflate stream per connection.
struct rmtzstreams {
  void *deflate;  // z_stream
  void *inflate;  // z_stream
  int32_t ready;  // both streams were made
};

int rmtzinit(rmtzstreams *z);
void rmtzfree(rmtzstreams *z);
// Error code of a zlib status: -4 gives 10001; -3, -2, -1 and unknown values 10003; 0, 1 give 0.
int rmtzstatus(int status);
// Compresses *data (bytes long) when that pays: then *data is a new malloc block (the old one
// freed when *owned), *bytes the compressed size, *code raised by 100 and *owned set. 0 or 10001.
int rmtdeflate(rmtzstreams *z, int32_t *code, int64_t *bytes, const void **data, int *owned);
// Undoes rmtdeflate for a code of 100 or more: the payload must inflate to exactly the size the
// restored code and count give. 0, 10001 or 10022.
int rmtinflate(rmtzstreams *z, int32_t *code, int64_t count, int64_t *bytes, const void **data,
               int *owned);

// A request body in client order (little-endian, payloads as they stand, sizes rewritten to
// int64 codes, payloads above 16 bytes deflated when that pays). *body is a malloc block.
// 0, 1 (invalid argument) or 10001.
int rmtencoderequest(rmtzstreams *z, int32_t routine, const rmtargs *args, uint8_t **body,
                     int64_t *length);

// The send buffer of socket mode: whole blocks go to the sink as they fill.
struct rmtsendbuf {
  uint8_t *buf;  // RMT_SENDBUFSIZE bytes, allocated on first use
  int64_t used;
  int32_t failed;  // a send failed or memory ran out
  int (*send)(void *sink, const uint8_t *bytes, int64_t length);  // 0 on success
  void *sink;
};

// Appends one big-endian record. 0, 1 for an invalid argument, 10001.
int rmtrecordwrite(rmtsendbuf *out, rmtzstreams *z, int32_t code, int64_t count,
                   const void *data);
// Sends what the buffer holds; rmtsendend first appends the 8-byte zero that closes a message.
int rmtflushsend(rmtsendbuf *out);
int rmtsendend(rmtsendbuf *out);
void rmtsendbuffree(rmtsendbuf *out);

struct rmtslot {
  int32_t type;
  int64_t count;
  void *data;  // malloc block, NULL for an empty payload
};

// A received response buffer and the reply last taken from it.
struct rmtreply {
  int32_t lastroutine;
  int32_t count;  // RMT_NOREPLY while no reply is held
  rmtslot slot[RMT_MAXREPLY];
  uint8_t *buf;  // malloc block holding one response
  int64_t cap;
  int64_t len;
  int64_t pos;
};

void rmtreplyinit(rmtreply *reply);
// Frees the slots of the reply held (count back to RMT_NOREPLY).
void rmtreplyclear(rmtreply *reply);
// Frees the slots and the response buffer.
void rmtreplyfree(rmtreply *reply);
// Takes the next big-endian message of the response buffer into the slots; *taken is 0 when the
// buffer held none. Every length, count and code of the peer is checked before use: a record
// that does not fit, a length below 12, more than 25 arguments, a code above 13 (or a size code,
// which no peer sends), a scalar with count above 1, a payload whose size differs from what its
// code and count give, or compressed data that does not inflate to that size gives 10022 with
// the response dropped. 0, 10001 or 10022.
int rmtrecvparse(rmtreply *reply, rmtzstreams *z, int *taken);

// The names one after another, each with its NUL (NULL entries as empty names); *buffer is an
// environment block the caller frees, NULL with 0 bytes for no names. 0 or 10001.
int rmtjoinstrs(ZLVenv *env, int n, const char *const *names, int64_t *bytes, char **buffer);
// Bytes jsonescape writes for the text, its NUL not counted.
size_t jsonescapedlen(const char *text);
// Writes the text into out with JSON escapes (\b \t \n \f \r \" \\, other control bytes and 0x7f
// as \u00XX) and a NUL; out holds jsonescapedlen(text) + 1 bytes (6 * length + 1 always
// suffices). Returns the length of the text.
size_t jsonescape(const char *text, char *out);
// Undoes JSON escapes in place: \\ \" \/ \b \f \n \r \t and \u00XX (a \u above 0xff is written
// as UTF-8); a backslash before any other character, or at the end, stays. Returns the length.
size_t jsonunescape(char *text);
// Finds name (compared without regard to case) in a block of response headers and copies what
// follows it up to the line end, trailing blanks and CR removed, into out (outsize bytes, cut
// to fit); out is empty when the name is missing or the value holds a control byte.
void rmtheaderval(const char *headers, const char *name, char *out, size_t outsize);

}  // namespace zelvon
