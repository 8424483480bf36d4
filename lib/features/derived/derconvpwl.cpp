// The converted piecewise-linear model: a copy in which every piecewise-linear objective term is
// replaced by columns and rows. A convex term becomes continuous pieces filled in order by the
// costs alone; a non-convex term adds one binary per further segment that opens the segment's
// piece only when the piece before it is full, and whose cost is the function's jump there.
#include <cmath>
#include <vector>

#include "env/params.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double LONGPIECE = 1e6;
constexpr double VERTICAL = 1e29;

// One segment of a term in the caller's terms: right end, slope and intercept.
struct segment {
  double end;
  double slope;
  double icpt;
};

// The segments of column j, undoing the scaling of the model data and its minimisation sign.
std::vector<segment> segmentsof(const mdldata &d, int32_t j, double sense) {
  const bool scaled = d.colscale != nullptr && d.rowscale != nullptr;
  const double c = scaled ? d.colscale[j] : 1.0;
  const double s = scaled ? d.objscale : 1.0;
  const double inf = 1e100;
  std::vector<segment> out;
  const int32_t first = d.pwlsegbeg[j];
  for (int32_t q = first; q < first + d.pwlsegcnt[j]; ++q) {
    const double end = d.pwlsegx[q] < inf ? d.pwlsegx[q] * c : d.pwlsegx[q];
    out.push_back(segment{end, sense * d.pwlslope[q] / (c * s), sense * d.pwlintercept[q] / s});
  }
  return out;
}

struct newcolumn {
  double obj;
  double lb;
  double ub;
  char type;
};

struct newrow {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

}  // namespace

int dercopyconvpwl(ZLVmodel *model, ZLVmodel **out) {
  *out = nullptr;
  const mdldata &d = *model->data;
  if (d.numpwlobjvars == 0) return 0;
  if (modelhasnlobj(model) != 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Converting piecewise-linear objectives with a nonlinear objective");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  const double sense = d.objsense < 0 ? -1.0 : 1.0;
  const int32_t n = d.numvars;
  std::vector<double> lb(static_cast<size_t>(std::max(n, 1)));
  int rc = n > 0 ? ZLVgetdblattrarray(model, "LB", 0, n, lb.data()) : 0;
  if (rc != 0) return rc;
  std::vector<newcolumn> cols;
  std::vector<newrow> rows;
  double objcon = sense * d.pwlconst;  // constants of terms that are one linear piece
  auto column = [&](double obj, double l, double u, char type) {
    cols.push_back(newcolumn{obj, l, u, type});
    return n + static_cast<int>(cols.size()) - 1;
  };
  for (int32_t j = 0; j < n; ++j) {
    if (d.pwlsegcnt == nullptr || d.pwlsegcnt[j] < 2) continue;
    if (mdlcolnegated(&d, j)) {
      setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                    "Converting piecewise-linear objectives of negated columns");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
    const std::vector<segment> seg = segmentsof(d, j, sense);
    const double l = lb[static_cast<size_t>(j)];
    const bool convex = d.pwlsegkind[j] == 2;
    if (!convex) {
      // The pieces that need the long-piece and vertical forms are not converted.
      bool plain = seg[0].end - l < LONGPIECE;
      for (size_t k = 1; k < seg.size() && plain; ++k) {
        plain = seg[k].end - seg[k - 1].end < LONGPIECE && std::fabs(seg[k].slope) < VERTICAL;
      }
      if (!plain) {
        setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                      "Converting piecewise-linear objectives with long or vertical pieces");
        return ZLV_ERROR_NOT_SUPPORTED;
      }
    }
    objcon += seg[0].icpt;
    newrow link{{j}, {1.0}, '=', 0.0};
    int prev = column(seg[0].slope, l, seg[0].end, 'C');
    double prevlen = seg[0].end - l;
    bool prevfirst = true;
    link.ind.push_back(prev);
    link.val.push_back(-1.0);
    double value = seg[0].slope * seg[0].end + seg[0].icpt;
    int prevz = -1;
    for (size_t k = 1; k < seg.size(); ++k) {
      const double start = seg[k - 1].end;
      const double len = seg[k].end - start;
      if (convex) {
        link.ind.push_back(column(seg[k].slope, 0.0, len, 'C'));
        link.val.push_back(-1.0);
        continue;
      }
      // z opens segment k and pays the jump of the function at its start.
      const int z = column(seg[k].icpt + seg[k].slope * start - value, 0.0, 1.0, 'B');
      if (prevlen > 1e-10) {
        rows.push_back(newrow{{prev, z}, {-1.0, prevlen}, '<', prevfirst ? -l : 0.0});
      }
      if (prevz >= 0 && seg[k - 1].end - seg[k - 2].end <= 1e-10) {
        // The segment before is a single point: no piece orders the binaries, so z may open
        // only after the binary before it.
        rows.push_back(newrow{{z, prevz}, {1.0, -1.0}, '<', 0.0});
      }
      if (len > 1e-10) {
        const int piece = column(seg[k].slope, 0.0, len, 'C');
        link.ind.push_back(piece);
        link.val.push_back(-1.0);
        rows.push_back(newrow{{piece, z}, {1.0, -len}, '<', 0.0});
        prev = piece;
        prevlen = len;
        prevfirst = false;
      }
      value = seg[k].slope * seg[k].end + seg[k].icpt;
      prevz = z;
    }
    rows.push_back(link);
  }
  dercopyflags f;
  f.withnames = 1;
  f.nopwlobj = 1;
  ZLVmodel *copy = nullptr;
  rc = dercopycore(model, nullptr, &copy, f);
  if (rc != 0) return rc;
  double con = 0.0;
  rc = ZLVgetdblattr(copy, "ObjCon", &con);
  if (rc == 0) rc = ZLVsetdblattr(copy, "ObjCon", con + objcon);
  const auto added = static_cast<int>(cols.size());
  std::vector<double> obj, clb, cub;
  std::vector<char> types;
  for (const newcolumn &c : cols) {
    obj.push_back(c.obj);
    clb.push_back(c.lb);
    cub.push_back(c.ub);
    types.push_back(c.type);
  }
  if (rc == 0 && added > 0) {
    rc = ZLVaddvars(copy, added, 0, nullptr, nullptr, nullptr, obj.data(), clb.data(), cub.data(),
                    types.data(), nullptr);
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  for (size_t r = 0; rc == 0 && r < rows.size(); ++r) {
    const newrow &row = rows[r];
    rc = ZLVaddconstr(copy, static_cast<int>(row.ind.size()), row.ind.data(), row.val.data(),
                      row.sense, row.rhs, nullptr);
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  *out = copy;
  return 0;
}

}  // namespace zelvon
