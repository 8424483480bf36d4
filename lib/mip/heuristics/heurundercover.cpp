// Undercover: fixes a small set of columns at their values in the node's LP point such that what
// remains is linear in the free columns (every product term of the quadratic and bilinear
// constraints loses at least one free column), and solves the rest as a sub-MIP. The cover of
// the product terms is a greedy vertex cover of their graph, shared with the LP dive.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heurlpdive.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Chooses columns whose fixing removes the nonlinearity at a node, fixes them near the LP point in
// a propagation domain and hands the resulting box to a sub-MIP. heurundercover makes up to three
// passes over one domain: function arguments, violated bilinear rows, then all product terms. The
// product passes go through heurcoverfix, which takes a vertex cover from heurprodcover and gives
// it to heurfixtolp. Each pass sees the bounds the earlier ones left, so columns fixed by then
// drop out. heurnlcols lists columns by the same cover without fixing them. Fixed means bounds at
// most 1e-10 apart.
bool colfixed(const double *lb, const double *ub, int32_t j) { return ub[j] - lb[j] <= 1e-10; }

// Whether column j shares a quadratic-constraint term with a column the domain leaves unfixed.
bool sharesterm(const ZLVmodel *model, const propdomain *dom, int32_t j) {
  const auto *d = model->data;
  if (d == nullptr || d->numqconstrs <= 0 || d->qcqbeg == nullptr) return false;
  const int32_t terms = d->qcqbeg[d->numqconstrs];
  // In a square term both ends are j, so other becomes j itself and an unfixed j counts as sharing
  // a term: fixing other columns cannot make its square linear.
  for (int32_t t = 0; t < terms; ++t) {
    int32_t other = -1;
    if (d->qcqrow[t] == j) other = d->qcqcol[t];
    if (d->qcqcol[t] == j) other = d->qcqrow[t];
    if (other >= 0 && other < dom->n && dom->ub[other] - dom->lb[other] > 1e-10) return true;
  }
  return false;
}

// The function rows (rows of type NL have no argument column) of which each of the n columns is
// the argument: argrows[argbeg[j] .. argbeg[j+1]).
void fnargindex(nlrow *const *rows, int32_t count, int32_t n, std::vector<int32_t> &argbeg,
                std::vector<int32_t> &argrows) {
  // A counting sort: counts go one place to the right so that the running sum turns them into
  // start positions. With n = 3 and rows whose arguments are 2, 0, 2, argbeg goes from 0 1 0 2 to
  // 0 1 1 3 and argrows becomes 1 0 2.
  argbeg.assign(static_cast<size_t>(n) + 1, 0);
  for (int32_t t = 0; t < count; ++t) {
    if (nlrowtype(rows[t]) == 6) continue;
    const int32_t j = nlrowargvar(rows[t]);
    if (j >= 0 && j < n) argbeg[static_cast<size_t>(j) + 1]++;
  }
  for (int32_t j = 0; j < n; ++j) argbeg[static_cast<size_t>(j) + 1] += argbeg[static_cast<size_t>(j)];
  argrows.assign(static_cast<size_t>(argbeg[static_cast<size_t>(n)]), 0);
  std::vector<int32_t> fill(argbeg.begin(), argbeg.end() - 1);
  // The filter must match the one of the counting loop exactly, or a row would be written into
  // another column's range.
  for (int32_t t = 0; t < count; ++t) {
    if (nlrowtype(rows[t]) == 6) continue;
    const int32_t j = nlrowargvar(rows[t]);
    if (j >= 0 && j < n) argrows[static_cast<size_t>(fill[static_cast<size_t>(j)]++)] = t;
  }
}

// The pairs of every quadratic-constraint term, appended.
void qconspairs(const ZLVmodel *model, std::vector<int32_t> &a, std::vector<int32_t> &b) {
  const auto *d = model->data;
  if (d == nullptr || d->numqconstrs <= 0 || d->qcqbeg == nullptr) return;
  // Squares arrive as a pair of equal columns, which heurprodcover treats as a column that must
  // enter the cover.
  for (int32_t t = 0; t < d->qcqbeg[d->numqconstrs]; ++t) {
    a.push_back(d->qcqrow[t]);
    b.push_back(d->qcqcol[t]);
  }
}

}  // namespace

