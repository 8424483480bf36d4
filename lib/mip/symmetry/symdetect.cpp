// Symmetry detection by colour refinement and individualisation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/symmetry/symgens.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

// Work budget of one detection at an explicit Symmetry setting: visited entries, a fixed
// allowance plus a share per entry.
constexpr double BUDGETFIXED = 2e7;
constexpr double BUDGETPERNZ = 200.0;
// Individualisation depth and candidates tried per level of one generator search.
constexpr int MAXDEPTH = 60;
constexpr int MAXTRIES = 30;
// At most this many generators are kept.
constexpr int32_t MAXGENS = 2000;
// Budget of a detection at a node (it runs at every node where it is used).
constexpr double NODEBUDGETFIXED = 1e5;
constexpr double NODEBUDGETPERNZ = 20.0;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

uint64_t dbits(double v) {
  if (v == 0.0) v = 0.0;
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct graph {
  int32_t n;  // column vertices
  int32_t m;  // row vertices follow
  const mipprob *p;
  double budget;
  double spent;
  const double *fix;  // a vector the permutations must keep as well (NULL none)
  ZLVenv *env;
  workctr *work;      // charged as the detection goes (NULL: not charged)
  double charged;     // part of spent and sorted already charged to work
  double sorted = 0.0;  // cost of the colour sorts (charged as work, not held against budget)
  // The search whose automatic budget is renewed as the detection learns the model's cells
  // (null: the budget stays as given), and the search's work when the detection began.
  const mipsearch *renew = nullptr;
  double total = 0.0;
  double cap = 0.0;  // the largest budget a renewal may set
  // Permutations of earlier detections a node's detection tries first (NULL none): those that
  // keep fix and are still symmetries under the bounds join the orbits before the search.
  const symlist *stored = nullptr;
};

// The problem as the detection sees it. SOS sets and quadratic objective terms have no rows of
// their own: the copy adds one row per set (sense '1' or '2'; the members of an SOS2 set with
// their positions as coefficients, so that a permutation keeps their order, those of an SOS1
// set, whose order does not matter, with coefficient 1) and one per quadratic
// term (sense 'Q', the term's value as right-hand side, coefficient 1 on each of its columns, 2
// on the column of a diagonal term). A permutation of columns and rows that maps the copy onto
// itself keeps the rows, every SOS set and the quadratic objective. Without SOS sets and
// quadratic terms the copy is the problem itself.
struct symcopy {
  mipprob view{};
  evec<char> sense;
  evec<double> rhs;
  evec<int64_t> rbeg;
  evec<int32_t> rind;
  evec<double> rval;
  evec<int64_t> cbeg;
  evec<int32_t> cind;
  evec<double> cval;
  explicit symcopy(ZLVenv *env)
      : sense(envallocator<char>(env)),
        rhs(envallocator<double>(env)),
        rbeg(envallocator<int64_t>(env)),
        rind(envallocator<int32_t>(env)),
        rval(envallocator<double>(env)),
        cbeg(envallocator<int64_t>(env)),
        cind(envallocator<int32_t>(env)),
        cval(envallocator<double>(env)) {}
};

// The columns of quadratic constraints, bilinear rows and function rows (1; the detection keeps
// them in place: those rows are not rows of the problem's matrix, so no permutation of the copy
// is known to keep them).
evec<char> pinnedcols(ZLVenv *env, const mipprob &p, int32_t *count) {
  evec<char> pin(static_cast<size_t>(std::max(p.n, 0)), 0, envallocator<char>(env));
  auto mark = [&](int32_t j) {
    if (j >= 0 && j < p.n) pin[static_cast<size_t>(j)] = 1;
  };
  for (int32_t i = 0; i < p.nqc; ++i) {
    for (int32_t k = p.qclbeg[i]; k < p.qclbeg[i + 1]; ++k) mark(p.qclind[k]);
    for (int32_t k = p.qcqbeg[i]; k < p.qcqbeg[i + 1]; ++k) {
      mark(p.qcqrow[k]);
      mark(p.qcqcol[k]);
    }
  }
  for (int32_t t = 0; t < p.nbil; ++t) {
    mark(p.billeft[t]);
    mark(p.bilright[t]);
    for (int32_t k = p.bilbeg[t]; k < p.bilbeg[t + 1]; ++k) mark(p.bilind[k]);
  }
  // The argument and result columns of the function rows.
  for (int32_t j = 0; j < p.n && p.nfr > 0 && p.frresbeg != nullptr && p.frargbeg != nullptr; ++j) {
    if (p.frresbeg[j + 1] > p.frresbeg[j] || p.frargbeg[j + 1] > p.frargbeg[j]) mark(j);
  }
  *count = 0;
  for (const char v : pin) *count += v;
  return pin;
}

void buildcopy(const mipprob &p, symcopy &c, ZLVenv *env) {
  c.view = p;
  int32_t npin = 0;
  const evec<char> pin = pinnedcols(env, p, &npin);
  if (p.nsos <= 0 && p.nq <= 0 && npin == 0) return;
  const int32_t extra = std::max(p.nsos, 0) + std::max(p.nq, 0) + npin;
  const int32_t m = p.m + extra;
  c.sense.assign(p.sense, p.sense + p.m);
  c.rhs.assign(p.rhs, p.rhs + p.m);
  c.rbeg.assign(p.rbeg, p.rbeg + p.m + 1);
  c.rind.assign(p.rind, p.rind + p.rbeg[p.m]);
  c.rval.assign(p.rval, p.rval + p.rbeg[p.m]);
  for (int32_t k = 0; k < p.nsos; ++k) {
    c.sense.push_back(p.sostype[k] == 2 ? '2' : '1');
    c.rhs.push_back(0.0);
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      c.rind.push_back(p.sosind[q]);
      c.rval.push_back(p.sostype[k] == 2 ? static_cast<double>(q - p.sosbeg[k] + 1) : 1.0);
    }
    c.rbeg.push_back(static_cast<int64_t>(c.rind.size()));
  }
  for (int32_t k = 0; k < p.nq; ++k) {
    c.sense.push_back('Q');
    c.rhs.push_back(p.qval[k]);
    if (p.qrow[k] == p.qcol[k]) {
      c.rind.push_back(p.qrow[k]);
      c.rval.push_back(2.0);
    } else {
      c.rind.push_back(p.qrow[k]);
      c.rval.push_back(1.0);
      c.rind.push_back(p.qcol[k]);
      c.rval.push_back(1.0);
    }
    c.rbeg.push_back(static_cast<int64_t>(c.rind.size()));
  }
  // One row of its own per pinned column (sense 'P', the column's index as right-hand side): no
  // two such rows are alike, so a permutation maps the column to itself.
  for (int32_t j = 0; j < p.n; ++j) {
    if (pin[static_cast<size_t>(j)] == 0) continue;
    c.sense.push_back('P');
    c.rhs.push_back(static_cast<double>(j));
    c.rind.push_back(j);
    c.rval.push_back(1.0);
    c.rbeg.push_back(static_cast<int64_t>(c.rind.size()));
  }
  // The column-wise copy.
  const auto nnz = static_cast<int64_t>(c.rind.size());
  c.cbeg.assign(static_cast<size_t>(p.n) + 1, 0);
  for (int64_t k = 0; k < nnz; ++k) c.cbeg[c.rind[k] + 1]++;
  for (int32_t j = 0; j < p.n; ++j) c.cbeg[j + 1] += c.cbeg[j];
  c.cind.resize(static_cast<size_t>(nnz));
  c.cval.resize(static_cast<size_t>(nnz));
  evec<int64_t> at(c.cbeg.begin(), c.cbeg.end() - 1, c.cbeg.get_allocator());
  for (int32_t i = 0; i < m; ++i) {
    for (int64_t k = c.rbeg[i]; k < c.rbeg[i + 1]; ++k) {
      const int64_t q = at[c.rind[k]]++;
      c.cind[q] = i;
      c.cval[q] = c.rval[k];
    }
  }
  c.view.m = m;
  c.view.nnz = nnz;
  c.view.sense = c.sense.data();
  c.view.rhs = c.rhs.data();
  c.view.rbeg = c.rbeg.data();
  c.view.rind = c.rind.data();
  c.view.rval = c.rval.data();
  c.view.cbeg = c.cbeg.data();
  c.view.cind = c.cind.data();
  c.view.cval = c.cval.data();
  c.view.nsos = 0;
  c.view.nq = 0;
}

