// The client side of a remote service: the connection record of a connected environment, the
// job start and handshake that make it, the keep-alive thread, and the call exchange with the
// deferred command buffer that batches small calls into one message. The REST requests the
// connection travels by are lib/remote/rest's; the typed records are lib/remote/wire's.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "remote/wire/wire.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

inline constexpr int RMT_TEXTLEN = 513;          // address, credential and id fields
inline constexpr int RMT_ERRLEN = 512;           // the connection's error text
inline constexpr int RMT_LINEBUFSIZE = 520;      // "MSG," + a 511-character line + "\n" + NUL
inline constexpr int RMT_MAXADDRLEN = 269;       // characters of a worker address kept
inline constexpr int RMT_JOBDESCLEN = 10240;     // the job description's buffer
inline constexpr int RMT_ROUTINETEXTLEN = 511;   // the routine list of a batch
inline constexpr double RMT_KEEPALIVESECS = 10;  // between two keep-alive requests
inline constexpr int RMT_PINGCOUNT = 1000;       // requests of one server ping

// Routine numbers this layer sends itself.
enum : int32_t {
  RMT_R_ERRORTEXT = 15,
  RMT_R_SETPARAM = 16,
  RMT_R_RESETPARAMS = 17,
  RMT_R_ENVREADY = 65,
  RMT_R_HANDSHAKE = 66,
  RMT_R_BATCH = 67,
  RMT_R_NOTHING = 9999,  // a poll that found no reply
};

// Expected reply counts of rmtrecv that poll (return at once) or wait; both take any count.
inline constexpr int32_t RMT_RECV_POLL = -9993;
inline constexpr int32_t RMT_RECV_WAIT = -9992;

struct rmtasyncjob;
struct rmtsocket;

inline constexpr int64_t RMT_TEXTSTAGESIZE = 65536;  // socket-mode file text staging

// The deferred command buffer: calls queued in order, each a routine number and its argument
// count, the arguments' codes and element counts, and their elements in five pools by kind.
struct rmtcmdbuf {
  int32_t replywanted;  // a queued routine waits for a reply (outside socket mode)
  int32_t cmdcap, ncmds, cmdpos;
  int32_t *routines;
  int32_t *argcounts;
  int32_t argcap, nargs, argpos;
  int32_t *types;
  int64_t *counts;
  // Pools: bytes (codes 0, 3, 6), ints (1, 7), doubles (2, 8), int64 (4, 10), sizes (5, 11).
  int64_t bytecap, bytelen, bytepos;
  char *bytes;
  int64_t intcap, intlen, intpos;
  int32_t *ints;
  int64_t dblcap, dbllen, dblpos;
  double *dbls;
  int64_t i64cap, i64len, i64pos;
  int64_t *i64s;
  int64_t sizecap, sizelen, sizepos;
  uint64_t *sizes;
};

// One record per connected root environment, allocated zeroed through the environment. Texts
// are NUL-terminated; the credential fields are wiped when the record is freed and never logged.
struct rmtconn {
  ZLVenv *env;                // the environment that owns the connection
  rmtsocket *socket;          // command stream endpoint of socket mode; NULL on a client
  char server[RMT_TEXTLEN];   // base address of the worker that runs the job, with its scheme
  char router[RMT_TEXTLEN];   // CSRouter with its scheme
  char manager[RMT_TEXTLEN];  // CSManager
  char token[RMT_TEXTLEN];    // CSAuthToken, or the JWT of a manager login
  char accessid[RMT_TEXTLEN];
  char secret[RMT_TEXTLEN];
  char username[RMT_TEXTLEN];
  char password[RMT_TEXTLEN];
  int32_t tlsinsecure;    // 1 skips certificate checks
  int32_t msgforward;     // worker side: log lines also go to the relay socket
  int32_t servertimeout;  // ServerTimeout, seconds
  double firstfailtime;   // wall time of the first failed poll of a run of failures; 1e100 none
  rmtsocket *relay;       // relay endpoint (worker side)
  char linebuf[RMT_LINEBUFSIZE];

  // REST state: the main HTTP handle, the keep-alive thread's own handle, and their settings.
  void *curl;       // CURL * of the exchanges (under the connection mutex)
  void *curlalive;  // CURL * of the keep-alive thread
  char curlerr[RMT_ERRLEN];
  int32_t connecttimeout;  // seconds
  int32_t totaltimeout;    // seconds
  int32_t stalllimit;      // seconds without progress that end a streaming request

  char jobid[RMT_TEXTLEN];
  char sessionid[RMT_TEXTLEN];  // "X-Zelvon-Cssessionid" of the job submission

  threadrec *alivethread;
  std::atomic<int32_t> alivestop;  // set to 1 to stop the keep-alive thread

  zmutex *mutex;  // serialises exchanges on the connection
  int32_t locked;
  int32_t replycounter;  // replies fetched by polling

  rmtsendbuf sendbuf;  // socket-mode output
  char *textstage;     // socket-mode file text staging (RMT_TEXTSTAGESIZE bytes when used)
  int64_t textstagelen;
  int32_t inbatch;     // socket mode: a received batch is being worked through

