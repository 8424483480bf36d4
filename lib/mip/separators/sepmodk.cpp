// Mod-k cuts: Chvatal-Gomory cuts of sums of model rows with multipliers in 1 .. k-1, for a small
// prime k (3 and 5 in the cut round).
//
// Every row (and every equality negated) is made integral over the integer columns as for the
// zero-half cuts (continuous columns at the bound of least activity, coefficients rounded down
// after a shift to the lower bounds), and a coefficient with a nonzero residue on a column at its
// upper bound is raised to a multiple of k with that bound. The search works in a residue system:
// each row reduced modulo k, columns at their lower bound left out, with a weighted slack at the
// LP point. Gaussian elimination with modular inverses zeroes columns; a row of the finished
// system whose columns have all been moved into its slack, with right-hand side residue rho and
// slack sigma, gives a cut that the LP point violates by (rho - sigma) / k.
//
// The cut is derived again from the summed integral rows themselves (coefficients raised to
// multiples of k with the nearer upper bound, divided by k, rounded down), so it is valid for
// every integer point within the global bounds whatever the elimination did.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepelim.h"
#include "mip/separators/sepgeneral.h"
#include "mip/separators/sepintrow.h"
#include "mip/separators/sepmkpresolve.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double DELTA = SEPINT_DELTA;
constexpr int32_t MODKTYPE = 15;
constexpr size_t MAXCOMB = 49;
// Operations between two stop tests of the search.
constexpr double STOPSTEP = 1e6;

struct introw {
  bool built = false;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0.0;
  double slack = 0.0;
};

struct resrow {
  std::vector<std::pair<int32_t, int32_t>> ent;  // (column, residue 1 .. k-1), by column
  int32_t rho = 0;                               // residue of the right-hand side
  double slack = 0.0;
  std::vector<std::pair<int32_t, int32_t>> comb;  // (source, multiplier 1 .. k-1), by source
  bool deleted = false;
};

struct mksys {
  mipsearch *s;
  const mipprob *p;
  const double *x;
  const double *lb;
  const double *ub;
  double tol;
  int32_t k;
  double thresh;  // slack beyond which a row cannot give a cut
  const int32_t *inv;
  int32_t m;
  int32_t n;
  // Source rows: model rows, negated equalities, then the active pool cuts.
  std::vector<introw> cache;
  const cutpool *pool;
  std::vector<resrow> rows;
  bool lastdropped = false;  // the row appended last was dropped as equal to its predecessor
  std::vector<std::vector<int32_t>> colrows;  // rows that may hold each column (stale allowed)
  std::vector<int32_t> colcount;
  std::set<std::pair<size_t, int32_t>> heap;  // (entries, row): fewest entries first
  std::vector<char> inheap;
  std::vector<int32_t> pos;
  std::vector<sepvarbound> vlb;  // variable bounds of the continuous columns at x
  std::vector<sepvarbound> vub;
  double ops;
  double limit;
  workctr *work;
  sepstop *stop;
  int rc = 0;  // the first error met while building integral rows
};

int32_t resof(double v, int32_t k) {
  const double t = std::trunc(v);
  int64_t r = static_cast<int64_t>(std::fmod(t, static_cast<double>(k)));
  if (r < 0) r += k;
  return static_cast<int32_t>(r);
}

