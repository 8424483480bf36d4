// The token-line reader and the section collectors.
#include "io/linefile/tokline.h"

#include <cstdlib>
#include <cstring>

#include "env/attrs/attrfiles.h"
#include "env/attrs/attrtable.h"
#include "io/linefile/linereader.h"
#include "remote/proxy/proxy.h"
#include "remote/proxy/rmtauxfiles.h"
#include "remote/wire/wire.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Splits text lines into tokens in place, collects them as records and applies the records to the
// model. The line functions share one auxtokline whose ntok steers them: 0 asks for a new line, -1
// means end of input, and a positive count means tokens still waiting. Each record field is one
// buffer of NUL-terminated texts laid end to end, so the k-th text of every field belongs to
// record k. The attribute readers collect, check and apply in that order, and a failed step skips
// the later ones.
constexpr int64_t TEXTLIST_START = 100000;

bool isblank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

int textappend(ZLVenv *env, auxtextlist *list, const char *text) {
  // The terminating NUL is counted and stored, since it is what separates one text from the next.
  const int64_t len = static_cast<int64_t>(std::strlen(text)) + 1;
  if (list->used + len > list->cap) {
    // With 100000 bytes reserved, 99990 used and 20 to add, the loop grows the buffer once, to
    // about 120024 bytes.
    int64_t cap = list->cap == 0 ? TEXTLIST_START : list->cap;
    while (list->used + len > cap) cap = static_cast<int64_t>(1.2 * static_cast<double>(cap + len));
    auto *grown = static_cast<char *>(envrealloc(env, list->buf, static_cast<size_t>(cap)));
    // The list keeps its old pointer and sizes here, so auxrecordsfree can still release it.
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    list->buf = grown;
    list->cap = cap;
  }
  std::memcpy(list->buf + list->used, text, static_cast<size_t>(len));
  list->used += len;
  return 0;
}

// Null stands for a kind without a word of its own; auxcounterror then sets no message.
const char *kindword(int32_t kind) {
  switch (kind) {
    case OBJ_VAR:
      return "variables";
    case OBJ_CONSTR:
      return "linear constraints";
    case OBJ_SOS:
      return "SOS constraints";
    case OBJ_QCONSTR:
      return "quadratic constraints";
    case OBJ_GENCONSTR:
      return "general constraints";
    default:
      return nullptr;
  }
}

int kindcount(ZLVmodel *model, int32_t kind) {
  const mdldata *d = model->data;
  if (d == nullptr) return 0;
  switch (kind) {
    case OBJ_VAR:
      return d->numvars;
    case OBJ_CONSTR:
      return d->numconstrs;
    case OBJ_SOS:
      return d->numsos;
    case OBJ_QCONSTR:
      return d->numqconstrs;
    case OBJ_GENCONSTR:
      return d->numgenconstrs;
    default:
      return 0;
  }
}

// For these kinds the first field of a record holds a decimal index instead of a name.
bool isindexkind(int32_t kind) {
  return kind == OBJ_SOS || kind == OBJ_GENCONSTR || kind == OBJ_NLCONSTR;
}

}  // namespace

void auxrecordsfree(ZLVenv *env, auxrecords *records) {
  for (auxtextlist &f : records->field) {
    envfree(env, f.buf);
    // Emptied because callers free the records again after auxreadrecords has already done so on
    // an error.
    f = auxtextlist{};
  }
  records->count = 0;
}

// Cuts the line by writing NULs over its blanks, so tokens point into reader->line and last only
// until the next line is read. With a limit, the last token is the uncut rest of the line. For "a
// b c d" and limit 2 the tokens are "a" and "b c d"; a second call with limit 0 drops the latter,
// starts again at b and ends with four tokens.
int auxtokenize(ZLVenv *env, auxtokline *reader, int limit) {
  if (reader->ntok > 0 && reader->scan < reader->len && limit == 0) {
    // Resuming a limited scan: its last token is scanned again.
    reader->ntok--;
  }
  int32_t pos = reader->scan;
  char *line = reader->line;
  while (pos < reader->len) {
    while (pos < reader->len && isblank(line[pos])) line[pos++] = '\0';
    if (pos >= reader->len) break;
    // Tested only when another token really begins, so a line with exactly the maximum number
    // passes, trailing blanks included.
    if (reader->ntok == AUX_MAXTOKENS) {
      seterror(env, ZLV_ERROR_FILE_READ, 0, "Unable to parse a line with more than %d tokens",
               AUX_MAXTOKENS);
      return ZLV_ERROR_FILE_READ;
    }
    reader->tok[reader->ntok++] = line + pos;
    if (limit > 0 && reader->ntok == limit) {
      reader->scan = pos;
      return 0;
    }
    while (pos < reader->len && !isblank(line[pos])) ++pos;
  }
  reader->scan = reader->len;
  return 0;
}

