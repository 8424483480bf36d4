// The passes of a multi-objective optimize. The objectives of one priority are blended by their
// weights into one objective; the levels are solved on the copy from the highest priority down;
// after each level the copy is restricted so that the level's objective cannot degrade by more
// than its allowance, max(ZELV_PAR_OBJNABSTOL, ObjNAbsTol, ObjNRelTol * |achieved value|), while
// the lower levels are optimized.
//
// A level whose allowance is within the optimality tolerance is held on a continuous copy by
// its optimal face: columns with non-zero reduced cost are fixed at their bound and rows with a
// non-zero dual become equalities, which keeps the basis for the next pass. Every other level
// is held by the row "level objective <= achieved value + allowance". Fixing only the columns
// whose reduced cost exceeds the allowance would let the held objective degrade by the sum of
// the remaining reduced costs times the column ranges, unbounded by the tolerances.
#include "features/multiobj/mobjpass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "env/params.h"
#include "env/parflags.h"
#include "env/parsaver.h"
#include "env/partable.h"
#include "features/multiobj/multiobj.h"
#include "features/multiobj/runresult.h"
#include "mip/solutions/solpool.h"
#include "model/callback.h"
#include "model/cbrelay.h"
#include "model/model.h"
#include "model/optimize.h"
#include "runtime/dfltab.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr const char *RULE =
    "---------------------------------------------------------------------------\n";
constexpr int32_t NOLEVEL = -2000000001;

using dvec = std::vector<double, envallocator<double>>;
using ivec = std::vector<int32_t, envallocator<int32_t>>;

// One stored solution with its hash (sum of x_j / (j + 1)).
struct storedsol {
  dvec x;
  double hash;
};

struct passrun {
  ZLVmodel *model;
  ZLVmodel *copy;
  mobjwork *work;
  workctr *limits;
  bool lpholds;  // hold continuous levels by their optimal face where the allowance allows
  ZLVenv *env;
  int32_t n;
  double sense;
  int32_t priority = 2000000001;
  dvec obj;
  double objcon = 0.0;
  ivec level;  // objectives of the current level
  std::vector<storedsol, envallocator<storedsol>> store;
  int32_t best = -1;  // stored solution of the last pass that found one
  int finalstatus = ZLV_OPTIMAL;
  int32_t passes = 0;
  double iters = 0.0;
  double bariters = 0.0;
  double nodes = 0.0;

  passrun(ZLVmodel *m, mobjwork *w, workctr *l, bool lp)
      : model(m),
        copy(m->mobjmodel),
        work(w),
        limits(l),
        lpholds(lp),
        env(m->env),
        n(m->data->numvars),
        sense(m->data->objsense < 0 ? -1.0 : 1.0),
        obj(envallocator<double>(m->env)),
        level(envallocator<int32_t>(m->env)),
        store(envallocator<storedsol>(m->env)) {}
};

template <typename T>
T *newarray(ZLVenv *env, int32_t count) {
  return static_cast<T *>(envcalloc(env, static_cast<size_t>(std::max(count, 1)), sizeof(T)));
}

double hashof(const double *x, int32_t n) {
  double h = 0.0;
  for (int32_t j = 0; j < n; ++j) h += x[j] / (j + 1.0);
  return h;
}

// Stores x unless an equal solution is stored already; best points at it either way.
void storesolution(passrun &r, const double *x) {
  const double h = hashof(x, r.n);
  for (size_t k = 0; k < r.store.size(); ++k) {
    const storedsol &s = r.store[k];
    if (std::fabs(s.hash - h) >= 1e-10) continue;
    bool same = true;
    for (int32_t j = 0; j < r.n && same; ++j) same = std::fabs(s.x[j] - x[j]) <= 1e-10;
    if (same) {
      r.best = static_cast<int32_t>(k);
      return;
    }
  }
  r.store.push_back(storedsol{dvec(x, x + r.n, envallocator<double>(r.env)), h});
  r.best = static_cast<int32_t>(r.store.size()) - 1;
}

