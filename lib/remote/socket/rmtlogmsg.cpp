// Client messages to the server's log: a line the client also prints locally (a file read, a
// parameter file, a tuning run's line) is copied to the log of the server that runs the job.
#include <cstdarg>
#include <cstdio>

#include "env/params/params.h"
#include "remote/client/client.h"
#include "remote/proxy/proxy.h"
#include "remote/remote.h"

namespace zelvon {

namespace {

constexpr int32_t RMT_R_SERVERLOG = 78;
constexpr int RMT_LOGMSGLEN = 1024;

}  // namespace

int rmtlogmsg(ZLVenv *env, const char *format, ...) {
  const int32_t envid = rmtenvid(env);
  rmtconn *conn = rmtconnof(env);
  if (envid <= 0 || conn == nullptr || env->par[P_ZELV_PAR_CSREMOTEMSG].i == 0 ||
      rmtinprogress(env) != 0) {
    return 0;
  }
  char text[RMT_LOGMSGLEN];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  rmtargs a{};
  rmtaddint(&a, &envid);
  rmtaddstr(&a, text);
  rmtlock(conn);
  const int rc = rmtcalli(conn, RMT_R_SERVERLOG, nullptr, &a);
  rmtunlock(conn);
  return rc;
}

}  // namespace zelvon
