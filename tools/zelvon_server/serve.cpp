// The long calls of the loopback server: the call runs on a thread of its own on the server's
// model through the public interface, with a callback that turns each log line and progress
// point into a command for the client (kept until the client's next poll) and applies what the
// client asked for meanwhile. The call's final reply follows its last command.
#include "serve.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "env/attrs/attrtable.h"
#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"
#include "remote/rmtexchange.h"
#include "zelvon_c.h"
#include "workerargs.h"

namespace zelvonserver {

namespace {

using namespace args;

// One big-endian record of a file stream: length, type code, count, payload.
void workerencodeonerecord(int32_t code, const std::string &payload, std::string *out) {
  auto put = [out](uint64_t v, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out->push_back(static_cast<char>((v >> (8 * k)) & 0xff));
  };
  put(payload.size() + 12, 8);
  put(static_cast<uint32_t>(code), 4);
  put(payload.size(), 8);
  out->append(payload);
}

// The lazy constraints of one routine-64 request.
struct lazyset {
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::string sense;
  std::vector<double> rhs;
};

// A long call running on the server's model.
struct servecall {
  ZLVenv *env = nullptr;
  int32_t envid = 0;
  ZLVmodel *model = nullptr;
  int32_t routine = 0;
  int32_t mask = 0;
  int32_t arg = 0;  // the clear-all flag of a reset
  // A feasibility relaxation: objective type, minimal relaxation, penalties (empty: none).
  int32_t relaxobjtype = 0;
  int32_t minrelax = 0;
  std::vector<double> lbpen, ubpen, rhspen;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::string outbox;  // encoded commands not yet polled
  bool done = false;
  bool proceed = false;
  int32_t objstop = -1;
  std::vector<std::pair<std::string, std::string>> params;
  bool lazyarrived = false;
  lazyset lazy;
};

std::string g_preload;                      // set once at start-up
std::map<ZLVenv *, std::string> g_replies;  // replies of several messages (under the worker's lock)
std::map<ZLVenv *, std::string> g_streams;  // file text waiting for its stream request (same lock)
std::map<ZLVenv *, bool> g_preloaded;       // under the worker's lock

std::mutex g_callsmutex;
std::map<ZLVenv *, std::unique_ptr<servecall>> g_calls;

servecall *callof(ZLVenv *env) {
  std::lock_guard<std::mutex> lock(g_callsmutex);
  auto it = g_calls.find(env);
  return it != g_calls.end() ? it->second.get() : nullptr;
}

void post(servecall *call, int32_t routine, const std::vector<workerarg> &values) {
  std::lock_guard<std::mutex> lock(call->mutex);
  workerencode(routine, values, &call->outbox);
  call->changed.notify_all();
}

double cbdbl(void *cbdata, int where, int what) {
  double v = 0.0;
  if (ZLVcbget(cbdata, where, what, &v) != 0) v = 0.0;
  return v;
}

int32_t cbint(void *cbdata, int where, int what) {
  int v = 0;
  if (ZLVcbget(cbdata, where, what, &v) != 0) v = 0;
  return v;
}

// Work (work units), memory in use and peak memory (gigabytes) at a callback.
void usage(void *cbdata, int where, std::vector<workerarg> *out) {
  out->push_back(dblv(cbdbl(cbdata, where, 6003)));
  out->push_back(dblv(cbdbl(cbdata, where, 6004)));
  out->push_back(dblv(cbdbl(cbdata, where, 6005)));
}

bool wanted(const servecall *call, int where) { return ((call->mask >> where) & 1) != 0; }

// Applies the client's requests that arrived since the last callback.
void applyrequests(servecall *call, ZLVmodel *model, void *cbdata) {
  std::vector<std::pair<std::string, std::string>> params;
  bool proceed;
  int32_t objstop;
  {
    std::lock_guard<std::mutex> lock(call->mutex);
    params.swap(call->params);
    proceed = call->proceed;
    call->proceed = false;
    objstop = call->objstop;
    call->objstop = -1;
  }
  for (const auto &p : params) ZLVcbsetparam(cbdata, p.first.c_str(), p.second.c_str());
  if (proceed) ZLVcbproceed(cbdata);
  if (objstop >= 0) ZLVcbstoponemultiobj(model, cbdata, objstop);
}

// After a solution went to the client with lazy constraints on, the client answers with the
// lazy constraints its callback added (possibly none); they are added here.
void takelazy(servecall *call, void *cbdata) {
  lazyset set;
  {
    std::unique_lock<std::mutex> lock(call->mutex);
    call->changed.wait_for(lock, std::chrono::seconds(60), [call] { return call->lazyarrived; });
    if (!call->lazyarrived) return;
    call->lazyarrived = false;
    set = std::move(call->lazy);
    call->lazy = lazyset{};
  }
  for (size_t i = 0; i + 1 < set.beg.size(); ++i) {
    const int64_t from = set.beg[i];
    const int len = static_cast<int>(set.beg[i + 1] - from);
    ZLVcblazy(cbdata, len, set.ind.data() + from, set.val.data() + from, set.sense[i], set.rhs[i]);
  }
}

int servecallback(ZLVmodel *model, void *cbdata, int where, void *usrdata) {
  auto *call = static_cast<servecall *>(usrdata);
  applyrequests(call, model, cbdata);
  std::vector<workerarg> v;
  switch (where) {
    case ZLV_CB_MESSAGE: {
      char *text = nullptr;
      if (ZLVcbget(cbdata, where, ZLV_CB_MSG_STRING, &text) != 0 || text == nullptr) return 0;
      usage(cbdata, where, &v);
      v.push_back(textv(text));
      post(call, 1001, v);
      return 0;
    }
    case 2:  // simplex
      if (!wanted(call, where)) return 0;
      usage(cbdata, where, &v);
      for (int what = 2000; what <= 2003; ++what) v.push_back(dblv(cbdbl(cbdata, where, what)));
      v.push_back(intv(cbint(cbdata, where, 2004)));
      post(call, 1003, v);
      return 0;
    case 3: {  // MIP
      if (!wanted(call, where)) return 0;
      v = {dblv(cbdbl(cbdata, where, 3000)), dblv(cbdbl(cbdata, where, 3001)),
           dblv(cbdbl(cbdata, where, 3507))};
      usage(cbdata, where, &v);
      v.push_back(dblv(cbdbl(cbdata, where, 3002)));
      v.push_back(intv(cbint(cbdata, where, 3003)));
      v.push_back(intv(cbint(cbdata, where, 3004)));
      v.push_back(dblv(cbdbl(cbdata, where, 3005)));
      v.push_back(dblv(cbdbl(cbdata, where, 3502)));
      v.push_back(dblv(cbdbl(cbdata, where, 3006)));
      v.push_back(dblv(cbdbl(cbdata, where, 3501)));
      v.push_back(intv(cbint(cbdata, where, 3503)));
      v.push_back(dblv(cbdbl(cbdata, where, 3504)));
      v.push_back(intv(cbint(cbdata, where, 3505)));
      v.push_back(intv(cbint(cbdata, where, 3506)));
      v.push_back(intv(cbint(cbdata, where, 3008)));
      v.push_back(intv(cbint(cbdata, where, 3007)));
      post(call, 1002, v);
      return 0;
    }
    case ZLV_CB_MIPSOL: {
      if (!wanted(call, where)) return 0;
      int numvars = 0;
      ZLVgetintattr(model, "NumVars", &numvars);
      std::vector<double> x(static_cast<size_t>(numvars));
      if (numvars > 0 && ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()) != 0) return 0;
      v = {dblv(cbdbl(cbdata, where, 4002)), dblv(cbdbl(cbdata, where, 4003)),
           dblv(cbdbl(cbdata, where, 4004)), dblv(cbdbl(cbdata, where, 4502))};
      usage(cbdata, where, &v);
      v.push_back(dblv(cbdbl(cbdata, where, 4005)));
      v.push_back(intv(cbint(cbdata, where, 4006)));
      v.push_back(intv(cbint(cbdata, where, 4008)));
      v.push_back(intv(cbint(cbdata, where, 4007)));
      v.push_back(intv(cbint(cbdata, where, 4500)));
      v.push_back(arr(T_DBLARRAY, x));
      post(call, 1005, v);
      int lazyon = 0;
      ZLVgetintparam(ZLVgetenv(model), "LazyConstraints", &lazyon);
      if (lazyon != 0) takelazy(call, cbdata);
      return 0;
    }
    case 7:  // barrier
      if (!wanted(call, where)) return 0;
      usage(cbdata, where, &v);
      v.push_back(intv(cbint(cbdata, where, 7001)));
      for (int what = 7002; what <= 7006; ++what) v.push_back(dblv(cbdbl(cbdata, where, what)));
      post(call, 1004, v);
      return 0;
    default:
      return 0;
  }
}

// The 11 model counts a copy-out, relaxation or presolve reply carries.
void modelcounts(ZLVmodel *model, std::vector<workerarg> *out) {
  for (const char *name : {"NumConstrs", "NumVars", "NumSOS", "NumQConstrs", "", "NumGenConstrs",
                           "", "NumObj", "NumScenarios", "", "NumNLConstrs"}) {
    int v = 0;
    if (name[0] != '\0' && ZLVgetintattr(model, name, &v) != 0) v = 0;
    out->push_back(intv(v));
  }
}

// One general constraint as the client reads an added one: its name and kind, then the fields
// its kind has, in the order of the model change record.
std::vector<workerarg> genconstrmessage(const zelvon::gcentry &r) {
  using namespace zelvon;
  std::vector<workerarg> v;
  const std::string name = r.name != nullptr ? std::string(r.name) + '\0' : "";
  v.push_back(workerarg{T_BYTES, static_cast<int64_t>(name.size()), name});
  v.push_back(intv(r.type));
  auto ints = [](int32_t n, const int32_t *p) {
    return arr(T_INTARRAY, std::vector<int32_t>(p, p + (p != nullptr && n > 0 ? n : 0)));
  };
  auto dbls = [](int32_t n, const double *p) {
    return arr(T_DBLARRAY, std::vector<double>(p, p + (p != nullptr && n > 0 ? n : 0)));
  };
  switch (r.type) {
    case GC_MAX:
    case GC_MIN:
    case GC_NORM:
    case GC_AND:
    case GC_OR:
      v.insert(v.end(), {intv(r.resvar), intv(r.nvars), ints(r.nvars, r.vars)});
      if (r.type == GC_MAX || r.type == GC_MIN) v.push_back(dblv(r.constant));
      if (r.type == GC_NORM) v.push_back(dblv(r.which));
      break;
    case GC_ABS:
      v.insert(v.end(), {intv(r.resvar), intv(r.argvar)});
      break;
    case GC_NL:
      v.insert(v.end(), {intv(r.resvar), intv(r.nnodes), ints(r.nnodes, r.opcode),
                         dbls(r.nnodes, r.data), ints(r.nnodes, r.parent)});
      break;
    case GC_INDICATOR:
      v.insert(v.end(),
               {intv(r.binvar), intv(r.binval), intv(r.nvars), ints(r.nvars, r.ind),
                dbls(r.nvars, r.val), workerarg{0, 1, std::string(1, r.sense)}, dblv(r.rhs)});
      break;
    case GC_PWL:
      v.insert(v.end(), {intv(r.xvar), intv(r.yvar), intv(r.npts), dbls(r.npts, r.xpts),
                         dbls(r.npts, r.ypts)});
      break;
    default: {
      const int32_t plen = r.p != nullptr ? r.plen : 0;
      v.insert(v.end(), {intv(r.xvar), intv(r.yvar), dblv(r.a), intv(plen), dbls(plen, r.p),
                         intv(r.funcpieces), dblv(r.funcpiecelength), dblv(r.funcpieceerror),
                         dblv(r.funcpieceratio), intv(r.funcnonlinear)});
      break;
    }
  }
  return v;
}

// The first reply of a download that failed: the code, and the model's values empty.
void downloadfailure(int32_t rc, std::vector<workerarg> *reply) {
  *reply = {intv(rc), intv(0), intv(0), intv(1), dblv(0.0)};
  for (int32_t type :
       {T_INT64ARRAY, T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_DBLARRAY, T_DBLARRAY, T_DBLARRAY,
        T_BYTES, T_BYTES, T_DBLARRAY, T_INTARRAY, T_INTARRAY, T_DBLARRAY}) {
    reply->push_back(workerarg{type, 0, ""});
  }
}

// The replies of a download (routine 46) of a model: the first with the result and the model's
// arrays (18 values), then the SOS constraints, the count of general constraints and the final
// result, which go to the client's following polls. A failure is the first reply alone, with
// empty arrays.
int32_t downloadreplies(ZLVmodel *model, std::vector<workerarg> *reply, std::string *more) {
  int m = 0, n = 0, sense = 1, numsos = 0, ismip = 0;
  double objcon = 0.0;
  int32_t rc = ZLVgetintattr(model, "NumConstrs", &m);
  if (rc == 0) rc = ZLVgetintattr(model, "NumVars", &n);
  if (rc == 0) rc = ZLVgetintattr(model, "ModelSense", &sense);
  if (rc == 0) rc = ZLVgetdblattr(model, "ObjCon", &objcon);
  if (rc == 0) rc = ZLVgetintattr(model, "NumSOS", &numsos);
  if (rc == 0) rc = ZLVgetintattr(model, "IsMIP", &ismip);
  size_t nnz = 0;
  if (rc == 0) rc = ZLVXgetvars(model, &nnz, nullptr, nullptr, nullptr, 0, n);
  std::vector<size_t> beg(n);
  std::vector<int64_t> beg64(n);
  std::vector<int32_t> len(n), ind(nnz);
  std::vector<double> val(nnz), obj(n), lb(n), ub(n), rhs(m);
  std::vector<char> vtype, senses(m);
  if (rc == 0 && n > 0) rc = ZLVXgetvars(model, &nnz, beg.data(), ind.data(), val.data(), 0, n);
  for (int j = 0; j < n; ++j) {
    beg64[j] = static_cast<int64_t>(beg[j]);
    len[j] = static_cast<int32_t>((j + 1 < n ? beg[j + 1] : nnz) - beg[j]);
  }
  if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(model, "Obj", 0, n, obj.data());
  if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(model, "LB", 0, n, lb.data());
  if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(model, "UB", 0, n, ub.data());
  if (rc == 0 && n > 0 && ismip != 0) {
    vtype.resize(n);
    rc = ZLVgetcharattrarray(model, "VType", 0, n, vtype.data());
  }
  if (rc == 0 && m > 0) rc = ZLVgetcharattrarray(model, "Sense", 0, m, senses.data());
  if (rc == 0 && m > 0) rc = ZLVgetdblattrarray(model, "RHS", 0, m, rhs.data());
  int nq = 0;
  if (rc == 0) rc = ZLVgetq(model, &nq, nullptr, nullptr, nullptr);
  std::vector<int32_t> qrow(nq), qcol(nq);
  std::vector<double> qval(nq);
  if (rc == 0 && nq > 0) rc = ZLVgetq(model, &nq, qrow.data(), qcol.data(), qval.data());
  // The terms read back are the objective's coefficients; the load takes twice their value.
  for (double &q : qval) q *= 2.0;
  int members = 0;
  if (rc == 0 && numsos > 0) {
    rc = ZLVgetsos(model, &members, nullptr, nullptr, nullptr, nullptr, 0, numsos);
  }
  std::vector<int32_t> sostype(numsos), sosbeg(numsos), sosind(members);
  std::vector<double> soswt(members);
  if (rc == 0 && numsos > 0) {
    rc = ZLVgetsos(model, &members, sostype.data(), sosbeg.data(), sosind.data(), soswt.data(), 0,
                   numsos);
  }
  if (rc != 0) {
    downloadfailure(rc, reply);
    return rc;
  }
  *reply = {intv(0),
            intv(m),
            intv(n),
            intv(sense),
            dblv(objcon),
            arr(T_INT64ARRAY, beg64),
            arr(T_INTARRAY, len),
            arr(T_INTARRAY, ind),
            arr(T_DBLARRAY, val),
            arr(T_DBLARRAY, obj),
            arr(T_DBLARRAY, lb),
            arr(T_DBLARRAY, ub),
            arr(T_BYTES, vtype),
            arr(T_BYTES, senses),
            arr(T_DBLARRAY, rhs),
            arr(T_INTARRAY, qrow),
            arr(T_INTARRAY, qcol),
            arr(T_DBLARRAY, qval)};
  workerencode(46,
               {intv(numsos), arr(T_INTARRAY, sostype), arr(T_INTARRAY, sosbeg),
                arr(T_INTARRAY, sosind), arr(T_DBLARRAY, soswt)},
               more);
  const zelvon::mdldata *data = model->data;
  const int32_t stored = data != nullptr && data->genconstrs != nullptr ? data->numgenconstrs : 0;
  workerencode(46, {intv(stored)}, more);
  for (int32_t g = 0; g < stored; ++g) {
    workerencode(46, genconstrmessage(*data->genconstrs[g]), more);
  }
  workerencode(46, {intv(0)}, more);
  return 0;
}

void runcall(servecall *call) {
  ZLVmodel *model = call->model;
  int32_t rc = 0;
  if (model == nullptr) {
    rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
  } else {
    // The server's log goes to the client, not to the server's console.
    ZLVsetintparam(call->env, "LogToConsole", 0);
    ZLVsetcallbackfunc(model, servecallback, call);
    switch (call->routine) {
      case 9:
        rc = ZLVoptimize(model);
        break;
      case 11:
        rc = ZLVcomputeIIS(model);
        break;
      case 81: {
        ZLVmodel *presolved = nullptr;
        rc = ZLVpresolvemodel(model, &presolved);
        ZLVsetcallbackfunc(model, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(call->mutex);
        workerencode(call->routine, {intv(rc)}, &call->outbox);
        if (rc == 0) {
          // The new model's id (0: none), its environment's id and its counts.
          std::vector<workerarg> reply;
          const int32_t id = presolved != nullptr ? workermodeladd(call->env, presolved) : 0;
          reply.push_back(intv(id));
          reply.push_back(intv(call->envid));
          if (presolved != nullptr) {
            modelcounts(presolved, &reply);
          } else {
            for (int k = 0; k < 11; ++k) reply.push_back(intv(0));
          }
          workerencode(call->routine, reply, &call->outbox);
        }
        call->done = true;
        call->changed.notify_all();
        return;
      }
      case 12: {
        auto data = [](const std::vector<double> &v) { return v.empty() ? nullptr : v.data(); };
        double feasobj = 0;
        rc = ZLVfeasrelax(model, call->relaxobjtype, call->minrelax, data(call->lbpen),
                          data(call->ubpen), data(call->rhspen), &feasobj);
        ZLVsetcallbackfunc(model, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(call->mutex);
        workerencode(call->routine, {intv(rc)}, &call->outbox);
        if (rc == 0) {
          // The objective of the relaxation and the relaxed model's counts.
          std::vector<workerarg> counts = {dblv(feasobj)};
          modelcounts(model, &counts);
          workerencode(call->routine, counts, &call->outbox);
        }
        call->done = true;
        call->changed.notify_all();
        return;
      }
      default:
        rc = ZLVreset(model, call->arg);
        break;
    }
    ZLVsetcallbackfunc(model, nullptr, nullptr);
  }
  std::lock_guard<std::mutex> lock(call->mutex);
  workerencode(call->routine, {intv(rc)}, &call->outbox);
  call->done = true;
  call->changed.notify_all();
}

// Joins a finished call whose commands have all been polled.
void reap(ZLVenv *env) {
  std::unique_ptr<servecall> finished;
  {
    std::lock_guard<std::mutex> lock(g_callsmutex);
    auto it = g_calls.find(env);
    if (it == g_calls.end()) return;
    std::lock_guard<std::mutex> calllock(it->second->mutex);
    if (!it->second->done || !it->second->outbox.empty()) return;
    finished = std::move(it->second);
    g_calls.erase(it);
  }
  if (finished->thread.joinable()) finished->thread.join();
}

std::vector<double> doublesof(const workerarg &a) {
  std::vector<double> v(a.type == T_DBLARRAY ? static_cast<size_t>(a.count) : 0);
  if (!v.empty()) std::memcpy(v.data(), a.data.data(), v.size() * 8);
  return v;
}

bool startcall(ZLVenv *env, int32_t envid, int32_t routine, const std::vector<workerarg> &args) {
  const size_t want = routine == 12 ? 7 : 2;
  if (args.size() != want || !isint(args[0]) || !isint(args[1])) return false;
  if (routine == 12 && (!isint(args[2]) || !isint(args[3]) || args[4].type != T_DBLARRAY ||
                        args[5].type != T_DBLARRAY || args[6].type != T_DBLARRAY)) {
    return false;
  }
  reap(env);
  std::lock_guard<std::mutex> lock(g_callsmutex);
  auto &slot = g_calls[env];
  if (slot != nullptr) return false;  // one long call at a time
  slot = std::make_unique<servecall>();
  servecall *call = slot.get();
  call->env = env;
  call->envid = envid;
  call->model = workermodel(env, intof(args[0]));
  call->routine = routine;
  if (routine == 4) {
    call->arg = intof(args[1]);
  } else {
    call->mask = intof(args[1]);
  }
  if (routine == 12) {
    call->relaxobjtype = intof(args[2]);
    call->minrelax = intof(args[3]);
    call->lbpen = doublesof(args[4]);
    call->ubpen = doublesof(args[5]);
    call->rhspen = doublesof(args[6]);
  }
  call->thread = std::thread(runcall, call);
  return true;
}

// Routine 64: (model, count, int64 total, int64 starts[count + 1], indices, values, senses,
// right-hand sides), every length checked against the count and the total.
bool parselazy(const std::vector<workerarg> &a, lazyset *out) {
  if (a.size() != 8 || !isint(a[0]) || !isint(a[1]) || a[2].type != T_INT64 || a[2].count != 1 ||
      a[3].type != T_INT64ARRAY || a[4].type != T_INTARRAY || a[5].type != T_DBLARRAY ||
      a[6].type != T_BYTES || a[7].type != T_DBLARRAY) {
    return false;
  }
  const int32_t count = intof(a[1]);
  int64_t total = 0;
  std::memcpy(&total, a[2].data.data(), 8);
  if (count < 0 || a[3].count != count + 1 || a[4].count != total || a[5].count != total ||
      a[6].count != count || a[7].count != count) {
    return false;
  }
  out->beg.resize(static_cast<size_t>(count) + 1);
  std::memcpy(out->beg.data(), a[3].data.data(), out->beg.size() * 8);
  for (int32_t i = 0; i < count; ++i) {
    if (out->beg[i] < 0 || out->beg[i] > out->beg[i + 1] || out->beg[i + 1] > total) return false;
  }
  out->ind.resize(static_cast<size_t>(total));
  out->val.resize(static_cast<size_t>(total));
  if (total > 0) {
    std::memcpy(out->ind.data(), a[4].data.data(), out->ind.size() * 4);
    std::memcpy(out->val.data(), a[5].data.data(), out->val.size() * 8);
  }
  out->sense = a[6].data;
  out->rhs.resize(static_cast<size_t>(count));
  if (count > 0) std::memcpy(out->rhs.data(), a[7].data.data(), out->rhs.size() * 8);
  return true;
}

void stopcall(ZLVenv *env);

}  // namespace

std::vector<workerarg> servegcmessage(const zelvon::gcentry &r) { return genconstrmessage(r); }

void servepreload(const char *path) { g_preload = path; }

void servepreloadmodel(ZLVenv *env) {
  if (g_preload.empty() || env == nullptr || g_preloaded[env]) return;
  g_preloaded[env] = true;
  ZLVmodel *model = nullptr;
  if (ZLVreadmodel(env, g_preload.c_str(), &model) == 0) workermodeladd(env, model);
}

bool servecommand(ZLVenv *env, int32_t envid, int32_t routine, const std::vector<workerarg> &args,
                  bool *hasreply, std::vector<workerarg> *reply) {
  servepreloadmodel(env);
  *hasreply = false;
  reply->clear();
  switch (routine) {
    case 4:
    case 9:
    case 11:
    case 12:
    case 81:
      if (!startcall(env, envid, routine, args)) {
        // No call started: the client still waits for a final reply.
        *hasreply = true;
        reply->push_back(intv(ZLV_ERROR_INVALID_ARGUMENT));
      }
      return true;
    case 30: {  // terminate: the running call's model, or the model named
      servecall *call = callof(env);
      ZLVmodel *model = call != nullptr
                            ? call->model
                            : (args.size() == 1 ? workermodel(env, intof(args[0])) : nullptr);
      if (model != nullptr) ZLVterminate(model);
      return true;
    }
    case 31: {  // parameter change during the call
      servecall *call = callof(env);
      if (call == nullptr || args.size() != 3 || intof(args[0]) != envid ||
          args[1].type != T_STRING || args[2].type != T_STRING) {
        return true;
      }
      std::lock_guard<std::mutex> lock(call->mutex);
      call->params.emplace_back(args[1].data.c_str(), args[2].data.c_str());
      return true;
    }
    case 62:
    case 77: {
      servecall *call = callof(env);
      if (call == nullptr) return true;
      std::lock_guard<std::mutex> lock(call->mutex);
      if (routine == 77) {
        call->proceed = true;
      } else if (args.size() == 2 && isint(args[1])) {
        call->objstop = intof(args[1]);
      }
      return true;
    }
    case 64: {
      servecall *call = callof(env);
      lazyset set;
      if (call == nullptr || !parselazy(args, &set)) return true;
      std::lock_guard<std::mutex> lock(call->mutex);
      call->lazy = std::move(set);
      call->lazyarrived = true;
      call->changed.notify_all();
      return true;
    }
    case 76:  // the client's answer to a liveness question
      return true;
    case 73: {  // attribute prefetch: one reply (result, value) per attribute index, in order
      if (args.size() != 3 || !isint(args[0]) || !isint(args[1]) || args[2].type != T_INTARRAY ||
          args[2].count != intof(args[1])) {
        return true;
      }
      ZLVmodel *model = workermodel(env, intof(args[0]));
      for (int64_t k = 0; k < args[2].count; ++k) {
        int32_t row = 0;
        std::memcpy(&row, args[2].data.data() + 4 * k, 4);
        workerencode(73, workerattrvalue(model, row), &g_replies[env]);
      }
      return true;
    }
    case 6: {  // a derived model made on the server: (model, environment id, kind)
      *hasreply = true;
      ZLVmodel *model = args.size() == 3 ? workermodel(env, intof(args[0])) : nullptr;
      ZLVmodel *derived = nullptr;
      int32_t rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
      if (model != nullptr) {
        switch (intof(args[2])) {
          case 0:
            derived = ZLVcopymodel(model);
            rc = derived != nullptr ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
            break;
          case 1:
            rc = ZLVfixmodel(model, &derived);
            break;
          case 2:
            rc = ZLVrelaxmodel(model, &derived);
            break;
          case 4:
            rc = ZLVfeasibility(model, &derived);
            break;
          case 5:
            rc = ZLVlinearizemodel(model, &derived);
            break;
          case 6:
            rc = ZLViismodel(model, &derived);
            break;
          case 8:
            rc = ZLVdualmodel(model, &derived);
            break;
          default:
            rc = ZLV_ERROR_INVALID_ARGUMENT;
            break;
        }
      }
      const int32_t id = rc == 0 && derived != nullptr ? workermodeladd(env, derived) : 0;
      *reply = {intv(rc), intv(id), intv(envid)};
      if (id > 0) {
        modelcounts(derived, reply);
      } else {
        for (int k = 0; k < 11; ++k) reply->push_back(intv(0));
      }
      return true;
    }
    case 46: {  // a download of a model: (model, kind)
      *hasreply = true;
      const bool shaped = args.size() == 2 && isint(args[0]) && isint(args[1]);
      ZLVmodel *model = shaped ? workermodel(env, intof(args[0])) : nullptr;
      const int32_t kind = shaped ? intof(args[1]) : -1;
      ZLVmodel *source = kind == 0 ? model : nullptr;
      ZLVmodel *presolved = nullptr;
      int32_t rc = model == nullptr ? ZLV_ERROR_DATA_NOT_AVAILABLE : ZLV_ERROR_INVALID_ARGUMENT;
      // Kind 1: the presolved model the model (or, for a sub-model, the model it came from)
      // keeps from its last optimization, as a local copy of level 1 gives it.
      if (model != nullptr && kind == 1) {
        rc = zelvon::mdlcopylevel(model, nullptr, &presolved, 1);
        if (rc == 0 && presolved == nullptr) rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
        source = rc == 0 ? presolved : nullptr;
      }
      // Of a model whose MIP search is kept, the model that search works on (that of a
      // distributed worker, whose nodes and cuts the exchange moves).
      ZLVmodel *searched = kind == 2 ? exchangesearchmodel(model) : nullptr;
      if (searched != nullptr) source = searched;
      if (model != nullptr && kind == 2 && searched == nullptr) {
        rc = ZLVpresolvemodel(model, &presolved);
        if (rc == 0 && presolved == nullptr) rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
        source = rc == 0 ? presolved : nullptr;
      }
      if (source != nullptr) {
        downloadreplies(source, reply, &g_replies[env]);
      } else {
        downloadfailure(rc, reply);
      }
      if (presolved != nullptr) ZLVfreemodel(presolved);
      return true;
    }
    case 10: {  // a file of a model: written here under a name of the server's own, streamed
      *hasreply = true;
      ZLVmodel *model = args.size() == 2 ? workermodel(env, intof(args[0])) : nullptr;
      if (model == nullptr || args[1].type != T_STRING) {
        reply->push_back(intv(ZLV_ERROR_DATA_NOT_AVAILABLE));
        return true;
      }
      // Only the client's suffixes are kept (they choose the format); the path is the server's.
      const std::string name = args[1].data.c_str();
      const size_t slash = name.find_last_of('/');
      const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
      const size_t dot = base.find('.');
      const std::string suffix = dot == std::string::npos ? "" : base.substr(dot);
      char dir[] = "/tmp/zelvonserveXXXXXX";
      int32_t rc = ZLV_ERROR_FILE_WRITE;
      std::string text;
      if (suffix.find('/') == std::string::npos && mkdtemp(dir) != nullptr) {
        const std::string path = std::string(dir) + "/model" + suffix;
        rc = ZLVwrite(model, path.c_str());
        if (rc == 0) {
          std::ifstream in(path, std::ios::binary);
          std::stringstream ss;
          ss << in.rdbuf();
          text = ss.str();
        }
        std::remove(path.c_str());
        rmdir(dir);
      }
      // The answer to the write (a failed write streams nothing), then after the stream the
      // result.
      reply->push_back(intv(rc));
      if (rc != 0) return true;
      std::string records;
      for (size_t at = 0; at < text.size(); at += 60000) {
        const std::string piece = text.substr(at, 60000);
        workerencodeonerecord(6, piece, &records);
      }
      g_streams[env] = records;
      workerencode(10, {intv(rc)}, &g_replies[env]);
      return true;
    }
    case 2:  // the client environment ends: nothing of it is kept beyond its models
      *hasreply = true;
      return true;
    case 5: {  // a model is freed (its running call, if any, is stopped first)
      *hasreply = true;
      if (args.size() != 1 || !isint(args[0])) return true;
      ZLVmodel *model = workermodel(env, intof(args[0]));
      servecall *call = callof(env);
      if (model != nullptr && call != nullptr && call->model == model) stopcall(env);
      workermodeldrop(env, intof(args[0]));
      return true;
    }
    default:
      return false;
  }
}

std::string servestream(ZLVenv *env) {
  auto it = g_streams.find(env);
  if (it == g_streams.end()) return "";
  std::string out;
  out.swap(it->second);
  g_streams.erase(it);
  return out;
}

void serveflush(ZLVenv *env, std::string *out) {
  auto replies = g_replies.find(env);
  if (replies != g_replies.end()) {
    out->append(replies->second);
    g_replies.erase(replies);
  }
  servecall *call = callof(env);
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

namespace {

void stopcall(ZLVenv *env) {
  std::unique_ptr<servecall> call;
  {
    std::lock_guard<std::mutex> lock(g_callsmutex);
    auto it = g_calls.find(env);
    if (it == g_calls.end()) return;
    call = std::move(it->second);
    g_calls.erase(it);
  }
  if (call->model != nullptr) ZLVterminate(call->model);
  {
    // A solve waiting for lazy constraints goes on without them.
    std::lock_guard<std::mutex> lock(call->mutex);
    call->lazyarrived = true;
    call->changed.notify_all();
  }
  if (call->thread.joinable()) call->thread.join();
}

}  // namespace

void servestop(ZLVenv *env) {
  g_preloaded.erase(env);
  g_replies.erase(env);
  g_streams.erase(env);
  stopcall(env);
}

}  // namespace zelvonserver
