// Special structures of the search's problem found at set-up (see mipstruct.h).
#include "mip/search/mipstruct.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "env/params/params.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Unit coefficients and zero right-hand sides are recognised within this margin; the activity
// test of the range rule uses it as well.
constexpr double UNITTOL = 1e-10;
// Set rows: at least this many members, each column in at most this many rows.
constexpr int64_t SETMINLEN = 10;
constexpr int64_t SETMAXCOLROWS = 6;
// Flow chains: the problem needs this many rows and the equations this many flow rows; a chain
// counts from this many rows on.
constexpr int32_t FLOWMINROWS = 200;
constexpr int32_t FLOWMINFLOWROWS = 100;
constexpr int32_t FLOWMINCHAIN = 11;
constexpr double FLOWMAXUB = 1e9;

bool isbin(const mipprob &p, int32_t j) { return p.vtype[j] == 'B'; }
bool isunit(double v) { return std::fabs(std::fabs(v) - 1.0) <= UNITTOL; }
int64_t colrows(const mipprob &p, int32_t j) { return p.cbeg[j + 1] - p.cbeg[j]; }

// Zeroed scratch arrays released on every way out.
struct scratch {
  ZLVenv *env;
  void *blocks[12] = {};
  int32_t count = 0;
  bool failed = false;
  explicit scratch(ZLVenv *e) : env(e) {}
  ~scratch() {
    for (int32_t k = 0; k < count; ++k) envfree(env, blocks[k]);
  }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  template <typename T>
  T *get(size_t n) {
    void *b = envcalloc(env, std::max<size_t>(n, 1), sizeof(T));
    if (b == nullptr) {
      failed = true;
      return nullptr;
    }
    blocks[count++] = b;
    return static_cast<T *>(b);
  }
};

void releasesets(ZLVenv *env, mipsearch *s) {
  envfree(env, s->brsetbeg);
  envfree(env, s->brsetind);
  s->brsetbeg = s->brsetind = nullptr;
  s->nbrsets = 0;
}

void releasedefined(ZLVenv *env, mipsearch *s) {
  envfree(env, s->defcol);
  envfree(env, s->defrow);
  s->defcol = s->defrow = nullptr;
  s->ndefcols = 0;
}

}  // namespace

int mipcontmark(mipsearch *s) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  envfree(env, s->soscont);
  s->soscont = static_cast<char *>(envcalloc(env, static_cast<size_t>(std::max(p.n, 1)), 1));
  if (s->soscont == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t k = 0; k < p.nsos; ++k) {
    for (int32_t t = p.sosbeg[k]; t < p.sosbeg[k + 1]; ++t) {
      const int32_t j = p.sosind[t];
      if (p.vtype[j] == 'C') s->soscont[j] = 1;
    }
  }
  return 0;
}

