/* Zelvon optimization library: public C interface of libzelvon140. */
#ifndef ZELVON_C_H
#define ZELVON_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZELVON_BUILDING_LIBRARY)
// Keeps the marked functions visible when the library is compiled with hidden symbols by default.
// Programs that include the header get the empty form below, so the macro changes nothing for
// them.
#define ZLV_EXPORT __attribute__((visibility("default")))
#else
#define ZLV_EXPORT
#endif

// The version this header was compiled with, as opposed to the one ZLVversion reports at run time.
// A program can compare the two to notice that it was built against another release than the one
// it loaded.
#define ZLV_VERSION_MAJOR 14
#define ZLV_VERSION_MINOR 0
#define ZLV_VERSION_TECHNICAL 0

// Both handles are incomplete types: callers can hold and pass pointers but cannot allocate, copy
// or look into the objects. The layouts can therefore change without recompiling the callers.
typedef struct ZLVenv ZLVenv;
typedef struct ZLVmodel ZLVmodel;

/* Error codes */
#define ZLV_ERROR_OUT_OF_MEMORY 10001
// Returned, for example, by the basis-inverse functions when a needed ind or val array is missing.
// The comments in this header often give the number 10002 instead of the name, so the two must
// stay in step.
#define ZLV_ERROR_NULL_ARGUMENT 10002
// The code 10003 in the comments below: a wrong objsense, an SOS type other than 1 or 2, a NaN in
// a checked list, or a negative vector length other than -1.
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
// A return code of a call. ZLV_NUMERIC (12) is something else: a value of the Status attribute.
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
#define ZLV_ERROR_SECURITY 10032

/* Optimization status codes */
#define ZLV_LOADED 1
// A status is read from the Status attribute and is separate from the return code of ZLVoptimize:
// a solve can return 0 and still end infeasible or at a limit, so callers test both.
// bench/scenario_run.cpp compares with the literal 2, which ties it to this value.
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

// An ordinary finite double, not the IEEE infinity, so isinf() does not recognise it. Compare
// magnitudes with a somewhat smaller threshold instead, as bench/scenario_run.cpp does with 1e99.
#define ZLV_INFINITY 1e100
// Ten times ZLV_INFINITY, so a magnitude test against 1e99 catches both constants. A test for
// equality with ZLV_INFINITY would let this one through.
#define ZLV_UNDEFINED 1e101
// Fits a 32-bit int, whose largest value is 2147483647, and leaves 147483647 of headroom. Adding
// two such values still overflows.
#define ZLV_MAXINT 2000000000

/* ---- Error messages ---- */
ZLV_EXPORT const char *ZLVgeterrormsg(ZLVenv *env);
// Takes the model, for callers that do not have the environment at hand.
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
// text is not const, so pass a writable buffer and not a string literal. The call is not told how
// many entries pieces can hold; the caller has to make it large enough for the text at hand.
ZLV_EXPORT void ZLVparsecsv(char *text, char **pieces, int *count);

/* ---- Version, platform and machine queries ---- */
ZLV_EXPORT void ZLVversion(int *majorP, int *minorP, int *technicalP);
ZLV_EXPORT const char *ZLVgitrevision(void);
ZLV_EXPORT int ZLVgetBuildDate(void);
ZLV_EXPORT const char *ZLVplatform(void);
ZLV_EXPORT const char *ZLVplatformext(void);
// No buffer size is passed, here or in the distribution, host and user name queries below, so the
// function cannot know where the caller's array ends. Provide a generous one.
ZLV_EXPORT void ZLVgetcpu(char *buffer);
ZLV_EXPORT int ZLVgetcores(void);
ZLV_EXPORT int ZLVgetsockets(void);
ZLV_EXPORT void ZLVgetdistro(char *buffer);
ZLV_EXPORT void ZLVgethostname(char *buffer);
ZLV_EXPORT int ZLVgetusername(char *buffer);
ZLV_EXPORT int ZLVisgpubuild(void);
ZLV_EXPORT int ZLVisgpusupported(ZLVenv *env);
ZLV_EXPORT const char *ZLVgetgpuext(void);
ZLV_EXPORT void _zelvon_finishup(void);

/* ---- Sorting ---- */
ZLV_EXPORT void ZLVsortIDi(int len, int *ind, double *val);

/* ---- Environments ---- */
ZLV_EXPORT int ZLVemptyenv(ZLVenv **envP);
// Adds a version triple to ZLVemptyenv, which a caller can fill from the ZLV_VERSION_ macros it
// was compiled with.
ZLV_EXPORT int ZLVemptyenvinternal(ZLVenv **envP, int major, int minor, int technical);
// The four memory callbacks have to come from one allocator, since a block obtained through
// malloccb, calloccb or realloccb is handed to realloccb or freecb later. threadcreatecb stores a
// thread handle through threadP, and threadjoincb receives that handle. userdata is the last
// argument of every callback and must stay valid as long as they can be called.
ZLV_EXPORT int ZLVemptyenvadvinternal(
    ZLVenv **envP, int apitype, int major, int minor, int technical,
    void *(*malloccb)(size_t size, void *userdata),
    void *(*calloccb)(size_t count, size_t size, void *userdata),
    void *(*realloccb)(void *ptr, size_t size, void *userdata),
    void (*freecb)(void *ptr, void *userdata),
    int (*threadcreatecb)(void **threadP, void (*start)(void *), void *arg, void *userdata),
    void (*threadjoincb)(void *thread, void *userdata), void *userdata);
// Takes the same callbacks as ZLVemptyenvadvinternal but neither the API type nor the version
// numbers.
ZLV_EXPORT int ZLVemptyenvadvnocheck(
    ZLVenv **envP, void *(*malloccb)(size_t size, void *userdata),
    void *(*calloccb)(size_t count, size_t size, void *userdata),
    void *(*realloccb)(void *ptr, size_t size, void *userdata),
    void (*freecb)(void *ptr, void *userdata),
    int (*threadcreatecb)(void **threadP, void (*start)(void *), void *arg, void *userdata),
    void (*threadjoincb)(void *thread, void *userdata), void *userdata);
// Creates the environment with its log file name in a single call. The route through ZLVemptyenv
// and ZLVstartenv leaves a gap between the two calls, in which the programs here set parameters
// such as OutputFlag and Record.
ZLV_EXPORT int ZLVloadenv(ZLVenv **envP, const char *logfilename);
ZLV_EXPORT int ZLVloadenvinternal(ZLVenv **envP, const char *logfilename, int major, int minor,
                                  int technical);
// usrdata belongs to callback and logdata to logcallback; they are separate pointers and may
// differ. The integer and string arguments are long runs of equal types, so the compiler does not
// notice two that are swapped.
ZLV_EXPORT int ZLVloadenvadv(ZLVenv **envP, const char *logfilename, int apitype, int major,
                             int minor, int technical, const char *computeserver,
                             const char *router, const char *password, const char *group,
                             int priority, int idletimeout, const char *cloudaccessid,
                             const char *cloudsecretkey,
                             int (*callback)(ZLVmodel *model, void *cbdata, int where,
                                             void *usrdata),
                             void *usrdata, void (*logcallback)(const char *msg, void *logdata),
                             void *logdata);
