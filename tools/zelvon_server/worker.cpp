// The worker-command endpoint of the loopback server: requests are decoded here from their
// little-endian records (independently of the library's own encoder, so that a test of one
// checks the other), run on the job's environment through the public interface, and answered
// in big-endian records.
#include "worker.h"
#include "workerargs.h"

#include "files.h"
#include "queries.h"
#include "serve.h"
#include "tuning.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "zelvon_c.h"

namespace zelvonserver {

namespace {

using namespace args;

constexpr int MAXARGS = 30;
constexpr int64_t MAXPAYLOAD = int64_t{1} << 30;  // what one argument of a test client may hold

// Element width of a type code; 0 for codes that cannot appear on the wire.
int64_t widthof(int32_t code) {
  switch (code) {
    case T_CHAR:
    case T_STRING:
    case T_BYTES:
      return 1;
    case T_INT:
    case T_INTARRAY:
      return 4;
    case T_DOUBLE:
    case T_INT64:
    case T_DBLARRAY:
    case T_RAW8:
    case T_INT64ARRAY:
    case T_HANDLE:
    case T_HANDLEARRAY:
      return 8;
    default:
      return 0;  // sizes travel as int64 codes; anything else is unknown
  }
}

bool isscalar(int32_t code) {
  return code == T_CHAR || code == T_INT || code == T_DOUBLE || code == T_INT64 ||
         code == T_HANDLE;
}

uint64_t getle(const std::string &s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(s[at + k]);
  return v;
}

void putbe(std::string *out, uint64_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) out->push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

bool inflateexact(const std::string &in, int64_t expected, std::string *out) {
  out->assign(static_cast<size_t>(expected), '\0');
  uLongf outlen = static_cast<uLongf>(expected);
  int zs = uncompress(reinterpret_cast<Bytef *>(out->data()), &outlen,
                      reinterpret_cast<const Bytef *>(in.data()), static_cast<uLong>(in.size()));
  return zs == Z_OK && static_cast<int64_t>(outlen) == expected;
}

struct job {
  ZLVenv *env = nullptr;
  int32_t envid = 0;
  std::string pending;  // replies kept for the next poll
};

std::mutex g_mutex;
std::map<std::string, job> g_jobs;
workerlimits g_limits;
int32_t g_nextenvid = 1;

bool argsare(const std::vector<workerarg> &args, std::initializer_list<int32_t> types) {
  if (args.size() != types.size()) return false;
  size_t i = 0;
  for (int32_t t : types) {
    if (args[i].type != t) return false;
    ++i;
  }
  return true;
}

struct outcome {
  bool hasreply = false;
  std::vector<workerarg> reply;
};

outcome replyint(int32_t code) {
  outcome o;
  o.hasreply = true;
  o.reply.push_back(intv(code));
  return o;
}

outcome runcommand(job &j, int32_t routine, const std::vector<workerarg> &args);

// Splits a routine-67 batch back into its commands and runs them in order; the reply (when the
// batch asks for one) is the first non-zero code, or 0.
outcome runbatch(job &j, const std::vector<workerarg> &args) {
  if (!argsare(args, {T_INT, T_INTARRAY, T_INTARRAY, T_INTARRAY, T_INT64ARRAY, T_BYTES,
                      T_INTARRAY, T_DBLARRAY, T_INT64ARRAY, T_INT64ARRAY})) {
    return replyint(ZLV_ERROR_INVALID_ARGUMENT);
  }
  const int32_t wantreply = intof(args[0]);
  const int64_t ncmds = args[1].count;
  const int64_t nargs = args[3].count;
  if (args[2].count != ncmds || args[4].count != nargs) {
    return replyint(ZLV_ERROR_INVALID_ARGUMENT);
  }
  const auto *routines = reinterpret_cast<const int32_t *>(args[1].data.data());
  const auto *argcounts = reinterpret_cast<const int32_t *>(args[2].data.data());
  const auto *types = reinterpret_cast<const int32_t *>(args[3].data.data());
  const auto *counts = reinterpret_cast<const int64_t *>(args[4].data.data());
  // Pools by type: bytes, ints, doubles, int64, sizes.
  const std::string *pools[5] = {&args[5].data, &args[6].data, &args[7].data, &args[8].data,
                                 &args[9].data};
  size_t poolpos[5] = {0, 0, 0, 0, 0};
  int64_t argpos = 0;
  int32_t first = 0;
  for (int64_t c = 0; c < ncmds; ++c) {
    const int32_t n = argcounts[c];
    if (n < 0 || n > MAXARGS || n > nargs - argpos) return replyint(ZLV_ERROR_INVALID_ARGUMENT);
    std::vector<workerarg> cmdargs;
    for (int32_t i = 0; i < n; ++i, ++argpos) {
      const int32_t t = types[argpos];
      const int64_t count = counts[argpos];
      int p;
      int64_t width;
      switch (t) {
        case T_CHAR: case T_STRING: case T_BYTES: p = 0; width = 1; break;
        case T_INT: case T_INTARRAY: p = 1; width = 4; break;
        case T_DOUBLE: case T_DBLARRAY: p = 2; width = 8; break;
        case T_INT64: case T_INT64ARRAY: p = 3; width = 8; break;
        case T_SIZE: case T_SIZEARRAY: p = 4; width = 8; break;
        default: return replyint(ZLV_ERROR_INVALID_ARGUMENT);
      }
      if (count < 0 || (isscalar(t) && count > 1) ||
          count > static_cast<int64_t>(pools[p]->size() - poolpos[p]) / width) {
        return replyint(ZLV_ERROR_INVALID_ARGUMENT);
      }
      const size_t bytes = static_cast<size_t>(count * width);
      cmdargs.push_back(workerarg{t, count, pools[p]->substr(poolpos[p], bytes)});
      poolpos[p] += bytes;
    }
    outcome o = runcommand(j, routines[c], cmdargs);
    if (first == 0 && o.hasreply && !o.reply.empty()) first = intof(o.reply[0]);
    // In a batch without a reply of its own, a command that answers (the end of a model
    // update) keeps its reply for the client's next poll.
    if (wantreply == 0 && o.hasreply) workerencode(routines[c], o.reply, &j.pending);
  }
  if (wantreply == 0) return outcome{};
  return replyint(first);
}

outcome runcommand(job &j, int32_t routine, const std::vector<workerarg> &args) {
  switch (routine) {
    case 16: {  // parameter change: environment id, name, value text, two flags
      // The job's environment, or the environment of one of its models.
      ZLVenv *target = nullptr;
      if (argsare(args, {T_INT, T_STRING, T_STRING, T_INT, T_INT})) {
        target = intof(args[0]) == j.envid ? j.env : workermodelenv(j.env, intof(args[0]));
      }
      if (target == nullptr || textof(args[1]) == nullptr || textof(args[2]) == nullptr) {
        return replyint(ZLV_ERROR_INVALID_ARGUMENT);
      }
      return replyint(ZLVsetparam(target, textof(args[1]), textof(args[2])));
    }
    case 17: {  // parameter reset: the job's environment, or the environment of one of its models
      ZLVenv *target = nullptr;
      if (argsare(args, {T_INT})) {
        target = intof(args[0]) == j.envid ? j.env : workermodelenv(j.env, intof(args[0]));
      }
      if (target == nullptr) return replyint(ZLV_ERROR_INVALID_ARGUMENT);
      return replyint(ZLVresetparams(target));
    }
    case 65:  // the environment is ready: the parameters have been pushed
      if (!argsare(args, {T_INT}) || intof(args[0]) != j.envid) {
        return replyint(ZLV_ERROR_INVALID_ARGUMENT);
      }
      return replyint(0);
    case 15: {  // error text of the last failure
      outcome o;
      o.hasreply = true;
      const char *modelerror = workermodelerror(j.env);
      o.reply.push_back(textv(modelerror != nullptr ? modelerror : ZLVgeterrormsg(j.env)));
      return o;
    }
    case 67:
      return runbatch(j, args);
    default: {
      outcome o;
      if (servetuning(j.env, j.envid, routine, args, &o.hasreply, &o.reply)) return o;
      if (servefiles(j.env, routine, args, &o.hasreply, &o.reply)) return o;
      if (servecommand(j.env, j.envid, routine, args, &o.hasreply, &o.reply)) return o;
      if (exchangecommand(j.env, routine, args, &o.hasreply, &o.reply)) return o;
      if (workermodelcommand(j.env, j.envid, routine, args, &o.hasreply, &o.reply)) return o;
      if (workerquerycommand(j.env, routine, args, &o.hasreply, &o.reply, &j.pending)) return o;
      if (workerlogcommand(j.env, j.envid, routine, args, &o.hasreply, &o.reply)) return o;
      return replyint(ZLV_ERROR_NOT_SUPPORTED);
    }
  }
}

// The handshake: a job's environment is made on its first handshake.
outcome handshake(job &j, const std::vector<workerarg> &args) {
  outcome o;
  o.hasreply = true;
  int32_t code = g_limits.handshakecode;
  if (!argsare(args, {T_STRING}) || textof(args[0]) == nullptr) code = ZLV_ERROR_INVALID_ARGUMENT;
  if (code == 0 && j.env == nullptr) {
    ZLVenv *env = nullptr;
    code = ZLVemptyenv(&env);
    if (code == 0) code = ZLVsetintparam(env, "OutputFlag", 0);
    if (code == 0) code = ZLVstartenv(env);
    if (code != 0) {
      ZLVfreeenv(env);
    } else {
      j.env = env;
      j.envid = g_nextenvid++;
    }
  }
  o.reply = {intv(code), intv(code == 0 ? j.envid : 0), intv(g_limits.threads),
             dblv(g_limits.timelimit), dblv(g_limits.memlimit),
             dblv(g_limits.softmemlimit)};
  return o;
}

std::string jsonmessage(const char *text) {
  return std::string("{\"message\": \"") + text + "\"}";
}

// The value of key in a query ("a=1&b=2"), empty when missing.
std::string queryvalue(const std::string &query, const std::string &key) {
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string piece = query.substr(at, end - at);
    if (piece.compare(0, key.size() + 1, key + "=") == 0) return piece.substr(key.size() + 1);
    at = end + 1;
  }
  return "";
}

}  // namespace

