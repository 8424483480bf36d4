// Connected-component reduction: the parts of the working model that share no row, SOS set,
// quadratic constraint or quadratic objective term are solved as models of their own, smallest
// first, and a part solved to proven optimality leaves the model with its columns fixed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/heuristics/submip/submipenv.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/sos/presos.h"
#include "presolve/submodel/presubcommon.h"
#include "presolve/submodel/presubmodel.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Part sizes saturate here: adding 300000000 to 1900000000 gives 2000000000. The sum is formed in
// 64 bits before it is capped.
constexpr int64_t SIZECAP = 2000000000;
// Thresholds below which a semi-continuous threshold counts as zero.
constexpr double SEMIZERO = 1e-10;
// Column flags of data a sub-model does not carry: scenario indicators, piecewise-linear
// objectives, general and nonlinear constraints, cone members.
constexpr int32_t NOCOPYFLAGS =
    PRE_FAUX | PRE_FPWL | PRE_FGEN | PRE_FGEN2 | PRE_FNLCON | PRE_FNLOBJ | PRE_FCONE;

// One independent part. The position of a column in cols is its index in the sub-model and in the
// solution vector. Rows, SOS sets and quadratic constraints share one numbering in nodes: with
// nrows = 10 and nsos = 3, row 4 is 4, SOS set 1 is 11 and quadratic constraint 0 is 13.
struct component {
  std::vector<int32_t> cols;
  std::vector<int32_t> nodes;  // rows, then nrows + SOS set, then nrows + nsos + constraint
  int64_t size = 0;
  bool uncopyable = false;  // holds data the sub-model cannot represent
};

// Finds the parts by a breadth-first search that goes back and forth between nodes and columns,
// then solves them in order of size. buildlists must come before search, and run must have sized
// map_ and ranged_ before copyable and solve are used. search does not clear comps_, so an object
// serves one run.
class compsearch {
 public:
  compsearch(prewmodel *w, ZLVenv *env) : w_(w), env_(env) {}

  int run(stopwatch *watch, int32_t *count);

 private:
  int32_t nodecount() const { return w_->nrows + w_->nsos + w_->nqc; }
  bool isrow(int32_t v) const { return v < w_->nrows; }
  bool issos(int32_t v) const { return v >= w_->nrows && v < w_->nrows + w_->nsos; }
  int64_t nodesize(int32_t v) const;
  void buildlists();
  void collect(component &c, int32_t j);
  void reachnode(component &c, int32_t v);
  void search();
  bool copyable(const component &c) const;
  int solve(const component &c, stopwatch *watch, int *status);
  int buildsub(const component &c, ZLVmodel **subP);

  prewmodel *w_;
  ZLVenv *env_;
  std::vector<std::vector<int32_t>> colnodes_;  // SOS sets and quadratic constraints per column
  std::vector<char> nodereached_;
  std::vector<char> colreached_;
  std::vector<int32_t> queue_;
  std::vector<int32_t> map_;
  std::vector<char> ranged_;
  std::vector<component> comps_;
};

// Number of entries of a node. Removed or empty rows and SOS sets with a type below 1 give 0, and
// a node of size 0 is neither reached nor used to start a part.
int64_t compsearch::nodesize(int32_t v) const {
  if (isrow(v)) return w_->rowcnt[v] > 0 ? w_->rowcnt[v] : 0;
  if (issos(v)) {
    const int32_t s = v - w_->nrows;
    return w_->sostype[s] >= 1 ? w_->sosend[s] - w_->sosbeg[s] : 0;
  }
  const int32_t q = v - w_->nrows - w_->nsos;
  return int64_t{w_->qclend[q] - w_->qclbeg[q]} + (w_->qcqend[q] - w_->qcqbeg[q]);
}

