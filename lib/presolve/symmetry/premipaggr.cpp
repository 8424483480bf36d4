// Aggregation of the columns that a search's symmetry record pairs up. For structures of kinds 3
// and 4 the second column of every pair is identified with its first: at a point where every
// second column equals its first, the permutation maps the point onto itself, so every row of a
// second column is the image of a row of the first columns and holds there; those rows go. For
// kind 5 the pairs are joined into classes that preelimcols substitutes onto one representative,
// rows kept.
//
// A second column with any flag bit has uses outside the linear rows and objective (SOS sets,
// quadratic terms, quadratic or general constraints) that the identification would leave
// behind, so such a pair refuses its whole structure: a structure merged in part would delete
// rows that only the whole permutation implies.
#include <algorithm>
#include <vector>

#include "presolve/core/prefix.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/subst/presubstcore.h"
#include "presolve/symmetry/presymmetry.h"
#include "runtime/unionfind.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double BOUNDTOL = 1e-10;

bool disjoint(const prewmodel *w, int32_t a, int32_t b) {
  return w->lb[a] > w->ub[b] + BOUNDTOL || w->lb[b] > w->ub[a] + BOUNDTOL;
}

void intersect(prewmodel *w, int32_t a, int32_t b) {
  const double lo = std::max(w->lb[a], w->lb[b]), up = std::min(w->ub[a], w->ub[b]);
  w->lb[a] = w->lb[b] = lo;
  w->ub[a] = w->ub[b] = up;
}

// Drops structures of kinds 3 and 4 that overlap an earlier one in both their first and their
// second columns.
void dropoverlaps(const prewmodel *w, presymstructs *rec) {
  std::vector<int32_t> mark(static_cast<size_t>(w->ncols), 0);
  int32_t fresh = 0;
  for (int32_t s = 0; s < rec->n; ++s) {
    if (rec->kind[s] != 3 && rec->kind[s] != 4) continue;
    bool a = false, b = false;
    for (int32_t p = rec->start[s]; p < rec->start[s + 1]; p += 2) {
      a = a || mark[rec->pairs[p]] != 0;
      b = b || mark[rec->pairs[p + 1]] != 0;
    }
    prework(w, 2.0 * (rec->start[s + 1] - rec->start[s]) + 1);
    if (a && b) {
      rec->kind[s] = 0;
      continue;
    }
    if (!a) {
      ++fresh;
      for (int32_t p = rec->start[s]; p < rec->start[s + 1]; p += 2) mark[rec->pairs[p]] = fresh;
    }
    if (!b) {
      ++fresh;
      for (int32_t p = rec->start[s]; p < rec->start[s + 1]; p += 2) {
        mark[rec->pairs[p + 1]] = fresh;
      }
    }
  }
}

// Identifies the pairs of the kind-3/4 structures; merged columns get their flag in merged.
int mergepairs(prewmodel *w, ZLVenv *env, const presymstructs *rec, std::vector<uint8_t> *merged,
               bool *any) {
  const int32_t n = w->ncols;
  // 0: untouched root; p + 1: parent p; negative: a root touched by the structure at hand,
  // -(n + 1) to be merged, -(p + 1) once merged into p.
  std::vector<int32_t> link(static_cast<size_t>(n), 0);
  std::vector<int32_t> listed, all;
  auto root = [&](int32_t j) {
    while (link[j] > 0) j = link[j] - 1;
    return j;
  };
  for (int32_t s = 0; s < rec->n; ++s) {
    if (rec->kind[s] != 3 && rec->kind[s] != 4) continue;
    listed.clear();
    bool conflict = false;
    for (int32_t p = rec->start[s]; p < rec->start[s + 1] && !conflict; p += 2) {
      const int32_t u = rec->pairs[p], v = rec->pairs[p + 1];
      const int32_t ru = root(u), rv = root(v);
      prework(w, 16);
      if (ru == rv) continue;
      conflict = link[ru] != 0 || link[rv] != 0 || w->colcnt[ru] < 0 || w->colcnt[rv] < 0 ||
                 disjoint(w, ru, rv) || w->colflags[v] != 0 || w->colflags[rv] != 0;
      if (conflict) break;
      link[rv] = -(n + 1);
      listed.push_back(rv);
      intersect(w, ru, rv);
    }
    if (conflict) {
      for (int32_t r : listed) link[r] = 0;
      continue;
    }
    for (int32_t p = rec->start[s]; p < rec->start[s + 1]; p += 2) {
      const int32_t u = rec->pairs[p], v = rec->pairs[p + 1];
      prework(w, 16);
      // A root touched or merged within this structure (negative link) is still its own root.
      const int32_t ru = root(u), rv = root(v);
      if (ru == rv) continue;
      int rc = prerec02c(env, w, rv, ru, 1.0, 0.0);
      if (rc != 0) return rc;
      link[rv] = -(ru + 1);
      w->obj[ru] += w->obj[rv];
      w->obj[rv] = 0;
      for (prenode *e = w->colhead[rv]; e != nullptr; e = e->nextincol) {
        if (e->col < 0 || w->rowcnt[e->row] < 0) continue;
        prework(w, 3.0 * prelen(w->rowcnt[e->row]));
        predelrowneg(w, e->row);
      }
      w->colcnt[rv] = PRE_COLSUBST;
      ++w->ndelcols;
      (*merged)[rv] = 1;
      *any = true;
    }
    // Merged roots now link to their parent; the links stay for the structures that follow.
    for (int32_t r : listed) {
      link[r] = link[r] == -(n + 1) ? 0 : -link[r];
      all.push_back(r);
    }
  }
  prework(w, 2.0 * static_cast<double>(all.size()));
  return 0;
}

