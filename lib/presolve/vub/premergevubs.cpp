// VUB merging. A two-entry '<' row N x_e + M x_v <= O on a binary e whose coefficients match the
// range of v says that one value of e forces v to one of its bounds. For each binary the
// implications are collected per value of e; two implications on one column are combined
// (a duplicate row goes, a contradiction fixes e, implications for both values of e either fix
// v or tie it to e by x_v = r x_e + c), and the implications of one value b of e are merged into
// every larger '<' row whose other columns they all force to the bound that minimises the row:
// such a row gets a coefficient on e that allows x_e = b only with those columns at their
// bounds, and the variable-bound rows it then implies in the relaxation are deleted.
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/core.h"
#include "presolve/core/prebuf.h"
#include "presolve/subst/presubstcore.h"
#include "presolve/vub/prevub.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Equal values and zero ranges of the implication test.
constexpr double VUBEPS = 1e-13;
// Rows whose slack at their minimum is below this are not merged into.
constexpr double MINSLACK = 0.001;
// Zero band of the activity tests.
constexpr double ACTEPS = 1e-10;
// Listed columns with more entries than this add no marks.
constexpr int32_t MAXCOLLEN = 10000;
// Work between two limit checks.
constexpr double CHECKEVERY = 1e7;

// The implication codes: 1 x_e = 1 => x_v = ub, 2 x_e = 0 => x_v = ub, 3 x_e = 1 => x_v = lb,
// 4 x_e = 0 => x_v = lb; 0 none.
int vubcode(double n, double m, double o, double l, double u) {
  const double om = o / m;
  if (m < 0 && n > 0 && std::fabs(om - l) <= VUBEPS) return 1;
  if (m < 0 && n < 0 && std::fabs(om - u) <= VUBEPS) return 2;
  if (m > 0 && n > 0 && std::fabs(om - u) <= VUBEPS) return 3;
  if (m > 0 && n < 0 && std::fabs(om - l) <= VUBEPS) return 4;
  return 0;
}

bool freebinary(const prewmodel *w, int32_t e) { return w->lb[e] <= 0.5 && w->ub[e] >= 0.5; }

}  // namespace

int prevubsubstrec(ZLVenv *env, int32_t ncols, prevubsubst *s, double mult, double cnst, int32_t v,
                   int32_t e) {
  if (s->map == nullptr) {
    const size_t n = static_cast<size_t>(ncols > 0 ? ncols : 1);
    s->list = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
    s->map = static_cast<int32_t *>(envmalloc(env, n * sizeof(int32_t)));
    s->mult = static_cast<double *>(envcalloc(env, n, sizeof(double)));
    s->cnst = static_cast<double *>(envcalloc(env, n, sizeof(double)));
    if (s->list == nullptr || s->map == nullptr || s->mult == nullptr || s->cnst == nullptr) {
      prevubsubstfree(env, s);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t j = 0; j < ncols; ++j) s->map[j] = -1;
    s->ncols = ncols;
    s->count = 0;
  }
  if (s->map[v] >= 0) return 0;
  s->map[v] = e;
  s->mult[v] = mult;
  s->cnst[v] = cnst;
  s->list[s->count++] = v;
  return 0;
}

void prevubsubstfree(ZLVenv *env, prevubsubst *s) {
  envfree(env, s->list);
  envfree(env, s->map);
  envfree(env, s->mult);
  envfree(env, s->cnst);
  *s = prevubsubst{};
}

namespace {

class vubmerger {
 public:
  vubmerger(ZLVenv *env, prewmodel *w)
      : env_(env),
        w_(w),
        inf_(env->par[P_ZELV_PAR_INFBOUND].d),
        feastol_(env->par[P_FeasibilityTol].d),
        multlimit_(env->par[P_ZELV_PAR_AGGMULTLIMIT].d),
        code_(env, w->ncols, true),
        listed_(env, w->ncols, true),
        vbrow_(env, w->ncols),
        list0_(env, w->ncols),
        list1_(env, w->ncols),
        mark_(env, w->nrows, true),
        touched_(env, w->nrows),
        qualified_(env, w->nrows),
        selected_(env, w->ncols) {}
  ~vubmerger() { prevubsubstfree(env_, &subst_); }

