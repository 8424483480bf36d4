// Clique cuts. Two binary literals conflict when setting both to 1 violates a row of the model
// over the global bounds; a clique is a set of pairwise conflicting literals, of which at most one
// can be 1. At each call the separator takes promising partial cliques from the rows and from the
// clique table, grows them over the literals that conflict with all of their members, records
// those whose LP value exceeds 1.05 in the clique table (so propagation and later passes profit
// from them) and finally cuts every table clique the point violates by more than 0.01.
//
// Conflicts are read from the rows' activity bounds kept by the search domain: a row side
// "activity <= rhs" whose minimum activity is finite lets literals l1, l2 of raising coefficients
// a1, a2 (the amount each adds to the activity when it becomes 1) conflict when
// a1 + a2 + (minimum activity - rhs) > 1e-6; an equality row gives the same test on its maximum
// side with the lowering coefficients. A row's binary entries are read by decreasing magnitude,
// so that the members a walk has passed all conflict with the entry it stands at.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "env/envlife/subenv.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A table clique is cut when its literals sum to more than this at the point.
constexpr double TABLEVIOL = 1.01;
// A grown clique is stored and recorded when its literals sum to more than this.
constexpr double GROWNVIOL = 1.05;
// Literals of a partial clique beyond this many (by value) are left out before growth; growth
// confirms at most this many members per batch (conflict masks are 32-bit words).
constexpr int32_t MAXLITS = 30;
constexpr double CONFTOL = 1e-6;
constexpr int32_t MAXDIM = 1000000000;

}  // namespace

// The working data of one clique separation: conflict masks per literal, the rows' binary
// entries by decreasing magnitude (made on first use), dense row arrays of one literal, and the
// candidates stored during the call.
struct sepcliquework {
  const mipsearch *s = nullptr;
  const mipprob *p = nullptr;
  const double *lb = nullptr;
  const double *ub = nullptr;
  const propdomain *dom = nullptr;
  const double *x = nullptr;
  int32_t n = 0;
  int32_t m = 0;
  workctr *work = nullptr;
  double rowwork = 0.0;
  // Per literal slot (c for x_c, n + c for ~c).
  std::vector<uint32_t> conf;
  std::vector<uint32_t> memberbit;
  std::vector<int32_t> touched;
  std::vector<int32_t> usecount;
  // Per column: set while the column is a member of the list being filtered.
  std::vector<char> colmember;
  // Per row: the start of its sorted binary entries (-1 not made yet), and a stamp.
  std::vector<int64_t> sortbeg;
  std::vector<int32_t> sortlen;
  std::vector<int32_t> sortcol;
  std::vector<double> sortval;
  std::vector<int32_t> rowstamp;
  int32_t stamp = 0;
  std::vector<int32_t> rowlist;
  // Dense raising and lowering coefficients of one literal by row.
  std::vector<double> raise;
  std::vector<double> lower;
  // Stored candidates: length, fingerprint and literals.
  std::vector<int32_t> storedlen;
  std::vector<double> storedfp;
  std::vector<int64_t> storedbeg;
  std::vector<int32_t> storedlits;
  std::unordered_set<uint32_t> seen;
  struct seqentry {
    double d;
    uint32_t cum;
  };
  std::vector<seqentry> seq;
};

