// Handlers of the attributes that expose a solve's vectors and certificates: primal and dual
// values, slacks and reduced costs, barrier values, pool solutions, pricing norms, the basis,
// condition estimates, ranging, IIS membership, Farkas and unboundedness certificates, and the
// presolve status of variables. Each getter first decides where its values come from and
// answers 10005 when no such source exists; after a MIP or continuous solve several of these
// attributes are bound storage instead and their getter is not called.
#include <cmath>

#include "env/attrs/attrhandlers.h"
#include "env/attrs/attrutil.h"
#include "features/iis/iis.h"
#include "features/multiobj/multiobj.h"
#include "lp/services/lpsolget.h"
#include "lp/services/lpsolution.h"
#include "lp/services/spxsolget.h"
#include "mip/mip.h"
#include "model/update/mdlupdate.h"
#include "model/stats/stats.h"
#include "model/update/warmstart.h"
#include "presolve/presolve.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Farkas dual entries of this magnitude or less are kept as 0.
constexpr double FARKASZERO = 1e-13;

double *dbls(void *values) { return static_cast<double *>(values); }
int32_t *ints(void *values) { return static_cast<int32_t *>(values); }

// The status on the MIP result record takes precedence over the model's own, so the certificate
// and IIS checks below judge the MIP outcome whenever such a record exists.
int32_t status(const ZLVmodel *model) {
  return model->mipinfo != nullptr ? model->mipinfo->status : model->status;
}

// False after a MIP solve, whatever the LP data holds: the primal attributes are then bound to the
// MIP result record, and leftover relaxation values must not be handed out in their place.
bool primalsol(ZLVmodel *model) {
  return model->mipinfo == nullptr && lphassol(model, LPSOL_PRIMAL) != 0;
}

// Calls a reader on the positions after the linear constraints (quadratic constraints).
template <typename Reader>
int readafterrows(ZLVmodel *model, int start, int length, const int *list, double *values,
                  Reader reader) {
  // The readers number the quadratic constraints after the linear ones in one index space, so
  // positions are shifted by the linear count. With 4 linear constraints, quadratic constraint 2
  // is read at index 6. The shifted positions go in as an explicit list, which is why start is
  // passed as 0 whatever the caller asked for. An empty selection returns success before
  // allocating.
  const attritems items = attritemsof(model, OBJ_QCONSTR, start, length, list);
  if (items.count <= 0) return 0;
  const int32_t m = model->data->numconstrs;
  auto *index = static_cast<int *>(envmalloc(model->env, sizeof(int) * items.count));
  if (index == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < items.count; ++k) index[k] = m + items.item(k);
  int rc = reader(model, 0, items.count, index, values);
  envfree(model->env, index);
  return rc;
}

// An LP certificate needs an LP solve of a model that is not a QP.
bool lpcertificate(ZLVmodel *model, int32_t wanted) {
  // Callers hand lpwork to the spx functions and dereference lpinfo without testing them again, so
  // both pointers have to be part of this condition.
  return status(model) == wanted && modelisqp(model) == 0 && model->lpinfo != nullptr &&
         model->lpwork != nullptr;
}

// Copies from a full-length array, indexed by object position, into the caller's packed output: a
// list of 5, 2 puts from[5] in out[0] and from[2] in out[1]. The array must cover all objects of
// the kind.
template <typename T>
void copyitems(ZLVmodel *model, int32_t kind, const T *from, int start, int length, const int *list,
               T *out) {
  const attritems items = attritemsof(model, kind, start, length, list);
  for (int k = 0; k < items.count; ++k) out[k] = from[items.item(k)];
}

