// The integral basis watch: counts of fractional integer basic variables, the record of the
// integral basic solutions, the fewest-fractional basis and the stop request of mode 4.
#include "lp/cleanup/spxintwatch.h"

#include <cmath>
#include <cstring>

#include "lp/services/spxsolget.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double FRACTOL = 1e-5;
constexpr int32_t STOPREQUEST = -1001;

struct pointnode {
  pointnode *next;
  double *x;
};

// The model value of basic position i (the primal keeps values from a finite lower bound).
template <typename T>
double basicvalue(const spxwork *w, int32_t i, int32_t v) {
  double x = static_cast<double>(spxwidthof<T>(const_cast<spxwork *>(w)).xb[i]);
  if (w->dualrec == nullptr && w->lb[v] > -w->infbound) x += w->lb[v];
  if (w->colscale != nullptr) x *= w->colscale[v];
  return x;
}

template <typename T>
bool fractional(const spxwork *w, int32_t i) {
  const int32_t *head = spxfactorof<T>(const_cast<spxwork *>(w))->basishead;
  const int32_t v = head[i];
  if (v >= w->n || w->vtype[v] == 'C') return false;
  const double x = basicvalue<T>(w, i, v);
  return x - std::floor(x + FRACTOL) > FRACTOL;
}

template <typename T>
int32_t countall(const spxwork *w) {
  int32_t c = 0;
  for (int32_t i = 0; i < w->m; i++) c += fractional<T>(w, i) ? 1 : 0;
  return c;
}

// The positions the pivot touches: the leaving position and the entering column's pattern.
template <typename T>
int32_t countpart(spxwork *w) {
  int32_t c = 0;
  const int32_t p = w->leaverow;
  if (p >= 0 && p < w->m) c += fractional<T>(w, p) ? 1 : 0;
  const luvec<T> &col = spxwidthof<T>(w).colout;
  if (col.count < 0) {
    for (int32_t i = 0; i < w->m; i++) {
      const double a = static_cast<double>(col.val[i]);
      if (std::fabs(a) > w->zerotol && fractional<T>(w, i)) c++;
    }
  } else {
    for (int32_t t = 0; t < col.count; t++) c += fractional<T>(w, col.idx[t]) ? 1 : 0;
  }
  return c;
}

// The structural values of the current basic solution, in the model's space.
template <typename T>
void primalvalues(const spxwork *w, double *x) {
  const double inf = w->infbound;
  for (int32_t j = 0; j < w->n; j++) {
    const int32_t st = w->vstat[j];
    double v = 0;
    if (st >= 0) {
      v = basicvalue<T>(w, st, j);
    } else {
      if (st == VSTAT_LOWER || st == VSTAT_FIXED) v = w->lb[j];
      if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) v = w->ub[j];
      if (!(std::fabs(v) < inf)) v = 0;
      if (w->colscale != nullptr) v *= w->colscale[j];
    }
    const mdldata *d = w->model != nullptr ? w->model->data : nullptr;
    x[j] = d != nullptr && mdlcolnegated(d, j) ? -v : v;
  }
}

