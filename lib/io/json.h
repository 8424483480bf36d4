// A JSON tokenizer and the reader of tuning parameter ranges. The tokenizer turns a terminated
// text into a flat array of tokens in document order; every token records its type, the span
// of its text and the number of its direct children (members of an object, elements of an
// array, 1 for an object key).
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

enum jsontype : int32_t {
  JSON_OBJECT = 1,
  JSON_ARRAY = 2,
  JSON_STRING = 3,     // span without the quotes
  JSON_PRIMITIVE = 4,  // number, true, false, null
};

struct jsontoken {
  int32_t type;
  int32_t start;
  int32_t end;  // one past the last character
  int32_t size;
};

struct jsonreader {
  const char *text;
  jsontoken *tokens;
  int32_t count;
  int32_t capacity;
  int32_t pos;  // next token to read
};

inline constexpr int JSON_NAMELEN = 513;  // name buffers of jsontunemember

// Tokenizes text into a new reader: 10001 without memory, 10005 for a malformed text (with a
// message naming the position).
int jsonreaderopen(ZLVenv *env, jsonreader **readerP, const char *text);
void jsonreaderfree(ZLVenv *env, jsonreader **readerP);

// Reads the next token, which must be an object, and gives its member count (0 for an empty
// text); 10005 otherwise.
int jsonobjectsize(jsonreader *reader, int *countP);

// Looks ahead in the current member (a name followed by an object) for the keys "values" and
// "valueweights" and gives their element counts (0 when absent); a key that occurs twice, or a
// malformed member, gives 10005 "Error reading JSON format for parameter '%s'".
int jsontuneranges(ZLVenv *env, jsonreader *reader, int *valuescountP, int *weightscountP);

// Reads the current member: its name (into namebuffer of JSON_NAMELEN bytes), "min", "max",
// "weight" and the arrays "values" and "valueweights" (count elements each; valueweights may be
// NULL when the key is absent). Keys that are absent leave their outputs alone. 10005 on a
// malformed member.
int jsontunemember(jsonreader *reader, char *namebuffer, double *minP, double *maxP,
                   double *weightP, int count, double *values, double *valueweights);

}  // namespace zelvon