// Comes after ZLVemptyenv and before the first model is created or read. After a failed start the
// environment still exists: examples/example.c takes the message from it and then frees it.
ZLV_EXPORT int ZLVstartenv(ZLVenv *env);
ZLV_EXPORT int ZLVabortstartenv(ZLVenv *env);
// Receives the pointer by value, so the caller's variable still holds the old address afterwards
// and must not be used. The programs here free their models first and the environment last.
ZLV_EXPORT void ZLVfreeenv(ZLVenv *env);
// The environment through which parameters of one model are changed once it exists, such as Method
// or ScenarioNumber in the benchmarks. They do not free it; they free the model and the
// environment they created themselves.
ZLV_EXPORT ZLVenv *ZLVgetenv(ZLVmodel *model);

/* ---- Parameters ---- */
ZLV_EXPORT int ZLVgetintparam(ZLVenv *env, const char *paramname, int *valueP);
// The call has to match the parameter's type: one function each for int, double and string.
// ZLVgetparamtype tells a generic caller which one to use.
ZLV_EXPORT int ZLVgetdblparam(ZLVenv *env, const char *paramname, double *valueP);
ZLV_EXPORT int ZLVgetstrparam(ZLVenv *env, const char *paramname, char *value);
// Unlike ZLVgetstrparam this one is told the size of the buffer, and it reports a length through
// lengthP, so it suits values of unknown length.
ZLV_EXPORT int ZLVgetlongstrparam(ZLVenv *env, const char *paramname, char *buffer, int length,
                                  int *lengthP);
ZLV_EXPORT int ZLVgetparamtype(ZLVenv *env, const char *paramname);
ZLV_EXPORT int ZLVgetintparaminfo(ZLVenv *env, const char *paramname, int *valueP, int *minP,
                                  int *maxP, int *defaultP);
ZLV_EXPORT int ZLVgetdblparaminfo(ZLVenv *env, const char *paramname, double *valueP,
                                  double *minP, double *maxP, double *defaultP);
ZLV_EXPORT int ZLVgetstrparaminfo(ZLVenv *env, const char *paramname, char *valueP,
                                  char *defaultP);
ZLV_EXPORT int ZLVgetparamflags(ZLVenv *env, const char *paramname, int *flagsP);
ZLV_EXPORT int ZLVgetnumparams(ZLVenv *env);
// Together with ZLVgetnumparams this lets a caller walk through the parameters without knowing
// their names.
ZLV_EXPORT int ZLVgetparamname(ZLVenv *env, int index, char **paramnameP);
ZLV_EXPORT int ZLVsetintparam(ZLVenv *env, const char *paramname, int value);
ZLV_EXPORT int ZLVsetdblparam(ZLVenv *env, const char *paramname, double value);
ZLV_EXPORT int ZLVsetstrparam(ZLVenv *env, const char *paramname, const char *value);
// Takes the value as text whatever the parameter's type. This is what lets the benchmarks pass
// Param=value arguments on without a table of types.
ZLV_EXPORT int ZLVsetparam(ZLVenv *env, const char *paramname, const char *value);
ZLV_EXPORT int ZLVresetparams(ZLVenv *env);

/* ---- Parameter and settings files ---- */
ZLV_EXPORT int ZLVreadparams(ZLVenv *env, const char *filename);
ZLV_EXPORT int ZLVwriteparams(ZLVenv *env, const char *filename);
ZLV_EXPORT int ZLVreadconcurrentsettings(ZLVmodel *model, const char *filename);
ZLV_EXPORT int ZLVreadmultiobjsettings(ZLVmodel *model, const char *filename);
ZLV_EXPORT int ZLVreadtunebasesettings(ZLVenv *env, const char *filename);
ZLV_EXPORT int ZLVreadtuneignoresettings(ZLVenv *env, const char *filename);
ZLV_EXPORT int ZLVreadtuneparams(ZLVenv *env, const char *filename);

/* ---- Sub-environments ---- */
ZLV_EXPORT ZLVenv *ZLVgetconcurrentenv(ZLVmodel *model, int num);
// Takes no number, so it drops the model's concurrent environments together. Treat pointers
// obtained from ZLVgetconcurrentenv as gone afterwards.
ZLV_EXPORT int ZLVdiscardconcurrentenvs(ZLVmodel *model);
ZLV_EXPORT ZLVenv *ZLVgetmultiobjenv(ZLVmodel *model, int num);
ZLV_EXPORT int ZLVdiscardmultiobjenvs(ZLVmodel *model);
// Hangs on the environment and not on a model, in line with ZLVtunemodels, which tunes several
// models under one environment.
ZLV_EXPORT ZLVenv *ZLVgettuneenv(ZLVenv *env, int num);
ZLV_EXPORT int ZLVdiscardtuneenvs(ZLVenv *env);
ZLV_EXPORT void ZLVgetcommstats(ZLVenv *env, double *sendtime, double *sendbytes,
                                double *sendmsgs, double *recvtime, double *recvbytes,
                                double *recvmsgs);
// Measures the response time of a remote server: 0, or the error of the first failed request.
ZLV_EXPORT int ZLVpingserver(const char *server, const char *password);

/* ---- Callbacks ---- */
/* Where codes: the second argument of the user callback. */
#define ZLV_CB_POLLING 0
// The where code says which family of what codes applies. In the families below the thousands of a
// what code equal its where code: 3007 / 1000 is 3, ZLV_CB_MIP. Polling, code 0, has no what codes
// of its own.
#define ZLV_CB_PRESOLVE 1
#define ZLV_CB_SIMPLEX 2
#define ZLV_CB_MIP 3
#define ZLV_CB_MIPSOL 4
#define ZLV_CB_MIPNODE 5
#define ZLV_CB_MESSAGE 6
#define ZLV_CB_BARRIER 7
#define ZLV_CB_MULTIOBJ 8
#define ZLV_CB_IIS 9
#define ZLV_CB_PDHG 10
#define ZLV_CB_NLBAR 11

/* What codes of ZLVcbget, by where code. Types (ZLVgetcbwhatinfo): int 1, double 2, string 3;
   array codes fill one double per variable. */
