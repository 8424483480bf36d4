// Full uncrush of LP solutions and bases: values, reduced costs, row duals and basis statuses
// replayed through the records of a full-mode transform.
//
// Duals follow the solution record's minimisation form on '<' and '=' rows: d = c + A'y, so a
// '<' row's dual is feasible when it is at least 0. The last step turns the duals of the
// model's '>' rows (held negated) back into the caller's orientation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/services/lpsolget.h"
#include "lp/services/spxsolget.h"
#include "model/store/mdlrec.h"
#include "model/stats/stats.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prerec.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The vectors a replay works on; st is NULL without statuses; row i's status sits at n + i.
struct fullctx {
  int32_t n;
  double *x;
  double *d;
  double *y;
  int32_t *st;
  bool haswork;        // statuses came from a simplex solve
  const int *pstat;    // the presolved solve's column statuses (VBasis codes)
  int32_t pn;
};

int32_t &rowst(const fullctx &c, int32_t r) { return c.st[c.n + r]; }

// The side of column j: 1 lower, 2 upper, 0 none, from its status or from its reduced cost.
int sideof(const fullctx &c, int32_t j) {
  if (c.st != nullptr) {
    if (c.st[j] == PRE_ATLOWER) return 1;
    if (c.st[j] == PRE_ATUPPER) return 2;
    return 0;
  }
  if (c.d[j] > 1e-6) return 1;
  if (c.d[j] < -1e-6) return 2;
  return 0;
}

void unk01(const fullctx &c, const prek01 *p) {
  const int32_t j = p->col;
  c.x[j] = p->value;
  if (p->full == 0) return;
  double dj = p->obj;
  for (int32_t k = 0; k < p->n; ++k) dj += p->coefs[k] * c.y[p->rows[k]];
  c.d[j] = dj;
  if (c.st != nullptr) {
    int32_t s = p->status;
    if (s == PRE_FIXEDBYDJ) s = dj >= 0 ? PRE_ATLOWER : PRE_ATUPPER;
    c.st[j] = s;
  }
}

}  // namespace

void preunk02(const prek02 *p, int32_t n, double *x, double *d, double *y, int32_t *st) {
  const int32_t j = p->col;
  double v = p->c;
  for (int32_t k = 0; k < p->n; ++k) v += p->coefs[k] * x[p->cols[k]];
  x[j] = v;
  d[j] = 0.0;
  if (p->full == 0) return;
  const int32_t r = p->row;
  if (p->m >= 0) {
    double s = p->obj;
    for (int32_t k = 0; k < p->m; ++k) s += p->rcoefs[k] * y[p->rows[k]];
    y[r] = -s / p->pivot;
    return;
  }
  if (st != nullptr && st[n + r] >= 0) {
    st[j] = st[n + r];
    st[n + r] = PRE_ATLOWER;
    d[j] = 0.0;
    return;
  }
  if (st != nullptr) st[j] = p->m;
  if ((p->m == -2 && p->pivot > 0) || (p->m == -1 && p->pivot < 0)) y[r] = -y[r];
  d[j] = p->pivot * y[r];
}

void preunk03(const prek03 *p, double *x, int32_t *st, int32_t n) {
  const bool maximum = prefunc(p->type) == 1;
  double v = p->start;
  int32_t from = -1;
  for (int32_t r = 0; r < p->n; ++r) {
    double s = p->rconst[r];
    for (int32_t q = p->rowbeg[r]; q < p->rowbeg[r + 1]; ++q) s += p->coefs[q] * x[p->cols[q]];
    if (maximum ? s > v : s < v) {
      v = s;
      from = p->rows[r];
    }
  }
  x[p->col] = v;
  if (st == nullptr) return;
  if (from >= 0) {
    st[p->col] = st[n + from];
    st[n + from] = PRE_ATLOWER;
  } else {
    st[p->col] = maximum ? PRE_ATLOWER : PRE_ATUPPER;
  }
}

