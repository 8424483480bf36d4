// The record reader of a replay: call records of a recording decoded into typed argument
// buffers, and the argument shapes each replayed command must have.
#include <cstring>

#include "features/record/replay.h"
#include "runtime/checks.h"

namespace zelvon {

namespace {

// Element width in the file of a type (the payload is count times this).
int64_t elemwidth(int32_t type) {
  switch (type) {
    case RMT_CHAR:
    case RMT_STRING:
    case RMT_BYTES:
      return 1;
    case RMT_INT:
    case RMT_INTARRAY:
      return 4;
    default:
      return 8;
  }
}

// The argument types each replayed command must carry, as recorders write them. A record of
// another shape is refused before any argument is read, so no data is taken for a wider type
// than the file holds.
struct signature {
  int32_t command;
  const char *types;  // type codes as letters: 'a' + code
};

constexpr signature signatures[] = {
    {REC_NEWENV, "m"},
    {REC_FREEENV, "m"},
    {REC_LOADMODEL, "mmdbbbcigilhhiiigbhhigg"},
    {REC_RESETMODEL, "mb"},
    {REC_FREEMODEL, "m"},
    {REC_UPDATEBEGIN, "m"},
    {REC_UPDATEEND, "m"},
    {REC_OPTIMIZE, "m"},
    {REC_DERIVED, "mmb"},
    {REC_IIS, "m"},
    {REC_FEASRELAX, "mbbiii"},
    {REC_TUNE, "mbn"},
    {REC_WRITE, "md"},
    {REC_SETPARAM, "mddb"},
    {REC_RESETPARAMS, "m"},
    {REC_MODELENV, "mm"},
    {REC_CORES, "mbb"},
    {REC_MODELCOUNTS, "mbbbbbbb"},
    {REC_SOLVERESULT, "mbcc"},
    {100, "b"},
    {101, "bflhigiiig"},
    {102, "bbflhigiig"},
    {103, "bbbhhgihihhig"},
    {104, "fhhi"},
    {105, "bbhhhi"},
    {106, "bbhhii"},
    {107, "bhi"},
    {108, "bhi"},
    {109, "bbb"},
    {110, "bhh"},
    {111, "c"},
    {112, "bhg"},
    {113, "bhg"},
    {114, "bhi"},
    {115, "bhg"},
    {116, "bhg"},
    {117, "d"},
    {118, "bhg"},
    {119, "bhg"},
    {120, "bh"},
    {121, "bh"},
    {122, "bh"},
    {123, "bh"},
    {125, "bhhi"},
    {126, "bhhii"},
    {127, "bhh"},
    {128, "bhi"},
    {129, "bh"},
    {130, "bi"},
    {131, "bb"},
    {132, "gb"},
    {133, "bh"},
    {134, "bhg"},
    {135, "bhh"},
    {136, "b"},
    {137, "bhh"},
    {138, "bbhhihhigig"},
    {139, "bhg"},
    {140, "bhg"},
    {141, "bhg"},
    {143, "bbhi"},
    {144, "bhh"},
    {145, "bhh"},
    {146, "bhh"},
    {147, "bhh"},
    {148, "bhh"},
    {149, "bhh"},
    {150, "bhh"},
};

}  // namespace

int replayreadints(FILE *f, int n, int32_t *out) {
  for (int k = 0; k < n; ++k) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4) return ZLV_ERROR_FILE_READ;
    out[k] = static_cast<int32_t>(rmtgetbe32(b));
  }
  return 0;
}

int replayreadcall(FILE *f, replaycall *call) {
  call->clear();
  int32_t head[2];
  int rc = replayreadints(f, 2, head);
  if (rc != 0) return rc;
  if (head[1] < 0 || head[1] > REPLAY_MAXARGS) return ZLV_ERROR_FILE_READ;
  call->command = head[0];
  for (int k = 0; k < head[1]; ++k) {
    int32_t tc[2];
    rc = replayreadints(f, 2, tc);
    if (rc != 0) return rc;
    const int32_t type = tc[0], count = tc[1];
    if (type < 0 || type > RMT_MAXTYPE || count < 0 || (rmtisscalar(type) && count > 1)) {
      return ZLV_ERROR_FILE_READ;
    }
    call->type[k] = type;
    call->count[k] = count;
    call->nargs = k + 1;
    if (count == 0) continue;
    const int64_t bytes = static_cast<int64_t>(count) * elemwidth(type);
    // One spare byte so that every string argument is terminated whatever the file holds.
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(bytes) + 1));
    if (buf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    call->data[k] = buf;
    if (std::fread(buf, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes)) {
      return ZLV_ERROR_FILE_READ;
    }
    buf[bytes] = 0;
    if (type == RMT_STRING && buf[bytes - 1] != 0) return ZLV_ERROR_FILE_READ;
    const int width = rmtswapwidth(type, true);
    for (int64_t e = 0; width != 0 && e < count; ++e) {
      if (width == 8) {
        rmtbswap64(buf + e * 8);
      } else {
        rmtbswap32(buf + e * 4);
      }
    }
  }
  return 0;
}
// The names of a joined list as an array of n entries (empty names become no name).
std::vector<char *> replaynames(const replaycall &c, int k, int n) {
  std::vector<char *> names;
  if (c.data[k] == nullptr || n <= 0) return names;
  // A list that does not hold n terminated names is read as no names.
  int found = 0;
  for (int32_t b = 0; b < c.count[k]; ++b) found += c.a<char>(k)[b] == '\0';
  if (found < n) return names;
  names.resize(static_cast<size_t>(n));
  strlistunpack(n, c.a<char>(k), names.data());
  return names;
}
// True when the record has the arguments its command needs (commands without a signature are
// not read by the replay).
bool replayshapeok(const replaycall &c) {
  for (const signature &s : signatures) {
    if (s.command != c.command) continue;
    const int n = static_cast<int>(std::strlen(s.types));
    if (c.nargs < n) return false;
    for (int k = 0; k < n; ++k) {
      if (c.type[k] != s.types[k] - 'a') return false;
    }
    return true;
  }
  return true;
}

}  // namespace zelvon
