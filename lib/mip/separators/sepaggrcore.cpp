// The aggregation core: one aggregated row turned into cuts. The row is copied into the
// context's working row, columns defined by other rows are substituted, and every family the
// levels enable runs on the result: flow cover, cover, GUB cover, knapsack cover, c-MIR and
// strong Chvatal-Gomory. Their cuts are written back through the row copy (slack columns become
// their rows) and filed; the row is then offered to the mixing collector.
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/sepcoveragg.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepaggr.h"
#include "mip/separators/sepbuild.h"
#include "mip/separators/sepgeneral.h"
#include "mip/separators/sepgubrow.h"
#include "mip/separators/sepknapsack.h"
#include "mip/separators/sepknapsackrow.h"
#include "mip/separators/sepmixing.h"
#include "mip/separators/sepstrongcg.h"
#include "runtime/workctr.h"

namespace zelvon {

// Scratch of the builders that keep their own (vectors sized on use).
struct sepaggrbuilders {
  sepcoveraggscratch cover;
  sepgubrowscratch gub;
  sepstrongcgscratch scg;
  knapscratch knap;
  // The flow cover's row: terms, the binaries of their variable upper bounds as extra slots.
  std::vector<double> fa, flb, fub, fx, fyval, fcutx, fcut;
  std::vector<char> fkind;
  std::vector<int32_t> fvbin, fvslot, fvar, fslotof;
  std::vector<int32_t> pidx;  // propagation row
  std::vector<double> pval;
};

sepaggrbuilders *sepaggrbuildersnew() { return new (std::nothrow) sepaggrbuilders(); }
void sepaggrbuildersfree(sepaggrbuilders *b) { delete b; }

namespace {

constexpr double MINEFF = 9.999999999999999e-06;

bool absent(double v) { return v == SEPABSENT; }

// Adds a to entry j of the working row, listing j when it was absent.
void wadd(sepaggrctx *c, int32_t *len, int32_t j, double a) {
  if (absent(c->wdense[j])) {
    c->wdense[j] = 0.0;
    c->widx[(*len)++] = j;
  }
  c->wdense[j] += a;
}

// Adds mult times row r of the copy (slack included) to the working row.
void waddrow(sepaggrctx *c, int32_t *len, double *rhs, int32_t r, double mult) {
  const int64_t b = c->rowbeg[r];
  for (int32_t t = 0; t < c->rowlen[r]; ++t)
    wadd(c, len, c->rowidx[b + t], mult * c->rowval[b + t]);
  *rhs += mult * c->rowrhs[r];
}

// Removes entries of magnitude 1e-10 or less and entries on fixed columns (at their midpoint).
void wclean(sepaggrctx *c, int32_t *len, double *rhs, double *units) {
  int32_t kept = 0;
  for (int32_t k = 0; k < *len; ++k) {
    const int32_t j = c->widx[k];
    const double v = c->wdense[j];
    if (!(std::fabs(v) > 1e-10)) {
      c->wdense[j] = SEPABSENT;
      continue;
    }
    if (c->ub[j] - c->lb[j] <= 1e-10) {
      *rhs -= v * 0.5 * (c->lb[j] + c->ub[j]);
      c->wdense[j] = SEPABSENT;
      continue;
    }
    c->widx[kept++] = j;
  }
  *units += 2.0 * *len;
  *len = kept;
}

}  // namespace

// The row sum dense x <= rhs handed to global-bound propagation over its structural columns:
// a model-row slack term moves to the right-hand side at the bound that keeps the row valid
// (the propagation reads column bounds only; without that bound nothing is propagated), a
// pool-row slack of positive coefficient is dropped and one of coefficient 0 or less gives
// nothing. Only outside the parallel phase, and only when the working bounds were made from the
// search's global bound store: the fixed columns folded into the right-hand sides are then
// fixed in every node.
int sepaggrpropagaterow(sepaggrctx *c, int32_t len, const int32_t *idx, const double *dense,
                        double rhs, workctr *work) {
  mipsearch *s = c->search;
  if (mipinparallel(s) != 0) return 0;
  if (c->srclb != mipcurlb(s) || c->srcub != mipcurub(s)) return 0;
  const double inf = mipenv(s)->par[P_ZELV_PAR_INFBOUND].d;
  sepaggrbuilders *b = c->builders;
  b->pidx.clear();
  b->pval.clear();
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = idx[k];
    const double v = dense[j];
    if (!(std::fabs(v) > 1e-10)) continue;
    if (j < c->n) {
      b->pidx.push_back(j);
      b->pval.push_back(v);
    } else if (j < c->n + c->m) {
      const double bd = v > 0.0 ? c->lb[j] : c->ub[j];
      if (std::fabs(bd) >= inf) return 0;
      rhs -= v * bd;
    } else if (v <= 0.0) {
      return 0;
    }
  }
  if (b->pidx.empty()) return 0;
  return cutrowpropagate(s, nullptr, static_cast<int32_t>(b->pidx.size()), b->pidx.data(),
                         b->pval.data(), nullptr, rhs, 1.0, work);
}

