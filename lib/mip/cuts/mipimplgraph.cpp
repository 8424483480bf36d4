// The implication graph of a search: its builder and the set bound tightening.
#include "mip/cuts/mipimplgraph.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "presolve/cliquecover/precliquecover.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double EPS = 1e-10;
// A difference bound separates two columns when it keeps them at least this far apart.
constexpr double SEPMIN = 9.999999999999999e-5;
// Bounds of one literal that contradict each other by more than this make it impossible.
constexpr double CONTRADICT = 1e-6;
// Longest clique read as a disjunction, and largest set kept from a clique of separation pairs.
constexpr int64_t MAXDISJ = 64;
constexpr size_t MAXSET = 1000;

// Endpoints of a difference: column j stands for x_j, n + j for 1 - x_j (binaries only).
struct diffbd {
  int32_t y, v;  // the literal: binary y at value v
  int32_t u, w;  // endpoints, u < w
  char sense;    // '<': x_u - x_w <= b, '>': x_u - x_w >= b
  double b;
};

struct seppair {
  int32_t u, w;
  double d;
};

uint64_t pairkey(int32_t u, int32_t w) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(u)) << 32) | static_cast<uint32_t>(w);
}

struct builder {
  mipsearch *s;
  int32_t n;
  const double *lb;
  const double *ub;
  std::vector<int32_t> parent;  // union-find over the 2n literals
  std::vector<diffbd> bds;
  std::vector<seppair> pairs;
  double units = 0.0;

  bool binary(int32_t j) const { return s->prob.vtype[j] != 'C' && lb[j] == 0.0 && ub[j] == 1.0; }
  bool continuous(int32_t e) const { return e < n && s->prob.vtype[e] == 'C'; }
  bool real(int32_t e) const { return e < n && !binary(e); }

  int32_t find(int32_t a) {
    while (parent[a] != a) {
      parent[a] = parent[parent[a]];
      a = parent[a];
    }
    return a;
  }
  void unite(int32_t a, int32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }

  // Binaries equal or complementary by two-entry equality rows share a class.
  void classes() {
    const mipprob &p = s->prob;
    parent.resize(2 * static_cast<size_t>(n));
    for (int32_t a = 0; a < 2 * n; ++a) parent[a] = a;
    for (int32_t i = 0; i < p.m; ++i) {
      units += 5.0;
      if (p.sense[i] != '=' || p.rbeg[i + 1] - p.rbeg[i] != 2) continue;
      const int64_t k = p.rbeg[i];
      const int32_t a = p.rind[k];
      const int32_t b = p.rind[k + 1];
      if (!binary(a) || !binary(b)) continue;
      const double ca = p.rval[k];
      const double cb = p.rval[k + 1];
      const double r = p.rhs[i];
      if (std::fabs(r) <= EPS && std::fabs(ca + cb) <= EPS) {
        unite(a, b);
        unite(n + a, n + b);
      } else if (std::fabs(ca - r) <= EPS && std::fabs(cb - r) <= EPS) {
        unite(a, n + b);
        unite(n + a, b);
      }
    }
  }

  // The bound x_P - x_Q <= b under literal (y, v), stored with its endpoints in order. Over
  // two integral columns b rounds down, but only past the room the row keeps within its
  // tolerance tol (in the units of b): a right-hand side 4e-8 below an integer is met within
  // FeasibilityTol by a difference at that integer.
  void condbound(int32_t y, int32_t v, int32_t P, int32_t Q, double b, double tol) {
    if (!continuous(P) && !continuous(Q)) b = std::floor(b + tol + s->inttol);
    if (P < Q) {
      bds.push_back({y, v, P, Q, '<', b});
    } else {
      bds.push_back({y, v, Q, P, '>', -b});
    }
  }

