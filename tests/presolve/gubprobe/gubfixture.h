// A hand-built probing context for the tests of the GUB probing data layer: linear rows and
// link rows over a few columns, encoded activities, queues, one probe domain and a working
// model of binaries that supplies the conflict store.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "preharness.h"
#include "presolve/core/preconflicts.h"
#include "presolve/gubprobe/gubctx.h"
#include "presolve/gubprobe/gubdomain.h"
#include "presolve/gubprobe/gublink.h"

namespace zelvon::test {

// Entries keep the order given: the constructor does not sort them, it only searches for the first
// binary. List the non-binary columns first. A column index may also be n + k, the head of link
// row k.
struct gublinrow {
  std::vector<std::pair<int32_t, double>> entries;
  char sense;
  double rhs;
};

// A link row: sense, constant, literals (column, coefficient, polarity) by increasing value.
struct gublinkrow {
  char sense;
  double constant;
  std::vector<std::tuple<int32_t, double, int>> literals;
};

// The model has no rows. The rows under test exist only in the context's arrays, and every column
// is a binary in [0, 1] here whatever types the fixture is given.
inline premodeldef gubbinaries(int n) {
  premodeldef d;
  d.obj.assign(n, 0.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.types.assign(n, 'B');
  return d;
}

// The stored minimum (up false) or maximum (up true) minus rhs in the context's encoding.
inline double gubencodedact(const std::vector<std::pair<int32_t, double>> &entries, double rhs,
                            const std::vector<double> &lb, const std::vector<double> &ub, bool up) {
  double s = -rhs;
  int inf = 0;
  for (const auto &[c, a] : entries) {
    // A minimum takes the lower bound where a > 0 and the upper bound where a < 0; a maximum takes
    // the opposite. For 2 x - 3 y with rhs 4 and both in [0, 1], the minimum is -3 - 4 = -7 and
    // the maximum 2 - 4 = -2.
    const bool uselb = (a > 0) != up;
    const double b = uselb ? lb[c] : ub[c];
    if (std::fabs(b) >= GUB_INF) {
      ++inf;
    } else {
      s += a * b;
    }
  }
  // With an infinite contribution the finite part is dropped and only the count is kept, offset by
  // one: one infinite bound gives a minimum of -2 units, two give -3.
  if (inf > 0) return (up ? 1.0 : -1.0) * (inf + 1) * GUB_INFUNIT;
  return s;
}

// Owns every array the context points into, so the domain bounds passed to the calls are the
// context's own lb and ub. The vectors must not be resized after construction, and copying is
// deleted because a copied context would still point into the source object.
class gubctxfix {
 public:
  // n model columns with bounds and types; linear rows; link rows (each adds a head column).
  gubctxfix(int32_t n, std::vector<double> lb, std::vector<double> ub, std::vector<char> types,
            std::vector<gublinrow> rows, std::vector<gublinkrow> links = {})
      : pm_(gubbinaries(n)),
        pw_(pm_.model(), 1),
        lb_(std::move(lb)),
        ub_(std::move(ub)),
        vtype_(std::move(types)) {
    // Checks in the constructor are EXPECT, since ASSERT returns from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(pw_.rc(), 0);
    EXPECT_EQ(prextranew(env(), w()), 0);
    const int32_t nlin = static_cast<int32_t>(rows.size());
    const int32_t nlink = static_cast<int32_t>(links.size());
    const int32_t ncolsctx = n + nlink;
    // Head columns get their free bounds before the linear rows are read, because a row may hold a
    // head and gubencodedact looks its bounds up by column.
    for (int32_t k = 0; k < nlink; ++k) {
      lb_.push_back(-GUB_INF);
      ub_.push_back(GUB_INF);
      vtype_.push_back('C');
    }
    for (const gublinrow &r : rows) {
      rowbeg_.push_back(static_cast<int32_t>(rowcol_.size()));
      for (const auto &[c, a] : r.entries) rowcol_.push_back(c), rowval_.push_back(a);
      rhs_.push_back(r.rhs);
      sense_.push_back(r.sense);
      minact_.push_back(gubencodedact(r.entries, r.rhs, lb_, ub_, false));
      maxact_.push_back(gubencodedact(r.entries, r.rhs, lb_, ub_, true));
      double sp = 0;
      for (const auto &[c, a] : r.entries) {
        const double range = ub_[c] - lb_[c];
        // The spread is the largest |a| * (ub - lb) in the row, with 1e100 marking an infinite
        // range: 2 x with x in [0, 1] and z in [0, 10] give max(2, 10) = 10.
        sp = std::max(sp, std::fabs(range) >= GUB_INF ? 1e100 : std::fabs(a) * range);
      }
      spread_.push_back(sp >= 1e100 ? GUB_UNBOUNDEDSPREAD : sp);
    }
    for (int32_t k = 0; k < nlink; ++k) {
      const gublinkrow &l = links[k];
      rowbeg_.push_back(static_cast<int32_t>(rowcol_.size()));
      // Each link row is stored as -head + sum of its literals, with the head first. The constant
      // goes to linkconst_ and not into the rhs, which stays 0.
      rowcol_.push_back(n + k);
      rowval_.push_back(-1.0);
      // linkpol_ runs parallel to the link part of rowcol_, starting at rowbeg_[nlin]: the head's
      // place holds the row's sense, the other places the literals' polarities.
      linkpol_.push_back(l.sense);
      for (const auto &[c, a, pol] : l.literals) {
        rowcol_.push_back(c);
        rowval_.push_back(a);
        linkpol_.push_back(static_cast<char>(pol));
      }
      linkconst_.push_back(l.constant);
      rhs_.push_back(0.0);
      sense_.push_back('=');
    }
    // Closing entry, so that rowbeg_[r + 1] also ends the last row; it has to follow both the
    // linear and the link rows.
    rowbeg_.push_back(static_cast<int32_t>(rowcol_.size()));
    const int32_t nrowsall = nlin + nlink;
    for (int32_t r = 0; r < nrowsall; ++r) {
      int32_t bin = rowbeg_[r];
      while (bin < rowbeg_[r + 1] && vtype_[rowcol_[bin]] != 'B') ++bin;
      // A linear row without binaries gets its end position. A link row's literals start right
      // after its head, whatever their types.
      rowbin_.push_back(r < nlin ? bin : rowbeg_[r] + 1);
    }
    // Column-wise copy.
    colbeg_.assign(ncolsctx + 1, 0);
    // Counts go one place up so that the running sum turns them into starts: rowcol_ {0, 1, 0}
    // over two columns gives {0, 2, 1}, then {0, 2, 3}.
    for (int32_t c : rowcol_) ++colbeg_[c + 1];
    for (int32_t c = 0; c < ncolsctx; ++c) colbeg_[c + 1] += colbeg_[c];
    colrow_.resize(rowcol_.size());
    colval_.resize(rowcol_.size());
    // The write positions advance in a copy, which leaves colbeg_ intact; rows are visited in
    // order, so each column's rows come out ascending.
    std::vector<int32_t> fill(colbeg_.begin(), colbeg_.end() - 1);
    for (int32_t r = 0; r < nrowsall; ++r) {
      for (int32_t p = rowbeg_[r]; p < rowbeg_[r + 1]; ++p) {
        colrow_[fill[rowcol_[p]]] = r;
        colval_[fill[rowcol_[p]]++] = rowval_[p];
      }
    }
    // Two state entries per link row, unset until linkstates() computes them from the bounds.
    linkstate_.assign(2 * nlink, GUB_LINKNONE);
    // The pointers are taken only now that these vectors have their final size; an earlier
    // push_back could have moved the data.
    pregubctx &c = ctx_;
    c.model = pm_.model();
    c.wmodel = w();
    c.allocenv = env();
    c.nrowsall = nrowsall;
    c.nlin = nlin;
    c.ncolsctx = ncolsctx;
    c.ncols = n;
    c.colbeg = colbeg_.data();
    c.colrow = colrow_.data();
    c.colval = colval_.data();
    c.rowbeg = rowbeg_.data();
    c.rowbin = rowbin_.data();
    c.rowcol = rowcol_.data();
    c.rowval = rowval_.data();
    c.linkpol = linkpol_.data();
    c.linkconst = linkconst_.data();
    c.rhs = rhs_.data();
    c.spread = spread_.data();
    c.vtype = vtype_.data();
    c.intfeastol = 1e-6;
    c.lb = lb_.data();
    c.ub = ub_.data();
    c.sense = sense_.data();
    c.minact = minact_.data();
    c.maxact = maxact_.data();
    c.linkstate = linkstate_.data();
    c.recimpl = 1;
    EXPECT_EQ(idxsetcreate(env(), -nrowsall, nrowsall + 1, &c.queuea, nullptr), 0);
    EXPECT_EQ(idxsetcreate(env(), -nrowsall, nrowsall + 1, &c.queueb, nullptr), 0);
    EXPECT_EQ(idxsetcreate(env(), -n, n, &c.pending, nullptr), 0);
    colmark_.assign(ncolsctx, 0);
    collist_.assign(ncolsctx, -1);
    rowmark_.assign(nrowsall, 0);
    rowlist_.assign(nrowsall, -1);
  }
  ~gubctxfix() {
    // The index sets are the only context parts freed by hand. This body runs before pw_ is
    // destroyed, so env() can still be used.
    idxsetfree(env(), &ctx_.queuea);
    idxsetfree(env(), &ctx_.queueb);
    idxsetfree(env(), &ctx_.pending);
  }
  gubctxfix(const gubctxfix &) = delete;
  gubctxfix &operator=(const gubctxfix &) = delete;

  prewmodel *w() const { return pw_.w(); }
  ZLVenv *env() const { return pw_.w()->env; }
  pregubctx *ctx() { return &ctx_; }
  workctr *work() { return pw_.work(); }
  double *lb() { return lb_.data(); }
  double *ub() { return ub_.data(); }
  // Activities are stored for linear rows only, so r must be below nlin.
  double minact(int32_t r) const { return minact_[r]; }
  double maxact(int32_t r) const { return maxact_[r]; }
  uint8_t rowmark(int32_t r) const { return rowmark_[r]; }
  int32_t colcount() const { return colcount_; }
  int32_t rowcount() const { return rowcount_; }
  // Returns a copy, so a test can keep the states from before a change and compare.
  std::vector<int32_t> state() const { return linkstate_; }

  // Conflict pairs filed in the working model's store.
  void pairs(const std::vector<std::pair<int32_t, int32_t>> &list) {
    // A failed ASSERT leaves only this helper, not the calling test. The merge runs once, after
    // all pairs are added.
    for (const auto &[a, b] : list) {
      int full = 0;
      ASSERT_EQ(preconfladd(env(), w(), w()->conflicts, a, b, &full, nullptr), 0);
      ASSERT_EQ(full, 0);
    }
    ASSERT_EQ(preconflmerge(env(), w(), w()->conflicts, nullptr, nullptr), 0);
  }
  // Link states of every link row under the domain bounds.
  void linkstates() {
    for (int32_t r = ctx_.nlin; r < ctx_.nrowsall; ++r) {
      pregublinkstate(&ctx_, r, lb(), ub(), linkstate_.data(), nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    }
  }
  // Writes the bound and runs the bound change.
  int lower(int32_t col, double value, int depth = GUB_DEPTHNONE, int queue = 1) {
    // The old bound is read before it is overwritten, because the bound change needs both values.
    // Direction 1 stands for an upper bound, -1 for a lower one; nothing here checks that the new
    // value is tighter.
    const double old = ub_[col];
    ub_[col] = value;
    return change(col, 1, old, value, depth, queue);
  }
  int raise(int32_t col, double value, int depth = GUB_DEPTHNONE, int queue = 1) {
    const double old = lb_[col];
    lb_[col] = value;
    return change(col, -1, old, value, depth, queue);
  }
  int change(int32_t col, int dir, double old, double value, int depth, int queue) {
    // Marks, lists and both counts are passed on from call to call and never reset here, so they
    // build up over successive lower, raise and fixlit calls.
    return pregubchgbnd(&ctx_, lb(), ub(), depth, queue, col, dir, old, value, colmark_.data(),
                        collist_.data(), &colcount_, &rowcount_, rowmark_.data(), rowlist_.data(),
                        minact_.data(), maxact_.data(), linkstate_.data(), work());
  }
  int fixlit(int32_t col, int pol, int want) {
    return pregubfixlit(&ctx_, lb(), ub(), colmark_.data(), collist_.data(), &colcount_, &rowcount_,
                        rowmark_.data(), rowlist_.data(), minact_.data(), maxact_.data(),
                        linkstate_.data(), col, pol, want, work());
  }

 private:
  // Declared before pw_, which is built from pm_.model() and has to be destroyed first.
  premodel pm_;
  prework pw_;
  std::vector<double> lb_, ub_;
  std::vector<char> vtype_;
  std::vector<int32_t> rowbeg_, rowbin_, rowcol_, colbeg_, colrow_;
  std::vector<double> rowval_, colval_, rhs_, spread_, minact_, maxact_, linkconst_;
  std::vector<char> sense_, linkpol_;
  std::vector<int32_t> linkstate_;
  std::vector<uint8_t> colmark_, rowmark_;
  std::vector<int32_t> collist_, rowlist_;
  int32_t colcount_ = 0;
  int32_t rowcount_ = 0;
  pregubctx ctx_{};
};

}  // namespace zelvon::test
