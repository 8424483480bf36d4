// JSON in the library: the flat tokenizer with its readers (job and batch descriptions, cloud
// launch responses, key lookups, tune parameter files), the growable text buffer and the chunked
// text stream, the JSON solution document and the loading of a JSON text file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

// ---- Tokenizer -------------------------------------------------------------------------------

enum jsontype : int32_t {
  JSON_UNDEFINED = 0,
  JSON_OBJECT = 1,
  JSON_ARRAY = 2,
  JSON_STRING = 4,     // span without the quotes
  JSON_PRIMITIVE = 8,  // number, true, false, null or another unquoted run
};

struct jsontok {
  int32_t type;
  int32_t start;
  int32_t end;     // one past the last character (a string: its closing quote)
  int32_t size;    // direct children; 1 for a key that received its value
  int32_t parent;  // -1 at the top level
};

struct jsonparser {
  uint32_t pos;
  uint32_t toknext;
  int32_t toksuper;
};

inline constexpr int JSON_FULL = -1;        // the token array is full
inline constexpr int JSON_INVALID = -2;     // an invalid character or structure
inline constexpr int JSON_INCOMPLETE = -3;  // the text ends before the JSON does

void jsoninit(jsonparser *parser);
// Scans the text; returns the number of tokens (with tokens NULL: the number the text needs),
// or one of the negative results above.
int jsonparse(jsonparser *parser, const char *text, size_t length, jsontok *tokens,
              unsigned count);
// jsonparse over a NUL-terminated text, negative results turned into 10005 with a message (set
// on env when given). 0 with *ntokens set on success.
int jsontokenize(ZLVenv *env, jsonparser *parser, const char *text, unsigned count,
                 jsontok *tokens, int *ntokens);
// Tokenizes text in two passes into a malloc'ed array of exactly the needed tokens (NULL for a
// text without tokens). 0, 10001 or 10005.
int jsontokenizeall(ZLVenv *env, const char *text, jsontok **tokensP, int *ntokens);

// The integer after the first string token equal to key (any depth); untouched when absent.
// 0, 10001 or 10005.
int jsonfindint(const char *text, const char *key, int *value);
// The string after the first string token equal to key whose next token is a string, copied into
// buffer (size bytes); 0 when copied or absent, 10006 when cut, 10001 or 10005.
int jsonfindstr(const char *text, const char *key, char *buffer, int size);

inline constexpr int JSON_TEXTLEN = 512;  // text fields of the REST records, NUL included

// A job or batch description.
struct restjobinfo {
  char id[JSON_TEXTLEN];
  int32_t status;
  int32_t errorcode;
  char errormsg[JSON_TEXTLEN];
  char jobid[JSON_TEXTLEN];
  char storeid[JSON_TEXTLEN];
  int32_t discarded;
};

// Fills info from a description; message (512 bytes) explains a failure. 0, 10001 or 10005.
int jsonparseobj(const char *text, restjobinfo *info, char *message);

inline constexpr int JSON_DNSNAMELEN = 513;
inline constexpr int JSON_ROUTERLEN = 10754;

// The launched machines of a cloud response.
struct restcloudinfo {
  int32_t machines;
  int32_t *workers;  // per machine
  char (*dnsname)[JSON_DNSNAMELEN];
  char router[JSON_ROUTERLEN];
};

// Fills info (its arrays malloc'ed) from a launch response; message explains a failure. 0,
// 10001 or 10028 (also for names too long for their fields).
int jsoncloudresp(const char *text, restcloudinfo *info, char *message);
void jsoncloudfree(restcloudinfo *info);

// Reader of tune parameter files: one object whose members name parameters, each an object
// with optional "min", "max", "weight" and equal-length arrays "values" and "valueweights".
struct jsontunereader {
  const char *text;
  jsontok *tokens;  // environment block
  int32_t count;
  int32_t pos;
};

inline constexpr int JSON_NAMELEN = 512;

int jsontuneopen(ZLVenv *env, jsontunereader **readerP, const char *text);
// Number of entries (0 for an empty text); 10005 when the text is not an object.
int jsontunecount(jsontunereader *reader, int *countP);
// Element counts of "values" and "valueweights" of the entry at the position, which does not
// move; 10005 for a malformed entry or a repeated array.
int jsontuneranges(ZLVenv *env, jsontunereader *reader, int *nvalues, int *nweights);
// Reads the entry at the position (min -1e100, max 1e100 and weight 0 when absent) and moves
// past it; values and weights hold n entries (weights may be NULL). 10005 on a malformed entry.
int jsontuneparam(jsontunereader *reader, char *name, double *minP, double *maxP,
                  double *weightP, int n, double *values, double *weights);
void jsontunefree(ZLVenv *env, jsontunereader **readerP);

// ---- Text buffer and stream ------------------------------------------------------------------

struct jsonsb {
  ZLVenv *env;
  uint64_t used;
  uint64_t room;
  char *cursor;
  uint64_t capacity;
  char *buffer;
};

inline constexpr uint64_t JSON_SBSTART = 16384;

int jsonsbnew(ZLVenv *env, jsonsb **out);
void jsonsbreset(jsonsb *sb);
int jsonsbprintf(jsonsb *sb, const char *format, ...) __attribute__((format(printf, 2, 3)));
int jsonsbputescaped(jsonsb *sb, const char *text);
void jsonsbfree(jsonsb **sbP);

struct jsonstream {
  ZLVenv *env;
  void *source;    // FILE (kind 0) or the model (kind 2)
  uint8_t kind;    // 0 file reader, 2 JSON solution
  uint8_t pipe;    // the fileopen kind of the input
  int32_t state;   // 0 created, 1 chunks remain, 2 done
  int32_t section;  // 0 SolutionInfo, 1 Vars, 2 Constrs, 3 QConstrs, 4 NLConstrs, -1 ended
  int32_t resume;  // next object of the section
  uint64_t chunk;  // a chunk ends once the text holds this many bytes (JSON_SBSTART)
  jsonsb *text;
};

int jsonstreamnew(ZLVenv *env, jsonstream **out);
// The next chunk (valid until the next call), NULL at the end.
int jsonstreamnext(jsonstream *stream, const char **chunk);
int jsonstreamclose(jsonstream **streamP);

// The next chunk of the JSON solution of the stream's model.
int jsonwritesol(jsonstream *stream, const char **chunk);
int jsonwritesolfile(ZLVmodel *model, const char *path, int *opened);
// The whole document, or the whole text of a file, in one malloc block.
int jsongetsol(ZLVmodel *model, char **textP);
int jsonreadfile(ZLVenv *env, const char *path, char **textP);

}  // namespace zelvon
