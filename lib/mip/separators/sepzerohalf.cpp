// Zero-half cuts: {0, 1/2}-Chvatal-Gomory cuts of the model rows.
//
// Every row (and every equality negated) is first made integral over the integer columns:
// continuous columns go to their bound of least activity (or are replaced through a variable
// bound that is tighter at the LP point), coefficients are rounded down after a
// shift to the lower bounds, and the row is divided by the greatest common divisor of its
// coefficients. Summing such rows and halving gives a valid cut when, after the odd coefficients
// have been evened with a bound, the right-hand side of the sum is odd. The search for such
// sums runs in a parity system (each row reduced modulo 2, columns at a bound left out) by a
// heuristic Gaussian elimination: rows whose slack at the LP point passes 0.5 are dropped, and a
// row of the finished system with odd parity and slack below 0.5 gives a cut that the point
// violates by (1 - slack) / 2.
//
// The cut is derived again from the summed integral rows themselves, so it is valid for every
// integer point within the global bounds whatever the elimination did.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/sepcoveragg.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepbuild.h"
#include "mip/separators/sepelim.h"
#include "mip/separators/sepgeneral.h"
#include "mip/separators/sepintrow.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double DELTA = SEPINT_DELTA;
constexpr int MAXDEPTH = 100;
// Operations between two stop tests of the search.
constexpr double STOPSTEP = 1e6;

struct introw {
  bool built = false;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0.0;
  double slack = 0.0;
};

struct parityrow {
  std::vector<int32_t> cols;  // odd columns away from their bounds, ascending
  int parity = 0;
  double slack = 0.0;
  std::vector<int32_t> comb;  // source rows summed, ascending
  bool deleted = false;
  double key = 0.0;
  bool inheap = false;
};

struct zhsys {
  mipsearch *s;
  const mipprob *p;
  const double *x;
  const double *lb;
  const double *ub;
  double tol;
  int32_t m;
  int32_t n;
  // Source rows: model rows, negated equalities, then the active pool cuts taken.
  std::vector<introw> cache;
  const cutpool *pool;  // its active cuts are sources 2m + position, or NULL when not used
  std::vector<parityrow> rows;
  std::vector<std::vector<int32_t>> colrows;  // rows holding each column (stale entries allowed)
  std::vector<int32_t> colcount;              // live entries per column
  std::set<std::pair<double, int32_t>> heap;  // (-key, row): the largest key first
  std::vector<double> dense;                  // scratch over columns
  std::vector<int32_t> pos;                   // scratch over columns, -1 when unused
  std::vector<sepvarbound> vlb;               // variable bounds of the continuous columns at x
  std::vector<sepvarbound> vub;
  double ops;  // work spent
  double limit;
  workctr *work;
  sepstop *stop;
  int rc = 0;  // the first error met while building integral rows
};

bool hascol(const parityrow &r, int32_t c) {
  return std::binary_search(r.cols.begin(), r.cols.end(), c);
}

// The integral row of source s (empty when unusable).
const introw &integralrow(zhsys &z, int32_t s) {
  introw &r = z.cache[s];
  if (r.built) return r;
  r.built = true;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double b = 0.0;
  if (s >= 2 * z.m) {
    // A pool cut, scaled back to the row it was filed as; one slack by more than 0.1 at x is
    // of no use.
    const mipcut *c = z.pool->active.cuts[s - 2 * z.m];
    z.ops += 3.0 * static_cast<double>(c->nnz);
    if (c->rhs - cutactivity(c, z.x) > 0.1) return r;
    if (!sepintegralrow(*z.p, c->nnz, c->ind, c->val, c->scale, c->scale * c->rhs, z.lb, z.ub,
                        z.pos, &z.ops, &ind, &val, &b, z.vlb.data(), z.vub.data(), mipenv(z.s),
                        z.work, &z.rc)) {
      return r;
    }
  } else if (!sepintegralform(*z.p, z.m, s, z.lb, z.ub, z.pos, &z.ops, &ind, &val, &b, z.vlb.data(),
                              z.vub.data(), mipenv(z.s), z.work, &z.rc)) {
    return r;
  }
  const double d = realgcdarray(static_cast<int32_t>(val.size()), val.data());
  if (d != 1.0 && d > 0.001 && d < 10000.0) {
    for (double &v : val) v = std::floor((v + 1e-10) * (1.0 / d));
    b = std::floor((b + DELTA) / d);
  }
  double act = 0.0;
  for (size_t t = 0; t < ind.size(); ++t) act += val[t] * z.x[ind[t]];
  z.ops += 10.0 * static_cast<double>(ind.size());
  r.ind = std::move(ind);
  r.val = std::move(val);
  r.rhs = b;
  r.slack = b - act;
  return r;
}

