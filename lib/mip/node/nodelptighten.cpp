// Global fixing of the parts of the problem an LP solution has solved for good: groups of
// columns joined through rows that no fractional or out-of-range column reaches and no row with
// a wrong-signed dual touches, whose values are optimal for the group's own rows over the global
// bounds. Any solution keeps its feasibility and does not get worse when the group's columns take
// these values (each row the group shares with the rest is one the group's columns only loosen
// there), so with dual reductions the group is fixed at them.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/miprestart.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Column states.
enum : int8_t {
  CFIXED = 0,
  CLOWER,
  CUPPER,
  CINSIDE,
  CBAD,
  CCONTAM,
  CBLOCKED,
  CMEMBER,  // joined the group under test; its base state is kept apart
};
// Row and SOS states.
enum : int8_t { RFREE = 0, RCONTAM, RDONE, RGROUP };

template <class T>
using evec = std::vector<T, envallocator<T>>;

// The rows the LP point is read against: the search's model rows, then the cut rows of the LP
// (the first pool cuts of the active list, which the LP holds in that order after its model
// rows). Every cut is '<' or '='. Rows are reached row-wise and, through an index of the cut
// rows, column-wise.
struct lprows {
  const mipprob &p;
  int32_t m;      // model rows
  int32_t total;  // model rows and cut rows
  const mipcut *const *cuts;
  evec<int64_t> cutcolbeg;  // n + 1
  evec<int32_t> cutcolrow;  // LP row index of each entry
  evec<double> cutcolval;
  char sense(int32_t i) const { return i < m ? p.sense[i] : cuts[i - m]->sense; }
  double rhs(int32_t i) const { return i < m ? p.rhs[i] : cuts[i - m]->rhs; }
  int64_t rowlen(int32_t i) const {
    return i < m ? p.rbeg[i + 1] - p.rbeg[i] : static_cast<int64_t>(cuts[i - m]->nnz);
  }
  template <typename F>
  void row(int32_t i, F &&f) const {
    if (i < m) {
      for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) f(p.rind[q], p.rval[q]);
    } else {
      const mipcut *c = cuts[i - m];
      for (int32_t q = 0; q < c->nnz; ++q) f(c->ind[q], c->val[q]);
    }
  }
  // Stops at the first entry for which f returns false.
  template <typename F>
  void rowwhile(int32_t i, F &&f) const {
    if (i < m) {
      for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
        if (!f(p.rind[q], p.rval[q])) return;
      }
    } else {
      const mipcut *c = cuts[i - m];
      for (int32_t q = 0; q < c->nnz; ++q) {
        if (!f(c->ind[q], c->val[q])) return;
      }
    }
  }
  int64_t collen(int32_t j) const {
    return p.cbeg[j + 1] - p.cbeg[j] + (total > m ? cutcolbeg[j + 1] - cutcolbeg[j] : 0);
  }
  template <typename F>
  bool colwhile(int32_t j, F &&f) const {
    for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
      if (!f(p.cind[q], p.cval[q])) return false;
    }
    if (total == m) return true;
    for (int64_t q = cutcolbeg[j]; q < cutcolbeg[j + 1]; ++q) {
      if (!f(cutcolrow[q], cutcolval[q])) return false;
    }
    return true;
  }
  template <typename F>
  void col(int32_t j, F &&f) const {
    colwhile(j, [&](int32_t i, double a) {
      f(i, a);
      return true;
    });
  }
};

