// The exchange of distributed MIP with remote workers: each operation of the node and cut
// exchange on a remote job model is one call to its server. The server's reply is checked whole
// before any output is written, so that a reply of the wrong shape leaves the caller's outputs as
// they were and gives 10022.
#include "remote/rmtexchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "features/copy/copy.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/nodepack.h"
#include "mip/node/nodexchange.h"
#include "mip/search/mipsearch.h"
#include "presolve/transform/pretrans.h"
#include "remote/proxy/proxy.h"
#include "remote/remote.h"
#include "remote/rmtmodel.h"
#include "remote/serve/serve.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Notes the message on the connection and returns the code, so a check can report a malformed
// reply in one statement. Callers must hold a connection from begin.
int mismatch(rmtconn *conn) {
  std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
  return ZLV_ERROR_NETWORK;
}

// The element count of an array slot of the given type (type2 may be -1); an empty array may
// travel under any array code. -1 (10022 noted) for a slot of another kind.
int64_t arraycount(rmtconn *conn, int slot, int32_t type, int32_t type2) {
  // The first count is negative when the slot's type does not fit. The second look accepts an
  // array of no elements whatever its type code, but not a scalar, and only for a slot that the
  // reply really has.
  int64_t n = rmtreplycount(conn, slot, type, type2);
  if (n < 0 && slot < conn->results.count && slot < RMT_MAXREPLY) {
    const rmtslot &s = conn->results.slot[slot];
    if (s.count == 0 && !rmtisscalar(s.type)) n = 0;
  }
  if (n < 0) mismatch(conn);
  return n;
}

// The payload of an array slot checked before by arraycount (NULL for an empty one).
const void *payload(const rmtconn *conn, int slot) {
  // The slot index is not checked here. The pointer leads into the connection's reply, so the data
  // has to be copied before the exchange ends.
  const rmtslot &s = conn->results.slot[slot];
  return s.count > 0 ? s.data : nullptr;
}

// Result code of slot 0: the server's own code, or 10022 when the slot is not an int.
int result(rmtconn *conn) {
  // A failure to read the slot takes precedence over the code; otherwise the server's code is
  // passed on, 0 meaning success.
  int32_t code = 0;
  const int rc = rmtreplyint(conn, 0, &code);
  return rc != 0 ? rc : code;
}

// Every call needs the connection of the job model's environment: without one (10024) the
// arguments are not looked at. The common frame: connection, lock, call with the expected reply count, the result code.
struct exchange {
  // Used in a fixed order: begin, the remaining arguments, one call or calli, the reading of the
  // reply, then end. When begin fails the functions below return its code at once; after it
  // succeeds, each path goes through end.
  ZLVenv *env;
  rmtconn *conn = nullptr;
  int32_t id;
  rmtargs args{};

  // The exchanges move nodes, cuts, solutions and search state of the worker's search, which
  // changes what its attributes read: the model's attribute cache is dropped.
  explicit exchange(ZLVmodel *J) : env(J->env), id(J->remotenum) { rmtfreeattrcache(J); }

  int begin() {
    // The model's id is added as the first argument here, so whatever a caller adds afterwards
    // follows it in the order the routine expects.
    const int rc = rmtproxybegin(env, &conn);
    if (rc == 0) rmtaddint(&args, &id);
    return rc;
  }
  // A call answered by the given number of values; 0 when the server succeeded.
  int call(int32_t routine, int32_t expected) {
    // The expected number includes the result code in slot 0, so a routine with three outputs
    // passes 4 and finds them in slots 1 to 3.
    const int rc = rmtcall(conn, routine, nullptr, expected, &args);
    return rc != 0 ? rc : result(conn);
  }
  // A call answered by its result code alone.
  int calli(int32_t routine) { return rmtcalli(conn, routine, nullptr, &args); }
  // Takes the outcome so far and gives the final code, which is why callers return its value
  // instead of their own rc.
  int end(int rc) { return rmtproxyend(env, conn, rc); }
};

