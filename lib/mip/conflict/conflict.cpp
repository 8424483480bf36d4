// Conflict analysis on the bound trail, the row cleanups, and the conflict store.
#include <algorithm>
#include <cmath>
#include <new>

#include "mip/conflict/bndwork.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "runtime/idxheap.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Explains an infeasible propagation by one linear row and keeps such rows for reuse. Starting
// from the violated row, the analysis walks the bound trail backwards, replaces bounds the
// conflict rests on by the rows that implied them, rounds where it can, and undoes a step that
// fails. The working row, its undo log, the heap and the scratch vectors all live in the bndwork,
// so a trail carries one analysis at a time. The finished row stays there until confstoreadd
// cleans it and files it in the confstore, whose rows bndreasonform can then serve as reasons.
constexpr double BNDINF = 1e30;
// Must differ from 0.0: a zero in coef means the column is not in touched yet, and a zero in
// savecoef means nothing is saved for it. It is small enough that present() rejects it.
constexpr double MARK = 1e-100;  // a cancelled conflict coefficient
constexpr double ZERO = 1e-10;

// A null counter switches the accounting off.
inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

inline bool present(double a) { return std::fabs(a) > ZERO; }

// Updates the heap membership of column j's bounds after its coefficient changed.
void heapsync(bndwork *t, int32_t j) {
  // The conflict reads sum coef x <= crhs, so its minimum activity uses the upper bound under a
  // negative coefficient and the lower bound under a positive one. Just that side belongs in the
  // heap, and only if the trail changed it (head >= 0). With n = 5, column 2 owns index 2 for its
  // upper and 7 for its lower bound.
  const double a = t->coef[j];
  const int32_t up = j;
  const int32_t lo = t->n + j;
  if (a < -ZERO && t->head[up] >= 0) {
    if (!iheaphas(t->heap, up)) iheappush(t->heap, up, t->head[up]);
  } else if (iheaphas(t->heap, up)) {
    iheapremove(t->heap, up);
  }
  if (a > ZERO && t->head[lo] >= 0) {
    if (!iheaphas(t->heap, lo)) iheappush(t->heap, lo, t->head[lo]);
  } else if (iheaphas(t->heap, lo)) {
    iheapremove(t->heap, lo);
  }
}

// Resets the touched columns alone, so the cost follows the old conflict's size and not n. Saved
// columns are covered too, since bndconfaddterm lists a column in touched before saving it.
void clearconflict(bndwork *t, workctr *work) {
  for (int32_t j : t->touched) {
    t->coef[j] = 0.0;
    t->savecoef[j] = 0.0;
  }
  charge(work, 2.0 * static_cast<double>(t->touched.size()));
  t->touched.clear();
  t->savelist.clear();
  t->recording = false;
  t->crhs = 0.0;
  t->ccls = 0;
  iheapclear(t->heap);
}

// Opens an undo step. The right side and class are copied here; coefficients are logged lazily, at
// their first change in bndconfaddterm.
void undostart(bndwork *t) {
  for (int32_t j : t->savelist) t->savecoef[j] = 0.0;
  t->savelist.clear();
  t->saverhs = t->crhs;
  t->savecls = t->ccls;
  t->recording = true;
}

// Takes the conflict back to the last undostart, heap included. It has to run while the heads are
// the same as during the step, because heapsync keys re-entering bounds by them.
void undorestore(bndwork *t) {
  if (!t->recording) return;
  for (int32_t j : t->savelist) {
    const double v = t->savecoef[j];
    t->coef[j] = v == MARK ? 0.0 : v;
    // A column that was new in this step goes back to MARK, not 0.0: it remains in touched, and a
    // zero would get it listed a second time.
    if (t->coef[j] == 0.0) t->coef[j] = MARK;
    t->savecoef[j] = 0.0;
    heapsync(t, j);
  }
  t->savelist.clear();
  t->crhs = t->saverhs;
  t->ccls = t->savecls;
  t->recording = false;
}

// Commits the step: the changes stay and only the log is dropped.
void undoclear(bndwork *t) {
  for (int32_t j : t->savelist) t->savecoef[j] = 0.0;
  t->savelist.clear();
  t->recording = false;
}

