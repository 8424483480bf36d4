// The feasibility relaxation with linear penalties. Every allowed bound violation gets a
// column in a row "CArtL_"/"CArtU_" that replaces the bound, every allowed row violation a
// column "ArtP_"/"ArtN_" in the row itself, and the penalty objective over these columns
// replaces the model's objective. Everything that could refuse the call is checked before the
// first change, so a refused call leaves the model as it was.
#include "features/feasrelax/feasrelax.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "features/derived/derived.h"
#include "features/multiobj/multiobj.h"
#include "model/mdlupdate.h"
#include "model/model.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double kNoColumn = 1e30;   // a penalty that makes no artificial column
constexpr double kInfinite = 1e15;   // penalties from here on count as infinite

// Penalty normalisation: no column where the bound or direction cannot be violated or the
// penalty is infinite, otherwise a column whose cost is the penalty (negative ones cost 0).
double normalised(double penalty, bool violable) {
  if (!violable || penalty >= kInfinite) return kNoColumn;
  return penalty <= 0.0 ? 0.0 : penalty;
}

std::string basename(ZLVmodel *model, const char *attr, char prefix, int index) {
  char *name = nullptr;
  if (ZLVgetstrattrelement(model, attr, index, &name) == 0 && name != nullptr &&
      name[0] != '\0' && std::strlen(name) <= 247) {
    return name;
  }
  return prefix + std::to_string(index);
}

struct artificial {
  double cost;
  std::string name;
  int row;     // the constraint it enters (-1 for a bound column)
  double coef; // its coefficient there
};

}  // namespace

