// Files read onto a remote model: the collected attribute pairs (routines 83 to 85) and basis
// records (routine 38) go to the server in one call each.
#include "remote/proxy/rmtauxfiles.h"

#include <cstring>

#include "model/update/pending.h"
#include "remote/proxy/proxy.h"
#include "remote/rmtmodel.h"
#include "remote/wire/wire.h"
#include "runtime/errors.h"

namespace zelvon {

namespace {

// Bytes of n consecutive NUL-terminated strings.
int64_t blockbytes(const char *block, int n) {
  int64_t bytes = 0;
  for (int k = 0; k < n; ++k) bytes += static_cast<int64_t>(std::strlen(block + bytes)) + 1;
  return bytes;
}

}  // namespace

int rmtattrfile(ZLVmodel *model, int32_t routine, const char *attr, int32_t kind, int n,
                const char *names, const char *values) {
  if (n < 0 || attr == nullptr || (n > 0 && (names == nullptr || values == nullptr))) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // The next update of the model goes to the server, which applies what the files set there.
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  const int32_t count = n;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddstr(&a, attr);
  rmtaddint(&a, &kind);
  rmtaddint(&a, &count);
  rmtadd(&a, RMT_BYTES, n > 0 ? blockbytes(names, n) : 0, names);
  rmtadd(&a, RMT_BYTES, n > 0 ? blockbytes(values, n) : 0, values);
  rc = rmtcalli(conn, routine, nullptr, &a);
  rmtfreeattrcache(model);
  return rmtproxyend(env, conn, rc);
}

int rmtbasisfile(ZLVmodel *model, int n, const int32_t *kinds, const char *varnames,
                 int64_t varbytes, int nrows, const char *rownames, int64_t rowbytes) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  const int32_t count = n;
  const int32_t rows = nrows;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &count);
  rmtadd(&a, RMT_INTARRAY, n, kinds);
  rmtadd(&a, RMT_BYTES, varbytes, varnames);
  rmtaddint(&a, &rows);
  rmtadd(&a, RMT_BYTES, rowbytes, rownames);
  rc = rmtcalli(conn, RMT_R_BASISREAD, nullptr, &a);
  rmtfreeattrcache(model);
  return rmtproxyend(env, conn, rc);
}

}  // namespace zelvon
