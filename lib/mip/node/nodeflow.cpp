// Fixed-charge network flow structure and its node step.
//
// Why the node step may drop points: every gate costs more than 0 and every arc at least 0, so
// a point of a node that can be changed into another feasible point of lower objective is not
// needed. Two changes are used.
// - A cycle of open arcs whose capacity never binds: flow pushed around the cycle, in the
//   direction that does not cost more, empties one of its arcs, whose gate then closes.
// - A free uncapacitated arc j parallel to a path of such arcs: flow moved between j and the
//   path either empties j (its gate closes) or empties a path arc (its gate closes), at a cost
//   the arc costs along the cycle bound.
// Pushed flow leaves every row activity as it was; the arcs that grow keep within their bounds
// and their gate rows because their capacity never binds, and flows of one kind of column
// (all continuous or all integer) keep integrality. The better point may lie outside the node:
// a strictly lower objective is what makes dropping points this way safe together with every
// other reduction of the search that keeps its optimal points.
#include "mip/node/nodeflow.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

constexpr double BIG = 1e100;

void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

// Whether column j is an arc candidate: not binary, cost at least 0, exactly three entries all
// of magnitude 1, lower bound 0 and some room, and exactly one of its rows a gate row (of a
// gate found before), which holds j with coefficient +1. *gaterow gets that row.
bool arccandidate(const mipprob &p, const double *lb, const double *ub, const int32_t *rowmap,
                  int32_t j, int32_t *gaterow) {
  if (p.vtype[j] == 'B' || p.obj[j] < 0.0) return false;
  if (p.cbeg[j + 1] - p.cbeg[j] != 3) return false;
  if (std::fabs(lb[j]) >= 1e-10 || ub[j] - lb[j] <= 1e-10) return false;
  int32_t gr = -1;
  int32_t gates = 0;
  for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
    if (std::fabs(std::fabs(p.cval[q]) - 1.0) > 1e-10) return false;
    if (rowmap[p.cind[q]] >= 0) {
      ++gates;
      gr = p.cind[q];
      if (p.cval[q] < 0.0) return false;
    }
  }
  if (gates != 1) return false;
  *gaterow = gr;
  return true;
}

// The sign of arc coefficient a in a conservation row of code c: +1 when the arc enters.
int entersign(int32_t code, double a) {
  return (code == FLOW_INPOS && a > 0.0) || (code == FLOW_INNEG && a < 0.0) ? 1 : -1;
}

