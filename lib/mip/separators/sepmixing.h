// Mixing cuts from the rows that the aggregation separator builds for one starting row.
//
// The aggregation core offers every aggregated row it processes to a collector, a row set of
// its own. After the aggregation of a starting row ends, sepmixing rewrites the collected rows
// over variables measured from a bound (continuous columns relaxed away or written through
// their variable upper bounds), keeps the rows whose right-hand sides increase, and files the
// mixing inequality of every prefix of them that the point violates (cut type 30).
//
// Column space: the aggregation separator's extended columns, structural columns 0 .. n-1 and
// the slack n + r of row r of its row copy (model rows, then pool rows).
#pragma once

#include <cstdint>

struct ZLVenv;

namespace zelvon {

struct mipnode;
struct mipsearch;
struct mipworker;
struct workctr;

// A row set: rows stored as sparse entries with their right-hand sides and ranks, and the
// per-column list and marks that sepmixing uses while it reads the set. The collector is two
// linked sets: the first receives the aggregated rows, the second (next) their rewritten form.
struct sepmixset {
  int32_t count;     // rows stored
  int32_t rowcap;    // rows that fit
  int32_t nzcap;     // entries that fit (grows)
  int64_t *starts;   // rowcap + 1 entries: entry start of each row; starts[count] the total
  int32_t *lengths;  // entries per row
  double *values;    // entry coefficients
  int32_t *indices;  // entry columns
  double *rhs;       // per row
  int32_t *ranks;    // per row
  int32_t colcap;    // size of the two per-column arrays
  int32_t colcount;  // columns listed by the last sepmixing run
  int32_t *collist;  // columns met by sepmixing
  int32_t *colmark;  // 1 while a column is in the list, else 0
  sepmixset *next;   // the second set (only on the first record)
  // The bounds of the listed columns as sepmixing read them when it listed them (per column,
  // colcap entries): the cuts a run files may tighten the search's bounds before the run writes
  // its next cut back, which must use the bounds its rows were rewritten with.
  double *listlb;
  double *listub;
};

// Entries a row set never holds more of.
inline constexpr int64_t SEPMIX_MAXNZ = 2000000000;

// Creates the collector: two linked sets of rowcap rows and nzcap entries, with column room for
// n + m (and the active pool cuts when withpool is 1) in the first and n + m in the second.
// 0 or 10001 (nothing left allocated).
int sepmixsetnew(ZLVenv *env, mipsearch *search, sepmixset **out, int32_t rowcap, int32_t nzcap,
                 int32_t withpool);
// One set. A negative rowcap allocates no row arrays; the per-column arrays are allocated only
// when a search is given. 0 or 10001 (nothing left allocated).
int sepmixsetalloc(ZLVenv *env, mipsearch *search, sepmixset **out, int32_t rowcap, int32_t nzcap,
                   int32_t withpool);
// Empties the set: count and column count to 0.
void sepmixsetclear(sepmixset *set);
// Frees the set and the set behind it, and clears the pointer.
void sepmixsetfree(ZLVenv *env, sepmixset **set);
// Appends the row sum dense[idx[k]] x_idx[k] <= rhs (count entries) with its rank. The entry
// room grows to max(2 * capacity, needed) when it is short; a row that would take the total
// beyond SEPMIX_MAXNZ is not added. *flag (may be null) 1 when the row was added, else 0.
// 0 or 10001.
int sepmixsetadd(ZLVenv *env, sepmixset *set, int32_t count, int32_t rank, const int32_t *idx,
                 const double *dense, double rhs, int32_t *flag, workctr *work);

// The mixing cuts of the rows collected in set (its rows read as sum a x <= rhs over the
// extended columns). node gives the search; worker (may be null) selects whose stopwatch times
// the run. x is the point over the extended columns; the row arrays are the aggregation
// separator's row copy (right-hand sides, starts, lengths, entries; a row's slack is its last
// entry), through which the cuts' slacks are written back. coltype and vubbin give per extended
// column its type ('C' continuous) and the binary whose value 0 forces it to 0 (-1 none). kind,
// dist, accA, accB, accC (doubles) and collist are scratch over the extended columns; idx, dense
// and outval hold a row of the extended space and what slack substitution adds, dense at 1e-200
// everywhere on entry (and so left). *counter grows by the cuts filed. 0 or an error code of
// sepbuildcut or sepmixsetadd.
int sepmixing(mipnode *node, mipworker *worker, const double *x, const double *rowrhs,
              const int64_t *rowstart, const int32_t *rowlen, const int32_t *rowidx,
              const double *rowval, const char *coltype, const int32_t *vubbin, sepmixset *set,
              int32_t *kind, double *dist, int32_t *collist, double *accA, double *accB,
              double *accC, int32_t *idx, double *dense, double *outval, int32_t *counter,
              workctr *work);

}  // namespace zelvon
