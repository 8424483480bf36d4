// What the runtime layer offers every other area: errors, logging, memory, work counters and
// limits, threads, interrupts, handle checks, system queries, numeric routines, containers and
// sorting.
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"
#include "zelvon_c.h"
