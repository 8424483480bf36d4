// The model-data queries: they read the model data as of the last update and turn its internal
// form back into the caller's (sign of ModelSense, negated '>' rows, negated columns, scaling,
// doubled Q values).
#include <cstring>

#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "nonlinear/genconstr/gcstore.h"
#include "remote/rmtmodel.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Answers data queries on a model through a local path and a remote one. An exported function
// checks the model handle first, then either forwards to the rmt* call when remotenum is positive
// or reads model->data, and passes its result through finish. The matrix, SOS, Q and
// piecewise-linear queries write their counts before they look at the output arrays, so a caller
// can ask for sizes with null arrays, allocate, and call again to fill them. Column and row
// queries share one 64-bit core each, which the 32-bit forms wrap. General-constraint getters
// bundle their output pointers in a gcoutputs and meet in mdlgetgc.
inline constexpr int64_t QUERY_MAXNZ32 = 2000000000;  // nonzeros a 32-bit query can report

// Records the generic text of a failed query (unless a message stands) and returns the code.
int queryfail(ZLVmodel *model, int code, const char *generic) {
  // The text goes in as an argument of "%s", so a percent sign in it would not be read as a
  // format.
  setmodelerror(model, code, 0, "%s", generic);
  return code;
}

// The sign of a stored entry of column j: -1 while the column is kept negated.
double colsign(const mdldata *d, int32_t j) {
  // Negation is its own inverse, so the same factor turns a stored entry into the caller's value
  // and back.
  return mdlcolnegated(d, j) ? -1.0 : 1.0;
}

// Expects a model whose handle the caller has already checked, since it is dereferenced at once.
// Leaves the final message handling to finish, which the exported wrappers call, so that the
// 32-bit form can run this twice within one query.
int getvarscore(ZLVmodel *model, int64_t *numnzP, int64_t *vbeg, int *vind, double *vval, int start,
                int len) {
  constexpr const char *generic = "Failed to retrieve variables";
  if (numnzP == nullptr) return queryfail(model, ZLV_ERROR_NULL_ARGUMENT, generic);
  // Forwarded before the local data is looked at, so the range checks below do not run here for
  // such a model.
  if (model->remotenum > 0) return rmtgetvars(model, numnzP, vbeg, vind, vval, start, len);
  const mdldata *d = model->data;
  if (d == nullptr) return queryfail(model, ZLV_ERROR_INVALID_ARGUMENT, generic);
  // The sum is formed in 64 bits because start + len can overflow an int: start 1 with len
  // 2147483647 gives 2147483648, which is then correctly found to exceed numvars. Once this
  // passes, start + len fits an int and the loops below may use it directly. An empty range is
  // rejected here, unlike in narrowquery.
  if (start < 0 || len <= 0 || static_cast<int64_t>(start) + len > d->numvars) {
    // The specific text must be set before queryfail runs, because the generic text gives way to a
    // message that already stands.
    setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0,
                  "Invalid index range for variable query: [%d, %d]", start,
                  static_cast<int>(static_cast<int64_t>(start) + len));
    return queryfail(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, generic);
  }
  int64_t count = 0;
  // Lengths are kept per column, so a column's end is vbeg[j] + vlen[j] and not the begin of the
  // next one; columns need not lie back to back in the store.
  for (int j = start; j < start + len; ++j) count += d->vlen[j];
  *numnzP = count;
  // One missing array turns the call into a pure size query: none of the others is filled, and the
  // result is still success.
  if (vbeg == nullptr || vind == nullptr || vval == nullptr) return 0;
  int64_t pos = 0;
  for (int j = start; j < start + len; ++j) {
    // Begins are rebased to the caller's arrays, starting at 0 for the first requested column.
    // Only len begins are written; the end of the last column is the count in *numnzP.
    vbeg[j - start] = pos;
    // The parts that depend on the column alone are folded into one factor outside the entry loop.
    // A stored 6 in a column of scale 2 gets factor 0.5 and becomes 3; a row scale of 3 then makes
    // it 1. In a '>' row that turns into -1, and a negated column would flip it back to 1.
    const double factor = (d->colscale != nullptr ? 1.0 / d->colscale[j] : 1.0) * colsign(d, j);
    for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
      const int32_t i = d->vind[k];
      double v = d->vval[k] * factor;
      // A non-null colscale is the mark of scaled data here, so rowscale must be present whenever
      // colscale is.
      if (d->colscale != nullptr) v /= d->rowscale[i];
      // Rows with sense '>' are held negated, so their entries change sign on the way out.
      if (d->sense[i] == '>') v = -v;
      vind[pos] = i;
      vval[pos] = v;
      ++pos;
    }
  }
  return 0;
}

