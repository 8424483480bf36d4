// Recursive-descent JSON tokenizer and the tuning-range member reader.
#include "io/json.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

inline constexpr int JSON_MAXDEPTH = 256;
inline constexpr int32_t JSON_MAXTOKENS = 1 << 30;
inline constexpr int32_t JSON_FIRSTCAPACITY = 64;

struct jsonparser {
  ZLVenv *env;
  jsonreader *reader;
  const char *text;
  int32_t at;
  int rc;
};

bool isjsonspace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipspace(jsonparser &p) {
  while (isjsonspace(p.text[p.at])) ++p.at;
}

int fail(jsonparser &p) {
  if (p.rc == 0) {
    p.rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
    seterror(p.env, p.rc, 0, "Invalid JSON text at position %d", p.at);
  }
  return -1;
}

// Appends a token; returns its index or -1.
int32_t addtoken(jsonparser &p, int32_t type, int32_t start) {
  jsonreader *r = p.reader;
  if (r->count == r->capacity) {
    if (r->capacity >= JSON_MAXTOKENS) {
      p.rc = ZLV_ERROR_OUT_OF_MEMORY;
      return -1;
    }
    int32_t capacity = r->capacity == 0 ? JSON_FIRSTCAPACITY : 2 * r->capacity;
    auto *tokens = static_cast<jsontoken *>(
        envrealloc(p.env, r->tokens, sizeof(jsontoken) * static_cast<size_t>(capacity)));
    if (tokens == nullptr) {
      p.rc = ZLV_ERROR_OUT_OF_MEMORY;
      return -1;
    }
    r->tokens = tokens;
    r->capacity = capacity;
  }
  r->tokens[r->count] = jsontoken{type, start, start, 0};
  return r->count++;
}

int32_t parsevalue(jsonparser &p, int depth);