int detect(mipsearch *s, workctr *work) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = p.m;
  ZLVenv *env = mipenv(s);
  const propdomain *dom = s->domain->dom;
  const double *lb = dom->lb;
  const double *ub = dom->ub;
  evec<int32_t> state(static_cast<size_t>(n), 0, envallocator<int32_t>(env));
  evec<int32_t> rowmap(static_cast<size_t>(m), -1, envallocator<int32_t>(env));
  evec<int32_t> partner(static_cast<size_t>(n), -1, envallocator<int32_t>(env));
  // The gate's coefficient -M in its row, per gate row.
  evec<double> gatecoef(static_cast<size_t>(m), 0.0, envallocator<double>(env));

  // Gates: a binary with cost above 0 whose only entry is in a '<' row of two entries with rhs 0
  // and a negative coefficient of the gate.
  int32_t gates = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (p.vtype[j] != 'B' || p.obj[j] <= 0.0 || p.cbeg[j + 1] - p.cbeg[j] != 1) continue;
    if (lb[j] != 0.0 || ub[j] != 1.0) continue;
    const int64_t q = p.cbeg[j];
    const int32_t r = p.cind[q];
    if (p.sense[r] != '<' || std::fabs(p.rhs[r]) >= 1e-10 || p.rbeg[r + 1] - p.rbeg[r] != 2 ||
        p.cval[q] >= 0.0 || rowmap[r] >= 0) {
      continue;
    }
    state[j] = FLOW_GATE;
    rowmap[r] = j;
    gatecoef[r] = p.cval[q];
    ++gates;
  }
  charge(work, 2.0 * n);
  if (gates <= 4) return 0;

  // Arc candidates, all continuous or all integer (pushed flow keeps integrality only then).
  int32_t cands = 0;
  int32_t intcands = 0;
  evec<int32_t> gaterowof(static_cast<size_t>(n), -1, envallocator<int32_t>(env));
  for (int32_t j = 0; j < n; ++j) {
    if (state[j] != 0) continue;
    int32_t gr = -1;
    if (!arccandidate(p, lb, ub, rowmap.data(), j, &gr)) continue;
    state[j] = FLOW_CAND;
    gaterowof[j] = gr;
    ++cands;
    if (p.vtype[j] != 'C') ++intcands;
  }
  charge(work, 4.0 * n);
  if (cands <= 4 || (intcands > 0 && intcands < cands)) return 0;

  // Orientation by breadth-first traversal over the conservation rows.
  evec<int32_t> queue{envallocator<int32_t>(env)};
  queue.reserve(static_cast<size_t>(cands));
  int32_t arcs = 0;
  auto queuerow = [&](int32_t r) {
    for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) {
      const int32_t c = p.rind[k];
      if (state[c] == FLOW_CAND) {
        state[c] = FLOW_CAPARC;
        ++arcs;
        queue.push_back(c);
      }
    }
    charge(work, static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]));
  };
  size_t head = 0;
  for (int32_t seed = 0; seed < n; ++seed) {
    if (state[seed] != FLOW_CAND) continue;
    int32_t root = -1;
    double a = 0.0;
    for (int64_t q = p.cbeg[seed]; q < p.cbeg[seed + 1] && root < 0; ++q) {
      if (rowmap[p.cind[q]] == -1) {
        root = p.cind[q];
        a = p.cval[q];
      }
    }
    if (root < 0) return 0;
    rowmap[root] = a > 0.0 ? FLOW_INPOS : FLOW_INNEG;
    // The seed is queued with the rest of its row.
    queuerow(root);
    for (; head < queue.size(); ++head) {
      const int32_t c = queue[head];
      int32_t signs[3] = {0, 0, 0};
      int32_t nsigned = 0;
      int32_t open = -1;
      double opena = 0.0;
      for (int64_t q = p.cbeg[c]; q < p.cbeg[c + 1]; ++q) {
        const int32_t r = p.cind[q];
        if (rowmap[r] == FLOW_INPOS || rowmap[r] == FLOW_INNEG) {
          signs[nsigned++] = entersign(rowmap[r], p.cval[q]);
        } else if (rowmap[r] == -1) {
          open = r;
          opena = p.cval[q];
        }
      }
      charge(work, 3.0);
      if (nsigned == 2 && signs[0] == signs[1]) {
        state[c] = -1;
        --arcs;
        continue;
      }
      if (open >= 0 && nsigned == 0) return 0;
      if (open >= 0) {
        // The arc leaves where it entered, and enters where it left.
        const int want = -signs[0];
        rowmap[open] = (want > 0) == (opena > 0.0) ? FLOW_INPOS : FLOW_INNEG;
        queuerow(open);
      }
    }
  }

  // Uncapacitated arcs: the flow an arc can carry is bounded by one of its conservation rows
  // below what its bound and its gate row allow, so neither ever binds. Rows count every arc
  // made uncapacitated as an unbounded term, so that no row frees two arcs by one argument.
  evec<int32_t> mininf(dom->mininf, dom->mininf + m, envallocator<int32_t>(env));
  evec<int32_t> maxinf(dom->maxinf, dom->maxinf + m, envallocator<int32_t>(env));
  for (int32_t j = 0; j < n; ++j) {
    if (state[j] != FLOW_CAPARC) continue;
    const double cap = std::min(ub[j], -gatecoef[gaterowof[j]]);
    bool idle = cap >= 1e30;
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1] && !idle; ++q) {
      const int32_t r = p.cind[q];
      if (rowmap[r] != FLOW_INPOS && rowmap[r] != FLOW_INNEG) continue;
      const double a = p.cval[q];
      // The domain keeps activities less the right-hand side: the row holds activity <= rhs,
      // and for '=' also activity >= rhs.
      if (a <= 0.0) {
        if (p.sense[r] == '=' && maxinf[r] == 0 && dom->maxact[r] - 1e-8 < cap) idle = true;
      } else if (mininf[r] == 0 && -1e-8 - dom->minact[r] < cap) {
        idle = true;
      }
    }
    charge(work, 6.0);
    if (!idle) continue;
    state[j] = FLOW_ARC;
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
      const int32_t r = p.cind[q];
      if (rowmap[r] != FLOW_INPOS && rowmap[r] != FLOW_INNEG) continue;
      if (p.cval[q] < 0.0) {
        ++mininf[r];
      } else {
        ++maxinf[r];
      }
    }
  }

  // Partners, and the conservation rows that keep their codes.
  int32_t uncap = 0;
  evec<char> touched(static_cast<size_t>(m), 0, envallocator<char>(env));
  for (int32_t j = 0; j < n; ++j) {
    if (state[j] != FLOW_CAPARC && state[j] != FLOW_ARC) continue;
    const int32_t g = rowmap[gaterowof[j]];
    if (g < 0 || state[g] != FLOW_GATE) return 0;
    partner[j] = g;
    partner[g] = j;
    if (state[j] == FLOW_ARC) ++uncap;
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) touched[p.cind[q]] = 1;
  }
  for (int32_t r = 0; r < m; ++r) {
    if (rowmap[r] < 0 && touched[r] == 0) rowmap[r] = -1;
  }
  charge(work, 2.0 * n + m);
  if (static_cast<double>(uncap) <= 0.1 * n) return 0;

  auto *f = static_cast<flowstruct *>(envcalloc(env, 1, sizeof(flowstruct)));
  if (f == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  f->state = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(n)));
  f->partner = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(n)));
  f->rowmap = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(m, 1))));
  if (f->state == nullptr || f->partner == nullptr || f->rowmap == nullptr) {
    nodeflowfree(env, &f);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::copy(state.begin(), state.end(), f->state);
  std::copy(partner.begin(), partner.end(), f->partner);
  std::copy(rowmap.begin(), rowmap.end(), f->rowmap);
  f->narcs = arcs;
  f->n = n;
  f->m = m;
  s->flow = f;
  return 0;
}