// Row counterpart of getvarscore, with the same contract for nulls, ranges and counts. It undoes
// the same scaling and signs, but walks the row-wise copy of the matrix, which it has built first
// when there is none.
int getconstrscore(ZLVmodel *model, int64_t *numnzP, int64_t *cbeg, int *cind, double *cval,
                   int start, int len) {
  constexpr const char *generic = "Failed to retrieve constraints";
  if (numnzP == nullptr) return queryfail(model, ZLV_ERROR_NULL_ARGUMENT, generic);
  if (model->remotenum > 0) return rmtgetconstrs(model, numnzP, cbeg, cind, cval, start, len);
  // Not const as in the column query: statrowmatrix may fill in the row arrays that are read
  // through this pointer afterwards.
  mdldata *d = model->data;
  if (d == nullptr) return queryfail(model, ZLV_ERROR_INVALID_ARGUMENT, generic);
  if (start < 0 || len < 1 || static_cast<int64_t>(start) + len > d->numconstrs) {
    setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0,
                  "Invalid index range for constraint query: [%d, %d]", start,
                  static_cast<int>(static_cast<int64_t>(start) + len));
    return queryfail(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, generic);
  }
  // The row arrays exist only on demand. This has to precede the counting loop, which reads rowbeg
  // and rowend, so even a pure size query can pay for the build and can fail with its code.
  if (d->rowbeg == nullptr) {
    int rc = statrowmatrix(model);
    if (rc != 0) return queryfail(model, rc, generic);
  }
  int64_t count = 0;
  for (int i = start; i < start + len; ++i) count += d->rowend[i] - d->rowbeg[i];
  *numnzP = count;
  if (cbeg == nullptr || cind == nullptr || cval == nullptr) return 0;
  int64_t pos = 0;
  for (int i = start; i < start + len; ++i) {
    cbeg[i - start] = pos;
    // Here the row scale and the '>' sign are constant for the whole row and go into the factor,
    // while column scale and column sign are applied per entry. With row scale 3 in a '>' row the
    // factor is -1/3, so a stored 6 becomes -2, and a column scale of 2 makes it -1.
    double factor = d->colscale != nullptr ? 1.0 / d->rowscale[i] : 1.0;
    if (d->sense[i] == '>') factor = -factor;
    for (int64_t k = d->rowbeg[i]; k < d->rowend[i]; ++k) {
      const int32_t j = d->rowind[k];
      double v = d->rowval[k] * factor;
      if (d->colscale != nullptr) v /= d->colscale[j];
      cind[pos] = j;
      cval[pos] = v * colsign(d, j);
      ++pos;
    }
  }
  return 0;
}

