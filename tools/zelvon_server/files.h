// Files read onto the server's models for a client (files.cpp): the attribute values a file
// gives by element names (routines 83 to 85) and the records of a basis file (routine 38),
// resolved against the server's model as its own readers would.
#pragma once

#include <cstdint>
#include <vector>

#include "worker.h"

namespace zelvonserver {

// Runs one of the routines; false when the routine is none of them. Each answers with its result
// code in *reply.
bool servefiles(ZLVenv *env, int32_t routine, const std::vector<workerarg> &args,
                bool *hasreply, std::vector<workerarg> *reply);

}  // namespace zelvonserver
