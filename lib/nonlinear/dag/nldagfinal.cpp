// The last passes before the expression DAG is written back: constants pulled out of divisions,
// and squares, square roots, negations and differences turned into the node types SQUARE, SQRT,
// UMINUS and MINUS, whose opcodes the written expressions use.
#include <cmath>

#include "env/params/params.h"
#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/dag/nlsimputil.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

namespace {

// Exponents this close to 2 or 0.5 count as equal; the slack above 1e-10 admits decimal
// exponents such as 2.0000000001, whose binary value is a hair more than 1e-10 away.
constexpr double NLART_EXPTOL = 1e-10 * (1.0 + 1e-6);

// Keeps typecount in step with the change and clears value, so a former POW no longer carries its
// exponent. Parent, child and owner links stay as they are, because the node keeps its index.
void retype(nldag *dag, nldagnode *N, int32_t type) {
  --dag->typecount[N->type];
  ++dag->typecount[type];
  N->type = type;
  N->value = 0.0;
}

}  // namespace

int nlartificial(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  (void)w;
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  const int32_t *tc = dag->typecount;
  // The rewrites below start from these three types only, so a DAG with none of them is left
  // alone.
  if (tc[NLDAG_MULTIPLY] == 0 && tc[NLDAG_PLUS] == 0 && tc[NLDAG_POW] == 0) return 0;
  if (nldagtoobig(static_cast<double>(tc[NLDAG_PLUS]) + dag->nodecount)) return 0;
  nlsimporder order(env);
  // Room for each node already present plus one new MINUS per PLUS node, the most the loop can
  // add.
  if (!order.reserve(static_cast<int64_t>(tc[NLDAG_PLUS]) + dag->nodecount + 1)) return 10001;
  int64_t count = 0;
  int64_t minus = 0;
  int rc = 0;
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    if ((rc = order.push(id)) != 0) break;
    nldagnode *N = dag->nodes[id];
    if (N->state != NLDAG_LIVE || N->isfunc != 0) continue;
    if (N->type == NLDAG_POW && N->nchildren == 1 && std::fabs(N->value - 2.0) <= NLART_EXPTOL) {
      // The sharing tables find a node through its contents, so they go before the type changes in
      // place; nldagmergedup builds them anew later.
      nldaghashfree(env, dag);
      retype(dag, N, NLDAG_SQUARE);
      ++count;
    } else if (N->type == NLDAG_POW && N->nchildren == 1 && std::fabs(N->value - 0.5) <= NLART_EXPTOL) {
      nldaghashfree(env, dag);
      retype(dag, N, NLDAG_SQRT);
      ++count;
    } else if (N->type == NLDAG_MULTIPLY && N->nchildren == 1 &&
               std::fabs(N->value + 1.0) <= 1e-10) {
      nldaghashfree(env, dag);
      retype(dag, N, NLDAG_UMINUS);
      ++count;
    } else if (N->type == NLDAG_PLUS && N->nchildren == 2) {
      nldagwork(work, 4.0);
      const int32_t c0 = N->children[0];
      const int32_t c1 = N->children[1];
      // Children come earlier in the order, so a UMINUS made moments ago in this loop is already
      // seen here.
      const nldagnode *U0 = nlsimplivetype(dag, c0, NLDAG_UMINUS);
      const nldagnode *U1 = nlsimplivetype(dag, c1, NLDAG_UMINUS);
      int32_t x = -1;
      int32_t y = -1;
      if (U0 != nullptr && U0->nchildren == 1) {
        // (-a) + b becomes b - a. With two negations, (-a) + (-b), this branch wins and gives (-b)
        // - a.
        x = c1;
        y = U0->children[0];
      } else if (U1 != nullptr && U1->nchildren == 1) {
        x = c0;
        y = U1->children[0];
      } else {
        continue;
      }
      nldaghashfree(env, dag);
      int32_t m = -1;
      // The new node has no owner yet. It is pushed right after id, hence after its own children
      // and before the parents it is about to take over.
      if ((rc = nldagaddbinary(env, dag, NLDAG_MINUS, '=', -1, x, y, &m, work)) != 0 ||
          (rc = order.push(m)) != 0) {
        break;
      }
      ++minus;
      ++count;
      // Leaves the PLUS node without owners and parents, so nldagfinishpass removes it, and the
      // UMINUS below it too if nothing else uses that.
      rc = nldagreplace(env, dag, dag->nodes[id], m, work);
    }
  }
  nldagwork(work, 3.0 * (n + minus) + static_cast<double>(count));
  int rc2 = 0;
  if (rc == 0) {
    rc2 = nldagfinishpass(env, dag, order.a, order.n, count, "Artificial nodes found", work);
  }
  *changes += count;
  return rc != 0 ? rc : rc2;
}

int nlfinalpasses(ZLVenv *env, prewmodel *w, workctr *work) {
  if (w->nldag == nullptr) return 0;
  int64_t count = 0;
  int rc = 0;
  if (env->par[P_ZELV_PAR_NLDAGPULLOUTCONSTDIV].i != 0 &&
      (rc = nldivpullconst(env, w, &count, work)) != 0) {
    return rc;
  }
  if (env->par[P_ZELV_PAR_NLDAGRECOGNIZEART].i != 0 &&
      (rc = nlartificial(env, w, &count, work)) != 0) {
    return rc;
  }
  // Rewriting can make nodes equal: x^2 and x^2.0000000001 both end as SQUARE of x with value 0.
  // Compaction runs first because it renumbers nodes and frees the tables that merging then fills.
  if (count > 0) {
    if ((rc = nldagcompact(env, w->nldag, work)) != 0) return rc;
    return nldagmergedup(env, w->nldag, work);
  }
  return 0;
}

}  // namespace zelvon
