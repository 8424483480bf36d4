// The model routines of the loopback server: each remote model of a job is a model of the
// server's own environment, built, changed and queried through the public interface, so that a
// model a client builds remotely can be compared with the same model built locally. Arguments
// are checked against the routine's layout before anything runs; a change that fails is kept
// and answered by the routine 8 that ends the update.
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "changes.h"
#include "env/attrs/attrtable.h"
#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "worker.h"
#include "workerargs.h"

namespace zelvonserver {

namespace {

using namespace args;

// Remote environment ids of model environments: this base plus the model id (job
// environments are numbered from 1).
constexpr int32_t MODELENVBASE = 1000000;
// ... and of sub-environments (concurrent, multi-objective, tuning): numbered from this base.
constexpr int32_t SUBENVBASE = 2000000;

// One remote model. The set that holds it owns the model, which is freed by workermodeldrop or
// workermodelsfree.
struct served {
  ZLVmodel *model = nullptr;
  int32_t failed = 0;  // first failing change of the update in progress
};

// The models of each job's environment by remote model id. The worker holds its own lock
// around every command, so the maps are only touched under it.
struct modelset {
  std::string lasterror;  // message of the last failing model routine
  bool haserror = false;
  std::map<int32_t, served> models;
  // Ids start at 1 and are not reused while the set exists, so an id of a dropped model finds
  // nothing.
  int32_t nextid = 1;
  // The value 0 means that no update is open, which works because no model has the id 0.
  int32_t openid = 0;  // the model whose update routine 7 opened
  std::map<int32_t, ZLVenv *> subenvs;  // sub-environments by the ids given out for them
  // The first id given out is 2000001, since workermodelenv takes only ids above the base as
  // sub-environments.
  int32_t nextsubid = SUBENVBASE + 1;
};
// Keyed by the job's environment. A set comes into being on the first write access through
// operator[] and goes away in workermodelsfree.
std::map<ZLVenv *, modelset> g_models;

using args_t = std::vector<workerarg>;


// Lookups use find and not operator[], so asking for an unknown environment leaves no empty set
// behind. The pointer stays valid while other models are added or dropped, because map nodes do
// not move.
served *find(ZLVenv *env, int32_t id) {
  auto it = g_models.find(env);
  if (it == g_models.end()) return nullptr;
  auto m = it->second.models.find(id);
  return m != it->second.models.end() ? &m->second : nullptr;
}

bool is(const workerarg &a, int32_t type) { return a.type == type; }

// Sizes travel as int64 codes in a message and keep their own codes inside a batch.
int32_t sizeless(int32_t type) { return type == 5 ? T_INT64 : type == 11 ? T_INT64ARRAY : type; }

// Compares the number of arguments and their codes only; whether the array lengths fit the counts
// in the message is for the caller to check. The list is written in message codes, so an argument
// with batch code 5 passes as T_INT64 and one with code 11 as T_INT64ARRAY.
bool layout(const args_t &args, std::initializer_list<int32_t> types) {
  if (args.size() != types.size()) return false;
  size_t i = 0;
  for (int32_t t : types) {
    // An empty array (or an absent text) may travel under any array code.
    if (sizeless(args[i].type) != t &&
        !(args[i].count == 0 && (t >= T_BYTES || t == T_STRING) && args[i].type >= T_STRING)) {
      return false;
    }
    ++i;
  }
  return true;
}

// A names block of n texts split into pointers (into the argument's bytes); an empty block is
// no names at all. False when the block holds another number of texts.
bool names(const workerarg &a, int64_t n, std::vector<const char *> *out) {
  out->clear();
  if (a.count == 0) return true;
  // The last text must be terminated, so that each strlen stops inside the block and the walk
  // lands exactly on its end.
  if (a.data.empty() || a.data.back() != '\0') return false;
  const char *at = a.data.data();
  const char *end = at + a.data.size();
  while (at < end) {
    out->push_back(at);
    at += std::strlen(at) + 1;
  }
  // Each terminator counts as one text, so a block of "x", an empty text and "y" holds three
  // names. The pointers are good only as long as the argument itself lives.
  return static_cast<int64_t>(out->size()) == n;
}

// The reply of a failed query: the code and count - 1 empty values in the layout.
std::vector<workerarg> failreply(int32_t code, std::initializer_list<workerarg> rest) {
  std::vector<workerarg> r{intv(code)};
  r.insert(r.end(), rest.begin(), rest.end());
  return r;
}

// The reply that ends an update: the code, 18 integers, two doubles and two integers, 23 values in
// all. The doubles sit at positions 19 and 20 counted from 0; the reply for an unknown model in
// workermodelcommand repeats this shape and has to change along with it.
std::vector<workerarg> counts(ZLVmodel *model, int32_t code) {
  const zelvon::mdldata *d = model->data;
  std::vector<workerarg> r{intv(code)};
  const int32_t v[] = {d->numconstrs,   d->numvars,       d->objsense,      d->numsos,
                       d->numqconstrs,  d->numbilinear,   d->numgenconstrs,
                       static_cast<int32_t>(d->numnlnodes), d->numobj,       d->extraquad,
                       d->extradiscrete, d->numscenarios, model->numstart, d->numpwlobjvars,
                       d->numintvars,   d->numbinvars,    d->numqnzs,       d->numqcnzs};
  for (int32_t x : v) r.push_back(intv(x));
  r.push_back(dblv(d->objcon));
  r.push_back(dblv(d->pwlobjcon));
  r.push_back(intv(d->numnlobjterms));
  r.push_back(intv(d->numnlconstrs));
  return r;
}

// Routine 3: the upload of a model.
std::vector<workerarg> load(ZLVenv *env, int32_t envid, const args_t &a) {
  // The arguments in groups: a[0] the environment id, a[1] the model name, a[2] and a[3] the
  // numbers of variables and constraints, a[9] to a[12] the matrix by variable, a[16] to a[19] the
  // quadratic terms, a[20] and a[21] the names.
  const bool ok = layout(a, {T_INT, T_STRING, T_INT, T_INT, T_INT, T_DOUBLE, T_DBLARRAY, T_BYTES,
                             T_DBLARRAY, T_INT64ARRAY, T_INTARRAY, T_INTARRAY, T_DBLARRAY,
                             T_DBLARRAY, T_DBLARRAY, T_BYTES, T_INT, T_INTARRAY, T_INTARRAY,
                             T_DBLARRAY, T_BYTES, T_BYTES});
  // The job's environment, or the environment of one of its models (a model made in a model's
  // environment, as the tuning makes its signal model).
  ZLVenv *home = !ok ? nullptr : ival(a[0]) == envid ? env : workermodelenv(env, ival(a[0]));
  // A bad layout leaves home null too, so this one test covers both cases. It must come before the
  // counts are read from a.
  if (home == nullptr) return {intv(ZLV_ERROR_INVALID_ARGUMENT), intv(0), intv(0)};
  const int32_t n = ival(a[2]);
  const int32_t m = ival(a[3]);
  std::vector<const char *> vn, cn;
  // An optional array is either empty or has exactly one entry per variable or constraint. For n =
  // 3, a[6] may hold 0 or 3 values but not 2. The matrix lengths go with the starts, and the
  // matrix values with the indices.
  if (n < 0 || m < 0 || !names(a[20], n, &vn) || !names(a[21], m, &cn) ||
      (a[6].count != 0 && a[6].count != n) || (a[7].count != 0 && a[7].count != m) ||
      (a[9].count != 0 && a[9].count != n) || a[10].count != a[9].count ||
      a[11].count != a[12].count) {
    return {intv(ZLV_ERROR_INVALID_ARGUMENT), intv(0), intv(0)};
  }
  // The matrix arrays the interface requires, empty ones standing for a matrix without entries.
  // (At least one entry each, so that a model without variables passes real arrays too.)
  std::vector<size_t> nobeg(static_cast<size_t>(n) + 1, 0);
  std::vector<int> nolen(static_cast<size_t>(n) + 1, 0);
  int noind = 0;
  double noval = 0;
  // The starts arrive as 64-bit integers and are used in place as size_t. The casts only drop
  // const for the interface's parameter types; nothing is copied here.
  auto *vbeg = a[9].count != 0 ? const_cast<size_t *>(ptr<size_t>(a[9])) : nobeg.data();
  auto *vlen = a[10].count != 0 ? const_cast<int *>(ptr<int>(a[10])) : nolen.data();
  auto *vind = a[11].count != 0 ? const_cast<int *>(ptr<int>(a[11])) : &noind;
  auto *vval = a[12].count != 0 ? const_cast<double *>(ptr<double>(a[12])) : &noval;
  ZLVmodel *model = nullptr;
  int rc = ZLVXloadmodel(home, &model, a[1].count != 0 ? textof(a[1]) : nullptr, n, m, ival(a[4]),
                         dval(a[5]), const_cast<double *>(ptr<double>(a[6])),
                         const_cast<char *>(ptr<char>(a[7])),
                         const_cast<double *>(ptr<double>(a[8])), vbeg, vlen, vind, vval,
                         const_cast<double *>(ptr<double>(a[13])),
                         const_cast<double *>(ptr<double>(a[14])),
                         const_cast<char *>(ptr<char>(a[15])),
                         vn.empty() ? nullptr : const_cast<char **>(vn.data()),
                         cn.empty() ? nullptr : const_cast<char **>(cn.data()));
  // The quadratic terms need an existing model, so they follow the load and are skipped when it
  // failed.
  if (rc == 0 && ival(a[16]) > 0) {
    rc = ZLVaddqpterms(model, ival(a[16]), ptr<int>(a[17]), ptr<int>(a[18]), ptr<double>(a[19]));
  }
  // Also reached when only the quadratic terms failed; the model loaded before them is then
  // released, as it has no id a client could reach it by.
  if (rc != 0) {
    ZLVfreemodel(model);
    return {intv(rc), intv(0), intv(0)};
  }
  // The model is filed under the job's environment even when it was made in another model's
  // environment, so all models of a job share one id sequence.
  const int32_t id = workermodeladd(env, model);
  // A model with an environment of its own answers to an environment id of its own, so that
  // parameter changes on the client's model environment reach it.
  const int32_t modelenvid = ZLVgetenv(model) != env ? MODELENVBASE + id : envid;
  return {intv(0), intv(id), intv(modelenvid)};
}

// The flagged lists of an update: (count, indices[, values]).
int setlist(ZLVmodel *model, const args_t &a, const char *attr, int32_t valuetype) {
  // The number of arguments follows from the value type: a count, the indices and, for a type of 0
  // or more, the values. The count must agree with the length of each array.
  if (a.size() != (valuetype < 0 ? 2u : 3u) || !is(a[0], T_INT)) return ZLV_ERROR_INVALID_ARGUMENT;
  const int32_t n = ival(a[0]);
  if (n < 0 || a[1].count != n || (valuetype >= 0 && a[2].count != n)) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  const int *ind = ptr<int>(a[1]);
  switch (valuetype) {
    case T_DBLARRAY:
      return ZLVsetdblattrlist(model, attr, n, ind, ptr<double>(a[2]));
    case T_INTARRAY:
      return ZLVsetintattrlist(model, attr, n, ind, ptr<int>(a[2]));
    case T_BYTES:
      return ZLVsetcharattrlist(model, attr, n, ind, ptr<char>(a[2]));
    default:
      return ZLV_ERROR_INVALID_ARGUMENT;
  }
}

// Names and tags: (count, indices, names block of all elements).
int setnames(ZLVmodel *model, const args_t &a, const char *attr) {
  // The block holds the texts of all elements, while the indices say which of them changed. With
  // the indices 2 and 0 and the texts a, b, c, vals becomes c, a, in the order of the index list.
  if (a.size() != 3 || !is(a[0], T_INT)) return ZLV_ERROR_INVALID_ARGUMENT;
  const int32_t n = ival(a[0]);
  // An empty block is refused here, unlike in names, because the changed texts are taken from it.
  if (n < 0 || a[1].count != n || a[2].count == 0) return ZLV_ERROR_INVALID_ARGUMENT;
  std::vector<const char *> all;
  const char *at = a[2].data.data();
  const char *end = at + a[2].data.size();
  if (a[2].data.back() != '\0') return ZLV_ERROR_INVALID_ARGUMENT;
  while (at < end) {
    all.push_back(at);
    at += std::strlen(at) + 1;
  }
  std::vector<char *> vals(static_cast<size_t>(n));
  const int *ind = ptr<int>(a[1]);
  for (int32_t k = 0; k < n; ++k) {
    // The bound is the number of texts in the block. The check guards the lookup in all; whether
    // the model has such an element is left to the attribute call.
    if (ind[k] < 0 || static_cast<size_t>(ind[k]) >= all.size()) return ZLV_ERROR_INVALID_ARGUMENT;
    vals[static_cast<size_t>(k)] = const_cast<char *>(all[static_cast<size_t>(ind[k])]);
  }
  return ZLVsetstrattrlist(model, attr, n, ind, vals.data());
}

// Shared by the four deletions by index list; the caller passes the library function that fits the
// kind of element.
int dellist(ZLVmodel *model, const args_t &a, int (*del)(ZLVmodel *, int, const int *)) {
  if (a.size() != 2 || !is(a[0], T_INT) || a[1].count != ival(a[0])) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  return del(model, ival(a[0]), ptr<int>(a[1]));
}

// One change record of an update (routines 100 to 158).
int change(ZLVmodel *model, int32_t routine, const args_t &a) {
  // Returns 0 or an error code and sends nothing itself: workermodelcommand keeps the first code
  // that is not 0 for routine 8. A case checks the argument layout or count before it reads the
  // arguments.
  switch (routine) {
    case 100:
      return a.size() == 1 ? ZLVsetintattr(model, "ModelSense", ival(a[0]))
                           : ZLV_ERROR_INVALID_ARGUMENT;
    case 101: {
      if (!layout(a, {T_INT, T_INT64, T_INT64ARRAY, T_INTARRAY, T_DBLARRAY, T_BYTES, T_DBLARRAY,
                      T_DBLARRAY, T_DBLARRAY, T_BYTES})) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const int32_t n = ival(a[0]);
      const int64_t nnz = lval(a[1]);
      std::vector<const char *> vn;
      // There is one start more than there are variables. The order of the arguments also differs
      // from the call below: the message has the character array a[5] before the doubles a[6] to
      // a[8], the call takes it after them.
      if (n < 0 || a[2].count != n + 1 || a[3].count != nnz || a[4].count != nnz ||
          !names(a[9], n, &vn)) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      return ZLVXaddvars(model, n, static_cast<size_t>(nnz), ptr<size_t>(a[2]), ptr<int>(a[3]),
                         ptr<double>(a[4]), ptr<double>(a[6]), ptr<double>(a[7]),
                         ptr<double>(a[8]), ptr<char>(a[5]), vn.empty() ? nullptr : vn.data());
    }
    case 102: {
      if (!layout(a, {T_INT, T_INT, T_INT64, T_INT64ARRAY, T_INTARRAY, T_DBLARRAY, T_BYTES,
                      T_DBLARRAY, T_DBLARRAY, T_BYTES})) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const int32_t n = ival(a[0]);
      const int64_t nnz = lval(a[2]);
      std::vector<const char *> cn;
      if (n < 0 || a[3].count != n + 1 || a[4].count != nnz || a[5].count != nnz ||
          a[6].count != n || a[7].count != n || a[8].count != n || !names(a[8 + 1], n, &cn)) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const auto *beg = ptr<size_t>(a[3]);
      const int *ind = ptr<int>(a[4]);
      const double *val = ptr<double>(a[5]);
      const char *sense = ptr<char>(a[6]);
      const double *rhs = ptr<double>(a[7]);
      const double *lo = ptr<double>(a[8]);
      int rc = 0;
      // Rows are added one at a time because each may be a range or a plain row. The loop stops at
      // the first error, and rows added before it stay pending until routine 8 deals with the
      // update.
      for (int32_t k = 0; rc == 0 && k < n; ++k) {
        // The starts are rebased for a single row. With beg 0, 2, 5 the row k = 1 gets b = {0, 3},
        // and its indices and values begin at offset 2.
        const size_t b[2] = {0, beg[k + 1] - beg[k]};
        const char *nm[1] = {cn.empty() ? nullptr : cn[static_cast<size_t>(k)]};
        const char *const *nmp = cn.empty() ? nullptr : nm;
        // A lower value above -1e100 marks a range row. A row with lo 0 and rhs 10 goes in with
        // both values and its sense is not used; with lo -1e100 the sense and rhs alone describe
        // it.
        if (lo[k] > -1e100) {
          rc = ZLVXaddrangeconstrs(model, 1, b[1], b, ind + beg[k], val + beg[k], &lo[k], &rhs[k],
                                   nmp);
        } else {
          rc = ZLVXaddconstrs(model, 1, b[1], b, ind + beg[k], val + beg[k], &sense[k], &rhs[k],
                              nmp);
        }
      }
      return rc;
    }
    case 103: {
      if (!layout(a, {T_INT, T_INT, T_INT, T_INTARRAY, T_INTARRAY, T_BYTES, T_DBLARRAY,
                      T_INTARRAY, T_DBLARRAY, T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_BYTES})) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const int32_t n = ival(a[0]);
      std::vector<const char *> qn;
      // The linear entries must number a[1] and the quadratic ones a[2], and both start lists have
      // n + 1 entries.
      if (n < 0 || a[3].count != n + 1 || a[4].count != n + 1 || a[5].count != n ||
          a[6].count != n || a[7].count != ival(a[1]) || a[8].count != ival(a[1]) ||
          a[9].count != ival(a[2]) || a[10].count != ival(a[2]) || a[11].count != ival(a[2]) ||
          !names(a[12], n, &qn)) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      // These are start offsets of the linear and the quadratic entries, not bounds. With lb 0, 2,
      // 2 the first constraint has two linear terms and the second has none.
      const int *lb = ptr<int>(a[3]);
      const int *qb = ptr<int>(a[4]);
      int rc = 0;
      for (int32_t k = 0; rc == 0 && k < n; ++k) {
        rc = ZLVaddqconstr(model, lb[k + 1] - lb[k], ptr<int>(a[7]) + lb[k],
                           ptr<double>(a[8]) + lb[k], qb[k + 1] - qb[k], ptr<int>(a[9]) + qb[k],
                           ptr<int>(a[10]) + qb[k], ptr<double>(a[11]) + qb[k],
                           ptr<char>(a[5])[k], ptr<double>(a[6])[k],
                           qn.empty() ? nullptr : qn[static_cast<size_t>(k)]);
      }
      return rc;
    }
    case 104: {
      if (!layout(a, {T_INT64, T_INTARRAY, T_INTARRAY, T_DBLARRAY})) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const int64_t n = lval(a[0]);
      if (a[1].count != n || a[2].count != n || a[3].count != n) return ZLV_ERROR_INVALID_ARGUMENT;
      return ZLVXchgcoeffs(model, static_cast<size_t>(n), ptr<int>(a[1]), ptr<int>(a[2]),
                           ptr<double>(a[3]));
    }
    case 105: {
      if (!layout(a, {T_INT, T_INT, T_INTARRAY, T_INTARRAY, T_INTARRAY, T_DBLARRAY})) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const int32_t n = ival(a[0]);
      const int32_t nnz = ival(a[1]);
      // The n + 1 starts in a[3] go with the n types in a[2]; the member indices and weights both
      // have nnz entries.
      if (a[2].count != n || a[3].count != n + 1 || a[4].count != nnz || a[5].count != nnz) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      return ZLVaddsos(model, n, nnz, ptr<int>(a[2]), ptr<int>(a[3]), ptr<int>(a[4]),
                       ptr<double>(a[5]));
    }
    case 106: {
      if (!layout(a, {T_INT, T_INT, T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_DBLARRAY})) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const int32_t nlo = ival(a[0]);
      const int32_t nup = ival(a[1]);
      // Both index lists come before both value lists, so a[2] pairs with a[4] for the lower
      // bounds and a[3] with a[5] for the upper ones.
      if (a[2].count != nlo || a[4].count != nlo || a[3].count != nup || a[5].count != nup) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      // A side with no entries makes no call, and a failure on the lower bounds leaves the upper
      // ones untouched.
      int rc = nlo > 0 ? ZLVsetdblattrlist(model, "LB", nlo, ptr<int>(a[2]), ptr<double>(a[4])) : 0;
      if (rc == 0 && nup > 0) {
        rc = ZLVsetdblattrlist(model, "UB", nup, ptr<int>(a[3]), ptr<double>(a[5]));
      }
      return rc;
    }
    case 107: return setlist(model, a, "RHS", T_DBLARRAY);
    case 108: return setlist(model, a, "Obj", T_DBLARRAY);
    case 110: return setlist(model, a, "BranchPriority", T_INTARRAY);
    case 111:
      return a.size() == 1 && is(a[0], T_DOUBLE) ? ZLVsetdblattr(model, "ObjCon", dval(a[0]))
                                                 : ZLV_ERROR_INVALID_ARGUMENT;
    case 112: return setlist(model, a, "VType", T_BYTES);
    case 113: return setlist(model, a, "Sense", T_BYTES);
    case 114: return setlist(model, a, "QCRHS", T_DBLARRAY);
    case 115: return setlist(model, a, "QCSense", T_BYTES);
    case 116: return setnames(model, a, "QCName");
    case 117:
      // The name is a lone text argument; one without a text is refused instead of clearing the
      // name.
      return a.size() == 1 && textof(a[0]) != nullptr ? ZLVsetstrattr(model, "ModelName", textof(a[0]))
                                                    : ZLV_ERROR_INVALID_ARGUMENT;
    case 118: return setnames(model, a, "VarName");
    case 119: return setnames(model, a, "ConstrName");
    case 120: return dellist(model, a, ZLVdelconstrs);
    case 121: return dellist(model, a, ZLVdelvars);
    case 122: return dellist(model, a, ZLVdelsos);
    case 123: return dellist(model, a, ZLVdelqconstrs);
    case 124: return a.empty() ? ZLVdelq(model) : ZLV_ERROR_INVALID_ARGUMENT;
    case 125: {
      if (!layout(a, {T_INT, T_INTARRAY, T_INTARRAY, T_DBLARRAY})) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const int32_t n = ival(a[0]);
      if (a[1].count != n || a[2].count != n || a[3].count != n) return ZLV_ERROR_INVALID_ARGUMENT;
      return ZLVaddqpterms(model, n, ptr<int>(a[1]), ptr<int>(a[2]), ptr<double>(a[3]));
    }
    case 126: {
      if (!layout(a, {T_INT, T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_DBLARRAY})) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const int32_t total = ival(a[0]);
      if (a[1].count != a[2].count || a[3].count != total || a[4].count != total) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const int *start = ptr<int>(a[1]);
      const int *count = ptr<int>(a[2]);
      int rc = 0;
      // The position in the start and count lists is the variable's index, and all points lie in
      // two common arrays. With start 0, 3 and count 3, 2 the variable 1 takes the points 3 and 4.
      // A count of 0 leaves the variable as it is.
      for (int64_t j = 0; rc == 0 && j < a[1].count; ++j) {
        if (count[j] <= 0) continue;
        if (start[j] < 0 || start[j] + count[j] > total) return ZLV_ERROR_INVALID_ARGUMENT;
        rc = ZLVsetpwlobj(model, static_cast<int>(j), count[j], ptr<double>(a[3]) + start[j],
                          ptr<double>(a[4]) + start[j]);
      }
      return rc;
    }
    case 127: return setlist(model, a, "VarHintPri", T_INTARRAY);
    case 128: return setlist(model, a, "VarHintVal", T_DBLARRAY);
    case 129:
    case 130: {
      if (a.size() != 2 || !is(a[0], T_INT)) return ZLV_ERROR_INVALID_ARGUMENT;
      int n = 0;
      int m = 0;
      ZLVgetintattr(model, "NumVars", &n);
      ZLVgetintattr(model, "NumConstrs", &m);
      // One array covers variables and constraints, the variables first. With 3 variables and 2
      // constraints it has 5 entries: 0 to 2 go to the variable attribute, 3 and 4 to the
      // constraint attribute.
      if (a[1].count != n + m) return ZLV_ERROR_INVALID_ARGUMENT;
      if (routine == 129) {
        int rc = ZLVsetintattrarray(model, "VBasis", 0, n, ptr<int>(a[1]));
        // The constraint part is left out when the variable part failed or there are no
        // constraints.
        return rc == 0 && m > 0 ? ZLVsetintattrarray(model, "CBasis", 0, m, ptr<int>(a[1]) + n)
                                : rc;
      }
      int rc = ZLVsetdblattrarray(model, "PStart", 0, n, ptr<double>(a[1]));
      return rc == 0 && m > 0 ? ZLVsetdblattrarray(model, "DStart", 0, m, ptr<double>(a[1]) + n)
                              : rc;
    }
    case 135: return setlist(model, a, "Lazy", T_INTARRAY);
    case 136: {
      if (a.empty() || !is(a[0], T_INT)) return ZLV_ERROR_INVALID_ARGUMENT;
      const int32_t k = ival(a[0]);
      int rc = ZLVsetintattr(model, "NumStart", k > 0 ? k : 0);
      // A count of 0 or less ends here with NumStart set to 0; the message must then hold nothing
      // but the count.
      if (k <= 0 || rc != 0) return a.size() == 1 ? rc : ZLV_ERROR_INVALID_ARGUMENT;
      if (!layout(a, {T_INT, T_INTARRAY, T_INTARRAY, T_DBLARRAY}) ||
          a[2].count != a[1].count || a[3].count != a[1].count) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      for (int64_t e = 0; rc == 0 && e < a[1].count; ++e) {
        // The entries are triples of start number, variable and value. StartNumber is set before
        // each write because it selects the start that the Start attribute refers to.
        rc = ZLVsetintparam(ZLVgetenv(model), "StartNumber", ptr<int>(a[1])[e]);
        if (rc == 0) rc = ZLVsetdblattrelement(model, "Start", ptr<int>(a[2])[e], ptr<double>(a[3])[e]);
      }
      return rc;
    }
    case 137: return setlist(model, a, "Partition", T_INTARRAY);
    case 139: return setnames(model, a, "VTag");
    case 140: return setnames(model, a, "CTag");
    case 141: return setnames(model, a, "QCTag");
    case 144: return setlist(model, a, "PoolIgnore", T_INTARRAY);
    case 145: return setlist(model, a, "IISLBForce", T_INTARRAY);
    case 146: return setlist(model, a, "IISUBForce", T_INTARRAY);
    case 147: return setlist(model, a, "IISConstrForce", T_INTARRAY);
    case 148: return setlist(model, a, "IISSOSForce", T_INTARRAY);
    case 149: return setlist(model, a, "IISQConstrForce", T_INTARRAY);
    // Routines without a case of their own are passed on; the caller has already limited the
    // number to 100 to 158.
    default: return applymodelchange(model, routine, a);
  }
}

// Routine 13: a scalar attribute (M, type, name) answered by (result, value).
std::vector<workerarg> getattr(ZLVmodel *model, const args_t &a) {
  // With a wrong number of arguments the name stays null, and the next check refuses the request
  // without reading further.
  const int32_t type = a.size() == 3 ? ival(a[1]) : -1;
  const char *name = a.size() == 3 ? textof(a[2]) : nullptr;
  if (name == nullptr) return {intv(ZLV_ERROR_INVALID_ARGUMENT), intv(0)};
  // The type code picks the getter: 1 for integers, 3 for texts, 0 for characters; any other value
  // is read as a double. The reply always has two values, also on failure, so its length does not
  // depend on the result.
  if (type == 1) {
    int v = 0;
    const int rc = ZLVgetintattr(model, name, &v);
    return {intv(rc), intv(rc == 0 ? v : 0)};
  }
  if (type == 3) {
    char *v = nullptr;
    const int rc = ZLVgetstrattr(model, name, &v);
    std::string s = rc == 0 && v != nullptr ? v : "";
    // The terminator is part of the value and its count: "ab" travels with count 3, and a missing
    // text as a lone terminator with count 1.
    s.push_back('\0');
    return {intv(rc), workerarg{T_STRING, static_cast<int64_t>(s.size()), s}};
  }
  if (type == 0) {
    char v = 0;
    // A single character is read as element 0, through the element getter.
    const int rc = ZLVgetcharattrelement(model, name, 0, &v);
    return {intv(rc), scalar(T_CHAR, &v, 1)};
  }
  double v = 0;
  const int rc = ZLVgetdblattr(model, name, &v);
  return {intv(rc), dblv(rc == 0 ? v : 0)};
}

// Routine 14: an attribute array or list (M, type, name, start, length, indices) answered by
// (result, values).
std::vector<workerarg> getattrarray(ZLVmodel *model, const args_t &a) {
  if (!layout(a, {T_INT, T_INT, T_STRING, T_INT, T_INT, T_INTARRAY}) || textof(a[2]) == nullptr) {
    return {intv(ZLV_ERROR_INVALID_ARGUMENT), bytesv("")};
  }
  const int32_t type = ival(a[1]);
  const char *name = textof(a[2]);
  const int32_t start = ival(a[3]);
  const int32_t len = ival(a[4]);
  if (len < 0 || (a[5].count != 0 && a[5].count != len)) {
    return {intv(ZLV_ERROR_INVALID_ARGUMENT), bytesv("")};
  }
  // A list of indices takes precedence and start is then ignored; without one, the range from
  // start with len elements is read. Each branch below makes this same choice for its type.
  const int *list = a[5].count != 0 ? ptr<int>(a[5]) : nullptr;
  const size_t n = static_cast<size_t>(len);
  int rc = 0;
  if (type == 1) {
    std::vector<int32_t> v(n);
    rc = list != nullptr ? ZLVgetintattrlist(model, name, len, list, v.data())
                         : ZLVgetintattrarray(model, name, start, len, v.data());
    // On failure an empty array goes back, so the client never sees partly filled values.
    return {intv(rc), arr(T_INTARRAY, rc == 0 ? v : std::vector<int32_t>{})};
  }
  if (type == 0) {
    std::string v(n, '\0');
    rc = list != nullptr ? ZLVgetcharattrlist(model, name, len, list, v.data())
                         : ZLVgetcharattrarray(model, name, start, len, v.data());
    return {intv(rc), bytesv(rc == 0 ? v : "")};
  }
  if (type == 3) {
    std::vector<char *> v(n, nullptr);
    rc = list != nullptr ? ZLVgetstrattrlist(model, name, len, list, v.data())
                         : ZLVgetstrattrarray(model, name, start, len, v.data());
    std::string block;
    // A missing text is sent as an empty one, so positions are kept: "a", null, "b" become five
    // bytes with three terminators. names on the same number of elements would split them again.
    for (size_t k = 0; rc == 0 && k < n; ++k) {
      if (v[k] != nullptr) block += v[k];
      block.push_back('\0');
    }
    return {intv(rc), bytesv(block)};
  }
  std::vector<double> v(n);
  rc = list != nullptr ? ZLVgetdblattrlist(model, name, len, list, v.data())
                       : ZLVgetdblattrarray(model, name, start, len, v.data());
  return {intv(rc), arr(T_DBLARRAY, rc == 0 ? v : std::vector<double>{})};
}

// Routines 19 and 20: (M, start, length, flag) answered by (result, int64 nonzeros, starts,
// indices, values).
std::vector<workerarg> getmatrix(ZLVmodel *model, bool rows, const args_t &a) {
  if (!layout(a, {T_INT, T_INT, T_INT, T_INT}) || ival(a[2]) < 0) {
    return failreply(ZLV_ERROR_INVALID_ARGUMENT, {i64v(0), bytesv(""), bytesv(""), bytesv("")});
  }
  const int start = ival(a[1]);
  const int len = ival(a[2]);
  // The row and the column getter have the same signature, so one body serves routines 19 and 20.
  auto get = rows ? ZLVXgetconstrs : ZLVXgetvars;
  size_t nnz = 0;
  // The first call passes no arrays and only asks for the number of nonzeros, which sizes the
  // arrays for the second call.
  int rc = get(model, &nnz, nullptr, nullptr, nullptr, start, len);
  if (rc != 0) return failreply(rc, {i64v(0), bytesv(""), bytesv(""), bytesv("")});
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  // A flag of 0 asks for the count alone, and the three arrays then go back empty. There are len
  // starts and no closing one; the last row or column ends at the nonzero count.
  if (ival(a[3]) != 0) {
    beg.resize(static_cast<size_t>(len));
    ind.resize(nnz);
    val.resize(nnz);
    // The starts are written straight into 64-bit integers, which relies on size_t being 64 bits
    // wide.
    rc = get(model, &nnz, reinterpret_cast<size_t *>(beg.data()), ind.data(), val.data(), start,
             len);
  }
  return {intv(rc), i64v(static_cast<int64_t>(nnz)), arr(T_INT64ARRAY, beg),
          arr(T_INTARRAY, ind), arr(T_DBLARRAY, val)};
}

// Routine 21: (M, start, length, flag) answered by the result, the member count, types, starts,
// indices and weights. It asks for the size first and fills the arrays only if the flag is set, as
// getmatrix does.
std::vector<workerarg> getsos(ZLVmodel *model, const args_t &a) {
  // The values after the code in a failed reply; their number must match the successful reply at
  // the end.
  const auto empty = {intv(0), bytesv(""), bytesv(""), bytesv(""), bytesv("")};
  if (!layout(a, {T_INT, T_INT, T_INT, T_INT}) || ival(a[2]) < 0) {
    return failreply(ZLV_ERROR_INVALID_ARGUMENT, empty);
  }
  const int start = ival(a[1]);
  const int len = ival(a[2]);
  int members = 0;
  int rc = ZLVgetsos(model, &members, nullptr, nullptr, nullptr, nullptr, start, len);
  if (rc != 0) return failreply(rc, empty);
  std::vector<int32_t> type, beg, ind;
  std::vector<double> w;
  if (ival(a[3]) != 0) {
    type.resize(static_cast<size_t>(len));
    beg.resize(static_cast<size_t>(len));
    ind.resize(static_cast<size_t>(members));
    w.resize(static_cast<size_t>(members));
    rc = ZLVgetsos(model, &members, type.data(), beg.data(), ind.data(), w.data(), start, len);
  }
  return {intv(rc), intv(members), arr(T_INTARRAY, type), arr(T_INTARRAY, beg),
          arr(T_INTARRAY, ind), arr(T_DBLARRAY, w)};
}

// Routine 22: (M, flag) answered by the result, the number of quadratic objective terms and their
// row indices, column indices and values. The arrays stay empty when the flag is 0.
std::vector<workerarg> getq(ZLVmodel *model, const args_t &a) {
  const auto empty = {intv(0), bytesv(""), bytesv(""), bytesv("")};
  if (!layout(a, {T_INT, T_INT})) return failreply(ZLV_ERROR_INVALID_ARGUMENT, empty);
  int n = 0;
  int rc = ZLVgetq(model, &n, nullptr, nullptr, nullptr);
  if (rc != 0) return failreply(rc, empty);
  std::vector<int32_t> r, c;
  std::vector<double> v;
  if (ival(a[1]) != 0) {
    r.resize(static_cast<size_t>(n));
    c.resize(static_cast<size_t>(n));
    v.resize(static_cast<size_t>(n));
    rc = ZLVgetq(model, &n, r.data(), c.data(), v.data());
  }
  return {intv(rc), intv(n), arr(T_INTARRAY, r), arr(T_INTARRAY, c), arr(T_DBLARRAY, v)};
}

// Routine 23: (M, index, flag) answered by the result, then the linear part as count, indices and
// values, then the quadratic part as count, rows, columns and values. Eight values in all, also on
// failure.
std::vector<workerarg> getqconstr(ZLVmodel *model, const args_t &a) {
  const auto empty = {intv(0), bytesv(""), bytesv(""), intv(0), bytesv(""), bytesv(""),
                      bytesv("")};
  if (!layout(a, {T_INT, T_INT, T_INT})) return failreply(ZLV_ERROR_INVALID_ARGUMENT, empty);
  const int index = ival(a[1]);
  int nl = 0;
  int nq = 0;
  // One call yields both sizes, because the linear and the quadratic part have lengths of their
  // own.
  int rc = ZLVgetqconstr(model, index, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr);
  if (rc != 0) return failreply(rc, empty);
  std::vector<int32_t> li, qr, qc;
  std::vector<double> lv, qv;
  if (ival(a[2]) != 0) {
    li.resize(static_cast<size_t>(nl));
    lv.resize(static_cast<size_t>(nl));
    qr.resize(static_cast<size_t>(nq));
    qc.resize(static_cast<size_t>(nq));
    qv.resize(static_cast<size_t>(nq));
    rc = ZLVgetqconstr(model, index, &nl, li.data(), lv.data(), &nq, qr.data(), qc.data(),
                       qv.data());
  }
  return {intv(rc),           intv(nl),           arr(T_INTARRAY, li), arr(T_DBLARRAY, lv),
          intv(nq),           arr(T_INTARRAY, qr), arr(T_INTARRAY, qc), arr(T_DBLARRAY, qv)};
}

// Routine 56: (M, variable, flag) answered by the result, the number of points and their x and y
// values. As in the other queries, the size is asked for first.
std::vector<workerarg> getpwl(ZLVmodel *model, const args_t &a) {
  const auto empty = {intv(0), bytesv(""), bytesv("")};
  if (!layout(a, {T_INT, T_INT, T_INT})) return failreply(ZLV_ERROR_INVALID_ARGUMENT, empty);
  int n = 0;
  int rc = ZLVgetpwlobj(model, ival(a[1]), &n, nullptr, nullptr);
  if (rc != 0) return failreply(rc, empty);
  std::vector<double> x, y;
  if (ival(a[2]) != 0) {
    x.resize(static_cast<size_t>(n));
    y.resize(static_cast<size_t>(n));
    rc = ZLVgetpwlobj(model, ival(a[1]), &n, x.data(), y.data());
  }
  return {intv(rc), intv(n), arr(T_DBLARRAY, x), arr(T_DBLARRAY, y)};
}

// Routines 24, 25 and 70: (M, name) answered by (result, index). The index starts at -1, so 0,
// which is a real element, is not reported for a request that was refused.
std::vector<workerarg> byname(ZLVmodel *model, int32_t routine, const args_t &a) {
  if (a.size() != 2 || textof(a[1]) == nullptr) return {intv(ZLV_ERROR_INVALID_ARGUMENT), intv(-1)};
  int index = -1;
  const int rc = routine == 24   ? ZLVgetvarbyname(model, textof(a[1]), &index)
                 : routine == 25 ? ZLVgetconstrbyname(model, textof(a[1]), &index)
                                 : ZLVgetqconstrbyname(model, textof(a[1]), &index);
  return {intv(rc), intv(index)};
}

// A sub-environment under a new id; the ids of sub-environments that are discarded are dropped
// all together (a discard frees the environments they stand for).
int32_t addsubenv(ZLVenv *env, ZLVenv *sub) {
  modelset &set = g_models[env];
  // The same environment asked for twice keeps its first id. Parameter changes sent under either
  // answer thus reach the same place, and a discard has one entry to remove.
  for (const auto &entry : set.subenvs) {
    if (entry.second == sub) return entry.first;
  }
  const int32_t id = set.nextsubid++;
  set.subenvs[id] = sub;
  return id;
}

// Removes only the ids and frees nothing. It has to run before the library's discard call, while
// the slots still hold the pointers to compare with.
void dropsubenvs(ZLVenv *env, ZLVenv *const *slots, int32_t count) {
  auto &subenvs = g_models[env].subenvs;
  for (auto it = subenvs.begin(); it != subenvs.end();) {
    bool discarded = false;
    for (int32_t k = 0; k < count; ++k) discarded = discarded || slots[k] == it->second;
    // erase returns the following entry, so the loop advances either way without using an invalid
    // iterator. Null slots match nothing, as only non-null environments are given ids.
    it = discarded ? subenvs.erase(it) : std::next(it);
  }
}

// Keeps the model's message of a failing routine for the next error-text request.
void noteresult(ZLVenv *env, ZLVmodel *model, const std::vector<workerarg> &reply,
                int32_t routine) {
  modelset &set = g_models[env];
  // Cleared first, so a routine that succeeds also withdraws the message of an earlier one that
  // failed.
  set.haserror = false;
  // The first value of routine 32 is its answer and not an error code: a 1 there means the
  // attribute is available, so it must not be noted as a failure.
  if (routine == 32 || reply.empty() || reply[0].type != T_INT || ival(reply[0]) == 0) return;
  const char *msg = ZLVgeterrormsg(ZLVgetenv(model));
  // The text is copied, so later library calls on the model's environment cannot change it before
  // the client asks.
  set.lasterror = msg != nullptr ? msg : "";
  set.haserror = true;
}

}  // namespace

// Reads an attribute by its row in the attribute table. It builds the argument list of routine 13
// or 14 itself and uses the same functions, so the value travels in the same form as for those
// routines.
std::vector<workerarg> workerattrvalue(ZLVmodel *model, int32_t row) {
  if (model == nullptr || row < 0 || row >= zelvon::ATTR_NUMROWS) {
    return {intv(ZLV_ERROR_DATA_NOT_AVAILABLE), intv(0)};
  }
  const zelvon::attrentry &e = zelvon::attrinit[row];
  const std::string name = e.name;
  // The model id is a dummy 0, since getattr and getattrarray get the model directly and do not
  // use the value. The count of the name includes its terminator.
  args_t a = {intv(0), intv(e.type), workerarg{T_STRING, static_cast<int64_t>(name.size()) + 1,
                                               name + '\0'}};
  if (e.kind == zelvon::OBJ_MODEL) return getattr(model, a);
  // An array attribute travels whole, as routine 14 sends it.
  static const char *const counts[] = {nullptr,         "NumVars",       "NumConstrs",
                                       "NumSOS",        "NumQConstrs",   "NumGenConstrs",
                                       "NumNLConstrs"};
  // The element kind, 1 to 6, selects the attribute that tells how many elements there are. Kind 0
  // has no entry, and the range check before the lookup keeps it out.
  int n = 0;
  if (e.kind < 1 || e.kind > 6 || ZLVgetintattr(model, counts[e.kind], &n) != 0) {
    return {intv(ZLV_ERROR_DATA_NOT_AVAILABLE), bytesv("")};
  }
  // These three complete the six arguments of routine 14: start 0, length n and an empty index
  // list, which together mean the whole range.
  a.push_back(intv(0));
  a.push_back(intv(n));
  a.push_back(workerarg{T_INTARRAY, 0, ""});
  return getattrarray(model, a);
}

// Hands out a message once: the flag is cleared here, so a second request gets null until another
// routine fails. The text stays owned by the set and is overwritten by the next failure.
const char *workermodelerror(ZLVenv *env) {
  auto it = g_models.find(env);
  if (it == g_models.end() || !it->second.haserror) return nullptr;
  it->second.haserror = false;
  return it->second.lasterror.c_str();
}

ZLVenv *workermodelenv(ZLVenv *env, int32_t envid) {
  // This range must be tested first, since ids of sub-environments also lie above MODELENVBASE.
  // The id 2000001 is looked up in subenvs, while 1000003 stands for the environment of model 3.
  if (envid > SUBENVBASE) {
    auto it = g_models.find(env);
    if (it == g_models.end()) return nullptr;
    auto e = it->second.subenvs.find(envid);
    return e != it->second.subenvs.end() ? e->second : nullptr;
  }
  served *s = envid > MODELENVBASE ? find(env, envid - MODELENVBASE) : nullptr;
  // A model that shares the job's environment yields null, because load never gave out an id of
  // this kind for it.
  return s != nullptr && ZLVgetenv(s->model) != env ? ZLVgetenv(s->model) : nullptr;
}

ZLVmodel *workermodel(ZLVenv *env, int32_t id) {
  served *s = find(env, id);
  return s != nullptr ? s->model : nullptr;
}

// The set takes over the model and frees it later, so the caller must not free it after this call.
int32_t workermodeladd(ZLVenv *env, ZLVmodel *model) {
  modelset &set = g_models[env];
  const int32_t id = set.nextid++;
  set.models[id].model = model;
  return id;
}

// An unknown id is ignored. If the dropped model had an update open, openid no longer finds it and
// further change records are skipped without a reply.
void workermodeldrop(ZLVenv *env, int32_t id) {
  auto it = g_models.find(env);
  if (it == g_models.end()) return;
  auto m = it->second.models.find(id);
  if (m == it->second.models.end()) return;
  ZLVfreemodel(m->second.model);
  it->second.models.erase(m);
}

// The result tells whether the routine belongs here at all; false lets the caller try elsewhere.
// Errors of a routine that does belong here are put into the reply, and hasreply tells whether one
// is to be sent.
bool workermodelcommand(ZLVenv *env, int32_t envid, int32_t routine, const args_t &args,
                        bool *hasreply, std::vector<workerarg> *reply) {
  *hasreply = false;
  reply->clear();
  if (routine == 3) {
    *hasreply = true;
    *reply = load(env, envid, args);
    return true;
  }
  if (routine >= 100 && routine <= 158) {
    // Change records carry no model id: they belong to the update routine 7 opened.
    auto it = g_models.find(env);
    // Without an open update openid is 0, which finds no model, and the record is swallowed below.
    served *open = it != g_models.end() ? find(env, it->second.openid) : nullptr;
    if (open == nullptr) return true;
    // After the first failure the remaining changes are not applied, as they may build on the
    // failed one. No reply is sent for a change; the client learns the code from routine 8.
    if (open->failed == 0) open->failed = change(open->model, routine, args);
    return true;
  }
  if (routine == 71 || routine == 72 || routine == 82) {
    // Tuning sub-environments of an environment (the job's or a model's).
    *hasreply = true;
    ZLVenv *owner = nullptr;
    if (!args.empty() && args[0].type == T_INT) {
      // The owner is the job's environment or one of its models' own environments, by the same
      // rule load uses.
      owner = ival(args[0]) == envid ? env : workermodelenv(env, ival(args[0]));
    }
    if (routine == 72) {
      if (owner != nullptr) {
        // The ids go first, while the two lists still exist; ZLVdiscardtuneenvs runs after them.
        dropsubenvs(env, owner->tuneenvs, owner->numtuneenvs);
        dropsubenvs(env, owner->tuneignoreenvs, owner->numtuneignoreenvs);
        ZLVdiscardtuneenvs(owner);
      }
      return true;
    }
    // Only routine 71 with two arguments looks up an environment. Routine 82 always takes the null
    // path and is answered as not supported.
    ZLVenv *sub = owner != nullptr && routine == 71 && args.size() == 2
                      ? ZLVgettuneenv(owner, ival(args[1]))
                      : nullptr;
    *reply = sub != nullptr ? std::vector<workerarg>{intv(0), intv(addsubenv(env, sub))}
                            : std::vector<workerarg>{intv(ZLV_ERROR_NOT_SUPPORTED), intv(0)};
    return true;
  }
  // The routines whose first argument is a model id. Routine 7 is the only one of them that sends
  // no reply.
  const bool modelroutine = routine == 7 || routine == 8 || routine == 13 || routine == 14 ||
                            routine == 26 || routine == 34 || routine == 35 || routine == 60 ||
                            routine == 61 ||
                            (routine >= 18 && routine <= 25) || routine == 32 || routine == 56 ||
                            routine == 70;
  if (!modelroutine) return false;
  served *s = !args.empty() && args[0].type == T_INT ? find(env, ival(args[0])) : nullptr;
  *hasreply = routine != 7;
  if (s == nullptr) {
    // An unknown model: the reply has the routine's layout with the error code.
    switch (routine) {
      case 7: return true;
      case 8: {
        *reply = {intv(ZLV_ERROR_INVALID_ARGUMENT)};
        // Same shape as counts: 23 values with doubles at 19 and 20.
        for (int k = 1; k < 23; ++k) reply->push_back(k == 19 || k == 20 ? dblv(0) : intv(0));
        return true;
      }
      // For an unknown model the answer is 0, meaning not available, since this routine's reply
      // has no place for an error code.
      case 32: *reply = {intv(0)}; return true;
      default: break;
    }
    *reply = {intv(ZLV_ERROR_INVALID_ARGUMENT)};
    // The number of values after the code equals that of the routine's normal reply: four for the
    // matrix queries, so five values in all, and seven for a quadratic constraint. A routine whose
    // reply grows needs its number changed here.
    const int extra = routine == 19 || routine == 20 || routine == 22 ? 4
                      : routine == 21                                 ? 5
                      : routine == 23                                 ? 7
                      : routine == 56                                 ? 3
                                                                      : 1;
    for (int k = 0; k < extra; ++k) reply->push_back(intv(0));
    return true;
  }
  ZLVmodel *model = s->model;
  switch (routine) {
    // Opens the update: change records that follow go to this model, and a failure left from
    // before is forgotten.
    case 7:
      g_models[env].openid = ival(args[0]);
      s->failed = 0;
      break;
    case 8: {
      // The kept failure is taken and reset and the update closed before anything else, so the
      // next update starts clean whatever happens below.
      int rc = s->failed;
      s->failed = 0;
      g_models[env].openid = 0;
      // The pending changes are applied only if each of them was accepted. Otherwise, or if the
      // update itself fails, they are dropped, and the counts sent back are read after that.
      if (rc == 0) rc = ZLVupdatemodel(model);
      if (rc != 0) dropmodelchanges(model);
      *reply = counts(model, rc);
      break;
    }
    case 13: *reply = getattr(model, args); break;
    case 14: *reply = getattrarray(model, args); break;
    case 18: {
      double v = 0;
      const int rc = layout(args, {T_INT, T_INT, T_INT})
                         ? ZLVgetcoeff(model, ival(args[1]), ival(args[2]), &v)
                         : ZLV_ERROR_INVALID_ARGUMENT;
      *reply = {intv(rc), dblv(v)};
      break;
    }
    case 19: *reply = getmatrix(model, true, args); break;
    case 20: *reply = getmatrix(model, false, args); break;
    case 21: *reply = getsos(model, args); break;
    case 22: *reply = getq(model, args); break;
    case 23: *reply = getqconstr(model, args); break;
    case 24:
    case 25:
    case 70: *reply = byname(model, routine, args); break;
    case 32:
      *reply = {intv(args.size() == 2 && textof(args[1]) != nullptr
                         ? ZLVisattravailable(model, textof(args[1]))
                         : 0)};
      break;
    case 56: *reply = getpwl(model, args); break;
    case 26:
      *reply = {intv(ZLVconverttofixed(model))};
      break;
    case 34:
    case 60: {
      // Routine 34 asks for a concurrent environment and routine 60 for a multi-objective one.
      // Both answer with an id that workermodelenv resolves later.
      ZLVenv *sub = args.size() == 2 ? (routine == 34 ? ZLVgetconcurrentenv(model, ival(args[1]))
                                                      : ZLVgetmultiobjenv(model, ival(args[1])))
                                     : nullptr;
      *reply = sub != nullptr ? std::vector<workerarg>{intv(0), intv(addsubenv(env, sub))}
                              : std::vector<workerarg>{intv(ZLV_ERROR_INVALID_ARGUMENT), intv(0)};
      break;
    }
    case 35:
    case 61:
      // As with the tuning environments, the ids are removed before the library discards what they
      // stand for. The reply stays empty.
      if (routine == 35) {
        dropsubenvs(env, model->concurrentenvs, model->numconcurrentenvs);
        ZLVdiscardconcurrentenvs(model);
      } else {
        dropsubenvs(env, model->multiobjenvs, model->nummultiobjenvs);
        ZLVdiscardmultiobjenvs(model);
      }
      break;
    default: break;
  }
  // Runs after each routine on a known model. An empty reply, as from routines 7, 35 and 61, only
  // clears the earlier message.
  noteresult(env, model, *reply, routine);
  return true;
}

// The set holds plain pointers, so the models are freed one by one before it is erased. The ids of
// sub-environments go with the set, and numbering would start again at 1 for the same environment.
void workermodelsfree(ZLVenv *env) {
  auto it = g_models.find(env);
  if (it == g_models.end()) return;
  for (auto &entry : it->second.models) ZLVfreemodel(entry.second.model);
  g_models.erase(it);
}

}  // namespace zelvonserver
