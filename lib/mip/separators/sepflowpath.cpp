// Flow path cuts: paths of flow balance rows grown along arcs that carry flow at the LP point.
#include "mip/separators/sepflowpath.h"

#include <algorithm>
#include <cmath>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int32_t FLOWPATHTYPE = 9;
constexpr double BIG = 1e6;
constexpr double INF = 1e100;
constexpr double EPS = 1e-10;

// Column states.
enum : int32_t {
  ARC_FREE = 1,     // may become an arc of the path
  COL_OTHER = 2,    // binary or negative lower bound: its rows are no path rows
  COL_FIXED = 3,    // fixed: moved into the right-hand side
  ARC_DROPPED = 4,  // inflow arc left out of the cover set
  ARC_IN = 5,       // inflow arc in the cover set
  ARC_MARK = 6,     // an ARC_IN arc while a row is scored
  ARC_OUT = 7,      // outflow arc
  ARC_INAGAIN = 8,  // inflow arc met again in a later path row
  ARC_INNER = 9     // outflow arc that enters a later path row
};
// Row states.
enum : int32_t { ROW_USABLE = 0, ROW_EXCLUDED = 1, ROW_PATH = 2, ROW_CANDIDATE = 3 };

struct arcent {
  int32_t col;
  int32_t pos;
  double ind;  // indicator value at the point (1 without a binary)
};

struct pathwork {
  const flowpathin &in;
  std::vector<double> ubp;
  std::vector<double> rhs;  // fixed columns removed
  std::vector<int32_t> cstate;
  std::vector<int32_t> rstate;
  std::vector<int32_t> prow;  // path rows
  std::vector<int32_t> pdir;
  std::vector<double> f;  // cumulative demand, f[k+1] = f[k] + max(0, dir rhs)
  std::vector<arcent> inflow;
  std::vector<arcent> outflow;
  double work = 0.0;

  explicit pathwork(const flowpathin &p) : in(p) {}

  double xv(int32_t j) const { return in.x[j]; }
  double indicator(int32_t j) const { return in.vub[j] >= 0 ? in.x[in.vub[j]] : 1.0; }
  double rowdemand(int32_t row, int32_t dir) const { return std::max(0.0, dir * rhs[row]); }

  // The gain of appending the row with its direction at position pos, or -1e100 when the row
  // cannot extend the path.
  double score(int32_t row, int32_t dir, int32_t pos) {
    const double o = rowdemand(row, dir);
    double gain = 0.0;
    bool usable = true;
    for (int64_t k = in.rbeg[row]; k < in.rbeg[row + 1] && usable; ++k) {
      const int32_t j = in.rind[k];
      const double r = in.rval[k] * dir;
      work += 5.0;
      switch (cstate[j]) {
        case ARC_FREE:
          if (r > 0.0) {
            const double t = in.vub[j] >= 0 ? in.x[in.vub[j]] * o : o;
            if (xv(j) - t > EPS) gain += xv(j) - t;
          } else {
            gain -= xv(j);
          }
          break;
        case ARC_DROPPED:
          if (r > 0.0) {
            usable = false;
          } else {
            gain -= xv(j);
          }
          break;
        case ARC_IN:
          if (r > 0.0) {
            usable = false;
          } else {
            gain -= xv(j);
            cstate[j] = ARC_MARK;
          }
          break;
        case ARC_OUT:
          if (r < 0.0) {
            usable = false;
          } else {
            gain += xv(j);
          }
          break;
        case ARC_INAGAIN:
        case ARC_INNER:
          usable = false;
          break;
        default:
          break;
      }
    }
    if (!usable) {
      for (int64_t k = in.rbeg[row]; k < in.rbeg[row + 1]; ++k) {
        if (cstate[in.rind[k]] == ARC_MARK) cstate[in.rind[k]] = ARC_IN;
      }
      return -INF;
    }
    for (const arcent &a : inflow) {
      const int32_t j = a.col;
      const double t = f[pos] + o - f[a.pos];
      work += 6.0;
      if (cstate[j] == ARC_MARK) {
        cstate[j] = ARC_IN;
        gain += -xv(j) + (t - o) * a.ind;
      } else if (xv(j) - a.ind * t < EPS) {
        gain += -xv(j) + (t - o) * a.ind;
      } else {
        gain -= a.ind * o;
      }
    }
    return gain;
  }

