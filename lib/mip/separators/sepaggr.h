// The aggregation separator: cuts from single rows and from aggregations of rows of the model
// and of the cut pool. Each starting row is extended, row by row, by multiples of rows that
// eliminate structural columns strictly inside their bounds at the point; after the start and
// after every added row the aggregated row goes to the aggregation core, which substitutes the
// columns other rows define and runs the derived-cut families (flow cover, cover, GUB cover,
// knapsack cover, c-MIR, strong Chvatal-Gomory) and feeds the mixing collector.
//
// Extended column space: j < n structural column, n + i the slack of model row i, n + m + k the
// slack of the k-th cut of the pool's active list (only when pool rows are used). Every row of
// the row copy reads sum + slack = rhs (an equality has no slack entry).
#pragma once

#include <cstdint>

namespace zelvon {

struct gubtable;
struct knapscratch;
struct mipnode;
struct mipsearch;
struct mipworker;
struct sepaggrbuilders;
struct sepmixset;
struct workctr;

// Cut-type code of the strong Chvatal-Gomory cuts.
inline constexpr int32_t CUT_STRONGCG = 21;

// Column flags of the aggregation separator (one word per extended column).
enum : int32_t {
  AGGF_FIXED = 0x1,       // ub' - lb' < 1e-10 (no other bit then)
  AGGF_BINARY = 0x2,      // type 'B'
  AGGF_INTEGER = 0x4,     // type 'I'
  AGGF_CONTINUOUS = 0x8,  // any other type, slacks included
  AGGF_HASVUB = 0x10,     // has a variable-upper-bound binary
  AGGF_VUBTIGHT = 0x20,   // the variable upper bound is tight at the point
  AGGF_FLOWDEF = 0x40,    // defined by a row of the search's flow-definition list
  AGGF_INSIDE = 0x80,     // strictly inside its bounds
  AGGF_ATLOWER = 0x100,   // at its lower bound
  AGGF_ATUPPER = 0x200,   // at its upper bound
  AGGF_ROWDEF = 0x400,    // defined by a row (the only continuous inside column of that row)
};

// Row classes (0: not yet classed). Rows of the classes ROWCLS_BINARY and below may join an
// aggregation; while a row is part of the aggregation being built its class is raised by 10.
enum : int32_t {
  ROWCLS_SHORT = -1,
  ROWCLS_AUXOBJ = -2,
  ROWCLS_VUB = -3,
  ROWCLS_BINARY = -4,
  ROWCLS_INTEGER = -5,
  ROWCLS_INTEGRAL = -6,
  ROWCLS_CONTINUOUS = -7,
  ROWCLS_MIXED = -8,
  ROWCLS_DEFINING = -9,
};

// The context of one call of the separator, handed to the core and the cut-generating LP.
struct sepaggrctx {
  mipnode *node;
  mipsearch *search;
  mipworker *worker;  // or null
  const double *x;    // the point over the extended column space
  int32_t n;
  int32_t m;
  int32_t ncols;  // columns of the extended space: n + total rows
  int32_t nrows;  // model rows plus pool rows
  int32_t mirlevel;
  int32_t flowlevel;
  int32_t coverlevel;
  int32_t gubflag;
  int32_t scglevel;
  int32_t knaplevel;
  const gubtable *gub;  // or null
  uint32_t *flags;      // per extended column
  int32_t *rowclass;    // per row
  int32_t *defrow;      // per column: the defining row, -1 none
  double *defcoef;      // per column: its coefficient in the defining row
  double *rowrhs;
  int64_t *rowbeg;
  int32_t *rowlen;
  int32_t *rowidx;
  double *rowval;
  int32_t *rank;    // per row: the cut's rank (0 for a model row)
  int64_t *insbeg;  // per row: where its inside part begins
  int32_t *inslen;  // per row: the entries of its inside part
  int64_t *colbeg;  // per structural column: its inside entries in the transposed copy
  int32_t *colcnt;
  int32_t *colrow;
  double *colval;
  double *lb;  // working bounds lb', ub' over the extended space
  double *ub;
  char *coltype;             // per extended column ('C' for slacks)
  int32_t *vub;              // per extended column: its VUB binary, -1 none
  double *coverw;            // absolute cover weights per column, or null
  const int32_t *vbpair[2];  // the sweep's variable-bound links, or null
  double maxmult;            // multiplier limit X
  // Scratch over the extended space, 1e-200 (dense) between calls.
  double *wdense;  // the core's working row
  int32_t *widx;
  double *odense;  // a cut under construction
  int32_t *oidx;   // room for ncols + n entries
  double *oval;
  double *sdist;  // builder scratch, ncols + n entries each
  int32_t *skind;
  int32_t *sidx;
  double *scoef;
  double *scand;              // n + 1 doubles
  double *sdbl;               // ncols + n doubles
  sepmixset *mix;             // the mixing collector, or null
  sepaggrbuilders *builders;  // the builders' own scratch (sepaggrbuildersnew)
  // Also: row senses, per row its nC count and score (the next-row
  // choice), and the arrays lb'/ub' were made from (global propagation of aggregated rows runs
  // only when they are the search's global bound store).
  char *rowsense;
  double *dist;  // per extended column: the signed distance d(j) of the point to its nearer bound
  int32_t *rownc;
  double *rowscore;
  const double *srclb;
  const double *srcub;
};

// The separator. Arguments: the node; the worker record or null; the point over the extended
// space; per-column cover weights or null; the MIR, flow cover, cover levels; the GUB flag; the
// strong CG, knapsack and mixing levels; the sweep's GUB table or null; its variable-bound links
// (two arrays of n + m entries) or null; per-row marks (set to 1 for a starting row that gave a
// cut by itself) or null; the caller's cut counter; the statistics record of the cut-generating
// LP or null (stats[0] its runs, stats[1] the cuts they found); the work record. 0 or an error
// code (10001 out of memory).
int sepaggr(mipnode *node, mipworker *worker, const double *x, const double *weight,
            int32_t mirlevel, int32_t flowlevel, int32_t coverlevel, int32_t gubflag,
            int32_t scglevel, int32_t knaplevel, int32_t mixlevel, const gubtable *gub,
            const int32_t *const *vbpair, int32_t *rowmarks, int32_t *counter, double *stats,
            workctr *work);

// One aggregated row: dense over the extended space (1e-200 absent), its present list, the
// right-hand side, sense, rank and the rows used.
struct sepaggrrow {
  double *dense;
  int32_t *idx;
  int32_t len;
  double rhs;
  char sense;
  int32_t rank;
  int32_t *path;
  int32_t npath;
};

// Scratch of the next-row choice: candidate rows and multipliers (room for 100), a per-row
// mark of the last multiplier kept (rows of the context), the eliminable columns.
struct sepaggrnextbuf {
  int32_t *candrow;
  double *candmult;
  double *lastmult;  // per row, 0 between calls
  int32_t *touched;  // rows whose lastmult was set
  int32_t *elim;     // per structural column
  double *sortbuf;
};

// Chooses the row that eliminates an inside column of the aggregated row and adds it: 1 when a
// row was added, 0 when none qualified (*eliminable gets the number of inside columns).
int sepaggrnextrow(sepaggrctx *ctx, sepaggrrow *row, sepaggrnextbuf *buf, int32_t maxrows,
                   int32_t *eliminable, workctr *work);
// Removes present columns whose working bounds differ by less than 1e-10 into the right-hand
// side at their midpoint.
void sepaggrdropfixed(sepaggrctx *ctx, sepaggrrow *row, workctr *work);
// Global-bound propagation of the aggregated row (read as sum <= rhs, pool-row slacks of
// positive coefficient dropped); nothing in the parallel phase or when the working bounds are
// not the global store. 0 or an error code.
int sepaggrpropagate(sepaggrctx *ctx, const sepaggrrow *row, workctr *work);

// The builders' scratch of the core, made once per call of the separator. Null out of memory.
sepaggrbuilders *sepaggrbuildersnew();
void sepaggrbuildersfree(sepaggrbuilders *b);

// The aggregation core: the row sum vals[idx[k]] x sense rhs (len entries; vals is the caller's
// dense array, left unchanged), of the given rank, after p added rows. *counter gets the cuts
// added, or -1 when the working row is empty. 0 or an error code.
int sepaggrcore(sepaggrctx *ctx, int32_t len, char sense, const int32_t *idx, const double *vals,
                int32_t rank, double rhs, int32_t p, int32_t flowflag, int32_t mixing,
                int32_t *counter, workctr *work);

// Knapsack cover of the row sum dense x <= rhs (count entries idx): *outcount entries in
// outidx/outval with right-hand side *outrhs, 0 when none; rows of more than 5000 entries are
// left alone. kscratch (may be null: one of its own) is the knapsack builder's scratch. 0 or an
// error code.
int sepaggrknapsack(mipsearch *search, mipworker *worker, const char *coltype, const double *lb,
                    const double *ub, const double *x, double rhs, const int32_t *const *vbpair,
                    int32_t count, const int32_t *idx, const double *dense, double *scratch,
                    int32_t *outcount, double *outrhs, int32_t *outidx, double *outval,
                    workctr *work, knapscratch *kscratch = nullptr);

}  // namespace zelvon
