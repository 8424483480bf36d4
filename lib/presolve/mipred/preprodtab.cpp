// The product-column table: hands out one auxiliary column per product of two columns, reuses
// columns that a constraint already defines as a product, rescales continuous auxiliary columns
// and writes the rows that tie each auxiliary column to its product.
#include "presolve/mipred/preprodtab.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "env/params/partable.h"
#include "model/update/mdlupdate.h"
#include "model/store/rowmatrix.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Column type; a model without types has continuous columns only.
char coltype(const mdldata *d, int32_t j) { return d->vtype != nullptr ? d->vtype[j] : 'C'; }

// Below the int32_t limit of 2147483647, so count + 1 cannot overflow; addentry reports a full
// table as out of memory.
constexpr int32_t MAXENTRIES = 1999999999;

// The key depends on the order of the pair, so callers put the smaller column first and x_i x_j
// and x_j x_i share one key.
uint64_t pairkey(int32_t a, int32_t b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// (pair, sense) as one key: pair keys stay below 2^62, so 3 * key + s is one to one.
uint64_t defkey(int32_t a, int32_t b, char s) {
  const uint64_t code = s == '<' ? 0 : (s == '>' ? 1 : 2);
  return 3 * pairkey(a, b) + code;
}

// An entry is one index into five parallel arrays, so they must grow together. Kind 3 is indexed
// by pair and sense, the other kinds by pair alone, because one auxiliary column serves a pair for
// all senses.
int addentry(preprodtab *t, int32_t a, int32_t b, char s, int32_t kind, int32_t col) {
  if (t->count >= MAXENTRIES) return ZLV_ERROR_OUT_OF_MEMORY;
  if (t->count >= t->capacity) t->capacity = std::max(2 * t->capacity, t->count + 1);
  t->first.push_back(a);
  t->second.push_back(b);
  t->sense.push_back(s);
  t->kind.push_back(kind);
  t->column.push_back(col);
  if (kind == 3) {
    t->defidx.emplace(defkey(a, b, s), t->count);
  } else {
    t->prodidx.emplace(pairkey(a, b), t->count);
  }
  ++t->count;
  return 0;
}

double range(const mdldata *d, int32_t j) {
  if (d->lb[j] <= -1e30 || d->ub[j] >= 1e30) return 1e30;
  return d->ub[j] - d->lb[j];
}

// Lower bound of a * x_i * x_j over the bounds (a square when i = j). A semi-continuous or
// semi-integer column may also be 0, so its range counts as widened to hold 0.
double prodlow(const mdldata *d, int32_t i, int32_t j, double a) {
  double lo[2], hi[2];
  const int32_t cols[2] = {i, j};
  for (int k = 0; k < 2; ++k) {
    const int32_t c = cols[k];
    lo[k] = d->lb[c];
    hi[k] = d->ub[c];
    if (coltype(d, c) == 'S' || coltype(d, c) == 'N') {
      lo[k] = std::min(lo[k], 0.0);
      hi[k] = std::max(hi[k], 0.0);
    }
  }
  // A square needs its own bound: for x in -2..3 two independent factors could reach -6, but x * x
  // cannot go below 0. The arrays are indexed by position 0 and 1, not by column.
  return i == j ? sqtermbound(0, lo, hi, a, 1e30) : bilintermbound(0, 1, lo, hi, a, 1e30);
}

// Searches before it creates: an '=' request may take a registered definition, and then any
// request may take the pair's auxiliary column. On such a hit c and kind go unused, so the
// objective is not changed here. New columns are numbered from base without gaps, so nothing else
// may append columns to the model between preqprodtab and the last request.
int run(ZLVenv *, ZLVmodel *model, preprodtab *t, int32_t i, int32_t j, char s, double c,
        int32_t kind, int32_t *out) {
  // Only w >= x^2 describes a convex set; a product of two columns, or a square with '<' or '=',
  // does not. The flag is set before the lookups, so reused columns count too.
  if (s != '>' || i != j) t->nonconvex = 1;
  if (out != nullptr) *out = -1;
  const int32_t a = std::min(i, j), b = std::max(i, j);
  if (s == '=') {
    auto it = t->defidx.find(defkey(a, b, '='));
    if (it != t->defidx.end()) {
      if (out != nullptr) *out = t->column[it->second];
      return 0;
    }
  }
  auto it = t->prodidx.find(pairkey(a, b));
  if (it != t->prodidx.end()) {
    const int32_t e = it->second;
    // A pair requested as '<' and later as '>' becomes '=', which makes preqprodrows bound w from
    // both sides.
    if (t->sense[e] != s) t->sense[e] = '=';
    if (out != nullptr) *out = t->column[e];
    return 0;
  }
  const int32_t col = t->base + t->naux;
  int rc = addentry(t, a, b, s, kind, col);
  if (rc != 0) return rc;
  const mdldata *d = model->data;
  double lo = 0, hi = 0;
  if (kind == 0) {
    const double ri = range(d, i), rj = range(d, j);
    // Here w is x_b (x_o - lb_o), so it starts at 0: for x_b in 0..1 and x_o in 2..7 it ends at 1
    // * 5 = 5. The term lb_o x_b is not part of w.
    hi = ri >= 1e30 || rj >= 1e30 ? 1e30 : std::min(ri * rj, 1e30);
  } else {
    lo = std::max(prodlow(d, i, j, 1.0), -1e30);
    // The maximum is the negated minimum of the negated product: factors in -2..3 and 1..4 give lo
    // = -8 and hi = -(-12) = 12.
    hi = std::min(-prodlow(d, i, j, -1.0), 1e30);
  }
  // Integral only when both factors are integral columns; any other type (continuous,
  // semi-continuous) gives a continuous product.
  auto integral = [&](int32_t k) { return coltype(d, k) == 'B' || coltype(d, k) == 'I'; };
  char type = 'C';
  if (integral(i) && integral(j)) type = lo == 0.0 && hi == 1.0 ? 'B' : 'I';
  // c comes in minimization form, so a maximization model gets 3 as -3.
  const double obj = c * (d->objsense < 0 ? -1.0 : 1.0);
  rc = ZLVaddvars(model, 1, 0, nullptr, nullptr, nullptr, &obj, &lo, &hi, &type, nullptr);
  if (rc != 0) return rc;
  ++t->naux;
  if (out != nullptr) *out = col;
  return 0;
}

}  // namespace

