// Constraint repair by chains of single-column shifts.
#include "mip/heuristics/localsearch/lsshift.h"

#include <cmath>

#include "mip/search/mipprob.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

bool integral(double t) { return t - std::floor(t + LS_ZEROTOL) <= LS_ZEROTOL; }

// The shift t of an integer column k for a constraint: in an equation only an integral t counts
// (false otherwise), in an inequality t is rounded away from zero.
bool intshift(bool eq, double *t) {
  if (eq) return integral(*t);
  *t = *t >= 0.0 ? std::ceil(*t - LS_ZEROTOL) : std::floor(*t + LS_ZEROTOL);
  return true;
}

// Tries the candidate shift (k, t): applied and logged when it passes the acceptance test.
bool trycandidate(const lsmodel &model, heurlspoint &pt, heurlsmovelog *log, double *objchange,
                  int32_t k, double t, workctr *work) {
  if (!(std::fabs(t) > LS_ZEROTOL)) return false;
  if (heurlstest(model, model.lb, model.ub, pt, k, *objchange, t, work) == 0) return false;
  heurlsapply(model, objchange, pt, log, k, t, work);
  return true;
}

// Row r: 1 when it holds or was repaired, 0 when no entry repairs it.
int repairrow(const lsmodel &model, int32_t r, heurlspoint &pt, heurlsmovelog *log,
              double *objchange, workctr *work) {
  const mipprob &p = *model.p;
  const double slack = pt.rowslack[r];
  const bool eq = p.sense[r] == '=';
  if (slack >= -LS_ROWTOL && (!eq || slack <= LS_ROWTOL)) return 1;
  double examined = 0.0;
  int done = 0;
  for (int64_t e = p.rbeg[r]; e < p.rbeg[r + 1] && done == 0; ++e) {
    examined += 1.0;
    const int32_t k = p.rind[e];
    double t = pt.rowslack[r] / p.rval[e];
    if (mipisint(p, k) && !intshift(eq, &t)) continue;
    if (trycandidate(model, pt, log, objchange, k, t, work)) done = 1;
  }
  workcharge(work, 15.0 * examined);
  return done;
}

// Quadratic or bilinear constraint q: read column by column as a_k x_k^2 + b_k x_k + (the rest),
// each listed column is moved onto a root of the constraint's boundary. lin and sq are the
// caller's zeroed scratch (one entry per column, zero again on return), cols a column list.
int repaircons(const lsmodel &model, int32_t q, heurlspoint &pt, heurlsmovelog *log,
               double *objchange, int32_t *cols, double *lin, double *sq, workctr *work) {
  const mipprob &p = *model.p;
  const char sense = model.qbsense[static_cast<size_t>(q)];
  const double s = pt.conslack[q];
  if (lssenseok(sense, s, model.feastol)) return 1;
  int32_t ncols = 0;
  // 1e-200 keeps a column whose entries cancel on the list.
  auto add = [&](double *arr, int32_t k, double v) {
    const bool listed = lin[k] != 0.0 || sq[k] != 0.0;
    arr[k] += v;
    if (arr[k] == 0.0) arr[k] = 1e-200;
    if (!listed) cols[ncols++] = k;
  };
  double charged = 0.0;
  if (q < p.nqc) {
    for (int32_t k = p.qclbeg[q]; k < p.qclbeg[q + 1]; ++k) {
      add(lin, p.qclind[k], p.qclval[k]);
      charged += 4.0;
    }
    for (int32_t k = p.qcqbeg[q]; k < p.qcqbeg[q + 1]; ++k) {
      const int32_t r = p.qcqrow[k], c = p.qcqcol[k];
      if (r == c) {
        add(sq, r, p.qcqval[k]);
      } else {
        add(lin, r, p.qcqval[k] * pt.x[c]);
        add(lin, c, p.qcqval[k] * pt.x[r]);
      }
      charged += 6.0;
    }
  } else {
    const int32_t t = q - p.nqc;
    for (int32_t k = p.bilbeg[t]; k < p.bilbeg[t + 1]; ++k) {
      add(lin, p.bilind[k], p.bilval[k]);
      charged += 4.0;
    }
    const int32_t l = p.billeft[t], r = p.bilright[t];
    if (l == r) {
      add(sq, l, p.bilcoef[t]);
    } else {
      add(lin, l, p.bilcoef[t] * pt.x[r]);
      add(lin, r, p.bilcoef[t] * pt.x[l]);
    }
    charged += 6.0;
  }
  workcharge(work, charged);
  const bool eq = sense == '=';
  int done = 0;
  int32_t visited = 0;
  for (; visited < ncols && done == 0; ++visited) {
    const int32_t k = cols[visited];
    const double a = sq[k] == 1e-200 ? 0.0 : sq[k];
    const double b = lin[k] == 1e-200 ? 0.0 : lin[k];
    sq[k] = 0.0;
    lin[k] = 0.0;
    const double x = pt.x[k];
    double cand[2];
    int32_t nc = 0;
    if (std::fabs(a) > LS_ZEROTOL) {
      const double m = -b / (2.0 * a);
      const double D = x * x + m * m + (s + b * x) / a;
      if (D < -LS_ZEROTOL) {
        nc = 0;
      } else if (std::fabs(D) <= LS_ZEROTOL) {
        if (!((a > 0.0 && sense == '>') || (a < 0.0 && sense == '<'))) cand[nc++] = m - x;
      } else {
        cand[nc++] = m - x - std::sqrt(D);
        cand[nc++] = m - x + std::sqrt(D);
      }
    } else if (std::fabs(b) > LS_ZEROTOL) {
      cand[nc++] = s / b;
    }
    for (int32_t c = 0; c < nc && done == 0; ++c) {
      double t = cand[c];
      if (mipisint(p, k) && !intshift(eq, &t)) continue;
      if (trycandidate(model, pt, log, objchange, k, t, work)) done = 1;
    }
  }
  workcharge(work, 4.0 * visited);
  for (int32_t v = visited; v < ncols; ++v) {
    lin[cols[v]] = 0.0;
    sq[cols[v]] = 0.0;
  }
  return done;
}

