/*
 * Measures a finished tuning run as one flat array of numbers and watches a run while it is going
 * on. The array is first filled with start values that mean no result, then overwritten as far as
 * the run's status allows, so whatever is not reached still reads as the worst case. Discrete
 * models also get figures from the search the run left behind, so measuring has to come before the
 * model copy is reset or freed. The callback works on the job attached to the run: it collects log
 * lines and stops a run that exceeds its cap.
 */
#include "features/tune/tunemetrics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/envlife/subenv.h"
#include "env/params/partable.h"
#include "features/multiobj/multiobj.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunereport.h"
#include "mip/cuts/cutpool.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/symmetry/symmetry.h"
#include "model/callbacks/callback.h"
#include "model/store/mdlrec.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

// Both the ceiling for node and iteration counts and their start value, so an unmeasured run ranks
// no better than the largest measured one.
constexpr double TUNE_INTMAX = 2000000000.0;
constexpr int MIP_IMPROVESWITCH = -9234;

// A model measured as a discrete model: a MIP, and for a multi-objective model also one with
// quadratic constraints.
int measureddiscrete(ZLVmodel *model) {
  int d = modelismip(model);
  if (mobjismulti(model) > 0) d = (modelismip(model) != 0 || modelisqcp(model) != 0) ? 1 : 0;
  return d;
}

// The MIP search a run leaves behind: on the model, on its presolved model or on its parent.
mipsearch *runsearch(ZLVmodel *model) {
  if (model->search != nullptr) return model->search;
  if (model->presolved != nullptr && model->presolved->search != nullptr) {
    return model->presolved->search;
  }
  if (model->parentmodel != nullptr) return model->parentmodel->search;
  return nullptr;
}

// Adds to counts without clearing them, so two lists can be summed into the same zeroed array.
// Empty entries and types outside the array's range are skipped.
void countcuts(const cutlist &list, double *counts) {
  for (int32_t k = 0; k < list.count; ++k) {
    const mipcut *cut = list.cuts[k];
    if (cut != nullptr && cut->type >= 0 && cut->type < TM_NUMCUTTYPES) counts[cut->type] += 1.0;
  }
}

void searchstatistics(mipsearch *s, double *m) {
  // Index -1 gives the total. With a total of 12 and a timer of 3 the share is 25 percent; a zero
  // total leaves the shares at 0 and avoids the division.
  const double total = mipsumtimer(s, -1, nullptr);
  if (total > 0.0) {
    for (int i = 0; i < TM_NUMTIMESHARES; ++i) {
      m[TM_TIMESHARES + i] = mipsumtimer(s, i, nullptr) * 100.0 / total;
    }
  }
  if (s->pool != nullptr && s->status.load(std::memory_order_relaxed) != MIP_IMPROVESWITCH) {
    countcuts(s->pool->stored, m + TM_CUTCOUNTS);
    countcuts(s->pool->keep, m + TM_CUTCOUNTS);
  }
  if (s->sym != nullptr && s->sym->ngens > 0) m[TM_SYMGENS] = s->sym->ngens;
  m[TM_NODES] = std::min(TUNE_INTMAX, mipnodecount(s));
  // Only iterations beyond the root count here.
  m[TM_TREEITERS] = std::min(TUNE_INTMAX, mipitercount(s) - s->itersatroot);
  m[TM_ROOTPASSES] = s->rootpasses;
  // 16 threads give 4; the lower bound of 1 matches the start value.
  m[TM_THREADROOT] = std::sqrt(std::max(1.0, static_cast<double>(s->threads)));
}

// The violations of the final solution; they stay at their start values without one.
void solutionquality(ZLVmodel *model, double *m) {
  // A failed query is not an error here: it just leaves that entry at 1e100.
  double value = 0.0;
  if (ZLVgetdblattr(model, "BoundVio", &value) == 0) m[TM_BOUNDVIO] = value;
  if (ZLVgetdblattr(model, "ConstrVio", &value) == 0) m[TM_CONSTRVIO] = value;
  if (ZLVgetdblattr(model, "IntVio", &value) == 0) m[TM_INTVIO] = value;
}

}  // namespace

// The objective starts at the bad end for the sense and the bound at the opposite end: minimizing
// (1) gives 1e100 and -1e100, maximizing (-1) the reverse. The main loop also stores these values
// for runs that failed.
void tunemetricsinit(tunemetrics *metrics, int sense) {
  double *m = metrics->m;
  std::fill(m, m + TM_COUNT, 0.0);
  m[TM_STATUS] = 1;
  m[TM_RUNTIME] = 1e100;
  m[TM_GAP] = 1e100;
  m[TM_OBJVAL] = sense * 1e100;
  m[TM_OBJBOUND] = -sense * 1e100;
  m[TM_TREEITERS] = TUNE_INTMAX;
  m[TM_NODES] = TUNE_INTMAX;
  m[TM_FIRSTSOLNODE] = 1e100;
  m[TM_ROOTPASSES] = TUNE_INTMAX;
  m[TM_THREADROOT] = 1;
  m[TM_BOUNDVIO] = 1e100;
  m[TM_CONSTRVIO] = 1e100;
  m[TM_INTVIO] = 1e100;
}

