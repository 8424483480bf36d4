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

#include "env/params/params.h"
#include "env/params/parflags.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "features/multiobj/multiobj.h"
#include "features/multiobj/runresult.h"
#include "io/core/filewrite.h"
#include "mip/solutions/solpool.h"
#include "model/callbacks/callback.h"
#include "model/callbacks/cbrelay.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "presolve/presolve.h"
#include "runtime/dfltab.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

mobjfinalhook mobjtestfinal;

namespace {

constexpr const char *RULE =
    "---------------------------------------------------------------------------\n";
constexpr int32_t NOLEVEL = -2000000001;

using dvec = std::vector<double, envallocator<double>>;
using ivec = std::vector<int32_t, envallocator<int32_t>>;

// A level held by a row over the user's columns in minimisation form: coefs * x <= rhs.
struct heldrow {
  dvec coefs;
  double rhs;
};

// One stored solution with its hash (sum of x_j / (j + 1)).
struct storedsol {
  dvec x;
  double hash;
};

struct passrun {
  ZLVmodel *model;
  ZLVmodel *copy;
  // The model the passes solve: the copy, or the presolved copy with its transform (owned).
  ZLVmodel *pass;
  ZLVmodel *pre = nullptr;
  pretrans *trans = nullptr;
  int32_t pn;  // columns of the pass model
  mobjwork *work;
  workctr *limits;
  bool lpholds;  // hold continuous levels by their optimal face where the allowance allows
  ZLVenv *env;
  int32_t n;
  double sense;
  int32_t priority = 2000000001;
  dvec obj;  // the level's blended objective over the user's columns
  double objcon = 0.0;
  dvec passobj;  // the same over the pass model's columns
  double passobjcon = 0.0;
  dvec lastx;  // best solution of the last pass that found one, in the pass model's columns
  std::vector<heldrow, envallocator<heldrow>> held;
  // The optimal-face fixings made on a presolved pass model: columns fixed at a bound (column,
  // sense, value) and rows made equalities, in the pass model's columns and rows.
  ivec fixcol;
  std::vector<char, envallocator<char>> fixsense;
  dvec fixvalue;
  ivec fixrow;
  ivec level;                                             // objectives of the current level
  std::vector<storedsol, envallocator<storedsol>> store;  // oldest first
  size_t storemax = 1;
  int32_t concurrentmode = 0;  // ZELV_PAR_CONCURRENTMODE of the copy at the start  // a full store
                               // drops its oldest solution for a new one
  int32_t best = -1;           // stored solution of the last pass that found one
  int finalstatus = ZLV_OPTIMAL;
  int32_t passes = 0;
  double iters = 0.0;
  double bariters = 0.0;
  double nodes = 0.0;
  // Basis of the last optimal continuous pass, for solving a later pass again from it.
  ivec vbasis;
  ivec cbasis;