bool isodd(double v) { return std::fabs(v - 2.0 * std::floor(v / 2.0)) > 0.5; }

// Adds source s as a parity row when it has slack below 0.5 and something odd to offer.
void addrow(zhsys &z, int32_t s) {
  const introw &r = integralrow(z, s);
  if (r.ind.empty() || r.slack >= 0.5 || r.slack <= -1e-6) return;
  double dd = r.rhs;
  parityrow pr;
  for (size_t t = 0; t < r.ind.size(); ++t) {
    const int32_t j = r.ind[t];
    const double v = r.val[t];
    dd -= z.lb[j] * v;
    if (isodd(v) && z.x[j] - z.lb[j] > z.tol) {
      if (z.ub[j] - z.x[j] > z.tol) {
        pr.cols.push_back(j);
      } else {
        dd += (z.lb[j] - z.ub[j]) * v;
      }
    }
  }
  z.ops += 4.0 * static_cast<double>(r.ind.size());
  pr.parity = isodd(dd) ? 1 : 0;
  if (pr.cols.empty() && pr.parity == 0) return;
  std::sort(pr.cols.begin(), pr.cols.end());
  pr.slack = r.slack > DELTA ? r.slack : 0.0;
  pr.comb.push_back(s);
  const int32_t t = static_cast<int32_t>(z.rows.size());
  for (int32_t c : pr.cols) {
    z.colrows[c].push_back(t);
    z.colcount[c]++;
  }
  z.ops += 10.0 * static_cast<double>(pr.cols.size());
  z.rows.push_back(std::move(pr));
}

// True when no parity row has three live entries in columns that another row holds as well:
// the system is then too simple for the pool cuts to be worth adding.
bool trivial(const zhsys &z) {
  for (const parityrow &r : z.rows) {
    if (r.deleted) continue;
    int shared = 0;
    for (int32_t c : r.cols) {
      if (z.colcount[c] > 1 && ++shared >= 3) return false;
    }
  }
  return true;
}

double heapkey(const zhsys &z, const parityrow &r) {
  if (r.slack >= 1e-6) return -(r.slack + static_cast<double>(z.rows.size()));
  return -(static_cast<double>(r.cols.size()) * 1e-6 + static_cast<double>(r.comb.size() / 10));
}

void heapupdate(zhsys &z, int32_t t, bool heapon) {
  if (!heapon) return;
  parityrow &r = z.rows[t];
  if (r.inheap) {
    z.heap.erase({-r.key, t});
    r.inheap = false;
  }
  if (!r.deleted && !r.cols.empty()) {
    r.key = heapkey(z, r);
    z.heap.insert({-r.key, t});
    r.inheap = true;
  }
}

void singleton(zhsys &z, int32_t c, int depth, bool heapon);

// Drops row t: its columns lose an entry, and columns left in a single row are absorbed there.
void deleterow(zhsys &z, int32_t t, int depth, bool heapon) {
  parityrow &r = z.rows[t];
  if (r.deleted) return;
  r.deleted = true;
  std::vector<int32_t> cols;
  cols.swap(r.cols);
  heapupdate(z, t, heapon);
  for (int32_t c : cols) z.colcount[c]--;
  z.ops += 23.0 * static_cast<double>(cols.size());
  if (depth < MAXDEPTH) {
    for (int32_t c : cols) {
      if (z.colcount[c] == 1) singleton(z, c, depth + 1, heapon);
    }
  }
}

