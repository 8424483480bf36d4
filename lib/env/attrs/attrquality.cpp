// The solution-quality attributes: one compute function fills the quality block of the LP or MIP
// result record on first read after a solve and binds all quality attributes to it; the PoolN
// forms describe the pool solution selected by SolutionNumber.
#include "env/attrs/attrquality.h"

#include <type_traits>

#include "env/attrs/attrhandlers.h"
#include "env/attrs/attrinterface.h"
#include "env/attrs/attrutil.h"
#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "lp/services/lpsolget.h"
#include "lp/services/spxsolget.h"
#include "model/model.h"
#include "model/stats/statquality.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Computes violation figures for a solved model and publishes them as attributes. With an LP
// solution at hand, attrsolquality goes through lpquality, which refreshes lp->quality when it is
// not valid and binds the names in the tables below to it; otherwise attrmipquality measures the
// incumbent into mip->quality. The pool getters bind nothing: poolvalue copies one field out of a
// second block, mip->poolquality, which poolblock refills when SolutionNumber changes. When an
// extended model is measured in the model's place, ownconstrindex translates its constraint
// indices back.
struct lpqualname {
  // Subscript shared by the vio, sum and index arrays of the quality block, so one value picks the
  // matching entry in all three.
  int32_t measure;
  const char *name;
  const char *sum;
  const char *index;
};

constexpr lpqualname PRIMALMEASURES[] = {
    {QUAL_BOUNDVIO, "BoundVio", "BoundVioSum", "BoundVioIndex"},
    {QUAL_BOUNDSVIO, "BoundSVio", "BoundSVioSum", "BoundSVioIndex"},
    {QUAL_CONSTRVIO, "ConstrVio", "ConstrVioSum", "ConstrVioIndex"},
    {QUAL_CONSTRSVIO, "ConstrSVio", "ConstrSVioSum", "ConstrSVioIndex"},
    {QUAL_CONSTRRESIDUAL, "ConstrResidual", "ConstrResidualSum", "ConstrResidualIndex"},
    {QUAL_CONSTRSRESIDUAL, "ConstrSResidual", "ConstrSResidualSum", "ConstrSResidualIndex"},
};

// Kept apart from the primal table because bindlpblock skips this whole group when the solve left
// no dual values.
constexpr lpqualname DUALMEASURES[] = {
    {QUAL_DUALVIO, "DualVio", "DualVioSum", "DualVioIndex"},
    {QUAL_DUALSVIO, "DualSVio", "DualSVioSum", "DualSVioIndex"},
    {QUAL_DUALRESIDUAL, "DualResidual", "DualResidualSum", "DualResidualIndex"},
    {QUAL_DUALSRESIDUAL, "DualSResidual", "DualSResidualSum", "DualSResidualIndex"},
    {QUAL_COMPLVIO, "ComplVio", "ComplVioSum", "ComplVioIndex"},
};

// MaxVio stands outside the tables because it has neither a sum nor an index attribute.
void bindlpblock(ZLVmodel *model, lpqualblock *q) {
  attrbind(model, "MaxVio", &q->vio[QUAL_MAXVIO]);
  for (const lpqualname &m : PRIMALMEASURES) {
    attrbind(model, m.name, &q->vio[m.measure]);
    attrbind(model, m.sum, &q->sum[m.measure]);
    attrbind(model, m.index, &q->index[m.measure]);
  }
  // DualVio at -1 or below marks the dual measures as absent.
  if (q->vio[QUAL_DUALVIO] > -1) {
    for (const lpqualname &m : DUALMEASURES) {
      attrbind(model, m.name, &q->vio[m.measure]);
      attrbind(model, m.sum, &q->sum[m.measure]);
      attrbind(model, m.index, &q->index[m.measure]);
    }
  }
}

void bindmipblock(ZLVmodel *model, mipqualblock *q) {
  attrbind(model, "MaxVio", &q->maxvio);
  attrbind(model, "BoundVio", &q->boundvio);
  attrbind(model, "ConstrVio", &q->constrvio);
  attrbind(model, "IntVio", &q->intvio);
  attrbind(model, "BoundVioSum", &q->boundviosum);
  attrbind(model, "ConstrVioSum", &q->constrviosum);
  attrbind(model, "IntVioSum", &q->intviosum);
  attrbind(model, "BoundVioIndex", &q->boundvioindex);
  attrbind(model, "ConstrVioIndex", &q->constrvioindex);
  attrbind(model, "IntVioIndex", &q->intvioindex);
}

