// The feasibility relaxation. Every allowed bound violation gets a column in a row
// "CArtL_"/"CArtU_" that replaces the bound, every allowed row violation a column
// "ArtP_"/"ArtN_" in the row itself, and the penalty over these columns (linear, quadratic, or
// counting the violated ones through binaries linked by FeasRelaxBigM) replaces the model's
// objective, its linear, quadratic and piecewise-linear parts alike. With minrelax the
// relaxation is solved (phase I) and the model gets its own objective back with the row
// "feasobj" holding the penalty at its minimum. Everything that
// could refuse the call is checked before the first change, and a phase I without an optimum
// gives the model back as it was, so no call destroys the caller's model.
#include "features/feasrelax/feasrelax.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "features/derived/derived.h"
#include "features/multiobj/multiobj.h"
#include "features/record/record.h"
#include "lp/pwl/pwlobj.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "remote/rmtoptimize.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double kNoColumn = 1e30;  // a penalty that makes no artificial column
constexpr double kInfinite = 1e15;  // penalties from here on count as infinite

// Penalty normalisation: no column where the bound or direction cannot be violated or the
// penalty is infinite, otherwise a column whose cost is the penalty (negative ones cost 0).
double normalised(double penalty, bool violable) {
  if (!violable || penalty >= kInfinite) return kNoColumn;
  return penalty <= 0.0 ? 0.0 : penalty;
}

std::string basename(ZLVmodel *model, const char *attr, char prefix, int index) {
  char *name = nullptr;
  if (ZLVgetstrattrelement(model, attr, index, &name) == 0 && name != nullptr && name[0] != '\0' &&
      std::strlen(name) <= 247) {
    return name;
  }
  return prefix + std::to_string(index);
}

struct artificial {
  double cost;
  std::string base;  // name of the relaxed variable or row
  std::string kind;  // "L", "U", "P" or "N"
  int row;           // the constraint it enters (-1 for a bound column)
  double coef;       // its coefficient there
  double need = 1e100;  // the largest violation it can have to cover (1e100 unknown)
};

// The largest violation each row artificial can have to cover: the row's activity stays within
// what the column bounds allow (a relaxed bound allows everything), so a row a x >= b is never
// short by more than b - min a x, and a x <= b never over by more than max a x - b. A count
// penalty links an artificial to its binary by min(FeasRelaxBigM, this), so the binary cannot
// stay within the integrality tolerance of 0 while the artificial covers a violation that
// matters.
int rowneeds(ZLVmodel *model, const std::vector<double> &lb, const std::vector<double> &ub,
             const std::vector<int> &lbcol, const std::vector<int> &ubcol,
             std::vector<artificial> &arts) {
  const int m = model->data->numconstrs;
  bool any = false;
  for (const artificial &a : arts) any = any || a.row >= 0;
  if (!any || m == 0) return 0;
  int nz = 0;
  int rc = ZLVgetconstrs(model, &nz, nullptr, nullptr, nullptr, 0, m);
  if (rc != 0) return rc;
  std::vector<int> beg(static_cast<size_t>(m) + 1), ind(static_cast<size_t>(std::max(nz, 1)));
  std::vector<double> val(static_cast<size_t>(std::max(nz, 1))), rhs(static_cast<size_t>(m));
  rc = ZLVgetconstrs(model, &nz, beg.data(), ind.data(), val.data(), 0, m);
  if (rc == 0) rc = ZLVgetdblattrarray(model, "RHS", 0, m, rhs.data());
  if (rc != 0) return rc;
  beg[static_cast<size_t>(m)] = nz;
  for (artificial &a : arts) {
    if (a.row < 0) continue;
    double lo = 0.0, hi = 0.0;
    bool loinf = false, hiinf = false;
    for (int p = beg[a.row]; p < beg[a.row + 1]; ++p) {
      const int j = ind[p];
      const double c = val[p];
      const double l = lbcol[j] >= 0 || lb[j] <= -1e30 ? -1e100 : lb[j];
      const double u = ubcol[j] >= 0 || ub[j] >= 1e30 ? 1e100 : ub[j];
      const double low = c > 0 ? l : u;
      const double high = c > 0 ? u : l;
      if (std::fabs(low) >= 1e100) loinf = true; else lo += c * low;
      if (std::fabs(high) >= 1e100) hiinf = true; else hi += c * high;
    }
    const double r = rhs[a.row];
    if (a.kind == "P" && !loinf) a.need = std::max(0.0, r - lo);
    if (a.kind == "N" && !hiinf) a.need = std::max(0.0, hi - r);
  }
  return 0;
}

