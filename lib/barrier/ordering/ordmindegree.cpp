// Approximate minimum degree on a quotient graph (elements, supervariables, element absorption,
// mass elimination) with vertex classes eliminated one after the other and very dense vertices
// deferred to the end of their class; the elimination tree with its postorder; and the exact
// column counts of the Cholesky factor.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/ordering/ordering.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Per-vertex state codes besides positions (>= 0) and deferral (n + class).
struct amdstate {
  ZLVenv *env = nullptr;
  int32_t n = 0;
  // Capacity of iw in entries. pfree is the first unused slot, where a list that outgrows its
  // place is appended.
  int64_t iwlen = 0;
  int64_t pfree = 0;
  // Holds the adjacency lists: a variable's list is iw[pe[v]] onward for len[v] entries, its
  // elements first (elen[v] of them) and then its variables. An element's list holds variables
  // only.
  int32_t *iw = nullptr;
  int64_t *pe = nullptr;
  int32_t *len = nullptr;
  int32_t *elen = nullptr;  // elements at the head of the list; -1 for an absorbed element
  int32_t *nv = nullptr;    // supervariable weight; for an element its size
  int32_t *degree = nullptr;
  int32_t *vtag = nullptr;    // pivot that last tagged the vertex
  int64_t *wval = nullptr;    // element external size during an update
  int32_t *rep = nullptr;     // representative that absorbed the vertex, -1 none
  int32_t *cls = nullptr;     // class of each vertex (-1, -2, -3)
  int32_t *iselem = nullptr;  // 1 once the vertex was a pivot (an element)
  // Sum of the ids in a variable's list plus a class offset. It only narrows the search for
  // identical lists, which are still compared entry by entry.
  double *hash = nullptr;
  int32_t *head = nullptr;  // degree buckets
  int32_t *next = nullptr;
  int32_t *prev = nullptr;
  int32_t *lme = nullptr;
  double *lmekeys = nullptr;
  // Scratch with several uses: bucket insertion order, sort permutation, and at the end the
  // representative of each absorbed vertex. compact overwrites order and lmekeys, so neither may
  // hold needed data across a call to it.
  int32_t *order = nullptr;
  int32_t *rebuild = nullptr;
  ~amdstate() {
    for (void *p :
         {static_cast<void *>(iw), static_cast<void *>(pe), static_cast<void *>(len),
          static_cast<void *>(elen), static_cast<void *>(nv), static_cast<void *>(degree),
          static_cast<void *>(vtag), static_cast<void *>(wval), static_cast<void *>(rep),
          static_cast<void *>(cls), static_cast<void *>(iselem), static_cast<void *>(hash),
          static_cast<void *>(head), static_cast<void *>(next), static_cast<void *>(prev),
          static_cast<void *>(lme), static_cast<void *>(lmekeys), static_cast<void *>(order),
          static_cast<void *>(rebuild)}) {
      envfree(env, p);
    }
  }
};

// Pushes at the front, so the vertex inserted last is the first one picked among equal degrees.
// The degree is clamped to the bucket range; with n = 10, a degree of 14 lands in bucket 9.
void bucketinsert(amdstate &s, int32_t v, int32_t deg) {
  deg = std::clamp(deg, 0, s.n - 1);
  s.degree[v] = deg;
  s.prev[v] = -1;
  s.next[v] = s.head[deg];
  if (s.head[deg] >= 0) s.prev[s.head[deg]] = v;
  s.head[deg] = v;
}

void bucketremove(amdstate &s, int32_t v) {
  // The bucket is found again through degree[v], so a vertex must be removed before its degree
  // changes.
  const int32_t deg = std::clamp(s.degree[v], 0, s.n - 1);
  if (s.prev[v] >= 0) {
    s.next[s.prev[v]] = s.next[v];
  } else if (s.head[deg] == v) {
    s.head[deg] = s.next[v];
  } else {
    return;  // not in a bucket
  }
  if (s.next[v] >= 0) s.prev[s.next[v]] = s.prev[v];
  s.next[v] = s.prev[v] = -1;
}