// Minimum of the conflict's activity over the given bounds, -1e100 when a needed bound is
// infinite.
double conflictminact(const bndwork *t, const double *lb, const double *ub) {
  double a = 0.0;
  for (int32_t j : t->touched) {
    const double c = t->coef[j];
    if (!present(c)) continue;
    const double b = c > 0 ? lb[j] : ub[j];
    // This value makes the violation test in resolve fail, as a row with unbounded minimum
    // activity proves nothing.
    if (std::fabs(b) >= BNDINF) return -1e100;
    a += c * b;
  }
  return a;
}

// Codes below m are model rows and codes from base on are stored conflicts; the implications and
// cliques between them are not rounded.
bool isrowcode(const bndctx &ctx, int32_t code) {
  const mipsearch *s = ctx.search;
  const int32_t m = s->prob.m;
  const int32_t base = m + (s->impl != nullptr ? s->impl->count : 0) +
                       (s->cliques != nullptr ? s->cliques->count : 0);
  return code < m || code >= base;
}

// Mixed-integer rounding of the row "sum val x <= rhs" (already in its valid '<' form) divided by
// delta > 0, complemented at the search's bounds; accepted when it is at least as tight over the
// snapshot bounds (relative to its norm) and, with a column to eliminate, keeps that column. An
// accepted row is added, scaled to cancel tau of the eliminated column (or 1), to the conflict.
bool confmir(bndctx &ctx, const std::vector<int32_t> &cols, const std::vector<double> &vals,
             double rhs, double delta, double tau, int32_t cls, int32_t elim, workctr *work) {
  // The conflict is changed only after the last check, so a false return leaves it as it was. The
  // shared vectors mind and mval are overwritten either way.
  bndwork *t = ctx.trail;
  const mipsearch *s = ctx.search;
  const mipprob &p = s->prob;
  const double *gl = mipcurlb(s);
  const double *gu = mipcurub(s);
  std::vector<int32_t> &ind = t->mind;
  std::vector<double> &val = t->mval;
  ind.clear();
  val.clear();
  double b = rhs / delta;
  // s0 becomes the row's slack at its minimum activity over the snapshot bounds; a negative value
  // means the row is violated there.
  double s0 = b;
  double n0 = 0.0;
  bool s0inf = false;
  const size_t len = cols.size();
  for (size_t k = 0; k < len; ++k) {
    const double a = vals[k] / delta;
    if (std::fabs(a) <= ZERO) continue;
    const int32_t j = cols[k];
    const double sb = a > 0 ? t->slb[j] : t->sub[j];
    if (std::fabs(sb) >= BNDINF) {
      s0inf = true;
    } else {
      s0 -= a * sb;
    }
    n0 += a * a;
    ind.push_back(j);
    val.push_back(a);
  }
  if (s0inf) return false;
  // Complement every term at a global bound: kind 0 y = x - gl, kind 1 y = gu - x.
  const size_t kept = ind.size();
  for (size_t k = 0; k < kept; ++k) {
    const int32_t j = ind[k];
    const double a = val[k];
    const double l = gl[j];
    const double u = gu[j];
    const bool integer = p.vtype[j] != 'C';
    // A column with both bounds beyond 1e6 in size has no usable bound to shift to, so the row is
    // given up.
    if (l <= -1e6 && u >= 1e6) return false;
    int kind;
    if (l <= -1e6) {
      kind = 1;
    } else if (u >= 1e6) {
      kind = 0;
    } else if (a > 0) {
      // Picks the bound opposite to the one the trail tightened. A binary with a > 0 raised to 1
      // gets y = 1 - x, which is 0 at the snapshot, so rounding its coefficient costs no violation
      // there.
      kind = t->slb[j] > l + 1e-10 ? 1 : 0;
    } else {
      kind = t->sub[j] < u - 1e-10 ? 0 : 1;
    }
    const double bound = kind == 0 ? l : u;
    // The complemented integer column must stay integral.
    if (integer && bound != std::floor(bound)) return false;
    t->mkind[j] = static_cast<char>(kind);
    // Both kinds move a * bound to the right side: a x is a y + a gl for kind 0 and a gu - a y for
    // kind 1.
    b -= a * bound;
    if (kind == 1) val[k] = -a;  // coefficient of y
  }
  charge(work, 5.0 * static_cast<double>(kept) + 2.0 * static_cast<double>(len));
  const double fb = std::floor(b + 1e-10);
  const double f0 = b - fb;
  // A fraction close to 0 or 1 gives a weak cut or a huge factor 1 / (1 - f0), so only f0 from
  // 0.05 to 0.95 is used.
  if (f0 < 0.05 || 1.0 - f0 < 0.05) return false;
  double beta = fb;
  size_t out = 0;
  for (size_t k = 0; k < kept; ++k) {
    const int32_t j = ind[k];
    const double alpha = val[k];
    double r;
    if (p.vtype[j] == 'C') {
      r = std::min(alpha, 0.0) / (1.0 - f0);
    } else {
      const double fl = std::floor(alpha);
      // With b = 3.5, f0 is 0.5 and the right side becomes 3; a coefficient of 1.75 turns into 1 +
      // (0.75 - 0.5) / 0.5 = 1.5, and one of 1.25 into 1.
      r = fl + std::max(alpha - fl - f0, 0.0) / (1.0 - f0);
    }
    if (std::fabs(r) <= ZERO) continue;
    // Undo the complementation.
    if (t->mkind[j] == 0) {
      beta += r * gl[j];
    } else {
      beta -= r * gu[j];
      r = -r;
    }
    // Compacts in place; out does not pass k, so no unread entry is overwritten.
    ind[out] = j;
    val[out] = r;
    ++out;
  }
  ind.resize(out);
  val.resize(out);
  charge(work, 4.0 * static_cast<double>(kept));
  // The rounded row strengthened over the global bounds.
  if (!ind.empty()) {
    int32_t cnt = static_cast<int32_t>(ind.size());
    int32_t changed = 0;
    if (cutcoeftighten(mipenv(s), &cnt, ind.data(), val.data(), &beta, gl, gu, p.vtype, 0, 0,
                       &changed, work) != 0) {
      return false;
    }
    ind.resize(static_cast<size_t>(cnt));
    val.resize(static_cast<size_t>(cnt));
    out = ind.size();
    if (out == 0) return false;
  }
  double s1 = beta;
  double n1 = 0.0;
  double ecoef = 0.0;
  for (size_t k = 0; k < out; ++k) {
    const int32_t j = ind[k];
    const double sb = val[k] > 0 ? t->slb[j] : t->sub[j];
    if (std::fabs(sb) >= BNDINF) return false;
    s1 -= val[k] * sb;
    n1 += val[k] * val[k];
    if (j == elim) ecoef = val[k];
  }
  n0 = std::max(std::sqrt(n0), 1e-10);
  n1 = std::max(std::sqrt(n1), 1e-10);
  // Slacks are compared per unit of norm because rounding and division change the row's scale. The
  // next test also demands that a row violated over the snapshot yields a violated cut.
  if (!(s0 / n0 + 1e-10 >= s1 / n1)) return false;
  if (!(s1 < -1e-10 || s0 >= -1e-10)) return false;
  if (elim >= 0 && ecoef == 0.0) return false;
  // Scales the eliminated coefficient to size tau. With a conflict coefficient of -4 and ecoef =
  // 2, mult is 2 and the sum cancels. Only the size is matched here, so the caller must check that
  // the column is really gone.
  const double mult = elim >= 0 ? tau / std::fabs(ecoef) : 1.0;
  for (size_t k = 0; k < out; ++k) bndconfaddterm(t, ind[k], mult * val[k]);
  t->crhs += mult * beta;
  t->ccls = std::max(t->ccls, cls);
  charge(work, 3.0 * static_cast<double>(out));
  return true;
}

