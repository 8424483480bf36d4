// The nonlinear restriction heuristic. A convex row y >= f(x) (or a concave row y <= f(x)) holds
// wherever y lies beyond the secant line of f between two points of its graph on the interval
// between them; the intersection of the secant half-planes of consecutive sample points is an
// inner polyhedral restriction of the row. The breakpoints are chosen where the linear rows that
// couple x and y change from satisfied to violated along the graph, so that the restriction
// keeps the part of the graph the linear rows allow.
#include "mip/heuristics/heurnlrestrict.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "model/store/rowmatrix.h"
#include "model/update/mdlupdate.h"
#include "nonlinear/dag/nlauxcols.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "nonlinear/funcapprox/nlfuncrelax.h"
#include "nonlinear/funcapprox/nlrowconvex.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double XTOL = 1e-10;         // sample abscissae closer than this coincide
constexpr double FARBOUND = 1e8;       // bounds beyond this make a coupled row unusable
constexpr double LIBINF = 1e100;       // the library's infinite bound
constexpr double SIDETOL = 1e-6;       // slack of the mean point's side test
constexpr int32_t MAXSAMPLES = 1000;
constexpr int32_t MAXCOUPLEDPERCOL = 5;
constexpr int32_t MAXCOUPLEDLEN = 5;

// One linear row that couples the argument and the result column of a nonlinear row, read in
// the stored form aA x + aR y + (other entries) <= rhs; K the least activity of the others.
struct coupled {
  int32_t row;
  double aA;
  double aR;
  double K;
  bool usable;
};

// The curve point of the row at x: clamp(X f(x), lbR, ubR) with scratch[A] = x.
int curvey(ZLVenv *env, const nlrow *row, double *scratch, int32_t A, double X, double lbR,
           double ubR, double x, double *y) {
  scratch[A] = x;
  double v = 0.0;
  const int rc = nlrowvalue(env, row, scratch, &v);
  if (rc != 0) return rc;
  *y = std::max(lbR, std::min(ubR, X * v));
  return 0;
}

// The scratch arrays of the curvature analysis and of the result-column search, sized by the
// largest expression and the column count.
class buildscratch {
 public:
  buildscratch(ZLVenv *env, int32_t nodes, int32_t ncols) : env_(env) {
    curvok = nlcurvscratchnew(env, nodes, &s) == 0;
    nodeflags = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(nodes), sizeof(int32_t)));
    states = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(ncols), sizeof(int32_t)));
  }
  ~buildscratch() {
    nlcurvscratchfree(env_, &s);
    envfree(env_, nodeflags);
    envfree(env_, states);
  }
  buildscratch(const buildscratch &) = delete;
  buildscratch &operator=(const buildscratch &) = delete;
  bool ok() const { return curvok && nodeflags != nullptr && states != nullptr; }
  bool curvok = false;
  nlcurvscratch s;
  int32_t *nodeflags = nullptr;
  int32_t *states = nullptr;

 private:
  ZLVenv *env_;
};

// The argument column A of an NL row whose expression is solved for R: the one other column of
// its variable nodes; -1 when there is none or when a second one occurs.
int32_t otherexprcol(const nlrow *row, int32_t R, workctr *work) {
  const nlexpr *e = nlrowexpr(row);
  if (e == nullptr) return -1;
  int32_t A = -1;
  for (int32_t k = 0; k < e->nnodes; ++k) {
    workcharge(work, 2.0);
    if (e->opcode[k] != NLOP_VARIABLE) continue;
    const int32_t j = nlexprcol(e->data[k]);
    if (j == R || j == A) continue;
    if (A >= 0) return -1;
    A = j;
  }
  return A;
}

