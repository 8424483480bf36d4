// The fixing steps of the LP dive. Each step picks candidate columns (or rows) from the dive
// node's LP point, orders them (descending keys, ties broken by a tiny random term) and changes
// bounds in the dive's propagation domain until it holds the stage's target of fixed columns.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipimplic.h"
#include "mip/heuristics/heurlpdive.h"
#include "mip/heuristics/heursetvalue.h"
#include "mip/node/mipnode.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/miprowclass.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// The largest double below 1e-5: a row's excess must exceed it to be a candidate.
constexpr double BELOW1EM5 = 9.999999999999999e-06;

bool reached(const propdomain *dom, int32_t target) { return propdomnfixed(dom) >= target; }
bool goon(mipsearch *s, workctr *work) { return mipcheckstop(s, work) == MIP_RUNNING; }
bool unfixed(const propdomain *dom, int32_t j) { return dom->lb[j] < dom->ub[j]; }
double tie(uint64_t *rng) { return 1e-8 * rngdbl(rng); }

// Sorts the candidates by key, descending, and applies them.
void sortapply(mipsearch *s, propdomain *dom, std::vector<int32_t> &cols, std::vector<double> &keys,
               int32_t target, const double *x, workctr *work) {
  if (cols.empty()) return;
  sortdbldesci(static_cast<int64_t>(cols.size()), keys.data(), cols.data());
  int infeasible = 0;
  heurlpdiveapply(s, dom, static_cast<int32_t>(cols.size()), cols.data(), nullptr, target, x,
                  &infeasible, work);
}

// Applies the integer columns still open in dom for which key(j, &k) holds, by their key k,
// descending; the scan of the columns is charged.
template <typename Key>
void keyedapply(mipsearch *s, propdomain *dom, int32_t target, const double *x, workctr *work,
                Key key) {
  const mipprob &p = s->prob;
  std::vector<int32_t> cols;
  std::vector<double> keys;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] == 'C' || !unfixed(dom, j)) continue;
    double k = 0.0;
    if (!key(j, &k)) continue;
    cols.push_back(j);
    keys.push_back(k);
  }
  workadd(work, static_cast<double>(p.n) * work->rate);
  sortapply(s, dom, cols, keys, target, x, work);
}

// The row's up (s = +1) or down (s = -1) orientation is closed: nothing left to make unviolable.
bool rowclosed(const propdomain *dom, int32_t i, int sgn) {
  return sgn > 0 ? dom->maxact[i] < 1e-6 : dom->minact[i] > -1e-6;
}

// Unit moves along one orientation of row i: the column whose LP value is nearest to its move
// value (the bound the row pushes it towards, one unit in for rows) moves there, while the
// best distance stays within maxdist. unit 1 for the unviolable-row step (moves to u - 1 or
// l + 1, at most 1000 of them), 0 for the tight-row step (moves to a bound, no count limit).
// Returns 1 when a move failed (ending the step), 2 when the termination test stopped it.
int rowmoves(mipsearch *s, propdomain *dom, int32_t i, int sgn, const double *x, double unit,
             double maxdist, int32_t maxmoves, workctr *work) {
  const mipprob &p = *dom->prob;
  for (int32_t move = 0; move < maxmoves; ++move) {
    int32_t best = -1;
    double bestdist = MIP_INF, bestval = 0.0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const int32_t j = p.rind[k];
      if (!(dom->lb[j] < dom->ub[j] - 1e-10)) continue;
      const double v = sgn * p.rval[k] > 0.0 ? dom->ub[j] - unit : dom->lb[j] + unit;
      const double dist = std::fabs(x[j] - v);
      if (dist < bestdist) {
        bestdist = dist;
        best = j;
        bestval = v;
      }
    }
    workadd(work, static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]) * work->rate);
    if (best < 0 || bestdist > maxdist) return 0;
    if (heursetvalue(dom, best, work, bestval) != 0) return 1;
    if (unfixed(dom, best)) return 0;
    if (rowclosed(dom, i, sgn) || dom->maxact[i] - dom->minact[i] < 1e-10) return 0;
    if (unit > 0.0 && move % 100 == 0 && !goon(s, work)) return 2;
  }
  return 0;
}

