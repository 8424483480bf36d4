// The converted piecewise-linear model: a copy in which every piecewise-linear objective term is
// replaced by columns and rows. A convex term becomes continuous pieces filled in order by the
// costs alone; a non-convex term adds one binary per further segment that opens the segment's
// piece only when the piece before it is full, and whose cost is the function's jump there.
// Long pieces (1e6 and more) are tied to their binaries through SOS1 pairs rather than rows
// with coefficients of their length; a vertical segment (an interval of infinite cost) is a
// piece that is either empty or full, and a full one opens the segment after it.
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double LONGPIECE = 1e6;
constexpr double HUGEPIECE = 1e8;
constexpr double VERTICAL = 1e30;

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
  const int32_t first = d.segstart[j];
  for (int32_t q = first; q < first + d.segcount[j]; ++q) {
    const double end = d.segend[q] < inf ? d.segend[q] * c : d.segend[q];
    // A vertical segment keeps its mark whatever the sense and the scaling.
    const double slope = d.segslope[q] >= VERTICAL ? VERTICAL : sense * d.segslope[q] / (c * s);
    out.push_back(segment{end, slope, sense * d.segicpt[q] / s});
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
  double objcon = sense * d.pwlobjcon;  // constants of terms that are one linear piece
  std::vector<int> sosind;  // pairs of SOS1 members, weights 1 and 2
  bool hugepiece = false;
  auto column = [&](double obj, double l, double u, char type) {
    cols.push_back(newcolumn{obj, l, u, type});
    return n + static_cast<int>(cols.size()) - 1;
  };
  auto sos1 = [&](int first, int second) {
    sosind.push_back(first);
    sosind.push_back(second);
  };
  for (int32_t j = 0; j < n; ++j) {
    if (d.segcount == nullptr || d.segcount[j] < 2) continue;
    if (mdlcolnegated(&d, j)) {
      setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                    "Converting piecewise-linear objectives of negated columns");
      return ZLV_ERROR_NOT_SUPPORTED;
    }
    const std::vector<segment> seg = segmentsof(d, j, sense);
    const double l = lb[static_cast<size_t>(j)];
    const bool convex = d.segkind[j] == 2;
    const double b0 = seg[0].end;
    const bool firstvertical = seg[0].slope >= VERTICAL;
    const double firstlen = l <= -1e30 ? 1e100 : b0 - l;
    if (convex) {
      // Pieces filled in order by their costs; a vertical (infinite-cost) piece stays empty.
      newrow link{{j}, {1.0}, '=', 0.0};
      if (!firstvertical) objcon += seg[0].icpt;
      link.ind.push_back(column(firstvertical ? 0.0 : seg[0].slope, l, firstvertical ? l : b0, 'C'));
      link.val.push_back(-1.0);
      for (size_t k = 1; k < seg.size(); ++k) {
        const bool vertical = seg[k].slope >= VERTICAL;
        const double len = seg[k].end - seg[k - 1].end;
        link.ind.push_back(column(vertical ? 0.0 : seg[k].slope, 0.0, vertical ? 0.0 : len, 'C'));
        link.val.push_back(-1.0);
      }
      rows.push_back(link);
      continue;
    }
    // The first piece: x itself up to the first breakpoint, or, when that piece is long, the
    // distance d0 below the breakpoint (x = b0 - d0 + later pieces), which needs no large
    // coefficient to say that the first piece is full (d0 = 0).
    const bool distance = !firstvertical && firstlen >= LONGPIECE;
    newrow link{{j}, {1.0}, '=', 0.0};
    int prev;
    if (distance) {
      prev = column(-seg[0].slope, 0.0, firstlen, 'C');
      objcon += seg[0].slope * b0 + seg[0].icpt;
      link.val.push_back(1.0);
      link.rhs = b0;
    } else if (firstvertical) {
      // No point left of b0 has a finite value.
      prev = column(0.0, b0, b0, 'C');
      link.val.push_back(-1.0);
    } else {
      prev = column(seg[0].slope, l, b0, 'C');
      objcon += seg[0].icpt;
      link.val.push_back(-1.0);
    }
    link.ind.push_back(prev);
    if (firstlen >= HUGEPIECE && firstlen < 1e100) hugepiece = true;
    enum { FIRST, PIECE, VERTICALPIECE } prevkind = FIRST;
    double prevlen = firstvertical ? 0.0 : firstlen;
    double value = firstvertical ? 0.0 : seg[0].slope * b0 + seg[0].icpt;
    int prevz = -1;
    // Vertical segments up to the upper end leave no finite point right of their start: x
    // stays left of the first of them.
    size_t stop = seg.size();
    while (stop > 1 && seg[stop - 1].slope >= VERTICAL) --stop;
    for (size_t k = 1; k < stop; ++k) {
      const double start = seg[k - 1].end;
      const double len = seg[k].end - start;
      const bool isvertical = seg[k].slope >= VERTICAL;
      const bool vertical = isvertical && len > 1e-10;
      // z opens segment k and pays the jump of the function at its start; crossing a vertical
      // segment pays nothing there, the next binary pays the whole step.
      const int z = column(isvertical ? 0.0 : seg[k].icpt + seg[k].slope * start - value, 0.0, 1.0, 'B');
      if (k == 1 && firstvertical) cols[static_cast<size_t>(z - n)].lb = 1.0;
      // z = 1 only when the piece before is full.
      if (prevkind == FIRST) {
        if (distance) {
          sos1(prev, z);
        } else if (!firstvertical && prevlen > 1e-10) {
          rows.push_back(newrow{{prev, z}, {-1.0, prevlen}, '<', -l});
        }
      } else if (prevkind == VERTICALPIECE) {
        // The vertical piece is empty or full with its binary, and full means x reached the
        // start of this segment: z follows the binary before it.
        rows.push_back(newrow{{z, prevz}, {1.0, -1.0}, '=', 0.0});
      } else if (prevlen >= HUGEPIECE) {
        // The room left in the piece before, r = L - piece, must be 0 for z to open: no
        // coefficient of the size of L enters a row.
        const int room = column(0.0, 0.0, prevlen, 'C');
        rows.push_back(newrow{{prev, room}, {1.0, 1.0}, '=', prevlen});
        sos1(room, z);
      } else if (prevlen > 1e-10) {
        rows.push_back(newrow{{prev, z}, {-1.0, prevlen}, '<', 0.0});
      }
      if (prevz >= 0 && seg[k - 1].end - seg[k - 2].end <= 1e-10) {
        // The segment before is a single point: no piece orders the binaries, so z may open
        // only after the binary before it.
        rows.push_back(newrow{{z, prevz}, {1.0, -1.0}, '<', 0.0});
      }
      if (len > 1e-10) {
        const int piece = column(vertical ? 0.0 : seg[k].slope, 0.0, len, 'C');
        link.ind.push_back(piece);
        link.val.push_back(-1.0);
        if (vertical) {
          rows.push_back(newrow{{piece, z}, {1.0, -len}, '=', 0.0});
        } else if (len >= LONGPIECE) {
          // The piece is non-zero only with z open, said through a binary instead of len * z.
          const int other = column(0.0, 0.0, 1.0, 'B');
          sos1(piece, other);
          rows.push_back(newrow{{other, z}, {1.0, 1.0}, '=', 1.0});
        } else {
          rows.push_back(newrow{{piece, z}, {1.0, -len}, '<', 0.0});
        }
        if (len >= HUGEPIECE && len < 1e100) hugepiece = true;
        prev = piece;
        prevlen = len;
        prevkind = vertical ? VERTICALPIECE : PIECE;
      }
      if (!isvertical) value = seg[k].slope * seg[k].end + seg[k].icpt;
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
  if (rc == 0 && !sosind.empty()) {
    const int count = static_cast<int>(sosind.size() / 2);
    std::vector<int> types(static_cast<size_t>(count), 1), beg;
    std::vector<double> weights;
    for (int q = 0; q < count; ++q) {
      beg.push_back(2 * q);
      weights.push_back(1.0);
      weights.push_back(2.0);
    }
    rc = ZLVaddsos(copy, count, 2 * count, types.data(), beg.data(), sosind.data(), weights.data());
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    mdlfree(&copy);
    return rc;
  }
  if (hugepiece) logmsg(model->env, "\nWARNING: bad pieces with large x points for PWL obj after presolve\n\n");
  *out = copy;
  return 0;
}

}  // namespace zelvon
