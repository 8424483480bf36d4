// The change records of an update for the parts beyond rows, columns and their attributes:
// bilinear rows (138), general constraints (132 to 134, 143, 150), nonlinear rows, objectives
// and constraints (142, 151 to 158), multiple objectives (131) and scenarios (109). General
// constraints and the nonlinear records are rebuilt by the same readers the replay of a
// recording uses; the others go through the attribute setters with the entry parameter
// pointed at each objective (scenario) in turn.
#include "changes.h"

#include <cstring>
#include <string>

#include "model/store/mdladd.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nlmsg.h"
#include "nonlinear/genconstr/gcmsg.h"
#include "workerargs.h"

namespace zelvonserver {

namespace {

using namespace args;

using args_t = std::vector<workerarg>;

// The arguments of a record as the message view the library's readers take: sizes under the
// codes they travel as, and empty arrays without data.
struct view {
  std::vector<int32_t> type;
  std::vector<int32_t> count;
  std::vector<void *> data;
  bool ok = true;

  explicit view(const args_t &a) {
    for (const workerarg &x : a) {
      type.push_back(x.type == 5 ? T_INT64 : x.type == 11 ? T_INT64ARRAY : x.type);
      if (x.count < 0 || x.count > INT32_MAX) ok = false;
      count.push_back(static_cast<int32_t>(x.count));
      data.push_back(x.count > 0 && !x.data.empty() ? const_cast<char *>(x.data.data()) : nullptr);
    }
  }
  zelvon::gcmsgview msg() const {
    return {static_cast<int32_t>(type.size()), type.data(), count.data(), data.data()};
  }
};

// True when the arguments have exactly these types; an empty array may travel under any
// array code.
bool shaped(const args_t &a, std::initializer_list<int32_t> types) {
  if (a.size() != types.size()) return false;
  size_t k = 0;
  for (int32_t t : types) {
    const int32_t have = a[k].type == 11 ? T_INT64ARRAY : a[k].type;
    if (have != t && !(a[k].count == 0 && t >= T_BYTES && have >= T_BYTES)) return false;
    // Every array's bytes match its count.
    const size_t width = t == T_INTARRAY ? 4 : t == T_DBLARRAY ? 8 : t == T_BYTES ? 1 : 0;
    if (width != 0 && a[k].data.size() != static_cast<size_t>(a[k].count) * width) return false;
    if ((t == T_INT && a[k].data.size() != 4) || (t == T_DOUBLE && a[k].data.size() != 8)) {
      return false;
    }
    ++k;
  }
  return true;
}

// A joined list of n terminated texts split into pointers; no texts at all for an empty
// block. False when the block holds another number of texts.
bool texts(const workerarg &a, int32_t n, std::vector<const char *> *out) {
  out->clear();
  if (a.count == 0) return true;
  if (a.data.empty() || a.data.back() != '\0') return false;
  for (const char *at = a.data.data(), *end = at + a.data.size(); at < end;
       at += std::strlen(at) + 1) {
    out->push_back(at);
  }
  return static_cast<int32_t>(out->size()) == n;
}

// Per entry k of a table its count, then the concatenated indices and values: the counts are
// not negative and add up to the lengths of both lists.
bool table(const args_t &a, int at, int32_t n) {
  if (a[at].count != n || a[at + 1].count != a[at + 2].count) return false;
  int64_t sum = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t c = ptr<int32_t>(a[at])[k];
    if (c < 0) return false;
    sum += c;
  }
  return sum == a[at + 1].count;
}

// Points the entry parameter at one objective (scenario) and restores its value when done.
struct entrypick {
  ZLVenv *env;
  const char *param;
  int saved = 0;
  entrypick(ZLVenv *e, const char *p) : env(e), param(p) { ZLVgetintparam(env, param, &saved); }
  ~entrypick() { ZLVsetintparam(env, param, saved); }
  int pick(int k) const { return ZLVsetintparam(env, param, k); }
};

// 131: (count, variables covered) without objectives; otherwise (count, variables covered,
// present flags, constants, weights, priorities, relative and absolute tolerances, coefficient
// counts, indices, values, names), values not staged carried as 1e101 (2000000001).
int multiobj(ZLVmodel *model, const args_t &a) {
  if (a.size() < 2 || a[0].type != T_INT) return ZLV_ERROR_INVALID_ARGUMENT;
  const int32_t n = intof(a[0]);
  if (n <= 0) {
    return a.size() == 2 ? ZLVsetintattr(model, "NumObj", 0) : ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (!shaped(a, {T_INT, T_INT, T_INTARRAY, T_DBLARRAY, T_DBLARRAY, T_INTARRAY, T_DBLARRAY,
                  T_DBLARRAY, T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_BYTES})) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  std::vector<const char *> names;
  for (int k = 2; k <= 7; ++k) {
    if (a[static_cast<size_t>(k)].count != n) return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (!table(a, 8, n) || !texts(a[11], n, &names)) return ZLV_ERROR_INVALID_ARGUMENT;
  int rc = ZLVsetintattr(model, "NumObj", n);
  entrypick sel(ZLVgetenv(model), "ObjNumber");
  int64_t at = 0;
  for (int32_t k = 0; rc == 0 && k < n; ++k) {
    const int32_t cnt = ptr<int32_t>(a[8])[k];
    const int64_t first = at;
    at += cnt;
    if (ptr<int32_t>(a[2])[k] == 0) continue;
    rc = sel.pick(k);
    if (rc == 0 && cnt > 0) {
      rc = ZLVsetdblattrlist(model, "ObjN", cnt, ptr<int>(a[9]) + first,
                             ptr<double>(a[10]) + first);
    }
    const struct {
      const char *attr;
      size_t arg;
    } dbls[] = {{"ObjNCon", 3}, {"ObjNWeight", 4}, {"ObjNRelTol", 6}, {"ObjNAbsTol", 7}};
    for (const auto &d : dbls) {
      const double v = ptr<double>(a[d.arg])[k];
      if (rc == 0 && v != 1e101) rc = ZLVsetdblattr(model, d.attr, v);
    }
    const int32_t prio = ptr<int32_t>(a[5])[k];
    if (rc == 0 && prio != 2000000001) rc = ZLVsetintattr(model, "ObjNPriority", prio);
    if (rc == 0 && !names.empty() && names[static_cast<size_t>(k)][0] != '\0') {
      rc = ZLVsetstrattr(model, "ObjNName", names[static_cast<size_t>(k)]);
    }
  }
  return rc;
}

// 109: (count, variables, constraints) without scenarios; otherwise (count, variables and
// constraints covered, present flags, then the lower bound, upper bound, objective and
// right-hand-side tables, then the names).
int scenarios(ZLVmodel *model, const args_t &a) {
  if (a.size() < 3 || a[0].type != T_INT) return ZLV_ERROR_INVALID_ARGUMENT;
  const int32_t n = intof(a[0]);
  if (n <= 0) {
    return a.size() == 3 ? ZLVsetintattr(model, "NumScenarios", 0) : ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (!shaped(a, {T_INT, T_INT, T_INT, T_INTARRAY, T_INTARRAY, T_INTARRAY, T_DBLARRAY,
                  T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_INTARRAY, T_INTARRAY, T_DBLARRAY,
                  T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_BYTES}) ||
      a[3].count != n) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  std::vector<const char *> names;
  for (int t = 0; t < 4; ++t) {
    if (!table(a, 4 + 3 * t, n)) return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (!texts(a[16], n, &names)) return ZLV_ERROR_INVALID_ARGUMENT;
  int rc = ZLVsetintattr(model, "NumScenarios", n);
  entrypick sel(ZLVgetenv(model), "ScenarioNumber");
  static const char *const attrs[4] = {"ScenNLB", "ScenNUB", "ScenNObj", "ScenNRHS"};
  int64_t at[4] = {0, 0, 0, 0};
  for (int32_t k = 0; rc == 0 && k < n; ++k) {
    const bool present = ptr<int32_t>(a[3])[k] != 0;
    if (present) rc = sel.pick(k);
    for (int t = 0; rc == 0 && t < 4; ++t) {
      const size_t base = static_cast<size_t>(4 + 3 * t);
      const int32_t cnt = ptr<int32_t>(a[base])[k];
      if (present && cnt > 0) {
        rc = ZLVsetdblattrlist(model, attrs[t], cnt, ptr<int>(a[base + 1]) + at[t],
                               ptr<double>(a[base + 2]) + at[t]);
      }
      at[t] += cnt;
    }
    if (rc == 0 && present && !names.empty() && names[static_cast<size_t>(k)][0] != '\0') {
      rc = ZLVsetstrattr(model, "ScenNName", names[static_cast<size_t>(k)]);
    }
  }
  return rc;
}

// 138: (count, coefficients, starts, columns, values, left and right columns, product
// coefficients, senses, right-hand sides, names); every column must exist.
int bilinears(ZLVmodel *model, const args_t &a) {
  if (!shaped(a, {T_INT, T_INT, T_INTARRAY, T_INTARRAY, T_DBLARRAY, T_INTARRAY, T_INTARRAY,
                  T_DBLARRAY, T_BYTES, T_DBLARRAY, T_BYTES})) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  const int32_t n = intof(a[0]);
  const int32_t total = intof(a[1]);
  std::vector<const char *> names;
  if (n < 0 || total < 0 || a[2].count != n + 1 || a[3].count != total || a[4].count != total ||
      a[5].count != n || a[6].count != n || a[7].count != n || a[8].count != n ||
      a[9].count != n || !texts(a[10], n, &names)) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (n == 0) return 0;
  const int32_t *beg = ptr<int32_t>(a[2]);
  for (int32_t r = 0; r < n; ++r) {
    if (beg[r] < 0 || beg[r] > beg[r + 1] || beg[r + 1] > total) return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (beg[0] != 0 || beg[n] != total) return ZLV_ERROR_INVALID_ARGUMENT;
  int rc = zelvon::mdlpendget(model);
  if (rc != 0) return rc;
  // The columns a row may read: those of the model with the additions queued so far.
  const int32_t nv = model->pending->numvars;
  auto inrange = [nv](const int32_t *ind, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
      if (ind[k] < 0 || ind[k] >= nv) return false;
    }
    return true;
  };
  if (!inrange(ptr<int32_t>(a[3]), total) || !inrange(ptr<int32_t>(a[5]), n) ||
      !inrange(ptr<int32_t>(a[6]), n)) {
    return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  }
  for (int32_t r = 0; r < n; ++r) {
    char sense = ptr<char>(a[8])[r];
    if (!zelvon::mdlnormsense(sense, &sense)) return ZLV_ERROR_INVALID_ARGUMENT;
  }
  for (int32_t r = 0; rc == 0 && r < n; ++r) {
    char sense = ptr<char>(a[8])[r];
    zelvon::mdlnormsense(sense, &sense);
    rc = zelvon::mdlpendaddbilin(
        ZLVgetenv(model), model, beg[r + 1] - beg[r],
        total > 0 ? ptr<int32_t>(a[3]) + beg[r] : nullptr,
        total > 0 ? ptr<double>(a[4]) + beg[r] : nullptr, ptr<int32_t>(a[5])[r],
        ptr<double>(a[7])[r], ptr<double>(a[9])[r], ptr<int32_t>(a[6])[r], sense,
        names.empty() ? nullptr : names[static_cast<size_t>(r)], 0);
  }
  return rc;
}

// 133 deletions, 134 names, 143 (option, count, indices, values) of one function option and
// 150 IIS forcing values of stored general constraints.
int genconstrchanges(ZLVmodel *model, int32_t routine, const args_t &a) {
  const int first = routine == 143 ? 1 : 0;
  const size_t want = routine == 133 ? 2 : static_cast<size_t>(first + 3);
  if (a.size() != want || a[static_cast<size_t>(first)].type != T_INT) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  const int32_t n = intof(a[static_cast<size_t>(first)]);
  const workerarg &ind = a[static_cast<size_t>(first + 1)];
  if (n < 0 || ind.count != n || ind.data.size() != static_cast<size_t>(n) * 4) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (n == 0) return 0;
  const int *which = ptr<int>(ind);
  switch (routine) {
    case 133:
      return ZLVdelgenconstrs(model, n, which);
    case 134: {
      std::vector<const char *> names;
      if (!texts(a[2], n, &names) || names.empty()) return ZLV_ERROR_INVALID_ARGUMENT;
      return ZLVsetstrattrlist(model, "GenConstrName", n, which,
                               const_cast<char **>(names.data()));
    }
    case 150:
      if (a[2].count != n || a[2].data.size() != static_cast<size_t>(n) * 4) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      return ZLVsetintattrlist(model, "IISGenConstrForce", n, which, ptr<int>(a[2]));
    default: {
      static constexpr const char *OPTIONS[] = {"FuncPieces", "FuncPieceError", "FuncPieceLength",
                                                "FuncPieceRatio", "FuncNonlinear"};
      const int32_t option = intof(a[0]);
      if (a[0].type != T_INT || option < 0 || option > 4 || a[3].count != n ||
          a[3].data.size() != static_cast<size_t>(n) * 8) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      const double *vals = ptr<double>(a[3]);
      if (option == 0 || option == 4) {
        std::vector<int> ints(vals, vals + n);
        return ZLVsetintattrlist(model, OPTIONS[option], n, which, ints.data());
      }
      return ZLVsetdblattrlist(model, OPTIONS[option], n, which, vals);
    }
  }
}

}  // namespace

int applymodelchange(ZLVmodel *model, int32_t routine, const args_t &args) {
  switch (routine) {
    case 109: return scenarios(model, args);
    case 131: return multiobj(model, args);
    case 138: return bilinears(model, args);
    case 133:
    case 134:
    case 143:
    case 150: return genconstrchanges(model, routine, args);
    case 132:
    case zelvon::NLMSG_TAG:
    case zelvon::NLMSG_IISFORCE:
    case zelvon::NLMSG_ROW:
    case zelvon::NLMSG_OBJ:
    case zelvon::NLMSG_CON:
    case zelvon::NLMSG_DELETE:
    case zelvon::NLMSG_SENSE:
    case zelvon::NLMSG_RHS:
    case zelvon::NLMSG_NAME: {
      const view v(args);
      if (!v.ok) return ZLV_ERROR_INVALID_ARGUMENT;
      const zelvon::gcmsgview msg = v.msg();
      int rc;
      switch (routine) {
        case 132: rc = zelvon::gcrecread(model, msg); break;
        case zelvon::NLMSG_ROW: rc = zelvon::nlrowreplay(model, msg); break;
        case zelvon::NLMSG_OBJ: rc = zelvon::nlreplayobj(model, msg); break;
        case zelvon::NLMSG_CON: rc = zelvon::nlreplaycon(model, msg); break;
        default: rc = zelvon::nlreplaychange(model, routine, msg); break;
      }
      // The readers report a record of the wrong shape as a damaged file.
      return rc == ZLV_ERROR_FILE_READ ? ZLV_ERROR_INVALID_ARGUMENT : rc;
    }
    default:
      return ZLV_ERROR_NOT_SUPPORTED;
  }
}

void dropmodelchanges(ZLVmodel *model) {
  if (model != nullptr) zelvon::mdlpendfree(ZLVgetenv(model), &model->pending);
}

}  // namespace zelvonserver
