// Callback queries: the table of what codes with their types, ZLVgetcbwhatinfo, and ZLVcbget
// with the values of each where code.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "barrier/barcbinfo.h"
#include "env/envlife/subenv.h"
#include "features/multiobj/multiobj.h"
#include "lp/dual/spxcbinfo.h"
#include "mip/mip.h"
#include "model/callbacks/callback.h"
#include "model/callbacks/cbrelay.h"
#include "model/stats/stats.h"
#include "nonlinear/nlbarcbinfo.h"
#include "presolve/precbinfo.h"
#include "presolve/presolve.h"
#include "remote/rmtcb.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Rows with this value (6002 to 6005) are answered in cbgetwhat before the table is consulted, so
// its comparison of row and record where never has to match them.
constexpr int CB_ANYWHERE = -1;

// One row per what code, shared by cbgetwhat, which checks that a code fits the current where, and
// ZLVgetcbwhatinfo, which reports type and array. A new code needs a row here as well as a case in
// the getter of its where; without the row cbgetwhat refuses it.
struct whatrow {
  int32_t what;
  int32_t where;  // CB_ANYWHERE: whenever the record belongs to a model
  int32_t type;
  // Set for 4001, 5002 and 8003. The query takes no length, so the caller's buffer must already
  // have room for every variable of the model.
  int32_t array;  // one double per variable
};

constexpr int I = CB_TYPE_INT;
constexpr int D = CB_TYPE_DBL;
constexpr int S = CB_TYPE_STR;

// The order of the rows carries no meaning, since the lookup scans them all. Rows 8001 to 8012
// have no getter in this file: in a local run their values come from cbrelayget, which cbgetwhat
// calls before it reads the table.
constexpr whatrow WHATROWS[] = {
    {1000, 1, I, 0},           {1001, 1, I, 0},           {1002, 1, I, 0},
    {1003, 1, I, 0},           {1004, 1, I, 0},           {2000, 2, D, 0},
    {2001, 2, D, 0},           {2002, 2, D, 0},           {2003, 2, D, 0},
    {2004, 2, I, 0},           {3000, 3, D, 0},           {3001, 3, D, 0},
    {3002, 3, D, 0},           {3003, 3, I, 0},           {3004, 3, I, 0},
    {3005, 3, D, 0},           {3006, 3, D, 0},           {3007, 3, I, 0},
    {3008, 3, I, 0},           {3500, 3, D, 0},           {3501, 3, D, 0},
    {3502, 3, D, 0},           {3503, 3, I, 0},           {3504, 3, D, 0},
    {3505, 3, I, 0},           {3506, 3, I, 0},           {3507, 3, D, 0},
    {4001, 4, D, 1},           {4002, 4, D, 0},           {4003, 4, D, 0},
    {4004, 4, D, 0},           {4005, 4, D, 0},           {4006, 4, I, 0},
    {4007, 4, I, 0},           {4008, 4, I, 0},           {4500, 4, I, 0},
    {4501, 4, D, 0},           {4502, 4, D, 0},           {5001, 5, I, 0},
    {5002, 5, D, 1},           {5003, 5, D, 0},           {5004, 5, D, 0},
    {5005, 5, D, 0},           {5006, 5, I, 0},           {5007, 5, I, 0},
    {5008, 5, I, 0},           {5009, 5, I, 0},           {5500, 5, D, 0},
    {6001, 6, S, 0},           {6002, CB_ANYWHERE, D, 0}, {6003, CB_ANYWHERE, D, 0},
    {6004, CB_ANYWHERE, D, 0}, {6005, CB_ANYWHERE, D, 0}, {7001, 7, I, 0},
    {7002, 7, D, 0},           {7003, 7, D, 0},           {7004, 7, D, 0},
    {7005, 7, D, 0},           {7006, 7, D, 0},           {8001, 8, I, 0},
    {8002, 8, I, 0},           {8003, 8, D, 1},           {8004, 8, D, 0},
    {8005, 8, D, 0},           {8006, 8, D, 0},           {8007, 8, I, 0},
    {8008, 8, D, 0},           {8009, 8, D, 0},           {8010, 8, D, 0},
    {8011, 8, D, 0},           {8012, 8, D, 0},           {9001, 9, I, 0},
    {9002, 9, I, 0},           {9003, 9, I, 0},           {9004, 9, I, 0},
    {9005, 9, I, 0},           {9006, 9, I, 0},           {10001, 10, D, 0},
    {10002, 10, D, 0},         {10003, 10, D, 0},         {10004, 10, D, 0},
    {10005, 10, D, 0},         {10006, 10, D, 0},         {11001, 11, I, 0},
    {11002, 11, D, 0},         {11003, 11, D, 0},         {11004, 11, D, 0},
    {11005, 11, D, 0},
};

