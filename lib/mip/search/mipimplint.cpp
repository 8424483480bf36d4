// Implied integers at search setup.
#include "mip/search/mipimplint.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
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

namespace {

// Work arrays over the counting allocator: a failed allocation throws std::bad_alloc, which
// mipimplint reports as 10001.
template <typename T>
using envvec = std::vector<T, envallocator<T>>;

// Marks the members of the problem's SOS constraints.
envvec<char> sosmembers(ZLVenv *env, const mipprob &p) {
  envvec<char> insos(static_cast<size_t>(p.n), 0, envallocator<char>(env));
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) insos[p.sosind[q]] = 1;
  }
  return insos;
}

// Column y becomes integer: finite bounds rounded inwards with the integrality tolerance.
void declareint(mipprob &p, int32_t y, double inttol) {
  if (!mipinflb(p.lb[y])) p.lb[y] = std::ceil(p.lb[y] - inttol);
  if (!mipinfub(p.ub[y])) p.ub[y] = std::floor(p.ub[y] + inttol);
  p.vtype[y] = p.lb[y] == 0.0 && p.ub[y] == 1.0 ? 'B' : 'I';
  p.nint++;
}

bool integralbounds(const mipprob &p, int32_t j) {
  return (mipinflb(p.lb[j]) || integral(p.lb[j])) && (mipinfub(p.ub[j]) || integral(p.ub[j]));
}

// The optimality arguments of the implied-integer step. Each declares continuous columns integer
// that take an integral value at some optimal point (not at every feasible one), so they run
// only with dual reductions allowed and a linear objective.
class dualrules {
 public:
  dualrules(mipsearch *s, envvec<int32_t> &cont)
      : env_(mipenv(s)),
        p_(s->prob),
        cont_(cont),
        insos_(sosmembers(env_, s->prob)),
        inttol_(env_->par[P_IntFeasTol].d),
        declared_(envallocator<saved>(env_)) {}

  // Dual rounding: a continuous column that may move down (objective not negative, integral
  // lower bound, every row it tightens that way integral for it) or up (the mirror) takes the
  // integral value next to it at no cost, rows that it loosens aside. A declared column may make
  // the last continuous column of a row integral there, so that column is examined again.
  void rounding() {
    envvec<int32_t> queue{envallocator<int32_t>(env_)};
    envvec<char> queued(static_cast<size_t>(p_.n), 0, envallocator<char>(env_));
    for (int32_t y = 0; y < p_.n; ++y) {
      if (p_.vtype[y] == 'C' && insos_[y] == 0) {
        queue.push_back(y);
        queued[y] = 1;
      }
    }
    for (size_t h = 0; h < queue.size(); ++h) {
      const int32_t y = queue[h];
      queued[y] = 0;
      if (p_.vtype[y] != 'C' || !roundable(y)) continue;
      declare(y);
      for (int64_t k = p_.cbeg[y]; k < p_.cbeg[y + 1]; ++k) {
        const int32_t i = p_.cind[k];
        if (cont_[i] != 1 || p_.sense[i] != '<') continue;
        const int32_t last = lastcont(i);
        if (last >= 0 && queued[last] == 0 && insos_[last] == 0 && integralrow(i)) {
          queue.push_back(last);
          queued[last] = 1;
        }
      }
    }
  }

  // Inequality rows over column singletons of one coefficient magnitude w with integral data
  // divided by w: the row's singletons, the other columns fixed, solve a one-row LP whose
  // vertices are integral, so its singletons are declared integer.
  void equalcoefficients() {
    for (int32_t i = 0; i < p_.m; ++i) {
      if (p_.sense[i] != '<' || cont_[i] == 0) continue;
      double w = 0.0;
      if (!unitrow(i, &w)) continue;
      for (int64_t q = p_.rbeg[i]; q < p_.rbeg[i + 1]; ++q) {
        const int32_t j = p_.rind[q];
        if (p_.vtype[j] != 'C') continue;
        p_.lb[j] = mipinflb(p_.lb[j]) ? p_.lb[j] : std::round(p_.lb[j]);
        p_.ub[j] = mipinfub(p_.ub[j]) ? p_.ub[j] : std::round(p_.ub[j]);
        declare(j);
      }
    }
  }