// Charges what the detection spent since the last call to the work counter and ends the
// detection (its budget counts as spent) when a limit of the solve is reached: a refinement
// of a large model can take many passes, and the solve's time limit must hold meanwhile.
void charge(graph &g) {
  if (g.work == nullptr) return;
  workadd(g.work, (g.spent + g.sorted - g.charged) * g.work->rate);
  g.charged = g.spent + g.sorted;
  if (limitcheck(g.env, g.work) != 0) g.budget = -1.0;
}

// Renumbers colours by sorting (old colour, signature): the new numbering depends only on the
// multiset of pairs, so isomorphic colourings stay isomorphic. Returns the colour count.
int32_t renumber(evec<int32_t> &colour, const evec<uint64_t> &sig, evec<int32_t> &order) {
  const size_t v = colour.size();
  for (size_t k = 0; k < v; ++k) order[k] = static_cast<int32_t>(k);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    if (colour[a] != colour[b]) return colour[a] < colour[b];
    if (sig[a] != sig[b]) return sig[a] < sig[b];
    return a < b;
  });
  evec<int32_t> fresh(v, 0, colour.get_allocator());
  int32_t c = -1;
  for (size_t k = 0; k < v; ++k) {
    const int32_t x = order[k];
    if (k == 0 || colour[x] != colour[order[k - 1]] || sig[x] != sig[order[k - 1]]) ++c;
    fresh[x] = c;
  }
  colour.swap(fresh);
  return c + 1;
}

// Refines a colouring until stable.
int32_t refine(graph &g, evec<int32_t> &colour, evec<uint64_t> &sig, evec<int32_t> &order) {
  const mipprob &p = *g.p;
  int32_t count = -1;
  for (int iter = 0; iter < g.n + g.m + 2; ++iter) {
    for (int32_t j = 0; j < g.n; ++j) {
      uint64_t h = 0;
      for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
        h += mix(dbits(p.cval[k]), static_cast<uint64_t>(colour[g.n + p.cind[k]]) + 1);
      }
      sig[j] = h;
    }
    for (int32_t i = 0; i < g.m; ++i) {
      uint64_t h = 0;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
        h += mix(dbits(p.rval[k]), static_cast<uint64_t>(colour[p.rind[k]]) + 1);
      }
      sig[g.n + i] = h;
    }
    g.spent += 2.0 * static_cast<double>(p.nnz) + (g.n + g.m);
    const int32_t before = count;
    count = renumber(colour, sig, order);
    const double v = static_cast<double>(g.n + g.m);
    g.sorted += v * std::log2(v + 1.0);
    if (count == before) break;
    // A refinement that runs out of budget stops unstable; the callers give up on it.
    charge(g);
    if (g.spent > g.budget) break;
  }
  return count;
}

