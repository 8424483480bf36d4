// Helpers of the model-update tests: a structural check of the model data that every update,
// failed or not, must leave true, and small readers of the caller's view of a model.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"
#include "zelvon_c.h"

namespace zelvon::test {

// Every index in range, every count within its capacity, columns in order without overlap and
// without a row twice, NumNZs the sum of the lengths, bound flags matching the bounds.
inline void expectconsistent(const ZLVmodel *model) {
  const mdldata *d = model->data;
  ASSERT_NE(d, nullptr);
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  ASSERT_GE(n, 0);
  ASSERT_GE(m, 0);
  ASSERT_LE(n, d->colcap);
  ASSERT_LE(m, d->rowcap);
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  int64_t nnz = 0;
  // Holds the end, one past the last entry, of the column before. Gaps between columns are
  // allowed: after a column at 0 with two entries the next may begin at 2 or at 5, but not at 1.
  int64_t prevend = 0;
  for (int32_t j = 0; j < n; ++j) {
    ASSERT_GE(d->vlen[j], 0) << "column " << j;
    ASSERT_GE(d->vbeg[j], prevend) << "column " << j << " overlaps the one before";
    prevend = d->vbeg[j] + d->vlen[j];
    // This must hold before the loop below reads vind and vval. A failed ASSERT leaves the
    // function, so a column running past the capacity is never read.
    ASSERT_LE(prevend, d->nnzcap) << "column " << j;
    std::set<int32_t> rows;
    for (int64_t p = d->vbeg[j]; p < prevend; ++p) {
      ASSERT_GE(d->vind[p], 0) << "column " << j;
      ASSERT_LT(d->vind[p], m) << "column " << j;
      // The set is new for each column, and insert reports false in its second member when the row
      // was already there.
      ASSERT_TRUE(rows.insert(d->vind[p]).second) << "row twice in column " << j;
      ASSERT_NE(d->vval[p], 0.0) << "column " << j;
    }
    nnz += d->vlen[j];
    // The flag is worked out afresh from the bounds and the environment's own infinity threshold:
    // lb at -inf with ub = 5 gives BND_LOINF alone.
    const uint8_t flag = static_cast<uint8_t>((d->lb[j] <= -inf ? BND_LOINF : 0) |
                                              (d->ub[j] >= inf ? BND_UPINF : 0));
    // With a positive negcols the stored flags are not compared at all.
    if (d->negcols <= 0) {
      EXPECT_EQ(d->bndflags[j], flag) << "bound flag of column " << j;
    }
    ASSERT_NE(std::strchr("CBISN", d->vtype[j]), nullptr) << "type of column " << j;
    if (d->varname != nullptr && d->varname[j] != nullptr) {
      EXPECT_LT(std::strlen(d->varname[j]), 256u);
    }
  }
  EXPECT_EQ(d->numnzs, nnz);
  for (int32_t i = 0; i < m; ++i) {
    ASSERT_NE(std::strchr("<=>", d->sense[i]), nullptr) << "sense of row " << i;
    if (d->constrname != nullptr && d->constrname[i] != nullptr) {
      EXPECT_LT(std::strlen(d->constrname[i]), 256u);
    }
  }
  // The beg array has count + 1 entries: two sets of three and two members give 0, 3, 5. An ASSERT
  // in here leaves only the lambda, so the other structures are still checked after one has
  // failed.
  auto members = [&](int32_t count, const int32_t *beg, const int32_t *ind, int32_t cap,
                     const char *what) {
    // With nothing stored the arrays are not touched, so they may be null.
    if (count == 0) return;
    ASSERT_LE(count, cap) << what;
    ASSERT_EQ(beg[0], 0) << what;
    for (int32_t k = 0; k < count; ++k) {
      // Equal neighbours are accepted, so a set without members passes.
      ASSERT_LE(beg[k], beg[k + 1]) << what << " " << k;
      for (int32_t p = beg[k]; p < beg[k + 1]; ++p) {
        ASSERT_GE(ind[p], 0) << what << " " << k;
        ASSERT_LT(ind[p], n) << what << " " << k;
      }
    }
  };
  members(d->numsos, d->sosbeg, d->sosind, d->soscap, "SOS");
  members(d->numcones, d->conebeg, d->coneind, d->conecap, "cone");
  members(d->numbilinear, d->bilinbeg, d->bilinind, d->bilincap, "bilinear");
  members(d->numqconstrs, d->qclbeg, d->qclind, d->qccap, "quadratic constraint");
  if (d->numqconstrs > 0) {
    // The last start of each list is its total, so two linear and three quadratic terms must give
    // a count of 5.
    EXPECT_EQ(d->numqcnzs, d->qclbeg[d->numqconstrs] + d->qcqbeg[d->numqconstrs]);
    for (int32_t p = 0; p < d->qcqbeg[d->numqconstrs]; ++p) {
      ASSERT_LT(d->qcqrow[p], n);
      ASSERT_LT(d->qcqcol[p], n);
    }
  }
  for (int32_t b = 0; b < d->numbilinear; ++b) {
    ASSERT_LT(d->bilinleft[b], n);
    ASSERT_LT(d->bilinright[b], n);
  }
  ASSERT_LE(d->numqnzs, d->qcap);
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    ASSERT_GE(d->qrow[k], 0);
    ASSERT_LT(d->qrow[k], n);
    ASSERT_GE(d->qcol[k], 0);
    ASSERT_LT(d->qcol[k], n);
  }
  for (int32_t g = 0; g < d->numgenconstrs; ++g) {
    const gcentry *rec = d->genconstrs[g];
    // The column to check sits in a different field for each kind of record. The second test
    // relies on the numeric order of the type constants: a new type numbered from GC_PWL upwards
    // is read through xvar.
    const int32_t first = rec->type == GC_INDICATOR ? rec->binvar
                          : rec->type >= GC_PWL     ? rec->xvar
                                                    : rec->resvar;
    ASSERT_GE(first, 0);
    ASSERT_LT(first, n);
    const int32_t *list = rec->type == GC_INDICATOR ? rec->ind : rec->vars;
    // A record without a member list passes, since the null test comes before each read.
    for (int32_t k = 0; list != nullptr && k < rec->nvars; ++k) ASSERT_LT(list[k], n);
  }
  if (const mdldeactview *view = d->deact; view != nullptr) {
    for (int32_t k = 0; k < view->count; ++k) {
      ASSERT_LT(view->list[k], m);
      // pos is the inverse of list: if list[2] is 7, pos[7] must be 2. A row listed twice fails,
      // because its single pos entry can match only one place.
      ASSERT_EQ(view->pos[view->list[k]], k);
    }
  }
}

