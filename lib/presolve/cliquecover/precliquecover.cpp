// Clique cover of conflict pairs. The adjacency is one-directional and sorted, so the triangle
// tests are merges of two sorted lists with a mark array instead of a hash set.
#include "presolve/cliquecover/precliquecover.h"

#include <algorithm>
#include <new>
#include <vector>

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Weight of a clique found without weights.
constexpr double NOWEIGHT = 1e100;
// Capacity of the member list at creation.
constexpr int64_t CLIQUECAP0 = 1024;
// Merged cliques plus untouched pairs beyond this are not returned.
constexpr int64_t MAXOUT = 2000000000;

// A null counter turns the accounting off; otherwise the units are scaled by the counter's own
// rate before they are added.
inline void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

template <class T>
T *alloc(ZLVenv *env, int64_t n, bool zero) {
  // At least one element is requested even for n <= 0, so the null checks of the callers do not
  // have to tell an empty array from a failed allocation.
  const size_t count = static_cast<size_t>(std::max<int64_t>(n, 1));
  void *p = zero ? envcalloc(env, count, sizeof(T)) : envmalloc(env, count * sizeof(T));
  return static_cast<T *>(p);
}

// Position of literal y in x's list, or -1.
int64_t findpos(const cliquegraph *g, int32_t x, int32_t y) {
  const int32_t *b = g->adjlit + g->adjbeg[x];
  const int32_t *e = g->adjlit + g->adjbeg[x + 1];
  const int32_t *p = std::lower_bound(b, e, y);
  if (p == e || *p != y) return -1;
  return p - g->adjlit;
}

// Position of the pair of two distinct literals, or -1 when they are not a pair.
int64_t pairpos(const cliquegraph *g, int32_t x, int32_t y) {
  // A pair is stored under its smaller literal, so the order of the arguments is settled here.
  return x < y ? findpos(g, x, y) : findpos(g, y, x);
}

inline double weightat(const cliquegraph *g, int64_t pos) {
  return g->adjwt != nullptr ? g->adjwt[pos] : NOWEIGHT;
}

// The pair at pos leaves the open pairs: its tag is subsumed.
inline void absorb(cliquegraph *g, int64_t pos) {
  // A negative tag is no index into tagstatus, so it must be filtered out first. The same test
  // keeps the status k > 0 of a pair that seeded a clique from being overwritten when a later
  // clique contains that pair again.
  if (pos < 0 || g->adjtag[pos] < 0) return;
  g->tagstatus[g->adjtag[pos]] = -1;
  g->adjtag[pos] = CLQ_TAGUSED;
}

// One adjacency entry gathered from the parallel arrays, so that literal, tag and weight move
// together in the sort.
struct entry {
  int32_t lit;
  int32_t tag;
  double wt;
};

}  // namespace

// Also cleans up a half-built record: precliquegraph allocates it zeroed, so arrays that were not
// obtained are null pointers here.
void precliquefree(ZLVenv *env, cliquegraph **gP) {
  if (gP == nullptr || *gP == nullptr) return;
  cliquegraph *g = *gP;
  envfree(env, g->adjbeg);
  envfree(env, g->adjlit);
  envfree(env, g->adjtag);
  envfree(env, g->adjwt);
  envfree(env, g->litmark);
  envfree(env, g->litscore);
  envfree(env, g->tagstatus);
  envfree(env, g->cliquebeg);
  envfree(env, g->cliquewt);
  envfree(env, g->cliquelit);
  envfree(env, g);
  *gP = nullptr;
}

