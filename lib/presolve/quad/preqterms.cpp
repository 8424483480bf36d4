// Linearization of products with binary columns on the presolved model: the quadratic objective
// and every quadratic constraint either stay (convex), or their products get product columns
// from the product table with linking rows, or, for inequalities whose convex part stands
// beside products with binary columns, split into a kept convex constraint and a linear row.
// When NonConvex allows non-convex models, a non-convex objective moves into a constraint on an
// epigraph column, and non-convex constraints keep a single product term as they are or are
// rebuilt with product columns that quadratic definition rows tie to their products.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "barrier/psd/barpsd.h"
#include "env/params/partable.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "presolve/mipred/preprodtab.h"
#include "presolve/quad/prequad.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Column type; a model without types has continuous columns only.
char coltype(const mdldata *d, int32_t j) { return d->vtype != nullptr ? d->vtype[j] : 'C'; }

template <typename T>
using ovec = std::vector<T, envallocator<T>>;

constexpr double TWOBILLION = 2e9;

// A limit reached inside a convexity factorization leaves the presolved model's status at it
// (time, interruption, work or memory); the unfinished test decides nothing, the limit ends the
// rewrite.
bool limitstatus(int s) {
  return s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED || s == ZLV_WORK_LIMIT ||
         s == ZLV_MEM_LIMIT;
}

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// Restores UpdateMode of the presolved model's environment on every exit.
struct modeguard {
  ZLVenv *env;
  int32_t saved;
  explicit modeguard(ZLVenv *e) : env(e), saved(e->par[P_UpdateMode].i) {
    env->par[P_UpdateMode].i = 1;
  }
  ~modeguard() { env->par[P_UpdateMode].i = saved; }
  modeguard(const modeguard &) = delete;
  modeguard &operator=(const modeguard &) = delete;
};

struct tableguard {
  ZLVenv *env;
  preprodtab *tab = nullptr;
  explicit tableguard(ZLVenv *e) : env(e) {}
  ~tableguard() { preqprodtabfree(env, &tab); }
  tableguard(const tableguard &) = delete;
  tableguard &operator=(const tableguard &) = delete;
};

// One quadratic constraint in '<' or '=' form (a '>' constraint negated).
struct qcon {
  ovec<int32_t> lind;
  ovec<double> lval;
  ovec<int32_t> qrow, qcol;
  ovec<double> qval;
  char sense = '<';
  double rhs = 0;
  int32_t kind = 0;
  int32_t splitcol = -1;  // the column c of a split constraint
  int32_t front = 0;      // terms kept in the split constraint
  bool squared = false;   // its binary linear terms became squares: a kept one is written anew
  preqshapeplan plan;     // the cone form of a shape through new columns
  ovec<char> name;        // the constraint's name with its terminating zero; empty without
  explicit qcon(ZLVenv *env)
      : lind(envallocator<int32_t>(env)),
        lval(envallocator<double>(env)),
        qrow(envallocator<int32_t>(env)),
        qcol(envallocator<int32_t>(env)),
        qval(envallocator<double>(env)),
        name(envallocator<char>(env)) {}
};

// Kinds of a quadratic constraint.
enum : int32_t {
  KIND_PRODUCT = 0,  // inequality with a product of two non-binary columns
  KIND_LINEAR = 1,   // no quadratic terms
  KIND_LINABLE = 2,  // inequality whose products are all linearizable
  KIND_TOROW = 3,    // replaced by one linear row
  KIND_KEEP = 4,     // stays as it is (convex, or a cone form)
  KIND_SHAPE = 5,    // written anew as a cone through new columns and rows (plan)
  KIND_SINGLE = 6,   // non-convex with one quadratic term: stays, and may define a product column
  KIND_REBUILD = 7,  // non-convex with several quadratic terms: rebuilt through product columns
  KIND_SPLIT = 100,  // kept convex part plus a linear row through splitcol
};

struct ctx {
  ZLVmodel *model;  // the user's model (error messages)
  ZLVmodel *p;      // the presolved model
  ZLVenv *env;
  double bigm;
  int32_t pql;
  int32_t nonconvex;
  int32_t rotcone;

  bool binlike(int32_t j) const {
    const mdldata *d = p->data;
    const char ty = coltype(d, j);
    return (ty == 'B' || ty == 'I') && d->lb[j] >= 0 && d->ub[j] <= 1;
  }
  bool fixed(int32_t j) const { return p->data->ub[j] - p->data->lb[j] <= 1e-13; }
  double range(int32_t j) const {
    const mdldata *d = p->data;
    if (d->lb[j] <= -1e30 || d->ub[j] >= 1e30) return 1e30;
    return d->ub[j] - d->lb[j];
  }
};