// Column-to-constraint lists for SOS sets and quadratic constraints.
void compsearch::buildlists() {
  colnodes_.assign(static_cast<size_t>(w_->ncols), {});
  for (int32_t s = 0; s < w_->nsos; ++s) {
    if (nodesize(w_->nrows + s) == 0) continue;
    for (int32_t p = w_->sosbeg[s]; p < w_->sosend[s]; ++p) {
      colnodes_[w_->sosmem[p]].push_back(w_->nrows + s);
    }
    prework(w_, 2.0 * (w_->sosend[s] - w_->sosbeg[s]));
  }
  for (int32_t q = 0; q < w_->nqc; ++q) {
    const int32_t v = w_->nrows + w_->nsos + q;
    auto add = [&](int32_t j) {
      std::vector<int32_t> &l = colnodes_[j];
      // Constraints are added in ascending order, so a repeat can only sit at the back: a squared
      // term calls add twice for its column and stores v once.
      if (l.empty() || l.back() != v) l.push_back(v);
    };
    for (int32_t p = w_->qclbeg[q]; p < w_->qclend[q]; ++p) add(w_->qclind[p]);
    for (int32_t p = w_->qcqbeg[q]; p < w_->qcqend[q]; ++p) {
      add(w_->qcqrow[p]);
      add(w_->qcqcol[p]);
    }
    prework(w_, 2.0 * nodesize(v));
  }
}

void compsearch::reachnode(component &c, int32_t v) {
  if (nodereached_[v] != 0 || nodesize(v) == 0) return;
  nodereached_[v] = 1;
  c.nodes.push_back(v);
  c.size = std::min(SIZECAP, c.size + nodesize(v));
  queue_.push_back(v);
}

// A newly reached column: its constraints and its quadratic objective partners.
void compsearch::collect(component &c, int32_t j) {
  if (colreached_[j] != 0) return;
  colreached_[j] = 1;
  // A removed column still named by an SOS set or a quadratic constraint has no variable in the
  // sub-model: the part is left alone.
  if (w_->colcnt[j] < 0) {
    c.uncopyable = true;
    return;
  }
  c.cols.push_back(j);
  // Flagged data does not stop the walk: the part still gathers its columns and rows, since
  // otherwise the remainder would later look like a smaller part of its own.
  if ((w_->colflags[j] & NOCOPYFLAGS) != 0) c.uncopyable = true;
  int64_t visited = 0;
  for (const prenode *e = w_->colhead[j]; e != nullptr; e = e->nextincol) {
    ++visited;
    if (e->col >= 0 && w_->rowcnt[e->row] >= 0) reachnode(c, e->row);
  }
  for (int32_t v : colnodes_[j]) reachnode(c, v);
  if (w_->qdiag != nullptr) {
    for (int32_t p = w_->qbeg[j]; p < w_->qbeg[j] + w_->qcnt[j]; ++p) {
      const int32_t i = w_->qind[p];
      if (colreached_[i] == 0) {
        // Partners join through the column queue (negative entries).
        queue_.push_back(-i - 1);
      }
    }
  }
  prework(w_, 3.0 * static_cast<double>(visited) + 2.0);
}

