// The combined scenario model of a multi-scenario model: the base model with one binary z_s per
// scenario, exactly one of which is 1, and every scenario change written into the model so that
// it holds exactly when its scenario's binary is 1. Right-hand-side and bound changes move rows
// (bounds become rows) by (base - scenario) * z_s; objective changes become the terms
// (scenario - base) * x_j * z_s. A row or bound that exists in some scenarios only (infinite
// elsewhere) gets a switch binary that is 1 exactly where it exists, and becomes an indicator
// constraint on that switch.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "features/multiobj/multiobj.h"
#include "model/model.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

using dvec = std::vector<double, envallocator<double>>;
using ivec = std::vector<int32_t, envallocator<int32_t>>;

// Two values that differ by at most this much count as equal, so such a scenario entry adds no
// coefficient, row or objective term.
constexpr double CHANGE = 1e-10;
// Right-hand sides and bounds are clamped to these two limits when they are read, which lets the
// later code test for infinity with a plain >= or <= against the limit.
constexpr double INFRHS = 1e100;
constexpr double INFBND = 1e30;

// One scenario table row as (index, value) entries, the base-value markers left out.
struct entries {
  ivec idx;
  dvec val;
  explicit entries(ZLVenv *env) : idx(envallocator<int32_t>(env)), val(envallocator<double>(env)) {}
};

// Both lists are emptied first, so one entries object can serve all reads in turn. A missing
// table, or a scenario past its last row, gives empty lists and 0, meaning that the scenario
// changes nothing of that kind.
int readrow(ZLVenv *env, dfltab *table, int32_t s, entries *out) {
  out->idx.clear();
  out->val.clear();
  if (table == nullptr || s >= table->nrows) return 0;
  int32_t count = 0;
  int32_t *idx = nullptr;
  double *val = nullptr;
  int rc = dfltabgetrow(env, table, s, &count, &idx, &val);
  for (int32_t p = 0; rc == 0 && p < count; ++p) {
    if (val[p] == 1e101) continue;
    out->idx.push_back(idx[p]);
    out->val.push_back(val[p]);
  }
  return rc;
}

// The refusal texts are kept until the partial model is freed, whose calls share the
// environment's error text.
thread_local char refusaltext[160];

int fail(ZLVmodel *, const char *text) {
  std::snprintf(refusaltext, sizeof refusaltext, "%s", text);
  return ZLV_ERROR_VALUE_OUT_OF_RANGE;
}

double clampbound(double v) { return std::max(-INFBND, std::min(INFBND, v)); }

// Builds the combined model in the copy while the scenario tables are read from the original. The
// methods depend on a fixed layout: columns 0 to n - 1 are the original ones, then come the
// switches, then one binary per scenario; rows 0 to m - 1 are the original ones, then come the
// switch rows, then the bound rows. build() fixes the order of the calls, and each step uses the
// arrays that earlier steps filled.
struct builder {
  ZLVmodel *model;
  ZLVmodel *copy;
  ZLVenv *env;
  int32_t n, m, S;
  dvec r, l, u, c;
  std::vector<char, envallocator<char>> sense;
  std::vector<char, envallocator<char>> binary;
  ivec rowcnt, lbcnt, ubcnt;
  dvec rowmin, rowmax, lbmin, ubmax;
  ivec rowswitch, lbswitch, ubswitch;  // switch index, -1 none
  ivec lbrow, ubrow;                   // bound row index, -1 none
  ivec switchrow;                      // row of each switch
  double ticks = 0.0;