// The level below the current priority: blended objective, constant, label and member list;
// false when no level is left.
bool blendlevel(passrun &r, int32_t pass, char *label, size_t labelsize, int *rc) {
  mdldata *d = r.model->data;
  int32_t next = NOLEVEL;
  for (int32_t j = 0; j < d->numobj; ++j) {
    const int32_t p = d->objnpriority[j];
    if (p < r.priority && p > next) next = p;
  }
  if (next == NOLEVEL) return false;
  r.priority = next;
  std::fill(r.obj.begin(), r.obj.end(), 0.0);
  r.objcon = 0.0;
  r.level.clear();
  for (int32_t j = 0; j < d->numobj; ++j) {
    if (d->objnpriority[j] != next) continue;
    r.level.push_back(j);
    r.work->objpass[j] = pass;
    const double w = d->objnweight[j];
    double *row = nullptr;
    *rc = dfltabopenrow(r.env, d->objn, j, 0, &row);
    if (*rc != 0) return false;
    for (int32_t c = 0; c < r.n && c < d->objn->ncols; ++c) r.obj[c] += w * row[c];
    dfltabcloserow(d->objn, &row);
    r.objcon += w * d->objncon[j];
  }
  if (r.level.size() > 1) {
    std::snprintf(label, labelsize, "(weighted)");
  } else {
    const char *name = d->objnname != nullptr ? d->objnname[r.level[0]] : nullptr;
    if (name == nullptr || name[0] == '\0') {
      label[0] = '\0';
    } else {
      std::snprintf(label, labelsize, "(%.18s)", name);
    }
  }
  return true;
}

double levelvalue(const passrun &r, const double *x) {
  double v = r.objcon;
  for (int32_t j = 0; j < r.n; ++j) v += r.obj[j] * x[j];
  return v;
}

// Reads a double attribute of the copy; fallback when it is not available.
double copyattr(ZLVmodel *copy, const char *name, double fallback) {
  double v = fallback;
  if (ZLVgetdblattr(copy, name, &v) != 0) v = fallback;
  return v;
}

// Statuses after which the run goes on with the pass's best solution.
bool suboptimalclass(int s) {
  return s == ZLV_CUTOFF || s == ZLV_ITERATION_LIMIT || s == ZLV_NODE_LIMIT ||
         s == ZLV_SOLUTION_LIMIT || s == ZLV_NUMERIC || s == ZLV_SUBOPTIMAL ||
         s == ZLV_USER_OBJ_LIMIT;
}

// Holds the finished level by "objective <= rhs" in minimisation form.
int holdbyrow(passrun &r, double rhs) {
  ivec ind{envallocator<int32_t>(r.env)};
  dvec val{envallocator<double>(r.env)};
  for (int32_t j = 0; j < r.n; ++j) {
    if (std::fabs(r.obj[j]) <= 1e-10) continue;
    ind.push_back(j);
    val.push_back(r.sense * r.obj[j]);
  }
  if (ind.empty()) return 0;
  return ZLVaddconstr(r.copy, static_cast<int>(ind.size()), ind.data(), val.data(), '<',
                      rhs - r.sense * r.objcon, nullptr);
}