void compsearch::search() {
  const int32_t nodes = nodecount();
  nodereached_.assign(static_cast<size_t>(nodes), 0);
  colreached_.assign(static_cast<size_t>(w_->ncols), 0);
  auto drain = [&](component &c) {
    // collect and reachnode append to queue_ while it is walked, so the loop goes by index and
    // copies the entry: growth would invalidate iterators and references.
    for (size_t at = 0; at < queue_.size(); ++at) {
      const int32_t v = queue_[at];
      // A negative entry is a column i stored as -i - 1. Column 0 becomes -1 and cannot be
      // confused with row 0; column 7 is queued as -8 and turned back into 7 here.
      if (v < 0) {
        collect(c, -v - 1);
      } else if (isrow(v)) {
        int64_t visited = 0;
        for (const prenode *e = w_->rowhead[v]; e != nullptr; e = e->nextinrow) {
          ++visited;
          if (e->col >= 0) collect(c, e->col);
        }
        prework(w_, 2.0 * static_cast<double>(visited));
      } else if (issos(v)) {
        const int32_t s = v - w_->nrows;
        for (int32_t p = w_->sosbeg[s]; p < w_->sosend[s]; ++p) collect(c, w_->sosmem[p]);
      } else {
        const int32_t q = v - w_->nrows - w_->nsos;
        for (int32_t p = w_->qclbeg[q]; p < w_->qclend[q]; ++p) collect(c, w_->qclind[p]);
        for (int32_t p = w_->qcqbeg[q]; p < w_->qcqend[q]; ++p) {
          collect(c, w_->qcqrow[p]);
          collect(c, w_->qcqcol[p]);
        }
      }
    }
    queue_.clear();
  };
  for (int32_t v = 0; v < nodes; ++v) {
    if (nodereached_[v] != 0 || nodesize(v) < 1) continue;
    if (isrow(v) && w_->rowcnt[v] < 0) continue;
    // A node that is still unreached starts a part. drain empties the queue before the next part
    // is created, so comps_ does not grow while c refers to its last element.
    comps_.emplace_back();
    reachnode(comps_.back(), v);
    drain(comps_.back());
  }
  // Columns tied to others only through the quadratic objective form parts of size 0.
  int32_t reached = 0;
  // If the nodes already reached all live columns, the second scan is skipped. Columns that are in
  // no node and in no quadratic term join no part and stay in the working model.
  for (int32_t j = 0; j < w_->ncols; ++j) reached += colreached_[j] != 0 && w_->colcnt[j] >= 0;
  if (w_->qdiag != nullptr && reached < w_->ncols - w_->ndelcols) {
    for (int32_t j = 0; j < w_->ncols; ++j) {
      if (colreached_[j] != 0 || w_->colcnt[j] < 0) continue;
      if (w_->qdiag[j] == 0.0 && w_->qcnt[j] == 0) continue;
      comps_.emplace_back();
      collect(comps_.back(), j);
      drain(comps_.back());
    }
  }
  prework(w_, 2.0 * nodes + w_->ncols);
}

// Whether every row, set and column of the part can be passed to a sub-model as it stands.
bool compsearch::copyable(const component &c) const {
  if (c.uncopyable) return false;
  for (int32_t v : c.nodes) {
    // A row merged with its opposite inequality into a ranged row: its '=' form is not the row.
    if (isrow(v) && ranged_[v] != 0) return false;
  }
  for (int32_t j : c.cols) {
    if ((w_->colflags[j] & PRE_FSEMI) == 0 || w_->semival == nullptr) continue;
    // With a threshold of 5 and a lower bound of -1 the column is refused; with a lower bound of 0
    // it passes.
    const double s = w_->semival[j];
    const double l = w_->lb[j];
    const double u = w_->ub[j];
    // A threshold on the other side of zero from the bounds has no semi-continuous form.
    if ((s > SEMIZERO && l < 0.0) || (s < -SEMIZERO && u > 0.0)) return false;
  }
  return true;
}

