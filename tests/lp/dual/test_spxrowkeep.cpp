// The row-wise matrix a work area hands to the next one built on the same thread: seeded LPs
// are solved over and over from stored bases installed into fresh work areas, once with the
// keep in use and once without; both runs must agree bit for bit (status, objective, point,
// iterations, work), and the rows each build uses must be the transpose of its columns, also
// after bound changes, coefficient changes, added rows and sign changes of a column.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "env/params/params.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/transpose.h"
#include "lp/services/lpsolget.h"
#include "model/model.h"
#include "model/store/deactview.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

constexpr double INF = ZLV_INFINITY;

// A feasible LP around an interior point x0 with boxed and one-sided columns.
struct randlp {
  int n = 0, m = 0;
  std::vector<double> obj, lb, ub, rhs, x0;
  std::vector<char> sense;
  std::vector<int> beg, len, ind;
  std::vector<double> val;
};

randlp makelp(std::mt19937 &rng) {
  randlp p;
  std::uniform_int_distribution<int> nn(5, 16), mm(3, 12), coef(-4, 5), val(-3, 6);
  p.n = nn(rng);
  p.m = mm(rng);
  std::vector<std::vector<double>> a(p.m, std::vector<double>(p.n, 0.0));
  for (int j = 0; j < p.n; ++j) {
    const double x = val(rng);
    p.x0.push_back(x);
    const int kind = static_cast<int>(rng() % 6);
    p.lb.push_back(kind == 0 ? -INF : x - 1 - static_cast<double>(rng() % 4));
    p.ub.push_back(kind == 1 ? INF : x + 1 + static_cast<double>(rng() % 4));
    p.obj.push_back(coef(rng));
  }
  for (int i = 0; i < p.m; ++i) {
    double act = 0;
    for (int j = 0; j < p.n; ++j) {
      if (rng() % 3 == 0) continue;
      // Coefficients of different magnitudes, so that scaling has something to do.
      a[i][j] = coef(rng) * (rng() % 4 == 0 ? 100.0 : 1.0);
      act += a[i][j] * p.x0[j];
    }
    const int s = static_cast<int>(rng() % 5);
    p.sense.push_back(s < 2 ? '<' : (s < 4 ? '>' : '='));
    const double slack = static_cast<double>(rng() % 5);
    p.rhs.push_back(s < 2 ? act + slack : (s < 4 ? act - slack : act));
  }
  for (int j = 0; j < p.n; ++j) {
    p.beg.push_back(static_cast<int>(p.ind.size()));
    for (int i = 0; i < p.m; ++i) {
      if (a[i][j] == 0) continue;
      p.ind.push_back(i);
      p.val.push_back(a[i][j]);
    }
    p.len.push_back(static_cast<int>(p.ind.size()) - p.beg.back());
  }
  return p;
}

// One model of the LP with its own environment and work counter.
class lprun {
 public:
  lprun(const randlp &p, int scale, int algo) : algo_(algo) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    randlp q = p;
    EXPECT_EQ(ZLVloadmodel(env_, &model_, "keep", q.n, q.m, 1, 0.0, q.obj.data(), q.sense.data(),
                           q.rhs.data(), q.beg.data(), q.len.data(), q.ind.data(), q.val.data(),
                           q.lb.data(), q.ub.data(), nullptr, nullptr, nullptr),
              0);
    ZLVenv *e = model_->env;
    ZLVsetintparam(e, "ScaleFlag", scale);
    ZLVsetintparam(e, "Presolve", 0);
    ZLVsetintparam(e, "Threads", 1);
    ZLVupdatemodel(model_);
    workctrinit(&wc_, 0);
    keep_.env = model_->env;
  }
  ~lprun() {
    spxrowkeepfree(&keep_);
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  lprun(const lprun &) = delete;
  lprun &operator=(const lprun &) = delete;

  // Solves from the given basis in a fresh work area (the keep in use when kept), or on from
  // the work area when no basis is given.
  void solve(const std::vector<int> *vb, const std::vector<int> *cb, bool kept) {
    if (vb != nullptr) {
      if (kept) {
        spxrowkeepretire(&keep_, model_);
      } else {
        mdlfreelpwork(&model_->lpwork);
      }
    }
    const spxrowkeepscope scope(kept ? &keep_ : nullptr);
    EXPECT_EQ(
        spxsolve(model_, algo_, vb != nullptr ? vb->data() : nullptr,
                 cb != nullptr ? cb->data() : nullptr, nullptr, nullptr, nullptr, nullptr, &wc_),
        0);
  }
  void basis(std::vector<int> *vb, std::vector<int> *cb) {
    vb->assign(model_->data->numvars, 0);
    cb->assign(model_->data->numconstrs, 0);
    EXPECT_EQ(lpgetbasis(model_, vb->data(), cb->data()), 0);
  }
  ZLVmodel *model() { return model_; }
  spxrowkeep &keep() { return keep_; }
  double work() const { return wc_.work; }

 private:
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  workctr wc_{};
  int algo_;
  spxrowkeep keep_{};
};

