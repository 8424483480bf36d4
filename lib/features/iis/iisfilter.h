// The deletion filter of the IIS computation and its progress report.
#pragma once

#include <cstdint>

#include "features/iis/iis.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// The state of one filter run over the model's element space.
struct iisstate {
  int32_t *members;    // current candidate set, becomes the IIS
  int32_t *confirmed;  // elements known to belong to the IIS
  double nodelimit = 1e100;
  workctr *limits = nullptr;
  int mark = -1;      // display interval of the last progress line, -1 before the header
  int stopped = 0;    // a limit ended the filter
  int undecided = 0;  // some single test ended without an answer
  int64_t tests = 0;
};

// counts: constraints confirmed, bounds confirmed, constraints in members, bounds in members.
void iiscounts(const ZLVmodel *model, const int32_t *members, const int32_t *confirmed,
               int counts[4]);
// Header and a progress line when one is due (always with force), and the IIS callback.
// guesses (optional): the guessed final counts of constraints and bounds, below 1 none.
void iisprogresscore(ZLVmodel *model, const int32_t *members, const int32_t *confirmed,
                     const int32_t *guesses, int force, int *mark, workctr *limits);
void iisprogress(ZLVmodel *model, iisstate &st, int force);
// The constraint pass, the bound pruning and the bound pass; groups start at groupstart
// elements. 0 or an error code; a limit sets st.stopped.
int iisfilter(ZLVmodel *model, iisstate &st, int groupstart);
// Drops the bounds of variables that no member constraint uses (unless confirmed).
void iisprunebounds(ZLVmodel *model, iisstate &st);

}  // namespace zelvon
