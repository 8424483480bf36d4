// Root tightening by symmetry: when a row forces at least one member of an orbit to reach a
// value t (the members' share of the row cannot otherwise be met), some optimal point has one
// chosen member at t or above, since the group maps any optimal point onto one where that
// member is the one. The member's lower bound is raised on a copy of the global bounds, the copy
// is propagated, and the orbits shrink to those of the permutations that keep the copy's lower
// bounds before the next candidate. At the end the copy's bounds become global, and the symmetry
// is detected anew on them (the old group does not map the tightened problem onto itself).
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/symmetry/symmetry.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

struct rootstate {
  mipsearch *s;
  propdomain *copy;
  evec<int32_t> label;
  evec<double> sum;     // per orbit label: coefficient sum S of the row's members
  evec<double> minc;    // per orbit label: the members' least contribution M
  evec<char> signs;     // per orbit label: 1 a member with a negative, 2 with a positive coefficient
  double spent;
};

// Scans row i in direction d (the row read as d a x <= d rhs); the first column whose orbit
// must reach a common value above its lower bound. -1 when none.
int32_t scanrow(rootstate &st, int32_t i, int d, double *tout) {
  const mipprob &p = st.s->prob;
  const double *lb = st.copy->lb;
  const double *ub = st.copy->ub;
  double act = -d * p.rhs[i];
  bool finite = true;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1] && finite; ++k) {
    const int32_t j = p.rind[k];
    const double c = d * p.rval[k];
    if (std::fabs(ub[j] - lb[j]) <= 1e-13) {
      act += c * lb[j];
      continue;
    }
    const int32_t o = st.label[j];
    st.signs[o] |= c < 0 ? 1 : 2;
    st.sum[o] += c;
    const double b = c > 0 ? lb[j] : ub[j];
    if (b <= -1e30 || b >= 1e30) {
      finite = false;
      break;
    }
    st.minc[o] += c * b;
    act += c * b;
  }
  st.spent += 3.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
  int32_t cand = -1;
  if (finite) {
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1] && cand < 0; ++k) {
      const int32_t j = p.rind[k];
      if (std::fabs(ub[j] - lb[j]) <= 1e-13) continue;
      const int32_t o = st.label[j];
      // Only an orbit whose members all lower the activity as they grow forces one of them up
      // (a member with the other sign could carry the row instead).
      if (!(st.sum[o] < 0) || st.signs[o] != 1) continue;
      double t = (st.minc[o] - act) / st.sum[o];
      if (p.vtype[j] != 'C') t = std::ceil(t - st.s->inttol);
      if (t > lb[j] + st.s->feastol && t - lb[j] >= 0.2 * (ub[j] - lb[j])) {
        cand = j;
        *tout = t;
      }
    }
  }
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    const int32_t o = st.label[p.rind[k]];
    st.sum[o] = 0.0;
    st.minc[o] = 0.0;
    st.signs[o] = 0;
  }
  return cand;
}

int tighten(mipsearch *s, int32_t *fixed, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int passpar = env->par[P_ZELV_PAR_SYMMFIXPASSES].i;
  const int passes = passpar < 0 ? 20 : passpar;
  const double budget = passpar < 0 ? 50.0 * static_cast<double>(p.nnz + n + p.m) + 1e6 : 1e100;
  if (passes == 0) return 0;
  propdomain *global = s->domain->dom;
  propdomain *copy = propdomcreate(env, &p, global->lb, global->ub, work);
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  propdomcopy(copy, global, work);
  envallocator<int32_t> ai(env);
  rootstate st{s,
               copy,
               evec<int32_t>(static_cast<size_t>(n), 0, ai),
               evec<double>(static_cast<size_t>(n), 0.0, envallocator<double>(env)),
               evec<double>(static_cast<size_t>(n), 0.0, envallocator<double>(env)),
               evec<char>(static_cast<size_t>(n), 0, envallocator<char>(env)),
               0.0};
  int rc = 0;
  bool changed = false;
  bool dead = false;
  int32_t row = 0;
  for (int pass = 0; pass < passes && rc == 0 && !dead; ++pass) {
    const symrec *rec = s->sym;
    if (rec == nullptr || rec->orbitorder == nullptr) break;
    int32_t merged = 0;
    rc = symorbitpass(env, rec, n, st.label.data(), copy->lb, rec->orbitstart, rec->orbitorder,
                      &merged, work);
    if (rc != 0 || merged == 0) break;
    bool found = false;
    for (int32_t q = 0; q < p.m && rc == 0 && !dead && st.spent <= 5.0 * budget; ++q) {
      const int32_t i = (row + q) % p.m;
      if (p.rbeg[i + 1] == p.rbeg[i]) continue;
      for (int d : {-1, 1}) {
        if (d < 0 && p.sense[i] != '=') continue;
        double t = 0.0;
        const int32_t j = scanrow(st, i, d, &t);
        if (j < 0) continue;
        found = true;
        changed = true;
        row = i;
        if (propchgboundk(copy, j, '>', t, work) != 0 || proppropagatek(copy, work) != 0) {
          dead = true;
          break;
        }
        // Only the permutations that keep the raised bounds remain.
        rc = symorbitpass(env, rec, n, st.label.data(), copy->lb, rec->orbitstart, rec->orbitorder,
                          &merged, work);
        if (rc != 0 || merged == 0) break;
      }
      if (merged == 0) break;
    }
    if (rc != 0 || dead || !found || st.spent > budget) break;
    if (merged == 0) break;
  }
  if (work != nullptr) workadd(work, st.spent * work->rate);
  int32_t count = 0;
  if (rc == 0 && changed) {
    if (dead) {
      // Some optimal point would lie in the tightened copy, which holds none: no point better
      // than the cutoff exists.
      global->infeasible = 1;
      rc = mippropagate(s, work);
    } else {
      for (int32_t j = 0; j < n && global->infeasible == 0; ++j) {
        if (copy->lb[j] > global->lb[j] + 1e-6) {
          ++count;
          if (propchgboundk(global, j, '>', copy->lb[j], work) != 0) break;
        }
        if (copy->ub[j] < global->ub[j] - 1e-6) {
          ++count;
          if (propchgboundk(global, j, '<', copy->ub[j], work) != 0) break;
        }
      }
      rc = mippropagate(s, work);
    }
  }
  propdomfree(env, &copy);
  if (fixed != nullptr) *fixed = changed ? std::max(count, 1) : 0;
  return rc;
}

}  // namespace

