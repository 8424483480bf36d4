// Variable-bound substitution of rows over binary columns.
#include "mip/cuts/cutsubst.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"

namespace zelvon {

namespace {

// Coefficients below this magnitude leave the rewritten row; binaries whose bounds lie closer
// than FIXEDGAP are fixed.
constexpr double TINY = 1e-13;
constexpr double FIXEDGAP = 1e-10;

bool isbinarycol(const char *types, const double *lb, const double *ub, int32_t j) {
  return types[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0;
}

// The derived bounds of one pass and the records written so far.
struct substbuild {
  const mipprob &p;
  const double *lb;
  const double *ub;
  bool binmode;
  cutsubstrec *out;
  // Per side (0 lower, 1 upper) and column: the bound at the point, its kind (0 none, 2 over
  // binaries, 1 over binaries and general integers), its term count and source row direction,
  // and the kind of the record written in an earlier pass.
  std::vector<double> bound[2];
  std::vector<int8_t> kind[2];
  std::vector<double> terms[2];
  std::vector<int32_t> src[2];
  std::vector<int8_t> reckind[2];
  std::vector<int8_t> recpass[2];
  int pass = 0;
  bool full = false;  // the records reached their size cap: the call ends
  cutsubstscratch w;
  double units = 0.0;

  substbuild(const mipprob &prob, const double *l, const double *u, bool mode, cutsubstrec *o)
      : p(prob), lb(l), ub(u), binmode(mode), out(o) {}

  bool fixed(int32_t j) const { return ub[j] - lb[j] <= FIXEDGAP; }
  bool binary(int32_t j) const { return p.vtype[j] == 'B'; }
  // The class of column j on a side: the kind of its bound there, else by its type.
  int cls(const std::vector<int8_t> *kinds, int side, int32_t j) const {
    if (kinds[side][j] != 0) return kinds[side][j];
    return p.vtype[j] == 'C' ? 0 : (p.vtype[j] == 'I' ? 1 : 2);
  }

  void accumulate(int32_t j, double a) {
    if (w.dense[j] == 0.0) w.used.push_back(j);
    const double v = w.dense[j] + a;
    w.dense[j] = v != 0.0 ? v : 1e-300;
  }

  // Writes the record of column j on its side from row direction id (row id, or id - m read
  // negated) with the kind of its derivation: the row over the binaries (and, for kind 1, the
  // general integers) with earlier records substituted and every other column at the bound of
  // least activity, solved for x_j. false when the row gives no finite record.
  bool write(int32_t j, int side, int32_t id, int k, int64_t *room) {
    const int32_t m = p.m;
    const int32_t i = id < m ? id : id - m;
    const double sigma = id < m ? 1.0 : -1.0;
    double c = sigma * p.rhs[i];
    double aj = 0.0;
    bool ok = true;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && ok; ++q) {
      const int32_t col = p.rind[q];
      const double a = sigma * p.rval[q];
      units += 4.0;
      if (col == j) {
        aj += a;
        continue;
      }
      if (fixed(col)) {
        c -= a * lb[col];
        continue;
      }
      if (binary(col)) {
        accumulate(col, -a);
        continue;
      }
      const int cside = a > 0.0 ? 0 : 1;
      const int32_t r = out->pos[cside][col];
      // Records of earlier passes stand in for their columns.
      const int rk = r >= 0 && recpass[cside][col] < pass ? reckind[cside][col] : 0;
      if (rk == 2 || (k == 1 && rk == 1)) {
        const int32_t cnt = out->ints[r];
        c -= a * out->dbls[r];
        for (int32_t t = 1; t <= cnt; ++t) accumulate(out->ints[r + t], -a * out->dbls[r + t]);
        units += 6.0 * cnt;
        continue;
      }
      if (k == 1 && p.vtype[col] == 'I' && rk == 0) {
        accumulate(col, -a);
        continue;
      }
      const double bd = a > 0.0 ? lb[col] : ub[col];
      if (std::fabs(bd) >= MIP_BNDINFTEST) {
        ok = false;
        break;
      }
      c -= a * bd;
    }
    // aj x_j <= c + sum dense x; a term too small to keep leaves at its largest value.
    ok = ok && std::fabs(aj) >= 1e-9 && ((aj > 0.0) == (side == 1));
    const int32_t start = static_cast<int32_t>(out->ints.size());
    int32_t cnt = 0;
    if (ok && static_cast<int64_t>(w.used.size()) + 1 > *room) {
      full = true;
      ok = false;
    }
    if (ok) {
      out->ints.push_back(0);
      out->dbls.push_back(0.0);
    }
    for (const int32_t t : w.used) {
      const double tau = w.dense[t];
      w.dense[t] = 0.0;
      if (!ok) continue;
      if (std::fabs(tau) <= 1e-10) {
        c += tau * (tau > 0.0 ? ub[t] : lb[t]);
        continue;
      }
      out->ints.push_back(t);
      out->dbls.push_back(tau / aj);
      ++cnt;
    }
    w.used.clear();
    units += 6.0 * cnt;
    if (!ok || !std::isfinite(c)) {
      if (static_cast<int32_t>(out->ints.size()) > start) {
        out->ints.resize(static_cast<size_t>(start));
        out->dbls.resize(static_cast<size_t>(start));
      }
      return false;
    }
    out->ints[start] = cnt;
    out->dbls[start] = c / aj;
    out->pos[side][j] = start;
    out->src[side][j] = id;
    reckind[side][j] = static_cast<int8_t>(k);
    recpass[side][j] = static_cast<int8_t>(pass);
    terms[side][j] = cnt;
    *room -= cnt + 1;
    return true;
  }
};

}  // namespace

int cutsubstbuild(const mipsearch *s, const double *x, bool binarymode, const int32_t *vblo,
                  const int32_t *vbup, cutsubstrec *out, double *units) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = p.m;
  for (int side = 0; side < 2; ++side) {
    out->pos[side].assign(static_cast<size_t>(n), -1);
    out->src[side].assign(static_cast<size_t>(n), -1);
  }
  out->ints.clear();
  out->dbls.clear();
  if (n <= 0 || m <= 0) return 0;
  substbuild b(p, mipcurlb(s), mipcurub(s), binarymode, out);
  const double *lb = b.lb;
  const double *ub = b.ub;
  for (int side = 0; side < 2; ++side) {
    b.bound[side].assign(static_cast<size_t>(n), 0.0);
    b.kind[side].assign(static_cast<size_t>(n), 0);
    b.terms[side].assign(static_cast<size_t>(n), 1.0);
    b.src[side].assign(static_cast<size_t>(n), -1);
    b.reckind[side].assign(static_cast<size_t>(n), 0);
    b.recpass[side].assign(static_cast<size_t>(n), 0);
  }
  b.w.dense.assign(static_cast<size_t>(n), 0.0);
  // 1. Start from the simple bounds, tightened by the best implied bound at the point.
  for (int32_t j = 0; j < n; ++j) {
    b.bound[0][j] = lb[j];
    b.bound[1][j] = ub[j];
    for (int side = 0; side < 2; ++side) {
      const int32_t *vb = side == 0 ? vblo : vbup;
      if (vb == nullptr || vb[j] < 0) continue;
      int32_t bin = -1;
      double V = 0.0;
      double t = 0.0;
      mipimplicget(s, vb[j], &bin, &V, &t);
      if (bin < 0 || !(std::fabs(V) < MIP_BNDINFTEST) || !(std::fabs(t) < MIP_BNDINFTEST)) continue;
      const double v = V * x[bin] + t;
      if (side == 0 ? v > b.bound[0][j] : v < b.bound[1][j]) b.bound[side][j] = v;
    }
  }
  b.units += 4.0 * n;
  int64_t room = std::min<int64_t>(2 * p.nnz, 99000000) + 1000000;
  for (int pass = 0; pass < 2; ++pass) {
    b.pass = pass;
    // Classes and term counts as the pass starts.
    const std::vector<int8_t> kinds[2] = {b.kind[0], b.kind[1]};
    const std::vector<double> counts[2] = {b.terms[0], b.terms[1]};
    b.units += 4.0 * n;
    // 2. Derivation: per row direction the bound each non-binary column gets with the
    // binaries (and integers) as terms and every other column at its bound of least activity.
    for (int32_t i = 0; i < m; ++i) {
      double c = p.rhs[i];
      double amax = 0.0;
      double amin = MIP_INF;
      bool nonbinary = false;
      // Per side (0 least, 1 largest activity) and class: term counts, point sums, activities.
      double C[2][3] = {}, P[2][3] = {}, M[2][3] = {};
      for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
        const int32_t j = p.rind[q];
        const double a = p.rval[q];
        if (b.fixed(j)) {
          c -= a * lb[j];
          continue;
        }
        nonbinary = nonbinary || !b.binary(j);
        amax = std::max(amax, std::fabs(a));
        amin = std::min(amin, std::fabs(a));
        for (int S = 0; S < 2; ++S) {
          const int side = (a > 0.0) == (S == 0) ? 0 : 1;
          const int k = b.cls(kinds, side, j);
          C[S][k] += counts[side][j];
          P[S][k] += a * x[j];
          M[S][k] += a * (side == 0 ? lb[j] : ub[j]);
        }
      }
      b.units += 5.0 + 8.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
      if (!nonbinary || !(amin > 1e-9)) continue;
      for (const double sigma : {-1.0, 1.0}) {
        if (sigma < 0.0 && p.sense[i] != '=') continue;
        const int S = sigma > 0.0 ? 0 : 1;
        const int32_t id = sigma > 0.0 ? i : i + m;
        const double beta = sigma * c;
        const double P1 = sigma * P[S][1], P2 = sigma * P[S][2];
        const double M0 = sigma * M[S][0], M1 = sigma * M[S][1];
        const double C1 = C[S][1], C2 = C[S][2];
        if ((binarymode && C2 == 0.0) || C1 + C2 == 0.0) continue;
        const double X = C[S][0] + C1 + C2;
        for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
          const int32_t j = p.rind[q];
          const double a = sigma * p.rval[q];
          b.units += 3.0;
          if (b.fixed(j) || b.binary(j) || std::fabs(a) < 1e-4 || amax > 1000.0 * std::fabs(a)) {
            continue;
          }
          if (out->pos[0][j] >= 0 || out->pos[1][j] >= 0) continue;
          const int side = a < 0.0 ? 0 : 1;
          const double own = a * (a < 0.0 ? ub[j] : lb[j]);
          if (a < 0.0 ? !(ub[j] < 1e10) : !(lb[j] > -1e10)) continue;
          auto offer = [&](double v, int k) {
            if (!(std::fabs(v) < MIP_BNDINFTEST)) return;
            const double cur = b.bound[side][j];
            const bool tighter = side == 0 ? v > cur + 1e-6 : v < cur - 1e-6;
            const bool level = side == 0 ? v > cur - 1e-6 : v < cur + 1e-6;
            if (!tighter && !(level && b.terms[side][j] > X)) return;
            b.bound[side][j] = v;
            b.kind[side][j] = static_cast<int8_t>(k);
            b.terms[side][j] = X;
            b.src[side][j] = id;
          };
          const char type = p.vtype[j];
          if (C2 >= 1.0 && (type == 'C' || (type == 'I' && (C1 == 1.0 || binarymode)))) {
            offer((beta - P2 - (M0 + M1) + own) / a, 2);
          }
          if (!binarymode && type == 'C' && C1 >= 1.0) offer((beta - P2 - P1 - M0 + own) / a, 1);
        }
      }
    }
    // 3. Records of the bounds derived in this pass, in column order.
    int32_t written = 0;
    for (int32_t j = 0; j < n && !b.full; ++j) {
      for (int side = 0; side < 2; ++side) {
        if (b.src[side][j] < 0 || out->pos[side][j] >= 0 || b.kind[side][j] == 0) continue;
        if (b.full) break;
        if (b.write(j, side, b.src[side][j], b.kind[side][j], &room)) {
          ++written;
        } else {
          b.kind[side][j] = 0;
          b.src[side][j] = -1;
          b.terms[side][j] = 1.0;
        }
      }
    }
    if (written == 0 || b.full) break;
  }
  *units += b.units;
  return 0;
}