int mipbranchsets(mipsearch *s) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  if (p.nnz > MIP_NOLIMIT) return 0;
  releasesets(env, s);
  const int32_t n = p.n;
  const int32_t m = p.m;
  scratch w(env);
  auto *bincount = w.get<int32_t>(static_cast<size_t>(m));
  auto *member = w.get<int32_t>(static_cast<size_t>(n));  // the set row of a column, -1 none
  auto *nb = w.get<int32_t>(2 * static_cast<size_t>(n));  // first and second neighbour
  auto *nlink = w.get<int32_t>(static_cast<size_t>(n));   // linking rows of a member
  auto *metby = w.get<int32_t>(static_cast<size_t>(m));   // the set row that met a linking row
  auto *accepted = w.get<int32_t>(static_cast<size_t>(m));
  auto *visited = w.get<char>(static_cast<size_t>(n));
  if (w.failed) return ZLV_ERROR_OUT_OF_MEMORY;
  std::fill(member, member + n, -1);
  std::fill(metby, metby + m, -1);
  for (int32_t i = 0; i < m; ++i) {
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) bincount[i] += isbin(p, p.rind[k]) ? 1 : 0;
  }
  int32_t naccepted = 0;
  int64_t nmembers = 0;
  for (int32_t r = 0; r < m; ++r) {
    const int64_t b = p.rbeg[r];
    const int64_t e = p.rbeg[r + 1];
    if (p.sense[r] != '=' || p.rhs[r] != 1.0 || e - b < SETMINLEN) continue;
    bool candidate = true;
    for (int64_t k = b; k < e && candidate; ++k) {
      const int32_t j = p.rind[k];
      candidate =
          isbin(p, j) && p.rval[k] == 1.0 && colrows(p, j) <= SETMAXCOLROWS && member[j] < 0;
    }
    if (!candidate) continue;
    for (int64_t k = b; k < e; ++k) {
      const int32_t j = p.rind[k];
      member[j] = r;
      nb[2 * j] = nb[2 * j + 1] = -1;
      nlink[j] = 0;
    }
    // Linking rows: at most 3 entries, one of them on a column that is not binary, right-hand
    // side 0 and a negative coefficient of the member; the first other member in such a row is
    // a neighbour.
    int64_t distinct = 0;
    bool chained = true;
    for (int64_t k = b; k < e && chained; ++k) {
      const int32_t x = p.rind[k];
      for (int64_t q = p.cbeg[x]; q < p.cbeg[x + 1]; ++q) {
        const int32_t i = p.cind[q];
        if (i == r) continue;
        const int64_t ib = p.rbeg[i];
        const int64_t ie = p.rbeg[i + 1];
        if (ie - ib > 3 || ie - ib - bincount[i] != 1 || p.rhs[i] != 0.0 || !(p.cval[q] < 0.0)) {
          continue;
        }
        ++nlink[x];
        if (metby[i] != r) {
          metby[i] = r;
          ++distinct;
        }
        for (int64_t t = ib; t < ie; ++t) {
          const int32_t y = p.rind[t];
          if (y == x || member[y] != r) continue;
          nb[nb[2 * x] < 0 ? 2 * x : 2 * x + 1] = y;
          break;
        }
      }
      chained = nlink[x] == 2 && nb[2 * x] >= 0;
    }
    // A path of k members has k + 1 linking rows; a cycle has k.
    if (chained && distinct == e - b + 1) {
      accepted[naccepted++] = r;
      nmembers += e - b;
    } else {
      for (int64_t k = b; k < e; ++k) member[p.rind[k]] = -1;
    }
  }
  int32_t stored = 0;
  if (naccepted > 0) {
    s->brsetbeg = static_cast<int32_t *>(
        envmalloc(env, sizeof(int32_t) * (static_cast<size_t>(naccepted) + 1)));
    s->brsetind =
        static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(nmembers)));
    if (s->brsetbeg == nullptr || s->brsetind == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    s->brsetbeg[0] = 0;
    int32_t pos = 0;
    for (int32_t a = 0; a < naccepted; ++a) {
      const int32_t r = accepted[a];
      const int32_t size = static_cast<int32_t>(p.rbeg[r + 1] - p.rbeg[r]);
      int32_t start = -1;
      for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1] && start < 0; ++k) {
        if (nb[2 * p.rind[k] + 1] < 0) start = p.rind[k];
      }
      if (start < 0) continue;
      int32_t len = 0;
      int32_t prev = -1;
      for (int32_t cur = start; cur >= 0 && visited[cur] == 0 && len < size;) {
        visited[cur] = 1;
        s->brsetind[pos + len++] = cur;
        const int32_t next = nb[2 * cur] != prev ? nb[2 * cur] : nb[2 * cur + 1];
        prev = cur;
        cur = next;
      }
      if (len != size) continue;
      pos += size;
      s->brsetbeg[++stored] = pos;
    }
    s->nbrsets = stored;
    if (stored == 0) releasesets(env, s);
  }
  logdebug(env, "Sets for branch = %d/%d\n", stored, naccepted);
  return 0;
}