// Caller-side reads through the attribute interface.
inline std::vector<double> dblattrs(ZLVmodel *model, const char *name, int count) {
  std::vector<double> v(static_cast<size_t>(count));
  if (count > 0) {
    EXPECT_EQ(ZLVgetdblattrarray(model, name, 0, count, v.data()), 0) << name;
  }
  return v;
}

inline std::string charattrs(ZLVmodel *model, const char *name, int count) {
  // Where the call writes nothing, the question marks remain and show up in the caller's
  // comparison.
  std::string v(static_cast<size_t>(count), '?');
  if (count > 0) {
    EXPECT_EQ(ZLVgetcharattrarray(model, name, 0, count, v.data()), 0) << name;
  }
  return v;
}

inline std::vector<std::string> strattrs(ZLVmodel *model, const char *name, int count) {
  std::vector<std::string> v;
  for (int k = 0; k < count; ++k) {
    char *s = nullptr;
    EXPECT_EQ(ZLVgetstrattrelement(model, name, k, &s), 0) << name << " " << k;
    // The text is copied into the result. A null pointer becomes an empty string, so callers
    // cannot tell the two apart.
    v.emplace_back(s != nullptr ? s : "");
  }
  return v;
}

inline int intattr(ZLVmodel *model, const char *name) {
  // An unlikely start value, returned as it is if the call fails without writing.
  int v = -12345;
  EXPECT_EQ(ZLVgetintattr(model, name, &v), 0) << name;
  return v;
}

}  // namespace zelvon::test