// Moves every live list to the front of iw; the list of `skip` is dropped.
void compact(amdstate &s, const int32_t *perm, int32_t skip) {
  int32_t count = 0;
  for (int32_t v = 0; v < s.n; ++v) {
    // Lists that fail these tests lose their storage: those of absorbed elements, merged variables
    // (weight 0) and deferred vertices (perm >= n). None of them is read again.
    if (v == skip || s.len[v] <= 0) continue;
    const bool liveelem = s.iselem[v] && s.elen[v] >= 0;
    const bool livevar = !s.iselem[v] && perm[v] < 0 && s.nv[v] > 0;
    if (liveelem || livevar) s.order[count++] = v;
  }
  // Lists are moved in ascending order of their present start, so a list sliding down cannot
  // overwrite one still to be moved. Lists at 0 (length 3) and 10 (length 4) end up at 0 and 3,
  // with pfree 7.
  for (int32_t t = 0; t < count; ++t) s.lmekeys[t] = static_cast<double>(s.pe[s.order[t]]);
  sortdblasci(count, s.lmekeys, s.order);
  int64_t to = 0;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t v = s.order[t];
    std::memmove(s.iw + to, s.iw + s.pe[v], static_cast<size_t>(s.len[v]) * sizeof(int32_t));
    s.pe[v] = to;
    to += s.len[v];
  }
  s.pfree = to;
}

}  // namespace

