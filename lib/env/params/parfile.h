// Parameter files (one "name value" setting per line), the settings files that fill
// sub-environments block by block, the tuning range file, and the writer of non-default
// parameters used for files and for the log.
#pragma once

#include <cstdio>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct fileout;

// Kinds of settings files.
inline constexpr int PARSET_CONCURRENT = 0;
inline constexpr int PARSET_MULTIOBJ = 1;
inline constexpr int PARSET_TUNEBASE = 2;
inline constexpr int PARSET_TUNEIGNORE = 3;

// Reads settings lines into env. Without blockP the read stops at the first "PARAMETERSET"
// line; with it one block is read, *blockP counts the blocks and *moreP is 1 when no block
// follows.
int parfileparse(ZLVenv *env, FILE *file, const char *filename, int *blockP, int *moreP);

// Writes the numeric parameters that differ from their defaults, to stream or, without one,
// to the log of logenv. Without all the parameters locked after start are left out; values
// (one per table row) replaces the environment's values when given.
int parwritenondef(ZLVenv *env, ZLVenv *logenv, fileout *stream, int all, const double *values);

// Writes a parameter file; *wroteP becomes 1 once the file is open.
int parwritefile(ZLVenv *env, const char *filename, int *wroteP);

// Logs the non-default parameters of other through env.
void parlogtoenv(ZLVenv *env, ZLVenv *other);

// Reads a settings file of one kind into new sub-environments of the model (concurrent,
// multi-objective) or of env (tuning kinds).
int parsettingsread(ZLVenv *env, ZLVmodel *model, int kind, const char *filename);

}  // namespace zelvon
