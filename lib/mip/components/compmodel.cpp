// Component sub-models: build, settings, start, solve, results and release.
#include "mip/components/compmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "model/callbacks/callback.h"
#include "runtime/modelclass.h"
#include "mip/components/compfull.h"
#include "mip/components/comprelay.h"
#include "mip/components/compsolve.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "runtime/workctr.h"

namespace zelvon {

// Bounds no more than 1e-10 apart count as fixed and return lb before the sign of c matters. With
// c zero, bounds [-3, 5] give 0, [2, 7] give 2 and [-7, -2] give -2. A preferred bound is returned
// as it is, even when it is infinite.
double compbestbound(double lb, double ub, double c) {
  if (ub - lb <= 1e-10) return lb;
  if (c > 1e-10) return lb;
  if (c < -1e-10) return ub;
  if (lb <= 0.0 && 0.0 <= ub) return 0.0;
  return std::fabs(lb) < std::fabs(ub) ? lb : ub;
}

// The fallback reads the search's current bounds, so without a root solution the result depends on
// when it is called; compbuildmodel calls it once per column and keeps the value in init.
double compinitval(const mipsearch *s, int32_t j) {
  if (s->rootx != nullptr) return s->rootx[j];
  return compbestbound(mipcurlb(s)[j], mipcurub(s)[j], s->prob.obj[j]);
}

void compfreemodel(ZLVenv *env, compinfo **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  // The slot is cleared before anything is released, so the caller's pointer does not dangle and a
  // second call on the same slot does nothing.
  compinfo *c = *slot;
  *slot = nullptr;
  // sub is still null when a build failed before the model was loaded.
  if (c->sub != nullptr) mdlfree(&c->sub);
  // The record was placed by hand into memory from envcalloc, so its destructor is run explicitly
  // to release the vectors before envfree returns the block.
  c->~compinfo();
  envfree(env, c);
}

// The numeric settings go straight into the parameter table of the sub-model's own environment, so
// the search's parameters are not touched. The sub-model must exist already. Only the string
// setting at the end goes through a setter that can fail, and its code is the result.
int compsetparams(compinfo *comp, const mipsearch *s, const char *nodefiledir) {
  ZLVenv *env = mipenv(s);
  ZLVenv *se = comp->sub->env;
  auto seti = [se](int32_t row, int32_t v) { se->par[row].i = v; };
  auto setd = [se](int32_t row, double v) { se->par[row].d = v; };
  seti(P_OutputFlag, 0);
  // Stop values of the whole model mean nothing for one group; the time and work limits stay,
  // as the sub-model runs on the search's clock and work counter.
  setd(P_NodeLimit, MIP_INF);
  setd(P_IterationLimit, MIP_INF);
  seti(P_SolutionLimit, MIP_NOLIMIT);
  setd(P_BestObjStop, -MIP_INF);
  setd(P_BestBdStop, MIP_INF);
  // A group without integer columns is an LP.
  if (modelismip(comp->sub) == 0) seti(P_Method, 4);
  // With both gaps at zero, the sub-model does not stop early on a tolerance that was meant for
  // the whole objective.
  setd(P_MIPGap, 0.0);
  setd(P_MIPGapAbs, 0.0);
  setd(P_Cutoff, MIP_INF);
  // A packed group may fall apart again: its sub-model solves its parts once each.
  seti(P_Disconnected, 1);
  seti(P_MinRelNodes, 0);
  seti(P_ZeroObjNodes, 0);
  setd(P_NoRelHeurTime, 0.0);
  setd(P_NoRelHeurWork, 0.0);
  seti(P_NoRelHeurSolutions, 0);
  seti(P_ZELV_PAR_DUMP, 0);
  if (env->submiplevel <= 1) seti(P_ZELV_PAR_MIPCLEANUP, 2);
  // The level ends up at least one deeper than the search's, and a deeper level already set is
  // kept: a search at level 1 gives 2 here, while a sub-environment already at 3 stays at 3.
  se->submiplevel = std::max(se->submiplevel, env->submiplevel + 1);
  // A group is solved as a MIP of its own, not as the nested solve of a restart: it has no
  // restarts behind it, whatever restarts the search continues.
  se->miptreerestarts = 0;
  return parsetstr(se, "NodefileDir", nodefiledir != nullptr ? nodefiledir : "", 1, 0);
}

namespace {

// Whether the buffer solves the group: bounds, integrality and its rows, with the columns
// outside the group at their values in the combined vector.
bool groupfeasible(const mipsearch *s, const compinfo *comp, const compfull *full,
                   workctr *work) {
  // The caller must have written the candidate to both places first: bounds and integrality are
  // read from xbuf, but row activities from full->x, which also supplies the columns outside the
  // group.
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double tol = s->feastol;
  for (int32_t i = 0; i < comp->ncols; ++i) {
    const int32_t g = comp->map[i];
    const double v = comp->xbuf[i];
    if (v < lb[g] - tol || v > ub[g] + tol) return false;
    if (mipisint(p, g) && std::fabs(v - std::round(v)) > s->inttol) return false;
  }
  double visited = 0.0;
  for (int32_t k = 0; k < comp->nrows; ++k) {
    // The map holds the group's columns first and its rows after them, so row k sits at ncols + k.
    const int32_t i = comp->map[comp->ncols + k];
    double act = 0.0;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) act += p.rval[q] * full->x[p.rind[q]];
    visited += static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
    // A row that is not an equality is taken as "at most". With activity 5 and right side 7, an
    // equality is violated by 2, while an inequality gives -2 and passes.
    const double viol = p.sense[i] == '=' ? std::fabs(act - p.rhs[i]) : act - p.rhs[i];
    if (viol > tol) {
      // The entries scanned so far are charged on this early exit too, so the work counter
      // reflects a failed check.
      workadd(work, 2.0 * visited);
      return false;
    }
  }
  workadd(work, 2.0 * visited);
  return true;
}

}  // namespace