bool cutvbsubst(const mipsearch *s, const char *types, const double *lb, const double *ub,
                double rhs, double dir, const int32_t *vblo, const int32_t *vbup,
                const cutsubstrec *groups, int32_t ownrow, int32_t len, const int32_t *ind,
                const double *val, cutsubstscratch &w, std::vector<int32_t> *outind,
                std::vector<double> *outval, double *outrhs, double *units) {
  outind->clear();
  outval->clear();
  double b = dir * rhs;
  auto add = [&](int32_t j, double a) {
    if (w.dense[j] == 0.0) w.used.push_back(j);
    // A sum that cancels exactly stays in the list with a value that marks it in use.
    const double v = w.dense[j] + a;
    w.dense[j] = v != 0.0 ? v : 1e-300;
    *units += 6.0;
  };
  bool ok = true;
  for (int32_t t = 0; t < len && ok; ++t) {
    const int32_t j = ind[t];
    const double a = dir * val[t];
    *units += 12.0;
    if (a == 0.0) continue;
    if (isbinarycol(types, lb, ub, j)) {
      add(j, a);
      continue;
    }
    // a x_j >= a * (the bound on the side that lowers the activity).
    const int side = a > 0.0 ? 0 : 1;
    const int32_t g = groups != nullptr && !groups->empty() ? groups->pos[side][j] : -1;
    if (g >= 0 && (ownrow < 0 || groups->src[side][j] % s->prob.m != ownrow)) {
      const int32_t k = groups->ints[g];
      b -= a * groups->dbls[g];
      for (int32_t q = 1; q <= k; ++q) add(groups->ints[g + q], a * groups->dbls[g + q]);
      *units += 6.0 * k;
      continue;
    }
    const int32_t vb =
        a > 0.0 ? (vblo != nullptr ? vblo[j] : -1) : (vbup != nullptr ? vbup[j] : -1);
    int32_t bin = -1;
    double V = 0.0;
    double c = 0.0;
    if (vb >= 0) mipimplicget(s, vb, &bin, &V, &c);
    if (bin >= 0 && std::fabs(V) < MIP_BNDINFTEST && std::fabs(c) < MIP_BNDINFTEST) {
      b -= a * c;
      add(bin, a * V);
      continue;
    }
    const double bd = a > 0.0 ? lb[j] : ub[j];
    if (std::fabs(bd) >= MIP_BNDINFTEST) {
      ok = false;
      break;
    }
    b -= a * bd;
  }
  for (const int32_t j : w.used) {
    const double a = w.dense[j];
    w.dense[j] = 0.0;
    if (!ok || std::fabs(a) < TINY) continue;
    if (ub[j] - lb[j] <= FIXEDGAP) {
      b -= a * lb[j];
      continue;
    }
    outind->push_back(j);
    outval->push_back(a);
  }
  w.used.clear();
  *outrhs = b;
  if (!ok) {
    outind->clear();
    outval->clear();
  }
  return ok;
}

}  // namespace zelvon