namespace {

bool usablebinary(const sepcliquework &w, int32_t c) {
  return c >= 0 && c < w.n && w.p->vtype[c] != 'C' && w.lb[c] == 0.0 && w.ub[c] == 1.0;
}

int32_t slotof(const sepcliquework &w, int32_t lit) { return lit >= 0 ? lit : w.n + ~lit; }
int32_t litofslot(const sepcliquework &w, int32_t slot) {
  return slot < w.n ? slot : ~(slot - w.n);
}

void charge(const sepcliquework &w, double units) {
  if (w.work != nullptr) workadd(w.work, units * w.work->rate);
}

// Raising coefficient of literal lit in an entry of coefficient a of its column: what it adds to
// the activity when it becomes 1; the lowering coefficient is what it takes away.
double raisecoef(int32_t lit, double a) { return lit >= 0 ? std::max(a, 0.0) : std::max(-a, 0.0); }
double lowercoef(int32_t lit, double a) { return lit >= 0 ? std::max(-a, 0.0) : std::max(a, 0.0); }

bool minusable(const sepcliquework &w, int32_t r) { return w.dom->mininf[r] == 0; }
bool maxusable(const sepcliquework &w, int32_t r) {
  return w.p->sense[r] == '=' && w.dom->maxinf[r] == 0;
}

// The usable binary entries of row r by decreasing magnitude (ties by column).
void rowsorted(sepcliquework &w, int32_t r, const int32_t **col, const double **val, int32_t *len) {
  if (w.sortbeg[r] < 0) {
    const mipprob &p = *w.p;
    const int64_t at = static_cast<int64_t>(w.sortcol.size());
    for (int64_t e = p.rbeg[r]; e < p.rbeg[r + 1]; ++e) {
      if (!usablebinary(w, p.rind[e]) || p.rval[e] == 0.0) continue;
      w.sortcol.push_back(p.rind[e]);
      w.sortval.push_back(p.rval[e]);
    }
    const int32_t k = static_cast<int32_t>(static_cast<int64_t>(w.sortcol.size()) - at);
    std::vector<int32_t> order(static_cast<size_t>(k));
    std::iota(order.begin(), order.end(), 0);
    const int32_t *c0 = w.sortcol.data() + at;
    const double *v0 = w.sortval.data() + at;
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      const double fa = std::fabs(v0[a]);
      const double fb = std::fabs(v0[b]);
      if (fa != fb) return fa > fb;
      return c0[a] < c0[b];
    });
    std::vector<int32_t> cs(static_cast<size_t>(k));
    std::vector<double> vs(static_cast<size_t>(k));
    for (int32_t q = 0; q < k; ++q) {
      cs[q] = c0[order[q]];
      vs[q] = v0[order[q]];
    }
    std::copy(cs.begin(), cs.end(), w.sortcol.begin() + at);
    std::copy(vs.begin(), vs.end(), w.sortval.begin() + at);
    w.sortbeg[r] = at;
    w.sortlen[r] = k;
    charge(w, 5.0 * static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]));
  }
  *col = w.sortcol.data() + w.sortbeg[r];
  *val = w.sortval.data() + w.sortbeg[r];
  *len = w.sortlen[r];
}

void touch(sepcliquework &w, int32_t slot, uint32_t bits) {
  if (w.conf[slot] == 0) w.touched.push_back(slot);
  w.conf[slot] |= bits;
}

// One side of row r (sign sigma, threshold t = gap - 1e-6 of that side): every literal that
// conflicts through this side with members of the list gets their bits in its conflict mask.
void sepcliquerowconf(sepcliquework &w, int32_t r, double sigma, double t) {
  const int32_t *col;
  const double *val;
  int32_t len;
  rowsorted(w, r, &col, &val, &len);
  w.seq.clear();
  uint32_t cum = 0;
  for (int32_t q = 0; q < len; ++q) {
    const double o = sigma * val[q];
    const int32_t lit = o > 0 ? col[q] : ~col[q];
    const uint32_t bit = w.memberbit[slotof(w, lit)];
    if (bit == 0) continue;
    cum |= bit;
    w.seq.push_back({std::fabs(o) + t, cum});
  }
  w.rowwork += 12.0 * len;
  charge(w, 5.0 * len);
  if (w.seq.empty()) return;
  int32_t f = static_cast<int32_t>(w.seq.size()) - 1;
  for (int32_t q = 0; q < len; ++q) {
    const double o = sigma * val[q];
    while (f >= 0 && w.seq[f].d + std::fabs(o) < 0.0) --f;
    if (f < 0) break;
    const int32_t lit = o > 0 ? col[q] : ~col[q];
    touch(w, slotof(w, lit), w.seq[f].cum);
  }
}