#define ZLV_CB_PRE_COLDEL 1000
#define ZLV_CB_PRE_ROWDEL 1001
#define ZLV_CB_PRE_SENCHG 1002
#define ZLV_CB_PRE_BNDCHG 1003
#define ZLV_CB_PRE_COECHG 1004
#define ZLV_CB_SPX_ITRCNT 2000
#define ZLV_CB_SPX_OBJVAL 2001
#define ZLV_CB_SPX_PRIMINF 2002
#define ZLV_CB_SPX_DUALINF 2003
#define ZLV_CB_SPX_ISPERT 2004
#define ZLV_CB_MIP_OBJBST 3000
#define ZLV_CB_MIP_OBJBND 3001
#define ZLV_CB_MIP_NODCNT 3002
#define ZLV_CB_MIP_SOLCNT 3003
#define ZLV_CB_MIP_CUTCNT 3004
#define ZLV_CB_MIP_NODLFT 3005
#define ZLV_CB_MIP_ITRCNT 3006
#define ZLV_CB_MIP_OPENSCENARIOS 3007
#define ZLV_CB_MIP_PHASE 3008
// A second run of the MIP codes that starts at 3500 and leaves 3009 to 3499 free. The MIPSOL and
// MIPNODE families do the same from 4500 and 5500, so new codes of the first run do not collide
// with these.
#define ZLV_CB_MIP_WORKTICKS 3500
#define ZLV_CB_MIP_ITRCNT0 3501
#define ZLV_CB_MIP_TOPEN 3502
#define ZLV_CB_MIP_NODESTATUS 3503
#define ZLV_CB_MIP_NODEOBJ 3504
#define ZLV_CB_MIP_NODEDEPTH 3505
#define ZLV_CB_MIP_NODEINTINF 3506
#define ZLV_CB_MIP_OBJBNDC 3507
#define ZLV_CB_MIPSOL_SOL 4001
#define ZLV_CB_MIPSOL_OBJ 4002
#define ZLV_CB_MIPSOL_OBJBST 4003
#define ZLV_CB_MIPSOL_OBJBND 4004
#define ZLV_CB_MIPSOL_NODCNT 4005
#define ZLV_CB_MIPSOL_SOLCNT 4006
#define ZLV_CB_MIPSOL_OPENSCENARIOS 4007
#define ZLV_CB_MIPSOL_PHASE 4008
#define ZLV_CB_MIPSOL_SOURCE 4500
#define ZLV_CB_MIPSOL_WORKTICKS 4501
#define ZLV_CB_MIPSOL_OBJBNDC 4502
#define ZLV_CB_MIPNODE_STATUS 5001
#define ZLV_CB_MIPNODE_REL 5002
#define ZLV_CB_MIPNODE_OBJBST 5003
#define ZLV_CB_MIPNODE_OBJBND 5004
#define ZLV_CB_MIPNODE_NODCNT 5005
#define ZLV_CB_MIPNODE_SOLCNT 5006
#define ZLV_CB_MIPNODE_BRVAR 5007
#define ZLV_CB_MIPNODE_OPENSCENARIOS 5008
#define ZLV_CB_MIPNODE_PHASE 5009
#define ZLV_CB_MIPNODE_OBJBNDC 5500
#define ZLV_CB_MSG_STRING 6001
// This and the next three codes stand in the 6000 range but have no MSG in their names: they
// concern the run as a whole and not a message text.
#define ZLV_CB_RUNTIME 6002
#define ZLV_CB_WORK 6003
#define ZLV_CB_MEMUSED 6004
#define ZLV_CB_MAXMEMUSED 6005
#define ZLV_CB_BARRIER_ITRCNT 7001
#define ZLV_CB_BARRIER_PRIMOBJ 7002
#define ZLV_CB_BARRIER_DUALOBJ 7003
#define ZLV_CB_BARRIER_PRIMINF 7004
#define ZLV_CB_BARRIER_DUALINF 7005
#define ZLV_CB_BARRIER_COMPL 7006
#define ZLV_CB_MULTIOBJ_OBJCNT 8001
#define ZLV_CB_MULTIOBJ_PASSCNT 8002
#define ZLV_CB_MULTIOBJ_SOL 8003
#define ZLV_CB_MULTIOBJ_ITRCNT 8004
#define ZLV_CB_MULTIOBJ_OBJBST 8005
#define ZLV_CB_MULTIOBJ_OBJBND 8006
#define ZLV_CB_MULTIOBJ_STATUS 8007
#define ZLV_CB_MULTIOBJ_MIPGAP 8008
#define ZLV_CB_MULTIOBJ_NODCNT 8009
#define ZLV_CB_MULTIOBJ_NODLFT 8010
#define ZLV_CB_MULTIOBJ_RUNTIME 8011
#define ZLV_CB_MULTIOBJ_WORK 8012
#define ZLV_CB_IIS_CONSTRMIN 9001
#define ZLV_CB_IIS_CONSTRMAX 9002
#define ZLV_CB_IIS_CONSTRGUESS 9003
#define ZLV_CB_IIS_BOUNDMIN 9004
#define ZLV_CB_IIS_BOUNDMAX 9005
#define ZLV_CB_IIS_BOUNDGUESS 9006
// The PDHG codes 10001 to 10006 have the same numbers as the first six error codes; 10001 is also
// ZLV_ERROR_OUT_OF_MEMORY. They do not clash in use, since one is an argument of ZLVcbget and the
// other a return value, but a bare number in a log is ambiguous.
#define ZLV_CB_PDHG_ITRCNT 10001
#define ZLV_CB_PDHG_PRIMOBJ 10002
#define ZLV_CB_PDHG_DUALOBJ 10003
#define ZLV_CB_PDHG_PRIMINF 10004
#define ZLV_CB_PDHG_DUALINF 10005
#define ZLV_CB_PDHG_COMPL 10006
#define ZLV_CB_NLBAR_ITRCNT 11001
#define ZLV_CB_NLBAR_OBJ 11002
#define ZLV_CB_NLBAR_PRIMINF 11003
#define ZLV_CB_NLBAR_DUALINF 11004
#define ZLV_CB_NLBAR_COMPL 11005

/* The user callback returns non-zero to stop the optimization with that code. */
ZLV_EXPORT int ZLVsetcallbackfunc(ZLVmodel *model,
                                  int (*cb)(ZLVmodel *model, void *cbdata, int where,
                                            void *usrdata),
                                  void *usrdata);
// Same callback and usrdata as ZLVsetcallbackfunc, with a mask over the where codes in addition.
ZLV_EXPORT int ZLVsetcallbackfuncadv(ZLVmodel *model,
                                     int (*cb)(ZLVmodel *model, void *cbdata, int where,
                                               void *usrdata),
                                     void *usrdata, int wheremask);
// Registers on the environment instead of on one model. The callback has the same signature, so it
// learns from its first argument which model is calling.
ZLV_EXPORT int ZLVsetcallbackfuncenv(ZLVenv *env,
                                     int (*cb)(ZLVmodel *model, void *cbdata, int where,
                                               void *usrdata),
                                     void *usrdata);
ZLV_EXPORT int ZLVsetcallbackfuncenvadv(ZLVenv *env,
                                        int (*cb)(ZLVmodel *model, void *cbdata, int where,
                                                  void *usrdata),
                                        void *usrdata, int wheremask);
// Hands back the function but not its usrdata. A caller that wants to replace a callback and
// restore it later has to remember the usrdata itself; the getter for the log callback below
// returns both.
ZLV_EXPORT int ZLVgetcallbackfunc(ZLVmodel *model,
                                  int (**cbP)(ZLVmodel *model, void *cbdata, int where,
                                              void *usrdata));
ZLV_EXPORT int ZLVgetcallbackfuncenv(ZLVenv *env,
                                     int (**cbP)(ZLVmodel *model, void *cbdata, int where,
                                                 void *usrdata));
ZLV_EXPORT int ZLVsetlogcallbackfunc(ZLVmodel *model, void (*cb)(const char *msg, void *logdata),
                                     void *logdata);
ZLV_EXPORT int ZLVsetlogcallbackfuncenv(ZLVenv *env, void (*cb)(const char *msg, void *logdata),
                                        void *logdata);
ZLV_EXPORT int ZLVgetlogcallbackfuncenv(ZLVenv *env,
                                        void (**cbP)(const char *msg, void *logdata),
                                        void **logdataP);
// resultP is untyped, so the compiler cannot catch a wrong buffer. The what code decides whether
// an int, a double, a string pointer or an array is written; an int variable passed for a double
// code would be overrun.
ZLV_EXPORT int ZLVcbget(void *cbdata, int where, int what, void *resultP);
// Tells a generic caller how to size the buffer for ZLVcbget. The type numbers 1, 2 and 3 mean the
// same as the data types of attributes.
ZLV_EXPORT int ZLVgetcbwhatinfo(void *handle, int what, int *typeP, int *arrayP);
// No length is passed, so solution has to cover all variables of the model, in column order.
ZLV_EXPORT int ZLVcbsolution(void *cbdata, const double *solution, double *objvalP);
// The row has the same sparse form as in ZLVaddconstr: cutlen pairs of index and value, a sense
// and a right-hand side. In the usual meaning a cut tightens the relaxation and must not remove a
// feasible integer solution.
ZLV_EXPORT int ZLVcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval,
                        char cutsense, double cutrhs);
