// Tabu search and flip descent for 0/1 points of unconstrained binary quadratic models.
#include "mip/heuristics/heurlocalimprove.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/stats/stats.h"
#include "runtime/idxheap.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Smallest objective change that counts as an improvement of a move or of a whole search.
constexpr double MOVETOL = 1e-6;
// Smallest change of the tabu search's current value that is recorded as a new best.
constexpr double BESTTOL = 1e-10;

// +1 when flipping x_i raises it to 1, else -1.
inline double flipdir(double v) { return v < 0.5 ? 1.0 : -1.0; }

// The compact form's arrays, freed on every path.
struct quboform {
  ZLVenv *env;
  // Null until built, so the destructor can run after a build that stopped partway: each member
  // then holds either null or an array this object owns.
  int32_t *rowbeg = nullptr;
  int32_t *nbind = nullptr;
  double *nbwt = nullptr;
  double *lin = nullptr;
  explicit quboform(ZLVenv *e) : env(e) {}
  ~quboform() {
    envfree(env, rowbeg);
    envfree(env, nbind);
    envfree(env, nbwt);
    envfree(env, lin);
  }
  // A copy would hold the same four pointers, and both destructors would free them.
  quboform(const quboform &) = delete;
  quboform &operator=(const quboform &) = delete;
};

// Flips x_v: the neighbours' gains follow (signs taken before the flip), the objective moves by
// the gain of v and that gain changes sign.
void flip(int32_t v, const int32_t *rowbeg, const int32_t *nbind, const double *nbwt, double *x,
          double *obj, double *gains, workctr *work) {
  const double sv = flipdir(x[v]);
  for (int32_t k = rowbeg[v]; k < rowbeg[v + 1]; ++k) {
    const int32_t j = nbind[k];
    // The pair adds 2a to f only while both variables are 1. With a = 1 and both at 0, raising v
    // makes raising j cost 2 more; with x_j = 1 the directions differ and lowering j gains 2
    // instead. Parallel entries for the same pair each add their own share.
    gains[j] += 2.0 * nbwt[k] * sv * flipdir(x[j]);
  }
  *obj += gains[v];
  gains[v] = -gains[v];
  x[v] = x[v] < 0.5 ? 1.0 : 0.0;
  workcharge(work, 5.0 * (rowbeg[v + 1] - rowbeg[v]));
}

}  // namespace

int heurquboform(ZLVmodel *model, int32_t **rowbeg, int32_t **nbind, double **nbwt, double **lin,
                 workctr *work) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  const int32_t T = d.numqnzs;
  *rowbeg = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n) + 1, sizeof(int32_t)));
  if (*rowbeg == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t *beg = *rowbeg;
  int64_t offdiag = 0;
  // First pass: count the list lengths. An off-diagonal term is counted in both its rows because
  // it is stored from both ends; the diagonal test has to match the one in the filling pass, or
  // the lists would not fit their slots.
  for (int32_t k = 0; k < T; ++k) {
    if (d.qrow[k] == d.qcol[k]) continue;
    ++beg[d.qrow[k]];
    ++beg[d.qcol[k]];
    ++offdiag;
  }
  // Exclusive prefix sums: beg[i] is where list i starts (and, while filling, its next slot).
  int32_t total = 0;
  // With terms (0,1) and (0,2) over three columns the counts 2, 1, 1 become the starts 0, 2, 3 and
  // the end mark 4. Filling advances them to 2, 3, 4, and the shift afterwards restores 0, 2, 3,
  // 4.
  for (int32_t i = 0; i <= n; ++i) {
    const int32_t c = i < n ? beg[i] : 0;
    beg[i] = total;
    total += c;
  }
  if (n > 0) {
    *lin = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(n)));
    if (*lin == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t i = 0; i < n; ++i) (*lin)[i] = d.obj != nullptr ? d.obj[i] : 0.0;
  }
  if (offdiag > 0) {
    *nbind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(total)));
    *nbwt = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(total)));
    if (*nbind == nullptr || *nbwt == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t k = 0; k < T; ++k) {
    const int32_t r = d.qrow[k], c = d.qcol[k];
    const double q = d.qval[k];
    // On 0/1 points x squared equals x, so a diagonal term is linear: c = 1 and q = 6 give lin = 1
    // + 3 = 4. No list therefore contains its own variable, which the gain updates rely on.
    if (r == c) {
      (*lin)[r] += 0.5 * q;
      continue;
    }
    (*nbind)[beg[r]] = c;
    (*nbwt)[beg[r]++] = 0.25 * q;
    (*nbind)[beg[c]] = r;
    (*nbwt)[beg[c]++] = 0.25 * q;
  }
  // Each fill position now stands at the start of the next list: shift back by one place.
  for (int32_t i = n; i > 0; --i) beg[i] = beg[i - 1];
  beg[0] = 0;
  workcharge(work, 10.0 * T + 3.0 * n);
  return 0;
}

