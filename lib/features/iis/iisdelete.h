// The deletion strategies of the general IIS algorithm and the structural reductions they
// interleave. Each works on the state of one IIS computation: the members (the candidate set
// that shrinks to the IIS), the elements confirmed to belong to it, and the records from which
// group sizes and the size estimate are derived. Every test solves a restricted copy.
//
// Elements inside a pass: a constraint is its position (n and above); the lower bound of
// variable j is j and its upper bound ~j.
#pragma once

#include <cstdint>
#include <vector>

#include "features/iis/iisestimate.h"
#include "features/iis/iisutil.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// A ring of recent tests: work spent and the candidate counts of constraints and bounds after
// each; the measure holds the means over the entries held.
struct iisworkring {
  int32_t cap = 20;
  int32_t pos = -1;
  int32_t wrapped = 0;
  std::vector<double> work;
  std::vector<int32_t> constrs, bounds;
};
struct iismeasure {
  double mean[3] = {0, 0, 0};  // work per test, constraint count, bound count
};

struct iiscontext {
  ZLVmodel *model = nullptr;
  workctr *limits = nullptr;
  int32_t n = 0;
  int64_t total = 0;
  int32_t *members = nullptr;
  int32_t *confirmed = nullptr;
  int32_t *snapshot = nullptr;  // the last verified infeasible members (check mode only)
  int32_t *scratch = nullptr;   // inconclusive tests per element position
  int32_t guess[2] = {-1, -1};
  double sharednodes = 0;  // node count of the last test that ended infeasible
  int32_t iterword = -1;   // component count of the last split that dropped nothing
  iishistory history;
  iisestimatestate estimate;
  iisworkring ring20, ringsmall;
  iismeasure seqmeasure, parmeasure;
  int mark = -1;  // progress display interval
  int threads = 1;
  iisrows *rows = nullptr;  // linear rows in activity <= rhs form
};

// Element helpers.
bool iisismember(const iiscontext &c, const int32_t *set, int64_t e);
void iissetin(const iiscontext &c, int32_t *set, int64_t e);
void iisclear(const iiscontext &c, int32_t *set, int64_t e);
// counts[0..3]: confirmed constraints, confirmed bounds, member constraints, member bounds.
void iiscontextcounts(const iiscontext &c, int counts[4]);

// One test of a set; *outcome 2 feasible, 3 infeasible, 8 node limit, 12 numeric trouble, 0
// otherwise. x (optional) receives the point of a feasible test, work the work it spent.
int iistest(iiscontext &c, const int32_t *set, double nodelimit, int relay, int32_t *outcome,
            double *nodecount, std::vector<double> *x, double *work);
// Saves the members as verified infeasible (check mode).
void iissavesnapshot(iiscontext &c);
void iiscontextprogress(iiscontext &c, int force);

void iiswindowavg(iisworkring &ring, const double *work, const int32_t *constrs,
                  const int32_t *bounds, int32_t count, iismeasure &measure);
void iisblocksizeadapt(int32_t *guess, int64_t a, int64_t b, int64_t r, int64_t e, int64_t f,
                       int64_t g);
// Candidate list of a pass: open elements, fewer inconclusive tests first, random among equals.
int iisorder(iiscontext &c, int pass, std::vector<int64_t> &list);
void iisprunebounds(iiscontext &c);
int iisviolfirst(iiscontext &c, double nodelimit, const std::vector<double> &x, int limit);
// The guess after a test: the update rule while the history is short, the estimate after.
void iisguessupdate(iiscontext &c, int pass, const iistestrec *records, int32_t count,
                    int64_t reference, int64_t tests, int64_t feasibles, int64_t group);

int iisseqdelete(iiscontext &c, double nodelimit, int pass, int64_t grouplimit, int *trouble,
                 int64_t *listlength, int64_t *tests, int64_t *inconclusive);
int iisparalleldelete(iiscontext &c, double nodelimit, int pass, int64_t grouplimit,
                      int64_t *listlength, int64_t *tested, int64_t *inconclusive);
int iisgroupdelete(iiscontext &c, double nodelimit, int pass, int64_t grouplimit,
                   int64_t *rounds);

// Check mode: after a solve of the members, an infeasible result is saved as the snapshot; a
// feasible one restores the snapshot (*changed 1), or fails with 10014 when the snapshot itself
// turned feasible.
int iischeckresult(iiscontext &c, int32_t status, int *changed);
int iisverify(iiscontext &c, int *changed);

// Structural reductions of the constraint pass.
int iiscompsplit(iiscontext &c, double nodelimit);
int iiscompkeep(iiscontext &c, int64_t element);
int iisseparator(iiscontext &c, double nodelimit);
int iisneighbourhood(iiscontext &c, double nodelimit);

// Propagation filters. iispropfilter takes the member rows by length (longest first when
// descending), drops rows implied by the member bounds and the rows before them, and every row
// after the first that the propagated bounds prove infeasible. iisboundfilter drops member
// bounds implied by a member row and bounds that stay. Confirmed elements stay. 0 or 10001.
int iispropfilter(iiscontext &c, bool descending);
int iisboundfilter(iiscontext &c);

}  // namespace zelvon
