// The query proxies of a remote model: attribute reads (routines 13, 14, 32; the reads of the
// attribute getters go through the attribute cache, which uses these exchanges), the model-data
// queries (18 to 23, 56) and the look-ups by name (24, 25, 70). Each finds the connection,
// refuses while a long remote call runs, holds the lock from the arguments to the copy-out, and
// checks every count and type of the reply against what the caller asked for before anything
// is written into the caller's outputs. The counts the stub keeps are answered without a message.
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "env/attrs/attrtable.h"
#include "remote/proxy/proxy.h"
#include "remote/serve/serve.h"
#include "remote/remote.h"
#include "remote/rmtmodel.h"

namespace zelvon {

namespace {

// Answers questions about a model that lives on a server. Scalar reads try the counts kept in the
// stub, then the attribute cache, and go straight to the server for strings and for a finished
// asynchronous status; the other queries are direct exchanges. A direct exchange locks the
// connection, sends the model's remote number with the arguments, and reads the server's result
// from slot 0 before the values in later slots. Array queries check all their slots in a first
// pass and copy in a second, so a malformed reply leaves the caller's arrays untouched. Outputs
// must be filled before rmtproxyend, which frees the payloads.
int32_t idof(const ZLVmodel *model) { return model->remotenum; }

// Called with the connection locked, since the error text it overwrites belongs to the shared
// connection.
int mismatch(rmtconn *conn) {
  std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
  return ZLV_ERROR_NETWORK;
}

// The counts a stub keeps from the last reply that carried them.
bool localcount(const ZLVmodel *model, const char *name, int32_t *out) {
  const mdldata *d = model->data;
  // Without model data there is nothing to answer from, and the caller goes on to the attribute
  // cache.
  if (d == nullptr || name == nullptr) return false;
  struct row {
    const char *name;
    int32_t value;
  };
  // Built anew on each call, so the values are those the stub holds now. NumStart comes from the
  // model itself, the others from its data.
  const row rows[] = {
      {"NumConstrs", d->numconstrs},     {"NumVars", d->numvars},
      {"NumSOS", d->numsos},             {"NumQConstrs", d->numqconstrs},
      {"NumGenConstrs", d->numgenconstrs}, {"NumObj", d->numobj},
      {"NumScenarios", d->numscenarios}, {"NumStart", model->numstart},
      {"NumIntVars", d->numintvars},     {"NumBinVars", d->numbinvars},
      {"NumQNZs", d->numqnzs},           {"NumNLConstrs", d->numnlconstrs},
      {"ModelSense", d->objsense},
  };
  for (const row &r : rows) {
    // Case is ignored, so "numvars" finds NumVars as well.
    if (strcasecmp(r.name, name) == 0) {
      *out = r.value;
      return true;
    }
  }
  return false;
}

// Splits a names block of exactly n NUL-terminated texts into out; false when the block holds
// another number of texts or does not end with a NUL.
bool splitnames(const char *block, int64_t bytes, int n, char **out) {
  if (n == 0) return bytes == 0;
  // The closing NUL is what keeps the strlen walk below inside the block.
  if (block == nullptr || bytes <= 0 || block[bytes - 1] != '\0') return false;
  int64_t texts = 0;
  // Empty texts count too: the 6 bytes a, NUL, NUL, b, c, NUL hold three texts, and the walk below
  // gives pointers at offsets 0, 2 and 3.
  for (int64_t k = 0; k < bytes; ++k) texts += block[k] == '\0';
  if (texts != n) return false;
  const char *at = block;
  for (int k = 0; k < n; ++k) {
    // The pointers refer into the block and nothing is copied, so they last only as long as the
    // block does.
    out[k] = const_cast<char *>(at);
    at += std::strlen(at) + 1;
  }
  return true;
}

// The element type code of an attribute's values: bytes, int array or double array.
int32_t arraytype(int type) { return type == ATTR_CHAR ? RMT_BYTES : type == ATTR_INT ? RMT_INTARRAY : RMT_DBLARRAY; }

}  // namespace

// Reads one model-level value into out, whose real type follows from type: an int, a char, a
// double, or a pointer to text that the connection owns.
int rmtgetscalarattr(ZLVmodel *model, const char *name, int type, void *out) {
  if (name == nullptr || out == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  int32_t count = 0;
  // Only an int request is answered from the stub; the same name asked with another type takes the
  // routes below.
  if (type == ATTR_INT && localcount(model, name, &count)) {
    std::memcpy(out, &count, sizeof count);
    return 0;
  }
  // A model-level string, and Status once an asynchronous optimization has ended, are asked
  // from the server at every read; every other value comes through the attribute cache.
  const bool status = strcasecmp(name, "Status") == 0 &&
                      std::atomic_ref<int32_t>(model->bgstate).load() != 0;
  // Length -1 sets this read apart from an array read, as rmtgetattr refuses negative lengths
  // before it reaches the same cache function.
  if (type != ATTR_STR && !status) return rmtprefetchread(model, name, type, 0, -1, nullptr, out);
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = idof(model);
  const int32_t t = type;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &t);
  rmtaddstr(&a, name);
  // The 2 matches the slots read below: the result and the value.
  rc = rmtcall(conn, RMT_R_GETATTR, nullptr, 2, &a);
  int32_t result = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  // rc tells whether the exchange worked, result whether the server accepted the request. The
  // value slot is read only when both are 0.
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) {
    if (type == ATTR_CHAR) {
      const rmtslot &s = conn->results.slot[1];
      if (s.type != RMT_CHAR || s.count != 1 || s.data == nullptr) {
        rc = mismatch(conn);
      } else {
        std::memcpy(out, s.data, 1);
      }
    } else if (type == ATTR_INT) {
      int32_t v = 0;
      rc = rmtreplyint(conn, 1, &v);
      if (rc == 0) std::memcpy(out, &v, 4);
    } else if (type == ATTR_STR) {
      // The text stays with the connection, so the pointer handed out is good until the next
      // string reply is kept or the kept one is freed.
      const char *text = rmtkeepstrreply(conn, 1);
      if (text == nullptr) {
        rc = ZLV_ERROR_NETWORK;
      } else {
        *static_cast<const char **>(out) = text;
      }
    } else {
      double v = 0;
      rc = rmtreplydbl(conn, 1, &v);
      if (rc == 0) std::memcpy(out, &v, 8);
    }
  }
  return rmtproxyend(env, conn, rc);
}