  // Too many declared columns for the model's integer part: all of them are continuous again,
  // with their bounds as they were.
  void cap(int32_t modelints) {
    if (static_cast<int64_t>(declared_.size()) <= 5 * static_cast<int64_t>(modelints)) return;
    for (const saved &d : declared_) {
      p_.vtype[d.col] = 'C';
      p_.lb[d.col] = d.lb;
      p_.ub[d.col] = d.ub;
      p_.nint--;
      for (int64_t k = p_.cbeg[d.col]; k < p_.cbeg[d.col + 1]; ++k) ++cont_[p_.cind[k]];
    }
    declared_.clear();
  }

  // Objective singletons: with integral objective coefficients, every continuous column with a
  // cost a column singleton with integral bounds in a row whose continuous entries are all such
  // singletons, and every row with continuous entries over unit continuous coefficients and
  // integral integer coefficients and right-hand side, the costed singletons take integral
  // values at an optimal vertex. The singletons' own rows are held to that form as well: a
  // singleton of coefficient 2 in x - 2 y <= 0 takes y = 0.5 at the optimum.
  int32_t objsingletons() {
    envvec<char> costed(static_cast<size_t>(p_.n), 0, envallocator<char>(env_));
    envvec<int32_t> cols{envallocator<int32_t>(env_)};
    for (int32_t j = 0; j < p_.n; ++j) {
      if (!integral(std::fabs(p_.obj[j]))) return 0;
      if (p_.vtype[j] != 'C' || p_.obj[j] == 0.0) continue;
      if (p_.cbeg[j + 1] - p_.cbeg[j] != 1 || insos_[j] != 0 || !integralbounds(p_, j)) return 0;
      costed[j] = 1;
      cols.push_back(j);
    }
    if (cols.empty()) return 0;
    for (int32_t j : cols) {
      const int32_t i = p_.cind[p_.cbeg[j]];
      for (int64_t q = p_.rbeg[i]; q < p_.rbeg[i + 1]; ++q) {
        const int32_t k = p_.rind[q];
        if (p_.vtype[k] == 'C' && costed[k] == 0) return 0;
      }
    }
    for (int32_t i = 0; i < p_.m; ++i) {
      if (cont_[i] == 0) continue;
      if (!integral(std::fabs(p_.rhs[i]))) return 0;
      for (int64_t q = p_.rbeg[i]; q < p_.rbeg[i + 1]; ++q) {
        const double a = std::fabs(p_.rval[q]);
        if (p_.vtype[p_.rind[q]] == 'C' ? std::fabs(a - 1.0) > 1e-13 : !integral(a)) return 0;
      }
    }
    for (int32_t j : cols) {
      declareint(p_, j, inttol_);
      for (int64_t k = p_.cbeg[j]; k < p_.cbeg[j + 1]; ++k) --cont_[p_.cind[k]];
    }
    return static_cast<int32_t>(cols.size());
  }

  int32_t count() const { return static_cast<int32_t>(declared_.size()); }

 private:
  struct saved {
    int32_t col;
    double lb, ub;
  };

  void declare(int32_t y) {
    declared_.push_back({y, p_.lb[y], p_.ub[y]});
    declareint(p_, y, inttol_);
    for (int64_t k = p_.cbeg[y]; k < p_.cbeg[y + 1]; ++k) --cont_[p_.cind[k]];
  }

  // The continuous column of a row with exactly one.
  int32_t lastcont(int32_t i) const {
    for (int64_t q = p_.rbeg[i]; q < p_.rbeg[i + 1]; ++q) {
      if (p_.vtype[p_.rind[q]] == 'C') return p_.rind[q];
    }
    return -1;
  }

  // An inequality row with one continuous column of coefficient a, b / a and every a_j / a
  // integral: it bounds that column by an integral value at integer points.
  bool integralrow(int32_t i) const {
    if (p_.sense[i] != '<' || cont_[i] != 1) return false;
    double a = 0.0;
    for (int64_t q = p_.rbeg[i]; q < p_.rbeg[i + 1]; ++q) {
      if (p_.vtype[p_.rind[q]] == 'C') a = p_.rval[q];
    }
    if (a == 0.0 || !integral(p_.rhs[i] / a)) return false;
    for (int64_t q = p_.rbeg[i]; q < p_.rbeg[i + 1]; ++q) {
      if (p_.vtype[p_.rind[q]] != 'C' && !integral(p_.rval[q] / a)) return false;
    }
    return true;
  }