  // Appends the row at position pos.
  void add(int32_t row, int32_t dir, int32_t pos) {
    rstate[row] = ROW_PATH;
    prow[pos] = row;
    pdir[pos] = dir;
    f[pos + 1] = f[pos] + rowdemand(row, dir);
    for (int64_t k = in.rbeg[row]; k < in.rbeg[row + 1]; ++k) {
      const int32_t j = in.rind[k];
      work += 8.0;
      switch (cstate[j]) {
        case ARC_DROPPED:
        case ARC_IN:
          outflow.push_back({j, pos, 0.0});
          cstate[j] = ARC_INAGAIN;
          break;
        case ARC_OUT:
          cstate[j] = ARC_INNER;
          break;
        case ARC_FREE:
          if (in.rval[k] * dir > 0.0) {
            inflow.push_back({j, pos, indicator(j)});
            cstate[j] = ARC_IN;
          } else {
            outflow.push_back({j, pos, 0.0});
            cstate[j] = ARC_OUT;
          }
          break;
        default:
          break;
      }
    }
    // Arcs that carry no more than their share of the demand downstream leave the cover set.
    size_t keep = 0;
    for (const arcent &a : inflow) {
      work += 7.0;
      const int32_t j = a.col;
      if (cstate[j] != ARC_IN) continue;
      const double demand = (f[pos + 1] - f[a.pos]) * a.ind;
      const double b = in.vub[j] < 0 ? EPS : (ubp[j] > demand ? -EPS : EPS);
      if (xv(j) >= demand + b) {
        inflow[keep++] = a;
      } else {
        cstate[j] = ARC_DROPPED;
      }
    }
    inflow.resize(keep);
  }

  int32_t length = 0;

  void reset() {
    for (int32_t q = 0; q < length; ++q) {
      const int32_t row = prow[q];
      rstate[row] = ROW_USABLE;
      for (int64_t k = in.rbeg[row]; k < in.rbeg[row + 1]; ++k) {
        const int32_t j = in.rind[k];
        if (cstate[j] != COL_FIXED) cstate[j] = ARC_FREE;
        work += 2.0;
      }
      work += 4.0;
    }
    inflow.clear();
    outflow.clear();
    length = 0;
  }

  // The cut of the current path, appended to cuts when it has an entry.
  void cut(std::vector<flowpathcut> *cuts, std::vector<double> &dense, std::vector<char> &mark,
           std::vector<int32_t> &touched) {
    const int32_t c = length;
    std::vector<double> d(static_cast<size_t>(c));
    for (int32_t k = 0; k < c; ++k) d[k] = pdir[k] * rhs[prow[k]];
    work += 3.0 * c;
    // Outflow arcs that carry more than the binaries upstream can switch are replaced by their
    // capacity in the demand of their row.
    std::vector<char> keepout(outflow.size(), 0);
    size_t inpos = 0;
    double s = 0.0;
    for (size_t q = 0; q < outflow.size(); ++q) {
      const arcent &a = outflow[q];
      while (inpos < inflow.size() && inflow[inpos].pos <= a.pos) s += inflow[inpos++].ind;
      const int32_t j = a.col;
      work += 5.0;
      if (cstate[j] == ARC_INNER) continue;
      if (cstate[j] == ARC_OUT && ubp[j] < INF && xv(j) > ubp[j] * s) {
        d[a.pos] += ubp[j];
        continue;
      }
      keepout[q] = 1;
    }
    work += 3.0 * static_cast<double>(inflow.size());
    std::vector<double> down(static_cast<size_t>(c) + 1, 0.0);
    for (int32_t k = c - 1; k >= 0; --k) down[k] = down[k + 1] + std::max(0.0, d[k]);
    work += 2.0 * c;
    flowpathcut out;
    auto put = [&](int32_t j, double v) {
      if (!mark[j]) {
        mark[j] = 1;
        touched.push_back(j);
      }
      dense[j] += v;
    };
    for (const arcent &a : inflow) {
      const int32_t j = a.col;
      const double dd = down[a.pos];
      const int32_t y = in.vub[j];
      const double thr = y < 0 ? EPS : (ubp[j] >= dd ? -EPS : EPS);
      work += 10.0;
      if (xv(j) - a.ind * dd <= thr) continue;
      put(j, 1.0);
      if (y < 0) {
        out.rhs += dd;
      } else if (dd > EPS) {
        if (!mark[y]) {
          put(y, -dd);
        } else if (dd > std::fabs(dense[y])) {
          dense[y] = -dd;
        }
      }
    }
    for (size_t q = 0; q < outflow.size(); ++q) {
      if (keepout[q]) put(outflow[q].col, -1.0);
      work += 4.0;
    }
    for (int32_t j : touched) {
      if (dense[j] != 0.0) {
        out.ind.push_back(j);
        out.val.push_back(dense[j]);
      }
      dense[j] = 0.0;
      mark[j] = 0;
      work += 2.0;
    }
    touched.clear();
    if (!out.ind.empty()) cuts->push_back(std::move(out));
  }
};

}  // namespace