// Repeatedly picks a variable of least approximate degree in the current class, turns it into an
// element and updates its neighbours. A limit hit and a passed cutoff both return 0 with perm
// unfinished, so the caller has to look at status and ops before using perm.
int ordmindegree(double cutoff, ZLVenv *env, ZLVmodel *model, int32_t n, const int64_t *starts,
                 const int32_t *adj, int32_t *perm, int64_t *nnzout, double *opsout,
                 int32_t *status, uint64_t *seed, int32_t taskidx, stopwatch *sw,
                 double *lastreport, workctr *counter) {
  *nnzout = 0;
  *opsout = 0;
  if (n <= 0) return 0;
  const double rate = counter != nullptr ? workrate(counter) : 0.0;
  amdstate s;
  s.env = env;
  s.n = n;
  const int64_t nnz = starts[n];
  // Room for the graph plus 2n + 1 spare entries for lists that move. For n = 100 and nnz = 1000
  // this gives 1201; compaction and then reallocation take over when it runs out.
  s.iwlen = nnz + 2 * int64_t{n} + 1;
  s.iw = baralloc<int32_t>(env, s.iwlen);
  s.pe = baralloc<int64_t>(env, n);
  for (int32_t **p : {&s.len, &s.elen, &s.nv, &s.degree, &s.vtag, &s.rep, &s.cls, &s.iselem,
                      &s.head, &s.next, &s.prev, &s.lme, &s.order, &s.rebuild}) {
    *p = baralloc<int32_t>(env, n);
  }
  s.wval = baralloc<int64_t>(env, n);
  s.hash = baralloc<double>(env, n);
  s.lmekeys = baralloc<double>(env, n);
  if (s.iw == nullptr || s.pe == nullptr || s.len == nullptr || s.elen == nullptr ||
      s.nv == nullptr || s.degree == nullptr || s.vtag == nullptr || s.rep == nullptr ||
      s.cls == nullptr || s.iselem == nullptr || s.head == nullptr || s.next == nullptr ||
      s.prev == nullptr || s.lme == nullptr || s.order == nullptr || s.rebuild == nullptr ||
      s.wval == nullptr || s.hash == nullptr || s.lmekeys == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Working copy of the graph; every vertex starts as an uneliminated variable of its class.
  // A graph without edges may come without an adjacency array.
  if (nnz > 0) std::memcpy(s.iw, adj, static_cast<size_t>(nnz) * sizeof(int32_t));
  s.pfree = nnz;
  for (int32_t v = 0; v < n; ++v) {
    s.pe[v] = starts[v];
    s.len[v] = static_cast<int32_t>(starts[v + 1] - starts[v]);
    s.elen[v] = 0;
    s.nv[v] = 1;
    s.vtag[v] = -1;
    s.rep[v] = -1;
    // Inputs of -3 or less become the third class and -2 the second; anything else, positive
    // values included, counts as ordinary.
    s.cls[v] = perm[v] <= ORD_THIRD ? ORD_THIRD : perm[v] == ORD_SECOND ? ORD_SECOND : ORD_ORDINARY;
    perm[v] = s.cls[v];
    s.iselem[v] = 0;
    s.head[v] = -1;
    s.next[v] = s.prev[v] = -1;
    s.degree[v] = s.len[v];
  }
  // Dense rows leave the graph and wait at the end of their class.
  const double avg = std::floor(50.0 * static_cast<double>(nnz) / n);
  // The limit is 50 times the average degree, capped at 10 sqrt(n) but at least 100. With n =
  // 10000 and nnz = 50000 it is min(250, 1000) = 250; with nnz = 10000 the average term gives 50
  // and the floor of 100 applies.
  const int32_t dense = static_cast<int32_t>(std::max(100.0, std::min(avg, 10.0 * std::sqrt(n))));
  bool anydense = false;
  for (int32_t v = 0; v < n; ++v) {
    if (s.len[v] > dense) {
      // Values of n or more cannot be mistaken for positions. With n = 100 the classes -1, -2 and
      // -3 give 101, 102 and 103.
      perm[v] = n - s.cls[v];  // n + class number (1, 2 or 3)
      anydense = true;
    }
  }
  if (anydense) {
    for (int32_t v = 0; v < n; ++v) {
      // Deferred vertices are stripped from the other lists in place, so the starting degrees
      // count only neighbours that take part in the elimination.
      if (perm[v] >= n) continue;
      int32_t keep = 0;
      int32_t *list = s.iw + s.pe[v];
      for (int32_t t = 0; t < s.len[v]; ++t) {
        if (perm[list[t]] < n) list[keep++] = list[t];
      }
      s.len[v] = keep;
      s.degree[v] = keep;
    }
  }
  auto deferred = [&](int32_t v) { return perm[v] >= n; };
  auto positioned = [&](int32_t v) { return perm[v] >= 0 && perm[v] < n; };
  int64_t nnzest = 0;
  double opsest = 0;
  int32_t k = 0;
  for (int32_t v = 0; v < n; ++v) {
    // Isolated ordinary vertices cause no fill and take the first positions at once, each costing
    // one operation for its diagonal.
    if (s.cls[v] == ORD_ORDINARY && perm[v] < 0 && s.len[v] == 0) {
      perm[v] = k++;
      opsest += 1.0;
    }
  }
  const bool shuffled =
      model != nullptr && seed != nullptr && env != nullptr && env->par[P_Seed].i != 0;
  while (k < n) {
    // The current class: the first one (ordinary before second before third) among the
    // vertices still waiting.
    int32_t c = -4;
    for (int32_t v = 0; v < n; ++v) {
      if (s.nv[v] <= 0 || positioned(v)) continue;
      // Since -1 > -2 > -3, the maximum is the earliest class still waiting. A deferred vertex
      // counts too, which keeps its class open until it has a position.
      if (perm[v] < 0 || deferred(v)) c = std::max(c, s.cls[v]);
    }
    if (c == -4) break;
    // Buckets are filled from the front, so inserting from n - 1 down to 0 leaves the smallest
    // index at the head of each bucket. That fixes how ties are broken when no seed is set.
    for (int32_t v = 0; v < n; ++v) s.order[v] = n - 1 - v;
    if (shuffled) {
      for (int32_t i = 0; i < n; ++i) s.order[i] = i;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t j = rngint(seed) % n;
        std::swap(s.order[i], s.order[j]);
      }
    }
    for (int32_t t = 0; t < n; ++t) {
      const int32_t v = s.order[t];
      // Variables of later classes stay in the graph and get degree updates, but without a bucket
      // they cannot be chosen as pivot yet.
      if (s.cls[v] == c && perm[v] < 0 && s.nv[v] > 0) bucketinsert(s, v, s.degree[v]);
    }
    int32_t mindeg = 0;
    for (;;) {
      if (taskidx == 0 && model != nullptr && sw != nullptr && lastreport != nullptr) {
        ordprogress(env, sw, lastreport, counter);
      }
      if (status != nullptr && counter != nullptr && env != nullptr) {
        const int lim = limitcheck(env, counter);
        if (lim != 0) {
          *status = lim;
          return 0;
        }
      }
      while (mindeg < n && s.head[mindeg] < 0) ++mindeg;
      if (mindeg >= n) break;
      const int32_t me = s.head[mindeg];
      bucketremove(s, me);
      // This is the first position of the pivot's block. If other vertices are absorbed into it,
      // the final pass hands them the early positions and moves the pivot to the end of the block.
      perm[me] = k;
      // Tagging the pivot with itself keeps it out of its own variable list.
      s.vtag[me] = me;
      // Lme: the variables of me's elements, then its own variables.
      int32_t nlme = 0;
      int64_t degme = 0;
      const int32_t *melist = s.iw + s.pe[me];
      for (int32_t t = 0; t < s.len[me]; ++t) {
        const int32_t e = melist[t];
        const bool iselement = t < s.elen[me];
        auto take = [&](int32_t v) {
          // The tag admits each variable once even when several elements share it. Merged, already
          // eliminated and deferred vertices may still sit in old lists and are skipped here.
          if (s.vtag[v] == me || s.nv[v] <= 0 || positioned(v) || deferred(v)) return;
          s.vtag[v] = me;
          s.lme[nlme++] = v;
          degme += s.nv[v];
        };
        if (iselement) {
          if (s.elen[e] < 0) continue;
          const int32_t *elist = s.iw + s.pe[e];
          for (int32_t u = 0; u < s.len[e]; ++u) take(elist[u]);
          // The variables of e are now in Lme, so its list is redundant. The -1 makes later scans
          // drop e and lets compact reclaim the space.
          s.elen[e] = -1;  // absorbed into me
          s.rep[e] = me;
        } else {
          take(e);
        }
      }
      s.iselem[me] = 1;
      // External sizes of the elements touching Lme.
      for (int32_t t = 0; t < nlme; ++t) {
        const int32_t i = s.lme[t];
        const int32_t *list = s.iw + s.pe[i];
        for (int32_t u = 0; u < s.elen[i]; ++u) {
          const int32_t e = list[u];
          // This pass must finish before the next one subtracts, because an element is met once
          // for each variable of Lme that lists it. An element of size 9 holding Lme variables of
          // weight 2 and 3 ends with wval 4, its weight outside Lme.
          if (s.elen[e] >= 0) s.wval[e] = s.nv[e];
        }
      }
      for (int32_t t = 0; t < nlme; ++t) {
        const int32_t i = s.lme[t];
        const int32_t *list = s.iw + s.pe[i];
        for (int32_t u = 0; u < s.elen[i]; ++u) {
          const int32_t e = list[u];
          if (s.elen[e] >= 0) s.wval[e] -= s.nv[i];
        }
        if (counter != nullptr) workadd(counter, 7.0 * s.elen[i] * rate);
        // Taken out before the degree changes, as removal relies on the old value. Variables of
        // other classes are in no bucket.
        if (s.cls[i] == c) bucketremove(s, i);
      }
      // New lists and degrees of the variables of Lme.
      int32_t keep = 0;
      for (int32_t t = 0; t < nlme; ++t) {
        const int32_t i = s.lme[t];
        const int32_t *list = s.iw + s.pe[i];
        const int32_t oldlen = s.len[i];
        const int32_t oldelen = s.elen[i];
        int32_t *out = s.rebuild;
        int32_t outlen = 0;
        int64_t ext = 0;
        double h = 0;
        for (int32_t u = 0; u < oldelen; ++u) {
          const int32_t e = list[u];
          if (s.elen[e] < 0) continue;
          if (s.wval[e] <= 0) {
            s.elen[e] = -1;  // everything of e lies in Lme: absorbed into me
            s.rep[e] = me;
            continue;
          }
          out[outlen++] = e;
          // Elements can overlap outside Lme, and shared variables are then counted more than
          // once. The sum avoids forming the union of the lists.
          ext += s.wval[e];
          h += e;
        }
        out[outlen++] = me;
        h += me;
        const int32_t newelen = outlen;
        for (int32_t u = oldelen; u < oldlen; ++u) {
          const int32_t v = list[u];
          // A neighbour that is also in Lme is dropped because element me now represents that
          // edge. This is what keeps the lists short as the elimination goes on.
          if (s.vtag[v] == me || s.nv[v] <= 0 || positioned(v) || deferred(v) || s.iselem[v]) {
            continue;
          }
          out[outlen++] = v;
          ext += s.nv[v];
          h += v;
        }
        if (outlen > oldlen) {
          // The old list has been read completely into rebuild by now, so compaction or
          // reallocation may move iw although the local pointer becomes stale.
          if (s.pfree + outlen > s.iwlen) compact(s, perm, -1);
          if (s.pfree + outlen > s.iwlen) {
            const int64_t cap = s.pfree + outlen + n;
            auto *grown = static_cast<int32_t *>(
                envrealloc(env, s.iw, static_cast<size_t>(cap) * sizeof(int32_t)));
            if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
            s.iw = grown;
            s.iwlen = cap;
          }
          s.pe[i] = s.pfree;
          s.pfree += outlen;
        }
        std::memcpy(s.iw + s.pe[i], out, static_cast<size_t>(outlen) * sizeof(int32_t));
        s.len[i] = outlen;
        s.elen[i] = newelen;
        if (counter != nullptr) workadd(counter, 5.0 * outlen * rate);
        // Weight outside Lme only, bounded by the earlier degree; the share of Lme is added once
        // degme is final. With old degree 12, ext 7, degme 6 and nv 2 the degree becomes 7 here
        // and 7 + 6 - 2 = 11 below.
        s.degree[i] = static_cast<int32_t>(std::min<int64_t>(s.degree[i], ext));
        s.hash[i] = static_cast<double>(-c) * n + h;
        // A variable whose estimated reach is more than five times the remaining columns is put
        // off to the end of its own class. With n = 1000 and k = 900 the limit is 500. It leaves
        // Lme, so its weight comes off degme too.
        if (ext + s.nv[i] > 5 * int64_t{n - k}) {
          perm[i] = n - s.cls[i];
          degme -= s.nv[i];
          continue;
        }
        s.lme[keep++] = i;
      }
      nlme = keep;
      // Mass elimination: variables of the class whose list is just me.
      keep = 0;
      for (int32_t t = 0; t < nlme; ++t) {
        const int32_t i = s.lme[t];
        // Such a variable has no neighbours beyond the pivot's element, so eliminating it together
        // with me adds no fill. The class test keeps later classes from being pulled forward.
        if (s.cls[i] == c && s.len[i] == 1 && s.elen[i] == 1) {
          s.nv[me] += s.nv[i];
          degme -= s.nv[i];
          s.nv[i] = 0;
          s.rep[i] = me;
          perm[i] = -4;  // eliminated with me; positioned through its representative
          continue;
        }
        s.lme[keep++] = i;
      }
      nlme = keep;
      // Counts of the p columns eliminated here.
      const double p = s.nv[me];
      const double d = static_cast<double>(degme) + p;
      // Off-diagonal entries of p columns whose pattern is a dense triangle over degme rows; the n
      // diagonals are added at the end. For p = 3 and degme = 4 this is 12 + 3 = 15, that is 6 + 5
      // + 4.
      nnzest += static_cast<int64_t>(p * static_cast<double>(degme) + p * (p - 1) / 2);
      // Closed form of the sum of squared column counts d, d - 1, ..., d - p + 1. With p = 3 and d
      // = 7 it gives 110 = 49 + 36 + 25.
      opsest += p * (d * d + (p - 1) * ((2 * p - 1) / 6 - d));
      if (opsest > cutoff) {
        *nnzout = nnzest;
        *opsout = -1;
        return 0;
      }
      // nv[me] changes meaning here, from the number of columns eliminated to the size of the new
      // element, which later pivots read as its starting external size. The column count is saved
      // because k still has to advance by it.
      const int32_t pint = s.nv[me];
      s.nv[me] = static_cast<int32_t>(degme);
      for (int32_t t = 0; t < nlme; ++t) {
        const int32_t i = s.lme[t];
        s.degree[i] =
            static_cast<int32_t>(std::min<int64_t>(s.degree[i] + degme - s.nv[i], int64_t{n} - 1));
      }
      if (counter != nullptr) workadd(counter, 20.0 * nlme * rate);
      // The new element's list.
      if (nlme > s.len[me]) {
        // The pivot's old list has been used up and the new one is still in lme, so compaction may
        // discard it.
        if (s.pfree + nlme > s.iwlen) compact(s, perm, me);
        if (s.pfree + nlme > s.iwlen) {
          const int64_t cap = s.pfree + nlme + n;
          auto *grown = static_cast<int32_t *>(
              envrealloc(env, s.iw, static_cast<size_t>(cap) * sizeof(int32_t)));
          if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
          s.iw = grown;
          s.iwlen = cap;
        }
        s.pe[me] = s.pfree;
        s.pfree += nlme;
      }
      std::memcpy(s.iw + s.pe[me], s.lme, static_cast<size_t>(nlme) * sizeof(int32_t));
      s.len[me] = nlme;
      // From here on me is a live element. The value had to wait, since elen[me] separated
      // elements from variables while Lme was gathered.
      s.elen[me] = 0;
      // Supervariables: equal hashes, equal class and identical lists.
      for (int32_t t = 0; t < nlme; ++t) s.order[t] = t;
      for (int32_t t = 0; t < nlme; ++t) s.lmekeys[t] = s.hash[s.lme[t]];
      sortdblasci(nlme, s.lmekeys, s.order);
      for (int32_t a = 0; a < nlme;) {
        int32_t b = a + 1;
        while (b < nlme && s.lmekeys[b] == s.lmekeys[a]) ++b;
        for (int32_t x = a; x < b; ++x) {
          const int32_t i = s.lme[s.order[x]];
          if (s.nv[i] <= 0) continue;
          for (int32_t y = x + 1; y < b; ++y) {
            const int32_t j = s.lme[s.order[y]];
            // Merging across classes would give a vertex a position outside its class. Lists with
            // the same entries in a different order fail the comparison and simply stay separate.
            if (s.nv[j] <= 0 || s.cls[j] != s.cls[i] || s.len[j] != s.len[i] ||
                s.elen[j] != s.elen[i]) {
              continue;
            }
            if (std::memcmp(s.iw + s.pe[i], s.iw + s.pe[j],
                            static_cast<size_t>(s.len[i]) * sizeof(int32_t)) != 0) {
              continue;
            }
            // The two share element me and have the same other neighbours, so they can be
            // eliminated as one. j becomes internal to i, which lowers the degree: 11 with a j of
            // weight 2 becomes 9. Weight 0 hides j in lists that still name it.
            s.nv[i] += s.nv[j];
            s.degree[i] = std::max(0, s.degree[i] - s.nv[j]);
            s.rep[j] = i;
            s.nv[j] = 0;
            perm[j] = -4;
          }
        }
        a = b;
      }
      k += pint;
      for (int32_t t = 0; t < nlme; ++t) {
        const int32_t i = s.lme[t];
        if (s.nv[i] <= 0 || s.cls[i] != c || perm[i] >= 0) continue;
        bucketinsert(s, i, s.degree[i]);
        // Updated degrees may lie below the bucket being scanned, so the scan start has to move
        // back to find them.
        mindeg = std::min(mindeg, s.degree[i]);
      }
    }
    // Deferred vertices of the class take the next positions.
    for (int32_t v = 0; v < n; ++v) {
      if (perm[v] == n - c && s.nv[v] > 0) {
        perm[v] = k;
        // Advancing by the weight leaves room for the vertices merged into v before it was
        // deferred.
        k += s.nv[v];
        nnzest += static_cast<int64_t>(s.nv[v]) * (n - 1);
      }
    }
  }
  // Absorbed vertices take positions through their representatives.
  for (int32_t v = 0; v < n; ++v) {
    if (perm[v] != -4) continue;
    int32_t root = v;
    while (s.rep[root] >= 0 && perm[root] == -4) root = s.rep[root];
    // Representatives are resolved in a separate pass because the walk depends on the -4 marks,
    // which the next loop overwrites with positions.
    s.order[v] = root;
  }
  for (int32_t v = 0; v < n; ++v) {
    if (perm[v] != -4) continue;
    const int32_t root = s.order[v];
    const int32_t at = perm[root];
    // Each absorbed vertex takes the root's current position and pushes the root one further. A
    // root at 5 with two absorbed vertices gives them 5 and 6 and ends at 7.
    perm[root] = at + 1;
    perm[v] = at;
  }
  *nnzout = nnzest + n;
  *opsout = opsest;
  return 0;
}