int32_t parsestring(jsonparser &p) {
  int32_t start = ++p.at;  // past the opening quote
  for (;;) {
    char c = p.text[p.at];
    if (c == '\0' || c == '\n') return fail(p);
    if (c == '"') break;
    if (c == '\\') {
      char e = p.text[p.at + 1];
      if (e == 'u') {
        for (int k = 2; k < 6; ++k) {
          char h = p.text[p.at + k];
          bool hex = (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
          if (!hex) return fail(p);
        }
        p.at += 6;
        continue;
      }
      if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') return fail(p);
      p.at += 2;
      continue;
    }
    ++p.at;
  }
  int32_t t = addtoken(p, JSON_STRING, start);
  if (t < 0) return -1;
  p.reader->tokens[t].end = p.at;
  ++p.at;  // closing quote
  return t;
}

int32_t parseprimitive(jsonparser &p) {
  int32_t start = p.at;
  const char *s = p.text + start;
  for (const char *word : {"true", "false", "null"}) {
    size_t n = std::strlen(word);
    if (std::strncmp(s, word, n) == 0) {
      p.at += static_cast<int32_t>(n);
      int32_t t = addtoken(p, JSON_PRIMITIVE, start);
      if (t >= 0) p.reader->tokens[t].end = p.at;
      return t;
    }
  }
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  int32_t at = p.at;
  auto digit = [&](int32_t i) { return p.text[i] >= '0' && p.text[i] <= '9'; };
  if (p.text[at] == '-') ++at;
  if (p.text[at] == '0') {
    ++at;
  } else if (digit(at)) {
    while (digit(at)) ++at;
  } else {
    return fail(p);
  }
  if (p.text[at] == '.') {
    ++at;
    if (!digit(at)) return fail(p);
    while (digit(at)) ++at;
  }
  if (p.text[at] == 'e' || p.text[at] == 'E') {
    ++at;
    if (p.text[at] == '+' || p.text[at] == '-') ++at;
    if (!digit(at)) return fail(p);
    while (digit(at)) ++at;
  }
  p.at = at;
  int32_t t = addtoken(p, JSON_PRIMITIVE, start);
  if (t >= 0) p.reader->tokens[t].end = p.at;
  return t;
}

// Objects and arrays: children follow their parent in the token array.
int32_t parsecontainer(jsonparser &p, int depth, bool object) {
  if (depth >= JSON_MAXDEPTH) return fail(p);
  int32_t t = addtoken(p, object ? JSON_OBJECT : JSON_ARRAY, p.at);
  if (t < 0) return -1;
  const char close = object ? '}' : ']';
  ++p.at;
  skipspace(p);
  int32_t size = 0;
  if (p.text[p.at] == close) {
    ++p.at;
  } else {
    for (;;) {
      skipspace(p);
      if (object) {
        if (p.text[p.at] != '"') return fail(p);
        int32_t key = parsestring(p);
        if (key < 0) return -1;
        skipspace(p);
        if (p.text[p.at] != ':') return fail(p);
        ++p.at;
        if (parsevalue(p, depth + 1) < 0) return -1;
        p.reader->tokens[key].size = 1;
      } else if (parsevalue(p, depth + 1) < 0) {
        return -1;
      }
      ++size;
      skipspace(p);
      if (p.text[p.at] == ',') {
        ++p.at;
        continue;
      }
      if (p.text[p.at] != close) return fail(p);
      ++p.at;
      break;
    }
  }
  p.reader->tokens[t].size = size;
  p.reader->tokens[t].end = p.at;
  return t;
}

int32_t parsevalue(jsonparser &p, int depth) {
  skipspace(p);
  char c = p.text[p.at];
  if (c == '{') return parsecontainer(p, depth, true);
  if (c == '[') return parsecontainer(p, depth, false);
  if (c == '"') return parsestring(p);
  return parseprimitive(p);
}

// Index of the token after the subtree rooted at i.
int32_t skiptoken(const jsonreader *r, int32_t i) {
  int32_t children = r->tokens[i].size;
  ++i;
  for (int32_t k = 0; k < children && i < r->count; ++k) i = skiptoken(r, i);
  return i;
}

bool tokenis(const jsonreader *r, int32_t i, const char *word) {
  const jsontoken &t = r->tokens[i];
  size_t n = std::strlen(word);
  return t.type == JSON_STRING && static_cast<size_t>(t.end - t.start) == n &&
         std::strncmp(r->text + t.start, word, n) == 0;
}

// Reads a number token; false when it is not one.
bool tokennumber(const jsonreader *r, int32_t i, double *value) {
  if (i >= r->count) return false;
  const jsontoken &t = r->tokens[i];
  if (t.type != JSON_PRIMITIVE) return false;
  char c = r->text[t.start];
  if (c != '-' && (c < '0' || c > '9')) return false;
  char *end = nullptr;
  *value = std::strtod(r->text + t.start, &end);
  return end == r->text + t.end;
}

bool readnumbers(const jsonreader *r, int32_t i, int count, double *out) {
  if (i >= r->count || r->tokens[i].type != JSON_ARRAY || r->tokens[i].size != count) return false;
  for (int k = 0; k < count; ++k) {
    double value = 0.0;
    if (!tokennumber(r, i + 1 + k, &value)) return false;
    if (out != nullptr) out[k] = value;
  }
  return true;
}

// The member at the reader's position: a key token followed by an object token.
bool memberat(const jsonreader *r, int32_t *keyP, int32_t *objectP) {
  int32_t key = r->pos;
  if (key + 1 >= r->count || r->tokens[key].type != JSON_STRING) return false;
  if (r->tokens[key + 1].type != JSON_OBJECT) return false;
  *keyP = key;
  *objectP = key + 1;
  return true;
}

}  // namespace

