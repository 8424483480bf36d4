// Search problems built by hand, for tests of heuristics that work on the problem's arrays alone.
// handprob takes columns, rows in the search's form ('<' or '=', one by one), SOS sets and
// quadratic objective terms (qv/2 x_r x_c each); build() lays out the arrays of a mipprob, row-
// and column-wise, that points into them (a copy points into its source's until built again).
// probholder builds one from a model definition, with the rows of sense '>' stored negated, as the
// search keeps them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mip/search/mipprob.h"
#include "miptest.h"

namespace miptest {

struct handprob {
  std::vector<double> obj, lb, ub;
  std::string vtype;
  std::vector<std::vector<std::pair<int32_t, double>>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::vector<int32_t> sostype;
  std::vector<std::vector<int32_t>> sos;
  std::vector<int32_t> qr, qc;
  std::vector<double> qv;
  double objcon = 0.0;

  // Storage of the built problem.
  std::vector<int64_t> rbeg, cbeg;
  std::vector<int32_t> rind, cind, sosbeg, sosind;
  std::vector<double> rval, cval;
  zelvon::mipprob p{};

  int32_t addcol(double c, double l, double u, char t) {
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    vtype.push_back(t);
    return static_cast<int32_t>(obj.size()) - 1;
  }
  void addrow(std::vector<std::pair<int32_t, double>> terms, char s, double r) {
    rows.push_back(std::move(terms));
    sense.push_back(s);
    rhs.push_back(r);
  }
  void addsos(int32_t type, std::vector<int32_t> members) {
    sostype.push_back(type);
    sos.push_back(std::move(members));
  }
  const zelvon::mipprob &build() {
    const int32_t n = static_cast<int32_t>(obj.size());
    const int32_t m = static_cast<int32_t>(rows.size());
    rbeg.assign(1, 0);
    rind.clear();
    rval.clear();
    std::vector<std::vector<std::pair<int32_t, double>>> bycol(static_cast<size_t>(n));
    for (int32_t i = 0; i < m; ++i) {
      for (const auto &t : rows[static_cast<size_t>(i)]) {
        rind.push_back(t.first);
        rval.push_back(t.second);
        bycol[static_cast<size_t>(t.first)].push_back({i, t.second});
      }
      rbeg.push_back(static_cast<int64_t>(rind.size()));
    }
    cbeg.assign(1, 0);
    cind.clear();
    cval.clear();
    for (int32_t j = 0; j < n; ++j) {
      for (const auto &t : bycol[static_cast<size_t>(j)]) {
        cind.push_back(t.first);
        cval.push_back(t.second);
      }
      cbeg.push_back(static_cast<int64_t>(cind.size()));
    }
    sosbeg.assign(1, 0);
    sosind.clear();
    for (const auto &s : sos) {
      sosind.insert(sosind.end(), s.begin(), s.end());
      sosbeg.push_back(static_cast<int32_t>(sosind.size()));
    }
    p = zelvon::mipprob{};
    p.n = n;
    p.m = m;
    p.nnz = static_cast<int64_t>(rind.size());
    p.objcon = objcon;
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
    p.nsos = static_cast<int32_t>(sos.size());
    p.sostype = sostype.data();
    p.sosbeg = sosbeg.data();
    p.sosind = sosind.data();
    p.nq = static_cast<int32_t>(qv.size());
    p.qrow = qr.data();
    p.qcol = qc.data();
    p.qval = qv.data();
    for (char t : vtype) p.nint += t != 'C' ? 1 : 0;
    return p;
  }
};

struct probholder : handprob {
  explicit probholder(const mipdef &d) {
    for (size_t j = 0; j < d.obj.size(); ++j) addcol(d.obj[j], d.lb[j], d.ub[j], d.vtype[j]);
    for (const row &r : d.rows) {
      const double f = r.sense == '>' ? -1.0 : 1.0;
      std::vector<std::pair<int32_t, double>> terms;
      for (const auto &t : r.terms) terms.push_back({t.first, f * t.second});
      addrow(std::move(terms), r.sense == '=' ? '=' : '<', f * r.rhs);
    }
    build();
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
