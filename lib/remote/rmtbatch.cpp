// Batch requests of a cluster manager and the prefetch marks of remote attributes. Least
// version: no environment of this build can reach a cluster manager or a remote server, so a
// batch handle is never made and every model is local. The calls on batch handles therefore
// only ever see null or foreign handles (10003); the attribute names and the prefetch of a
// local model are real.
#include <cstring>

#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

using namespace zelvon;

namespace {

constexpr int BATCH_IDLIMIT = 512;
constexpr const char *batchattrnames[] = {"BatchErrorCode", "BatchErrorMessage", "BatchID",
                                          "BatchStatus"};
constexpr int BATCH_NUMATTRS = sizeof batchattrnames / sizeof batchattrnames[0];

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVprefetchattr(ZLVmodel *model, const char *attrname) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // An unknown name fails with 10004 and "Unknown attribute '%s'"; a local model prefetches
  // nothing, since its values are always at hand.
  rc = ZLVgetattrinfo(model, attrname, nullptr, nullptr, nullptr);
  if (rc == 0) rc = rmtprefetchmark(model, attrname);
  if (rc == 0) return 0;
  setmodelerror(model, rc, 0, "Unable to mark attribute to be prefetched");
  return modelerrfail(model, rc);
}

ZLV_EXPORT int ZLVgetbatch(ZLVenv *env, const char *batchid, ZLVbatch **batchP) {
  if (batchP != nullptr) *batchP = nullptr;
  if (batchP == nullptr || batchid == nullptr || batchid[0] == '\0' ||
      std::strlen(batchid) > BATCH_IDLIMIT) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  int rc = envcheck(env);
  if (rc != 0) return rc;
  seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1, "Batch optimization requires a cluster manager");
  return ZLV_ERROR_NOT_SUPPORTED;
}

ZLV_EXPORT ZLVenv *ZLVgetbatchenv(ZLVbatch *) { return nullptr; }

ZLV_EXPORT int ZLVfreebatch(ZLVbatch *batch) {
  return batch == nullptr ? 0 : ZLV_ERROR_INVALID_ARGUMENT;
}

ZLV_EXPORT int ZLVabortbatch(ZLVbatch *) { return ZLV_ERROR_INVALID_ARGUMENT; }

ZLV_EXPORT int ZLVretrybatch(ZLVbatch *) { return ZLV_ERROR_INVALID_ARGUMENT; }

ZLV_EXPORT int ZLVdiscardbatch(ZLVbatch *) { return ZLV_ERROR_INVALID_ARGUMENT; }

ZLV_EXPORT int ZLVupdatebatch(ZLVbatch *) { return ZLV_ERROR_INVALID_ARGUMENT; }

ZLV_EXPORT int ZLVgetbatchattrflags(ZLVbatch *, const char *, int *) {
  return ZLV_ERROR_INVALID_ARGUMENT;
}

ZLV_EXPORT int ZLVgetbatchintattr(ZLVbatch *, const char *, int *) {
  return ZLV_ERROR_INVALID_ARGUMENT;
}

ZLV_EXPORT int ZLVgetbatchstrattr(ZLVbatch *, const char *, const char **) {
  return ZLV_ERROR_INVALID_ARGUMENT;
}

ZLV_EXPORT int ZLVgetnumbatchattributes(ZLVenv *env) {
  return envcheck(env) == 0 ? BATCH_NUMATTRS : -1;
}

ZLV_EXPORT int ZLVgetbatchattrname(ZLVenv *env, int index, const char **nameP) {
  if (nameP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  int rc = envcheck(env);
  if (rc != 0) return rc;
  if (index < 0 || index >= BATCH_NUMATTRS) return ZLV_ERROR_INVALID_ARGUMENT;
  *nameP = batchattrnames[index];
  return 0;
}

ZLV_EXPORT int ZLVgetbatchjsonsolution(ZLVbatch *, char **jsonP) {
  if (jsonP != nullptr) *jsonP = nullptr;
  return ZLV_ERROR_INVALID_ARGUMENT;
}

ZLV_EXPORT int ZLVwritebatchjsonsolution(ZLVbatch *, const char *) {
  return ZLV_ERROR_INVALID_ARGUMENT;
}

}  // extern "C"