// The 32-bit forms: number <= 0 answers a count of 0; more than 2e9 nonzeros cannot be reported.
template <typename Core>
int narrowquery(ZLVmodel *model, Core core, const char *generic, int *numnzP, int *beg, int *ind,
                double *val, int start, int len) {
  // An empty request succeeds without looking at start or at the model data, so it must be caught
  // before core, which reports len <= 0 as an index error.
  if (len <= 0) {
    if (numnzP == nullptr) return queryfail(model, ZLV_ERROR_NULL_ARGUMENT, generic);
    *numnzP = 0;
    return 0;
  }
  if (numnzP == nullptr) return queryfail(model, ZLV_ERROR_NULL_ARGUMENT, generic);
  int64_t count = 0;
  // The first pass passes null arrays and only counts, so the size limit is checked before
  // anything is written to the caller's arrays. The count lands in a local, which leaves *numnzP
  // untouched on failure.
  int rc = core(model, &count, nullptr, nullptr, nullptr, start, len);
  // No queryfail here: core has already recorded its error.
  if (rc != 0) return rc;
  // The limit lies below the largest int, 2147483647, so once this passes, the count and the
  // begins, which never exceed the count, can be narrowed without loss.
  if (count > QUERY_MAXNZ32) return queryfail(model, ZLV_ERROR_EXCEED_2B_NONZEROS, generic);
  if (beg != nullptr && ind != nullptr && val != nullptr) {
    // Only the begins need a 64-bit scratch array; indices and values have the same type in both
    // forms and go straight into the caller's buffers.
    auto *beg64 = static_cast<int64_t *>(envmalloc(model->env, sizeof(int64_t) * len));
    if (beg64 == nullptr) return queryfail(model, ZLV_ERROR_OUT_OF_MEMORY, generic);
    rc = core(model, &count, beg64, ind, val, start, len);
    // Begins are copied only if the second pass succeeded. The scratch array is released after the
    // loop on either outcome, before the code is returned.
    for (int k = 0; rc == 0 && k < len; ++k) beg[k] = static_cast<int>(beg64[k]);
    envfree(model->env, beg64);
    if (rc != 0) return rc;
  }
  *numnzP = static_cast<int>(count);
  return 0;
}

// Every query ends by writing the generic text of its code (or clearing the message).
int finish(ZLVmodel *model, int rc) {
  // Runs for success as well, so that a text left by an earlier failed call does not outlive a
  // query that worked.
  errdefaulttext(model->env, rc);
  return rc;
}

}  // namespace

// Leaves out the handle check and the closing finish, which getgc adds for the exported getters; a
// direct caller has to bring a valid model and deal with the message itself.
int mdlgetgc(ZLVmodel *model, int index, int kind, const gcoutputs &out) {
  constexpr const char *generic = "Failed to retrieve general constraint";
  if (model->remotenum > 0) return rmtgetgenconstr(model, index, kind, out);
  const mdldata *d = model->data;
  if (d == nullptr) return queryfail(model, ZLV_ERROR_INVALID_ARGUMENT, generic);
  if (index < 0 || index >= d->numgenconstrs) {
    setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0,
                  "Invalid index range for general constraint query: %d", index);
    return queryfail(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, generic);
  }
  // The index is known to be in range here. The stored record and the requested kind go down
  // together, and a failure code comes back unchanged, with the generic text added if no message
  // stands.
  int rc = gcgetbytype(model, d->genconstrs[index], kind, out);
  if (rc != 0) return queryfail(model, rc, generic);
  return 0;
}

}  // namespace zelvon

using namespace zelvon;

namespace {

// The exported general-constraint getters: handle check, then the kind's outputs.
int getgc(ZLVmodel *model, int index, int kind, const gcoutputs &out) {
  int rc = ZLVcheckmodel(model);
  // Returned without finish, which reads model->env and so needs a handle that passed the check.
  if (rc != 0) return rc;
  return finish(model, mdlgetgc(model, index, kind, out));
}

}  // namespace

extern "C" {

// Searches the column of var for the row, so the cost grows with the length of that column, and no
// row-wise copy is needed.
ZLV_EXPORT int ZLVgetcoeff(ZLVmodel *model, int constr, int var, double *valP) {
  constexpr const char *generic = "Failed to retrieve coefficient";
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (valP == nullptr) return finish(model, queryfail(model, ZLV_ERROR_NULL_ARGUMENT, generic));
  if (model->remotenum > 0) return finish(model, rmtgetcoeff(model, constr, var, valP));
  const mdldata *d = model->data;
  if (d == nullptr) return finish(model, queryfail(model, ZLV_ERROR_INVALID_ARGUMENT, generic));
  // Both indices must be checked before the search, since they index sense, rowscale, vbeg and
  // vlen directly.
  if (constr < 0 || constr >= d->numconstrs) {
    setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0,
                  "Row index %d out of range in coefficient query", constr);
    return finish(model, queryfail(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, generic));
  }
  if (var < 0 || var >= d->numvars) {
    setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0,
                  "Column index %d out of range in coefficient query", var);
    return finish(model, queryfail(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, generic));
  }
  // Stays 0.0 when the column has no entry in this row; a coefficient that is not stored is a
  // valid answer and not an error.
  double v = 0.0;
  for (int64_t k = d->vbeg[var]; k < d->vbeg[var] + d->vlen[var]; ++k) {
    if (d->vind[k] != constr) continue;
    v = d->vval[k];
    // Stored values carry the product of both scales: a stored 12 with row scale 3 and column
    // scale 2 gives 2, which a '>' row then turns into -2.
    if (d->colscale != nullptr) v /= d->rowscale[constr] * d->colscale[var];
    if (d->sense[constr] == '>') v = -v;
    v *= colsign(d, var);
    break;
  }
  *valP = v;
  return finish(model, 0);
}

