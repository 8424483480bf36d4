// The presolve step for nonlinear rows: simplification of the expression DAG, bound propagation
// through function rows, powers with exponent 0, 1, 2 and -1 rewritten as fixings, linear rows
// and quadratic constraints, duplicate rows removed, trigonometric functions of wide arguments
// moved onto one period, rows that the bounds imply dropped, and '>' rows stored in '<' form.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "env/params/params.h"
#include "nonlinear/dag/nldag.h"
#include "nonlinear/dag/nlsimplify.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mipred/premipred.h"
#include "presolve/quad/prequad.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double PI = std::numbers::pi;

// Exponents within 1e-10 of v, with room for the rounding of a decimal exponent such as
// 2.0000000001, whose binary value lies a few 1e-18 beyond.
bool near(double p, double v) { return std::fabs(p - v) <= 1.0000001e-10; }

// Renews the nonlinear-row marks of the columns after rows were removed or rewritten.
void remark(prewmodel *w) {
  for (int32_t j = 0; j < w->ncols; ++j) w->colflags[j] &= ~PRE_FNLCON;
  nlrowmarkvars(w->nnlcons, w->nlcons, w->colflags);
}

// Marks a column changed and applies its new bounds with the activity update.
void setbounds(prewmodel *w, ZLVenv *env, int32_t j, double nl, double nu) {
  preactbndupd(w, j, w->lb[j], w->ub[j], nl, nu, env->par[P_ZELV_PAR_INFBOUND].d);
  w->lb[j] = nl;
  w->ub[j] = nu;
  if (w->chgq != nullptr) premarkcol(w->chgq, j);
}

// Bound propagation through every function row (stage 3). 0 or 3.
int propagaterows(ZLVenv *env, prewmodel *w) {
  const double tol = env->par[P_FeasibilityTol].d;
  for (int32_t i = 0; i < w->nnlcons; ++i) {
    nlrow *row = w->nlcons[i];
    prework(w, 5.0);
    if (nlrowtype(row) == 6) continue;
    const int32_t y = nlrowresvar(row);
    const int32_t x = nlrowargvar(row);
    if (x < 0) continue;
    double ly = w->lb[y], uy = w->ub[y], lx = w->lb[x], ux = w->ub[x];
    int inf = 0;
    nlrowprop(env, row, w->coltype, &ly, &uy, &lx, &ux, &inf, w->work);
    if (inf != 0) {
      w->infcol = uy - ly < -tol ? y : x;
      return 3;
    }
    // Each of the four bounds is applied on its own when it improves clearly; a crossing of the
    // opposite bound within the tolerance is closed onto that bound.
    auto apply = [&](int32_t j, double nl, double nu) {
      double l = w->lb[j], u = w->ub[j];
      bool changed = false;
      if ((u < 1e30 || nu < 1e20) && nu < u - 1e-6) {
        u = nu < l && nu >= l - tol ? l : nu;
        changed = true;
        ++w->nbndtight;
      }
      if ((l > -1e30 || nl > -1e20) && nl > l + 1e-6) {
        l = nl > u && nl <= u + tol ? u : nl;
        changed = true;
        ++w->nbndtight;
      }
      if (changed) setbounds(w, env, j, l, u);
    };
    apply(y, ly, uy);
    if (x != y) apply(x, lx, ux);
  }
  return 0;
}

// Appends one quadratic constraint with up to one linear and one quadratic term in the working
// model's '<' or '=' form (a '>' constraint is stored negated). 0 or 10001.
int addqc(ZLVenv *env, prewmodel *w, char sense, int32_t lcol, double lval, int32_t qrow,
          int32_t qcol, double qval, double rhs) {
  const int32_t k = w->nqc;
  int rc = preaddqcons(env, w, 1);
  if (rc != 0) return rc;
  const int32_t nl = lcol >= 0 ? 1 : 0;
  const int64_t lend = int64_t{w->qclbeg[k]} + nl + 1;
  const int64_t qend = int64_t{w->qcqbeg[k]} + 1;
  auto grow = [&](auto **arr, int64_t need) {
    using T = std::remove_reference_t<decltype(**arr)>;
    T *p = static_cast<T *>(envrealloc(env, *arr, sizeof(T) * static_cast<size_t>(need)));
    if (p == nullptr) return false;
    *arr = p;
    return true;
  };
  if (!grow(&w->qclind, lend) || !grow(&w->qclval, lend) || !grow(&w->qcqrow, qend) ||
      !grow(&w->qcqcol, qend) || !grow(&w->qcqval, qend)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const double flip = sense == '>' ? -1.0 : 1.0;
  w->qcsense[k] = sense == '=' ? '=' : '<';
  w->qcrhs[k] = flip * rhs;
  auto lp = w->qclbeg[k];
  if (lcol >= 0) {
    w->qclind[lp] = lcol;
    w->qclval[lp++] = flip * lval;
  }
  w->qclend[k] = lp;
  // A linear part keeps room for as many terms as the constraint has quadratic terms.
  ++lp;
  auto qp = w->qcqbeg[k];
  w->qcqrow[qp] = qrow;
  w->qcqcol[qp] = qcol;
  w->qcqval[qp++] = flip * qval;
  w->qcqend[k] = qp;
  w->qclbeg[k + 1] = lp;
  w->qcqbeg[k + 1] = qp;
  if (w->chgq != nullptr) {
    premarkcol(w->chgq, qrow);
    premarkcol(w->chgq, qcol);
    if (lcol >= 0) premarkcol(w->chgq, lcol);
  }
  return 0;
}

// Compacts the row array over the rows whose keep entry is set, freeing the others.
void droprows(ZLVenv *env, prewmodel *w, const std::vector<char> &keep) {
  int32_t kept = 0;
  for (int32_t i = 0; i < w->nnlcons; ++i) {
    if (keep[static_cast<size_t>(i)] != 0) {
      w->nlcons[kept++] = w->nlcons[i];
    } else {
      nlrowfree(env, &w->nlcons[i]);
    }
  }
  w->ndelnlcons += w->nnlcons - kept;
  w->nnlcons = kept;
  remark(w);
}

}  // namespace

