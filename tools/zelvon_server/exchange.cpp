// The distributed MIP exchange of the loopback server: the node, cut, pseudocost, solution and
// statistics routines a manager sends about a job model, run on the server's model of that job
// through the library's own exchange (the model the worker optimizes is the job's worker model;
// nodes are rebuilt by the node unpacker, transforms travel as their images). Arguments are
// checked against the routine's layout, and every array against the counts it must match,
// before anything runs; every reply has the routine's layout, with empty values after a failing
// code.
#include <cstring>
#include <string>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/node/nodepack.h"
#include "mip/node/nodexchange.h"
#include "mip/search/mipsearch.h"
#include "model/store/mdlrec.h"
#include "presolve/transform/pretrans.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "worker.h"
#include "workerargs.h"

namespace zelvonserver {

namespace {

using namespace args;

using args_t = std::vector<workerarg>;

// Packs count elements of width bytes each into an argument that owns a copy, so a caller may free
// its buffer afterwards; three int32 values with width 4 give count 3 and 12 bytes. A null pointer
// or a count of zero or less gives an empty argument that still carries its type, which keeps the
// reply's layout intact.
workerarg block(int32_t type, const void *data, int64_t count, size_t width) {
  if (count <= 0 || data == nullptr) return workerarg{type, 0, ""};
  return workerarg{type, count,
                   std::string(static_cast<const char *>(data), static_cast<size_t>(count) * width)};
}


// The arguments have the given types; an empty array may travel under any array code.
bool layout(const args_t &args, std::initializer_list<int32_t> types) {
  if (args.size() != types.size()) return false;
  size_t i = 0;
  for (int32_t t : types) {
    const workerarg &a = args[i++];
    // This relies on the type codes being ordered: array codes start at T_BYTES and the scalars
    // T_INT and T_DOUBLE lie below it. An empty array thus cannot stand in for a missing scalar.
    const bool emptyarray = a.count == 0 && t >= T_BYTES && a.type >= T_BYTES;
    if (a.type != t && !emptyarray) return false;
    // A scalar must hold one value, since the handlers read it with ival or dval once the layout
    // has passed.
    if ((t == T_INT || t == T_DOUBLE) && a.count != 1) return false;
  }
  return true;
}

// The job's worker model as the exchange sees it: a job model whose parent-model link leads to
// the server's model of the job, sharing that model's environment and result record, so that
// the open counts the exchange moves are the ones the model's attributes report.
struct jobview {
  // The members not set below keep their value-initialized state. The pointers are borrowed from
  // the job's model and nothing here releases them, so a view must not outlive that model; the
  // handlers build one on the stack for a single call.
  ZLVmodel view{};
  explicit jobview(ZLVmodel *model) {
    view.env = model->env;
    view.data = model->data;
    view.mipinfo = model->mipinfo;
    view.parentmodel = model;
  }
  ZLVmodel *J() { return &view; }
};

// Leaves the message on the model and returns the code, so a handler can reject its arguments in
// one expression. exchangecommand later copies that message to the environment the client asks for
// its error text.
int invalid(ZLVmodel *model, const char *what) {
  zelvon::setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "%s", what);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

// The reply layouts after a failing code: the code and empty values of the routine's types.
std::vector<workerarg> failed(int32_t routine, int32_t code) {
  // The code comes first, where exchangecommand reads it back. Routines without a case below (44,
  // 45, 49, 51, 52 and 53) reply with the code alone. The types and their order must match what
  // the handler of the same routine builds on success.
  std::vector<workerarg> r{intv(code)};
  switch (routine) {
    case 43: r.insert(r.end(), {intv(0), block(T_BYTES, nullptr, 0, 1), dblv(-1e100)}); break;
    case 47:
      r.push_back(intv(0));
      for (int32_t t : {T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_BYTES, T_DBLARRAY, T_INTARRAY,
                        T_INTARRAY}) {
        // The width of 1 has no effect here, because a count of zero makes block return before it
        // uses the width.
        r.push_back(block(t, nullptr, 0, 1));
      }
      r.insert(r.end(), {intv(0), intv(0)});
      break;
    case 48:
      r.push_back(intv(-1));
      for (int k = 0; k < 6; ++k) r.push_back(dblv(0));
      r.push_back(intv(0));
      for (int k = 0; k < 3; ++k) r.push_back(dblv(0));
      r.insert(r.end(), {intv(-1), dblv(0), i64v(0), block(T_BYTES, nullptr, 0, 1)});
      break;
    case 50:
      r.insert(r.end(), {intv(0), intv(0), dblv(0), block(T_INTARRAY, nullptr, 0, 4),
                         block(T_DBLARRAY, nullptr, 0, 8)});
      break;
    case 54: r.push_back(dblv(0)); break;
    case 57: r.insert(r.end(), {intv(0), block(T_INT64ARRAY, nullptr, 0, 8),
                                block(T_BYTES, nullptr, 0, 1)});
      break;
    default: break;
  }
  return r;
}

// Routine 43. The count goes in as the number from the request and comes back as the number the
// reply reports. The failure layout is built first and replaced on success, so both paths meet at
// the one release of the buffer.
std::vector<workerarg> nodeexport(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT, T_INT})) return failed(43, invalid(model, "Node export arguments"));
  jobview v(model);
  int32_t count = ival(a[1]);
  uint64_t size = 0;
  unsigned char *buffer = nullptr;
  double bound = -1e100;
  const int rc = zelvon::nodeexport(v.J(), &count, &size, &buffer, &bound);
  std::vector<workerarg> r = failed(43, rc);
  if (rc == 0) {
    r = {intv(0), intv(count), block(T_BYTES, buffer, static_cast<int64_t>(size), 1),
         dblv(bound)};
  }
  zelvon::envfree(model->env, buffer);
  return r;
}