  builder(ZLVmodel *mo, ZLVmodel *co)
      : model(mo),
        copy(co),
        env(mo->env),
        n(mo->data->numvars),
        m(mo->data->numconstrs),
        S(mo->data->numscenarios),
        r(envallocator<double>(env)),
        l(envallocator<double>(env)),
        u(envallocator<double>(env)),
        c(envallocator<double>(env)),
        sense(envallocator<char>(env)),
        binary(envallocator<char>(env)),
        rowcnt(envallocator<int32_t>(env)),
        lbcnt(envallocator<int32_t>(env)),
        ubcnt(envallocator<int32_t>(env)),
        rowmin(envallocator<double>(env)),
        rowmax(envallocator<double>(env)),
        lbmin(envallocator<double>(env)),
        ubmax(envallocator<double>(env)),
        rowswitch(envallocator<int32_t>(env)),
        lbswitch(envallocator<int32_t>(env)),
        ubswitch(envallocator<int32_t>(env)),
        lbrow(envallocator<int32_t>(env)),
        ubrow(envallocator<int32_t>(env)),
        switchrow(envallocator<int32_t>(env)) {}

  // Base values in the caller's terms; a binary's bounds read within [0, 1].
  int readbase() {
    // At least one element is allocated even for a model without columns or rows; the loops still
    // run to n and m, so the extra element is never read as data.
    const size_t nn = static_cast<size_t>(std::max(n, 1));
    const size_t mm = static_cast<size_t>(std::max(m, 1));
    r.assign(mm, 0.0);
    sense.assign(mm, '<');
    l.assign(nn, 0.0);
    u.assign(nn, 0.0);
    c.assign(nn, 0.0);
    binary.assign(nn, 0);
    std::vector<char, envallocator<char>> vtype(nn, 'C', envallocator<char>(env));
    int rc = 0;
    if (m > 0) rc = ZLVgetdblattrarray(copy, "RHS", 0, m, r.data());
    if (rc == 0 && m > 0) rc = ZLVgetcharattrarray(copy, "Sense", 0, m, sense.data());
    if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(copy, "LB", 0, n, l.data());
    if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(copy, "UB", 0, n, u.data());
    if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(copy, "Obj", 0, n, c.data());
    if (rc == 0 && n > 0) rc = ZLVgetcharattrarray(copy, "VType", 0, n, vtype.data());
    if (rc != 0) return rc;
    for (int32_t j = 0; j < n; ++j) {
      binary[j] = vtype[j] == 'B';
      l[j] = clampbound(l[j]);
      u[j] = clampbound(u[j]);
      if (binary[j]) {
        // The scenario values get a matching treatment in scenlb and scenub, so a binary with base
        // lower bound 0 and a scenario lower bound of -5 shows no change.
        l[j] = std::max(l[j], 0.0);
        u[j] = std::min(u[j], 1.0);
      }
    }
    for (int32_t i = 0; i < m; ++i) r[i] = std::max(-INFRHS, std::min(INFRHS, r[i]));
    return 0;
  }

  // Only values on the harmless side of a binary's range are pulled in: -5 becomes 0, while 1
  // stays 1 and fixes the variable.
  double scenlb(int32_t j, double g) const {
    g = clampbound(g);
    return binary[j] && g <= 0 ? 0.0 : g;
  }
  // For a binary an infinite upper bound also reads as 1, and a value below 1 is kept as it is.
  double scenub(int32_t j, double g) const {
    g = clampbound(g);
    return binary[j] && g >= 1 ? 1.0 : g;
  }
  static double scenrhs(double g) { return std::max(-INFRHS, std::min(INFRHS, g)); }