// Returns a pointer into the constant table, which stays valid for the whole run, or null for an
// unknown code; both callers turn the null into ZLV_ERROR_CALLBACK.
const whatrow *whatlookup(int what) {
  for (const whatrow &row : WHATROWS) {
    if (row.what == what) return &row;
  }
  return nullptr;
}

// The caller's pointer must really address an int, as the table's type column promises. The
// constant 0 lets a getter store its value and report success in one return statement.
int putint(void *result, int value) {
  *static_cast<int *>(result) = value;
  return 0;
}

int putdbl(void *result, double value) {
  *static_cast<double *>(result) = value;
  return 0;
}

// An atomic read, so a count that another thread is updating is never seen half written.
// atomic_ref wants a non-const object, hence the cast; nothing is stored through it. Relaxed order
// is enough because only the number itself is used.
int64_t loadbytes(const int64_t &word) {
  return std::atomic_ref<int64_t>(const_cast<int64_t &>(word)).load(std::memory_order_relaxed);
}

// Gives 0 for a missing model or missing data, which turns the fills and copies sized by it into
// no-ops instead of null accesses.
int numvarsof(const ZLVmodel *model) {
  return model != nullptr && model->data != nullptr ? model->data->numvars : 0;
}

// 1e101 marks an entry for which no value is known. getnoderel compares against exactly this
// number, so the two must change together.
void fillundefined(double *x, int n) { std::fill(x, x + n, 1e101); }

// A scratch vector of the environment's allocator, freed on scope exit.
struct scratch {
  ZLVenv *env;
  double *x = nullptr;
  // With n of 0 or less nothing is allocated and x stays null. Callers therefore treat a null x as
  // out of memory only when they asked for at least one entry.
  scratch(ZLVenv *e, int n) : env(e) {
    if (n > 0) x = static_cast<double *>(envmalloc(env, static_cast<size_t>(n) * sizeof(double)));
  }
  ~scratch() { envfree(env, x); }
  // A copy would hold the same pointer and free it a second time.
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
};

int memorywhat(cbdata *cb, int what, void *result) {
  ZLVmodel *model = cb->model;
  // The record's own environment comes first and the model's is the fallback, so the query also
  // works for a record without a model.
  ZLVenv *env = cb->env != nullptr ? cb->env : (model != nullptr ? model->env : nullptr);
  if (env == nullptr) return ZLV_ERROR_CALLBACK;
  // Memory is counted on the master environment when there is one, so a query from a
  // sub-environment reports the total and not its own share.
  const ZLVenv *master = env->master != nullptr ? env->master : env;
  // Scales bytes by 1e-9: a count of 2500000000 is reported as 2.5.
  const double local =
      (what == 6004 ? loadbytes(master->mem.inuse) : loadbytes(master->mem.peak)) * 1e-9;
  // With a remote environment 6004 is the remote value alone, while 6005 is the larger of both
  // sides: a local peak of 1.5 and a remote one of 4.0 give 4.0.
  if (model != nullptr && envremotekind(model->env) > 0) {
    double remote = 0.0;
    int rc = rmtcbget(model, cb->where, what, &remote);
    if (rc != 0) return rc;
    return putdbl(result, what == 6005 ? std::max(local, remote) : remote);
  }
  return putdbl(result, local);
}