// Computes the elimination tree without forming the factor. Both triangles of the graph must be
// present, since column j looks only at its neighbours below j. A parent always has a larger index
// than its child, and roots get -1; postorder may be null.
int ordetree(ZLVenv *env, int32_t n, const int64_t *starts, const int32_t *adj, int32_t *parent,
             int32_t *postorder) {
  if (n <= 0) return 0;
  int32_t *ancestor = baralloc<int32_t>(env, n);
  if (ancestor == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    parent[j] = -1;
    ancestor[j] = -1;
    for (int64_t p = starts[j]; p < starts[j + 1]; ++p) {
      int32_t r = adj[p];
      if (r >= j) continue;
      // Climbs from r to the root of its present subtree and redirects each visited vertex to j,
      // which shortens later climbs. With j = 5, a neighbour 2 and ancestor[2] = 4, vertex 2 is
      // pointed at 5 and vertex 4, having no ancestor, gets parent 5.
      while (ancestor[r] != -1 && ancestor[r] != j) {
        const int32_t t = ancestor[r];
        ancestor[r] = j;
        r = t;
      }
      if (ancestor[r] == -1) {
        ancestor[r] = j;
        parent[r] = j;
      }
    }
  }
  if (postorder != nullptr) {
    // Depth-first postorder; children visited in increasing index order, roots likewise.
    int32_t *head = ancestor;
    int32_t *next = baralloc<int32_t>(env, n);
    int32_t *stack = baralloc<int32_t>(env, n);
    if (next == nullptr || stack == nullptr) {
      envfree(env, next);
      envfree(env, stack);
      envfree(env, ancestor);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t j = 0; j < n; ++j) head[j] = -1;
    // Going backwards while pushing at the front leaves each child list in increasing order.
    for (int32_t j = n - 1; j >= 0; --j) {
      if (parent[j] < 0) continue;
      next[j] = head[parent[j]];
      head[parent[j]] = j;
    }
    int32_t k = 0;
    for (int32_t root = 0; root < n; ++root) {
      if (parent[root] >= 0) continue;
      int32_t top = 0;
      stack[top++] = root;
      // An explicit stack is used because the tree can be a chain of n vertices. A vertex is
      // written only after its child list has been used up, so children precede their parent.
      while (top > 0) {
        const int32_t j = stack[top - 1];
        const int32_t child = head[j];
        if (child >= 0) {
          head[j] = next[child];
          stack[top++] = child;
        } else {
          postorder[k++] = j;
          --top;
        }
      }
    }
    envfree(env, next);
    envfree(env, stack);
  }
  envfree(env, ancestor);
  return 0;
}

