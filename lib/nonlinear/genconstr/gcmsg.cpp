// Rebuilding general constraints from decoded command messages.
#include "nonlinear/genconstr/gcmsg.h"

#include <cstring>

#include "nonlinear/genconstr/gcadd.h"
#include "nonlinear/genconstr/gcpend.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Turns the typed arguments of a decoded message back into a general-constraint entry. gcmsgbuild
// first reads the kind, then compares the argument count and wire types with the shape string of
// that kind, then checks the array counts against the transmitted lengths, and only then hands the
// values to gcaddva. gcrecread and gcmsgget both build through it and own the resulting entry
// until it is queued or freed.
struct reader {
  const gcmsgview &m;
  // A null data pointer reads as 0, so an absent length passes the later checks only when its
  // arrays have count 0 too.
  int32_t i(int k) const { return m.data[k] != nullptr ? *static_cast<int32_t *>(m.data[k]) : 0; }
  double d(int k) const { return m.data[k] != nullptr ? *static_cast<double *>(m.data[k]) : 0.0; }
  template <class T>
  T *a(int k) const {
    return static_cast<T *>(m.data[k]);
  }
};

}  // namespace

int gcmsgbuild(ZLVmodel *model, gcentry **entry, const gcmsgview &msg) {
  *entry = nullptr;
  if (msg.nargs < 2) return ZLV_ERROR_FILE_READ;
  const reader c{msg};
  // The count includes the terminator: "abc" must arrive with count 4 and a zero as its last byte.
  // A null or zero-length argument becomes a null name.
  const char *name = msg.data[0] != nullptr && msg.count[0] > 0 ? c.a<char>(0) : nullptr;
  if (name != nullptr && name[msg.count[0] - 1] != '\0') return ZLV_ERROR_FILE_READ;
  const int kind = c.i(1);
  // Argument types of each kind after name and kind, as letters 'a' + type code.
  const char *shape = nullptr;
  switch (kind) {
    case GC_MAX:
    case GC_MIN:
    case GC_NORM:
      shape = "bbhc";
      break;
    case GC_ABS:
      shape = "bb";
      break;
    case GC_AND:
    case GC_OR:
      shape = "bbh";
      break;
    case GC_NL:
      shape = "bbhih";
      break;
    case GC_INDICATOR:
      shape = "bbbhiac";
      break;
    case GC_PWL:
      shape = "bbbii";
      break;
    default:
      if (kind < GC_POLY || kind >= GC_NUMKINDS) return ZLV_ERROR_INVALID_ARGUMENT;
      shape = "bbcbibcccb";
      break;
  }
  const int n = static_cast<int>(std::strlen(shape));
  // Shapes leave out the name and the kind, hence the 2. GC_ABS has shape "bb", so its message
  // needs exactly 4 arguments, and shape[k] describes argument k + 2.
  if (msg.nargs != n + 2) return ZLV_ERROR_FILE_READ;
  for (int k = 0; k < n; ++k) {
    if (msg.type[k + 2] != shape[k] - 'a') return ZLV_ERROR_FILE_READ;
  }
  switch (kind) {
    case GC_MAX:
    case GC_MIN:
    case GC_NORM:
    case GC_AND:
    case GC_OR: {
      const int32_t nvars = c.i(3);
      // The length travels separately from the array, so both must agree before the add walks
      // nvars elements.
      if (nvars < 0 || msg.count[4] != nvars) return ZLV_ERROR_FILE_READ;
      if (kind == GC_AND || kind == GC_OR) {
        return gcaddva(model, entry, name, kind, c.i(2), nvars, c.a<int32_t>(4));
      }
      return gcaddva(model, entry, name, kind, c.i(2), nvars, c.a<int32_t>(4), c.d(5));
    }
    case GC_ABS:
      return gcaddva(model, entry, name, kind, c.i(2), c.i(3));
    case GC_NL: {
      const int32_t nnodes = c.i(3);
      // The three node arrays are parallel; a shorter one would be read past its end.
      if (nnodes < 0 || msg.count[4] != nnodes || msg.count[5] != nnodes ||
          msg.count[6] != nnodes) {
        return ZLV_ERROR_FILE_READ;
      }
      return gcaddva(model, entry, name, kind, c.i(2), nnodes, c.a<int32_t>(4), c.a<double>(5),
                     c.a<int32_t>(6));
    }
    case GC_INDICATOR: {
      const int32_t nvars = c.i(4);
      if (nvars < 0 || msg.count[5] != nvars || msg.count[6] != nvars || msg.count[7] != 1) {
        return ZLV_ERROR_FILE_READ;
      }
      return gcaddva(model, entry, name, kind, c.i(2), c.i(3), nvars, c.a<int32_t>(5),
                     c.a<double>(6), static_cast<int>(*c.a<char>(7)), c.d(8));
    }
    case GC_PWL: {
      const int32_t npts = c.i(4);
      if (npts < 0 || msg.count[5] != npts || msg.count[6] != npts) return ZLV_ERROR_FILE_READ;
      return gcaddva(model, entry, name, kind, c.i(2), c.i(3), npts, c.a<double>(5),
                     c.a<double>(6));
    }
    // Reached by the function kinds, which share one layout; plen counts the parameters in
    // argument 6.
    default: {
      const int32_t plen = c.i(5);
      if (plen < 0 || msg.count[6] != plen) return ZLV_ERROR_FILE_READ;
      // The five options gathered as the add takes them.
      const double opts[GC_FUNCOPTS] = {static_cast<double>(c.i(7)), c.d(8), c.d(9), c.d(10),
                                        static_cast<double>(c.i(11))};
      return gcaddva(model, entry, name, kind, c.i(2), c.i(3), c.d(4), plen, c.a<double>(6), opts);
    }
  }
}

int gcrecread(ZLVmodel *model, const gcmsgview &msg) {
  gcentry *e = nullptr;
  int rc = gcmsgbuild(model, &e, msg);
  if (rc == 0) rc = gcpendpush(model, &e);
  // After a successful push e is null because the queue has taken the entry over. After a failed
  // push e still owns it and it is released here.
  mdlgcfree(model->env, &e);
  return rc;
}

int gcmsgget(ZLVmodel *model, const gcmsgview &msg, int kind, const gcoutputs &out) {
  gcentry *e = nullptr;
  int rc = gcmsgbuild(model, &e, msg);
  if (rc == 0) rc = gcgetbytype(model, e, kind, out);
  mdlgcfree(model->env, &e);
  return rc;
}

}  // namespace zelvon