  // The change counts and extreme values, and the base values that every scenario overrides.
  int statistics(entries &e) {
    const size_t nn = static_cast<size_t>(std::max(n, 1));
    const size_t mm = static_cast<size_t>(std::max(m, 1));
    rowcnt.assign(mm, 0);
    rowmin.assign(mm, INFRHS);
    rowmax.assign(mm, -INFRHS);
    lbcnt.assign(nn, 0);
    ubcnt.assign(nn, 0);
    lbmin.assign(nn, INFBND);
    ubmax.assign(nn, -INFBND);
    mdldata *d = model->data;
    for (int32_t s = 0; s < S; ++s) {
      int rc = readrow(env, d->scenrhs, s, &e);
      for (size_t p = 0; rc == 0 && p < e.idx.size(); ++p) {
        const int32_t i = e.idx[p];
        const double g = scenrhs(e.val[p]);
        // Entries for rows the base model does not have are skipped here, and scenariocolumn skips
        // them in the same way, so the counts and the coefficients agree.
        if (i >= m || std::fabs(g - r[i]) <= CHANGE) continue;
        ++rowcnt[i];
        rowmin[i] = std::min(rowmin[i], g);
        rowmax[i] = std::max(rowmax[i], g);
      }
      if (rc == 0) rc = readrow(env, d->scenlb, s, &e);
      for (size_t p = 0; rc == 0 && p < e.idx.size(); ++p) {
        const int32_t j = e.idx[p];
        if (j >= n) continue;
        const double g = scenlb(j, e.val[p]);
        if (std::fabs(g - l[j]) <= CHANGE) continue;
        ++lbcnt[j];
        lbmin[j] = std::min(lbmin[j], g);
      }
      if (rc == 0) rc = readrow(env, d->scenub, s, &e);
      for (size_t p = 0; rc == 0 && p < e.idx.size(); ++p) {
        const int32_t j = e.idx[p];
        if (j >= n) continue;
        const double g = scenub(j, e.val[p]);
        if (std::fabs(g - u[j]) <= CHANGE) continue;
        ++ubcnt[j];
        ubmax[j] = std::max(ubmax[j], g);
      }
      if (rc != 0) return rc;
      ticks += static_cast<double>(e.idx.size());
    }
    // A value every scenario overrides is never in force: take the loosest scenario value.
    for (int32_t i = 0; i < m; ++i) {
      // With a '<' row, base 10 and two scenarios setting 5 and 8, r becomes 8; the scenario
      // columns then get the coefficients 3 and none. The counts are not taken again afterwards:
      // bounds() recognises a replaced right-hand side by rowcnt still being equal to S.
      if (S > 0 && rowcnt[i] == S) r[i] = sense[i] == '>' ? rowmin[i] : rowmax[i];
    }
    for (int32_t j = 0; j < n; ++j) {
      if (S > 0 && lbcnt[j] == S) l[j] = lbmin[j];
      if (S > 0 && ubcnt[j] == S) u[j] = ubmax[j];
    }
    // Values that became base values are no changes any more where they equal it.
    return 0;
  }