// Holds the finished continuous level by its optimal face. *held 0 when the copy has no basis
// to read it from.
int holdbyface(passrun &r, int *held) {
  *held = 0;
  ZLVmodel *copy = r.copy;
  ZLVenv *cenv = copy->env;
  int m = 0;
  int rc = ZLVgetintattr(copy, "NumConstrs", &m);
  if (rc != 0) return rc;
  const int32_t n = r.n;
  ivec vb(std::max(n, 1), 0, envallocator<int32_t>(r.env));
  ivec cb(std::max(m, 1), 0, envallocator<int32_t>(r.env));
  dvec rcost(std::max(n, 1), 0.0, envallocator<double>(r.env));
  dvec pi(std::max(m, 1), 0.0, envallocator<double>(r.env));
  dvec lb(std::max(n, 1), 0.0, envallocator<double>(r.env));
  dvec ub(std::max(n, 1), 0.0, envallocator<double>(r.env));
  std::vector<char, envallocator<char>> sense(std::max(m, 1), '<', envallocator<char>(r.env));
  if (n > 0 && (ZLVgetintattrarray(copy, "VBasis", 0, n, vb.data()) != 0 ||
                ZLVgetdblattrarray(copy, "RC", 0, n, rcost.data()) != 0)) {
    return 0;
  }
  if (m > 0 && (ZLVgetintattrarray(copy, "CBasis", 0, m, cb.data()) != 0 ||
                ZLVgetdblattrarray(copy, "Pi", 0, m, pi.data()) != 0)) {
    return 0;
  }
  if (n > 0) rc = ZLVgetdblattrarray(copy, "LB", 0, n, lb.data());
  if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(copy, "UB", 0, n, ub.data());
  if (rc == 0 && m > 0) rc = ZLVgetcharattrarray(copy, "Sense", 0, m, sense.data());
  if (rc != 0) return rc;
  const double d = cenv->par[P_OptimalityTol].d;
  const double fixtol = cenv->par[P_ZELV_PAR_FIXTOL].d;
  const double t = fixtol < 0 ? 1e-10 : std::min(fixtol, cenv->par[P_FeasibilityTol].d);
  for (int32_t j = 0; j < n && rc == 0; ++j) {
    if (ub[j] - lb[j] <= t || std::fabs(rcost[j]) <= d) continue;
    if (vb[j] == -1) {
      rc = ZLVsetdblattrelement(copy, "UB", j, lb[j]);
    } else if (vb[j] == -2) {
      rc = ZLVsetdblattrelement(copy, "LB", j, ub[j]);
    }
  }
  for (int32_t i = 0; i < m && rc == 0; ++i) {
    if (sense[i] != '=' && cb[i] == -1 && std::fabs(pi[i]) > d) {
      rc = ZLVsetcharattrelement(copy, "Sense", i, '=');
    }
  }
  if (rc == 0) *held = 1;
  return rc;
}

// Restricts the copy so that the finished level stays within its allowance.
int holdlevel(passrun &r, bool found, bool mippass, double objval, double objbound) {
  mdldata *d = r.model->data;
  ZLVenv *cenv = r.copy->env;
  double v;
  double b;
  if (found) {
    v = r.sense * objval;
    b = mippass ? r.sense * objbound : v;
  } else {
    v = r.sense * levelvalue(r, r.store[static_cast<size_t>(r.best)].x.data());
    b = -1e100;
  }
  double base = v;
  if (mippass && cenv->par[P_ZELV_PAR_OBJNRHSBASE].i == 0) {
    base = std::max({b + cenv->par[P_MIPGap].d * std::fabs(v), b + cenv->par[P_MIPGapAbs].d, v});
  }
  double allowance = r.env->par[P_ZELV_PAR_OBJNABSTOL].d;
  for (int32_t j : r.level) {
    allowance = std::max({allowance, d->objnreltol[j] * std::fabs(base), d->objnabstol[j]});
  }
  if (r.lpholds && !mippass && allowance <= cenv->par[P_OptimalityTol].d) {
    int held = 0;
    int rc = holdbyface(r, &held);
    if (rc != 0 || held != 0) return rc;
  }
  return holdbyrow(r, base + allowance);
}

// Whether the model's own limit (not only the pass's) ran out.
bool modellimitreached(const passrun &r, int status) {
  const ZLVenv *env = r.env;
  if (status == ZLV_TIME_LIMIT) {
    const double limit = env->par[P_TimeLimit].d;
    return limit < 1e100 && r.limits != nullptr && r.limits->starttime >= 0 &&
           walltime() - r.limits->starttime >= limit;
  }
  const double limit = env->par[P_WorkLimit].d;
  return limit < 1e100 && r.limits != nullptr && r.limits->work * 1e-9 >= limit;
}

void initpass(passrun &r, int32_t k) {
  mobjwork *w = r.work;
  w->passiters[k] = 0.0;
  w->passobjbound[k] = -1e100 * r.sense;
  w->passobjval[k] = 1e100 * r.sense;
  w->passopen[k] = 0.0;
  w->passgap[k] = 1e101;
  w->passnodes[k] = 0.0;
  w->passruntime[k] = 0.0;
  w->passstatus[k] = ZLV_LOADED;
  w->passwork[k] = 0.0;
  w->passindex = k;
}

