// The log writer: assembles text into lines in the environment's pending buffer and sends each
// line to the selected sinks (console, log file, user callback, log callback, remote peer).
// Also the log-file opener with its banner and the numbered log files of concurrent jobs.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

// Sink bits of the log mask.
inline constexpr uint8_t LOG_SINK_CONSOLE = 1;
inline constexpr uint8_t LOG_SINK_FILE = 2;
inline constexpr uint8_t LOG_SINK_USERCB = 4;
inline constexpr uint8_t LOG_SINK_LOGCB = 8;
inline constexpr uint8_t LOG_SINK_REMOTE = 16;

// Where code of a log line delivered to the user callback.
inline constexpr int CB_WHERE_MESSAGE = 6;

// printf-style; never fails. Callers ignore the result.
int logmsg(ZLVenv *env, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Lines that worker threads wrote reach console and log file at once; the log callback gets them
// from the main thread, at its next log line or here (call it on the main thread after a
// parallel phase). logworkerdrop forgets the waiting lines of an environment being released.
void logworkerflush(ZLVenv *env);
void logworkerdrop(ZLVenv *env);

// Debug hook of the solvers; writes nothing.
void logdebug(ZLVenv *env, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Opens (append) the log file name, closing the previous one; an empty name closes it. Writes
// the banner when banner is non-zero. On an environment not yet started only the name is kept.
int logfileopen(ZLVenv *env, const char *name, const char *text, int banner);

// Gives a concurrent job environment its own log file "<prefix><number>".
int logfilenumbered(ZLVenv *parent, ZLVenv *job, const char *prefix, int number, const char *text);

}  // namespace zelvon