int lptighten(mipnode *node, const double *x, const double *pi, bool rootstep, workctr *work) {
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  // Points move by the model's rows alone: lazy constraints outside them may not exist. A pool
  // search keeps the points the fixing would give up.
  if (s->sym != nullptr || p.nq > 0 || s->scen != nullptr || s->main->poolsearchmode > 0 ||
      env->par[P_DualReductions].i == 0 || env->par[P_LazyConstraints].i != 0 ||
      (s->main->pool != nullptr && s->main->pool->lazy.count > 0) || x == nullptr || pi == nullptr ||
      p.n == 0) {
    return 0;
  }
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->rows < p.m) return 0;
  const int32_t n = p.n;
  const int32_t m = p.m;
  // The cut rows of the LP count with their duals while the pool's active list still holds
  // them in the LP's order; otherwise the LP's rows are not known here and nothing is fixed.
  const cutpool *pool = s->pool;
  const int32_t ncut = info->rows - m;
  if (ncut > 0) {
    if (pool == nullptr || pool->active.count < ncut) return 0;
    for (int32_t k = 0; k < ncut; ++k) {
      const mipcut *c = pool->active.cuts[k];
      if (c->listpos != k || c->local != 0 || c->lazy != 0 || (c->sense != '<' && c->sense != '=')) return 0;
    }
  }
  lprows L{p, m, m + std::max(ncut, 0), ncut > 0 ? pool->active.cuts : nullptr,
           evec<int64_t>(envallocator<int64_t>(env)), evec<int32_t>(envallocator<int32_t>(env)),
           evec<double>(envallocator<double>(env))};
  if (ncut > 0) {
    L.cutcolbeg.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t k = 0; k < ncut; ++k) {
      const mipcut *c = L.cuts[k];
      for (int32_t q = 0; q < c->nnz; ++q) L.cutcolbeg[c->ind[q] + 1]++;
    }
    for (int32_t j = 0; j < n; ++j) L.cutcolbeg[j + 1] += L.cutcolbeg[j];
    L.cutcolrow.assign(static_cast<size_t>(std::max<int64_t>(L.cutcolbeg[n], 1)), 0);
    L.cutcolval.assign(L.cutcolrow.size(), 0.0);
    evec<int64_t> fill(L.cutcolbeg.begin(), L.cutcolbeg.end() - 1, envallocator<int64_t>(env));
    for (int32_t k = 0; k < ncut; ++k) {
      const mipcut *c = L.cuts[k];
      for (int32_t q = 0; q < c->nnz; ++q) {
        const int64_t at = fill[c->ind[q]]++;
        L.cutcolrow[at] = m + k;
        L.cutcolval[at] = c->val[q];
      }
    }
  }
  const int32_t R = L.total;
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  const double t = std::min(s->feastol, s->inttol);
  const double opt = s->opttol;
  const bool root = node->data->isroot != 0;
  double scanned = 0.0;

  // SOS memberships, per column (start array over the sets' members).
  evec<int32_t> sosstart(static_cast<size_t>(n) + 1, 0, envallocator<int32_t>(env));
  const int32_t nmembers = p.nsos > 0 ? p.sosbeg[p.nsos] : 0;
  evec<int32_t> soslist(static_cast<size_t>(std::max(nmembers, 1)), 0, envallocator<int32_t>(env));
  for (int32_t q = 0; q < nmembers; ++q) sosstart[p.sosind[q] + 1]++;
  for (int32_t j = 0; j < n; ++j) sosstart[j + 1] += sosstart[j];
  {
    evec<int32_t> fill(sosstart.begin(), sosstart.end() - 1, envallocator<int32_t>(env));
    for (int32_t k = 0; k < p.nsos; ++k) {
      for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) soslist[fill[p.sosind[q]]++] = k;
    }
  }

  // Column states over the global bounds.
  evec<int8_t> base(static_cast<size_t>(n), CFIXED, envallocator<int8_t>(env));
  evec<int8_t> state(static_cast<size_t>(n), CFIXED, envallocator<int8_t>(env));
  for (int32_t j = 0; j < n; ++j) {
    int8_t c;
    // Bounds may have moved since the LP was solved (a new incumbent's cutoff fixes columns
    // after the root LP): a column whose LP value lies outside them, fixed or not, is bad, as
    // the rows through it no longer hold the LP's activities.
    if (x[j] < glb[j] - t || x[j] > gub[j] + t) {
      c = CBAD;
    } else if (gub[j] - glb[j] <= 1e-10) {
      c = CFIXED;
    } else if (x[j] < glb[j] + t) {
      c = CLOWER;
    } else if (x[j] > gub[j] - t) {
      c = CUPPER;
    } else {
      c = p.vtype[j] == 'C' ? CINSIDE : CBAD;
    }
    if (c != CBAD && sosstart[j + 1] > sosstart[j] && std::fabs(x[j]) > t) c = CBAD;
    base[j] = c;
    state[j] = c;
  }
  // Row slacks at x (rhs minus activity) and states; the SOS constraints follow the rows.
  evec<int8_t> rstate(static_cast<size_t>(R + p.nsos), RFREE, envallocator<int8_t>(env));
  for (int32_t i = 0; i < R; ++i) {
    double act = 0.0;
    L.row(i, [&](int32_t j, double a) { act += a * x[j]; });
    const double slack = L.rhs(i) - act;
    scanned += static_cast<double>(L.rowlen(i));
    const bool eq = L.sense(i) == '=';
    // The duals are those of min c x with reduced costs c - A' pi: a '<' row holds pi <= 0.
    if (slack < -t || (!eq && pi[i] > opt) || (eq && std::fabs(slack) > t)) {
      rstate[i] = RCONTAM;
    }
  }
  // Whether column j (base state c) is reached through row i with coefficient a: every column of
  // an equation that is not fixed, else the columns that can move within the row.
  auto reaches = [&](int32_t i, int8_t c, double a) {
    if (c == CFIXED) return false;
    if (L.sense(i) == '=') return true;
    return (c == CLOWER && a < 0) || (c == CUPPER && a > 0) || c == CINSIDE;
  };
  // Whether row i joins the group of column j (base state c) with coefficient a.
  auto binds = [&](int32_t i, int8_t c, double a) {
    return L.sense(i) == '=' || (c == CUPPER && a >= 0) || (c == CLOWER && a <= 0) ||
           c == CINSIDE;
  };

  // Contamination, from the bad columns and the contaminated rows.
  std::vector<int32_t> queue;  // rows (i < R) and sets (R + k)
  auto contamcol = [&](int32_t j) {
    state[j] = CCONTAM;
    L.col(j, [&](int32_t i, double) {
      if (rstate[i] != RCONTAM) {
        rstate[i] = RCONTAM;
        queue.push_back(i);
      }
    });
    for (int32_t q = sosstart[j]; q < sosstart[j + 1]; ++q) {
      const int32_t k = R + soslist[q];
      if (rstate[k] != RCONTAM) {
        rstate[k] = RCONTAM;
        queue.push_back(k);
      }
    }
  };
  for (int32_t i = 0; i < R; ++i) {
    if (rstate[i] == RCONTAM) queue.push_back(i);
  }
  for (int32_t j = 0; j < n; ++j) {
    if (base[j] == CBAD) contamcol(j);
  }
  for (size_t h = 0; h < queue.size(); ++h) {
    const int32_t r = queue[h];
    if (r < R) {
      L.row(r, [&](int32_t j, double a) {
        if (state[j] != CCONTAM && reaches(r, base[j], a)) contamcol(j);
      });
      scanned += static_cast<double>(L.rowlen(r));
    } else {
      for (int32_t q = p.sosbeg[r - R]; q < p.sosbeg[r - R + 1]; ++q) {
        const int32_t j = p.sosind[q];
        if (state[j] != CCONTAM && base[j] == CINSIDE) contamcol(j);
      }
    }
  }

  // Groups grown from each free row or set.
  evec<double> value(x, x + n, envallocator<double>(env));
  int32_t fixed = 0;
  int32_t fixedcontact = 0;
  std::vector<int32_t> cols, rows;
  for (int32_t start = 0; start < R + p.nsos; ++start) {
    if (rstate[start] != RFREE) continue;
    cols.clear();
    rows.clear();
    bool fail = false;
    rstate[start] = RGROUP;
    rows.push_back(start);
    // A column joins, and so do the rows it binds in and, inside, its sets.
    auto join = [&](int32_t j) {
      state[j] = CMEMBER;
      cols.push_back(j);
      const bool ok = L.colwhile(j, [&](int32_t i, double a) {
        if (rstate[i] == RGROUP || !binds(i, base[j], a)) return true;
        if (rstate[i] != RFREE) return false;
        rstate[i] = RGROUP;
        rows.push_back(i);
        return true;
      });
      if (!ok) {
        fail = true;
        return;
      }
      if (base[j] != CINSIDE) return;
      for (int32_t q = sosstart[j]; q < sosstart[j + 1]; ++q) {
        const int32_t k = R + soslist[q];
        if (rstate[k] == RGROUP) continue;
        if (rstate[k] != RFREE) {
          fail = true;
          return;
        }
        rstate[k] = RGROUP;
        rows.push_back(k);
      }
    };
    // Expansion, then closure: the closure takes every remaining column of the group's rows.
    size_t expandedcols = 0, expandedrows = 0;
    for (int pass = 0; pass < 2 && !fail; ++pass) {
      for (size_t h = 0; h < rows.size() && !fail; ++h) {
        const int32_t r = rows[h];
        if (r < R) {
          L.rowwhile(r, [&](int32_t j, double a) {
            if (state[j] == CMEMBER || state[j] == CFIXED) return true;
            if (pass == 0 && !reaches(r, base[j], a)) return true;
            if (state[j] != base[j]) {
              fail = true;  // blocked or contaminated
              return false;
            }
            join(j);
            return !fail;
          });
          scanned += static_cast<double>(L.rowlen(r));
        } else {
          for (int32_t q = p.sosbeg[r - R]; q < p.sosbeg[r - R + 1] && !fail; ++q) {
            const int32_t j = p.sosind[q];
            if (state[j] == CMEMBER || state[j] == CFIXED) continue;
            if (pass == 0 && base[j] != CINSIDE) continue;
            if (state[j] != base[j]) {
              fail = true;
              break;
            }
            join(j);
          }
        }
      }
      if (pass == 0) {
        expandedcols = cols.size();
        expandedrows = rows.size();
      }
    }
    // Dual check of every member over the group's rows; a row outside the group may only be one
    // that the member's move away from its bound tightens.
    bool contact = false;
    for (size_t h = 0; h < cols.size() && !fail; ++h) {
      const int32_t j = cols[h];
      const int8_t c = base[j];
      double r = p.obj[j];
      bool outside = false;
      const bool ok = L.colwhile(j, [&](int32_t i, double a) {
        if (rstate[i] == RGROUP) {
          r -= a * pi[i];
        } else if (L.sense(i) != '=' && ((c == CUPPER && a < 0) || (c == CLOWER && a > 0))) {
          outside = true;
        } else {
          return false;
        }
        return true;
      });
      scanned += static_cast<double>(L.collen(j));
      if (!ok) {
        fail = true;
        break;
      }
      contact = contact || outside;
      const bool dualok = c == CUPPER ? r <= opt : c == CLOWER ? r >= -opt : std::fabs(r) <= opt;
      if (!dualok) fail = true;
      if (root && !outside && info->rc != nullptr && std::fabs(r - info->rc[j]) > 0.01) fail = true;
    }
    if (!fail) {
      for (const int32_t j : cols) {
        double v = std::min(gub[j], std::max(glb[j], x[j]));
        if (p.vtype[j] != 'C') v = std::round(v);
        value[j] = v;
        state[j] = CFIXED;
      }
      for (const int32_t r : rows) rstate[r] = RDONE;
      fixed += static_cast<int32_t>(cols.size());
      if (contact || !root) fixedcontact += static_cast<int32_t>(cols.size());
      continue;
    }
    // The expansion's columns are blocked and its rows contaminated; the closure's go back.
    for (size_t h = 0; h < cols.size(); ++h) {
      state[cols[h]] = h < expandedcols ? static_cast<int8_t>(CBLOCKED) : base[cols[h]];
    }
    for (size_t h = 0; h < rows.size(); ++h) {
      rstate[rows[h]] = h < expandedrows ? static_cast<int8_t>(RCONTAM) : static_cast<int8_t>(RFREE);
    }
  }
  if (work != nullptr) workadd(work, 2.0 * scanned * work->rate);
  if (fixed == 0) return 0;
  // The point with the fixed values must still satisfy the model.
  double vio = 0.0, intvio = 0.0;
  mipprobviol(p, value.data(), &vio, &intvio);
  if (vio > t) return 0;
  const double a = std::min(0.01 * n, 100.0);
  if (fixed > 0.8 * n) {
    mipflagrestart(s, 3);
  } else if (fixed > n / 5 + 10 && fixedcontact > a) {
    mipflagrestart(s, 1);
  } else if (p.nsos > 0) {
    bool allfixed = true;
    for (int32_t q = 0; q < nmembers && allfixed; ++q) {
      const int32_t j = p.sosind[q];
      allfixed = state[j] == CFIXED;
    }
    if (allfixed) mipflagrestart(s, 1);
  }
  // At a root step the fixings go in only when they lead to a restart, or when most of them
  // rest on rows the group shares with the rest of the problem.
  if (rootstep && s->main->restartlevel == 0 && !(fixedcontact > a && fixedcontact > 0.7 * fixed)) return 0;
  for (int32_t j = 0; j < n; ++j) {
    if (state[j] != CFIXED || base[j] == CFIXED) continue;
    const double v = value[j];
    for (const char sense : {'>', '<'}) {
      const bool moves = sense == '>' ? v > glb[j] + 1e-6 : v < gub[j] - 1e-6;
      if (!moves) continue;
      const int rc = mipaddbdchg(s, &node->data->pend, j, sense, work, v);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

}  // namespace

int mipnodelptighten(mipnode *node, const double *x, const double *pi, workctr *work) {
  try {
    return lptighten(node, x, pi, false, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int mipnodelptightenroot(mipnode *node, const double *x, const double *pi, workctr *work) {
  try {
    return lptighten(node, x, pi, true, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
