// Implications and cliques derived from the rows of a search.
#include "mip/cuts/mipimplic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mip/cuts/mipcolsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/propagate/propdomain.h"
#include "mip/propagate/vubpair.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Rows longer than this give no cliques beyond the first, and no implications.
constexpr int64_t CLIQUEROWLEN = 5000;
constexpr int64_t IMPLICPAIRS = 2000;
// At most this many cliques and members are kept.
constexpr int32_t MAXCLIQUES = 200000;
constexpr int64_t MAXMEMBERS = 4000000;

struct weighted {
  int32_t lit;
  double w;
};

int addclique(ZLVenv *env, mipcliquetab *t, const weighted *items, int32_t k, int32_t extra) {
  const int32_t size = k + (extra >= 0 ? 1 : 0);
  if (size < 2 || t->count >= MAXCLIQUES || t->nmembers + size > MAXMEMBERS) return 0;
  if (t->count + 2 > t->capcliques) {
    const int32_t cap = std::max(1024, 2 * t->capcliques);
    auto *grown = static_cast<int64_t *>(
        envrealloc(env, t->beg, sizeof(int64_t) * static_cast<size_t>(cap + 1)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    t->beg = grown;
    t->capcliques = cap;
  }
  if (t->nmembers + size > t->cap) {
    const int64_t cap = std::max<int64_t>(4096, 2 * (t->nmembers + size));
    auto *grown = static_cast<int32_t *>(
        envrealloc(env, t->members, sizeof(int32_t) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    t->members = grown;
    t->cap = cap;
  }
  if (t->count == 0) t->beg[0] = 0;
  for (int32_t q = 0; q < k; ++q) t->members[t->nmembers++] = items[q].lit;
  if (extra >= 0) t->members[t->nmembers++] = items[extra].lit;
  t->count++;
  t->beg[t->count] = t->nmembers;
  return 0;
}

int addimplic(ZLVenv *env, mipimpliclist *l, const mipimplic &im) {
  if (l->count == l->cap) {
    const int32_t cap = std::max(256, 2 * l->cap);
    auto *grown = static_cast<mipimplic *>(
        envrealloc(env, l->list, sizeof(mipimplic) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    l->list = grown;
    l->cap = cap;
  }
  l->list[l->count++] = im;
  return 0;
}

// Cliques and implications of one row side "sign * a x <= sign * rhs".
int rowside(mipsearch *s, int32_t i, double sign, weighted *items, workctr *work) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const int64_t beg = p.rbeg[i];
  const int64_t end = p.rbeg[i + 1];
  double cap = sign * p.rhs[i];
  int32_t k = 0;
  int32_t infcount = 0;
  int32_t nonbin = 0;
  for (int64_t q = beg; q < end; ++q) {
    const int32_t j = p.rind[q];
    const double a = sign * p.rval[q];
    const bool binary = p.vtype[j] != 'C' && lb[j] == 0.0 && ub[j] == 1.0;
    if (binary) {
      if (a > 0) {
        items[k++] = weighted{j, a};
      } else {
        items[k++] = weighted{~j, -a};
        cap -= a;
      }
      continue;
    }
    ++nonbin;
    const double b = a > 0 ? lb[j] : ub[j];
    if (std::fabs(b) >= MIP_BNDINFTEST) {
      ++infcount;
    } else {
      cap -= a * b;
    }
  }
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(end - beg) * work->rate);
  // Two literals conflict only when their weights exceed the capacity by more than 1e-4: a row
  // whose right-hand side carries rounding noise (a sum of binaries at least 1 + 4e-8, say) is
  // met within the feasibility tolerance by points that an exact reading would exclude.
  const double tol = 1e-4;
  // An implied bound of an integral column rounds past intboundroom, as row propagation does.
  const double inttol = mipenv(s)->par[P_IntFeasTol].d;
  const double feastol = mipenv(s)->par[P_FeasibilityTol].d;
  int rc = 0;
  // Cliques: with no unbounded contribution, the heaviest literals that pairwise exceed the
  // capacity, and for each lighter literal the heavy prefix it conflicts with.
  if (infcount == 0 && k >= 2) {
    std::sort(items, items + k, [](const weighted &u, const weighted &v) {
      if (u.w != v.w) return u.w > v.w;
      return u.lit < v.lit;
    });
    int32_t top = 0;
    while (top + 1 < k && items[top].w + items[top + 1].w > cap + tol) ++top;
    const int32_t clique = top >= 1 ? top + 1 : 0;
    if (clique >= 2) rc = addclique(env, s->cliques, items, clique, -1);
    if (end - beg <= CLIQUEROWLEN) {
      for (int32_t j = clique; j < k && rc == 0; ++j) {
        int32_t t = 0;
        while (t < clique && items[t].w + items[j].w > cap + tol) ++t;
        if (t >= 2) rc = addclique(env, s->cliques, items, t, j);
      }
    }
  }
  // Implications: a binary at one value bounds a non-binary column through the row.
  if (rc == 0 && nonbin > 0 && infcount <= 1 && static_cast<int64_t>(k) * nonbin <= IMPLICPAIRS) {
    for (int64_t q = beg; q < end && rc == 0; ++q) {
      const int32_t x = p.rind[q];
      const double ax = sign * p.rval[q];
      const bool binary = p.vtype[x] != 'C' && lb[x] == 0.0 && ub[x] == 1.0;
      if (binary || std::fabs(ax) < 1e-9) continue;
      const double own = ax > 0 ? lb[x] : ub[x];
      const bool owninf = std::fabs(own) >= MIP_BNDINFTEST;
      if (infcount == 1 && !owninf) continue;
      if (infcount == 0 && owninf) continue;
      // Room of x: ax * x <= cap + (own contribution) - (other binaries' least activity), the
      // binaries taken at 0 as literals (their weight moves in when the literal is true).
      const double room = owninf ? cap : cap + ax * own;
      for (int32_t t = 0; t < k && rc == 0; ++t) {
        const double v = (room - items[t].w) / ax;
        const int32_t zcol = litcol(items[t].lit);
        const int32_t zval = items[t].lit >= 0 ? 1 : 0;
        if (ax > 0) {
          double h = v;
          if (p.vtype[x] != 'C') h = std::floor(h + intboundroom(feastol, inttol, ax));
          if (h < ub[x] - 1e-6 * std::max(1.0, std::fabs(h)) && h >= lb[x]) {
            rc = addimplic(env, s->impl, mipimplic{zcol, zval, x, '<', h});
          }
        } else {
          double g = v;
          if (p.vtype[x] != 'C') g = std::ceil(g - intboundroom(feastol, inttol, ax));
          if (g > lb[x] + 1e-6 * std::max(1.0, std::fabs(g)) && g <= ub[x]) {
            rc = addimplic(env, s->impl, mipimplic{zcol, zval, x, '>', g});
          }
        }
      }
    }
  }
  return rc;
}

}  // namespace

namespace {

// Buffers that hold the additions grow to capacity * 1.2 + 100 entries, at least what is asked.
int64_t growcap(int64_t cap, int64_t need) {
  return std::max<int64_t>(static_cast<int64_t>(static_cast<double>(cap) * 1.2 + 100.0), need);
}

template <typename T>
bool regrow(ZLVenv *env, T **arr, int64_t cap) {
  auto *p = static_cast<T *>(
      envrealloc(env, *arr, sizeof(T) * static_cast<size_t>(std::max<int64_t>(cap, 1))));
  if (p == nullptr) return false;
  *arr = p;
  return true;
}

// The table can hold no more members than this (its indexes count in int32).
constexpr int64_t TABLEMEMBERS = 1999999999;

// Literal slot of lit, or -1 for a column outside the table.
int32_t litslot(int32_t n, int32_t lit) {
  const int32_t c = litcol(lit);
  if (c < 0 || c >= n) return -1;
  return lit >= 0 ? lit : n + c;
}

uint32_t cliquehash(const int32_t *lits, int32_t k) {
  uint32_t h = 0;
  for (int32_t q = 0; q < k; ++q) h = 31u * h + static_cast<uint32_t>(lits[q]);
  return h;
}

// Sorted copy of the members of clique c.
void sortedmembers(const mipcliquetab *t, int32_t c, std::vector<int32_t> *out) {
  out->assign(t->members + t->beg[c], t->members + t->beg[c + 1]);
  std::sort(out->begin(), out->end());
}

// Bucket chains over the first count cliques with nbuckets buckets (their hashes known).
int cliquerehash(ZLVenv *env, mipcliquetab *t, int32_t nbuckets) {
  auto *bucket =
      static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(nbuckets)));
  if (bucket == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::fill(bucket, bucket + nbuckets, -1);
  for (int32_t c = 0; c < t->count; ++c) {
    const int32_t b = static_cast<int32_t>(t->chash[c] % static_cast<uint32_t>(nbuckets));
    t->hnext[c] = bucket[b];
    bucket[b] = c;
  }
  envfree(env, t->hbucket);
  t->hbucket = bucket;
  t->nbuckets = nbuckets;
  return 0;
}

// Room for one more clique of k members, with its hash, its chains and its marks.
int cliqueroom(ZLVenv *env, mipcliquetab *t, int32_t k) {
  if (t->count + 2 > t->capcliques) {
    const int64_t cap = growcap(t->capcliques, t->count + 2);
    if (!regrow(env, &t->beg, cap + 1) || !regrow(env, &t->chash, cap) ||
        !regrow(env, &t->hnext, cap) || !regrow(env, &t->mark, cap)) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::fill(t->mark + t->capcliques, t->mark + cap, 0);
    if (t->count == 0) t->beg[0] = 0;
    t->capcliques = static_cast<int32_t>(cap);
  }
  if (t->nmembers + k > t->cap) {
    const int64_t cap = growcap(t->cap, t->nmembers + k);
    if (!regrow(env, &t->members, cap)) return ZLV_ERROR_OUT_OF_MEMORY;
    t->cap = cap;
  }
  const int64_t tail = t->nmembers - t->beg[t->indexed];
  if (tail + k > t->tailcap) {
    const int64_t cap = growcap(t->tailcap, tail + k);
    if (!regrow(env, &t->tailnext, cap) || !regrow(env, &t->tailclique, cap))
      return ZLV_ERROR_OUT_OF_MEMORY;
    t->tailcap = cap;
  }
  if (t->tailhead == nullptr) {
    const int64_t slots = std::max<int64_t>(2 * static_cast<int64_t>(t->n), 1);
    t->tailhead =
        static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(slots)));
    if (t->tailhead == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::fill(t->tailhead, t->tailhead + slots, -1);
  }
  return 0;
}

// The hashes of the cliques the table holds from set-up, on the first addition.
int cliquehashall(ZLVenv *env, mipcliquetab *t) {
  if (t->hbucket != nullptr) return 0;
  const int64_t cap = std::max<int32_t>(t->capcliques, 1);
  if (!regrow(env, &t->chash, cap) || !regrow(env, &t->hnext, cap)) return ZLV_ERROR_OUT_OF_MEMORY;
  std::vector<int32_t> sorted;
  for (int32_t c = 0; c < t->count; ++c) {
    sortedmembers(t, c, &sorted);
    t->chash[c] = cliquehash(sorted.data(), static_cast<int32_t>(sorted.size()));
  }
  return cliquerehash(env, t, std::max(1031, 2 * t->count + 1));
}

// The per-literal index over every clique of the table; the chains of the tail are emptied.
// Nothing changes when an array cannot be had.
int cliqueindex(ZLVenv *env, mipcliquetab *t) {
  const int32_t n = t->n;
  const int64_t slots = 2 * static_cast<int64_t>(n);
  auto *beg =
      static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(slots) + 1, sizeof(int32_t)));
  auto *list = static_cast<int32_t *>(
      envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(t->nmembers, 1))));
  if (beg == nullptr || list == nullptr) {
    envfree(env, beg);
    envfree(env, list);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int64_t q = 0; q < t->nmembers; ++q) beg[litslot(n, t->members[q]) + 1]++;
  for (int64_t k = 0; k < slots; ++k) beg[k + 1] += beg[k];
  // Ascending clique numbers within each literal's list.
  for (int32_t c = 0; c < t->count; ++c) {
    for (int64_t q = t->beg[c]; q < t->beg[c + 1]; ++q) list[beg[litslot(n, t->members[q])]++] = c;
  }
  for (int64_t k = slots; k > 0; --k) beg[k] = beg[k - 1];
  beg[0] = 0;
  if (t->tailhead != nullptr && t->count > t->indexed) {
    for (int64_t q = t->beg[t->indexed]; q < t->nmembers; ++q)
      t->tailhead[litslot(n, t->members[q])] = -1;
  }
  envfree(env, t->litbeg);
  envfree(env, t->litcliques);
  t->litbeg = beg;
  t->litcliques = list;
  t->indexed = t->count;
  return 0;
}