int auxreadtokline(ZLVenv *env, auxtokline *reader, FILE *file, int limit) {
  bool nul = false;
  const size_t n = auxrawline(file, reader->line, sizeof reader->line, &nul);
  reader->ntok = 0;
  reader->scan = 0;
  reader->len = 0;
  if (n == 0) {
    // A read error also arrives as zero bytes and is taken for the end of input here.
    reader->ntok = -1;
    return 0;
  }
  reader->lineno++;
  // The count includes the newline, so that byte uses up part of the limit.
  if (n >= static_cast<size_t>(AUX_LONGLINE)) {
    seterror(env, ZLV_ERROR_FILE_READ, 0, "Unable to parse long line (length %zu > limit %d)", n,
             AUX_LONGLINE);
    return ZLV_ERROR_FILE_READ;
  }
  if (nul) {
    seterror(env, ZLV_ERROR_FILE_READ, 0, "File holds a NUL byte at line %llu: not a text file",
             static_cast<unsigned long long>(reader->lineno));
    return ZLV_ERROR_FILE_READ;
  }
  size_t len = n;
  // The # counts only in column 1. The line leaves ntok at 0, which makes auxnexttokens read on; a
  // line of blanks has the same effect through auxtokenize.
  if (reader->line[0] == '#' || (len == 1 && reader->line[0] == '\n')) {
    reader->line[0] = '\0';
    return 0;
  }
  // The last line of a file may lack its newline, so the character is checked before it is cut.
  if (len > 0 && reader->line[len - 1] == '\n') reader->line[--len] = '\0';
  reader->len = static_cast<int32_t>(len);
  return auxtokenize(env, reader, limit);
}

int auxnexttokens(ZLVenv *env, auxtokline *reader, FILE *file, int limit) {
  // Tokens that are still waiting are returned again without reading. This is how a line that one
  // caller looked at but did not consume reaches the next.
  while (reader->ntok == 0) {
    const int rc = auxreadtokline(env, reader, file, limit);
    if (rc != 0) return rc;
  }
  return 0;
}

int auxformaterror(ZLVenv *env, int code, const auxtokline *reader, const char *format) {
  // The precisions below let through at most 400 characters of tokens, which fits this buffer
  // together with the fixed text.
  char found[512];
  char *const *t = reader->tok;
  switch (reader->ntok) {
    case -1:
      std::snprintf(found, sizeof found, ", found EOF");
      break;
    case 0:
      std::snprintf(found, sizeof found, ", found ''");
      break;
    case 1:
      std::snprintf(found, sizeof found, ", found '%.400s'", t[0]);
      break;
    case 2:
      std::snprintf(found, sizeof found, ", found '%.200s %.200s'", t[0], t[1]);
      break;
    case 3:
      std::snprintf(found, sizeof found, ", found '%.130s %.130s %.130s'", t[0], t[1], t[2]);
      break;
    case 4:
      std::snprintf(found, sizeof found, ", found '%.100s %.100s %.100s %.100s'", t[0], t[1],
                    t[2], t[3]);
      break;
    default:
      std::snprintf(found, sizeof found, ", found '%.100s %.100s %.100s %.100s ...'", t[0], t[1],
                    t[2], t[3]);
      break;
  }
  seterror(env, code, 0, "Expected format '%.200s'%s", format, found);
  return code;
}

