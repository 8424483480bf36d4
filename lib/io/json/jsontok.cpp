// The flat JSON tokenizer and the readers built on it.
#include <cstdlib>
#include <cstring>

#include "io/json/json.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Splits JSON text into a flat token array in document order and reads a few fixed layouts from
// it. Tokens hold offsets into the text and the index of their parent, not copies, so the text
// must outlive them. jsontokenizeall parses twice, first to count and then to fill an array of
// that size. On top of it, walkjob descends with a dotted key path, cloudpass scans in text order,
// and the jsontune functions move a cursor from entry to entry.
jsontok *alloctoken(jsonparser *p, jsontok *tokens, unsigned count) {
  if (p->toknext >= count) return nullptr;
  jsontok *t = &tokens[p->toknext++];
  t->start = t->end = -1;
  t->size = 0;
  t->parent = -1;
  t->type = JSON_UNDEFINED;
  return t;
}

bool ishex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Leaves pos on the last character, because the loop in jsonparse steps on by itself. For `12,` at
// 0 the scan stops at 2, the token covers 0 to 2, and pos goes back to 1 so that the comma is seen
// next.
int parseprimitive(jsonparser *p, const char *js, size_t len, jsontok *tokens, unsigned count) {
  const uint32_t start = p->pos;
  for (; p->pos < len && js[p->pos] != '\0'; p->pos++) {
    const char c = js[p->pos];
    if (c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',' || c == ']' || c == '}') {
      if (tokens == nullptr) {
        p->pos--;
        return 0;
      }
      jsontok *t = alloctoken(p, tokens, count);
      // pos returns to the start of the value, so a parser with a larger array could go on from
      // here.
      if (t == nullptr) {
        p->pos = start;
        return JSON_FULL;
      }
      t->type = JSON_PRIMITIVE;
      t->start = static_cast<int32_t>(start);
      t->end = static_cast<int32_t>(p->pos);
      t->parent = p->toksuper;
      p->pos--;
      return 0;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u >= 127) {
      p->pos = start;
      return JSON_INVALID;
    }
  }
  // A primitive must be followed by a separator, even at the end of the text.
  p->pos = start;
  return JSON_INCOMPLETE;
}

// The token excludes the quotes: `"ab"` at 0 gives start 1 and end 3. Escapes are checked but not
// decoded, so readers see them as written. pos ends on the closing quote.
int parsestring(jsonparser *p, const char *js, size_t len, jsontok *tokens, unsigned count) {
  const uint32_t start = p->pos;
  p->pos++;
  for (; p->pos < len && js[p->pos] != '\0'; p->pos++) {
    const char c = js[p->pos];
    if (c == '"') {
      if (tokens == nullptr) return 0;
      jsontok *t = alloctoken(p, tokens, count);
      if (t == nullptr) {
        p->pos = start;
        return JSON_FULL;
      }
      t->type = JSON_STRING;
      t->start = static_cast<int32_t>(start + 1);
      t->end = static_cast<int32_t>(p->pos);
      t->parent = p->toksuper;
      return 0;
    }
    // Stepping over the escaped character keeps `\"` from ending the string.
    if (c == '\\' && p->pos + 1 < len) {
      p->pos++;
      switch (js[p->pos]) {
        case '"':
        case '/':
        case '\\':
        case 'b':
        case 'f':
        case 'r':
        case 'n':
        case 't':
          break;
        case 'u':
          p->pos++;
          for (int i = 0; i < 4 && p->pos < len && js[p->pos] != '\0'; i++) {
            // With fewer than four digits the closing quote lands here and makes the text invalid.
            if (!ishex(js[p->pos])) {
              p->pos = start;
              return JSON_INVALID;
            }
            p->pos++;
          }
          // The loop above stopped behind the last digit; the outer loop will step forward again.
          p->pos--;
          break;
        default:
          p->pos = start;
          return JSON_INVALID;
      }
    }
  }
  p->pos = start;
  return JSON_INCOMPLETE;
}

// Lengths are compared first, since a token has no terminating NUL. The comparison is on raw text,
// so a key written with escapes does not match its plain form.
bool tokeq(const char *text, const jsontok &t, const char *key) {
  const size_t len = std::strlen(key);
  return t.type == JSON_STRING && static_cast<size_t>(t.end - t.start) == len &&
         std::memcmp(text + t.start, key, len) == 0;
}

