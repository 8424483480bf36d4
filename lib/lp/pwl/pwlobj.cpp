// Validation of the piecewise-linear points, their conversion into segments with the convexity
// class, the reverse conversion and the release of the block.
#include "lp/pwl/pwlobj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "env/params/params.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/scaling.h"
#include "model/store/mdlnames.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double kInf = 1e30;
constexpr double kSorted = 1e-10;  // sortedness, outer edge of the bound windows
constexpr double kPiece = 1e-6;    // piece length, grouping, inner edge of the windows

void freesegments(ZLVenv *env, mdldata *d) {
  for (int32_t **p : {&d->segcount, &d->segstart, &d->segkind}) {
    envfree(env, *p);
    *p = nullptr;
  }
  for (double **p : {&d->segend, &d->segslope, &d->segicpt}) {
    envfree(env, *p);
    *p = nullptr;
  }
}

// The slope, intercept and end arrays of total segments (none for 0). 0 or 10001.
int allocsegvalues(ZLVenv *env, mdldata *d, int64_t total) {
  if (total <= 0) return 0;
  for (double **p : {&d->segslope, &d->segicpt, &d->segend}) {
    *p = static_cast<double *>(envmalloc(env, static_cast<size_t>(total) * sizeof(double)));
    if (*p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Writes segments in order; beyond its room it only counts.
struct emitter {
  double *slope, *icpt, *end;
  int32_t r = 0;
  int32_t room;
  void at(int32_t i, double s, double b, double e) {
    if (slope == nullptr || i < 0 || i >= room) return;
    slope[i] = s;
    icpt[i] = b;
    end[i] = e;
  }
  void emit(double s, double b, double e) { at(r++, s, b, e); }
};

// The point list of column j prepared for the conversion: y in the minimisation sense, a drop
// from an infinite value turned into a vertical edge at the point where the values become
// finite. Returns the count; the lists live in tx/ty.
int32_t preparelist(int32_t c, const double *x, const double *y, double sense, bool drop,
                    std::vector<double> &tx, std::vector<double> &ty) {
  tx.clear();
  ty.clear();
  tx.push_back(x[0]);
  ty.push_back(sense * y[0]);
  for (int32_t k = 1; k < c; ++k) {
    if (drop && sense * y[k - 1] >= kInf && sense * y[k] < kInf && x[k] >= x[k - 1] + kPiece) {
      tx.push_back(x[k]);
      ty.push_back(kInf);
    }
    tx.push_back(x[k]);
    ty.push_back(sense * y[k]);
  }
  return static_cast<int32_t>(tx.size());
}

// The class of a column's segments: 2 convex, 1 non-convex. With raise set, consecutive slopes
// are raised to be strictly increasing in the stored copy.
int32_t classify(double *slope, const double *icpt, const double *end, int32_t K, bool strict,
                 bool raise) {
  for (int32_t i = 0; i + 1 < K; ++i) {
    if (slope[i + 1] <= slope[i] - 1e-10) return 1;
    if (raise) {
      const double phi = slope[i] > 0 ? 1.0 + 0x1p-52 : 1.0 - 0x1p-52;
      slope[i + 1] = std::max(slope[i + 1], phi * slope[i]);
    }
    const double v1 = slope[i] * end[i] + icpt[i], v2 = slope[i + 1] * end[i] + icpt[i + 1];
    const double gap = std::fabs(v1 - v2), scale = std::fabs(v1) + 1;
    if (gap > 1e-8 * scale && (strict || gap > 1e-4 * scale)) return 1;
  }
  return 2;
}

// The model data may be held scaled (after a solve): bounds divided by the column factor c, the
// objective multiplied by c and the objective scale o. The points are in the caller's scale, so
// the conversion works on the caller's bounds and the segments are scaled afterwards.
struct colscaling {
  double c = 1.0, o = 1.0;
  colscaling(const mdldata *d, int32_t j) {
    if (d->colscale == nullptr) return;
    c = d->colscale[j];
    o = d->objscale > 0 ? d->objscale : 1.0;
  }
  double user(double bound) const { return std::fabs(bound) < kInf ? bound * c : bound; }
  void scale(double *slope, double *icpt, double *end, int32_t k) const {
    for (int32_t i = 0; i < k; ++i) {
      if (slope[i] < kInf) slope[i] *= c * o;
      icpt[i] *= o;
      if (std::fabs(end[i]) < kInf) end[i] /= c;
    }
  }
};

// ZELV_PAR_PWLMETHOD 2 or -1 keeps consecutive slopes strictly increasing; 0 or 1 stores them
// as computed.
bool raisesslopes(const ZLVenv *env) {
  const int32_t method = env->par[P_ZELV_PAR_PWLMETHOD].i;
  return method == 2 || method == -1;
}

}  // namespace

int32_t pwlpttoseg(int32_t c, const double *x, const double *y, int32_t k, double *slope,
                   double *icpt, double *end, double lb, double ub, bool *endjump,
                   bool *groupdiff) {
  emitter out{slope, icpt, end, 0, slope != nullptr ? k : 0};
  int32_t count = 0;
  // Left window: the points within 1e-6 right of the lower bound.
  int32_t g = 0;
  while (g < c && x[g] + kSorted < lb) ++g;
  int32_t L = g;
  while (L < c && x[L] < lb + kPiece) ++L;
  double hl = 1e100;
  for (int32_t i = g; i < L; ++i) hl = std::min(hl, y[i]);
  int32_t l = 0;
  if (L > 0) {
    l = L - 1;
    if (y[l] > hl + kPiece) {
      out.emit(0, hl, lb);
      ++count;
      *endjump = true;
    }
  }
  // Right window.
  int32_t q = c - 1;
  while (q >= 0 && x[q] - kSorted > ub) --q;
  int32_t R = q;
  while (R >= 0 && x[R] > ub - kPiece) --R;
  double hr = 1e100;
  for (int32_t i = R + 1; i <= q; ++i) hr = std::min(hr, y[i]);
  int32_t rstar = c - 1;
  if (R != c - 1) {
    if (y[R + 1] > hr + kPiece) {
      out.at(k - 1, 0, hr, ub);
      out.room = std::min(out.room, k - 1);
      ++count;
      *endjump = true;
    }
    rstar = R + 1;
  }
  // A domain narrower than the pieces around it: the value at the bound.
  if (l > rstar && out.r < out.room) out.emit(0, y[rstar], lb);
  int32_t a, b;
  if (l != rstar) {
    a = l;
    b = rstar;
  } else if (rstar == 0) {
    a = 0;
    b = 1;
  } else {
    a = rstar - 1;
    b = rstar;
  }
  b = std::min(b, c - 1);
  int32_t cur = a, u = 1;
  double ymin = a < c ? y[a] : 0;
  for (int32_t kk = a + 1; kk <= b; ++kk) {
    if (x[kk] < x[cur] + kPiece) {
      if (std::fabs(y[kk] - y[cur]) > 1e-10) *groupdiff = true;
      ymin = std::min(ymin, y[kk]);
      ++u;
      continue;
    }
    if (u >= 3 && y[cur] > ymin + kPiece && y[kk - 1] > ymin + kPiece &&
        (y[kk - 1] < kInf || y[kk] < kInf)) {
      out.emit(0, ymin, x[cur]);  // a dip: the group's lowest value lies inside it
      ++count;
    }
    if (y[kk - 1] >= kInf && y[kk] >= kInf) {
      out.emit(kInf, ymin, x[kk]);
    } else if (y[kk] >= kInf) {
      out.emit(kInf, y[kk - 1], x[kk]);
    } else {
      const double s = (y[kk] - y[kk - 1]) / (x[kk] - x[cur]);
      out.emit(s, y[kk] - s * x[kk], x[kk]);
    }
    ++count;
    cur = kk;
    u = 1;
    ymin = y[kk];
  }
  if (slope != nullptr && k >= 2) end[k - 1] = ub;
  return count;
}

void pwlfreedata(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  freesegments(env, data);
  for (int32_t **p : {&data->ptcount, &data->ptstart}) {
    envfree(env, *p);
    *p = nullptr;
  }
  for (double **p : {&data->ptx, &data->pty}) {
    envfree(env, *p);
    *p = nullptr;
  }
  data->numpwlpoints = 0;
  data->npwlnonconvex = 0;
  data->objcon -= data->pwlobjcon;
  data->pwlobjcon = 0.0;
  data->numpwlobjvars = 0;
  data->npwlcols = 0;
}

int pwlchecks(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const int32_t n = d->numvars;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  freesegments(env, d);
  d->npwlnonconvex = 0;
  d->objcon -= d->pwlobjcon;
  d->pwlobjcon = 0;
  d->numpwlobjvars = 0;
  d->npwlcols = 0;
  if (d->ptcount == nullptr) return 0;
  // A solve on which every term had reduced to a coefficient may have stored the columns with
  // only an upper bound negated; the points are in the caller's orientation, so those columns
  // are turned back before their bounds are read (the next solve decides on negation again).
  if (d->negcols == 1 && d->bndflags != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      if (d->bndflags[j] == BND_LOINF) sclnegatecolumn(d, j);
    }
    d->negcols = 0;
  }
  const int64_t cells = std::max<int64_t>(static_cast<int64_t>(n) + d->numconstrs, d->colcap);
  if (cells > 0) {
    for (int32_t **p : {&d->segcount, &d->segstart, &d->segkind}) {
      *p = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(cells), sizeof(int32_t)));
      if (*p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  std::vector<double> tx, ty;
  bool crowded = false, strict = false;
  std::vector<char> drops(static_cast<size_t>(n), 0);
  char name[MDL_NAMEBUFSIZE];
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = d->ptcount[j];
    if (c <= 0) continue;
    const double *x = d->ptx + d->ptstart[j], *y = d->pty + d->ptstart[j];
    const colscaling sc(d, j);
    const double lb = sc.user(d->lb[j]), ub = sc.user(d->ub[j]);
    auto bad = [&](const char *format, const char *pre) {
      mdlcolname(model, j, name);
      char text[512];
      if (pre != nullptr) {
        std::snprintf(text, sizeof text, format, pre, name);
      } else {
        std::snprintf(text, sizeof text, format, name);
      }
      logmsg(env, "Error: %s\n", text);
      seterror(env, ZLV_ERROR_INVALID_PIECEWISE_OBJ, 1, "%s", text);
      if (crowded) {
        logmsg(env,
               "Warning: more than three points for PWL objective have (almost) the same x "
               "values\n");
      }
      return ZLV_ERROR_INVALID_PIECEWISE_OBJ;
    };
    if (x[c - 1] - x[0] < kPiece) {
      return bad("all x values for PWL objective of variable %s differ less than 1E-6", nullptr);
    }
    double q = x[0];
    int32_t group = 1;
    for (int32_t k = 1; k < c; ++k) {
      if (x[k] < x[k - 1] - kSorted) {
        return bad("x values for PWL objective of variable %s aren't sorted", nullptr);
      }
      if (x[k] < q + kPiece) {
        ++group;
      } else {
        crowded = crowded || group >= 4;
        q = x[k];
        group = 1;
      }
    }
    crowded = crowded || group >= 4;
    if (x[1] - x[0] < kPiece && lb < x[0] - kPiece) {
      return bad("length of the first piece of PWL obj. of variable %s < 1e-6, cannot be "
                 "extended to lb",
                 nullptr);
    }
    if (x[c - 1] - x[c - 2] < kPiece && ub > x[c - 1] + kPiece) {
      return bad("length of the last piece of PWL obj. of variable %s < 1e-6, cannot be "
                 "extended to ub",
                 nullptr);
    }
    for (int32_t k = 0; k < c; ++k) {
      if (sense * y[k] <= -1e20) {
        return bad("PWL obj. value %s for variable %s", sense > 0 ? "< -1e+20" : "> 1e+20");
      }
      if (k >= 1 && sense * y[k - 1] >= kInf && sense * y[k] < kInf &&
          x[k] >= x[k - 1] + kPiece) {
        drops[static_cast<size_t>(j)] = 1;
      }
    }
    int32_t count = 1;
    if (lb + kSorted < ub) {
      const int32_t cc = preparelist(c, x, y, sense, drops[static_cast<size_t>(j)] != 0, tx, ty);
      bool endjump = false, groupdiff = false;
      count = pwlpttoseg(cc, tx.data(), ty.data(), 0, nullptr, nullptr, nullptr, lb, ub,
                         &endjump, &groupdiff);
      if (count >= 2 && (endjump || groupdiff)) strict = true;
    }
    d->segcount[j] = count;
    if (count >= 2) total += count;
  }
  if (const int rc = allocsegvalues(env, d, total); rc != 0) return rc;
  int32_t t = 0;
  for (int32_t j = 0; j < n; ++j) {
    d->segstart[j] = t;
    const int32_t c = d->ptcount[j];
    if (c <= 0) continue;
    d->numpwlobjvars += 1;
    const double *x = d->ptx + d->ptstart[j], *y = d->pty + d->ptstart[j];
    const int32_t cc = preparelist(c, x, y, sense, drops[static_cast<size_t>(j)] != 0, tx, ty);
    const int32_t count = d->segcount[j];
    bool endjump = false, groupdiff = false;
    const colscaling sc(d, j);
    const double lb = sc.user(d->lb[j]), ub = sc.user(d->ub[j]);
    if (count == 1) {
      double s = 0, b = 0, e = 0;
      pwlpttoseg(cc, tx.data(), ty.data(), 1, &s, &b, &e, lb, ub, &endjump, &groupdiff);
      d->obj[j] = s * sc.c * sc.o;
      d->pwlobjcon += b;
      d->segcount[j] = 0;
      continue;
    }
    if (count == 0) continue;
    pwlpttoseg(cc, tx.data(), ty.data(), count, d->segslope + t, d->segicpt + t, d->segend + t, lb,
               ub, &endjump, &groupdiff);
    const int32_t kind =
        classify(d->segslope + t, d->segicpt + t, d->segend + t, count, strict, raisesslopes(env));
    sc.scale(d->segslope + t, d->segicpt + t, d->segend + t, count);
    d->segkind[j] = kind;
    if (kind == 1) d->npwlnonconvex += 1;
    d->obj[j] = 0;
    d->npwlcols += 1;
    t += count;
  }
  d->objcon += d->pwlobjcon;
  // A simplex work area kept from an earlier solve holds the old segments' costs, bounds and
  // objective constant (and borrows the segment arrays just replaced): it goes, and the next
  // solve builds a new one (from the warm basis when there is one).
  if (model->lpwork != nullptr) mdlfreelpwork(&model->lpwork);
  if (crowded) {
    logmsg(env,
           "Warning: more than three points for PWL objective have (almost) the same x values\n");
  }
  return 0;
}

int pwlbuildarrays(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const int32_t n = d->numvars;
  if (d->segcount == nullptr) return 0;
  auto value = [&](int32_t s, double at) {
    return d->segslope[s] >= kInf ? 1e100 : d->segslope[s] * at + d->segicpt[s];
  };
  auto entry = [&](int32_t s, double at) {
    return d->segslope[s] >= kInf ? d->segicpt[s] : d->segslope[s] * at + d->segicpt[s];
  };
  auto differ = [](double a, double e) { return std::fabs(a - e) > 1e-8 * std::fabs(a) + 1e-8; };
  int64_t points = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t k = d->segcount[j], s0 = d->segstart[j];
    if (k <= 0) continue;
    points += k + 1;
    for (int32_t i = s0; i + 1 < s0 + k; ++i) {
      const double e = d->segend[i];
      if (differ(value(i, e), entry(i + 1, e))) ++points;
    }
  }
  const int32_t colcap = std::max(d->colcap, n);
  int32_t *cnt = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(std::max(colcap, 1)), sizeof(int32_t)));
  int32_t *beg = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(std::max(colcap, 1)), sizeof(int32_t)));
  auto *px = static_cast<double *>(envmalloc(env, static_cast<size_t>(std::max<int64_t>(points, 1)) * sizeof(double)));
  auto *py = static_cast<double *>(envmalloc(env, static_cast<size_t>(std::max<int64_t>(points, 1)) * sizeof(double)));
  if (cnt == nullptr || beg == nullptr || px == nullptr || py == nullptr) {
    for (void *p : {static_cast<void *>(cnt), static_cast<void *>(beg), static_cast<void *>(px),
                    static_cast<void *>(py)}) {
      envfree(env, p);
    }
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The points carry the caller's sense, as the point form always does: the segments are in
  // the minimisation sense.
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  int32_t r = 0, vars = 0;
  for (int32_t j = 0; j < n; ++j) {
    beg[j] = r;
    const int32_t k = d->segcount[j], s0 = d->segstart[j];
    if (k <= 0) continue;
    ++vars;
    const int32_t first = r;
    double x0 = d->lb[j];
    if (x0 <= -kInf || x0 >= d->segend[s0]) x0 = d->segend[s0] - 1;
    px[r] = x0;
    py[r++] = sense * entry(s0, x0);
    for (int32_t i = s0; i + 1 < s0 + k; ++i) {
      const double e = d->segend[i], A = value(i, e), E = entry(i + 1, e);
      px[r] = e;
      py[r++] = sense * A;
      if (differ(A, E)) {
        px[r] = e;
        py[r++] = sense * E;
      }
    }
    const int32_t last = s0 + k - 1;
    double v = d->segend[last];
    if (v >= kInf) v = d->segend[last - 1] + 1;
    px[r] = v;
    py[r++] = sense * value(last, v);
    cnt[j] = r - first;
    const colscaling sc(d, j);
    for (int32_t q = first; q < r; ++q) {
      px[q] = sc.user(px[q]);
      py[q] /= sc.o;
    }
  }
  envfree(env, d->ptcount);
  envfree(env, d->ptstart);
  envfree(env, d->ptx);
  envfree(env, d->pty);
  d->ptcount = cnt;
  d->ptstart = beg;
  d->ptx = px;
  d->pty = py;
  d->numpwlpoints = r;
  d->numpwlobjvars = vars;
  return 0;
}

}  // namespace zelvon

