// Row-pair branching for set-partitioning structure: when the chosen binary column has lopsided
// pseudocosts, two tight all-ones rows with right-hand side 1 that share fractional columns give
// a balanced dichotomy instead. In every integer solution either one column covers both rows
// (then no column covering only one of them is used) or none does: one child forbids the columns
// covering exactly one of the rows, the other the columns covering both.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/branch/branch.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

bool fractional(double v) { return v - std::floor(v + 1e-5) > 1e-5; }

double pairscore(double p, double q) {
  return std::sqrt((std::max(p, 1e-10) + 1e-5) * (std::max(q, 1e-10) + 1e-5)) - 1e-5;
}

// An all-ones row with right-hand side 1 over binaries only, counted as -1 otherwise.
bool partitionrow(const mipprob &p, int32_t r) {
  if (std::fabs(p.rhs[r] - 1.0) > 1e-10) return false;
  for (int64_t q = p.rbeg[r]; q < p.rbeg[r + 1]; ++q) {
    const int32_t k = p.rind[q];
    if (std::fabs(p.rval[q] - 1.0) > 1e-10 || p.vtype[k] != 'B' || p.lb[k] < 0) return false;
  }
  return p.rbeg[r + 1] > p.rbeg[r];
}

}  // namespace

int brpartrowcount(const mipprob &p, int32_t *memo, const double *x, const double *rowval,
                   int32_t r, workctr *work) {
  if (memo[r] != 0) return memo[r];
  memo[r] = -1;
  if (std::fabs(p.rhs[r] - 1.0) > 1e-10) return -1;
  // Tight: an equality, or a row whose slack at the LP point is at most 1e-6.
  if (p.sense[r] != '=' && (rowval == nullptr || rowval[r] > 1e-6)) return -1;
  int32_t count = 0;
  const int64_t b = p.rbeg[r];
  const int64_t e = p.rbeg[r + 1];
  workadd(work, 2.0 * static_cast<double>(e - b) * work->rate);
  for (int64_t q = b; q < e; ++q) {
    const int32_t k = p.rind[q];
    // Only binaries make the dichotomy complete: a continuous or negative-valued column could
    // cover both rows in part.
    if (std::fabs(p.rval[q] - 1.0) > 1e-10 || p.vtype[k] != 'B' || p.lb[k] < 0) return -1;
    if (fractional(x[k])) ++count;
  }
  memo[r] = count;
  return count;
}

int brrowpair(mipsearch *s, const double *x, const double *rowval, mipworker *w, int32_t j,
              int32_t *r1, int32_t *r2, int32_t *kind, workctr *work) {
  *r1 = *r2 = -1;
  *kind = -1;
  if (!fractional(x[j])) return 0;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const size_t m = static_cast<size_t>(std::max(p.m, 1));
  evec<int32_t> memo(m, 0, envallocator<int32_t>(env));
  // The first row: the most fractional columns, at least 6; equality rows first.
  int32_t R = -1;
  int32_t best = 6;
  bool besteq = false;
  for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
    const int32_t r = p.cind[q];
    if (r >= p.m) continue;
    const int32_t k = brpartrowcount(p, memo.data(), x, rowval, r, work);
    if (k > best || (k == best && !besteq)) {
      best = k;
      R = r;
      besteq = p.sense[r] == '=';
    }
  }
  if (R < 0) return 0;
  evec<int32_t> count(m, 0, envallocator<int32_t>(env));
  evec<double> maxup(m, 0.0, envallocator<double>(env));
  evec<double> dnsum(m, 0.0, envallocator<double>(env));
  evec<double> valsum(m, 0.0, envallocator<double>(env));
  evec<int32_t> listed{envallocator<int32_t>(env)};
  const bool Req = p.sense[R] == '=';
  const brpctable *pc = brpcof(s, BRPC_OBJ);
  for (int64_t q = p.rbeg[R]; q < p.rbeg[R + 1]; ++q) {
    const int32_t F = p.rind[q];
    const double v = x[F];
    if (!fractional(v)) continue;
    double dF = 0, uF = 0;
    brpcscore(w, pc, nullptr, F, &dF, &uF, v);
    for (int64_t t = p.cbeg[F]; t < p.cbeg[F + 1]; ++t) {
      const int32_t P = p.cind[t];
      if (P >= p.m || P == R) continue;
      if (!Req && p.sense[P] != '=') continue;
      if (brpartrowcount(p, memo.data(), x, rowval, P, work) <= 0) continue;
      maxup[P] = count[P] == 0 ? uF : std::max(maxup[P], uF);
      dnsum[P] += dF;
      valsum[P] += v;
      if (++count[P] == 2) listed.push_back(P);
    }
    workadd(work, 4.0 * static_cast<double>(p.cbeg[F + 1] - p.cbeg[F]) * work->rate);
  }
  int32_t winner = -1;
  double bestscore = -1.0;
  for (const int32_t P : listed) {
    const double sv = valsum[P];
    if (std::min(sv, 1.0 - sv) < 0.1) continue;
    const double sc = pairscore(maxup[P], dnsum[P]);
    if (sc > bestscore) {
      bestscore = sc;
      winner = P;
    }
  }
  if (winner < 0) return 0;
  *r1 = R;
  *r2 = winner;
  *kind = 4;
  return 0;
}

