// Disconnected components solved as separate sub-MIPs.
#include "mip/components/compsolve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdldata.h"
#include "model/model.h"
#include "model/update/mdlupdate.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

// A row is redundant when its largest activity over the bounds cannot exceed its right-hand
// side (an inequality only).
bool redundant(const mipsearch *s, int32_t i) {
  const propdomain *d = s->domain->dom;
  return s->prob.sense[i] != '=' && d->maxinf[i] == 0 &&
         d->maxact[i] <= std::min(1e-6, s->feastol);
}

struct subresult {
  int status;
  double obj;     // internal form
  double bound;
  double nodes;
};

// Offers the group's part of the incumbent to its sub-MIP as a start. Values outside the
// sub-MIP's bounds (columns the search tightened since) are offered all the same: the sub-MIP
// repairs or drops the start itself. 0 or an error code.
int groupstart(mipsearch *s, const evec<int32_t> &cols, ZLVmodel *sub) {
  const double *inc = mipincumbentx(s);
  if (inc == nullptr || cols.empty()) return 0;
  const int32_t nc = static_cast<int32_t>(cols.size());
  evec<double> x(static_cast<size_t>(nc), 0.0, envallocator<double>(mipenv(s)));
  for (int32_t k = 0; k < nc; ++k) x[k] = inc[cols[k]];
  const int rc = ZLVsetdblattrarray(sub, "Start", 0, nc, x.data());
  return rc != 0 ? rc : mdlupdate(sub);
}

