// Implications and cliques derived from the rows of a search.
#include "mip/cuts/mipimplic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

int slot(int32_t n, int32_t lit) { return lit >= 0 ? lit : n + ~lit; }

int addclique(ZLVenv *env, mipcliquetab *t, const weighted *items, int32_t k, int32_t extra) {
  const int32_t size = k + (extra >= 0 ? 1 : 0);
  if (size < 2 || t->count >= MAXCLIQUES || t->nmembers + size > MAXMEMBERS) return 0;
  if (t->count + 2 > t->capcliques) {
    const int32_t cap = std::max(1024, 2 * t->capcliques);
    auto *grown = static_cast<int64_t *>(envrealloc(env, t->beg, sizeof(int64_t) * static_cast<size_t>(cap + 1)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    t->beg = grown;
    t->capcliques = cap;
  }
  if (t->nmembers + size > t->cap) {
    const int64_t cap = std::max<int64_t>(4096, 2 * (t->nmembers + size));
    auto *grown = static_cast<int32_t *>(envrealloc(env, t->members, sizeof(int32_t) * static_cast<size_t>(cap)));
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
    auto *grown = static_cast<mipimplic *>(envrealloc(env, l->list, sizeof(mipimplic) * static_cast<size_t>(cap)));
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
  const double tol = 1e-9 * std::max(1.0, std::fabs(cap));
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
          if (p.vtype[x] != 'C') h = std::floor(h + 1e-9);
          if (h < ub[x] - 1e-6 * std::max(1.0, std::fabs(h)) && h >= lb[x]) {
            rc = addimplic(env, s->impl, mipimplic{zcol, zval, x, '<', h});
          }
        } else {
          double g = v;
          if (p.vtype[x] != 'C') g = std::ceil(g - 1e-9);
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

void mipcliquetabfree(ZLVenv *env, mipcliquetab **tabP) {
  if (tabP == nullptr || *tabP == nullptr) return;
  mipcliquetab *t = *tabP;
  envfree(env, t->beg);
  envfree(env, t->members);
  envfree(env, t->litbeg);
  envfree(env, t->litcliques);
  envfree(env, t->mark);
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
  envfree(env, *listP);
  *listP = nullptr;
}

int mipimplicbuild(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  s->cliques = static_cast<mipcliquetab *>(envcalloc(env, 1, sizeof(mipcliquetab)));
  s->impl = static_cast<mipimpliclist *>(envcalloc(env, 1, sizeof(mipimpliclist)));
  if (s->cliques == nullptr || s->impl == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  s->cliques->n = p.n;
  int64_t maxlen = 1;
  for (int32_t i = 0; i < p.m; ++i) maxlen = std::max(maxlen, p.rbeg[i + 1] - p.rbeg[i]);
  auto *items = static_cast<weighted *>(envmalloc(env, sizeof(weighted) * static_cast<size_t>(maxlen)));
  if (items == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  for (int32_t i = 0; i < p.m && rc == 0; ++i) {
    rc = rowside(s, i, 1.0, items, work);
    if (rc == 0 && p.sense[i] == '=') rc = rowside(s, i, -1.0, items, work);
  }
  envfree(env, items);
  if (rc == 0) rc = bndvubpairclique(s, work);
  if (rc != 0) return rc;
  // Clique lists per literal.
  mipcliquetab *t = s->cliques;
  const int32_t slots = 2 * p.n;
  t->litbeg = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(slots) + 1, sizeof(int32_t)));
  t->litcliques = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(t->nmembers, 1))));
  t->mark = static_cast<char *>(envcalloc(env, static_cast<size_t>(std::max(t->count, 1)), 1));
  if (t->litbeg == nullptr || t->litcliques == nullptr || t->mark == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int64_t q = 0; q < t->nmembers; ++q) t->litbeg[slot(p.n, t->members[q]) + 1]++;
  for (int32_t k = 0; k < slots; ++k) t->litbeg[k + 1] += t->litbeg[k];
  for (int32_t c = 0; c < t->count; ++c) {
    for (int64_t q = t->beg[c]; q < t->beg[c + 1]; ++q) {
      t->litcliques[t->litbeg[slot(p.n, t->members[q])]++] = c;
    }
  }
  for (int32_t k = slots; k > 0; --k) t->litbeg[k] = t->litbeg[k - 1];
  t->litbeg[0] = 0;
  // Implications by implied column, side and threshold, with the chains of every literal.
  mipimpliclist *l = s->impl;
  std::sort(l->list, l->list + l->count, [](const mipimplic &u, const mipimplic &v) {
    if (u.col != v.col) return u.col < v.col;
    if (u.sense != v.sense) return u.sense < v.sense;
    if (u.bound != v.bound) return u.sense == '<' ? u.bound < v.bound : u.bound > v.bound;
    if (u.binary != v.binary) return u.binary < v.binary;
    return u.value < v.value;
  });
  l->colbeg = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(p.n) + 1, sizeof(int32_t)));
  l->colmid = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(std::max(p.n, 1)), sizeof(int32_t)));
  l->binbeg = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(slots) + 1, sizeof(int32_t)));
  l->binidx = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(l->count, 1))));
  if (l->colbeg == nullptr || l->colmid == nullptr || l->binbeg == nullptr || l->binidx == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t k = 0; k < l->count; ++k) l->colbeg[l->list[k].col + 1]++;
  for (int32_t j = 0; j < p.n; ++j) l->colbeg[j + 1] += l->colbeg[j];
  for (int32_t j = 0; j < p.n; ++j) {
    int32_t k = l->colbeg[j];
    while (k < l->colbeg[j + 1] && l->list[k].sense == '<') ++k;
    l->colmid[j] = k;
  }
  auto litslot = [&](const mipimplic &im) { return im.value == 1 ? im.binary : p.n + im.binary; };
  for (int32_t k = 0; k < l->count; ++k) l->binbeg[litslot(l->list[k]) + 1]++;
  for (int32_t q = 0; q < slots; ++q) l->binbeg[q + 1] += l->binbeg[q];
  for (int32_t k = 0; k < l->count; ++k) l->binidx[l->binbeg[litslot(l->list[k])]++] = k;
  for (int32_t q = slots; q > 0; --q) l->binbeg[q] = l->binbeg[q - 1];
  l->binbeg[0] = 0;
  if (work != nullptr) workadd(work, 3.0 * static_cast<double>(t->nmembers + l->count) * work->rate);
  // Bound changes of the search domain (and of the node domains copied from it) follow the
  // cliques and implications from now on; binaries fixed already fix their clique partners and
  // implied bounds.
  propdomain *dom = s->domain->dom;
  propdomsetcliques(dom, t, work);
  propdomsetimpl(dom, l, work);
  if (dom->nchglb > 0 || dom->nchgub > 0 || dom->infeasible != 0) return mippropagate(s, work);
  return 0;
}

