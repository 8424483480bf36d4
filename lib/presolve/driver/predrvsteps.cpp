// The driver's own steps on the working model.
#include "presolve/driver/predrvsteps.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "mip/jobs/mipjobs.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prerec.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"
#include "presolve/mipred/premipred.h"
#include "presolve/quad/prequad.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The tolerance is absolute, not relative, so the test suits values of moderate size such as the
// small coefficients and unit ranges compared below.
bool near(double a, double b) { return std::fabs(a - b) <= PRE_ZERO; }

// Factor x reduced by factors of 10 until at most 1000.
double reduce10(double x) {
  while (x > 1000) x /= 10;
  return x;
}

}  // namespace

// Ranks the binary columns by the root solution in three groups and stores the rank per column.
// Without a root point it returns 0 and allocates nothing. Columns that are not binary keep the
// zero from the allocation, while ranks start at 1.
int premipinfo(prewmodel *w, const presearch *s) {
  if (s == nullptr || s->rootx == nullptr || s->rooty == nullptr) return 0;
  ZLVenv *env = w->env;
  const int32_t n = std::min(s->rootn, w->ncols);
  // Sized by the column capacity rather than by n, so that the array also spans columns without a
  // root value.
  w->mipcolinfo = static_cast<int32_t *>(envcalloc(env, size_t(w->colcap) + 1, sizeof(int32_t)));
  prebuf<double> key1(env, n);
  prebuf<int32_t> idx1(env, n);
  prebuf<int32_t> idx2(env, n);
  prebuf<double> key3(env, n);
  prebuf<int32_t> idx3(env, n);
  if (w->mipcolinfo == nullptr || !key1.ok() || !idx1.ok() || !idx2.ok() || !key3.ok() ||
      !idx3.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t n1 = 0;
  int32_t n2 = 0;
  int32_t n3 = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->coltype == nullptr || w->coltype[j] != 'B') continue;
    const double x = s->rootx[j];
    const double y = s->rooty[j];
    // Fractional columns are keyed by their distance to the nearer integer: x = 0.3 and x = 0.7
    // both give 0.3. Integral columns split by whether y is about zero.
    if (x > 1e-5 && x < 0.99999) {
      key1[n1] = std::min(x, 1 - x);
      idx1[n1++] = j;
    } else if (std::fabs(y) < 1e-6) {
      idx2[n2++] = j;
    } else {
      key3[n3] = std::fabs(y);
      idx3[n3++] = j;
    }
  }
  sortdbldesci(n1, key1.get(), idx1.get());
  sortdblasci(n3, key3.get(), idx3.get());
  // Ranks count down from total across the groups in this order. With group sizes 2, 1 and 1 the
  // fractional columns get 4 and 3, the next group 2 and the last group 1.
  const int32_t total = n1 + n2 + n3;
  int32_t p = 0;
  for (int32_t k = 0; k < n1; ++k) w->mipcolinfo[idx1[k]] = total - p++;
  for (int32_t k = 0; k < n2; ++k) w->mipcolinfo[idx2[k]] = total - p++;
  for (int32_t k = 0; k < n3; ++k) w->mipcolinfo[idx3[k]] = total - p++;
  return 0;
}