// Copies the part into a new model. map_ is filled here, from working columns to sub-model
// indexes, and is cleared by solve, also after an error; solve frees *subP too. The lookups below
// find a valid index because the search collected the columns of each node and the quadratic
// partners into the same part.
int compsearch::buildsub(const component &c, ZLVmodel **subP) {
  const int32_t n = static_cast<int32_t>(c.cols.size());
  std::vector<double> obj(n), lb(n), ub(n);
  std::vector<char> vtype(n);
  bool boundrows = false;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = c.cols[k];
    map_[j] = k;
    obj[k] = w_->obj[j];
    lb[k] = w_->lb[j];
    ub[k] = w_->ub[j];
    const char t = w_->coltype != nullptr ? w_->coltype[j] : 'C';
    vtype[k] = t;
    if ((w_->colflags[j] & PRE_FSEMI) != 0 && w_->semival != nullptr) {
      const double s = w_->semival[j];
      const char semi = t == 'C' ? 'S' : 'N';
      // A positive threshold means zero or at least s. Bounds [0, 10] with s = 5 become a
      // semi-continuous column with bounds [5, 10], or a semi-integer one if the type is not 'C'.
      // With bounds [2, 10] zero is excluded as well, which this form would lose, so boundrows
      // asks for an extra row. A lower bound of s or more needs no special form.
      if (s > SEMIZERO && lb[k] >= 0.0 && lb[k] < s) {
        boundrows = boundrows || lb[k] != 0.0;
        lb[k] = s;
        vtype[k] = semi;
      } else if (s < -SEMIZERO && ub[k] <= 0.0 && ub[k] > s) {
        boundrows = boundrows || ub[k] != 0.0;
        ub[k] = s;
        vtype[k] = semi;
      }
    }
  }
  prework(w_, 5.0 * n);
  int rc = mdlnewwithvars(env_, subP, 0, "sub", n, obj.data(), lb.data(), ub.data(), vtype.data(),
                          nullptr);
  if (rc != 0) return rc;
  ZLVmodel *sub = *subP;
  if (w_->qdiag != nullptr) {
    std::vector<int> qi, qj;
    std::vector<double> qv;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t j = c.cols[k];
      // The working model holds the diagonal for 0.5 * x'Qx, while the sub-model takes plain
      // terms: a stored 6 becomes 3 x^2.
      if (w_->qdiag[j] != 0.0) qi.push_back(k), qj.push_back(k), qv.push_back(0.5 * w_->qdiag[j]);
    }
    if (!qi.empty())
      rc = ZLVaddqpterms(sub, static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data());
    for (int32_t k = 0; rc == 0 && k < n; ++k) {
      const int32_t j = c.cols[k];
      qi.clear(), qj.clear(), qv.clear();
      for (int32_t p = w_->qbeg[j]; p < w_->qbeg[j] + w_->qcnt[j]; ++p) {
        // A pair is taken from its smaller column with the full value, since the two symmetric
        // halves of 0.5 * x'Qx add up to q * x_i * x_j.
        if (w_->qind[p] <= j) continue;
        qi.push_back(k), qj.push_back(map_[w_->qind[p]]), qv.push_back(w_->qval[p]);
      }
      if (!qi.empty()) {
        rc = ZLVaddqpterms(sub, static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data());
      }
      prework(w_, 3.0 * w_->qcnt[j]);
    }
  }
  if (rc == 0) rc = mdlupdate(sub);
  std::vector<int> ind, ind2;
  std::vector<double> val, val2;
  for (size_t at = 0; rc == 0 && at < c.nodes.size(); ++at) {
    const int32_t v = c.nodes[at];
    ind.clear(), val.clear();
    if (isrow(v)) {
      for (const prenode *e = w_->rowhead[v]; e != nullptr; e = e->nextinrow) {
        if (e->col >= 0) ind.push_back(map_[e->col]), val.push_back(e->coef);
      }
      prework(w_, 6.0 * ind.size() + 4.0);
      rc = ZLVaddconstr(sub, static_cast<int>(ind.size()), ind.data(), val.data(), w_->sense[v],
                        w_->rhs[v], nullptr);
    } else if (issos(v)) {
      const int32_t s = v - w_->nrows;
      for (int32_t p = w_->sosbeg[s]; p < w_->sosend[s]; ++p) {
        ind.push_back(map_[w_->sosmem[p]]);
        // Weights 0, 1, 2 and so on keep the order of the members, which decides what counts as
        // adjacent in a set of type 2.
        val.push_back(static_cast<double>(p - w_->sosbeg[s]));
      }
      const int type = w_->sostype[s];
      const int beg = 0;
      rc = ZLVaddsos(sub, 1, static_cast<int>(ind.size()), &type, &beg, ind.data(), val.data());
    } else {
      const int32_t q = v - w_->nrows - w_->nsos;
      for (int32_t p = w_->qclbeg[q]; p < w_->qclend[q]; ++p) {
        ind.push_back(map_[w_->qclind[p]]), val.push_back(w_->qclval[p]);
      }
      if (w_->qcqend[q] > w_->qcqbeg[q]) {
        ind2.clear(), val2.clear();
        std::vector<int> qcol;
        for (int32_t p = w_->qcqbeg[q]; p < w_->qcqend[q]; ++p) {
          ind2.push_back(map_[w_->qcqrow[p]]);
          qcol.push_back(map_[w_->qcqcol[p]]);
          val2.push_back(w_->qcqval[p]);
        }
        rc = ZLVaddqconstr(sub, static_cast<int>(ind.size()), ind.data(), val.data(),
                           static_cast<int>(ind2.size()), ind2.data(), qcol.data(), val2.data(),
                           w_->qcsense[q], w_->qcrhs[q], nullptr);
      } else {
        rc = ZLVaddconstr(sub, static_cast<int>(ind.size()), ind.data(), val.data(), w_->qcsense[q],
                          w_->qcrhs[q], nullptr);
      }
    }
  }
  // Bounds that exclude zero besides the threshold: -x <= -lb or x <= ub.
  for (int32_t k = 0; rc == 0 && boundrows && k < n; ++k) {
    const int32_t j = c.cols[k];
    if ((w_->colflags[j] & PRE_FSEMI) == 0 || w_->semival == nullptr) continue;
    const double s = w_->semival[j];
    int local = k;
    if (s > SEMIZERO && w_->lb[j] > 0.0 && w_->lb[j] < s) {
      // Lower bound 2 with threshold 5 gives -x <= -2. The row excludes the zero that the
      // semi-continuous type would allow, so x >= 5 remains.
      const double minus = -1.0;
      rc = ZLVaddconstr(sub, 1, &local, &minus, '<', -w_->lb[j], nullptr);
    } else if (s < -SEMIZERO && w_->ub[j] < 0.0 && w_->ub[j] > s) {
      const double one = 1.0;
      rc = ZLVaddconstr(sub, 1, &local, &one, '<', w_->ub[j], nullptr);
    }
  }
  if (rc == 0) rc = mdlupdate(sub);
  return rc;
}

