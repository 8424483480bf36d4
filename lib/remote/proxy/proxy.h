// The model side of a connected environment: the routine numbers of every remote call, the
// common steps of the proxies (the connection of an environment, the in-progress refusal, the
// connection lock, replies checked before they are copied), the last string reply the connection
// keeps, the upload of a loaded model, and the update that ships a model's pending changes and
// warm start and refreshes the counts the stub keeps.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "remote/client/client.h"
#include "zelvon_c.h"

namespace zelvon {

struct mdlpending;

// Routine numbers (those of the connection itself, 15 to 17 and 65 to 67, are in client.h).
// One numbering serves remote calls and recordings.
enum : int32_t {
  RMT_R_FREEENV = 2,
  RMT_R_LOADMODEL = 3,
  RMT_R_RESET = 4,
  RMT_R_FREEMODEL = 5,
  RMT_R_COPYOUT = 6,
  RMT_R_UPDATEBEGIN = 7,
  RMT_R_UPDATEEND = 8,
  RMT_R_OPTIMIZE = 9,
  RMT_R_WRITEFILE = 10,
  RMT_R_COMPUTEIIS = 11,
  RMT_R_FEASRELAX = 12,
  RMT_R_GETATTR = 13,
  RMT_R_GETATTRARRAY = 14,
  RMT_R_GETCOEFF = 18,
  RMT_R_GETCONSTRS = 19,
  RMT_R_GETVARS = 20,
  RMT_R_GETSOS = 21,
  RMT_R_GETQ = 22,
  RMT_R_GETQCONSTR = 23,
  RMT_R_VARBYNAME = 24,
  RMT_R_CONSTRBYNAME = 25,
  RMT_R_CONVERTTOFIXED = 26,
  RMT_R_TERMINATE = 30,
  RMT_R_SETPARAMLIVE = 31,
  RMT_R_ISATTRAVAILABLE = 32,
  RMT_R_CONCURRENTENV = 34,
  RMT_R_DISCARDCONCURRENT = 35,
  RMT_R_TUNERESULT = 36,
  RMT_R_TUNELOG = 37,
  RMT_R_BASISREAD = 38,
  RMT_R_TUNEMODELS = 39,
  RMT_R_TUNEMETRICS = 42,
  RMT_R_NODEEXPORT = 43,
  RMT_R_NODEIMPORT = 44,
  RMT_R_NODEDISCARD = 45,
  RMT_R_DOWNLOAD = 46,
  RMT_R_CUTEXPORT = 47,
  RMT_R_JOBSTATS = 48,
  RMT_R_JOBSETSTATS = 49,
  RMT_R_BRPCEXPORT = 50,
  RMT_R_BRPCIMPORT = 51,
  RMT_R_CUTIMPORT = 52,
  RMT_R_SOLSUBMIT = 53,
  RMT_R_NODEOPENCOUNT = 54,
  RMT_R_SOLTAKE = 55,
  RMT_R_GETPWLOBJ = 56,
  RMT_R_TRANSCHAIN = 57,
  RMT_R_CORECOUNTS = 58,
  RMT_R_GENCONSTR = 59,
  RMT_R_MULTIOBJENV = 60,
  RMT_R_DISCARDMULTIOBJ = 61,
  RMT_R_STOPONEMULTIOBJ = 62,
  RMT_R_CBLAZY = 64,
  RMT_R_JSONSOLUTION = 69,
  RMT_R_QCONSTRBYNAME = 70,
  RMT_R_TUNEENV = 71,
  RMT_R_DISCARDTUNE = 72,
  RMT_R_PREFETCH = 73,
  RMT_R_REPLAYCORES = 74,
  RMT_R_SERVERASK = 75,
  RMT_R_SERVERANSWER = 76,
  RMT_R_CBPROCEED = 77,
  RMT_R_TUNERANGE = 79,
  RMT_R_CBSOLUTION = 80,
  RMT_R_PRESOLVED = 81,
  RMT_R_TUNEIGNOREENV = 82,
  RMT_R_FILEINTATTR = 83,
  RMT_R_FILEDBLATTR = 84,
  RMT_R_FILETAGATTR = 85,
  RMT_R_GETNLOBJ = 86,
  RMT_R_GETNLCONSTR = 87,
  RMT_R_NLCONSTRBYNAME = 88,

