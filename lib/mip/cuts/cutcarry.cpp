// The cuts of a search carried into the search of the model rebuilt from it: each row is crushed
// through the rebuilt model's presolve onto the new search's columns and filed in its pool.
#include <algorithm>
#include <new>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/search/mipsearch.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Code of the crush for a row it cannot map.
constexpr int NOMAP = 20000;

}  // namespace

int mipcarrycuts(mipsearch *s, const cutpool *from, workctr *work) {
  if (from == nullptr || s->pool == nullptr) return 0;
  pretrans *t = s->trans;
  const int32_t n = s->prob.n;
  // Without a transform the rows stand on the same columns.
  const int32_t incols = t != nullptr ? std::min(t->modelcols, t->workcols) : n;
  ZLVenv *env = mipenv(s);
  try {
    std::vector<int32_t> cols(static_cast<size_t>(n) + 1), inind;
    std::vector<double> coefs(static_cast<size_t>(n) + 1), inval;
    auto carry = [&](const mipcut *cut) -> int {
      if (cut->lazy != 0 || cut->len <= 0) return 0;
      for (int32_t e = 0; e < cut->len; ++e) {
        if (cut->ind[e] < 0 || cut->ind[e] >= incols) return 0;
      }
      int32_t count = 0;
      double rhs = cut->rhs;
      if (t != nullptr) {
        // The crush may rewrite its input: it works on copies.
        inind.assign(cut->ind, cut->ind + cut->len);
        inval.assign(cut->val, cut->val + cut->len);
        const int rc = precrushrow(env, t, cut->len, inind.data(), inval.data(), &count, &rhs, cols.data(),
                                   coefs.data(), nullptr, s->prob.lb, s->prob.ub);
        if (rc == NOMAP) return 0;
        if (rc != 0) return rc;
      } else {
        count = cut->len;
        std::copy(cut->ind, cut->ind + cut->len, cols.begin());
        std::copy(cut->val, cut->val + cut->len, coefs.begin());
      }
      // A row that lost every column holds nothing of the search's columns.
      if (count <= 0) return 0;
      int added = 0;
      return cutaddpool(s, count, cols.data(), coefs.data(), cut->sense, cut->type, rhs, 0, &added, work, 0,
                        cut->keep, cut->exact, cut->force);
    };
    for (int32_t k = 0; k < from->nstored; ++k) {
      if (from->stored[k]->listpos >= 0 || cutpoolisnew(from, k, 0)) continue;
      const int rc = carry(from->stored[k]);
      if (rc != 0) return rc;
    }
    for (int32_t k = 0; k < from->nkeep; ++k) {
      if (from->keep[k]->listpos >= 0 || cutpoolisnew(from, k, 1)) continue;
      const int rc = carry(from->keep[k]);
      if (rc != 0) return rc;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace zelvon
