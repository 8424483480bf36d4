// The aggregation separator. A row copy over the extended column space (model rows, then the
// pool's active cuts at the root) is made once per call, with every row written as
// sum + slack = rhs and fixed columns folded into the right-hand side. Columns get flags (type,
// position at the point, variable upper bounds), rows a class and a score; continuous columns
// that are the only continuous inside column of a cheap row get that row as their definition,
// which the core substitutes. Each starting row is then aggregated: after the core tried the
// row, a further row that eliminates an inside column is chosen (sepaggrnextrow) and added, up
// to the pass limit. Every combination of rows with their slacks is an equation, so every
// aggregated row is valid whatever the multipliers are.
#include "mip/separators/sepaggr.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "lp/factor/transpose.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepbuild.h"
#include "mip/separators/sepcglp.h"
#include "mip/separators/sepmixing.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

int sepaggrpropagaterow(sepaggrctx *c, int32_t len, const int32_t *idx, const double *dense,
                        double rhs, workctr *work);

namespace {

// A working upper bound of 5e6, for example, becomes infinite; this only widens the domain.
constexpr double BIGBOUND = 1e6;   // working bounds beyond it count as infinite
// Keeps distances off zero, so their sign still tells which bound is nearer.
constexpr double MINDIST = 1e-10;  // least distance of a point from its nearer bound
// Also the size of the candidate and multiplier buffers, so the choice must not collect more.
constexpr int32_t MAXCAND = 100;   // (row, multiplier) candidates of the next-row choice

// The allocations of one call, freed together on every way out.
struct aggarena {
  ZLVenv *env;
  std::vector<void *> blocks;
  // Stays set after the first failure, so a run of get and fill calls needs a single test at its
  // end.
  bool failed = false;
  explicit aggarena(ZLVenv *e) : env(e) {}
  ~aggarena() {
    for (void *p : blocks) envfree(env, p);
  }
  // A copy would free the same blocks a second time.
  aggarena(const aggarena &) = delete;
  aggarena &operator=(const aggarena &) = delete;
  template <typename T>
  T *get(size_t count) {
    // At least one element is requested, so a null result means failure even for an empty array.
    void *p = envmalloc(env, sizeof(T) * std::max<size_t>(count, 1));
    if (p == nullptr) {
      failed = true;
      return nullptr;
    }
    blocks.push_back(p);
    return static_cast<T *>(p);
  }
  template <typename T>
  T *fill(size_t count, T value) {
    T *p = get<T>(count);
    if (p != nullptr) std::fill(p, p + std::max<size_t>(count, 1), value);
    return p;
  }
};

// An absent column differs from one with coefficient 0.0: the latter is still listed in idx.
bool absent(double v) { return v == SEPABSENT; }
// A column at its tight variable upper bound does not count as inside, even when it lies between
// its own bounds.
bool inside(uint32_t f) { return (f & (AGGF_INSIDE | AGGF_VUBTIGHT)) == AGGF_INSIDE; }

// Removes the entries of the aggregated row whose magnitude is 1e-10 or less.
void compact(sepaggrrow *row) {
  // Works in place, since kept never passes k. Dropped columns return to SEPABSENT, so idx and
  // dense keep describing the same set of columns.
  int32_t kept = 0;
  for (int32_t k = 0; k < row->len; ++k) {
    const int32_t j = row->idx[k];
    if (std::fabs(row->dense[j]) > 1e-10) {
      row->idx[kept++] = j;
    } else {
      row->dense[j] = SEPABSENT;
    }
  }
  row->len = kept;
}

// Resets only the listed columns, which costs the row's length and not the whole column space. It
// relies on idx naming every column that dense holds.
void clearrow(sepaggrrow *row) {
  for (int32_t k = 0; k < row->len; ++k) row->dense[row->idx[k]] = SEPABSENT;
  row->len = 0;
}

void charge(workctr *work, double units) {
  if (work != nullptr && units > 0.0) workadd(work, units * work->rate);
}

}  // namespace