// Reached only after lphassol has reported a primal or dual solution. A block that is still valid
// is just bound again, without a new computation.
int lpquality(ZLVmodel *model) {
  if (mdlensurelpinfo(model) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  parsaver saver(model->env);
  int rc = saver.setint(P_OutputFlag, -1);
  if (rc != 0) return rc;
  mdllpinfo *lp = model->lpinfo;
  if (statqualvalid(model->env, lp) == 0) {
    // The simplex work area takes precedence as the source; the stored solution vectors serve only
    // when there is none. Either way the result has to end up in lp->quality, which is bound
    // below.
    if (model->lpwork != nullptr) {
      rc = spxsolquality(model, nullptr, nullptr);
    } else {
      const mdlsolution *sol = model->solution;
      rc = statsolquality(model, sol->x, sol->pi, sol->slack, sol->rc, lp);
    }
    if (rc != 0) return rc;
  }
  bindlpblock(model, &lp->quality);
  return 0;
}

// The solution number -1 (incumbent, attribute X) or a pool solution (PoolNX) of model into x.
int readsolution(ZLVmodel *model, int32_t solnum, double *x) {
  // x must hold one double for each variable of the model passed in, which for an extended model
  // is more than the caller's own model may have.
  const int32_t n = model->data->numvars;
  if (solnum < 0) return attrgetarray(model, "X", ATTR_DBL, 0, n, nullptr, x);
  parsaver saver(model->env);
  // PoolNX has no argument for the solution number, so the parameter has to be set before the
  // read.
  int rc = saver.setint(P_SolutionNumber, solnum);
  if (rc != 0) return rc;
  return attrgetarray(model, "PoolNX", ATTR_DBL, 0, n, nullptr, x);
}

// The order of the cases defines how constraint indices run on from one kind to the next;
// ownconstrindex relies on it for both models.
int32_t constrcount(const mdldata *d, int range) {
  switch (range) {
    case 0:
      return d->numconstrs;
    case 1:
      return d->numqconstrs;
    case 2:
      return d->numbilinear;
    case 3:
      return d->numsos;
    case 4:
      return d->numgenconstrs;
    default:
      return d->numnlconstrs;
  }
}

// A constraint index of the extended model in the model's own numbering; -1 for a constraint the
// extended model added.
int32_t ownconstrindex(const mdldata *own, const mdldata *ext, int32_t index) {
  // Walks the kinds in step, adding up the counts of both models, and relies on the extended model
  // placing its additions after the model's own constraints within each kind. With 3 own and 5
  // extended linear constraints and one quadratic one in each, index 5 gives k = 0 in the second
  // range and maps to 3 + 0 = 3, while index 4 gives k = 4, not below 3, and maps to -1.
  if (index < 0) return -1;
  int32_t extbase = 0;
  int32_t ownbase = 0;
  for (int range = 0; range < 6; ++range) {
    const int32_t extcount = constrcount(ext, range);
    if (index < extbase + extcount) {
      const int32_t k = index - extbase;
      return k < constrcount(own, range) ? ownbase + k : -1;
    }
    extbase += extcount;
    ownbase += constrcount(own, range);
  }
  return -1;
}

}  // namespace