// The Farkas dual of every constraint and the proof value, computed once per solve into the LP
// result record.
int farkasdual(ZLVmodel *model) {
  mdllpinfo *lp = model->lpinfo;
  // A stored array marks the computation as done, and the proof value was stored together with it.
  // Both certificate getters come through here, so whichever is called first pays for the two.
  if (lp->farkasdual != nullptr) return 0;
  ZLVenv *env = model->env;
  const int32_t m = model->data->numconstrs;
  // At least one cell is requested, so that a model without constraints does not ask for zero
  // bytes and a null result can be read as out of memory.
  const size_t cells = static_cast<size_t>(m > 0 ? m : 1);
  auto *dense = static_cast<double *>(envcalloc(env, cells, sizeof(double)));
  auto *val = static_cast<double *>(envmalloc(env, cells * sizeof(double)));
  auto *ind = static_cast<int32_t *>(envmalloc(env, cells * sizeof(int32_t)));
  int rc = ZLV_ERROR_OUT_OF_MEMORY;
  if (dense != nullptr && val != nullptr && ind != nullptr) {
    workctr wc;
    workctrinit(&wc, 0);
    int count = 0;
    double proof = 0.0;
    rc = spxfarkassel(model, &count, ind, val, &proof, &wc);
    if (rc == 0) {
      // A negative count means val holds one value per constraint; otherwise it holds count
      // entries whose constraints are named in ind. In the second form the constraints not named
      // keep the zero from the cleared allocation, and the values are copied without the
      // FARKASZERO cut. For example, count 2 with ind 0, 3 and val 1.5, -2 gives 1.5, 0, 0, -2 for
      // four constraints.
      if (count < 0) {
        for (int32_t i = 0; i < m; ++i) dense[i] = std::fabs(val[i]) <= FARKASZERO ? 0.0 : val[i];
      } else {
        for (int k = 0; k < count; ++k) dense[ind[k]] = val[k];
      }
      // The record is written only after a successful computation, so a failed one leaves
      // farkasdual null and the next request tries again.
      lp->farkasproof = proof;
      lp->farkasdual = dense;
      // The LP result record owns the array from here on. Clearing the local pointer keeps the
      // common cleanup below from freeing it.
      dense = nullptr;
    }
  }
  envfree(env, ind);
  envfree(env, val);
  envfree(env, dense);
  return rc;
}

// The flags of one object kind in the IIS record (variables, linear constraints, SOS,
// quadratic, general and nonlinear constraints, in that order).
const int32_t *iisblock(const ZLVmodel *model, int32_t kind) {
  const mdldata *d = model->data;
  // The blocks lie back to back, so the offset is the sum of the counts of the kinds before this
  // one. With 3 variables and 2 linear constraints the SOS flags start at 5. The loop relies on
  // the OBJ_ values being consecutive from OBJ_VAR in the order of counts; nonlinear constraints
  // come last, so their own count is not needed.
  int64_t offset = 0;
  const int32_t counts[] = {d->numvars, d->numconstrs, d->numsos, d->numqconstrs, d->numgenconstrs};
  for (int32_t k = OBJ_VAR; k < kind; ++k) offset += counts[k - OBJ_VAR];
  return model->iis->flags + offset;
}

// Must hold before iisblock or getiis is called, since both use the IIS record and the model data
// unchecked. The status test keeps a record from being reported when the current outcome is not
// infeasible.
bool hasiis(const ZLVmodel *model) {
  return status(model) == ZLV_INFEASIBLE && model->iis != nullptr && model->iis->flags != nullptr &&
         model->data != nullptr;
}

// IIS membership of objects of a kind; bits selects the flag bits of a variable's entry (0 for
// the whole entry of a constraint), and onebit turns any set entry into 1.
int getiis(ZLVmodel *model, int32_t kind, int32_t bit, int start, int length, const int *list,
           void *values) {
  const int32_t *flags = iisblock(model, kind);
  const attritems items = attritemsof(model, kind, start, length, list);
  auto *out = ints(values);
  for (int k = 0; k < items.count; ++k) {
    const int32_t f = flags[items.item(k)];
    // A variable's entry combines both of its bounds: 3 means the lower bound (bit 1) and the
    // upper bound (bit 2) are members, while 2 means the upper bound alone. With bit 0 any nonzero
    // entry reads as 1, so callers receive 0 or 1 and not the raw flags.
    out[k] = bit != 0 ? ((f & bit) != 0 ? 1 : 0) : (f != 0 ? 1 : 0);
  }
  return 0;
}