  // The switch binaries and their rows, then the bound rows.
  int switches() {
    const size_t nn = static_cast<size_t>(std::max(n, 1));
    const size_t mm = static_cast<size_t>(std::max(m, 1));
    rowswitch.assign(mm, -1);
    lbswitch.assign(nn, -1);
    ubswitch.assign(nn, -1);
    lbrow.assign(nn, -1);
    ubrow.assign(nn, -1);
    // A switch row reads switch + (scenario terms) = present. A finite base gives 1, and a
    // scenario that removes the row adds +1 * z, so the switch drops to 0 there. An infinite base
    // gives 0, and a scenario that brings the row in adds -1 * z, so the switch rises to 1 there.
    dvec present{envallocator<double>(env)};  // switch row right-hand sides
    int32_t count = 0;
    for (int32_t i = 0; i < m; ++i) {
      if (rowcnt[i] == 0) continue;
      bool sw = false;
      if (sense[i] == '<') sw = (r[i] >= INFRHS) == (rowmax[i] < INFRHS);
      if (sense[i] == '>') sw = (r[i] <= -INFRHS) == (rowmin[i] > -INFRHS);
      if (!sw) continue;
      rowswitch[i] = count++;
      present.push_back(std::fabs(r[i]) < INFRHS ? 1.0 : 0.0);
    }
    for (int32_t j = 0; j < n; ++j) {
      if (lbcnt[j] > 0 && (l[j] <= -INFBND) == (lbmin[j] > -INFBND)) {
        lbswitch[j] = count++;
        present.push_back(l[j] > -INFBND ? 1.0 : 0.0);
      }
      if (ubcnt[j] > 0 && (u[j] >= INFBND) == (ubmax[j] < INFBND)) {
        ubswitch[j] = count++;
        present.push_back(u[j] < INFBND ? 1.0 : 0.0);
      }
    }
    int rc = 0;
    // Running index of the next row to be added. Rows are referred to by these numbers later, so
    // the order of the additions below must match the order in which rows is advanced.
    int32_t rows = m;
    for (int32_t k = 0; rc == 0 && k < count; ++k) {
      rc = ZLVaddvar(copy, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'B', nullptr);
    }
    for (int32_t k = 0; rc == 0 && k < count; ++k) {
      const int col = n + k;
      const double one = 1.0;
      rc = ZLVaddconstr(copy, 1, &col, &one, '=', present[static_cast<size_t>(k)], nullptr);
      switchrow.push_back(rows++);
    }
    for (int32_t j = 0; rc == 0 && j < n; ++j) {
      const int col = j;
      if (lbcnt[j] > 0) {
        const double minus = -1.0;
        // The bound x >= l is written as -x <= -l so that both kinds of bound row have sense '<'.
        // With an infinite base bound the right-hand side is 0 and the scenario's coefficient
        // carries the whole bound.
        rc = ZLVaddconstr(copy, 1, &col, &minus, '<', l[j] > -INFBND ? -l[j] : 0.0, nullptr);
        lbrow[j] = rows++;
      }
      if (rc == 0 && ubcnt[j] > 0) {
        const double one = 1.0;
        rc = ZLVaddconstr(copy, 1, &col, &one, '<', u[j] < INFBND ? u[j] : 0.0, nullptr);
        ubrow[j] = rows++;
      }
    }
    // The new switches and rows have to be in the model before the scenario columns are added,
    // since those columns have coefficients in these rows.
    if (rc == 0) rc = ZLVupdatemodel(copy);
    return rc;
  }

  int numswitches() const { return static_cast<int>(switchrow.size()); }

