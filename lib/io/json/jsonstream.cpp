// The growable text buffer, the chunked text stream, whole-text collection, and ZLVloadjson.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "io/core/compress.h"
#include "io/json/json.h"
#include "remote/wire/wire.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

// Holds JSON text in a buffer that grows by doubling and moves it in chunks. A jsonstream pairs
// such a buffer with a source: an open file to read (kind 0) or a model whose solution is written
// (kind 2). jsonstreamnext refills the same buffer while state is 1, and the producer sets state 2
// with the last chunk. collect copies the chunks, joins them into one malloc block and closes the
// stream; ZLVloadjson and jsongetsol both end there.
int jsonsbnew(ZLVenv *env, jsonsb **out) {
  if (env == nullptr || out == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  auto *sb = static_cast<jsonsb *>(envcalloc(env, 1, sizeof(jsonsb)));
  if (sb == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  sb->buffer = static_cast<char *>(envmalloc(env, JSON_SBSTART));
  if (sb->buffer == nullptr) {
    envfree(env, sb);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  sb->env = env;
  sb->capacity = JSON_SBSTART;
  jsonsbreset(sb);
  *out = sb;
  return 0;
}

// Keeps the memory and drops the text. It sets up the rule the other functions keep: used + room +
// 1 equals capacity, the 1 being the terminating NUL.
void jsonsbreset(jsonsb *sb) {
  sb->used = 0;
  sb->cursor = sb->buffer;
  sb->room = sb->capacity - 1;
  sb->buffer[0] = '\0';
  sb->buffer[sb->capacity - 1] = '\0';
}

// Formats straight into the free space and tries again after growing. With capacity 100 and used
// 90 the room is 9; a text of 25 does not fit, capacity becomes 200, room 109, and the second try
// succeeds.
int jsonsbprintf(jsonsb *sb, const char *format, ...) {
  for (;;) {
    va_list args;
    // Started anew for each try, because vsnprintf uses up the argument list.
    va_start(args, format);
    const int n = std::vsnprintf(sb->cursor, sb->room + 1, format, args);
    va_end(args);
    if (n < 0) return ZLV_ERROR_INVALID_ARGUMENT;
    if (static_cast<uint64_t>(n) < sb->room + 1 && static_cast<uint64_t>(n) <= sb->room) {
      sb->used += static_cast<uint64_t>(n);
      sb->cursor += n;
      sb->room -= static_cast<uint64_t>(n);
      return 0;
    }
    const uint64_t capacity = sb->capacity * 2;
    auto *grown = static_cast<char *>(envrealloc(sb->env, sb->buffer, capacity));
    if (grown == nullptr) {
      // The failed try left a cut text behind the old end. Ending the buffer at used removes it,
      // and the old block stays valid and owned.
      sb->buffer[sb->used] = '\0';
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    sb->buffer = grown;
    sb->capacity = capacity;
    // The block may have moved, so the cursor is rebuilt from the offset.
    sb->cursor = sb->buffer + sb->used;
    sb->room = sb->capacity - sb->used - 1;
    sb->buffer[sb->capacity - 1] = '\0';
  }
}

// Measures first, then escapes into a temporary block of exactly that length plus the NUL.
int jsonsbputescaped(jsonsb *sb, const char *text) {
  const size_t len = jsonescapedlen(text);
  auto *escaped = static_cast<char *>(envmalloc(sb->env, len + 1));
  if (escaped == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  jsonescape(text, escaped);
  const int rc = jsonsbprintf(sb, "%s", escaped);
  envfree(sb->env, escaped);
  return rc;
}

void jsonsbfree(jsonsb **sbP) {
  if (sbP == nullptr || *sbP == nullptr) return;
  jsonsb *sb = *sbP;
  envfree(sb->env, sb->buffer);
  envfree(sb->env, sb);
  *sbP = nullptr;
}

// The zeroed block has no source and state 0. The caller must set kind, source and state 1 before
// jsonstreamnext delivers text.
int jsonstreamnew(ZLVenv *env, jsonstream **out) {
  if (env == nullptr || out == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  auto *s = static_cast<jsonstream *>(envcalloc(env, 1, sizeof(jsonstream)));
  if (s == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int rc = jsonsbnew(env, &s->text);
  if (rc != 0) {
    envfree(env, s);
    return rc;
  }
  s->env = env;
  s->chunk = JSON_SBSTART;
  *out = s;
  return 0;
}

namespace {

// Printable ASCII and the whitespace bytes 9 to 13 pass. Bytes from 127 up do not, so a UTF-8
// letter outside ASCII is refused at its first byte.
bool allowedbyte(unsigned char c) {
  return (c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int readchunk(jsonstream *s, const char **chunk) {
  jsonsb *sb = s->text;
  auto *file = static_cast<FILE *>(s->source);
  jsonsbreset(sb);
  // One byte is held back for the NUL.
  const size_t want = sb->capacity - 1;
  const size_t got = std::fread(sb->buffer, 1, want, file);
  sb->buffer[got] = '\0';
  // cursor and room keep their reset values, so this buffer must be reset before text is appended
  // with jsonsbprintf.
  sb->used = got;
  if (std::ferror(file) != 0) {
    seterror(s->env, ZLV_ERROR_FILE_READ, 0, "Error while reading file");
    return ZLV_ERROR_FILE_READ;
  }
  // Every byte is checked, a NUL included: a NUL would silently cut the text.
  for (size_t k = 0; k < got; ++k) {
    const unsigned char c = static_cast<unsigned char>(sb->buffer[k]);
    if (!allowedbyte(c)) {
      seterror(s->env, ZLV_ERROR_INVALID_ARGUMENT, 0, "File contain invalid character `U+%04x`",
               static_cast<unsigned>(c));
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  // A short read counts as the end just when feof agrees. If the file length is an exact multiple
  // of want, the last full chunk leaves state at 1 and the next call returns an empty chunk.
  if (got < want) {
    if (std::feof(file) == 0) {
      seterror(s->env, ZLV_ERROR_FILE_READ, 0, "Error while reading file");
      return ZLV_ERROR_FILE_READ;
    }
    s->state = 2;
  }
  *chunk = sb->buffer;
  return 0;
}

// Takes every chunk of the stream and joins them into one malloc block; the stream is closed.
int collect(jsonstream **streamP, char **textP) {
  jsonstream *s = *streamP;
  ZLVenv *env = s->env;
  char **copies = nullptr;
  size_t *lengths = nullptr;
  size_t count = 0;
  size_t cap = 0;
  size_t total = 0;
  int rc = 0;
  for (;;) {
    const char *chunk = nullptr;
    rc = jsonstreamnext(s, &chunk);
    if (rc != 0 || chunk == nullptr) break;
    // The length is taken from used, which saves a scan of the chunk.
    const size_t len = s->text->used;
    // An empty chunk ends the loop like a null one.
    if (len == 0) break;
    if (count == cap) {
      // Grows from 0 to 16, 48, 112.
      const size_t ncap = 2 * cap + 16;
      auto *c2 = static_cast<char **>(envrealloc(env, copies, ncap * sizeof(char *)));
      // Stored at once: after a successful realloc the old pointer is dead, even if the second
      // realloc fails, and the cleanup frees whatever is stored here.
      if (c2 != nullptr) copies = c2;
      auto *l2 = static_cast<size_t *>(envrealloc(env, lengths, ncap * sizeof(size_t)));
      if (l2 != nullptr) lengths = l2;
      if (c2 == nullptr || l2 == nullptr) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
        break;
      }
      cap = ncap;
    }
    // A copy is needed because the next call overwrites the stream's buffer.
    copies[count] = static_cast<char *>(envmalloc(env, len));
    if (copies[count] == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    std::memcpy(copies[count], chunk, len);
    lengths[count++] = len;
    total += len;
  }
  char *text = nullptr;
  if (rc == 0) {
    // Plain malloc, since the block leaves the library through the API functions. An empty stream
    // still gives an empty string, not null.
    text = static_cast<char *>(std::malloc(total + 1));
    if (text == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (text != nullptr) {
    size_t pos = 0;
    for (size_t k = 0; k < count; ++k) {
      std::memcpy(text + pos, copies[k], lengths[k]);
      pos += lengths[k];
    }
    text[pos] = '\0';
  }
  for (size_t k = 0; k < count; ++k) envfree(env, copies[k]);
  envfree(env, copies);
  envfree(env, lengths);
  // The stream is closed after a failure too, but a close error does not replace an earlier one.
  const int closed = jsonstreamclose(streamP);
  if (rc == 0 && closed != 0) rc = closed;
  if (rc != 0) {
    std::free(text);
    if (*streamP != nullptr) {
      // A stream whose file would not close is released all the same.
      (*streamP)->kind = 2;
      jsonstreamclose(streamP);
    }
    return rc;
  }
  *textP = text;
  return 0;
}

}  // namespace

// Success with a null chunk means the end. Kind 1, which jsonreadfile uses until its file is open,
// is refused here.
int jsonstreamnext(jsonstream *stream, const char **chunk) {
  if (chunk == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *chunk = nullptr;
  if (stream == nullptr || stream->env == nullptr || stream->text == nullptr ||
      stream->text->capacity <= 128 || (stream->kind != 0 && stream->kind != 2)) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (stream->source == nullptr) {
    seterror(stream->env, ZLV_ERROR_INVALID_ARGUMENT, 0, "Not initialized stream");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (stream->state != 1) return 0;
  return stream->kind == 0 ? readchunk(stream, chunk) : jsonwritesol(stream, chunk);
}

// If the file does not close, the stream stays allocated and *streamP stays set; a second call
// then frees it.
int jsonstreamclose(jsonstream **streamP) {
  if (streamP == nullptr || *streamP == nullptr) return 0;
  jsonstream *s = *streamP;
  if (s->kind == 0 && s->source != nullptr) {
    const int code = fileclosemsg(static_cast<FILE *>(s->source), s->pipe, 1, nullptr);
    // Cleared before the result is tested, so a second call does not close the same file again.
    s->source = nullptr;
    if (code != 0) {
      seterror(s->env, ZLV_ERROR_FILE_READ, 0, "System error %d at file close", code);
      return ZLV_ERROR_FILE_READ;
    }
  }
  ZLVenv *env = s->env;
  jsonsbfree(&s->text);
  envfree(env, s);
  *streamP = nullptr;
  return 0;
}

int jsonreadfile(ZLVenv *env, const char *path, char **textP) {
  if (path == nullptr || textP == nullptr || *textP != nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  jsonstream *s = nullptr;
  int rc = jsonstreamnew(env, &s);
  if (rc != 0) return rc;
  s->kind = 1;
  char message[FILE_MSGBUFLEN];
  int pipe = 'f';
  FILE *file = fileopen(path, "r", &pipe, message);
  if (file == nullptr) {
    // The message from fileopen takes precedence over the general one.
    if (message[0] != '\0') {
      seterror(env, ZLV_ERROR_FILE_READ, 0, "%s", message);
    } else {
      seterror(env, ZLV_ERROR_FILE_READ, 0, "Unable to open file %s", path);
    }
    s->kind = 2;
    jsonstreamclose(&s);
    return ZLV_ERROR_FILE_READ;
  }
  s->source = file;
  s->pipe = static_cast<uint8_t>(pipe);
  s->kind = 0;
  s->state = 1;
  s->section = 0;
  jsonsbreset(s->text);
  // From here collect owns the stream and closes it on success and on failure.
  return collect(&s, textP);
}

// The model must outlive the call but is not owned by the stream, and closing the stream leaves it
// alone.
int jsongetsol(ZLVmodel *model, char **textP) {
  jsonstream *s = nullptr;
  int rc = jsonstreamnew(model->env, &s);
  if (rc != 0) return rc;
  s->kind = 2;
  s->source = model;
  s->state = 1;
  s->section = 0;
  s->resume = 0;
  jsonsbreset(s->text);
  return collect(&s, textP);
}

}  // namespace zelvon

using namespace zelvon;

extern "C" {

// *buffP must be null on entry and receives a malloc block. The text is checked for permitted
// bytes but not parsed.
ZLV_EXPORT int ZLVloadjson(ZLVenv *env, const char *filename, char **buffP) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  errorclear(env);
  savedlocale locale{};
  rc = clocalepushenv(env, &locale);
  if (rc != 0) return rc;
  // The previous mark is restored at the end, so a caller that had set it finds it unchanged.
  const int32_t wasmarked = env->clocale;
  env->clocale = 1;
  // Argument errors are raised after the locale switch, so they share the restoring exit below.
  if (buffP == nullptr || *buffP != nullptr) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Expected *buffP = NULL");
    rc = ZLV_ERROR_INVALID_ARGUMENT;
  } else if (filename == nullptr) {
    seterror(env, ZLV_ERROR_NULL_ARGUMENT, 1, "No 'filename' argument supplied");
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else {
    rc = jsonreadfile(env, filename, buffP);
  }
  errdefaulttext(env, rc);
  env->clocale = wasmarked;
  clocalepop(&locale);
  return rc;
}

}  // extern "C"