// The 64-bit form calls the core directly, so it has no nonzero limit, and len <= 0 is an error
// here while ZLVgetvars answers it with a count of 0.
ZLV_EXPORT int ZLVXgetvars(ZLVmodel *model, size_t *numnzP, size_t *vbeg, int *vind, double *vval,
                           int start, int len) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // size_t and int64_t are the unsigned and signed forms of one 64-bit type.
  return finish(model, getvarscore(model, reinterpret_cast<int64_t *>(numnzP),
                                   reinterpret_cast<int64_t *>(vbeg), vind, vval, start, len));
}

// The core is handed over as a function, so narrowquery can run it once to count and once to fill.
ZLV_EXPORT int ZLVgetvars(ZLVmodel *model, int *numnzP, int *vbeg, int *vind, double *vval,
                          int start, int len) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  return finish(model, narrowquery(model, getvarscore, "Failed to retrieve variables", numnzP, vbeg,
                                   vind, vval, start, len));
}

// As with ZLVXgetvars, there is no nonzero limit and an empty range is an error.
ZLV_EXPORT int ZLVXgetconstrs(ZLVmodel *model, size_t *numnzP, size_t *cbeg, int *cind,
                              double *cval, int start, int len) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  return finish(model, getconstrscore(model, reinterpret_cast<int64_t *>(numnzP),
                                      reinterpret_cast<int64_t *>(cbeg), cind, cval, start, len));
}

ZLV_EXPORT int ZLVgetconstrs(ZLVmodel *model, int *numnzP, int *cbeg, int *cind, double *cval,
                             int start, int len) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  return finish(model, narrowquery(model, getconstrscore, "Failed to retrieve constraints", numnzP,
                                   cbeg, cind, cval, start, len));
}

ZLV_EXPORT int ZLVgetsos(ZLVmodel *model, int *nummembersP, int *sostype, int *beg, int *ind,
                         double *weight, int start, int len) {
  constexpr const char *generic = "Failed to retrieve SOS constraints";
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (nummembersP == nullptr) {
    return finish(model, queryfail(model, ZLV_ERROR_NULL_ARGUMENT, generic));
  }
  if (model->remotenum > 0) {
    return finish(model, rmtgetsos(model, nummembersP, sostype, beg, ind, weight, start, len));
  }
  const mdldata *d = model->data;
  if (d == nullptr) return finish(model, queryfail(model, ZLV_ERROR_INVALID_ARGUMENT, generic));
  // Same 64-bit range test as in the matrix queries; it also guarantees that sosbeg[s + 1], read
  // below, stays within the numsos + 1 begins.
  if (start < 0 || len <= 0 || static_cast<int64_t>(start) + len > d->numsos) {
    setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0,
                  "Invalid index range for SOS query: [%d, %d]", start,
                  static_cast<int>(static_cast<int64_t>(start) + len));
    return finish(model, queryfail(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, generic));
  }
  int count = 0;
  for (int s = start; s < start + len; ++s) count += d->sosbeg[s + 1] - d->sosbeg[s];
  *nummembersP = count;
  // The types and begins have one slot per set, so they are required even if the requested sets
  // have no members.
  if (sostype == nullptr || beg == nullptr) return finish(model, 0);
  // Member arrays may be null only when there is nothing to put in them; in that case the types
  // and begins are still delivered, with the begins all 0.
  if (count > 0 && (ind == nullptr || weight == nullptr)) return finish(model, 0);
  int pos = 0;
  for (int s = start; s < start + len; ++s) {
    sostype[s - start] = d->sostype[s];
    // Begins are relative to the first requested set: stored begins 5, 8 and 12 for two sets come
    // out as 0 and 3, with a member count of 7.
    beg[s - start] = pos;
    for (int k = d->sosbeg[s]; k < d->sosbeg[s + 1]; ++k) {
      ind[pos] = d->sosind[k];
      weight[pos] = d->sosweight[k];
      ++pos;
    }
  }
  return finish(model, 0);
}