  bool roundable(int32_t y) const {
    bool down = p_.obj[y] > -1e-10 && (mipinflb(p_.lb[y]) || integral(p_.lb[y]));
    bool up = p_.obj[y] < 1e-10 && (mipinfub(p_.ub[y]) || integral(p_.ub[y]));
    for (int64_t k = p_.cbeg[y]; k < p_.cbeg[y + 1] && (down || up); ++k) {
      const int32_t i = p_.cind[k];
      const double a = p_.cval[k];
      if (p_.sense[i] == '=') return false;
      const bool tight = a < -1e-10 || a > 1e-10;
      if (!tight) continue;
      const bool ok = integralrow(i);
      if (a < -1e-10 && !ok) down = false;
      if (a > 1e-10 && !ok) up = false;
    }
    return down || up;
  }

  // Whether row i's continuous columns are column singletons outside every SOS with integral
  // bounds, all of one magnitude w, with b / w and the integer coefficients over w integral.
  bool unitrow(int32_t i, double *wout) const {
    double w = 0.0;
    for (int64_t q = p_.rbeg[i]; q < p_.rbeg[i + 1]; ++q) {
      const int32_t j = p_.rind[q];
      if (p_.vtype[j] != 'C') continue;
      if (p_.cbeg[j + 1] - p_.cbeg[j] != 1 || insos_[j] != 0) return false;
      if (!integralbounds(p_, j)) return false;
      const double a = std::fabs(p_.rval[q]);
      if (w == 0.0) w = a;
      if (std::fabs(a - w) > 1e-13 * w) return false;
    }
    if (w == 0.0 || !integral(p_.rhs[i] / w)) return false;
    for (int64_t q = p_.rbeg[i]; q < p_.rbeg[i + 1]; ++q) {
      if (p_.vtype[p_.rind[q]] != 'C' && !integral(p_.rval[q] / w)) return false;
    }
    *wout = w;
    return true;
  }

  ZLVenv *env_;
  mipprob &p_;
  envvec<int32_t> &cont_;
  envvec<char> insos_;
  double inttol_;
  envvec<saved> declared_;
};

// Upper bounds of the row slacks over the bounds the step starts from: b - L for a '<' row whose
// minimum activity L is finite, 1e100 where it is not, 0 for an equation. 10001 on allocation
// failure.
int slackbounds(mipsearch *s) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  envfree(env, s->slackub);
  s->slackub = static_cast<double *>(
      envmalloc(env, sizeof(double) * std::max<size_t>(static_cast<size_t>(p.m), 1)));
  if (s->slackub == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.sense[i] == '=') {
      s->slackub[i] = 0.0;
      continue;
    }
    bool finite = true;
    double L = 0.0;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && finite; ++q) {
      const int32_t j = p.rind[q];
      const double a = p.rval[q];
      const double bound = a > 0.0 ? p.lb[j] : p.ub[j];
      finite = a > 0.0 ? !mipinflb(bound) : !mipinfub(bound);
      L += a * bound;
    }
    s->slackub[i] = finite ? p.rhs[i] - L : MIP_INF;
  }
  return 0;
}

// Row slacks: a row without continuous entries whose right-hand side and coefficients are
// integral has an integral slack: its upper bound is rounded down, and the slack is binary when
// that bound is 1. 10001 on allocation failure.
int slacktypes(mipsearch *s, const envvec<int32_t> &cont) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double inttol = env->par[P_IntFeasTol].d;
  envfree(env, s->slacktypes);
  s->slacktypes =
      static_cast<char *>(envmalloc(env, std::max<size_t>(static_cast<size_t>(p.m), 1)));
  if (s->slacktypes == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < p.m; ++i) {
    char type = cont[i] == 0 && integral(p.rhs[i]) ? 'I' : 'C';
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && type == 'I'; ++q) {
      if (!integral(p.rval[q])) type = 'C';
    }
    double &ub = s->slackub[i];
    if (type == 'I' && ub < MIP_INF) {
      // Rounded with FeasibilityTol as well: coefficients count as integral within 1e-10, and
      // at large bounds the slack strays from an integer by more than a small IntFeasTol.
      ub = std::floor(ub + std::max(inttol, env->par[P_FeasibilityTol].d));
      if (ub == 1.0) type = 'B';
    }
    s->slacktypes[i] = type;
  }
  return 0;
}

