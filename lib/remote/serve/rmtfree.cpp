// The end of a remote model and of a connected environment: the model is freed on the server
// (after its own running long call has been terminated and has ended), and the environment
// releases its server side, reports its traffic and closes the connection.
#include <atomic>
#include <thread>

#include "remote/rmtmodel.h"
#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/logwriter.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

void rmtfreemodel(ZLVmodel *model) {
  if (model == nullptr || model->remotenum <= 0) return;
  ZLVenv *env = model->env;
  rmtconn *conn = rmtconnof(env);
  if (conn == nullptr) {
    model->remotenum = 0;
    return;
  }
  if (rmtasyncrunning(model) != 0) {
    logmsg(env, "Optimization still in progress - waiting\n");
    ZLVterminate(model);
    rmtasyncjob *job = conn->job;
    for (long pass = 0; job->model == model && job->inprogress.load() != 0; ++pass) {
      if (pass < 200000) {
        spinpause(pass >= 9999 ? 1 : 0);
      } else {
        sleepusec(1000.0);
      }
    }
    // The serving thread is done with the model only once it has ended.
    ZLVenv *root = env->master != nullptr ? env->master : env;
    if (job->thread != nullptr) threadjoin(root, &job->thread, 0);
  } else if (rmtinprogress(env) != 0) {
    logmsg(env, "Warning: tried to free model while optimization in progress\n");
    return;
  }
  const int32_t id = model->remotenum;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtlock(conn);
  rmtfreestrreply(conn);
  const int rc = rmtcall(conn, RMT_R_FREEMODEL, nullptr, 0, &a);
  rmtunlock(conn);
  model->remotenum = 0;
  rmtcheckerror(env, rc);
}

void rmtfreeenv(ZLVenv *env) {
  rmtconn *conn = env->rmt;
  // A record whose exchange was never set up has no server side to release.
  if (conn == nullptr || conn->mutex == nullptr || rmtinprogress(env) != 0) return;
  rmtlock(conn);
  rmtfreestrreply(conn);
  rmtresetresults(conn);
  bool released = true;
  if (env->remoterole > 0) {
    const int32_t envid = env->remoterole;
    rmtargs a{};
    rmtaddint(&a, &envid);
    int rc = rmtcall(conn, RMT_R_FREEENV, nullptr, 0, &a);
    if (rc == 0) rc = rmtsend(conn, 0, RMT_R_TERMINATE, nullptr, nullptr);
    released = rc == 0;
  }
  if (released) {
    double s[6];
    if (conn->statslock != nullptr) mutexlock(conn->statslock);
    for (int k = 0; k < 6; ++k) s[k] = conn->commstats[k];
    if (conn->statslock != nullptr) mutexunlock(conn->statslock);
    auto rate = [](double bytes, double seconds) {
      return seconds > 0.005 ? bytes * 1e-6 / seconds : 0.0;
    };
    logmsg(env, "\n");
    logmsg(env, "Radadar Adured communication statistics:\n");
    logmsg(env, "  Sent: %.3f %s in %.0f msgs and %.2fs (%.2f %s/s)\n", s[1] * 1e-6, "MB", s[2],
           s[0], rate(s[1], s[0]), "MB");
    logmsg(env, "  Received: %.3f %s in %.0f msgs and %.2fs (%.2f %s/s)\n", s[4] * 1e-6, "MB", s[5],
           s[3], rate(s[4], s[3]), "MB");
    logmsg(env, "\n");
  }
  rmtunlock(conn);
}

}  // namespace zelvon