// Copies the root vectors into arrays of column capacity; entries past the shorter of n and rootn
// stay zero. The second vector is optional, so mipcolval1 can be set while mipcolval2 is not.
int premipvec(prewmodel *w, int32_t n, ZLVenv *env, const presearch *s) {
  if (n <= 0 || s == nullptr || s->rootx == nullptr) return 0;
  const int32_t cnt = std::min(n, s->rootn);
  w->mipcolval1 = static_cast<double *>(envcalloc(env, size_t(w->colcap) + 1, sizeof(double)));
  if (w->mipcolval1 == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::copy(s->rootx, s->rootx + cnt, w->mipcolval1);
  if (s->rooty != nullptr) {
    w->mipcolval2 = static_cast<double *>(envcalloc(env, size_t(w->colcap) + 1, sizeof(double)));
    if (w->mipcolval2 == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::copy(s->rooty, s->rooty + cnt, w->mipcolval2);
  }
  return 0;
}

// Rounds the bounds of the integer columns inward and recounts nint and nbin from zero, where nint
// includes the binaries. Fixed columns are checked instead of rounded, and a failed check leaves
// infcol set and the counts partial.
int preintround(prewmodel *w, int32_t n, double *lb, double *ub, char *coltype) {
  if (coltype == nullptr) return 0;
  const double t = w->intfeastol;
  w->nint = 0;
  w->nbin = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (coltype[j] == 'C') continue;
    ++w->nint;
    if (coltype[j] == 'B') ++w->nbin;
    if (lb[j] == ub[j]) {
      const double v = lb[j];
      // Adding t before the floor accepts values just below an integer too. With t = 1e-5, v =
      // 1.999995 floors to 2 and passes, while v = 2.5 leaves 0.5 and is infeasible.
      if ((coltype[j] == 'B' && (v < -t || v > 1 + t)) || v - std::floor(v + t) > t) {
        w->infcol = j;
        return PRE_INFEASIBLE;
      }
      // Within tolerance of an integer but not integral: the column becomes continuous.
      if (v != std::floor(v + 0.5)) {
        if (coltype[j] == 'B') --w->nbin;
        coltype[j] = 'C';
        --w->nint;
      }
      continue;
    }
    // The tolerance keeps noise from cutting off an integer: a lower bound of 2.000000001 stays 2
    // instead of jumping to 3, while 0.3 still becomes 1.
    lb[j] = std::ceil(lb[j] - t);
    ub[j] = std::floor(ub[j] + t);
    if (coltype[j] == 'B') {
      lb[j] = std::max(lb[j], 0.0);
      ub[j] = std::min(ub[j], 1.0);
    } else if (lb[j] == 0.0 && ub[j] == 1.0) {
      coltype[j] = 'B';
      ++w->nbin;
    }
  }
  prework(w, 3.0 * n);
  return 0;
}

// Finds rows that compare two choices by weights 1 to k, plus on one side and minus on the other,
// and replaces each weight a by 2^(a-1). Where packing rows allow at most one column per side to
// be 1, the row merely orders the two chosen weights, and powers of two keep that order. It reads
// coltype without a null check, so the model must have column types.
int preorderrows(ZLVenv *env, prewmodel *w) {
  const int32_t m = w->nrows;
  prebuf<uint8_t> kind(env, m, true);  // 1 packing row, 2 candidate
  if (!kind.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t npack = 0;
  int32_t ncand = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t len = w->rowcnt[i];
    // A negative count marks a row that is no longer live, just as a negative col marks a dead
    // entry still linked in the lists.
    if (len < 0) continue;
    bool binary = true;
    bool ones = true;
    for (const prenode *e = w->rowhead[i]; e != nullptr && binary; e = e->nextinrow) {
      if (e->col < 0) continue;
      binary = w->coltype[e->col] == 'B';
      ones = ones && near(e->coef, 1.0);
    }
    if (!binary) continue;
    if (near(w->rhs[i], 1.0) && len >= 3 && ones) {
      kind[i] = 1;
      ++npack;
      continue;
    }
    const int32_t k = len / 2;
    // A candidate needs k plus and k minus entries, a zero right-hand side and sense '<'. The cap
    // of 20 matches the 21-slot counters and keeps the largest new coefficient at 2^19 = 524288.
    if (len % 2 != 0 || k < 3 || k > 20 || std::fabs(w->rhs[i]) >= PRE_ZERO || w->sense[i] != '<') {
      continue;
    }
    int32_t plus[21] = {0};
    int32_t minus[21] = {0};
    bool ok = true;
    for (const prenode *e = w->rowhead[i]; e != nullptr && ok; e = e->nextinrow) {
      if (e->col < 0) continue;
      const double v = std::floor(e->coef + 0.5);
      // Bounding the size by k before the cast keeps the index a within the counters, and
      // excluding zero leaves a from 1 to k.
      ok = near(e->coef, v) && std::fabs(e->coef) < k + PRE_ZERO && v != 0.0;
      if (!ok) break;
      const int32_t a = static_cast<int32_t>(std::fabs(v));
      (v > 0 ? plus : minus)[a] += 1;
    }
    // Each weight must occur exactly once per sign. For k = 3 the coefficients are 1, 2, 3, -1,
    // -2, -3 in some order.
    for (int32_t a = 1; a <= k && ok; ++a) ok = plus[a] == 1 && minus[a] == 1;
    if (ok) {
      kind[i] = 2;
      ++ncand;
    }
  }
  // The search for covering rows goes on as soon as either count exceeds 4.
  if (ncand <= 4 && npack <= 4) return 0;
  // For every column the packing rows that contain it.
  prebuf<int32_t> beg(env, int64_t{w->ncols} + 1, true);
  if (!beg.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int64_t total = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (kind[i] != 1) continue;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      // Counts go one slot to the right, so that after the prefix sum beg[j] to beg[j + 1]
      // delimits the packing rows of column j in rows.
      if (e->col >= 0) ++beg[e->col + 1];
    }
  }
  for (int32_t j = 0; j < w->ncols; ++j) beg[j + 1] += beg[j];
  total = beg[w->ncols];
  prebuf<int32_t> rows(env, total);
  prebuf<int32_t> fill(env, w->ncols, true);
  if (!rows.ok() || !fill.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < m; ++i) {
    if (kind[i] != 1) continue;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) rows[beg[e->col] + fill[e->col]++] = i;
    }
  }
  // A packing row covering the given columns: the rows of the first column, each checked for
  // all of the others.
  prebuf<int32_t> mark(env, m, true);
  if (!mark.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // Tests the columns of one sign of row i. A covering row must contain the first such column, so
  // looking through that column's rows is enough; without a column of that sign the answer is
  // false.
  auto covered = [&](int32_t i, bool positive) {
    int32_t first = -1;
    int32_t count = 0;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0 || (e->coef > 0) != positive) continue;
      if (first < 0) first = e->col;
      ++count;
    }
    if (first < 0) return false;
    for (int32_t q = beg[first]; q < beg[first + 1]; ++q) {
      const int32_t r = rows[q];
      int32_t hits = 0;
      for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
        if (e->col < 0 || (e->coef > 0) != positive) continue;
        bool in = false;
        for (int32_t p = beg[e->col]; p < beg[e->col + 1] && !in; ++p) in = rows[p] == r;
        hits += in ? 1 : 0;
      }
      if (hits == count) return true;
    }
    return false;
  };
  bool rewritten = false;
  for (int32_t i = 0; i < m; ++i) {
    // Both sides need a cover. Without one, two columns of a side could be 1 together, and sums
    // such as 1 + 2 = 3 would not survive the change to 1 + 2 < 4.
    if (kind[i] != 2 || !covered(i, true) || !covered(i, false)) continue;
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      const double v = std::floor(e->coef + 0.5);
      // Weights 1, 2, 3 become 1, 2, 4, and the sign is kept.
      e->coef = (v > 0 ? 1.0 : -1.0) * std::ldexp(1.0, static_cast<int>(std::fabs(v)) - 1);
    }
    premarkrow(w->chgq, i);
    // The stored activities belong to the old coefficients: for k = 3 the plus side alone now
    // reaches 7 instead of 6.
    prerowact(w, env, 1, &i);
    rewritten = true;
  }
  if (rewritten) w->reformflag = 1;
  return 0;
}

