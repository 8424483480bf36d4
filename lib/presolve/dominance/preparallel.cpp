// Parallel rows and columns: candidates are grouped by a sparsity-pattern key, then by a
// scale-invariant value key, then by an exact comparison; every pair of proportional candidates
// in a group goes to the pair reduction of the mode. The working model in compressed-array form
// (the LP presolve) takes its keys, comparison and reductions from the LP presolve: parallel
// rows (mode 0), parallel columns (modes 1 and 3) and opposite inequalities merged into ranged
// rows (mode 2, run by the build of the presolved model). On the linked lists of the main
// presolve the rows (modes 0 and 2) and columns (modes 1 and 3) have their own keys and
// reductions; there the quadratic constraints are compared whole (mode 4: one of two parallel
// constraints goes) and by their quadratic parts (mode 5: a shared form is factored out), and
// the later column and row passes may follow up with the aggregation of large column groups and
// the piecewise-linear replacement of rows parallel but for several singleton columns.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/partable.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predominance.h"
#include "presolve/dominance/preparlist.h"
#include "presolve/dominance/preparqc.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/lp/prelpsteps.h"
#include "presolve/mainred/premainred.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

enum parkind { PAR_ROWS, PAR_COLS, PAR_QCS, PAR_QPARTS };

struct parops {
  parkind kind;
  double (*hash)(const prewmodel *, int32_t);
  double (*key)(prewmodel *, int32_t, double *);
  int (*order)(prewmodel *, int32_t, int32_t, double, double);
  int (*reduce)(prewmodel *, ZLVenv *, int32_t, int32_t, double, double);
};

bool liveobj(const prewmodel *w, parkind kind, int32_t k) {
  switch (kind) {
    case PAR_ROWS:
      return w->rowcnt[k] > 0;
    case PAR_COLS:
      return w->colcnt[k] > 0;
    default:
      return preparqclive(w, k);
  }
}

int32_t objectcount(const prewmodel *w, parkind kind) {
  return kind == PAR_ROWS ? w->nrows : kind == PAR_COLS ? w->ncols : w->nqc;
}

// Columns that carry more than their linear entries (quadratic terms, cone or set membership,
// piecewise-linear costs) are never merged with a parallel column.
bool specialstructure(const prewmodel *w) {
  return w->qdiag != nullptr || w->nsos > 0 || w->npwl > 0 || w->hasqc != 0 || w->nqc > 0 ||
         w->ngencons > 0 || w->ncones > 0 || w->nsemi > 0 || w->nnlcons > 0 ||
         w->nldag != nullptr;
}

// The representative of a long group stays when its sense ranks higher, or ranks the same with
// a strictly smaller scale.
bool keeprep(const prewmodel *w, int32_t rep, int32_t member, double srep, double smember) {
  if (std::fabs(srep) > 1e13) return false;
  if (std::fabs(smember) > 1e13) return true;
  auto rank = [&](int32_t i) {
    const char k = w->sense[i];
    return k == '=' ? 3 : k == '<' ? 2 : k == PRE_SENSEHIDEQ ? 1 : 0;
  };
  const int a = rank(rep);
  const int b = rank(member);
  return a > b || (a == b && std::fabs(srep) < std::fabs(smember));
}

// A spent stopwatch of the caller ends the pass with what it has done.
bool watchspent(const prewmodel *w, const stopwatch *watch) {
  if (watch == nullptr || watch->limit <= 0 || w->work == nullptr) return false;
  return swwork(watch, &w->work->work) >= watch->limit;
}

class parpass {
 public:
  parpass(prewmodel *w, ZLVenv *env, stopwatch *watch, int mode, const parops &ops, int flag = 0)
      : w_(w), env_(env), watch_(watch), mode_(mode), ops_(ops), flag_(flag) {}

  int run();

