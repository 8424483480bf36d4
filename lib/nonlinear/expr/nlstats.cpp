// The nonlinear share of the model statistics.
#include "nonlinear/expr/nlstats.h"

#include <cmath>
#include <cstring>

#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

// Starting value for a minimum: the first magnitude below it replaces it. When nothing is folded
// it stays next to a maximum of 0, which is how an empty range can be recognised.
constexpr double EMPTYMIN = 1e100;

bool coefparent(int32_t op) {
  return op == NLOP_PLUS || op == NLOP_MINUS || op == NLOP_MULTIPLY || op == NLOP_DIVIDE ||
         op == NLOP_UMINUS;
}

void exprrange(const nlexpr *e, double *maximum, double *minimum) {
  if (e == nullptr || e->nnodes <= 0) return;
  nlconstrange(e->nnodes, e->opcode, e->data, e->parent, maximum, minimum);
}

// The two tests are independent because the first value has to set both ends. From (0, 1e100),
// folding -4 gives maximum 4 and minimum 4; folding 0.5 next lowers only the minimum to 0.5.
void fold(double v, double *maximum, double *minimum) {
  const double a = std::fabs(v);
  if (a > *maximum) *maximum = a;
  if (a < *minimum) *minimum = a;
}

// The integer and double steps of the fingerprint hash.
void hashint(uint64_t *h, int64_t v) { *h = *h * 31 + static_cast<uint64_t>(v); }

void hashdouble(uint64_t *h, double x) {
  // The comparison also holds for -0.0, whose bit pattern differs from that of +0.0, so both zeros
  // hash alike.
  if (x == 0.0) x = 0.0;
  const double y = x * 1.9554777523817772;
  uint64_t bits;
  std::memcpy(&bits, &y, sizeof bits);
  const uint64_t old = *h;
  *h = old * 31 + (old >> 52) + bits;
}

}  // namespace

int nlobjterms(ZLVenv *env, const nlexpr *objective, int32_t *count) {
  *count = 0;
  if (objective == nullptr || objective->nnodes <= 0) return 0;
  return nlexprtermcount(env, objective->nnodes, objective->opcode, objective->parent, count);
}

int nllogobjterms(ZLVmodel *model) {
  // nlhasobj returns 1 only if the data, the store and a non-empty objective exist, so the
  // dereferences below need no further tests.
  if (modelhasnlexpr(model) == 0 || nlhasobj(model) == 0) return 0;
  int32_t count = 0;
  if (int rc = nlobjterms(model->env, model->data->nl->objective, &count); rc != 0) return rc;
  if (count == 1) {
    logmsg(model->env, "Model has %d nonlinear objective term\n", count);
  } else if (count > 1) {
    logmsg(model->env, "Model has %d nonlinear objective terms\n", count);
  }
  return 0;
}

void nllogconcount(ZLVmodel *model) {
  if (modelhasnlexpr(model) == 0) return;
  const int count = nlnumconstrs(model);
  if (count == 1) {
    logmsg(model->env, "Model has %d nonlinear constraint\n", count);
  } else if (count > 1) {
    logmsg(model->env, "Model has %d nonlinear constraints\n", count);
  }
}

int nllogcounts(ZLVmodel *model) {
  // The error of the objective count is held back until the constraint line has been logged, so a
  // failure there does not suppress that line.
  int rc = nllogobjterms(model);
  nllogconcount(model);
  return rc;
}

// Only widens the range passed in, so the caller sets the start values and can gather several
// expressions into one range. For 3 * x^2 with a multiplication at the root, the 3 is folded, but
// the exponent 2 hangs below the power node and is left out.
void nlconstrange(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                  double *maximum, double *minimum) {
  for (int32_t k = 0; k < n; ++k) {
    if (opcode[k] != NLOP_CONSTANT) continue;
    // The root test comes first so that a negative parent is never used as an index into opcode.
    if (k == 0 || parent[k] < 0 || coefparent(opcode[parent[k]])) fold(data[k], maximum, minimum);
  }
}

void nlstats(const ZLVmodel *model, double *objmax, double *objmin, double *conmax, double *conmin,
             double *rhsmax) {
  *objmax = 0;
  *objmin = EMPTYMIN;
  *conmax = 0;
  *conmin = EMPTYMIN;
  *rhsmax = 0;
  // The outputs are set before this test, so a model without a store still reports empty ranges.
  const nlstore *s = model != nullptr && model->data != nullptr ? model->data->nl : nullptr;
  if (s == nullptr) return;
  exprrange(s->objective, objmax, objmin);
  for (int32_t i = 0; i < s->count; ++i) {
    exprrange(s->exprs[i], conmax, conmin);
    if (std::fabs(s->rhs[i]) > *rhsmax) *rhsmax = std::fabs(s->rhs[i]);
  }
}

int nlrowstats(const ZLVmodel *model, double *maximum, double *minimum) {
  *maximum = 0;
  *minimum = EMPTYMIN;
  const mdldata *d = model != nullptr ? model->data : nullptr;
  if (d == nullptr) return 0;
  int32_t nrows = 0;
  nlrow *const *rows = nlrowmodelrows(model, &nrows);
  for (int32_t k = 0; k < nrows; ++k) {
    const nlrow *r = rows[k];
    if (r->type == NLF_POLY) {
      const nlpoly *p = r->u.poly;
      for (int32_t c = 0; p != nullptr && c < p->count; ++c) fold(p->coefs[c], maximum, minimum);
    } else if (r->type == NLROW_NL) {
      exprrange(r->u.expr, maximum, minimum);
    } else {
      // Function rows other than POLY count as coefficient 1; their parameter a does not enter the
      // range.
      fold(1.0, maximum, minimum);
    }
  }
  for (int32_t k = 0; k < d->numgenconstrs; ++k) {
    const gcentry *e = d->genconstrs[k];
    if (e->type == GC_POLY) {
      for (int32_t p = 0; p < e->plen; ++p) fold(e->p[p], maximum, minimum);
    } else if (e->type == GC_NL) {
      if (e->nnodes > 0) nlconstrange(e->nnodes, e->opcode, e->data, e->parent, maximum, minimum);
    } else if (e->type > GC_POLY) {
      fold(1.0, maximum, minimum);
    }
  }
  return 0;
}

// A null store leaves the hash as it was. Names and tags are not hashed, so renaming a constraint
// does not change the result, while reordering constraints can.
void nlstorehash(const nlstore *store, uint64_t *hash) {
  if (store == nullptr) return;
  if (store->objective != nullptr) nlexprhash(store->objective, hash);
  for (int32_t i = 0; i < store->count; ++i) {
    nlexprhash(store->exprs[i], hash);
    // The cast fixes the signedness, so the hashed value does not depend on whether plain char is
    // signed on the platform.
    hashint(hash, static_cast<signed char>(store->senses[i]));
    hashdouble(hash, store->rhs[i]);
  }
}

}  // namespace zelvon
