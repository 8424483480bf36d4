// Constraint-ordered improvement neighbourhoods: column orders from walks over the constraint
// items, handed to the fix-and-propagate trial around the incumbent.
//
// The search's problem holds linear rows and SOS constraints only (no quadratic, product or
// function rows), so those are the items walked; the settling walk never needs bound copies.
// Random draws advance the caller's state through rngint, so one seed gives one order.
#include "mip/heuristics/heurimprove.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heurarrays.h"
#include "mip/heuristics/heurrins.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Cyclic shuffle: entry i, from the last down to the second, swaps with an earlier one.
template <typename T>
void cyclicshuffle(T *a, int32_t n, uint64_t *rng) {
  // The partner index lies in 0 to i - 1, so an entry is never swapped with itself: a list of two
  // always trades places, and in a longer one no entry keeps its position. Lists of zero or one
  // entry use no draw.
  for (int32_t i = n - 1; i >= 1; --i) std::swap(a[i], a[rngint(rng) % i]);
}

// The comparison is exact, so bounds that differ by rounding alone still count as unfixed; the
// settling walk applies its own tolerance.
bool unfixed(const double *lb, const double *ub, int32_t j) { return lb[j] != ub[j]; }

// The largest and the least contribution a * x_j over the bounds; false when infinite.
bool maxterm(double a, double lo, double hi, double *t) {
  // A positive coefficient peaks at the upper bound, any other at the lower: a = -2 on bounds 1 to
  // 4 gives at most -2 and at least -8.
  const double b = a > 0.0 ? hi : lo;
  // On an infinite bound *t stays unset, and the caller must count the term instead of adding it.
  if (mipinfub(b) || mipinflb(b)) return false;
  *t = a * b;
  return true;
}
bool minterm(double a, double lo, double hi, double *t) {
  const double b = a > 0.0 ? lo : hi;
  if (mipinfub(b) || mipinflb(b)) return false;
  *t = a * b;
  return true;
}

}  // namespace

// Rates one trial by a factor near 1, whose logarithm heurimprove adds to a running sum, so
// factors multiply over the calls: two node-limit stops without a solution give 0.95 x 0.95 =
// 0.9025. The order of the tests matters, since several conditions can hold at once.
double heurimprovefactor(bool found, int status, double nodes) {
  if (!found) {
    if (status == ZLV_NODE_LIMIT) return 0.95;
    if (status == ZLV_TIME_LIMIT || status == ZLV_WORK_LIMIT) return 1.2;
    // This comes before the test for finished searches, so an infeasible or optimal end yields
    // 0.95 only when at most one node was used.
    if (nodes > 1.0) return 1.02;
    if (status == 0 || status == ZLV_OPTIMAL || status == ZLV_INFEASIBLE ||
        status == ZLV_INF_OR_UNBD || status == ZLV_CUTOFF) {
      return 0.95;
    }
    return 1.02;
  }
  // A node count left at its start value of -1 also lands here, whatever the status.
  if (nodes <= 1.0) return 0.95;
  if (status == ZLV_OPTIMAL || status == ZLV_CUTOFF) return 1.0;
  if (status == ZLV_NODE_LIMIT) return 0.98;
  if (status == ZLV_TIME_LIMIT || status == ZLV_WORK_LIMIT) return 1.02;
  return 1.0;
}

