// Structural reductions of the constraint pass of the general IIS algorithm. An irreducible
// subsystem is connected through shared variables, so whole components of the members can be
// tested at once; a vertex separator of the constraint graph or a neighbourhood around the
// confirmed constraints can also leave in one test. Dropping an element sets its member code to
// its confirmed value, so confirmed elements always stay.
#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "barrier/ordering/ordering.h"
#include "env/params/params.h"
#include "features/iis/iisdelete.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The columns of member constraint e (a position of n or more); false when the columns of its
// kind are not known here (general constraints).
bool columnsof(const iiscontext &c, int64_t e, std::vector<int32_t> &cols) {
  const mdldata &d = *c.model->data;
  cols.clear();
  // k is the position within the current kind; subtracting the count of a kind that does not hold
  // it moves on to the next. With n = 10, 4 rows and 2 SOS, e = 15 gives k = 5, then 1, the second
  // SOS.
  int64_t k = e - c.n;
  if (k < d.numconstrs) {
    const iisrows &r = *c.rows;
    for (int64_t p = r.beg[k]; p < r.beg[k + 1]; ++p) cols.push_back(r.ind[p]);
    return true;
  }
  k -= d.numconstrs;
  if (k < d.numsos) {
    for (int32_t p = d.sosbeg[k]; p < d.sosbeg[k + 1]; ++p) cols.push_back(d.sosind[p]);
    return true;
  }
  k -= d.numsos;
  if (k < d.numqconstrs) {
    for (int32_t p = d.qclbeg[k]; p < d.qclbeg[k + 1]; ++p) cols.push_back(d.qclind[p]);
    for (int32_t p = d.qcqbeg[k]; p < d.qcqbeg[k + 1]; ++p) {
      cols.push_back(d.qcqrow[p]);
      cols.push_back(d.qcqcol[p]);
    }
    // A column can occur in the linear part and in several products, so repeats are removed.
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    return true;
  }
  return false;
}

// Finds the representative of v and halves the path on the way: with parents 5 -> 3 -> 1 and 1 its
// own parent, a call for 5 makes 1 the parent of 5. The loop ends because a root is its own
// parent.
int32_t findroot(std::vector<int32_t> &parent, int32_t v) {
  while (parent[v] != v) {
    parent[v] = parent[parent[v]];
    v = parent[v];
  }
  return v;
}

// Connected components of the members: starts/elements list the elements of each component
// (variables, then constraints, in index order); components of one variable alone or of one
// element that is not a member are left out.
struct components {
  // Holds one entry more than there are components: component l covers elements[starts[l]] up to
  // but not including elements[starts[l + 1]]. count() is meaningful after labelcomponents has
  // filled it; a fresh object gives -1.
  std::vector<int64_t> starts;
  std::vector<int64_t> elements;
  int64_t count() const { return static_cast<int64_t>(starts.size()) - 1; }
};