int prenlpowrows(ZLVenv *env, prewmodel *w, int32_t flaga, int32_t flagb, workctr *) {
  const double tol = env->par[P_FeasibilityTol].d;
  // The rows that qualify: POW rows with exponent 0, 1, 2, or -1 over a one-signed argument.
  auto qualifies = [&](const nlrow *row) {
    if (nlrowtype(row) != NLF_POW) return false;
    double a = 0.0;
    nlrowget(row, nullptr, nullptr, nullptr, nullptr, &a, nullptr, nullptr);
    if (near(a, 0.0) || near(a, 1.0) || near(a, 2.0)) return true;
    if (!near(a, -1.0) || flaga != 0 || flagb != 0) return false;
    const int32_t x = nlrowargvar(row);
    const double l = w->lb[x], u = w->ub[x];
    return (l >= 0.0 && u <= 1e20) || (l >= -1e20 && u <= 0.0);
  };
  int32_t first = -1;
  for (int32_t i = 0; i < w->nnlcons && first < 0; ++i) {
    prework(w, 3.0);
    if (qualifies(w->nlcons[i])) first = i;
  }
  if (first < 0) return 0;
  std::vector<char> keep(static_cast<size_t>(w->nnlcons), 1);
  // The linear rows y - x (sense) 0 made for exponent 1, added in one block at the end.
  std::vector<int32_t> linres, linarg;
  std::vector<char> linsense;
  int rc = 0;
  for (int32_t i = first; i < w->nnlcons && rc == 0; ++i) {
    prework(w, 2.0);
    const nlrow *row = w->nlcons[i];
    if (!qualifies(row)) continue;
    double a = 0.0;
    char sense = '=';
    int32_t y = -1, x = -1;
    nlrowget(row, nullptr, &sense, &y, &x, &a, nullptr, nullptr);
    keep[static_cast<size_t>(i)] = 0;
    if (near(a, 0.0)) {
      if (w->lb[y] > 1.0 + tol || w->ub[y] < 1.0 - tol) {
        w->infcol = y;
        rc = 3;
        break;
      }
      setbounds(w, env, y, 1.0, 1.0);
    } else if (near(a, 1.0)) {
      if (y != x) {
        linres.push_back(y);
        linarg.push_back(x);
        linsense.push_back(sense);
      }
    } else if (near(a, 2.0)) {
      rc = addqc(env, w, sense, y, 1.0, x, x, -1.0, 0.0);
      prework(w, 15.0);
    } else {
      rc = addqc(env, w, sense, -1, 0.0, std::min(x, y), std::max(x, y), 1.0, 1.0);
      prework(w, 15.0);
    }
  }
  // Rows already rewritten stay rewritten, also on a failure.
  droprows(env, w, keep);
  if (rc != 0) return rc;
  if (!linres.empty()) {
    const auto k = static_cast<int32_t>(linres.size());
    const int32_t r0 = w->nrows;
    rc = preaddrows(env, w, k);
    if (rc != 0) return rc;
    std::vector<int32_t> rows(static_cast<size_t>(k));
    for (int32_t t = 0; t < k && rc == 0; ++t) {
      const int32_t r = r0 + t;
      rows[static_cast<size_t>(t)] = r;
      // y - x (sense) 0, a '>' row stored negated.
      const double flip = linsense[static_cast<size_t>(t)] == '>' ? -1.0 : 1.0;
      w->sense[r] = linsense[static_cast<size_t>(t)] == '=' ? '=' : '<';
      w->rhs[r] = 0.0;
      prenode *node = nullptr;
      rc = preaddnz(env, w, r, linres[static_cast<size_t>(t)], &node, flip);
      if (rc == 0) rc = preaddnz(env, w, r, linarg[static_cast<size_t>(t)], &node, -flip);
      if (w->chgq != nullptr) {
        premarkcol(w->chgq, linres[static_cast<size_t>(t)]);
        premarkcol(w->chgq, linarg[static_cast<size_t>(t)]);
      }
      prework(w, 4.0);
    }
    if (rc != 0) return rc;
    prerowact(w, env, k, rows.data());
  }
  preclrqcmarks(w, w->work);
  premarkqccols(w, w->work);
  return 0;
}

