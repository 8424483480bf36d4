// The solution store of a search.
#include "mip/solutions/solstore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "features/multiobj/scensearch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/jobs/mipjobs.h"
#include "mip/node/nodequeue.h"
#include "mip/node/rootrc.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "presolve/transform/preuncrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Fingerprint of a point: integer columns by their rounded value, continuous columns by whether
// they are non-zero, each weighted by 1 / (j + 2); exactly 0 becomes 1e-100.
double hashx(const mipprob &p, const double *x, double tol) {
  double h = 0.0;
  for (int32_t j = 0; j < p.n; ++j) {
    double t;
    if (p.vtype[j] != 'C') {
      t = std::floor(x[j] + 0.5);
    } else {
      t = std::fabs(x[j]) > tol ? 1.0 : 0.0;
    }
    h += t / (j + 2.0);
  }
  return h == 0.0 ? 1e-100 : h;
}

bool samex(const mipprob &p, const double *a, const double *b, double tol) {
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C') {
      if (std::floor(a[j] + 0.5) != std::floor(b[j] + 0.5)) return false;
    } else if (std::fabs(a[j] - b[j]) > tol) {
      return false;
    }
  }
  return true;
}

using dvec = std::vector<double, envallocator<double>>;

// The point in the columns of the model that the main search solves: uncrushed through the
// presolve transform, or x itself when the search works on the model's own columns. Empty when
// the search has no such model or the point does not uncrush; false when out of memory.
bool origpoint(const mipsearch *s, const double *x, dvec &out) {
  out.clear();
  const ZLVmodel *model = s->unpresolved;
  if (model == nullptr || model->data == nullptr || s->main != s) return true;
  const int32_t n = model->data->numvars;
  const pretrans *t = s->trans;
  try {
    if (t != nullptr) {
      if (t->workcols < n) return true;
      out.assign(static_cast<size_t>(std::max(t->workcols, 1)), 0.0);
      const int rc = preuncrushx(mipenv(s), t, x, out.data(), t->workcols);
      if (rc == ZLV_ERROR_OUT_OF_MEMORY) return false;
      if (rc != 0) {
        out.clear();
        return true;
      }
      out.resize(static_cast<size_t>(n));
    } else if (n == s->prob.n) {
      out.assign(x, x + n);
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

inline bool ignored(const ZLVmodel *model, int32_t j) {
  return model->poolignore != nullptr && model->poolignore[j] != 0;
}
inline char coltype(const ZLVmodel *model, int32_t j) {
  return model->data->vtype != nullptr ? model->data->vtype[j] : 'C';
}

// Fingerprint in the model's columns, skipping the columns marked PoolIgnore: continuous and
// semi-continuous columns count by whether they are non-zero, the others by their rounded value,
// each weighted by 1 / (j + 2); exactly 0 becomes 1e-100.
double hashorig(const ZLVmodel *model, const dvec &x) {
  double h = 0.0;
  for (int32_t j = 0; j < static_cast<int32_t>(x.size()); ++j) {
    if (ignored(model, j)) continue;
    const char t = coltype(model, j);
    if (t == 'C' || t == 'S') {
      if (std::fabs(x[j]) > 1e-10) h += 1.0 / (j + 2.0);
    } else {
      h += std::floor(x[j] + 0.5) / (j + 2.0);
    }
  }
  return h == 0.0 ? 1e-100 : h;
}

// Equality in the model's columns, columns marked PoolIgnore aside: integer columns (neither
// continuous nor semi-continuous) by their rounded values, and every column within tol.
bool sameorig(const ZLVmodel *model, const dvec &a, const dvec &b, double tol) {
  for (int32_t j = 0; j < static_cast<int32_t>(a.size()); ++j) {
    if (ignored(model, j)) continue;
    const char t = coltype(model, j);
    if (t != 'C' && t != 'S' && std::floor(a[j] + 0.5) != std::floor(b[j] + 0.5)) return false;
    if (std::fabs(a[j] - b[j]) > tol) return false;
  }
  return true;
}

void entryfree(ZLVenv *env, solentry *e) {
  envfree(env, e->x);
  envfree(env, e->ind);
  envfree(env, e->val);
  e->x = nullptr;
  e->ind = nullptr;
  e->val = nullptr;
  e->form = 0;
  e->nnz = 0;
  e->obj = MIP_INF;
}

bool haspoint(const solentry &e) { return e.x != nullptr || e.form == 1; }

// The entry's point into out (n columns).
void entryscatter(const solentry &e, int32_t n, double *out) {
  if (e.x != nullptr) {
    if (n > 0) std::memcpy(out, e.x, sizeof(double) * static_cast<size_t>(n));
    return;
  }
  std::fill(out, out + n, 0.0);
  for (int32_t k = 0; k < e.nnz; ++k) out[e.ind[k]] = e.val[k];
}

// The entry's dense point: its own x, or the sparse form scattered into scratch (grown to n
// columns). NULL when the entry holds no point or scratch cannot grow.
const double *entryview(const solentry &e, int32_t n, dvec &scratch) {
  if (e.x != nullptr) return e.x;
  if (e.form != 1) return nullptr;
  try {
    scratch.resize(static_cast<size_t>(std::max(n, 1)));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  entryscatter(e, n, scratch.data());
  return scratch.data();
}

// A dense entry not yet considered keeps only its non-zeros (exact test against 0) when they
// are at most half of the columns, else stays dense for good. Out of memory it stays dense and
// is considered again later.
void entrysparse(ZLVenv *env, int32_t n, solentry *e) {
  if (e->form != 0 || e->x == nullptr) return;
  int32_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz += e->x[j] != 0.0 ? 1 : 0;
  if (2 * static_cast<int64_t>(nnz) > n) {
    e->form = -1;
    return;
  }
  const size_t room = static_cast<size_t>(std::max(nnz, 1));
  auto *ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * room));
  auto *val = static_cast<double *>(envmalloc(env, sizeof(double) * room));
  if (ind == nullptr || val == nullptr) {
    envfree(env, ind);
    envfree(env, val);
    return;
  }
  int32_t q = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (e->x[j] != 0.0) {
      ind[q] = j;
      val[q++] = e->x[j];
    }
  }
  envfree(env, e->x);
  e->x = nullptr;
  e->ind = ind;
  e->val = val;
  e->nnz = nnz;
  e->form = 1;
}

// A sparse entry gets its dense point back. 0 or 10001 (the entry unchanged).
int entrydense(ZLVenv *env, int32_t n, solentry *e) {
  if (e->form != 1) return 0;
  auto *x = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  entryscatter(*e, n, x);
  envfree(env, e->ind);
  envfree(env, e->val);
  e->ind = nullptr;
  e->val = nullptr;
  e->nnz = 0;
  e->x = x;
  e->form = 0;
  return 0;
}

// The incumbent: the first entry that holds a dense point, -1 when none.
void findincumbent(solstore *store) {
  store->incumbent = -1;
  for (int32_t k = 0; k < store->count && store->incumbent < 0; ++k) {
    if (store->entries[k].x != nullptr) store->incumbent = k;
  }
}

// The store's first entry keeps its point dense, and the incumbent follows. 0 or 10001.
int firstdense(ZLVenv *env, solstore *store) {
  const int rc =
      store->count > 0 ? entrydense(env, store->owner->prob.n, &store->entries[0]) : 0;
  findincumbent(store);
  return rc;
}

// Among the entries that same(index, entry) finds equal to a new point of objective obj, those
// the new point improves on by more than t are removed (the others keep their order). True when
// an equal entry is at least as good: the new point is then not stored.
template <typename Same>
bool dropequal(ZLVenv *env, solstore *store, double obj, double t, Same same) {
  bool kept = false;
  int32_t q = 0;
  for (int32_t k = 0; k < store->count; ++k) {
    solentry &e = store->entries[k];
    if (same(k, e)) {
      if (obj >= e.obj - t) {
        kept = true;
      } else {
        entryfree(env, &e);
        continue;
      }
    }
    store->entries[q++] = e;
  }
  store->count = q;
  return kept;
}

}  // namespace

