// Crush through a transform: the record index, the column chains and crush statuses built
// once, points and LP starts mapped forward (records oldest first), rows mapped with their
// substitutions, and the column attributes.
#include "presolve/transform/precrush.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpool.h"
#include "nonlinear/dag/nlauxcols.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nleval.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prerec.h"
#include "presolve/core/presearch.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The test is >=, so PRE_UNDEF and anything above it, infinity included, counts as undefined. A
// NaN compares false and passes as defined, which is why the expression case in precrushsol tests
// for NaN separately.
bool undef(double v) { return v >= PRE_UNDEF; }

// The column a record belongs to for the column chains, -1 for none.
int32_t reccol(const prerec *r) {
  // Each record belongs to at most one column chain, which bounds the total chain length by the
  // record count. Kinds not listed give -1 and join no chain. precrushrowcore reaches records
  // through the chains alone, so a kind that must rewrite a row needs an entry here.
  switch (r->kind) {
    case 1:
      return static_cast<const prek01 *>(r->payload)->col;
    case 2:
      return static_cast<const prek02 *>(r->payload)->col;
    case 9:
      return static_cast<const prek09 *>(r->payload)->col;
    case 10:
      return static_cast<const prek10 *>(r->payload)->j;
    case 16:
      return static_cast<const prek16 *>(r->payload)->col;
    case 19:
      return static_cast<const prek19 *>(r->payload)->v;
    case 24:
      return static_cast<const prek24 *>(r->payload)->col;
    case 26:
      return static_cast<const prek26 *>(r->payload)->col;
    case 25:
      return static_cast<const prek25 *>(r->payload)->cols[0];
    default:
      return -1;
  }
}

// Completes an incomplete crushed point on the presolved model: the defined values are fixed
// and a sub-MIP finds the rest (no objective limit). The point stays incomplete, as it was, when
// no completion is found. Not done without a presolved model or when only a locally optimal
// point is asked for.
int crushcomplete(ZLVenv *env, ZLVmodel *presolved, int32_t cc, double *out, int mode,
                  workctr *work, int *flag) {
  if (presolved == nullptr || presolved->data == nullptr) return 0;
  if (env->par[P_OptimalityTarget].i == 1) return 0;
  // The completion reads one value per column of the presolved model.
  const int32_t n = presolved->data->numvars;
  // With more presolved columns than entries in out, the solve would read and write past its end,
  // so the point is left as it is.
  if (n > cc) return 0;
  prebuf<double> keep(env, std::max(n, 1));
  if (!keep.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // The solve gets out as both its input and its output, so the partial point is saved first and
  // can be put back when no completion is found.
  std::copy(out, out + n, &keep[0]);
  workctr local;
  if (work == nullptr) workctrinit(&local, 0);
  double obj = PRE_UNDEF;
  int status = 0;
  const int rc = solcompletepartial(presolved, out, out, 0, &obj, &status, PRE_NOVALUE, mode,
                                    work != nullptr ? work : &local);
  if (rc != 0) return rc;
  // obj starts at PRE_UNDEF, so a smaller value is the sign that a completion was found. Only then
  // is the caller's flag cleared; otherwise the saved partial point is restored and the flag stays
  // set.
  if (obj < PRE_UNDEF) {
    *flag = 0;
  } else {
    // A sub-MIP point that failed its check is no completion.
    std::copy(&keep[0], &keep[0] + n, out);
  }
  return 0;
}

// The presolved model's epigraph column when it lies within the crushed columns, -1 otherwise.
int32_t epigraphcol(const ZLVmodel *presolved, int32_t cc) {
  if (presolved == nullptr || presolved->data == nullptr) return -1;
  const mdldata *d = presolved->data;
  const int32_t e = d->epicol;
  // The index must fit both the crushed vector and the presolved model, because callers use it to
  // write out[e] and to read the column's entries.
  return e >= 0 && e < cc && e < d->numvars ? e : -1;
}

// The least value of the epigraph column e that its rows allow at the point out: the largest of
// 0 and (rhs_i - sum_{k != e} a_ik out[k]) / a_ie over the rows i of e (internal form); it stays
// undefined when a value it needs is.
int crushepigraph(ZLVenv *env, const ZLVmodel *presolved, int32_t e, double *out) {
  const mdldata *d = presolved->data;
  const int32_t m = d->numconstrs;
  prebuf<double> act(env, std::max(m, 1));
  // A mark is 0 for a row without e, 1 for a row of e whose activity is still usable, and 2 for a
  // row of e that contains an undefined value.
  prebuf<char> mark(env, std::max(m, 1));
  if (!act.ok() || !mark.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < m; ++i) {
    act[i] = 0.0;
    mark[i] = 0;
  }
  for (int64_t q = d->vbeg[e]; q < d->vbeg[e] + d->vlen[e]; ++q) {
    if (d->vval[q] != 0.0) mark[d->vind[q]] = 1;
  }
  // Activities of the rows of e without e; an undefined value spoils the rows it is in.
  for (int32_t j = 0; j < d->numvars; ++j) {
    if (j == e) continue;
    for (int64_t q = d->vbeg[j]; q < d->vbeg[j] + d->vlen[j]; ++q) {
      const int32_t i = d->vind[q];
      if (mark[i] == 0 || d->vval[q] == 0.0) continue;
      // Once a row is at 2 it stays there, and later defined values no longer add to its activity.
      if (undef(out[j])) {
        mark[i] = 2;
      } else if (mark[i] == 1) {
        act[i] += d->vval[q] * out[j];
      }
    }
  }
  double v = 0.0;
  for (int64_t q = d->vbeg[e]; q < d->vbeg[e] + d->vlen[e]; ++q) {
    const int32_t i = d->vind[q];
    const double a = d->vval[q];
    if (a == 0.0) continue;
    // One spoiled row is enough to leave out[e] untouched, since the maximum over the remaining
    // rows could be too small.
    if (mark[i] == 2) return 0;
    // For a row -e + 2x <= 1 at x = 3 the activity is 6, so the row asks for e >= (1 - 6) / -1 =
    // 5. Starting v at 0 keeps the result from going below 0.
    v = std::max(v, (d->rhs[i] - act[i]) / a);
  }
  out[e] = v;
  return 0;
}

}  // namespace

