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
#include "presolve/core/prerec.h"
#include "presolve/quad/preqxstate.h"
#include "presolve/transform/pretrans.h"
#include "runtime/numeric.h"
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

// Columns of the presolved model used themselves as cone members (pure cone models only): each
// such column enters one cone, rescaled by its member factor; its other bounds go to rows or,
// when the rows imply them, away.
struct directs {
  directs(preqxstate &st, builder &bl)
      : s(st), b(bl), scale(static_cast<size_t>(st.n0), 0.0, envallocator<double>(st.q->env)),
        workcol(static_cast<size_t>(st.n0), -1, envallocator<int32_t>(st.q->env)),
        incone(static_cast<size_t>(st.n0), 0, envallocator<char>(st.q->env)) {
    const mdldata *d = st.q->data;
    const parslot *par = st.model->env->par;
    feastol = par[P_FeasibilityTol].d;
    flags = st.predual > 0 ? 3 : st.socpbounds;
    enabled = st.mode == 0 && d->colscale == nullptr && d->negcols == 0;
    // A column already in one of the model's cones stays out of the new ones.
    if (d->numcones > 0 && d->conebeg != nullptr) {
      for (int32_t p = 0; p < d->conebeg[d->numcones]; ++p) {
        const int32_t j = d->coneind[p];
        if (j >= 0 && j < st.n0) incone[j] = 1;
      }
    }
    if (st.trans != nullptr && st.trans->colmap != nullptr) {
      for (int32_t w = 0; w < st.trans->workcols; ++w) {
        const int32_t j = st.trans->colmap[w];
        if (j >= 0 && j < st.n0) workcol[j] = w;
      }
    }
  }
  preqxstate &s;
  builder &b;
  qxvec<double> scale;      // member factor of a column used itself, 0 when not
  qxvec<int32_t> workcol;   // the transform's column of a presolved column, -1 when none
  qxvec<char> incone;       // member of a cone the model had before
  double feastol = 1e-6;
  int flags = 0;
  bool enabled = false;

  // Column j may enter a cone itself with factor f: not used yet, continuous, its value
  // recoverable after the rescaling, and, as a head, not below zero.
  bool usable(int32_t j, double f, bool head) const {
    if (!enabled || j < 0 || j >= s.n0 || scale[j] != 0.0 || incone[j] != 0 || !(f > 0) ||
        !std::isfinite(f)) {
      return false;
    }
    const mdldata *d = s.q->data;
    if (d->vtype != nullptr && d->vtype[j] != 'C') return false;
    if (f != 1.0 && workcol[j] < 0) return false;
    return !head || s.lb[j] > -feastol;
  }
  // The same for a constraint's member: only while its square counter is positive.
  bool available(int32_t j, double f, bool head) const {
    return usable(j, f, head) && s.sq[j] > 0;
  }
  void use(int32_t j, double f, bool head) {
    preqbndtorows(j, head);
    scale[j] = f;
    if (s.sq[j] > 0) s.sq[j] = -s.sq[j];
    b.member(j);
  }

