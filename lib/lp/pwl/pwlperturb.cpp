// Perturbation of the basic values on the primal passes with piecewise-linear terms.
#include <algorithm>
#include <cstdint>

#include "lp/primal/spxprimalratio.h"
#include "lp/primal/spxprimalsol.h"
#include "lp/pwl/pwlpass.h"
#include "model/model.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

// The model's generator seeded with the iteration count for the life of the object, its
// earlier state restored after (a work area without a model draws from a local state).
class seeded {
 public:
  explicit seeded(spxwork *work) : w_(work) {
    const auto it = static_cast<int64_t>(work->iters);
    if (work->model != nullptr) {
      mdlsetseed(work->model, it, &old_);
    } else {
      local_ = static_cast<uint64_t>(it);
    }
  }
  ~seeded() {
    if (w_->model != nullptr) mdlsetseed(w_->model, old_, nullptr);
  }
  seeded(const seeded &) = delete;
  seeded &operator=(const seeded &) = delete;
  // A draw modulo m.
  int32_t draw(int32_t m) {
    uint64_t *st = w_->model != nullptr ? &w_->model->randstate : &local_;
    return static_cast<int32_t>(static_cast<uint32_t>(rngint(st)) % static_cast<uint32_t>(m));
  }

 private:
  spxwork *w_;
  int64_t old_ = 0;
  uint64_t local_ = 0;
};

// What both perturbations read and write: the basic values, their columns and the passes'
// ranges. Taking the view counts one more shift of the basic values.
template <typename T>
struct basicview {
  int32_t m;
  const spxprimalrec *p;
  const int32_t *head;
  T *xb;
};

template <typename T>
bool beginperturb(spxwork *work, basicview<T> *v) {
  v->m = work->m;
  if (v->m <= 0) return false;
  v->p = work->primalrec;
  v->head = spxfactorof<T>(work)->basishead;
  v->xb = spxwidthof<T>(work).xb;
  work->shiftstate += 2;
  return true;
}

}  // namespace

template <typename T>
void pwlperturbshift(spxwork *work) {
  basicview<T> v;
  if (!beginperturb(work, &v)) return;
  const int32_t m = v.m;
  const spxprimalrec *p = v.p;
  const int32_t *head = v.head;
  T *xb = v.xb;
  seeded rng(work);
  const double size = work->perturbvalue, tol = work->feastol;
  for (int32_t i = 0; i < m; ++i) {
    const char c = work->rowflag[i];
    if (c != POS_BELOW && c != POS_ABOVE) continue;
    const double range = p->brange[i];
    const double into = static_cast<double>(rng.draw(m)) / m * std::min(size, range / 2);
    const T old = xb[i];
    xb[i] = static_cast<T>(c == POS_BELOW ? into : range - into);
    if (range <= work->fixtol) {
      work->rowflag[i] = POS_FIXED;
    } else if (into <= tol) {
      work->rowflag[i] = c == POS_BELOW ? POS_LOWER : POS_UPPER;
    } else {
      work->rowflag[i] = POS_INSIDE;
    }
    const T s = xb[i] - old;
    if (s != 0) spxprimalrecordshift<T>(work, head[i], s);
  }
}

template <typename T>
void pwlperturbspread(spxwork *work) {
  basicview<T> v;
  if (!beginperturb(work, &v)) return;
  const int32_t m = v.m;
  const spxprimalrec *p = v.p;
  const int32_t *head = v.head;
  T *xb = v.xb;
  {
    seeded rng(work);
    const double tol = work->feastol;
    const double size = std::max(work->perturbvalue, tol), step = size / m;
    for (int32_t i = 0; i < m; ++i) {
      const double d = (m + rng.draw(m)) * step;
      const char c = work->rowflag[i];
      const double x = static_cast<double>(xb[i]), range = p->brange[i];
      double to;
      if (c == POS_LOWER) {
        to = x + d;
        if (to > range - tol) continue;
      } else if (c == POS_UPPER) {
        to = x - d;
        if (to < tol) continue;
      } else if (c == POS_INSIDE) {
        // Towards the farther bound, staying size away from both.
        to = range < work->infbound && range < 2 * x ? x - d : x + d;
        if (to < size || (range < work->infbound && to > range - size)) continue;
      } else {
        continue;
      }
      const T s = static_cast<T>(to) - xb[i];
      xb[i] = static_cast<T>(to);
      work->rowflag[i] = POS_INSIDE;
      if (s != 0) spxprimalrecordshift<T>(work, head[i], s);
    }
  }
  if (work->perturbvalue < 0.01) work->perturbvalue *= 3;
  work->perturbiter = -1;
}

#define ZELVON_PWLPERTURB(T)                    \
  template void pwlperturbshift<T>(spxwork *); \
  template void pwlperturbspread<T>(spxwork *);
ZELVON_PWLPERTURB(double)
ZELVON_PWLPERTURB(long double)
#undef ZELVON_PWLPERTURB

}  // namespace zelvon
