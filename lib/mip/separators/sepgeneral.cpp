// The pass rule of the Gomory cuts: how many root passes run them.
#include "mip/separators/sepgeneral.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "mip/separators/seplpsep.h"

namespace zelvon {

int32_t gomorypassbound(const mipsearch *s, const mipnode *node, int32_t round) {
  if (round >= 100) return 0;
  const int32_t setting = infproofcutsetting(s);
  if (setting >= 0) return setting;
  if (setting == -3) return 15;
  if (setting == -2) return 1;
  const mipprob &p = s->prob;
  const cutpool *pool = s->pool;
  const bool wide = 10.0 * p.m < static_cast<double>(p.n);
  // Only round 2 gains from this test: at round 1 the result round + 1 is 2, which the automatic
  // rule below returns anyway.
  if (pool->active.count > 0 && !wide && (round == 1 || round == 2)) {
    const double v = s->rootlpbound;
    bool only = true;
    for (int32_t k = 0; k < pool->active.count && only; ++k) {
      const int32_t t = pool->active.cuts[k]->type;
      only = t == CUT_GOMORY || t == CUT_LIFTPROJECT;
    }
    // The relative and absolute margins add up: with v = 100 the node's LP value must exceed
    // 100.0101.
    if (only && node->data->lpval > v + 1e-4 * std::fabs(v) + 1e-4) return round + 1;
  }
  // Binaries as the model declares them (NumBinVars).
  int32_t nbin = 0;
  for (int32_t j = 0; j < p.n; ++j) nbin += p.vtype[j] == 'B' ? 1 : 0;
  // With 500 binaries, 49 general integers give 490 < 500 and no passes, while 50 give two.
  if (wide && 10 * (p.nint - nbin) < nbin) return 0;
  return 2;
}

int32_t gomoryranklimit(const mipsearch *s) {
  const int32_t setting = infproofcutsetting(s);
  if (setting == -3) return 5;
  // Growth halves past 5, rounding down: 6 gives 5, 7 gives 6, 9 gives 7. A limit of 0 makes
  // sepgomory skip every row, since it needs a source rank below the limit.
  if (setting >= 0) return setting < 6 ? setting : 5 + (setting - 5) / 2;
  return 2;
}

}  // namespace zelvon