// The common neighbourhood of the members at positions s .. k-1 of list (at most 32): with s = 0
// the literals that conflict with all of them are appended behind position k - 1 (in the order
// first touched) and *end set behind them; with s > 0 only the candidates at k .. *end-1 that
// conflict with all of them stay (in order).
void sepcliquecommon(sepcliquework &w, std::vector<int32_t> &list, int32_t s, int32_t k,
                     int32_t *end) {
  const mipprob &p = *w.p;
  const uint32_t all = k - s >= 32 ? ~0u : (uint32_t{1} << (k - s)) - 1u;
  ++w.stamp;
  w.rowlist.clear();
  for (int32_t q = s; q < k; ++q) {
    const int32_t lit = list[q];
    w.memberbit[slotof(w, lit)] = uint32_t{1} << (q - s);
    const int32_t c = litcol(lit);
    for (int64_t e = p.cbeg[c]; e < p.cbeg[c + 1]; ++e) {
      const int32_t r = p.cind[e];
      if (r >= w.m || w.rowstamp[r] == w.stamp) continue;
      w.rowstamp[r] = w.stamp;
      w.rowlist.push_back(r);
    }
    w.rowwork += 2.0 * static_cast<double>(p.cbeg[c + 1] - p.cbeg[c]);
  }
  for (int32_t r : w.rowlist) {
    if (minusable(w, r)) sepcliquerowconf(w, r, 1.0, w.dom->minact[r] - CONFTOL);
    if (maxusable(w, r)) sepcliquerowconf(w, r, -1.0, -CONFTOL - w.dom->maxact[r]);
  }
  for (int32_t q = s; q < k; ++q) w.memberbit[slotof(w, list[q])] = 0;
  // Members never become candidates, nor do literals of a member's column.
  for (int32_t q = 0; q < k; ++q) {
    w.conf[slotof(w, list[q])] = 0;
    w.conf[slotof(w, ~list[q])] = 0;
    w.colmember[litcol(list[q])] = 1;
  }
  if (s > 0) {
    int32_t out = k;
    for (int32_t q = k; q < *end; ++q) {
      if (w.conf[slotof(w, list[q])] == all) list[out++] = list[q];
    }
    *end = out;
  } else {
    list.resize(static_cast<size_t>(k));
    for (int32_t slot : w.touched) {
      if (w.conf[slot] != all) continue;
      const int32_t lit = litofslot(w, slot);
      if (w.colmember[litcol(lit)] != 0 || !usablebinary(w, litcol(lit))) continue;
      list.push_back(lit);
    }
    *end = static_cast<int32_t>(list.size());
  }
  for (int32_t q = 0; q < k; ++q) w.colmember[litcol(list[q])] = 0;
  for (int32_t slot : w.touched) w.conf[slot] = 0;
  w.touched.clear();
}

// Whether literal lit conflicts through a row with the literal whose dense coefficients are
// in w.raise / w.lower (a different column).
bool rowconflict(sepcliquework &w, int32_t lit) {
  const mipprob &p = *w.p;
  const int32_t c = litcol(lit);
  w.rowwork += 2.0 * static_cast<double>(p.cbeg[c + 1] - p.cbeg[c]);
  for (int64_t e = p.cbeg[c]; e < p.cbeg[c + 1]; ++e) {
    const int32_t r = p.cind[e];
    if (r >= w.m) continue;
    const double a = p.cval[e];
    const double j = w.raise[r];
    if (j > 0.0 && minusable(w, r) && raisecoef(lit, a) + j + w.dom->minact[r] > CONFTOL) {
      return true;
    }
    const double l = w.lower[r];
    if (l > 0.0 && maxusable(w, r) && lowercoef(lit, a) + l - w.dom->maxact[r] > CONFTOL) {
      return true;
    }
  }
  return false;
}

