// The batch and storage endpoints of the loopback cluster manager. Storage objects hold the
// bytes uploaded to them; a batch names its objects, reads as submitted at the first status poll
// after its submission (so that it can still be aborted) and is processed at the second: the gzip-compressed model, parameter and attribute files are inflated
// into a private folder, read with the library, the model is solved, and its JSON solution is
// stored, gzip-compressed, as the batch's result object.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "httpserver.h"
#include "zelvon_c.h"

namespace zelvonserver {

namespace {

// Holds uploaded input as well as solutions. The content stays empty until a PUT fills it.
struct storeobject {
  std::string container;
  std::string name;
  std::string content;
};

struct batchrecord {
  int status = 1;  // 1 created, 2 submitted, 3 aborted, 4 failed, 5 completed
  // A discarded batch keeps its record, so it can still be queried, but it accepts no more objects
  // or submissions.
  bool discarded = false;
  int errorcode = 0;
  std::string errormsg;
  std::vector<std::pair<std::string, std::string>> objects;  // name, store id
  std::string resultstore;
  int polls = 0;  // status polls since the submission
};

// State shared by all the handlers, which take the lock before touching it. The two counters only
// grow, so an id is not handed out again after its object is erased. Uploads and results draw from
// the same object counter.
struct batchstate {
  std::mutex lock;
  std::map<std::string, batchrecord> batches;
  std::map<std::string, storeobject> objects;
  int nextbatch = 1;
  int nextobject = 1;
};

using authfn = bool (*)(const serverconfig &, const httprequest &);

void fail(httpresponse &rs, int status, const std::string &message) {
  rs.status = status;
  rs.body = "{\"message\": " + jsonquote(message) + "}";
}

// "<prefix><id><tail>" with an id free of slashes; empty when the path has another form.
std::string idof(const std::string &path, const std::string &prefix, const std::string &tail) {
  // For "/api/v1/batches/batch3/objects" with the tail "/objects" this gives "batch3". The size
  // test demands at least one character for the id and keeps prefix and tail from overlapping.
  if (path.rfind(prefix, 0) != 0 || path.size() <= prefix.size() + tail.size()) return {};
  if (path.compare(path.size() - tail.size(), tail.size(), tail) != 0) return {};
  std::string id = path.substr(prefix.size(), path.size() - prefix.size() - tail.size());
  return id.find('/') == std::string::npos ? id : std::string();
}

// Succeeds when a whole gzip stream was decoded, including its trailer. Empty or cut-off input
// ends the loop with another code and returns false, though out may already hold part of the text.
bool inflategzip(const std::string &in, std::string &out) {
  z_stream strm{};
  // 31 is the largest window, 15, plus 16, which makes zlib expect a gzip header rather than its
  // own.
  if (inflateInit2(&strm, 31) != Z_OK) return false;
  strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  strm.avail_in = static_cast<uInt>(in.size());
  char buffer[65536];
  int z = Z_OK;
  while (z == Z_OK) {
    strm.next_out = reinterpret_cast<Bytef *>(buffer);
    strm.avail_out = sizeof buffer;
    z = inflate(&strm, Z_NO_FLUSH);
    // What is left of avail_out tells how much of the buffer was not written in this pass.
    out.append(buffer, sizeof buffer - strm.avail_out);
    if (z == Z_BUF_ERROR && strm.avail_in == 0) break;
  }
  inflateEnd(&strm);
  return z == Z_STREAM_END;
}

bool deflategzip(const std::string &in, std::string &out) {
  z_stream strm{};
  if (deflateInit2(&strm, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  strm.avail_in = static_cast<uInt>(in.size());
  char buffer[65536];
  int z = Z_OK;
  while (z == Z_OK) {
    strm.next_out = reinterpret_cast<Bytef *>(buffer);
    strm.avail_out = sizeof buffer;
    // All input is present from the start, so Z_FINISH is passed at once. Z_OK then means that the
    // output buffer was full and another pass is needed, and Z_STREAM_END that the trailer was
    // written.
    z = deflate(&strm, Z_FINISH);
    out.append(buffer, sizeof buffer - strm.avail_out);
  }
  deflateEnd(&strm);
  return z == Z_STREAM_END;
}

// Solves a submitted batch; the result or the failure lands in the record.
void processbatch(batchstate &state, batchrecord &batch) {
  // The status poll calls this with the state's lock held, so other batch and storage requests
  // wait until the solve ends. mkdtemp replaces the X characters in place, which is why the name
  // is a writable array.
  char dirname[] = "/tmp/zlvbatchXXXXXX";
  if (mkdtemp(dirname) == nullptr) {
    batch.status = 4;
    batch.errorcode = 10013;
    batch.errormsg = "Cannot make a work folder";
    return;
  }
  const std::string dir = dirname;
  std::map<std::string, std::string> files;  // suffix -> path
  std::vector<std::string> written;
  std::string error;
  for (const auto &[name, storeid] : batch.objects) {
    auto it = state.objects.find(storeid);
    std::string text;
    // Content is looked up now and not when the object was attached, so it may be uploaded in
    // between. A missing object and a damaged one end in the same error.
    if (it == state.objects.end() || !inflategzip(it->second.content, text)) {
      error = "Object " + name + " is not a complete gzip file";
      break;
    }
    // The stored name ends in ".gz"; the file keeps only its own suffix under a fixed name.
    std::string plain = name.size() > 3 ? name.substr(0, name.size() - 3) : name;
    // "model.mps.gz" has become "model.mps", which yields ".mps" and the path "batch.mps" in the
    // folder. The uploaded name itself never becomes part of a path.
    const size_t dot = plain.rfind('.');
    const std::string suffix = dot == std::string::npos ? std::string() : plain.substr(dot);
    // Objects with another suffix are skipped without failing the batch, but they must still have
    // inflated properly.
    if (suffix != ".mps" && suffix != ".prm" && suffix != ".attr") continue;
    const std::string path = dir + "/batch" + suffix;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the library opens it. A second object with the same suffix overwrites the first.
    std::ofstream(path, std::ios::binary) << text;
    written.push_back(path);
    files[suffix] = path;
  }
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  int rc = 0;
  if (error.empty() && files.count(".mps") == 0) error = "Batch has no model file";
  if (error.empty()) {
    // Every step runs only if the ones before it returned 0, so rc keeps the first failure. The
    // model is read before the parameter and attribute files because those are read into it.
    rc = ZLVemptyenv(&env);
    if (rc == 0) rc = ZLVsetintparam(env, "OutputFlag", 0);
    if (rc == 0) rc = ZLVstartenv(env);
    if (rc == 0) rc = ZLVreadmodel(env, files[".mps"].c_str(), &model);
    if (rc == 0 && files.count(".prm") != 0) rc = ZLVread(model, files[".prm"].c_str());
    if (rc == 0 && files.count(".attr") != 0) rc = ZLVread(model, files[".attr"].c_str());
    if (rc == 0) rc = ZLVoptimize(model);
    char *json = nullptr;
    if (rc == 0) rc = ZLVgetjsonsolution(model, &json);
    if (rc != 0) {
      // The message is copied here because the environment is freed below. It may be empty, so the
      // outcome is decided from rc as well as from the text.
      error = env != nullptr && ZLVgeterrormsg(env) != nullptr ? ZLVgeterrormsg(env) : "";
    } else {
      std::string compressed;
      if (!deflategzip(json, compressed)) {
        error = "Cannot compress the solution";
      } else {
        const std::string id = "obj" + std::to_string(state.nextobject++);
        // The result goes into the same map as the uploads, so a client fetches it through the
        // ordinary storage route.
        state.objects[id] = storeobject{"batches", "solution.json.gz", compressed};
        batch.resultstore = id;
      }
    }
    ZLVfree(json);
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  // rmdir removes only an empty folder, so the files have to go first.
  for (const std::string &path : written) std::remove(path.c_str());
  rmdir(dir.c_str());
  if (error.empty() && rc == 0) {
    batch.status = 5;
    batch.errorcode = 0;
    batch.errormsg.clear();
  } else {
    batch.status = 4;
    // A failure outside the library leaves rc at 0 and gets the general code 10003, with the text
    // telling the cause.
    batch.errorcode = rc != 0 ? rc : 10003;
    batch.errormsg = error;
  }
}

// The jobs array stays empty until a result is stored. For "batch1" it then holds one entry with
// the job id "batch1-job" and the store id of the solution.
std::string describe(const std::string &id, const batchrecord &batch) {
  std::string body = "{\"id\": " + jsonquote(id) + ", \"status\": " +
                     std::to_string(batch.status) + ", \"errorCode\": " +
                     std::to_string(batch.errorcode) + ", \"errorMsg\": " +
                     jsonquote(batch.errormsg) +
                     ", \"discarded\": " + (batch.discarded ? "true" : "false") + ", \"jobs\": [";
  if (!batch.resultstore.empty()) {
    body += "{\"jobId\": " + jsonquote(id + "-job") + ", \"output\": {\"storeId\": " +
            jsonquote(batch.resultstore) + "}}";
  }
  return body + "]}";
}

}  // namespace

// Each handler holds a shared pointer to the state, so it lives as long as the handlers do. The
// configuration is captured by reference and must outlive them.
void batchroutes(httpserver &server, authfn authorised) {
  auto state = std::make_shared<batchstate>();
  const serverconfig &config = server.config();

  server.route("POST", "/api/v1/batches", [&config, state, authorised](const httprequest &rq,
                                                                      httpresponse &rs) {
    if (!authorised(config, rq)) return fail(rs, 401, "Not authorised");
    std::lock_guard<std::mutex> guard(state->lock);
    if (rq.path == "/api/v1/batches") {
      // This checks just that the body is enclosed in braces. The empty test must come first, as
      // front() and back() need a character.
      if (rq.body.empty() || rq.body.front() != '{' || rq.body.back() != '}') {
        return fail(rs, 400, "Invalid batch request");
      }
      const std::string id = "batch" + std::to_string(state->nextbatch++);
      // Indexing creates the record with its defaults, so a new batch has status 1.
      state->batches[id];
      rs.status = 201;
      rs.body = "{\"id\": " + jsonquote(id) + "}";
      return;
    }
    std::string id = idof(rq.path, "/api/v1/batches/", "/objects");
    const bool objects = !id.empty();
    // A path that fits neither form leaves the id empty and is answered with 404 below.
    if (!objects) id = idof(rq.path, "/api/v1/batches/", "/processing");
    auto it = state->batches.find(id);
    if (id.empty() || it == state->batches.end()) return fail(rs, 404, "Batch not found");
    batchrecord &batch = it->second;
    if (batch.discarded) return fail(rs, 409, "Batch was discarded");
    if (objects) {
      const std::string storeid = jsonmember(rq.body, "storeId");
      const std::string name = jsonmember(rq.body, "name");
      if (state->objects.count(storeid) == 0 || name.empty()) {
        return fail(rs, 400, "Unknown storage object");
      }
      // The batch keeps the store id, not the bytes, so erasing the object later makes processing
      // fail.
      batch.objects.emplace_back(name, storeid);
    } else {
      const bool retry = rq.queryparam("retry") == "true";
      // A first submission needs status 1, and a retry needs an aborted or failed batch. A
      // completed batch is refused either way.
      if (retry ? batch.status != 3 && batch.status != 4 : batch.status != 1) {
        return fail(rs, 409, "Batch cannot be submitted in status " + std::to_string(batch.status));
      }
      batch.status = 2;
      batch.errorcode = 0;
      batch.errormsg.clear();
      batch.resultstore.clear();
      // Restarting the count gives a retried batch the same chance to be aborted before it runs.
      batch.polls = 0;
    }
    rs.status = 204;
  });

  server.route("GET", "/api/v1/batches/", [&config, state, authorised](const httprequest &rq,
                                                                      httpresponse &rs) {
    if (!authorised(config, rq)) return fail(rs, 401, "Not authorised");
    std::lock_guard<std::mutex> guard(state->lock);
    const std::string id = idof(rq.path, "/api/v1/batches/", "");
    auto it = state->batches.find(id);
    if (id.empty() || it == state->batches.end()) return fail(rs, 404, "Batch not found");
    batchrecord &batch = it->second;
    // The increment comes last in the condition, so polls count only while the batch is submitted
    // and not discarded. The first poll makes the count 1 and reports status 2. The second solves
    // the batch before replying, so that answer already carries status 4 or 5.
    if (batch.status == 2 && !batch.discarded && ++batch.polls >= 2) processbatch(*state, batch);
    rs.body = describe(id, it->second);
  });

  server.route("DELETE", "/api/v1/batches/", [&config, state, authorised](const httprequest &rq,
                                                                         httpresponse &rs) {
    if (!authorised(config, rq)) return fail(rs, 401, "Not authorised");
    std::lock_guard<std::mutex> guard(state->lock);
    // The ending of the path selects the action: "/processing" aborts the batch and "/content"
    // discards its data.
    std::string id = idof(rq.path, "/api/v1/batches/", "/processing");
    const bool abort = !id.empty();
    if (!abort) id = idof(rq.path, "/api/v1/batches/", "/content");
    auto it = state->batches.find(id);
    if (id.empty() || it == state->batches.end()) return fail(rs, 404, "Batch not found");
    batchrecord &batch = it->second;
    if (abort) {
      // Only a batch that has not been processed can be aborted. One that is aborted already gets
      // 409 as well.
      if (batch.status != 1 && batch.status != 2) {
        return fail(rs, 409, "Batch cannot be aborted in status " + std::to_string(batch.status));
      }
      batch.status = 3;
    } else {
      batch.discarded = true;
      // Discarding also erases the uploaded objects from the store, so their ids are unknown to
      // later requests.
      for (const auto &entry : batch.objects) state->objects.erase(entry.second);
      if (!batch.resultstore.empty()) state->objects.erase(batch.resultstore);
      batch.objects.clear();
    }
    rs.status = 204;
  });

  server.route("POST", "/api/v1/storage/objects", [&config, state, authorised](
                                                      const httprequest &rq, httpresponse &rs) {
    if (!authorised(config, rq)) return fail(rs, 401, "Not authorised");
    if (rq.path != "/api/v1/storage/objects") return fail(rs, 404, "No such resource");
    const std::string container = jsonmember(rq.body, "container");
    const std::string name = jsonmember(rq.body, "name");
    if (container.empty() || name.empty()) return fail(rs, 400, "Invalid object request");
    // The request is parsed before the lock is taken, as this needs no shared state.
    std::lock_guard<std::mutex> guard(state->lock);
    const std::string id = "obj" + std::to_string(state->nextobject++);
    state->objects[id] = storeobject{container, name, {}};
    rs.status = 201;
    rs.body = "{\"id\": " + jsonquote(id) + "}";
  });

  server.route("PUT", "/api/v1/storage/objects/", [&config, state, authorised](
                                                     const httprequest &rq, httpresponse &rs) {
    if (!authorised(config, rq)) return fail(rs, 401, "Not authorised");
    std::lock_guard<std::mutex> guard(state->lock);
    // A malformed path gives an empty id. Stored ids start with "obj", so the lookup fails and the
    // answer is 404.
    auto it = state->objects.find(idof(rq.path, "/api/v1/storage/objects/", "/content"));
    if (it == state->objects.end()) return fail(rs, 404, "Object not found");
    // A repeated upload replaces the earlier bytes as a whole.
    it->second.content = rq.body;
    rs.status = 204;
  });

  server.route("GET", "/api/v1/storage/objects/", [&config, state, authorised](
                                                     const httprequest &rq, httpresponse &rs) {
    if (!authorised(config, rq)) return fail(rs, 401, "Not authorised");
    std::lock_guard<std::mutex> guard(state->lock);
    auto it = state->objects.find(idof(rq.path, "/api/v1/storage/objects/", "/content"));
    if (it == state->objects.end()) return fail(rs, 404, "Object not found");
    rs.headers.emplace_back("Content-Type", "application/octet-stream");
    // The bytes go out as stored, so a solution arrives still gzip-compressed and the client has
    // to inflate it.
    rs.body = it->second.content;
  });
}

}  // namespace zelvonserver