bool implicless(const mipimplic &u, const mipimplic &v) {
  if (u.col != v.col) return u.col < v.col;
  if (u.sense != v.sense) return u.sense < v.sense;
  if (u.bound != v.bound) return u.sense == '<' ? u.bound < v.bound : u.bound > v.bound;
  if (u.binary != v.binary) return u.binary < v.binary;
  return u.value < v.value;
}

uint32_t implichash(int32_t z, int32_t v, int32_t y, char sense) {
  uint32_t a = (static_cast<uint32_t>(z) + 0x3b581719u) ^ 0x9e3779b9u;
  a ^= (a << 6) + static_cast<uint32_t>(y) + (a >> 2) + 0xc2b2ae35u;
  const uint32_t k = (sense == '<' ? 1u : 0u) + 2u * static_cast<uint32_t>(v);
  a ^= (a >> 2) + k + (a << 6) + 0x27d4eb2fu;
  a ^= a >> 16;
  a *= 0x85ebca6bu;
  a ^= a >> 13;
  a *= 0xc2b2ae35u;
  a ^= a >> 16;
  return a;
}

// Bucket chains over every entry of the list, with room for cap entries.
int implicrehash(ZLVenv *env, mipimpliclist *l, int32_t cap) {
  const int32_t nb = std::max(1031, 2 * cap + 1);
  auto *bucket = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(nb)));
  auto *next = static_cast<int32_t *>(
      envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(cap, 1))));
  if (bucket == nullptr || next == nullptr) {
    envfree(env, bucket);
    envfree(env, next);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(bucket, bucket + nb, -1);
  for (int32_t k = 0; k < l->count; ++k) {
    const mipimplic &im = l->list[k];
    const int32_t b = static_cast<int32_t>(implichash(im.binary, im.value, im.col, im.sense) %
                                           static_cast<uint32_t>(nb));
    next[k] = bucket[b];
    bucket[b] = k;
  }
  envfree(env, l->hbucket);
  envfree(env, l->hnext);
  l->hbucket = bucket;
  l->hnext = next;
  l->nbuckets = nb;
  return 0;
}

