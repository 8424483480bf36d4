// The recording file: header, call records and end record, all integers big-endian.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "features/record/recstream.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

bool putbytes(recstream *rs, const void *p, size_t n) {
  if (n == 0) return true;
  return std::fwrite(p, 1, n, static_cast<FILE *>(rs->file)) == n;
}

bool putbe32(recstream *rs, uint32_t v) {
  uint8_t b[4];
  rmtputbe32(b, v);
  return putbytes(rs, b, 4);
}

// count elements of width bytes (4 or 8), each reversed to big-endian, through a stack buffer.
bool putswapped(recstream *rs, const void *data, int64_t count, int width) {
  uint8_t buf[4096];
  const uint8_t *src = static_cast<const uint8_t *>(data);
  const int64_t per = static_cast<int64_t>(sizeof buf) / width;
  for (int64_t done = 0; done < count;) {
    const int64_t n = count - done < per ? count - done : per;
    for (int64_t k = 0; k < n; ++k) {
      const uint8_t *e = src + (done + k) * width;
      uint8_t *o = buf + k * width;
      if (width == 8) {
        uint64_t v;
        std::memcpy(&v, e, 8);
        rmtputbe64(o, v);
      } else {
        uint32_t v;
        std::memcpy(&v, e, 4);
        rmtputbe32(o, v);
      }
    }
    if (!putbytes(rs, buf, static_cast<size_t>(n * width))) return false;
    done += n;
  }
  return true;
}

bool putstring(recstream *rs, const char *text) {
  const uint32_t len = static_cast<uint32_t>(std::strlen(text) + 1);
  return putbe32(rs, len) && putbytes(rs, text, len);
}

}  // namespace

recstream *recstreamof(ZLVenv *env) {
  return env != nullptr ? static_cast<recstream *>(env->recfile) : nullptr;
}

int recstart(ZLVenv *env) {
  char name[sizeof(recstream{}.name)];
  FILE *f = nullptr;
  for (int i = 0; i < 1000 && f == nullptr; ++i) {
    std::snprintf(name, sizeof name, "recording%03d.zlvr", i);
    FILE *probe = std::fopen(name, "rb");
    if (probe != nullptr) {
      std::fclose(probe);
      continue;
    }
    f = std::fopen(name, "wbx");
  }
  if (f == nullptr) return ZLV_ERROR_FILE_WRITE;

  recstream *rs = static_cast<recstream *>(envcalloc(env, 1, sizeof(recstream)));
  if (rs == nullptr) {
    std::fclose(f);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  rs->file = f;
  std::memcpy(rs->name, name, sizeof name);
  const int rc = mutexcreate(env, &rs->lock);
  if (rc != 0) {
    std::fclose(f);
    envfree(env, rs);
    return rc;
  }
  env->recfile = rs;
  logmsg(env, "\n\n*** Start recording in file %s\n\n", rs->name);

  char date[512];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (std::strftime(date, sizeof date, "%c", &local) == 0) date[0] = '\0';
  char platform[512];
  std::snprintf(platform, sizeof platform, "%s%s", ZLVplatform(), ZLVplatformext());
  bool ok = putstring(rs, date) && putstring(rs, platform);
  const int32_t fields[5] = {ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR, ZLV_VERSION_TECHNICAL,
                             env->apitype, env->versioncode};
  for (int32_t v : fields) ok = ok && putbe32(rs, static_cast<uint32_t>(v));
  ok = ok && std::fflush(f) == 0;
  if (!ok) rs->failed = 1;
  return 0;
}

int recwriteheld(ZLVenv *env, recstream *rs, int32_t command, const rmtargs *args) {
  const int32_t n = args != nullptr ? args->count : 0;
  if (n < 0 || n > RMT_MAXARGS) return 1;
  for (int32_t k = 0; k < n; ++k) {
    const rmtarg &a = args->arg[k];
    const int64_t c = a.data != nullptr ? a.count : 0;
    if (rmtargcheck(a.type, c) != 0 || c > REC_MAXCOUNT) return 1;
  }
  // A file that could not be written once stays incomplete: later records are refused rather
  // than written after a gap, and the caller learns that the recording failed.
  if (rs->failed != 0) return ZLV_ERROR_FILE_WRITE;

  bool ok = putbe32(rs, static_cast<uint32_t>(command)) && putbe32(rs, static_cast<uint32_t>(n));
  for (int32_t k = 0; ok && k < n; ++k) {
    const rmtarg &a = args->arg[k];
    const int64_t c = a.data != nullptr ? a.count : 0;
    ok = putbe32(rs, static_cast<uint32_t>(a.type)) && putbe32(rs, static_cast<uint32_t>(c));
    if (!ok || c == 0) continue;
    switch (a.type) {
      case RMT_CHAR:
        ok = putbytes(rs, a.data, 1);
        break;
      case RMT_INT:
      case RMT_INTARRAY:
        ok = putswapped(rs, a.data, c, 4);
        break;
      case RMT_STRING:
      case RMT_BYTES:
        ok = putbytes(rs, a.data, static_cast<size_t>(c));
        break;
      case RMT_RAW8ARRAY:
        ok = putbytes(rs, a.data, static_cast<size_t>(c) * 8);
        break;
      default:
        ok = putswapped(rs, a.data, c, 8);
        break;
    }
  }
  ok = ok && std::fflush(static_cast<FILE *>(rs->file)) == 0;
  if (!ok) {
    rs->failed = 1;
    logmsg(env, "Warning: unable to write recording file %s (%s), recording stopped\n", rs->name,
           std::strerror(errno));
    return ZLV_ERROR_FILE_WRITE;
  }
  return 0;
}

int recwrite(ZLVenv *env, int32_t command, const rmtargs *args) {
  recstream *rs = recstreamof(env);
  if (rs == nullptr) return 0;
  mutexlock(rs->lock);
  const int rc = recwriteheld(env, rs, command, args);
  mutexunlock(rs->lock);
  return rc;
}

int recfinish(ZLVenv *env) {
  recstream *rs = recstreamof(env);
  if (rs == nullptr) return 0;
  // A file whose writes failed gets no end record: a replay then reports it as cut short.
  rmtargs none{};
  int rc = rs->failed != 0 ? 0 : recwrite(env, REC_END, &none);
  if (rc == 1) return rc;
  std::fclose(static_cast<FILE *>(rs->file));
  env->recfile = nullptr;
  mutexfree(env, rs->lock);
  logmsg(env, "\n*** Recording complete - close file %s\n\n", rs->name);
  envfree(env, rs);
  return 0;
}

}  // namespace zelvon
