// The matrix of a new working model: linked lists (MIP mode, LP mode with SOS) or compressed
// copies (LP mode), the structure class, the objective granularity and the LP method hint.
#include "presolve/core/prematbuild.h"

#include <algorithm>
#include <cmath>

#include "env/attrs/attrstats.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "lp/primal/netsimplex.h"
#include "model/store/mdlrec.h"
#include "model/model.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Both builders turn the column-wise nonzeros of the model data into working storage in two
// passes: count the kept entries of each row into rowstart, turn the counts into starts, then
// place the entries column by column. On the way they fill a shape record, which classof turns
// into class 0, 1 or 4. The list builder then calls objgranularity, which relies on finished
// lists, column counts and the row marks gathered in the same pass. The compressed builder instead
// goes on to the LP choices, where it may return a method hint, relax upper bounds or set a
// further class.
bool integral(double v) { return std::fabs(v - std::floor(v + PRE_ZERO)) <= PRE_ZERO; }

// The shape counts behind classes 1 and 4.
struct shape {
  // Kept entries equal to exactly 1.0, exactly -1.0, and all others; entries at or below PRE_TINY
  // in magnitude are not counted.
  int64_t plus = 0;
  int64_t minus = 0;
  int64_t other = 0;
  // Taken from vlen, so unlike the counts above it includes dropped entries.
  int32_t maxcollen = 0;
};

// Only '=' senses are counted, so it does not matter that '>' rows are still unconverted when this
// runs.
int32_t classof(const shape &s, const prewmodel *w) {
  int32_t eqrows = 0;
  for (int32_t i = 0; i < w->nrows; ++i) eqrows += w->sense[i] == '=' ? 1 : 0;
  if (s.maxcollen >= 5 && s.plus > 0 && s.minus > 0 && s.other == 0) {
    // More than half of the rows must be equations: with 10 rows, 6 equations pass (12 > 10) and 5
    // do not.
    if (2 * int64_t{eqrows} > w->nrows) return 1;
  } else if (s.maxcollen <= 2 && s.other == 0 && s.plus == s.minus && eqrows == w->nrows) {
    // The test compares totals, not single columns: a column with two +1 and another with two -1
    // also pass. A model without rows or entries lands here too, since 0 == 0 in both comparisons.
    return 4;
  }
  return 0;
}

// Objective granularity over the built lists: objgcd and objoffset, 0 when there is none.
void objgranularity(ZLVenv *env, prewmodel *w, const mdldata *d, const int32_t *rowmark,
                    double *list) {
  const int32_t n = w->ncols;
  // Collects the constant part of the objective; what remains moves in steps of the common
  // divisor. A return before the end leaves objgcd and objoffset as they were.
  double k = w->objcon;
  int32_t count = 0;
  int64_t units = 7 * int64_t{n};
  for (int32_t j = 0; j < n; ++j) {
    const double c = w->obj[j];
    if (std::fabs(c) < PRE_ZERO) continue;
    if (w->ub[j] - w->lb[j] < PRE_ZERO) {
      k += w->lb[j] * c;
      continue;
    }
    // A column in no row and with no flags can sit at its cheaper bound, so it adds a constant:
    // cost 2 and lower bound 3 add 6. If that bound is infinite there is no constant and the
    // search ends.
    if (w->colcnt[j] == 0 && w->colflags[j] == 0) {
      const double bound = c > 0 ? w->lb[j] : w->ub[j];
      if (std::fabs(bound) >= w->infbound) return;
      k += c * bound;
      continue;
    }
    if (w->coltype[j] != 'C') {
      list[count++] = std::fabs(c);
      continue;
    }
    // A row mark of 1 means integral data and exactly one continuous entry, with coefficient 1 or
    // -1. In an '=' row this forces the column to an integer value once the others are integers.
    bool eqone = false;
    bool allone = true;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      units += 3;
      if (e->col < 0) continue;
      if (rowmark[e->row] == 1) {
        if (w->sense[e->row] == '=') eqone = true;
      } else {
        allone = false;
      }
    }
    const bool bounds = (w->lb[j] <= -w->infbound || integral(w->lb[j])) &&
                        (w->ub[j] >= w->infbound || integral(w->ub[j]));
    // Without such an equation, a column with no flags still qualifies if all its rows carry mark
    // 1 and its finite bounds are integral, because its best value is then integral. One column
    // that fails both tests ends the search.
    if (eqone || (w->colflags[j] == 0 && allone && bounds)) {
      list[count++] = std::fabs(c);
    } else {
      prework(w, static_cast<double>(units));
      return;
    }
  }
  prework(w, static_cast<double>(units));
  if (count == 0 || d->nl != nullptr) return;
  const double g = realgcdarray(count, list);
  // A divisor this small against the largest cost cannot be told from tolerance noise. Costs 6 and
  // 9 give 3, so objective values lie at k plus multiples of 3.
  if (g <= maxabsarray(count, list) * env->par[P_IntFeasTol].d) return;
  w->objgcd = g;
  w->objoffset = k;
  bool unit = true;
  for (int32_t t = 0; t < count && unit; ++t) unit = std::fabs(list[t]) == 1.0;
  // Reads structclass, so classof must have run before; only a model still at class 0 is raised to
  // 11.
  if (std::fabs(g - 1.0) <= PRE_ZERO && count == 4 && n > 500 && w->nrows > 500 && unit &&
      w->structclass == 0 && w->nsos == 0 && w->nsemi == 0 && w->qdiag == nullptr &&
      w->hasqc == 0 && w->ncones == 0 && w->ngencons == 0) {
    w->structclass = 11;
  }
}

}  // namespace