// Distance of column c to the bound it is taken at; the parity flips with an odd range when
// that is the upper bound.
double absorb(const zhsys &z, int32_t c, int *parity) {
  const double x = z.x[c];
  if (x - z.lb[c] > z.ub[c] - x) {
    if (isodd(z.ub[c] - z.lb[c])) *parity ^= 1;
    return z.ub[c] - x;
  }
  return x - z.lb[c];
}

// The row holding column c, or -1.
int32_t liverow(zhsys &z, int32_t c) {
  std::vector<int32_t> &list = z.colrows[c];
  size_t k = 0;
  int32_t found = -1;
  for (size_t q = 0; q < list.size(); ++q) {
    const int32_t t = list[q];
    const parityrow &r = z.rows[t];
    if (r.deleted || !hascol(r, c)) continue;
    // Keep each live row once.
    bool dup = false;
    for (size_t u = 0; u < k && !dup; ++u) dup = list[u] == t;
    if (dup) continue;
    list[k++] = t;
    if (found < 0) found = t;
  }
  z.ops += 22.0 * static_cast<double>(list.size());
  list.resize(k);
  return found;
}

// Column c sits in a single row: it moves into that row's slack.
void singleton(zhsys &z, int32_t c, int depth, bool heapon) {
  if (z.colcount[c] != 1) return;
  const int32_t t = liverow(z, c);
  if (t < 0) return;
  parityrow &r = z.rows[t];
  r.slack += absorb(z, c, &r.parity);
  if (r.slack <= 0.5) {
    r.cols.erase(std::lower_bound(r.cols.begin(), r.cols.end(), c));
    z.colcount[c]--;
    heapupdate(z, t, heapon);
  } else {
    deleterow(z, t, depth, heapon);
  }
}