// Array read through the attribute cache. The arguments are checked here, before the cache sees
// them.
int rmtgetattr(ZLVmodel *model, const char *name, int type, int start, int length, const int *list,
               void *values) {
  if (name == nullptr || values == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if (length < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  return rmtprefetchread(model, name, type, start, length, list, values);
}

// Performs the array exchange itself, without the cache. values needs room for length elements;
// for strings these are pointers into the reply kept by the connection, which the next kept string
// reply invalidates.
int rmtgetattrarray(ZLVmodel *model, const char *name, int type, int start, int length,
                    const int *list, void *values) {
  if (name == nullptr || values == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if (length < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = idof(model);
  const int32_t t = type;
  const int32_t first = start;
  const int32_t len = length;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &t);
  rmtaddstr(&a, name);
  rmtaddint(&a, &first);
  rmtaddint(&a, &len);
  // Without a list an empty array is sent in its place, so the message has the same six arguments
  // in both cases.
  rmtadd(&a, RMT_INTARRAY, list != nullptr ? len : 0, list);
  rc = rmtcall(conn, RMT_R_GETATTRARRAY, nullptr, 2, &a);
  int32_t result = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) {
    if (type == ATTR_STR) {
      // The block must hold exactly one text per element asked for; the texts stay in the kept
      // reply and the caller's pointers point into it.
      const rmtslot &s = conn->results.slot[1];
      const char *block = static_cast<const char *>(s.data);
      int64_t texts = 0;
      // Counts the texts while the block still belongs to the slot, so a wrong number is refused
      // without giving up the previously kept reply.
      for (int64_t k = 0; block != nullptr && k < s.count; ++k) texts += block[k] == '\0';
      // Saved now because rmtkeepstrreply sets the slot's count to 0, and splitnames still needs
      // the length afterwards.
      const int64_t bytes = s.count;
      if ((s.type != RMT_BYTES && s.type != RMT_STRING) || block == nullptr || bytes <= 0 ||
          texts != len || block[bytes - 1] != '\0') {
        rc = mismatch(conn);
      } else {
        const char *kept = rmtkeepstrreply(conn, 1);
        if (kept == nullptr || !splitnames(kept, bytes, len, static_cast<char **>(values))) {
          rc = mismatch(conn);
        }
      }
    } else {
      // One call is enough for a single array, since rmtreplyarray checks type and count before it
      // copies.
      rc = rmtreplyarray(conn, 1, arraytype(type), -1, len, values);
    }
  }
  return rmtproxyend(env, conn, rc);
}

// Gives a plain yes or no: a missing connection, a long call in progress, a failed exchange and a
// malformed reply all come out as 0.
int rmtisattravailable(ZLVmodel *model, const char *name) {
  if (name == nullptr) return 0;
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  if (rmtproxybegin(env, &conn) != 0) return 0;
  const int32_t id = idof(model);
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddstr(&a, name);
  int32_t avail = 0;
  if (rmtcall(conn, RMT_R_ISATTRAVAILABLE, nullptr, 1, &a) != 0 ||
      rmtreplyint(conn, 0, &avail) != 0) {
    avail = 0;
  }
  // Ends without fetching the server's error text, because a failure is not reported to the
  // caller.
  rmtproxyendquiet(conn, 0);
  return avail != 0 ? 1 : 0;
}

// valP may be NULL; the exchange and the checks still run, so the return code tells whether the
// server accepted the two indices.
int rmtgetcoeff(ZLVmodel *model, int constr, int var, double *valP) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = idof(model);
  const int32_t c = constr;
  const int32_t v = var;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &c);
  rmtaddint(&a, &v);
  rc = rmtcall(conn, RMT_R_GETCOEFF, nullptr, 2, &a);
  int32_t result = 0;
  double value = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) rc = rmtreplydbl(conn, 1, &value);
  if (rc == 0 && valP != nullptr) *valP = value;
  return rmtproxyend(env, conn, rc);
}

