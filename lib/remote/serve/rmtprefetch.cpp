// The attribute cache of a remote model: scalar attribute values the caller marked with
// ZLVprefetchattr are fetched together, in one exchange, at the first read of any of them, and
// answered from the cache afterwards. A change of the solution, start, objective, pass or
// scenario number drops the attributes whose value depends on it. Array and string attributes
// are not cached: each read of one asks the server.
#include <cstring>
#include <vector>

#include "env/attrs/attrtable.h"
#include "env/params/params.h"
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
  unsigned char value[ATTR_NUMROWS][8];
  int32_t marks;        // attributes marked so far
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

rmtattrcache *cacheof(ZLVmodel *model) {
  return model->attrs != nullptr ? model->attrs->remotecache : nullptr;
}

// A scalar attribute of a number type: the only kind the cache holds.
bool cacheable(int32_t row) {
  const attrentry &e = attrinit[row];
  return e.kind == OBJ_MODEL && (e.type == ATTR_CHAR || e.type == ATTR_INT || e.type == ATTR_DBL);
}

void snapshots(const ZLVenv *env, int32_t out[5]) {
  out[0] = env->par[P_StartNumber].i;
  out[1] = env->par[P_SolutionNumber].i;
  out[2] = env->par[P_ObjPassNumber].i;
  out[3] = env->par[P_ObjNumber].i;
  out[4] = env->par[P_ScenarioNumber].i;
}

template <size_t N>
void drop(ZLVenv *env, rmtattrcache *c, const char *const (&names)[N]) {
  for (const char *name : names) {
    const int32_t row = attrstaticrow(env, name);
    if (row >= 0) c->status[row] = RMT_NOTFETCHED;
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

// One exchange of routine 73 for the marked attributes not yet in the cache; the marks are
// cleared. Each reply is (result, value); a failure is remembered for its attribute.
int fetchmarked(ZLVmodel *model, rmtattrcache *c) {
  std::vector<int32_t> rows;
  for (int32_t r = 0; r < ATTR_NUMROWS; ++r) {
    if (c->mark[r] != 0 && c->status[r] == RMT_NOTFETCHED) rows.push_back(r);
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
  for (int32_t k = 0; rc == 0 && k < n; ++k) {
    rc = rmtrecv(conn, 0, 2, -1);
    int32_t result = 0;
    if (rc == 0) rc = rmtreplyint(conn, 0, &result);
    if (rc != 0) break;
    const int32_t row = rows[static_cast<size_t>(k)];
    if (result != 0) {
      if (result == ZLV_ERROR_DATA_NOT_AVAILABLE || result == ZLV_ERROR_NOT_SUPPORTED) {
        c->status[row] = result;
      }
      continue;
    }
    unsigned char *slot = c->value[row];
    switch (attrinit[row].type) {
      case ATTR_CHAR: {
        const rmtslot &s = conn->results.slot[1];
        if (s.type != RMT_CHAR || s.count != 1 || s.data == nullptr) {
          rc = ZLV_ERROR_NETWORK;
        } else {
          std::memcpy(slot, s.data, 1);
        }
        break;
      }
      case ATTR_INT: {
        int32_t v = 0;
        rc = rmtreplyint(conn, 1, &v);
        if (rc == 0) std::memcpy(slot, &v, 4);
        break;
      }
      default: {
        double v = 0;
        rc = rmtreplydbl(conn, 1, &v);
        if (rc == 0) std::memcpy(slot, &v, 8);
        break;
      }
    }
    if (rc == 0) c->status[row] = 0;
  }
  return rmtproxyendquiet(conn, rc);
}

}  // namespace

int rmtprefetchmark(ZLVmodel *model, const char *name) {
  if (model->remotenum <= 0) return 0;
  const int32_t row = attrstaticrow(model->env, name);
  if (row < 0 || !cacheable(row)) return 0;
  rmtattrcache *c = nullptr;
  int rc = prefetchsync(model, &c);
  if (rc != 0) return rc;
  if (c->mark[row] == 0) ++c->marks;
  c->mark[row] = 1;
  return 0;
}

int rmtprefetchread(ZLVmodel *model, const char *name, int type, void *out, bool *answered) {
  *answered = false;
  rmtattrcache *c = cacheof(model);
  if (c == nullptr) return 0;
  const int32_t row = attrstaticrow(model->env, name);
  if (row < 0 || !cacheable(row) || attrinit[row].type != type) return 0;
  int rc = prefetchsync(model, &c);
  if (rc != 0) return rc;
  if (c->status[row] == RMT_NOTFETCHED && c->marks > 0) {
    // A read of a marked attribute, or any read while marks wait: all of them go in one go.
    if (c->mark[row] == 0) {
      c->mark[row] = 1;
      ++c->marks;
    }
    rc = fetchmarked(model, c);
    if (rc != 0) return rc;
  }
  if (c->status[row] == RMT_NOTFETCHED) return 0;
  *answered = true;
  if (c->status[row] != 0) return c->status[row];
  std::memcpy(out, c->value[row], type == ATTR_CHAR ? 1 : type == ATTR_INT ? 4 : 8);
  return 0;
}

void rmtfreeattrcache(ZLVmodel *model) {
  if (model == nullptr || model->attrs == nullptr || model->attrs->remotecache == nullptr) return;
  envfree(model->env, model->attrs->remotecache);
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