// New columns and rows that linearizing a term list costs; false when some product has two
// non-binary columns.
bool preqlincount(const ctx &c, int32_t n, const int32_t *rows, const int32_t *cols,
                  const double *vals, char sense, double *ncols, double *nrows) {
  bool lin = true;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = rows[k], j = cols[k];
    const bool bi = c.binlike(i), bj = c.binlike(j);
    if (!bi && !bj) {
      *ncols += 1;
      lin = false;
    } else if (i == j) {
      // x^2 = x for a binary-like column.
    } else if (bi && bj) {
      *ncols += 1;
      *nrows += sense == '=' ? 2 : 1;
    } else {
      const int32_t y = bi ? j : i;
      if (c.range(y) <= c.bigm) {
        *ncols += 1;
        *nrows += sense == '=' ? 3 : (vals[k] < 0 ? 2 : 1);
      } else {
        *ncols += 3;
        *nrows += 4;
      }
    }
  }
  return lin;
}

// Moves every term with a binary ('B') column to the end of the list, swapping it with the last
// term not yet looked at; *front gets the number of terms left in front.
void preqbinlast(int32_t n, int32_t *rows, int32_t *cols, double *vals, const mdldata *d,
                 int32_t *front) {
  int32_t end = n;
  for (int32_t k = 0; k < end;) {
    if (coltype(d, rows[k]) == 'B' || coltype(d, cols[k]) == 'B') {
      --end;
      std::swap(rows[k], rows[end]);
      std::swap(cols[k], cols[end]);
      std::swap(vals[k], vals[end]);
    } else {
      ++k;
    }
  }
  *front = end;
}

// The convexity of a term list; with exempt, negative squares of binary-like columns count as
// the linear terms they are (x^2 = x).
int convex(const ctx &c, const ovec<int32_t> &rows, const ovec<int32_t> &cols,
           const ovec<double> &vals, int exempt, workctr *work, bool *out) {
  *out = false;
  ovec<double> v(vals);
  if (exempt != 0) {
    for (size_t k = 0; k < v.size(); ++k) {
      if (rows[k] == cols[k] && v[k] < 0 && c.binlike(rows[k])) v[k] = 0;
    }
  }
  const int32_t ncols = c.p->data->numvars;
  ovec<double> diag(static_cast<size_t>(ncols), 0.0, envallocator<double>(c.env));
  int isconvex = 0;
  const int rc = preqqconvex(c.p, 1.0, static_cast<int32_t>(v.size()), ncols, diag.data(),
                             rows.data(), cols.data(), v.data(), 1, &isconvex, work);
  *out = isconvex != 0;
  return rc;
}

// The quick test of a sum of squares bounded by one square or one product: the later cone
// rewrite takes such constraints, so they stay. CONE_NONE: not of that form; CONE_KEEP: it stays;
// CONE_BILINEAR: a sum of squares below a product that ZELV_PAR_ROTCONEASBILIN hands to the
// product columns whatever NonConvex says.
enum : int { CONE_NONE = 0, CONE_KEEP = 1, CONE_BILINEAR = 2 };

int conelike(const ctx &c, const qcon &q) {
  if (!q.lind.empty() || q.rhs > 1e-10 || q.sense != '<') return CONE_NONE;
  const mdldata *d = c.p->data;
  const double t = q.rhs <= -1e-6 ? 0.0 : 1e-6;
  int negatives = 0;
  bool product = false;
  for (size_t k = 0; k < q.qval.size(); ++k) {
    const int32_t i = q.qrow[k], j = q.qcol[k];
    const double v = q.qval[k];
    if (i == j && v >= 0) continue;
    if (++negatives > 1) return CONE_NONE;
    if (i == j) {
      if (d->lb[i] < -1e-10) return CONE_NONE;
      continue;
    }
    if (preqprodsign(i, j, d->lb, d->ub, 0, v, t) == 1) return CONE_NONE;
    product = true;
  }
  if (!product || c.rotcone == 0) return CONE_KEEP;
  if (c.rotcone == 1) {
    // A cone unless at least two squares stand, all of them on binary columns.
    int squares = 0;
    for (size_t k = 0; k < q.qval.size(); ++k) {
      if (q.qrow[k] != q.qcol[k] || std::fabs(q.qval[k]) <= 1e-13) continue;
      if (coltype(d, q.qrow[k]) != 'B') return CONE_KEEP;
      ++squares;
    }
    return squares >= 2 ? CONE_BILINEAR : CONE_KEEP;
  }
  return CONE_BILINEAR;
}

// A constraint bounded by zero or less whose linear terms are all binary columns with
// nonnegative coefficients holds them as squares (x = x^2 on {0, 1}): its quadratic part may
// then show a cone.
void movebinsquares(const mdldata *d, qcon &q) {
  if (q.sense != '<' || q.rhs > 1e-10 || q.lind.empty()) return;
  for (size_t t = 0; t < q.lind.size(); ++t) {
    if (coltype(d, q.lind[t]) != 'B' || q.lval[t] < 0) return;
  }
  for (size_t t = 0; t < q.lind.size(); ++t) {
    const int32_t j = q.lind[t];
    size_t k = 0;
    while (k < q.qval.size() && (q.qrow[k] != j || q.qcol[k] != j)) ++k;
    if (k < q.qval.size()) {
      q.qval[k] += q.lval[t];
    } else {
      q.qrow.push_back(j);
      q.qcol.push_back(j);
      q.qval.push_back(q.lval[t]);
    }
  }
  q.lind.clear();
  q.lval.clear();
  q.squared = true;
}