// Sorts the list by implied variable, side and threshold and builds its indexes: by literal over
// the nb binaries base .. base + nb - 1 (the columns, or the row slacks n + i), by implied
// variable over the nv = n + rows variables. With compact set the dropped entries (binary -1)
// leave the list first, the others keeping their order.
// Nothing changes when an array cannot be had.
int implicindex(ZLVenv *env, mipimpliclist *l, int32_t base, int32_t nb, int32_t nv,
                bool compact = false) {
  const size_t slots = 2 * static_cast<size_t>(nb);
  auto *colbeg =
      static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(nv) + 1, sizeof(int32_t)));
  auto *colmid =
      static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(std::max(nv, 1)), sizeof(int32_t)));
  auto *binbeg = static_cast<int32_t *>(envcalloc(env, slots + 1, sizeof(int32_t)));
  auto *binidx = static_cast<int32_t *>(
      envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(l->count, 1))));
  if (colbeg == nullptr || colmid == nullptr || binbeg == nullptr || binidx == nullptr) {
    envfree(env, colbeg);
    envfree(env, colmid);
    envfree(env, binbeg);
    envfree(env, binidx);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (compact) {
    int32_t kept = 0;
    for (int32_t k = 0; k < l->count; ++k) {
      if (l->list[k].binary >= 0) l->list[kept++] = l->list[k];
    }
    l->count = kept;
  }
  std::sort(l->list, l->list + l->count, implicless);
  for (int32_t k = 0; k < l->count; ++k) colbeg[l->list[k].col + 1]++;
  for (int32_t j = 0; j < nv; ++j) colbeg[j + 1] += colbeg[j];
  for (int32_t j = 0; j < nv; ++j) {
    int32_t k = colbeg[j];
    while (k < colbeg[j + 1] && l->list[k].sense == '<') ++k;
    colmid[j] = k;
  }
  auto slot = [base, nb](const mipimplic &im) {
    return im.value == 1 ? im.binary - base : nb + im.binary - base;
  };
  for (int32_t k = 0; k < l->count; ++k) binbeg[slot(l->list[k]) + 1]++;
  for (size_t q = 0; q < slots; ++q) binbeg[q + 1] += binbeg[q];
  for (int32_t k = 0; k < l->count; ++k) binidx[binbeg[slot(l->list[k])]++] = k;
  for (size_t q = slots; q > 0; --q) binbeg[q] = binbeg[q - 1];
  binbeg[0] = 0;
  envfree(env, l->colbeg);
  envfree(env, l->colmid);
  envfree(env, l->binbeg);
  envfree(env, l->binidx);
  l->colbeg = colbeg;
  l->colmid = colmid;
  l->binbeg = binbeg;
  l->binidx = binidx;
  l->indexed = l->count;
  l->unsorted = 0;
  return 0;
}

}  // namespace

