#include "runtime/logwriter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "model/callbacks/callback.h"
#include "remote/remote.h"
#include "remote/socket/socket.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

constexpr int LOG_LOCALLINE = 520;       // the log callback's line buffer
constexpr int LOG_NUMBEREDPREFIX = 252;  // characters of a job log-file prefix kept
constexpr int LOG_DATEBUF = 512;

// Lines of worker threads waiting for the log callback. A callback is entered from the
// environment's main thread only (the callback of a caller, or the Python layer's, need not be
// thread-safe and may take locks of its own), so worker lines wait here until the main thread
// logs again or the parallel phase ends. The lock is held only to add or take lines.
struct workerline {
  ZLVenv *env;
  std::string text;
};
constexpr size_t LOG_WORKERLINES = 10000;  // lines beyond this many waiting are dropped
std::mutex workerlinemutex;
std::vector<workerline> workerlines;
std::atomic<int32_t> workerlinecount{0};

// Set while a worker thread is inside the writer.
thread_local int workerinside = 0;

// The sinks the current line goes to, from the output parameters and what is registered.
uint8_t logsinkmask(ZLVenv *env) {
  int outputflag = env->par[P_OutputFlag].i;
  if (outputflag < 0) return 0;
  bool usercb = env->log.usercb != nullptr;
  if (outputflag == 0) return usercb ? LOG_SINK_USERCB : 0;
  const ZLVenv *master = env->master != nullptr ? env->master : env;
  uint8_t mask = 0;
  if (env->par[P_LogToConsole].i != 0 && env->apitype != 0 && master->remotemode >= 0) {
    mask |= LOG_SINK_CONSOLE;
  }
  if (master->remotemode >= 0 && env->log.file != nullptr) mask |= LOG_SINK_FILE;
  if (usercb) mask |= LOG_SINK_USERCB;
  if (env->log.logcb != nullptr) mask |= LOG_SINK_LOGCB;
  if (master->remotemode < 0 && master->rmt != nullptr && master->rmt->msgforward != 0 &&
      master->rmt->relay != nullptr) {
    mask |= LOG_SINK_REMOTE;
  }
  return mask;
}

// Sends one finished line (without its newline, NUL-terminated) to the sinks of mask.
void logemit(ZLVenv *env, uint8_t mask, const char *line) {
  if (mask & LOG_SINK_CONSOLE) {
    std::printf("%s\n", line);
    std::fflush(stdout);
  }
  if (mask & LOG_SINK_FILE) {
    std::fprintf(env->log.file, "%s\n", line);
    std::fflush(env->log.file);
  }
  if ((mask & LOG_SINK_USERCB) && env->cb != nullptr) {
    std::snprintf(env->cb->msgbuf, sizeof env->cb->msgbuf, "%.*s\n", LOG_MAXLINE, line);
    cbinvoke(env, nullptr, CB_WHERE_MESSAGE, nullptr, 0, nullptr);
  }
  if (mask & LOG_SINK_LOGCB) {
    char local[LOG_LOCALLINE];
    std::snprintf(local, sizeof local, "%.*s\n", LOG_MAXLINE, line);
    env->log.logcb(local, env->log.logcbdata);
  }
  if (mask & LOG_SINK_REMOTE) {
    rmtconn *conn = (env->master != nullptr ? env->master : env)->rmt;
    std::snprintf(conn->linebuf, sizeof conn->linebuf, "MSG,%s\n", line);
    rmtsocksendmsg(conn->relay, conn->linebuf);
  }
}

// Cuts the pending buffer into lines (at a newline or after LOG_MAXLINE characters), sends
// them, and keeps the unfinished rest at the front of the buffer.
void logflushlines(ZLVenv *env, uint8_t mask) {
  logstate &log = env->log;
  int start = 0;
  for (int i = 0; i < log.pendinglen; ++i) {
    bool newline = log.pending[i] == '\n';
    if (!newline && i - start < LOG_MAXLINE) continue;
    char line[LOG_MAXLINE + 1];
    int len = i - start;
    std::memcpy(line, log.pending + start, static_cast<size_t>(len));
    line[len] = '\0';
    logemit(env, mask, line);
    // A full line without a newline keeps the next character for the following line.
    start = newline ? i + 1 : i;
  }
  int rest = log.pendinglen - start;
  if (start > 0 && rest > 0) std::memmove(log.pending, log.pending + start, rest);
  log.pendinglen = rest;
  log.pending[rest] = '\0';
}

