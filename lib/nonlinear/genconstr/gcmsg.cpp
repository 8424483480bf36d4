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

struct reader {
  const gcmsgview &m;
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
  if (msg.nargs != n + 2) return ZLV_ERROR_FILE_READ;
  for (int k = 0; k < n; ++k) {
    if (msg.type[k + 2] != shape[k] - 'a') return ZLV_ERROR_FILE_READ;
  }
  gcentry r{};
  double opts[GC_FUNCOPTS] = {};
  switch (kind) {
    case GC_MAX:
    case GC_MIN:
    case GC_NORM:
    case GC_AND:
    case GC_OR:
      r.resvar = c.i(2);
      r.nvars = c.i(3);
      if (r.nvars < 0 || msg.count[4] != r.nvars) return ZLV_ERROR_FILE_READ;
      r.vars = c.a<int32_t>(4);
      if (kind == GC_MAX || kind == GC_MIN) r.constant = c.d(5);
      if (kind == GC_NORM) r.which = c.d(5);
      break;
    case GC_ABS:
      r.resvar = c.i(2);
      r.argvar = c.i(3);
      break;
    case GC_NL:
      r.resvar = c.i(2);
      r.nnodes = c.i(3);
      if (r.nnodes < 0 || msg.count[4] != r.nnodes || msg.count[5] != r.nnodes ||
          msg.count[6] != r.nnodes) {
        return ZLV_ERROR_FILE_READ;
      }
      r.opcode = c.a<int32_t>(4);
      r.data = c.a<double>(5);
      r.parent = c.a<int32_t>(6);
      break;
    case GC_INDICATOR:
      r.binvar = c.i(2);
      r.binval = c.i(3);
      r.nvars = c.i(4);
      if (r.nvars < 0 || msg.count[5] != r.nvars || msg.count[6] != r.nvars || msg.count[7] != 1) {
        return ZLV_ERROR_FILE_READ;
      }
      r.ind = c.a<int32_t>(5);
      r.val = c.a<double>(6);
      r.sense = *c.a<char>(7);
      r.rhs = c.d(8);
      break;
    case GC_PWL:
      r.xvar = c.i(2);
      r.yvar = c.i(3);
      r.npts = c.i(4);
      if (r.npts < 0 || msg.count[5] != r.npts || msg.count[6] != r.npts) {
        return ZLV_ERROR_FILE_READ;
      }
      r.xpts = c.a<double>(5);
      r.ypts = c.a<double>(6);
      break;
    default:
      r.xvar = c.i(2);
      r.yvar = c.i(3);
      r.a = c.d(4);
      r.plen = c.i(5);
      if (r.plen < 0 || msg.count[6] != r.plen) return ZLV_ERROR_FILE_READ;
      r.p = c.a<double>(6);
      opts[0] = c.i(7);
      opts[1] = c.d(8);
      opts[2] = c.d(9);
      opts[3] = c.d(10);
      opts[4] = c.i(11);
      break;
  }
  return gcadd(model, entry, name, kind, r, kind >= GC_POLY ? opts : nullptr);
}

int gcrecread(ZLVmodel *model, const gcmsgview &msg) {
  gcentry *e = nullptr;
  int rc = gcmsgbuild(model, &e, msg);
  if (rc == 0) rc = gcpendpush(model, &e);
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