// Same form as ZLVcbcut but a different promise: a lazy constraint is part of the problem and may
// reject integer points that satisfy the rows given up front.
ZLV_EXPORT int ZLVcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval,
                         char lazysense, double lazyrhs);
ZLV_EXPORT int ZLVcbsetintparam(void *cbdata, const char *paramname, int newvalue);
ZLV_EXPORT int ZLVcbsetdblparam(void *cbdata, const char *paramname, double newvalue);
ZLV_EXPORT int ZLVcbsetstrparam(void *cbdata, const char *paramname, const char *newvalue);
ZLV_EXPORT int ZLVcbsetparam(void *cbdata, const char *paramname, const char *newvalue);
ZLV_EXPORT int ZLVcbproceed(void *cbdata);
ZLV_EXPORT int ZLVcbstoponemultiobj(ZLVmodel *model, void *cbdata, int objnum);

/* ---- Attributes ---- */
/* Data types (char 0, int 1, double 2, string 3) and object kinds (model 0, variable 1, linear
   constraint 2, SOS 3, quadratic constraint 4, general constraint 5, nonlinear constraint 6).
   String reads hand out the library's own strings, valid until the model changes. */
ZLV_EXPORT int ZLVgetintattr(ZLVmodel *model, const char *attrname, int *valueP);
// A non-zero return also covers a value that does not exist, such as ObjVal without a solution.
// The benchmarks use this: on failure they substitute 1e100 instead of stopping.
ZLV_EXPORT int ZLVgetdblattr(ZLVmodel *model, const char *attrname, double *valueP);
ZLV_EXPORT int ZLVgetstrattr(ZLVmodel *model, const char *attrname, char **valueP);
// bench/scenario_run.cpp sets ModelSense and NumScenarios this way and then calls ZLVupdatemodel
// before it relies on them.
ZLV_EXPORT int ZLVsetintattr(ZLVmodel *model, const char *attrname, int value);
ZLV_EXPORT int ZLVsetdblattr(ZLVmodel *model, const char *attrname, double value);
ZLV_EXPORT int ZLVsetstrattr(ZLVmodel *model, const char *attrname, const char *value);
// Covers the elements first to first + len - 1, and values[0] belongs to element first: first 10
// and len 3 give elements 10, 11 and 12.
ZLV_EXPORT int ZLVgetintattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  int *values);
ZLV_EXPORT int ZLVgetcharattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                   char *values);
ZLV_EXPORT int ZLVgetdblattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  double *values);
// Fills an array of pointers; the texts themselves are not copied into memory of the caller, so do
// not free them.
ZLV_EXPORT int ZLVgetstrattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  char **values);
ZLV_EXPORT int ZLVsetintattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  const int *values);
ZLV_EXPORT int ZLVsetcharattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                   const char *values);
ZLV_EXPORT int ZLVsetdblattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  const double *values);
ZLV_EXPORT int ZLVsetstrattrarray(ZLVmodel *model, const char *attrname, int first, int len,
                                  char **values);
ZLV_EXPORT int ZLVgetintattrelement(ZLVmodel *model, const char *attrname, int element,
                                    int *valueP);
ZLV_EXPORT int ZLVgetcharattrelement(ZLVmodel *model, const char *attrname, int element,
                                     char *valueP);
ZLV_EXPORT int ZLVgetdblattrelement(ZLVmodel *model, const char *attrname, int element,
                                    double *valueP);
ZLV_EXPORT int ZLVgetstrattrelement(ZLVmodel *model, const char *attrname, int element,
                                    char **valueP);
ZLV_EXPORT int ZLVsetintattrelement(ZLVmodel *model, const char *attrname, int element,
                                    int value);
ZLV_EXPORT int ZLVsetcharattrelement(ZLVmodel *model, const char *attrname, int element,
                                     char value);
// For the ScenN attributes the element is the row or column, and the scenario is the one selected
// by the ScenarioNumber parameter of the model's environment.
ZLV_EXPORT int ZLVsetdblattrelement(ZLVmodel *model, const char *attrname, int element,
                                    double value);
ZLV_EXPORT int ZLVsetstrattrelement(ZLVmodel *model, const char *attrname, int element,
                                    const char *value);
// The list forms serve scattered elements: values[k] belongs to element ind[k]. With ind {7, 2},
// values[0] is that of element 7 and values[1] that of element 2.
ZLV_EXPORT int ZLVgetintattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 int *values);
ZLV_EXPORT int ZLVgetcharattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                  char *values);
ZLV_EXPORT int ZLVgetdblattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 double *values);
ZLV_EXPORT int ZLVgetstrattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 char **values);
ZLV_EXPORT int ZLVsetintattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 const int *values);
ZLV_EXPORT int ZLVsetcharattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                  const char *values);
ZLV_EXPORT int ZLVsetdblattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 const double *values);
ZLV_EXPORT int ZLVsetstrattrlist(ZLVmodel *model, const char *attrname, int len, const int *ind,
                                 char **values);
// Reports the data type and object kind in the codes listed above, which tells a generic caller
// which of the typed functions to use and whether an index is needed.
ZLV_EXPORT int ZLVgetattrinfo(ZLVmodel *model, const char *attrname, int *datatypeP,
                              int *attrtypeP, int *settableP);
ZLV_EXPORT int ZLVisattravailable(ZLVmodel *model, const char *attrname);
ZLV_EXPORT int ZLVgetnumattributes(ZLVmodel *model);
ZLV_EXPORT int ZLVgetattrname(ZLVmodel *model, int index, char **attrnameP);

/* ---- Models: creation, loading, queries ---- */
/* ZLVloadmodel and ZLVXloadmodel take objsense 1 (minimise) or -1 (maximise); any other value
   is refused with 10003. */
ZLV_EXPORT int ZLVnewmodel(ZLVenv *env, ZLVmodel **modelP, const char *name, int numvars,
                           double *obj, double *lb, double *ub, char *vtype, char **varnames);
// The matrix comes by columns: column c owns the entries vbeg[c] to vbeg[c] + vlen[c] - 1 of vind
// and vval, where vind holds row numbers. Two columns with 2 and 3 nonzeros give vbeg {0, 2} and
// vlen {2, 3}. bench/pwl_run.cpp builds its arrays this way and passes NULL for vtype and both
// name lists.
ZLV_EXPORT int ZLVloadmodel(ZLVenv *env, ZLVmodel **modelP, const char *name, int numvars,
                            int numconstrs, int objsense, double objcon, double *obj, char *sense,
                            double *rhs, int *vbeg, int *vlen, int *vind, double *vval, double *lb,
                            double *ub, char *vtype, char **varnames, char **constrnames);
// Differs from ZLVloadmodel in the type of vbeg. Starts beyond 2147483647 do not fit an int; the
// length of a single column and the row numbers still do, so vlen and vind stay int.
ZLV_EXPORT int ZLVXloadmodel(ZLVenv *env, ZLVmodel **modelP, const char *name, int numvars,
                             int numconstrs, int objsense, double objcon, double *obj,
                             char *sense, double *rhs, size_t *vbeg, int *vlen, int *vind,
                             double *vval, double *lb, double *ub, char *vtype, char **varnames,
                             char **constrnames);
