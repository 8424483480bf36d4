// File types by name suffix, and the read and write dispatch on them.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

// File-type codes; callers test these values.
enum : int {
  FT_NONE = -1,
  FT_MPS = 1,
  FT_REW = 2,
  FT_LP = 3,
  FT_RLP = 4,
  FT_ILP = 5,
  FT_MST = 6,
  FT_SOL = 7,
  FT_BAS = 8,
  FT_PRM = 9,
  FT_QPS = 10,
  FT_ORD = 11,
  FT_SUM = 12,
  FT_OPB = 13,
  FT_HNT = 14,
  FT_ATTR = 15,
  FT_JSON = 16,
  FT_DUA = 17,
  FT_DLP = 18,
  FT_SCL = 19,
  FT_NRM = 20,
};

struct filesuffix {
  int32_t code;
  const char *lower;
  const char *upper;
  int32_t modelfile;
};

inline constexpr int FILE_NUMZIP = 7;
inline constexpr int FILE_NUMSUFFIX = 21;
extern const char *const zip[FILE_NUMZIP];
extern const filesuffix suffix[FILE_NUMSUFFIX];

// Compression code (1..6) of the name's last dot-component compared without regard to case;
// 0 when there is none.
int filecompsuffix(const char *name);
int filetypeof(const char *name);
bool filetypeismodel(int type);
bool filetypeisattr(int type);

// Internal form of ZLVread and its log lines.
int fileimport(ZLVmodel *model, const char *filename);
void fileimportlog(ZLVenv *env, const char *word, const char *filename);
// Writes the IIS of the model as an LP file.
int fileiiswrite(ZLVmodel *model, const char *filename, int *opened);
// Random permutation of perm[0..n-1] in place, with its inverse when inv is given.
void fileshuffle(int32_t *perm, int32_t *inv, int32_t n, uint64_t *state);
// Permutes the rows and columns of a freshly read model (test aid of the hidden parameters).
int filepermute(ZLVmodel *model);

}  // namespace zelvon
