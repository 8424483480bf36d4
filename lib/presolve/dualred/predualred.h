// Reductions of the main and LP presolve that argue from the objective and from the rows a
// column alone depends on: dual redundancy of rows (kind-18 records), fixing of integer columns
// whose one unit costs more than relieving their rows by other columns, derived columns removed
// with their rows (kind-24 records, with no-good rows over binaries put back where some
// combinations fail), and rows implied by a combination of two other rows.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Removes rows that a column's objective never lets bind (kind-18 records). 0 or 10001.
int predualredund(ZLVenv *env, prewmodel *w, stopwatch *watch);
// Fixes integer columns at the bound their objective prefers when one unit costs more than
// relieving every row they help by other columns. 0 or an error of prefixcol.
int predualredund2(ZLVenv *env, prewmodel *w, stopwatch *watch);
// Removes columns that their rows only serve to determine, with those rows (kind-24 records).
int prederived(ZLVenv *env, prewmodel *w, stopwatch *watch);
// The same for columns whose neighbours are all binary, writing the failing combinations back
// as no-good rows in the freed row slots.
int prederived2(ZLVenv *env, prewmodel *w, stopwatch *watch);
// Deletes '<' rows implied by a combination of two other rows sharing a column. 0 or 10001.
int predominated2(ZLVenv *env, prewmodel *w, stopwatch *watch);
// The derived-column step of the LP presolve on the compressed copies (kind-24 records that
// keep the objective's transfer for the duals). 0 or 10001.
int prelpderived(prewmodel *w, ZLVenv *env);

}  // namespace zelvon
