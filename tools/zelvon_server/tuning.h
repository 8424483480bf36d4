// The tuning routines of the loopback server's worker side (tuning.cpp): a tuning call on the
// server's models (routine 39) runs on a thread of its own and reports its log lines to the
// client; the results (36), their logs (37), the metrics of a model's last run (42) and the
// tuning ranges (79) are answered at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worker.h"

namespace zelvonserver {

// Runs one of the tuning routines, or a terminate (30) of a running tuning call; false when the
// routine is none of them (or no tuning call runs for a terminate). The routines that answer set
// *hasreply and *reply.
bool servetuning(ZLVenv *env, int32_t envid, int32_t routine, const std::vector<workerarg> &args,
                 bool *hasreply, std::vector<workerarg> *reply);
// Appends the commands the running tuning call of the environment has made since the last poll
// (waits a moment for one while the call runs and none is there).
void servetuningflush(ZLVenv *env, std::string *out);
// Stops and joins the tuning call of the environment (before it is freed).
void servetuningstop(ZLVenv *env);

}  // namespace zelvonserver