 private:
  int collect();
  int group();
  int pairs();
  int pair(int32_t a, int32_t b) {
    ++paircalls_;
    return ops_.reduce(w_, env_, a, b, scale_[a], scale_[b]);
  }
  bool allintegers(int32_t beg, int32_t end) const {
    if (ops_.kind != PAR_COLS || precsrmatrix(w_) || w_->fullmode != 0 || w_->coltype == nullptr) {
      return false;
    }
    for (int32_t k = beg; k < end; ++k) {
      if (w_->coltype[cand_[k]] == 'C') return false;
    }
    return true;
  }
  // Rows parallel but for several singleton columns are replaced by a piecewise-linear
  // function of their common part when asked for, in a presolve that keeps no crush and may use
  // dual reductions.
  bool pwlrows() const {
    return mode_ == 0 && hiding_ && flag_ != 0 && env_->par[P_ZELV_PAR_PREPWLRED].i != 0 &&
           w_->precrush == 0 && env_->par[P_DualReductions].i == 1;
  }
  // Groups of parallel columns left by the pairs are aggregated when asked for, in a
  // presolve that keeps no crush and may use dual reductions.
  bool aggregatecolumns() const {
    return (mode_ == 1 || mode_ == 3) && flag_ != 0 && !precsrmatrix(w_) &&
           env_->par[P_ZELV_PAR_PREOBJPWLRED].i != 0 && w_->precrush == 0 &&
           env_->par[P_DualReductions].i == 1;
  }
  int tick() {
    if (++ticks_ % 10000 != 0) return 0;
    const int rc = preprogress(env_, w_);
    return rc != 0 ? rc : prechecklimits(env_, w_, nullptr);
  }

  prewmodel *w_;
  ZLVenv *env_;
  stopwatch *watch_;
  int mode_;
  parops ops_;
  int flag_;  // the follow-ups of the later column and row passes of the main presolve
  int32_t n_ = 0;
  int32_t *cand_ = nullptr;
  double *key_ = nullptr;
  double *scale_ = nullptr;
  int32_t *ends_ = nullptr;  // end positions of the final groups
  int32_t ngroups_ = 0;
  int64_t ticks_ = 0;
  int64_t paircalls_ = 0;
  // Rows of the lists in a model without dual records hide their singleton column.
  bool hiding_ = false;
};

int parpass::collect() {
  const int32_t objects = objectcount(w_, ops_.kind);
  int32_t count = 0;
  const int32_t *list = nullptr;
  prebuf<int32_t> all(env_, objects);
  if (!all.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  if (mode_ == 2 || ops_.kind == PAR_QCS || ops_.kind == PAR_QPARTS) {
    for (int32_t i = 0; i < objects; ++i) all[i] = i;
    count = objects;
    list = all.get();
  } else if (ops_.kind == PAR_ROWS) {
    preqrows2(w_->chgq, w_, &count, &list);
  } else {
    preqcols2(w_->chgq, w_, &count, &list);
  }
  const bool special = ops_.kind == PAR_COLS && specialstructure(w_);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t o = list[k];
    if (ops_.kind == PAR_QCS || ops_.kind == PAR_QPARTS) {
      if (!preparqclive(w_, o)) continue;
    } else if (ops_.kind == PAR_ROWS) {
      if (w_->rowcnt[o] < 2) continue;
      if (mode_ == 2 && w_->sense[o] == '=') continue;
      if (prerowinact(env_, w_, o)) continue;
      if (hiding_ && !preparhide(w_, env_, o, pwlrows())) continue;
    } else {
      if (w_->colcnt[o] < 1) continue;
      if (mode_ == 3 && (w_->coltype == nullptr || w_->coltype[o] == 'C')) continue;
      if (special && w_->colflags != nullptr && w_->colflags[o] != 0) continue;
    }
    cand_[n_++] = o;
  }
  return 0;
}