// Whether the vertex permutation (columns then rows) maps the problem onto itself.
bool automorphism(graph &g, const evec<int32_t> &perm, const double *lb, const double *ub) {
  const mipprob &p = *g.p;
  for (int32_t j = 0; j < g.n; ++j) {
    const int32_t t = perm[j];
    if (t < 0 || t >= g.n) return false;
    if (p.obj[j] != p.obj[t] || lb[j] != lb[t] || ub[j] != ub[t] || p.vtype[j] != p.vtype[t]) return false;
    if (g.fix != nullptr && g.fix[j] != g.fix[t]) return false;
    if (p.cbeg[j + 1] - p.cbeg[j] != p.cbeg[t + 1] - p.cbeg[t]) return false;
  }
  evec<std::pair<int32_t, double>> a(perm.get_allocator());
  evec<std::pair<int32_t, double>> b(perm.get_allocator());
  for (int32_t i = 0; i < g.m; ++i) {
    const int32_t r = perm[g.n + i] - g.n;
    if (r < 0 || r >= g.m) return false;
    if (p.sense[i] != p.sense[r] || p.rhs[i] != p.rhs[r]) return false;
    if (p.rbeg[i + 1] - p.rbeg[i] != p.rbeg[r + 1] - p.rbeg[r]) return false;
    a.clear();
    b.clear();
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) a.emplace_back(perm[p.rind[k]], p.rval[k]);
    for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) b.emplace_back(p.rind[k], p.rval[k]);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) return false;
    g.spent += 2.0 * static_cast<double>(a.size());
  }
  return true;
}

// The permutation that maps each vertex q to a vertex of colour c1[q] in c2: q itself when
// c2[q] = c1[q], else the cell's vertices of c2 not of that colour in c1, in index order, to
// the cell's vertices of c1 not of that colour in c2, in index order. False when the cell sizes
// differ (then no such permutation exists).
bool matchedcells(graph &g, const evec<int32_t> &c1, const evec<int32_t> &c2, int32_t colours,
                  evec<int32_t> &perm) {
  const size_t v = c1.size();
  // Per colour, the vertices of c2 that are left over (c1 gives them another colour), in index
  // order, as one list with a start per colour.
  evec<int32_t> start(static_cast<size_t>(colours) + 1, 0, c1.get_allocator());
  for (size_t q = 0; q < v; ++q) {
    if (c1[q] != c2[q]) ++start[static_cast<size_t>(c2[q]) + 1];
  }
  for (int32_t c = 0; c < colours; ++c) start[c + 1] += start[c];
  evec<int32_t> left(static_cast<size_t>(start[colours]), 0, c1.get_allocator());
  evec<int32_t> fill(start.begin(), start.end() - 1, c1.get_allocator());
  for (size_t q = 0; q < v; ++q) {
    if (c1[q] != c2[q]) left[fill[c2[q]]++] = static_cast<int32_t>(q);
  }
  std::copy(start.begin(), start.end() - 1, fill.begin());
  g.spent += 3.0 * static_cast<double>(v);
  for (size_t q = 0; q < v; ++q) {
    if (c1[q] == c2[q]) {
      perm[q] = static_cast<int32_t>(q);
      continue;
    }
    const int32_t c = c1[q];
    if (fill[c] >= start[c + 1]) return false;
    perm[q] = left[fill[c]++];
  }
  return true;
}

// Searches a permutation extending the individualised pair (x in the first colouring, y in the
// second) and writes it to perm. The two colourings are refined in step; a cell structure that
// differs ends the branch.
bool extend(graph &g, evec<int32_t> c1, evec<int32_t> c2, int32_t x, int32_t y, int32_t colours,
            int depth, evec<int32_t> &perm, const double *lb, const double *ub) {
  if (g.spent > g.budget || depth > MAXDEPTH) return false;
  const size_t v = c1.size();
  evec<uint64_t> sig(v, 0, c1.get_allocator());
  evec<int32_t> order(v, 0, c1.get_allocator());
  c1[x] = colours;
  c2[y] = colours;
  const int32_t k1 = refine(g, c1, sig, order);
  const int32_t k2 = refine(g, c2, sig, order);
  if (k1 != k2 || g.spent > g.budget) return false;
  evec<int32_t> size1(static_cast<size_t>(k1), 0, c1.get_allocator());
  evec<int32_t> size2(static_cast<size_t>(k1), 0, c1.get_allocator());
  for (size_t q = 0; q < v; ++q) {
    size1[c1[q]]++;
    size2[c2[q]]++;
  }
  if (size1 != size2) return false;
  if (k1 == static_cast<int32_t>(v)) {
    // Discrete: the permutation matches equal colours.
    evec<int32_t> where(v, 0, c1.get_allocator());
    for (size_t q = 0; q < v; ++q) where[c2[q]] = static_cast<int32_t>(q);
    for (size_t q = 0; q < v; ++q) perm[q] = where[c1[q]];
    return automorphism(g, perm, lb, ub);
  }
  // Before going deeper, the permutation that keeps in place every vertex of the same colour in
  // both colourings and pairs the others of each cell in index order: it extends the pair and
  // respects both colourings, so it is taken when it maps the problem onto itself. It is what
  // the exchange of two interchangeable blocks (the bins of a bin packing) comes to, which the
  // individualisation below would reach only after fixing every other block one level at a
  // time.
  if (matchedcells(g, c1, c2, k1, perm) && automorphism(g, perm, lb, ub)) return true;
  if (g.spent > g.budget) return false;
  // The first cell with several vertices: its first vertex in the first colouring against each
  // vertex of the same cell in the second, the identical vertex first.
  int32_t cell = -1;
  for (int32_t c = 0; c < k1 && cell < 0; ++c) {
    if (size1[c] > 1) cell = c;
  }
  int32_t first = -1;
  for (size_t q = 0; q < v && first < 0; ++q) {
    if (c1[q] == cell) first = static_cast<int32_t>(q);
  }
  int tries = 0;
  if (c2[first] == cell) {
    ++tries;
    if (extend(g, c1, c2, first, first, k1, depth + 1, perm, lb, ub)) return true;
  }
  for (size_t q = 0; q < v && tries < MAXTRIES; ++q) {
    if (c2[q] != cell || static_cast<int32_t>(q) == first) continue;
    ++tries;
    if (extend(g, c1, c2, first, static_cast<int32_t>(q), k1, depth + 1, perm, lb, ub)) return true;
  }
  return false;
}

