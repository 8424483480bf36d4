// The cones of the quadratic rewrite: one cone per quadratic constraint (and one for the
// objective of a pure cone model), each member a new column defined by a linear equality row,
// stored either as the model's cone list or as rebuilt quadratic constraints
// -head^2 + sum of member squares <= 0.
#include <algorithm>
#include <cmath>
#include <utility>

#include "barrier/psd/barpsd.h"
#include "env/params/partable.h"
#include "model/update/mdlupdate.h"
#include "presolve/quad/preqxstate.h"
#include "presolve/transform/pretrans.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double TINY = 1e-10;
constexpr double FREE = 1e100;

// What the rewrite adds, collected before the model changes: new columns (indices from n0 on),
// linear rows and the cone member lists.
struct builder {
  explicit builder(ZLVenv *env, int32_t n0)
      : first(n0), lb(envallocator<double>(env)), ub(envallocator<double>(env)),
        obj(envallocator<double>(env)), rbeg(1, 0, envallocator<int32_t>(env)),
        rind(envallocator<int32_t>(env)), rval(envallocator<double>(env)),
        rsense(envallocator<char>(env)), rrhs(envallocator<double>(env)),
        rname(envallocator<const char *>(env)), cbeg(1, 0, envallocator<int32_t>(env)),
        cmem(envallocator<int32_t>(env)) {}
  int32_t first;
  qxvec<double> lb, ub, obj;
  qxvec<int32_t> rbeg, rind;
  qxvec<double> rval;
  qxvec<char> rsense;
  qxvec<double> rrhs;
  qxvec<const char *> rname;
  qxvec<int32_t> cbeg, cmem;

  int32_t col(double lo, double hi, double c = 0.0) {
    lb.push_back(lo);
    ub.push_back(hi);
    obj.push_back(c);
    return first + static_cast<int32_t>(lb.size()) - 1;
  }
  void entry(int32_t j, double v) {
    if (v == 0.0) return;
    rind.push_back(j);
    rval.push_back(v);
  }
  void row(char sense, double rhs, const char *name = nullptr) {
    rbeg.push_back(static_cast<int32_t>(rind.size()));
    rsense.push_back(sense);
    rrhs.push_back(rhs);
    rname.push_back(name);
  }
  // A new member m = sum of the given entries minus rhs, i.e. the row entries - m = rhs.
  void member(int32_t m) { cmem.push_back(m); }
  void endcone() { cbeg.push_back(static_cast<int32_t>(cmem.size())); }
};

// The two members of a product q u v (shifted by wu, wv), head first: for q > 0 the head is the
// half difference, for q <= 0 the half sum, oriented by the heads' intervals.
void productrule(builder &b, double q, int32_t u, int32_t v, double wu, double wv, double lo1,
                 double hi2, double lo2) {
  const double r = std::sqrt(std::fabs(q));
  double a1, b1, a2, b2;
  if (q > 0) {
    const double s = lo1 < hi2 ? 1.0 : -1.0;
    a1 = -0.5 * r * s;
    b1 = 0.5 * r * s;
    a2 = b2 = 0.5 * r;
  } else {
    const double s = lo1 + lo2 >= 0 ? 1.0 : -1.0;
    a1 = b1 = 0.5 * s * r;
    a2 = 0.5 * r;
    b2 = -0.5 * r;
  }
  const int32_t m1 = b.col(0.0, FREE);
  const int32_t m2 = b.col(-FREE, FREE);
  b.entry(m1, -1.0);
  b.entry(u, a1);
  b.entry(v, b1);
  b.row('=', a1 * wu + b1 * wv);
  b.entry(m2, -1.0);
  b.entry(u, a2);
  b.entry(v, b2);
  b.row('=', a2 * wu + b2 * wv);
  b.member(m1);
  b.member(m2);
}

// One member per factor column with a positive pivot: z = sqrt(d) L' x (the placeholder entry
// of an augmented list moves to the right-hand side).
int factormembers(builder &b, const preqxcon &c, int32_t placeholder, qxvec<int32_t> &cols,
                  qxvec<double> &vals) {
  if (c.factor == nullptr) return 0;
  for (int32_t p = 0; p < c.dim; ++p) {
    int32_t cnt = 0;
    double piv = 0.0;
    barpsdcolumn(p, c.work, c.factor, &cnt, &piv, cols.data(), vals.data());
    if (cnt == 0 || !(piv > 0)) continue;
    const double s = std::sqrt(piv);
    const int32_t z = b.col(-FREE, FREE);
    double rhs = 0.0;
    for (int32_t k = 0; k < cnt; ++k) {
      if (cols[k] == placeholder) {
        rhs = -s * vals[k];
      } else {
        b.entry(cols[k], s * vals[k]);
      }
    }
    b.entry(z, -1.0);
    b.row('=', rhs);
    b.member(z);
  }
  return 0;
}

