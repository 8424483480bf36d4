// The deletion filter: passes over the candidate constraints and then the candidate bounds that
// drop every element whose removal keeps the subsystem infeasible, testing groups of elements
// at a time and halving a group that turns the subsystem feasible. An element whose sole
// removal makes the subsystem feasible is confirmed. The progress table and the IIS callback
// follow the counts.
#include "features/iis/iisfilter.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "features/iis/iisutil.h"
#include "model/callbacks/callback.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// One element of a pass: a constraint position, or a bound bit of a variable.
struct element {
  // Index into the element space: below numvars it is a variable, from numvars on a constraint.
  int64_t pos;
  // 1 for the lower bound, 2 for the upper; constraints carry 1, which the filter does not read.
  int32_t bit;
};

}  // namespace

// A variable with both bounds counts twice: members 3 with confirmed 1 adds two to counts[3] and
// one to counts[1]. With confirmed null the two confirmed counts stay 0.
void iiscounts(const ZLVmodel *model, const int32_t *members, const int32_t *confirmed,
               int counts[4]) {
  const int32_t n = model->data->numvars;
  const int64_t total = iiselementcount(model);
  counts[0] = counts[1] = counts[2] = counts[3] = 0;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t bit : {1, 2}) {
      if ((members[j] & bit) == 0) continue;
      ++counts[3];
      if (confirmed != nullptr && (confirmed[j] & bit) != 0) ++counts[1];
    }
  }
  for (int64_t e = n; e < total; ++e) {
    if (members[e] == 0) continue;
    ++counts[2];
    if (confirmed != nullptr && confirmed[e] != 0) ++counts[0];
  }
}

void iisprogresscore(ZLVmodel *model, const int32_t *members, const int32_t *confirmed,
                     const int32_t *guesses, int force, int *mark, workctr *limits) {
  ZLVenv *env = model->env;
  const double elapsed = limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
  const int interval = std::max(1, env->par[P_DisplayInterval].i);
  // With an interval of 5, 12 seconds give index 2; a call at 14 seconds gives 2 again and prints
  // nothing unless forced.
  const int index = static_cast<int>(elapsed / interval);
  if (index <= *mark && force == 0) return;
  // A caller that starts with mark 0, as the LP driver does, gets no header and no line during the
  // first interval.
  if (*mark < 0) {
    logmsg(env, "\n");
    logmsg(env, "Computing Irreducible Inconsistent Subsystem (IIS)...\n");
    logmsg(env, "\n");
    logmsg(env, "           Constraints          |            Bounds           |  Runtime\n");
    logmsg(env, "      Min       Max     Guess   |   Min       Max     Guess   |\n");
    logmsg(env, "--------------------------------------------------------------------------\n");
  }
  int c[4];
  iiscounts(model, members, confirmed, c);
  // Guess columns: the stored guesses clamped to [min, max]; a decided count is its own guess.
  int32_t g[2] = {-1, -1};
  for (int k = 0; k < 2; ++k) {
    const int lo = c[k], hi = c[k + 2];
    if (guesses != nullptr && guesses[k] >= 1) g[k] = std::min(std::max(guesses[k], lo), hi);
    // This also turns an empty class, 0 of 0, into the guess 0 instead of a dash.
    if (lo == hi) g[k] = lo;
  }
  char cg[16] = "-", bg[16] = "-";
  if (g[0] >= 0) std::snprintf(cg, sizeof cg, "%d", g[0]);
  if (g[1] >= 0) std::snprintf(bg, sizeof bg, "%d", g[1]);
  logmsg(env, "%9d %9d %9s %9d %9d %9s   %9.0fs\n", c[0], c[2], cg, c[1], c[3], bg, elapsed);
  *mark = index;
  int32_t data[6] = {c[0], c[1], c[2], c[3], g[0], g[1]};
  // The callback runs only when a line was logged; -1 in the last two slots means no guess.
  cbinvoke(env, nullptr, CB_WHERE_IIS, data, 0, limits);
}

void iisprogress(ZLVmodel *model, iisstate &st, int force) {
  iisprogresscore(model, st.members, st.confirmed, nullptr, force, &st.mark, st.limits);
}

