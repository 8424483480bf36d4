// The tunable parameters of the tuning tool: the static table of tunable parameters with their
// tuning ranges, model codes and selection weights, the implications between parameters, the
// value lists, and the list `tuneparamlist` that one tuning call builds from them (or from the
// user's tuning ranges), with its selection weights and the weighted draw of one parameter value.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct tunerun;
struct tunerundetail;

// Model types of a tuning call: 0 local optimization, 1 LP, 2 QP, 3 QCP, 4 MILP, 5 MIQP, 6 MIQCP.
// A parameter with model code c applies to model type m when 0 <= c <= m, or c = -1 and m = 1.
bool tunecodeeligible(int modelcode, int modeltype);

// One row of the static table of tunable parameters. Marker rows ("EndPublic", "End") have all
// other columns 0.
struct tuneparamrow {
  const char *name;
  int32_t modelcode;
  int32_t type;  // 1 integer, 2 double
  double minimum;
  double maximum;
  double dflt;  // shown by ZLVtuneparamsPrint only
  double weight;
};

// Rows in table order: 43 public rows, "EndPublic", 112 further rows, "End".
inline constexpr int TUNE_NUMPUBLIC = 43;
inline constexpr int TUNE_NUMROWS = 157;
// The table; the rows after "EndPublic" take the type, range and default of their parameter
// unless the tuning range is narrower.
const tuneparamrow *tuneparaminfo();

// When the trigger parameter holds the trigger value, the implied parameter has no effect and
// must hold the implied value.
struct paramimplication {
  const char *trigger;
  double triggervalue;
  const char *implied;
  double impliedvalue;
};
inline constexpr int TUNE_NUMIMPLICATIONS = 27;
extern const paramimplication paramimplicationinfo[TUNE_NUMIMPLICATIONS];

// A list of promising values of one parameter; weights null means equally likely.
struct tunevaluelist {
  const char *name;
  int32_t count;
  const double *values;
  const double *weights;
};
inline constexpr int TUNE_NUMVALUELISTS = 14;
extern const tunevaluelist tunevaluelists[TUNE_NUMVALUELISTS];

// One tunable parameter of a tuning call.
struct tuneparam {
  char *name;  // owned copy
  int32_t modelcode;
  int32_t type;  // 1 integer, 2 double
  double lower;
  double upper;
  double dflt;    // from the parameter table
  double weight;  // > 0 may be drawn, 0 never drawn, -1 fixed by the user or by an implication
  int32_t parindex;
  double base;  // the default, or the user's fixed value
  int32_t numvalues;  // 0: the whole range
  double *values;
  double *valueprobs;
};

// Positions of the trigger and the implied entry in the list.
struct tuneimpl {
  int32_t trigger;
  int32_t implied;
  double triggervalue;
  double impliedvalue;
};

struct tuneparamlist {
  tuneparam *entries;
  double *probs;  // one selection probability per entry
  int32_t count;
  int32_t capacity;
  int32_t numselectable;  // entries with a positive probability
  int32_t userlist;       // 1 when the list came from the user's tuning ranges
  tuneimpl *impls;
  int32_t numimpls;
};

// Builds the list from the user's tuning ranges when the environment holds some, else from the
// table (the public rows, all rows with ZELV_PAR_TUNEALLPARAMS) and the value lists.
int tuneparamlistbuild(ZLVenv *env, tuneparamlist **listP);
void tuneparamlistfree(ZLVenv *env, tuneparamlist **listP);

// Appends one entry (the caller has made room); a range that is empty after intersecting with
// the parameter's range is logged ("Ignore parameter ...") and left out.
int tuneparamadd(ZLVenv *env, tuneparamlist *list, int modelcode, int parindex, int count,
                 const double *values, double lower, double upper, double weight,
                 const double *valueweights);
// Replaces the value list of an entry (values clamped into its range).
int tuneparamvalues(ZLVenv *env, tuneparam *entry, int count, const double *values,
                    const double *valueweights);
// Does nothing when the name is not in the list.
int tuneparamvaluesbyname(ZLVenv *env, tuneparamlist *list, const char *name, int count,
                          const double *values, const double *valueweights);
// Sets the weight of the named entry unless its weight is negative.
void tuneparamweightbyname(tuneparam *entries, int count, const char *name, double weight);
// Position of the named entry (case-insensitive, whole name) or -1.
int tuneparamfind(const tuneparamlist *list, const char *name);

// Appends, with weight 0, every tunable parameter that the base-settings environment holds at a
// non-default value and that the list lacks.
int tuneparamaddbase(ZLVenv *env, tuneparamlist *list, ZLVenv *baseenv);
// The implications whose both parameters are in the list.
int tuneimplbuild(ZLVenv *env, tuneparamlist *list);
// Fixes the parameters the user set, with their implications, and computes the selection
// probabilities for the model type.
int tuneweightsinit(ZLVenv *env, tuneparamlist *list, int multiobj, int modeltype);
// Adapts the weights and value lists of a MIP to what its baseline runs showed.
int tuneweightsbystats(ZLVenv *env, tuneparamlist *list, int nruns, tunerun *const *runs,
                       tunerundetail *const *details, int numnumeric, int modeltype);
// Selection probabilities from the weights for the model type.
void tuneprobsupdate(tuneparamlist *list, int modeltype);
// The position at which u, reduced by each probability in turn, first drops to 0 or below.
// Entries of probability 0 are never chosen (not even for u = 0); when rounding leaves u above 0
// after the last entry, the last entry of positive probability. -1 when no probability is
// positive.
int tunewalkprobs(const double *probs, int count, double u);
// Draws one entry by its probability and a value for it.
void tuneparampick(const tuneparamlist *list, uint64_t *rng, int *position, double *value);

}  // namespace zelvon
