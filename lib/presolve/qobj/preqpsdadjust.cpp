// Repair of a non-convex quadratic objective on the presolved model. An integer column x of
// small range in the objective becomes x = sum v z_v over one binary z_v per non-zero value v,
// at most one of them set, so that x^2 = sum v^2 z_v is linear on the binaries; a square of a
// binary is the binary itself. While the step runs, such columns carry type 'B' so that the
// convexity test treats their diagonal terms as free, and the linear objective array collects
// only the coefficients of x^2 that move out of Q (for a true binary x^2 = x); the expansion
// then puts v^2 times that coefficient on each z_v.
#include <cmath>
#include <new>
#include <vector>

#include "barrier/psd/barpsd.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "model/update/mdlupdate.h"
#include "presolve/core/prefix.h"
#include "presolve/qobj/preqobj.h"
#include "presolve/transform/pretrans.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
using ovec = std::vector<T, envallocator<T>>;

// Limits of the step: the largest presolved model it looks at, the widest integer range it
// expands, the most binaries it creates, and the negative square of a continuous column it
// drops as rounding noise.
constexpr int32_t QADJ_MAXCOLS = 5000000;
constexpr double QADJ_MAXRANGE = 100.0;
constexpr double QADJ_MAXBIN = 2e7;
constexpr double QADJ_NEGNOISE = 1e-8;

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// A column expanded into binaries: bounds other than a single value or exactly 0 and 1.
bool expands(double lb, double ub) { return lb != ub && !(lb == 0.0 && ub == 1.0); }

struct qsaved {
  ovec<double> obj;
  ovec<int32_t> qrow, qcol;
  ovec<double> qval;
  int32_t nq = 0;
};

// Puts the linear objective and the quadratic terms back as they were saved.
void restoreq(mdldata *d, const qsaved &s) {
  for (int32_t j = 0; j < static_cast<int32_t>(s.obj.size()); ++j) d->obj[j] = s.obj[j];
  for (int32_t k = 0; k < s.nq; ++k) {
    d->qrow[k] = s.qrow[k];
    d->qcol[k] = s.qcol[k];
    d->qval[k] = s.qval[k];
  }
  d->numqnzs = s.nq;
  d->qobjstate = 0;
}

void restoretypes(mdldata *d, const ovec<uint8_t> &mark) {
  for (int32_t j = 0; j < static_cast<int32_t>(mark.size()); ++j) {
    if (mark[j] == 2) d->vtype[j] = 'I';
  }
}