// Routine 44. The second argument repeats the byte length of the packed nodes, and a message whose
// two lengths differ is refused before the unpacker sees it.
int nodeimport(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT, T_INT, T_BYTES}) || ival(a[1]) < 0 || a[2].count != ival(a[1])) {
    return invalid(model, "Node import arguments");
  }
  jobview v(model);
  return zelvon::nodeimport(v.J(), static_cast<uint64_t>(a[2].count),
                            ptr<unsigned char>(a[2]));
}

std::vector<workerarg> cutexport(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT, T_INT})) return failed(47, invalid(model, "Cut export arguments"));
  jobview v(model);
  ZLVenv *env = model->env;
  int32_t n = 0;
  int32_t *beg = nullptr, *ind = nullptr, *type = nullptr, *rank = nullptr;
  double *val = nullptr, *rhs = nullptr;
  char *sense = nullptr;
  zelvon::cutorigin origin;
  const int rc = zelvon::cutpoolexport(env, v.J(), nullptr, ival(a[1]), &n, &beg, &ind, &val,
                                       &sense, &rhs, &type, &rank, &origin);
  std::vector<workerarg> r = failed(47, rc);
  if (rc == 0) {
    // The starts have n + 1 entries and the last one is the number of coefficients: starts 0, 2, 5
    // describe two cuts with five indices and five values.
    const int64_t nz = beg[n];
    r = {intv(0),
         intv(n),
         block(T_INTARRAY, beg, int64_t{n} + 1, 4),
         block(T_INTARRAY, ind, nz, 4),
         block(T_DBLARRAY, val, nz, 8),
         block(T_BYTES, sense, n, 1),
         block(T_DBLARRAY, rhs, n, 8),
         block(T_INTARRAY, type, n, 4),
         block(T_INTARRAY, rank, n, 4),
         intv(origin.ncols),
         intv(static_cast<int32_t>(origin.fingerprint))};
  }
  for (void *p : {static_cast<void *>(beg), static_cast<void *>(ind), static_cast<void *>(val),
                  static_cast<void *>(sense), static_cast<void *>(rhs), static_cast<void *>(type),
                  static_cast<void *>(rank)}) {
    // The arrays are released after a failure as well as after a success; by now the reply holds
    // its own copies.
    zelvon::envfree(env, p);
  }
  return r;
}