// The caller's pointer is not cleared. Code that fails after creating a model has to call this
// before it returns, as the error paths in the benchmarks do.
ZLV_EXPORT int ZLVfreemodel(ZLVmodel *model);
ZLV_EXPORT int ZLVreset(ZLVmodel *model, int clearall);
ZLV_EXPORT int ZLVgetcoeff(ZLVmodel *model, int constr, int var, double *valP);
// Returns starts but no lengths, unlike the input of ZLVloadmodel. A column ends where the next
// one starts, and the last one at *numnzP: starts {0, 2} with 5 nonzeros mean 2 and 3 entries. No
// capacity is passed, so the arrays must be large enough beforehand.
ZLV_EXPORT int ZLVgetvars(ZLVmodel *model, int *numnzP, int *vbeg, int *vind, double *vval,
                          int start, int len);
ZLV_EXPORT int ZLVXgetvars(ZLVmodel *model, size_t *numnzP, size_t *vbeg, int *vind,
                           double *vval, int start, int len);
// The row-wise counterpart of ZLVgetvars: cbeg holds row starts and cind holds variable numbers.
ZLV_EXPORT int ZLVgetconstrs(ZLVmodel *model, int *numnzP, int *cbeg, int *cind, double *cval,
                             int start, int len);
ZLV_EXPORT int ZLVXgetconstrs(ZLVmodel *model, size_t *numnzP, size_t *cbeg, int *cind,
                              double *cval, int start, int len);
ZLV_EXPORT int ZLVgetsos(ZLVmodel *model, int *nummembersP, int *sostype, int *beg, int *ind,
                         double *weight, int start, int len);
ZLV_EXPORT int ZLVgetq(ZLVmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval);
// The linear and the quadratic part have separate counts and arrays: numlnzP goes with lind and
// lval, numqnzP with the triples qrow, qcol and qval.
ZLV_EXPORT int ZLVgetqconstr(ZLVmodel *model, int qconstr, int *numlnzP, int *lind, double *lval,
                             int *numqnzP, int *qrow, int *qcol, double *qval);
// x and y are parallel arrays, one pair per breakpoint, in the form in which ZLVsetpwlobj takes
// them.
ZLV_EXPORT int ZLVgetpwlobj(ZLVmodel *model, int var, int *npointsP, double *x, double *y);
ZLV_EXPORT int ZLVgetgenconstrMax(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                                  double *constantP);
ZLV_EXPORT int ZLVgetgenconstrMin(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                                  double *constantP);
ZLV_EXPORT int ZLVgetgenconstrAbs(ZLVmodel *model, int id, int *resvarP, int *argvarP);
ZLV_EXPORT int ZLVgetgenconstrAnd(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars);
ZLV_EXPORT int ZLVgetgenconstrOr(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars);
ZLV_EXPORT int ZLVgetgenconstrNorm(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                                   double *whichP);
// Gives the expression as parallel arrays with one entry per node. The layout is the pre-order
// form described at the nonlinear constraints below.
ZLV_EXPORT int ZLVgetgenconstrNL(ZLVmodel *model, int id, int *resvarP, int *nnodesP,
                                 int *opcode, double *data, int *parent);
ZLV_EXPORT int ZLVgetgenconstrIndicator(ZLVmodel *model, int id, int *binvarP, int *binvalP,
                                        int *nvarsP, int *vars, double *vals, char *senseP,
                                        double *rhsP);
ZLV_EXPORT int ZLVgetgenconstrPWL(ZLVmodel *model, int id, int *xvarP, int *yvarP, int *nptsP,
                                  double *xpts, double *ypts);
ZLV_EXPORT int ZLVgetgenconstrPoly(ZLVmodel *model, int id, int *xvarP, int *yvarP, int *plenP,
                                   double *p);
ZLV_EXPORT int ZLVgetgenconstrExp(ZLVmodel *model, int id, int *xvarP, int *yvarP);
ZLV_EXPORT int ZLVgetgenconstrExpA(ZLVmodel *model, int id, int *xvarP, int *yvarP, double *aP);
ZLV_EXPORT int ZLVgetgenconstrLog(ZLVmodel *model, int id, int *xvarP, int *yvarP);
ZLV_EXPORT int ZLVgetgenconstrLogA(ZLVmodel *model, int id, int *xvarP, int *yvarP, double *aP);
ZLV_EXPORT int ZLVgetgenconstrPow(ZLVmodel *model, int id, int *xvarP, int *yvarP, double *aP);
ZLV_EXPORT int ZLVgetgenconstrSin(ZLVmodel *model, int id, int *xvarP, int *yvarP);
ZLV_EXPORT int ZLVgetgenconstrCos(ZLVmodel *model, int id, int *xvarP, int *yvarP);
ZLV_EXPORT int ZLVgetgenconstrTan(ZLVmodel *model, int id, int *xvarP, int *yvarP);
ZLV_EXPORT int ZLVgetgenconstrLogistic(ZLVmodel *model, int id, int *xvarP, int *yvarP);
ZLV_EXPORT int ZLVgetvarbyname(ZLVmodel *model, const char *name, int *indexP);
ZLV_EXPORT int ZLVgetconstrbyname(ZLVmodel *model, const char *name, int *indexP);
ZLV_EXPORT int ZLVgetqconstrbyname(ZLVmodel *model, const char *name, int *indexP);
ZLV_EXPORT int ZLVgetnlconstrbyname(ZLVmodel *model, const char *name, int *indexP);

/* ---- Models: adding and deleting ---- */
ZLV_EXPORT int ZLVaddvar(ZLVmodel *model, int numnz, const int *vind, const double *vval,
                         double obj, double lb, double ub, char vtype, const char *varname);
// There is no length array: a column ends where the next begins, and the last at numnz. Starts {0,
// 2} with numnz 5 describe columns of 2 and 3 entries. ZLVloadmodel, in contrast, takes explicit
// lengths.
ZLV_EXPORT int ZLVaddvars(ZLVmodel *model, int numvars, int numnz, const int *vbeg,
                          const int *vind, const double *vval, const double *obj,
                          const double *lb, const double *ub, const char *vtype,
                          const char *const *varnames);
ZLV_EXPORT int ZLVXaddvars(ZLVmodel *model, int numvars, size_t numnz, const size_t *vbeg,
                           const int *vind, const double *vval, const double *obj,
                           const double *lb, const double *ub, const char *vtype,
                           const char *const *varnames);
// bench/scenario_run.cpp passes NULL for the name, and its numnz can be 0 when no column was drawn
// for a row.
ZLV_EXPORT int ZLVaddconstr(ZLVmodel *model, int numnz, const int *cind, const double *cval,
                            char sense, double rhs, const char *constrname);
ZLV_EXPORT int ZLVaddconstrs(ZLVmodel *model, int numconstrs, int numnz, const int *cbeg,
                             const int *cind, const double *cval, const char *sense,
                             const double *rhs, const char *const *constrnames);
ZLV_EXPORT int ZLVXaddconstrs(ZLVmodel *model, int numconstrs, size_t numnz, const size_t *cbeg,
                              const int *cind, const double *cval, const char *sense,
                              const double *rhs, const char *const *constrnames);
// Describes lower <= a x <= upper with one row, so it takes two limits in place of a sense and a
// right-hand side.
ZLV_EXPORT int ZLVaddrangeconstr(ZLVmodel *model, int numnz, const int *cind, const double *cval,
                                 double lower, double upper, const char *constrname);
