// The attribute cache of a remote model. Every attribute read of a remote model (scalars of a
// number type, arrays of every type) is answered from a per-model cache that holds the whole
// value: one element for a scalar, one per object of its kind for an array. An attribute not yet
// in the cache is fetched whole at its first read; attributes the caller marked with
// ZLVprefetchattr are fetched together, in one exchange, at the first read of any attribute. A
// change of the solution, start, objective, pass or scenario number drops the attributes whose
// value depends on it; an update, reset, long call or free of the model drops the whole cache.
// A string array is kept as one block: a text pointer per element followed by the texts, so
// the pointers a read hands out stay valid for as long as the cache holds the attribute.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "env/attrs/attrinterface.h"
#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "remote/proxy/proxy.h"
#include "remote/rmtmodel.h"
#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

struct rmtattrcache {
  int32_t status[ATTR_NUMROWS];  // RMT_NOTFETCHED, 0 fetched, else the fetch's error
  int32_t mark[ATTR_NUMROWS];    // 1: fetch with the next exchange
  void *value[ATTR_NUMROWS];     // the fetched value (status 0), else NULL
  int64_t count[ATTR_NUMROWS];   // elements the value holds
  int32_t marks;                 // attributes marked so far
  int32_t snapshot[5];  // StartNumber, SolutionNumber, ObjPassNumber, ObjNumber, ScenarioNumber
};

