// The solution quality report: the largest violations and residuals of the current solution,
// read through the quality attributes and written to the model's log.
#include <cstdio>
#include <initializer_list>

#include "model/stats/statreport.h"
#include "runtime/checks.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Marks a figure that could not be read, so that its line can be left out instead of showing a
// made-up number.
constexpr double NOVALUE = 1e101;

// A failed query gives null instead of an error, so a missing name never stops the report.
const char *elementname(ZLVmodel *model, const char *attr, int index) {
  char *name = nullptr;
  if (ZLVgetstrattrelement(model, attr, index, &name) == 0) return name;
  return nullptr;
}

// Passes rc through unchanged, so a caller that arrives with 0 logs the message and still returns
// success.
int nosolution(ZLVenv *env, int rc) {
  logmsg(env, "No solution information available.\n");
  return rc;
}

// A violation and, when positive, the name of its element.
struct worst {
  // For constraints, name may point into the buffer of the same object. A copy would keep pointing
  // at the original's buffer, so these objects are passed by pointer or reference.
  double value = 0.0;
  const char *name = nullptr;
  char buffer[32] = {};
};

int readvar(ZLVmodel *model, const char *attr, const char *indexattr, worst *w) {
  int rc = ZLVgetdblattr(model, attr, &w->value);
  // Without a positive violation there is no element to name, so the index is not queried and name
  // stays null.
  if (rc != 0 || w->value <= 0.0) return rc;
  int index = -1;
  rc = ZLVgetintattr(model, indexattr, &index);
  if (rc == 0) w->name = elementname(model, "VarName", index);
  return rc;
}

int readconstr(ZLVmodel *model, const char *attr, const char *indexattr, worst *w) {
  int rc = ZLVgetdblattr(model, attr, &w->value);
  if (rc != 0 || w->value <= 0.0) return rc;
  int index = -1;
  rc = ZLVgetintattr(model, indexattr, &index);
  // A generated name is written into w->buffer, which lives as long as the caller's object and is
  // still valid when printname runs.
  if (rc == 0) w->name = statqualconstrname(model, index, w->buffer);
  return rc;
}

void printname(ZLVenv *env, const worst &w) {
  // Ends the line that the caller began, with or without a name.
  if (w.name != nullptr) logmsg(env, " (%s)", w.name);
  logmsg(env, "\n");
}

int continuousreport(ZLVmodel *model) {
  ZLVenv *env = model->env;
  worst bound, constr;
  double bounds = 0.0, constrs = 0.0;
  // All four primal figures are read before anything is printed, so a failure gives the single
  // message and no half-written table.
  int rc = readvar(model, "BoundVio", "BoundVioIndex", &bound);
  if (rc == 0) rc = ZLVgetdblattr(model, "BoundSVio", &bounds);
  if (rc == 0) rc = readconstr(model, "ConstrVio", "ConstrVioIndex", &constr);
  if (rc == 0) rc = ZLVgetdblattr(model, "ConstrSVio", &constrs);
  if (rc != 0) return nosolution(env, rc);
  logmsg(env, "  Maximum violation (unscaled/scaled):\n");
  logmsg(env, "    %-15s : %.8e / %.8e", "Bound", bound.value, bounds);
  printname(env, bound);
  logmsg(env, "    %-15s : %.8e / %.8e", "Constraint", constr.value, constrs);
  printname(env, constr);

  double dual = NOVALUE, duals = NOVALUE, compl_ = NOVALUE;
  struct optional {
    const char *attr;
    double *value;
  };
  // The dual figures are optional: a failed read leaves NOVALUE and drops the line, and only
  // running out of memory ends the report.
  for (const optional &o : {optional{"DualVio", &dual}, optional{"DualSVio", &duals},
                            optional{"ComplVio", &compl_}}) {
    double v = NOVALUE;
    rc = ZLVgetdblattr(model, o.attr, &v);
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
    if (rc == 0) *o.value = v;
  }
  // The line shows both figures side by side, so it needs both to have been read.
  if (dual != NOVALUE && duals != NOVALUE) {
    logmsg(env, "    %-15s : %.8e / %.8e\n", "Dual", dual, duals);
  }
  if (compl_ != NOVALUE) logmsg(env, "    %-15s : %.8e\n", "Complementarity", compl_);

  double res[4] = {NOVALUE, NOVALUE, NOVALUE, NOVALUE};
  const char *resattr[4] = {"ConstrResidual", "ConstrSResidual", "DualResidual",
                            "DualSResidual"};
  for (int k = 0; k < 4; ++k) {
    double v = NOVALUE;
    rc = ZLVgetdblattr(model, resattr[k], &v);
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
    if (rc == 0) res[k] = v;
  }
  // Must stay in this scope until the residual lines are printed, because primalname may point
  // into it.
  char buffer[32] = {};
  const char *primalname = nullptr;
  const char *dualname = nullptr;
  int index = -1;
  // NOVALUE is itself positive and has to be excluded explicitly, or an index would be requested
  // for a residual that was never read.
  if (res[0] > 0.0 && res[0] != NOVALUE) {
    rc = ZLVgetintattr(model, "ConstrResidualIndex", &index);
    if (rc != 0) return rc;
    primalname = statqualconstrname(model, index, buffer);
  }
  if (res[2] > 0.0 && res[2] != NOVALUE) {
    rc = ZLVgetintattr(model, "DualResidualIndex", &index);
    if (rc != 0) return rc;
    dualname = elementname(model, "VarName", index);
  }
  // The heading is printed only if at least one residual is available. This is a normal end, so it
  // returns 0 even when the last read failed.
  if (res[0] == NOVALUE && res[1] == NOVALUE && res[2] == NOVALUE && res[3] == NOVALUE) return 0;
  logmsg(env, "  %-15s (unscaled/scaled):\n", "Maximum absolute residual");
  auto line = [&](const char *label, double a, double b, const char *name) {
    // A pair with one missing half is skipped as a whole.
    if (a == NOVALUE || b == NOVALUE) return;
    if (name != nullptr) {
      logmsg(env, "    %-15s : %.8e / %.8e (%s)\n", label, a, b, name);
    } else {
      logmsg(env, "    %-15s : %.8e / %.8e\n", label, a, b);
    }
  };
  line("Primal", res[0], res[1], primalname);
  line("Dual", res[2], res[3], dualname);
  return 0;
}