// Collects (row, multiplier) pairs that cancel an inside column, scores them and adds the best one
// to the aggregated row. Returns 1 when a row was added and 0 when none qualified; *eliminable is
// set in both cases, so the caller can tell a row without inside columns from one without a
// partner. lastmult must be all zero on entry and is so again on return.
int sepaggrnextrow(sepaggrctx *ctx, sepaggrrow *row, sepaggrnextbuf *buf, int32_t maxrows,
                   int32_t *eliminable, workctr *work) {
  sepaggrctx *c = ctx;
  const double X = c->maxmult;
  double units = 3.0 * row->len;
  // Eliminable columns: present structural columns inside their bounds.
  int32_t ne = 0;
  for (int32_t k = 0; k < row->len; ++k) {
    const int32_t j = row->idx[k];
    if (j < c->n && inside(c->flags[j])) buf->elim[ne++] = j;
  }
  *eliminable = ne;
  const int32_t K = std::min(c->n, MAXCAND);
  // Keeps fill in check: a row of 20 entries accepts partners of up to 300 entries.
  const int64_t maxlen = 10 * static_cast<int64_t>(row->len) + 100;
  int32_t nc = 0;
  int32_t ntouched = 0;
  for (int32_t i = 0; i < ne && nc < K; ++i) {
    const int32_t j = buf->elim[i];
    // Splits the free slots evenly over the columns left, rounded up. With 100 slots and 3 columns
    // the first may take 34; if it takes 2, the second may take 49.
    const int32_t share = (K - nc + (ne - i) - 1) / (ne - i);
    int32_t got = 0;
    const double v = row->dense[j];
    const int64_t b = c->colbeg[j];
    // The column's rows are sorted by ascending score, so a cut-off scan still sees the cheapest
    // ones.
    const int32_t scan = std::min(c->colcnt[j], maxrows);
    for (int32_t t = 0; t < scan && got < share && nc < K; ++t) {
      const int32_t r = c->colrow[b + t];
      units += 6.0;
      if (c->rowclass[r] > ROWCLS_BINARY || c->rowlen[r] > maxlen) continue;
      // Solves v + N * a = 0 for the multiplier: v = 6 and a = -2 give N = 3.
      const double N = -v / c->colval[b + t];
      // Limits the multiplier both ways. With X = 100 it must lie between 0.01 and 100 in
      // magnitude, which also makes 0 free to mean "not seen" in lastmult.
      if (!(std::fabs(N) >= 1.0 / X && std::fabs(N) <= X)) continue;
      // Two columns can ask for the same row with the same multiplier; the repeat would waste a
      // slot.
      if (!(std::fabs(N - buf->lastmult[r]) > 1e-10)) continue;
      if (buf->lastmult[r] == 0.0) buf->touched[ntouched++] = r;
      buf->lastmult[r] = N;
      buf->candrow[nc] = r;
      buf->candmult[nc] = N;
      ++nc;
      ++got;
    }
    units += 4.0;
  }
  // The scoring below reuses lastmult as its mark for rows already scored, so it must start from
  // zero again.
  for (int32_t t = 0; t < ntouched; ++t) buf->lastmult[buf->touched[t]] = 0.0;
  ntouched = 0;
  if (nc == 0) {
    charge(work, units);
    return 0;
  }
  int32_t bestr = buf->candrow[0];
  double bestN = buf->candmult[0];
  if (nc > 1) {
    // Each candidate row (in order of first appearance) with its distinct multipliers, largest
    // first; the least score wins, the first on ties.
    double best = 0.0;
    bool have = false;
    for (int32_t q = 0; q < nc; ++q) {
      const int32_t r = buf->candrow[q];
      if (buf->lastmult[r] != 0.0) continue;  // row already scored
      int32_t nm = 0;
      for (int32_t t = q; t < nc; ++t) {
        if (buf->candrow[t] == r) buf->sortbuf[nm++] = buf->candmult[t];
      }
      buf->lastmult[r] = 1.0;
      buf->touched[ntouched++] = r;
      sortdbldesc(nm, buf->sortbuf);
      units += 3.0 + 6.0 * nm;
      const int64_t ib = c->insbeg[r];
      const int32_t il = c->inslen[r];
      const bool hasslack = c->rowsense[r] != '=';
      // The slack is the last entry of an inequality's row, and rowlen includes it.
      const int64_t sb = c->rowbeg[r] + c->rowlen[r] - 1;
      for (int32_t u = 0; u < nm; ++u) {
        const double N = buf->sortbuf[u];
        double count = 0.0;
        double total = 0.0;
        // Adds the change one column makes to the score: its old share is taken off and its new
        // share put on. Cancelling an undefined continuous inside column with coefficient 2 and
        // distance 0.5 changes count by -30 and total by -30, which is -3030 in the score.
        auto term = [&](int32_t col, double a) {
          const double pv = absent(row->dense[col]) ? 0.0 : row->dense[col];
          const double sv = pv + N * a;
          const uint32_t f = c->flags[col];
          const double d = c->dist[col];
          double w = 1.0;
          double t1 = 0.0;
          double t2 = 0.0;
          if (inside(f) && c->coltype[col] == 'C' && (f & AGGF_ROWDEF) == 0) {
            w = 30.0;
            t1 = std::fabs(pv * d);
            t2 = std::fabs(sv * d);
          } else if (inside(f)) {
            // Integer inside columns and continuous ones with a defining row weigh less, and their
            // share does not depend on the size of the coefficient.
            w = 3.0;
            t1 = 0.5 * std::fabs(d);
            t2 = t1;
          }
          if (std::fabs(pv) > 1e-10) {
            count -= w;
            total -= w * t1;
          }
          if (std::fabs(sv) > 1e-10) {
            count += w;
            total += w * t2;
          }
          // At the lower MIR levels a slack with a negative coefficient carries a heavy extra
          // charge, which steers the choice to rows that avoid it or cancel it.
          if (c->mirlevel <= 1 && col >= c->n) {
            if (pv < -1e-10) {
              count -= 300.0;
              total -= 300.0 * std::fabs(pv * d);
            }
            if (sv < -1e-10) {
              count += 300.0;
              total += 300.0 * std::fabs(sv * d);
            }
          }
        };
        // Only the row's inside part and its slack are scored; entries at their bounds do not
        // influence the choice.
        for (int32_t t = 0; t < il; ++t) term(c->rowidx[ib + t], c->rowval[ib + t]);
        if (hasslack) term(c->rowidx[sb], c->rowval[sb]);
        units += 5.0 * (il + (hasslack ? 1 : 0));
        const double score = count + 100.0 * total;
        if (!have || score < best) {
          have = true;
          best = score;
          bestr = r;
          bestN = N;
        }
      }
    }
    for (int32_t t = 0; t < ntouched; ++t) buf->lastmult[buf->touched[t]] = 0.0;
  }
  // The chosen row times its multiplier joins the aggregated row.
  const int64_t b = c->rowbeg[bestr];
  for (int32_t t = 0; t < c->rowlen[bestr]; ++t) {
    const int32_t j = c->rowidx[b + t];
    // A new column starts at 0.0 before the addition, because SEPABSENT is a marker and must not
    // enter the sum.
    if (absent(row->dense[j])) {
      row->dense[j] = 0.0;
      row->idx[row->len++] = j;
    }
    row->dense[j] += bestN * c->rowval[b + t];
  }
  units += 2.0 * c->rowlen[bestr];
  // Drops the eliminated column, whose coefficient is now zero up to rounding.
  compact(row);
  row->rhs += bestN * c->rowrhs[bestr];
  // Model rows have rank 0, so only a pool cut can raise the rank.
  if (bestr >= c->m) row->rank = std::max(row->rank, c->rank[bestr]);
  row->path[row->npath++] = bestr;
  // Marks the row as in use; the candidate scan tests this raised class. sepaggr takes the 10 off
  // again for each row of the path.
  c->rowclass[bestr] += 10;
  charge(work, units);
  return 1;
}