// Tries one candidate point for the group and, on the way, writes it into xbuf and full->x. An
// incumbent's values stay there even when they fail the check; a guide point's values stay only
// when they pass. The return value is 0 when no start is offered, else the first error of passing
// it on.
int compsetstart(mipsearch *s, compinfo *comp, compfull *full, workctr *work) {
  const double *inc = mipincumbentx(s);
  // Without an incumbent the guide point gives the start, but only where it lies in the bounds
  // and solves the group.
  const bool guide = inc == nullptr;
  // inc may still be null after this call, which the next line handles by giving no start.
  if (guide) mipguideget(s, nullptr, &inc, nullptr, nullptr);
  if (inc == nullptr || comp->ncols == 0) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double tol = s->feastol;
  bool inside = true;
  // For a guide point the first value outside the bounds settles the matter and ends the loop.
  for (int32_t i = 0; i < comp->ncols && !(guide && !inside); ++i) {
    const int32_t g = comp->map[i];
    // The negated form also counts a NaN as outside, since both comparisons are then false.
    if (!(lb[g] - tol <= inc[g] && inc[g] <= ub[g] + tol)) inside = false;
  }
  workadd(work, 4.0 * comp->ncols);
  if (!inside && guide) return 0;
  // The group's values of the combined vector, kept to put back when the guide point fails.
  compvec<double> before(envallocator<double>(mipenv(s)));
  // xbuf and full->x are both filled before groupfeasible runs, because it reads both.
  for (int32_t i = 0; i < comp->ncols; ++i) {
    const int32_t g = comp->map[i];
    if (guide) before.push_back(full->x[g]);
    comp->xbuf[i] = inc[g];
    full->x[g] = inc[g];
  }
  const bool feasible = inside && groupfeasible(s, comp, full, work);
  if (guide && !feasible) {
    // before was filled in the same local order, so entry i belongs to column map[i]. Without
    // this, full->x would keep a point that does not solve the group.
    for (int32_t i = 0; i < comp->ncols; ++i) full->x[comp->map[i]] = before[i];
    return 0;
  }
  if (feasible) {
    // The objective covers the group's own columns only; comprelaysum later adds the groups'
    // values and the offset.
    double v = 0.0;
    for (int32_t i = 0; i < comp->ncols; ++i) v += s->prob.obj[comp->map[i]] * comp->xbuf[i];
    comp->hassol = 1;
    // Recording the start's objective sets the mark compresults compares with, so a later solve
    // reports a new solution only when it beats the start.
    comp->objval = v;
  } else {
    comp->hassol = 0;
  }
  // A start outside the bounds is offered all the same: the sub-MIP repairs or drops it.
  const int rc = ZLVsetdblattrarray(comp->sub, "Start", 0, comp->ncols + comp->nextra,
                                    comp->xbuf.data());
  // The update applies the start just set to the sub-model before it is solved.
  return rc != 0 ? rc : mdlupdate(comp->sub);
}

