// Implicit equalities of the LP relaxation before a restart: columns that sit at a bound in every
// point of the relaxation over the global bounds, and inequality rows that are tight in every
// point. An auxiliary LP gives each candidate a small window off its bound and maximizes the
// total movement; candidates that move are dropped and the rest tried again, until an LP in
// which nothing moves proves the remaining ones (or the list empties).
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/dual/spxsolve.h"
#include "lp/services/lpsolget.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/search/miprebuild.h"
#include "mip/search/mipsearch.h"
#include "model/model.h"
#include "model/update/mdlupdate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

// Within this distance a value sits at its bound and a slack is zero.
constexpr double ATBOUND = 1e-10;
// How far an item may move off its bound in the auxiliary LP.
constexpr double WINDOW = 0.001;
constexpr double BNDINF = 1e30;

// A candidate: a column at its lower (side 0) or upper (side 1) bound, or the slack column of a
// tight row (row >= 0, side 0).
struct ieqitem {
  int32_t col;  // column of the auxiliary LP
  int32_t row;  // LP row of a slack, -1 for a search column
  int32_t side;
};

// The row of the LP relaxation: the problem's rows first, then the active cuts.
struct ieqrow {
  int32_t len;
  const int32_t *ind;
  const double *val;
  double rhs;
  bool eq;
};

ieqrow rowof(const mipsearch *s, int32_t i) {
  const mipprob &p = s->prob;
  if (i < p.m) {
    const int64_t b = p.rbeg[i];
    return {static_cast<int32_t>(p.rbeg[i + 1] - b), p.rind + b, p.rval + b, p.rhs[i], p.sense[i] == '='};
  }
  const mipcut *c = s->pool->active.cuts[i - p.m];
  return {c->nnz, c->ind, c->val, c->rhs, c->sense == '='};
}

// The candidates' objective and windows in the auxiliary LP, and the objective S when nothing
// moves. A column's window starts at the bound it holds; a slack's at 0.
double setwindows(const std::vector<ieqitem> &items, const double *lb, const double *ub,
                  double *obj, double *alb, double *aub) {
  double S = 0.0;
  for (const ieqitem &it : items) {
    const int32_t k = it.col;
    if (it.row >= 0) {
      obj[k] = -1.0;
      alb[k] = 0.0;
      aub[k] = WINDOW;
    } else if (it.side == 0) {
      obj[k] = -1.0;
      alb[k] = lb[k];
      aub[k] = std::min(ub[k], lb[k] + WINDOW);
      S -= lb[k];
    } else {
      obj[k] = 1.0;
      alb[k] = std::max(lb[k], ub[k] - WINDOW);
      aub[k] = ub[k];
      S += ub[k];
    }
  }
  return S;
}

// Writes the objective and bounds of the auxiliary LP's columns in list into the model.
int loadcols(ZLVmodel *aux, const evec<int32_t> &list, const double *obj, const double *alb,
             const double *aub) {
  const int len = static_cast<int>(list.size());
  if (len == 0) return 0;
  evec<double> o{envallocator<double>(aux->env)}, l{envallocator<double>(aux->env)},
      u{envallocator<double>(aux->env)};
  for (int32_t k : list) {
    o.push_back(obj[k]);
    l.push_back(alb[k]);
    u.push_back(aub[k]);
  }
  int rc = ZLVsetdblattrlist(aux, "Obj", len, list.data(), o.data());
  if (rc == 0) rc = ZLVsetdblattrlist(aux, "LB", len, list.data(), l.data());
  if (rc == 0) rc = ZLVsetdblattrlist(aux, "UB", len, list.data(), u.data());
  return rc != 0 ? rc : mdlupdate(aux);
}