// Union-find over the element positions, variables and constraints in one index space, followed by
// a counting sort into out. Positions are narrowed to 32 bits, so total has to fit in an int32_t.
int labelcomponents(const iiscontext &c, components &out) {
  try {
    const int64_t total = c.total;
    std::vector<int32_t> parent(static_cast<size_t>(total));
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<int32_t> cols;
    bool unknown = false;
    for (int64_t e = c.n; e < total; ++e) {
      if (c.members[e] == 0) continue;
      if (!columnsof(c, e, cols)) {
        unknown = true;
        continue;
      }
      for (int32_t j : cols) {
        const int32_t a = findroot(parent, static_cast<int32_t>(e)), b = findroot(parent, j);
        if (a != b) parent[a] = b;
      }
    }
    // Takes part: member constraints, the columns they use even without a member bound, and
    // variables with a member bound.
    std::vector<char> inside(static_cast<size_t>(total), 0);
    for (int64_t e = c.n; e < total; ++e) {
      if (c.members[e] == 0) continue;
      inside[e] = 1;
      if (columnsof(c, e, cols)) {
        for (int32_t j : cols) inside[j] = 1;
      }
    }
    for (int32_t j = 0; j < c.n; ++j) {
      if (c.members[j] != 0) inside[j] = 1;
    }
    if (unknown) {
      // A constraint whose columns are not known may link anything: one component.
      int32_t first = -1;
      for (int64_t e = 0; e < total; ++e) {
        if (inside[e] == 0) continue;
        if (first < 0) {
          first = findroot(parent, static_cast<int32_t>(e));
        } else {
          const int32_t a = findroot(parent, static_cast<int32_t>(e));
          if (a != first) parent[a] = first;
        }
      }
    }
    std::vector<int64_t> size(static_cast<size_t>(total), 0);
    std::vector<char> hasconstr(static_cast<size_t>(total), 0);
    for (int64_t e = 0; e < total; ++e) {
      if (inside[e] == 0) continue;
      const int32_t r = findroot(parent, static_cast<int32_t>(e));
      ++size[r];
      if (e >= c.n) hasconstr[r] = 1;
    }
    // Labels are given at the first element met in ascending order, so components are numbered by
    // their smallest position. Sets without a constraint keep -1 and are left out below.
    std::vector<int64_t> label(static_cast<size_t>(total), -1);
    int64_t count = 0;
    for (int64_t e = 0; e < total; ++e) {
      if (inside[e] == 0) continue;
      const int32_t r = findroot(parent, static_cast<int32_t>(e));
      if (hasconstr[r] == 0) continue;  // a variable alone
      if (label[r] < 0) label[r] = count++;
    }
    // Sizes are counted one place to the right, so that the running sum turns them into start
    // offsets: sizes 3 and 2 give 0, 3, 2 and then 0, 3, 5.
    out.starts.assign(static_cast<size_t>(count) + 1, 0);
    for (int64_t e = 0; e < total; ++e) {
      if (inside[e] == 0) continue;
      const int64_t l = label[findroot(parent, static_cast<int32_t>(e))];
      if (l >= 0) ++out.starts[l + 1];
    }
    for (int64_t l = 0; l < count; ++l) out.starts[l + 1] += out.starts[l];
    out.elements.assign(static_cast<size_t>(out.starts[count]), 0);
    std::vector<int64_t> next(out.starts.begin(), out.starts.end() - 1);
    for (int64_t e = 0; e < total; ++e) {
      if (inside[e] == 0) continue;
      const int64_t l = label[findroot(parent, static_cast<int32_t>(e))];
      if (l >= 0) out.elements[next[l]++] = e;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Confirmed bounds count here as well as confirmed constraints.
bool hasconfirmed(const iiscontext &c, const components &comp, int64_t l) {
  for (int64_t p = comp.starts[l]; p < comp.starts[l + 1]; ++p) {
    if (c.confirmed[comp.elements[p]] != 0) return true;
  }
  return false;
}

// Drops (sets to its confirmed value) every element of component l; counts changed
// constraints into *changed.
void dropcomponent(iiscontext &c, const components &comp, int64_t l, int64_t *changed) {
  for (int64_t p = comp.starts[l]; p < comp.starts[l + 1]; ++p) {
    const int64_t e = comp.elements[p];
    // The comparison comes before the assignment, which would make both sides equal. Dropped
    // bounds are not counted.
    if (e >= c.n && c.members[e] != c.confirmed[e]) ++*changed;
    c.members[e] = c.confirmed[e];
  }
}

}  // namespace

// Tests the union of the components order[first .. last) alone. Feasible: they are dropped.
// Infeasible: every other component is dropped.
int iiscomptest(iiscontext &c, double nodelimit, const components &comp,
                const std::vector<int64_t> &order, int64_t first, int64_t last,
                std::vector<int32_t> &work, int32_t *outcome, int64_t *changed) {
  // Elements outside the chosen components stay 0 in the trial set, confirmed ones included. A
  // feasible union clears its components, since they share no variables with the rest and an
  // irreducible subsystem lies within one component. With any other outcome than feasible or
  // infeasible the members stay as they were, and the caller has to look at *outcome.
  std::fill(work.begin(), work.end(), 0);
  for (int64_t k = first; k < last; ++k) {
    const int64_t l = order[k];
    for (int64_t p = comp.starts[l]; p < comp.starts[l + 1]; ++p) {
      const int64_t e = comp.elements[p];
      work[e] = c.members[e];
    }
  }
  double nodes = 0;
  int rc = iistest(c, work.data(), nodelimit, 1, outcome, &nodes, nullptr, nullptr);
  if (rc != 0) return rc;
  if (*outcome == IIS_FEASIBLE) {
    for (int64_t k = first; k < last; ++k) dropcomponent(c, comp, order[k], changed);
  } else if (*outcome == IIS_INFEASIBLE) {
    std::vector<char> chosen(static_cast<size_t>(comp.count()), 0);
    for (int64_t k = first; k < last; ++k) chosen[order[k]] = 1;
    for (int64_t l = 0; l < comp.count(); ++l) {
      if (chosen[l] == 0) dropcomponent(c, comp, l, changed);
    }
    c.sharednodes = nodes;
  }
  return 0;
}

// Compares a test result with the last saved member set. A status other than feasible makes the
// current members the new snapshot, so callers must filter out inconclusive results first, as
// iisverify does. On a feasible status the members go back to the snapshot; if they already equal
// it, there is nothing to return to and the call fails. *changed is 1 in both feasible cases, and
// without a snapshot nothing happens.
int iischeckresult(iiscontext &c, int32_t status, int *changed) {
  *changed = 0;
  if (c.snapshot == nullptr) return 0;
  if (status != IIS_FEASIBLE) {
    std::copy(c.members, c.members + c.total, c.snapshot);
    return 0;
  }
  *changed = 1;
  if (!std::equal(c.members, c.members + c.total, c.snapshot)) {
    logmsg(c.model->env, "Warning: current subset is feasible - backtracking\n");
    std::copy(c.snapshot, c.snapshot + c.total, c.members);
    return 0;
  }
  logmsg(c.model->env, "Warning: current subset was verified but is now feasible - aborting\n");
  return ZLV_ERROR_NUMERIC;
}

int iisverify(iiscontext &c, int *changed) {
  if (changed != nullptr) *changed = 0;
  int32_t outcome = 0;
  // The limit of 1e100 nodes leaves the time and work limits to stop the test.
  int rc = iistest(c, c.members, 1e100, 1, &outcome, nullptr, nullptr, nullptr);
  if (rc != 0) return rc;
  // After a limit the outcome is not used, so members and snapshot stay untouched and the call
  // still returns 0.
  if (limitcheck(c.model->env, c.limits) != 0) return 0;
  if (outcome != IIS_FEASIBLE && outcome != IIS_INFEASIBLE) return 0;
  int ch = 0;
  rc = iischeckresult(c, outcome, &ch);
  if (changed != nullptr) *changed = ch;
  return rc;
}

// Looks for one component that is infeasible by itself and drops the others: first the components
// with a confirmed element one by one, then bisection over the rest. When a limit is reached it
// returns 0, and the drops made so far stay.
int iiscompsplit(iiscontext &c, double nodelimit) {
  if (c.model->env->par[P_ZELV_PAR_IISCOMPONENTS].i == 0) return 0;
  components comp;
  int rc = labelcomponents(c, comp);
  if (rc != 0) return rc;
  const int64_t count = comp.count();
  // iterword holds the component count of the last attempt; an equal count means the split was
  // tried before and is skipped. The value -1 set at the end allows a new attempt.
  if (count <= 1 || count == c.iterword) return 0;
  c.iterword = static_cast<int32_t>(count);
  std::vector<int64_t> order(static_cast<size_t>(count)), key(static_cast<size_t>(count));
  std::vector<int32_t> work;
  try {
    work.assign(static_cast<size_t>(c.total), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int64_t l = 0; l < count; ++l) {
    order[l] = l;
    const int64_t size = comp.starts[l + 1] - comp.starts[l];
    // With two or more components a size is below c.total, so this key is negative exactly for
    // components with a confirmed element. For total 100, a confirmed component of 10 gets -90 and
    // another of 5 gets 5, so the confirmed one is tested first.
    key[l] = hasconfirmed(c, comp, l) ? size - c.total : size;
  }
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return key[a] < key[b]; });
  int64_t changed = 0;
  bool inconclusive = false, done = false;
  int32_t outcome = 0;
  int64_t first = 0;
  // Components with a confirmed element, one at a time.
  while (first < count && key[order[first]] < 0) {
    if ((rc = iiscomptest(c, nodelimit, comp, order, first, first + 1, work, &outcome, &changed)) != 0) {
      return rc;
    }
    if (limitcheck(c.model->env, c.limits) != 0) return 0;
    ++first;
    if (outcome == IIS_INFEASIBLE) {
      done = true;
      break;
    }
    // An undecided component stays in the member set, so a later conclusion by elimination is no
    // longer possible.
    if (outcome != IIS_FEASIBLE) inconclusive = true;
  }
  int64_t last = count;
  if (!done) {
    // Bisection over the others in ascending size.
    while (last - first >= 2) {
      int64_t sum = 0;
      for (int64_t k = first; k < last; ++k) sum += comp.starts[order[k] + 1] - comp.starts[order[k]];
      int64_t split = first, run = 0;
      // Takes components until they hold half of the elements, but leaves at least one for the
      // other side, so the range shrinks in each round. Sizes 4, 4, 4, 4 split after the second (2
      // * 8 >= 16); sizes 1, 2, 3, 10 split after the third because the last one is held back.
      while (split < last - 1) {
        run += comp.starts[order[split] + 1] - comp.starts[order[split]];
        ++split;
        if (2 * run >= sum) break;
      }
      if ((rc = iiscomptest(c, nodelimit, comp, order, first, split, work, &outcome, &changed)) != 0) {
        return rc;
      }
      if (limitcheck(c.model->env, c.limits) != 0) return 0;
      if (outcome == IIS_FEASIBLE) {
        // The tested part was dropped; if the members are infeasible, the conflict lies in the
        // rest.
        first = split;
      } else if (outcome == IIS_INFEASIBLE) {
        // All components outside the tested part were just dropped, undecided ones included, so
        // the doubt about them is gone.
        inconclusive = false;
        last = split;
      } else {
        inconclusive = true;
        first = split;
      }
    }
    // If all other components were shown feasible, the remaining one must hold the conflict and
    // needs no test. After an undecided test that conclusion fails, so the remaining one is tested
    // itself; if it is infeasible, the undecided components go.
    if (inconclusive && last > first) {
      if ((rc = iiscomptest(c, nodelimit, comp, order, first, last, work, &outcome, &changed)) != 0) {
        return rc;
      }
      if (limitcheck(c.model->env, c.limits) != 0) return 0;
    }
  }
  if (changed > 0) {
    if (c.model->env->par[P_ZELV_PAR_IISCHECK].i == 2) {
      int back = 0;
      if ((rc = iisverify(c, &back)) != 0) return rc;
      // The check restored the earlier members, so iterword keeps this count and the same split is
      // not repeated at once.
      if (back != 0) return 0;
    }
    c.iterword = -1;
  }
  return 0;
}

// Keeps the component that contains the given element and drops the others without a test, so the
// caller must know that the conflict involves this element. Confirmed elements of the others stay.
int iiscompkeep(iiscontext &c, int64_t element) {
  components comp;
  int rc = labelcomponents(c, comp);
  if (rc != 0 || comp.count() <= 1) return rc;
  // A negative argument is the bitwise complement of a position: -6 stands for 5.
  const int64_t at = element >= 0 ? element : ~element;
  int64_t changed = 0;
  for (int64_t l = 0; l < comp.count(); ++l) {
    bool holds = false;
    for (int64_t p = comp.starts[l]; p < comp.starts[l + 1] && !holds; ++p) holds = comp.elements[p] == at;
    if (!holds) dropcomponent(c, comp, l, &changed);
  }
  return 0;
}

namespace {

// Incidence of a list of member constraints: their columns, and per column the list positions.
struct itemgraph {
  // Two compressed lists of the same pairs: constraint t owns ccol from cbeg[t] to cbeg[t + 1],
  // column j owns vcon from vbeg[j] to vbeg[j + 1]. Entries of vcon are positions in the list, not
  // element positions.
  std::vector<int64_t> cbeg;
  std::vector<int32_t> ccol;
  std::vector<int64_t> vbeg;
  std::vector<int32_t> vcon;
};

int iisitemgraph(const iiscontext &c, const std::vector<int64_t> &list, itemgraph &g) {
  try {
    const int64_t k = static_cast<int64_t>(list.size());
    g.cbeg.assign(static_cast<size_t>(k) + 1, 0);
    g.ccol.clear();
    // A starting size capped at 16777216 entries; the vector grows beyond it when needed.
    g.ccol.reserve(static_cast<size_t>(std::min<int64_t>(10LL * c.n, 1 << 24)));
    std::vector<int32_t> cols;
    for (int64_t t = 0; t < k; ++t) {
      // The result is not looked at: a constraint of unknown columns gets an empty range and
      // becomes a node without neighbours.
      columnsof(c, list[t], cols);
      g.ccol.insert(g.ccol.end(), cols.begin(), cols.end());
      g.cbeg[t + 1] = static_cast<int64_t>(g.ccol.size());
    }
    g.vbeg.assign(static_cast<size_t>(c.n) + 1, 0);
    for (int32_t j : g.ccol) ++g.vbeg[j + 1];
    for (int32_t j = 0; j < c.n; ++j) g.vbeg[j + 1] += g.vbeg[j];
    g.vcon.assign(g.ccol.size(), 0);
    std::vector<int64_t> next(g.vbeg.begin(), g.vbeg.end() - 1);
    for (int64_t t = 0; t < k; ++t) {
      for (int64_t p = g.cbeg[t]; p < g.cbeg[t + 1]; ++p) g.vcon[next[g.ccol[p]]++] = static_cast<int32_t>(t);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// The neighbours of node t (constraints sharing a column), without repetition; the marker is
// left cleared.
void iisneighbours(int64_t t, const itemgraph &g, std::vector<int32_t> &out, std::vector<char> &marker) {
  out.clear();
  // Marking t first keeps it out of its own list. The marks are removed through out rather than by
  // clearing the whole array, so a call costs no more than the entries it visits.
  marker[t] = 1;
  for (int64_t p = g.cbeg[t]; p < g.cbeg[t + 1]; ++p) {
    const int32_t j = g.ccol[p];
    for (int64_t q = g.vbeg[j]; q < g.vbeg[j + 1]; ++q) {
      const int32_t u = g.vcon[q];
      if (marker[u] != 0) continue;
      marker[u] = 1;
      out.push_back(u);
    }
  }
  marker[t] = 0;
  for (int32_t u : out) marker[u] = 0;
}

void memberconstraints(const iiscontext &c, std::vector<int64_t> &list) {
  list.clear();
  for (int64_t e = c.n; e < c.total; ++e) {
    if (c.members[e] != 0) list.push_back(e);
  }
}

}  // namespace

// Tests the members without a vertex separator of the constraint graph. If that is infeasible, the
// separator leaves for good; if feasible, the point found goes to iisviolfirst. Fewer than 20
// member constraints are not worth a partition.
int iisseparator(iiscontext &c, double nodelimit) {
  std::vector<int64_t> list;
  itemgraph g;
  std::vector<int64_t> starts;
  std::vector<int32_t> adj, part, nb;
  std::vector<int32_t> trial;
  std::vector<double> x;
  try {
    memberconstraints(c, list);
    const int64_t k = static_cast<int64_t>(list.size());
    if (k < 20) return 0;
    int rc = iisitemgraph(c, list, g);
    if (rc != 0) return rc;
    // The sum of squared column counts bounds the size of the adjacency lists built below: a
    // column in 1000 constraints alone adds up to a million entries. The test has to come before
    // they are built.
    double squares = 0;
    for (int32_t j = 0; j < c.n; ++j) {
      const double cnt = static_cast<double>(g.vbeg[j + 1] - g.vbeg[j]);
      squares += cnt * cnt;
    }
    const double nnz = static_cast<double>(c.rows->ind.size());
    if (squares > 10.0 * nnz + 10000.0 * static_cast<double>(k) + 1e6) return 0;
    std::vector<char> marker(static_cast<size_t>(k), 0);
    starts.assign(static_cast<size_t>(k) + 1, 0);
    for (int64_t t = 0; t < k; ++t) {
      iisneighbours(t, g, nb, marker);
      adj.insert(adj.end(), nb.begin(), nb.end());
      starts[t + 1] = static_cast<int64_t>(adj.size());
    }
    part.assign(static_cast<size_t>(k), 0);
    rc = ordpartition(c.model->env, static_cast<int32_t>(k), starts.data(), adj.data(), part.data(), 3,
                      &c.model->randstate, c.limits);
    if (rc != 0) return rc;
    int64_t sizes[3] = {0, 0, 0};
    for (int64_t t = 0; t < k; ++t) {
      const int32_t p = part[t];
      if (p < 0 || p > 2) return 0;
      ++sizes[p];
      // A confirmed constraint must stay in the members, so a separator containing one cannot
      // leave.
      if (p == 2 && c.confirmed[list[t]] != 0) return 0;
    }
    // Both sides must be at least as large as the separator: sizes 12, 9 and 3 go on, 12, 2 and 3
    // do not.
    if (sizes[2] == 0 || sizes[0] < sizes[2] || sizes[1] < sizes[2]) return 0;
    trial.assign(c.members, c.members + c.total);
    for (int64_t t = 0; t < k; ++t) {
      if (part[t] == 2) trial[list[t]] = 0;
    }
    int32_t outcome = 0;
    double nodes = 0;
    if ((rc = iistest(c, trial.data(), nodelimit, 1, &outcome, &nodes, &x, nullptr)) != 0) return rc;
    if (outcome == IIS_INFEASIBLE) {
      // The trial set becomes the member set before the next two calls, which see it through c.
      std::copy(trial.begin(), trial.end(), c.members);
      c.sharednodes = nodes;
      iissavesnapshot(c);
      iisprunebounds(c);
    } else if (outcome == IIS_FEASIBLE) {
      return iisviolfirst(c, nodelimit, x, 10);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Tests whether the confirmed constraints and a neighbourhood around them are infeasible by
// themselves. The trial set starts without the unconfirmed constraints, and a breadth-first search
// over shared columns puts some back; member bounds all stay in. An outcome other than infeasible
// leaves the members as they were.
int iisneighbourhood(iiscontext &c, double nodelimit) {
  std::vector<int64_t> list;
  itemgraph g;
  std::vector<int32_t> trial, nb, queue;
  try {
    memberconstraints(c, list);
    const int64_t k = static_cast<int64_t>(list.size());
    if (k < 20) return 0;
    int rc = iisitemgraph(c, list, g);
    if (rc != 0) return rc;
    uint64_t *rng = &c.model->randstate;
    trial.assign(c.members, c.members + c.total);
    int64_t removed = 0;
    for (int64_t e : list) {
      if (c.confirmed[e] == 0) {
        trial[e] = 0;
        ++removed;
      }
    }
    std::vector<char> visited(static_cast<size_t>(k), 0), marker(static_cast<size_t>(k), 0);
    int64_t back = 0;
    for (int64_t t = 0; t < k; ++t) {
      if (c.confirmed[list[t]] != 0) queue.push_back(static_cast<int32_t>(t));
    }
    // Without a confirmed constraint the search starts from a random one.
    if (queue.empty()) queue.push_back(static_cast<int32_t>(static_cast<uint32_t>(rngint(rng)) % static_cast<uint64_t>(k)));
    // Mixes the queue from position from to its end, so that which constraints come back before
    // the target is reached does not depend on index order.
    auto shuffle = [&](size_t from) {
      const size_t len = queue.size() - from;
      for (size_t p = from; p < queue.size(); ++p) {
        const size_t q = from + static_cast<size_t>(static_cast<uint32_t>(rngint(rng)) % len);
        std::swap(queue[p], queue[q]);
      }
    };
    shuffle(0);
    for (int32_t t : queue) {
      visited[t] = 1;
      // Confirmed constraints are still in the trial set, so this puts back just a random start.
      if (trial[list[t]] == 0) {
        trial[list[t]] = c.members[list[t]];
        ++back;
      }
    }
    // The search stops once 40 percent of the removed constraints are back: 40 of 100.
    const double target = 0.4 * static_cast<double>(removed);
    // The queue grows inside the loop, hence the index instead of an iterator.
    for (size_t head = 0; head < queue.size() && static_cast<double>(back) < target; ++head) {
      iisneighbours(queue[head], g, nb, marker);
      const size_t from = queue.size();
      for (int32_t u : nb) {
        if (visited[u] != 0) continue;
        visited[u] = 1;
        if (trial[list[u]] == 0) {
          trial[list[u]] = c.members[list[u]];
          ++back;
        }
        queue.push_back(u);
        if (static_cast<double>(back) >= target) break;
      }
      if (queue.size() > from) shuffle(from);
    }
    // For few removed constraints the test would save too little. With 8 removed the search stops
    // at 4 (target 3.2), which is above 0.95 * 8 - 5 = 2.6, so it returns; with 20 removed at most
    // 8 are back, below 14, and the test runs.
    if (static_cast<double>(back) >= 0.95 * static_cast<double>(removed) - 5) return 0;
    int32_t outcome = 0;
    double nodes = 0;
    if ((rc = iistest(c, trial.data(), nodelimit, 1, &outcome, &nodes, nullptr, nullptr)) != 0) return rc;
    if (outcome == IIS_INFEASIBLE) {
      std::copy(trial.begin(), trial.end(), c.members);
      c.sharednodes = nodes;
      iissavesnapshot(c);
      iisprunebounds(c);
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace zelvon