// Whether the token's text begins with word (the cloud reader's key test).
bool tokbegins(const char *text, const jsontok &t, const char *word) {
  const size_t len = std::strlen(word);
  return t.type == JSON_STRING && static_cast<size_t>(t.end - t.start) >= len &&
         std::memcmp(text + t.start, word, len) == 0;
}

// Copies a token's text into a field of size bytes; false when it does not fit.
bool copytext(const char *text, const jsontok &t, char *field, size_t size) {
  const size_t len = static_cast<size_t>(t.end - t.start);
  // A text as long as the field is refused, because the NUL needs a byte: a field of 8 takes 7
  // characters.
  if (len >= size) return false;
  std::memcpy(field, text + t.start, len);
  field[len] = '\0';
  return true;
}

// Nesting deeper than this is refused by the description walk (each level is a stack frame).
constexpr int MAXDEPTH = 200;

// What stays the same through the recursion of walkjob; results go into info.
struct jobwalk {
  const char *text;
  const jsontok *tokens;
  int count;
  restjobinfo *info;
};

// Walks token k with the key path; the number of tokens consumed, or -1 on failure.
int walkjob(jobwalk &w, int k, const char *path, int depth) {
  if (k >= w.count || depth > MAXDEPTH) return -1;
  const jsontok &t = w.tokens[k];
  // Each level has its own path buffer on the stack, the reason for the depth limit.
  char sub[JSON_TEXTLEN];
  if (t.type == JSON_OBJECT) {
    int used = 1;
    // An object's size counts its keys, and used starts at 1 for the object itself.
    // `{"a":1,"b":[2,3]}` has 7 tokens: 1 for the object, 2 for a with its value, 4 for b with its
    // array.
    for (int member = 0; member < t.size; ++member) {
      const int key = k + used;
      if (key >= w.count) return -1;
      const jsontok &kt = w.tokens[key];
      used += 1;
      if (kt.size == 0) continue;  // a key without value
      const size_t klen = static_cast<size_t>(kt.end - kt.start);
      const size_t plen = std::strlen(path);
      // Length without the NUL: "jobs" and "jobId" need 4 + 1 + 5 = 10.
      const size_t need = plen == 0 ? klen : plen + 1 + klen;
      if (need >= sizeof sub) return -1;
      if (plen == 0) {
        std::memcpy(sub, w.text + kt.start, klen);
        sub[klen] = '\0';
      } else {
        std::memcpy(sub, path, plen);
        sub[plen] = '.';
        std::memcpy(sub + plen + 1, w.text + kt.start, klen);
        sub[need] = '\0';
      }
      const int r = walkjob(w, key + 1, sub, depth + 1);
      if (r < 0) return -1;
      used += r;
    }
    return used;
  }
  if (t.type == JSON_ARRAY) {
    int used = 1;
    // Elements keep the path of their array, so a member of any job is seen as "jobs.jobId".
    const bool jobs = std::strcmp(path, "jobs") == 0;
    for (int e = 0; e < t.size; ++e) {
      if (jobs) {
        // Both ids are cleared at each job, so they end up belonging to the last one. Otherwise a
        // last job without a storeId would keep that of an earlier job.
        w.info->jobid[0] = '\0';
        w.info->storeid[0] = '\0';
      }
      const int r = walkjob(w, k + used, path, depth + 1);
      if (r < 0) return -1;
      used += r;
    }
    return used;
  }
  if (t.type == JSON_STRING) {
    char *field = nullptr;
    if (std::strcmp(path, "errorMsg") == 0) field = w.info->errormsg;
    if (std::strcmp(path, "jobs.jobId") == 0) field = w.info->jobid;
    if (std::strcmp(path, "jobs.output.storeId") == 0) field = w.info->storeid;
    if (std::strcmp(path, "id") == 0) field = w.info->id;
    // Unknown paths are passed over, while a known one with too long a text fails the whole walk.
    if (field != nullptr && !copytext(w.text, t, field, JSON_TEXTLEN)) return -1;
    return 1;
  }
  if (t.type == JSON_PRIMITIVE) {
    if (std::strcmp(path, "status") == 0) {
      // strtol needs no copy of the token: it stops at the separator that parseprimitive demands
      // behind a primitive.
      w.info->status = static_cast<int32_t>(std::strtol(w.text + t.start, nullptr, 10));
    } else if (std::strcmp(path, "errorCode") == 0) {
      w.info->errorcode = static_cast<int32_t>(std::strtol(w.text + t.start, nullptr, 10));
    } else if (std::strcmp(path, "discarded") == 0) {
      const size_t len = static_cast<size_t>(t.end - t.start);
      w.info->discarded = len <= 4 && std::memcmp(w.text + t.start, "true", len) == 0 ? 1 : 0;
    }
    return 1;
  }
  return 0;
}

