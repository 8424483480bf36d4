// Dominance pruning of the two children of a column dichotomy: a child whose every point is
// matched by a point of the other child at no higher objective is released, and a child may
// give up the part of its region that the other child dominates.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A bound change that gives up dominated points of a child. It is a tightening the child can do
// without: one beyond 1e8 is left out (the child keeps those points).
int childtighten(mipnode *child, char sense, int32_t col, double value, workctr *work) {
  return nodeapplybdchgs(child, nullptr, nullptr, 1, &col, &value, &sense, 0, work);
}

// Largest and least activity of row i over the bounds (+-1e100 when a bound is infinite).
void rowactivity(const mipprob &p, int32_t i, const double *lb, const double *ub, double *maxact,
                 double *minact) {
  double hi = 0.0, lo = 0.0;
  bool hiinf = false, loinf = false;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    const double a = p.rval[k];
    const int32_t c = p.rind[k];
    const double up = a > 0 ? ub[c] : lb[c];
    const double dn = a > 0 ? lb[c] : ub[c];
    if (std::fabs(up) >= MIP_BNDINF) {
      hiinf = true;
    } else {
      hi += a * up;
    }
    if (std::fabs(dn) >= MIP_BNDINF) {
      loinf = true;
    } else {
      lo += a * dn;
    }
  }
  *maxact = hiinf ? MIP_INF : hi;
  *minact = loinf ? -MIP_INF : lo;
}

// Lets a dominated child go. Outside a round it is released at once. In a round of the parallel
// tree the release walks up the child's ancestors, which it may share with the nodes of other
// workers, and counts the kept nodes in the queue: the child, its bound raised to infinity (it
// holds nothing the other child does not), waits in the worker's local list, and the driver's
// flush of the list after the round, in worker order, releases it. 0, or 10001 when the list
// could not grow (the child then stays in its slot).
int release(mipworker *w, mipnode **slot) {
  if (w != nullptr && mipinparallel(w->search->main) != 0) (*slot)->data->bound = MIP_INF;
  const int rc = nodeworkerdrop(w, *slot);
  if (rc == 0) *slot = nullptr;
  return rc;
}

// Binary j whose every non-redundant row switches: at one value of j the row forces all its
// other columns to the bounds of least activity, at the other it is redundant. The bits of a
// column say which child forces it to which bound.
enum : int32_t { UPLOWER = 1, UPUPPER = 2, DOWNLOWER = 4, DOWNUPPER = 8 };