void flowpathcuts(const flowpathin &in, std::vector<flowpathcut> *cuts, double *workp) {
  const int32_t n = in.n;
  const int32_t m = in.m;
  if (n == 0 || m == 0) return;
  pathwork w(in);
  const int32_t maxlen = std::max(1, in.maxlen);
  w.ubp.resize(static_cast<size_t>(n));
  w.cstate.resize(static_cast<size_t>(n));
  w.rhs.assign(in.rhs, in.rhs + m);
  w.rstate.assign(static_cast<size_t>(m), ROW_EXCLUDED);
  w.prow.resize(static_cast<size_t>(maxlen));
  w.pdir.resize(static_cast<size_t>(maxlen));
  w.f.assign(static_cast<size_t>(maxlen) + 1, 0.0);
  std::vector<double> lbp(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    w.ubp[j] = in.ub[j] > BIG ? INF : in.ub[j];
    lbp[j] = in.lb[j] < -BIG ? -INF : in.lb[j];
    const bool binary = in.vtype[j] != 'C' && in.lb[j] >= 0.0 && in.ub[j] <= 1.0;
    if (w.ubp[j] - lbp[j] < EPS) {
      w.cstate[j] = COL_FIXED;
    } else if (binary || lbp[j] < -EPS) {
      // Arcs need nonnegative flows: a dropped arc or an arc inside the path is left out of the
      // sum only because it cannot be negative.
      w.cstate[j] = COL_OTHER;
    } else {
      w.cstate[j] = ARC_FREE;
    }
  }
  w.work += 8.0 * n;
  // Row screening: arcs with coefficients +-1 only, no binaries, at least one switched arc.
  for (int32_t i = 0; i < m; ++i) {
    bool ok = in.sense[i] == '<' || in.sense[i] == '=';
    bool switched = false;
    for (int64_t k = in.rbeg[i]; k < in.rbeg[i + 1] && ok; ++k) {
      const int32_t j = in.rind[k];
      const double a = in.rval[k];
      w.work += 5.0;
      if (w.cstate[j] == COL_FIXED) {
        w.rhs[i] -= a * lbp[j];
      } else if (w.cstate[j] == COL_OTHER) {
        ok = false;
      } else if (std::fabs(std::fabs(a) - 1.0) > EPS) {
        ok = false;
      } else if (in.vub[j] >= 0) {
        switched = true;
      }
    }
    w.work += 3.0;
    if (ok && switched && in.rbeg[i + 1] - in.rbeg[i] > 1) w.rstate[i] = ROW_USABLE;
  }
  std::vector<double> dense(static_cast<size_t>(n), 0.0);
  std::vector<char> mark(static_cast<size_t>(n), 0);
  std::vector<int32_t> touched;
  std::vector<int32_t> cands;
  std::vector<int32_t> canddir;
  bool stopped = false;
  for (int32_t i = 0; i < m && !stopped; ++i) {
    if (w.rstate[i] != ROW_USABLE) continue;
    int32_t dirs[2] = {1, 0};
    if (in.sense[i] == '=') {
      if (w.rhs[i] < 0.0) {
        dirs[0] = -1;
      } else if (w.rhs[i] == 0.0) {
        dirs[0] = -1;
        dirs[1] = 1;
      }
    }
    for (int32_t di = 0; di < 2 && dirs[di] != 0; ++di) {
      if (w.work >= in.budget || (in.stop != nullptr && in.stop->expired(w.work))) {
        stopped = true;
        break;
      }
      const int32_t dir0 = dirs[di];
      double cum = w.score(i, dir0, 0);
      w.add(i, dir0, 0);
      w.length = 1;
      int32_t bestlen = -1;
      double bestnorm = 0.0;
      double bestdiv = 1.0;
      if (maxlen >= 2) {
        for (int32_t index = 1;; ++index) {
          // Candidates: the usable rows an arc leaving the last path row (with flow) enters.
          const int32_t last = w.prow[index - 1];
          cands.clear();
          canddir.clear();
          for (int64_t k = in.rbeg[last]; k < in.rbeg[last + 1]; ++k) {
            const int32_t j = in.rind[k];
            if (w.cstate[j] != ARC_OUT || in.x[j] <= in.inttol) continue;
            for (int64_t q = in.cbeg[j]; q < in.cbeg[j + 1]; ++q) {
              const int32_t r = in.cind[q];
              w.work += 4.0;
              if (w.rstate[r] != ROW_USABLE) continue;
              const double a = in.cval[q];
              int32_t dir = 0;
              if (a > 0.0 && (in.sense[r] != '=' || w.rhs[r] >= 0.0)) {
                dir = 1;
              } else if (in.sense[r] == '=' && a < 0.0 && w.rhs[r] <= 0.0) {
                dir = -1;
              }
              if (dir == 0) continue;
              w.rstate[r] = ROW_CANDIDATE;
              cands.push_back(r);
              canddir.push_back(dir);
              w.work += 2.0;
            }
          }
          int32_t best = -1;
          double bestgain = -1e6;
          for (size_t q = 0; q < cands.size(); ++q) {
            const double g = w.score(cands[q], canddir[q], index);
            if (g > bestgain) {
              bestgain = g;
              best = static_cast<int32_t>(q);
            }
          }
          for (int32_t r : cands) w.rstate[r] = ROW_USABLE;
          if (best < 0) {
            if (bestnorm * bestdiv <= 1e-5) bestlen = index;
            break;
          }
          w.add(cands[best], canddir[best], index);
          w.length = index + 1;
          cum += bestgain;
          if (cum > bestnorm) {
            double div = 1.0;
            for (const arcent &a : w.inflow) {
              w.work += 2.0;
              if (a.ind > 1e-6 && a.ind < 1.0 - 1e-6) {
                div = std::max(1.0, w.f[index + 1] - w.f[a.pos]);
                break;
              }
            }
            if (cum / div > bestnorm) {
              bestlen = index + 1;
              bestnorm = cum / div;
              bestdiv = div;
            }
          }
          w.work += 4.0;
          if (index - bestlen > maxlen / 5 || index + 1 >= maxlen) break;
        }
      }
      // Back to the best length found.
      if (bestlen >= 1 && bestlen < w.length) {
        std::vector<int32_t> rows(w.prow.begin(), w.prow.begin() + bestlen);
        std::vector<int32_t> dirs2(w.pdir.begin(), w.pdir.begin() + bestlen);
        w.reset();
        cum = 0.0;
        for (int32_t q = 0; q < bestlen; ++q) {
          cum += w.score(rows[q], dirs2[q], q);
          w.add(rows[q], dirs2[q], q);
          w.length = q + 1;
        }
      }
      if (w.length > 1 && cum > 1e-5) w.cut(cuts, dense, mark, touched);
      w.reset();
    }
  }
  w.work += 2.0 * m;
  if (workp != nullptr) *workp += w.work;
}

