// The node and cut exchange of distributed MIP with a worker whose job model lives on a remote
// server: each call goes to the server with the caller's arguments, the server runs it on its
// worker's search, and its results and code come back.
//
// Least version: no connection to a server can be made in this build, so no job model is ever
// remote; each entry answers 10024 and leaves the outputs as the caller set them.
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
int rmtnodetransformcopy(ZLVmodel *J, int32_t *count, pretrans ***out);
int rmtnodejobstats(ZLVmodel *J, const nodejobstatsout &out);
int rmtnodejobsetstats(ZLVmodel *J, const double *timers, double explored, double restartnodes,
                       double iters);
int rmtbrpcexport(ZLVmodel *J, int32_t *n, int32_t *reliab, int32_t *sbiterlimit,
                  double *sbiters, int32_t **counts, double **sums);
int rmtbrpcimport(ZLVmodel *J, int32_t n, int32_t reliab, int32_t sbiterlimit,
                  const int32_t *counts, const double *sums, double sbiters);
int rmtsolsubmitjob(ZLVmodel *J, const double *x);
int rmtcutpoolexport(ZLVmodel *J, int32_t list, int32_t *count, int32_t **beg, int32_t **ind,
                     double **val, char **sense, double **rhs, int32_t **type, int32_t **rank,
                     cutorigin *origin);
int rmtcutpoolimport(ZLVmodel *J, int32_t count, const int32_t *beg, const int32_t *ind,
                     const double *val, const char *sense, const double *rhs,
                     const int32_t *type, const int32_t *rank, int32_t activate,
                     const cutorigin *origin);

}  // namespace zelvon