int auxcounterror(ZLVmodel *model, const char *attr, int32_t kind) {
  // For a kind without a word no message is set, but the code returned is the same.
  const char *word = kindword(kind);
  if (word != nullptr) {
    setmodelerror(model, ZLV_ERROR_EXCEED_2B_NONZEROS, 0,
                  "Number of %s for %s exceeds 2 billion (model has only %d %s)\n", word, attr,
                  kindcount(model, kind), word);
  }
  return ZLV_ERROR_EXCEED_2B_NONZEROS;
}

int auxreadrecords(ZLVmodel *model, FILE *file, auxtokline *reader, const char *attr,
                   int32_t kind, const char *format, int tokens, int limit, bool stopatsection,
                   auxrecords *records) {
  ZLVenv *env = model->env;
  int rc = 0;
  for (;;) {
    rc = auxnexttokens(env, reader, file, limit);
    if (rc != 0 || reader->ntok < 0) break;
    // Leaves ntok as it is, so the SECTION line is still waiting for the caller's next
    // auxnexttokens call.
    if (stopatsection && std::strcmp(reader->tok[0], "SECTION") == 0) break;
    if (reader->ntok != tokens) {
      rc = auxformaterror(env, ZLV_ERROR_FILE_READ, reader, format);
      break;
    }
    // Marks the line as consumed. The token pointers stay good for the copies below, because the
    // next line is read only in the next round.
    reader->ntok = 0;
    // Checked before anything is stored, so the count stays within the limit; the apply functions
    // narrow it to int.
    if (records->count >= AUX_MAXRECORDS) {
      rc = auxcounterror(model, attr, kind);
      break;
    }
    for (int f = 0; f < tokens && rc == 0; ++f) rc = textappend(env, &records->field[f], reader->tok[f]);
    if (rc != 0) break;
    // Counted only after all its fields are stored, so a record is never half present in the
    // count.
    records->count++;
  }
  // An error at any line discards the records collected so far, which keeps a partly read file
  // from being applied.
  if (rc != 0) auxrecordsfree(env, records);
  return rc;
}

int auxtagtexts(ZLVenv *env, auxrecords *records, const char *format) {
  char *name = records->field[0].buf;
  char *field = records->field[1].buf;
  auxtextlist texts;
  int rc = 0;
  for (int64_t k = 0; k < records->count && rc == 0; ++k) {
    // Both lengths are taken before the text is cut and unescaped in place. The steps to the next
    // record need the original lengths, or they would land inside the old text.
    const size_t nlen = std::strlen(name);
    const size_t flen = std::strlen(field);
    const char *close = nullptr;
    if (flen >= 2 && field[0] == '"') {
      for (const char *p = field + 1; *p != '\0'; ++p) {
        if (*p == '\\') {
          // A backslash as the last character escapes nothing, so the text counts as not closed.
          if (p[1] == '\0') break;
          ++p;  // the escaped character cannot close the text
        } else if (*p == '"') {
          close = p;
          break;
        }
      }
    }
    if (close == nullptr) {
      seterror(env, ZLV_ERROR_FILE_READ, 0, "Expected format '%s', found '%.200s %.200s'", format,
               name, field);
      rc = ZLV_ERROR_FILE_READ;
      break;
    }
    field[close - field] = '\0';
    jsonunescape(field + 1);
    rc = textappend(env, &texts, field + 1);
    name += nlen + 1;
    field += flen + 1;
  }
  // Only the new list is released; the records keep their old second field and remain the caller's
  // to free.
  if (rc != 0) {
    envfree(env, texts.buf);
    return rc;
  }
  envfree(env, records->field[1].buf);
  // The records take over the new buffer, so texts must not be freed here.
  records->field[1] = texts;
  return 0;
}

int auxcheckindexes(ZLVenv *env, const auxrecords *records, int32_t kind) {
  if (!isindexkind(kind)) return 0;
  const char *name = records->field[0].buf;
  for (int64_t k = 0; k < records->count; ++k) {
    char *end = nullptr;
    const long v = std::strtol(name, &end, 10);
    // Accepts 7 but not 7x, -1 or an empty number. strtol returns the largest long on overflow,
    // which is above the bound and is refused as well.
    if (end == name || *end != '\0' || v < 0 || v > 2000000000) {
      seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0, "Invalid index '%.200s' in attribute file",
               name);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    name += std::strlen(name) + 1;
  }
  return 0;
}