namespace {

// Files the cut left in odense/oidx (count entries) through the row copy.
int filecut(sepaggrctx *c, int32_t count, double rhs, double violrel, int32_t type, int32_t rank,
            int32_t *cuts, workctr *work) {
  return sepbuildcut(c->node, c->search, c->x, count, c->oidx, c->odense, rhs, 0.0, violrel, -1.0,
                     c->oval, c->rowrhs, c->rowbeg, c->rowlen, c->rowidx, c->rowval, type, rank,
                     cuts, work, c->lb, c->ub);
}

// Scatters a sparse cut into odense/oidx and files it.
int filesparse(sepaggrctx *c, int32_t count, const int32_t *idx, const double *val, double rhs,
               int32_t type, int32_t rank, int32_t *cuts, workctr *work) {
  int32_t len = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = idx[k];
    if (absent(c->odense[j])) {
      c->odense[j] = 0.0;
      c->oidx[len++] = j;
    }
    c->odense[j] += val[k];
  }
  return filecut(c, len, rhs, 0.0, type, rank, cuts, work);
}

// The lifted flow cover of the working row (len entries, sum <= rhs) into odense/oidx; the count
// of its entries, 0 when none.
int32_t flowcover(sepaggrctx *c, int32_t len, double rhs, double *outrhs, double *units) {
  sepaggrbuilders &f = *c->builders;
  const double inf = mipenv(c->search)->par[P_ZELV_PAR_INFBOUND].d;
  f.fa.clear();
  f.flb.clear();
  f.fub.clear();
  f.fx.clear();
  f.fyval.clear();
  f.fkind.clear();
  f.fvbin.clear();
  f.fvslot.clear();
  f.fvar.clear();
  if (f.fslotof.size() < static_cast<size_t>(c->ncols)) f.fslotof.assign(c->ncols, -1);
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = c->widx[k];
    char kind = 'C';
    int32_t y = -1;
    if (c->coltype[j] != 'C') {
      kind = c->coltype[j] == 'B' && c->lb[j] == 0.0 && c->ub[j] == 1.0 ? 'B' : 'I';
    } else if (c->vub[j] >= 0 && c->lb[j] == 0.0 && c->ub[j] < inf) {
      y = c->vub[j];
    }
    f.fslotof[j] = static_cast<int32_t>(f.fvar.size());
    f.fa.push_back(c->wdense[j]);
    f.flb.push_back(c->lb[j]);
    f.fub.push_back(c->ub[j]);
    f.fx.push_back(c->x[j]);
    f.fkind.push_back(kind);
    f.fvbin.push_back(y);
    f.fyval.push_back(y >= 0 ? c->x[y] : 0.0);
    f.fvar.push_back(j);
  }
  for (int32_t t = 0; t < len; ++t) {
    const int32_t y = f.fvbin[t];
    if (y < 0) {
      f.fvslot.push_back(-1);
      continue;
    }
    if (f.fslotof[y] < 0) {
      f.fslotof[y] = static_cast<int32_t>(f.fvar.size());
      f.fvar.push_back(y);
    }
    f.fvslot.push_back(f.fslotof[y]);
  }
  const int32_t ncut = static_cast<int32_t>(f.fvar.size());
  f.fcutx.resize(static_cast<size_t>(ncut));
  for (int32_t q = 0; q < ncut; ++q) f.fcutx[q] = c->x[f.fvar[q]];
  f.fcut.assign(static_cast<size_t>(ncut), 0.0);
  flowrowin in{len,
               f.fa.data(),
               f.fkind.data(),
               f.flb.data(),
               f.fub.data(),
               f.fx.data(),
               f.fvbin.data(),
               f.fyval.data(),
               f.fvslot.data(),
               ncut,
               f.fcutx.data(),
               rhs,
               inf,
               mipenv(c->search)->par[P_IntFeasTol].d,
               MINEFF};
  const int formed = sepflowcover(in, f.fcut.data(), outrhs, units);
  for (int32_t q = 0; q < ncut; ++q) f.fslotof[f.fvar[q]] = -1;
  if (formed == 0) return 0;
  int32_t cnt = 0;
  for (int32_t q = 0; q < ncut; ++q) {
    const double h = f.fcut[q];
    if (h == 0.0) continue;
    const int32_t j = f.fvar[q];
    if (absent(c->odense[j])) {
      c->odense[j] = 0.0;
      c->oidx[cnt++] = j;
    }
    c->odense[j] += h;
  }
  return cnt;
}

}  // namespace