namespace zelvon {

int pwlstoredata(ZLVmodel *model, const int32_t *start, const int32_t *count, const double *slope,
                 const double *icpt, const double *end, int strict) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  freesegments(env, d);
  d->npwlcols = 0;
  d->npwlnonconvex = 0;
  if (start == nullptr || slope == nullptr || icpt == nullptr || end == nullptr) return 0;
  const int32_t n = d->numvars;
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = count[j];
    if (start[j] < 0 || c < 0 || c == 1) return ZLV_ERROR_INVALID_PIECEWISE_OBJ;
    if (c == 0) continue;
    const int32_t b = start[j];
    const double e = end[b + c - 1];
    if (std::fabs(e - d->ub[j]) > 1e-10 * std::fabs(e) + 1e-10) return ZLV_ERROR_INVALID_PIECEWISE_OBJ;
    if (end[b] < d->lb[j]) return ZLV_ERROR_INVALID_PIECEWISE_OBJ;
    for (int32_t k = b + 1; k < b + c; ++k) {
      if (end[k] < end[k - 1]) return ZLV_ERROR_INVALID_PIECEWISE_OBJ;
    }
    total += c;
  }
  const size_t cells = static_cast<size_t>(std::max<int64_t>(int64_t{n} + d->numconstrs, 1));
  for (int32_t **p : {&d->segcount, &d->segstart, &d->segkind}) {
    *p = static_cast<int32_t *>(envcalloc(env, cells, sizeof(int32_t)));
    if (*p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (const int rc = allocsegvalues(env, d, total); rc != 0) return rc;
  int32_t t = 0;
  for (int32_t j = 0; j < n; ++j) {
    d->segstart[j] = t;
    const int32_t c = count[j];
    if (c == 0) continue;
    const int32_t b = start[j];
    d->ub[j] = end[b + c - 1];
    std::copy(slope + b, slope + b + c, d->segslope + t);
    std::copy(icpt + b, icpt + b + c, d->segicpt + t);
    std::copy(end + b, end + b + c, d->segend + t);
    d->segcount[j] = c;
    d->npwlcols += 1;
    const int32_t kind =
        classify(d->segslope + t, d->segicpt + t, d->segend + t, c, strict != 0, raisesslopes(env));
    d->segkind[j] = kind;
    if (kind == 1) d->npwlnonconvex += 1;
    t += c;
  }
  return 0;
}

bool pwlslopesat(const mdldata *d, int32_t j, double v, double tol, double *left, double *right) {
  if (d->npwlcols <= 0 || d->segcount == nullptr || j >= d->numvars || d->segcount[j] <= 0) {
    return false;
  }
  const int32_t b = d->segstart[j], c = d->segcount[j];
  const double cs = d->colscale != nullptr ? d->colscale[j] : 1.0;
  const double os = d->colscale != nullptr && d->objscale > 0 ? d->objscale : 1.0;
  auto slope = [&](int32_t s) { return d->segslope[b + s] / (cs * os); };
  int32_t s = 0;
  while (s < c - 1 && d->segend[b + s] * cs < v - tol) ++s;
  *left = *right = slope(s);
  // At the right end of segment s, which is the left end of s + 1.
  if (s < c - 1 && std::fabs(d->segend[b + s] * cs - v) <= tol) *right = slope(s + 1);
  return true;
}

bool pwlsegendsat(const mdldata *d, int32_t j, double v, double tol, double *lo, double *hi) {
  if (d->npwlcols <= 0 || d->segcount == nullptr || j >= d->numvars || d->segcount[j] <= 0) {
    return false;
  }
  const int32_t b = d->segstart[j], c = d->segcount[j];
  const double cs = d->colscale != nullptr ? d->colscale[j] : 1.0;
  // The same segment as the slopes: the first whose right end is not below v - tol.
  int32_t s = 0;
  while (s < c - 1 && d->segend[b + s] * cs < v - tol) ++s;
  int32_t last = s;
  if (s < c - 1 && std::fabs(d->segend[b + s] * cs - v) <= tol) last = s + 1;
  *lo = s > 0 ? d->segend[b + s - 1] * cs : -ZLV_INFINITY;
  *hi = last < c - 1 ? d->segend[b + last] * cs : ZLV_INFINITY;
  return true;
}

}  // namespace zelvon
