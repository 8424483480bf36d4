// Coefficient strengthening of single rows over the column bounds.
#include "mip/search/miponerow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "zelvon_c.h"

namespace zelvon {

namespace {

// Bounds at or beyond this are infinite.
constexpr double INFBND = 1e30;
// The least gap worth a change, relative to the size of the numbers involved.
constexpr double MINGAP = 1e-6;

bool infinite(double b) { return !(std::fabs(b) < INFBND); }

// The most column j adds to "sum a x" over its bounds; +inf when that bound is infinite.
double maxterm(double a, double l, double u) {
  if (a == 0.0) return 0.0;
  const double b = a > 0 ? u : l;
  return infinite(b) ? HUGE_VAL : a * b;
}

}  // namespace

int32_t miponerowtighten(int32_t len, const int32_t *ind, double *val, char sense, double *rhs,
                         const double *lb, const double *ub, const char *vtype) {
  if (sense != '<' && sense != '>') return 0;
  if (infinite(*rhs)) return 0;
  // The row in "<=" form.
  const double sign = sense == '<' ? 1.0 : -1.0;
  double b = sign * *rhs;
  // The LP maximum of the row over the bounds, with the count of its infinite terms.
  double maxact = 0.0;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = ind[k];
    const double t = maxterm(sign * val[k], lb[j], ub[j]);
    if (std::isinf(t)) return 0;
    maxact += t;
  }
  // Already redundant: nothing to strengthen (presolve drops it).
  if (maxact <= b) return 0;
  int32_t changed = 0;
  for (int32_t k = 0; k < len; ++k) {
    const int32_t j = ind[k];
    const double a = sign * val[k];
    const double l = lb[j];
    const double u = ub[j];
    if (a == 0.0 || vtype[j] == 'C' || infinite(l) || infinite(u)) continue;
    // Two neighbouring integer values l and l + 1 only.
    if (l != std::floor(l) || u - l != 1.0) continue;
    // The rest of the row at its LP maximum, and the right-hand side the rest has with the
    // column at l (y = x - l in {0, 1}: a y + rest <= bl).
    const double rest = maxact - maxterm(a, l, u);
    const double bl = b - a * l;
    const double scale = 1.0 + std::fabs(bl) + std::fabs(rest) + std::fabs(a);
    const double margin = 1e-9 * scale;
    double newa = a;
    double newb = b;
    if (a > 0) {
      // At y = 0 the rest cannot reach bl by the gap d: a y + rest <= bl and (a - d) y + rest
      // <= bl - d hold for the same points. d stays below the exact gap.
      const double d = std::min(bl - rest, a) - margin;
      if (!(d > MINGAP * scale) || a - d <= margin) continue;
      newa = a - d;
      // (a - d)(x - l) + rest <= bl - d, in x: (a - d) x + rest <= b - d (1 + l).
      newb = b - d * (1.0 + l);
    } else {
      // At y = 1 the rest cannot reach bl - a by the gap d, while at y = 0 the row binds:
      // (a + d) y + rest <= bl holds for the same points.
      if (!(rest > bl)) continue;
      const double d = std::min(bl - a - rest, -a) - margin;
      if (!(d > MINGAP * scale) || a + d >= -margin) continue;
      newa = a + d;
      // (a + d)(x - l) + rest <= bl, in x: (a + d) x + rest <= b + d l.
      newb = b + d * l;
    }
    maxact = rest + maxterm(newa, l, u);
    b = newb;
    val[k] = sign * newa;
    ++changed;
    if (maxact <= b) break;
  }
  if (changed > 0) *rhs = sign * b;
  return changed;
}

int miponerowlp(ZLVmodel *model, double workcap, int32_t *changed) {
  if (changed != nullptr) *changed = 0;
  int rc = ZLVupdatemodel(model);
  int n = 0, m = 0;
  if (rc == 0) rc = ZLVgetintattr(model, "NumVars", &n);
  if (rc == 0) rc = ZLVgetintattr(model, "NumConstrs", &m);
  if (rc != 0 || n == 0 || m == 0) return rc;
  std::vector<double> lb(n), ub(n), rhs(m);
  std::vector<char> vtype(n), sense(m);
  rc = ZLVgetdblattrarray(model, "LB", 0, n, lb.data());
  if (rc == 0) rc = ZLVgetdblattrarray(model, "UB", 0, n, ub.data());
  if (rc == 0) rc = ZLVgetcharattrarray(model, "VType", 0, n, vtype.data());
  if (rc == 0) rc = ZLVgetdblattrarray(model, "RHS", 0, m, rhs.data());
  if (rc == 0) rc = ZLVgetcharattrarray(model, "Sense", 0, m, sense.data());
  if (rc != 0) return rc;
  bool integral = false;
  for (char t : vtype) integral = integral || t != 'C';
  if (!integral) return 0;
  std::vector<int> beg(2), ind, cind, vind;
  std::vector<double> val, cval, before;
  double work = 0.0;
  int32_t rows = 0;
  for (int i = 0; i < m && work < workcap; ++i) {
    if (sense[i] == '=') continue;
    int nnz = 0;
    rc = ZLVgetconstrs(model, &nnz, nullptr, nullptr, nullptr, i, 1);
    if (rc != 0) return rc;
    if (nnz < 2) continue;
    ind.resize(nnz);
    val.resize(nnz);
    rc = ZLVgetconstrs(model, &nnz, beg.data(), ind.data(), val.data(), i, 1);
    if (rc != 0) return rc;
    work += nnz;
    before = val;
    double r = rhs[i];
    if (miponerowtighten(nnz, ind.data(), val.data(), sense[i], &r, lb.data(), ub.data(),
                         vtype.data()) == 0) {
      continue;
    }
    for (int k = 0; k < nnz; ++k) {
      if (val[k] == before[k]) continue;
      cind.push_back(i);
      vind.push_back(ind[k]);
      cval.push_back(val[k]);
    }
    rc = ZLVsetdblattrelement(model, "RHS", i, r);
    if (rc != 0) return rc;
    ++rows;
  }
  if (!cind.empty()) {
    rc = ZLVchgcoeffs(model, static_cast<int>(cind.size()), cind.data(), vind.data(), cval.data());
    if (rc != 0) return rc;
  }
  if (changed != nullptr) *changed = rows;
  return rows > 0 ? ZLVupdatemodel(model) : 0;
}

}  // namespace zelvon
