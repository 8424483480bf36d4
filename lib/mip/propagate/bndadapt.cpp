/*
 * Keeps selected LP rows as tight as the bounds the LP currently holds. A build step, either a
 * scan of two-entry rows or a pass over blocks of auxiliary rows, records the rewritable rows in a
 * map and then indexes them by column. Each LP has a companion that compares bounds with a
 * snapshot and queues the entries of columns that moved; the update drains that queue into
 * coefficient and rhs changes and hands them to the model. The column index must be built after
 * the last entry is added and queueing must precede the update, which looks at queued entries
 * only.
 */
#include "mip/propagate/bndadapt.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndaux.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "model/store/mdlchange.h"
#include "model/update/mdlupdate.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int ERR_MEM = 10001;
// Caps the pending coefficient list at 2000000000 entries, under the signed 32-bit limit of
// 2147483647.
constexpr int64_t COEFCAP = 2000000000;

void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units);
}

// An integer column is judged by its bounds, so the answer depends on the box passed in: 'I' over
// [0, 1] is binary, over [0, 5] it is not. Without column types nothing is binary, and the row
// scan then finds no switch rows.
bool isbinary(const char *vtype, const double *lb, const double *ub, int32_t j) {
  if (vtype == nullptr) return false;
  if (vtype[j] == 'B') return true;
  return vtype[j] == 'I' && lb[j] >= 0.0 && ub[j] <= 1.0;
}

// Accepts row numbers outside the index, such as cut rows added behind the problem's rows, and
// answers -1 for them, so the flag queries need no range check of their own.
int32_t entryof(const bndadaptmap *map, int32_t row) {
  if (map == nullptr || map->ents.empty() || row < 0 || row >= map->rowlen) return -1;
  return map->rowentry[static_cast<size_t>(row)];
}