// Whether a non-convex constraint with one quadratic term stays as a product row of its own: an
// equality or a product of two columns always; a square only when it is negative and the
// constraint has linear terms or the column may be negative (else it only bounds the column).
bool singlerow(const qcon &q, const double *lb) {
  if (q.qval.size() != 1) return false;
  if (q.sense == '=' || q.qrow[0] != q.qcol[0]) return true;
  return q.qval[0] < 0 && (!q.lind.empty() || lb[q.qrow[0]] < 0);
}

// Adds one term of a linearized list: into the linear entries (fixed columns, binary squares)
// or through a product column; shift terms of the shifted products go into the linear entries
// and the constant.
int linterm(const ctx &c, preprodtab *tab, int32_t i, int32_t j, double v, char sense,
            bool objective, ovec<double> &lin, double *constant) {
  const mdldata *d = c.p->data;
  if (c.fixed(i)) {
    if (c.fixed(j)) {
      *constant += v * d->lb[i] * d->lb[j];
    } else {
      lin[j] += v * d->lb[i];
    }
    return 0;
  }
  if (c.fixed(j)) {
    lin[i] += v * d->lb[j];
    return 0;
  }
  if (i == j) {
    lin[i] += v;
    return 0;
  }
  const char s = sense == '=' ? '=' : (v > 0 ? '>' : '<');
  int32_t w = -1;
  const double objc = objective ? v : 0.0;
  int rc = 0;
  if (c.range(i) <= c.bigm && c.range(j) <= c.bigm) {
    rc = preqprodvar(c.env, c.p, tab, i, j, s, objc, 0, &w);
    if (rc != 0) return rc;
    lin[i] += v * d->lb[j];
    lin[j] += v * d->lb[i];
    *constant -= v * d->lb[i] * d->lb[j];
  } else {
    rc = preqprodvar(c.env, c.p, tab, i, j, s, objc, 1, &w);
    if (rc != 0) return rc;
  }
  if (!objective) lin[w] += v;
  return 0;
}

// Re-adds a non-convex constraint with every product through a product column: products of two
// non-binary columns (and their squares) get a column tied by a quadratic definition row, the
// others the linearized forms; positive squares of non-binary columns in an inequality stay,
// as they are convex. *kept tells whether the re-added constraint still has quadratic terms.
int rebuild(const ctx &c, preprodtab *tab, const qcon &q, workctr *work, bool *kept) {
  *kept = false;
  int rc = 0;
  const mdldata *d = c.p->data;
  const auto nt = q.qval.size();
  ovec<double> lin(static_cast<size_t>(d->numvars) + tab->naux + nt, 0.0,
                   envallocator<double>(c.env));
  double rhs = q.rhs;
  for (size_t t = 0; t < q.lind.size(); ++t) lin[q.lind[t]] += q.lval[t];
  ovec<int> qr{envallocator<int>(c.env)}, qc{envallocator<int>(c.env)};
  ovec<double> qv{envallocator<double>(c.env)};
  for (size_t t = 0; t < nt; ++t) {
    const int32_t i = q.qrow[t], j = q.qcol[t];
    const double g = q.qval[t];
    const bool fixed = c.fixed(i) || c.fixed(j);
    if (!fixed && !preprodbinlike(d, i) && !preprodbinlike(d, j)) {
      if (i == j && g > 0 && q.sense != '=') {
        qr.push_back(i);
        qc.push_back(j);
        qv.push_back(g);
        continue;
      }
      // The product column only needs the side of its product that the constraint pushes
      // against: g w <= g x_i x_j keeps every point of the original constraint.
      const char s = q.sense == '=' || (i == j && g > 0) ? '=' : (g > 0 ? '>' : '<');
      int32_t w = -1;
      rc = preqprodvar(c.env, c.p, tab, i, j, s, 0.0, 2, &w);
      if (rc != 0) return rc;
      d = c.p->data;
      lin[w] += g;
      continue;
    }
    double constant = 0;
    rc = linterm(c, tab, i, j, g, q.sense, false, lin, &constant);
    if (rc != 0) return rc;
    d = c.p->data;
    rhs -= constant;
  }
  ovec<int> ind{envallocator<int>(c.env)};
  ovec<double> val{envallocator<double>(c.env)};
  for (int32_t j = 0; j < static_cast<int32_t>(lin.size()); ++j) {
    if (std::fabs(lin[j]) > 1e-13) {
      ind.push_back(j);
      val.push_back(lin[j]);
    }
  }
  charge(work, 5.0 * static_cast<double>(q.lind.size() + nt));
  const char *name = q.name.empty() ? nullptr : q.name.data();
  if (qv.empty()) {
    return ZLVaddconstr(c.p, static_cast<int>(ind.size()), ind.data(), val.data(), q.sense, rhs,
                        name);
  }
  // The constraint refers to the product columns, which must exist first.
  rc = mdlupdate(c.p);
  if (rc != 0) return rc;
  *kept = true;
  return ZLVaddqconstr(c.p, static_cast<int>(ind.size()), ind.data(), val.data(),
                       static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data(), q.sense, rhs,
                       name);
}

