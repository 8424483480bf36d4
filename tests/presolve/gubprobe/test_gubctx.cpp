// The GUB part table and the probing context built from a working model: shared parts with
// their head coefficients, the rules that keep or drop a part, sense merging, link rows, row
// order and encoded activities, the per-task copy.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "preharness.h"
#include "presolve/core/preactivity.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gubctxparts.h"
#include "presolve/gubprobe/gubdomain.h"

namespace zelvon::test {
namespace {

struct splitpart {
  char sense;
  std::vector<std::pair<int32_t, double>> lits;  // code, coefficient
};
using splitmap = std::map<int32_t, std::vector<splitpart>>;

pregubsplitfn fakesplit(const splitmap &m) {
  return [&m](int32_t row, int32_t *np, char *sense, int32_t *beg, int32_t *lit, double *val) {
    *np = 0;
    auto it = m.find(row);
    if (it == m.end()) return 0;
    int32_t at = 0;
    beg[0] = 0;
    for (const splitpart &p : it->second) {
      sense[*np] = p.sense;
      for (const auto &[code, a] : p.lits) lit[at] = code, val[at++] = a;
      beg[++*np] = at;
    }
    return 0;
  };
}

// Columns x0..x3 binary, z continuous in [0, 10].
premodeldef fivecols(std::vector<std::vector<double>> rows, std::vector<char> senses,
                     std::vector<double> rhs) {
  premodeldef d;
  d.obj = {1, 1, 1, 1, 0};
  d.lb = {0, 0, 0, 0, 0};
  d.ub = {1, 1, 1, 1, 10};
  d.types = {'B', 'B', 'B', 'B', 'C'};
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

// Builds the part table over all rows (all selected) from the given split.
struct partsfix {
  explicit partsfix(const premodeldef &d) : pm(d), pw(pm.model(), 1) {
    EXPECT_EQ(pw.rc(), 0);
    w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    for (int32_t i = 0; i < w->nrows; ++i) rowmap.push_back(i), listed.push_back(i);
  }
  ~partsfix() {
    pregubpartsfree(w->env, &parts);
    pregubctxfree(w->env, &ctx);
  }
  int build(const splitmap &m) {
    return pregubpartsfromsplits(w->env, w, rowmap.data(), static_cast<int32_t>(listed.size()),
                                 listed.data(), fakesplit(m), &parts, pw.work());
  }
  int context(bool withparts) {
    return pregubctxbuild(w->env, pm.model(), w, w->nrows, rowmap.data(),
                          withparts ? &parts : nullptr, 0, 2, 0, 1, 1e9, &ctx, pw.work());
  }
  std::vector<std::pair<int32_t, double>> row(int32_t r) const {
    std::vector<std::pair<int32_t, double>> e;
    for (int32_t p = ctx->rowbeg[r]; p < ctx->rowbeg[r + 1]; ++p) {
      e.push_back({ctx->rowcol[p], ctx->rowval[p]});
    }
    return e;
  }
  premodel pm;
  prework pw;
  prewmodel *w = nullptr;
  std::vector<int32_t> rowmap, listed;
  pregubparts parts{};
  pregubctx *ctx = nullptr;
};

TEST(GubParts, ProportionalRowsShareOnePart) {
  // A: 2 x0 + 4 x1 + z = 3; B: x0 + 2 x1 + z + x3 = 2.
  partsfix f(fivecols({{2, 4, 0, 0, 1}, {1, 2, 0, 1, 1}}, {'=', '='}, {3, 2}));
  const splitmap m = {{0, {{'<', {{0, 2}, {1, 4}}}}}, {1, {{'<', {{1, 2}, {0, 1}}}}}};
  ASSERT_EQ(f.build(m), 0);
  ASSERT_EQ(f.parts.nparts, 1);
  EXPECT_EQ(f.parts.ndec, 2);
  EXPECT_EQ(f.parts.nrefs, 2);
  EXPECT_EQ(f.parts.reflen, 4);
  EXPECT_EQ(std::vector<int32_t>(f.parts.plit, f.parts.plit + 2), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(std::vector<double>(f.parts.pval, f.parts.pval + 2), (std::vector<double>{1, 2}));
  EXPECT_EQ(pregubentryest(7, &f.parts), 7 + 2 + 2 + 1 - 4);

  ASSERT_EQ(f.context(true), 0);
  pregubctx *c = f.ctx;
  EXPECT_EQ(c->nlin, 2);
  EXPECT_EQ(c->nrowsall, 3);
  EXPECT_EQ(c->ncolsctx, 6);
  // Non-binary entries first by range effect: z (10) before the head (range 2), then x3.
  EXPECT_EQ(f.row(0), (std::vector<std::pair<int32_t, double>>{{4, 1}, {5, 2}}));
  EXPECT_EQ(f.row(1), (std::vector<std::pair<int32_t, double>>{{4, 1}, {5, 1}, {3, 1}}));
  EXPECT_EQ(c->rowbin[0], 2);
  EXPECT_EQ(c->rowbin[1], 4);
  // The link row: head -1, then the literals by value.
  EXPECT_EQ(f.row(2), (std::vector<std::pair<int32_t, double>>{{5, -1}, {0, 1}, {1, 2}}));
  EXPECT_EQ(c->linkpol[0], '<');
  EXPECT_EQ(c->linkpol[1], 0);
  EXPECT_EQ(c->rowbin[2], c->rowbeg[2] + 1);
  // Both literals open, values 1 and 2, '<': the empty choice is the lowest value.
  EXPECT_EQ(c->linkstate[0], -2);
  EXPECT_EQ(c->linkstate[1], 1);
  EXPECT_EQ(c->lb[5], 0);
  EXPECT_EQ(c->ub[5], 2);
  EXPECT_EQ(c->lb0[5], 0);
  // Activities over the head's bounds: row A 2 y + z - 3 in [-3, 21].
  EXPECT_EQ(c->minact[0], -3);
  EXPECT_EQ(c->maxact[0], 2 * 2 + 10 - 3);
  EXPECT_EQ(c->spread[0], 10);
  EXPECT_EQ(c->sense[2], '=');
  // Column copy: the head lies in all three rows.
  EXPECT_EQ(c->colbeg[6] - c->colbeg[5], 3);
  EXPECT_EQ(c->colbeg[1] - c->colbeg[0], 1);
}

TEST(GubParts, CliqueTableSplitsRows) {
  // The clique x0 + x1 + x2 <= 1 covers x0 and x1 in A and B; both share one part.
  partsfix f(
      fivecols({{1, 1, 1, 0, 0}, {2, 4, 0, 0, 1}, {1, 2, 0, 1, 1}}, {'<', '=', '='}, {1, 3, 2}));
  pregubcliques cl{};
  ASSERT_EQ(pregubpartsbuild(f.w->env, f.w, f.rowmap.data(), &cl, &f.parts, f.pw.work()), 0);
  EXPECT_GE(cl.ncliques, 1);
  ASSERT_EQ(f.parts.nparts, 1);
  EXPECT_EQ(f.parts.ndec, 2);
  EXPECT_EQ(f.parts.psense[0], '<');
  EXPECT_EQ(std::vector<int32_t>(f.parts.plit, f.parts.plit + 2), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(std::vector<double>(f.parts.pval, f.parts.pval + 2), (std::vector<double>{1, 2}));
  EXPECT_EQ(f.parts.rowstatus[0], -2);
  pregubcliquesfree(f.w->env, &cl);
  EXPECT_EQ(cl.ncliques, -1);
  // Without cliques there is no part.
  partsfix g(fivecols({{2, 4, 0, 0, 1}}, {'='}, {3}));
  pregubcliques none{};
  ASSERT_EQ(pregubpartsbuild(g.w->env, g.w, g.rowmap.data(), &none, &g.parts, g.pw.work()), 0);
  EXPECT_EQ(none.ncliques, 0);
  EXPECT_EQ(g.parts.nparts, 0);
  pregubcliquesfree(g.w->env, &none);
  ASSERT_EQ(g.context(true), 0);
  EXPECT_EQ(g.ctx->nrowsall, 1);
}

TEST(GubParts, KeepAndDropRules) {
  struct keepcase {
    const char *name;
    char rowsense;
    splitpart part;
    int32_t nparts;
  };
  const std::vector<keepcase> cases = {
      {"signed 3, 3 in '='", '=', {'<', {{0, 3}, {~1, -3}}}, 1},
      {"signed 3, 3 in '<'", '<', {'<', {{0, 3}, {~1, -3}}}, 0},
      {"signed 3, -3 in '='", '=', {'<', {{0, 3}, {~1, 3}}}, 0},
      {"signed 3, -3 in '<'", '<', {'<', {{0, 3}, {~1, 3}}}, 0},
      {"two negative in '<'", '<', {'<', {{0, -3}, {1, -2}}}, 1},
      {"partitioning part in '<'", '<', {'=', {{0, 3}, {1, 2}}}, 1},
  };
  for (const keepcase &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<double> r(5, 0.0);
    for (const auto &[code, a] : k.part.lits) r[code >= 0 ? code : ~code] = a;
    r[2] = 1;
    r[4] = 1;
    partsfix f(fivecols({r}, {k.rowsense}, {1}));
    ASSERT_EQ(f.build({{0, {k.part}}}), 0);
    EXPECT_EQ(f.parts.nparts, k.nparts);
    EXPECT_EQ(f.parts.ndec, k.nparts);
    EXPECT_EQ(f.parts.rowstatus[0], k.nparts > 0 ? 0 : -1);
  }
}

TEST(GubParts, RowsNotRewritten) {
  // One part with all entries but one, equal signed coefficients: skipped.
  partsfix f(fivecols({{-1, -1, -1, 0, 1}}, {'<'}, {0}));
  ASSERT_EQ(f.build({{0, {{'<', {{0, -1}, {1, -1}, {2, -1}}}}}}), 0);
  EXPECT_EQ(f.parts.nparts, 0);
  EXPECT_EQ(f.parts.rowstatus[0], -1);
  // One part with all entries: skipped.
  partsfix g(fivecols({{-1, -2, -3, 0, 0}}, {'<'}, {0}));
  ASSERT_EQ(g.build({{0, {{'<', {{0, -1}, {1, -2}, {2, -3}}}}}}), 0);
  EXPECT_EQ(g.parts.nparts, 0);
  // Rows with fewer than three entries or an infinite maximum are not examined.
  premodeldef d = fivecols({{-1, -2, 0, 0, 0}, {-1, -2, 0, 0, 1}}, {'<', '<'}, {0, 0});
  d.ub[4] = 1e30;
  partsfix h(d);
  ASSERT_EQ(h.build({{0, {{'<', {{0, -1}, {1, -2}}}}}, {1, {{'<', {{0, -1}, {1, -2}}}}}}), 0);
  EXPECT_EQ(h.parts.nparts, 0);
  EXPECT_EQ(h.parts.rowstatus[0], -2);
  EXPECT_EQ(h.parts.rowstatus[1], -2);
}

TEST(GubParts, PartitioningSenseWins) {
  partsfix f(fivecols({{-1, -2, 0, 0, 1}, {1, 2, 0, 1, 1}}, {'<', '='}, {0, 2}));
  const splitmap m = {{0, {{'<', {{0, -1}, {1, -2}}}}}, {1, {{'=', {{0, -1}, {1, -2}}}}}};
  ASSERT_EQ(f.build(m), 0);
  ASSERT_EQ(f.parts.nparts, 1);
  EXPECT_EQ(f.parts.psense[0], '=');
  EXPECT_EQ(f.parts.nrefs, 2);
}

TEST(GubContext, WithoutPartsAndTaskCopy) {
  partsfix f(fivecols({{2, -3, 0, 0, 1}, {0, 1, 1, 1, 0}}, {'<', '='}, {4, 1}));
  f.w->lb[4] = -1e30;
  ASSERT_EQ(f.context(false), 0);
  pregubctx *c = f.ctx;
  EXPECT_EQ(c->nrowsall, 2);
  EXPECT_EQ(c->ncolsctx, 5);
  // Row 0 holds z with an infinite lower bound: minimum -2 2^400, maximum 2 + 10 - 4.
  EXPECT_EQ(c->minact[0], -2 * GUB_INFUNIT);
  EXPECT_EQ(c->maxact[0], 2 + 10 - 4);
  EXPECT_EQ(c->spread[0], GUB_UNBOUNDEDSPREAD);
  EXPECT_EQ(f.row(0), (std::vector<std::pair<int32_t, double>>{{4, 1}, {1, -3}, {0, 2}}));
  EXPECT_EQ(c->minact[1], -1);
  EXPECT_EQ(c->maxact[1], 2);
  EXPECT_EQ(c->spread[1], 1);
  EXPECT_EQ(c->recimpl, 1);

  pregubctx *copy = nullptr;
  ASSERT_EQ(pregubctxcopy(f.w->env, c, 1, &copy), 0);
  EXPECT_EQ(copy->taskno, 1);
  EXPECT_NE(copy->lb, c->lb);
  EXPECT_EQ(copy->lb[4], c->lb[4]);
  EXPECT_EQ(copy->rowcol, c->rowcol);
  EXPECT_EQ(copy->nchgdown, c->nchgdown);
  copy->ub[0] = 0;
  EXPECT_EQ(c->ub[0], 1);
  pregubctxfree(f.w->env, &copy);
  EXPECT_EQ(copy, nullptr);
}

TEST(GubContext, QuadraticConstraints) {
  premodeldef d = fivecols({{1, 1, 0, 0, 0}}, {'<'}, {1});
  premodel pm(d);
  // z + z^2 <= 4 (z in a linear and a square term) and z^2 + x0 x1 <= 9.
  const int li[] = {4};
  const double lv[] = {1};
  const int qa[] = {4}, qb[] = {4};
  const double qv[] = {1};
  ASSERT_EQ(ZLVaddqconstr(pm.model(), 1, li, lv, 1, qa, qb, qv, '<', 4, nullptr), 0);
  const int qa2[] = {4, 0}, qb2[] = {4, 1};
  const double qv2[] = {1, 1};
  ASSERT_EQ(ZLVaddqconstr(pm.model(), 0, nullptr, nullptr, 2, qa2, qb2, qv2, '<', 9, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  ASSERT_EQ(w->nqc, 2);
  prerowact(w, w->env, 0, nullptr);
  const int32_t rows[] = {0};
  pregubctx *c = nullptr;
  ASSERT_EQ(pregubctxbuild(w->env, pm.model(), w, 1, rows, nullptr, 0, 3, 0, 1, 1e9, &c, pw.work()),
            0);
  ASSERT_EQ(c->nqrows, 2);
  int32_t z = -1, zero = -1;
  for (int32_t q = 0; q < 2; ++q) (w->qcrhs[q] == 4 ? z : zero) = q;
  ASSERT_GE(z, 0);
  ASSERT_GE(zero, 0);
  EXPECT_EQ(c->qrowflag[z], 0);
  EXPECT_EQ(c->qrowflag[zero], 1);
  // z + z^2 - 4 over z in [0, 10]: [-4, 106]; z^2 + x0 x1 - 9: [-9, 92].
  EXPECT_EQ(c->minact[1 + z], -4);
  EXPECT_EQ(c->maxact[1 + z], 106);
  EXPECT_EQ(c->minact[1 + zero], -9);
  EXPECT_EQ(c->maxact[1 + zero], 92);
  // z holds three terms, x0 and x1 one each.
  EXPECT_EQ(c->colqbeg[5] - c->colqbeg[4], 3);
  EXPECT_EQ(c->colqbeg[1] - c->colqbeg[0], 1);
  // Bound changes of z move the constraints' activities, mark them and queue a risen minimum.
  const int32_t nrowsall = c->nrowsall;
  const int32_t nmark = nrowsall + c->nqrows;
  ASSERT_EQ(idxsetcreate(w->env, -nrowsall, nrowsall + w->nsos + c->nqrows, &c->queuea, nullptr),
            0);
  ASSERT_EQ(idxsetcreate(w->env, -nrowsall, nrowsall + w->nsos + c->nqrows, &c->queueb, nullptr),
            0);
  std::vector<uint8_t> colmark(c->ncolsctx, 0), rowmark(nmark, 0);
  std::vector<int32_t> collist(c->ncolsctx), rowlist(nmark);
  int32_t ncol = 0, nrow = 0;
  std::vector<double> minact(c->minact, c->minact + 3), maxact(c->maxact, c->maxact + 3);
  std::vector<double> lb(c->lb, c->lb + 5), ub(c->ub, c->ub + 5);
  auto change = [&](int dir, double old, double v) {
    return pregubchgbnd(c, lb.data(), ub.data(), GUB_DEPTHNONE, 1, 4, dir, old, v, colmark.data(),
                        collist.data(), &ncol, &nrow, rowmark.data(), rowlist.data(), minact.data(),
                        maxact.data(), c->linkstate, pw.work());
  };
  ub[4] = 1;
  EXPECT_EQ(change(1, 10, 1), 0);
  EXPECT_EQ(minact[1 + z], -4);
  EXPECT_EQ(maxact[1 + z], 1 + 1 - 4);
  EXPECT_EQ(maxact[1 + zero], 1 + 1 - 9);
  EXPECT_EQ(nrow, 2);
  EXPECT_EQ(rowmark[nrowsall + z] & GUB_ROWLISTED, GUB_ROWLISTED);
  EXPECT_EQ(idxsetsize(c->queueb), 0);
  lb[4] = 0.5;
  EXPECT_EQ(change(-1, 0, 0.5), 0);
  EXPECT_EQ(minact[1 + z], 0.5 + 0.25 - 4);
  EXPECT_TRUE(idxsethas(c->queueb, nrowsall + w->nsos + z));
  // Below level 3 the constraints are left out.
  pregubctx *c2 = nullptr;
  ASSERT_EQ(
      pregubctxbuild(w->env, pm.model(), w, 1, rows, nullptr, 0, 2, 0, 1, 1e9, &c2, pw.work()), 0);
  EXPECT_EQ(c2->nqrows, 0);
  pregubctxfree(w->env, &c);
  pregubctxfree(w->env, &c2);
}

}  // namespace
}  // namespace zelvon::test