void mipcliquetabfree(ZLVenv *env, mipcliquetab **tabP) {
  if (tabP == nullptr || *tabP == nullptr) return;
  mipcliquetab *t = *tabP;
  envfree(env, t->beg);
  envfree(env, t->members);
  envfree(env, t->litbeg);
  envfree(env, t->litcliques);
  envfree(env, t->mark);
  envfree(env, t->tailhead);
  envfree(env, t->tailnext);
  envfree(env, t->tailclique);
  envfree(env, t->chash);
  envfree(env, t->hnext);
  envfree(env, t->hbucket);
  envfree(env, t);
  *tabP = nullptr;
}

void mipimplicfree(ZLVenv *env, mipimpliclist **listP) {
  if (listP == nullptr || *listP == nullptr) return;
  envfree(env, (*listP)->list);
  envfree(env, (*listP)->colbeg);
  envfree(env, (*listP)->colmid);
  envfree(env, (*listP)->binbeg);
  envfree(env, (*listP)->binidx);
  envfree(env, (*listP)->hnext);
  envfree(env, (*listP)->hbucket);
  envfree(env, *listP);
  *listP = nullptr;
}

int mipimplicbuild(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  s->cliques = static_cast<mipcliquetab *>(envcalloc(env, 1, sizeof(mipcliquetab)));
  s->impl = static_cast<mipimpliclist *>(envcalloc(env, 1, sizeof(mipimpliclist)));
  s->slackimpl = static_cast<mipimpliclist *>(envcalloc(env, 1, sizeof(mipimpliclist)));
  if (s->cliques == nullptr || s->impl == nullptr || s->slackimpl == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  s->cliques->n = p.n;
  int64_t maxlen = 1;
  for (int32_t i = 0; i < p.m; ++i) maxlen = std::max(maxlen, p.rbeg[i + 1] - p.rbeg[i]);
  auto *items =
      static_cast<weighted *>(envmalloc(env, sizeof(weighted) * static_cast<size_t>(maxlen)));
  if (items == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  for (int32_t i = 0; i < p.m && rc == 0; ++i) {
    rc = rowside(s, i, 1.0, items, work);
    if (rc == 0 && p.sense[i] == '=') rc = rowside(s, i, -1.0, items, work);
  }
  envfree(env, items);
  if (rc == 0) rc = bndvubpairclique(s, work);
  if (rc != 0) return rc;
  mipcliquetab *t = s->cliques;
  mipimpliclist *l = s->impl;
  // Found cliques may hold a fifth of the problem's entries (a thousand times that at clique-cut
  // level 2), implications 20 per column and row.
  const int32_t cuts = mipenv(s)->par[P_Cuts].i;
  const int32_t level = mipenv(s)->par[P_CliqueCuts].i >= 0 ? mipenv(s)->par[P_CliqueCuts].i
                                                            : (cuts < 0 ? 1 : std::min(cuts, 2));
  t->memberlimit = p.nnz / 5 + 10000;
  if (level == 2) t->memberlimit *= 1000;
  t->memberlimit = std::min<int64_t>(t->memberlimit, MIP_NOLIMIT);
  l->limit = static_cast<int32_t>(
      std::min<int64_t>(20 * (static_cast<int64_t>(p.n) + p.m) + 100000, MIP_NOLIMIT));
  // ZELV_PAR_NOIMPLIED switches the implication list off: neither the rows' implications nor
  // later ones are kept.
  if (mipenv(s)->par[P_ZELV_PAR_NOIMPLIED].i != 0) {
    l->count = 0;
    l->limit = 0;
  }
  t->mark = static_cast<char *>(envcalloc(env, static_cast<size_t>(std::max(t->capcliques, 1)), 1));
  if (t->mark == nullptr || cliqueindex(env, t) != 0 ||
      implicindex(env, l, 0, p.n, p.n + p.m) != 0 ||
      implicindex(env, s->slackimpl, p.n, p.m, p.n + p.m) != 0) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (work != nullptr)
    workadd(work, 3.0 * static_cast<double>(t->nmembers + l->count) * work->rate);
  // Bound changes of the search domain (and of the node domains copied from it) follow the
  // cliques and implications from now on; binaries fixed already fix their clique partners and
  // implied bounds.
  propdomain *dom = s->domain->dom;
  propdomsetcliques(dom, t, work);
  propdomsetimpl(dom, l, work);
  dom->slackimpl = s->slackimpl;
  if (dom->nchglb > 0 || dom->nchgub > 0 || dom->infeasible != 0) return mippropagate(s, work);
  return 0;
}

int mipcliqueconflict(mipcliquetab *t, int32_t a, int32_t b) {
  if (t == nullptr || t->count == 0 || litcol(a) == litcol(b)) return 0;
  const int32_t sa = litslot(t->n, a);
  const int32_t sb = litslot(t->n, b);
  if (sa < 0 || sb < 0) return 0;
  if (t->litbeg != nullptr) {
    const int32_t *ca = t->litcliques + t->litbeg[sa];
    const int32_t *cb = t->litcliques + t->litbeg[sb];
    const int32_t na = t->litbeg[sa + 1] - t->litbeg[sa];
    const int32_t nb = t->litbeg[sb + 1] - t->litbeg[sb];
    // Both lists ascend by clique number: a merge finds a shared clique.
    int32_t u = 0;
    int32_t v = 0;
    while (u < na && v < nb) {
      if (ca[u] == cb[v]) return 1;
      if (ca[u] < cb[v]) {
        ++u;
      } else {
        ++v;
      }
    }
  }
  // A clique added since the last clean that holds both is in a's chain.
  if (t->tailhead != nullptr) {
    for (int32_t m = t->tailhead[sa]; m >= 0; m = t->tailnext[m]) {
      const int32_t c = t->tailclique[m];
      for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e) {
        if (t->members[e] == b) return 1;
      }
    }
  }
  return 0;
}

void mipimplicvbds(const mipsearch *s, const double *x, int32_t *lower, int32_t *upper, int all,
                   workctr *work) {
  const int32_t n = s->prob.n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  std::vector<double> lo(lb, lb + n);
  std::vector<double> up(ub, ub + n);
  for (int32_t j = 0; j < n; ++j) {
    lower[j] = -1;
    upper[j] = -1;
  }
  const int32_t count = s->impl != nullptr ? s->impl->count : 0;
  const mipprob &p = s->prob;
  double entries = 0.0;
  // With all, the slack binaries' list first (named after the column binaries' list), so that a
  // column binary that ties with a slack binary's choice takes its place; then the columns'.
  for (int k = all != 0 ? 0 : 1; k < 2; ++k) {
    const mipimpliclist *list = k == 0 ? s->slackimpl : s->impl;
    if (list == nullptr) continue;
    const int32_t base = k == 0 ? count : 0;
    entries += list->count;
    for (int32_t q = 0; q < list->count; ++q) {
      const mipimplic &im = list->list[q];
      const int32_t j = im.col;
      // Implied bounds of row slacks give no bound of a column.
      if (j < 0 || j >= n || im.binary < 0) continue;
      // The binary's value at x: a column's, or the slack rhs - activity of its row.
      double xz = 0.0;
      if (im.binary < n) {
        xz = x[im.binary];
      } else {
        const int32_t i = im.binary - n;
        xz = p.rhs[i];
        for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) xz -= p.rval[e] * x[p.rind[e]];
      }
      // The literal's distance from firing at x.
      const double h = std::clamp(im.value == 1 ? 1.0 - xz : xz, 0.0, 1.0);
      if (im.sense == '<') {
        if (!(im.bound < ub[j] - 1e-6) || ub[j] >= 1e30) continue;
        const double u = (ub[j] - im.bound) * h + im.bound;
        const bool tie = k == 1 && upper[j] >= count && !(u > up[j] + 1e-6);
        if (u < up[j] - 1e-6 || tie) {
          up[j] = std::min(up[j], u);
          upper[j] = base + q;
        }
      } else {
        if (!(im.bound > lb[j] + 1e-6) || lb[j] <= -1e30) continue;
        const double u = (lb[j] - im.bound) * h + im.bound;
        const bool tie = k == 1 && lower[j] >= count && !(u < lo[j] - 1e-6);
        if (u > lo[j] + 1e-6 || tie) {
          lo[j] = std::max(lo[j], u);
          lower[j] = base + q;
        }
      }
    }
  }
  if (work != nullptr) workadd(work, (4.0 * n + 7.0 * entries) * work->rate);
}