// Adds mu times the reason row. mu must be positive, or the '<=' direction would be lost.
void addreason(bndwork *t, const std::vector<int32_t> &cols, const std::vector<double> &vals,
               double rhs, int32_t cls, double mu, workctr *work) {
  for (size_t k = 0; k < cols.size(); ++k) bndconfaddterm(t, cols[k], mu * vals[k]);
  t->crhs += mu * rhs;
  t->ccls = std::max(t->ccls, cls);
  charge(work, 2.0 * static_cast<double>(cols.size()));
}

// Coefficient tightening of the conflict row over the search's global bounds (cancelled
// entries left out); the row is replaced by the tightened one through its term changes. False
// when the tightening fails.
bool strengthen(bndctx &ctx, workctr *work) {
  bndwork *t = ctx.trail;
  const mipsearch *s = ctx.search;
  std::vector<int32_t> &ind = t->mind;
  std::vector<double> &val = t->mval;
  ind.clear();
  val.clear();
  for (int32_t j : t->touched) {
    const double a = t->coef[j];
    // Entries that are zero or MARK carry no term of the row and would only burden the tightening.
    if (a == 0.0 || a == MARK) continue;
    ind.push_back(j);
    val.push_back(a);
  }
  if (ind.empty()) return true;
  const size_t before = ind.size();
  // The tightening overwrites ind and val, but the old terms are needed below to subtract them.
  std::vector<int32_t> oldind(ind);
  std::vector<double> oldval(val);
  int32_t cnt = static_cast<int32_t>(ind.size());
  int32_t changed = 0;
  double rhs = t->crhs;
  if (cutcoeftighten(mipenv(s), &cnt, ind.data(), val.data(), &rhs, mipcurlb(s), mipcurub(s),
                     s->prob.vtype, 0, 0, &changed, work) != 0) {
    return false;
  }
  charge(work, 4.0 * static_cast<double>(before));
  if (changed == 0) return true;
  // A row the global bounds always satisfy cannot explain an infeasibility.
  if (cnt == 0) return false;
  // Subtracting the old row and adding the new one through bndconfaddterm keeps the undo log,
  // touched and the heap in step; writing coef directly would bypass all three.
  for (size_t k = 0; k < before; ++k) bndconfaddterm(t, oldind[k], -oldval[k]);
  for (int32_t k = 0; k < cnt; ++k) bndconfaddterm(t, ind[k], val[k]);
  t->crhs = rhs;
  return true;
}