// The breakpoints among n kept points with satisfaction flags sat: point 0, the points where
// the flags change (at most M - 2 of them), point n - 1, and evenly spread other points to fill
// M places; in the order of the points.
std::vector<int32_t> choosebreakpoints(int32_t n, int32_t M, const std::vector<char> &sat,
                                       workctr *work) {
  std::vector<int32_t> taken{0};
  if (M > 2 && n > 2 && sat[0] != 0 && sat[1] == 0) taken.push_back(1);
  for (int32_t k = 2; k <= n - 1 && static_cast<int32_t>(taken.size()) - 1 < M - 2; ++k) {
    workcharge(work, 2.0);
    int32_t offer = -1;
    if (sat[k - 1] == 0 && sat[k] != 0) offer = k - 1;
    if (sat[k - 1] != 0 && sat[k] == 0) offer = k;
    if (offer >= 0 && offer < n - 1 && offer != taken.back()) taken.push_back(offer);
  }
  const int32_t F = M - (static_cast<int32_t>(taken.size()) + 1);
  taken.push_back(n - 1);
  if (F > 0) {
    std::vector<char> in(static_cast<size_t>(n), 0);
    for (const int32_t k : taken) in[static_cast<size_t>(k)] = 1;
    std::vector<int32_t> rest;
    for (int32_t k = 0; k < n; ++k) {
      workcharge(work, 2.0);
      if (in[static_cast<size_t>(k)] == 0) rest.push_back(k);
    }
    const int64_t Q = static_cast<int64_t>(rest.size());
    for (int32_t i = 0; i < F && Q > 0; ++i) {
      const int64_t rank = (2 * static_cast<int64_t>(i) + 1) * Q / (2 * static_cast<int64_t>(F));
      taken.push_back(rest[static_cast<size_t>(std::min(rank, Q - 1))]);
    }
  }
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  return taken;
}

// Row marks, deletion list and point vectors of one build.
struct buildstate {
  ZLVenv *env;
  ZLVmodel *copy;
  mdldata *d;
  double tol;
  double infbound;  // bounds at or beyond it are infinite
  int32_t N;
  int32_t P;
  std::vector<int32_t> marks;
  std::vector<int32_t> deleted;
  std::vector<double> scratch;
  workctr *work;
};

// The coupled rows of column j: rows of at most five entries and sense other than '=' among
// its first five such, each taken once per build.
void takecoupled(buildstate &b, int32_t j, int32_t i, std::vector<int32_t> &rows) {
  const mdldata &d = *b.d;
  int32_t counted = 0;
  const int64_t end = d.vbeg[j] + d.vlen[j];
  for (int64_t p = d.vbeg[j]; p < end && counted < MAXCOUPLEDPERCOL; ++p) {
    workcharge(b.work, 10.0);
    const int32_t r = d.vind[p];
    if (d.sense[r] == '=' || d.rowend[r] - d.rowbeg[r] > MAXCOUPLEDLEN) continue;
    ++counted;
    if (b.marks[static_cast<size_t>(r)] != -1) continue;
    b.marks[static_cast<size_t>(r)] = i;
    rows.push_back(r);
  }
}

coupled readcoupled(const buildstate &b, int32_t r, int32_t A, int32_t R) {
  const mdldata &d = *b.d;
  coupled c{r, 0.0, 0.0, 0.0, true};
  for (int64_t p = d.rowbeg[r]; p < d.rowend[r]; ++p) {
    const int32_t j = d.rowind[p];
    const double a = d.rowval[p];
    if (j == A) {
      c.aA += a;
    } else if (j == R) {
      c.aR += a;
    } else if (a > 0.0) {
      if (!(d.lb[j] > -FARBOUND)) c.usable = false;
      c.K += a * d.lb[j];
    } else {
      if (!(d.ub[j] < FARBOUND)) c.usable = false;
      c.K += a * d.ub[j];
    }
  }
  return c;
}