int run(ZLVmodel *p, pretrans *t, workctr *work, ovec<uint8_t> &mark, qsaved &saved,
        bool *typeschanged, bool *qchanged) {
  ZLVenv *env = p->env;
  mdldata *d = p->data;
  const int32_t n = d->numvars;
  const int32_t nq = d->numqnzs;
  if (n > QADJ_MAXCOLS || d->vtype == nullptr) return ZLV_ERROR_Q_NOT_PSD;
  mark.assign(static_cast<size_t>(n), 0);
  bool alldiag = true;
  for (int32_t k = 0; k < nq; ++k) {
    mark[d->qrow[k]] = mark[d->qcol[k]] = 1;
    if (d->qrow[k] != d->qcol[k]) alldiag = false;
  }
  charge(work, 2.0 * nq);
  int32_t converted = 0;
  double nbin = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (mark[j] == 0 || d->vtype[j] != 'I') continue;
    const double lb = d->lb[j], ub = d->ub[j];
    if (!(ub <= QADJ_MAXRANGE && lb >= -QADJ_MAXRANGE)) continue;
    if (std::floor(lb) != lb || std::floor(ub) != ub) continue;
    d->vtype[j] = 'B';
    mark[j] = 2;
    *typeschanged = true;
    ++converted;
    if (expands(lb, ub)) nbin += lb * ub > 0 ? ub - lb + 1 : ub - lb;
  }
  charge(work, n);
  if (converted == 0 || nbin > QADJ_MAXBIN) return ZLV_ERROR_Q_NOT_PSD;
  const auto nnew = static_cast<int32_t>(nbin);
  // Everything the step needs is allocated before the model changes.
  saved.obj.assign(d->obj, d->obj + n);
  saved.qrow.assign(d->qrow, d->qrow + nq);
  saved.qcol.assign(d->qcol, d->qcol + nq);
  saved.qval.assign(d->qval, d->qval + nq);
  saved.nq = nq;
  ovec<double> newobj(static_cast<size_t>(nnew) + 1, 0.0, envallocator<double>(env));
  ovec<double> newlb(static_cast<size_t>(nnew) + 1, 0.0, envallocator<double>(env));
  ovec<double> newub(static_cast<size_t>(nnew) + 1, 1.0, envallocator<double>(env));
  ovec<char> newtype(static_cast<size_t>(nnew) + 1, 'B', envallocator<char>(env));
  ovec<int32_t> ind(static_cast<size_t>(QADJ_MAXRANGE * 2 + 2), 0, envallocator<int32_t>(env));
  ovec<double> val(ind.size(), 0.0, envallocator<double>(env));
  *qchanged = true;
  for (int32_t j = 0; j < n; ++j) d->obj[j] = 0.0;
  int rc = 0;
  if (alldiag) {
    int32_t kept = 0;
    for (int32_t k = 0; k < nq; ++k) {
      const int32_t j = d->qrow[k];
      const double v = d->qval[k];
      if (d->vtype[j] == 'B') {
        d->obj[j] += v / 2;
        continue;
      }
      if (v < -QADJ_NEGNOISE) return ZLV_ERROR_Q_NOT_PSD;
      if (v < 0) continue;
      d->qrow[kept] = j;
      d->qcol[kept] = j;
      d->qval[kept] = v;
      ++kept;
    }
    d->numqnzs = kept;
    d->qobjstate = 0;
    charge(work, 3.0 * nq);
  } else {
    rc = barobjqpsd(p, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
    d = p->data;
    if (rc != 0 && rc != ZLV_ERROR_Q_NOT_PSD) return rc;
    if (rc == ZLV_ERROR_Q_NOT_PSD) {
      const double psdtol = env->par[P_PSDTol].d;
      for (int32_t k = 0; k < d->numqnzs; ++k) {
        const int32_t j = d->qrow[k];
        if (j != d->qcol[k] || mark[j] == 0) continue;
        d->qval[k] += psdtol;
        d->obj[j] -= psdtol / 2;
      }
      d->qobjstate = 0;
      charge(work, 2.0 * d->numqnzs);
      rc = barobjqpsd(p, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
      d = p->data;
      if (rc != 0) return rc;
      logmsg(env, "Most q diagonal terms adjusted by PSDTOL=%g, final obj. value may change\n",
             psdtol);
    }
  }
  // The converted columns become integer again; the expanded ones hand the coefficient of their
  // square to their binaries. A column fixed at c keeps L c^2 as the linear term L c.
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  int32_t next = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (mark[j] != 2) continue;
    d->vtype[j] = 'I';
    const double lb = d->lb[j], ub = d->ub[j];
    if (!expands(lb, ub)) {
      if (lb == ub) d->obj[j] *= lb;
      continue;
    }
    for (double v = lb; v <= ub; v += 1.0) {
      if (v == 0.0) continue;
      newobj[next++] = v * v * sense * d->obj[j];
    }
    d->obj[j] = 0.0;
  }
  *typeschanged = false;
  for (int32_t j = 0; j < n; ++j) d->obj[j] += saved.obj[j];
  charge(work, 2.0 * n + nnew);
  if (nnew == 0) {
    rc = statrowmatrix(p);
    if (rc == 0) rc = prerowsbinlast(p, p->data->vtype, work);
    *qchanged = false;
    return rc;
  }
  rc = ZLVaddvars(p, nnew, 0, nullptr, nullptr, nullptr, newobj.data(), newlb.data(), newub.data(),
                  newtype.data(), nullptr);
  if (rc == 0) rc = mdlupdate(p);
  if (rc != 0) return rc;
  d = p->data;
  // x = sum v z_v, and at most one z_v set (exactly one when 0 is not a value of x).
  int32_t z = n;
  for (int32_t j = 0; j < n && rc == 0; ++j) {
    if (mark[j] != 2) continue;
    const double lb = d->lb[j], ub = d->ub[j];
    if (!expands(lb, ub)) continue;
    int32_t cnt = 0;
    for (double v = lb; v <= ub; v += 1.0) {
      if (v == 0.0) continue;
      ind[cnt] = z++;
      val[cnt] = v;
      ++cnt;
    }
    ind[cnt] = j;
    val[cnt] = -1.0;
    rc = ZLVaddconstr(p, cnt + 1, ind.data(), val.data(), '=', 0.0, nullptr);
    for (int32_t i = 0; i < cnt; ++i) val[i] = 1.0;
    const char s = lb <= 0.0 && ub >= 0.0 ? '<' : '=';
    if (rc == 0) rc = ZLVaddconstr(p, cnt, ind.data(), val.data(), s, 1.0, nullptr);
  }
  if (rc == 0) rc = mdlupdate(p);
  if (rc != 0) return rc;
  *qchanged = false;
  t->added1 = nnew;
  charge(work, 4.0 * nnew);
  rc = statrowmatrix(p);
  if (rc == 0) rc = prerowsbinlast(p, p->data->vtype, work);
  return rc;
}

}  // namespace

int preqpsdadjust(ZLVmodel *p, pretrans *t, workctr *work) {
  ZLVenv *env = p->env;
  ovec<uint8_t> mark{envallocator<uint8_t>(env)};
  qsaved saved{ovec<double>(envallocator<double>(env)), ovec<int32_t>(envallocator<int32_t>(env)),
               ovec<int32_t>(envallocator<int32_t>(env)), ovec<double>(envallocator<double>(env)),
               0};
  bool typeschanged = false, qchanged = false;
  int rc = 0;
  try {
    rc = run(p, t, work, mark, saved, &typeschanged, &qchanged);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) {
    if (typeschanged) restoretypes(p->data, mark);
    if (qchanged) restoreq(p->data, saved);
  }
  return rc;
}

}  // namespace zelvon