  passrun(ZLVmodel *m, mobjwork *w, workctr *l, bool lp)
      : model(m),
        copy(m->mobjmodel),
        pass(m->mobjmodel),
        pn(m->data->numvars),
        work(w),
        limits(l),
        lpholds(lp),
        env(m->env),
        n(m->data->numvars),
        sense(m->data->objsense < 0 ? -1.0 : 1.0),
        obj(envallocator<double>(m->env)),
        passobj(envallocator<double>(m->env)),
        lastx(envallocator<double>(m->env)),
        held(envallocator<heldrow>(m->env)),
        fixcol(envallocator<int32_t>(m->env)),
        fixsense(envallocator<char>(m->env)),
        fixvalue(envallocator<double>(m->env)),
        fixrow(envallocator<int32_t>(m->env)),
        level(envallocator<int32_t>(m->env)),
        store(envallocator<storedsol>(m->env)),
        vbasis(envallocator<int32_t>(m->env)),
        cbasis(envallocator<int32_t>(m->env)) {}
  ~passrun() {
    detach();
    mdlfree(&pre);
    pretransfree(env, &trans);
  }
  // Ends the presolved passes' links: the relay's pass model and the copy's view of the
  // transform (the run owns it).
  void detach() {
    if (copy->pretrans == trans) copy->pretrans = nullptr;
    if (work->passmodel == pre) work->passmodel = nullptr;
  }
  passrun(const passrun &) = delete;
  passrun &operator=(const passrun &) = delete;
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
  if (r.store.size() >= r.storemax) r.store.erase(r.store.begin());
  r.store.push_back(storedsol{dvec(x, x + r.n, envallocator<double>(r.env)), h});
  r.best = static_cast<int32_t>(r.store.size()) - 1;
}

// The priority of the level below the given one; NOLEVEL when none is left.
int32_t nextlevel(const mdldata *d, int32_t below) {
  int32_t next = NOLEVEL;
  for (int32_t j = 0; j < d->numobj; ++j) {
    const int32_t p = d->objnpriority[j];
    if (p < below && p > next) next = p;
  }
  return next;
}

// The weighted sum of the objectives of one priority, over the user's columns.
int blendof(passrun &r, int32_t priority, dvec &obj, double *objcon) {
  mdldata *d = r.model->data;
  std::fill(obj.begin(), obj.end(), 0.0);
  *objcon = 0.0;
  for (int32_t j = 0; j < d->numobj; ++j) {
    if (d->objnpriority[j] != priority) continue;
    const double w = d->objnweight[j];
    double *row = nullptr;
    int rc = dfltabopenrow(r.env, d->objn, j, 0, &row);
    if (rc != 0) return rc;
    for (int32_t c = 0; c < r.n && c < d->objn->ncols; ++c) obj[c] += w * row[c];
    dfltabcloserow(d->objn, &row);
    *objcon += w * d->objncon[j];
  }
  return 0;
}

// The level below the current priority: blended objective, constant, label and member list;
// false when no level is left.
bool blendlevel(passrun &r, int32_t pass, char *label, size_t labelsize, int *rc) {
  mdldata *d = r.model->data;
  const int32_t next = nextlevel(d, r.priority);
  if (next == NOLEVEL) return false;
  r.priority = next;
  r.level.clear();
  for (int32_t j = 0; j < d->numobj; ++j) {
    if (d->objnpriority[j] != next) continue;
    r.level.push_back(j);
    r.work->objpass[j] = pass;
  }
  *rc = blendof(r, next, r.obj, &r.objcon);
  if (*rc != 0) return false;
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

// An objective over the user's columns in the presolved model's columns, with the constant
// that the fixed and substituted columns contribute. 20000 when the form cannot be mapped.
int crushobjective(passrun &r, const dvec &obj, dvec &out, double *offset) {
  ivec ind{envallocator<int32_t>(r.env)};
  dvec val{envallocator<double>(r.env)};
  for (int32_t j = 0; j < r.n; ++j) {
    if (std::fabs(obj[j]) <= 1e-13) continue;
    ind.push_back(j);
    val.push_back(obj[j]);
  }
  const auto room = static_cast<size_t>(std::max(r.pn, 1));
  ivec outcols(room, 0, envallocator<int32_t>(r.env));
  dvec outcoefs(room, 0.0, envallocator<double>(r.env));
  int32_t count = 0;
  *offset = 0.0;
  const bool full = modelismip(r.copy) != 0 || modelisqcp(r.copy) != 0;
  const auto len = static_cast<int32_t>(ind.size());
  int rc = full ? precrushrowcore(r.env, r.trans, len, ind.data(), val.data(), &count, offset,
                                  outcols.data(), outcoefs.data(), nullptr)
                : precrushrowlp(r.env, r.trans, len, ind.data(), val.data(), &count, offset,
                                outcols.data(), outcoefs.data(), nullptr);
  if (rc != 0) return rc;
  out.assign(room, 0.0);
  for (int32_t k = 0; k < count; ++k) {
    if (outcols[k] >= 0 && outcols[k] < r.pn) out[static_cast<size_t>(outcols[k])] += outcoefs[k];
  }
  return 0;
}

// The level's objective on the pass model.
int setlevelobj(passrun &r) {
  if (r.pre == nullptr) {
    r.passobj.assign(r.obj.begin(), r.obj.end());
    r.passobjcon = r.objcon;
  } else {
    double offset = 0.0;
    int rc = crushobjective(r, r.obj, r.passobj, &offset);
    if (rc != 0) return rc;
    r.passobjcon = r.objcon + offset;
  }
  int rc = r.pn > 0 ? ZLVsetdblattrarray(r.pass, "Obj", 0, r.pn, r.passobj.data()) : 0;
  if (rc == 0) rc = ZLVsetdblattr(r.pass, "ObjCon", r.passobjcon);
  if (rc == 0) rc = ZLVupdatemodel(r.pass);
  return rc;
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

// Holds the finished level by "objective <= base + allowance" in minimisation form. After a
// nearly optimal MIP pass, columns that the row leaves no room to move (or that are fixed
// already) are fixed at their best bound and taken out of the row instead.
int holdbyrow(passrun &r, double base, double allowance, bool fixings) {
  ivec ind{envallocator<int32_t>(r.env)};
  dvec val{envallocator<double>(r.env)};
  for (int32_t j = 0; j < r.pn; ++j) {
    if (std::fabs(r.passobj[j]) <= 1e-10) continue;
    ind.push_back(j);
    val.push_back(r.sense * r.passobj[j]);
  }
  if (ind.empty()) return 0;
  const double constant = r.sense * r.passobjcon;
  double rhs = base + allowance - constant;
  if (fixings) {
    const auto count = static_cast<int>(ind.size());
    dvec lb(ind.size(), 0.0, envallocator<double>(r.env));
    dvec ub(ind.size(), 0.0, envallocator<double>(r.env));
    int rc = ZLVgetdblattrlist(r.pass, "LB", count, ind.data(), lb.data());
    if (rc == 0) rc = ZLVgetdblattrlist(r.pass, "UB", count, ind.data(), ub.data());
    if (rc != 0) return rc;
    double minact = 0.0;
    for (size_t k = 0; k < ind.size(); ++k) minact += val[k] * (val[k] > 0 ? lb[k] : ub[k]);
    if (std::isfinite(minact) && std::fabs(minact) < 1e100 &&
        std::fabs(base) * 1e-4 + 1e-4 > base - (constant + minact)) {
      size_t kept = 0;
      for (size_t k = 0; k < ind.size() && rc == 0; ++k) {
        const double c = val[k];
        const double a = std::fabs(c);
        const bool fixed = ub[k] - lb[k] < 1e-10;
        const bool pinned = rhs - minact < 1e-8 * a && rhs - (allowance + minact) < 1e-10 * a;
        if (!fixed && !pinned) {
          ind[kept] = ind[k];
          val[kept++] = c;
          continue;
        }
        const double bound = c > 0 ? lb[k] : ub[k];
        if (!fixed) rc = ZLVsetdblattrelement(r.pass, c > 0 ? "UB" : "LB", ind[k], bound);
        rhs -= c * bound;
      }
      if (rc != 0) return rc;
      ind.resize(kept);
      val.resize(kept);
      if (ind.empty()) return 0;
    }
  }
  return ZLVaddconstr(r.pass, static_cast<int>(ind.size()), ind.data(), val.data(), '<', rhs,
                      nullptr);
}

// Holds the finished continuous level by its optimal face. *held 0 when the copy has no basis
// to read it from.
int holdbyface(passrun &r, int *held) {
  *held = 0;
  ZLVmodel *copy = r.pass;
  ZLVenv *cenv = copy->env;
  int m = 0;
  int rc = ZLVgetintattr(copy, "NumConstrs", &m);
  if (rc != 0) return rc;
  const int32_t n = r.pn;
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
  // On a presolved pass model the fixings are kept, to be carried to the copy's columns and
  // rows for a final solve of the copy.
  const bool keep = r.pre != nullptr && copy == r.pre;
  try {
    for (int32_t j = 0; j < n && rc == 0; ++j) {
      if (ub[j] - lb[j] <= t || std::fabs(rcost[j]) <= d) continue;
      if (vb[j] != -1 && vb[j] != -2) continue;
      const char s = vb[j] == -1 ? '<' : '>';
      const double v = vb[j] == -1 ? lb[j] : ub[j];
      rc = ZLVsetdblattrelement(copy, s == '<' ? "UB" : "LB", j, v);
      if (keep) {
        r.fixcol.push_back(j);
        r.fixsense.push_back(s);
        r.fixvalue.push_back(v);
      }
    }
    for (int32_t i = 0; i < m && rc == 0; ++i) {
      if (sense[i] != '=' && cb[i] == -1 && std::fabs(pi[i]) > d) {
        rc = ZLVsetcharattrelement(copy, "Sense", i, '=');
        if (keep) r.fixrow.push_back(i);
      }
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) *held = 1;
  return rc;
}

// Restricts the copy so that the finished level stays within its allowance.
int holdlevel(passrun &r, bool found, bool mippass, double objval, double objbound) {
  mdldata *d = r.model->data;
  ZLVenv *cenv = r.pass->env;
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
  // The same hold over the user's columns, for a final solve of the copy itself; it is kept
  // for a level held by its optimal face too, whose fixings belong to the pass model's columns
  // (without it that final solve would optimize the last level alone).
  heldrow h{dvec(r.obj.begin(), r.obj.end(), envallocator<double>(r.env)),
            base + allowance - r.sense * r.objcon};
  for (double &c : h.coefs) c *= r.sense;
  r.held.push_back(std::move(h));
  if (r.lpholds && !mippass && allowance <= cenv->par[P_OptimalityTol].d) {
    int held = 0;
    int rc = holdbyface(r, &held);
    if (rc != 0 || held != 0) return rc;
  }
  const bool nearoptimal = mippass && std::fabs(v) * 1e-4 + 1e-4 > v - b;
  return holdbyrow(r, base, allowance, nearoptimal);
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
  ZLVenv *cenv = r.pass->env;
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
  if (rc != 0 || r.lpholds) return rc;
  // The improvement phase of a MIP pass starts by the pass's own clock.
  rc = saver.setdbl(P_ImproveStartTime, std::min(r.env->par[P_ImproveStartTime].d,
                                                 passenv->par[P_ImproveStartTime].d + spent));
  if (rc == 0) {
    rc = saver.setdbl(P_ImproveStartWork, std::min(r.env->par[P_ImproveStartWork].d,
                                                   passenv->par[P_ImproveStartWork].d + worked));
  }
  return rc;
}

// The start of a MIP pass: on the first pass the model's first MIP start, later the best
// solution of the previous pass, carried into the presolved columns when the passes solve the
// presolved copy. With solutions found already the pass must take its start.
int passstart(passrun &r, int32_t k, parsaver &saver) {
  ZLVmodel *pm = r.pass;
  if (r.lpholds || modelismip(pm) == 0 || r.pn == 0) return 0;
  int rc = 0;
  if (k == 0 && r.model->numstart > 0 && r.model->starts != nullptr &&
      r.model->starts[0] != nullptr) {
    const double *start = r.model->starts[0];
    if (r.trans == nullptr) {
      rc = ZLVsetdblattrarray(pm, "Start", 0, r.pn, start);
    } else {
      dvec crushed(static_cast<size_t>(std::max(r.pn, r.trans->crushcols)), 1e101,
                   envallocator<double>(r.env));
      int incomplete = 0;
      rc = precrushsol(r.env, r.trans, nullptr, pm, start, crushed.data(), &incomplete, -4,
                       r.limits);
      if (rc == 0) rc = ZLVsetdblattrarray(pm, "Start", 0, r.pn, crushed.data());
    }
  } else if (!r.lastx.empty()) {
    rc = ZLVsetdblattrarray(pm, "Start", 0, r.pn, r.lastx.data());
  }
  if (rc == 0 && !r.store.empty()) {
    r.work->forcestart = pm->env->par[P_ZELV_PAR_FORCESTART].i;
    rc = saver.setint(P_ZELV_PAR_FORCESTART, 1);
  }
  return rc;
}

// The method of a continuous pass after the first, unless the pass's own environment chooses
// one: by MultiObjMethod, -1 the primal simplex from the basis the previous level left, 2 a
// solve from scratch, 0 and 1 that simplex.
int lppassmethod(passrun &r, int32_t k, parsaver &saver) {
  if (!r.lpholds || k == 0) return 0;
  ZLVmodel *model = r.model;
  const ZLVenv *passenv = k < model->nummultiobjenvs ? model->multiobjenvs[k] : nullptr;
  if (passenv != nullptr &&
      (passenv->par[P_MultiObjMethod].i != -1 || passenv->par[P_Method].i != -1)) {
    return 0;
  }
  ZLVmodel *pass = r.pass;
  switch (pass->env->par[P_MultiObjMethod].i) {
    case -1:
      return mdlhaswarmbasis(pass) != 0 || pass->lpwork != nullptr ? saver.setint(P_Method, 0) : 0;
    case 2:
      return mdlreset(pass, 0);
    case 0:
      return saver.setint(P_Method, 0);
    case 1:
      return saver.setint(P_Method, 1);
    default:
      return 0;
  }
}

// A continuous pass after the first that ends infeasible: the previous level's optimum lies on
// the held face, so the answer is numerical. The pass is solved again without scaling and
// presolve, with the other simplex, from the basis the previous level ended with.
int resolvelp(passrun &r, int32_t k, parsaver &saver) {
  ZLVmodel *pass = r.pass;
  const parslot *par = pass->env->par;
  const bool scratch = par[P_MultiObjMethod].i == 2 && par[P_Presolve].i != 0;
  int rc = saver.setint(P_Method, par[P_Method].i == 0 && !scratch ? 1 : 0);
  if (rc == 0) rc = saver.setint(P_ScaleFlag, 0);
  if (rc == 0) rc = saver.setint(P_Presolve, 0);
  if (rc == 0) rc = mdlreset(pass, 0);
  int m = 0;
  if (rc == 0) rc = ZLVgetintattr(pass, "NumConstrs", &m);
  if (rc != 0) return rc;
  if (!r.vbasis.empty() && static_cast<int32_t>(r.vbasis.size()) == r.pn &&
      static_cast<int>(r.cbasis.size()) <= m) {
    // Rows added to hold the previous level enter the basis with their slacks.
    ivec cb(r.cbasis);
    cb.resize(static_cast<size_t>(m), 0);
    if (r.pn > 0) rc = ZLVsetintattrarray(pass, "VBasis", 0, r.pn, r.vbasis.data());
    if (rc == 0 && m > 0) rc = ZLVsetintattrarray(pass, "CBasis", 0, m, cb.data());
    if (rc != 0) return rc;
  }
  logmsg(r.env,
         "\nWarning: wrong answer due to numeric issues, resolve LP for objective %d ...\n\n",
         k + 1);
  return optsolve(pass, r.limits);
}

// The basis of an optimal continuous pass, kept for solving a later pass again.
void keepbasis(passrun &r) {
  int m = 0;
  r.vbasis.clear();
  r.cbasis.clear();
  if (ZLVgetintattr(r.pass, "NumConstrs", &m) != 0) return;
  ivec vb(static_cast<size_t>(std::max(r.pn, 1)), 0, envallocator<int32_t>(r.env));
  ivec cb(static_cast<size_t>(std::max(m, 1)), 0, envallocator<int32_t>(r.env));
  if (r.pn > 0 && ZLVgetintattrarray(r.pass, "VBasis", 0, r.pn, vb.data()) != 0) return;
  if (m > 0 && ZLVgetintattrarray(r.pass, "CBasis", 0, m, cb.data()) != 0) return;
  vb.resize(static_cast<size_t>(r.pn));
  cb.resize(static_cast<size_t>(m));
  r.vbasis.swap(vb);
  r.cbasis.swap(cb);
}

// The solutions a MIP pass found, its worst first, so that its best is stored last.
int storepasssolutions(passrun &r, int solcount) {
  ZLVmodel *pm = r.pass;
  dvec px(static_cast<size_t>(std::max(r.pn, 1)), 0.0, envallocator<double>(r.env));
  dvec x(static_cast<size_t>(std::max(r.n, 1)), 0.0, envallocator<double>(r.env));
  const int32_t saved = pm->env->par[P_SolutionNumber].i;
  int rc = 0;
  for (int k = solcount - 1; k >= 0 && rc == 0; --k) {
    pm->env->par[P_SolutionNumber].i = k;
    if (r.pn > 0 && ZLVgetdblattrarray(pm, "Xn", 0, r.pn, px.data()) != 0) continue;
    if (r.trans != nullptr) {
      rc = preuncrushx(r.env, r.trans, r.pn > 0 ? px.data() : nullptr, x.data(), r.n);
    } else {
      std::copy(px.begin(), px.begin() + r.n, x.begin());
    }
    if (rc == 0) storesolution(r, x.data());
  }
  pm->env->par[P_SolutionNumber].i = saved;
  return rc;
}

// Whether a continuous pass's solution is a point of the model within 10 FeasibilityTol; the
// last pass's solution always is taken.
bool acceptable(passrun &r, const double *x, bool last) {
  if (last) return true;
  double vio = 0.0;
  double intvio = 0.0;
  if (statsolvio(r.model, x, 1, &vio, &intvio, 0) != 0) return true;
  return vio <= 10 * r.copy->env->par[P_FeasibilityTol].d;
}

// One pass; *more false when the run ends after it.
int runpass(passrun &r, int32_t k, bool *more) {
  *more = false;
  mobjwork *w = r.work;
  ZLVmodel *pm = r.pass;
  initpass(r, k);
  char label[64];
  int rc = 0;
  if (!blendlevel(r, k, label, sizeof label, &rc)) return rc;
  rc = setlevelobj(r);
  const bool mipcopy = modelismip(pm) != 0;
  if (rc != 0) return rc;
  logmsg(r.env, "%s", RULE);
  logmsg(r.env, "\n");
  logmsg(r.env, "Multi-objectives: optimize objective %d %s ...\n", k + 1, label);
  logmsg(r.env, "%s", RULE);
  logmsg(r.env, "\n");
  // A hierarchical pass starts afresh; a continuous one keeps its basis.
  if (!r.lpholds) rc = mdlreset(pm, 0);
  if (rc != 0) return rc;

  const double t0 = walltime();
  const double work0 = r.limits != nullptr ? r.limits->work : 0.0;
  termnode node{};
  double firstiters = 0.0;
  w->stopflag = 0;
  {
    parsaver saver(pm->env);
    rc = passsettings(r, k, saver);
    if (rc == 0) rc = lppassmethod(r, k, saver);
    if (rc == 0) rc = passstart(r, k, saver);
    if (rc == 0 && k > 0 && r.concurrentmode == -1) {
      rc = saver.setint(P_ZELV_PAR_CONCURRENTMODE, 1);
    }
    if (rc == 0 && r.env->par[P_ZELV_PAR_DUMP].i != 0) {
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "mobj%d", k);
      rc = filedumpmodel(pm, prefix, r.limits);
    }
    if (rc != 0) return rc;
    termflagpush(pm->env, &node, &w->stopflag);
    rc = optsolve(pm, r.limits);
    if (rc == 0 && r.lpholds && k > 0 &&
        (pm->status == ZLV_INFEASIBLE || pm->status == ZLV_INF_OR_UNBD)) {
      firstiters = copyattr(pm, "IterCount", 0.0);
      rc = resolvelp(r, k, saver);
    }
    termflagpop(pm->env);
  }
  w->stopflag = 0;
  w->concmodel = nullptr;
  if (rc != 0) return rc;
  ++r.passes;

  const int s = pm->status;
  const bool mippass = pm->mipinfo != nullptr && mipcopy;
  int solcount = 0;
  if (mippass) {
    if (ZLVgetintattr(pm, "SolCount", &solcount) != 0) solcount = 0;
  } else {
    solcount = s == ZLV_OPTIMAL ? 1 : 0;
  }
  const double iters = firstiters + copyattr(pm, "IterCount", 0.0);
  if (!mippass && s == ZLV_OPTIMAL) keepbasis(r);
  r.iters += iters;
  r.bariters += copyattr(pm, "BarIterCount", 0.0);
  w->passiters[k] = iters;
  w->passstatus[k] = s;
  w->passruntime[k] = walltime() - t0;
  w->passwork[k] = r.limits != nullptr ? (r.limits->work - work0) * 1e-9 : 0.0;
  if (mippass) {
    w->passnodes[k] = copyattr(pm, "NodeCount", 0.0);
    w->passopen[k] = copyattr(pm, "OpenNodeCount", 0.0);
    w->passgap[k] = copyattr(pm, "MIPGap", 1e101);
    r.nodes += w->passnodes[k];
  }

  dvec px(std::max(r.pn, 1), 0.0, envallocator<double>(r.env));
  dvec x(std::max(r.n, 1), 0.0, envallocator<double>(r.env));
  bool found = solcount > 0 && (r.pn == 0 || ZLVgetdblattrarray(pm, "X", 0, r.pn, px.data()) == 0);
  if (found && r.trans != nullptr) {
    rc = preuncrushx(r.env, r.trans, r.pn > 0 ? px.data() : nullptr, x.data(), r.n);
    if (rc != 0) return rc;
  } else if (found) {
    std::copy(px.begin(), px.begin() + r.n, x.begin());
  }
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
    if (mippass) {
      rc = storepasssolutions(r, solcount);
    } else if (r.lpholds && !acceptable(r, x.data(), k + 1 == w->levels)) {
      // A continuous solution that violates the model serves the next pass, not the pool.
    } else {
      storesolution(r, x.data());
    }
    if (rc != 0) return rc;
    if (r.best < 0) storesolution(r, x.data());
    r.lastx.assign(px.begin(), px.begin() + r.pn);
    objval = levelvalue(r, x.data());
    objbound = mippass ? copyattr(pm, "ObjBound", objval) : objval;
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

// The solution pool from the store: the last pass's best first, then the other stored
// solutions from the newest to the oldest, without those that violate the model by more than
// the first does (or than the tolerances), up to PoolSolutions.
int buildpool(passrun &r, mdlmipinfo *mip) {
  ZLVmodel *model = r.model;
  ZLVenv *env = r.env;
  const bool mip_copy = modelismip(r.copy) != 0;
  ivec order{envallocator<int32_t>(env)};
  order.push_back(r.best);
  for (auto k = static_cast<int32_t>(r.store.size()) - 1; k >= 0; --k) {
    if (k != r.best) order.push_back(k);
  }
  const auto limit = static_cast<size_t>(std::max(1, env->par[P_PoolSolutions].i));
  const parslot *par = r.copy->env->par;
  double tol = mip_copy ? std::max(par[P_FeasibilityTol].d, par[P_IntFeasTol].d)
                        : 10 * par[P_FeasibilityTol].d;
  ivec kept{envallocator<int32_t>(env)};
  for (size_t q = 0; q < order.size() && kept.size() < limit; ++q) {
    const double *x = r.store[static_cast<size_t>(order[q])].x.data();
    double vio = 0.0;
    double intvio = 0.0;
    int rc = statsolvio(model, x, 1, &vio, &intvio, 0);
    if (rc != 0 && rc != ZLV_ERROR_NOT_SUPPORTED) return rc;
    if (mip_copy) vio = std::max(vio, intvio);
    if (q == 0) {
      tol = std::max(tol, vio);
    } else if (rc != 0 || vio > tol) {
      continue;
    }
    kept.push_back(order[q]);
  }
  poolclear(model);
  auto *p = static_cast<solpool *>(envcalloc(env, 1, sizeof(solpool)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mip->pool = p;
  const auto count = static_cast<int32_t>(kept.size());
  p->vectors = static_cast<double **>(envcalloc(env, kept.size(), sizeof(double *)));
  p->hashes = newarray<double>(env, count);
  p->objs = newarray<double>(env, count);
  if (p->vectors == nullptr || p->hashes == nullptr || p->objs == nullptr) {
    poolclear(model);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  p->cap = count;
  p->bestobj = r.sense * 1e100;
  for (int32_t q = 0; q < count; ++q) {
    const storedsol &sol = r.store[static_cast<size_t>(kept[static_cast<size_t>(q)])];
    auto *v = newarray<double>(env, r.n);
    if (v == nullptr) {
      poolclear(model);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::copy(sol.x.begin(), sol.x.end(), v);
    double o = 0.0;
    int rc = statobjvalacc(model, v, &o);
    if (rc != 0) {
      envfree(env, v);
      poolclear(model);
      return rc;
    }
    p->vectors[q] = v;
    p->hashes[q] = sol.hash;
    p->objs[q] = o;
    p->count = q + 1;
  }
  if (count > 0) p->bestobj = r.sense * p->objs[0];
  mip->solcount = count;
  return 0;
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
    rc = buildpool(r, mip);
    if (rc != 0) return rc;
  }
  model->status = status;
  return 0;
}

// Whether any objective allows its level to degrade: then a blend of all levels, which keeps
// only the blend's own optima, could remove the points later levels need.
bool anyallowance(const passrun &r) {
  const mdldata *d = r.model->data;
  if (r.env->par[P_ZELV_PAR_OBJNABSTOL].d > 0) return true;
  for (int32_t j = 0; j < d->numobj; ++j) {
    if (d->objnabstol[j] > 0 || d->objnreltol[j] > 0) return true;
  }
  return false;
}

// One objective for the presolve of mode 2: the levels from the highest priority down, each
// weighted by a factor 1e6 below the one before. *failed when a coefficient would pass 1e15 or
// change its sign on the way.
int blendall(passrun &r, bool *failed) {
  *failed = false;
  const mdldata *d = r.model->data;
  const int32_t levels = r.work->levels;
  dvec total(static_cast<size_t>(std::max(r.n, 1)), 0.0, envallocator<double>(r.env));
  dvec part(total.size(), 0.0, envallocator<double>(r.env));
  double totalcon = 0.0;
  double scale = std::pow(1e6, levels - 1);
  for (int32_t p = nextlevel(d, 2000000001); p != NOLEVEL; p = nextlevel(d, p)) {
    double con = 0.0;
    int rc = blendof(r, p, part, &con);
    if (rc != 0) return rc;
    for (int32_t j = 0; j < r.n; ++j) {
      const double next = total[j] + scale * part[j];
      if (std::fabs(next) > 1e15 || (total[j] != 0.0 && next * total[j] < 0)) {
        *failed = true;
        return 0;
      }
      total[j] = next;
    }
    totalcon += scale * con;
    scale *= 1e-6;
  }
  int rc = r.n > 0 ? ZLVsetdblattrarray(r.copy, "Obj", 0, r.n, total.data()) : 0;
  if (rc == 0) rc = ZLVsetdblattr(r.copy, "ObjCon", totalcon);
  if (rc == 0) rc = ZLVupdatemodel(r.copy);
  return rc;
}

int clearobjective(passrun &r) {
  dvec zero(static_cast<size_t>(std::max(r.n, 1)), 0.0, envallocator<double>(r.env));
  int rc = r.n > 0 ? ZLVsetdblattrarray(r.copy, "Obj", 0, r.n, zero.data()) : 0;
  if (rc == 0) rc = ZLVsetdblattr(r.copy, "ObjCon", 0.0);
  if (rc == 0) rc = ZLVupdatemodel(r.copy);
  return rc;
}

int presolvecopy(passrun &r, int *status) {
  ZLVmodel *copy = r.copy;
  *status = 0;
  int rc = r.lpholds ? prelp(copy, r.limits, status, 0)
                     : prepresolve(copy, copy->env->par[P_ZELV_PAR_PREPROBE].i, nullptr, r.limits,
                                   status);
  if (*status == -1000) *status = 0;
  return rc;
}

// The mode of the initial presolve: 0 none, 1 without dual reductions, 2 with them against a
// blend of all levels.
int presolvemode(const passrun &r) {
  const ZLVmodel *model = r.model;
  const parslot *par = r.copy->env->par;
  int mode = par[P_MultiObjPre].i;
  if (mode == -1) mode = par[P_Presolve].i != 0 ? 1 : 0;
  if (mode == 2 && r.work->levels > 10) mode = 1;
  if (r.work->levels < 2) return 0;
  if (!r.lpholds) return modelismip(r.copy) != 0 ? mode : 0;
  // An interior solve without crossover gives no basis to hold the levels by.
  auto nobasis = [](const parslot *p) {
    return p[P_Crossover].i == 0 && (p[P_Method].i == 2 || p[P_Method].i == 6);
  };
  if (nobasis(par)) return 0;
  for (int32_t k = 0; k < model->nummultiobjenvs; ++k) {
    const ZLVenv *e = model->multiobjenvs[k];
    if (e != nullptr && nobasis(e->par)) return 0;
  }
  return mode;
}

// Whether every level's objective can be carried into the presolved columns.
int levelscrush(passrun &r, bool *ok) {
  *ok = true;
  const mdldata *d = r.model->data;
  dvec obj(static_cast<size_t>(std::max(r.n, 1)), 0.0, envallocator<double>(r.env));
  dvec out(envallocator<double>(r.env));
  for (int32_t p = nextlevel(d, 2000000001); p != NOLEVEL; p = nextlevel(d, p)) {
    double con = 0.0;
    int rc = blendof(r, p, obj, &con);
    if (rc == 0) rc = crushobjective(r, obj, out, &con);
    if (rc == 20000) {
      *ok = false;
      return 0;
    }
    if (rc != 0) return rc;
  }
  return 0;
}

// The initial presolve of the copy for all levels. Afterwards the passes solve the presolved
// model when there is one; *done when the run ends here (presolve decided the status, or
// removed everything and its solution is the answer).
int initialpresolve(passrun &r, bool *done) {
  *done = false;
  int mode = presolvemode(r);
  if (mode == 0) return 0;
  if (mode == 2 && anyallowance(r)) mode = 1;
  ZLVmodel *copy = r.copy;
  ZLVenv *cenv = copy->env;
  static constexpr parid touched[] = {
      P_Cutoff,   P_TimeLimit, P_WorkLimit,     P_ZELV_PAR_VTIMELIMIT,
      P_PreCrush, P_Presolve,  P_DualReductions};
  int rc = 0;
  {
    parsaver saver(cenv);
    for (parid id : touched) {
      if (rc == 0) rc = saver.save(id);
    }
    if (rc != 0) return rc;
    cenv->par[P_PreCrush].i = 2;
    if (cenv->par[P_Presolve].i == 0) cenv->par[P_Presolve].i = -1;
    rc = clearobjective(r);
    if (rc == 0 && mode == 2) {
      bool failed = false;
      rc = blendall(r, &failed);
      if (failed) mode = 1;
    }
    if (mode == 1) cenv->par[P_DualReductions].i = 0;
    if (rc != 0) return rc;
    logmsg(r.env, "%s", RULE);
    logmsg(r.env, "\n");
    logmsg(r.env, "Multi-objectives: applying initial presolve...\n");
    logmsg(r.env, "%s", RULE);
    logmsg(r.env, "\n");
    int status = 0;
    rc = presolvecopy(r, &status);
    if (rc == 0 && mode == 2 && (status == ZLV_INF_OR_UNBD || status == ZLV_UNBOUNDED)) {
      // The blend may be unbounded where the levels are not: presolve again without it.
      rc = clearobjective(r);
      cenv->par[P_DualReductions].i = 0;
      if (rc == 0) rc = mdlreset(copy, 0);
      cbdata *cb = cenv->cb;
      const int32_t mask = cb != nullptr ? cb->wheremask : 0;
      if (cb != nullptr) cb->wheremask &= ~(1 << CB_WHERE_PRESOLVE);
      if (rc == 0) rc = presolvecopy(r, &status);
      if (cb != nullptr) cb->wheremask = mask;
    }
    if (rc != 0) return rc;
    r.pre = copy->presolved;
    r.trans = copy->pretrans;
    copy->presolved = nullptr;
    copy->pretrans = nullptr;
    if (status != 0) {
      r.finalstatus = status;
      *done = true;
      return 0;
    }
  }
  if (r.trans == nullptr) return 0;
  rc = pretransprepare(r.env, r.trans);
  if (rc != 0) return rc;
  if (r.pre == nullptr) {
    logmsg(r.env, "Presolve: All rows and columns removed\n");
    dvec x(static_cast<size_t>(std::max(r.n, 1)), 0.0, envallocator<double>(r.env));
    rc = preuncrushx(r.env, r.trans, nullptr, x.data(), r.n);
    if (rc != 0) return rc;
    storesolution(r, x.data());
    r.finalstatus = ZLV_OPTIMAL;
    *done = true;
    return 0;
  }
  r.pass = r.pre;
  r.pn = r.pre->data->numvars;
  bool crushable = true;
  rc = levelscrush(r, &crushable);
  if (rc != 0) return rc;
  if (!crushable) {
    // A level that presolve cannot carry: the passes solve the copy itself.
    mdlfree(&r.pre);
    pretransfree(r.env, &r.trans);
    r.pass = copy;
    r.pn = r.n;
    return 0;
  }
  const mdldata *p = r.pre->data;
  if (p->numconstrs > 0 || p->numvars > 0) {
    logmsg(r.env, "Presolved: %d rows, %d columns, %lu nonzeros\n", p->numconstrs, p->numvars,
           static_cast<unsigned long>(p->numnzs));
  }
  // The presolved model took the settings of the presolve; its passes run with the copy's,
  // and their callbacks and log lines go through the copy's relay to the user, which maps
  // solutions and rows between the user's columns and the presolved ones by the transform.
  for (parid id : touched) r.pre->env->par[id] = cenv->par[id];
  if (r.pre->env != cenv) rc = cbcopysettings(r.pre->env, cenv);
  if (rc != 0) return rc;
  mobjwork *w = r.work;
  const int32_t wide = std::max({r.n, r.pn, r.trans->crushcols, r.trans->workcols});
  w->rowind = newarray<int32_t>(r.env, wide);
  w->rowval = newarray<double>(r.env, wide);
  w->crushind = newarray<int32_t>(r.env, wide);
  w->crushval = newarray<double>(r.env, wide);
  w->crushsol = newarray<double>(r.env, wide);
  if (w->rowind == nullptr || w->rowval == nullptr || w->crushind == nullptr ||
      w->crushval == nullptr || w->crushsol == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(w->crushsol, w->crushsol + wide, 1e-200);
  copy->pretrans = r.trans;
  w->passmodel = r.pre;
  return 0;
}

// The basis of the last pass taken back to the copy's columns and rows (VBasis then CBasis
// codes); *have 0 when the pass left no basis or the uncrushed one does not hold one basic
// entry per row of the copy.
int uncrushedbasis(passrun &r, ivec &basis, bool *have) {
  *have = false;
  ZLVmodel *copy = r.copy;
  if (r.pre == nullptr || r.trans == nullptr || r.pre->lpwork == nullptr) return 0;
  const int32_t n = copy->data->numvars;
  const int32_t m = copy->data->numconstrs;
  const int64_t len = int64_t{r.trans->workcols} + r.trans->workrows;
  if (r.trans->workcols < n || r.trans->workrows < m) return 0;
  ivec st(static_cast<size_t>(len + 1), 0, envallocator<int32_t>(r.env));
  dvec x(static_cast<size_t>(len + 1), 0.0, envallocator<double>(r.env));
  dvec d(static_cast<size_t>(len + 1), 0.0, envallocator<double>(r.env));
  const int rc = preuncrushbasis(copy, copy->data, r.pre, r.trans, st.data(), x.data(), d.data());
  if (rc != 0) return rc;
  basis.assign(static_cast<size_t>(n + m), 0);
  int64_t basic = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t s = st[static_cast<size_t>(j)];
    basis[static_cast<size_t>(j)] = s >= 0 ? 0 : s == -4 ? -1 : s;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t s = st[static_cast<size_t>(r.trans->workcols + i)];
    basis[static_cast<size_t>(n + i)] = s >= 0 ? 0 : s == -4 || s == -3 ? -1 : s;
  }
  for (int32_t b : basis) basic += b == 0 ? 1 : 0;
  *have = basic == m;
  return 0;
}

// The optimal-face fixings of the presolved passes carried to the copy: a fixed presolved
// column to the copy column it stands for, an equality row to its copy row. A fixing that the
// point x (the copy's columns) does not meet within tol is left out, so that the fixings never
// cut off the solution the passes found. The changes are queued on the copy.
int carryfixings(passrun &r, const double *x, double tol) {
  ZLVmodel *copy = r.copy;
  const pretrans *t = r.trans;
  if (t == nullptr || (r.fixcol.empty() && r.fixrow.empty())) return 0;
  const mdldata &d = *copy->data;
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  int rc = 0;
  for (size_t k = 0; rc == 0 && k < r.fixcol.size(); ++k) {
    const int32_t j = r.fixcol[k];
    if (t->invcolmap == nullptr || j < 0 || j >= t->precols) continue;
    const int32_t c = t->invcolmap[j];
    const double v = r.fixvalue[k];
    if (c < 0 || c >= n || std::fabs(x[c] - v) > tol) continue;
    if (v < d.lb[c] - tol || v > d.ub[c] + tol) continue;
    rc = ZLVsetdblattrelement(copy, r.fixsense[k] == '<' ? "UB" : "LB", c, v);
    if (mobjtestfinal.force != 0 && rc == 0) ++mobjtestfinal.fixedcols;
  }
  if (rc != 0 || r.fixrow.empty() || t->rowmap == nullptr) return rc;
  // The presolved rows' copy rows, by inverting the row map.
  ivec inv(static_cast<size_t>(std::max(t->prerows, 1)), -1, envallocator<int32_t>(r.env));
  for (int32_t i = 0; i < std::min(t->workrows, m); ++i) {
    const int32_t p = t->rowmap[i];
    if (p >= 0 && p < t->prerows) inv[static_cast<size_t>(p)] = i;
  }
  double *slack = nullptr;
  rc = runresultslacks(copy, x, &slack);
  for (size_t k = 0; rc == 0 && slack != nullptr && k < r.fixrow.size(); ++k) {
    const int32_t p = r.fixrow[k];
    if (p < 0 || p >= t->prerows) continue;
    const int32_t i = inv[static_cast<size_t>(p)];
    if (i < 0 || d.sense[i] == '=' || std::fabs(slack[i]) > tol) continue;
    rc = ZLVsetcharattrelement(copy, "Sense", i, '=');
    if (mobjtestfinal.force != 0 && rc == 0) ++mobjtestfinal.fixedrows;
  }
  envfree(r.env, slack);
  return rc;
}

// After passes on the presolved model: when the last solution, taken back to the copy's
// columns, violates the copy, the copy itself is solved for the last level with the levels
// before it held by their rows, from the last pass's basis taken back to the copy (the rows
// that hold the levels enter it with their slacks).
int finishoncopy(passrun &r) {
  if (r.pre == nullptr || r.best < 0 || r.finalstatus != ZLV_OPTIMAL) return 0;
  ZLVmodel *copy = r.copy;
  const dvec &x = r.store[static_cast<size_t>(r.best)].x;
  double vio = 0.0;
  double intvio = 0.0;
  int rc = statsolvio(copy, x.data(), 1, &vio, &intvio, 0);
  if (rc != 0) return rc;
  const parslot *par = copy->env->par;
  if (mobjtestfinal.force == 0 && vio <= 10 * par[P_FeasibilityTol].d &&
      (!modelismip(copy) || intvio <= par[P_IntFeasTol].d)) {
    return 0;
  }
  ivec basis(envallocator<int32_t>(r.env));
  bool warm = false;
  if (!modelismip(copy) && mobjtestfinal.cold == 0) {
    rc = uncrushedbasis(r, basis, &warm);
    if (rc != 0) return rc;
  }
  const int32_t m0 = copy->data->numconstrs;
  r.detach();
  rc = carryfixings(r, x.data(), std::max(10 * par[P_FeasibilityTol].d, vio));
  if (rc != 0) return rc;
  ivec ind(static_cast<size_t>(std::max(r.n, 1)), 0, envallocator<int32_t>(r.env));
  for (int32_t j = 0; j < r.n; ++j) ind[static_cast<size_t>(j)] = j;
  for (const heldrow &h : r.held) {
    rc = ZLVaddconstr(copy, r.n, ind.data(), h.coefs.data(), '<', h.rhs, nullptr);
    if (rc != 0) return rc;
  }
  rc = r.n > 0 ? ZLVsetdblattrarray(copy, "Obj", 0, r.n, r.obj.data()) : 0;
  if (rc == 0) rc = ZLVsetdblattr(copy, "ObjCon", r.objcon);
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) return rc;
  if (warm) {
    const int32_t m = copy->data->numconstrs;
    ivec cb(static_cast<size_t>(std::max(m, 1)), 0, envallocator<int32_t>(r.env));
    std::copy(basis.begin() + r.n, basis.begin() + r.n + m0, cb.begin());
    if (r.n > 0) rc = ZLVsetintattrarray(copy, "VBasis", 0, r.n, basis.data());
    if (rc == 0 && m > 0) rc = ZLVsetintattrarray(copy, "CBasis", 0, m, cb.data());
    if (rc == 0) rc = ZLVupdatemodel(copy);
    if (rc != 0) return rc;
  }
  {
    parsaver saver(copy->env);
    rc = saver.setint(P_Method, r.env->par[P_Method].i);
    if (rc == 0) rc = saver.setint(P_ZELV_PAR_UNSCALEDVIO, -1);
    if (rc == 0) rc = optsolve(copy, r.limits);
  }
  if (rc != 0) return rc;
  r.iters += copyattr(copy, "IterCount", 0.0);
  if (mobjtestfinal.force != 0) {
    ++mobjtestfinal.solves;
    mobjtestfinal.iterations += copyattr(copy, "IterCount", 0.0);
    mobjtestfinal.warm += warm ? 1 : 0;
  }
  r.finalstatus = copy->status;
  if (copy->status != ZLV_OPTIMAL) return 0;
  dvec fx(static_cast<size_t>(std::max(r.n, 1)), 0.0, envallocator<double>(r.env));
  if (r.n > 0) rc = ZLVgetdblattrarray(copy, "X", 0, r.n, fx.data());
  if (rc == 0) storesolution(r, fx.data());
  return rc;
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
  const bool starts = !lpholds && model->numstart > 1;
  if (starts) {
    logmsg(env, "%s", RULE);
    logmsg(env, "Warning: Multi-objective MIP, ignoring all but the first of %d MIP starts.\n",
           model->numstart);
  }
  if (model->nummultiobjenvs > work->levels) {
    if (!starts) logmsg(env, "%s", RULE);
    logmsg(env, "Warning: Ignoring the last %d of %d multiobjective environments.\n",
           model->nummultiobjenvs - work->levels, model->nummultiobjenvs);
  }
  try {
    passrun r(model, work, limits, lpholds);
    r.obj.assign(static_cast<size_t>(std::max(r.n, 1)), 0.0);
    const int32_t numobj = std::max(d.numobj, 1);
    const int32_t stored = modelismip(r.copy) != 0 ? std::max(numobj, env->par[P_PoolSolutions].i)
                                                   : (lpholds ? std::max(work->levels, 1) : numobj);
    r.storemax = static_cast<size_t>(stored);
    r.concurrentmode = r.copy->env->par[P_ZELV_PAR_CONCURRENTMODE].i;
    bool done = false;
    int rc = initialpresolve(r, &done);
    if (rc != 0) return rc;
    for (int32_t k = 0; k < work->levels && !done; ++k) {
      bool more = false;
      rc = runpass(r, k, &more);
      if (rc != 0) return rc;
      if (!more) break;
    }
    if (r.lpholds) rc = finishoncopy(r);
    if (rc != 0) return rc;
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
                  static_cast<void *>(w->lastsol), static_cast<void *>(w->rowind),
                  static_cast<void *>(w->rowval), static_cast<void *>(w->crushind),
                  static_cast<void *>(w->crushval), static_cast<void *>(w->crushsol)}) {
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
