// The server log of the loopback server: the messages a client copies into it (routine 78: the
// client's remote environment id and the text) are kept in arrival order and written to the
// job environment's log.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "worker.h"

namespace zelvonserver {

namespace {

constexpr int32_t ROUTINE_SERVERLOG = 78;
constexpr int32_t CODE_INT = 1;
constexpr int32_t CODE_STRING = 3;

std::mutex g_logmutex;
std::vector<std::string> g_logmessages;

workerarg codearg(int32_t code) {
  workerarg a{CODE_INT, 1, std::string(4, '\0')};
  std::memcpy(a.data.data(), &code, 4);
  return a;
}

}  // namespace

bool workerlogcommand(ZLVenv *env, int32_t, int32_t routine, const std::vector<workerarg> &args,
                      bool *hasreply, std::vector<workerarg> *reply) {
  if (routine != ROUTINE_SERVERLOG) return false;
  *hasreply = true;
  reply->clear();
  const bool wellformed = args.size() == 2 && args[0].type == CODE_INT && args[0].count == 1 &&
                          args[1].type == CODE_STRING && args[1].count >= 1 &&
                          !args[1].data.empty() && args[1].data.back() == '\0';
  if (!wellformed) {
    reply->push_back(codearg(ZLV_ERROR_INVALID_ARGUMENT));
    return true;
  }
  const char *text = args[1].data.c_str();
  {
    std::lock_guard<std::mutex> hold(g_logmutex);
    g_logmessages.emplace_back(text);
  }
  // The text is a message, never a format.
  if (env != nullptr) ZLVmsg(env, text);
  reply->push_back(codearg(0));
  return true;
}

std::vector<std::string> workerlogmessages() {
  std::lock_guard<std::mutex> hold(g_logmutex);
  return g_logmessages;
}

void workerlogclear() {
  std::lock_guard<std::mutex> hold(g_logmutex);
  g_logmessages.clear();
}

}  // namespace zelvonserver
