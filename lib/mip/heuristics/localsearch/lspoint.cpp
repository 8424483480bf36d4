// The local-search point state: the column view of the problem and the shift, test and SOS
// primitives that keep the state equal to a fresh evaluation of the point.
#include "mip/heuristics/localsearch/lspoint.h"

#include <cmath>
#include <new>

#include "mip/cuts/mipdomain.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

// Builds a by-column view of a problem and keeps the cached slacks, residuals and SOS counts of a
// point current while single columns are shifted. The model is built first, then the slack,
// residual and census functions fill a point's arrays from x. From there heurlstest judges a shift
// without making it, and heurlsapply makes it and updates the same arrays by the change alone. An
// array the point leaves null is skipped by both, so its constraints go unchecked. Once the arrays
// are filled, x has to change through heurlsapply, or they stop matching the point.
int lsmodelbuild(const mipprob *p, const double *lb, const double *ub, double inttol,
                 double feastol, lsmodel *model, workctr *work) {
  // The problem and the bounds are kept by pointer, so they must outlive the model. Either bound
  // array may be null on its own and then falls back to the problem's.
  model->p = p;
  model->lb = lb != nullptr ? lb : p->lb;
  model->ub = ub != nullptr ? ub : p->ub;
  model->inttol = inttol;
  model->feastol = feastol;
  const size_t n = static_cast<size_t>(p->n);
  try {
    // Quadratic objective: a term v/2 x_r x_c with r != c is the pair entry q_rc = v/2 listed
    // under both columns; a square term adds v to the diagonal.
    model->hasqdiag = 0;
    // These flags gate the quadratic arrays: without quadratic terms the arrays are not touched
    // below, so readers must test the flags before indexing.
    model->hasqoff = 0;
    if (p->nq > 0) {
      model->qdiag.assign(n, 0.0);
      model->qbeg.assign(n + 1, 0);
      for (int32_t k = 0; k < p->nq; ++k) {
        const int32_t r = p->qrow[k];
        const int32_t c = p->qcol[k];
        if (r == c) {
          model->qdiag[static_cast<size_t>(r)] += p->qval[k];
        } else {
          // Counts go one slot up so that the running sum turns them into start offsets. One
          // product of columns 0 and 2 among three columns gives 0,1,0,1 and then 0,1,1,2: column
          // 0 owns entry 0, column 1 none, column 2 entry 1.
          model->qbeg[static_cast<size_t>(r) + 1]++;
          model->qbeg[static_cast<size_t>(c) + 1]++;
        }
      }
      for (size_t j = 0; j < n; ++j) {
        model->qbeg[j + 1] += model->qbeg[j];
        if (model->qdiag[j] != 0.0) model->hasqdiag = 1;
      }
      const size_t len = static_cast<size_t>(model->qbeg[n]);
      model->qind.assign(len, 0);
      model->qval.assign(len, 0.0);
      // A copy of the start offsets serves as one write cursor per column; qbeg itself must stay
      // unchanged because it delimits the finished lists.
      lsvec<int64_t> fill(model->qbeg.begin(), model->qbeg.end() - 1, model->qbeg.get_allocator());
      for (int32_t k = 0; k < p->nq; ++k) {
        const int32_t r = p->qrow[k];
        const int32_t c = p->qcol[k];
        if (r == c) continue;
        const double v = 0.5 * p->qval[k];
        int64_t &fr = fill[static_cast<size_t>(r)];
        model->qind[static_cast<size_t>(fr)] = c;
        model->qval[static_cast<size_t>(fr++)] = v;
        int64_t &fc = fill[static_cast<size_t>(c)];
        model->qind[static_cast<size_t>(fc)] = r;
        model->qval[static_cast<size_t>(fc++)] = v;
      }
      model->hasqoff = len > 0 ? 1 : 0;
      // An all-zero diagonal is dropped, also when square terms cancel to zero, so qdiag may be
      // empty although the problem has quadratic terms.
      if (model->hasqdiag == 0) model->qdiag.clear();
      workcharge(work, 3.0 * p->nq + n);
    }
    // The SOS constraints of each column, in index order.
    model->sosbeg.assign(n + 1, 0);
    model->sosof.clear();
    if (p->nsos > 0) {
      for (int32_t s = 0; s < p->nsos; ++s) {
        for (int32_t q = p->sosbeg[s]; q < p->sosbeg[s + 1]; ++q) {
          model->sosbeg[static_cast<size_t>(p->sosind[q]) + 1]++;
        }
      }
      for (size_t j = 0; j < n; ++j) model->sosbeg[j + 1] += model->sosbeg[j];
      model->sosof.assign(static_cast<size_t>(model->sosbeg[n]), 0);
      lsvec<int32_t> fill(model->sosbeg.begin(), model->sosbeg.end() - 1,
                          model->sosbeg.get_allocator());
      for (int32_t s = 0; s < p->nsos; ++s) {
        for (int32_t q = p->sosbeg[s]; q < p->sosbeg[s + 1]; ++q) {
          // Sets are visited in ascending order and each column's cursor moves forward, which is
          // what leaves every column's list sorted by set.
          model->sosof[static_cast<size_t>(fill[static_cast<size_t>(p->sosind[q])]++)] = s;
        }
      }
      workcharge(work, 2.0 * p->sosbeg[p->nsos] + n);
    }
    // Equality rows per column.
    model->eqcount.assign(n, 0);
    for (int32_t i = 0; i < p->m; ++i) {
      if (p->sense[i] != '=') continue;
      for (int64_t e = p->rbeg[i]; e < p->rbeg[i + 1]; ++e)
        model->eqcount[static_cast<size_t>(p->rind[e])]++;
    }
    workcharge(work, static_cast<double>(p->nnz) + p->m);
    // Quadratic constraints and bilinear rows by column, each constraint's entries of a column
    // kept together (the constraints are visited in order, each in one go).
    model->nqb = p->nqc + p->nbil;
    model->qbbeg.assign(n + 1, 0);
    model->qbcon.clear();
    model->qbother.clear();
    model->qbcoef.clear();
    // The quadratic constraints keep this '<' and get just their right-hand side below; the
    // bilinear rows overwrite both values.
    model->qbsense.assign(static_cast<size_t>(model->nqb), '<');
    model->qbrhs.assign(static_cast<size_t>(model->nqb), 0.0);
    if (model->nqb > 0) {
      // Visits every term (constraint, column, other column or -1, coefficient) in order.
      auto terms = [&](auto &&take) {
        for (int32_t i = 0; i < p->nqc; ++i) {
          for (int32_t k = p->qclbeg[i]; k < p->qclbeg[i + 1]; ++k) {
            take(i, p->qclind[k], -1, p->qclval[k]);
          }
          for (int32_t k = p->qcqbeg[i]; k < p->qcqbeg[i + 1]; ++k) {
            const int32_t r = p->qcqrow[k], c = p->qcqcol[k];
            take(i, r, c, p->qcqval[k]);
            // A product is listed under both of its columns with the full coefficient, so a shift
            // of either one finds its whole effect in its own list. A square is listed once, with
            // the column itself as the other column.
            if (r != c) take(i, c, r, p->qcqval[k]);
          }
        }
        for (int32_t t = 0; t < p->nbil; ++t) {
          const int32_t q = p->nqc + t;
          for (int32_t k = p->bilbeg[t]; k < p->bilbeg[t + 1]; ++k) {
            take(q, p->bilind[k], -1, p->bilval[k]);
          }
          const int32_t l = p->billeft[t], r = p->bilright[t];
          take(q, l, r, p->bilcoef[t]);
          if (l != r) take(q, r, l, p->bilcoef[t]);
        }
      };
      // The visitor runs twice, first to count and then to fill. Both passes must yield the same
      // terms, or the cursors would run past the ranges counted here.
      terms([&](int32_t, int32_t j, int32_t, double) {
        model->qbbeg[static_cast<size_t>(j) + 1]++;
      });
      for (size_t j = 0; j < n; ++j) model->qbbeg[j + 1] += model->qbbeg[j];
      const size_t len = static_cast<size_t>(model->qbbeg[n]);
      model->qbcon.assign(len, 0);
      model->qbother.assign(len, 0);
      model->qbcoef.assign(len, 0.0);
      lsvec<int64_t> fill(model->qbbeg.begin(), model->qbbeg.end() - 1,
                          model->qbbeg.get_allocator());
      terms([&](int32_t q, int32_t j, int32_t other, double a) {
        const size_t at = static_cast<size_t>(fill[static_cast<size_t>(j)]++);
        model->qbcon[at] = q;
        model->qbother[at] = other;
        model->qbcoef[at] = a;
      });
      for (int32_t i = 0; i < p->nqc; ++i) model->qbrhs[static_cast<size_t>(i)] = p->qcrhs[i];
      for (int32_t t = 0; t < p->nbil; ++t) {
        model->qbsense[static_cast<size_t>(p->nqc + t)] = p->bilsense[t];
        model->qbrhs[static_cast<size_t>(p->nqc + t)] = p->bilrhs[t];
      }
      workcharge(work, 2.0 * static_cast<double>(len) + n);
    }
  } catch (const std::bad_alloc &) {
    // The model is only partly filled at this point and must not be used.
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Takes the current bounds of the search's domain when there is one; otherwise null is passed and
// the problem's own bounds apply.
int lsmodelofsearch(const mipsearch *s, lsmodel *model, workctr *work) {
  const mipprob *p = &s->prob;
  const double *lb = s->domain != nullptr ? mipcurlb(s) : nullptr;
  const double *ub = s->domain != nullptr ? mipcurub(s) : nullptr;
  return lsmodelbuild(p, lb, ub, s->inttol, s->feastol, model, work);
}

// Slack is right-hand side minus activity, so a negative value is the amount by which a '<' row is
// exceeded, while an equation needs a slack near zero. slack needs room for one value per row.
void heurlsrowslacks(const lsmodel &model, const double *x, double *slack, workctr *work) {
  const mipprob &p = *model.p;
  for (int32_t i = 0; i < p.m; ++i) slack[i] = p.rhs[i] - mipprobrowact(p, i, x);
  workcharge(work, 2.0 * static_cast<double>(p.nnz) + p.m);
}

void heurlsconsslacks(const lsmodel &model, const double *x, double *slack, workctr *work) {
  const mipprob &p = *model.p;
  for (int32_t q = 0; q < model.nqb; ++q) slack[q] = model.qbrhs[static_cast<size_t>(q)];
  // Each entry adds its share of the activity: a linear term a x_j, a square term a x_j^2, and
  // each of the two entries of a product a x_j x_k half of it.
  for (int32_t j = 0; j < p.n && model.nqb > 0; ++j) {
    for (int64_t e = model.qbbeg[static_cast<size_t>(j)]; e < model.qbbeg[static_cast<size_t>(j) + 1];
         ++e) {
      const size_t k = static_cast<size_t>(e);
      const int32_t o = model.qbother[k];
      const double a = model.qbcoef[k];
      double act;
      if (o < 0) {
        act = a * x[j];
      } else if (o == j) {
        act = a * x[j] * x[j];
      } else {
        // Both columns of the product pass here, each adding half. With a = 3, x[j] = 2 and x[o] =
        // 5, each visit adds 15 and the two make the full 30.
        act = 0.5 * a * x[j] * x[o];
      }
      slack[model.qbcon[k]] -= act;
    }
  }
  workcharge(work, model.nqb > 0 ? 2.0 * static_cast<double>(model.qbbeg.back()) + model.nqb : 0.0);
}

// Leaves resid untouched when the problem has no function rows.
void heurlsresiduals(const lsmodel &model, const double *x, double *resid, workctr *work) {
  const mipprob &p = *model.p;
  if (p.nfr > 0) nlrowallviol(p.nfr, p.frrows, x, resid, work);
}

// Change in the activity of one constraint when column j goes from xo to xn. *e must point at the
// constraint's first entry in j's list and inside that list; it comes back just past the
// constraint's last entry, which is how callers step to the next one. x[j] is never read, so the
// result is the same before and after the new value is stored.
double heurlsconschange(const lsmodel &model, const double *x, int32_t j, double xo, double xn,
                        int64_t *e) {
  const int64_t end = model.qbbeg[static_cast<size_t>(j) + 1];
  const int32_t q = model.qbcon[static_cast<size_t>(*e)];
  double change = 0.0;
  for (; *e < end && model.qbcon[static_cast<size_t>(*e)] == q; ++*e) {
    const size_t k = static_cast<size_t>(*e);
    const int32_t o = model.qbother[k];
    const double a = model.qbcoef[k];
    if (o < 0) {
      change += a * (xn - xo);
    } else if (o == j) {
      // A square needs the difference of squares: going from 1 to 3 with a = 2 changes the
      // activity by 2 x (9 - 1) = 16.
      change += a * (xn * xn - xo * xo);
    } else {
      change += a * (xn - xo) * x[o];
    }
  }
  return change;
}

// Counts the non-zero members of each set and, for type 2, records the position of the first. stop
// has an effect only together with viol: the scan then ends at the first violation, and count and
// first stay unwritten for that set and those after it.
void heurlssoscensus(const lsmodel &model, const double *x, int32_t *count, int32_t *first,
                     int stop, int *viol, workctr *work) {
  const mipprob &p = *model.p;
  const double tol = model.inttol;
  if (viol != nullptr) *viol = 0;
  int32_t processed = 0;
  double scanned = 0.0;
  for (int32_t s = 0; s < p.nsos; ++s) {
    ++processed;
    int32_t c = 0;
    int32_t p0 = -1;
    bool ended = false;
    for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) {
      scanned += 1.0;
      if (!(std::fabs(x[p.sosind[q]]) > tol)) continue;
      ++c;
      if (p0 < 0) {
        // Non-zeros are allowed only within sostype consecutive positions from the first one. In a
        // type-2 set with its first at position 3, position 4 passes, while position 5 gives 5 - 3
        // >= 2 and counts as a violation.
        p0 = q;
      } else if (viol != nullptr && q - p0 >= p.sostype[s]) {
        *viol = 1;
        if (stop != 0) {
          ended = true;
          break;
        }
      }
    }
    if (ended) break;
    count[s] = c;
    // p0 is a position in sosind, not a column. Type-1 sets get -1 because the neighbour check
    // that uses the position applies to type 2.
    first[s] = p.sostype[s] == 2 ? p0 : -1;
  }
  workcharge(work, 2.0 * scanned + 5.0 * processed);
}

// Objective change if column j moved by t, computed from the values in x, so x[j] must still hold
// the old value.
double heurlsobjdelta(const lsmodel &model, const double *x, int32_t j, workctr *work, double t) {
  double d = model.p->obj[j] * t;
  if (model.hasqdiag != 0) {
    const double q = model.qdiag[static_cast<size_t>(j)];
    // This is q/2 ((x+t)^2 - x^2) factored. With q = 4, x = 1 and t = 2 it gives 0.5 x 2 x 4 x 4 =
    // 16, the same as 2 x (9 - 1).
    if (q != 0.0) d += 0.5 * t * q * (2.0 * x[j] + t);
  }
  if (model.hasqoff != 0) {
    const int64_t b = model.qbeg[static_cast<size_t>(j)];
    const int64_t e = model.qbeg[static_cast<size_t>(j) + 1];
    for (int64_t k = b; k < e; ++k) {
      d += model.qval[static_cast<size_t>(k)] * t * x[model.qind[static_cast<size_t>(k)]];
    }
    workcharge(work, 3.0 * static_cast<double>(e - b));
  }
  return d;
}

// Makes the shift without checking it; heurlstest is the place for that. objacc and log may be
// null, and a given log must have room for one more entry in both of its arrays.
void heurlsapply(const lsmodel &model, double *objacc, heurlspoint &pt, heurlsmovelog *log,
                 int32_t j, double t, workctr *work) {
  const mipprob &p = *model.p;
  if (log != nullptr) {
    log->cols[log->count] = j;
    log->deltas[log->count] = t;
    log->count++;
  }
  // Has to come before x[j] is overwritten, since the change is measured from the old value.
  if (objacc != nullptr) *objacc += heurlsobjdelta(model, pt.x, j, work, t);
  const double old = pt.x[j];
  pt.x[j] = old + t;
  if (pt.rowslack != nullptr) {
    // Activity rises by t times the coefficient, so slack falls by as much: slack 10, coefficient
    // 2 and t = 3 leave 4.
    for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) pt.rowslack[p.cind[e]] -= t * p.cval[e];
    workcharge(work, 3.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]) + 6.0);
  }
  if (pt.conslack != nullptr && model.nqb > 0) {
    int64_t e = model.qbbeg[static_cast<size_t>(j)];
    const int64_t end = model.qbbeg[static_cast<size_t>(j) + 1];
    while (e < end) {
      const int32_t q = model.qbcon[static_cast<size_t>(e)];
      // The call moves e past all entries of constraint q, which is what advances this loop; each
      // constraint is therefore updated exactly once.
      pt.conslack[q] -= heurlsconschange(model, pt.x, j, old, pt.x[j], &e);
    }
    workcharge(work, 4.0 * static_cast<double>(end - model.qbbeg[static_cast<size_t>(j)]));
  }
  if (pt.resid != nullptr && p.nfr > 0) {
    // A row whose result is j and whose argument is another column moves by -t; a row whose
    // argument is j is evaluated afresh (its result being j too when both roles are j's).
    for (int32_t k = p.frresbeg[j]; k < p.frresbeg[j + 1]; ++k) {
      const int32_t r = p.frresrows[k];
      if (nlrowargvar(p.frrows[r]) != j) pt.resid[r] -= t;
    }
    for (int32_t k = p.frargbeg[j]; k < p.frargbeg[j + 1]; ++k) {
      const int32_t r = p.frargrows[k];
      const nlrow *row = p.frrows[r];
      // x[j] already holds the new value here, so a row that has j in both roles is evaluated with
      // it in both places.
      pt.resid[r] = nlrowfuncat(row, pt.x[nlrowresvar(row)], pt.x[j]);
    }
  }
  const int32_t sb = model.sosbeg.empty() ? 0 : model.sosbeg[static_cast<size_t>(j)];
  const int32_t se = model.sosbeg.empty() ? 0 : model.sosbeg[static_cast<size_t>(j) + 1];
  if (pt.soscount != nullptr && se > sb) {
    const double o = std::fabs(old);
    const double nw = std::fabs(pt.x[j]);
    const double tol = model.inttol;
    // Counts change only when the magnitude crosses the tolerance: 0 to 1 adds a member, 2 to 5
    // changes nothing. A new member leaves the cached position alone, so that position may no
    // longer be the lowest one, but it still names a non-zero member.
    if (o <= tol && tol < nw) {
      for (int32_t k = sb; k < se; ++k) pt.soscount[model.sosof[static_cast<size_t>(k)]]++;
      workcharge(work, 2.0 * (se - sb));
    } else if (nw <= tol && tol < o) {
      for (int32_t k = sb; k < se; ++k) {
        const int32_t s = model.sosof[static_cast<size_t>(k)];
        pt.soscount[s]--;
        // The cached non-zero member is no longer one.
        if (pt.sosfirst != nullptr && pt.sosfirst[s] >= 0 && p.sosind[pt.sosfirst[s]] == j) {
          pt.sosfirst[s] = -1;
        }
      }
      workcharge(work, 3.0 * (se - sb));
    }
  }
}

