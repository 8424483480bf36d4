// Folding of an exact symmetry partition of the working model. Every column cell of an exact
// partition holds columns that can all take one value in some optimal solution (the average of
// an optimal solution over the cell stays feasible and optimal; cells of integer columns are
// copies of one block, so a copy of the block's values does the same), so the members are set
// equal to the cell's smallest member. After that the rows of one row cell are copies of each
// other and all but the smallest go.
#include "presolve/symmetry/presymmetry.h"

#include <algorithm>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/subst/presubstcore.h"
#include "presolve/symmetry/presymorbits.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The live entries of the working model column by column: from the compressed copy when it
// holds the matrix, else from the linked lists.
struct colcopy {
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
};

void buildcopy(const prewmodel *w, colcopy *c) {
  const int32_t n = w->ncols;
  c->beg.assign(static_cast<size_t>(n) + 1, 0);
  c->ind.clear();
  c->val.clear();
  c->ind.reserve(static_cast<size_t>(std::max<int64_t>(w->nnz, 0)));
  c->val.reserve(c->ind.capacity());
  const bool compressed = w->listmode == 0 && w->ccolbeg != nullptr;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] >= 1) {
      if (compressed) {
        for (int64_t t = w->ccolbeg[j]; t < w->ccolbeg[j] + w->ccollen[j]; ++t) {
          const int32_t i = w->ccolind[t];
          if (i < 0 || w->rowcnt[i] < 0) continue;
          c->ind.push_back(i);
          c->val.push_back(w->ccolval[t]);
        }
      } else {
        for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
          if (e->col < 0 || w->rowcnt[e->row] < 0) continue;
          c->ind.push_back(e->row);
          c->val.push_back(e->coef);
        }
      }
    }
    c->beg[j + 1] = static_cast<int64_t>(c->ind.size());
  }
  prework(w, 2.0 * static_cast<double>(c->ind.size()) + n);
}

}  // namespace

int presymmetry(ZLVenv *env, prewmodel *w, double maxrounds, int reduce, int32_t *status, int32_t,
                double ratio, double worklimit) {
  *status = PRESYM_NONE;
  const int32_t n = w->ncols, m = w->nrows;
  if (n < 2 || m < 1) return 0;
  colcopy c;
  buildcopy(w, &c);
  presyminput in;
  in.n = n;
  in.m = m;
  in.colbeg = c.beg.data();
  in.rowind = c.ind.data();
  in.val = c.val.data();
  in.ratio = ratio;
  in.worklimit = worklimit;
  in.obj = w->obj;
  in.qdiag = w->qdiag;
  in.lb = w->lb;
  in.ub = w->ub;
  in.rhs = w->rhs;
  in.sense = w->sense;
  in.maxrounds = static_cast<int>(maxrounds);
  in.w = w;
  in.live = w->colcnt;
  in.rowlive = w->rowcnt;
  in.vtype = w->coltype;
  in.exclude = w->colflags;
  presymoutput out;
  int st = 0;
  workctr local;
  workctrinit(&local, 0);
  int rc = presymorbits(env, in, env->par[P_ZELV_PAR_PRESYMMPASSES].i, &out, &st,
                        w->work != nullptr ? w->work : &local);
  *status = st;
  if (rc != 0 || st <= 0 || reduce == 0) {
    presymfreeoutput(env, &out);
    return rc;
  }
  // Columns: every member of a cell of two or more goes onto the cell's first member.
  std::vector<int32_t> map(static_cast<size_t>(n), -1);
  int32_t folded = 0;
  std::vector<int32_t> members;
  for (int32_t p = 0; p < n && rc == 0;) {
    int32_t q = p + 1;
    while (q < n && out.colcell[out.collist[q]] == out.colcell[out.collist[p]]) ++q;
    if (q - p >= 2) {
      members.assign(out.collist + p, out.collist + q);
      rc = prerec19a(env, w, members[0], q - p, members.data());
      for (int32_t k = 1; k < q - p; ++k) map[members[k]] = members[0];
      ++folded;
    }
    prework(w, 2.0 * (q - p));
    p = q;
  }
  if (rc == 0 && folded > 0) {
    std::vector<int32_t> asked = map;
    int32_t eliminated = 0;
    rc = preelimcols(w, env, -1, nullptr, map.data(), nullptr, nullptr, 1, &eliminated);
    // Rows of one cell are copies of each other only when every member was folded.
    bool all = true;
    for (int32_t j = 0; j < n && all; ++j) all = asked[j] < 0 || map[j] >= 0;
    if (rc == 0 && all) {
      for (int32_t p = 0; p < m;) {
        int32_t q = p + 1;
        while (q < m && out.rowcell[out.rowlist[q]] == out.rowcell[out.rowlist[p]]) ++q;
        for (int32_t k = p + 1; k < q; ++k) {
          if (w->rowcnt[out.rowlist[k]] >= 0) predelrowneg(w, out.rowlist[k]);
        }
        p = q;
      }
    }
    w->symmcount += folded;
  }
  presymfreeoutput(env, &out);
  return rc;
}

}  // namespace zelvon
