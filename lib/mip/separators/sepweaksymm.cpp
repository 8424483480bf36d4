// Weak-symmetry cuts from the root of the orbit model.
#include "mip/separators/sepweaksymm.h"

#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "model/update/mdlupdate.h"
#include "presolve/symmetry/presymorbits.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Colours that keep continuous and integer columns in different orbits.
constexpr double CONTCOLOUR = 1.0;
constexpr double INTCOLOUR = 2.0;
// Cosine with the objective from which a cut counts as parallel to it.
constexpr double PARALLEL = 0.9;

// The orbits of one side renumbered in the order of the member list: starts into the list (one
// more than the orbits) and each item's orbit.
struct orbits {
  int32_t count = 0;
  // Orbit k occupies list[start[k]] up to, not including, list[start[k + 1]]; its first member
  // serves as the representative.
  std::vector<int32_t> start;
  std::vector<int32_t> of;
  std::vector<int32_t> list;
};

// Opens a new orbit wherever the cell number changes along the list, so members of one cell must
// be adjacent there. With list {0, 2, 1} and cell {5, 7, 5} the cells read 5, 5, 7, giving start
// {0, 2, 3}, of {0, 1, 0} and count 2.
void wsymorbitstarts(int32_t items, const int32_t *cell, const int32_t *list, orbits *o) {
  o->list.assign(list, list + items);
  o->of.assign(static_cast<size_t>(items), -1);
  o->start.clear();
  int32_t prev = -1;
  for (int32_t t = 0; t < items; ++t) {
    const int32_t c = cell[list[t]];
    if (t == 0 || c != prev) o->start.push_back(t);
    prev = c;
    o->of[list[t]] = static_cast<int32_t>(o->start.size()) - 1;
  }
  // The count is taken before the closing entry goes in, so start[count] is the number of items
  // and the last orbit needs no special case.
  o->count = static_cast<int32_t>(o->start.size());
  o->start.push_back(items);
}

class weaksymm {
 public:
  weaksymm(mipsearch *s, int32_t *count, workctr *work)
      : s_(s), p_(s->prob), count_(count), work_(work) {}
  // Frees the orbit model and the symmetry output on every way out, which is why the early returns
  // in run and its helpers clean up nothing.
  ~weaksymm() {
    if (orbit_ != nullptr) mdlfree(&orbit_);
    presymfreeoutput(mipenv(s_), &out_);
  }
  weaksymm(const weaksymm &) = delete;
  weaksymm &operator=(const weaksymm &) = delete;

  // The steps depend on each other: the orbits must be in cols_ and rows_ before the orbit model
  // is built, and that model must exist before it is solved.
  int run() {
    ZLVmodel *model = s_->model;
    // The symmetry input below carries only linear data, so orbits computed from it would not
    // respect SOS sets, quadratic parts or general constraints.
    if (p_.nsos > 0 || p_.nq > 0 || mipprobhasq(p_) || p_.m == 0 || p_.n == 0) return 0;
    if (modelhasgencons(model) != 0 || modelisqp(model) != 0 || modelhasqcornl(model) != 0) {
      return 0;
    }
    ZLVenv *env = mipenv(s_);
    const int32_t level = env->par[P_ZELV_PAR_WEAKSYMMCUTS].i;
    std::vector<double> colour(static_cast<size_t>(p_.n));
    for (int32_t j = 0; j < p_.n; ++j) colour[j] = mipisint(p_, j) ? INTCOLOUR : CONTCOLOUR;
    presyminput in;
    in.n = p_.n;
    in.m = p_.m;
    in.colbeg = p_.cbeg;
    in.rowind = p_.cind;
    in.val = p_.cval;
    in.obj = p_.obj;
    // Colours stand in for the bounds, so columns with different bounds may share an orbit; the
    // orbit model sums the members' real bounds instead.
    in.lb = colour.data();
    in.ub = colour.data();
    in.rhs = p_.rhs;
    in.sense = p_.sense;
    const double rate = work_ != nullptr && work_->rate > 0.0 ? work_->rate : 1.0;
    // With 50000 nonzeros and rate 1 this gives 5e8 + 1e9 = 1.5e9, or 1.5e10 from level 2 on.
    in.worklimit = (1e4 * static_cast<double>(p_.nnz) + 1e9) * (level >= 2 ? 10.0 : 1.0) * rate;
    int status = 0;
    int rc = presymorbits(env, in, env->par[P_ZELV_PAR_PRESYMMPASSES].i, &out_, &status, work_);
    // These four codes end the separation quietly with no cuts; other nonzero codes go back to the
    // caller.
    if (rc == 9 || rc == 11 || rc == 16 || rc == 17) return 0;
    if (rc != 0) return rc;
    if (status != PRESYM_EXACT && status != PRESYM_COARSE) return 0;
    // As many cells as items on both sides means no two rows or columns are grouped, so the orbit
    // model would gain nothing. Grouping on one side is enough to go on.
    if (out_.ncolcells >= p_.n && out_.nrowcells >= p_.m) return 0;
    wsymorbitstarts(p_.n, out_.colcell, out_.collist, &cols_);
    wsymorbitstarts(p_.m, out_.rowcell, out_.rowlist, &rows_);
    rc = wsymorbitmodel();
    if (rc != 0) return rc;
    return wsymsolvecuts(level);
  }