  bool ok() const {
    return code_.ok() && listed_.ok() && vbrow_.ok() && list0_.ok() && list1_.ok() && mark_.ok() &&
           touched_.ok() && qualified_.ok() && selected_.ok();
  }
  // Implications of e, then the merging of both lists. 0 or the error of a service.
  int process(int32_t e);
  // The recorded substitutions through the column elimination.
  int finish();

 private:
  int implications(int32_t e, bool *fixed);
  int merge(int32_t e, int b, bool *stop);
  int fix(int32_t j, double value) { return prefixcol(env_, w_, j, 1, value, inf_); }
  int32_t *list(int b) { return b == 0 ? list0_.get() : list1_.get(); }

  ZLVenv *env_;
  prewmodel *w_;
  double inf_;
  double feastol_;
  double multlimit_;
  prebuf<int8_t> code_;    // implication code of a column for the current binary
  prebuf<int8_t> listed_;  // 1 + the list a column is in, 0 when in none
  prebuf<int32_t> vbrow_;  // the row that gave a listed column its implication
  prebuf<int32_t> list0_;  // implications of x_e = 0: v (forced to lb) or ~v (to ub)
  prebuf<int32_t> list1_;  // implications of x_e = 1
  int32_t nlist_[2] = {0, 0};
  prebuf<int32_t> mark_;
  prebuf<int32_t> touched_;
  prebuf<int32_t> qualified_;
  prebuf<int32_t> selected_;
  prevubsubst subst_;
};

int vubmerger::implications(int32_t e, bool *fixed) {
  prewmodel *w = w_;
  *fixed = false;
  int64_t visited = 0;
  for (prenode *p = w->colhead[e]; p != nullptr; p = p->nextincol) {
    ++visited;
    if (p->col != e) continue;
    const int32_t t = p->row;
    if (w->rowcnt[t] != 2 || w->sense[t] != '<') continue;
    prenode *q = w->rowhead[t];
    while (q != nullptr && (q->col < 0 || q->col == e)) q = q->nextinrow;
    visited += 2;
    if (q == nullptr) continue;
    const int32_t v = q->col;
    const double l = w->lb[v];
    const double u = w->ub[v];
    if (l <= -inf_ || u >= inf_) continue;
    const double r = u - l;
    const double n = p->coef;
    const double m = q->coef;
    if (r <= VUBEPS || std::fabs(std::fabs(n / m) - r) > VUBEPS) continue;
    const int c = vubcode(n, m, w->rhs[t], l, u);
    if (c == 0) continue;
    const int old = code_[v];
    if (old == 0) {
      code_[v] = static_cast<int8_t>(c);
      vbrow_[v] = t;
      const int b = c == 2 || c == 4 ? 0 : 1;
      listed_[v] = static_cast<int8_t>(b + 1);
      list(b)[nlist_[b]++] = c <= 2 ? ~v : v;
      continue;
    }
    int rc = 0;
    const int lo = old < c ? old : c;
    const int hi = old < c ? c : old;
    if (lo == hi) {
      predelrowneg(w, t);
    } else if (lo == 1 && hi == 2) {
      rc = fix(v, u);
    } else if (lo == 3 && hi == 4) {
      rc = fix(v, l);
    } else if (lo == 1 && hi == 3) {
      rc = fix(e, 0.0);
      *fixed = true;
    } else if (lo == 2 && hi == 4) {
      rc = fix(e, 1.0);
      *fixed = true;
    } else if (w->colmaxmult[e] * r <= multlimit_ && w->colminmult[e] * r >= 1.0 / multlimit_) {
      // Both values of e force a bound of v: v is an affine image of e.
      if (lo == 1 && hi == 4) {
        rc = prevubsubstrec(env_, w->ncols, &subst_, r, l, v, e);
      } else {
        rc = prevubsubstrec(env_, w->ncols, &subst_, -r, u, v, e);
      }
    }
    if (rc != 0) {
      prework(w, 3.0 * static_cast<double>(visited));
      return rc;
    }
    if (*fixed) break;
  }
  prework(w, 3.0 * static_cast<double>(visited));
  return 0;
}

int vubmerger::merge(int32_t e, int b, bool *stop) {
  prewmodel *w = w_;
  *stop = false;
  int64_t visited = 0;
  // Candidate rows: e's rows of three or more entries start at 1; every entry of a listed
  // column whose term is smallest at the forced bound adds 1.
  int32_t ntouched = 0;
  for (const prenode *p = w->colhead[e]; p != nullptr; p = p->nextincol) {
    ++visited;
    if (p->col != e || w->rowcnt[p->row] < 3) continue;
    if (mark_[p->row] == 0) touched_[ntouched++] = p->row;
    mark_[p->row] = 1;
  }
  const int32_t *lst = list(b);
  for (int32_t k = 0; k < nlist_[b]; ++k) {
    const bool toub = lst[k] < 0;
    const int32_t v = toub ? ~lst[k] : lst[k];
    if (w->colcnt[v] <= 0 || w->colcnt[v] > MAXCOLLEN) continue;
    for (const prenode *q = w->colhead[v]; q != nullptr; q = q->nextincol) {
      ++visited;
      if (q->col != v) continue;
      if (toub ? q->coef > 0 : q->coef <= 0) continue;
      if (mark_[q->row] == 0) touched_[ntouched++] = q->row;
      ++mark_[q->row];
    }
  }
  int32_t nqual = 0;
  for (int32_t k = 0; k < ntouched; ++k) {
    const int32_t r = touched_[k];
    if (mark_[r] >= 2 && mark_[r] == w->rowcnt[r] && w->sense[r] == '<' && w->rowmininf[r] == 0 &&
        w->rowminact[r] <= -MINSLACK) {
      qualified_[nqual++] = r;
    }
    mark_[r] = 0;
  }
  prework(w, 2.0 * static_cast<double>(visited) + 2.0 * ntouched);

  for (int32_t k = 0; k < nqual; ++k) {
    const int32_t r = qualified_[k];
    if (w->rowcnt[r] < 2 || w->sense[r] != '<' || w->rowmininf[r] != 0) continue;
    // The listed columns met before e's entry whose full range uses the row's whole slack: the
    // strengthened row implies their variable-bound rows.
    const double m0 = w->rowminact[r];
    int32_t nsel = 0;
    prenode *enode = nullptr;
    int64_t walked = 0;
    for (prenode *q = w->rowhead[r]; q != nullptr; q = q->nextinrow) {
      ++walked;
      if (q->col < 0) continue;
      const int32_t c = q->col;
      if (c == e) {
        enode = q;
        break;
      }
      if (listed_[c] != b + 1) continue;
      const double l = w->lb[c];
      const double u = w->ub[c];
      if (l <= -inf_ || u >= inf_) continue;
      if ((u - l) * std::fabs(q->coef) + m0 >= -ACTEPS && w->rowcnt[vbrow_[c]] >= 0) {
        selected_[nsel++] = vbrow_[c];
      }
    }
    prework(w, 3.0 * static_cast<double>(walked));
    double s = 0.0;
    if (enode != nullptr) {
      s = enode->coef;
      if (std::fabs(s) + m0 > feastol_) {
        // Moving e off its minimising value alone exceeds the slack.
        *stop = true;
        return fix(e, s > 0 ? 0.0 : 1.0);
      }
    }
    for (int32_t p = 0; p < nsel; ++p) predelrowneg(w, selected_[p]);
    if (enode != nullptr) {
      // The row as it reads for x_e = 1 - b.
      if (b == 0) {
        w->rhs[r] -= s;
        if (s > 0) {
          w->rowminact[r] = preaddmin(w->rowminact[r], s);
        } else {
          w->rowmaxact[r] = preaddmax(w->rowmaxact[r], s);
        }
      } else if (s > 0) {
        w->rowmaxact[r] = preaddmax(w->rowmaxact[r], -s);
      } else {
        w->rowminact[r] = preaddmin(w->rowminact[r], -s);
      }
      if (nsel == 0 && w->rowmaxinf[r] == 0 && w->rowmaxact[r] <= ACTEPS &&
          s * (2 * b - 1) + w->rowminact[r] <= ACTEPS) {
        // Redundant for x_e = 1 - b, and met by the forced bounds for x_e = b.
        predelrowneg(w, r);
        continue;
      }
    }
    if (w->rowminact[r] >= -ACTEPS) {
      // Whatever e is, the other columns sit at the bounds that minimise the row.
      const double m = w->rowminact[r];
      for (prenode *q = w->rowhead[r]; q != nullptr; q = q->nextinrow) {
        if (q->col < 0 || q->col == e) continue;
        const int32_t c = q->col;
        const int rc = fix(c, q->coef > 0 ? w->lb[c] : w->ub[c]);
        if (rc != 0) return rc;
      }
      predelrowneg(w, r);
      if (m > feastol_) {
        // The row cannot hold with x_e = 1 - b.
        *stop = true;
        return fix(e, b);
      }
      continue;
    }
    if (enode != nullptr || nsel > 0) {
      if (enode == nullptr) {
        const int rc = preaddnz(env_, w, r, e, &enode, 0.0);
        if (rc != 0) return rc;
      }
      const double m = w->rowminact[r];
      if (b == 0) {
        enode->coef = m;
        w->rhs[r] += m;
      } else {
        enode->coef = -m;
      }
      w->rowmaxact[r] = preaddmax(w->rowmaxact[r], -m);
      ++w->ncoefmod;
      premarkrow(w->chgq, r);
      premarkcol(w->chgq, e);
    }
    if (w->rhs[r] != 0.0 && std::fabs(w->rhs[r]) <= VUBEPS) {
      // The activities are kept minus the right-hand side.
      w->rowminact[r] += w->rhs[r];
      w->rowmaxact[r] += w->rhs[r];
      w->rhs[r] = 0.0;
    }
  }
  return 0;
}

int vubmerger::process(int32_t e) {
  prewmodel *w = w_;
  nlist_[0] = nlist_[1] = 0;
  bool fixed = false;
  int rc = implications(e, &fixed);
  for (int b = 0; b < 2; ++b) {
    const int32_t *lst = list(b);
    for (int32_t k = 0; k < nlist_[b]; ++k) code_[lst[k] < 0 ? ~lst[k] : lst[k]] = 0;
  }
  for (int b = 0; rc == 0 && !fixed && b < 2; ++b) {
    if (!freebinary(w, e)) break;
    if (nlist_[b] < 2) continue;
    bool stop = false;
    rc = merge(e, b, &stop);
    if (stop) break;
  }
  for (int b = 0; b < 2; ++b) {
    const int32_t *lst = list(b);
    for (int32_t k = 0; k < nlist_[b]; ++k) listed_[lst[k] < 0 ? ~lst[k] : lst[k]] = 0;
  }
  return rc;
}

int vubmerger::finish() {
  if (subst_.count == 0) return 0;
  int32_t out = 0;
  return preelimcols(w_, env_, subst_.count, subst_.list, subst_.map, subst_.mult, subst_.cnst, 1,
                     &out);
}

}  // namespace

