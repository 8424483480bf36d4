// Gomory mixed-integer cuts from tableau rows (see sepgomory.h).
//
// The tableau row of a basic integer column x_B is formed as u [A I] with u the row of the
// basis inverse, over the search's own rows (model rows, then the active cuts) and their slacks
// (row + slack = right-hand side, slack >= 0, fixed at 0 for an equation). The equation
// u [A I] (x, s) = u b then holds for every point whatever u is, so the cut stays valid when u
// is only approximate; it is measured from the bounds the nonbasic variables sit at, and the
// slacks are written back as right-hand side minus row at the end.
#include "mip/separators/sepgomory.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/dual/spxprecision.h"
#include "lp/services/lpbinv.h"
#include "lp/services/lptabbound.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepbuild.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename V>
using evec = std::vector<V, envallocator<V>>;

constexpr int32_t MAXEVAL = 2000;   // candidates whose degradations are evaluated
constexpr int32_t MAXSOURCE = 200;  // tableau rows processed per call

bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

}  // namespace

template <typename T>
int sepgomory(mipnode *node, nodelpctx *ctx, const double *x, int32_t ncand, const int32_t *cand,
              int32_t K, int usecutoff, std::vector<int32_t> *list, int32_t *cutcount,
              workctr *work) {
  mipsearch *s = ctx->search;
  const mipprob &p = s->prob;
  ZLVmodel *lp = ctx->lp;
  if (lp == nullptr || lp->data == nullptr || lp->lpwork == nullptr) return 0;
  if (lp->status != ZLV_OPTIMAL || luupdatecount(lp->lpwork) != 0) return 0;
  const int32_t n = p.n;
  const int32_t m = lp->data->numconstrs;
  // The LP holds the search's rows: the model rows, then the active cuts.
  if (m < 1 || n < 3 || lp->data->numvars != n || s->pool == nullptr ||
      m != p.m + s->pool->active.count || modelisqp(lp) != 0) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  const int32_t focus = env->par[P_NumericFocus].i;
  const int32_t nv = n + m;
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  const double *llb = lp->data->lb;
  const double *lub = lp->data->ub;
  double units = 0.0;

  // Augmented rows: each inequality carries its slack n + i with coefficient 1.
  evec<int64_t> rbeg(static_cast<size_t>(m) + 1, 0, envallocator<int64_t>(env));
  evec<int32_t> rlen(static_cast<size_t>(m), 0, envallocator<int32_t>(env));
  evec<double> rrhs(static_cast<size_t>(m), 0.0, envallocator<double>(env));
  evec<char> rsense(static_cast<size_t>(m), '<', envallocator<char>(env));
  int64_t total = 0;
  for (int32_t i = 0; i < m; ++i) {
    const lprow r = searchlprow(s, i);
    rbeg[i] = total;
    total += r.len + (r.sense == '=' ? 0 : 1);
  }
  rbeg[m] = total;
  evec<int32_t> rind(static_cast<size_t>(total), 0, envallocator<int32_t>(env));
  evec<double> rval(static_cast<size_t>(total), 0.0, envallocator<double>(env));
  for (int32_t i = 0; i < m; ++i) {
    const lprow r = searchlprow(s, i);
    int64_t e = rbeg[i];
    for (int32_t t = 0; t < r.len; ++t, ++e) {
      rind[e] = r.ind[t];
      rval[e] = r.val[t];
    }
    if (r.sense != '=') {
      rind[e] = n + i;
      rval[e] = 1.0;
    }
    rlen[i] = static_cast<int32_t>(rbeg[i + 1] - rbeg[i]);
    rrhs[i] = r.rhs;
    rsense[i] = r.sense == '=' ? '=' : '<';
  }
  units += 4.0 * static_cast<double>(total) + 4.0 * m;

  // Bounds, values and types over the augmented space. A column is measured from the LP's
  // bounds; a bound of the LP tighter than the global one marks the column local: a row that
  // measures it from that bound is not used (its cut would hold only below this node).
  evec<double> lo(static_cast<size_t>(nv), 0.0, envallocator<double>(env));
  evec<double> up(static_cast<size_t>(nv), 0.0, envallocator<double>(env));
  evec<double> xv(static_cast<size_t>(nv), 0.0, envallocator<double>(env));
  evec<char> type(static_cast<size_t>(nv), 'C', envallocator<char>(env));
  evec<char> tightlo(static_cast<size_t>(n), 0, envallocator<char>(env));
  evec<char> tightup(static_cast<size_t>(n), 0, envallocator<char>(env));
  // The LP's model data stores scaled bounds (bound / column scale) when it holds scale factors.
  const double *cscale = lp->data->colscale;
  auto unscaled = [&](double b, int32_t j) {
    return cscale == nullptr || std::fabs(b) >= 1e30 ? b : b * cscale[j];
  };
  for (int32_t j = 0; j < n; ++j) {
    lo[j] = unscaled(llb[j], j);
    up[j] = unscaled(lub[j], j);
    xv[j] = x[j];
    type[j] = p.vtype[j] == 'C' ? 'C' : 'I';
    tightlo[j] = lo[j] > glb[j] + 1e-9 ? 1 : 0;
    tightup[j] = up[j] < gub[j] - 1e-9 ? 1 : 0;
  }
  for (int32_t i = 0; i < m; ++i) {
    double act = 0.0;
    bool introw = integral(rrhs[i]);
    for (int64_t e = rbeg[i]; e < rbeg[i + 1]; ++e) {
      const int32_t c = rind[e];
      if (c >= n) continue;
      act += rval[e] * x[c];
      introw = introw && type[c] != 'C' && integral(rval[e]);
    }
    lo[n + i] = 0.0;
    up[n + i] = rsense[i] == '=' ? 0.0 : 1e30;
    xv[n + i] = rrhs[i] - act;
    type[n + i] = introw ? 'I' : 'C';
  }
  units += 4.0 * nv;

  // Position codes: basis position of a basic variable strictly inside its bounds, else -1 at
  // the lower bound, -2 at the upper bound, -3 free or between its bounds.
  evec<int32_t> bhead(static_cast<size_t>(m), 0, envallocator<int32_t>(env));
  if (ZLVgetBasisHead(lp, bhead.data()) != 0) return 0;
  evec<int32_t> pos(static_cast<size_t>(nv), -3, envallocator<int32_t>(env));
  evec<char> basic(static_cast<size_t>(nv), 0, envallocator<char>(env));
  for (int32_t i = 0; i < m; ++i) {
    const int32_t v = bhead[i];
    if (v >= 0 && v < nv) {
      basic[v] = 1;
      pos[v] = i;
    }
  }
  for (int32_t v = 0; v < nv; ++v) {
    const double val = xv[v];
    const bool atlo = lo[v] > -1e30 && std::fabs(val - lo[v]) <= 1e-10;
    const bool atup = up[v] < 1e30 && std::fabs(val - up[v]) <= 1e-10;
    if (basic[v] != 0 && !atlo && !atup) continue;
    if (atlo) {
      pos[v] = -1;
    } else if (atup) {
      pos[v] = -2;
    } else if (basic[v] == 0) {
      // Nonbasic: at the nearer finite bound within a relative tolerance, else free.
      const double tol = 1e-9 * (1.0 + std::fabs(val));
      if (lo[v] > -1e30 && std::fabs(val - lo[v]) <= tol) {
        pos[v] = -1;
      } else if (up[v] < 1e30 && std::fabs(val - up[v]) <= tol) {
        pos[v] = -2;
      } else {
        pos[v] = -3;
      }
    }
  }

  // Substitution rows: an integral model row over integer columns at their bounds with one unit
  // entry on a side eliminates that column from the tableau rows.
  evec<int32_t> submap(static_cast<size_t>(n), -2, envallocator<int32_t>(env));
  for (int32_t j = 0; j < n; ++j) submap[j] = type[j] == 'C' ? -2 : -1;
  int32_t nsub = 0;
  for (int32_t i = 0; i < p.m; ++i) {
    const bool eq = rsense[i] == '=';
    if (!eq && (type[n + i] == 'C' || pos[n + i] >= 0)) continue;
    int32_t cand1 = -1, cand2 = -1;
    bool open1 = true, open2 = eq;
    bool seen1 = false, seen2 = false;
    bool complete = true;
    double c1 = 0.0, c2 = 0.0;
    for (int64_t e = rbeg[i]; e < rbeg[i + 1]; ++e) {
      const int32_t c = rind[e];
      if (c >= n) continue;  // the row's own slack
      const double a = rval[e];
      if (submap[c] != -1 || !integral(a) || (pos[c] != -1 && pos[c] != -2)) {
        complete = false;
        break;
      }
      const bool one = (a > 0.0) != (pos[c] == -1);
      bool &open = one ? open1 : open2;
      bool &seen = one ? seen1 : seen2;
      int32_t &cd = one ? cand1 : cand2;
      double &cc = one ? c1 : c2;
      if (seen) {
        open = false;
      } else {
        seen = true;
        if (std::fabs(std::fabs(a) - 1.0) <= 1e-10) {
          cd = c;
          cc = a;
        } else {
          open = false;
        }
      }
    }
    units += 2.0 * rlen[i];
    if (!complete) continue;
    const bool has1 = open1 && cand1 >= 0;
    const bool has2 = open2 && cand2 >= 0;
    if (!has1 && !has2) continue;
    for (int64_t e = rbeg[i]; e < rbeg[i + 1]; ++e) {
      if (rind[e] < n) submap[rind[e]] = -2;
    }
    const int32_t chosen = has2 ? cand2 : cand1;
    const double cc = has2 ? c2 : c1;
    submap[chosen] = cc > 0.0 ? i : -i - 3;
    ++nsub;
  }

  // Variable upper bounds x_j <= u_j x_b of columns and binaries at 0.
  evec<int32_t> vubmap(static_cast<size_t>(n), -1, envallocator<int32_t>(env));
  bool usevub = mipimplicvubslp(s, x, pos.data(), vubmap.data(), n, work) > 0;
  if (usevub) {
    // The bound x_j <= u_j x_b uses the LP's upper bound u_j: not when that is a local one.
    usevub = false;
    for (int32_t j = 0; j < n; ++j) {
      if (vubmap[j] >= 0 && tightup[j] != 0) vubmap[j] = -1;
      usevub = usevub || vubmap[j] >= 0;
    }
  }
  evec<double> vubub(static_cast<size_t>(n), 0.0, envallocator<double>(env));
  for (int32_t j = 0; j < n; ++j) vubub[j] = up[j];

  // Candidates.
  const double cutoffval = mipcutoffval(s);
  const double cutoff = usecutoff != 0 && cutoffval < 5e99 ? cutoffval : 5e99;
  evec<int32_t> src(static_cast<size_t>(std::max(ncand, 1)), 0, envallocator<int32_t>(env));
  evec<double> score(static_cast<size_t>(std::max(ncand, 1)), 0.0, envallocator<double>(env));
  int32_t nsrc = 0;
  for (int32_t c = 0; c < ncand; ++c) {
    const int32_t j = cand[c];
    if (j < 0 || j >= n || type[j] == 'C' || pos[j] < 0) continue;
    const double v = x[j];
    if (!(v - lo[j] >= 1e-4) || !(up[j] - v >= 1e-4) || std::fabs(v) > 1e6) continue;
    const double f = v - std::floor(v);
    if (f < 1e-4 || 1.0 - f < 1e-4) continue;
    src[nsrc++] = j;
  }
  units += 2.0 * ncand;
  const bool emptyobj = s->objstep == -1e100;
  mipworker *worker = mipturnworker(s);
  if (node != nullptr && worker != nullptr && (emptyobj || nsrc > MAXEVAL)) {
    evec<double> cache(2 * static_cast<size_t>(brcolscorerows(node, worker)), 0.0,
                       envallocator<double>(env));
    for (int32_t c = 0; c < nsrc; ++c) {
      const int32_t j = src[c];
      const double f = x[j] - std::floor(x[j]);
      double down = 0.0, upsc = 0.0;
      const int rc = brcolscore(node, worker, emptyobj ? 1 : 0, j, cache.data(), &down, f, 1.0 - f,
                                &upsc, work);
      if (rc != 0) return rc;
      score[c] = (down + 1e-6) * (upsc + 1e-6);
    }
    sortdbldesci(nsrc, score.data(), src.data());
  }
  if (!emptyobj) {
    const bool fixing = node != nullptr && node->data->depth == 0 && mipinparallel(s) == 0;
    double z = 0.0;
    if (node != nullptr && node->data->lp != nullptr) {
      z = node->data->lp->objval;
    } else if (ZLVgetdblattr(lp, "ObjVal", &z) != 0) {
      z = -1e100;
    }
    const int32_t neval = std::min(nsrc, MAXEVAL);
    int32_t kept = 0;
    bool changed = false;
    for (int32_t c = 0; c < neval; ++c) {
      if (c % 100 == 0 && limitcheck(env, work) != 0) return 0;
      const int32_t j = src[c];
      const double v = x[j];
      const double fl = std::floor(v);
      double dd = 0.0, du = 0.0;
      if (spxtabrowsel(lp, j, &dd, &du, work, v, fl, fl + 1.0) != 0) {
        dd = 0.0;
        du = 0.0;
      }
      if (fixing && z + dd > cutoff) {
        int rc = mipchgbound(s, j, '>', work, fl + 1.0);
        if (rc == 0 && z + du > cutoff) rc = mipchgbound(s, j, '<', work, fl);
        if (rc != 0) return rc;
        changed = true;
        continue;
      }
      if (fixing && z + du > cutoff) {
        const int rc = mipchgbound(s, j, '<', work, fl);
        if (rc != 0) return rc;
        changed = true;
        continue;
      }
      src[kept] = j;
      score[kept] = (du + 1e-6) * (dd + 1e-6);
      ++kept;
    }
    nsrc = kept;
    if (changed) {
      const int rc = mippropagate(s, work);
      if (rc != 0) return rc;
    }
    sortdbldesci(nsrc, score.data(), src.data());
  }
  if (nsrc == 0) {
    workcharge(work, units);
    return 0;
  }
  nsrc = std::min(nsrc, MAXSOURCE);

  // Row ranks: 0 for a model row, the cut's rank for a cut row; K for rows that may not be used
  // (huge coefficients, huge column values or slack values).
  evec<int32_t> rank(static_cast<size_t>(m), 0, envallocator<int32_t>(env));
  int32_t firstlimited = m;
  for (int32_t i = 0; i < m; ++i) {
    if (i >= p.m) rank[i] = s->pool->active.cuts[i - p.m]->rank;
    bool limit = std::fabs(xv[n + i]) >= 1e8;
    for (int64_t e = rbeg[i]; e < rbeg[i + 1] && !limit; ++e) {
      const int32_t c = rind[e];
      limit = (i < p.m && std::fabs(rval[e]) >= 1e8) || (c < n && std::fabs(x[c]) >= 1e8);
    }
    if (limit) rank[i] = K;
    if (rank[i] > 0 && firstlimited == m) firstlimited = i;
  }
  units += 2.0 * static_cast<double>(total);

  // Working vectors.
  evec<int32_t> bind(static_cast<size_t>(m), 0, envallocator<int32_t>(env));
  evec<T> bval(static_cast<size_t>(m), T(0), envallocator<T>(env));
  evec<int32_t> tind(static_cast<size_t>(nv), 0, envallocator<int32_t>(env));
  evec<T> tval(static_cast<size_t>(nv), T(0), envallocator<T>(env));
  evec<T> scratch(static_cast<size_t>(nv), T(0), envallocator<T>(env));
  evec<int32_t> mark(static_cast<size_t>(nv), 0, envallocator<int32_t>(env));
  evec<int32_t> kvar(static_cast<size_t>(nv), 0, envallocator<int32_t>(env));
  evec<T> kcoef(static_cast<size_t>(nv), T(0), envallocator<T>(env));  // complemented a'
  evec<double> cut(static_cast<size_t>(nv), SEPABSENT, envallocator<double>(env));
  evec<int32_t> cidx(static_cast<size_t>(nv) + n, 0, envallocator<int32_t>(env));
  evec<double> cval(static_cast<size_t>(nv) + n, 0.0, envallocator<double>(env));
  evec<double> prop(static_cast<size_t>(n), 0.0, envallocator<double>(env));
  evec<int32_t> propind(static_cast<size_t>(n), 0, envallocator<int32_t>(env));

  int rc = 0;
  for (int32_t c = 0; c < nsrc && rc == 0; ++c) {
    const int32_t j = src[c];
    const int32_t bp = pos[j];
    if (list != nullptr) list->push_back(j);
    binvvec<T> binv{0, bind.data(), bval.data()};
    rc = spxbinvi<T>(lp, bp, &binv, work);
    // No factor of the basis at hand (one waits for its refactorization): no cuts.
    if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
    if (rc != 0) return rc;
    if (binv.count == 0) continue;
    // Source rank.
    int32_t t = 0;
    int64_t bnnz = 0;
    if (binv.count < 0) {
      for (int32_t i = firstlimited; i < m; ++i) {
        if (std::fabs(binv.val[i]) > T(zero)) t = std::max(t, rank[i]);
      }
      for (int32_t i = 0; i < m; ++i) bnnz += binv.val[i] != T(0) ? 1 : 0;
    } else {
      for (int32_t q = 0; q < binv.count; ++q) t = std::max(t, rank[binv.ind[q]]);
      bnnz = binv.count;
    }
    if (t >= K) continue;
    if (t == 0 && list != nullptr) list->pop_back();
    // Tableau row.
    const bool densemode =
        binv.count < 0 || static_cast<double>(m) * n <= static_cast<double>(bnnz) * 3.0 * total;
    binvvec<T> row{0, tind.data(), tval.data()};
    T minmult = T(0), maxmult = T(0);
    septabrow<T>(densemode ? 1 : 0, m, n, scratch.data(), mark.data(), rbeg.data(), T(1e-5 * zero),
                 rlen.data(), rind.data(), rval.data(), &binv, &row,
                 nsub > 0 ? submap.data() : nullptr, nsub, usevub ? vubmap.data() : nullptr,
                 vubub.data(), &minmult, &maxmult, work);
    if (!(maxmult > T(zero))) continue;
    if (focus >= 1 && minmult < T(1e-13) * maxmult) continue;
    if (focus >= 2 && minmult < T(1e-10) * maxmult) continue;
    if (focus == 3 && minmult < T(1e-7) * maxmult) continue;
    // Nonbasic form: x_B + sum a_j x_j = beta with every other variable at a bound; beta is the
    // aggregated right-hand side minus the fixed variables, and the distances from the bounds
    // carry the row: x_B + sum a'_j d_j = beta' (a' = a at the lower bound, -a at the upper).
    // Without substitutions the right-hand side is the aggregated one, u b, exactly as the rows
    // give it; with them (their multipliers are not kept) it is read off the point, x_B.
    T beta = T(0);
    if (binv.count < 0) {
      for (int32_t i = 0; i < m; ++i) {
        if (std::fabs(binv.val[i]) > T(1e-5 * zero)) beta += binv.val[i] * T(rrhs[i]);
      }
    } else {
      for (int32_t q = 0; q < binv.count; ++q) beta += binv.val[q] * T(rrhs[binv.ind[q]]);
    }
    int32_t nk = 0;
    bool usable = true;
    bool local = false;
    bool anyvub = false;
    T abasic = T(0);
    const int32_t rowlen = row.count < 0 ? nv : row.count;
    T shift = T(0);  // sum a_j * bound_j over the variables at a bound and the fixed ones
    for (int32_t q = 0; q < rowlen && usable; ++q) {
      const int32_t v = row.count < 0 ? q : row.ind[q];
      const T a = row.val[q];
      if (v == j) {
        abasic = a;
        continue;
      }
      if (!(std::fabs(a) >= T(1e-10))) continue;
      if (!(up[v] - lo[v] >= 1e-10)) {
        if (v < n && (tightlo[v] != 0 || tightup[v] != 0)) local = true;
        shift += a * T(lo[v]);
        continue;
      }
      if (pos[v] == -3) {
        usable = false;
      } else if (pos[v] >= 0) {
        usable = false;
      } else {
        const bool atlo = pos[v] == -1;
        if (v < n && ((atlo && tightlo[v] != 0) || (!atlo && tightup[v] != 0))) local = true;
        shift += a * T(atlo ? lo[v] : up[v]);
        kvar[nk] = v;
        kcoef[nk] = atlo ? a : -a;
        ++nk;
        if (v < n && usevub && vubmap[v] >= 0) anyvub = true;
      }
    }
    units += 5.0 * rowlen;
    if (!usable || local || std::fabs(abasic - T(1)) > T(1e-10)) continue;
    // The row in distances: x_B + sum a' d = beta - shift (= x_B at the point).
    const T bprime = nsub > 0 ? T(x[j]) : beta - shift;
    // A tableau row of model rows only is a globally valid row: propagated on the global
    // bounds while its slack terms all have one sign (they are nonnegative).
    if (t == 0 && nsub == 0 && !anyvub && s->adaptmap == nullptr) {
      int32_t np = 0;
      bool slpos = true, slneg = true;
      for (int32_t q = 0; q < rowlen; ++q) {
        const int32_t v = row.count < 0 ? q : row.ind[q];
        const T a = row.val[q];
        if (a == T(0)) continue;
        if (v >= n) {
          slpos = slpos && a > T(0);
          slneg = slneg && a < T(0);
          continue;
        }
        propind[np] = v;
        prop[np] = static_cast<double>(a);
        ++np;
      }
      // sum a_j x_j + (slack terms) = u b: with nonnegative slack terms the columns are at most
      // u b, with nonpositive ones at least u b (both for an equation of columns only).
      for (int side = 0; side < 2 && np > 0; ++side) {
        if (!(side == 0 ? slpos : slneg)) continue;
        rc = cutrowpropagate(s, nullptr, np, propind.data(), prop.data(), nullptr,
                             static_cast<double>(beta), side == 0 ? 1.0 : -1.0, work);
        if (rc != 0) return rc;
      }
    }
    if (nk == 0) continue;
    // Multiplier search: integer terms first.
    {
      int32_t head = 0;
      for (int32_t q = 0; q < nk; ++q) {
        if (type[kvar[q]] != 'C') {
          std::swap(kvar[q], kvar[head]);
          std::swap(kcoef[q], kcoef[head]);
          ++head;
        }
      }
    }
    int32_t nint = 0;
    T npos = T(0), nneg = T(0);
    for (int32_t q = 0; q < nk; ++q) {
      if (type[kvar[q]] != 'C') {
        ++nint;
      } else if (kcoef[q] > T(0)) {
        npos += kcoef[q] * kcoef[q];
      } else {
        nneg += kcoef[q] * kcoef[q];
      }
    }
    npos = std::sqrt(npos);
    nneg = std::sqrt(nneg);
    if (npos < T(1e-10)) npos = T(0);
    if (nneg < T(1e-10)) nneg = T(0);
    T best = T(0);
    int variant = -1;
    T bestf0 = T(0);
    int32_t bestk = 0;
    for (int32_t k = 1; k <= 7; ++k) {
      const T kb = T(k) * bprime;
      const T f0 = kb - std::floor(kb);
      if (f0 < T(1e-4) || T(1) - f0 < T(1e-4)) continue;
      const T cpart = (T(k) * nneg / (T(1) - f0)) * (T(k) * nneg / (T(1) - f0)) +
                      (T(k) * npos / f0) * (T(k) * npos / f0);
      if (cpart > T(1e12) || std::sqrt(cpart) * best > T(0.9090909090909091)) continue;
      T s0 = cpart, s1 = cpart, s2 = cpart;
      const bool strong = nneg == T(0) && f0 > T(0.0003) && f0 < T(0.9997);
      const bool negated = npos == T(0) && T(1) - f0 > T(0.0003) && T(1) - f0 < T(0.9997);
      for (int32_t q = 0; q < nint; ++q) {
        const T y = T(k) * kcoef[q];
        const T g0 = sepgmicoef<T>(y, f0);
        s0 += g0 * g0;
        if (strong) {
          const T g1 = sepgmicoefk<T>(y, f0);
          s1 += g1 * g1;
        }
        if (negated) {
          const T g2 = sepgmicoefk<T>(-y, T(1) - f0);
          s2 += g2 * g2;
        }
      }
      units += 3.0 * nint;
      bool stop = false;
      auto consider = [&](T sum, int var, T ff, int32_t kk) {
        const T eff = T(1) / std::sqrt(sum + T(1e-10));
        if (eff > T(1.1) * best && eff > T(1e-6)) {
          best = eff;
          variant = var;
          bestf0 = ff;
          bestk = kk;
          if (eff > T(1e9)) stop = true;
        }
      };
      consider(s0, 0, f0, k);
      if (!stop && strong) consider(s1, 1, f0, k);
      if (!stop && negated) consider(s2, 1, T(1) - f0, -k);
      if (stop) break;
    }
    if (variant < 0) continue;
    // The cut in distances: sum c_j d_j >= 1; in the variables: sum coef_j x_j >= rhs.
    const T f0 = bestf0;
    int32_t clen = 0;
    T crhs = T(1);
    bool oncuts = false;
    auto addterm = [&](int32_t v, double value) {
      if (cut[v] == SEPABSENT) {
        cut[v] = 0.0;
        cidx[clen++] = v;
      }
      cut[v] += value;
    };
    for (int32_t q = 0; q < nk; ++q) {
      const int32_t v = kvar[q];
      const T y = T(bestk) * kcoef[q];
      T cc;
      if (type[v] == 'C') {
        cc = y > T(0) ? y / f0 : -y / (T(1) - f0);
      } else {
        cc = sepgmicoeffns<T>[variant](y, f0);
      }
      if (!(std::fabs(cc) >= T(1e-10))) continue;
      const bool atlo = pos[v] == -1;
      const T coef = atlo ? cc : -cc;
      crhs += coef * T(atlo ? lo[v] : up[v]);
      if (v < n && usevub && vubmap[v] >= 0) {
        // Undo x_v -> t_v = u_v x_b - x_v: coef t_v = coef u_v x_b - coef x_v.
        addterm(vubmap[v], static_cast<double>(coef) * vubub[v]);
        addterm(v, -static_cast<double>(coef));
      } else {
        addterm(v, static_cast<double>(coef));
      }
    }
    // Slacks written back: s_i = rhs_i - row_i.
    double rhsd = static_cast<double>(crhs);
    const int32_t before = clen;
    for (int32_t q = 0; q < before; ++q) {
      const int32_t v = cidx[q];
      if (v < n) continue;
      const double sc = cut[v];
      cut[v] = 0.0;
      if (!(std::fabs(sc) > 1e-13)) continue;
      const int32_t i = v - n;
      if (i >= p.m) oncuts = true;
      rhsd -= sc * rrhs[i];
      for (int64_t e = rbeg[i]; e < rbeg[i + 1]; ++e) {
        if (rind[e] < n) addterm(rind[e], -sc * rval[e]);
      }
    }
    // Compaction into a '<' row: -coef x <= -rhs. A tiny coefficient goes to the right-hand
    // side at the bound where it counts most (none: no cut).
    int32_t len = 0;
    double big = 0.0, small = 1e100;
    bool bad = false;
    for (int32_t q = 0; q < clen; ++q) {
      const int32_t v = cidx[q];
      const double cv = cut[v];
      cut[v] = SEPABSENT;
      if (v >= n) continue;
      if (!(std::fabs(cv) > 1e-10)) {
        if (cv == 0.0) continue;
        const double bound = cv > 0.0 ? gub[v] : glb[v];
        if (std::fabs(bound) >= 1e30) {
          bad = true;
        } else {
          rhsd -= cv * bound;
        }
        continue;
      }
      cidx[len] = v;
      cval[len] = -cv;
      ++len;
      big = std::max(big, std::fabs(cv));
      small = std::min(small, std::fabs(cv));
    }
    units += 4.0 * clen;
    if (bad || len == 0 || !std::isfinite(rhsd)) continue;
    if (big > small * (oncuts ? 1e4 : 1e7)) continue;
    sortintascd(len, cidx.data(), cval.data());
    double urhs = -rhsd;
    if (minmult * T(1e6) < maxmult) urhs += 1e-6;
    if (cutviolcheck(len, cidx.data(), cval.data(), '<', glb, gub, urhs, 0.0, 1e-4, x) == 0) {
      continue;
    }
    int added = 0;
    rc = cutaddpool(s, len, cidx.data(), cval.data(), '<', CUT_GOMORY, urhs, 0, &added, work, 0, 0,
                    0, 0, t + 1);
    if (rc != 0) return rc;
    if (added != 0) ++*cutcount;
    if (list != nullptr && !list->empty() && list->back() == j) list->pop_back();
    if (envpollcallback(env, work) != 0) break;
  }
  workcharge(work, units);
  return rc;
}

template int sepgomory<double>(mipnode *, nodelpctx *, const double *, int32_t, const int32_t *,
                               int32_t, int, std::vector<int32_t> *, int32_t *, workctr *);
template int sepgomory<long double>(mipnode *, nodelpctx *, const double *, int32_t,
                                    const int32_t *, int32_t, int, std::vector<int32_t> *,
                                    int32_t *, workctr *);

int sepgomorydisp(mipnode *node, nodelpctx *ctx, const double *x, int32_t ncand,
                  const int32_t *cand, int32_t K, int usecutoff, std::vector<int32_t> *list,
                  int32_t *cutcount, workctr *work) {
  ZLVmodel *lp = ctx != nullptr ? ctx->lp : nullptr;
  if (lp == nullptr || lp->lpwork == nullptr) return 0;
  try {
    if (lp->lpwork->quad != 0) {
      return sepgomory<long double>(node, ctx, x, ncand, cand, K, usecutoff, list, cutcount, work);
    }
    return sepgomory<double>(node, ctx, x, ncand, cand, K, usecutoff, list, cutcount, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