void heurqubogains(int32_t n, const int32_t *rowbeg, const int32_t *nbind, const double *nbwt,
                   const double *lin, const double *x, double *gains, workctr *work) {
  for (int32_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int32_t k = rowbeg[i]; k < rowbeg[i + 1]; ++k) s += nbwt[k] * x[nbind[k]];
    // The factor 2 collects both stored copies of a term: q/4 in this list and q/4 in the
    // neighbour's make up the q/2 that the objective carries.
    gains[i] = flipdir(x[i]) * (lin[i] + 2.0 * s);
  }
  workcharge(work, 4.0 * rowbeg[n] + 4.0 * n);
}

int heurqubodescent(ZLVenv *env, uint64_t *rng, int32_t n, const int32_t *rowbeg,
                    const int32_t *nbind, const double *nbwt, double *x, double *obj, double *gains,
                    workctr *work) {
  if (n <= 0) return 0;
  auto *p = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(n)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < n; ++i) p[i] = i;
  for (int32_t i = 0; i < n; ++i) std::swap(p[i], p[rngint(rng) % n]);
  workcharge(work, 3.0 * n);
  bool moved = true;
  while (moved) {
    moved = false;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t i = p[k];
      const int32_t len = rowbeg[i + 1] - rowbeg[i];
      for (int32_t e = rowbeg[i]; e < rowbeg[i + 1]; ++e) {
        const int32_t j = nbind[e];
        const double a = nbwt[e];
        // Gains are read afresh at every entry, since a flip made earlier in this same list may
        // have changed them. Single flips are tried first; the pair is looked at only when neither
        // helps alone.
        if (gains[i] < -MOVETOL) {
          flip(i, rowbeg, nbind, nbwt, x, obj, gains, work);
          moved = true;
        } else if (gains[j] < -MOVETOL) {
          flip(j, rowbeg, nbind, nbwt, x, obj, gains, work);
          moved = true;
        } else {
          const bool same = (x[i] > 0.5) == (x[j] > 0.5);
          // The sum of two single gains misses the interaction of the pair: moving both the same
          // way adds 2a, moving them in opposite directions subtracts it.
          const double pair = gains[i] + gains[j] + (same ? 2.0 * a : -2.0 * a);
          if (pair < -MOVETOL) {
            // The pair is judged by this entry's weight; a pair with several stored terms
            // interacts through all of them, so the second flip is taken only when the two
            // flips together lower f by more than the tolerance (else i flips back). Every
            // move then lowers f, and the descent ends.
            const double gi = gains[i];
            flip(i, rowbeg, nbind, nbwt, x, obj, gains, work);
            // The flip of i has negated its own gain, hence the saved gi, while gains[j] now
            // counts all shared terms. Example: both at 0, gains 1 and 1, entries of weight -2 and
            // 2. The first entry promises 1 + 1 - 4 = -2, but after flipping i the gain of j is 1
            // - 4 + 4 = 1, the total is 2, and i goes back.
            if (gi + gains[j] < -MOVETOL) {
              flip(j, rowbeg, nbind, nbwt, x, obj, gains, work);
              moved = true;
            } else {
              flip(i, rowbeg, nbind, nbwt, x, obj, gains, work);
            }
          }
        }
      }
      workcharge(work, 8.0 * len);
    }
    workcharge(work, 3.0 * n);
  }
  envfree(env, p);
  return 0;
}

