// Agreement memos: fingerprints of the fixings a search has already tried, so that the
// heuristics do not solve the same restriction twice. While the tree runs in parallel a node's
// values wait in its pending record and join the search's memo at the node's flush.
#include <cmath>

#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

bool holds(const agreememo &m, double value) {
  for (int32_t k = 0; k < m.count; ++k) {
    if (m.vals[k] == value) return true;
  }
  return false;
}

// Appends value, growing the list by one entry when it is full. 0 or 10001 (list unchanged).
int append(ZLVenv *env, agreememo &m, double value) {
  if (m.count >= m.cap) {
    auto *grown = static_cast<double *>(
        envrealloc(env, m.vals, sizeof(double) * static_cast<size_t>(m.cap + 1)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    m.vals = grown;
    ++m.cap;
  }
  m.vals[m.count++] = value;
  return 0;
}

bool validkind(int32_t kind) { return kind >= 0 && kind < SOLMEMO_KINDS; }

const nodepending *pendingof(const mipnode *node) {
  return node != nullptr && node->data != nullptr ? node->data->pend : nullptr;
}

}  // namespace

int solagreehash(const mipnode *node, const mipsearch *s, const double *x, const double *y,
                 int32_t kind, double *value) {
  const mipprob &p = s->prob;
  const bool continuous = p.nsos > 0 && kind != 2;
  double h = 0.0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (x[j] != y[j]) continue;
    if (p.vtype[j] != 'C') {
      h += (x[j] + 0.5) / (j + 2.0);
    } else if (continuous) {
      h += (std::floor(1000.0 * x[j] + 0.5) + 0.5) / (j + 2.0);
    }
  }
  *value = h;
  if (!validkind(kind)) return 1;
  const nodepending *pend = pendingof(node);
  if (pend != nullptr && holds(pend->memo[kind], h)) return 0;
  if (s->store != nullptr && holds(s->store->memo[kind], h)) return 0;
  return 1;
}

int solagreenote(mipnode *node, mipsearch *s, int32_t kind, double value) {
  if (!validkind(kind) || s->store == nullptr) return 0;
  const int32_t n = s->prob.n;
  nodepending **pendP = node != nullptr && node->data != nullptr ? &node->data->pend : nullptr;
  // A worker of the parallel tree writes nothing of the search's own.
  if (pendP != nullptr && *pendP == nullptr && mipinparallel(s) != 0) {
    int rc = nodependingnew(mipenv(s), pendP);
    if (rc != 0) return rc;
  }
  if (pendP != nullptr && *pendP != nullptr) {
    agreememo &m = (*pendP)->memo[kind];
    return m.count < n ? append((*pendP)->env, m, value) : 0;
  }
  agreememo &m = s->store->memo[kind];
  return m.count < n ? append(mipenv(s), m, value) : 0;
}

int solagreecheck(mipnode *node, mipsearch *s, const double *x, const double *y, int32_t kind,
                  int *isnew) {
  double value = 0.0;
  *isnew = solagreehash(node, s, x, y, kind, &value);
  return *isnew != 0 ? solagreenote(node, s, kind, value) : 0;
}

int nodeflushmemos(mipsearch *s, nodepending *pend) {
  if (pend == nullptr || s->store == nullptr) return 0;
  for (int32_t kind = 0; kind < SOLMEMO_KINDS; ++kind) {
    agreememo &from = pend->memo[kind];
    agreememo &into = s->store->memo[kind];
    // Only the values the memo held when the flush began count as known.
    const int32_t held = into.count;
    if (from.count > 0 && held < s->prob.n) {
      for (int32_t k = 0; k < from.count; ++k) {
        bool known = false;
        for (int32_t q = 0; q < held && !known; ++q) known = into.vals[q] == from.vals[k];
        if (known) continue;
        int rc = append(mipenv(s), into, from.vals[k]);
        if (rc != 0) return rc;
      }
    }
    from.count = 0;
  }
  return 0;
}

}  // namespace zelvon