// Restricts nonlinear row i of the copy when it qualifies; *restricted tells whether it did.
int restrictrow(buildstate &b, buildscratch &scr, int32_t i, bool *restricted) {
  *restricted = false;
  ZLVenv *env = b.env;
  mdldata &d = *b.d;
  const nlrow *row = d.nlrows[i];
  int cls = -1;
  int rc = nlrowcurvature(env, row, d.lb, d.ub, &scr.s, &cls, b.work);
  if (rc != 0) return rc;
  const char sense = nlrowsense(row);
  if (!((sense == '>' && cls == NLC_CONVEX) || (sense == '<' && cls == NLC_CONCAVE))) return 0;
  int32_t A = -1, R = -1;
  double X = 1.0;
  if (nlrowisnl(row) == 0) {
    A = nlrowargvar(row);
    R = nlrowresvar(row);
  } else {
    R = nlrowsolvecol(row, scr.nodeflags, scr.states, b.work);
    if (R < 0) return 0;
    A = otherexprcol(row, R, b.work);
    // The sign of R as seen from result - expression: with the result at 0 the boundary of the
    // row reads R = X * (expression at R = 0).
    X = nlrowcolsign(row, R, b.work);
  }
  if (A < 0 || R < 0 || X == 0.0) return 0;
  const double lbA = d.lb[A], ubA = d.ub[A];
  // Secants over an unbounded argument range would be of infinite size.
  if (!(lbA > -b.infbound) || !(ubA < b.infbound)) return 0;
  const double lbR = d.lb[R], ubR = d.ub[R];
  double *scratch = b.scratch.data();
  std::fill(b.scratch.begin(), b.scratch.end(), 0.0);
  scratch[R] = 0.0;
  // Sampling.
  std::vector<double> xs, ys;
  xs.reserve(static_cast<size_t>(b.N));
  ys.reserve(static_cast<size_t>(b.N));
  for (int32_t k = 0; k < b.N; ++k) {
    const double x = b.N > 1 ? lbA + k * (ubA - lbA) / (b.N - 1) : lbA;
    if (!xs.empty() && std::fabs(x - xs.back()) <= XTOL) break;
    workcharge(b.work, 6.0);
    double y = 0.0;
    rc = curvey(env, row, scratch, A, X, lbR, ubR, x, &y);
    if (rc != 0) return rc;
    xs.push_back(x);
    ys.push_back(y);
  }
  if (xs.size() < 2) return ZLV_ERROR_NUMERIC;
  // Coupled rows.
  workcharge(b.work, 2.0);
  std::vector<int32_t> rows;
  takecoupled(b, A, i, rows);
  takecoupled(b, R, i, rows);
  std::vector<coupled> couples;
  for (const int32_t r : rows) {
    workcharge(b.work, 10.0);
    couples.push_back(readcoupled(b, r, A, R));
  }
  const int32_t n0 = static_cast<int32_t>(xs.size());
  std::vector<char> sat(static_cast<size_t>(n0), 1);
  for (const coupled &c : couples) {
    if (!c.usable) continue;
    workcharge(b.work, 6.0);
    const double rhs = d.rhs[c.row];
    auto act = [&](int32_t k) { return c.aA * xs[k] + c.aR * ys[k] + c.K - rhs; };
    for (int32_t k = 0; k < n0; ++k) sat[static_cast<size_t>(k)] = act(k) <= b.tol ? 1 : 0;
    auto boundary = [&](int32_t infeas, int32_t feas, double *out) {
      return nlrestrictboundary(env, row, scratch, A, X, out, lbR, ubR, c.aA, c.aR, c.K, rhs,
                                b.tol, xs[infeas], ys[infeas], xs[feas], ys[feas]);
    };
    double found[2];
    for (int32_t k = 1; k < n0; ++k) {
      if (sat[k - 1] != 0 && sat[k] == 0) {
        if (k + 1 < n0 && sat[k + 1] != 0) {
          rc = boundary(k, k + 1, found);
          if (rc == 0 && (std::fabs(found[0] - xs[k - 1]) <= XTOL ||
                          std::fabs(found[0] - xs[k + 1]) <= XTOL)) {
            rc = boundary(k, k - 1, found);
          }
          if (rc != 0) return rc;
          xs[k] = found[0];
          ys[k] = found[1];
          ++k;
        } else {
          rc = boundary(k, k - 1, found);
          if (rc != 0) return rc;
          xs[k] = found[0];
          ys[k] = found[1];
        }
      } else if (sat[k - 1] == 0 && sat[k] != 0) {
        rc = boundary(k - 1, k, found);
        if (rc != 0) return rc;
        xs[k - 1] = found[0];
        ys[k - 1] = found[1];
      }
    }
  }
  // Points that coincide with the previous kept one go.
  std::vector<double> kx, ky;
  std::vector<char> ks;
  for (int32_t k = 0; k < n0; ++k) {
    if (!kx.empty() && std::fabs(xs[k] - kx.back()) <= XTOL) continue;
    kx.push_back(xs[k]);
    ky.push_back(ys[k]);
    ks.push_back(sat[static_cast<size_t>(k)]);
  }
  const int32_t n = static_cast<int32_t>(kx.size());
  if (n < 2) return 0;
  const int32_t M = std::min(n, b.P + 2);
  const std::vector<int32_t> bp = choosebreakpoints(n, M, ks, b.work);
  double mx = 0.0, my = 0.0;
  for (const int32_t k : bp) {
    workcharge(b.work, 2.0);
    mx += kx[k];
    my += ky[k];
  }
  mx /= static_cast<double>(bp.size());
  my /= static_cast<double>(bp.size());
  for (size_t t = 0; t + 1 < bp.size(); ++t) {
    workcharge(b.work, 8.0);
    const int32_t p = bp[t], q = bp[t + 1];
    if (ks[p] != 0 && ks[q] == 0) continue;
    double alpha = ky[p] - ky[q];
    double beta = kx[q] - kx[p];
    double gamma = ky[p] * (kx[q] - kx[p]) + kx[p] * (ky[p] - ky[q]);
    if (alpha * mx + beta * my > gamma + SIDETOL) {
      alpha = -alpha;
      beta = -beta;
      gamma = -gamma;
    }
    const int ind[2] = {A, R};
    const double val[2] = {alpha, beta};
    rc = ZLVaddconstr(b.copy, 2, ind, val, '<', gamma, nullptr);
    if (rc != 0) return rc;
  }
  b.deleted.push_back(i);
  // The result column of an NL row carries the expression's value: with the row gone it is
  // fixed at 0, where the secants describe the row. A function row's result column is R
  // itself, which the secant rows bound; fixing it would contradict them.
  if (nlrowisnl(row) != 0) {
    const int32_t own = nlrowresvar(row);
    rc = ZLVsetdblattrelement(b.copy, "LB", own, 0.0);
    if (rc == 0) rc = ZLVsetdblattrelement(b.copy, "UB", own, 0.0);
    if (rc != 0) return rc;
  }
  *restricted = true;
  return 0;
}

}  // namespace

