// The general-constraint and nonlinear queries of a server's model: routine 59 answers the
// result and then the entry in the form of an added general constraint; routines 86 and 87
// answer the node count and, when the client asked for them, the node arrays of the nonlinear
// objective or of one nonlinear constraint; routine 88 answers an index by name.
#include "queries.h"

#include <cstring>

#include "nonlinear/genconstr/gcstore.h"
#include "serve.h"
#include "workerargs.h"

namespace zelvonserver {

namespace {

using namespace args;

using args_t = std::vector<workerarg>;

// The model of an argument list that starts with a model id and has n arguments, all ints but
// those named by the caller; NULL when the list has another shape or the id is unknown.
ZLVmodel *modelof(ZLVenv *env, const args_t &a, size_t n, bool lastisname) {
  if (a.size() != n || !isint(a[0])) return nullptr;
  for (size_t k = 1; k < n; ++k) {
    if (lastisname && k + 1 == n) {
      if (textof(a[k]) == nullptr) return nullptr;
    } else if (!isint(a[k])) {
      return nullptr;
    }
  }
  return workermodel(env, intof(a[0]));
}

// Routine 59: (model, index).
void genconstr(ZLVenv *env, const args_t &a, args_t *reply, std::string *more) {
  ZLVmodel *model = modelof(env, a, 2, false);
  zelvon::gcentry *entry = nullptr;
  int32_t rc = model == nullptr ? ZLV_ERROR_INVALID_ARGUMENT
                                 : zelvon::gcentryat(model, intof(a[1]), &entry);
  if (rc == 0 && entry == nullptr) rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
  *reply = {intv(rc)};
  if (rc == 0) workerencode(59, servegcmessage(*entry), more);
}

// Routines 86 (model, flag) and 87 (model, index, flag): result, count, opcodes, data, parents.
void expression(ZLVenv *env, int32_t routine, const args_t &a, args_t *reply) {
  const size_t n = routine == 86 ? 2 : 3;
  ZLVmodel *model = modelof(env, a, n, false);
  const int32_t index = routine == 87 && model != nullptr ? intof(a[1]) : 0;
  const bool want = model != nullptr && intof(a[n - 1]) != 0;
  int count = 0;
  std::vector<int> opcode, parent;
  std::vector<double> data;
  auto get = [&](int *op, double *d, int *p) {
    return routine == 86 ? ZLVgetnlobj(model, &count, op, d, p)
                         : ZLVgetnlconstr(model, index, &count, op, d, p);
  };
  int rc = model == nullptr ? ZLV_ERROR_INVALID_ARGUMENT : get(nullptr, nullptr, nullptr);
  if (rc == 0 && want && count > 0) {
    opcode.resize(static_cast<size_t>(count));
    data.resize(static_cast<size_t>(count));
    parent.resize(static_cast<size_t>(count));
    rc = get(opcode.data(), data.data(), parent.data());
  }
  if (rc != 0) {
    count = 0;
    opcode.clear();
    data.clear();
    parent.clear();
  }
  *reply = {intv(rc), intv(count), arr(T_INTARRAY, opcode), arr(T_DBLARRAY, data),
            arr(T_INTARRAY, parent)};
}

// Routine 88: (model, name): result, index.
void byname(ZLVenv *env, const args_t &a, args_t *reply) {
  ZLVmodel *model = modelof(env, a, 2, true);
  int index = -1;
  const int rc = model == nullptr ? ZLV_ERROR_INVALID_ARGUMENT
                                  : ZLVgetnlconstrbyname(model, textof(a[1]), &index);
  *reply = {intv(rc), intv(index)};
}

}  // namespace

bool workerquerycommand(ZLVenv *env, int32_t routine, const args_t &args, bool *hasreply,
                        args_t *reply, std::string *more) {
  switch (routine) {
    case 59:
      genconstr(env, args, reply, more);
      break;
    case 86:
    case 87:
      expression(env, routine, args, reply);
      break;
    case 88:
      byname(env, args, reply);
      break;
    default:
      return false;
  }
  *hasreply = true;
  return true;
}

}  // namespace zelvonserver
