// Small readers of the segment state shared by the breakpoint steps of the primal passes
// (pwlpass.cpp) and their ratio test (pwlratio.cpp).
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"
#include "lp/pwl/pwlseg.h"

namespace zelvon {

inline bool pwlhaspieces(const pwlseg *rec, int32_t j) {
  return rec != nullptr && rec->segcount != nullptr && j >= 0 && j < rec->n &&
         rec->segcount[j] > 0 && rec->curseg[j] >= 0;
}

// Whether the phase's objective carries the true costs (phase 2, or phase 1 pricing them with the
// penalties), and the pricing tolerance of the phase.
inline bool pwlwithcost(const spxwork *work) {
  return work->phase1 == 0 || work->primalrec->costson != 0;
}
inline double pwlpricetol(const spxwork *work) {
  const spxprimalrec *p = work->primalrec;
  return work->phase1 != 0 ? p->bigm * p->p1scale : work->opttol;
}

inline double pwlslopeof(const pwlseg *rec, int32_t j, int32_t s) {
  return rec->segslope[rec->segstart[j] + s] * rec->costmul;
}
inline double pwllowerof(const pwlseg *rec, int32_t j, int32_t s) {
  return s == 0 ? rec->collb[j] : rec->segend[rec->segstart[j] + s - 1];
}
inline double pwlupperof(const pwlseg *rec, int32_t j, int32_t s) {
  return rec->segend[rec->segstart[j] + s];
}

// Segment s lies within the working range: a first segment without a finite lower end is never
// entered by a step (a basic column without a finite lower bound would count as free in the
// pass); the pass loop places such columns between passes with a finite stand-in.
inline bool pwlenterable(const spxwork *work, const pwlseg *rec, int32_t j, int32_t s) {
  return pwllowerof(rec, j, s) > -work->infbound;
}

// Status of q with a rejection for a small pivot undone (the primal lowers a rejected
// candidate's status by 6 for the rest of its iteration).
inline int32_t pwlstatusof(const spxwork *work, int32_t q) {
  const int32_t st = work->vstat[q];
  return st < -6 ? st + 6 : st;
}

}  // namespace zelvon
