// The token-line reader of attribute, hint, priority and start files, and the collectors that
// turn the lines of one section into name and value lists for the by-name attribute setters.
// Collecting and applying are separate steps, so a reader can check a whole file before it
// changes the model.
#pragma once

#include <cstdint>
#include <cstdio>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

inline constexpr int AUX_LONGLINE = 20750;  // a line this long (newline included) is refused
inline constexpr int AUX_MAXTOKENS = 256;
inline constexpr int64_t AUX_MAXRECORDS = 1999999999;

struct auxtokline {
  char line[AUX_LONGLINE + 1];
  char *tok[AUX_MAXTOKENS];
  int32_t ntok;  // 0: consumed (the next read fetches a line); -1: end of file
  int32_t len;
  int32_t scan;  // where tokenizing stops or resumes
  uint64_t lineno;
};

// A growing list of NUL-terminated texts (an environment block).
struct auxtextlist {
  char *buf = nullptr;
  int64_t used = 0;
  int64_t cap = 0;
};

// The fields of one section's lines: up to three lists of count texts.
struct auxrecords {
  int64_t count = 0;
  auxtextlist field[3];
};

void auxrecordsfree(ZLVenv *env, auxrecords *records);

// Reads the next line and tokenizes it (limit 0: all tokens). 0 or 10012 with a message on the
// environment (a line of AUX_LONGLINE characters or more, a NUL byte, more than 256 tokens).
int auxreadtokline(ZLVenv *env, auxtokline *reader, FILE *file, int limit);
// Tokenizes the reader's line from its scan position; with a limit the last token runs to the
// end of the line. Resuming after a limited scan re-tokenizes the last token. 0 or 10012.
int auxtokenize(ZLVenv *env, auxtokline *reader, int limit);
// Fetches lines until one with tokens (or end of file, ntok -1). 0 or 10012.
int auxnexttokens(ZLVenv *env, auxtokline *reader, FILE *file, int limit);

// Sets "Expected format '%s', found ..." for the reader's current line; returns code.
int auxformaterror(ZLVenv *env, int code, const auxtokline *reader, const char *format);
// Sets the two-billion message of an object kind; returns 10025.
int auxcounterror(ZLVmodel *model, const char *attr, int32_t kind);

// Collects lines of exactly tokens tokens (limit as for auxreadtokline) into records, until end
// of file or, with stopatsection, a line whose first token is SECTION (left unconsumed).
// 0, 10001, 10012 or 10025; nothing of a failed collection is kept.
int auxreadrecords(ZLVmodel *model, FILE *file, auxtokline *reader, const char *attr,
                   int32_t kind, const char *format, int tokens, int limit, bool stopatsection,
                   auxrecords *records);

// Checks the quoted second fields of a collected tag section and replaces each by its text:
// the quote runs to the next quote not escaped (escapes are read in pairs, so a tag that ends
// in a backslash reads back), escapes undone. 0 or 10012 "Expected format '%s', found '%s %s'".
int auxtagtexts(ZLVenv *env, auxrecords *records, const char *format);
// For index kinds (SOS, general, nonlinear constraints): every name must be a decimal index;
// 0 or 10003.
int auxcheckindexes(ZLVenv *env, const auxrecords *records, int32_t kind);

// Hands collected records to the by-name setters of an integer, double or string attribute.
int auxapplyint(ZLVmodel *model, const char *attr, int32_t kind, auxrecords *records);
int auxapplydbl(ZLVmodel *model, const char *attr, int32_t kind, auxrecords *records);
int auxapplystr(ZLVmodel *model, const char *attr, int32_t kind, auxrecords *records);
// Hints: values to VarHintVal, then the third fields to VarHintPri, by the same names.
int auxapplyhints(ZLVmodel *model, auxrecords *records);

// Collect and apply in one step (used where nothing else must be checked first).
int auxreadattrdbl(ZLVmodel *model, FILE *file, auxtokline *reader, const char *attr,
                   int32_t kind, const char *format, bool stopatsection);
int auxreadattrint(ZLVmodel *model, FILE *file, auxtokline *reader, const char *attr,
                   int32_t kind, const char *format, bool stopatsection);
int auxreadattrhints(ZLVmodel *model, FILE *file, auxtokline *reader, bool stopatsection);

}  // namespace zelvon