// What the relaxation changed, so that a failed or undecided phase I can give the caller the
// model back as it was.
struct relaxstate {
  int n = 0;
  int m = 0;
  int addedcols = 0;
  int addedrows = 0;
  std::vector<int> lbcol, ubcol;  // artificial of each bound, -1 none
  std::vector<double> lb, ub;     // bounds before the call
  // The model's own objective.
  std::vector<double> obj;
  double objcon = 0.0;
  int sense = 1;
  std::vector<int> qrow, qcol;
  std::vector<double> qval;
  // Piecewise-linear objective: per listed column its points, from pwlbeg on.
  std::vector<int> pwlvar, pwlcnt, pwlbeg;
  std::vector<double> pwlx, pwly;
  bool started = false;  // the model was changed
};

int saveobjective(ZLVmodel *model, relaxstate &st) {
  const int n = st.n;
  st.obj.assign(static_cast<size_t>(n), 0.0);
  int rc = n > 0 ? ZLVgetdblattrarray(model, "Obj", 0, n, st.obj.data()) : 0;
  if (rc == 0) rc = ZLVgetdblattr(model, "ObjCon", &st.objcon);
  if (rc == 0) rc = ZLVgetintattr(model, "ModelSense", &st.sense);
  int qnz = 0;
  if (rc == 0) rc = ZLVgetq(model, &qnz, nullptr, nullptr, nullptr);
  if (rc == 0 && qnz > 0) {
    st.qrow.resize(static_cast<size_t>(qnz));
    st.qcol.resize(static_cast<size_t>(qnz));
    st.qval.resize(static_cast<size_t>(qnz));
    rc = ZLVgetq(model, &qnz, st.qrow.data(), st.qcol.data(), st.qval.data());
  }
  const mdldata &d = *model->data;
  for (int j = 0; rc == 0 && d.ptcount != nullptr && j < n; ++j) {
    int np = d.ptcount[j];
    if (np <= 0) continue;
    const size_t at = st.pwlx.size();
    st.pwlvar.push_back(j);
    st.pwlbeg.push_back(static_cast<int>(at));
    st.pwlx.resize(at + static_cast<size_t>(np));
    st.pwly.resize(at + static_cast<size_t>(np));
    rc = ZLVgetpwlobj(model, j, &np, st.pwlx.data() + at, st.pwly.data() + at);
    st.pwlcnt.push_back(np);
  }
  return rc;
}

// The model's own objective on its first n columns, zero on the artificial ones.
int restoreobjective(ZLVmodel *model, const relaxstate &st) {
  int rc = 0;
  if (model->data->numqnzs > 0) rc = ZLVdelq(model);
  if (rc == 0) rc = ZLVupdatemodel(model);
  if (rc == 0) rc = ZLVsetintattr(model, "ModelSense", st.sense);
  if (rc == 0) rc = ZLVsetdblattr(model, "ObjCon", st.objcon);
  const int total = model->data->numvars;
  if (rc == 0 && total > 0) {
    std::vector<double> obj(static_cast<size_t>(total), 0.0);
    std::copy(st.obj.begin(), st.obj.end(), obj.begin());
    rc = ZLVsetdblattrarray(model, "Obj", 0, total, obj.data());
  }
  if (rc == 0 && !st.qval.empty()) {
    rc = ZLVaddqpterms(model, static_cast<int>(st.qval.size()), st.qrow.data(), st.qcol.data(),
                       st.qval.data());
  }
  for (size_t k = 0; rc == 0 && k < st.pwlvar.size(); ++k) {
    const size_t at = static_cast<size_t>(st.pwlbeg[k]);
    rc = ZLVsetpwlobj(model, st.pwlvar[k], st.pwlcnt[k], st.pwlx.data() + at, st.pwly.data() + at);
  }
  if (rc == 0) rc = ZLVupdatemodel(model);
  return rc;
}