void preunk06(const prek06 *p, double *x, double *d, double *y, int32_t *st) {
  fullctx c{0, x, d, y, st, st != nullptr, nullptr, 0};
  const int32_t j = p->j;
  const int side = sideof(c, j);
  bool ok = (side == 1 && (p->flags & 1) != 0) || (side == 2 && (p->flags & 2) != 0);
  if (ok && (p->flags & 8) != 0) {
    ok = side == 1 ? std::fabs(x[j] - p->lbj) <= 1e-6 : std::fabs(x[j] - p->ubj) <= 1e-6;
  }
  if (!ok) return;
  y[p->r] -= d[j] / p->b;
  d[p->k] = -p->a * d[j] / p->b;
  d[j] = 0.0;
  if (st != nullptr) {
    st[j] = st[p->k];
    st[p->k] = ((side == 1) != (p->a * p->b > 0)) ? PRE_ATLOWER : PRE_ATUPPER;
  }
}

void preunk08(const prek08 *p, int32_t n, double *d, double *y, int32_t *st) {
  double b = 0.0;
  int32_t chosen = -1;
  for (int32_t k = 0; k < p->n; ++k) {
    const int32_t q = p->cols[k];
    const double f = p->coefs[k] * p->c;
    if (st != nullptr) st[q] = f > 0 ? PRE_ATLOWER : PRE_ATUPPER;
    if ((f > 0 && d[q] < 0 && d[q] < f * b) || (f <= 0 && d[q] > 0 && d[q] > f * b)) {
      b = d[q] / f;
      chosen = q;
    }
  }
  if (chosen < 0) return;
  if (st != nullptr) {
    st[chosen] = st[n + p->row];
    st[n + p->row] = PRE_ATLOWER;
  }
  y[p->row] = -p->c * b;
  for (int32_t k = 0; k < p->n; ++k) d[p->cols[k]] -= b * p->c * p->coefs[k];
}

void preunk21(const prek21 *p, int32_t n, double *x, double *d, double *y, int32_t *st) {
  x[p->j1] = p->b * x[p->k1];
  x[p->j2] = p->c * x[p->k2];
  double d1 = p->obj1;
  for (int32_t k = 0; k < p->m1; ++k) d1 += p->rcoefs[k] * y[p->rows[k]];
  double d2 = p->obj2;
  for (int32_t k = p->m1; k < p->m1 + p->m2; ++k) d2 += p->rcoefs[k] * y[p->rows[k]];
  const double x1 = x[p->j1];
  const double x2 = x[p->j2];
  auto boundstatus = [](double v, double ub) {
    return v < 1e-6 ? PRE_ATLOWER : v > ub - 1e-6 ? PRE_ATUPPER : PRE_BETWEEN;
  };
  auto choiceP = [&]() {
    y[p->row] = -d1 / p->u;
    d[p->j1] = 0.0;
    d[p->j2] = p->v * y[p->row] + d2;
    d[p->k2] -= d[p->j2] * p->c;
    if (st != nullptr) st[p->j2] = boundstatus(x2, p->ub2);
  };
  auto choiceQ = [&]() {
    y[p->row] = -d2 / p->v;
    d[p->j2] = 0.0;
    d[p->j1] = p->u * y[p->row] + d1;
    d[p->k1] -= d[p->j1] * p->b;
    if (st != nullptr) st[p->j1] = boundstatus(x1, p->ub1);
  };
  if (x1 >= 1e-6 || x2 >= 1e-6) {
    if (x2 * std::fabs(p->c) <= x1 * std::fabs(p->b)) {
      choiceP();
    } else {
      choiceQ();
    }
    return;
  }
  if (d[p->k1] < 1e-6) {
    choiceP();
    return;
  }
  if (d[p->k2] < 1e-6) {
    choiceQ();
    return;
  }
  const double t1 = d1 / std::fabs(p->u);
  const double t2 = d2 / std::fabs(p->v);
  int pick = t1 <= t2 ? 1 : 2;
  double best = std::min(t1, t2);
  const double t3 = (d[p->k1] - p->b * d1) / (p->b * std::fabs(p->u));
  if (t3 < best) {
    pick = 3;
    best = t3;
  }
  const double t4 = (d[p->k2] - p->c * d2) / (std::fabs(p->v) * p->c);
  if (t4 < best) pick = 4;
  double yr;
  int32_t basic;
  switch (pick) {
    case 1:
      yr = -d1 / p->u;
      basic = p->j1;
      break;
    case 2:
      yr = -d2 / p->v;
      basic = p->j2;
      break;
    case 3:
      yr = (d[p->k1] - p->b * d1) / (p->b * p->u);
      basic = p->k1;
      break;
    default:
      yr = (d[p->k2] - p->c * d2) / (p->c * p->v);
      basic = p->k2;
      break;
  }
  y[p->row] = yr;
  d[p->j1] = p->u * yr + d1;
  d[p->j2] = p->v * yr + d2;
  d[p->k1] -= p->b * (p->u * yr + d1);
  d[p->k2] -= p->c * (p->v * yr + d2);
  if (st != nullptr) {
    st[p->j1] = PRE_ATLOWER;
    st[p->j2] = PRE_ATLOWER;
    st[basic] = p->row;
    (void)n;
  }
}

