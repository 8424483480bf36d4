// The general IIS algorithm: works for every model kind the library accepts for an IIS by
// solving restricted copies only. The candidates come from the model and the forces; a stored
// minimal result under the same forces is reported again without a solve; trivial conflicts,
// the LP relaxation's certificate (for MIP models) and the deletion filter cut the candidates to
// an irreducible subsystem.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "features/iis/iis.h"
#include "features/iis/iisdelete.h"
#include "features/iis/iisfilter.h"
#include "features/iis/iisrecord.h"
#include "features/iis/iisutil.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

int refuse(ZLVmodel *model, const char *text) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 1, "%s", text);
  return ZLV_ERROR_NOT_SUPPORTED;
}

void report(ZLVmodel *model, const iisstate &st, iisresult *rec, bool minimal) {
  int c[4];
  iiscounts(model, st.members, st.confirmed, c);
  ZLVenv *env = model->env;
  logmsg(env, "\n");
  if (minimal) {
    rec->minimal = 1;
    logmsg(env, "IIS computed: %d constraints, %d bounds\n", c[2], c[3]);
  } else {
    rec->minimal = 0;
    logmsg(env, "Non-minimal IIS computed: %d constraints, %d bounds\n", c[2], c[3]);
  }
}

// The LP relaxation of a discrete model: when it is infeasible on its own, the rows and bounds
// of its IIS are the only linear candidates needed, and the other constraints can go.
int relaxfilter(ZLVmodel *model, int32_t *candidates, bool forcedout, bool *useful,
                workctr *limits) {
  *useful = false;
  ZLVmodel *copy = nullptr;
  dercopyflags flags;
  flags.relax = 1;
  flags.noobj = 1;
  int rc = dercopycore(model, nullptr, &copy, flags);
  if (rc != 0) return rc;
  const mdldata &d = *model->data;
  if (copy->data->numqconstrs > 0 || copy->data->numcones > 0) {
    mdlfree(&copy);
    return 0;
  }
  copy->env->par[P_OutputFlag].i = 0;
  rc = iislpdriver(copy, limits);
  if (rc == ZLV_ERROR_IIS_NOT_INFEASIBLE || rc == ZLV_ERROR_NUMERIC) rc = 0;
  if (rc == 0 && copy->iis != nullptr && copy->iis->flags != nullptr) {
    const int32_t *sub = copy->iis->flags;
    const int32_t n = d.numvars, m = d.numconstrs;
    bool fits = true;
    if (forcedout) {
      for (int32_t e = 0; e < n + m; ++e) {
        if ((sub[e] & ~candidates[e]) != 0) fits = false;
      }
    }
    if (fits) {
      for (int32_t e = 0; e < n + m; ++e) candidates[e] = sub[e];
      const int64_t total = iiselementcount(model);
      for (int64_t e = n + m; e < total; ++e) candidates[e] = 0;
      *useful = true;
    }
  }
  mdlfree(&copy);
  return rc;
}


// Recommended group size of pass p from the counts and the guess: about -1 / ln q for a share q
// of removable open elements. *share receives q.
int64_t iisgroupsize(const int counts[4], const int32_t guess[2], int pass, double *share) {
  const int64_t lo = pass == 0 ? counts[0] : counts[1], hi = pass == 0 ? counts[2] : counts[3];
  const int64_t h = guess[pass];
  const double width = static_cast<double>(std::max<int64_t>(1, hi - lo));
  const double raw = static_cast<double>(hi - h) / width;
  const double q = std::min(1.0, std::max(0.0, raw));
  *share = q;
  if (hi == lo) return 0;
  if (q > 0 && q < 1) return static_cast<int64_t>(std::floor(-1.0 / std::log(q)));
  if (h < 0) return (hi - lo) / 10;
  if (q == 1) return hi - lo;
  return 0;
}