  // The reading a_u x_u + a_w x_w (+ c x_y) <= t of a short row.
  void classify(int32_t u, double au, int32_t w, double aw, int32_t y, double c, double t) {
    const double mu = std::fabs(au);
    if (std::fabs(mu - std::fabs(aw)) > EPS || mu <= EPS) return;
    au /= mu;
    aw /= mu;
    c /= mu;
    t /= mu;
    // The row holds within FeasibilityTol of its activity, so t within this much.
    const double tol = s->feastol / mu;
    int32_t P;
    int32_t Q;
    if (au > 0 && aw < 0) {
      P = u;
      Q = w;
    } else if (au < 0 && aw > 0) {
      P = w;
      Q = u;
    } else {
      // x_u + x_w <= t is x_u - (1 - x_w) <= t - 1; its negation reads (1 - x_w) - x_u <= t + 1.
      if (!binary(u) || !binary(w)) return;
      if (au > 0) {
        P = u;
        Q = n + w;
        t -= 1.0;
      } else {
        P = n + w;
        Q = u;
        t += 1.0;
      }
    }
    if (y < 0) {
      if (t < -SEPMIN && real(P) && real(Q)) {
        double d = -t;
        if (!continuous(P) && !continuous(Q)) d = std::ceil(d - tol - s->inttol);
        pairs.push_back({std::min(P, Q), std::max(P, Q), d});
      }
      return;
    }
    if (c > 0) {
      condbound(y, 1, P, Q, t - c, tol);
    } else {
      condbound(y, 0, P, Q, t, tol);
    }
  }

  // Short rows over binaries, or over two other columns (and a binary), rewritten over the
  // literal classes.
  void shortrows() {
    const mipprob &p = s->prob;
    std::vector<std::pair<int32_t, double>> t;
    for (int32_t i = 0; i < p.m; ++i) {
      const int64_t b0 = p.rbeg[i];
      const int64_t len = p.rbeg[i + 1] - b0;
      if (len < 2 || len > 3) continue;
      units += 5.0;
      int32_t nbin = 0;
      for (int64_t k = b0; k < b0 + len; ++k) nbin += binary(p.rind[k]) ? 1 : 0;
      if (nbin != len && len - nbin != 2) continue;
      double rhs = p.rhs[i];
      t.clear();
      bool contradictory = false;
      for (int64_t k = b0; k < b0 + len; ++k) {
        int32_t j = p.rind[k];
        double a = p.rval[k];
        if (binary(j)) {
          const int32_t r = find(j);
          // A binary tied to its own complement: the row says nothing that can be read here.
          if (r == find(n + j)) {
            contradictory = true;
            break;
          }
          if (r >= n) {
            // x_j = 1 - x_r'.
            rhs -= a;
            a = -a;
            j = r - n;
          } else {
            j = r;
          }
        }
        bool merged = false;
        for (auto &e : t) {
          if (e.first == j) {
            e.second += a;
            merged = true;
          }
        }
        if (!merged) t.emplace_back(j, a);
      }
      if (contradictory) continue;
      t.erase(std::remove_if(t.begin(), t.end(),
                             [](const std::pair<int32_t, double> &e) {
                               return std::fabs(e.second) <= EPS;
                             }),
              t.end());
      if (t.size() < 2) continue;
      for (double dir : {1.0, -1.0}) {
        if (dir < 0 && p.sense[i] != '=') break;
        const double r = dir * rhs;
        if (t.size() == 2) {
          classify(t[0].first, dir * t[0].second, t[1].first, dir * t[1].second, -1, 0.0, r);
          continue;
        }
        // Three entries: the binary (any of them when all are binaries) is the literal's.
        for (int k = 0; k < 3; ++k) {
          const int a = (k + 1) % 3;
          const int b = (k + 2) % 3;
          const int32_t y = t[k].first;
          if (!binary(y)) continue;
          if (binary(t[a].first) != binary(t[b].first)) continue;
          classify(t[a].first, dir * t[a].second, t[b].first, dir * t[b].second, y,
                   dir * t[k].second, r);
        }
      }
    }
  }
};

void sortbds(std::vector<diffbd> &b) {
  std::sort(b.begin(), b.end(), [](const diffbd &a, const diffbd &c) {
    if (a.y != c.y) return a.y < c.y;
    if (a.v != c.v) return a.v < c.v;
    if (a.u != c.u) return a.u < c.u;
    if (a.w != c.w) return a.w < c.w;
    return a.sense < c.sense;
  });
}

}  // namespace

void mipimplgraphfree(ZLVenv *env, mipimplgraphrec **recP) {
  if (recP == nullptr || *recP == nullptr) return;
  (*recP)->~mipimplgraphrec();
  envfree(env, *recP);
  *recP = nullptr;
}

