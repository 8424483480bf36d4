// The remote connection record and the remote-service entry points the lower layers call.
// Least version: no connection to a server can be made, so every environment is local
// (remote mode 0); sending a frame to a peer socket is real.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

inline constexpr int RMT_LINEBUFSIZE = 520;  // "MSG," + a 511-character line + "\n" + NUL fit

// The socket of the peer at the other end of a connection.
struct rmtpeer {
  int32_t fd;
};

struct rmtconn {
  int32_t msgforward;  // non-zero: log lines are forwarded to the peer
  rmtpeer *peer;       // NULL when there is no peer
  char linebuf[RMT_LINEBUFSIZE];
  char *jobid;
  char *server;
  // seconds, bytes and messages sent, then seconds, bytes and messages received
  double commstats[6];
};

// Sends "<length>,<text>" over the peer socket; 1 on failure or a text over 2000000000 bytes.
int rmtpeersend(rmtpeer *peer, const char *text);

// Sends a formatted line to the server's log on a client environment; 0 otherwise.
int rmtlogmsg(ZLVenv *env, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Forwards a termination request for a model that lives on a remote server.
int rmtterminate(ZLVmodel *model);

// Connection of a starting environment to its remote service (parent and quiet matter for
// distributed workers). No remote client exists in this build: 10024.
int rmtconnect(ZLVenv *env, ZLVenv *parent, int quiet);
// Ends the connection of a master at destroy and frees the connection record.
void rmtdisconnect(ZLVenv *env);
// Frees what the remote client kept on the environment.
void rmtcleanup(ZLVenv *env);
// 1 while an asynchronous optimization runs on the environment's remote job.
int rmtinprogress(ZLVenv *env);
// Kills a remote job, and closes a connection (the record is freed).
int rmtkilljob(int how, const char *jobref, rmtconn *conn, char *buffer);
void rmtclose(ZLVenv *env, rmtconn *conn);

// Sub-environments created, and discarded, on the server as well; non-zero means failure.
int rmtnewconcurrentenv(ZLVmodel *model, int index);
int rmtnewmultiobjenv(ZLVmodel *model, int index);
int rmtnewtuneenv(ZLVenv *env, int index);
int rmtnewtuneignoreenv(ZLVenv *env, int index);
int rmtdiscardconcurrentenvs(ZLVmodel *model);
int rmtdiscardmultiobjenvs(ZLVmodel *model);
int rmtdiscardtuneenvs(ZLVenv *env);

// Parameter changes and resets forwarded to the server of a client environment.
int rmtsetparam(ZLVenv *env, const char *name, const char *text, int quiet, int forcelog);
int rmtresetparams(ZLVenv *env);

// Builds the environment's batch attribute name index at start; 10001 without memory.
int batchattrindex(ZLVenv *env);

}  // namespace zelvon