// A node buffer as a node-file batch: count records, each leading with its own size, that fill
// the bytes exactly.
bool nodeframes(const unsigned char *bytes, int64_t size, int32_t count) {
  // Walks the records by their 8-byte length prefixes, where a length includes the prefix itself.
  // A 40-byte buffer with lengths 24 and 16 ends exactly at 40 after two records, so it passes
  // only with count 2.
  int64_t at = 0;
  int32_t records = 0;
  while (at < size) {
    uint64_t len = 0;
    // Fewer than 8 bytes left cannot hold a length, and copying one would read past the buffer.
    if (size - at < static_cast<int64_t>(sizeof len)) return false;
    std::memcpy(&len, bytes + at, sizeof len);
    // A length below 8 could be 0 and keep the loop from advancing. Comparing with the bytes left,
    // instead of adding to at first, avoids overflow for huge lengths.
    if (len < sizeof len || len > static_cast<uint64_t>(size - at)) return false;
    at += static_cast<int64_t>(len);
    ++records;
  }
  return records == count;
}

// Flat cut rows of a reply: count cuts, starts from 0 that never fall and end at the entry
// count, senses '<', '=' or '>', indices not negative.
bool cutrows(int32_t count, const int32_t *beg, int64_t nz, const int32_t *ind,
             const char *sense) {
  // With no cuts beg still has one element, so beg[0] and beg[count] are the same and nz must be
  // 0. A valid pair of cuts with 5 entries has starts such as 0, 3, 5.
  if (count < 0 || beg == nullptr || beg[0] != 0 || beg[count] != nz) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (beg[i + 1] < beg[i]) return false;
    if (sense[i] != '<' && sense[i] != '=' && sense[i] != '>') return false;
  }
  // Only the lower bound is tested here; the caller compares the indices with the column count of
  // the reply.
  for (int64_t e = 0; e < nz; ++e) {
    if (ind[e] < 0) return false;
  }
  return true;
}

}  // namespace

// Asks the worker for up to *count nodes and hands them over as one block from the job model's
// environment, which the caller then owns. When no nodes come back, the size is 0, the buffer is
// NULL and bestbound is left alone.
int rmtnodeexport(ZLVmodel *J, int32_t *count, uint64_t *size, unsigned char **buffer,
                  double *bestbound) {
  // Read before *count is cleared, since the same variable is the request and the answer. A
  // negative request becomes 0.
  const int32_t want = std::max(*count, 0);
  *count = 0;
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  rmtaddint(&x.args, &want);
  rc = x.call(RMT_R_NODEEXPORT, 4);
  rmtconn *conn = x.conn;
  int32_t n = 0;
  double bound = -1e100;
  int64_t bytes = 0;
  if (rc == 0) rc = rmtreplyint(conn, 1, &n);
  if (rc == 0) rc = rmtreplydbl(conn, 3, &bound);
  if (rc == 0) {
    bytes = arraycount(conn, 2, RMT_BYTES, RMT_CHAR);
    if (bytes < 0) rc = ZLV_ERROR_NETWORK;
  }
  // The worker may give fewer nodes than asked but not more, and nodes and bytes must be zero
  // together: 3 nodes in 0 bytes is refused. The frame walk comes last, once the counts are
  // plausible.
  if (rc == 0 && (n < 0 || n > want || (n == 0) != (bytes == 0) ||
                  !nodeframes(static_cast<const unsigned char *>(payload(conn, 2)), bytes, n))) {
    rc = mismatch(conn);
  }
  unsigned char *out = nullptr;
  if (rc == 0 && bytes > 0) {
    out = static_cast<unsigned char *>(envmalloc(J->env, static_cast<size_t>(bytes)));
    // Running out of memory here happens after the reply has arrived, but the size, buffer and
    // bound are still unwritten.
    if (out == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      std::memcpy(out, payload(conn, 2), static_cast<size_t>(bytes));
    }
  }
  if (rc == 0) {
    *count = n;
    *size = static_cast<uint64_t>(bytes);
    *buffer = out;
    // Without nodes there is no bound to report, so the caller's value stays.
    if (n > 0) *bestbound = bound;
  }
  return x.end(rc);
}