void brrowclasses(mipsearch *s, workctr *work) {
  if (s->rowclassset != 0) return;
  const mipprob &p = s->prob;
  s->rowclass[0] = s->rowclass[1] = 0;
  for (int32_t r = 0; r < p.m; ++r) {
    if (partitionrow(p, r)) ++s->rowclass[p.sense[r] == '=' ? 0 : 1];
  }
  workadd(work, 2.0 * static_cast<double>(p.rbeg[p.m]) * work->rate);
  s->rowclassset = 1;
}

int brpairtest(mipnode *node, mipworker *w, int32_t j, int32_t *r1, int32_t *r2, workctr *work) {
  *r1 = *r2 = -1;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  if (j < 0 || j >= p.n || p.vtype[j] != 'B' || d->lp == nullptr || d->lp->x == nullptr) return 0;
  brrowclasses(s, work);
  if (s->rowclass[0] <= 0 || s->rowclass[0] + s->rowclass[1] <= 1) return 0;
  const double v = d->lp->x[j];
  double dn = 0, up = 0, di = 0, ui = 0;
  brpcscore(w, brpcof(s, BRPC_OBJ), nullptr, j, &dn, &up, v);
  brpcscore(w, brpcof(s, BRPC_INF), nullptr, j, &di, &ui, 0.5);
  if (!(10.0 * dn + 1e-10 < up || 10.0 * di + 1e-10 < ui)) return 0;
  int32_t kind = -1;
  int rc = brrowpair(s, d->lp->x, d->lp->rowval, w, j, r1, r2, &kind, work);
  if (rc != 0 || kind != 4) *r1 = *r2 = -1;
  return rc;
}

int brpairrows(mipnode *node, mipworker *w, int32_t r1, int32_t r2, const double *dnest,
               const double *upest, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double *ub = w->dom->ub;
  evec<char> cover(static_cast<size_t>(std::max(p.n, 1)), 0, envallocator<char>(env));
  for (const int32_t r : {r1, r2}) {
    for (int64_t q = p.rbeg[r]; q < p.rbeg[r + 1]; ++q) ++cover[p.rind[q]];
    workadd(work, 2.0 * static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]) * work->rate);
  }
  // Estimates from the node's (the caller sets it from the candidates' estimates): each child
  // pays the down side of the candidates it forbids. Without the candidates' estimates (dnest
  // or upest NULL) they are the pseudocost scores.
  double est[2] = {d->estimate, d->estimate};
  if (d->lp != nullptr) {
    for (int32_t k = 0; k < d->lp->ncand[0]; ++k) {
      const int32_t c = d->lp->cand[k];
      if (cover[c] == 0) continue;
      double dn = 0, up = 0;
      if (dnest != nullptr && upest != nullptr) {
        dn = dnest[k];
        up = upest[k];
      } else {
        brpcscore(w, brpcof(s, BRPC_OBJ), brpcof(s, BRPC_RC), c, &dn, &up, d->lp->x[c]);
      }
      est[cover[c] == 1 ? 0 : 1] += dn - std::min(dn, up);
    }
    workadd(work, 2.0 * d->lp->ncand[0] * work->rate);
  }
  mipnode *child[2] = {nullptr, nullptr};
  nodebdchgbuf buf(env);
  int rc = 0;
  for (int c = 0; c < 2 && rc == 0; ++c) {
    rc = nodecreate(node, s, &child[c]);
    if (rc != 0) break;
    // Child 0: the columns covering exactly one row; child 1: those covering both. The changes
    // are the branching itself: none may be filtered away.
    const int32_t want = c == 0 ? 1 : 2;
    int32_t changes = 0;
    const char sense = '<';
    const double zero = 0.0;
    for (const int32_t r : {r1, r2}) {
      if (c == 1 && r == r2) break;
      for (int64_t q = p.rbeg[r]; q < p.rbeg[r + 1] && rc == 0; ++q) {
        const int32_t k = p.rind[q];
        if (cover[k] == want && ub[k] > 0) {
          rc = nodebufbdchgs(child[c], nullptr, &buf.list, 1, &k, &zero, &sense, 1, work);
          ++changes;
        }
      }
    }
    if (rc == 0) rc = nodeflushbdchgs(child[c], nullptr, nullptr, buf.list, work);
    if (rc != 0) break;
    mipnodedata *cd = child[c]->data;
    cd->bound = std::max(cd->bound, d->bound);
    cd->estimate = est[c];
    // A child forbids columns, not one side of a column: fixing over orbits below it could map
    // a point onto one that neither child holds.
    cd->symphase = 0;
    // Every column the child forbids counts towards its priority.
    cd->prio = static_cast<int32_t>(std::min(static_cast<double>(d->prio) + changes, 2e9));
    const int32_t nfrac = d->lp != nullptr ? std::max(d->lp->ncand[0], 0) : 0;
    cd->key = s->main->objstep == -MIP_INF
                  ? nfrac + static_cast<double>(cd->prio) / std::max(p.n, 1)
                  : brchildkey(s, cd->bound, nfrac, d->depth, 0);
  }
  if (rc != 0) {
    for (mipnode *c : child) {
      if (c != nullptr) noderelease(env, c, nullptr, NODE_GONE);
    }
    return rc;
  }
  // The child with the smaller estimate goes first.
  const int first = est[1] < est[0] ? 1 : 0;
  mipnode *order[2] = {child[first], child[1 - first]};
  return nodehandover(env, w, order, 2);
}

}  // namespace zelvon
