// The batch handle and its exported interface: looking a batch up, its status record refreshed
// from the manager, retry, abort and discard, the attribute table and its getters, and the
// batch's JSON solution fetched from the manager's storage (inflated into a text, or written
// still compressed to a ".json.gz" file).
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "io/core/filetype.h"
#include "remote/batch/batch.h"
#include "remote/wire/wire.h"
#include "runtime/runtime.h"

namespace zelvon {

// Turns a batch ID into a handle that keeps the last status record fetched from the manager and
// serves attributes and results from it. ZLVgetbatch fetches that record, gives the handle its own
// environment copy and binds the attribute rows to fields inside the handle, so a refresh that
// overwrites the record shows through the getters without a new binding. Calls on a handle check
// it with batchcheck; those that reach the manager take the connection from batchconn and pass
// failures through restfail into the environment's message. Fetching a solution refreshes the
// record first, then streams the stored object either through inflate into a growing text or
// unchanged into a file.
const batchattrrow batchattrinit[BATCH_NUMATTRS + 1] = {
    {"BatchErrorCode", 0, 1 | 16, nullptr},
    {"BatchErrorMessage", 1, 3 | 16, nullptr},
    {"BatchID", 2, 3 | 16, nullptr},
    {"BatchStatus", 3, 1 | 16, nullptr},
    {"End", 4, 0, nullptr},
};

rmtconn *batchconn(ZLVenv *env) {
  // The connection hangs on the master environment. A copy, such as the one a batch handle owns,
  // finds it through its master pointer, while an environment without a master is its own.
  ZLVenv *master = env->master != nullptr ? env->master : env;
  rmtconn *conn = master->rmt;
  if (conn == nullptr || conn->manager[0] == '\0' || conn->curl == nullptr) {
    seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1,
             "Batch optimization requires an environment connected to a cluster manager");
    return nullptr;
  }
  return conn;
}

