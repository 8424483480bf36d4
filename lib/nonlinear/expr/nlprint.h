// Printing of expressions in array form: infix text for people (file comments, the log) and a
// diagnostic node table.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlexpr.h"

namespace zelvon {

// Largest node count nlexprtostr accepts.
inline constexpr int32_t NLPRINT_MAXNODES = 1000000000;

// Infix text of the n nodes. With a model, VARIABLE nodes show the column's name, otherwise
// "x%d". Every line starts with prefix (null, or 255 characters and more, is empty); width < 0
// is one line, otherwise lines break between tokens so that none exceeds width (at least 4).
// *out receives a new string the caller frees with envfree; on failure it is untouched.
// 0, 10001, 10003 (opcode outside 0..21 or a malformed tree), 10025, or the name lookup's error.
int nlexprtostr(ZLVenv *env, ZLVmodel *model, const char *prefix, int width, int32_t n,
                const int32_t *opcode, const double *data, const int32_t *parent, char **out);

// Logs the record as text (when text is set) and as a node table (when table is set). Returns
// the formatter's error, else 0.
int nlexprprint(ZLVenv *env, const nlexpr *record, int text, int table);

}  // namespace zelvon
