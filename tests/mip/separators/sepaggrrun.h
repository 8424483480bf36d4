// The aggregation separator run the way the sweep runs it at the root, for tests that hand it a
// point over the search's columns: a root node of the search, the point extended by the slacks
// of the model rows, every level given.
#pragma once

#include <vector>

#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepaggr.h"
#include "runtime/memory.h"

namespace septest {

struct aggrlevels {
  int32_t mir = 2, flow = 2, cover = 0, gub = 0, scg = 0, knap = 0, mixing = 0;
};

// The point over the search's columns followed by the model rows' slacks (rhs - activity).
inline std::vector<double> aggrpoint(const zelvon::mipsearch *s, const double *x) {
  const zelvon::mipprob &p = s->prob;
  std::vector<double> pt(x, x + p.n);
  pt.resize(static_cast<size_t>(p.n) + p.m);
  for (int32_t i = 0; i < p.m; ++i) {
    double act = 0.0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) act += p.rval[k] * x[p.rind[k]];
    pt[static_cast<size_t>(p.n) + i] = p.rhs[i] - act;
  }
  return pt;
}

// sepaggr at a fresh root node of s (no LP record: model rows only) at x over the search's
// columns; rowmarks (may be null) gets the per-row marks.
inline int aggrsep(zelvon::mipsearch *s, const double *x, int32_t *count, zelvon::workctr *wc,
                   const aggrlevels &lv = aggrlevels{}, int32_t *rowmarks = nullptr,
                   int32_t depth = 0) {
  zelvon::mipnode *node = nullptr;
  int rc = zelvon::nodecreate(nullptr, s, &node);
  if (rc != 0) return rc;
  node->data->isroot = depth == 0 ? 1 : 0;
  node->data->depth = depth;
  const std::vector<double> pt = aggrpoint(s, x);
  rc = zelvon::sepaggr(node, nullptr, pt.data(), nullptr, lv.mir, lv.flow, lv.cover, lv.gub, lv.scg,
                       lv.knap, lv.mixing, nullptr, nullptr, rowmarks, count, nullptr, wc);
  zelvon::noderelease(zelvon::mipenv(s), node, nullptr, zelvon::NODE_GONE);
  return rc;
}

}  // namespace septest
