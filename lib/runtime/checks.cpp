// Handle checks, name normalisation and the small string, locale and sleep utilities.
#include "runtime/checks.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Bounds the characters read, dropped underscores included, so canonname writes at most 512
// characters and a NUL into its 513-byte buffer.
inline constexpr int CANON_MAXREAD = 512;

// Changes only A to Z, so comparisons do not depend on the current locale as tolower would.
char asciilower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char asciiupper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isblankchar(char c) { return c == ' ' || c == '\t'; }

// The atomic read allows another thread to change the flag meanwhile. Relaxed order means that the
// value says nothing about other data that thread has written.
int32_t readflag(int32_t &word) {
  return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed);
}

}  // namespace

// Checks the magic word of the record first and then that of its master, so a record whose master
// is no longer valid is refused as well.
int envcheck(ZLVenv *env) {
  if (env == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if (env->magic != ENV_MAGIC) return ZLV_ERROR_INVALID_ARGUMENT;
  // A record without a master link stands for itself.
  ZLVenv *master = env->master != nullptr ? env->master : env;
  if (master->magic != ENV_MAGIC) {
    if (env->par[P_OutputFlag].i > 0) {
      std::printf("Warning: invalid Zelvon environment. Was it freed too early?\n");
      std::fflush(stdout);
    }
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

// With started set, a busy model is refused unless it is inside a callback, and the environment
// must have reached state 2. With started 0 only the handles themselves are checked.
int modelcheck(ZLVmodel *model, int started) {
  if (model == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if (model->magic != MODEL_MAGIC) return ZLV_ERROR_INVALID_ARGUMENT;
  if (started && readflag(model->busy) && !readflag(model->incallback)) {
    return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  }
  ZLVenv *env = model->env;
  if (env == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if (started && env->state < 2) return ZLV_ERROR_NO_LICENSE;
  return envcheck(env);
}

// An unset variable and any other text, such as "yes" or "01", give 0.
int envvarbool(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr) return 0;
  size_t len = std::strlen(value);
  if (len == 1) return value[0] == '1';
  if (len == 4) {
    for (size_t i = 0; i < 4; ++i) {
      if (asciilower(value[i]) != "true"[i]) return 0;
    }
    return 1;
  }
  return 0;
}

// Keeps leading underscores, drops later ones and raises the rest to upper case: "_Time_Limit"
// becomes "_TIMELIMIT". A NULL name gives the empty string.
int canonname(const char *name, char *out) {
  int len = 0;
  if (name == nullptr) {
    out[0] = '\0';
    return 0;
  }
  int i = 0;
  while (i < CANON_MAXREAD && name[i] == '_') out[len++] = name[i++];
  for (; i < CANON_MAXREAD && name[i] != '\0'; ++i) {
    if (name[i] == '_') continue;
    out[len++] = asciiupper(name[i]);
  }
  out[len] = '\0';
  return len;
}

// For "a, ,b" the result is "a", NULL, "b" with a count of 3; an empty text gives one NULL piece.
// If a copy fails, the array and the pieces made so far stay with the caller, who must free them
// in that case too.
int splitcommalist(ZLVenv *env, const char *text, int *countP, char ***arrayP) {
  *countP = 0;
  *arrayP = nullptr;
  if (text == nullptr) return 0;
  int pieces = 1;
  for (const char *p = text; *p != '\0'; ++p) pieces += (*p == ',');
  // Without an environment these blocks come from the C library.
  char **array = static_cast<char **>(envcalloc(env, pieces, sizeof(char *)));
  if (array == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *arrayP = array;
  const char *start = text;
  for (int k = 0; k < pieces; ++k) {
    const char *end = std::strchr(start, ',');
    if (end == nullptr) end = start + std::strlen(start);
    // Taken before the trimming, which moves end back and would lose the position of the comma.
    const char *next = *end == ',' ? end + 1 : end;
    while (start < end && isblankchar(*start)) ++start;
    while (end > start && isblankchar(end[-1])) --end;
    size_t len = static_cast<size_t>(end - start);
    if (len > 0) {
      char *copy = static_cast<char *>(envmalloc(env, len + 1));
      if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      std::memcpy(copy, start, len);
      copy[len] = '\0';
      array[k] = copy;
    }
    *countP = k + 1;
    start = next;
  }
  return 0;
}

// Reads the layout that rmtjoinstrs writes. The entries point into buffer, which must outlive
// them, and an empty string comes back as NULL.
void strlistunpack(int n, char *buffer, char **array) {
  char *p = buffer;
  for (int i = 0; i < n; ++i) {
    size_t len = std::strlen(p);
    array[i] = len > 0 ? p : nullptr;
    p += len + 1;
  }
}

// The old string is freed first, so text must not point into it. When memory runs out the field is
// left NULL and the old value is gone.
int envstrset(ZLVenv *env, char **field, const char *text) {
  if (*field != nullptr) envfree(env, *field);
  *field = nullptr;
  if (text == nullptr || text[0] == '\0') return 0;
  size_t len = std::strlen(text);
  char *copy = static_cast<char *>(envmalloc(env, len + 1));
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, text, len + 1);
  *field = copy;
  return 0;
}

int strsum(const char *text, int factor) {
  // Unsigned arithmetic gives the wrapping int result without overflow.
  unsigned sum = 0;
  // Going through signed char gives bytes above 127 the same negative value on platforms where
  // plain char is unsigned.
  for (const char *p = text; *p != '\0'; ++p)
    sum += static_cast<unsigned>(static_cast<signed char>(*p));
  return static_cast<int>(static_cast<unsigned>(factor) * sum);
}

// Gives a slot from 0 to m - 1; m must be positive. For "ab" and m = 100, h goes 37, 11 * 37 + 97
// = 504, 11 * 504 + 99 = 5643, so the slot is 43. Tables read by strtablookup must be built with
// this same function and m.
int strhash(const char *text, int m) {
  uint64_t h = 37;
  for (int i = 0; text[i] != '\0'; ++i) {
    int c = static_cast<signed char>(text[i]);
    h = 11 * h + static_cast<uint32_t>(c + i);
  }
  return static_cast<int>(h % static_cast<uint64_t>(m));
}

// A head of 0 or more is the only name in its slot, and -1 marks an empty slot. Anything lower is
// a negated offset into overflow, where a count precedes the candidates: head -5 with overflow[5]
// = 2 tries overflow[6] and overflow[7].
int strtablookup(const char *name, char **names, const int *heads, const int *overflow, int m) {
  int head = heads[strhash(name, m)];
  if (head >= 0) return std::strcmp(names[head], name) == 0 ? head : -1;
  if (head == -1) return -1;
  int run = -head;
  int len = overflow[run];
  for (int t = 1; t <= len; ++t) {
    int cand = overflow[run + t];
    if (std::strcmp(names[cand], name) == 0) return cand;
  }
  return -1;
}

// Switches only the calling thread, so clocalepop must run on that same thread. Where no switch is
// needed both fields stay NULL and the pop does nothing.
int clocalepushenv(ZLVenv *env, savedlocale *saved) {
  saved->previous = nullptr;
  saved->created = nullptr;
  if (env != nullptr && (env->par[P_ZELV_PAR_KEEPLOCALE].i != 0 || env->clocale != 0)) return 0;
  const char *current = std::setlocale(LC_ALL, nullptr);
  if (current != nullptr && std::strcmp(current, "C") == 0) return 0;
  locale_t clocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (clocale == static_cast<locale_t>(0)) return ZLV_ERROR_OUT_OF_MEMORY;
  locale_t previous = uselocale(clocale);
  if (previous == static_cast<locale_t>(0)) {
    freelocale(clocale);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  saved->previous = previous;
  saved->created = clocale;
  return 0;
}

// The previous locale is put back before the created one is freed, because a locale in use must
// not be freed. Clearing the fields makes a second call harmless.
void clocalepop(savedlocale *saved) {
  if (saved->previous != nullptr) uselocale(saved->previous);
  if (saved->created != nullptr) freelocale(saved->created);
  saved->previous = nullptr;
  saved->created = nullptr;
}

void sleepusec(double usec) {
  // Written as a negation so that NaN returns here as well.
  if (!(usec > 0)) return;
  double seconds = std::floor(usec * 1e-6);
  double nanos = (usec - seconds * 1e6) * 1000.0;
  timespec want;
  want.tv_sec = static_cast<time_t>(seconds);
  // nanosleep accepts only 0 to 999999999 nanoseconds, and rounding can leave that range. 1500000
  // microseconds become 1 second and 500000000 nanoseconds.
  want.tv_nsec = nanos >= 999999999.0 ? 999999999L : static_cast<long>(nanos);
  if (want.tv_nsec < 0) want.tv_nsec = 0;
  timespec left;
  // A signal interrupts the sleep; the rest is slept after it.
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

}  // namespace zelvon

extern "C" ZLV_EXPORT int ZLVcheckmodel(ZLVmodel *model) {
  int error = zelvon::modelcheck(model, 1);
  if (error == 0) zelvon::errorclear(model->env);
  return error;
}

extern "C" ZLV_EXPORT int ZLVissamestring(const char *a, const char *b, int n) {
  if (n <= 0) return 1;
  // A missing text equals only another missing text.
  if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    // If b is the shorter text, its NUL differs from a[i] in the test below, so neither text is
    // read past its end.
    if (a[i] == '\0') return b[i] == '\0';
    if (zelvon::asciilower(a[i]) != zelvon::asciilower(b[i])) return 0;
  }
  return 1;
}

// With pieces NULL the text is only counted and left unchanged, so a caller can size the array
// first. Otherwise the commas are overwritten and the pieces point into text, untrimmed: "a,,b"
// gives "a", "" and "b".
extern "C" ZLV_EXPORT void ZLVparsecsv(char *text, char **pieces, int *count) {
  int n = 0;
  if (text != nullptr && text[0] != '\0') {
    n = 1;
    if (pieces != nullptr) pieces[0] = text;
    for (char *p = text; *p != '\0'; ++p) {
      if (*p != ',') continue;
      if (pieces != nullptr) {
        *p = '\0';
        pieces[n] = p + 1;
      }
      ++n;
    }
  }
  if (count != nullptr) *count = n;
}