ZLV_EXPORT int ZLVaddrangeconstrs(ZLVmodel *model, int numconstrs, int numnz, const int *cbeg,
                                  const int *cind, const double *cval, const double *lower,
                                  const double *upper, const char *const *constrnames);
ZLV_EXPORT int ZLVXaddrangeconstrs(ZLVmodel *model, int numconstrs, size_t numnz,
                                   const size_t *cbeg, const int *cind, const double *cval,
                                   const double *lower, const double *upper,
                                   const char *const *constrnames);
// Give the indices together in one call, so that they refer to the same numbering; after a
// deletion has taken effect, later columns may have moved.
ZLV_EXPORT int ZLVdelvars(ZLVmodel *model, int numdel, const int *ind);
ZLV_EXPORT int ZLVdelconstrs(ZLVmodel *model, int numdel, const int *ind);
/* SOS types are 1 or 2 and weights are no NaN; other values are refused with 10003 before
   anything is queued, and changes queued by earlier calls stay. */
ZLV_EXPORT int ZLVaddsos(ZLVmodel *model, int numsos, int nummembers, const int *types,
                         const int *beg, const int *ind, const double *weight);
ZLV_EXPORT int ZLVdelsos(ZLVmodel *model, int numdel, const int *ind);
// resvar equals the largest of the listed variables and the constant: values 3 and 5 with constant
// 4 give 5. A constant of -ZLV_INFINITY never wins and so leaves the variables to decide; for
// ZLVaddgenconstrMin the same holds with the opposite sign.
ZLV_EXPORT int ZLVaddgenconstrMax(ZLVmodel *model, const char *name, int resvar, int nvars,
                                  const int *vars, double constant);
ZLV_EXPORT int ZLVaddgenconstrMin(ZLVmodel *model, const char *name, int resvar, int nvars,
                                  const int *vars, double constant);
ZLV_EXPORT int ZLVaddgenconstrAbs(ZLVmodel *model, const char *name, int resvar, int argvar);
ZLV_EXPORT int ZLVaddgenconstrAnd(ZLVmodel *model, const char *name, int resvar, int nvars,
                                  const int *vars);
ZLV_EXPORT int ZLVaddgenconstrOr(ZLVmodel *model, const char *name, int resvar, int nvars,
                                 const int *vars);
ZLV_EXPORT int ZLVaddgenconstrNorm(ZLVmodel *model, const char *name, int resvar, int nvars,
                                   const int *vars, double which);
// The three arrays have nnodes entries each. A root with two leaves below it has the parents {-1,
// 0, 0}, because both leaves name node 0.
ZLV_EXPORT int ZLVaddgenconstrNL(ZLVmodel *model, const char *name, int resvar, int nnodes,
                                 const int *opcode, const double *data, const int *parent);
// The linear row has to hold when binvar takes the value binval, and is not enforced otherwise.
// nvars counts the entries of ind and val and does not include binvar.
ZLV_EXPORT int ZLVaddgenconstrIndicator(ZLVmodel *model, const char *name, int binvar,
                                        int binval, int nvars, const int *ind,
                                        const double *val, char sense, double rhs);
// Ties two variables together by a function given as points. ZLVsetpwlobj uses such points as the
// cost of a single variable instead.
ZLV_EXPORT int ZLVaddgenconstrPWL(ZLVmodel *model, const char *name, int xvar, int yvar,
                                  int npts, const double *xpts, const double *ypts);
// From here to the logistic form the functions take an options text, which the constraint types
// above lack. The matching getters do not return it.
ZLV_EXPORT int ZLVaddgenconstrPoly(ZLVmodel *model, const char *name, int xvar, int yvar,
                                   int plen, const double *p, const char *options);
ZLV_EXPORT int ZLVaddgenconstrExp(ZLVmodel *model, const char *name, int xvar, int yvar,
                                  const char *options);
ZLV_EXPORT int ZLVaddgenconstrExpA(ZLVmodel *model, const char *name, int xvar, int yvar,
                                   double a, const char *options);
ZLV_EXPORT int ZLVaddgenconstrLog(ZLVmodel *model, const char *name, int xvar, int yvar,
                                  const char *options);
ZLV_EXPORT int ZLVaddgenconstrLogA(ZLVmodel *model, const char *name, int xvar, int yvar,
                                   double a, const char *options);
ZLV_EXPORT int ZLVaddgenconstrPow(ZLVmodel *model, const char *name, int xvar, int yvar,
                                  double a, const char *options);
ZLV_EXPORT int ZLVaddgenconstrSin(ZLVmodel *model, const char *name, int xvar, int yvar,
                                  const char *options);
ZLV_EXPORT int ZLVaddgenconstrCos(ZLVmodel *model, const char *name, int xvar, int yvar,
                                  const char *options);
ZLV_EXPORT int ZLVaddgenconstrTan(ZLVmodel *model, const char *name, int xvar, int yvar,
                                  const char *options);
ZLV_EXPORT int ZLVaddgenconstrLogistic(ZLVmodel *model, const char *name, int xvar, int yvar,
                                       const char *options);
ZLV_EXPORT int ZLVdelgenconstrs(ZLVmodel *model, int numdel, const int *ind);
// The linear part is given as pairs and the quadratic part as triples, with a count for each, so
// either can be empty on its own.
ZLV_EXPORT int ZLVaddqconstr(ZLVmodel *model, int numlnz, const int *lind, const double *lval,
                             int numqnz, const int *qrow, const int *qcol, const double *qval,
                             char sense, double rhs, const char *QCname);
ZLV_EXPORT int ZLVdelqconstrs(ZLVmodel *model, int numdel, const int *ind);
ZLV_EXPORT int ZLVaddcone(ZLVmodel *model, int nummembers, const int *ind);
ZLV_EXPORT int ZLVdelq(ZLVmodel *model);

/* ---- Models: changing data ---- */
ZLV_EXPORT int ZLVchgcoeffs(ZLVmodel *model, int numchgs, const int *cind, const int *vind,
                            const double *val);
// The changes are triples: val[k] is the coefficient in row cind[k] and column vind[k]. The count
// is a size_t for lists longer than an int can count.
ZLV_EXPORT int ZLVXchgcoeffs(ZLVmodel *model, size_t numchgs, const int *cind, const int *vind,
                             const double *val);
ZLV_EXPORT int ZLVaddqpterms(ZLVmodel *model, int numqnz, const int *qrow, const int *qcol,
                             const double *qval);
// Makes queued changes take effect. bench/scenario_run.cpp needs it twice: once so that rows and
// scenarios exist before their elements are set, and once for those elements. A queued change can
// be refused here, so check the return code.
ZLV_EXPORT int ZLVupdatemodel(ZLVmodel *model);

/* ---- Basis-inverse interface ---- */
/* Solves with the basis B of the model's last simplex solve, in the model's own rows and
   columns. Basis positions follow ZLVgetBasisHead (the slack of row k is n + k; its column is
   the unit vector of row k, negated for a '>' row). A vector with len -1 on input is dense
   (val holds every entry); any other negative len is refused with 10003. Results always come
   back sparse. The caller provides ind and val arrays of NumConstrs entries (NumVars +
   NumConstrs for ZLVBinvRowi); a missing array gives 10002.
   ZLVFSolve: x = B^-1 b; ZLVBSolve: y with y B = b; ZLVBinvColj: B^-1 A_j of variable j;
   ZLVBinvj: column j of B^-1; ZLVBinvi: row i of B^-1; ZLVBinvRowi: row i of B^-1 [A S].
   ZLVsingularvectors: approximate left and right singular vectors of the smallest singular
   value of B (either array of NumConstrs values may be NULL). */