// Routine 48. The library writes through the pointers in out, and the slots of d are numbered in
// reply order: d[0] to d[5] precede the active cut count, d[6] to d[8] follow it, d[9] comes after
// varbranch and d[10] goes out as raw bits. Renumbering a slot means changing the loops below too.
std::vector<workerarg> jobstats(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT})) return failed(48, invalid(model, "Job statistics arguments"));
  jobview v(model);
  int32_t ncols = 0, activecuts = 0, varbranch = 0;
  double d[11] = {};
  double timers[zelvon::NODEJOB_TIMERS] = {};
  zelvon::nodejobstatsout out;
  out.ncols = &ncols;
  out.objval = &d[0];
  out.objbound = &d[1];
  out.objboundc = &d[2];
  out.openbound = &d[3];
  out.nodecount = &d[4];
  out.topen = &d[5];
  out.activecuts = &activecuts;
  out.restartnodes = &d[6];
  out.itercount = &d[7];
  out.itercount0 = &d[8];
  out.varbranch = &varbranch;
  out.granularity = &d[9];
  out.objconstant = &d[10];
  out.timers = timers;
  const int rc = zelvon::nodejobstats(v.J(), out);
  if (rc != 0) return failed(48, rc);
  int64_t objconbits = 0;
  // The objective constant travels as the bit pattern of the double in an integer, not as a
  // rounded number: 1.0 becomes 0x3FF0000000000000. The receiver has to copy the bits back.
  std::memcpy(&objconbits, &d[10], sizeof objconbits);
  std::vector<workerarg> r{intv(0), intv(ncols)};
  for (int k = 0; k < 6; ++k) r.push_back(dblv(d[k]));
  r.push_back(intv(activecuts));
  for (int k = 6; k < 9; ++k) r.push_back(dblv(d[k]));
  r.insert(r.end(), {intv(varbranch), dblv(d[9]), i64v(objconbits),
                     block(T_BYTES, timers, sizeof timers, 1)});
  return r;
}

// Routine 49. The timers are either left out or complete with NODEJOB_TIMERS values. They arrive
// here as an array of doubles, whereas jobstats sends them as bytes.
int jobsetstats(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT, T_DOUBLE, T_DOUBLE, T_DOUBLE, T_DBLARRAY}) ||
      (a[4].count != 0 && a[4].count != zelvon::NODEJOB_TIMERS)) {
    return invalid(model, "Job statistics arguments");
  }
  jobview v(model);
  return zelvon::nodejobsetstats(v.J(), ptr<double>(a[4]), dval(a[1]), dval(a[2]), dval(a[3]));
}

std::vector<workerarg> brpcexport(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT})) return failed(50, invalid(model, "Pseudocost arguments"));
  jobview v(model);
  int32_t n = 0, reliab = 0, limit = 0;
  double iters = 0;
  int32_t *counts = nullptr;
  double *sums = nullptr;
  const int rc = zelvon::brpcexport(v.J(), &n, &reliab, &limit, &iters, &counts, &sums);
  std::vector<workerarg> r = failed(50, rc);
  if (rc == 0) {
    // Both arrays hold two entries per n, so n = 3 sends six counts and six sums. The product is
    // formed in 64 bits so that doubling a large n cannot overflow.
    r = {intv(0), intv(reliab), intv(limit), dblv(iters),
         block(T_INTARRAY, counts, 2 * int64_t{n}, 4), block(T_DBLARRAY, sums, 2 * int64_t{n}, 8)};
  }
  zelvon::envfree(model->env, counts);
  zelvon::envfree(model->env, sums);
  return r;
}

// Routine 51, the counterpart of brpcexport. The number of columns is not sent but derived from
// the array length, hence the test for an even count: six entries mean n = 3.
int brpcimport(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT, T_INT, T_INT, T_DOUBLE, T_INTARRAY, T_DBLARRAY}) ||
      a[4].count != a[5].count || a[4].count % 2 != 0) {
    return invalid(model, "Pseudocost arguments");
  }
  jobview v(model);
  return zelvon::brpcimport(v.J(), static_cast<int32_t>(a[4].count / 2), ival(a[1]), ival(a[2]),
                            ptr<int32_t>(a[4]), ptr<double>(a[5]), dval(a[3]));
}

