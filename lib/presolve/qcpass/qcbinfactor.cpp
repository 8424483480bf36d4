// A quadratic constraint whose every product contains one binary column z is linear in the other
// columns once z is known: with z = 0 it is its linear part without z, with z = 1 the products
// z y add y to the linear part and z's own terms move to the right-hand side. The constraint is
// replaced by the two rows, each made to hold only for its value of z.
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "presolve/core/precondrow.h"
#include "presolve/core/prewmodel.h"
#include "presolve/qcpass/qcmembers.h"
#include "presolve/qcpass/qcpass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

bool binary(const prewmodel *w, int32_t j) { return w->coltype != nullptr && w->coltype[j] == 'B'; }

// Per-column work lists: the two rows, the position map and the scratch of the row pair.
struct lists {
  std::vector<int32_t> cols0, cols1, pos, ucols;
  std::vector<double> coefs0, coefs1, coefa, coefb, lbw, ubw;

  bool fit(size_t n) {
    if (pos.size() >= n) return true;
    try {
      for (auto *v : {&cols0, &cols1, &ucols}) v->resize(n);
      pos.resize(n, -1);
      for (auto *v : {&coefs0, &coefs1, &coefa, &coefb, &lbw, &ubw}) v->resize(n);
    } catch (const std::bad_alloc &) {
      return false;
    }
    return true;
  }
};

// The binary column z that every product of constraint k contains: with several, the one its
// linear part names when it is a single product, else the first. -1 when there is none, or when
// a single product has neither column in the linear part (that product is left to the product
// linearization).
int32_t commonbinary(const prewmodel *w, int32_t k, workctr *work) {
  const int32_t qb = w->qcqbeg[k];
  const int32_t qe = w->qcqend[k];
  int32_t cand[2] = {-1, -1};
  int ncand = 0;
  for (int32_t j : {w->qcqrow[qb], w->qcqcol[qb]}) {
    if (binary(w, j) && (ncand == 0 || cand[0] != j)) cand[ncand++] = j;
  }
  for (int32_t t = qb + 1; t < qe && ncand > 0; ++t) {
    charge(work, 2.0);
    int kept = 0;
    for (int c = 0; c < ncand; ++c) {
      if (cand[c] == w->qcqrow[t] || cand[c] == w->qcqcol[t]) cand[kept++] = cand[c];
    }
    ncand = kept;
  }
  if (ncand == 0) return -1;
  if (qe - qb > 1) return cand[0];
  bool other = false;
  for (int32_t t = w->qclbeg[k]; t < w->qclend[k]; ++t) {
    charge(work, 1.0);
    const int32_t j = w->qclind[t];
    for (int c = 0; c < ncand; ++c) {
      if (cand[c] == j) return j;
    }
    if (j == w->qcqrow[qb] || j == w->qcqcol[qb]) other = true;
  }
  return other ? cand[0] : -1;
}

}  // namespace

int preqcbinfactor(ZLVenv *env, prewmodel *w, workctr *work) {
  int32_t effort = env->par[P_ZELV_PAR_PROBEQUAD].i;
  if (effort == 0 || w->coltype == nullptr || w->nqc == 0) return 0;
  if (effort < 0) effort = 4;
  // The rows are added to the linked matrix only.
  if (precsrmatrix(w)) return 0;
  lists l;
  for (int32_t k = 0; k < w->nqc; ++k) {
    if (w->qcqend[k] == w->qcqbeg[k]) continue;
    charge(work, 4.0);
    const int32_t z = commonbinary(w, k, work);
    if (z < 0) continue;
    if (!l.fit(static_cast<size_t>(w->ncols))) return ZLV_ERROR_OUT_OF_MEMORY;
    // The z = 0 row: the linear part without z (repeated columns merged).
    int32_t n0 = 0;
    double rhs1 = w->qcrhs[k];
    for (int32_t t = w->qclbeg[k]; t < w->qclend[k]; ++t) {
      charge(work, 6.0);
      const int32_t j = w->qclind[t];
      if (j == z) {
        rhs1 -= w->qclval[t];
        continue;
      }
      int32_t &p = l.pos[static_cast<size_t>(j)];
      if (p < 0) {
        p = n0++;
        l.cols0[static_cast<size_t>(p)] = j;
        l.coefs0[static_cast<size_t>(p)] = 0.0;
      }
      l.coefs0[static_cast<size_t>(p)] += w->qclval[t];
    }
    // The z = 1 row: the same terms and, for each product z y, y's coefficient added.
    int32_t n1 = n0;
    for (int32_t p = 0; p < n0; ++p) {
      l.cols1[static_cast<size_t>(p)] = l.cols0[static_cast<size_t>(p)];
      l.coefs1[static_cast<size_t>(p)] = l.coefs0[static_cast<size_t>(p)];
    }
    for (int32_t t = w->qcqbeg[k]; t < w->qcqend[k]; ++t) {
      charge(work, 7.0);
      const int32_t y = w->qcqrow[t] == z ? w->qcqcol[t] : w->qcqrow[t];
      if (y == z) {
        rhs1 -= w->qcqval[t];
        continue;
      }
      int32_t &p = l.pos[static_cast<size_t>(y)];
      if (p < 0) {
        p = n1++;
        l.cols1[static_cast<size_t>(p)] = y;
        l.coefs1[static_cast<size_t>(p)] = 0.0;
      }
      l.coefs1[static_cast<size_t>(p)] += w->qcqval[t];
    }
    for (int32_t p = 0; p < n1; ++p)
      l.pos[static_cast<size_t>(l.cols1[static_cast<size_t>(p)])] = -1;
    charge(work, 2.0 * (n0 + n1));
    const char sense = w->qcsense[k];
    precondrow row0{n0, l.cols0.data(), l.coefs0.data(), sense, w->qcrhs[k]};
    precondrow row1{n1, l.cols1.data(), l.coefs1.data(), sense, rhs1};
    const precondwork scratch{l.ucols.data(), l.coefa.data(), l.coefb.data(), l.lbw.data(),
                              l.ubw.data()};
    int replaced = 0;
    const int rc = prebincondrows(env, w, z, &row0, &row1, &scratch, effort, &replaced, work);
    if (rc != 0) return rc;
    if (replaced == 0) continue;
    charge(work, 1.0 * (w->qclend[k] - w->qclbeg[k]) + 2.0 * (w->qcqend[k] - w->qcqbeg[k]));
    preqcdrop(w, k);
  }
  return 0;
}

}  // namespace zelvon