const introw &integralrow(mksys &z, int32_t s) {
  introw &r = z.cache[s];
  if (r.built) return r;
  r.built = true;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double b = 0.0;
  if (s >= 2 * z.m) {
    // A pool cut, scaled back to the row it was filed as, only when it is tight at x.
    const mipcut *c = z.pool->active.cuts[s - 2 * z.m];
    z.ops += 3.0 * static_cast<double>(c->nnz);
    if (c->rhs - cutactivity(c, z.x) > 1e-6) return r;
    if (!sepintegralrow(*z.p, c->nnz, c->ind, c->val, c->scale, c->scale * c->rhs, z.lb, z.ub,
                        z.pos, &z.ops, &ind, &val, &b, z.vlb.data(), z.vub.data(), mipenv(z.s),
                        z.work, &z.rc)) {
      return r;
    }
  } else if (!sepintegralform(*z.p, z.m, s, z.lb, z.ub, z.pos, &z.ops, &ind, &val, &b, z.vlb.data(),
                              z.vub.data(), mipenv(z.s), z.work, &z.rc)) {
    return r;
  }
  // A residue on a column at its upper bound is raised to a multiple of k with that bound.
  for (size_t t = 0; t < ind.size(); ++t) {
    const int32_t j = ind[t];
    const int32_t q = resof(val[t], z.k);
    if (q != 0 && z.x[j] > z.ub[j] - z.tol && !mipinfub(z.ub[j])) {
      val[t] += z.k - q;
      b += (z.k - q) * z.ub[j];
    }
  }
  z.ops += 4.0 * static_cast<double>(ind.size());
  double act = 0.0;
  for (size_t t = 0; t < ind.size(); ++t) act += val[t] * z.x[ind[t]];
  z.ops += 10.0 * static_cast<double>(ind.size());
  r.ind = std::move(ind);
  r.val = std::move(val);
  r.rhs = b;
  r.slack = b - act;
  return r;
}

void heapset(mksys &z, int32_t t) {
  resrow &r = z.rows[t];
  if (z.inheap[t] != 0) {
    z.heap.erase({r.ent.size() + 0, t});
    z.inheap[t] = 0;
  }
  (void)r;
}

// Inserts row t when it may pivot: zero slack, a short combination and at least one entry.
void heapput(mksys &z, int32_t t) {
  resrow &r = z.rows[t];
  if (!r.deleted && r.slack < 1e-6 && !r.ent.empty() && r.comb.size() <= MAXCOMB) {
    z.heap.insert({r.ent.size(), t});
    z.inheap[t] = 1;
  }
}

void deleterow(mksys &z, int32_t t) {
  resrow &r = z.rows[t];
  if (r.deleted) return;
  if (z.inheap[t] != 0) {
    z.heap.erase({r.ent.size(), t});
    z.inheap[t] = 0;
  }
  r.deleted = true;
  for (const auto &e : r.ent) z.colcount[e.first]--;
  z.ops += 23.0 * static_cast<double>(r.ent.size());
  r.ent.clear();
}

// Moves the entry of column c (residue a) of row t into its slack.
void absorb(mksys &z, int32_t t, size_t at) {
  resrow &r = z.rows[t];
  const int32_t c = r.ent[at].first;
  const int32_t a = r.ent[at].second;
  const int32_t k = z.k;
  double dist;
  if (z.ub[c] - z.x[c] < z.x[c] - z.lb[c]) {
    r.rho = static_cast<int32_t>(
        (static_cast<int64_t>(resof(z.ub[c] - z.lb[c], k)) * (k - a) + r.rho) % k);
    dist = (z.ub[c] - z.x[c]) * (k - a);
  } else {
    dist = (z.x[c] - z.lb[c]) * a;
  }
  heapset(z, t);
  r.slack += dist;
  r.ent.erase(r.ent.begin() + static_cast<std::ptrdiff_t>(at));
  z.colcount[c]--;
  z.ops += 7.0;
  if (r.slack > z.thresh) {
    deleterow(z, t);
  } else {
    heapput(z, t);
  }
}

