// Byte images of presolve transforms. One routine per record kind lists the payload's image
// fields in image order; the sizer, the writer and the reader each implement the field
// operations, so the three can never disagree about the layout.
#include "mip/node/nodepack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "presolve/core/prerec.h"
#include "presolve/transform/pretrans.h"
#include "runtime/arena.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The transform's 32-bit scalar fields carried by the image, in image order. Counting the
// record's 32-bit scalars in declaration order: the first seven (result, modelcols, modelrows,
// workcols = n, the column map's length, workrows = m, the row map's length, precols = k, the
// length of the inverse column map invcolmap, prerows); the eleventh to twenty-third (nbndtight
// to slackcols); the four that follow the pointer block (crushundet, crush9, crush10,
// crush19); the twenty-sixth (objterms); and the one after those four (crush11). Not carried,
// zero on a rebuilt transform: quadflag, auxfirst, auxcount, complement (recomputed from the
// records instead, see rebuildflags), rowsnorecord, restart, fixrange and the bookkeeping
// fields after the maps. The two trailing 64-bit values are objcon and infbound. The maps: the
// row map rowmap (m entries), the column map colmap (n), the optional third map invcolmap (k)
// and the optional per-column map crushstat (n, the crush status of each working column, which
// goes with the crush counts above); the record count is nrecs.
constexpr int32_t pretrans::*kHeaderFields[] = {
    &pretrans::result,     &pretrans::modelcols, &pretrans::modelrows, &pretrans::workcols,
    &pretrans::workrows,   &pretrans::precols,   &pretrans::prerows,   &pretrans::nbndtight,
    &pretrans::ncoefmod,   &pretrans::nineqtoeq, &pretrans::ndelrows,  &pretrans::ndelcols,
    &pretrans::keptcols,   &pretrans::crushcols, &pretrans::nsemi,     &pretrans::added1,
    &pretrans::added2,     &pretrans::rangecols, &pretrans::added3,    &pretrans::slackcols,
    &pretrans::crushundet, &pretrans::crush9,    &pretrans::crush10,   &pretrans::crush19,
    &pretrans::objterms,   &pretrans::crush11};
constexpr int kNumHeaderFields = static_cast<int>(std::size(kHeaderFields));
static_assert(kNumHeaderFields == 26);

// Size field, header scalars, the two map flags, the record count and the two trailing values.
constexpr uint64_t kFixedBytes = 8 + 4 * kNumHeaderFields + 4 + 4 + 4 + 8 + 8;
static_assert(kFixedBytes == 140);

constexpr uint64_t align8(uint64_t bytes) { return (bytes + 7) & ~uint64_t{7}; }

// Payload struct of each kind that has an image; 0 for kinds without one.
size_t payloadbytes(int32_t kind) {
  switch (kind) {
    case 1:
      return sizeof(prek01);
    case 2:
      return sizeof(prek02);
    case 3:
    case 18:
      return sizeof(prek03);
    case 4:
      return sizeof(prek04);
    case 9:
      return sizeof(prek09);
    case 10:
      return sizeof(prek10);
    case 11:
      return sizeof(prek11);
    case 13:
      return sizeof(prek13);
    case 14:
      return sizeof(prek14);
    case 15:
      return sizeof(prek15);
    case 16:
      return sizeof(prek16);
    case 17:
      return sizeof(prek17);
    case 19:
      return sizeof(prek19);
    case 20:
      return sizeof(prek20);
    case 23:
      return sizeof(prek23);
    case 24:
      return sizeof(prek24);
    case 25:
      return sizeof(prek25);
    case 26:
      return sizeof(prek26);
    default:
      return 0;
  }
}

// A record that can be imaged: a kind with an image layout, and for kind 18 the row form (the
// expression form has a payload of its own that the layout does not describe).
bool hasimage(const prerec *r) { return payloadbytes(r->kind) != 0 && !prerec18nl(r); }

template <class T>
T *as(void *p) {
  return static_cast<T *>(p);
}
template <class T>
const T *as(const void *p) {
  return static_cast<const T *>(p);
}

// Entry `count` of a start array (the number of entries it spans); 0 without an array.
int32_t lastentry(const int32_t *start, int32_t count) {
  return start != nullptr && count >= 0 ? start[count] : 0;
}