// One member per private square a x^2 behind the coupled part: z = sqrt(a) (x - shift).
void separablemembers(builder &b, const preqxcon &c) {
  const size_t from = c.special >= 0 ? static_cast<size_t>(c.special) + 1 : c.nc;
  for (size_t k = from; k < c.qr.size(); ++k) {
    if (c.qr[k] != c.qc[k] || !(c.qv[k] > 0)) continue;
    const double w = c.rec != nullptr && c.rec->shifts != nullptr ? c.rec->shifts[k] : 0.0;
    const double s = std::sqrt(c.qv[k]);
    const int32_t z = b.col(-FREE, FREE);
    b.entry(c.qr[k], s);
    b.entry(z, -1.0);
    b.row('=', s * w);
    b.member(z);
  }
}

int generalcone(preqxstate &s, builder &b, const preqxcon &c, qxvec<int32_t> &cols,
                qxvec<double> &vals) {
  const double feastol = s.model->env->par[P_FeasibilityTol].d;
  const preqshaperec *r = c.rec;
  if (c.nc == 0 && c.special < 0 && c.lind.empty() && c.rhs <= -feastol) return ZLV_INFEASIBLE;
  const int32_t sp = c.special;
  auto negsquare = [&](double w, bool shifted, double hi) {
    const int32_t t = c.qr[sp];
    const double a = -c.qv[sp];
    const double ra = std::sqrt(a);
    const int32_t z = b.col(0.0, FREE);
    // The head is sqrt(a) |t - w|: a column at or below its shift enters with the other sign.
    const double sz = shifted ? (hi > TINY ? -1.0 : 1.0) : (s.ub[t] <= TINY ? 1.0 : -1.0);
    b.entry(t, ra);
    b.entry(z, sz);
    b.row('=', ra * w);
    b.member(z);
  };
  double constant = 0.0;
  bool hasconstant = false;
  if (r != nullptr && r->shape == 1) {
    negsquare(r->shift1, true, r->hi1);
    constant = r->rhs;
    hasconstant = true;
  } else if (r != nullptr && r->shape == 2) {
    productrule(b, c.qv[sp], r->head1, r->head2, r->shift1, r->shift2, r->lo1, r->hi2, r->lo2);
    constant = r->rhs;
    hasconstant = true;
  } else if (r != nullptr && r->shape == 3) {
    // An indefinite two-column block as -w0^2 + w1^2 of two forms of the shifted heads.
    const int32_t w0 = b.col(0.0, FREE);
    const int32_t w1 = b.col(-FREE, FREE);
    for (auto [w, f] : {std::pair{w0, r->form1}, std::pair{w1, r->form2}}) {
      b.entry(r->head1, f[0]);
      b.entry(r->head2, f[1]);
      b.entry(w, -1.0);
      b.row('=', f[0] * r->shift1 + f[1] * r->shift2);
      b.member(w);
    }
    constant = r->rhs;
    hasconstant = true;
  } else if (r != nullptr && r->shape == 4) {
    // The hub times the linear form of its partners, through a column w for that form.
    const double wlo = r->lo2 <= -1e30 ? -FREE : r->shift2 + r->lo2;
    const double wup = r->hi2 >= 1e30 ? FREE : r->shift2 + r->hi2;
    const int32_t w = b.col(wlo, wup);
    for (int32_t k = 0; k < c.nc; ++k) b.entry(c.qc[k], c.qv[k]);
    b.entry(w, -1.0);
    b.row('=', 0.0);
    productrule(b, 1.0, r->head1, w, r->shift1, r->shift2, r->lo1, r->hi2, r->lo2);
    constant = r->rhs;
    hasconstant = true;
  } else if (r != nullptr && r->shape == 5) {
    // q0 a b + q1 a c + q2 b c = q0 (a + r1 c)(b + r2 c) + rho c^2 with rho = -q1 q2 / q0.
    const double q0 = c.qv[0], q1 = c.qv[1], q2 = c.qv[2];
    const double h = 0.5 * std::sqrt(std::fabs(q0)), g = q0 > 0 ? 1.0 : -1.0;
    const double r1 = r->shift1, r2 = r->shift2;
    const int32_t w0 = b.col(0.0, FREE);
    const int32_t w1 = b.col(-FREE, FREE);
    for (auto [w, sg] : {std::pair{w0, -g}, std::pair{w1, g}}) {
      b.entry(r->head1, h);
      b.entry(r->head2, sg * h);
      const double cc = h * (r1 + sg * r2);
      if (std::fabs(cc) > TINY) b.entry(r->head3, cc);
      b.entry(w, -1.0);
      b.row('=', 0.0);
      b.member(w);
    }
    const double rho = -(q1 * q2) / q0;
    const int32_t z = b.col(-FREE, FREE);
    b.entry(r->head3, std::sqrt(rho));
    b.entry(z, -1.0);
    b.row('=', 0.0);
    b.member(z);
    constant = r->rhs;
    hasconstant = true;
  } else if (sp >= 0 && c.qr[sp] == c.qc[sp]) {
    negsquare(0.0, false, 0.0);
    constant = c.rhs;
    hasconstant = true;
  } else if (sp >= 0) {
    const int32_t u = c.qr[sp], v = c.qc[sp];
    productrule(b, c.qv[sp], u, v, 0.0, 0.0, s.lb[u], s.ub[v], s.lb[v]);
    constant = c.rhs;
    hasconstant = true;
  } else if (!c.lind.empty()) {
    // (rhs - a'x) = (w0 - w1)(w0 + w1) with w0 - w1 = 1.
    const int32_t w0 = b.col(0.0, FREE);
    const int32_t w1 = b.col(-FREE, FREE);
    for (size_t k = 0; k < c.lind.size(); ++k) b.entry(c.lind[k], c.lval[k]);
    b.entry(w0, 2.0);
    b.row('=', c.rhs + 1.0);
    b.entry(w0, 1.0);
    b.entry(w1, -1.0);
    b.row('=', 1.0);
    b.member(w0);
    b.member(w1);
  } else {
    const double root = std::sqrt(std::max(c.rhs, 0.0));
    const bool asrow = (s.socpbounds & 2) != 0 || s.predual >= 1;
    const int32_t w0 = b.col(0.0, asrow ? FREE : root);
    if (asrow) {
      b.entry(w0, 1.0);
      b.row('<', root);
    }
    b.member(w0);
  }
  if (hasconstant && constant < -TINY) {
    const int32_t z = b.col(-FREE, FREE);
    b.entry(z, 1.0);
    b.row('=', std::sqrt(-constant));
    b.member(z);
  }
  if (r != nullptr) {
    separablemembers(b, c);
    factormembers(b, c, s.placeholder, cols, vals);
  } else {
    factormembers(b, c, s.placeholder, cols, vals);
    separablemembers(b, c);
  }
  b.endcone();
  return 0;
}

