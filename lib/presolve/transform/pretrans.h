// The transform between a model and its presolved model: counts, the row and column maps, the
// reduction records (taken over with their arena) and the indexes that crush reads. A transform
// is published on a model only once it is complete, with every index built; from then on it is
// read-only, and any number of threads may crush and uncrush through it, each with its own
// vectors and work arrays.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct arena;
struct prenode;
struct prerec;
struct prewmodel;
struct presearch;

struct pretrans {
  int32_t result;      // the presolve driver's result code
  int32_t modelcols;   // columns of the model's own data
  int32_t modelrows;   // rows of the model's own data
  int32_t workcols;    // working-model columns at build time: length of the column map
  int32_t workrows;    // working-model rows: length of the row map
  int32_t precols;     // columns of the presolved model
  int32_t prerows;     // rows of the presolved model
  int32_t quadflag;    // the model has quadratic structure
  int32_t auxfirst;    // auxiliary range of the model's own data
  int32_t auxcount;
  int32_t nbndtight;
  int32_t ncoefmod;
  int32_t nineqtoeq;
  int32_t ndelrows;
  int32_t ndelcols;
  int32_t keptcols;    // the first presolved columns, in working-model order
  int32_t crushcols;   // presolved column count as the crush sees it
  int32_t nsemi;
  int32_t added1;      // columns added after the build by quadratic reformulations
  int32_t added2;      // columns added by the quadratic reformulations of subsystem 20
  int32_t rangecols;   // columns for merged ranged rows
  int32_t added3;      // columns appended when piecewise-linear objectives were converted
  int32_t slackcols;   // slack columns of rows made equalities
  int32_t complement;  // a kind-23 record is on the list
  int32_t rowsnorecord;
  int32_t objterms;
  int32_t restart;     // restart suggestion for the MIP search
  double fixrange;
  arena *recarena;
  prerec *records;  // newest first
  int32_t *rowmap;  // presolved row, or the row's removal mark
  int32_t *colmap;  // presolved column, or the map mark of a removed column (pretransmark)
  int32_t *invcolmap;  // per presolved column: the working column, -1 when none
  // Crush preparation: undeterminable columns and the kind-9, -10, -19 and -11 counts.
  int32_t crushundet;
  int32_t crush9;
  int32_t crush10;
  int32_t crush19;
  int32_t crush11;
  int32_t *crushstat;    // per working column: presolved column, -1 recomputed, -2 unknown
  int32_t crushundetlp;  // the same for the LP presolve's rules
  int32_t *crushstatlp;
  int32_t nlcrushcount;
  void *nlcrushdata;
  int32_t maxrecpts;  // largest expression size of kind-18 function-6 records
  int32_t nrecs;      // -1 until the record index is built
  int32_t *reckind;   // push order, oldest first
  prerec **recs;
  int32_t *colfirstrec;  // per working column: oldest record of the column, -1 none
  int32_t *recnextcol;   // per record: next newer record of the same column, -1 at the end
  double objcon;
  int32_t stepcount;
  double infbound;
  int32_t fullmode;  // the records carry the dual data (LP presolve without QC)
  int32_t complete;  // the build and the wrap-up finished; only then is it published
  int32_t indexed;   // every index is built: no operation on it writes anything
};

// The map mark of a removed working column: -1 and -2 removed nonbasic, -(r + 3) removed and
// basic in row r's position.
int32_t pretransmark(int32_t colcnt);

// Frees the transform in the slot and clears the slot; NULL ignored.
void pretransfree(ZLVenv *env, pretrans **slot);
// Builds every lazy index (record index, column chains, both crush preparations, inverse
// column map); after it nothing writes to the transform. 0 or 10001.
int pretransprepare(ZLVenv *env, pretrans *trans);

// The presolved model and the transform of a working model, built into the outputs (nothing is
// hung on the model): *presolved is NULL when presolve removed everything. On failure both
// outputs are NULL and the working model keeps its records. 0 or an error code.
int prebuildpresolved(ZLVmodel *model, prewmodel *w, presearch *search, int32_t stepcount,
                      ZLVmodel **presolved, pretrans **trans);

// Kind-9, kind-15 and kind-23 records pushed on a transform after the build.
// prerec09b: the column's caller value becomes s times its presolved value (no shift).
int prerec09b(ZLVenv *env, pretrans *trans, int32_t j, double s);
int prerec15a(ZLVenv *env, pretrans *trans, const prewmodel *w, int32_t z, int32_t row,
              int32_t n, double constant);
int prerec15b(ZLVenv *env, pretrans *trans, int32_t label, const prenode *rowhead, int32_t n,
              double value);
int prerec23a(ZLVenv *env, pretrans *trans, int32_t flagcol, int32_t ncols);

}  // namespace zelvon