// Moves columns with equal bounds into the right-hand side. A coefficient 4 on a column fixed at 2
// turns a right-hand side of 10 into 2.
void sepaggrdropfixed(sepaggrctx *ctx, sepaggrrow *row, workctr *work) {
  int32_t kept = 0;
  for (int32_t k = 0; k < row->len; ++k) {
    const int32_t j = row->idx[k];
    if (ctx->ub[j] - ctx->lb[j] < 1e-10) {
      row->rhs -= row->dense[j] * 0.5 * (ctx->lb[j] + ctx->ub[j]);
      row->dense[j] = SEPABSENT;
      continue;
    }
    row->idx[kept++] = j;
  }
  charge(work, row->len);
  row->len = kept;
}

int sepaggrpropagate(sepaggrctx *ctx, const sepaggrrow *row, workctr *work) {
  return sepaggrpropagaterow(ctx, row->len, row->idx, row->dense, row->rhs, work);
}

// Builds the row copy, flags, scores and definitions in that order, then aggregates from each
// starting row. weight, vbpair, rowmarks and stats may be null. Returns 0 also on the early exits
// and after a stop, otherwise an error code; *counter grows by the cuts found.
int sepaggr(mipnode *node, mipworker *worker, const double *x, const double *weight,
            int32_t mirlevel, int32_t flowlevel, int32_t coverlevel, int32_t gubflag,
            int32_t scglevel, int32_t knaplevel, int32_t mixlevel, const gubtable *gub,
            const int32_t *const *vbpair, int32_t *rowmarks, int32_t *counter, double *stats,
            workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const parslot *par = env->par;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = p.m;
  const int32_t depth = node->data->depth;
  const cutpool *pool = s->pool;
  // Limits of the call.
  const int32_t focus = par[P_NumericFocus].i;
  // A positive numeric focus narrows the allowed multipliers to between 0.1 and 10.
  const double X = focus > 0 ? 10.0 : 100.0;
  const nodelpinfo *info = node->data->lp;
  const int32_t nactive = pool != nullptr ? pool->active.count : 0;
  // Pool rows need the point's values of their slacks (the LP's rows after the model's).
  const bool usepool =
      focus <= 0 && depth == 0 && nactive > 0 && info != nullptr && info->rows >= m + nactive;
  // A cut takes part when its rank is below this limit, so the usual limit of 3 admits ranks 0 to
  // 2.
  const int32_t ranklimit = !usepool ? 1 : (mirlevel >= 2 || flowlevel >= 2 ? 2000000000 : 3);
  uint64_t rng = static_cast<uint64_t>(static_cast<int64_t>(par[P_Seed].i) + depth + 20090626);
  // Early exits.
  int64_t poolnz = 0;
  // The active cuts count towards this size limit even when usepool is false.
  for (int32_t k = 0; k < nactive; ++k) poolnz += pool->active.cuts[k]->nnz;
  if (poolnz + p.nnz > 1999999999) return 0;
  // A search below a main one goes by the main search's restarts.
  const int32_t restarts = s->main != nullptr ? s->main->restartsdone : s->restartsdone;
  if (par[P_MIRCuts].i == -1 && par[P_FlowCoverCuts].i == -1 && mirlevel <= 1 && flowlevel <= 1 &&
      restarts == 0 && p.nint <= 10 && n > 4999) {
    return 0;
  }
  // Pass limit and rows looked at per column.
  const int32_t aggpasses = s->cutaggpasses;
  int32_t P = aggpasses == -1 ? 2 : aggpasses;
  // With the parameter on automatic, a changed working pass limit holds at the root only; deeper
  // nodes go back to 2.
  if (depth > 0 && par[P_CutAggPasses].i == -1) P = 2;
  if (P < 0) P = 0;
  // Grows with the square root of the columns: 100 rows for up to 100 columns, 1000 rows for
  // 10000.
  const int32_t R = std::max<int32_t>(100, static_cast<int32_t>(10.0 * std::sqrt(n)));
  const double inf = par[P_ZELV_PAR_INFBOUND].d;
  const double ift = par[P_IntFeasTol].d;

  const int32_t nrows = m + (usepool ? nactive : 0);
  // The slack of row r is column n + r, for model rows and pool rows alike.
  const int32_t ncols = n + nrows;
  const size_t nc = static_cast<size_t>(ncols);
  const size_t nr = static_cast<size_t>(nrows);
  aggarena A(env);
  sepaggrctx ctx{};
  sepaggrctx *c = &ctx;
  c->node = node;
  c->search = s;
  c->worker = worker;
  c->x = x;
  c->n = n;
  c->m = m;
  c->ncols = ncols;
  c->nrows = nrows;
  c->mirlevel = mirlevel;
  c->flowlevel = flowlevel;
  c->coverlevel = coverlevel;
  c->gubflag = gubflag;
  c->scglevel = scglevel;
  c->knaplevel = knaplevel;
  c->gub = gub;
  c->maxmult = X;
  c->vbpair[0] = vbpair != nullptr ? vbpair[0] : nullptr;
  c->vbpair[1] = vbpair != nullptr ? vbpair[1] : nullptr;
  c->srclb = mipcurlb(s);
  c->srcub = mipcurub(s);
  // Row copy sizes: entries plus one slack per row.
  int64_t nnz = p.nnz + m;
  // An upper limit on the copy's size, since fixed columns are left out and equations get no
  // slack.
  for (int32_t k = 0; k < nrows - m; ++k) nnz += pool->active.cuts[k]->nnz + 1;
  c->flags = A.fill<uint32_t>(nc, 0);
  c->rowclass = A.fill<int32_t>(nr, 0);
  c->defrow = A.fill<int32_t>(nc, -1);
  c->defcoef = A.fill<double>(nc, 0.0);
  c->rowrhs = A.get<double>(nr);
  c->rowbeg = A.get<int64_t>(nr + 1);
  c->rowlen = A.get<int32_t>(nr);
  c->rowidx = A.get<int32_t>(static_cast<size_t>(nnz));
  c->rowval = A.get<double>(static_cast<size_t>(nnz));
  c->rank = A.fill<int32_t>(nr, 0);
  c->insbeg = A.get<int64_t>(nr);
  c->inslen = A.get<int32_t>(nr);
  c->colbeg = A.get<int64_t>(static_cast<size_t>(n) + 1);
  c->colcnt = A.get<int32_t>(static_cast<size_t>(n));
  c->lb = A.get<double>(nc);
  c->ub = A.get<double>(nc);
  c->coltype = A.get<char>(nc);
  c->vub = A.fill<int32_t>(nc, -1);
  c->wdense = A.fill<double>(nc, SEPABSENT);
  c->widx = A.get<int32_t>(nc);
  c->odense = A.fill<double>(nc, SEPABSENT);
  c->oidx = A.get<int32_t>(nc + n);
  c->oval = A.get<double>(nc + n);
  c->sdist = A.get<double>(nc + n);
  c->skind = A.get<int32_t>(nc + n);
  c->sidx = A.get<int32_t>(nc + n);
  c->scoef = A.get<double>(nc + n);
  c->scand = A.get<double>(static_cast<size_t>(n) + 1);
  c->sdbl = A.get<double>(nc + n);
  c->rowsense = A.get<char>(nr);
  c->rownc = A.fill<int32_t>(nr, 0);
  c->rowscore = A.fill<double>(nr, 0.0);
  double *dist = A.get<double>(nc);  // d(j); the core's builders get sdist
  double *S = A.fill<double>(nr, 0.0);
  if (weight != nullptr) {
    // Stays null without weights; otherwise it holds magnitudes only.
    c->coverw = A.get<double>(static_cast<size_t>(n));
    if (c->coverw != nullptr) {
      for (int32_t j = 0; j < n; ++j) c->coverw[j] = std::fabs(weight[j]);
    }
  }
  // One test covers all the requests above; the arena frees what was obtained.
  if (A.failed) return ZLV_ERROR_OUT_OF_MEMORY;
  double units = 0.0;

  // Working bounds, types and distances.
  const double *glb = mipcurlb(s);
  const double *gub_ = mipcurub(s);
  for (int32_t j = 0; j < ncols; ++j) {
    double l, u;
    if (j < n + m) {
      l = glb[j];
      u = gub_[j];
      if (j >= n && p.sense[j - n] == '=') l = u = 0.0;
    } else {
      l = 0.0;
      u = pool->active.cuts[j - n - m]->sense == '=' ? 0.0 : inf;
    }
    // Widening large bounds to infinity changes the working copies only; srclb and srcub still
    // point at the search's own bounds.
    c->lb[j] = l < -BIGBOUND ? -inf : l;
    c->ub[j] = u > BIGBOUND ? inf : u;
    c->coltype[j] = j < n ? p.vtype[j] : 'C';
    const double xj = x[j];
    // The distance is signed, positive from the lower bound and negative from the upper one. In
    // [0, 1] the value 0.3 gives 0.3 and 0.9 gives -0.1.
    if (xj <= 0.5 * (c->lb[j] + c->ub[j])) {
      dist[j] = std::max(xj - c->lb[j], MINDIST);
    } else {
      dist[j] = std::min(xj - c->ub[j], -MINDIST);
    }
  }
  units += 4.0 * ncols;
  // Row copy: fixed columns into the right-hand side, the slack last.
  {
    int64_t at = 0;
    for (int32_t r = 0; r < nrows; ++r) {
      c->rowbeg[r] = at;
      double rhs;
      char sense;
      if (r < m) {
        rhs = p.rhs[r];
        sense = p.sense[r];
        for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) {
          const int32_t j = p.rind[k];
          // The fixed value moves to the right-hand side: 3 times a column fixed at 2 lowers a
          // right-hand side of 10 to 4.
          if (c->ub[j] - c->lb[j] <= 1e-13) {
            rhs -= p.rval[k] * c->lb[j];
            continue;
          }
          c->rowidx[at] = j;
          c->rowval[at] = p.rval[k];
          ++at;
        }
        units += static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]);
      } else {
        const mipcut *cut = pool->active.cuts[r - m];
        rhs = cut->rhs;
        sense = cut->sense == '=' ? '=' : '<';
        c->rank[r] = cut->rank;
        bool keep = cut->rank < ranklimit;
        for (int32_t k = 0; k < cut->nnz && keep; ++k) {
          const int32_t j = cut->ind[k];
          const double a = cut->val[k];
          if (c->ub[j] - c->lb[j] <= 1e-13) {
            rhs -= a * c->lb[j];
            continue;
          }
          // A tiny coefficient is replaced by its least contribution over the bounds, which can
          // only weaken a <= row. If the bound needed is as good as infinite, the cut is not used.
          if (std::fabs(a) <= 1e-10) {
            const double bd = a > 0.0 ? c->lb[j] : c->ub[j];
            if (std::fabs(bd) >= 1e30) {
              keep = false;
              break;
            }
            rhs -= a * bd;
            continue;
          }
          c->rowidx[at] = j;
          c->rowval[at] = a;
          ++at;
        }
        // An unused cut keeps its row number with at most a slack in it, so row, slack and pool
        // indices stay aligned. Such a row is later classed as ROWCLS_SHORT and starts no
        // aggregation.
        if (!keep) {
          at = c->rowbeg[r];
          rhs = 0.0;
        }
        units += cut->nnz;
      }
      // The slack must come last with coefficient 1, as later steps find it by that position.
      if (sense != '=') {
        c->rowidx[at] = n + r;
        c->rowval[at] = 1.0;
        ++at;
      }
      c->rowrhs[r] = rhs;
      c->rowsense[r] = sense;
      c->rowlen[r] = static_cast<int32_t>(at - c->rowbeg[r]);
    }
    c->rowbeg[nrows] = at;
  }
  // Variable upper bounds of the structural columns.
  mipimplicvubs(s, x, c->vub, n, nullptr, work);
  // Flags of the structural columns.
  auto posflags = [&](int32_t j) {
    uint32_t f = 0;
    // Inside means at least the integer feasibility tolerance away from both bounds.
    if (x[j] >= c->lb[j] + ift && x[j] <= c->ub[j] - ift) f |= AGGF_INSIDE;
    if (x[j] > c->ub[j] - ift) {
      f |= AGGF_ATUPPER;
    } else if (x[j] < c->lb[j] + ift) {
      f |= AGGF_ATLOWER;
    }
    return f;
  };
  for (int32_t j = 0; j < ncols; ++j) {
    // A fixed column carries this flag alone, so tests for type or position all fail on it.
    if (c->ub[j] - c->lb[j] < 1e-10) {
      c->flags[j] = AGGF_FIXED;
      continue;
    }
    const char t = c->coltype[j];
    uint32_t f = t == 'B' ? AGGF_BINARY : (t == 'I' ? AGGF_INTEGER : AGGF_CONTINUOUS);
    f |= posflags(j);
    c->flags[j] = f;
  }
  for (int32_t j = 0; j < n; ++j) {
    const int32_t b = c->vub[j];
    if (b < 0 || (c->flags[j] & AGGF_FIXED) != 0) continue;
    c->flags[j] |= AGGF_HASVUB;
    // The bound counts as tight when the point reaches it: ub 10 with the binary at 0.4 is tight
    // at 4. The column then takes the binary's distance and no longer passes inside().
    if (c->ub[j] * x[b] - 1e-10 < x[j]) {
      c->flags[j] |= AGGF_VUBTIGHT;
      dist[j] = dist[b];
    }
  }
  // Variable-bound rows: two structural entries over a binary with a negative coefficient whose
  // value 0 forces the slack to 0; the slack gets that binary as its variable upper bound.
  for (int32_t r = 0; r < nrows; ++r) {
    const int32_t sl = n + r;
    if (c->rowsense[r] == '=' || c->rowclass[r] != 0 || c->rowlen[r] != 3) continue;
    if (!(c->ub[sl] < BIGBOUND) || (c->flags[sl] & AGGF_FIXED) != 0) continue;
    const int64_t b = c->rowbeg[r];
    int64_t kb = b;
    // Tries the first entry as the binary and falls back to the second; the test on type and sign
    // below decides whether the choice holds.
    if (!(c->coltype[c->rowidx[b]] == 'B' && c->rowval[b] <= 0.0)) kb = b + 1;
    const int64_t ko = kb == b ? b + 1 : b;
    const int32_t bin = c->rowidx[kb];
    const int32_t oth = c->rowidx[ko];
    if (c->coltype[bin] != 'B' || !(c->rowval[kb] < 0.0)) continue;
    const double a = c->rowval[ko];
    // With the binary at 0, the slack is at most the right-hand side less the least value of the
    // other entry. In y - 5b + s = 0 with y >= 0, b = 0 leaves s no more than 0.
    const double bd = a > 0.0 ? c->lb[oth] : c->ub[oth];
    if (!(c->rowrhs[r] - a * bd < 1e-10) || !(c->lb[sl] < 1e-10)) continue;
    c->rowclass[r] = ROWCLS_VUB;
    c->vub[sl] = bin;
    c->flags[sl] |= AGGF_HASVUB;
    if (c->ub[sl] * x[bin] - 1e-10 < x[sl]) {
      c->flags[sl] |= AGGF_VUBTIGHT;
      dist[sl] = dist[bin];
    }
  }
  units += 3.0 * ncols;
  // Row classes and scores.
  for (int32_t r = 0; r < nrows; ++r) {
    const int64_t b = c->rowbeg[r];
    int32_t ne = 0, nbin = 0, nint = 0, nvub = 0, nfrac = 0, nI = 0, nC = 0;
    double sum = 0.0;
    for (int32_t t = 0; t < c->rowlen[r]; ++t) {
      const int32_t j = c->rowidx[b + t];
      const uint32_t f = c->flags[j];
      if ((f & AGGF_FIXED) != 0) continue;
      ++ne;
      if ((f & AGGF_BINARY) != 0) ++nbin;
      if ((f & AGGF_INTEGER) != 0) ++nint;
      if ((f & AGGF_HASVUB) != 0) ++nvub;
      if ((f & AGGF_INSIDE) != 0) ++nfrac;
      // Of the inside columns, integer ones add half their distance to the sum. Continuous ones
      // are only counted, and that count includes an inside slack.
      if (!inside(f)) continue;
      if (c->coltype[j] != 'C') {
        ++nI;
        sum += 0.5 * std::fabs(dist[j]);
      } else {
        ++nC;
      }
    }
    units += 2.0 * c->rowlen[r];
    S[r] = sum;
    c->rownc[r] = nC;
    // Rows already marked as variable bounds keep their class. A slack that is not fixed counts as
    // a continuous entry, so an inequality over two or more free binaries ends as ROWCLS_MIXED and
    // not as ROWCLS_BINARY.
    if (c->rowclass[r] == 0) {
      int32_t cls;
      if (ne < 2) {
        cls = ROWCLS_SHORT;
      } else if (nvub == 0 && nbin + nint == 0) {
        cls = ROWCLS_CONTINUOUS;
      } else if (nbin == ne) {
        cls = ROWCLS_BINARY;
      } else if (nbin + nint == ne) {
        cls = ROWCLS_INTEGER;
      } else {
        cls = ROWCLS_MIXED;
      }
      // Replaces the class of an all-integer row without an inside column; the main loop does not
      // start from such rows.
      if (ne >= 2 && nbin + nint == ne && nfrac == 0) cls = ROWCLS_INTEGRAL;
      c->rowclass[r] = cls;
    }
    // Low scores mark cheap rows. Five entries with two integer inside columns at distance 0.4
    // give 6 + 5 + 40 = 51. The tiny random factor separates rows that would tie.
    c->rowscore[r] = (3.0 * nI + c->rowlen[r] + 100.0 * sum) * (1.0 + 1e-6 * rngdbl(&rng));
  }
  // Inside parts at the end of each row (the slack of an inequality stays last).
  int64_t ninside = 0;
  {
    // Borrows two of the core's scratch arrays, which are long enough for any row and not yet in
    // use.
    int32_t *tmpi = c->sidx;
    double *tmpv = c->scoef;
    for (int32_t r = 0; r < nrows; ++r) {
      const int64_t b = c->rowbeg[r];
      const int32_t len = c->rowlen[r];
      const int32_t body = c->rowsense[r] == '=' ? len : len - 1;
      int32_t out = 0, nin = 0;
      // Inside entries are set aside while the others move forward. As out never passes t, no
      // unread entry is overwritten.
      for (int32_t t = 0; t < body; ++t) {
        const int32_t j = c->rowidx[b + t];
        if (inside(c->flags[j])) {
          tmpi[nin] = j;
          tmpv[nin] = c->rowval[b + t];
          ++nin;
        } else {
          c->rowidx[b + out] = j;
          c->rowval[b + out] = c->rowval[b + t];
          ++out;
        }
      }
      for (int32_t t = 0; t < nin; ++t) {
        c->rowidx[b + out + t] = tmpi[t];
        c->rowval[b + out + t] = tmpv[t];
      }
      c->insbeg[r] = b + out;
      c->inslen[r] = nin;
      ninside += nin;
      units += 2.0 * len + 4.0;
    }
  }
  // Per structural column the rows in which it is an inside entry, by ascending row score.
  c->colrow = A.get<int32_t>(static_cast<size_t>(ninside));
  c->colval = A.get<double>(static_cast<size_t>(ninside));
  int64_t *colstart = A.get<int64_t>(static_cast<size_t>(n) + 1);
  int32_t *perm = A.get<int32_t>(nr);
  double *sortbuf = A.get<double>(nr);
  double *keybuf = A.get<double>(nr);
  int32_t *permrow = A.get<int32_t>(nr);
  double *permval = A.get<double>(nr);
  if (A.failed) return ZLV_ERROR_OUT_OF_MEMORY;
  // Transposes the inside parts only, so a column's list holds just the rows in which it can be
  // eliminated.
  scltranspose(n, nrows, c->insbeg, c->inslen, c->rowidx, c->rowval, colstart, c->colcnt, c->colrow,
               c->colval, 0, work);
  for (int32_t j = 0; j < n; ++j) {
    c->colbeg[j] = colstart[j];
    const int32_t cnt = c->colcnt[j];
    const int64_t b = colstart[j];
    units += 2.0;
    if (cnt < 2) continue;
    for (int32_t t = 0; t < cnt; ++t) {
      // Sorting by row score lets sepaggrnextrow stop after its first maxrows entries and still
      // have seen the cheapest rows.
      keybuf[t] = c->rowscore[c->colrow[b + t]];
      perm[t] = t;
    }
    argsortdblascbuf(cnt, keybuf, perm, sortbuf);
    for (int32_t t = 0; t < cnt; ++t) {
      // The order is applied through separate buffers, because writing into the list directly
      // would overwrite entries still to be read.
      permrow[t] = c->colrow[b + perm[t]];
      permval[t] = c->colval[b + perm[t]];
    }
    std::copy(permrow, permrow + cnt, c->colrow + b);
    std::copy(permval, permval + cnt, c->colval + b);
  }
  c->colbeg[n] = ninside;
  // Defining rows of continuous inside columns.
  const double scorecap = 6.0 * (n + 1.0);
  for (int32_t j = 0; j < n; ++j) {
    if (c->coltype[j] != 'C' || !inside(c->flags[j]) || c->defrow[j] >= 0) continue;
    int32_t best = -1;
    double bestcoef = 0.0;
    const int64_t b = c->colbeg[j];
    for (int32_t t = 0; t < c->colcnt[j]; ++t) {
      const int32_t r = c->colrow[b + t];
      // The row may have no other continuous inside column, not even its slack, so substituting
      // column j brings in no new one. It also means two columns never share a defining row.
      if (c->rownc[r] != 1 || c->rowclass[r] == ROWCLS_AUXOBJ) continue;
      if (!(c->rowscore[r] < scorecap)) continue;
      if (best < 0 || c->rowscore[r] < c->rowscore[best]) {
        best = r;
        bestcoef = c->colval[b + t];
      }
    }
    units += c->colcnt[j];
    if (best < 0) continue;
    c->flags[j] |= AGGF_ROWDEF;
    c->defrow[j] = best;
    c->defcoef[j] = bestcoef;
    // S holds half distances, so twice S is the full sum of distances over the row's integer
    // inside columns.
    dist[j] = 2.0 * S[best];
    // The row still serves as a starting row under its new class.
    c->rowclass[best] = ROWCLS_DEFINING;
  }
  // Flow definitions of the search: an inside column without a definition takes its row.
  int32_t flowflag = 0;
  for (int32_t k = 0; k < s->ndefcols; ++k) {
    const int32_t j = s->defcol[k];
    const int32_t r = s->defrow[k];
    // Definitions chosen above take precedence; a flow definition only fills a gap.
    if (j < 0 || j >= n || r < 0 || r >= m || !inside(c->flags[j]) || c->defrow[j] >= 0) continue;
    const int64_t b = c->rowbeg[r];
    double a = 0.0;
    for (int32_t t = 0; t < c->rowlen[r] && a == 0.0; ++t) {
      if (c->rowidx[b + t] == j) a = c->rowval[b + t];
    }
    units += c->rowlen[r];
    if (a == 0.0) continue;
    // A separate flag from AGGF_ROWDEF, so the scoring and the first-pass test in the main loop do
    // not treat the column as defined.
    c->flags[j] |= AGGF_FLOWDEF;
    c->defrow[j] = r;
    c->defcoef[j] = a;
    flowflag = 1;
  }
  // Set only now, after tight variable bounds and defining rows have replaced the plain distances.
  c->dist = dist;
  // Cut-generating LP candidates.
  const bool wantcand =
      env->submiplevel == 0 && focus == 0 && depth == 0 && stats != nullptr && nrows > 0 &&
      (stats[SEPCGLP_RUNS] < 3.0 || stats[SEPCGLP_CUTS] >= 2.0 * stats[SEPCGLP_RUNS]);
  // After three runs the generator must have averaged two cuts per run to be tried again: 5 runs
  // need 10 cuts.
  int32_t *cand = wantcand ? A.get<int32_t>(nr) : nullptr;
  int32_t ncand = 0;
  // The mixing collector.
  sepaggrnextbuf nb{};
  nb.candrow = A.get<int32_t>(MAXCAND);
  nb.candmult = A.get<double>(MAXCAND);
  // Zero means "row not seen"; sepaggrnextrow relies on this and restores it.
  nb.lastmult = A.fill<double>(nr, 0.0);
  nb.touched = A.get<int32_t>(MAXCAND + nr);
  nb.elim = A.get<int32_t>(static_cast<size_t>(n));
  nb.sortbuf = A.get<double>(MAXCAND);
  sepaggrrow row{};
  row.dense = A.fill<double>(nc, SEPABSENT);
  row.idx = A.get<int32_t>(nc);
  // Room for the starting row and one added row per pass.
  row.path = A.get<int32_t>(static_cast<size_t>(P) + 2);
  int32_t *mixkind = mixlevel != 0 ? A.get<int32_t>(nc) : nullptr;
  double *mixacc = mixlevel != 0 ? A.get<double>(3 * nc) : nullptr;
  int32_t *mixlist = mixlevel != 0 ? A.get<int32_t>(nc) : nullptr;
  if (A.failed) return ZLV_ERROR_OUT_OF_MEMORY;
  c->builders = sepaggrbuildersnew();
  if (c->builders == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The guards are destroyed before the arena, on each return below, so the builders and the
  // mixing set go first and the arrays last.
  struct buildersguard {
    sepaggrbuilders *b;
    ~buildersguard() { sepaggrbuildersfree(b); }
  } bguard{c->builders};
  struct mixguard {
    ZLVenv *env;
    sepmixset **set;
    ~mixguard() {
      if (*set != nullptr) sepmixsetfree(env, set);
    }
  } mguard{env, &c->mix};
  // mguard holds the address of the pointer, so it also releases a set created only here.
  if (mixlevel != 0) {
    const int rc =
        sepmixsetnew(env, s, &c->mix, P + 1, std::max<int32_t>(ncols, 16), usepool ? 1 : 0);
    if (rc != 0) return rc;
  }
  charge(work, units);
  units = 0.0;

  // The main loop over the starting rows.
  int rc = 0;
  int32_t started = 0;
  const miprowclasses *rc_ = s->rowclasses;
  for (int32_t r = 0; r < nrows && rc == 0; ++r) {
    const int32_t cls = c->rowclass[r];
    bool start = cls == ROWCLS_DEFINING || cls == ROWCLS_MIXED || cls == ROWCLS_CONTINUOUS ||
                 cls == ROWCLS_INTEGER;
    // Equations over binaries start unless the search's row classes mark them as all-binary with
    // equal magnitudes. Pool rows, and rows without class flags, do start.
    if (cls == ROWCLS_BINARY && c->rowsense[r] == '=') {
      const uint32_t eqbin = RF_ALLBIN | RF_EQUALMAG;
      start = r >= m || rc_ == nullptr || rc_->flags == nullptr || (rc_->flags[r] & eqbin) != eqbin;
    }
    if (!start) continue;
    // The search's stop test (limits, interruption) before the first and every 16th starting
    // row; a stop ends the loop quietly and records the search's status.
    if ((started++ & 15) == 0 && mipcheckstop(s, work) != MIP_RUNNING) break;
    const bool mixon = c->mix != nullptr && cls != ROWCLS_CONTINUOUS;
    bool candidate = false;
    const bool equality = c->rowsense[r] == '=';
    // An equation is tried with both signs, -1 first; an inequality only as it stands, as negation
    // would turn its sense around.
    for (int dir = equality ? 0 : 1; dir < 2 && rc == 0; ++dir) {
      const double mult = dir == 0 ? -1.0 : 1.0;
      row.npath = 0;
      row.path[row.npath++] = r;
      c->rowclass[r] += 10;
      const double rhs = mult * c->rowrhs[r];
      // The magnitude is the same for both signs, so leaving the loop here skips both directions.
      if (std::fabs(rhs) > 1e10) break;  // the row keeps its raised class
      const int64_t b = c->rowbeg[r];
      // The starting row goes without its slack and passes its sense on instead; rows added later
      // bring their slack along as a column.
      const int32_t body = equality ? c->rowlen[r] : c->rowlen[r] - 1;
      row.len = 0;
      for (int32_t t = 0; t < body; ++t) {
        const int32_t j = c->rowidx[b + t];
        if (absent(row.dense[j])) {
          row.dense[j] = 0.0;
          row.idx[row.len++] = j;
        }
        row.dense[j] += mult * c->rowval[b + t];
      }
      compact(&row);
      row.rhs = rhs;
      row.sense = c->rowsense[r];
      row.rank = c->rank[r];
      units += body;
      if (mixon) sepmixsetclear(c->mix);
      int32_t pass = 0;
      int32_t found = 0;
      charge(work, units);
      units = 0.0;
      rc = sepaggrcore(c, row.len, row.sense, row.idx, row.dense, row.rank, row.rhs, pass, flowflag,
                       mixon ? 1 : 0, &found, work);
      while (rc == 0) {
        // Aggregation stops at the first pass that yields something; longer combinations are tried
        // only while nothing is found.
        if (found != 0) break;
        // The passes ran out without a cut, which makes the row a candidate for the cut-generating
        // LP.
        if (pass == P) {
          candidate = true;
          break;
        }
        bool defined = false;
        // When the starting row holds a column with a defining row, the next pass adds no row: the
        // core runs again on the same row with a higher pass number.
        if (pass == 0) {
          for (int32_t k = 0; k < row.len && !defined; ++k) {
            const int32_t j = row.idx[k];
            defined = j < n && (c->flags[j] & AGGF_ROWDEF) != 0 && std::fabs(row.dense[j]) > 1e-10;
          }
        }
        if (!defined) {
          int32_t elim = 0;
          if (sepaggrnextrow(c, &row, &nb, R, &elim, work) == 0) {
            // Inside columns remained but no row could cancel them, so the LP may still find a
            // combination.
            if (elim > 0) candidate = true;
            break;
          }
          // Fixed columns leave the row before it is propagated and handed to the core again. A
          // row that becomes empty ends the aggregation.
          sepaggrdropfixed(c, &row, work);
          rc = sepaggrpropagate(c, &row, work);
          if (rc != 0 || row.len == 0) break;
        }
        ++pass;
        rc = sepaggrcore(c, row.len, row.sense, row.idx, row.dense, row.rank, row.rhs, pass,
                         flowflag, mixon ? 1 : 0, &found, work);
      }
      if (rc == 0 && found > 0) {
        *counter += found;
        // Marks only rows that gave a cut by themselves, without aggregation.
        if (pass == 0 && rowmarks != nullptr) rowmarks[r] = 1;
      }
      // Mixing runs after the last pass of a direction, because the collector gathers over all of
      // its passes.
      if (rc == 0 && mixon) {
        int32_t mixed = 0;
        rc = sepmixing(node, worker, x, c->rowrhs, c->rowbeg, c->rowlen, c->rowidx, c->rowval,
                       c->coltype, c->vub, c->mix, mixkind, c->sdist, mixlist, mixacc, mixacc + nc,
                       mixacc + 2 * nc, c->oidx, c->odense, c->oval, &mixed, work);
        *counter += mixed;
      }
      // Undoes each raise made on this path, so the rows are available again for the other
      // direction and for later starting rows.
      for (int32_t q = 0; q < row.npath; ++q) c->rowclass[row.path[q]] -= 10;
      // The next direction and the LP step both expect the dense array to hold no leftover
      // columns.
      clearrow(&row);
    }
    // Recorded after both directions, so a row enters the list at most once.
    if (candidate && cand != nullptr) cand[ncand++] = r;
    if (rc == 0) rc = envpollcallback(env, work);
  }
  charge(work, units);
  if (rc != 0) return rc;
  // The cut-generating LP on the starting rows whose aggregation ran out of rows or passes, in
  // a shuffled order.
  if (ncand > 0) {
    uint64_t rng2 =
        static_cast<uint64_t>(static_cast<int64_t>(par[P_Seed].i) + nrows + ninside + ncand);
    // Each place k swaps with a random place from k to the end, so the result is a permutation and
    // no candidate is lost or repeated. The seed is built from the parameter and the sizes, which
    // makes the order repeatable.
    for (int32_t k = 0; k + 1 < ncand; ++k) {
      const int32_t q = k + static_cast<int32_t>(static_cast<uint32_t>(rngint(&rng2)) %
                                                 static_cast<uint32_t>(ncand - k));
      std::swap(cand[k], cand[q]);
    }
    int32_t found = 0;
    rc = sepcglp(c, ncand, cand, row.idx, row.dense, flowflag, stats, &found, work);
    if (rc != 0) return rc;
    *counter += found;
  }
  return 0;
}

}  // namespace zelvon