void flowpathvubs(const mipsearch *s, const double *lb, const double *ub,
                  std::vector<int32_t> *vub) {
  const mipprob &p = s->prob;
  vub->assign(static_cast<size_t>(p.n), -1);
  auto isbin = [&](int32_t j) { return p.vtype[j] != 'C' && lb[j] == 0.0 && ub[j] == 1.0; };
  // Two-term rows a x + b y <= 0 (or = 0) with a > 0 > b: y = 0 forces x <= 0.
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.rbeg[i + 1] - p.rbeg[i] != 2 || p.rhs[i] != 0.0) continue;
    for (int side = 0; side < 2; ++side) {
      const int32_t jx = p.rind[p.rbeg[i] + side];
      const int32_t jy = p.rind[p.rbeg[i] + 1 - side];
      const double ax = p.rval[p.rbeg[i] + side];
      const double ay = p.rval[p.rbeg[i] + 1 - side];
      if (isbin(jx) || !isbin(jy) || lb[jx] != 0.0 || !(ax > 0.0) || !(ay < 0.0)) continue;
      if ((*vub)[jx] < 0) (*vub)[jx] = jy;
    }
  }
  // Implications y = 0 => x <= 0 on columns of lower bound 0.
  const mipimpliclist *impl = s->impl;
  if (impl == nullptr || impl->colbeg == nullptr) return;
  for (int32_t j = 0; j < p.n; ++j) {
    if ((*vub)[j] >= 0 || lb[j] != 0.0 || isbin(j)) continue;
    for (int32_t q = impl->colbeg[j]; q < impl->colmid[j]; ++q) {
      const mipimplic &e = impl->list[q];
      if (e.bound > 0.0) break;  // sorted by increasing bound
      if (e.sense == '<' && e.value == 0 && e.col == j && isbin(e.binary)) {
        (*vub)[j] = e.binary;
        break;
      }
    }
  }
}

