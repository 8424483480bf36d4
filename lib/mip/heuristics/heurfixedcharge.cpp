// Fixed-charge network heuristic.
#include "mip/heuristics/heurfixedcharge.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Flows below this are zero, flows this close to the capacity are at it.
constexpr double FC_ZERO = 1e-8;
// Largest violation of an evaluated point, and the least improvement a pivot must bring.
constexpr double FC_VIOLTOL = 1e-6;
constexpr double FC_PIVOTGAIN = 1e-5;
// Coefficients within this of 1 in magnitude connect an arc to a node.
constexpr double FC_UNITTOL = 1e-10;

bool isunit(double a) { return std::fabs(std::fabs(a) - 1.0) < FC_UNITTOL; }
int32_t sgn(double v) { return v > 0.0 ? 1 : v < 0.0 ? -1 : 0; }

// The basic arcs that join two known ends.
bool treearc(const fcnetwork &f, int32_t k) {
  // State 0 is basic, -1 is nonbasic at zero and -2 nonbasic at capacity. An arc whose ends could
  // not be oriented has -1 in from and to; the tree and the pivots leave it out and its flow stays
  // constant.
  return f.state[k] == 0 && f.from[k] >= 0 && f.to[k] >= 0;
}

// Union-find over component labels, by rank (from 1) with path compression.
int32_t findroot(std::vector<int32_t> &up, int32_t c) {
  int32_t r = c;
  while (up[r] != r) r = up[r];
  while (up[c] != r) {
    const int32_t next = up[c];
    up[c] = r;
    c = next;
  }
  return r;
}

