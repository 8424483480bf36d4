// Mixing cuts: the collector's row sets and the mixing step over them.
#include "mip/separators/sepmixing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepbuild.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Cut type of the mixing cuts; the mixing runs are timed on that separator slot's stopwatch.
constexpr int32_t MIXCUTTYPE = 30;
// Kinds of a listed column (negated when it is measured from its lower bound).
constexpr int32_t MIXKIND_PLAIN = 1;
constexpr int32_t MIXKIND_VUB = 2;  // a continuous column written through its variable upper bound

// The stopwatch of the mixing runs: the worker's copy for the search when a worker is given,
// else the one the calling thread counts into.
stopwatch *mixwatch(mipsearch *search, mipworker *worker) {
  if (worker != nullptr) {
    for (int i = 0; i < 2; ++i) {
      if (worker->ctrs.of[i] == search)
        return &worker->ctrs.own[i].watch[MIPSW_SEPSLOT + MIXCUTTYPE];
    }
  }
  return &mipctrs(search).watch[MIPSW_SEPSLOT + MIXCUTTYPE];
}

// Frees the arrays of one set and the record.
void mixsetrelease(ZLVenv *env, sepmixset *set) {
  envfree(env, set->starts);
  envfree(env, set->lengths);
  envfree(env, set->values);
  envfree(env, set->indices);
  envfree(env, set->rhs);
  envfree(env, set->ranks);
  envfree(env, set->collist);
  envfree(env, set->colmark);
  envfree(env, set->listlb);
  envfree(env, set->listub);
  envfree(env, set);
}

// Room for rows more rows (starts, lengths, right-hand sides, ranks). 0 or 10001.
int mixsetgrowrows(ZLVenv *env, sepmixset *set, int32_t rows) {
  auto grow = [&](auto *&arr, size_t count) {
    using T = std::remove_reference_t<decltype(*arr)>;
    void *p = envrealloc(env, arr, count * sizeof(T));
    if (p == nullptr) return false;
    arr = static_cast<T *>(p);
    return true;
  };
  const size_t cap = static_cast<size_t>(rows);
  if (!grow(set->starts, cap + 1) || !grow(set->lengths, cap) || !grow(set->rhs, cap) ||
      !grow(set->ranks, cap)) {
    return 10001;
  }
  if (set->rowcap < 0) set->starts[0] = 0;
  set->rowcap = rows;
  return 0;
}

}  // namespace

int sepmixsetalloc(ZLVenv *env, mipsearch *search, sepmixset **out, int32_t rowcap, int32_t nzcap,
                   int32_t withpool) {
  *out = nullptr;
  auto *set = static_cast<sepmixset *>(envcalloc(env, 1, sizeof(sepmixset)));
  if (set == nullptr) return 10001;
  set->rowcap = -1;
  bool ok = true;
  if (rowcap >= 0) {
    ok = mixsetgrowrows(env, set, rowcap) == 0;
    set->nzcap = std::max<int32_t>(nzcap, 0);
    if (ok) {
      const size_t nz = static_cast<size_t>(std::max<int32_t>(set->nzcap, 1));
      set->values = static_cast<double *>(envmalloc(env, nz * sizeof(double)));
      set->indices = static_cast<int32_t *>(envmalloc(env, nz * sizeof(int32_t)));
      ok = set->values != nullptr && set->indices != nullptr;
    }
  } else {
    set->rowcap = 0;
  }
  if (ok && search != nullptr) {
    int64_t cols = static_cast<int64_t>(search->prob.n) + search->prob.m;
    if (withpool != 0 && search->pool != nullptr) cols += search->pool->active.count;
    set->colcap = static_cast<int32_t>(cols);
    const size_t c = static_cast<size_t>(std::max<int64_t>(cols, 1));
    set->collist = static_cast<int32_t *>(envmalloc(env, c * sizeof(int32_t)));
    set->colmark = static_cast<int32_t *>(envcalloc(env, c, sizeof(int32_t)));
    set->listlb = static_cast<double *>(envmalloc(env, c * sizeof(double)));
    set->listub = static_cast<double *>(envmalloc(env, c * sizeof(double)));
    ok = set->collist != nullptr && set->colmark != nullptr && set->listlb != nullptr &&
         set->listub != nullptr;
  }
  if (!ok) {
    mixsetrelease(env, set);
    return 10001;
  }
  *out = set;
  return 0;
}