// Retypes queued integer columns whose bounds are exactly 0 and 1. The returned units have already
// been charged through prework.
double preint2bin(prewmodel *w) {
  int32_t n = 0;
  const int32_t *cols = nullptr;
  preqcols(w->chgq, &n, &cols);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = cols[k];
    if (w->colcnt[j] < 0 || w->coltype == nullptr || w->coltype[j] != 'I') continue;
    if (w->lb[j] == 0.0 && w->ub[j] == 1.0) {
      w->coltype[j] = 'B';
      premarkcol(w->chgq, j);
      ++w->nint2bin;
    }
  }
  prework(w, 4.0 * n);
  return 4.0 * n;
}

// Removes objective parts that an equality row fixes to a constant. If every entry of the row is
// rho times its objective coefficient, that part of the objective equals rhs / rho and moves to
// objcon.
double prepartobj(prewmodel *w, ZLVenv *env) {
  int32_t k = 0;
  for (int32_t j = 0; j < w->ncols; ++j) k += std::fabs(w->obj[j]) > PRE_ZERO ? 1 : 0;
  int32_t n = 0;
  const int32_t *rows = nullptr;
  preqrows1(w->chgq, w, &n, &rows);
  double units = 0.0;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t i = rows[p];
    const int32_t len = w->rowcnt[i];
    // k is the number of objective columns at the start and is not lowered as rows are used.
    // Asking for a shorter row passes over one that would span the whole objective.
    if (w->sense[i] != '=' || len <= 0 || len >= k || prerowinact(env, w, i)) continue;
    double rho = 0.0;
    bool first = true;
    bool ok = true;
    for (const prenode *e = w->rowhead[i]; e != nullptr && ok; e = e->nextinrow) {
      if (e->col < 0) continue;
      units += 2;
      const double c = w->obj[e->col];
      if (std::fabs(c) < PRE_ZERO) {
        ok = false;
      } else if (first) {
        rho = e->coef / c;
        first = false;
      } else {
        ok = std::fabs(e->coef - c * rho) <= PRE_ZERO;
      }
    }
    // If first is still set, the row had no live entry and rho is still 0, which must not reach
    // the division.
    if (!ok || first) continue;
    // For the objective 2x + 4y + z and the row x + 2y = 3, rho is 0.5 and the constant grows by
    // 6, leaving z. The zeroed coefficients then make later rows with x or y fail the ratio test.
    w->objcon += w->rhs[i] / rho;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      w->obj[e->col] = 0.0;
      premarkcol(w->chgq, e->col);
    }
  }
  prework(w, units);
  return units;
}