int solstorenew(mipsearch *search) {
  ZLVenv *env = mipenv(search);
  auto *store = static_cast<solstore *>(envcalloc(env, 1, sizeof(solstore)));
  if (store == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  new (store) solstore{};
  store->owner = search;
  store->cap = 4;
  store->entries = static_cast<solentry *>(envcalloc(env, 4, sizeof(solentry)));
  if (store->entries == nullptr) {
    envfree(env, store);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const bool main = search->main == search;
  store->limit = main || search->poolsearchmode > 0 ? env->par[P_PoolSolutions].i : 3;
  store->limit = std::max(store->limit, 1);
  // Cutoff is in minimisation form while a solve runs.
  const double cutoff = env->par[P_Cutoff].d;
  const double internal = cutoff >= MIP_INF ? MIP_INF : cutoff;
  store->bestobj = internal;
  store->cutoff.store(internal, std::memory_order_relaxed);
  store->firstnode = MIP_INF;
  store->incumbent = -1;
  store->incnode = -1.0;
  store->auxobj = MIP_INF;
  store->cacheindex = -1;
  search->store = store;
  return 0;
}

void solstorefree(ZLVenv *env, solstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  solstore *store = *storeP;
  for (int32_t k = 0; k < store->count; ++k) entryfree(env, &store->entries[k]);
  envfree(env, store->entries);
  for (int32_t k = 0; k < store->scencount; ++k) entryfree(env, &store->scen[k]);
  envfree(env, store->scen);
  envfree(env, store->scencutoff);
  envfree(env, store->cachex);
  for (agreememo &m : store->memo) {
    envfree(env, m.vals);
    envfree(env, m.keys);
  }
  store->~solstore();
  envfree(env, store);
  *storeP = nullptr;
}

int solstorescennew(mipsearch *search, int32_t count) {
  solstore *store = search->store;
  if (store == nullptr || count <= 0) return 0;
  ZLVenv *env = mipenv(search);
  for (int32_t k = 0; k < store->scencount; ++k) entryfree(env, &store->scen[k]);
  envfree(env, store->scen);
  envfree(env, store->scencutoff);
  store->scencount = 0;
  store->scen = static_cast<solentry *>(envcalloc(env, static_cast<size_t>(count), sizeof(solentry)));
  store->scencutoff = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(count)));
  if (store->scen == nullptr || store->scencutoff == nullptr) {
    envfree(env, store->scen);
    envfree(env, store->scencutoff);
    store->scen = nullptr;
    store->scencutoff = nullptr;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t k = 0; k < count; ++k) {
    store->scen[k].obj = MIP_INF;
    store->scencutoff[k] = MIP_INF;
  }
  store->scencount = count;
  return 0;
}

