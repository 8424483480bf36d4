// Text routines of the remote records: joined name lists, JSON escapes and header values.
#include <cctype>
#include <cstdio>

#include "remote/wire/wire.h"
#include "runtime/memory.h"

namespace zelvon {

int rmtjoinstrs(ZLVenv *env, int n, const char *const *names, int64_t *bytes, char **buffer) {
  *bytes = 0;
  *buffer = nullptr;
  if (names == nullptr || n < 1) return 0;
  // The first pass only measures: for "ab", NULL and "c" it gives 3 + 1 + 2 = 6 bytes. The copy
  // below must count in the same way, or it would run past the block.
  int64_t total = 0;
  for (int k = 0; k < n; ++k) {
    total += (names[k] != nullptr ? static_cast<int64_t>(std::strlen(names[k])) : 0) + 1;
  }
  auto *out = static_cast<char *>(envmalloc(env, static_cast<size_t>(total)));
  if (out == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  char *p = out;
  for (int k = 0; k < n; ++k) {
    const size_t len = names[k] != nullptr ? std::strlen(names[k]) : 0;
    // The length test keeps a NULL entry away from memcpy. Its NUL is still written, so the entry
    // keeps its place in the sequence.
    if (len > 0) std::memcpy(p, names[k], len);
    p[len] = '\0';
    p += len + 1;
  }
  *bytes = total;
  *buffer = out;
  return 0;
}

namespace {

// The short escape letter of a byte, or 0 when it has none.
char shortescape(unsigned char c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\t':
      return 't';
    case '\n':
      return 'n';
    case '\f':
      return 'f';
    case '\r':
      return 'r';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

}  // namespace

// Must sort bytes into the same classes as jsonescape, because the output buffer is sized from
// this result. A quote, a newline and a byte 0x01 give 2 + 2 + 6 = 10; bytes from 0x80 up count 1
// and are copied unchanged.
size_t jsonescapedlen(const char *text) {
  size_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
    if (shortescape(*p) != 0) {
      n += 2;
    } else if (*p < 0x20 || *p == 0x7f) {
      n += 6;
    } else {
      n += 1;
    }
  }
  return n;
}

size_t jsonescape(const char *text, char *out) {
  size_t len = 0;
  char *o = out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0;
       ++p, ++len) {
    const char e = shortescape(*p);
    if (e != 0) {
      *o++ = '\\';
      *o++ = e;
    } else if (*p < 0x20 || *p == 0x7f) {
      // Raw control bytes make the document invalid JSON.
      std::snprintf(o, 7, "\\u%04x", static_cast<unsigned>(*p));
      // snprintf has also put a NUL at o[6], hence the size of 7. Moving on by only 6 lets the
      // next byte or the final NUL overwrite it.
      o += 6;
    } else {
      *o++ = static_cast<char>(*p);
    }
  }
  *o = '\0';
  return len;
}

namespace {

int hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

size_t jsonunescape(char *text) {
  char *out = text;
  const char *p = text;
  while (*p != '\0') {
    if (*p != '\\' || p[1] == '\0') {
      *out++ = *p++;
      continue;
    }
    const char c = p[1];
    char plain = 0;
    switch (c) {
      case '\\':
        plain = '\\';
        break;
      case '"':
        plain = '"';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      default:
        break;
    }
    if (plain != 0) {
      *out++ = plain;
      p += 2;
      continue;
    }
    if (c == 'u') {
      unsigned code = 0;
      int k = 0;
      for (; k < 4; ++k) {
        const int h = hexvalue(p[2 + k]);
        if (h < 0) break;
        code = code * 16 + static_cast<unsigned>(h);
      }
      if (k == 4 && code != 0) {
        if (code < 0x100) {
          *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
          *out++ = static_cast<char>(0xc0 | (code >> 6));
          *out++ = static_cast<char>(0x80 | (code & 0x3f));
        } else {
          *out++ = static_cast<char>(0xe0 | (code >> 12));
          *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
          *out++ = static_cast<char>(0x80 | (code & 0x3f));
        }
        p += 6;
        continue;
      }
    }
    *out++ = *p++;
  }
  *out = '\0';
  return static_cast<size_t>(out - text);
}

void rmtheaderval(const char *headers, const char *name, char *out, size_t outsize) {
  if (outsize == 0) return;
  out[0] = '\0';
  if (headers == nullptr || name == nullptr || name[0] == '\0') return;
  const size_t nlen = std::strlen(name);
  for (const char *p = headers; *p != '\0'; ++p) {
    size_t k = 0;
    while (k < nlen && p[k] != '\0' &&
           std::tolower(static_cast<unsigned char>(p[k])) ==
               std::tolower(static_cast<unsigned char>(name[k]))) {
      ++k;
    }
    if (k != nlen) continue;
    // Nothing is skipped behind the name, so a colon or blank that is not part of name ends up at
    // the front of out.
    const char *v = p + nlen;
    size_t len = 0;
    while (v[len] != '\0' && v[len] != '\n') ++len;
    while (len > 0 && (v[len - 1] == '\r' || v[len - 1] == ' ' || v[len - 1] == '\t')) --len;
    // The trailing CR is already trimmed, so a CR found here lies inside the value. Returning
    // leaves out as the empty string set at the start.
    for (size_t i = 0; i < len; ++i) {
      const unsigned char c = static_cast<unsigned char>(v[i]);
      if (c < 0x20 && c != '\t') return;  // a value that could split a header is not taken
    }
    if (len >= outsize) len = outsize - 1;
    std::memcpy(out, v, len);
    out[len] = '\0';
    return;
  }
}

}  // namespace zelvon