int cutimport(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT, T_INT, T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_BYTES, T_DBLARRAY,
                  T_INTARRAY, T_INTARRAY, T_INT, T_INT, T_INT})) {
    return invalid(model, "Cut import arguments");
  }
  const int32_t n = ival(a[1]);
  // An empty import succeeds without touching the pool, and its arrays are not looked at.
  if (n == 0) return 0;
  // Every array holds what the counts say before the rows are read.
  if (n < 0 || a[2].count != int64_t{n} + 1 || a[5].count != n || a[6].count != n ||
      (a[7].count != 0 && a[7].count != n) || (a[8].count != 0 && a[8].count != n) ||
      ptr<int32_t>(a[2])[n] < 0 || a[3].count != ptr<int32_t>(a[2])[n] ||
      a[4].count != a[3].count) {
    // The order of the tests above matters: the length of the starts is compared with n + 1 before
    // entry n is read. With n = 2 and starts 0, 2, 5, the indices and values must have five
    // entries and the senses and right-hand sides two. Types and ranks may be empty.
    return invalid(model, "Imported cut arrays do not match their counts");
  }
  zelvon::cutorigin origin;
  origin.ncols = ival(a[10]);
  origin.fingerprint = static_cast<uint32_t>(ival(a[11]));
  // The cuts wait in the worker model until its next search starts.
  return zelvon::cutpoolimport(model, n, ptr<int32_t>(a[2]), ptr<int32_t>(a[3]),
                               ptr<double>(a[4]), ptr<char>(a[5]), ptr<double>(a[6]),
                               ptr<int32_t>(a[7]), ptr<int32_t>(a[8]), ival(a[9]), &origin);
}

int solsubmit(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT, T_DBLARRAY})) return invalid(model, "Solution arguments");
  jobview v(model);
  const zelvon::mipsearch *s = zelvon::nodejobsearch(v.J());
  // Without a search there is no column count to compare with, so the length goes unchecked here
  // and solsubmitjob decides the outcome.
  if (s != nullptr && a[1].count != s->main->prob.n) {
    return invalid(model, "Submitted solution has another length than the worker's columns");
  }
  const double *x = ptr<double>(a[1]);
  const double none = 0.0;
  // A null x is replaced by the address of a local zero, so the library gets a valid pointer even
  // for a solution of no columns.
  return zelvon::solsubmitjob(v.J(), x != nullptr ? x : &none);
}

std::vector<workerarg> opencount(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT, T_DOUBLE})) return failed(54, invalid(model, "Open count arguments"));
  jobview v(model);
  int64_t count = 0;
  const int rc = zelvon::nodeparentopencount(v.J(), &count, dval(a[1]));
  if (rc != 0) return failed(54, rc);
  // The 64-bit count travels as a double, which is exact up to 2^53.
  return {intv(0), dblv(static_cast<double>(count))};
}

// Routine 57. The images are joined into one block and the sizes tell the receiver where to cut
// it: sizes 24, 0, 40 put the first image at offset 0 and the third at 24, in 64 bytes altogether.
// An entry of size 0 keeps its place in the list but adds no bytes.
std::vector<workerarg> transchain(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT})) return failed(57, invalid(model, "Transform chain arguments"));
  jobview v(model);
  ZLVenv *env = model->env;
  int32_t count = 0;
  zelvon::pretrans **chain = nullptr;
  int rc = zelvon::nodetransformcopy(v.J(), &count, &chain);
  std::vector<int64_t> sizes;
  std::string images;
  for (int32_t k = 0; rc == 0 && k < count; ++k) {
    const uint64_t bytes = zelvon::nodepacksize(chain[k]);
    sizes.push_back(static_cast<int64_t>(bytes));
    if (bytes == 0) continue;
    const size_t at = images.size();
    // Growing the string may move its storage, so the write position is kept as an offset and
    // turned into a pointer only after the resize.
    images.resize(at + static_cast<size_t>(bytes));
    rc = zelvon::nodepack(chain[k], reinterpret_cast<unsigned char *>(images.data() + at));
  }
  if (chain != nullptr) {
    // The copied transforms belong to this function and are released here whether or not packing
    // stopped early; sizes and images gathered before a failure are dropped.
    for (int32_t k = 0; k < count; ++k) zelvon::pretransfree(env, &chain[k]);
    zelvon::envfree(env, chain);
  }
  if (rc != 0) return failed(57, rc);
  return {intv(0), intv(count),
          block(T_INT64ARRAY, sizes.data(), static_cast<int64_t>(sizes.size()), 8),
          block(T_BYTES, images.data(), static_cast<int64_t>(images.size()), 1)};
}

