// The push of defined variables (see nldefvarpush.h).
#include "nonlinear/funcapprox/nldefvarpush.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

using ivec = std::vector<int32_t, envallocator<int32_t>>;

// The columns a row reads (its argument, or the VARIABLE nodes of its expression), valid ones
// only.
template <class F>
void forreads(const nlrow *row, int32_t ncols, F &&f) {
  if (nlrowisnl(row) != 0) {
    const nlexpr *e = nlrowexpr(row);
    if (e == nullptr) return;
    for (int32_t k = 0; k < e->nnodes; ++k) {
      if (e->opcode[k] != NLOP_VARIABLE) continue;
      const int32_t c = nlexprcol(e->data[k]);
      if (c >= 0 && c < ncols) f(c);
    }
    return;
  }
  const int32_t a = nlrowargvar(row);
  if (a >= 0 && a < ncols) f(a);
}

// The value the row gives its result at the point; false when it has none there.
int rowvalue(ZLVenv *env, const nlrow *row, const double *point, double *value, bool *has) {
  *has = false;
  if (nlrowisnl(row) != 0) {
    double v = 0.0;
    const int rc = nlexpreval(env, nlrowexpr(row), point, &v);
    if (rc != 0) return rc;
    if (v == NLEVAL_UNDEF || !std::isfinite(v)) return 0;
    *value = v;
    *has = true;
    return 0;
  }
  const double x = point[nlrowargvar(row)];
  if (x == NLROW_NOVALUE) return 0;
  const double v = nlrowfuncat(row, 0.0, x);
  if (v >= 1e100 || !std::isfinite(v)) return 0;
  *value = v;
  *has = true;
  return 0;
}

int push(ZLVenv *env, int32_t ncols, int32_t count, nlrow *const *rows, double *point,
         double *amount) {
  const envallocator<int32_t> alloc(env);
  // The defining row of each column: -1 none, -2 several equality rows.
  ivec def(static_cast<size_t>(std::max(ncols, 1)), -1, alloc);
  for (int32_t i = 0; i < count; ++i) {
    const nlrow *r = rows[i];
    const int32_t y = nlrowresvar(r);
    if (nlrowsense(r) != '=' || y < 0 || y >= ncols) continue;
    if (nlrowisnl(r) == 0 && (nlrowargvar(r) < 0 || nlrowargvar(r) >= ncols)) continue;
    int32_t &d = def[static_cast<size_t>(y)];
    d = d == -1 ? i : -2;
  }
  // A row reading its own result does not define it.
  ivec defined(alloc);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t y = nlrowresvar(rows[i]);
    if (y < 0 || y >= ncols || def[static_cast<size_t>(y)] != i) continue;
    bool self = false;
    forreads(rows[i], ncols, [&](int32_t c) { self = self || c == y; });
    if (self) {
      def[static_cast<size_t>(y)] = -2;
    } else {
      defined.push_back(i);
    }
  }
  // Dependencies between defining rows: a row waits for the rows defining the columns it reads.
  const size_t nd = defined.size();
  ivec slot(static_cast<size_t>(std::max(count, 1)), -1, alloc);
  for (size_t k = 0; k < nd; ++k) slot[static_cast<size_t>(defined[k])] = static_cast<int32_t>(k);
  ivec waits(nd, 0, alloc);
  ivec outbeg(nd + 1, 0, alloc);
  auto edges = [&](auto &&f) {
    for (size_t k = 0; k < nd; ++k) {
      forreads(rows[defined[k]], ncols, [&](int32_t c) {
        const int32_t d = def[static_cast<size_t>(c)];
        if (d >= 0) f(static_cast<size_t>(slot[static_cast<size_t>(d)]), k);
      });
    }
  };
  edges([&](size_t from, size_t to) {
    ++outbeg[from + 1];
    ++waits[to];
  });
  for (size_t k = 0; k < nd; ++k) outbeg[k + 1] += outbeg[k];
  ivec out(static_cast<size_t>(outbeg[nd]), 0, alloc);
  ivec fill(outbeg.begin(), outbeg.end() - 1, alloc);
  edges([&](size_t from, size_t to) { out[static_cast<size_t>(fill[from]++)] = static_cast<int32_t>(to); });
  // Rows in order, each once all rows it waits for are done; rows on a cycle never become ready.
  ivec ready(alloc);
  for (size_t k = 0; k < nd; ++k) {
    if (waits[k] == 0) ready.push_back(static_cast<int32_t>(k));
  }
  double moved = 0.0;
  for (size_t head = 0; head < ready.size(); ++head) {
    const size_t k = static_cast<size_t>(ready[head]);
    const nlrow *r = rows[defined[k]];
    double v = 0.0;
    bool has = false;
    const int rc = rowvalue(env, r, point, &v, &has);
    if (rc != 0) {
      if (amount != nullptr) *amount = moved;
      return rc;
    }
    if (has) {
      double &y = point[nlrowresvar(r)];
      if (y != NLROW_NOVALUE) moved = std::max(moved, std::fabs(v - y));
      y = v;
    }
    for (int32_t q = outbeg[k]; q < outbeg[k + 1]; ++q) {
      const size_t t = static_cast<size_t>(out[static_cast<size_t>(q)]);
      if (--waits[t] == 0) ready.push_back(static_cast<int32_t>(t));
    }
  }
  if (amount != nullptr) *amount = moved;
  return 0;
}

}  // namespace

int nldefvarpushrows(ZLVenv *env, int32_t ncols, int32_t count, nlrow *const *rows, double *point,
                     double *amount) {
  if (amount != nullptr) *amount = 0.0;
  if (count <= 0 || rows == nullptr) return 0;
  try {
    return push(env, ncols, count, rows, point, amount);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int nldefvarpush(ZLVmodel *model, double *point, double *amount) {
  if (amount != nullptr) *amount = 0.0;
  if (model == nullptr || model->data == nullptr) return 0;
  int32_t count = 0;
  nlrow *const *rows = nlrowmodelrows(model, &count);
  return nldefvarpushrows(model->env, model->data->numvars, count, rows, point, amount);
}

}  // namespace zelvon