int sepflowpath(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const mipprob &p = s->prob;
  if (p.m == 0 || p.nint == 0) return 0;
  const ZLVenv *env = mipenv(s);
  const int32_t param = env->par[P_FlowPathCuts].i;
  const mipsearch *main = s->main != nullptr ? s->main : s;
  if (param == -1 && main->restartlevel <= 0 && p.nint <= 10 && p.n > 4999) return 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  // The switches of the arcs: the binaries whose zero forces a column to zero by an
  // implication, the one smallest at the point where several do.
  std::vector<int32_t> vub(static_cast<size_t>(p.n), -1);
  mipimplicvubs(s, x, vub.data(), p.n, nullptr, work);
  flowpathin in;
  in.n = p.n;
  in.m = p.m;
  in.rbeg = p.rbeg;
  in.rind = p.rind;
  in.rval = p.rval;
  in.cbeg = p.cbeg;
  in.cind = p.cind;
  in.cval = p.cval;
  in.sense = p.sense;
  in.rhs = p.rhs;
  in.vtype = p.vtype;
  in.lb = lb;
  in.ub = ub;
  in.vub = vub.data();
  in.x = x;
  const int32_t passes = env->par[P_ZELV_PAR_FLOWPATHPASSES].i;
  in.maxlen = passes < 0 ? 100 : passes;
  in.inttol = s->inttol;
  // The work limit: 1e8 plus a twentieth of the search's work so far (ten times that with a
  // path length setting above 200), in the counter's units.
  double limit = 1e8 + 0.05 * mipsumtimer(s, -1, work);
  if (passes >= 201) limit *= 10.0;
  const double rate = work != nullptr && work->rate > 0.0 ? work->rate : 1.0;
  in.budget = limit / rate;
  sepstop stop(s, work, 0.0);
  in.stop = &stop;
  std::vector<flowpathcut> cuts;
  double spent = 0.0;
  flowpathcuts(in, &cuts, &spent);
  stop.finish(spent);
  int rc = 0;
  for (flowpathcut &c : cuts) {
    if (rc != 0) break;
    // A hair of slack against the +-1 coefficients read within 1e-10.
    const double rhs = c.rhs + 1e-9 * std::max(1.0, std::fabs(c.rhs));
    rc = sepgenfile(s, static_cast<int32_t>(c.ind.size()), c.ind.data(), c.val.data(), rhs, x,
                    FLOWPATHTYPE, count, work);
  }
  return rc;
}

}  // namespace zelvon
