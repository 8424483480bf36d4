// Parity systems: less-or-equal rows over three or four 0-1 columns that together say an odd (or
// an even) number of the columns is 1. A cost-free column of the system that occurs nowhere else
// leaves with the rows and is set by parity when the solution is mapped back; one whose other
// rows all push it the same way stays, and only the system rows that push it that way leave.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double EPS = 1e-13;

bool near(double a, double b) { return std::fabs(a - b) <= EPS; }

bool continuous(const prewmodel *w, int32_t j) { return w->coltype == nullptr || w->coltype[j] == 'C'; }

// A 0-1 column: bounds [0, 1] (a binary may have been fixed inside them).
bool zeroone(const prewmodel *w, int32_t j) {
  if (near(w->lb[j], 0.0) && near(w->ub[j], 1.0)) return true;
  return w->coltype != nullptr && w->coltype[j] == 'B' && w->lb[j] >= -EPS && w->ub[j] <= 1.0 + EPS;
}

struct entry {
  int32_t col;
  double coef;
};

// The live entries of row i.
void rowentries(const prewmodel *w, int32_t i, std::vector<entry> *out, int64_t *units) {
  out->clear();
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    *units += 6;
    if (e->col >= 0) out->push_back({e->col, e->coef});
  }
}

// Whether row p (a live '<' row) belongs to the parity system of the candidate row: the same
// number of entries, only the candidate's columns, coefficients +-1 and a right-hand side that
// every point of the system's parity satisfies.
bool partner(const prewmodel *w, int32_t p, const std::vector<entry> &cand, bool odd,
             int64_t *units) {
  const int32_t n = static_cast<int32_t>(cand.size());
  if (w->sense[p] != '<' || w->rowcnt[p] != n) return false;
  int32_t positive = 0;
  for (const prenode *e = w->rowhead[p]; e != nullptr; e = e->nextinrow) {
    *units += 3;
    if (e->col < 0) continue;
    bool member = false;
    for (const entry &c : cand) member = member || c.col == e->col;
    if (!member) return false;
    if (near(e->coef, 1.0)) {
      ++positive;
    } else if (!near(e->coef, -1.0)) {
      return false;
    }
  }
  const double b = w->rhs[p];
  if (odd) {
    if (n == 3) return near(b, 1.0) && positive == 2;
    return (near(b, 1.0) && positive == 2) || (near(b, 3.0) && positive == 4);
  }
  if (n == 3) return near(b, 0.0) && positive == 1;
  return (near(b, 0.0) && positive == 1) || (near(b, 2.0) && positive == 3);
}

// Removes the listed rows with all their entries.
void droprows(prewmodel *w, const std::vector<int32_t> &rows) {
  int64_t units = 0;
  for (int32_t i : rows) {
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      units += 2;
      if (e->col < 0) continue;
      --w->colcnt[e->col];
      e->col = -1;
    }
    w->rowcnt[i] = PRE_ROWDELNEG;
    units += 3;
  }
  prework(w, static_cast<double>(units));
}

}  // namespace

