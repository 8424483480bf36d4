// The worker side of the loopback server: the worker-command endpoint of a job decodes the
// typed command messages a client sends, runs them on an environment of its own per job, and
// answers with big-endian reply messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvonserver {

// What the handshake reports to a client, and a code that makes it fail (0: succeed).
struct workerlimits {
  int threads = 1024;
  double timelimit = 1e100;
  double memlimit = 1e100;
  double softmemlimit = 1e100;
  int handshakecode = 0;
};

void workersetlimits(const workerlimits &limits);

// One request to "/api/v1/jobs/<jobid>/worker": method "PUT" with the query "cmd=N..." (send,
// the reply is kept for a later poll) or "sync=true&cmd=N..." (the reply is the response), or
// "GET" with "all=true&call=N" (every reply kept so far). Returns the HTTP status: 200 with a
// reply body (octet-stream), 204 when there is no reply, 400 or 404 with a JSON message.
int workerrequest(const std::string &method, const std::string &jobid, const std::string &query,
                  const std::string &body, std::string *response);

// Frees every job's environment.
void workershutdown();

// One decoded argument record: its (restored) type code, element count and payload bytes.
struct workerarg {
  int32_t type;
  int64_t count;
  std::string data;
};

// Decodes one little-endian request message (inflating compressed payloads). Every length,
// count and code is checked against the body and the type table; false on any mismatch.
bool workerdecode(const std::string &body, int32_t *routine, std::vector<workerarg> *args);

// Appends one big-endian reply message (header record and argument records, not compressed).
void workerencode(int32_t routine, const std::vector<workerarg> &args, std::string *out);

// The model routines of a job (models.cpp), run on the server's own models of the job's
// environment: false when the routine is not one of them; otherwise *hasreply tells whether the
// routine answers, and *reply holds the answer.
bool workermodelcommand(ZLVenv *env, int32_t envid, int32_t routine,
                        const std::vector<workerarg> &args, bool *hasreply,
                        std::vector<workerarg> *reply);
// The whole value of the attribute at a row of the attribute table, as routine 13 (scalar) or
// routine 14 (every element of an array) answers it: (result, value).
std::vector<workerarg> workerattrvalue(ZLVmodel *model, int32_t row);
// The message of the last failing model routine of the job's environment, taken (a second call
// gives NULL); NULL when the last model routine succeeded.
const char *workermodelerror(ZLVenv *env);
// Frees the models the job's environment holds on the server.
void workermodelsfree(ZLVenv *env);
// The environment of a model of the job's environment by the remote environment id the load
// reply gave it, NULL for an unknown id.
ZLVenv *workermodelenv(ZLVenv *env, int32_t envid);
// The server's model of a remote model id of the job's environment, NULL for an unknown id.
ZLVmodel *workermodel(ZLVenv *env, int32_t id);
// Keeps a model made on the server (a derived or presolved model) under a new remote model id,
// which is returned; the server frees it with the job. workermodeldrop frees one by its id.
int32_t workermodeladd(ZLVenv *env, ZLVmodel *model);
void workermodeldrop(ZLVenv *env, int32_t id);

// The distributed MIP exchange routines of a job (exchange.cpp: 43 to 45, 47 to 54, 57), run on
// the server's model of the job: false when the routine is not one of them; otherwise the
// routine answers in *reply.
bool exchangecommand(ZLVenv *env, int32_t routine, const std::vector<workerarg> &args,
                     bool *hasreply, std::vector<workerarg> *reply);
// The model the active MIP search of a server model works on, NULL when it has no search.
ZLVmodel *exchangesearchmodel(ZLVmodel *model);
// The server log (logrelay.cpp): routine 78 keeps the client's message and logs it on the job's
// environment; false for any other routine. The messages kept so far, and their reset.
bool workerlogcommand(ZLVenv *env, int32_t envid, int32_t routine,
                      const std::vector<workerarg> &args, bool *hasreply,
                      std::vector<workerarg> *reply);
std::vector<std::string> workerlogmessages();
void workerlogclear();

}  // namespace zelvonserver