namespace {

// The position of the first member of SOS s whose magnitude exceeds the tolerance, looked up in
// the cache first and stored there when scanned; -1 when every member is at zero.
int32_t sosfirstnonzero(const lsmodel &model, const double *x, int32_t *first, int32_t s,
                        workctr *work) {
  // A cached position is returned without looking at x; this relies on heurlsapply clearing it
  // when that member drops to zero. A result of -1 is not a hit, so the set is scanned again next
  // time.
  if (first != nullptr && first[s] >= 0) return first[s];
  const mipprob &p = *model.p;
  int32_t found = -1;
  double scanned = 0.0;
  for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1]; ++q) {
    scanned += 1.0;
    if (std::fabs(x[p.sosind[q]]) > model.inttol) {
      found = q;
      break;
    }
  }
  workcharge(work, 2.0 * scanned);
  if (first != nullptr) first[s] = found;
  return found;
}

}  // namespace

// Returns 1 when column j may become non-zero in all of its sets. The size of the shift is not
// passed, so a column at zero is taken to leave it. A column already non-zero passes at once,
// since moving it cannot add a member.
int heurlssostest(const lsmodel &model, heurlspoint &pt, int32_t j, workctr *work) {
  const mipprob &p = *model.p;
  const int32_t sb = model.sosbeg.empty() ? 0 : model.sosbeg[static_cast<size_t>(j)];
  const int32_t se = model.sosbeg.empty() ? 0 : model.sosbeg[static_cast<size_t>(j) + 1];
  if (pt.soscount == nullptr || se <= sb || std::fabs(pt.x[j]) > model.inttol) return 1;
  // The shift makes the column a new non-zero member of each of its sets.
  double examined = 0.0;
  int ok = 1;
  for (int32_t k = sb; k < se && ok != 0; ++k) {
    examined += 1.0;
    const int32_t s = model.sosof[static_cast<size_t>(k)];
    const int32_t c = pt.soscount[s];
    if (c >= p.sostype[s]) {
      ok = 0;
    } else if (c == 1 && p.sostype[s] == 2) {
      // A type-2 set with one non-zero member takes a second one only right beside it.
      const int32_t q = sosfirstnonzero(model, pt.x, pt.sosfirst, s, work);
      // With members 4, 7, 9, 2 in this order and only 7 non-zero, columns 4 and 9 are accepted
      // and 2 is refused. If no non-zero was found, q is -1 and the range check fails before
      // sosind is read.
      const bool before = q - 1 >= p.sosbeg[s] && p.sosind[q - 1] == j;
      const bool after = q >= 0 && q + 1 < p.sosbeg[s + 1] && p.sosind[q + 1] == j;
      if (q < 0 || (!before && !after)) ok = 0;
    }
  }
  workcharge(work, 4.0 * examined);
  return ok;
}

