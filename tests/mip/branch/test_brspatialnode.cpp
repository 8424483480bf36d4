// One node of a model with a bilinear row: the node-LP record lists the violated row and its
// product columns, the node is left to branch (not a leaf) while a split can tighten the row's
// envelopes, and branching splits one product column by spatial branching; a row whose
// product columns are fixed leaves a leaf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "branch/brroot.h"
#include "miptest.h"
#include "mip/mip.h"
#include "mip/propagate/bndadapt.h"

namespace {

using namespace zelvon;

// Marks the envelope rows of every bilinear row of the search as rows of its adaptive map, as a
// search whose envelopes follow the node's bounds holds them (the entries' contents are not
// read by what is tested here).
bool envelopesfollow(const mipsearch *s) {
  const mipprob &p = s->prob;
  for (int32_t t = 0; t < p.nbil; ++t) {
    if (bndadaptisrow(s->adaptmap, p.bilaux[t]) == 0) return false;
  }
  return true;
}

void followenvelopes(mipsearch *s) {
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  // A search that builds such entries itself needs none made up.
  if (envelopesfollow(s)) return;
  ASSERT_EQ(s->adaptmap, nullptr);
  ASSERT_EQ(bndadaptmapnew(env, &s->adaptmap, p.n), 0);
  ASSERT_EQ(bndadaptgrow(env, s->adaptmap, p.m), 0);
  for (int32_t t = 0; t < p.nbil; ++t) {
    bndadaptent e{};
    e.kind = 1;
    e.row = p.bilaux[t];
    e.index = t;
    s->adaptmap->ents.push_back(e);
    for (int32_t r = p.bilaux[t]; r < p.bilaux[t] + 4; ++r) {
      s->adaptmap->rowentry[static_cast<size_t>(r)] = static_cast<int32_t>(s->adaptmap->ents.size()) - 1;
    }
  }
}

class BranchSpatialNode : public miptest::MipEnv {
 protected:
  // min x + y with x y >= 2 over [0, 3]^2 (with yub as the upper bound of y): the root's
  // envelopes only ask for x, y >= 2/3.
  ZLVmodel *hyperbola(double yub = 3) {
    miptest::mipdef d;
    d.obj = {1, 1};
    d.lb = {0, 0};
    d.ub = {3, yub};
    d.vtype = "CC";
    ZLVmodel *m = build(d);
    int r = 0, c = 1;
    double q = 1;
    EXPECT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, &r, &c, &q, '>', 2.0, nullptr), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

TEST_F(BranchSpatialNode, ViolatedRowMakesABranchingNode) {
  for (int trials : {0, -1}) {
    SCOPED_TRACE(trials);
    brtest::rootnode r;
    ZLVmodel *m = hyperbola();
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_SBMAXCANDS", trials), 0);
    ASSERT_EQ(r.make(m), 0);
    mipnodedata *d = r.root->data;
    ASSERT_NE(d->lp, nullptr);
    nodelpinfo *info = d->lp;
    // Envelopes held at the search's bounds: splitting the continuous columns would change no
    // relaxation, the node is a leaf (its point, which breaks the row, is then rejected).
    if (!envelopesfollow(r.s)) {
      ASSERT_EQ(d->status, NODE_LEAF);
      EXPECT_EQ(info->nbilviol, 1);
      EXPECT_EQ(info->bilsplit, 0);
    }
    // With envelopes that follow the bounds the same point makes a branching node.
    followenvelopes(r.s);
    ASSERT_EQ(mipbilcands(r.s, info, r.w->dom->lb, r.w->dom->ub, &r.wc), 0);
    EXPECT_EQ(info->bilsplit, 1);
    EXPECT_EQ(nodelpoutcome(ZLV_OPTIMAL, info->bilsplit), NODE_BRANCH);
    d->status = NODE_BRANCH;
    EXPECT_EQ(info->ncand[0], 0);
    EXPECT_EQ(info->nbilviol, 1);
    EXPECT_EQ(info->bilviol[0], 0);
    EXPECT_EQ(info->bilsplit, 1);
    ASSERT_EQ(info->ncand[2], 2);
    std::vector<int32_t> listed(info->cand + info->ncand[0] + info->ncand[1],
                                info->cand + info->ncand[0] + info->ncand[1] + 2);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<int32_t>{0, 1}));
    const double x0 = info->x[0];
    const double x1 = info->x[1];
    EXPECT_LT(x0 * x1, 2.0 - 1e-3);
    // The LP trials of the candidates, as the trial observer sees their LPs: each side with the
    // column's child bound of the trial split.
    struct seenside {
      int32_t col;
      int up;
      double bound;
    };
    std::vector<seenside> seen;
    brsettrialobserver(
        [](ZLVmodel *lp, int32_t col, int up, int, double, double, void *data) {
          auto *v = static_cast<std::vector<seenside> *>(data);
          v->push_back({col, up, up != 0 ? lp->data->lb[col] : lp->data->ub[col]});
        },
        &seen);
    const std::vector<double> lo0(r.w->dom->lb, r.w->dom->lb + 2), hi0(r.w->dom->ub, r.w->dom->ub + 2);
    const int brc = brbranch(r.root, r.w, &r.wc);
    brsettrialobserver(nullptr, nullptr);
    ASSERT_EQ(brc, 0);
    if (trials == 0) {
      EXPECT_TRUE(seen.empty());
    } else {
      ASSERT_FALSE(seen.empty());
      for (const seenside &t : seen) {
        ASSERT_TRUE(t.col == 0 || t.col == 1);
        double dn = 0, up = 0;
        ASSERT_EQ(brnltrialsplit(lo0[t.col], hi0[t.col], t.col == 0 ? x0 : x1, 'C', 1e-5, &dn, &up), 0);
        EXPECT_NEAR(t.bound, t.up != 0 ? up : dn, 1e-12);
      }
    }
    ASSERT_EQ(d->status, NODE_BRANCH);
    // Two children, each with one bound on the same product column at the same point, the
    // point strictly inside the column's range.
    ASSERT_EQ(r.w->stackn, 2);
    const mipnode *a = r.w->stack[0];
    const mipnode *b = r.w->stack[1];
    ASSERT_EQ(a->nbdchg, 1);
    ASSERT_EQ(b->nbdchg, 1);
    EXPECT_EQ(a->bdchg[0].col, b->bdchg[0].col);
    EXPECT_EQ(a->bdchg[0].value, b->bdchg[0].value);
    EXPECT_NE(a->bdchg[0].sense, b->bdchg[0].sense);
    const int32_t j = a->bdchg[0].col;
    ASSERT_TRUE(j == 0 || j == 1);
    const double v = j == 0 ? x0 : x1;
    brspatialsides sd;
    // The split is made over the node's bounds as the root left them (its propagation may
    // have tightened them).
    const double lo = r.w->dom->lb[j], hi = r.w->dom->ub[j];
    ASSERT_EQ(brspatialsplit(lo, hi, 1, v, 'C', &sd), 0);
    EXPECT_NEAR(a->bdchg[0].value, sd.point, 1e-12);
    EXPECT_GT(sd.point, lo);
    EXPECT_LT(sd.point, hi);
    for (int32_t k = 0; k < r.w->stackn; ++k) noderelease(r.env, r.w->stack[k], nullptr, NODE_GONE);
    r.w->stackn = 0;
  }
}

