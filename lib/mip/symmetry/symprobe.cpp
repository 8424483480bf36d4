// Orbit probing at a node: the binaries of one sub-orbit of the node's symmetry are fixed
// together at the value that orbital fixing moves them to (0 when nodes lower upper bounds, 1
// when they raise lower bounds) on a private domain. When propagation proves that no point
// wanted at the node has them all there, some member takes the other value in every such point,
// and a permutation of the sub-orbit maps that member onto the candidate: the candidate alone is
// fixed at the other value in the node.
#include <algorithm>
#include <new>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

int probe(const mipsearch *s, propdomain *dom, const int32_t *label, int32_t ncand,
          const int32_t *cand, symbdchg *fix, int32_t *found, workctr *work) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  ZLVenv *env = mipenv(s);
  const symrec *rec = s->sym;
  const bool raise = rec->fixdir != 0 || symstructure(s) != 0;
  const double value = raise ? 1.0 : 0.0;
  const char sense = raise ? '>' : '<';
  // Members per sub-orbit; a column is done once its sub-orbit was probed or when it needs no
  // probe.
  evec<int32_t> size(static_cast<size_t>(n), 0, envallocator<int32_t>(env));
  for (int32_t j = 0; j < n; ++j) {
    if (label[j] >= 0 && label[j] < n) ++size[label[j]];
  }
  charge(work, 2.0 * n);
  evec<char> done(static_cast<size_t>(n), 0, envallocator<char>(env));
  const double *lb = dom->lb;
  const double *ub = dom->ub;
  auto probable = [&](int32_t j) {
    return p.vtype[j] != 'C' && lb[j] == 0.0 && ub[j] == 1.0 && label[j] >= 0 && label[j] < n &&
           size[label[j]] >= 2;
  };
  for (int32_t k = 0; k < ncand; ++k) {
    const int32_t c = cand[k];
    if (c < 0 || c >= n || done[c] != 0) continue;
    if (!probable(c)) {
      done[c] = 1;
      continue;
    }
    // Every member of c's sub-orbit at the probe value.
    const int32_t o = label[c];
    bool dead = false;
    for (int32_t j = 0; j < n && !dead; ++j) {
      if (label[j] != o) continue;
      done[j] = 1;
      dead = propchgboundk(dom, j, sense, value, work) != 0;
    }
    charge(work, 5.0 * n);
    if (!dead) dead = proppropagatek(dom, work) != 0;
    propdomundo(dom, work);
    if (dead) {
      *fix = symbdchg{c, raise ? '<' : '>', raise ? 0.0 : 1.0};
      *found = 1;
      break;
    }
    if (limitcheck(env, work) != 0) break;
  }
  charge(work, 8.0 * ncand);
  return 0;
}

}  // namespace

int symorbitprobe(const mipsearch *s, propdomain *dom, const int32_t *label, int32_t ncand,
                  const int32_t *cand, symbdchg *fix, int32_t *found, workctr *work) {
  *found = 0;
  const symrec *rec = s->sym;
  if (rec == nullptr || rec->ngens == 0 || rec->nintgens == 0 || rec->n != s->prob.n ||
      label == nullptr || ncand <= 0 || propdominfeas(dom) != 0) {
    return 0;
  }
  try {
    return probe(s, dom, label, ncand, cand, fix, found, work);
  } catch (const std::bad_alloc &) {
    *found = 0;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