// Writes a cone shape: the bounds of its new columns and of its heads, the rows that tie the new
// columns to the original ones, and the cone constraint in place of the original one.
int addshape(ZLVmodel *p, const qcon &q) {
  const preqshapeplan &pl = q.plan;
  auto inf = [](double v) { return v <= -1e30 ? -1e100 : (v >= 1e30 ? 1e100 : v); };
  int rc = 0;
  for (size_t k = 0; k < pl.clb.size() && rc == 0; ++k) {
    const int j = pl.first + static_cast<int>(k);
    rc = ZLVsetdblattrelement(p, "LB", j, inf(pl.clb[k]));
    if (rc == 0) rc = ZLVsetdblattrelement(p, "UB", j, inf(pl.cub[k]));
  }
  for (size_t k = 0; k < pl.bcol.size() && rc == 0; ++k) {
    rc = ZLVsetdblattrelement(p, "LB", pl.bcol[k], inf(pl.blb[k]));
    if (rc == 0) rc = ZLVsetdblattrelement(p, "UB", pl.bcol[k], inf(pl.bub[k]));
  }
  for (size_t r = 0; r + 1 < pl.rbeg.size() && rc == 0; ++r) {
    const int32_t b0 = pl.rbeg[r];
    rc = ZLVaddconstr(p, pl.rbeg[r + 1] - b0, pl.rind.data() + b0, pl.rval.data() + b0, '=',
                      pl.rrhs[r], nullptr);
  }
  for (size_t k = 0; k + 1 < pl.sosind.size() && rc == 0; k += 2) {
    const int type = 1, beg = 0;
    const double wt[] = {0.0, 1.0};
    rc = ZLVaddsos(p, 1, 2, &type, &beg, pl.sosind.data() + k, wt);
  }
  if (rc != 0) return rc;
  return ZLVaddqconstr(p, 0, nullptr, nullptr, static_cast<int>(pl.kv.size()), pl.kr.data(),
                       pl.kc.data(), pl.kv.data(), '<', pl.krhs,
                       q.name.empty() ? nullptr : q.name.data());
}