int implint(mipsearch *s, int32_t *count, workctr *work) {
  mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const double inttol = env->par[P_IntFeasTol].d;
  const int32_t modelints = p.nint;
  if (slackbounds(s) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  envvec<int32_t> cont(static_cast<size_t>(p.m), 0, envallocator<int32_t>(env));
  envvec<int32_t> queue{envallocator<int32_t>(env)};
  queue.reserve(static_cast<size_t>(p.m));
  for (int32_t i = 0; i < p.m; ++i) {
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k)
      cont[i] += p.vtype[p.rind[k]] == 'C' ? 1 : 0;
    if (p.sense[i] == '=' && cont[i] == 1) queue.push_back(i);
  }
  // Each equation enters the queue at most once: its count only falls, and it is queued when
  // it reaches exactly one.
  for (size_t head = 0; head < queue.size(); ++head) {
    const int32_t i = queue[head];
    if (cont[i] != 1) continue;
    const int32_t y = impliedcol(p, i);
    if (y < 0) continue;
    declareint(p, y, inttol);
    ++*count;
    for (int64_t k = p.cbeg[y]; k < p.cbeg[y + 1]; ++k) {
      const int32_t r = p.cind[k];
      if (--cont[r] == 1 && p.sense[r] == '=') queue.push_back(r);
    }
  }
  if (work != nullptr) workadd(work, 3.0 * static_cast<double>(p.nnz + p.m) * work->rate);
  if (p.nq == 0 && !mipprobhasq(p) && env->par[P_DualReductions].i == 1 && p.nint < p.n) {
    dualrules rules(s, cont);
    rules.rounding();
    rules.equalcoefficients();
    rules.cap(modelints);
    *count += rules.count();
    if (env->submiplevel == 0) *count += rules.objsingletons();
  }
  return slacktypes(s, cont);
}

}  // namespace

int mipimplint(mipsearch *s, int32_t *count, workctr *work) {
  *count = 0;
  if (s->prob.m == 0) return 0;
  try {
    return implint(s, count, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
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

namespace {

// Relaxed types into *out (kept only when a column changed): the given column types ('C' for
// all without them), 'C' for the row slacks and for the relaxed columns. 0 or 10001.
int storerelaxed(mipsearch *s, char **out, const char *types, const std::vector<int32_t> &relaxed) {
  if (relaxed.empty()) return 0;
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  const size_t total = static_cast<size_t>(p.n) + static_cast<size_t>(p.m);
  envfree(env, *out);
  *out = static_cast<char *>(envmalloc(env, std::max<size_t>(total, 1)));
  if (*out == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < p.n; ++j) (*out)[j] = types != nullptr ? types[j] : 'C';
  std::fill(*out + p.n, *out + total, 'C');
  for (int32_t j : relaxed) (*out)[j] = 'C';
  return 0;
}

}  // namespace

int miprelaxinttypes(mipsearch *s) {
  const mipprob &p = s->prob;
  const char *slack = s->slacktypes;
  if (slack == nullptr) return 0;
  const char *model =
      s->model != nullptr && s->model->data != nullptr ? s->model->data->vtype : nullptr;
  auto modeltype = [&](int32_t j) { return model != nullptr ? model[j] : 'C'; };
  bool general = false;
  for (int32_t j = 0; j < p.n && !general; ++j) general = modeltype(j) == 'I';
  if (!general) return 0;
  // Candidate equations with their general-integer counts and least coefficient magnitude.
  struct candidate {
    int32_t row, generals;
    double least;
  };
  std::vector<candidate> rows;
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.sense[i] != '=' || slack[i] == 'C' || p.rbeg[i + 1] == p.rbeg[i]) continue;
    int32_t generals = 0;
    bool integer = true;
    double least = MIP_INF;
    double most = 0.0;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && integer; ++q) {
      const int32_t j = p.rind[q];
      integer = p.vtype[j] != 'C';
      generals += p.vtype[j] == 'I' ? 1 : 0;
      least = std::min(least, std::fabs(p.rval[q]));
      most = std::max(most, std::fabs(p.rval[q]));
    }
    if (!integer || generals == 0) continue;
    if (most - least > 1e-13 && std::fabs(least - 1.0) > 1e-13) continue;
    if (!integral(p.rhs[i] / least)) continue;
    rows.push_back({i, generals, least});
  }
  if (rows.empty()) return 0;
  std::stable_sort(rows.begin(), rows.end(),
                   [](const candidate &a, const candidate &b) { return a.generals < b.generals; });
  std::vector<char> covered(static_cast<size_t>(p.n), 0);
  std::vector<int32_t> relaxed;
  for (const candidate &c : rows) {
    int32_t pick = -1;
    for (int64_t q = p.rbeg[c.row]; q < p.rbeg[c.row + 1]; ++q) {
      const int32_t j = p.rind[q];
      if (std::fabs(std::fabs(p.rval[q]) - c.least) <= 1e-13 && p.vtype[j] == 'I' &&
          covered[j] == 0) {
        pick = j;
      }
    }
    if (pick < 0) continue;
    relaxed.push_back(pick);
    for (int64_t q = p.rbeg[c.row]; q < p.rbeg[c.row + 1]; ++q) covered[p.rind[q]] = 1;
  }
  return storerelaxed(s, &s->relaxinttypes, model, relaxed);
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
  return storerelaxed(s, &s->relaxsingletypes, p.vtype, relaxed);
}

