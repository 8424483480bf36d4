// A search problem built by hand from a small model definition, for tests of heuristics that
// work on the problem's arrays alone: rows of sense '>' stored negated, as the search keeps them,
// with the row-wise and column-wise matrix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mip/search/mipprob.h"
#include "miptest.h"

namespace miptest {

struct probholder {
  std::vector<double> obj, lb, ub, rhs, rval, cval;
  std::string vtype, sense;
  std::vector<int64_t> rbeg, cbeg;
  std::vector<int32_t> rind, cind;
  zelvon::mipprob p{};

  explicit probholder(const mipdef &d) {
    const int32_t n = static_cast<int32_t>(d.obj.size());
    const int32_t m = static_cast<int32_t>(d.rows.size());
    obj = d.obj;
    lb = d.lb;
    ub = d.ub;
    vtype = d.vtype;
    rbeg.push_back(0);
    std::vector<std::vector<std::pair<int32_t, double>>> cols(static_cast<size_t>(n));
    for (int32_t i = 0; i < m; ++i) {
      const row &r = d.rows[i];
      const double f = r.sense == '>' ? -1.0 : 1.0;
      for (const auto &t : r.terms) {
        rind.push_back(t.first);
        rval.push_back(f * t.second);
        cols[t.first].push_back({i, f * t.second});
      }
      rbeg.push_back(static_cast<int64_t>(rind.size()));
      rhs.push_back(f * r.rhs);
      sense.push_back(r.sense == '=' ? '=' : '<');
    }
    cbeg.push_back(0);
    for (int32_t j = 0; j < n; ++j) {
      for (const auto &e : cols[j]) {
        cind.push_back(e.first);
        cval.push_back(e.second);
      }
      cbeg.push_back(static_cast<int64_t>(cind.size()));
    }
    p.n = n;
    p.m = m;
    p.nnz = static_cast<int64_t>(rind.size());
    p.objcon = 0.0;
    p.obj = obj.data();
    p.lb = lb.data();
    p.ub = ub.data();
    p.vtype = vtype.data();
    p.sense = sense.data();
    p.rhs = rhs.data();
    p.rbeg = rbeg.data();
    p.rind = rind.data();
    p.rval = rval.data();
    p.cbeg = cbeg.data();
    p.cind = cind.data();
    p.cval = cval.data();
    for (char t : vtype) p.nint += t != 'C' ? 1 : 0;
  }
  probholder(const probholder &) = delete;
  probholder &operator=(const probholder &) = delete;
};

// Rows of the definition violated at x beyond tol (each row in its own sense).
inline int32_t violatedrows(const mipdef &d, const std::vector<double> &x, double tol) {
  int32_t c = 0;
  for (const row &r : d.rows) {
    double a = 0.0;
    for (const auto &t : r.terms) a += t.second * x[t.first];
    if ((r.sense != '>' && a > r.rhs + tol) || (r.sense != '<' && a < r.rhs - tol)) ++c;
  }
  return c;
}

}  // namespace miptest