// A setting of 500 is raised to 2000; any other value is passed on as it is, so 499 stays 499.
double heurundercovernodes(const ZLVenv *env) {
  const int32_t given = env->par[P_SubMIPNodes].i;
  return given == 500 ? 2000.0 : static_cast<double>(given);
}

// Appends to list from *count on, without resetting it, so calls can build one list together. With
// mark given, a pair with a marked column counts as covered and the new columns are marked, so no
// column is appended twice. For the pairs (1,2) and (2,3), column 2 has degree 2, enters first and
// brings both neighbours to 0: the list gains column 2 alone.
int heurprodcover(ZLVenv *env, uint64_t *rng, int32_t n, const double *lb, const double *ub,
                  int32_t K, const int32_t *first, const int32_t *second, int32_t *mark,
                  int32_t *count, int32_t *list, workctr *work) {
  (void)env;
  // Graph: vertices in order of first appearance, degrees, adjacency lists.
  std::vector<int32_t> vertex;                             // column of each vertex
  std::vector<int32_t> index(static_cast<size_t>(n), -1);  // vertex of each column
  std::vector<int64_t> degree;
  std::vector<std::vector<int32_t>> adj;
  auto vertexof = [&](int32_t c) {
    if (index[c] < 0) {
      index[c] = static_cast<int32_t>(vertex.size());
      vertex.push_back(c);
      degree.push_back(0);
      adj.emplace_back();
    }
    return index[c];
  };
  for (int32_t k = 0; k < K; ++k) {
    const int32_t a = first[k], b = second[k];
    if (a < 0 || b < 0 || a >= n || b >= n) continue;
    if (mark != nullptr && (mark[a] != 0 || mark[b] != 0)) continue;
    // A fixed factor already leaves the term linear in the other column, so the pair needs no
    // cover.
    if (colfixed(lb, ub, a) || colfixed(lb, ub, b)) continue;
    const int32_t va = vertexof(a);
    if (a == b) {
      // A square can be covered by its own column alone. Ordinary pairs give a degree of at most K
      // - 1 here, so adding 2K puts the column ahead of them, and the test adds it once even when
      // the square is repeated. The loop has no adjacency entry, so entering neighbours cannot
      // bring this degree down to zero.
      if (degree[va] < K) degree[va] += 2 * static_cast<int64_t>(K);
      continue;
    }
    const int32_t vb = vertexof(b);
    // Repeated pairs are kept as parallel edges: each adds to both degrees and each is taken off
    // again when one end enters.
    adj[va].push_back(vb);
    adj[vb].push_back(va);
    degree[va] += 1;
    degree[vb] += 1;
  }
  workadd(work, 8.0 * K * work->rate);
  const int32_t V = static_cast<int32_t>(vertex.size());
  if (V == 0) return 0;
  // Bipartite components prefer their smaller colour class.
  std::vector<int64_t> bonus(static_cast<size_t>(V), 0);
  {
    std::vector<int32_t> colour(static_cast<size_t>(V), -1);
    std::vector<int32_t> comp, stack;
    double visited = 0.0;
    // Colours each component in two colours by a depth-first walk with its own stack; a neighbour
    // of the same colour shows an odd cycle. The walk goes on after that, so the whole component
    // is coloured and not started again from another vertex.
    for (int32_t r = 0; r < V; ++r) {
      if (colour[r] >= 0) continue;
      comp.clear();
      stack.assign(1, r);
      colour[r] = 0;
      bool bipartite = true;
      int32_t size[2] = {0, 0};
      while (!stack.empty()) {
        const int32_t v = stack.back();
        stack.pop_back();
        comp.push_back(v);
        ++size[colour[v]];
        for (int32_t w : adj[v]) {
          visited += 1.0;
          if (colour[w] < 0) {
            colour[w] = 1 - colour[v];
            stack.push_back(w);
          } else if (colour[w] == colour[v]) {
            bipartite = false;
          }
        }
      }
      if (!bipartite) continue;
      // Either colour class covers all edges of a bipartite component, so the smaller one is the
      // cheaper cover; on a tie class 0 is taken.
      const int32_t cls = size[1] < size[0] ? 1 : 0;
      for (int32_t v : comp) {
        // Vertices of degree 1 get no bonus, so a lone pair keeps both ends equal and the shuffle
        // below decides between them.
        if (colour[v] == cls && degree[v] != 1) {
          bonus[v] = K;
          degree[v] += K;
        }
      }
    }
    workadd(work, 3.0 * visited * work->rate);
  }
  // Order by degree, descending, each run of equal degree shuffled.
  std::vector<int32_t> order(static_cast<size_t>(V));
  for (int32_t v = 0; v < V; ++v) order[v] = v;
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t x, int32_t y) { return degree[x] > degree[y]; });
  for (int32_t s = 0; s < V;) {
    int32_t e = s + 1;
    while (e < V && degree[order[e]] == degree[order[s]]) ++e;
    // Each position swaps with a random one from the start of the run up to itself, so the order
    // between different degrees is untouched. The draws advance rng, and their number depends on
    // the runs of equal degree.
    for (int32_t j = s + 1; j < e; ++j) {
      const uint32_t draw = static_cast<uint32_t>(rngint(rng));
      const int32_t pick = s + static_cast<int32_t>(draw % static_cast<uint32_t>(j - s + 1));
      std::swap(order[j], order[pick]);
    }
    s = e;
  }
  // The bonus shapes the order only. From here degree counts the pairs not yet covered, plus 2K
  // for a square, while order still settles ties, because the strict comparison in the scan keeps
  // the earlier position.
  for (int32_t v = 0; v < V; ++v) degree[v] -= bonus[v];
  // Greedy selection: the vertex with the largest remaining degree enters next.
  std::vector<char> in(static_cast<size_t>(V), 0);
  double steps = 0.0;
  auto enter = [&](int32_t v) {
    in[v] = 1;
    for (int32_t w : adj[v]) {
      steps += 1.0;
      if (in[w] == 0) degree[w] -= 1;
    }
  };
  // The entered vertices occupy the first taken places of order. The first is the head of the
  // sorted order, chosen with the bonus still counted; later ones are swapped into place.
  int32_t taken = 1;
  int64_t lastdeg = degree[order[0]];
  enter(order[0]);
  while (taken < V) {
    int32_t bestpos = -1;
    int64_t bestdeg = 0;
    int32_t seenat = -1;
    for (int32_t q = taken; q < V; ++q) {
      steps += 0.5;
      // Limits the scan to about 100 places past the first vertex that still has uncovered pairs,
      // so the choice is the best of a window and not of the whole graph.
      if (seenat >= 0 && q - seenat > 100) break;
      const int64_t dg = degree[order[q]];
      if (dg > bestdeg) {
        bestdeg = dg;
        bestpos = q;
      }
      if (dg > 0 && seenat < 0) seenat = q;
      // A vertex matching the degree of the last one entered is taken at once, even if the scan
      // has already passed a larger one, which saves the rest of the window.
      if (dg > 0 && dg == lastdeg) {
        bestpos = q;
        bestdeg = dg;
        break;
      }
    }
    // With no positive degree left, every pair has an entered end and the cover is complete. The
    // window cannot cause this exit early, since it starts at a vertex of positive degree.
    if (bestpos < 0 || bestdeg <= 0) break;
    std::swap(order[taken], order[bestpos]);
    lastdeg = bestdeg;
    enter(order[taken]);
    ++taken;
  }
  workadd(work, (3.0 + 2.0 * steps) * work->rate);
  for (int32_t q = 0; q < taken; ++q) {
    const int32_t c = vertex[order[q]];
    list[(*count)++] = c;
    if (mark != nullptr) mark[c] = 1;
  }
  return 0;
}