int tokenizecopy(ZLVenv *env, const char *text, jsontok **tokensP, int *ntokens) {
  return jsontokenizeall(env, text, tokensP, ntokens);
}

}  // namespace

// toksuper -1 means that no token encloses the next one. Needed before each pass over a text.
void jsoninit(jsonparser *parser) {
  parser->pos = 0;
  parser->toknext = 0;
  parser->toksuper = -1;
}

// Returns the token count or a negative code. toksuper is the token that takes the next value: a
// container, or a key after its colon. In `{"a":1}` the brace is token 0, the key is token 1 with
// parent 0, the colon makes 1 the super token, and the number is token 2 with parent 1.
int jsonparse(jsonparser *p, const char *js, size_t len, jsontok *tokens, unsigned count) {
  int found = static_cast<int>(p->toknext);
  for (; p->pos < len && js[p->pos] != '\0'; p->pos++) {
    const char c = js[p->pos];
    switch (c) {
      case '{':
      case '[': {
        found++;
        // While counting, there is no array to hold the nesting, so brackets are matched in the
        // second pass.
        if (tokens == nullptr) break;
        jsontok *t = alloctoken(p, tokens, count);
        if (t == nullptr) return JSON_FULL;
        if (p->toksuper != -1) {
          jsontok &super = tokens[p->toksuper];
          if (super.type == JSON_OBJECT) return JSON_INVALID;  // a container cannot be a key
          super.size++;
          t->parent = p->toksuper;
        }
        t->type = c == '{' ? JSON_OBJECT : JSON_ARRAY;
        t->start = static_cast<int32_t>(p->pos);
        // The token just taken becomes the parent of what follows.
        p->toksuper = static_cast<int32_t>(p->toknext - 1);
        break;
      }
      case '}':
      case ']': {
        if (tokens == nullptr) break;
        const int32_t type = c == '}' ? JSON_OBJECT : JSON_ARRAY;
        if (p->toknext < 1) return JSON_INVALID;
        // Starts at the last token and climbs the parent links to the nearest container without an
        // end. In `{"a":1}` it goes from 2 to 1 to 0 and closes 0.
        jsontok *t = &tokens[p->toknext - 1];
        for (;;) {
          if (t->start != -1 && t->end == -1) {
            if (t->type != type) return JSON_INVALID;
            // The end is exclusive, one behind the bracket. The container's parent takes over
            // again; for a member's value that is its key.
            t->end = static_cast<int32_t>(p->pos + 1);
            p->toksuper = t->parent;
            break;
          }
          if (t->parent == -1) {
            if (t->type != type || p->toksuper == -1) return JSON_INVALID;
            break;
          }
          t = &tokens[t->parent];
        }
        break;
      }
      case '"': {
        // A key takes one value: a second one means a comma is missing.
        if (tokens != nullptr && p->toksuper != -1 && tokens[p->toksuper].type == JSON_STRING &&
            tokens[p->toksuper].size != 0) {
          return JSON_INVALID;
        }
        const int r = parsestring(p, js, len, tokens, count);
        if (r < 0) return r;
        found++;
        // Raises the size of whatever takes the string: an object when it is a key, a key when it
        // is the value, or an array when it is an element.
        if (p->toksuper != -1 && tokens != nullptr) tokens[p->toksuper].size++;
        break;
      }
      case '\t':
      case '\r':
      case '\n':
      case ' ':
        break;
      case ':':
        // The last token is the key just read. While counting, toknext is 0, so toksuper stays -1.
        p->toksuper = static_cast<int32_t>(p->toknext) - 1;
        break;
      case ',':
        // After a member the super token is still its key, so the comma steps back to the object.
        // In an array it already is the array.
        if (tokens != nullptr && p->toksuper != -1 && tokens[p->toksuper].type != JSON_ARRAY &&
            tokens[p->toksuper].type != JSON_OBJECT) {
          p->toksuper = tokens[p->toksuper].parent;
        }
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
      case 't':
      case 'f':
      case 'n': {
        if (tokens != nullptr && p->toksuper != -1) {
          const jsontok &super = tokens[p->toksuper];
          // A primitive cannot be a key, and a key takes one value.
          if (super.type == JSON_OBJECT || (super.type == JSON_STRING && super.size != 0)) {
            return JSON_INVALID;
          }
        }
        const int r = parseprimitive(p, js, len, tokens, count);
        if (r < 0) return r;
        found++;
        if (p->toksuper != -1 && tokens != nullptr) tokens[p->toksuper].size++;
        break;
      }
      // Outside strings no other character may start a token, so `True` is refused at its first
      // letter.
      default:
        return JSON_INVALID;
    }
  }
  if (tokens != nullptr) {
    for (int i = static_cast<int>(p->toknext) - 1; i >= 0; i--) {
      // Strings and primitives get their end when created, so a token without one is a container
      // the text did not close.
      if (tokens[i].start != -1 && tokens[i].end == -1) return JSON_INCOMPLETE;
    }
  }
  return found;
}