// Turns the linked list of records into arrays that can be walked in both directions. A negative
// nrecs means that no index exists; an existing index is kept, so repeated calls cost nothing.
int prerecindex(ZLVenv *env, pretrans *t) {
  if (t == nullptr || t->nrecs >= 0) return 0;
  int32_t count = 0;
  for (const prerec *r = t->records; r != nullptr; r = r->next) ++count;
  // The old arrays are released before the new ones are requested. If an allocation fails, nrecs
  // stays negative and the next call starts over.
  envfree(env, t->reckind);
  envfree(env, t->recs);
  t->reckind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(count) + 1)));
  t->recs = static_cast<prerec **>(envmalloc(env, sizeof(prerec *) * (size_t(count) + 1)));
  if (t->reckind == nullptr || t->recs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The list is walked from its head while k counts down, so the head lands at the highest index.
  // The head is the newest record: with three records it becomes index 2, and index 0 is the
  // oldest.
  int32_t k = count;
  for (prerec *r = t->records; r != nullptr; r = r->next) {
    --k;
    t->reckind[k] = r->kind;
    t->recs[k] = r;
  }
  t->nrecs = count;
  // Chains and statuses depend on the records: rebuilt from the new index.
  envfree(env, t->colfirstrec);
  envfree(env, t->recnextcol);
  t->colfirstrec = nullptr;
  t->recnextcol = nullptr;
  return 0;
}

// Builds one linked chain of record indices per working column: colfirstrec holds the head,
// recnextcol the successor, and -1 ends a chain. Both arrays are stored in the transform only
// after both allocations succeeded.
int precolrecchain(ZLVenv *env, pretrans *t) {
  int rc = prerecindex(env, t);
  if (rc != 0 || t->colfirstrec != nullptr) return rc;
  auto *first = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(t->workcols) + 1)));
  auto *next = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(t->nrecs) + 1)));
  if (first == nullptr || next == nullptr) {
    envfree(env, first);
    envfree(env, next);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::fill(first, first + t->workcols, -1);
  // Walking from newest to oldest and pushing at the head leaves each chain in ascending index
  // order. If records 1 and 4 belong to column j, then first[j] = 1, next[1] = 4 and next[4] = -1.
  for (int32_t k = t->nrecs - 1; k >= 0; --k) {
    const int32_t j = reccol(t->recs[k]);
    next[k] = -1;
    if (j < 0 || j >= t->workcols) continue;
    next[k] = first[j];
    first[j] = k;
  }
  t->colfirstrec = first;
  t->recnextcol = next;
  return 0;
}

// Gives each working column a status: its presolved index when it is >= 0, -1 when it was removed
// without blocking a crush, and -2 when a row using it cannot be crushed. The kind counts gathered
// on the way let precrushsol choose its fast path.
int precrushprep(ZLVenv *env, pretrans *t) {
  if (t == nullptr || t->crushstat != nullptr) return 0;
  int rc = prerecindex(env, t);
  if (rc != 0) return rc;
  auto *st = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(t->workcols) + 1)));
  if (st == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < t->workcols; ++j) st[j] = t->colmap[j] >= 0 ? t->colmap[j] : -1;
  int32_t c9 = 0;
  int32_t c10 = 0;
  int32_t c19 = 0;
  int32_t c11 = 0;
  // The walk goes from newest to oldest because a substituted column depends on the columns in its
  // expression. Whatever newer records did to those columns must be settled before the -2 is
  // passed on to the substituted one.
  for (int32_t k = t->nrecs - 1; k >= 0; --k) {
    const prerec *r = t->recs[k];
    switch (r->kind) {
      case 2: {
        const auto *p = static_cast<const prek02 *>(r->payload);
        if (st[p->col] == -2) break;
        for (int32_t q = 0; q < p->n; ++q) {
          // A single blocked column in the expression blocks the substituted column. The break
          // leaves the inner loop only, as one hit settles the status.
          if (st[p->cols[q]] == -2) {
            st[p->col] = -2;
            break;
          }
        }
        break;
      }
      case 3:
      case 24:
      case 26: {
        const int32_t j = r->kind == 3   ? static_cast<const prek03 *>(r->payload)->col
                          : r->kind == 24 ? static_cast<const prek24 *>(r->payload)->col
                                          : static_cast<const prek26 *>(r->payload)->col;
        st[j] = -2;
        break;
      }
      case 4: {
        const auto *p = static_cast<const prek04 *>(r->payload);
        st[p->keep] = st[p->rem] = -2;
        break;
      }
      case 10: {
        const auto *p = static_cast<const prek10 *>(r->payload);
        ++c10;
        // Column j is rewritten in terms of k, so it inherits a -2 from k. The record alone does
        // not block j.
        if (st[p->j] != -2 && st[p->k] == -2) st[p->j] = -2;
        break;
      }
      case 20: {
        const auto *p = static_cast<const prek20 *>(r->payload);
        // Only the ns entries that follow the first nf are blocked, and negative entries stand for
        // no column. With nf = 2 and ns = 3, positions 2, 3 and 4 are looked at.
        for (int32_t q = p->nf; q < p->nf + p->ns; ++q) {
          if (p->cols[q] >= 0) st[p->cols[q]] = -2;
        }
        break;
      }
      case 25:
        st[static_cast<const prek25 *>(r->payload)->cols[0]] = -2;
        break;
      case 9:
        ++c9;
        break;
      case 11:
        ++c11;
        break;
      case 19:
        ++c19;
        break;
      default:
        break;
    }
  }
  int32_t undet = 0;
  for (int32_t j = 0; j < t->workcols; ++j) undet += st[j] == -2 ? 1 : 0;
  t->crushundet = undet;
  t->crush9 = c9;
  t->crush10 = c10;
  t->crush19 = c19;
  t->crush11 = c11;
  // The status array is stored last. A non-null crushstat therefore tells other functions that the
  // counts above are filled in as well.
  t->crushstat = st;
  return 0;
}

namespace {

// The crush status under the LP presolve's rules, kept apart from precrushprep's.
int crushpreplp(ZLVenv *env, pretrans *t) {
  if (t->crushstatlp != nullptr) return 0;
  int rc = prerecindex(env, t);
  if (rc != 0) return rc;
  auto *st = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(t->workcols) + 1)));
  if (st == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < t->workcols; ++j) st[j] = t->colmap[j] >= 0 ? t->colmap[j] : -1;
  for (int32_t k = t->nrecs - 1; k >= 0; --k) {
    const prerec *r = t->recs[k];
    // Compared with precrushprep, kinds 10, 20, 25 and 26 set no status here, while kind 21 passes
    // a -2 from k1 to j1 and from k2 to j2. precrushrowlp reads this array, so the kinds handled
    // in the two places have to be kept in step.
    switch (r->kind) {
      case 2: {
        const auto *p = static_cast<const prek02 *>(r->payload);
        if (st[p->col] == -2) break;
        for (int32_t q = 0; q < p->n; ++q) {
          if (st[p->cols[q]] == -2) {
            st[p->col] = -2;
            break;
          }
        }
        break;
      }
      case 3:
        st[static_cast<const prek03 *>(r->payload)->col] = -2;
        break;
      case 24:
        st[static_cast<const prek24 *>(r->payload)->col] = -2;
        break;
      case 4: {
        const auto *p = static_cast<const prek04 *>(r->payload);
        st[p->keep] = st[p->rem] = -2;
        break;
      }
      case 21: {
        const auto *p = static_cast<const prek21 *>(r->payload);
        if (st[p->k1] == -2) st[p->j1] = -2;
        if (st[p->k2] == -2) st[p->j2] = -2;
        break;
      }
      default:
        break;
    }
  }
  int32_t undet = 0;
  for (int32_t j = 0; j < t->workcols; ++j) undet += st[j] == -2 ? 1 : 0;
  t->crushundetlp = undet;
  t->crushstatlp = st;
  return 0;
}

}  // namespace