// Drops the SOS sets that hold a column merged in this call. Sets whose members left the model
// earlier stay: those members were fixed or substituted with the set in view.
void dropmergedsos(prewmodel *w, const std::vector<uint8_t> &merged) {
  presosunmarkcols(w, 0, w->nsos, w->work);
  for (int32_t s = 0; s < w->nsos; ++s) {
    prework(w, 1);
    if (w->sostype[s] <= 0) continue;
    for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) {
      prework(w, 2);
      if (merged[w->sosmem[p]] != 0) {
        w->sostype[s] = 0;
        ++w->ndelsos;
        break;
      }
    }
  }
  presosmarkcols(w, 0, w->nsos, w->work);
}

// Joins the pairs of the kind-5 structures and substitutes each class onto its representative.
int mergeclasses(prewmodel *w, ZLVenv *env, presymstructs *rec, int actflag, int32_t *out) {
  const int32_t n = w->ncols;
  std::vector<int32_t> links(static_cast<size_t>(n), 0), touched(static_cast<size_t>(n), 0);
  unionfind *uf = nullptr;
  if (ufcreate(env, &uf, n, links.data(), touched.data()) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t s = 0; s < rec->n; ++s) {
    if (rec->kind[s] != 5) continue;
    bool pass = true;
    for (int32_t p = rec->start[s]; p < rec->start[s + 1]; p += 2) {
      const int32_t u = rec->pairs[p], v = rec->pairs[p + 1];
      prework(w, 16);
      if (w->colcnt[u] < 0 || w->colcnt[v] < 0 || disjoint(w, u, v) || w->colflags[v] != 0) {
        pass = false;
        break;
      }
      intersect(w, u, v);
    }
    if (!pass) continue;
    for (int32_t p = rec->start[s]; p < rec->start[s + 1]; p += 2) {
      ufunion(uf, rec->pairs[p], rec->pairs[p + 1]);
      prework(w, 8);
    }
  }
  std::vector<int32_t> map(static_cast<size_t>(n), -1);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t r = uffind(uf, j);
    map[j] = r == j ? -1 : r;
  }
  prework(w, 2.0 * n);
  ufreset(uf, w->work);
  uffree(env, &uf);
  return preelimcols(w, env, -1, nullptr, map.data(), nullptr, nullptr, actflag, out);
}

}  // namespace

int premipaggrrec(prewmodel *w, ZLVenv *env, presymstructs *rec, int actflag, int32_t *out) {
  *out = 0;
  if (rec == nullptr) return 0;
  int32_t k34 = 0, k5 = 0;
  for (int32_t s = 0; s < rec->n; ++s) {
    k34 += rec->kind[s] == 3 || rec->kind[s] == 4 ? 1 : 0;
    k5 += rec->kind[s] == 5 ? 1 : 0;
  }
  prework(w, rec->n);
  if (k34 == 0 && k5 == 0) return 0;
  if (w->ngencons > 0 && k5 > 0) {
    for (int32_t s = 0; s < rec->n; ++s) {
      if (rec->kind[s] != 5) continue;
      for (int32_t p = rec->start[s]; p < rec->start[s + 1]; p += 2) {
        if ((w->colflags[rec->pairs[p]] & PRE_FGEN) != 0) {
          rec->kind[s] = 0;
          break;
        }
      }
    }
  }
  if (k34 >= 2) dropoverlaps(w, rec);
  if (k34 > 0) {
    std::vector<uint8_t> merged(static_cast<size_t>(w->ncols), 0);
    bool any = false;
    const int rc = mergepairs(w, env, rec, &merged, &any);
    if (rc != 0) return rc;
    if (any && w->nsos > 0) dropmergedsos(w, merged);
  }
  if (k5 > 0) return mergeclasses(w, env, rec, actflag, out);
  return 0;
}

int premipaggr(prewmodel *, ZLVenv *, presearch *, int, int32_t *out) {
  *out = 0;
  return 0;
}

}  // namespace zelvon
