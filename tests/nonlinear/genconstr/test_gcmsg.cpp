// Rebuilding general constraints from decoded add messages: the shapes by kind and the
// validation against the receiving model.
#include <cstring>
#include <string>
#include <vector>

#include "gcfixture.h"
#include "nonlinear/genconstr/gcmsg.h"
#include "remote/wire/wire.h"

namespace zelvon::test {
namespace {

// A decoded message built argument by argument.
struct msgbuilder {
  std::vector<int32_t> type;
  std::vector<int32_t> count;
  std::vector<std::vector<char>> store;
  // Filled by view(); add() leaves it alone.
  std::vector<void *> data;

  // Stores the values as raw bytes, so T must be trivially copyable. count holds elements, not
  // bytes: three int32_t values give count 3 and 12 stored bytes.
  template <typename T>
  msgbuilder &add(int32_t t, std::vector<T> values) {
    type.push_back(t);
    count.push_back(static_cast<int32_t>(values.size()));
    std::vector<char> bytes(values.size() * sizeof(T));
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    store.push_back(std::move(bytes));
    return *this;
  }
  msgbuilder &i(int32_t v) { return add<int32_t>(RMT_INT, {v}); }
  msgbuilder &d(double v) { return add<double>(RMT_DOUBLE, {v}); }
  // The view points into this builder, so it must not outlive it, and a later add() can reallocate
  // type and count under it. An empty argument is passed as a null pointer with count 0.
  gcmsgview view() {
    data.clear();
    for (auto &s : store) data.push_back(s.empty() ? nullptr : s.data());
    return {static_cast<int32_t>(type.size()), type.data(), count.data(), data.data()};
  }
};

class GcMsg : public gcfixture {};

TEST_F(GcMsg, FunctionMessageHasTwelveArguments) {
  ZLVmodel *m = mixedmodel(2);
  msgbuilder b;
  const std::string name = "ex";
  // The terminating zero travels with the name, so "ex" has count 3.
  b.add<char>(RMT_BYTES, std::vector<char>(name.c_str(), name.c_str() + name.size() + 1));
  // After the kind come x, y, the parameter a, and a zero coefficient count with its empty array,
  // which end up as plen 0 and a null p.
  b.i(GC_EXP).i(0).i(1).d(0).i(0).add<double>(RMT_DBLARRAY, {});
  b.i(4).d(0.5).d(0.01).d(-1).i(0);
  gcentry *e = nullptr;
  ASSERT_EQ(gcmsgbuild(m, &e, b.view()), 0) << msg(m);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->savedname, "ex");
  EXPECT_EQ(e->xvar, 0);
  EXPECT_EQ(e->yvar, 1);
  EXPECT_EQ(e->plen, 0);
  EXPECT_EQ(e->p, nullptr);
  EXPECT_EQ(e->funcpieces, 4);
  EXPECT_EQ(e->funcpiecelength, 0.5);
  EXPECT_EQ(e->funcnonlinear, 0);
  // The built entry belongs to the caller; freeing it also resets the pointer.
  mdlgcfree(env, &e);
  EXPECT_EQ(e, nullptr);
}

TEST_F(GcMsg, RefusalsOfTheReceivingModel) {
  ZLVmodel *m = mixedmodel(2);
  {
    msgbuilder b;
    b.add<char>(RMT_BYTES, {}).i(19).i(0).i(1);
    gcentry *e = nullptr;
    EXPECT_EQ(gcmsgbuild(m, &e, b.view()), 10003) << "kind 19 is no general constraint";
    EXPECT_EQ(e, nullptr);
  }
  {
    msgbuilder b;
    b.add<char>(RMT_BYTES, {}).i(GC_ABS).i(0).i(7);
    EXPECT_EQ(gcrecread(m, b.view()), 10006) << "column 7 is beyond the model's four";
    // The queue may not exist yet, which counts as empty. This must run before the norm block,
    // which queues an entry in the same model.
    EXPECT_EQ(queue(m) != nullptr ? queue(m)->nadded : 0, 0);
  }
  {
    // The norm type is not tested on this path; every other check is.
    msgbuilder b;
    b.add<char>(RMT_BYTES, {}).i(GC_NORM).i(0).i(1).add<int32_t>(RMT_INTARRAY, {1}).d(3);
    EXPECT_EQ(gcrecread(m, b.view()), 0);
    ASSERT_NE(queue(m), nullptr);
    EXPECT_EQ(queue(m)->added[0]->which, 3);
  }
  {
    msgbuilder b;
    b.add<char>(RMT_BYTES, {}).i(GC_AND).i(0).i(1).add<int32_t>(RMT_INTARRAY, {2});
    EXPECT_EQ(gcrecread(m, b.view()), 10003) << "AND needs binary columns here too";
  }
  {
    msgbuilder b;
    // Only one column follows the kind, where the ABS message above carries two.
    b.add<char>(RMT_BYTES, {}).i(GC_ABS).i(0);
    EXPECT_EQ(gcrecread(m, b.view()), ZLV_ERROR_FILE_READ) << "short message";
  }
}

}  // namespace
}  // namespace zelvon::test