std::vector<int32_t> symdiff(const std::vector<int32_t> &a, const std::vector<int32_t> &b) {
  std::vector<int32_t> out;
  out.reserve(a.size() + b.size());
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Row t becomes t + s modulo 2.
void rowadd(zhsys &z, int32_t t, int32_t s, bool heapon) {
  parityrow &dst = z.rows[t];
  const parityrow &src = z.rows[s];
  std::vector<int32_t> cols = symdiff(dst.cols, src.cols);
  for (int32_t c : dst.cols) {
    if (hascol(src, c)) z.colcount[c]--;
  }
  for (int32_t c : src.cols) {
    if (!hascol(dst, c)) {
      z.colcount[c]++;
      z.colrows[c].push_back(t);
    }
  }
  z.ops +=
      25.0 * static_cast<double>(dst.cols.size()) + 30.0 * static_cast<double>(src.cols.size());
  dst.cols.swap(cols);
  dst.parity ^= src.parity;
  dst.slack += src.slack;
  dst.comb = symdiff(dst.comb, src.comb);
  z.ops += 5.0 * static_cast<double>(dst.comb.size());
  if (dst.slack > 0.5) {
    deleterow(z, t, 1, heapon);
  } else {
    heapupdate(z, t, heapon);
  }
}

// The operations of the shared passes over the parity system (heap off: it is built later).
struct parityops {
  zhsys &z;
  static constexpr double singletonwork = 1.0;
  const std::vector<int32_t> &entries(const parityrow &r) const { return r.cols; }
  int rhsres(const parityrow &r) const { return r.parity; }
  void singleton(int32_t c) { zelvon::singleton(z, c, 0, false); }
  // Modulo 2 subtracting is adding.
  void subtract(int32_t t, int32_t s) { rowadd(z, t, s, false); }
  void drop(int32_t t) { deleterow(z, t, 1, false); }
};

void eliminate(zhsys &z) {
  for (int32_t t = 0; t < static_cast<int32_t>(z.rows.size()); ++t) heapupdate(z, t, true);
  while (!z.heap.empty() && z.ops < z.limit) {
    if (z.stop->expired(z.ops)) return;
    const int32_t e = z.heap.begin()->second;
    // Pivot: the column of e farthest from its bounds.
    int32_t pivot = -1;
    double best = -1.0;
    for (int32_t c : z.rows[e].cols) {
      const double d = std::min(z.x[c] - z.lb[c], z.ub[c] - z.x[c]);
      if (d > best) {
        best = d;
        pivot = c;
      }
    }
    z.ops += 26.0 * static_cast<double>(z.rows[e].cols.size());
    if (pivot < 0) {
      heapupdate(z, e, true);
      continue;
    }
    liverow(z, pivot);
    const std::vector<int32_t> holders = z.colrows[pivot];
    z.ops += 25.0 * static_cast<double>(holders.size());
    for (int32_t t : holders) {
      if (t == e || z.rows[e].cols.empty() || z.rows[e].deleted) continue;
      if (z.rows[t].deleted || !hascol(z.rows[t], pivot)) continue;
      rowadd(z, t, e, true);
    }
    if (z.rows[e].deleted) continue;
    const std::vector<int32_t> cols = z.rows[e].cols;
    z.ops += 23.0 * static_cast<double>(cols.size());
    bool moved = false;
    for (int32_t c : cols) {
      if (z.colcount[c] == 1 && !z.rows[e].deleted && hascol(z.rows[e], c)) {
        singleton(z, c, 0, true);
        moved = true;
      }
    }
    // The pivot column is left in e alone, so it always moved; guard against a stale count.
    if (!moved && !z.rows[e].deleted) deleterow(z, e, 0, true);
  }
}

// The cuts of the finished system.
int halfcuts(zhsys &z, int32_t *count) {
  int rc = 0;
  const mipprob &p = *z.p;
  for (int32_t t = 0; t < static_cast<int32_t>(z.rows.size()) && rc == 0 && z.ops < z.limit; ++t) {
    parityrow &r = z.rows[t];
    if (r.deleted) continue;
    for (int32_t c : r.cols) r.slack += absorb(z, c, &r.parity);
    z.ops += 27.0 * static_cast<double>(r.cols.size());
    r.cols.clear();
    if (r.parity != 1 || r.comb.size() <= 1 || !(r.slack < 0.5)) continue;
    // Summing and filing a cut of many rows is the costly part on wide models: the search's
    // limits are tested before each one.
    if (z.stop->expired(z.ops)) break;
    // Sum of the integral rows of the combination.
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs = 0.0;
    // The cut ranks one above the pool cuts it sums.
    int32_t rank = 0;
    for (int32_t s : r.comb) {
      const introw &ir = integralrow(z, s);
      if (s >= 2 * z.m) rank = std::max(rank, z.pool->active.cuts[s - 2 * z.m]->rank);
      rhs += ir.rhs;
      for (size_t q = 0; q < ir.ind.size(); ++q) {
        const int32_t j = ir.ind[q];
        if (z.pos[j] < 0) {
          z.pos[j] = static_cast<int32_t>(ind.size());
          ind.push_back(j);
          val.push_back(ir.val[q]);
        } else {
          val[z.pos[j]] += ir.val[q];
        }
      }
      z.ops += 6.0 * static_cast<double>(ir.ind.size()) + 3.0;
    }
    for (int32_t j : ind) z.pos[j] = -1;
    // Odd coefficients evened with the nearer bound, then halved.
    bool usable = true;
    for (size_t q = 0; q < ind.size(); ++q) {
      const int32_t j = ind[q];
      if (!isodd(val[q])) continue;
      if (z.x[j] - z.lb[j] > z.ub[j] - z.x[j]) {
        if (mipinfub(z.ub[j])) usable = false;
        val[q] += 1.0;
        rhs += z.ub[j];
      } else {
        if (mipinflb(z.lb[j])) usable = false;
        val[q] -= 1.0;
        rhs -= z.lb[j];
      }
    }
    z.ops += 11.0 * static_cast<double>(ind.size());
    if (!usable) continue;
    for (double &v : val) v *= 0.5;
    rhs *= 0.5;
    sepintegralround(z.lb, ind, val, &rhs);
    if (ind.empty()) continue;
    (void)p;
    rc = sepgenfile(z.s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), rhs, z.x,
                    CUT_ZEROHALF, count, z.work, 1, rank + 1);
  }
  z.ops += 4.0 * static_cast<double>(z.rows.size());
  return rc;
}