int mipcliqueconflict(mipcliquetab *t, int32_t a, int32_t b) {
  if (t == nullptr || t->count == 0 || litcol(a) == litcol(b)) return 0;
  const int32_t sa = slot(t->n, a);
  const int32_t sb = slot(t->n, b);
  const int32_t *ca = t->litcliques + t->litbeg[sa];
  const int32_t *cb = t->litcliques + t->litbeg[sb];
  const int32_t na = t->litbeg[sa + 1] - t->litbeg[sa];
  const int32_t nb = t->litbeg[sb + 1] - t->litbeg[sb];
  if (na == 0 || nb == 0) return 0;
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
  return 0;
}

int32_t sepcliquegrow(mipcliquetab *t, int32_t *lits, int32_t count) {
  int32_t kept = 0;
  for (int32_t q = 0; q < count; ++q) {
    bool ok = true;
    for (int32_t r = 0; r < kept && ok; ++r) ok = mipcliqueconflict(t, lits[r], lits[q]) != 0;
    if (ok) lits[kept++] = lits[q];
  }
  return kept;
}

void mipimplicbest(const mipsearch *s, const double *x, int32_t *lower, int32_t *upper,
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
  const mipimpliclist *list = s->impl;
  const int32_t count = list != nullptr ? list->count : 0;
  for (int32_t q = 0; q < count; ++q) {
    const mipimplic &im = list->list[q];
    const int32_t j = im.col;
    // The literal's distance from firing at x.
    const double h = std::clamp(im.value == 1 ? 1.0 - x[im.binary] : x[im.binary], 0.0, 1.0);
    if (im.sense == '<') {
      if (!(im.bound < ub[j] - 1e-6) || ub[j] >= 1e30) continue;
      const double u = (ub[j] - im.bound) * h + im.bound;
      if (u < up[j] - 1e-6) {
        up[j] = u;
        upper[j] = q;
      }
    } else {
      if (!(im.bound > lb[j] + 1e-6) || lb[j] <= -1e30) continue;
      const double u = (lb[j] - im.bound) * h + im.bound;
      if (u > lo[j] + 1e-6) {
        lo[j] = u;
        lower[j] = q;
      }
    }
  }
  if (work != nullptr) workadd(work, (4.0 * n + 7.0 * count) * work->rate);
}

void mipimplicget(const mipsearch *s, int32_t index, int32_t *bin, double *V, double *t) {
  *bin = -1;
  *V = 0.0;
  *t = 0.0;
  if (index < 0 || s->impl == nullptr || index >= s->impl->count) return;
  const mipimplic &im = s->impl->list[index];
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
