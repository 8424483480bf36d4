// The cut-generating LP of the aggregation separator.
//
// Variables u and u' per kept row (the row's multiplier is u - u'; u' only for model equality
// rows), one equality per column of interest: the combined coefficient of a continuous column
// inside its bounds without definition must vanish; for any other column two free-direction
// variables leave it free. The objective 0.001 sum (u + u') prefers short combinations. Each
// candidate is solved with its own multiplier fixed at 1.
#include "mip/separators/sepcglp.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepaggr.h"
#include "mip/separators/sepbuild.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdladd.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Kept rows need a slack of at most this at the point.
constexpr double CGLP_MAXSLACK = 0.1;
// Fewer rows than this (collected, distinct, after the column reduction) build no LP.
constexpr int32_t CGLP_MINROWS = 10;
// Below this work budget (ticks) no LP is built.
constexpr double CGLP_MINBUDGET = 1e7;
// Multipliers below this in magnitude are left out of the combined row.
constexpr double CGLP_MULTTOL = 1e-6;
// Cut type of the c-MIR family, whose separator's work shrinks the budget.
constexpr int32_t CGLP_MIRTYPE = 7;

template <typename T>
using ebuf = std::vector<T, envallocator<T>>;

// The row table of the inside parts, for the signature callbacks.
int32_t cglphash(void *cb, int32_t key, const void *) {
  return static_cast<int32_t>(seprowsighash(static_cast<const seprowtable *>(cb), key));
}
int32_t cglpequal(void *cb, int32_t stored, int32_t key, const void *) {
  return seprowsigequal(static_cast<const seprowtable *>(cb), stored, key);
}

// The record writes of the sweep's statistics: the sweep shares the record with every search
// copy, so only the search outside its parallel phase may write it.
void cglpstat(const mipsearch *search, double *stats, int k, double add) {
  if (stats == nullptr) return;
  assert(mipinparallel(search) == 0);
  if (mipinparallel(search) == 0) stats[k] += add;
}

// Whether row r has a slack column (n + r): by its sense when the context keeps the senses,
// else by its last entry.
bool hasslack(const sepaggrctx *ctx, int32_t r) {
  if (ctx->rowsense != nullptr) return ctx->rowsense[r] != '=';
  const int32_t len = ctx->rowlen[r];
  return len > 0 && ctx->rowidx[ctx->rowbeg[r] + len - 1] == ctx->n + r;
}

// The slack of row r at the point (0 for an equality).
double rowslack(const sepaggrctx *ctx, int32_t r) {
  return hasslack(ctx, r) ? ctx->x[ctx->n + r] : 0.0;
}

// A model equality row, whose multiplier may take either sign.
bool modelequality(const sepaggrctx *ctx, int32_t r) { return r < ctx->m && !hasslack(ctx, r); }

// What one run holds: freed on every way out.
struct cglprecord {
  ZLVenv *env;
  hashtab *hash = nullptr;
  ZLVmodel *lp = nullptr;
  stopwatch watch{};
  double units = 0.0;  // work not yet charged
  explicit cglprecord(ZLVenv *e) : env(e) {}
  cglprecord(const cglprecord &) = delete;
  cglprecord &operator=(const cglprecord &) = delete;
  ~cglprecord() {
    if (lp != nullptr) mdlfree(&lp);
    hashtabfree(env, &hash);
  }
};