// The cuts of the finished system through aggregation: the summed integral rows of every row
// with slack below 0.5 (whatever its parity) go to the cover routine when they hold binaries
// only and the effort is high, and to complemented mixed-integer rounding.
int aggrcuts(zhsys &z, const mipnode *node, int32_t effort, const int32_t *vblo,
             const int32_t *vbup, int32_t *count) {
  int rc = 0;
  const mipprob &p = *z.p;
  const int32_t n = z.n;
  const size_t nn = static_cast<size_t>(n);
  std::vector<double> dense(nn, SEPABSENT);
  std::vector<int32_t> vbmap(nn, -1);
  std::vector<double> rcabs;
  const nodelpinfo *info = node != nullptr ? node->data->lp : nullptr;
  if (info != nullptr && info->rc != nullptr) {
    rcabs.resize(nn);
    for (int32_t j = 0; j < n; ++j) rcabs[j] = std::fabs(info->rc[j]);
    z.ops += 2.0 * n;
  }
  z.ops += 3.0 * n;
  std::vector<double> dist(nn + 1), tcoef(nn + 1), cand(std::max<size_t>(nn, 1));
  std::vector<double> outdense(nn, SEPABSENT), outval(nn + 1);
  std::vector<int32_t> kind(nn + 1), tidx(nn + 1), outidx(nn + 1), idx;
  sepcoveraggscratch cover;
  const double inf = mipenv(z.s)->par[P_ZELV_PAR_INFBOUND].d;
  for (int32_t t = 0; t < static_cast<int32_t>(z.rows.size()) && rc == 0 && z.ops < z.limit; ++t) {
    const parityrow &r = z.rows[t];
    if (r.deleted || !(r.slack < 0.5)) continue;
    if (z.stop->expired(z.ops)) break;
    idx.clear();
    double rhs = 0.0;
    int32_t rank = 0;
    for (int32_t s : r.comb) {
      const introw &ir = integralrow(z, s);
      if (s >= 2 * z.m) rank = std::max(rank, z.pool->active.cuts[s - 2 * z.m]->rank);
      rhs += ir.rhs;
      for (size_t q = 0; q < ir.ind.size(); ++q) {
        const int32_t j = ir.ind[q];
        if (dense[j] == SEPABSENT) {
          dense[j] = 0.0;
          idx.push_back(j);
        }
        dense[j] += ir.val[q];
      }
      z.ops += 4.0 * static_cast<double>(ir.ind.size()) + 2.0;
    }
    size_t kept = 0;
    bool binary = true;
    for (int32_t j : idx) {
      if (!(std::fabs(dense[j]) > 1e-10)) {
        dense[j] = SEPABSENT;
        continue;
      }
      idx[kept++] = j;
      binary = binary && p.vtype[j] == 'B';
    }
    z.ops += 3.0 * static_cast<double>(idx.size());
    idx.resize(kept);
    const int32_t len = static_cast<int32_t>(kept);
    if (effort >= 6 && len > 0 && binary) {
      int32_t outcount = 0;
      double outrhs = 0.0;
      rc = sepcoveragg(z.s, n, p.vtype, z.lb, z.ub, z.x, rcabs.empty() ? nullptr : rcabs.data(),
                       rhs, z.tol, vblo, vbup, len, idx.data(), dense.data(), cover, &outcount,
                       &outrhs, outidx.data(), outval.data(), z.work);
      if (rc == 0 && outcount > 0) {
        rc = sepgenfile(z.s, outcount, outidx.data(), outval.data(), outrhs, z.x, CUT_ZEROHALF,
                        count, z.work, 1, rank + 1);
      }
    }
    if (rc == 0 && len > 0) {
      int32_t outcount = 0;
      double outrhs = 0.0;
      sepcmir(len, '<', idx.data(), dense.data(), n, z.lb, rhs, inf, z.tol, 0.01, z.ub,
              vbmap.data(), z.x, dist.data(), p.vtype, nullptr, kind.data(), n, cand.data(),
              tidx.data(), tcoef.data(), &outcount, &outrhs, outidx.data(), outdense.data(),
              z.work);
      if (outcount > 0) {
        int32_t cl = 0;
        for (int32_t q = 0; q < outcount; ++q) {
          const int32_t j = outidx[q];
          const double v = outdense[j];
          outdense[j] = SEPABSENT;
          if (std::fabs(v) > 1e-10) {
            outidx[cl] = j;
            outval[cl++] = v;
          }
        }
        z.ops += 2.0 * outcount;
        if (cl > 0) {
          rc = sepgenfile(z.s, cl, outidx.data(), outval.data(), outrhs, z.x, CUT_ZEROHALF, count,
                          z.work, 1, rank + 1);
        }
      }
    }
    for (int32_t j : idx) dense[j] = SEPABSENT;
    z.ops += 2.0 * static_cast<double>(kept);
  }
  z.ops += 2.0 * static_cast<double>(z.rows.size());
  return rc;
}

}  // namespace