int jsonreaderopen(ZLVenv *env, jsonreader **readerP, const char *text) {
  *readerP = nullptr;
  if (text == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  auto *reader = static_cast<jsonreader *>(envcalloc(env, 1, sizeof(jsonreader)));
  if (reader == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  reader->text = text;
  jsonparser p{env, reader, text, 0, 0};
  skipspace(p);
  if (text[p.at] != '\0') {
    if (parsevalue(p, 0) >= 0) {
      skipspace(p);
      if (text[p.at] != '\0') fail(p);
    }
  }
  if (p.rc != 0) {
    jsonreaderfree(env, &reader);
    return p.rc;
  }
  *readerP = reader;
  return 0;
}

void jsonreaderfree(ZLVenv *env, jsonreader **readerP) {
  if (readerP == nullptr || *readerP == nullptr) return;
  envfree(env, (*readerP)->tokens);
  envfree(env, *readerP);
  *readerP = nullptr;
}

int jsonobjectsize(jsonreader *reader, int *countP) {
  *countP = 0;
  if (reader->count == 0) return 0;
  if (reader->pos >= reader->count || reader->tokens[reader->pos].type != JSON_OBJECT) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  *countP = reader->tokens[reader->pos].size;
  ++reader->pos;
  return 0;
}

int jsontuneranges(ZLVenv *env, jsonreader *reader, int *valuescountP, int *weightscountP) {
  *valuescountP = 0;
  *weightscountP = 0;
  int32_t key = 0, object = 0;
  auto malformed = [&](int32_t keytoken) {
    const jsontoken &t = reader->tokens[keytoken];
    seterror(env, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "Error reading JSON format for parameter '%.*s'",
             t.end - t.start, reader->text + t.start);
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  };
  if (!memberat(reader, &key, &object)) {
    if (reader->pos < reader->count && reader->tokens[reader->pos].type == JSON_STRING) {
      return malformed(reader->pos);
    }
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  bool seenvalues = false, seenweights = false;
  int32_t i = object + 1;
  for (int32_t m = 0; m < reader->tokens[object].size; ++m) {
    int32_t value = i + 1;
    bool isvalues = tokenis(reader, i, "values");
    bool isweights = tokenis(reader, i, "valueweights");
    if (isvalues || isweights) {
      bool &seen = isvalues ? seenvalues : seenweights;
      if (seen || reader->tokens[value].type != JSON_ARRAY) return malformed(key);
      seen = true;
      (isvalues ? *valuescountP : *weightscountP) = reader->tokens[value].size;
    }
    i = skiptoken(reader, value);
  }
  return 0;
}

int jsontunemember(jsonreader *reader, char *namebuffer, double *minP, double *maxP,
                   double *weightP, int count, double *values, double *valueweights) {
  int32_t key = 0, object = 0;
  if (!memberat(reader, &key, &object)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const jsontoken &name = reader->tokens[key];
  int32_t namelen = name.end - name.start;
  if (namelen >= JSON_NAMELEN) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  std::memcpy(namebuffer, reader->text + name.start, static_cast<size_t>(namelen));
  namebuffer[namelen] = '\0';

  int32_t i = object + 1;
  for (int32_t m = 0; m < reader->tokens[object].size; ++m) {
    int32_t value = i + 1;
    bool ok = true;
    if (tokenis(reader, i, "min")) {
      ok = tokennumber(reader, value, minP);
    } else if (tokenis(reader, i, "max")) {
      ok = tokennumber(reader, value, maxP);
    } else if (tokenis(reader, i, "weight")) {
      ok = tokennumber(reader, value, weightP);
    } else if (tokenis(reader, i, "values")) {
      ok = readnumbers(reader, value, count, values);
    } else if (tokenis(reader, i, "valueweights")) {
      ok = valueweights != nullptr && readnumbers(reader, value, count, valueweights);
    } else {
      ok = false;
    }
    if (!ok) return ZLV_ERROR_DATA_NOT_AVAILABLE;
    i = skiptoken(reader, value);
  }
  reader->pos = i;
  return 0;
}

}  // namespace zelvon
