// Infeasibility proofs of nodes: rewriting the proof of an infeasible node LP away from the
// bounds branching set above the node, and keeping the row it gives for later nodes.
//
// A proof reads sum_j c_j x_j <= rhs in its sense's form (the record's values times its sense):
// a combination of the LP rows with a non-negative weight on every '<' row, so every point of
// the problem satisfies it, while its least activity over the node's bounds exceeds rhs by the
// violation. Adding a further multiple of a row (non-negative for '<' rows, or down to removing
// the weight the row has) keeps it valid; where the multiple cancels the column whose branched
// bound the proof uses, the proof holds without that bound.
#include "mip/node/nodeproof.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/conflict/bndwork.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/miprowimplic.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "presolve/core/prefix.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// A column's share of the least activity: its lower bound for a positive coefficient, its
// upper bound for a negative one; an infinite bound gives minus infinity.
inline double leastterm(double c, double l, double u) {
  if (c > 1e-13) return mipinflb(l) ? kNegInf : c * l;
  if (c < -1e-13) return mipinfub(u) ? kNegInf : c * u;
  return 0.0;
}

inline double cleanvalue(double v) { return std::fabs(v) <= 1e-13 ? 0.0 : v; }

// The LP rows as the search holds them: the problem's rows, then the pool's active cuts.
struct lprows {
  lprows(const mipprob &prob, const cutpool *cuts, int32_t rows) : p(prob), pool(cuts), m(rows) {}
  const mipprob &p;
  const cutpool *pool;
  int32_t m;
  // Column-wise entries of the cut rows (built on first use).
  bool built = false;
  std::vector<int64_t> cbeg;
  std::vector<int32_t> crow;
  std::vector<double> cval;

  void row(int32_t i, int32_t *len, const int32_t **ind, const double **val, char *sense,
           double *rhs) const {
    if (i < p.m) {
      *len = static_cast<int32_t>(p.rbeg[i + 1] - p.rbeg[i]);
      *ind = p.rind + p.rbeg[i];
      *val = p.rval + p.rbeg[i];
      *sense = p.sense[i];
      *rhs = p.rhs[i];
      return;
    }
    const mipcut *c = pool->active.cuts[i - p.m];
    *len = c->nnz;
    *ind = c->ind;
    *val = c->val;
    *sense = c->sense;
    *rhs = c->rhs;
  }

  void buildcols(workctr *work) {
    built = true;
    const int32_t cuts = m - p.m;
    cbeg.assign(static_cast<size_t>(p.n) + 1, 0);
    int64_t nnz = 0;
    for (int32_t k = 0; k < cuts; ++k) {
      const mipcut *c = pool->active.cuts[k];
      for (int32_t e = 0; e < c->nnz; ++e) ++cbeg[static_cast<size_t>(c->ind[e]) + 1];
      nnz += c->nnz;
    }
    for (int32_t j = 0; j < p.n; ++j) cbeg[j + 1] += cbeg[j];
    crow.resize(static_cast<size_t>(nnz));
    cval.resize(static_cast<size_t>(nnz));
    std::vector<int64_t> fill(cbeg.begin(), cbeg.end() - 1);
    for (int32_t k = 0; k < cuts; ++k) {
      const mipcut *c = pool->active.cuts[k];
      for (int32_t e = 0; e < c->nnz; ++e) {
        const int64_t at = fill[c->ind[e]]++;
        crow[at] = p.m + k;
        cval[at] = c->val[e];
      }
    }
    charge(work, 2.0 * static_cast<double>(nnz) + p.n);
  }
};

// Marks of a column: its upper (U) or lower (L) bound changed at a level walked so far.
constexpr char kMarkU = 1;
constexpr char kMarkL = 2;

}  // namespace