// Replaces the propagated bound of trail position pos in the conflict by its reason.
bool resolve(bndctx &ctx, int32_t pos, workctr *work) {
  bndwork *t = ctx.trail;
  const mipsearch *s = ctx.search;
  const int32_t n = t->n;
  const int32_t bi = t->bidx[pos];
  const int32_t j = bi < n ? bi : bi - n;
  const int32_t rc = t->reason[pos];
  const int32_t code = rc >= 0 ? rc : ~rc;
  const double dir = rc >= 0 ? 1.0 : -1.0;
  // From here on a false return may leave a half-changed conflict with recording on; the caller
  // must then call undorestore.
  undostart(t);
  double rrhs = 0.0;
  int32_t rcls = 0;
  if (!bndreasonform(ctx, code, dir, t->rind, t->rval, &rrhs, &rcls)) return false;
  double c = 0.0;
  for (size_t k = 0; k < t->rind.size(); ++k) {
    if (t->rind[k] == j) {
      // Summed, since a row may list the same column more than once.
      c += t->rval[k];
    }
  }
  charge(work, static_cast<double>(t->rind.size()));
  const double aj = t->coef[j];
  if (!present(c) || !present(aj)) return false;
  bool done = false;
  if (isrowcode(ctx, code) && s->prob.vtype[j] != 'C' && std::fabs(c) > 0.001 &&
      std::fabs(aj / c) < 1e4) {
    // Dividing by |c| gives column j the coefficient 1 or -1, which rounding leaves unchanged, so
    // the column normally survives into the cut.
    done = confmir(ctx, t->rind, t->rval, rrhs, std::fabs(c), std::fabs(aj), rcls, j, work);
    if (done && present(t->coef[j])) {
      // The cut left column j in the conflict, so its terms are taken out again and a fresh step
      // begins for the plain combination below.
      undorestore(t);
      undostart(t);
      done = false;
    }
  }
  if (!done) {
    // Signs must be opposite for a positive mu. With aj = -3 and c = 1.5, mu is 2 and the sum is
    // -3 + 2 * 1.5 = 0. The range test also turns away badly scaled combinations.
    const double mu = -aj / c;
    if (!(mu > 1e-4 && mu < 1e4)) return false;
    addreason(t, t->rind, t->rval, rrhs, rcls, mu, work);
    if (present(t->coef[j])) return false;
    // What is left of j's coefficient is rounding noise.
    t->coef[j] = MARK;
    heapsync(t, j);
  }
  // Strengthen the conflict over the global bounds; its changes go in term by term.
  if (!strengthen(ctx, work)) return false;
  // The conflict must stay violated over the propagation's bounds.
  const double act = conflictminact(t, ctx.lb, ctx.ub);
  // Checked against ctx.lb and ctx.ub, the bounds at the end of propagation, not the partly rolled
  // back snapshot.
  if (!(act - t->crhs > 1e-6)) return false;
  undoclear(t);
  return true;
}

}  // namespace