// Function row t: the result is put onto the function value, else the argument is moved to
// where the function meets the result.
int repairfunc(const lsmodel &model, int32_t t, heurlspoint &pt, heurlsmovelog *log,
               double *objchange, workctr *work) {
  const mipprob &p = *model.p;
  const nlrow *row = p.frrows[t];
  const double r = pt.resid[t];
  if (lsresidok(nlrowsense(row), r, model.feastol)) return 1;
  const int32_t y = nlrowresvar(row), x = nlrowargvar(row);
  if (r < 1e100 && trycandidate(model, pt, log, objchange, y, r, work)) return 1;
  int valid = 0;
  const double step = nlrowargstep(row, 0, &valid, p.vtype[x], pt.x[y], pt.x[x]);
  if (valid == 0) return 0;
  return trycandidate(model, pt, log, objchange, x, step, work) ? 1 : 0;
}

// SOS constraint s: its non-zero members are zeroed in set order until it holds.
int repairsos(const lsmodel &model, int32_t s, heurlspoint &pt, heurlsmovelog *log,
              double *objchange, workctr *work) {
  if (heurlssosviol(model, pt.x, pt.soscount, pt.sosfirst, s, work) == 0) return 1;
  const mipprob &p = *model.p;
  double examined = 0.0;
  int done = 0;
  for (int32_t q = p.sosbeg[s]; q < p.sosbeg[s + 1] && done == 0; ++q) {
    examined += 1.0;
    const int32_t k = p.sosind[q];
    const double xk = pt.x[k];
    if (!(std::fabs(xk) > LS_ZEROTOL)) continue;
    if (!trycandidate(model, pt, log, objchange, k, -xk, work)) continue;
    if (heurlssosviol(model, pt.x, pt.soscount, pt.sosfirst, s, work) == 0) done = 1;
  }
  workcharge(work, 15.0 * examined);
  return done;
}

}  // namespace

void heurlsrepair(double budget, const lsmodel &model, int32_t count, const int32_t *list,
                  heurlspoint &pt, int32_t *cols, double *lin, double *sq, heurlsmovelog *log,
                  double *objchange, workctr *work) {
  const mipprob &p = *model.p;
  log->count = 0;
  const double start = work->work;
  int ok = 1;
  int32_t reached = 0;
  for (int32_t q = 0; q < count && ok != 0; ++q) {
    if (work->work - start >= budget) {
      ok = 0;
      break;
    }
    ++reached;
    const int32_t c = list[q];
    const int32_t qb = c - p.m, sos = qb - model.nqb, fr = sos - p.nsos;
    if (c < p.m) {
      ok = pt.rowslack != nullptr ? repairrow(model, c, pt, log, objchange, work) : 0;
    } else if (qb < model.nqb) {
      ok = pt.conslack != nullptr && cols != nullptr
               ? repaircons(model, qb, pt, log, objchange, cols, lin, sq, work)
               : 0;
    } else if (sos < p.nsos) {
      ok = pt.soscount != nullptr ? repairsos(model, sos, pt, log, objchange, work) : 0;
    } else if (fr < p.nfr) {
      ok = pt.resid != nullptr ? repairfunc(model, fr, pt, log, objchange, work) : 0;
    } else {
      ok = 0;  // no such constraint in this problem
    }
  }
  workcharge(work, 6.0 * reached);
  // The state goes back to its value on entry; the chain stays in the log.
  for (int32_t k = 0; k < log->count; ++k) {
    heurlsapply(model, nullptr, pt, nullptr, log->cols[k], -log->deltas[k], work);
  }
  workcharge(work, 2.0 * log->count);
  if (ok == 0) log->count = -1;
}

}  // namespace zelvon