// The payload's image fields in image order. IO::writes tells whether the payload is the source
// (sizer, writer) or the destination (reader); derived counts are taken from the payload only
// when it is the source.
template <class IO, class V>
bool walkpayload(IO &io, int32_t kind, V *payload) {
  switch (kind) {
    case 1: {
      auto *p = as<prek01>(payload);
      return io.i32(p->col) && io.f64(p->value);
    }
    case 2: {
      auto *p = as<prek02>(payload);
      return io.count(p->n) && io.i32(p->col) && io.f64(p->c) && io.arr(p->cols, p->n) &&
             io.arr(p->coefs, p->n);
    }
    case 15: {
      auto *p = as<prek15>(payload);
      return io.count(p->n) && io.i32(p->z) && io.f64(p->constant) && io.arr(p->cols, p->n) &&
             io.arr(p->coefs, p->n);
    }
    case 3:
    case 18: {
      auto *p = as<prek03>(payload);
      int32_t s = IO::writes ? lastentry(p->rowbeg, p->n) : 0;
      return io.count(p->n) && io.count(s) && io.i32(p->col) && io.i32(p->type) &&
             io.f64(p->start) && io.arr(p->rows, p->n) && io.arr(p->rconst, p->n) &&
             io.starts(p->rowbeg, p->n, s) && io.arr(p->cols, s) && io.arr(p->coefs, s);
    }
    case 4: {
      auto *p = as<prek04>(payload);
      return io.i32(p->keep) && io.i32(p->rem) && io.f64(p->lbk) && io.f64(p->lbj) &&
             io.f64(p->ubk) && io.f64(p->ubj) && io.f64(p->scale) && io.i32(p->itype);
    }
    case 9: {
      auto *p = as<prek09>(payload);
      return io.i32(p->col) && io.f64(p->shift) && io.f64(p->scale);
    }
    case 10: {
      auto *p = as<prek10>(payload);
      return io.i32(p->j) && io.i32(p->k) && io.f64(p->a) && io.f64(p->b) && io.f64(p->c);
    }
    case 11: {
      auto *p = as<prek11>(payload);
      return io.i32(p->row) && io.i32(p->col) && io.f64(p->scale);
    }
    case 13: {
      auto *p = as<prek13>(payload);
      return io.i32(p->col) && io.i32(p->indicator);
    }
    case 17: {
      auto *p = as<prek17>(payload);
      return io.i32(p->a) && io.i32(p->b);
    }
    case 23: {
      auto *p = as<prek23>(payload);
      return io.i32(p->c) && io.i32(p->e);
    }
    case 14: {
      // The two last doubles travel swapped: rhs0, ratio, rhs1.
      auto *p = as<prek14>(payload);
      return io.count(p->n) && io.i32(p->r0) && io.i32(p->r1) && io.i32(p->p) && io.f64(p->rhs0) &&
             io.f64(p->ratio) && io.f64(p->rhs1) && io.arr(p->cols, p->n) && io.arr(p->coefs, p->n);
    }
    case 16: {
      auto *p = as<prek16>(payload);
      return io.count(p->nl) && io.count(p->nq) && io.i32(p->col) && io.f64(p->constant) &&
             io.arr(p->lcols, p->nl) && io.arr(p->lcoefs, p->nl) && io.arr(p->qa, p->nq) &&
             io.arr(p->qb, p->nq) && io.arr(p->qcoefs, p->nq);
    }
    case 19: {
      auto *p = as<prek19>(payload);
      return io.i32(p->v) && io.count(p->n) && io.arr(p->cols, p->n);
    }
    case 20: {
      auto *p = as<prek20>(payload);
      if (!io.count(p->nf) || !io.count(p->ns) || !io.f64(p->target)) return false;
      const int64_t t = int64_t{p->nf} + p->ns;
      return io.arr(p->cols, t) && io.arr(p->coefs, t) && io.arr(p->lo, p->ns) &&
             io.arr(p->hi, p->ns);
    }
    case 24: {
      auto *p = as<prek24>(payload);
      int32_t s = IO::writes ? lastentry(p->rowbeg, p->n) : 0;
      return io.count(p->n) && io.count(s) && io.i32(p->col) && io.f64(p->lb) && io.f64(p->ub) &&
             io.byte(p->type) && io.starts(p->rowbeg, p->n, s) && io.arr(p->senses, p->n) &&
             io.arr(p->rhs, p->n) && io.arr(p->cols, s) && io.arr(p->coefs, s);
    }
    case 25: {
      auto *p = as<prek25>(payload);
      int32_t s = IO::writes ? lastentry(p->rowbeg, p->m) : 0;
      return io.i32(p->seed) && io.i32(p->mode) && io.count(p->n) && io.count(p->m) &&
             io.count(s) && io.arr(p->cols, p->n) && io.arr(p->rows, p->m) &&
             io.starts(p->rowbeg, p->m, s) && io.arr(p->ecols, s) && io.arr(p->ecoefs, s) &&
             io.arr(p->rhs, p->m);
    }
    case 26: {
      auto *p = as<prek26>(payload);
      return io.i32(p->col) && io.count(p->n) && io.arr(p->opcodes, p->n) &&
             io.arr(p->parents, p->n) && io.arr(p->data, p->n);
    }
    default:
      return false;
  }
}