void addrow(mksys &z, int32_t s) {
  const introw &r = integralrow(z, s);
  const double sigma = r.slack;
  if (r.ind.empty() || !(sigma < z.thresh) || sigma <= -1e-6 || std::fabs(r.rhs) >= 1e8) return;
  double d = r.rhs;
  resrow rr;
  for (size_t t = 0; t < r.ind.size(); ++t) {
    const int32_t j = r.ind[t];
    if (z.lb[j] != 0.0) d -= r.val[t] * z.lb[j];
    const int32_t q = resof(r.val[t], z.k);
    if (q != 0 && z.x[j] >= z.lb[j] + z.tol) rr.ent.push_back({j, q});
  }
  z.ops += 4.0 * static_cast<double>(r.ind.size());
  if (std::fabs(d) > 2e9) return;
  rr.rho = resof(d, z.k);
  if (rr.ent.empty() && rr.rho == 0) return;
  std::sort(rr.ent.begin(), rr.ent.end());
  rr.slack = sigma > DELTA ? sigma : 0.0;
  rr.comb.push_back({s, 1});
  // The same residues on the same columns as the row appended just before: dropped. A row
  // dropped so is no predecessor to compare the next one with.
  if (!z.rows.empty() && !z.lastdropped && z.rows.back().ent == rr.ent) {
    z.lastdropped = true;
    return;
  }
  z.lastdropped = false;
  const int32_t t = static_cast<int32_t>(z.rows.size());
  for (const auto &e : rr.ent) {
    z.colrows[e.first].push_back(t);
    z.colcount[e.first]++;
  }
  z.ops += 12.0 * static_cast<double>(rr.ent.size());
  z.rows.push_back(std::move(rr));
  z.inheap.push_back(0);
}

bool hascol(const resrow &r, int32_t c, int32_t *res) {
  auto it = std::lower_bound(r.ent.begin(), r.ent.end(), std::make_pair(c, 0));
  if (it == r.ent.end() || it->first != c) return false;
  *res = it->second;
  return true;
}

// Row t becomes t + lambda * s modulo k.
void rowadd(mksys &z, int32_t t, int32_t s, int32_t lambda) {
  heapset(z, t);
  resrow &dst = z.rows[t];
  const resrow &src = z.rows[s];
  const int32_t k = z.k;
  std::vector<std::pair<int32_t, int32_t>> out;
  out.reserve(dst.ent.size() + src.ent.size());
  size_t a = 0;
  size_t b = 0;
  while (a < dst.ent.size() || b < src.ent.size()) {
    if (b == src.ent.size() || (a < dst.ent.size() && dst.ent[a].first < src.ent[b].first)) {
      out.push_back(dst.ent[a++]);
    } else if (a == dst.ent.size() || src.ent[b].first < dst.ent[a].first) {
      const int32_t v = (src.ent[b].second * lambda) % k;
      if (v != 0) {
        out.push_back({src.ent[b].first, v});
        z.colcount[src.ent[b].first]++;
        z.colrows[src.ent[b].first].push_back(t);
      }
      ++b;
    } else {
      const int32_t v = (dst.ent[a].second + src.ent[b].second * lambda) % k;
      if (v != 0) {
        out.push_back({dst.ent[a].first, v});
      } else {
        z.colcount[dst.ent[a].first]--;
      }
      ++a;
      ++b;
    }
  }
  z.ops += 23.0 * static_cast<double>(dst.ent.size()) + 26.0 * static_cast<double>(src.ent.size());
  dst.ent.swap(out);
  dst.rho = (src.rho * lambda + dst.rho) % k;
  dst.slack += lambda * src.slack;
  // Combination: multipliers add up modulo k.
  std::vector<std::pair<int32_t, int32_t>> comb;
  a = 0;
  b = 0;
  while (a < dst.comb.size() || b < src.comb.size()) {
    if (b == src.comb.size() || (a < dst.comb.size() && dst.comb[a].first < src.comb[b].first)) {
      comb.push_back(dst.comb[a++]);
    } else if (a == dst.comb.size() || src.comb[b].first < dst.comb[a].first) {
      const int32_t v = (src.comb[b].second * lambda) % k;
      if (v != 0) comb.push_back({src.comb[b].first, v});
      ++b;
    } else {
      const int32_t v = (dst.comb[a].second + src.comb[b].second * lambda) % k;
      if (v != 0) comb.push_back({dst.comb[a].first, v});
      ++a;
      ++b;
    }
  }
  z.ops += 8.0 * static_cast<double>(comb.size());
  dst.comb.swap(comb);
  heapput(z, t);
}