// Records the point of an integral basis unless it repeats the newest one or the list is full.
template <typename T>
int record(spxwork *w) {
  const int32_t n = w->n;
  if (w->nintpoints >= INTWATCH_MAXPOINTS) return 0;
  ZLVenv *env = w->env;
  auto *node = static_cast<pointnode *>(envcalloc(env, 1, sizeof(pointnode)));
  if (node == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (n > 0) {
    node->x = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
    if (node->x == nullptr) {
      envfree(env, node);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    primalvalues<T>(w, node->x);
  }
  auto *head = static_cast<pointnode *>(w->intpoints);
  if (head != nullptr && n > 0 && std::memcmp(head->x, node->x, sizeof(double) * n) == 0) {
    envfree(env, node->x);
    envfree(env, node);
    return 0;
  }
  node->next = head;
  w->intpoints = node;
  w->nintpoints++;
  return 0;
}

// After a count c of fractional integer columns: an integral point (c = 0) is recorded, the count
// kept, and the basis saved when it has the fewest fractional columns so far.
template <typename T>
int settle(spxwork *w, int32_t c) {
  if (c == 0) {
    int rc = record<T>(w);
    if (rc != 0) return rc;
  }
  w->intfrac = c;
  if (w->intbasis >= 3 && c < w->intfracbest) {
    w->intfracbest = c;
    w->intfraciter = w->iterbase + w->iters;
    int rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
    // The basis of this moment: the model's basis services answer only once the solve ended.
    if (w->intbasisarr != nullptr && w->model != nullptr && w->model->lpwork == w) {
      rc = spxgetbasisnow(w->model, w->intbasisarr, w->intbasisarr + w->n);
    }
    if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) {
      w->intfracbest = w->n + 1;
      w->intfraciter = -1;
    } else if (rc != 0) {
      return rc;
    }
  }
  return 0;
}

template <typename T>
int counttyped(spxwork *w) {
  const int32_t c = countall<T>(w);
  int rc = settle<T>(w, c);
  if (rc != 0) return rc;
  if (w->intbasis == 4) {
    const double iters = w->iterbase + w->iters;
    if (w->numtrouble != 0 || c == 0 ||
        (c > w->intfracbest && iters > w->intfraciter + 10 + 5.0 * w->sqrtish)) {
      w->status = STOPREQUEST;
    }
  }
  return 0;
}

template <typename T>
int aftertyped(spxwork *w, int32_t before) {
  const int32_t after = countpart<T>(w);
  const int32_t c = w->intfrac + (after - before);
  int rc = settle<T>(w, c < 0 ? 0 : c);
  if (rc != 0) return rc;
  if (w->intbasis == 4) {
    const double iters = w->iterbase + w->iters;
    if (w->numtrouble != 0 || c <= 0 ||
        (c > w->intfracbest && iters > w->intfraciter + 10 + std::floor(w->m / 5.0))) {
      w->status = STOPREQUEST;
    }
  }
  return 0;
}

}  // namespace

int spxintwatchcount(spxwork *work) {
  return work->quad != 0 ? counttyped<long double>(work) : counttyped<double>(work);
}

int32_t spxintwatchbefore(spxwork *work) {
  return work->quad != 0 ? countpart<long double>(work) : countpart<double>(work);
}

int spxintwatchafter(spxwork *work, int32_t before) {
  return work->quad != 0 ? aftertyped<long double>(work, before)
                         : aftertyped<double>(work, before);
}

const double *spxintwatchpoint(const spxwork *work, int32_t k) {
  const auto *node = static_cast<const pointnode *>(work->intpoints);
  for (int32_t t = 0; node != nullptr && t < k; t++) node = node->next;
  return node != nullptr ? node->x : nullptr;
}

void spxintwatchfree(spxwork *work) {
  auto *node = static_cast<pointnode *>(work->intpoints);
  while (node != nullptr) {
    pointnode *next = node->next;
    envfree(work->env, node->x);
    envfree(work->env, node);
    node = next;
  }
  work->intpoints = nullptr;
  work->nintpoints = 0;
}

int spxcopywatchbasis(const ZLVmodel *model, int32_t *count, int *vbasis, int *cbasis) {
  const spxwork *w = model != nullptr ? model->lpwork : nullptr;
  if (w == nullptr || w->intbasisarr == nullptr || w->intfracbest > w->n) return 1;
  if (count != nullptr) *count = w->intfracbest;
  if (vbasis != nullptr && w->n > 0) {
    std::memcpy(vbasis, w->intbasisarr, sizeof(int) * static_cast<size_t>(w->n));
  }
  if (cbasis != nullptr && w->m > 0) {
    std::memcpy(cbasis, w->intbasisarr + w->n, sizeof(int) * static_cast<size_t>(w->m));
  }
  return 0;
}

}  // namespace zelvon
