// The MIP log: the node-log header, node lines, the '*' line of a node whose LP solution became
// the incumbent, the 'H' line of other new incumbents, the cut summary and the presolved-model
// summary, with the number and gap formatting they share. Objective values are shown in the
// model's sense; the printers keep their state on the main search and print only from the thread
// that drives the search. A worker of a round of the parallel tree that reports an incumbent
// leaves the line's time and incumbent in its own record; the driver prints the lines after the
// round in worker order, so the log does not depend on the threads' timing.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct workctr;

// Number of width 10 or 12 as the log shows it (buffer of at least 32 bytes).
void mipfmtnum(char *buffer, int width, double value);
// Gap between bound and incumbent: "-", "%.0f%%", "%.1f%%" or "%.2f%%".
void mipfmtgap(char *buffer, double bound, double incumbent);

void miplogheader(mipsearch *main);
// Prints the node's line when the printing rules say so ('*' form for a new incumbent).
void mipnodelogline(mipnode *node, workctr *work);
// The progress line of a restarted search's root (once its explored count passed the node mark,
// when a display interval passed): Depth and Obj from the node sample the restart took.
void miprootlogline(mipsearch *search, workctr *work);
// Mode 0: the 'H' line of a heuristic incumbent; mode 1: a blank-marked progress line.
void mipprogresslogline(mipsearch *search, int mode, workctr *work);
// The node line of the logging instance of a concurrent MIP: explored and open nodes, and the
// incumbent and bound merged with the values the instances share.
void mipconclogline(mipsearch *main, workctr *work);
// A long step's sign of life: before the node log's header the line "Total elapsed time = ..."
// (with the note in parentheses when given), after it a blank-marked progress line; unless
// forced, only once a display interval more than the next boundary has passed since the last
// line.
void miplogelapsed(mipsearch *search, int force, workctr *work, const char *note);
// The line of an exact enumeration that just explored count nodes (depth negative: a drawn
// depth): the search's explored and iteration counts grow with them, the line shows the search's
// bounds and is printed when a display interval passed.
void mipenumnodelog(mipsearch *search, int32_t depth, workctr *work, double count);
// An improved incumbent found outside a node LP: "Found heuristic solution" before the root LP
// was reported, else the 'H' line.
void mipheurlogline(mipsearch *search, workctr *work);
// After a round of the parallel tree (no worker running): the lines the workers left in their
// records go out in worker order, each with the header first when it is due and with the
// search's counts and bounds of now, and the log state takes each line's time and force-next
// flag in turn.
void miplogroundend(mipsearch *main);
// Records the current time as the last-line time (after the root relaxation line).
void miplogsettime(mipsearch *main, workctr *work);
// The cut summary by cut-type code; prints nothing without cuts.
int mipcutsummary(ZLVenv *env, const int32_t *counters);
// Summary of a model's presolved model.
void mippresolvedsummary(ZLVenv *env, ZLVmodel *model);

}  // namespace zelvon
