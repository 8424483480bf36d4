// Typed records: sizes, argument checks, compression, the request-body and socket-mode encoders
// and the reply parser.
#include "remote/wire/wire.h"

#include <zlib.h>

#include <cstdlib>
#include <limits>

namespace zelvon {

namespace {

// zlib works in pieces of at most this many bytes.
constexpr int64_t ZPIECE = 1000000000;
// Deflate cannot expand data by more than about 1032 to 1; a payload claiming more is refused
// before anything is allocated for it.
constexpr int64_t ZMAXRATIO = 1100;

z_stream *deflatestream(rmtzstreams *z) { return static_cast<z_stream *>(z->deflate); }
z_stream *inflatestream(rmtzstreams *z) { return static_cast<z_stream *>(z->inflate); }

// The count is in elements, not bytes. Any width other than 4 or 8 leaves the data alone, so the 0
// from rmtswapwidth can be passed straight in.
void swapall(uint8_t *p, int64_t count, int width) {
  if (width == 8) {
    for (int64_t k = 0; k < count; ++k) rmtbswap64(p + 8 * k);
  } else if (width == 4) {
    for (int64_t k = 0; k < count; ++k) rmtbswap32(p + 4 * k);
  }
}

// The code as it travels: sizes go as int64 codes.
int32_t wirecode(int32_t code) {
  // Only the code changes: rmtsizeof gives sizes and int64 values the same 8 bytes per element.
  if (code == RMT_SIZE) return RMT_INT64;
  if (code == RMT_SIZEARRAY) return RMT_INT64ARRAY;
  return code;
}

// Allocates the block on first use, then copies and flushes each time it fills. A failed send is
// not returned here but stays in out->failed, so a caller that needs to know must look at the flag
// or at the result of a flush.
int appendbytes(rmtsendbuf *out, const uint8_t *bytes, int64_t length) {
  if (out->buf == nullptr) {
    out->buf = static_cast<uint8_t *>(std::malloc(RMT_SENDBUFSIZE));
    if (out->buf == nullptr) {
      out->failed = 1;
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  while (length > 0) {
    const int64_t room = RMT_SENDBUFSIZE - out->used;
    const int64_t take = length < room ? length : room;
    std::memcpy(out->buf + out->used, bytes, static_cast<size_t>(take));
    out->used += take;
    bytes += take;
    length -= take;
    // Flushing as soon as the block is full keeps used below RMT_SENDBUFSIZE between calls. The
    // flush resets used even when the send fails, so room is above 0 on the next pass and the loop
    // ends.
    if (out->used == RMT_SENDBUFSIZE) rmtflushsend(out);
  }
  return 0;
}

// Drops the response and answers 10022: nothing of a malformed reply is kept.
int badreply(rmtreply *reply) {
  rmtreplyfree(reply);
  return ZLV_ERROR_NETWORK;
}

}  // namespace

// Stores the pointer, not the data, so the caller's value must live until the request is encoded.
// One argument too many marks the last entry with type -1, which rmtargcheck refuses:
// rmtencoderequest then returns 1 instead of sending a shortened list.
void rmtadd(rmtargs *args, int32_t type, int64_t count, const void *data) {
  if (args->count >= RMT_MAXARGS) {
    args->arg[RMT_MAXARGS - 1].type = -1;
    return;
  }
  rmtarg &a = args->arg[args->count++];
  a.type = type;
  a.count = data != nullptr ? count : 0;
  a.data = data;
}

bool rmtisscalar(int32_t code) {
  return code == RMT_CHAR || code == RMT_INT || code == RMT_DOUBLE || code == RMT_INT64 ||
         code == RMT_SIZE || code == RMT_HANDLE;
}

// Gives 0 for a negative count, an unknown code or a size that would overflow. For 8-byte elements
// the largest accepted count is 2^60 - 1.
int64_t rmtsizeof(int32_t code, int64_t count) {
  if (count < 0) return 0;
  switch (code) {
    case RMT_CHAR:
    case RMT_STRING:
    case RMT_BYTES:
      return count;
    case RMT_INT:
    case RMT_INTARRAY:
      return count > std::numeric_limits<int64_t>::max() / 4 ? 0 : 4 * count;
    case RMT_DOUBLE:
    case RMT_INT64:
    case RMT_SIZE:
    case RMT_DBLARRAY:
    case RMT_RAW8ARRAY:
    case RMT_INT64ARRAY:
    case RMT_SIZEARRAY:
    case RMT_HANDLE:
    case RMT_HANDLEARRAY:
      return count > std::numeric_limits<int64_t>::max() / 8 ? 0 : 8 * count;
    default:
      return 0;
  }
}

int rmtargcheck(int32_t code, int64_t count) {
  if (code < 0 || code > RMT_MAXTYPE || count < 0) return 1;
  // A scalar holds no value or one: RMT_INT with count 2 is refused, while RMT_INTARRAY with count
  // 2 is 8 bytes.
  if (rmtisscalar(code) && count > 1) return 1;
  // A size of 0 for a positive count means an unknown code or an overflow in rmtsizeof.
  if (count > 0 && rmtsizeof(code, count) == 0) return 1;
  return 0;
}

// RMT_RAW8ARRAY has 8-byte elements but falls to the default, so its bytes travel in the order
// they have in memory. Handles do the same unless handlesswapped is set; the record writer and the
// reply parser both pass false and so agree.
int rmtswapwidth(int32_t code, bool handlesswapped) {
  switch (code) {
    case RMT_DOUBLE:
    case RMT_INT64:
    case RMT_SIZE:
    case RMT_DBLARRAY:
    case RMT_INT64ARRAY:
    case RMT_SIZEARRAY:
      return 8;
    case RMT_HANDLE:
    case RMT_HANDLEARRAY:
      return handlesswapped ? 8 : 0;
    case RMT_INT:
    case RMT_INTARRAY:
      return 4;
    default:
      return 0;
  }
}

void rmtbswap32(void *p) {
  auto *b = static_cast<uint8_t *>(p);
  uint8_t t = b[0];
  b[0] = b[3];
  b[3] = t;
  t = b[1];
  b[1] = b[2];
  b[2] = t;
}

void rmtbswap64(void *p) {
  auto *b = static_cast<uint8_t *>(p);
  // Four exchanges from the ends inwards reverse all eight bytes; a second call restores them.
  // Working on bytes also allows an unaligned pointer.
  for (int k = 0; k < 4; ++k) {
    const uint8_t t = b[k];
    b[k] = b[7 - k];
    b[7 - k] = t;
  }
}

// The pointers in z are set only when both streams work, and whatever they held is overwritten
// without being freed. A pair in use therefore goes through rmtzfree before it is set up again.
int rmtzinit(rmtzstreams *z) {
  z->ready = 0;
  // zlib reads the allocator fields during the init calls; zeroed memory selects its default
  // allocator.
  auto *d = static_cast<z_stream *>(std::calloc(1, sizeof(z_stream)));
  auto *i = static_cast<z_stream *>(std::calloc(1, sizeof(z_stream)));
  if (d == nullptr || i == nullptr) {
    std::free(d);
    std::free(i);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Level 1 is zlib's fastest compression.
  if (deflateInit(d, 1) != Z_OK) {
    std::free(d);
    std::free(i);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (inflateInit(i) != Z_OK) {
    deflateEnd(d);
    std::free(d);
    std::free(i);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  z->deflate = d;
  z->inflate = i;
  z->ready = 1;
  return 0;
}

void rmtzfree(rmtzstreams *z) {
  if (z->deflate != nullptr) deflateEnd(deflatestream(z));
  if (z->inflate != nullptr) inflateEnd(inflatestream(z));
  std::free(z->deflate);
  std::free(z->inflate);
  // Cleared pointers make a second call harmless, and ready 0 makes rmtdeflate pass data through
  // unchanged.
  z->deflate = z->inflate = nullptr;
  z->ready = 0;
}

int rmtzstatus(int status) {
  switch (status) {
    case Z_MEM_ERROR:
      return ZLV_ERROR_OUT_OF_MEMORY;
    case Z_OK:
    case Z_STREAM_END:
      return 0;
    default:
      return ZLV_ERROR_INVALID_ARGUMENT;
  }
}

// Replaces the payload by a compressed one only when that is smaller. A result of 0 therefore
// covers both outcomes, and the caller reads code, bytes, data and owned afterwards. On an error
// the four are unchanged and the caller still owns what it owned.
int rmtdeflate(rmtzstreams *z, int32_t *code, int64_t *bytes, const void **data, int *owned) {
  if (z == nullptr || z->ready == 0 || *bytes <= RMT_MINCOMPRESS || *data == nullptr) return 0;
  z_stream *s = deflatestream(z);
  if (deflateReset(s) != Z_OK) return 0;
  const int64_t size = *bytes;
  // The output gets no more room than the input had, so running out of it already shows that
  // compression does not pay.
  auto *outbuf = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
  if (outbuf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const auto *in = static_cast<const uint8_t *>(*data);
  int64_t inleft = size;
  int64_t outleft = size;
  // deflateReset keeps the counts a previous payload left: both windows start empty here.
  s->next_out = outbuf;
  s->avail_out = 0;
  s->avail_in = 0;
  bool ended = false;
  while (!ended) {
    if (s->avail_in == 0 && inleft > 0) {
      const int64_t piece = inleft < ZPIECE ? inleft : ZPIECE;
      s->next_in = const_cast<Bytef *>(in + (size - inleft));
      s->avail_in = static_cast<uInt>(piece);
      inleft -= piece;
    }
    if (s->avail_out == 0) {
      if (outleft == 0) break;  // the result would not be smaller
      const int64_t piece = outleft < ZPIECE ? outleft : ZPIECE;
      s->avail_out = static_cast<uInt>(piece);
      outleft -= piece;
    }
    // Z_FINISH is given once the last input piece has been handed over; before that deflate may
    // keep data back for the next piece.
    const int flush = inleft == 0 ? Z_FINISH : Z_NO_FLUSH;
    const int st = ::deflate(s, flush);
    if (st == Z_STREAM_END) {
      ended = true;
    } else if (st != Z_OK && st != Z_BUF_ERROR) {
      break;
    }
  }
  const int64_t produced = static_cast<int64_t>(s->next_out - outbuf);
  if (!ended || produced >= size) {
    std::free(outbuf);
    return 0;
  }
  // The old block is freed only if it was owned, so a caller's own array sent without a copy is
  // left alone.
  if (*owned != 0) std::free(const_cast<void *>(*data));
  *data = outbuf;
  *owned = 1;
  *bytes = produced;
  *code += RMT_COMPRESSED;
  return 0;
}

// Undoes rmtdeflate. The inflated size is not sent but follows from code and count, and the stream
// must produce exactly that many bytes. On failure data and owned stay as they were, so the caller
// frees the received block.
int rmtinflate(rmtzstreams *z, int32_t *code, int64_t count, int64_t *bytes, const void **data,
               int *owned) {
  if (*code < RMT_COMPRESSED) return 0;
  const int32_t plain = *code - RMT_COMPRESSED;
  if (rmtargcheck(plain, count) != 0 || z == nullptr || z->ready == 0) return ZLV_ERROR_NETWORK;
  const int64_t expected = rmtsizeof(plain, count);
  // With 100 compressed bytes, expected / 1100 may be at most 164, so a claim of 181500 bytes or
  // more is refused before the allocation.
  if (expected <= 0 || *data == nullptr || *bytes <= 0 ||
      expected / ZMAXRATIO > *bytes + 64) {
    return ZLV_ERROR_NETWORK;
  }
  z_stream *s = inflatestream(z);
  if (inflateReset(s) != Z_OK) return ZLV_ERROR_NETWORK;
  auto *outbuf = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(expected)));
  if (outbuf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const auto *in = static_cast<const uint8_t *>(*data);
  const int64_t size = *bytes;
  int64_t inleft = size;
  int64_t outleft = expected;
  s->next_out = outbuf;
  s->avail_out = 0;
  s->avail_in = 0;
  bool ended = false;
  bool failed = false;
  while (!ended && !failed) {
    if (s->avail_in == 0 && inleft > 0) {
      const int64_t piece = inleft < ZPIECE ? inleft : ZPIECE;
      s->next_in = const_cast<Bytef *>(in + (size - inleft));
      s->avail_in = static_cast<uInt>(piece);
      inleft -= piece;
    }
    if (s->avail_out == 0) {
      // The stream wants more room than the count allows; ended stays false and the payload is
      // refused below.
      if (outleft == 0) break;
      const int64_t piece = outleft < ZPIECE ? outleft : ZPIECE;
      s->avail_out = static_cast<uInt>(piece);
      outleft -= piece;
    }
    const int st = ::inflate(s, Z_NO_FLUSH);
    if (st == Z_STREAM_END) {
      ended = true;
    } else if (st == Z_BUF_ERROR) {
      failed = s->avail_in == 0 && inleft == 0;  // input ended before the stream did
    } else if (st != Z_OK) {
      failed = true;
    }
  }
  const int64_t produced = static_cast<int64_t>(s->next_out - outbuf);
  if (failed || !ended || produced != expected) {
    std::free(outbuf);
    return ZLV_ERROR_NETWORK;
  }
  if (*owned != 0) std::free(const_cast<void *>(*data));
  *data = outbuf;
  *owned = 1;
  *bytes = expected;
  *code = plain;
  return 0;
}

// Builds the whole request in one malloc block, which passes to the caller on success; on failure
// body stays null. Headers are little-endian and payloads go out as they lie in memory, without
// swapping.
int rmtencoderequest(rmtzstreams *z, int32_t routine, const rmtargs *args, uint8_t **body,
                     int64_t *length) {
  *body = nullptr;
  *length = 0;
  const int n = args->count;
  if (n < 0 || n > RMT_MAXARGS) return 1;
  struct piece {
    int32_t code;
    int64_t count;
    int64_t bytes;
    const void *data;
    int owned;
  } pieces[RMT_MAXARGS] = {};
  int rc = 0;
  // Each record has a 20-byte header, the first being the routine's own. A request with one
  // uncompressed int takes 20 + 20 + 4 = 44 bytes.
  int64_t total = 20;
  for (int i = 0; i < n && rc == 0; ++i) {
    const rmtarg &a = args->arg[i];
    const int64_t count = a.data != nullptr ? a.count : 0;
    if (rmtargcheck(a.type, count) != 0) {
      rc = 1;
      break;
    }
    piece &p = pieces[i];
    p.code = wirecode(a.type);
    p.count = count;
    p.bytes = rmtsizeof(a.type, count);
    p.data = a.data;
    if (p.bytes > 0) {
      // The encoder works on a copy, so the caller's arrays stay as they are.
      void *copy = std::malloc(static_cast<size_t>(p.bytes));
      if (copy == nullptr) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
        break;
      }
      std::memcpy(copy, a.data, static_cast<size_t>(p.bytes));
      p.data = copy;
      p.owned = 1;
      rc = rmtdeflate(z, &p.code, &p.bytes, &p.data, &p.owned);
    }
    total += 20 + p.bytes;
  }
  uint8_t *out = nullptr;
  if (rc == 0) {
    out = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(total)));
    if (out == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    uint8_t *p = out;
    // The routine record has no payload, so its length is just the 12 bytes of code and count; the
    // count is the number of arguments that follow.
    rmtputle64(p, 12);
    rmtputle32(p + 8, static_cast<uint32_t>(routine));
    rmtputle64(p + 12, static_cast<uint64_t>(n));
    p += 20;
    for (int i = 0; i < n; ++i) {
      const piece &q = pieces[i];
      rmtputle64(p, static_cast<uint64_t>(q.bytes + 12));
      rmtputle32(p + 8, static_cast<uint32_t>(q.code));
      rmtputle64(p + 12, static_cast<uint64_t>(q.count));
      p += 20;
      if (q.bytes > 0) std::memcpy(p, q.data, static_cast<size_t>(q.bytes));
      p += q.bytes;
    }
    *body = out;
    *length = total;
  }
  // Runs on success too, since the payloads have been copied into out. The array starts zeroed, so
  // after an early stop the entries not reached have owned 0.
  for (int i = 0; i < n; ++i) {
    if (pieces[i].owned != 0) std::free(const_cast<void *>(pieces[i].data));
  }
  return rc;
}

// Writes one big-endian record into the send buffer. Three uncompressed doubles give length 36,
// count 3 and 24 bytes of payload, 44 bytes in all. A result of 0 means the record was buffered; a
// failed send shows in out->failed.
int rmtrecordwrite(rmtsendbuf *out, rmtzstreams *z, int32_t code, int64_t count,
                   const void *data) {
  if (data == nullptr) count = 0;
  if (rmtargcheck(code, count) != 0) return 1;
  int64_t bytes = rmtsizeof(code, count);
  const int32_t sent = wirecode(code);
  const void *payload = data;
  int owned = 0;
  const int width = rmtswapwidth(code, false);
  // Swapping needs a copy because the caller's data is const. It comes before compression, and the
  // receiver goes the other way: inflate first, then swap.
  if (bytes > 0 && width != 0) {
    void *copy = std::malloc(static_cast<size_t>(bytes));
    if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memcpy(copy, data, static_cast<size_t>(bytes));
    swapall(static_cast<uint8_t *>(copy), count, width);
    payload = copy;
    owned = 1;
  }
  int32_t wire = sent;
  int rc = bytes > 0 ? rmtdeflate(z, &wire, &bytes, &payload, &owned) : 0;
  if (rc == 0) {
    uint8_t head[20];
    rmtputbe64(head, static_cast<uint64_t>(bytes + 12));
    rmtputbe32(head + 8, static_cast<uint32_t>(wire));
    rmtputbe64(head + 12, static_cast<uint64_t>(count));
    rc = appendbytes(out, head, 20);
    if (rc == 0 && bytes > 0) rc = appendbytes(out, static_cast<const uint8_t *>(payload), bytes);
  }
  if (owned != 0) std::free(const_cast<void *>(payload));
  return rc;
}

// The failed flag stays set, so every later flush reports the network error until someone clears
// it, as rmtfilesendopen does.
int rmtflushsend(rmtsendbuf *out) {
  if (out->used > 0 && out->send != nullptr && out->send(out->sink, out->buf, out->used) != 0) {
    out->failed = 1;
  }
  // Reset after a failed send as well: those bytes are dropped, and appendbytes relies on the
  // block being empty again.
  out->used = 0;
  return out->failed != 0 ? ZLV_ERROR_NETWORK : 0;
}

int rmtsendend(rmtsendbuf *out) {
  // Eight zero bytes read as a length of 0, which no record can have because its length is at
  // least 12.
  const uint8_t zero[8] = {};
  int rc = appendbytes(out, zero, 8);
  const int flushed = rmtflushsend(out);
  // The flush is tried even after a failed append, but the earlier error is the one returned.
  return rc != 0 ? rc : flushed;
}

// Bytes still waiting are discarded, not sent. The buffer can be used again, as appendbytes
// allocates a new block when buf is null.
void rmtsendbuffree(rmtsendbuf *out) {
  std::free(out->buf);
  out->buf = nullptr;
  out->used = 0;
}

void rmtreplyinit(rmtreply *reply) {
  // Overwrites the pointers without freeing them, so this is for a new reply only; one in use goes
  // through rmtreplyclear or rmtreplyfree.
  std::memset(reply, 0, sizeof *reply);
  reply->count = RMT_NOREPLY;
}

void rmtreplyclear(rmtreply *reply) {
  for (rmtslot &s : reply->slot) {
    std::free(s.data);
    s.data = nullptr;
    s.type = 0;
    s.count = 0;
  }
  // RMT_NOREPLY keeps "nothing parsed" apart from a reply that carries no values. The receive
  // buffer and its position stay, so the next reply in it can still be parsed.
  reply->count = RMT_NOREPLY;
}

void rmtreplyfree(rmtreply *reply) {
  rmtreplyclear(reply);
  std::free(reply->buf);
  reply->buf = nullptr;
  reply->cap = reply->len = reply->pos = 0;
}

// Takes one reply from the buffer at pos. A result of 0 with taken 0 means no bytes were left. The
// slots own their data only until the next call, which begins by freeing them.
int rmtrecvparse(rmtreply *reply, rmtzstreams *z, int *taken) {
  *taken = 0;
  rmtreplyclear(reply);
  if (reply->buf == nullptr || reply->pos >= reply->len) return 0;
  if (reply->len > reply->cap || reply->pos < 0) return badreply(reply);
  const uint8_t *b = reply->buf;
  int64_t pos = reply->pos;
  const int64_t end = reply->len;
  if (end - pos < 20) return badreply(reply);
  const int32_t routine = static_cast<int32_t>(rmtgetbe32(b + pos + 8));
  const int64_t nargs = static_cast<int64_t>(rmtgetbe64(b + pos + 12));
  pos += 20;
  // The count comes from the peer and indexes reply->slot below, so it is bounded first.
  if (nargs < 0 || nargs > RMT_MAXREPLY) return badreply(reply);
  for (int64_t i = 0; i < nargs; ++i) {
    if (end - pos < 20) return badreply(reply);
    const int64_t length = static_cast<int64_t>(rmtgetbe64(b + pos));
    int32_t code = static_cast<int32_t>(rmtgetbe32(b + pos + 8));
    const int64_t count = static_cast<int64_t>(rmtgetbe64(b + pos + 12));
    pos += 20;
    // The length is compared with the bytes left rather than added to pos, which could overflow. A
    // length above the signed range turns negative and fails the first test.
    if (length < 12 || length - 12 > end - pos) return badreply(reply);
    int64_t bytes = length - 12;
    const int32_t plain = code >= RMT_COMPRESSED ? code - RMT_COMPRESSED : code;
    // The size codes are refused because a sender replaces them with the int64 codes, as wirecode
    // does.
    if (plain == RMT_SIZE || plain == RMT_SIZEARRAY || rmtargcheck(plain, count) != 0) {
      return badreply(reply);
    }
    // A plain payload must match its count exactly: three doubles need 24 bytes. For a compressed
    // one rmtinflate makes the comparison after inflating.
    if (code < RMT_COMPRESSED && bytes != rmtsizeof(plain, count)) return badreply(reply);
    const void *data = nullptr;
    int owned = 0;
    if (bytes > 0) {
      // Each value gets its own block, so it outlives the receive buffer, is aligned for its type
      // and can be freed by slot.
      void *copy = std::malloc(static_cast<size_t>(bytes));
      if (copy == nullptr) {
        rmtreplyfree(reply);
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      std::memcpy(copy, b + pos, static_cast<size_t>(bytes));
      data = copy;
      owned = 1;
    } else if (code >= RMT_COMPRESSED) {
      return badreply(reply);
    }
    pos += length - 12;
    const int rc = rmtinflate(z, &code, count, &bytes, &data, &owned);
    if (rc != 0) {
      if (owned != 0) std::free(const_cast<void *>(data));
      if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
        rmtreplyfree(reply);
        return rc;
      }
      return badreply(reply);
    }
    rmtslot &s = reply->slot[i];
    s.type = code;
    s.count = count;
    s.data = const_cast<void *>(data);
    // By now code is the plain code and the data is inflated, so the swap works on whole elements.
    if (s.data != nullptr) swapall(static_cast<uint8_t *>(s.data), count, rmtswapwidth(code, false));
    reply->count = static_cast<int32_t>(i + 1);
  }
  reply->lastroutine = routine;
  reply->count = static_cast<int32_t>(nargs);
  // Saved only once the whole reply has been read, so the next call starts at the reply that
  // follows in the same buffer.
  reply->pos = pos;
  if (pos >= end) {
    std::free(reply->buf);
    reply->buf = nullptr;
    reply->cap = reply->len = reply->pos = 0;
  }
  *taken = 1;
  return 0;
}

}  // namespace zelvon
