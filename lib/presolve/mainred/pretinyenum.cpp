// Exact solve of a model reduced to a few dense equality rows over 0-1 columns (market-split
// shape, optionally with one unit-cost slack column per row): reachability tables of subset
// sums over groups of rows, then a depth-first search over the columns from the last to the
// first that the tables guide; a solution fixes every structural column.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "presolve/core/prefix.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr uint8_t UNREACHED = 127;
constexpr uint8_t ORIGIN = 255;

bool whole(double v) { return std::fabs(v - std::round(v)) <= 1e-10; }

// The integer system of the structural columns: m rows, n columns (coef[i * n + j]).
struct tinysystem {
  int32_t m = 0;
  int32_t n = 0;
  std::vector<int64_t> rhs;
  std::vector<int64_t> coef;
  std::vector<int32_t> cols;     // working-model column of each structural column
  std::vector<int32_t> rows;     // working-model row of each row
  std::vector<int32_t> slack;    // the row's slack column, -1 without
  int64_t at(int32_t i, int32_t j) const { return coef[static_cast<size_t>(i) * n + j]; }
};

// A group of one to three rows with its table over the partial sums 0..rhs of each row.
struct tinygroup {
  int32_t size = 0;
  int32_t row[3] = {0, 0, 0};
  int64_t dim[3] = {1, 1, 1};  // rhs + 1 per row
  std::vector<uint8_t> table;
  int64_t index(const int64_t *p) const { return (p[0] * dim[1] + p[1]) * dim[2] + p[2]; }
};

class enumerator {
 public:
  enumerator(presearch *s, prewmodel *w, workctr *work, const tinysystem &sys)
      : s_(s), w_(w), work_(work), sys_(sys) {}