// The settings of the pass's own environment (ZLVgetmultiobjenv) on the copy for one pass:
// every parameter changed there, except the output settings, with the time and work limits
// cut to what remains of the model's. The saver puts the copy's settings back afterwards.
int passsettings(passrun &r, int32_t k, parsaver &saver) {
  ZLVmodel *model = r.model;
  if (k >= model->nummultiobjenvs || model->multiobjenvs[k] == nullptr) return 0;
  const ZLVenv *passenv = model->multiobjenvs[k];
  ZLVenv *cenv = r.copy->env;
  int rc = saver.reserve(P_NUMROWS);
  for (int32_t id = 0; rc == 0 && id < P_NUMROWS; ++id) {
    const int32_t flags = passenv->parflags[id];
    if ((flags & PF_CHANGED) == 0 || (flags & (PF_MASTERONLY | PF_LOCKED)) != 0) continue;
    if (id == P_OutputFlag || id == P_LogToConsole) continue;
    if ((cenv->parflags[id] & (PF_READONLY | PF_FIXED)) != 0) continue;
    const parid pid = static_cast<parid>(id);
    if (parinit[id].type == PT_INT) rc = saver.setint(pid, passenv->par[id].i);
    if (parinit[id].type == PT_DBL) rc = saver.setdbl(pid, passenv->par[id].d);
  }
  if (rc != 0 || r.limits == nullptr) return rc;
  const double spent = r.limits->starttime >= 0 ? walltime() - r.limits->starttime : 0.0;
  const double worked = r.limits->work * 1e-9;
  const double timelimit = std::min(r.env->par[P_TimeLimit].d, spent + passenv->par[P_TimeLimit].d);
  const double worklimit =
      std::min(r.env->par[P_WorkLimit].d, worked + passenv->par[P_WorkLimit].d);
  if (passenv->par[P_TimeLimit].d < 1e100) rc = saver.setdbl(P_TimeLimit, timelimit);
  if (rc == 0 && passenv->par[P_WorkLimit].d < 1e100) rc = saver.setdbl(P_WorkLimit, worklimit);
  return rc;
}