int premergevubs(ZLVenv *env, prewmodel *w, stopwatch *watch) {
  if (w->coltype == nullptr || w->chgq == nullptr) return 0;
  int32_t count = 0;
  const int32_t *cols = nullptr;
  preqcols2(w->chgq, w, &count, &cols);
  if (count <= 0) return 0;
  // The queue's list may be rebuilt while rows change: work on a copy.
  prebuf<int32_t> cand(env, count);
  vubmerger merger(env, w);
  if (!cand.ok() || !merger.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  precopy(cand.get(), cols, count);
  const double *reading = w->work != nullptr ? &w->work->work : nullptr;
  double lastcheck = reading != nullptr ? *reading : 0.0;
  for (int32_t k = 0; k < count; ++k) {
    if (watch != nullptr && reading != nullptr && swlimitreached(watch, reading) != 0) break;
    if (reading != nullptr && *reading - lastcheck >= CHECKEVERY) {
      lastcheck = *reading;
      int rc = preprogress(env, w);
      if (rc != 0) return rc;
      int32_t restart = 0;
      rc = prechecklimits(env, w, &restart);
      if (rc != 0) return rc;
      if (w->prelimit < 0 || restart != 0) break;
    }
    const int32_t e = cand[k];
    if (e < 0 || e >= w->ncols || w->colcnt[e] < 2 || w->coltype[e] != 'B' || !freebinary(w, e)) {
      continue;
    }
    const int rc = merger.process(e);
    if (rc != 0) return rc;
  }
  return merger.finish();
}

}  // namespace zelvon