// With y fixed the envelopes are the row itself: the point satisfies it and the node is a
// leaf. The same with the row violated only below the tolerance.
TEST_F(BranchSpatialNode, FixedProductColumnLeavesALeaf) {
  brtest::rootnode r;
  miptest::mipdef d;
  d.obj = {1, 1};
  d.lb = {0, 2};
  d.ub = {3, 2};
  d.vtype = "CC";
  ZLVmodel *m = build(d);
  int rr = 0, c = 1;
  double q = 1;
  ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, &rr, &c, &q, '>', 2.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(r.make(m), 0);
  const nodelpinfo *info = r.root->data->lp;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(r.root->data->status, NODE_LEAF);
  EXPECT_EQ(info->nbilviol, 0);
  EXPECT_EQ(info->ncand[2], 0);
  EXPECT_NEAR(info->x[0], 1.0, 1e-6);
}

// The candidates of the third group are the product columns that are not fixed and not listed
// yet; the violated list holds the rows beyond a tenth of the tolerance only; a violated row whose
// product columns are all too narrow to split leaves bilsplit 0.
TEST_F(BranchSpatialNode, BilinearCandidateGroup) {
  brtest::rootnode r;
  ASSERT_EQ(r.setup(hyperbola()), 0);
  followenvelopes(r.s);
  ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
  ASSERT_EQ(nodelpinfonew(r.env, r.root), 0);
  nodelpinfo *info = r.root->data->lp;
  info->cand = static_cast<int32_t *>(envmalloc(r.env, 2 * sizeof(int32_t)));
  info->candcap = 2;
  info->sol = static_cast<double *>(envmalloc(r.env, 4 * sizeof(double)));
  ASSERT_NE(info->sol, nullptr);
  info->solcap = 4;
  info->x = info->sol;
  struct groupcase {
    const char *what;
    double x0, x1;
    double lb0, ub0, lb1, ub1;
    int32_t nviol, ncand, split;
  };
  const double tol = r.s->feastol;
  const std::vector<groupcase> cases = {
      {"violated, both columns free", 1, 1, 0, 3, 0, 3, 1, 2, 1},
      {"satisfied", 1, 2, 0, 3, 0, 3, 0, 0, 0},
      {"violated within a tenth of the tolerance", 1, 2 - 0.05 * tol, 0, 3, 0, 3, 0, 0, 0},
      // Beyond a tenth of the tolerance the solution check rejects the point: the row counts.
      {"violated by half the tolerance", 1, 2 - 0.5 * tol, 0, 3, 0, 3, 1, 2, 1},
      {"one column fixed", 1, 1, 1, 1, 0, 3, 1, 1, 1},
      {"columns narrower than a tenth of the tolerance", 1, 1, 1, 1 + 1e-9, 1, 1 + 1e-9, 1, 2, 0},
      {"both fixed", 1, 1, 1, 1, 1, 1, 1, 0, 0},
  };
  for (const groupcase &c : cases) {
    SCOPED_TRACE(c.what);
    info->x[0] = c.x0;
    info->x[1] = c.x1;
    info->ncand[0] = info->ncand[1] = 0;
    const double lb[2] = {c.lb0, c.lb1};
    const double ub[2] = {c.ub0, c.ub1};
    ASSERT_EQ(mipbilcands(r.s, info, lb, ub, &r.wc), 0);
    EXPECT_EQ(info->nbilviol, c.nviol);
    EXPECT_EQ(info->ncand[2], c.ncand);
    EXPECT_EQ(info->bilsplit, c.split);
  }
  // Without following envelopes only integer product columns can be split.
  {
    bndadaptmapfree(r.env, &r.s->adaptmap);
    info->x[0] = info->x[1] = 1;
    info->ncand[0] = 0;
    const double lb[2] = {0, 0};
    const double ub[2] = {3, 3};
    ASSERT_EQ(mipbilcands(r.s, info, lb, ub, &r.wc), 0);
    EXPECT_EQ(info->nbilviol, 1);
    EXPECT_EQ(info->ncand[2], 2);
    EXPECT_EQ(info->bilsplit, 0);
    r.s->prob.vtype[1] = 'I';
    ASSERT_EQ(mipbilcands(r.s, info, lb, ub, &r.wc), 0);
    EXPECT_EQ(info->bilsplit, 1);
    r.s->prob.vtype[1] = 'C';
  }
  // A column listed in the first group is not listed again.
  info->x[0] = 1;
  info->x[1] = 1;
  info->ncand[0] = 1;
  info->cand[0] = 1;
  const double lb[2] = {0, 0};
  const double ub[2] = {3, 3};
  ASSERT_EQ(mipbilcands(r.s, info, lb, ub, &r.wc), 0);
  ASSERT_EQ(info->ncand[2], 1);
  EXPECT_EQ(info->cand[1], 0);
}