typedef struct ZLVsparsevec {
  // Number of entries used in ind and val. The vector (0, 2.5, 0, -1) has len 2, ind {1, 3} and
  // val {2.5, -1}; in the dense form it has len -1 and val {0, 2.5, 0, -1}. The capacity of the
  // arrays is not recorded, so the caller must size them for the longest result.
  int len;
  int *ind;
  double *val;
} ZLVsparsevec;

ZLV_EXPORT int ZLVFSolve(ZLVmodel *model, ZLVsparsevec *b, ZLVsparsevec *x);
// Differs from ZLVFSolve as soon as B is not symmetric. With the rows (1, 2) and (0, 1) as B and b
// = (3, 1), B x = b gives x = (1, 1), whereas y B = b gives y = (3, -5).
ZLV_EXPORT int ZLVBSolve(ZLVmodel *model, ZLVsparsevec *b, ZLVsparsevec *x);
// The same result as ZLVFSolve with column A_j as b, without the caller having to fetch that
// column.
ZLV_EXPORT int ZLVBinvColj(ZLVmodel *model, int j, ZLVsparsevec *x);
// Equals ZLVFSolve with the unit vector j as b. j is a basis position here, not a variable number
// as in ZLVBinvColj.
ZLV_EXPORT int ZLVBinvj(ZLVmodel *model, int j, ZLVsparsevec *x);
// Equals ZLVBSolve with the unit vector i as b.
ZLV_EXPORT int ZLVBinvi(ZLVmodel *model, int i, ZLVsparsevec *x);
// The result runs over variables and slacks, hence the longer arrays: 60 variables and 20 rows
// need 80 entries, where the other solves need 20.
ZLV_EXPORT int ZLVBinvRowi(ZLVmodel *model, int i, ZLVsparsevec *x);
// bhead needs NumConstrs entries, one per basis position. With 60 variables an entry of 12 is
// variable 12, and an entry of 63 is the slack of row 3.
ZLV_EXPORT int ZLVgetBasisHead(ZLVmodel *model, int *bhead);
ZLV_EXPORT int ZLVsingularvectors(ZLVmodel *model, double *left, double *right);

/* ---- Optimization ---- */
/* The status and results are read as attributes afterwards. ZLVoptimizeasync returns once the
   background run has started; ZLVsync waits for it and returns its result code. batchid of
   ZLVoptimizebatch receives the batch identifier as a terminated string. */
ZLV_EXPORT int ZLVoptimize(ZLVmodel *model);
ZLV_EXPORT int ZLVoptimizeasync(ZLVmodel *model);
// A zero from ZLVoptimizeasync says that the run has started, not that it went well. Errors of the
// solve itself appear here, so each started run needs this call before its results are read.
ZLV_EXPORT int ZLVsync(ZLVmodel *model);
ZLV_EXPORT int ZLVoptimizebatch(ZLVmodel *model, char *batchid);

/* ---- Objectives, index lists and solution quality ---- */
/* ZLVsetobjective replaces the primary objective (sense 1 minimise, -1 maximise, 0 keep);
   ZLVsetobjectiven objective index of a multi-objective model (name NULL keeps the name). Both
   queue the changes for the next update; a failure discards all queued changes of the model.
   ZLVclean2 sorts (index, value) pairs, sums duplicates and drops zeros, returning the number
   removed; ZLVclean3 does the same for (row, column, value) triples in symmetric form (each
   pair ordered). The checknan forms refuse NaN values with 10003 and a missing count, or a
   missing array for a positive count, with 10002, and then change nothing; the plain forms
   leave such a list alone (ZLVclean2 reports 0 removed).
   ZLVprintquality writes the quality of the current solution to the log. */
ZLV_EXPORT int ZLVsetobjective(ZLVmodel *model, int sense, double constant, int lnz,
                               const int *lind, const double *lval, int qnz, const int *qrow,
                               const int *qcol, const double *qval);
// Takes neither a sense nor quadratic terms, unlike ZLVsetobjective. Priority, weight and the two
// tolerances belong to this one objective.
ZLV_EXPORT int ZLVsetobjectiven(ZLVmodel *model, int index, int priority, double weight,
                                double abstol, double reltol, const char *name,
                                double constant, int lnz, const int *lind, const double *lval);
// Works in place and shortens the list through lenP. Indices {3, 1, 3, 2} with values {2, 5, -2,
// 4} become {1, 2} with {5, 4}: the two entries for 3 cancel, and the result is 2 removed. The
// return value is therefore a count and not an error code.
ZLV_EXPORT int ZLVclean2(int *lenP, int *ind, double *val);
// Returns an error code where ZLVclean2 returns a count; the number removed is the difference of
// *lenP before and after.
ZLV_EXPORT int ZLVclean2checknan(int *lenP, int *ind, double *val);
// Ordering the pair makes mirrored entries duplicates: (2, 0) with 1.5 and (0, 2) with 0.5 merge
// into one triple with 2.0. There is no return value, so the new length is found in *lenP.
ZLV_EXPORT void ZLVclean3(int *lenP, int *ind0, int *ind1, double *val);
ZLV_EXPORT int ZLVclean3checknan(int *lenP, int *ind0, int *ind1, double *val);
ZLV_EXPORT int ZLVprintquality(ZLVmodel *model);

/* ---- Files ---- */
/* The file type follows from the name's suffix, optionally followed by a lower-case
   compression suffix (.gz, .bz2, .zip, .7z, .rar, .xz). ZLVfiletype gives the type code or -1;
   the ZLVis* tests give 1 or 0. ZLVreadmodel reads a model file into a new model (stored
   through modelP, NULL on failure); ZLVread reads a non-model file into a model; ZLVwrite
   writes any writable file type from a model. */
ZLV_EXPORT int ZLVfiletype(const char *filename);
ZLV_EXPORT int ZLVismodelfile(const char *filename);
ZLV_EXPORT int ZLVisattrfile(const char *filename);
ZLV_EXPORT int ZLVisrecordfile(const char *filename);
// Start with a NULL pointer, as the programs here do; it then stays valid to test after a failure.
ZLV_EXPORT int ZLVreadmodel(ZLVenv *env, const char *filename, ZLVmodel **modelP);
ZLV_EXPORT int ZLVread(ZLVmodel *model, const char *filename);
// The suffix decides what is written. bench/record_run.cpp writes the basis to a .bas file and
// reads it into a copy with ZLVread; it takes a non-zero return to mean that the solve left no
// basis.
ZLV_EXPORT int ZLVwrite(ZLVmodel *model, const char *filename);
/* The JSON solution of the last optimization, and the whole text of a file (ASCII text only),
   each as one text allocated for the caller, who releases it with ZLVfree; *buffP must be NULL
   on entry. */
ZLV_EXPORT int ZLVgetjsonsolution(ZLVmodel *model, char **buffP);
ZLV_EXPORT int ZLVloadjson(ZLVenv *env, const char *filename, char **buffP);
/* Re-executes a recording written with Record=1 ("recordingNNN.zlvr"), printing one "*Replay*"
   line per action; files are written in the working directory. 0 when the replay completed. */
ZLV_EXPORT int ZLVreplay(const char *filename);

/* ---- Nonlinear constraints and objective ---- */
/* Expressions in array form: node count n, then opcode, data and parent of each node in
   pre-order (root first with parent -1). */