// The run after the budget test: everything it makes lives in the record; *cuts the cuts found.
int cglpbody(cglprecord &rec, sepaggrctx *ctx, int32_t count, const int32_t *list, int32_t *idx,
             double *dense, double *stats, sepcglpvisit visit, void *cbdata, int32_t *cuts,
             workctr *work) {
  mipsearch *search = ctx->search;
  ZLVenv *env = rec.env;
  stopwatch &watch = rec.watch;
  const int32_t nrows = ctx->nrows;
  const int32_t ncols = ctx->ncols;
  double &units = rec.units;
  int rc = 0;
  auto finish = [&]() {
    workcharge(work, units);
    units = 0.0;
  };
  hashtab *hash = rec.hash;
  // The row set: rows with an inside part, of a class other than the auxiliary objective's,
  // nearly tight at the point.
  ebuf<int32_t> rows{envallocator<int32_t>(env)};
  for (int32_t r = 0; r < nrows; ++r) {
    units += 3.0;
    if (ctx->inslen[r] < 1 || ctx->rowclass[r] == ROWCLS_AUXOBJ) continue;
    if (!(rowslack(ctx, r) <= CGLP_MAXSLACK)) continue;
    rows.push_back(r);
  }
  if (static_cast<int32_t>(rows.size()) < CGLP_MINROWS) return 0;
  uint64_t rng =
      static_cast<uint64_t>(static_cast<int64_t>(env->par[P_Seed].i) + count + nrows + 20090626);
  const int32_t nset = static_cast<int32_t>(rows.size());
  for (int32_t k = 0; k + 1 < nset; ++k) {
    const int32_t j = k + rngint(&rng) % (nset - k);
    std::swap(rows[k], rows[j]);
    units += 2.0;
  }
  // Distinct rows by signature; their positions and the counts of their columns.
  ebuf<int32_t> pos(static_cast<size_t>(nrows), -1, envallocator<int32_t>(env));
  ebuf<int32_t> kept{envallocator<int32_t>(env)};
  ebuf<int32_t> colcnt(static_cast<size_t>(ncols), 0, envallocator<int32_t>(env));
  ebuf<int32_t> cols{envallocator<int32_t>(env)};
  for (int32_t r : rows) {
    const int64_t b = ctx->insbeg[r];
    const int32_t len = ctx->inslen[r];
    sortintascd(len, ctx->rowidx + b, ctx->rowval + b);
    if (hashtabhas(hash, r, nullptr) != 0) continue;
    pos[r] = static_cast<int32_t>(kept.size());
    kept.push_back(r);
    rc = hashtabinsert(env, hash, r);
    if (rc != 0) return rc;
    for (int32_t t = 0; t < len; ++t) {
      const int32_t c = ctx->rowidx[b + t];
      if (colcnt[c]++ == 0) cols.push_back(c);
    }
    units += 3.0 * len;
  }
  if (static_cast<int32_t>(kept.size()) < CGLP_MINROWS) return 0;
  finish();
  // Column reduction: columns held by the fewest kept rows go, with the rows that hold them,
  // until at most C columns are left.
  const int32_t C = static_cast<int32_t>(std::sqrt(static_cast<double>(nrows)) + 10.0);
  if (swfraction(&watch, &work->work) > 0.1 ||
      static_cast<double>(cols.size()) > 10.0 * C + 1000000.0) {
    return 0;
  }
  if (static_cast<int32_t>(cols.size()) > C) {
    // The kept rows of each column.
    const size_t nc = cols.size();
    ebuf<int32_t> slot(static_cast<size_t>(ncols), -1, envallocator<int32_t>(env));
    for (size_t q = 0; q < nc; ++q) slot[cols[q]] = static_cast<int32_t>(q);
    ebuf<int64_t> cbeg(nc + 1, 0, envallocator<int64_t>(env));
    for (int32_t r : kept) {
      for (int32_t t = 0; t < ctx->inslen[r]; ++t)
        ++cbeg[slot[ctx->rowidx[ctx->insbeg[r] + t]] + 1];
    }
    for (size_t q = 0; q < nc; ++q) cbeg[q + 1] += cbeg[q];
    ebuf<int32_t> crow(static_cast<size_t>(cbeg[nc]), 0, envallocator<int32_t>(env));
    {
      ebuf<int64_t> fill(cbeg.begin(), cbeg.end() - 1, envallocator<int64_t>(env));
      for (int32_t r : kept) {
        for (int32_t t = 0; t < ctx->inslen[r]; ++t) {
          crow[fill[slot[ctx->rowidx[ctx->insbeg[r] + t]]]++] = r;
        }
      }
    }
    ebuf<int32_t> keys(nc, 0, envallocator<int32_t>(env));
    for (size_t q = 0; q < nc; ++q) keys[q] = colcnt[cols[q]];
    ebuf<int32_t> sortbuf(nc, 0, envallocator<int32_t>(env));
    ebuf<int32_t> order(nc, 0, envallocator<int32_t>(env));
    for (size_t q = 0; q < nc; ++q) order[q] = static_cast<int32_t>(q);
    argsortintascbuf(static_cast<int64_t>(nc), keys.data(), order.data(), sortbuf.data());
    ebuf<int32_t> live(nc, 0, envallocator<int32_t>(env));
    for (size_t q = 0; q < nc; ++q) live[q] = cols[order[q]];
    int32_t nlive = static_cast<int32_t>(nc);
    int32_t least = nlive > 0 ? colcnt[live[0]] : 0;
    int32_t at = 0;
    int64_t removals = 0;
    while (nlive > C) {
      // The first column of least count, scanning circularly from the last removal; columns
      // without rows leave the list on the way.
      int32_t best = -1;
      int32_t bestcnt = 0;
      int32_t k = at % nlive;
      for (int32_t seen = 0; seen < nlive && nlive > 0;) {
        const int32_t c = live[k];
        if (colcnt[c] == 0) {
          live[k] = live[--nlive];
          if (nlive == 0) break;
          if (k >= nlive) k = 0;
          continue;
        }
        if (best < 0 || colcnt[c] < bestcnt) {
          best = k;
          bestcnt = colcnt[c];
          if (bestcnt <= least) break;
        }
        k = (k + 1) % nlive;
        ++seen;
      }
      if (best < 0 || nlive <= C) break;
      const int32_t col = live[best];
      least = bestcnt;
      live[best] = live[--nlive];
      at = best;
      // Its rows leave the kept set.
      const int64_t q = slot[col];
      for (int64_t e = cbeg[q]; e < cbeg[q + 1]; ++e) {
        const int32_t r = crow[e];
        units += 5.0;
        const int32_t p = pos[r];
        if (p < 0) continue;
        const int32_t lastrow = kept.back();
        kept[p] = lastrow;
        pos[lastrow] = p;
        kept.pop_back();
        pos[r] = -1;
        for (int32_t t = 0; t < ctx->inslen[r]; ++t) {
          const int32_t c = ctx->rowidx[ctx->insbeg[r] + t];
          if (--colcnt[c] > 0) least = std::min(least, colcnt[c]);
        }
        units += 2.0 * ctx->inslen[r];
      }
      colcnt[col] = 0;
      if (++removals % 1000 == 0) {
        finish();
        if (swfraction(&watch, &work->work) > 0.1 || limitcheck(env, work) != 0) return 0;
      }
    }
    cols.assign(live.begin(), live.begin() + nlive);
  }
  const int32_t R = static_cast<int32_t>(kept.size());
  if (R < CGLP_MINROWS) return 0;
  // The LP over the multipliers.
  const size_t nv = 2 * static_cast<size_t>(R);
  ebuf<double> obj(nv, 0.0, envallocator<double>(env));
  ebuf<double> vlb(nv, 0.0, envallocator<double>(env));
  ebuf<double> vub(nv, 0.0, envallocator<double>(env));
  ebuf<char> vtype(nv, 'C', envallocator<char>(env));
  for (int32_t u = 0; u < R; ++u) {
    obj[u] = 0.001;
    vub[u] = 1000.0;
    if (modelequality(ctx, kept[u])) {
      obj[R + u] = 0.001;
      vub[R + u] = 1000.0;
    }
    units += 1.0;
  }
  rc = mdlnewwithvars(env, &rec.lp, 0, "cglp", static_cast<int>(nv), obj.data(), vlb.data(),
                      vub.data(), vtype.data(), nullptr);
  if (rc != 0) return rc;
  ZLVmodel *lp = rec.lp;
  parsetinternalint(lp->env, P_OutputFlag, -1);
  lp->env->par[P_ZELV_PAR_DUMP].i = 0;
  lp->env->par[P_Threads].i = 1;
  rc = submipresetlims(lp->env);
  if (rc != 0) return rc;
  lp->env->par[P_UpdateMode].i = 1;
  // One equality per remaining column held by a kept row.
  ebuf<int32_t> slot(static_cast<size_t>(ncols), -1, envallocator<int32_t>(env));
  int32_t ncons = 0;
  for (int32_t c : cols) {
    if (colcnt[c] > 0) slot[c] = ncons++;
  }
  if (ncons == 0) return 0;
  ebuf<int64_t> cbeg(static_cast<size_t>(ncons) + 1, 0, envallocator<int64_t>(env));
  for (int32_t r : kept) {
    for (int32_t t = 0; t < ctx->inslen[r]; ++t) {
      const int32_t s = slot[ctx->rowidx[ctx->insbeg[r] + t]];
      if (s >= 0) cbeg[s + 1] += modelequality(ctx, r) ? 2 : 1;
    }
  }
  for (int32_t s = 0; s < ncons; ++s) cbeg[s + 1] += cbeg[s];
  ebuf<int32_t> cind(static_cast<size_t>(cbeg[ncons]), 0, envallocator<int32_t>(env));
  ebuf<double> cval(static_cast<size_t>(cbeg[ncons]), 0.0, envallocator<double>(env));
  {
    ebuf<int64_t> fill(cbeg.begin(), cbeg.end() - 1, envallocator<int64_t>(env));
    for (int32_t u = 0; u < R; ++u) {
      const int32_t r = kept[u];
      const bool neg = modelequality(ctx, r);
      for (int32_t t = 0; t < ctx->inslen[r]; ++t) {
        const int64_t e = ctx->insbeg[r] + t;
        const int32_t s = slot[ctx->rowidx[e]];
        if (s < 0) continue;
        cind[fill[s]] = u;
        cval[fill[s]++] = ctx->rowval[e];
        if (neg) {
          cind[fill[s]] = R + u;
          cval[fill[s]++] = -ctx->rowval[e];
        }
      }
    }
  }
  const ebuf<char> csense(static_cast<size_t>(ncons), '=', envallocator<char>(env));
  const ebuf<double> crhs(static_cast<size_t>(ncons), 0.0, envallocator<double>(env));
  rc = mdladdconstrscore(lp, ncons, cbeg[ncons], cbeg.data(), cind.data(), cval.data(),
                         csense.data(), nullptr, crhs.data(), nullptr);
  if (rc != 0) return rc;
  units += 5.0 * static_cast<double>(cbeg[ncons]);
  // Columns other than continuous ones inside their bounds without definition are free.
  constexpr int32_t kindmask = AGGF_ROWDEF | AGGF_INSIDE | AGGF_VUBTIGHT | AGGF_CONTINUOUS;
  for (int32_t c : cols) {
    const int32_t s = slot[c];
    if (s < 0 || (ctx->flags[c] & kindmask) == (AGGF_INSIDE | AGGF_CONTINUOUS)) continue;
    const double down = -1.0;
    const double up = 1.0;
    rc = ZLVaddvar(lp, 1, &s, &down, 0.0, 0.0, 1e100, 'C', nullptr);
    if (rc == 0) rc = ZLVaddvar(lp, 1, &s, &up, 0.0, 0.0, 1e100, 'C', nullptr);
    if (rc != 0) return rc;
  }
  rc = mdlupdate(lp);
  if (rc != 0) return rc;
  lp->env->par[P_Method].i = 1;
  cglpstat(search, stats, SEPCGLP_RUNS, 1.0);
  finish();
  // One solve per candidate.
  ebuf<double> X(static_cast<size_t>(lp->data->numvars), 0.0, envallocator<double>(env));
  ebuf<char> done(static_cast<size_t>(R), 0, envallocator<char>(env));
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = list[k];
    const int32_t u = r >= 0 && r < nrows ? pos[r] : -1;
    if (u < 0 || done[u] != 0) continue;
    if (swlimitreached(&watch, &work->work) != 0 || limitcheck(env, work) != 0) break;
    rc = ZLVsetdblattrelement(lp, "LB", u, 1.0);
    if (rc == 0) rc = ZLVsetdblattrelement(lp, "UB", u, 1.0);
    if (rc == 0) rc = ZLVsetdblattrelement(lp, "UB", R + u, 0.0);
    if (rc == 0) rc = optsolve(lp, work);
    int status = 0;
    if (rc == 0) rc = ZLVgetintattr(lp, "Status", &status);
    if (rc != 0) return rc;
    if (status == ZLV_OPTIMAL) {
      rc = ZLVgetdblattrarray(lp, "X", 0, static_cast<int>(nv), X.data());
      if (rc != 0) return rc;
      int32_t len = 0;
      double rhs = 0.0;
      int32_t rank = 0;
      int32_t used = 0;
      for (int32_t v = 0; v < R; ++v) {
        const double mult = X[v] - X[R + v];
        if (!(std::fabs(mult) > CGLP_MULTTOL)) continue;
        const int32_t q = kept[v];
        ++used;
        rhs += mult * ctx->rowrhs[q];
        if (q >= ctx->m) rank = std::max(rank, ctx->rank[q]);
        const int64_t b = ctx->rowbeg[q];
        for (int32_t t = 0; t < ctx->rowlen[q]; ++t) {
          const int32_t c = ctx->rowidx[b + t];
          if (dense[c] == SEPABSENT) {
            dense[c] = 0.0;
            idx[len++] = c;
          }
          dense[c] += mult * ctx->rowval[b + t];
        }
        units += 3.0 * ctx->rowlen[q];
      }
      int32_t found = 0;
      if (len > 0) rc = visit(cbdata, len, idx, dense, rhs, rank, used, &found);
      if (rc != 0) {
        for (int32_t t = 0; t < len; ++t) dense[idx[t]] = SEPABSENT;
        return rc;
      }
      if (found > 0) *cuts += found;
      bool inside = false;
      for (int32_t t = 0; t < len; ++t) {
        const int32_t c = idx[t];
        if (std::fabs(dense[c]) > 1e-10 && c < ncols && (ctx->flags[c] & AGGF_INSIDE) != 0) {
          inside = true;
        }
        dense[c] = SEPABSENT;
      }
      units += 4.0 * len;
      if (!inside) {
        for (int32_t v = 0; v < R; ++v) {
          if (std::fabs(X[v] - X[R + v]) > CGLP_MULTTOL) done[v] = 1;
        }
        units += 3.0 * R;
      }
    }
    rc = ZLVsetdblattrelement(lp, "LB", u, 0.0);
    if (rc == 0) rc = ZLVsetdblattrelement(lp, "UB", u, vub[u]);
    if (rc == 0) rc = ZLVsetdblattrelement(lp, "UB", R + u, vub[R + u]);
    if (rc != 0) return rc;
    finish();
  }
  return 0;
}

}  // namespace