double solcutofffromobj(mipsearch *search, double x) {
  ZLVenv *env = mipenv(search);
  const double cpar = env->par[P_Cutoff].d;
  const double c = cpar >= MIP_INF ? MIP_INF : cpar;
  if (x > c) return c;
  if (x >= MIP_INF) return MIP_INF;
  const double t = 1e-10 * (1.0 + std::fabs(x));
  const double g = search->objstep;
  if (!(g > 0)) return x - t;
  const double b = search->objoffset;
  const double v = std::floor((x - std::max(1e-10, 1e-10 * g) - b) / g) * g;
  const double w = b + std::max({1e-6 * (1.0 + std::fabs(x)), g * env->par[P_IntFeasTol].d,
                                 env->par[P_OptimalityTol].d});
  double r = v + w;
  const double big = std::fabs(v) >= std::fabs(w) ? v : w;
  const double small = std::fabs(v) >= std::fabs(w) ? w : v;
  if (r - big != small) r *= r > 0 ? 1.0000000000000002 : 0.9999999999999998;
  return std::min(r, x - t);
}

double poolgapcutoff(ZLVenv *env, double best) {
  const double pg = env->par[P_PoolGap].d;
  const double pga = env->par[P_PoolGapAbs].d;
  double limit = MIP_INF;
  if (pg < MIP_INF) limit = std::min(MIP_INF, best + 1e-10 + (pg + 1e-10) * std::fabs(best));
  if (pga < MIP_INF) limit = std::min(limit, pga + best + 1e-10 + 1e-10 * std::fabs(best));
  return limit;
}

int solstorewouldtake(const mipsearch *search, double obj) {
  const mipsearch *main = search->main != nullptr ? search->main : search;
  const solstore *store = main->store;
  if (store == nullptr) return 1;
  if (obj < store->cutoff.load(std::memory_order_relaxed)) return 1;
  if (store->count < store->limit) return 1;
  return obj < store->entries[store->count - 1].obj ? 1 : 0;
}