  // The pending changes of a model update.
  RMT_U_OBJSENSE = 100,
  RMT_U_ADDVARS = 101,
  RMT_U_ADDCONSTRS = 102,
  RMT_U_ADDQCONSTRS = 103,
  RMT_U_CHGCOEFS = 104,
  RMT_U_ADDSOS = 105,
  RMT_U_BOUNDS = 106,
  RMT_U_RHS = 107,
  RMT_U_OBJ = 108,
  RMT_U_SCENARIOS = 109,
  RMT_U_BRANCHPRIORITY = 110,
  RMT_U_OBJCON = 111,
  RMT_U_VTYPE = 112,
  RMT_U_SENSE = 113,
  RMT_U_QCRHS = 114,
  RMT_U_QCSENSE = 115,
  RMT_U_QCNAME = 116,
  RMT_U_MODELNAME = 117,
  RMT_U_VARNAME = 118,
  RMT_U_CONSTRNAME = 119,
  RMT_U_DELCONSTRS = 120,
  RMT_U_DELVARS = 121,
  RMT_U_DELSOS = 122,
  RMT_U_DELQCONSTRS = 123,
  RMT_U_DELQ = 124,
  RMT_U_QTERMS = 125,
  RMT_U_PWLOBJ = 126,
  RMT_U_HINTPRI = 127,
  RMT_U_HINTVAL = 128,
  RMT_U_BASIS = 129,
  RMT_U_PDSTART = 130,
  RMT_U_MULTIOBJ = 131,
  RMT_U_LAZY = 135,
  RMT_U_STARTS = 136,
  RMT_U_PARTITION = 137,
  RMT_U_ADDBILIN = 138,
  RMT_U_VARTAG = 139,
  RMT_U_CONSTRTAG = 140,
  RMT_U_QCTAG = 141,
  RMT_U_POOLIGNORE = 144,
  RMT_U_IISLBFORCE = 145,
  RMT_U_IISUBFORCE = 146,
  RMT_U_IISCONSTRFORCE = 147,
  RMT_U_IISSOSFORCE = 148,
  RMT_U_IISQCFORCE = 149,
};

// Values of the routine-8 reply: the result code and 22 counts.
inline constexpr int32_t RMT_COUNTREPLY = 23;
// Model counts a copy-out, feasibility relaxation or presolve reply carries.
inline constexpr int32_t RMT_NUMCOUNTS11 = 11;

// The connection of an environment (that of its master), NULL when it is not connected.
rmtconn *rmtconnof(ZLVenv *env);
// The remote environment id of an environment: the master's from the connection, a model's
// or sub-environment's own from the reply that made it on the server; 0 when it has none (not
// connected, or a copy the server does not know, whose settings stay local).
int32_t rmtenvid(ZLVenv *env);

// The common start of a model proxy: finds the connection, refuses with 10017 (nothing sent)
// while a long remote call is in progress on the environment, then takes the connection lock.
// On 0 the connection is locked and *connP set; the proxy ends with rmtproxyend.
int rmtproxybegin(ZLVenv *env, rmtconn **connP);
// Releases the lock (which frees the reply payloads) and fetches the server's error text of a
// failure (rmtcheckerror); returns code.
int rmtproxyend(ZLVenv *env, rmtconn *conn, int code);
// The same without the error fetch, for proxies that return their code unchanged.
int rmtproxyendquiet(rmtconn *conn, int code);

// Reply slots checked before use: a slot of another type, or with another element count, gives
// 10022 with "Unrecognized response, args mismatch" in the connection's error text and nothing
// written. Scalars of type int (rmtreplyint), double (rmtreplydbl), and any 8-byte integer kind
// (int64, size, or an 8-byte array of one element) as int64 (rmtreplyint64).
int rmtreplyint(rmtconn *conn, int slot, int32_t *out);
int rmtreplydbl(rmtconn *conn, int slot, double *out);
int rmtreplyint64(rmtconn *conn, int slot, int64_t *out);
// An array slot of one of the given type codes (type2 may be -1) holding exactly count
// elements; the payload is copied into dest when dest is given (a count of 0 copies nothing and
// accepts an empty slot of any array type).
int rmtreplyarray(rmtconn *conn, int slot, int32_t type, int32_t type2, int64_t count,
                  void *dest);
// The element count of an array slot of the given type (or type2), -1 for a slot of another type.
int64_t rmtreplycount(const rmtconn *conn, int slot, int32_t type, int32_t type2);

// The last string reply: detaches the payload of a string or bytes slot and keeps it with the
// connection, freeing the one kept before. Returns the kept text, or NULL (10022 set in the
// connection's error text) when the slot does not hold a NUL-terminated text.
const char *rmtkeepstrreply(rmtconn *conn, int slot);
// Frees the kept string reply (the free of a remote model or environment calls it).
void rmtfreestrreply(rmtconn *conn);

// Stores the 11 model counts of a copy-out, feasibility-relaxation or presolve reply (slots
// first .. first + 10: constraints, variables, SOS, quadratic constraints, bilinear constraints,
// general constraints, the nonlinear count, objectives, scenarios, nonlinear objective terms,
// nonlinear constraints) into the model's data; 10022 (nothing stored) when a slot is not an int.
int rmtstorecounts11(ZLVmodel *model, rmtconn *conn, int first);

// The upload of a newly loaded model (routine 3, then 7 and 8) to the server of its
// environment; any array may be NULL. The stub keeps the counts the server reports.
int rmtloadmodel(ZLVmodel *model, ZLVenv *env, const char *name, int numvars, int numconstrs,
                 int objsense, double objcon, const double *obj, const char *sense,
                 const double *rhs, const int64_t *vbeg, const int32_t *vlen, const int32_t *vind,
                 const double *vval, const double *lb, const double *ub, const char *vtype,
                 int numqnz, const int32_t *qrow, const int32_t *qcol, const double *qval,
                 const char *const *varnames, const char *const *constrnames);
// The model update of a remote model: routine 7, the pending changes, the warm start, then
// routine 8 with the counts; the pending record and the warm start are dropped on success.
int rmtsendupdate(ZLVmodel *model);
// Routine 8 on a locked connection: ends an update on the server and stores the 22 counts of
// its reply into the stub.
int rmtmodelcounts(rmtconn *conn, ZLVmodel *model);

// ZLVconverttofixed of a remote model (routine 26), then the counts of the changed model.
int rmtconverttofixed(ZLVmodel *model);

// The content of an update (the pending changes and the warm start, routines 100 to 158, 129
// and 130), written through rmtputarg: to the connection when conn is given, else to buf, else
// to the environment's recording. The caller sends routine 7 before and 8 after.
int rmtputchanges(ZLVenv *env, rmtconn *conn, rmtcmdbuf *buf, ZLVmodel *model);

// The flagged senders: (count, indices[, values]) of the elements whose flag has the routine's
// bit; nothing is sent when none has it, or for a routine outside the sender's list.
int rmtsendflagged(ZLVenv *env, rmtconn *conn, const int32_t *flags, int32_t n, int32_t routine);
int rmtsendflaggeddbl(ZLVenv *env, rmtconn *conn, const int32_t *flags, int32_t n,
                      int32_t routine, const double *values);
int rmtsendflaggedchr(ZLVenv *env, rmtconn *conn, const int32_t *flags, int32_t n,
                      int32_t routine, const char *values);
int rmtsendflaggedvals(ZLVenv *env, rmtconn *conn, const int32_t *flags, int32_t n,
                       int32_t routine, const int32_t *values);

}  // namespace zelvon