// Appends the free columns of one item to out, which already holds *count entries, and marks them
// so that later items pass over them. Non-continuous columns are accepted in every mode; for
// continuous ones mode 0 takes none, mode 1 all, mode 2 those at zero in the point, and mode 3
// those in a product with a free, unmarked continuous partner.
void heurcncollect(const double *lb, const double *ub, const char *vtype, const double *point,
                   int mode, uint64_t *rng, int32_t nlin, const int32_t *lin, int32_t nprod,
                   const int32_t *prod1, const int32_t *prod2, int32_t *count, int32_t *out,
                   char *marks, workctr *work) {
  const int32_t start = *count;
  int32_t len = start;
  double units = 0.0;
  const auto take = [&](int32_t j, int32_t partner, bool product) {
    units += 5.0;
    if (!unfixed(lb, ub, j) || marks[j] != 0) return;
    bool ok = vtype[j] != 'C';
    if (!ok) {
      if (mode == 1) {
        ok = true;
      } else if (mode == 2) {
        ok = std::fabs(point[j]) <= 1e-10;
      } else if (mode == 3 && product) {
        // The product test has to come first: linear entries pass -1 as partner, which must not be
        // used as an index.
        ok = vtype[partner] == 'C' && unfixed(lb, ub, partner) && marks[partner] == 0;
      }
    }
    if (!ok) return;
    out[len++] = j;
    marks[j] = 1;
    units += 2.0;
  };
  for (int32_t q = 0; q < nlin; ++q) take(lin[q], -1, false);
  for (int32_t q = 0; q < nprod; ++q) take(prod1[q], prod2[q], true);
  // The second pass sees the marks of the first: for a lone pair of free continuous columns in
  // mode 3, the first factor is taken and the second then left out.
  for (int32_t q = 0; q < nprod; ++q) take(prod2[q], prod1[q], true);
  const int32_t seg = len - start;
  for (int32_t j = 0; j < seg; ++j) {
    // Only the part appended by this call is mixed, so the order of the items is kept. An empty
    // part runs no iteration and thus never divides by zero.
    std::swap(out[start + j], out[start + rngint(rng) % seg]);
  }
  *count = len;
  workcharge(work, units);
}

int heurcnwalk(ZLVenv *env, mipsearch *search, const double *point, uint64_t *rng, int cont,
               int32_t nitems, const int32_t *items, int32_t *count, int32_t *out, workctr *work) {
  const mipprob &p = search->prob;
  const double *lb = mipcurlb(search);
  const double *ub = mipcurub(search);
  heurarray<char> marks(env, static_cast<size_t>(std::max(p.n, 1)), true);
  heurarray<int32_t> lin(env, static_cast<size_t>(std::max(p.n, 1)), false);
  if (!marks.ok() || !lin.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // Columns already in the list are marked first, so the walk can extend a list without repeating
  // any of them.
  for (int32_t q = 0; q < *count; ++q) marks[out[q]] = 1;
  for (int32_t t = 0; t < nitems; ++t) {
    if (*count >= p.n) break;
    workcharge(work, 3.0);
    const int32_t k = items[t];
    int32_t nlin = 0;
    int mode;
    if (k < p.m) {
      // lin has room for n entries, which relies on a row or SOS constraint naming a column at
      // most once.
      for (int64_t q = p.rbeg[k]; q < p.rbeg[k + 1]; ++q) lin[nlin++] = p.rind[q];
      mode = cont != 0 ? 1 : 0;
    } else {
      const int32_t s = k - p.m;
      for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) lin[nlin++] = p.sosind[q];
      // Without cont, an SOS constraint still contributes its continuous columns that are zero in
      // the point, while a linear row contributes none.
      mode = cont != 0 ? 1 : 2;
    }
    heurcncollect(lb, ub, p.vtype, point, mode, rng, nlin, lin.get(), 0, nullptr, nullptr, count,
                  out, marks.get(), work);
  }
  return 0;
}