void densefill(sepcliquework &w, int32_t lit, bool set) {
  const mipprob &p = *w.p;
  const int32_t c = litcol(lit);
  for (int64_t e = p.cbeg[c]; e < p.cbeg[c + 1]; ++e) {
    const int32_t r = p.cind[e];
    if (r >= w.m) continue;
    w.raise[r] = set ? raisecoef(lit, p.cval[e]) : 0.0;
    w.lower[r] = set && p.sense[r] == '=' ? lowercoef(lit, p.cval[e]) : 0.0;
  }
}

// Greedy growth: list[0 .. *b) are confirmed members, list[*b .. *end) candidates that conflict
// with all of them. In batches of at most MAXLITS, a candidate stays when it conflicts with every
// literal kept before it in the batch; the candidates behind a batch are filtered against the
// members it confirmed. Stops when the row work reaches budget.
void sepcliquegrow(sepcliquework &w, std::vector<int32_t> &list, int32_t *b, int32_t *end,
                   double budget) {
  while (*b < *end && w.rowwork < budget) {
    const int32_t start = *b;
    int32_t kept = start + 1;
    int32_t j = start + 1;
    for (; j < *end && kept - start < MAXLITS; ++j) {
      const int32_t cand = list[j];
      densefill(w, cand, true);
      bool ok = true;
      for (int32_t q = start; q < kept && ok; ++q) {
        ok = litcol(list[q]) != litcol(cand) && rowconflict(w, list[q]);
      }
      densefill(w, cand, false);
      if (ok) list[kept++] = cand;
    }
    // The unchecked candidates close up behind the batch.
    int32_t out = kept;
    for (int32_t q = j; q < *end; ++q) list[out++] = list[q];
    *end = out;
    *b = kept;
    if (*b < *end) sepcliquecommon(w, list, start, *b, end);
  }
  list.resize(static_cast<size_t>(*b));
  *end = *b;
}

double sepcliquevalue(const sepcliquework &w, const int32_t *lits, int32_t k) {
  double sum = 0.0;
  for (int32_t q = 0; q < k; ++q) sum += litvalue(lits[q], w.x);
  return sum;
}

// Keeps the MAXLITS literals of largest value.
void sepcliquetrim(const sepcliquework &w, std::vector<int32_t> &list) {
  if (static_cast<int32_t>(list.size()) <= MAXLITS) return;
  std::stable_sort(list.begin(), list.end(),
                   [&](int32_t a, int32_t c) { return litvalue(a, w.x) > litvalue(c, w.x); });
  list.resize(MAXLITS);
}

uint32_t sepcliquehash(const std::vector<int32_t> &sorted) {
  uint32_t h = 0;
  for (int32_t c : sorted) h = 31u * h + static_cast<uint32_t>(c);
  return h;
}

// Stores a grown clique unless an equal one is stored already.
void sepcliquestore(sepcliquework &w, std::vector<int32_t> lits) {
  std::sort(lits.begin(), lits.end());
  double fp = 0.0;
  for (size_t q = 0; q < lits.size(); ++q) {
    fp += static_cast<double>(q + 3) / (std::fabs(static_cast<double>(lits[q])) + 5.0);
  }
  const int32_t k = static_cast<int32_t>(lits.size());
  for (size_t t = 0; t < w.storedlen.size(); ++t) {
    if (w.storedlen[t] != k || w.storedfp[t] != fp) continue;
    if (std::equal(lits.begin(), lits.end(), w.storedlits.begin() + w.storedbeg[t])) return;
  }
  w.storedlen.push_back(k);
  w.storedfp.push_back(fp);
  w.storedbeg.push_back(static_cast<int64_t>(w.storedlits.size()));
  w.storedlits.insert(w.storedlits.end(), lits.begin(), lits.end());
}