int prenlbigtrig(ZLVenv *env, prewmodel *w, workctr *) {
  // The family of a row: 1 for SIN and COS (period 2 pi), 2 for TAN (period pi), 0 otherwise.
  auto family = [](const nlrow *row) {
    const int t = nlrowtype(row);
    return t == NLF_SIN || t == NLF_COS ? 1 : (t == NLF_TAN ? 2 : 0);
  };
  auto wide = [&](const nlrow *row) {
    const int f = family(row);
    if (f == 0) return false;
    const int32_t x = nlrowargvar(row);
    const double lim = f == 1 ? 20.0 * PI : 5.0 * PI;
    return std::fabs(w->lb[x]) > lim || std::fabs(w->ub[x]) > lim;
  };
  int32_t first = -1;
  for (int32_t i = 0; i < w->nnlcons && first < 0; ++i) {
    prework(w, 1.0);
    if (wide(w->nlcons[i])) first = i;
  }
  if (first < 0) return 0;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  struct entry {
    int32_t arg;
    int fam;
    double klo, khi, zlo, zhi;
    std::vector<int32_t> rows;
  };
  std::vector<entry> entries;
  // The entry of (family, argument) already treated in this call, or -1.
  auto find = [&](int fam, int32_t x) {
    for (size_t e = 0; e < entries.size(); ++e) {
      if (entries[e].fam == fam && entries[e].arg == x) return static_cast<int32_t>(e);
    }
    return int32_t{-1};
  };
  // Rows whose family and argument were already seen with k_lo = k_hi = 0 make no entry.
  std::vector<std::pair<int, int32_t>> skipped;
  for (int32_t i = first; i < w->nnlcons; ++i) {
    prework(w, 3.0);
    nlrow *row = w->nlcons[i];
    if (!wide(row)) continue;
    const int fam = family(row);
    const int32_t x = nlrowargvar(row);
    const int32_t e = find(fam, x);
    if (e >= 0) {
      entries[static_cast<size_t>(e)].rows.push_back(i);
      continue;
    }
    bool seen = false;
    for (const auto &s : skipped) seen = seen || (s.first == fam && s.second == x);
    if (seen) continue;
    const double lb = w->lb[x], ub = w->ub[x];
    entry en{x, fam, 0, 0, 0, 0, {i}};
    if (fam == 1) {
      en.klo = std::floor(lb / (2.0 * PI));
      en.khi = std::floor(ub / (2.0 * PI));
      en.zlo = 0.0;
      en.zhi = 2.0 * PI;
    } else {
      en.klo = std::floor(lb / PI + 0.5);
      en.khi = std::floor(ub / PI + 0.5);
      en.zlo = -1.5707963266948965;
      en.zhi = 1.5707963266948965;
    }
    if (en.klo == 0.0 && en.khi == 0.0) {
      skipped.emplace_back(fam, x);
      continue;
    }
    if (std::fabs(ub) >= 1e30 || std::fabs(en.khi) >= 1e30) en.khi = inf;
    if (std::fabs(lb) >= 1e30 || std::fabs(en.klo) >= 1e30) en.klo = -inf;
    prework(w, 5.0);
    entries.push_back(std::move(en));
  }
  if (entries.empty()) return 0;
  const auto n = static_cast<int32_t>(entries.size());
  const int32_t c0 = w->ncols;
  const int32_t r0 = w->nrows;
  int rc = preaddcols(env, w, 2 * n);
  if (rc == 0) rc = preaddrows(env, w, n);
  if (rc != 0) return rc;
  std::vector<int32_t> rows(static_cast<size_t>(n));
  for (int32_t e = 0; e < n && rc == 0; ++e) {
    const entry &en = entries[static_cast<size_t>(e)];
    const int32_t z = c0 + e;
    const int32_t k = c0 + n + e;
    const int32_t r = r0 + e;
    const double period = en.fam == 1 ? 2.0 * PI : PI;
    w->lb[z] = en.zlo;
    w->ub[z] = en.zhi;
    w->coltype[z] = 'C';
    w->lb[k] = en.klo;
    w->ub[k] = en.khi;
    w->coltype[k] = 'I';
    // z + P k - x = 0: the argument is z shifted by whole periods.
    w->sense[r] = '=';
    w->rhs[r] = 0.0;
    prenode *node = nullptr;
    rc = preaddnz(env, w, r, z, &node, 1.0);
    if (rc == 0) rc = preaddnz(env, w, r, k, &node, period);
    if (rc == 0) rc = preaddnz(env, w, r, en.arg, &node, -1.0);
    if (w->chgq != nullptr) {
      premarkcol(w->chgq, z);
      premarkcol(w->chgq, k);
      premarkcol(w->chgq, en.arg);
    }
    rows[static_cast<size_t>(e)] = r;
    for (int32_t i : en.rows) {
      nlrowsetargvar(w->nlcons[i], z);
      prework(w, 3.0);
    }
    prework(w, 12.0);
  }
  if (rc != 0) return rc;
  prerowact(w, env, n, rows.data());
  remark(w);
  return 0;
}