  // The column of scenario s's binary.
  int scenariocolumn(int32_t s, entries &e, ivec *ind, dvec *val) {
    ind->clear();
    val->clear();
    char text[128];
    mdldata *d = model->data;
    int rc = readrow(env, d->scenrhs, s, &e);
    for (size_t p = 0; rc == 0 && p < e.idx.size(); ++p) {
      const int32_t i = e.idx[p];
      if (i >= m) continue;
      const double g = scenrhs(e.val[p]);
      // An infinite right-hand side is accepted only where it makes the row vacuous: +infinity for
      // '<' and -infinity for '>'. An equality row accepts neither.
      if ((g >= INFRHS && sense[i] != '<') || (g <= -INFRHS && sense[i] != '>')) {
        std::snprintf(text, sizeof text,
                      "Cannot set rhs of %c= constraint to %cinfinity in scenario %d", sense[i],
                      g > 0 ? '+' : '-', s);
        return fail(model, text);
      }
      // This looks at r after statistics() may have replaced it, so a base value that every
      // scenario overrides is judged by its replacement. Rows that no scenario has an entry for
      // are not checked here.
      if ((r[i] >= INFRHS && sense[i] != '<') || (r[i] <= -INFRHS && sense[i] != '>')) {
        std::snprintf(text, sizeof text,
                      "Cannot set rhs of %c= constraint to %cinfinity in master model", sense[i],
                      r[i] > 0 ? '+' : '-');
        return fail(model, text);
      }
      if (std::fabs(g) < INFRHS && std::fabs(g - r[i]) > CHANGE) {
        ind->push_back(i);
        // For base 10 and scenario value 7 the coefficient is 3, and row + 3 z <= 10 gives row <=
        // 7 when z is 1. For an infinite base the row is later written with right-hand side 0, so
        // -7 gives row - 7 z <= 0, again row <= 7.
        val->push_back(std::fabs(r[i]) < INFRHS ? r[i] - g : -g);
      }
      const int32_t sw = rowswitch[i];
      if (sw >= 0) {
        if (std::fabs(r[i]) >= INFRHS && std::fabs(g) < INFRHS) {
          // The base lacks the row and this scenario has it: switch - z = 0 forces the switch to 1
          // when z is 1. In the opposite case below, switch + z = 1 forces it to 0.
          ind->push_back(switchrow[sw]);
          val->push_back(-1.0);
        } else if (std::fabs(r[i]) < INFRHS && std::fabs(g) >= INFRHS) {
          ind->push_back(switchrow[sw]);
          val->push_back(1.0);
        }
      }
    }
    if (rc == 0) rc = readrow(env, d->scenlb, s, &e);
    for (size_t p = 0; rc == 0 && p < e.idx.size(); ++p) {
      const int32_t j = e.idx[p];
      if (j >= n) continue;
      const double g = scenlb(j, e.val[p]);
      if (g >= INFBND) {
        std::snprintf(text, sizeof text, "Cannot set lower bound to +infinity in scenario %d", s);
        return fail(model, text);
      }
      if (l[j] >= INFBND) return fail(model, "Cannot set lower bound to +infinity in master model");
      if (g > -INFBND && std::fabs(g - l[j]) > CHANGE && lbrow[j] >= 0) {
        ind->push_back(lbrow[j]);
        // For l = 2 and g = 5 the bound row becomes -x + 3 z <= -2, that is x >= 5 when z is 1 and
        // x >= 2 otherwise.
        val->push_back(l[j] > -INFBND ? g - l[j] : g);
      }
      const int32_t sw = lbswitch[j];
      if (sw >= 0) {
        if (l[j] <= -INFBND && g > -INFBND) {
          ind->push_back(switchrow[sw]);
          val->push_back(-1.0);
        } else if (l[j] > -INFBND && g <= -INFBND) {
          ind->push_back(switchrow[sw]);
          val->push_back(1.0);
        }
      }
    }
    if (rc == 0) rc = readrow(env, d->scenub, s, &e);
    for (size_t p = 0; rc == 0 && p < e.idx.size(); ++p) {
      const int32_t j = e.idx[p];
      if (j >= n) continue;
      const double g = scenub(j, e.val[p]);
      if (g <= -INFBND) {
        std::snprintf(text, sizeof text, "Cannot set upper bound to -infinity in scenario %d", s);
        return fail(model, text);
      }
      if (u[j] <= -INFBND)
        return fail(model, "Cannot set upper bound to -infinity in master model");
      if (g < INFBND && std::fabs(g - u[j]) > CHANGE && ubrow[j] >= 0) {
        ind->push_back(ubrow[j]);
        // For u = 10 and g = 15 the coefficient is -5, and x - 5 z <= 10 loosens the bound to 15
        // when z is 1. This works only because bounds() widens the column's own upper bound to 15
        // as well.
        val->push_back(u[j] < INFBND ? u[j] - g : -g);
      }
      const int32_t sw = ubswitch[j];
      if (sw >= 0) {
        if (u[j] >= INFBND && g < INFBND) {
          ind->push_back(switchrow[sw]);
          val->push_back(-1.0);
        } else if (u[j] < INFBND && g >= INFBND) {
          ind->push_back(switchrow[sw]);
          val->push_back(1.0);
        }
      }
    }
    ticks += static_cast<double>(ind->size());
    return rc;
  }