int nlrestrictboundary(ZLVenv *env, const nlrow *row, double *scratch, int32_t A, double X,
                       double *out, double lbR, double ubR, double aA, double aR, double K,
                       double rhs, double tol, double x1, double y1, double x2, double y2) {
  auto act = [&](double x, double y) { return aA * x + aR * y + K; };
  const double a1 = act(x1, y1), a2 = act(x2, y2);
  if (!(a1 - rhs > tol) || !(a2 - rhs <= tol) || x1 == x2) return ZLV_ERROR_INVALID_ARGUMENT;
  const double diff = a1 - a2;
  if (!(std::fabs(diff) > XTOL) || std::fabs(diff) > 1e10) return ZLV_ERROR_NUMERIC;
  // Interpolation on the activity.
  const double lambda = std::clamp((a1 - rhs) / diff, 0.0, 1.0);
  const double xi = x1 + lambda * (x2 - x1);
  if (xi != x1 && xi != x2) {
    double yi = 0.0;
    const int rc = curvey(env, row, scratch, A, X, lbR, ubR, xi, &yi);
    if (rc != 0) return rc;
    const double r = act(xi, yi) - rhs;
    if (std::fabs(r) <= tol) {
      out[0] = xi;
      out[1] = yi;
      return 0;
    }
    if (r <= tol) {
      x2 = xi;
      y2 = yi;
    } else {
      x1 = xi;
      y1 = yi;
    }
  }
  // Bisection.
  for (int it = 0; it < 32; ++it) {
    const double m = 0.5 * (x1 + x2);
    if (std::fabs(m - x1) <= XTOL || std::fabs(m - x2) <= XTOL) break;
    double y = 0.0;
    const int rc = curvey(env, row, scratch, A, X, lbR, ubR, m, &y);
    if (rc != 0) return rc;
    const double r = act(m, y) - rhs;
    if (std::fabs(r) <= tol) {
      out[0] = m;
      out[1] = y;
      return 0;
    }
    if (r > tol) {
      x1 = m;
      y1 = y;
    } else {
      x2 = m;
      y2 = y;
    }
  }
  out[0] = x2;
  out[1] = y2;
  return 0;
}