// Single entry point for adding x to a coefficient. It lists the column in touched on first use,
// logs the old value while a step is recording, and updates the heap.
void bndconfaddterm(bndwork *t, int32_t j, double x) {
  double a = t->coef[j];
  if (a == 0.0) t->touched.push_back(j);
  if (t->recording && t->savecoef[j] == 0.0) {
    // MARK stands for a saved zero, so that the entry counts as saved and a later change in the
    // same step does not overwrite it.
    t->savecoef[j] = a == 0.0 ? MARK : a;
    t->savelist.push_back(j);
  }
  if (a == MARK) a = 0.0;
  double v = a + x;
  // The tolerance grows with x to catch cancellation noise of large terms: x = 1e6 gives 1e-7.
  // Storing MARK rather than 0.0 keeps the column from entering touched twice.
  if (std::fabs(v) <= std::max(1e-10, 1e-13 * std::fabs(x))) v = MARK;
  t->coef[j] = v;
  heapsync(t, j);
}

// Writes the constraint behind a reason code as sum vals x <= rhs. Codes run through model rows,
// then implications, cliques and stored conflicts. dir matters for model rows only.
bool bndreasonform(const bndctx &ctx, int32_t code, double dir, std::vector<int32_t> &cols,
                   std::vector<double> &vals, double *rhs, int32_t *cls) {
  const mipsearch *s = ctx.search;
  const mipprob &p = s->prob;
  const int32_t m = p.m;
  const int32_t I = s->impl != nullptr ? s->impl->count : 0;
  const int32_t K = s->cliques != nullptr ? s->cliques->count : 0;
  cols.clear();
  vals.clear();
  *cls = 0;
  if (code < 0) return false;
  if (code < m) {
    for (int64_t k = p.rbeg[code]; k < p.rbeg[code + 1]; ++k) {
      cols.push_back(p.rind[k]);
      vals.push_back(dir * p.rval[k]);
    }
    *rhs = dir * p.rhs[code];
    // A negated row is a valid '<=' row only if the original is an equality.
    return dir > 0 || p.sense[code] == '=';
  }
  if (code < m + I) {
    const mipimplic &im = s->impl->list[code - m];
    const double *gl = mipcurlb(s);
    const double *gu = mipcurub(s);
    const int32_t c = im.col;
    const int32_t b = im.binary;
    const double u = im.bound;
    // An implied slack bound has no form over the columns here.
    if (c < 0 || c >= p.n) return false;
    if (im.sense == '<') {
      if (!(gu[c] < BNDINF)) return false;
      // With gu = 10 and U = 4, value 1 gives x + 6z <= 10: z = 1 forces x <= 4 and z = 0 leaves x
      // <= 10. Value 0 gives x - 6z <= 4. A finite global bound is needed to form the difference.
      const double room = gu[c] - u;
      cols.push_back(c);
      vals.push_back(1.0);
      cols.push_back(b);
      if (im.value == 1) {
        vals.push_back(room);  // x_c + (gu - U) z <= gu
        *rhs = gu[c];
      } else {
        vals.push_back(-room);  // x_c - (gu - U) z <= U
        *rhs = u;
      }
    } else {
      if (!(gl[c] > -BNDINF)) return false;
      // The mirrored case: with gl = 0 and U = 3, value 1 gives -x + 3z <= 0, so z = 1 forces x >=
      // 3.
      const double room = u - gl[c];
      cols.push_back(c);
      vals.push_back(-1.0);
      cols.push_back(b);
      if (im.value == 1) {
        vals.push_back(room);  // -x_c + (U - gl) z <= -gl
        *rhs = -gl[c];
      } else {
        vals.push_back(-room);  // -x_c - (U - gl) z <= -U
        *rhs = -u;
      }
    }
    return true;
  }
  if (code < m + I + K) {
    const mipcliquetab *ct = s->cliques;
    const int32_t k = code - m - I;
    int32_t neg = 0;
    for (int64_t e = ct->beg[k]; e < ct->beg[k + 1]; ++e) {
      const int32_t lit = ct->members[e];
      if (litcol(lit) >= p.n) return false;
      cols.push_back(litcol(lit));
      if (lit >= 0) {
        vals.push_back(1.0);
      } else {
        // A negated literal counts as 1 - x, and its constant moves to the right side: x1 + (1 -
        // x2) <= 1 becomes x1 - x2 <= 0.
        vals.push_back(-1.0);
        ++neg;
      }
    }
    *rhs = 1.0 - neg;
    return true;
  }
  const confstore *cs = ctx.store;
  const int32_t k = code - m - I - K;
  if (cs == nullptr || k >= cs->count()) return false;
  for (int64_t e = cs->beg[k]; e < cs->beg[k + 1]; ++e) {
    cols.push_back(cs->ind[e]);
    vals.push_back(cs->val[e]);
  }
  *rhs = cs->rhs[k] + (cs->cls[k] >= 3 ? 1e-8 : 0.0);
  *cls = cs->cls[k];
  return true;
}