// One partial clique of pairwise conflicting literals: grown over its common neighbourhood and
// stored when its value exceeds GROWNVIOL.
void sepcliquecand(sepcliquework &w, std::vector<int32_t> list) {
  sepcliquetrim(w, list);
  const int32_t k = static_cast<int32_t>(list.size());
  std::vector<int32_t> key(list);
  std::sort(key.begin(), key.end());
  if (!w.seen.insert(sepcliquehash(key)).second) return;
  int32_t end = k;
  sepcliquecommon(w, list, 0, k, &end);
  if (end == k || sepcliquevalue(w, list.data(), end) <= GROWNVIOL) return;
  // Candidates worth growing over, by value less their use in stored cliques.
  std::vector<int32_t> cands;
  for (int32_t q = k; q < end; ++q) {
    if (litvalue(list[q], w.x) > 0.005) cands.push_back(list[q]);
  }
  std::stable_sort(cands.begin(), cands.end(), [&](int32_t a, int32_t c) {
    return litvalue(a, w.x) - w.usecount[slotof(w, a)] >
           litvalue(c, w.x) - w.usecount[slotof(w, c)];
  });
  list.resize(static_cast<size_t>(k));
  list.insert(list.end(), cands.begin(), cands.end());
  int32_t b = k;
  end = static_cast<int32_t>(list.size());
  sepcliquegrow(w, list, &b, &end, 1e100);
  if (sepcliquevalue(w, list.data(), b) <= GROWNVIOL) return;
  for (int32_t lit : list) w.usecount[slotof(w, lit)] += 1;
  sepcliquestore(w, list);
}

// Table separation: with marks, every literal of a table clique the point violates by more
// than TABLEVIOL - 1 gets one more mark; without, each such clique becomes a cut.
int sepcliquetab(mipsearch *s, const mipcliquetab *t, const double *x, int32_t *marks,
                 int32_t *count, workctr *work) {
  if (t == nullptr) return 0;
  const int32_t n = s->prob.n;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<char> seen(marks == nullptr ? static_cast<size_t>(n) : 0, 0);
  double units = 0.0;
  int rc = 0;
  for (int32_t c = 0; c < t->count && rc == 0; ++c) {
    units += 2.0;
    double sum = 0.0;
    bool inrange = true;
    for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e) {
      const int32_t lit = t->members[e];
      if (litcol(lit) >= n) {
        inrange = false;
        break;
      }
      sum += litvalue(lit, x);
      units += 2.0;
    }
    if (!inrange || !(sum > TABLEVIOL)) continue;
    if (marks != nullptr) {
      for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e) {
        const int32_t lit = t->members[e];
        marks[lit >= 0 ? lit : n + ~lit] += 1;
      }
      continue;
    }
    ind.clear();
    val.clear();
    double rhs = 1.0;
    bool repeated = false;
    for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e) {
      const int32_t lit = t->members[e];
      const int32_t col = litcol(lit);
      if (seen[col] != 0) repeated = true;
      seen[col] = 1;
      ind.push_back(col);
      val.push_back(lit >= 0 ? 1.0 : -1.0);
      if (lit < 0) rhs -= 1.0;
      units += 3.0;
    }
    for (int32_t col : ind) seen[col] = 0;
    if (repeated) continue;
    int added = 0;
    rc = cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', CUT_CLIQUE,
                    rhs, 0, &added, work);
    if (added != 0 && count != nullptr) ++*count;
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return rc;
}

