// ZLVsingularvectors: inverse iteration with FSolve and BSolve. The left vector iterates
// x <- (B B^T)^-1 x in row space, the right one x <- (B^T B)^-1 x by basis position; both
// converge towards the singular vectors of the smallest singular value of B.
#include "lp/services/lpsingular.h"

#include <algorithm>
#include <cmath>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace {

constexpr int SINGULARMINITERS = 11;    // at least this many more solve pairs after the first
constexpr int SINGULARMAXITERS = 100;   // solve pairs at most
constexpr double SINGULARGROWTH = 1.00000001;  // stop once the norm grows no more than this

// A ZLVsparsevec with arrays of m entries from the environment's allocator.
struct ownedvec {
  ZLVenv *env;
  ZLVsparsevec v{0, nullptr, nullptr};
  ownedvec(ZLVenv *e, int32_t m) : env(e) {
    const size_t cells = static_cast<size_t>(m > 0 ? m : 1);
    v.ind = static_cast<int *>(zelvon::envmalloc(env, cells * sizeof(int)));
    v.val = static_cast<double *>(zelvon::envmalloc(env, cells * sizeof(double)));
  }
  ~ownedvec() {
    zelvon::envfree(env, v.ind);
    zelvon::envfree(env, v.val);
  }
  ownedvec(const ownedvec &) = delete;
  ownedvec &operator=(const ownedvec &) = delete;
  bool ok() const { return v.ind != nullptr && v.val != nullptr; }
};

// Euclidean norm of the vector (dense of m entries when len is -1), and its division by it.
double vecnorm(const ZLVsparsevec &x, int32_t m) {
  const int32_t count = x.len < 0 ? m : x.len;
  double s = 0.0;
  for (int32_t t = 0; t < count; ++t) s += x.val[t] * x.val[t];
  return std::sqrt(s);
}
void vecscale(ZLVsparsevec &x, int32_t m, double f) {
  const int32_t count = x.len < 0 ? m : x.len;
  for (int32_t t = 0; t < count; ++t) x.val[t] /= f;
}

// One vector: left (B B^T) or right (B^T B) inverse iteration from a random start.
int iterate(ZLVmodel *model, bool left, int32_t m, uint64_t *rng, ownedvec &x, ownedvec &y,
            double *result) {
  x.v.len = -1;
  for (int32_t i = 0; i < m; ++i) x.v.val[i] = zelvon::rngdbl(rng);
  double c = vecnorm(x.v, m);
  if (c > 0) vecscale(x.v, m, c);
  for (int iter = 0;;) {
    int rc = left ? ZLVFSolve(model, &x.v, &y.v) : ZLVBSolve(model, &x.v, &y.v);
    if (rc == 0) rc = left ? ZLVBSolve(model, &y.v, &x.v) : ZLVFSolve(model, &y.v, &x.v);
    if (rc != 0) return rc;
    const double f = vecnorm(x.v, m);
    if (f > 0) vecscale(x.v, m, f);
    if (iter >= SINGULARMINITERS && f <= SINGULARGROWTH * c) break;
    c = std::max(c, f);
    if (++iter == SINGULARMAXITERS) break;
  }
  for (int32_t i = 0; i < m; ++i) result[i] = 0.0;
  if (x.v.len < 0) {
    for (int32_t i = 0; i < m; ++i) result[i] = x.v.val[i];
  } else {
    for (int32_t t = 0; t < x.v.len; ++t) result[x.v.ind[t]] = x.v.val[t];
  }
  return 0;
}

}  // namespace

extern "C" ZLV_EXPORT int ZLVsingularvectors(ZLVmodel *model, double *left, double *right) {
  // A missing model is refused before anything of it is read.
  if (model == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (model->lpwork == nullptr || zelvon::modelisqp(model) != 0) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  const int32_t m = model->lpwork->m;
  ownedvec x(model->env, m), y(model->env, m);
  if (!x.ok() || !y.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // A copy of the model's generator: repeated calls give the same vectors.
  uint64_t rng = model->randstate;
  if (left != nullptr) {
    if (int rc = iterate(model, true, m, &rng, x, y, left); rc != 0) return rc;
  }
  if (right != nullptr) {
    if (int rc = iterate(model, false, m, &rng, x, y, right); rc != 0) return rc;
  }
  return 0;
}