// Where 3: live values of the search, or the snapshot of the distributed MIP driver.
int getmip(cbdata *cb, int what, void *result) {
  auto *search = static_cast<mipsearch *>(cb->solver);
  const bool snap = cb->snapshot.flag != 0;
  // One source is enough. After this test a null search implies that the snapshot is set, which is
  // why the code below the snapshot block can use search without another check.
  if (search == nullptr && !snap) return ZLV_ERROR_CALLBACK;
  // Objectives and bounds of the search are multiplied by this factor to get the user's sense. For
  // a maximization model an internal bound of -12 is reported as 12.
  const double sense = cbsense(cb);
  ZLVmodel *target = cbtargetmodel(cb);
  const workctr *work = cb->workrec;
  // These codes are settled before the snapshot is considered because they don't depend on it.
  // Without a live search 3007 falls back to the model's full number of scenarios.
  switch (what) {
    case 3007:
      if (search != nullptr) return putint(result, mipscenopen(search));
      return putint(result,
                    target != nullptr && target->data != nullptr ? target->data->numscenarios : 0);
    case 3008:
      return putint(result, cb->phase);
    case 3500:
      return putdbl(result, work != nullptr ? work->work : 0.0);
    default:
      break;
  }
  // The snapshot takes precedence even when a search exists too. The node values 3503 to 3506 are
  // not part of it and come from the record itself.
  if (snap) {
    const cbmipsnap &s = cb->snapshot;
    switch (what) {
      case 3000:
        return putdbl(result, sense * s.bestobj);
      case 3001:
        return putdbl(result, sense * s.bestbound);
      case 3507:
        return putdbl(result, sense * s.bestboundc);
      case 3002:
        return putdbl(result, s.nodecount);
      case 3005:
        return putdbl(result, s.opennodes);
      case 3006:
        return putdbl(result, s.itercount);
      case 3501:
        return putdbl(result, s.searchcount);
      case 3502:
        return putdbl(result, s.wipcount);
      case 3003:
        return putint(result, s.solcount);
      case 3004:
        return putint(result, s.cutcount);
      case 3503:
        return putint(result, cb->nodestatus);
      case 3504:
        return putdbl(result, cb->nodeobj);
      case 3505:
        return putint(result, cb->nodedepth);
      case 3506:
        return putint(result, cb->nodeintinf);
      default:
        return ZLV_ERROR_CALLBACK;
    }
  }
  // The solution count, the cut count and 3501 are read from the main search, whichever search
  // raised the callback.
  mipsearch *main = mipmainsearch(search);
  mipcbcomp comp{};
  // When the search works on components, the switch below replaces the values that need the
  // component's share. Codes it does not list, such as 3000 and 3003, drop through to the general
  // switch.
  const bool components = mipcbcomponents(search, &comp) != 0;
  if (components) {
    switch (what) {
      case 3001:
        return putdbl(result, sense * comp.bound);
      case 3002:
        return putdbl(result, comp.nodes);
      case 3005:
        return putdbl(result, comp.opennodes);
      case 3006:
        return putdbl(result, comp.iters);
      case 3504:
        return putdbl(result, comp.nodeobj);
      case 3507:
        return putdbl(result, sense * comp.boundc);
      case 3503:
        return putint(result, comp.nodestatus);
      case 3502: {
        double own = 0.0;
        // Asks the component's own record through the public entry, so a component that is itself
        // split into components is resolved by the same path. The inner value is added to the
        // worker sum of this search.
        int rc = ZLVcbget(comp.compcb, CB_WHERE_MIP, 3502, &own);
        if (rc != 0) return rc;
        return putdbl(result, mipworkersum(search) + own);
      }
      case 3505: {
        int depth = 0;
        int rc = ZLVcbget(comp.compcb, CB_WHERE_MIP, 3505, &depth);
        if (rc != 0) return rc;
        // The component's tree hangs below the current node, so its root counts as one level
        // deeper: node depth 3 and inner depth 2 give 3 + 2 + 1 = 6.
        return putint(result, cb->nodedepth + depth + 1);
      }
      case 3506: {
        int inf = 0;
        int rc = ZLVcbget(comp.compcb, CB_WHERE_MIP, 3506, &inf);
        if (rc != 0) return rc;
        return putint(result, inf + comp.nodeinf);
      }
      default:
        break;
    }
  }
  switch (what) {
    case 3000:
      return putdbl(result, sense * mipbestsolobj(search));
    case 3001:
      return putdbl(result, sense * mipobjbounds(search, 2));
    case 3002:
      return putdbl(result, mipnodecount(search));
    case 3003:
      return putint(result, mipstorecount(main));
    case 3004:
      return putint(result, mipcutlistcount(main));
    case 3005:
      return putdbl(result, mipopennodes(search));
    case 3006:
      return putdbl(result, mipitercount(search));
    case 3501:
      return putdbl(result, mipitercount0(main));
    case 3502:
      return putdbl(result, mipworkersum(search));
    case 3503:
      return putint(result, cb->nodestatus);
    case 3504:
      return putdbl(result, cb->nodeobj);
    case 3505:
      return putint(result, cb->nodedepth);
    case 3506:
      return putint(result, cb->nodeintinf);
    case 3507:
      return putdbl(result, sense * mipobjbounds(search, 0));
    default:
      return ZLV_ERROR_CALLBACK;
  }
}

