// Quadratic constraints over integer columns and constraints left linear: squares of binaries
// become linear terms, constraints without quadratic terms become linear rows, and all-integer
// constraints get their right-hand side rounded down to a multiple of their common divisor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "model/store/cleanpairs.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mipred/premipred.h"
#include "presolve/qcpass/qcmembers.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

bool binary(const prewmodel *w, int32_t j) { return w->coltype != nullptr && w->coltype[j] == 'B'; }

// Columns that take integral values only (semi-continuous ones do not).
bool integral(const prewmodel *w, int32_t j) {
  return w->coltype != nullptr && w->coltype[j] != 'C' && w->coltype[j] != 'S';
}

}  // namespace

int preqcbinsquares(ZLVenv *env, prewmodel *w, workctr *work) {
  static_cast<void>(env);
  // The binary count of the working model may not be current yet; the types are.
  if (w->coltype == nullptr ||
      std::find(w->coltype, w->coltype + w->ncols, 'B') == w->coltype + w->ncols) {
    return 0;
  }
  std::vector<int32_t> inproduct;
  try {
    inproduct.assign(static_cast<size_t>(std::max(w->ncols, 1)), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t k = 0; k < w->nqc; ++k) {
    charge(work, 2.0);
    const int32_t qb = w->qcqbeg[k], qe = w->qcqend[k];
    if (qe == qb) continue;
    bool binsquare = false;
    for (int32_t t = qb; t < qe; ++t) {
      const int32_t i = w->qcqrow[t], j = w->qcqcol[t];
      if (i != j) {
        inproduct[static_cast<size_t>(i)] = k + 1;
        inproduct[static_cast<size_t>(j)] = k + 1;
      } else if (binary(w, j)) {
        binsquare = true;
      }
    }
    charge(work, 3.0 * (qe - qb));
    if (!binsquare) continue;
    // The squares that move, appended behind the linear terms into the slack.
    int32_t moving = 0;
    const auto moves = [&](int32_t t) {
      const int32_t j = w->qcqcol[t];
      return w->qcqrow[t] == j && binary(w, j) &&
             (w->qcqval[t] < 0 || inproduct[static_cast<size_t>(j)] != k + 1);
    };
    for (int32_t t = qb; t < qe; ++t) moving += moves(t) ? 1 : 0;
    if (moving == 0 || w->qclbeg[k + 1] - w->qclend[k] < moving) continue;
    int32_t lend = w->qclend[k];
    int32_t keep = qb;
    for (int32_t t = qb; t < qe; ++t) {
      if (moves(t)) {
        w->qclind[lend] = w->qcqcol[t];
        w->qclval[lend] = w->qcqval[t];
        ++lend;
      } else {
        w->qcqrow[keep] = w->qcqrow[t];
        w->qcqcol[keep] = w->qcqcol[t];
        w->qcqval[keep] = w->qcqval[t];
        ++keep;
      }
    }
    charge(work, 5.0 * (qe - qb));
    w->qcqend[k] = keep;
    int32_t len = lend - w->qclbeg[k];
    statcleanpairs(&len, w->qclind + w->qclbeg[k], w->qclval + w->qclbeg[k], nullptr, 0, 1e-13);
    w->qclend[k] = w->qclbeg[k] + len;
    if (w->chgq != nullptr) {
      for (int32_t t = w->qclbeg[k]; t < w->qclend[k]; ++t) premarkcol(w->chgq, w->qclind[t]);
    }
  }
  return 0;
}

int preqctolinear(ZLVenv *env, prewmodel *w) {
  // New rows go into the linked matrix; on the compressed copies they would be lost.
  if (precsrmatrix(w)) return 0;
  // A fixed column (fixed earlier in this pass, say) is folded into the right-hand side; any
  // other removed column leaves the constraint for the next pass.
  const auto movable = [&](int32_t k) {
    if (w->qcqend[k] != w->qcqbeg[k] || w->qclend[k] == w->qclbeg[k]) return false;
    for (int32_t t = w->qclbeg[k]; t < w->qclend[k]; ++t) {
      const int32_t j = w->qclind[t];
      if (w->colcnt[j] < 0 && w->ub[j] - w->lb[j] > PRE_TINY) return false;
    }
    return true;
  };
  int32_t count = 0;
  for (int32_t k = 0; k < w->nqc; ++k) count += movable(k) ? 1 : 0;
  if (count == 0) return 0;
  int32_t r = w->nrows;
  int rc = preaddrows(env, w, count);
  if (rc != 0) return rc;
  for (int32_t k = 0; k < w->nqc; ++k) {
    if (!movable(k)) continue;
    w->sense[r] = w->qcsense[k];
    w->rhs[r] = w->qcrhs[k];
    for (int32_t t = w->qclbeg[k]; t < w->qclend[k]; ++t) {
      if (w->qclval[t] == 0.0) continue;
      const int32_t j = w->qclind[t];
      if (w->colcnt[j] < 0 || w->ub[j] - w->lb[j] <= PRE_TINY) {
        w->rhs[r] -= w->qclval[t] * w->lb[w->qclind[t]];
        continue;
      }
      rc = preaddnz(env, w, r, w->qclind[t], nullptr, w->qclval[t]);
      if (rc != 0) return rc;
    }
    prerowact(w, env, 1, &r);
    w->qclend[k] = w->qclbeg[k];
    w->qcrhs[k] = 0.0;
    ++w->ndelqc;
    if (w->chgq != nullptr) {
      premarkrow(w->chgq, r);
      premarkrowcols(w->chgq, w, r);
    }
    ++r;
  }
  return 0;
}

void preqcgcdround(prewmodel *w, workctr *work) {
  for (int32_t k = 0; k < w->nqc; ++k) {
    charge(work, 3.0);
    const int32_t qb = w->qcqbeg[k], qe = w->qcqend[k];
    const int32_t lb = w->qclbeg[k], le = w->qclend[k];
    if (w->qcsense[k] != '<' || qe == qb) continue;
    bool allint = true;
    for (int32_t t = qb; t < qe && allint; ++t) {
      charge(work, 4.0);
      allint = integral(w, w->qcqrow[t]) && integral(w, w->qcqcol[t]);
    }
    for (int32_t t = lb; t < le && allint; ++t) {
      charge(work, 3.0);
      allint = integral(w, w->qclind[t]);
    }
    if (!allint) continue;
    double d = realgcdarray(qe - qb, w->qcqval + qb);
    if (d >= 0.001 && le > lb) {
      const double m = realgcdarray(le - lb, w->qclval + lb);
      if (m < 0.001) continue;
      const double pair[2] = {d, m};
      d = realgcdarray(2, pair);
    }
    if (d < 0.001) continue;
    const double rhs = w->qcrhs[k];
    const double r = std::floor(rhs / d + 1e-6) * d;
    if (rhs - r > 1e-6) {
      w->qcrhs[k] = r;
      ++w->ncoefmod;
    }
  }
}

int preqcsos1(ZLVenv *env, prewmodel *w) {
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  double bigm = 0.0;
  presosbigm(env, &bigm, nullptr, nullptr);
  std::vector<int32_t> types, starts, members;
  for (int32_t k = 0; k < w->nqc; ++k) {
    const int32_t qb = w->qcqbeg[k], qe = w->qcqend[k];
    if (w->qcsense[k] != '=' || w->qclend[k] != w->qclbeg[k] || w->qcrhs[k] != 0.0 || qe == qb) {
      continue;
    }
    // Squares are left to the bounds of lone squares: a set would name its column twice.
    bool ok = true;
    for (int32_t t = qb; t < qe && ok; ++t) {
      ok = w->qcqrow[t] != w->qcqcol[t] && w->colcnt[w->qcqrow[t]] >= 0 &&
           w->colcnt[w->qcqcol[t]] >= 0;
    }
    if (!ok) continue;
    if (qe - qb == 1) {
      for (const int32_t j : {w->qcqrow[qb], w->qcqcol[qb]}) {
        ok = ok && std::fabs(w->lb[j]) <= bigm && std::fabs(w->ub[j]) <= bigm;
      }
    } else {
      // Terms of one sign summing to zero are zero each.
      bool nonneg = true, nonpos = true;
      for (int32_t t = qb; t < qe; ++t) {
        const int32_t i = w->qcqrow[t], j = w->qcqcol[t];
        nonneg = nonneg && qtermbound(i, j, w->lb, w->ub, w->qcqval[t], inf) >= 0;
        nonpos = nonpos && qtermbound(i, j, w->lb, w->ub, -w->qcqval[t], inf) >= 0;
      }
      ok = nonneg || nonpos;
    }
    if (!ok) continue;
    types.clear();
    starts.clear();
    members.clear();
    try {
      for (int32_t t = qb; t < qe; ++t) {
        types.push_back(1);
        starts.push_back(static_cast<int32_t>(members.size()));
        members.push_back(w->qcqrow[t]);
        members.push_back(w->qcqcol[t]);
      }
      starts.push_back(static_cast<int32_t>(members.size()));
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    const int rc = preaddsos(env, w, qe - qb, types.data(), starts.data(), members.data());
    if (rc != 0) return rc;
    if (w->chgq != nullptr) {
      for (const int32_t j : members) premarkcol(w->chgq, j);
    }
    w->qcqend[k] = qb;
    ++w->ndelqc;
  }
  return 0;
}

}  // namespace zelvon
