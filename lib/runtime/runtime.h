// What the runtime layer offers every other area: errors, logging, memory, work counters and
// limits, threads, interrupts, handle checks, system queries, numeric routines, containers and
// sorting.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"
#include "runtime/hashtab.h"
#include "runtime/idxset.h"
#include "runtime/nametab.h"
#include "runtime/qexpr.h"
#include "runtime/unionfind.h"
#include "runtime/dfltab.h"
#include "runtime/checks.h"
#include "runtime/modelclass.h"
#include "runtime/sysinfo.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/interrupt.h"
#include "runtime/numeric.h"
#include "runtime/idxheap.h"
#include "runtime/sort.h"
#include "runtime/memory.h"
#include "runtime/arena.h"
#include "runtime/workctr.h"
#include "runtime/threads.h"