int run(ZLVmodel *model, ZLVmodel *p, int32_t b, int *flaga, int *flagb, int *productrows,
        workctr *work) {
  *flaga = 0;
  *flagb = 0;
  *productrows = 0;
  int rc = mdlupdate(p);
  if (rc != 0) return rc;
  ZLVenv *env = p->env;
  const parslot *par = env->par;
  modeguard mode(env);
  ctx c{model, p, env, 0, 0, 0, 0};
  c.rotcone = std::max(par[P_ZELV_PAR_ROTCONEASBILIN].i, 0);
  c.bigm = par[P_PreSOS1BigM].d < 0 ? 1000.0 : par[P_PreSOS1BigM].d;
  c.pql = par[P_PreQLinearize].i;
  // The user's setting: the presolved model's environment holds the value the reductions ran with.
  c.nonconvex = model->env->par[P_NonConvex].i;
  const bool nonconvexok = c.nonconvex >= 2 || c.nonconvex == -1;
  mdldata *d = p->data;
  const int32_t n = d->numvars, m = d->numconstrs, nqc = d->numqconstrs;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  const double rbase = static_cast<double>(m) + d->numsos;
  double vcols = n, vrows = rbase;
  if (b >= 2) {
    vcols = vrows = TWOBILLION;
  } else if (b == 1) {
    const double f = n < 500 ? 10 : (n < 5000 ? 100 : (n < 1000000 && rbase < 1000000 ? 10 : 1));
    vcols = f * n;
    vrows = f * rbase;
  }

  // Objective and constraint classification.
  double ocols = 0, orows = 0;
  const bool hasobj = d->numqnzs > 0;
  const bool objlin =
      hasobj && preqlincount(c, d->numqnzs, d->qrow, d->qcol, d->qval, '<', &ocols, &orows);
  charge(work, 2.0 * d->numqnzs);
  std::vector<qcon, envallocator<qcon>> qc{envallocator<qcon>(env)};
  qc.reserve(static_cast<size_t>(nqc));
  double tcols = 0, trows = 0, nonlincols = 0, qterms = d->numqnzs;
  bool anyproduct = false;
  for (int32_t k = 0; k < nqc; ++k) {
    qc.emplace_back(env);
    qcon &q = qc.back();
    const double sign = d->qcsense[k] == '>' ? -1.0 : 1.0;
    q.sense = d->qcsense[k] == '=' ? '=' : '<';
    q.rhs = sign * d->qcrhs[k];
    if (d->qcname != nullptr && d->qcname[k] != nullptr) {
      const char *nm = d->qcname[k];
      q.name.assign(nm, nm + std::strlen(nm) + 1);
    }
    for (int32_t t = d->qclbeg[k]; t < d->qclbeg[k + 1]; ++t) {
      q.lind.push_back(d->qclind[t]);
      q.lval.push_back(sign * d->qclval[t]);
    }
    for (int32_t t = d->qcqbeg[k]; t < d->qcqbeg[k + 1]; ++t) {
      q.qrow.push_back(d->qcqrow[t]);
      q.qcol.push_back(d->qcqcol[t]);
      q.qval.push_back(sign * d->qcqval[t]);
    }
    const auto nt = static_cast<int32_t>(q.qval.size());
    qterms += nt;
    charge(work, 2.0 * nt + 2.0);
    if (nt == 0) {
      q.kind = KIND_LINEAR;
      continue;
    }
    double cc = 0, cr = 0;
    const bool lin =
        preqlincount(c, nt, q.qrow.data(), q.qcol.data(), q.qval.data(), q.sense, &cc, &cr);
    if (lin) {
      q.kind = q.sense == '=' ? KIND_TOROW : KIND_LINABLE;
      tcols += cc;
      trows += cr;
    } else if (q.sense == '=') {
      if (!nonconvexok) {
        setmodelerror(model, ZLV_ERROR_QCP_EQUALITY_CONSTRAINT, 0,
                      "Quadratic equality constraints are non-convex. Set NonConvex parameter "
                      "to -1 or 2 to solve model.");
        return ZLV_ERROR_QCP_EQUALITY_CONSTRAINT;
      }
      // One product stays as the product row it is; several are rebuilt with product columns.
      q.kind = singlerow(q, d->lb) ? KIND_SINGLE : KIND_REBUILD;
      if (q.kind == KIND_REBUILD) nonlincols += cc;
    } else {
      q.kind = KIND_PRODUCT;
      anyproduct = true;
      if (c.rotcone != 0 || nonconvexok) nonlincols += cc;
    }
  }

  // Linearization decision.
  bool objnow = false;  // linearized without a convexity test
  if (c.pql != 0) {
    const bool all = c.pql > 0 && !anyproduct;
    if (all || (tcols < vcols + 10000 && trows < vrows + 10000)) {
      for (qcon &q : qc) {
        if (q.kind == KIND_LINABLE) q.kind = KIND_TOROW;
      }
      objnow = objlin && (all || (ocols < n && orows < m));
    }
  }
  auto oversize = [&](double extracols) {
    return static_cast<double>(n) + m + ocols + orows + tcols + trows + extracols > TWOBILLION ||
           qterms + ocols + nonlincols > TWOBILLION;
  };
  if (objnow && oversize(0)) return c.pql > 0 ? ZLV_ERROR_EXCEED_2B_NONZEROS : 0;

  // Convexity test of the objective.
  bool objlinearize = objnow;
  if (!objnow && hasobj) {
    const int exempt = objlin && c.pql != 0 ? 0 : 1;
    if (par[P_ZELV_PAR_QPSDADJUST].i != 0) {
      rc = barobjqpsd(p, exempt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
    } else {
      int32_t dim = 0, zeros = 0;
      barwork *bw = nullptr;
      barfactor *bf = nullptr;
      rc = barconqpsd(p, 1, exempt, d->numqnzs, d->qrow, d->qcol, d->qval, &dim, &zeros, &bw,
                      &bf, work);
      barpsdfree(env, bw, bf);
    }
    d = p->data;
    if (rc == 0 && limitstatus(p->status)) return p->status;
    if (rc == ZLV_ERROR_Q_NOT_PSD) {
      if (objlin && c.pql != 0) {
        objlinearize = true;
      } else if (!nonconvexok) {
        return ZLV_ERROR_Q_NOT_PSD;
      } else {
        // The objective moves into a constraint on an epigraph column, which the next call
        // rewrites with the other constraints.
        rc = preqobjepigraph(p);
        if (rc != 0) return rc;
        *flaga = 1;
        return 0;
      }
    } else if (rc != 0) {
      return rc;
    }
  }

  // Inequalities: convex ones stay; linearizable ones become rows; cone shapes are written as
  // cones through new columns; a convex part beside products with binary columns splits off.
  int32_t newcols = 0;
  ovec<double> wlb(d->lb, d->lb + n, envallocator<double>(env));
  ovec<double> wub(d->ub, d->ub + n, envallocator<double>(env));
  ovec<char> types(static_cast<size_t>(n), 'C', envallocator<char>(env));
  if (d->vtype != nullptr) std::copy(d->vtype, d->vtype + n, types.begin());
  // A model with integer columns: only its search branches on the SOS1 sets of a shape's
  // signed-head split.
  const bool mipmode = std::any_of(types.begin(), types.end(), [](char t) { return t != 'C'; });
  ovec<int32_t> deg(static_cast<size_t>(n) + 1, 0, envallocator<int32_t>(env));
  ovec<double> dense(static_cast<size_t>(n) + 1, 0.0, envallocator<double>(env));
  for (qcon &q : qc) {
    if (q.kind != KIND_PRODUCT && q.kind != KIND_LINABLE) continue;
    bool isconvex = false;
    const int exempt = q.kind == KIND_PRODUCT || c.pql == 0 ? 1 : 0;
    rc = convex(c, q.qrow, q.qcol, q.qval, exempt, work, &isconvex);
    if (rc != 0) return rc;
    if (limitstatus(p->status)) return p->status;
    if (isconvex) {
      q.kind = KIND_KEEP;
      continue;
    }
    if (q.kind == KIND_LINABLE && c.pql != 0) {
      q.kind = KIND_TOROW;
      continue;
    }
    if (q.kind == KIND_LINABLE) {
      q.kind = nonconvexok ? KIND_TOROW : KIND_KEEP;
      continue;
    }
    // A product of two non-binary columns: cone shapes are left to the cone rewrite.
    q.kind = KIND_KEEP;
    movebinsquares(d, q);
    const int cone = conelike(c, q);
    if (cone == CONE_KEEP) continue;
    if (cone == CONE_NONE && (q.rhs > 1e-10 || !q.lind.empty())) {
      ovec<int32_t> li(q.lind);
      ovec<double> lv(q.lval);
      if (preqhyperbolic(static_cast<int32_t>(li.size()), li.data(), lv.data(),
                         static_cast<int32_t>(q.qval.size()), q.qrow.data(), q.qcol.data(), q.rhs,
                         q.qval.data(), d->lb, d->ub) == 1) {
        continue;
      }
    }
    if (cone == CONE_NONE) {
      // A cone in disguise: shifted squares, a product of private columns, an indefinite
      // two-column block, a hub column times private columns, or a triangle of products.
      int taken = 0;
      auto nt = static_cast<int32_t>(q.qval.size());
      q.plan.first = n + newcols;
      rc = preqshapetake(p, types.data(), mipmode, wlb.data(), wub.data(), deg.data(), dense.data(),
                         static_cast<int32_t>(q.lind.size()), q.lind.data(), q.lval.data(), &nt,
                         q.qrow.data(), q.qcol.data(), q.qval.data(), q.rhs, work, &q.plan, &taken);
      if (rc != 0) return rc;
      q.qrow.resize(static_cast<size_t>(nt));
      q.qcol.resize(static_cast<size_t>(nt));
      q.qval.resize(static_cast<size_t>(nt));
      if (taken != 0) {
        q.kind = KIND_SHAPE;
        newcols += static_cast<int32_t>(q.plan.clb.size());
        continue;
      }
    }
    // Terms with a binary column to the back; the front must be convex alone.
    bool split = false;
    auto nt = static_cast<int32_t>(q.qval.size());
    int32_t end = nt;
    if (c.pql != 0) preqbinlast(nt, q.qrow.data(), q.qcol.data(), q.qval.data(), d, &end);
    if (c.pql != 0 && end > 0 && end < nt) {
      ovec<int32_t> fr(q.qrow.begin(), q.qrow.begin() + end, envallocator<int32_t>(env));
      ovec<int32_t> fc(q.qcol.begin(), q.qcol.begin() + end, envallocator<int32_t>(env));
      ovec<double> fv(q.qval.begin(), q.qval.begin() + end, envallocator<double>(env));
      rc = convex(c, fr, fc, fv, 1, work, &isconvex);
      if (rc != 0) return rc;
      if (limitstatus(p->status)) return p->status;
      double cc = 0, cr = 0;
      if (isconvex && preqlincount(c, nt - end, q.qrow.data() + end, q.qcol.data() + end,
                                   q.qval.data() + end, q.sense, &cc, &cr)) {
        tcols += cc;
        trows += cr;
        q.kind = KIND_SPLIT;
        q.front = end;
        q.splitcol = n + newcols++;
        split = true;
      }
    }
    if (split || (!nonconvexok && cone != CONE_BILINEAR)) continue;
    // Non-convex models are allowed: one product stays as a product row of its own, several
    // are rebuilt through product columns.
    q.kind = singlerow(q, d->lb) ? KIND_SINGLE : KIND_REBUILD;
  }
  for (const qcon &q : qc) {
    if (q.kind == KIND_SINGLE || q.kind == KIND_REBUILD) *productrows = 1;
  }
  if (oversize(newcols)) return c.pql > 0 ? ZLV_ERROR_EXCEED_2B_NONZEROS : 0;
  bool anyrow = objlinearize;
  for (const qcon &q : qc) {
    if (q.kind == KIND_TOROW || q.kind == KIND_SPLIT || q.kind == KIND_LINEAR ||
        q.kind == KIND_REBUILD || q.kind == KIND_SHAPE || (q.kind == KIND_KEEP && q.squared)) {
      anyrow = true;
    }
  }
  const int32_t form = par[P_PreMIQCPForm].i;
  const bool sepsplit = (form == 2 || form == -1) && model->env->submiplevel == 0;
  if (!anyrow && !sepsplit) return 0;

  if (newcols > 0) {
    ovec<double> zero(static_cast<size_t>(newcols), 0.0, envallocator<double>(env));
    rc = ZLVaddvars(p, newcols, 0, nullptr, nullptr, nullptr, zero.data(), zero.data(), nullptr,
                    nullptr, nullptr);
    if (rc == 0) rc = mdlupdate(p);
    if (rc != 0) return rc;
    d = p->data;
  }
  tableguard tg(env);
  rc = preqprodtab(env, p, &tg.tab, static_cast<int32_t>(std::min(qterms, 1e9)));
  if (rc != 0) return rc;
  preprodtab *tab = tg.tab;

  // Existing definitions w (relation) x_i x_j among the kept constraints.
  for (const qcon &q : qc) {
    if ((q.kind != KIND_KEEP && q.kind != KIND_SINGLE) || q.qval.size() != 1) continue;
    rc = preqprodreg(env, tab, static_cast<int32_t>(q.lind.size()), q.lind.data(), q.lval.data(),
                     q.qrow[0], q.qval[0], q.rhs, q.qcol[0], q.sense);
    if (rc != 0) return rc;
  }

  // Objective.
  if (objlinearize) {
    ovec<double> lin(static_cast<size_t>(d->numvars), 0.0, envallocator<double>(env));
    double constant = 0;
    const int32_t nq = d->numqnzs;
    ovec<int32_t> r(d->qrow, d->qrow + nq, envallocator<int32_t>(env));
    ovec<int32_t> q(d->qcol, d->qcol + nq, envallocator<int32_t>(env));
    ovec<double> v(d->qval, d->qval + nq, envallocator<double>(env));
    for (int32_t k = 0; k < nq; ++k) {
      rc = linterm(c, tab, r[k], q[k], 0.5 * v[k], '<', true, lin, &constant);
      if (rc != 0) return rc;
    }
    charge(work, 4.0 * nq);
    for (int32_t j = 0; j < static_cast<int32_t>(lin.size()); ++j) {
      if (lin[j] == 0.0) continue;
      rc = ZLVsetdblattrelement(p, "Obj", j, sense * (d->obj[j] + lin[j]));
      if (rc != 0) return rc;
    }
    if (constant != 0.0) {
      rc = ZLVsetdblattr(p, "ObjCon", sense * (d->objcon - d->pwlobjcon + constant));
      if (rc != 0) return rc;
    }
    rc = ZLVdelq(p);
    if (rc != 0) return rc;
  }

  // Constraints that become rows, and the rows of split constraints.
  const double feastol = par[P_FeasibilityTol].d;
  ovec<int32_t> drop{envallocator<int32_t>(env)};
  ovec<double> lin{envallocator<double>(env)};
  ovec<int32_t> ind{envallocator<int32_t>(env)};
  ovec<double> val{envallocator<double>(env)};
  for (int32_t k = 0; k < nqc; ++k) {
    qcon &q = qc[k];
    if (q.kind == KIND_REBUILD) {
      // Re-added below, once the rows of this pass are in.
      drop.push_back(k);
      continue;
    }
    if (q.kind == KIND_SHAPE) {
      rc = addshape(p, q);
      if (rc != 0) return rc;
      drop.push_back(k);
      continue;
    }
    if (q.kind == KIND_KEEP && q.squared) {
      // A kept constraint whose binary terms became squares stays in that form.
      rc = ZLVaddqconstr(p, 0, nullptr, nullptr, static_cast<int>(q.qval.size()), q.qrow.data(),
                         q.qcol.data(), q.qval.data(), '<', q.rhs,
                         q.name.empty() ? nullptr : q.name.data());
      if (rc != 0) return rc;
      drop.push_back(k);
      continue;
    }
    if (q.kind != KIND_TOROW && q.kind != KIND_SPLIT && q.kind != KIND_LINEAR) continue;
    lin.assign(static_cast<size_t>(n + newcols) + tab->naux + q.qval.size(), 0.0);
    double rhs = q.rhs;
    for (size_t t = 0; t < q.lind.size(); ++t) {
      const int32_t j = q.lind[t];
      if (c.fixed(j)) {
        rhs -= q.lval[t] * d->lb[j];
      } else {
        lin[j] += q.lval[t];
      }
    }
    const size_t start = q.kind == KIND_SPLIT ? static_cast<size_t>(q.front) : 0;
    for (size_t t = start; t < q.qval.size(); ++t) {
      double constant = 0;
      rc = linterm(c, tab, q.qrow[t], q.qcol[t], q.qval[t], q.sense, false, lin, &constant);
      if (rc != 0) return rc;
      rhs -= constant;
    }
    if (q.kind == KIND_SPLIT) lin[q.splitcol] += 1.0;
    ind.clear();
    val.clear();
    for (int32_t j = 0; j < static_cast<int32_t>(lin.size()); ++j) {
      if (std::fabs(lin[j]) > 1e-13) {
        ind.push_back(j);
        val.push_back(lin[j]);
      }
    }
    charge(work, 5.0 * (q.lind.size() + q.qval.size()));
    if (ind.empty()) {
      if (rhs < -feastol || (q.sense == '=' && rhs > feastol)) return ZLV_INFEASIBLE;
    } else {
      rc = ZLVaddconstr(p, static_cast<int>(ind.size()), ind.data(), val.data(), q.sense, rhs,
                        nullptr);
      if (rc != 0) return rc;
    }
    drop.push_back(k);
    if (q.kind == KIND_SPLIT) {
      // The convex part stays, bounded by the new column.
      const int lc = q.splitcol;
      const double lv = -1.0;
      rc = ZLVaddqconstr(p, 1, &lc, &lv, q.front, q.qrow.data(), q.qcol.data(), q.qval.data(), '<',
                         0.0, nullptr);
      if (rc != 0) return rc;
    }
  }
  if (!drop.empty()) {
    rc = ZLVdelqconstrs(p, static_cast<int>(drop.size()), drop.data());
    if (rc != 0) return rc;
  }
  rc = mdlupdate(p);
  if (rc != 0) return rc;
  for (const qcon &q : qc) {
    if (q.kind != KIND_REBUILD) continue;
    bool kept = false;
    rc = rebuild(c, tab, q, work, &kept);
    if (rc != 0) return rc;
    if (kept) *flagb = 1;
  }
  rc = mdlupdate(p);
  if (rc != 0) return rc;
  if (sepsplit) {
    rc = preqsepsplit(p, tab);
    if (rc != 0) return rc;
  }
  rc = preqprodscale(p, tab);
  if (rc == 0) rc = preqprodrows(p, tab, c.bigm);
  if (rc == 0) rc = mdlupdate(p);
  return rc;
}

}  // namespace