int heurnlrestrictbuild(ZLVenv *env, ZLVmodel *copy, int32_t brkpts, workctr *work) {
  mdldata *d = copy->data;
  const int32_t count = d->numnlrows;
  if (count <= 0) return 0;
  if (d->rowbeg == nullptr && d->numconstrs > 0) {
    const int rc = statrowmatrix(copy);
    if (rc != 0) return rc;
  }
  const int32_t nodes = std::max<int32_t>(nlrowmaxnodes(count, d->nlrows, work), 1);
  buildscratch scr(env, nodes, std::max(d->numvars, 1));
  if (!scr.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  buildstate b{env,
               copy,
               d,
               copy->env->par[P_FeasibilityTol].d,
               copy->env->par[P_ZELV_PAR_INFBOUND].d,
               static_cast<int32_t>(std::min<int64_t>(10 * static_cast<int64_t>(brkpts),
                                                       MAXSAMPLES)),
               brkpts,
               {},
               {},
               {},
               work};
  try {
    b.marks.assign(static_cast<size_t>(std::max(d->numconstrs, 1)), -1);
    b.scratch.assign(static_cast<size_t>(std::max(d->numvars, 1)), 0.0);
    b.deleted.reserve(static_cast<size_t>(count));
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < count; ++i) {
    workcharge(work, 1.0);
    bool restricted = false;
    const int rc = restrictrow(b, scr, i, &restricted);
    if (rc != 0) return rc;
  }
  if (!b.deleted.empty()) {
    workcharge(work, 4.0 * count);
    std::vector<char> gone(static_cast<size_t>(count), 0);
    for (const int32_t i : b.deleted) gone[static_cast<size_t>(i)] = 1;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (gone[static_cast<size_t>(i)] != 0) {
        nlrowfree(env, &d->nlrows[i]);
      } else {
        d->nlrows[kept++] = d->nlrows[i];
      }
    }
    for (int32_t i = kept; i < count; ++i) d->nlrows[i] = nullptr;
    d->numnlrows = kept;
    logmsg(env, "*** Deleted %d nl constraints and fixed corresponding resvars to zero. ***\n",
           static_cast<int>(b.deleted.size()));
  }
  return mdlupdate(copy);
}