bool workerdecode(const std::string &body, int32_t *routine, std::vector<workerarg> *args) {
  args->clear();
  if (body.size() < 20) return false;
  if (getle(body, 0, 8) != 12) return false;
  *routine = static_cast<int32_t>(getle(body, 8, 4));
  const int64_t n = static_cast<int64_t>(getle(body, 12, 8));
  if (n < 0 || n > MAXARGS) return false;
  size_t at = 20;
  for (int64_t i = 0; i < n; ++i) {
    if (body.size() - at < 20) return false;
    const int64_t length = static_cast<int64_t>(getle(body, at, 8));
    int32_t code = static_cast<int32_t>(getle(body, at + 8, 4));
    const int64_t count = static_cast<int64_t>(getle(body, at + 12, 8));
    at += 20;
    if (length < 12 || length - 12 > static_cast<int64_t>(body.size() - at)) return false;
    const bool compressed = code >= 100;
    if (compressed) code -= 100;
    const int64_t width = widthof(code);
    if (width == 0 || count < 0 || (isscalar(code) && count > 1) || count > MAXPAYLOAD / width) {
      return false;
    }
    const int64_t expected = count * width;
    std::string payload = body.substr(at, static_cast<size_t>(length - 12));
    at += static_cast<size_t>(length - 12);
    if (compressed) {
      std::string plain;
      if (!inflateexact(payload, expected, &plain)) return false;
      payload.swap(plain);
    } else if (static_cast<int64_t>(payload.size()) != expected) {
      return false;
    }
    args->push_back(workerarg{code, count, std::move(payload)});
  }
  return at == body.size();
}