// The rows found tight go into the next rebuilt model as equalities.
int addequalities(mipsearch *s, const std::vector<ieqitem> &items) {
  mipsearch *main = s->main;
  if (main->subcuts == nullptr) {
    main->subcuts = new (std::nothrow) rebuildrows;
    if (main->subcuts == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  rebuildrows &rows = *main->subcuts;
  try {
    // An empty sense list reads as all rows "<=": it is filled before the first equality.
    rows.sense.resize(rows.rhs.size(), '<');
    for (const ieqitem &it : items) {
      if (it.row < 0) continue;
      const ieqrow r = rowof(s, it.row);
      rows.ind.insert(rows.ind.end(), r.ind, r.ind + r.len);
      rows.val.insert(rows.val.end(), r.val, r.val + r.len);
      rows.rhs.push_back(r.rhs);
      rows.sense.push_back('=');
      rows.beg.push_back(static_cast<int64_t>(rows.ind.size()));
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace

int sbimpliciteq(mipsearch *s, ZLVmodel *lp, double *lb, double *ub, const double *x,
                 const int32_t *vbasis, const int32_t *cbasis, int32_t *count, workctr *work,
                 double workend) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = lp->data->numconstrs;
  const int32_t ncuts = m - p.m;
  if (p.nq > 0 || lp->data->numvars != n || ncuts < 0 ||
      (ncuts > 0 && (s->pool == nullptr || ncuts > s->pool->active.count))) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  const int32_t mode = env->par[P_ZELV_PAR_IMPLICITEQ].i;
  // The candidates from the LP's point: tight inequality rows (not the adaptive ones, whose LP
  // form differs from the row, nor lazy constraints) and columns at a bound.
  std::vector<ieqitem> items;
  evec<int32_t> tight{envallocator<int32_t>(env)};
  for (int32_t i = 0; i < m; ++i) {
    const ieqrow r = rowof(s, i);
    if (r.eq || bndadaptisrow(s->adaptmap, i) != 0) continue;
    if (i >= p.m) {
      const mipcut *c = s->pool->active.cuts[i - p.m];
      if (c->lazy != 0 || c->type == CUT_LAZY) continue;
    }
    double act = 0.0;
    for (int32_t q = 0; q < r.len; ++q) act += r.val[q] * x[r.ind[q]];
    if (r.rhs - act < ATBOUND) tight.push_back(i);
  }
  workadd(work, 2.0 * static_cast<double>(p.nnz + n) * work->rate);
  for (int32_t j = 0; j < n; ++j) {
    if (ub[j] - lb[j] <= ATBOUND) continue;
    if (lb[j] > -MIP_BNDINFTEST && std::fabs(x[j] - lb[j]) <= ATBOUND) {
      items.push_back({j, -1, 0});
    } else if (ub[j] < MIP_BNDINFTEST && std::fabs(x[j] - ub[j]) <= ATBOUND) {
      items.push_back({j, -1, 1});
    }
  }
  const int32_t t = static_cast<int32_t>(tight.size());
  for (int32_t k = 0; k < t; ++k) items.push_back({n + k, tight[k], 0});
  if (items.empty()) return 0;

  // The relaxation over the given bounds, each tight row an equality with a slack column.
  ZLVmodel *aux = nullptr;
  int rc = mipbuildlprelax(s, lb, ub, &aux);
  if (rc != 0) {
    mdlfree(&aux);
    return rc;
  }
  auto finish = [&](int code) {
    mdlfree(&aux);
    return code;
  };
  ZLVenv *ae = aux->env;
  ae->par[P_Cutoff].d = MIP_INF;
  ae->par[P_ZELV_PAR_DUMP].i = 0;
  ae->par[P_ZELV_PAR_RCFIX].i = 0;
  ae->par[P_ZELV_PAR_INTBASIS].i = 0;
  ae->par[P_Method].i = -1;
  double feastol = std::min(ae->par[P_FeasibilityTol].d, 1e-7);
  double opttol = std::min(ae->par[P_OptimalityTol].d, 1e-7);
  ae->par[P_FeasibilityTol].d = feastol;
  ae->par[P_OptimalityTol].d = opttol;
  const int32_t na = n + t;
  evec<double> obj(static_cast<size_t>(na), 0.0, envallocator<double>(env));
  evec<double> alb(static_cast<size_t>(na), 0.0, envallocator<double>(env));
  evec<double> aub(static_cast<size_t>(na), BNDINF, envallocator<double>(env));
  // The caller's bounds, the slacks' [0, inf): what an item returns to when it leaves the list.
  evec<double> flb(static_cast<size_t>(na), 0.0, envallocator<double>(env));
  evec<double> fub(static_cast<size_t>(na), BNDINF, envallocator<double>(env));
  std::copy(lb, lb + n, flb.begin());
  std::copy(ub, ub + n, fub.begin());
  std::copy(lb, lb + n, alb.begin());
  std::copy(ub, ub + n, aub.begin());
  rc = ZLVsetdblattrarray(aux, "Obj", 0, n, obj.data());
  if (rc == 0) rc = ZLVsetdblattr(aux, "ObjCon", 0.0);
  if (rc == 0 && t > 0) {
    evec<int> beg(static_cast<size_t>(t), 0, envallocator<int>(env));
    evec<int> ind(static_cast<size_t>(t), 0, envallocator<int>(env));
    evec<double> one(static_cast<size_t>(t), 1.0, envallocator<double>(env));
    evec<char> eq(static_cast<size_t>(t), '=', envallocator<char>(env));
    for (int32_t k = 0; k < t; ++k) {
      beg[k] = k;
      ind[k] = tight[k];
    }
    rc = ZLVaddvars(aux, t, t, beg.data(), ind.data(), one.data(), nullptr, nullptr, nullptr, nullptr,
                    nullptr);
    if (rc == 0) rc = ZLVsetcharattrlist(aux, "Sense", t, tight.data(), eq.data());
  }
  if (rc == 0) rc = mdlupdate(aux);
  if (rc != 0) return finish(rc);
  double S = setwindows(items, flb.data(), fub.data(), obj.data(), alb.data(), aub.data());
  evec<int32_t> listed{envallocator<int32_t>(env)};
  for (const ieqitem &it : items) listed.push_back(it.col);
  rc = loadcols(aux, listed, obj.data(), alb.data(), aub.data());
  if (rc != 0) return finish(rc);
  // The LP's basis, each tight row's slack taking the row's status.
  evec<int32_t> vb(static_cast<size_t>(na) + 1, 0, envallocator<int32_t>(env));
  // Cuts the pool activated after the LP's solve are rows of the auxiliary LP too (valid ones,
  // so the relaxation only gets tighter); their slacks start basic.
  const int32_t ma = std::max(aux->data->numconstrs, m);
  evec<int32_t> cb(static_cast<size_t>(ma) + 1, 0, envallocator<int32_t>(env));
  std::copy(vbasis, vbasis + n, vb.begin());
  std::copy(cbasis, cbasis + m, cb.begin());
  for (int32_t k = 0; k < t; ++k) {
    vb[n + k] = cbasis[tight[k]] == 0 ? 0 : -1;
    cb[tight[k]] = -1;
  }
  evec<double> ax(static_cast<size_t>(na) + 1, 0.0, envallocator<double>(env));
  const int32_t rounds = mode <= 0 ? 10 : 2 * std::min(mode, 100000000) + 10;
  bool warm = true;
  for (int32_t round = 0; round < rounds; ++round) {
    rc = spxsolve(aux, -1, warm ? vb.data() : nullptr, warm ? cb.data() : nullptr, nullptr, nullptr,
                  nullptr, nullptr, work);
    if (rc == 100001) {
      rc = spxsolve(aux, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
    }
    warm = false;
    if (rc == 100001) rc = 0;
    if (rc != 0) return finish(rc);
    if (aux->status != ZLV_OPTIMAL || aux->lpinfo == nullptr) return finish(0);
    const double z = aux->lpinfo->objval;
    if (z > S - 1e-8) {
      // Nothing could move: every listed column keeps its bound and every listed row is tight
      // at every point of the relaxation.
      for (const ieqitem &it : items) {
        if (it.row >= 0) continue;
        const int32_t j = it.col;
        if (it.side == 0) {
          ub[j] = lb[j];
          rc = mipchgbound(s, j, '<', work, lb[j]);
        } else {
          lb[j] = ub[j];
          rc = mipchgbound(s, j, '>', work, ub[j]);
        }
        if (rc != 0) return finish(rc);
      }
      rc = addequalities(s, items);
      if (rc != 0) return finish(rc);
      *count += static_cast<int32_t>(items.size());
      return finish(0);
    }
    S -= 1e-6;
    if (mode > 0 && z > S) {
      // A movement this small may be the tolerances': they are tightened for the next round.
      feastol = std::max(0.01 * feastol, 1e-9);
      opttol = std::max(0.01 * opttol, 1e-9);
      ae->par[P_FeasibilityTol].d = feastol;
      ae->par[P_OptimalityTol].d = opttol;
    }
    if (mode < 1 && work->work >= workend) return finish(0);
    if (envpollcallback(env, work) != 0) return finish(0);
    rc = ZLVgetdblattrarray(aux, "X", 0, na, ax.data());
    if (rc != 0) return finish(rc);
    // The items still at a bound of their full range stay listed; the others get it back.
    std::vector<ieqitem> kept;
    for (const ieqitem &it : items) {
      const int32_t k = it.col;
      const double v = ax[k];
      obj[k] = 0.0;
      alb[k] = flb[k];
      aub[k] = fub[k];
      if (it.row >= 0) {
        if (v < ATBOUND) kept.push_back(it);
      } else if (flb[k] > -MIP_BNDINFTEST && std::fabs(v - flb[k]) <= ATBOUND) {
        kept.push_back({k, -1, 0});
      } else if (fub[k] < MIP_BNDINFTEST && std::fabs(v - fub[k]) <= ATBOUND) {
        kept.push_back({k, -1, 1});
      }
    }
    if (kept.empty()) return finish(0);
    S = setwindows(kept, flb.data(), fub.data(), obj.data(), alb.data(), aub.data());
    rc = loadcols(aux, listed, obj.data(), alb.data(), aub.data());
    if (rc != 0) return finish(rc);
    items.swap(kept);
    listed.clear();
    for (const ieqitem &it : items) listed.push_back(it.col);
  }
  return finish(0);
}

}  // namespace zelvon