int nodeproofpush(nodelpctx *ctx, mipnode *node, const double *lb, const double *ub,
                  workctr *work) {
  mipnodedata *d = node->data;
  if (d == nullptr || node->parent == nullptr || d->isroot != 0) return 0;
  nodelpinfo *info = d->lp;
  if (info == nullptr || info->proof == nullptr || info->proofbasic < 0 ||
      !(info->proofviol >= 1e-4)) {
    return 0;
  }
  const mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = info->proofrows;
  const cutpool *pool = s->pool;
  if (m < p.m || m - p.m > (pool != nullptr ? pool->active.count : 0) ||
      info->proofcap < n + m || (ctx != nullptr && ctx->lp->data->numconstrs != m)) {
    return 0;
  }
  const double sg = info->proofsense < 0 ? -1.0 : 1.0;
  const bndadaptmap *map = bndadaptcount(s->adaptmap) > 0 ? s->adaptmap : nullptr;
  try {
    lprows rows(p, pool, m);
    // The proof in its sense's form: c'x <= rhs', row weights y'.
    std::vector<double> c(static_cast<size_t>(n) + m);
    for (int32_t k = 0; k < n + m; ++k) c[k] = sg * info->proof[k];
    double *y = c.data() + n;
    double rhs = sg * info->proofrhs;
    double viol = info->proofviol;
    std::vector<char> mark(static_cast<size_t>(n), 0);
    std::vector<char> listed(static_cast<size_t>(n), 0);
    std::vector<int32_t> list;
    std::vector<char> used(static_cast<size_t>(m), 0);
    int32_t applied = 0;
    double units = 0.0;
    auto markcol = [&](int32_t j, char which) {
      if (j < 0 || j >= n) return;
      const bool uses = which == kMarkU ? c[j] < -1e-10 : c[j] > 1e-10;
      if (uses && listed[j] == 0) {
        listed[j] = 1;
        list.push_back(j);
      }
      mark[j] |= which;
      units += 3.0;
    };
    // One row tried against column j: 1 when it was added to the proof.
    auto tryrow = [&](int32_t j, int32_t x, double a, double floorviol) {
      units += 8.0;
      if (std::fabs(a) <= 0.001) return false;
      if (map != nullptr && x < p.m && bndadaptflagchg(map, ctx, x) != 0) return false;
      int32_t len = 0;
      const int32_t *ind = nullptr;
      const double *val = nullptr;
      char sense = '<';
      double b = 0.0;
      rows.row(x, &len, &ind, &val, &sense, &b);
      double mult = -c[j] / a;
      const double dir = mult > 0 ? 1.0 : -1.0;
      // A '<' row keeps a non-negative weight: a negative multiple takes back at most the
      // weight the row has.
      if (dir < 0 && sense != '=') mult = std::max(mult, std::min(-y[x], 0.0));
      if (mult * dir <= 1e-10) return false;
      const char bit = dir > 0 ? 1 : 2;
      if ((used[x] & bit) != 0) return false;
      used[x] |= bit;
      const bool positive = mult > 0;
      for (int32_t e = 0; e < len; ++e) {
        const int32_t k = ind[e];
        if (k == j) continue;
        const double ak = val[e];
        const double vk = c[k];
        units += 7.0;
        bool limit = false;
        if (ak * dir > 1e-13 && vk <= 1e-10) {
          limit = mipinflb(lb[k]) || (mark[k] & kMarkL) != 0 || p.vtype[k] == 'C';
        } else if (ak * dir < -1e-13 && vk >= -1e-10) {
          limit = mipinfub(ub[k]) || (mark[k] & kMarkU) != 0 || p.vtype[k] == 'C';
        }
        if (limit) {
          const double q = -vk / ak;
          mult = positive ? std::min(mult, q) : std::max(mult, q);
        }
        if (mult * dir <= 1e-10 || mult * dir > 1e8) return false;
      }
      // The violation with the multiple added.
      double next = viol - mult * b;
      for (int32_t e = 0; e < len && next > kNegInf; ++e) {
        const int32_t k = ind[e];
        const double before = leastterm(c[k], lb[k], ub[k]);
        const double after = leastterm(c[k] + val[e] * mult, lb[k], ub[k]);
        next = after == kNegInf ? kNegInf : next + (after - before);
      }
      units += 5.0 * len;
      if (!(next >= floorviol)) return false;
      for (int32_t e = 0; e < len; ++e) c[ind[e]] = cleanvalue(c[ind[e]] + val[e] * mult);
      c[j] = cleanvalue(c[j]);
      y[x] = cleanvalue(y[x] + mult);
      rhs += b * mult;
      viol = next;
      ++applied;
      units += 3.0 * len;
      return true;
    };
    for (const mipnode *level = node; level->parent != nullptr; level = level->parent) {
      units += 2.0;
      for (int32_t k = 0; k < level->nbdchg; ++k) {
        const nodebdchg &e = level->bdchg[k];
        if (e.sense != '>') markcol(e.col, kMarkU);
        if (e.sense != '<') markcol(e.col, kMarkL);
        if (e.sense != '<' && e.sense != '>') units += 1.0;
      }
      while (!list.empty()) {
        const int32_t j = list.back();
        list.pop_back();
        listed[j] = 0;
        units += 1.0;
        if (!((c[j] > 1e-10 && (mark[j] & kMarkL) != 0) ||
              (c[j] < -1e-10 && (mark[j] & kMarkU) != 0))) {
          continue;
        }
        const double floorviol = std::min(viol, 1e-4);
        for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1] && std::fabs(c[j]) > 1e-10; ++e) {
          if (p.cind[e] < m) tryrow(j, p.cind[e], p.cval[e], floorviol);
        }
        if (m > p.m && std::fabs(c[j]) > 1e-10) {
          if (!rows.built) rows.buildcols(work);
          for (int64_t e = rows.cbeg[j]; e < rows.cbeg[j + 1] && std::fabs(c[j]) > 1e-10; ++e) {
            tryrow(j, rows.crow[e], rows.cval[e], floorviol);
          }
        }
      }
    }
    charge(work, units);
    if (applied == 0) return 0;
    // Unit length of the column part; a vanished column part leaves the proof as it was.
    double squares = 0.0;
    for (int32_t j = 0; j < n; ++j) squares += c[j] * c[j];
    charge(work, 3.0 * (n + m));
    if (squares < 1e-4) return 0;
    const double f = 1.0 / std::sqrt(squares);
    double least = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      c[j] *= f;
      least += leastterm(c[j], lb[j], ub[j]);
    }
    for (int32_t i = 0; i < m; ++i) y[i] *= f;
    rhs *= f;
    for (int32_t k = 0; k < n + m; ++k) info->proof[k] = sg * c[k];
    info->proofrhs = sg * rhs;
    info->proofviol = least - rhs;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int nodeproofrow(mipworker *w, mipnode *node, const double *a, int32_t count,
                 const int32_t *ind, int32_t kind, double rhs, double scale, int *stored,
                 int32_t *propagated, workctr *work) {
  if (stored != nullptr) *stored = 0;
  if (propagated != nullptr) *propagated = 0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  if (env->par[P_ZELV_PAR_INFPROOF].i == 0) return 0;
  const mipprob &p = s->prob;
  confstore *cs = nullptr;
  int rc = bndnodeconfstore(&w->conf, s, &cs);
  if (rc != 0) return rc;
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  try {
    // A full store makes room first.
    const int32_t held = cs->count();
    if (held >= 1000 ||
        (held >= 100 && static_cast<double>(cs->ind.size()) >= 0.2 * static_cast<double>(p.nnz) + 2000.0)) {
      confstorethin(cs, work);
    }
    std::vector<int32_t> rind;
    std::vector<double> rval;
    bool big = false;
    bool small = false;
    const int32_t len = count < 0 ? p.n : count;
    for (int32_t k = 0; k < len; ++k) {
      const int32_t j = count < 0 ? k : ind[k];
      const double v = a[count < 0 ? j : k];
      if (j < 0 || j >= p.n || !(std::fabs(v) > 1e-10)) continue;
      rind.push_back(j);
      rval.push_back(v * scale);
      big = big || std::fabs(v) > 0.001;
      small = small || std::fabs(v) < 1e-4;
    }
    charge(work, 2.0 * static_cast<double>(rind.size()) + (count < 0 ? 1.0 : 2.0) * len);
    if (!big) return 0;
    int32_t nz = static_cast<int32_t>(rind.size());
    double r = rhs * scale;
    if (small) bndcutscale(rind.data(), rval.data(), &nz, &r, glb, gub, 1.0, 1e-4, work);
    if (nz < 2) return 0;
    int32_t moved = 0;
    rc = cutrowpropagate(s, node, nz, rind.data(), rval.data(), &moved, r, 1.0, work);
    if (rc != 0) return rc;
    if (propagated != nullptr) *propagated = moved;
    int32_t changed = 0;
    rc = cutcoeftighten(env, &nz, rind.data(), rval.data(), &r, mipcurlb(s), mipcurub(s),
                        p.vtype, 0, 0, &changed, work);
    if (rc != 0) return rc;
    if (nz < 2) return 0;
    bndcutnorm(rind.data(), rval.data(), &nz, &r, mipcurlb(s), mipcurub(s), 1e-4, work);
    if (nz < 2) return 0;
    // Binaries last: what each of them forces on the row's other columns becomes an
    // implication of the search.
    {
      std::vector<double> key(static_cast<size_t>(nz)), sval(static_cast<size_t>(nz));
      std::vector<int64_t> perm(static_cast<size_t>(nz));
      prebinlastscratch scratch{key.data(), perm.data(), sval.data()};
      int64_t nonbinary = 0;
      prerowbinlast(nz, rind.data(), rval.data(), p.vtype, mipcurlb(s), mipcurub(s), &scratch,
                    &nonbinary, work);
      rc = miprowimplics(env, &node->data->pend, s, mipcurlb(s), mipcurub(s), p.vtype, r, nz,
                         static_cast<int32_t>(nonbinary), rind.data(), rval.data(), '<', work);
      if (rc != 0) return rc;
    }
    rc = confstoreaddrow(cs, nz, rind.data(), rval.data(), r, kind);
    if (rc != 0) return rc;
    // The row propagated on the global bounds already, unless workers run in parallel: then
    // the store's global pass takes it up with the node's pending record.
    ++cs->added;
    if (mipinparallel(s) == 0) ++cs->globalseen;
    if (stored != nullptr) *stored = 1;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace zelvon