// Returns 1 if at least one bound was resolved, with the conflict left in coef, crhs and ccls.
// Once the backward walk has run, the trail is emptied whatever the result; the early returns with
// 0 leave it in place.
int bndconfanalyze(bndctx &ctx, workctr *work) {
  bndwork *t = ctx.trail;
  const int32_t n = t->n;
  if (t->confreason < 0) return 0;
  clearconflict(t, work);
  // The snapshot starts at the final bounds and is rolled back with the trail, so confmir judges a
  // reason by the bounds in force just before the change it explains.
  std::copy(ctx.lb, ctx.lb + n, t->slb.begin());
  std::copy(ctx.ub, ctx.ub + n, t->sub.begin());
  const int32_t rho = t->confreason;
  const double sigma = t->confdir > 0 ? 1.0 : -1.0;
  double rrhs = 0.0;
  int32_t rcls = 0;
  if (!bndreasonform(ctx, rho, sigma, t->rind, t->rval, &rrhs, &rcls)) return 0;
  bool started = false;
  if (isrowcode(ctx, rho)) {
    // The entry whose column's upper bound changed last.
    int32_t best = -1;
    int32_t bestpos = -1;
    for (size_t k = 0; k < t->rind.size(); ++k) {
      const int32_t j = t->rind[k];
      // bestpos starts at -1, so a column whose upper bound the trail did not change (head -1) is
      // not chosen.
      if (t->head[j] > bestpos) {
        bestpos = t->head[j];
        best = static_cast<int32_t>(k);
      }
    }
    if (best >= 0) {
      const int32_t j = t->rind[best];
      const double c = std::fabs(t->rval[best]);
      if (ctx.search->prob.vtype[j] != 'C' && c > 0.001) {
        started = confmir(ctx, t->rind, t->rval, rrhs, c, 0.0, rcls, -1, work);
        if (!started) clearconflict(t, work);
      }
    }
  }
  if (!started) addreason(t, t->rind, t->rval, rrhs, rcls, 1.0, work);
  bool success = false;
  double visited = 0;
  for (int32_t pos = t->len - 1; pos >= 0; --pos) {
    visited += 1;
    const int32_t bi = t->bidx[pos];
    if (bi < n) {
      t->sub[bi] = t->old[pos];
    } else {
      t->slb[bi - n] = t->old[pos];
    }
    bool stop = false;
    // Heap keys are trail positions. A bound that is not on top is not the conflict's latest one,
    // and its change is merely rolled back.
    if (iheapsize(t->heap) > 0 && iheaptop(t->heap) == bi) {
      if (!resolve(ctx, pos, work)) {
        // The conflict returns to its state after the last successful step, which is still a
        // usable result if there was one.
        undorestore(t);
        break;
      }
      success = true;
      // With fewer than two trail-changed bounds left in the conflict, the walk ends.
      stop = iheapsize(t->heap) < 2;
    }
    // Must follow resolve, which works with the heads as they stood at this position. A bound
    // still in the heap is keyed again by its previous change, or leaves if it has none.
    t->head[bi] = t->prev[pos];
    if (iheaphas(t->heap, bi)) {
      if (t->head[bi] >= 0) {
        iheapupdate(t->heap, bi, t->head[bi]);
      } else {
        iheapremove(t->heap, bi);
      }
    }
    if (stop) break;
  }
  charge(work, 5.0 * visited);
  // The heads were rolled back: the trail is spent.
  std::fill(t->head.begin(), t->head.end(), -1);
  t->len = 0;
  return success ? 1 : 0;
}