// Runs the propagation filters (the row filter in both orders, or the bound filter) and keeps
// their result only when the members still test infeasible: the filters reason on exact
// arithmetic with small tolerances, the sub-solves on the solver's tolerances.
int iisfiltered(iiscontext &c, double storednodes, bool rowfilter) {
  std::vector<int32_t> before;
  try {
    before.assign(c.members, c.members + c.total);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int rc = rowfilter ? iispropfilter(c, false) : iisboundfilter(c);
  if (rc == 0 && rowfilter) rc = iispropfilter(c, true);
  if (rc != 0) return rc;
  if (std::equal(before.begin(), before.end(), c.members)) return 0;
  int32_t outcome = IIS_UNDECIDED;
  const double nodelimit = std::min(1e100, std::max(200.0, 2.0 * std::max(c.sharednodes, storednodes)));
  double nodes = 0;
  if ((rc = iistest(c, c.members, nodelimit, 1, &outcome, &nodes, nullptr, nullptr)) != 0) return rc;
  if (outcome != IIS_INFEASIBLE) {
    std::copy(before.begin(), before.end(), c.members);
  } else {
    c.sharednodes = nodes;
    iissavesnapshot(c);
  }
  return 0;
}

// The two deletion passes (constraints, then bounds) with the strategy choice of each
// iteration. A pass ends when its elements are decided, at a limit, on numerical trouble, or
// after iterations that decide nothing more.
int iispasses(iiscontext &c, double storednodes, int passes) {
  ZLVenv *env = c.model->env;
  const int tp = std::max(1, c.threads);
  const int64_t four = 4LL * tp;
  const double speedup = std::max(0.4, 1.0 - 0.2 * (tp - 1)) * tp;
  int rc = 0;
  for (int pass = 0; pass < passes; ++pass) {
    c.estimate.reset();
    c.guess[pass] = -1;
    c.history.reset();
    int strategy = 3, countdown = 10, stale = 0;
    double floorlimit = -1.0;
    bool firstiter = true;
    for (;;) {
      const int32_t held = c.history.held();
      c.iterword = -1;
      int k[4];
      iiscontextcounts(c, k);
      const int64_t lo = pass == 0 ? k[0] : k[1], hi = pass == 0 ? k[2] : k[3];
      if (lo == hi) {
        // With the rows decided, bounds those rows imply leave before the bound pass.
        if (pass == 0 && (rc = iisfiltered(c, storednodes, false)) != 0) return rc;
        break;
      }
      double q = 0;
      const int64_t gsize = iisgroupsize(k, c.guess, pass, &q);
      const double qc = 1.0 - q;
      int64_t glimit = 2000000000;
      if (!firstiter) {
        glimit = std::max<int64_t>(1, (hi - lo) / std::max(1, countdown));
        glimit = (glimit + four - 1) / four * four;
        if (glimit <= 64) glimit = 64;
      }
      // Strategy: 2 grouped, 1 parallel, 0 sequential.
      auto paralleltest = [&]() { strategy = tp > 1 && hi - lo >= four ? 1 : 0; };
      if (strategy <= 1) strategy = 1;
      if (held < 46 || c.guess[pass] < 0) {
        --strategy;
        if (strategy == 1) {
          strategy = 0;
          if (q <= 0.5) paralleltest();
        } else if (strategy == 0) {
          if (qc > 0.5) paralleltest();
        }
      } else {
        const double e = gsize >= 5 ? static_cast<double>(gsize) * std::pow(q, static_cast<double>(gsize)) : 0.0;
        double pgain = tp >= 2 ? (1.0 - std::pow(qc, static_cast<double>(four))) / static_cast<double>(four) + qc : 0.0;
        pgain *= c.parmeasure.mean[0] > 0 ? c.seqmeasure.mean[0] / c.parmeasure.mean[0] : speedup;
        if (pgain > 1) {
          paralleltest();
        } else {
          strategy = e > 1 ? 2 : 0;
        }
      }
      if ((rc = envpollcallback(env, c.limits)) != 0) return rc;
      const double nodelimit =
          std::min(1e100, std::max({floorlimit, 200.0, 2.0 * std::max(c.sharednodes, storednodes)}));
      bool sequential = strategy == 0, endpass = false;
      if (strategy == 1) {
        int64_t listlen = 0, tested = 0, inconclusive = 0;
        if ((rc = iisparalleldelete(c, nodelimit, pass, glimit, &listlen, &tested, &inconclusive)) != 0) {
          return rc;
        }
        if (tested == 0) {
          strategy = 0;
        } else if (inconclusive > 0) {
          floorlimit = std::ceil(std::pow(2.0, static_cast<double>(inconclusive) / static_cast<double>(std::max<int64_t>(listlen, 1))) * nodelimit);
        }
        if (limitcheck(env, c.limits) != 0) break;
        if (env->par[P_ZELV_PAR_IISCHECK].i >= 2 && (rc = iisverify(c, nullptr)) != 0) return rc;
        sequential = strategy == 0;
      } else if (strategy == 2) {
        int64_t rounds = 0;
        if ((rc = iisgroupdelete(c, nodelimit, pass, glimit, &rounds)) != 0) return rc;
        sequential = rounds == 0;
      }
      if (sequential) {
        int trouble = 0;
        int64_t listlen = 0, tests = 0, inconclusive = 0;
        if ((rc = iisseqdelete(c, nodelimit, pass, glimit, &trouble, &listlen, &tests, &inconclusive)) != 0) {
          return rc;
        }
        if (inconclusive > 0) {
          floorlimit = std::ceil(std::pow(2.0, static_cast<double>(inconclusive) / static_cast<double>(std::max<int64_t>(listlen, 1))) * nodelimit);
        }
        if (trouble != 0) endpass = true;
        strategy = 0;
      }
      if (endpass || limitcheck(env, c.limits) != 0) break;
      if (pass == 0) iisprunebounds(c);
      --countdown;
      firstiter = false;
      // Iterations that decide nothing (every test without a verdict) end the pass; the result
      // is then reported as not minimal.
      int after[4];
      iiscontextcounts(c, after);
      const bool moved = after[0] != k[0] || after[1] != k[1] || after[2] != k[2] || after[3] != k[3];
      stale = moved ? 0 : stale + 1;
      if (stale >= 3) break;
    }
  }
  return 0;
}

int iismainbody(ZLVmodel *model, workctr *limits);

}  // namespace