int jsontokenize(ZLVenv *env, jsonparser *parser, const char *text, unsigned count,
                 jsontok *tokens, int *ntokens) {
  const int r = jsonparse(parser, text, std::strlen(text), tokens, count);
  if (r >= 0) {
    *ntokens = r;
    return 0;
  }
  // Without an environment the error is returned but no message is stored.
  if (env != nullptr) {
    if (r == JSON_INCOMPLETE) {
      seterror(env, ZLV_ERROR_DATA_NOT_AVAILABLE, 1,
               "The string is not a full JSON packet, more bytes expected");
    } else if (r == JSON_INVALID) {
      seterror(env, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "Invalid character inside JSON string");
    } else {
      seterror(env, ZLV_ERROR_DATA_NOT_AVAILABLE, 1,
               "Not enough tokens were provided (provided %u)", count);
    }
  }
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

// With an environment the array comes from envmalloc, without one from malloc, and the caller must
// free it the same way.
int jsontokenizeall(ZLVenv *env, const char *text, jsontok **tokensP, int *ntokens) {
  *tokensP = nullptr;
  *ntokens = 0;
  jsonparser parser;
  jsoninit(&parser);
  int needed = 0;
  int rc = jsontokenize(env, &parser, text, 0, nullptr, &needed);
  // A text without tokens is a success with a null array, so callers must look at the count before
  // they use it.
  if (rc != 0 || needed == 0) return rc;
  auto *tokens = static_cast<jsontok *>(
      env != nullptr ? envmalloc(env, static_cast<size_t>(needed) * sizeof(jsontok))
                     : std::malloc(static_cast<size_t>(needed) * sizeof(jsontok)));
  if (tokens == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The first pass left pos at the end of the text.
  jsoninit(&parser);
  rc = jsontokenize(env, &parser, text, static_cast<unsigned>(needed), tokens, ntokens);
  if (rc != 0) {
    if (env != nullptr) {
      envfree(env, tokens);
    } else {
      std::free(tokens);
    }
    *ntokens = 0;
    return rc;
  }
  *tokensP = tokens;
  return 0;
}

// Compares the string tokens at every depth and takes the first match. If there is none, the
// result is still 0 and *value is untouched, so the caller should preset it.
int jsonfindint(const char *text, const char *key, int *value) {
  jsontok *tokens = nullptr;
  int n = 0;
  const int rc = tokenizecopy(nullptr, text, &tokens, &n);
  if (rc != 0) return rc;
  for (int i = 0; i + 1 < n; ++i) {
    if (tokeq(text, tokens[i], key)) {
      *value = static_cast<int>(std::strtol(text + tokens[i + 1].start, nullptr, 10));
      break;
    }
  }
  std::free(tokens);
  return 0;
}

int jsonfindstr(const char *text, const char *key, char *buffer, int size) {
  jsontok *tokens = nullptr;
  int n = 0;
  int rc = tokenizecopy(nullptr, text, &tokens, &n);
  if (rc != 0) return rc;
  for (int i = 0; i + 1 < n; ++i) {
    // A match whose next token is not a string is passed over and the search goes on.
    if (!tokeq(text, tokens[i], key) || tokens[i + 1].type != JSON_STRING) continue;
    const jsontok &v = tokens[i + 1];
    size_t len = static_cast<size_t>(v.end - v.start);
    if (size <= 0) break;
    // A long value is cut and reported: with size 4, "abcdef" gives "abc" and the range error. A
    // missing key returns 0 and leaves buffer as it was.
    if (len >= static_cast<size_t>(size)) {
      len = static_cast<size_t>(size) - 1;
      rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
    }
    std::memcpy(buffer, text + v.start, len);
    buffer[len] = '\0';
    break;
  }
  std::free(tokens);
  return rc;
}

// message must hold JSON_TEXTLEN bytes; it is empty on success. Fields filled before a failed walk
// are not cleared again.
int jsonparseobj(const char *text, restjobinfo *info, char *message) {
  info->status = 0;
  info->errorcode = 0;
  info->errormsg[0] = '\0';
  info->jobid[0] = '\0';
  info->storeid[0] = '\0';
  info->discarded = 0;
  message[0] = '\0';
  jsontok *tokens = nullptr;
  int n = 0;
  int rc = tokenizecopy(nullptr, text, &tokens, &n);
  if (rc != 0) {
    std::snprintf(message, JSON_TEXTLEN, "JSON parsing failed");
    return rc;
  }
  // An empty text arrives here with n = 0 and a null array, hence the count is tested first.
  if (n == 0 || tokens[0].type != JSON_OBJECT) {
    std::free(tokens);
    std::snprintf(message, JSON_TEXTLEN, "JSON is not an object");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  jobwalk w{text, tokens, n, info};
  if (walkjob(w, 0, "", 0) < 0) {
    std::snprintf(message, JSON_TEXTLEN, "JSON read failed");
    rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  std::free(tokens);
  return rc;
}

// Frees what info points to, not info itself. The cleared pointers make a second call harmless.
void jsoncloudfree(restcloudinfo *info) {
  std::free(info->workers);
  std::free(info->dnsname);
  info->workers = nullptr;
  info->dnsname = nullptr;
  info->machines = 0;
}

namespace {

// One pass over a cloud response. Pass 0 counts the machines; pass 1 counts their workers and
// copies the names, false when a name does not fit its field.
bool cloudpass(const char *text, const jsontok *tokens, int n, restcloudinfo *info, int pass) {
  // Text offsets at which the two arrays end. Tokens come in text order, so once an array's key
  // has been seen, a token that starts before its end lies inside it.
  int32_t serversend = 0;
  int32_t workersend = 0;
  // Both passes number the machines alike, which keeps the index within the arrays sized after
  // pass 0.
  int machine = -1;
  for (int i = 0; i < n; ++i) {
    const jsontok &t = tokens[i];
    if (t.type != JSON_STRING) continue;
    const bool next = i + 1 < n;
    if (tokbegins(text, t, "computeServers")) {
      if (next && tokens[i + 1].type == JSON_ARRAY) serversend = tokens[i + 1].end;
      continue;
    }
    if (tokbegins(text, t, "distributedWorkers")) {
      if (next && tokens[i + 1].type == JSON_ARRAY) workersend = tokens[i + 1].end;
      continue;
    }
    const bool inservers = t.start < serversend;
    // Tells a server's own members from those of its workers. Say the servers end at 500 and the
    // first worker list at 200: a machineId at 50 opens machine 0, those at 120 and 160 count as
    // its workers, and one at 260 opens machine 1.
    const bool ownlevel = t.start > workersend;
    if (tokbegins(text, t, "machineId") && inservers) {
      if (ownlevel) {
        ++machine;
        if (pass == 0) info->machines++;
      } else if (pass == 1 && machine >= 0 && machine < info->machines) {
        // Workers go to the machine opened last, so a server's machineId has to come before its
        // worker list.
        info->workers[machine]++;
      }
    } else if (pass == 1 && tokbegins(text, t, "DNSName") && inservers && ownlevel) {
      // A DNS name before the first machine belongs to none and is ignored.
      if (machine >= 0 && machine < info->machines && next &&
          !copytext(text, tokens[i + 1], info->dnsname[machine], JSON_DNSNAMELEN)) {
        return false;
      }
    } else if (pass == 1 && tokbegins(text, t, "router") &&
               (serversend == 0 || t.start > serversend)) {
      if (next && !copytext(text, tokens[i + 1], info->router, JSON_ROUTERLEN)) return false;
    }
  }
  return true;
}

}  // namespace

// On success the caller releases the arrays with jsoncloudfree. A response without machines is no
// error and leaves both pointers null.
int jsoncloudresp(const char *text, restcloudinfo *info, char *message) {
  info->machines = 0;
  info->workers = nullptr;
  info->dnsname = nullptr;
  info->router[0] = '\0';
  message[0] = '\0';
  jsontok *tokens = nullptr;
  int n = 0;
  if (tokenizecopy(nullptr, text, &tokens, &n) != 0) {
    std::snprintf(message, JSON_TEXTLEN,
                  "Problem launching Cirrolux machine: unrecognized response ('%.100s')", text);
    return ZLV_ERROR_CLOUD;
  }
  cloudpass(text, tokens, n, info, 0);
  if (info->machines > 0) {
    const size_t count = static_cast<size_t>(info->machines);
    // Zeroed memory lets the worker counts start at 0 and leaves an empty name for a machine
    // without one.
    info->workers = static_cast<int32_t *>(std::calloc(count, sizeof(int32_t)));
    info->dnsname = static_cast<char(*)[JSON_DNSNAMELEN]>(std::calloc(count, JSON_DNSNAMELEN));
    if (info->workers == nullptr || info->dnsname == nullptr) {
      jsoncloudfree(info);
      std::free(tokens);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  int rc = 0;
  if (!cloudpass(text, tokens, n, info, 1)) {
    // Names longer than their fields are refused rather than cut.
    std::snprintf(message, JSON_TEXTLEN,
                  "Problem launching Cirrolux machine: unrecognized response ('%.100s')", text);
    jsoncloudfree(info);
    // The router may have been copied before a later name failed, so it is cleared too.
    info->router[0] = '\0';
    rc = ZLV_ERROR_CLOUD;
  }
  std::free(tokens);
  return rc;
}

// The reader keeps the pointer to text, which must stay valid until jsontunefree.
int jsontuneopen(ZLVenv *env, jsontunereader **readerP, const char *text) {
  *readerP = nullptr;
  auto *reader = static_cast<jsontunereader *>(envcalloc(env, 1, sizeof(jsontunereader)));
  if (reader == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int n = 0;
  const int rc = jsontokenizeall(env, text, &reader->tokens, &n);
  if (rc != 0) {
    envfree(env, reader);
    return rc;
  }
  reader->text = text;
  reader->count = n;
  *readerP = reader;
  return 0;
}

// Comes first after opening: it returns the number of entries and moves pos from the outer object
// to the first key. An empty text gives 0 entries.
int jsontunecount(jsontunereader *reader, int *countP) {
  *countP = 0;
  if (reader->count == 0) return 0;
  if (reader->pos >= reader->count || reader->tokens[reader->pos].type != JSON_OBJECT) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  *countP = reader->tokens[reader->pos].size;
  reader->pos++;
  return 0;
}

namespace {

// Checks that pos stands on a key whose value is an object, within the array.
bool entryok(const jsontunereader *r) {
  return r->pos + 1 < r->count && r->tokens[r->pos].type == JSON_STRING &&
         r->tokens[r->pos + 1].type == JSON_OBJECT;
}

}  // namespace

// Looks ahead without moving pos. The sizes let the caller provide arrays before jsontuneparam
// reads the same entry.
int jsontuneranges(ZLVenv *env, jsontunereader *reader, int *nvalues, int *nweights) {
  *nvalues = 0;
  *nweights = 0;
  if (!entryok(reader)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const jsontok *t = reader->tokens;
  char name[JSON_NAMELEN];
  size_t len = static_cast<size_t>(t[reader->pos].end - t[reader->pos].start);
  // The name serves the error message alone, so cutting it does no harm.
  if (len >= sizeof name) len = sizeof name - 1;
  std::memcpy(name, reader->text + t[reader->pos].start, len);
  name[len] = '\0';
  if (reader->count - reader->pos < 3) return 0;
  const int32_t keyparent = t[reader->pos].parent;
  // Children have larger indexes than their parents, so the entry lasts while parent exceeds that
  // of its key. In `{"A":{"min":1},"B":{}}` key A has parent 0, the tokens inside it have parents
  // 1, 2 and 3, and B with parent 0 ends the loop.
  for (int i = reader->pos + 1; i < reader->count && t[i].parent > keyparent; ++i) {
    if (t[i].type != JSON_STRING || i + 1 >= reader->count || t[i + 1].type != JSON_ARRAY) {
      continue;
    }
    int *slot = nullptr;
    if (tokeq(reader->text, t[i], "values")) slot = nvalues;
    if (tokeq(reader->text, t[i], "valueweights")) slot = nweights;
    if (slot == nullptr) continue;
    // A second list of the same name is refused once the first has elements.
    if (*slot > 0) {
      seterror(env, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "Error reading JSON format for parameter '%s'",
               name);
      return ZLV_ERROR_DATA_NOT_AVAILABLE;
    }
    *slot = t[i + 1].size;
  }
  return 0;
}

// Reads one entry and moves on to the next. name must hold JSON_NAMELEN bytes, and n must be the
// size found by jsontuneranges. Absent members keep the defaults set here; a null values or
// weights is checked but not stored.
int jsontuneparam(jsontunereader *reader, char *name, double *minP, double *maxP,
                  double *weightP, int n, double *values, double *weights) {
  *minP = -1e100;
  *maxP = 1e100;
  *weightP = 0.0;
  for (int k = 0; k < n; ++k) {
    if (values != nullptr) values[k] = 0.0;
    if (weights != nullptr) weights[k] = 0.0;
  }
  if (!entryok(reader)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const jsontok *t = reader->tokens;
  const char *text = reader->text;
  const int key = reader->pos;
  size_t len = static_cast<size_t>(t[key].end - t[key].start);
  if (len >= JSON_NAMELEN) len = JSON_NAMELEN - 1;
  std::memcpy(name, text + t[key].start, len);
  name[len] = '\0';
  const int32_t keyparent = t[key].parent;
  int i = key + 2;  // past the key and its object
  while (i < reader->count && t[i].parent > keyparent) {
    const jsontok &m = t[i];
    const bool hasnext = i + 1 < reader->count;
    // Each member name takes exactly one value ("min" right before the closing brace has none).
    if (m.type == JSON_STRING && m.parent == key + 1 && m.size != 1) {
      return ZLV_ERROR_DATA_NOT_AVAILABLE;
    }
    if (m.type == JSON_STRING && hasnext && t[i + 1].type == JSON_ARRAY &&
        (tokeq(text, m, "values") || tokeq(text, m, "valueweights"))) {
      double *out = tokeq(text, m, "values") ? values : weights;
      const jsontok &arr = t[i + 1];
      // Both lists must have exactly n elements, so weights pair with values by position.
      if (arr.size != n) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      for (int e = 0; e < n; ++e) {
        // Primitives take one token each, so element e sits at i + 2 + e.
        if (i + 2 + e >= reader->count || t[i + 2 + e].type != JSON_PRIMITIVE) {
          return ZLV_ERROR_DATA_NOT_AVAILABLE;
        }
        if (out != nullptr) out[e] = std::strtod(text + t[i + 2 + e].start, nullptr);
      }
      // Passes the key, the array and its elements: with n = 3, i goes from 3 to 8.
      i += 2 + n;
    } else if (m.type == JSON_STRING && hasnext && t[i + 1].type == JSON_PRIMITIVE) {
      const double v = std::strtod(text + t[i + 1].start, nullptr);
      if (tokeq(text, m, "min")) *minP = v;
      if (tokeq(text, m, "max")) *maxP = v;
      if (tokeq(text, m, "weight")) *weightP = v;
      i += 2;
    } else if (m.type == JSON_STRING && hasnext && t[i + 1].type == JSON_ARRAY) {
      i += 2 + t[i + 1].size;
    } else {
      // Steps through other members token by token, so an unknown name does not fail the entry.
      ++i;
    }
  }
  // Moved on success only; after an error the reader still stands on the same entry.
  reader->pos = i;
  return 0;
}

// The text belongs to the caller and is not freed.
void jsontunefree(ZLVenv *env, jsontunereader **readerP) {
  if (readerP == nullptr || *readerP == nullptr) return;
  envfree(env, (*readerP)->tokens);
  envfree(env, *readerP);
  *readerP = nullptr;
}

}  // namespace zelvon
