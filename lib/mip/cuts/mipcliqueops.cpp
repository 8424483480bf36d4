// Walks over the cliques of one literal (counts, marks, the first marked clique, the highest
// clique shared by two literals, the columns that share a clique with a literal), and the
// cliques of single rows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The cliques of literal lit from the highest down: those added since the last clean (their
// chain runs newest first), then the indexed ones (ascending in the index, read backwards).
struct cliquewalk {
  const mipcliquetab *t;
  int32_t tail;  // next tail membership, -1 when the tail is done
  int32_t q;     // next indexed position (read down to lo)
  int32_t lo;

  cliquewalk(const mipcliquetab *tab, int32_t lit) : t(tab), tail(-1), q(-1), lo(0) {
    if (t == nullptr || litcol(lit) < 0 || litcol(lit) >= t->n) return;
    const int32_t slot = lit >= 0 ? lit : t->n + ~lit;
    if (t->tailhead != nullptr) tail = t->tailhead[slot];
    if (t->litbeg != nullptr) {
      lo = t->litbeg[slot];
      q = t->litbeg[slot + 1] - 1;
    }
  }
  // The next clique, or -1.
  int32_t next() {
    if (tail >= 0) {
      const int32_t c = t->tailclique[tail];
      tail = t->tailnext[tail];
      return c;
    }
    if (q >= lo) return t->litcliques[q--];
    return -1;
  }
};

void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

}  // namespace

int32_t mipcliquecommon(const mipcliquetab *t, int32_t a, int32_t b, workctr *work) {
  cliquewalk wa(t, a);
  cliquewalk wb(t, b);
  int32_t ca = wa.next();
  int32_t cb = wb.next();
  double steps = 0.0;
  // Both walks descend: the one ahead (at the larger clique) moves until they meet.
  while (ca >= 0 && cb >= 0 && ca != cb) {
    steps += 1.0;
    if (ca > cb) {
      ca = wa.next();
    } else {
      cb = wb.next();
    }
  }
  charge(work, 2.0 * steps + 2.0);
  return ca >= 0 && ca == cb ? ca : -1;
}

void mipcliquecounts(const mipcliquetab *t, int32_t j, int32_t *pos, int32_t *neg) {
  *pos = 0;
  *neg = 0;
  for (int side = 0; side < 2; ++side) {
    cliquewalk w(t, side == 0 ? j : ~j);
    int32_t k = 0;
    while (w.next() >= 0) ++k;
    *(side == 0 ? pos : neg) = k;
  }
}

void mipcliquemark(const mipcliquetab *t, int32_t j, int32_t a, int pos, int neg, int32_t *marks,
                   workctr *work) {
  double units = 0.0;
  for (int side = 0; side < 2; ++side) {
    if ((side == 0 ? pos : neg) == 0) continue;
    cliquewalk w(t, side == 0 ? j : ~j);
    for (int32_t c = w.next(); c >= 0; c = w.next()) {
      marks[c] = side == 0 ? a : -a;
      units += 1.0;
    }
  }
  charge(work, units);
}

int mipcliquefindmark(const mipcliquetab *t, const int32_t *marks, int32_t j, int pos, int neg,
                      int32_t *sign, int32_t *side, workctr *work) {
  double steps = 0.0;
  for (int s = 0; s < 2; ++s) {
    if ((s == 0 ? pos : neg) == 0) continue;
    cliquewalk w(t, s == 0 ? j : ~j);
    for (int32_t c = w.next(); c >= 0; c = w.next()) {
      steps += 1.0;
      if (marks[c] == 0) continue;
      *sign = marks[c] < 0 ? 1 : 0;
      *side = s;
      charge(work, 3.0 * steps);
      return 1;
    }
  }
  *sign = -1;
  *side = -1;
  charge(work, 3.0 * steps);
  return 0;
}

void mipcliqueneighbours(const mipcliquetab *t, int32_t j, int pos, int neg, int32_t *at,
                         int32_t *list, int32_t *seen, workctr *work) {
  double units = 0.0;
  for (int s = 0; s < 2; ++s) {
    if ((s == 0 ? pos : neg) == 0) continue;
    cliquewalk w(t, s == 0 ? j : ~j);
    for (int32_t c = w.next(); c >= 0; c = w.next()) {
      units += 3.0;
      for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e) {
        units += 2.0;
        const int32_t lit = t->members[e];
        const int32_t k = litcol(lit);
        if (k == j || seen[k] != 0) continue;
        seen[k] = (lit >= 0 ? 1 : 2) + 2 * s;
        list[(*at)++] = k;
      }
    }
  }
  charge(work, units);
}

