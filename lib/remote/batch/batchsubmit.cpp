// The submission of a model as a batch: the batch is created on the cluster manager, the
// model, its parameters and its attributes are uploaded as gzip-compressed storage objects
// written on the fly by the upload stream, linked to the batch, and the batch is submitted.
// A submission that fails once its batch exists removes the batch again.
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "io/core/fileout.h"
#include "remote/batch/batch.h"
#include "remote/rest/rest.h"
#include "runtime/runtime.h"

namespace zelvon {

namespace {

const char *textpar(ZLVenv *env, int row) {
  const char *text = env->par[row].s;
  return text != nullptr ? text : "";
}

size_t uploadpull(char *buffer, size_t size, size_t nitems, void *data) {
  auto *upload = static_cast<fileupload *>(data);
  const size_t n = fileuploadread(buffer, size, nitems, upload);
  // A failed writer ends the transfer instead of sending a truncated file as complete.
  if (n == 0 && fileuploaderror(upload) != 0) return CURL_READFUNC_ABORT;
  return n;
}

int batchuploadfile(ZLVenv *env, rmtconn *conn, fileupload *upload, const char *base,
                    const char *batchid, const char *suffix) {
  char container[REST_URLSIZE + 16];
  std::snprintf(container, sizeof container, "batches/%s", batchid);
  const size_t baselen = std::strlen(base);
  const size_t suffixlen = std::strlen(suffix);
  if (baselen + suffixlen > 511) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "path name for upload file too long");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  char filename[512];
  std::memcpy(filename, base, baselen);
  std::memcpy(filename + baselen, suffix, suffixlen + 1);
  int rc = fileuploadname(upload, filename);
  if (rc != 0) return rc;
  char object[520];
  std::snprintf(object, sizeof object, "%s.gz", filename);
  char storeid[REST_TEXTLEN];
  rc = reststorecreate(conn, container, object, storeid);
  if (rc == 0) {
    rc = reststoreupload(conn, storeid, uploadpull, upload);
    const int written = fileuploaderror(upload);
    if (written != 0) return written;  // the writer's message stands
  }
  if (rc == 0) rc = restbatchaddobj(conn, batchid, storeid, object);
  if (rc != 0 && conn->errmsg[0] != '\0') seterror(env, rc, 1, "%s", conn->errmsg);
  return rc;
}

}  // namespace

void batchfilename(const char *modelname, char *out) {
  int n = 0;
  for (const char *p = modelname != nullptr ? modelname : ""; *p != '\0' && n < BATCH_BASENAMELIMIT;
       ++p) {
    const char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-') {
      out[n++] = c;
    }
  }
  out[n] = '\0';
  if (n == 0) std::strcpy(out, "model");
}

int batchsubmit(ZLVmodel *model, char *batchid) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  batchid[0] = '\0';
  ZLVenv *env = model->env;
  rmtconn *conn = batchconn(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;

  char host[256] = "";
  ZLVgethostname(host);
  char apiname[ENV_APINAMELEN] = "";
  envapiname(env->apitype, apiname);
  static const char *const resultfiles[] = {"solution.json.gz"};
  batchcreatereq req{};
  req.priority = env->par[P_CSPriority].i;
  req.hostname = host;
  req.pid = getpid();
  req.appname = textpar(env, P_CSAppName);
  req.group = textpar(env, P_CSGroup);
  req.apitype = apiname;
  req.threadlimit = env->par[P_ThreadLimit].i;
  req.nresultfiles = 1;
  req.resultfiles = resultfiles;
  rc = restbatchcreate(conn, &req, batchid);
  if (rc != 0) {
    if (conn->errmsg[0] != '\0') seterror(env, rc, 1, "%s", conn->errmsg);
    return rc;
  }

  fileupload *upload = nullptr;
  rc = fileuploadnew(env, model, &upload);
  if (rc == 0) {
    env->upload = upload;
    char *modelname = nullptr;
    char base[BATCH_BASENAMELIMIT + 1];
    rc = ZLVgetstrattr(model, "ModelName", &modelname);
    if (rc == 0) {
      batchfilename(modelname, base);
      for (const char *suffix : {".mps", ".prm", ".attr"}) {
        rc = batchuploadfile(env, conn, upload, base, batchid, suffix);
        if (rc != 0) break;
      }
    }
    if (rc == 0) {
      rc = restbatchprocess(conn, batchid, 0);
      if (rc != 0 && conn->errmsg[0] != '\0') seterror(env, rc, 1, "%s", conn->errmsg);
    }
  }
  fileuploadfree(env, &upload);
  env->upload = nullptr;
  if (rc != 0) {
    // The failure's message stays; the batch that was created is removed again.
    char saved[ERR_BUFSIZE] = "";
    const bool had = errorsave(env, saved, sizeof saved);
    restbatchdiscard(conn, batchid);
    if (had) errorrestore(env, saved);
    batchid[0] = '\0';
  }
  return rc;
}

}  // namespace zelvon