int32_t findrep(evec<int32_t> &parent, int32_t a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

// The compact form of the generators (cycle form first, then involutions as pairs) and the
// orbits as runs of one column order.
// The kinds of the generators (see symrec). p is the detection's copy of the problem; its rows
// from nlin on encode SOS sets and quadratic terms.
int genkinds(ZLVenv *env, const mipprob &p, int32_t nlin, symrec *rec) {
  const int32_t n = rec->n;
  rec->genkind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(rec->ngens, 1)));
  if (rec->genkind == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  envallocator<int32_t> ai(env);
  evec<int32_t> side(static_cast<size_t>(p.m), 0, ai);  // 1 or 2: the side that claimed a row
  evec<int32_t> touched(ai);
  evec<char> counted(static_cast<size_t>(n), 0, envallocator<char>(env));
  for (int32_t k = 0; k < rec->ngens; ++k) {
    const int32_t *g = rec->gens + static_cast<size_t>(k) * n;
    bool invol = true;
    bool allcont = true;
    for (int32_t j = 0; j < n; ++j) {
      if (g[j] == j) continue;
      if (g[g[j]] != j) invol = false;
      if (p.vtype[j] != 'C') allcont = false;
    }
    int32_t kind = invol ? 1 : 2;
    if (invol) {
      // Orient each pair by the first of its rows already claimed, then claim its rows.
      bool split = true;
      touched.clear();
      for (int32_t a = 0; a < n && split; ++a) {
        if (g[a] <= a) continue;
        int32_t first = a;
        int32_t second = g[a];
        int32_t flip = 0;
        for (const int32_t c : {first, second}) {
          for (int64_t q = p.cbeg[c]; q < p.cbeg[c + 1] && flip == 0; ++q) {
            const int32_t sd = side[p.cind[q]];
            if (sd != 0) flip = (sd == 1) == (c == second) ? 1 : -1;
          }
          if (flip != 0) break;
        }
        if (flip == 1) std::swap(first, second);
        for (const auto &[c, own] : {std::pair<int32_t, int32_t>{first, 1}, {second, 2}}) {
          for (int64_t q = p.cbeg[c]; q < p.cbeg[c + 1] && split; ++q) {
            const int32_t r = p.cind[q];
            if (r >= nlin || (side[r] != 0 && side[r] != own)) {
              split = false;
            } else if (side[r] == 0) {
              side[r] = own;
              touched.push_back(r);
            }
          }
        }
      }
      for (const int32_t r : touched) side[r] = 0;
      if (split) kind = 3;
    }
    if (allcont) kind = kind == 3 ? 4 : 5;
    rec->genkind[k] = kind;
    if (kind >= 3) {
      for (int32_t j = 0; j < n; ++j) {
        if (g[j] == j || counted[j] != 0) continue;
        counted[j] = 1;
        rec->kindcols[kind - 3]++;
      }
    }
  }
  return 0;
}

