// Sparsification of a cut before it is filed: multiples of the problem's equality rows are added
// to the cut when that cancels more of its entries than it creates. The cut stays valid (an
// equality holds at every point) and gets shorter, which makes every later LP that carries it
// cheaper. Rows are taken only when the coefficients stay within a dynamism bound, and a cut
// without continuous columns never takes a row that brings one (nor a general integer when it
// has none), so integral cuts stay integral in kind.
#include "mip/cuts/cutsparsify.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A column in more equality rows than this adds to the density estimate instead of to the
// rows' shared counts.
constexpr int32_t SHORTCOLUMN = 100;
constexpr double ZERO = 1e-13;
constexpr double MAXMULTIPLIER = 10000.0;
constexpr double MINDYNAMISM = 10000.0;
// Row classification bits: the row holds a general integer, a column neither binary nor
// general integer.
constexpr uint8_t ROWGENINT = 0x20;
constexpr uint8_t ROWOTHER = 0x40;

}  // namespace

struct cutsparse {
  int32_t neq = 0;                // equality rows
  std::vector<int64_t> colbeg;    // n + 1: the equality rows of column j are
  std::vector<int32_t> colrows;   //   colrows[colbeg[j] .. colbeg[j + 1])
  std::vector<double> rowmin;     // m: smallest and largest coefficient magnitude
  std::vector<double> rowmax;
  std::vector<uint8_t> rowflags;  // m
};

void cutsparsefree(ZLVenv *env, cutsparse **sparseP) {
  if (*sparseP == nullptr) return;
  (*sparseP)->~cutsparse();
  envfree(env, *sparseP);
  *sparseP = nullptr;
}

namespace {

int buildsparse(const mipsearch *s, cutsparse **out) {
  ZLVenv *env = mipenv(s);
  void *mem = envcalloc(env, 1, sizeof(cutsparse));
  if (mem == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto *sp = new (mem) cutsparse{};
  const mipprob &p = s->prob;
  sp->rowmin.assign(static_cast<size_t>(p.m), 0.0);
  sp->rowmax.assign(static_cast<size_t>(p.m), 0.0);
  sp->rowflags.assign(static_cast<size_t>(p.m), 0);
  for (int32_t i = 0; i < p.m; ++i) {
    double lo = INFINITY, hi = 0.0;
    uint8_t flags = 0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const double a = std::fabs(p.rval[k]);
      lo = std::min(lo, a);
      hi = std::max(hi, a);
      const int32_t j = p.rind[k];
      const bool binary = p.vtype[j] != 'C' && p.lb[j] >= 0.0 && p.ub[j] <= 1.0;
      if (p.vtype[j] == 'C') {
        flags |= ROWOTHER;
      } else if (!binary) {
        flags |= ROWGENINT;
      }
    }
    sp->rowmin[static_cast<size_t>(i)] = std::isfinite(lo) ? lo : 0.0;
    sp->rowmax[static_cast<size_t>(i)] = hi;
    sp->rowflags[static_cast<size_t>(i)] = flags;
    if (p.sense[i] == '=') ++sp->neq;
  }
  sp->colbeg.assign(static_cast<size_t>(p.n) + 1, 0);
  for (int32_t j = 0; j < p.n; ++j) {
    int64_t c = 0;
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) c += p.sense[p.cind[k]] == '=' ? 1 : 0;
    sp->colbeg[static_cast<size_t>(j) + 1] = sp->colbeg[static_cast<size_t>(j)] + c;
  }
  sp->colrows.reserve(static_cast<size_t>(sp->colbeg.back()));
  for (int32_t j = 0; j < p.n; ++j) {
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
      if (p.sense[p.cind[k]] == '=') sp->colrows.push_back(p.cind[k]);
    }
  }
  *out = sp;
  return 0;
}

}  // namespace

