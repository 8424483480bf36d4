// Nonlinear rows and the pending nonlinear record as typed command messages, and their replay.
#include "nonlinear/expr/nlmsg.h"

#include <cstring>
#include <vector>

#include "model/update/pending.h"
#include "nonlinear/expr/nlattr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlpend.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Growth of the pending row list that replay appends to.
constexpr int32_t NLMSG_ROWLISTCAP = 128;

// Turns nonlinear rows and queued nonlinear changes into typed argument lists for a sink, and
// turns such messages back into queued changes of a model. Writer and reader share no layout
// description: the order and types of the arguments in the serialize functions have to match the
// checks in the replay functions, so the two must be changed together. The replay side tests
// argument counts, types and array lengths before it reads an array, and then hands the data to
// the routines that build or queue expressions, rows and changes.
void addname(rmtargs *a, const char *name) {
  // The count includes the terminating zero, so "abc" has 4 bytes, an empty name has 1, and 0 is
  // left to mean no name. strarg relies on this.
  rmtadd(a, RMT_BYTES, name != nullptr ? static_cast<int64_t>(std::strlen(name)) + 1 : 0, name);
}

// The indices in [0, n) whose flag word has bit.
int flaggedindices(ZLVenv *env, const int32_t *flags, int32_t n, int32_t bit, int32_t **out,
                   int32_t *count) {
  *out = nullptr;
  *count = 0;
  int32_t k = 0;
  // Counts first, so that the index array gets its exact size.
  for (int32_t i = 0; i < n; ++i) k += (flags[i] & bit) != 0;
  // With no match the outputs stay null and 0, and the caller has nothing to free.
  if (k == 0) return 0;
  auto *ind = static_cast<int32_t *>(envmalloc(env, static_cast<size_t>(k) * sizeof(int32_t)));
  if (ind == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  k = 0;
  for (int32_t i = 0; i < n; ++i) {
    if ((flags[i] & bit) != 0) ind[k++] = i;
  }
  *out = ind;
  *count = k;
  return 0;
}

// kind (k, indices[, the values of the flagged entries]) over the entries with bit; nothing when
// none has it or the value array (width bytes per entry, of wire type) is missing.
int putflagged(ZLVenv *env, const nlmsgsink &sink, int32_t kind, const int32_t *flags, int32_t n,
               int32_t bit, const void *values, size_t width, int32_t type) {
  // A width of 0 asks for a message with indices only, as for deletions; just with a positive
  // width does a null array mean that there is nothing to send.
  if (width != 0 && values == nullptr) return 0;
  int32_t *ind = nullptr;
  int32_t k = 0;
  int rc = flaggedindices(env, flags, n, bit, &ind, &k);
  if (rc != 0 || k == 0) return rc;
  void *vals = nullptr;
  if (width != 0) {
    vals = envmalloc(env, width * static_cast<size_t>(k));
    if (vals == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t e = 0; rc == 0 && e < k; ++e) {
      // Packs the values in index order. If entries 1 and 4 carry the bit, ind is {1, 4} and vals
      // holds values[1] and values[4] side by side.
      std::memcpy(static_cast<char *>(vals) + width * e,
                  static_cast<const char *>(values) + width * ind[e], width);
    }
  }
  if (rc == 0) {
    rmtargs a{};
    rmtaddint(&a, &k);
    rmtadd(&a, RMT_INTARRAY, k, ind);
    if (width != 0) rmtadd(&a, type, k, vals);
    rc = sink.put(sink.ctx, kind, &a);
  }
  // Reached on success and on failure alike. The arrays are gone once this returns, so a sink must
  // not hold on to them after put.
  envfree(env, vals);
  envfree(env, ind);
  return rc;
}

// kind (k, indices, the k texts joined) over the entries with bit; nothing when none has it or
// there are no texts.
int putflaggedtexts(ZLVenv *env, const nlmsgsink &sink, int32_t kind, const int32_t *flags,
                    int32_t n, int32_t bit, char *const *texts) {
  if (texts == nullptr) return 0;
  int32_t *ind = nullptr;
  int32_t k = 0;
  int rc = flaggedindices(env, flags, n, bit, &ind, &k);
  if (rc != 0 || k == 0) return rc;
  auto *picked = static_cast<const char **>(envmalloc(env, sizeof(char *) * k));
  int64_t bytes = 0;
  char *joined = nullptr;
  if (picked == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  // Only the pointers are gathered here; the texts still belong to the pending record, and just
  // the array and the joined copy are freed below.
  for (int32_t e = 0; rc == 0 && e < k; ++e) picked[e] = texts[ind[e]];
  if (rc == 0) rc = rmtjoinstrs(env, k, picked, &bytes, &joined);
  if (rc == 0) {
    rmtargs a{};
    rmtaddint(&a, &k);
    rmtadd(&a, RMT_INTARRAY, k, ind);
    rmtadd(&a, RMT_BYTES, bytes, joined);
    rc = sink.put(sink.ctx, kind, &a);
  }
  envfree(env, joined);
  envfree(env, picked);
  envfree(env, ind);
  return rc;
}

// Shape tests of a decoded message.
bool hastype(const gcmsgview &m, int k, int32_t type) { return k < m.nargs && m.type[k] == type; }
// Does not look at the type, so hastype has to come first. An argument without data reads as 0.
int32_t intarg(const gcmsgview &m, int k) {
  return m.data[k] != nullptr ? *static_cast<const int32_t *>(m.data[k]) : 0;
}
double dblarg(const gcmsgview &m, int k) {
  return m.data[k] != nullptr ? *static_cast<const double *>(m.data[k]) : 0.0;
}
template <class T>
const T *arrarg(const gcmsgview &m, int k) {
  return static_cast<const T *>(m.data[k]);
}
// A string argument: null for count 0, else the text when it ends in its terminating zero.
bool strarg(const gcmsgview &m, int k, const char **out) {
  *out = nullptr;
  if (!hastype(m, k, RMT_BYTES)) return false;
  if (m.count[k] == 0) return true;
  const char *s = arrarg<char>(m, k);
  // Without this test a text that lacks its end would be read past the message by later string
  // functions.
  if (s == nullptr || s[m.count[k] - 1] != '\0') return false;
  *out = s;
  return true;
}

// The k texts of a joined list; false when it does not hold k terminated texts.
bool splittexts(const gcmsgview &m, int at, int32_t k, std::vector<const char *> *out) {
  out->clear();
  // The pointers collected here lead into the message itself and are valid only as long as its
  // data is.
  const char *text = arrarg<char>(m, at);
  int64_t pos = 0;
  for (int32_t e = 0; e < k; ++e) {
    if (text == nullptr || pos >= m.count[at]) return false;
    // The search is limited to the bytes that remain. For k = 2 and the five bytes of "ab" and "c"
    // with their zeros, pos goes 0, 3, 5; a third text would fail because pos has reached the
    // count.
    const void *end = std::memchr(text + pos, '\0', static_cast<size_t>(m.count[at] - pos));
    if (end == nullptr) return false;
    out->push_back(text + pos);
    pos = static_cast<const char *>(end) - text + 1;
  }
  return true;
}

// True when the result column, the argument column of a function row and every expression
// column of an NL row lie in [0, ncols).
bool columnsexist(const nlrow *row, int32_t ncols) {
  auto ok = [&](int32_t j) { return j >= 0 && j < ncols; };
  if (!ok(row->resvar)) return false;
  // The argument column counts only for function rows. Replay builds an expression row with -1
  // there, which this test would reject.
  if (row->type != NLROW_NL) return ok(row->argvar);
  const nlexpr *e = row->u.expr;
  for (int32_t k = 0; e != nullptr && k < e->nnodes; ++k) {
    // For other opcodes the data value is not a column, so only variable nodes are tested.
    if (e->opcode[k] == NLOP_VARIABLE && !ok(nlexprcol(e->data[k]))) return false;
  }
  return true;
}

}  // namespace

int nlrowserialize(ZLVenv *env, const nlmsgsink &sink, int32_t kind, int32_t count,
                   nlrow *const *rows) {
  (void)env;
  for (int32_t i = 0; i < count; ++i) {
    const nlrow *row = rows[i];
    const int32_t type = row->type;
    // Checked row by row, so the rows before a bad one have already gone to the sink when the
    // error is returned.
    if (type != NLROW_NL && (type < NLROW_FIRSTFUNC || type > NLROW_LASTFUNC)) {
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    // The first five arguments are common to all rows, and the type decides what follows. The
    // totals are 9 for an expression, 7 for a polynomial, 6 for a function with one parameter and
    // 5 for the rest, and nlrowreplay tests exactly these.
    rmtargs a{};
    addname(&a, row->name);
    rmtaddint(&a, &row->type);
    rmtadd(&a, RMT_CHAR, 1, &row->sense);
    rmtaddint(&a, &row->resvar);
    rmtaddint(&a, &row->argvar);
    int32_t n = 0;
    int32_t *opcode = nullptr;
    int32_t *parent = nullptr;
    double *data = nullptr;
    switch (type) {
      case NLROW_NL:
        nlexprget(row->u.expr, &n, &opcode, &data, &parent);
        if (n < 0) n = 0;
        rmtaddint(&a, &n);
        // Rows send opcode, parent, data, whereas the objective and constraint messages send
        // opcode, data, parent.
        rmtadd(&a, RMT_INTARRAY, n, opcode);
        rmtadd(&a, RMT_INTARRAY, n, parent);
        rmtadd(&a, RMT_DBLARRAY, n, data);
        break;
      case NLF_POLY:
        rmtaddint(&a, &row->u.poly->count);
        rmtadd(&a, RMT_DBLARRAY, row->u.poly->count, row->u.poly->coefs);
        break;
      case NLF_EXPA:
      case NLF_LOGA:
      case NLF_POW:
      case NLF_SIGNPOW:
        rmtadddbl(&a, &row->u.a);
        break;
      default:
        break;
    }
    const int rc = sink.put(sink.ctx, kind, &a);
    if (rc != 0) return rc;
  }
  return 0;
}

int nlrowlistser(ZLVenv *env, const nlmsgsink &sink, const nlrowlist *list) {
  // A missing or empty list is a success that sends nothing.
  if (list == nullptr || list->count <= 0) return 0;
  return nlrowserialize(env, sink, NLMSG_ROW, list->count, list->rows);
}

int nlpendserialize(ZLVenv *env, ZLVmodel *model, const nlmsgsink &sink, const nlpending *pend) {
  (void)model;
  if (pend == nullptr) return 0;
  // The objective: always written, with no nodes when none is queued.
  {
    int32_t n = 0;
    int32_t *opcode = nullptr;
    int32_t *parent = nullptr;
    double *data = nullptr;
    // With no queued objective the arrays stay null and n stays 0, and replay then looks only at
    // the deletion flag.
    if (pend->objective != nullptr) nlexprget(pend->objective, &n, &opcode, &data, &parent);
    if (n < 0) n = 0;
    rmtargs a{};
    rmtaddint(&a, &pend->objdeleted);
    rmtaddint(&a, &n);
    rmtadd(&a, RMT_INTARRAY, n, opcode);
    rmtadd(&a, RMT_DBLARRAY, n, data);
    rmtadd(&a, RMT_INTARRAY, n, parent);
    const int rc = sink.put(sink.ctx, NLMSG_OBJ, &a);
    if (rc != 0) return rc;
  }
  // One message per added constraint, in queue order, so replay adds them in the same order.
  for (int32_t k = 0; k < pend->count; ++k) {
    int32_t n = 0;
    int32_t *opcode = nullptr;
    int32_t *parent = nullptr;
    double *data = nullptr;
    nlexprget(pend->exprs[k], &n, &opcode, &data, &parent);
    if (n < 0) n = 0;
    rmtargs a{};
    rmtaddint(&a, &n);
    rmtadd(&a, RMT_INTARRAY, n, opcode);
    rmtadd(&a, RMT_DBLARRAY, n, data);
    rmtadd(&a, RMT_INTARRAY, n, parent);
    rmtadd(&a, RMT_CHAR, 1, &pend->senses[k]);
    rmtadddbl(&a, &pend->rhs[k]);
    addname(&a, pend->names != nullptr ? pend->names[k] : nullptr);
    const int rc = sink.put(sink.ctx, NLMSG_CON, &a);
    if (rc != 0) return rc;
  }
  // The flags tell which constraints have changes; without them the record holds only the
  // objective and the additions.
  if (pend->flags == nullptr || pend->nflags <= 0) return 0;
  const int32_t *f = pend->flags;
  const int32_t n = pend->nflags;
  // One message per kind of change. A constraint with several bits appears in several messages,
  // for example in both the sense and the right-hand side one. The first error stops the sequence.
  int rc = putflagged(env, sink, NLMSG_DELETE, f, n, NLCHG_DELETE, nullptr, 0, 0);
  if (rc == 0) rc = putflagged(env, sink, NLMSG_SENSE, f, n, NLCHG_SENSE, pend->newsenses, 1,
                               RMT_BYTES);
  if (rc == 0) rc = putflagged(env, sink, NLMSG_RHS, f, n, NLCHG_RHS, pend->newrhs,
                               sizeof(double), RMT_DBLARRAY);
  if (rc == 0) rc = putflagged(env, sink, NLMSG_IISFORCE, f, n, NLCHG_IISFORCE, pend->iisforce,
                               sizeof(int32_t), RMT_INTARRAY);
  if (rc == 0) rc = putflaggedtexts(env, sink, NLMSG_NAME, f, n, NLCHG_NAME, pend->newnames);
  if (rc == 0) rc = putflaggedtexts(env, sink, NLMSG_TAG, f, n, NLCHG_TAG, pend->newtags);
  return rc;
}

// ---- Replay ----

int nlreplayobj(ZLVmodel *model, const gcmsgview &msg) {
  if (msg.nargs != 5 || !hastype(msg, 0, RMT_INT) || !hastype(msg, 1, RMT_INT) ||
      !hastype(msg, 2, RMT_INTARRAY) || !hastype(msg, 3, RMT_DBLARRAY) ||
      !hastype(msg, 4, RMT_INTARRAY)) {
    return ZLV_ERROR_FILE_READ;
  }
  const int32_t deleted = intarg(msg, 0);
  const int32_t n = intarg(msg, 1);
  // The stated length has to agree with all three arrays, since the code after this reads n
  // elements from each.
  if (n < 0 || msg.count[2] != n || msg.count[3] != n || msg.count[4] != n) {
    return ZLV_ERROR_FILE_READ;
  }
  // The writer sends this message even when nothing is queued; returning here avoids asking for a
  // pending record without need.
  if (deleted == 0 && n == 0) return 0;
  nlpending *pend = nullptr;
  int rc = nlpendgetmodel(model, &pend);
  if (rc != 0) return rc;
  // A deletion wins over any nodes in the same message: the queued expression is dropped and only
  // the flag remains.
  if (deleted != 0) {
    nlexprfree(model->env, &pend->objective);
    pend->objdeleted = 1;
    return 0;
  }
  // Validated again: a recording is outside input, and the replaying model decides which
  // columns exist.
  rc = nlexprcheck(model->env, model->pending->numvars, n, arrarg<int32_t>(msg, 2),
                   arrarg<double>(msg, 3), arrarg<int32_t>(msg, 4), "nonlinear objective");
  if (rc != 0) return rc;
  nlexpr *e = nullptr;
  rc = nlexprnew(model->env, &e, n, arrarg<int32_t>(msg, 2), arrarg<double>(msg, 3),
                 arrarg<int32_t>(msg, 4));
  if (rc != 0) return rc;
  // The old objective is freed only after the new one has been built, so a failed check or
  // allocation leaves the queued one as it was.
  nlexprfree(model->env, &pend->objective);
  pend->objective = e;
  return 0;
}

int nlreplaycon(ZLVmodel *model, const gcmsgview &msg) {
  // The type of the seventh argument, the name, is tested by strarg below.
  if (msg.nargs != 7 || !hastype(msg, 0, RMT_INT) || !hastype(msg, 1, RMT_INTARRAY) ||
      !hastype(msg, 2, RMT_DBLARRAY) || !hastype(msg, 3, RMT_INTARRAY) ||
      !hastype(msg, 4, RMT_CHAR) || !hastype(msg, 5, RMT_DOUBLE)) {
    return ZLV_ERROR_FILE_READ;
  }
  const int32_t n = intarg(msg, 0);
  const char *name = nullptr;
  if (n < 0 || msg.count[1] != n || msg.count[2] != n || msg.count[3] != n ||
      msg.data[4] == nullptr || !strarg(msg, 6, &name)) {
    return ZLV_ERROR_FILE_READ;
  }
  // The arrays are passed on in the order of the message, and the node contents are left to
  // nladdconstr.
  return nladdconstr(model, n, arrarg<int32_t>(msg, 1), arrarg<double>(msg, 2),
                     arrarg<int32_t>(msg, 3), *arrarg<char>(msg, 4), dblarg(msg, 5), name);
}

int nlrowreplay(ZLVmodel *model, const gcmsgview &msg) {
  ZLVenv *env = model->env;
  const char *name = nullptr;
  // Only the common part is tested here. The exact count depends on the type and is tested in the
  // branches.
  if (msg.nargs < 5 || !strarg(msg, 0, &name) || !hastype(msg, 1, RMT_INT) ||
      !hastype(msg, 2, RMT_CHAR) || msg.data[2] == nullptr || !hastype(msg, 3, RMT_INT) ||
      !hastype(msg, 4, RMT_INT)) {
    return ZLV_ERROR_FILE_READ;
  }
  const int32_t type = intarg(msg, 1);
  const char sense = *arrarg<char>(msg, 2);
  const int32_t res = intarg(msg, 3);
  const int32_t arg = intarg(msg, 4);
  nlrow *row = nullptr;
  int rc = 0;
  if (type == NLROW_NL) {
    // A wrong argument count or type gives -1, so the one test n < 0 covers these cases as well as
    // a negative length.
    const int32_t n = msg.nargs == 9 && hastype(msg, 5, RMT_INT) ? intarg(msg, 5) : -1;
    if (n < 0 || !hastype(msg, 6, RMT_INTARRAY) || !hastype(msg, 7, RMT_INTARRAY) ||
        !hastype(msg, 8, RMT_DBLARRAY) || msg.count[6] != n || msg.count[7] != n ||
        msg.count[8] != n) {
      return ZLV_ERROR_FILE_READ;
    }
    // This kind orders the arrays opcode, parent, data. The expression is validated as any
    // expression from outside.
    rc = mdlpendget(model);
    if (rc == 0) {
      rc = nlexprcheck(env, model->pending->numvars, n, arrarg<int32_t>(msg, 6),
                       arrarg<double>(msg, 8), arrarg<int32_t>(msg, 7), "nonlinear row");
    }
    if (rc != 0) return rc;
    // The argument column is passed as -1 whatever the message holds, because an expression names
    // its columns in its nodes.
    rc = nlrownew(env, &row, name, type, sense, res, -1, n, arrarg<int32_t>(msg, 6),
                  arrarg<double>(msg, 8), arrarg<int32_t>(msg, 7));
  } else if (type == NLF_POLY) {
    const int32_t n = msg.nargs == 7 && hastype(msg, 5, RMT_INT) ? intarg(msg, 5) : -1;
    if (n < 0 || !hastype(msg, 6, RMT_DBLARRAY) || msg.count[6] != n) return ZLV_ERROR_FILE_READ;
    rc = nlrownew(env, &row, name, type, sense, res, arg, n, arrarg<double>(msg, 6));
  } else if (type == NLF_EXPA || type == NLF_LOGA || type == NLF_POW || type == NLF_SIGNPOW) {
    if (msg.nargs != 6 || !hastype(msg, 5, RMT_DOUBLE)) return ZLV_ERROR_FILE_READ;
    rc = nlrownew(env, &row, name, type, sense, res, arg, dblarg(msg, 5));
  } else if (type >= NLROW_FIRSTFUNC && type <= NLROW_LASTFUNC) {
    if (msg.nargs != 5) return ZLV_ERROR_FILE_READ;
    rc = nlrownew(env, &row, name, type, sense, res, arg);
  } else {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // Function rows have not asked for the pending record yet, and the column test needs it.
  if (rc == 0) rc = mdlpendget(model);
  // A recording is outside input: every column the row reads must exist in the model.
  if (rc == 0 && !columnsexist(row, model->pending->numvars)) rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
  mdlpending *pend = rc == 0 ? model->pending : nullptr;
  // The list is created by the first row that needs it.
  if (rc == 0 && pend->nlrows == nullptr) rc = nlrowlistnew(env, &pend->nlrows, NLMSG_ROWLISTCAP);
  if (rc == 0) {
    nlrowlist *list = pend->nlrows;
    if (list->count >= list->capacity) {
      // Grows by a fifth plus one: 128 becomes 153 + 1 = 154. The added one makes sure that a
      // small capacity grows too, such as 1 to 2.
      const int64_t cap = static_cast<int64_t>(1.2 * list->capacity) + 1;
      auto *grown = cap <= INT32_MAX ? static_cast<nlrow **>(envrealloc(
                                           env, list->rows, static_cast<size_t>(cap) * sizeof(nlrow *)))
                                     : nullptr;
      // The result is kept apart from list->rows until it is known to be good, so a failure leaves
      // the list and its rows intact.
      if (grown == nullptr) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      } else {
        list->rows = grown;
        list->capacity = static_cast<int32_t>(cap);
      }
    }
    // The list owns the row from here on. Nothing after this can fail, so the cleanup below never
    // frees a row that is in the list.
    if (rc == 0) list->rows[list->count++] = row;
  }
  if (rc != 0) nlrowfree(env, &row);
  return rc;
}

int nlreplaychange(ZLVmodel *model, int32_t kind, const gcmsgview &msg) {
  // A deletion has only the count and the indices; the other kinds add one array or text block.
  const int want = kind == NLMSG_DELETE ? 2 : 3;
  if (msg.nargs != want || !hastype(msg, 0, RMT_INT) || !hastype(msg, 1, RMT_INTARRAY)) {
    return ZLV_ERROR_FILE_READ;
  }
  const int32_t k = intarg(msg, 0);
  if (k < 0 || msg.count[1] != k) return ZLV_ERROR_FILE_READ;
  // An empty change succeeds before the kind is looked at and before the third argument is tested.
  if (k == 0) return 0;
  const int *ind = arrarg<int>(msg, 1);
  // The values have to be of the expected type and as many as the indices, because the setters
  // receive only k as the length of both.
  auto values = [&](int32_t type) { return hastype(msg, 2, type) && msg.count[2] == k; };
  std::vector<const char *> texts;
  switch (kind) {
    case NLMSG_DELETE:
      return nldelconstrs(model, k, ind);
    case NLMSG_SENSE:
      if (!values(RMT_BYTES)) return ZLV_ERROR_FILE_READ;
      return nlsetsense(model, 0, k, ind, arrarg<char>(msg, 2));
    case NLMSG_RHS:
      if (!values(RMT_DBLARRAY)) return ZLV_ERROR_FILE_READ;
      return nlsetrhs(model, 0, k, ind, arrarg<double>(msg, 2));
    case NLMSG_IISFORCE:
      if (!values(RMT_INTARRAY)) return ZLV_ERROR_FILE_READ;
      return nlsetiisforce(model, 0, k, ind, arrarg<int32_t>(msg, 2));
    case NLMSG_NAME:
    case NLMSG_TAG:
      // The count of a text block is in bytes and cannot be compared with k, so splittexts finds
      // out whether it holds k texts.
      if (!hastype(msg, 2, RMT_BYTES) || !splittexts(msg, 2, k, &texts)) {
        return ZLV_ERROR_FILE_READ;
      }
      // texts holds only pointers into the message, which therefore has to stay alive during the
      // call.
      return kind == NLMSG_NAME ? nlsetname(model, 0, k, ind, texts.data())
                                : nlsettag(model, 0, k, ind, texts.data());
    default:
      return ZLV_ERROR_INVALID_ARGUMENT;
  }
}

}  // namespace zelvon
