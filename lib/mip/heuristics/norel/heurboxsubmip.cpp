// The box-restricted elastic sub-model: the columns a box leaves free, the fixed columns folded
// into every constraint, and one continuous elastic column with objective 1 on each constraint
// that the reference point violates, so that the sub-model minimises the violation left within
// the box. Linear rows come from the model's stored form, in which a '>' row is kept negated and
// so is a '<' row; quadratic and bilinear constraints keep their own sense and a '>' one is
// negated here, so that every inequality is built and tested in less-or-equal form.
#include "mip/heuristics/norel/heurboxsubmip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "model/model.h"
#include "model/store/cleanpairs.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "model/store/rowmatrix.h"
#include "model/update/mdlupdate.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double FIXEDTOL = 1e-10;   // ub - lb at most this: the box fixes the column
constexpr double CROSSEDTOL = 1e-6;  // lb above ub by more: the box is empty
constexpr double VIOLTOL = 1e-6;     // reference activity beyond the rhs by more: violated
constexpr double ZEROTOL = 1e-13;    // merged linear entries at most this are dropped

void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

double subbound(double v) {
  if (v <= -1e20) return -ZLV_INFINITY;
  if (v >= 1e20) return ZLV_INFINITY;
  return v;
}

// Adds the elastic column of a violated constraint: continuous, objective 1, bounds [0, 1e100].
int addelastic(ZLVmodel *sub) {
  return ZLVaddvar(sub, 0, nullptr, nullptr, 1.0, 0.0, ZLV_INFINITY, 'C', nullptr);
}

}  // namespace

int heurboxsubrow(double rhs, ZLVenv *env, ZLVmodel *sub, int32_t nmapped, const int32_t *colmap,
                  const double *lb, const double *ub, const char *types, const double *ref,
                  int64_t len, const int32_t *ind, const double *val, char sense, int32_t *ibuf,
                  double *vbuf, int *infeas, int32_t *nelastic, int32_t *nadded, workctr *work) {
  *infeas = 0;
  // A '>' row is built as its negation.
  const double sign = sense == '>' ? -1.0 : 1.0;
  if (sense == '>') {
    sense = '<';
    rhs = -rhs;
  }
  // The reference point's activity over every entry, against the row's own right-hand side.
  const double rhs0 = rhs;
  double a = 0.0;
  int32_t count = 0;
  for (int64_t k = 0; k < len; ++k) {
    const int32_t j = ind != nullptr ? ind[k] : static_cast<int32_t>(k);
    const double v = sign * val[k];
    a += v * ref[j];
    if (colmap[j] < 0) {
      rhs -= v * lb[j];
    } else if (v != 0.0) {
      ibuf[count] = j;
      vbuf[count] = v;
      ++count;
    }
  }
  charge(work, 4.0 * static_cast<double>(len));
  if (count > 0 && sense != '=' && a <= rhs0 + VIOLTOL) {
    int32_t changed = 0;
    const int rc = cutcoeftighten(env, &count, ibuf, vbuf, &rhs, lb, ub, types,
                                  env->par[P_ZELV_PAR_PREPOWER].i, 1, &changed, work);
    if (rc != 0) return rc;
    if (count == 0 && rhs < -env->par[P_FeasibilityTol].d) {
      *infeas = 1;
      return 0;
    }
  }
  for (int32_t k = 0; k < count; ++k) ibuf[k] = colmap[ibuf[k]];
  charge(work, 2.0 * count);
  if (a > rhs0 + VIOLTOL || (sense == '=' && a < rhs0 - VIOLTOL)) {
    const int rc = addelastic(sub);
    if (rc != 0) return rc;
    ibuf[count] = nmapped + *nelastic;
    vbuf[count] = a > rhs0 + VIOLTOL ? -1.0 : 1.0;
    ++count;
    ++*nelastic;
  }
  if (count == 0) return 0;
  const int rc = ZLVaddconstr(sub, count, ibuf, vbuf, sense, rhs, nullptr);
  if (rc != 0) return rc;
  ++*nadded;
  return 0;
}