int parpass::group() {
  prebuf<double> buf(env_, n_);
  if (!buf.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // Level 1: the pattern key over all candidates.
  for (int32_t k = 0; k < n_; ++k) key_[cand_[k]] = ops_.hash(w_, cand_[k]);
  argsortdblascbuf(n_, key_, cand_, buf.get());
  int32_t *runend = ends_;  // level-1 runs first, then the level-2 subgroups in place
  int32_t runs = 0;
  for (int32_t k = 0, first = 0; k < n_; ++k) {
    if (k > first && key_[cand_[k]] > key_[cand_[first]] + 1e-13) {
      runend[runs++] = k;
      first = k;
    }
    if (k == n_ - 1) runend[runs++] = n_;
  }
  // Level 2: the value key and scale inside each run of two or more.
  prebuf<int32_t> sub(env_, n_ + 1);
  if (!sub.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t subs = 0;
  for (int32_t r = 0, beg = 0; r < runs; beg = runend[r++]) {
    const int32_t end = runend[r];
    if (end - beg < 2) {
      sub[subs++] = end;
      continue;
    }
    for (int32_t k = beg; k < end; ++k) {
      key_[cand_[k]] = ops_.key(w_, cand_[k], &scale_[cand_[k]]);
    }
    argsortdblascbuf(end - beg, key_, cand_ + beg, buf.get());
    for (int32_t k = beg, first = beg; k < end; ++k) {
      if (k > first && key_[cand_[k]] > key_[cand_[first]] + 1e-10) {
        sub[subs++] = k;
        first = k;
      }
    }
    sub[subs++] = end;
  }
  int rc = preprogress(env_, w_);
  if (rc != 0) return rc;
  // Level 3: the exact comparison splits each subgroup into proportional groups.
  auto cmp = [&](int32_t a, int32_t b) { return ops_.order(w_, a, b, scale_[a], scale_[b]); };
  ngroups_ = 0;
  int64_t examined = 0;
  for (int32_t s = 0, beg = 0; s < subs; beg = sub[s++]) {
    const int32_t end = sub[s];
    const int32_t size = end - beg;
    if (size == 1) {
      ends_[ngroups_++] = end;
      continue;
    }
    if (size == 2) {
      if (cmp(cand_[beg], cand_[beg + 1]) != 0) ends_[ngroups_++] = beg + 1;
      ends_[ngroups_++] = end;
    } else {
      // Shell sort with the comparison as the order.
      for (int32_t gap = size / 2; gap > 0;
           gap = gap == 2 ? 1 : static_cast<int32_t>(gap * 0.45454545454545453)) {
        for (int32_t i = beg + gap; i < end; ++i) {
          for (int32_t k = i; k - gap >= beg && cmp(cand_[k], cand_[k - gap]) < 0; k -= gap) {
            std::swap(cand_[k], cand_[k - gap]);
          }
        }
        if (gap == 1) break;
      }
      for (int32_t k = beg + 1, first = beg; k < end; ++k) {
        if (cmp(cand_[first], cand_[k]) != 0) {
          ends_[ngroups_++] = k;
          first = k;
        }
      }
      ends_[ngroups_++] = end;
    }
    examined += size;
    if (examined >= 10000) {
      examined = 0;
      rc = preprogress(env_, w_);
      if (rc != 0) return rc;
    }
  }
  rc = preprogress(env_, w_);
  if (rc != 0) return rc;
  // Inside each group of three or more: by right-hand side (rows) or cost (columns) over the
  // scale, runs of equal ratios by the size of the scale.
  prebuf<double> ratio(env_, objectcount(w_, ops_.kind));
  if (!ratio.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t g = 0, beg = 0; g < ngroups_; beg = ends_[g++]) {
    const int32_t end = ends_[g];
    if (end - beg < 3) continue;
    if (allintegers(beg, end)) {
      // Integer columns of the main presolve: by the size of the scale, runs of equal scales
      // by the size of the cost in mode 1.
      for (int32_t k = beg; k < end; ++k) key_[cand_[k]] = std::fabs(scale_[cand_[k]]);
      argsortdblascbuf(end - beg, key_, cand_ + beg, buf.get());
      if (mode_ != 1) continue;
      for (int32_t k = beg; k < end;) {
        int32_t stop = k + 1;
        while (stop < end && key_[cand_[stop]] <= key_[cand_[k]] + 1e-10) ++stop;
        if (stop - k >= 3) {
          for (int32_t q = k; q < stop; ++q) ratio[cand_[q]] = std::fabs(w_->obj[cand_[q]]);
          argsortdblascbuf(stop - k, ratio.get(), cand_ + k, buf.get());
        }
        k = stop;
      }
      continue;
    }
    for (int32_t k = beg; k < end; ++k) {
      const int32_t o = cand_[k];
      const double value = ops_.kind == PAR_ROWS   ? w_->rhs[o]
                           : ops_.kind == PAR_COLS ? w_->obj[o]
                                                   : w_->qcrhs[o];
      key_[o] = value / scale_[o];
    }
    argsortdblascbuf(end - beg, key_, cand_ + beg, buf.get());
    for (int32_t k = beg; k < end;) {
      int32_t stop = k + 1;
      while (stop < end && key_[cand_[stop]] <= key_[cand_[k]] + 1e-10) ++stop;
      if (stop - k >= 3) {
        for (int32_t q = k; q < stop; ++q) ratio[cand_[q]] = std::fabs(scale_[cand_[q]]);
        argsortdblascbuf(stop - k, ratio.get(), cand_ + k, buf.get());
      }
      k = stop;
    }
  }
  return preprogress(env_, w_);
}

int parpass::pairs() {
  for (int32_t g = 0, beg = 0; g < ngroups_; beg = ends_[g++]) {
    if (watchspent(w_, watch_)) return 0;
    const int32_t end = ends_[g];
    const int32_t size = end - beg;
    int rc = 0;
    if (size < 2) continue;
    if (size == 2) {
      if (liveobj(w_, ops_.kind, cand_[beg]) && liveobj(w_, ops_.kind, cand_[beg + 1])) {
        rc = pair(cand_[beg], cand_[beg + 1]);
        if (rc == 0) rc = tick();
      }
      if (rc != 0) return rc;
      continue;
    }
    if (mode_ == 2) continue;
    if (size <= 6) {
      for (int32_t a = beg; a < end; ++a) {
        for (int32_t b = a + 1; b < end && liveobj(w_, ops_.kind, cand_[a]); ++b) {
          if (!liveobj(w_, ops_.kind, cand_[b])) continue;
          rc = pair(cand_[a], cand_[b]);
          if (rc == 0) rc = tick();
          if (rc != 0) return rc;
        }
      }
      continue;
    }
    // Two chains through a long group: each member against a representative.
    auto chain = [&](int32_t from, int32_t to, int32_t step) -> int {
      int32_t rep = cand_[from];
      for (int32_t k = from + step; k != to; k += step) {
        const int32_t m = cand_[k];
        if (!liveobj(w_, ops_.kind, m)) continue;
        if (!liveobj(w_, ops_.kind, rep)) {
          rep = m;
          continue;
        }
        const int r = pair(rep, m);
        if (r != 0) return r;
        const int t = tick();
        if (t != 0) return t;
        if (!liveobj(w_, ops_.kind, m)) continue;
        if (mode_ == 0 && liveobj(w_, ops_.kind, rep) &&
            keeprep(w_, rep, m, scale_[rep], scale_[m])) {
          continue;
        }
        rep = m;
      }
      return 0;
    };
    rc = chain(beg, end, 1);
    if (rc != 0) return rc;
    int32_t last = -1;
    for (int32_t k = end - 1; k >= beg + 2 && last < 0; --k) {
      if (liveobj(w_, ops_.kind, cand_[k])) last = k;
    }
    if (last >= 0) {
      rc = chain(last, beg, -1);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int parpass::run() {
  int rc = preprogress(env_, w_);
  if (rc != 0) return rc;
  const int32_t entry = w_->nranged;
  if (mode_ == 0 || mode_ == 2) w_->nranged = 0;
  if (mode_ == 2) {
    envfree(env_, w_->rangedrow);
    envfree(env_, w_->rangedwidth);
    w_->rangedrow = nullptr;
    w_->rangedwidth = nullptr;
    w_->rangedcap = 0;
  }
  const int32_t objects = objectcount(w_, ops_.kind);
  prebuf<int32_t> cand(env_, objects);
  prebuf<double> key(env_, objects);
  prebuf<double> scale(env_, objects);
  prebuf<int32_t> ends(env_, objects + 1);
  if (!cand.ok() || !key.ok() || !scale.ok() || !ends.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  cand_ = cand.get();
  key_ = key.get();
  scale_ = scale.get();
  ends_ = ends.get();
  hiding_ = mode_ == 0 && ops_.kind == PAR_ROWS && !precsrmatrix(w_) && w_->fullmode == 0;
  const bool quadratic = ops_.kind == PAR_QCS || ops_.kind == PAR_QPARTS;
  int64_t qterms = 0;
  if (quadratic) preparqcprepare(w_, &qterms);
  rc = collect();
  if (rc == 0 && n_ >= 2) {
    if (mode_ == 2) {
      w_->rangedrow = static_cast<int32_t *>(envmalloc(env_, sizeof(int32_t) * size_t(n_)));
      w_->rangedwidth = static_cast<double *>(envmalloc(env_, sizeof(double) * size_t(n_)));
      if (w_->rangedrow == nullptr || w_->rangedwidth == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
      w_->rangedcap = n_;
    }
    if (rc == 0) {
      const double entries = quadratic ? static_cast<double>(qterms)
                             : static_cast<double>(precsrmatrix(w_) ? w_->crownnz : w_->nnz);
      prework(w_, 20.0 * entries * n_ / (objects + 1.0));
      rc = group();
    }
    if (mode_ == 5) {
      // The whole grouping goes to the factoring of the shared forms; the constraint pass
      // follows a change.
      int32_t changed = 0;
      if (rc == 0) rc = preparqqmerge(env_, w_, ends_, cand_, scale_, ngroups_, &changed);
      if (rc == 0) rc = preprogress(env_, w_);
      if (rc == 0 && changed > 0) {
        preparqcrestore(w_);
        rc = preqcpass(env_, w_, nullptr, nullptr, 0, 0);
      }
    } else {
      if (rc == 0) rc = pairs();
      if (rc == 0 && aggregatecolumns()) {
        rc = preparaggcols(env_, w_, ngroups_, ends_, cand_, scale_);
      }
      if (rc == 0 && pwlrows()) rc = preparpwlrows(env_, w_, ngroups_, ends_, cand_, scale_);
      if (rc == 0) rc = preprogress(env_, w_);
    }
  }
  if (quadratic) preparqcrestore(w_);
  if (hiding_) {
    for (int32_t k = 0; k < n_; ++k) preparunhide(w_, cand_[k]);
  }
  if (mode_ == 0) w_->nranged = std::max(w_->nranged, entry);
  if (mode_ == 2 && w_->nranged == 0) {
    envfree(env_, w_->rangedrow);
    envfree(env_, w_->rangedwidth);
    w_->rangedrow = nullptr;
    w_->rangedwidth = nullptr;
    w_->rangedcap = 0;
  }
  return rc;
}

int listcols1(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb) {
  return preparcols(w, env, a, b, 1, sa, sb);
}
int listcols3(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb) {
  return preparcols(w, env, a, b, 3, sa, sb);
}

}  // namespace

int preparallel(prewmodel *w, ZLVenv *env, stopwatch *watch, int mode, int flag, int32_t *) {
  if (mode < 0 || mode > 5) return 0;
  parops ops{};
  if (mode >= 4) {
    if (precsrmatrix(w) || w->nqc < 2) return 0;
    ops = mode == 4 ? parops{PAR_QCS, preparqchash, preparqckey, preparqcorder, preparqcs}
                    : parops{PAR_QPARTS, preparqqhash, preparqqkey, preparqqorder, nullptr};
    parpass pass(w, env, watch, mode, ops);
    return pass.run();
  }
  if (!precsrmatrix(w)) {
    if (mode == 0 || mode == 2) {
      ops = {PAR_ROWS, preparrowhash, preparrowkey, preparroworder,
             mode == 0 ? preparrows : preparrowsplit};
    } else {
      ops = {PAR_COLS, preparcolhash, preparcolkey, preparcolorder,
             mode == 1 ? listcols1 : listcols3};
    }
    parpass pass(w, env, watch, mode, ops, flag);
    return pass.run();
  }
  if (mode == 0 || mode == 2) {
    ops = {PAR_ROWS, prelprowhash, prelprowkey, prelproworder,
           mode == 0 ? prelpparrows : prelpparrange};
  } else {
    ops = {PAR_COLS, prelpcolhash, prelpcolkey, prelpcolorder, prelpparcols};
  }
  parpass pass(w, env, watch, mode, ops);
  return pass.run();
}

}  // namespace zelvon