// Expects costs, bounds, senses and right-hand sides already copied into w, and a pool with room
// for every nonzero. Kept entries take nodes 0 to rowstart[m] - 1, and premodelcreate frees the
// rest.
int prelistbuild(ZLVenv *env, prewmodel *w, const mdldata *d, int64_t *rowstart) {
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  bool gran = false;
  // The mode is tested first because coltype is read only in MIP mode. At least two columns are
  // needed so that the mark n, meaning "row unusable", differs from the mark 1.
  if (w->mipmode != 0 && w->qdiag == nullptr && env->submiplevel == 0 &&
      env->par[P_DualReductions].i != 0 && n >= 2 && w->nsemi == 0) {
    for (int32_t j = 0; j < n && !gran; ++j) {
      gran = w->coltype[j] == 'C' && std::fabs(w->obj[j]) > PRE_ZERO;
    }
  }
  int32_t *rowmark = gran ? w->rowscratch1 : nullptr;
  if (gran) {
    for (int32_t i = 0; i < m; ++i) rowmark[i] = integral(w->rhs[i]) ? 0 : n;
    prework(w, 2.0 * n + 2.0 * m);
  }
  shape s;
  // Counts go one slot above their row, so the running sum below yields starts: counts 2, 0, 3
  // become 0, 2, 2, 5.
  for (int32_t i = 0; i <= m + 1; ++i) rowstart[i] = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t beg = d->vbeg[j];
    s.maxcollen = std::max(s.maxcollen, d->vlen[j]);
    for (int64_t p = beg; p < beg + d->vlen[j]; ++p) {
      // Must be the same test as in the fill loop, or a row's cursor would run into the next row's
      // block.
      if (std::fabs(d->vval[p]) > PRE_TINY) ++rowstart[d->vind[p] + 1];
    }
  }
  prework(w, 3.0 * static_cast<double>(d->numnzs));
  for (int32_t i = 0; i < m; ++i) rowstart[i + 1] += rowstart[i];
  // Row i's nodes are rowstart[i] .. rowstart[i+1]-1; a column-ordered fill keeps each row's
  // block in column order.
  int64_t *cursor = static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * (size_t(m) + 1)));
  if (cursor == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < m; ++i) cursor[i] = rowstart[i];
  prenode *nodes = w->pool;
  for (int32_t j = 0; j < n; ++j) {
    // An empty column writes nothing here, so its head has to be null beforehand; row heads are
    // written in any case.
    prenode **tail = &w->colhead[j];
    const int64_t beg = d->vbeg[j];
    const bool cont = w->coltype == nullptr || w->coltype[j] == 'C';
    for (int64_t p = beg; p < beg + d->vlen[j]; ++p) {
      const double a = d->vval[p];
      if (std::fabs(a) <= PRE_TINY) continue;
      const int32_t i = d->vind[p];
      prenode *node = &nodes[cursor[i]++];
      node->coef = a;
      node->row = i;
      node->col = j;
      node->nextincol = nullptr;
      *tail = node;
      tail = &node->nextincol;
      if (a == 1.0) {
        ++s.plus;
      } else if (a == -1.0) {
        ++s.minus;
      } else {
        ++s.other;
      }
      if (gran) {
        if (!integral(a)) {
          rowmark[i] = n;
        } else if (cont) {
          // The first continuous unit entry moves the mark from 0 to 1, a second one to 2; a row
          // already at n stays there.
          if (std::fabs(a) == 1.0 && rowmark[i] < n) {
            ++rowmark[i];
          } else {
            rowmark[i] = n;
          }
        }
      }
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    prenode **tail = &w->rowhead[i];
    for (int64_t p = rowstart[i]; p < rowstart[i + 1]; ++p) {
      *tail = &nodes[p];
      tail = &nodes[p].nextinrow;
    }
    *tail = nullptr;
  }
  envfree(env, cursor);
  prework(w, 6.0 * static_cast<double>(rowstart[m]));
  w->structclass = classof(s, w);
  if (gran) {
    // Column counts are needed by the granularity test; construction sets them again.
    for (int32_t j = 0; j < n; ++j) {
      int32_t c = 0;
      for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) ++c;
      w->colcnt[j] = c;
    }
    objgranularity(env, w, d, rowmark, w->dimscratch3);
    // The marks live in borrowed scratch space, which is handed back zeroed.
    for (int32_t i = 0; i < m; ++i) rowmark[i] = 0;
  }
  return 0;
}