int solstoreholds(const mipsearch *search, const double *x, double obj) {
  const mipsearch *main = search->main != nullptr ? search->main : search;
  const solstore *store = main->store;
  if (store == nullptr) return 0;
  const mipprob &p = main->prob;
  const double tol = mipenv(main)->par[P_IntFeasTol].d;
  const double t = 1e-10 * (1.0 + std::fabs(obj));
  const double h = hashx(p, x, tol);
  dvec scratch{envallocator<double>(mipenv(main))};
  for (int32_t k = 0; k < store->count; ++k) {
    const solentry &e = store->entries[k];
    if (e.obj > obj + t) break;
    if (e.hash != h) continue;
    const double *y = entryview(e, p.n, scratch);
    if (y != nullptr && samex(p, y, x, tol)) return 1;
  }
  return 0;
}

void mipcutoffupdate(mipsearch *search, workctr *work) {
  mipsearch *main = search->main;
  solstore *store = main->store;
  if (store->count == 0) return;
  double cut;
  if (main->poolsearchmode >= 2) {
    // Pool search keeps every node that may hold one of the PoolSolutions best solutions.
    cut = store->count >= store->limit ? store->entries[store->limit - 1].obj : MIP_INF;
    if (cut < MIP_INF) cut += 1e-10 * (1.0 + std::fabs(cut));
  } else {
    cut = main->scen != nullptr ? scencutoff(main) : solcutofffromobj(main, store->entries[0].obj);
  }
  if (cut < store->cutoff.load(std::memory_order_relaxed)) {
    store->cutoff.store(cut, std::memory_order_relaxed);
    if (main->queue != nullptr) nodequeueprune(main, cut);
    miprootrcfix(main, work);
    mipobjprop(main, work);
  }
}

void solstoredropcache(ZLVenv *env, solstore *store) {
  if (store == nullptr) return;
  envfree(env, store->cachex);
  store->cachex = nullptr;
  store->cacheindex = -1;
}