// The node step's working data for one call.
struct flowwork {
  const mipprob &p;
  const flowstruct &f;
  const double *lb;  // the node's local bounds
  const double *ub;
  evec<int32_t> state;  // the column states, with FLOW_TREE for arcs of the open forest
  // Per row: the arc that reached it (n for a tree's root; -1 an unvisited conservation row;
  // -2 or -3 a row outside the graph), its visit number, its label (+-tree; negative when the
  // reaching arc enters the row) and the row it was reached from (-1 none).
  evec<int32_t> parent;
  evec<int32_t> visit;
  evec<int32_t> label;
  evec<int32_t> link;

  bool open(int32_t g) const { return lb[g] > 0.5; }
  bool visited(int32_t r) const { return parent[static_cast<size_t>(r)] >= 0; }
  int32_t gate(int32_t j) const { return f.partner[j]; }
  // An uncapacitated arc whose gate the node holds open.
  bool openarc(int32_t j) const {
    return state[static_cast<size_t>(j)] == FLOW_ARC && gate(j) >= 0 && open(gate(j));
  }
  bool enters(int32_t r, double a) const { return entersign(f.rowmap[r], a) > 0; }
  bool conservation(int32_t r) const { return f.rowmap[r] == FLOW_INPOS || f.rowmap[r] == FLOW_INNEG; }
};

// Result of the open-forest phase.
enum class forest { built, cycle, surprise };