int sepmixsetnew(ZLVenv *env, mipsearch *search, sepmixset **out, int32_t rowcap, int32_t nzcap,
                 int32_t withpool) {
  *out = nullptr;
  sepmixset *first = nullptr;
  int rc = sepmixsetalloc(env, search, &first, rowcap, nzcap, withpool);
  if (rc != 0) return rc;
  rc = sepmixsetalloc(env, search, &first->next, rowcap, nzcap, 0);
  if (rc != 0) {
    mixsetrelease(env, first);
    return rc;
  }
  *out = first;
  return 0;
}

void sepmixsetclear(sepmixset *set) {
  set->count = 0;
  set->colcount = 0;
  if (set->starts != nullptr) set->starts[0] = 0;
}

void sepmixsetfree(ZLVenv *env, sepmixset **set) {
  sepmixset *s = *set;
  while (s != nullptr) {
    sepmixset *next = s->next;
    mixsetrelease(env, s);
    s = next;
  }
  *set = nullptr;
}

int sepmixsetadd(ZLVenv *env, sepmixset *set, int32_t count, int32_t rank, const int32_t *idx,
                 const double *dense, double rhs, int32_t *flag, workctr *work) {
  if (flag != nullptr) *flag = 0;
  const int64_t total = set->count > 0 ? set->starts[set->count] : 0;
  const int64_t need = total + count;
  if (need > SEPMIX_MAXNZ) return 0;
  if (need > set->nzcap) {
    const int64_t cap =
        std::min<int64_t>(std::max<int64_t>(2 * int64_t{set->nzcap}, need), SEPMIX_MAXNZ);
    void *v = envrealloc(env, set->values, static_cast<size_t>(cap) * sizeof(double));
    if (v == nullptr) return 10001;
    set->values = static_cast<double *>(v);
    void *i = envrealloc(env, set->indices, static_cast<size_t>(cap) * sizeof(int32_t));
    if (i == nullptr) return 10001;
    set->indices = static_cast<int32_t *>(i);
    set->nzcap = static_cast<int32_t>(cap);
  }
  // The collector's row room is sized for one starting row's passes; a caller that offers more
  // rows still gets them stored.
  if (set->count >= set->rowcap) {
    const int rc = mixsetgrowrows(env, set, std::max<int32_t>(2 * set->rowcap, set->count + 1));
    if (rc != 0) return rc;
  }
  const int32_t r = set->count;
  if (r == 0) set->starts[0] = 0;
  const int64_t b = set->starts[r];
  for (int32_t k = 0; k < count; ++k) {
    set->indices[b + k] = idx[k];
    set->values[b + k] = dense[idx[k]];
  }
  set->lengths[r] = count;
  set->rhs[r] = rhs;
  set->ranks[r] = rank;
  set->starts[r + 1] = b + count;
  set->count = r + 1;
  workcharge(work, 3.0 * count);
  if (flag != nullptr) *flag = 1;
  return 0;
}