 private:
  // The orbit model: a row per row orbit (its representative's sense, the orbit's summed
  // right-hand side), a column per column orbit (its representative's cost, the orbit's summed
  // bounds, its representative's coefficients summed over each row orbit).
  int wsymorbitmodel() {
    const int32_t q = rows_.count, pc = cols_.count;
    const double *lb = mipcurlb(s_);
    const double *ub = mipcurub(s_);
    std::vector<double> rhs(static_cast<size_t>(q), 0.0);
    std::vector<char> sense(static_cast<size_t>(q));
    for (int32_t i = 0; i < q; ++i) {
      sense[i] = p_.sense[rows_.list[rows_.start[i]]];
      for (int32_t t = rows_.start[i]; t < rows_.start[i + 1]; ++t) rhs[i] += p_.rhs[rows_.list[t]];
    }
    std::vector<double> obj(static_cast<size_t>(pc)), clb(static_cast<size_t>(pc), 0.0),
        cub(static_cast<size_t>(pc), 0.0);
    std::vector<char> vtype(static_cast<size_t>(pc));
    std::vector<int64_t> vbeg(static_cast<size_t>(pc) + 1, 0);
    std::vector<int32_t> vlen(static_cast<size_t>(pc), 0);
    std::vector<int32_t> vind;
    std::vector<double> vval;
    std::vector<double> dense(static_cast<size_t>(q), 0.0);
    std::vector<int32_t> touched;
    double units = 0.0;
    for (int32_t jo = 0; jo < pc; ++jo) {
      const int32_t rep = cols_.list[cols_.start[jo]];
      obj[jo] = p_.obj[rep];
      for (int32_t t = cols_.start[jo]; t < cols_.start[jo + 1]; ++t) {
        const int32_t k = cols_.list[t];
        // An infinite member makes the whole sum infinite, and it stays so whatever follows.
        // Finite bounds add up: three columns in [0, 1] give [0, 3].
        clb[jo] = lb[k] <= -MIP_BNDINF || clb[jo] <= -MIP_BNDINF ? -MIP_BNDINF : clb[jo] + lb[k];
        cub[jo] = ub[k] >= MIP_BNDINF || cub[jo] >= MIP_BNDINF ? MIP_BNDINF : cub[jo] + ub[k];
      }
      // An integer orbit is binary only if its summed bounds are exactly 0 and 1, so three
      // binaries become one general integer column.
      vtype[jo] = !mipisint(p_, rep) ? 'C' : (clb[jo] == 0.0 && cub[jo] == 1.0 ? 'B' : 'I');
      vbeg[jo] = static_cast<int64_t>(vind.size());
      // The representative's column can speak for its orbit only because members have equal
      // coefficient sums in each row orbit; the summed rows then depend on the orbit totals alone.
      for (int64_t e = p_.cbeg[rep]; e < p_.cbeg[rep + 1]; ++e) {
        const int32_t io = rows_.of[p_.cind[e]];
        if (dense[io] == 0.0) touched.push_back(io);
        dense[io] += p_.cval[e];
        // Zero in dense means not yet touched. Entries 2 and -2 cancel, and the tiny marker keeps
        // the row from being listed again; the 1e-200 test below drops it if nothing more is
        // added.
        if (dense[io] == 0.0) dense[io] = 1e-300;
      }
      units += 5.0 * static_cast<double>(p_.cbeg[rep + 1] - p_.cbeg[rep]);
      for (int32_t io : touched) {
        if (std::fabs(dense[io]) > 1e-200) {
          vind.push_back(io);
          vval.push_back(dense[io]);
        }
        dense[io] = 0.0;
      }
      touched.clear();
      vlen[jo] = static_cast<int32_t>(static_cast<int64_t>(vind.size()) - vbeg[jo]);
    }
    vbeg[pc] = static_cast<int64_t>(vind.size());
    if (work_ != nullptr) workadd(work_, units * work_->rate);
    ZLVenv *env = mipenv(s_);
    const mdldata *md = s_->model->data;
    const char *name = md != nullptr && md->modelname != nullptr ? md->modelname : "";
    int rc =
        mdlloadcsc(env, &orbit_, 1, 0, name, pc, p_.objcon, q, 1, obj.data(), sense.data(),
                   rhs.data(), vbeg.data(), vlen.data(), vind.data(), vval.data(), clb.data(),
                   cub.data(), vtype.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    if (rc != 0) return rc;
    orbit_->env->par[P_OutputFlag].i = -1;
    return mdlupdate(orbit_);
  }

  // The orbit model solved at its root as a sub-MIP; the cuts in its search's LP, expanded.
  int wsymsolvecuts(int32_t level) {
    ZLVenv *se = orbit_->env;
    // The reset comes before the settings below so that the limits written there stand.
    int rc = submipresetlims(se);
    if (rc != 0) return rc;
    parslot *par = se->par;
    par[P_Method].i = -1;
    se->submiplevel = 1;
    // Without presolve, column jo of the solved model is still orbit jo, which the expansion of
    // the cuts relies on.
    par[P_Presolve].i = 0;
    par[P_DualReductions].i = 0;
    par[P_Heuristics].d = 0.0;
    par[P_NodeLimit].d = 1.0;
    par[P_VarBranch].i = 1;
    par[P_DegenMoves].i = 0;
    par[P_ZELV_PAR_WIDESPLITCUTS].i = 0;
    par[P_ZELV_PAR_MIPLIM].d = 1e100;
    // The search's cutoff fits here because a representative's cost times the orbit total equals
    // the members' joint cost when their costs agree, and the objective constant is carried over.
    par[P_Cutoff].d = mipcutoffval(s_);
    par[P_ZELV_PAR_NOSOLCUTOFF].i = 1;
    par[P_Threads].i = 1;
    par[P_LazyConstraints].i = 0;
    if (level >= 2) par[P_Cuts].i = 2;
    if (work_ != nullptr) {
      // With a search total of 5e9 and rate 1 the allowance is 5e7 + 1e8 = 1.5e8.
      vtimelimitclamp(se, work_, 0.01 * mipsumtimer(s_, -1, work_) + 1e8 * work_->rate);
    }
    rc = envrelaycallback(s_->model, orbit_);
    if (rc != 0) return rc;
    rc = optsolve(orbit_, work_);
    if (rc != 0) return rc;
    ZLVmodel *solved = orbit_->presolved != nullptr ? orbit_->presolved : orbit_;
    const mipsearch *sub = solved->search;
    // No search, no pool or a different column count leaves nothing that can be mapped back, and
    // counts as success without cuts.
    if (sub == nullptr || sub->pool == nullptr || sub->prob.n != cols_.count) return 0;
    double cc = 0.0;
    for (int32_t j = 0; j < p_.n; ++j) cc += p_.obj[j] * p_.obj[j];
    std::vector<int32_t> ind;
    std::vector<double> val;
    int32_t added = 0;
    double units = 0.0;
    for (int32_t k = 0; k < sub->pool->active.count && rc == 0; ++k) {
      const mipcut *cut = sub->pool->active.cuts[k];
      if (cut->sense != '<' || cut->lazy != 0) continue;
      ind.clear();
      val.clear();
      double aa = 0.0, d = 0.0;
      for (int32_t t = 0; t < cut->nnz; ++t) {
        const int32_t jo = cut->ind[t];
        const double a = cut->val[t];
        // An orbit column is the sum of its members, so each member takes the full coefficient and
        // the right-hand side stays: for orbit {2, 5}, 3 y <= 4 becomes 3 x_2 + 3 x_5 <= 4. Orbits
        // are disjoint, so no column appears twice.
        for (int32_t u = cols_.start[jo]; u < cols_.start[jo + 1]; ++u) {
          const int32_t c = cols_.list[u];
          ind.push_back(c);
          val.push_back(a);
          aa += a * a;
          d += a * p_.obj[c];
        }
      }
      units += 5.0 * static_cast<double>(ind.size());
      // Objective (1, 1) and cut (1, 1) give aa = cc = d = 2, cosine 1, and the cut is skipped.
      // With a zero objective the product falls below 1e-10, which avoids the division and keeps
      // the cut.
      if (aa * cc >= 1e-10 && std::fabs(d) / std::sqrt(aa * cc) >= PARALLEL) continue;
      int got = 0;
      rc = cutaddpool(s_, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', cut->type,
                      cut->rhs, 0, &got, work_, 0, 0, 0, 0, cut->rank);
      // Only cuts reported as filed are counted, and those filed before an error still reach the
      // caller's count.
      if (got != 0) ++added;
    }
    if (work_ != nullptr) workadd(work_, units * work_->rate);
    *count_ += added;
    return rc;
  }

  mipsearch *s_;
  const mipprob &p_;
  int32_t *count_;
  workctr *work_;
  presymoutput out_;
  orbits cols_, rows_;
  // Owned by this object; null until wsymorbitmodel loads it.
  ZLVmodel *orbit_ = nullptr;
};

}  // namespace

// Vector allocations in the steps above may throw; the separator is destroyed during unwinding, so
// its resources are released before 10001 is returned.
int sepweaksymm(mipsearch *search, int32_t *count, workctr *work) {
  try {
    weaksymm sep(search, count, work);
    return sep.run();
  } catch (const std::bad_alloc &) {
    return 10001;
  }
}

}  // namespace zelvon