int mipimplgraph(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  mipimplgraphfree(env, &s->implgraph);
  const int32_t n = s->prob.n;
  if (n <= 0 || n >= 1000000000 || mipdominfeas(s) != 0) return 0;
  builder B{s, n, mipcurlb(s), mipcurub(s), {}, {}, {}};
  B.classes();
  B.shortrows();
  sortbds(B.bds);

  // Per literal and pair the tightest bound of each sense: contradicting bounds fix the binary,
  // bounds that meet at zero make an arc, separating ones stay.
  std::vector<std::pair<int32_t, int32_t>> fixings;
  std::vector<mipimplgraphrec::arc> arcs;
  int32_t ncomp = 0;
  std::vector<diffbd> sep;
  for (size_t a = 0; a < B.bds.size();) {
    size_t e = a;
    double hi = INFINITY;
    double lo = -INFINITY;
    const diffbd &f = B.bds[a];
    while (e < B.bds.size() && B.bds[e].y == f.y && B.bds[e].v == f.v && B.bds[e].u == f.u &&
           B.bds[e].w == f.w) {
      if (B.bds[e].sense == '<') {
        hi = std::min(hi, B.bds[e].b);
      } else {
        lo = std::max(lo, B.bds[e].b);
      }
      ++e;
    }
    B.units += static_cast<double>(e - a);
    if (std::isfinite(hi) && std::isfinite(lo) && hi < lo - CONTRADICT) {
      fixings.emplace_back(f.y, 1 - f.v);
    } else {
      if (std::isfinite(hi) && std::isfinite(lo) && hi <= EPS && lo >= -EPS) {
        const bool cu = f.u >= n;
        const bool cw = f.w >= n;
        const int32_t u = cu ? f.u - n : f.u;
        const int32_t w = cw ? f.w - n : f.w;
        if (u != w) {
          arcs.push_back({u, w, f.y, f.v, cu != cw});
          ncomp += cu != cw ? 1 : 0;
        }
      }
      if (hi < -SEPMIN) sep.push_back({f.y, f.v, f.u, f.w, '<', hi});
      if (lo > SEPMIN) sep.push_back({f.y, f.v, f.u, f.w, '>', lo});
    }
    a = e;
  }

  // Disjunctions: of a set of literals at most one holds, so all but one of their complements
  // do; the second largest separation the complements give a pair of columns holds always.
  // Per literal slot (y for y = 1, n + y for y = 0) its separating bounds between real columns.
  std::vector<std::vector<std::pair<uint64_t, double>>> bylit;
  bool anysep = false;
  for (const diffbd &d : sep) anysep = anysep || (B.real(d.u) && B.real(d.w));
  if (anysep) {
    bylit.resize(2 * static_cast<size_t>(n));
    for (const diffbd &d : sep) {
      if (!B.real(d.u) || !B.real(d.w)) continue;
      bylit[static_cast<size_t>(d.v == 1 ? d.y : n + d.y)].emplace_back(pairkey(d.u, d.w),
                                                                        std::fabs(d.b));
    }
    std::unordered_map<uint64_t, std::pair<double, double>> top;
    auto disjunction = [&](const std::vector<int32_t> &compslots) {
      top.clear();
      for (int32_t sl : compslots) {
        for (const auto &e : bylit[static_cast<size_t>(sl)]) {
          auto it = top.try_emplace(e.first, 0.0, 0.0).first;
          // Largest and second largest magnitude of the pair; absent literals count 0.
          if (e.second > it->second.first) {
            it->second.second = it->second.first;
            it->second.first = e.second;
          } else if (e.second > it->second.second) {
            it->second.second = e.second;
          }
          B.units += 1.0;
        }
      }
      for (const auto &kv : top) {
        double d = kv.second.second;
        if (!(d > SEPMIN)) continue;
        const int32_t u = static_cast<int32_t>(kv.first >> 32);
        const int32_t w = static_cast<int32_t>(kv.first & 0xffffffffu);
        if (!B.continuous(u) && !B.continuous(w)) d = std::ceil(d - EPS);
        B.pairs.push_back({u, w, d});
      }
    };
    std::vector<int32_t> slots;
    for (int32_t y = 0; y < n; ++y) {
      if (!B.binary(y) || (bylit[y].empty() && bylit[n + y].empty())) continue;
      slots = {y, n + y};
      disjunction(slots);
    }
    const mipcliquetab *t = s->cliques;
    if (t != nullptr) {
      for (int32_t c = 0; c < t->count; ++c) {
        const int64_t b0 = t->beg[c];
        const int64_t b1 = t->beg[c + 1];
        if (b1 - b0 < 2 || b1 - b0 > MAXDISJ) continue;
        slots.clear();
        // The complement of literal c is (c = 0), of ~c it is (c = 1).
        for (int64_t q = b0; q < b1; ++q) {
          const int32_t lit = t->members[q];
          slots.push_back(lit >= 0 ? n + lit : ~lit);
        }
        disjunction(slots);
      }
    }
  }

  int rc = 0;
  for (const auto &fx : fixings) {
    if (mipdominfeas(s) != 0) break;
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    if (lb[fx.first] == ub[fx.first]) {
      if (lb[fx.first] == fx.second) continue;
    }
    rc = mipchgbound(s, fx.first, fx.second == 1 ? '>' : '<', work, fx.second);
    if (rc != 0) return rc;
  }

  // Separation pairs covered by cliques: the members of a clique are pairwise separated, by at
  // least the smallest distance among its pairs. Each pair enters once, with its largest
  // distance, longest distances first.
  std::unordered_map<uint64_t, double> pd;
  for (const seppair &q : B.pairs) {
    double &d = pd[pairkey(q.u, q.w)];
    d = std::max(d, q.d);
  }
  std::vector<seppair> order;
  for (const auto &kv : pd) {
    const int32_t u = static_cast<int32_t>(kv.first >> 32);
    const int32_t w = static_cast<int32_t>(kv.first & 0xffffffffu);
    order.push_back({u, w, kv.second});
  }
  std::sort(order.begin(), order.end(), [](const seppair &a, const seppair &b) {
    if (a.d != b.d) return a.d > b.d;
    return pairkey(a.u, a.w) < pairkey(b.u, b.w);
  });
  std::vector<int32_t> cpairs(2 * order.size());
  std::vector<double> cweights(order.size());
  for (size_t q = 0; q < order.size(); ++q) {
    cpairs[2 * q] = order[q].u;
    cpairs[2 * q + 1] = order[q].w;
    cweights[q] = order[q].d;
  }
  int64_t ncl = 0;
  int64_t *clbeg = nullptr;
  int32_t *clmem = nullptr;
  double *clwt = nullptr;
  if (!order.empty()) {
    rc = precliquecover(env, n, static_cast<int64_t>(order.size()), cpairs.data(), cweights.data(),
                        &ncl, nullptr, &clbeg, &clmem, &clwt, work);
    if (rc != 0) return rc;
  }
  auto *rec = static_cast<mipimplgraphrec *>(envmalloc(env, sizeof(mipimplgraphrec)));
  if (rec == nullptr) {
    envfree(env, clbeg);
    envfree(env, clmem);
    envfree(env, clwt);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  new (rec) mipimplgraphrec();
  rec->setbeg.push_back(0);
  for (int64_t c = 0; c < ncl; ++c) {
    // A part of a clique is a clique: long ones are cut at the set limit.
    const int64_t len = std::min<int64_t>(clbeg[c + 1] - clbeg[c], static_cast<int64_t>(MAXSET));
    rec->setmem.insert(rec->setmem.end(), clmem + clbeg[c], clmem + clbeg[c] + len);
    rec->setbeg.push_back(static_cast<int64_t>(rec->setmem.size()));
    rec->setdist.push_back(clwt[c]);
  }
  envfree(env, clbeg);
  envfree(env, clmem);
  envfree(env, clwt);

  // The separating bounds between real columns, indexed for the ordering cuts of the sets.
  if (!rec->setdist.empty()) {
    for (const diffbd &d : sep) {
      if (!B.real(d.u) || !B.real(d.w)) continue;
      if (d.sense == '<') {
        rec->cond.push_back({d.w, d.u, d.y, d.v, -d.b});
      } else {
        rec->cond.push_back({d.u, d.w, d.y, d.v, d.b});
      }
    }
    std::stable_sort(rec->cond.begin(), rec->cond.end(),
                     [](const mipimplgraphrec::condbd &a, const mipimplgraphrec::condbd &b) {
                       return a.k != b.k ? a.k < b.k : a.p < b.p;
                     });
    rec->kbeg.assign(static_cast<size_t>(n) + 1, 0);
    rec->pbeg.assign(static_cast<size_t>(n) + 1, 0);
    for (const auto &c : rec->cond) {
      rec->kbeg[c.k + 1]++;
      rec->pbeg[c.p + 1]++;
    }
    for (int32_t j = 0; j < n; ++j) {
      rec->kbeg[j + 1] += rec->kbeg[j];
      rec->pbeg[j + 1] += rec->pbeg[j];
    }
    rec->pord.resize(rec->cond.size());
    std::vector<int32_t> fill(rec->pbeg.begin(), rec->pbeg.end() - 1);
    for (size_t q = 0; q < rec->cond.size(); ++q) {
      rec->pord[fill[rec->cond[q].p]++] = static_cast<int32_t>(q);
    }
    B.units += 8.0 * static_cast<double>(rec->cond.size());
  }

  // Arcs at both ends, kept only when an odd cycle can be closed.
  if (ncomp > 0) {
    rec->arcs = std::move(arcs);
    rec->ncomp = ncomp;
    rec->adjbeg.assign(static_cast<size_t>(n) + 1, 0);
    for (const auto &a : rec->arcs) {
      rec->adjbeg[a.u + 1]++;
      rec->adjbeg[a.w + 1]++;
    }
    for (int32_t j = 0; j < n; ++j) rec->adjbeg[j + 1] += rec->adjbeg[j];
    rec->adj.resize(2 * rec->arcs.size());
    std::vector<int32_t> fill(rec->adjbeg.begin(), rec->adjbeg.end() - 1);
    for (size_t q = 0; q < rec->arcs.size(); ++q) {
      rec->adj[fill[rec->arcs[q].u]++] = static_cast<int32_t>(q);
      rec->adj[fill[rec->arcs[q].w]++] = static_cast<int32_t>(q);
    }
    B.units += 4.0 * static_cast<double>(rec->arcs.size());
  }
  if (work != nullptr) workadd(work, B.units * work->rate);
  if (rec->setdist.empty() && rec->ncomp == 0) {
    mipimplgraphfree(env, &rec);
    return 0;
  }
  s->implgraph = rec;
  return 0;
}

int mipimplgraphbds(mipsearch *s, int *feasible, workctr *work) {
  *feasible = mipdominfeas(s) == 0 ? 1 : 0;
  const mipimplgraphrec *g = s->implgraph;
  if (g == nullptr || *feasible == 0) return 0;
  const double tol = 10.0 * mipenv(s)->par[P_FeasibilityTol].d;
  const mipprob &p = s->prob;
  double units = 0.0;
  for (size_t set = 0; set < g->setdist.size(); ++set) {
    const int64_t b0 = g->setbeg[set];
    const int64_t b1 = g->setbeg[set + 1];
    const double k = static_cast<double>(b1 - b0);
    const double d = g->setdist[set];
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    double L = INFINITY;
    double U = -INFINITY;
    for (int64_t q = b0; q < b1; ++q) {
      L = std::min(L, lb[g->setmem[q]]);
      U = std::max(U, ub[g->setmem[q]]);
    }
    units += 4.0 * k;
    if (!(std::fabs(L) < MIP_BNDINFTEST) && !(std::fabs(U) < MIP_BNDINFTEST)) continue;
    // Members that cannot take the top (bottom) place: the others do not fit below (above).
    std::vector<std::pair<int32_t, double>> newub;
    std::vector<std::pair<int32_t, double>> newlb;
    int64_t nottop = 0;
    int64_t notbottom = 0;
    for (int64_t q = b0; q < b1; ++q) {
      const int32_t j = g->setmem[q];
      if (std::fabs(L) < MIP_BNDINFTEST && L + d * (k - 1) > ub[j] + tol) {
        ++nottop;
        if (std::fabs(U) < MIP_BNDINFTEST && ub[j] - 1e-5 > U - d) newub.emplace_back(j, U - d);
      }
      if (std::fabs(U) < MIP_BNDINFTEST && lb[j] + d * (k - 1) > U + tol) {
        ++notbottom;
        if (std::fabs(L) < MIP_BNDINFTEST && L + d > lb[j] + 1e-5) newlb.emplace_back(j, L + d);
      }
    }
    if (nottop == b1 - b0 || notbottom == b1 - b0) {
      *feasible = 0;
      return 0;
    }
    // Distances between continuous members are read from rows that hold within FeasibilityTol:
    // an integral member's new bound rounds only past that room.
    const double room = s->feastol + s->inttol;
    for (const auto &c : newub) {
      const double v = p.vtype[c.first] != 'C' ? std::floor(c.second + room) : c.second;
      const int rc = mipchgbound(s, c.first, '<', work, v);
      if (rc != 0) return rc;
    }
    for (const auto &c : newlb) {
      const double v = p.vtype[c.first] != 'C' ? std::ceil(c.second - room) : c.second;
      const int rc = mipchgbound(s, c.first, '>', work, v);
      if (rc != 0) return rc;
    }
    if (mipdominfeas(s) != 0) {
      *feasible = 0;
      return 0;
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return 0;
}

}  // namespace zelvon