forest buildforest(flowwork &fw, workctr *work) {
  const mipprob &p = fw.p;
  const int32_t n = p.n;
  evec<int32_t> queue(fw.state.get_allocator());
  int32_t tree = 0;
  int32_t visits = 0;
  bool cycle = false;
  for (int32_t seed = 0; seed < n && !cycle; ++seed) {
    if (!fw.openarc(seed)) continue;
    if (p.cbeg[seed + 1] == p.cbeg[seed]) return forest::surprise;
    ++tree;
    int32_t root = -1;
    for (int64_t q = p.cbeg[seed]; q < p.cbeg[seed + 1] && root < 0; ++q) {
      if (fw.parent[static_cast<size_t>(p.cind[q])] == -1) root = p.cind[q];
    }
    if (root < 0) return forest::surprise;
    fw.parent[static_cast<size_t>(root)] = n;
    fw.label[static_cast<size_t>(root)] = tree;
    fw.link[static_cast<size_t>(root)] = -1;
    fw.visit[static_cast<size_t>(root)] = ++visits;
    queue.clear();
    for (int64_t k = p.rbeg[root]; k < p.rbeg[root + 1]; ++k) {
      const int32_t c = p.rind[k];
      if (fw.state[static_cast<size_t>(c)] == FLOW_TREE) return forest::surprise;
      if (fw.openarc(c)) queue.push_back(c);
    }
    charge(work, static_cast<double>(p.rbeg[root + 1] - p.rbeg[root]));
    for (size_t h = 0; h < queue.size(); ++h) {
      const int32_t a = queue[h];
      int32_t seen = 0;
      int32_t v = -1;
      int32_t w = -1;
      double aw = 0.0;
      for (int64_t q = p.cbeg[a]; q < p.cbeg[a + 1]; ++q) {
        const int32_t r = p.cind[q];
        if (fw.visited(r)) {
          ++seen;
          v = r;
        } else if (fw.parent[static_cast<size_t>(r)] == -1) {
          w = r;
          aw = p.cval[q];
        }
      }
      charge(work, 3.0);
      if (seen > 2 || seen == 0) return forest::surprise;
      if (seen == 2) return forest::cycle;
      if (w < 0) return forest::surprise;
      fw.parent[static_cast<size_t>(w)] = a;
      fw.link[static_cast<size_t>(w)] = v;
      fw.visit[static_cast<size_t>(w)] = ++visits;
      fw.label[static_cast<size_t>(w)] = fw.enters(w, aw) ? -tree : tree;
      fw.state[static_cast<size_t>(a)] = FLOW_TREE;
      if (cycle) continue;
      for (int64_t k = p.rbeg[w]; k < p.rbeg[w + 1]; ++k) {
        const int32_t c = p.rind[k];
        if (c == a) continue;
        if (fw.state[static_cast<size_t>(c)] == FLOW_TREE) {
          // The rest of the queue is still worked off (its surprises still end the step), but
          // no further tree is started.
          cycle = true;
          break;
        }
        if (fw.openarc(c)) queue.push_back(c);
      }
      charge(work, static_cast<double>(p.rbeg[w + 1] - p.rbeg[w]));
    }
  }
  return cycle ? forest::cycle : forest::built;
}

// Phase 2 for arc j with head h and tail t in one tree: the cost d of a unit sent forward
// through j and back along the tree path, and the least gate cost m of the path arcs that such
// a unit empties.
void pathcost(const flowwork &fw, int32_t j, int32_t h, int32_t t, double *d, double *mm, workctr *work) {
  const double *c = fw.p.obj;
  double cost = c[j];
  double least = BIG;
  int32_t steps = 0;
  while (h != t && h >= 0 && t >= 0) {
    const bool fromtail = fw.visit[static_cast<size_t>(t)] > fw.visit[static_cast<size_t>(h)];
    int32_t &r = fromtail ? t : h;
    const int32_t e = fw.parent[static_cast<size_t>(r)];
    const bool negative = fw.label[static_cast<size_t>(r)] < 0;
    // On the tail's side the unit goes down the tree, on the head's side up it: an arc that
    // enters its lower row (negative label) carries it forward on the tail's side.
    const bool forward = negative == fromtail;
    if (forward) {
      cost += c[e];
    } else {
      cost -= c[e];
      const int32_t g = fw.gate(e);
      if (g >= 0) least = std::min(least, c[g]);
    }
    r = fw.link[static_cast<size_t>(r)];
    ++steps;
  }
  charge(work, 4.0 * steps);
  *d = cost;
  *mm = least;
}