// Works through list in order and returns how many listed columns it fixed itself; columns fixed
// by propagation are not in that number. It also returns early when a bound change fails or the
// domain stops, so the caller has to test the domain's state afterwards.
int heurfixtolp(ZLVmodel *model, const char *vtype, const double *x, propdomain *dom, int32_t count,
                const int32_t *list, int32_t target, workctr *work) {
  int32_t fixed = 0;
  // The function rows each listed column is the argument of.
  std::vector<int32_t> argbeg, argrows;
  int32_t nrows = 0;
  nlrow *const *rows = nlrowmodelrows(model, &nrows);
  if (nrows > 0) fnargindex(rows, nrows, dom->n, argbeg, argrows);
  for (int32_t q = 0; q < count; ++q) {
    const int32_t j = list[q];
    // Tested anew for each column, because propagation from an earlier one may have fixed it.
    if (!(dom->ub[j] - dom->lb[j] > 1e-10)) continue;
    double v = vtype[j] != 'C' ? std::floor(x[j] + 0.5) : x[j];
    // Whether a column still needs fixing is decided here, not when the list was built. For a
    // quadratic term of two listed columns, once the first is fixed the second no longer shares a
    // term with an unfixed one and, unless something else holds it, stays free for the sub-MIP.
    if (!argbeg.empty() && argbeg[static_cast<size_t>(j) + 1] > argbeg[static_cast<size_t>(j)]) {
      // An argument: into the domains of its functions, then into its bounds.
      nlrowclampdomain(rows, argbeg.data(), argrows.data(), j, &v, dom->lb[j], dom->ub[j], work);
    } else if (sharesterm(model, dom, j)) {
      v = std::max(v, dom->lb[j]);
      v = std::min(v, dom->ub[j]);
    } else {
      continue;
    }
    // Upper then lower bound are moved to v, each with propagation, and both must succeed before
    // the column counts as fixed.
    if (propchgbndprop(dom, j, '<', v, work) != 0 || propdomstopped(dom) != 0) return fixed;
    if (propchgbndprop(dom, j, '>', v, work) != 0 || propdomstopped(dom) != 0) return fixed;
    ++fixed;
    if (propdomnfixed(dom) >= target) return fixed;
  }
  return fixed;
}