// Builds and solves the sub-MIP of one group; x receives its solution in the search's columns.
int solvegroup(mipsearch *s, const evec<int32_t> &cols, const evec<int32_t> &rows, int32_t groups,
               double *x, subresult *out, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const int32_t nc = static_cast<int32_t>(cols.size());
  const int32_t nr = static_cast<int32_t>(rows.size());
  evec<int32_t> pos(static_cast<size_t>(p.n), -1, envallocator<int32_t>(env));
  for (int32_t k = 0; k < nc; ++k) pos[cols[k]] = k;
  evec<double> obj(static_cast<size_t>(nc), 0.0, envallocator<double>(env));
  evec<double> clb(static_cast<size_t>(nc), 0.0, envallocator<double>(env));
  evec<double> cub(static_cast<size_t>(nc), 0.0, envallocator<double>(env));
  evec<char> vtype(static_cast<size_t>(nc), 'C', envallocator<char>(env));
  evec<char> sense(static_cast<size_t>(std::max(nr, 1)), '<', envallocator<char>(env));
  evec<double> rhs(static_cast<size_t>(std::max(nr, 1)), 0.0, envallocator<double>(env));
  evec<int64_t> beg(static_cast<size_t>(nc) + 1, 0, envallocator<int64_t>(env));
  evec<int32_t> len(static_cast<size_t>(nc), 0, envallocator<int32_t>(env));
  evec<int32_t> rowpos(static_cast<size_t>(p.m), -1, envallocator<int32_t>(env));
  for (int32_t k = 0; k < nr; ++k) {
    const int32_t i = rows[k];
    rowpos[i] = k;
    sense[k] = p.sense[i];
    double r = p.rhs[i];
    // Columns of the row outside the group are fixed: their part moves to the right.
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      if (pos[p.rind[q]] < 0) r -= p.rval[q] * lb[p.rind[q]];
    }
    rhs[k] = r;
  }
  evec<int32_t> ind{envallocator<int32_t>(env)};
  evec<double> val{envallocator<double>(env)};
  for (int32_t k = 0; k < nc; ++k) {
    const int32_t j = cols[k];
    obj[k] = p.obj[j];
    clb[k] = lb[j];
    cub[k] = ub[j];
    vtype[k] = p.vtype[j];
    beg[k] = static_cast<int64_t>(ind.size());
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
      if (rowpos[p.cind[q]] < 0) continue;
      ind.push_back(rowpos[p.cind[q]]);
      val.push_back(p.cval[q]);
    }
    len[k] = static_cast<int32_t>(ind.size() - static_cast<size_t>(beg[k]));
  }
  ZLVmodel *sub = nullptr;
  int rc = mdlloadcsc(env, &sub, 1, 0, "component", nc, 0.0, nr, 1, obj.data(), sense.data(),
                      rhs.data(), beg.data(), len.data(), ind.data(), val.data(), clb.data(),
                      cub.data(), vtype.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc != 0) return rc;
  ZLVenv *se = sub->env;
  se->par[P_OutputFlag].i = 0;
  se->par[P_Disconnected].i = 0;
  se->par[P_Threads].i = 1;
  se->submiplevel = std::max(se->submiplevel, 1);
  const double elapsed = work->starttime >= 0 ? walltime() - work->starttime : 0.0;
  se->par[P_TimeLimit].d = std::max(0.0, env->par[P_TimeLimit].d - elapsed);
  se->par[P_WorkLimit].d = std::max(0.0, env->par[P_WorkLimit].d - work->work * 1e-9);
  se->par[P_Cutoff].d = MIP_INF;
  se->par[P_BestObjStop].d = -MIP_INF;
  se->par[P_BestBdStop].d = MIP_INF;
  se->par[P_SolutionLimit].i = MIP_NOLIMIT;
  // Alone (Disconnected 1) each group gets SubMIPNodes nodes; otherwise it is solved through,
  // as no later sweep takes it up again.
  se->par[P_NodeLimit].d =
      env->par[P_Disconnected].i == 1 ? static_cast<double>(env->par[P_SubMIPNodes].i) : MIP_INF;
  // The gaps of the groups add up: each gets its share of the search's tolerances.
  se->par[P_MIPGap].d = env->par[P_MIPGap].d / groups;
  se->par[P_MIPGapAbs].d = env->par[P_MIPGapAbs].d / groups;
  rc = groupstart(s, cols, sub);
  if (rc == 0) rc = ZLVoptimize(sub);
  int sols = 0;
  out->status = 0;
  out->obj = MIP_UNDEF;
  out->bound = -MIP_INF;
  out->nodes = 0;
  if (rc == 0) rc = ZLVgetintattr(sub, "Status", &out->status);
  if (rc == 0) rc = ZLVgetintattr(sub, "SolCount", &sols);
  if (rc == 0) ZLVgetdblattr(sub, "NodeCount", &out->nodes);
  if (rc == 0) ZLVgetdblattr(sub, "ObjBound", &out->bound);
  if (rc == 0 && sols > 0) {
    evec<double> sx(static_cast<size_t>(std::max(nc, 1)), 0.0, envallocator<double>(env));
    rc = ZLVgetdblattrarray(sub, "X", 0, nc, sx.data());
    if (rc == 0) {
      rc = ZLVgetdblattr(sub, "ObjVal", &out->obj);
      for (int32_t k = 0; k < nc; ++k) x[cols[k]] = sx[k];
    }
  }
  mdlfree(&sub);
  return rc;
}