  // The rows of j change their activity range on the sides its dropped bounds fed.
  void widen(int32_t j, bool lower, bool upper) {
    const mdldata *d = s.q->data;
    for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) {
      const int32_t r = d->vind[p];
      const bool pos = d->vval[p] > 0;
      if ((lower && pos) || (upper && !pos)) s.rmin[r] = -FREE;
      if ((lower && !pos) || (upper && pos)) s.rmax[r] = FREE;
    }
  }

  // Prepares column j for use as a member: bounds the rows imply are dropped, and the others are
  // moved into rows as the bound flags ask. A head keeps the floor 0 that its cone implies.
  void preqbndtorows(int32_t j, bool head) {
    const mdldata *d = s.q->data;
    const double floor = head ? 0.0 : -1e30;
    double &lb = s.lb[j];
    double &ub = s.ub[j];
    if (lb > floor || ub < 1e30) {
      double implo = -1e30, impup = 1e30;
      for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) {
        const int32_t r = d->vind[p];
        const double a = d->vval[p];
        const bool eq = d->sense[r] == '=';
        // Stored rows read activity <= rhs ('>' rows are stored negated), or = rhs.
        if (a > 0) {
          if (s.rmin[r] > -1e100) impup = std::min(impup, lb - s.rmin[r] / a);
          if (eq && s.rmax[r] < 1e100) implo = std::max(implo, ub - s.rmax[r] / a);
        } else if (a < 0) {
          if (s.rmin[r] > -1e100) implo = std::max(implo, ub - s.rmin[r] / a);
          if (eq && s.rmax[r] < 1e100) impup = std::min(impup, lb - s.rmax[r] / a);
        }
      }
      bool droplo = false, dropup = false;
      if (floor < lb && lb > -1e30 && implo >= lb - 1e-7) {
        lb = floor;
        droplo = true;
      }
      if (ub < 1e30 && impup <= ub + 1e-7) {
        ub = 1e30;
        dropup = true;
      }
      if (droplo || dropup) widen(j, droplo, dropup);
    }
    if (head && lb != 0.0 && std::fabs(lb) < feastol) lb = 0.0;
    if (lb > floor && ((flags & 1) != 0 || (ub < 1e30 && (flags & 2) == 0))) {
      b.entry(j, -1.0);
      b.row('<', -lb);
      lb = floor;
    }
    if ((flags & 2) != 0 && ub < 1e30) {
      b.entry(j, 1.0);
      b.row('<', ub);
      ub = 1e30;
    }
  }
};

// Columns whose square stands in many cones or whose matrix column is long are copied into every
// constraint's cone instead of entering one of them themselves, as long as they are few.
void preqdensecopies(preqxstate &s) {
  const mdldata *d = s.q->data;
  int32_t count = 0;
  for (int32_t j = 0; j < s.n0; ++j) {
    if (s.sq[j] > 0 && s.sq[j] + d->vlen[j] >= 1000) ++count;
  }
  if (count == 0 || count > d->numconstrs + d->numqconstrs) return;
  for (int32_t j = 0; j < s.n0; ++j) {
    if (s.sq[j] > 0 && s.sq[j] + d->vlen[j] >= 1000) s.sq[j] = -s.sq[j];
  }
}