int emit(preqxstate &s, builder &b) {
  ZLVmodel *q = s.q;
  const int32_t nnew = static_cast<int32_t>(b.lb.size());
  int rc = 0;
  if (nnew > 0) {
    qxvec<int> zero(static_cast<size_t>(nnew) + 1, 0, envallocator<int>(q->env));
    rc = ZLVaddvars(q, nnew, 0, zero.data(), nullptr, nullptr, b.obj.data(), b.lb.data(),
                    b.ub.data(), nullptr, nullptr);
    if (rc == 0) rc = mdlupdate(q);
  }
  for (size_t i = 0; rc == 0 && i + 1 < b.rbeg.size(); ++i) {
    const int32_t at = b.rbeg[i];
    rc = ZLVaddconstr(q, b.rbeg[i + 1] - at, b.rind.data() + at, b.rval.data() + at, b.rsense[i],
                      b.rrhs[i], b.rname[i]);
  }
  const int32_t nqc = q->data->numqconstrs;
  if (rc == 0 && nqc > 0) {
    qxvec<int> all(static_cast<size_t>(nqc), 0, envallocator<int>(q->env));
    for (int32_t i = 0; i < nqc; ++i) all[i] = i;
    rc = ZLVdelqconstrs(q, nqc, all.data());
  }
  if (rc == 0 && s.hasobj) rc = ZLVdelq(q);
  if (rc == 0) rc = mdlupdate(q);
  const int32_t ncones = static_cast<int32_t>(b.cbeg.size()) - 1;
  for (int32_t k = 0; rc == 0 && k < ncones; ++k) {
    const int32_t at = b.cbeg[k], cnt = b.cbeg[k + 1] - at;
    if (s.mode == 0) {
      rc = ZLVaddcone(q, cnt, b.cmem.data() + at);
      continue;
    }
    qxvec<double> coef(static_cast<size_t>(cnt), 1.0, envallocator<double>(q->env));
    if (cnt > 0) coef[0] = -1.0;
    rc = ZLVaddqconstr(q, 0, nullptr, nullptr, cnt, b.cmem.data() + at, b.cmem.data() + at,
                       coef.data(), '<', 0.0, nullptr);
  }
  if (rc == 0 && s.hasobj) {
    // t1 + 0.5 carries the quadratic part of the minimisation objective. The stored constant
    // is in minimisation form; the attribute takes the model's sense.
    const double sense = q->data->objsense < 0 ? -1.0 : 1.0;
    rc = ZLVsetdblattr(q, "ObjCon", sense * (q->data->objcon + 0.5));
  }
  if (rc == 0) rc = mdlupdate(q);
  return rc;
}

}  // namespace