  // Objective changes as the terms (g - c_j) x_j z_s.
  int objectiveterms(entries &e) {
    char text[128];
    for (int32_t s = 0; s < S; ++s) {
      int rc = readrow(env, model->data->scenobj, s, &e);
      // Scenario binaries follow the original columns and the switches; build() adds them in
      // scenario order, and its final row uses the same formula.
      const int z = n + numswitches() + s;
      for (size_t p = 0; rc == 0 && p < e.idx.size(); ++p) {
        const int j = e.idx[p];
        const double g = e.val[p];
        if (j >= n) continue;
        if (std::fabs(g) >= INFRHS) {
          std::snprintf(text, sizeof text,
                        "Cannot set objective coefficient to %cinfinity in scenario %d",
                        g > 0 ? '+' : '-', s);
          return fail(model, text);
        }
        if (std::fabs(g - c[j]) <= CHANGE) continue;
        const double q = g - c[j];
        rc = ZLVaddqpterms(copy, 1, &j, &z, &q);
      }
      if (rc != 0) return rc;
      ticks += static_cast<double>(e.idx.size());
    }
    return 0;
  }

  // Column bounds that admit every scenario's, base right-hand sides every scenario overrides.
  int bounds() {
    int rc = 0;
    for (int32_t j = 0; rc == 0 && j < n; ++j) {
      const double lo = lbcnt[j] > 0 ? std::min(l[j], lbmin[j]) : l[j];
      const double hi = ubcnt[j] > 0 ? std::max(u[j], ubmax[j]) : u[j];
      const double lo1 = lo <= -INFBND ? -ZLV_INFINITY : lo;
      const double hi1 = hi >= INFBND ? ZLV_INFINITY : hi;
      if (lbcnt[j] > 0 || ubcnt[j] > 0) {
        rc = ZLVsetdblattrelement(copy, "LB", j, lo1);
        if (rc == 0) rc = ZLVsetdblattrelement(copy, "UB", j, hi1);
        // A binary whose widened range has an end other than 0 or 1, such as a scenario upper
        // bound of 3, becomes a general integer so that the range can be used.
        if (rc == 0 && binary[j] && ((lo != 0 && lo != 1) || (hi != 0 && hi != 1))) {
          rc = ZLVsetcharattrelement(copy, "VType", j, 'I');
        }
      }
    }
    for (int32_t i = 0; rc == 0 && i < m; ++i) {
      // Only right-hand sides that statistics() replaced need writing; the others still have their
      // base value in the copy.
      if (S > 0 && rowcnt[i] == S) rc = ZLVsetdblattrelement(copy, "RHS", i, r[i]);
    }
    return rc;
  }

  // Every switched row becomes the indicator constraint "switch = 1 -> row".
  int indicators() {
    if (numswitches() == 0) return 0;
    // Pending changes are applied first because the rows are read back from the copy. The rows
    // read this way already include the scenario columns, so each indicator constraint keeps its
    // scenario shifts as well as its original coefficients.
    int rc = ZLVupdatemodel(copy);
    ivec del{envallocator<int32_t>(env)};
    auto add = [&](int32_t row, int32_t sw, char sns, double rhs) {
      int nz = 0;
      int beg = 0;
      // The first call, without arrays, yields only the number of nonzeros; the second fills
      // arrays of that size.
      int err = ZLVgetconstrs(copy, &nz, &beg, nullptr, nullptr, row, 1);
      if (err != 0) return err;
      ivec ind(static_cast<size_t>(std::max(nz, 1)), 0, envallocator<int32_t>(env));
      dvec val(static_cast<size_t>(std::max(nz, 1)), 0.0, envallocator<double>(env));
      err = ZLVgetconstrs(copy, &nz, &beg, ind.data(), val.data(), row, 1);
      if (err == 0) {
        err = ZLVaddgenconstrIndicator(copy, nullptr, n + sw, 1, nz, ind.data(), val.data(), sns,
                                       rhs);
      }
      del.push_back(row);
      ticks += nz;
      return err;
    };
    for (int32_t i = 0; rc == 0 && i < m; ++i) {
      if (rowswitch[i] >= 0) {
        // The right-hand side must follow the convention of scenariocolumn: 0 for an infinite
        // base, because the coefficients there are then the full -g.
        rc = add(i, rowswitch[i], sense[i], std::fabs(r[i]) < INFRHS ? r[i] : 0.0);
      }
    }
    for (int32_t j = 0; rc == 0 && j < n; ++j) {
      if (lbswitch[j] >= 0) rc = add(lbrow[j], lbswitch[j], '<', l[j] > -INFBND ? -l[j] : 0.0);
      if (rc == 0 && ubswitch[j] >= 0) {
        rc = add(ubrow[j], ubswitch[j], '<', u[j] < INFBND ? u[j] : 0.0);
      }
    }
    // The rows are deleted together after the loops, so the indices recorded in lbrow and ubrow
    // stay valid while they are used. The switch rows are not in the list and remain.
    if (rc == 0) rc = ZLVdelconstrs(copy, static_cast<int>(del.size()), del.data());
    return rc;
  }