// The structure test and the lists; *found as heurfcbuild's.
int buildnetwork(mipsearch *s, fcnetwork &f, int *found, workctr *work) {
  // A return of 0 with *found still 0 means that the model lacks the structure; the record is then
  // only partly filled and must not be used for anything but freeing.
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  *found = 0;
  // Positions in the entry lists are 32-bit integers, which the limit on the nonzeros respects.
  if (p.nsos > 0 || p.nq > 0 || p.nnz > 2000000000 || m == 0) return 0;
  const double *lb = mipcurlb(s), *ub = mipcurub(s);
  // Objective and bounds are borrowed pointers into the search's data, not copies, so the record
  // is only good while those arrays stay in place.
  f.obj = p.obj;
  f.lb = lb;
  f.ub = ub;
  workcharge(work, static_cast<double>(p.nnz) + n + m);
  // Integer columns only in two-entry inequalities with right-hand side 0, with one sign.
  for (int32_t j = 0; j < n; ++j) {
    if (p.vtype[j] == 'C') continue;
    const int64_t b = p.cbeg[j];
    for (int64_t q = b; q < p.cbeg[j + 1]; ++q) {
      const int32_t r = p.cind[q];
      // The rows allowed look like x - 10 y <= 0 with flow x and switch y. The sign test then
      // makes a switch act in the same direction in all its rows.
      if (p.sense[r] == '=' || p.rhs[r] != 0.0 || p.rbeg[r + 1] - p.rbeg[r] > 2) return 0;
      if (sgn(p.cval[q]) != sgn(p.cval[b])) return 0;
    }
  }
  // Node rows: no integer column, or one whose row can never bind the switch off.
  std::vector<int32_t> noderow;
  for (int32_t i = 0; i < m; ++i) {
    bool integer = false;
    double act = -p.rhs[i];
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      const int32_t j = p.rind[q];
      const double a = p.rval[q];
      const bool cont = p.vtype[j] == 'C';
      integer = integer || !cont;
      // This is the largest activity the row can have with the flows at their limits and the
      // switch fully on, less the right-hand side. For x - 10 y <= 0 with y <= 1, a limit of 8 on
      // x gives 8 - 10 = -2 and the row is left out, as an open switch satisfies it for every
      // flow. A limit of 12 gives 2: the row stays in the list, and the equality test below then
      // rejects the model.
      act += a * ((cont && a > 0.0) || (!cont && a <= 0.0) ? ub[j] : lb[j]);
    }
    if (!integer || act > FC_VIOLTOL) noderow.push_back(i);
  }
  if (noderow.empty()) return 0;
  f.arcof.assign(static_cast<size_t>(n), -1);
  f.swof.assign(static_cast<size_t>(n), -1);
  for (int32_t j = 0; j < n; ++j) {
    if (p.vtype[j] != 'C') continue;
    // The pivots treat 0 as the lower bound of each flow, so another lower bound rules the model
    // out.
    if (lb[j] != 0.0) return 0;
    f.arcof[j] = f.narcs++;
    f.col.push_back(j);
    f.cap.push_back(ub[j]);
  }
  const int32_t A = f.narcs;
  f.nnodes = static_cast<int32_t>(noderow.size());
  const int32_t N = f.nnodes;
  f.sign.assign(static_cast<size_t>(N), 0);
  f.rhs.assign(static_cast<size_t>(N), 0.0);
  f.nbeg.assign(static_cast<size_t>(N), 0);
  f.nend.assign(static_cast<size_t>(N), 0);
  for (int32_t u = 0; u < N; ++u) {
    const int32_t i = noderow[u];
    // Rows with an integer column are inequalities by the first test, so none gets past this line.
    // The arcof lookup below therefore yields a real arc for every entry.
    if (p.sense[i] != '=') return 0;
    f.rhs[u] = p.rhs[i];
    f.nbeg[u] = static_cast<int32_t>(f.narc.size());
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      f.narc.push_back(f.arcof[p.rind[q]]);
      f.ncoef.push_back(p.rval[q]);
    }
    f.nend[u] = static_cast<int32_t>(f.narc.size());
  }
  f.acnt.assign(static_cast<size_t>(A), 0);
  f.abeg.assign(static_cast<size_t>(A) + 1, 0);
  for (int32_t k : f.narc) f.acnt[k] += 1;
  // Prefix sums turn the counts into start positions: counts 2, 0, 3 give starts 0, 2, 2, 5.
  for (int32_t k = 0; k < A; ++k) f.abeg[k + 1] = f.abeg[k] + f.acnt[k];
  f.anode.assign(f.narc.size(), 0);
  f.acoef.assign(f.narc.size(), 0.0);
  {
    // A copy of the starts serves as write cursors, because abeg itself must survive the filling.
    std::vector<int32_t> fill(f.abeg.begin(), f.abeg.end() - 1);
    for (int32_t u = 0; u < N; ++u) {
      for (int32_t e = f.nbeg[u]; e < f.nend[u]; ++e) {
        const int32_t k = f.narc[e];
        f.anode[fill[k]] = u;
        f.acoef[fill[k]++] = f.ncoef[e];
      }
    }
  }
  // Switches from the variable-upper-bound map.
  std::vector<int32_t> vub(static_cast<size_t>(n));
  // sw holds the switch by arc and swof by column; a negative entry means that the flow has no
  // switch.
  mipvubswitchmap(s, vub.data(), work);
  f.sw.assign(static_cast<size_t>(A), -1);
  for (int32_t k = 0; k < A; ++k) {
    f.sw[k] = vub[f.col[k]];
    f.swof[f.col[k]] = f.sw[k];
  }
  f.from.assign(static_cast<size_t>(A), -1);
  f.to.assign(static_cast<size_t>(A), -1);
  f.state.assign(static_cast<size_t>(A), -1);
  f.flow.assign(static_cast<size_t>(A), 0.0);
  f.parent.assign(static_cast<size_t>(N), 0);
  f.depth.assign(static_cast<size_t>(N), -1);
  f.parentarc.assign(static_cast<size_t>(N), -1);
  // A tree path has at most N - 1 arcs, and the entering arc adds one. The extra slot takes the
  // entry written just before the length check in pivotloop gives up.
  f.cycle.assign(static_cast<size_t>(N) + 1, 0);
  f.point.assign(static_cast<size_t>(n), 0.0);
  heurfcorient(&f);
  // A single arc with both ends known is enough. Whether the arcs connect all nodes is only found
  // out in pivotloop.
  for (int32_t k = 0; k < A; ++k) {
    if (f.from[k] >= 0 && f.to[k] >= 0) {
      *found = 1;
      break;
    }
  }
  return 0;
}