// Works in stages: the record and index maps, the columns, the rows with outside columns moved to
// the right side, the SOS constraints, then settings and start. *slot is set only when all of them
// succeed; on failure the partial record is freed and *slot stays null.
int compbuildmodel(mipsearch *s, compinfo **slot, int32_t id, compfull *full, int32_t nc,
                   const int32_t *cols, int32_t nr, const int32_t *rows, int32_t nsos,
                   const int32_t *sos, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  *slot = nullptr;
  void *mem = envcalloc(env, 1, sizeof(compinfo));
  if (mem == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  compinfo *c = new (mem) compinfo(env);
  int rc = 0;
  try {
    c->init.assign(static_cast<size_t>(nc), 0.0);
    c->map.assign(static_cast<size_t>(nc) + static_cast<size_t>(nr), 0);
    // At least one entry is kept, so the buffer is not empty even for a group without columns.
    c->xbuf.assign(static_cast<size_t>(std::max(nc, 1)), 0.0);
    c->ncols = nc;
    c->nrows = nr;
    // Local index of each search column while the rows are copied.
    compvec<int32_t> pos(static_cast<size_t>(p.n), -1, envallocator<int32_t>(env));
    double f = 0.0;
    for (int32_t i = 0; i < nc; ++i) {
      const int32_t g = cols[i];
      const double v = compinitval(s, g);
      c->map[i] = g;
      pos[g] = i;
      c->init[i] = v;
      // One non-zero coefficient is enough to clear the flag, which starts at 1.
      if (p.obj[g] != 0.0) c->zeroobj = 0;
      f += p.obj[g] * v;
    }
    for (int32_t k = 0; k < nr; ++k) c->map[nc + k] = rows[k];
    // These are starting values; compresults raises them when a solve reports a larger bound.
    c->objbound = c->objboundc = f;
    c->curobj = 0.0;
    // MIP_INF stands for "no solution yet", so the first solution found counts as an improvement.
    c->objval = MIP_INF;
    c->status = 1;
    compvec<double> obj(static_cast<size_t>(std::max(nc, 1)), 0.0, envallocator<double>(env));
    compvec<double> clb(obj.size(), 0.0, envallocator<double>(env));
    compvec<double> cub(obj.size(), 0.0, envallocator<double>(env));
    compvec<char> vtype(obj.size(), 'C', envallocator<char>(env));
    for (int32_t i = 0; i < nc; ++i) {
      const int32_t g = cols[i];
      obj[i] = p.obj[g];
      // Infinite bounds of the search are passed to the sub-model as -1e100 and 1e100.
      clb[i] = mipinflb(lb[g]) ? -1e100 : lb[g];
      cub[i] = mipinfub(ub[g]) ? 1e100 : ub[g];
      vtype[i] = p.vtype[g];
    }
    // Rows, column-wise: entries of columns outside the group (fixed ones) move to the right
    // at their values in the combined vector.
    compvec<char> sense(static_cast<size_t>(std::max(nr, 1)), '<', envallocator<char>(env));
    compvec<double> rhs(sense.size(), 0.0, envallocator<double>(env));
    // An entry of -1 marks a row outside the group; the column copy below uses it to skip such
    // entries.
    compvec<int32_t> rowpos(static_cast<size_t>(p.m), -1, envallocator<int32_t>(env));
    double visited = 0.0;
    for (int32_t k = 0; k < nr; ++k) {
      const int32_t i = rows[k];
      rowpos[i] = k;
      sense[k] = p.sense[i];
      double r = p.rhs[i];
      for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
        // For the row 2x + 3y <= 10 with y outside the group at 2 in full->x, the right side
        // becomes 10 - 6 = 4 and only 2x stays on the left. full->x must therefore hold the
        // outside values before the build.
        if (pos[p.rind[q]] < 0) r -= p.rval[q] * full->x[p.rind[q]];
      }
      visited += static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
      rhs[k] = r;
    }
    compvec<int64_t> beg(static_cast<size_t>(nc) + 1, 0, envallocator<int64_t>(env));
    compvec<int32_t> len(static_cast<size_t>(std::max(nc, 1)), 0, envallocator<int32_t>(env));
    compvec<int32_t> ind{envallocator<int32_t>(env)};
    compvec<double> val{envallocator<double>(env)};
    for (int32_t i = 0; i < nc; ++i) {
      const int32_t g = cols[i];
      beg[i] = static_cast<int64_t>(ind.size());
      for (int64_t q = p.cbeg[g]; q < p.cbeg[g + 1]; ++q) {
        // Entries in rows that are not on the group's list are dropped, as the sub-model has no
        // such row.
        if (rowpos[p.cind[q]] < 0) continue;
        ind.push_back(rowpos[p.cind[q]]);
        val.push_back(p.cval[q]);
      }
      // The length is counted after the skips, so it can be smaller than the column's length in
      // the search.
      len[i] = static_cast<int32_t>(ind.size() - static_cast<size_t>(beg[i]));
      visited += static_cast<double>(p.cbeg[g + 1] - p.cbeg[g]);
    }
    workadd(work, 2.0 * visited + 4.0 * (nc + nr));
    char name[32];
    std::snprintf(name, sizeof name, "component%d", static_cast<int>(id));
    rc = mdlloadcsc(env, &c->sub, 1, 0, name, nc, 0.0, nr, 1, obj.data(), sense.data(),
                    rhs.data(), beg.data(), len.data(), ind.data(), val.data(), clb.data(),
                    cub.data(), vtype.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // SOS constraints: a member outside the group becomes an extra column fixed at its value in
    // the combined vector, once however many sets hold it. The weights keep the members' order.
    if (rc == 0 && nsos > 0) {
      compvec<int32_t> extra{envallocator<int32_t>(env)};
      compvec<int32_t> members{envallocator<int32_t>(env)};
      compvec<double> weights{envallocator<double>(env)};
      double sosvisited = 0.0;
      for (int32_t k = 0; k < nsos && rc == 0; ++k) {
        const int32_t t = sos[k];
        members.clear();
        weights.clear();
        for (int32_t q = p.sosbeg[t]; q < p.sosbeg[t + 1] && rc == 0; ++q) {
          const int32_t g = p.sosind[q];
          // pos serves both the group's own columns and extras added for an earlier set, so a
          // member shared by two sets gets one extra column.
          if (pos[g] < 0) {
            const double v = full->x[g];
            const char type = p.vtype[g];
            // Both bounds are v and the objective is 0, so the extra column can neither move nor
            // change the group's objective.
            rc = ZLVaddvar(c->sub, 0, nullptr, nullptr, 0.0, v, v, type, nullptr);
            // Extras are numbered after the group's columns: with nc = 4 the first gets index 4
            // and the second 5.
            pos[g] = nc + static_cast<int32_t>(extra.size());
            extra.push_back(g);
          }
          members.push_back(pos[g]);
          weights.push_back(static_cast<double>(members.size()));
        }
        // The added columns must be part of the model before ZLVaddsos refers to them by index.
        if (rc == 0) rc = mdlupdate(c->sub);
        const int type = p.sostype[t];
        const int beg = 0;
        if (rc == 0) {
          rc = ZLVaddsos(c->sub, 1, static_cast<int>(members.size()), &type, &beg,
                         members.data(), weights.data());
        }
        sosvisited += static_cast<double>(p.sosbeg[t + 1] - p.sosbeg[t]);
      }
      if (rc == 0) rc = mdlupdate(c->sub);
      c->nextra = static_cast<int32_t>(extra.size());
      // The buffer grows to cover the extras, because compsetstart passes ncols + nextra values as
      // the start.
      c->xbuf.resize(static_cast<size_t>(std::max(nc + c->nextra, 1)), 0.0);
      for (int32_t e = 0; e < c->nextra; ++e) {
        c->xbuf[static_cast<size_t>(nc + e)] = full->x[extra[e]];
        pos[extra[e]] = -1;
      }
      workadd(work, 2.0 * sosvisited);
    }
    if (rc == 0) rc = compsetparams(c, s, env->par[P_NodefileDir].s);
    // This comes last because the start needs the finished model, nextra and the extended buffer.
    if (rc == 0) rc = compsetstart(s, c, full, work);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) {
    // Copes with a record at any stage of the build, including one whose sub-model was not
    // created.
    compfreemodel(env, &c);
    return rc;
  }
  *slot = c;
  return 0;
}

// label holds the columns' group numbers first, then the rows', then the SOS constraints'. Each
// part is bucketed by group, and the slices are handed to compbuildmodel one group at a time.
int compbuildall(mipsearch *s, int32_t n, const int32_t *label, compinfo **comps,
                 compfull *full, workctr *work) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  try {
    compvec<int32_t> cstart(static_cast<size_t>(n) + 1, 0, envallocator<int32_t>(env));
    compvec<int32_t> clist(static_cast<size_t>(std::max(p.n, 1)), 0, envallocator<int32_t>(env));
    compvec<int32_t> rstart(static_cast<size_t>(n) + 1, 0, envallocator<int32_t>(env));
    compvec<int32_t> rlist(static_cast<size_t>(std::max(p.m, 1)), 0, envallocator<int32_t>(env));
    compvec<int32_t> sstart(static_cast<size_t>(n) + 1, 0, envallocator<int32_t>(env));
    compvec<int32_t> slist(static_cast<size_t>(std::max(p.nsos, 1)), 0, envallocator<int32_t>(env));
    compbucket(n, label, p.n, cstart.data(), clist.data(), work);
    compbucket(n, label + p.n, p.m, rstart.data(), rlist.data(), work);
    compbucket(n, label + p.n + p.m, p.nsos, sstart.data(), slist.data(), work);
    // Group g owns the entries from start[g - 1] up to, but not including, start[g]. With cstart =
    // {0, 3, 5}, group 2 has 5 - 3 = 2 columns, beginning at clist[3].
    for (int32_t g = 1; g <= n; ++g) {
      const int rc = compbuildmodel(s, &comps[g - 1], g, full, cstart[g] - cstart[g - 1],
                                    clist.data() + cstart[g - 1], rstart[g] - rstart[g - 1],
                                    rlist.data() + rstart[g - 1], sstart[g] - sstart[g - 1],
                                    slist.data() + sstart[g - 1], work);
      // Groups built before the failure stay in comps, and the caller has to free them.
      if (rc != 0) return rc;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int compoptnodes([[maybe_unused]] mipsearch *s, compinfo *comp, workctr *work, double nodelimit,
                 double allowance) {
  ZLVenv *se = comp->sub->env;
  // A negative remainder of nodes becomes 0. The value stays in the sub-model's environment until
  // another solve writes it.
  se->par[P_NodeLimit].d = std::max(0.0, nodelimit);
  // An allowance of MIP_INF or more leaves the time and work limits as they are.
  if (allowance < MIP_INF) vtimelimitclamp(se, work, allowance);
  return optsolve(comp->sub, work);
}

// Merges the latest solve into the record: counts are overwritten, bounds can only rise and the
// objective can only fall. It must run before compgetx, which acts on the newsol flag set here.
int compresults(compinfo *comp, workctr *work) {
  ZLVmodel *sub = comp->sub;
  const double before = comp->objval;
  int status = 0;
  int rc = ZLVgetintattr(sub, "Status", &status);
  if (rc != 0) return rc;
  comp->status = status;
  ZLVgetdblattr(sub, "IterCount", &comp->iters);
  ZLVgetdblattr(sub, "NodeCount", &comp->nodes);
  ZLVgetdblattr(sub, "OpenNodeCount", &comp->open);
  workadd(work, 10.0);
  // With these statuses there is no bound or solution to merge, so the earlier ones stay; the
  // stored status is what tells the caller.
  if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) return 0;
  double v = 0.0;
  if (ZLVgetdblattr(sub, "ObjBound", &v) == 0) comp->objbound = std::max(comp->objbound, v);
  if (ZLVgetdblattr(sub, "ObjBoundC", &v) == 0) comp->objboundc = std::max(comp->objboundc, v);
  int sols = 0;
  rc = ZLVgetintattr(sub, "SolCount", &sols);
  if (rc != 0) return rc;
  if (sols > 0) {
    rc = ZLVgetdblattr(sub, "ObjVal", &v);
    // A solution count without a readable objective is treated as no new solution, not as an
    // error.
    if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
    if (rc != 0) return rc;
    comp->objval = std::min(comp->objval, v);
    // The comparison is strict: after an earlier objective of 12, another 12 sets nothing, while
    // 11.5 sets both flags.
    if (comp->objval < before) {
      comp->newsol = 1;
      comp->hassol = 1;
    }
  }
  return 0;
}

int compgetx(compinfo *comp, compfull *full, double *values, workctr *work) {
  if (comp->newsol == 0) return 0;
  // Only the group's own columns are read, so the fixed values of the SOS extras behind them in
  // xbuf are kept.
  const int rc = ZLVgetdblattrarray(comp->sub, "X", 0, comp->ncols, comp->xbuf.data());
  if (rc != 0) return rc;
  for (int32_t i = 0; i < comp->ncols; ++i) full->x[comp->map[i]] = comp->xbuf[i];
  workadd(work, 2.0 * comp->ncols);
  full->changed = 1;
  // Cleared only after the values were read, so a failed read leaves the solution marked as new.
  comp->newsol = 0;
  if (values != nullptr) {
    for (int32_t i = 0; i < comp->ncols; ++i) values[comp->map[i]] = comp->xbuf[i];
    comp->intvio = 0;
    comp->curobj = comp->objval;
  }
  return 0;
}

// comprelaysum must have run for this group first, since the limit uses the relay's nodes and
// sumnodes. The relay is attached to the sub-model for this one solve and detached again on
// success and failure alike.
int compoptimize([[maybe_unused]] mipsearch *s, compinfo *comp, comprelay *relay, workctr *work,
                 double parentlimit, double sweeplimit) {
  // compcallback returns at once while cur is null, so this switches the relay on; clearing it at
  // the end switches it off.
  relay->cur = comp;
  relay->startpending = comp->startpending;
  relay->newvalues = 0;
  double limit = sweeplimit + relay->nodes;
  if (parentlimit < MIP_INF) {
    // With parentlimit 1000, sumnodes 700, sweeplimit 500 and 50 nodes already explored, the sweep
    // would allow 550 but the parent leaves 301, so the limit is 301. A negative rest becomes 0.
    limit = std::max(0.0, std::min(parentlimit - relay->sumnodes + 1.0, limit));
  }
  ZLVenv *se = comp->sub->env;
  se->par[P_NodeLimit].d = limit;
  // Callback points: the MIP progress (where 3) and the nodes (where 5).
  int rc = cbinstall(se, comp->sub, compcallback, nullptr, relay, 1,
                     (1 << CB_WHERE_MIP) | (1 << CB_WHERE_MIPNODE));
  if (rc == 0) {
    // The run mark links the environments the solve makes (its presolved model's) to the
    // sub-model's: they take its callback and its termination flag.
    // Models kept from the group's earlier solve (its presolved chain, resumed by this one) take
    // this solve's callback and relay, and let go of them when it ends: the relay lives for one
    // pass only.
    const int inrun = envinrun(se);
    envsetinrun(se, 1);
    for (ZLVmodel *m = comp->sub->presolved; m != nullptr && rc == 0; m = m->presolved) {
      if (m->env != se && m->env->runlinked != 0) rc = envlinkrun(m->env, se);
    }
    if (rc == 0) rc = optsolve(comp->sub, work);
    // Runs even when linking or solving failed, so no kept model holds on to the relay past this
    // call.
    for (ZLVmodel *m = comp->sub->presolved; m != nullptr; m = m->presolved) {
      if (m->env != se) envunlinkrun(m->env);
    }
    // The earlier mark is put back instead of a plain 0, in case it was already set on entry.
    envsetinrun(se, inrun);
  }
  if (relay->newvalues != 0) {
    // With a solution, xbuf holds the group's best values; without one, init holds the values the
    // relay started from.
    const compvec<double> &v = comp->hassol != 0 ? comp->xbuf : comp->init;
    for (int32_t i = 0; i < comp->ncols; ++i) relay->x[comp->map[i]] = v[i];
  }
  // The callback sets the flag to 1 once it has posted startx. If the solve reached no node point,
  // it is still 0 and the start waits for the next solve.
  comp->startpending = relay->startpending;
  const int removed = cbinstall(se, comp->sub, nullptr, nullptr, nullptr, 1, 0);
  relay->cur = nullptr;
  // An error of the solve takes precedence over one from removing the callback.
  return rc != 0 ? rc : removed;
}

}  // namespace zelvon