int bndroottighten(mipsearch *s, int32_t *fixed, workctr *work) {
  if (fixed != nullptr) *fixed = 0;
  if (s->domain == nullptr || s->domain->dom->infeasible != 0 || s->sym == nullptr ||
      s->sym->nintgens == 0 || s->prob.m < 3 || s->prob.n == 0 || symstructure(s) != 0) {
    return 0;
  }
  try {
    return tighten(s, fixed, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon

namespace zelvon {

int bndsymobjfix(mipsearch *s, double bound, int32_t *fixed, workctr *work) {
  *fixed = 0;
  const symrec *rec = s->sym;
  if (rec == nullptr || mipdominfeas(s) != 0) return 0;
  const mipprob &p = s->prob;
  const double g = s->objstep;
  const int32_t f = s->objintnz;
  // The argument reads the linear objective only.
  if (p.nq > 0) return 0;
  if (rec->n != p.n || f <= 0 || !(g > 0.001) || !(bound > -MIP_INF)) return 0;
  const double U = mipbestsolobj(s);
  if (!(U < MIP_INF)) return 0;
  // The best bound on the objective's grid: the gap must be exactly one step.
  const double L = mipstepround(mipenv(s), bound, g, s->objoffset);
  if (!(std::fabs(U - (L + g)) < 1e-8)) return 0;
  const double c0 = p.objcon;
  const bool atconst = std::fabs(U - c0) < 1e-8;
  const bool atfull = std::fabs(U - c0 - g * f) < 1e-8;
  if (!atconst && !atfull) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  int32_t h = -1;
  int32_t count = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.obj[j] == 0.0) continue;
    if (h < 0) {
      h = j;
      if (atfull && !atconst && !(std::fabs(U - (c0 + f * p.obj[h])) < 1e-8)) return 0;
    }
    // Every objective column a binary of h's orbit; all of them still free, so that the
    // member chosen to take the improving point's odd value may be any of them.
    if (p.vtype[j] != 'B' || rec->orbitstart[j] != rec->orbitstart[h] || lb[j] != 0.0 || ub[j] != 1.0) {
      return 0;
    }
    ++count;
  }
  if (work != nullptr) workadd(work, 3.0 * p.n * work->rate);
  if (h < 0 || count != f) return 0;
  // A better point has one objective column on the other side of all the rest: the group maps
  // it onto one where that column is h. The fixings break the symmetry.
  symfree(mipenv(s), &s->sym);
  int rc = 0;
  if (atconst) {
    rc = mipchgbound(s, h, '>', work, 1.0);
  } else {
    rc = mipchgbound(s, h, '<', work, 0.0);
  }
  ++*fixed;
  for (int32_t j = h + 1; rc == 0 && j < p.n && mipdominfeas(s) == 0; ++j) {
    if (p.obj[j] == 0.0) continue;
    rc = atconst ? mipchgbound(s, j, '<', work, 0.0) : mipchgbound(s, j, '>', work, 1.0);
    ++*fixed;
  }
  if (rc == 0 && mipdominfeas(s) == 0) rc = mippropagate(s, work);
  // The fixed problem no longer has the symmetry that kept cuts from paying at the automatic
  // setting: the search is rebuilt on it with cuts on.
  ZLVenv *env = mipenv(s);
  if (rc == 0 && env->par[P_Cuts].i == -1) {
    env->par[P_Cuts].i = 1;
    mipflagrestart(s, 1);
  }
  return rc;
}

}  // namespace zelvon

namespace zelvon {

int bndrootsymmetry(mipsearch *s, double bound, int *freed, workctr *work) {
  *freed = 0;
  if (s->sym == nullptr || mipenv(s)->par[P_ZELV_PAR_SYMMFIXPASSES].i == 0 || mipdominfeas(s) != 0) {
    return 0;
  }
  if (s->objstep > 0.0) {
    int32_t fixed = 0;
    const int rc = bndsymobjfix(s, bound, &fixed, work);
    if (rc != 0 || s->sym == nullptr) {
      *freed = s->sym == nullptr ? 1 : 0;
      return rc;
    }
  }
  int32_t fixed = 0;
  const int rc = bndroottighten(s, &fixed, work);
  if (rc == 0 && fixed > 0) {
    symfree(mipenv(s), &s->sym);
    *freed = 1;
  }
  return rc;
}

}  // namespace zelvon
