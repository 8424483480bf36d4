// The processed root node of a small all-integer model, for the tests of what the branching code
// does at one node: its LP optimum is fractional and the node is left to branch.
#pragma once

#include "mip/mip.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace brtest {

// max 5 x + 4 y + 3 z (as a minimization) over x, y, z integer in [0, 3] with
// 2 x + 3 y + z <= 5.5 and 4 x + y + 2 z <= 11.5.
inline miptest::mipdef smallintmodel() {
  miptest::mipdef d;
  d.obj = {-5, -4, -3};
  d.lb = {0, 0, 0};
  d.ub = {3, 3, 3};
  d.vtype = "III";
  d.rows = {miptest::row{{{0, 2}, {1, 3}, {2, 1}}, '<', 5.5},
            miptest::row{{{0, 4}, {1, 1}, {2, 2}}, '<', 11.5}};
  return d;
}

// The search of a model (presolve off), its first worker and the root node that worker processed.
struct rootnode {
  zelvon::workctr wc{};
  zelvon::mipsearch *s = nullptr;
  zelvon::mipworker *w = nullptr;
  ZLVenv *env = nullptr;
  zelvon::mipnode *root = nullptr;

  // Sets the search up (presolve off) with its first worker; 0 or the first error code. A root
  // whose LP point is integral keeps its solved parts open (Disconnected 0): the tests here
  // check reductions that keep every feasible point, and that fixing keeps only optimal ones.
  int setup(ZLVmodel *m) {
    int error = ZLVsetintparam(ZLVgetenv(m), "Presolve", 0);
    if (error == 0) error = ZLVsetintparam(ZLVgetenv(m), "Disconnected", 0);
    if (error != 0) return error;
    zelvon::workctrinit(&wc, 0);
    if ((error = zelvon::mipsetup(m, nullptr, &s, &wc)) != 0) return error;
    w = s->workers[0];
    w->work = &wc;
    env = zelvon::mipenv(s);
    return 0;
  }

  // Creates the root of the search set up and processes it.
  int process() {
    int error = zelvon::nodecreate(nullptr, s, &root);
    if (error != 0) return error;
    return zelvon::nodeprocess(root, w, &wc);
  }

  // Sets the search up and processes its root; 0 or the first error code.
  int make(ZLVmodel *m) {
    const int error = setup(m);
    return error != 0 ? error : process();
  }

  ~rootnode() {
    if (s == nullptr) return;
    if (root != nullptr) {
      w->current = nullptr;
      zelvon::nodefreelevel(env, root, 2);
      zelvon::nodefreelevel(env, root, 0);
    }
    zelvon::mipfree(env, &s);
  }
};

// The pairwise rows x0 + x1 <= 1, x1 + x2 <= 1, x0 + x2 <= 1 over binaries with max x0 + x1 + x2:
// the root LP sets every column to 0.5 and every row is tight.
inline miptest::mipdef pairwisetriangle() {
  miptest::mipdef def;
  def.obj = {-1, -1, -1};
  def.lb.assign(3, 0.0);
  def.ub.assign(3, 1.0);
  def.vtype = "BBB";
  for (int i = 0; i < 3; ++i) def.rows.push_back({{{i, 1.0}, {(i + 1) % 3, 1.0}}, '<', 1.0});
  return def;
}

}  // namespace brtest
