// Derived columns of the LP presolve, on the compressed copies. A column whose rows can never
// be violated by the rest of the model (every value of the other columns within their bounds
// leaves the column a value within its bounds that meets all its rows) leaves the model with
// those rows; the kind-24 record keeps the rows so that the map back picks the column's value
// from them, and keeps the objective's transfer through an equality row for the duals. As the
// column is continuous, the rows' feasible interval is concave in the neighbours, so only the
// corners of the neighbours' box are tested.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dualred/predualred.h"
#include "presolve/lp/prelpcore.h"

namespace zelvon {

namespace {

constexpr int32_t MAXCOL = 9;   // entries of a candidate column
constexpr int32_t MAXROW = 21;  // live entries of each of its rows
constexpr int32_t MAXNBR = 20;  // other columns of its rows
constexpr int32_t MAXTWO = 8;   // neighbours with both signs, enumerated at their corners
constexpr double PIVOTMIN = 0.0009999999;
constexpr double OBJZERO = 1e-10;
constexpr double DERTOL = 1e-6;
constexpr double INFVAL = 1e100;

struct localrow {
  int32_t row;
  double x;     // 1 / a_rj
  char sense;   // '>' a lower bound of the column, '<' an upper bound, '=' both
  double base;  // value with the one-sided neighbours at their worst (+-1e100 infinite)
  std::array<double, MAXTWO> c;  // coefficients of the two-sided neighbours
};

// Pushes the kind-24 record of column j with its live rows and their live entries.
int pushrecord(ZLVenv *env, prewmodel *w, int32_t j, int32_t pivot, double mu,
               const std::vector<localrow> &rows) {
  const int32_t n = static_cast<int32_t>(rows.size());
  int64_t nent = 0;
  for (const localrow &r : rows) {
    lprowvisit(w, r.row, [&](int64_t, int32_t, double) { ++nent; });
  }
  int32_t *rowbeg = nullptr;
  int32_t *rowidx = nullptr;
  char *senses = nullptr;
  double *rhs = nullptr;
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  const prerecarray arrays[] = {
      {&rowbeg, 4 * (int64_t{n} + 1)}, {&rowidx, 4 * int64_t{n}}, {&senses, int64_t{n}},
      {&rhs, 8 * int64_t{n}},          {&cols, 4 * nent},         {&coefs, 8 * nent}};
  prerec *rec = prerecpush(env, w->recarena, &w->records, 24, sizeof(prek24), arrays, 6);
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek24 *p = static_cast<prek24 *>(rec->payload);
  p->col = j;
  p->lb = w->lb[j];
  p->ub = w->ub[j];
  p->type = 'C';
  p->dualrow = pivot;
  p->dualshift = mu;
  p->n = n;
  p->rowbeg = rowbeg;
  p->rows = rowidx;
  p->senses = senses;
  p->rhs = rhs;
  p->cols = cols;
  p->coefs = coefs;
  int64_t pos = 0;
  rowbeg[0] = 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t i = rows[static_cast<size_t>(t)].row;
    rowidx[t] = i;
    senses[t] = w->sense[i];
    rhs[t] = w->rhs[i];
    lprowvisit(w, i, [&](int64_t, int32_t k, double a) {
      cols[pos] = k;
      coefs[pos] = a;
      ++pos;
    });
    rowbeg[t + 1] = static_cast<int32_t>(pos);
  }
  prework(w, 5.0 * static_cast<double>(nent) + 7.0 * n);
  return 0;
}

// Whether some corner of the two-sided neighbours' box leaves the column no value.
bool cornerfails(const prewmodel *w, int32_t j, const std::vector<localrow> &rows,
                 const std::vector<int32_t> &two, double *units) {
  const size_t nt = two.size();
  const size_t nr = rows.size();
  std::vector<int32_t> moving;
  for (size_t b = 0; b < nt; ++b) {
    if (w->lb[two[b]] != w->ub[two[b]]) moving.push_back(static_cast<int32_t>(b));
  }
  std::vector<char> up(nt, 0);
  for (;;) {
    double lo = -PRE_INF;
    double hi = PRE_INF;
    for (size_t r = 0; r < nr; ++r) {
      const localrow &lr = rows[r];
      int32_t pinf = lr.base >= INFVAL ? 1 : 0;
      int32_t minf = lr.base <= -INFVAL ? 1 : 0;
      double v = pinf + minf > 0 ? 0.0 : lr.base;
      for (size_t b = 0; b < nt; ++b) {
        const double c = lr.c[b];
        if (c == 0.0) continue;
        const double z = up[b] != 0 ? w->ub[two[b]] : w->lb[two[b]];
        if (std::fabs(z) >= PRE_INF) {
          ((c > 0) == (z > 0) ? pinf : minf) += 1;
        } else {
          v += c * z;
        }
      }
      *units += 4 + static_cast<double>(nt);
      if (lr.sense != '<') {
        if (pinf > 0) {
          lo = INFVAL;
        } else if (minf == 0) {
          lo = std::max(lo, v);
        }
      }
      if (lr.sense != '>') {
        if (minf > 0) {
          hi = -INFVAL;
        } else if (pinf == 0) {
          hi = std::min(hi, v);
        }
      }
      if (lo - hi > DERTOL) return true;
    }
    (void)j;
    // The next corner: the last moving neighbour changes fastest.
    int32_t q = static_cast<int32_t>(moving.size()) - 1;
    for (; q >= 0; --q) {
      const size_t b = static_cast<size_t>(moving[static_cast<size_t>(q)]);
      if (up[b] == 0) {
        up[b] = 1;
        break;
      }
      up[b] = 0;
    }
    if (q < 0) return false;
  }
}

}  // namespace

