// Root tightening by symmetry: when a row forces at least one member of an orbit to reach a
// value t (the members' share of the row cannot otherwise be met), some optimal point has one
// chosen member at t or above, since the group maps any optimal point onto one where that
// member is the one. The member's lower bound is raised on a private copy of the global bounds,
// the copy is propagated by the implication walk and pass, and the orbits shrink to those of
// the permutations that keep the copy's lower bounds before the next candidate. Between passes
// the symmetry that keeps the copy's lower bounds is detected anew. At the end the copy's bounds
// become global and the symmetry record is freed (the old group does not map the tightened
// problem onto itself).
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/conflict/bndwork.h"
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

// Extra work of one call beyond a tenth of the root relaxation's (ticks).
constexpr double ROOTTIGHTENBASE = 1e8;

struct rootstate {
  mipsearch *s;
  const double *lb;
  const double *ub;
  evec<int32_t> label;  // per column its orbit id
  evec<double> sum;     // per orbit id: coefficient sum S of the row's members
  evec<double> minc;    // per orbit id: the members' least contribution M
  evec<char> signs;     // per orbit id: 1 a member with a negative, 2 with a positive coefficient
};

// Scans row i in direction d (the row read as d a x <= d rhs); the first column whose orbit
// must reach a common value above its lower bound. -1 when none.
int32_t scanrow(rootstate &st, int32_t i, int d, double *tout, workctr *work) {
  const mipprob &p = st.s->prob;
  const double *lb = st.lb;
  const double *ub = st.ub;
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
  if (work != nullptr) workadd(work, 3.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]) * work->rate);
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

struct trailguard {
  ZLVenv *env;
  bndwork *trail = nullptr;
  ~trailguard() { bndworkfree(env, &trail); }
};

int tighten(mipsearch *s, int32_t *fixed, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int passpar = env->par[P_ZELV_PAR_SYMMFIXPASSES].i;
  const int passes = passpar < 0 ? 20 : passpar;
  // Work budget in ticks: a tenth of the root relaxation's work and a little more at the
  // automatic setting; none with an explicit pass count. One scan may take five times that.
  const mipsearch *main = s->main != nullptr ? s->main : s;
  const double budget =
      passpar < 0 ? 0.1 * std::max(0.0, main->rootwork) + ROOTTIGHTENBASE : MIP_INF;
  if (passes == 0) return 0;
  const double w0 = work != nullptr ? work->work : 0.0;
  auto spent = [&]() { return work != nullptr ? work->work - w0 : 0.0; };
  auto limited = [&]() { return work != nullptr && limitcheck(env, work) != 0; };
  propdomain *global = s->domain->dom;
  evec<double> lb(global->lb, global->lb + n, envallocator<double>(env));
  evec<double> ub(global->ub, global->ub + n, envallocator<double>(env));
  trailguard tg{env};
  int rc = bndworkget(env, &tg.trail, s, work);
  if (rc != 0) return rc;
  bndctx ctx{s, tg.trail, false, nullptr, lb.data(), ub.data(), work, 0};
  const symrec *rec = s->sym;
  rootstate st{s,
               lb.data(),
               ub.data(),
               evec<int32_t>(rec->orbitstart, rec->orbitstart + n, envallocator<int32_t>(env)),
               evec<double>(static_cast<size_t>(n), 0.0, envallocator<double>(env)),
               evec<double>(static_cast<size_t>(n), 0.0, envallocator<double>(env)),
               evec<char>(static_cast<size_t>(n), 0, envallocator<char>(env))};
  bool changed = false;
  bool dead = false;
  bool nosym = false;  // the permutations that keep the copy's lower bounds are trivial
  int32_t row = 0;
  for (int pass = 0; pass < passes && rc == 0 && !dead && !nosym; ++pass) {
    bool found = false;
    bool stopscan = false;
    for (int32_t i = row; i < p.m && rc == 0 && !dead && !nosym && !stopscan;) {
      bool cand = false;
      if (p.rbeg[i + 1] > p.rbeg[i]) {
        for (int d : {-1, 1}) {
          if (d < 0 && p.sense[i] != '=') continue;
          double t = 0.0;
          const int32_t j = scanrow(st, i, d, &t, work);
          if (j < 0) continue;
          cand = found = changed = true;
          row = i;
          rc = bndimplwalk(ctx, j, '>', t, 1.0, -1, 1, 0);
          if (rc == 0 && ctx.infeasible == 0) rc = bndimplpass(ctx, nullptr);
          if (rc != 0) break;
          if (ctx.infeasible != 0) {
            dead = true;
            break;
          }
          // Only the permutations that keep the raised bounds remain.
          int32_t merged = 0;
          rc = symorbitpass(env, rec, n, st.label.data(), lb.data(), rec->orbitstart,
                            rec->orbitorder, &merged, work);
          nosym = merged == 0;
          stopscan = spent() > 5.0 * budget || limited();
          break;
        }
      }
      // After a candidate the same row is scanned again: another orbit may be forced now.
      if (!cand) ++i;
    }
    if (rc != 0 || dead || nosym || !found || spent() > budget || limited() || pass + 1 == passes) {
      break;
    }
    // The symmetry of the tightened problem: permutations that keep the copy's lower bounds.
    int32_t ngens = 0;
    rc = symdetectnode(s, lb.data(), st.label.data(), &ngens, work);
    if (rc != 0 || ngens == 0 || spent() > budget || limited()) break;
  }
  if (rc != 0) return rc;
  int32_t count = 0;
  if (changed) {
    symfree(env, &s->sym);
    if (dead) {
      // Some optimal point would lie in the tightened copy, which holds none: no point better
      // than the cutoff exists.
      global->infeasible = 1;
      rc = mippropagate(s, work);
    } else {
      for (int32_t j = 0; j < n && global->infeasible == 0; ++j) {
        if (lb[j] > global->lb[j] + 1e-6) {
          ++count;
          if (propchgboundk(global, j, '>', lb[j], work) != 0) break;
        }
        if (ub[j] < global->ub[j] - 1e-6) {
          ++count;
          if (propchgboundk(global, j, '<', ub[j], work) != 0) break;
        }
      }
      rc = mippropagate(s, work);
      s->symrootfixes += count;
      // The search goes on over bounds that no longer keep the old group's symmetry.
      if (rc == 0 && global->infeasible == 0) s->symmetrymode = -2;
    }
  }
  if (fixed != nullptr) *fixed = changed ? std::max(count, 1) : 0;
  return rc;
}

}  // namespace