// Runs the pivots from the flows in the record; false when no solution results.
bool pivotloop(mipsearch *s, fcnetwork &f, double *obj, workctr *work) {
  // Expects flow and state as heurfccore sets them. The basic arcs are first made a forest, then
  // completed to a spanning tree, and then each pivot pushes flow around the one cycle that a
  // nonbasic arc closes with the tree. On true, point and *obj belong to the last flows evaluated.
  const int32_t A = f.narcs, N = f.nnodes;
  const fcnetwork::vec<double> &c = f.cap;
  double vio = 0.0;
  // Pivots preserve the balance at the nodes but do not repair it, so a start that violates a row
  // is given up at once.
  heurfcpoint(s, &f, &vio, obj, work);
  if (vio > FC_VIOLTOL) return false;
  // A cycle among the basic arcs: peel the nodes of degree 1; what is left holds a cycle, and
  // then every basic arc goes to its nearer bound (the flows stay).
  {
    std::vector<int32_t> degree(static_cast<size_t>(N), 0);
    int32_t left = 0;
    for (int32_t k = 0; k < A; ++k) {
      if (!treearc(f, k)) continue;
      ++degree[f.from[k]];
      ++degree[f.to[k]];
      ++left;
    }
    std::vector<char> gone(static_cast<size_t>(A), 0);
    std::vector<int32_t> queue;
    for (int32_t u = 0; u < N; ++u) {
      if (degree[u] == 1) queue.push_back(u);
    }
    while (!queue.empty()) {
      const int32_t u = queue.back();
      queue.pop_back();
      // The degree may have dropped since the node was queued: of two nodes joined by a single arc
      // both are queued, and the second is at 0 when its turn comes.
      if (degree[u] != 1) continue;
      for (int32_t e = f.nbeg[u]; e < f.nend[u]; ++e) {
        const int32_t k = f.narc[e];
        // The list of a node also names arcs that merely have an entry in its row; only those with
        // u as an end count.
        if (!treearc(f, k) || gone[k] != 0 || (f.from[k] != u && f.to[k] != u)) continue;
        gone[k] = 1;
        --left;
        const int32_t v = f.from[k] == u ? f.to[k] : f.from[k];
        --degree[u];
        if (--degree[v] == 1) queue.push_back(v);
        // A node of degree 1 has just this one arc left.
        break;
      }
    }
    workcharge(work, 2.0 * static_cast<double>(A) + N);
    if (left > 0) {
      for (int32_t k = 0; k < A; ++k) {
        // With capacity 10 a flow of 7 gives -2 and a flow of 4 gives -1. The state then only
        // tells the direction in which the arc may enter later; the room is computed from the flow
        // itself.
        if (treearc(f, k)) f.state[k] = c[k] - f.flow[k] < f.flow[k] ? -2 : -1;
      }
    }
  }
  // Components of the basic arcs.
  std::vector<int32_t> label(static_cast<size_t>(N), -1);
  int32_t treearcs = 0, ncomp = 0;
  {
    std::vector<int32_t> stack;
    for (int32_t u0 = 0; u0 < N; ++u0) {
      if (label[u0] >= 0) continue;
      const int32_t comp = ncomp++;
      label[u0] = comp;
      stack.assign(1, u0);
      while (!stack.empty()) {
        const int32_t u = stack.back();
        stack.pop_back();
        for (int32_t e = f.nbeg[u]; e < f.nend[u]; ++e) {
          const int32_t k = f.narc[e];
          if (!treearc(f, k) || (f.from[k] != u && f.to[k] != u)) continue;
          const int32_t v = f.from[k] == u ? f.to[k] : f.from[k];
          if (label[v] == comp) continue;
          if (label[v] >= 0) return false;
          label[v] = comp;
          stack.push_back(v);
        }
      }
    }
    // The basic arcs form a forest by now, so the count falls short of N - 1 by the number of
    // components less one.
    for (int32_t k = 0; k < A; ++k) treearcs += treearc(f, k) ? 1 : 0;
    workcharge(work, 2.0 * static_cast<double>(f.narc.size()) + N);
  }
  // A spanning tree: the non-basic arcs nearest to a bound first join the components.
  {
    std::vector<int32_t> list;
    std::vector<double> keys;
    for (int32_t k = 0; k < A; ++k) {
      if (f.state[k] == 0 || f.from[k] < 0 || f.to[k] < 0) continue;
      list.push_back(k);
      // The key is the distance to the nearer bound. The sort is descending and the loop below
      // walks it from the back: keys 3, 0, 1 are taken as 0, 1, 3. Arcs well inside their bounds
      // thus stay out of the tree if others can connect it.
      keys.push_back(std::min(f.flow[k], c[k] - f.flow[k]));
    }
    sortdbldesci(static_cast<int64_t>(list.size()), keys.data(), list.data());
    std::vector<int32_t> up(static_cast<size_t>(ncomp), 0);
    std::vector<int32_t> rank(static_cast<size_t>(ncomp), 1);
    for (int32_t q = 0; q < ncomp; ++q) up[q] = q;
    for (size_t t = list.size(); t > 0 && treearcs < N - 1; --t) {
      const int32_t k = list[t - 1];
      // The union works on component labels, not on nodes, since nodes of one component are
      // already joined by basic arcs.
      const int32_t a = findroot(up, label[f.from[k]]), b = findroot(up, label[f.to[k]]);
      if (a == b) continue;
      if (rank[a] < rank[b]) {
        up[a] = b;
      } else if (rank[a] > rank[b]) {
        up[b] = a;
      } else {
        up[b] = a;
        rank[a] += 1;
      }
      // The arc becomes basic with its flow unchanged, even when that is at a bound. A cycle
      // through it may then have no room and is skipped by the test on theta.
      f.state[k] = 0;
      ++treearcs;
    }
    workcharge(work, 3.0 * static_cast<double>(list.size()));
    // Some nodes cannot be connected by oriented arcs, and the cycle search needs a full tree.
    if (treearcs < N - 1) return false;
  }
  heurfctree(&f);
  // Pivots.
  const int32_t maxpivots = 10 * N;
  int32_t pivots = 0;
  bool again = true;
  while (again && pivots < maxpivots) {
    again = false;
    // The first improving arc is taken, and the scan starts again from arc 0 after each pivot. The
    // loop ends when a full scan finds none or at 10 pivots per node.
    for (int32_t k = 0; k < A && !again; ++k) {
      if (f.state[k] == 0 || f.from[k] < 0 || f.to[k] < 0) continue;
      const int32_t dir = f.state[k] == -1 ? 1 : -1;
      double theta = dir > 0 ? c[k] - f.flow[k] : f.flow[k];
      int32_t len = 0;
      // Entry e + 1 stands for a rising arc and ~e for a falling one: arc 0 is 1 or -1, arc 4 is 5
      // or -5. Zero never occurs, so the sign alone tells the direction.
      f.cycle[len++] = dir > 0 ? k + 1 : ~k;
      // From the to-node back to the from-node through the tree (for a rising k).
      int32_t ua = f.from[k], ub = f.to[k];
      bool broken = false;
      while (ua != ub) {
        if (f.depth[ua] < 0 || f.depth[ub] < 0) {
          broken = true;
          break;
        }
        // The deeper end climbs, which makes both sides meet at their lowest common ancestor. The
        // root is never climbed from, so its parent entry is not decoded.
        const bool aside = f.depth[ua] >= f.depth[ub];
        const int32_t u = aside ? ua : ub;
        const int32_t e = f.parentarc[u];
        const int32_t pe = f.parent[u];
        const int32_t par = pe > 0 ? pe - 1 : ~pe;
        // Traversed towards the parent on the to-node's side, from it on the from-node's side.
        const bool along = aside ? f.to[e] == u : f.from[e] == u;
        const bool rises = (dir > 0) == along;
        // The step is the smallest room on the cycle: up to the capacity for rising arcs, down to
        // zero for falling ones.
        theta = std::min(theta, rises ? c[e] - f.flow[e] : f.flow[e]);
        f.cycle[len++] = rises ? e + 1 : ~e;
        if (aside) {
          ua = par;
        } else {
          ub = par;
        }
        if (len > N) {
          broken = true;
          break;
        }
      }
      workcharge(work, 2.0 * len);
      // A cycle without room would change the basis but not the point, so the arc is passed over.
      if (broken || !(theta > 1e-10)) continue;
      double change = 0.0;
      for (int32_t t = 0; t < len; ++t) {
        const int32_t entry = f.cycle[t];
        const int32_t e = entry > 0 ? entry - 1 : ~entry;
        const double step = entry > 0 ? theta : -theta;
        change += f.obj[f.col[e]] * step;
        if (f.sw[e] >= 0) {
          const double before = f.flow[e], after = before + step;
          // A switch is charged when its flow leaves zero and refunded when it returns there.
          // Raising an arc of cost 2 from 0 to 3 with switch cost 5 adds 11; emptying an arc of
          // cost 4 from 3 with switch cost 5 saves 17; together the change is -6 and the pivot is
          // made.
          if (before < FC_ZERO && after > FC_ZERO) change += f.obj[f.sw[e]];
          if (before > FC_ZERO && after < FC_ZERO) change -= f.obj[f.sw[e]];
        }
      }
      // Requiring a real gain keeps the loop from going back and forth between points of equal
      // cost.
      if (!(change < -FC_PIVOTGAIN)) continue;
      for (int32_t t = 0; t < len; ++t) {
        const int32_t entry = f.cycle[t];
        const int32_t e = entry > 0 ? entry - 1 : ~entry;
        f.flow[e] += entry > 0 ? theta : -theta;
      }
      // The last arc of the cycle to reach a bound leaves; without one the entering arc went
      // from one bound to the other.
      int32_t leave = -1;
      // The search stops before entry 0, which is the entering arc itself.
      for (int32_t t = len - 1; t >= 1 && leave < 0; --t) {
        const int32_t entry = f.cycle[t];
        const int32_t e = entry > 0 ? entry - 1 : ~entry;
        if (f.flow[e] < FC_ZERO || std::fabs(f.flow[e] - c[e]) < FC_ZERO) leave = e;
      }
      if (leave >= 0) {
        f.state[leave] = f.flow[leave] < FC_ZERO ? -1 : -2;
        f.state[k] = 0;
      } else {
        f.state[k] = f.flow[k] < FC_ZERO ? -1 : -2;
      }
      // Parents and depths must match the new basic arcs before the next cycle is traced.
      heurfctree(&f);
      heurfcpoint(s, &f, &vio, obj, work);
      // Arcs can have entries in rows that are not among their two ends, so a balanced cycle may
      // still violate a row. The whole run then counts as failed, including the gains of earlier
      // pivots.
      if (vio > FC_VIOLTOL) return false;
      ++pivots;
      again = true;
    }
  }
  return true;
}

}  // namespace

