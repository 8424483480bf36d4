// The node and cut exchange of distributed MIP with a worker whose job model lives on a remote
// server: each call goes to the server with the caller's arguments, the server runs it on its
// worker's search, and its results and code come back.
//
// Every call finds the job model's connection, refuses with 10017 (nothing sent) while a long
// remote call runs on the environment, and holds the connection lock from the arguments to the
// copy of the reply. The reply is checked whole (types, counts, the shape of node buffers and cut
// rows) before anything reaches the caller: a reply that does not fit gives 10022 with the
// connection's text and leaves every output as the caller's wrapper set it. A non-zero result of
// the server is returned with the server's message.
//
// Routines (argument layout -> reply layout):
//   43 (M, int max count) -> (result, int count, bytes nodes, double best bound)
//   44 (M, int byte count, bytes nodes) -> (result)
//   45 (M) -> (result)
//   47 (M, int list) -> (result, int n, int starts[n + 1], int indices, double values,
//      bytes senses[n], double rhs[n], int types[n], int ranks[n], int origin columns,
//      int origin fingerprint)
//   48 (M) -> (result, int columns, ObjVal, ObjBound, ObjBoundC, open bound, NodeCount, TOpen,
//      int active cuts, restart nodes, IterCount, IterCount0, int VarBranch, granularity,
//      int64 objective constant (its bits), 192-byte block of the 24 timers)
//   49 (M, explored, restart nodes, iterations, double timers[24 or 0]) -> (result)
//   50 (M) -> (result, int reliability, int strong-branching limit, double strong-branching
//      iterations, int counts[2n], double sums[2n])
//   51 (M, int reliability, int strong-branching limit, double iterations, int counts[2n],
//      double sums[2n]) -> (result)
//   52 (M, int n, starts, indices, values, senses, rhs, types, ranks as in 47, int activate,
//      int origin columns, int origin fingerprint) -> (result)
//   53 (M, double x[columns of the job model]) -> (result)
//   54 (M, double x) -> (result, double count)
//   57 (M) -> (result, int count, int64 image sizes[count] (0: no transform), bytes images)
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct cutorigin;
struct nodejobstatsout;
struct pretrans;

int rmtnodeexport(ZLVmodel *J, int32_t *count, uint64_t *size, unsigned char **buffer,
                  double *bestbound);
int rmtnodeimport(ZLVmodel *J, uint64_t size, const unsigned char *buffer);
int rmtnodediscard(ZLVmodel *J);
int rmtnodeparentopencount(ZLVmodel *J, int64_t *count, double x);
// The transforms travel as their images and are rebuilt here (nodeunpack); an image that does
// not rebuild is a malformed reply.
int rmtnodetransformcopy(ZLVmodel *J, int32_t *count, pretrans ***out);
int rmtnodejobstats(ZLVmodel *J, const nodejobstatsout &out);
int rmtnodejobsetstats(ZLVmodel *J, const double *timers, double explored, double restartnodes,
                       double iters);
int rmtbrpcexport(ZLVmodel *J, int32_t *n, int32_t *reliab, int32_t *sbiterlimit,
                  double *sbiters, int32_t **counts, double **sums);
int rmtbrpcimport(ZLVmodel *J, int32_t n, int32_t reliab, int32_t sbiterlimit,
                  const int32_t *counts, const double *sums, double sbiters);
// x holds one value per column of the job model (the columns its worker searches).
int rmtsolsubmitjob(ZLVmodel *J, const double *x);
// The arrays come from env, as those of the local path.
int rmtcutpoolexport(ZLVenv *env, ZLVmodel *J, int32_t list, int32_t *count, int32_t **beg,
                     int32_t **ind, double **val, char **sense, double **rhs, int32_t **type,
                     int32_t **rank, cutorigin *origin);
int rmtcutpoolimport(ZLVmodel *J, int32_t count, const int32_t *beg, const int32_t *ind,
                     const double *val, const char *sense, const double *rhs,
                     const int32_t *type, const int32_t *rank, int32_t activate,
                     const cutorigin *origin);

// The node progress a remote job model's worker last reported through the MIP progress
// commands of its long calls: node status (-1 when none was reported yet), node objective,
// depth, integer infeasibilities, and a counter that grows by one with every report and never
// falls between the calls of one connection. A local model reports status -1 and counter 0.
void rmtworkerprogress(ZLVmodel *J, int32_t *status, double *objective, int32_t *depth,
                       int32_t *intinf, double *counter);

// A copy of a model onto env (NULL: the model's own): level 0 the model itself, 1 its presolved
// model, 2 the model its MIP search works on (the active search's). A local job model (one with
// a parent-model link) stands for its worker's model; a remote model's copy is downloaded from
// its server, which makes the same copy of its model. 10005 when the level's model does not
// exist, 10003 for another level.
int mdlcopylevel(ZLVmodel *model, ZLVenv *env, ZLVmodel **out, int level);

}  // namespace zelvon