// The exchange test after an up branch on the gate b of arc a (uncapacitated, or an arc of
// the open forest): a small tree grows from a's rows over the uncapacitated arcs at them. An arc
// k closing a triangle with a and an arc e of the tree (k joins a's far row to the row e reached
// from a's first row), with the gates of k and e not open, can hand its flow to the path e, a
// or take e's: when the path is cheap enough (or k is) one of the two gates is never worth
// opening and is fixed to 0 (fixes). Flow moved around the triangle that empties a instead
// closes b, which the reference costs F take into account. Then arcs joining two leaves of the
// small tree across a are tested the same way around their four-arc cycle (below). False, with
// fixes to be dropped, when the tree meets an arc it cannot place.
bool exchange(const flowwork &base, int32_t b, evec<int32_t> *fixes, workctr *work) {
  const mipprob &p = base.p;
  const int32_t n = p.n;
  const double *c = p.obj;
  const int32_t a = base.gate(b);
  if (a < 0) return true;
  const int32_t sa = base.state[static_cast<size_t>(a)];
  if (sa != FLOW_ARC && sa != FLOW_TREE) return true;
  flowwork fw{p, base.f, base.lb, base.ub, base.state, base.parent, base.visit, base.label, base.link};
  std::copy(base.f.state, base.f.state + n, fw.state.begin());
  for (int32_t r = 0; r < p.m; ++r) {
    const int32_t code = base.f.rowmap[r];
    int32_t v = -2;
    if (code == FLOW_INPOS || code == FLOW_INNEG) {
      v = -1;
    } else if (code >= 0) {
      const int32_t arc = base.f.partner[code];
      v = arc >= 0 && base.f.state[arc] == FLOW_ARC && base.lb[code] >= 0.5 ? -2 : -3;
    }
    fw.parent[static_cast<size_t>(r)] = v;
    fw.link[static_cast<size_t>(r)] = -1;
  }
  charge(work, static_cast<double>(p.m));
  fw.state[static_cast<size_t>(a)] = FLOW_TREE;
  int32_t root = -1, child = -1;
  int32_t ahead = -1, atail = -1;
  double achild = 0.0;
  for (int64_t q = p.cbeg[a]; q < p.cbeg[a + 1]; ++q) {
    const int32_t r = p.cind[q];
    if (fw.parent[static_cast<size_t>(r)] != -1) continue;
    if (fw.enters(r, p.cval[q])) {
      ahead = r;
    } else {
      atail = r;
    }
    if (root < 0) {
      root = r;
    } else if (child < 0) {
      child = r;
      achild = p.cval[q];
    }
  }
  if (root < 0 || child < 0 || ahead < 0 || atail < 0) return true;
  int32_t visits = 0;
  fw.parent[static_cast<size_t>(root)] = n;
  fw.label[static_cast<size_t>(root)] = 1;
  fw.visit[static_cast<size_t>(root)] = ++visits;
  fw.parent[static_cast<size_t>(child)] = a;
  fw.link[static_cast<size_t>(child)] = root;
  fw.label[static_cast<size_t>(child)] = fw.enters(child, achild) ? -1 : 1;
  fw.visit[static_cast<size_t>(child)] = ++visits;
  evec<int32_t> collected(fw.state.get_allocator());
  for (int32_t r : {root, child}) {
    for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) {
      const int32_t j = p.rind[k];
      if (fw.state[static_cast<size_t>(j)] == FLOW_ARC && fw.gate(j) >= 0) collected.push_back(j);
    }
    charge(work, static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]));
  }
  for (const int32_t k : collected) {
    fw.state[static_cast<size_t>(k)] = FLOW_TREE;
    int32_t h = -1, t = -1, unseen = -1;
    double aunseen = 0.0;
    int32_t seen = 0;
    for (int64_t q = p.cbeg[k]; q < p.cbeg[k + 1]; ++q) {
      const int32_t r = p.cind[q];
      if (fw.visited(r)) {
        ++seen;
        if (fw.enters(r, p.cval[q])) {
          h = r;
        } else {
          t = r;
        }
      } else if (fw.parent[static_cast<size_t>(r)] == -1) {
        unseen = r;
        aunseen = p.cval[q];
      }
    }
    charge(work, 3.0);
    if (seen == 0) return false;
    if (seen == 1) {
      if (unseen < 0) return false;
      const int32_t from = h >= 0 ? h : t;
      fw.parent[static_cast<size_t>(unseen)] = k;
      fw.link[static_cast<size_t>(unseen)] = from;
      fw.label[static_cast<size_t>(unseen)] = fw.enters(unseen, aunseen) ? -1 : 1;
      fw.visit[static_cast<size_t>(unseen)] = ++visits;
      continue;
    }
    if (seen != 2 || h < 0 || t < 0) return false;
    const int32_t g = fw.gate(k);
    if (g < 0 || fw.open(g)) continue;
    const int32_t ph = fw.parent[static_cast<size_t>(h)];
    const int32_t pt = fw.parent[static_cast<size_t>(t)];
    if (ph == n || pt == n || ph < 0 || pt < 0) continue;
    const int32_t lh = fw.label[static_cast<size_t>(h)];
    const int32_t lt = fw.label[static_cast<size_t>(t)];
    if (!((pt != a && lt > 0) || (ph != a && lh < 0))) continue;
    // e reached k's tail from outside (positive label: e leaves it, as k does) or k's head
    // from outside (negative label: e enters it, as k does).
    const bool viahead = ph != a && lh < 0;
    const int32_t e = viahead ? ph : pt;
    const int32_t erow = viahead ? h : t;
    const int32_t other = viahead ? t : h;
    // A triangle: k's other row is a's far row and e hangs from a's first row.
    if (fw.parent[static_cast<size_t>(other)] != a || fw.link[static_cast<size_t>(erow)] != root) continue;
    const int32_t he = fw.gate(e);
    if (he < 0 || fw.open(he)) continue;
    const double cb = c[b];
    const double cg = c[g];
    const double che = c[he];
    double delta, fk = cg, fe = che;
    if (h == ahead || t == atail) {
      // The path e, a carries k's flow the same way as k: moving flow onto k empties e or a.
      delta = c[k] - c[e] - c[a];
      fe = std::min(che, cb);
    } else {
      // Moving k's flow onto e empties a or k.
      delta = c[k] - c[e] + c[a];
      fk = std::min(cg, cb);
    }
    if (che <= fk && base.ub[g] >= 0.5) {
      if (delta * p.ub[e] + fk - che > 1e-10) fixes->push_back(g);
    } else if (cg <= fe && base.ub[he] >= 0.5) {
      if (fe - cg - delta * p.ub[k] > 1e-10) fixes->push_back(he);
    }
    charge(work, 8.0);
  }

  // Arcs beyond the small tree: an uncapacitated arc j with a free gate g from a leaf t to a
  // leaf h, where h and t hang from opposite ends of a (through e_h and e_t), closes the cycle
  // j, e_h, a, e_t. Its arcs run forward (along t -> e_t -> a -> e_h -> h, the way j runs) or
  // backward; D is the cost of a unit sent through j and back along the tree path, F2 the least
  // gate cost of the forward path arcs, F1 that of j and the backward ones. Of e_h and e_t, one
  // gate G is not open and the other is: pushing flow from the path onto j empties a forward
  // arc and costs at most U_j D + c_g - F2 (j can take at most U_j; with D < 0 and F2 >= c_g
  // it gains anyway), so below 0 every point with G open is beaten; pushing it from j onto the
  // path empties j or a backward arc, opens G and costs at most c_G - F1 - D U_e (the arc e of
  // G can take at most U_e; with D > 0 and F1 >= c_G it gains anyway), so below 0 every point
  // with g open is beaten. The arcs that grow are open or pay for their gate, the
  // arcs that shrink keep their flow at least 0, and a push of the least flow on the shrinking
  // arcs leaves one of them empty (a gate closes even when that least flow is 0). When h and
  // t hang from the same end, a is not on the cycle and nothing is concluded.
  for (int32_t j = 0; j < n; ++j) {
    if (fw.state[static_cast<size_t>(j)] != FLOW_ARC || p.cbeg[j + 1] == p.cbeg[j]) continue;
    const int32_t g = fw.gate(j);
    if (g < 0 || base.lb[g] > 0.5 || base.ub[g] < 0.5) continue;
    int32_t h = -1, t = -1;
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
      const int32_t r = p.cind[q];
      if (!fw.visited(r)) continue;
      if (fw.enters(r, p.cval[q])) {
        h = r;
      } else {
        t = r;
      }
    }
    charge(work, 3.0);
    if (h < 0 || t < 0) continue;
    const int32_t lh = fw.label[static_cast<size_t>(h)];
    const int32_t lt = fw.label[static_cast<size_t>(t)];
    if (std::abs(lh) != std::abs(lt) || (lh > 0 && lt < 0)) continue;
    // h and t are leaves (j would have been collected at a's rows): reached by arcs other than a
    // from the two ends of a.
    const int32_t eh = fw.parent[static_cast<size_t>(h)];
    const int32_t et = fw.parent[static_cast<size_t>(t)];
    if (eh < 0 || eh >= n || et < 0 || et >= n || eh == a || et == a) continue;
    const int32_t ph = fw.link[static_cast<size_t>(h)];
    const int32_t pt = fw.link[static_cast<size_t>(t)];
    if (ph == pt || (ph != ahead && ph != atail) || (pt != ahead && pt != atail)) continue;
    const int32_t gh = fw.gate(eh);
    const int32_t gt = fw.gate(et);
    if (gh < 0 || gt < 0) continue;
    double f1, f2, d;
    if (ph == ahead) {
      // t -> a's tail -> a's head -> h: a runs forward.
      f1 = c[g];
      f2 = c[b];
      d = c[j] - c[a];
    } else {
      f1 = std::min(c[g], c[b]);
      f2 = BIG;
      d = c[a] + c[j];
    }
    // A negative label: the arc enters the leaf (forward at h, backward at t).
    int32_t e = -1;
    if (lh < 0 && !fw.open(gh) && fw.open(gt)) {
      f2 = std::min(f2, c[gh]);
      d -= c[eh];
      if (lt > 0) {
        f2 = std::min(f2, c[gt]);
        d -= c[et];
      } else {
        f1 = std::min(f1, c[gt]);
        d += c[et];
      }
      e = eh;
    } else if (lt > 0 && !fw.open(gt) && fw.open(gh)) {
      if (lh < 0) {
        f2 = std::min(f2, c[gh]);
        d -= c[eh];
      } else {
        f1 = std::min(f1, c[gh]);
        d += c[eh];
      }
      f2 = std::min(f2, c[gt]);
      d -= c[et];
      e = et;
    } else {
      continue;
    }
    const int32_t ge = fw.gate(e);
    if (f2 >= c[g] && p.ub[j] * d + c[g] - f2 < -1e-10) {
      fixes->push_back(ge);
    } else if (f1 >= c[ge] && c[ge] - (f1 + d * p.ub[e]) < -1e-10) {
      fixes->push_back(g);
    }
    charge(work, 8.0);
  }
  return true;
}

}  // namespace

