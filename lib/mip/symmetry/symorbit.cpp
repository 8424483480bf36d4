// Orbital fixing: the orbits of the symmetry group spread bounds at the root, and at a node the
// orbits of a subgroup that keeps the node's lower bounds lower the upper bounds of their
// members to the smallest one found among them.
//
// At the root every bound of the global domain holds for a set of points that the symmetry maps
// onto itself (every feasible point, or every point better than the cutoff), so the image of
// every bound holds as well and each orbit may take its tightest bounds. At a node the branching
// has broken part of the symmetry; a permutation that keeps the node's lower bounds maps a point
// of the node with x_j > u_i (u_i the upper bound of a column i of j's sub-orbit) onto a point
// with x_i > u_i, which the search meets in the subtree that the bound u_i excluded, so lowering
// u_j to u_i loses no orbit of solutions.
#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/search/mipturns.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

constexpr double EQTOL = 1e-10;
constexpr int64_t LCMCAP = 2147483647;

void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

// An involution as its pair list: each swap listed in both directions; the pairs that join
// columns of different values first.
struct invol {
  evec<int32_t> from;
  evec<int32_t> to;
  int32_t unequal;  // pairs (counted in both directions) that join different values
};

struct passstate {
  const int32_t *orbitstart;
  const int32_t *orbitorder;
  const int32_t *orbitend;  // per column: one past the last position of its orbit
  int32_t *label;
  double spent;
};

bool equalval(const double *x, int32_t a, int32_t b) { return std::fabs(x[a] - x[b]) <= EQTOL; }

// Joins the sub-orbits of a and b: every column of their orbit carrying the larger label takes
// the smaller.
void merge(passstate &st, int32_t a, int32_t b) {
  const int32_t la = st.label[a];
  const int32_t lb = st.label[b];
  if (la == lb) return;
  const int32_t big = std::max(la, lb);
  const int32_t small = std::min(la, lb);
  const int32_t end = st.orbitend[a];
  for (int32_t p = st.orbitstart[a]; p < end; ++p) {
    const int32_t c = st.orbitorder[p];
    if (st.label[c] == big) st.label[c] = small;
  }
  st.spent += end - st.orbitstart[a];
}

int64_t lcm64(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return std::max(a, b);
  const int64_t g = std::gcd(a, b);
  const int64_t v = a / g;
  if (v > LCMCAP / b + 1) return LCMCAP + 1;
  return v * b;
}

// The power of a non-constant cycle that keeps x: a rotation by R positions when the cycle's
// 0/1 values repeat with that period, else its length.
int32_t cyclepower(const double *x, const int32_t *cyc, int32_t M) {
  int32_t zeros = 0, ones = 0;
  for (int32_t k = 0; k < M; ++k) {
    if (x[cyc[k]] == 0.0) ++zeros;
    else if (x[cyc[k]] == 1.0) ++ones;
  }
  if (zeros + ones < M) return M;
  const int32_t Q = intgcd(zeros, ones);
  if (Q <= 3) return M;
  const int32_t top = std::min(Q / 2, 5);
  for (int32_t l = 1; l < top; ++l) {
    if (Q % l != 0) continue;
    const int32_t R = M / (Q / l);
    if (R < 2) continue;
    bool keeps = true;
    for (int32_t k = 0; k < M && keeps; ++k) keeps = equalval(x, cyc[k], cyc[(k + R) % M]);
    if (keeps) return R;
  }
  return M;
}