// Finishes one clique (grown over its common neighbourhood when grow is set, candidates with a
// zero reduced cost first) and records it in the clique table (in the parallel tree: in the
// node's pending record pendP, nothing without one).
int sepcliqueadd(sepcliquework &w, mipsearch *s, const double *rc, int32_t *marks,
                 std::vector<int32_t> list, bool grow, nodepending **pendP) {
  const mipprob &p = s->prob;
  if (mipcliquetabfull(s->cliques) == 2 || std::max(p.m, p.n) > MAXDIM) return 0;
  for (int32_t lit : list) {
    if (litcol(lit) >= p.n) return 0;
  }
  if (marks != nullptr) {
    const int32_t g = s->cliquecuts >= 2 ? 3 : 0;
    bool fresh = false;
    for (int32_t lit : list) fresh = fresh || marks[slotof(w, lit)] <= g;
    if (!fresh) return 0;
  }
  if (grow) {
    double budget = 100.0 * static_cast<double>(p.nnz) + 1e6;
    if (s->cliquecuts >= 2) budget *= 100.0;
    sepcliquetrim(w, list);
    const int32_t k = static_cast<int32_t>(list.size());
    int32_t end = k;
    sepcliquecommon(w, list, 0, k, &end);
    if (rc != nullptr && end > k) {
      auto zero = [&](int32_t lit) { return std::fabs(rc[litcol(lit)]) < 1e-6; };
      std::stable_partition(list.begin() + k, list.end(), zero);
      auto firstnz = std::find_if_not(list.begin() + k, list.end(), zero);
      std::stable_sort(firstnz, list.end(), [&](int32_t a, int32_t c) {
        return std::fabs(rc[litcol(a)]) < std::fabs(rc[litcol(c)]);
      });
    }
    int32_t b = k;
    w.rowwork = 0.0;
    sepcliquegrow(w, list, &b, &end, budget);
  }
  if (marks != nullptr) {
    for (int32_t lit : list) marks[slotof(w, lit)] += 1;
  }
  return mipaddcliquebuf(s, pendP, static_cast<int32_t>(list.size()), list.data());
}

}  // namespace

sepcliquework *sepcliqueworknew(const mipsearch *s, const double *x, workctr *work) {
  const propdomain *dom = s->domain != nullptr ? s->domain->dom : nullptr;
  if (dom == nullptr) return nullptr;
  auto *w = new sepcliquework;
  w->s = s;
  w->p = &s->prob;
  w->lb = mipcurlb(s);
  w->ub = mipcurub(s);
  w->dom = dom;
  w->x = x;
  w->n = s->prob.n;
  w->m = std::min(s->prob.m, dom->m);
  w->work = work;
  w->conf.assign(2 * static_cast<size_t>(w->n), 0);
  w->memberbit.assign(2 * static_cast<size_t>(w->n), 0);
  w->usecount.assign(2 * static_cast<size_t>(w->n), 0);
  w->colmember.assign(static_cast<size_t>(w->n), 0);
  w->sortbeg.assign(static_cast<size_t>(w->m), -1);
  w->sortlen.assign(static_cast<size_t>(w->m), 0);
  w->rowstamp.assign(static_cast<size_t>(w->m), 0);
  w->raise.assign(static_cast<size_t>(w->m), 0.0);
  w->lower.assign(static_cast<size_t>(w->m), 0.0);
  return w;
}

void sepcliqueworkfree(sepcliquework *w) { delete w; }

int32_t sepcliquekeep(sepcliquework *w, int32_t *lits, int32_t count) {
  if (count <= 0) return 0;
  if (!usablebinary(*w, litcol(lits[0]))) return 1;
  // Literals of fixed columns take no part: the rows' activity bounds count them fixed.
  std::vector<int32_t> list;
  for (int32_t q = 0; q < count; ++q) {
    if (usablebinary(*w, litcol(lits[q]))) list.push_back(lits[q]);
  }
  count = static_cast<int32_t>(list.size());
  int32_t b = 0;
  int32_t end = count;
  sepcliquegrow(*w, list, &b, &end, 1e100);
  std::copy(list.begin(), list.end(), lits);
  return b;
}