// Whether every unfixed column of row i is non-continuous and passes the coefficient test.
bool rowqualifies(const propdomain *dom, int32_t i, double bound, bool tight) {
  const mipprob &p = *dom->prob;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    const int32_t j = p.rind[k];
    if (!unfixed(dom, j)) continue;
    if (p.vtype[j] == 'C') return false;
    const double a = std::fabs(p.rval[k]);
    if (tight ? a + bound < -1e-6 : a < bound - 1e-6) return false;
  }
  return true;
}

// The shared loop of the two row steps. tight selects the tight-row form.
int rowstep(mipnode *dive, propdomain *dom, uint64_t *rng, int32_t target, bool tight,
            workctr *work) {
  if (reached(dom, target)) return 0;
  mipsearch *s = dive->data->search;
  const mipprob &p = s->prob;
  if (p.m > 1000000000) return 0;
  const nodelpinfo *info = dive->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  const double *x = info->x;
  const double *y = info->rc != nullptr ? info->pi : nullptr;
  std::vector<int32_t> codes;
  std::vector<double> keys;
  for (int32_t i = 0; i < p.m; ++i) {
    if (dom->mininf[i] != 0 || dom->maxinf[i] != 0) continue;
    const double L = dom->minact[i], U = dom->maxact[i];
    if (tight) {
      // The record keeps row slacks, rhs - activity.
      const double act =
          info->rowval != nullptr ? p.rhs[i] - info->rowval[i] : mipprobrowact(p, i, x);
      if (!(act > p.rhs[i] - 1e-6) || !(L < U - 1e-6)) continue;
    }
    const double key = (y != nullptr ? std::max(1e-6, std::fabs(y[i])) : 0.0);
    if (p.sense[i] == '=') {
      const bool cand = tight ? -U < -1e-6 : (-L > BELOW1EM5 && -U < 1e-6);
      if (cand && rowqualifies(dom, i, tight ? -U : -L, tight)) {
        codes.push_back(i + p.m);
        keys.push_back(key + tie(rng));
      }
    }
    const bool cand = tight ? L < -1e-6 : (U > BELOW1EM5 && L < 1e-6);
    if (cand && rowqualifies(dom, i, tight ? L : U, tight)) {
      codes.push_back(i);
      keys.push_back(key + tie(rng));
    }
  }
  workadd(work, static_cast<double>(p.nnz + p.m) * work->rate);
  if (codes.empty()) return 0;
  sortdbldesci(static_cast<int64_t>(codes.size()), keys.data(), codes.data());
  for (size_t c = 0; c < codes.size(); ++c) {
    if (reached(dom, target)) break;
    if ((tight ? c % 100 == 0 : true) && !goon(s, work)) break;
    const int32_t i = codes[c] >= p.m ? codes[c] - p.m : codes[c];
    const int sgn = codes[c] >= p.m ? -1 : 1;
    if (rowclosed(dom, i, sgn)) continue;
    const int r = tight ? rowmoves(s, dom, i, sgn, x, 0.0, 0.5, MIP_NOLIMIT, work)
                        : rowmoves(s, dom, i, sgn, x, 1.0, 1.0, 1000, work);
    if (r != 0) break;
    if (propdomstopped(dom) != 0 || propdominfeas(dom) != 0) break;
  }
  return 0;
}

// Whether SOS constraint k can only hold as its bounds stand: at most one member (type 1) or two
// adjacent members (type 2) can be non-zero.
bool sosclosed(const mipprob &p, const propdomain *dom, int32_t k) {
  int32_t first = -1, count = 0;
  for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
    const int32_t j = p.sosind[q];
    if (dom->lb[j] < -1e-10 || dom->ub[j] > 1e-10) {
      if (first < 0) first = q;
      if (++count > 2) return false;
      if (count == 2 && (p.sostype[k] == 1 || q != first + 1)) return false;
    }
  }
  return true;
}

}  // namespace