// Bounds of the columns of a separable convex constraint that the constraint itself implies are
// dropped. Only columns without a linear term in it qualify: the least activity then does not
// depend on their bounds, so it bounds the rest of the constraint over the widened box too.
void preqdropqcbnds(preqxstate &s, directs &dm, const preqxcon &c, workctr *work) {
  if (c.index < 0 || c.qr.empty()) return;
  const mdldata *d = s.q->data;
  const int32_t i = c.index;
  const double sign = d->qcsense[i] == '>' ? -1.0 : 1.0;
  qxvec<int32_t> lind(d->qclind + d->qclbeg[i], d->qclind + d->qclbeg[i + 1],
                      envallocator<int32_t>(s.q->env));
  qxvec<double> lval(d->qclval + d->qclbeg[i], d->qclval + d->qclbeg[i + 1],
                     envallocator<double>(s.q->env));
  qxvec<int32_t> qr(d->qcqrow + d->qcqbeg[i], d->qcqrow + d->qcqbeg[i + 1],
                    envallocator<int32_t>(s.q->env));
  qxvec<int32_t> qc(d->qcqcol + d->qcqbeg[i], d->qcqcol + d->qcqbeg[i + 1],
                    envallocator<int32_t>(s.q->env));
  qxvec<double> qv(d->qcqval + d->qcqbeg[i], d->qcqval + d->qcqbeg[i + 1],
                   envallocator<double>(s.q->env));
  if (qr.empty()) return;
  for (double &v : lval) v *= sign;
  for (double &v : qv) v *= sign;
  const double rhs = sign * d->qcrhs[i];
  // Every column in one quadratic term only.
  qxvec<int32_t> count(static_cast<size_t>(s.n0), 0, envallocator<int32_t>(s.q->env));
  bool separable = true;
  for (size_t k = 0; k < qr.size() && separable; ++k) {
    if (++count[qr[k]] > 1) separable = false;
    if (qc[k] != qr[k] && ++count[qc[k]] > 1) separable = false;
  }
  if (!separable) return;
  const double m = qrowminact(static_cast<int32_t>(lind.size()), lind.data(), lval.data(),
                              static_cast<int32_t>(qr.size()), qr.data(), qc.data(), qv.data(),
                              s.lb.data(), s.ub.data(), work, 1.0);
  if (m <= -1e100) return;
  for (size_t k = 0; k < lind.size(); ++k) {
    if (lval[k] != 0.0) count[lind[k]] = -1;
  }
  const double gap = m - rhs;
  for (size_t k = 0; k < qr.size(); ++k) {
    const int32_t x = qr[k];
    const double t = qv[k];
    if (qc[k] != x || !(t > 0) || count[x] < 0) continue;
    double &lb = s.lb[x];
    double &ub = s.ub[x];
    if (!(lb < 0 && ub > 0)) continue;
    bool droplo = false, dropup = false;
    if (ub < 1e30 && ub * ub * t + gap >= -1e-6) {
      ub = 1e30;
      dropup = true;
    }
    if (lb > -1e30 && lb * lb * t + gap >= -1e-6) {
      lb = -1e30;
      droplo = true;
    }
    if (droplo || dropup) dm.widen(x, droplo, dropup);
  }
}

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

// One member per private square a x^2 behind the coupled part: z = sqrt(a) (x - shift), or,
// unshifted, x itself when it may still enter a cone (the objective's squares always may).
void separablemembers(builder &b, directs &dm, const preqxcon &c, bool objective) {
  const size_t from = c.special >= 0 ? static_cast<size_t>(c.special) + 1 : c.nc;
  for (size_t k = from; k < c.qr.size(); ++k) {
    if (c.qr[k] != c.qc[k] || !(c.qv[k] > 0)) continue;
    const double w = c.rec != nullptr && c.rec->shifts != nullptr ? c.rec->shifts[k] : 0.0;
    const double s = std::sqrt(c.qv[k]);
    const int32_t x = c.qr[k];
    if (w == 0.0 && (objective ? dm.usable(x, s, false) : dm.available(x, s, false))) {
      dm.use(x, s, false);
      continue;
    }
    const int32_t z = b.col(-FREE, FREE);
    b.entry(x, s);
    b.entry(z, -1.0);
    b.row('=', s * w);
    b.member(z);
  }
}

