// Fixture of the change, quadratic-term, start and warm-start tests: a loaded model with five
// variables and five constraints (names kept) and readers of its pending-change record.
#pragma once

#include <string>
#include <vector>

#include "model/store/mdlchange.h"
#include "model/update/pending.h"
#include "modeltest.h"

namespace zelvon::test {

class changefixture : public modelfixture {
 protected:
  // Five variables in [0, 10], five '<' rows; variable j has coefficient 1 in row j.
  ZLVmodel *newmodel(int n = 5) {
    ZLVmodel *&model = keep(nullptr);
    std::vector<int> vbeg(n), vlen(n, 1), vind(n);
    std::vector<double> vval(n, 1.0), rhs(n, 1.0), ub(n, 10.0);
    std::string sense(n, '<');
    for (int j = 0; j < n; ++j) vbeg[j] = vind[j] = j;
    EXPECT_EQ(ZLVloadmodel(env, &model, "m", n, n, 1, 0, nullptr, sense.data(), rhs.data(),
                           vbeg.data(), vlen.data(), vind.data(), vval.data(), nullptr, ub.data(),
                           nullptr, nullptr, nullptr),
              0);
    return model;
  }

  static bool active(const ZLVmodel *model) {
    return model->pending != nullptr && (model->pending->flags & PEND_ACTIVE) != 0;
  }
  static bool varbit(const ZLVmodel *model, int j, int32_t bit) {
    const mdlpending *p = model->pending;
    return active(model) && (p->flags & PEND_VARFLAGS) != 0 && (p->varflags[j] & bit) != 0;
  }
  static bool constrbit(const ZLVmodel *model, int i, int32_t bit) {
    const mdlpending *p = model->pending;
    return active(model) && (p->flags & PEND_CONSTRFLAGS) != 0 && (p->constrflags[i] & bit) != 0;
  }
  // Lower bounds queued for variables, in list order, while the record is active.
  static int queuedlower(const ZLVmodel *model) {
    const mdlpending *p = model->pending;
    return active(model) && p->bounds != nullptr ? p->bounds->nlo : 0;
  }
  static std::string msg(ZLVmodel *model) { return ZLVgetmerrormsg(model); }

  // Queues a lower bound of variable 0, so that a later failure can be seen to discard it.
  static void queuesomething(ZLVmodel *model) {
    const int32_t j = 0;
    const double v = 1;
    ASSERT_EQ(mdlpendbounds(model, 1, &j, &v, ">"), 0);
    ASSERT_EQ(queuedlower(model), 1);
  }
};

}  // namespace zelvon::test