int heurlpdivebound(propdomain *dom, int32_t col, char sense, workctr *work, double value,
                    double fallback) {
  propdomcommit(dom);
  int bad = propchgbndprop(dom, col, sense, value, work);
  if (bad != 0 && fallback != MIP_UNDEF) {
    propdomundo(dom, work);
    bad = propchgbndprop(dom, col, sense == '<' ? '>' : '<', fallback, work);
  }
  propdomcommit(dom);
  return bad;
}

void heurlpdiveapply(mipsearch *s, propdomain *dom, int32_t count, const int32_t *cols,
                     const int32_t *dirs, int32_t target, const double *x, int *infeasible,
                     workctr *work) {
  *infeasible = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (reached(dom, target)) return;
    if (k % 100 == 0 && !goon(s, work)) return;
    const int32_t j = cols[k];
    const double l = dom->lb[j], u = dom->ub[j];
    if (l >= u) continue;
    const int32_t dir = dirs != nullptr ? dirs[k] : 0;
    char sense;
    double v;
    int up;  // the fallback lies one unit above (1) or below (0) the value
    switch (dir) {
      case 0: {
        // Round to nearest: down to v when the value is not below it, else up. An integral
        // value at the upper bound is fixed from below: moving the upper bound to where it is
        // would change nothing.
        v = std::floor(x[j] + 0.5);
        const bool down = v < x[j] || (v == x[j] && v < u);
        sense = down ? '<' : '>';
        up = down ? 1 : 0;
        break;
      }
      case 1:
        v = std::ceil(x[j] - 1e-10);
        sense = '>';
        up = 0;
        break;
      case -1:
        v = std::floor(x[j] + 1e-10);
        sense = '<';
        up = 1;
        break;
      case -2:
        v = l;
        sense = '<';
        up = 1;
        break;
      default:
        v = u;
        sense = '>';
        up = 0;
        break;
    }
    v = std::min(u, std::max(l, v));
    const double fallback = up != 0 ? v + 1.0 : v - 1.0;
    *infeasible = heurlpdivebound(dom, j, sense, work, v, fallback);
    if (propdomstopped(dom) != 0 || *infeasible != 0) return;
  }
}

int heurlpdiverc(mipnode *dive, mipworker *worker, propdomain *dom, workctr *work) {
  mipsearch *s = dive->data->search;
  const mipprob &p = s->prob;
  const double z = nodeworkercutoff(worker, s);
  const nodelpinfo *info = dive->data->lp;
  if (z >= MIP_INF || info == nullptr || info->rc == nullptr || info->x == nullptr) return 0;
  const double b = dive->data->bound;
  const double *d = info->rc;
  const double *x = info->x;
  for (int32_t j = 0; j < p.n && propdominfeas(dom) == 0; ++j) {
    if (j % 100 == 0 && !goon(s, work)) break;
    if (p.vtype[j] == 'C' || !unfixed(dom, j)) continue;
    if (!(z + 1e-6 - b < std::fabs(d[j]))) continue;
    if (dom->ub[j] - x[j] <= x[j] - dom->lb[j]) {
      propchgboundk(dom, j, '>', dom->ub[j], work);
    } else {
      propchgboundk(dom, j, '<', dom->lb[j], work);
    }
  }
  workadd(work, static_cast<double>(p.n) * work->rate);
  proppropagatek(dom, work);
  if (propdominfeas(dom) == 0) propdomcommit(dom);
  return 0;
}