void mipimplicget(const mipsearch *s, int32_t index, int32_t *bin, double *V, double *t) {
  *bin = -1;
  *V = 0.0;
  *t = 0.0;
  if (index < 0 || s->impl == nullptr) return;
  // Names past the column binaries' list are entries of the slack binaries' list.
  const mipimpliclist *l = s->impl;
  if (index >= l->count) {
    index -= l->count;
    l = s->slackimpl;
    if (l == nullptr || index >= l->count) return;
  }
  const mipimplic &im = l->list[index];
  const double c = im.sense == '<' ? mipcurub(s)[im.col] : mipcurlb(s)[im.col];
  *bin = im.binary;
  if (im.value == 1) {
    *V = im.bound - c;
    *t = c;
  } else {
    *V = c - im.bound;
    *t = im.bound;
  }
}

int mipaddclique(ZLVenv *env, mipcliquetab *t, mipsearch *search, int32_t count,
                 const int32_t *lits, int32_t subst) {
  if (t == nullptr || count < 2) return 0;
  std::vector<int32_t> q(lits, lits + count);
  std::sort(q.begin(), q.end());
  q.erase(std::unique(q.begin(), q.end()), q.end());
  const int32_t k = static_cast<int32_t>(q.size());
  if (k < 2 || t->nmembers + k > TABLEMEMBERS) return 0;
  for (int32_t lit : q) {
    if (litslot(t->n, lit) < 0) return 0;
  }
  int rc = cliquehashall(env, t);
  if (rc != 0) return rc;
  const uint32_t h = cliquehash(q.data(), k);
  std::vector<int32_t> other;
  for (int32_t c = t->hbucket[h % static_cast<uint32_t>(t->nbuckets)]; c >= 0; c = t->hnext[c]) {
    if (t->chash[c] != h || t->beg[c + 1] - t->beg[c] != k) continue;
    sortedmembers(t, c, &other);
    if (other == q) return 0;
  }
  // Both complements in one clique: exactly one of the two literals holds.
  int32_t tie = 0;
  if (subst != 0 && k == 2 && search != nullptr) tie = mipcliqueconflict(t, ~q[0], ~q[1]);
  rc = cliqueroom(env, t, k);
  if (rc != 0) return rc;
  const int32_t c = t->count;
  const int64_t at = t->nmembers;
  const int64_t tailbase = t->beg[t->indexed];
  for (int32_t r = 0; r < k; ++r) {
    const int32_t lit = q[r];
    const int32_t sl = litslot(t->n, lit);
    const int32_t tm = static_cast<int32_t>(at + r - tailbase);
    t->members[at + r] = lit;
    t->tailclique[tm] = c;
    t->tailnext[tm] = t->tailhead[sl];
    t->tailhead[sl] = tm;
  }
  t->nmembers += k;
  t->foundmembers += k;
  t->beg[c + 1] = t->nmembers;
  t->chash[c] = h;
  t->count++;
  if (t->count > t->nbuckets) {
    rc = cliquerehash(env, t, 2 * t->count + 1);
    if (rc != 0) {
      // The clique stays out of the table.
      t->count--;
      t->nmembers -= k;
      t->foundmembers -= k;
      for (int32_t r = 0; r < k; ++r) {
        const int32_t sl = litslot(t->n, q[r]);
        t->tailhead[sl] = t->tailnext[t->tailhead[sl]];
      }
      return rc;
    }
  } else {
    const int32_t b = static_cast<int32_t>(h % static_cast<uint32_t>(t->nbuckets));
    t->hnext[c] = t->hbucket[b];
    t->hbucket[b] = c;
  }
  if (tie != 0) {
    const int32_t u = litcol(q[0]);
    const int32_t v = litcol(q[1]);
    const bool samesign = (q[0] >= 0) == (q[1] >= 0);
    int recorded = 0;
    rc = mipaddcolsubst(search, v, u, &recorded, samesign ? -1.0 : 1.0, samesign ? 1.0 : 0.0);
  }
  return rc;
}