bool preprodbinlike(const mdldata *d, int32_t j) {
  const char ty = coltype(d, j);
  if (ty == 'B') return true;
  if (ty != 'I') return false;
  auto zeroone = [](double v) { return v == 0.0 || v == 1.0; };
  return zeroone(d->lb[j]) && zeroone(d->ub[j]);
}

int preqprodtab(ZLVenv *env, ZLVmodel *model, preprodtab **out, int32_t hint) {
  *out = nullptr;
  void *mem = envmalloc(env, sizeof(preprodtab));
  if (mem == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  preprodtab *t = nullptr;
  try {
    t = new (mem) preprodtab(env);
    t->capacity = std::max(hint, 100);
    t->first.reserve(t->capacity);
    t->second.reserve(t->capacity);
    t->sense.reserve(t->capacity);
    t->kind.reserve(t->capacity);
    t->column.reserve(t->capacity);
  } catch (const std::bad_alloc &) {
    // t is still null when the constructor itself threw; the destructor may run only on a finished
    // object, while the raw memory is released in both cases.
    if (t != nullptr) t->~preprodtab();
    envfree(env, mem);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  t->base = model->data->numvars;
  *out = t;
  return 0;
}

// The table was built by placement new in environment memory, so it needs an explicit destructor
// call before envfree. Clearing the pointer makes a second call harmless.
void preqprodtabfree(ZLVenv *env, preprodtab **table) {
  if (table == nullptr || *table == nullptr) return;
  (*table)->~preprodtab();
  envfree(env, *table);
  *table = nullptr;
}

// Returns 0 both for a registered constraint and for one that does not fit or is already covered.
// An '=' definition also covers later inequalities on the same pair.
int preqprodreg(ZLVenv *, preprodtab *t, int32_t nlin, const int32_t *linind, const double *linval,
                int32_t i, double q, double rhs, int32_t j, char sense) {
  if (nlin != 1 || std::fabs(rhs) > 1e-10 || std::fabs(q) < 0.001) return 0;
  if (std::fabs(linval[0] + q) > 1e-10) return 0;
  // v w + q x_i x_j (sense) 0 with v = -q reads w (relation) x_i x_j, the relation mirrored
  // when q > 0.
  char s = sense;
  // Dividing by v = -q < 0 turns the relation: -2 w + 2 x_i x_j <= 0 means w >= x_i x_j.
  if (q > 0 && s != '=') s = s == '<' ? '>' : '<';
  const int32_t a = std::min(i, j), b = std::max(i, j);
  if (t->defidx.count(defkey(a, b, s)) != 0) return 0;
  if (s != '=' && t->defidx.count(defkey(a, b, '=')) != 0) return 0;
  try {
    return addentry(t, a, b, s, 3, linind[0]);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int preqprodvar(ZLVenv *env, ZLVmodel *model, preprodtab *t, int32_t i, int32_t j, char sense,
                double c, int32_t kind, int32_t *out) {
  try {
    return run(env, model, t, i, j, sense, c, kind, out);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

// Replaces w by big * w, where big is its largest coefficient magnitude. With coefficients 8 and 4
// and bounds 0..5, they become 1 and 0.5 with bounds 0..40. Must run after the uses of w are in
// the model and before preqprodrows, which writes the factor into the defining rows. Integral
// columns are left alone, since scaling would change which values they may take.
int preqprodscale(ZLVmodel *model, preprodtab *t) {
  statfreerowmatrix(model);
  mdldata *d = model->data;
  bool any = false;
  try {
    for (int32_t e = 0; e < t->count; ++e) {
      if (t->kind[e] != 0 && t->kind[e] != 2) continue;
      const int32_t w = t->column[e];
      if (w < 0 || w >= d->numvars || coltype(d, w) != 'C') continue;
      double big = 1.0;
      for (int32_t b = 0; b < d->numbilinear; ++b) {
        for (int32_t k = d->bilinbeg[b]; k < d->bilinbeg[b + 1]; ++k) {
          if (d->bilinind[k] == w) big = std::max(big, std::fabs(d->bilinval[k]));
        }
      }
      for (int32_t q = 0; q < d->numqconstrs; ++q) {
        for (int32_t k = d->qclbeg[q]; k < d->qclbeg[q + 1]; ++k) {
          if (d->qclind[k] == w) big = std::max(big, std::fabs(d->qclval[k]));
        }
      }
      const int64_t beg = d->vbeg[w], end = beg + d->vlen[w];
      for (int64_t k = beg; k < end; ++k) big = std::max(big, std::fabs(d->vval[k]));
      if (big <= 1.000001) continue;
      // Filled with 1 so that columns left unscaled keep the factor 1; an empty vector means the
      // same for all of them.
      if (t->scale.empty()) t->scale.assign(static_cast<size_t>(t->naux), 1.0);
      t->scale[w - t->base] = big;
      any = true;
      for (int64_t k = beg; k < end; ++k) d->vval[k] /= big;
      if (d->lb[w] > -1e30) d->lb[w] *= big;
      if (d->ub[w] < 1e30) d->ub[w] *= big;
      d->obj[w] /= big;
      for (int32_t b = 0; b < d->numbilinear; ++b) {
        for (int32_t k = d->bilinbeg[b]; k < d->bilinbeg[b + 1]; ++k) {
          if (d->bilinind[k] == w) d->bilinval[k] /= big;
        }
      }
      for (int32_t q = 0; q < d->numqconstrs; ++q) {
        for (int32_t k = d->qclbeg[q]; k < d->qclbeg[q + 1]; ++k) {
          if (d->qclind[k] == w) d->qclval[k] /= big;
        }
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (!any) t->scale.clear();
  return 0;
}

int preqprodrows(ZLVmodel *model, preprodtab *t, double bigm) {
  const mdldata *d = model->data;
  int32_t pairs = 0;  // kind-1 entries handled so far
  for (int32_t e = 0; e < t->count; ++e) {
    const int32_t kind = t->kind[e];
    if (kind == 3) continue;
    const int32_t i = t->first[e], j = t->second[e], w = t->column[e];
    const char s = t->sense[e];
    const double m = t->scale.empty() ? 1.0 : t->scale[w - t->base];
    int rc = 0;
    if (kind == 0 || kind == 1) {
      int32_t b = i, o = j;
      // b must end up as the binary-like factor and o as the other one; the first column wins when
      // both qualify.
      if (!preprodbinlike(d, i)) {
        if (!preprodbinlike(d, j)) return ZLV_ERROR_Q_NOT_PSD;
        b = j;
        o = i;
      }
      if (kind == 0) {
        const double u = range(d, o);
        if (u > bigm) return ZLV_ERROR_Q_NOT_PSD;
        if (s == '<' || s == '=') {
          // One row replaces two: 2 w <= x_b + x_o gives w <= 0.5 when one factor is 0, and
          // integrality of w then forces 0.
          if (model->env->par[P_PreQLinearize].i == 2 && preprodbinlike(d, o)) {
            const int ind[3] = {w, b, o};
            const double val[3] = {2.0, -m, -m};
            rc = ZLVaddconstr(model, 3, ind, val, '<', 0.0, nullptr);
          } else {
            // For x_o in 2..7 and m = 1 the two rows are w <= 5 x_b and w <= x_o - 2. At x_b = 1,
            // x_o = 6 they allow at most 4.
            const int ind1[2] = {w, b};
            const double val1[2] = {1.0, -m * u};
            rc = ZLVaddconstr(model, 2, ind1, val1, '<', 0.0, nullptr);
            const int ind2[2] = {w, o};
            const double val2[2] = {1.0, -m};
            if (rc == 0) rc = ZLVaddconstr(model, 2, ind2, val2, '<', -m * d->lb[o], nullptr);
          }
        }
        if (rc == 0 && (s == '>' || s == '=')) {
          // The matching lower side is 5 x_b + x_o - w <= 7: x_b = 1, x_o = 6 forces w >= 4, while
          // x_b = 0 only asks w >= x_o - 7, which is never positive.
          const int ind[3] = {b, o, w};
          const double val[3] = {m * u, m, -1.0};
          rc = ZLVaddconstr(model, 3, ind, val, '<', m * d->ub[o], nullptr);
        }
      } else {
        // x_b = 1 forces y = 0 and w = m x_o; x_b = 0 forces z = 1 and w = 0.
        const int32_t y = t->base + t->naux + 2 * pairs, z = y + 1;
        ++pairs;
        const double obj[2] = {0.0, 0.0};
        const double lo[2] = {-1e30, 0.0};
        const double hi[2] = {1e30, 1.0};
        const char ty[2] = {'C', 'B'};
        rc = ZLVaddvars(model, 2, 0, nullptr, nullptr, nullptr, obj, lo, hi, ty, nullptr);
        const int ind1[3] = {o, w, y};
        const double val1[3] = {-m, 1.0, 1.0};
        if (rc == 0) rc = ZLVaddconstr(model, 3, ind1, val1, '=', 0.0, nullptr);
        const int ind2[2] = {b, z};
        const double val2[2] = {1.0, 1.0};
        if (rc == 0) rc = ZLVaddconstr(model, 2, ind2, val2, '=', 1.0, nullptr);
        // The sets are {x_b, y} and {z, w}, each with at most one nonzero member. This needs no
        // finite range of x_o, unlike the big-M rows.
        const int types[2] = {1, 1};
        const int beg[2] = {0, 2};
        const int ind[4] = {b, y, z, w};
        const double wt[4] = {0.0, 1.0, 0.0, 1.0};
        if (rc == 0) rc = ZLVaddsos(model, 2, 4, types, beg, ind, wt);
      }
    } else if (s == '>' && i == j) {
      const int lind = w;
      const double lval = -1.0;
      rc = ZLVaddqconstr(model, 1, &lind, &lval, 1, &i, &i, &m, '<', 0.0, nullptr);
    } else {
      // w - m x_i x_j (s) 0, a '>' relation written in '<' form.
      const double sign = s == '>' ? -1.0 : 1.0;
      const int lind = w;
      const double lval = sign;
      const double qv = -sign * m;
      rc = ZLVaddqconstr(model, 1, &lind, &lval, 1, &i, &j, &qv, s == '=' ? '=' : '<', 0.0,
                         nullptr);
    }
    // Rows and columns added for earlier entries stay in the model after an error.
    if (rc != 0) return rc;
  }
  return 0;
}

int preqprodflag(const preprodtab *t) { return t->nonconvex; }

}  // namespace zelvon
