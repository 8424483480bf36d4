// Network cuts by arc contraction.
#include "mip/separators/sepnetwork2.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "env/envlife/envrec.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutsubst.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int32_t NETWORKTYPE = 14;
// A merged row is filed only when the point violates its rewrite by more than this.
constexpr double MINVIOL = 0.05;
// Row marks.
constexpr int8_t USABLE = 0;
constexpr int8_t EXCLUDED = -2;

bool unitcoef(double a) { return std::fabs(std::fabs(a) - 1.0) <= 1e-10; }

// One node group: the model rows it holds (a list through next), its sense ('<', '>', '=' or 0
// when unusable), right-hand side and, once it was merged, its own aggregated row.
struct group {
  int32_t first = -1;
  char sense = 0;
  double rhs = 0.0;
  bool own = false;
  std::vector<int32_t> ind;
  std::vector<double> val;
};

struct contraction {
  const mipprob &p;
  std::vector<int8_t> mark;
  std::vector<int32_t> groupof;  // per row its group, -1 no node
  std::vector<int32_t> next;     // per row the next row of its group
  std::vector<group> groups;
  std::vector<int32_t> pos;  // per column its position in the row being merged, -1 none
  double units = 0.0;

  explicit contraction(const mipprob &prob) : p(prob) {}

  // The row of group g as an aggregated row of its own (a single model row taken with its
  // orientation).
  void materialise(int32_t g) {
    group &G = groups[g];
    if (G.own) return;
    const int32_t r = G.first;
    const double o = mark[r];
    for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) {
      G.ind.push_back(p.rind[k]);
      G.val.push_back(o * p.rval[k]);
    }
    units += 2.0 * static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]);
    G.own = true;
  }

  // Merges group b into group a: the rows add up, arcs inside cancel; the senses combine ('='
  // takes the other one) and a '>' result is stored negated as '<'.
  void merge(int32_t a, int32_t b) {
    materialise(a);
    materialise(b);
    group &A = groups[a];
    group &B = groups[b];
    const double alen = static_cast<double>(A.ind.size());
    const double blen = static_cast<double>(B.ind.size());
    for (size_t t = 0; t < A.ind.size(); ++t) pos[A.ind[t]] = static_cast<int32_t>(t);
    for (size_t t = 0; t < B.ind.size(); ++t) {
      const int32_t j = B.ind[t];
      if (pos[j] >= 0) {
        A.val[pos[j]] += B.val[t];
      } else {
        pos[j] = static_cast<int32_t>(A.ind.size());
        A.ind.push_back(j);
        A.val.push_back(B.val[t]);
      }
    }
    size_t kept = 0;
    for (size_t t = 0; t < A.ind.size(); ++t) {
      pos[A.ind[t]] = -1;
      if (std::fabs(A.val[t]) <= 1e-10) continue;
      A.ind[kept] = A.ind[t];
      A.val[kept] = A.val[t];
      ++kept;
    }
    // Marking A's columns and looking B's up, adding B in, freeing the map and compacting.
    const double ulen = static_cast<double>(A.ind.size());
    units += 2.0 * (alen + blen) + 5.0 * ulen + blen + 4.0 * ulen;
    A.ind.resize(kept);
    A.val.resize(kept);
    char sense = 0;
    if (A.sense == B.sense) {
      sense = A.sense;
    } else if (A.sense == '=') {
      sense = B.sense;
    } else if (B.sense == '=') {
      sense = A.sense;
    }
    A.sense = sense;
    A.rhs += B.rhs;
    if (A.sense == '>') {
      for (double &v : A.val) v = -v;
      A.rhs = -A.rhs;
      A.sense = '<';
      units += static_cast<double>(kept);
    }
    // B's rows join A's list.
    int32_t last = A.first;
    while (next[last] >= 0) {
      last = next[last];
      units += 1.0;
    }
    next[last] = B.first;
    for (int32_t r = B.first; r >= 0; r = next[r]) {
      groupof[r] = a;
      units += 2.0;
    }
    B.first = -1;
    B.sense = 0;
    std::vector<int32_t>().swap(B.ind);
    std::vector<double>().swap(B.val);
  }
};

}  // namespace