template <class P>
using elem = std::remove_cv_t<std::remove_pointer_t<std::remove_cv_t<P>>>;

struct sizer {
  static constexpr bool writes = true;
  uint64_t bytes = 0;
  bool i32(const int32_t &) { return add(4); }
  bool count(const int32_t &) { return add(4); }
  bool f64(const double &) { return add(8); }
  bool byte(const char &) { return add(1); }
  template <class P>
  bool arr(const P &, int64_t count) {
    return count < 0 || add(static_cast<uint64_t>(count) * sizeof(elem<P>));
  }
  template <class P>
  bool starts(const P &a, int32_t count, int32_t) {
    return arr(a, int64_t{count} + 1);
  }
  bool add(uint64_t b) {
    bytes += b;
    return true;
  }
};

struct writer {
  static constexpr bool writes = true;
  unsigned char *at;
  template <class T>
  bool put(const T &v) {
    std::memcpy(at, &v, sizeof(T));
    at += sizeof(T);
    return true;
  }
  bool i32(const int32_t &v) { return put(v); }
  bool count(const int32_t &v) { return put(v); }
  bool f64(const double &v) { return put(v); }
  bool byte(const char &v) { return put(v); }
  // A missing array of a positive count is written as zeros (an empty start array of a row
  // form is its one zero entry).
  template <class P>
  bool arr(const P &src, int64_t count) {
    if (count <= 0) return true;
    const size_t bytes = static_cast<size_t>(count) * sizeof(elem<P>);
    if (src != nullptr) {
      std::memcpy(at, src, bytes);
    } else {
      std::memset(at, 0, bytes);
    }
    at += bytes;
    return true;
  }
  template <class P>
  bool starts(const P &a, int32_t count, int32_t) {
    return arr(a, int64_t{count} + 1);
  }
};

// Reads an untrusted image: every read is checked against the bytes left, every count is
// non-negative, and arrays are copied into the record arena (8-byte aligned pieces).
struct reader {
  static constexpr bool writes = false;
  ZLVenv *env;
  const unsigned char *at;
  const unsigned char *end;
  arena *recs = nullptr;
  const char *fault = nullptr;  // what made the image malformed
  bool nomem = false;

