// The line reader, number parser and name table of the auxiliary text files.
#include "io/linefile/linereader.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "env/params/params.h"
#include "runtime/checks.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Turns the bytes of a text file into lines, fields into doubles and names into a hash table.
// auxreadline takes its pieces from auxrawline and drops comments and near-empty lines.
// auxparsenum stores its result first and asks zerotextok only about a zero, since a failed
// conversion also gives zero.
bool istrailingspace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool ishexdigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// Whether a text whose conversion gave zero really spells a zero (or an underflow to zero).
bool zerotextok(const char *text) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char *p = text + 2;
    int digits = 0;
    while (ishexdigit(*p)) {
      ++p;
      ++digits;
    }
    // Sixteen hexadecimal digits fill the 64 bits of a double; any other character before the end
    // makes the field malformed.
    return *p == '\0' && digits <= 16;
  }
  const char *p = text;
  if (*p == '+' || *p == '-') ++p;
  bool dot = false;
  bool exponent = false;
  while (*p != '\0') {
    const char c = *p;
    if (exponent) {
      if (!isdigit(c)) return false;
      ++p;
    } else if (c == '0') {
      ++p;
    } else if (c == '.') {
      if (dot) return false;
      dot = true;
      ++p;
    } else if (c == 'e' || c == 'E') {
      exponent = true;
      ++p;
      if (*p == '+' || *p == '-') ++p;
    } else {
      // Only digits that underflowed with a negative exponent are left as a zero.
      if (!isdigit(c)) return false;
      while (isdigit(*p)) ++p;
      // The text 1e-400 passes: the digit run stops at e, then a minus sign and digits follow up
      // to the end.
      if (*p != 'e' && *p != 'E') return false;
      ++p;
      if (*p != '-') return false;
      ++p;
      if (!isdigit(*p)) return false;
      while (isdigit(*p)) ++p;
      return *p == '\0';
    }
  }
  return true;
}

}  // namespace

size_t auxrawline(FILE *file, char *buf, size_t cap, bool *hasnul) {
  *hasnul = false;
  size_t n = 0;
  if (cap == 0) return 0;
  while (n + 1 < cap) {
    // Takes no lock, so no other thread may use the stream meanwhile.
    const int c = getc_unlocked(file);
    if (c == EOF) break;
    if (c == '\0') *hasnul = true;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n;
}

char *auxreadline(FILE *file, char *buffer, uint64_t *lineno, bool *hasnul) {
  for (;;) {
    bool nul = false;
    const size_t n = auxrawline(file, buffer, AUX_SHORTLINE, &nul);
    if (n == 0) return nullptr;
    ++*lineno;
    if (nul) {
      if (hasnul != nullptr) {
        *hasnul = true;
        return buffer;
      }
      // A caller that gave no flag cannot be told about the NUL, so the piece is skipped.
      continue;
    }
    if (buffer[0] == '*') continue;
    size_t len = n;
    while (len > 0 && istrailingspace(buffer[len - 1])) --len;
    buffer[len] = '\0';
    if (len < 2) continue;
    return buffer;
  }
}

int auxparsenum(ZLVenv *env, const char *text, double *value) {
  double v;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for a new one.
    errno = 0;
    const unsigned long long bits = std::strtoull(text + 2, nullptr, 16);
    uint64_t b = errno == ERANGE ? UINT64_MAX : static_cast<uint64_t>(bits);
    // Copies the bits without converting the number: 0x3ff0000000000000 gives 1.0.
    std::memcpy(&v, &b, sizeof v);
  } else {
    v = std::strtod(text, nullptr);
  }
  *value = v;
  if (env == nullptr || env->par[P_ZELV_PAR_IOENFORCENUMERICINPUT].i != 1) return 0;
  if (v != 0.0) return 0;  // a NaN also passes here
  return zerotextok(text) ? 0 : 1;
}

int strtabbuild(ZLVenv *env, int count, int buckets, int **overflowP, int **headsP,
                char *const *names) {
  *overflowP = nullptr;
  *headsP = nullptr;
  if (buckets <= 0) return 0;
  int *heads = static_cast<int *>(envcalloc(env, static_cast<size_t>(buckets), sizeof(int)));
  if (heads == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < count; ++k) heads[strhash(names[k], buckets)]++;
  // Lists start at position 2, so a head of -2 or less points to a list and -1 stays free for an
  // empty bucket. A list takes one slot for its length plus one for each name.
  int64_t length = 2;
  for (int b = 0; b < buckets; ++b) {
    if (heads[b] >= 2) length += heads[b] + 1;
  }
  int *overflow = static_cast<int *>(envcalloc(env, static_cast<size_t>(length), sizeof(int)));
  if (overflow == nullptr) {
    envfree(env, heads);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int pos = 2;
  for (int b = 0; b < buckets; ++b) {
    const int size = heads[b];
    if (size == 0) {
      heads[b] = -1;
    } else if (size >= 2) {
      overflow[pos] = 0;
      heads[b] = -pos;
      pos += size + 1;
    }
  }
  // Three names in buckets 0, 0 and 2 of 3 give heads -2, -1 and 2; the list at position 2 holds
  // the length 2, then 0 and 1.
  for (int k = 0; k < count; ++k) {
    const int b = strhash(names[k], buckets);
    if (heads[b] < 0) {
      int *list = overflow - heads[b];
      list[1 + list[0]] = k;
      list[0]++;
    } else {
      heads[b] = k;
    }
  }
  *overflowP = overflow;
  *headsP = heads;
  return 0;
}

}  // namespace zelvon