// Multiplies the row by factor, which must be positive, and removes coefficients below threshold
// by relaxing the row over lb and ub.
void bndcutscale(int32_t *ind, double *val, int32_t *count, double *rhs, const double *lb,
                 const double *ub, double factor, double threshold, workctr *work) {
  const int32_t len = *count;
  *rhs *= factor;
  int32_t kept = 0;
  for (int32_t k = 0; k < len; ++k) {
    const double a = val[k] * factor;
    const int32_t j = ind[k];
    if (std::fabs(a) < threshold) {
      // Since a x >= a b, the other terms are at most rhs - a b. Dropping 0.00005 x with lb = 2
      // lowers the right side by 0.0001. With an infinite bound this is impossible, and the row is
      // returned empty.
      const double b = a > 0 ? lb[j] : ub[j];
      if (std::fabs(b) >= BNDINF) {
        *count = 0;
        *rhs = 0.0;
        return;
      }
      *rhs -= a * b;
      continue;
    }
    ind[kept] = j;
    val[kept] = a;
    ++kept;
  }
  *count = kept;
  charge(work, 2.0 * (len + kept));
}

void bndcutnorm(int32_t *ind, double *val, int32_t *count, double *rhs, const double *lb,
                const double *ub, double threshold, workctr *work) {
  double norm = 0.0;
  for (int32_t k = 0; k < *count; ++k) norm += val[k] * val[k];
  charge(work, *count);
  norm = std::sqrt(norm);
  // Only shrinks: coefficients 3 and 4 have norm 5 and become 0.6 and 0.8, while a row of norm
  // below 1 keeps its scale. Small terms are dropped in both cases.
  bndcutscale(ind, val, count, rhs, lb, ub, 1.0 / std::max(1.0, norm), threshold, work);
}

// Rebuilds the column lists of (row, value) pairs from scratch. Needed whenever colsok is false,
// as after confstorethin.
void confstorecols(confstore *cs) {
  const int32_t n = cs->n;
  cs->bycol.assign(static_cast<size_t>(n), {});
  for (int32_t k = 0; k < cs->count(); ++k) {
    for (int64_t e = cs->beg[k]; e < cs->beg[k + 1]; ++e) cs->bycol[cs->ind[e]].push_back({k, cs->val[e]});
  }
  cs->colsok = true;
}

void confstoreuse(confstore *cs, bool age, workctr *work) {
  cs->propagated = 0;
  cs->useful = 0;
  cs->propwork = 0.0;
  if (!age) return;
  // Raising the increment by 2% ages old scores without touching them, as later credits weigh
  // more. Past 1e20, scores and increment are divided by the same number, which keeps their
  // ratios.
  const double next = cs->incr * 1.02;
  if (next > 1e20) {
    const double f = 1.0 / next;
    for (double &v : cs->score) v *= f;
    charge(work, static_cast<double>(cs->score.size()));
    cs->incr = 1.0;
  } else {
    cs->incr = next > 1.0 ? next : 1.0;
  }
}

void confstorecredit(confstore *cs, int32_t k) {
  ++cs->useful;
  // Short rows earn more: 2 entries give incr * 10 / 12, 10 entries give half of incr.
  cs->score[k] += cs->incr * 10.0 / (static_cast<double>(cs->beg[k + 1] - cs->beg[k]) + 10.0);
}