// LP trials against a cutoff. The envelope rows of a trial follow its child's bounds, so both
// sides of a split rise above the node's value, never above the child's optimum (a grid over the
// child's box, whose points are feasible, bounds it from above). With the cutoff between the
// sides the higher sides are cut off and the node moves to the lower ones, solved again without
// children; with the cutoff below both sides, or below the node's own value, the node is proved
// infeasible.
TEST_F(BranchSpatialNode, TrialsFixTheNodeOrProveItInfeasible) {
  // The root of the hyperbola model left to branch (its envelope rows following its bounds).
  auto prepare = [&](brtest::rootnode &r) {
    ASSERT_EQ(r.make(hyperbola()), 0);
    ASSERT_NE(r.root->data->lp, nullptr);
    followenvelopes(r.s);
    ASSERT_EQ(mipbilcands(r.s, r.root->data->lp, r.w->dom->lb, r.w->dom->ub, &r.wc), 0);
    ASSERT_EQ(r.root->data->lp->bilsplit, 1);
    r.root->data->status = NODE_BRANCH;
  };
  // A first round without a cutoff measures the sides, each with its child's box.
  struct side {
    int up;
    int status;
    double obj;
    double box[4];  // x0 and x1 ranges of the child
  };
  std::vector<side> sides;
  double z = 0;
  {
    brtest::rootnode r;
    prepare(r);
    if (HasFatalFailure()) return;
    z = r.root->data->lpval;
    brsettrialobserver(
        [](ZLVmodel *lp, int32_t, int up, int status, double obj, double, void *data) {
          const double *lb = lp->data->lb, *ub = lp->data->ub;
          static_cast<std::vector<side> *>(data)->push_back(
              {up, status, obj, {lb[0], ub[0], lb[1], ub[1]}});
        },
        &sides);
    const int rc = brbranch(r.root, r.w, &r.wc);
    brsettrialobserver(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    for (int32_t k = 0; k < r.w->stackn; ++k) noderelease(r.env, r.w->stack[k], nullptr, NODE_GONE);
    r.w->stackn = 0;
  }
  // min x0 + x1 with x0 x1 >= 2 over a grid of the child's box.
  auto gridbest = [](const double *box) {
    double best = 1e100;
    const int steps = 600;
    for (int a = 0; a <= steps; ++a) {
      for (int b = 0; b <= steps; ++b) {
        const double x = box[0] + (box[1] - box[0]) * a / steps;
        const double y = box[2] + (box[3] - box[2]) * b / steps;
        if (x * y >= 2.0) best = std::min(best, x + y);
      }
    }
    return best;
  };
  double best[2] = {1e100, 1e100}, worst[2] = {-1e100, -1e100};  // down, up
  ASSERT_FALSE(sides.empty());
  for (const side &t : sides) {
    ASSERT_EQ(t.status, ZLV_OPTIMAL);
    EXPECT_GT(t.obj, z + 1e-3) << "side " << t.up;
    EXPECT_LE(t.obj, gridbest(t.box) + 1e-7) << "side " << t.up;
    best[t.up] = std::min(best[t.up], t.obj);
    worst[t.up] = std::max(worst[t.up], t.obj);
  }
  ASSERT_LT(best[0], 1e100);
  ASSERT_LT(best[1], 1e100);
  // The side every column keeps when the cutoff lies between the sides.
  const int low = worst[0] < best[1] ? 0 : 1;
  ASSERT_LT(worst[low], best[1 - low] - 1e-4);
  struct cutcase {
    const char *what;
    double cutoff;
    int32_t status;
  };
  const std::vector<cutcase> cases = {
      {"the higher sides cut off", (worst[low] + best[1 - low]) / 2, NODE_OPEN},
      {"both sides cut off", (z + best[low]) / 2, NODE_INFEASIBLE},
      {"the node cut off", z - 0.05, NODE_INFEASIBLE},
  };
  for (const cutcase &c : cases) {
    SCOPED_TRACE(c.what);
    brtest::rootnode r;
    prepare(r);
    if (HasFatalFailure()) return;
    mipnodedata *d = r.root->data;
    nodelpinfo *info = d->lp;
    const double x[2] = {info->x[0], info->x[1]};
    const std::vector<double> lo(r.w->dom->lb, r.w->dom->lb + 2), hi(r.w->dom->ub, r.w->dom->ub + 2);
    r.s->main->store->cutoff.store(c.cutoff);
    ASSERT_EQ(brbranch(r.root, r.w, &r.wc), 0);
    EXPECT_EQ(d->status, c.status);
    EXPECT_EQ(r.w->stackn, 0);
    if (c.status != NODE_OPEN) continue;
    for (int32_t j = 0; j < 2; ++j) {
      double dn = 0, up = 0;
      ASSERT_EQ(brnltrialsplit(lo[j], hi[j], x[j], 'C', 1e-5, &dn, &up), 0);
      EXPECT_NEAR(low == 0 ? r.w->dom->ub[j] : r.w->dom->lb[j], low == 0 ? dn : up, 1e-9) << j;
      EXPECT_EQ(low == 0 ? r.w->dom->lb[j] : r.w->dom->ub[j], low == 0 ? lo[j] : hi[j]) << j;
    }
  }
}

// An unbounded root relaxation of a model with a bilinear row proves nothing of the model
// (over an infinite bound the envelopes are missing rows): the read-out keeps the search
// running, where a model without such rows is unbounded.
TEST_F(BranchSpatialNode, UnboundedRelaxationLeavesTheSearchRunning) {
  for (const bool bilinear : {true, false}) {
    SCOPED_TRACE(bilinear);
    miptest::mipdef d;
    d.obj = {1, 0};
    d.lb = {-1e100, 1};
    d.ub = {1e100, 2};
    d.vtype = "CC";
    d.sense = -1;
    ZLVmodel *m = build(d);
    if (bilinear) {
      int r0 = 0, c0 = 1;
      double q = 1;
      ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, &r0, &c0, &q, '<', 1.0, nullptr), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
    }
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
    ASSERT_EQ(nodelpinfonew(r.env, r.root), 0);
    r.root->data->isroot = 1;
    double bound = 0;
    // The read-out takes only the LP's Cutoff from the LP model: the model itself serves.
    const int st = miplpreadstatus(m, r.s, r.root, ZLV_UNBOUNDED, -1e100, 1e101, &bound);
    EXPECT_EQ(st, ZLV_UNBOUNDED);
    EXPECT_EQ(mipstatusnow(r.s), bilinear ? MIP_RUNNING : ZLV_UNBOUNDED);
  }
}

