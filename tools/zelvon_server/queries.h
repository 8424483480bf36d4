// The general-constraint and nonlinear queries of the loopback server's worker side
// (queries.cpp), answered from the server's models of a job's environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worker.h"

namespace zelvonserver {

// Runs routine 59 (one general constraint: the result, then, on success, the entry as a second
// reply appended to *more), 86 (the nonlinear objective), 87 (a nonlinear constraint) or 88 (a
// nonlinear constraint's index by name). False when the routine is none of them.
bool workerquerycommand(ZLVenv *env, int32_t routine, const std::vector<workerarg> &args,
                        bool *hasreply, std::vector<workerarg> *reply, std::string *more);

}  // namespace zelvonserver
