// The long calls of the loopback server's worker side (serve.cpp): optimize, IIS and reset run
// on a thread of their own on the server's model, their log lines, callback progress and
// solutions become commands for the client, and the client's requests during the call
// (terminate, proceed, lazy constraints, parameter changes) reach the running solve.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worker.h"

namespace zelvon {
struct gcentry;
}

namespace zelvonserver {

// One general constraint as the message of an added general constraint (name, kind, the fields
// of its kind), as a download and the general-constraint query send it.
std::vector<workerarg> servegcmessage(const zelvon::gcentry &r);

// Runs one of the long-call routines or of the requests made during one; false when the
// routine is none of them. The routines that answer set *hasreply and *reply.
bool servecommand(ZLVenv *env, int32_t envid, int32_t routine, const std::vector<workerarg> &args,
                  bool *hasreply, std::vector<workerarg> *reply);
// Appends the commands the running call of the environment has made since the last poll (waits
// a moment for one while a call runs and none is there).
void serveflush(ZLVenv *env, std::string *out);
// A model file every job's environment reads as its model 1 before its first model routine, so
// that a client can work on a remote model the server loaded itself.
void servepreload(const char *path);
// Reads the preloaded model into the environment once (no-op without one).
void servepreloadmodel(ZLVenv *env);
// The text of the file the last write routine made, as the stream of records a file-stream
// request answers with (empty when there is none); the stream is handed out once.
std::string servestream(ZLVenv *env);
// Stops and joins the calls of the environment (before it is freed).
void servestop(ZLVenv *env);

}  // namespace zelvonserver
