// The linearized model: every product of the quadratic objective that involves a binary (or an
// integer in [0, 1]) becomes a new column tied to the product by one row, so that the objective
// is linear in those terms. The binary that carries each product is chosen by a small covering
// MIP (each product needs one of its binary factors as carrier, few carriers are best) or, when
// that finds nothing, by counting occurrences. Products of two other variables stay quadratic.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/psd/barpsd.h"
#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "lp/factor/scaling.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t MARK_FIXED = -1;
constexpr int32_t MARK_CARRIER = -2;
constexpr int32_t MARK_QUADRATIC = -3;

// One product of the objective, coefficient in minimisation form.
struct product {
  int32_t i;
  int32_t j;
  double q;
};

// A linearized product: the carrying binary, the other factor and the coefficient.
struct term {
  int32_t binary;
  int32_t other;
  double c;
};

struct linmodel {
  int32_t n = 0;
  double sense = 1.0;
  std::vector<double> lb;
  std::vector<double> ub;
  std::vector<char> vtype;
  std::vector<product> products;  // i < j, distinct variables
  std::vector<product> squares;   // i == j
  std::vector<int32_t> mark;
  std::vector<double> count;

  bool binarylike(int32_t j) const {
    const char t = vtype[static_cast<size_t>(j)];
    const double l = lb[static_cast<size_t>(j)];
    const double u = ub[static_cast<size_t>(j)];
    return t == 'B' || (t == 'I' && (l == 0.0 || l == 1.0) && (u == 0.0 || u == 1.0));
  }
  bool fixed(int32_t j) const {
    return ub[static_cast<size_t>(j)] - lb[static_cast<size_t>(j)] <= 1e-10;
  }
  bool continuous(int32_t j) const {
    const char t = vtype[static_cast<size_t>(j)];
    return t != 'B' && t != 'I';
  }
};

int readmodel(ZLVmodel *model, linmodel &lm) {
  int n = 0;
  int sense = 1;
  int numq = 0;
  int rc = ZLVgetintattr(model, "NumVars", &n);
  if (rc == 0) rc = ZLVgetintattr(model, "ModelSense", &sense);
  if (rc == 0) rc = ZLVgetintattr(model, "NumQNZs", &numq);
  if (rc != 0) return rc;
  lm.n = n;
  lm.sense = sense < 0 ? -1.0 : 1.0;
  const auto size = static_cast<size_t>(std::max(n, 1));
  lm.lb.assign(size, 0.0);
  lm.ub.assign(size, 0.0);
  lm.vtype.assign(size, 'C');
  if (n > 0) {
    rc = ZLVgetdblattrarray(model, "LB", 0, n, lm.lb.data());
    if (rc == 0) rc = ZLVgetdblattrarray(model, "UB", 0, n, lm.ub.data());
    if (rc == 0) rc = ZLVgetcharattrarray(model, "VType", 0, n, lm.vtype.data());
    if (rc != 0) return rc;
  }
  // A binary takes values in [0, 1] whatever bounds it is stored with.
  for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
    if (lm.vtype[j] != 'B') continue;
    lm.lb[j] = std::max(lm.lb[j], 0.0);
    lm.ub[j] = std::min(lm.ub[j], 1.0);
  }
  std::vector<int> qrow(static_cast<size_t>(std::max(numq, 1)));
  std::vector<int> qcol(qrow.size());
  std::vector<double> qval(qrow.size());
  int got = 0;
  if (numq > 0) rc = ZLVgetq(model, &got, qrow.data(), qcol.data(), qval.data());
  if (rc != 0) return rc;
  for (int k = 0; k < got; ++k) {
    const double q = lm.sense * qval[static_cast<size_t>(k)];
    if (q == 0.0) continue;
    const int32_t a = std::min(qrow[static_cast<size_t>(k)], qcol[static_cast<size_t>(k)]);
    const int32_t b = std::max(qrow[static_cast<size_t>(k)], qcol[static_cast<size_t>(k)]);
    (a == b ? lm.squares : lm.products).push_back(product{a, b, q});
  }
  lm.mark.assign(size, 0);
  lm.count.assign(size, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    if (lm.fixed(j)) lm.mark[static_cast<size_t>(j)] = MARK_FIXED;
  }
  return 0;
}