// All lists draw their memory through env, which therefore has to outlive the record.
fcnetwork::fcnetwork(ZLVenv *env)
    : cap(envallocator<double>(env)),
      from(envallocator<int32_t>(env)),
      to(envallocator<int32_t>(env)),
      sw(envallocator<int32_t>(env)),
      state(envallocator<int32_t>(env)),
      flow(envallocator<double>(env)),
      col(envallocator<int32_t>(env)),
      sign(envallocator<int32_t>(env)),
      rhs(envallocator<double>(env)),
      nbeg(envallocator<int32_t>(env)),
      nend(envallocator<int32_t>(env)),
      narc(envallocator<int32_t>(env)),
      ncoef(envallocator<double>(env)),
      abeg(envallocator<int32_t>(env)),
      acnt(envallocator<int32_t>(env)),
      anode(envallocator<int32_t>(env)),
      acoef(envallocator<double>(env)),
      arcof(envallocator<int32_t>(env)),
      swof(envallocator<int32_t>(env)),
      parent(envallocator<int32_t>(env)),
      depth(envallocator<int32_t>(env)),
      parentarc(envallocator<int32_t>(env)),
      cycle(envallocator<int32_t>(env)),
      point(envallocator<double>(env)) {}

int heurfcbuild(mipsearch *s, int *found, fcnetwork **net, workctr *work) {
  *found = 0;
  ZLVenv *env = mipenv(s);
  void *mem = envmalloc(env, sizeof(fcnetwork));
  if (mem == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *net = new (mem) fcnetwork(env);
  try {
    return buildnetwork(s, **net, found, work);
  } catch (const std::bad_alloc &) {
    *found = 0;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int heurfcorient(fcnetwork *net) {
  // Each node row gets a factor of 1 or -1 such that the two unit entries of an arc end up with
  // opposite signs. Signs spread breadth-first: a node receives a tentative sign when queued and
  // is accepted only when it is taken out and agrees with all accepted neighbours. A sign of 0
  // means not reached, -2 rejected.
  fcnetwork &f = *net;
  const int32_t N = f.nnodes, A = f.narcs;
  try {
    std::vector<char> accepted(static_cast<size_t>(N), 0);
    for (int32_t u = 0; u < N; ++u) f.sign[u] = 0;
    for (int32_t k = 0; k < A; ++k) {
      f.from[k] = 0;
      // These ends count as unknown, so if memory runs out below, no arc is left looking as if it
      // joined two nodes.
      f.to[k] = -2;
    }
    std::vector<int32_t> queue;
    for (int32_t u = 0; u < N; ++u) {
      if (f.sign[u] != 0) continue;
      int32_t units = 0;
      for (int32_t e = f.nbeg[u]; e < f.nend[u]; ++e) units += isunit(f.ncoef[e]) ? 1 : 0;
      // A row with at most one unit entry does not start a component, but it can still be reached
      // from a neighbour.
      if (units <= 1) continue;
      f.sign[u] = 1;
      queue.assign(1, u);
      for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t r = queue[head];
        // Consistent with every accepted neighbour: the two oriented coefficients of an arc
        // must have opposite signs.
        bool consistent = true;
        for (int32_t e = f.nbeg[r]; e < f.nend[r] && consistent; ++e) {
          if (!isunit(f.ncoef[e])) continue;
          const int32_t k = f.narc[e];
          const int32_t ar = sgn(f.ncoef[e] * f.sign[r]);
          for (int32_t t = f.abeg[k]; t < f.abeg[k] + f.acnt[k]; ++t) {
            const int32_t v = f.anode[t];
            if (v == r || accepted[v] == 0 || !isunit(f.acoef[t])) continue;
            if (ar == sgn(f.acoef[t] * f.sign[v])) consistent = false;
          }
        }
        if (!consistent) {
          // Being nonzero, the mark keeps the node from being queued again, and its neighbours get
          // no sign from it.
          f.sign[r] = -2;
          continue;
        }
        accepted[r] = 1;
        for (int32_t e = f.nbeg[r]; e < f.nend[r]; ++e) {
          if (!isunit(f.ncoef[e])) continue;
          const int32_t k = f.narc[e];
          const int32_t ar = sgn(f.ncoef[e] * f.sign[r]);
          for (int32_t t = f.abeg[k]; t < f.abeg[k] + f.acnt[k]; ++t) {
            const int32_t v = f.anode[t];
            if (v == r || f.sign[v] != 0 || !isunit(f.acoef[t])) continue;
            // If the entry of r is 1 after its factor, a neighbour with entry 1 gets the factor -1
            // and one with entry -1 keeps 1.
            f.sign[v] = -ar * sgn(f.acoef[t]);
            queue.push_back(v);
          }
        }
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t k = 0; k < A; ++k) {
    int32_t a = -1, b = -1;
    bool bad = false;
    for (int32_t t = f.abeg[k]; t < f.abeg[k] + f.acnt[k]; ++t) {
      const int32_t v = f.anode[t];
      if ((f.sign[v] != 1 && f.sign[v] != -1) || !isunit(f.acoef[t])) continue;
      // The node where the oriented entry is positive is the tail and the other one the head. A
      // second node on the same side makes the arc unusable.
      int32_t &end = f.acoef[t] * f.sign[v] > 0.0 ? a : b;
      if (end >= 0) bad = true;
      end = v;
    }
    // Arcs with just one usable end, such as supplies from outside, lose that end too, so testing
    // for negative ends is enough elsewhere.
    if (bad || a < 0 || b < 0) a = b = -1;
    f.from[k] = a;
    f.to[k] = b;
  }
  return 0;
}

int heurfctree(fcnetwork *net) {
  // Rebuilds the rooted tree from the states alone, starting at node 0. A depth of -1 marks a node
  // that was not reached; parent cannot tell this, since -1 is also the code ~0 of a child of node
  // 0.
  fcnetwork &f = *net;
  const int32_t N = f.nnodes;
  for (int32_t u = 0; u < N; ++u) {
    f.parent[u] = -1;
    f.depth[u] = -1;
    f.parentarc[u] = -1;
  }
  if (N == 0) return 0;
  try {
    std::vector<int32_t> stack(1, 0);
    f.parent[0] = 0;
    f.depth[0] = 0;
    while (!stack.empty()) {
      const int32_t u = stack.back();
      stack.pop_back();
      for (int32_t e = f.nbeg[u]; e < f.nend[u]; ++e) {
        const int32_t k = f.narc[e];
        if (!treearc(f, k) || (f.from[k] != u && f.to[k] != u)) continue;
        const int32_t v = f.from[k] == u ? f.to[k] : f.from[k];
        if (f.depth[v] >= 0) continue;
        // The parent is stored as u + 1 if the arc points from it to v and as ~u if it points
        // back, which leaves 0 for the root.
        f.parent[v] = f.to[k] == v ? u + 1 : ~u;
        f.depth[v] = f.depth[u] + 1;
        f.parentarc[v] = k;
        stack.push_back(v);
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int heurfcpoint(mipsearch *s, fcnetwork *net, double *violation, double *obj, workctr *work) {
  fcnetwork &f = *net;
  const mipprob &p = s->prob;
  // The order of the steps matters: flows come first, the switches are derived from them, and
  // fixed columns overwrite both. A flow that disagrees with a fixed bound thus shows up as a
  // violation. Columns that are neither stay at 0.
  std::fill(f.point.begin(), f.point.end(), 0.0);
  for (int32_t k = 0; k < f.narcs; ++k) f.point[f.col[k]] = f.flow[k];
  for (int32_t j = 0; j < p.n; ++j) {
    // One flow above the tolerance is enough to open a switch; with no such flow it stays at 0.
    if (f.swof[j] >= 0 && f.point[j] > FC_ZERO) f.point[f.swof[j]] = p.ub[f.swof[j]];
  }
  for (int32_t j = 0; j < p.n; ++j) {
    if (f.lb[j] == f.ub[j]) f.point[j] = f.lb[j];
  }
  double intvio = 0.0;
  mipprobviol(p, f.point.data(), violation, &intvio);
  *obj = mipprobobj(p, f.point.data());
  workcharge(work, 2.0 * static_cast<double>(p.nnz) + 3.0 * p.n);
  return 0;
}

int heurfccore(mipsearch *s, fcnetwork *net, double *obj, workctr *work) {
  // Reads the start flows from net->point, which the caller has to fill after the build. On
  // success point holds the solution that belongs to *obj; with *obj at 1e100 its content is of no
  // use.
  fcnetwork &f = *net;
  *obj = MIP_INF;
  for (int32_t k = 0; k < f.narcs; ++k) {
    const double x = f.point[f.col[k]];
    f.flow[k] = x;
    // With capacity 10 a flow of 0 is -1, a flow of 10 is -2 and a flow of 4 is basic. Zero is
    // tested first, so an arc of capacity 0 counts as empty.
    f.state[k] = x < FC_ZERO ? -1 : std::fabs(x - f.cap[k]) < FC_ZERO ? -2 : 0;
  }
  double value = MIP_INF;
  try {
    if (pivotloop(s, f, &value, work)) *obj = value;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void heurfcfree(ZLVenv *env, fcnetwork **net) {
  // The record was built by placement new in memory from env, so it is destroyed by hand before
  // that memory is returned. Null is accepted, which lets callers free on every path.
  if (net == nullptr || *net == nullptr) return;
  (*net)->~fcnetwork();
  envfree(env, *net);
  *net = nullptr;
}

int heurfcsetup(mipsearch *s, workctr *work) {
  // Cleared first, so an error leaves the flag at 0. Only the answer of the structure test is
  // kept; the network is built again for each run.
  s->fixedcharge = 0;
  fcnetwork *net = nullptr;
  int found = 0;
  const int rc = heurfcbuild(s, &found, &net, work);
  heurfcfree(mipenv(s), &net);
  if (rc != 0) return rc;
  s->fixedcharge = found != 0 ? 1 : 0;
  return 0;
}

int heurfixedcharge(mipnode *node, mipworker *worker, double *objout, workctr *work) {
  mipsearch *s = node->data->search;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  fcnetwork *net = nullptr;
  int found = 0;
  int rc = heurfcbuild(s, &found, &net, work);
  if (rc == 0 && found != 0) {
    std::copy(info->x, info->x + s->prob.n, net->point.begin());
    const double against = miphassol(s) != 0 ? mipbestsolobj(s) : MIP_INF;
    double obj = MIP_INF;
    rc = heurfccore(s, net, &obj, work);
    // The point must beat the incumbent and the worker's cutoff before it is worth a submission.
    if (rc == 0 && obj < MIP_INF && obj < against && obj < nodeworkercutoff(worker, s)) {
      const double before = nodeworkercutoff(worker, s);
      int improved = 0;
      rc = solsubmitnode(s, node, net->point.data(), SOL_HEURISTIC | (HEUR_FIXEDCHARGE << 8),
                         &improved, work);
      // A lower cutoff after the call counts as success as well as the improved flag. *objout is
      // only ever lowered, so the caller has to initialize it.
      if (rc == 0 && objout != nullptr && (improved != 0 || nodeworkercutoff(worker, s) < before)) {
        *objout = std::min(*objout, obj);
      }
    }
  }
  heurfcfree(mipenv(s), &net);
  return rc;
}

int heurfcimprove(mipsearch *s, double *x, double *objective, workctr *work) {
  // x is both the start and the result. It is overwritten, together with *objective, only by a
  // strictly better point and is otherwise left as it was.
  fcnetwork *net = nullptr;
  int found = 0;
  int rc = heurfcbuild(s, &found, &net, work);
  if (rc == 0 && found != 0) {
    std::copy(x, x + s->prob.n, net->point.begin());
    double obj = MIP_INF;
    rc = heurfccore(s, net, &obj, work);
    if (rc == 0 && obj < *objective) {
      std::copy(net->point.begin(), net->point.end(), x);
      *objective = obj;
    }
  }
  heurfcfree(mipenv(s), &net);
  return rc;
}

int heurfixedchargeentry(heurargs &args) {
  return heurfixedcharge(args.node, args.worker, args.objout, args.work);
}

}  // namespace zelvon
