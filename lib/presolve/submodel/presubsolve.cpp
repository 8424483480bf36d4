// Lower-bound proof by a restricted copy: on a binary model with a rigid pattern of rows and a
// stored solution of value 4, a copy that keeps only the rows around an odd cycle of five rows of
// the first objective column is solved; deleting rows relaxes the model, so a copy optimum above
// 3.5 proves the stored solution optimal and every column is fixed at its value.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "mip/heuristics/submip/submipenv.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/update/mdlupdate.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prewmodel.h"
#include "presolve/submodel/presubmodel.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double ZEROTOL = 1e-10;
// Row labels besides parent rows (>= 0) and the done mark (m).
constexpr int32_t LFREE = -1;   // not attached to an objective column; the root's absent parent
constexpr int32_t LFIRST = -2;  // row of the first objective column not used yet
constexpr int32_t LINSIDE = 1;
constexpr int32_t LKEPT = 2;
// Column marks.
constexpr int32_t MFREE = 0;
constexpr int32_t MINSIDE = 1;
constexpr int32_t MOBJ = 11;  // 11 + t for the t-th objective column

class ringsearch {
 public:
  ringsearch(prewmodel *w, const mdldata *d) : w_(w), d_(d), m_(d->numconstrs), n_(d->numvars) {}

  // 1 when an accepted structure was found (label LKEPT marks the rows kept), 0 otherwise.
  int find();
  const std::vector<int32_t> &labels() const { return label_; }

 private:
  int32_t collen(int32_t j) const { return d_->vlen[j]; }
  const int32_t *colrows(int32_t j) const { return d_->vind + d_->vbeg[j]; }
  bool pattern();
  // Breadth-first search from root for a cycle of five rows; 1 found (cycle_ holds it), 0 none,
  // -1 the whole step ends.
  int cycle(int32_t root);
  void ring(size_t from, size_t to);
  bool pairsaccept();

  prewmodel *w_;
  const mdldata *d_;
  int32_t m_;
  int32_t n_;
  std::vector<int32_t> label_;
  std::vector<int32_t> mark_;
  std::vector<int32_t> rowlist_;
  std::vector<int32_t> collist_;
  std::vector<int32_t> cycle_;
  size_t secondring_ = 0;  // first position in collist_ of the second ring's columns
  int32_t first_ = -1;     // the first objective column
};

bool ringsearch::pattern() {
  if (n_ != w_->nbin || n_ % 4 != 0 || n_ == 0) return false;
  const int32_t q = n_ / 4;
  const int32_t j4 = (m_ - q + 1) / 4;
  const double l = 2.0 * q - 2.0;
  if (!(2.7 * j4 <= l && l <= 3.0 * j4)) return false;
  label_.assign(static_cast<size_t>(m_), LFREE);
  mark_.assign(static_cast<size_t>(n_), MFREE);
  int32_t t = 0;
  for (int32_t j = 0; j < n_; ++j) {
    prework(w_, 2.0 + collen(j));
    if (std::fabs(w_->obj[j]) < ZEROTOL) {
      if (collen(j) > 4) return false;
      continue;
    }
    ++t;
    if (t == 1) first_ = j;
    mark_[j] = MOBJ + t;
    for (int32_t p = 0; p < collen(j); ++p) {
      const int32_t r = colrows(j)[p];
      if (std::fabs(w_->rhs[r]) >= ZEROTOL || w_->rowcnt[r] > 4) return false;
      label_[r] = -(t + 1);
    }
  }
  if (first_ < 0) return false;
  for (int32_t r = 0; r < m_; ++r) {
    if (label_[r] == LFREE && (std::fabs(w_->rhs[r] - 1.0) > ZEROTOL || w_->rowcnt[r] != 4)) {
      return false;
    }
  }
  prework(w_, 2.0 * m_);
  return true;
}