int sepmixing(mipnode *node, mipworker *worker, const double *x, const double *rowrhs,
              const int64_t *rowstart, const int32_t *rowlen, const int32_t *rowidx,
              const double *rowval, const char *coltype, const int32_t *vubbin, sepmixset *set,
              int32_t *kind, double *dist, int32_t *collist, double *accA, double *accB,
              double *accC, int32_t *idx, double *dense, double *outval, int32_t *counter,
              workctr *work) {
  if (set == nullptr || set->count < 2) return 0;
  mipsearch *search = node->data->search;
  ZLVenv *env = mipenv(search);
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const int32_t n = search->prob.n;
  const int32_t m = search->prob.m;
  const double *curlb = mipcurlb(search);
  const double *curub = mipcurub(search);
  // Bounds of an extended column: the search's for columns and model-row slacks, [0, inf) for
  // the slacks of pool rows. A listed column keeps the bounds it was listed with.
  auto curlbof = [&](int32_t j) { return j < n + m ? curlb[j] : 0.0; };
  auto curubof = [&](int32_t j) { return j < n + m ? curub[j] : inf; };
  const double *lbs = set->listlb;
  const double *ubs = set->listub;
  auto lbof = [&](int32_t j) { return lbs[j]; };
  auto ubof = [&](int32_t j) { return ubs[j]; };
  auto continuous = [&](int32_t j) { return j >= n || coltype[j] == 'C'; };
  stopwatch *watch = mixwatch(search, worker);
  const bool timed = work != nullptr && watch->running == 0;
  if (timed) swresume(watch, &work->work);
  double units = 0.0;
  int32_t *mark = set->colmark;
  int32_t listed = 0;
  int32_t integers = 0;
  auto enlist = [&](int32_t j, int32_t k) {
    mark[j] = 1;
    set->collist[listed++] = j;
    kind[j] = k;
    set->listlb[j] = curlbof(j);
    set->listub[j] = curubof(j);
  };
  // Columns in order of first appearance, with the continuous columns that go through their
  // variable upper bound (their binaries join the list).
  for (int32_t r = 0; r < set->count; ++r) {
    const int64_t b = set->starts[r];
    for (int32_t t = 0; t < set->lengths[r]; ++t) {
      const int32_t j = set->indices[b + t];
      if (mark[j] != 0) continue;
      if (!continuous(j)) {
        enlist(j, MIXKIND_PLAIN);
        ++integers;
        continue;
      }
      const int32_t bin = vubbin[j];
      const double u = curubof(j);
      if (bin >= 0 && u < inf && x[bin] * u <= 2.0 * x[j]) {
        enlist(j, MIXKIND_VUB);
        if (mark[bin] == 0) {
          enlist(bin, MIXKIND_PLAIN);
          ++integers;
        }
      } else {
        enlist(j, MIXKIND_PLAIN);
      }
    }
    units += 4.0 * set->lengths[r] + 2.0 * listed;
  }
  units += 3.0 * set->count;
  set->colcount = listed;
  int rc = 0;
  auto finish = [&]() {
    for (int32_t q = 0; q < listed; ++q) mark[set->collist[q]] = 0;
    units += 2.0 * listed;
    workcharge(work, units);
    if (timed) swstopat(watch, &work->work);
    return rc;
  };
  if (integers == 0) return finish();
  // The bound each column is measured from; a variable upper bound's slack u x_b - x_j is
  // measured from 0 or complemented against u less any negative lower bound of x_j.
  for (int32_t q = 0; q < listed; ++q) {
    const int32_t j = set->collist[q];
    double lo = lbof(j);
    double up = ubof(j);
    if (lo <= -inf && up >= inf) return finish();
    double v = x[j];
    if (kind[j] == MIXKIND_VUB) {
      v = x[vubbin[j]] * up - x[j];
      up -= std::min(0.0, lo);
      lo = 0.0;
    }
    if (lo <= -inf || (up < inf && lo + up <= 2.0 * v)) {
      dist[j] = up - v;
    } else {
      kind[j] = -kind[j];
      dist[j] = v - lo;
    }
    units += 7.0;
  }
  // Lower and upper bound of a listed column as its kind measures it.
  auto lowof = [&](int32_t j) { return kind[j] == -MIXKIND_VUB ? 0.0 : lbof(j); };
  auto upof = [&](int32_t j) {
    return kind[j] == MIXKIND_VUB ? ubof(j) - std::min(0.0, lbof(j)) : ubof(j);
  };
  // Accumulates value into the dense row, listing the column on first sight.
  int32_t len = 0;
  auto put = [&](int32_t j, double value) {
    if (dense[j] == SEPABSENT) {
      dense[j] = 0.0;
      idx[len++] = j;
    }
    dense[j] += value;
  };
  auto clear = [&]() {
    for (int32_t k = 0; k < len; ++k) dense[idx[k]] = SEPABSENT;
    len = 0;
  };
  // The rows over the measured variables as sum g y >= b; only rows whose right-hand sides grow.
  sepmixset *out = set->next;
  if (out == nullptr) return finish();
  const int64_t total = set->starts[set->count];
  double M = 0.0;
  if (total > 0 && total <= SEPMIX_MAXNZ) {
    sepmixsetclear(out);
    for (int32_t r = 0; r < set->count && rc == 0; ++r) {
      const int64_t b = set->starts[r];
      const int32_t rl = set->lengths[r];
      double rhs = -set->rhs[r];
      for (int32_t t = 0; t < rl; ++t) {
        const int32_t j = set->indices[b + t];
        const double g = -set->values[b + t];
        if (std::abs(kind[j]) == MIXKIND_VUB) {
          put(vubbin[j], g * ubof(j));
          put(j, -g);
        } else {
          put(j, g);
        }
      }
      int32_t kept = 0;
      for (int32_t k = 0; k < len; ++k) {
        const int32_t j = idx[k];
        double g = dense[j];
        if (kind[j] < 0) {
          rhs -= g * lowof(j);
        } else {
          rhs -= g * upof(j);
          g = -g;
        }
        if (continuous(j) && g < 1e-10) {
          dense[j] = SEPABSENT;
          continue;
        }
        dense[j] = g;
        idx[kept++] = j;
      }
      len = kept;
      const double last = out->count > 0 ? out->rhs[out->count - 1] : 0.0;
      if (kept > 0 && rhs > last + 1e-5) {
        int32_t flag = 0;
        rc = sepmixsetadd(env, out, kept, set->ranks[r], idx, dense, rhs, &flag, work);
        if (rc == 0 && flag == 0) {
          clear();
          break;
        }
        M = std::max(M, std::fabs(rhs));
        for (int32_t k = 0; k < kept; ++k) M = std::max(M, std::fabs(dense[idx[k]]));
      }
      clear();
    }
  }
  if (rc != 0 || out->count < 2 || !(M >= 9.999999999999999e-06) || !(M < inf)) {
    return finish();
  }
  // The mixing step over the scaled rows: prefix by prefix the inequality
  //   sum A_j y_j (continuous) + sum (min(A_j, C_j) + B_j) y_j (integer) >= T
  // and its violation V at the point.
  double scale = std::scalbn(1.0, std::ilogb(M) + 1);
  if (M / scale > 0.99999) scale *= 2.0;
  const double inv = 1.0 / scale;
  double T = 0.0;
  double V = 0.0;
  double prev = 0.0;
  int32_t rank = 1;
  int32_t seen = 0;
  for (int32_t i = 0; i < out->count && rc == 0; ++i) {
    const double bi = out->rhs[i] * inv;
    const double d = bi - prev;
    prev = bi;
    const int64_t b = out->starts[i];
    for (int32_t t = 0; t < out->lengths[i]; ++t) {
      const int32_t j = out->indices[b + t];
      const double a = out->values[b + t] * inv;
      if (mark[j] != 2) {
        mark[j] = 2;
        collist[seen++] = j;
        accA[j] = 0.0;
        accB[j] = 0.0;
        accC[j] = 0.0;
      }
      const double tj = dist[j];
      if (continuous(j)) {
        const double rise = std::max(0.0, a - accA[j]);
        accA[j] += rise;
        V -= tj * rise;
      } else {
        const double old = std::min(accA[j], accC[j]) + accB[j];
        const double fl = std::floor(a);
        accA[j] = std::max(accA[j], a - fl);
        accB[j] += fl * d;
        accC[j] += d;
        V -= tj * (std::min(accA[j], accC[j]) + accB[j] - old);
      }
    }
    units += 7.0 * out->lengths[i];
    T += d;
    V += d;
    rank = std::max(rank, out->ranks[i]);
    if (i == 0 || !(V > 0.001 * std::max(0.001, std::fabs(T)))) continue;
    // The cut -sum g y <= -T written back over the columns.
    double rhs = -T;
    for (int32_t q = 0; q < seen; ++q) {
      const int32_t j = collist[q];
      double g = continuous(j) ? accA[j] : std::min(accA[j], accC[j]) + accB[j];
      if (std::fabs(g) <= 1e-13) continue;
      if (kind[j] < 0) {
        rhs -= g * lowof(j);
        g = -g;
      } else {
        rhs += g * upof(j);
      }
      if (std::abs(kind[j]) == MIXKIND_VUB) {
        put(vubbin[j], g * ubof(j));
        put(j, -g);
      } else {
        put(j, g);
      }
    }
    units += 4.0 * listed + 5.0 * len;
    if (len == 0) continue;
    const double div = std::max(0.001, std::fabs(rhs));
    for (int32_t k = 0; k < len; ++k) dense[idx[k]] /= div;
    const int32_t cutlen = len;
    len = 0;
    rc = sepbuildcut(node, search, x, cutlen, idx, dense, rhs / div, 0.0, 1e-6, -1.0, outval,
                     rowrhs, rowstart, rowlen, rowidx, rowval, MIXCUTTYPE, rank + 1, counter, work);
  }
  for (int32_t q = 0; q < seen; ++q) mark[collist[q]] = 1;
  return finish();
}

}  // namespace zelvon