// Distributes the pairs by counting sort on the smaller literal, then sorts each list and merges
// its duplicates in place. The output pointer is set at the very end, so a failure leaves it null.
int precliquegraph(ZLVenv *env, cliquegraph **out, int64_t ntags, int32_t a, int64_t m,
                   const int32_t *pairs, const int32_t *tags, const double *weights,
                   workctr *work) {
  *out = nullptr;
  // Computed in int32_t, so a must stay below 2^30.
  const int32_t nl = 2 * a;
  auto *g = static_cast<cliquegraph *>(envcalloc(env, 1, sizeof(cliquegraph)));
  if (g == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  g->nlits = nl;
  g->ntags = ntags;
  g->npairs = m;
  g->cliquecap = CLIQUECAP0;
  g->adjbeg = alloc<int64_t>(env, static_cast<int64_t>(nl) + 1, true);
  g->adjlit = alloc<int32_t>(env, m, false);
  g->adjtag = alloc<int32_t>(env, m, false);
  if (weights != nullptr) g->adjwt = alloc<double>(env, m, false);
  g->litmark = alloc<int64_t>(env, nl, true);
  g->litscore = alloc<int32_t>(env, nl, true);
  g->tagstatus = alloc<int64_t>(env, ntags, true);
  g->cliquebeg = alloc<int64_t>(env, ntags + 1, true);
  if (weights != nullptr) g->cliquewt = alloc<double>(env, ntags, true);
  g->cliquelit = alloc<int32_t>(env, g->cliquecap, false);
  if (g->adjbeg == nullptr || g->adjlit == nullptr || g->adjtag == nullptr ||
      (weights != nullptr && (g->adjwt == nullptr || g->cliquewt == nullptr)) ||
      g->litmark == nullptr || g->litscore == nullptr || g->tagstatus == nullptr ||
      g->cliquebeg == nullptr || g->cliquelit == nullptr) {
    precliquefree(env, &g);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double units = 0.0;
  // Pairs per first literal; a literal paired with itself is left out.
  for (int64_t k = 0; k < m; ++k) {
    const int32_t p = std::min(pairs[2 * k], pairs[2 * k + 1]);
    const int32_t q = std::max(pairs[2 * k], pairs[2 * k + 1]);
    // Counts go one slot to the right, so that the running sum turns them into list starts. With 4
    // literals and pairs (0,1), (0,3), (1,3) the counts 0,2,1,0,0 become the starts 0,2,3,3,3.
    if (p != q) ++g->adjbeg[p + 1];
  }
  units += 2.0 * static_cast<double>(m);
  for (int32_t l = 0; l < nl; ++l) g->adjbeg[l + 1] += g->adjbeg[l];
  units += 2.0 * static_cast<double>(nl);
  std::vector<int64_t> fill;
  std::vector<entry> buf;
  try {
    // Write cursors are a copy, because adjbeg must still hold the list bounds for the sorting
    // pass.
    fill.assign(g->adjbeg, g->adjbeg + nl);
    for (int64_t k = 0; k < m; ++k) {
      const int32_t p = std::min(pairs[2 * k], pairs[2 * k + 1]);
      const int32_t q = std::max(pairs[2 * k], pairs[2 * k + 1]);
      if (p == q) continue;
      const int64_t pos = fill[p]++;
      g->adjlit[pos] = q;
      g->adjtag[pos] = tags != nullptr ? tags[k] : static_cast<int32_t>(k);
      if (g->adjwt != nullptr) g->adjwt[pos] = weights[k];
    }
    units += 7.0 * static_cast<double>(m);
    // Each list by neighbour, input order kept among equal ones; then equal neighbours merged
    // into the first entry, the lists closed up.
    int64_t put = 0;
    for (int32_t l = 0; l < nl; ++l) {
      const int64_t b0 = g->adjbeg[l];
      const int64_t b1 = g->adjbeg[l + 1];
      buf.clear();
      for (int64_t k = b0; k < b1; ++k) {
        buf.push_back({g->adjlit[k], g->adjtag[k], g->adjwt != nullptr ? g->adjwt[k] : 0.0});
      }
      std::stable_sort(buf.begin(), buf.end(),
                       [](const entry &x, const entry &y) { return x.lit < y.lit; });
      units += 4.0 * static_cast<double>(b1 - b0) + 2.0;
      // The start is overwritten only after b0 and b1 were read, and adjbeg[l + 1] still has its
      // old value for the next round. As put never passes b0 and the list was copied to buf,
      // closing up cannot destroy unread entries.
      g->adjbeg[l] = put;
      for (size_t k = 0; k < buf.size(); ++k) {
        const entry &e = buf[k];
        // The first test keeps the comparison inside list l; without it, a list starting with the
        // literal that ended the previous list would lose that entry.
        if (put > g->adjbeg[l] && g->adjlit[put - 1] == e.lit) {
          const int64_t kept = put - 1;
          // The later tag replaces an open one, even if the later one is negative, and the
          // replaced tag becomes subsumed. Once the entry is negative it stays so: tags 5,
          // CLQ_TAGLARGEROW, 8 on equal pairs end with 5 and 8 both at -1 and an entry that cannot
          // seed.
          if (g->adjtag[kept] >= 0 && g->adjtag[kept] != e.tag) {
            g->tagstatus[g->adjtag[kept]] = -1;
            g->adjtag[kept] = e.tag;
          } else if (e.tag >= 0 && g->adjtag[kept] != e.tag) {
            g->tagstatus[e.tag] = -1;
          }
          if (g->adjwt != nullptr) g->adjwt[kept] = std::max(g->adjwt[kept], e.wt);
          continue;
        }
        g->adjlit[put] = e.lit;
        g->adjtag[put] = e.tag;
        if (g->adjwt != nullptr) g->adjwt[put] = e.wt;
        ++put;
      }
    }
    // Closes the last list at the merged length; the entries of adjlit from put up to m are no
    // longer part of any list.
    g->adjbeg[nl] = put;
  } catch (const std::bad_alloc &) {
    precliquefree(env, &g);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  charge(work, units);
  *out = g;
  return 0;
}

// Example: all six pairs over literals 0 to 3 are open, with a > 3. For s = 0 the pair (0,1) finds
// w = 2, which leaves 3 as a candidate with score 1. Scanning the list of 2 raises the score to 2
// and 3 joins, giving the clique 0,1,2,3. The tag of (0,1) gets the clique number, the other five
// get -1, and the later pairs of s = 0 are skipped.
int precliqueseed(ZLVenv *env, cliquegraph *g, int32_t *buffer, int32_t s, workctr *work) {
  const int64_t b0 = g->adjbeg[s];
  const int64_t b1 = g->adjbeg[s + 1];
  // A triangle with s as its smallest literal needs two neighbours in this list.
  if (b1 - b0 < 2) return 0;
  const int32_t a = g->nlits / 2;
  int64_t *mark = g->litmark;
  int32_t *score = g->litscore;
  double units = 0.0;
  int rc = 0;
  for (int64_t k = b0; k < b1; ++k) mark[g->adjlit[k]] = k - b0 + 1;
  units += 2.0 * static_cast<double>(b1 - b0);
  // Open pair (s, w) of a neighbour w of s.
  auto openseed = [&](int32_t x) { return g->adjtag[b0 + mark[x] - 1] >= 0; };
  for (int64_t t = b0; t < b1 && rc == 0; ++t) {
    // Tested anew at each step, since a clique found earlier in this loop may have absorbed the
    // pair.
    if (g->adjtag[t] < 0) continue;
    const int32_t v = g->adjlit[t];
    const int64_t v0 = g->adjbeg[v];
    const int64_t v1 = g->adjbeg[v + 1];
    int64_t qw = -1;
    for (int64_t q = v0; q < v1; ++q) {
      units += 2.0;
      const int32_t x = g->adjlit[q];
      if (mark[x] <= 0) continue;
      // The pair (s, v) is open already, so one more open side is enough; the third side may be
      // used or come from a longer row.
      if (openseed(x) || g->adjtag[q] >= 0) {
        qw = q;
        break;
      }
    }
    if (qw < 0) continue;
    const int32_t w = g->adjlit[qw];
    const int64_t c = g->ncliques + 1;
    const int32_t seedtag = g->adjtag[t];
    g->tagstatus[seedtag] = c;
    // The complement of a tag >= 0 is negative, for example 5 becomes -6, so the pair counts as
    // used while its tag can still be recovered.
    g->adjtag[t] = ~seedtag;
    // mark[w] still holds a position here; candidates lie beyond w, so the marking below does not
    // touch it.
    absorb(g, b0 + mark[w] - 1);
    absorb(g, qw);
    int32_t size = 0;
    buffer[size++] = s;
    buffer[size++] = v;
    buffer[size++] = w;
    // Candidates: common neighbours of s and v beyond w, scored by their open pair with s.
    bool cands = false;
    for (int64_t q = qw + 1; q < v1; ++q) {
      const int32_t x = g->adjlit[q];
      units += 3.0;
      if (mark[x] <= 0) continue;
      // Has to precede the change of the mark, because openseed reads the mark as a position.
      score[x] = openseed(x) ? 1 : 0;
      mark[x] = -2;
      cands = true;
    }
    // Extension: the candidate adjacent to the last member with the highest score joins.
    if (cands) {
      int32_t h = w;
      while (size < a) {
        // A candidate survives a round only if it carries the mark of the round before. At size 3
        // the live mark is -2 and neighbours of h move to -3; at size 4 only those at -3 are
        // considered. Thus a survivor is adjacent to every member without a separate test.
        const int64_t alive = 1 - size;
        int32_t best = -1;
        for (int64_t q = g->adjbeg[h]; q < g->adjbeg[h + 1]; ++q) {
          const int32_t x = g->adjlit[q];
          units += 2.0;
          if (mark[x] != alive) continue;
          mark[x] = -size;
          if (g->adjtag[q] >= 0) ++score[x];
          // Strict comparison: on equal scores the smaller literal wins. Since lists hold larger
          // literals only, members come out ascending, and candidates below the chosen one drop
          // out.
          if (best < 0 || score[x] > score[best]) best = x;
        }
        if (best < 0) break;
        buffer[size++] = best;
        h = best;
        units += 2.0;
      }
      for (int32_t r = 3; r < size; ++r) mark[buffer[r]] = CLQ_MARKMEMBER;
      // Starts at 3 because the three pairs of the triangle were dealt with above.
      for (int32_t r = 3; r < size; ++r) {
        for (int32_t u = 0; u < r; ++u) absorb(g, pairpos(g, buffer[u], buffer[r]));
      }
      units += static_cast<double>(size) * static_cast<double>(size);
    }
    // The clique's weight: the smallest weight among all of its pairs.
    double wt = NOWEIGHT;
    if (g->adjwt != nullptr) {
      for (int32_t r = 1; r < size; ++r) {
        for (int32_t u = 0; u < r; ++u) {
          const int64_t pos = pairpos(g, buffer[u], buffer[r]);
          if (pos >= 0) wt = std::min(wt, weightat(g, pos));
        }
      }
    }
    // Clique c occupies cliquelit from cliquebeg[c - 1] up to need. On a failed growth neither the
    // start array nor ncliques advances, and control still reaches the resetting of the marks
    // below.
    const int64_t need = g->cliquebeg[c - 1] + size;
    if (need > g->cliquecap) {
      const int64_t cap = std::max(2 * g->cliquecap, need);
      void *p = envrealloc(env, g->cliquelit, static_cast<size_t>(cap) * sizeof(int32_t));
      if (p == nullptr) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      } else {
        g->cliquelit = static_cast<int32_t *>(p);
        g->cliquecap = cap;
      }
    }
    if (rc == 0) {
      std::copy(buffer, buffer + size, g->cliquelit + g->cliquebeg[c - 1]);
      if (g->cliquewt != nullptr) g->cliquewt[c - 1] = wt;
      g->cliquebeg[c] = need;
      g->ncliques = c;
    }
    if (cands) {
      // Puts positions back over the candidate and member marks for the next pair of s. Starting
      // at t + 1 suffices, because the marks that changed belong to literals larger than v.
      for (int64_t k = t + 1; k < b1; ++k) mark[g->adjlit[k]] = k - b0 + 1;
      units += 2.0 * static_cast<double>(b1 - t);
    }
  }
  // Runs on failure too, as the next seed expects zero marks. Scores need no reset: they are
  // assigned when a literal becomes a candidate.
  for (int64_t k = b0; k < b1; ++k) mark[g->adjlit[k]] = 0;
  units += 2.0 * static_cast<double>(b1 - b0);
  charge(work, units);
  return rc;
}

int precliquecover(ZLVenv *env, int32_t a, int64_t m, const int32_t *pairs, const double *weights,
                   int64_t *k, int64_t *merged, int64_t **starts, int32_t **members,
                   double **cweights, workctr *work) {
  *k = 0;
  if (merged != nullptr) *merged = 0;
  *starts = nullptr;
  *members = nullptr;
  if (cweights != nullptr) *cweights = nullptr;
  // Clique weights come from pair weights only.
  if (weights == nullptr) cweights = nullptr;
  cliquegraph *g = nullptr;
  // With null tags, tag p is input pair p, which is what lets tagstatus be read by pair index
  // below.
  int rc = precliquegraph(env, &g, m, a, m, pairs, nullptr, weights, work);
  if (rc != 0) return rc;
  int32_t *buffer = alloc<int32_t>(env, a, false);
  if (buffer == nullptr) {
    precliquefree(env, &g);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double units = 0.0;
  if (a >= 2) {
    // The last useful seed has two larger literals left: for a = 3 that is literal 3, with 4 and 5
    // above it. The seeds share one record, so pairs absorbed by an earlier seed do not start
    // another clique.
    for (int32_t s = 0; s <= 2 * a - 3 && rc == 0; ++s) {
      rc = precliqueseed(env, g, buffer, s, work);
      units += 1.0;
    }
  }
  envfree(env, buffer);
  if (rc != 0) {
    precliquefree(env, &g);
    return rc;
  }
  int64_t untouched = 0;
  for (int64_t p = 0; p < m; ++p) untouched += g->tagstatus[p] == 0 ? 1 : 0;
  units += static_cast<double>(m);
  const int64_t total = g->ncliques + untouched;
  // Too large a result is not an error: the return value is 0 and the outputs stay empty, so
  // callers have to look at *k as well.
  if (total > MAXOUT) {
    precliquefree(env, &g);
    charge(work, units);
    return 0;
  }
  // Two cliques of 3 and 4 members plus 5 untouched pairs give total = 7 and nmem = 7 + 10 = 17.
  const int64_t nmem = g->cliquebeg[g->ncliques] + 2 * untouched;
  int64_t *beg = alloc<int64_t>(env, total + 1, false);
  int32_t *mem = alloc<int32_t>(env, nmem, false);
  double *wt = cweights != nullptr ? alloc<double>(env, total, false) : nullptr;
  if (beg == nullptr || mem == nullptr || (cweights != nullptr && wt == nullptr)) {
    envfree(env, beg);
    envfree(env, mem);
    envfree(env, wt);
    precliquefree(env, &g);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Copies ncliques + 1 starts, so the end of the last merged clique is already the start of the
  // first pair appended below.
  std::copy(g->cliquebeg, g->cliquebeg + g->ncliques + 1, beg);
  std::copy(g->cliquelit, g->cliquelit + g->cliquebeg[g->ncliques], mem);
  if (wt != nullptr) std::copy(g->cliquewt, g->cliquewt + g->ncliques, wt);
  int64_t c = g->ncliques;
  int64_t put = g->cliquebeg[g->ncliques];
  for (int64_t p = 0; p < m; ++p) {
    if (g->tagstatus[p] != 0) continue;
    mem[put++] = std::min(pairs[2 * p], pairs[2 * p + 1]);
    mem[put++] = std::max(pairs[2 * p], pairs[2 * p + 1]);
    if (wt != nullptr) wt[c] = weights[p];
    beg[++c] = put;
  }
  units += 5.0 * static_cast<double>(total);
  *k = total;
  if (merged != nullptr) *merged = g->ncliques;
  *starts = beg;
  *members = mem;
  if (cweights != nullptr) *cweights = wt;
  // The outputs are separate arrays, so the record can go.
  precliquefree(env, &g);
  charge(work, units);
  return 0;
}

}  // namespace zelvon