namespace {

// Routines 19 and 20: (M, start, length, flag) answered by (result, int64 nonzeros, starts,
// indices, values). The starts must have one entry per element asked for, start at 0 or more,
// never fall and stay within the nonzeros; indices and values one entry per nonzero.
int getmatrix(ZLVmodel *model, int32_t routine, int64_t *numnzP, int64_t *beg, int *ind,
              double *val, int start, int length) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = idof(model);
  const int32_t first = start;
  const int32_t len = length;
  // The arrays are requested only when all three are given. With one of them missing the call
  // still delivers the nonzero count, which lets a caller size its arrays first.
  const int32_t want = beg != nullptr && ind != nullptr && val != nullptr ? 1 : 0;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &first);
  rmtaddint(&a, &len);
  rmtaddint(&a, &want);
  rc = rmtcall(conn, routine, nullptr, 5, &a);
  int32_t result = 0;
  int64_t nnz = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  // The nonzero count is 64-bit, unlike the int counts of the SOS and quadratic queries.
  if (rc == 0) rc = rmtreplyint64(conn, 1, &nnz);
  if (rc == 0 && nnz < 0) rc = mismatch(conn);
  if (rc == 0 && want != 0) {
    // A negative length is sent to the server as it is, but here it counts as zero expected
    // starts.
    const int64_t n = len > 0 ? len : 0;
    // With no destination these calls only check, so a fault in the last array is found before the
    // first one is copied.
    rc = rmtreplyarray(conn, 2, RMT_INT64ARRAY, RMT_RAW8ARRAY, n, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 3, RMT_INTARRAY, -1, nnz, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 4, RMT_DBLARRAY, -1, nnz, nullptr);
    // An empty starts slot may have no payload, so it is not looked into.
    if (rc == 0 && n > 0) {
      const auto *b = static_cast<const int64_t *>(conn->results.slot[2].data);
      for (int64_t k = 0; rc == 0 && k < n; ++k) {
        // With nnz = 5 the starts 0, 2, 5 pass, the last element being empty, while 0, 3, 2 is
        // refused for falling and 0, 6 for passing the end. A caller can therefore use the starts
        // to index ind and val.
        if (b[k] < 0 || b[k] > nnz || (k > 0 && b[k] < b[k - 1])) rc = mismatch(conn);
      }
    }
    if (rc == 0) {
      // The same checks have just passed under the same lock, so the results of these copies are
      // not looked at.
      rmtreplyarray(conn, 2, RMT_INT64ARRAY, RMT_RAW8ARRAY, n, beg);
      rmtreplyarray(conn, 3, RMT_INTARRAY, -1, nnz, ind);
      rmtreplyarray(conn, 4, RMT_DBLARRAY, -1, nnz, val);
    }
  }
  // Written last and also without arrays; after an error the caller's count keeps its old value.
  if (rc == 0 && numnzP != nullptr) *numnzP = nnz;
  return rmtproxyend(env, conn, rc);
}

// Look-ups by name: (M, name) answered by (result, index).
int byname(ZLVmodel *model, int32_t routine, const char *name, int *indexP) {
  // Both pointers are required, and they are tested before the connection is locked.
  if (name == nullptr || indexP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = idof(model);
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddstr(&a, name);
  rc = rmtcall(conn, routine, nullptr, 2, &a);
  int32_t result = 0;
  int32_t index = -1;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) rc = rmtreplyint(conn, 1, &index);
  // Stored only after success, so a failed look-up leaves the caller's variable as it was.
  if (rc == 0) *indexP = index;
  return rmtproxyend(env, conn, rc);
}

}  // namespace