int rmtnodeimport(ZLVmodel *J, uint64_t size, const unsigned char *buffer) {
  // The connection is tested before the arguments, so a model without one gives the not-supported
  // code even when the buffer is bad too.
  if (rmtconnof(J->env) == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  if (size > 0 && buffer == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  // The size travels as a 32-bit int: a buffer of 3000000000 bytes would not survive the cast
  // below, so it is refused before anything is sent.
  if (size > static_cast<uint64_t>(INT32_MAX)) {
    setmodelerror(J, ZLV_ERROR_INVALID_ARGUMENT, 1, "Node import buffer too large for a worker");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  const int32_t bytes = static_cast<int32_t>(size);
  rmtaddint(&x.args, &bytes);
  rmtadd(&x.args, RMT_BYTES, bytes, buffer);
  return x.end(x.calli(RMT_R_NODEIMPORT));
}

int rmtnodediscard(ZLVmodel *J) {
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  return x.end(x.calli(RMT_R_NODEDISCARD));
}

int rmtnodeparentopencount(ZLVmodel *J, int64_t *count, double value) {
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  rmtadddbl(&x.args, &value);
  // The count arrives as a double in slot 1, so it has to be proved whole and in range before it
  // is converted.
  rc = x.call(RMT_R_NODEOPENCOUNT, 2);
  double c = 0.0;
  if (rc == 0) rc = rmtreplydbl(x.conn, 1, &c);
  // A count is a whole number that fits the output.
  if (rc == 0 && !(c >= 0.0 && c <= 9e15 && c == static_cast<double>(static_cast<int64_t>(c)))) {
    // A NaN ends up here as well, because it fails the comparison with 0. So do -1 and 2.5, while
    // 12.0 passes. The upper limit of 9e15 lies below 2 to the power 53, where doubles still
    // represent every whole number.
    rc = mismatch(x.conn);
  }
  if (rc == 0) *count = static_cast<int64_t>(c);
  return x.end(rc);
}

// The reply carries one size per transform and all images joined in a single byte array. Each
// image is unpacked into a slot of its own, and on success the caller owns both the slot array and
// the transforms.
int rmtnodetransformcopy(ZLVmodel *J, int32_t *count, pretrans ***out) {
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  rc = x.call(RMT_R_TRANSCHAIN, 4);
  rmtconn *conn = x.conn;
  int32_t n = 0;
  int64_t total = 0;
  if (rc == 0) rc = rmtreplyint(conn, 1, &n);
  if (rc == 0 && n < 0) rc = mismatch(conn);
  std::vector<int64_t> sizes;
  if (rc == 0) {
    sizes.assign(static_cast<size_t>(n), 0);
    // The array must have exactly n elements, matching the count in slot 1. Only then can sizes be
    // used to cut up the images.
    rc = rmtreplyarray(conn, 2, RMT_INT64ARRAY, RMT_RAW8ARRAY, n, n > 0 ? sizes.data() : nullptr);
  }
  if (rc == 0) {
    total = arraycount(conn, 3, RMT_BYTES, RMT_CHAR);
    if (total < 0) rc = ZLV_ERROR_NETWORK;
  }
  if (rc == 0) {
    int64_t sum = 0;
    for (int64_t s : sizes) {
      // Compares with what is left rather than adding first, so large sizes cannot overflow the
      // sum. With a total of 64, the sizes 40, 0, 24 pass, while 40 followed by 30 fails because
      // only 24 bytes remain.
      if (s < 0 || s > total - sum) {
        rc = mismatch(conn);
        break;
      }
      sum += s;
    }
    // Bytes that belong to no image are refused as well, so the offsets below end exactly at the
    // end of the array.
    if (rc == 0 && sum != total) rc = mismatch(conn);
  }
  pretrans **slots = nullptr;
  int32_t built = 0;
  if (rc == 0 && n > 0) {
    // Zeroed memory matters: slots of empty images and slots not reached after a failure stay
    // NULL, and the cleanup below walks over all n of them.
    slots = static_cast<pretrans **>(envcalloc(J->env, static_cast<size_t>(n), sizeof(pretrans *)));
    if (slots == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  const auto *images = static_cast<const unsigned char *>(payload(conn, 3));
  int64_t at = 0;
  for (; rc == 0 && built < n; ++built) {
    const int64_t s = sizes[static_cast<size_t>(built)];
    // A search on its model's own columns has no transform: its slot stays empty.
    if (s == 0) continue;
    // For the sizes 40, 0, 24 the images start at offsets 0 and 40: the empty one in the middle
    // leaves its slot NULL and does not move at.
    rc = nodeunpack(J->env, images + at, static_cast<uint64_t>(s), &slots[built]);
    // An image that does not rebuild is a reply of the wrong shape.
    if (rc == ZLV_ERROR_NODEFILE || rc == ZLV_ERROR_NULL_ARGUMENT) rc = mismatch(conn);
    if (rc != 0) break;
    at += s;
  }
  if (rc != 0) {
    // Frees the transforms unpacked so far before the array that holds them, so a failure halfway
    // through hands no partial result to the caller.
    for (int32_t k = 0; slots != nullptr && k < n; ++k) pretransfree(J->env, &slots[k]);
    envfree(J->env, slots);
    *count = built;
    return x.end(rc);
  }
  *count = n;
  *out = slots;
  return x.end(0);
}

// Collects all values in locals first and writes the outputs in one block at the end, so a bad
// slot anywhere in the reply leaves every output unchanged. Outputs whose pointer is NULL are
// skipped.
int rmtnodejobstats(ZLVmodel *J, const nodejobstatsout &out) {
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  rc = x.call(RMT_R_JOBSTATS, 16);
  rmtconn *conn = x.conn;
  int32_t ncols = 0, activecuts = 0, varbranch = 0;
  // Gathers the double values out of slot order: 0 to 5 from slots 2 to 7, 6 to 8 from slots 9 to
  // 11, and 9 from slot 13. The gaps are slots 8 and 12, which carry ints.
  double d[11] = {};
  int64_t objconbits = 0;
  double timers[NODEJOB_TIMERS] = {};
  if (rc == 0) rc = rmtreplyint(conn, 1, &ncols);
  // Slots 2 to 7: ObjVal, ObjBound, ObjBoundC, open bound, NodeCount, TOpen.
  for (int k = 0; rc == 0 && k < 6; ++k) rc = rmtreplydbl(conn, 2 + k, &d[k]);
  if (rc == 0) rc = rmtreplyint(conn, 8, &activecuts);
  // Slots 9 to 11: restart nodes, IterCount, IterCount0.
  for (int k = 0; rc == 0 && k < 3; ++k) rc = rmtreplydbl(conn, 9 + k, &d[6 + k]);
  if (rc == 0) rc = rmtreplyint(conn, 12, &varbranch);
  if (rc == 0) rc = rmtreplydbl(conn, 13, &d[9]);
  // The objective constant travels as the 64 bits of a double in an integer slot, and is turned
  // back below by copying the bits, not by converting the number.
  if (rc == 0) rc = rmtreplyint64(conn, 14, &objconbits);
  if (rc == 0) {
    const int64_t n = arraycount(conn, 15, RMT_BYTES, RMT_CHAR);
    // The timers come as raw bytes, so the count is compared with the size of the whole array, 8
    // bytes for each of the NODEJOB_TIMERS doubles. An unequal length would make the copy run past
    // one of the two arrays.
    if (n != static_cast<int64_t>(sizeof timers)) {
      rc = mismatch(conn);
    } else {
      std::memcpy(timers, payload(conn, 15), sizeof timers);
    }
  }
  if (rc == 0) {
    double objcon = 0.0;
    std::memcpy(&objcon, &objconbits, sizeof objcon);
    // A generic lambda, because the outputs are of different types.
    auto set = [](auto *ptr, auto value) {
      if (ptr != nullptr) *ptr = value;
    };
    set(out.ncols, ncols);
    set(out.objval, d[0]);
    set(out.objbound, d[1]);
    set(out.objboundc, d[2]);
    set(out.openbound, d[3]);
    set(out.nodecount, d[4]);
    set(out.topen, d[5]);
    set(out.activecuts, activecuts);
    set(out.restartnodes, d[6]);
    set(out.itercount, d[7]);
    set(out.itercount0, d[8]);
    set(out.varbranch, varbranch);
    set(out.granularity, d[9]);
    set(out.objconstant, objcon);
    if (out.timers != nullptr) std::copy(timers, timers + NODEJOB_TIMERS, out.timers);
  }
  return x.end(rc);
}

// The three totals go ahead of the timers in the argument list, unlike in the parameter list.
int rmtnodejobsetstats(ZLVmodel *J, const double *timers, double explored, double restartnodes,
                       double iters) {
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  rmtadddbl(&x.args, &explored);
  rmtadddbl(&x.args, &restartnodes);
  rmtadddbl(&x.args, &iters);
  // No timers: an empty array, which leaves the worker's stopwatches as they are.
  rmtadd(&x.args, RMT_DBLARRAY, timers != nullptr ? NODEJOB_TIMERS : 0, timers);
  return x.end(x.calli(RMT_R_JOBSETSTATS));
}

// Fetches the pseudocost tables with two cells per column in both arrays. On success the caller
// owns counts and sums, which come from the job model's environment.
int rmtbrpcexport(ZLVmodel *J, int32_t *n, int32_t *reliab, int32_t *sbiterlimit,
                  double *sbiters, int32_t **counts, double **sums) {
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  rc = x.call(RMT_R_BRPCEXPORT, 6);
  rmtconn *conn = x.conn;
  int32_t r = 0, limit = 0;
  double iters = 0.0;
  int64_t two = 0;
  if (rc == 0) rc = rmtreplyint(conn, 1, &r);
  if (rc == 0) rc = rmtreplyint(conn, 2, &limit);
  if (rc == 0) rc = rmtreplydbl(conn, 3, &iters);
  if (rc == 0) {
    two = arraycount(conn, 4, RMT_INTARRAY, -1);
    if (two < 0) rc = ZLV_ERROR_NETWORK;
  }
  // The column count is not sent but derived from the length of the array: 10 cells mean 5
  // columns. An odd length cannot come from whole columns.
  if (rc == 0 && (two % 2 != 0 || two / 2 > INT32_MAX)) rc = mismatch(conn);
  // No destination is given because the blocks do not exist yet: this makes sure that the sums
  // have as many cells as the counts, and the copy follows below.
  if (rc == 0) rc = rmtreplyarray(conn, 5, RMT_DBLARRAY, -1, two, nullptr);
  int32_t *c = nullptr;
  double *s = nullptr;
  if (rc == 0) {
    // At least one cell is allocated, so that empty tables still give real blocks and a NULL can
    // only mean that memory ran out.
    const size_t cells = static_cast<size_t>(std::max<int64_t>(two, 1));
    c = static_cast<int32_t *>(envmalloc(J->env, sizeof(int32_t) * cells));
    s = static_cast<double *>(envmalloc(J->env, sizeof(double) * cells));
    if (c == nullptr || s == nullptr) {
      // One of the two allocations may have succeeded, so both are given back.
      envfree(J->env, c);
      envfree(J->env, s);
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  if (rc == 0) {
    if (two > 0) {
      std::memcpy(c, payload(conn, 4), sizeof(int32_t) * static_cast<size_t>(two));
      std::memcpy(s, payload(conn, 5), sizeof(double) * static_cast<size_t>(two));
    }
    *n = static_cast<int32_t>(two / 2);
    *reliab = r;
    *sbiterlimit = limit;
    *sbiters = iters;
    *counts = c;
    *sums = s;
  }
  return x.end(rc);
}

int rmtbrpcimport(ZLVmodel *J, int32_t n, int32_t reliab, int32_t sbiterlimit,
                  const int32_t *counts, const double *sums, double sbiters) {
  if (rmtconnof(J->env) == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  // Both arrays have 2 * n cells. The limit keeps that doubled length within a 32-bit int.
  if (n < 0 || n > INT32_MAX / 2) {
    setmodelerror(J, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid pseudocost column count %d", n);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // With n equal to 0 both arrays may be NULL and are sent empty.
  if (n > 0 && (counts == nullptr || sums == nullptr)) return ZLV_ERROR_NULL_ARGUMENT;
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  rmtaddint(&x.args, &reliab);
  rmtaddint(&x.args, &sbiterlimit);
  rmtadddbl(&x.args, &sbiters);
  rmtadd(&x.args, RMT_INTARRAY, 2 * static_cast<int64_t>(n), counts);
  rmtadd(&x.args, RMT_DBLARRAY, 2 * static_cast<int64_t>(n), sums);
  return x.end(x.calli(RMT_R_BRPCIMPORT));
}

int rmtsolsubmitjob(ZLVmodel *J, const double *x) {
  if (rmtconnof(J->env) == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  if (x == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  // The length is taken from the local job model, so x must hold a value for each of its columns.
  const int32_t cols = J->data != nullptr ? J->data->numvars : 0;
  exchange e(J);
  int rc = e.begin();
  if (rc != 0) return rc;
  rmtadd(&e.args, RMT_DBLARRAY, cols, x);
  return e.end(e.calli(RMT_R_SOLSUBMIT));
}

// Fetches a list of cuts as flat rows. The order of the reply is the backbone of the function:
// slots 2 to 8 hold starts, indices, values, senses, right-hand sides, types and ranks, and blocks
// 0 to 6 follow the same order.
int rmtcutpoolexport(ZLVenv *env, ZLVmodel *J, int32_t list, int32_t *count, int32_t **beg,
                     int32_t **ind, double **val, char **sense, double **rhs, int32_t **type,
                     int32_t **rank, cutorigin *origin) {
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  rmtaddint(&x.args, &list);
  rc = x.call(RMT_R_CUTEXPORT, 11);
  rmtconn *conn = x.conn;
  int32_t n = 0, ocols = 0, oprint = 0;
  int64_t nz = 0;
  if (rc == 0) rc = rmtreplyint(conn, 1, &n);
  // The largest int is refused because the starts need n + 1 elements, a number that would no
  // longer fit 32 bits.
  if (rc == 0 && (n < 0 || n == INT32_MAX)) rc = mismatch(conn);
  if (rc == 0) rc = rmtreplyint(conn, 9, &ocols);
  if (rc == 0) rc = rmtreplyint(conn, 10, &oprint);
  // These checks only compare types and lengths. They have to precede cutrows, which reads beg[n],
  // every sense and every index without testing the array lengths.
  if (rc == 0) rc = rmtreplyarray(conn, 2, RMT_INTARRAY, -1, int64_t{n} + 1, nullptr);
  if (rc == 0) {
    nz = arraycount(conn, 3, RMT_INTARRAY, -1);
    if (nz < 0) rc = ZLV_ERROR_NETWORK;
  }
  if (rc == 0) rc = rmtreplyarray(conn, 4, RMT_DBLARRAY, -1, nz, nullptr);
  if (rc == 0) rc = rmtreplyarray(conn, 5, RMT_BYTES, RMT_CHAR, n, nullptr);
  if (rc == 0) rc = rmtreplyarray(conn, 6, RMT_DBLARRAY, -1, n, nullptr);
  if (rc == 0) rc = rmtreplyarray(conn, 7, RMT_INTARRAY, -1, n, nullptr);
  if (rc == 0) rc = rmtreplyarray(conn, 8, RMT_INTARRAY, -1, n, nullptr);
  if (rc == 0 &&
      (nz > INT32_MAX ||
       !cutrows(n, static_cast<const int32_t *>(payload(conn, 2)), nz,
                static_cast<const int32_t *>(payload(conn, 3)),
                static_cast<const char *>(payload(conn, 5))) ||
       ocols < 0)) {
    rc = mismatch(conn);
  }
  if (rc == 0) {
    for (int64_t e = 0; e < nz; ++e) {
      // An index must name a column of the worker's model: with 40 columns, 39 is the last one
      // allowed.
      if (static_cast<const int32_t *>(payload(conn, 3))[e] >= ocols) {
        rc = mismatch(conn);
        break;
      }
    }
  }
  // Starts as all NULL and is allocated from env, not from the job model's environment, so the
  // caller has to free the arrays with env.
  void *blocks[7] = {};
  if (rc == 0) {
    const size_t cuts = static_cast<size_t>(std::max(n, 1));
    const size_t entries = static_cast<size_t>(std::max<int64_t>(nz, 1));
    // The sizes are raised to at least one element, so that a list without cuts still gives real
    // blocks and a NULL from the allocator means failure.
    const size_t bytes[7] = {sizeof(int32_t) * (static_cast<size_t>(n) + 1),
                             sizeof(int32_t) * entries, sizeof(double) * entries, cuts,
                             sizeof(double) * cuts, sizeof(int32_t) * cuts,
                             sizeof(int32_t) * cuts};
    for (int k = 0; k < 7; ++k) {
      blocks[k] = envmalloc(env, bytes[k]);
      // The loop goes on after a failure; the block of frees that follows handles all seven
      // together.
      if (blocks[k] == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    if (rc != 0) {
      for (void *p : blocks) envfree(env, p);
    }
  }
  if (rc == 0) {
    const int64_t counts[7] = {int64_t{n} + 1, nz, nz, n, n, n, n};
    // The element widths in bytes, in the order of the blocks. They must agree with the sizes
    // allocated above, so a new array needs an entry in each of these tables.
    const size_t widths[7] = {4, 4, 8, 1, 8, 4, 4};
    for (int k = 0; k < 7; ++k) {
      if (counts[k] > 0) {
        // Empty arrays are skipped, as payload gives NULL for them.
        std::memcpy(blocks[k], payload(conn, 2 + k), widths[k] * static_cast<size_t>(counts[k]));
      }
    }
    *count = n;
    *beg = static_cast<int32_t *>(blocks[0]);
    *ind = static_cast<int32_t *>(blocks[1]);
    *val = static_cast<double *>(blocks[2]);
    *sense = static_cast<char *>(blocks[3]);
    *rhs = static_cast<double *>(blocks[4]);
    *type = static_cast<int32_t *>(blocks[5]);
    if (rank != nullptr) {
      *rank = static_cast<int32_t *>(blocks[6]);
    } else {
      // The caller did not ask for ranks, so nobody else would free this block.
      envfree(env, blocks[6]);
    }
    if (origin != nullptr) {
      origin->ncols = ocols;
      // The fingerprint is unsigned but travels as a signed int; the cast restores it, so a
      // received -294967296 becomes 4000000000 again.
      origin->fingerprint = static_cast<uint32_t>(oprint);
    }
  }
  return x.end(rc);
}

// Sends flat cut rows to the worker, the counterpart of rmtcutpoolexport. The arguments are
// checked before the exchange starts, so a refused call neither drops the attribute cache nor
// reaches the server.
int rmtcutpoolimport(ZLVmodel *J, int32_t count, const int32_t *beg, const int32_t *ind,
                     const double *val, const char *sense, const double *rhs,
                     const int32_t *type, const int32_t *rank, int32_t activate,
                     const cutorigin *origin) {
  if (rmtconnof(J->env) == nullptr) return ZLV_ERROR_NOT_SUPPORTED;
  if (count < 0) {
    setmodelerror(J, ZLV_ERROR_INVALID_ARGUMENT, 1, "Negative count of imported cuts");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // These arrays and the origin are required even for a count of 0, since beg[count] is read next
  // and the origin's fields are always sent.
  if (beg == nullptr || sense == nullptr || rhs == nullptr || origin == nullptr) {
    setmodelerror(J, ZLV_ERROR_NULL_ARGUMENT, 1, "Imported cuts lack an array or their origin");
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  // The last start is the total number of entries and sets the length of ind and val. For starts
  // 0, 3, 5 and a count of 2 it is 5.
  const int32_t nz = beg[count];
  if (nz < 0) {
    setmodelerror(J, ZLV_ERROR_INVALID_ARGUMENT, 1, "Imported cut rows end before entry 0");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (nz > 0 && (ind == nullptr || val == nullptr)) {
    setmodelerror(J, ZLV_ERROR_NULL_ARGUMENT, 1, "Imported cuts lack their entries");
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  exchange x(J);
  int rc = x.begin();
  if (rc != 0) return rc;
  const int32_t ocols = origin->ncols;
  // The inverse of the cast in rmtcutpoolexport: 4000000000 is sent as -294967296, with the same
  // 32 bits.
  const auto oprint = static_cast<int32_t>(origin->fingerprint);
  rmtaddint(&x.args, &count);
  rmtadd(&x.args, RMT_INTARRAY, int64_t{count} + 1, beg);
  rmtadd(&x.args, RMT_INTARRAY, nz, ind);
  rmtadd(&x.args, RMT_DBLARRAY, nz, val);
  rmtadd(&x.args, RMT_BYTES, count, sense);
  rmtadd(&x.args, RMT_DBLARRAY, count, rhs);
  // Missing types and ranks travel as empty arrays: the server uses its defaults.
  rmtadd(&x.args, RMT_INTARRAY, type != nullptr ? count : 0, type);
  rmtadd(&x.args, RMT_INTARRAY, rank != nullptr ? count : 0, rank);
  rmtaddint(&x.args, &activate);
  rmtaddint(&x.args, &ocols);
  rmtaddint(&x.args, &oprint);
  return x.end(x.calli(RMT_R_CUTIMPORT));
}

// Reads the last MIP progress that the serving loop stored, without a call to the server. All
// outputs get defaults first, so a status of -1 with a counter of 0 means that there is nothing to
// report yet.
void rmtworkerprogress(ZLVmodel *J, int32_t *status, double *objective, int32_t *depth,
                       int32_t *intinf, double *counter) {
  *status = -1;
  *objective = 0.0;
  *depth = 0;
  *intinf = 0;
  *counter = 0.0;
  if (J == nullptr || J->remotenum <= 0) return;
  rmtasyncjob *job = rmtjobof(J->env);
  if (job == nullptr) return;
  mutexlock(job->mutex);
  const rmtprogress &p = job->progress;
  // Until a first MIP command has arrived, the slots hold no real progress. They are the slots
  // that FIELDS in rmtcb.cpp lists under 3503 to 3506.
  if (p.mipcommands > 0.0) {
    *status = static_cast<int32_t>(p.mip[13]);
    *objective = p.mip[14];
    *depth = static_cast<int32_t>(p.mip[15]);
    *intinf = static_cast<int32_t>(p.mip[16]);
    *counter = p.mipcommands;
  }
  // All five values are copied under one lock, so they belong to the same state of the record.
  mutexunlock(job->mutex);
}

// Copies a model at one of three stages: 0 the model itself, 1 its presolved model, 2 the model of
// the active search. A remote model is downloaded instead of being copied here.
int mdlcopylevel(ZLVmodel *model, ZLVenv *env, ZLVmodel **out, int level) {
  *out = nullptr;
  if (level < 0 || level > 2) return ZLV_ERROR_INVALID_ARGUMENT;
  if (model->remotenum > 0) {
    // Download kinds 0, 1 and 2 are the server's copies of these levels.
    return rmtdownloadmodel(model, env, out, level);
  }
  // A model with a parent is replaced by that parent, and levels 1 and 2 then start from it too.
  ZLVmodel *source = model->parentmodel != nullptr ? model->parentmodel : model;
  if (level == 1) {
    source = source->presolved;
  } else if (level == 2) {
    // The model's own search is preferred, and the search of its presolved model is used when it
    // has none.
    const mipsearch *search = source->search != nullptr ? source->search
                              : source->presolved != nullptr ? source->presolved->search
                                                              : nullptr;
    // Moves on to the search that is active at the moment, if there is one, so the copy shows the
    // model being worked on now.
    if (search != nullptr && search->main->active != nullptr) search = search->main->active;
    source = search != nullptr ? search->model : nullptr;
  }
  // Level 1 without a presolved model and level 2 without a search end here, with *out still NULL.
  if (source == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // Without a target environment the copy is made in the model's own.
  return dercopy(source, env != nullptr ? env : model->env, out);
}

}  // namespace zelvon