// Gives the model back as it was before the relaxation: artificial columns and rows deleted,
// bounds and objective restored.
int rollback(ZLVmodel *model, const relaxstate &st) {
  ZLVupdatemodel(model);
  std::vector<int> cols(static_cast<size_t>(std::max(st.addedcols, 1)));
  std::vector<int> rows(static_cast<size_t>(std::max(st.addedrows, 1)));
  for (int k = 0; k < st.addedcols; ++k) cols[k] = st.n + k;
  for (int k = 0; k < st.addedrows; ++k) rows[k] = st.m + k;
  int rc = st.addedcols > 0 ? ZLVdelvars(model, st.addedcols, cols.data()) : 0;
  if (rc == 0 && st.addedrows > 0) rc = ZLVdelconstrs(model, st.addedrows, rows.data());
  for (int j = 0; rc == 0 && j < st.n; ++j) {
    if (st.lbcol[j] >= 0) rc = ZLVsetdblattrelement(model, "LB", j, st.lb[j]);
    if (rc == 0 && st.ubcol[j] >= 0) rc = ZLVsetdblattrelement(model, "UB", j, st.ub[j]);
  }
  if (rc == 0) rc = ZLVupdatemodel(model);
  if (rc == 0) rc = restoreobjective(model, st);
  return rc;
}