int sepaggrcore(sepaggrctx *ctx, int32_t len, char sense, const int32_t *idx, const double *vals,
                int32_t rank, double rhs, int32_t p, int32_t flowflag, int32_t mixing,
                int32_t *counter, workctr *work) {
  sepaggrctx *c = ctx;
  mipsearch *s = c->search;
  ZLVenv *env = mipenv(s);
  const double ift = env->par[P_IntFeasTol].d;
  const double X = c->maxmult;
  *counter = 0;
  if (len < 1) {
    *counter = -1;
    return 0;
  }
  double units = 0.0;
  auto charge = [&]() {
    if (work != nullptr && units > 0.0) workadd(work, units * work->rate);
    units = 0.0;
  };
  // Working copy, with the row-defined columns substituted after the first pass.
  int32_t wl = 0;
  int32_t substituted = 0;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = idx[k];
    const double v = vals[j];
    if (!(std::fabs(v) > 1e-10)) continue;
    wadd(c, &wl, j, v);
    if (p < 1 || j >= c->n || (c->flags[j] & AGGF_ROWDEF) == 0) continue;
    const int32_t r = c->defrow[j];
    if (r < 0 || !(c->ub[j] - c->lb[j] > 1e-10)) continue;
    const double N = -v / c->defcoef[j];
    if (!(std::fabs(N) >= 1.0 / X && std::fabs(N) <= X)) continue;
    waddrow(c, &wl, &rhs, r, N);
    if (r >= c->m) rank = std::max(rank, c->rank[r]);
    units += 3.0 * c->rowlen[r];
    ++substituted;
  }
  units += 3.0 * len;
  wclean(c, &wl, &rhs, &units);
  int rc = 0;
  if (substituted > 0 && wl > 0) {
    charge();
    rc = sepaggrpropagaterow(c, wl, c->widx, c->wdense, rhs, work);
  }
  // Flow substitution through the search's flow definitions.
  if (rc == 0 && flowflag != 0) {
    int32_t flowed = 0;
    for (int32_t k = 0; k < wl; ++k) {
      const int32_t j = c->widx[k];
      const double v = c->wdense[j];
      if (!(std::fabs(v) > 1e-10) || j >= c->n || (c->flags[j] & AGGF_FLOWDEF) == 0) continue;
      const int32_t r = c->defrow[j];
      if (r < 0) continue;
      const int64_t b = c->rowbeg[r];
      bool stopped = false;
      bool allbin = c->coltype[j] != 'B';
      for (int32_t t = 0; t < c->rowlen[r]; ++t) {
        const int32_t q = c->rowidx[b + t];
        if (q == j) continue;
        if (!absent(c->wdense[q]) && std::fabs(c->wdense[q]) > 1e-10) {
          stopped = true;
          break;
        }
        if (c->coltype[q] != 'B') allbin = false;
      }
      units += 2.0 * c->rowlen[r];
      if (!stopped && !(allbin && c->rowlen[r] != 2)) continue;
      const double N = -v / c->defcoef[j];
      waddrow(c, &wl, &rhs, r, N);
      ++flowed;
    }
    if (flowed > 0) wclean(c, &wl, &rhs, &units);
  }
  if (rc != 0 || wl == 0) {
    for (int32_t k = 0; k < wl; ++k) c->wdense[c->widx[k]] = SEPABSENT;
    charge();
    if (rc == 0) *counter = -1;
    return rc;
  }
  // The families of this call.
  bool intinside = false;
  bool anyvub = false;
  for (int32_t k = 0; k < wl; ++k) {
    const uint32_t f = c->flags[c->widx[k]];
    if ((f & 0xa4u) == 0x84u) intinside = true;
    if ((f & AGGF_HASVUB) != 0) anyvub = true;
  }
  const bool doflow = c->flowlevel >= 2 || (c->flowlevel == 1 && !intinside && anyvub);
  const bool docmir = c->mirlevel != 0;
  const bool docover = c->coverlevel != 0 && p >= 1 && (c->coverlevel >= 2 || p < 2);
  const bool dogub = c->gubflag != 0 && p == 1;
  const bool doscg = c->scglevel != 0;
  const bool doknap = c->knaplevel != 0 && p >= 1 && (c->knaplevel >= 2 || p < 2);
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const int32_t *vblo = c->vbpair[0];
  const int32_t *vbup = c->vbpair[1];
  int32_t cuts = 0;
  int32_t cnt = 0;
  double orhs = 0.0;
  if (doflow) {
    cnt = flowcover(c, wl, rhs, &orhs, &units);
    charge();
    if (cnt > 0) rc = filecut(c, cnt, orhs, 1e-6, CUT_FLOWCOVER, rank + 1, &cuts, work);
  }
  if (rc == 0 && docover) {
    cnt = 0;
    rc = sepcoveragg(s, c->n, c->coltype, c->lb, c->ub, c->x, c->coverw, rhs, ift, vblo, vbup, wl,
                     c->widx, c->wdense, c->builders->cover, &cnt, &orhs, c->sidx, c->oval, work);
    if (rc == 0 && cnt > 0) {
      rc = filesparse(c, cnt, c->sidx, c->oval, orhs, CUT_COVER, rank + 1, &cuts, work);
    }
  }
  if (rc == 0 && dogub) {
    cnt = 0;
    rc = sepgubrow(s, c->coltype, c->lb, c->ub, c->x, c->gub, rhs, 0.001, ift, vblo, vbup, wl,
                   c->widx, c->wdense, c->builders->gub, &cnt, &orhs, c->sidx, c->oval, work);
    if (rc == 0 && cnt > 0) {
      rc = filesparse(c, cnt, c->sidx, c->oval, orhs, CUT_GUBCOVER, rank + 1, &cuts, work);
    }
  }
  if (rc == 0 && doknap) {
    cnt = 0;
    rc = sepaggrknapsack(s, c->worker, c->coltype, c->lb, c->ub, c->x, rhs, c->vbpair, wl, c->widx,
                         c->wdense, c->sdbl, &cnt, &orhs, c->sidx, c->oval, work,
                         &c->builders->knap);
    if (rc == 0 && cnt > 0) {
      rc = filesparse(c, cnt, c->sidx, c->oval, orhs, CUT_KNAPSACK, rank + 1, &cuts, work);
    }
  }
  if (rc == 0 && docmir) {
    cnt = 0;
    sepcmir(wl, sense, c->widx, c->wdense, c->n, c->lb, rhs, inf, ift, MINEFF, c->ub, c->vub, c->x,
            c->sdist, c->coltype, nullptr, c->skind, c->n, c->scand, c->sidx, c->scoef, &cnt, &orhs,
            c->oidx, c->odense, work);
    if (cnt > 0) rc = filecut(c, cnt, orhs, 1e-6, CUT_MIR, rank + 1, &cuts, work);
  }
  if (rc == 0 && doscg) {
    cnt = 0;
    rc = sepstrongcg(rhs, MINEFF, ift, s, c->flags, wl, c->widx, c->wdense, c->lb, c->ub, c->x,
                     c->vub, c->n, c->builders->scg, &cnt, &orhs, c->oidx, c->odense, work);
    if (rc == 0 && cnt > 0) {
      rc = filecut(c, cnt, orhs, 1e-6, CUT_STRONGCG, rank + 1, &cuts, work);
    } else {
      for (int32_t k = 0; k < cnt; ++k) c->odense[c->oidx[k]] = SEPABSENT;
    }
  }
  if (rc == 0 && mixing != 0 && c->mix != nullptr) {
    rc = sepmixsetadd(env, c->mix, wl, rank, c->widx, c->wdense, rhs, nullptr, work);
  }
  for (int32_t k = 0; k < wl; ++k) c->wdense[c->widx[k]] = SEPABSENT;
  units += wl;
  charge();
  *counter = cuts;
  return rc;
}

