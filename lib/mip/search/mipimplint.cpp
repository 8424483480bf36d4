// Implied integers at search setup.
#include "mip/search/mipimplint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

inline bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

// The continuous column of an equation with exactly one, and whether the row makes it integer.
int32_t impliedcol(const mipprob &p, int32_t i) {
  int32_t y = -1;
  double a = 0.0;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    if (p.vtype[p.rind[k]] == 'C') {
      y = p.rind[k];
      a = p.rval[k];
      break;
    }
  }
  if (y < 0 || !integral(p.rhs[i] / a)) return -1;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    if (p.rind[k] != y && !integral(p.rval[k] / a)) return -1;
  }
  return y;
}

}  // namespace

int mipimplint(mipsearch *s, int32_t *count, workctr *work) {
  *count = 0;
  mipprob &p = s->prob;
  if (p.m == 0 || p.nint == p.n) return 0;
  ZLVenv *env = mipenv(s);
  const double inttol = env->par[P_IntFeasTol].d;
  auto *cont = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(p.m), sizeof(int32_t)));
  auto *queue = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(p.m)));
  if (cont == nullptr || queue == nullptr) {
    envfree(env, cont);
    envfree(env, queue);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t tail = 0;
  for (int32_t i = 0; i < p.m; ++i) {
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k)
      cont[i] += p.vtype[p.rind[k]] == 'C' ? 1 : 0;
    if (p.sense[i] == '=' && cont[i] == 1) queue[tail++] = i;
  }
  // Each equation enters the queue at most once: its count only falls, and it is queued when
  // it reaches exactly one.
  for (int32_t head = 0; head < tail; ++head) {
    const int32_t i = queue[head];
    if (cont[i] != 1) continue;
    const int32_t y = impliedcol(p, i);
    if (y < 0) continue;
    if (!mipinflb(p.lb[y])) p.lb[y] = std::ceil(p.lb[y] - inttol);
    if (!mipinfub(p.ub[y])) p.ub[y] = std::floor(p.ub[y] + inttol);
    p.vtype[y] = p.lb[y] == 0.0 && p.ub[y] == 1.0 ? 'B' : 'I';
    p.nint++;
    ++*count;
    for (int64_t k = p.cbeg[y]; k < p.cbeg[y + 1]; ++k) {
      const int32_t r = p.cind[k];
      if (--cont[r] == 1 && p.sense[r] == '=') queue[tail++] = r;
    }
  }
  if (work != nullptr) workadd(work, 3.0 * static_cast<double>(p.nnz + p.m) * work->rate);
  envfree(env, cont);
  envfree(env, queue);
  return 0;
}

}  // namespace zelvon