int prexorred(prewmodel *w, ZLVenv *env) {
  if (env->par[P_DualReductions].i == 0 || w->coltype == nullptr) return 0;
  int32_t binaries = 0;
  for (int32_t j = 0; j < w->ncols && binaries < 3; ++j) {
    binaries += w->colcnt[j] >= 0 && w->coltype[j] == 'B' ? 1 : 0;
  }
  if (binaries < 3) return 0;
  const double inf = w->infbound;
  std::vector<int32_t> listed;
  {
    int32_t count = 0;
    const int32_t *list = nullptr;
    preqrows(w->chgq, &count, &list);
    listed.assign(list, list + count);
  }
  std::vector<entry> cand;
  std::vector<int32_t> system;
  std::vector<int32_t> cols;
  std::vector<int32_t> keep;
  int64_t units = 0;
  int rc = 0;
  for (int32_t r : listed) {
    units += 3;
    if (w->rowcnt[r] != 3 && w->rowcnt[r] != 4) continue;
    if (w->sense[r] != '<') continue;
    rowentries(w, r, &cand, &units);
    const int32_t n = static_cast<int32_t>(cand.size());
    if (n != w->rowcnt[r]) continue;
    // Shape and columns.
    bool ok = true;
    int32_t ncont = 0;
    int32_t positive = 0;
    bool allminus = true;
    bool allunit = true;
    for (const entry &e : cand) {
      if (w->colcnt[e.col] <= 0 || !zeroone(w, e.col)) ok = false;
      if (continuous(w, e.col)) ++ncont;
      if (!near(e.coef, -1.0)) allminus = false;
      if (near(e.coef, 1.0)) {
        ++positive;
      } else if (!near(e.coef, -1.0)) {
        allunit = false;
      }
    }
    if (!ok || ncont > 1) continue;
    const double b = w->rhs[r];
    const bool odd = near(b, -1.0) && allminus;
    const bool even = near(b, 2.0) && allunit && (n == 3 || positive == 3);
    if (!odd && !even) continue;
    // The parity column: the continuous column when it qualifies, else the qualifying column
    // with the fewest entries among those before the continuous one.
    auto qualifies = [&](int32_t j) {
      return w->ub[j] - w->lb[j] >= 0.5 && w->obj[j] == 0.0 && w->colflags[j] == 0;
    };
    int32_t h = -1;
    int32_t cont = -1;
    for (const entry &e : cand) {
      if (continuous(w, e.col)) {
        cont = e.col;
        if (qualifies(e.col)) h = e.col;
        break;
      }
      if (qualifies(e.col) && (h < 0 || w->colcnt[e.col] < w->colcnt[h])) h = e.col;
    }
    if (h < 0 || w->colcnt[h] < 2) continue;
    // A continuous column other than the parity column could take a fractional value once the
    // system's rows are gone, and no parity then repairs the rows: such a system stays.
    if (cont >= 0 && cont != h) continue;
    // The other rows of h: partners join the system; all other rows must push h one way.
    system.assign(1, r);
    int32_t sign = 0;
    bool stop = false;
    for (const prenode *e = w->colhead[h]; e != nullptr && !stop; e = e->nextincol) {
      units += 7;
      if (e->col < 0 || e->row == r) continue;
      const int32_t p = e->row;
      if (w->sense[p] == '=') {
        stop = true;
      } else if (partner(w, p, cand, odd, &units)) {
        system.push_back(p);
      } else {
        const int32_t s = e->coef > 0 ? 1 : -1;
        if (sign != 0 && s != sign) stop = true;
        sign = s;
      }
    }
    if (stop) continue;
    cols.clear();
    cols.push_back(h);
    for (const entry &e : cand) {
      if (e.col != h) cols.push_back(e.col);
    }
    const int32_t ncols = static_cast<int32_t>(cols.size());
    if (sign == 0) {
      rc = prerec25a(env, w, odd ? 1 : 0, cols.data(), ncols, system.data(),
                     static_cast<int32_t>(system.size()), 0);
      if (rc != 0) break;
      droprows(w, system);
      w->colcnt[h] = PRE_COLPARITY;
      ++w->ndelcols;
      for (int32_t k = 1; k < ncols && rc == 0; ++k) {
        const int32_t j = cols[k];
        if (w->colcnt[j] == 0 && (w->colflags[j] & ~(PRE_FPRIO | PRE_FAUX)) == 0) {
          rc = prefixcol(env, w, j, 1, w->obj[j] >= 0 ? w->lb[j] : w->ub[j], inf);
        } else if (w->colcnt[j] >= 0) {
          premarkcol(w->chgq, j);
        }
      }
      if (rc != 0) break;
      continue;
    }
    // h stays: its other rows all push it towards one end, so the system rows that push it the
    // same way can leave; the mapped-back solution moves h to that end when they need it. A
    // continuous h could stop in between, where neither end is tried.
    if (continuous(w, h)) continue;
    keep.clear();
    for (int32_t p : system) {
      for (const prenode *e = w->rowhead[p]; e != nullptr; e = e->nextinrow) {
        units += 1;
        if (e->col == h) {
          if ((e->coef > 0 ? 1 : -1) == sign) keep.push_back(p);
          break;
        }
      }
      units += 3;
    }
    if (keep.empty()) continue;
    rc = prerec25a(env, w, odd ? 1 : 0, cols.data(), ncols, keep.data(),
                   static_cast<int32_t>(keep.size()), sign * (h + 1));
    if (rc != 0) break;
    droprows(w, keep);
    for (int32_t j : cols) {
      if (w->colcnt[j] >= 0) premarkcol(w->chgq, j);
    }
  }
  prework(w, static_cast<double>(units));
  return rc;
}

}  // namespace zelvon