void prenlimplied(ZLVenv *env, prewmodel *w, workctr *) {
  if (w->nnlcons == 0) return;
  std::vector<char> keep(static_cast<size_t>(w->nnlcons), 1);
  bool any = false;
  for (int32_t i = 0; i < w->nnlcons; ++i) {
    prework(w, 3.0);
    nlrow *row = w->nlcons[i];
    if (nlrowimplied(env, row, w->lb, w->ub, w->work) == 0) continue;
    keep[static_cast<size_t>(i)] = 0;
    any = true;
    if (w->chgq != nullptr) {
      premarkcol(w->chgq, nlrowresvar(row));
      if (nlrowargvar(row) >= 0) premarkcol(w->chgq, nlrowargvar(row));
    }
  }
  if (any) droprows(env, w, keep);
}

void preflipgerows(ZLVenv *env, prewmodel *w, workctr *) {
  // Linear rows and quadratic constraints are kept in '<' or '=' form throughout the working
  // model, so there is no '>' row to turn here; the check guards that form.
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->rowcnt[i] >= 0 && w->sense[i] == '>') {
      for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) e->coef = -e->coef;
      w->rhs[i] = -w->rhs[i];
      w->sense[i] = '<';
      prerowact(w, env, 1, &i);
    }
  }
  for (int32_t k = 0; k < w->nqc; ++k) {
    if (w->qcsense[k] != '>') continue;
    for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) w->qclval[p] = -w->qclval[p];
    for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) w->qcqval[p] = -w->qcqval[p];
    w->qcrhs[k] = -w->qcrhs[k];
    w->qcsense[k] = '<';
  }
}

int prenlcons(ZLVenv *env, prewmodel *w, int32_t flaga, int32_t flagb, int propagate) {
  const parslot *par = env->par;
  workctr *work = w->work;
  int rc = 0;
  // The expression DAG: built when there is none, then simplified and its equations written.
  if (w->nldag == nullptr && w->nnlcons > 0) {
    rc = nldagbuild(env, w, work);
    if (rc != 0) return rc;
  }
  if (w->nldag != nullptr) {
    rc = nlsimplify(env, w, work);
    if (rc == 0) rc = nldageqtorows(env, w, work);
    if (rc != 0) return rc;
  }
  if (par[P_ZELV_PAR_PREBOUND].i == 0 || par[P_Presolve].i == 0) return 0;
  if (propagate != 0) {
    rc = propagaterows(env, w);
    if (rc != 0) return rc;
  }
  if (w->nldag != nullptr) {
    if (par[P_ZELV_PAR_NLDAGPROP].i != 0 && propagate != 0) {
      rc = nldagprop(env, w, work);
      if (rc == 0) rc = nlsimplify(env, w, work);
      if (rc != 0) return rc;
    }
    if (w->nldag != nullptr) {
      rc = nlmanipeqrun(env, w, work);
      if (rc != 0) return rc;
    }
  }
  if (par[P_ZELV_PAR_POWTOSQR].i != 0) {
    rc = prenlpowrows(env, w, flaga, flagb, work);
    if (rc != 0) return rc;
  }
  if (par[P_ZELV_PAR_REMDUPLICATENL].i != 0) {
    rc = nldupfuncs(env, w, work);
    if (rc != 0) return rc;
  }
  if (par[P_ZELV_PAR_HANDLEBIGARGTRIG].i != 0 && par[P_OptimalityTarget].i != 1) {
    rc = prenlbigtrig(env, w, work);
    if (rc != 0) return rc;
  }
  prenlimplied(env, w, work);
  preflipgerows(env, w, work);
  return 0;
}

}  // namespace zelvon