// The operations of the shared passes over the residue system.
struct residueops {
  mksys &z;
  static constexpr double singletonwork = 2.0;
  const std::vector<std::pair<int32_t, int32_t>> &entries(const resrow &r) const { return r.ent; }
  int32_t rhsres(const resrow &r) const { return r.rho; }
  // The entry of column c in the first live row that holds it moves into that row's slack.
  void singleton(int32_t c) {
    for (int32_t t : z.colrows[c]) {
      resrow &r = z.rows[t];
      int32_t res = 0;
      if (r.deleted || !hascol(r, c, &res)) continue;
      auto it = std::lower_bound(r.ent.begin(), r.ent.end(), std::make_pair(c, 0));
      absorb(z, t, static_cast<size_t>(it - r.ent.begin()));
      break;
    }
  }
  void subtract(int32_t t, int32_t s) { rowadd(z, t, s, z.k - 1); }
  void drop(int32_t t) { deleterow(z, t); }
};

void eliminate(mksys &z) {
  double c1 = 0.0;
  double c2 = 0.0;
  const double budget = 10.0 * static_cast<double>(z.p->nnz) + 1e7;
  while (!z.heap.empty()) {
    if (z.stop->expired(z.ops)) return;
    const int32_t e = z.heap.begin()->second;
    z.heap.erase(z.heap.begin());
    z.inheap[e] = 0;
    resrow &re = z.rows[e];
    if (re.deleted || re.ent.empty()) continue;
    size_t at = 0;
    while (at < re.ent.size() && z.colcount[re.ent[at].first] < 1) ++at;
    z.ops += 23.0 * static_cast<double>(at + 1);
    if (at == re.ent.size()) continue;
    const int32_t pivot = re.ent[at].first;
    const int32_t pres = re.ent[at].second;
    const int32_t tinv = z.inv != nullptr ? z.inv[pres] : 1;
    std::vector<int32_t> holders = z.colrows[pivot];
    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    z.ops += 29.0 * static_cast<double>(holders.size());
    std::vector<int32_t> live;
    for (int32_t t : holders) {
      int32_t res = 0;
      if (t == e || z.rows[t].deleted || !hascol(z.rows[t], pivot, &res)) continue;
      live.push_back(t);
      const int32_t lambda = (res * tinv) % z.k;
      c1 += 10.0 * static_cast<double>(z.rows[e].ent.size() + z.rows[t].ent.size());
      c2 += 2.0 * static_cast<double>(z.rows[e].comb.size() + z.rows[t].comb.size());
      rowadd(z, t, e, lambda);
    }
    z.colrows[pivot].clear();
    z.colrows[pivot].push_back(e);
    for (int32_t t : live) {
      int32_t res = 0;
      if (!z.rows[t].deleted && hascol(z.rows[t], pivot, &res)) z.colrows[pivot].push_back(t);
    }
    // The pivot column now sits in e alone: it moves into e's slack.
    resrow &r2 = z.rows[e];
    int32_t res = 0;
    if (!r2.deleted && hascol(r2, pivot, &res)) {
      auto it = std::lower_bound(r2.ent.begin(), r2.ent.end(), std::make_pair(pivot, 0));
      absorb(z, e, static_cast<size_t>(it - r2.ent.begin()));
    }
    if (c1 >= budget || c2 / 2.0 >= budget) return;
  }
}