// A worker thread's text: assembled in its own buffer (the environment's pending buffer belongs
// to the main thread) and cut into whole lines; an unfinished tail is a line of its own. Console
// and log file get each line at once, in one stdio call (stdio locks the stream, so lines of
// different threads never mix); the log callback gets it later from the main thread. User
// callbacks and the remote peer are reached from the main thread only.
void workerlogmsg(ZLVenv *env, uint8_t mask, const char *format, va_list args) {
  mask &= LOG_SINK_CONSOLE | LOG_SINK_FILE | LOG_SINK_LOGCB;
  if (mask == 0 || workerinside != 0) return;
  workerinside = 1;
  char text[LOG_LINEBUF + 1];
  int n = std::vsnprintf(text, sizeof text, format, args);
  if (n > LOG_LINEBUF) n = LOG_LINEBUF;
  int start = 0;
  for (int i = 0; i < n || (i == n && i > start); ++i) {
    const bool end = i == n;
    const bool newline = !end && text[i] == '\n';
    if (!end && !newline && i - start < LOG_MAXLINE) continue;
    char line[LOG_MAXLINE + 1];
    const int len = i - start;
    std::memcpy(line, text + start, static_cast<size_t>(len));
    line[len] = '\0';
    logemit(env, mask & (LOG_SINK_CONSOLE | LOG_SINK_FILE), line);
    if (mask & LOG_SINK_LOGCB) {
      std::lock_guard<std::mutex> lock(workerlinemutex);
      if (workerlines.size() < LOG_WORKERLINES) {
        workerlines.push_back({env, std::string(line)});
        workerlinecount.store(static_cast<int32_t>(workerlines.size()), std::memory_order_release);
      }
    }
    start = newline ? i + 1 : i;
    if (end) break;
  }
  workerinside = 0;
}

// Takes the waiting worker lines of env (all of them when drop is set, without sending them).
std::vector<std::string> takeworkerlines(ZLVenv *env) {
  std::vector<std::string> mine;
  if (workerlinecount.load(std::memory_order_acquire) == 0) return mine;
  std::lock_guard<std::mutex> lock(workerlinemutex);
  size_t keep = 0;
  for (size_t k = 0; k < workerlines.size(); ++k) {
    if (workerlines[k].env == env) {
      mine.push_back(std::move(workerlines[k].text));
    } else {
      if (keep != k) workerlines[keep] = std::move(workerlines[k]);
      ++keep;
    }
  }
  workerlines.resize(keep);
  workerlinecount.store(static_cast<int32_t>(keep), std::memory_order_release);
  return mine;
}

// Main thread: sends the waiting worker lines of env to its log callback.
void sendworkerlines(ZLVenv *env) {
  if (workerlinecount.load(std::memory_order_acquire) == 0) return;
  const std::vector<std::string> mine = takeworkerlines(env);
  if (env->log.logcb == nullptr) return;
  for (const std::string &line : mine) logemit(env, LOG_SINK_LOGCB, line.c_str());
}

void vlogmsg(ZLVenv *env, const char *format, va_list args) {
  if (env == nullptr) return;
  int thread = curthreadnum(env);
  if (env->state == 0) return;
  std::atomic_ref<int32_t> inside(env->log.inside);
  if (thread == 0) {
    if (inside.load(std::memory_order_relaxed) != 0) return;
    inside.store(1, std::memory_order_relaxed);
  }
  uint8_t mask = logsinkmask(env);
  if (thread == 0) sendworkerlines(env);
  bool joblog = env->par[P_ZELV_PAR_CONCURRENTLOGS].i == 2;
  if (joblog) mask &= LOG_SINK_FILE;
  if (mask != 0 && thread != 0 && !joblog) {
    workerlogmsg(env, mask, format, args);
    return;
  }
  if (mask != 0) {
    logstate &log = env->log;
    if (mask != log.lastmask) {
      log.pendinglen = 0;
      log.pending[0] = '\0';
      log.lastmask = mask;
    }
    int room = LOG_LINEBUF - log.pendinglen;
    int n =
        std::vsnprintf(log.pending + log.pendinglen, static_cast<size_t>(room) + 1, format, args);
    if (n > 0) log.pendinglen += n < room ? n : room;
    logflushlines(env, mask);
  }
  if (thread == 0) inside.store(0, std::memory_order_relaxed);
}

}  // namespace