int heurlpdiveimpl(mipsearch *s, const double *x, const double *slack, propdomain *dom,
                   uint64_t *rng, int32_t target, workctr *work) {
  if (reached(dom, target)) return 0;
  const mipprob &p = s->prob;
  const miprowclasses *rc = s->rowclasses;
  if (rc == nullptr || rc->flags == nullptr || slack == nullptr) return 0;
  bool any = false;
  for (int32_t i = 0; i < p.m && i < rc->m && !any; ++i) any = (rc->flags[i] & RF_ALLSWBIN) != 0;
  if (!any || modelhasquad(s->model) == 0) return 0;
  const double t = mipenv(s)->par[P_IntFeasTol].d;
  std::vector<int32_t> map(static_cast<size_t>(p.n));
  int found = 0;
  int rc0 = mipimplicvubmap(s, x, map.data(), nullptr, &found, work);
  if (rc0 != 0 || found == 0) return rc0;
  std::vector<int32_t> cols, dirs;
  std::vector<double> keys;
  std::vector<int32_t> at(static_cast<size_t>(p.n), -1);  // position of a listed column
  double scanned = 0.0;
  for (int32_t i = 0; i < p.m && i < rc->m; ++i) {
    if ((rc->flags[i] & RF_ALLSWBIN) == 0 || !(slack[i] <= 1e-6)) continue;
    const size_t before = cols.size();
    bool decided = false, keep = true;
    std::vector<std::pair<int32_t, std::pair<int32_t, double>>> replaced;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      scanned += 1.0;
      const int32_t c = p.rind[k];
      if (map[c] >= -1) continue;
      const int32_t lit = -2 - map[c];
      const bool plain = lit < p.n;
      const int32_t z = plain ? lit : lit - p.n;
      if (!(std::fabs(x[z]) > t) || !(dom->ub[c] - dom->lb[c] >= 0.5)) continue;
      if (!decided) {
        decided = true;
        const double xc = x[c];
        keep = xc - std::floor(xc + t) > t || (plain && xc <= t) || (!plain && xc >= 1.0 - t);
        if (!keep) break;
      }
      const int32_t dir = plain ? 2 : -2;
      const double key = std::fabs(x[z]) + tie(rng);
      if (at[c] < 0) {
        at[c] = static_cast<int32_t>(cols.size());
        cols.push_back(c);
        dirs.push_back(dir);
        keys.push_back(key);
      } else if (key > keys[at[c]]) {
        replaced.push_back({at[c], {dirs[at[c]], keys[at[c]]}});
        dirs[at[c]] = dir;
        keys[at[c]] = key;
      }
    }
    if (!keep) {
      // The row's candidates go again (those it only re-keyed get their old keys back).
      for (size_t q = before; q < cols.size(); ++q) at[cols[q]] = -1;
      cols.resize(before);
      dirs.resize(before);
      keys.resize(before);
      for (auto &r : replaced) {
        dirs[r.first] = r.second.first;
        keys[r.first] = r.second.second;
      }
    }
  }
  workadd(work, 4.0 * scanned * work->rate);
  if (cols.empty()) return 0;
  sortdbldescii(static_cast<int64_t>(cols.size()), keys.data(), cols.data(), dirs.data());
  int infeasible = 0;
  heurlpdiveapply(s, dom, static_cast<int32_t>(cols.size()), cols.data(), dirs.data(), target, x,
                  &infeasible, work);
  return 0;
}

int heurlpdivefrac(mipsearch *s, const double *x, propdomain *dom, uint64_t *rng, int32_t target,
                   workctr *work, double maxdist) {
  if (reached(dom, target)) return 0;
  const double t = mipenv(s)->par[P_IntFeasTol].d;
  keyedapply(s, dom, target, x, work, [&](int32_t j, double *key) {
    if (!(x[j] - std::floor(x[j] + t) > t)) return false;
    const double e = std::fabs(x[j] - std::floor(x[j] + 0.5));
    if (!(e < maxdist)) return false;
    *key = tie(rng) - e;
    return true;
  });
  return 0;
}

int heurlpdiverows(mipnode *dive, propdomain *dom, uint64_t *rng, int32_t target, workctr *work) {
  return rowstep(dive, dom, rng, target, false, work);
}

int heurlpdivetight(mipnode *dive, propdomain *dom, uint64_t *rng, int32_t target, workctr *work) {
  return rowstep(dive, dom, rng, target, true, work);
}