int sepnetwork2(mipsearch *s, const double *x, const int32_t *vblo, const int32_t *vbup,
                int32_t *count, workctr *work) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = p.m;
  if (n <= 0 || m <= 0) return 0;
  const double rate = work != nullptr ? work->rate : 1.0;
  // The contraction's budget: a tenth of the search's work so far and 1e8 more, counted from
  // here over everything the call spends.
  const double start = work != nullptr ? work->work : 0.0;
  const double limit = 0.1 * mipsumtimer(s, -1, work) + 1e8;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  contraction w(p);
  auto spent = [&]() { return (work != nullptr ? work->work - start : 0.0) + w.units * rate; };
  int rc = 0;
  auto finish = [&]() {
    if (work != nullptr) workadd(work, w.units * rate);
    return rc;
  };
  for (int32_t j = 0; j < n; ++j) {
    if (lb[j] > ub[j] + 1e-10) return finish();
  }
  w.units += 2.0 * n;
  // 1. Rows that are no nodes: long rows, variable-bound rows (the integral part at its largest
  // activity forces the continuous part to its least, over the model's bounds) and splitting
  // rows.
  w.mark.assign(static_cast<size_t>(m), USABLE);
  const double longrow = std::floor(std::min(100.0 * static_cast<double>(p.nnz) / m, 2e9));
  for (int32_t i = 0; i < m; ++i) {
    const int64_t len = p.rbeg[i + 1] - p.rbeg[i];
    w.units += 3.0;
    if (static_cast<double>(len) > longrow) {
      w.mark[i] = EXCLUDED;
      continue;
    }
    if (p.sense[i] == '=') continue;
    bool cont = false;
    bool other = false;
    double intpart = 0.0;
    double contpart = 0.0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const int32_t j = p.rind[k];
      const double a = p.rval[k];
      if (p.vtype[j] == 'C') {
        cont = true;
        contpart += a * (a > 0.0 ? p.lb[j] : p.ub[j]);
      } else {
        other = true;
        intpart += a * (a > 0.0 ? p.ub[j] : p.lb[j]);
      }
    }
    w.units += 5.0 * static_cast<double>(len) + 5.0;
    if (cont && other && std::fabs((p.rhs[i] - intpart) - contpart) < 1e-6) w.mark[i] = EXCLUDED;
  }
  std::vector<int32_t> colrows(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < m; ++i) {
    if (w.mark[i] != USABLE) continue;
    w.units += 3.0 + 2.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) ++colrows[p.rind[k]];
  }
  for (int32_t i = 0; i < m; ++i) {
    if (w.mark[i] != USABLE || p.sense[i] != '=' || p.rhs[i] != 0.0) continue;
    const int64_t len = p.rbeg[i + 1] - p.rbeg[i];
    int64_t neg = 0;
    bool allcont = true;
    bool shared = false;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const int32_t j = p.rind[k];
      allcont = allcont && p.vtype[j] == 'C';
      neg += p.rval[k] < 0.0 ? 1 : 0;
      shared = shared || colrows[j] > 2;
    }
    w.units += 4.0 + 4.0 * static_cast<double>(len);
    if (allcont && (neg == 1 || neg == len - 1) && shared) w.mark[i] = EXCLUDED;
  }
  // 2. Candidate arcs: columns switched by a binary (the design value is the switch's value)
  // and columns with an upper bound from a row over binaries (the sum of their values).
  std::vector<int32_t> sw(static_cast<size_t>(n), -1);
  mipimplicvubs(s, x, sw.data(), n, nullptr, work);
  cutsubstrec groups;
  rc = cutsubstbuild(s, x, false, vblo, vbup, &groups, &w.units);
  if (rc != 0) return finish();
  std::vector<double> design(static_cast<size_t>(n), 0.0);
  std::vector<char> arc(static_cast<size_t>(n), 0);
  int32_t candidates = 0;
  for (int32_t j = 0; j < n; ++j) {
    w.units += 5.0;
    const int32_t g = groups.empty() ? -1 : groups.pos[1][j];
    if (sw[j] >= 0) {
      design[j] = x[sw[j]];
    } else if (g >= 0) {
      for (int32_t q = 1; q <= groups.ints[g]; ++q) design[j] += x[groups.ints[g + q]];
      w.units += 3.0 * groups.ints[g];
    } else {
      continue;
    }
    arc[j] = 1;
    ++candidates;
  }
  if (candidates < 2) return finish();
  auto unitarc = [&](int32_t j, double a) { return arc[j] != 0 && unitcoef(a); };
  // 3. Node rows, oriented by breadth-first searches from rows with two unit arc entries: an
  // arc's two ends carry it with opposite oriented signs.
  std::vector<char> accepted(static_cast<size_t>(m), 0);
  std::vector<int32_t> queue;
  for (int32_t start = 0; start < m; ++start) {
    if (w.mark[start] != USABLE) continue;
    int32_t arcs = 0;
    for (int64_t k = p.rbeg[start]; k < p.rbeg[start + 1] && arcs < 2; ++k) {
      arcs += unitarc(p.rind[k], p.rval[k]) ? 1 : 0;
    }
    w.units += 3.0 * static_cast<double>(p.rbeg[start + 1] - p.rbeg[start]);
    if (arcs < 2) continue;
    w.mark[start] = 1;
    queue.assign(1, start);
    for (size_t q = 0; q < queue.size(); ++q) {
      const int32_t r = queue[q];
      const double o = w.mark[r];
      w.units += 5.0;
      bool conflict = false;
      for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1] && !conflict; ++k) {
        const int32_t j = p.rind[k];
        const double a = p.rval[k];
        w.units += 6.0;
        if (!unitarc(j, a)) continue;
        for (int64_t c = p.cbeg[j]; c < p.cbeg[j + 1]; ++c) {
          const int32_t r2 = p.cind[c];
          w.units += 4.0;
          if (r2 == r || accepted[r2] == 0 || !unitcoef(p.cval[c])) continue;
          if ((a * o > 0.0 ? 1.0 : -1.0) * w.mark[r2] * (p.cval[c] > 0.0 ? 1.0 : -1.0) > 0.0) {
            conflict = true;
            break;
          }
        }
      }
      if (conflict) {
        w.mark[r] = EXCLUDED;
        continue;
      }
      accepted[r] = 1;
      for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) {
        const int32_t j = p.rind[k];
        const double a = p.rval[k];
        w.units += 6.0;
        if (!unitarc(j, a)) continue;
        for (int64_t c = p.cbeg[j]; c < p.cbeg[j + 1]; ++c) {
          const int32_t r2 = p.cind[c];
          const double a2 = p.cval[c];
          w.units += 4.0;
          if (r2 == r || w.mark[r2] != USABLE || !unitcoef(a2)) continue;
          const int8_t sign2 = a2 > 0.0 ? 1 : -1;
          w.mark[r2] = static_cast<int8_t>(a * o <= 0.0 ? sign2 : -sign2);
          queue.push_back(r2);
        }
      }
    }
  }
  w.units += 4.0 * m;
  // 4. Arc ends: the node row where the arc enters (oriented +1) and the one it leaves.
  std::vector<int32_t> head(static_cast<size_t>(n), -1);
  std::vector<int32_t> tail(static_cast<size_t>(n), -1);
  std::vector<int32_t> arcs;
  for (int32_t j = 0; j < n; ++j) {
    if (arc[j] == 0) continue;
    bool ok = true;
    for (int64_t c = p.cbeg[j]; c < p.cbeg[j + 1] && ok; ++c) {
      const int32_t r = p.cind[c];
      w.units += 3.0;
      if (accepted[r] == 0 || !unitcoef(p.cval[c])) continue;
      int32_t &end = p.cval[c] * w.mark[r] > 0.0 ? head[j] : tail[j];
      if (end >= 0) ok = false;
      end = r;
    }
    w.units += 4.0;
    if (ok && head[j] >= 0 && tail[j] >= 0) arcs.push_back(j);
  }
  if (arcs.empty()) return finish();
  // 5. Node groups, and the arcs by design value, largest first.
  w.groupof.assign(static_cast<size_t>(m), -1);
  w.next.assign(static_cast<size_t>(m), -1);
  for (int32_t i = 0; i < m; ++i) {
    w.units += 1.0;
    if (accepted[i] == 0) continue;
    w.units += 4.0;
    w.groupof[i] = static_cast<int32_t>(w.groups.size());
    group g;
    g.first = i;
    g.sense = p.sense[i] == '=' ? '=' : (w.mark[i] > 0 ? '<' : '>');
    g.rhs = w.mark[i] * p.rhs[i];
    w.groups.push_back(std::move(g));
  }
  std::stable_sort(arcs.begin(), arcs.end(),
                   [&](int32_t a, int32_t b) { return design[a] > design[b]; });
  w.units += 2.0 * n + static_cast<double>(arcs.size());
  // The work of sizing each group's row by the columns of its component (head and tail of every
  // arc joined): the rows grow in place here, so only the count is charged.
  {
    std::vector<int32_t> link(static_cast<size_t>(m), -1);
    std::vector<int32_t> touched;
    auto find = [&](int32_t r) {
      while (link[r] >= 0 && link[link[r]] >= 0) r = link[r] = link[link[r]];
      return link[r] >= 0 ? link[r] : r;
    };
    for (const int32_t j : arcs) {
      w.units += 3.0;
      for (const int32_t r : {head[j], tail[j]}) {
        if (link[r] == -1) {
          link[r] = -2;  // touched, a root
          touched.push_back(r);
        }
      }
      const int32_t a = find(head[j]);
      const int32_t b = find(tail[j]);
      if (a != b) link[std::max(a, b)] = std::min(a, b);
    }
    for (const int32_t r : touched) {
      w.units += 3.0 + 2.0 * static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]);
      if (find(r) == r) w.units += 1.0;
    }
  }
  // 6. Contraction: each merged node set gives its cut-set inequality.
  w.pos.assign(static_cast<size_t>(n), -1);
  ZLVenv *env = mipenv(s);
  cutsubstscratch scratch;
  scratch.dense.assign(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> cutind;
  std::vector<double> cutval;
  for (const int32_t j : arcs) {
    if (spent() >= limit || rc != 0) break;
    w.units += 11.0;
    const int32_t gh = w.groupof[head[j]];
    const int32_t gt = w.groupof[tail[j]];
    if (gh == gt) continue;
    const char sh = w.groups[gh].sense;
    const char st = w.groups[gt].sense;
    if (sh == 0 || st == 0 || (sh == '<' && st == '>') || (sh == '>' && st == '<')) continue;
    w.merge(gh, gt);
    const group &G = w.groups[gh];
    if (G.ind.empty() || G.sense == 0) continue;
    for (const double dir : {1.0, -1.0}) {
      if (dir < 0.0 && G.sense != '=') break;
      double rhs = 0.0;
      if (!cutvbsubst(s, p.vtype, lb, ub, G.rhs, dir, vblo, vbup, &groups, -1,
                      static_cast<int32_t>(G.ind.size()), G.ind.data(), G.val.data(), scratch,
                      &cutind, &cutval, &rhs, &w.units)) {
        continue;
      }
      int32_t len = static_cast<int32_t>(cutind.size());
      if (len == 0) continue;
      int32_t changed = 0;
      rc = cutcoeftighten(env, &len, cutind.data(), cutval.data(), &rhs, lb, ub, p.vtype, 0, 1,
                          &changed, work);
      if (rc != 0) break;
      if (len == 0) continue;
      double act = 0.0;
      for (int32_t t = 0; t < len; ++t) act += cutval[t] * x[cutind[t]];
      w.units += 3.0 * len;
      if (!(act > rhs + MINVIOL)) continue;
      rc = sepgenfile(s, len, cutind.data(), cutval.data(), rhs, x, NETWORKTYPE, count, work);
      if (rc != 0) break;
    }
  }
  return finish();
}

}  // namespace zelvon