int preqconebuild(preqxstate &s, workctr *) {
  ZLVmodel *q = s.q;
  ZLVenv *env = q->env;
  builder b(env, s.n0);
  qxvec<int32_t> cols(static_cast<size_t>(s.n0) + 2, 0, envallocator<int32_t>(env));
  qxvec<double> vals(static_cast<size_t>(s.n0) + 2, 0.0, envallocator<double>(env));
  const double feastol = s.model->env->par[P_FeasibilityTol].d;
  if (s.hasobj) {
    const preqxcon &o = *s.obj;
    const double sense = q->data->objsense < 0 ? -1.0 : 1.0;
    const int32_t t0 = b.col(0.0, FREE);
    const int32_t t1 = b.col(-FREE, FREE, sense);
    b.entry(t0, 1.0);
    b.entry(t1, -1.0);
    b.row('=', 1.0);
    b.member(t0);
    b.member(t1);
    factormembers(b, o, -1, cols, vals);
    separablemembers(b, o);
    b.endcone();
  }
  for (const preqxcon *cp : s.cons) {
    const preqxcon &c = *cp;
    if (c.kind == QX_LINEAR) {
      if (!c.lind.empty()) {
        for (size_t k = 0; k < c.lind.size(); ++k) b.entry(c.lind[k], c.lval[k]);
        b.row(c.sense, c.rhs, c.name);
      } else if (c.sense == '=' ? std::fabs(c.rhs) > feastol : c.rhs < -feastol) {
        return ZLV_INFEASIBLE;
      }
      continue;
    }
    if (c.kind == QX_HYPERBOLIC) {
      const int32_t x = c.lind[0], y = c.lind[1];
      const int32_t w0 = b.col(0.0, FREE), w1 = b.col(-FREE, FREE), w2 = b.col(-FREE, FREE);
      b.entry(x, 0.5);
      b.entry(w1, -1.0);
      b.row('=', -0.5);
      b.entry(y, -c.hypc);
      b.entry(w2, -1.0);
      b.row('=', 0.0);
      b.entry(y, -c.hypc);
      b.entry(x, -0.5);
      b.entry(w0, -1.0);
      b.row('=', -0.5);
      b.member(w0);
      b.member(w1);
      b.member(w2);
      b.endcone();
      continue;
    }
    int rc = generalcone(s, b, c, cols, vals);
    if (rc != 0) return rc;
  }
  // Bounds that the analysis tightened on the presolved model's own columns.
  for (int32_t j = 0; j < s.n0; ++j) {
    if (s.lb[j] != q->data->lb[j]) {
      int rc = ZLVsetdblattrelement(q, "LB", j, s.lb[j] <= -1e30 ? -FREE : s.lb[j]);
      if (rc != 0) return rc;
    }
    if (s.ub[j] != q->data->ub[j]) {
      int rc = ZLVsetdblattrelement(q, "UB", j, s.ub[j] >= 1e30 ? FREE : s.ub[j]);
      if (rc != 0) return rc;
    }
  }
  int rc = emit(s, b);
  if (rc == 0 && s.trans != nullptr && s.mode == 0) {
    const int32_t added = q->data->numvars - s.n0;
    s.trans->added2 += added;
    s.trans->precols = q->data->numvars;
    s.trans->crushcols = q->data->numvars;
    s.trans->prerows = q->data->numconstrs;
  }
  return rc;
}

}  // namespace zelvon