int logmsg(ZLVenv *env, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vlogmsg(env, format, args);
  va_end(args);
  return 0;
}

void logworkerflush(ZLVenv *env) {
  if (env == nullptr || curthreadnum(env) != 0) return;
  std::atomic_ref<int32_t> inside(env->log.inside);
  if (inside.load(std::memory_order_relaxed) != 0) return;
  inside.store(1, std::memory_order_relaxed);
  sendworkerlines(env);
  inside.store(0, std::memory_order_relaxed);
}

void logworkerdrop(ZLVenv *env) {
  if (env != nullptr) takeworkerlines(env);
}

void logdebug(ZLVenv *, const char *, ...) {}

int logfileopen(ZLVenv *env, const char *name, const char *text, int banner) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  if (env->remotemode < 0) return 0;
  logstate &log = env->log;
  if (name == nullptr || name[0] == '\0') {
    if (log.file != nullptr) std::fclose(log.file);
    log.file = nullptr;
    envfree(env, log.filename);
    log.filename = nullptr;
    return 0;
  }
  size_t namelen = std::strlen(name);
  char *copy = static_cast<char *>(envmalloc(env, namelen + 1));
  if (copy == nullptr) {
    errdefaulttext(env, ZLV_ERROR_OUT_OF_MEMORY);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(copy, name, namelen + 1);
  if (env->state == 0) {
    // The file is opened when the environment starts.
    envfree(env, log.filename);
    log.filename = copy;
    return 0;
  }
  FILE *file = std::fopen(name, "a");
  if (file == nullptr) {
    envfree(env, copy);
    std::printf("Warning: Failed to open log file '%s'\n", name);
    std::fflush(stdout);
    errdefaulttext(env, ZLV_ERROR_FILE_WRITE);
    return ZLV_ERROR_FILE_WRITE;
  }
  if (log.file != nullptr) std::fclose(log.file);
  log.file = file;
  envfree(env, log.filename);
  log.filename = copy;
  if (banner != 0) {
    int major = 0, minor = 0, technical = 0;
    ZLVversion(&major, &minor, &technical);
    char date[LOG_DATEBUF] = "";
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local) != nullptr) std::strftime(date, sizeof date, "%c", &local);
    if (text != nullptr && text[0] != '\0') {
      std::fprintf(file, "\nZelvon %d.%d.%d (%s%s, %s) logging started %s\n\n", major, minor,
                   technical, ZLVplatform(), ZLVplatformext(), text, date);
    } else {
      std::fprintf(file, "\nZelvon %d.%d.%d (%s%s) logging started %s\n\n", major, minor, technical,
                   ZLVplatform(), ZLVplatformext(), date);
    }
    std::fflush(file);
  }
  return 0;
}

int logfilenumbered(ZLVenv *parent, ZLVenv *job, const char *prefix, int number, const char *text) {
  job->par[P_OutputFlag].i = -1;
  job->par[P_ZELV_PAR_CONCURRENTLOGS].i = 0;
  if (parent->remotemode != 0) {
    logmsg(parent, "Warning: concurrent logging unavailable with remote optimization.`\n");
    return 0;
  }
  if (prefix == nullptr || prefix[0] == '\0') return 0;
  int keep = static_cast<int>(std::strlen(prefix));
  if (keep > LOG_NUMBEREDPREFIX) keep = LOG_NUMBEREDPREFIX;
  char name[LOG_NUMBEREDPREFIX + 16];
  std::snprintf(name, sizeof name, "%.*s%d", keep, prefix, number);
  int rc = logfileopen(job, name, text, 1);
  if (rc == 0) {
    job->par[P_ZELV_PAR_CONCURRENTLOGS].i = 2;
    job->par[P_OutputFlag].i = 1;
  }
  return rc;
}

}  // namespace zelvon

extern "C" ZLV_EXPORT int ZLVmsg(ZLVenv *env, const char *message) {
  int rc = zelvon::envcheck(env);
  if (rc != 0) return rc;
  if (env->state == 0) {
    std::fputs("Environment not started\n", stderr);
    return 0;
  }
  if (message == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  zelvon::logmsg(env, "%s", message);
  return 0;
}
