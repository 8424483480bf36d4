// Branch priorities of a search in its own columns, and the candidate filters that read them and
// the search's other branching marks: a candidate list keeps the columns of the highest
// priority, drops the integer columns whose integrality the search found implied (when others
// remain), and, on a set-partitioning model, keeps the columns of its tightest equality rows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

// Keeps the entries of cand[0 .. *n) for which keep holds, in order, at the front; the count
// becomes theirs when at least one is kept.
template <typename F>
void keepfront(int32_t *cand, int32_t *n, F &&keep) {
  int32_t m = 0;
  for (int32_t k = 0; k < *n; ++k) {
    if (keep(cand[k])) std::swap(cand[m++], cand[k]);
  }
  if (m > 0) *n = m;
}

}  // namespace

int brgroupfilter(ZLVenv *env, const int32_t *group, int32_t *cand, int32_t *n, workctr *work) {
  if (*n < 2) return 0;
  try {
    // The candidates' group ids sorted, so that each group's count is one run.
    evec<int32_t> ids(static_cast<size_t>(*n), 0, envallocator<int32_t>(env));
    for (int32_t k = 0; k < *n; ++k) ids[k] = group[cand[k]];
    std::sort(ids.begin(), ids.end());
    evec<int32_t> largest{envallocator<int32_t>(env)};
    int32_t most = 0;
    for (size_t a = 0, b = 0; a < ids.size(); a = b) {
      while (b < ids.size() && ids[b] == ids[a]) ++b;
      const int32_t count = static_cast<int32_t>(b - a);
      if (count > most) {
        most = count;
        largest.clear();
      }
      if (count == most) largest.push_back(ids[a]);
    }
    if (work != nullptr) workadd(work, 3.0 * *n * work->rate);
    if (most < 2) return 0;
    keepfront(cand, n, [&](int32_t j) {
      return std::binary_search(largest.begin(), largest.end(), group[j]);
    });
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

void brpriofree(ZLVenv *env, mipsearch *s) {
  envfree(env, s->brprio);
  s->brprio = nullptr;
}

int brpriotake(mipsearch *s, ZLVmodel *model) {
  ZLVenv *env = mipenv(s);
  brpriofree(env, s);
  if (env->par[P_ZELV_PAR_IGNOREPRIORITIES].i != 0 || model == nullptr || model->data == nullptr) {
    return 0;
  }
  const int32_t n = s->prob.n;
  const int32_t nm = model->data->numvars;
  // The priorities of the model solved, or, for the search of a rebuilt model after a restart,
  // those of the search it continues (whose columns the rebuilt model keeps).
  const int32_t *pri = model->branchpriority;
  if (pri == nullptr && s->restartfrom != nullptr && s->restartfrom->brprio != nullptr &&
      s->restartfrom->prob.n == nm) {
    pri = s->restartfrom->brprio;
  }
  if (pri == nullptr || n <= 0 || !std::any_of(pri, pri + nm, [](int32_t v) { return v != 0; })) {
    return 0;
  }
  // Column j of the model becomes column map[j] of the search (-1: none); a column that presolve
  // changed keeps no priority.
  evec<int32_t> map(static_cast<size_t>(std::max(nm, 1)), -1, envallocator<int32_t>(env));
  pretrans *t = model->pretrans;
  if (t != nullptr) {
    evec<int32_t> stat(static_cast<size_t>(std::max(t->workcols, 1)), -1, envallocator<int32_t>(env));
    const int rc = precolstatstrict(env, t, stat.data());
    if (rc != 0) return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
    for (int32_t j = 0; j < nm && j < t->workcols; ++j) map[j] = stat[j] >= 0 && stat[j] < n ? stat[j] : -1;
  } else if (s->model == model || nm == n) {
    for (int32_t j = 0; j < nm && j < n; ++j) map[j] = j;
  } else {
    return 0;
  }
  s->brprio = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n), sizeof(int32_t)));
  if (s->brprio == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < nm; ++j) {
    if (map[j] >= 0) s->brprio[map[j]] = pri[j];
  }
  return 0;
}

