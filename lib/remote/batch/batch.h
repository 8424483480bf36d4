// Batches on a cluster manager: the batch handle with its attribute binding, the submission of
// a model as a batch (its files uploaded as gzip-compressed storage objects), and the REST calls
// of batches and storage objects. Every call goes to the manager URL of the connection that the
// environment's master holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "io/json/json.h"
#include "model/store/mdlrec.h"
#include "remote/client/client.h"
#include "zelvon_c.h"

namespace zelvon {

inline constexpr int32_t BATCH_MAGIC = 0x0bd37403;
inline constexpr int BATCH_IDLIMIT = 512;         // characters of a batch ID
inline constexpr int BATCH_BODYLIMIT = 10240;     // the JSON bodies of batch and object requests
inline constexpr int BATCH_BASENAMELIMIT = 492;   // characters of an uploaded file's base name
inline constexpr int BATCH_NUMATTRS = 4;
inline constexpr int32_t BATCH_STATUS_COMPLETED = 5;

// One row of the batch attribute table: the data type in the low four bits (1 integer, 3
// string), bit 4 set in every row; value is filled in per handle.
struct batchattrrow {
  const char *name;
  int32_t index;
  int32_t flags;
  void *value;
};

extern const batchattrrow batchattrinit[BATCH_NUMATTRS + 1];

struct batchbinding {
  nametab *index;  // the environment's batch attribute name index
  int32_t count;
  batchattrrow *rows;
};

}  // namespace zelvon

struct ZLVbatch {
  int32_t magic;
  ZLVenv *env;
  int32_t ownsenv;
  char *idtext;      // the status record's id
  char *errortext;   // the status record's errormsg
  zelvon::batchbinding *binding;
  zelvon::restjobinfo info;
};

namespace zelvon {

// What a batch is created with.
struct batchcreatereq {
  int32_t priority;
  const char *hostname;
  int64_t pid;
  const char *appname;  // NULL or empty: left out
  const char *group;
  const char *apitype;
  int32_t threadlimit;  // 0: left out
  int nresultfiles;
  const char *const *resultfiles;
};

// The batch request as one JSON object; 0, or 10003 with "Batch description too long
// (%d)" in message.
int batchcreatebody(const batchcreatereq *req, char *out, size_t limit, char *message);
// The base name of uploaded files made of a model name: letters, digits, "_" and "-" kept, at
// most 492 characters, "model" when nothing is left. out holds 493 bytes.
void batchfilename(const char *modelname, char *out);

// The connection of a client of a cluster manager, or NULL (with 10024 and a message on env).
rmtconn *batchconn(ZLVenv *env);

// REST calls of batches and storage objects. Each empties the connection's error text, writes
// its failures there and returns 0 or an error code.
int restbatchcreate(rmtconn *conn, const batchcreatereq *req, char *batchid);
int restbatchget(rmtconn *conn, const char *batchid, restjobinfo *info);
int restbatchprocess(rmtconn *conn, const char *batchid, int retry);
int restbatchabort(rmtconn *conn, const char *batchid);
int restbatchdiscard(rmtconn *conn, const char *batchid);
int reststorecreate(rmtconn *conn, const char *container, const char *name, char *storeid);
using batchreadfn = size_t (*)(char *buffer, size_t size, size_t nitems, void *data);
using batchwritefn = size_t (*)(char *data, size_t size, size_t nmemb, void *userdata);
int reststoreupload(rmtconn *conn, const char *storeid, batchreadfn read, void *data);
int reststoredownload(rmtconn *conn, const char *storeid, batchwritefn write, void *data);
int restbatchaddobj(rmtconn *conn, const char *batchid, const char *storeid, const char *name);

// The submission of a model as a batch; batchid holds at least 512 bytes.
int batchsubmit(ZLVmodel *model, char *batchid);

}  // namespace zelvon
