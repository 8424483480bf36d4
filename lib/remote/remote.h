// The remote connection record and the remote-service entry points the lower layers call.
// The connection itself, its job start and its call exchange are lib/remote/client's; the
// proxies below stay least versions until the remote model layer exists.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "remote/client/client.h"
#include "zelvon_c.h"

namespace zelvon {

// Sends a formatted message (at most 1023 characters) to the server's log as routine 78 on a
// connected client environment with ZELV_PAR_CSREMOTEMSG on and no asynchronous job running;
// the server's answer, or 0 when nothing was sent.
int rmtlogmsg(ZLVenv *env, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Forwards a termination request for a model that lives on a remote server.
int rmtterminate(ZLVmodel *model);

// Ends the connection of a master at destroy, frees the connection record and clears the
// environment's pointer.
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
// rmtcheckerror fetches the server's text of a failure (routine 15) into the environment's
// error message and returns the code.
int rmtcheckerror(ZLVenv *env, int code);
int rmtsetparam(ZLVenv *env, const char *name, const char *text, int quiet, int forcelog);
int rmtresetparams(ZLVenv *env);

// Builds the environment's batch attribute name index at start; 10001 without memory.
int batchattrindex(ZLVenv *env);

}  // namespace zelvon
