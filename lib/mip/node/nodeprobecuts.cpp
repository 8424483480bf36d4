// Probing cuts of node probing: a row over which the probes of a binary moved a non-binary
// column, together with another column, is combined with the binary into a cut that holds in
// both probes (every point of the search lies in one of them) when the node's LP point
// violates it clearly.
#include <cstdint>
#include <new>
#include <vector>

#include "mip/cuts/cutsep.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodeprobe.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Row marks: a binary of the row moved, a non-binary column moved, the row met again.
constexpr char MARKBIN = 1;
constexpr char MARKOTHER = 2;
constexpr char MARKAGAIN = 4;

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

int probecuts(int32_t j, mipnode *node, propdomain *const dom[2], workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const double *x = d->lp != nullptr ? d->lp->x : nullptr;
  if (x == nullptr || p.m <= 0) return 0;
  int32_t nbin = 0;
  for (int32_t c = 0; c < p.n; ++c) nbin += p.vtype[c] == 'B' ? 1 : 0;
  if (nbin == p.n) return 0;
  double units = 0.0;
  std::vector<char> mark(static_cast<size_t>(p.m), 0);
  std::vector<int32_t> rows;
  auto visit = [&](int32_t c) {
    if (c < 0 || c >= p.n) return;
    const char kind = p.vtype[c] == 'B' ? MARKBIN : MARKOTHER;
    for (int64_t e = p.cbeg[c]; e < p.cbeg[c + 1]; ++e) {
      const int32_t i = p.cind[e];
      if (mark[i] == 0) {
        rows.push_back(i);
        mark[i] = kind;
      } else {
        mark[i] = static_cast<char>(mark[i] | kind | MARKAGAIN);
      }
    }
    units += 2.0 * static_cast<double>(p.cbeg[c + 1] - p.cbeg[c]) + 1.0;
  };
  for (int side = 0; side < 2; ++side) {
    const propdomain *q = dom[side];
    for (int32_t k = 0; k < q->nchglb; ++k) visit(q->chglb[k]);
    for (int32_t k = 0; k < q->nchgub; ++k) visit(q->chgub[k]);
  }
  const double *L[2] = {dom[0]->lb, dom[1]->lb};
  const double *U[2] = {dom[0]->ub, dom[1]->ub};
  std::vector<int32_t> cutind;
  std::vector<double> cutval;
  int rc = 0;
  for (const int32_t i : rows) {
    if (rc != 0) break;
    if ((mark[i] & MARKOTHER) == 0 || (mark[i] & MARKAGAIN) == 0) continue;
    const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - p.rbeg[i]);
    cutind.resize(static_cast<size_t>(len) + 1);
    cutval.resize(static_cast<size_t>(len) + 1);
    int32_t count = 0;
    double cutrhs = 0.0;
    units += 6.0 * len;
    for (const double sigma : {1.0, -1.0}) {
      if (sigma < 0 && p.sense[i] != '=') break;
      cutprojectrow(s, j, x, L, U, len, p.rhs[i], sigma, p.rind + p.rbeg[i], p.rval + p.rbeg[i],
                    &count, cutind.data(), cutval.data(), &cutrhs);
      if (count > 0) break;
    }
    if (count <= 0) continue;
    if (d->pend == nullptr) {
      rc = nodependingnew(mipenv(s), &d->pend);
      if (rc != 0) break;
    }
    rc = cutaddlocal(d->pend, count, cutind.data(), cutval.data(), '<', CUT_LEARNED, cutrhs, 1.0, 0,
                     work);
  }
  charge(work, units);
  return rc;
}

}  // namespace

int nodeprobecuts(mipnode *node, int32_t j, propdomain *const dom[2], workctr *work) {
  try {
    return probecuts(j, node, dom, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