  uint64_t left() const { return static_cast<uint64_t>(end - at); }
  bool bad(const char *why) {
    if (fault == nullptr) fault = why;
    return false;
  }
  template <class T>
  bool get(T &v) {
    if (left() < sizeof(T)) return bad("image ends inside a field");
    std::memcpy(&v, at, sizeof(T));
    at += sizeof(T);
    return true;
  }
  bool i32(int32_t &v) { return get(v); }
  bool f64(double &v) { return get(v); }
  bool byte(char &v) { return get(v); }
  bool count(int32_t &v) { return get(v) && (v >= 0 || bad("negative count")); }
  template <class T>
  bool arr(T *&dst, int64_t count) {
    dst = nullptr;
    if (count < 0) return bad("negative count");
    if (count == 0) return true;
    if (static_cast<uint64_t>(count) > left() / sizeof(T)) {
      return bad("array longer than the bytes left");
    }
    const size_t bytes = static_cast<size_t>(count) * sizeof(T);
    dst = static_cast<T *>(arenaalloc(env, recs, align8(bytes)));
    if (dst == nullptr) {
      nomem = true;
      return false;
    }
    std::memcpy(dst, at, bytes);
    at += bytes;
    return true;
  }
  // A start array of count + 1 entries: from 0, never decreasing, ending at the stated entry
  // count s.
  bool starts(int32_t *&dst, int32_t count, int32_t s) {
    if (!arr(dst, int64_t{count} + 1)) return false;
    if (dst[0] != 0 || dst[count] != s) return bad("start array does not match its entry count");
    for (int32_t k = 0; k < count; ++k) {
      if (dst[k + 1] < dst[k]) return bad("start array decreases");
    }
    return true;
  }
  // A map of count entries into a fresh block (one spare entry, as the transform's own maps
  // have); NULL for count 0.
  bool map(int32_t *&dst, int32_t count) {
    dst = nullptr;
    if (count == 0) return true;
    if (static_cast<uint64_t>(count) > left() / 4) return bad("map longer than the bytes left");
    dst = static_cast<int32_t *>(envmalloc(env, 4 * (static_cast<size_t>(count) + 1)));
    if (dst == nullptr) {
      nomem = true;
      return false;
    }
    std::memcpy(dst, at, 4 * static_cast<size_t>(count));
    dst[count] = -1;
    at += 4 * static_cast<size_t>(count);
    return true;
  }
};

int corrupt(reader &rd, const char *why) {
  rd.bad(why);
  return ZLV_ERROR_NODEFILE;
}

// The code of a failed read: out of memory, or a malformed image.
int failed(const reader &rd) { return rd.nomem ? ZLV_ERROR_OUT_OF_MEMORY : ZLV_ERROR_NODEFILE; }

uint64_t recordbytes(const prerec *r) {
  sizer s;
  s.bytes = 4;
  walkpayload(s, r->kind, static_cast<const void *>(r->payload));
  return s.bytes;
}

// Checks of a rebuilt payload against the column count n and the row count m of the maps:
// every column and row index a reader uses without its own test lies in range (start arrays
// were checked as they were read). NULL when sound, else the fault.
class payloadcheck {
 public:
  payloadcheck(int32_t n, int32_t m) : n_(n), m_(m) {}

  const char *operator()(int32_t kind, void *payload) const {
    switch (kind) {
      case 1:
        return col(as<prek01>(payload)->col);
      case 2: {
        const auto *p = as<prek02>(payload);
        return first({col(p->col), cols(p->cols, p->n)});
      }
      case 15:
        return cols(as<prek15>(payload)->cols, as<prek15>(payload)->n);
      case 3:
      case 18: {
        const auto *p = as<prek03>(payload);
        if (kind == 18 && prefunc(p->type) == 6) return "expression record in row form";
        return first({col(p->col), rowsor(p->rows, p->n), cols(p->cols, p->rowbeg[p->n])});
      }
      case 4:
        return first({col(as<prek04>(payload)->keep), col(as<prek04>(payload)->rem)});
      case 9:
        return col(as<prek09>(payload)->col);
      case 10:
        return first({col(as<prek10>(payload)->j), col(as<prek10>(payload)->k)});
      case 11:
        return first({row(as<prek11>(payload)->row), col(as<prek11>(payload)->col)});
      case 13:
        return col(as<prek13>(payload)->col);
      case 14: {
        const auto *p = as<prek14>(payload);
        return first({row(p->r0), row(p->r1), cols(p->cols, p->n)});
      }
      case 16: {
        const auto *p = as<prek16>(payload);
        return first({col(p->col), cols(p->lcols, p->nl), cols(p->qa, p->nq), cols(p->qb, p->nq)});
      }
      case 17:
        return first({col(as<prek17>(payload)->a), col(as<prek17>(payload)->b)});
      case 19: {
        const auto *p = as<prek19>(payload);
        return first({col(p->v), cols(p->cols, p->n)});
      }
      case 20: {
        // The second group's columns may be negative: a term without a column.
        const auto *p = as<prek20>(payload);
        const char *f = cols(p->cols, p->nf);
        for (int32_t k = 0; f == nullptr && k < p->ns; ++k) {
          if (p->cols[p->nf + k] >= n_) f = "column index out of range";
        }
        return f;
      }
      case 23: {
        const auto *p = as<prek23>(payload);
        return first({col(p->c), p->e < 0 || p->e > n_ ? "column index out of range" : nullptr});
      }
      case 24: {
        const auto *p = as<prek24>(payload);
        return first({col(p->col), cols(p->cols, p->rowbeg[p->n])});
      }
      case 25: {
        const auto *p = as<prek25>(payload);
        if (p->n < 1) return "record without its target column";
        return first({cols(p->cols, p->n), rowsor(p->rows, p->m), cols(p->ecols, p->rowbeg[p->m])});
      }
      case 26: {
        const auto *p = as<prek26>(payload);
        return first({col(p->col), expr(p->n, p->opcodes, p->parents, p->data)});
      }
      default:
        return "unknown record kind";
    }
  }