int mipflowchains(mipsearch *s, workctr * /*work*/) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  if (env->submiplevel != 0 || env->par[P_CutAggPasses].i != -1 || p.n > 1000000000 ||
      p.m < FLOWMINROWS) {
    return 0;
  }
  const int32_t n = p.n;
  const int32_t m = p.m;
  scratch w(env);
  auto *switched = w.get<char>(static_cast<size_t>(n));
  auto *frow = w.get<int32_t>(2 * static_cast<size_t>(n));  // flow rows a column is recorded in
  auto *fcount = w.get<int32_t>(static_cast<size_t>(n));
  auto *rcol = w.get<int32_t>(2 * static_cast<size_t>(m));  // recorded columns of a flow row
  auto *startcol = w.get<int32_t>(static_cast<size_t>(m) + static_cast<size_t>(n));
  auto *startrow = w.get<int32_t>(static_cast<size_t>(m) + static_cast<size_t>(n));
  auto *visited = w.get<char>(static_cast<size_t>(n));
  if (w.failed) return ZLV_ERROR_OUT_OF_MEMORY;
  std::fill(frow, frow + 2 * static_cast<size_t>(n), -1);
  std::fill(rcol, rcol + 2 * static_cast<size_t>(m), -1);
  // Switched columns: a binary at 0 forces them to 0.
  if (s->impl != nullptr) {
    for (int32_t t = 0; t < s->impl->count; ++t) {
      const mipimplic &im = s->impl->list[t];
      if (im.col < 0 || im.col >= n || im.binary < 0 || im.binary >= n) continue;
      if (im.value != 0 || im.sense != '<' || im.bound > 0.0) continue;
      if (p.lb[im.col] == 0.0 && p.ub[im.col] <= FLOWMAXUB) switched[im.col] = 1;
    }
  }
  auto record = [&](int32_t r, int32_t j) {
    rcol[2 * r + (rcol[2 * r] >= 0 ? 1 : 0)] = j;
    frow[2 * j + fcount[j]] = r;
    ++fcount[j];
  };
  int32_t nflow = 0;
  int32_t nstart = 0;
  for (int32_t r = 0; r < m; ++r) {
    if (p.sense[r] != '=') continue;
    int32_t counted = 0;
    int32_t cols[2] = {-1, -1};
    int32_t outflow = -1;
    int32_t inflow = -1;
    bool end = true;
    for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) {
      const int32_t j = p.rind[k];
      const double v = p.rval[k];
      if (p.vtype[j] != 'C' || !isunit(v)) {
        end = false;
        break;
      }
      if (switched[j] != 0) continue;
      if (counted < 2) cols[counted] = j;
      ++counted;
      (v > 0.0 ? outflow : inflow) = j;
      if (colrows(p, j) > 2) {
        end = false;
        break;
      }
    }
    if (!end || counted < 1 || counted > 2) continue;
    ++nflow;
    if (counted == 1) {
      const int32_t j = cols[0];
      if (colrows(p, j) != 2 || (outflow != j && inflow != j)) continue;
      record(r, j);
      startcol[nstart] = j;
      startrow[nstart++] = r;
    } else if (colrows(p, cols[0]) <= 2 && colrows(p, cols[1]) <= 2) {
      record(r, cols[0]);
      record(r, cols[1]);
    }
  }
  if (nflow < FLOWMINFLOWROWS) return 0;
  for (int32_t j = 0; j < n; ++j) {
    if (fcount[j] != 1) continue;
    startcol[nstart] = j;
    startrow[nstart++] = -1;
  }
  // From a start, go to its other row, from the row to its other recorded column, on while that
  // column lies in two flow rows. A start from a row of its own counts that row.
  int32_t longest = 0;
  for (int32_t t = 0; t < nstart; ++t) {
    int32_t c = startcol[t];
    if (visited[c] != 0) continue;
    visited[c] = 1;
    int32_t prev = startrow[t];
    int32_t rows = prev >= 0 ? 1 : 0;
    for (;;) {
      int32_t row = -1;
      for (int32_t q = 0; q < fcount[c] && row < 0; ++q) {
        if (frow[2 * c + q] != prev) row = frow[2 * c + q];
      }
      if (row < 0) break;
      ++rows;
      const int32_t next = rcol[2 * row] != c ? rcol[2 * row] : rcol[2 * row + 1];
      if (next < 0 || next == c || visited[next] != 0) break;
      visited[next] = 1;
      if (fcount[next] != 2) break;
      prev = row;
      c = next;
    }
    if (rows >= FLOWMINCHAIN) longest = std::max(longest, rows);
  }
  if (longest > 0) s->cutaggpasses = std::min(longest / 2, s->main->jobmark > 0 ? 15 : 10);
  return 0;
}