// One pass; *more false when the run ends after it.
int runpass(passrun &r, int32_t k, bool *more) {
  *more = false;
  mobjwork *w = r.work;
  ZLVmodel *copy = r.copy;
  initpass(r, k);
  char label[64];
  int rc = 0;
  if (!blendlevel(r, k, label, sizeof label, &rc)) return rc;
  rc = ZLVsetdblattrarray(copy, "Obj", 0, r.n, r.obj.data());
  if (rc == 0) rc = ZLVsetdblattr(copy, "ObjCon", r.objcon);
  const bool mipcopy = modelismip(copy) != 0;
  if (rc == 0 && mipcopy && r.best >= 0) {
    rc = ZLVsetdblattrarray(copy, "Start", 0, r.n, r.store[static_cast<size_t>(r.best)].x.data());
  }
  if (rc != 0) return rc;
  logmsg(r.env, "%s", RULE);
  logmsg(r.env, "\n");
  logmsg(r.env, "Multi-objectives: optimize objective %d %s ...\n", k + 1, label);
  logmsg(r.env, "%s", RULE);
  logmsg(r.env, "\n");

  const double t0 = walltime();
  const double work0 = r.limits != nullptr ? r.limits->work : 0.0;
  termnode node{};
  w->stopflag = 0;
  {
    parsaver saver(copy->env);
    rc = passsettings(r, k, saver);
    if (rc != 0) return rc;
    termflagpush(copy->env, &node, &w->stopflag);
    rc = optsolve(copy, r.limits);
    termflagpop(copy->env);
  }
  w->stopflag = 0;
  w->concmodel = nullptr;
  if (rc != 0) return rc;
  ++r.passes;

  const int s = copy->status;
  const bool mippass = copy->mipinfo != nullptr && mipcopy;
  int solcount = 0;
  if (mippass) {
    if (ZLVgetintattr(copy, "SolCount", &solcount) != 0) solcount = 0;
  } else {
    solcount = s == ZLV_OPTIMAL ? 1 : 0;
  }
  const double iters = copyattr(copy, "IterCount", 0.0);
  r.iters += iters;
  r.bariters += copyattr(copy, "BarIterCount", 0.0);
  w->passiters[k] = iters;
  w->passstatus[k] = s;
  w->passruntime[k] = walltime() - t0;
  w->passwork[k] = r.limits != nullptr ? (r.limits->work - work0) * 1e-9 : 0.0;
  if (mippass) {
    w->passnodes[k] = copyattr(copy, "NodeCount", 0.0);
    w->passopen[k] = copyattr(copy, "OpenNodeCount", 0.0);
    w->passgap[k] = copyattr(copy, "MIPGap", 1e101);
    r.nodes += w->passnodes[k];
  }

  dvec x(std::max(r.n, 1), 0.0, envallocator<double>(r.env));
  bool found = solcount > 0 && (r.n == 0 || ZLVgetdblattrarray(copy, "X", 0, r.n, x.data()) == 0);
  if (!found && r.store.empty()) {
    cbinvoke(r.env, nullptr, CB_WHERE_MULTIOBJ, nullptr, 0, r.limits);
    r.finalstatus = s;
    return 0;
  }
  int counted = s;
  if (suboptimalclass(s) || (s == ZLV_INTERRUPTED && mobjstopreq(r.model) == k)) {
    counted = ZLV_SUBOPTIMAL;
    r.finalstatus = ZLV_SUBOPTIMAL;
  }
  double objval = 0.0;
  double objbound = 0.0;
  if (found) {
    storesolution(r, x.data());
    objval = levelvalue(r, x.data());
    objbound = mippass ? copyattr(copy, "ObjBound", objval) : objval;
    w->passobjval[k] = objval;
    w->passobjbound[k] = objbound;
  }
  if (w->lastsol == nullptr) {
    w->lastsol = newarray<double>(r.env, r.n);
    if (w->lastsol == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const dvec &passsol = r.store[static_cast<size_t>(r.best)].x;
  std::copy(passsol.begin(), passsol.end(), w->lastsol);
  w->passcounter = static_cast<int32_t>(r.store.size());
  int cbrc = cbinvoke(r.env, nullptr, CB_WHERE_MULTIOBJ, nullptr, 0, r.limits);
  if (cbrc != 0) return cbrc;

  if (counted == ZLV_TIME_LIMIT || counted == ZLV_WORK_LIMIT) {
    if (modellimitreached(r, counted)) {
      r.finalstatus = counted;
      return 0;
    }
    r.finalstatus = ZLV_SUBOPTIMAL;
  } else if (counted != ZLV_OPTIMAL && counted != ZLV_SUBOPTIMAL) {
    r.finalstatus = s;
    return 0;
  }
  if (k + 1 < w->levels) rc = holdlevel(r, found, mippass, objval, objbound);
  *more = rc == 0;
  return rc;
}

// The model's result record from the passes.
int storeresults(passrun &r) {
  ZLVmodel *model = r.model;
  ZLVenv *env = r.env;
  mobjwork *w = r.work;
  mdlmipinfo *mip = nullptr;
  int rc = runresultnew(model, &mip);
  if (rc != 0) return rc;
  int status = r.finalstatus;
  if (!r.store.empty() && status == ZLV_INF_OR_UNBD) status = ZLV_UNBOUNDED;
  if (!r.store.empty() && status == ZLV_INFEASIBLE) status = ZLV_NUMERIC;
  mip->status = status;
  mip->itercount = r.iters;
  mip->baritercount = static_cast<int32_t>(r.bariters);
  mip->nodecount = r.nodes;
  const int32_t passes = r.passes;
  mip->numpasses = passes;
  mip->numpassobjs = w->numobj;
  auto *objpass = newarray<int32_t>(env, w->numobj);
  auto *pstatus = newarray<int32_t>(env, passes);
  if (objpass == nullptr || pstatus == nullptr) {
    envfree(env, objpass);
    envfree(env, pstatus);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::copy(w->objpass, w->objpass + w->numobj, objpass);
  std::copy(w->passstatus, w->passstatus + passes, pstatus);
  mip->runarrays[MIPRUN_OBJPASS] = objpass;
  mip->runarrays[MIPRUN_STATUS] = pstatus;
  const struct {
    int32_t slot;
    const double *from;
  } doubles[] = {{MIPRUN_ITERCOUNT, w->passiters}, {MIPRUN_MIPGAP, w->passgap},
                 {MIPRUN_NODECOUNT, w->passnodes}, {MIPRUN_OBJBOUND, w->passobjbound},
                 {MIPRUN_OBJVAL, w->passobjval},   {MIPRUN_OPENNODECOUNT, w->passopen},
                 {MIPRUN_RUNTIME, w->passruntime}, {MIPRUN_WORK, w->passwork}};
  for (const auto &a : doubles) {
    auto *to = newarray<double>(env, passes);
    if (to == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::copy(a.from, a.from + passes, to);
    mip->runarrays[a.slot] = to;
  }
  mip->objbound = mip->objboundc = mip->poolobjbound = 1e101;
  if (r.best >= 0) {
    mip->x = newarray<double>(env, r.n);
    if (mip->x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    const dvec &x = r.store[static_cast<size_t>(r.best)].x;
    std::copy(x.begin(), x.end(), mip->x);
    int added = 0;
    rc = pooladdsol(model, mip->x, &added);
    if (rc != 0) return rc;
    mip->solcount = 1;
  }
  model->status = status;
  return 0;
}

int drive(ZLVmodel *model, mobjwork *work, workctr *limits, bool lpholds) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  logmsg(env, "\n");
  logmsg(env, "%s", RULE);
  logmsg(env, "Multi-objectives: starting optimization (%s) with ", d.objsense > 0 ? "min" : "max");
  if (work->levels == d.numobj) {
    logmsg(env, "%d objectives... \n", d.numobj);
  } else {
    logmsg(env, "%d objectives (%d combined)...\n", d.numobj, work->levels);
  }
  if (model->nummultiobjenvs > work->levels) {
    logmsg(env, "%s", RULE);
    logmsg(env, "Warning: Ignoring the last %d of %d multiobjective environments.\n",
           model->nummultiobjenvs - work->levels, model->nummultiobjenvs);
  }
  try {
    passrun r(model, work, limits, lpholds);
    r.obj.assign(static_cast<size_t>(std::max(r.n, 1)), 0.0);
    for (int32_t k = 0; k < work->levels; ++k) {
      bool more = false;
      int rc = runpass(r, k, &more);
      if (rc != 0) return rc;
      if (!more) break;
    }
    return storeresults(r);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace

int mobjworknew(ZLVenv *env, mobjwork **workP, int32_t numobj, int32_t levels) {
  auto *w = static_cast<mobjwork *>(envcalloc(env, 1, sizeof(mobjwork)));
  *workP = w;
  if (w == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  w->passindex = -1;
  w->numobj = numobj;
  w->levels = levels;
  w->objpass = newarray<int32_t>(env, numobj);
  w->passiters = newarray<double>(env, levels);
  w->passobjval = newarray<double>(env, levels);
  w->passobjbound = newarray<double>(env, levels);
  w->passstatus = newarray<int32_t>(env, levels);
  w->passgap = newarray<double>(env, levels);
  w->passnodes = newarray<double>(env, levels);
  w->passopen = newarray<double>(env, levels);
  w->passruntime = newarray<double>(env, levels);
  w->passwork = newarray<double>(env, levels);
  if (w->objpass == nullptr || w->passiters == nullptr || w->passobjval == nullptr ||
      w->passobjbound == nullptr || w->passstatus == nullptr || w->passgap == nullptr ||
      w->passnodes == nullptr || w->passopen == nullptr || w->passruntime == nullptr ||
      w->passwork == nullptr) {
    mobjworkfree(env, workP);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(w->objpass, w->objpass + numobj, -1);
  return 0;
}

void mobjworkfree(ZLVenv *env, mobjwork **workP) {
  if (workP == nullptr || *workP == nullptr) return;
  mobjwork *w = *workP;
  for (void *p : {static_cast<void *>(w->objpass), static_cast<void *>(w->passiters),
                  static_cast<void *>(w->passobjval), static_cast<void *>(w->passobjbound),
                  static_cast<void *>(w->passstatus), static_cast<void *>(w->passgap),
                  static_cast<void *>(w->passnodes), static_cast<void *>(w->passopen),
                  static_cast<void *>(w->passruntime), static_cast<void *>(w->passwork),
                  static_cast<void *>(w->lastsol)}) {
    envfree(env, p);
  }
  envfree(env, w);
  *workP = nullptr;
}

int mobjhier(ZLVmodel *model, mobjwork *work, workctr *limits) {
  return drive(model, work, limits, false);
}

int mobjhierlp(ZLVmodel *model, mobjwork *work, workctr *limits) {
  return drive(model, work, limits, true);
}

}  // namespace zelvon