int sepclique(mipsearch *s, const double *x, int32_t *count, workctr *work, const double *rc,
              nodepending **pendP) {
  const mipprob &p = s->prob;
  mipcliquetab *t = s->cliques;
  ZLVenv *env = mipenv(s);
  const int32_t n = p.n;
  std::vector<int32_t> marks(2 * static_cast<size_t>(n), 0);
  int err = sepcliquetab(s, t, x, marks.data(), nullptr, work);
  if (err != 0) return err;
  const propdomain *dom = s->domain != nullptr ? s->domain->dom : nullptr;
  const int32_t tabcount = t != nullptr ? t->count : 0;
  if (t != nullptr && dom != nullptr && mipcliquetabfull(t) <= 1 &&
      std::max<int64_t>(n, static_cast<int64_t>(p.m) + tabcount) <= MAXDIM) {
    std::unique_ptr<sepcliquework, void (*)(sepcliquework *)> hold(sepcliqueworknew(s, x, work),
                                                                   sepcliqueworkfree);
    sepcliquework &w = *hold;
    bool stopped = false;
    auto limit = [&]() { return envpollcallback(env, work) != 0 || limitcheck(env, work) != 0; };
    // Partial cliques from the rows: the leading literals of a row side, by decreasing
    // magnitude, as long as each new one conflicts with the one taken before it.
    std::vector<int32_t> lits;
    for (int32_t r = 0; r < w.m && !stopped; ++r) {
      charge(w, 4.0);
      if (!minusable(w, r)) continue;
      const int32_t *col;
      const double *val;
      int32_t len;
      rowsorted(w, r, &col, &val, &len);
      const double z = dom->minact[r];
      double big = 1e100;
      double before = 1e100;
      double last = 0.0;
      lits.clear();
      int32_t q = 0;
      for (; q < len; ++q) {
        const double a = std::fabs(val[q]);
        if (big + z + a < CONFTOL) break;
        const int32_t c = col[q];
        int32_t lit;
        if (val[q] > 0 && x[c] > 0.05) {
          lit = c;
        } else if (val[q] < 0 && x[c] < 0.95) {
          lit = ~c;
        } else {
          continue;
        }
        lits.push_back(lit);
        before = big;
        big = a;
        last = litvalue(lit, x);
      }
      charge(w, 6.0 * q);
      // The last literal may give way to a later one of larger value that still conflicts with
      // the literal before it.
      if (lits.size() >= 2 && q < len - 1) {
        for (int32_t e = q; e < len; ++e) {
          const double a = std::fabs(val[e]);
          if (!(before + z + a >= CONFTOL)) break;
          const int32_t lit = val[e] > 0 ? col[e] : ~col[e];
          const double v = litvalue(lit, x);
          if (v > last) {
            lits.back() = lit;
            last = v;
          }
        }
      }
      if (lits.size() < 2) continue;
      sepcliquecand(w, lits);
      stopped = limit();
    }
    // Partial cliques from the table: its literals of some value, when the clique is not
    // violated already.
    for (int32_t c = 0; c < tabcount && !stopped; ++c) {
      lits.clear();
      double sum = 0.0;
      for (int64_t e = t->beg[c]; e < t->beg[c + 1]; ++e) {
        const int32_t lit = t->members[e];
        const int32_t col = litcol(lit);
        if (!usablebinary(w, col) || !(litvalue(lit, x) > 0.05)) continue;
        lits.push_back(lit);
        sum += litvalue(lit, x);
      }
      charge(w, 5.0 * static_cast<double>(t->beg[c + 1] - t->beg[c]) + 4.0);
      if (lits.size() < 2 || sum > TABLEVIOL) continue;
      sepcliquecand(w, lits);
      stopped = limit();
    }
    if (!stopped) {
      for (size_t q = 0; q < w.storedlen.size() && err == 0; ++q) {
        const auto *b = w.storedlits.data() + w.storedbeg[q];
        charge(w, 2.0);
        err = sepcliqueadd(w, s, rc, marks.data(), std::vector<int32_t>(b, b + w.storedlen[q]),
                           true, pendP);
      }
    }
  }
  if (err != 0) return err;
  return sepcliquetab(s, s->cliques, x, nullptr, count, work);
}

}  // namespace zelvon
