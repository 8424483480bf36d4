// The prefetch marks of remote attributes (the batch interface is lib/remote/batch's). A local
// model prefetches nothing, since its values are always at hand; the name is still checked.
#include <cstring>

#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

using namespace zelvon;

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

}  // extern "C"
