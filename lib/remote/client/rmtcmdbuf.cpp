// The deferred command buffer: queued calls with their arguments in five pools, sent as one
// routine-67 message, and received batches handed out command by command.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/client/client.h"

namespace zelvon {

namespace {

enum pool { POOL_BYTES, POOL_INTS, POOL_DBLS, POOL_I64S, POOL_SIZES, POOL_NONE };

// The pool of a type code; codes 9, 12 and 13 cannot be queued.
pool poolof(int32_t code) {
  switch (code) {
    case RMT_CHAR:
    case RMT_STRING:
    case RMT_BYTES:
      return POOL_BYTES;
    case RMT_INT:
    case RMT_INTARRAY:
      return POOL_INTS;
    case RMT_DOUBLE:
    case RMT_DBLARRAY:
      return POOL_DBLS;
    case RMT_INT64:
    case RMT_INT64ARRAY:
      return POOL_I64S;
    case RMT_SIZE:
    case RMT_SIZEARRAY:
      return POOL_SIZES;
    default:
      return POOL_NONE;
  }
}

// Grows two arrays that share one capacity to hold need elements: to the larger of twice the
// capacity and need. A failure keeps the capacity (an array grown already is only larger).
template <typename A, typename B>
bool grow2(A **a, B **b, int32_t *cap, int64_t need) {
  if (need <= *cap) return true;
  if (need > INT32_MAX) return false;
  int64_t next = 2 * static_cast<int64_t>(*cap);
  if (next < need) next = need;
  if (next > INT32_MAX) next = INT32_MAX;
  void *p = std::realloc(*a, static_cast<size_t>(next) * sizeof(A));
  if (p == nullptr) return false;
  *a = static_cast<A *>(p);
  void *q = std::realloc(*b, static_cast<size_t>(next) * sizeof(B));
  if (q == nullptr) return false;
  *b = static_cast<B *>(q);
  *cap = static_cast<int32_t>(next);
  return true;
}

struct poolview {
  int64_t *cap, *len, *pos;
  void **data;
  int64_t width;
};

poolview viewof(rmtcmdbuf *b, pool p) {
  switch (p) {
    case POOL_BYTES:
      return {&b->bytecap, &b->bytelen, &b->bytepos, reinterpret_cast<void **>(&b->bytes), 1};
    case POOL_INTS:
      return {&b->intcap, &b->intlen, &b->intpos, reinterpret_cast<void **>(&b->ints), 4};
    case POOL_DBLS:
      return {&b->dblcap, &b->dbllen, &b->dblpos, reinterpret_cast<void **>(&b->dbls), 8};
    case POOL_I64S:
      return {&b->i64cap, &b->i64len, &b->i64pos, reinterpret_cast<void **>(&b->i64s), 8};
    default:
      return {&b->sizecap, &b->sizelen, &b->sizepos, reinterpret_cast<void **>(&b->sizes), 8};
  }
}

// Appends n elements of the pool's width (grown in bytes through a char view).
bool poolappend(poolview v, const void *data, int64_t n) {
  if (n <= 0) return true;
  if (n > (INT64_MAX / 8) - *v.len) return false;
  const int64_t need = *v.len + n;
  if (need > *v.cap) {
    int64_t next = 2 * *v.cap;
    if (next < need) next = need;
    void *p = std::realloc(*v.data, static_cast<size_t>(next * v.width));
    if (p == nullptr) return false;
    *v.data = p;
    *v.cap = next;
  }
  std::memcpy(static_cast<char *>(*v.data) + *v.len * v.width, data,
              static_cast<size_t>(n * v.width));
  *v.len = need;
  return true;
}

}  // namespace

int32_t rmtroutineflags(int32_t routine) {
  switch (routine) {
    case 7:
      return 5;
    case 8:
      return 9;
    case RMT_R_SETPARAM:
      return 3;
    case RMT_R_ENVREADY:
      return 11;
    default:
      return routine >= 100 && routine <= 158 ? 1 : 0;
  }
}

rmtcmdbuf *rmtcmdbufnew() { return static_cast<rmtcmdbuf *>(std::calloc(1, sizeof(rmtcmdbuf))); }

void rmtcmdbuffree(rmtcmdbuf *buf) {
  if (buf == nullptr) return;
  std::free(buf->routines);
  std::free(buf->argcounts);
  std::free(buf->types);
  std::free(buf->counts);
  std::free(buf->bytes);
  std::free(buf->ints);
  std::free(buf->dbls);
  std::free(buf->i64s);
  std::free(buf->sizes);
  std::free(buf);
}

void rmtcmdbufreset(rmtcmdbuf *buf) {
  if (buf == nullptr) return;
  buf->replywanted = 0;
  buf->ncmds = buf->cmdpos = 0;
  buf->nargs = buf->argpos = 0;
  buf->bytelen = buf->bytepos = 0;
  buf->intlen = buf->intpos = 0;
  buf->dbllen = buf->dblpos = 0;
  buf->i64len = buf->i64pos = 0;
  buf->sizelen = buf->sizepos = 0;
}

int rmtcmdbufempty(const rmtcmdbuf *buf) { return buf == nullptr || buf->cmdpos >= buf->ncmds; }

int rmtcmdbufhasitems(const rmtcmdbuf *buf) { return buf != nullptr && buf->ncmds > 0; }

int rmtcmdbufadd(rmtcmdbuf *buf, int socketmode, int32_t routine, const rmtargs *args) {
  const int n = args != nullptr ? args->count : 0;
  if (n < 0 || n > RMT_MAXARGS) return ZLV_ERROR_INVALID_ARGUMENT;
  // Check every argument before anything is queued, so that a refused call leaves no trace.
  for (int i = 0; i < n; ++i) {
    const rmtarg &a = args->arg[i];
    const int64_t count = a.data != nullptr ? a.count : 0;
    if (poolof(a.type) == POOL_NONE || rmtargcheck(a.type, count) != 0) {
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  if (!grow2(&buf->routines, &buf->argcounts, &buf->cmdcap, int64_t{buf->ncmds} + 1) ||
      !grow2(&buf->types, &buf->counts, &buf->argcap, int64_t{buf->nargs} + n)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Pools grow before anything is counted; a failure leaves the used lengths as they were.
  int64_t saved[5];
  for (int p = 0; p < 5; ++p) saved[p] = *viewof(buf, static_cast<pool>(p)).len;
  for (int i = 0; i < n; ++i) {
    const rmtarg &a = args->arg[i];
    const int64_t count = a.data != nullptr ? a.count : 0;
    if (!poolappend(viewof(buf, poolof(a.type)), a.data, count)) {
      for (int p = 0; p < 5; ++p) *viewof(buf, static_cast<pool>(p)).len = saved[p];
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  for (int i = 0; i < n; ++i) {
    const rmtarg &a = args->arg[i];
    buf->types[buf->nargs] = a.type;
    buf->counts[buf->nargs] = a.data != nullptr ? a.count : 0;
    ++buf->nargs;
  }
  buf->routines[buf->ncmds] = routine;
  buf->argcounts[buf->ncmds] = n;
  ++buf->ncmds;
  if ((rmtroutineflags(routine) & 2) != 0 && socketmode == 0) buf->replywanted = 1;
  return 0;
}

void rmtcmdbuftext(const rmtcmdbuf *buf, char *out, int outsize) {
  if (outsize <= 0) return;
  out[0] = '\0';
  const int limit = outsize - 1 < RMT_ROUTINETEXTLEN ? outsize - 1 : RMT_ROUTINETEXTLEN;
  int len = 0;
  for (int i = 0; i < buf->ncmds;) {
    int j = i + 1;
    while (j < buf->ncmds && buf->routines[j] == buf->routines[i]) ++j;
    const char *sep = len > 0 ? "," : "";
    char piece[48];
    const int n = j - i;
    int plen = n > 1 ? std::snprintf(piece, sizeof piece, "%s%dx%d", sep, n, buf->routines[i])
                     : std::snprintf(piece, sizeof piece, "%s%d", sep, buf->routines[i]);
    if (len + plen > limit) break;
    std::memcpy(out + len, piece, static_cast<size_t>(plen) + 1);
    len += plen;
    i = j;
  }
}

void rmtcmdbufargs(const rmtcmdbuf *buf, const int32_t *replywanted, rmtargs *args) {
  *args = rmtargs{};
  rmtadd(args, RMT_INT, 1, replywanted);
  rmtadd(args, RMT_INTARRAY, buf->ncmds, buf->routines);
  rmtadd(args, RMT_INTARRAY, buf->ncmds, buf->argcounts);
  rmtadd(args, RMT_INTARRAY, buf->nargs, buf->types);
  rmtadd(args, RMT_INT64ARRAY, buf->nargs, buf->counts);
  rmtadd(args, RMT_BYTES, buf->bytelen, buf->bytes);
  rmtadd(args, RMT_INTARRAY, buf->intlen, buf->ints);
  rmtadd(args, RMT_DBLARRAY, buf->dbllen, buf->dbls);
  rmtadd(args, RMT_INT64ARRAY, buf->i64len, buf->i64s);
  rmtadd(args, RMT_SIZEARRAY, buf->sizelen, buf->sizes);
}

int rmtcmdbufflush(rmtconn *conn, int socketmode, rmtcmdbuf *buf) {
  char text[RMT_ROUTINETEXTLEN + 1];
  rmtcmdbuftext(buf, text, sizeof text);
  const int32_t replywanted = buf->replywanted;
  rmtargs args;
  rmtcmdbufargs(buf, &replywanted, &args);
  if (replywanted != 0) return rmtcalli(conn, RMT_R_BATCH, text, &args);
  return rmtsend(conn, socketmode, RMT_R_BATCH, text, &args);
}

int rmtcmdbufnext(rmtcmdbuf *buf, rmtconn *conn) {
  rmtreply &r = conn->results;
  rmtreplyclear(&r);
  r.lastroutine = -1;
  r.count = -1;
  if (buf->cmdpos >= buf->ncmds) return 0;
  const int32_t routine = buf->routines[buf->cmdpos];
  const int32_t n = buf->argcounts[buf->cmdpos];
  if (n < 0 || n > RMT_MAXREPLY || n > buf->nargs - buf->argpos) {
    buf->cmdpos = buf->ncmds;
    return ZLV_ERROR_NETWORK;
  }
  ++buf->cmdpos;
  r.lastroutine = routine;
  r.count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t code = buf->types[buf->argpos];
    const int64_t count = buf->counts[buf->argpos];
    ++buf->argpos;
    const pool p = poolof(code);
    if (p == POOL_NONE) return ZLV_ERROR_INVALID_ARGUMENT;
    poolview v = viewof(buf, p);
    if (count < 0 || count > *v.len - *v.pos) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    rmtslot &s = r.slot[i];
    s.type = code;
    s.count = count;
    s.data = nullptr;
    if (count > 0) {
      s.data = std::malloc(static_cast<size_t>(count * v.width));
      if (s.data == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      std::memcpy(s.data, static_cast<char *>(*v.data) + *v.pos * v.width,
                  static_cast<size_t>(count * v.width));
    }
    *v.pos += count;
    r.count = i + 1;
  }
  return 0;
}

int rmtcmdbufload(rmtconn *conn, rmtcmdbuf *buf) {
  const rmtreply &r = conn->results;
  if (r.count != 10) return ZLV_ERROR_NETWORK;
  // The slots' codes as the peer sent them (sizes arrive as int64 arrays).
  static constexpr int32_t EXPECTED[10] = {RMT_INT,      RMT_INTARRAY,   RMT_INTARRAY, RMT_INTARRAY,
                                           RMT_INT64ARRAY, RMT_BYTES,    RMT_INTARRAY, RMT_DBLARRAY,
                                           RMT_INT64ARRAY, RMT_INT64ARRAY};
  for (int i = 0; i < 10; ++i) {
    if (r.slot[i].type != EXPECTED[i] || r.slot[i].count < 0 ||
        (r.slot[i].count > 0 && r.slot[i].data == nullptr)) {
      return ZLV_ERROR_NETWORK;
    }
  }
  if (r.slot[0].count != 1) return ZLV_ERROR_NETWORK;
  // The routine and count arrays must agree in length, and the argument arrays with the sum of
  // the counts, before any of them is read.
  const int64_t ncmds = r.slot[1].count;
  const int64_t nargs = r.slot[3].count;
  if (r.slot[2].count != ncmds || r.slot[4].count != nargs || ncmds > INT32_MAX - buf->ncmds ||
      nargs > INT32_MAX - buf->nargs) {
    return ZLV_ERROR_NETWORK;
  }
  const auto *argcounts = static_cast<const int32_t *>(r.slot[2].data);
  int64_t total = 0;
  for (int64_t k = 0; k < ncmds; ++k) {
    if (argcounts[k] < 0 || argcounts[k] > RMT_MAXREPLY) return ZLV_ERROR_NETWORK;
    total += argcounts[k];
  }
  if (total != nargs) return ZLV_ERROR_NETWORK;
  const auto *types = static_cast<const int32_t *>(r.slot[3].data);
  const auto *counts = static_cast<const int64_t *>(r.slot[4].data);
  for (int64_t k = 0; k < nargs; ++k) {
    if (poolof(types[k]) == POOL_NONE || rmtargcheck(types[k], counts[k]) != 0) {
      return ZLV_ERROR_NETWORK;
    }
  }

  const int32_t newcmds = buf->ncmds + static_cast<int32_t>(ncmds);
  const int32_t newargs = buf->nargs + static_cast<int32_t>(nargs);
  if (!grow2(&buf->routines, &buf->argcounts, &buf->cmdcap, newcmds) ||
      !grow2(&buf->types, &buf->counts, &buf->argcap, newargs)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }

  static constexpr pool POOLS[5] = {POOL_BYTES, POOL_INTS, POOL_DBLS, POOL_I64S, POOL_SIZES};
  int64_t saved[5];
  for (int p = 0; p < 5; ++p) saved[p] = *viewof(buf, POOLS[p]).len;
  for (int p = 0; p < 5; ++p) {
    const rmtslot &s = r.slot[5 + p];
    if (!poolappend(viewof(buf, POOLS[p]), s.data, s.count)) {
      for (int q = 0; q < 5; ++q) *viewof(buf, POOLS[q]).len = saved[q];
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  std::memcpy(buf->routines + buf->ncmds, r.slot[1].data, static_cast<size_t>(ncmds) * 4);
  std::memcpy(buf->argcounts + buf->ncmds, argcounts, static_cast<size_t>(ncmds) * 4);
  std::memcpy(buf->types + buf->nargs, types, static_cast<size_t>(nargs) * 4);
  std::memcpy(buf->counts + buf->nargs, counts, static_cast<size_t>(nargs) * 8);
  buf->ncmds = newcmds;
  buf->nargs = newargs;
  if (*static_cast<const int32_t *>(r.slot[0].data) != 0) buf->replywanted = 1;
  return 0;
}

}  // namespace zelvon
