// Substitution of the columns of two-term constraints h x_a^2 + g x_u x_b <= 0 (or = 0) through
// their defining rows: with x_a a copy of o, x_u = 1 + o (or o + z for a binary z bounding y) and
// x_b = (o - y) / rho, rho = -g / h, the constraint is h (o y + y - o) and becomes
// o y + y - o <= 0 (or = 0) in the two columns o and y.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/qcpass/qcpass.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double TWOTOL = 1e-10;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

bool contcol(const prewmodel *w, int32_t j) {
  return w->coltype == nullptr || w->coltype[j] == 'C';
}

bool bincol(const prewmodel *w, int32_t j) {
  return w->coltype != nullptr &&
         (w->coltype[j] == 'B' || (w->coltype[j] == 'I' && w->lb[j] >= 0 && w->ub[j] <= 1));
}

bool near(double a, double b) { return std::fabs(a - b) <= TWOTOL; }

// The live entry of column j (of one row) and the entries of a row other than column j.
prenode *colentry(const prewmodel *w, int32_t j) {
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col >= 0) return e;
  }
  return nullptr;
}

int others(const prewmodel *w, int32_t r, int32_t j, const prenode **out, int cap) {
  int n = 0;
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0 || e->col == j) continue;
    if (n < cap) out[n] = e;
    ++n;
  }
  return n;
}

// What a qualifying constraint substitutes: the copy row of x_a (or none), the rows of x_u and
// x_b, and the columns that stay.
struct twoterm {
  int32_t a = -1, u = -1, b = -1, o = -1, y = -1, z = -1;
  bool copy = false;
  double olo = 0, oup = 0;  // o's bounds after the copy row
};

// x_u = 1 + o (two entries, rhs a_u) or x_u = o + z (three entries, z binary, both -a_u).
bool urow(const prewmodel *w, int32_t u, int32_t o, int32_t *z) {
  const prenode *e = colentry(w, u);
  if (e == nullptr) return false;
  const int32_t r = e->row;
  const double au = e->coef;
  if (!contcol(w, u) && contcol(w, o)) return false;
  const prenode *ot[3];
  const int n = others(w, r, u, ot, 3);
  if (n == 1) {
    if (!near(w->rhs[r], au) || ot[0]->col != o || !near(ot[0]->coef, -au)) return false;
    *z = -1;
    return true;
  }
  if (n != 2 || std::fabs(w->rhs[r]) > TWOTOL) return false;
  for (int t = 0; t < 2; ++t) {
    const prenode *eo = ot[t], *ez = ot[1 - t];
    if (eo->col == o && near(eo->coef, -au) && near(ez->coef, -au) && ez->col != o &&
        bincol(w, ez->col)) {
      *z = ez->col;
      return true;
    }
  }
  return false;
}

// x_b's row holds o with a_o rho = -a_b and one more column y with a_y rho = a_b.
bool brow(const prewmodel *w, int32_t b, int32_t o, double rho, int32_t *y) {
  const prenode *e = colentry(w, b);
  if (e == nullptr) return false;
  const double ab = e->coef;
  const prenode *ot[3];
  if (others(w, e->row, b, ot, 3) != 2) return false;
  for (int t = 0; t < 2; ++t) {
    const prenode *eo = ot[t], *ey = ot[1 - t];
    if (eo->col == o && ey->col != o && near(eo->coef * rho, -ab) && near(ey->coef * rho, ab)) {
      *y = ey->col;
      return true;
    }
  }
  return false;
}