int mipcliquetabfull(const mipcliquetab *t) {
  if (t == nullptr) return 2;
  if (t->nmembers > TABLEMEMBERS || t->foundmembers / 4 >= t->memberlimit) return 2;
  return t->foundmembers >= t->memberlimit ? 1 : 0;
}

int mipcliqueclean(ZLVenv *env, mipcliquetab *t, workctr *work) {
  if (t == nullptr || t->indexed == t->count) return 0;
  if (work != nullptr)
    workadd(work, (3.0 * static_cast<double>(t->nmembers) + 2.0 * t->n) * work->rate);
  return cliqueindex(env, t);
}

int mipimplicstrong(char sense, double lower, double upper, double b) {
  const double g = sense == '>' ? b - lower : upper - b;
  const double f = sense == '>' ? lower : upper;
  const double range = upper - lower;
  if (!(g > 1e-10)) return 0;
  return std::fabs(f) >= 1e30 || g >= range - 1e-10 ||
                 g > 0.05 * std::min(range, std::fabs(f)) + 1e-4
             ? 1
             : 0;
}

namespace {

// Adds the implication to list l (or strengthens its equal entry); nothing once the search's
// two lists together hold their limit.
int addtolist(mipsearch *s, mipimpliclist *l, int32_t z, int32_t v, int32_t y, char sense,
              double b) {
  const double lo = mipcurlb(s)[y];
  const double up = mipcurub(s)[y];
  if (mipimplicstrong(sense, lo, up, b) == 0 || std::fabs(b) > 1e8) return 0;
  if ((sense == '>' && lo <= -1e30) || (sense == '<' && up >= 1e30)) return 0;
  ZLVenv *env = mipenv(s);
  if (l->hbucket == nullptr) {
    const int rc = implicrehash(env, l, std::max(l->cap, 16));
    if (rc != 0) return rc;
  }
  const double dir = sense == '>' ? 1.0 : -1.0;
  const uint32_t h = implichash(z, v, y, sense);
  for (int32_t e = l->hbucket[h % static_cast<uint32_t>(l->nbuckets)]; e >= 0; e = l->hnext[e]) {
    mipimplic &im = l->list[e];
    if (im.binary != z || im.value != v || im.col != y || im.sense != sense) continue;
    if ((b - im.bound) * dir > 1e-10) {
      im.bound = b;
      if (e < l->indexed) l->unsorted = 1;
    }
    return 0;
  }
  // At the limit, or close to it, an addition must be violated by the current node LP point;
  // the search keeps none, so none is violated.
  const mipimpliclist *other = l == s->impl ? s->slackimpl : s->impl;
  const int64_t held = static_cast<int64_t>(l->count) + (other != nullptr ? other->count : 0);
  if (held >= s->impl->limit || (s->impl->flags & 1) != 0) return 0;
  if (l->count == l->cap) {
    const int64_t cap = std::min<int64_t>(growcap(l->cap, l->count + 1), MIP_NOLIMIT);
    if (cap <= l->count || !regrow(env, &l->list, cap)) return ZLV_ERROR_OUT_OF_MEMORY;
    if (cap > l->nbuckets / 2) {
      // More room for the chains; the entry array keeps its new room either way.
      l->cap = static_cast<int32_t>(cap);
      const int rc = implicrehash(env, l, l->cap);
      if (rc != 0) return rc;
    } else {
      if (!regrow(env, &l->hnext, cap)) return ZLV_ERROR_OUT_OF_MEMORY;
      l->cap = static_cast<int32_t>(cap);
    }
  }
  const int32_t e = l->count++;
  l->list[e] = mipimplic{z, v, y, sense, b};
  const int32_t bk = static_cast<int32_t>(h % static_cast<uint32_t>(l->nbuckets));
  l->hnext[e] = l->hbucket[bk];
  l->hbucket[bk] = e;
  return 0;
}

}  // namespace

int mipaddimplic(mipsearch *s, int32_t z, int32_t v, int32_t y, char sense, double b) {
  const int32_t n = s->prob.n;
  const int32_t nv = n + s->prob.m;
  // The implied variable is a column or the slack of a row of the problem (n + i); so is the
  // binary, a slack only at value 1 (its own list).
  if (s->impl == nullptr || z < 0 || z >= nv || y < 0 || y >= nv || z == y || (v != 0 && v != 1) ||
      (sense != '<' && sense != '>')) {
    return 0;
  }
  if (z >= n) {
    if (v != 1 || s->slackimpl == nullptr) return 0;
    return addtolist(s, s->slackimpl, z, v, y, sense, b);
  }
  return addtolist(s, s->impl, z, v, y, sense, b);
}

