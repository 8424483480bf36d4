/*
 * Keeps the list of parameters that tuning may vary and draws random parameter changes from it.
 * tuneparamlistbuild fills the list from the user's ranges or, without any, from the built-in
 * table; tuneparamaddbase can append parameters that a base setting changed. tuneimplbuild must
 * run before tuneweightsinit, which reads the implications to drop entries that a fixed parameter
 * makes pointless. Weights are relative: positive ones take part in draws, 0 takes an entry out,
 * and -1 locks it out for good. tuneprobsupdate turns weights into the probabilities that
 * tuneparampick reads, so it has to follow a change of weights.
 */
#include "features/tune/tuneparams.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/params/partable.h"
#include "features/tune/tune.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunemetrics.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"

namespace zelvon {

// A row's code is the lowest model type it applies to, so code 4 fits types 4, 5 and 6 but not 1.
// Code -1 is the exception and fits type 1 alone.
bool tunecodeeligible(int modelcode, int modeltype) {
  return (modelcode >= 0 && modelcode <= modeltype) || (modelcode == -1 && modeltype == 1);
}

namespace {

// Upper end for parameters that count something. It stays below the largest int32_t, so a value
// drawn up to it still fits an integer parameter.
constexpr double kCount = 2000000000.0;

// A row after "EndPublic": its parameter, model code and weight, and the narrower tuning range
// when the row has one (else the parameter's own type, range and default are used).
struct hiddenrow {
  parid id;
  int32_t modelcode;
  double weight;
  // When false, the four fields below are placeholders and tuneparamtable reads the parameter's
  // own definition instead.
  bool narrower;
  int32_t type;
  double minimum;
  double maximum;
  double dflt;
};

// A row without its own range. A weight of 0 keeps the parameter in the list but out of the random
// draw, because tuneprobsupdate gives it probability 0.
constexpr hiddenrow H(parid id, int32_t code, double weight = 30) {
  return {id, code, weight, false, 0, 0, 0, 0};
}
// A row with its own range. The range can only narrow the parameter's, since tuneparamadd
// intersects the two.
constexpr hiddenrow N(parid id, int32_t code, int32_t type, double lo, double hi, double dflt) {
  return {id, code, 30, true, type, lo, hi, dflt};
}

// Columns are name, model code, type (1 for integer, 2 for double), minimum, maximum, default and
// weight. The weight only matters relative to the other eligible rows. The row count must match
// TUNE_NUMPUBLIC: a surplus row does not compile, and a shortfall leaves rows with a null name
// that the string compares would read.
constexpr tuneparamrow kPublic[TUNE_NUMPUBLIC] = {
    {"Presolve", 0, 1, -1, 2, -1, 100},
    {"PrePasses", 0, 1, -1, 8, -1, 50},
    {"Aggregate", 1, 1, 0, 2, 1, 50},
    {"AggFill", 1, 1, -1, 1000, -1, 50},
    {"PreDepRow", 0, 1, -1, 1, -1, 10},
    {"PreDual", 1, 1, -1, 1, -1, 10},
    {"PreSparsify", 0, 1, -1, 2, -1, 40},
    {"PreMIQCPForm", 6, 1, -1, 2, -1, 20},
    {"Method", 1, 1, -1, 7, -1, 60},
    {"NormAdjust", 1, 1, -1, 3, -1, 30},
    {"SimplexPricing", 1, 1, -1, 3, -1, 30},
    {"DegenMoves", 4, 1, -1, 3, -1, 30},
    {"Cuts", 4, 1, -1, 3, -1, 80},
    {"CutPasses", 4, 1, -1, kCount, -1, 50},
    {"GomoryPasses", 4, 1, -1, kCount, -1, 30},
    {"ZeroHalfCuts", 4, 1, -1, 2, -1, 10},
    {"CoverCuts", 4, 1, -1, 2, -1, 10},
    {"FlowCoverCuts", 4, 1, -1, 2, -1, 10},
    {"MIRCuts", 4, 1, -1, 2, -1, 10},
    {"StrongCGCuts", 4, 1, -1, 2, -1, 10},
    {"LiftProjectCuts", 4, 1, -1, 2, -1, 10},
    {"RLTCuts", 5, 1, -1, 2, -1, 10},
    {"OBBT", 4, 1, -1, 3, -1, 30},
    {"Disconnected", 4, 1, -1, 2, -1, 30},
    {"Heuristics", 4, 2, 0, 1, 0.05, 100},
    {"MinRelNodes", 4, 1, -1, kCount, -1, 10},
    {"PumpPasses", 4, 1, -1, kCount, -1, 10},
    {"ZeroObjNodes", 4, 1, -1, kCount, -1, 10},
    {"RINS", 4, 1, -1, kCount, -1, 50},
    {"NoRelTreeHeur", 4, 1, -1, 3, -1, 50},
    {"NoRelHeurTime", 4, 2, 0, 1e100, 0, 0},
    {"VarBranch", 4, 1, -1, 3, -1, 50},
    {"Symmetry", 4, 1, -1, 2, -1, 50},
    {"BranchDir", 4, 1, -1, 1, 0, 50},
    {"ScaleFlag", 1, 1, -1, 3, -1, 50},
    {"ObjScale", 1, 2, -1, 1e100, 0, 10},
    {"PreQLinearize", 5, 1, -1, 2, -1, 50},
    {"MIQCPMethod", 6, 1, -1, 1, -1, 50},
    {"MIPFocus", 4, 1, 0, 3, 0, 100},
    {"NumericFocus", 0, 1, 0, 3, 0, 30},
    {"IntegralityFocus", 4, 1, 0, 1, 0, 30},
    {"MultiObjMethod", 1, 1, -1, 2, -1, 100},
    {"MultiObjPre", 1, 1, -1, 2, -1, 100},
};

// The 2 stands for the marker rows "EndPublic" and "End", which sit in the same table. Adding a
// row to kHidden therefore means raising TUNE_NUMROWS too.
constexpr int kNumHidden = TUNE_NUMROWS - TUNE_NUMPUBLIC - 2;

constexpr hiddenrow kHidden[kNumHidden] = {
    H(P_Quad, 1),
    H(P_SiftMethod, 1),
    H(P_Sifting, 1),
    N(P_BarCorrectors, 1, 1, -1, 100, -1),
    H(P_BarHomogeneous, 1),
    H(P_BarOrder, 1),
    H(P_Crossover, 1),
    H(P_CrossoverBasis, 1),
    N(P_NodeMethod, 4, 1, -1, 2, -1),
    N(P_SubMIPNodes, 4, 1, 0, 10000, 500),
    N(P_CutAggPasses, 4, 1, -1, 100, -1),
    H(P_CliqueCuts, 4),
    H(P_FlowPathCuts, 4),
    H(P_GUBCoverCuts, 4),
    H(P_ImpliedCuts, 4),
    H(P_ProjImpliedCuts, 4),
    H(P_MIPSepCuts, 4),
    H(P_NetworkCuts, 4),
    H(P_SubMIPCuts, 4),
    H(P_ModKCuts, 4),
    H(P_DualReductions, 1),
    H(P_InfUnbdInfo, 1),
    H(P_PreCrush, 1),
    N(P_NLPHeur, 2, 1, 0, 1, 1),
    H(P_ZELV_PAR_PRIMDUALSWITCH, 1),
    H(P_ZELV_PAR_PRIMALPARTIAL, 1),
    H(P_ZELV_PAR_SIMPLEXENDFAC, 1),
    H(P_ZELV_PAR_EXACTNORM, 1, 0),
    H(P_ZELV_PAR_WARMBASIS, 1),
    N(P_ZELV_PAR_MIPLIM, 4, 2, 0, 100000, 510),
    H(P_ZELV_PAR_NODEPRE, 4),
    H(P_ZELV_PAR_ROOTBOUNDPROP, 4),
    H(P_ZELV_PAR_OBJCUT, 4, 0),
    H(P_ZELV_PAR_IMPLIEDINT, 4),
    N(P_ZELV_PAR_NETIMPLIED, 4, 1, 0, 1, 0),
    H(P_ZELV_PAR_PREPROBE, 4),
    H(P_ZELV_PAR_PREPROBE0, 4),
    H(P_ZELV_PAR_PRETWOROWS, 4),
    H(P_ZELV_PAR_PREBOUND, 1),
    H(P_ZELV_PAR_PREDOMINATE, 4),
    H(P_ZELV_PAR_PRECOEFFICIENT, 4),
    H(P_ZELV_PAR_PRECLIQUE, 4),
    H(P_ZELV_PAR_PRECLIQSUB, 4),
    H(P_ZELV_PAR_PRESUBSUME, 4),
    H(P_ZELV_PAR_PREDUALSLACK, 4),
    H(P_ZELV_PAR_PREPARALLEL, 1),
    H(P_ZELV_PAR_RELAXPREP, 4),
    H(P_ZELV_PAR_PRESINGLECOL, 1),
    H(P_ZELV_PAR_PRESPLITROWS, 1),
    H(P_ZELV_PAR_QCAGG, 6),
    H(P_ZELV_PAR_QPSDADJUST, 4),
    H(P_ZELV_PAR_SOLREDUCTION, 4),
    H(P_ZELV_PAR_NONDEGENFLIP, 1),
    H(P_ZELV_PAR_UNSCALEDVIO, 1),
    H(P_ZELV_PAR_SIMPLEXCRASH, 1),
    N(P_ZELV_PAR_STMPFIXES, 1, 1, 0, 1000, 100),
    H(P_ZELV_PAR_INTBASIS, 4, 0),
    H(P_ZELV_PAR_ZLVCUT1, 4),
    H(P_ZELV_PAR_SYMMCUT, 4),
    H(P_ZELV_PAR_SYMMFIXPASSES, 4),
    H(P_ZELV_PAR_PRECANCEL, 4),
    H(P_ZELV_PAR_DISJOINT, 4),
    H(P_ZELV_PAR_PREPOWER, 4),
    N(P_ZELV_PAR_GREEDYHEUR, 4, 1, 0, 1000, 0),
    H(P_ZELV_PAR_PREPREHEUR, 4),
    H(P_ZELV_PAR_QUICKDIVE, 4),
    H(P_ZELV_PAR_NOIMPLIED, 4),
    H(P_ZELV_PAR_BARLOOSE, 1),
    H(P_ZELV_PAR_BARDENSEGS, 1),
    H(P_ZELV_PAR_BARQUICKSTART, 1),
    H(P_ZELV_PAR_BARSTART, 1),
    H(P_ZELV_PAR_BARUNBD, 1),
    H(P_ZELV_PAR_INFPROP, 4),
    H(P_ZELV_PAR_QPREDUCE, 5),
    H(P_ZELV_PAR_FORCEQP, 4, 0),
    H(P_ZELV_PAR_FORCESOCP, -1),
    N(P_ZELV_PAR_ROOTHELPER, 4, 1, -1, 3, -1),
    H(P_ZELV_PAR_FEASHELPER, 4),
    H(P_ZELV_PAR_ROOTPROBE, 4),
    H(P_ZELV_PAR_NODEPROBE, 4),
    N(P_ZELV_PAR_RCFIX, 4, 1, 0, 1, 1),
    H(P_ZELV_PAR_SBFIX, 4),
    H(P_ZELV_PAR_MIPBDSTRENGTH, 4),
    H(P_ZELV_PAR_MIPCOESTRENGTH, 4),
    H(P_ZELV_PAR_PARPRE, 4, 0),
    H(P_ZELV_PAR_IMPLICITEQ, 4),
    H(P_ZELV_PAR_ONEROWLP, 4),
    H(P_ZELV_PAR_CUTLIFT, 4, 0),
    H(P_ZELV_PAR_PROBECUTS, 4),
    H(P_ZELV_PAR_MIPCLEANUP, 4),
    H(P_ZELV_PAR_RECROSSOVER, 1),
    H(P_ZELV_PAR_FIXEDCHARGE, 4),
    H(P_ZELV_PAR_CROSSOVERLU, 1),
    N(P_ZELV_PAR_LUINTERVAL, 4, 1, 0, 100000, 0),
    N(P_ZELV_PAR_INFPROOF, 4, 1, -1, 1, -1),
    H(P_ZELV_PAR_BINHEUR, 4),
    H(P_ZELV_PAR_SLAMHEUR, 4),
    H(P_ZELV_PAR_INT2BINNODES, 4),
    H(P_ZELV_PAR_PREGUBPROBE, 4),
    N(P_ZELV_PAR_PRETRANSRED, 4, 1, 0, 1, 1),
    H(P_ZELV_PAR_CUTDENSEFAC, 4),
    H(P_ZELV_PAR_FORCEHEUR, 4),
    H(P_ZELV_PAR_CROSSOVERADJ, 4),
    H(P_ZELV_PAR_PRECONNECTED, 4),
    H(P_ZELV_PAR_PRELIFTGROW, 4),
    H(P_ZELV_PAR_PLPCONCURRENT, 1),
    H(P_ZELV_PAR_PAIRVARCUT, 4),
    H(P_ZELV_PAR_WIDESPLITCUTS, 4),
    H(P_ZELV_PAR_SYMMTRANS, 4),
    H(P_ZELV_PAR_PREKNAPLIFTLEN, 4),
    H(P_ZELV_PAR_PAIRVARS, 4),
    N(P_ZELV_PAR_PRESYMMPASSES, 1, 1, -2, kCount, -1),
};

// Lays out the public rows, "EndPublic", the hidden rows and "End", which together fill
// TUNE_NUMROWS entries exactly. It is built at run time because the hidden rows take their names,
// and mostly their ranges, from parinit.
struct tuneparamtable {
  tuneparamrow rows[TUNE_NUMROWS];
  tuneparamtable() {
    int r = 0;
    for (const tuneparamrow &row : kPublic) rows[r++] = row;
    rows[r++] = {"EndPublic", 0, 0, 0, 0, 0, 0};
    for (const hiddenrow &h : kHidden) {
      // Indexes parinit by parameter id, so parinit must be ordered by parid.
      const parentry &par = parinit[h.id];
      if (h.narrower) {
        rows[r++] = {par.name, h.modelcode, h.type, h.minimum, h.maximum, h.dflt, h.weight};
      } else {
        rows[r++] = {par.name, h.modelcode, par.type, par.minimum, par.maximum, par.dflt, h.weight};
      }
    }
    rows[r] = {"End", 0, 0, 0, 0, 0, 0};
  }
};

// Candidate values for parameters whose full range is too wide or too uneven to draw from
// uniformly. CutPasses, for instance, may go up to 2000000000, but a draw picks one of these five.
constexpr double kCutPasses[] = {-1, 1, 3, 5, 10};
constexpr double kPrePasses[] = {-1, 1, 2, 3, 5};
constexpr double kAggFill[] = {-1, 0, 10, 100, 1000};
constexpr double kGomoryPasses[] = {-1, 0, 1, 5, 15};
constexpr double kHeuristics[] = {0, 0.001, 0.05, 0.2, 0.5};
constexpr double kMinRelNodes[] = {-1, 100, 500, 2500};
constexpr double kPumpPasses[] = {-1, 10, 25, 50};
constexpr double kZeroObjNodes[] = {-1, 100, 500, 2500};
constexpr double kRINS[] = {-1, 0, 100, 500, 2500};
constexpr double kObjScale[] = {-1, -0.5, 0};
constexpr double kVarBranch[] = {-1, 0, 1, 3};
// Weights pair with the values by position: here value 1 gets 0.4 and the others 0.2. A value
// added to one array needs its weight in the other.
constexpr double kVarBranchW[] = {0.2, 0.2, 0.4, 0.2};
constexpr double kMIPFocus[] = {0, 1, 2, 3};
constexpr double kMIPFocusW[] = {0.2, 0.3, 0.4, 0.1};
constexpr double kDegenMoves[] = {-1, 0, 1, 3};
constexpr double kDegenMovesW[] = {0.3, 0.5, 0.1, 0.1};
constexpr double kMethod[] = {-1, 0, 1, 2, 6, 7};
constexpr double kMethodW[] = {0.225, 0.225, 0.225, 0.225, 0.05, 0.05};

// Value weights that CutPasses gets when the baseline of a MIP explores few nodes.
constexpr double kCutPassesFewNodesW[] = {0.2, 0.5, 0.1, 0.1, 0.1};

// The value of parameter row `row` in the environment (integers as doubles).
double paramvalue(ZLVenv *env, int row) {
  // Any type other than PT_INT is read as a double, so the row must belong to a numeric parameter.
  const parinfo &info = env->pars->info[row];
  const parslot *slot = parslotof(env, &info);
  return info.type == PT_INT ? static_cast<double>(slot->i) : slot->d;
}

}  // namespace

// The table is built on the first call, which C++ makes thread-safe for a local static, and the
// returned pointer stays valid while the program runs.
const tuneparamrow *tuneparaminfo() {
  static const tuneparamtable table;
  return table.rows;
}

// The count comes from the array itself, so a list can grow without a second edit. The null
// weights make tuneparamvalues give equal probabilities.
#define VL(name, values) {name, static_cast<int32_t>(std::size(values)), values, nullptr}
// Only the length of values is taken, so a shorter weights array would be read past its end.
#define VLW(name, values, weights) \
  {name, static_cast<int32_t>(std::size(values)), values, weights}
// buildfromtable applies these by name after the entries exist. A user's own list does not get
// them.
const tunevaluelist tunevaluelists[TUNE_NUMVALUELISTS] = {
    VL("CutPasses", kCutPasses),
    VL("PrePasses", kPrePasses),
    VL("AggFill", kAggFill),
    VL("GomoryPasses", kGomoryPasses),
    VL("Heuristics", kHeuristics),
    VL("MinRelNodes", kMinRelNodes),
    VL("PumpPasses", kPumpPasses),
    VL("ZeroObjNodes", kZeroObjNodes),
    VL("RINS", kRINS),
    VL("ObjScale", kObjScale),
    VLW("VarBranch", kVarBranch, kVarBranchW),
    VLW("MIPFocus", kMIPFocus, kMIPFocusW),
    VLW("DegenMoves", kDegenMoves, kDegenMovesW),
    VLW("Method", kMethod, kMethodW),
};
#undef VL
#undef VLW

// Each row reads: when the trigger has this value, the implied parameter has no effect of its own
// and belongs at the implied value. With Method fixed at 2, tuneweightsinit takes both NormAdjust
// and SimplexPricing out of the draw; with Method fixed at 0, only NormAdjust.
const paramimplication paramimplicationinfo[TUNE_NUMIMPLICATIONS] = {
    {"Method", 2, "NormAdjust", -1},       {"Method", 0, "NormAdjust", -1},
    {"Method", 6, "NormAdjust", -1},       {"Method", 7, "NormAdjust", -1},
    {"Method", 2, "SimplexPricing", -1},   {"Method", 6, "SimplexPricing", -1},
    {"Method", 7, "SimplexPricing", -1},   {"Cuts", 0, "CutPasses", -1},
    {"Cuts", 0, "GomoryPasses", -1},       {"Cuts", 0, "ZeroHalfCuts", -1},
    {"Cuts", 0, "CoverCuts", -1},          {"Cuts", 0, "FlowCoverCuts", -1},
    {"Cuts", 0, "MIRCuts", -1},            {"Cuts", 0, "StrongCGCuts", -1},
    {"Cuts", 0, "LiftProjectCuts", -1},    {"Cuts", 0, "RLTCuts", -1},
    {"Presolve", 0, "PrePasses", -1},      {"Presolve", 0, "AggFill", -1},
    {"Presolve", 0, "Aggregate", 1},       {"Presolve", 0, "PreDepRow", -1},
    {"Presolve", 0, "PreDual", -1},        {"Presolve", 0, "PreSparsify", -1},
    {"Heuristics", 0, "MinRelNodes", -1},  {"Heuristics", 0, "PumpPasses", -1},
    {"Heuristics", 0, "ZeroObjNodes", -1}, {"Heuristics", 0, "RINS", -1},
    {"Aggregate", 0, "AggFill", -1},
};

// ---- The list ----

void tuneparamlistfree(ZLVenv *env, tuneparamlist **listP) {
  // Accepts a null pointer or an already freed list, and also a half-built one, which is how
  // tuneparamlistbuild cleans up after an error.
  if (listP == nullptr || *listP == nullptr) return;
  tuneparamlist *list = *listP;
  if (list->entries != nullptr) {
    for (int32_t k = 0; k < list->count; ++k) {
      envfree(env, list->entries[k].name);
      envfree(env, list->entries[k].values);
      envfree(env, list->entries[k].valueprobs);
    }
  }
  envfree(env, list->entries);
  envfree(env, list->probs);
  envfree(env, list->impls);
  envfree(env, list);
  *listP = nullptr;
}

// Grows the entry and probability arrays to hold at least capacity entries.
static int listreserve(ZLVenv *env, tuneparamlist *list, int capacity) {
  // The capacity is raised only once both arrays have grown. If the second allocation fails, the
  // list still holds valid pointers and its old capacity, so it can be freed normally.
  if (capacity <= list->capacity) return 0;
  auto *entries = static_cast<tuneparam *>(
      envrealloc(env, list->entries, static_cast<size_t>(capacity) * sizeof(tuneparam)));
  if (entries == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  list->entries = entries;
  // New slots start zeroed, so they hold no stray pointers.
  std::memset(entries + list->capacity, 0,
              static_cast<size_t>(capacity - list->capacity) * sizeof(tuneparam));
  auto *probs = static_cast<double *>(
      envrealloc(env, list->probs, static_cast<size_t>(capacity) * sizeof(double)));
  if (probs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  list->probs = probs;
  for (int k = list->capacity; k < capacity; ++k) probs[k] = 0.0;
  list->capacity = capacity;
  return 0;
}

// Replaces the entry's candidate values. A count of 0 or null values leaves the entry without a
// list, and tuneparampick then draws from its whole range. The old arrays are freed first, so the
// arguments must not point into them.
int tuneparamvalues(ZLVenv *env, tuneparam *entry, int count, const double *values,
                    const double *valueweights) {
  envfree(env, entry->values);
  envfree(env, entry->valueprobs);
  entry->values = nullptr;
  entry->valueprobs = nullptr;
  entry->numvalues = 0;
  if (count <= 0 || values == nullptr) return 0;
  auto *vals = static_cast<double *>(envmalloc(env, static_cast<size_t>(count) * sizeof(double)));
  auto *probs = static_cast<double *>(envmalloc(env, static_cast<size_t>(count) * sizeof(double)));
  if (vals == nullptr || probs == nullptr) {
    envfree(env, vals);
    envfree(env, probs);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Weights count only if at least one is positive; otherwise the values share the probability
  // equally. This also keeps the sum above 0 for the division below.
  bool anypositive = false;
  if (valueweights != nullptr) {
    for (int k = 0; k < count; ++k) anypositive = anypositive || valueweights[k] > 0.0;
  }
  double sum = 0.0;
  for (int k = 0; k < count; ++k) {
    // Values outside the entry's range move to its nearest end and are not dropped. With range
    // [0,5], the list -1, 0, 10 becomes 0, 0, 5, and both zeros keep their own share.
    vals[k] = std::min(std::max(values[k], entry->lower), entry->upper);
    probs[k] = anypositive ? std::max(0.0, valueweights[k]) : 1.0 / count;
    sum += probs[k];
  }
  // Scales weights that do not yet sum to 1. Weights 2, 6 and -1 first become 2, 6 and 0 and then,
  // divided by 8, 0.25, 0.75 and 0.
  if (std::fabs(sum - 1.0) > 1e-6) {
    for (int k = 0; k < count; ++k) probs[k] /= sum;
  }
  entry->values = vals;
  entry->valueprobs = probs;
  entry->numvalues = count;
  return 0;
}

// Appends one entry whose range is the overlap of the requested range and the parameter's own,
// further capped by info.limit. Success does not mean that an entry was added: an overlap that is
// empty or a single point, such as [3,3], is logged and skipped with return code 0.
int tuneparamadd(ZLVenv *env, tuneparamlist *list, int modelcode, int parindex, int count,
                 const double *values, double lower, double upper, double weight,
                 const double *valueweights) {
  const parinfo &info = env->pars->info[parindex];
  const double lo = std::max(lower, info.minimum);
  const double hi = std::min(upper, std::min(info.maximum, info.limit));
  if (lo >= hi) {
    logmsg(env, "Ignore parameter %s for tuning with parameter range [%g,%g]\n", info.name, lower,
           upper);
    return 0;
  }
  if (list->count >= list->capacity) {
    int rc = listreserve(env, list, list->count + 1);
    if (rc != 0) return rc;
  }
  // The reference is taken after listreserve because growing may move the array; an earlier one
  // could dangle.
  tuneparam &entry = list->entries[list->count];
  entry = tuneparam{};
  const size_t len = std::strlen(info.name) + 1;
  entry.name = static_cast<char *>(envmalloc(env, len));
  if (entry.name == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(entry.name, info.name, len);
  entry.modelcode = modelcode;
  entry.type = info.type;
  entry.lower = lo;
  entry.upper = hi;
  entry.dflt = info.dflt;
  entry.weight = weight;
  entry.parindex = parindex;
  // The default is the starting base; tuneweightsinit replaces it with the environment's value for
  // fixed parameters.
  entry.base = info.dflt;
  list->probs[list->count] = 0.0;
  // Counted before the values are set, so that if that step fails, tuneparamlistfree still reaches
  // this entry and releases its name.
  list->count += 1;
  if (count > 0) return tuneparamvalues(env, &entry, count, values, valueweights);
  return 0;
}

// Returns the position of the first match or -1. Entries are only appended, so a position stays
// good for the life of the list, which the stored implications depend on.
int tuneparamfind(const tuneparamlist *list, const char *name) {
  if (list == nullptr || name == nullptr) return -1;
  for (int32_t k = 0; k < list->count; ++k) {
    if (ZLVissamestring(list->entries[k].name, name, INT_MAX)) return k;
  }
  return -1;
}

// A name that is not in the list is no error, so callers can apply a value list without checking
// whether the parameter is being tuned.
int tuneparamvaluesbyname(ZLVenv *env, tuneparamlist *list, const char *name, int count,
                          const double *values, const double *valueweights) {
  int k = tuneparamfind(list, name);
  if (k < 0) return 0;
  return tuneparamvalues(env, &list->entries[k], count, values, valueweights);
}

void tuneparamweightbyname(tuneparam *entries, int count, const char *name, double weight) {
  for (int k = 0; k < count; ++k) {
    if (ZLVissamestring(entries[k].name, name, INT_MAX)) {
      // A negative weight marks a parameter that the user fixed or that a fixed one made
      // pointless. Keeping it here lets later steps, such as tuneweightsbystats, set weights
      // freely without bringing such a parameter back into the draw.
      if (entries[k].weight >= 0.0) entries[k].weight = weight;
      return;
    }
  }
}

static int buildfromtable(ZLVenv *env, tuneparamlist *list) {
  const bool all = env->par[P_ZELV_PAR_TUNEALLPARAMS].i != 0;
  // Sized up front, without the two marker rows, so that adding entries does not reallocate one by
  // one.
  int rc = listreserve(env, list, all ? TUNE_NUMROWS - 2 : TUNE_NUMPUBLIC);
  if (rc != 0) return rc;
  const tuneparamrow *rows = tuneparaminfo();
  for (int r = 0; r < TUNE_NUMROWS; ++r) {
    const tuneparamrow &row = rows[r];
    if (std::strcmp(row.name, "End") == 0) break;
    // The marker splits the table: the rows after it are reached only when the switch for all
    // parameters is on, and the marker itself is never added.
    if (std::strcmp(row.name, "EndPublic") == 0) {
      if (!all) break;
      continue;
    }
    int index = parindex(env, row.name);
    // Rows whose name this environment does not know are passed over.
    if (index < 0) continue;
    rc = tuneparamadd(env, list, row.modelcode, index, 0, nullptr, row.minimum, row.maximum,
                      row.weight, nullptr);
    if (rc != 0) return rc;
  }
  // Runs after the loop because each value list looks up its entry by name.
  for (const tunevaluelist &vl : tunevaluelists) {
    rc = tuneparamvaluesbyname(env, list, vl.name, vl.count, vl.values, vl.weights);
    if (rc != 0) return rc;
  }
  return 0;
}

// One entry per user range, in the order the ranges were read.
static int buildfromranges(ZLVenv *env, tuneparamlist *list) {
  const tunerangestore *store = env->tuneranges;
  int rc = listreserve(env, list, store->count);
  if (rc != 0) return rc;
  // Marks the list as the user's own, which makes tuneweightsbystats leave its weights and values
  // alone.
  list->userlist = 1;
  for (int32_t k = 0; k < store->count; ++k) {
    const tunerange &range = store->ranges[k];
    // Model code 1 makes the entry eligible for every model type from 1 up. A range without
    // explicit values passes count 0 and is drawn from its interval.
    rc = tuneparamadd(env, list, 1, range.param, range.values != nullptr ? range.count : 0,
                      range.values, range.minimum, range.maximum, range.weight,
                      range.valueweights);
    if (rc != 0) return rc;
  }
  return 0;
}

// User ranges replace the built-in table entirely; the two are not merged. On success the caller
// owns the list and releases it with tuneparamlistfree; on error *listP is null.
int tuneparamlistbuild(ZLVenv *env, tuneparamlist **listP) {
  *listP = nullptr;
  // Zeroed memory matters here: the helpers rely on null arrays and zero counts at the start.
  auto *list = static_cast<tuneparamlist *>(envcalloc(env, 1, sizeof(tuneparamlist)));
  if (list == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const bool ranges = env->tuneranges != nullptr && env->tuneranges->count > 0;
  int rc = ranges ? buildfromranges(env, list) : buildfromtable(env, list);
  if (rc != 0) {
    tuneparamlistfree(env, &list);
    return rc;
  }
  *listP = list;
  return 0;
}

static bool inlist(const tuneparamlist *list, int row) {
  for (int32_t k = 0; k < list->count; ++k) {
    if (list->entries[k].parindex == row) return true;
  }
  return false;
}

// Whether the parameter may enter the list from a base setting: a numeric parameter that the
// user did not fix, that tuning may change, that the list lacks and that the base setting holds
// at a value other than its default.
static bool basechanged(ZLVenv *env, const tuneparamlist *list, ZLVenv *baseenv, int row) {
  const parinfo &info = env->pars->info[row];
  if (info.slot == 0 || (info.type != PT_INT && info.type != PT_DBL)) return false;
  if (tuneparamfixed(env->parflags[row]) || tuneparamexcluded(env, row)) return false;
  if (inlist(list, row)) return false;
  if (info.type == PT_INT) {
    // Defaults are stored as doubles, so the default is cast before the integer comparison.
    return parslotof(baseenv, &info)->i != static_cast<int32_t>(info.dflt);
  }
  return parslotof(baseenv, &info)->d != info.dflt;
}

// Counts the new entries first so that the list grows once, then adds them in a second pass over
// the same test.
int tuneparamaddbase(ZLVenv *env, tuneparamlist *list, ZLVenv *baseenv) {
  if (baseenv == nullptr) return 0;
  const int rows = env->pars->count;
  int differing = 0;
  for (int row = 0; row < rows; ++row) differing += basechanged(env, list, baseenv, row) ? 1 : 0;
  if (differing == 0) return 0;
  int rc = listreserve(env, list, list->count + differing);
  if (rc != 0) return rc;
  for (int row = 0; row < rows; ++row) {
    if (!basechanged(env, list, baseenv, row)) continue;
    const parinfo &info = env->pars->info[row];
    // Weight 0 keeps these entries out of the random draw while they still take part in the list.
    rc = tuneparamadd(env, list, 1, row, 0, nullptr, info.minimum, info.maximum, 0, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// Translates the name-based implications into list positions and keeps only those whose two
// parameters are both present. A list of just Method and NormAdjust gets 4 of them. Entries added
// later are not covered until this runs again.
int tuneimplbuild(ZLVenv *env, tuneparamlist *list) {
  // The pointer and the count are cleared before allocating, so a failure leaves an empty set and
  // not a dangling one.
  envfree(env, list->impls);
  list->impls = nullptr;
  list->numimpls = 0;
  list->impls = static_cast<tuneimpl *>(envmalloc(env, TUNE_NUMIMPLICATIONS * sizeof(tuneimpl)));
  if (list->impls == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (const paramimplication &row : paramimplicationinfo) {
    int t = tuneparamfind(list, row.trigger);
    int i = tuneparamfind(list, row.implied);
    if (t < 0 || i < 0) continue;
    list->impls[list->numimpls++] = {t, i, row.triggervalue, row.impliedvalue};
  }
  return 0;
}

// Gives each drawable entry its share of the total weight. For model type 1, entries with weights
// 60 (code 1), 80 (code 4) and 30 (code 1) get 60/90, 0 and 30/90, and numselectable is 2. With
// nothing drawable all probabilities are 0, so numselectable tells a real draw from
// tuneparampick's fallback.
void tuneprobsupdate(tuneparamlist *list, int modeltype) {
  double sum = 0.0;
  int selectable = 0;
  for (int32_t k = 0; k < list->count; ++k) {
    const tuneparam &entry = list->entries[k];
    const bool drawn = entry.weight > 0.0 && tunecodeeligible(entry.modelcode, modeltype);
    list->probs[k] = drawn ? entry.weight : 0.0;
    if (drawn) {
      sum += entry.weight;
      selectable += 1;
    }
  }
  list->numselectable = selectable;
  if (selectable > 0) {
    for (int32_t k = 0; k < list->count; ++k) list->probs[k] /= sum;
  }
}

// Takes user-fixed parameters out of the draw, along with whatever their value implies. If
// Heuristics is fixed at 0, then MinRelNodes, PumpPasses, ZeroObjNodes and RINS are locked out
// too.
int tuneweightsinit(ZLVenv *env, tuneparamlist *list, int multiobj, int modeltype) {
  for (int32_t k = 0; k < list->count; ++k) {
    tuneparam &entry = list->entries[k];
    if (!tuneparamfixed(env->parflags[entry.parindex])) continue;
    entry.base = paramvalue(env, entry.parindex);
    entry.weight = -1;
    for (int32_t m = 0; m < list->numimpls; ++m) {
      const tuneimpl &impl = list->impls[m];
      // Only fixed triggers are looked at, so an implied entry does not set off implications of
      // its own.
      if (impl.trigger == k && impl.triggervalue == entry.base) {
        list->entries[impl.implied].weight = -1;
      }
    }
  }
  // These two only matter with several objectives; for other models they get weight 0.
  if (multiobj == 0) {
    tuneparamweightbyname(list->entries, list->count, "MultiObjMethod", 0);
    tuneparamweightbyname(list->entries, list->count, "MultiObjPre", 0);
  }
  tuneprobsupdate(list, modeltype);
  return 0;
}

// Reshapes the draw for MIP models according to averages over the given runs. runs and details are
// parallel arrays of nruns entries. The nruns check also protects the divisions below.
int tuneweightsbystats(ZLVenv *env, tuneparamlist *list, int nruns, tunerun *const *runs,
                       tunerundetail *const *details, int numnumeric, int modeltype) {
  if (list->userlist != 0 || modeltype < 4 || nruns <= 0) return 0;
  double nodes = 0, firstsol = 0, rootpasses = 0, runtime = 0, share19 = 0;
  bool allinfeasible = true, symmetry = false;
  for (int r = 0; r < nruns; ++r) {
    const tunerundetail &d = *details[r];
    nodes += d.nodes;
    firstsol += d.firstsolnode;
    rootpasses += d.rootpasses;
    runtime += runs[r]->runtime;
    share19 += d.timeshares[19];
    // Infeasibility must hold for every run, while one run with symmetry generators is enough for
    // the symmetry flag.
    allinfeasible = allinfeasible && runs[r]->status == ZLV_INFEASIBLE;
    symmetry = symmetry || d.symgens > 0;
  }
  nodes /= nruns;
  firstsol /= nruns;
  rootpasses /= nruns;
  runtime /= nruns;
  share19 /= nruns;

  tuneparam *entries = list->entries;
  const int n = list->count;
  auto weight = [&](const char *name, double w) { tuneparamweightbyname(entries, n, name, w); };
  auto values = [&](const char *name, int count, const double *vals, const double *weights) {
    return tuneparamvaluesbyname(env, list, name, count, vals, weights);
  };
  int rc = 0;
  if (symmetry) {
    // Found symmetry narrows the choice to -1 and 2 at equal odds. Without any, a mean share above
    // 1 leaves only the value 0 to try, and otherwise the parameter is dropped.
    const double both[] = {-1, 2};
    if ((rc = values("Symmetry", 2, both, nullptr)) != 0) return rc;
    weight("Symmetry", 110);
  } else if (share19 > 1.0) {
    const double off[] = {0};
    if ((rc = values("Symmetry", 1, off, nullptr)) != 0) return rc;
    weight("Symmetry", 110);
  } else {
    weight("Symmetry", 0);
  }
  // A mean first-solution node below 300 drops three heuristics parameters from the draw.
  if (firstsol < 300) {
    for (const char *name : {"MinRelNodes", "PumpPasses", "ZeroObjNodes"}) weight(name, 0);
  }
  // Few nodes on average move the emphasis to Method, from weight 60 to 300, and to a CutPasses
  // list where the value 1 gets half the probability.
  if (nodes < 10) {
    weight("Method", 300);
    weight("NormAdjust", 100);
    if ((rc = values("CutPasses", 5, kCutPasses, kCutPassesFewNodesW)) != 0) return rc;
  }
  if (rootpasses <= 2 || rootpasses > 20) weight("MIPFocus", 200);
  if (allinfeasible) {
    for (const char *name :
         {"MinRelNodes", "PumpPasses", "ZeroObjNodes", "NoRelHeurTime", "NoRelTreeHeur"}) {
      weight(name, 0);
    }
    // With nothing but infeasible runs, the only candidate for Heuristics and RINS is 0, which
    // switches solution search off.
    const double zero[] = {0};
    if ((rc = values("Heuristics", 1, zero, nullptr)) != 0) return rc;
    weight("Heuristics", 100);
    if ((rc = values("RINS", 1, zero, nullptr)) != 0) return rc;
    weight("RINS", 100);
  }
  // Numeric trouble multiplies the weights of the related parameters, NumericFocus from 30 to 300
  // for example. This comes late so that it wins over earlier settings.
  if (numnumeric > 0) {
    weight("Cuts", 200);
    weight("Aggregate", 200);
    weight("AggFill", 200);
    weight("NumericFocus", 300);
    weight("ScaleFlag", 300);
    weight("IntegralityFocus", 100);
  }
  weight("NoRelHeurTime", 80);
  // Candidate times are fractions of the mean runtime, rounded to whole seconds: a mean of 100
  // gives 0, 25, 50 and 90. Short runs produce repeats, such as 0, 0, 1, 1 for a mean of 1, and
  // each repeat keeps its quarter of the probability.
  const double shares[] = {0, 0.25, 0.5, 0.9};
  double times[4];
  for (int k = 0; k < 4; ++k) times[k] = std::round(runtime * shares[k]);
  if ((rc = values("NoRelHeurTime", 4, times, nullptr)) != 0) return rc;
  tuneprobsupdate(list, modeltype);
  return 0;
}

// Walks the probabilities, subtracting each from u until nothing is left. With 0.2, 0.3, 0.5 and u
// = 0.45, 0.25 remains after the first and the second takes it below 0, so the result is 1. If
// rounding leaves a remainder at the end, the last positive entry is returned; with no positive
// entry the result is -1.
int tunewalkprobs(const double *probs, int count, double u) {
  int last = -1;
  for (int k = 0; k < count; ++k) {
    // Skipping zero entries matters for u = 0, which would otherwise pick an entry that must not
    // be drawn. Written this way, the test also skips NaN.
    if (!(probs[k] > 0.0)) continue;
    last = k;
    u -= probs[k];
    if (u <= 0.0) return k;
  }
  return last;
}

// Uses two random numbers per call, one for the parameter and one for its value, whichever branch
// runs. The list needs at least one entry, because position 0 is the fallback when nothing is
// drawable.
void tuneparampick(const tuneparamlist *list, uint64_t *rng, int *position, double *value) {
  int k = tunewalkprobs(list->probs, list->count, rngdbl(rng));
  if (k < 0) k = 0;
  const tuneparam &entry = list->entries[k];
  *position = k;
  if (entry.numvalues > 0) {
    int v = tunewalkprobs(entry.valueprobs, entry.numvalues, rngdbl(rng));
    *value = entry.values[v < 0 ? 0 : v];
  } else if (entry.type == PT_INT) {
    // Both ends can be drawn, hence the + 1: with range [-1,3] and random number 12, 12 % 5 is 2
    // and the value is 1. The 64-bit arithmetic keeps the width of ranges such as [-1,2000000000]
    // from overflowing.
    const auto lo = static_cast<int64_t>(entry.lower);
    const auto hi = static_cast<int64_t>(entry.upper);
    *value = static_cast<double>(lo + static_cast<int64_t>(rngint(rng)) % (hi - lo + 1));
  } else {
    // Continuous values are cut to steps of 0.01: in [0,1], a draw of 0.376 becomes 0.37.
    const double v = rngdbl(rng);
    *value = std::floor((v * (entry.upper - entry.lower) + entry.lower) * 100.0) * 0.01;
  }
}

}  // namespace zelvon

// ---- Printing of the public rows ----

extern "C" ZLV_EXPORT int ZLVtuneparamsPrint() {
  using namespace zelvon;
  std::printf("Model type order\n");
  std::printf("\tLP, QP, QCP, MILP, MIQP, MIQCP\n");
  std::printf("\n");
  std::printf("%-30s %-5s %5s %8s %8s %8s\n", "Name", "Model", "Typ", "Min", "Max", "Default");
  const tuneparamrow *rows = tuneparaminfo();
  for (int r = 0; r < TUNE_NUMPUBLIC; ++r) {
    const tuneparamrow &row = rows[r];
    // Code 6 takes this default. A star in the names below means this model type and the later
    // ones, matching tunecodeeligible; plain LP, code -1, stands for that type alone.
    const char *code = "MIQCP";
    switch (row.modelcode) {
      case -1: code = "LP"; break;
      case 0: code = "LOCALNLP"; break;
      case 1: code = "LP*"; break;
      case 2: code = "QP*"; break;
      case 3: code = "QCP*"; break;
      case 4: code = "MILP*"; break;
      case 5: code = "MIQP*"; break;
      default: break;
    }
    std::printf("%-30s %-5s %5s %8g %8g %8g\n", row.name, code, row.type == 1 ? "Int" : "Dbl",
                row.minimum, row.maximum, row.dflt);
  }
  // Pushes the table out at once, so it is not held back in the buffer when stdout is redirected.
  std::fflush(stdout);
  return 0;
}