  // Each step runs only if the ones before it returned 0, and the first error is passed on. The
  // copy is left half built in that case, and scenbuildmodel frees it.
  int build() {
    entries e(env);
    int rc = readbase();
    if (rc == 0) rc = statistics(e);
    if (rc == 0) rc = switches();
    ivec ind{envallocator<int32_t>(env)};
    dvec val{envallocator<double>(env)};
    for (int32_t s = 0; rc == 0 && s < S; ++s) {
      rc = scenariocolumn(s, e, &ind, &val);
      if (rc == 0) {
        rc = ZLVaddvar(copy, static_cast<int>(ind.size()), ind.data(), val.data(), 0.0, 0.0, 1.0,
                       'B', nullptr);
      }
    }
    // The objective terms name the scenario binaries by column index, so the new columns must be
    // applied first.
    if (rc == 0) rc = ZLVupdatemodel(copy);
    if (rc == 0) rc = objectiveterms(e);
    if (rc == 0) rc = bounds();
    if (rc == 0) rc = indicators();
    // Without scenarios the row would be an empty sum equal to 1, which no point satisfies, so it
    // is left out.
    if (rc == 0 && S > 0) {
      ind.clear();
      val.clear();
      for (int32_t s = 0; s < S; ++s) {
        ind.push_back(n + numswitches() + s);
        val.push_back(1.0);
      }
      rc = ZLVaddconstr(copy, S, ind.data(), val.data(), '=', 1.0, nullptr);
    }
    if (rc == 0) rc = ZLVupdatemodel(copy);
    return rc;
  }
};

}  // namespace

// A filled slot is kept as it is and nothing is rebuilt, so it has to be emptied before changed
// scenario data can take effect. The slot is written only after a complete build and stays null on
// every failure.
int scenbuildmodel(ZLVmodel *model, ZLVmodel **slot, workctr *limits) {
  if (*slot != nullptr) return 0;
  dercopyflags f;
  f.withattrs = 1;
  f.withnames = 1;
  // The copy is made without the scenarios because the builder writes them in as rows, columns and
  // terms; it reads their tables from the original model.
  f.noscenarios = 1;
  ZLVmodel *copy = nullptr;
  int rc = dercopycore(model, nullptr, &copy, f);
  if (rc != 0) return rc;
  double ticks = 0.0;
  // Clears the text of an earlier refusal on this thread; otherwise an unrelated error below would
  // be reported with that old message.
  refusaltext[0] = '\0';
  try {
    builder b(model, copy);
    rc = b.build();
    ticks = b.ticks;
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Work is charged for a build that returned an error too, since the ticks are copied out before
  // rc is examined.
  if (limits != nullptr) limits->work += 10.0 * ticks;
  if (rc != 0) {
    mdlfree(&copy);
    if (refusaltext[0] != '\0') setmodelerror(model, rc, 1, "%s", refusaltext);
    return rc;
  }
  copy->data->numscenarios2 = model->data->numscenarios;
  copy->env->par[P_FuncNonlinear].i = model->env->par[P_FuncNonlinear].i;
  *slot = copy;
  return 0;
}

}  // namespace zelvon