// Builds the map from presolved columns back to the caller's columns. An entry stays -1 when no
// column of the caller's model maps to it, for example when the column was added by presolve.
int preinvcolmap(ZLVenv *env, pretrans *t) {
  if (t == nullptr || t->invcolmap != nullptr) return 0;
  auto *inv = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(t->precols) + 1)));
  if (inv == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::fill(inv, inv + t->precols, -1);
  for (int32_t j = 0; j < t->workcols; ++j) {
    const int32_t m = t->colmap[j];
    if (m >= 0 && m < t->precols && j < t->modelcols) inv[m] = j;
  }
  t->invcolmap = inv;
  return 0;
}

// Builds every lazy table in one go, so that later calls find them ready. Each step returns at
// once when its table exists, so after a failure a new call resumes with the step that failed;
// indexed is set only when all steps succeeded.
int pretransprepare(ZLVenv *env, pretrans *t) {
  if (t == nullptr) return 0;
  // A negative nrecs means the record index is gone, so the earlier mark of completeness no longer
  // holds.
  if (t->nrecs < 0) t->indexed = 0;
  if (t->indexed != 0) return 0;
  int rc = prerecindex(env, t);
  if (rc == 0) rc = precolrecchain(env, t);
  if (rc == 0) rc = precrushprep(env, t);
  if (rc == 0) rc = crushpreplp(env, t);
  if (rc == 0) rc = preinvcolmap(env, t);
  if (rc == 0) t->indexed = 1;
  return rc;
}