int auxapplyint(ZLVmodel *model, const char *attr, int32_t kind, auxrecords *records) {
  // A model held by a server: the server resolves the names and sets the values.
  if (model->remotenum > 0) {
    return rmtattrfile(model, RMT_R_FILEINTATTR, attr, kind, static_cast<int>(records->count),
                       records->field[0].buf, records->field[1].buf);
  }
  return attrfileint(model, attr, kind, static_cast<int>(records->count), records->field[0].buf,
                     records->field[1].buf);
}

int auxapplydbl(ZLVmodel *model, const char *attr, int32_t kind, auxrecords *records) {
  if (model->remotenum > 0) {
    return rmtattrfile(model, RMT_R_FILEDBLATTR, attr, kind, static_cast<int>(records->count),
                       records->field[0].buf, records->field[1].buf);
  }
  return attrfiledbl(model, attr, kind, static_cast<int>(records->count), records->field[0].buf,
                     records->field[1].buf);
}

int auxapplystr(ZLVmodel *model, const char *attr, int32_t kind, auxrecords *records) {
  if (model->remotenum > 0) {
    return rmtattrfile(model, RMT_R_FILETAGATTR, attr, kind, static_cast<int>(records->count),
                       records->field[0].buf, records->field[1].buf);
  }
  return attrfilestr(model, attr, kind, static_cast<int>(records->count), records->field[0].buf,
                     records->field[1].buf);
}

// Values are applied first, and priorities only if that succeeded. Both calls pass the same names,
// with field 1 for the values and field 2 for the priorities.
int auxapplyhints(ZLVmodel *model, auxrecords *records) {
  const int n = static_cast<int>(records->count);
  if (model->remotenum > 0) {
    int rc = rmtattrfile(model, RMT_R_FILEDBLATTR, "VarHintVal", OBJ_VAR, n,
                         records->field[0].buf, records->field[1].buf);
    if (rc == 0) {
      rc = rmtattrfile(model, RMT_R_FILEINTATTR, "VarHintPri", OBJ_VAR, n, records->field[0].buf,
                       records->field[2].buf);
    }
    return rc;
  }
  int rc = attrfiledbl(model, "VarHintVal", OBJ_VAR, n, records->field[0].buf,
                       records->field[1].buf);
  if (rc == 0) {
    rc = attrfileint(model, "VarHintPri", OBJ_VAR, n, records->field[0].buf,
                     records->field[2].buf);
  }
  return rc;
}

int auxreadattrdbl(ZLVmodel *model, FILE *file, auxtokline *reader, const char *attr,
                   int32_t kind, const char *format, bool stopatsection) {
  auxrecords records;
  // Limit 0 splits the whole line, so a line with a third token is a format error.
  int rc = auxreadrecords(model, file, reader, attr, kind, format, 2, 0, stopatsection, &records);
  if (rc == 0) rc = auxcheckindexes(model->env, &records, kind);
  if (rc == 0) rc = auxapplydbl(model, attr, kind, &records);
  auxrecordsfree(model->env, &records);
  return rc;
}

int auxreadattrint(ZLVmodel *model, FILE *file, auxtokline *reader, const char *attr,
                   int32_t kind, const char *format, bool stopatsection) {
  auxrecords records;
  int rc = auxreadrecords(model, file, reader, attr, kind, format, 2, 0, stopatsection, &records);
  if (rc == 0) rc = auxcheckindexes(model->env, &records, kind);
  if (rc == 0) rc = auxapplyint(model, attr, kind, &records);
  auxrecordsfree(model->env, &records);
  return rc;
}

int auxreadattrhints(ZLVmodel *model, FILE *file, auxtokline *reader, bool stopatsection) {
  auxrecords records;
  int rc = auxreadrecords(model, file, reader, "VarHintVal", OBJ_VAR,
                          "[var_name] [float_value] [integer_value]", 3, 0, stopatsection,
                          &records);
  // No index check is needed, since hints belong to variables, which are given by name.
  if (rc == 0) rc = auxapplyhints(model, &records);
  auxrecordsfree(model->env, &records);
  return rc;
}

}  // namespace zelvon