  // 0 built, 10001 without memory.
  int build(bool triples) {
    const int32_t m = sys_.m;
    int32_t i = 0;
    while (i < m) {
      const int32_t left = m - i;
      const int32_t size = triples ? std::min(left, 3) : std::min(left, 2);
      tinygroup g;
      g.size = size;
      for (int32_t k = 0; k < size; ++k) {
        g.row[k] = i + k;
        g.dim[k] = sys_.rhs[static_cast<size_t>(i + k)] + 1;
      }
      try {
        g.table.assign(static_cast<size_t>(g.dim[0] * g.dim[1] * g.dim[2]), UNREACHED);
      } catch (const std::bad_alloc &) {
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      groups_.push_back(std::move(g));
      i += size;
    }
    return 0;
  }

  // Fills every group's table column by column; false when the status test stopped it (or
  // the callback asked to), *rc then holds a non-zero callback code.
  bool fill(bool triples, int *rc) {
    const int32_t n = sys_.n;
    for (tinygroup &g : groups_) {
      const int64_t zero[3] = {0, 0, 0};
      g.table[static_cast<size_t>(g.index(zero))] = ORIGIN;
      int64_t first[3] = {0, 0, 0};
      bool fits = true;
      for (int32_t k = 0; k < g.size; ++k) {
        first[k] = sys_.at(g.row[k], 0);
        fits = fits && first[k] < g.dim[k];
      }
      if (fits && g.table[static_cast<size_t>(g.index(first))] == UNREACHED) {
        g.table[static_cast<size_t>(g.index(first))] = 0;
      }
    }
    for (int32_t j = 1; j < n; ++j) {
      for (tinygroup &g : groups_) addcolumn(g, j);
      // The node-log line of a table: a count proportional to its size, with the depth drawn
      // (negative) for triple groups and n / 2 for pairs.
      double size = 1.0;
      double depth = n / 2.0;
      if (triples) {
        for (const tinygroup &g : groups_) size = std::max(size, static_cast<double>(g.table.size()));
        depth = -1.0;
      } else {
        size = static_cast<double>(groups_[0].dim[0]) * static_cast<double>(groups_[0].dim[1]);
      }
      if (!poll(static_cast<int64_t>(std::ceil(size * 0.0025 / n)), depth, rc)) return false;
    }
    return true;
  }

  // The search for the targets rhs - relax: 1 found (x holds the columns), 0 exhausted, -1
  // stopped (*rc a non-zero callback code, or 0).
  int search(const std::vector<int64_t> &relax, std::vector<uint8_t> *x, int *rc) {
    const int32_t n = sys_.n;
    const int32_t m = sys_.m;
    std::vector<int64_t> res(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) res[static_cast<size_t>(i)] = sys_.rhs[static_cast<size_t>(i)] - relax[static_cast<size_t>(i)];
    x->assign(static_cast<size_t>(n), 0);
    std::vector<uint8_t> open(static_cast<size_t>(n), 0);
    int32_t L = n - 1;
    int64_t steps = 0;
    while (L >= 0) {
      if (++steps % 1000000 == 0) {
        if (!poll(static_cast<int64_t>(std::ceil(steps * 0.1 / n)), n - L + 1, rc)) return -1;
      }
      const bool leave = reachable(res, L, -1);
      const bool take = reachable(res, L, L);
      if (leave) {
        (*x)[static_cast<size_t>(L)] = 0;
        open[static_cast<size_t>(L)] = take ? 1 : 0;
        --L;
        continue;
      }
      if (take) {
        (*x)[static_cast<size_t>(L)] = 1;
        open[static_cast<size_t>(L)] = 0;
        for (int32_t i = 0; i < m; ++i) res[static_cast<size_t>(i)] -= sys_.at(i, L);
        --L;
        continue;
      }
      // Back to the most recent decision that can still take its column.
      int32_t k = L + 1;
      for (; k < n; ++k) {
        if ((*x)[static_cast<size_t>(k)] != 0) {
          for (int32_t i = 0; i < m; ++i) res[static_cast<size_t>(i)] += sys_.at(i, k);
          (*x)[static_cast<size_t>(k)] = 0;
        } else if (open[static_cast<size_t>(k)] != 0) {
          break;
        }
      }
      if (k >= n) {
        prework(w_, static_cast<double>(steps));
        return 0;
      }
      (*x)[static_cast<size_t>(k)] = 1;
      open[static_cast<size_t>(k)] = 0;
      for (int32_t i = 0; i < m; ++i) res[static_cast<size_t>(i)] -= sys_.at(i, k);
      L = k - 1;
    }
    prework(w_, static_cast<double>(steps));
    return 1;
  }

  // The closing node-log line of the search.
  void lastline() {
    if (s_->nodelog != nullptr) s_->nodelog(s_->hookctx, 0, sys_.n / 2.0);
  }

 private:
  // Every unreached point whose point minus column j's coefficients is reached gets j, the
  // points visited from the top down so that a column counts once.
  void addcolumn(tinygroup &g, int32_t j) {
    int64_t a[3] = {0, 0, 0};
    for (int32_t k = 0; k < g.size; ++k) a[k] = sys_.at(g.row[k], j);
    int64_t p[3];
    for (p[0] = g.dim[0] - 1; p[0] >= a[0]; --p[0]) {
      for (p[1] = g.dim[1] - 1; p[1] >= a[1]; --p[1]) {
        for (p[2] = g.dim[2] - 1; p[2] >= a[2]; --p[2]) {
          const size_t at = static_cast<size_t>(g.index(p));
          if (g.table[at] != UNREACHED) continue;
          const int64_t q[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
          if (g.table[static_cast<size_t>(g.index(q))] != UNREACHED) g.table[at] = static_cast<uint8_t>(j);
        }
      }
    }
    prework(w_, static_cast<double>(g.table.size()));
  }

  // Whether the residual (less column c's coefficients when c >= 0) is a subset sum of the
  // columns before L in every group.
  bool reachable(const std::vector<int64_t> &res, int32_t L, int32_t c) const {
    for (const tinygroup &g : groups_) {
      int64_t p[3] = {0, 0, 0};
      for (int32_t k = 0; k < g.size; ++k) {
        p[k] = res[static_cast<size_t>(g.row[k])] - (c >= 0 ? sys_.at(g.row[k], c) : 0);
        if (p[k] < 0 || p[k] >= g.dim[k]) return false;
      }
      const uint8_t e = g.table[static_cast<size_t>(g.index(p))];
      if (e != ORIGIN && !(e < L)) return false;
    }
    return true;
  }

  // The search's status test, the callback poll and a node-log line: false to stop.
  bool poll(int64_t count, double depth, int *rc) {
    if (s_->stoptest(s_->hookctx) != 0) return false;
    const int cb = envpollcallback(w_->env, work_);
    if (cb != 0) {
      *rc = cb;
      return false;
    }
    s_->nodelog(s_->hookctx, count, depth);
    return true;
  }

  presearch *s_;
  prewmodel *w_;
  workctr *work_;
  const tinysystem &sys_;
  std::vector<tinygroup> groups_;
};

// The system of the working model when it has the shape, else false.
bool tinyshape(const prewmodel *w, tinysystem *sys) {
  std::vector<int32_t> rows;
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] >= 0) rows.push_back(i);
  }
  std::vector<int32_t> live;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] >= 0) live.push_back(j);
  }
  const int32_t m = static_cast<int32_t>(rows.size());
  const int32_t cols = static_cast<int32_t>(live.size());
  if (m < 3 || m > 7 || cols < 30 || cols > 70) return false;
  std::vector<int32_t> slack(static_cast<size_t>(m), -1);
  std::vector<int32_t> structural;
  for (int32_t t = 0; t < m; ++t) {
    const int32_t r = rows[static_cast<size_t>(t)];
    if (w->sense[r] != '=' || w->rowcnt[r] < 25) return false;
    const double b = w->rhs[r];
    if (!whole(b) || std::round(b) < 5 || std::round(b) > 5000) return false;
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      const int32_t j = e->col;
      const double a = e->coef;
      if (w->colcnt[j] <= 0 || w->coltype[j] == 'C' || !(w->ub[j] >= w->lb[j] + 1e-10)) return false;
      if (!whole(a) || std::round(a) < 0 || std::round(a) > 5000) return false;
      if (w->colcnt[j] > 1) {
        if (w->lb[j] != 0.0 || w->ub[j] != 1.0 || std::fabs(w->obj[j]) > 1e-10) return false;
        continue;
      }
      // A slack takes a unit of its row at cost 1: it counts only with coefficient 1 and
      // room from 0 to 1, so that a point with every slack at 0 (or one at 1) is optimal.
      if (slack[static_cast<size_t>(t)] >= 0) return false;
      if (std::fabs(w->obj[j] - 1.0) > 1e-10 || std::fabs(a - 1.0) > 1e-10) return false;
      if (std::fabs(w->lb[j]) > 1e-10 || w->ub[j] < 1.0 - 1e-10) return false;
      slack[static_cast<size_t>(t)] = j;
    }
  }
  const int32_t slacks =
      static_cast<int32_t>(std::count_if(slack.begin(), slack.end(), [](int32_t j) { return j >= 0; }));
  if (slacks != 0 && slacks != m) return false;
  for (int32_t j : live) {
    if (w->colcnt[j] > 1) {
      structural.push_back(j);
    } else if (std::find(slack.begin(), slack.end(), j) == slack.end()) {
      return false;  // a column outside every row, or a second singleton of a row
    }
  }
  sys->m = m;
  sys->n = static_cast<int32_t>(structural.size());
  sys->rows = rows;
  sys->slack = slack;
  sys->cols = structural;
  sys->rhs.assign(static_cast<size_t>(m), 0);
  sys->coef.assign(static_cast<size_t>(m) * sys->n, 0);
  std::vector<int32_t> pos(static_cast<size_t>(w->ncols), -1);
  for (int32_t q = 0; q < sys->n; ++q) pos[static_cast<size_t>(structural[static_cast<size_t>(q)])] = q;
  for (int32_t t = 0; t < m; ++t) {
    const int32_t r = rows[static_cast<size_t>(t)];
    sys->rhs[static_cast<size_t>(t)] = std::llround(w->rhs[r]);
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0 || pos[static_cast<size_t>(e->col)] < 0) continue;
      sys->coef[static_cast<size_t>(t) * sys->n + pos[static_cast<size_t>(e->col)]] = std::llround(e->coef);
    }
  }
  return sys->n > 0;
}

}  // namespace