// The rows of the work area against a transpose of its columns made here: same starts, counts,
// indices and values, bit for bit.
void expectrowsmatchcolumns(const spxwork *w) {
  ASSERT_NE(w, nullptr);
  if (w->rowbeg == nullptr) return;
  const int32_t m = w->m, n = w->n;
  std::vector<int64_t> beg(static_cast<size_t>(m) + 1, 0);
  std::vector<int32_t> cnt(m, 0);
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t k = w->colbeg[j]; k < w->colbeg[j] + w->colcnt[j]; ++k) ++cnt[w->colind[k]];
  }
  for (int32_t i = 0; i < m; ++i) beg[i + 1] = beg[i] + cnt[i];
  std::vector<int32_t> ind(static_cast<size_t>(beg[m]));
  std::vector<double> val(static_cast<size_t>(beg[m]));
  std::vector<int64_t> at(beg.begin(), beg.end() - 1);
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t k = w->colbeg[j]; k < w->colbeg[j] + w->colcnt[j]; ++k) {
      const int32_t i = w->colind[k];
      ind[at[i]] = j;
      val[at[i]] = w->colval[k];
      ++at[i];
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    ASSERT_EQ(w->rowbeg[i], beg[i]) << "row " << i;
    ASSERT_EQ(w->rowcnt[i], cnt[i]) << "row " << i;
    for (int64_t t = beg[i]; t < beg[i] + cnt[i]; ++t) {
      ASSERT_EQ(w->rowind[t], ind[t]) << "row " << i;
      ASSERT_EQ(std::memcmp(&w->rowval[t], &val[t], sizeof(double)), 0) << "row " << i;
    }
  }
}

// What changes between two solves of a sequence.
enum class change { none, bounds, coefficient, inplace, row, sign };

struct seqcase {
  const char *name;
  int scale;
  int algo;
  change what;
};

// The same sequence of changes and basis installs on two models of one LP, with and without
// the keep: every answer and work count agrees, the rows stay the transpose of the columns, and
// the keep's rows are taken over exactly when nothing changed the matrix.
void runsequence(const seqcase &c, uint32_t seed, int *reused) {
  std::mt19937 rng(seed);
  const randlp p = makelp(rng);
  lprun plain(p, c.scale, c.algo), kept(p, c.scale, c.algo);
  plain.solve(nullptr, nullptr, false);
  kept.solve(nullptr, nullptr, true);
  std::vector<int> vb, cb;
  for (int step = 0; step < 6; ++step) {
    // The next state: some columns branched around the interior point.
    std::vector<double> lb = p.lb, ub = p.ub;
    for (int j = 0; j < p.n; ++j) {
      const int r = static_cast<int>(rng() % 6);
      if (r == 0) ub[j] = std::max(lb[j], p.x0[j] - static_cast<double>(rng() % 2));
      if (r == 1) lb[j] = std::min(ub[j], p.x0[j] + static_cast<double>(rng() % 2));
    }
    const bool matrixchange = c.what == change::coefficient || c.what == change::row ||
                              c.what == change::inplace ||
                              (c.what == change::sign && step % 2 == 1);
    const int ci = static_cast<int>(rng() % p.m), cj = static_cast<int>(rng() % p.n);
    const double cv = 1.0 + static_cast<double>(rng() % 7);
    plain.basis(&vb, &cb);
    for (lprun *r : {&plain, &kept}) {
      if (c.what != change::none) mdlsetbndsdirect(r->model(), lb.data(), ub.data());
      if (c.what == change::coefficient) {
        EXPECT_EQ(ZLVchgcoeffs(r->model(), 1, &ci, &cj, &cv), 0);
        EXPECT_EQ(ZLVupdatemodel(r->model()), 0);
      }
      if (c.what == change::inplace) {
        // The column data changed under a live work area (as an unscaling of the model data
        // does): its rows no longer describe the columns.
        mdldata *d = r->model()->data;
        const int64_t k = d->vbeg[cj];
        if (d->vlen[cj] > 0) d->vval[k] *= 3.0;
      }
      if (c.what == change::sign && step % 2 == 1 && r->model()->lpwork != nullptr) {
        // The rows change in place (the columns here do not): handed over as current, they
        // would no longer be the transpose of the columns at the next build.
        spxcolsignchanged(r->model()->lpwork, cj);
      }
    }
    if (c.what == change::row) {
      // A row added: the stored basis takes the new row's slack basic.
      for (lprun *r : {&plain, &kept}) {
        const int idx[2] = {0, p.n - 1};
        const double v[2] = {1.0, 1.0};
        EXPECT_EQ(ZLVaddconstr(r->model(), 2, idx, v, '<', 1e6, nullptr), 0);
        EXPECT_EQ(ZLVupdatemodel(r->model()), 0);
      }
      cb.push_back(0);  // basic
    }
    const bool held = kept.keep().serial != 0 && kept.model()->lpwork != nullptr &&
                      kept.model()->lpwork->rowserial == kept.keep().serial;
    const int64_t *before =
        kept.model()->lpwork != nullptr ? kept.model()->lpwork->rowbeg : nullptr;
    plain.solve(&vb, &cb, false);
    kept.solve(&vb, &cb, true);
    const spxwork *w = kept.model()->lpwork;
    SCOPED_TRACE(testing::Message() << c.name << " seed " << seed << " step " << step);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(plain.model()->status, kept.model()->status);
    EXPECT_EQ(plain.work(), kept.work());
    EXPECT_EQ(plain.model()->lpinfo->itercount, kept.model()->lpinfo->itercount);
    if (plain.model()->status == ZLV_OPTIMAL && kept.model()->status == ZLV_OPTIMAL) {
      EXPECT_EQ(plain.model()->lpinfo->objval, kept.model()->lpinfo->objval);
      std::vector<double> xp(p.n), xk(p.n);
      EXPECT_EQ(ZLVgetdblattrarray(plain.model(), "X", 0, p.n, xp.data()), 0);
      EXPECT_EQ(ZLVgetdblattrarray(kept.model(), "X", 0, p.n, xk.data()), 0);
      EXPECT_EQ(xp, xk);
    }
    expectrowsmatchcolumns(w);
    expectrowsmatchcolumns(plain.model()->lpwork);
    // Taken over whole when the retired rows were untouched and the matrix unchanged.
    if (held && !matrixchange && before != nullptr && w->rowbeg == before) ++*reused;
  }
}