int mipimplicclean(ZLVenv *env, mipsearch *s, workctr *work) {
  const int32_t n = s->prob.n;
  const int32_t nv = n + s->prob.m;
  int rc = 0;
  // The column binaries' list, then the row slacks'.
  for (int k = 0; k < 2 && rc == 0; ++k) {
    mipimpliclist *l = k == 0 ? s->impl : s->slackimpl;
    if (l == nullptr || (l->indexed == l->count && l->unsorted == 0)) continue;
    if (work != nullptr) {
      const double c = std::max(l->count, 2);
      workadd(work, (4.0 * c * std::log2(c) + 6.0 * (k == 0 ? n : s->prob.m)) * work->rate);
    }
    rc = k == 0 ? implicindex(env, l, 0, n, nv) : implicindex(env, l, n, s->prob.m, nv);
    // The entries moved: the lookup follows them.
    if (rc == 0 && l->hbucket != nullptr) rc = implicrehash(env, l, std::max(l->cap, 16));
  }
  return rc;
}

int mipimplicfull(const mipsearch *s) {
  const mipimpliclist *l = s->impl;
  if (l == nullptr) return 1;
  const int64_t held =
      static_cast<int64_t>(l->count) + (s->slackimpl != nullptr ? s->slackimpl->count : 0);
  if (held >= l->limit) return 1;
  return l->flags & 1;
}

