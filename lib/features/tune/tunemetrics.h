// Measurement of one tuning run: the metrics record that a finished run fills, the run record
// through which scores and reports see a run, and the callback that every tuning run carries
// (it collects the run's log lines and stops runs that take too long).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct tunejob;

// Entries of the metrics record.
enum tunemetric : int {
  TM_STATUS = 0,
  TM_RUNTIME = 1,
  TM_GAP = 2,
  TM_OBJVAL = 3,
  TM_OBJBOUND = 4,
  TM_OPENPASSES = 5,
  TM_TREEITERS = 6,
  TM_SOLCOUNT = 7,
  TM_NODES = 8,
  TM_FIRSTSOLNODE = 9,
  TM_ROOTPASSES = 10,
  TM_THREADROOT = 11,
  TM_SYMGENS = 12,
  TM_BOUNDVIO = 13,
  TM_CONSTRVIO = 14,
  TM_INTVIO = 15,
  TM_MIPFLAG = 16,
  TM_TIMESHARES = 17,  // 24 entries: percent of the search's time under its phase stopwatches
  TM_CUTCOUNTS = 41,   // 38 entries: cuts of each type code in the search's cut pool
  TM_COUNT = 79
};
inline constexpr int TM_NUMTIMESHARES = 24;
inline constexpr int TM_NUMCUTTYPES = 38;

// The measurement of one run.
struct tunemetrics {
  double m[TM_COUNT];
};

// One run as the scores and reports read it. Objective and bound are multiplied by the model's
// objective sense (minimisation form).
struct tunerun {
  int32_t error;
  int32_t status;
  double runtime;
  double gap;  // percent; 1e100 when there is none
  double objval;
  double objbound;
  int32_t openpasses;
};

// The start values of a metrics record for a model of objective sense sense (1 or -1).
void tunemetricsinit(tunemetrics *metrics, int sense);

// Measures a finished local run of model. 0 or the code of the first failing attribute or
// parameter read; the record keeps what was filled until then.
int tunerunmetrics(ZLVmodel *model, tunemetrics *metrics);

// The callback installed on every tuning run with the run's job as its data: polls the tuning
// environment's user callback in local tuning, collects the run's log lines and stops a run
// that runs past its job's cap. Always 0.
int tuneruncallback(ZLVmodel *model, void *cbdata, int where, void *job);

}  // namespace zelvon