void preunk24(const prek24 *p, double *x, double *y, int32_t *st, int32_t n) {
  double lo = p->lb;
  double hi = p->ub;
  int32_t lorow = -1;
  int32_t hirow = -1;
  for (int32_t r = 0; r < p->n; ++r) {
    double s = p->rhs[r];
    double a = 0.0;
    for (int32_t q = p->rowbeg[r]; q < p->rowbeg[r + 1]; ++q) {
      if (p->cols[q] == p->col) {
        a = p->coefs[q];
      } else {
        s -= p->coefs[q] * x[p->cols[q]];
      }
    }
    if (a == 0.0) continue;
    const double w = s / a;
    const bool eq = p->senses[r] == '=';
    if ((a > 0 || eq) && w < hi) {
      hi = w;
      hirow = p->rows[r];
    }
    if ((a < 0 || eq) && w > lo) {
      lo = w;
      lorow = p->rows[r];
    }
  }
  const bool takelo = (lo > -PRE_INF && lo < p->lb + PRE_ZERO) ||
                      ((hi >= PRE_INF || hi <= p->ub - PRE_ZERO) && std::fabs(lo) < std::fabs(hi));
  const double v = takelo ? lo : hi;
  x[p->col] = v;
  if (st != nullptr) {
    if (std::fabs(v - p->lb) <= PRE_ZERO) {
      st[p->col] = PRE_ATLOWER;
    } else if (std::fabs(v - p->ub) <= PRE_ZERO) {
      st[p->col] = PRE_ATUPPER;
    } else {
      const int32_t r = takelo ? lorow : hirow;
      if (r >= 0) {
        st[p->col] = st[n + r];
        st[n + r] = PRE_ATLOWER;
      }
    }
  }
  if (p->dualrow >= 0) {
    y[p->dualrow] += p->dualshift;
    if (st != nullptr && std::fabs(p->dualshift) > PRE_ZERO && st[p->col] < 0 &&
        st[n + p->dualrow] >= 0) {
      st[p->col] = st[n + p->dualrow];
      st[n + p->dualrow] = PRE_FIXEDBYDJ;
    }
  }
}