// Tightens the bounds of queued columns to those their rows imply and returns the number of
// changed ends, so a column can count twice.
int32_t preimplbnds(prewmodel *w, double inf, double feastol) {
  int32_t n = 0;
  const int32_t *cols = nullptr;
  preqcols2(w->chgq, w, &n, &cols);
  int32_t count = 0;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t j = cols[p];
    if (w->colcnt[j] <= 0) continue;
    double lo = -inf;
    double hi = inf;
    precolimplbnd(w, j, 1, 0, -1, &lo, inf, 0.0, &hi);
    const double l = w->lb[j];
    const double u = w->ub[j];
    double nl = l;
    double nu = u;
    // Huge implied values are ignored, and small gains are not worth a change: with feastol 1e-6
    // an end must move by more than 0.001.
    if (std::fabs(lo) < 1e8 && lo > l + 1000 * feastol) nl = lo;
    if (std::fabs(hi) < 1e8 && hi < u - 1000 * feastol) nu = hi;
    if (nl == l && nu == u) continue;
    // Gets the old and new ends together, while the model still holds the old ones.
    preactbndupd(w, j, l, u, nl, nu, inf);
    w->lb[j] = nl;
    w->ub[j] = nu;
    count += (nl != l ? 1 : 0) + (nu != u ? 1 : 0);
    w->nbndtight += (nl != l ? 1 : 0) + (nu != u ? 1 : 0);
    premarkcol(w->chgq, j);
  }
  return count;
}