 private:
  static const char *first(std::initializer_list<const char *> faults) {
    for (const char *f : faults) {
      if (f != nullptr) return f;
    }
    return nullptr;
  }
  const char *col(int32_t j) const {
    return j >= 0 && j < n_ ? nullptr : "column index out of range";
  }
  const char *row(int32_t i) const { return i >= 0 && i < m_ ? nullptr : "row index out of range"; }
  // An expression in array form: known opcodes, pre-order parents, columns in range.
  const char *expr(int32_t n, const int32_t *op, const int32_t *par, const double *data) const {
    if (n < 1) return "expression without nodes";
    for (int32_t k = 0; k < n; ++k) {
      if (op[k] < 0 || op[k] > 21) return "unknown expression operator";
      if (k == 0 ? par[k] != -1 : par[k] < 0 || par[k] >= k) return "expression not in pre-order";
      if (op[k] == 1 && !(data[k] >= 0 && data[k] < n_)) return "column index out of range";
    }
    return nullptr;
  }
  const char *cols(const int32_t *a, int64_t count) const {
    for (int64_t k = 0; k < count; ++k) {
      if (a[k] < 0 || a[k] >= n_) return "column index out of range";
    }
    return nullptr;
  }
  // Row indices where -1 marks an entry without a row.
  const char *rowsor(const int32_t *a, int64_t count) const {
    for (int64_t k = 0; k < count; ++k) {
      if (a[k] < -1 || a[k] >= m_) return "row index out of range";
    }
    return nullptr;
  }
  int32_t n_;
  int32_t m_;
};

// Fields of our primal-form records that the image does not carry get their "none" marks
// instead of zero: a kind-2 record has no substitution row (-1) and pivot 1, a kind-24 record
// no dual row and no rows behind its entries (-1 each; the array exists because the full
// replay reads it).
bool primalform(reader &rd, int32_t kind, void *payload) {
  if (kind == 2) {
    auto *p = as<prek02>(payload);
    p->row = -1;
    p->pivot = 1.0;
  } else if (kind == 24) {
    auto *p = as<prek24>(payload);
    p->dualrow = -1;
    if (p->n > 0) {
      p->rows = static_cast<int32_t *>(
          arenaalloc(rd.env, rd.recs, align8(4 * static_cast<uint64_t>(p->n))));
      if (p->rows == nullptr) return false;
      for (int32_t k = 0; k < p->n; ++k) p->rows[k] = -1;
    }
  }
  return true;
}