int modkcuts(mksys &z, int32_t *count) {
  int rc = 0;
  const int32_t k = z.k;
  for (int32_t t = 0; t < static_cast<int32_t>(z.rows.size()) && rc == 0; ++t) {
    resrow &r = z.rows[t];
    if (r.deleted) continue;
    while (!r.ent.empty() && !r.deleted) absorb(z, t, r.ent.size() - 1);
    if (r.deleted || r.comb.size() <= 1) continue;
    if (!((r.rho - r.slack) / k >= 0.25)) continue;
    // The search's limits are tested before each cut is summed and filed.
    if (z.stop->expired(z.ops)) break;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs = 0.0;
    for (const auto &cm : r.comb) {
      const introw &ir = integralrow(z, cm.first);
      const double u = cm.second;
      rhs += u * ir.rhs;
      for (size_t q = 0; q < ir.ind.size(); ++q) {
        const int32_t j = ir.ind[q];
        if (z.pos[j] < 0) {
          z.pos[j] = static_cast<int32_t>(ind.size());
          ind.push_back(j);
          val.push_back(u * ir.val[q]);
        } else {
          val[z.pos[j]] += u * ir.val[q];
        }
      }
      z.ops += 6.0 * static_cast<double>(ir.ind.size()) + 3.0;
    }
    for (int32_t j : ind) z.pos[j] = -1;
    bool usable = true;
    for (size_t q = 0; q < ind.size(); ++q) {
      const int32_t j = ind[q];
      const int32_t res = resof(val[q], k);
      if (res != 0 && z.ub[j] - z.x[j] < z.x[j] - z.lb[j]) {
        if (mipinfub(z.ub[j])) usable = false;
        val[q] += k - res;
        rhs += (k - res) * z.ub[j];
      }
    }
    if (!usable) continue;
    for (double &v : val) v /= k;
    rhs /= k;
    sepintegralround(z.lb, ind, val, &rhs);
    z.ops += 4.0 * static_cast<double>(ind.size());
    if (ind.empty()) continue;
    rc = sepgenfile(z.s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), rhs, z.x,
                    MODKTYPE, count, z.work);
  }
  z.ops += 3.0 * static_cast<double>(z.rows.size());
  return rc;
}

}  // namespace

int sepmodk(mipnode *node, mipsearch *search, const double *x, const int32_t *vblo,
            const int32_t *vbup, int32_t level, int32_t k, int32_t *count, workctr *work) {
  (void)node;
  const mipprob &p = search->prob;
  if (p.m == 0 || p.m > 1000000000 || (k != 3 && k != 5)) return 0;
  const cutpool *pool = search->pool;
  const int32_t npool = pool != nullptr ? pool->active.count : 0;
  if (npool + 2.0 * p.m > 2000000000.0) return 0;
  mksys z;
  z.s = search;
  z.p = &p;
  z.pool = pool;
  z.x = x;
  z.lb = mipcurlb(search);
  z.ub = mipcurub(search);
  z.tol = search->inttol;
  z.k = k;
  z.thresh = k - 1.5;
  z.inv = sepmkinverses(k);
  z.m = p.m;
  z.n = p.n;
  z.cache.resize(2 * static_cast<size_t>(p.m) + npool);
  z.colrows.resize(static_cast<size_t>(p.n));
  z.colcount.assign(static_cast<size_t>(p.n), 0);
  z.pos.assign(static_cast<size_t>(p.n), -1);
  z.ops = 0.0;
  sepvbpairbounds(search, vblo, vbup, &z.vlb, &z.vub);
  z.ops += 4.0 * static_cast<double>(p.n) + 2.0 * static_cast<double>(p.m);
  z.limit = 0.0;
  z.work = work;
  sepstop stop(search, work, STOPSTEP);
  z.stop = &stop;
  for (int32_t i = 0; i < p.m && z.rc == 0; ++i) {
    addrow(z, p.m + i);
    addrow(z, i);
  }
  z.ops += 2.0 * p.m;
  // Learned pool cuts join the model rows; from level 2 on every pool cut but the Gomory cuts.
  for (int32_t q = 0; q < npool && z.rc == 0; ++q) {
    const int32_t type = pool->active.cuts[q]->type;
    if (type == CUT_LEARNED || (level > 1 && type != CUT_GOMORY)) addrow(z, 2 * p.m + q);
  }
  z.ops += 2.0 * npool;
  if (z.rc != 0) {
    stop.finish(z.ops);
    return z.rc;
  }
  residueops ops{z};
  sepelimpresolve(z, ops);
  for (int32_t t = 0; t < static_cast<int32_t>(z.rows.size()); ++t) heapput(z, t);
  eliminate(z);
  const int rc = stop.stopped ? 0 : modkcuts(z, count);
  stop.finish(z.ops);
  return rc;
}

}  // namespace zelvon