int preqsepsplit(ZLVmodel *p, preprodtab *tab) {
  mdldata *d = p->data;
  ZLVenv *env = p->env;
  const int32_t form = env->par[P_PreMIQCPForm].i;
  int32_t least = 1;
  if (d->numbilinear == 0 && d->numnlconstrs == 0 && d->numnlrows == 0 && preqprodflag(tab) == 0) {
    least = form == 2 ? 4 : 6;
  }
  auto fixed = [&](int32_t j) { return d->ub[j] - d->lb[j] <= 1e-13; };
  auto binlike = [&](int32_t j) {
    const char ty = coltype(d, j);
    return (ty == 'B' || ty == 'I') && d->lb[j] >= 0 && d->ub[j] <= 1;
  };
  ovec<int32_t> split{envallocator<int32_t>(env)};
  for (int32_t k = 0; k < d->numqconstrs; ++k) {
    // A sum of squares bounded above; the row written for it is a '<' row.
    if (d->qcsense[k] != '<') continue;
    const int32_t nt = d->qcqbeg[k + 1] - d->qcqbeg[k];
    const int32_t nl = d->qclbeg[k + 1] - d->qclbeg[k];
    if (nt < least || nt > d->numvars || nl + nt < 3) continue;
    bool ok = true;
    for (int32_t t = d->qcqbeg[k]; t < d->qcqbeg[k + 1] && ok; ++t) {
      const int32_t i = d->qcqrow[t], j = d->qcqcol[t];
      ok = (i == j && d->qcqval[t] >= 0) || fixed(i) || fixed(j);
    }
    if (ok) split.push_back(k);
  }
  if (split.empty()) return 0;
  ovec<double> lin{envallocator<double>(env)};
  ovec<int> ind{envallocator<int>(env)};
  ovec<double> val{envallocator<double>(env)};
  for (int32_t k : split) {
    d = p->data;
    const int32_t nt = d->qcqbeg[k + 1] - d->qcqbeg[k];
    const double s = std::sqrt(static_cast<double>(nt));
    double rhs = s * d->qcrhs[k];
    lin.assign(static_cast<size_t>(tab->base) + tab->naux + nt, 0.0);
    for (int32_t t = d->qcqbeg[k]; t < d->qcqbeg[k + 1]; ++t) {
      const int32_t i = d->qcqrow[t], j = d->qcqcol[t];
      const double g = d->qcqval[t];
      if (fixed(i) && fixed(j)) {
        rhs -= d->lb[i] * g * d->lb[j] * s;
      } else if (fixed(i)) {
        lin[j] += d->lb[i] * g * s;
      } else if (fixed(j)) {
        lin[i] += d->lb[j] * g * s;
      } else if (binlike(i)) {
        lin[i] += g * s;
      } else {
        int32_t w = -1;
        const int rc = preqprodvar(env, p, tab, i, i, '>', 0.0, 2, &w);
        if (rc != 0) return rc;
        lin[w] += g * s;
      }
    }
    for (int32_t t = d->qclbeg[k]; t < d->qclbeg[k + 1]; ++t) lin[d->qclind[t]] += d->qclval[t] * s;
    ind.clear();
    val.clear();
    for (int32_t j = 0; j < static_cast<int32_t>(lin.size()); ++j) {
      if (std::fabs(lin[j]) > 1e-13) {
        ind.push_back(j);
        val.push_back(lin[j]);
      }
    }
    const int rc =
        ZLVaddconstr(p, static_cast<int>(ind.size()), ind.data(), val.data(), '<', rhs, nullptr);
    if (rc != 0) return rc;
  }
  int rc = ZLVdelqconstrs(p, static_cast<int>(split.size()), split.data());
  if (rc == 0) rc = ZLVupdatemodel(p);
  return rc;
}

int preqtermsprod(ZLVmodel *model, ZLVmodel *presolved, int32_t b, int *flaga, int *flagb,
                  int *productrows, workctr *work) {
  *flaga = 0;
  *flagb = 0;
  *productrows = 0;
  if (presolved == nullptr) return 0;
  try {
    return run(model, presolved, b, flaga, flagb, productrows, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int preqtermson(ZLVmodel *model, ZLVmodel *presolved, int32_t b, int *flaga, int *flagb,
                workctr *work) {
  int productrows = 0;
  return preqtermsprod(model, presolved, b, flaga, flagb, &productrows, work);
}

int preqterms(ZLVmodel *model, int32_t b, int *flaga, int *flagb, workctr *work) {
  return preqtermson(model, model->presolved, b, flaga, flagb, work);
}

}  // namespace zelvon