int generalcone(preqxstate &s, builder &b, directs &dm, const preqxcon &c,
                qxvec<int32_t> &cols, qxvec<double> &vals) {
  const double feastol = s.model->env->par[P_FeasibilityTol].d;
  const preqshaperec *r = c.rec;
  if (c.nc == 0 && c.special < 0 && c.lind.empty() && c.rhs <= -feastol) return ZLV_INFEASIBLE;
  const int32_t sp = c.special;
  auto negsquare = [&](double w, bool shifted, double hi) {
    const int32_t t = c.qr[sp];
    const double a = -c.qv[sp];
    const double ra = std::sqrt(a);
    if (!shifted && dm.available(t, ra, true)) {
      dm.use(t, ra, true);
      return;
    }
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
    negsquare(r->shift1, r->shift1 != 0.0, r->hi1);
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
    if (dm.available(r->head3, std::sqrt(rho), false)) {
      dm.use(r->head3, std::sqrt(rho), false);
    } else {
      const int32_t z = b.col(-FREE, FREE);
      b.entry(r->head3, std::sqrt(rho));
      b.entry(z, -1.0);
      b.row('=', 0.0);
      b.member(z);
    }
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
    separablemembers(b, dm, c, false);
    factormembers(b, c, s.placeholder, cols, vals);
  } else {
    factormembers(b, c, s.placeholder, cols, vals);
    separablemembers(b, dm, c, false);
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

// Pure cone models: every column used itself as a member becomes factor times itself; its
// bounds and objective coefficient follow, its matrix column is divided by the factor, and a
// record on the transform gives its value back.
int rescale(preqxstate &s, directs &dm, bool bounds) {
  ZLVmodel *q = s.q;
  if (bounds) {
    for (int32_t j = 0; j < s.n0; ++j) {
      const double f = dm.scale[j];
      if (f == 0.0 || f == 1.0) continue;
      if (s.lb[j] > -1e30 && s.lb[j] * f > -1e100) s.lb[j] *= f;
      if (s.ub[j] < 1e30 && s.ub[j] * f < 1e100) s.ub[j] *= f;
      const double sense = q->data->objsense < 0 ? -1.0 : 1.0;
      if (q->data->obj[j] != 0.0) {
        int rc = ZLVsetdblattrelement(q, "Obj", j, sense * q->data->obj[j] / f);
        if (rc != 0) return rc;
      }
      if (s.trans != nullptr && dm.workcol[j] >= 0) {
        const int rc = prerec09b(q->env, s.trans, dm.workcol[j], 1.0 / f);
        if (rc != 0) return rc;
      }
    }
    return 0;
  }
  // After the additions: the whole matrix column, new rows included.
  qxvec<int> ci(envallocator<int>(q->env)), vi(envallocator<int>(q->env));
  qxvec<double> vv(envallocator<double>(q->env));
  const mdldata *d = q->data;
  for (int32_t j = 0; j < s.n0; ++j) {
    const double f = dm.scale[j];
    if (f == 0.0 || f == 1.0) continue;
    for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) {
      const double a = d->vval[p];
      ci.push_back(d->vind[p]);
      vi.push_back(j);
      vv.push_back(std::fabs(a) > f * 1e-13 ? a / f : 0.0);
    }
  }
  if (ci.empty()) return 0;
  int rc = ZLVchgcoeffs(q, static_cast<int>(ci.size()), ci.data(), vi.data(), vv.data());
  if (rc == 0) rc = mdlupdate(q);
  return rc;
}

}  // namespace

int preqconebuild(preqxstate &s, workctr *work) {
  ZLVmodel *q = s.q;
  ZLVenv *env = q->env;
  builder b(env, s.n0);
  directs dm(s, b);
  if (s.mode == 0) preqdensecopies(s);
  // Bounds that separable constraints imply go first, so that no member keeps a row for a bound
  // that a later constraint makes redundant.
  for (const preqxcon *cp : s.cons) {
    if (cp->kind == QX_GENERAL) preqdropqcbnds(s, dm, *cp, work);
  }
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
    separablemembers(b, dm, o, true);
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
    int rc = generalcone(s, b, dm, c, cols, vals);
    if (rc != 0) return rc;
  }
  int rc = rescale(s, dm, true);
  if (rc != 0) return rc;
  // Bounds that the analysis tightened, dropped or rescaled on the presolved model's own columns.
  for (int32_t j = 0; j < s.n0; ++j) {
    if (s.lb[j] != q->data->lb[j]) {
      rc = ZLVsetdblattrelement(q, "LB", j, s.lb[j] <= -1e30 ? -FREE : s.lb[j]);
      if (rc != 0) return rc;
    }
    if (s.ub[j] != q->data->ub[j]) {
      rc = ZLVsetdblattrelement(q, "UB", j, s.ub[j] >= 1e30 ? FREE : s.ub[j]);
      if (rc != 0) return rc;
    }
  }
  rc = emit(s, b);
  if (rc == 0) rc = rescale(s, dm, false);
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
