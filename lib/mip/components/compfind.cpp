// Connected components of a whole model (see compfind.h).
#include "mip/components/compfind.h"

#include <algorithm>
#include <vector>

#include "model/store/mdlrec.h"
#include "model/store/rowmatrix.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/memory.h"
#include "runtime/unionfind.h"
#include "runtime/workctr.h"

namespace zelvon {

// Builds a union-find over one index space, columns first and then constraints kind by kind, and
// joins each admitted constraint to its admitted columns, so columns that share a constraint end
// up in one group. A running element number ties the loops together and must follow the kind order
// of the total. The groups are read out at the end, and temporary storage is released on one
// common exit path.
int compfind(ZLVenv *env, ZLVmodel *model, const int32_t *colmask, const int32_t *consmask,
             int32_t *ngroups, int32_t *starts, int32_t *list, int32_t objflag, workctr *work) {
  *ngroups = 0;
  const mdldata &d = *model->data;
  const int64_t c = d.numvars;
  const int64_t r = d.numconstrs;
  const int64_t s = d.numsos;
  const int64_t q = d.numqconstrs;
  const int64_t g = d.numgenconstrs;
  const int64_t nl = d.numnlconstrs;
  const int64_t nr = d.numnlrows;
  const int64_t b = d.numbilinear;
  const int64_t k = d.numcones;
  const int64_t total = c + r + s + q + g + nl + nr + b + k;
  // Element numbers are int32_t from here on, so the 64-bit sum is tested before it is narrowed.
  if (total >= 2147483648LL) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  // Past this point both counts are zero, so the numbering runs from general constraints straight
  // on to bilinear ones without a gap.
  if (nl + nr > 0) return ZLV_ERROR_NOT_SUPPORTED;
  // A row-wise matrix that already exists is used and left in place; one built here is freed
  // before returning.
  const bool built = r > 0 && d.rowbeg == nullptr;
  if (built) {
    const int rc = statrowmatrix(model);
    if (rc != 0) return rc;
  }
  const int32_t n = static_cast<int32_t>(total);
  int32_t *touched = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max(n, 1)));
  unionfind *uf = nullptr;
  int rc = touched == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : ufcreate(env, &uf, n, nullptr, touched);
  double visited = 0.0;
  if (rc == 0) {
    auto colok = [colmask](int32_t j) { return colmask == nullptr || colmask[j] != 0; };
    auto link = [&](int64_t e, int32_t j) {
      // A masked column is never joined, so a constraint whose columns are all masked takes part
      // in no link.
      if (colok(j)) ufunion(uf, static_cast<int32_t>(e), j);
    };
    // Objective terms link their columns with each other.
    if (objflag == 0) {
      for (int32_t t = 0; t < d.numqnzs; ++t) {
        if (colok(d.qrow[t]) && colok(d.qcol[t])) ufunion(uf, d.qrow[t], d.qcol[t]);
      }
      visited += d.numqnzs;
    }
    // With c = 3, r = 2 and s = 1, the SOS constraint is element 5 and reads consmask[2].
    auto consok = [consmask, c](int64_t e) { return consmask == nullptr || consmask[e - c] != 0; };
    int64_t e = c;
    for (int64_t i = 0; i < r; ++i, ++e) {
      // Skipping still advances e in the loop header, which keeps later constraints on their own
      // numbers.
      if (!consok(e)) continue;
      for (int64_t t = d.rowbeg[i]; t < d.rowend[i]; ++t) link(e, d.rowind[t]);
      visited += static_cast<double>(d.rowend[i] - d.rowbeg[i]);
    }
    for (int64_t i = 0; i < s; ++i, ++e) {
      if (!consok(e)) continue;
      for (int32_t t = d.sosbeg[i]; t < d.sosbeg[i + 1]; ++t) link(e, d.sosind[t]);
      visited += d.sosbeg[i + 1] - d.sosbeg[i];
    }
    for (int64_t i = 0; i < q; ++i, ++e) {
      if (!consok(e)) continue;
      for (int32_t t = d.qclbeg[i]; t < d.qclbeg[i + 1]; ++t) link(e, d.qclind[t]);
      // Both columns of a product join the constraint's element, which also connects them to each
      // other.
      for (int32_t t = d.qcqbeg[i]; t < d.qcqbeg[i + 1]; ++t) {
        link(e, d.qcqrow[t]);
        link(e, d.qcqcol[t]);
      }
      visited += (d.qclbeg[i + 1] - d.qclbeg[i]) + 2.0 * (d.qcqbeg[i + 1] - d.qcqbeg[i]);
    }
    if (g > 0) {
      std::vector<int32_t, envallocator<int32_t>> mark(static_cast<size_t>(c), 0,
                                                       envallocator<int32_t>(env));
      std::vector<int32_t, envallocator<int32_t>> cols(static_cast<size_t>(std::max<int64_t>(c, 1)),
                                                       0, envallocator<int32_t>(env));
      for (int32_t i = 0; i < g; ++i, ++e) {
        if (!consok(e)) continue;
        int32_t count = 0;
        gccolumnsclr(model, mark.data(), i, &count, cols.data());
        for (int32_t t = 0; t < count; ++t) link(e, cols[t]);
        visited += count;
      }
    }
    for (int64_t i = 0; i < b; ++i, ++e) {
      if (!consok(e)) continue;
      link(e, d.bilinleft[i]);
      link(e, d.bilinright[i]);
      for (int32_t t = d.bilinbeg[i]; t < d.bilinbeg[i + 1]; ++t) link(e, d.bilinind[t]);
      visited += 2.0 + (d.bilinbeg[i + 1] - d.bilinbeg[i]);
    }
    for (int64_t i = 0; i < k; ++i, ++e) {
      if (!consok(e)) continue;
      for (int32_t t = d.conebeg[i]; t < d.conebeg[i + 1]; ++t) link(e, d.coneind[t]);
      visited += d.conebeg[i + 1] - d.conebeg[i];
    }
    // Masked constraints are charged too, one unit each for the mask test.
    workadd(work, 2.0 * visited + static_cast<double>(r + s + q + g + b + k));
    ufroots(uf, 0, ngroups, starts, list, work);
  }
  // Failed allocations also arrive here, so either pointer may still be null.
  uffree(env, &uf);
  envfree(env, touched);
  if (built) statfreerowmatrix(model);
  return rc;
}

}  // namespace zelvon