// y is continuous in [>= 0, < 1e6] with a row a_y y + a_z z <= 0, a_y > 0, a_z <= 0 and z
// binary (the z of x_u's row when there is one).
bool vubrow(const prewmodel *w, int32_t y, int32_t z) {
  if (!contcol(w, y) || w->ub[y] >= 1e6 || w->lb[y] < -TWOTOL) return false;
  for (const prenode *e = w->colhead[y]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    const int32_t r = e->row;
    if (w->rowcnt[r] != 2 || w->sense[r] != '<' || std::fabs(w->rhs[r]) >= TWOTOL) continue;
    if (e->coef <= 0) continue;
    const prenode *ot[2];
    if (others(w, r, y, ot, 2) != 1) continue;
    if (ot[0]->coef > 0 || !bincol(w, ot[0]->col)) continue;
    if (z >= 0 && ot[0]->col != z) continue;
    return true;
  }
  return false;
}

// The bounds of a substituted column must follow from those of the columns that stay, since
// they leave the model with it: x_u = 1 + o or o + z, x_b = (o - y) / rho. The lower bound of
// x_b at 0 also follows from the rewritten constraint itself when rho > 0 and o > -1.
bool boundsimplied(const prewmodel *w, const twoterm &t, double rho, double tol) {
  const int32_t u = t.u, b = t.b, y = t.y, z = t.z;
  const double zlo = z >= 0 ? w->lb[z] : 1.0, zup = z >= 0 ? w->ub[z] : 1.0;
  if (t.olo + zlo < w->lb[u] - tol || t.oup + zup > w->ub[u] + tol) return false;
  const double blo = rho > 0 ? (t.olo - w->ub[y]) / rho : (t.oup - w->lb[y]) / rho;
  const double bup = rho > 0 ? (t.oup - w->lb[y]) / rho : (t.olo - w->ub[y]) / rho;
  const bool loimplied =
      blo >= w->lb[b] - tol || (rho > 0 && w->lb[b] <= TWOTOL && t.olo > -1.0 + tol);
  return loimplied && bup <= w->ub[b] + tol;
}

// Removes column j (its only entry e, in row r) with its row: kind-2 record, its objective onto
// the row's other columns and the constant, the row deleted.
int substitute(ZLVenv *env, prewmodel *w, int32_t j, prenode *e) {
  const int32_t r = e->row;
  const double a = e->coef;
  e->col = -1;
  --w->rowcnt[r];
  --w->colcnt[j];
  const int rc = prerec02a(env, w, 0, j, r, w->rowhead[r], w->rhs[r] / a, a, w->rowcnt[r]);
  if (rc != 0) return rc;
  const double c = w->obj[j];
  w->objcon += c * w->rhs[r] / a;
  w->obj[j] = 0.0;
  for (prenode *q = w->rowhead[r]; q != nullptr; q = q->nextinrow) {
    if (q->col < 0) continue;
    w->obj[q->col] -= q->coef * c / a;
    --w->colcnt[q->col];
    q->col = -1;
  }
  w->rowcnt[r] = PRE_ROWSUBST;
  w->colcnt[j] = precolsubstrow(r);
  w->colflags[j] = 0;
  return 0;
}

// Rebuilds the linear term arrays with extra[k] more slots for constraint k, each constraint's
// linear terms followed by as many free slots as it has quadratic terms.
int growlinear(ZLVenv *env, prewmodel *w, const std::vector<int32_t> &extra) {
  int64_t total = 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    total += (w->qclend[k] - w->qclbeg[k]) + (w->qcqend[k] - w->qcqbeg[k]) + extra[k];
  }
  if (total > PRE_STEPMAX) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  const auto len = static_cast<size_t>(std::max<int64_t>(total, 1));
  auto *ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * len));
  auto *val = static_cast<double *>(envmalloc(env, sizeof(double) * len));
  if (ind == nullptr || val == nullptr) {
    envfree(env, ind);
    envfree(env, val);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t at = 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    const int32_t beg = at;
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) {
      ind[at] = w->qclind[p];
      val[at++] = w->qclval[p];
    }
    w->qclbeg[k] = beg;
    w->qclend[k] = at;
    at += w->qcqend[k] - w->qcqbeg[k] + extra[k];
  }
  w->qclbeg[w->nqc] = at;
  envfree(env, w->qclind);
  envfree(env, w->qclval);
  w->qclind = ind;
  w->qclval = val;
  return 0;
}

}  // namespace