int orbitpass(ZLVenv *env, const symrec *rec, int32_t n, int32_t *label, const double *x,
              const int32_t *orbitstart, const int32_t *orbitorder, int32_t *merged, workctr *work) {
  envallocator<int32_t> ai(env);
  evec<int32_t> orbitend(static_cast<size_t>(n), 0, ai);
  for (int32_t p = n - 1; p >= 0; --p) {
    const int32_t c = orbitorder[p];
    const bool last = p == n - 1 || orbitstart[orbitorder[p + 1]] != orbitstart[c];
    orbitend[c] = last ? p + 1 : orbitend[orbitorder[p + 1]];
  }
  for (int32_t p = 0; p < n; ++p) label[orbitorder[p]] = p;
  passstate st{orbitstart, orbitorder, orbitend.data(), label, 2.0 * n};
  int32_t count = 0;
  evec<invol> stored{envallocator<invol>(env)};
  evec<std::pair<int32_t, int32_t>> pairs{envallocator<std::pair<int32_t, int32_t>>(env)};
  // Stores the pairs as an involution when one of them joins different values; merges them as
  // a stabilizing permutation when none does.
  auto takeinvol = [&](const evec<std::pair<int32_t, int32_t>> &pr, bool mergeequal) {
    invol u{evec<int32_t>(ai), evec<int32_t>(ai), 0};
    for (const auto &q : pr) {
      if (!equalval(x, q.first, q.second)) {
        u.from.push_back(q.first);
        u.to.push_back(q.second);
      }
    }
    u.unequal = static_cast<int32_t>(u.from.size());
    if (u.unequal == 0) {
      if (mergeequal && !pr.empty()) {
        for (const auto &q : pr) merge(st, q.first, q.second);
        ++count;
      }
      return;
    }
    for (const auto &q : pr) {
      if (equalval(x, q.first, q.second)) {
        u.from.push_back(q.first);
        u.to.push_back(q.second);
      }
    }
    stored.push_back(std::move(u));
  };
  // Cycle-form generators: a power that keeps x, and the half-turn involution.
  for (int32_t g = 0; g < rec->ncyclegens; ++g) {
    int64_t I = 1, J = 1;
    bool nonconst = false;
    for (int32_t c = rec->gencycle[g]; c < rec->gencycle[g + 1]; ++c) {
      const int32_t *cyc = rec->members + rec->cyclestart[c];
      const int32_t M = rec->cyclestart[c + 1] - rec->cyclestart[c];
      bool constant = true;
      for (int32_t k = 0; k < M && constant; ++k) constant = equalval(x, cyc[k], cyc[(k + 1) % M]);
      st.spent += M;
      if (constant) continue;
      nonconst = true;
      I = lcm64(I, cyclepower(x, cyc, M));
      J = lcm64(J, M % 2 == 0 ? M / 2 : M);
      if (I > LCMCAP || J > LCMCAP) break;
    }
    if (I > LCMCAP || J > LCMCAP) continue;
    bool any = false;
    for (int32_t c = rec->gencycle[g]; c < rec->gencycle[g + 1]; ++c) {
      const int32_t *cyc = rec->members + rec->cyclestart[c];
      const int32_t M = rec->cyclestart[c + 1] - rec->cyclestart[c];
      if (!nonconst) {
        for (int32_t k = 0; k < M; ++k) merge(st, cyc[k], cyc[(k + 1) % M]);
        any = any || M > 1;
      } else if (I % M != 0) {
        const int32_t sh = static_cast<int32_t>(I % M);
        for (int32_t k = 0; k < M; ++k) merge(st, cyc[k], cyc[(k + sh) % M]);
        any = true;
      }
    }
    if (any) ++count;
    if (nonconst && J != 0 && J != I) {
      pairs.clear();
      for (int32_t c = rec->gencycle[g]; c < rec->gencycle[g + 1]; ++c) {
        const int32_t *cyc = rec->members + rec->cyclestart[c];
        const int32_t M = rec->cyclestart[c + 1] - rec->cyclestart[c];
        if (J % M == 0) continue;
        const int32_t sh = static_cast<int32_t>(J % M);
        for (int32_t k = 0; k < M; ++k) pairs.emplace_back(cyc[k], cyc[(k + sh) % M]);
      }
      takeinvol(pairs, false);
    }
  }
  // Pair-form generators (involutions).
  for (int32_t g = rec->ncyclegens; g < rec->ngens; ++g) {
    pairs.clear();
    for (int32_t k = rec->genstart[g]; k + 1 < rec->genstart[g + 1]; k += 2) {
      const int32_t a = rec->members[k], b = rec->members[k + 1];
      pairs.emplace_back(a, b);
      pairs.emplace_back(b, a);
    }
    st.spent += static_cast<double>(pairs.size());
    takeinvol(pairs, true);
  }
  // Conjugates v u v of stored involutions with as many unequal pairs.
  if (stored.size() >= 2) {
    evec<int32_t> imgu(static_cast<size_t>(n), 0, ai);
    evec<int32_t> imgv(static_cast<size_t>(n), 0, ai);
    evec<char> movedv(static_cast<size_t>(n), 0, envallocator<char>(env));
    std::iota(imgu.begin(), imgu.end(), 0);
    std::iota(imgv.begin(), imgv.end(), 0);
    for (size_t a = 0; a < stored.size(); ++a) {
      const invol &u = stored[a];
      for (size_t k = 0; k < u.from.size(); ++k) imgu[u.from[k]] = u.to[k];
      for (size_t b = a + 1; b < stored.size(); ++b) {
        const invol &v = stored[b];
        if (v.unequal != u.unequal) continue;
        st.spent += static_cast<double>(v.from.size() + u.from.size());
        bool pass = true;
        for (int32_t k = 0; k < v.unequal && pass; ++k) {
          const int32_t p = v.from[k], q = v.to[k];
          pass = equalval(x, p, imgu[q]) || equalval(x, q, imgu[p]);
        }
        if (!pass) continue;
        for (size_t k = 0; k < v.from.size(); ++k) {
          imgv[v.from[k]] = v.to[k];
          movedv[v.from[k]] = 1;
        }
        pairs.clear();
        auto visit = [&](int32_t col) {
          const int32_t w = imgv[imgu[imgv[col]]];
          if (w != col && !equalval(x, col, w)) return false;
          pairs.emplace_back(col, w);
          return true;
        };
        for (size_t k = 0; k < v.from.size() && pass; ++k) pass = visit(v.from[k]);
        for (size_t k = 0; k < u.from.size() && pass; ++k) {
          if (movedv[u.from[k]] == 0) pass = visit(u.from[k]);
        }
        for (size_t k = 0; k < v.from.size(); ++k) {
          imgv[v.from[k]] = v.from[k];
          movedv[v.from[k]] = 0;
        }
        if (!pass) continue;
        for (const auto &q : pairs) merge(st, q.first, q.second);
        ++count;
      }
      for (size_t k = 0; k < u.from.size(); ++k) imgu[u.from[k]] = u.from[k];
    }
  }
  *merged = count;
  charge(work, st.spent);
  return 0;
}

}  // namespace