void mipdualimplicsfree(ZLVenv *env, mipdualimplics **listP) {
  if (listP == nullptr || *listP == nullptr) return;
  envfree(env, (*listP)->list);
  envfree(env, *listP);
  *listP = nullptr;
}

namespace {

int dualimplicadd(ZLVenv *env, mipdualimplics *d, const mipimplic &e) {
  if (d->count == d->cap) {
    const int32_t cap = std::max(16, 2 * d->cap);
    auto *grown = static_cast<mipimplic *>(
        envrealloc(env, d->list, sizeof(mipimplic) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    d->list = grown;
    d->cap = cap;
  }
  d->list[d->count++] = e;
  return 0;
}

}  // namespace

int mipimplicsingleton(mipsearch *s, workctr *work) {
  const mipprob &p = s->prob;
  ZLVenv *env = mipenv(s);
  mipdualimplicsfree(env, &s->dualimpl);
  if (env->par[P_DualReductions].i == 0 || p.nq > 0 || mipprobhasq(p) || p.nsos > 0 ||
      s->domain == nullptr) {
    return 0;
  }
  int32_t binaries = 0;
  for (int32_t j = 0; j < p.n; ++j) binaries += p.vtype[j] == 'B' ? 1 : 0;
  if (binaries == 0 || binaries == p.n) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double inttol = env->par[P_IntFeasTol].d;
  double units = 0.0;
  int rc = 0;
  for (int32_t col = 0; col < p.n && rc == 0; ++col) {
    units += 2.0;
    if (p.vtype[col] == 'B' || p.cbeg[col + 1] - p.cbeg[col] != 1) continue;
    const double c = p.obj[col];
    const int32_t row = p.cind[p.cbeg[col]];
    const double A = p.cval[p.cbeg[col]];
    if (!(std::fabs(c) > 1e-6) || p.sense[row] != '<' || !(std::fabs(A) >= 1e-6) || c * A > 0.0) {
      continue;
    }
    const double l = lb[col];
    const double u = ub[col];
    const double B = (u - l) * std::fabs(A);
    if (!(B >= 1e-4)) continue;
    // The row's maximum activity over the current bounds.
    double U = 0.0;
    for (int64_t q = p.rbeg[row]; q < p.rbeg[row + 1] && U < 1e12; ++q) {
      const int32_t j = p.rind[q];
      const double a = p.rval[q];
      const double v = a > 0.0 ? ub[j] : lb[j];
      U = mipinfub(std::fabs(v)) ? 1e12 : U + a * v;
    }
    units += 2.0 * static_cast<double>(p.rbeg[row + 1] - p.rbeg[row]);
    if (!(U < 1e12)) continue;
    for (int64_t q = p.rbeg[row]; q < p.rbeg[row + 1] && rc == 0; ++q) {
      const int32_t z = p.rind[q];
      if (p.vtype[z] != 'B') continue;
      const double w = p.rval[q];
      const double R = p.rhs[row] - U + B + std::fabs(w);
      units += 4.0;
      if (0.1 * B > R) break;
      if (lb[z] != 0.0 || ub[z] != 1.0) continue;
      mipimplic e{z, w < 0.0 ? 1 : 0, col, '>', 0.0};
      if (A > 0.0) {
        double v = std::min(u, l + R / A);
        if (p.vtype[col] != 'C') v = std::floor(v + inttol);
        if (!(v > l + 1e-6)) continue;
        e.bound = v;
      } else {
        double v = std::max(l, u + R / A);
        if (p.vtype[col] != 'C') v = std::ceil(v - inttol);
        if (!(v < u - 1e-6)) continue;
        e.sense = '<';
        e.bound = v;
      }
      if (s->dualimpl == nullptr) {
        s->dualimpl = static_cast<mipdualimplics *>(envcalloc(env, 1, sizeof(mipdualimplics)));
        if (s->dualimpl == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      }
      rc = dualimplicadd(env, s->dualimpl, e);
    }
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return rc;
}

}  // namespace zelvon