// Whether a basis can be read: the basis of the last solve, or a warm-start basis that is still
// valid for the current model.
bool hasbasis(ZLVmodel *model) {
  // The data is tested first because the warm-start check below takes its sizes from it.
  if (model->data == nullptr) return false;
  if (lphassol(model, LPSOL_BASIS) != 0) return true;
  // Having a warm-start basis is not enough: it must also match the present numbers of variables
  // and constraints.
  return mdlhaswarmbasis(model) != 0 &&
         mdlwarmcurrent(model, model->data->numvars, model->data->numconstrs) != 0;
}

// The dual values of a QCP are computed on the first request for them (or the QCPDual hint is
// logged): an interior solve of such a model leaves none.
int qcpdualondemand(ZLVmodel *model) {
  // Each condition excludes a case with nothing to compute: a MIP result, a simplex work area, no
  // solution record, duals already present, an attempt already made, or a model that is not a QCP.
  // These cases return 0, so the caller goes on to its own availability test; only a failing
  // statqcpdual stops it. The qcpdualtried test keeps repeated requests from starting the
  // computation again.
  const mdlsolution *sol = model->solution;
  if (model->mipinfo != nullptr || model->lpwork != nullptr || sol == nullptr ||
      sol->pi != nullptr || sol->qcpdualtried != 0 || modelisqcp(model) == 0) {
    return 0;
  }
  return statqcpdual(model, nullptr);
}

}  // namespace

// ---- Primal and dual values
// ----------------------------------------------------------------------