int layout(ZLVenv *env, const mipprob &p, symrec *rec) {
  const int32_t n = rec->n;
  envallocator<int32_t> ai(env);
  evec<int32_t> members(ai), genstart(ai), gencycle(ai), cyclestart(ai);
  evec<char> seen(static_cast<size_t>(n), 0, envallocator<char>(env));
  evec<char> invol(static_cast<size_t>(rec->ngens), 0, envallocator<char>(env));
  for (int32_t k = 0; k < rec->ngens; ++k) {
    const int32_t *g = rec->gens + static_cast<size_t>(k) * n;
    bool inv = true;
    bool moveint = false;
    for (int32_t j = 0; j < n; ++j) {
      if (g[j] == j) continue;
      if (g[g[j]] != j) inv = false;
      if (p.vtype[j] != 'C') moveint = true;
    }
    invol[k] = inv ? 1 : 0;
    if (moveint) rec->nintgens++;
  }
  // Cycle-form generators.
  for (int32_t k = 0; k < rec->ngens; ++k) {
    if (invol[k] != 0) continue;
    const int32_t *g = rec->gens + static_cast<size_t>(k) * n;
    gencycle.push_back(static_cast<int32_t>(cyclestart.size()));
    genstart.push_back(static_cast<int32_t>(members.size()));
    for (int32_t j = 0; j < n; ++j) {
      if (g[j] == j || seen[j] != 0) continue;
      cyclestart.push_back(static_cast<int32_t>(members.size()));
      for (int32_t c = j; seen[c] == 0; c = g[c]) {
        seen[c] = 1;
        members.push_back(c);
      }
    }
    for (int32_t j = 0; j < n; ++j) seen[j] = 0;
    rec->ncyclegens++;
  }
  gencycle.push_back(static_cast<int32_t>(cyclestart.size()));
  cyclestart.push_back(static_cast<int32_t>(members.size()));
  // Involutions as pairs.
  for (int32_t k = 0; k < rec->ngens; ++k) {
    if (invol[k] == 0) continue;
    const int32_t *g = rec->gens + static_cast<size_t>(k) * n;
    genstart.push_back(static_cast<int32_t>(members.size()));
    for (int32_t j = 0; j < n; ++j) {
      if (g[j] > j) {
        members.push_back(j);
        members.push_back(g[j]);
      }
    }
  }
  genstart.push_back(static_cast<int32_t>(members.size()));
  auto copyout = [&](const evec<int32_t> &v, int32_t **dst) {
    *dst = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(v.size(), 1)));
    if (*dst == nullptr) return false;
    std::copy(v.begin(), v.end(), *dst);
    return true;
  };
  evec<int32_t> order(static_cast<size_t>(n), 0, ai);
  for (int32_t j = 0; j < n; ++j) order[j] = j;
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    if (rec->orbit[a] != rec->orbit[b]) return rec->orbit[a] < rec->orbit[b];
    return a < b;
  });
  evec<int32_t> start(static_cast<size_t>(n), 0, ai);
  for (int32_t q = 0; q < n; ++q) {
    const bool first = q == 0 || rec->orbit[order[q]] != rec->orbit[order[q - 1]];
    start[order[q]] = first ? q : start[order[q - 1]];
  }
  if (!copyout(members, &rec->members) || !copyout(genstart, &rec->genstart) ||
      !copyout(gencycle, &rec->gencycle) || !copyout(cyclestart, &rec->cyclestart) ||
      !copyout(start, &rec->orbitstart) || !copyout(order, &rec->orbitorder)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// The generators of one detection: the column images of each (ngens x n) and the orbits as a
// union-find forest over the columns.
struct found {
  evec<int32_t> gens;
  evec<int32_t> parent;
  int32_t ngens = 0;
  int32_t singlecell = 0;  // every column binary and all of them in one refined cell
  // With a search set: each generator is checked, folded into the orbit labels of the refined
  // cells and stored in list (reduced and split), a raw copy in raw; the search's permutations of
  // earlier detections are tested first (those that hold move to raw). gens stays empty.
  mipsearch *s = nullptr;
  symlist list;
  symlist raw;
  ZLVenv *env = nullptr;
  explicit found(envallocator<int32_t> a) : gens(a), parent(a) {}
  ~found() {
    if (env != nullptr) {
      symlistfree(env, &list);
      symlistfree(env, &raw);
    }
  }
};

// The generator search's hand-over to the generator store: the cells of the refined colouring
// with the orbit labels, identity maps and scratch.
struct storing {
  evec<int32_t> cellof, start, order, label, colmap, rowmap, cols, rows;
  evec<double> scratch;
  evec<char> mark;
  symcells cells{};
  storing(envallocator<int32_t> a, int32_t n, int32_t m, const evec<int32_t> &colour,
          int32_t colours)
      : cellof(a), start(a), order(a), label(a), colmap(a), rowmap(a), cols(a), rows(a),
        scratch(envallocator<double>(a)), mark(envallocator<char>(a)) {
    cellof.assign(colour.begin(), colour.begin() + n);
    start.assign(static_cast<size_t>(colours) + 1, 0);
    for (int32_t j = 0; j < n; ++j) start[cellof[j] + 1]++;
    for (int32_t c = 0; c < colours; ++c) start[c + 1] += start[c];
    order.assign(static_cast<size_t>(n), 0);
    label.assign(static_cast<size_t>(n), 0);
    evec<int32_t> at(start.begin(), start.end() - 1, a);
    for (int32_t j = 0; j < n; ++j) {
      label[j] = at[cellof[j]];
      order[at[cellof[j]]++] = j;
    }
    colmap.resize(static_cast<size_t>(n));
    rowmap.resize(static_cast<size_t>(m));
    for (int32_t j = 0; j < n; ++j) colmap[j] = j;
    for (int32_t i = 0; i < m; ++i) rowmap[i] = i;
    cols.assign(static_cast<size_t>(n), 0);
    rows.assign(static_cast<size_t>(m), 0);
    scratch.assign(static_cast<size_t>(std::max(n, m)), 0.0);
    mark.assign(static_cast<size_t>(n), 0);
    cells = {cellof.data(), start.data(), order.data(), label.data()};
  }
};

// Checks the found permutation (columns, then rows) and adds it to the found lists.
int keep(found &f, storing &st, const mipprob &p, const evec<int32_t> &perm, const double *lb,
         const double *ub, double *spent) {
  int32_t ncols = 0;
  int32_t nrows = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (perm[j] == j) continue;
    st.colmap[j] = perm[j];
    st.cols[ncols++] = j;
  }
  for (int32_t i = 0; i < p.m; ++i) {
    const int32_t r = perm[p.n + i] - p.n;
    if (r == i) continue;
    st.rowmap[i] = r;
    st.rows[nrows++] = i;
  }
  int32_t colpairs = 0;
  int32_t rowpairs = 0;
  const int32_t kind = symisauto(p, nullptr, lb, ub, st.colmap.data(), st.rowmap.data(),
                                 st.scratch.data(), ncols, st.cols.data(), nrows, st.rows.data(),
                                 &colpairs, &rowpairs, spent);
  int rc = 0;
  if (kind != 0) {
    rc = symaddgen(f.env, f.s, &f.list, 1, &f.raw, kind, colpairs, rowpairs, st.colmap.data(),
                   st.cells, st.cols.data(), &ncols, st.rowmap.data(), nrows, st.rows.data(),
                   st.mark.data(), spent);
  }
  for (int32_t j = 0; j < p.n; ++j) st.colmap[j] = j;
  for (int32_t q = 0; q < nrows; ++q) st.rowmap[st.rows[q]] = st.rows[q];
  return rc;
}