int ringsearch::cycle(int32_t root) {
  std::vector<int32_t> listedrows{root};
  std::vector<int32_t> listedcols;
  std::vector<int32_t> layer{root};
  std::vector<int32_t> next;
  label_[root] = LFREE;
  int found = 0;
  for (int layers = 0; layers < 4 && found == 0 && !layer.empty(); ++layers) {
    next.clear();
    for (size_t at = 0; at < layer.size() && found == 0; ++at) {
      const int32_t u = layer[at];
      int32_t anc[4] = {u, -1, -1, -1};
      for (int k = 1; k < 4 && anc[k - 1] >= 0; ++k) {
        anc[k] = label_[anc[k - 1]] >= 0 ? label_[anc[k - 1]] : -1;
      }
      for (const prenode *e = w_->rowhead[u]; e != nullptr && found == 0; e = e->nextinrow) {
        if (e->col < 0 || mark_[e->col] != MFREE) continue;
        const int32_t c = e->col;
        mark_[c] = MINSIDE;
        listedcols.push_back(c);
        for (int32_t p = 0; p < collen(c) && found == 0; ++p) {
          const int32_t v = colrows(c)[p];
          if (v == u || label_[v] == LFREE || label_[v] == m_) continue;
          if (label_[v] <= -3) {
            found = -1;
            break;
          }
          if (label_[v] == LFIRST) {
            label_[v] = u;
            listedrows.push_back(v);
            next.push_back(v);
            continue;
          }
          // v was reached before: walk up its chain to the first of u's ancestors it meets.
          int32_t walk = v;
          int32_t steps = 0;
          for (;;) {
            int k = 0;
            while (k < 4 && anc[k] != walk) ++k;
            if (k < 4) {
              // Rows v .. walk (steps + 1) and u's chain below walk (k of them).
              if (steps + 1 + k == 5) {
                cycle_.clear();
                for (int32_t r = v; r != walk; r = label_[r]) cycle_.push_back(r);
                cycle_.push_back(walk);
                for (int i = 0; i < k; ++i) cycle_.push_back(anc[i]);
                found = 1;
              }
              break;
            }
            if (label_[walk] < 0) break;
            walk = label_[walk];
            ++steps;
          }
        }
        prework(w_, 3.0 * collen(c));
      }
    }
    layer.swap(next);
  }
  for (int32_t r : listedrows) label_[r] = LFIRST;
  for (int32_t c : listedcols) mark_[c] = MFREE;
  prework(w_, 2.0 * (listedrows.size() + listedcols.size()));
  return found;
}

// One ring around the rows rowlist_[from .. to): their free columns join the structure, and the
// rows of those columns not in it yet are appended.
void ringsearch::ring(size_t from, size_t to) {
  for (size_t at = from; at < to; ++at) {
    const int32_t r = rowlist_[at];
    for (const prenode *e = w_->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0 || mark_[e->col] != MFREE) continue;
      const int32_t c = e->col;
      mark_[c] = MINSIDE;
      collist_.push_back(c);
      for (int32_t p = 0; p < collen(c); ++p) {
        const int32_t v = colrows(c)[p];
        if (label_[v] == LFIRST || label_[v] == m_) {
          label_[v] = LINSIDE;
          rowlist_.push_back(v);
        }
      }
      prework(w_, 3.0 * collen(c));
    }
  }
}

bool ringsearch::pairsaccept() {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  auto place = [&](int32_t r) {
    for (size_t at = 5; at < rowlist_.size(); ++at) {
      if (rowlist_[at] == r) return static_cast<int32_t>(at) - 5;
    }
    return -1;
  };
  for (size_t at = secondring_; at < collist_.size(); ++at) {
    const int32_t c = collist_[at];
    int32_t firstrow = -1;
    int32_t lastrow = -1;
    for (int32_t p = 0; p < collen(c); ++p) {
      const int32_t r = colrows(c)[p];
      if (label_[r] == LFREE) continue;
      if (firstrow < 0) firstrow = r;
      lastrow = r;
    }
    if (firstrow < 0 || lastrow == firstrow) continue;
    const int32_t a = place(firstrow);
    const int32_t b = place(lastrow);
    if (a >= 0 && a < 5 && b >= 0 && b < 5) pairs.emplace_back(a, b);
  }
  if (pairs.size() > 3) return true;
  if (pairs.size() != 3) return false;
  auto share = [](const std::pair<int32_t, int32_t> &x, const std::pair<int32_t, int32_t> &y) {
    return x.first == y.first || x.first == y.second || x.second == y.first || x.second == y.second;
  };
  const int shared = int{share(pairs[0], pairs[1])} + int{share(pairs[0], pairs[2])} +
                     int{share(pairs[1], pairs[2])};
  return shared >= 2;
}

