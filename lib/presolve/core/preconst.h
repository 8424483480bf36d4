// Codes, sentinels, marks and flag bits shared by every presolve unit.
//
// A presolve step returns one int: 0, an error code (10001, 10025, ...), or a status of the
// statusstr numbering (3 infeasible, 4 infeasible or unbounded, 5 unbounded; 9, 11, 16, 17 for
// the limits). prestatus() tells the two families apart, so that the driver's exit maps a
// status to the presolve status and never hands it up as an error.
#pragma once

#include <cstdint>

namespace zelvon {

inline constexpr int PRE_INFEASIBLE = 3;
inline constexpr int PRE_INFORUNBD = 4;
inline constexpr int PRE_UNBOUNDED = 5;
inline constexpr int PRE_TIMELIMIT = 9;
inline constexpr int PRE_INTERRUPTED = 11;
inline constexpr int PRE_WORKLIMIT = 16;
inline constexpr int PRE_MEMLIMIT = 17;
// The compressed build answers a method hint instead of a presolved model.
inline constexpr int PRE_METHODHINT = -1000;
// Data that cannot be mapped through a transform (crush of rows and points).
inline constexpr int PRE_NOMAP = 20000;

// True for the status codes a presolve may end with.
inline bool prestatus(int code) {
  return code == PRE_INFEASIBLE || code == PRE_INFORUNBD || code == PRE_UNBOUNDED ||
         code == PRE_TIMELIMIT || code == PRE_INTERRUPTED || code == PRE_WORKLIMIT ||
         code == PRE_MEMLIMIT;
}

// "No value" in cutoffs and budgets; "undefined" in vectors; "empty" in the row-crush vector.
inline constexpr double PRE_NOVALUE = 1e100;
inline constexpr double PRE_UNDEF = 1e101;
inline constexpr double PRE_EMPTY = 1e-200;
// Bounds at or beyond this magnitude are infinite in interval and replay arithmetic.
inline constexpr double PRE_INF = 1e30;
// The step limit that never stops.
inline constexpr int32_t PRE_STEPMAX = 2000000000;
// Matrix entries of at most this magnitude never enter the working matrix.
inline constexpr double PRE_TINY = 1e-13;
// Zero band of objective coefficients, right-hand sides and integrality tests.
inline constexpr double PRE_ZERO = 1e-10;
// Outward rounding of inexact activity sums: one unit in the last place.
inline constexpr double PRE_ULPUP = 1.0 + 0x1p-52;
inline constexpr double PRE_ULPDOWN = 1.0 - 0x1p-52;

// Column flag bits (prewmodel::colflags).
inline constexpr int32_t PRE_FSOS1 = 0x1;
inline constexpr int32_t PRE_FSOS2 = 0x2;
inline constexpr int32_t PRE_FSEMI = 0x4;
inline constexpr int32_t PRE_FQOBJ = 0x8;
inline constexpr int32_t PRE_FQCQUAD = 0x10;
inline constexpr int32_t PRE_FQCLIN = 0x20;
inline constexpr int32_t PRE_FPRIO = 0x40;
inline constexpr int32_t PRE_FPWL = 0x80;
inline constexpr int32_t PRE_FGEN = 0x100;
inline constexpr int32_t PRE_FGEN2 = 0x200;
inline constexpr int32_t PRE_FNLCON = 0x400;
inline constexpr int32_t PRE_FNLOBJ = 0x800;
inline constexpr int32_t PRE_FAUX = 0x1000;
// Member of a second-order cone: the column keeps its place and passes to the presolved model,
// where its cone is rebuilt over the presolved indices.
inline constexpr int32_t PRE_FCONE = 0x2000;
// Flags that still let a fixed column leave the model.
inline constexpr int32_t PRE_FREMOVABLE = PRE_FQOBJ | PRE_FPWL;

// Marks of removed columns (prewmodel::colcnt below 0). One set for every reduction; the
// transform's column map translates them (pretransmark) into the map's own convention, where
// -1 and -2 mean "removed, nonbasic" and -(r + 3) means "removed, basic in row r's position".
enum precolmark : int32_t {
  PRE_COLEMPTY = -1,   // fixed as an empty column
  PRE_COLFIXED = -2,   // removed, fixed at a value or with its rows, and recorded
  PRE_COLSUBST = -3,   // substituted by another column (x_j = a x_k + b)
  PRE_COLPARITY = -4,  // removed as the parity column of an XOR system
  PRE_COLROWBASE = -5  // -(r + 5): substituted through row r, basic in its position
};
inline constexpr int32_t precolsubstrow(int32_t r) { return -(r + 5); }

// Marks of removed rows (prewmodel::rowcnt below 0); the row map keeps them as they are:
// -1 and -2 leave the row's logical basic, -3 and below nonbasic.
enum prerowmark : int32_t {
  PRE_ROWDELNEG = -1,  // deleted by predelrowneg (empty, singleton, parity)
  PRE_ROWDROP = -2,    // dropped: redundant, free, lazy, or with a column
  PRE_ROWSUBST = -3,   // removed with a substituted singleton column
  PRE_ROWDEFBASE = -3  // -(k + 3): defines column k of a collapsed homogeneous system
};

}  // namespace zelvon
