// Switched columns (a binary column z forces x to zero through two-entry rows t x + m z <= 0):
// the switch map with the bounds of x while switched on, the classification of small
// quadratic constraints into the structures that involve them, and the estimate of how much
// the perspective form of the objective's squares would change a relaxation's objective.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "env/params/partable.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "presolve/core/prefix.h"
#include "presolve/quad/prequad.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Column type; a model without types has continuous columns only.
char coltype(const mdldata *d, int32_t j) { return d->vtype != nullptr ? d->vtype[j] : 'C'; }

template <typename T>
using ovec = std::vector<T, envallocator<T>>;

// Work is counted only when the caller passes a counter; null turns the accounting off.
void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

int64_t rowlen(const mdldata *d, int32_t r) { return d->rowend[r] - d->rowbeg[r]; }

// Rows are held in '<' form: a '>' row is stored negated, so both read as (row) <= rhs.
bool lessform(const mdldata *d, int32_t r) { return d->sense[r] == '<' || d->sense[r] == '>'; }

// The perspective form of switched square bounds: q x^2 - y <= 0 (kind 6, y >= 0) with x
// switched off by z becomes q x^2 - z y <= 0 (kind 7). For z = 1 both read the same; for z = 0
// x is 0 and both hold for every y >= 0; between, the new form is the tighter relaxation. Only
// '<' constraints change: with '>' or '=' the old form forces y = 0 when z = 0 and the new one
// does not.
int perspective(ZLVmodel *p, int32_t *kind, int32_t *counters, const int32_t *map,
                workctr *work) {
  mdldata *d = p->data;
  ZLVenv *env = p->env;
  const int32_t nqc = d->numqconstrs;
  // Each rewrite trades its one linear entry for one more quadratic entry. So only the quadratic
  // arrays may need more room, by one entry per rewritten constraint.
  int32_t grow = 0;
  for (int32_t k = 0; k < nqc; ++k) {
    if (kind[k] == 6 && d->qcsense[k] == '<') ++grow;
  }
  if (grow == 0) return 0;
  try {
    const int32_t nlin = d->qclbeg[nqc], nquad = d->qcqbeg[nqc];
    // The arrays are rewritten in place while quadratic entries move towards the back, so the old
    // contents are read from copies. Without them, the two entries written for a first constraint
    // of one term would overwrite the term of the second before it is read.
    ovec<int32_t> lind(d->qclind, d->qclind + nlin, envallocator<int32_t>(env));
    ovec<double> lval(d->qclval, d->qclval + nlin, envallocator<double>(env));
    ovec<int32_t> qrow(d->qcqrow, d->qcqrow + nquad, envallocator<int32_t>(env));
    ovec<int32_t> qcol(d->qcqcol, d->qcqcol + nquad, envallocator<int32_t>(env));
    ovec<double> qval(d->qcqval, d->qcqval + nquad, envallocator<double>(env));
    ovec<int32_t> lbeg(d->qclbeg, d->qclbeg + nqc + 1, envallocator<int32_t>(env));
    ovec<int32_t> qbeg(d->qcqbeg, d->qcqbeg + nqc + 1, envallocator<int32_t>(env));
    const int64_t need = int64_t{nquad} + grow;
    if (need > d->qcqnnzcap) {
      const auto cap = static_cast<size_t>(need);
      auto *r = static_cast<int32_t *>(envrealloc(env, d->qcqrow, cap * sizeof(int32_t)));
      if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      // Each pointer is stored as soon as its block has grown, so the model never holds a stale
      // one if a later reallocation fails. The capacity is raised only after all three arrays have
      // the new size.
      d->qcqrow = r;
      auto *c = static_cast<int32_t *>(envrealloc(env, d->qcqcol, cap * sizeof(int32_t)));
      if (c == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      d->qcqcol = c;
      auto *v = static_cast<double *>(envrealloc(env, d->qcqval, cap * sizeof(double)));
      if (v == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      d->qcqval = v;
      d->qcqnnzcap = static_cast<int32_t>(need);
    }
    int32_t lp = 0, qp = 0, rewritten = 0;
    for (int32_t k = 0; k < nqc; ++k) {
      d->qclbeg[k] = lp;
      d->qcqbeg[k] = qp;
      if (kind[k] == 6 && d->qcsense[k] == '<') {
        // Kind 6 means one square, one linear entry with coefficient -1 and right side 0, as
        // preqcclassify scaled it, and map[x] is a valid column. Hence 3 x^2 - y <= 0 becomes -z y
        // + 3 x^2 <= 0, and no linear entry is written.
        const int32_t x = qrow[qbeg[k]], y = lind[lbeg[k]];
        d->qcqrow[qp] = map[x];
        d->qcqcol[qp] = y;
        d->qcqval[qp++] = -1.0;
        d->qcqrow[qp] = x;
        d->qcqcol[qp] = x;
        d->qcqval[qp++] = qval[qbeg[k]];
        kind[k] = 7;
        ++rewritten;
        continue;
      }
      for (int32_t t = lbeg[k]; t < lbeg[k + 1]; ++t) {
        d->qclind[lp] = lind[t];
        d->qclval[lp++] = lval[t];
      }
      for (int32_t t = qbeg[k]; t < qbeg[k + 1]; ++t) {
        d->qcqrow[qp] = qrow[t];
        d->qcqcol[qp] = qcol[t];
        d->qcqval[qp++] = qval[t];
      }
    }
    // The closing offsets end the last constraint; the linear total has shrunk and the quadratic
    // total has grown by the number of rewrites.
    d->qclbeg[nqc] = lp;
    d->qcqbeg[nqc] = qp;
    counters[7] += rewritten;
    counters[6] -= rewritten;
    charge(work, 2.0 * (nlin + nquad) + nqc);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace

// Sets map[j] to the binary column that switches j, or to -1. The arrays lo and hi may be null and
// are written only for switched columns. Where several binaries switch the same column, the one
// with the highest index stays. Without row arrays the map is all -1 and the result is still 0, so
// callers run statrowmatrix first.
int preqswitchmap(const mdldata *d, ZLVenv *env, int32_t *map, double *lo, double *hi) {
  const int32_t n = d->numvars;
  for (int32_t j = 0; j < n; ++j) map[j] = -1;
  if (d->rowbeg == nullptr) return 0;
  try {
    // Bounds that the rows of the current binary give its partner columns when it is 1; a value of
    // 1e100 in size means that no row gave one.
    ovec<double> dlo(static_cast<size_t>(n), -1e100, envallocator<double>(env));
    ovec<double> dhi(static_cast<size_t>(n), 1e100, envallocator<double>(env));
    for (int32_t i = 0; i < n; ++i) {
      if (coltype(d, i) != 'B' || d->ub[i] - d->lb[i] <= 1e-10 || d->vlen[i] == 0) continue;
      const int64_t beg = d->vbeg[i], end = beg + d->vlen[i];
      // The two arrays are shared by all binaries. Only the entries this binary can touch are
      // reset, which spares clearing n entries for each one.
      for (int64_t k = beg; k < end; ++k) {
        const int32_t r = d->vind[k];
        if (rowlen(d, r) != 2) continue;
        for (int64_t e = d->rowbeg[r]; e < d->rowend[r]; ++e) {
          dlo[d->rowind[e]] = -1e100;
          dhi[d->rowind[e]] = 1e100;
        }
      }
      // The other column of a qualifying row, with the coefficients of i (m) and of it (t).
      auto other = [&](int32_t r, int32_t *o, double *m, double *t) {
        // The right side must be 0: only then does z = 0 reduce the row to t x <= 0 and hold x at
        // one side of zero.
        if (rowlen(d, r) != 2 || !lessform(d, r) || d->rhs[r] != 0.0) return false;
        const int64_t e = d->rowbeg[r];
        int32_t a = d->rowind[e], b = d->rowind[e + 1];
        double va = d->rowval[e], vb = d->rowval[e + 1];
        // Puts the binary column second whatever the storage order; a row of two binaries does not
        // qualify.
        if (coltype(d, a) == 'B') {
          if (coltype(d, b) == 'B') return false;
          std::swap(a, b);
          std::swap(va, vb);
        }
        if (b != i || d->ub[a] - d->lb[a] <= 1e-10) return false;
        *o = a;
        *t = va;
        *m = vb;
        return true;
      };
      for (int64_t k = beg; k < end; ++k) {
        int32_t o = -1;
        double m = 0, t = 0;
        if (!other(d->vind[k], &o, &m, &t)) continue;
        // At z = 1 the row reads t x <= -m, and dividing by a negative t turns it round. So x - 10
        // z <= 0 gives an upper bound of 10, and -x + 2 z <= 0 a lower bound of 2.
        if (t < 0) {
          dlo[o] = -m / t;
        } else if (t > 0) {
          dhi[o] = -m / t;
        }
      }
      // A second pass is needed because the lower and the upper bound usually come from different
      // rows, and both must be known before x is judged.
      for (int64_t k = beg; k < end; ++k) {
        int32_t o = -1;
        double m = 0, t = 0;
        if (!other(d->vind[k], &o, &m, &t)) continue;
        double onlo = 0, onhi = 0;
        // At z = 0 an upper row gives x <= 0 and a lower row x >= 0. Both together, or one of them
        // with the column's own bound at zero on the other side, force x to zero.
        if (dlo[o] > -1e100 && dhi[o] < 1e100) {
          onlo = dlo[o];
          onhi = dhi[o];
        } else if (d->lb[o] > -1e-10 && dhi[o] < 1e100) {
          onhi = dhi[o];
        } else if (d->ub[o] < 1e-10 && dlo[o] > -1e100) {
          onlo = dlo[o];
        } else {
          // Here x could still move to one side while z is 0, so it is not switched.
          continue;
        }
        map[o] = i;
        if (lo != nullptr) lo[o] = onlo;
        if (hi != nullptr) hi[o] = onhi;
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Gives each small constraint a kind, 0 for none, and scales some in place. The kinds that depend
// on switched columns are settled in a second loop. Only when givenmap is null can the perspective
// rewrite follow, so a caller with its own map gets no new terms.
int preqcclassify(ZLVmodel *p, int32_t *kind, int32_t *counters, const int32_t *givenmap,
                  workctr *work) {
  mdldata *d = p->data;
  ZLVenv *env = p->env;
  for (int c = 0; c < 9; ++c) counters[c] = 0;
  const int32_t nqc = d->numqconstrs;
  bool changed = false;
  for (int32_t k = 0; k < nqc; ++k) {
    kind[k] = 0;
    const int32_t lb0 = d->qclbeg[k], nl = d->qclbeg[k + 1] - lb0;
    const int32_t qb0 = d->qcqbeg[k], nq = d->qcqbeg[k + 1] - qb0;
    charge(work, 2.0);
    if (nq > 2 || nl > 2 || nq == 0) continue;
    int32_t *lind = d->qclind + lb0;
    double *lval = d->qclval + lb0;
    const int32_t *qr = d->qcqrow + qb0;
    const int32_t *qc = d->qcqcol + qb0;
    double *qv = d->qcqval + qb0;
    double &rhs = d->qcrhs[k];
    if (nq == 1 && nl == 2) {
      // Counted before the tests below, so counters[1] also includes constraints of this shape
      // whose kind stays 0.
      ++counters[1];
      // The coefficient-1 linear entry goes first.
      if (std::fabs(lval[0] - 1) > 1e-10 && std::fabs(lval[1] - 1) <= 1e-10) {
        std::swap(lind[0], lind[1]);
        std::swap(lval[0], lval[1]);
        changed = true;
      }
      const int32_t i = qr[0], j = qc[0];
      if (std::fabs(rhs) > 1e-10) continue;
      if (i == j && qv[0] >= -1e-10) continue;
      if (std::fabs(lval[0] - 1) > 1e-10) continue;
      const double a = lval[1];
      if (std::fabs(qv[0] + a) > 1e-10) continue;
      const bool same = (lind[0] == i && lind[1] == j) || (lind[0] == j && lind[1] == i);
      if (!same) continue;
      const int32_t x = lind[0], y = lind[1];
      if (d->lb[x] < -1e-10) continue;
      // Both cases say that u = -a y is nonnegative. A '<' constraint then reads x <= u (1 - x):
      // for x - 2 y + 2 x y <= 0 and y = 1, x is at most 2/3.
      if (a >= 0 ? d->ub[y] > 1e-10 : d->lb[y] < -1e-10) continue;
      kind[k] = 1;
    } else if (nq == 1 && nl == 0 && qr[0] != qc[0]) {
      const int32_t a = qr[0], b = qc[0];
      if (qv[0] < -1e-10 && d->lb[a] >= -1e-10 && d->lb[b] >= -1e-10 && rhs < 0) {
        // Dividing by the positive -q keeps the sense: -2 a b <= -6 becomes -a b <= -3. The right
        // side goes first because the next line overwrites the divisor. The scaling stays even if
        // both columns are continuous and no kind is given.
        rhs = rhs / (-qv[0]);
        qv[0] = -1;
        changed = true;
        if (coltype(d, a) != 'C' || coltype(d, b) != 'C') {
          kind[k] = 4;
          ++counters[4];
        }
      }
    } else if (nq == 1 && nl == 1 && qr[0] == qc[0] && lind[0] != qr[0]) {
      const int32_t y = lind[0];
      if (qv[0] > 0 && lval[0] < -1e-10 && std::fabs(rhs) < 1e-10 && d->lb[y] > -1e-10) {
        // Scales the coefficient of y to -1, so 4 x^2 - 2 y <= 0 becomes 2 x^2 - y <= 0. The right
        // side is set to exactly 0 because perspective() relies on it. Kind 5 is provisional until
        // the switch map is known.
        rhs = 0;
        qv[0] = qv[0] / (-lval[0]);
        lval[0] = -1;
        changed = true;
        kind[k] = 5;
        ++counters[5];
      }
    } else if (nq == 2 && nl == 0) {
      const int32_t a = qr[0], b = qc[0], c = qr[1];
      if (a == b || qv[0] >= -1e-10 || qr[1] != qc[1] || c == a || c == b || qv[1] <= 0 ||
          std::fabs(rhs) >= 1e-10) {
        continue;
      }
      const char ta = coltype(d, a), tb = coltype(d, b);
      const int32_t cont = ta == 'C' ? a : (tb == 'C' ? b : -1);
      // When neither factor is continuous cont is -1; mixed is then false and must be tested
      // before the bounds are read at cont.
      const bool mixed = (ta == 'C' && tb == 'B') || (ta == 'B' && tb == 'C');
      if (coltype(d, c) == 'C' && mixed && d->lb[cont] >= -1e-10 && d->obj[cont] >= -1e-10) {
        // Only counted: the constraint already has the product form and its kind stays 0.
        ++counters[7];
      } else if (coltype(d, c) == 'B' && (d->lb[a] > 0.01 || d->lb[b] > 0.01)) {
        rhs = 0;
        // The square is scaled before the product's coefficient is overwritten: -2 a b + 4 c^2 <=
        // 0 becomes -a b + 2 c^2 <= 0.
        qv[1] = qv[1] / (-qv[0]);
        qv[0] = -1;
        changed = true;
        kind[k] = 8;
        ++counters[8];
      }
    }
  }
  // Declared out here because perspective() needs the map after the loop; being non-empty also
  // shows that it was built.
  ovec<int32_t> own{envallocator<int32_t>(env)};
  if (counters[1] > 0 || counters[5] > 0) {
    try {
      const int32_t *map = givenmap;
      if (map == nullptr) {
        int rc = statrowmatrix(p);
        if (rc != 0) return rc;
        d = p->data;
        own.assign(static_cast<size_t>(d->numvars), -1);
        rc = preqswitchmap(d, env, own.data(), nullptr, nullptr);
        if (rc != 0) return rc;
        map = own.data();
      }
      for (int32_t k = 0; k < nqc; ++k) {
        const int32_t qb0 = d->qcqbeg[k], lb0 = d->qclbeg[k];
        // A square on a switched column becomes kind 6. Otherwise kind 5 remains only for a column
        // that is not continuous and has no negative values; the rest fall back to 0.
        if (kind[k] == 5) {
          const int32_t x = d->qcqrow[qb0];
          if (map[x] >= 0) {
            kind[k] = 6;
            --counters[5];
            ++counters[6];
          } else if (coltype(d, x) == 'C' || d->lb[x] <= -1e-10) {
            kind[k] = 0;
            --counters[5];
          }
        } else if (kind[k] == 1 && map[d->qclind[lb0]] >= 0) {
          kind[k] = 2;
          --counters[1];
          ++counters[2];
        }
      }
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  if (givenmap == nullptr && counters[6] >= 1 && env->par[P_MIQCPMethod].i <= 0 &&
      !own.empty()) {
    const int rc = perspective(p, kind, counters, own.data(), work);
    if (rc != 0) return rc;
    d = p->data;
    changed = true;
  }
  // Scaling, swapping and the perspective rewrite all set changed; a model that holds row arrays
  // then goes through the row steps again.
  if (changed && d->rowbeg != nullptr) {
    int rc = statrowmatrix(p);
    if (rc == 0) rc = prerowsbinlast(p, p->data->vtype, work);
    if (rc != 0) return rc;
  }
  return 0;
}

// Sets *significant to 1 when the estimated gain exceeds one percent of |objval| plus 0.01, so
// above 1.01 for an objective of 100. Without a point x, or with at most 14 binary columns, it
// stays 0.
int preqpersgap(ZLVmodel *p, const double *x, int *significant, workctr *work,
                double objval) {
  *significant = 0;
  const mdldata *d = p->data;
  if (x == nullptr || d->numbinvars <= 14) return 0;
  ZLVenv *env = p->env;
  const int32_t nt = d->numqnzs;
  try {
    ovec<uint8_t> mark(static_cast<size_t>(d->numvars), 0, envallocator<uint8_t>(env));
    // A column that appears in a product is not separable, so its square is left out of the
    // estimate.
    for (int32_t k = 0; k < nt; ++k) {
      if (d->qrow[k] != d->qcol[k]) mark[d->qrow[k]] = mark[d->qcol[k]] = 1;
    }
    charge(work, 2.0 * nt);
    int32_t counted = 0;
    for (int32_t k = 0; k < nt; ++k) {
      if (d->qrow[k] != d->qcol[k]) continue;
      if (mark[d->qrow[k]] == 0 && d->qval[k] > 0) {
        ++counted;
      } else {
        // Marking a column whose square is not positive makes the last loop skip it too.
        mark[d->qrow[k]] = 1;
      }
    }
    charge(work, counted + 2.0 * nt);
    // With two or fewer usable squares the row matrix and the switch map are not worth building.
    if (counted <= 2) return 0;
    int rc = statrowmatrix(p);
    if (rc != 0) return rc;
    d = p->data;
    ovec<int32_t> map(static_cast<size_t>(d->numvars), -1, envallocator<int32_t>(env));
    rc = preqswitchmap(d, env, map.data(), nullptr, nullptr);
    if (rc != 0) return rc;
    const double tol = env->par[P_IntFeasTol].d;
    double gap = 0;
    int32_t onswitched = 0;
    for (int32_t k = 0; k < nt; ++k) {
      const int32_t j = d->qrow[k];
      if (j != d->qcol[k] || mark[j] != 0 || d->qval[k] <= 0 || map[j] < 0) continue;
      ++onswitched;
      const double v = x[map[j]];
      // The perspective form raises q x^2 to q x^2 / v, a gain of q x^2 (1 - v) / v: for q = 2, x
      // = 3 and v = 0.5 it is 18. Near v = 1 there is no gain, and leaving out values near 0
      // avoids dividing by zero.
      if (v >= tol && v <= 1 - tol) gap += x[j] * x[j] * (1 - v) * d->qval[k] / v;
    }
    charge(work, 3.0 * (counted + onswitched) + 2.0 * nt);
    *significant = gap > 0.01 * std::fabs(objval) + 0.01 ? 1 : 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace zelvon
