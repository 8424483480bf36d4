// Agreement memos: fingerprints of the fixings a search has already tried, so that the
// heuristics do not solve the same restriction twice. While the tree runs in parallel a node's
// values wait in its pending record and join the search's memo at the node's flush.
#include <cmath>
#include <cstring>

#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

bool holds(const agreememo &m, const agreeprint &print) {
  for (int32_t k = 0; k < m.count; ++k) {
    if (m.vals[k] == print.value && m.keys[k] == print.key) return true;
  }
  return false;
}

// Appends the print, growing the lists by one entry when they are full. 0 or 10001 (lists
// unchanged).
int append(ZLVenv *env, agreememo &m, const agreeprint &print) {
  if (m.count >= m.cap) {
    const size_t cap = static_cast<size_t>(m.cap + 1);
    auto *vals = static_cast<double *>(envrealloc(env, m.vals, sizeof(double) * cap));
    if (vals == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    m.vals = vals;
    auto *keys = static_cast<uint64_t *>(envrealloc(env, m.keys, sizeof(uint64_t) * cap));
    if (keys == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    m.keys = keys;
    ++m.cap;
  }
  m.vals[m.count] = print.value;
  m.keys[m.count] = print.key;
  ++m.count;
  return 0;
}

bool validkind(int32_t kind) { return kind >= 0 && kind < SOLMEMO_KINDS; }

const nodepending *pendingof(const mipnode *node) {
  return node != nullptr && node->data != nullptr ? node->data->pend : nullptr;
}

// One step of the 64-bit mix that folds a column and its value into the key.
uint64_t mixin(uint64_t h, uint64_t v) {
  uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t bitsof(double v) {
  // -0 and +0 are the same value.
  if (v == 0.0) v = 0.0;
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

int solagreehash(const mipnode *node, const mipsearch *s, const double *x, const double *y,
                 int32_t kind, agreeprint *print) {
  const mipprob &p = s->prob;
  // Continuous columns tell fixings apart where the model fixes them too: SOS members and the
  // columns of products.
  const bool continuous = (p.nsos > 0 || p.nbil > 0 || p.nfr > 0) && kind != 2;
  double h = 0.0;
  uint64_t key = 0x243f6a8885a308d3ULL;
  uint64_t count = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (x[j] != y[j]) continue;
    double v = 0.0;
    if (p.vtype[j] != 'C') {
      v = x[j];
    } else if (continuous) {
      v = std::floor(1000.0 * x[j] + 0.5);
    } else {
      continue;
    }
    h += (v + 0.5) / (j + 2.0);
    key = mixin(mixin(key, static_cast<uint64_t>(j)), bitsof(v));
    ++count;
  }
  print->value = h;
  print->key = mixin(key, count);
  if (!validkind(kind)) return 1;
  const nodepending *pend = pendingof(node);
  if (pend != nullptr && holds(pend->memo[kind], *print)) return 0;
  if (s->store != nullptr && holds(s->store->memo[kind], *print)) return 0;
  return 1;
}

int solagreenote(mipnode *node, mipsearch *s, int32_t kind, const agreeprint &print) {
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
    return m.count < n ? append((*pendP)->env, m, print) : 0;
  }
  agreememo &m = s->store->memo[kind];
  return m.count < n ? append(mipenv(s), m, print) : 0;
}

int solagreecheck(mipnode *node, mipsearch *s, const double *x, const double *y, int32_t kind,
                  int *isnew) {
  agreeprint print{};
  *isnew = solagreehash(node, s, x, y, kind, &print);
  return *isnew != 0 ? solagreenote(node, s, kind, print) : 0;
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
        const agreeprint print{from.vals[k], from.keys[k]};
        bool known = false;
        for (int32_t q = 0; q < held && !known; ++q) {
          known = into.vals[q] == print.value && into.keys[q] == print.key;
        }
        if (known) continue;
        int rc = append(mipenv(s), into, print);
        if (rc != 0) return rc;
      }
    }
    from.count = 0;
  }
  return 0;
}

}  // namespace zelvon