// Turns bounded columns that can be held to one of their two ends into binaries. pflag means that
// moving to the lower end remains possible, qflag the same for the upper end. Objective and rows
// strike out flags, and a column with a surviving flag is converted after the scan.
int predualconvbin(prewmodel *w, ZLVenv *env, workctr *work) {
  if (w->coltype == nullptr) return 0;
  bool allbin = true;
  for (int32_t j = 0; j < w->ncols && allbin; ++j) {
    allbin = w->colcnt[j] < 0 || w->coltype[j] == 'B';
  }
  if (allbin) return 0;
  double m1 = 0.0;
  double m2 = 0.0;
  presosbigm(env, &m1, nullptr, &m2);
  int32_t n = 0;
  const int32_t *cols = nullptr;
  preqcols1(w->chgq, w, &n, &cols);
  // This shared scratch array is expected to be all zero on entry; the loop after the scan clears
  // the touched rows again before any later return.
  int32_t *marked = w->dimscratch5;
  prebuf<int32_t> touched(env, w->nrows);
  prebuf<int32_t> conv(env, n);
  prebuf<uint8_t> rev(env, n);
  if (!touched.ok() || !conv.ok() || !rev.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t ntouched = 0;
  int32_t nconv = 0;
  int32_t ncand = 0;
  double units = 0.0;
  const int32_t sosbits = PRE_FSOS1 | PRE_FSOS2;
  for (int32_t p = 0; p < n; ++p) {
    const int32_t j = cols[p];
    units += 8;
    const int32_t f = w->colflags[j];
    if (w->colcnt[j] < 0 || (w->colcnt[j] == 0 && (f & sosbits) == 0)) continue;
    if ((f & ~sosbits) != 0 || w->coltype[j] == 'B') continue;
    const double l = w->lb[j];
    const double u = w->ub[j];
    const double d = u - l;
    if (l < -1e6 || u > 1e6 || d <= 1e-6) continue;
    ++ncand;
    bool pflag = true;
    bool qflag = true;
    if ((f & sosbits) != 0) {
      const bool onlysos1 = (f & sosbits) == PRE_FSOS1;
      // A set membership needs a big-M at least as large as the range. It also needs one end at
      // zero, so that the two remaining values are zero and the other end.
      if (((f & PRE_FSOS1) != 0 && m1 < d) || (!onlysos1 && m2 < d)) {
        pflag = qflag = false;
      } else {
        pflag = std::fabs(u) <= PRE_ZERO && d > 1e-5;
        qflag = std::fabs(l) <= PRE_ZERO && d > 1e-5;
      }
    }
    // A negative cost pulls the column up and a positive one pulls it down; a zero cost leaves
    // both ends possible.
    if (w->obj[j] < 0) pflag = false;
    if (w->obj[j] > 0) qflag = false;
    for (const prenode *e = w->colhead[j]; e != nullptr && (pflag || qflag); e = e->nextincol) {
      if (e->col < 0) continue;
      units += 6;
      const int32_t i = e->row;
      const double a = e->coef;
      const double v = std::fabs(a * d);
      // As a binary the column would have the coefficient a * d, so one that vanishes, or that
      // grows past 1e6 through a range above 1, rules the column out.
      if (v < PRE_ZERO || (d > 1 && v > 1e6)) {
        pflag = qflag = false;
        break;
      }
      const bool eq = w->sense[i] == '=';
      // In a '<' row a positive coefficient hinders moving up and a negative one moving down. Rows
      // that cannot strike a flag still standing are skipped.
      if (!(eq || (a > 0 && qflag) || (a < 0 && pflag))) continue;
      bool loose = false;
      bool balanced = false;
      // One structural test per row is enough. Conversions wait until after the scan, so for a
      // second candidate the first is still a non-binary neighbour and the test would fail.
      if (marked[i] == 0) {
        marked[i] = 1;
        touched[ntouched++] = i;
        const int32_t len = w->rowcnt[i];
        bool others = true;
        for (const prenode *q = w->rowhead[i]; q != nullptr && others; q = q->nextinrow) {
          if (q->col < 0 || q == e) continue;
          units += 4;
          others = w->coltype[q->col] == 'B' && std::fabs(std::fabs(q->coef) - v) <= PRE_ZERO;
        }
        // All entries then have the same span v, and the activity limits sit at whole multiples of
        // it. With v = 6 and three entries, loose means a range from -12 to 6 and balanced one
        // from -6 to 12.
        loose = others && w->rowmaxinf[i] == 0 && std::fabs(w->rowmaxact[i] - v) <= PRE_ZERO &&
                w->rowmininf[i] == 0 && std::fabs((len - 1) * v + w->rowminact[i]) <= PRE_ZERO;
        balanced = others && eq && w->rowmininf[i] == 0 &&
                   std::fabs(w->rowminact[i] + v) <= PRE_ZERO && w->rowmaxinf[i] == 0 &&
                   std::fabs(w->rowmaxact[i] - (len - 1) * v) <= PRE_ZERO;
      }
      // Both patterns fit together when the row has two entries, with limits -v and v; such a row
      // strikes neither flag.
      if (loose && balanced) continue;
      if (loose && eq) {
        if (a > 0) pflag = false;
        if (a < 0) qflag = false;
        continue;
      }
      if (loose) continue;
      if (a < 0) pflag = false;
      if (a > 0) qflag = false;
      // An equality with neither pattern ends up striking both flags: a positive coefficient has
      // already lost qflag above, and a negative one loses it here.
      if (eq && !balanced) {
        pflag = false;
        if (a < 0) qflag = false;
      }
    }
    if (!pflag && !qflag) continue;
    conv[nconv] = j;
    // For a set member with a negative lower bound the surviving flag implies that the upper end
    // is zero, as in the range -5 to 0, so the conversion is asked for in reverse.
    rev[nconv++] = (f & sosbits) != 0 && l < -PRE_ZERO ? 1 : 0;
  }
  for (int32_t k = 0; k < ntouched; ++k) marked[touched[k]] = 0;
  prework(w, units);
  const int32_t mode = env->par[P_ZELV_PAR_PREDUALCONVTOBIN].i;
  // Mode 1 converts every column found. Mode -1 does so unless candidates exceed five times nint,
  // for example 51 against 10. When restricted, columns of range 1 outside any set are left alone.
  const bool restrict = !(mode == 1 || mode == -1) || (mode == -1 && ncand > 5 * w->nint);
  for (int32_t k = 0; k < nconv; ++k) {
    const int32_t j = conv[k];
    if (restrict && near(w->ub[j] - w->lb[j], 1.0) &&
        (w->colflags[j] & sosbits) == 0) {
      continue;
    }
    // An error stops here, with the columns converted so far left as they are.
    int rc = precoltobin(env, w, j, rev[k], work);
    if (rc != 0) return rc;
    if (w->coltype[j] == 'B') ++w->nbin;
  }
  return 0;
}

// Returns 1 or 0 through a chain of tests in which the first decisive one wins. A null search does
// not decide and falls through to the objective test.
int pregubprobedecide(ZLVenv *env, const prewmodel *w, const presearch *search, int level,
                      int forced) {
  const parslot *par = env->par;
  if (par[P_ZELV_PAR_PRELIFTGROW].i == 0) return 0;
  if (par[P_ZELV_PAR_PREPROBE].i != 1 || par[P_Presolve].i != -1) return 1;
  if (search != nullptr && search->symgens <= 0) return 1;
  int32_t nz = 0;
  // Counting stops at two, since the result depends just on whether at least two columns have a
  // cost.
  for (int32_t j = 0; j < w->ncols && nz < 2; ++j) nz += w->obj[j] != 0.0 ? 1 : 0;
  return nz >= 2 ? (forced != 0 || level > 3 ? 1 : 0) : 0;
}

// Finds continuous columns that can be taken as multiples of some step s and rescales them so that
// the step becomes 1, then divides rows by their common factor. A scale of 0 means the column is
// still open, and open counts such columns per row. The column types are not changed here.
int preimpliedint(prewmodel *w, ZLVenv *env) {
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  const int32_t allowed = PRE_FSOS1 | PRE_FSOS2 | PRE_FPRIO;
  prebuf<double> scale(env, n, true);
  prebuf<int32_t> open(env, m, true);
  prebuf<double> rowval(env, m, true);
  prebuf<int32_t> list(env, int64_t{m} + n);
  prebuf<double> vals(env, int64_t{n} + 2);
  if (!scale.ok() || !open.ok() || !rowval.ok() || !list.ok() || !vals.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  auto continuous = [w](int32_t j) { return w->coltype == nullptr || w->coltype[j] == 'C'; };
  for (int32_t j = 0; j < n; ++j) scale[j] = !continuous(j) && w->colcnt[j] > 0 ? 1.0 : 0.0;
  int32_t len = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] < 0) continue;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0 && scale[e->col] == 0.0) ++open[i];
    }
    if (w->sense[i] == '=' && open[i] == 1) list[len++] = i;
  }
  // The value of a row for its single open column j: gcd of the scaled others and the rhs.
  auto rowgcd = [&](int32_t i, int32_t j, double aj) {
    int32_t k = 0;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0 || e->col == j) continue;
      vals[k++] = std::fabs(scale[e->col] * e->coef / aj);
    }
    if (std::fabs(w->rhs[i]) > PRE_ZERO) vals[k++] = std::fabs(w->rhs[i] / aj);
    return k > 0 ? realgcdarray(k, vals.get()) : 0.0;
  };
  auto openof = [&](int32_t i, double *aj) {
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0 && scale[e->col] == 0.0) {
        *aj = e->coef;
        return e->col;
      }
    }
    return -1;
  };
  // Closes a column and lowers the open count of its rows. An equality left with one open column
  // joins the list, which the loop below is still walking, so findings spread from row to row.
  auto assign = [&](int32_t j, double s) {
    scale[j] = s;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col < 0) continue;
      --open[e->row];
      if (w->sense[e->row] == '=' && open[e->row] == 1) list[len++] = e->row;
    }
  };
  for (int32_t p = 0; p < len; ++p) {
    const int32_t i = list[p];
    // Another listed row may have closed the same column in the meantime, leaving nothing open
    // here.
    if (open[i] != 1) continue;
    double aj = 0.0;
    const int32_t j = openof(i, &aj);
    if (j < 0 || (w->colflags[j] & ~allowed) != 0 || !continuous(j)) continue;
    const double g = rowgcd(i, j, aj);
    if (g > 0.001) assign(j, reduce10(g));
  }
  // This part relies on some optimal solution having the column at an end of its allowed interval,
  // not on every feasible point, so it depends on DualReductions.
  if (env->par[P_DualReductions].i != 0) {
    prebuf<uint8_t> ineqdone(env, m, true);
    if (!ineqdone.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    auto valueof = [&](int32_t i) {
      if (ineqdone[i] != 0) return;
      ineqdone[i] = 1;
      double aj = 0.0;
      const int32_t j = openof(i, &aj);
      rowval[i] = j >= 0 ? rowgcd(i, j, aj) : 0.0;
    };
    for (int32_t i = 0; i < m; ++i) {
      if (w->rowcnt[i] >= 0 && w->sense[i] != '=' && open[i] == 1) valueof(i);
    }
    for (int32_t j = 0; j < n; ++j) {
      if (scale[j] != 0.0 || w->colcnt[j] <= 0 || (w->colflags[j] & ~allowed) != 0 ||
          !continuous(j)) {
        continue;
      }
      bool ineq = true;
      for (const prenode *e = w->colhead[j]; e != nullptr && ineq; e = e->nextincol) {
        if (e->col >= 0 && w->sense[e->row] == '=') ineq = false;
      }
      if (!ineq) continue;
      const double c = w->obj[j];
      const double inf = w->infbound;
      // 1e100 stands for no restriction on the step: an infinite bound gives no value, and zero is
      // a multiple of anything. A result of 0 rules the direction out.
      auto side = [&](double b, bool pushes) {
        if (!pushes) return 0.0;
        if (b <= -inf || b >= inf) return 1e100;
        return std::fabs(b) <= PRE_ZERO ? 1e100 : std::fabs(b);
      };
      // f follows the lower end, usable when the cost does not pull up, and e the upper end. With
      // about zero cost both stay in play.
      double f = c > -PRE_ZERO ? side(w->lb[j], true) : 0.0;
      double e = c < PRE_ZERO ? side(w->ub[j], true) : 0.0;
      auto combine = [](double a, double b) {
        if (a > 1e99) return b;
        if (b > 1e99) return a;
        const double two[2] = {a, b};
        return realgcdarray(2, two);
      };
      bool excluded = false;
      for (const prenode *q = w->colhead[j]; q != nullptr; q = q->nextincol) {
        if (q->col < 0) continue;
        const int32_t i = q->row;
        // A row with a second open column gives no known step for this one, so the column is
        // dropped whichever way the row limits it.
        if (open[i] != 1) {
          excluded = true;
          break;
        }
        valueof(i);
        if (rowval[i] == 0.0) {
          excluded = true;
          break;
        }
        // In a '<' row a negative coefficient limits the column from below and a positive one from
        // above, so each row joins the side it limits. A lower bound of 0.5 and a row value of
        // 0.75 give f = 0.25.
        if (q->coef < -PRE_ZERO && f != 0.0) f = combine(f, rowval[i]);
        if (q->coef > PRE_ZERO && e != 0.0) e = combine(e, rowval[i]);
      }
      if (excluded || (e <= 0.001 && f <= 0.001)) continue;
      // Either usable end will do, so the larger step is taken. If nothing restricted it, the step
      // is 1 and the column needs no rescaling.
      double s = std::max(e, f);
      s = s > 1e99 ? 1.0 : reduce10(s);
      scale[j] = s;
      for (const prenode *q = w->colhead[j]; q != nullptr; q = q->nextincol) {
        if (q->col < 0) continue;
        --open[q->row];
        if (open[q->row] == 1) {
          ineqdone[q->row] = 0;
          valueof(q->row);
        }
      }
    }
  }
  // Row factors over rows whose columns all got a scale.
  prebuf<double> rfac(env, m, true);
  if (!rfac.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] <= 0 || open[i] != 0) continue;
    int32_t k = 0;
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      // Uses the coefficients as they will be after the column scaling below. For 2y + 4z <= 6 the
      // factor is 2 and the row becomes y + 2z <= 3.
      if (e->col >= 0) vals[k++] = std::fabs(scale[e->col] * e->coef);
      if (k >= n) break;
    }
    if (std::fabs(w->rhs[i]) > PRE_ZERO && k < n + 2) vals[k++] = std::fabs(w->rhs[i]);
    const double r = k > 0 ? realgcdarray(k, vals.get()) : 0.0;
    if (r > 0.001) rfac[i] = reduce10(r);
  }
  const double inf = w->infbound;
  for (int32_t j = 0; j < n; ++j) {
    const double s = scale[j];
    if (!(s > 0) || std::fabs(s - 1.0) <= PRE_ZERO || !continuous(j)) continue;
    // Called before the column is changed, so an error leaves this column untouched, although
    // earlier ones are already rescaled.
    int rc = prerec09a(env, w, j, 0.0, s);
    if (rc != 0) return rc;
    for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      if (e->col >= 0) e->coef *= s;
    }
    // With x = s * y the cost is multiplied and finite bounds are divided. Coefficient times bound
    // stays the same, so the row activities need no update here.
    w->obj[j] *= s;
    if (w->lb[j] > -inf) w->lb[j] /= s;
    if (w->ub[j] < inf) w->ub[j] /= s;
    premarkcol(w->chgq, j);
  }
  for (int32_t i = 0; i < m; ++i) {
    const double r = rfac[i];
    if (!(r > 0) || std::fabs(r - 1.0) <= PRE_ZERO) continue;
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) e->coef /= r;
    }
    // The factor is positive, so the sense holds; the right-hand side and both activity limits
    // must shrink along with the entries.
    w->rhs[i] /= r;
    w->rowmaxact[i] /= r;
    w->rowminact[i] /= r;
    w->rowsnorecord = 1;
    premarkrow(w->chgq, i);
  }
  return 0;
}