namespace zelvon {

namespace {

// A column whose bounds are equal is a constant of its rows.
inline bool fixedcol(const mipprob &p, int32_t j) { return p.lb[j] == p.ub[j]; }

}  // namespace

int mipnetworkint(mipsearch *s, int32_t *count, workctr *work) {
  mipprob &p = s->prob;
  if (p.nq > 0 || p.nint == p.n || p.m == 0) return 0;
  const int32_t n = p.n;
  const int32_t m = p.m;
  std::vector<char> excluded(static_cast<size_t>(n), 0);
  for (int32_t j = 0; j < n; ++j) {
    if (p.vtype[j] != 'C' || fixedcol(p, j)) continue;
    if ((!mipinflb(p.lb[j]) && !integral(p.lb[j])) || (!mipinfub(p.ub[j]) && !integral(p.ub[j]))) {
      excluded[j] = 1;
    }
  }
  // Per continuous column its first two rows with two or more continuous columns, with the
  // coefficient's sign; a third such row excludes it.
  std::vector<int32_t> row1(static_cast<size_t>(n), -1);
  std::vector<int32_t> row2(static_cast<size_t>(n), -1);
  std::vector<int8_t> sign1(static_cast<size_t>(n), 0);
  std::vector<int8_t> sign2(static_cast<size_t>(n), 0);
  std::vector<char> multirow(static_cast<size_t>(m), 0);
  for (int32_t i = 0; i < m; ++i) {
    double b = p.rhs[i];
    double M = 0.0;
    int32_t cont = 0;
    bool equal = true;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      const int32_t j = p.rind[q];
      if (fixedcol(p, j)) {
        b -= p.rval[q] * 0.5 * (p.lb[j] + p.ub[j]);
      } else if (p.vtype[j] == 'C') {
        const double a = std::fabs(p.rval[q]);
        if (cont++ == 0) M = a;
        if (std::fabs(a - M) > 1e-12 * M) equal = false;
      }
    }
    if (cont == 0) continue;
    bool network = equal && integral(b / M);
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && network; ++q) {
      const int32_t j = p.rind[q];
      if (!fixedcol(p, j) && p.vtype[j] != 'C') network = integral(p.rval[q] / M);
    }
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      const int32_t j = p.rind[q];
      if (p.vtype[j] != 'C' || fixedcol(p, j)) continue;
      if (!network) {
        excluded[j] = 1;
      } else if (cont >= 2) {
        const int8_t sg = p.rval[q] > 0.0 ? 1 : -1;
        if (row1[j] < 0) {
          row1[j] = i;
          sign1[j] = sg;
        } else if (row2[j] < 0) {
          row2[j] = i;
          sign2[j] = sg;
        } else {
          excluded[j] = 1;
        }
      }
    }
    multirow[i] = network && cont >= 2 ? 1 : 0;
  }
  // Components over the rows, breadth first: each row gets a sign under which every column of
  // two rows has opposite signs in them.
  std::vector<std::vector<int32_t>> rowcols(static_cast<size_t>(m));
  for (int32_t j = 0; j < n; ++j) {
    if (p.vtype[j] != 'C' || fixedcol(p, j)) continue;
    if (row1[j] >= 0) rowcols[row1[j]].push_back(j);
    if (row2[j] >= 0) rowcols[row2[j]].push_back(j);
  }
  std::vector<int8_t> orient(static_cast<size_t>(m), 0);
  std::vector<char> member(static_cast<size_t>(n), 0);
  std::vector<int32_t> queue;
  std::vector<int32_t> cols;
  std::vector<char> declare(static_cast<size_t>(n), 0);
  auto takepart = [&](int32_t j) {
    return p.vtype[j] == 'C' && !fixedcol(p, j) && excluded[j] == 0;
  };
  for (int32_t start = 0; start < m; ++start) {
    if (multirow[start] == 0 || orient[start] != 0) continue;
    queue.assign(1, start);
    orient[start] = 1;
    cols.clear();
    bool qualifies = true;
    for (size_t h = 0; h < queue.size(); ++h) {
      const int32_t r = queue[h];
      for (int32_t j : rowcols[r]) {
        if (member[j] == 0) {
          member[j] = 1;
          cols.push_back(j);
        }
        qualifies = qualifies && takepart(j);
        if (row2[j] < 0) continue;
        const bool first = row1[j] == r;
        const int32_t o = first ? row2[j] : row1[j];
        const int8_t sr = first ? sign1[j] : sign2[j];
        const int8_t so = first ? sign2[j] : sign1[j];
        // orient[r] sr = -orient[o] so.
        const int8_t want = static_cast<int8_t>(-orient[r] * sr * so);
        if (orient[o] == 0) {
          orient[o] = want;
          queue.push_back(o);
        } else if (orient[o] != want) {
          qualifies = false;
        }
      }
    }
    // Every continuous column of the component's rows is one of its columns.
    for (int32_t r : queue) {
      for (int64_t q = p.rbeg[r]; q < p.rbeg[r + 1] && qualifies; ++q) {
        const int32_t j = p.rind[q];
        if (p.vtype[j] == 'C' && !fixedcol(p, j) && member[j] == 0) qualifies = false;
      }
    }
    if (!qualifies) continue;
    for (int32_t j : cols) declare[j] = 1;
  }
  // A column in no row with other continuous columns is a component of its own.
  for (int32_t j = 0; j < n; ++j) {
    if (takepart(j) && row1[j] < 0) declare[j] = 1;
  }
  int32_t changed = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (declare[j] == 0 || mipinflb(p.lb[j]) || mipinfub(p.ub[j])) continue;
    if (std::fabs(p.lb[j]) > 1e8 || std::fabs(p.ub[j]) > 1e8) continue;
    p.lb[j] = std::round(p.lb[j]);
    p.ub[j] = std::round(p.ub[j]);
    p.vtype[j] = p.lb[j] == 0.0 && p.ub[j] == 1.0 ? 'B' : 'I';
    p.nint++;
    ++changed;
  }
  *count += changed;
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(p.nnz + n + m) * work->rate);
  return 0;
}

int miprelaxsingletons(mipsearch *s) {
  const mipprob &p = s->prob;
  if (p.nq > 0 || p.nint == 0) return 0;
  std::vector<char> insos(static_cast<size_t>(p.n), 0);
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) insos[p.sosind[q]] = 1;
  }
  std::vector<int32_t> relaxed;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] == 'C' || insos[j] != 0 || p.cbeg[j + 1] - p.cbeg[j] != 1) continue;
    if (std::fabs(p.obj[j]) < 1e-5) continue;
    const int32_t i = p.cind[p.cbeg[j]];
    const double a = p.cval[p.cbeg[j]];
    if (p.sense[i] != '<' || !integral(p.rhs[i] / a) || std::fabs(p.rhs[i] / a) > 1e5) continue;
    bool implied = true;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && implied; ++q) {
      const int32_t k = p.rind[q];
      if (k == j) continue;
      const double r = std::fabs(p.rval[q] / a);
      implied = p.vtype[k] != 'C' && r >= 1e-5 && r <= 1e5 && integral(r);
    }
    if (implied) relaxed.push_back(j);
  }
  if (relaxed.empty()) return 0;
  ZLVenv *env = mipenv(s);
  const size_t total = static_cast<size_t>(p.n) + static_cast<size_t>(p.m);
  envfree(env, s->relaxsingletypes);
  s->relaxsingletypes = static_cast<char *>(envmalloc(env, std::max<size_t>(total, 1)));
  if (s->relaxsingletypes == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::copy(p.vtype, p.vtype + p.n, s->relaxsingletypes);
  std::fill(s->relaxsingletypes + p.n, s->relaxsingletypes + total, 'C');
  for (int32_t j : relaxed) s->relaxsingletypes[j] = 'C';
  return 0;
}

}  // namespace zelvon
