// Projected implied-bound cuts. For a fractional binary y, the implications and cliques of y = 0
// and of y = 1 give two bound sets; a model row holding columns whose bounds differ between them
// is rewritten with some columns projected to their bound in one branch and y lifted so that the
// row holds in both branches.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Least tightening that replaces a branch bound, and the slack allowed before the point counts as
// violating an implication or clique.
constexpr double TOL = 1e-6;

// Branch bounds of one candidate: L[0], U[0] hold when the binary is 0, L[1], U[1] when it is 1.
// Between candidates both pairs equal lb and ub. That holds only because each write to L or U
// follows a touch of its column, and the caller restores exactly the columns in list.
struct projwork {
  const mipsearch *s;
  const double *x;
  const double *lb;
  const double *ub;
  std::vector<double> L[2];
  std::vector<double> U[2];
  std::vector<char> touched;
  std::vector<int32_t> list;

  void touch(int32_t c) {
    if (!touched[c]) {
      touched[c] = 1;
      list.push_back(c);
    }
  }
};

// The cliques of the literal true in branch sv of binary b: every other member literal must be
// false there. Returns true when the point violates one of them.
bool projcliques(projwork &w, int32_t b, int sv) {
  const mipcliquetab *t = w.s->cliques;
  if (t == nullptr || b >= t->n) return false;
  // Weight of branch sv at the point, which is the value of the literal that is true there.
  const double wv = sv == 1 ? w.x[b] : 1.0 - w.x[b];
  // Literals of value 1 take the first t->n slots, those of value 0 the next t->n.
  const int32_t slot = sv == 1 ? b : t->n + b;
  bool conflict = false;
  for (int32_t q = t->litbeg[slot]; q < t->litbeg[slot + 1]; ++q) {
    const int32_t k = t->litcliques[q];
    for (int64_t e = t->beg[k]; e < t->beg[k + 1]; ++e) {
      const int32_t u = t->members[e];
      const int32_t c = litcol(u);
      if (c == b || c >= w.s->prob.n) continue;
      if (u >= 0) {
        // Two literals of a clique sum to at most 1. With wv = 0.7, a member at 0.4 exceeds
        // 0.300001 and is a conflict, while one at 0.2 gets upper bound 0 in this branch.
        if (w.x[c] > 1.000001 - wv) {
          conflict = true;
          break;
        }
        if (w.U[sv][c] - TOL > 0.0) {
          w.touch(c);
          w.U[sv][c] = 0.0;
        }
      } else {
        // A negative member stands for 1 - x[c], so the same clique inequality reads x[c] >= wv,
        // and the branch forces the column to 1.
        if (w.x[c] < wv - TOL) {
          conflict = true;
          break;
        }
        if (w.L[sv][c] + TOL < 1.0) {
          w.touch(c);
          w.L[sv][c] = 1.0;
        }
      }
    }
  }
  return conflict;
}

}  // namespace

