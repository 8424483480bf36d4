// The tuning routines of the loopback server: a tuning call on the server's models runs on a
// thread of its own, its log lines become commands for the client (kept until the client's next
// poll) and its final reply follows the last of them; the results, their logs, the metrics of
// the last run of a model and the tuning ranges are answered at once.
#include "tuning.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "env/envlife/envrec.h"
#include "env/params/partable.h"
#include "features/tune/tune.h"
#include "features/tune/tunemetrics.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"
#include "workerargs.h"

namespace zelvonserver {

namespace {

using namespace args;

// A tuning call running on the server's models.
struct tunecall {
  ZLVenv *tuneenv = nullptr;
  std::vector<ZLVmodel *> models;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::string outbox;  // encoded commands not yet polled
  bool done = false;
};

std::mutex g_tunesmutex;
std::map<ZLVenv *, std::unique_ptr<tunecall>> g_tunes;

tunecall *tuneof(ZLVenv *env) {
  std::lock_guard<std::mutex> lock(g_tunesmutex);
  auto it = g_tunes.find(env);
  return it != g_tunes.end() ? it->second.get() : nullptr;
}

// Every line of the tuning environment's log goes to the client as a log-line command. The
// lines reach the message callback also when the server's own output is off.
int tunecallback(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MESSAGE) return 0;
  auto *call = static_cast<tunecall *>(usrdata);
  char *line = nullptr;
  if (ZLVcbget(cbdata, where, ZLV_CB_MSG_STRING, &line) != 0 || line == nullptr) return 0;
  std::string text = line;
  text.push_back('\0');
  const workerarg textarg{T_STRING, static_cast<int64_t>(text.size()), text};
  std::lock_guard<std::mutex> lock(call->mutex);
  workerencode(1001, {dblv(0), dblv(0), dblv(0), textarg}, &call->outbox);
  call->changed.notify_all();
  return 0;
}

void runtune(tunecall *call) {
  ZLVenv *env = call->tuneenv;
  ZLVsetintparam(env, "LogToConsole", 0);
  ZLVsetcallbackfuncenv(env, tunecallback, call);
  // The callback is the tuning's active one, as for a tuning of a single model.
  env->log.usercb = env->callback;
  env->log.usercbdata = env->callbackdata;
  const int32_t rc =
      ZLVtunemodels(env, static_cast<int>(call->models.size()), call->models.data());
  env->log.usercb = nullptr;
  env->log.usercbdata = nullptr;
  ZLVsetcallbackfuncenv(env, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(call->mutex);
  workerencode(39, {intv(rc)}, &call->outbox);
  call->done = true;
  call->changed.notify_all();
}

// Joins a finished call whose commands have all been polled.
void reap(ZLVenv *env) {
  std::unique_ptr<tunecall> finished;
  {
    std::lock_guard<std::mutex> lock(g_tunesmutex);
    auto it = g_tunes.find(env);
    if (it == g_tunes.end()) return;
    std::lock_guard<std::mutex> calllock(it->second->mutex);
    if (!it->second->done || !it->second->outbox.empty()) return;
    finished = std::move(it->second);
    g_tunes.erase(it);
  }
  if (finished->thread.joinable()) finished->thread.join();
}

// Routine 39: (tuning environment id, first model id, 0, n, the n model ids).
bool starttune(ZLVenv *env, int32_t envid, const std::vector<workerarg> &args) {
  if (args.size() != 5 || !isint(args[0]) || !isint(args[1]) || !isint(args[2]) ||
      !isint(args[3]) || args[4].type != T_INTARRAY || args[4].count != intof(args[3]) ||
      intof(args[3]) < 1) {
    return false;
  }
  ZLVenv *tuneenv = intof(args[0]) == envid ? env : workermodelenv(env, intof(args[0]));
  if (tuneenv == nullptr) return false;
  std::vector<ZLVmodel *> models;
  for (int64_t k = 0; k < args[4].count; ++k) {
    int32_t id = 0;
    std::memcpy(&id, args[4].data.data() + 4 * k, 4);
    ZLVmodel *model = workermodel(env, id);
    if (model == nullptr) return false;
    models.push_back(model);
  }
  reap(env);
  std::lock_guard<std::mutex> lock(g_tunesmutex);
  auto &slot = g_tunes[env];
  if (slot != nullptr) return false;  // one tuning call at a time
  slot = std::make_unique<tunecall>();
  tunecall *call = slot.get();
  call->tuneenv = tuneenv;
  call->models = std::move(models);
  call->thread = std::thread(runtune, call);
  return true;
}

// Routine 36: result, base values, parameter per column, row per result, value table.
void results(ZLVmodel *model, std::vector<workerarg> *reply) {
  const zelvon::tuneresult *res = model != nullptr ? model->tune : nullptr;
  if (res == nullptr) {
    *reply = {intv(ZLV_ERROR_DATA_NOT_AVAILABLE), arrn<double>(T_DBLARRAY, nullptr, 0),
              arrn<int32_t>(T_INTARRAY, nullptr, 0), arrn<int32_t>(T_INTARRAY, nullptr, 0),
              arrn<double>(T_DBLARRAY, nullptr, 0)};
    return;
  }
  const int64_t npars = model->env->pars->count;
  *reply = {intv(0), arrn(T_DBLARRAY, res->basevalues, npars),
            arrn(T_INTARRAY, res->paramids, res->width),
            arrn(T_INTARRAY, res->rows, res->count),
            arrn(T_DBLARRAY, res->values, static_cast<int64_t>(res->numrows) * res->width)};
}

}  // namespace

bool servetuning(ZLVenv *env, int32_t envid, int32_t routine, const std::vector<workerarg> &args,
                 bool *hasreply, std::vector<workerarg> *reply) {
  *hasreply = false;
  reply->clear();
  switch (routine) {
    case 39:
      if (!starttune(env, envid, args)) {
        // No call started: the client still waits for a final reply.
        *hasreply = true;
        reply->push_back(intv(ZLV_ERROR_INVALID_ARGUMENT));
      }
      return true;
    case 30: {  // terminate: the tuned models of a running tuning call stop it
      tunecall *call = tuneof(env);
      if (call == nullptr) return false;
      for (ZLVmodel *model : call->models) ZLVterminate(model);
      return true;
    }
    case 36: {
      *hasreply = true;
      ZLVmodel *model = args.size() == 1 && isint(args[0]) ? workermodel(env, intof(args[0]))
                                                           : nullptr;
      results(model, reply);
      return true;
    }
    case 37: {  // log i of a model's results: result, the text as bytes
      *hasreply = true;
      const bool shaped = args.size() == 2 && isint(args[0]) && isint(args[1]);
      ZLVmodel *model = shaped ? workermodel(env, intof(args[0])) : nullptr;
      char *log = nullptr;
      const int32_t rc = model != nullptr ? ZLVgettunelog(model, intof(args[1]), &log)
                                          : ZLV_ERROR_DATA_NOT_AVAILABLE;
      const std::string text = rc == 0 && log != nullptr ? log : "";
      *reply = {intv(rc), workerarg{T_BYTES, static_cast<int64_t>(text.size()), text}};
      return true;
    }
    case 42: {  // the metrics of the model's last run: result, the record
      *hasreply = true;
      ZLVmodel *model = args.size() == 1 && isint(args[0]) ? workermodel(env, intof(args[0]))
                                                           : nullptr;
      zelvon::tunemetrics metrics{};
      const int32_t rc = model != nullptr ? zelvon::tunerunmetrics(model, &metrics)
                                          : ZLV_ERROR_DATA_NOT_AVAILABLE;
      *reply = {intv(rc), arrn(T_DBLARRAY, metrics.m, rc == 0 ? zelvon::TM_COUNT : 0)};
      return true;
    }
    case 79: {  // the tuning range of one parameter
      *hasreply = true;
      const bool shaped = args.size() == 8 && isint(args[0]) && textof(args[1]) != nullptr &&
                          isdbl(args[2]) && isdbl(args[3]) && isdbl(args[4]) && isint(args[5]) &&
                          args[6].type == T_DBLARRAY && args[7].type == T_DBLARRAY &&
                          intof(args[5]) >= 0 &&
                          (args[6].count == 0 || args[6].count == intof(args[5])) &&
                          (args[7].count == 0 || args[7].count == intof(args[5]));
      ZLVenv *target = nullptr;
      if (shaped) target = intof(args[0]) == envid ? env : workermodelenv(env, intof(args[0]));
      if (target == nullptr) {
        reply->push_back(intv(ZLV_ERROR_INVALID_ARGUMENT));
        return true;
      }
      std::vector<double> values(static_cast<size_t>(args[6].count));
      std::vector<double> weights(static_cast<size_t>(args[7].count));
      if (!values.empty()) std::memcpy(values.data(), args[6].data.data(), values.size() * 8);
      if (!weights.empty()) std::memcpy(weights.data(), args[7].data.data(), weights.size() * 8);
      const int32_t rc = zelvon::tunerangeset(
          target, textof(args[1]), intof(args[5]), values.empty() ? nullptr : values.data(),
          weights.empty() ? nullptr : weights.data(), dblof(args[2]), dblof(args[3]),
          dblof(args[4]));
      reply->push_back(intv(rc));
      return true;
    }
    default:
      return false;
  }
}

void servetuningflush(ZLVenv *env, std::string *out) {
  tunecall *call = tuneof(env);
  if (call == nullptr) return;
  {
    std::unique_lock<std::mutex> lock(call->mutex);
    if (call->outbox.empty() && !call->done) {
      call->changed.wait_for(lock, std::chrono::milliseconds(20),
                             [call] { return !call->outbox.empty() || call->done; });
    }
    out->append(call->outbox);
    call->outbox.clear();
  }
  reap(env);
}

void servetuningstop(ZLVenv *env) {
  std::unique_ptr<tunecall> call;
  {
    std::lock_guard<std::mutex> lock(g_tunesmutex);
    auto it = g_tunes.find(env);
    if (it == g_tunes.end()) return;
    call = std::move(it->second);
    g_tunes.erase(it);
  }
  for (ZLVmodel *model : call->models) ZLVterminate(model);
  if (call->thread.joinable()) call->thread.join();
}

}  // namespace zelvonserver
