// The download of a remote model into a local model of a target environment: the server sends
// the model's arrays, its SOS constraints and its general constraints, and the client builds
// the model from them with the load from arrays. Every slot is checked before it is used, so a
// short or malformed reply gives 10022 and no model.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcmsg.h"
#include "remote/proxy/proxy.h"
#include "remote/remote.h"
#include "remote/serve/serve.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Replies of the download after its first one (SOS, general-constraint count, one per general
// constraint, final result).
constexpr int32_t SOSREPLY = 5;

template <typename T>
int takearray(rmtconn *conn, int slot, int32_t type, int32_t type2, int64_t count,
              std::vector<T> *out) {
  out->assign(static_cast<size_t>(count > 0 ? count : 0), T{});
  return rmtreplyarray(conn, slot, type, type2, count, count > 0 ? out->data() : nullptr);
}

// The count of an array slot of the given types, or -1 (and 10022 noted) when it is none.
int64_t arraycount(rmtconn *conn, int slot, int32_t type, int32_t type2) {
  int64_t n = rmtreplycount(conn, slot, type, type2);
  // An empty array travels under any array code.
  const rmtslot &s = conn->results.slot[slot];
  if (n < 0 && slot < conn->results.count && s.count == 0 && !rmtisscalar(s.type)) n = 0;
  if (n < 0) rmtreplyarray(conn, slot, type, type2, 1, nullptr);  // notes the mismatch
  return n;
}

// The model data of the first reply (slots 1 to 17), checked for shape: every array has the
// length its count asks for and every column lies inside the nonzeros.
struct download {
  int32_t numconstrs = 0, numvars = 0, objsense = 1;
  double objcon = 0.0;
  std::vector<int64_t> vbeg;
  std::vector<int32_t> vlen, vind;
  std::vector<double> vval, obj, lb, ub;
  std::vector<char> vtype, sense;
  std::vector<double> rhs;
  std::vector<int32_t> qrow, qcol;
  std::vector<double> qval;

  int read(rmtconn *conn) {
    int rc = rmtreplyint(conn, 1, &numconstrs);
    if (rc == 0) rc = rmtreplyint(conn, 2, &numvars);
    if (rc == 0) rc = rmtreplyint(conn, 3, &objsense);
    if (rc == 0) rc = rmtreplydbl(conn, 4, &objcon);
    if (rc != 0) return rc;
    if (numconstrs < 0 || numvars < 0 || (objsense != 1 && objsense != -1)) return bad(conn);
    const int64_t n = numvars, m = numconstrs;
    const int64_t nnz = arraycount(conn, 7, RMT_INTARRAY, -1);
    if (nnz < 0) return ZLV_ERROR_NETWORK;
    rc = takearray(conn, 5, RMT_INT64ARRAY, RMT_RAW8ARRAY, n, &vbeg);
    if (rc == 0) rc = takearray(conn, 6, RMT_INTARRAY, -1, n, &vlen);
    if (rc == 0) rc = takearray(conn, 7, RMT_INTARRAY, -1, nnz, &vind);
    if (rc == 0) rc = takearray(conn, 8, RMT_DBLARRAY, -1, nnz, &vval);
    if (rc == 0) rc = takearray(conn, 9, RMT_DBLARRAY, -1, n, &obj);
    if (rc == 0) rc = takearray(conn, 10, RMT_DBLARRAY, -1, n, &lb);
    if (rc == 0) rc = takearray(conn, 11, RMT_DBLARRAY, -1, n, &ub);
    if (rc != 0) return rc;
    // The types are absent (an empty array) for a model without integer variables.
    const int64_t ntypes = arraycount(conn, 12, RMT_BYTES, RMT_CHAR);
    if (ntypes != 0 && ntypes != n) return bad(conn);
    rc = takearray(conn, 12, RMT_BYTES, RMT_CHAR, ntypes, &vtype);
    if (rc == 0) rc = takearray(conn, 13, RMT_BYTES, RMT_CHAR, m, &sense);
    if (rc == 0) rc = takearray(conn, 14, RMT_DBLARRAY, -1, m, &rhs);
    if (rc != 0) return rc;
    const int64_t nq = arraycount(conn, 15, RMT_INTARRAY, -1);
    if (nq < 0 || nq > INT32_MAX) return bad(conn);
    rc = takearray(conn, 15, RMT_INTARRAY, -1, nq, &qrow);
    if (rc == 0) rc = takearray(conn, 16, RMT_INTARRAY, -1, nq, &qcol);
    if (rc == 0) rc = takearray(conn, 17, RMT_DBLARRAY, -1, nq, &qval);
    if (rc != 0) return rc;
    for (int64_t j = 0; j < n; ++j) {
      if (vbeg[j] < 0 || vlen[j] < 0 || vbeg[j] > nnz - vlen[j]) return bad(conn);
    }
    for (int64_t k = 0; k < nnz; ++k) {
      if (vind[k] < 0 || vind[k] >= m) return bad(conn);
    }
    for (int64_t k = 0; k < nq; ++k) {
      if (qrow[k] < 0 || qrow[k] >= n || qcol[k] < 0 || qcol[k] >= n) return bad(conn);
    }
    return 0;
  }

  static int bad(rmtconn *conn) {
    std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
    return ZLV_ERROR_NETWORK;
  }
};