int heurboxsubmip(ZLVmodel *model, const char *types, const double *ref, ZLVmodel **sub,
                  int32_t *nmapped, int32_t *colmap, const double *lb, const double *ub,
                  workctr *work) {
  *sub = nullptr;
  *nmapped = 0;
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const int32_t n = d->numvars;
  const double feastol = env->par[P_FeasibilityTol].d;
  const int32_t power = env->par[P_ZELV_PAR_PREPOWER].i;
  // Column classification by the box.
  int32_t nmap = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double w = ub[j] - lb[j];
    if (w > FIXEDTOL) {
      colmap[j] = nmap++;
    } else if (w >= -CROSSEDTOL) {
      colmap[j] = -1;
    } else {
      charge(work, 2.0 * (j + 1));
      return 0;
    }
  }
  charge(work, 2.0 * n);
  // Members of the SOS constraints the box leaves open stay columns, so that the constraint can
  // be stated over them.
  std::vector<char> sosopen(static_cast<size_t>(d->numsos), 0);
  for (int32_t s = 0; s < d->numsos; ++s) {
    charge(work, 1.0 + 2.0 * (d->sosbeg[s + 1] - d->sosbeg[s]));
    if (sosboundsok(model, s, lb, ub) != 0) continue;
    sosopen[s] = 1;
    for (int32_t q = d->sosbeg[s]; q < d->sosbeg[s + 1]; ++q) {
      const int32_t j = d->sosind[q];
      if (colmap[j] < 0) colmap[j] = nmap++;
    }
  }
  // The mapped columns with their box bounds and types, objective 0.
  std::vector<double> clb(static_cast<size_t>(nmap)), cub(static_cast<size_t>(nmap));
  std::vector<char> ctype(static_cast<size_t>(nmap));
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = colmap[j];
    if (c < 0) continue;
    clb[c] = subbound(lb[j]);
    cub[c] = subbound(ub[j]);
    ctype[c] = types[j];
  }
  charge(work, 3.0 * n);
  if (d->numconstrs > 0 && d->rowbeg == nullptr) {
    const int rc = statrowmatrix(model);
    if (rc != 0) return rc;
  }
  int rc =
      mdlnewwithvars(env, sub, 0, nullptr, nmap, nullptr, nmap > 0 ? clb.data() : nullptr,
                     nmap > 0 ? cub.data() : nullptr, nmap > 0 ? ctype.data() : nullptr, nullptr);
  if (rc != 0) return rc;
  ZLVmodel *m = *sub;
  m->env->par[P_UpdateMode].i = 1;
  auto none = [&]() {
    mdlfree(sub);
    return 0;
  };

  // Buffers: the longest row is at most n entries, a quadratic constraint contributes at most
  // its linear and its quadratic terms, plus one for the elastic column.
  int64_t longest = n;
  for (int32_t k = 0; k < d->numqconstrs; ++k) {
    longest = std::max<int64_t>(
        longest, (d->qclbeg[k + 1] - d->qclbeg[k]) + (d->qcqbeg[k + 1] - d->qcqbeg[k]));
  }
  for (int32_t k = 0; k < d->numbilinear; ++k) {
    longest = std::max<int64_t>(longest, d->bilinbeg[k + 1] - d->bilinbeg[k] + 1);
  }
  std::vector<int32_t> ibuf(static_cast<size_t>(longest + 1));
  std::vector<double> vbuf(static_cast<size_t>(longest + 1));
  int32_t nelastic = 0, nadded = 0;
  int infeas = 0;

  // Linear rows in their stored form: '>' rows are stored negated and read as '<'.
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    const int64_t b = d->rowbeg[i];
    const int64_t e = d->rowend != nullptr ? d->rowend[i] : d->rowbeg[i + 1];
    const char sense = d->sense[i] == '=' ? '=' : '<';
    rc = heurboxsubrow(d->rhs[i], env, m, nmap, colmap, lb, ub, types, ref, e - b, d->rowind + b,
                       d->rowval + b, sense, ibuf.data(), vbuf.data(), &infeas, &nelastic, &nadded,
                       work);
    if (rc != 0) return rc;
    if (infeas != 0) return none();
  }
  // The objective cutoff as a row over the objective vector (the constant moves to the rhs).
  const double cutoff = env->par[P_Cutoff].d;
  if (cutoff < 1e100 && modelhasqobj(model) == 0) {
    rc = heurboxsubrow(cutoff - d->objcon, env, m, nmap, colmap, lb, ub, types, ref, n, nullptr,
                       d->obj, '<', ibuf.data(), vbuf.data(), &infeas, &nelastic, &nadded, work);
    if (rc != 0) return rc;
    if (infeas != 0) return none();
  }
  // The open SOS constraints over their members' sub-model columns.
  for (int32_t s = 0; s < d->numsos; ++s) {
    if (sosopen[s] == 0) continue;
    const int32_t beg = d->sosbeg[s], cnt = d->sosbeg[s + 1] - beg;
    for (int32_t q = 0; q < cnt; ++q) ibuf[q] = colmap[d->sosind[beg + q]];
    int type = d->sostype[s];
    int start = 0;
    rc = ZLVaddsos(m, 1, cnt, &type, &start, ibuf.data(), d->sosweight + beg);
    if (rc != 0) return rc;
    charge(work, 3.0 * cnt);
  }

  // Quadratic and bilinear constraints: fixed columns substituted, one-fixed products become
  // linear terms, a '>' constraint is negated into '<' form.
  std::vector<int32_t> qr, qc;
  std::vector<double> qv;
  // Adds one constraint from its linear buffer (ibuf/vbuf, model indices, count entries), its
  // quadratic terms qr/qc/qv (model indices), sense and rhs r (fixed columns folded in); a is the
  // reference activity and r0 the constraint's own right-hand side.
  auto addnonlinear = [&](int32_t count, char sense, double r, double a, double r0) -> int {
    int32_t dropped = 0;
    statcleanpairs(&count, ibuf.data(), vbuf.data(), &dropped, 1, ZEROTOL);
    int32_t nq = static_cast<int32_t>(qr.size());
    if (nq > 0) statcleantriples(&nq, qr.data(), qc.data(), qv.data(), &dropped, 0.0);
    charge(work, 3.0 * (count + nq));
    if (nq == 0 && sense != '=' && a <= r0 + VIOLTOL) {
      int32_t changed = 0;
      if (count > 0) {
        const int trc = cutcoeftighten(env, &count, ibuf.data(), vbuf.data(), &r, lb, ub, types,
                                       power, 1, &changed, work);
        if (trc != 0) return trc;
      }
      if (count == 0 && r < -feastol) {
        infeas = 1;
        return 0;
      }
    }
    for (int32_t k = 0; k < count; ++k) ibuf[k] = colmap[ibuf[k]];
    for (int32_t k = 0; k < nq; ++k) {
      qr[k] = colmap[qr[k]];
      qc[k] = colmap[qc[k]];
    }
    if (a > r0 + VIOLTOL || (sense == '=' && a < r0 - VIOLTOL)) {
      const int erc = addelastic(m);
      if (erc != 0) return erc;
      ibuf[count] = nmap + nelastic;
      vbuf[count] = a > r0 + VIOLTOL ? -1.0 : 1.0;
      ++count;
      ++nelastic;
    }
    if (nq > 0) {
      return ZLVaddqconstr(m, count, ibuf.data(), vbuf.data(), nq, qr.data(), qc.data(), qv.data(),
                           sense, r, nullptr);
    }
    if (count > 0) return ZLVaddconstr(m, count, ibuf.data(), vbuf.data(), sense, r, nullptr);
    if ((r > VIOLTOL && sense != '<') || (r < -VIOLTOL && sense != '>')) infeas = 1;
    return 0;
  };
  // One linear term of a quadratic or bilinear constraint: folded when fixed, else buffered.
  auto linterm = [&](int32_t j, double v, int32_t *count, double *r) {
    if (colmap[j] < 0) {
      *r -= v * lb[j];
    } else {
      ibuf[*count] = j;
      vbuf[*count] = v;
      ++*count;
    }
  };
  // One product term c x_i x_j.
  auto product = [&](int32_t i, int32_t j, double c, int32_t *count, double *r) {
    if (colmap[i] < 0 && colmap[j] < 0) {
      *r -= c * lb[i] * lb[j];
    } else if (colmap[i] < 0) {
      linterm(j, c * lb[i], count, r);
    } else if (colmap[j] < 0) {
      linterm(i, c * lb[j], count, r);
    } else {
      qr.push_back(i);
      qc.push_back(j);
      qv.push_back(c);
    }
  };
  for (int32_t k = 0; k < d->numqconstrs; ++k) {
    const double sign = d->qcsense[k] == '>' ? -1.0 : 1.0;
    const char sense = d->qcsense[k] == '=' ? '=' : '<';
    double r = sign * d->qcrhs[k], a = 0.0;
    int32_t count = 0;
    qr.clear();
    qc.clear();
    qv.clear();
    for (int32_t p = d->qclbeg[k]; p < d->qclbeg[k + 1]; ++p) {
      const double v = sign * d->qclval[p];
      a += v * ref[d->qclind[p]];
      linterm(d->qclind[p], v, &count, &r);
    }
    for (int32_t p = d->qcqbeg[k]; p < d->qcqbeg[k + 1]; ++p) {
      const double v = sign * d->qcqval[p];
      a += v * ref[d->qcqrow[p]] * ref[d->qcqcol[p]];
      product(d->qcqrow[p], d->qcqcol[p], v, &count, &r);
    }
    charge(work, 4.0 * (d->qclbeg[k + 1] - d->qclbeg[k] + d->qcqbeg[k + 1] - d->qcqbeg[k]));
    rc = addnonlinear(count, sense, r, a, sign * d->qcrhs[k]);
    if (rc != 0) return rc;
    if (infeas != 0) return none();
  }
  for (int32_t k = 0; k < d->numbilinear; ++k) {
    const double sign = d->bilinsense[k] == '>' ? -1.0 : 1.0;
    const char sense = d->bilinsense[k] == '=' ? '=' : '<';
    double r = sign * d->bilinrhs[k];
    const double c = sign * d->bilincoef[k];
    const int32_t left = d->bilinleft[k], right = d->bilinright[k];
    double a = c * ref[left] * ref[right];
    int32_t count = 0;
    qr.clear();
    qc.clear();
    qv.clear();
    for (int32_t p = d->bilinbeg[k]; p < d->bilinbeg[k + 1]; ++p) {
      const double v = sign * d->bilinval[p];
      a += v * ref[d->bilinind[p]];
      linterm(d->bilinind[p], v, &count, &r);
    }
    product(left, right, c, &count, &r);
    charge(work, 4.0 * (d->bilinbeg[k + 1] - d->bilinbeg[k] + 1));
    rc = addnonlinear(count, sense, r, a, sign * d->bilinrhs[k]);
    if (rc != 0) return rc;
    if (infeas != 0) return none();
  }
  rc = mdlupdate(m);
  if (rc != 0) return rc;
  *nmapped = nmap;
  return 0;
}

}  // namespace zelvon