// The stored permutations of earlier detections that keep g.fix (within 1e-10) and are
// symmetries of the problem under lb, ub: each joins the orbits and counts as a generator.
int trystored(graph &g, const double *lb, const double *ub, found &f) {
  const mipprob &p = *g.p;
  envallocator<int32_t> ai(f.gens.get_allocator());
  evec<int32_t> colmap(static_cast<size_t>(p.n), 0, ai);
  evec<int32_t> rowmap(static_cast<size_t>(p.m), 0, ai);
  evec<int32_t> cols(static_cast<size_t>(p.n), 0, ai);
  evec<int32_t> rows(static_cast<size_t>(p.m), 0, ai);
  evec<double> scratch(static_cast<size_t>(std::max(p.n, p.m)), 0.0, envallocator<double>(ai));
  evec<char> hit(static_cast<size_t>(p.n), 0, envallocator<char>(ai));
  for (int32_t j = 0; j < p.n; ++j) colmap[j] = j;
  for (int32_t i = 0; i < p.m; ++i) rowmap[i] = i;
  g.spent += 2.0 * (p.n + p.m);
  for (const symperm *h = g.stored->head; h != nullptr; h = h->next) {
    if (g.spent > g.budget || f.ngens >= MAXGENS) break;
    const int32_t *csrc = h->data;
    const int32_t *ctgt = csrc + h->colpairs;
    const int32_t *rsrc = ctgt + h->colpairs;
    const int32_t *rtgt = rsrc + h->rowpairs;
    g.spent += 8.0 + 4.0 * (h->colpairs + h->rowpairs);
    bool usable = true;
    for (int32_t k = 0; k < h->colpairs && usable; ++k) {
      usable = csrc[k] >= 0 && csrc[k] < p.n && ctgt[k] >= 0 && ctgt[k] < p.n &&
               std::fabs(g.fix[csrc[k]] - g.fix[ctgt[k]]) <= 1e-10;
    }
    for (int32_t k = 0; k < h->rowpairs && usable; ++k) {
      usable = rsrc[k] >= 0 && rsrc[k] < p.m && rtgt[k] >= 0 && rtgt[k] < p.m;
    }
    if (!usable) continue;
    int32_t ncols = 0;
    int32_t nrows = 0;
    auto setcol = [&](int32_t a, int32_t b) {
      if (colmap[a] == a) cols[ncols++] = a;
      colmap[a] = b;
    };
    for (int32_t k = 0; k < h->colpairs; ++k) {
      setcol(csrc[k], ctgt[k]);
      if (h->kind == 1) setcol(ctgt[k], csrc[k]);
    }
    for (int32_t k = 0; k < h->rowpairs; ++k) {
      rowmap[rsrc[k]] = rtgt[k];
      rows[nrows++] = rsrc[k];
    }
    // A map that is no permutation (a damaged record) is no symmetry.
    bool bijective = true;
    for (int32_t q = 0; q < ncols; ++q) hit[colmap[cols[q]]] = 1;
    for (int32_t q = 0; q < ncols && bijective; ++q) bijective = hit[cols[q]] != 0;
    for (int32_t q = 0; q < ncols; ++q) hit[colmap[cols[q]]] = 0;
    int32_t colpairs = 0;
    int32_t rowpairs = 0;
    const int32_t kind = bijective ? symisauto(p, nullptr, lb, ub, colmap.data(), rowmap.data(),
                                               scratch.data(), ncols, cols.data(), nrows,
                                               rows.data(), &colpairs, &rowpairs, &g.spent)
                                   : 0;
    if (kind != 0) {
      for (int32_t q = 0; q < ncols; ++q) {
        const int32_t r1 = findrep(f.parent, cols[q]);
        const int32_t r2 = findrep(f.parent, colmap[cols[q]]);
        if (r1 != r2) f.parent[std::max(r1, r2)] = std::min(r1, r2);
      }
      g.spent += 5.0 * ncols;
      ++f.ngens;
    }
    for (int32_t q = 0; q < ncols; ++q) colmap[cols[q]] = cols[q];
    for (int32_t q = 0; q < nrows; ++q) rowmap[rows[q]] = rows[q];
    g.spent += 4.0 * ncols + 2.0 * nrows;
  }
  return 0;
}