int preqctwotermsub(ZLVenv *env, prewmodel *w, workctr *work) {
  const double itol = env->par[P_IntFeasTol].d;
  const double ftol = env->par[P_FeasibilityTol].d;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  if (precsrmatrix(w) || w->nqc == 0) return 0;
  const int32_t n = w->ncols;
  std::vector<int32_t> mark, extra;
  try {
    mark.assign(static_cast<size_t>(n), -2);
    extra.assign(static_cast<size_t>(w->nqc), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Columns of one quadratic part and one short equality row.
  for (int32_t j = 0; j < n; ++j) {
    charge(work, 8);
    if (w->colcnt[j] != 1 || w->ub[j] - w->lb[j] < TWOTOL || w->lb[j] < -TWOTOL ||
        w->colflags[j] != PRE_FQCQUAD) {
      continue;
    }
    const prenode *e = colentry(w, j);
    if (e == nullptr) continue;
    const int32_t r = e->row;
    if (w->sense[r] != '=') continue;
    if (w->rowcnt[r] == 2 || (w->rowcnt[r] == 3 && std::fabs(w->rhs[r]) <= TWOTOL)) mark[j] = -1;
  }
  // Each candidate column belongs to the one two-term constraint it occurs in, if any.
  const auto twoterms = [w](int32_t k) {
    return w->qclend[k] == w->qclbeg[k] && w->qcqend[k] - w->qcqbeg[k] == 2 &&
           std::fabs(w->qcrhs[k]) < TWOTOL;
  };
  for (int32_t k = 0; k < w->nqc; ++k) {
    const bool two = twoterms(k);
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
      const int32_t i = w->qcqrow[p], j = w->qcqcol[p];
      if (two) {
        mark[i] = mark[i] == -1 ? k : -2;
        if (j != i) mark[j] = mark[j] == -1 ? k : -2;
      } else {
        mark[i] = mark[j] = -2;
      }
    }
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) mark[w->qclind[p]] = -2;
    charge(work, 3.0 * (w->qcqend[k] - w->qcqbeg[k]) + 2.0 * (w->qclend[k] - w->qclbeg[k]));
  }
  std::vector<twoterm> rewrites;
  for (int32_t k = 0; k < w->nqc; ++k) {
    charge(work, 20);
    if (!twoterms(k) || (w->qcsense[k] != '<' && w->qcsense[k] != '=')) continue;
    const int32_t p0 = w->qcqbeg[k];
    int32_t sq = p0, pr = p0 + 1;
    if (w->qcqrow[sq] != w->qcqcol[sq]) std::swap(sq, pr);
    if (w->qcqrow[sq] != w->qcqcol[sq] || w->qcqrow[pr] == w->qcqcol[pr]) continue;
    const double h = w->qcqval[sq], g = w->qcqval[pr];
    if (!(h > 0)) continue;
    twoterm t;
    t.a = w->qcqrow[sq];
    const int32_t p1 = w->qcqrow[pr], p2 = w->qcqcol[pr];
    if (mark[p1] != k || mark[p2] != k || t.a == p1 || t.a == p2) continue;
    t.o = t.a;
    if (mark[t.a] == k) {
      // x_a only copies o through a_a x_a - a_a o = 0.
      const prenode *e = colentry(w, t.a);
      const prenode *ot[2];
      if (e == nullptr || w->rowcnt[e->row] != 2 || std::fabs(w->rhs[e->row]) > TWOTOL ||
          others(w, e->row, t.a, ot, 2) != 1 || !near(ot[0]->coef, -e->coef)) {
        continue;
      }
      t.o = ot[0]->col;
      t.copy = true;
      // The copy keeps x_a's integrality only through an integer o.
      if (!contcol(w, t.a) && contcol(w, t.o)) continue;
      if (t.o == p1 || t.o == p2) continue;
    }
    const double rho = -g / h;
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass) {
      t.u = pass == 0 ? p1 : p2;
      t.b = pass == 0 ? p2 : p1;
      t.z = t.y = -1;
      found = urow(w, t.u, t.o, &t.z) && brow(w, t.b, t.o, rho, &t.y) && t.y != t.u && t.y != t.z &&
              t.y != t.a && vubrow(w, t.y, t.z);
    }
    // x_b = (o - y) / rho with y continuous cannot stay integral; with x_u = o + z the equality
    // would force o = 0 where z = 0 leaves the original free.
    if (!found || !contcol(w, t.b) || (t.z >= 0 && w->qcsense[k] == '=')) continue;
    // o's bounds after the copy row.
    t.olo = w->lb[t.o];
    t.oup = w->ub[t.o];
    if (t.copy) {
      double al = w->lb[t.a], au = w->ub[t.a];
      if (!contcol(w, t.o)) {
        al = std::ceil(al - itol);
        au = std::floor(au + itol);
      }
      if (w->lb[t.a] > -inf && al > t.olo + 1e-6) t.olo = al;
      if (w->ub[t.a] < inf && au < t.oup - 1e-6) t.oup = au;
      if (t.oup - t.olo < -ftol) {
        w->infcol = t.o;
        return PRE_INFEASIBLE;
      }
      if (t.oup < t.olo) t.olo = t.oup = (t.oup < 0 && t.olo > 0) ? 0.0 : (t.olo + t.oup) / 2;
    }
    if (!boundsimplied(w, t, rho, ftol)) continue;
    if (t.copy) {
      const double ol = w->lb[t.o], ou = w->ub[t.o];
      if (t.olo != ol || t.oup != ou) {
        prebndchg(w, t.o, ol, ou, t.olo, t.oup, inf);
        w->lb[t.o] = t.olo;
        w->ub[t.o] = t.oup;
        w->nbndtight += (t.olo != ol ? 1 : 0) + (t.oup != ou ? 1 : 0);
      }
      int rc = substitute(env, w, t.a, colentry(w, t.a));
      if (rc != 0) return rc;
    }
    int rc = substitute(env, w, t.u, colentry(w, t.u));
    if (rc == 0) rc = substitute(env, w, t.b, colentry(w, t.b));
    if (rc != 0) return rc;
    // The constraint in o and y.
    w->qcqrow[p0] = std::min(t.o, t.y);
    w->qcqcol[p0] = std::max(t.o, t.y);
    w->qcqval[p0] = 1.0;
    w->qcqend[k] = p0 + 1;
    w->qcrhs[k] = 0.0;
    w->colflags[t.o] |= PRE_FQCQUAD | PRE_FQCLIN;
    w->colflags[t.y] |= PRE_FQCQUAD | PRE_FQCLIN;
    if (w->chgq != nullptr) {
      premarkcol(w->chgq, t.o);
      premarkcol(w->chgq, t.y);
      if (t.z >= 0) premarkcol(w->chgq, t.z);
    }
    extra[k] = 1;
    rewrites.push_back(t);
    charge(work, 10);
  }
  if (rewrites.empty()) return 0;
  // Room for the two linear terms y - o of each rewritten constraint.
  const int rc = growlinear(env, w, extra);
  if (rc != 0) return rc;
  size_t next = 0;
  for (int32_t k = 0; k < w->nqc; ++k) {
    if (extra[k] == 0) continue;
    const twoterm &t = rewrites[next++];
    const int32_t b = w->qclbeg[k];
    w->qclind[b] = t.y;
    w->qclval[b] = 1.0;
    w->qclind[b + 1] = t.o;
    w->qclval[b + 1] = -1.0;
    w->qclend[k] = b + 2;
  }
  return 0;
}

}  // namespace zelvon