int brdombin(mipsearch *s, mipworker *w, const double *lb, const double *ub, int32_t j,
             mipnode **child, int32_t *tightened, workctr *work) {
  *tightened = -1;
  const mipprob &p = s->prob;
  if (p.cbeg[j] == p.cbeg[j + 1]) return 0;
  double scanned = 0.0;
  auto charge = [&]() {
    if (work != nullptr) workadd(work, scanned * work->rate);
  };
  for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
    if (p.sense[p.cind[k]] == '=' || std::fabs(p.cval[k]) < 9.999999999999999e-05) return 0;
  }
  std::vector<int32_t> rows;
  bool other = false;
  for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
    const int32_t i = p.cind[k];
    const double a = std::fabs(p.cval[k]);
    double maxact = 0.0, minact = 0.0;
    rowactivity(p, i, lb, ub, &maxact, &minact);
    scanned += static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
    const double rhs = p.rhs[i];
    if (rhs + 1e-6 > maxact) continue;
    if (maxact >= MIP_INF || maxact - a > rhs + 1e-6 || minact <= -MIP_INF ||
        std::fabs(rhs - (a + minact)) > 1e-6) {
      charge();
      return 0;
    }
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && !other; ++q) {
      const int32_t c = p.rind[q];
      other = c != j && p.vtype[c] != 'C' && lb[c] != ub[c];
    }
    rows.push_back(i);
  }
  if (!other) {
    charge();
    return 0;
  }
  std::vector<int32_t> bits(static_cast<size_t>(p.n), 0);
  std::vector<int32_t> listed;
  for (const int32_t i : rows) {
    double aj = 0.0;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      if (p.rind[q] == j) aj = p.rval[q];
    }
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      const int32_t c = p.rind[q];
      const double a = p.rval[q];
      if (c == j || !(lb[c] + 1e-6 < ub[c])) continue;
      int32_t bit = 0;
      if (a > 1e-6) bit = aj > 0 ? UPLOWER : DOWNLOWER;
      if (a < -1e-6) bit = aj > 0 ? UPUPPER : DOWNUPPER;
      if (bit == 0) continue;
      if (bits[c] == 0) listed.push_back(c);
      bits[c] |= bit;
    }
    scanned += static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
  }
  bool downconflict = false, upconflict = false;
  int32_t D = 0, U = 0, X = 0, jd = -1, ju = -1;
  for (const int32_t c : listed) {
    const int32_t up = bits[c] & (UPLOWER | UPUPPER);
    const int32_t down = (bits[c] >> 2) & (UPLOWER | UPUPPER);
    if (down == (UPLOWER | UPUPPER)) downconflict = true;
    if (up == (UPLOWER | UPUPPER)) upconflict = true;
    if (up == 0 && down != 0) {
      ++D;
      if (p.vtype[c] != 'C') jd = c;
    } else if (down == 0 && up != 0) {
      ++U;
      if (p.vtype[c] != 'C') ju = c;
    } else if (up != down) {
      ++X;
    }
  }
  charge();
  const double c = p.obj[j];
  if (downconflict) {
    return release(w, &child[0]);
  } else if (upconflict) {
    return release(w, &child[1]);
  } else if (X > 0) {
    return 0;
  } else if (D == 0 && c > -1e-10) {
    return release(w, &child[1]);
  } else if (U == 0 && c < 1e-10) {
    return release(w, &child[0]);
  } else if (c > -1e-10 && D == 1 && jd != -1) {
    // An up-child point with jd where the down child forces it moves to the down child at no
    // higher objective: the up child leaves that value of jd out.
    *tightened = 1;
    if ((bits[jd] & DOWNLOWER) != 0) return childtighten(child[1], '>', jd, lb[jd] + 1.0, work);
    return childtighten(child[1], '<', jd, ub[jd] - 1.0, work);
  } else if (c < 1e-10 && U == 1 && ju != -1) {
    *tightened = 0;
    if ((bits[ju] & UPLOWER) != 0) return childtighten(child[0], '>', ju, lb[ju] + 1.0, work);
    return childtighten(child[0], '<', ju, ub[ju] - 1.0, work);
  }
  return 0;
}

// 1 when the bounds restrict the members of SOS constraint k to a pattern the set allows.
bool sosboundsok(const mipprob &p, int32_t k, const double *lb, const double *ub) {
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t q = 0; q < p.sosbeg[k + 1] - p.sosbeg[k]; ++q) {
    const int32_t c = p.sosind[p.sosbeg[k] + q];
    if (lb[c] == 0.0 && ub[c] == 0.0) continue;
    if (first < 0) first = q;
    last = q;
  }
  return first < 0 || last - first < p.sostype[k];
}

// One lock of a column: a row (with the column's coefficient) or an SOS constraint.
struct domlock {
  int32_t row = -1;
  int32_t sos = -1;
  double coef = 0.0;
};