// Replaces right-hand sides of queued rows that lie within PRE_TINY of an integer by that integer.
// The work counter may be null.
void presnaprhs(double *rhs, prechgq *q, workctr *work) {
  int32_t n = 0;
  const int32_t *rows = nullptr;
  preqrows(q, &n, &rows);
  for (int32_t k = 0; k < n; ++k) {
    double &v = rhs[rows[k]];
    const double r = std::floor(v + 0.5);
    if (std::fabs(v - r) <= PRE_TINY) v = r;
  }
  if (work != nullptr) work->work += 2.0 * n * work->rate;
}

// Does the same for both bounds and the cost of each queued column.
void presnapcols(prewmodel *w, workctr *work) {
  int32_t n = 0;
  const int32_t *cols = nullptr;
  preqcols(w->chgq, &n, &cols);
  auto snap = [](double &v) {
    const double r = std::floor(v + 0.5);
    if (std::fabs(v - r) <= PRE_TINY) v = r;
  };
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = cols[k];
    snap(w->lb[j]);
    snap(w->ub[j]);
    snap(w->obj[j]);
  }
  if (work != nullptr) work->work += 3.0 * n * work->rate;
}

// Hands bounds tightened by presolve to the job as bound changes. For any other job kind, or
// without a transform or model data, it does nothing and returns 0.
int prepushbounds(ZLVenv *env, ZLVmodel *model, int32_t n, const double *lb, const double *ub,
                  workctr *work) {
  miprootjob *job = mipjobof(model);
  pretrans *t = model->pretrans;
  if (mipjobkind(job) != JOB_REPRESOLVE || t == nullptr || model->data == nullptr) return 0;
  // The state array covers the larger of the two column counts, whereas the loop below stays
  // within the smallest of the three.
  const int32_t cols = std::max(n, t->workcols);
  auto *state = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (size_t(cols) + 1)));
  if (state == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = precolstatstrict(env, t, state);
  if (rc == 0) {
    const mdldata &d = *model->data;
    const int32_t count = std::min({n, t->workcols, d.numvars});
    const double stamp = work != nullptr ? work->work : 0.0;
    // An end at the working model's infinity bounds nothing.
    const double inf = std::min(env->par[P_ZELV_PAR_INFBOUND].d, PRE_INF);
    for (int32_t j = 0; j < count; ++j) {
      if (state[j] < -1) continue;
      // An end is passed on when it is finite and better than the model's own by more than 1e-6,
      // so a lower bound of 1e-7 against 0 is not sent.
      if (lb[j] > -inf && lb[j] < inf && lb[j] > d.lb[j] + 1e-6) {
        jobaddbdchg(job, j, '>', stamp, lb[j]);
      }
      if (ub[j] < inf && ub[j] > -inf && ub[j] < d.ub[j] - 1e-6) {
        jobaddbdchg(job, j, '<', stamp, ub[j]);
      }
    }
  }
  envfree(env, state);
  return rc;
}

