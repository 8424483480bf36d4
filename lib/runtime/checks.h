// Handle checks, name normalisation and the small string, locale and sleep utilities shared by
// the whole library.
#pragma once

#include <clocale>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

// Handle checks: 0 or an interface error code. They never write the error buffer.
int envcheck(ZLVenv *env);
int modelcheck(ZLVmodel *model, int started);

// 1 when the environment variable holds "1" or "true" (any case).
int envvarbool(const char *name);

// Canonical lookup form of a parameter or attribute name; out must hold 513 bytes.
int canonname(const char *name, char *out);

// Splits text at commas into trimmed copies (empty pieces give NULL).
int splitcommalist(ZLVenv *env, const char *text, int *countP, char ***arrayP);
// Points array[i] at the i-th of n NUL-terminated strings stored back to back in buffer.
void strlistunpack(int n, char *buffer, char **array);
// Replaces the string at *field by a copy of text (NULL for a NULL or empty text).
int envstrset(ZLVenv *env, char **field, const char *text);

int strsum(const char *text, int factor);
int strhash(const char *text, int m);
int strtablookup(const char *name, char **names, const int *heads, const int *overflow, int m);

// The thread locale saved while the library runs in the "C" locale.
struct savedlocale {
  locale_t previous;
  locale_t created;
};

int clocalepushenv(ZLVenv *env, savedlocale *saved);
void clocalepop(savedlocale *saved);

void sleepusec(double usec);

}  // namespace zelvon