// Builds and solves the part; *status receives the solve's status (12: a point outside the
// tolerances), and for status 2 the part's columns are fixed and its rows deleted.
int compsearch::solve(const component &c, stopwatch *watch, int *status) {
  ZLVmodel *sub = nullptr;
  int rc = buildsub(c, &sub);
  std::vector<double> x;
  if (rc == 0) {
    ZLVenv *se = sub->env;
    const double budget = presubbudget(sub, env_, watch, 5e7);
    submipenvinit(se, env_, 0, w_->work, 1e100, budget, 1e100);
    se->par[P_Threads].i = env_->par[P_Threads].i;
    // The solution is fixed in the working model for good, so it has to be an optimum of the part
    // and not merely a point within some gap of it.
    se->par[P_MIPGap].d = 0.0;
    se->par[P_MIPGapAbs].d = 0.0;
    se->submiplevel = env_->submiplevel;
    se->par[P_ZELV_PAR_AGGMULTLIMIT].d = 100.0;
    se->par[P_ZELV_PAR_QPSDCHECK].i = -1;
    se->par[P_Cutoff].d = 1e100;
    se->internaldbl = 1e100;
    se->par[P_LiftProjectCuts].i = 0;
    if (modelismip(sub) == 0) se->par[P_Method].i = 4;
    if (env_->submiplevel == 0) se->par[P_ZELV_PAR_MIPCLEANUP].i = 2;
    se->par[P_SoftMemLimit].d = env_->par[P_SoftMemLimit].d;
    rc = presublinkenv(sub, w_, env_);
    x.resize(c.cols.size());
    if (rc == 0) rc = presubsolvecheck(sub, env_, w_->work, 0, x.data(), status);
  }
  for (int32_t j : c.cols) map_[j] = -1;
  mdlfree(&sub);
  if (rc != 0 || *status != ZLV_OPTIMAL) return rc;
  for (size_t k = 0; k < c.cols.size(); ++k) {
    rc = prefixcol(env_, w_, c.cols[k], 1, x[k], w_->infbound);
    if (rc != 0) return rc;
  }
  prework(w_, 4.0 * c.cols.size());
  // The columns are fixed before their rows are deleted. SOS sets and quadratic constraints of the
  // part are not deleted here.
  for (int32_t v : c.nodes) {
    if (isrow(v)) predelrowneg(w_, v);
  }
  return 0;
}