// Builds a '<' cut from sigma times the row, read as sum <= rhs, for the first branch sv that
// gives a violated one. Returns 1 with the cut in cutind, cutval and cutrhs, else 0 with *count 0;
// the two arrays are scratch and may be overwritten even then. They need room for the row's
// columns and b.
int cutprojectrow(const mipsearch *s, int32_t b, const double *x, const double *const L[2],
                  const double *const U[2], int32_t len, double rhs, double sigma,
                  const int32_t *ind, const double *val, int32_t *count, int32_t *cutind,
                  double *cutval, double *cutrhs) {
  *count = 0;
  *cutrhs = 0.0;
  const mipprob &p = s->prob;
  const double beta = sigma * rhs;
  if (len == 0) return 0;
  for (int sv = 0; sv < 2; ++sv) {
    const int ov = 1 - sv;
    // Weight of the other branch ov at the point, not of sv.
    const double wv = sv == 0 ? x[b] : 1.0 - x[b];
    // f is the right-hand side once the projected columns sit at their sv bounds; e also takes off
    // the largest activity of the kept columns in branch ov, which makes it the lift of b.
    double e = beta;
    double f = beta;
    double kept = 0.0;
    int32_t n = 0;
    int32_t bpos = -1;
    int32_t J = 0;
    int32_t B = 0;
    for (int32_t t = 0; t < len; ++t) {
      const int32_t c = ind[t];
      const double l = sigma * val[t];
      bool changed = false;
      if (l > 0.0) {
        const double delta = U[ov][c] - L[sv][c];
        // Of projecting and keeping, the choice is the one that adds more to the violation at x.
        // With L[sv] = 4, U[ov] = 6 and wv = 0.5 the limit is 4 + 2 * 0.5 = 5: a value of 4.5 is
        // projected, 5.5 is kept. A column without a positive gap is kept.
        if (delta > 1e-10 && x[c] - L[sv][c] <= delta * wv + 1e-10) {
          e -= l * L[sv][c];
          f -= l * L[sv][c];
          changed = L[sv][c] > L[ov][c] + TOL;
        } else {
          if (c == b) bpos = n;
          cutind[n] = c;
          cutval[n++] = l;
          kept += l * x[c];
          e -= l * U[ov][c];
          changed = U[ov][c] < U[sv][c] - TOL;
        }
      } else {
        // Mirror case for a negative coefficient: the least activity in sv comes from the upper
        // bound, the largest in ov from the lower bound.
        const double delta = U[sv][c] - L[ov][c];
        if (delta > 1e-10 && U[sv][c] - x[c] <= delta * wv + 1e-10) {
          e -= l * U[sv][c];
          f -= l * U[sv][c];
          changed = U[sv][c] < U[ov][c] - TOL;
        } else {
          if (c == b) bpos = n;
          cutind[n] = c;
          cutval[n++] = l;
          kept += l * x[c];
          e -= l * L[ov][c];
          changed = L[ov][c] > L[sv][c] + TOL;
        }
      }
      if (changed) {
        if (p.vtype[c] == 'B') ++B;
        else ++J;
      }
    }
    // Needs two columns whose used bound is tighter than in the opposite branch, at least one of
    // them not binary; b itself can be one of the two.
    if (!(J >= 1 && J + B >= 2)) continue;
    // Infinite bounds give no usable row.
    if (!std::isfinite(e) || !std::isfinite(f) || std::fabs(e) >= MIP_BNDINFTEST ||
        std::fabs(f) >= MIP_BNDINFTEST) {
      continue;
    }
    // For sv = 0 the cut is kept + e y <= f. At y = 0 it is the row with projected columns at
    // their least activity; at y = 1 it says kept <= f - e, the kept columns' largest activity
    // there. For sv = 1, e (1 - y) takes the place of e y, hence coefficient -e and f - e on the
    // right.
    double cb = e;
    if (sv == 1) {
      cb = -e;
      f -= e;
    }
    if (!(cb * x[b] + kept > f + 0.1)) continue;
    if (bpos >= 0) {
      // When b was kept as a column of the row, the lift joins its coefficient, so b appears once.
      // If the two cancel, the last entry fills the gap.
      cutval[bpos] += cb;
      if (std::fabs(cutval[bpos]) <= 1e-13) {
        cutind[bpos] = cutind[n - 1];
        cutval[bpos] = cutval[n - 1];
        --n;
      }
    } else if (std::fabs(e) > 1e-13) {
      cutind[n] = b;
      cutval[n++] = cb;
    }
    if (n == 0) continue;
    // A cut the point violates by little against its coefficients goes to the other branch.
    if (cutviolcheck(n, cutind, cutval, '<', mipcurlb(s), mipcurub(s), f, 0.001, 1e-6, x) == 0) {
      continue;
    }
    *count = n;
    *cutrhs = f;
    return 1;
  }
  return 0;
}

