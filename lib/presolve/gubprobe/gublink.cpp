// Link-row state of a GUB link row: the first and the last literal that can still be true, and
// the head range they leave.
#include "presolve/gubprobe/gublink.h"

#include <algorithm>

namespace zelvon {
namespace {

// Head values within this of the constant admit the empty choice.
constexpr double kHeadTol = 1e-6;
// A literal whose column's range is at least this is open.
constexpr double kOpenRange = 0.5;

}  // namespace

int32_t pregublinkstate(const pregubctx *ctx, int32_t row, const double *lb, const double *ub,
                        int32_t *state, double *newlb, double *newub, int32_t *firstpos,
                        int32_t *lastpos, workctr *work, double *constant) {
  const int32_t link = row - ctx->nlin;
  const int32_t slot = 2 * link;
  const int32_t headpos = ctx->rowbeg[row];
  const int32_t beg = headpos + 1;
  const int32_t nlit = ctx->rowbeg[row + 1] - beg;
  const int32_t polbase = ctx->rowbeg[ctx->nlin];
  const char sense = ctx->linkpol[headpos - polbase];
  const int32_t head = ctx->rowcol[headpos];
  const double h = ctx->linkconst[link];
  const double headlb = lb[head];
  const double headub = ub[head];

  auto value = [&](int32_t k) {
    const double a = ctx->rowval[beg + k];
    return ctx->linkpol[beg + k - polbase] != 0 ? -a : a;
  };
  // 0 open, 1 closed true, 2 closed false.
  auto status = [&](int32_t k) {
    const int32_t c = ctx->rowcol[beg + k];
    if (ub[c] - lb[c] >= kOpenRange) return 0;
    const int pol = ctx->linkpol[beg + k - polbase] != 0 ? 1 : 0;
    return pol == (ub[c] < kOpenRange ? 1 : 0) ? 1 : 2;
  };

  int32_t first = GUB_LINKNONE;
  int32_t last = GUB_LINKNONE;
  double lo = h;
  double hi = h;
  int32_t examined = 0;
  int32_t i = 0;
  while (i < nlit && status(i) == 2) ++i;
  examined += std::min(i + 1, nlit);
  if (i < nlit) {
    if (status(i) == 1) {
      first = last = i;
      lo = hi = h + value(i);
    } else {
      int32_t j = nlit - 1;
      while (j > i && status(j) == 2) --j;
      examined += nlit - j;
      int32_t t = -1;
      if (status(j) == 1) {
        t = j;
      } else {
        // A literal fixed true between the two open ends decides the row as well.
        for (int32_t k = i + 1; k < j && t < 0; ++k) {
          ++examined;
          if (status(k) == 1) t = k;
        }
      }
      if (t >= 0) {
        first = last = t;
        lo = hi = h + value(t);
      } else {
        first = i;
        last = j;
        lo = h + value(i);
        hi = h + value(j);
        if (sense == '<') {
          if (value(i) > 0 && headlb <= h + kHeadTol) {
            first = GUB_LINKEMPTY;
            lo = h;
          } else if (value(j) < 0 && headub >= h - kHeadTol) {
            last = GUB_LINKEMPTY;
            hi = h;
          }
        }
      }
    }
  } else if (sense == '<' && headlb <= h + kHeadTol && headub >= h - kHeadTol) {
    first = last = GUB_LINKEMPTY;
  }
  workcharge(work, 4.0 * examined);

  if (newlb != nullptr) {
    *newlb = std::max(headlb, lo);
    *newub = std::min(headub, hi);
  }
  if (firstpos != nullptr) {
    *firstpos = first;
    *lastpos = last;
  }
  state[slot] = first >= 0 ? ctx->rowcol[beg + first] : first;
  state[slot + 1] = last >= 0 ? ctx->rowcol[beg + last] : last;
  if (constant != nullptr) *constant = h;
  return slot;
}

}  // namespace zelvon