// A node left to branch with no candidate of any group whose point violates a convex quadratic
// constraint (its cuts could not move the point) is split on the continuous column of that
// constraint with the widest finite range: max x + y with x^2 + y^2 <= 1 over x in [-2, 2],
// y in [0, 3] and z in [0, 10] outside the constraint splits x, at 0 inside its range.
TEST_F(BranchSpatialNode, ViolatedConvexConstraintSplitsItsWidestColumn) {
  miptest::mipdef d;
  d.obj = {1, 1, 0};
  d.lb = {-2, 0, 0};
  d.ub = {2, 3, 10};
  d.vtype = "CCC";
  d.sense = -1;
  ZLVmodel *m = build(d);
  int qr[2] = {0, 1};
  double qv[2] = {1, 1};
  ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 2, qr, qr, qv, '<', 1.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  brtest::rootnode r;
  ASSERT_EQ(r.make(m), 0);
  mipnodedata *nd = r.root->data;
  ASSERT_NE(nd->lp, nullptr);
  ASSERT_NE(nd->lp->x, nullptr);
  // The root's outer-approximation cuts bring its own point onto the constraint: the node is
  // handed the point of the box's LP without them, the corner (2, 3).
  nd->lp->x[0] = 2.0;
  nd->lp->x[1] = 3.0;
  const double *x = nd->lp->x;
  ASSERT_GT(x[0] * x[0] + x[1] * x[1], 1.0 + 1e-3);
  ASSERT_EQ(nd->lp->ncand[0] + nd->lp->ncand[1] + nd->lp->ncand[2], 0);
  nd->status = NODE_BRANCH;
  ASSERT_EQ(brbranch(r.root, r.w, &r.wc), 0);
  ASSERT_EQ(r.w->stackn, 2);
  for (int32_t k = 0; k < 2; ++k) {
    const mipnode *c = r.w->stack[k];
    ASSERT_EQ(c->nbdchg, 1);
    EXPECT_EQ(c->bdchg[0].col, 0);
    EXPECT_EQ(c->bdchg[0].value, 0.0);
  }
  for (int32_t k = 0; k < r.w->stackn; ++k) noderelease(r.env, r.w->stack[k], nullptr, NODE_GONE);
  r.w->stackn = 0;
}

}  // namespace