int heurlocalimprove(ZLVmodel *model, double *x, double *obj, int perturb, uint64_t *rng,
                     workctr *work) {
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  // Keeps the tabu length n / 2 at least 1; a length of 0 would leave no ring slot to read and a
  // zero divisor in the ring step.
  if (n < 3) return 0;
  // Widened to 64 bits before the addition, so a large seed cannot overflow an int.
  uint64_t local = static_cast<uint64_t>(static_cast<int64_t>(env->par[P_Seed].i) + 12343);
  if (rng == nullptr) rng = &local;
  using dvec = std::vector<double, envallocator<double>>;
  // The search walks on this copy; x is written only when a new best is found.
  dvec w(x, x + n, envallocator<double>(env));
  dvec gains(static_cast<size_t>(n), 0.0, envallocator<double>(env));
  quboform f(env);
  int rc = heurquboform(model, &f.rowbeg, &f.nbind, &f.nbwt, &f.lin, work);
  if (rc != 0) return rc;
  double cur = *obj;
  if (perturb != 0) {
    for (int32_t i = 0; i < n; ++i) {
      if (rngint(rng) % 3 == 0) w[i] = 1.0 - w[i];
    }
    workcharge(work, n);
    // The perturbed point needs its own objective, because the loop only adds gains to cur.
    // Without perturbation cur is taken from the caller, so *obj must really belong to x.
    rc = statobjvalacc(model, w.data(), &cur);
    if (rc != 0) return rc;
  }
  // The bar stays the caller's objective even after a perturbation, so a perturbed walk has to
  // beat the original point before x changes.
  const double entry = *obj;
  double best = entry;
  heurqubogains(n, f.rowbeg, f.nbind, f.nbwt, f.lin, w.data(), gains.data(), work);
  idxheap *heap = nullptr;
  rc = dheapcreate(env, n, &heap);
  if (rc != 0) return rc;
  // Keys are negated gains. Each later push or update must use the same sign, or the pop order
  // would mix two scales.
  for (int32_t i = 0; i < n; ++i) dheappush(heap, i, -gains[i]);
  workcharge(work, n);
  const int32_t L = std::min(rngint(rng) % 10 + 20, n / 2);
  std::vector<int32_t, envallocator<int32_t>> ring(static_cast<size_t>(L), 0,
                                                   envallocator<int32_t>(env));
  int32_t fill = 0, pos = 0;
  int64_t iters = 0;
  for (; iters < 3 * static_cast<int64_t>(n); ++iters) {
    if (dheapsize(heap) == 0) break;
    double key;
    // The popped variable is flipped whatever the sign of its gain; accepting a worse objective is
    // what lets the walk leave a local minimum.
    const int32_t v = dheappop(heap, &key);
    const double sv = flipdir(w[v]);
    for (int32_t k = f.rowbeg[v]; k < f.rowbeg[v + 1]; ++k) {
      const int32_t j = f.nbind[k];
      gains[j] += 2.0 * f.nbwt[k] * sv * flipdir(w[j]);
      // Tabu variables are out of the heap and have no key to update, yet their gains are still
      // maintained, so they can re-enter later with a current key.
      if (dheaphas(heap, j) != 0) dheapupdate(heap, j, -gains[j]);
    }
    workcharge(work, 5.0 * (f.rowbeg[v + 1] - f.rowbeg[v]));
    cur += gains[v];
    gains[v] = -gains[v];
    w[v] = w[v] < 0.5 ? 1.0 : 0.0;
    if (cur < best - BESTTOL) {
      std::memcpy(x, w.data(), sizeof(double) * static_cast<size_t>(n));
      *obj = cur;
      best = cur;
      workcharge(work, 2.0 * n);
    }
    // The popped variable is tabu until the ring is full and its slot comes round again.
    if (fill < L) {
      ring[fill++] = v;
    } else {
      // With L = 2, a variable popped in iteration 1 is pushed back at the end of iteration 3: it
      // sits out exactly L flips. The oldest entry leaves as the newest takes its slot.
      const int32_t u = ring[pos];
      dheappush(heap, u, -gains[u]);
      ring[pos] = v;
      pos = (pos + 1) % L;
    }
  }
  workcharge(work, 2.0 * static_cast<double>(iters));
  dheapfree(env, &heap);
  if (best < entry - MOVETOL) {
    // The gains at hand belong to the last point of the walk, w, not to the best point in x, so
    // they are rebuilt before the descent starts from x.
    heurqubogains(n, f.rowbeg, f.nbind, f.nbwt, f.lin, x, gains.data(), work);
    return heurqubodescent(env, rng, n, f.rowbeg, f.nbind, f.nbwt, x, obj, gains.data(), work);
  }
  return 0;
}

int heurqubols(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work) {
  if (objout != nullptr) *objout = 1e100;
  mipsearch *s = node->data->search;
  ZLVmodel *model = s->model;
  const double *inc = mipincumbentx(s);
  if (inc == nullptr) return 0;
  const int32_t n = model->data->numvars;
  std::vector<double, envallocator<double>> x(inc, inc + n, envallocator<double>(model->env));
  double incobj = 0.0;
  int rc = statobjvalacc(model, x.data(), &incobj);
  if (rc != 0) return rc;
  double obj = incobj;
  rc = heurlocalimprove(model, x.data(), &obj, 1, rng, work);
  if (rc != 0) return rc;
  if (obj < incobj - MOVETOL) {
    // Read before the submission, so that a drop in the cutoff can be noticed afterwards even when
    // improved stays 0.
    const double cutoff = nodeworkercutoff(worker, s);
    int improved = 0;
    rc = solsubmitnode(s, node, x.data(), HEUR_QUBOLS, &improved, work);
    if (rc == 0 && objout != nullptr && (improved != 0 || nodeworkercutoff(worker, s) < cutoff)) {
      *objout = obj;
    }
  }
  return rc;
}

int heurqubolsentry(heurargs &a) {
  try {
    // Without a node the call is a direct improvement; it does nothing when the model or the
    // objective pointer is absent.
    if (a.node == nullptr) {
      if (a.model == nullptr || a.objout == nullptr) return 0;
      return heurlocalimprove(a.model, const_cast<double *>(a.point), a.objout, a.flag, a.rng,
                              a.work);
    }
    return heurqubols(a.node, a.worker, a.rng, a.objout, a.work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