  // The response buffer of the last HTTP response with worker messages and the reply taken
  // from it (last routine, result count, 25 result slots).
  rmtreply results;
  char *laststrreply;  // joined strings of the last string-array attribute reply

  rmtcmdbuf *outbuf;  // deferred calls to send
  rmtcmdbuf *inbuf;   // a received batch handed out command by command

  rmtzstreams z;  // deflate and inflate streams (z.ready: both made)

  char errmsg[RMT_ERRLEN];  // message of the last failing exchange

  rmtasyncjob *job;  // the long remote call's record (lib/remote/serve), made on first use

  // Traffic: seconds, bytes and messages sent, then seconds, bytes and messages received
  // (under statslock).
  double commstats[6];
  zmutex *statslock;
};

// Connection and job start.
int rmtconnect(ZLVenv *env, ZLVenv *parent, int quiet);
// Stops the keep-alive thread, frees both command buffers, the REST state, the socket, the
// mutex and the zlib streams. The record itself is freed by the caller (rmtconnfree).
void rmtdisconnect(ZLVenv *env, rmtconn *conn);
// Wipes the credential fields and frees the record.
void rmtconnfree(ZLVenv *env, rmtconn *conn);
void rmtkeepalivestop(ZLVenv *env, rmtconn *conn);
// DELETE of the job on each server in turn until one succeeds.
int rmtjobcancel(int nservers, char **servers, rmtconn *conn, char *errtext);
// The worker address shared by a later environment of the list with an earlier one, or NULL.
const char *rmtsameserver(int count, ZLVenv **envs);

// The job description (JSON, every text escaped) of a job start (parent NULL) or of a
// distributed worker start. 0, or 10003 with "Job description too long (%d)" in msg.
struct rmtjobdesc {
  int32_t priority;
  const char *hostname;
  const char *username;
  int64_t pid;
  const char *appname;
  const char *group;
  const char *build;
  int32_t servertimeout;
  int32_t idletimeout;
  const char *apitype;   // job start only
  const char *parentid;  // distributed worker only; NULL for a job start
  int32_t workerqueue;   // distributed worker with CSQueueTimeout not 0
  int32_t threadlimit;
};
int rmtjobdescbuild(const rmtjobdesc *desc, char *out, int outsize, char *msg);

// Exchange. Every result is an error code unless said otherwise.
void rmtlock(rmtconn *conn);
void rmtunlock(rmtconn *conn);
void rmtresetresults(rmtconn *conn);
int rmtcall(rmtconn *conn, int32_t routine, const char *text, int32_t expected,
            const rmtargs *args);
int rmtcalli(rmtconn *conn, int32_t routine, const char *text, const rmtargs *args);
int rmtsend(rmtconn *conn, int socketmode, int32_t routine, const char *text, const rmtargs *args);
int rmtrecv(rmtconn *conn, int socketmode, int32_t expected, int timeout);
// The worker's answer to a command that returns only a result code: a message of one int
// argument under the command's routine number. While a received batch is worked through, a
// zero result is not sent and a non-zero one is sent and ends the batch (the rest is dropped).
int rmtanswer(rmtconn *conn, int32_t routine, int32_t code);
int rmtdefer(rmtconn *conn, int socketmode, int32_t routine, const rmtargs *args, int *deferred);
int rmtflushdeferred(rmtconn *conn, int socketmode);
int rmtputarg(ZLVenv *env, rmtconn *conn, rmtcmdbuf *buf, int socketmode, int32_t routine,
              const rmtargs *args);

// Routine flags: 1 deferrable, 2 a batch holding it waits for a reply, 4 flush before
// queueing, 8 flush after queueing.
int32_t rmtroutineflags(int32_t routine);

// The deferred command buffer.
rmtcmdbuf *rmtcmdbufnew();
void rmtcmdbuffree(rmtcmdbuf *buf);
void rmtcmdbufreset(rmtcmdbuf *buf);
int rmtcmdbufempty(const rmtcmdbuf *buf);
int rmtcmdbufhasitems(const rmtcmdbuf *buf);
int rmtcmdbufadd(rmtcmdbuf *buf, int socketmode, int32_t routine, const rmtargs *args);
int rmtcmdbufflush(rmtconn *conn, int socketmode, rmtcmdbuf *buf);
// The routine list of a batch ("7,5x101,8"), cut to fit 511 characters.
void rmtcmdbuftext(const rmtcmdbuf *buf, char *out, int outsize);
// The 10 arguments of a routine-67 message over the buffer's arrays.
void rmtcmdbufargs(const rmtcmdbuf *buf, const int32_t *replywanted, rmtargs *args);
// Takes the next command of a received batch into the result slots.
int rmtcmdbufnext(rmtcmdbuf *buf, rmtconn *conn);
// Appends a received batch (the 10 result slots of a routine-67 message) to the buffer.
int rmtcmdbufload(rmtconn *conn, rmtcmdbuf *buf);

}  // namespace zelvon