namespace {

constexpr int32_t RMT_NOTFETCHED = -1;

constexpr const char *STARTNUMATTRNAMES[] = {"Start"};
constexpr const char *SOLNUMATTRNAMES[] = {"PoolNX",
                                           "Xn",
                                           "ObjNVal",
                                           "PoolNObjVal",
                                           "PoolObjVal",
                                           "PoolNMaxVio",
                                           "PoolNBoundVio",
                                           "PoolNBoundVioIndex",
                                           "PoolNBoundVioSum",
                                           "PoolNConstrVio",
                                           "PoolNConstrVioIndex",
                                           "PoolNConstrVioSum",
                                           "PoolNIntVio",
                                           "PoolNIntVioIndex",
                                           "PoolNIntVioSum"};
constexpr const char *OBJPASSNUMATTRNAMES[] = {
    "ObjPassNIterCount", "ObjPassNMIPGap", "ObjPassNNodeCount",
    "ObjPassNObjBound",  "ObjPassNObjVal", "ObjPassNOpenNodeCount",
    "ObjPassNRuntime",   "ObjPassNStatus", "ObjPassNWork"};
constexpr const char *OBJNUMATTRNAMES[] = {"ObjN",       "ObjNVal",      "ObjNCon",
                                           "ObjNWeight", "ObjNPriority", "ObjNRelTol",
                                           "ObjNAbsTol", "ObjNName",     "ObjNPass"};
constexpr const char *SCENARIONUMATTRNAMES[] = {"ScenNLB",       "ScenNUB",    "ScenNObj",
                                                "ScenNRHS",      "ScenNName",  "ScenNX",
                                                "ScenNObjBound", "ScenNObjVal"};

int mismatch(rmtconn *conn) {
  std::snprintf(conn->errmsg, sizeof conn->errmsg, "Unrecognized response, args mismatch");
  return ZLV_ERROR_NETWORK;
}

// A model-level string attribute: read from the server at every read, never cached.
bool modelstring(int32_t row) {
  return attrinit[row].kind == OBJ_MODEL && attrinit[row].type == ATTR_STR;
}

size_t elembytes(int32_t type) { return type == ATTR_CHAR ? 1 : type == ATTR_INT ? 4 : 8; }

void snapshots(const ZLVenv *env, int32_t out[5]) {
  out[0] = env->par[P_StartNumber].i;
  out[1] = env->par[P_SolutionNumber].i;
  out[2] = env->par[P_ObjPassNumber].i;
  out[3] = env->par[P_ObjNumber].i;
  out[4] = env->par[P_ScenarioNumber].i;
}

void dropone(ZLVenv *env, rmtattrcache *c, int32_t row) {
  c->status[row] = RMT_NOTFETCHED;
  envfree(env, c->value[row]);
  c->value[row] = nullptr;
  c->count[row] = 0;
}

template <size_t N>
void drop(ZLVenv *env, rmtattrcache *c, const char *const (&names)[N]) {
  for (const char *name : names) {
    const int32_t row = attrstaticrow(env, name);
    if (row >= 0) dropone(env, c, row);
  }
}

// Creates the cache, or drops what the parameters changed since the last look invalidate.
int prefetchsync(ZLVmodel *model, rmtattrcache **out) {
  ZLVenv *env = model->env;
  *out = nullptr;
  if (model->attrs == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  rmtattrcache *c = model->attrs->remotecache;
  int32_t now[5];
  snapshots(env, now);
  if (c == nullptr) {
    c = static_cast<rmtattrcache *>(envcalloc(env, 1, sizeof(rmtattrcache)));
    if (c == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t &s : c->status) s = RMT_NOTFETCHED;
    std::memcpy(c->snapshot, now, sizeof now);
    model->attrs->remotecache = c;
    *out = c;
    return 0;
  }
  if (now[0] != c->snapshot[0]) drop(env, c, STARTNUMATTRNAMES);
  if (now[1] != c->snapshot[1]) drop(env, c, SOLNUMATTRNAMES);
  const bool passchanged = now[2] != c->snapshot[2] || (now[2] == -1 && now[3] != c->snapshot[3]);
  if (passchanged) drop(env, c, OBJPASSNUMATTRNAMES);
  if (now[3] != c->snapshot[3]) drop(env, c, OBJNUMATTRNAMES);
  if (now[4] != c->snapshot[4]) drop(env, c, SCENARIONUMATTRNAMES);
  std::memcpy(c->snapshot, now, sizeof now);
  *out = c;
  return 0;
}

// The number of objects of a kind as the stub knows them (the nonlinear constraints from the
// counts of the last reply, the stub holding no expressions); 1 for a model-level attribute.
int64_t elementcount(ZLVmodel *model, int32_t kind) {
  if (kind == OBJ_MODEL) return 1;
  if (kind == OBJ_NLCONSTR) return model->data != nullptr ? model->data->numnlconstrs : 0;
  const int32_t n = attrkindcount(model, kind);
  return n > 0 ? n : 0;
}

// A fetched value, built from reply slot `slot` of the connection into a block of its own:
// count elements of the attribute's type; a string array as the text pointers followed by the
// texts, a model-level string as one pointer followed by its text. 10022 (nothing built) when
// the slot does not have that type and size.
int buildvalue(ZLVenv *env, rmtconn *conn, int slot, int32_t row, int64_t count, void **out) {
  *out = nullptr;
  const int32_t type = attrinit[row].type;
  const bool scalar = attrinit[row].kind == OBJ_MODEL;
  if (type == ATTR_STR) {
    if (slot >= conn->results.count) return mismatch(conn);
    const rmtslot &s = conn->results.slot[slot];
    const char *texts = static_cast<const char *>(s.data);
    if ((s.type != RMT_BYTES && s.type != RMT_STRING) || texts == nullptr || s.count < 1 ||
        texts[s.count - 1] != '\0') {
      return mismatch(conn);
    }
    int64_t found = 0;
    for (int64_t k = 0; k < s.count; ++k) found += texts[k] == '\0';
    if (found != count) return mismatch(conn);
    const size_t head = static_cast<size_t>(count) * sizeof(char *);
    auto *block = static_cast<char *>(envmalloc(env, head + static_cast<size_t>(s.count)));
    if (block == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    char *copy = block + head;
    std::memcpy(copy, texts, static_cast<size_t>(s.count));
    auto **ptrs = reinterpret_cast<char **>(block);
    for (int64_t k = 0; k < count; ++k) {
      ptrs[k] = copy;
      copy += std::strlen(copy) + 1;
    }
    *out = block;
    return 0;
  }
  void *block = envmalloc(env, static_cast<size_t>(count) * elembytes(type));
  if (block == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  if (!scalar) {
    const int32_t code = type == ATTR_CHAR ? RMT_BYTES : type == ATTR_INT ? RMT_INTARRAY : RMT_DBLARRAY;
    rc = rmtreplyarray(conn, slot, code, -1, count, block);
  } else if (type == ATTR_CHAR) {
    const rmtslot &s = conn->results.slot[slot];
    if (slot >= conn->results.count || s.type != RMT_CHAR || s.count != 1 || s.data == nullptr) {
      rc = mismatch(conn);
    } else {
      std::memcpy(block, s.data, 1);
    }
  } else if (type == ATTR_INT) {
    rc = rmtreplyint(conn, slot, static_cast<int32_t *>(block));
  } else {
    rc = rmtreplydbl(conn, slot, static_cast<double *>(block));
  }
  if (rc != 0) {
    envfree(env, block);
    return rc;
  }
  *out = block;
  return 0;
}

// Keeps the outcome of a fetch: a value (outcome 0) or a failure the server will repeat until
// the cache entry is dropped (10005, 10025). Other outcomes are not kept.
void store(ZLVenv *env, rmtattrcache *c, int32_t row, int32_t outcome, void *value,
           int64_t count) {
  if (outcome != 0 && outcome != ZLV_ERROR_DATA_NOT_AVAILABLE &&
      outcome != ZLV_ERROR_EXCEED_2B_NONZEROS) {
    envfree(env, value);
    return;
  }
  dropone(env, c, row);
  c->status[row] = outcome;
  if (outcome == 0) {
    c->value[row] = value;
    c->count[row] = count;
  } else {
    envfree(env, value);
  }
}

// One exchange of routine 73 for the marked attributes not yet in the cache; the marks are
// cleared. Each reply is (result, value). The replies are all received before anything is
// kept: a value of the wrong type or size leaves the cache as it was and gives 10022.
int fetchmarked(ZLVmodel *model, rmtattrcache *c) {
  std::vector<int32_t> rows;
  for (int32_t r = 0; r < ATTR_NUMROWS; ++r) {
    if (c->mark[r] != 0 && c->status[r] == RMT_NOTFETCHED && elementcount(model, attrinit[r].kind) > 0) {
      rows.push_back(r);
    }
    c->mark[r] = 0;
  }
  c->marks = 0;
  if (rows.empty()) return 0;
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  const int32_t n = static_cast<int32_t>(rows.size());
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &n);
  rmtadd(&a, RMT_INTARRAY, n, rows.data());
  rc = rmtsend(conn, 0, RMT_R_PREFETCH, nullptr, &a);
  struct outcome {
    int32_t result;
    void *value;
    int64_t count;
  };
  std::vector<outcome> got;
  int bad = 0;
  for (int32_t k = 0; rc == 0 && k < n; ++k) {
    const int32_t row = rows[static_cast<size_t>(k)];
    rc = rmtrecv(conn, 0, 2, -1);
    int32_t result = 0;
    if (rc == 0) rc = rmtreplyint(conn, 0, &result);
    if (rc != 0) break;
    outcome o{result, nullptr, elementcount(model, attrinit[row].kind)};
    if (result == 0) {
      const int brc = buildvalue(env, conn, 1, row, o.count, &o.value);
      // A malformed value does not end the exchange: the replies after it are still read, so
      // that none is left for the next call.
      if (brc != 0 && bad == 0) bad = brc;
    }
    got.push_back(o);
  }
  if (rc == 0) rc = bad;
  for (size_t k = 0; k < got.size(); ++k) {
    if (rc == 0) {
      store(env, c, rows[k], got[k].result, got[k].value, got[k].count);
    } else {
      envfree(env, got[k].value);
    }
  }
  return rmtproxyendquiet(conn, rc);
}

// One attribute fetched alone: routine 13 for a model-level attribute, routine 14 for all
// elements of an array; the outcome is kept.
int fetchone(ZLVmodel *model, rmtattrcache *c, int32_t row) {
  const attrentry &e = attrinit[row];
  const int64_t count = elementcount(model, e.kind);
  if (count == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  rmtconn *conn = nullptr;
  int rc = rmtproxybegin(env, &conn);
  if (rc != 0) return rc;
  const int32_t id = model->remotenum;
  const int32_t type = e.type;
  const int32_t first = 0;
  const int32_t len = static_cast<int32_t>(count);
  rmtargs a{};
  rmtaddint(&a, &id);
  rmtaddint(&a, &type);
  rmtaddstr(&a, e.name);
  if (e.kind != OBJ_MODEL) {
    rmtaddint(&a, &first);
    rmtaddint(&a, &len);
    rmtadd(&a, RMT_INTARRAY, 0, nullptr);
  }
  rc = rmtcall(conn, e.kind == OBJ_MODEL ? RMT_R_GETATTR : RMT_R_GETATTRARRAY, nullptr, 2, &a);
  int32_t result = 0;
  if (rc == 0) rc = rmtreplyint(conn, 0, &result);
  void *value = nullptr;
  if (rc == 0 && result == 0) rc = buildvalue(env, conn, 1, row, count, &value);
  if (rc == 0) store(env, c, row, result, value, count);
  if (rc == 0) rc = result;
  return rmtproxyend(env, conn, rc);
}

// Brings the attribute into the cache: with marks waiting, this attribute and every marked one
// in one exchange; then, when it is still missing, alone. 0 with the attribute's status set,
// or the error of an exchange that kept nothing for it.
int prefetchget(ZLVmodel *model, int32_t row, rmtattrcache **out) {
  rmtattrcache *c = nullptr;
  int rc = prefetchsync(model, &c);
  if (rc != 0) return rc;
  *out = c;
  if (c->status[row] == RMT_NOTFETCHED && c->marks > 0) {
    if (c->mark[row] == 0 && !modelstring(row)) {
      c->mark[row] = 1;
      ++c->marks;
    }
    rc = fetchmarked(model, c);
    if (rc != 0) return rc;
  }
  if (c->status[row] != RMT_NOTFETCHED) return 0;
  rc = fetchone(model, c, row);
  if (c->status[row] != RMT_NOTFETCHED) return 0;
  return rc;
}

}  // namespace

int rmtprefetchmark(ZLVmodel *model, const char *name) {
  if (model->remotenum <= 0) return 0;
  const int32_t row = attrstaticrow(model->env, name);
  if (row < 0 || modelstring(row)) return 0;
  rmtattrcache *c = nullptr;
  int rc = prefetchsync(model, &c);
  if (rc != 0) return rc;
  if (c->mark[row] == 0) ++c->marks;
  c->mark[row] = 1;
  return 0;
}

int rmtprefetchread(ZLVmodel *model, const char *name, int type, int start, int count,
                    const int *list, void *out) {
  attrbinding *b = nullptr;
  const bool scalar = count < 0;
  int rc = attrcheck(model, name, type, scalar ? ATTR_SCALARACCESS : ATTR_ARRAYACCESS, 0, &b);
  if (rc != 0) return rc;
  const int32_t row = b->index;
  if (row < 0 || row >= ATTR_NUMROWS || modelstring(row)) return ZLV_ERROR_UNKNOWN_ATTRIBUTE;
  if (!scalar) {
    const int64_t n = elementcount(model, b->kind);
    if (list != nullptr) {
      for (int k = 0; k < count; ++k) {
        if (list[k] < 0 || list[k] >= n) {
          setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 1,
                        "Index %d out of range for attribute '%s'", list[k], b->name);
          return ZLV_ERROR_INDEX_OUT_OF_RANGE;
        }
      }
    } else if (start < 0 || static_cast<int64_t>(start) + count > n) {
      setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 1,
                    "Index out of range for attribute '%s'", b->name);
      return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    }
  }
  rmtattrcache *c = nullptr;
  rc = prefetchget(model, row, &c);
  if (rc != 0) return rc;
  if (c->status[row] != 0) return c->status[row];
  const size_t size = elembytes(b->type);
  const char *from = static_cast<const char *>(c->value[row]);
  char *to = static_cast<char *>(out);
  if (scalar) {
    std::memcpy(to, from, size);
  } else if (list != nullptr) {
    for (int k = 0; k < count; ++k) {
      if (list[k] >= c->count[row]) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
      std::memcpy(to + static_cast<size_t>(k) * size, from + static_cast<size_t>(list[k]) * size,
                  size);
    }
  } else {
    if (static_cast<int64_t>(start) + count > c->count[row]) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    std::memcpy(to, from + static_cast<size_t>(start) * size, static_cast<size_t>(count) * size);
  }
  return 0;
}

void rmtfreeattrcache(ZLVmodel *model) {
  if (model == nullptr || model->attrs == nullptr || model->attrs->remotecache == nullptr) return;
  rmtattrcache *c = model->attrs->remotecache;
  for (void *v : c->value) envfree(model->env, v);
  envfree(model->env, c);
  model->attrs->remotecache = nullptr;
}

}  // namespace zelvon

using namespace zelvon;

extern "C" {

ZLV_EXPORT int ZLVprefetchattr(ZLVmodel *model, const char *attrname) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // An unknown name fails with 10004 and "Unknown attribute '%s'"; a local model prefetches
  // nothing, since its values are always at hand.
  rc = ZLVgetattrinfo(model, attrname, nullptr, nullptr, nullptr);
  if (rc == 0) rc = rmtprefetchmark(model, attrname);
  if (rc == 0) return 0;
  setmodelerror(model, rc, 0, "Unable to mark attribute to be prefetched");
  return modelerrfail(model, rc);
}

}  // extern "C"