int mipimpliccompact(ZLVenv *env, mipsearch *s, int32_t columns, int32_t rows, workctr *work) {
  const int32_t nv = columns + rows;
  double units = 0.0;
  int rc = 0;
  // The column binaries' list, then the row slacks'.
  for (int k = 0; k < 2 && rc == 0; ++k) {
    mipimpliclist *l = k == 0 ? s->impl : s->slackimpl;
    if (l == nullptr) continue;
    int32_t kept = 0;
    for (int32_t q = 0; q < l->count; ++q) kept += l->list[q].binary >= 0 ? 1 : 0;
    units += l->count + 5.0 * kept;
    if (kept == l->count) continue;
    units += 4.0 * nv + 8.0 * kept;
    rc = k == 0 ? implicindex(env, l, 0, columns, nv, true)
                : implicindex(env, l, columns, rows, nv, true);
    if (rc != 0) break;
    // The entries moved: the lookup is built again by the next addition.
    envfree(env, l->hbucket);
    envfree(env, l->hnext);
    l->hbucket = nullptr;
    l->hnext = nullptr;
    l->nbuckets = 0;
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return rc;
}

namespace {

// Marks the entries of both lists that drop(entry) picks as dropped (binary and variable -1);
// work units per entry. Compacts when any was; when the compaction fails, the entries it did
// not remove get their binary and variable back. 0 or 10001.
template <typename F>
int dropwhere(ZLVenv *env, mipsearch *s, double perentry, workctr *work, F &&drop) {
  struct dropped {
    mipimpliclist *l;
    int32_t at, binary, col;
  };
  std::vector<dropped> marked;
  double units = 0.0;
  for (int k = 0; k < 2; ++k) {
    mipimpliclist *l = k == 0 ? s->impl : s->slackimpl;
    if (l == nullptr) continue;
    units += perentry * l->count;
    for (int32_t q = 0; q < l->count; ++q) {
      mipimplic &im = l->list[q];
      if (im.binary < 0 || !drop(im)) continue;
      marked.push_back(dropped{l, q, im.binary, im.col});
      im.binary = -1;
      im.col = -1;
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  if (marked.empty()) return 0;
  const int rc = mipimpliccompact(env, s, s->prob.n, s->prob.m, work);
  if (rc != 0) {
    // A list that was compacted holds no dropped entry any more.
    for (const dropped &d : marked) {
      if (d.at >= d.l->count || d.l->list[d.at].binary != -1) continue;
      d.l->list[d.at].binary = d.binary;
      d.l->list[d.at].col = d.col;
    }
  }
  return rc;
}

}  // namespace

int mipimplicdrop(mipsearch *s, workctr *work) {
  if (s->impl == nullptr) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const int32_t n = s->prob.n;
  if (work != nullptr) workadd(work, 3.0 * (n + s->prob.m) * work->rate);
  const int rc = dropwhere(mipenv(s), s, 4.0, work, [&](const mipimplic &im) {
    return im.sense == '<' ? im.bound > ub[im.col] - 1e-6 : lb[im.col] + 1e-6 > im.bound;
  });
  if (rc != 0) return rc;
  const int64_t held =
      static_cast<int64_t>(s->impl->count) + (s->slackimpl != nullptr ? s->slackimpl->count : 0);
  s->impl->flags = (s->impl->flags & ~1) | (held >= static_cast<int64_t>(s->impl->limit) - n);
  return 0;
}

int mipimplicdropfixed(ZLVenv *env, mipsearch *s, int either, workctr *work) {
  if (s->impl == nullptr) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  auto fixed = [&](int32_t v) { return ub[v] - lb[v] <= 1e-10; };
  return dropwhere(env, s, 6.0, work, [&](const mipimplic &im) {
    return either != 0 ? fixed(im.binary) || fixed(im.col) : fixed(im.binary) && fixed(im.col);
  });
}

int mipimplicfix(mipsearch *s, workctr *work, int *infeasible) {
  *infeasible = mipdominfeas(s);
  if (s->impl == nullptr) return 0;
  const double tol = mipenv(s)->par[P_FeasibilityTol].d;
  double units = 0.0;
  int rc = 0;
  for (int k = 0; k < 2 && rc == 0; ++k) {
    const mipimpliclist *l = k == 0 ? s->impl : s->slackimpl;
    if (l == nullptr) continue;
    units += 5.0 * l->count;
    for (int32_t q = 0; q < l->count && rc == 0 && mipdominfeas(s) == 0; ++q) {
      // The bounds move with each fixing (and its propagation): read them afresh.
      const double *lb = mipcurlb(s);
      const double *ub = mipcurub(s);
      const mipimplic im = l->list[q];
      if (im.binary < 0) continue;
      const bool refuted =
          im.sense == '>' ? ub[im.col] < im.bound - tol : lb[im.col] > im.bound + tol;
      if (!refuted) continue;
      // The literal cannot hold: its binary takes the other value.
      if (im.value == 1 && ub[im.binary] > 0.5) {
        rc = mipchgbound(s, im.binary, '<', work, 0.0);
      } else if (im.value == 0 && lb[im.binary] < 0.5) {
        rc = mipchgbound(s, im.binary, '>', work, 1.0);
      }
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  *infeasible = mipdominfeas(s);
  return rc;
}

void mipimplicvubs(const mipsearch *s, const double *weight, int32_t *map, int32_t len,
                   int32_t *count, workctr *work) {
  int32_t assigned = 0;
  double units = 0.0;
  const mipimpliclist *l = s->impl;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  for (int32_t q = 0; l != nullptr && q < l->count; ++q) {
    const mipimplic &e = l->list[q];
    units += 10.0;
    if (e.value != 0 || e.sense != '<' || !(e.bound < 1e-10)) continue;
    const int32_t z = e.binary;
    const int32_t y = e.col;
    if (y < 0 || y >= len || lb[z] != 0.0 || ub[z] != 1.0) continue;
    if (!(std::fabs(lb[y]) < 1e-10) || !(ub[y] <= 1e9)) continue;
    if (map[y] < 0) {
      map[y] = z;
      ++assigned;
      units += 1.0;
    } else if (weight[z] < weight[map[y]] - 1e-6) {
      map[y] = z;
      units += 1.0;
    }
  }
  if (count != nullptr) *count = assigned;
  if (work != nullptr) workadd(work, units * work->rate);
}

int32_t mipimplicvubslp(const mipsearch *s, const double *x, const int32_t *pos, int32_t *map,
                        int32_t len, workctr *work) {
  int32_t assigned = 0;
  double units = 0.0;
  const mipimpliclist *l = s->impl;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const int32_t n = s->prob.n;
  for (int32_t q = 0; l != nullptr && q < l->count; ++q) {
    const mipimplic &e = l->list[q];
    units += 10.0;
    if (e.value != 0 || e.sense != '<' || !(e.bound < 1e-10)) continue;
    const int32_t b = e.binary;
    const int32_t j = e.col;
    if (b < 0 || b >= n || j < 0 || j >= len || map[j] >= 0) continue;
    if (!(x[b] < 1e-10) || !(x[j] < 1e-10)) continue;
    if (!(std::fabs(lb[j]) < 1e-10) || !(ub[j] <= 1e7)) continue;
    if (pos != nullptr && pos[b] != -1) continue;
    map[j] = b;
    ++assigned;
  }
  workcharge(work, units + assigned);
  return assigned;
}

int mipimplicvubmap(const mipsearch *s, const double *x, int32_t *map, double *weights, int *found,
                    workctr *work) {
  const int32_t n = s->prob.n;
  const double *lb = mipcurlb(s);
  *found = 0;
  std::fill(map, map + n, -1);
  if (weights != nullptr) std::fill(weights, weights + n, 0.0);
  const mipimpliclist *l = s->impl;
  if (l == nullptr) return 0;
  for (int32_t q = 0; q < l->count; ++q) {
    const mipimplic &e = l->list[q];
    const int32_t c = e.col;
    const int32_t z = e.binary;
    if (c < 0 || c >= n || z < 0 || z >= n || e.sense != '<' || !(e.bound < 1e-10)) continue;
    if (lb[c] != 0.0 || map[c] != -1) continue;
    // The plain literal is the binary itself: at 0 it holds the column at 0 (c <= u z); the
    // complement is the binary at 1 doing so.
    map[c] = -2 - (e.value == 0 ? z : z + n);
    if (weights != nullptr && x != nullptr) weights[c] = e.value == 0 ? x[z] : 1.0 - x[z];
    *found = 1;
  }
  if (work != nullptr) workadd(work, 11.0 * l->count * work->rate);
  return 0;
}

void mipvubswitchmap(const mipsearch *s, int32_t *map, workctr *work) {
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  for (int32_t j = 0; j < p.n; ++j) map[j] = -1;
  std::vector<char> insos(static_cast<size_t>(p.n), 0);
  for (int32_t q = 0; p.nsos > 0 && q < p.sosbeg[p.nsos]; ++q) insos[p.sosind[q]] = 1;
  for (int32_t i = 0; i < p.n; ++i) {
    if (p.vtype[i] == 'C' || lb[i] != 0.0 || ub[i] != 1.0 || !(p.obj[i] > 1e-10) || insos[i] != 0) {
      continue;
    }
    int32_t vubrow = -1;
    bool ok = p.cbeg[i + 1] > p.cbeg[i];
    for (int64_t k = p.cbeg[i]; k < p.cbeg[i + 1] && ok; ++k) {
      const int32_t r = p.cind[k];
      if (p.sense[r] == '=') {
        ok = false;
      } else if (p.cval[k] < 0.0) {
        if (vubrow >= 0 || p.cval[k] >= -1e-6 || p.rbeg[r + 1] - p.rbeg[r] != 2 ||
            std::fabs(p.rhs[r]) > 1e-10) {
          ok = false;
        } else {
          vubrow = r;
        }
      }
    }
    if (!ok || vubrow < 0) continue;
    const int64_t b = p.rbeg[vubrow];
    const int64_t k = p.rind[b] == i ? b + 1 : b;
    const int32_t y = p.rind[k];
    const bool ybinary = p.vtype[y] != 'C' && lb[y] >= 0.0 && ub[y] <= 1.0;
    if (y == i || ybinary || std::fabs(lb[y]) >= 1e-10 || !(std::fabs(ub[y]) > 1e-4) ||
        !(p.rval[k] > 1e-4)) {
      continue;
    }
    map[y] = i;
  }
  if (work != nullptr) workadd(work, 12.0 * p.n * work->rate);
}

}  // namespace zelvon