int run(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  evec<int32_t> label(static_cast<size_t>(p.n), 0, envallocator<int32_t>(env));
  int32_t count = 0;
  int rc = complabel(s, &count, label.data());
  if (rc != 0 || count < 2) return rc;
  logmsg(env, "\n");
  logmsg(env, "Solving %d disconnected components as separate sub-MIPs\n", count);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  // The point assembled from the groups; columns outside every group sit at their best bound.
  evec<double> x(static_cast<size_t>(p.n), 0.0, envallocator<double>(env));
  bool complete = true;
  for (int32_t j = 0; j < p.n; ++j) {
    if (label[j] != 0) continue;
    const double v = p.obj[j] >= 0 ? lb[j] : ub[j];
    if (std::fabs(v) >= MIP_BNDINFTEST) complete = false;
    x[j] = std::fabs(v) >= MIP_BNDINFTEST ? 0.0 : v;
  }
  evec<int32_t> cols{envallocator<int32_t>(env)};
  evec<int32_t> rows{envallocator<int32_t>(env)};
  evec<char> rowseen(static_cast<size_t>(p.m), 0, envallocator<char>(env));
  evec<char> solved(static_cast<size_t>(count) + 1, 0, envallocator<char>(env));
  bool infeasible = false;
  double nodes = 0;
  for (int32_t g = 1; g <= count && rc == 0 && !infeasible; ++g) {
    cols.clear();
    rows.clear();
    for (int32_t j = 0; j < p.n; ++j) {
      if (label[j] != g) continue;
      cols.push_back(j);
      for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
        const int32_t i = p.cind[q];
        if (rowseen[i] == 0 && !redundant(s, i)) {
          rowseen[i] = 1;
          rows.push_back(i);
        }
      }
    }
    std::sort(rows.begin(), rows.end());
    subresult r{};
    rc = solvegroup(s, cols, rows, count, x.data(), &r, work);
    if (rc != 0) break;
    nodes += r.nodes;
    if (r.status == ZLV_INFEASIBLE) {
      infeasible = true;
    } else if (r.obj >= MIP_UNDEF) {
      complete = false;
    } else if (r.status == ZLV_OPTIMAL) {
      solved[g] = 1;
    }
    if (mipcheckstop(s, work) != MIP_RUNNING) break;
  }
  if (rc != 0) return rc;
  s->main->nodes += nodes;
  if (infeasible) {
    // A group without a solution leaves the whole model without one.
    s->main->status.store(ZLV_INFEASIBLE, std::memory_order_relaxed);
    return 0;
  }
  if (complete) {
    int improved = 0;
    rc = solsubmit(s, nullptr, x.data(), SOL_HEURISTIC, &improved, work);
    if (rc != 0) return rc;
  }
  // Groups solved to optimality are fixed at their optimum.
  for (int32_t j = 0; j < p.n && rc == 0; ++j) {
    if (label[j] > 0 && solved[label[j]] != 0) rc = mipchgbound(s, j, '=', work, x[j]);
  }
  return rc;
}

}  // namespace

int complabel(mipsearch *s, int32_t *count, int32_t *label) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  *count = 0;
  try {
    evec<int32_t> rowlabel(static_cast<size_t>(p.m), 0, envallocator<int32_t>(env));
    evec<int32_t> stack{envallocator<int32_t>(env)};
    int32_t next = 1;
    for (int32_t start = 0; start < p.m; ++start) {
      if (rowlabel[start] != 0 || redundant(s, start)) continue;
      bool anycol = false;
      rowlabel[start] = next;
      stack.push_back(start);
      while (!stack.empty()) {
        const int32_t i = stack.back();
        stack.pop_back();
        for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
          const int32_t j = p.rind[q];
          if (label[j] != 0 || !(ub[j] - lb[j] > 1e-10)) continue;
          label[j] = next;
          anycol = true;
          for (int64_t t = p.cbeg[j]; t < p.cbeg[j + 1]; ++t) {
            const int32_t r = p.cind[t];
            if (rowlabel[r] == 0 && !redundant(s, r)) {
              rowlabel[r] = next;
              stack.push_back(r);
            }
          }
        }
      }
      if (anycol) ++next;
    }
    *count = next - 1;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int compsolve(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  if (s->compdone != 0) return 0;
  s->compdone = 1;
  if (env->par[P_Disconnected].i == 0 || env->par[P_SubMIPNodes].i == 0) return 0;
  if (env->submiplevel > 1) return 0;
  // Solving the groups apart fixes each solved group at one optimum, and the groups' sub-MIPs do
  // not see the user's callback: a pool search would lose every solution that differs from the
  // kept ones, and lazy constraints would go unenforced. Such searches keep the model whole.
  if (s->poolsearchmode > 0 || env->par[P_LazyConstraints].i != 0 ||
      (s->pool != nullptr && s->pool->nlazy > 0)) {
    return 0;
  }
  try {
    return run(s, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