void confstorethin(confstore *cs, workctr *work) {
  const int32_t count = cs->count();
  if (count == 0) return;
  // Keep the better-scored half (from position count / 2 on the order drops), in store order.
  std::vector<int32_t> order(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) order[k] = k;
  // Stable, so among equal scores the earlier row wins.
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return cs->score[a] > cs->score[b]; });
  // Rounds down: 5 rows leave 2, and a single row is dropped.
  order.resize(order.size() / 2);
  std::sort(order.begin(), order.end());
  confstore next;
  next.search = cs->search;
  next.n = cs->n;
  next.incr = cs->incr;
  for (int32_t k : order) {
    for (int64_t e = cs->beg[k]; e < cs->beg[k + 1]; ++e) {
      next.ind.push_back(cs->ind[e]);
      next.val.push_back(cs->val[e]);
    }
    next.beg.push_back(static_cast<int64_t>(next.ind.size()));
    next.rhs.push_back(cs->rhs[k]);
    next.cls.push_back(cs->cls[k]);
    next.score.push_back(cs->score[k]);
    next.stamp.push_back(cs->stamp[k]);
  }
  // The swaps come after all copying, so running out of memory earlier leaves the store unchanged.
  cs->beg.swap(next.beg);
  cs->ind.swap(next.ind);
  cs->val.swap(next.val);
  cs->rhs.swap(next.rhs);
  cs->cls.swap(next.cls);
  cs->score.swap(next.score);
  cs->stamp.swap(next.stamp);
  // Rows have new numbers now, so the column lists are stale, and a reason code built from an old
  // store position no longer names the same row.
  cs->colsok = false;
  charge(work, 4.0 * count);
}

int confstoreaddrow(confstore *cs, int32_t count, const int32_t *ind, const double *val,
                    double rhs, int32_t cls) {
  try {
    for (int32_t k = 0; k < count; ++k) {
      cs->ind.push_back(ind[k]);
      cs->val.push_back(val[k]);
    }
    cs->beg.push_back(static_cast<int64_t>(cs->ind.size()));
    cs->rhs.push_back(rhs);
    cs->cls.push_back(cls);
    // A new row starts with one full increment, which keeps it competitive with rows credited long
    // ago.
    cs->score.push_back(cs->incr);
    cs->stamp.push_back(++cs->made);
    if (cs->colsok) {
      const int32_t r = cs->count() - 1;
      // Current column lists are extended in place, which spares a full rebuild.
      for (int32_t k = 0; k < count; ++k) cs->bycol[ind[k]].push_back({r, val[k]});
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Files the analysed conflict. A return of 0 with *kept at 0 means it was too long, vanished in
// the cleanup, or became a single-column bound.
int confstoreadd(confstore *cs, const bndwork *t, const double *glb, const double *gub, int *kept) {
  *kept = 0;
  try {
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int32_t j : t->touched) {
      const double a = t->coef[j];
      if (!present(a)) continue;
      ind.push_back(j);
      val.push_back(a);
    }
    // With m = 1000 the limit is 220 entries, counted before small terms are dropped.
    const int32_t mlimit = t->m / 5 + 20;
    if (static_cast<int32_t>(ind.size()) > mlimit) return 0;
    int32_t count = static_cast<int32_t>(ind.size());
    double rhs = t->crhs;
    bndcutnorm(ind.data(), val.data(), &count, &rhs, glb, gub, 1e-4, nullptr);
    if (count == 1) {
      // One remaining term is just a bound on a column, so it goes to the unit lists and not among
      // the rows.
      cs->unitcol.push_back(ind[0]);
      cs->unitval.push_back(val[0]);
      cs->unitrhs.push_back(rhs);
      return 0;
    }
    if (count < 2) return 0;
    // Thinning comes before the append, so the new row cannot be among those dropped.
    if (cs->count() >= CONFSTORECAP) confstorethin(cs, nullptr);
    // The class grows by one over the highest class combined. A conflict from model rows alone is
    // stored as 1; one that used a class 2 row becomes 3, and bndreasonform then widens its right
    // side by 1e-8.
    const int rc = confstoreaddrow(cs, count, ind.data(), val.data(), rhs, t->ccls + 1);
    if (rc != 0) return rc;
    ++cs->added;
    *kept = 1;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Clears the caller's pointer as well, so a repeated call does nothing.
void confstorefree(ZLVenv *env, confstore **slot) {
  (void)env;
  if (slot == nullptr || *slot == nullptr) return;
  delete *slot;
  *slot = nullptr;
}

}  // namespace zelvon