int mipreport(ZLVmodel *model) {
  ZLVenv *env = model->env;
  int count = 0;
  int rc = ZLVgetintattr(model, "SolCount", &count);
  // A count of 0 is not an error: the message is logged and 0 is returned. A failed query returns
  // its own code.
  if (rc != 0 || count == 0) return nosolution(env, rc);
  worst bound, constr, integ;
  rc = readvar(model, "BoundVio", "BoundVioIndex", &bound);
  if (rc == 0) rc = readconstr(model, "ConstrVio", "ConstrVioIndex", &constr);
  if (rc == 0) rc = readvar(model, "IntVio", "IntVioIndex", &integ);
  // As in the continuous report, every figure is read before the first line is logged.
  if (rc != 0) return nosolution(env, rc);
  logmsg(env, "  Maximum violation:\n");
  logmsg(env, "    %-11s : %.8e", "Bound", bound.value);
  printname(env, bound);
  logmsg(env, "    %-11s : %.8e", "Constraint", constr.value);
  printname(env, constr);
  logmsg(env, "    %-11s : %.8e", "Integrality", integ.value);
  printname(env, integ);
  return 0;
}

}  // namespace

// Returns either the model's own name or a generated one in buffer, such as C4 for an unnamed
// linear constraint 4. The caller must supply at least 16 bytes and keep them alive as long as the
// result is used.
const char *statqualconstrname(ZLVmodel *model, int index, char *buffer) {
  const mdldata &d = *model->data;
  const int m = d.numconstrs;
  const int nq = d.numqconstrs;
  const int ns = d.numsos;
  const char *name = nullptr;
  if (index < m) {
    name = elementname(model, "ConstrName", index);
    if (name == nullptr) std::snprintf(buffer, 16, "C%d", index);
  } else if (index < m + nq) {
    name = elementname(model, "QCName", index - m);
    if (name == nullptr) std::snprintf(buffer, 16, "QC%d", index - m);
  } else if (index < m + nq + ns) {
    // No name is queried for an SOS constraint, so its label is always generated.
    std::snprintf(buffer, 16, "SOS%d", index - m - nq);
  } else {
    name = elementname(model, "GenConstrName", index - m - nq - ns);
    if (name == nullptr) std::snprintf(buffer, 16, "GC%d", index - m - nq - ns);
  }
  return name != nullptr ? name : buffer;
}

}  // namespace zelvon

extern "C" ZLV_EXPORT int ZLVprintquality(ZLVmodel *model) {
  using namespace zelvon;
  // The check comes first because everything after it reads through the model pointer.
  const int rc = modelcheck(model, 1);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  char *name = nullptr;
  const int namerc = ZLVgetstrattr(model, "ModelName", &name);
  // Only running out of memory stops here. Any other failure to read the name is treated like an
  // empty name, and the report goes on as for an unnamed model.
  if (namerc == ZLV_ERROR_OUT_OF_MEMORY) return nosolution(env, namerc);
  if (namerc == 0 && name != nullptr && name[0] != '\0') {
    logmsg(env, "Solution quality statistics for model '%s' :\n", name);
  } else {
    logmsg(env, "Solution quality statistics for unnamed model:\n");
  }
  // The two reports read different attributes: the continuous one adds scaled, dual and residual
  // figures, the other integrality.
  return modelismip(model) ? mipreport(model) : continuousreport(model);
}