int heurnlrestrict(mipnode *node, mipworker *worker, ZLVmodel *nlmodel, double *objout,
                   workctr *work, double budget) {
  if (!(budget > 0.0) || nlmodel == nullptr || nlmodel->data == nullptr) return 0;
  const mdldata &nd = *nlmodel->data;
  if (modeliscontinuous(nlmodel) == 0 || nd.numpwlobjvars > 0 || nd.npwlcols > 0) return 0;
  mipsearch *s = node->data->search;
  stopwatch watch;
  swstart(&watch, &work->work, 0);
  watch.limit = budget;
  const int32_t n = nd.numvars;
  ZLVenv *env = nlmodel->env;
  std::vector<double> x;
  try {
    x.assign(static_cast<size_t>(std::max(n, 1)), 0.0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  ZLVmodel *copy = nullptr;
  int rc = dercopy(nlmodel, nullptr, &copy);
  if (rc != 0) return rc;
  struct release {
    ZLVmodel **m;
    ~release() { mdlfree(m); }
  } own{&copy};
  if (copy->data->rowbeg == nullptr && copy->data->numconstrs > 0) {
    rc = statrowmatrix(copy);
    if (rc != 0) return rc;
  }
  rc = heurnlrestrictbuild(env, copy, env->par[P_ZELV_PAR_RESTRICTIONBRKPTS].i, work);
  if (rc != 0) return rc;
  if (swlimitreached(&watch, &work->work) != 0 || limitcheck(mipenv(s), work) != 0) return 0;
  ZLVenv *ce = copy->env;
  envdropcallbacks(ce);
  envfollowstop(ce, mipenv(s));
  ce->par[P_ZELV_PAR_RESTRICTION].i = 0;
  ce->par[P_OutputFlag].i = 0;
  ce->par[P_OptimalityTarget].i = 1;
  ce->par[P_NLBarIterLimit].i = 500;
  // The virtual time limit is a reading of the work counter the copy's solve goes on with.
  const double left = std::max(budget - swwork(&watch, &work->work), 0.0);
  ce->par[P_ZELV_PAR_VTIMELIMIT].d = std::min(LIBINF, work->work + left);
  rc = optsolve(copy, work);
  if (rc != 0) return rc;
  int solcount = 0;
  rc = ZLVgetintattr(copy, "SolCount", &solcount);
  if (rc != 0) return rc;
  if (solcount <= 0) return 0;
  double objval = 0.0;
  if (n > 0) rc = ZLVgetdblattrarray(copy, "X", 0, n, x.data());
  if (rc == 0) rc = ZLVgetdblattr(copy, "ObjVal", &objval);
  if (rc != 0) return rc;
  if (nlmodel->data->rowbeg == nullptr && nlmodel->data->numconstrs > 0) {
    rc = statrowmatrix(nlmodel);
    if (rc != 0) return rc;
  }
  double vio = 0.0;
  const double feastol = env->par[P_FeasibilityTol].d;
  rc = statsolviotol(nlmodel, x.data(), 1, &vio, 0, feastol);
  if (rc != 0) return rc;
  if (!(feastol >= vio)) return 0;
  // Into the unpresolved columns through the main search's transform; the columns that the
  // reformulation of the search's model appended come back from the crush.
  const mipsearch *main = s->main != nullptr ? s->main : s;
  const pretrans *trans = main->trans;
  const int32_t ncols = std::max(main->prob.n, n);
  std::vector<double> point(static_cast<size_t>(std::max(ncols, 1)), 0.0);
  std::copy(x.begin(), x.begin() + n, point.begin());
  std::vector<double> orig;
  if (trans != nullptr) {
    orig.assign(static_cast<size_t>(std::max(std::max(trans->modelcols, trans->workcols), 1)),
                0.0);
    rc = preuncrushx(mipenv(s), trans, point.data(), orig.data(), trans->modelcols);
    if (rc != 0) return rc;
  } else {
    orig = point;
  }
  double obj = objval;
  if (main->unpresolved != nullptr && trans != nullptr &&
      nlhasobj(main->unpresolved) != 0) {
    rc = statobjvalacc(const_cast<ZLVmodel *>(main->unpresolved), orig.data(), &obj);
    if (rc != 0) return rc;
  }
  return solsubmitorig(node, worker, orig.data(), HEUR_NLRESTRICT, objout, work, obj);
}

int heurnlrestrictentry(heurargs &args) {
  return heurnlrestrict(args.node, args.worker, args.model, args.objout, args.work,
                        args.budget);
}

}  // namespace zelvon