int nodeflowdetect(mipsearch *search, workctr *work) {
  nodeflowfree(mipenv(search), &search->flow);
  const mipprob &p = search->prob;
  const ZLVenv *env = mipenv(search);
  // The node step drops points that other points beat: not without dual reductions, in pool
  // search (it wants the beaten points too), or where the rows are not all the constraints and
  // the objective is not linear.
  if (p.n == 0 || p.m == 0 || p.nq > 0 || mipprobhasq(p) || p.nsos > 0 || search->domain == nullptr ||
      mipdominfeas(search) != 0 || env->par[P_DualReductions].i == 0 || search->poolsearchmode > 0 ||
      env->par[P_LazyConstraints].i != 0 || (search->pool != nullptr && search->pool->lazy.count > 0)) {
    return 0;
  }
  try {
    return detect(search, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

void nodeflowfree(ZLVenv *env, flowstruct **flowP) {
  if (flowP == nullptr || *flowP == nullptr) return;
  flowstruct *f = *flowP;
  envfree(env, f->state);
  envfree(env, f->rowmap);
  envfree(env, f->partner);
  envfree(env, f);
  *flowP = nullptr;
}

int nodeflowfix(mipworker *worker, mipnode *node, int *pruned, workctr *work) {
  *pruned = 0;
  mipsearch *s = node->data->search;
  const flowstruct *f = s->flow;
  propdomain *dom = worker->dom;
  if (f == nullptr || f->narcs <= 0 || f->n != s->prob.n || f->m != s->prob.m || dom->infeasible != 0 ||
      (s->pool != nullptr && s->pool->lazy.count > 0)) {
    return 0;
  }
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = p.m;
  ZLVenv *env = mipenv(s);
  try {
    flowwork fw{p,
                *f,
                dom->lb,
                dom->ub,
                evec<int32_t>(f->state, f->state + n, envallocator<int32_t>(env)),
                evec<int32_t>(static_cast<size_t>(m), -2, envallocator<int32_t>(env)),
                evec<int32_t>(static_cast<size_t>(m), 0, envallocator<int32_t>(env)),
                evec<int32_t>(static_cast<size_t>(m), 0, envallocator<int32_t>(env)),
                evec<int32_t>(static_cast<size_t>(m), -1, envallocator<int32_t>(env))};
    for (int32_t r = 0; r < m; ++r) {
      const int32_t code = f->rowmap[r];
      if (code == FLOW_INPOS || code == FLOW_INNEG) {
        fw.parent[static_cast<size_t>(r)] = -1;
      } else if (code >= 0) {
        const int32_t a = f->partner[code];
        fw.parent[static_cast<size_t>(r)] = a >= 0 && f->state[a] == FLOW_ARC && dom->lb[code] >= 0.5 ? -2 : -3;
      }
    }
    charge(work, 2.0 * n + m);

    const forest fo = buildforest(fw, work);
    if (fo == forest::surprise) return 0;
    if (fo == forest::cycle) {
      *pruned = 1;
      return 0;
    }

    // Arcs parallel to the forest.
    evec<int32_t> fixes{envallocator<int32_t>(env)};
    bool prune = false;
    for (int32_t j = 0; j < n && !prune; ++j) {
      const int32_t st = fw.state[static_cast<size_t>(j)];
      if (st != FLOW_CAPARC && st != FLOW_ARC) continue;
      const int32_t g = fw.gate(j);
      if (g < 0 || dom->ub[g] < 0.5 || p.cbeg[j + 1] == p.cbeg[j]) continue;
      int32_t h = -1;
      int32_t t = -1;
      for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
        const int32_t r = p.cind[q];
        if (!fw.visited(r) || !fw.conservation(r)) continue;
        if (fw.enters(r, p.cval[q])) {
          h = r;
        } else {
          t = r;
        }
      }
      charge(work, 3.0);
      if (h < 0 || t < 0 ||
          std::abs(fw.label[static_cast<size_t>(h)]) != std::abs(fw.label[static_cast<size_t>(t)])) {
        continue;
      }
      if (fw.open(g)) {
        // An open uncapacitated arc between two rows of one tree closes a cycle the forest
        // should have found.
        if (st == FLOW_ARC) return 0;
        continue;
      }
      if (st != FLOW_ARC) continue;
      double d = 0.0;
      double least = BIG;
      pathcost(fw, j, h, t, &d, &least, work);
      const double cg = p.obj[g];
      // Opening j and emptying the path arc of least flow among those a forward unit empties
      // gains at least least - cg - d U_j: every point of the node is beaten.
      if (least < BIG && cg <= least && d * p.ub[j] < least - 1e-10 - cg) {
        prune = true;
      } else {
        fixes.push_back(g);
      }
    }
    if (prune) {
      *pruned = 1;
      return 0;
    }
    for (int32_t g : fixes) {
      if (propchgbound(dom, g, '<', 0.0, work) != 0) break;
    }
    // After an up branch on a gate, the exchanges around its arc, over the bounds with the
    // fixes above. They are kept only when the small tree was built to its end.
    bool changed = !fixes.empty();
    if (dom->infeasible == 0 && node->brcol >= 0 && node->brdir == '>' && node->brcol < n &&
        f->state[node->brcol] == FLOW_GATE && dom->lb[node->brcol] > 0.5) {
      evec<int32_t> swaps{envallocator<int32_t>(env)};
      if (exchange(fw, node->brcol, &swaps, work)) {
        for (int32_t g : swaps) {
          if (propchgbound(dom, g, '<', 0.0, work) != 0) break;
        }
        changed = changed || !swaps.empty();
      }
    }
    if (changed && dom->infeasible == 0) (void)proppropagatek(dom, work);
    if (dom->infeasible != 0) *pruned = 1;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace zelvon