// Returns 1 at the first quadratic constraint for which preqeqnonlin reports a nonzero result, and
// 0 if there is none.
int preqccheck(ZLVenv *env, const prewmodel *w) {
  for (int32_t k = 0; k < w->nqc; ++k) {
    const int32_t beg = w->qcqbeg[k];
    if (preqeqnonlin(env, w->qcqend[k] - beg, w->qcqrow + beg, w->qcqcol + beg, w->qcqval + beg,
                     w->coltype, w->lb, w->ub, w->qcsense[k])) {
      return 1;
    }
  }
  return 0;
}

// Extended Euclid: each remainder r stays congruent to b * a modulo m. For a = 3 and m = 7 it ends
// with b0 = -2, returned as 5, and 3 * 5 = 15 leaves 1. If a and m share a factor, the result
// times a gives their gcd modulo m instead, so callers needing an inverse must pass coprime
// values.
int64_t premodinverse(int64_t a, int64_t m) {
  if (m == 0) return 0;
  int64_t r0 = m;
  // The remainder of a negative a is negative in C++; adding m brings it into the range 0 to m - 1
  // for positive m.
  int64_t r1 = ((a % m) + m) % m;
  int64_t b0 = 0;
  int64_t b1 = 1;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    const int64_t r2 = r0 - q * r1;
    r0 = r1;
    r1 = r2;
    const int64_t b2 = b0 - q * b1;
    b0 = b1;
    b1 = b2;
  }
  return ((b0 % m) + m) % m;
}

}  // namespace zelvon