namespace {

// Environment check and started check of every exported function.
int envready(ZLVenv *env) {
  // The environment itself is checked before its state is read. A valid environment whose state is
  // below 2 counts as not started and gives ZLV_ERROR_NO_LICENSE.
  const int rc = envcheck(env);
  if (rc != 0) return rc;
  return env->state < 2 ? ZLV_ERROR_NO_LICENSE : 0;
}

// A handle passes only with the right magic, an environment, and that environment valid and
// started. No message is set when the handle itself is refused, because there is then no
// environment to hold one.
int batchcheck(ZLVbatch *batch) {
  if (batch == nullptr || batch->magic != BATCH_MAGIC || batch->env == nullptr) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  return envready(batch->env);
}

// A failed REST call: the connection's text becomes the environment's message.
int restfail(ZLVenv *env, rmtconn *conn, int rc) {
  // The code is handed through unchanged, so callers can wrap a REST call in place. With rc 0 the
  // environment's message is not touched.
  if (rc != 0) {
    if (conn->errmsg[0] != '\0') {
      seterror(env, rc, 1, "%s", conn->errmsg);
    } else {
      errdefaulttext(env, rc);
    }
  }
  return rc;
}

// Takes the address of the pointer so that it can be cleared. The rows go first because they are
// reached through the binding.
void freebinding(ZLVenv *env, batchbinding **bindingP) {
  if (*bindingP == nullptr) return;
  envfree(env, (*bindingP)->rows);
  envfree(env, *bindingP);
  *bindingP = nullptr;
}

int batchattrbind(ZLVbatch *batch) {
  // Binding happens once per handle; a repeated call keeps the existing rows and reports success.
  if (batch->binding != nullptr) return 0;
  ZLVenv *env = batch->env;
  auto *binding = static_cast<batchbinding *>(envcalloc(env, 1, sizeof(batchbinding)));
  if (binding == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  ZLVenv *master = env->master != nullptr ? env->master : env;
  // Index and count come from the same environment, either the batch's own or, when that has no
  // index, the master's. Mixing the two could let a row number pass the range check against the
  // wrong count.
  binding->index = env->batchattrindex != nullptr ? env->batchattrindex : master->batchattrindex;
  binding->count = env->batchattrindex != nullptr ? env->numbatchattrindex
                                                  : master->numbatchattrindex;
  // The rows array has exactly BATCH_NUMATTRS entries, so a larger count would let a lookup run
  // past its end.
  if (binding->count > BATCH_NUMATTRS) binding->count = BATCH_NUMATTRS;
  binding->rows =
      static_cast<batchattrrow *>(envcalloc(env, BATCH_NUMATTRS, sizeof(batchattrrow)));
  if (binding->rows == nullptr) {
    freebinding(env, &binding);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The shared table serves as a template. Each handle gets its own copy because the value
  // pointers set next lead into this one batch, which therefore must not be moved or copied as a
  // struct while bound.
  for (int i = 0; i < BATCH_NUMATTRS; ++i) binding->rows[i] = batchattrinit[i];
  binding->rows[0].value = &batch->info.errorcode;
  // The string rows hold the address of a char pointer, not of the text, which is why batchgetattr
  // reads them with one more indirection than the integer rows.
  binding->rows[1].value = &batch->errortext;
  binding->rows[2].value = &batch->idtext;
  binding->rows[3].value = &batch->info.status;
  // Attached only when complete, so a failed allocation leaves the handle without a binding rather
  // than with a partial one.
  batch->binding = binding;
  return 0;
}

const char *typestr(int type) { return type == 1 ? "INT" : type == 3 ? "STRING" : "UNKNOWN"; }

// Resolves a name to this handle's row. A type of 1 or 3 must match the low four bits of the row's
// flags, while -1 accepts either type. On failure *rowP stays NULL and, once the handle has passed
// its check, a message is set.
int batchlookupattr(ZLVbatch *batch, const char *name, int type, batchattrrow **rowP) {
  *rowP = nullptr;
  int rc = batchcheck(batch);
  if (rc != 0) return rc;
  ZLVenv *env = batch->env;
  if (name == nullptr) {
    seterror(env, ZLV_ERROR_NULL_ARGUMENT, 1, "NULL 'attrname' argument supplied");
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  char canon[513];
  // Starting at -1 lets a missing binding, a missing index and an overlong name all end as an
  // unknown attribute.
  int32_t row = -1;
  const batchbinding *binding = batch->binding;
  if (binding != nullptr && binding->index != nullptr && std::strlen(name) < 512) {
    canonname(name, canon);
    row = nametabfind(binding->index, canon);
  }
  // The test for a negative row has to come first: without a binding the row is still -1, and
  // binding->count would then be read through a null pointer.
  if (row < 0 || row >= binding->count) {
    seterror(env, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Unknown attribute '%.200s'", name);
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  batchattrrow *entry = &binding->rows[row];
  if (type != -1 && (entry->flags & 15) != type) {
    seterror(env, ZLV_ERROR_UNKNOWN_ATTRIBUTE, 1, "Requested %s attribute '%.200s' is of type %s",
             typestr(type), name, typestr(entry->flags & 15));
    return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  }
  *rowP = entry;
  return 0;
}

// Strings are returned as pointers into the handle, not as copies. Their contents change when
// ZLVupdatebatch replaces the record, and they end with the handle.
int batchgetattr(ZLVbatch *batch, const char *name, int type, void *value) {
  batchattrrow *row = nullptr;
  int rc = batchlookupattr(batch, name, type, &row);
  if (rc == 0 && value == nullptr) {
    seterror(batch->env, ZLV_ERROR_NULL_ARGUMENT, 1, "NULL 'value' argument suplied");
    rc = ZLV_ERROR_NULL_ARGUMENT;
  }
  if (rc == 0 && row->value == nullptr) rc = ZLV_ERROR_INVALID_ARGUMENT;
  if (rc == 0) {
    if (type == 1) {
      *static_cast<int *>(value) = *static_cast<const int32_t *>(row->value);
    } else {
      *static_cast<const char **>(value) = *static_cast<char *const *>(row->value);
    }
  }
  // Runs for success as well as failure. The handle is checked again because the lookup may have
  // failed on the handle itself, and then batch->env cannot be used.
  if (batchcheck(batch) == 0) errdefaulttext(batch->env, rc);
  return rc;
}

// Releases a handle that is being freed or was never handed out.
void batchrelease(ZLVbatch *batch, ZLVenv *allocenv) {
  batch->magic = 0;
  // The environment and the ownership flag are read out before the batch memory is given back,
  // since both are needed afterwards.
  ZLVenv *env = batch->env;
  if (env != nullptr) freebinding(env, &batch->binding);
  const bool owns = batch->ownsenv != 0;
  // The batch is freed before its environment is released: allocenv can be that same environment,
  // as it is when ZLVfreebatch calls.
  envfree(allocenv, batch);
  if (owns && env != nullptr) envrelease(&env);
}

// The unzipping writer of ZLVgetbatchjsonsolution.
struct gunziprecord {
  ZLVenv *env;
  z_stream strm;
  int ended;
  int rc;
  unsigned char *window;
  size_t windowsize;
  char *text;
  size_t used;
  size_t capacity;
};

// Keeps the text terminated after every piece, so the capacity must cover used + n + 1. The first
// 100 bytes need 101 and get the minimum of 4096; another 65536 bytes then need 65637, more than
// the doubled 8192, so exactly 65637 are allocated.
bool textappend(gunziprecord *g, const unsigned char *data, size_t n) {
  if (g->used + n + 1 > g->capacity) {
    size_t grown = g->capacity * 2;
    if (grown < g->used + n + 1) grown = g->used + n + 1;
    if (grown < 4096) grown = 4096;
    auto *text = static_cast<char *>(std::realloc(g->text, grown));
    if (text == nullptr) {
      // A failed realloc leaves the old block valid. It stays in g->text, where
      // ZLVgetbatchjsonsolution frees it.
      g->rc = ZLV_ERROR_OUT_OF_MEMORY;
      return false;
    }
    g->text = text;
    g->capacity = grown;
  }
  std::memcpy(g->text + g->used, data, n);
  g->used += n;
  g->text[g->used] = '\0';
  return true;
}

// Inflates what the stream holds with the given flush mode, appending every piece of output.
bool inflatesome(gunziprecord *g, int flush) {
  if (g->window == nullptr) {
    g->windowsize = 65536;
    g->window = static_cast<unsigned char *>(std::malloc(g->windowsize));
    if (g->window == nullptr) {
      g->rc = ZLV_ERROR_OUT_OF_MEMORY;
      return false;
    }
  }
  for (;;) {
    g->strm.next_out = g->window;
    g->strm.avail_out = static_cast<uInt>(g->windowsize);
    // Remembered so that a round which neither consumed input nor produced output can be told from
    // one that made progress.
    const uInt before = g->strm.avail_in;
    const int z = inflate(&g->strm, flush);
    const size_t produced = g->windowsize - g->strm.avail_out;
    // Output is appended before the return code is looked at, because the round that reports
    // Z_STREAM_END can also deliver the last bytes.
    if (produced > 0 && !textappend(g, g->window, produced)) return false;
    if (z == Z_STREAM_END) {
      g->ended = 1;
      return true;
    }
    if (z == Z_BUF_ERROR && g->strm.avail_in == 0) return true;  // needs more input
    if (z != Z_OK && z != Z_BUF_ERROR) {
      g->rc = z == Z_MEM_ERROR ? ZLV_ERROR_OUT_OF_MEMORY : ZLV_ERROR_DATA_NOT_AVAILABLE;
      seterror(g->env, g->rc, 1, "Zlib error %d", z);
      return false;
    }
    // Free room left in the window means inflate holds no more output for this input. A full
    // window may hide pending output even with the input used up, so then the loop runs again.
    if (g->strm.avail_in == 0 && g->strm.avail_out > 0) return true;
    if (produced == 0 && g->strm.avail_in == before) {
      // No progress with a full window: a larger one.
      auto *bigger = static_cast<unsigned char *>(std::realloc(g->window, g->windowsize * 2));
      if (bigger == nullptr) {
        g->rc = ZLV_ERROR_OUT_OF_MEMORY;
        return false;
      }
      g->window = bigger;
      g->windowsize *= 2;
    }
  }
}

// Called by libcurl for each received block. Returning 0 for a block that holds data makes libcurl
// stop the transfer, and the real cause is left in g->rc for ZLVgetbatchjsonsolution.
size_t batchgunzipwrite(char *data, size_t size, size_t nmemb, void *userdata) {
  auto *g = static_cast<gunziprecord *>(userdata);
  const size_t bytes = size * nmemb;
  if (g->ended) {
    // Data after the end of the gzip stream.
    g->rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
    seterror(g->env, g->rc, 1, "Unexpected data after the end of the gzip stream");
    return 0;
  }
  g->strm.next_in = reinterpret_cast<Bytef *>(data);
  g->strm.avail_in = static_cast<uInt>(bytes);
  if (!inflatesome(g, Z_SYNC_FLUSH)) return 0;
  // The stream ended inside this block with bytes left over. They are refused just like a later
  // block, so the outcome does not depend on how the data were split.
  if (g->ended && g->strm.avail_in != 0) {
    g->rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
    seterror(g->env, g->rc, 1, "Unexpected data after the end of the gzip stream");
    return 0;
  }
  return bytes;
}

// fwrite counts items and libcurl expects bytes, hence the multiplication. A short write gives a
// smaller number, which makes libcurl end the transfer with an error.
size_t batchfilewrite(char *data, size_t size, size_t nmemb, void *userdata) {
  return std::fwrite(data, size, nmemb, static_cast<FILE *>(userdata)) * size;
}

// ZLVupdatebatch's body: a status other than completed, or a discarded batch, has no results.
int resultsready(ZLVbatch *batch) {
  // The refresh also brings the current storeid, which the download uses right after this check.
  int rc = ZLVupdatebatch(batch);
  if (rc != 0) return rc;
  if (batch->info.status != BATCH_STATUS_COMPLETED || batch->info.discarded != 0) {
    seterror(batch->env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Batch optimization results unavailable");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // A completed batch without an object ID is treated as a bad answer, so no download is tried
  // with an empty path segment.
  if (batch->info.storeid[0] == '\0') {
    seterror(batch->env, ZLV_ERROR_NETWORK, 1,
             "Malformed answer from cluster manager (no result object)");
    return ZLV_ERROR_NETWORK;
  }
  return 0;
}

}  // namespace

}  // namespace zelvon

using namespace zelvon;

extern "C" {

ZLV_EXPORT int ZLVgetbatch(ZLVenv *env, const char *batchid, ZLVbatch **batchP) {
  // The status record keeps at most 511 characters of an ID: a longer one is refused rather
  // than cut into the ID of another batch.
  if (batchP == nullptr || batchid == nullptr || batchid[0] == '\0' ||
      std::strlen(batchid) > BATCH_IDLIMIT || std::strlen(batchid) >= JSON_TEXTLEN) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  *batchP = nullptr;
  int rc = envready(env);
  if (rc != 0) return rc;
  rmtconn *conn = batchconn(env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  restjobinfo info{};
  // The ID is entered before the request so that the record already names the batch when the
  // answer is read into it.
  std::snprintf(info.id, sizeof info.id, "%s", batchid);
  rc = restfail(env, conn, restbatchget(conn, batchid, &info));
  if (rc != 0) return rc;
  // Status 0 is how restbatchget reports a batch the manager does not know (HTTP 404), so an
  // unknown ID ends here although the REST call itself succeeded.
  if (info.status < 1 || info.status > 5) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "batchID %s, not found in server, status %d",
             batchid, info.status);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  auto *batch = static_cast<ZLVbatch *>(envcalloc(env, 1, sizeof(ZLVbatch)));
  if (batch == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  batch->magic = BATCH_MAGIC;
  // The caller's environment stands in until the copy exists, so that batchrelease has a valid one
  // if envcopy fails. With ownsenv still 0 it is not released there.
  batch->env = env;
  // These pointers lead into the handle's own record. Assigning a new record replaces the text but
  // not its address, so they stay right after each refresh.
  batch->idtext = batch->info.id;
  batch->errortext = batch->info.errormsg;
  std::snprintf(batch->info.id, sizeof batch->info.id, "%s", batchid);
  ZLVenv *copy = nullptr;
  rc = envcopy(env, &copy, 0);
  if (rc == 0) {
    batch->env = copy;
    batch->ownsenv = 1;
    rc = batchcheck(batch);
  }
  if (rc == 0) rc = batchattrbind(batch);
  if (rc != 0) {
    batchrelease(batch, env);
    return rc;
  }
  batch->info = info;
  if (batch->info.id[0] == '\0') std::snprintf(batch->info.id, sizeof batch->info.id, "%s", batchid);
  *batchP = batch;
  return 0;
}

ZLV_EXPORT int ZLVfreebatch(ZLVbatch *batch) {
  // Freeing NULL succeeds and does nothing; a handle that fails its check is left as it is and the
  // code is returned.
  if (batch == nullptr) return 0;
  const int rc = batchcheck(batch);
  if (rc != 0) return rc;
  batchrelease(batch, batch->env);
  return 0;
}

// Gives the environment owned by the handle, not the one passed to ZLVgetbatch. It is released
// together with the batch, so it must not be used after ZLVfreebatch.
ZLV_EXPORT ZLVenv *ZLVgetbatchenv(ZLVbatch *batch) {
  return batchcheck(batch) == 0 ? batch->env : nullptr;
}

ZLV_EXPORT int ZLVupdatebatch(ZLVbatch *batch) {
  int rc = batchcheck(batch);
  if (rc != 0) return rc;
  rmtconn *conn = batchconn(batch->env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  char id[JSON_TEXTLEN];
  // Kept outside the record because the record is replaced below, and the ID must be put back if
  // the answer carried none.
  std::memcpy(id, batch->info.id, sizeof id);
  restjobinfo info{};
  std::snprintf(info.id, sizeof info.id, "%s", id);
  rc = restfail(batch->env, conn, restbatchget(conn, id, &info));
  // The record changes only on a good answer; a failed refresh keeps the last reported values.
  if (rc == 0) {
    batch->info = info;
    if (batch->info.id[0] == '\0') std::snprintf(batch->info.id, sizeof batch->info.id, "%s", id);
  }
  return rc;
}

// Only sends the request. The status in the handle keeps its earlier value until ZLVupdatebatch is
// called, and the same holds after an abort or a discard.
ZLV_EXPORT int ZLVretrybatch(ZLVbatch *batch) {
  int rc = batchcheck(batch);
  if (rc != 0) return rc;
  rmtconn *conn = batchconn(batch->env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  return restfail(batch->env, conn, restbatchprocess(conn, batch->info.id, 1));
}

ZLV_EXPORT int ZLVabortbatch(ZLVbatch *batch) {
  int rc = batchcheck(batch);
  if (rc != 0) return rc;
  rmtconn *conn = batchconn(batch->env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  return restfail(batch->env, conn, restbatchabort(conn, batch->info.id));
}

ZLV_EXPORT int ZLVdiscardbatch(ZLVbatch *batch) {
  int rc = batchcheck(batch);
  if (rc != 0) return rc;
  rmtconn *conn = batchconn(batch->env);
  if (conn == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  return restfail(batch->env, conn, restbatchdiscard(conn, batch->info.id));
}

// On success the caller owns the returned text; on failure *jsonP is NULL once the arguments have
// passed. From the successful inflateInit2 on there is no early return, so the inflate state and
// the window are released on each path.
ZLV_EXPORT int ZLVgetbatchjsonsolution(ZLVbatch *batch, char **jsonP) {
  int rc = batchcheck(batch);
  if (rc != 0) return rc;
  if (jsonP == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *jsonP = nullptr;
  gunziprecord g{};
  g.env = batch->env;
  // 31 is 15 + 16 in zlib's terms: the largest window, and a gzip header and trailer required. The
  // zeroed record selects zlib's default allocator.
  rc = rmtzstatus(inflateInit2(&g.strm, 31));
  if (rc != 0) return rc;
  rc = resultsready(batch);
  rmtconn *conn = rc == 0 ? batchconn(batch->env) : nullptr;
  if (rc == 0 && conn == nullptr) rc = ZLV_ERROR_NOT_SUPPORTED;
  if (rc == 0) {
    rc = reststoredownload(conn, batch->info.storeid, batchgunzipwrite, &g);
    // A failure of the writer stands before the transfer's own message.
    if (g.rc != 0) {
      rc = g.rc;
    } else {
      rc = restfail(batch->env, conn, rc);
    }
  }
  if (rc == 0 && !g.ended) {
    // The transfer finished without the gzip trailer being seen. One last call without input
    // drains what inflate may still hold; if the end is still not reached, the data were cut short
    // and the partial text is dropped.
    g.strm.next_in = nullptr;
    g.strm.avail_in = 0;
    if (!inflatesome(&g, Z_FINISH)) rc = g.rc;
    if (rc == 0 && !g.ended) {
      seterror(batch->env, ZLV_ERROR_CSWORKER, 1, "gzip stream did not properly end");
      rc = ZLV_ERROR_CSWORKER;
    }
  }
  const int endrc = rmtzstatus(inflateEnd(&g.strm));
  // An error from closing the inflate state counts only when nothing failed earlier, so the first
  // cause is the one reported.
  if (rc == 0) rc = endrc;
  std::free(g.window);
  if (rc == 0 && g.text == nullptr) {
    // An empty solution still comes back as a text.
    g.text = static_cast<char *>(std::calloc(1, 1));
    if (g.text == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    *jsonP = g.text;
  } else {
    std::free(g.text);
  }
  return rc;
}

ZLV_EXPORT int ZLVwritebatchjsonsolution(ZLVbatch *batch, const char *filename) {
  int rc = batchcheck(batch);
  if (rc != 0) return rc;
  if (filename == nullptr || filename[0] == '\0') return ZLV_ERROR_INVALID_ARGUMENT;
  const int comp = filecompsuffix(filename);
  // The type and compression must be recognised as gzip JSON, and the name must literally end in
  // lower-case ".gz": "a.json.GZ" fails the last comparison.
  if (comp <= 0 || std::strcmp(zip[comp], ".gz") != 0 || ZLVfiletype(filename) != FT_JSON ||
      std::strcmp(filename + std::strlen(filename) - 3, ".gz") != 0) {
    seterror(batch->env, ZLV_ERROR_INVALID_ARGUMENT, 1,
             "Can only write into a gzip-compressed JSON file, with an extension \".json.gz\"");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // Binary mode matters because the bytes are stored still compressed, and newline translation
  // would damage them.
  FILE *file = std::fopen(filename, "w+b");
  if (file == nullptr) {
    seterror(batch->env, ZLV_ERROR_FILE_WRITE, 1, "Could not open '%s' file to write", filename);
    return ZLV_ERROR_FILE_WRITE;
  }
  rc = resultsready(batch);
  rmtconn *conn = rc == 0 ? batchconn(batch->env) : nullptr;
  if (rc == 0 && conn == nullptr) rc = ZLV_ERROR_NOT_SUPPORTED;
  if (rc == 0) rc = restfail(batch->env, conn, reststoredownload(conn, batch->info.storeid,
                                                                batchfilewrite, file));
  // fclose writes out buffered data, so a full disk may show only here. It runs in any case, but
  // its failure does not replace an earlier error.
  if (std::fclose(file) != 0 && rc == 0) {
    seterror(batch->env, ZLV_ERROR_FILE_WRITE, 1, "Could not open '%s' file to write", filename);
    rc = ZLV_ERROR_FILE_WRITE;
  }
  return rc;
}

ZLV_EXPORT int ZLVgetbatchintattr(ZLVbatch *batch, const char *attrname, int *valueP) {
  return batchgetattr(batch, attrname, 1, valueP);
}

ZLV_EXPORT int ZLVgetbatchstrattr(ZLVbatch *batch, const char *attrname, const char **valueP) {
  return batchgetattr(batch, attrname, 3, valueP);
}

// Splits the row's flags: for BatchID, 3 | 16 = 19 gives data type 3 and flag 1. Either output may
// be NULL.
ZLV_EXPORT int ZLVgetbatchattrinfo(ZLVbatch *batch, const char *attrname, int *datatypeP,
                                   int *flagP) {
  batchattrrow *row = nullptr;
  const int rc = batchlookupattr(batch, attrname, -1, &row);
  if (rc != 0) return rc;
  if (datatypeP != nullptr) *datatypeP = row->flags & 15;
  if (flagP != nullptr) *flagP = (row->flags >> 4) & 1;
  return 0;
}

// Returns the flags unsplit, for example 1 | 16 = 17 for BatchStatus. A given output is set to 0
// first, so it reads 0 after a failed lookup.
ZLV_EXPORT int ZLVgetbatchattrflags(ZLVbatch *batch, const char *attrname, int *flagsP) {
  if (flagsP != nullptr) *flagsP = 0;
  batchattrrow *row = nullptr;
  const int rc = batchlookupattr(batch, attrname, -1, &row);
  if (rc != 0) return rc;
  if (flagsP == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *flagsP = row->flags;
  return 0;
}

// -1 marks a bad environment, since 0 or more would read as a count. Before an index exists the
// size of the built-in table is given.
ZLV_EXPORT int ZLVgetnumbatchattributes(ZLVenv *env) {
  if (envcheck(env) != 0) return -1;
  return env->numbatchattrindex > 0 ? env->numbatchattrindex : BATCH_NUMATTRS;
}

ZLV_EXPORT int ZLVgetbatchattrname(ZLVenv *env, int index, const char **nameP) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  if (nameP == nullptr) {
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else if (index < 0 || index >= BATCH_NUMATTRS) {
    rc = ZLV_ERROR_INVALID_ARGUMENT;
  } else {
    *nameP = batchattrinit[index].name;
  }
  errdefaulttext(env, rc);
  return rc;
}

}  // extern "C"