ZLV_EXPORT int ZLVaddnlconstr(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                              const int *parent, char sense, double rhs, const char *name);
ZLV_EXPORT int ZLVgetnlconstr(ZLVmodel *model, int nlconstr, int *nnodesP, int *opcode,
                              double *data, int *parent);
ZLV_EXPORT int ZLVdelnlconstrs(ZLVmodel *model, int numdel, const int *ind);
// An objective has no sense, right-hand side or name of its own here, which is the difference from
// ZLVaddnlconstr; the node arrays have the same form.
ZLV_EXPORT int ZLVsetnlobj(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                           const int *parent);
ZLV_EXPORT int ZLVgetnlobj(ZLVmodel *model, int *nnodesP, int *opcode, double *data,
                           int *parent);
ZLV_EXPORT int ZLVdelnlobj(ZLVmodel *model);

/* ---- Piecewise-linear objectives ---- */
ZLV_EXPORT int ZLVsetpwlobj(ZLVmodel *model, int var, int npoints, const double *x,
                            const double *y);

/* ---- Copies, derived models, feasibility relaxation, IIS ---- */
/* Each derived model is a new model that belongs to the caller (*resultP NULL on failure). */
ZLV_EXPORT int ZLVcopymodeltoenv(ZLVmodel *model, ZLVenv *targetenv, ZLVmodel **copyP);
ZLV_EXPORT int ZLVrelaxmodel(ZLVmodel *model, ZLVmodel **resultP);
ZLV_EXPORT int ZLVfixmodel(ZLVmodel *model, ZLVmodel **resultP);
ZLV_EXPORT int ZLVpresolvemodel(ZLVmodel *model, ZLVmodel **resultP);
ZLV_EXPORT int ZLVdualmodel(ZLVmodel *model, ZLVmodel **resultP);
ZLV_EXPORT int ZLVfeasibility(ZLVmodel *model, ZLVmodel **resultP);
ZLV_EXPORT int ZLVlinearizemodel(ZLVmodel *model, ZLVmodel **resultP);
// Has no argument for the scenario. It follows the ScenarioNumber parameter of the model's
// environment, which bench/scenario_run.cpp sets before each call.
ZLV_EXPORT int ZLVsinglescenariomodel(ZLVmodel *model, ZLVmodel **resultP);
ZLV_EXPORT int ZLViismodel(ZLVmodel *model, ZLVmodel **resultP);
/* ZLVresultmodel builds the derived model named by the option word: "copy", "copy<N>" (N
   copies side by side), "presolve", "relax", "feasibility", "linearize", "fixed", "dual",
   "scenario" (the combined scenario model), "scenario<N>" (scenario N); another word gives
   0 and no model. ZLVcopymodel and ZLVfixedmodel return the model, NULL on failure. */
ZLV_EXPORT int ZLVresultmodel(ZLVmodel *model, const char *type, ZLVmodel **resultP);
// Returns the new model itself, so there is no error code to inspect: test for NULL. The caller
// frees the copy separately from the source model.
ZLV_EXPORT ZLVmodel *ZLVcopymodel(ZLVmodel *model);
ZLV_EXPORT ZLVmodel *ZLVfixedmodel(ZLVmodel *model);
// Has no result argument, unlike ZLVfixmodel: it changes the given model. Make a copy first if the
// original is still needed.
ZLV_EXPORT int ZLVconverttofixed(ZLVmodel *model);
// Changes the given model as well. lbpen and ubpen are indexed by variable and rhspen by
// constraint, so their lengths differ in general.
ZLV_EXPORT int ZLVfeasrelax(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                            const double *ubpen, const double *rhspen, double *feasobjP);
ZLV_EXPORT int ZLVcomputeIIS(ZLVmodel *model);
// downobjbd[k] and upobjbd[k] belong to candidate cand[k] and not to variable k, so both arrays
// need num entries.
ZLV_EXPORT int ZLVstrongbranch(ZLVmodel *model, int num, const int *cand, double *downobjbd,
                               double *upobjbd, int *statusP);

/* ---- Parameter tuning ---- */
ZLV_EXPORT int ZLVtunemodels(ZLVenv *env, int nummodels, ZLVmodel **models);
ZLV_EXPORT int ZLVtunemodel(ZLVmodel *model);
ZLV_EXPORT int ZLVgettuneresult(ZLVmodel *model, int i);
ZLV_EXPORT int ZLVwritetunelog(ZLVmodel *model, int i, const char *filename);
ZLV_EXPORT int ZLVgettunelog(ZLVmodel *model, int i, char **logP);
// Writes the one parameter set numbered i; ZLVwritetuneparamsets has no index and covers the sets
// together. Note that i comes after the file name here but before it in ZLVwritetunelog.
ZLV_EXPORT int ZLVwritetuneparamset(ZLVmodel *model, const char *filename, int i);
ZLV_EXPORT int ZLVwritetuneparamsets(ZLVmodel *model, const char *filename);
/* Prints the tunable parameters with their tuning ranges on standard output. */
ZLV_EXPORT int ZLVtuneparamsPrint(void);

/* ---- Remote attribute prefetch and batches ---- */
typedef struct ZLVbatch ZLVbatch;
// Batch states form a numbering of their own: 2 means submitted here but ZLV_OPTIMAL as a model
// status, so the two must not be compared.
#define ZLV_BATCH_CREATED 1
#define ZLV_BATCH_SUBMITTED 2
#define ZLV_BATCH_ABORTED 3
#define ZLV_BATCH_FAILED 4
#define ZLV_BATCH_COMPLETED 5
ZLV_EXPORT int ZLVprefetchattr(ZLVmodel *model, const char *attrname);
// batchid is the text that ZLVoptimizebatch wrote, so a program that keeps it can fetch the batch
// later without the original model.
ZLV_EXPORT int ZLVgetbatch(ZLVenv *env, const char *batchid, ZLVbatch **batchP);
ZLV_EXPORT ZLVenv *ZLVgetbatchenv(ZLVbatch *batch);
ZLV_EXPORT int ZLVfreebatch(ZLVbatch *batch);
ZLV_EXPORT int ZLVabortbatch(ZLVbatch *batch);
ZLV_EXPORT int ZLVretrybatch(ZLVbatch *batch);
ZLV_EXPORT int ZLVdiscardbatch(ZLVbatch *batch);
ZLV_EXPORT int ZLVupdatebatch(ZLVbatch *batch);
ZLV_EXPORT int ZLVgetbatchattrflags(ZLVbatch *batch, const char *attrname, int *flagsP);
ZLV_EXPORT int ZLVgetbatchattrinfo(ZLVbatch *batch, const char *attrname, int *datatypeP,
                                   int *flagP);
ZLV_EXPORT int ZLVgetbatchintattr(ZLVbatch *batch, const char *attrname, int *valueP);
ZLV_EXPORT int ZLVgetbatchstrattr(ZLVbatch *batch, const char *attrname, const char **valueP);
// Takes the environment, as does ZLVgetbatchattrname, so the attribute names can be listed before
// any batch has been fetched.
ZLV_EXPORT int ZLVgetnumbatchattributes(ZLVenv *env);
ZLV_EXPORT int ZLVgetbatchattrname(ZLVenv *env, int index, const char **nameP);
ZLV_EXPORT int ZLVgetbatchjsonsolution(ZLVbatch *batch, char **jsonP);
ZLV_EXPORT int ZLVwritebatchjsonsolution(ZLVbatch *batch, const char *filename);

#ifdef __cplusplus
}
#endif

#endif /* ZELVON_C_H */
