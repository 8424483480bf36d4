// A solution of one scenario offered to the other scenarios: the same point with its scenario's
// binary switched off and another open scenario's switched on is often feasible there too, and
// when it beats that scenario's best objective it is submitted as a solution of its own.
#include "features/multiobj/scenswitch.h"

#include <cmath>
#include <vector>

#include "features/multiobj/scensearch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Rows may be violated by this much after the switch (the rows of x itself held).
constexpr double SWITCHTOL = 1e-6;

// The value of scenario k's column that puts k in force (switch on) or out of force (off).
inline double scenvalue(const scensearch *r, int32_t k, bool on) {
  return r->val[k] == SCEN_COLUMN ? (on ? 1.0 : 0.0) : (on ? 0.0 : 1.0);
}

// Every row holding column c holds at y (within the tolerance); charges 3 per entry read.
bool rowshold(const mipprob &p, int32_t c, const double *y, workctr *work) {
  double entries = 0.0;
  bool ok = true;
  for (int64_t q = p.cbeg[c]; q < p.cbeg[c + 1] && ok; ++q) {
    const int32_t i = p.cind[q];
    double act = 0.0;
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) act += p.rval[e] * y[p.rind[e]];
    entries += static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
    const double slack = p.rhs[i] - act;
    if (slack < -SWITCHTOL || (p.sense[i] == '=' && slack > SWITCHTOL)) ok = false;
  }
  if (work != nullptr) workadd(work, 3.0 * entries * work->rate);
  return ok;
}

// Every SOS set holding column c allows y (at most one, or two adjacent, members non-zero).
bool soshold(const mipprob &p, int32_t c, const double *y) {
  for (int32_t k = 0; k < p.nsos; ++k) {
    bool holds = false;
    for (int32_t e = p.sosbeg[k]; e < p.sosbeg[k + 1]; ++e) holds = holds || p.sosind[e] == c;
    if (!holds) continue;
    int32_t first = -1, last = -1, count = 0;
    for (int32_t e = p.sosbeg[k]; e < p.sosbeg[k + 1]; ++e) {
      if (std::fabs(y[p.sosind[e]]) <= 1e-9) continue;
      if (first < 0) first = e;
      last = e;
      ++count;
    }
    if (count > p.sostype[k] || (count == 2 && last != first + 1)) return false;
  }
  return true;
}

}  // namespace

int scenswitch(mipsearch *s, mipnode *node, const double *point, int32_t source, double obj,
               workctr *work) {
  if ((source & SOL_SCENSWITCH) != 0 || point == nullptr) return 0;
  const scensearch *r = scenrecof(s);
  if (r == nullptr || r->count < 2) return 0;
  const int32_t k = scenofsol(s, point);
  if (k < 0 || r->col[k] < 0 || r->val[k] == SCEN_ALWAYS) return 0;
  mipsearch *main = s->main != nullptr ? s->main : s;
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(main);
  const double *ub = mipcurub(main);
  const int32_t ck = r->col[k];
  // The point's own scenario switched off can itself be refused by the bounds.
  const double offk = scenvalue(r, k, false);
  if (offk < lb[ck] - 1e-9 || offk > ub[ck] + 1e-9) return 0;
  // The point may live in a work array of the search that a submission writes over.
  const std::vector<double> xs(point, point + p.n);
  const double *x = xs.data();
  std::vector<double> y;
  for (int32_t i = 0; i < r->count; ++i) {
    if (i == k || r->closed[i] != 0 || r->col[i] < 0 || r->val[i] == SCEN_ALWAYS) continue;
    const int32_t ci = r->col[i];
    const double oni = scenvalue(r, i, true);
    if (oni < lb[ci] - 1e-9 || oni > ub[ci] + 1e-9) continue;
    // The objective moves by the two columns' terms only (the whole objective with squares).
    double v = obj + p.obj[ck] * (offk - x[ck]);
    if (ci != ck) v += p.obj[ci] * (oni - x[ci]);
    if (p.nq > 0) {
      if (y.empty()) y.assign(x, x + p.n);
      y[ck] = offk;
      y[ci] = oni;
      v = mipprobobj(p, y.data());
      y[ci] = ci == ck ? offk : x[ci];
    }
    if (!(v < scenbestobj(r, i))) continue;
    if (y.empty()) y.assign(x, x + p.n);
    y[ck] = offk;
    y[ci] = oni;
    const bool holds = rowshold(p, ck, y.data(), work) && (ci == ck || rowshold(p, ci, y.data(), work)) &&
                       (p.nsos == 0 || (soshold(p, ck, y.data()) && soshold(p, ci, y.data())));
    if (holds) {
      int improved = 0;
      // The point is checked in full on submission; a switched point is never switched again.
      int rc = solsubmit(s, node, y.data(), source | SOL_SCENSWITCH, &improved, work);
      if (rc != 0) return rc;
    }
    y[ci] = ci == ck ? offk : x[ci];
  }
  return 0;
}

}  // namespace zelvon