int prelpderived(prewmodel *w, ZLVenv *env) {
  if (w->crowbeg == nullptr || w->ccolbeg == nullptr || w->listmode != 0) return 0;
  const int32_t ncols = w->ncols;
  // Per-column marks (-1 free, else the neighbour's index) and sign counts.
  std::vector<int32_t> mark(static_cast<size_t>(ncols), -1);
  std::vector<int32_t> dn(static_cast<size_t>(ncols), 0), upc(static_cast<size_t>(ncols), 0);
  std::vector<int32_t> nbr;
  std::vector<int32_t> two;
  std::vector<localrow> rows;
  double units = 0.0;
  int rc = 0;
  for (int32_t j = 0; j < ncols && rc == 0; ++j) {
    const int32_t len = w->colcnt[j];
    if (len < 1 || len > MAXCOL || w->colflags[j] != 0) continue;
    if (w->coltype != nullptr && w->coltype[j] != 'C') continue;
    rows.clear();
    bool ok = true;
    int32_t pivot = -1;
    double pivotabs = PIVOTMIN;
    double apj = 0.0;
    units += 5.0 * static_cast<double>(lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
               if (w->rowcnt[i] > MAXROW) ok = false;
               if (w->sense[i] == '=' && std::fabs(a) > pivotabs) {
                 pivotabs = std::fabs(a);
                 pivot = i;
                 apj = a;
               }
               localrow lr{};
               lr.row = i;
               lr.x = 1.0 / a;
               lr.sense = w->sense[i] == '<' && a < 0 ? '>' : w->sense[i];
               rows.push_back(lr);
             }));
    if (!ok || (std::fabs(w->obj[j]) > OBJZERO && pivot < 0)) continue;
    // Neighbours with their sign counts over the column's rows.
    nbr.clear();
    for (const localrow &lr : rows) {
      const bool eq = w->sense[lr.row] == '=';
      units += 7.0 * static_cast<double>(lprowvisit(w, lr.row, [&](int64_t, int32_t k, double b) {
                 if (k == j || !ok) return;
                 if (mark[k] < 0) {
                   if (static_cast<int32_t>(nbr.size()) >= MAXNBR) {
                     ok = false;
                     return;
                   }
                   mark[k] = static_cast<int32_t>(nbr.size());
                   nbr.push_back(k);
                   dn[k] = 0;
                   upc[k] = 0;
                 }
                 if (b < 0 || eq) ++dn[k];
                 if (b > 0 || eq) ++upc[k];
               }));
    }
    two.clear();
    if (ok) {
      for (int32_t k : nbr) {
        if (dn[k] > 0 && upc[k] > 0) two.push_back(k);
      }
      ok = static_cast<int32_t>(two.size()) <= MAXTWO;
    }
    if (ok) {
      for (size_t b = 0; b < two.size(); ++b) mark[two[b]] = static_cast<int32_t>(b);
      // Base values and the two-sided coefficients per row.
      for (localrow &lr : rows) {
        double g = 0.0;
        bool inf = false;
        lr.c.fill(0.0);
        units += 7.5 * static_cast<double>(lprowvisit(w, lr.row, [&](int64_t, int32_t k, double a) {
                   if (k == j) return;
                   if (dn[k] > 0 && upc[k] > 0) {
                     lr.c[static_cast<size_t>(mark[k])] += -lr.x * a;
                     return;
                   }
                   if (inf || (dn[k] == 0 && upc[k] == 0)) return;
                   const double xa = lr.x * a;
                   if (dn[k] == 0) {
                     const double u = w->ub[k];
                     if (u >= PRE_INF) {
                       g = xa > 0 ? -INFVAL : INFVAL;
                       inf = true;
                     } else {
                       g += -xa * u;
                     }
                   } else {
                     const double l = w->lb[k];
                     if (l <= -PRE_INF) {
                       g = xa <= 0 ? -INFVAL : INFVAL;
                       inf = true;
                     } else {
                       g += -xa * l;
                     }
                   }
                 }));
        lr.base = inf ? g : lr.x * w->rhs[lr.row] + g;
      }
      // Bound test over the box of the two-sided neighbours.
      for (const localrow &lr : rows) {
        double mn = lr.base;
        double mx = lr.base;
        for (size_t b = 0; b < two.size(); ++b) {
          const double c = lr.c[b];
          if (c == 0.0) continue;
          const double l = c > 0 ? w->lb[two[b]] : w->ub[two[b]];
          const double u = c > 0 ? w->ub[two[b]] : w->lb[two[b]];
          mn = std::fabs(l) >= PRE_INF || mn <= -PRE_INF ? -PRE_INF : mn + c * l;
          mx = std::fabs(u) >= PRE_INF || mx >= PRE_INF ? PRE_INF : mx + c * u;
        }
        units += 4 + static_cast<double>(two.size());
        if (lr.sense != '<' && mx - w->ub[j] > DERTOL) ok = false;
        if (lr.sense != '>' && mn - w->lb[j] < -DERTOL) ok = false;
      }
    }
    if (ok) ok = !cornerfails(w, j, rows, two, &units);
    for (int32_t k : nbr) mark[k] = -1;
    if (!ok) continue;
    // Accepted: the objective moves through the pivot row, then the record and the removal.
    double mu = 0.0;
    if (std::fabs(w->obj[j]) > OBJZERO) {
      mu = -w->obj[j] / apj;
      lprowvisit(w, pivot, [&](int64_t, int32_t k, double a) { w->obj[k] += mu * a; });
      w->obj[j] = 0.0;
      w->objcon -= mu * w->rhs[pivot];
    } else {
      pivot = -1;
    }
    rc = pushrecord(env, w, j, pivot, mu, rows);
    if (rc != 0) break;
    lpcolvisit(w, j, [&](int64_t q, int32_t, double) { w->ccolind[q] = -1; });
    for (const localrow &lr : rows) {
      const int32_t i = lr.row;
      lprowvisit(w, i, [&](int64_t q, int32_t k, double) {
        w->crowind[q] = -1;
        if (k == j) return;
        --w->colcnt[k];
        premarkcol(w->chgq, k);
      });
      w->rowcnt[i] = PRE_ROWDELNEG;
      ++w->ndelrows;
    }
    w->ccollen[j] = -1;
    w->colcnt[j] = PRE_COLFIXED;
    ++w->ndelcols;
  }
  prework(w, units + 2.0 * ncols);
  return rc;
}

}  // namespace zelvon