int iismain(ZLVmodel *model, workctr *limits) {
  // The computation draws from the model's random state, seeded for it and restored after.
  int64_t oldseed = 0;
  mdlsetseed(model, 233, &oldseed);
  const int rc = iismainbody(model, limits);
  mdlsetseed(model, oldseed, nullptr);
  return rc;
}

namespace {

int iismainbody(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->env;
  mdldata &d = *model->data;
  if (d.numbilinear > 0) return refuse(model, "IIS for model with bilinear constraints not supported");
  if (d.numnlrows > 0) return refuse(model, "IIS for model with nonlinear constraints not supported");
  if (d.numcones > 0) return refuse(model, "IIS for model with cone constraints not supported");
  if (modelismultiscen(model) != 0) return refuse(model, "IIS for multi-scenario model not supported");
  const int64_t total = iiselementcount(model);
  if (total > 2147483647 || d.numvars >= 1073741824) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  const int32_t n = d.numvars;

  std::vector<int32_t> confirmed, candidates;
  try {
    confirmed.assign(static_cast<size_t>(total), 0);
    candidates.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (iisreusable(model)) {
    iisstate st;
    st.members = model->iis->flags;
    st.confirmed = st.members;
    report(model, st, model->iis, true);
    model->status = ZLV_INFEASIBLE;
    return 0;
  }

  // Candidates and forces.
  const double feastol = env->par[P_FeasibilityTol].d;
  bool forcedout = false, forcedin = false;
  iisforcedcandidates(model, d.lb, d.ub, feastol, candidates.data(), confirmed.data(), &forcedout,
                      &forcedin);

  // The candidate subsystem must be infeasible.
  double storednodes = 0;
  if (forcedout || model->status != ZLV_INFEASIBLE) {
    logmsg(env, "IIS computation: initial model status unknown, solving to determine model status\n");
    int32_t outcome = IIS_UNDECIDED;
    iissubsetopts opts;
    opts.relayto = model;
    opts.nodecount = &storednodes;
    int rc = iissubsetsolve(model, candidates.data(), 1e100, 0, &outcome, limits, &opts);
    if (rc != 0) return rc;
    if (outcome == IIS_FEASIBLE) {
      setmodelerror(model, ZLV_ERROR_IIS_NOT_INFEASIBLE, 0, "Cannot compute IIS on a feasible model");
      return ZLV_ERROR_IIS_NOT_INFEASIBLE;
    }
    if (outcome != IIS_INFEASIBLE) return 0;
    model->status = ZLV_INFEASIBLE;
  } else if (modelismip(model) != 0) {
    double nodes = 0;
    if (ZLVgetdblattr(model, "NodeCount", &nodes) == 0) storednodes = nodes;
  }

  iisresult *rec = nullptr;
  int rc = iisnewrecord(model, &rec);
  if (rc != 0) return rc;
  int32_t *members = rec->flags;
  iisstate st;
  st.members = members;
  st.confirmed = confirmed.data();
  st.limits = limits;

  // A trivial conflict among the candidates.
  bool decided = false, relaxresult = false;
  int nb = 0, nc = 0;
  rc = iistrivial(model, 1, members, candidates.data(), &nb, &nc);
  if (rc != 0) {
    iisfreerecord(model);
    return rc;
  }
  // A trivial conflict is the result unless forced-in elements outside it join it; then the
  // passes go on with the conflict and those elements as candidates.
  bool passes = nb + nc == 0;
  if (nb + nc > 0) {
    bool onlyforced = true;
    for (int64_t e = 0; e < total; ++e) {
      if (members[e] < 0) members[e] = 0;
      members[e] |= confirmed[e];
      if (members[e] != confirmed[e]) onlyforced = false;
    }
    passes = forcedin && !onlyforced;
    // A conflict of activities is minimal over continuous columns; over integer columns a part
    // of it may already have no integer point (with y >= 2 against 4 x = -10, -2 x + 6 y = 6,
    // the two rows alone leave y = 1/6), so the passes decide it.
    if (nb + nc > 1 && d.vtype != nullptr) {
      iisrows conflict(env);
      rc = conflict.build(model);
      if (rc != 0) {
        iisfreerecord(model);
        return rc;
      }
      for (int32_t i = 0; i < d.numconstrs && !passes; ++i) {
        if (members[n + i] == 0) continue;
        for (int64_t p = conflict.beg[i]; p < conflict.beg[i + 1]; ++p) {
          const char t = d.vtype[conflict.ind[p]];
          if (t == 'B' || t == 'I' || t == 'N') {
            passes = true;
            break;
          }
        }
      }
    }
  }
  const int method = env->par[P_IISMethod].i;
  if (nb + nc == 0) {
    // Rows the trivial search proved redundant leave the candidates unless confirmed.
    for (int64_t e = 0; e < total; ++e) {
      members[e] = e >= n && members[e] < 0 && confirmed[e] == 0 ? 0 : candidates[e];
    }
    iisprogress(model, st, 1);
    if (method != 1 && method != 2 && env->par[P_ZELV_PAR_IISRELAXATION].i != 0 &&
        modelismip(model) != 0) {
      bool useful = false;
      rc = relaxfilter(model, members, forcedout, &useful, limits);
      if (rc != 0) {
        iisfreerecord(model);
        return rc;
      }
      if (useful) {
        // The relaxation's bounds 0 and 1 of a binary are no elements of the discrete model.
        for (int32_t j = 0; j < n; ++j) {
          if (d.vtype == nullptr || d.vtype[j] != 'B') continue;
          if (d.lb[j] <= feastol) members[j] &= ~1;
          if (d.ub[j] >= 1 - feastol) members[j] &= ~2;
        }
        for (int64_t e = 0; e < total; ++e) members[e] |= confirmed[e];
        relaxresult = method == 3;
      }
    }
  }
  if (passes) {
    iisrows rows(env);
    if (!relaxresult && (rc = rows.build(model)) != 0) {
      iisfreerecord(model);
      return rc;
    }
    std::vector<int32_t> scratch, snapshot;
    try {
      scratch.assign(static_cast<size_t>(total), 0);
      if (env->par[P_ZELV_PAR_IISCHECK].i != 0) snapshot.assign(members, members + total);
    } catch (const std::bad_alloc &) {
      iisfreerecord(model);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    iiscontext c;
    c.model = model;
    c.limits = limits;
    c.n = n;
    c.total = total;
    c.members = members;
    c.confirmed = confirmed.data();
    c.snapshot = snapshot.empty() ? nullptr : snapshot.data();
    c.scratch = scratch.data();
    c.mark = st.mark;
    c.threads = threadcount(env);
    c.rows = &rows;
    c.ringsmall.cap = std::max(2, 20 / (4 * std::max(1, c.threads)));
    if (!relaxresult) rc = iisfiltered(c, storednodes, true);
    if (rc == 0 && !relaxresult) rc = iispasses(c, storednodes, method == 2 ? 1 : 2);
    if (rc == 0 && !relaxresult && c.snapshot != nullptr) rc = iisverify(c, nullptr);
    if (rc != 0) {
      iisfreerecord(model);
      return rc;
    }
    st.mark = c.mark;
    int cnt[4];
    iiscounts(model, members, confirmed.data(), cnt);
    decided = !relaxresult && cnt[0] == cnt[2] && cnt[1] == cnt[3];
    if (!relaxresult) iisprogresscore(model, members, confirmed.data(), c.guess, 1, &st.mark, limits);
  }
  model->status = ZLV_INFEASIBLE;
  const bool minimal = passes ? decided : nb + nc > 0;
  for (int64_t e = 0; e < total; ++e) confirmed[e] = minimal ? members[e] : confirmed[e];
  report(model, st, rec, minimal);
  return 0;
}

}  // namespace

}  // namespace zelvon