// Maps a point x of the caller's model to the presolved columns in out. A column whose value
// cannot be derived is left at PRE_UNDEF and reported through incomplete, unless the completion
// solve manages to fill the gaps.
int precrushsol(ZLVenv *env, pretrans *t, const mipsearch *search, ZLVmodel *presolved,
                const double *x, double *out, int *incomplete, int mode, workctr *work) {
  // The lazy preparation writes the transform: never while the search's workers read it.
  if (t->crushstat == nullptr && search != nullptr && mipinparallel(search) != 0) {
    return PRE_NOMAP;
  }
  int rc = precrushprep(env, t);
  if (rc != 0) return rc;
  // x has co entries, and the working vector has cw, which also covers the columns presolve added.
  // out has cc entries, and its range columns start at index kept.
  const int32_t co = t->modelcols;
  const int32_t cw = t->workcols;
  const int32_t cc = t->crushcols;
  const int32_t kept = t->keptcols;
  // Every output starts undefined, so that no caller-zeroed entry passes for a value.
  for (int32_t m = 0; m < cc; ++m) out[m] = PRE_UNDEF;
  int flag = 0;
  // The fast path copies values straight through colmap, so it requires that no record combines,
  // averages, complements or adds columns. The zero crushundet already excludes kinds such as 4
  // and 26, whose columns are marked -2. Scaling records are allowed, as they are applied right
  // after the copy.
  const bool fast = t->crushundet == 0 && t->crush10 == 0 && t->crush19 == 0 &&
                    t->crush11 == 0 && t->nsemi == 0 && t->rangecols == 0 &&
                    t->slackcols == 0 && t->added1 == 0 && t->added2 == 0 && t->added3 == 0 &&
                    t->complement == 0 && cc <= kept && cw <= co;
  int32_t last = -1;
  if (fast) {
    for (int32_t j = 0; j < std::min(co, cw); ++j) {
      const int32_t m = t->colmap[j];
      if (m < 0 || m >= cc) continue;
      out[m] = x[j];
      if (undef(x[j])) flag = 1;
      // last is the highest output index that has a source column; the check for unset outputs
      // further down starts just above it.
      last = std::max(last, m);
    }
    if (t->crush9 > 0) {
      for (int32_t k = 0; k < t->nrecs; ++k) {
        if (t->reckind[k] != 9) continue;
        const auto *p = static_cast<const prek09 *>(t->recs[k]->payload);
        // Kind 9 stands for x = scale * x' + shift, solved here for x'. With shift 1 and scale 3,
        // x = 7 gives 2. Several such records on one column apply in index order, oldest first.
        const int32_t m = t->colmap[p->col];
        if (m >= 0 && m < cc && !undef(out[m])) out[m] = (out[m] - p->shift) / p->scale;
      }
    }
  } else {
    prebuf<double> w(env, cw);
    if (!w.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    // Columns that presolve added have no value in x, so they start undefined until a record or a
    // fixed bound supplies one.
    for (int32_t j = 0; j < cw; ++j) w[j] = j < co ? x[j] : PRE_UNDEF;
    // The evaluation buffers of expression records, sized for the largest expression.
    int32_t evalcap = 0;
    for (int32_t k = 0; k < t->nrecs; ++k) {
      if (t->reckind[k] == 26) {
        evalcap = std::max(evalcap, static_cast<const prek26 *>(t->recs[k]->payload)->n);
      }
    }
    prebuf<double> evalstack(env, evalcap);
    prebuf<int32_t> evalcount(env, evalcap);
    if (!evalstack.ok() || !evalcount.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    // Records are replayed from the oldest on, so each one finds in w the values its columns had
    // when presolve made it. Any other order would mix values from before and after a
    // transformation.
    for (int32_t k = 0; k < t->nrecs; ++k) {
      const prerec *r = t->recs[k];
      switch (r->kind) {
        case 2: {
          const auto *p = static_cast<const prek02 *>(r->payload);
          // A substitution with one term can be read backwards to find a column that has no value
          // yet. From col = 1 + 2y and col = 7 follows y = 3. A value that is already defined is
          // not overwritten.
          if (p->n == 1 && !undef(w[p->col]) && undef(w[p->cols[0]]) && p->coefs[0] != 0.0) {
            w[p->cols[0]] = (w[p->col] - p->c) / p->coefs[0];
          }
          break;
        }
        case 4: {
          const auto *p = static_cast<const prek04 *>(r->payload);
          // Two columns are merged into keep: values 3 and 4 with scale 2 give 3 + 2 * 4 = 11. If
          // either one is undefined, so is the merged value.
          w[p->keep] = undef(w[p->keep]) || undef(w[p->rem]) ? PRE_UNDEF
                                                               : w[p->keep] + p->scale * w[p->rem];
          break;
        }
        case 9: {
          const auto *p = static_cast<const prek09 *>(r->payload);
          if (!undef(w[p->col])) w[p->col] = (w[p->col] - p->shift) / p->scale;
          break;
        }
        case 10: {
          const auto *p = static_cast<const prek10 *>(r->payload);
          // Solves x_j = a * x'_j + b * x_k + c for the new x'_j. With a = 2, b = 1, c = 1, x_k =
          // 4 and x_j = 11 the result is (11 - 5) / 2 = 3.
          w[p->j] = undef(w[p->j]) || undef(w[p->k])
                        ? PRE_UNDEF
                        : (w[p->j] - (p->b * w[p->k] + p->c)) / p->a;
          break;
        }
        case 11: {
          const auto *p = static_cast<const prek11 *>(r->payload);
          // Kind 11 acts together with a substitution of the same column directly before it, whose
          // expression contains the column itself. The new value is solved from x = c + ajj * x' +
          // the other terms: with x = 11, c = 1, ajj = 2 and other terms of 4, x' is 3. Without a
          // nonzero ajj it has no solution and becomes undefined.
          if (k == 0 || t->recs[k - 1]->kind != 2) break;
          const auto *q = static_cast<const prek02 *>(t->recs[k - 1]->payload);
          if (q->col != p->col) break;
          double s = w[p->col] - q->c;
          double ajj = 0.0;
          bool bad = undef(w[p->col]);
          for (int32_t i = 0; i < q->n && !bad; ++i) {
            if (q->cols[i] == p->col) {
              ajj = q->coefs[i];
            } else if (undef(w[q->cols[i]])) {
              bad = true;
            } else {
              s -= q->coefs[i] * w[q->cols[i]];
            }
          }
          w[p->col] = bad || ajj == 0.0 ? PRE_UNDEF : s / ajj;
          break;
        }
        case 13: {
          const auto *p = static_cast<const prek13 *>(r->payload);
          if (p->indicator >= 0 && p->indicator < cc) {
            // The indicator goes straight into out rather than into w: it is 1 when the column's
            // value exceeds PRE_ZERO and 0 otherwise.
            out[p->indicator] = undef(w[p->col]) ? PRE_UNDEF : w[p->col] > PRE_ZERO ? 1.0 : 0.0;
          }
          break;
        }
        case 14: {
          const auto *p = static_cast<const prek14 *>(r->payload);
          // Only a range column that exists is written.
          if (p->p < 0 || p->p >= t->rangecols || kept + p->p >= cc) break;
          // The range column takes what remains of rhs0 after the row's activity. With rhs0 = 10,
          // coefficients 1 and 2 and values 3 and 2, that is 10 - 3 - 4 = 3. It is computed here,
          // within the replay, because later records may change the values in w.
          double s = p->rhs0;
          bool bad = false;
          for (int32_t i = 0; i < p->n && !bad; ++i) {
            bad = undef(w[p->cols[i]]);
            s -= p->coefs[i] * w[p->cols[i]];
          }
          out[kept + p->p] = bad ? PRE_UNDEF : s;
          break;
        }
        case 15: {
          const auto *p = static_cast<const prek15 *>(r->payload);
          if (p->z < 0 || p->z >= cc) break;
          // This works like the range column, except that z is already an index into out. An
          // undefined term makes the whole result undefined.
          double s = p->constant;
          bool bad = false;
          for (int32_t i = 0; i < p->n && !bad; ++i) {
            bad = undef(w[p->cols[i]]);
            s -= p->coefs[i] * w[p->cols[i]];
          }
          out[p->z] = bad ? PRE_UNDEF : s;
          break;
        }
        case 19: {
          const auto *p = static_cast<const prek19 *>(r->payload);
          double s = 0.0;
          bool bad = false;
          for (int32_t i = 0; i < p->n && !bad; ++i) {
            bad = undef(w[p->cols[i]]);
            s += w[p->cols[i]];
          }
          // All listed columns receive their common average, so values 1, 2 and 6 all become 3.
          // One undefined member makes the whole group undefined.
          for (int32_t i = 0; i < p->n; ++i) w[p->cols[i]] = bad ? PRE_UNDEF : s / p->n;
          break;
        }
        case 26: {
          // A column defined by a nonlinear expression takes its value; an expression that
          // reads an undefined column, or whose value is no number, leaves it undefined.
          const auto *p = static_cast<const prek26 *>(r->payload);
          if (p->col < 0 || p->col >= cw || p->n <= 0 || p->n > evalcap) break;
          double v = PRE_UNDEF;
          nlevalarraysbuf(p->n, p->opcodes, p->data, p->parents, &w[0], &v, &evalstack[0],
                          &evalcount[0]);
          w[p->col] = std::isnan(v) || undef(v) ? PRE_UNDEF : v;
          break;
        }
        case 23: {
          const auto *p = static_cast<const prek23 *>(r->payload);
          // When the value of column c is 1 within 1e-6, the first e columns are complemented, so
          // 1, 0, 1 becomes 0, 1, 0. The test is made once before the loop, so it does not matter
          // if c itself lies in the range that is flipped.
          if (p->c < 0 || p->c >= cw || undef(w[p->c]) || std::fabs(w[p->c] - 1) >= 1e-6) break;
          for (int32_t i = 0; i < std::min(p->e, cw); ++i) {
            if (!undef(w[i])) w[i] = 1 - w[i];
          }
          break;
        }
        default:
          break;
      }
    }
    if (presolved != nullptr) {
      const mdldata *pd = presolved->data;
      // A column added by presolve that no record gave a value can still be known: if its
      // presolved bounds coincide, that bound is its only possible value.
      for (int32_t j = co; j < cw; ++j) {
        const int32_t m = t->colmap[j];
        if (!undef(w[j]) || m < 0 || m >= pd->numvars) continue;
        if (pd->lb[m] == pd->ub[m]) w[j] = pd->lb[m];
      }
    }
    // The mapping waits until all records have been replayed, since any of them may still change
    // w. Outputs without a source column keep what the replay wrote to them directly.
    for (int32_t j = 0; j < cw; ++j) {
      const int32_t m = t->colmap[j];
      if (m < 0 || m >= cc) continue;
      out[m] = w[j];
      if (undef(w[j])) flag = 1;
      last = std::max(last, m);
    }
  }
  // The auxiliary columns of reformulated expression rows take the values of the expressions
  // they stand for.
  if (presolved != nullptr && t->nlcrushdata != nullptr) {
    // The auxiliary values are computed from out, so this has to come after the mapping above and
    // before the check for undefined outputs.
    rc = nlrowfillaux(env, presolved, out, static_cast<const int32_t *>(t->nlcrushdata));
    if (rc != 0) return rc;
  }
  // Presolved columns above every mapped one (slacks, ranges, indicators left unset) make the
  // point incomplete. Without auxiliary columns of reformulated rows the epigraph column is
  // exempt: its value follows from the others below.
  const int32_t epi = epigraphcol(presolved, cc);
  const int32_t exempt = t->nlcrushdata == nullptr ? epi : -1;
  for (int32_t m = last + 1; m < cc; ++m) {
    if (undef(out[m]) && m != exempt) flag = 1;
  }
  if (flag != 0) {
    rc = crushcomplete(env, presolved, cc, out, mode, work, &flag);
    if (rc != 0) return rc;
  }
  // This comes after the completion attempt, which may have set the epigraph column itself or
  // supplied the values its rows need.
  if (epi >= 0 && undef(out[epi])) {
    rc = crushepigraph(env, presolved, epi, out);
    if (rc != 0) return rc;
  }
  if (incomplete != nullptr) *incomplete = flag;
  return 0;
}

// Maps a primal LP start. Unlike precrushsol it has no notion of an undefined value, and it
// replays only kinds 4, 11 and 14. Entries of out that no column or range record reaches are not
// written, so the caller must have set them.
int precrushpstart(ZLVenv *env, pretrans *t, const double *x, double *out) {
  int rc = prerecindex(env, t);
  if (rc != 0) return rc;
  const int32_t cw = t->workcols;
  prebuf<double> w(env, cw);
  if (!w.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // Columns presolve added start at 0; the caller's vector is read for its own columns only.
  for (int32_t j = 0; j < cw; ++j) w[j] = j < t->modelcols ? x[j] : 0.0;
  for (int32_t k = 0; k < t->nrecs; ++k) {
    const prerec *r = t->recs[k];
    if (r->kind == 14) {
      const auto *p = static_cast<const prek14 *>(r->payload);
      // Both the range index and its position in out are checked before the write, since out is
      // addressed by presolved column.
      if (p->p < 0 || p->p >= t->rangecols || t->keptcols + p->p >= t->precols) continue;
      double s = p->rhs0;
      for (int32_t i = 0; i < p->n; ++i) s -= p->coefs[i] * w[p->cols[i]];
      out[t->keptcols + p->p] = s;
    } else if (r->kind == 11 && k > 0 && t->recs[k - 1]->kind == 2) {
      const auto *p = static_cast<const prek11 *>(r->payload);
      const auto *q = static_cast<const prek02 *>(t->recs[k - 1]->payload);
      if (q->col != p->col) continue;
      double s = w[p->col] - q->c;
      double ajj = 0.0;
      for (int32_t i = 0; i < q->n; ++i) {
        if (q->cols[i] == p->col) {
          ajj = q->coefs[i];
        } else {
          s -= q->coefs[i] * w[q->cols[i]];
        }
      }
      // With a zero ajj the equation cannot be solved for the new column, so the old value stays
      // as the start.
      if (ajj != 0.0) w[p->col] = s / ajj;
    } else if (r->kind == 4) {
      const auto *p = static_cast<const prek04 *>(r->payload);
      w[p->keep] += p->scale * w[p->rem];
    }
  }
  for (int32_t j = 0; j < cw; ++j) {
    const int32_t m = t->colmap[j];
    if (m >= 0 && m < t->precols) out[m] = w[j];
  }
  return 0;
}

// Maps a dual LP start y, one value per row of the caller's model, to the presolved rows. Entries
// of out that no working row maps to are not written.
int precrushdstart(ZLVenv *env, pretrans *t, const double *y, double *out) {
  int rc = prerecindex(env, t);
  if (rc != 0) return rc;
  const int32_t rw = t->workrows;
  int32_t from = -1;
  // Only kinds 2, 5 and 14 can change a row's dual, so the replay begins at the first of them.
  // When there is none, the replay loop below is skipped altogether.
  for (int32_t k = 0; k < t->nrecs && from < 0; ++k) {
    const int32_t kind = t->reckind[k];
    if (kind == 2 || kind == 5 || kind == 14) from = k;
  }
  prebuf<double> w(env, rw);
  if (!w.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < rw; ++i) w[i] = i < t->modelrows ? y[i] : 0.0;
  for (int32_t k = from < 0 ? t->nrecs : from; k < t->nrecs; ++k) {
    const prerec *r = t->recs[k];
    if (r->kind == 5) {
      const auto *p = static_cast<const prek05 *>(r->payload);
      // The dual of the dropped row r1 is folded into the row r0 that stays, converted by the
      // ratio between them. Duals of 1 and 6 with ratio 3 give 1 + 6 / 3 = 3.
      w[p->r0] += w[p->r1] / p->ratio;
    } else if (r->kind == 14) {
      const auto *p = static_cast<const prek14 *>(r->payload);
      w[p->r0] += w[p->r1] / p->ratio;
    } else if (r->kind == 2) {
      const auto *p = static_cast<const prek02 *>(r->payload);
      // The substitution's row changes the sign of its dual only for a full record, and only when
      // m is -2 with a positive pivot or -1 with a negative one.
      if (p->full != 0 && ((p->m == -2 && p->pivot > 0) || (p->m == -1 && p->pivot < 0))) {
        w[p->row] = -w[p->row];
      }
    }
  }
  for (int32_t i = 0; i < rw; ++i) {
    const int32_t m = t->rowmap[i];
    if (m >= 0 && m < t->prerows) out[m] = w[i];
  }
  return 0;
}

namespace {

// The form being crushed: its columns in order, their coefficients in the scatter vector.
struct rowform {
  // A column is in the form exactly when its entry in w differs from PRE_EMPTY. Zero is a
  // different state: the column is listed but its coefficient has vanished. As a column is listed
  // once, cols needs no more room than there are working columns.
  int32_t n = 0;
  int32_t *cols = nullptr;
  double *w = nullptr;
};

// Appends the records of column k's chain newer than record after to the visit list.
void appendchain(const pretrans *t, int32_t k, int32_t after, int32_t *list, int32_t *len) {
  for (int32_t q = t->colfirstrec[k]; q >= 0; q = t->recnextcol[q]) {
    // A column that enters through record after is expressed in the columns as they were at that
    // point, so older records no longer apply to it. Passing -1 takes the whole chain.
    if (q > after) list[(*len)++] = q;
  }
}

// Lists the column on first contact and starts it at 0, so that callers can add to f.w[k] right
// away. Adding onto PRE_EMPTY would corrupt the coefficient.
void addcol(rowform &f, int32_t k) {
  if (f.w[k] == PRE_EMPTY) {
    f.cols[f.n++] = k;
    f.w[k] = 0.0;
  }
}

// Clears only the listed entries. This hands a caller's scatter vector back empty on a failed
// crush without sweeping all working columns.
void resetform(rowform &f) {
  for (int32_t k = 0; k < f.n; ++k) f.w[f.cols[k]] = PRE_EMPTY;
  f.n = 0;
}

}  // namespace

// Rewrites a linear form in presolved columns: the input equals the output form plus constant. It
// visits only the records its columns lead to, through the chains. A work vector passed in must
// hold PRE_EMPTY in all workcols entries, and it does so again on return. PRE_NOMAP means that the
// form has no counterpart.
int precrushrowcore(ZLVenv *env, pretrans *t, int32_t n, const int32_t *cols,
                    const double *coefs, int32_t *outcount, double *constant, int32_t *outcols,
                    double *outcoefs, double *work) {
  *outcount = 0;
  *constant = 0.0;
  int rc = precrushprep(env, t);
  if (rc == 0) rc = precolrecchain(env, t);
  if (rc != 0) return rc;
  const int32_t cw = t->workcols;
  // The statuses are consulted only when some column is blocked, and before anything is scattered,
  // so this return needs no cleanup. Otherwise the index range is checked in the scatter loop.
  if (t->crushundet > 0) {
    for (int32_t k = 0; k < n; ++k) {
      if (cols[k] < 0 || cols[k] >= cw || t->crushstat[cols[k]] == -2) return PRE_NOMAP;
    }
  }
  prebuf<double> ownwork(env, work == nullptr ? cw : 0);
  if (work == nullptr) {
    if (!ownwork.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    std::fill(ownwork.get(), ownwork.get() + cw, PRE_EMPTY);
  }
  prebuf<int32_t> formcols(env, cw);
  // Every record is visited at most once per column that brings it in: at most one list entry
  // per record and column, bounded by the chains' total length.
  prebuf<int32_t> list(env, int64_t{t->nrecs} + 1);
  if (!formcols.ok() || !list.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  rowform f;
  f.cols = formcols.get();
  f.w = work != nullptr ? work : ownwork.get();
  int32_t len = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = cols[k];
    if (j < 0 || j >= cw) {
      resetform(f);
      return PRE_NOMAP;
    }
    // A column that occurs twice in the input has its coefficients added up, but its chain is
    // appended only the first time.
    const bool fresh = f.w[j] == PRE_EMPTY;
    addcol(f, j);
    f.w[j] += coefs[k];
    if (fresh) appendchain(t, j, -1, list.get(), &len);
  }
  // Records have to be applied oldest first, since each one rewrites the form into the columns
  // that the following ones work on. The chains of several columns are therefore merged by
  // sorting.
  sortintasc(len, list.get());
  // Drop duplicates (a record reached through two columns is the same record).
  int32_t uniq = 0;
  for (int32_t p = 0; p < len; ++p) {
    if (uniq == 0 || list[uniq - 1] != list[p]) list[uniq++] = list[p];
  }
  len = uniq;
  int32_t visit = 0;
  while (visit < len) {
    const int32_t idx = list[visit++];
    const prerec *r = t->recs[idx];
    // The length before the record is applied shows afterwards whether it brought in columns with
    // further records.
    const int32_t before = len;
    switch (r->kind) {
      case 1: {
        const auto *p = static_cast<const prek01 *>(r->payload);
        // A fixed column moves to the constant: with value 4 and coefficient 3, the constant grows
        // by 12.
        if (f.w[p->col] != PRE_EMPTY) {
          *constant += p->value * f.w[p->col];
          f.w[p->col] = 0.0;
        }
        break;
      }
      case 2: {
        const auto *p = static_cast<const prek02 *>(r->payload);
        // Replaces the column by its expression. For 2x + 3y and x = 4 + 5y the constant grows by
        // 8, y becomes 5 * 2 + 3 = 13 and x becomes 0. The coefficient is saved and zeroed before
        // the loop, because the expression may contain the column itself.
        const double e = f.w[p->col];
        if (e == PRE_EMPTY || std::fabs(e) <= PRE_TINY) break;
        f.w[p->col] = 0.0;
        *constant += p->c * e;
        for (int32_t q = 0; q < p->n; ++q) {
          const int32_t k = p->cols[q];
          if (f.w[k] == PRE_EMPTY) {
            addcol(f, k);
            appendchain(t, k, idx, list.get(), &len);
          }
          f.w[k] = p->coefs[q] * e + f.w[k];
        }
        break;
      }
      case 9: {
        const auto *p = static_cast<const prek09 *>(r->payload);
        if (f.w[p->col] == PRE_EMPTY) break;
        *constant += p->shift * f.w[p->col];
        // With x = 3x' + 1, the term 2x turns into 6x' + 2. The constant must use the coefficient
        // before it is scaled.
        f.w[p->col] *= p->scale;
        break;
      }
      case 10: {
        const auto *p = static_cast<const prek10 *>(r->payload);
        const double e = f.w[p->j];
        if (e == PRE_EMPTY || std::fabs(e) <= PRE_TINY) break;
        // Substitutes x_j = a * x'_j + b * x_k + c: j keeps a * e, k gains b * e and the constant
        // c * e. Column k may be new to the form, in which case its newer records have to be
        // visited too.
        f.w[p->j] = p->a * e;
        if (f.w[p->k] == PRE_EMPTY) {
          addcol(f, p->k);
          appendchain(t, p->k, idx, list.get(), &len);
        }
        f.w[p->k] += p->b * e;
        *constant += p->c * e;
        break;
      }
      case 19: {
        const auto *p = static_cast<const prek19 *>(r->payload);
        // The coefficients of the listed columns are summed and placed on v, so 1, 2 and 3 become
        // a single 6. This fits precrushsol, which gives all these columns the same value.
        double s = 0.0;
        for (int32_t q = 0; q < p->n; ++q) {
          const int32_t k = p->cols[q];
          if (f.w[k] == PRE_EMPTY) continue;
          s += f.w[k];
          f.w[k] = 0.0;
        }
        addcol(f, p->v);
        f.w[p->v] = s;
        break;
      }
      case 3:
      case 16:
      case 18:
      case 24:
      case 25:
      case 26:
        // No linear image of the form is available through these kinds. The scatter vector must be
        // emptied before returning, or the next call would find leftovers in it.
        resetform(f);
        return PRE_NOMAP;
      default:
        // Known kinds without a case above leave the form unchanged, while a kind outside the
        // valid range makes the crush fail.
        if (r->kind < 1 || r->kind > PREREC_NKINDS) {
          resetform(f);
          return PRE_NOMAP;
        }
        break;
    }
    if (len > before) {
      // Newly reachable records join the unvisited part in push order.
      std::sort(list.get() + visit, list.get() + len);
      // Equal records are adjacent after the sort, so comparing with the last kept entry removes
      // repeats. Entries before visit are done and stay as they are.
      int32_t u = visit;
      for (int32_t p = visit; p < len; ++p) {
        if (p > visit && list[p] == list[u - 1]) continue;
        list[u++] = list[p];
      }
      len = u;
    }
  }
  int32_t out = 0;
  for (int32_t k = 0; k < f.n; ++k) {
    const int32_t j = f.cols[k];
    const double v = f.w[j];
    // Every listed entry is emptied before the filter decides on it, so the scatter vector is
    // empty again even where no output is produced.
    f.w[j] = PRE_EMPTY;
    const int32_t m = t->colmap[j];
    if (m >= 0 && std::fabs(v) > PRE_TINY) {
      outcols[out] = m;
      outcoefs[out++] = v;
    }
  }
  f.n = 0;
  *outcount = out;
  return 0;
}

// Crushes a row including its right-hand side: the constant moves over, so a constant of 8 turns a
// right-hand side of 10 into 2. With bounds given, tiny coefficients are then removed in a way
// that holds for a <= row. On an error rhs is unchanged.
int precrushrow(ZLVenv *env, pretrans *t, int32_t n, const int32_t *cols, const double *coefs,
                int32_t *outcount, double *rhs, int32_t *outcols, double *outcoefs, double *work,
                const double *lb, const double *ub) {
  double constant = 0.0;
  int rc = precrushrowcore(env, t, n, cols, coefs, outcount, &constant, outcols, outcoefs, work);
  if (rc != 0) {
    *outcount = 0;
    return rc;
  }
  *rhs -= constant;
  // lb and ub are indexed by presolved column. Without both of them there is no way to relax the
  // row, so tiny coefficients stay in.
  if (lb == nullptr || ub == nullptr) return 0;
  int32_t k = 0;
  for (int32_t p = 0; p < *outcount; ++p) {
    const double a = outcoefs[p];
    if (std::fabs(a) >= PRE_ZERO) {
      outcols[k] = outcols[p];
      outcoefs[k++] = a;
      continue;
    }
    // Dropping a term from a <= row is valid if its smallest possible value is taken off the
    // right-hand side. For a tiny a > 0 and x in [2, 5] that value is 2a; for a < 0 it is attained
    // at the upper bound.
    const double bound = a > 0 ? lb[outcols[p]] : ub[outcols[p]];
    // Without a finite bound the term cannot be dropped validly. The row is then returned empty
    // with right-hand side 0, which always holds; the return code is still 0, so callers have to
    // check the count.
    if (std::fabs(bound) >= PRE_INF) {
      *outcount = 0;
      *rhs = 0.0;
      return 0;
    }
    *rhs -= a * bound;
  }
  *outcount = k;
  // A right-hand side this large also gives up the row, in the same form: no entries, right-hand
  // side 0 and return code 0.
  if (std::fabs(*rhs) > 1e10) {
    *outcount = 0;
    *rhs = 0.0;
  }
  return 0;
}

// Crushes a row under the LP presolve's rules. It uses the statuses of crushpreplp and runs
// through all records instead of following chains. The contract for work is that of
// precrushrowcore: all PRE_EMPTY on entry and again on return.
int precrushrowlp(ZLVenv *env, pretrans *t, int32_t n, const int32_t *cols,
                  const double *coefs, int32_t *outcount, double *constant, int32_t *outcols,
                  double *outcoefs, double *work) {
  *outcount = 0;
  *constant = 0.0;
  if (t == nullptr) return PRE_NOMAP;
  int rc = crushpreplp(env, t);
  if (rc != 0) return rc;
  const int32_t cw = t->workcols;
  // All columns are checked before the first one is scattered. Nothing after the scatter can fail,
  // so no cleanup path is needed below.
  for (int32_t k = 0; k < n; ++k) {
    if (cols[k] < 0 || cols[k] >= cw || t->crushstatlp[cols[k]] == -2) return PRE_NOMAP;
  }
  prebuf<double> ownwork(env, work == nullptr ? cw : 0);
  if (work == nullptr) {
    if (!ownwork.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    std::fill(ownwork.get(), ownwork.get() + cw, PRE_EMPTY);
  }
  prebuf<int32_t> formcols(env, cw);
  if (!formcols.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  rowform f;
  f.cols = formcols.get();
  f.w = work != nullptr ? work : ownwork.get();
  for (int32_t k = 0; k < n; ++k) {
    addcol(f, cols[k]);
    f.w[cols[k]] += coefs[k];
  }
  // Adds v to column k and takes the column into the form if needed. No chain has to be followed,
  // because the loop below passes every later record anyway.
  auto bring = [&](int32_t k, double v) {
    addcol(f, k);
    f.w[k] += v;
  };
  for (int32_t k = 0; k < t->nrecs; ++k) {
    const prerec *r = t->recs[k];
    if (r->kind == 21) {
      const auto *p = static_cast<const prek21 *>(r->payload);
      // Column j1 is replaced by b times k1, so a coefficient of 3 with b = 2 puts 6 on k1. The
      // same is done for j2 with c and k2.
      if (f.w[p->j1] != PRE_EMPTY && std::fabs(f.w[p->j1]) > PRE_ZERO) {
        bring(p->k1, p->b * f.w[p->j1]);
        f.w[p->j1] = 0.0;
      }
      if (f.w[p->j2] != PRE_EMPTY && std::fabs(f.w[p->j2]) > PRE_ZERO) {
        bring(p->k2, p->c * f.w[p->j2]);
        f.w[p->j2] = 0.0;
      }
    } else if (r->kind == 2) {
      const auto *p = static_cast<const prek02 *>(r->payload);
      const double e = f.w[p->col];
      if (e == PRE_EMPTY || std::fabs(e) <= PRE_ZERO) continue;
      // The coefficient is cleared before the expression is brought in, so that a term on the
      // column itself survives.
      f.w[p->col] = 0.0;
      *constant += p->c * e;
      for (int32_t q = 0; q < p->n; ++q) bring(p->cols[q], p->coefs[q] * e);
    } else if (r->kind == 1) {
      const auto *p = static_cast<const prek01 *>(r->payload);
      if (f.w[p->col] == PRE_EMPTY) continue;
      *constant += f.w[p->col] * p->value;
      f.w[p->col] = 0.0;
    }
  }
  int32_t out = 0;
  for (int32_t k = 0; k < f.n; ++k) {
    const int32_t j = f.cols[k];
    const double v = f.w[j];
    f.w[j] = PRE_EMPTY;
    const int32_t m = t->colmap[j];
    // Coefficients up to PRE_ZERO are dropped here, the same threshold that decides above whether
    // a record applies.
    if (m >= 0 && std::fabs(v) > PRE_ZERO) {
      outcols[out] = m;
      outcoefs[out++] = v;
    }
  }
  *outcount = out;
  return 0;
}

// Writes statuses into the caller's array of workcols entries and stores none of them in the
// transform. It is stricter than precrushprep on kinds 9, 10, 11 and 19: a column that was merely
// scaled or averaged counts as blocked.
int precolstatstrict(ZLVenv *env, pretrans *t, int32_t *out) {
  int rc = prerecindex(env, t);
  if (rc != 0) return rc;
  for (int32_t j = 0; j < t->workcols; ++j) out[j] = t->colmap[j] >= 0 ? t->colmap[j] : -1;
  for (int32_t k = t->nrecs - 1; k >= 0; --k) {
    const prerec *r = t->recs[k];
    switch (r->kind) {
      case 2: {
        const auto *p = static_cast<const prek02 *>(r->payload);
        // As in precrushprep, the walk from newest to oldest means that the expression's columns
        // already carry the effect of newer records.
        for (int32_t q = 0; q < p->n; ++q) {
          if (out[p->cols[q]] == -2) out[p->col] = -2;
        }
        break;
      }
      case 3:
        out[static_cast<const prek03 *>(r->payload)->col] = -2;
        break;
      case 9:
        out[static_cast<const prek09 *>(r->payload)->col] = -2;
        break;
      case 10:
        out[static_cast<const prek10 *>(r->payload)->j] = -2;
        break;
      case 24:
        out[static_cast<const prek24 *>(r->payload)->col] = -2;
        break;
      case 4: {
        const auto *p = static_cast<const prek04 *>(r->payload);
        out[p->keep] = out[p->rem] = -2;
        break;
      }
      case 11:
        // The blocked column is taken from the record just before this one, with which kind 11
        // works as a pair; the first record has no predecessor.
        if (k > 0) {
          const int32_t j = reccol(t->recs[k - 1]);
          if (j >= 0) out[j] = -2;
        }
        break;
      case 19: {
        const auto *p = static_cast<const prek19 *>(r->payload);
        for (int32_t q = 0; q < p->n; ++q) out[p->cols[q]] = -2;
        break;
      }
      case 20: {
        const auto *p = static_cast<const prek20 *>(r->payload);
        for (int32_t q = p->nf; q < p->nf + p->ns; ++q) {
          if (p->cols[q] >= 0) out[p->cols[q]] = -2;
        }
        break;
      }
      case 25:
        out[static_cast<const prek25 *>(r->payload)->cols[0]] = -2;
        break;
      default:
        break;
    }
  }
  return 0;
}

// Returns a size that is large enough for a buffer at every level from this search up to its root:
// the largest of the column counts, working column counts and maxrecpts found on the way. A null
// search gives 0.
int32_t premaxdim(const presearch *search) {
  int32_t d = 0;
  for (const presearch *s = search; s != nullptr; s = s->parent) {
    if (s->model != nullptr && s->model->data != nullptr) d = std::max(d, s->model->data->numvars);
    if (s->trans != nullptr) d = std::max({d, s->trans->workcols, s->trans->maxrecpts});
  }
  return d;
}

namespace {

// Returns null when the model has no transform, which the callers below report as
// ZLV_ERROR_DATA_NOT_AVAILABLE.
pretrans *modeltrans(ZLVmodel *model) {
  return model->presolved != nullptr || model->pretrans != nullptr ? model->pretrans : nullptr;
}

template <typename T, typename F>
int fillrequested(ZLVmodel *model, int32_t first, int32_t count, const int32_t *list, T *out,
                  F value) {
  const int32_t n = model->data->numvars;
  const int32_t total = count < 0 ? n : count;
  for (int32_t i = 0; i < total; ++i) {
    // A negative count selects all columns, otherwise list is used if given, and else a run from
    // first: first = 3 and count = 2 select columns 3 and 4. An index out of range stops the fill,
    // with the earlier entries of out already written.
    const int32_t j = count < 0 ? i : list != nullptr ? list[i] : first + i;
    if (j < 0 || j >= n) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    out[i] = value(j);
  }
  return 0;
}

}  // namespace

int precolprestat(ZLVmodel *model, int32_t first, int32_t count, const int32_t *list,
                  int32_t *out) {
  pretrans *t = modeltrans(model);
  if (t == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  int rc = precrushprep(model->env, t);
  if (rc != 0) return rc;
  return fillrequested(model, first, count, list, out, [t](int32_t j) {
    // A model column beyond the transform's working columns has no status entry and is reported as
    // -2, like a blocked one.
    return j < t->workcols ? t->crushstat[j] : -2;
  });
}

int precolprefixval(ZLVmodel *model, int32_t first, int32_t count, const int32_t *list,
                    double *out) {
  pretrans *t = modeltrans(model);
  if (t == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  int rc = precrushprep(env, t);
  if (rc != 0) return rc;
  // Uncrushing a zero presolved point yields a value for each working column. For the removed
  // columns this is the value reported below.
  prebuf<double> zero(env, t->precols, true);
  prebuf<double> x(env, t->workcols);
  if (!zero.ok() || !x.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  rc = preuncrushx(env, t, zero.get(), x.get(), t->workcols);
  if (rc != 0) return rc;
  return fillrequested(model, first, count, list, out, [&](int32_t j) {
    // Only columns with status -1 get a value. Surviving columns, blocked ones and those beyond
    // the working columns are reported as PRE_UNDEF.
    return j < t->workcols && t->crushstat[j] == -1 ? x[j] : PRE_UNDEF;
  });
}

}  // namespace zelvon