int symmode(const mipsearch *s) { return s->symmetrymode; }

int symorbitpass(ZLVenv *env, const symrec *rec, int32_t n, int32_t *label, const double *x,
                 const int32_t *orbitstart, const int32_t *orbitorder, int32_t *merged, workctr *work) {
  *merged = 0;
  if (n <= 0) return 0;
  try {
    return orbitpass(env, rec, n, label, x, orbitstart, orbitorder, merged, work);
  } catch (const std::bad_alloc &) {
    *merged = 0;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

namespace {

mipsearch *mainsearch(const mipsearch *s) {
  return const_cast<mipsearch *>(s->main != nullptr ? s->main : s);
}

// The worker of the tree of s the calling thread runs during a round of it, else NULL.
mipworker *roundworker(const mipsearch *s) {
  const mipsearch *main = mainsearch(s);
  if (mipinparallel(main) == 0 || main->turns == nullptr || main->workers == nullptr) {
    return nullptr;
  }
  const mipturnbinding *b = mipturnbound(main);
  if (b == nullptr || b->index < 0 || b->index >= main->workerrecs) return nullptr;
  return main->workers[b->index];
}

// Adds the work a call spends to the symmetry work, also part of it on the way: the main
// search's outside a round, the worker's part in one.
struct symworkwatch {
  const mipsearch *s;
  workctr *work;
  double from;
  symworkwatch(const mipsearch *search, workctr *w)
      : s(search), work(w), from(w != nullptr ? w->work : 0.0) {}
  void settle() {
    if (work == nullptr) return;
    if (mipworker *w = roundworker(s); w != nullptr) {
      w->symwork += work->work - from;
    } else {
      mainsearch(s)->symwork.fetch_add(work->work - from, std::memory_order_relaxed);
    }
    from = work->work;
  }
  ~symworkwatch() { settle(); }
};

}  // namespace

double symworkseen(const mipsearch *s) {
  const double spent = mainsearch(s)->symwork.load(std::memory_order_relaxed);
  const mipworker *w = roundworker(s);
  return w != nullptr ? spent + w->symwork : spent;
}

void symroundend(mipsearch *s, mipworker *const *workers, int32_t count) {
  mipsearch *main = mainsearch(s);
  for (int32_t k = 0; k < count; ++k) {
    main->symwork.fetch_add(workers[k]->symwork, std::memory_order_relaxed);
    workers[k]->symwork = 0.0;
  }
}

void symnodephase(const mipsearch *s, mipnodedata *node, int32_t symcols, double total) {
  if (node == nullptr) return;
  node->symphase = 1;
  const symrec *rec = s->sym;
  if (rec == nullptr || rec->ngens == 0) return;
  if (static_cast<double>(symcols) < 0.2 * static_cast<double>(s->prob.n)) return;
  const double spent = symworkseen(s);
  const double share = symmode(s) == -2 ? 0.5 : 0.1;
  if (spent <= (total + 1e9) * share) node->symphase = 2;
}

int symnodeactive(const mipsearch *s, const mipnodedata *node) {
  const int mode = symmode(s);
  const symrec *rec = s->sym;
  if (mode >= 2) return 1;
  if (mode == -1 && rec != nullptr && rec->nodestate == 2) return 1;
  if (mode == -2 && (node == nullptr || node->symphase >= 2) && rec != nullptr && rec->ncyclegens > 0) {
    return 1;
  }
  if (mode < 0 && node != nullptr) return node->symphase == 2 ? 1 : 0;
  return 0;
}

int symnode(const mipsearch *s, mipnodedata *node, const double *lb, const double *ub,
            int32_t *label, symbdchg *chg, int32_t *count, workctr *work) {
  *count = -1;
  const int32_t phase = node != nullptr ? node->symphase : 1;
  if (phase == 0) return 0;
  symworkwatch watch(s, work);
  const symrec *rec = s->sym;
  if (rec == nullptr || rec->ngens == 0 || rec->nintgens == 0 || rec->orbitorder == nullptr ||
      symmode(s) == 0) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  if (rec->n != n) return 0;
  // Fixing over the orbits of a node maps a point of the node onto one that a sibling holds;
  // that needs children that split on one column. The children of an SOS branch each fix a
  // set of columns at 0 and do not split the points that way.
  if (p.nsos > 0) return 0;
  const bool raise = rec->fixdir != 0 || symstructure(s) != 0;
  const double *x = raise ? ub : lb;
  try {
    envallocator<int32_t> ai(env);
    evec<int32_t> own(ai);
    if (label == nullptr) {
      own.assign(static_cast<size_t>(n), 0);
      label = own.data();
    }
    const int mode = symmode(s);
    const bool fresh = mode >= 2 || (mode == -1 && (rec->nodestate == 2 || phase == 2)) ||
                       (mode == -2 && phase == 2);
    int32_t merged = 0;
    int rc = 0;
    if (fresh) {
      rc = symdetectnode(s, x, label, &merged, work);
      if (rc != 0) return rc;
      // The phase the node hands its children, by the columns the detection put in orbits of
      // two or more and the symmetry work so far, this detection's included.
      int32_t symcols = 0;
      if (merged > 0) {
        evec<int32_t> size(static_cast<size_t>(n), 0, envallocator<int32_t>(env));
        for (int32_t j = 0; j < n; ++j) ++size[label[j]];
        for (int32_t j = 0; j < n; ++j) symcols += size[label[j]] > 1 ? 1 : 0;
        charge(work, 2.0 * n);
      }
      watch.settle();
      symnodephase(s, node, symcols, work != nullptr ? work->work : 0.0);
    } else {
      rc = orbitpass(env, rec, n, label, x, rec->orbitstart, rec->orbitorder, &merged, work);
    }
    if (rc != 0 || merged == 0) return rc;
    // The extreme bound of each sub-orbit over its non-continuous members.
    evec<double> ext(static_cast<size_t>(n), raise ? -1e100 : 1e100, envallocator<double>(env));
    for (int32_t j = 0; j < n; ++j) {
      if (p.vtype[j] == 'C') continue;
      double &e = ext[label[j]];
      e = raise ? std::max(e, lb[j]) : std::min(e, ub[j]);
    }
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
      if (p.vtype[j] == 'C') continue;
      const double e = ext[label[j]];
      if (raise && lb[j] < e - 1e-6) {
        chg[k++] = symbdchg{j, '>', e};
      } else if (!raise && ub[j] > e + 1e-6) {
        chg[k++] = symbdchg{j, '<', e};
      }
    }
    charge(work, 4.0 * n);
    *count = k;
    return 0;
  } catch (const std::bad_alloc &) {
    *count = -1;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int symorbitfix(mipsearch *s, const symrec *rec, int32_t *changed, workctr *work) {
  if (changed != nullptr) *changed = 0;
  if (rec == nullptr || rec->ngens == 0 || rec->orbitorder == nullptr || s->domain == nullptr) return 0;
  const int32_t n = s->prob.n;
  if (n == 0 || rec->n != n) return 0;
  propdomain *dom = s->domain->dom;
  if (dom->infeasible != 0) return 0;
  int32_t moved = 0;
  for (int32_t p = 0; p < n && dom->infeasible == 0;) {
    const int32_t first = rec->orbitorder[p];
    int32_t end = p;
    double minub = 1e100, maxlb = -1e100;
    while (end < n && rec->orbitstart[rec->orbitorder[end]] == rec->orbitstart[first]) {
      const int32_t c = rec->orbitorder[end];
      minub = std::min(minub, dom->ub[c]);
      maxlb = std::max(maxlb, dom->lb[c]);
      ++end;
    }
    if (end - p > 1 && !(minub < maxlb - EQTOL)) {
      const double U = std::max(minub, maxlb);
      for (int32_t q = p; q < end && dom->infeasible == 0; ++q) {
        const int32_t c = rec->orbitorder[q];
        if (dom->lb[c] > U + 1e-8) continue;
        if (dom->ub[c] > U + 1e-8) {
          ++moved;
          if (propchgboundk(dom, c, '<', U, work) != 0) break;
        }
        if (dom->ub[c] >= maxlb - 1e-8 && dom->lb[c] < maxlb - 1e-8) {
          ++moved;
          if (propchgboundk(dom, c, '>', maxlb, work) != 0) break;
        }
      }
    }
    p = end;
  }
  // The strongest conditional and reduced-cost bounds of each orbit hold for all its members.
  mipdomain *md = s->domain;
  int32_t improved = 0;
  int rc = 0;
  for (int32_t p = 0; p < n && rc == 0 && (md->condthresh != nullptr || md->rcobj != nullptr);) {
    const int32_t first = rec->orbitorder[p];
    int32_t end = p;
    int32_t cbest = -1, rbest = -1;
    while (end < n && rec->orbitstart[rec->orbitorder[end]] == rec->orbitstart[first]) {
      const int32_t c = rec->orbitorder[end];
      if (md->condthresh != nullptr && c < md->nvars && md->condthresh[c] > -MIP_INF &&
          (cbest < 0 || md->condthresh[c] > md->condthresh[cbest])) {
        cbest = c;
      }
      if (md->rcobj != nullptr && c < md->ncols && md->rcobj[c] > -MIP_INF &&
          (rbest < 0 || md->rcobj[c] + md->rcred[c] > md->rcobj[rbest] + md->rcred[rbest])) {
        rbest = c;
      }
      ++end;
    }
    for (int32_t q = p; q < end && end - p > 1 && rc == 0; ++q) {
      const int32_t c = rec->orbitorder[q];
      if (cbest >= 0 && c != cbest) {
        rc = mipaddlurkbd(s, c, md->condsense[cbest], &improved, md->condthresh[cbest], md->condbound[cbest]);
      }
      if (rc == 0 && rbest >= 0 && c != rbest) {
        rc = mipaddrcbd(s, c, md->rcsense[rbest], &improved, md->rcvalue[rbest], md->rcobj[rbest],
                        md->rcred[rbest]);
      }
    }
    p = end;
  }
  if (rc != 0) return rc;
  charge(work, 6.0 * n);
  if (changed != nullptr) *changed = moved;
  if (moved > 0) rc = mippropagate(s, work);
  if (rc == 0 && improved > 0) rc = mipapplylurkbds(s, work);
  return rc;
}

}  // namespace zelvon