// Locks of column j (LP value v): directions in which moving it can break a row or an SOS
// constraint or raise the objective. Without any lock upwards every point of the down child
// moves up into the up child at no higher objective (likewise downwards). With a single lock in
// one direction, the points of the child on the other side that the move keeps within that lock
// are dominated as well: the child keeps only the points the move would break the lock at. The
// child numbered keep (0 down, 1 up; -1 none) already gave up points to the other child and must
// not receive points: nothing is moved into it.
int brdomlock(mipsearch *s, mipworker *w, const double *lb, const double *ub, int32_t j, double v,
              mipnode **child, int32_t keep, workctr *work) {
  const mipprob &p = s->prob;
  if (!(lb[j] < ub[j])) return 0;
  int32_t downlocks = 0, uplocks = 0;
  domlock lastdown, lastup;
  const double c = p.obj[j];
  if (c > 1e-10) uplocks += 2;
  if (c < -1e-10) downlocks += 2;
  const double tol = 0.1 * s->feastol;
  double scanned = 0.0;
  auto charge = [&]() {
    if (work != nullptr) workadd(work, scanned * work->rate);
  };
  // SOS constraints the bounds leave open: moving j away from zero can break them.
  for (int32_t k = 0; k < p.nsos && (downlocks <= 1 || uplocks <= 1); ++k) {
    bool member = false;
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1] && !member; ++q) member = p.sosind[q] == j;
    scanned += static_cast<double>(p.sosbeg[k + 1] - p.sosbeg[k]);
    if (!member || sosboundsok(p, k, lb, ub)) continue;
    if (std::isnan(v) || v <= 0) {
      ++downlocks;
      lastdown = domlock{-1, k, 0.0};
    }
    if (std::isnan(v) || v > 0) {
      ++uplocks;
      lastup = domlock{-1, k, 0.0};
    }
  }
  for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1] && (downlocks <= 1 || uplocks <= 1); ++k) {
    const int32_t i = p.cind[k];
    if (p.sense[i] == '=') {
      charge();
      return 0;
    }
    double maxact = 0.0, minact = 0.0;
    rowactivity(p, i, lb, ub, &maxact, &minact);
    scanned += static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
    if (maxact > p.rhs[i] + tol) {
      if (p.cval[k] <= 0) {
        ++downlocks;
        lastdown = domlock{i, -1, p.cval[k]};
      } else {
        ++uplocks;
        lastup = domlock{i, -1, p.cval[k]};
      }
    }
  }
  charge();
  if (downlocks > 1 && uplocks > 1) return 0;
  if (uplocks == 0) return keep != 1 ? release(w, &child[0]) : 0;
  if (downlocks == 0) return keep != 0 ? release(w, &child[1]) : 0;
  if ((downlocks != 1 && uplocks != 1) || std::isnan(v)) return 0;
  // With one down-lock the up child's points move down to floor(v) (into the down child); else
  // the down child's points move up to ceil(v).
  const int32_t side = downlocks == 1 ? 1 : 0;
  if (keep == 1 - side) return 0;
  const domlock &l = side == 1 ? lastdown : lastup;
  const double target = side == 1 ? std::floor(v) : std::ceil(v);
  if (target < lb[j] || target > ub[j]) return 0;
  ZLVenv *env = mipenv(s);
  std::vector<nodebdchg> buffered;
  if (l.row >= 0) {
    const int32_t i = l.row;
    double maxact = 0.0, minact = 0.0;
    rowactivity(p, i, lb, ub, &maxact, &minact);
    if (maxact >= MIP_INF) return 0;
    // The row's room with j moved to the target: the moved point stays in the row unless the
    // other columns sit within r of their contribution to the maximum activity.
    const double a = l.coef;
    const double dist = side == 1 ? target - lb[j] : ub[j] - target;
    const double room = p.rhs[i] - maxact + std::fabs(a) * dist;
    const bool intslack =
        s->slacktypes != nullptr && (s->slacktypes[i] == 'I' || s->slacktypes[i] == 'B');
    double r = intslack ? -1.0 - room : -room;
    if (r <= -s->feastol) return release(w, &child[side]);
    r = std::max(r, 0.0);
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) {
      const int32_t k = p.rind[q];
      const double ak = p.rval[q];
      if (k == j || ak == 0.0) continue;
      const bool integral = p.vtype[k] != 'C';
      if (ak > 0) {
        double b = ub[k] - r / ak;
        if (integral) b = std::ceil(b - s->inttol);
        if (b > lb[k] + 0.5) buffered.push_back(nodebdchg{'>', k, b});
      } else {
        double b = lb[k] - r / ak;
        if (integral) b = std::floor(b + s->inttol);
        if (b < ub[k] - 0.5) buffered.push_back(nodebdchg{'<', k, b});
      }
    }
    scanned = static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
    charge();
  } else {
    // An SOS lock: a point of the child with j non-zero keeps the set's pattern when j moves to
    // the (non-zero) target, so the child keeps j at zero; then a single other member that may
    // be non-zero must be, or j could move.
    if (target == 0.0) return 0;
    if (lb[j] < 0) buffered.push_back(nodebdchg{'>', j, 0.0});
    if (ub[j] > 0) buffered.push_back(nodebdchg{'<', j, 0.0});
    int32_t other = -1, open = 0;
    for (int32_t q = p.sosbeg[l.sos]; q < p.sosbeg[l.sos + 1]; ++q) {
      const int32_t k = p.sosind[q];
      if (k == j || (lb[k] >= 0 && ub[k] <= 0)) continue;
      ++open;
      other = k;
    }
    if (open == 1 && p.vtype[other] != 'C') {
      if (lb[other] == 0.0) {
        buffered.push_back(nodebdchg{'>', other, 1.0});
      } else if (ub[other] == 0.0) {
        buffered.push_back(nodebdchg{'<', other, -1.0});
      }
    }
  }
  // The tightenings enter the child together.
  nodebdchgbuf buf(env);
  for (const nodebdchg &b : buffered) {
    const int rc = nodebufbdchgs(child[side], nullptr, &buf.list, 1, &b.col, &b.value, &b.sense, 0, work);
    if (rc != 0) return rc;
  }
  return nodeflushbdchgs(child[side], nullptr, nullptr, buf.list, work);
}

}  // namespace

