// The local system of a derived-column candidate and its enumeration, shared by the two
// derived-column reductions of the main presolve.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct prewmodel;

// The candidate's rows, one local row each in its column-list order, read as
// x {sense} constant + sum of the terms; terms are stored by listed neighbour (positions
// start[p] .. start[p+1]-1 of lrow/coef). A constant of +-1e100 is an infinite one.
struct prederivedlocal {
  std::vector<int32_t> start;
  std::vector<int32_t> lrow;
  std::vector<double> coef;
  std::vector<double> constant;
  std::vector<char> senses;  // '<' an upper bound of x, '>' a lower bound, '=' both
};

// Builds the local system of x with its first t neighbours listed (pos: a neighbour's index in
// nbr, -1 for other columns); the other neighbours are folded into the constants at their worst
// value by their counts. Both count arrays NULL: every neighbour is listed.
void prederivedsys(const prewmodel *w, int32_t x, int32_t t, const int32_t *nbr, const int32_t *pos,
                   const int32_t *negeq, const int32_t *poseq, prederivedlocal *sys, double *units);
// Enumerates the combinations of the listed neighbours' values (odometer, the last changing
// fastest) and counts those that leave x no value; with masks, their bit masks are stored
// (neighbour p is bit t-1-p, set at a value above 0.5), else it stops at the first.
void prederivedenum(double intfeastol, const prewmodel *w, int32_t x, int32_t t, const int32_t *nbr,
                    int32_t *nfail, std::vector<uint32_t> *masks, const prederivedlocal &sys,
                    double *units);
// Merges failing combinations (values, all t bits cared for) into cubes in place; care
// receives each cube's cared bits.
void prederivedcubes(int32_t t, std::vector<uint32_t> *value, std::vector<uint32_t> *care,
                     double *units);
// Moves x's objective into the other columns of row and the objective constant.
void preobjviarow(prewmodel *w, int32_t row, int32_t x, double *units);

}  // namespace zelvon
