// Vectors and bounds between a search and the model it solves. The only level between them is
// the main search's transform: a search of this build works in its main search's columns.
#include <algorithm>
#include <vector>

#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpool.h"
#include "presolve/transform/precrush.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Crush mode of a vector that is to be a point of the search.
constexpr int CRUSHPOINT = -4;
// Completion mode of a start vector of the search's columns.
constexpr int STARTVECTOR = -5;

inline mipsearch *mainof(mipsearch *s) { return s->main != nullptr ? s->main : s; }

}  // namespace

int mipuncrushbds(const mipsearch *s, const double *lb, const double *ub, double *lbout,
                  double *ubout) {
  const int32_t n = s->prob.n;
  std::copy(lb, lb + n, lbout);
  std::copy(ub, ub + n, ubout);
  return 0;
}

int mipcrushx(mipsearch *s, const double *x, double *y, double *z, int *fail, workctr *work) {
  mipsearch *main = mainof(s);
  const int32_t n = main->prob.n;
  *fail = 0;
  if (main->trans == nullptr) {
    std::copy(x, x + n, y);
  } else {
    int incomplete = 0;
    const int rc = precrushsol(mipenv(main), main->trans, main, main->model, x, y, &incomplete,
                               CRUSHPOINT, work);
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
    // A vector that contradicts presolve's reductions has no image in the search.
    if (rc != 0) *fail = 1;
  }
  if (z != nullptr) {
    if (*fail == 0) {
      std::copy(y, y + n, z);
    } else {
      std::fill(z, z + n, ZLV_UNDEFINED);
    }
  }
  return 0;
}

int mipcrushstart(mipsearch *s, const double *x, int32_t n, double *out, int *incomplete,
                  workctr *work) {
  mipsearch *main = mainof(s);
  const int32_t cols = main->prob.n;
  try {
    std::vector<double> v(static_cast<size_t>(std::max(cols, 1)), ZLV_UNDEFINED);
    std::copy(x, x + std::clamp(n, 0, cols), v.begin());
    double obj = ZLV_UNDEFINED;
    int status = 0;
    const int rc = solcompletepartial(main->model, v.data(), out, 0, &obj, &status, MIP_INF,
                                      STARTVECTOR, work);
    if (rc != 0) return rc;
    if (obj < ZLV_UNDEFINED) {
      *incomplete = 0;
    } else {
      std::copy(v.begin(), v.begin() + cols, out);
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