// Colour refinement and generator search on the search's problem under bounds lb, ub. key
// (NULL none) separates columns further before the refinement; g.fix, when set, must be kept
// by every generator.
int search(graph &g, const double *lb, const double *ub, const int32_t *key, found &f) {
  const mipprob &p = *g.p;
  const size_t v = static_cast<size_t>(p.n) + static_cast<size_t>(p.m);
  envallocator<int32_t> ai(f.gens.get_allocator());
  evec<int32_t> colour(v, 0, ai);
  evec<uint64_t> sig(v, 0, envallocator<uint64_t>(f.gens.get_allocator()));
  evec<int32_t> order(v, 0, ai);
  f.parent.assign(static_cast<size_t>(p.n), 0);
  for (int32_t j = 0; j < p.n; ++j) f.parent[j] = j;
  if (g.stored != nullptr && g.fix != nullptr) {
    const int rc = trystored(g, lb, ub, f);
    if (rc != 0) return rc;
  }
  // Initial colours: columns by their data, rows by sense and right-hand side.
  bool allbin = p.n > 0;
  for (int32_t j = 0; j < p.n; ++j) {
    uint64_t h = mix(dbits(p.obj[j]), dbits(lb[j]));
    h = mix(h, dbits(ub[j]));
    if (g.fix != nullptr) h = mix(h, dbits(g.fix[j]));
    if (key != nullptr) h = mix(h, static_cast<uint64_t>(key[j]) + 1);
    sig[j] = mix(h, static_cast<uint64_t>(p.vtype[j]));
    colour[j] = 0;
    allbin = allbin && p.vtype[j] == 'B';
  }
  for (int32_t i = 0; i < p.m; ++i) {
    sig[p.n + i] = mix(dbits(p.rhs[i]), static_cast<uint64_t>(p.sense[i]));
    colour[p.n + i] = 1;
  }
  int32_t colours = renumber(colour, sig, order);
  colours = refine(g, colour, sig, order);
  if (colours == static_cast<int32_t>(v)) return 0;  // discrete: no symmetry
  if (g.spent > g.budget) return 0;                  // no stable colouring within the budget
  if (allbin) {
    f.singlecell = 1;
    for (int32_t j = 1; j < p.n && f.singlecell != 0; ++j) f.singlecell = colour[j] == colour[0] ? 1 : 0;
  }
  // The budget of the generator search from the refined cells: column cells, row cells and the
  // column cells with several members (the classes a generator may exchange).
  double cellsa = 0.0, cellsb = 0.0, classes = 0.0;
  auto renewbudget = [&]() {
    if (g.renew == nullptr) return;
    const double limit =
        symsetbudget(g.renew, 1, f.singlecell, cellsa, cellsb, classes, 0.0, f.ngens, g.total);
    if (limit != 0.0 && g.budget >= 0.0) g.budget = std::min(limit, g.cap);
  };
  if (g.renew != nullptr) {
    evec<int32_t> members(static_cast<size_t>(colours), 0, ai);
    for (size_t q = 0; q < v; ++q) members[colour[q]]++;
    evec<char> seen(static_cast<size_t>(colours), 0, envallocator<char>(f.gens.get_allocator()));
    for (size_t q = 0; q < v; ++q) {
      const int32_t c = colour[q];
      if (seen[c] != 0) continue;
      seen[c] = 1;
      if (q < static_cast<size_t>(p.n)) {
        cellsa += 1.0;
        classes += members[c] > 1 ? 1.0 : 0.0;
      } else {
        cellsb += 1.0;
      }
    }
    renewbudget();
  }
  evec<int32_t> perm(v, 0, ai);
  std::unique_ptr<storing> st;
  if (f.s != nullptr) {
    st = std::make_unique<storing>(ai, p.n, p.m, colour, colours);
    if (f.s->symstored != nullptr && f.s->symstored->head != nullptr) {
      int32_t held = 0;
      const int rc = symrecheckstored(f.env, p, f.s, nullptr, lb, ub, 1, 1, f.s->symstored, &f.list,
                                      &f.raw, st->cells, st->colmap.data(), st->rowmap.data(),
                                      st->cols.data(), st->rows.data(), st->scratch.data(),
                                      st->mark.data(), &held, &g.spent);
      if (rc != 0) return rc;
      f.ngens += held;
    }
  }
  // For each column class, map its first column onto the others (each found map is one
  // generator); a column already in the first column's orbit needs no map of its own.
  evec<int32_t> firstof(static_cast<size_t>(colours), -1, ai);
  for (int32_t j = 0; j < p.n; ++j) {
    const int32_t c = colour[j];
    if (firstof[c] < 0) {
      firstof[c] = j;
      continue;
    }
    const int32_t a = firstof[c];
    if (g.spent > g.budget || f.ngens >= MAXGENS) break;
    if (g.fix != nullptr && findrep(f.parent, a) == findrep(f.parent, j)) continue;
    if (!extend(g, colour, colour, a, j, colours, 0, perm, lb, ub)) continue;
    for (int32_t q = 0; q < p.n; ++q) {
      if (st == nullptr) f.gens.push_back(perm[q]);
      const int32_t r1 = findrep(f.parent, q);
      const int32_t r2 = findrep(f.parent, perm[q]);
      if (r1 != r2) f.parent[std::max(r1, r2)] = std::min(r1, r2);
    }
    if (st != nullptr) {
      const int rc = keep(f, *st, p, perm, lb, ub, &g.spent);
      if (rc != 0) return rc;
    }
    // The first generator doubles the budget.
    if (++f.ngens == 1) renewbudget();
  }
  return 0;
}

int detect(mipsearch *s, symrec **out, workctr *work) {
  ZLVenv *env = mipenv(s);
  symcopy copy(env);
  buildcopy(s->prob, copy, mipenv(s));
  const mipprob &p = copy.view;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  graph g{p.n, p.m, &p,
          BUDGETFIXED + BUDGETPERNZ * static_cast<double>(p.nnz + p.n + p.m), 0.0, nullptr, env, work, 0.0};
  // At the automatic setting the budget follows the search's work and the model's cells, up to
  // the fixed budget that an explicit setting keeps.
  const double rate = work != nullptr && work->rate > 0.0 ? work->rate : 1.0;
  g.total = work != nullptr ? work->work / rate : 0.0;
  // The automatic budget never exceeds the fixed one: on models without symmetry to find its
  // 1e8 of allowance cost whole seconds before the root LP.
  g.cap = g.budget;
  const double automatic = symsetbudget(s, 1, 0, 1.0, 1.0, 1.0, 0.0, 0, g.total);
  if (automatic != 0.0) {
    g.budget = std::min(automatic, g.cap);
    g.renew = s;
  }
  envallocator<int32_t> ai(env);
  found f(ai);
  f.s = s;
  f.env = env;
  int rc = search(g, lb, ub, nullptr, f);
  if (rc != 0) return rc;
  // The raw permutations stay on the search for its later detections.
  if (s->symstored == nullptr) {
    s->symstored = static_cast<symlist *>(envcalloc(env, 1, sizeof(symlist)));
    if (s->symstored == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  symlistfree(env, s->symstored);
  *s->symstored = f.raw;
  f.raw = symlist{};
  // The stored generators as column images, and the orbits they make.
  const int32_t ngens = f.list.count;
  evec<int32_t> gens(static_cast<size_t>(ngens) * static_cast<size_t>(p.n), 0, ai);
  evec<int32_t> parent(static_cast<size_t>(p.n), 0, ai);
  for (int32_t j = 0; j < p.n; ++j) parent[j] = j;
  int32_t k = 0;
  for (const symperm *h = f.list.head; h != nullptr; h = h->next, ++k) {
    int32_t *img = gens.data() + static_cast<size_t>(k) * p.n;
    sympermimage(h, p.n, img);
    for (int32_t q = 0; q < p.n; ++q) {
      const int32_t r1 = findrep(parent, q);
      const int32_t r2 = findrep(parent, img[q]);
      if (r1 != r2) parent[std::max(r1, r2)] = std::min(r1, r2);
    }
  }
  charge(g);
  if (ngens == 0) return 0;
  auto *rec = static_cast<symrec *>(envcalloc(env, 1, sizeof(symrec)));
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  rec->n = p.n;
  rec->ngens = ngens;
  rec->work = g.work != nullptr ? g.charged * g.work->rate : 0.0;
  rec->gens = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * gens.size()));
  rec->orbit = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(p.n, 1))));
  if (rec->gens == nullptr || rec->orbit == nullptr) {
    symfree(env, &rec);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::copy(gens.begin(), gens.end(), rec->gens);
  evec<int32_t> size(static_cast<size_t>(p.n), 0, ai);
  for (int32_t j = 0; j < p.n; ++j) {
    rec->orbit[j] = findrep(parent, j);
    size[rec->orbit[j]]++;
  }
  for (int32_t j = 0; j < p.n; ++j) {
    rec->norbits += size[j] > 1 ? 1 : 0;
    rec->symcols += size[rec->orbit[j]] > 1 ? 1 : 0;
  }
  // All columns binary in one refined cell: 2 when they also form one orbit.
  if (f.singlecell != 0) {
    rec->nodestate = rec->symcols == p.n && rec->norbits == 1 ? 2 : 1;
    const mipprob &q = s->prob;
    int32_t others = 0;
    bool minusone = true;
    for (int32_t i = 0; i < q.m; ++i) others += q.rhs[i] != -1.0 ? 1 : 0;
    for (int64_t k = 0; k < q.rbeg[q.m] && minusone; ++k) minusone = q.rval[k] == -1.0;
    rec->structcand = minusone && others <= 1 && q.nnz > 0 ? 1 : 0;
  }
  rc = layout(env, p, rec);
  if (rc == 0) rc = genkinds(env, p, s->prob.m, rec);
  if (rc != 0) {
    symfree(env, &rec);
    return rc;
  }
  *out = rec;
  return 0;
}

}  // namespace