// Returns 1 if shifting column j by t passes every check, 0 at the first that fails. x and the
// slacks are left as they are; at most the cached SOS position is filled in. The checks judge the
// state after the shift, so a constraint already violated rejects the shift unless the shift
// itself brings it within tolerance.
int heurlstest(const lsmodel &model, const double *lb, const double *ub, heurlspoint &pt, int32_t j,
               double v, double t, workctr *work) {
  const mipprob &p = *model.p;
  const double xn = pt.x[j] + t;
  if (ub != nullptr && xn > ub[j] + LS_BNDTOL) return 0;
  if (lb != nullptr && xn < lb[j] - LS_BNDTOL) return 0;
  // v is the objective change gathered so far, and the total including this shift must drop below
  // -LS_OBJTOL. With v = 3 and a change of -5 the total tested is -2. A v at or below LS_NOOBJ
  // switches the test off.
  if (v > LS_NOOBJ && v + heurlsobjdelta(model, pt.x, j, work, t) >= -LS_OBJTOL) return 0;
  if (pt.rowslack != nullptr) {
    double examined = 0.0;
    int ok = 1;
    for (int64_t e = p.cbeg[j]; e < p.cbeg[j + 1]; ++e) {
      examined += 1.0;
      const int32_t r = p.cind[e];
      const double s = pt.rowslack[r] - t * p.cval[e];
      // A slack below zero breaks every row, a slack above zero only an equation.
      if (s < -LS_ROWTOL || (p.sense[r] == '=' && s > LS_ROWTOL)) {
        ok = 0;
        break;
      }
    }
    workcharge(work, 4.0 * examined);
    if (ok == 0) return 0;
  }
  if (pt.conslack != nullptr && model.nqb > 0) {
    int64_t e = model.qbbeg[static_cast<size_t>(j)];
    const int64_t end = model.qbbeg[static_cast<size_t>(j) + 1];
    double examined = 0.0;
    int ok = 1;
    while (e < end) {
      const int64_t from = e;
      const int32_t q = model.qbcon[static_cast<size_t>(e)];
      // x still holds the old value, so the new one is passed separately; e again moves on to the
      // next constraint.
      const double sq = pt.conslack[q] - heurlsconschange(model, pt.x, j, pt.x[j], xn, &e);
      examined += static_cast<double>(e - from);
      if (!lssenseok(model.qbsense[static_cast<size_t>(q)], sq, model.feastol)) {
        ok = 0;
        break;
      }
    }
    workcharge(work, 5.0 * examined);
    if (ok == 0) return 0;
  }
  if (pt.resid != nullptr && p.nfr > 0) {
    double examined = 0.0;
    int ok = 1;
    for (int32_t k = p.frresbeg[j]; k < p.frresbeg[j + 1] && ok != 0; ++k) {
      const int32_t r = p.frresrows[k];
      const nlrow *row = p.frrows[r];
      // Subtracting t is right only while the function's argument stays put. A row with j in both
      // roles is left to the next loop, which evaluates it in full.
      if (nlrowargvar(row) == j) continue;
      examined += 1.0;
      if (!lsresidok(nlrowsense(row), pt.resid[r] - t, LS_ROWTOL)) ok = 0;
    }
    for (int32_t k = p.frargbeg[j]; k < p.frargbeg[j + 1] && ok != 0; ++k) {
      const nlrow *row = p.frrows[p.frargrows[k]];
      examined += 1.0;
      const int32_t y = nlrowresvar(row);
      // x has not been changed yet, so the new value must be put in by hand for the result column
      // as well when that is j.
      const double r = nlrowfuncat(row, y == j ? xn : pt.x[y], xn);
      if (!lsresidok(nlrowsense(row), r, LS_ROWTOL)) ok = 0;
    }
    workcharge(work, 4.0 * examined);
    if (ok == 0) return 0;
  }
  return heurlssostest(model, pt, j, work);
}

// Returns 1 if set s is violated, working from the counts and not a full scan. first may be null,
// in which case the position is looked up afresh.
int heurlssosviol(const lsmodel &model, const double *x, const int32_t *count, int32_t *first,
                  int32_t s, workctr *work) {
  const mipprob &p = *model.p;
  if (count[s] > p.sostype[s]) return 1;
  // Past the check above, zero or one non-zero member cannot break the set; exactly two must be
  // neighbours.
  if (count[s] != 2) return 0;
  const int32_t q = sosfirstnonzero(model, x, first, s, work);
  if (q < 0) return 0;
  // The position found may be either of the two non-zero members, so both sides are examined.
  // Non-zeros at positions 3 and 4 pass from either end; at 3 and 5 neither has a non-zero
  // neighbour and the set is violated.
  const bool before = q - 1 >= p.sosbeg[s] && std::fabs(x[p.sosind[q - 1]]) > model.inttol;
  const bool after = q + 1 < p.sosbeg[s + 1] && std::fabs(x[p.sosind[q + 1]]) > model.inttol;
  return before || after ? 0 : 1;
}

}  // namespace zelvon