// Returns 0 or an error code, PRE_MEMLIMIT included. *count is the number of columns in the parts
// solved so far; it is brought up to date before each return inside the loop, so it also holds
// after an error.
int compsearch::run(stopwatch *watch, int32_t *count) {
  *count = 0;
  // The search does not follow links through these constraints, so parts could look independent
  // when they are not.
  if (w_->ngencons > 0 || w_->nldag != nullptr || w_->nnlcons > 0 || w_->ncones > 0) return 0;
  if (w_->nsemi > 0) {
    const int rc = preintbnds(env_, w_, w_->infbound);
    if (rc != 0) return rc;
  }
  buildlists();
  search();
  if (comps_.size() < 2) return 0;
  // Rows merged into ranged rows are known only through their list; a count without the list
  // leaves no way to tell them apart.
  if (w_->nranged > 0 && w_->rangedrow == nullptr) return 0;
  map_.assign(static_cast<size_t>(w_->ncols), -1);
  ranged_.assign(static_cast<size_t>(w_->nrows), 0);
  for (int32_t k = 0; k < w_->nranged; ++k) {
    const int32_t r = w_->rangedrow[k];
    if (r >= 0 && r < w_->nrows) ranged_[r] = 1;
  }
  // Parts of equal size keep their discovery order, so the order of the solves does not depend on
  // the sort implementation.
  std::stable_sort(comps_.begin(), comps_.end(),
                   [](const component &a, const component &b) { return a.size < b.size; });
  int64_t total = 0;
  for (const component &c : comps_) total += c.size;
  const int64_t half = total / 2;
  const int mode = env_->par[P_ZELV_PAR_PRECONNECTED].i;
  const size_t last = comps_.size() - 1;
  int32_t removedcols = 0;
  int32_t stayed = 0;
  for (size_t k = 0; k < comps_.size(); ++k) {
    const component &c = comps_[k];
    // The largest part comes last. If the others were all removed, it is the model that remains
    // and is left for the caller. If some stayed, it is tried only when it is below half of the
    // total: sizes 10, 20 and 70 give half = 50, so 70 is left; 30, 34 and 36 also give 50, so 36
    // is tried if one of the others stayed.
    if (k == last && (stayed == 0 || c.size >= half)) break;
    int status = 0;
    if (copyable(c)) {
      const int rc = solve(c, watch, &status);
      *count = removedcols;
      if (rc != 0) return rc;
      if (status == PRE_MEMLIMIT) return PRE_MEMLIMIT;
    }
    if (status == ZLV_OPTIMAL) {
      removedcols += static_cast<int32_t>(c.cols.size());
    } else {
      ++stayed;
    }
    *count = removedcols;
    const int rc = preprogress(env_, w_);
    if (rc != 0) return rc;
    // With mode -1 the first part that is not solved ends the pass; other modes go on to the next
    // part.
    if (status != ZLV_OPTIMAL && mode == -1) break;
    if (watch != nullptr && w_->work != nullptr && swlimitreached(watch, &w_->work->work) != 0) {
      // At the limit the pass still goes on to a next part of size 500 or less, as long as no part
      // has stayed so far.
      if (stayed == 0 && k + 1 < comps_.size() && comps_[k + 1].size <= 500) continue;
      return 0;
    }
  }
  *count = removedcols;
  return 0;
}

}  // namespace

int precomponents(prewmodel *w, ZLVenv *env, stopwatch *watch, int32_t *count) {
  *count = 0;
  try {
    compsearch search(w, env);
    return search.run(watch, count);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