// The covering MIP: one binary per binary factor, a carrier needed for every product with a
// binary factor. *solved when it found a cover; the carriers are marked then.
int covermodel(ZLVmodel *model, linmodel &lm, workctr *work, bool *solved) {
  *solved = false;
  std::vector<int32_t> cover(static_cast<size_t>(std::max(lm.n, 1)), -1);
  std::vector<double> coverlb;
  int32_t columns = 0;
  auto need = [&](int32_t j) {
    if (cover[static_cast<size_t>(j)] < 0) {
      cover[static_cast<size_t>(j)] = columns++;
      coverlb.push_back(0.0);
    }
    return cover[static_cast<size_t>(j)];
  };
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (const product &p : lm.products) {
    if (lm.fixed(p.i) || lm.fixed(p.j)) continue;
    const bool bi = lm.binarylike(p.i);
    const bool bj = lm.binarylike(p.j);
    if (bi && bj) {
      // The first factor's column comes first, so it has the smaller weight.
      const int32_t first = need(p.i);
      pairs.emplace_back(first, need(p.j));
    } else if (bi || bj) {
      coverlb[static_cast<size_t>(need(bi ? p.i : p.j))] = 1.0;
    }
  }
  if (columns == 0) return 0;
  std::vector<double> obj(static_cast<size_t>(columns));
  std::vector<double> ub(static_cast<size_t>(columns), 1.0);
  std::vector<char> types(static_cast<size_t>(columns), 'B');
  for (int32_t k = 0; k < columns; ++k) obj[static_cast<size_t>(k)] = 1.0 + double(k) / columns;
  ZLVmodel *aux = nullptr;
  int rc = ZLVnewmodel(model->env, &aux, "Aux_qplin", columns, obj.data(), coverlb.data(),
                       ub.data(), types.data(), nullptr);
  for (size_t r = 0; rc == 0 && r < pairs.size(); ++r) {
    const int ind[2] = {pairs[r].first, pairs[r].second};
    const double val[2] = {1.0, 1.0};
    rc = ZLVaddconstr(aux, 2, ind, val, '>', 1.0, nullptr);
  }
  if (rc == 0) rc = ZLVupdatemodel(aux);
  if (rc == 0) {
    ZLVenv *sub = aux->env;
    sub->par[P_OutputFlag].i = 0;
    sub->par[P_NodeLimit].d = 1e100;
    sub->par[P_WorkLimit].d = 1e4 * static_cast<double>(pairs.size()) + 1e8;
    sub->par[P_Cutoff].d = 1e100;
    sub->par[P_Threads].i = model->env->par[P_Threads].i;
    sub->par[P_ZELV_PAR_PREPREHEUR].i = 1;
    rc = envrelaycallback(model, aux);
  }
  if (rc == 0) rc = optsolve(aux, work);
  int solcount = 0;
  if (rc == 0 && ZLVgetintattr(aux, "SolCount", &solcount) == 0 && solcount > 0) {
    std::vector<double> x(static_cast<size_t>(columns));
    rc = ZLVgetdblattrarray(aux, "X", 0, columns, x.data());
    for (int32_t j = 0; rc == 0 && j < lm.n; ++j) {
      const int32_t k = cover[static_cast<size_t>(j)];
      if (k >= 0 && x[static_cast<size_t>(k)] > 0.5) lm.mark[static_cast<size_t>(j)] = MARK_CARRIER;
    }
    *solved = rc == 0;
  }
  ZLVfreemodel(aux);
  return rc;
}

// The counting rule: a product with one binary factor forces it as carrier; factors of products
// of two binaries count their occurrences.
void countrule(linmodel &lm) {
  const double forced = 1e30;
  for (const product &p : lm.products) {
    if (lm.fixed(p.i) || lm.fixed(p.j)) continue;
    const bool bi = lm.binarylike(p.i);
    const bool bj = lm.binarylike(p.j);
    if (bi && bj) {
      lm.count[static_cast<size_t>(p.i)] += 1.0;
      lm.count[static_cast<size_t>(p.j)] += 1.0;
    } else if (bi || bj) {
      lm.count[static_cast<size_t>(bi ? p.i : p.j)] = forced;
    }
  }
}