int solstoreinsert(mipsearch *search, const double *x, int32_t source, workctr *work, double obj,
                   int *stored) {
  *stored = 0;
  solstore *store = search->store;
  solstoredropcache(mipenv(search), store);
  // A scenario model's point that improves its scenario's best takes that scenario's slot.
  if (store->scencount > 0) {
    const int k = scenofsol(search, x);
    if (k >= 0 && k < store->scencount && obj < store->scen[k].obj) {
      solentry &e = store->scen[k];
      const int32_t n = search->prob.n;
      if (e.x == nullptr) {
        e.x = static_cast<double *>(envmalloc(mipenv(search), sizeof(double) * static_cast<size_t>(std::max(n, 1))));
        if (e.x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      }
      if (n > 0) std::memcpy(e.x, x, sizeof(double) * static_cast<size_t>(n));
      e.obj = obj;
      e.node = search->main->nodes;
      e.source = source;
      store->scencutoff[k] = solcutofffromobj(search, obj);
      scenbestchanged(search);
      *stored = 1;
      if (work != nullptr) workadd(work, static_cast<double>(n) * work->rate);
    }
  }
  ZLVenv *env = mipenv(search);
  const mipprob &p = search->prob;
  const double tol = env->par[P_IntFeasTol].d;
  const double t = 1e-10 * (1.0 + std::fabs(obj));
  const double h = hashx(p, x, tol);
  if (work != nullptr) workadd(work, 2.0 * p.n * work->rate);
  dvec scratch{envallocator<double>(env)};
  // Duplicates: a duplicate that does not improve is rejected; an improving one replaces.
  if (dropequal(env, store, obj, t, [&](int32_t, const solentry &e) {
        if (e.hash != h) return false;
        const double *y = entryview(e, p.n, scratch);
        return y != nullptr && samex(p, y, x, tol);
      })) {
    return firstdense(env, store);
  }
  // Duplicates in the model's columns (the main search of a presolved model): points that
  // presolve tells apart but the model does not, or that differ only in columns the pool
  // ignores (PoolIgnore), are one solution. The equal entries are found first, so that a
  // failure leaves the store as it was.
  // Out of memory after the duplicate pass may have removed entries: the store stays
  // consistent (its first entry dense, the incumbent found again).
  auto outofmemory = [&] {
    firstdense(env, store);
    return ZLV_ERROR_OUT_OF_MEMORY;
  };
  dvec xu{envallocator<double>(env)}, yu{envallocator<double>(env)};
  if (!origpoint(search, x, xu)) return outofmemory();
  const double horig = xu.empty() ? 0.0 : hashorig(search->unpresolved, xu);
  if (!xu.empty()) {
    std::vector<char, envallocator<char>> equal{envallocator<char>(env)};
    try {
      equal.assign(static_cast<size_t>(store->count), 0);
    } catch (const std::bad_alloc &) {
      return outofmemory();
    }
    for (int32_t k = 0; k < store->count; ++k) {
      const solentry &e = store->entries[k];
      if (e.horig != horig || !haspoint(e) || !(std::fabs(e.obj - obj) <= 100.0 * t)) continue;
      const double *y = entryview(e, p.n, scratch);
      if (y == nullptr || !origpoint(search, y, yu)) return outofmemory();
      equal[k] = yu.size() == xu.size() && sameorig(search->unpresolved, yu, xu, tol) ? 1 : 0;
    }
    if (dropequal(env, store, obj, t, [&](int32_t k, const solentry &) { return equal[k] != 0; })) {
      return firstdense(env, store);
    }
  }
  int32_t pos = 0;
  while (pos < store->count && !(obj < store->entries[pos].obj)) ++pos;
  if (pos == 0) store->bestobj = std::min(store->bestobj, obj);
  if (pos < store->limit) {
    if (store->count >= store->limit) {
      entryfree(env, &store->entries[store->count - 1]);
      store->count--;
    }
    if (store->count >= store->cap) {
      // Doubled in 64-bit arithmetic and capped at the limit, which an int32 count holds.
      const int64_t twice = 2 * static_cast<int64_t>(store->cap);
      const auto cap = static_cast<int32_t>(std::min<int64_t>(twice, store->limit));
      auto *grown = static_cast<solentry *>(
          envrealloc(env, store->entries, sizeof(solentry) * static_cast<size_t>(cap)));
      if (grown == nullptr) return outofmemory();
      store->entries = grown;
      store->cap = cap;
    }
    auto *copy = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(p.n, 1))));
    if (copy == nullptr) return outofmemory();
    if (p.n > 0) std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(p.n));
    std::memmove(&store->entries[pos + 1], &store->entries[pos],
                 sizeof(solentry) * static_cast<size_t>(store->count - pos));
    store->entries[pos] = solentry{obj, h, horig, copy, search->main->nodes, source, 0, 0,
                                   nullptr, nullptr};
    store->count++;
    store->found++;
    store->firstnode = std::min(store->firstnode, search->main->nodes);
    *stored = 1;
    // Only the first entry keeps a dense point: the new entry behind it, and the entries not
    // yet considered after the first (the previous incumbent when the new one took its place),
    // go sparse when they have few non-zeros.
    int rc = firstdense(env, store);
    if (rc != 0) return rc;
    if (pos > 0) entrysparse(env, p.n, &store->entries[pos]);
    for (int32_t k = 1; k < store->count && store->entries[k].form == 0; ++k) {
      entrysparse(env, p.n, &store->entries[k]);
    }
  }
  // Pool gap: entries beyond the gap around the best objective are dropped.
  const double pg = env->par[P_PoolGap].d;
  const double pga = env->par[P_PoolGapAbs].d;
  if (*stored != 0 && (pg < MIP_INF || pga < MIP_INF) && (pos == 0 || pos == store->count - 1)) {
    const double limit = poolgapcutoff(env, store->entries[0].obj);
    while (store->count > 1 && store->entries[store->count - 1].obj > limit) {
      entryfree(env, &store->entries[store->count - 1]);
      store->count--;
    }
  }
  const int rc = firstdense(env, store);
  if (rc != 0) return rc;
  if (*stored != 0) mipcutoffupdate(search, work);
  // The search of a background job hands each new incumbent to the search that started it.
  if (*stored != 0 && pos == 0 && search->job != nullptr) {
    return mipjobnewinc(search, x, obj, source, work);
  }
  return 0;
}

void solstoreget(const solstore *store, int32_t index, double *out, int *found) {
  *found = 0;
  if (store == nullptr || index < 0 || index >= store->count || !haspoint(store->entries[index])) {
    return;
  }
  entryscatter(store->entries[index], store->owner->prob.n, out);
  *found = 1;
}

}  // namespace zelvon