// The relaxation in place. The artificial columns (and for count penalties their binaries)
// are appended in the order of the bounds and rows they relax.
int buildrelaxation(ZLVmodel *model, int relaxobjtype, const double *lbpen, const double *ubpen,
                    const double *rhspen, relaxstate &st, std::vector<artificial> &arts) {
  ZLVenv *env = model->env;
  mdldata &d = *model->data;
  const int n = d.numvars;
  const int m = d.numconstrs;
  st.n = n;
  st.m = m;
  st.lb.assign(static_cast<size_t>(n), 0.0);
  st.ub.assign(static_cast<size_t>(n), 0.0);
  std::vector<char> vtype(static_cast<size_t>(n), 'C'), sense(static_cast<size_t>(m), '=');
  int rc = 0;
  if (n > 0) {
    rc = ZLVgetdblattrarray(model, "LB", 0, n, st.lb.data());
    if (rc == 0) rc = ZLVgetdblattrarray(model, "UB", 0, n, st.ub.data());
    if (rc == 0) rc = ZLVgetcharattrarray(model, "VType", 0, n, vtype.data());
  }
  if (rc == 0 && m > 0) rc = ZLVgetcharattrarray(model, "Sense", 0, m, sense.data());
  if (rc != 0) return rc;
  const std::vector<double> &lb = st.lb;
  const std::vector<double> &ub = st.ub;

  st.lbcol.assign(static_cast<size_t>(n), -1);
  st.ubcol.assign(static_cast<size_t>(n), -1);
  for (int j = 0; j < n; ++j) {
    const double pl = normalised(lbpen != nullptr ? lbpen[j] : kNoColumn, lb[j] > -1e30);
    const double pu = normalised(ubpen != nullptr ? ubpen[j] : kNoColumn, ub[j] < 1e30);
    const bool semi = vtype[j] == 'S' || vtype[j] == 'N';
    if (semi && pl < kNoColumn && lb[j] > 0.0) {
      logmsg(env,
             "Relaxing positive lower bound of a semi variable for feasRelax isn't "
             "supported\n");
      setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                    "Relaxing lower bound of a semi variable for feasRelax");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
    if (semi && pu < kNoColumn && ub[j] < 0.0) {
      logmsg(env,
             "Relaxing negative upper bound of a semi variable for feasRelax isn't "
             "supported\n");
      setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                    "Relaxing upper bound of a semi variable for feasRelax");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
    const bool relaxed = pl < kNoColumn || pu < kNoColumn;
    const std::string base = relaxed ? basename(model, "VarName", 'C', j) : std::string();
    if (pl < kNoColumn) {
      st.lbcol[j] = static_cast<int>(arts.size());
      arts.push_back({pl, base, "L", -1, 0.0, 1e100});
    }
    if (pu < kNoColumn) {
      st.ubcol[j] = static_cast<int>(arts.size());
      arts.push_back({pu, base, "U", -1, 0.0, 1e100});
    }
  }
  for (int i = 0; i < m; ++i) {
    const double pen = rhspen != nullptr ? rhspen[i] : kNoColumn;
    const double pp = normalised(pen, sense[i] != '<');
    const double pn = normalised(pen, sense[i] != '>');
    if (pp >= kNoColumn && pn >= kNoColumn) continue;
    const std::string base = basename(model, "ConstrName", 'R', i);
    if (pp < kNoColumn) arts.push_back({pp, base, "P", i, 1.0, 1e100});
    if (pn < kNoColumn) arts.push_back({pn, base, "N", i, -1.0, 1e100});
  }

  if (relaxobjtype == 2) {
    rc = rowneeds(model, lb, ub, st.lbcol, st.ubcol, arts);
    if (rc != 0) return rc;
  }

  // From here on the model changes: a multi-objective model loses its objectives, the model's
  // objective becomes the penalty, relaxed bounds move into rows.
  st.started = true;
  if (mobjismulti(model) != 0) {
    rc = ZLVsetintattr(model, "NumObj", 0);
    if (rc == 0) rc = ZLVupdatemodel(model);
  }
  // The piecewise-linear objective goes with the rest of the objective (saved before).
  if (rc == 0 && (d.numpwlobjvars > 0 || d.ptcount != nullptr)) pwlfreedata(env, &d);
  if (rc == 0 && d.numqnzs > 0) rc = ZLVdelq(model);
  if (rc == 0) rc = ZLVsetintattr(model, "ModelSense", 1);
  if (rc == 0) rc = ZLVsetdblattr(model, "ObjCon", 0.0);
  if (rc == 0 && n > 0) {
    std::vector<double> zero(static_cast<size_t>(n), 0.0);
    rc = ZLVsetdblattrarray(model, "Obj", 0, n, zero.data());
  }
  for (int j = 0; j < n && rc == 0; ++j) {
    if (st.lbcol[j] >= 0) rc = ZLVsetdblattrelement(model, "LB", j, -ZLV_INFINITY);
    if (rc == 0 && st.ubcol[j] >= 0) rc = ZLVsetdblattrelement(model, "UB", j, ZLV_INFINITY);
  }
  const int count = static_cast<int>(arts.size());
  const bool counting = relaxobjtype == 2;
  if (rc == 0 && count > 0) {
    const int cols = counting ? 2 * count : count;
    std::vector<double> cost(static_cast<size_t>(cols), 0.0);
    std::vector<char> types(static_cast<size_t>(cols), 'C');
    std::vector<std::string> names(static_cast<size_t>(cols));
    std::vector<const char *> namep(static_cast<size_t>(cols));
    for (int k = 0; k < count; ++k) {
      names[k] = "Art" + arts[k].kind + "_" + arts[k].base;
      if (relaxobjtype == 0) cost[k] = arts[k].cost;
      if (counting) {
        cost[count + k] = arts[k].cost;
        types[count + k] = 'B';
        names[count + k] = "Art" + arts[k].kind + "B_" + arts[k].base;
      }
    }
    for (int k = 0; k < cols; ++k) namep[k] = names[k].c_str();
    rc = ZLVaddvars(model, cols, 0, nullptr, nullptr, nullptr, cost.data(), nullptr, nullptr,
                    types.data(), namep.data());
    if (rc == 0) st.addedcols = cols;
    if (rc == 0) rc = ZLVupdatemodel(model);
    for (int k = 0; rc == 0 && relaxobjtype == 1 && k < count; ++k) {
      const int col = n + k;
      rc = ZLVaddqpterms(model, 1, &col, &col, &arts[k].cost);
    }
  }
  if (rc == 0) rc = ZLVupdatemodel(model);
  const double bigm = env->par[P_FeasRelaxBigM].d;
  auto link = [&](int k) {
    if (!counting) return 0;
    const int ind[2] = {n + k, n + count + k};
    // At least 1: below that the link's coefficient would only weaken the count.
    const double val[2] = {1.0, -std::min(bigm, std::max(1.0, arts[k].need))};
    const std::string row = "CArt" + arts[k].kind + "B_" + arts[k].base;
    int err = ZLVaddconstr(model, 2, ind, val, '<', 0.0, row.c_str());
    if (err == 0) ++st.addedrows;
    return err;
  };
  for (int j = 0; j < n && rc == 0; ++j) {
    if (st.lbcol[j] >= 0) {
      const int k = st.lbcol[j];
      const int ind[2] = {j, n + k};
      const double val[2] = {1.0, 1.0};
      const std::string row = "CArtL_" + arts[k].base;
      rc = ZLVaddconstr(model, 2, ind, val, '>', lb[j], row.c_str());
      if (rc == 0) ++st.addedrows;
      if (rc == 0) rc = link(k);
    }
    if (rc == 0 && st.ubcol[j] >= 0) {
      const int k = st.ubcol[j];
      const int ind[2] = {j, n + k};
      const double val[2] = {1.0, -1.0};
      const std::string row = "CArtU_" + arts[k].base;
      rc = ZLVaddconstr(model, 2, ind, val, '<', ub[j], row.c_str());
      if (rc == 0) ++st.addedrows;
      if (rc == 0) rc = link(k);
    }
  }
  std::vector<int> crow, ccol;
  std::vector<double> cval;
  for (int k = 0; k < count && rc == 0; ++k) {
    if (arts[k].row < 0) continue;
    rc = link(k);
    crow.push_back(arts[k].row);
    ccol.push_back(n + k);
    cval.push_back(arts[k].coef);
  }
  if (rc == 0) rc = ZLVupdatemodel(model);
  if (rc == 0 && !crow.empty()) {
    rc = ZLVchgcoeffs(model, static_cast<int>(crow.size()), crow.data(), ccol.data(), cval.data());
    if (rc == 0) rc = ZLVupdatemodel(model);
  }
  return rc;
}

