// File types by name suffix: the suffix and compression tables and the exported type tests.
#include "io/core/filetype.h"

#include <cstring>

namespace zelvon {

// The index is the compression code that filecompsuffix returns. Entry 0 is empty, so callers can
// append or measure zip[c] without a special case for uncompressed names.
const char *const zip[FILE_NUMZIP] = {"", ".gz", ".bz2", ".zip", ".7z", ".rar", ".xz"};

// Rows are not in code order (FT_LP is 3 but sits in row 5), so look up by scanning, not by
// indexing with a type code. The leading dot keeps ".lp" from matching the end of "a.rlp".
const filesuffix suffix[FILE_NUMSUFFIX] = {
    {0, "", "", 1},
    {FT_MPS, ".mps", ".MPS", 1},
    {FT_REW, ".rew", ".REW", 1},
    {FT_QPS, ".qps", ".QPS", 1},
    {FT_DUA, ".dua", ".DUA", 1},
    {FT_LP, ".lp", ".LP", 1},
    {FT_RLP, ".rlp", ".RLP", 1},
    {FT_ILP, ".ilp", ".ILP", 1},
    {FT_DLP, ".dlp", ".DLP", 1},
    {FT_OPB, ".opb", ".OPB", 1},
    {FT_MST, ".mst", ".MST", 0},
    {FT_SOL, ".sol", ".SOL", 0},
    {FT_BAS, ".bas", ".BAS", 0},
    {FT_PRM, ".prm", ".PRM", 0},
    {FT_ORD, ".ord", ".ORD", 0},
    {FT_SUM, ".sum", ".SUM", 0},
    {FT_HNT, ".hnt", ".HNT", 0},
    {FT_SCL, ".scl", ".SCL", 0},
    {FT_NRM, ".nrm", ".NRM", 0},
    {FT_ATTR, ".attr", ".ATTR", 0},
    {FT_JSON, ".json", ".JSON", 0},
};

namespace {

char lowerascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads n bytes of both strings without looking for a terminator, so callers check the lengths
// first.
bool equalnocase(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (lowerascii(a[i]) != lowerascii(b[i])) return false;
  }
  return true;
}

}  // namespace

int filecompsuffix(const char *name) {
  if (name == nullptr) return 0;
  const char *dot = std::strrchr(name, '.');
  if (dot == nullptr) return 0;
  const size_t len = std::strlen(dot);
  for (int c = 1; c < FILE_NUMZIP; c++) {
    // Equal lengths are required before the compare: "a.mps.GZ" gives ".GZ", three characters, and
    // code 1, while "dir.gz/model" gives ".gz/model" and matches nothing.
    if (std::strlen(zip[c]) == len && equalnocase(dot, zip[c], len)) return c;
  }
  return 0;
}

int filetypeof(const char *name) {
  if (name == nullptr) return FT_NONE;
  const int c = filecompsuffix(name);
  const size_t len = std::strlen(name);
  const size_t ziplen = std::strlen(zip[c]);
  for (int row = 1; row < FILE_NUMSUFFIX; row++) {
    const size_t typelen = std::strlen(suffix[row].lower);
    const size_t taillen = typelen + ziplen;
    // At least one character must precede the suffixes, so a bare ".mps" has no type. For
    // "model.MPS.gz" the lengths are 12 and 4 + 3, and the tail starts at offset 5.
    if (len <= taillen) continue;
    const char *tail = name + len - taillen;
    if (equalnocase(tail, suffix[row].lower, typelen) && std::strcmp(tail + typelen, zip[c]) == 0) {
      return suffix[row].code;
    }
  }
  return FT_NONE;
}

// These cases match the rows whose modelfile is 1; a new model type has to be added in both
// places. FT_NONE falls to the default.
bool filetypeismodel(int type) {
  switch (type) {
    case FT_MPS:
    case FT_REW:
    case FT_LP:
    case FT_RLP:
    case FT_ILP:
    case FT_QPS:
    case FT_OPB:
    case FT_DUA:
    case FT_DLP:
      return true;
    default:
      return false;
  }
}

// FT_PRM, FT_SUM, FT_SCL and FT_NRM count as neither model nor attribute files.
bool filetypeisattr(int type) {
  switch (type) {
    case FT_MST:
    case FT_SOL:
    case FT_BAS:
    case FT_ORD:
    case FT_HNT:
    case FT_ATTR:
    case FT_JSON:
      return true;
    default:
      return false;
  }
}

}  // namespace zelvon

extern "C" {

ZLV_EXPORT int ZLVfiletype(const char *filename) { return zelvon::filetypeof(filename); }

ZLV_EXPORT int ZLVismodelfile(const char *filename) {
  return zelvon::filetypeismodel(zelvon::filetypeof(filename)) ? 1 : 0;
}

ZLV_EXPORT int ZLVisattrfile(const char *filename) {
  return zelvon::filetypeisattr(zelvon::filetypeof(filename)) ? 1 : 0;
}

// The ".zlvr" suffix has no row in the table, so ZLVfiletype returns -1 for such names and the
// test is made here.
ZLV_EXPORT int ZLVisrecordfile(const char *filename) {
  if (filename == nullptr) return 0;
  const size_t len = std::strlen(filename);
  if (len <= 5) return 0;
  const int c = zelvon::filecompsuffix(filename);
  // The longest result, ".zlvr.bz2", takes 10 bytes with its terminator; a longer zip entry must
  // still fit.
  char tail[16];
  std::strcpy(tail, ".zlvr");
  std::strcat(tail, zelvon::zip[c]);
  const size_t taillen = std::strlen(tail);
  if (taillen >= len) return 0;
  return zelvon::equalnocase(filename + len - taillen, tail, taillen) ? 1 : 0;
}

}  // extern "C"