// Reads a range of variables; vbeg needs length entries, vind and vval one per nonzero. The checks
// are those of getmatrix.
int rmtgetvars(ZLVmodel *model, int64_t *numnzP, int64_t *vbeg, int *vind, double *vval, int start,
               int length) {
  return getmatrix(model, RMT_R_GETVARS, numnzP, vbeg, vind, vval, start, length);
}

// The same exchange for a range of constraints, differing from rmtgetvars only in the routine
// number.
int rmtgetconstrs(ZLVmodel *model, int64_t *numnzP, int64_t *cbeg, int *cind, double *cval,
                  int start, int length) {
  return getmatrix(model, RMT_R_GETCONSTRS, numnzP, cbeg, cind, cval, start, length);
}

// Reads a range of SOS. sostype and beg have one entry per set, ind and weight one per member, so
// the reply is checked against two different counts.
int rmtgetsos(ZLVmodel *model, int *nummembersP, int *sostype, int *beg, int *ind, double *weight,
              int start, int length) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = idof(model);
  const int32_t first = start;
  const int32_t len = length;
  // All four arrays or none: a call that leaves one out gets the member count alone.
  const int32_t want =
      sostype != nullptr && beg != nullptr && ind != nullptr && weight != nullptr ? 1 : 0;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &first);
  rmtaddint(&a, &len);
  rmtaddint(&a, &want);
  rc = rmtcall(conn, RMT_R_GETSOS, nullptr, 6, &a);
  int32_t result = 0;
  int32_t members = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) rc = rmtreplyint(conn, 1, &members);
  if (rc == 0 && members < 0) rc = mismatch(conn);
  if (rc == 0 && want != 0) {
    const int64_t n = len > 0 ? len : 0;
    // For length 2 and 5 members, slots 2 and 3 must hold 2 entries and slots 4 and 5 must hold 5.
    rc = rmtreplyarray(conn, 2, RMT_INTARRAY, -1, n, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 3, RMT_INTARRAY, -1, n, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 4, RMT_INTARRAY, -1, members, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 5, RMT_DBLARRAY, -1, members, nullptr);
    if (rc == 0) {
      rmtreplyarray(conn, 2, RMT_INTARRAY, -1, n, sostype);
      rmtreplyarray(conn, 3, RMT_INTARRAY, -1, n, beg);
      rmtreplyarray(conn, 4, RMT_INTARRAY, -1, members, ind);
      rmtreplyarray(conn, 5, RMT_DBLARRAY, -1, members, weight);
    }
  }
  // Set whether or not the arrays were asked for, so a first call can learn how much room ind and
  // weight need.
  if (rc == 0 && nummembersP != nullptr) *nummembersP = members;
  return rmtproxyend(env, conn, rc);
}

// Reads the quadratic objective terms as parallel arrays, where entry k of qrow, qcol and qval
// together form one term.
int rmtgetq(ZLVmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = idof(model);
  const int32_t want = qrow != nullptr && qcol != nullptr && qval != nullptr ? 1 : 0;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &want);
  rc = rmtcall(conn, RMT_R_GETQ, nullptr, 5, &a);
  int32_t result = 0;
  int32_t n = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) rc = rmtreplyint(conn, 1, &n);
  if (rc == 0 && n < 0) rc = mismatch(conn);
  if (rc == 0 && want != 0) {
    // The three arrays must agree with the count in slot 1; a reply with n = 4 and only 3 values
    // is refused before qrow is touched.
    rc = rmtreplyarray(conn, 2, RMT_INTARRAY, -1, n, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 3, RMT_INTARRAY, -1, n, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 4, RMT_DBLARRAY, -1, n, nullptr);
    if (rc == 0) {
      rmtreplyarray(conn, 2, RMT_INTARRAY, -1, n, qrow);
      rmtreplyarray(conn, 3, RMT_INTARRAY, -1, n, qcol);
      rmtreplyarray(conn, 4, RMT_DBLARRAY, -1, n, qval);
    }
  }
  if (rc == 0 && numqnzP != nullptr) *numqnzP = n;
  return rmtproxyend(env, conn, rc);
}