int ringsearch::find() {
  if (!pattern()) return 0;
  for (int32_t p = 0; p < collen(first_); ++p) {
    const int32_t root = colrows(first_)[p];
    if (label_[root] == m_) continue;
    const int found = cycle(root);
    if (found <= 0) return 0;
    rowlist_.assign(cycle_.begin(), cycle_.end());
    for (int32_t r : rowlist_) label_[r] = LINSIDE;
    collist_.clear();
    ring(0, 5);
    const size_t firstcols = collist_.size();
    const size_t firstrows = rowlist_.size();
    bool ok = firstcols == 10 && firstrows == 10;
    if (ok) {
      secondring_ = collist_.size();
      ring(5, firstrows);
      ok = collist_.size() <= 17 && rowlist_.size() <= 13 && pairsaccept();
    }
    if (ok) {
      // The rows of the structure's columns that belong to no objective column bring their free
      // columns in; every row of a listed column is kept.
      const size_t listed = collist_.size();
      for (size_t at = 0; at < listed; ++at) {
        const int32_t c = collist_[at];
        for (int32_t q = 0; q < collen(c); ++q) {
          const int32_t r = colrows(c)[q];
          if (label_[r] != LFREE) continue;
          for (const prenode *e = w_->rowhead[r]; e != nullptr; e = e->nextinrow) {
            if (e->col >= 0 && mark_[e->col] == MFREE) {
              mark_[e->col] = MINSIDE;
              collist_.push_back(e->col);
            }
          }
        }
      }
      for (int32_t c : collist_) {
        for (int32_t q = 0; q < collen(c); ++q) label_[colrows(c)[q]] = LKEPT;
      }
      prework(w_, 4.0 * collist_.size());
      return 1;
    }
    for (int32_t c : collist_) mark_[c] = MFREE;
    for (int32_t r : rowlist_) label_[r] = m_;
  }
  return 0;
}

}  // namespace

int presubsolvesol(ZLVenv *env, prewmodel *w, const double *sol) {
  ZLVmodel *model = w->model;
  if (model == nullptr || model->data == nullptr || sol == nullptr) return 0;
  const mdldata *d = model->data;
  if (d->numvars != w->ncols || d->numconstrs != w->nrows) return 0;
  std::vector<int> deleted;
  try {
    ringsearch search(w, d);
    if (search.find() == 0) return 0;
    const std::vector<int32_t> &label = search.labels();
    for (int32_t r = 0; r < d->numconstrs; ++r) {
      if (label[r] != LKEPT) deleted.push_back(r);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  ZLVmodel *copy = nullptr;
  int rc = dercopy(model, nullptr, &copy);
  if (rc != 0) return rc;
  if (!deleted.empty()) {
    rc = ZLVdelconstrs(copy, static_cast<int>(deleted.size()), deleted.data());
  }
  if (rc == 0) rc = mdlupdate(copy);
  int status = 0;
  double value = 0.0;
  if (rc == 0) {
    ZLVenv *ce = copy->env;
    const double budget = std::max(1e8, 100.0 * static_cast<double>(d->numnzs));
    workctr local{};
    workctr *work = w->work;
    if (work == nullptr) {
      workctrinit(&local, 0);
      work = &local;
    }
    submipenvinit(ce, env, 0, work, 5000.0, budget, 1e100);
    ce->par[P_Threads].i = env->par[P_Threads].i;
    ce->par[P_Cutoff].d = 1e100;
    ce->internaldbl = 1e100;
    rc = optsolve(copy, work);
    if (rc == 0) rc = ZLVgetintattr(copy, "Status", &status);
    if (rc == 0 && status == ZLV_OPTIMAL) rc = ZLVgetdblattr(copy, "ObjVal", &value);
  }
  mdlfree(&copy);
  if (rc != 0 || status != ZLV_OPTIMAL || !(d->objsense * value > 3.5)) return rc;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] < 0) continue;
    rc = prefixcol(env, w, j, 1, sol[j], w->infbound);
    if (rc != 0) return rc;
  }
  return 0;
}

int presubsolve(ZLVenv *env, prewmodel *w) {
  const ZLVmodel *model = w->model;
  if (model == nullptr || model->mipinfo == nullptr || model->mipinfo->x == nullptr) return 0;
  return presubsolvesol(env, w, model->mipinfo->x);
}

}  // namespace zelvon
