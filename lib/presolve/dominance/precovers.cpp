// Set-cover rows read as clauses over binary literals (at least one literal is 1): a cover
// whose literals contain another cover's literals is redundant (subsumption), and when cover A
// holds literal l and cover B holds the complement of l together with all of A's other
// literals, resolving the two shows that B holds without that complement (strengthening). A
// cover strengthened to nothing proves the model infeasible. Candidates are enumerated through
// the rarest literal and rejected by signatures before the merge test.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lp/factor/transpose.h"
#include "model/store/mdlrec.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predomred.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double COEFTOL = 1e-10;
constexpr int32_t MAXCOLS = 999999999;
// Rows of this many entries or more are not read as covers.
constexpr int32_t MAXLEN = 500;
// Literals in more covers than this are not enumerated.
constexpr int32_t MAXDEGREE = 4999;
constexpr double WORKSHARE = 0.2;
constexpr double NNZFACTOR = 1000.0;
constexpr double NNZBASE = 1e6;
// A call that finds nothing in this share of its cap gives up.
constexpr double EARLYSHARE = 0.1;

bool binarycol(const prewmodel *w, int32_t j) {
  return w->coltype != nullptr && w->coltype[j] != 'C' && (w->colflags[j] & PRE_FSEMI) == 0 &&
         w->lb[j] == 0.0 && w->ub[j] == 1.0;
}

// Whether row i is a set-cover row.
bool coverrow(const prewmodel *w, int32_t i) {
  if (w->sense[i] != '<' || w->rowcnt[i] < 2 || w->rowcnt[i] >= MAXLEN) return false;
  int32_t pos = 0;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    if (!binarycol(w, e->col) || std::fabs(std::fabs(e->coef) - 1.0) > COEFTOL) return false;
    if (e->coef > 0) ++pos;
  }
  return std::fabs(w->rhs[i] - (pos - 1)) <= COEFTOL;
}

struct coverstore {
  int32_t ncols;
  int32_t *beg;   // per cover
  int32_t *len;   // current length
  int32_t *lit;   // ascending within each cover
  uint64_t *sig;  // two words per cover
};

void signature(int32_t count, const int32_t *lits, uint64_t *out) {
  out[0] = out[1] = 0;
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t l = static_cast<uint32_t>(lits[k]);
    out[0] |= uint64_t{1} << (l % 64);
    out[1] |= uint64_t{1} << (l % 63);
  }
}

// Whether cover b holds the sorted literals set[0..n-1] except position skip, and extra (when
// skip >= 0). *steps receives the literals read.
bool holds(const coverstore &s, int32_t b, const int32_t *set, int32_t n, int32_t skip,
           int32_t extra, int64_t *steps) {
  const int32_t *bl = s.lit + s.beg[b];
  const int32_t bn = s.len[b];
  int32_t p = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (k == skip) continue;
    while (p < bn && bl[p] < set[k]) ++p;
    if (p >= bn || bl[p] != set[k]) {
      *steps += p + k + 1;
      return false;
    }
  }
  *steps += p + n;
  if (skip >= 0) {
    *steps += bn;
    return std::binary_search(bl, bl + bn, extra);
  }
  return true;
}

void droplit(coverstore *s, int32_t b, int32_t l) {
  int32_t *bl = s->lit + s->beg[b];
  int32_t &bn = s->len[b];
  int32_t k = static_cast<int32_t>(std::lower_bound(bl, bl + bn, l) - bl);
  for (; k + 1 < bn; ++k) bl[k] = bl[k + 1];
  --bn;
  signature(bn, bl, s->sig + 2 * int64_t{b});
}

}  // namespace

