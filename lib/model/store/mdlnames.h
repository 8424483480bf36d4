// The name index of variables, linear and quadratic constraints, the name accessors of the file
// writers with their default names, the check of names before writing, and the names of the
// general-constraint kinds.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct gcentry;

// Kinds of the name index.
inline constexpr int NAMES_VARS = 0;
inline constexpr int NAMES_CONSTRS = 1;
inline constexpr int NAMES_QCONSTRS = 2;

// Buffers of the name accessors hold this many bytes; longer names are cut.
inline constexpr int MDL_NAMEBUFSIZE = 255;

// The 19 general-constraint kind names in kind order ("MAX" 0 to "LOGISTIC" 18).
extern const char *const genconsnames[19];

// (Re)builds the name table of a kind; among equal names the lowest index wins. 10005 when the
// kind has no name array.
int mdlnameindex(ZLVmodel *model, int kind);

// Name of an element for the file writers, with ':' and ' ' replaced by '_', or its default
// ("c%d", "qc%d", "bilin%d"; for columns "%c%d(%d)" with type and nonzeros, or "x%d").
// buffer holds MDL_NAMEBUFSIZE bytes.
int mdlrowname(ZLVmodel *model, int row, char *buffer);
int mdlqcname(ZLVmodel *model, int qconstr, char *buffer);
int mdlbilinname(ZLVmodel *model, int bilin, char *buffer);
int mdlcolname(ZLVmodel *model, int col, char *buffer);

// The first pair of equal names (earlier index, later index), both -1 when none. 0 or 10001.
int mdlfinddupname(ZLVenv *env, int count, char *const *names, int *firstP, int *secondP);
// Index of the first name that contains the character, -1 when none.
int mdlfindnamechar(int count, char *const *names, char c);
// Warns about names that file writers cannot write and switches those kinds to default names
// (the caller saves and restores the name arrays). 0 or 10001.
int mdlchkfilenames(ZLVmodel *model, int vars, int constrs, int qconstrs, int bilins,
                    int genconstrs);

// The kind's name, NULL outside 0..18.
const char *mdlgcname(int kind);
// The kind of a name (exact compare), then 19 "TANH", 20 "SIGNPOW", else -1.
int mdlgckind(const char *name);
int mdlgcis2norm(const gcentry *rec);
int mdlgcfuncnl(ZLVenv *env, const gcentry *rec);
// 1 when the constraint is handled as a nonlinear row: NL always, a function constraint as
// mdlgcfuncnl says; else 0.
int mdlgcisnl(ZLVenv *env, const gcentry *rec);

}  // namespace zelvon
