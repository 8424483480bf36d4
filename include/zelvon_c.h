/* Zelvon optimization library: public C interface of libzelvon140. */
#ifndef ZELVON_C_H
#define ZELVON_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZELVON_BUILDING_LIBRARY)
#define ZLV_EXPORT __attribute__((visibility("default")))
#else
#define ZLV_EXPORT
#endif

#define ZLV_VERSION_MAJOR 14
#define ZLV_VERSION_MINOR 0
#define ZLV_VERSION_TECHNICAL 0

typedef struct ZLVenv ZLVenv;
typedef struct ZLVmodel ZLVmodel;

/* Error codes */
#define ZLV_ERROR_OUT_OF_MEMORY 10001
#define ZLV_ERROR_NULL_ARGUMENT 10002
#define ZLV_ERROR_INVALID_ARGUMENT 10003
#define ZLV_ERROR_UNKNOWN_ATTRIBUTE 10004
#define ZLV_ERROR_DATA_NOT_AVAILABLE 10005
#define ZLV_ERROR_INDEX_OUT_OF_RANGE 10006
#define ZLV_ERROR_UNKNOWN_PARAMETER 10007
#define ZLV_ERROR_VALUE_OUT_OF_RANGE 10008
#define ZLV_ERROR_NO_LICENSE 10009
#define ZLV_ERROR_SIZE_LIMIT_EXCEEDED 10010
#define ZLV_ERROR_CALLBACK 10011
#define ZLV_ERROR_FILE_READ 10012
#define ZLV_ERROR_FILE_WRITE 10013
#define ZLV_ERROR_NUMERIC 10014
#define ZLV_ERROR_IIS_NOT_INFEASIBLE 10015
#define ZLV_ERROR_NOT_FOR_MIP 10016
#define ZLV_ERROR_OPTIMIZATION_IN_PROGRESS 10017
#define ZLV_ERROR_DUPLICATES 10018
#define ZLV_ERROR_NODEFILE 10019
#define ZLV_ERROR_Q_NOT_PSD 10020
#define ZLV_ERROR_QCP_EQUALITY_CONSTRAINT 10021
#define ZLV_ERROR_NETWORK 10022
#define ZLV_ERROR_JOB_REJECTED 10023
#define ZLV_ERROR_NOT_SUPPORTED 10024
#define ZLV_ERROR_EXCEED_2B_NONZEROS 10025
#define ZLV_ERROR_INVALID_PIECEWISE_OBJ 10026
#define ZLV_ERROR_UPDATEMODE_CHANGE 10027
#define ZLV_ERROR_CLOUD 10028
#define ZLV_ERROR_MODEL_MODIFICATION 10029
#define ZLV_ERROR_CSWORKER 10030
#define ZLV_ERROR_TUNE_MODEL_TYPES 10031

/* Optimization status codes */
#define ZLV_LOADED 1
#define ZLV_OPTIMAL 2
#define ZLV_INFEASIBLE 3
#define ZLV_INF_OR_UNBD 4
#define ZLV_UNBOUNDED 5
#define ZLV_CUTOFF 6
#define ZLV_ITERATION_LIMIT 7
#define ZLV_NODE_LIMIT 8
#define ZLV_TIME_LIMIT 9
#define ZLV_SOLUTION_LIMIT 10
#define ZLV_INTERRUPTED 11
#define ZLV_NUMERIC 12
#define ZLV_SUBOPTIMAL 13
#define ZLV_INPROGRESS 14
#define ZLV_USER_OBJ_LIMIT 15
#define ZLV_WORK_LIMIT 16
#define ZLV_MEM_LIMIT 17
#define ZLV_LOCALLY_OPTIMAL 18
#define ZLV_LOCALLY_INFEASIBLE 19

#define ZLV_INFINITY 1e100
#define ZLV_UNDEFINED 1e101
#define ZLV_MAXINT 2000000000

/* ---- Error messages ---- */
ZLV_EXPORT const char *ZLVgeterrormsg(ZLVenv *env);
ZLV_EXPORT const char *ZLVgetmerrormsg(ZLVmodel *model);

/* ---- Log output ---- */
ZLV_EXPORT int ZLVmsg(ZLVenv *env, const char *message);

/* ---- Memory handed to the caller ---- */
ZLV_EXPORT void ZLVfree(void *ptr);

/* ---- Termination ---- */
ZLV_EXPORT void ZLVterminate(ZLVmodel *model);

/* ---- Handle checks and string utilities ---- */
ZLV_EXPORT int ZLVcheckmodel(ZLVmodel *model);
ZLV_EXPORT int ZLVissamestring(const char *a, const char *b, int n);
ZLV_EXPORT void ZLVparsecsv(char *text, char **pieces, int *count);

/* ---- Version, platform and machine queries ---- */
ZLV_EXPORT void ZLVversion(int *majorP, int *minorP, int *technicalP);

/* ---- Sorting ---- */

/* ---- Environments ---- */

#ifdef __cplusplus
}
#endif

#endif /* ZELVON_C_H */