int bndroottighten(mipsearch *s, int32_t *fixed, workctr *work) {
  if (fixed != nullptr) *fixed = 0;
  if (s->domain == nullptr || s->domain->dom->infeasible != 0 || s->sym == nullptr ||
      s->sym->nintgens == 0 || s->sym->orbitorder == nullptr || s->prob.m < 3 || s->prob.n == 0 ||
      symstructure(s) != 0) {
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

int bndsymobjfix(mipsearch *s, int32_t *fixed, workctr *work) {
  *fixed = 0;
  const symrec *rec = s->sym;
  if (rec == nullptr || mipdominfeas(s) != 0) return 0;
  const mipprob &p = s->prob;
  const double g = s->objstep;
  const int32_t f = s->objintnz;
  // The argument reads the linear objective only.
  if (p.nq > 0) return 0;
  if (rec->n != p.n || f <= 0 || !(g > 0.001)) return 0;
  const double U = mipbestsolobj(s);
  if (!(U < MIP_INF)) return 0;
  // The gap between the best bound and the incumbent must be exactly one step.
  const double L = mipobjbounds(s, 0);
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
  // Each fixing is propagated before the next; the first that leaves the domain infeasible ends
  // them (no point better than the incumbent exists).
  propdomain *dom = s->domain->dom;
  int infeasible = propchgbndprop(dom, h, atconst ? '>' : '<', atconst ? 1.0 : 0.0, work);
  ++*fixed;
  for (int32_t j = h + 1; infeasible == 0 && j < p.n; ++j) {
    if (p.obj[j] == 0.0) continue;
    infeasible = propchgbndprop(dom, j, atconst ? '<' : '>', atconst ? 0.0 : 1.0, work);
    ++*fixed;
  }
  s->symrootfixes += *fixed;
  // The changes become the search's global bounds.
  int rc = mippropagate(s, work);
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

int bndrootsymmetry(mipsearch *s, int *freed, workctr *work) {
  *freed = 0;
  if (s->sym == nullptr || mipenv(s)->par[P_ZELV_PAR_SYMMFIXPASSES].i == 0 || mipdominfeas(s) != 0) {
    return 0;
  }
  if (s->objstep > 0.0) {
    int32_t fixed = 0;
    const int rc = bndsymobjfix(s, &fixed, work);
    s->fixcount += fixed;
    if (rc != 0 || s->sym == nullptr) {
      *freed = s->sym == nullptr ? 1 : 0;
      return rc;
    }
  }
  int32_t fixed = 0;
  const int rc = bndroottighten(s, &fixed, work);
  s->fixcount += fixed;
  *freed = s->sym == nullptr ? 1 : 0;
  return rc;
}

}  // namespace zelvon