// A nonzero return leaves the array partly filled; the main loop then does not store it.
int tunerunmetrics(ZLVmodel *model, tunemetrics *metrics) {
  const int sense = model->data != nullptr && model->data->objsense < 0 ? -1 : 1;
  tunemetricsinit(metrics, sense);
  double *m = metrics->m;
  int status = 0;
  double value = 0.0;
  int rc = ZLVgetintattr(model, "Status", &status);
  if (rc != 0) return rc;
  m[TM_STATUS] = status;
  rc = ZLVgetdblattr(model, "Runtime", &value);
  if (rc != 0) return rc;
  m[TM_RUNTIME] = value;
  // After numerical trouble only status and run time are kept.
  if (status == ZLV_NUMERIC) return 0;
  ZLVenv *env = model->env;
  if (env->par[P_OptimalityTarget].i == 1) {
    m[TM_OBJVAL] = 0.0;
    m[TM_OBJBOUND] = 0.0;
    return 0;
  }
  const int multi = mobjismulti(model) > 0 ? 1 : 0;
  if (measureddiscrete(model) == 0) {
    if (status == ZLV_OPTIMAL || status == ZLV_SUBOPTIMAL) {
      rc = ZLVgetdblattr(model, "ObjVal", &value);
      if (rc != 0) return rc;
      m[TM_OBJVAL] = value;
      m[TM_OBJBOUND] = value;
    } else if (multi != 0) {
      int passes = 0;
      rc = ZLVgetintattr(model, "NumObjPasses", &passes);
      if (rc != 0) return rc;
      m[TM_OPENPASSES] = mobjnumlevels(model) - passes;
    }
    return 0;
  }
  // Unbounded and infeasible runs are settled: objective and bound meet at the same infinity.
  // Minimizing, unbounded gives -1e100 for both and infeasible 1e100 for both.
  if (status == ZLV_UNBOUNDED) {
    m[TM_OBJVAL] = -sense * 1e100;
  } else if (status == ZLV_INFEASIBLE) {
    m[TM_OBJBOUND] = sense * 1e100;
  } else if (status != ZLV_INF_OR_UNBD) {
    int solcount = 0;
    rc = ZLVgetintattr(model, "SolCount", &solcount);
    if (rc != 0) return rc;
    m[TM_SOLCOUNT] = solcount;
    if (solcount > 0) {
      rc = ZLVgetdblattr(model, "FirstSolNode", &value);
      if (rc != 0) return rc;
      m[TM_FIRSTSOLNODE] = value;
    }
    if (multi == 0) {
      double gap = 0.0;
      rc = ZLVgetdblattr(model, "MIPGap", &gap);
      if (rc != 0) return rc;
      // Gaps below the tolerance count as equal: with MIPGap 0.0001, a gap of 0.00002 is recorded
      // as 0.0001.
      m[TM_GAP] = std::max(gap, env->par[P_MIPGap].d);
      rc = ZLVgetdblattr(model, "ObjBound", &value);
      if (rc != 0) return rc;
      m[TM_OBJBOUND] = value;
      if (solcount > 0) {
        rc = ZLVgetdblattr(model, "ObjVal", &value);
        if (rc != 0) return rc;
        m[TM_OBJVAL] = value;
      }
      m[TM_OPENPASSES] = 0;
    } else if (status == ZLV_OPTIMAL) {
      m[TM_GAP] = env->par[P_MIPGap].d;
      m[TM_OPENPASSES] = 0;
    } else {
      int passes = 0;
      rc = ZLVgetintattr(model, "NumObjPasses", &passes);
      if (rc != 0) return rc;
      // Passes are numbered from 0, so after 3 passes number 2 is selected. This must precede the
      // ObjPassNMIPGap query, which reads the selected pass.
      rc = parsetint(env, "ObjPassNumber", passes - 1, 1, 0);
      if (rc != 0) return rc;
      m[TM_OPENPASSES] = mobjnumlevels(model) - passes;
      rc = ZLVgetdblattr(model, "ObjPassNMIPGap", &value);
      if (rc != 0) return rc;
      m[TM_GAP] = value;
      if (m[TM_GAP] < 1e100) m[TM_OBJBOUND] = 0.0;
      if (solcount > 0) m[TM_OBJVAL] = 0.0;
    }
  }
  mipsearch *s = runsearch(model);
  if (s != nullptr) searchstatistics(s, m);
  solutionquality(model, m);
  m[TM_MIPFLAG] = 1;
  return 0;
}

// Returns 0 on every path; a run is stopped through ZLVterminate, not through an error code.
int tuneruncallback(ZLVmodel *model, void *cbdata, int where, void *jobdata) {
  auto *job = static_cast<tunejob *>(jobdata);
  if (job == nullptr) return 0;
  ZLVenv *env = job->env;
  // A local run occupies the calling thread, so the environment's callback is polled from here; in
  // distributed tuning the main loop polls between passes.
  if (env->par[P_TuneJobs].i == 0 && env->par[P_TuneDynamicJobs].i == 0) {
    envpollcallback(env, nullptr);
  }
  auto *cb = static_cast<zelvon::cbdata *>(cbdata);
  if (where == CB_WHERE_MESSAGE) {
    const char *line = nullptr;
    if (cbgetwhat(cb, 6001, &line) != 0) return 0;
    if (line != nullptr && std::strncmp(line, "OutputFlag", 10) != 0) {
      if (job->echo != 0) logmsg(env, "%s", line);
      // If the text cannot be stored, the cap check is skipped for this call too.
      if (tunetextappend(job->log, line) != 0) return 0;
    }
  }
  if (cb != nullptr && job->stop.load(std::memory_order_relaxed) == 0 &&
      job->capsource != nullptr) {
    // Read afresh at each call, so a change in the best set's time affects runs already going. A
    // best time of 100 seconds gives a cap of 130; 1e100 stays as it is, in effect no cap.
    double cap = *job->capsource;
    if (cap < 1e100) cap = std::floor(1.25 * cap) + 5.0;
    double runtime = 0.0;
    if (cbgetwhat(cb, 6002, &runtime) == 0 && runtime > cap) {
      ZLVterminate(model);
      // Keeps later calls from terminating the run again and records that the cap ended it.
      job->stop.store(1, std::memory_order_relaxed);
    }
  }
  return 0;
}

}  // namespace zelvon