// *fixed is the growth of the domain's fixed count, so it includes what propagation fixed along
// the way. It stays 0 without an LP point or when target is already met. A return of 0 does not
// mean the domain is still feasible.
int heurcoverfix(mipnode *node, propdomain *dom, uint64_t *rng, int32_t K, const int32_t *first,
                 const int32_t *second, int32_t target, int32_t *fixed, workctr *work) {
  *fixed = 0;
  const int32_t f0 = propdomnfixed(dom);
  if (f0 >= target) return 0;
  mipsearch *s = node->data->search;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  std::vector<int32_t> list(static_cast<size_t>(dom->n));
  int32_t count = 0;
  const int rc = heurprodcover(mipenv(s), rng, dom->n, dom->lb, dom->ub, K, first, second, nullptr,
                               &count, list.data(), work);
  if (rc != 0) return rc;
  if (propdominfeas(dom) == 0 && count > 0) {
    heurfixtolp(s->model, s->prob.vtype, info->x, dom, count, list.data(), target, work);
  }
  *fixed = propdomnfixed(dom) - f0;
  return 0;
}

// list needs room for dom->n entries. Function arguments come first, then the covers of the
// bilinear rows and of the quadratic terms; the shared mark array keeps each column to one entry
// and lets later covers skip pairs settled by an earlier part.
int heurnlcols(ZLVmodel *model, propdomain *dom, uint64_t *rng, int32_t *count, int32_t *list,
               workctr *work) {
  *count = 0;
  const auto *d = model->data;
  if (d == nullptr) return 0;
  std::vector<int32_t> mark(static_cast<size_t>(dom->n), 0);
  // The unfixed arguments of the function rows first, each once, the columns that are the
  // result of more nonlinear rows ahead.
  int32_t nrows = 0;
  nlrow *const *rows = nlrowmodelrows(model, &nrows);
  if (nrows > 0) {
    std::vector<int32_t> results(static_cast<size_t>(dom->n), 0);
    for (int32_t t = 0; t < nrows; ++t) {
      const int32_t y = nlrowresvar(rows[t]);
      if (y >= 0 && y < dom->n) ++results[static_cast<size_t>(y)];
    }
    const int32_t from = *count;
    for (int32_t t = 0; t < nrows; ++t) {
      if (nlrowtype(rows[t]) == 6) continue;
      const int32_t j = nlrowargvar(rows[t]);
      if (j < 0 || j >= dom->n || mark[static_cast<size_t>(j)] != 0 || colfixed(dom->lb, dom->ub, j)) {
        continue;
      }
      mark[static_cast<size_t>(j)] = 1;
      list[(*count)++] = j;
    }
    // The stable sort leaves arguments with equal counts in the order of their rows.
    std::stable_sort(list + from, list + *count, [&](int32_t a, int32_t b) {
      return results[static_cast<size_t>(a)] > results[static_cast<size_t>(b)];
    });
    workadd(work, 4.0 * nrows * work->rate);
  }
  if (d->numbilinear > 0 && d->bilinleft != nullptr) {
    const int rc = heurprodcover(model->env, rng, dom->n, dom->lb, dom->ub, d->numbilinear,
                                 d->bilinleft, d->bilinright, mark.data(), count, list, work);
    if (rc != 0) return rc;
  }
  std::vector<int32_t> a, b;
  qconspairs(model, a, b);
  if (!a.empty()) {
    return heurprodcover(model->env, rng, dom->n, dom->lb, dom->ub, static_cast<int32_t>(a.size()),
                         a.data(), b.data(), mark.data(), count, list, work);
  }
  return 0;
}