int pretinyenum(presearch *s, prewmodel *w, workctr *work) {
  // Without a search to ask (its node count, its stop test, its log) nothing is enumerated.
  if (s == nullptr || s->stoptest == nullptr || s->nodelog == nullptr) return 0;
  if (w->coltype == nullptr || w->precrush >= 2) return 0;
  ZLVenv *env = w->env;
  if (env->par[P_PreCrush].i >= 2) return 0;
  if (w->nsos > 0 || w->qdiag != nullptr || w->nsemi > 0 || w->hasqc != 0 || w->nqc > 0 ||
      w->ngencons > 0 || w->nnlcons > 0 || w->ncones > 0 || w->npwl > 0) {
    return 0;
  }
  tinysystem sys;
  if (!tinyshape(w, &sys)) return 0;
  prework(w, static_cast<double>(sys.m) * (sys.n + 1));
  const int32_t n = sys.n;
  if (n >= 41 && std::pow(1.4, n - 10) > static_cast<double>(s->nodecount)) return 0;
  bool triples = false;
  if (n >= 53) {
    auto product = [&](int32_t a) {
      double v = 1.0;
      for (int32_t i = a; i < std::min(a + 3, sys.m); ++i) v *= static_cast<double>(sys.rhs[static_cast<size_t>(i)] + 1);
      return v;
    };
    triples = product(0) < 8e9 && (sys.m < 6 || product(3) < 8e9);
  }
  // The log lines of the enumeration show when the search logs its solution reduction.
  const int32_t output = env->par[P_OutputFlag].i;
  const bool logged = s->solreduction == 2;
  if (logged) parsetinternalint(env, P_OutputFlag, 1);
  enumerator en(s, w, work, sys);
  int rc = en.build(triples);
  std::vector<uint8_t> x;
  int found = -1;  // 1 a point, 0 exhausted, -1 stopped, -2 no outcome
  if (rc == 0 && en.fill(triples, &rc)) {
    std::vector<int64_t> relax(static_cast<size_t>(sys.m), 0);
    found = en.search(relax, &x, &rc);
    if (found == 0 && sys.slack[0] >= 0) {
      // Each row in turn gives its slack one unit, starting at a row that depends on the
      // grouping and wrapping around.
      int32_t start = 0;
      if (triples) {
        start = sys.m > 5 ? 5 : 0;
      } else if (sys.m == 5) {
        start = 4;
      } else if (sys.m == 6) {
        start = 3;
      }
      for (int32_t t = 0; t < sys.m && found == 0; ++t) {
        const int32_t i = (start + t) % sys.m;
        std::fill(relax.begin(), relax.end(), 0);
        relax[static_cast<size_t>(i)] = 1;
        found = en.search(relax, &x, &rc);
      }
      if (found == 0) {
        s->solreduction = 0;
        found = -2;  // no outcome
      }
    }
    if (found != -1) en.lastline();
  }
  if (logged) parsetinternalint(env, P_OutputFlag, output);
  if (rc != 0) return rc;
  if (found == 0) {
    w->infrow = sys.rows[0];
    return PRE_INFEASIBLE;
  }
  if (found != 1) return 0;
  for (int32_t q = 0; q < n; ++q) {
    const int r2 = prefixcol(env, w, sys.cols[static_cast<size_t>(q)], 1, x[static_cast<size_t>(q)], w->infbound);
    if (r2 != 0) return r2;
  }
  prework(w, 2.0 * n);
  return 0;
}

}  // namespace zelvon