// Reads one quadratic constraint, its linear and quadratic parts having separate counts. Unlike
// the other array queries it accepts any subset of the output arrays.
int rmtgetqconstr(ZLVmodel *model, int qconstr, int *numlnzP, int *lind, double *lval, int *numqnzP,
                  int *qrow, int *qcol, double *qval) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = idof(model);
  const int32_t index = qconstr;
  // One array is enough to request the full reply; those the caller left out are skipped when
  // copying.
  const int32_t want =
      lind != nullptr || lval != nullptr || qrow != nullptr || qcol != nullptr || qval != nullptr
          ? 1
          : 0;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &index);
  rmtaddint(&a, &want);
  rc = rmtcall(conn, RMT_R_GETQCONSTR, nullptr, 8, &a);
  int32_t result = 0;
  int32_t nl = 0;
  int32_t nq = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) rc = rmtreplyint(conn, 1, &nl);
  // The second count sits in slot 4, behind the two linear arrays of slots 2 and 3; the quadratic
  // arrays follow in slots 5 to 7.
  if (rc == 0) rc = rmtreplyint(conn, 4, &nq);
  if (rc == 0 && (nl < 0 || nq < 0)) rc = mismatch(conn);
  if (rc == 0 && want != 0) {
    // Every slot is checked before any output is written.
    const struct {
      int slot;
      int32_t type;
      int64_t count;
      void *dest;
    } outs[] = {{2, RMT_INTARRAY, nl, lind}, {3, RMT_DBLARRAY, nl, lval},
                {5, RMT_INTARRAY, nq, qrow}, {6, RMT_INTARRAY, nq, qcol},
                {7, RMT_DBLARRAY, nq, qval}};
    for (const auto &o : outs) {
      // Slots without a destination are checked as well, so a malformed reply fails whichever
      // arrays the caller wanted.
      if (rc == 0) rc = rmtreplyarray(conn, o.slot, o.type, -1, o.count, nullptr);
    }
    for (const auto &o : outs) {
      if (rc == 0 && o.dest != nullptr) rmtreplyarray(conn, o.slot, o.type, -1, o.count, o.dest);
    }
  }
  // The counts are stored after the arrays have passed, so an error leaves both of them unchanged.
  if (rc == 0) {
    if (numlnzP != nullptr) *numlnzP = nl;
    if (numqnzP != nullptr) *numqnzP = nq;
  }
  return rmtproxyend(env, conn, rc);
}

// Reads the points of a variable's piecewise-linear objective; x[k] and y[k] belong to the same
// point.
int rmtgetpwlobj(ZLVmodel *model, int var, int *npointsP, double *x, double *y) {
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = idof(model);
  const int32_t v = var;
  // Coordinates are useful only in pairs, so a call with just one of x and y gets the number of
  // points alone.
  const int32_t want = x != nullptr && y != nullptr ? 1 : 0;
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &v);
  rmtaddint(&a, &want);
  rc = rmtcall(conn, RMT_R_GETPWLOBJ, nullptr, 4, &a);
  int32_t result = 0;
  int32_t n = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  if (rc == 0 && result != 0) rc = result;
  if (rc == 0) rc = rmtreplyint(conn, 1, &n);
  if (rc == 0 && n < 0) rc = mismatch(conn);
  if (rc == 0 && want != 0) {
    // Both slots must hold exactly n doubles; for n = 0 two empty array slots pass and nothing is
    // copied.
    rc = rmtreplyarray(conn, 2, RMT_DBLARRAY, -1, n, nullptr);
    if (rc == 0) rc = rmtreplyarray(conn, 3, RMT_DBLARRAY, -1, n, nullptr);
    if (rc == 0) {
      rmtreplyarray(conn, 2, RMT_DBLARRAY, -1, n, x);
      rmtreplyarray(conn, 3, RMT_DBLARRAY, -1, n, y);
    }
  }
  if (rc == 0 && npointsP != nullptr) *npointsP = n;
  return rmtproxyend(env, conn, rc);
}

// The name is resolved on the server against its own copy of the model, so the stub needs no names
// for this look-up.
int rmtgetvarbyname(ZLVmodel *model, const char *name, int *indexP) {
  return byname(model, RMT_R_VARBYNAME, name, indexP);
}

int rmtgetconstrbyname(ZLVmodel *model, const char *name, int *indexP) {
  return byname(model, RMT_R_CONSTRBYNAME, name, indexP);
}

// Shares byname with the two look-ups above, so a NULL name or indexP gives the same error in all
// three.
int rmtgetqconstrbyname(ZLVmodel *model, const char *name, int *indexP) {
  return byname(model, RMT_R_QCONSTRBYNAME, name, indexP);
}

}  // namespace zelvon