namespace {

// The records newest first (kinds 9, 10, 13, 15 to 20, 23, 25, 26 carry no dual data).
void replayfull(const pretrans *t, const fullctx &c) {
  for (const prerec *r = t->records; r != nullptr; r = r->next) {
    switch (r->kind) {
      case 1:
        unk01(c, static_cast<const prek01 *>(r->payload));
        break;
      case 2:
        preunk02(static_cast<const prek02 *>(r->payload), c.n, c.x, c.d, c.y, c.st);
        break;
      case 3:
        preunk03(static_cast<const prek03 *>(r->payload), c.x, c.st, c.n);
        break;
      case 4:
        preunk04(static_cast<const prek04 *>(r->payload), c.x, c.d, c.st, t->infbound);
        break;
      case 5: {
        const auto *p = static_cast<const prek05 *>(r->payload);
        if (c.y[p->r0] < 0) {
          if (c.st != nullptr) std::swap(rowst(c, p->r0), rowst(c, p->r1));
          c.y[p->r1] = c.y[p->r0] / p->ratio;
          c.y[p->r0] = 0.0;
        }
        break;
      }
      case 6:
        preunk06(static_cast<const prek06 *>(r->payload), c.x, c.d, c.y, c.st);
        break;
      case 7: {
        const auto *p = static_cast<const prek07 *>(r->payload);
        const int32_t j = p->col;
        const int side = sideof(c, j);
        const bool near = (p->flags & 8) == 0 || std::fabs(c.x[j] - p->bound) <= 1e-6;
        if (near && ((side == 2 && (p->flags & 2) != 0) || (side == 1 && (p->flags & 1) != 0))) {
          c.y[p->row] = -c.d[j] / p->a;
          c.d[j] = 0.0;
          if (c.st != nullptr) {
            c.st[j] = rowst(c, p->row);
            rowst(c, p->row) = PRE_ATLOWER;
          }
        }
        break;
      }
      case 8:
        preunk08(static_cast<const prek08 *>(r->payload), c.n, c.d, c.y, c.st);
        break;
      case 11: {
        const auto *p = static_cast<const prek11 *>(r->payload);
        if (c.st != nullptr) {
          rowst(c, p->row) = c.st[p->col];
          c.st[p->col] = 0;
        }
        break;
      }
      case 12: {
        const auto *p = static_cast<const prek12 *>(r->payload);
        for (int32_t k = 0; k < p->n; ++k) c.d[p->col] += p->coefs[k] * c.x[p->cols[k]];
        if (c.st != nullptr) c.st[p->col] = p->status;
        break;
      }
      case 14: {
        const auto *p = static_cast<const prek14 *>(r->payload);
        if (c.st == nullptr || !c.haswork) {
          if (c.y[p->r0] < 0) {
            c.y[p->r1] = c.y[p->r0] * p->ratio;
            c.y[p->r0] = 0.0;
          }
          break;
        }
        // The presolved basis status of the record's range column; a record whose range column
        // does not exist is read as a nonbasic one.
        const int32_t rc = t->keptcols + p->p;
        const int32_t s =
            p->p < t->rangecols && rc < c.pn && c.pstat != nullptr ? c.pstat[rc] : PRE_ATUPPER;
        if (s == PRE_ATLOWER) {
          rowst(c, p->r1) = 1;
          c.y[p->r1] = 0.0;
        } else if (s < 0) {
          c.y[p->r1] = p->ratio * c.y[p->r0];
          c.y[p->r0] = 0.0;
          if (rowst(c, p->r0) < 0) rowst(c, p->r1) = PRE_ATLOWER;
          rowst(c, p->r0) = 1;
        } else {
          rowst(c, p->r0) = 1;
          rowst(c, p->r1) = 1;
          c.y[p->r0] = 0.0;
          c.y[p->r1] = 0.0;
        }
        break;
      }
      case 21:
        preunk21(static_cast<const prek21 *>(r->payload), c.n, c.x, c.d, c.y, c.st);
        break;
      case 22: {
        const auto *p = static_cast<const prek22 *>(r->payload);
        c.y[p->r0] += p->m * c.y[p->r1];
        break;
      }
      case 24:
        preunk24(static_cast<const prek24 *>(r->payload), c.x, c.y, c.st, c.n);
        break;
      default:
        break;
    }
  }
}

// A presolved model whose piecewise-linear terms became columns and rows (the last `added`
// columns are the pieces; each term's pieces sit with the term's column in one row, x - sum of
// pieces = 0, after the kept rows) gives the term's column no cost of its own: its reduced cost
// lacks the slope of the piece that x lies on. That piece's reduced cost (its slope less the
// row's dual) is added to the term column's, so the model's reduced costs, and the duals that
// records derive from them (a row that became a bound of the column), hold the slope. The
// piece of x: in a term's row the first piece with room left beyond the value of the next
// piece. With statuses (VBasis codes, 0 basic) a term column whose row has no basic piece is
// at a breakpoint: it becomes nonbasic, at upper when it sits at its upper bound. Copies with
// integer columns (non-convex terms) have no duals and are left alone.
void foldpieces(ZLVmodel *p, int32_t added, const double *x, double *d, int *vb) {
  const mdldata *pd = p->data;
  const int32_t pn = pd->numvars;
  const int32_t pm = pd->numconstrs;
  const int32_t first = pn - added;
  if (added <= 0 || first < 0 || pm <= 0 || x == nullptr || d == nullptr) return;
  if (pd->vtype != nullptr) {
    for (int32_t q = first; q < pn; ++q) {
      if (pd->vtype[q] != 'C') return;
    }
  }
  std::vector<double> ub(static_cast<size_t>(pn));
  if (ZLVgetdblattrarray(p, "UB", 0, pn, ub.data()) != 0) return;
  auto firstrow = [&](int32_t j) {
    int32_t r = -1;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; ++e) {
      if (r < 0 || pd->vind[e] < r) r = pd->vind[e];
    }
    return r;
  };
  std::vector<int32_t> active(static_cast<size_t>(pm), -1);
  std::vector<uint8_t> basic(static_cast<size_t>(pm), 0);
  int32_t lowest = pm;
  for (int32_t q = first; q < pn; ++q) {
    const int32_t r = firstrow(q);
    if (r < 0) continue;
    lowest = std::min(lowest, r);
    if (vb != nullptr && vb[q] >= 0) basic[static_cast<size_t>(r)] = 1;
    if (active[static_cast<size_t>(r)] >= 0) continue;
    const bool nextsame = q + 1 < pn && firstrow(q + 1) == r;
    if (!nextsame || x[q + 1] < ub[static_cast<size_t>(q)] - x[q])
      active[static_cast<size_t>(r)] = q;
  }
  for (int32_t k = 0; k < first; ++k) {
    int32_t r = -1;
    for (int64_t e = pd->vbeg[k]; e < pd->vbeg[k] + pd->vlen[k]; ++e) {
      const int32_t i = pd->vind[e];
      if (i >= lowest && (r < 0 || i < r)) r = i;
    }
    if (r < 0 || active[static_cast<size_t>(r)] < 0) continue;
    d[k] += d[active[static_cast<size_t>(r)]];
    if (vb != nullptr && vb[k] >= 0 && basic[static_cast<size_t>(r)] == 0) {
      vb[k] = x[k] > ub[static_cast<size_t>(k)] - 1e-6 ? PRE_ATUPPER : PRE_ATLOWER;
    }
  }
}