// Walks the columns in neighbourhood order, treating each as if fixed, and lists them grouped by
// the item whose last requirement they meet. On entry list holds *count columns to walk first; on
// success it is overwritten by the result, in which each column appears at most once, so it needs
// room for n.
int heurcnsettle(ZLVenv *env, mipnode *node, const double *point, uint64_t *rng, int32_t *count,
                 int32_t *list, workctr *work) {
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const size_t nn = static_cast<size_t>(std::max(n, 1));
  const size_t mm = static_cast<size_t>(std::max(p.m, 1));
  const size_t ns = static_cast<size_t>(std::max(p.nsos, 1));
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double feastol = s->feastol;
  const double tol = s->inttol;
  const nodelpinfo *info = node->data->lp;
  const double *xlp = info != nullptr ? info->x : nullptr;
  const double *rc = info != nullptr ? info->rc : nullptr;
  heurarray<double> key(env, nn, false), scratch(env, nn, false);
  heurarray<int32_t> order(env, nn, false), preset(env, nn, false), walk(env, nn, false);
  heurarray<char> chosen(env, nn, true), output(env, nn, true), rowopen(env, mm, true);
  heurarray<double> maxexc(env, mm, false), minexc(env, mm, false);
  heurarray<int32_t> maxinf(env, mm, false), mininf(env, mm, false);
  heurarray<int32_t> soscnt(env, ns, false), sosbeg(env, nn + 1, true);
  heurarray<int32_t> sosof(env, static_cast<size_t>(std::max(p.nsos > 0 ? p.sosbeg[p.nsos] : 0, 1)),
                           false);
  heurarray<char> sosopen(env, ns, true);
  heurarray<int32_t> settled(env, mm + ns, false);
  if (!key.ok() || !scratch.ok() || !order.ok() || !preset.ok() || !walk.ok() || !chosen.ok() ||
      !output.ok() || !rowopen.ok() || !maxexc.ok() || !minexc.ok() || !maxinf.ok() ||
      !mininf.ok() || !soscnt.ok() || !sosbeg.ok() || !sosof.ok() || !sosopen.ok() ||
      !settled.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // 1. The neighbourhood order with the caller's list first; the columns it leaves out go to
  // random places after the list.
  const int32_t npre = *count;
  // The input is copied because the same array receives the output during the walk.
  std::copy(list, list + npre, preset.get());
  int32_t len = 0;
  heurfixorder(p, p.vtype, rng, xlp, point, point, rc, npre, preset.get(), key.get(), order.get(),
               scratch.get(), &len, nullptr);
  for (int32_t j = 0; j < n; ++j) {
    // The key 1e101 marks the columns that heurfixorder left out of the order.
    if (key[j] != 1e101) continue;
    // Any place from npre to len can be drawn: with npre = 2 and len = 5 the remainder is 0 to 3
    // and the place 2 to 5. The entry found there moves to the end, so the first npre places stay
    // untouched.
    const int32_t pos = npre + rngint(rng) % (len - npre + 1);
    order[len] = order[pos];
    order[pos] = j;
    ++len;
  }
  // 2. What each item lacks to be settled by the columns fixed so far.
  double units = 0.0;
  for (int32_t i = 0; i < p.m; ++i) {
    units += 6.0;
    // hi and lo are the largest and least row activity minus the right-hand side, with infinite
    // terms counted apart. For x + y <= 4 with both columns in 0 to 3, hi is 6 - 4 = 2 and the row
    // is open.
    double hi = -p.rhs[i], lo = -p.rhs[i];
    int32_t hinf = 0, linf = 0;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      const int32_t j = p.rind[q];
      double t;
      if (maxterm(p.rval[q], lb[j], ub[j], &t)) {
        hi += t;
      } else {
        ++hinf;
      }
      if (minterm(p.rval[q], lb[j], ub[j], &t)) {
        lo += t;
      } else {
        ++linf;
      }
    }
    units += static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
    maxexc[i] = hi;
    maxinf[i] = hinf;
    minexc[i] = lo;
    mininf[i] = linf;
    const bool eq = p.sense[i] == '=';
    // A row that is not an equality is treated as <=, so only its largest activity matters; an
    // equality must be met from both sides. Rows settled here are never reopened and send no
    // columns.
    const bool done = hinf == 0 && hi <= feastol && (!eq || (linf == 0 && lo >= -feastol));
    rowopen[i] = done ? 0 : 1;
  }
  for (int32_t k = 0; k < p.nsos; ++k) {
    units += 5.0;
    int32_t c = 0;
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      units += 2.0;
      const int32_t j = p.sosind[q];
      // Counted are the members still to be held at zero: free, able to be nonzero, and zero in
      // the point.
      if (unfixed(lb, ub, j) && std::max(std::fabs(lb[j]), std::fabs(ub[j])) > tol &&
          std::fabs(point[j]) <= tol) {
        ++c;
      }
      sosbeg[j + 1]++;
    }
    soscnt[k] = c;
    sosopen[k] = c > 0 ? 1 : 0;
  }
  // The SOS constraints of each column.
  for (int32_t j = 0; j < n; ++j) sosbeg[j + 1] += sosbeg[j];
  {
    // fill advances while the memberships are written; sosbeg must keep the start of each column's
    // range for the walk.
    std::vector<int32_t> fill(sosbeg.get(), sosbeg.get() + n);
    for (int32_t k = 0; k < p.nsos; ++k) {
      for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) sosof[fill[p.sosind[q]]++] = k;
    }
  }
  // 4. The walk.
  int32_t nout = 0, nwalk = 0;
  for (int32_t t = 0; t < len; ++t) {
    const int32_t c = order[t];
    if (!(ub[c] - lb[c] > 1e-13) || chosen[c] != 0) continue;
    chosen[c] = 1;
    walk[nwalk++] = c;
    // Row activities use the LP value when there is one, whereas the SOS tests below look at the
    // point.
    const double v = xlp != nullptr ? xlp[c] : point[c];
    int32_t nset = 0;
    for (int64_t q = p.cbeg[c]; q < p.cbeg[c + 1]; ++q) {
      const int32_t i = p.cind[q];
      // The sums of a settled row are no longer updated, as nothing reads them again.
      if (rowopen[i] == 0) continue;
      units += 5.0;
      const double a = p.cval[q];
      double old;
      if (maxterm(a, lb[c], ub[c], &old)) {
        maxexc[i] -= old;
      } else {
        maxinf[i]--;
      }
      // The column's extreme term is replaced by its value. In the row x + y <= 4 from above,
      // taking x at 1 changes the excess from 2 to 2 - 3 + 1 = 0, which settles the row although y
      // is still free.
      maxexc[i] += a * v;
      const bool eq = p.sense[i] == '=';
      if (eq) {
        if (minterm(a, lb[c], ub[c], &old)) {
          minexc[i] -= old;
        } else {
          mininf[i]--;
        }
        minexc[i] += a * v;
      }
      if (maxinf[i] == 0 && maxexc[i] <= 1e-6 && (!eq || (mininf[i] == 0 && minexc[i] >= -1e-6))) {
        rowopen[i] = 0;
        settled[nset++] = i;
      }
    }
    if (std::fabs(point[c]) <= tol) {
      for (int32_t q = sosbeg[c]; q < sosbeg[c + 1]; ++q) {
        const int32_t k = sosof[q];
        if (sosopen[k] == 0) continue;
        // The constraint is settled when the last of its counted zero members has been walked.
        if (--soscnt[k] <= 0) {
          sosopen[k] = 0;
          settled[nset++] = p.m + k;
        }
      }
    }
    cyclicshuffle(settled.get(), nset, rng);
    for (int32_t r = 0; r < nset; ++r) {
      const int32_t item = settled[r];
      const int32_t from = nout;
      const auto send = [&](int32_t j, bool sos) {
        units += 3.0;
        // Columns the walk has not reached are left out, since the item was settled without them,
        // and a column sent by an earlier item keeps its earlier place.
        if (chosen[j] == 0 || output[j] != 0) return;
        if (sos && std::fabs(point[j]) > tol) return;
        output[j] = 1;
        list[nout++] = j;
      };
      if (item < p.m) {
        for (int64_t q = p.rbeg[item]; q < p.rbeg[item + 1]; ++q) send(p.rind[q], false);
      } else {
        const int32_t k = item - p.m;
        for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) send(p.sosind[q], true);
      }
      // The shuffle covers only what this item added, so the groups stay in the order in which
      // their items were settled.
      cyclicshuffle(list + from, nout - from, rng);
    }
  }
  // 5. The chosen columns no settled item sent, in walk order.
  for (int32_t t = 0; t < nwalk; ++t) {
    const int32_t c = walk[t];
    if (output[c] == 0) {
      output[c] = 1;
      list[nout++] = c;
    }
  }
  workcharge(work, units);
  *count = nout;
  return 0;
}