int cutsparsify(mipsearch *s, cutsparse **sparseP, std::vector<int32_t> *ind,
                std::vector<double> *val, double *rhs, workctr *work) {
  const mipprob &p = s->prob;
  const size_t len0 = ind->size();
  if (len0 < 2 || p.m == 0) return 0;
  if (*sparseP == nullptr) {
    const int rc = buildsparse(s, sparseP);
    if (rc != 0) return rc;
  }
  const cutsparse &sp = **sparseP;
  if (sp.neq == 0) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  auto fixed = [&](int32_t j) { return ub[j] - lb[j] <= ZERO; };
  double units = 0.0;
  // Rows sharing columns with the cut, and the candidates among them in the order found.
  std::vector<int32_t> shared(static_cast<size_t>(p.m), 0);
  std::vector<char> iscand(static_cast<size_t>(p.m), 0);
  std::vector<int32_t> cand;
  double density = 0.0;
  auto rowlen = [&](int32_t i) { return static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]); };
  auto meet = [&](int32_t j) {
    const int64_t b = sp.colbeg[static_cast<size_t>(j)];
    const int64_t e = sp.colbeg[static_cast<size_t>(j) + 1];
    units += static_cast<double>(e - b) + 1.0;
    if (e - b > SHORTCOLUMN) {
      density += static_cast<double>(e - b) / sp.neq;
      return;
    }
    for (int64_t k = b; k < e; ++k) {
      const int32_t i = sp.colrows[static_cast<size_t>(k)];
      ++shared[static_cast<size_t>(i)];
      if (iscand[static_cast<size_t>(i)] == 0 && 2.0 * (shared[static_cast<size_t>(i)] + density) > rowlen(i)) {
        iscand[static_cast<size_t>(i)] = 1;
        cand.push_back(i);
      }
    }
  };
  bool hascont = false, hasgenint = false;
  double W = 0.0, w = INFINITY;
  for (size_t t = 0; t < len0; ++t) {
    const int32_t j = (*ind)[t];
    if (p.vtype[j] == 'C') {
      hascont = true;
    } else if (p.lb[j] < 0.0 || p.ub[j] > 1.0) {
      hasgenint = true;
    }
    const double a = std::fabs((*val)[t]);
    W = std::max(W, a);
    w = std::min(w, a);
  }
  if (!(w > 0.0)) return 0;
  for (size_t t = 0; t < len0; ++t) meet((*ind)[t]);
  if (cand.empty()) {
    if (work != nullptr) workadd(work, units * work->rate);
    return 0;
  }
  // The cut spread out; incut marks the columns it holds (cancelled ones stay marked).
  std::vector<double> dense(static_cast<size_t>(p.n), 0.0);
  std::vector<char> incut(static_cast<size_t>(p.n), 0);
  std::vector<int32_t> cols(ind->begin(), ind->end());
  for (size_t t = 0; t < len0; ++t) {
    dense[static_cast<size_t>((*ind)[t])] += (*val)[t];
    incut[static_cast<size_t>((*ind)[t])] = 1;
  }
  double r = *rhs;
  const double D = std::max(10.0 * W / w, MINDYNAMISM);
  int64_t cutlen = static_cast<int64_t>(len0);
  std::vector<double> lambdas;
  for (size_t c = 0; c < cand.size(); ++c) {
    const int32_t i = cand[c];
    const size_t iu = static_cast<size_t>(i);
    if (rowlen(i) >= 2.0 * static_cast<double>(cutlen)) continue;
    if (sp.rowmax[iu] > D * sp.rowmin[iu]) continue;
    if (!hascont && ((sp.rowflags[iu] & ROWOTHER) != 0 ||
                     ((sp.rowflags[iu] & ROWGENINT) != 0 && !hasgenint))) {
      continue;
    }
    int64_t fills = 0;
    double fillmin = INFINITY, fillmax = 0.0;
    lambdas.clear();
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const int32_t j = p.rind[k];
      if (fixed(j)) continue;
      const double a = p.rval[k];
      const double v = dense[static_cast<size_t>(j)];
      if (std::fabs(v) <= ZERO) {
        ++fills;
        fillmin = std::min(fillmin, std::fabs(a));
        fillmax = std::max(fillmax, std::fabs(a));
      } else {
        const double l = -v / a;
        if (std::fabs(l) <= MAXMULTIPLIER) lambdas.push_back(l);
      }
    }
    units += rowlen(i);
    if (fills >= static_cast<int64_t>(lambdas.size())) continue;
    std::sort(lambdas.begin(), lambdas.end());
    // The longest run of equal multipliers whose fill-in stays within the dynamism bound.
    size_t bestlen = 0;
    double best = 0.0;
    for (size_t a = 0; a < lambdas.size();) {
      size_t b = a + 1;
      const double l = lambdas[a];
      const double tol = ZERO * std::min(std::fabs(l), 1.0);
      while (b < lambdas.size() && lambdas[b] - l <= tol) ++b;
      const double al = std::fabs(l);
      const bool admissible = fills == 0 || (fillmin * al >= W / D && fillmax * al <= w * D);
      const size_t run = b - a;
      if (admissible && (run > bestlen || (run == bestlen && al < std::fabs(best)))) {
        bestlen = run;
        best = l;
      }
      a = b;
    }
    if (bestlen <= static_cast<size_t>(fills)) continue;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const int32_t j = p.rind[k];
      const size_t ju = static_cast<size_t>(j);
      const double old = dense[ju];
      double now = old + best * p.rval[k];
      if (old != 0.0 && std::fabs(now) <= ZERO * std::fabs(old) + ZERO) {
        now = 0.0;
        --cutlen;
      } else if (std::fabs(old) <= ZERO && std::fabs(now) > ZERO) {
        ++cutlen;
      }
      dense[ju] = now;
      if (incut[ju] == 0) {
        incut[ju] = 1;
        cols.push_back(j);
        meet(j);
      }
    }
    r += best * p.rhs[i];
    units += 2.0 * rowlen(i);
  }
  if (work != nullptr) workadd(work, units * work->rate);
  // The result: its non-fixed entries above the zero tolerance, fixed columns in the rhs.
  int64_t kept = 0;
  double hi = 0.0, lo = INFINITY;
  for (int32_t j : cols) {
    const double v = std::fabs(dense[static_cast<size_t>(j)]);
    if (fixed(j) || v <= ZERO) continue;
    ++kept;
    hi = std::max(hi, v);
    lo = std::min(lo, v);
  }
  if (kept >= static_cast<int64_t>(len0) || hi > D * lo) return 0;
  std::sort(cols.begin(), cols.end());
  ind->clear();
  val->clear();
  for (int32_t j : cols) {
    const double v = dense[static_cast<size_t>(j)];
    if (fixed(j)) {
      r -= v * lb[j];
      continue;
    }
    if (std::fabs(v) <= ZERO) continue;
    ind->push_back(j);
    val->push_back(v);
  }
  *rhs = r;
  return 0;
}

}  // namespace zelvon