double symsetbudget(const mipsearch *s, int light, int heavy, double a, double b, double c,
                    double spent, int32_t found, double total) {
  if (symmode(s) >= 0) return 0.0;
  const mipprob &p = s->prob;
  double base;
  double r = 1.0;
  if (light != 0) {
    base = 0.02 * total + 1e6;
  } else {
    const double entries = static_cast<double>(p.nnz) +
                           (p.nsos > 0 ? static_cast<double>(p.sosbeg[p.nsos]) : 0.0) +
                           2.0 * std::max(p.nq, 0);
    const double rows = static_cast<double>(p.m) + std::max(p.nsos, 0);
    base = std::max(0.2 * total + 1e6, 40.0 * entries + 100.0 * (rows + p.n));
    if (heavy != 0) r = 10.0;
  }
  a = std::max(a, 1.0);
  b = std::max(b, 1.0);
  c = std::max(c, 1.0);
  double f = r * (c + 2.0) * (a + 2.0) * (b + 2.0) / (a * b * c);
  if (found > 0) f *= 2.0;
  f = std::min(f, 10.0);
  double limit = f * base;
  if (mipenv(s)->submiplevel == 0) limit += 1e8;
  if (symmode(s) < -1) limit *= 10.0;
  limit -= spent;
  return limit == 0.0 ? -1.0 : limit;
}

void symfree(ZLVenv *env, symrec **recP) {
  if (recP == nullptr || *recP == nullptr) return;
  envfree(env, (*recP)->gens);
  envfree(env, (*recP)->orbit);
  envfree(env, (*recP)->members);
  envfree(env, (*recP)->genstart);
  envfree(env, (*recP)->gencycle);
  envfree(env, (*recP)->cyclestart);
  envfree(env, (*recP)->orbitstart);
  envfree(env, (*recP)->orbitorder);
  envfree(env, (*recP)->genkind);
  envfree(env, *recP);
  *recP = nullptr;
}

int symdetectnode(const mipsearch *s, const double *x, int32_t *label, int32_t *ngens,
                  workctr *work) {
  *ngens = 0;
  const symrec *rec = s->sym;
  if (rec == nullptr || rec->n != s->prob.n || rec->orbitstart == nullptr) return 0;
  try {
    ZLVenv *env = mipenv(s);
    symcopy copy(env);
    buildcopy(s->prob, copy, mipenv(s));
    const mipprob &p = copy.view;
    graph g{p.n, p.m, &p, NODEBUDGETFIXED + NODEBUDGETPERNZ * static_cast<double>(p.nnz + p.n + p.m),
            0.0, x, env, work, 0.0};
    // At the automatic setting a node's detection has the budget of a root detection: the
    // node phases (symnodephase) keep all of them within a share of the search's work, and a
    // smaller budget misses generators that the orbit pass over the stored ones finds.
    const double rate = work != nullptr && work->rate > 0.0 ? work->rate : 1.0;
    g.total = work != nullptr ? work->work / rate : 0.0;
    const double automatic = symsetbudget(s, 1, 0, 1.0, 1.0, 1.0, 0.0, 0, g.total);
    if (automatic != 0.0) {
      g.cap = BUDGETFIXED + BUDGETPERNZ * static_cast<double>(p.nnz + p.n + p.m);
      g.budget = std::min(automatic, g.cap);
      g.renew = s;
    }
    envallocator<int32_t> ai(env);
    found f(ai);
    // The permutations the root's detections stored are tried first.
    g.stored = s->symstored;
    // Only permutations within the orbits of the whole group are looked for: the root orbits
    // are the first cells.
    int rc = search(g, mipcurlb(s), mipcurub(s), rec->orbitstart, f);
    charge(g);
    if (rc != 0 || f.ngens == 0) return rc;
    for (int32_t j = 0; j < p.n; ++j) label[j] = findrep(f.parent, j);
    *ngens = f.ngens;
    return 0;
  } catch (const std::bad_alloc &) {
    *ngens = 0;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int symstructure(const mipsearch *s) {
  const symrec *rec = s->sym;
  if (rec == nullptr || rec->structcand == 0 || s->rootx == nullptr || rec->n != s->prob.n) {
    return 0;
  }
  double sum = 0.0;
  for (int32_t j = 0; j < rec->n; ++j) sum += s->rootx[j];
  return sum >= 0.25 * rec->n ? 1 : 0;
}

int symdetect(mipsearch *s, symrec **out, workctr *work) {
  *out = nullptr;
  try {
    return detect(s, out, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