int precovers(prewmodel *w, ZLVenv *env, stopwatch *watch) {
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  if (n > MAXCOLS) return 0;
  prebuf<int32_t> rowcover(env, m);
  if (!rowcover.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t ncov = 0;
  int64_t total = 0;
  for (int32_t i = 0; i < m; ++i) {
    rowcover[i] = -1;
    if (w->rowcnt[i] <= 0 || !coverrow(w, i)) continue;
    rowcover[i] = ncov++;
    total += w->rowcnt[i];
  }
  prework(w, static_cast<double>(m) + 2.0 * static_cast<double>(total));
  if (ncov < 2) return 0;

  // The cover store in row order, then its literal lists and the ascending literal order of
  // each cover by transposing twice.
  const int32_t nlits = 2 * n;
  prebuf<int32_t> covrow(env, ncov);
  prebuf<int32_t> beg0(env, ncov);
  prebuf<int32_t> len0(env, ncov);
  prebuf<int32_t> lit0(env, total);
  prebuf<int32_t> litbeg(env, int64_t{nlits} + 1);
  prebuf<int32_t> degree(env, nlits);
  prebuf<int32_t> litcov(env, total);
  prebuf<int32_t> beg(env, int64_t{ncov} + 1);
  prebuf<int32_t> len(env, ncov);
  prebuf<int32_t> lit(env, total);
  prebuf<uint64_t> sig(env, 2 * int64_t{ncov});
  prebuf<int32_t> order(env, ncov);
  prebuf<double> key(env, ncov);
  prebuf<int32_t> cur(env, MAXLEN);
  prebuf<uint8_t> litmark(env, nlits, true);
  if (!covrow.ok() || !beg0.ok() || !len0.ok() || !lit0.ok() || !litbeg.ok() || !degree.ok() ||
      !litcov.ok() || !beg.ok() || !len.ok() || !lit.ok() || !sig.ok() || !order.ok() ||
      !key.ok() || !cur.ok() || !litmark.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t pos = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t c = rowcover[i];
    if (c < 0) continue;
    covrow[c] = i;
    beg0[c] = pos;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      lit0[pos++] = e->coef < 0 ? e->col : e->col + n;
    }
    len0[c] = pos - beg0[c];
  }
  scltransposei32(nlits, ncov, beg0.get(), len0.get(), lit0.get(), nullptr, litbeg.get(),
                  degree.get(), litcov.get(), nullptr, w->work);
  scltransposei32(ncov, nlits, litbeg.get(), degree.get(), litcov.get(), nullptr, beg.get(),
                  len.get(), lit.get(), nullptr, w->work);
  coverstore s{n, beg.get(), len.get(), lit.get(), sig.get()};
  for (int32_t c = 0; c < ncov; ++c) {
    signature(len[c], lit.get() + beg[c], sig.get() + 2 * int64_t{c});
    int32_t least = PRE_STEPMAX;
    for (int32_t k = beg[c]; k < beg[c] + len[c]; ++k) least = std::min(least, degree[lit[k]]);
    order[c] = c;
    key[c] = static_cast<double>(least) * len[c];
  }
  prework(w, 4.0 * static_cast<double>(total));
  sortdblasci(ncov, key.get(), order.get());

  const double base = w->model != nullptr && w->model->data != nullptr
                          ? static_cast<double>(w->model->data->numnzs)
                          : static_cast<double>(w->nnz);
  const double cap = std::min(NNZFACTOR * base + NNZBASE, WORKSHARE * w->workbudget);
  const double start = w->work != nullptr ? w->work->work : 0.0;
  int64_t found = 0;
  auto comp = [n](int32_t l) { return l < n ? l + n : l - n; };
  for (int32_t q = 0; q < ncov; ++q) {
    const int32_t a = order[q];
    if (len[a] <= 0) continue;
    if (w->work != nullptr) {
      if (watch != nullptr && swlimitreached(watch, &w->work->work)) break;
      const double spent = w->work->work - start;
      if (spent > cap || (found == 0 && spent > EARLYSHARE * cap)) break;
    }
    const int32_t an = len[a];
    std::copy(lit.get() + beg[a], lit.get() + beg[a] + an, cur.get());
    // Lowest and second lowest degree positions.
    int32_t lo1 = -1;
    int32_t lo2 = -1;
    for (int32_t k = 0; k < an; ++k) {
      const int32_t d = degree[cur[k]];
      if (lo1 < 0 || d < degree[cur[lo1]]) {
        lo2 = lo1;
        lo1 = k;
      } else if (lo2 < 0 || d < degree[cur[lo2]]) {
        lo2 = k;
      }
    }
    int64_t steps = 0;
    for (int32_t s0 = -1; s0 < an; ++s0) {
      // s0 = -1: the plain check; otherwise the literal at s0 is replaced by its complement.
      int32_t enumlit;
      int32_t c = -1;
      uint64_t ss[2];
      if (s0 < 0) {
        enumlit = cur[lo1];
        signature(an, cur.get(), ss);
      } else {
        c = comp(cur[s0]);
        const int32_t saved = cur[s0];
        cur[s0] = c;
        signature(an, cur.get(), ss);
        cur[s0] = saved;
        const int32_t rest = s0 == lo1 ? lo2 : lo1;
        enumlit = rest < 0 || degree[c] < degree[cur[rest]] ? c : cur[rest];
      }
      if (degree[enumlit] > MAXDEGREE) continue;
      for (int32_t p = litbeg[enumlit]; p < litbeg[enumlit] + degree[enumlit]; ++p) {
        const int32_t b = litcov[p];
        ++steps;
        if (b == a || len[b] < an) continue;
        const uint64_t *sb = sig.get() + 2 * int64_t{b};
        if ((ss[0] & ~sb[0]) != 0 || (ss[1] & ~sb[1]) != 0) continue;
        if (!holds(s, b, cur.get(), an, s0, c, &steps)) continue;
        ++found;
        if (s0 < 0) {
          len[b] = 0;
          sig[2 * int64_t{b}] = sig[2 * int64_t{b} + 1] = 0;
          continue;
        }
        droplit(&s, b, c);
        steps += len[b];
        if (len[b] == 0) {
          prework(w, static_cast<double>(steps));
          w->infcol = c < n ? c : c - n;
          w->infrow = covrow[b];
          w->infrow2 = covrow[a];
          return PRE_INFEASIBLE;
        }
      }
    }
    prework(w, static_cast<double>(steps));
  }
  if (found == 0) return 0;

  // The result written back row by row.
  for (int32_t c = 0; c < ncov; ++c) {
    if (len[c] == len0[c]) continue;
    const int32_t i = covrow[c];
    if (len[c] == 0) {
      if (w->chgq != nullptr) premarkrowcols(w->chgq, w, i);
      predelrow(w, i);
      continue;
    }
    for (int32_t k = beg[c]; k < beg[c] + len[c]; ++k) litmark[lit[k]] = 1;
    int64_t seen = 0;
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      ++seen;
      if (e->col < 0) continue;
      const int32_t j = e->col;
      if (litmark[e->coef < 0 ? j : j + n] != 0) continue;
      if (w->chgq != nullptr) premarkcol(w->chgq, j);
      if (e->coef > 0) w->rhs[i] -= 1.0;
      e->col = -1;
      --w->rowcnt[i];
      --w->colcnt[j];
    }
    for (int32_t k = beg[c]; k < beg[c] + len[c]; ++k) litmark[lit[k]] = 0;
    prework(w, 2.0 * static_cast<double>(seen));
    ++w->ncoefmod;
    if (w->chgq != nullptr) premarkrow(w->chgq, i);
    prerowact(w, env, 1, &i);
  }
  return 0;
}

}  // namespace zelvon
