// The working state that the analysis of the cone rewrite builds and the cone construction
// reads: per quadratic constraint its normalised terms, shape, completion record and factor.
#pragma once

#include <cstdint>
#include <vector>

#include "model/store/mdlrec.h"
#include "presolve/quad/prequad.h"
#include "runtime/memory.h"

namespace zelvon {

struct barwork;
struct barfactor;
struct pretrans;

template <typename T>
using qxvec = std::vector<T, envallocator<T>>;

// Kinds of a quadratic constraint in the rewrite.
inline constexpr int32_t QX_LINEAR = -1;      // no quadratic terms
inline constexpr int32_t QX_HYPERBOLIC = -2;  // x + c y - c x y <= 0
inline constexpr int32_t QX_GENERAL = 0;

// One quadratic constraint (or the objective), in '<' form: linear part, term list (coupled
// part first, then the special term at position special, then private squares).
struct preqxcon {
  explicit preqxcon(ZLVenv *env)
      : lind(envallocator<int32_t>(env)), lval(envallocator<double>(env)),
        qr(envallocator<int32_t>(env)), qc(envallocator<int32_t>(env)),
        qv(envallocator<double>(env)), augr(envallocator<int32_t>(env)),
        augc(envallocator<int32_t>(env)), augv(envallocator<double>(env)) {}
  int32_t kind = QX_GENERAL;
  int32_t index = -1;  // the quadratic constraint of the presolved model (-1: the objective)
  char sense = '<';  // '<', or '=' for a constraint without quadratic terms
  double rhs = 0.0;
  double hypc = 0.0;  // c of the hyperbolic form
  qxvec<int32_t> lind;
  qxvec<double> lval;
  qxvec<int32_t> qr, qc;
  qxvec<double> qv;
  int32_t nc = 0;
  int32_t special = -1;
  int32_t shape = 0;
  preqshaperec *rec = nullptr;
  // The factor of the coupled part and whether it was made from an augmented list.
  barwork *work = nullptr;
  barfactor *factor = nullptr;
  int32_t dim = 0;
  qxvec<int32_t> augr, augc;
  qxvec<double> augv;
  const char *name = nullptr;
};

struct preqxstate {
  ZLVmodel *model = nullptr;  // caller's model (holds the error buffer)
  ZLVmodel *q = nullptr;      // presolved model
  pretrans *trans = nullptr;
  int mode = 0;
  int predual = -1;
  int socpbounds = 0;
  int32_t n0 = 0;            // columns before the rewrite
  int32_t placeholder = 0;   // the constant-1 column of augmented lists
  bool hasobj = false;       // the objective's quadratic part goes into cone 0
  preqxcon *obj = nullptr;   // the objective's terms (mode 0)
  std::vector<preqxcon *, envallocator<preqxcon *>> cons;
  qxvec<double> lb, ub;      // working bounds of the presolved model's columns
  // Per column: the number of cones in which it is a private square, unshifted (positive while
  // it may still be used itself as a cone member), and the matrix column's length.
  qxvec<int32_t> sq;
  // Per linear row: least and greatest (activity - rhs) over the working bounds.
  qxvec<double> rmin, rmax;
};

// The construction of the cones from the analysed state (action 1). 0, an error code, or 3 when
// the model was found infeasible.
int preqconebuild(preqxstate &s, workctr *work);

}  // namespace zelvon