// The linearized copy: the objective without the linearized products, one new column per
// product, and the row that makes it equal to the product at an optimum.
int build(ZLVmodel *model, const linmodel &lm, const std::vector<term> &terms,
          const std::vector<product> &kept, int mode, ZLVmodel **out) {
  dercopyflags f;
  f.withnames = 1;
  ZLVmodel *copy = nullptr;
  int rc = dercopycore(model, nullptr, &copy, f);
  if (rc == 0) rc = ZLVdelq(copy);
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  const auto n = static_cast<size_t>(std::max(lm.n, 1));
  std::vector<double> obj(n, 0.0);  // minimisation form
  double objcon = 0.0;
  if (lm.n > 0) rc = ZLVgetdblattrarray(copy, "Obj", 0, lm.n, obj.data());
  if (rc == 0) rc = ZLVgetdblattr(copy, "ObjCon", &objcon);
  for (double &c : obj) c *= lm.sense;
  objcon *= lm.sense;
  // Squares of binaries are linear; products with fixed factors are linear or constant.
  for (const product &p : lm.squares) {
    if (lm.fixed(p.i)) {
      objcon += p.q * lm.lb[static_cast<size_t>(p.i)] * lm.lb[static_cast<size_t>(p.i)];
    } else {
      obj[static_cast<size_t>(p.i)] += p.q;
    }
  }
  for (const product &p : lm.products) {
    const bool fi = lm.fixed(p.i);
    const bool fj = lm.fixed(p.j);
    if (fi && fj) {
      objcon += p.q * lm.lb[static_cast<size_t>(p.i)] * lm.lb[static_cast<size_t>(p.j)];
    } else if (fi) {
      obj[static_cast<size_t>(p.j)] += p.q * lm.lb[static_cast<size_t>(p.i)];
    } else if (fj) {
      obj[static_cast<size_t>(p.i)] += p.q * lm.lb[static_cast<size_t>(p.j)];
    }
  }
  // One column w per group of products c_k b x_k (one product in mode 1, all products of one
  // binary b in mode 2): with S = sum (c_k / s) x_k in [L, U], w in [0, U - L] costs s, b costs
  // s L more, and S + (U - L) b - w <= U makes s (w + L b) = b sum c_k x_k at the optimum.
  struct group {
    size_t first, last;  // terms[first .. last)
    double scale, range, upper;
  };
  std::vector<group> groups;
  for (size_t k = 0; k < terms.size();) {
    size_t end = k + 1;
    if (mode == 2) {
      while (end < terms.size() && terms[end].binary == terms[k].binary) ++end;
    }
    groups.push_back(group{k, end, 0, 0, 0});
    k = end;
  }
  const auto t = static_cast<int>(groups.size());
  std::vector<double> wobj(static_cast<size_t>(std::max(t, 1)));
  std::vector<double> wlb(wobj.size(), 0.0);
  std::vector<double> wub(wobj.size());
  std::vector<char> wtype(wobj.size(), 'C');
  for (int g = 0; g < t; ++g) {
    group &gr = groups[static_cast<size_t>(g)];
    bool anycontinuous = false;
    std::vector<double> coefs;
    for (size_t k = gr.first; k < gr.last; ++k) {
      anycontinuous = anycontinuous || lm.continuous(terms[k].other);
      coefs.push_back(std::fabs(terms[k].c));
    }
    double s;
    if (gr.last - gr.first == 1) {
      s = coefs[0];
    } else if (anycontinuous) {
      s = 1.0;
    } else {
      s = realgcdarray(static_cast<int32_t>(coefs.size()), coefs.data());
      if (!(s >= 1e-4 && s <= 1e4) || std::fabs(s - 1.0) <= 1e-13) s = 1.0;
    }
    double lo = 0, hi = 0;
    bool integral = !anycontinuous;
    for (size_t k = gr.first; k < gr.last; ++k) {
      const double a = terms[k].c / s;
      const double l = lm.lb[static_cast<size_t>(terms[k].other)];
      const double u = lm.ub[static_cast<size_t>(terms[k].other)];
      lo += a > 0 ? a * l : a * u;
      hi += a > 0 ? a * u : a * l;
      if (std::fabs(a - std::round(a)) > 1e-10) integral = false;
    }
    if (integral) {
      lo = std::round(lo);
      hi = std::round(hi);
      wtype[static_cast<size_t>(g)] = hi - lo == 1.0 ? 'B' : 'I';
    }
    wobj[static_cast<size_t>(g)] = lm.sense * s;
    wub[static_cast<size_t>(g)] = hi - lo;
    obj[static_cast<size_t>(terms[gr.first].binary)] += s * lo;
    gr.scale = s;
    gr.range = hi - lo;
    gr.upper = hi;
  }
  if (t > 0) {
    rc = ZLVaddvars(copy, t, 0, nullptr, nullptr, nullptr, wobj.data(), wlb.data(), wub.data(),
                    wtype.data(), nullptr);
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  for (int g = 0; rc == 0 && g < t; ++g) {
    const group &gr = groups[static_cast<size_t>(g)];
    std::vector<int> ind;
    std::vector<double> val;
    for (size_t k = gr.first; k < gr.last; ++k) {
      ind.push_back(terms[k].other);
      val.push_back(terms[k].c / gr.scale);
    }
    ind.push_back(terms[gr.first].binary);
    val.push_back(gr.range);
    ind.push_back(lm.n + g);
    val.push_back(-1.0);
    rc = ZLVaddconstr(copy, static_cast<int>(ind.size()), ind.data(), val.data(), '<', gr.upper,
                      nullptr);
  }
  for (double &c : obj) c *= lm.sense;
  if (rc == 0 && lm.n > 0) rc = ZLVsetdblattrarray(copy, "Obj", 0, lm.n, obj.data());
  if (rc == 0) rc = ZLVsetdblattr(copy, "ObjCon", lm.sense * objcon);
  for (size_t k = 0; rc == 0 && k < kept.size(); ++k) {
    const int i = kept[k].i;
    const int j = kept[k].j;
    const double q = lm.sense * kept[k].q;
    rc = ZLVaddqpterms(copy, 1, &i, &j, &q);
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc == 0) {
    copy->env->par[P_FuncNonlinear].i = model->env->par[P_FuncNonlinear].i;
    if (copy->env->par[P_NonConvex].i == 0) copy->env->par[P_NonConvex].i = -1;
  }
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

// The objective's convexity as the barrier's test decides it (1 convex, 0 not) with the count
// it reports. A diagonal objective without negative entries is convex with count 0; the test
// itself is not run on one, since it would move the squares of binaries into the model's linear
// objective, and the source model is never changed.
int testconvex(ZLVmodel *model, int *convex, int32_t *count, workctr *work) {
  *convex = 1;
  *count = 0;
  sclunscalemodel(model, SCL_UNSCALEFULL);
  const mdldata *d = model->data;
  bool diagonal = true;
  bool nonnegative = true;
  for (int32_t t = 0; t < d->numqnzs; ++t) {
    if (d->qrow[t] != d->qcol[t]) {
      diagonal = false;
    } else if (d->qval[t] < 0) {
      nonnegative = false;
    }
  }
  if (diagonal && nonnegative) return 0;
  double maximum = 0, sum = 0;
  const int rc = barobjqpsd(model, 0, &maximum, &sum, count, nullptr, nullptr, nullptr, work);
  if (rc == ZLV_ERROR_Q_NOT_PSD) {
    *convex = 0;
    return 0;
  }
  return rc;
}

}  // namespace

int derlinautomode(int64_t rows, int64_t cols, int64_t nonzeros, int64_t terms,
                   int64_t binaries, int64_t involved, int convex, int64_t count) {
  const int64_t s1 = (2 * nonzeros + terms) / 100 + 3 * (cols + rows);
  const int64_t s2 = (nonzeros + 3 * terms) / 100 + (cols + 2 * rows + 3 * terms);
  if (5 * s1 >= s2) return 1;
  const int64_t s3 = (nonzeros + terms + 2 * binaries) / 100 + (cols + 2 * rows + 3 * binaries);
  const bool isconvex = convex > 0;
  if (isconvex && 2 * count <= involved) return 0;
  const double d1 = static_cast<double>(s1), d2 = static_cast<double>(s2),
               d3 = static_cast<double>(s3);
  if (0.8 * d1 >= d3) return 2;
  if (d2 <= 10 * d1) return 1;
  if (isconvex && 0.9 * static_cast<double>(involved) >= static_cast<double>(count)) return 0;
  if (d2 <= 20 * d1) return 1;
  if (isconvex) return 0;
  if (d3 <= 10 * d2) return 2;
  return 1;
}

int derlinearize(ZLVmodel *model, ZLVmodel **out, workctr *work) {
  return derlinearizemode(model, out, 1, work);
}

int derlinearizemode(ZLVmodel *model, ZLVmodel **out, int mode, workctr *work) {
  *out = nullptr;
  if (mode == 0) return 0;
  linmodel lm;
  int rc = readmodel(model, lm);
  if (rc != 0) return rc;
  if (lm.products.empty() && lm.squares.empty()) return 0;
  bool anybinary = false;
  for (int32_t j = 0; j < lm.n && !anybinary; ++j) anybinary = lm.binarylike(j);
  if (!anybinary) return 0;
  // Products of factors with huge ranges are left to the quadratic solve.
  for (const product &p : lm.products) {
    if (lm.fixed(p.i) || lm.fixed(p.j)) continue;
    for (int32_t v : {p.i, p.j}) {
      if (lm.ub[static_cast<size_t>(v)] - lm.lb[static_cast<size_t>(v)] > 1e10) return 0;
    }
  }
  // Products of two variables that are not binary stay quadratic, as do squares of such; the
  // automatic choice with the convexity test leaves such a model to the quadratic solve.
  std::vector<product> kept;
  for (const product &p : lm.products) {
    if (lm.fixed(p.i) || lm.fixed(p.j) || lm.binarylike(p.i) || lm.binarylike(p.j)) continue;
    if (mode == -1) return 0;
    lm.mark[static_cast<size_t>(p.i)] = MARK_QUADRATIC;
    lm.mark[static_cast<size_t>(p.j)] = MARK_QUADRATIC;
    kept.push_back(p);
  }
  std::vector<product> squares;
  for (const product &p : lm.squares) {
    if (lm.fixed(p.i) || lm.binarylike(p.i)) {
      squares.push_back(p);
    } else {
      kept.push_back(p);
    }
  }
  lm.squares.swap(squares);
  bool covered = false;
  if (model->env->par[P_ZELV_PAR_PREQLINEARSUBMIP].i != 0) {
    rc = covermodel(model, lm, work, &covered);
    if (rc != 0) return rc;
  }
  if (!covered) countrule(lm);
  std::vector<term> terms;
  for (const product &p : lm.products) {
    if (lm.fixed(p.i) || lm.fixed(p.j)) continue;
    if (!lm.binarylike(p.i) && !lm.binarylike(p.j)) continue;
    int32_t carrier;
    if (lm.mark[static_cast<size_t>(p.i)] == MARK_CARRIER && lm.binarylike(p.i)) {
      carrier = p.i;
    } else if (lm.mark[static_cast<size_t>(p.j)] == MARK_CARRIER && lm.binarylike(p.j)) {
      carrier = p.j;
    } else if (!lm.binarylike(p.j)) {
      carrier = p.i;
    } else if (!lm.binarylike(p.i)) {
      carrier = p.j;
    } else {
      carrier = lm.count[static_cast<size_t>(p.i)] > lm.count[static_cast<size_t>(p.j)] ? p.i : p.j;
    }
    lm.mark[static_cast<size_t>(carrier)] = MARK_CARRIER;
    terms.push_back(term{carrier, carrier == p.i ? p.j : p.i, p.q});
  }
  std::stable_sort(terms.begin(), terms.end(),
                   [](const term &a, const term &b) { return a.binary < b.binary; });
  // Nothing to linearize: every term stays quadratic, so no copy is made.
  bool anyfixed = false;
  for (const product &p : lm.products) anyfixed = anyfixed || lm.fixed(p.i) || lm.fixed(p.j);
  if (terms.empty() && lm.squares.empty() && !anyfixed) return 0;
  if (mode < 0) {
    int rows = 0, cols = 0, nonzeros = 0;
    if ((rc = ZLVgetintattr(model, "NumConstrs", &rows)) != 0) return rc;
    if ((rc = ZLVgetintattr(model, "NumVars", &cols)) != 0) return rc;
    if ((rc = ZLVgetintattr(model, "NumNZs", &nonzeros)) != 0) return rc;
    std::vector<char> seen(static_cast<size_t>(std::max(lm.n, 1)), 0), carrier(seen.size(), 0);
    int64_t binaries = 0, involved = 0;
    for (const term &tm : terms) {
      if (carrier[static_cast<size_t>(tm.binary)] == 0) {
        carrier[static_cast<size_t>(tm.binary)] = 1;
        ++binaries;
      }
      for (int32_t v : {tm.binary, tm.other}) {
        if (seen[static_cast<size_t>(v)] == 0) {
          seen[static_cast<size_t>(v)] = 1;
          ++involved;
        }
      }
    }
    int convex = -1;
    int32_t count = 0;
    if (mode == -1) {
      rc = testconvex(model, &convex, &count, work);
      if (rc != 0) return rc;
    }
    mode = derlinautomode(rows, cols, nonzeros, static_cast<int64_t>(terms.size()), binaries,
                          involved, convex, count);
    if (mode == 0) return 0;
  }
  return build(model, lm, terms, kept, mode, out);
}

int derlinearized(ZLVmodel *model, ZLVmodel **out) {
  workctr work;
  workctrinit(&work, 0);
  return derlinearize(model, out, &work);
}

}  // namespace zelvon