int sepaggrknapsack(mipsearch *search, mipworker *worker, const char *coltype, const double *lb,
                    const double *ub, const double *x, double rhs, const int32_t *const *vbpair,
                    int32_t count, const int32_t *idx, const double *dense, double *scratch,
                    int32_t *outcount, double *outrhs, int32_t *outidx, double *outval,
                    workctr *work, knapscratch *kscratch) {
  (void)worker;
  *outcount = 0;
  if (count > 5000) return 0;
  // The stopwatch of the knapsack family in the calling thread's counters (a worker's own in
  // a round of the parallel tree).
  stopwatch *watch = &mipctrs(search).watch[MIPSW_SEPSLOT + SEPSLOT_KNAPSACK];
  if (work != nullptr) swresume(watch, &work->work);
  for (int32_t k = 0; k < count; ++k) scratch[k] = dense[idx[k]];
  if (work != nullptr) workadd(work, 3.0 * count * work->rate);
  knapscratch own;
  knapscratch &ks = kscratch != nullptr ? *kscratch : own;
  sepknapsackrow(search, x, vbpair != nullptr ? vbpair[0] : nullptr,
                 vbpair != nullptr ? vbpair[1] : nullptr, count, idx, scratch, rhs, coltype, lb, ub,
                 ks, outcount, outrhs, outidx, outval, work);
  if (work != nullptr) swstopat(watch, &work->work);
  return 0;
}

}  // namespace zelvon