int sepcglprun(sepaggrctx *ctx, int32_t count, const int32_t *list, int32_t *idx, double *dense,
               double *stats, sepcglpvisit visit, void *cbdata, int32_t *out, workctr *work) {
  *out = 0;
  mipsearch *search = ctx->search;
  if (stats != nullptr) {
    assert(mipinparallel(search) == 0);
    if (mipinparallel(search) != 0) return 0;
  }
  ZLVenv *env = mipenv(search);
  workctr local;
  if (work == nullptr) {
    workctrinit(&local, 0);
    work = &local;
  }
  // Budget: a share of the search's work less what the c-MIR separator has spent.
  const double budget =
      1e8 + 0.1 * mipsumtimer(search, -1, work) - mipsumcounter(search, CGLP_MIRTYPE, work);
  if (budget < CGLP_MINBUDGET) return 0;
  cglprecord rec(env);
  swstart(&rec.watch, &work->work, 0);
  swsetlimit(&rec.watch, budget);
  seprowtable table{ctx->rowrhs, ctx->insbeg, ctx->inslen, ctx->rowidx, ctx->rowval, ctx->nrows};
  int32_t cuts = 0;
  int rc =
      hashtabcreate(env, &rec.hash, 1024, static_cast<uint32_t>(nextprime(std::max(ctx->nrows, 1))),
                    &table, cglphash, cglpequal);
  if (rc == 0) {
    try {
      rc = cglpbody(rec, ctx, count, list, idx, dense, stats, visit, cbdata, &cuts, work);
    } catch (const std::bad_alloc &) {
      rc = 10001;
    }
  }
  workcharge(work, rec.units);
  cglpstat(search, stats, SEPCGLP_CUTS, cuts);
  *out = cuts;
  return rc;
}

namespace {

struct corecall {
  sepaggrctx *ctx;
  int32_t flowflag;
  workctr *work;
};

int cglptocore(void *cb, int32_t len, const int32_t *idx, const double *dense, double rhs,
               int32_t rank, int32_t rows, int32_t *found) {
  const corecall *c = static_cast<const corecall *>(cb);
  return sepaggrcore(c->ctx, len, '=', idx, dense, rank, rhs, rows, c->flowflag, 0, found, c->work);
}

}  // namespace

int sepcglp(sepaggrctx *ctx, int32_t count, const int32_t *list, int32_t *idx, double *dense,
            int32_t flowflag, double *stats, int32_t *out, workctr *work) {
  corecall c{ctx, flowflag, work};
  return sepcglprun(ctx, count, list, idx, dense, stats, cglptocore, &c, out, work);
}

}  // namespace zelvon