// The members must be infeasible on entry. Apart from the bound pruning, they are replaced only by
// a trial set that a solve found infeasible, so stopping at a limit still leaves a usable but
// perhaps reducible set. The return value is then 0, and the caller has to look at st.stopped and
// st.undecided before calling the result minimal.
int iisfilter(ZLVmodel *model, iisstate &st, int groupstart) {
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  const int64_t total = iiselementcount(model);
  int32_t *members = st.members;
  // Constraints go first because each one dropped may leave variables unused. The bound list is
  // built after the pruning, so pruned bounds cost no solve.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<element> list;
    try {
      if (pass == 0) {
        for (int64_t e = n; e < total; ++e) {
          if (members[e] != 0 && st.confirmed[e] == 0) list.push_back({e, 1});
        }
      } else {
        for (int32_t j = 0; j < n; ++j) {
          for (int32_t bit : {1, 2}) {
            if ((members[j] & bit) != 0 && (st.confirmed[j] & bit) == 0) list.push_back({j, bit});
          }
        }
      }
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    const int64_t count = static_cast<int64_t>(list.size());
    // A group is at most a quarter of the list: 40 elements with groupstart 16 give 10, and 3
    // elements give 1.
    int64_t group = std::max<int64_t>(1, std::min<int64_t>(groupstart, count / 4));
    int64_t i = 0;
    std::vector<int32_t> trial(members, members + total);
    while (i < count) {
      if (limitcheck(model->env, st.limits) != 0) {
        st.stopped = 1;
        return 0;
      }
      const int64_t end = std::min(count, i + group);
      std::copy(members, members + total, trial.begin());
      for (int64_t k = i; k < end; ++k) {
        const element &el = list[k];
        // Only the tested bound is cleared, so the variable's other bound stays in the trial.
        trial[el.pos] = el.pos < n ? (trial[el.pos] & ~el.bit) : 0;
      }
      int32_t outcome = IIS_UNDECIDED;
      int rc = iissubsetsolve(model, trial.data(), st.nodelimit, 0, &outcome, st.limits);
      if (rc != 0) return rc;
      ++st.tests;
      if (outcome == IIS_INFEASIBLE) {
        std::copy(trial.begin(), trial.end(), members);
        i = end;
        // Success doubles the group up to the same quarter: with 40 elements, 4 grows to 8 and
        // then to 10.
        group = std::min<int64_t>(group * 2, std::max<int64_t>(1, count / 4));
      } else if (end - i > 1) {
        // i stays put, so the front half is tested next: a failed group of 8 at i = 5 is followed
        // by elements 5 to 8. An undecided group is halved as well. The size comes from end - i
        // because the last group may be shorter than group.
        group = std::max<int64_t>(1, (end - i) / 2);
      } else {
        const element &el = list[i];
        if (outcome == IIS_FEASIBLE) {
          // The confirmation stays valid as members shrink: if the set without this element is
          // feasible, so is every subset of it.
          st.confirmed[el.pos] |= el.pos < n ? el.bit : 1;
        } else {
          // The element stays a member without being confirmed, and the LP driver then records the
          // result as not minimal.
          st.undecided = 1;
        }
        ++i;
      }
      iisprogress(model, st, 0);
    }
    if (pass == 0) iisprunebounds(model, st);
  }
  return 0;
}

// Marks the variables that occur in some member constraint, then drops the unconfirmed single
// bounds of the others without a solve.
void iisprunebounds(ZLVmodel *model, iisstate &st) {
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  std::vector<char> used(static_cast<size_t>(n), 0);
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      if (st.members[n + d.vind[p]] != 0) used[j] = 1;
    }
  }
  // Constraints follow the variables in the order linear, SOS, quadratic, general. With 10
  // variables, 4 linear rows and 2 SOS, the quadratic flags start at 16.
  const int32_t *qc = st.members + n + d.numconstrs + d.numsos;
  for (int32_t k = 0; k < d.numqconstrs; ++k) {
    if (qc[k] == 0) continue;
    for (int32_t p = d.qclbeg[k]; p < d.qclbeg[k + 1]; ++p) used[d.qclind[p]] = 1;
    for (int32_t p = d.qcqbeg[k]; p < d.qcqbeg[k + 1]; ++p) {
      used[d.qcqrow[p]] = 1;
      used[d.qcqcol[p]] = 1;
    }
  }
  const int32_t *sos = st.members + n + d.numconstrs;
  for (int32_t s = 0; s < d.numsos; ++s) {
    if (sos[s] == 0) continue;
    for (int32_t p = d.sosbeg[s]; p < d.sosbeg[s + 1]; ++p) used[d.sosind[p]] = 1;
  }
  // A general constraint may tie any of its variables: keep them all.
  const int32_t *gc = sos + d.numsos + d.numqconstrs;
  bool anygc = false;
  for (int32_t g = 0; g < d.numgenconstrs; ++g) anygc = anygc || gc[g] != 0;
  if (anygc) return;
  for (int32_t j = 0; j < n; ++j) {
    // Bounds of a variable that no member uses only matter when they cross.
    if (used[j] != 0 || st.members[j] == 3) continue;
    st.members[j] &= st.confirmed[j];
  }
}

}  // namespace zelvon