int heurlinesearch(ZLVenv *env, mipnode *node, const double *point, uint64_t *rng, int type,
                   int32_t *count, int32_t *out, workctr *work) {
  *count = 0;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  // Types outside 0 to 5 fall back to 1, all items mixed in random order.
  if (type < 0 || type > 5) type = 1;
  if (type == 0) {
    const int rc = heurcnsettle(env, node, point, rng, count, out, work);
    if (rc != 0) *count = 0;
    return rc;
  }
  const int32_t nitems = p.m + p.nsos;
  heurarray<int32_t> items(env, static_cast<size_t>(std::max(nitems, 1)), false);
  if (!items.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t len = 0;
  // Types 2 and 4 let the walk take continuous columns as well.
  int cont = type == 2 || type == 4 ? 1 : 0;
  if (type == 1 || type == 4) {
    for (int32_t k = 0; k < nitems; ++k) items[len++] = k;
    cyclicshuffle(items.get(), len, rng);
  } else {
    // The groups in the order nonlinear, product, quadratic rows (none here), SOS constraints,
    // linear rows (left out by type 3); each group in random order.
    for (int32_t k = 0; k < p.nsos; ++k) items[len++] = p.m + k;
    cyclicshuffle(items.get(), len, rng);
    if (type != 3) {
      const int32_t from = len;
      for (int32_t i = 0; i < p.m; ++i) items[len++] = i;
      cyclicshuffle(items.get() + from, len - from, rng);
    }
  }
  // *count is still 0 here, so the walk starts with an empty list.
  int rc = heurcnwalk(env, s, point, rng, cont, len, items.get(), count, out, work);
  // For type 3 the list from the SOS constraints becomes the settling walk's leading columns;
  // without SOS constraints that list is empty and the walk starts as in type 0.
  if (rc == 0 && type == 3) rc = heurcnsettle(env, node, point, rng, count, out, work);
  if (rc != 0) *count = 0;
  return rc;
}

int heurimprove(mipnode *node, mipworker *worker, uint64_t *rng, int type, int32_t *calls,
                double *logsum, double budget, double *objout, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const double *point = heurrinsref(s, worker);
  // Without a reference point there is nothing to fix towards, and without rows or SOS constraints
  // there is no item to walk.
  if (point == nullptr || worker == nullptr || p.m + p.nsos == 0) return 0;
  ZLVenv *env = mipenv(s);
  const size_t n = static_cast<size_t>(std::max(p.n, 1));
  heurarray<int32_t> cols(env, n, false);
  heurarray<double> targets(env, n, false);
  if (!cols.ok() || !targets.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t count = 0;
  int rc = heurlinesearch(env, node, point, rng, type, &count, cols.get(), work);
  if (rc != 0) return rc;
  const double *lb = worker->dom->lb;
  const double *ub = worker->dom->ub;
  for (int32_t q = 0; q < count; ++q) {
    const int32_t j = cols[q];
    // Rounding removes the tolerance left in the point, such as 0.9999999 for 1. The clamp uses
    // the worker's bounds, which need not contain the reference point.
    const double v = mipisint(p, j) ? std::floor(point[j] + 0.5) : point[j];
    targets[q] = std::min(ub[j], std::max(lb[j], v));
  }
  double obj = MIP_INF, nodes = -1.0;
  int status = 0;
  rc = heurfixprop(HEUR_IMPROVE, node, worker, count, cols.get(), nullptr, HEUR_IMPROVEFRAC, budget,
                   targets.get(), 0, 0, 0, &obj, &status, &nodes, work);
  if (objout != nullptr) *objout = obj;
  // The rating is skipped after an error and when the status is ZLV_LOADED, so calls and logsum
  // advance only for trials that are rated.
  if (rc == 0 && logsum != nullptr && status != ZLV_LOADED) {
    if (calls != nullptr) ++*calls;
    *logsum += std::log(heurimprovefactor(obj < MIP_INF, status, nodes));
  }
  return rc;
}

int heurimproveentry(heurargs &a) {
  // The mode field carries the type of order, and a.rng must point to a state, because the
  // shuffles draw from it directly.
  return heurimprove(a.node, a.worker, a.rng, a.mode, a.counter, a.logsum, a.budget, a.objout,
                     a.work);
}

}  // namespace zelvon