int mipcliquetabnew(mipcliquetab **tabP, mipsearch *search, int32_t capacity, int64_t memberlimit) {
  ZLVenv *env = mipenv(search);
  *tabP = nullptr;
  auto *t = static_cast<mipcliquetab *>(envcalloc(env, 1, sizeof(mipcliquetab)));
  if (t == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t cap = std::max(capacity, 1);
  t->n = search->prob.n;
  t->beg = static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(cap) + 1, sizeof(int64_t)));
  t->members = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(cap)));
  t->mark = static_cast<char *>(envcalloc(env, static_cast<size_t>(cap), 1));
  t->capcliques = cap;
  t->cap = cap;
  t->memberlimit = memberlimit;
  if (t->beg == nullptr || t->members == nullptr || t->mark == nullptr) {
    mipcliquetabfree(env, &t);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *tabP = t;
  return 0;
}

int mipcliquesfromrow(mipcliquetab *t, mipsearch *s, int32_t len, const int32_t *ind,
                      const double *coef, int32_t subst, double rhs, workctr *work) {
  if (t == nullptr || mipcliquetabfull(t) == 2 || len < 2) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const char *vtype = s->prob.vtype;
  auto binary = [&](int32_t p) {
    const int32_t j = ind[p];
    return vtype[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0;
  };
  if (!binary(len - 2)) return 0;
  const double least = minactivity(len, ind, coef, lb, ub, work, 1.0);
  if (least <= -1e100) return 0;
  // Two binaries conflict when the row has no room for both their weights.
  const double room = rhs - least + 1e-4;
  auto conflict = [&](int32_t p, int32_t q) {
    return !(room > std::fabs(coef[p]) + std::fabs(coef[q]));
  };
  int32_t f = 0;
  while (f < len && !binary(f)) ++f;
  // The run [f, e) of pairwise conflicting binaries (their weights descend, so consecutive
  // conflicts are enough), and how far a short run extends by entries that conflict with its
  // second-to-last member.
  int32_t e = f + 1;
  while (e < len && conflict(e - 1, e)) ++e;
  int32_t ext = e;
  if ((e - f == 2 || e - f == 3) && e < len) {
    ext = e;
    while (ext < len && conflict(ext, e - 2)) ++ext;
  }
  if (work != nullptr) workadd(work, 2.0 * (ext - f) * work->rate);
  if (e - f < 2) return 0;
  auto literal = [&](int32_t p) { return coef[p] > 0 ? ind[p] : ~ind[p]; };
  std::vector<int32_t> base;
  for (int32_t p = f; p <= e - 2; ++p) {
    if (lb[ind[p]] != ub[ind[p]]) base.push_back(literal(p));
  }
  if (base.empty()) return 0;
  const int32_t tie = subst == -1 ? (e < len || f > 0 ? 1 : 0) : subst;
  int32_t added = 0;
  std::vector<int32_t> q;
  for (int32_t p = e - 1; p < ext; ++p) {
    if (!(lb[ind[p]] < ub[ind[p]] - 0.5)) continue;
    q = base;
    q.push_back(literal(p));
    const int rc = mipaddclique(mipenv(s), t, s, static_cast<int32_t>(q.size()), q.data(), tie);
    if (rc != 0) return rc;
    ++added;
    if (added >= 10 || mipcliquetabfull(t) != 0) break;
  }
  if (added == 0 && base.size() >= 2) {
    return mipaddclique(mipenv(s), t, s, static_cast<int32_t>(base.size()), base.data(), tie);
  }
  return 0;
}

int mipcliquesfromrows(mipcliquetab *t, mipsearch *s, workctr *work) {
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<int32_t> order;
  for (int32_t i = 0; i < p.m; ++i) {
    // Each side of the row as activity <= right-hand side.
    for (int side = 0; side < 2; ++side) {
      const double sign = side == 0 ? 1.0 : -1.0;
      if ((side == 0 && p.sense[i] == '>') || (side == 1 && p.sense[i] == '<')) continue;
      const int64_t beg = p.rbeg[i];
      const int32_t len = static_cast<int32_t>(p.rbeg[i + 1] - beg);
      order.resize(static_cast<size_t>(len));
      for (int32_t k = 0; k < len; ++k) order[k] = k;
      auto isbin = [&](int32_t k) {
        const int32_t j = p.rind[beg + k];
        return p.vtype[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0;
      };
      // Other columns first, then the binaries by non-increasing weight.
      std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const bool ba = isbin(a);
        const bool bb = isbin(b);
        if (ba != bb) return bb;
        return ba && std::fabs(p.rval[beg + a]) > std::fabs(p.rval[beg + b]);
      });
      ind.resize(static_cast<size_t>(len));
      val.resize(static_cast<size_t>(len));
      for (int32_t k = 0; k < len; ++k) {
        ind[k] = p.rind[beg + order[k]];
        val[k] = sign * p.rval[beg + order[k]];
      }
      const int rc =
          mipcliquesfromrow(t, s, len, ind.data(), val.data(), -1, sign * p.rhs[i], work);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

}  // namespace zelvon