// The SOS constraints of the second reply, added to the new model.
int readsos(rmtconn *conn, ZLVmodel *copy) {
  int rc = rmtrecv(conn, 0, SOSREPLY, -1);
  int32_t numsos = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &numsos);
  if (rc != 0) return rc;
  if (numsos < 0) return download::bad(conn);
  if (numsos == 0) return 0;
  const int64_t members = arraycount(conn, 3, RMT_INTARRAY, -1);
  if (members < 0 || members > INT32_MAX) return download::bad(conn);
  std::vector<int32_t> types, beg, ind;
  std::vector<double> weight;
  rc = takearray(conn, 1, RMT_INTARRAY, -1, numsos, &types);
  if (rc == 0) rc = takearray(conn, 2, RMT_INTARRAY, -1, numsos, &beg);
  if (rc == 0) rc = takearray(conn, 3, RMT_INTARRAY, -1, members, &ind);
  if (rc == 0) rc = takearray(conn, 4, RMT_DBLARRAY, -1, members, &weight);
  if (rc != 0) return rc;
  for (int32_t k = 0; k < numsos; ++k) {
    const int32_t end = k + 1 < numsos ? beg[k + 1] : static_cast<int32_t>(members);
    if (beg[k] < 0 || beg[k] > end || end > members) return download::bad(conn);
  }
  rc = ZLVaddsos(copy, numsos, static_cast<int>(members), types.data(), beg.data(), ind.data(),
                 weight.data());
  if (rc == 0) rc = ZLVupdatemodel(copy);
  return rc;
}

// The general constraints: their count, then one message each, read as the recording reads an
// added general constraint.
int readgenconstrs(rmtconn *conn, ZLVmodel *copy) {
  int rc = rmtrecv(conn, 0, 1, -1);
  int32_t count = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &count);
  if (rc != 0) return rc;
  if (count < 0) return download::bad(conn);
  for (int32_t g = 0; g < count; ++g) {
    rc = rmtrecv(conn, 0, -1, -1);
    if (rc != 0) return rc;
    const int32_t nargs = conn->results.count;
    if (nargs < 0 || nargs > RMT_MAXREPLY) return download::bad(conn);
    int32_t type[RMT_MAXREPLY];
    int32_t cnt[RMT_MAXREPLY];
    void *data[RMT_MAXREPLY];
    for (int32_t k = 0; k < nargs; ++k) {
      const rmtslot &s = conn->results.slot[k];
      if (s.count > INT32_MAX) return download::bad(conn);
      type[k] = s.type;
      cnt[k] = static_cast<int32_t>(s.count);
      data[k] = s.data;
    }
    rc = gcrecread(copy, gcmsgview{nargs, type, cnt, data});
    // A message the reader refuses (wrong shape, unknown kind, fields out of range) is a reply
    // of the wrong shape.
    if (rc == ZLV_ERROR_FILE_READ || rc == ZLV_ERROR_INVALID_ARGUMENT ||
        rc == ZLV_ERROR_INDEX_OUT_OF_RANGE || rc == ZLV_ERROR_DATA_NOT_AVAILABLE) {
      return download::bad(conn);
    }
    if (rc != 0) return rc;
  }
  return count > 0 ? ZLVupdatemodel(copy) : 0;
}

}  // namespace

int rmtdownloadmodel(ZLVmodel *model, ZLVenv *target, ZLVmodel **out, int kind) {
  *out = nullptr;
  ZLVenv *env = model->env;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  if (rmtinprogress(env) != 0) {
    setmodelerror(model, ZLV_ERROR_OPTIMIZATION_IN_PROGRESS, 1,
                  "Attempted to access a model while optimization is in progress");
    return ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
  }
  if (target == nullptr) target = env;
  conn->errmsg[0] = '\0';
  const int32_t id = model->remotenum;
  const int32_t k = kind;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &k);
  // The caller keeps other calls off the environment meanwhile: no connection lock is taken.
  int rc = rmtcall(conn, RMT_R_DOWNLOAD, nullptr, 18, &a);
  int32_t result = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  ZLVmodel *copy = nullptr;
  if (rc == 0) {
    download d;
    rc = d.read(conn);
    if (rc == 0) {
      // No names travel: the default names apply.
      rc = mdlloadcsc(target, &copy, 1, 1, nullptr, d.numvars, d.objcon, d.numconstrs, d.objsense,
                      d.obj.data(), d.sense.data(), d.rhs.data(), d.vbeg.data(), d.vlen.data(),
                      d.vind.data(), d.vval.data(), d.lb.data(), d.ub.data(),
                      d.vtype.empty() ? nullptr : d.vtype.data(), static_cast<int>(d.qval.size()),
                      d.qrow.data(), d.qcol.data(), d.qval.data(), nullptr, nullptr, 0);
    }
    if (rc == 0) copy->env->par[P_ZELV_PAR_DUMP].i = 0;
  }
  if (rc == 0) rc = readsos(conn, copy);
  if (rc == 0) rc = readgenconstrs(conn, copy);
  if (rc == 0) {
    rc = rmtrecv(conn, 0, 1, -1);
    if (rc == 0) rc = rmtreplyint(conn, 0, &result);
    if (rc == 0) rc = result;
  }
  rmtresetresults(conn);
  if (rc != 0) {
    mdlfree(&copy);
    if (conn->errmsg[0] != '\0') seterror(env, rc, 0, "%s", conn->errmsg);
    return rmtcheckerror(env, rc);
  }
  *out = copy;
  return 0;
}

}  // namespace zelvon