// Reads one record (its kind already read) and pushes it on the list (newest first).
int readrecord(reader &rd, int32_t kind, const payloadcheck &check, prerec **head) {
  const size_t pbytes = payloadbytes(kind);
  if (pbytes == 0) return corrupt(rd, "record kind unknown or without an image");
  auto *block =
      static_cast<char *>(arenaalloc(rd.env, rd.recs, align8(sizeof(prerec)) + align8(pbytes)));
  if (block == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memset(block, 0, align8(sizeof(prerec)) + align8(pbytes));
  auto *r = reinterpret_cast<prerec *>(block);
  r->kind = kind;
  r->payload = block + align8(sizeof(prerec));
  if (!walkpayload(rd, kind, r->payload)) return failed(rd);
  if (const char *f = check(kind, r->payload)) return corrupt(rd, f);
  if (!primalform(rd, kind, r->payload)) return ZLV_ERROR_OUT_OF_MEMORY;
  r->next = *head;
  *head = r;
  return 0;
}

// Map entries against the counts: column-map entries are presolved columns or the marks of
// removed columns (-1, -2, or -(r + 3) for a working row r); row-map entries presolved rows or
// any negative mark; inverse-map entries the model's own working columns or -1; per-column
// crush statuses presolved columns, -1 or -2.
const char *checkmaps(const pretrans *t) {
  for (int32_t j = 0; j < t->workcols; ++j) {
    const int32_t c = t->colmap[j];
    if (c >= t->precols || (c <= -3 && -3 - static_cast<int64_t>(c) >= t->workrows)) {
      return "column map entry out of range";
    }
  }
  for (int32_t i = 0; i < t->workrows; ++i) {
    if (t->rowmap[i] >= t->prerows) return "row map entry out of range";
  }
  const int32_t own = t->modelcols < t->workcols ? t->modelcols : t->workcols;
  for (int32_t c = 0; t->invcolmap != nullptr && c < t->precols; ++c) {
    if (t->invcolmap[c] < -1 || t->invcolmap[c] >= own) return "inverse column map out of range";
  }
  for (int32_t j = 0; t->crushstat != nullptr && j < t->workcols; ++j) {
    if (t->crushstat[j] < -2 || t->crushstat[j] >= t->precols) {
      return "per-column map entry out of range";
    }
  }
  return nullptr;
}

const char *checkscalars(const pretrans *t) {
  if (t->modelcols < 0 || t->modelrows < 0 || t->workcols < 0 || t->workrows < 0 ||
      t->precols < 0 || t->prerows < 0 || t->keptcols < 0) {
    return "negative count in the header";
  }
  if (t->crushcols < 0 || t->crushcols > t->precols) return "crush column count out of range";
  // The kept columns come first among the presolved ones, the range columns right after them:
  // the crush writes range column p at position keptcols + p, which must stay a presolved column
  // (and a sum that cannot overflow).
  if (t->keptcols > t->precols || t->rangecols < 0 ||
      int64_t{t->keptcols} + t->rangecols > t->precols) {
    return "kept or range column count past the presolved columns";
  }
  return nullptr;
}

// A kind-23 record on the list means the crush must complement; the flag itself is not part of
// the image.
void rebuildflags(pretrans *t) {
  for (const prerec *r = t->records; r != nullptr; r = r->next) {
    if (r->kind == 23) t->complement = 1;
  }
}

int unpackinto(reader &rd, uint64_t len, pretrans *t) {
  uint64_t stated = 0;
  if (!rd.get(stated)) return failed(rd);
  if (stated != len) return corrupt(rd, "size field differs from the image length");
  for (int32_t pretrans::*f : kHeaderFields) {
    if (!rd.i32(t->*f)) return failed(rd);
  }
  if (const char *f = checkscalars(t)) return corrupt(rd, f);
  int32_t inverse = 0;
  if (!rd.map(t->rowmap, t->workrows) || !rd.map(t->colmap, t->workcols) || !rd.i32(inverse)) {
    return failed(rd);
  }
  if (inverse != 0 && inverse != 1) return corrupt(rd, "map flag neither 0 nor 1");
  // The inverse map, built when the transform is indexed, has one entry per presolved column:
  // without the map in the image, a presolved column count beyond the working columns and rows
  // has no bytes behind it and would only make the rebuilt transform allocate.
  if (inverse == 0 && int64_t{t->precols} > int64_t{t->workcols} + t->workrows) {
    return corrupt(rd, "presolved column count without its map");
  }
  int32_t percol = 0;
  if ((inverse == 1 && !rd.map(t->invcolmap, t->precols)) || !rd.i32(percol)) return failed(rd);
  if (percol != 0 && percol != 1) return corrupt(rd, "map flag neither 0 nor 1");
  if (percol == 1 && !rd.map(t->crushstat, t->workcols)) return failed(rd);
  if (const char *f = checkmaps(t)) return corrupt(rd, f);
  int32_t statedcount = 0;
  if (!rd.i32(statedcount) || !rd.f64(t->objcon) || !rd.f64(t->infbound)) return failed(rd);
  if (statedcount < -1) return corrupt(rd, "negative record count");
  // Records take more room rebuilt than in the image (headers, aligned arrays).
  rd.recs = arenacreate(rd.env, 2 * rd.left() + 256);
  if (rd.recs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  t->recarena = rd.recs;
  const payloadcheck check(t->workcols, t->workrows);
  int64_t count = 0;
  while (rd.left() > 0) {
    int32_t kind = 0;
    if (!rd.i32(kind)) return failed(rd);
    const int rc = readrecord(rd, kind, check, &t->records);
    if (rc != 0) return rc;
    if (++count >= INT32_MAX) return corrupt(rd, "too many records");
  }
  if (statedcount >= 0 && statedcount != count) {
    return corrupt(rd, "record count differs from the records");
  }
  rebuildflags(t);
  // The records are counted and every index is built afresh (maps absent from the image
  // included), so the rebuilt transform is whole and read-only like a published one.
  t->nrecs = -1;
  t->complete = 1;
  return pretransprepare(rd.env, t);
}

}  // namespace

uint64_t nodepacksize(const pretrans *trans) {
  if (trans == nullptr) return 0;
  uint64_t bytes =
      kFixedBytes + 4 * (static_cast<uint64_t>(trans->workrows > 0 ? trans->workrows : 0) +
                         static_cast<uint64_t>(trans->workcols > 0 ? trans->workcols : 0));
  if (trans->invcolmap != nullptr && trans->precols > 0)
    bytes += 4 * static_cast<uint64_t>(trans->precols);
  if (trans->crushstat != nullptr && trans->workcols > 0)
    bytes += 4 * static_cast<uint64_t>(trans->workcols);
  for (const prerec *r = trans->records; r != nullptr; r = r->next) {
    if (!hasimage(r)) return 0;
    bytes += recordbytes(r);
  }
  return bytes;
}

int nodepack(const pretrans *trans, unsigned char *buf) {
  if (trans == nullptr || buf == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  const uint64_t size = nodepacksize(trans);
  if (size == 0) return ZLV_ERROR_NOT_SUPPORTED;
  writer w{buf};
  w.put(size);
  for (int32_t pretrans::*f : kHeaderFields) w.i32(trans->*f);
  w.arr(trans->rowmap, trans->workrows);
  w.arr(trans->colmap, trans->workcols);
  w.i32(trans->invcolmap != nullptr ? 1 : 0);
  if (trans->invcolmap != nullptr) w.arr(trans->invcolmap, trans->precols);
  w.i32(trans->crushstat != nullptr ? 1 : 0);
  if (trans->crushstat != nullptr) w.arr(trans->crushstat, trans->workcols);
  w.i32(trans->nrecs);
  w.f64(trans->objcon);
  w.f64(trans->infbound);
  // Our list is newest first and the image holds the oldest first: each record goes in front
  // of the one written before it, from the image's end backwards.
  unsigned char *end = buf + size;
  for (const prerec *r = trans->records; r != nullptr; r = r->next) {
    end -= recordbytes(r);
    writer rw{end};
    rw.i32(r->kind);
    walkpayload(rw, r->kind, static_cast<const void *>(r->payload));
  }
  return 0;
}

int nodeunpack(ZLVenv *env, const unsigned char *image, uint64_t len, pretrans **out) {
  if (out == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  *out = nullptr;
  if (image == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  auto *t = static_cast<pretrans *>(envcalloc(env, 1, sizeof(pretrans)));
  if (t == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  reader rd{env, image, image + len};
  const int rc = unpackinto(rd, len, t);
  if (rc != 0) {
    pretransfree(env, &t);
    if (rc == ZLV_ERROR_NODEFILE) {
      seterror(env, rc, 0, "Invalid presolve transform image: %s at byte %llu",
               rd.fault != nullptr ? rd.fault : "malformed image",
               static_cast<unsigned long long>(rd.at - image));
    }
    return rc;
  }
  *out = t;
  return 0;
}

}  // namespace zelvon