// The accepted numbers must agree with the cases in exchangecommand. A number let through here
// without a case there would leave the reply empty, and the code could not be read from its first
// entry.
bool isexchange(int32_t routine) {
  return (routine >= 43 && routine <= 54 && routine != 46) || routine == 57;
}

}  // namespace

// Gives the model of the job's active search, or null when there is no model or no active search.
// The temporary view serves the lookup alone; the result points to the search's own model.
ZLVmodel *exchangesearchmodel(ZLVmodel *model) {
  if (model == nullptr) return nullptr;
  jobview v(model);
  const zelvon::mipsearch *active = zelvon::nodejobactive(v.J());
  return active != nullptr ? active->model : nullptr;
}

// Returns false for a routine that is not an exchange, leaving hasreply and reply untouched so the
// caller can try elsewhere. True means the request was answered, including with a failure; the
// outcome is the code in the first reply entry.
bool exchangecommand(ZLVenv *env, int32_t routine, const std::vector<workerarg> &args,
                     bool *hasreply, std::vector<workerarg> *reply) {
  if (!isexchange(routine)) return false;
  *hasreply = true;
  reply->clear();
  // The first argument names the model. Its type and count are tested here because this happens
  // before any handler has checked the layout.
  ZLVmodel *model = !args.empty() && args[0].type == T_INT && args[0].count == 1
                        ? workermodel(env, ival(args[0]))
                        : nullptr;
  int32_t code = 0;
  if (model == nullptr) {
    code = ZLV_ERROR_INVALID_ARGUMENT;
    zelvon::seterror(env, code, 1, "Unknown model of a distributed MIP exchange");
  } else if (model->busy != 0) {
    // The worker's search runs: its nodes and statistics are not to be touched meanwhile.
    code = ZLV_ERROR_OPTIMIZATION_IN_PROGRESS;
    zelvon::seterror(env, code, 1, "Worker search in progress");
  }
  if (code != 0) {
    *reply = failed(routine, code);
    return true;
  }
  // Clears what an earlier call left behind, so that the message copied at the end belongs to this
  // request.
  zelvon::errorclear(model->env);
  switch (routine) {
    case 43: *reply = nodeexport(model, args); break;
    case 44: *reply = {intv(nodeimport(model, args))}; break;
    // The unnamed jobview lives until the end of the whole expression, so the pointer from J()
    // stays valid while nodediscard runs.
    case 45:
      *reply = {intv(layout(args, {T_INT}) ? zelvon::nodediscard(jobview(model).J())
                                            : invalid(model, "Node discard arguments"))};
      break;
    case 47: *reply = cutexport(model, args); break;
    case 48: *reply = jobstats(model, args); break;
    case 49: *reply = {intv(jobsetstats(model, args))}; break;
    case 50: *reply = brpcexport(model, args); break;
    case 51: *reply = {intv(brpcimport(model, args))}; break;
    case 52: *reply = {intv(cutimport(model, args))}; break;
    case 53: *reply = {intv(solsubmit(model, args))}; break;
    case 54: *reply = opencount(model, args); break;
    case 57: *reply = transchain(model, args); break;
    default: break;
  }
  // The message of a failure goes where the client's error-text request reads it.
  const int32_t rc = ival((*reply)[0]);
  if (rc != 0) {
    const char *msg = ZLVgeterrormsg(model->env);
    // The text is copied before seterror writes, which keeps it intact should both environments be
    // the same one. Passing it through "%s" below keeps percent signs in the message from being
    // read as format codes.
    const std::string text = msg != nullptr && msg[0] != '\0' ? msg : "Exchange failed";
    zelvon::seterror(env, rc, 1, "%s", text.c_str());
  }
  return true;
}

}  // namespace zelvonserver