TEST(SpxRowKeep, SequencesAgreeWithFreshBuilds) {
  const seqcase cases[] = {
      {"unchanged dual", 0, 1, change::none},
      {"bounds dual", 0, 1, change::bounds},
      {"bounds dual scaled", 1, 1, change::bounds},
      {"bounds primal scaled", 1, 0, change::bounds},
      {"coefficient dual", 1, 1, change::coefficient},
      {"coefficient in place dual", 0, 1, change::inplace},
      {"added row dual", 1, 1, change::row},
      {"sign change dual", 0, 1, change::sign},
  };
  for (const seqcase &c : cases) {
    int reused = 0;
    for (uint32_t seed = 1; seed <= 25; ++seed) runsequence(c, seed, &reused);
    // Sequences that leave the matrix alone must actually exercise the hand-over.
    if (c.what == change::none || c.what == change::bounds) {
      EXPECT_GT(reused, 25) << c.name;
    }
  }
}

// The work charged for a transpose that is already held equals the transpose's own charge.
TEST(SpxRowKeep, TransposeChargeMatchesTranspose) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; ++trial) {
    const int32_t m = static_cast<int32_t>(rng() % 6), n = static_cast<int32_t>(rng() % 8);
    std::vector<int64_t> beg;
    std::vector<int32_t> len, ind;
    std::vector<double> val;
    for (int32_t j = 0; j < n; ++j) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      for (int32_t i = 0; i < m; ++i) {
        if (rng() % 2 == 0) continue;
        ind.push_back(i);
        val.push_back(1.0 + i);
      }
      len.push_back(static_cast<int32_t>(ind.size() - beg.back()));
    }
    std::vector<int64_t> obeg(static_cast<size_t>(m) + 1);
    std::vector<int32_t> cnt(std::max(m, 1)), oind(ind.size() + 1);
    std::vector<double> oval(ind.size() + 1);
    workctr a{}, b{};
    workctrinit(&a, 0);
    workctrinit(&b, 0);
    scltranspose(m, n, beg.data(), len.data(), ind.data(), val.data(), obeg.data(), cnt.data(),
                 oind.data(), oval.data(), 0, &a);
    scltransposecharge(m, n, static_cast<int64_t>(ind.size()), true, &b);
    EXPECT_EQ(a.work, b.work) << "m " << m << " n " << n;
  }
}

}  // namespace