ZLV_EXPORT int ZLVgetq(ZLVmodel *model, int *numqnzP, int *qrow, int *qcol, double *qval) {
  constexpr const char *generic = "Failed to retrieve Q matrix";
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (numqnzP == nullptr) return finish(model, queryfail(model, ZLV_ERROR_NULL_ARGUMENT, generic));
  if (model->remotenum > 0) return finish(model, rmtgetq(model, numqnzP, qrow, qcol, qval));
  const mdldata *d = model->data;
  if (d == nullptr) return finish(model, queryfail(model, ZLV_ERROR_INVALID_ARGUMENT, generic));
  *numqnzP = d->numqnzs;
  if (qrow == nullptr || qcol == nullptr || qval == nullptr) return finish(model, 0);
  // Scaled data carries the objective scale in Q as in the linear part.
  const double objscale = d->colscale != nullptr && d->objscale != 0.0 ? d->objscale : 1.0;
  // Takes back the doubling, the objective sign and the objective scale in one factor. For sense
  // 1, a stored 6 gives 3; for any other sense the stored value is -6 and the factor -0.5 gives 3
  // again. With an objective scale of 4 the factor is 0.125, so a stored 24 also gives 3. A scale
  // of 0 was replaced by 1 above, which keeps this division defined.
  const double half = (d->objsense == 1 ? 0.5 : -0.5) / objscale;
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    qrow[k] = d->qrow[k];
    qcol[k] = d->qcol[k];
    double v = d->qval[k] * half;
    // A quadratic term carries the scale of both its columns, so a square term is divided twice by
    // the same scale: with column scale 2, by 4 in total.
    if (d->colscale != nullptr) v = v / d->colscale[d->qrow[k]] / d->colscale[d->qcol[k]];
    qval[k] = v;
  }
  return finish(model, 0);
}

ZLV_EXPORT int ZLVgetqconstr(ZLVmodel *model, int qconstr, int *numlnzP, int *lind, double *lval,
                             int *numqnzP, int *qrow, int *qcol, double *qval) {
  constexpr const char *generic = "Failed to retrieve constraints";
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // Both counts are mandatory, even for a caller interested in only one of the two parts.
  if (numlnzP == nullptr || numqnzP == nullptr) {
    return finish(model, queryfail(model, ZLV_ERROR_NULL_ARGUMENT, generic));
  }
  if (model->remotenum > 0) {
    return finish(model,
                  rmtgetqconstr(model, qconstr, numlnzP, lind, lval, numqnzP, qrow, qcol, qval));
  }
  const mdldata *d = model->data;
  if (d == nullptr) return finish(model, queryfail(model, ZLV_ERROR_INVALID_ARGUMENT, generic));
  if (qconstr < 0 || qconstr >= d->numqconstrs) {
    setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0,
                  "Invalid index (%d) for quadratic constraint query", qconstr);
    return finish(model, queryfail(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, generic));
  }
  // The linear and quadratic parts have separate begin arrays, and each part ends where that of
  // the next constraint begins, so entry qconstr + 1 is read for the last constraint too.
  const int32_t lfirst = d->qclbeg[qconstr];
  const int32_t lcount = d->qclbeg[qconstr + 1] - lfirst;
  const int32_t qfirst = d->qcqbeg[qconstr];
  const int32_t qcount = d->qcqbeg[qconstr + 1] - qfirst;
  *numlnzP = lcount;
  *numqnzP = qcount;
  // Generic so that it serves the int and double arrays alike. A null destination skips just that
  // array, unlike the all-or-nothing rule of the matrix queries. The element size is taken from
  // the destination, so source and destination must have elements of equal width. With n at 0 the
  // source is not touched.
  auto copy = [](auto *dst, const auto *src, int32_t first, int32_t n) {
    if (dst != nullptr && n > 0) std::memcpy(dst, src + first, sizeof(*dst) * n);
  };
  copy(lind, d->qclind, lfirst, lcount);
  copy(lval, d->qclval, lfirst, lcount);
  copy(qrow, d->qcqrow, qfirst, qcount);
  copy(qcol, d->qcqcol, qfirst, qcount);
  copy(qval, d->qcqval, qfirst, qcount);
  return finish(model, 0);
}