int sepzerohalf(mipnode *node, mipsearch *search, const double *x, const int32_t *vblo,
                const int32_t *vbup, int32_t level, int32_t *count, workctr *work) {
  const mipprob &p = search->prob;
  if (p.m == 0 || p.m > 1000000000) return 0;
  // The effort: away from the root, or at the root with a zero-half level above 1 or an
  // aggressive cut setting, the active pool cuts of rank below it join the model rows.
  const parslot *par = mipenv(search)->par;
  const bool aggressive = par[P_Cuts].i > 1 || infproofcutsetting(search) == -3;
  const bool root = node == nullptr || node->data->depth == 0;
  int32_t effort = 0;
  if (!root) {
    effort = 2;
  } else if (level > 1 && aggressive) {
    effort = 10;
  } else if (level > 1 || aggressive) {
    effort = 5;
  }
  const cutpool *pool = search->pool;
  const int32_t npool = pool != nullptr ? pool->active.count : 0;
  const bool usepool = effort > 0 && pool != nullptr && npool + 2.0 * p.m <= 2000000000.0;
  zhsys z;
  z.s = search;
  z.p = &p;
  z.pool = usepool ? pool : nullptr;
  z.x = x;
  z.lb = mipcurlb(search);
  z.ub = mipcurub(search);
  z.tol = search->inttol;
  z.m = p.m;
  z.n = p.n;
  z.cache.resize(2 * static_cast<size_t>(p.m) + (usepool ? npool : 0));
  z.colrows.resize(static_cast<size_t>(p.n));
  z.colcount.assign(static_cast<size_t>(p.n), 0);
  z.pos.assign(static_cast<size_t>(p.n), -1);
  z.ops = 0.0;
  sepvbpairbounds(search, vblo, vbup, &z.vlb, &z.vub);
  z.ops += 4.0 * static_cast<double>(p.n) + 2.0 * static_cast<double>(p.m);
  // The budget grows with the work the search has spent so far.
  const double done = work != nullptr && work->rate > 0 ? work->work / work->rate : 0.0;
  z.limit = 1e8 + 0.1 * done;
  z.work = work;
  sepstop stop(search, work, STOPSTEP);
  z.stop = &stop;
  for (int32_t i = 0; i < p.m && z.rc == 0; ++i) {
    addrow(z, p.m + i);
    addrow(z, i);
  }
  if (usepool && z.rc == 0 && !trivial(z)) {
    for (int32_t k = 0; k < npool && z.rc == 0; ++k) {
      const mipcut *c = pool->active.cuts[k];
      if (c->type != CUT_GOMORY && c->rank < effort) addrow(z, 2 * p.m + k);
    }
    z.ops += 3.0 * static_cast<double>(npool);
  }
  if (z.rc != 0) {
    stop.finish(z.ops);
    return z.rc;
  }
  parityops ops{z};
  sepelimpresolve(z, ops);
  eliminate(z);
  int rc = 0;
  if (!stop.stopped) {
    z.limit *= 1.2;
    // At the root with effort the sums go through aggregation, elsewhere they are halved.
    rc = root && effort >= 5 ? aggrcuts(z, node, effort, vblo, vbup, count) : halfcuts(z, count);
  }
  stop.finish(z.ops);
  return rc;
}

}  // namespace zelvon