int attrgetx(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // The source depends on what the last solve left: a simplex work area is read through the
  // simplex routines, and otherwise the solution record through lpgetx. A negative length stands
  // for the whole vector, and start and list are then ignored.
  if (!primalsol(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (length < 0) {
    return model->lpwork != nullptr ? lpcopyprimal(model, dbls(values))
                                    : lpgetx(model, 0, -1, nullptr, dbls(values));
  }
  // With neither a work area nor a solution record, a partial request also goes to the simplex
  // reader.
  if (model->lpwork != nullptr || model->solution == nullptr) {
    return spxgetxsel(model, start, length, list, dbls(values));
  }
  return lpgetx(model, start, length, list, dbls(values));
}

// Covers the linear constraints only, with the same choice of source as attrgetx. Slacks of
// quadratic constraints come from attrgetqcslack, which needs the solution record.
int attrgetslack(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!primalsol(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (length < 0) {
    return model->lpwork != nullptr ? spxgetslacksel(model, 0, -1, nullptr, dbls(values))
                                    : lpgetslack(model, 0, -1, nullptr, dbls(values));
  }
  if (model->solution != nullptr && model->lpwork == nullptr) {
    return lpgetslack(model, start, length, list, dbls(values));
  }
  return spxgetslacksel(model, start, length, list, dbls(values));
}

int attrgetqcslack(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // Quadratic constraint slacks are read from the solution record alone, so no simplex source is
  // tried. The data test protects readafterrows, which needs the linear constraint count.
  if (model->mipinfo != nullptr || model->solution == nullptr || model->data == nullptr) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  return readafterrows(model, start, length, list, dbls(values), lpgetslack);
}

// Nonlinear-constraint slacks exist only as bound storage after a solve.
int attrgetnlcslack(ZLVmodel *, int, int, int, const int *, void *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

// The on-demand step has to come before the availability test: for a QCP it may produce the very
// duals that test looks for. In the other order the first request would answer 10005 although the
// values could be computed.
int attrgetrc(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (int rc = qcpdualondemand(model); rc != 0) return rc;
  if (lphassol(model, LPSOL_DUAL) == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (model->solution != nullptr && model->lpwork == nullptr) {
    return lpgetrc(model, start, length, list, dbls(values));
  }
  return spxgetrcsel(model, start, length, list, dbls(values));
}

// Same order as attrgetrc: compute QCP duals if needed, test for them, then read from the simplex
// work area or from the solution record.
int attrgetpi(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (int rc = qcpdualondemand(model); rc != 0) return rc;
  if (lphassol(model, LPSOL_DUAL) == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (model->lpwork != nullptr || model->solution == nullptr) {
    return spxgetpisel(model, start, length, list, dbls(values));
  }
  return lpgetpi(model, start, length, list, dbls(values));
}

int attrgetqcpi(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (int rc = qcpdualondemand(model); rc != 0) return rc;
  // Looser than the test for linear duals: a solution record is enough even when lphassol reports
  // no duals, and the result is then whatever lpgetpi returns.
  if (model->data == nullptr || (lphassol(model, LPSOL_DUAL) == 0 && model->solution == nullptr)) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  return readafterrows(model, start, length, list, dbls(values), lpgetpi);
}

namespace {

// Deliberately independent of the solve status and of lphassol: either kind of result record is
// enough to pass, and the reader called afterwards decides whether it has values.
bool hasbarrier(const ZLVmodel *model) {
  return model->data != nullptr && (model->lpinfo != nullptr || model->solution != nullptr);
}

}  // namespace

// Unlike attrgetx this does not refuse after a MIP solve and never takes values from the simplex
// readers; it goes straight to lpgetx for whole and partial requests alike.
int attrgetbarx(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!hasbarrier(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return lpgetx(model, start, length, list, dbls(values));
}

// Reads exactly what attrgetbarx reads, so a change to that getter changes this attribute too.
int attrgetprecrossoverx(ZLVmodel *model, int reserved, int start, int length, const int *list,
                         void *values) {
  return attrgetbarx(model, reserved, start, length, list, values);
}

int attrgetbarpi(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!hasbarrier(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return lpgetpi(model, start, length, list, dbls(values));
}

int attrgetprecrossoverpi(ZLVmodel *model, int reserved, int start, int length, const int *list,
                          void *values) {
  return attrgetbarpi(model, reserved, start, length, list, values);
}

// Pool solutions exist only with a MIP result record; the selection of variables is passed on
// unchanged to solcopyout.
int attrgetpoolnx(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (model->mipinfo == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return solcopyout(model, start, length, list, dbls(values));
}

// A second attribute for the same values as attrgetpoolnx, kept as a plain forward so that the two
// cannot differ.
int attrgetxn(ZLVmodel *model, int reserved, int start, int length, const int *list, void *values) {
  return attrgetpoolnx(model, reserved, start, length, list, values);
}

// Makes no check of its own: availability and error code come from mobjpoolobjval, which also
// serves attrgetpoolobjval.
int attrgetpoolnobjval(ZLVmodel *model, int, int, int, const int *, void *values) {
  return mobjpoolobjval(model, dbls(values));
}

int attrgetpoolobjval(ZLVmodel *model, int, int, int, const int *, void *values) {
  return mobjpoolobjval(model, dbls(values));
}

// ---- Pricing norms and basis
// ---------------------------------------------------------------------

int attrgethasdualnorm(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Answers 0 instead of an error when there is no model data or LP work area, so callers can use
  // it as a test before asking for the norms. The value is the kind itself, not reduced to 0 or 1.
  const int kind =
      model->data != nullptr && model->lpwork != nullptr ? spxnormkind(model->lpwork) : 0;
  attrputscalar<int32_t>(values, kind);
  return 0;
}

namespace {

// Shared by both norm getters; constrs is 0 for variables and 1 for constraints. Kind 0 means no
// norms are held, and the nonzero kind is passed on so the reader knows which norms it has to
// deliver.
int getnorms(ZLVmodel *model, int constrs, int start, int length, const int *list, void *values) {
  if (model->data == nullptr || model->lpwork == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int kind = spxnormkind(model->lpwork);
  if (kind == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  workctr wc;
  workctrinit(&wc, 0);
  return spxgetdualnormsel(model, start, length, list, dbls(values), constrs, kind, &wc);
}

}  // namespace

int attrgetvdualnorm(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return getnorms(model, 0, start, length, list, values);
}

int attrgetcdualnorm(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return getnorms(model, 1, start, length, list, values);
}

// The last argument selects the side as in getnorms, 0 for variables and 1 for constraints.
// Setting does not need an LP work area here, so norms can be given before any solve.
int attrsetvdualnorm(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlsetdualnorms(model, start, length, list, static_cast<const double *>(values), 0);
}

int attrsetcdualnorm(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  return mdlsetdualnorms(model, start, length, list, static_cast<const double *>(values), 1);
}

int attrgetvbasis(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!hasbasis(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // A whole request takes the variable statuses from lpgetbasis, a partial one from
  // spxgetbasissel. Both depend on hasbasis having confirmed a basis first.
  if (length < 0) return lpgetbasis(model, ints(values), nullptr);
  return spxgetbasissel(model, start, length, list, ints(values));
}

int attrgetcbasis(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!hasbasis(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t n = model->data->numvars;
  const int32_t *statuses = nullptr;
  // A warm-start basis takes precedence over the work area. Its constraint statuses directly
  // follow the n variable statuses.
  if (mdlhaswarmbasis(model) != 0) {
    statuses = model->warmstart->basis + n;
  } else if (model->lpwork != nullptr && model->lpwork->vstat != nullptr) {
    // The row statuses follow the columns; in a QP work area they start at 2n + m.
    const int32_t offset = model->lpwork->qprec != nullptr ? 2 * n + model->data->numconstrs : n;
    // With 3 variables and 2 constraints the constraint statuses start at 3 for an LP, but at 2 *
    // 3 + 2 = 8 when qprec is set.
    statuses = model->lpwork->vstat + offset;
  } else {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  const attritems items = attritemsof(model, OBJ_CONSTR, start, length, list);
  auto *out = ints(values);
  // The stored statuses are finer than the attribute: any value of 0 or more reads as 0 and any
  // negative value as -1, so a stored 7 reads as 0 and a stored -2 as -1.
  for (int k = 0; k < items.count; ++k) out[k] = statuses[items.item(k)] >= 0 ? 0 : -1;
  return 0;
}

// A whole vector goes to mdlsetbasis, whose two pointers are the variable and the constraint half;
// passing one half leaves the other null. Partial changes have a routine per half.
int attrsetvbasis(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  const auto *v = static_cast<const int32_t *>(values);
  if (length < 0) return mdlsetbasis(model, v, nullptr);
  return mdlsetvbasis(model, start, length, list, v);
}

int attrsetcbasis(ZLVmodel *model, int start, int length, const int *list, const void *values) {
  const auto *v = static_cast<const int32_t *>(values);
  if (length < 0) return mdlsetbasis(model, nullptr, v);
  return mdlsetcbasis(model, start, length, list, v);
}

// ---- Certificates ----------------------------------------------------------------------------

int attrgetiisminimal(ZLVmodel *model, int, int, int, const int *, void *values) {
  // Writes 0 before failing, so the output is defined even when the caller ignores the error code.
  // It needs only the IIS record, not its flags.
  if (status(model) != ZLV_INFEASIBLE || model->iis == nullptr) {
    attrputscalar<int32_t>(values, 0);
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  attrputscalar<int32_t>(values, model->iis->minimal);
  return 0;
}

// Returns the index of one variable that shows the infeasibility, preferring the one recorded by
// simplex. If neither that nor the fallback through the basis gives an index of 0 or more, the
// attribute is unavailable and values is left unwritten.
int attrgetinfeasvar(ZLVmodel *model, int, int, int, const int *, void *values) {
  if (!lpcertificate(model, ZLV_INFEASIBLE)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  int32_t var = spxinfeasvar(model->lpwork);
  if (var < 0) {
    // Only the basis row of the proof is known: its basic variable.
    const int32_t row = spxinfeasrow(model->lpwork);
    const int32_t *head = spxbasishead(model->lpwork);
    var = row >= 0 && head != nullptr ? head[row] : -1;
  }
  if (var < 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  attrputscalar<int32_t>(values, var);
  return 0;
}

// Has no fallback like attrgetinfeasvar: without a recorded variable the answer is 10005.
int attrgetunbdvar(ZLVmodel *model, int, int, int, const int *, void *values) {
  if (!lpcertificate(model, ZLV_UNBOUNDED)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t var = spxunbdvar(model->lpwork);
  if (var < 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  attrputscalar<int32_t>(values, var);
  return 0;
}

int attrgetfarkasproof(ZLVmodel *model, int, int, int, const int *, void *values) {
  if (!lpcertificate(model, ZLV_INFEASIBLE)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // A proof value of 0 is taken as not computed yet. If the dual is already stored, farkasdual
  // returns at once and the stored 0 is reported, so the test costs no second computation.
  if (model->lpinfo->farkasproof == 0.0) {
    int rc = farkasdual(model);
    if (rc != 0) return rc;
  }
  attrputscalar<double>(values, model->lpinfo->farkasproof);
  return 0;
}

int attrgetfarkasdual(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!lpcertificate(model, ZLV_INFEASIBLE)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // Fills lpinfo->farkasdual if it is still null; the copy below relies on that, so an error has
  // to return first.
  int rc = farkasdual(model);
  if (rc != 0) return rc;
  copyitems<double>(model, OBJ_CONSTR, model->lpinfo->farkasdual, start, length, list,
                    dbls(values));
  return 0;
}

int attrgetunbdray(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!lpcertificate(model, ZLV_UNBOUNDED) || spxhasunbdray(model->lpwork) == 0) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  mdllpinfo *lp = model->lpinfo;
  // The ray is computed for all variables on the first request and kept in the LP result record,
  // so later partial requests only copy from it.
  if (lp->unbdray == nullptr) {
    const int32_t n = model->data->numvars;
    auto *ray = static_cast<double *>(
        envcalloc(model->env, static_cast<size_t>(n > 0 ? n : 1), sizeof(double)));
    if (ray == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    workctr wc;
    workctrinit(&wc, 0);
    // The record receives the ray only on success. On failure the array is freed here and unbdray
    // stays null, so a later request starts afresh.
    int rc = spxunbdraysel(model, ray, &wc);
    if (rc != 0) {
      envfree(model->env, ray);
      return rc;
    }
    lp->unbdray = ray;
  }
  copyitems<double>(model, OBJ_VAR, lp->unbdray, start, length, list, dbls(values));
  return 0;
}

// ---- Conditioning and ranging ----------------------------------------------------------------

namespace {

// Runs fn with a new work counter starting at 0, for routines that require one. The counter is
// dropped on return, so the work of these queries is not added to any total here.
template <typename Fn>
int withcounter(Fn fn) {
  workctr wc;
  workctrinit(&wc, 0);
  return fn(&wc);
}

}  // namespace

// No availability check is made in this file; the code returned by spxkappasel decides, as for the
// exact variant and the ranging getters below.
int attrgetkappa(ZLVmodel *model, int, int, int, const int *, void *values) {
  return withcounter([&](workctr *wc) { return spxkappasel(model, dbls(values), wc); });
}

int attrgetkappaexact(ZLVmodel *model, int, int, int, const int *, void *values) {
  return withcounter([&](workctr *wc) { return spxkappaexactsel(model, dbls(values), wc); });
}

int attrgetn2kappa(ZLVmodel *model, int, int, int, const int *, void *values) {
  return spxn2kappasel(model, dbls(values));
}

// The call argument is expanded inside the lambda, so it can use the getter's own parameters and
// the counter wc by name; renaming any of them breaks the uses below.
#define ZELVON_RANGE_GETTER(attr, call)                                                           \
  int attrget##attr(ZLVmodel *model, int, int start, int length, const int *list, void *values) { \
    return withcounter([&](workctr *wc) { return call; });                                        \
  }
// The flag before wc is the direction, 0 for the low and 1 for the up end of the range. The bound
// getters have one more flag ahead of it, 0 for lower bounds and 1 for upper bounds, so saublow
// passes 1, 0.
ZELVON_RANGE_GETTER(saobjlow, spxsaobjsel(model, start, length, list, dbls(values), 0, wc))
ZELVON_RANGE_GETTER(saobjup, spxsaobjsel(model, start, length, list, dbls(values), 1, wc))
ZELVON_RANGE_GETTER(salblow, spxsaboundsel(model, start, length, list, dbls(values), 0, 0, wc))
ZELVON_RANGE_GETTER(salbup, spxsaboundsel(model, start, length, list, dbls(values), 0, 1, wc))
ZELVON_RANGE_GETTER(saublow, spxsaboundsel(model, start, length, list, dbls(values), 1, 0, wc))
ZELVON_RANGE_GETTER(saubup, spxsaboundsel(model, start, length, list, dbls(values), 1, 1, wc))
ZELVON_RANGE_GETTER(sarhslow, spxsarhssel(model, start, length, list, dbls(values), 0, wc))
ZELVON_RANGE_GETTER(sarhsup, spxsarhssel(model, start, length, list, dbls(values), 1, wc))
#undef ZELVON_RANGE_GETTER

// ---- IIS membership ----------------------------------------------------------------------------

int attrgetiislb(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!hasiis(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // Bit 1 of a variable's entry marks its lower bound; attrgetiisub tests bit 2 of the same entry.
  return getiis(model, OBJ_VAR, 1, start, length, list, values);
}

int attrgetiisub(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!hasiis(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return getiis(model, OBJ_VAR, 2, start, length, list, values);
}

int attrgetiisconstr(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (!hasiis(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return getiis(model, OBJ_CONSTR, 0, start, length, list, values);
}

int attrgetiisqconstr(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // The extra test makes the attribute unavailable, rather than an empty success, for a model
  // without quadratic constraints.
  if (!hasiis(model) || modelhasqcons(model) == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return getiis(model, OBJ_QCONSTR, 0, start, length, list, values);
}

namespace {

// Common path for SOS, general and nonlinear constraints, whose membership is offered only when
// the model counts as a MIP. The kind picks both the block of flags and the numbering of the
// requested items.
int getmipiis(ZLVmodel *model, int32_t kind, int start, int length, const int *list, void *values) {
  if (!hasiis(model) || modelismip(model) == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return getiis(model, kind, 0, start, length, list, values);
}

}  // namespace

int attrgetiissos(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return getmipiis(model, OBJ_SOS, start, length, list, values);
}

int attrgetiisgenconstr(ZLVmodel *model, int, int start, int length, const int *list,
                        void *values) {
  return getmipiis(model, OBJ_GENCONSTR, start, length, list, values);
}

int attrgetiisnlconstr(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  return getmipiis(model, OBJ_NLCONSTR, start, length, list, values);
}

// ---- Presolve status
// -----------------------------------------------------------------------------

int attrgetvarprestat(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  // The presolve record is the only source of these values; without it there is nothing to report,
  // however the model was solved.
  if (model->pretrans == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return pregetvarprestat(model, start, length, list, static_cast<int *>(values));
}

int attrgetprefixval(ZLVmodel *model, int, int start, int length, const int *list, void *values) {
  if (model->pretrans == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return pregetprefixval(model, start, length, list, dbls(values));
}

}  // namespace zelvon