ZLV_EXPORT int ZLVgetpwlobj(ZLVmodel *model, int var, int *npointsP, double *x, double *y) {
  constexpr const char *generic = "Failed to retrieve piecewise-linear objective";
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (npointsP == nullptr) return finish(model, queryfail(model, ZLV_ERROR_NULL_ARGUMENT, generic));
  if (model->remotenum > 0) return finish(model, rmtgetpwlobj(model, var, npointsP, x, y));
  const mdldata *d = model->data;
  if (d == nullptr) return finish(model, queryfail(model, ZLV_ERROR_INVALID_ARGUMENT, generic));
  // Has to come before ptcount[var] is read.
  if (var < 0 || var >= d->numvars) {
    setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0,
                  "Invalid variable index for getpwobj query");
    return finish(model, queryfail(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, generic));
  }
  // A null ptcount means that no column has a piecewise-linear objective; such a column yields 0
  // points and success.
  const int32_t count = d->ptcount != nullptr ? d->ptcount[var] : 0;
  *npointsP = count;
  // The points are copied only if both coordinate arrays are given; otherwise the caller just gets
  // the count.
  if (count > 0 && x != nullptr && y != nullptr) {
    const int32_t first = d->ptstart[var];
    std::memcpy(x, d->ptx + first, sizeof(double) * count);
    std::memcpy(y, d->pty + first, sizeof(double) * count);
  }
  return finish(model, 0);
}

// The getters from here on differ only in which output pointers they set and which kind they ask
// for; the handle check, range check and message handling are in getgc and mdlgetgc.
ZLV_EXPORT int ZLVgetgenconstrMax(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                                  double *constantP) {
  gcoutputs out;
  out.resvar = resvarP;
  out.nvars = nvarsP;
  out.vars = vars;
  out.constant = constantP;
  return getgc(model, id, GC_MAX, out);
}

ZLV_EXPORT int ZLVgetgenconstrMin(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                                  double *constantP) {
  gcoutputs out;
  out.resvar = resvarP;
  out.nvars = nvarsP;
  out.vars = vars;
  out.constant = constantP;
  return getgc(model, id, GC_MIN, out);
}

ZLV_EXPORT int ZLVgetgenconstrAbs(ZLVmodel *model, int id, int *resvarP, int *argvarP) {
  gcoutputs out;
  out.resvar = resvarP;
  out.argvar = argvarP;
  return getgc(model, id, GC_ABS, out);
}

ZLV_EXPORT int ZLVgetgenconstrAnd(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars) {
  gcoutputs out;
  out.resvar = resvarP;
  out.nvars = nvarsP;
  out.vars = vars;
  return getgc(model, id, GC_AND, out);
}

ZLV_EXPORT int ZLVgetgenconstrOr(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars) {
  gcoutputs out;
  out.resvar = resvarP;
  out.nvars = nvarsP;
  out.vars = vars;
  return getgc(model, id, GC_OR, out);
}

ZLV_EXPORT int ZLVgetgenconstrNorm(ZLVmodel *model, int id, int *resvarP, int *nvarsP, int *vars,
                                   double *whichP) {
  gcoutputs out;
  out.resvar = resvarP;
  out.nvars = nvarsP;
  out.vars = vars;
  // The norm order travels as a double, through a field of its own rather than the constant used
  // by Max and Min.
  out.which = whichP;
  return getgc(model, id, GC_NORM, out);
}

ZLV_EXPORT int ZLVgetgenconstrNL(ZLVmodel *model, int id, int *resvarP, int *nnodesP, int *opcode,
                                 double *data, int *parent) {
  gcoutputs out;
  out.resvar = resvarP;
  out.nnodes = nnodesP;
  out.opcode = opcode;
  out.data = data;
  out.parent = parent;
  return getgc(model, id, GC_NL, out);
}