// Duals of the model's '>' rows back in the caller's orientation.
void flipgreater(const mdldata *data, int32_t m, double *y) {
  if (data->greaterrows != 1) return;
  for (int32_t i = 0; i < m && i < data->numconstrs; ++i) {
    if (data->sense[i] == '>') y[i] = -y[i];
  }
}

}  // namespace

int preuncrushbasis(ZLVmodel *model, const mdldata *data, ZLVmodel *presolved,
                    const pretrans *t, int32_t *st, double *x, double *d) {
  ZLVenv *env = model->env;
  const int32_t n = t->workcols;
  const int32_t m = t->workrows;
  const int32_t pn = presolved != nullptr ? presolved->data->numvars : 0;
  const int32_t pm = presolved != nullptr ? presolved->data->numconstrs : 0;
  // The presolved solve's values, reduced costs, duals and basis, in the solution record's
  // orientation (the inputs are copies; nothing of the presolved model is changed).
  prebuf<double> px(env, pn);
  prebuf<double> pslack(env, pm);
  prebuf<double> ppi(env, pm);
  prebuf<double> prc(env, pn);
  prebuf<int> pvb(env, pn);
  prebuf<int> pcb(env, pm);
  if (!px.ok() || !pslack.ok() || !ppi.ok() || !prc.ok() || !pvb.ok() || !pcb.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  bool haswork = false;
  if (presolved != nullptr) {
    if (lpgetbasis(presolved, pvb.get(), pcb.get()) == 0) haswork = true;
    if (presolved->solution != nullptr && presolved->solution->x != nullptr &&
        presolved->solution->rc != nullptr && (pm == 0 || presolved->solution->pi != nullptr)) {
      const mdlsolution &s = *presolved->solution;
      std::copy(s.x, s.x + pn, px.get());
      std::copy(s.rc, s.rc + pn, prc.get());
      if (pm > 0) std::copy(s.pi, s.pi + pm, ppi.get());
    } else if (presolved->lpwork != nullptr) {
      const int rc = spxsolvecs(presolved, px.get(), pslack.get(), ppi.get(), prc.get());
      if (rc != 0) return rc;
      const double sense = presolved->data->objsense < 0 ? -1.0 : 1.0;
      for (int32_t i = 0; i < pm; ++i) ppi[i] *= -sense;
      for (int32_t j = 0; j < pn; ++j) prc[j] *= sense;
    }
    foldpieces(presolved, t->added3, px.get(), prc.get(), haswork ? pvb.get() : nullptr);
  }
  double *y = d + n;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t k = t->colmap[j];
    d[j] = 0.0;
    if (k >= 0) {
      x[j] = px[k];
      d[j] = prc[k];
      st[j] = haswork ? (pvb[k] >= 0 ? 0 : pvb[k]) : PRE_ATLOWER;
    } else {
      x[j] = PRE_UNDEF;
      st[j] = k >= -2 ? PRE_ATLOWER : -3 - k;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = t->rowmap[i];
    y[i] = 0.0;
    if (k >= 0) {
      y[i] = ppi[k];
      st[n + i] = haswork ? (pcb[k] >= 0 ? i : pcb[k]) : i;
    } else {
      st[n + i] = k >= -2 ? i : PRE_ATLOWER;
    }
  }
  fullctx c{n, x, d, y, st, haswork, haswork ? pvb.get() : nullptr, pn};
  replayfull(t, c);
  // Slacks of the model's rows from the uncrushed values; duals of '>' rows turned back.
  const int32_t mrows = std::min(m, data->numconstrs);
  if (mrows > 0) {
    prebuf<double> slack(env, data->numconstrs);
    if (!slack.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    statrowslack(model, x, slack.get(), 1);
    std::copy(slack.get(), slack.get() + mrows, x + n);
  }
  flipgreater(data, m, y);
  return 0;
}

int preuncrushsol(ZLVmodel *model, const ZLVmodel *presolved, const double *px, const double *,
                  const double *pd, const double *py, double *x, double *slack, double *d,
                  double *y) {
  const pretrans *t = model->pretrans;
  const int32_t n = t->workcols;
  const int32_t m = t->workrows;
  // The presolved solution record holds the user's space (negated columns already taken
  // back by the solver's read-out), so the values are copied as they stand.
  std::vector<double> folded;
  if (presolved != nullptr && t->added3 > 0 && px != nullptr && pd != nullptr) {
    folded.assign(pd, pd + presolved->data->numvars);
    foldpieces(const_cast<ZLVmodel *>(presolved), t->added3, px, folded.data(), nullptr);
    pd = folded.data();
  }
  for (int32_t j = 0; j < n; ++j) {
    const int32_t k = t->colmap[j];
    x[j] = k >= 0 ? (px != nullptr ? px[k] : 0.0) : PRE_UNDEF;
    d[j] = k >= 0 && pd != nullptr ? pd[k] : 0.0;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = t->rowmap[i];
    y[i] = k >= 0 && py != nullptr ? py[k] : 0.0;
  }
  fullctx c{n, x, d, y, nullptr, false, nullptr, 0};
  replayfull(t, c);
  const mdldata *data = model->altdata != nullptr ? model->altdata : model->data;
  if (slack != nullptr && data->numconstrs > 0) statrowslack(model, x, slack, 1);
  flipgreater(data, m, y);
  return 0;
}

}  // namespace zelvon