int heurundercover(mipnode *node, mipworker *worker, nodelpctx *ctx, double *objout, workctr *work,
                   double budget, uint64_t *rng) {
  (void)ctx;
  // Set before the first return, so a run that tries nothing reports that no point was found.
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  if (modelhasqcons(s->model) == 0 && s->prob.nfr == 0) return 0;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  const auto *md = s->model->data;
  // Used when the caller brings no random state; it depends on the seed and the node number alone,
  // so the same node draws the same sequence again.
  uint64_t ownrng = static_cast<uint64_t>(env->par[P_Seed].i) * 1000003u + 51u +
                    static_cast<uint64_t>(node->number);
  if (rng == nullptr) rng = &ownrng;
  // Caps the caller's budget by problem size: 1000 columns and rows together add 1e7 ticks, and
  // bilinear or nonlinear rows add another 5e8.
  double cap = mipsumtimer(s, -1, work) + static_cast<double>(n + m) * 1e4;
  if (md->numbilinear > 0 || md->numnlrows > 0) cap += 5e8;
  budget = std::min(budget, cap);
  // The domain over the node's column bounds and the search's row slack bounds.
  std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
  heurnodecolbounds(s, node, worker, n, lb.data(), ub.data());
  propdomain *dom = propdomalloc(env, &p, nullptr, lb.data(), ub.data(), budget / WORK_TICKSPERUNIT,
                                 1, 2, nullptr, 0, work);
  if (dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // None of the returns below frees the domain itself; they rely on this guard.
  heurdomfreer freer{env, &dom};
  for (int32_t i = 0; i < m; ++i) {
    const double sl = mipcurlb(s)[n + i], su = mipcurub(s)[n + i];
    // The slack of row i sits at index n + i. Only a tighter bound is applied, so the domain is
    // not widened, and the propagation below handles all of them together.
    if (sl > dom->lb[n + i]) propchgboundk(dom, n + i, '>', sl, work);
    if (su < dom->ub[n + i]) propchgboundk(dom, n + i, '<', su, work);
  }
  propqueueall(dom);
  proppropagatek(dom, work);
  if (propdominfeas(dom) != 0 || propdomstopped(dom) != 0) return 0;
  propdomcommit(dom);
  const double feastol = env->par[P_FeasibilityTol].d;
  const double *x = info->x;
  int32_t total = 0;
  // The arguments of the function rows first, those of violated rows ahead and, among them, the
  // columns that are the result of more rows; each is fixed at its LP value (rounded for an
  // integer column) within the domain.
  if (p.nfr > 0) {
    std::vector<int32_t> results(static_cast<size_t>(n), 0), key(static_cast<size_t>(n), -1);
    std::vector<int32_t> args;
    for (int32_t t = 0; t < p.nfr; ++t) {
      const int32_t y = nlrowresvar(p.frrows[t]);
      if (y >= 0 && y < n) ++results[y];
    }
    for (int32_t t = 0; t < p.nfr; ++t) {
      const nlrow *row = p.frrows[t];
      const int32_t j = nlrowargvar(row);
      if (j < 0 || j >= n) continue;
      const bool violated = nlrowviol(row, x) > feastol;
      // The term nfr lifts arguments of violated rows. With 10 function rows, an argument of a
      // violated row that is the result of none gets 10, while one of a satisfied row that is the
      // result of three gets 4.
      const int32_t k = results[j] + (violated ? p.nfr : 1);
      // A key of -1 means not seen yet, so a column that is the argument of several rows enters
      // args once and keeps its largest key.
      if (key[j] < 0) args.push_back(j);
      key[j] = std::max(key[j], k);
    }
    workadd(work, 4.0 * p.nfr * work->rate);
    std::stable_sort(args.begin(), args.end(),
                     [&](int32_t a, int32_t b) { return key[a] > key[b]; });
    total += heurfixtolp(s->model, p.vtype, x, dom, static_cast<int32_t>(args.size()),
                         args.data(), n, work);
    if (propdomstopped(dom) != 0) return 0;
    if (propdominfeas(dom) != 0) return 0;
  }
  // Violated bilinear rows next.
  if (md->numbilinear > 0 && md->bilinleft != nullptr) {
    std::vector<int32_t> a, b;
    for (int32_t r = 0; r < md->numbilinear; ++r) {
      double act = md->bilincoef[r] * x[md->bilinleft[r]] * x[md->bilinright[r]];
      for (int32_t k = md->bilinbeg[r]; k < md->bilinbeg[r + 1]; ++k) {
        act += md->bilinval[k] * x[md->bilinind[k]];
      }
      const double rhs = md->bilinrhs[r];
      const char sense = md->bilinsense[r];
      // Signed for inequalities, so a row with room to spare gives a negative value. With
      // coefficient 1, factors 2 and 3 and right-hand side 5, a '<' row has activity 6 and
      // violation 1.
      const double viol = sense == '<'   ? act - rhs
                          : sense == '>' ? rhs - act
                                         : std::fabs(act - rhs);
      if (viol > feastol) {
        a.push_back(md->bilinleft[r]);
        b.push_back(md->bilinright[r]);
      }
    }
    workadd(work, 4.0 * md->numbilinear * work->rate);
    if (!a.empty()) {
      int32_t fixed = 0;
      const int rc = heurcoverfix(node, dom, rng, static_cast<int32_t>(a.size()), a.data(),
                                  b.data(), n, &fixed, work);
      if (rc != 0) return rc;
      // Infeasibility is not tested here: heurcoverfix fixes nothing in an infeasible domain, and
      // the test before the sub-MIP ends the run.
      if (propdomstopped(dom) != 0) return 0;
      total += fixed;
    }
  }
  // Every product term.
  {
    // Takes satisfied rows too, since the sub-MIP may move away from the LP point. Pairs with a
    // column fixed by the earlier passes are dropped while the graph is built.
    std::vector<int32_t> a, b;
    for (int32_t r = 0; md->bilinleft != nullptr && r < md->numbilinear; ++r) {
      a.push_back(md->bilinleft[r]);
      b.push_back(md->bilinright[r]);
    }
    qconspairs(s->model, a, b);
    workadd(work, 4.0 * static_cast<double>(a.size()) * work->rate);
    int32_t fixed = 0;
    const int rc = heurcoverfix(node, dom, rng, static_cast<int32_t>(a.size()), a.data(), b.data(),
                                n, &fixed, work);
    if (rc != 0) return rc;
    total += fixed;
  }
  // Without a fixing from the passes the sub-MIP would not be restricted by the cover, so it is
  // not started.
  if (propdomstopped(dom) != 0 || propdominfeas(dom) != 0 || total < 1) return 0;
  // The sub-MIP runs under the framework's node limit: the search's environment is shared by
  // every worker and is not changed here (heurundercovernodes gives the limit undercover asks
  // for, for a framework that takes one).
  const std::vector<double> sublb(dom->lb, dom->lb + n), subub(dom->ub, dom->ub + n);
  return submipsolve(HEUR_UNDERCOVER, node, worker, sublb.data(), subub.data(), -1, budget, 1,
                     nullptr, objout, nullptr, nullptr, nullptr, work);
}

// The sub-MIP is submitted under HEUR_UNDERCOVER, whatever args.id holds.
int heurundercoverentry(heurargs &args) {
  return heurundercover(args.node, args.worker, args.ctx, args.objout, args.work, args.budget,
                        args.rng);
}

}  // namespace zelvon