int heurlpdivesos(mipsearch *s, const double *x, propdomain *dom, int32_t target, workctr *work) {
  const mipprob &p = s->prob;
  for (int32_t k = 0; k < p.nsos; ++k) {
    if (reached(dom, target)) return 0;
    if (k % 10 == 0 && !goon(s, work)) return 0;
    if (sosclosed(p, dom, k)) continue;
    const int32_t b = p.sosbeg[k], e = p.sosbeg[k + 1];
    int32_t keep = -1;
    for (int32_t q = b; q < e && keep < 0; ++q) {
      const int32_t j = p.sosind[q];
      if (dom->lb[j] > 1e-5 || dom->ub[j] < -1e-5) keep = q;
    }
    if (keep < 0) {
      double most = -1.0;
      for (int32_t q = b; q < e; ++q) {
        const double v = std::fabs(x[p.sosind[q]]);
        if (v > most) {
          most = v;
          keep = q;
        }
      }
    }
    int32_t other = keep;
    if (p.sostype[k] == 2 && e - b >= 2) {
      if (keep == b) {
        other = b + 1;
      } else if (keep == e - 1) {
        other = e - 2;
      } else {
        other = std::fabs(x[p.sosind[keep - 1]]) > std::fabs(x[p.sosind[keep + 1]]) ? keep - 1
                                                                                    : keep + 1;
      }
    }
    for (int32_t q = b; q < e; ++q) {
      if (q == keep || q == other) continue;
      if (propchgboundk(dom, p.sosind[q], '<', 0.0, work) != 0) break;
    }
    workadd(work, static_cast<double>(e - b) * work->rate);
    proppropagatek(dom, work);
    if (propdominfeas(dom) == 0) propdomcommit(dom);
    if (propdomstopped(dom) != 0 || propdominfeas(dom) != 0) return 0;
  }
  return 0;
}

int heurlpdivedj(mipsearch *s, const double *x, const double *d, propdomain *dom, uint64_t *rng,
                 int32_t target, workctr *work) {
  if (reached(dom, target) || d == nullptr) return 0;
  keyedapply(s, dom, target, x, work, [&](int32_t j, double *key) {
    if (!(std::fabs(d[j]) > 1e-6)) return false;
    *key = std::fabs(d[j]) + tie(rng);
    return true;
  });
  return 0;
}

int heurlpdivelen(mipsearch *s, const double *x, const double *d, propdomain *dom, uint64_t *rng,
                  int32_t target, workctr *work) {
  if (reached(dom, target) || d == nullptr) return 0;
  const mipprob &p = s->prob;
  const double t = mipenv(s)->par[P_IntFeasTol].d;
  keyedapply(s, dom, target, x, work, [&](int32_t j, double *key) {
    if (!(x[j] - std::floor(x[j] + t) <= t) || !(std::fabs(d[j]) < 1e-6)) return false;
    *key = static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]) + tie(rng);
    return true;
  });
  return 0;
}

int heurlpdiveint(mipsearch *s, const double *x, const double *d, propdomain *dom, uint64_t *rng,
                  int32_t target, workctr *work) {
  if (reached(dom, target)) return 0;
  const mipprob &p = s->prob;
  const double t = mipenv(s)->par[P_IntFeasTol].d;
  // Columns with a reduced cost first, by its size; then the others by their objective.
  std::vector<int32_t> first, second;
  std::vector<double> k1, k2;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] == 'C' || !unfixed(dom, j)) continue;
    if (!(x[j] - std::floor(x[j] + t) <= t)) continue;
    if (d != nullptr && std::fabs(d[j]) > 1e-6) {
      first.push_back(j);
      k1.push_back(std::fabs(d[j]) + tie(rng));
    } else {
      second.push_back(j);
      k2.push_back(std::fabs(p.obj[j]) + tie(rng));
    }
  }
  workadd(work, static_cast<double>(p.n) * work->rate);
  if (!first.empty()) sortdbldesci(static_cast<int64_t>(first.size()), k1.data(), first.data());
  if (!second.empty()) sortdbldesci(static_cast<int64_t>(second.size()), k2.data(), second.data());
  first.insert(first.end(), second.begin(), second.end());
  if (first.empty()) return 0;
  int infeasible = 0;
  heurlpdiveapply(s, dom, static_cast<int32_t>(first.size()), first.data(), nullptr, target, x,
                  &infeasible, work);
  return 0;
}

}  // namespace zelvon