int feasrelaxbuild(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                   const double *ubpen, const double *rhspen) {
  ZLVenv *env = model->env;
  if (relaxobjtype != 0 || minrelax != 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Feasibility relaxation with quadratic or count penalties or minrelax != 0 "
                  "not available");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  mdldata &d = *model->data;
  if (d.numpwlobjvars > 0 || modelhasnlobj(model) != 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Feasibility relaxation of a model with a piecewise-linear or nonlinear "
                  "objective not available");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  const int n = d.numvars;
  const int m = d.numconstrs;
  std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
  std::vector<char> vtype(static_cast<size_t>(n), 'C'), sense(static_cast<size_t>(m), '=');
  int rc = 0;
  if (n > 0) {
    rc = ZLVgetdblattrarray(model, "LB", 0, n, lb.data());
    if (rc == 0) rc = ZLVgetdblattrarray(model, "UB", 0, n, ub.data());
    if (rc == 0) rc = ZLVgetcharattrarray(model, "VType", 0, n, vtype.data());
  }
  if (rc == 0 && m > 0) rc = ZLVgetcharattrarray(model, "Sense", 0, m, sense.data());
  if (rc != 0) return rc;

  // The artificial columns in their order: per variable its lower then upper bound, per row
  // its positive then negative direction.
  std::vector<artificial> arts;
  std::vector<int> lbcol(static_cast<size_t>(n), -1), ubcol(static_cast<size_t>(n), -1);
  for (int j = 0; j < n; ++j) {
    const double pl = normalised(lbpen != nullptr ? lbpen[j] : kNoColumn, lb[j] > -1e30);
    const double pu = normalised(ubpen != nullptr ? ubpen[j] : kNoColumn, ub[j] < 1e30);
    const bool semi = vtype[j] == 'S' || vtype[j] == 'N';
    if (semi && pl < kNoColumn && lb[j] > 0.0) {
      logmsg(env, "Relaxing positive lower bound of a semi variable for feasRelax isn't "
                  "supported\n");
      setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                    "Relaxing lower bound of a semi variable for feasRelax");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
    if (semi && pu < kNoColumn && ub[j] < 0.0) {
      logmsg(env, "Relaxing negative upper bound of a semi variable for feasRelax isn't "
                  "supported\n");
      setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                    "Relaxing upper bound of a semi variable for feasRelax");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
    const bool relaxed = pl < kNoColumn || pu < kNoColumn;
    const std::string base = relaxed ? basename(model, "VarName", 'C', j) : std::string();
    if (pl < kNoColumn) {
      lbcol[j] = static_cast<int>(arts.size());
      arts.push_back({pl, "ArtL_" + base, -1, 0.0});
    }
    if (pu < kNoColumn) {
      ubcol[j] = static_cast<int>(arts.size());
      arts.push_back({pu, "ArtU_" + base, -1, 0.0});
    }
  }
  for (int i = 0; i < m; ++i) {
    const double pen = rhspen != nullptr ? rhspen[i] : kNoColumn;
    const double pp = normalised(pen, sense[i] != '<');
    const double pn = normalised(pen, sense[i] != '>');
    if (pp >= kNoColumn && pn >= kNoColumn) continue;
    const std::string base = basename(model, "ConstrName", 'R', i);
    if (pp < kNoColumn) arts.push_back({pp, "ArtP_" + base, i, 1.0});
    if (pn < kNoColumn) arts.push_back({pn, "ArtN_" + base, i, -1.0});
  }

  // From here on the model changes: a multi-objective model loses its objectives, the model's
  // objective becomes the penalty sum, relaxed bounds move into rows.
  if (mobjismulti(model) != 0) {
    rc = ZLVsetintattr(model, "NumObj", 0);
    if (rc == 0) rc = ZLVupdatemodel(model);
  }
  if (rc == 0 && d.numqnzs > 0) rc = ZLVdelq(model);
  if (rc == 0) rc = ZLVsetintattr(model, "ModelSense", 1);
  if (rc == 0) rc = ZLVsetdblattr(model, "ObjCon", 0.0);
  if (rc == 0 && n > 0) {
    std::vector<double> zero(static_cast<size_t>(n), 0.0);
    rc = ZLVsetdblattrarray(model, "Obj", 0, n, zero.data());
  }
  for (int j = 0; j < n && rc == 0; ++j) {
    if (lbcol[j] >= 0) rc = ZLVsetdblattrelement(model, "LB", j, -ZLV_INFINITY);
    if (rc == 0 && ubcol[j] >= 0) rc = ZLVsetdblattrelement(model, "UB", j, ZLV_INFINITY);
  }
  const int count = static_cast<int>(arts.size());
  if (rc == 0 && count > 0) {
    std::vector<double> cost(static_cast<size_t>(count));
    std::vector<const char *> names(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      cost[k] = arts[k].cost;
      names[k] = arts[k].name.c_str();
    }
    rc = ZLVaddvars(model, count, 0, nullptr, nullptr, nullptr, cost.data(), nullptr, nullptr,
                    nullptr, names.data());
  }
  if (rc == 0) rc = ZLVupdatemodel(model);
  for (int j = 0; j < n && rc == 0; ++j) {
    if (lbcol[j] >= 0) {
      const int ind[2] = {j, n + lbcol[j]};
      const double val[2] = {1.0, 1.0};
      const std::string row = "CArtL_" + arts[lbcol[j]].name.substr(5);
      rc = ZLVaddconstr(model, 2, ind, val, '>', lb[j], row.c_str());
    }
    if (rc == 0 && ubcol[j] >= 0) {
      const int ind[2] = {j, n + ubcol[j]};
      const double val[2] = {1.0, -1.0};
      const std::string row = "CArtU_" + arts[ubcol[j]].name.substr(5);
      rc = ZLVaddconstr(model, 2, ind, val, '<', ub[j], row.c_str());
    }
  }
  std::vector<int> crow, ccol;
  std::vector<double> cval;
  for (int k = 0; k < count; ++k) {
    if (arts[k].row < 0) continue;
    crow.push_back(arts[k].row);
    ccol.push_back(n + k);
    cval.push_back(arts[k].coef);
  }
  if (rc == 0) rc = ZLVupdatemodel(model);
  if (rc == 0 && !crow.empty()) {
    rc = ZLVchgcoeffs(model, static_cast<int>(crow.size()), crow.data(), ccol.data(),
                      cval.data());
    if (rc == 0) rc = ZLVupdatemodel(model);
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
  rc = mdlupdate(model);
  if (rc == 0 && model->remotenum > 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Feasibility relaxation of a remote model not available");
    rc = ZLV_ERROR_NOT_SUPPORTED;
  }
  if (rc == 0 && minrelax != 0 && mobjismulti(model) != 0) {
    logmsg(env, "Feasibility relaxation with minrelax != 0 is not supported for "
                "multi-objective\n");
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Multi-objective problem and minrelax != 0");
    rc = ZLV_ERROR_NOT_SUPPORTED;
  }
  if (rc == 0) {
    try {
      rc = feasrelaxbuild(model, relaxobjtype, minrelax, lbpen, ubpen, rhspen);
    } catch (const std::bad_alloc &) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  if (rc == 0 && feasobjP != nullptr) *feasobjP = 0.0;
  locale.leave();
  return rc != 0 ? modelerrfail(model, rc) : 0;
}