int precompressbuild(ZLVmodel *model, const mdldata *d, prewmodel *w, int64_t *rowstart) {
  ZLVenv *env = w->env;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  int64_t total = 0;
  bool gaps = false;
  for (int32_t j = 0; j < n; ++j) {
    total += d->vlen[j];
    // Gaps between columns change only the work charged below; the copy itself closes them up.
    if (d->vbeg[j] != (j == 0 ? 0 : d->vbeg[j - 1] + d->vlen[j - 1])) gaps = true;
  }
  const int64_t cap = std::max<int64_t>(total, 1);
  w->ccolbeg = static_cast<int64_t *>(envcalloc(env, size_t(w->colcap) + 1, sizeof(int64_t)));
  w->ccollen = static_cast<int32_t *>(envcalloc(env, size_t(w->colcap), sizeof(int32_t)));
  w->ccolind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * size_t(cap)));
  w->ccolval = static_cast<double *>(envmalloc(env, sizeof(double) * size_t(cap)));
  w->crowbeg = static_cast<int64_t *>(envcalloc(env, size_t(w->rowcap) + 1, sizeof(int64_t)));
  w->crowlen = static_cast<int32_t *>(envcalloc(env, size_t(w->rowcap), sizeof(int32_t)));
  w->crowind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * size_t(cap)));
  w->crowval = static_cast<double *>(envmalloc(env, sizeof(double) * size_t(cap)));
  if (w->ccolbeg == nullptr || w->ccollen == nullptr || w->ccolind == nullptr ||
      w->ccolval == nullptr || w->crowbeg == nullptr || w->crowlen == nullptr ||
      w->crowind == nullptr || w->crowval == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  w->ccolcap = w->crowcap = cap;
  // Column copy; entries of magnitude at most the drop threshold keep their place but are
  // marked deleted, so that no reader ever meets them.
  shape s;
  int64_t pos = 0;
  for (int32_t i = 0; i <= m + 1; ++i) rowstart[i] = 0;
  for (int32_t j = 0; j < n; ++j) {
    w->ccolbeg[j] = pos;
    s.maxcollen = std::max(s.maxcollen, d->vlen[j]);
    for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) {
      const double a = d->vval[p];
      const bool keep = std::fabs(a) > PRE_TINY;
      w->ccolind[pos] = keep ? d->vind[p] : -1;
      w->ccolval[pos] = a;
      ++pos;
      if (!keep) continue;
      ++rowstart[d->vind[p] + 1];
      if (a == 1.0) {
        ++s.plus;
      } else if (a == -1.0) {
        ++s.minus;
      } else {
        ++s.other;
      }
    }
    // The length still includes entries marked -1, so readers of the column copy must skip
    // negative row indices. The row copy has no such entries.
    w->ccollen[j] = d->vlen[j];
  }
  w->ccolbeg[n] = pos;
  prework(w, 0.5 * n + (gaps ? 4.0 * total + 3.0 * n : 1.0 * total));
  for (int32_t i = 0; i < m; ++i) rowstart[i + 1] += rowstart[i];
  prework(w, 3.0 * total + 2.0 * m);
  for (int32_t i = 0; i < m; ++i) {
    w->crowbeg[i] = rowstart[i];
    w->crowlen[i] = 0;
  }
  w->crowbeg[m] = rowstart[m];
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t p = w->ccolbeg[j]; p < w->ccolbeg[j] + w->ccollen[j]; ++p) {
      const int32_t i = w->ccolind[p];
      if (i < 0) continue;
      // crowlen serves as the fill cursor and ends as the row's length; going through the columns
      // in order leaves each row sorted by column.
      const int64_t at = w->crowbeg[i] + w->crowlen[i]++;
      w->crowind[at] = j;
      w->crowval[at] = w->ccolval[p];
    }
  }
  w->crownnz = rowstart[m];
  int32_t cls = classof(s, w);
  const parslot *par = env->par;
  if (cls == 4 && m > 500000 && model->altdata == nullptr &&
      (par[P_NetworkAlg].i == 1 ||
       (par[P_NetworkAlg].i == -1 && par[P_Method].i == 0 &&
        (par[P_LPWarmStart].i < 2 || mdlwarmstartmode(env, model) == 0)))) {
    // Result 2 ends the build as infeasible, a smaller one hands the model over through state and
    // PRE_METHODHINT, and a larger one lets the build go on.
    const int r = netdetect(model);
    if (r == 2) return PRE_INFEASIBLE;
    if (r < 2) {
      w->structclass = cls;
      model->data->state = 8;
      return PRE_METHODHINT;
    }
  }
  // With 1000 rows the second limit governs and more than about 159,000 columns are needed; with
  // 100 rows the floor of 60,000 governs.
  if (cls == 4 && par[P_Method].i == 1 && (par[P_Sifting].i == -1 || par[P_Sifting].i > 0) &&
      std::max(60000.0, 150.0 * m) < n && 40.0 * std::pow(double(m), 1.2) < n) {
    w->structclass = cls;
    model->data->state = 4;
    return PRE_METHODHINT;
  }
  if (cls != 4 && par[P_ZELV_PAR_INTBASIS].i < 1 && w->npwl == 0 && w->qdiag == nullptr &&
      w->hasqc == 0 && w->ncones == 0 && m > 0) {
    bool plusonly = s.plus > 0 && s.minus == 0 && s.other == 0;
    bool minusonly = s.minus > 0 && s.plus == 0 && s.other == 0;
    bool rhsone = true;
    bool rhsminus = true;
    bool noeq = true;
    for (int32_t i = 0; i < m; ++i) {
      rhsone = rhsone && std::fabs(w->rhs[i] - 1.0) <= PRE_ZERO;
      rhsminus = rhsminus && std::fabs(w->rhs[i] + 1.0) <= PRE_ZERO;
      noeq = noeq && w->sense[i] != '=';
    }
    int32_t c = 0;
    if (plusonly && par[P_Method].i != 2 && rhsone) c = 6;
    // A row -x - y <= -1 is the covering row x + y >= 1.
    if (minusonly && noeq && rhsminus) c = 5;
    if (c != 0) {
      bool ok = true;
      bool finite = false;
      for (int32_t j = 0; j < n && ok; ++j) {
        const double l = w->lb[j];
        const double u = w->ub[j];
        const bool fixed01 = u - l <= PRE_ZERO && (std::fabs(l) <= PRE_ZERO ||
                                                   std::fabs(l - 1.0) <= PRE_ZERO);
        ok = fixed01 || (std::fabs(l) <= PRE_ZERO && u >= 0.9999999999);
        finite = finite || u < w->infbound;
      }
      bool changed = false;
      if (ok && finite) {
        for (int32_t j = 0; j < n; ++j) {
          if (w->ub[j] >= w->infbound) continue;
          const bool fixed = w->ub[j] - w->lb[j] <= PRE_ZERO;
          // In class 6 a row x + y <= 1 over non-negative columns already keeps x at or below 1,
          // so its bound is redundant. In class 5 a positive cost keeps an optimal x from going
          // above 1.
          if (c == 6 ? (!fixed && w->ccollen[j] > 0) : w->obj[j] > 0.001) {
            w->ub[j] = w->infbound;
            changed = true;
          }
        }
      }
      // The class is reported only when a bound was really relaxed; otherwise the model counts as
      // ordinary and may still become class 10.
      cls = changed ? c : 0;
    }
  }
  if (cls == 0 && model->stats != nullptr) {
    const double *st = model->stats;
    // Matrix coefficient magnitudes (largest, smallest) and objective ones.
    if (st[8] <= 2.0 && st[9] >= 1.0 && st[0] <= 10000.0 * st[1]) cls = 10;
  }
  w->structclass = cls;
  return 0;
}

}  // namespace zelvon
