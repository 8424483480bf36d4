// The bounds one strong-branching branch implies at its node: through the SOS constraints of the
// branched column, the cliques of its literal and the implications of every bound it moves.
#include <algorithm>
#include <cmath>
#include <new>

#include "mip/branch/branch.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "env/params/params.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

struct propstate {
  const mipsearch *s;
  double *lb;
  double *ub;
  sbchglist *chg;
  double feastol;
  double inttol;
  double units = 0.0;
  bool empty = false;
};

// Records column c before its first change of the branch. 0 or 10001.
int remember(propstate &p, int32_t c, char flag) {
  sbchglist *chg = p.chg;
  int32_t &at = chg->pos[static_cast<size_t>(c)];
  if (at < 0) {
    try {
      chg->cols.push_back(c);
      chg->flags.push_back(0);
      chg->oldlb.push_back(p.lb[c]);
      chg->oldub.push_back(p.ub[c]);
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    at = static_cast<int32_t>(chg->cols.size()) - 1;
  }
  chg->flags[static_cast<size_t>(at)] |= flag;
  return 0;
}

// Moves a bound of column c ('>' the lower, '<' the upper, '=' both) to x where that tightens
// it; a bound beyond the other one by more than the feasibility tolerance empties the branch.
int setbound(propstate &p, int32_t c, char sense, double x) {
  if (sense != '<') {
    if (x - p.ub[c] > p.feastol) {
      p.empty = true;
      return 0;
    }
    if (x > p.lb[c]) {
      if (int rc = remember(p, c, 1); rc != 0) return rc;
      p.lb[c] = std::min(x, p.ub[c]);
    }
  }
  if (sense != '>') {
    if (x - p.lb[c] < -p.feastol) {
      p.empty = true;
      return 0;
    }
    if (x < p.ub[c]) {
      if (int rc = remember(p, c, 2); rc != 0) return rc;
      p.ub[c] = std::max(x, p.lb[c]);
    }
  }
  return 0;
}

bool forcednonzero(const propstate &p, int32_t c) {
  return p.lb[c] > p.inttol || p.ub[c] < -p.inttol;
}

// Column j no longer takes the value 0: the other members of its SOS constraints leave the
// window the set allows around j (type 1: j alone; type 2: j and a neighbour, the one forced
// non-zero when there is one).
int sosprop(propstate &p, int32_t j) {
  const mipprob &pr = p.s->prob;
  for (int32_t k = 0; k < pr.nsos && !p.empty; ++k) {
    const int32_t beg = pr.sosbeg[k];
    const int32_t end = pr.sosbeg[k + 1];
    int32_t t = -1;
    for (int32_t q = beg; q < end && t < 0; ++q) {
      if (pr.sosind[q] == j) t = q;
    }
    p.units += 5.0 * static_cast<double>(end - beg);
    if (t < 0) continue;
    int32_t keepfrom = t, keepto = t;
    if (pr.sostype[k] == 2) {
      if (t > beg && forcednonzero(p, pr.sosind[t - 1])) {
        keepfrom = t - 1;
      } else if (t + 1 < end && forcednonzero(p, pr.sosind[t + 1])) {
        keepto = t + 1;
      } else {
        keepfrom = std::max(beg, t - 1);
        keepto = std::min(end - 1, t + 1);
      }
    }
    for (int32_t q = beg; q < end && !p.empty; ++q) {
      if (q >= keepfrom && q <= keepto) continue;
      if (int rc = setbound(p, pr.sosind[q], '=', 0.0); rc != 0) return rc;
    }
  }
  return 0;
}

// The literal lit holds: every other literal of its cliques is false.
int cliqueprop(propstate &p, int32_t lit) {
  const mipcliquetab *tab = p.s->cliques;
  const int32_t n = p.s->prob.n;
  int rc = 0;
  mipcliqueeach(tab, lit, [&](int32_t q) {
    p.units += 4.0;
    for (int64_t e = tab->beg[q]; e < tab->beg[q + 1] && rc == 0 && !p.empty; ++e) {
      const int32_t m = tab->members[e];
      const int32_t c = litcol(m);
      p.units += 3.0;
      if (c == litcol(lit) || c >= n) continue;
      rc = m >= 0 ? setbound(p, c, '<', 0.0) : setbound(p, c, '>', 1.0);
    }
    return rc == 0 && !p.empty;
  });
  return rc;
}

bool isbinary(const propstate &p, int32_t c) {
  return mipisint(p.s->prob, c) && p.s->prob.lb[c] >= 0.0 && p.s->prob.ub[c] <= 1.0;
}

// What the implications of the search say once column c has the new bound x (sense '>' its
// lower bound, '<' its upper bound).
int implprop(propstate &p, int32_t c, char sense, double x) {
  const mipimpliclist *l = p.s->impl;
  const int32_t n = p.s->prob.n;
  if (l == nullptr || l->count == 0) return 0;
  if (isbinary(p, c)) {
    // The column is fixed: the implications of the literal it makes true.
    int32_t v;
    if (sense == '<' && x <= p.feastol) {
      v = 0;
    } else if (sense == '>' && x >= 1.0 - p.feastol) {
      v = 1;
    } else {
      return 0;
    }
    auto fire = [&](const mipimplic &e) {
      p.units += 8.0;
      return e.col < n ? setbound(p, e.col, e.sense, e.bound) : 0;
    };
    if (l->binbeg != nullptr && l->binidx != nullptr) {
      const int32_t slot = v == 1 ? c : n + c;
      for (int32_t q = l->binbeg[slot]; q < l->binbeg[slot + 1] && !p.empty; ++q) {
        const mipimplic &e = l->list[l->binidx[q]];
        if (e.binary != c || e.value != v) continue;
        if (int rc = fire(e); rc != 0) return rc;
      }
    }
    for (int32_t q = l->binbeg != nullptr ? l->indexed : 0; q < l->count && !p.empty; ++q) {
      const mipimplic &e = l->list[q];
      if (e.binary != c || e.value != v) continue;
      if (int rc = fire(e); rc != 0) return rc;
    }
    return 0;
  }
  // A bound of c that an implied bound of c contradicts rules out the implication's literal.
  // The indexed implications of each side come strongest first: the walk ends at the first one
  // the new bound leaves possible.
  if (l->colbeg == nullptr || l->colmid == nullptr || c >= n) return 0;
  const double margin = 100.0 * p.feastol;
  const int32_t from = sense == '<' ? l->colmid[c] : l->colbeg[c];
  const int32_t to = sense == '<' ? l->colbeg[c + 1] : l->colmid[c];
  for (int32_t q = from; q < to && q < l->indexed && !p.empty; ++q) {
    const mipimplic &e = l->list[q];
    p.units += 8.0;
    if (e.col != c) break;
    const bool conflict = sense == '<' ? e.bound - x > margin : x - e.bound > margin;
    if (!conflict) break;
    if (e.binary >= n) continue;
    const int rc = e.value == 1 ? setbound(p, e.binary, '<', 0.0) : setbound(p, e.binary, '>', 1.0);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int sbchglistinit(int32_t n, sbchglist *chg) {
  try {
    chg->pos.assign(static_cast<size_t>(std::max(n, 1)), -1);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int sbbranchlp(const mipsearch *s, double *lb, double *ub, int32_t j, char sense, double x,
               sbchglist *chg, int *empty, workctr *work) {
  *empty = 0;
  const ZLVenv *env = mipenv(s);
  propstate p{s, lb, ub, chg, env->par[P_FeasibilityTol].d, env->par[P_IntFeasTol].d};
  int rc = setbound(p, j, sense, x);
  // The branch moves j away from 0: its SOS constraints keep the other members at 0.
  const bool nonzero = (sense == '<' && x < -p.inttol) || (sense == '>' && x > p.inttol);
  if (rc == 0 && !p.empty && nonzero && s->prob.nsos > 0) rc = sosprop(p, j);
  // A branch that fixes a binary makes one of its literals true; the other literals of that
  // literal's cliques become false.
  if (rc == 0 && !p.empty && s->cliques != nullptr && isbinary(p, j)) {
    if (sense == '>' && x >= 1.0 - p.feastol) {
      rc = cliqueprop(p, j);
    } else if (sense == '<' && x <= p.feastol) {
      rc = cliqueprop(p, ~j);
    }
  }
  // The implications of every bound moved so far, and of those they move in turn.
  for (size_t i = 0; i < chg->cols.size() && rc == 0 && !p.empty; ++i) {
    const int32_t c = chg->cols[i];
    const char flags = chg->flags[i];
    if ((flags & 1) != 0) rc = implprop(p, c, '>', lb[c]);
    if (rc == 0 && !p.empty && (flags & 2) != 0) rc = implprop(p, c, '<', ub[c]);
  }
  if (work != nullptr) workadd(work, p.units * work->rate);
  *empty = p.empty ? 1 : 0;
  return rc;
}

void sbunbranchlp(double *lb, double *ub, sbchglist *chg, workctr *work) {
  for (size_t i = chg->cols.size(); i-- > 0;) {
    const int32_t c = chg->cols[i];
    lb[c] = chg->oldlb[i];
    ub[c] = chg->oldub[i];
    chg->pos[static_cast<size_t>(c)] = -1;
  }
  if (work != nullptr) workadd(work, 6.0 * static_cast<double>(chg->cols.size()) * work->rate);
  chg->cols.clear();
  chg->flags.clear();
  chg->oldlb.clear();
  chg->oldub.clear();
}

}  // namespace zelvon