int brprefilter(const mipsearch *s, const double *lb, const double *ub, const double *x,
                int32_t *cand, int32_t *n, workctr *work) {
  if (*n < 2) return 0;
  // The marks are the main search's (its copies share its columns).
  const mipsearch *main = s->main != nullptr ? s->main : s;
  // Branch priorities: the candidates of the highest priority.
  if (const int32_t *pri = main->brprio; pri != nullptr) {
    int32_t top = -2000000000;
    for (int32_t k = 0; k < *n; ++k) top = std::max(top, pri[cand[k]]);
    keepfront(cand, n, [&](int32_t j) { return pri[j] == top; });
    if (work != nullptr) workadd(work, 2.0 * *n * work->rate);
    if (*n < 2) return 0;
  }
  // Candidates of moderate value.
  keepfront(cand, n, [&](int32_t j) { return std::fabs(x[j]) <= 1e6; });
  // Integer columns whose integrality the search found implied by the others give way.
  const char *types = main->relaxinttypes != nullptr ? main->relaxinttypes : main->relaxsingletypes;
  if (*n > 1 && types != nullptr) keepfront(cand, n, [&](int32_t j) { return types[j] != 'C'; });
  if (*n > 1 && brsetpartof(main) == 1) return brtightrow(s, lb, ub, cand, n, work);
  return 0;
}

int brtightrow(const mipsearch *s, const double *lb, const double *ub, int32_t *cand, int32_t *n,
               workctr *work) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  // Unfixed columns per row.
  evec<int32_t> open(static_cast<size_t>(std::max(p.m, 1)), 0, envallocator<int32_t>(env));
  for (int32_t i = 0; i < p.m; ++i) {
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      const int32_t j = p.rind[q];
      if (ub[j] > lb[j] + 1e-6) ++open[i];
    }
  }
  // Per candidate the least count over its equality rows, the column count when it has none.
  evec<int32_t> least(static_cast<size_t>(*n), p.n, envallocator<int32_t>(env));
  int32_t best = p.n;
  for (int32_t k = 0; k < *n; ++k) {
    const int32_t j = cand[k];
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
      const int32_t i = p.cind[q];
      if (p.sense[i] == '=') least[k] = std::min(least[k], open[i]);
    }
    best = std::min(best, least[k]);
  }
  if (work != nullptr) workadd(work, (2.0 * static_cast<double>(p.rbeg[p.m]) + 3.0 * *n) * work->rate);
  if (best >= p.n) return 0;
  int32_t m = 0;
  for (int32_t k = 0; k < *n; ++k) {
    if (least[k] == best) cand[m++] = cand[k];
  }
  *n = m;
  return 0;
}

int mipissetpart(const mipsearch *s) {
  const mipprob &p = s->prob;
  if (p.m <= 0 || p.nsos > 0 || p.nq > 0) return 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'B') return 0;
  }
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.sense[i] != '=' || std::fabs(p.rhs[i] - 1.0) > 1e-10) return 0;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      if (std::fabs(p.rval[q] - 1.0) > 1e-10) return 0;
    }
  }
  // The objective plays no role: there is none, or the incumbent lies one step above the root
  // bound.
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (main->objstep == -MIP_INF) return 1;
  const double z = mipbestsolobj(main);
  return main->objstep > 0 && z < MIP_INF && std::fabs(main->objstep - z + main->rootbound) < 1e-6 ? 1 : 0;
}

// The mark is the main search's. A worker of a round holds the one it took at the root's
// branching (the root is then the only open node, but the round's other workers may still run
// nodes of their own): their selections keep reading the search's mark of the round's start.
int brsetpartof(const mipsearch *s) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (mipinparallel(main) != 0) {
    if (const mipworker *w = mipturnworker(main); w != nullptr && w->setpart >= 0) return w->setpart;
  }
  return main->setpart;
}

void brsetparttake(mipsearch *s, mipworker *w) {
  if (s->main != s) return;
  const int32_t mark = mipissetpart(s);
  if (w != nullptr && mipinparallel(s) != 0) {
    w->setpart = mark;
  } else {
    s->setpart = mark;
  }
}

void brroundtakeover(mipsearch *s, mipworker *w) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  if (w->setpart >= 0) main->setpart = w->setpart;
  w->setpart = -1;
}

}  // namespace zelvon