ZLV_EXPORT int ZLVgetgenconstrIndicator(ZLVmodel *model, int id, int *binvarP, int *binvalP,
                                        int *nvarsP, int *vars, double *vals, char *senseP,
                                        double *rhsP) {
  gcoutputs out;
  out.binvar = binvarP;
  out.binval = binvalP;
  out.nvars = nvarsP;
  // The caller's variable list goes into ind, paired with the coefficients in val, and not into
  // the vars field that the Max, Min, And, Or and Norm getters fill.
  out.ind = vars;
  out.val = vals;
  out.sense = senseP;
  out.rhs = rhsP;
  return getgc(model, id, GC_INDICATOR, out);
}

ZLV_EXPORT int ZLVgetgenconstrPWL(ZLVmodel *model, int id, int *xvarP, int *yvarP, int *nptsP,
                                  double *xpts, double *ypts) {
  gcoutputs out;
  out.xvar = xvarP;
  out.yvar = yvarP;
  out.npts = nptsP;
  out.xpts = xpts;
  out.ypts = ypts;
  return getgc(model, id, GC_PWL, out);
}

ZLV_EXPORT int ZLVgetgenconstrPoly(ZLVmodel *model, int id, int *xvarP, int *yvarP, int *plenP,
                                   double *p) {
  gcoutputs out;
  out.xvar = xvarP;
  out.yvar = yvarP;
  out.plen = plenP;
  out.p = p;
  return getgc(model, id, GC_POLY, out);
}

}  // extern "C"

namespace {

// Shared by the function constraints that link one x to one y. Kinds without a parameter pass null
// for aP, while ExpA, LogA and Pow pass the caller's pointer.
int getfuncgc(ZLVmodel *model, int id, int kind, int *xvarP, int *yvarP, double *aP) {
  gcoutputs out;
  out.xvar = xvarP;
  out.yvar = yvarP;
  out.a = aP;
  return getgc(model, id, kind, out);
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVgetgenconstrExp(ZLVmodel *model, int id, int *xvarP, int *yvarP) {
  return getfuncgc(model, id, GC_EXP, xvarP, yvarP, nullptr);
}

ZLV_EXPORT int ZLVgetgenconstrExpA(ZLVmodel *model, int id, int *xvarP, int *yvarP, double *aP) {
  return getfuncgc(model, id, GC_EXPA, xvarP, yvarP, aP);
}

ZLV_EXPORT int ZLVgetgenconstrLog(ZLVmodel *model, int id, int *xvarP, int *yvarP) {
  return getfuncgc(model, id, GC_LOG, xvarP, yvarP, nullptr);
}

ZLV_EXPORT int ZLVgetgenconstrLogA(ZLVmodel *model, int id, int *xvarP, int *yvarP, double *aP) {
  return getfuncgc(model, id, GC_LOGA, xvarP, yvarP, aP);
}

ZLV_EXPORT int ZLVgetgenconstrPow(ZLVmodel *model, int id, int *xvarP, int *yvarP, double *aP) {
  return getfuncgc(model, id, GC_POW, xvarP, yvarP, aP);
}

ZLV_EXPORT int ZLVgetgenconstrSin(ZLVmodel *model, int id, int *xvarP, int *yvarP) {
  return getfuncgc(model, id, GC_SIN, xvarP, yvarP, nullptr);
}

ZLV_EXPORT int ZLVgetgenconstrCos(ZLVmodel *model, int id, int *xvarP, int *yvarP) {
  return getfuncgc(model, id, GC_COS, xvarP, yvarP, nullptr);
}

ZLV_EXPORT int ZLVgetgenconstrTan(ZLVmodel *model, int id, int *xvarP, int *yvarP) {
  return getfuncgc(model, id, GC_TAN, xvarP, yvarP, nullptr);
}

ZLV_EXPORT int ZLVgetgenconstrLogistic(ZLVmodel *model, int id, int *xvarP, int *yvarP) {
  return getfuncgc(model, id, GC_LOGISTIC, xvarP, yvarP, nullptr);
}

}  // extern "C"
