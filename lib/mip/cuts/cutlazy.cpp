// Lazy constraints of the model's rows (Lazy 1, 2 or 3) and the scan that moves violated lazy
// constraints into the LP relaxation.
//
// A row the user marked lazy stays a row through presolve (it is a constraint of the model like
// any other, so every reduction presolve derives from it holds). Before the search is built on
// the presolved model, the presolved rows that carry lazy rows leave it: the search's LP starts
// without them, and its pool's lazy list holds them with their levels. Every candidate solution
// is checked against that list, and the scan makes violated ones rows of the LP: level 3 at
// once, level 2 at once unless the caller holds them, level 1 (and a held level 2) only as the
// most violated when nothing else moved.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "presolve/transform/pretrans.h"
#include "runtime/logwriter.h"

namespace zelvon {

int cutlazyrowsout(ZLVmodel *model, ZLVmodel *presolved, cutlazyrows *out) {
  *out = cutlazyrows{};
  if (model == nullptr || presolved == nullptr || model->lazy == nullptr ||
      model->data == nullptr || presolved->data == nullptr) {
    return 0;
  }
  const int32_t m = model->data->numconstrs;
  const int32_t pm = presolved->data->numconstrs;
  const pretrans *trans = model->pretrans;
  // The presolved row of each lazy row; a row presolve removed (or merged away) has none.
  std::vector<int> rows;
  std::vector<int32_t> levels;
  std::vector<char> taken(static_cast<size_t>(std::max(pm, 1)), 0);
  for (int32_t i = 0; i < m; ++i) {
    if (model->lazy[i] <= 0) continue;
    int32_t r = -1;
    if (trans != nullptr && trans->rowmap != nullptr) {
      if (i < trans->workrows) r = trans->rowmap[i];
    } else if (pm == m) {
      r = i;
    }
    if (r < 0 || r >= pm || taken[static_cast<size_t>(r)] != 0) continue;
    taken[static_cast<size_t>(r)] = 1;
    rows.push_back(r);
    levels.push_back(std::min(model->lazy[i], 3));
  }
  if (rows.empty()) return 0;
  const int32_t n = presolved->data->numvars;
  std::vector<int> beg(1), ind(static_cast<size_t>(std::max(n, 1)));
  std::vector<double> val(static_cast<size_t>(std::max(n, 1)));
  out->beg.push_back(0);
  for (size_t k = 0; k < rows.size(); ++k) {
    const int r = rows[k];
    int nz = 0;
    char sense = '<';
    double rhs = 0.0;
    int rc = ZLVgetconstrs(presolved, &nz, beg.data(), ind.data(), val.data(), r, 1);
    if (rc == 0) rc = ZLVgetcharattrelement(presolved, "Sense", r, &sense);
    if (rc == 0) rc = ZLVgetdblattrelement(presolved, "RHS", r, &rhs);
    if (rc != 0) {
      *out = cutlazyrows{};
      return rc;
    }
    // Held as '<' or '=' rows.
    const double sign = sense == '>' ? -1.0 : 1.0;
    for (int t = 0; t < nz; ++t) {
      out->ind.push_back(ind[static_cast<size_t>(t)]);
      out->val.push_back(sign * val[static_cast<size_t>(t)]);
    }
    out->beg.push_back(static_cast<int64_t>(out->ind.size()));
    out->sense.push_back(sense == '=' ? '=' : '<');
    out->rhs.push_back(sign * rhs);
    out->level.push_back(levels[k]);
  }
  int rc = ZLVdelconstrs(presolved, static_cast<int>(rows.size()), rows.data());
  if (rc == 0) rc = ZLVupdatemodel(presolved);
  if (rc != 0) {
    *out = cutlazyrows{};
    return rc;
  }
  out->count = static_cast<int32_t>(rows.size());
  return 0;
}

int cutlazyfile(mipsearch *search, const cutlazyrows &rows, workctr *work) {
  if (rows.count == 0) return 0;
  mipsearch *main = search->main != nullptr ? search->main : search;
  for (int32_t k = 0; k < rows.count; ++k) {
    const int64_t b = rows.beg[static_cast<size_t>(k)];
    const int32_t len = static_cast<int32_t>(rows.beg[static_cast<size_t>(k) + 1] - b);
    const char sense = rows.sense[static_cast<size_t>(k)];
    const double rhs = rows.rhs[static_cast<size_t>(k)];
    // A row without columns that no point satisfies makes the model infeasible: no lazy
    // constraint is dropped on that account, the search learns it from an empty domain.
    if (len == 0) {
      const bool violated = sense == '=' ? std::fabs(rhs) > main->feastol : rhs < -main->feastol;
      if (violated) main->domain->dom->infeasible = 1;
      continue;
    }
    int added = 0;
    const int rc = cutaddpool(main, len, rows.ind.data() + b, rows.val.data() + b, sense,
                              CUT_LAZYROW, rhs, rows.level[static_cast<size_t>(k)], &added, work);
    if (rc != 0) return rc;
  }
  if (main->restartsdone + main->restartsbehind == 0) {
    logmsg(mipenv(main), "Extracted %d lazy constraints\n", static_cast<int>(rows.count));
  }
  return 0;
}

int cutlazyscan(mipsearch *search, const double *x, int hold, int32_t *moved, int activate) {
  *moved = 0;
  cutpool *pool = search->main->pool;
  // A worker of a round of the parallel tree leaves the pool's lists alone: the point waits in
  // the pending record of the node it processes (else the worker's own) for the flush, which
  // moves the constraints it breaks.
  if (mipinparallel(search) != 0 && nodeflushactive() == 0) {
    if (mipworker *w = mipturnworker(search); w != nullptr) {
      mipnode *node = w->current;
      nodepending **pendP =
          node != nullptr && node->data != nullptr ? &node->data->pend : &w->pend;
      return nodependinglazy(mipenv(search), pendP, search->prob.n, x);
    }
  }
  const double tol = search->feastol;
  mipcut *worst = nullptr;
  double worstviol = 0.0;
  // A moved constraint stays in the lazy list, marked with level -1; its copy in the keep list
  // is the LP row and counts with the callbacks' lazy constraints.
  auto move = [&](mipcut *cut) {
    mipcut *copy = nullptr;
    int rc = cutpoolkeepcopy(pool, cut, CUT_LAZY, &copy);
    if (rc == 0 && activate != 0) rc = cutpoolactivate(pool, copy);
    if (rc != 0) return rc;
    cut->lazy = -1;
    ++*moved;
    return 0;
  };
  for (int32_t k = 0; k < pool->lazy.count; ++k) {
    mipcut *cut = pool->lazy.cuts[k];
    if (cut->lazy <= 0) continue;
    const double v = cutviolation(cut, x);
    if (!(v > tol)) continue;
    if (v > worstviol) {
      worstviol = v;
      worst = cut;
    }
    if (cut->lazy >= 3 || (cut->lazy == 2 && hold == 0)) {
      const int rc = move(cut);
      if (rc != 0) return rc;
    }
  }
  // Nothing moved at once: the most violated one goes, so that every scan of a violated point
  // changes the LP.
  if (*moved == 0 && worst != nullptr) return move(worst);
  return 0;
}

}  // namespace zelvon