// Tightens the branch bounds of each candidate by implications, then cliques, then the binary's
// own value, projects the rows these columns reach, and restores the bounds. Cliques are consulted
// only when an implication has tightened something. Returns 0 or the error of filing, which ends
// the candidate loop.
int sepprojimplbound(mipsearch *s, const double *x, int32_t *count, workctr *work, int32_t ncand,
                     const int32_t *cand) {
  const mipprob &p = s->prob;
  const mipimpliclist *impl = s->impl;
  if (impl == nullptr || impl->count == 0 || impl->binbeg == nullptr) return 0;
  projwork w;
  w.s = s;
  w.x = x;
  w.lb = mipcurlb(s);
  w.ub = mipcurub(s);
  const int32_t n = p.n;
  for (int sv = 0; sv < 2; ++sv) {
    w.L[sv].assign(w.lb, w.lb + n);
    w.U[sv].assign(w.ub, w.ub + n);
  }
  w.touched.assign(static_cast<size_t>(n), 0);
  std::vector<unsigned char> rowflag(static_cast<size_t>(p.m), 0);
  std::vector<char> rowdone(static_cast<size_t>(p.m), 0);  // rows that gave a cut in this call
  std::vector<int32_t> rows;
  std::vector<int32_t> cutind(static_cast<size_t>(n) + 1);
  std::vector<double> cutval(static_cast<size_t>(n) + 1);
  const double *Lp[2] = {nullptr, nullptr};
  const double *Up[2] = {nullptr, nullptr};
  double units = 0.0;
  int rc = 0;
  // The candidates: the node LP's fractional integer columns in its order, or without a list
  // the binaries fractional at x.
  const int32_t ntry = cand != nullptr ? std::max<int32_t>(ncand, 0) : n;
  for (int32_t q = 0; q < ntry && rc == 0; ++q) {
    const int32_t pcol = cand != nullptr ? cand[q] : q;
    if (pcol < 0 || pcol >= n) continue;
    if (p.vtype[pcol] != 'B' || w.ub[pcol] - w.lb[pcol] < 0.5) continue;
    if (cand == nullptr) {
      const double fr = x[pcol] - std::floor(x[pcol]);
      // Integrality is tested only without a list; listed candidates are taken as fractional.
      if (fr <= s->inttol || fr >= 1.0 - s->inttol) continue;
    }
    bool conflict = false;
    for (int sv = 0; sv < 2 && !conflict; ++sv) {
      const double wv = sv == 0 ? 1.0 - x[pcol] : x[pcol];
      const int32_t slot = sv == 1 ? pcol : n + pcol;
      for (int32_t q = impl->binbeg[slot]; q < impl->binbeg[slot + 1]; ++q) {
        const mipimplic &im = impl->list[impl->binidx[q]];
        units += 6.0;
        const int32_t j = im.col;
        if (j >= n) continue;
        const double a = im.bound;
        if (im.sense == '>') {
          // The implication as a linear bound at the point: with lower bound 0, implied bound 10
          // and wv = 0.4, x[j] must reach 4. A point below that drops the candidate.
          if (x[j] < w.lb[j] - TOL + (a - w.lb[j]) * wv) {
            conflict = true;
            break;
          }
          if (w.L[sv][j] + TOL < a) {
            w.touch(j);
            w.L[sv][j] = a;
          }
        } else {
          if (x[j] > w.ub[j] + TOL + (a - w.ub[j]) * wv) {
            conflict = true;
            break;
          }
          if (a < w.U[sv][j] - TOL) {
            w.touch(j);
            w.U[sv][j] = a;
          }
        }
      }
    }
    // Nothing was touched, so there is nothing to restore either.
    if (w.list.empty()) continue;
    if (!conflict) {
      for (int sv = 0; sv < 2 && !conflict; ++sv) conflict = projcliques(w, pcol, sv);
    }
    if (!conflict) {
      // The binary's own bounds belong to the branches too: cutprojectrow treats it like any other
      // column of the row.
      if (w.U[0][pcol] > TOL) {
        w.touch(pcol);
        w.U[0][pcol] = 0.0;
      }
      if (w.L[1][pcol] + TOL < 1.0) {
        w.touch(pcol);
        w.L[1][pcol] = 1.0;
      }
      // Rows reached by a touched non-binary column and by a column after their first mark.
      for (int32_t c : w.list) {
        // Bit 1 marks a binary, 2 another column, 4 a row that was already marked. This only
        // screens rows; cutprojectrow counts the columns that really differ.
        unsigned char flag = p.vtype[c] == 'B' ? 1 : 2;
        for (int64_t q = p.cbeg[c]; q < p.cbeg[c + 1]; ++q) {
          const int32_t r = p.cind[q];
          units += 3.0;
          if (rowdone[r]) continue;
          if (rowflag[r] == 0) {
            rows.push_back(r);
          } else {
            flag |= 4;
          }
          rowflag[r] |= flag;
        }
        units += 4.0;
      }
      for (int k = 0; k < 2; ++k) {
        Lp[k] = w.L[k].data();
        Up[k] = w.U[k].data();
      }
      for (int32_t r : rows) {
        const unsigned char flag = rowflag[r];
        // Cleared before the tests below, so that skipped rows also start unmarked for the next
        // candidate.
        rowflag[r] = 0;
        units += 4.0;
        if (rc != 0 || (flag & 2) == 0 || (flag & 4) == 0) continue;
        const int32_t len = static_cast<int32_t>(p.rbeg[r + 1] - p.rbeg[r]);
        const int32_t *ind = p.rind + p.rbeg[r];
        const double *val = p.rval + p.rbeg[r];
        int32_t cnt = 0;
        double crhs = 0.0;
        cutprojectrow(s, pcol, x, Lp, Up, len, p.rhs[r], 1.0, ind, val, &cnt, cutind.data(),
                      cutval.data(), &crhs);
        // An equality also holds negated; that side is tried only when the first gave no cut.
        if (cnt == 0 && p.sense[r] == '=') {
          cutprojectrow(s, pcol, x, Lp, Up, len, p.rhs[r], -1.0, ind, val, &cnt, cutind.data(),
                        cutval.data(), &crhs);
        }
        if (cnt > 0) {
          const int32_t before = *count;
          // A hair of slack against the rounding of the projected bounds.
          crhs += 1e-9 * std::max(1.0, std::fabs(crhs));
          rc = sepgenfile(s, cnt, cutind.data(), cutval.data(), crhs, x, CUT_PROJIMPLIED, count,
                          work);
          // A row is retired for later candidates only when its cut was really filed, seen by the
          // growth of *count.
          if (*count > before) rowdone[r] = 1;
        }
      }
      rows.clear();
    }
    // Runs after a conflict as well, since bounds may have been written before it was found; the
    // list must be emptied only after the restore.
    for (int32_t c : w.list) {
      w.touched[c] = 0;
      for (int sv = 0; sv < 2; ++sv) {
        w.L[sv][c] = w.lb[c];
        w.U[sv][c] = w.ub[c];
      }
      units += 8.0;
    }
    w.list.clear();
  }
  if (work != nullptr) workadd(work, units * work->rate);
  return rc;
}

}  // namespace zelvon
