// The continuous-row relaxation heuristic.
#include "mip/heuristics/heurpartsub.h"

#include <algorithm>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The identifier the points are submitted under.
constexpr int32_t RELAXOBJID = 36;

// What one call owns, released on every path out; the search environment's switch is set back
// to 1 last.
struct partsubrecs {
  ZLVenv *env;
  ZLVmodel *relaxed = nullptr;
  ~partsubrecs() {
    mdlfree(&relaxed);
    env->par[P_ZELV_PAR_RELAXHEUR].i = 1;
  }
};

}  // namespace

bool heurpartsubcount(int32_t c, int32_t m, int32_t restarts) {
  // With 2000 rows and no restart this means 5 <= c < 20, while with 500 rows or fewer the limit
  // is at most 5 and nothing qualifies. After 12 restarts the index stays at 9 and the limit is
  // half the rows.
  return c >= 5 && c < m * RHlimit[std::min(std::max(restarts, 0), 9)];
}

int heurpartsub(mipnode *node, workctr *work, double budget) {
  mipsearch *s = node->data->search;
  mipsearch *main = s->main != nullptr ? s->main : s;
  ZLVenv *E = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  E->par[P_ZELV_PAR_RELAXHEUR].i = 0;
  // Declared right after the switch is cleared, so each return below sets it back to 1 and
  // releases the relaxed model.
  partsubrecs own{E};
  // The problem stores every inequality as a '<' row; the model's data keeps the sense the
  // rows were given with.
  const mdldata *md = s->model->data;
  // The given senses are indexed by the problem's row numbers below, which is valid only while
  // model and problem have the same shape.
  if (md->numconstrs != m || md->numvars != n) return 0;
  const char *given = md->sense;
  bool less = false;
  for (int32_t i = 0; i < m && !less; ++i) less = given[i] == '<';
  if (!less) return 0;
  std::vector<int32_t> cand;
  for (int32_t i = 0; i < m; ++i) {
    // Equalities and empty rows never become candidates, and one integer column is enough to rule
    // a row out.
    if (p.sense[i] == '=' || p.rbeg[i + 1] == p.rbeg[i]) continue;
    bool cont = true;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1] && cont; ++k) cont = !mipisint(p, p.rind[k]);
    if (cont) cand.push_back(i);
  }
  workadd(work, static_cast<double>(m + p.nnz) * work->rate);
  if (!heurpartsubcount(static_cast<int32_t>(cand.size()), m, main->restartsdone)) return 0;

  std::vector<double> lb(static_cast<size_t>(std::max(n, 1))), ub(lb.size());
  heurnodecolbounds(s, node, nullptr, n, lb.data(), ub.data());
  std::vector<int32_t> len(lb.size());
  for (int32_t j = 0; j < n; ++j) len[j] = static_cast<int32_t>(p.cbeg[j + 1] - p.cbeg[j]);
  int rc = mdlloadcsc(E, &own.relaxed, 1, 1, "RelaxObj", n, 0.0, m, 1, nullptr, p.sense, p.rhs,
                      p.cbeg, len.data(), p.cind, p.cval, lb.data(), ub.data(), p.vtype, 0, nullptr,
                      nullptr, nullptr, nullptr, nullptr, 0);
  if (rc != 0) return rc;
  ZLVmodel *R = own.relaxed;
  for (int32_t k = 0; k < p.nsos && rc == 0; ++k) {
    const int32_t first = 0, count = p.sosbeg[k + 1] - p.sosbeg[k];
    std::vector<double> weight(static_cast<size_t>(count));
    // Increasing weights 1, 2, ... keep the members of the set in their stored order.
    for (int32_t q = 0; q < count; ++q) weight[q] = q + 1.0;
    rc = ZLVaddsos(R, 1, count, &p.sostype[k], &first, p.sosind + p.sosbeg[k], weight.data());
  }
  // A slack of cost 1 for each candidate the model gave as a '<' row.
  for (const int32_t i : cand) {
    if (rc != 0) break;
    // A candidate given with another sense gets no slack and stays a hard row, although it counted
    // towards the share tested above.
    if (given[i] != '<') continue;
    // The -1 puts the slack on the left of a '<' row: an activity of 7 against a right-hand side
    // of 5 needs a slack of 2 and adds 2 to the objective.
    const double minus = -1.0;
    rc = ZLVaddvar(R, 1, &i, &minus, 1.0, 0.0, 1e100, 'C', nullptr);
  }
  if (rc == 0) rc = ZLVupdatemodel(R);
  if (rc != 0) return rc;
  ZLVenv *se = R->env;
  envdropcallbacks(se);
  submipenvinit(se, E, 1, work, E->par[P_SubMIPNodes].i, budget, MIP_INF);
  se->par[P_Cuts].i = 0;
  se->par[P_DegenMoves].i = 0;
  // The solve stops once its bound proves that the total slack exceeds the tolerance.
  se->par[P_BestBdStop].d = E->par[P_FeasibilityTol].d;
  if (node->data->isroot != 0) {
    rc = envrelaycallback(s->model, R);
    if (rc != 0) return rc;
  }
  rc = optsolve(R, work);
  int count = 0;
  if (rc == 0) rc = ZLVgetintattr(R, "SolCount", &count);
  if (rc != 0) return rc;
  // Finding no solution is an ordinary outcome and not an error; the same holds for the later
  // tests that return 0.
  if (count == 0) return 0;
  double slack = 0.0;
  rc = ZLVgetdblattr(R, "ObjVal", &slack);
  if (rc != 0) return rc;
  if (slack > E->par[P_FeasibilityTol].d * 1.000001) return 0;
  std::vector<double> x(lb.size());
  // The slack columns were added after the first n, so this reads just the model's own columns.
  if (n > 0) rc = ZLVgetdblattrarray(R, "X", 0, n, x.data());
  if (rc != 0) return rc;
  // Without its slack a row may be off by what the slack absorbed, so the point is measured again
  // in the problem itself, SOS constraints included, before it is submitted.
  double vio = 0.0, intvio = 0.0;
  mipprobviol(p, x.data(), &vio, &intvio);
  if (p.nsos > 0) vio = std::max(vio, mipprobsosmax(p, x.data()));
  if (intvio > E->par[P_IntFeasTol].d * 1.000001 || vio > E->par[P_FeasibilityTol].d * 1.000001) {
    return 0;
  }
  int improved = 0;
  return solsubmitnode(s, node, x.data(), SOL_HEURISTIC | (RELAXOBJID << 8), &improved, work);
}

int heurpartsubentry(heurargs &args) { return heurpartsub(args.node, args.work, args.budget); }

}  // namespace zelvon