// Where 4: the new solution and the state of the search that found it.
int getmipsol(cbdata *cb, int what, void *result) {
  auto *search = static_cast<mipsearch *>(cb->solver);
  const auto *frame = static_cast<const cbmipsoldata *>(cb->wheredata);
  const double sense = cbsense(cb);
  // Two models are in play: query is the one being solved and evaluates objectives, target is its
  // owner, if it has one, and fixes the length of the vector handed to the user.
  ZLVmodel *query = cbquerymodel(cb);
  ZLVmodel *target = cbtargetmodel(cb);
  const int n = numvarsof(target);
  const double *searchx = frame != nullptr ? frame->searchx : nullptr;
  const double *modelx = frame != nullptr ? frame->modelx : nullptr;
  const mdlmipinfo *mipinfo = target != nullptr ? target->mipinfo : nullptr;
  switch (what) {
    case 4001: {
      auto *x = static_cast<double *>(result);
      // Filling first means that a return without a solution, or an entry the mapping leaves
      // alone, shows 1e101 and not old buffer contents.
      fillundefined(x, n);
      // The sources are tried in order: the point in the model's space, the search's point, then a
      // stored solution. With no variables at all the call succeeds without writing.
      if (modelx != nullptr) {
        std::copy(modelx, modelx + n, x);
      } else if (searchx != nullptr) {
        ZLVenv *env = query->env;
        // Only inside a sub-MIP is the search's point taken back through the presolve transform.
        // Otherwise it is read as n entries in the target's order, so it must hold at least that
        // many.
        if (query->pretrans != nullptr && env->submiplevel > 0) {
          return preuncrushx(env, query->pretrans, searchx, x, n);
        }
        std::copy(searchx, searchx + n, x);
      } else if (n > 0) {
        const double *stored = mipinfo != nullptr ? mipinfo->x : nullptr;
        if (stored == nullptr) stored = poolfirstsol(target);
        if (stored == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
        std::copy(stored, stored + n, x);
      }
      return 0;
    }
    case 4002: {
      double value = 0.0;
      int rc = 0;
      // A point in the model's space is evaluated on the query model, a search point on the
      // search's own model, since each must match the columns of its model. Without variables the
      // objective is 0.
      if (modelx == nullptr && n > 0) {
        if (searchx == nullptr || search == nullptr) {
          // The result is written although an error is returned: -1e100 for minimization and 1e100
          // for maximization.
          putdbl(result, sense * -1e100);
          return ZLV_ERROR_DATA_NOT_AVAILABLE;
        }
        ZLVmodel *searchmodel = mipsearchmodel(search);
        if (searchmodel == nullptr) {
          putdbl(result, sense * -1e100);
          return ZLV_ERROR_DATA_NOT_AVAILABLE;
        }
        rc = statobjvalacc(searchmodel, searchx, &value);
      } else if (modelx != nullptr) {
        rc = statobjvalacc(query, modelx, &value);
      }
      if (rc != 0) return rc;
      return putdbl(result, sense * value);
    }
    case 4003:
      // The incumbent of the live search is preferred, then the value stored with the model, which
      // is passed on without the sense factor. With neither, the worst possible objective is
      // given: 1e100 when minimizing, -1e100 when maximizing.
      if (search != nullptr && miphassol(search) != 0) {
        return putdbl(result, sense * mipbestsolobj(search));
      }
      if (mipinfo != nullptr) return putdbl(result, mipinfo->objval);
      return putdbl(result, sense * 1e100);
    case 4004:
      // Without a search there is no bound to report, so the answer is the weakest one: -1e100
      // when minimizing, 1e100 when maximizing.
      return putdbl(result, sense * (search != nullptr ? mipobjbounds(search, 2) : -1e100));
    case 4005:
      return putdbl(result, search != nullptr ? mipnodecount(search) : 0.0);
    case 4006:
      if (search != nullptr) return putint(result, mipstorecount(mipmainsearch(search)));
      return putint(result, mipinfo != nullptr ? mipinfo->solcount : 0);
    case 4007:
      if (search != nullptr) return putint(result, mipscenopen(search));
      return putint(result,
                    target != nullptr && target->data != nullptr ? target->data->numscenarios : 0);
    case 4008:
      return putint(result, cb->phase);
    case 4500:
      return putint(result, frame != nullptr ? frame->value : 0);
    case 4501:
      return putdbl(result, cb->workrec != nullptr ? cb->workrec->work : 0.0);
    case 4502:
      return putdbl(result, sense * (search != nullptr ? mipobjbounds(search, 0) : -1e100));
    default:
      return ZLV_ERROR_CALLBACK;
  }
}

// Maps a vector of the search's copy (xcols entries) to the model's space: to the main copy's
// columns, then back through the presolve transform. out holds n entries, preset to 1e101.
int maptomodel(cbdata *cb, mipsearch *search, const double *x, double *out, int n) {
  ZLVmodel *query = cbquerymodel(cb);
  ZLVenv *env = query->env;
  const int maincols = numvarsof(mipsearchmodel(mipmainsearch(search)));
  scratch mainx(env, maincols);
  if (maincols > 0 && mainx.x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // First step of the way back: from the columns of this search to those of the main search.
  // Everything after it works on mainx only.
  int rc = mipuncrushx(search, x, mainx.x);
  if (rc != 0) return rc;
  // After restarts the point reaches the model through the run's presolved model (the first
  // search's columns).
  const mipsearch *top = miprunsearch(search);
  if (top != mipmainsearch(search)) {
    const int topcols = numvarsof(mipsearchmodel(const_cast<mipsearch *>(top)));
    scratch topx(env, topcols);
    if (topcols > 0 && topx.x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    rc = miprununcrush(search, mainx.x, topx.x);
    if (rc != 0) return rc;
    if (query->pretrans != nullptr) return preuncrushx(env, query->pretrans, topx.x, out, n);
    // Without a transform the columns are taken to match by position. With 8 columns and n = 10,
    // entries 8 and 9 keep the caller's preset 1e101.
    std::copy(topx.x, topx.x + std::min(topcols, n), out);
    return 0;
  }
  if (query->pretrans != nullptr) return preuncrushx(env, query->pretrans, mainx.x, out, n);
  std::copy(mainx.x, mainx.x + std::min(maincols, n), out);
  return 0;
}

// Where 5, what 5002: the relaxation point of the node (the ray for an unbounded relaxation).
int getnoderel(cbdata *cb, mipsearch *search, const mipcbnode &node, double *out) {
  ZLVmodel *query = cbquerymodel(cb);
  ZLVenv *env = query->env;
  const int n = numvarsof(cbtargetmodel(cb));
  fillundefined(out, n);
  const int cols = numvarsof(mipsearchmodel(search));
  scratch point(env, cols);
  if (cols > 0 && point.x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mipcbcomp comp{};
  if (mipcbcomponents(search, &comp) != 0) {
    scratch compx(env, comp.compcols);
    if (comp.compcols > 0 && compx.x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    int rc = ZLVcbget(comp.compcb, CB_WHERE_MIPNODE, 5002, compx.x);
    if (rc != 0) return rc;
    // The component knows only its own columns, so the rest must be marked first. With colmap {4,
    // 7} its two values land in columns 4 and 7 of the search and the others stay at 1e101.
    fillundefined(point.x, cols);
    for (int j = 0; j < comp.compcols; ++j) point.x[comp.colmap[j]] = compx.x[j];
  } else {
    if (node.relaxx == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
    std::copy(node.relaxx, node.relaxx + cols, point.x);
  }
  // An ordinary point needs one mapping. A ray is a direction, so any constant that the mapping
  // adds has to be removed, which the two mappings below do.
  if (node.relaxstatus != ZLV_UNBOUNDED) return maptomodel(cb, search, point.x, out, n);
  // The ray: the image of 2x minus the image of x.
  scratch image(env, n);
  if (n > 0 && image.x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // maptomodel relies on its output being preset, and the subtraction below uses the mark to tell
  // which entries were mapped.
  fillundefined(image.x, n);
  int rc = maptomodel(cb, search, point.x, image.x, n);
  if (rc != 0) return rc;
  // If an entry maps as 3x + 5 and x is 4, the images of x and 2x are 17 and 29. Their difference,
  // 12, is 3 times 4 without the constant. The doubling is done in place, so the image of x has to
  // be taken before it.
  for (int j = 0; j < cols; ++j) point.x[j] *= 2.0;
  rc = maptomodel(cb, search, point.x, out, n);
  if (rc != 0) return rc;
  for (int j = 0; j < n; ++j) {
    // An entry undefined in either image is left as it is, because subtracting the marker would
    // produce a number that looks like a real value.
    if (out[j] != 1e101 && image.x[j] != 1e101) out[j] -= image.x[j];
  }
  return 0;
}

// Where 5: the node being processed.
int getmipnode(cbdata *cb, int what, void *result) {
  auto *search = static_cast<mipsearch *>(cb->solver);
  mipcbnode node{};
  // Every code of this where needs both the search and a node, so the checks are made once here
  // and the cases use node and search freely.
  if (search == nullptr || cb->wheredata == nullptr || mipcbnodeof(cb->wheredata, &node) == 0) {
    return ZLV_ERROR_CALLBACK;
  }
  const double sense = cbsense(cb);
  switch (what) {
    case 5001: {
      mipcbcomp comp{};
      // The status is taken from the component's record, as 5002 takes its point, so the two
      // answers describe the same relaxation.
      if (mipcbcomponents(search, &comp) != 0) {
        return ZLVcbget(comp.compcb, CB_WHERE_MIPNODE, 5001, result);
      }
      // A solved relaxation decides the status. Only without one is the node's own state
      // translated, and a node in any other state than 4 or 5 reports ZLV_LOADED.
      if (node.hasrelax != 0) return putint(result, node.relaxstatus);
      if (node.status == 5) return putint(result, ZLV_CUTOFF);
      if (node.status == 4) return putint(result, ZLV_INFEASIBLE);
      return putint(result, ZLV_LOADED);
    }
    case 5002:
      return getnoderel(cb, search, node, static_cast<double *>(result));
    case 5003:
      return putdbl(result, sense * mipbestsolobj(search));
    case 5004:
      return putdbl(result, sense * mipobjbounds(search, 2));
    case 5005:
      return putdbl(result, mipnodecount(search));
    case 5006:
      return putint(result, mipstorecount(mipmainsearch(search)));
    case 5007: {
      // Stays -1, meaning no branching variable to report, when the node has recorded none.
      int col = -1;
      if (node.recordedvar >= 0) mipmapcolorig(search, node.recordedvar, &col);
      return putint(result, col);
    }
    case 5008:
      return putint(result, mipscenopen(search));
    case 5009:
      return putint(result, cb->phase);
    case 5500:
      return putdbl(result, sense * mipobjbounds(search, 0));
    default:
      return ZLV_ERROR_CALLBACK;
  }
}

// Where 9: six ints (constraints lower, bounds lower, constraints upper, bounds upper,
// constraints guess, bounds guess).
int getiis(const cbdata *cb, int what, void *result) {
  // The codes list the three constraint counts first and then the three bound counts, while the
  // record stores them in pairs. For 9005 the index is 4, SLOT[4] is 3, and counts[3] is the upper
  // count for bounds.
  static constexpr int SLOT[6] = {0, 2, 4, 1, 3, 5};
  const auto *counts = static_cast<const int32_t *>(cb->wheredata);
  if (counts == nullptr) return ZLV_ERROR_CALLBACK;
  // The index stays within 0 to 5 because cbgetwhat lets only codes with a row for where 9
  // through, and these are 9001 to 9006.
  return putint(result, counts[SLOT[what - 9001]]);
}

}  // namespace

// Prefers the model being solved to the one the callback was set up for. The result is null when
// the record has neither, so callers that can meet such a record must test it.
ZLVmodel *cbquerymodel(const cbdata *cb) {
  return cb->solvemodel != nullptr ? cb->solvemodel : cb->model;
}

// Goes up a single level to the owner; a model without an owner is its own target.
ZLVmodel *cbtargetmodel(const cbdata *cb) {
  ZLVmodel *query = cbquerymodel(cb);
  return query != nullptr && query->ownermodel != nullptr ? query->ownermodel : query;
}

// Only a negative objsense gives -1. Zero, a positive value or a missing model counts as
// minimization.
double cbsense(const cbdata *cb) {
  const ZLVmodel *query = cbquerymodel(cb);
  return query != nullptr && query->data != nullptr && query->data->objsense < 0 ? -1.0 : 1.0;
}

// The order of the tests matters. Time and memory are valid at every where, so they come first;
// remote and multi-objective runs then answer from elsewhere; only a local query reaches the table
// and the getters.
int cbgetwhat(cbdata *cb, int what, void *result) {
  if (cb == nullptr) return ZLV_ERROR_CALLBACK;
  ZLVmodel *model = cb->model;
  if (what == 6002 || what == 6003) {
    if (model == nullptr) return ZLV_ERROR_CALLBACK;
    double value = 0.0;
    // A start time of 0 means that the clock has not been started, and both codes then report 0.
    // Otherwise the work count is scaled, so 3000000000 becomes 3.0.
    if (cb->starttime != 0.0) {
      value = what == 6002 ? walltime() - cb->starttime : cbworkcount(cb) * 1e-9;
    }
    return putdbl(result, value);
  }
  if (what == 6004 || what == 6005) return memorywhat(cb, what, result);
  const int where = cb->where;
  // Message text is held in the record on this side, so messages skip both the remote query and
  // the relay.
  if (model != nullptr && envremotekind(model->env) > 0 && where != CB_WHERE_MESSAGE) {
    return rmtcbget(model, where, what, result);
  }
  if (cb->relayrec != nullptr && where != CB_WHERE_MESSAGE) {
    if (model != nullptr && model->data != nullptr && mobjismulti(model) > 0) {
      return cbrelayget(cb, what, result);
    }
    return ZLV_ERROR_CALLBACK;
  }
  const whatrow *row = whatlookup(what);
  // Rejects unknown codes and codes of another where, such as 5002 during where 3. The getters
  // depend on this when they cast result to the type of the code.
  if (row == nullptr || row->where != where) return ZLV_ERROR_CALLBACK;
  switch (where) {
    case CB_WHERE_PRESOLVE:
      if (cb->presolvedata == nullptr) return ZLV_ERROR_CALLBACK;
      return precbinfo(cb->presolvedata, what, static_cast<int *>(result));
    case CB_WHERE_SIMPLEX:
      if (cb->solvemodel == nullptr || cb->solvemodel->lpwork == nullptr) {
        return ZLV_ERROR_CALLBACK;
      }
      return spxcbinfo(cb->solvemodel->lpwork, what, result);
    case CB_WHERE_MIP:
      return getmip(cb, what, result);
    case CB_WHERE_MIPSOL:
      return getmipsol(cb, what, result);
    case CB_WHERE_MIPNODE:
      return getmipnode(cb, what, result);
    // Hands out the address of the record's buffer, not a copy, so a caller that wants to keep the
    // line has to copy it.
    case CB_WHERE_MESSAGE:
      *static_cast<const char **>(result) = cb->msgbuf;
      return 0;
    case CB_WHERE_BARRIER:
      if (cb->wheredata == nullptr) return ZLV_ERROR_CALLBACK;
      return barcbinfo(cb->wheredata, what, result);
    case CB_WHERE_IIS:
      return getiis(cb, what, result);
    case CB_WHERE_PDHG:
      if (cb->wheredata == nullptr) return ZLV_ERROR_CALLBACK;
      return pdhgcbinfo(cb->wheredata, what, result);
    case CB_WHERE_NLBAR:
      if (cb->wheredata == nullptr) return ZLV_ERROR_CALLBACK;
      return nlbarcbinfo(cb->wheredata, what, result);
    default:
      return ZLV_ERROR_CALLBACK;
  }
}

}  // namespace zelvon

extern "C" {

// The where argument is ignored; the record's own where decides which codes are valid. The record
// is checked before anything in it is read, and the previous error is cleared before the query
// runs.
ZLV_EXPORT int ZLVcbget(void *cbdata, int, int what, void *resultP) {
  auto *cb = static_cast<zelvon::cbdata *>(cbdata);
  if (zelvon::cbcheck(cb) != 0) return ZLV_ERROR_CALLBACK;
  if (cb->model != nullptr) zelvon::errorclear(cb->model->env);
  if (resultP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  return zelvon::cbgetwhat(cb, what, resultP);
}

// Needs no model, as the first argument is unused. An unknown code is reported ahead of a null
// pointer, and both pointers are tested before either is written, so a failing call leaves the
// outputs untouched.
ZLV_EXPORT int ZLVgetcbwhatinfo(void *, int what, int *typeP, int *arrayP) {
  const zelvon::whatrow *row = zelvon::whatlookup(what);
  if (row == nullptr) return ZLV_ERROR_CALLBACK;
  if (typeP == nullptr || arrayP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  *typeP = row->type;
  *arrayP = row->array;
  return 0;
}

}  // extern "C"