int brdominance(mipnode *node, mipworker *w, int32_t j, mipnode **child, workctr *work) {
  mipsearch *s = node->data->search;
  const ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  // Points are moved between the children by the model's rows alone: lazy constraints outside
  // them, quadratic terms and scenarios are not looked at, so none may exist. A pool search
  // keeps the points a released child would take with it.
  if (env->par[P_ZELV_PAR_DISJOINT].i == 0 || env->par[P_DualReductions].i == 0 ||
      s->main->poolsearchmode > 0 ||
      env->par[P_LazyConstraints].i != 0 || p.nq > 0 || mipprobhasq(p) || s->scen != nullptr ||
      (s->pool != nullptr && s->pool->lazy.count > 0) || child[0] == nullptr || child[1] == nullptr) {
    return 0;
  }
  // The LP value of j decides the direction of an SOS lock and the target of a move; without one
  // an SOS lock counts in both directions and only whole children are released.
  const nodelpinfo *info = node->data->lp;
  const double v = info != nullptr && info->x != nullptr ? info->x[j] : std::nan("");
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  // The binary test moves j alone between the children: an SOS constraint of j could break.
  bool insos = false;
  for (int32_t q = 0; p.nsos > 0 && q < p.sosbeg[p.nsos] && !insos; ++q) insos = p.sosind[q] == j;
  int32_t tightened = -1;
  if (p.vtype[j] != 'C' && lb[j] == 0.0 && ub[j] == 1.0 && !insos) {
    const int rc = brdombin(s, w, lb, ub, j, child, &tightened, work);
    if (rc != 0) return rc;
  }
  if (p.vtype[j] != 'C' && child[0] != nullptr && child[1] != nullptr) {
    return brdomlock(s, w, lb, ub, j, v, child, tightened, work);
  }
  return 0;
}

}  // namespace zelvon