// Phase I: the least relaxation under the penalty, solved without the caller's cutoff and stop
// values (they are meant for the model's own objective). *z the optimum, or -1 when phase I
// did not end optimal.
int phaseone(ZLVmodel *model, bool counting, double *z) {
  *z = -1.0;
  ZLVenv *env = model->env;
  logmsg(env, "\n");
  logmsg(env, "Solve phase I feasrelax model to determine minimal relaxation\n");
  logmsg(env, "\n");
  parsaver saver(env);
  int rc = saver.setdbl(P_Cutoff, ZLV_INFINITY);
  if (rc == 0) rc = saver.setdbl(P_BestObjStop, -ZLV_INFINITY);
  if (rc == 0) rc = saver.setdbl(P_BestBdStop, ZLV_INFINITY);
  // A count whose artificial is linked by FeasRelaxBigM (a row or bound no column bound
  // limits) is 1e-6 times the violation for a binary within the usual integrality tolerance
  // of 0: phase I holds the binaries to the tightest tolerance, so every violation above
  // 1e-9 times FeasRelaxBigM counts.
  if (rc == 0 && counting) rc = saver.setdbl(P_IntFeasTol, 1e-9);
  if (rc == 0) rc = optupdatesolve(model);
  saver.restore();
  if (rc != 0) return rc;
  int status = 0;
  rc = ZLVgetintattr(model, "Status", &status);
  if (rc == 0 && status == ZLV_OPTIMAL) rc = ZLVgetdblattr(model, "ObjVal", z);
  if (rc == 0 && status != ZLV_OPTIMAL) {
    logmsg(env,
           "Phase I of the feasibility relaxation ended with status %d; the model is left "
           "as it was\n",
           status);
  }
  return rc;
}

// The model's own objective back, the penalty held at z by the row "feasobj", and for a MIP
// the phase-I solution as start.
//
// Squared penalties of a continuous model: the least relaxation's violations are unique (the
// penalty is strictly convex in every column it charges, over a convex set), and the quadratic
// "feasobj" row holds them only as a set without interior, so a solve of the restored model
// could place them no closer than the square root of its tolerances (or not end optimal at
// all). Those columns are fixed at their phase-I values, which is the same set of points; the
// row stays, satisfied by them.
int restorewithfeasobj(ZLVmodel *model, int relaxobjtype, const relaxstate &st,
                       const std::vector<artificial> &arts, double z) {
  const int count = static_cast<int>(arts.size());
  const int total = st.n + st.addedcols;
  const bool mip = modelismip(model) != 0;
  const bool fixsquares = relaxobjtype == 1 && !mip;
  std::vector<double> x;
  int rc = 0;
  if ((mip || fixsquares) && total > 0) {
    x.resize(static_cast<size_t>(total));
    rc = ZLVgetdblattrarray(model, "X", 0, total, x.data());
  }
  // The restored model is a new problem: nothing of the phase-I solve (its result, basis or
  // search state) may carry over into its solves.
  if (rc == 0) rc = mdlreset(model, 0);
  if (rc == 0) rc = restoreobjective(model, st);
  std::vector<int> ind;
  std::vector<double> val;
  const int first = relaxobjtype == 2 ? st.n + count : st.n;
  for (int k = 0; k < count; ++k) {
    if (std::fabs(arts[k].cost) <= 1e-10) continue;
    ind.push_back(first + k);
    val.push_back(arts[k].cost);
  }
  if (rc == 0 && !ind.empty()) {
    const int len = static_cast<int>(ind.size());
    if (relaxobjtype == 1) {
      rc = ZLVaddqconstr(model, 0, nullptr, nullptr, len, ind.data(), ind.data(), val.data(), '<',
                         z, "feasobj");
    } else {
      rc = ZLVaddconstr(model, len, ind.data(), val.data(), '<', z, "feasobj");
    }
    if (rc == 0) rc = ZLVupdatemodel(model);
  }
  if (rc == 0 && fixsquares && !x.empty()) {
    for (size_t k = 0; rc == 0 && k < ind.size(); ++k) {
      const double v = std::max(0.0, x[static_cast<size_t>(ind[k])]);
      rc = ZLVsetdblattrelement(model, "LB", ind[k], v);
      if (rc == 0) rc = ZLVsetdblattrelement(model, "UB", ind[k], v);
    }
    if (rc == 0) rc = ZLVupdatemodel(model);
  } else if (rc == 0 && !x.empty()) {
    rc = ZLVsetdblattrarray(model, "Start", 0, total, x.data());
    if (rc == 0) rc = ZLVupdatemodel(model);
  }
  return rc;
}

}  // namespace