int mipdefinedcols(mipsearch *s, workctr * /*work*/) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  releasedefined(env, s);
  const int32_t n = p.n;
  const int32_t m = p.m;
  scratch w(env);
  auto *used = w.get<char>(static_cast<size_t>(n));
  s->defcol =
      static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(m, 1))));
  s->defrow =
      static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(m, 1))));
  if (w.failed || s->defcol == nullptr || s->defrow == nullptr) {
    releasedefined(env, s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t count = 0;
  for (int32_t r = 0; r < m; ++r) {
    if (p.sense[r] != '=' || std::fabs(p.rhs[r]) > UNITTOL) continue;
    const int64_t b = p.rbeg[r];
    const int64_t e = p.rbeg[r + 1];
    int32_t det = -1;
    if (e - b >= 2) {
      // P: the only column with a positive coefficient, when that is +1; N: the only one with a
      // negative coefficient, when that is -1.
      int32_t npos = 0;
      int32_t nneg = 0;
      int32_t pc = -1;
      int32_t nc = -1;
      double pv = 0.0;
      double nv = 0.0;
      bool anyused = false;
      bool nonbinary = false;
      bool continuous = false;
      for (int64_t k = b; k < e; ++k) {
        const int32_t j = p.rind[k];
        const double v = p.rval[k];
        if (v > 0.0) {
          ++npos;
          pc = j;
          pv = v;
        } else if (v < 0.0) {
          ++nneg;
          nc = j;
          nv = v;
        }
        anyused = anyused || used[j] != 0;
        nonbinary = nonbinary || !isbin(p, j);
        continuous = continuous || p.vtype[j] == 'C';
      }
      if (npos != 1 || std::fabs(pv - 1.0) > UNITTOL) pc = -1;
      if (nneg != 1 || std::fabs(nv + 1.0) > UNITTOL) nc = -1;
      if (anyused) pc = nc = -1;
      if (pc >= 0 && isbin(p, pc) && nonbinary) pc = -1;
      if (nc >= 0 && isbin(p, nc) && nonbinary) nc = -1;
      if (pc >= 0 && p.vtype[pc] == 'C') {
        det = pc;
      } else if (nc >= 0 && p.vtype[nc] == 'C') {
        det = nc;
      } else if ((pc >= 0 || nc >= 0) && !continuous) {
        det = pc >= 0 ? pc : nc;
      }
    }
    if (det < 0 && e - b >= 4) {
      // The range rule: with unit coefficients and finite bounds, a column whose range equals
      // the largest activity, which is minus the least, is the sum of the others.
      bool fits = true;
      double widest = -1.0;
      int32_t wc = -1;
      double maxact = 0.0;
      double minact = 0.0;
      for (int64_t k = b; k < e && fits; ++k) {
        const int32_t j = p.rind[k];
        const double v = p.rval[k];
        fits = isunit(v) && used[j] == 0 && p.lb[j] > -MIP_BNDINF && p.ub[j] < MIP_BNDINF;
        if (!fits) break;
        if (p.ub[j] - p.lb[j] > widest) {
          widest = p.ub[j] - p.lb[j];
          wc = j;
        }
        maxact += v > 0.0 ? v * p.ub[j] : v * p.lb[j];
        minact += v > 0.0 ? v * p.lb[j] : v * p.ub[j];
      }
      if (fits && widest > 0.0 && std::fabs(maxact + minact) <= UNITTOL &&
          std::fabs(maxact - widest) <= UNITTOL) {
        det = wc;
      }
    }
    if (det < 0) continue;
    used[det] = 1;
    s->defcol[count] = det;
    s->defrow[count++] = r;
  }
  if (count == 0) {
    releasedefined(env, s);
    return 0;
  }
  s->ndefcols = count;
  for (int32_t **a : {&s->defcol, &s->defrow}) {
    void *t = envrealloc(env, *a, sizeof(int32_t) * static_cast<size_t>(count));
    if (t != nullptr) *a = static_cast<int32_t *>(t);
  }
  return 0;
}

void mipstructfree(ZLVenv *env, mipsearch *s) {
  envfree(env, s->soscont);
  s->soscont = nullptr;
  releasesets(env, s);
  releasedefined(env, s);
}

}  // namespace zelvon