void workerencode(int32_t routine, const std::vector<workerarg> &args, std::string *out) {
  putbe(out, 12, 8);
  putbe(out, static_cast<uint32_t>(routine), 4);
  putbe(out, args.size(), 8);
  for (const workerarg &a : args) {
    putbe(out, a.data.size() + 12, 8);
    putbe(out, static_cast<uint32_t>(a.type), 4);
    putbe(out, static_cast<uint64_t>(a.count), 8);
    const int64_t width = widthof(a.type);
    const bool swapped = a.type != T_RAW8 && a.type != T_HANDLE && a.type != T_HANDLEARRAY &&
                         width > 1;
    if (!swapped) {
      out->append(a.data);
      continue;
    }
    for (size_t k = 0; k + static_cast<size_t>(width) <= a.data.size();
         k += static_cast<size_t>(width)) {
      for (int64_t b = width - 1; b >= 0; --b) out->push_back(a.data[k + static_cast<size_t>(b)]);
    }
  }
}

void workersetlimits(const workerlimits &limits) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_limits = limits;
}

int workerrequest(const std::string &method, const std::string &jobid, const std::string &query,
                  const std::string &body, std::string *response) {
  response->clear();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (method == "GET") {
    auto it = g_jobs.find(jobid);
    if (it == g_jobs.end()) {
      *response = jsonmessage("Unknown job");
      return 404;
    }
    if (queryvalue(query, "stream") == "true") {
      *response = servestream(it->second.env);
      return 200;
    }
    if (it->second.env != nullptr) serveflush(it->second.env, &it->second.pending);
    if (it->second.env != nullptr) servetuningflush(it->second.env, &it->second.pending);
    if (it->second.pending.empty()) return 204;
    response->swap(it->second.pending);
    it->second.pending.clear();
    return 200;
  }
  if (method != "PUT") {
    *response = jsonmessage("Unsupported method");
    return 400;
  }
  const bool sync = queryvalue(query, "sync") == "true";
  const std::string cmd = queryvalue(query, "cmd");
  int32_t routine = 0;
  std::vector<workerarg> args;
  // The command's number leads the "cmd" value; a "-name" may follow it.
  if (cmd.empty() || std::atoi(cmd.c_str()) <= 0 || !workerdecode(body, &routine, &args) ||
      routine != std::atoi(cmd.c_str())) {
    *response = jsonmessage("Malformed command");
    return 400;
  }
  outcome o;
  if (routine == 66) {
    o = handshake(g_jobs[jobid], args);
  } else {
    auto it = g_jobs.find(jobid);
    if (it == g_jobs.end() || it->second.env == nullptr) {
      *response = jsonmessage("Unknown job");
      return 404;
    }
    o = runcommand(it->second, routine, args);
  }
  if (!o.hasreply) return sync ? 204 : 200;
  std::string reply;
  workerencode(routine, o.reply, &reply);
  if (sync) {
    response->swap(reply);
  } else {
    g_jobs[jobid].pending += reply;
  }
  return 200;
}

void workershutdown() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto &entry : g_jobs) {
    servestop(entry.second.env);
    servetuningstop(entry.second.env);
    workermodelsfree(entry.second.env);
    ZLVfreeenv(entry.second.env);
  }
  g_jobs.clear();
}

}  // namespace zelvonserver