// Grows the companion to follow every entry of the map: new entries are queued, flags zero.
int lpcfollow(bndadaptlp *lpc, const bndadaptmap *map) {
  const auto n = static_cast<int32_t>(map->ents.size());
  if (lpc->count >= n) return 0;
  try {
    lpc->local.resize(static_cast<size_t>(n), 0);
    lpc->chg.resize(static_cast<size_t>(n), 0);
    lpc->inqueue.resize(static_cast<size_t>(n), 0);
    // The inqueue flags let an entry stand in the queue at most once, so a capacity of n is enough
    // for the pushes below and for those in queuecol; neither has to allocate.
    lpc->queue.reserve(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  // Entries already followed keep their flags and queue position. With count 3 and a map of 5
  // entries, entries 3 and 4 are queued.
  for (int32_t e = lpc->count; e < n; ++e) {
    if (lpc->inqueue[static_cast<size_t>(e)] == 0) {
      lpc->inqueue[static_cast<size_t>(e)] = 1;
      lpc->queue.push_back(e);
    }
  }
  // Raised last: after a failed resize the companion still claims only entries for which all its
  // arrays have a slot, and a later call can try again.
  lpc->count = n;
  return 0;
}

// Entries added to the map since the last lpcfollow have no slot in the companion's arrays, hence
// the test against count. They are not lost, because lpcfollow queues them when it catches up.
void queuecol(bndadaptlp *lpc, const bndadaptmap *map, int32_t j, workctr *work) {
  for (int64_t k = map->colbeg[static_cast<size_t>(j)]; k < map->colbeg[static_cast<size_t>(j) + 1];
       ++k) {
    const int32_t e = map->collist[static_cast<size_t>(k)];
    if (e < lpc->count && lpc->inqueue[static_cast<size_t>(e)] == 0) {
      lpc->inqueue[static_cast<size_t>(e)] = 1;
      lpc->queue.push_back(e);
    }
    charge(work, 3.0);
  }
}

// Column queueing needs both the incidence and the snapshots. A companion from bndadaptlpnew0 has
// no snapshots, and a map that has just received a switch row has no incidence, so both queueing
// functions return at once for them.
bool hascols(const bndadaptlp *lpc, const bndadaptmap *map) {
  return lpc != nullptr && map != nullptr && !map->colbeg.empty() && !lpc->snaplb.empty();
}

// The envelope rows of one block as the LP is to hold them, row-wise.
struct bilinscratch {
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<double> rhs;
};

// Recomputes a bilinear block for the bounds lb, ub: every column the rows can hold (the row's
// linear part and the two product columns) gets its new coefficient, 0 where the new row has
// none (a slot that cannot be formed over these bounds is the empty row), and every row its
// rhs.
int bilinrows(const bndadaptent &e, const mipprob *p, bndadaptlp *lpc, const double *lb,
              const double *ub, bilinscratch *sc) {
  if (p == nullptr) return 0;
  const int32_t t = e.index;
  bilenvelope env{};
  bndbilinenv(e.a1, e.a2, *p, lb, ub, t, nullptr, nullptr, &env, 0);
  // The scratch buffers are reused from block to block, so each one is reset here; the row starts
  // begin again with the single offset 0.
  sc->beg.assign(1, 0);
  sc->ind.clear();
  sc->val.clear();
  sc->rhs.clear();
  try {
    mipauxrows(*p, t, env, &sc->beg, &sc->ind, &sc->val, &sc->rhs);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  const int32_t x = e.col, y = e.col2;
  for (int32_t k = 0; k < e.nrows && k < 4; ++k) {
    const int32_t r = e.row + k;
    // The new row's entries, ascending by column.
    const int64_t b0 = sc->beg[static_cast<size_t>(k)];
    const int64_t b1 = sc->beg[static_cast<size_t>(k) + 1];
    auto coefof = [&](int32_t j) {
      for (int64_t q = b0; q < b1; ++q) {
        if (sc->ind[static_cast<size_t>(q)] == j) return sc->val[static_cast<size_t>(q)];
      }
      // The zero is pushed like any other value. Leaving the column out would keep the coefficient
      // written for the previous bounds in the LP.
      return 0.0;
    };
    int rc = bndadaptpushcoef(coefof(x), lpc, r, x);
    // In a square both product columns are the same, and its coefficient must be pushed only once.
    if (rc == 0 && y != x) rc = bndadaptpushcoef(coefof(y), lpc, r, y);
    for (int32_t q = p->bilbeg[t]; q < p->bilbeg[t + 1] && rc == 0; ++q) {
      const int32_t j = p->bilind[q];
      if (j == x || j == y) continue;
      // A column listed twice in the linear part is pushed once.
      bool seen = false;
      for (int32_t u = p->bilbeg[t]; u < q && !seen; ++u) seen = p->bilind[u] == j;
      if (!seen) rc = bndadaptpushcoef(coefof(j), lpc, r, j);
    }
    if (rc == 0) rc = bndadaptpushrhs(sc->rhs[static_cast<size_t>(k)], lpc, r);
    if (rc != 0) return rc;
  }
  return 0;
}

// Recomputes the approximation block of a function row for the bounds lb, ub: both columns'
// coefficients (0 where a slot does not bind) and every row's rhs.
int funcrows(ZLVenv *env, const bndadaptent &e, const mipprob *p, bndadaptlp *lpc,
             const double *lb, const double *ub, workctr *work) {
  if (p == nullptr) return 0;
  double ax[MIP_FRMAXROWS], ay[MIP_FRMAXROWS], rhs[MIP_FRMAXROWS];
  // The smaller count keeps the writes inside the block: with nrows 3, a fourth approximation row
  // would land on row e.row + 3, which is not part of this entry.
  const int32_t count = std::min(mipfrapprox(env, *p, e.index, lb, ub, ax, ay, rhs, work), e.nrows);
  const int32_t x = e.col, y = e.col2;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t r = e.row + k;
    int rc = bndadaptpushcoef(ax[k], lpc, r, x);
    if (rc == 0 && y != x) rc = bndadaptpushcoef(ay[k], lpc, r, y);
    if (rc == 0) rc = bndadaptpushrhs(rhs[k], lpc, r);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int bndadaptmapnew(ZLVenv *env, bndadaptmap **mapP, int32_t ncols) {
  static_cast<void>(env);
  *mapP = new (std::nothrow) bndadaptmap();
  if (*mapP == nullptr) return ERR_MEM;
  (*mapP)->ncols = ncols;
  (*mapP)->rowlen = 0;
  return 0;
}

void bndadaptmapfree(ZLVenv *env, bndadaptmap **mapP) {
  static_cast<void>(env);
  if (mapP == nullptr || *mapP == nullptr) return;
  delete *mapP;
  *mapP = nullptr;
}

int bndadaptgrow(ZLVenv *env, bndadaptmap *map, int32_t nrows) {
  static_cast<void>(env);
  // The index never shrinks, so a smaller problem view leaves the known rows mapped.
  if (nrows <= map->rowlen) return 0;
  try {
    map->rowentry.resize(static_cast<size_t>(nrows), -1);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  map->rowlen = nrows;
  return 0;
}

int bndadaptadd(double implied, double coef0, double rhs0, double abscol, int32_t negated,
                ZLVenv *env, bndadaptmap *map, const double *lb, const double *ub, int32_t row,
                int32_t bin, int32_t col, int32_t positive, char sense) {
  // Growing to row + 1 makes rowentry[row] a valid slot for the assignment below, also for a row
  // past the current end.
  int rc = bndadaptgrow(env, map, row + 1);
  if (rc != 0) return rc;
  bndadaptent e{};
  e.kind = 0;
  e.row = row;
  e.index = bin;
  e.col = col;
  e.positive = positive;
  e.negated = negated;
  e.sense = sense;
  e.implied = implied;
  e.lb0 = lb[col];
  e.ub0 = ub[col];
  e.coef0 = coef0;
  e.rhs0 = rhs0;
  e.abscol = abscol;
  try {
    map->ents.push_back(e);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  map->rowentry[static_cast<size_t>(row)] = static_cast<int32_t>(map->ents.size()) - 1;
  // The incidence does not know the new entry, so it is dropped rather than patched. Callers
  // adding several rows rebuild it once at the end with bndadaptbuildcols; until then, changes of
  // column bounds queue nothing.
  map->colbeg.clear();
  map->collist.clear();
  return 0;
}

// A counting sort in two passes over the entries. For 3 columns and switch entries 0, 1, 2 on
// columns 2, 0, 2, the counts give beg = 0, 1, 0, 2, the running sums make it 0, 1, 1, 3, and list
// becomes 1, 0, 2: column 0 has entry 1, column 1 none, column 2 entries 0 and 2.
int bndadaptbuildcols(bndadaptmap *map, workctr *work) {
  const auto n = static_cast<size_t>(map->ncols);
  // The columns an entry depends on: the switched column, or both product columns (once when
  // they are one column).
  auto eachcol = [](const bndadaptent &e, auto &&f) {
    f(e.col);
    if ((e.kind == 1 || e.kind == 2) && e.col2 != e.col) f(e.col2);
  };
  std::vector<int64_t> beg;
  std::vector<int32_t> list;
  size_t total = 0;
  for (const bndadaptent &e : map->ents) eachcol(e, [&](int32_t) { ++total; });
  try {
    beg.assign(n + 1, 0);
    list.resize(total);
  } catch (const std::bad_alloc &) {
    return ERR_MEM;
  }
  for (const bndadaptent &e : map->ents) {
    eachcol(e, [&](int32_t j) { ++beg[static_cast<size_t>(j) + 1]; });
  }
  for (size_t j = 0; j < n; ++j) beg[j + 1] += beg[j];
  // Separate write cursors, because beg has to survive as the start of each column's range.
  std::vector<int64_t> fill(beg.begin(), beg.end() - 1);
  for (size_t k = 0; k < map->ents.size(); ++k) {
    eachcol(map->ents[k], [&](int32_t j) {
      list[static_cast<size_t>(fill[static_cast<size_t>(j)]++)] = static_cast<int32_t>(k);
    });
  }
  charge(work, 9.0 * static_cast<double>(map->ents.size()) + static_cast<double>(n));
  // Swapped in only when complete, so a failed allocation of the new arrays leaves the map's
  // previous incidence in place.
  map->colbeg.swap(beg);
  map->collist.swap(list);
  return 0;
}

namespace {

// Adds one entry of the given kind per block of auxiliary rows (count blocks, block t over rows
// aux[t] .. aux[t+1]-1, its entry filled by fill), creating the map when there is none, and
// builds the column incidence. Rows that already belong to an entry are left alone.
template <typename Fill>
int addblocks(ZLVenv *env, bndadaptmap **mapP, const mipprob &p, int32_t count,
              const int32_t *aux, int32_t kind, Fill fill, workctr *work) {
  // Without blocks the map pointer is left as it is, so a problem with no such rows does not get
  // an empty map.
  if (count <= 0) return 0;
  int rc = 0;
  if (*mapP == nullptr) {
    rc = bndadaptmapnew(env, mapP, p.n);
    if (rc != 0) return rc;
  }
  bndadaptmap *map = *mapP;
  rc = bndadaptgrow(env, map, p.m);
  if (rc != 0) return rc;
  // Borrowed: bilinrows and funcrows read the problem again at each update, so it has to live as
  // long as the map is used for updates.
  map->prob = &p;
  bool added = false;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t r0 = aux[t];
    const int32_t r1 = aux[t + 1];
    // An empty block has nothing to rewrite. The entry test on the block's first row makes a
    // repeated call harmless, since a block registered before is not added twice.
    if (r1 <= r0 || map->rowentry[static_cast<size_t>(r0)] >= 0) continue;
    bndadaptent e{};
    e.kind = kind;
    e.row = r0;
    e.index = t;
    e.nrows = r1 - r0;
    fill(t, &e);
    try {
      map->ents.push_back(e);
    } catch (const std::bad_alloc &) {
      return ERR_MEM;
    }
    const auto k = static_cast<int32_t>(map->ents.size()) - 1;
    for (int32_t r = r0; r < r1; ++r) map->rowentry[static_cast<size_t>(r)] = k;
    added = true;
    charge(work, 4.0);
  }
  // The rebuild also runs when no block was added but the incidence is missing, as it is after
  // bndadaptadd dropped it.
  if (added || map->colbeg.empty()) {
    map->colbeg.clear();
    map->collist.clear();
    rc = bndadaptbuildcols(map, work);
  }
  return rc;
}

}  // namespace

int bndadaptaddbilin(ZLVenv *env, bndadaptmap **mapP, const mipprob &p, workctr *work) {
  return addblocks(env, mapP, p, p.nbil, p.bilaux, 1, [&p](int32_t t, bndadaptent *e) {
    e->col = p.billeft[t];
    e->col2 = p.bilright[t];
    // The linear coefficients of the two product columns are stored with the entry, so bilinrows
    // does not look them up at each update.
    bndbilinlincoefs(p, t, &e->a1, &e->a2);
  }, work);
}

int bndadaptaddfunc(ZLVenv *env, bndadaptmap **mapP, const mipprob &p, workctr *work) {
  return addblocks(env, mapP, p, p.nfr, p.fraux, 2, [&p](int32_t t, bndadaptent *e) {
    e->col = nlrowargvar(p.frrows[t]);
    e->col2 = nlrowresvar(p.frrows[t]);
  }, work);
}

int bndadaptbuildgc(ZLVenv *env, mipsearch *search, workctr *work) {
  const int rc = bndadaptaddbilin(env, &search->adaptmap, search->prob, work);
  return rc != 0 ? rc : bndadaptaddfunc(env, &search->adaptmap, search->prob, work);
}

int32_t bndadaptcountkind(const bndadaptmap *map, int32_t kind) {
  if (map == nullptr) return 0;
  int32_t c = 0;
  for (const bndadaptent &e : map->ents) c += e.kind == kind ? 1 : 0;
  return c;
}

int bndadaptlpfollow(ZLVenv *env, const mipsearch *search, bndadaptlp **lpcP, ZLVmodel *lp,
                     const double *lb, const double *ub, workctr *work) {
  const bndadaptmap *map = search->adaptmap;
  if (bndadaptcount(map) == 0 || lp == nullptr || lp->data == nullptr ||
      lp->data->numconstrs < map->rowlen) {
    return 0;
  }
  int rc = 0;
  // A new companion starts with every entry queued and needs no comparison of bounds. An existing
  // one first takes in entries added to the map, then queues those whose columns moved away from
  // its snapshot.
  if (*lpcP == nullptr) {
    rc = bndadaptlpnew(env, lpcP, map, lb, ub);
  } else {
    if ((*lpcP)->count < bndadaptcount(map)) rc = lpcfollow(*lpcP, map);
    if (rc == 0) bndadaptqueue2(*lpcP, map, lb, ub, work);
  }
  if (rc == 0 && *lpcP != nullptr) {
    rc = bndadaptupdate(env, map, *lpcP, lp, search->prob.sense, mipcurlb(search),
                        mipcurub(search), lb, ub, work);
  }
  // The rhs changes go in as pending changes, so the model is updated here, before the caller
  // solves it.
  if (rc == 0) rc = mdlupdate(lp);
  return rc;
}

int bndadaptbuildrows(ZLVenv *env, bndadaptmap **mapP, bndadaptlp **lpcP,
                      const bndadaptrows *rows, int32_t ncols, const char *vtype,
                      const double *lb, const double *ub, int32_t mode, workctr *work) {
  double minrange = 0.0;
  double fraction = 0.0;
  // minrange is the least width of the switched column's box, fraction the largest part of it that
  // may remain when the switch is on. Mode 1 on a box of width 1e6 accepts at most 1e-4, so the
  // switch all but fixes the column; mode 2 accepts a tenth; mode 3 accepts nearly any implied
  // bound inside the box.
  switch (mode) {
    case 1: minrange = 1e6; fraction = 1e-10; break;
    case 2: minrange = 0.01; fraction = 0.1; break;
    case 3: minrange = 1e-10; fraction = 0.9999999999; break;
    default: return 0;
  }
  int rc = 0;
  if (*mapP == nullptr) {
    rc = bndadaptmapnew(env, mapP, ncols);
    if (rc != 0) return rc;
  }
  bndadaptmap *map = *mapP;
  rc = bndadaptgrow(env, map, rows->nrows);
  const auto before = static_cast<int32_t>(map->ents.size());
  for (int32_t i = 0; i < rows->nrows && rc == 0; ++i) {
    charge(work, 3.0);
    const int64_t k0 = rows->beg[i];
    if (rows->beg[i + 1] - k0 != 2 || rows->sense[i] == '=') continue;
    if (map->rowentry[static_cast<size_t>(i)] >= 0) continue;
    // A '>' row is negated here, so that the tests below deal with a single form, a_b*b + a_c*c <=
    // rhs. The negated flag lets the update turn the result back.
    const bool neg = rows->sense[i] == '>';
    const double sgn = neg ? -1.0 : 1.0;
    int32_t j0 = rows->ind[k0];
    int32_t j1 = rows->ind[k0 + 1];
    double v0 = sgn * rows->val[k0];
    double v1 = sgn * rows->val[k0 + 1];
    const bool b0 = isbinary(vtype, lb, ub, j0);
    const bool b1 = isbinary(vtype, lb, ub, j1);
    // Exactly one of the two columns must be binary. The other may also be a general integer
    // column; its type is not tested further.
    if (b0 == b1) continue;
    if (b1) {
      std::swap(j0, j1);
      std::swap(v0, v1);
    }
    const int32_t b = j0;
    const int32_t c = j1;
    const double ab = v0;
    const double ac = v1;
    const double rhs = sgn * rows->rhs[i];
    // A binary already fixed at 0 or 1 switches nothing.
    if (!(lb[b] <= 0.5 && 0.5 <= ub[b])) continue;
    const double lc = lb[c];
    const double uc = ub[c];
    // Written as a negated comparison so that a NaN width, from infinite bounds of the same sign,
    // is rejected as well.
    if (!(uc - lc >= minrange)) continue;
    const double aac = std::fabs(ac);
    if (aac < 1e-4 || aac > 1e4) continue;
    // Trace for c + 90*b <= 100 with c in [0, 100]: r = 90 and big = 100, so b = 1 implies c <= t
    // = 10 and b = 0 leaves c <= s = 100. t lies well below uc and s does not cut it, so this is a
    // switch row with room 10 - 0 = 10.
    const double r = ab / aac;
    const double big = rhs / aac;
    double t = 0.0;
    double room = 0.0;
    char sense = '<';
    if (ac < 0.0) {
      // c >= r*b - big: the switch raises the lower bound of c.
      t = std::max(r, 0.0) - big;
      const double s = std::min(r, 0.0) - big;
      // t must really raise the lower bound, while s, the bound with the switch off, may not
      // exceed lc beyond tolerance. Otherwise the row restricts c in both states, and the update,
      // which puts c's own bound in place of s, would lose that restriction.
      if (!(t - lc > 1e-6 * std::fabs(t) + 1e-6 && s - lc <= 1e-10 * std::fabs(s) + 1e-10)) continue;
      room = uc - t;
      sense = '>';
    } else {
      // c <= big - r*b: the switch lowers the upper bound of c.
      t = big - std::max(r, 0.0);
      const double s = big - std::min(r, 0.0);
      if (!(uc - t > 1e-6 * std::fabs(t) + 1e-6 && uc - s <= 1e-10 * std::fabs(s) + 1e-10)) continue;
      room = t - lc;
    }
    // The traced row has room 10 in a box of width 100: mode 2 takes it, since 10 <= 100 * 0.1,
    // while mode 1 has already refused the width.
    if (room <= (uc - lc) * fraction) {
      rc = bndadaptadd(t, ab, rhs, aac, neg ? 1 : 0, env, map, lb, ub, i, b, c, r > 0.0 ? 1 : 0,
                       sense);
    }
  }
  if (rc != 0) return rc;
  // The map is not kept without entries, including one created above by this call; the queries
  // treat a null map as having none.
  if (map->ents.empty()) {
    bndadaptmapfree(env, mapP);
    return 0;
  }
  if (static_cast<int32_t>(map->ents.size()) != before || map->colbeg.empty()) {
    rc = bndadaptbuildcols(map, work);
    if (rc != 0) return rc;
  }
  // A caller without a companion pointer gets the map alone; companions can be made later from it.
  if (lpcP == nullptr) return 0;
  if (*lpcP == nullptr) return bndadaptlpnew(env, lpcP, map, lb, ub);
  return lpcfollow(*lpcP, map);
}

int bndadaptbuild(ZLVenv *env, nodelpctx *ctx, mipsearch *search, workctr *work) {
  const int32_t mode = env->par[P_ZELV_PAR_ADAPTCONS].i;
  // With the setting off, a map that already holds bilinear or function blocks stays untouched.
  if (mode < 1 || mode > 3) return 0;
  // The LP rows the problem gives are its rows in their stored form ('<' or '='); cut rows follow
  // and are not switch rows of the model.
  const mipprob &p = search->prob;
  const bndadaptrows rows{p.m, p.rbeg, p.rind, p.rval, p.sense, p.rhs};
  return bndadaptbuildrows(env, &search->adaptmap, ctx != nullptr ? &ctx->adaptlp : nullptr, &rows,
                           p.n, p.vtype, mipcurlb(search), mipcurub(search), mode, work);
}

int32_t bndadaptcount(const bndadaptmap *map) {
  return map == nullptr ? 0 : static_cast<int32_t>(map->ents.size());
}

// Unlike the flag queries, this accessor and bndadaptentry check nothing: the map must exist and
// entry must lie in [0, bndadaptcount(map)).
int32_t bndadaptkind(const bndadaptmap *map, int32_t entry) {
  return map->ents[static_cast<size_t>(entry)].kind;
}

void bndadaptentry(const bndadaptmap *map, int32_t entry, int32_t *row, int32_t *index,
                   int32_t *col, double *implied) {
  const bndadaptent &e = map->ents[static_cast<size_t>(entry)];
  if (row != nullptr) *row = e.row;
  if (index != nullptr) *index = e.index;
  if (col != nullptr) *col = e.col;
  if (implied != nullptr) *implied = e.implied;
}

void bndadaptindex(const bndadaptmap *map, int32_t entry, int32_t *index) {
  *index = map->ents[static_cast<size_t>(entry)].index;
}

const int64_t *bndadaptentries(const bndadaptmap *map) {
  if (map == nullptr || map->ents.empty() || map->colbeg.empty()) return nullptr;
  return map->colbeg.data();
}

int bndadaptisrow(const bndadaptmap *map, int32_t row) { return entryof(map, row) >= 0 ? 1 : 0; }

int bndadaptlpflaglocal(const bndadaptmap *map, const bndadaptlp *lpc, int32_t row) {
  const int32_t e = entryof(map, row);
  // An entry the companion does not follow yet has no flag and reads as 0.
  if (e < 0 || lpc == nullptr || e >= lpc->count) return 0;
  return lpc->local[static_cast<size_t>(e)];
}

int bndadaptlpflagchg(const bndadaptmap *map, const bndadaptlp *lpc, int32_t row) {
  const int32_t e = entryof(map, row);
  if (e < 0 || lpc == nullptr || e >= lpc->count) return 0;
  return lpc->chg[static_cast<size_t>(e)];
}

int bndadaptflaglocal(const bndadaptmap *map, const nodelpctx *ctx, int32_t row) {
  if (ctx == nullptr) return 0;
  return bndadaptlpflaglocal(map, ctx->adaptlp, row);
}

int bndadaptflagchg(const bndadaptmap *map, const nodelpctx *ctx, int32_t row) {
  if (ctx == nullptr) return 0;
  return bndadaptlpflagchg(map, ctx->adaptlp, row);
}

int32_t bndadaptviolcount(double tol, const bndadaptrows *rows, const bndadaptmap *map,
                          const double *x) {
  if (x == nullptr || bndadaptcount(map) == 0) return 0;
  // Marks entries rather than rows, so a block with two of its four rows violated adds 1 to the
  // result, not 2.
  std::vector<uint8_t> counted(map->ents.size(), 0);
  int32_t n = 0;
  const int32_t last = std::min(rows->nrows, map->rowlen);
  for (int32_t i = 0; i < last; ++i) {
    const int32_t e = map->rowentry[static_cast<size_t>(i)];
    if (e < 0 || counted[static_cast<size_t>(e)] != 0) continue;
    double act = 0.0;
    for (int64_t k = rows->beg[i]; k < rows->beg[i + 1]; ++k) act += rows->val[k] * x[rows->ind[k]];
    const double s = rows->rhs[i] - act;
    double viol = 0.0;
    if (rows->sense[i] == '<') viol = std::max(-s, 0.0);
    else if (rows->sense[i] == '>') viol = std::max(s, 0.0);
    else viol = std::fabs(s);
    if (viol > tol) {
      counted[static_cast<size_t>(e)] = 1;
      ++n;
    }
  }
  return n;
}

int bndadaptlpnew(ZLVenv *env, bndadaptlp **lpcP, const bndadaptmap *map, const double *lb,
                  const double *ub) {
  static_cast<void>(env);
  *lpcP = nullptr;
  if (bndadaptcount(map) == 0) return 0;
  auto *lpc = new (std::nothrow) bndadaptlp();
  if (lpc == nullptr) return ERR_MEM;
  // Starting from 0 makes lpcfollow treat every map entry as new and queue it, so the first update
  // writes all rows.
  lpc->count = 0;
  try {
    lpc->snaplb.assign(lb, lb + map->ncols);
    lpc->snapub.assign(ub, ub + map->ncols);
  } catch (const std::bad_alloc &) {
    delete lpc;
    return ERR_MEM;
  }
  const int rc = lpcfollow(lpc, map);
  if (rc != 0) {
    delete lpc;
    return rc;
  }
  *lpcP = lpc;
  return 0;
}

int bndadaptlpnew0(ZLVenv *env, bndadaptlp **lpcP, int32_t count) {
  static_cast<void>(env);
  *lpcP = nullptr;
  if (count < 1) return 0;
  auto *lpc = new (std::nothrow) bndadaptlp();
  if (lpc == nullptr) return ERR_MEM;
  try {
    lpc->local.assign(static_cast<size_t>(count), 0);
    lpc->chg.assign(static_cast<size_t>(count), 0);
    lpc->inqueue.assign(static_cast<size_t>(count), 0);
  } catch (const std::bad_alloc &) {
    delete lpc;
    return ERR_MEM;
  }
  lpc->count = count;
  *lpcP = lpc;
  return 0;
}

void bndadaptlpfree(ZLVenv *env, bndadaptlp **lpcP) {
  static_cast<void>(env);
  if (lpcP == nullptr || *lpcP == nullptr) return;
  delete *lpcP;
  *lpcP = nullptr;
}

void bndadaptqueue(bndadaptlp *lpc, const bndadaptmap *map, int32_t n, const int32_t *cols,
                   const char *senses, const double *vals, workctr *work) {
  if (!hascols(lpc, map)) return;
  for (int32_t k = 0; k < n; ++k) {
    charge(work, 7.0);
    const int32_t j = cols[k];
    if (j < 0 || j >= map->ncols) continue;
    if (map->colbeg[static_cast<size_t>(j)] == map->colbeg[static_cast<size_t>(j) + 1]) continue;
    const double v = vals[k];
    const auto sj = static_cast<size_t>(j);
    const char s = senses[k];
    // The snapshot moves only together with queueing, so tiny steps add up: two moves of 6e-11
    // each pass the 1e-10 test at the second one, 1.2e-10 away from the stored bound.
    if (s == '<') {
      if (std::fabs(v - lpc->snapub[sj]) <= 1e-10) continue;
      lpc->snapub[sj] = v;
    } else if (s == '>') {
      if (std::fabs(v - lpc->snaplb[sj]) <= 1e-10) continue;
      lpc->snaplb[sj] = v;
    } else {
      if (std::fabs(v - lpc->snaplb[sj]) <= 1e-10 && std::fabs(v - lpc->snapub[sj]) <= 1e-10) continue;
      lpc->snaplb[sj] = v;
      lpc->snapub[sj] = v;
    }
    queuecol(lpc, map, j, work);
  }
}

void bndadaptqueue2(bndadaptlp *lpc, const bndadaptmap *map, const double *lb, const double *ub,
                    workctr *work) {
  if (!hascols(lpc, map)) return;
  // Walks over all columns, unlike bndadaptqueue, whose cost follows the number of changes it is
  // given.
  for (int32_t j = 0; j < map->ncols; ++j) {
    charge(work, 6.0);
    const auto sj = static_cast<size_t>(j);
    if (map->colbeg[sj] == map->colbeg[sj + 1]) continue;
    if (std::fabs(lb[j] - lpc->snaplb[sj]) <= 1e-10 && std::fabs(ub[j] - lpc->snapub[sj]) <= 1e-10) {
      continue;
    }
    queuecol(lpc, map, j, work);
    lpc->snaplb[sj] = lb[j];
    lpc->snapub[sj] = ub[j];
  }
}

int bndadaptpushcoef(double value, bndadaptlp *lpc, int32_t row, int32_t col) {
  if (static_cast<int64_t>(lpc->coefrow.size()) >= COEFCAP) return ERR_MEM;
  try {
    lpc->coefrow.push_back(row);
    lpc->coefcol.push_back(col);
    lpc->coefval.push_back(value);
  } catch (const std::bad_alloc &) {
    // The failure may come after one or two of the three pushes. Cutting all arrays to the
    // shortest removes the partial triple, so positions still match.
    const size_t n = std::min(lpc->coefrow.size(), std::min(lpc->coefcol.size(), lpc->coefval.size()));
    lpc->coefrow.resize(n);
    lpc->coefcol.resize(n);
    lpc->coefval.resize(n);
    return ERR_MEM;
  }
  return 0;
}

int bndadaptpushrhs(double value, bndadaptlp *lpc, int32_t row) {
  try {
    lpc->rhsrow.push_back(row);
    lpc->rhsval.push_back(value);
  } catch (const std::bad_alloc &) {
    lpc->rhsrow.resize(std::min(lpc->rhsrow.size(), lpc->rhsval.size()));
    return ERR_MEM;
  }
  return 0;
}

int bndadaptlpapply(bndadaptlp *lpc, ZLVmodel *lp) {
  int rc = 0;
  // The lists are cleared only after both calls succeed. If the rhs call fails, the coefficient
  // changes stay pending too and are sent again next time.
  if (!lpc->coefrow.empty()) {
    rc = ZLVXchgcoeffs(lp, lpc->coefrow.size(), lpc->coefrow.data(), lpc->coefcol.data(),
                       lpc->coefval.data());
    if (rc != 0) return rc;
  }
  if (!lpc->rhsrow.empty()) {
    rc = mdlpendrhs(lp, 0, static_cast<int>(lpc->rhsrow.size()), lpc->rhsrow.data(),
                    lpc->rhsval.data());
    if (rc != 0) return rc;
  }
  lpc->coefrow.clear();
  lpc->coefcol.clear();
  lpc->coefval.clear();
  lpc->rhsrow.clear();
  lpc->rhsval.clear();
  return 0;
}

int bndadaptupdate(ZLVenv *env, const bndadaptmap *map, bndadaptlp *lpc, ZLVmodel *lp,
                   const char *rowsense, const double *curlb, const double *curub,
                   const double *lb, const double *ub, workctr *work) {
  if (lpc == nullptr || bndadaptcount(map) == 0) return 0;
  charge(work, 2.0 * static_cast<double>(lpc->queue.size()));
  bilinscratch rows;
  for (size_t q = 0; q < lpc->queue.size(); ++q) {
    const int32_t ei = lpc->queue[q];
    const auto se = static_cast<size_t>(ei);
    // Cleared as the entry is taken up, so a later bound change can queue it again.
    lpc->inqueue[se] = 0;
    lpc->local[se] = 0;
    lpc->chg[se] = 0;
    const bndadaptent &e = map->ents[se];
    if (e.kind == 1 || e.kind == 2) {
      const int rc = e.kind == 1 ? bilinrows(e, map->prob, lpc, lb, ub, &rows)
                                 : funcrows(env, e, map->prob, lpc, lb, ub, work);
      if (rc != 0) {
        // The entries up to q, the failing one included, have lost their inqueue flags. Removing
        // them keeps queue and flags in step, and the rest wait for the next call.
        lpc->queue.erase(lpc->queue.begin(), lpc->queue.begin() + static_cast<int64_t>(q) + 1);
        return rc;
      }
      if (e.kind == 1) charge(work, 4.0 * e.nrows);
      // Local: the rows rest on a bound of one of their columns tighter than the search's
      // current one (they hold only in this part of the tree); changed: tighter than the
      // problem's own (they differ from the rows as the problem wrote them).
      const mipprob *p = map->prob;
      bool local = false, chg = false;
      for (const int32_t j : {e.col, e.col2}) {
        // Example: with lb[j] = 2, a search bound of 2 and a problem bound of 0, the block is
        // changed but not local; with a search bound of 0 it is local as well.
        local = local || lb[j] - curlb[j] > 1e-10 || curub[j] - ub[j] > 1e-10;
        if (p != nullptr) chg = chg || lb[j] - p->lb[j] > 1e-10 || p->ub[j] - ub[j] > 1e-10;
      }
      lpc->local[se] = local ? 1 : 0;
      lpc->chg[se] = chg ? 1 : 0;
      continue;
    }
    if (e.kind != 0) continue;
    const int32_t b = e.index;
    const int32_t c = e.col;
    const double t = e.implied;
    double lo = lb[c];
    double hi = ub[c];
    // Once the binary is fixed, the row no longer switches and tightening it gains nothing.
    const bool fixedb = lb[b] > 0.5 || ub[b] < 0.5;
    // Idle means the column's own bound is already at least as tight as the implied one. With t =
    // 10 and hi = 5, the difference d would be -5 and the binary's coefficient would change sign.
    const bool idle = (e.sense == '>' && t - lo <= 1e-10) || (e.sense == '<' && hi - t <= 1e-10);
    const bool eqrow = rowsense != nullptr && rowsense[e.row] == '=';
    // A bound at infinity (bounds wider than those the map was built with) cannot be written
    // into the row: the row as written stands then.
    const bool infinite = (e.sense == '<' && hi >= 1e20) || (e.sense == '>' && lo <= -1e20);
    // In these cases the entry goes back to its build-time bounds instead of being skipped,
    // because the LP may still hold a row written for tighter bounds from an earlier update.
    if (fixedb || hi - lo <= 1e-10 || idle || eqrow || infinite) {
      lo = e.lb0;
      hi = e.ub0;
    }
    // Continuing the trace with t = 10 and hi = 40: d = 30 and y = 40 give c + 30*b <= 40, so b =
    // 1 still means c <= 10 and b = 0 now means c <= 40. When positive is 0, the implied bound
    // holds at b = 0: d = -30 and y = 10 give c - 30*b <= 10.
    double d = 0.0;
    double y = 0.0;
    if (e.sense == '<') {
      d = e.positive ? hi - t : t - hi;
      y = e.positive ? hi : t;
    } else {
      d = e.positive ? t - lo : lo - t;
      y = e.positive ? -lo : -t;
    }
    // d and y belong to a row in which c has coefficient 1 or -1. Scaling by abscol fits them to
    // the LP row, whose coefficient of c never changes and is therefore not pushed.
    const double coef = d * e.abscol;
    const double rhs = y * e.abscol;
    // The values are those of the row read as <=; a '>' row holds them negated.
    const double sg = e.negated ? -1.0 : 1.0;
    int rc = bndadaptpushcoef(sg * coef, lpc, e.row, b);
    if (rc == 0) rc = bndadaptpushrhs(sg * rhs, lpc, e.row);
    if (rc != 0) {
      lpc->queue.erase(lpc->queue.begin(), lpc->queue.begin() + static_cast<int64_t>(q) + 1);
      return rc;
    }
    // hi and lo are the values really written, so an entry sent back to its build-time bounds is
    // judged by those and not by the LP's bounds.
    if (e.sense == '<') {
      lpc->local[se] = curub[c] - hi > 1e-10 ? 1 : 0;
    } else {
      lpc->local[se] = lo - curlb[c] > 1e-10 ? 1 : 0;
    }
    // coef and rhs are compared before the sign change for '>' rows, since coef0 and rhs0 were
    // stored in the <= form too.
    lpc->chg[se] = (std::fabs(coef - e.coef0) > 1e-10 || std::fabs(rhs - e.rhs0) > 1e-10) ? 1 : 0;
  }
  lpc->queue.clear();
  // Without a model the changes stay collected in the companion until bndadaptlpapply sends them.
  if (lp == nullptr) return 0;
  return bndadaptlpapply(lpc, lp);
}

}  // namespace zelvon