int ordcolcounts(ZLVenv *env, int32_t n, const int64_t *starts, const int32_t *adj,
                 const int32_t *perm, int64_t *nnzout, double *opsout) {
  *nnzout = 0;
  *opsout = 0;
  if (n <= 0) return 0;
  // The graph in permuted numbering.
  const int64_t nnz = starts[n];
  int64_t *pstart = baralloc<int64_t>(env, int64_t{n} + 1);
  int32_t *padj = baralloc<int32_t>(env, std::max<int64_t>(nnz, 1));
  // One block holds eight work arrays of length n, which are carved out below.
  int32_t *w = baralloc<int32_t>(env, 8 * int64_t{n});
  if (pstart == nullptr || padj == nullptr || w == nullptr) {
    envfree(env, pstart);
    envfree(env, padj);
    envfree(env, w);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t *parent = w, *post = w + n, *first = w + 2 * n, *weight = w + 3 * n;
  int32_t *maxfirst = w + 4 * n, *prevleaf = w + 5 * n, *ancestor = w + 6 * n, *inv = w + 7 * n;
  for (int32_t i = 0; i < n; ++i) inv[perm != nullptr ? perm[i] : i] = i;
  pstart[0] = 0;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t v = inv[p];
    pstart[p + 1] = pstart[p] + (starts[v + 1] - starts[v]);
    int64_t at = pstart[p];
    for (int64_t q = starts[v]; q < starts[v + 1]; ++q) {
      padj[at++] = perm != nullptr ? perm[adj[q]] : adj[q];
    }
  }
  int rc = ordetree(env, n, pstart, padj, parent, post);
  if (rc != 0) {
    envfree(env, pstart);
    envfree(env, padj);
    envfree(env, w);
    return rc;
  }
  // Gilbert-Ng-Peyton: first descendants, leaves of the row subtrees, least common ancestors.
  for (int32_t j = 0; j < n; ++j) {
    first[j] = -1;
    maxfirst[j] = -1;
    prevleaf[j] = -1;
    ancestor[j] = j;
  }
  for (int32_t k = 0; k < n; ++k) {
    int32_t j = post[k];
    weight[j] = first[j] == -1 ? 1 : 0;
    // first[j] is the postorder number of the first descendant of j. The climb stops at a labelled
    // ancestor, so each vertex is labelled once.
    for (; j != -1 && first[j] == -1; j = parent[j]) first[j] = k;
  }
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = post[k];
    if (parent[j] != -1) weight[parent[j]]--;
    for (int64_t q = pstart[j]; q < pstart[j + 1]; ++q) {
      const int32_t i = padj[q];
      if (i <= j) continue;
      // Holds exactly when no earlier neighbour of row i lies in the subtree of j, which makes j a
      // new leaf of that row's subtree. Only leaves change the counts; other entries are already
      // covered by a descendant.
      if (first[j] > maxfirst[i]) {
        maxfirst[i] = first[j];
        weight[j]++;
        const int32_t jprev = prevleaf[i];
        if (jprev != -1) {
          // The previous leaf's path and the path from j meet at r, their least common ancestor.
          // Row i would be counted twice from there upward, so r loses one. The second loop
          // compresses the path.
          int32_t r = jprev;
          while (ancestor[r] != r) r = ancestor[r];
          for (int32_t t = jprev; t != r;) {
            const int32_t up = ancestor[t];
            ancestor[t] = r;
            t = up;
          }
          weight[r]--;
        }
        prevleaf[i] = j;
      }
    }
    // Linked only after j is finished, so that the search above stops at the common ancestor and
    // does not run past it.
    if (parent[j] != -1) ancestor[j] = parent[j];
  }
  int64_t total = 0;
  double ops = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = post[k];
    // Postorder makes a child's count final before it is added to its parent. For the path 0-1-2
    // the weights 2, 0, -1 become 2, 2, 1, giving 5 nonzeros and 9 operations.
    if (parent[j] != -1) weight[parent[j]] += weight[j];
  }
  for (int32_t j = 0; j < n; ++j) {
    total += weight[j];
    ops += static_cast<double>(weight[j]) * weight[j];
  }
  *nnzout = total;
  *opsout = ops;
  envfree(env, pstart);
  envfree(env, padj);
  envfree(env, w);
  return 0;
}

}  // namespace zelvon