int feasrelaxbuild(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                   const double *ubpen, const double *rhspen, double *feasobjP) {
  if (relaxobjtype < 0 || relaxobjtype > 2) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Invalid argument of relaxobjtype");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  mdldata &d = *model->data;
  if (modelhasnlobj(model) != 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Feasibility relaxation of a model with a nonlinear objective not available");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  relaxstate st;
  st.n = d.numvars;
  int rc = saveobjective(model, st);
  std::vector<artificial> arts;
  if (rc == 0) rc = buildrelaxation(model, relaxobjtype, lbpen, ubpen, rhspen, st, arts);
  if (rc == 0 && minrelax == 0) {
    if (feasobjP != nullptr) *feasobjP = 0.0;
    return 0;
  }
  double z = -1.0;
  if (rc == 0) rc = phaseone(model, relaxobjtype == 2, &z);
  if (rc == 0 && z >= 0.0) {
    rc = restorewithfeasobj(model, relaxobjtype, st, arts, z);
    if (rc == 0 && feasobjP != nullptr) *feasobjP = z;
    if (rc == 0) return 0;
  }
  // A refused or failed call, or a phase I without an optimum: the model as it was.
  if (st.started) {
    const int back = rollback(model, st);
    if (rc == 0) rc = back;
  }
  return rc;
}
}  // namespace zelvon

using namespace zelvon;

ZLV_EXPORT int ZLVfeasrelax(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                            const double *ubpen, const double *rhspen, double *feasobjP) {
  if (feasobjP != nullptr) *feasobjP = -1.0;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  calllocale locale(env);
  rc = locale.enter();
  if (rc != 0) return modelerrfail(model, rc);
  if (mdlhaspending(model) != 0) {
    logmsg(env, "Warning: model has pending changes.\n");
    logmsg(env, "Performing update to include changes in feasrelax model.\n");
  }
  rc = recmodelupdate(model);
  if (rc == 0) rc = mdlupdate(model);
  if (rc == 0) rc = recfeasrelax(model, relaxobjtype, minrelax, lbpen, ubpen, rhspen);
  if (rc == 0 && model->remotenum > 0) {
    rc = rmtfeasrelax(model, relaxobjtype, minrelax, lbpen, ubpen, rhspen, feasobjP);
    locale.leave();
    return rc != 0 ? modelerrfail(model, rc) : 0;
  }
  if (rc == 0 && minrelax != 0 && mobjismulti(model) != 0) {
    logmsg(env,
           "Feasibility relaxation with minrelax != 0 is not supported for "
           "multi-objective\n");
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Multi-objective problem and minrelax != 0");
    rc = ZLV_ERROR_NOT_SUPPORTED;
  }
  if (rc == 0) {
    // The relaxation's own changes of the model are made again by a replayed call: they are
    // not recorded.
    const int32_t recording = model->recording;
    model->recording = 0;
    try {
      rc = feasrelaxbuild(model, relaxobjtype, minrelax, lbpen, ubpen, rhspen, feasobjP);
    } catch (const std::bad_alloc &) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    model->recording = recording;
  }
  locale.leave();
  return rc != 0 ? modelerrfail(model, rc) : 0;
}