int attrmipquality(ZLVenv *, ZLVmodel *model, mipqualblock *block, int32_t solnum) {
  // The extended model supplies both the point and the constraints to measure; the model's own
  // data is needed afterwards for the translation of indices, hence the check on both.
  ZLVmodel *target = model->extmodel != nullptr ? model->extmodel : model;
  if (model->data == nullptr || target->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  parsaver saver(model->env);
  int rc = saver.setint(P_OutputFlag, -1);
  if (rc == 0 && target != model) rc = saver.setint(target->env, P_OutputFlag, -1);
  if (rc != 0) return rc;
  const int32_t n = target->data->numvars;
  // At least one element is requested, so that a model without variables does not ask for zero
  // bytes and have a null result taken for lack of memory.
  auto *x = static_cast<double *>(envmalloc(model->env, sizeof(double) * (n > 0 ? n : 1)));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  rc = readsolution(target, solnum, x);
  if (rc == 0) rc = statmipquality(target, x, block, 0);
  envfree(model->env, x);
  if (rc != 0 || target == model) return rc;
  const int32_t ownn = model->data->numvars;
  // Variables from ownn on exist only in the extended model. With 10 own variables index 9 stays
  // and index 12 becomes -1; the violation itself is kept in the block.
  if (block->boundvioindex >= ownn) block->boundvioindex = -1;
  if (block->intvioindex >= ownn) block->intvioindex = -1;
  block->constrvioindex = ownconstrindex(model->data, target->data, block->constrvioindex);
  return 0;
}

int attrsolquality(ZLVmodel *model, int, int, const int *, void *) {
  // The LP path comes first, and either a primal or a dual solution is enough to take it.
  if (lphassol(model, LPSOL_PRIMAL) != 0 || lphassol(model, LPSOL_DUAL) != 0) {
    return lpquality(model);
  }
  mdlmipinfo *mip = model->mipinfo;
  if (mip == nullptr || model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  int rc = attrmipquality(model->env, model, &mip->quality, -1);
  if (rc != 0) return rc;
  // Binding waits for success, so a failed computation does not publish this block.
  bindmipblock(model, &mip->quality);
  return 0;
}

namespace {

// The pool block for SolutionNumber, computed when it describes another solution.
int poolblock(ZLVmodel *model, const mipqualblock **blockP) {
  mdlmipinfo *mip = model->mipinfo;
  if (model->data == nullptr || mip == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t solnum = model->env->par[P_SolutionNumber].i;
  // Several pool attributes read with the same SolutionNumber share one computation.
  if (mip->poolqualsol != solnum) {
    int rc = attrmipquality(model->env, model, &mip->poolquality, solnum);
    if (rc != 0) return rc;
    // Recorded only after success, so a number whose computation failed is tried again on the next
    // read.
    mip->poolqualsol = solnum;
  }
  *blockP = &mip->poolquality;
  return 0;
}

template <typename T>
int poolvalue(ZLVmodel *model, const char *fallback, T mipqualblock::*field, void *values) {
  // Numbers up to 0 mean the incumbent, whose plain attribute already has the answer, so poolblock
  // sees only numbers from 1 up. The field type T selects the getter at compile time.
  if (model->env->par[P_SolutionNumber].i <= 0) {
    if constexpr (std::is_same_v<T, double>) {
      return ZLVgetdblattr(model, fallback, static_cast<double *>(values));
    } else {
      return ZLVgetintattr(model, fallback, static_cast<int *>(values));
    }
  }
  const mipqualblock *block = nullptr;
  int rc = poolblock(model, &block);
  if (rc != 0) return rc;
  attrputscalar<T>(values, block->*field);
  return 0;
}

}  // namespace

// The type given must be exactly that of the field, since the member pointer handed to
// poolvalue<type> would not compile otherwise; fallback names the incumbent's attribute for the
// same measure.
#define ZELVON_POOL_GETTER(attr, type, fallback, field)                               \
  int attrgetpooln##attr(ZLVmodel *model, int, int, int, const int *, void *values) { \
    return poolvalue<type>(model, fallback, &mipqualblock::field, values);            \
  }
ZELVON_POOL_GETTER(maxvio, double, "MaxVio", maxvio)
ZELVON_POOL_GETTER(boundvio, double, "BoundVio", boundvio)
ZELVON_POOL_GETTER(boundvioindex, int32_t, "BoundVioIndex", boundvioindex)
ZELVON_POOL_GETTER(boundviosum, double, "BoundVioSum", boundviosum)
ZELVON_POOL_GETTER(constrvio, double, "ConstrVio", constrvio)
ZELVON_POOL_GETTER(constrvioindex, int32_t, "ConstrVioIndex", constrvioindex)
ZELVON_POOL_GETTER(constrviosum, double, "ConstrVioSum", constrviosum)
ZELVON_POOL_GETTER(intvio, double, "IntVio", intvio)
ZELVON_POOL_GETTER(intvioindex, int32_t, "IntVioIndex", intvioindex)
ZELVON_POOL_GETTER(intviosum, double, "IntVioSum", intviosum)
#undef ZELVON_POOL_GETTER

}  // namespace zelvon
